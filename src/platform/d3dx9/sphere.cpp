// D3DXCreateSphere: D3DX's layout, slices around the z axis and stacks from
// +z to -z, normals pointing out, faces clockwise seen from outside (Direct3D's front).
#include "platform/d3dx9/buffer.h"
#include "platform/d3dx9/d3dx9factory.h"
#include "platform/d3dx9/mesh.h"

#include <cmath>
#include <cstdint>

namespace d3dx {

// Example: 3 slices and 2 stacks give one ring of 3 vertices plus the two poles (5 vertices) and 6
// faces, a cap of 3 at each pole; 256 slices and 257 stacks need 65538 vertices and are refused.
bool SphereCounts(UINT slices, UINT stacks, DWORD* faces, DWORD* vertices) {
    // D3DX refuses fewer than 3 slices or 2 stacks; the upper bound keeps 16-bit indices.
    if (slices < 3 || stacks < 2 || std::uint64_t(slices) * (stacks - 1) + 2 > 0xFFFF) return false;
    *vertices = 2 + slices * (stacks - 1);
    *faces = 2 * slices * (stacks - 1);
    return true;
}

// Each vertex is six floats, position then normal, the XYZ | NORMAL layout D3DXCreateSphere makes;
// the position is the unit normal scaled by radius. Vertex 0 is the +z pole, rings 1 to stacks - 1
// follow at polar angle pi * i / stacks, and the -z pole is last.
HRESULT FillSphere(ID3DXMesh* mesh, FLOAT radius, UINT slices, UINT stacks) {
    DWORD faces = 0, vertices = 0;
    if (!mesh || !SphereCounts(slices, stacks, &faces, &vertices)) return D3DERR_INVALIDCALL;
    const double pi = 3.14159265358979323846;
    float* v = nullptr;
    HRESULT hr = mesh->LockVertexBuffer(0, reinterpret_cast<LPVOID*>(&v));
    if (FAILED(hr)) return hr;
    auto put = [&](double nx, double ny, double nz) {
        *v++ = float(nx * radius), *v++ = float(ny * radius), *v++ = float(nz * radius);
        *v++ = float(nx), *v++ = float(ny), *v++ = float(nz);
    };
    put(0, 0, 1);
    for (UINT i = 1; i < stacks; ++i) {
        double phi = pi * i / stacks;
        for (UINT j = 0; j < slices; ++j) {
            double theta = 2 * pi * j / slices;
            put(std::sin(phi) * std::cos(theta), std::sin(phi) * std::sin(theta), std::cos(phi));
        }
    }
    put(0, 0, -1);
    mesh->UnlockVertexBuffer();

    // Indices are written as 16 bits, matching a mesh made without D3DXMESH_32BIT under
    // SphereCounts' bound: 3 * slices per cap plus 6 * slices per band between rings makes 6 *
    // slices * (stacks - 1), three per face.
    std::uint16_t* idx = nullptr;
    hr = mesh->LockIndexBuffer(0, reinterpret_cast<LPVOID*>(&idx));
    if (FAILED(hr)) return hr;
    // j % slices wraps the last slice back to the first, so with 4 slices ring(1, 4) is 1, the
    // same as ring(1, 0).
    auto ring = [&](UINT i, UINT j) { return std::uint16_t(1 + (i - 1) * slices + j % slices); };
    const std::uint16_t south = std::uint16_t(vertices - 1);
    for (UINT j = 0; j < slices; ++j) *idx++ = 0, *idx++ = ring(1, j), *idx++ = ring(1, j + 1);
    for (UINT i = 1; i + 1 < stacks; ++i) {
        for (UINT j = 0; j < slices; ++j) {
            *idx++ = ring(i, j), *idx++ = ring(i + 1, j), *idx++ = ring(i, j + 1);
            *idx++ = ring(i, j + 1), *idx++ = ring(i + 1, j), *idx++ = ring(i + 1, j + 1);
        }
    }
    for (UINT j = 0; j < slices; ++j) *idx++ = ring(stacks - 1, j), *idx++ = south, *idx++ = ring(stacks - 1, j + 1);
    return mesh->UnlockIndexBuffer();
}

HRESULT MakeAdjacency(ID3DXMesh* mesh, ID3DXBuffer** adjacency) {
    void* indices = nullptr;
    HRESULT hr = mesh->LockIndexBuffer(D3DLOCK_READONLY, &indices);
    if (FAILED(hr)) return hr;
    // The index width comes from the mesh's own options, so 32-bit meshes work too; the lock is
    // released before the buffer is made.
    std::vector<DWORD> adj = Adjacency(indices, (mesh->GetOptions() & D3DXMESH_32BIT) != 0, mesh->GetNumFaces());
    mesh->UnlockIndexBuffer();
    *adjacency = MakeBuffer(adj.data(), adj.size() * sizeof(DWORD));
    return *adjacency ? D3D_OK : E_OUTOFMEMORY;
}

}  // namespace d3dx

HRESULT D3DXCreateSphere(IDirect3DDevice9* device, FLOAT radius, UINT slices, UINT stacks, ID3DXMesh** mesh,
                         ID3DXBuffer** adjacency) {
    if (D3DXFactory* factory = D3DXFactoryOf(device))
        return factory->CreateSphere(device, radius, slices, stacks, mesh, adjacency);
    if (mesh) *mesh = nullptr;
    if (adjacency) *adjacency = nullptr;
    DWORD faces = 0, vertices = 0;
    // !(radius >= 0.0f) also rejects NaN, which compares false with everything.
    if (!device || !mesh || !(radius >= 0.0f) || !d3dx::SphereCounts(slices, stacks, &faces, &vertices))
        return D3DERR_INVALIDCALL;
    ID3DXMesh* made = nullptr;
    HRESULT hr = d3dx::CreateMesh(faces, vertices, D3DXMESH_MANAGED, D3DFVF_XYZ | D3DFVF_NORMAL, device, &made);
    if (SUCCEEDED(hr)) hr = d3dx::FillSphere(made, radius, slices, stacks);
    if (SUCCEEDED(hr) && adjacency) hr = d3dx::MakeAdjacency(made, adjacency);
    // Any failure after creation releases the mesh, so the caller gets either a filled mesh or
    // null outputs.
    if (FAILED(hr)) {
        if (made) made->Release();
        return hr;
    }
    *mesh = made;
    return D3D_OK;
}
