// One stage of HLSL to GLSL 3.30: glslang's HLSL front end to SPIR-V, then
// SPIRV-Cross, with the stage's interface renamed and its uniform block and
// samplers laid out as the device binds them.
#pragma once

#include "platform/d3dx9/effect/compiler.h"

#include <string>

namespace d3dx {

// `source` is the file's HLSL with the generated entry point `entry` appended.
bool Translate(const FxFile& file, const std::string& source, const std::string& entry, bool vertex,
               const std::string& fileName, FxStageCode* out, std::string* error);

// Our part of the translator's version: bump it whenever what Translate, the
// entry wrapper or the cut to reachable functions write changes, so that
// translations kept on disk by an older build are not used.
constexpr int kTranslationRevision = 3;

// The versions of everything that makes a stage's code: glslang, SPIRV-Tools,
// SPIRV-Cross and kTranslationRevision.
std::string TranslatorVersion();

}  // namespace d3dx
