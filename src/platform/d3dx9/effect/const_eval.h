// Constant expressions of effect text, evaluated as the Direct3D 9 compiler
// folded them: parameter defaults, array sizes, loop bounds. Numbers,
// true/false, { lists }, constructors (float4(...)), casts, unary signs,
// + - * / % and a few intrinsics; vectors work component by component.
// Integer operands stay integers (7 / 2 is 3, as in HLSL), so an array size
// written as arithmetic comes out as the compiler computed it.
//
// Pure tokens in, numbers out: shared by the parser and the source pre-passes.
#pragma once

#include "platform/d3dx9/effect/lexer.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace d3dx {

struct ConstValue {
    std::vector<double> components;  // flattened in declaration order
    bool integer = true;             // every operand was an integer
};

// Looks a name up among the constants known so far; false when it is none.
using ConstLookup = std::function<bool(const std::string& name, ConstValue* value)>;

// Bounds that keep hostile input from taking the evaluator's time or memory.
constexpr std::size_t kMaxConstComponents = 65536;
constexpr int kMaxConstNesting = 64;

// Evaluates the expression starting at token `*k` and ending before `end`
// (or at a ',' at depth 0), moving `*k` past what it read. False when the
// expression is not a constant this evaluator knows.
bool EvaluateConstant(const std::string& text, const std::vector<Token>& tokens, std::size_t* k, std::size_t end,
                      const ConstLookup& lookup, ConstValue* out);

// The whole range [begin, end) as one integer scalar (an array size), or false.
bool EvaluateInteger(const std::string& text, const std::vector<Token>& tokens, std::size_t begin, std::size_t end,
                     const ConstLookup& lookup, long* value);

}  // namespace d3dx
