/*
 * Checks the .x mesh loader behind D3DXLoadMeshFromXA on a real D3DX device: face counts, vertex
 * formats, subsets, index and attribute buffers, material buffers, re-use of a parsed file,
 * optional outputs and failures. WriteTemp and MakePipe put inputs under the build folder's tmp/,
 * Load makes one call with materials and count always requested, and Loaded keeps every output and
 * releases what it got, so a failed ASSERT never leaks. Where a failure should print a reason,
 * stderr is captured around the call. The last tests call the loader's parts directly:
 * MakeMaterialBuffer's self-pointing layout and MeshFvf, FvfStride and PackVertices.
 */
#include "platform/d3dx9/mesh_loader.h"

#include "platform/d3dx9/d3dx9mesh.h"
#include "real_d3dx_device.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace {

// Fixtures that must exist; names a test expects to miss or spells the Windows
// way go through testing_support::TestDataName.
std::string Testdata(const std::string& name) { return testing_support::TestDataPath(name); }
using testing_support::TestDataName;

// A file under the build folder's tmp/, written as given.
std::string WriteTemp(const std::string& name, const std::string& bytes) {
    // mkdir's result is ignored, since the folder usually exists already; if the folder is missing
    // and cannot be made, fopen fails instead.
    const std::string folder = std::string(VIEWER_BINARY_DIR) + "/tmp";
    mkdir(folder.c_str(), 0755);
    const std::string path = folder + "/" + name;
    // Binary mode keeps the bytes unchanged. If fopen fails the path is still returned, so the
    // load under test fails rather than this helper.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

// A pipe under the build folder's tmp/ with nobody writing to it.
std::string MakePipe(const std::string& name) {
    const std::string path = std::string(VIEWER_BINARY_DIR) + "/tmp/" + name;
    // An old pipe or file of that name is removed first, because mkfifo fails when the path
    // already exists.
    std::remove(path.c_str());
    mkfifo(path.c_str(), 0600);
    return path;
}

// hr starts as E_FAIL, so a load that never ran is not read as a success. The destructor releases
// only the outputs that are non-null, which lets tests return early through ASSERT without
// leaking.
struct Loaded {
    HRESULT hr = E_FAIL;
    ID3DXMesh* mesh = nullptr;
    ID3DXBuffer* materials = nullptr;
    ID3DXBuffer* adjacency = nullptr;
    ID3DXBuffer* instances = nullptr;
    DWORD count = 0;
    ~Loaded() {
        for (IUnknown* o : {static_cast<IUnknown*>(mesh), static_cast<IUnknown*>(materials),
                            static_cast<IUnknown*>(adjacency), static_cast<IUnknown*>(instances)})
            if (o) o->Release();
    }
    // Dereferences materials without a check, so callers first confirm that hr is S_OK or that
    // materials is non-null.
    D3DXMATERIAL* Materials() const { return static_cast<D3DXMATERIAL*>(materials->GetBufferPointer()); }
};

// Adjacency and instances are asked for only on request, so by default the loader also takes its
// path for null optional outputs.
void Load(IDirect3DDevice9* device, const std::string& path, Loaded& out, bool adjacency = false,
          bool instances = false) {
    out.hr = D3DXLoadMeshFromXA(path.c_str(), D3DXMESH_SYSTEMMEM, device, adjacency ? &out.adjacency : nullptr,
                                &out.materials, instances ? &out.instances : nullptr, &out.count, &out.mesh);
}

// The first three floats are the position, because every format loaded here starts with
// D3DFVF_XYZ. A failed lock returns an empty vector, which the size checks catch.
std::vector<float> FirstVertex(ID3DXMesh* mesh) {
    void* data = nullptr;
    if (mesh->LockVertexBuffer(0, &data) < 0) return {};
    const float* f = static_cast<const float*>(data);
    std::vector<float> v(f, f + 3);
    mesh->UnlockVertexBuffer();
    return v;
}

TEST(MeshLoader, RealFilesBecomeOneMeshWithASubsetPerMaterial) {
    struct Case {
        const char* path;
        DWORD faces, subsets, fvf;
        float first[3];
        std::vector<const char*> textures;  // nullptr: no name
    };
    // The expected names keep two backslash characters wherever they occur, the same as the
    // strings the loader returns. A file with no texture expects nullptr rather than an empty
    // name.
    const Case cases[] = {
        {"sdk/tiger.x", 602, 1, D3DFVF_XYZ | D3DFVF_TEX1, {0, -0.061426f, 0.938846f}, {"tiger.bmp"}},
        {"sdk/room.x", 24, 3, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, {-6, -3, -6},
         {"misc\\\\ground2.bmp", "misc\\\\env2.bmp", "misc\\\\seafloor.bmp"}},
        {"sdk/cell.x", 12, 3, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, {-4, -3, 6},
         {"cellfloor.jpg", "cellwall.jpg", "cellceiling.jpg"}},
        {"sdk/teapot.x", 2256, 1, D3DFVF_XYZ | D3DFVF_NORMAL, {0.678873f, 0.330678f, 0}, {nullptr}},
        {"sdk/Dwarf.x", 5270, 9, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, {0.025441f, 1.48273f, 0.275737f},
         {"Weapons.dds", "Pack.dds", "Body.dds", "Body.dds", "Body.dds", "Body.dds", "Armor.dds", "Headgear.dds", "DwarfHead.dds"}},
        {"x/kwxport_test_cubewithvcolors.x", 12, 3, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1,
         {-0.492126f, -0.492126f, -0.492126f},
         {"C:\\\\code\\\\sourceforge\\\\kwxport\\\\trunkMerged\\\\test\\\\data\\\\bottom.tga",
          "C:\\\\code\\\\sourceforge\\\\kwxport\\\\trunkMerged\\\\test\\\\data\\\\top.tga",
          "C:\\\\code\\\\sourceforge\\\\kwxport\\\\trunkMerged\\\\test\\\\data\\\\updown.tga"}},
    };
    loader_test::RealD3DXDevice device;
    ASSERT_TRUE(device.ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Loaded loaded;
        Load(&device, Testdata(c.path), loaded);
        ASSERT_EQ(loaded.hr, S_OK);
        ASSERT_NE(loaded.mesh, nullptr);
        EXPECT_EQ(loaded.mesh->GetNumFaces(), c.faces);
        EXPECT_EQ(loaded.mesh->GetFVF(), c.fvf);
        // count is the number of materials, while the attribute table below may split one material
        // into several runs of faces.
        EXPECT_EQ(loaded.count, c.subsets);
        DWORD subsets = 0;
        ASSERT_EQ(loaded.mesh->GetAttributeTable(nullptr, &subsets), S_OK);
        EXPECT_GE(subsets, c.subsets);  // a subset may form several runs of faces
        const std::vector<float> first = FirstVertex(loaded.mesh);
        ASSERT_EQ(first.size(), 3u);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(first[i], c.first[i], 1e-5f);
        // Names point into the same buffer, after the records.
        ASSERT_NE(loaded.materials, nullptr);
        const char* begin = static_cast<const char*>(loaded.materials->GetBufferPointer());
        const char* end = begin + loaded.materials->GetBufferSize();
        for (DWORD s = 0; s < c.subsets; ++s) {
            SCOPED_TRACE("subset " + std::to_string(s));
            const char* name = loaded.Materials()[s].pTextureFilename;
            if (!c.textures[s]) {
                EXPECT_EQ(name, nullptr);
                continue;
            }
            ASSERT_NE(name, nullptr);
            // Names start after every record, for example after 3 * sizeof(D3DXMATERIAL) bytes for
            // room.x, and each terminator also lies inside the buffer.
            EXPECT_GE(name, begin + c.subsets * sizeof(D3DXMATERIAL));
            EXPECT_LT(name + std::strlen(name), end);
            EXPECT_STREQ(name, c.textures[s]);
        }
    }
}

// Five vertices, one quad and one triangle. The quad becomes triangles 0,1,2 and 0,2,3, so the
// mesh has 3 faces. Its material index 1 goes to both halves, which gives the attributes 1,1,0.
const char* kTwoMaterials = R"(xof 0303txt 0032
Mesh {
 5;
 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;, 5;5;5;;
 2;
 4;0,1,2,3;,
 3;1,4,2;;
 MeshMaterialList {
  2; 2; 1, 0;;
  Material { 0.25;0.5;0.75;1.0;; 12.0; 0.1;0.2;0.3;; 0.4;0.5;0.6;; }
  Material { 1;1;1;0.5;; 0; 0;0;0;; 0;0;0;; TextureFilename { "blue.bmp"; } }
 }
}
)";

