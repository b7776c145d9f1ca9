// D3DX meshes on a device's buffers: subsets, the sphere's layout, limits.
// The device is the recording one: its buffers are memory, its log shows the draws.
#include "platform/d3dx9/mesh.h"
#include "platform/recording/recording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Install runs before Direct3DCreate9, so the device is the recording one. TearDown releases the
// device before its IDirect3D9 and only then uninstalls.
class MeshOnRecordingDevice : public ::testing::Test {
protected:
    void SetUp() override {
        recording::Install();
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp{};
        pp.Windowed = TRUE;
        ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device_), D3D_OK);
    }
    void TearDown() override {
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
        recording::Uninstall();
    }
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
};

TEST(AttributeRuns, SubsetsAreRunsOfFacesWithTheirVertexRanges) {
    // Face 4 has attribute 0 again but does not follow faces 0 and 1, so attribute 0 forms two
    // runs. Each run's vertex range spans its lowest to highest index: 0..3, 4..7 and 8..9.
    const std::vector<DWORD> attributes = {0, 0, 1, 1, 0};
    const WORD indices[15] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7, 8, 9, 9};
    std::vector<D3DXATTRIBUTERANGE> runs = d3dx::AttributeRuns(attributes, indices, false, 10);
    struct Row { DWORD id, faceStart, faceCount, vertexStart, vertexCount; } expected[] = {
        {0, 0, 2, 0, 4}, {1, 2, 2, 4, 4}, {0, 4, 1, 8, 2}};
    ASSERT_EQ(runs.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[i].AttribId, expected[i].id);
        EXPECT_EQ(runs[i].FaceStart, expected[i].faceStart);
        EXPECT_EQ(runs[i].FaceCount, expected[i].faceCount);
        EXPECT_EQ(runs[i].VertexStart, expected[i].vertexStart);
        EXPECT_EQ(runs[i].VertexCount, expected[i].vertexCount);
    }
    // An index past the vertex count (a damaged file) is clamped, never trusted.
    const WORD wild[3] = {0, 1, 60000};
    runs = d3dx::AttributeRuns({0}, wild, false, 3);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].VertexStart + runs[0].VertexCount, 3u);
}

// Draws through the mesh's own buffers: one indexed draw per run of the subset.
TEST_F(MeshOnRecordingDevice, DrawSubsetDrawsEveryRunOfItsAttribute) {
    ID3DXMesh* mesh = nullptr;
    // 5 faces and 10 vertices with 16-bit indices, matching the WORD array below.
    ASSERT_EQ(d3dx::CreateMesh(5, 10, D3DXMESH_MANAGED, D3DFVF_XYZ, device_, &mesh), D3D_OK);
    void* data = nullptr;
    const WORD indices[15] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7, 8, 9, 9};
    ASSERT_EQ(mesh->LockIndexBuffer(0, &data), D3D_OK);
    std::memcpy(data, indices, sizeof indices);
    mesh->UnlockIndexBuffer();
    DWORD* attributes = nullptr;
    ASSERT_EQ(mesh->LockAttributeBuffer(0, &attributes), D3D_OK);
    const DWORD ids[5] = {0, 0, 1, 1, 0};
    std::memcpy(attributes, ids, sizeof ids);
    mesh->UnlockAttributeBuffer();
    recording::Clear();
    mesh->DrawSubset(0);
    mesh->DrawSubset(7);  // no such subset: nothing drawn
    // Each draw lists the lowest vertex, the vertex count, the first index (face 4 × 3 = 12) and
    // the face count of one run.
    EXPECT_EQ(recording::CallsStartingWith("DrawIndexedPrimitive"),
              (std::vector<std::string>{"DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 4, 0, 2)",
                                        "DrawIndexedPrimitive(TRIANGLELIST, 0, 8, 2, 12, 1)"}))
        << recording::LogText();
    EXPECT_EQ(recording::CallsStartingWith("SetFVF"), std::vector<std::string>(2, "SetFVF(XYZ)"));

    // New subsets through the attribute buffer: the runs are found again, in face order.
    ASSERT_EQ(mesh->LockAttributeBuffer(0, &attributes), D3D_OK);
    // Attributes now alternate, so every face is its own run. For example face 1 (indices 2,1,3)
    // draws from vertex 1 with 3 vertices at index 3.
    const DWORD others[5] = {9, 2, 9, 2, 9};
    std::memcpy(attributes, others, sizeof others);
    mesh->UnlockAttributeBuffer();
    recording::Clear();
    mesh->DrawSubset(0);  // gone
    mesh->DrawSubset(9);
    mesh->DrawSubset(2);
    EXPECT_EQ(recording::CallsStartingWith("DrawIndexedPrimitive"),
              (std::vector<std::string>{"DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 3, 0, 1)",
                                        "DrawIndexedPrimitive(TRIANGLELIST, 0, 4, 3, 6, 1)",
                                        "DrawIndexedPrimitive(TRIANGLELIST, 0, 8, 2, 12, 1)",
                                        "DrawIndexedPrimitive(TRIANGLELIST, 0, 1, 3, 3, 1)",
                                        "DrawIndexedPrimitive(TRIANGLELIST, 0, 5, 3, 9, 1)"}))
        << recording::LogText();
    mesh->Release();
}

