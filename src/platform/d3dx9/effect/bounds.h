// Checks that keep hostile effect text away from the compilers behind the
// effect reader: nesting they would recurse through, and strings longer than
// glslang takes. Limits in limits.h.
#pragma once

#include <string>
#include <vector>

namespace d3dx {

// Brackets, calls, `?:`, `else`/`if` chains, initialisers and operator
// chains against the nesting limits, and the counts of numbers and file-scope
// declarations, whose cost in glslang grows with their square. `name` names the text until
// its first #line mark. False with "file(line): what is nested too deep".
bool CheckNesting(const std::string& text, const std::string& name, std::string* error);

// Loops with constant bounds whose iterations (nested loops multiplied) the
// shader profile could not run: a shader model 1 or 2 profile unrolls every
// loop, the old compiler up to limits::kUnrolledIterations; shader model 3
// executes at most limits::kExecutedIterations. False with
// "file(line): ..." naming the loop.
bool CheckLoops(const std::string& text, const std::string& name, const std::string& profile, std::string* error);

// Strings too long for glslang's token limit, hidden behind short stand-ins
// on the same line while glslang preprocesses, and put back afterwards.
class LongStrings {
public:
    // Replaces every long string literal of `text` (outside comments and
    // directives). False with "file(line): ..." for one past limits::kStringLength.
    bool Hide(std::string* text, const std::string& name, std::string* error);
    // Puts the hidden strings back in place of their stand-ins.
    void Restore(std::string* text) const;

private:
    std::string standIn_;  // the stand-ins' common start
    std::vector<std::string> strings_;
};

}  // namespace d3dx
