// D3DXLoadMeshFromXA on our own .x reader: the whole file becomes one mesh
// made through D3DXCreateMeshFVF and filled through its locks, so it works on
// any device that can make meshes.
#include "platform/d3dx9/mesh_loader.h"

#include "platform/d3dx9/buffer.h"
#include "platform/d3dx9/d3dx9factory.h"
#include "platform/d3dx9/file_cache.h"
#include "platform/formats/file_bytes.h"
#include "platform/win32/file_path.h"
#include "platform/win32/diagnostics.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace d3dx {

// Builds the FVF from the read mesh's flags, so the vertex layout holds only what the file gave. A
// mesh with normals and uvs but no colours gets XYZ | NORMAL | TEX1.
DWORD MeshFvf(const xfile::Mesh& mesh) {
    DWORD fvf = D3DFVF_XYZ;
    if (mesh.hasNormals) fvf |= D3DFVF_NORMAL;
    if (mesh.hasColors) fvf |= D3DFVF_DIFFUSE;
    if (mesh.hasTexCoords) fvf |= D3DFVF_TEX1;
    return fvf;
}

// Bytes per vertex for the FVFs MeshFvf makes: 12 for the position, 12 for a normal, 4 for a
// packed colour and 8 for one uv pair, so all four give 36; other FVF bits add nothing.
DWORD FvfStride(DWORD fvf) {
    DWORD stride = 12;
    if (fvf & D3DFVF_NORMAL) stride += 12;
    if (fvf & D3DFVF_DIFFUSE) stride += 4;
    if (fvf & D3DFVF_TEX1) stride += 8;
    return stride;
}

// `out` must hold vertices.size() * FvfStride(fvf) bytes; fields go in the order and sizes
// FvfStride counts, and a field the FVF leaves out is skipped, not zeroed.
void PackVertices(const xfile::Mesh& mesh, DWORD fvf, void* out) {
    auto* p = static_cast<unsigned char*>(out);
    for (const xfile::Vertex& v : mesh.vertices) {
        std::memcpy(p, v.position, 12);
        p += 12;
        if (fvf & D3DFVF_NORMAL) {
            std::memcpy(p, v.normal, 12);
            p += 12;
        }
        if (fvf & D3DFVF_DIFFUSE) {
            std::memcpy(p, &v.color, 4);
            p += 4;
        }
        if (fvf & D3DFVF_TEX1) {
            std::memcpy(p, v.uv, 8);
            p += 8;
        }
    }
}

// The records array comes first and the names after it, and each pTextureFilename points into the
// same buffer, so the caller frees everything with one Release.
ID3DXBuffer* MakeMaterialBuffer(const std::vector<xfile::Material>& materials) {
    // Materials that share one texture name (one material named by
    // reference many times) share its one copy in the buffer too.
    struct Copy {
        std::size_t offset;
        bool written;
    };
    // Keyed by the name's storage address, not its text: equal names held in separate storage get
    // separate copies.
    std::unordered_map<const void*, Copy> placed;  // shared text -> its copy in the buffer
    // Example: three materials of which two share one 5-character name give 3 *
    // sizeof(D3DXMATERIAL) + 6 bytes, because emplace fails for the second holder and the name is
    // counted once with its terminating zero.
    std::size_t size = materials.size() * sizeof(D3DXMATERIAL);
    for (const xfile::Material& m : materials)
        if (m.hasTexture && placed.emplace(m.textureFilename.Storage(), Copy{size, false}).second)
            size += m.textureFilename.size() + 1;
    ID3DXBuffer* buffer = MakeBuffer(nullptr, size);
    if (!buffer) return nullptr;
    auto* base = static_cast<unsigned char*>(buffer->GetBufferPointer());
    auto* records = reinterpret_cast<D3DXMATERIAL*>(base);
    for (std::size_t i = 0; i < materials.size(); ++i) {
        const xfile::Material& m = materials[i];
        D3DXMATERIAL& r = records[i];
        r.MatD3D.Diffuse = {m.diffuse[0], m.diffuse[1], m.diffuse[2], m.diffuse[3]};
        r.MatD3D.Ambient = {0, 0, 0, 0};  // .x materials have none; callers copy the diffuse
        r.MatD3D.Specular = {m.specular[0], m.specular[1], m.specular[2], 1};
        r.MatD3D.Emissive = {m.emissive[0], m.emissive[1], m.emissive[2], 1};
        r.MatD3D.Power = m.power;
        r.pTextureFilename = nullptr;
        if (m.hasTexture) {
            // at() cannot miss, since the first pass entered every texture storage address; the
            // written flag lets the first material copy the name and later sharers only take the
            // pointer.
            Copy& copy = placed.at(m.textureFilename.Storage());
            char* name = reinterpret_cast<char*>(base + copy.offset);
            if (!copy.written) {
                std::memcpy(name, m.textureFilename.data(), m.textureFilename.size());
                name[m.textureFilename.size()] = '\0';
                copy.written = true;
            }
            r.pTextureFilename = name;
        }
    }
    return buffer;
}

