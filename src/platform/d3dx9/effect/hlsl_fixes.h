// Rewrites of an effect's HLSL (after the effect syntax is stripped) that
// make glslang's HLSL front end compute what Direct3D 9's compiler computes,
// or refuse cleanly what would crash it:
// - a shader function named `main` is renamed (GLSL's own `main` would clash);
// - `%` and fmod() truncate toward zero (glslang translates both with floor,
//   and folds constant ones wrongly);
// - multi-element matrix swizzles (`m._m00_m11`, `m._11_22`) that are read
//   become vector constructors (glslang crashes when one is indexed or
//   swizzled, and miscompiles one inside arithmetic);
// - mul() with a one-component vector and a matrix is written out (glslang
//   crashes on it);
// - a `case` label naming something that is not a constant is an error
//   (glslang crashes on it; Direct3D's compiler refuses it too);
// - flat struct initialisers and casts of vectors to structs are grouped
//   by member (FixHlsl only: it needs the structs);
// - reads of texture objects (`Tex.Sample(S, uv)`, SampleLevel, SampleBias,
//   SampleGrad) become the sampler functions of shader model 3 on S, which
//   takes Tex as its texture (FixHlsl only: it needs the parameters).
// Every rewrite keeps each line where it was, so the compiler's line numbers
// still point into the file. Pure text in, text out, on the shared lexer.
#pragma once

#include "platform/d3dx9/effect/parser.h"

#include <string>

namespace d3dx {

// The new name a shader function called `main` takes.
constexpr const char* kRenamedMain = "FxMainFunction";

// Rewrites `hlsl` (named `file` for messages) into `out`. False with
// "file(line): message" in `error` for a construct that cannot be run.
bool FixHlslText(const std::string& hlsl, const std::string& file, std::string* out, std::string* error);

// The same on a parsed effect: its HLSL, and the shader references and
// function records that name a renamed function.
bool FixHlsl(FxFile* effect, const std::string& file, std::string* error);

}  // namespace d3dx
