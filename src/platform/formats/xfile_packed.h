// Vertex data packed per vertex as DWORDs, the way FVFData and DeclData
// objects carry it (exporters write normals and texture coordinates there
// instead of MeshNormals and MeshTextureCoords).
#pragma once

#include "platform/formats/xfile_tree.h"

#include <cstdint>
#include <string>
#include <vector>

namespace xfile {

struct PackedVertexData {
    std::vector<float> normals;          // 3 per vertex when present
    std::vector<float> uv;               // 2 per vertex: the first two of texture set 0
    std::vector<std::uint32_t> colors;   // ARGB per vertex
};

// Reads an FVFData or DeclData object for a mesh of `vertexCount` vertices.
// Components it cannot use (tangents, blend weights, further texture sets)
// are passed over; a layout it cannot size leaves `out` empty. False with a
// reason only when the object is malformed (a count beyond its data).
bool ReadPackedVertexData(const Node& node, std::uint32_t vertexCount, PackedVertexData& out,
                          std::string& error);

}  // namespace xfile