// Two triangles are neighbours when one holds the directed edge (a, b) and the other (b, a), after
// each vertex is replaced by its point representative. Example: faces (0,1,2) and (2,1,3): face
// 0's edge 1 is (1,2), face 1 holds (2,1) as its edge 0, so adjacency[1] = 1 and adjacency[3] = 0,
// and every other entry stays 0xFFFFFFFF.
std::vector<DWORD> ComputeAdjacency(const xfile::Mesh& mesh) {
    const std::size_t faces = mesh.indices.size() / 3;
    // Point representative: the first vertex at each exact position.
    std::vector<std::uint32_t> rep(mesh.vertices.size());
    {
        std::unordered_map<std::string, std::uint32_t> first;
        for (std::uint32_t i = 0; i < rep.size(); ++i) {
            // The key is the 12 raw bytes of the position, so only bit-identical positions merge
            // (0.0 and -0.0 stay apart); emplace keeps the first index, so each vertex maps to the
            // lowest index at its position.
            const std::string key(reinterpret_cast<const char*>(mesh.vertices[i].position), 12);
            rep[i] = first.emplace(key, i).first->second;
        }
    }
    std::vector<DWORD> adjacency(faces * 3, 0xFFFFFFFFu);
    // Directed edge (a, b) of face f; its neighbour holds (b, a).
    std::unordered_map<std::uint64_t, std::uint32_t> edges;
    edges.reserve(faces * 3);
    for (std::uint32_t f = 0; f < faces; ++f)
        for (int e = 0; e < 3; ++e) {
            const std::uint64_t a = rep[mesh.indices[f * 3 + e]], b = rep[mesh.indices[f * 3 + (e + 1) % 3]];
            // a fills the high 32 bits and b the low ones. When several faces hold the same
            // directed edge, emplace keeps the first, and every lookup of its reverse returns that
            // face.
            edges.emplace((a << 32) | b, f * 3 + e);
        }
    for (std::uint32_t f = 0; f < faces; ++f)
        for (int e = 0; e < 3; ++e) {
            const std::uint64_t a = rep[mesh.indices[f * 3 + e]], b = rep[mesh.indices[f * 3 + (e + 1) % 3]];
            auto it = edges.find((b << 32) | a);
            // The face check skips an edge whose reverse lies in the same triangle, as when two of
            // its corners share a representative.
            if (it != edges.end() && it->second / 3 != f) adjacency[f * 3 + e] = it->second / 3;
        }
    return adjacency;
}