TEST(MeshLoader, BuffersHoldTheFilesIndicesAttributesAndMaterials) {
    loader_test::RealD3DXDevice device;
    Loaded loaded;
    Load(&device, WriteTemp("two_materials.x", kTwoMaterials), loaded);
    ASSERT_EQ(loaded.hr, S_OK);
    ASSERT_EQ(loaded.mesh->GetNumFaces(), 3u);
    EXPECT_EQ(loaded.mesh->GetNumVertices(), 5u);
    // Five vertices fit in 16-bit indices, so the loader sets no 32-bit flag.
    EXPECT_EQ(loaded.mesh->GetOptions() & D3DXMESH_32BIT, 0u);
    void* indices = nullptr;
    ASSERT_EQ(loaded.mesh->LockIndexBuffer(0, &indices), S_OK);
    const std::vector<WORD> expected = {0, 1, 2, 0, 2, 3, 1, 4, 2};
    EXPECT_EQ(std::vector<WORD>(static_cast<WORD*>(indices), static_cast<WORD*>(indices) + 9), expected);
    loaded.mesh->UnlockIndexBuffer();
    DWORD* attributes = nullptr;
    ASSERT_EQ(loaded.mesh->LockAttributeBuffer(0, &attributes), S_OK);
    EXPECT_EQ(std::vector<DWORD>(attributes, attributes + 3), (std::vector<DWORD>{1, 1, 0}));
    loaded.mesh->UnlockAttributeBuffer();

    ASSERT_EQ(loaded.count, 2u);
    const D3DMATERIAL9& m = loaded.Materials()[0].MatD3D;
    EXPECT_FLOAT_EQ(m.Diffuse.r, 0.25f);
    EXPECT_FLOAT_EQ(m.Diffuse.g, 0.5f);
    EXPECT_FLOAT_EQ(m.Diffuse.b, 0.75f);
    EXPECT_FLOAT_EQ(m.Diffuse.a, 1.0f);
    EXPECT_FLOAT_EQ(m.Power, 12.0f);
    EXPECT_FLOAT_EQ(m.Specular.g, 0.2f);
    EXPECT_FLOAT_EQ(m.Emissive.b, 0.6f);
    EXPECT_FLOAT_EQ(m.Ambient.r, 0.0f);  // .x materials carry no ambient colour
    // The first material has no TextureFilename block, so its name pointer stays null rather than
    // pointing to an empty string.
    EXPECT_EQ(loaded.Materials()[0].pTextureFilename, nullptr);
    EXPECT_STREQ(loaded.Materials()[1].pTextureFilename, "blue.bmp");
    EXPECT_FLOAT_EQ(loaded.Materials()[1].MatD3D.Diffuse.a, 0.5f);
}