TEST_F(MeshOnRecordingDevice, CreationLimits) {
    // 70,000 vertices need the 32-bit flag. 0x7FFFFFF0 vertices of 24 bytes each need more bytes
    // than a buffer size can hold.
    struct Row { const char* name; DWORD faces, vertices, options, fvf; bool ok; } rows[] = {
        {"screen quad", 2, 4, D3DXMESH_MANAGED, D3DFVF_XYZ | D3DFVF_TEX1, true},
        {"no faces", 0, 4, D3DXMESH_MANAGED, D3DFVF_XYZ, false},
        {"no vertices", 2, 0, D3DXMESH_MANAGED, D3DFVF_XYZ, false},
        {"no position", 2, 4, D3DXMESH_MANAGED, D3DFVF_NORMAL, false},
        {"beyond 16-bit indices", 2, 70000, D3DXMESH_MANAGED, D3DFVF_XYZ, false},
        {"32-bit indices", 2, 70000, D3DXMESH_MANAGED | D3DXMESH_32BIT, D3DFVF_XYZ, true},
        {"bytes beyond a buffer", 1, 0x7FFFFFF0, D3DXMESH_32BIT, D3DFVF_XYZ | D3DFVF_NORMAL, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A non-null value is placed first, so the else branch shows that a failure writes null.
        ID3DXMesh* mesh = reinterpret_cast<ID3DXMesh*>(1);
        HRESULT hr = D3DXCreateMeshFVF(r.faces, r.vertices, r.options, r.fvf, device_, &mesh);
        EXPECT_EQ(SUCCEEDED(hr), r.ok);
        if (r.ok) {
            ASSERT_NE(mesh, nullptr);
            EXPECT_EQ(mesh->GetNumFaces(), r.faces);
            // XYZ|TEX1 is 12 + 8 = 20 bytes; the other rows that succeed are XYZ only.
            EXPECT_EQ(mesh->GetNumBytesPerVertex(), r.fvf == (D3DFVF_XYZ | D3DFVF_TEX1) ? 20u : 12u);
            mesh->Release();
        } else {
            EXPECT_EQ(mesh, nullptr);
        }
    }
}

// Matches D3DFVF_XYZ | D3DFVF_NORMAL, 24 bytes per vertex.
struct SphereVertex {
    float x, y, z, nx, ny, nz;
};

// D3DX's layout: poles on z (+z first), rings of `slices` vertices; every
// face clockwise seen from outside, so Direct3D's default culling keeps the outside.
TEST_F(MeshOnRecordingDevice, SphereLayoutNormalsAndWinding) {
    const float radius = 5;
    const UINT slices = 12, stacks = 7;
    ID3DXMesh* sphere = nullptr;
    ID3DXBuffer* adjacency = nullptr;
    ASSERT_EQ(D3DXCreateSphere(device_, radius, slices, stacks, &sphere, &adjacency), D3D_OK);
    // 12 slices and 7 stacks give 2 + 12 * 6 = 74 vertices and 2 * 12 * 6 = 144 faces.
    ASSERT_EQ(sphere->GetNumVertices(), 2 + slices * (stacks - 1));
    ASSERT_EQ(sphere->GetNumFaces(), 2 * slices * (stacks - 1));
    EXPECT_EQ(sphere->GetFVF(), DWORD(D3DFVF_XYZ | D3DFVF_NORMAL));
    std::vector<unsigned char> vb = recording::VertexBytes(sphere), ib = recording::IndexBytes(sphere);
    const auto* v = reinterpret_cast<const SphereVertex*>(vb.data());
    const auto* idx = reinterpret_cast<const WORD*>(ib.data());
    EXPECT_FLOAT_EQ(v[0].z, radius);
    EXPECT_FLOAT_EQ(v[sphere->GetNumVertices() - 1].z, -radius);
    for (DWORD i = 0; i < sphere->GetNumVertices(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(std::sqrt(v[i].x * v[i].x + v[i].y * v[i].y + v[i].z * v[i].z), radius, 1e-4);
        // Normal times radius gives the position, so normals are unit length and point outward.
        EXPECT_NEAR(v[i].nx * radius, v[i].x, 1e-4);
        EXPECT_NEAR(v[i].nz * radius, v[i].z, 1e-4);
    }
    // Vertex 1 starts the first ring and vertex 1 + slices starts the second.
    EXPECT_GT(v[1].z, v[1 + slices].z) << "stacks run from +z to -z";
    for (DWORD f = 0; f < sphere->GetNumFaces(); ++f) {
        SCOPED_TRACE(f);
        const SphereVertex &a = v[idx[3 * f]], &b = v[idx[3 * f + 1]], &c = v[idx[3 * f + 2]];
        const float e1[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, e2[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
        const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        // Three times the centroid, which is enough because only the sign of the dot product
        // matters.
        const float centre[3] = {a.x + b.x + c.x, a.y + b.y + c.y, a.z + b.z + c.z};
        EXPECT_GT(n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2], 0.0f)
            << "left-handed clockwise: the edge cross product points out";
    }
    // A closed surface: every edge has a neighbour.
    ASSERT_NE(adjacency, nullptr);
    ASSERT_EQ(adjacency->GetBufferSize(), sphere->GetNumFaces() * 3 * sizeof(DWORD));
    const auto* adj = static_cast<const DWORD*>(adjacency->GetBufferPointer());
    // 0xFFFFFFFF marks an edge without a neighbour.
    for (DWORD i = 0; i < sphere->GetNumFaces() * 3; ++i) EXPECT_NE(adj[i], 0xFFFFFFFFu) << i;
    adjacency->Release();
    sphere->Release();
}

TEST_F(MeshOnRecordingDevice, SphereRefusesWhatD3DXRefuses) {
    struct Row { const char* name; float radius; UINT slices, stacks; } rows[] = {
        {"two slices", 1, 2, 5}, {"one stack", 1, 8, 1}, {"negative radius", -1, 8, 8}, {"NaN radius", NAN, 8, 8}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A non-null value is placed first, so the check below shows that a refused sphere writes
        // null.
        ID3DXMesh* sphere = reinterpret_cast<ID3DXMesh*>(1);
        EXPECT_LT(D3DXCreateSphere(device_, r.radius, r.slices, r.stacks, &sphere, nullptr), 0);
        EXPECT_EQ(sphere, nullptr);
    }
}

}  // namespace
