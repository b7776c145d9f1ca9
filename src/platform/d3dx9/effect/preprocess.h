// The preprocessor door: an effect's text with its macros and #include
// files expanded, as one text whose `#line` marks say where each part came from.
#pragma once

#include "platform/d3dx9/d3dx9effect.h"

#include <string>

namespace d3dx {

// #include "x" is found relative to the including file (through the system's
// path rules), or served by `include` when it is not null.
bool Preprocess(const std::string& text, const std::string& name, const D3DXMACRO* defines, LPD3DXINCLUDE include,
                std::string* out, std::string* error);

}  // namespace d3dx