// A file named again is parsed once while its size and modification time
// stay; each load still makes a mesh and buffers of its own.
TEST(MeshLoader, AFileNamedAgainIsParsedOnceUntilItChanges) {
    loader_test::RealD3DXDevice device;
    const std::string path = WriteTemp("parsed_once.x", kTwoMaterials);
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    // Keeps the access time and sets the modification time to the first one plus extraSeconds.
    // setTime(0) restores the original after a rewrite, so only the bytes differ.
    auto setTime = [&](long extraSeconds) {
        const timespec times[2] = {before.st_atim, {before.st_mtim.tv_sec + extraSeconds, before.st_mtim.tv_nsec}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    Loaded first;
    Load(&device, path, first);
    ASSERT_EQ(first.hr, S_OK);
    EXPECT_EQ(FirstVertex(first.mesh), (std::vector<float>{0, 0, 0}));

    // Same size and time, other bytes: the parsed result is used again.
    std::string moved = kTwoMaterials;
    // " 0;0;0;," and " 7;0;0;," are both 8 characters, so the file keeps its size.
    moved.replace(moved.find(" 0;0;0;,"), 8, " 7;0;0;,");
    WriteTemp("parsed_once.x", moved);
    setTime(0);
    Loaded second;
    Load(&device, path, second);
    ASSERT_EQ(second.hr, S_OK);
    EXPECT_EQ(FirstVertex(second.mesh), (std::vector<float>{0, 0, 0})) << "read again although nothing told it apart";
    // Re-using the parse still hands out a new mesh, and the write below shows that the two share
    // no vertex memory.
    EXPECT_NE(second.mesh, first.mesh);
    EXPECT_EQ(second.count, 2u);
    EXPECT_STREQ(second.Materials()[1].pTextureFilename, "blue.bmp");
    // The meshes share no memory: writing one leaves the other as it was.
    void* data = nullptr;
    ASSERT_EQ(second.mesh->LockVertexBuffer(0, &data), S_OK);
    static_cast<float*>(data)[0] = 42.0f;
    second.mesh->UnlockVertexBuffer();
    EXPECT_EQ(FirstVertex(first.mesh), (std::vector<float>{0, 0, 0}));

    // A new modification time, or a new size, reads the file again.
    setTime(1);
    Loaded third;
    Load(&device, path, third);
    ASSERT_EQ(third.hr, S_OK);
    EXPECT_EQ(FirstVertex(third.mesh), (std::vector<float>{7, 0, 0}));
    // " 17;0;0;," is 9 characters, so the file grows by one byte. setTime(1) then gives the same
    // modification time as the third load, and only the size differs.
    moved.replace(moved.find(" 7;0;0;,"), 8, " 17;0;0;,");
    WriteTemp("parsed_once.x", moved);
    setTime(1);
    Loaded fourth;
    Load(&device, path, fourth);
    ASSERT_EQ(fourth.hr, S_OK);
    EXPECT_EQ(FirstVertex(fourth.mesh), (std::vector<float>{17, 0, 0}));
}

TEST(MeshLoader, OptionalOutputsMayBeNullOrAsked) {
    loader_test::RealD3DXDevice device;
    const std::string path = Testdata("x/test_cube_text.x");
    {
        // Only the mesh: no materials, no count.
        ID3DXMesh* mesh = nullptr;
        // Every optional output is null here, and the pool is MANAGED instead of SYSTEMMEM.
        ASSERT_EQ(D3DXLoadMeshFromXA(path.c_str(), D3DXMESH_MANAGED, &device, nullptr, nullptr, nullptr, nullptr, &mesh), S_OK);
        ASSERT_NE(mesh, nullptr);
        mesh->Release();
    }
    Loaded loaded;
    Load(&device, path, loaded, true, true);
    ASSERT_EQ(loaded.hr, S_OK);
    ASSERT_NE(loaded.adjacency, nullptr);
    // 12 triangles with 3 neighbour entries each, one DWORD per entry.
    ASSERT_EQ(loaded.adjacency->GetBufferSize(), 12u * 3 * sizeof(DWORD));
    // A closed cube: every edge has a neighbour, though its corners are split
    // into 24 vertices (one per face normal): neighbours meet by position.
    const DWORD* adjacency = static_cast<const DWORD*>(loaded.adjacency->GetBufferPointer());
    for (int i = 0; i < 36; ++i) {
        EXPECT_LT(adjacency[i], 12u) << "edge " << i;
        // Edge i belongs to face i / 3, so edge 7 belongs to face 2. No face may list itself as
        // its neighbour.
        EXPECT_NE(adjacency[i], DWORD(i / 3)) << "edge " << i;
    }
    ASSERT_NE(loaded.instances, nullptr);
    // One effect instance per material.
    EXPECT_EQ(loaded.instances->GetBufferSize(), loaded.count * sizeof(D3DXEFFECTINSTANCE));
}

TEST(MeshLoader, MeshesPastSixteenBitIndicesGetThirtyTwoBitOnes) {
    // A strip of 70,000 vertices, 69,998 triangles, the last one reaching the last vertex.
    const int vertices = 70000;
    // Vertex i lies at (i / 2, i % 2, 0). 70,000 vertices exceed the 65,535 that a 16-bit index
    // can name.
    std::string text = "xof 0303txt 0032\nMesh strip {\n" + std::to_string(vertices) + ";\n";
    for (int i = 0; i < vertices; ++i)
        text += std::to_string(i / 2) + ";" + std::to_string(i % 2) + ";0;" + (i + 1 < vertices ? ",\n" : ";\n");
    text += std::to_string(vertices - 2) + ";\n";
    for (int i = 0; i + 2 < vertices; ++i)
        text += "3;" + std::to_string(i) + "," + std::to_string(i + 1) + "," + std::to_string(i + 2) + (i + 3 < vertices ? ";,\n" : ";;\n");
    text += "}\n";
    loader_test::RealD3DXDevice device;
    Loaded loaded;
    Load(&device, WriteTemp("strip70k.x", text), loaded);
    ASSERT_EQ(loaded.hr, S_OK);
    EXPECT_NE(loaded.mesh->GetOptions() & D3DXMESH_32BIT, 0u);
    void* indices = nullptr;
    ASSERT_EQ(loaded.mesh->LockIndexBuffer(0, &indices), S_OK);
    // The last face is number 69,997 with three DWORD indices, so last[2] should be 69,997 + 2 =
    // 69,999.
    const DWORD* last = static_cast<const DWORD*>(indices) + 3 * (vertices - 3);
    EXPECT_EQ(last[2], DWORD(vertices - 1));
    loaded.mesh->UnlockIndexBuffer();
}

TEST(MeshLoader, FailuresAreNegativeLeaveNothingAndSayWhy) {
    struct Case {
        const char* name;
        std::string path;
        HRESULT result;
        const char* message;  // part of the line on stderr
    };
    // The truncated case keeps the first 120 characters. The huge-count case declares
    // 4,000,000,000 vertices in a file of a few bytes.
    const Case cases[] = {
        {"missing file", TestDataName("sdk/no_such_mesh.x"), E_FAIL, "no_such_mesh.x: No such file"},
        {"a folder", Testdata("sdk"), E_FAIL, "not a regular file"},
        {"a pipe nobody writes to", MakePipe("pipe.x"), E_FAIL, "not a regular file"},
        {"a device that never ends", "/dev/zero", E_FAIL, "not a regular file"},
        {"truncated", WriteTemp("truncated.x", std::string(kTwoMaterials).substr(0, 120)), d3dx::D3DXERR_INVALIDDATA,
         "truncated.x: line "},
        {"count far beyond the file", WriteTemp("huge_count.x", "xof 0303txt 0032\nMesh { 4000000000; 0;0;0;; 0;; }\n"),
         d3dx::D3DXERR_INVALIDDATA, "count larger"},
        {"no triangles", WriteTemp("no_faces.x", "xof 0303txt 0032\nMesh { 1; 0;0;0;; 0;; }\n"), d3dx::D3DXERR_INVALIDDATA,
         "no triangles"},
        {"empty file", WriteTemp("empty.x", ""), d3dx::D3DXERR_INVALIDDATA, "too short"},
    };
    loader_test::RealD3DXDevice device;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded loaded;
        // count starts at 99, so the check below shows that a failure resets it to 0.
        loaded.count = 99;
        testing::internal::CaptureStderr();
        Load(&device, c.path, loaded, true, true);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(loaded.hr, c.result);
        EXPECT_EQ(loaded.mesh, nullptr);
        EXPECT_EQ(loaded.materials, nullptr);
        EXPECT_EQ(loaded.adjacency, nullptr);
        EXPECT_EQ(loaded.instances, nullptr);
        EXPECT_EQ(loaded.count, 0u);
        // Every message starts with the function's name, followed by a reason specific to the
        // case.
        EXPECT_NE(err.find("D3DXLoadMeshFromXA: "), std::string::npos) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    // The malformed third-party file reads safely (its skin weights are not used).
    Loaded loaded;
    // Loads with S_OK although its skin-weight data is malformed.
    Load(&device, Testdata("x/malformed_skinweights_oob.x"), loaded);
    EXPECT_EQ(loaded.hr, S_OK);
}

TEST(MeshLoader, WindowsPathsAreResolved) {
    // Backslashes, another case and a trailing dot, as a Windows asset folder spells them.
    loader_test::RealD3DXDevice device;
    // Backslash, other letter case and a trailing dot; TestDataName turns this into a path the
    // loader can open, and the result is tiger.x's single material.
    std::string path = TestDataName("SDK\\Tiger.X.");
    Loaded loaded;
    Load(&device, path, loaded);
    EXPECT_EQ(loaded.hr, S_OK);
    EXPECT_EQ(loaded.count, 1u);
}

TEST(MeshLoader, DeviceFailuresReachTheCaller) {
    recording::RecordingScript script;
    // Only vertex buffer creation fails, after the file has been parsed.
    script.failingCalls = {"CreateVertexBuffer"};
    loader_test::RealD3DXDevice device(script);
    Loaded loaded;
    testing::internal::CaptureStderr();
    Load(&device, Testdata("sdk/tiger.x"), loaded);
    // Captured only to keep the expected error line out of the test log.
    testing::internal::GetCapturedStderr();
    EXPECT_LT(loaded.hr, 0);
    EXPECT_EQ(loaded.mesh, nullptr);
    EXPECT_EQ(loaded.materials, nullptr);
}

// Calls on the recording device's own device instead of the real one.
TEST(MeshLoader, TheInstalledFactoryTakesTheCall) {
    loader_test::RealD3DXDevice holder;
    IDirect3DDevice9* recordingDevice = holder.recording();
    recording::Install();  // with it, the recorder's D3DX factory
    ID3DXMesh* mesh = nullptr;
    ID3DXBuffer* materials = nullptr;
    DWORD count = 0;
    // The recording factory answers even for a file that does not exist.
    ASSERT_EQ(D3DXLoadMeshFromXA("nowhere\\box.x", D3DXMESH_SYSTEMMEM, recordingDevice, nullptr, &materials, nullptr,
                                 &count, &mesh),
              S_OK);
    EXPECT_EQ(recording::CallsStartingWith("D3DXLoadMeshFromXA(").size(), 1u) << recording::LogText();
    if (mesh) mesh->Release();
    if (materials) materials->Release();
}

// The three records are followed by one byte for the empty name and 9 bytes for the 8 characters
// of "a\\b.bmp" plus its terminator.
TEST(MeshLoaderParts, MaterialBufferPointsIntoItself) {
    std::vector<xfile::Material> materials(3);
    materials[1].hasTexture = true;  // an empty name "" stays a name
    materials[2].hasTexture = true;
    materials[2].textureFilename = "a\\\\b.bmp";
    ID3DXBuffer* buffer = d3dx::MakeMaterialBuffer(materials);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetBufferSize(), 3 * sizeof(D3DXMATERIAL) + 1 + 9);
    const auto* records = static_cast<const D3DXMATERIAL*>(buffer->GetBufferPointer());
    EXPECT_EQ(records[0].pTextureFilename, nullptr);
    EXPECT_STREQ(records[1].pTextureFilename, "");
    EXPECT_STREQ(records[2].pTextureFilename, "a\\\\b.bmp");
    // The second name is placed right after the first one's terminator.
    EXPECT_EQ(records[2].pTextureFilename, records[1].pTextureFilename + 1);
    EXPECT_FLOAT_EQ(records[0].MatD3D.Diffuse.r, 0.5f);  // the default material
    buffer->Release();

    // Materials sharing one name (one material named again and again) share its one copy.
    materials.resize(1000, materials[2]);
    buffer = d3dx::MakeMaterialBuffer(materials);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetBufferSize(), 1000 * sizeof(D3DXMATERIAL) + 1 + 9);
    records = static_cast<const D3DXMATERIAL*>(buffer->GetBufferPointer());
    EXPECT_STREQ(records[999].pTextureFilename, "a\\\\b.bmp");
    EXPECT_EQ(records[999].pTextureFilename, records[2].pTextureFilename);
    buffer->Release();
}