namespace {

// The memory a parsed mesh holds, handed to the cache with it: vertex, index and attribute arrays,
// each material, and each texture name once per distinct storage, as in MakeMaterialBuffer.
std::size_t BytesOf(const xfile::Mesh& m) {
    std::size_t bytes = m.vertices.size() * sizeof(xfile::Vertex) + m.indices.size() * 4 + m.attributes.size() * 4;
    std::unordered_set<const void*> names;
    for (const xfile::Material& material : m.materials) {
        bytes += sizeof material;
        if (names.insert(material.textureFilename.Storage()).second) bytes += material.textureFilename.size();
    }
    return bytes;
}

// A function-local static, built on first use and shared by every load; its second argument is 256
// MiB.
FileCache<xfile::Mesh>& TheParsedMeshCache() {
    static FileCache<xfile::Mesh> cache(64, std::size_t(256) << 20);
    return cache;
}

// Reports "D3DXLoadMeshFromXA: file: why" as a diagnostic and passes the result through, so each
// failure path is a single return.
HRESULT Fail(LPCSTR fileName, const std::string& why, HRESULT result) {
    const std::string line = std::string("D3DXLoadMeshFromXA: ") + fileName + ": " + why;
    win32::ReportDiagnostic(line.c_str());
    return result;
}

// wide must match the mesh's index format: true copies the 32-bit indices unchanged, false cuts
// each to a WORD, which LoadMeshFromX allows only for at most 65535 vertices. On a failed lock the
// caller releases the mesh.
HRESULT FillMesh(ID3DXMesh* d3dMesh, const xfile::Mesh& mesh, DWORD fvf, bool wide) {
    void* vertices = nullptr;
    HRESULT hr = d3dMesh->LockVertexBuffer(0, &vertices);
    if (hr < 0) return hr;
    PackVertices(mesh, fvf, vertices);
    d3dMesh->UnlockVertexBuffer();

    void* indices = nullptr;
    hr = d3dMesh->LockIndexBuffer(0, &indices);
    if (hr < 0) return hr;
    if (wide) {
        std::memcpy(indices, mesh.indices.data(), mesh.indices.size() * 4);
    } else {
        auto* out = static_cast<WORD*>(indices);
        for (std::size_t i = 0; i < mesh.indices.size(); ++i) out[i] = WORD(mesh.indices[i]);
    }
    d3dMesh->UnlockIndexBuffer();

    DWORD* attributes = nullptr;
    hr = d3dMesh->LockAttributeBuffer(0, &attributes);
    if (hr < 0) return hr;
    std::memcpy(attributes, mesh.attributes.data(), mesh.attributes.size() * sizeof(DWORD));
    d3dMesh->UnlockAttributeBuffer();
    return S_OK;
}

}  // namespace
}  // namespace d3dx

