// The generated entry point around a file's own shader function: it binds
// `compile` arguments to the function's uniform parameters and speaks the
// device's conventions at the stage boundaries (vertex inputs by semantic,
// varyings as float4 named by semantic, POSITION as the clip position,
// COLORn as render target n).
#pragma once

#include "platform/d3dx9/effect/parser.h"

#include <string>

namespace d3dx {

// Appends the wrapper to `source` and returns its name, or "" with a message.
std::string WriteEntryWrapper(const FxFile& file, const FxShaderRef& ref, bool vertex, int id, std::string* source,
                              std::string* error);

}  // namespace d3dx
