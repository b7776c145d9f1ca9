// The D3DX mesh built on any device's public buffers (vertex buffer, index
// buffer, attributes kept here). D3DXCreateMeshFVF and D3DXCreateSphere give
// their work to a device's D3DX factory first; these build the real thing and
// serve factories too (the recording device keeps one inside its recording mesh).
#pragma once

#include "platform/d3dx9/d3dx9mesh.h"

#include <vector>

namespace d3dx {

// A mesh of numFaces triangles on `device`, all attributes 0.
HRESULT CreateMesh(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf, IDirect3DDevice9* device,
                   ID3DXMesh** mesh);

// Subsets as runs of consecutive faces with the same attribute, each with the
// range of vertices its indices use. An attribute may have several runs.
std::vector<D3DXATTRIBUTERANGE> AttributeRuns(const std::vector<DWORD>& attributes, const void* indices,
                                              bool indices32, DWORD numVertices);
std::vector<D3DXATTRIBUTERANGE> AttributeRuns(const DWORD* attributes, DWORD faces, const void* indices,
                                              bool indices32, DWORD numVertices);

// The sphere D3DXCreateSphere makes: position + normal, 2 + slices * (stacks - 1)
// vertices, 2 * slices * (stacks - 1) faces.
bool SphereCounts(UINT slices, UINT stacks, DWORD* faces, DWORD* vertices);
HRESULT FillSphere(ID3DXMesh* mesh, FLOAT radius, UINT slices, UINT stacks);

// The adjacency buffer of a mesh (locks its index buffer read-only).
HRESULT MakeAdjacency(ID3DXMesh* mesh, ID3DXBuffer** adjacency);

// Three neighbouring faces per face (0xFFFFFFFF where an edge has none), as D3DX's adjacency.
std::vector<DWORD> Adjacency(const void* indices, bool indices32, DWORD numFaces);

}  // namespace d3dx
