// DirectX .x files in the three encodings Direct3D's loader reads: text,
// binary, and binary packed with MSZIP.
#pragma once

#include "mesh_builder.h"

#include <cstdint>
#include <vector>

namespace demogen {

enum class XEncoding { Text, Binary, CompressedBinary };

// One frame holding one mesh with normals, texture coordinates and a material list.
std::vector<std::uint8_t> WriteXFile(const DemoMesh& mesh, XEncoding encoding);

}  // namespace demogen