namespace {

HRESULT LoadMeshFromX(LPCSTR fileName, DWORD options, IDirect3DDevice9* device, ID3DXBuffer** adjacency,
                      ID3DXBuffer** materials, ID3DXBuffer** effectInstances, DWORD* numMaterials,
                      ID3DXMesh** mesh) {
    // Every output is cleared before any check, so on each failure path the caller finds null
    // pointers and zero materials.
    if (adjacency) *adjacency = nullptr;
    if (materials) *materials = nullptr;
    if (effectInstances) *effectInstances = nullptr;
    if (numMaterials) *numMaterials = 0;
    if (mesh) *mesh = nullptr;
    if (!fileName || !device || !mesh) return D3DERR_INVALIDCALL;

    const std::string path = win32::ResolvePath(fileName);
    formats::FileStamp stamp;
    const bool stamped = formats::StampOf(path, stamp);
    // A cache hit skips reading and parsing; without a file stamp the cache is neither read nor
    // filled.
    std::shared_ptr<const xfile::Mesh> parsed = stamped ? d3dx::TheParsedMeshCache().Find(path, stamp) : nullptr;
    if (!parsed) {
        formats::ByteBuffer bytes;
        std::string why;
        if (!formats::ReadFileBytes(path, bytes, why)) return d3dx::Fail(fileName, why, E_FAIL);
        // This local `mesh` shadows the output parameter only inside the block.
        auto mesh = std::make_shared<xfile::Mesh>();
        if (!xfile::ReadXFile(bytes.data(), bytes.size(), *mesh, why))
            return d3dx::Fail(fileName, why, d3dx::D3DXERR_INVALIDDATA);
        // Cached only when the file did not change while it was read.
        formats::FileStamp after;
        if (stamped && formats::StampOf(path, after) && after == stamp)
            d3dx::TheParsedMeshCache().Add(path, stamp, mesh, d3dx::BytesOf(*mesh));
        parsed = std::move(mesh);
    }
    const xfile::Mesh& read = *parsed;

    const DWORD faces = DWORD(read.indices.size() / 3);
    const DWORD vertexCount = DWORD(read.vertices.size());
    if (faces == 0) return d3dx::Fail(fileName, "the mesh has no triangles", d3dx::D3DXERR_INVALIDDATA);
    // 16-bit indices cannot reach past vertex 65535; such a mesh gets 32-bit ones.
    const bool wide = (options & D3DXMESH_32BIT) || vertexCount > 0xFFFF;
    // Example: 70,000 vertices set D3DXMESH_32BIT even when the caller did not ask, so the mesh
    // made below has 32-bit indices and FillMesh copies them unchanged.
    if (wide) options |= D3DXMESH_32BIT;
    const DWORD fvf = d3dx::MeshFvf(read);

    ID3DXMesh* made = nullptr;
    // D3DXCreateMeshFVF goes through the device's factory when it has one; a success that returns
    // no mesh is treated as E_FAIL.
    HRESULT hr = D3DXCreateMeshFVF(faces, vertexCount, options, fvf, device, &made);
    if (hr < 0 || !made) return d3dx::Fail(fileName, "the device could not make the mesh", hr < 0 ? hr : E_FAIL);
    hr = d3dx::FillMesh(made, read, fvf, wide);
    if (hr < 0) {
        made->Release();
        return d3dx::Fail(fileName, "the mesh buffers could not be locked", hr);
    }

    ID3DXBuffer* materialBuffer = nullptr;
    ID3DXBuffer* adjacencyBuffer = nullptr;
    ID3DXBuffer* instanceBuffer = nullptr;
    bool outOfMemory = false;
    // The mesh is made: running out of memory from here on releases it
    // with whatever else was made, below.
    try {
        // Each step runs only while nothing has failed; a null buffer or a bad_alloc from the
        // adjacency vectors and maps sets outOfMemory.
        if (materials) outOfMemory |= !(materialBuffer = d3dx::MakeMaterialBuffer(read.materials));
        if (adjacency && !outOfMemory) {
            const std::vector<DWORD> adj = d3dx::ComputeAdjacency(read);
            outOfMemory |= !(adjacencyBuffer = d3dx::MakeBuffer(adj.data(), adj.size() * sizeof(DWORD)));
        }
        if (effectInstances && !outOfMemory)  // no effect file named: one empty instance per material
            outOfMemory |=
                !(instanceBuffer = d3dx::MakeBuffer(nullptr, read.materials.size() * sizeof(D3DXEFFECTINSTANCE)));
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    }
    if (outOfMemory) {
        for (ID3DXBuffer* b : {materialBuffer, adjacencyBuffer, instanceBuffer})
            if (b) b->Release();
        made->Release();
        return d3dx::Fail(fileName, "out of memory", E_OUTOFMEMORY);
    }
    // Outputs are written only once every requested buffer exists, so the caller gets all of them
    // or none.
    if (materials) *materials = materialBuffer;
    if (adjacency) *adjacency = adjacencyBuffer;
    if (effectInstances) *effectInstances = instanceBuffer;
    if (numMaterials) *numMaterials = DWORD(read.materials.size());
    *mesh = made;
    return S_OK;
}

}  // namespace

HRESULT D3DXLoadMeshFromXA(LPCSTR fileName, DWORD options, IDirect3DDevice9* device,
                           ID3DXBuffer** adjacency, ID3DXBuffer** materials,
                           ID3DXBuffer** effectInstances, DWORD* numMaterials, ID3DXMesh** mesh) {
    // A device with a D3DX factory handles the whole load; this file's reader runs only for
    // devices without one.
    if (D3DXFactory* factory = D3DXFactoryOf(device))
        return factory->LoadMeshFromXA(fileName, options, device, adjacency, materials,
                                       effectInstances, numMaterials, mesh);
    // A file whose reading runs out of memory fails like any unreadable file
    // (the caller's stand-in takes its place) instead of ending the program.
    try {
        return LoadMeshFromX(fileName, options, device, adjacency, materials, effectInstances, numMaterials, mesh);
    } catch (const std::bad_alloc&) {
        // fileName may still be null here because LoadMeshFromX checks it, so an empty name is
        // reported instead.
        return d3dx::Fail(fileName ? fileName : "", "out of memory while reading the file", E_OUTOFMEMORY);
    }
}
