// HLSL semantics as the device names them: a semantic split into its base
// and index, and the GLSL name a varying of that semantic carries between
// stages (the fixed-function vertex stage's names for what it writes).
#pragma once

#include <string>

namespace d3dx {

std::string Upper(std::string s);

struct SemanticName {
    std::string base;
    int index = 0;
};
SemanticName SplitSemantic(const std::string& semantic);

std::string VaryingName(const std::string& semantic);

}  // namespace d3dx