// Strides: 12 for position, 24 with a normal, 20 with one UV pair, and 36 with everything (12 + 12
// + 4 + 8).
TEST(MeshLoaderParts, VerticesPackedInFvfOrder) {
    xfile::Mesh mesh;
    mesh.vertices.resize(1);
    xfile::Vertex& v = mesh.vertices[0];
    const float position[3] = {1, 2, 3}, normal[3] = {4, 5, 6}, uv[2] = {7, 8};
    std::memcpy(v.position, position, 12);
    std::memcpy(v.normal, normal, 12);
    std::memcpy(v.uv, uv, 8);
    v.color = 0x11223344u;
    struct Case {
        bool normals, colors, uvs;
        DWORD fvf, stride;
        std::vector<float> floatsAfterPosition;  // colour checked separately
    };
    const Case cases[] = {
        {false, false, false, D3DFVF_XYZ, 12, {}},
        {true, false, false, D3DFVF_XYZ | D3DFVF_NORMAL, 24, {4, 5, 6}},
        {false, false, true, D3DFVF_XYZ | D3DFVF_TEX1, 20, {7, 8}},
        {true, true, true, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1, 36, {4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fvf);
        mesh.hasNormals = c.normals;
        mesh.hasColors = c.colors;
        mesh.hasTexCoords = c.uvs;
        ASSERT_EQ(d3dx::MeshFvf(mesh), c.fvf);
        ASSERT_EQ(d3dx::FvfStride(c.fvf), c.stride);
        std::vector<unsigned char> out(c.stride);
        d3dx::PackVertices(mesh, c.fvf, out.data());
        std::vector<float> f(c.stride / 4);
        std::memcpy(f.data(), out.data(), c.stride);
        // Only x and z are checked; the next floats are compared per case.
        EXPECT_EQ(f[0], 1.0f);
        EXPECT_EQ(f[2], 3.0f);
        for (std::size_t i = 0; i < c.floatsAfterPosition.size(); ++i) EXPECT_EQ(f[3 + i], c.floatsAfterPosition[i]);
        if (c.colors) {
            std::uint32_t color;
            // The colour sits at byte 24, after position and normal, which puts the UV pair at
            // floats 7 and 8.
            std::memcpy(&color, out.data() + 24, 4);
            EXPECT_EQ(color, 0x11223344u);
            EXPECT_EQ(f[7], 7.0f);
            EXPECT_EQ(f[8], 8.0f);
        }
    }
}

}  // namespace
