// Helpers around ID3DXBuffer for the D3DX functions that return one.
#pragma once

#include "platform/d3dx9/d3dx9core.h"

#include <cstddef>

namespace d3dx {

// A new buffer holding a copy of `size` bytes (zeroes when data is null); null when out of memory.
ID3DXBuffer* MakeBuffer(const void* data, std::size_t size);

}  // namespace d3dx
