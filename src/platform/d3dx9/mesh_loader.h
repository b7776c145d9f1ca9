// The steps of D3DXLoadMeshFromXA that turn a read .x file into D3DX objects,
// kept apart so they can be checked without a device.
#pragma once

#include "platform/d3dx9/d3dx9mesh.h"
#include "platform/formats/xfile_reader.h"

#include <vector>

namespace d3dx {

// D3DX's result for a file that is not a valid .x file.
constexpr HRESULT D3DXERR_INVALIDDATA = static_cast<HRESULT>(0x88760B59u);

// XYZ, plus NORMAL, DIFFUSE and TEX1 when some mesh of the file had them.
DWORD MeshFvf(const xfile::Mesh& mesh);
DWORD FvfStride(DWORD fvf);

// Writes the vertices in the layout of `fvf` (position, normal, colour, uv).
void PackVertices(const xfile::Mesh& mesh, DWORD fvf, void* out);

// One D3DXMATERIAL per material followed by the texture names they point at,
// all in one buffer. Null when out of memory.
ID3DXBuffer* MakeMaterialBuffer(const std::vector<xfile::Material>& materials);

// Three neighbours per triangle (0xFFFFFFFF where an edge is open); vertices
// at the same position count as one, as D3DX's point representatives do.
std::vector<DWORD> ComputeAdjacency(const xfile::Mesh& mesh);

}  // namespace d3dx
