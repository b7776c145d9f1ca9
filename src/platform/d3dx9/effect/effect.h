// What an effect made by D3DXCreateEffectFromFileA costs, for tests and the
// shot tool: the shared part is counted once per compiled file and device,
// and each instance by the bytes it holds of its own.
#pragma once

#include "platform/d3dx9/d3dx9effect.h"

#include <cstddef>

namespace d3dx {

// How many shared effect shapes are alive: one for each compiled file
// (same file, same macros, same contents) on each device with instances.
std::size_t LiveEffectShapes();

// The bytes an instance holds beyond its shape (its parameter values once
// written, its textures, what Begin saved); 0 for an effect not made here.
std::size_t EffectInstanceBytes(ID3DXEffect* effect);

}  // namespace d3dx
