// HLSL as the Direct3D 9 compiler accepted it, rewritten into what glslang's
// HLSL front end takes, on the stripped source (FxFile::hlsl) before any
// shader is translated:
//   - static globals initialised from functions of the file or from
//     parameters are assigned at the start of every entry point instead
//     (glslang credits a call at file scope to the function before it, and
//     crashes or reports recursion);
//   - array sizes written as constant expressions become their value;
//   - a shader that writes a parameter works on its own copy of it, which
//     starts from the parameter's value;
//   - a vector cast to an array, `(float[3]) v`, and a constructor used as
//     the target of an assignment, `float4(a, b) = e;`, become element and
//     component assignments.
// Every line stays where it was, so the compiler's line numbers still point
// into the file; what must run first goes into one function appended after
// the last line (FxFile::startFunction), which the generated entry points call.
//
// Pure text in, text out: no GL, no compiler (the fuzz target runs it).
#pragma once

#include "platform/d3dx9/effect/parser.h"

#include <string>

namespace d3dx {

// The name of the function the entry points call first, when one is needed.
constexpr const char* kStartFunctionName = "FxStart";

// Rewrites `file->hlsl` in place (`name` names the text before its first
// #line mark). False with the first error, "file(line): what", in `error`
// for a form that cannot be rewritten and that the compiler would refuse anyway.
bool RewriteLegacyHlsl(FxFile* file, const std::string& name, std::string* error);

}  // namespace d3dx
