#include "platform/formats/xfile_reader.h"
#include "platform/formats/xfile_tree.h"
#include "platform/formats/file_bytes.h"
#include "support/test_data.h"

#include <assimp/cimport.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

bool Read(const std::vector<std::uint8_t>& bytes, xfile::Mesh& mesh, std::string& error) {
    return xfile::ReadXFile(bytes.data(), bytes.size(), mesh, error);
}

xfile::Mesh MustRead(const std::string& text) {
    xfile::Mesh mesh;
    std::string error;
    const auto bytes = Bytes(text);
    EXPECT_TRUE(Read(bytes, mesh, error)) << error;
    return mesh;
}

std::string Testdata(const std::string& name) { return testing_support::TestDataPath(name); }

// ---- The third-party files ----

struct FileCase {
    const char* path;
    std::size_t triangles;   // checked against assimp where it reads the file
    std::size_t subsets;
    std::size_t minVertices;  // the file's own vertex count; splits only add
    bool normals, texCoords;
    float firstVertex[3];     // first vertex after the frame transforms
    std::vector<const char*> textures;  // per subset, "" when the material names none
};

const std::vector<FileCase>& FileCases() {
    static const std::vector<FileCase> cases = {
        {"x/test_cube_text.x", 12, 1, 24, true, true, {-1, 1, -1}, {nullptr}},
        {"x/test_cube_binary.x", 12, 1, 24, true, true, {-1, 1, -1}, {nullptr}},
        {"x/test_cube_compressed.x", 12, 1, 24, true, true, {-1, 1, -1}, {nullptr}},
        {"x/test.x", 12, 1, 24, true, true, {-0.820374f, -0.68044f, -0.820374f}, {".\\\\test.png"}},
        {"x/kwxport_test_cubewithvcolors.x", 12, 3, 24, true, true, {-0.492126f, -0.492126f, -0.492126f},
         {"C:\\\\code\\\\sourceforge\\\\kwxport\\\\trunkMerged\\\\test\\\\data\\\\bottom.tga",
          "C:\\\\code\\\\sourceforge\\\\kwxport\\\\trunkMerged\\\\test\\\\data\\\\top.tga",
          "C:\\\\code\\\\sourceforge\\\\kwxport\\\\trunkMerged\\\\test\\\\data\\\\updown.tga"}},
        {"x/BCN_Epileptic.X", 5126, 3, 0, true, true, {-0.256081f, -0.133832f, 0.391876f}, {nullptr, nullptr, nullptr}},
        {"x/Testwuson.X", 3732, 1, 0, true, true, {0, 0.2783f, 0.498178f}, {nullptr}},
        {"x/anim_test.x", 840, 1, 0, true, true, {0.951057f, -5, 0.309017f}, {""}},
        {"x/fromtruespace_bin32.x", 6656, 1, 0, true, true, {-7.3317f, 0.883369f, 1.58846f}, {nullptr}},
        {"x/malformed_skinweights_oob.x", 12, 1, 24, true, true, {-1, 1, -1}, {nullptr}},
        {"sdk/cell.x", 12, 3, 24, true, true, {-4, -3, 6}, {"cellfloor.jpg", "cellwall.jpg", "cellceiling.jpg"}},
        {"sdk/tiger.x", 602, 1, 303, false, true, {0, -0.061426f, 0.938846f}, {"tiger.bmp"}},
        {"sdk/room.x", 24, 3, 0, true, true, {-6, -3, -6}, {"misc\\\\ground2.bmp", "misc\\\\env2.bmp", "misc\\\\seafloor.bmp"}},
        {"sdk/spotlight.x", 64, 1, 0, true, true, {0, 0, -0.5f}, {"spotlight.bmp"}},
        {"sdk/ring.x", 2048, 1, 1024, true, true, {5.2f, 0, 0}, {nullptr}},
        {"sdk/teapot.x", 2256, 1, 0, true, false, {0.678873f, 0.330678f, 0}, {nullptr}},
        {"sdk/ball.x", 224, 1, 0, true, true, {0, 0.4f, 0}, {"ball.dds"}},
        {"sdk/Dwarf.x", 5270, 9, 0, true, true, {0.025441f, 1.48273f, 0.275737f},
         {"Weapons.dds", "Pack.dds", "Body.dds", "Body.dds", "Body.dds", "Body.dds", "Armor.dds", "Headgear.dds", "DwarfHead.dds"}},
        {"sdk/rock.x", 445, 2, 0, true, true, {0.311528f, 1.16523f, -0.769584f}, {"Rock01.jpg", nullptr}},
        // Its texture coordinates come from an FVFData object.
        {"sdk/skybox01.x", 12, 1, 24, false, true, {-100, -100, -100}, {"skybox02.dds"}},
    };
    return cases;
}

// Triangles assimp finds without post-processing: each polygon of n corners
// fans into n - 2. Zero when assimp cannot read the file.
std::size_t AssimpTriangles(const std::string& path) {
    const aiScene* scene = aiImportFile(path.c_str(), 0);
    if (!scene) return 0;
    std::size_t triangles = 0;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m)
        for (unsigned f = 0; f < scene->mMeshes[m]->mNumFaces; ++f) {
            const unsigned n = scene->mMeshes[m]->mFaces[f].mNumIndices;
            if (n >= 3) triangles += n - 2;
        }
    aiReleaseImport(scene);
    return triangles;
}

TEST(XFileRealFiles, MeshesSubsetsMaterialsAndPositions) {
    for (const FileCase& c : FileCases()) {
        SCOPED_TRACE(c.path);
        std::vector<std::uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(formats::ReadFileBytes(Testdata(c.path), bytes, error)) << error;
        xfile::Mesh mesh;
        ASSERT_TRUE(Read(bytes, mesh, error)) << error;
        EXPECT_EQ(mesh.indices.size(), c.triangles * 3);
        EXPECT_EQ(mesh.attributes.size(), c.triangles);
        EXPECT_GE(mesh.vertices.size(), c.minVertices);
        EXPECT_EQ(mesh.hasNormals, c.normals);
        EXPECT_EQ(mesh.hasTexCoords, c.texCoords);
        for (std::uint32_t index : mesh.indices) ASSERT_LT(index, mesh.vertices.size());
        ASSERT_EQ(mesh.materials.size(), c.subsets);
        for (std::size_t s = 0; s < c.subsets; ++s) {
            SCOPED_TRACE("subset " + std::to_string(s));
            const char* expected = c.textures[s];
            EXPECT_EQ(mesh.materials[s].hasTexture, expected != nullptr);
            if (expected) {
                EXPECT_EQ(mesh.materials[s].textureFilename, expected);
            }
        }
        // Every subset is used by some triangle, and only subsets that exist are.
        std::vector<bool> used(c.subsets, false);
        for (std::uint32_t a : mesh.attributes) {
            ASSERT_LT(a, c.subsets);
            used[a] = true;
        }
        for (std::uint32_t s = 0; s < c.subsets; ++s) EXPECT_TRUE(used[s]) << "subset " << s << " unused";
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(mesh.vertices[0].position[axis], c.firstVertex[axis], 1e-5f);
    }
}

TEST(XFileRealFiles, TriangleCountsAgreeWithAssimp) {
    for (const FileCase& c : FileCases()) {
        SCOPED_TRACE(c.path);
        // assimp 5.2 writes out of bounds on this one (the reason it is not our reader).
        if (std::string(c.path).find("malformed") != std::string::npos) continue;
        const std::size_t oracle = AssimpTriangles(Testdata(c.path));
        if (oracle == 0) continue;  // assimp rejects some files Direct3D reads
        EXPECT_EQ(c.triangles, oracle);
    }
}

TEST(XFileRealFiles, MaterialValuesOfCell) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(formats::ReadFileBytes(Testdata("sdk/cell.x"), bytes, error));
    xfile::Mesh mesh;
    ASSERT_TRUE(Read(bytes, mesh, error)) << error;
    // cell.x: the floor material is faceColor 0.6;0.6;1.0;1.0 with power 0.
    EXPECT_FLOAT_EQ(mesh.materials[0].diffuse[0], 0.6f);
    EXPECT_FLOAT_EQ(mesh.materials[0].diffuse[2], 1.0f);
    EXPECT_FLOAT_EQ(mesh.materials[0].diffuse[3], 1.0f);
}

// ---- Small files, one per template the reader gives meaning to ----

const char* kQuad = R"(xof 0303txt 0032
// a unit quad, one polygon of four corners
Mesh quad {
 4;
 0.0; 0.0; 0.0;,
 1.0; 0.0; 0.0;,
 1.0; 1.0; 0.0;,
 0.0; 1.0; 0.0;;
 1;
 4; 0, 1, 2, 3;;
}
)";

TEST(XFileTemplates, PolygonIsFannedFromItsFirstCorner) {
    const xfile::Mesh mesh = MustRead(kQuad);
    ASSERT_EQ(mesh.vertices.size(), 4u);
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    ASSERT_EQ(mesh.materials.size(), 1u);  // no material list: one default material
    EXPECT_FALSE(mesh.materials[0].hasTexture);
    EXPECT_EQ(mesh.attributes, (std::vector<std::uint32_t>{0, 0}));
    EXPECT_FALSE(mesh.hasNormals);
    EXPECT_FLOAT_EQ(mesh.vertices[2].position[0], 1.0f);
    EXPECT_FLOAT_EQ(mesh.vertices[2].position[1], 1.0f);
}

// Two triangles share vertices 0 and 2; the second face gives vertex 0 another normal.
const char* kSplit = R"(xof 0303txt 0032
Mesh split {
 4;
 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;;
 2;
 3;0,1,2;,
 3;0,2,3;;
 MeshNormals {
  2;
  0;0;-1;,
  0;1;0;;
  2;
  3;0,0,0;,
  3;1,0,0;;
 }
 MeshTextureCoords {
  4;
  0;1;, 1;1;, 1;0;, 0;0;;
 }
 MeshVertexColors {
  2;
  0;1.0;0.0;0.0;1.0;,
  3;0.0;0.0;1.0;0.5;;
 }
}
)";

TEST(XFileTemplates, FaceWithItsOwnNormalIndexSplitsTheVertex) {
    const xfile::Mesh mesh = MustRead(kSplit);
    // Vertex 0 is used with normal 0 by face 0 and normal 1 by face 1: one copy at the end.
    ASSERT_EQ(mesh.vertices.size(), 5u);
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 4, 2, 3}));
    struct Row {
        std::uint32_t vertex;
        float position[3], normal[3], uv[2];
        std::uint32_t color;
    };
    const Row rows[] = {
        {0, {0, 0, 0}, {0, 0, -1}, {0, 1}, 0xFFFF0000u},
        {2, {1, 1, 0}, {0, 0, -1}, {1, 0}, 0xFFFFFFFFu},
        {3, {0, 1, 0}, {0, 0, -1}, {0, 0}, 0x800000FFu},
        {4, {0, 0, 0}, {0, 1, 0}, {0, 1}, 0xFFFF0000u},  // the copy of vertex 0
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("vertex " + std::to_string(row.vertex));
        const xfile::Vertex& v = mesh.vertices[row.vertex];
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(v.position[i], row.position[i]);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(v.normal[i], row.normal[i]);
        for (int i = 0; i < 2; ++i) EXPECT_FLOAT_EQ(v.uv[i], row.uv[i]);
        EXPECT_EQ(v.color, row.color);
    }
    EXPECT_TRUE(mesh.hasNormals && mesh.hasTexCoords && mesh.hasColors);
}

const char* kMaterials = R"(xof 0303txt 0032
template Unused {
 <11111111-2222-3333-4444-555555555555>
 DWORD value;
 [...]
}
Material Shared {
 0.1;0.2;0.3;0.4;;
 5.0;
 0.5;0.6;0.7;;
 0.8;0.9;1.0;;
 TextureFilename { "textures\\wall.bmp"; }
}
Unknown {
 1; 2; 3;
 Nested { "text"; }
}
Mesh m {
 5;
 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;, 2;2;2;;
 3;
 3;0,1,2;,
 3;0,2,3;,
 3;1,2,4;;
 MeshMaterialList {
  2;
  2;
  1,
  0;;
  Material Inline {
   1;1;1;1;;
   0;
   0;0;0;;
   0;0;0;;
  }
  { Shared }
 }
 XSkinMeshHeader { 1; 1; 1; }
 SkinWeights { "bone"; 1; 99; 1.0; 1;0;0;0;0;1;0;0;0;0;1;0;0;0;0;1;; }
}
)";

TEST(XFileTemplates, MaterialListInlineAndByReference) {
    const xfile::Mesh mesh = MustRead(kMaterials);
    ASSERT_EQ(mesh.materials.size(), 2u);
    // Fewer face indexes than faces: the last one holds for the remaining face.
    EXPECT_EQ(mesh.attributes, (std::vector<std::uint32_t>{1, 0, 0}));
    const xfile::Material& inline0 = mesh.materials[0];
    EXPECT_FALSE(inline0.hasTexture);
    EXPECT_FLOAT_EQ(inline0.diffuse[0], 1.0f);
    const xfile::Material& shared = mesh.materials[1];
    const float diffuse[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(shared.diffuse[i], diffuse[i]);
    EXPECT_FLOAT_EQ(shared.power, 5.0f);
    EXPECT_FLOAT_EQ(shared.specular[2], 0.7f);
    EXPECT_FLOAT_EQ(shared.emissive[0], 0.8f);
    ASSERT_TRUE(shared.hasTexture);
    // The name keeps its bytes: a doubled backslash stays doubled.
    EXPECT_EQ(shared.textureFilename, "textures\\\\wall.bmp");
}

const char* kFrames = R"(xof 0303txt 0032
Mesh Tri {
 3;
 0;0;0;, 1;0;0;, 0;1;0;;
 1;
 3;0,1,2;;
 MeshNormals { 1; 1;0;0;; 1; 3;0,0,0;; }
}
Frame Outer {
 FrameTransformMatrix {
  1,0,0,0, 0,1,0,0, 0,0,1,0, 10,20,30,1;;
 }
 Frame Inner {
  FrameTransformMatrix {
   2,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;;
  }
  { Tri }
 }
}
)";

TEST(XFileTemplates, TextNumbersAndNames) {
    const xfile::Mesh mesh = MustRead(R"(xof 0303txt 0032
Frame 3ds_Root { Mesh 01_Box { 3; 1e0;0;-1e300;, 0;-.5;0;, 0;0;1.#QNAN0;; 1; 3;0,1,2;; } }
)");
    ASSERT_EQ(mesh.vertices.size(), 3u);
    EXPECT_EQ(mesh.vertices[0].position[0], 1.0f);
    EXPECT_EQ(mesh.vertices[0].position[2], -std::numeric_limits<float>::max());  // held at the float range
    EXPECT_EQ(mesh.vertices[1].position[1], -0.5f);
    EXPECT_EQ(mesh.vertices[2].position[2], 1.0f);  // "1.#QNAN0" reads as the C runtime reads it
}

// Each text number as the first coordinate of a one-triangle mesh. Plain
// decimals take a fast path of their own; it must give the very float that
// the general path (from_chars, then held at the float range) gives.
TEST(XFileTemplates, TextNumbersReadAsTheirNearestFloat) {
    const float kMax = std::numeric_limits<float>::max();
    auto viaFromChars = [](const char* text) {
        double d = 0;
        std::from_chars(text, text + std::strlen(text), d);
        return static_cast<float>(d);
    };
    struct Case {
        const char* text;
        float expected;
    };
    const Case cases[] = {
        {"0.1", viaFromChars("0.1")},
        {"-0.707107", viaFromChars("-0.707107")},
        {"3.14159265358979", viaFromChars("3.14159265358979")},
        {"123456789012345", viaFromChars("123456789012345")},
        {"1234567890123456789", viaFromChars("1234567890123456789")},  // past the fast path's digits
        {"0.000000000000001", viaFromChars("0.000000000000001")},
        {"0.0000000000000001", viaFromChars("0.0000000000000001")},   // past its fraction digits
        {"00000000000000000001.5", 1.5f},
        {"1.", 1.0f},
        {"-.5", -0.5f},
        {"16777217", 16777216.0f},
        {"2.5e-3", viaFromChars("2.5e-3")},
        // Beyond the double range: held at the float range's ends, or zero.
        {"1e400", kMax},
        {"-1e400", -kMax},
        {"123456789e999", kMax},
        {"1e-330", 0.0f},
        {"-1e-330", 0.0f},
        {"0.000001e-320", 0.0f},
        {"1e39", kMax},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const xfile::Mesh mesh = MustRead(std::string("xof 0303txt 0032\nMesh { 3; ") + c.text +
                                          ";0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }\n");
        ASSERT_EQ(mesh.vertices.size(), 3u);
        EXPECT_EQ(mesh.vertices[0].position[0], c.expected);
        EXPECT_EQ(mesh.vertices[1].position[0], 1.0f);
    }
}

TEST(XFileTemplates, FrameTransformsApplyParentAfterChild) {
    const xfile::Mesh mesh = MustRead(kFrames);
    // The top-level mesh itself (no transform), then its reference inside the frames.
    ASSERT_EQ(mesh.vertices.size(), 6u);
    ASSERT_EQ(mesh.materials.size(), 2u);
    EXPECT_EQ(mesh.attributes, (std::vector<std::uint32_t>{0, 1}));
    struct Row {
        std::size_t vertex;
        float position[3];
    };
    const Row rows[] = {
        {1, {1, 0, 0}},     // untransformed
        {3, {10, 20, 30}},  // origin: only the outer translation
        {4, {12, 20, 30}},  // x scaled by 2 first, then moved
        {5, {10, 21, 30}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("vertex " + std::to_string(row.vertex));
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(mesh.vertices[row.vertex].position[i], row.position[i]);
    }
    // A normal along the scaled axis keeps its direction and length.
    EXPECT_FLOAT_EQ(mesh.vertices[4].normal[0], 1.0f);
    EXPECT_FLOAT_EQ(mesh.vertices[4].normal[1], 0.0f);
}

TEST(XFileTemplates, NormalsUseTheInverseTranspose) {
    // A shear turns a surface's normal differently from its positions.
    const xfile::Mesh mesh = MustRead(R"(xof 0303txt 0032
Frame F {
 FrameTransformMatrix { 1,0,0,0, 1,1,0,0, 0,0,1,0, 0,0,0,1;; }
 Mesh {
  3; 0;0;0;, 0;1;0;, 0;0;1;;
  1; 3;0,1,2;;
  MeshNormals { 1; 1;0;0;; 1; 3;0,0,0;; }
 }
}
)");
    // Row vectors: x' = x + y. The plane x = 0 becomes x = y, whose unit
    // normal is (1, -1, 0) / sqrt(2); the positions' matrix would give (1, 0, 0).
    EXPECT_FLOAT_EQ(mesh.vertices[1].position[0], 1.0f);
    EXPECT_FLOAT_EQ(mesh.vertices[1].position[1], 1.0f);
    const float s = 1.0f / std::sqrt(2.0f);
    EXPECT_NEAR(mesh.vertices[0].normal[0], s, 1e-6f);
    EXPECT_NEAR(mesh.vertices[0].normal[1], -s, 1e-6f);
    EXPECT_NEAR(mesh.vertices[0].normal[2], 0.0f, 1e-6f);

    // A quarter turn about z at three times the size: normals turn and keep
    // their own length (0.5 here), whatever the scale.
    const xfile::Mesh turned = MustRead(R"(xof 0303txt 0032
Frame F {
 FrameTransformMatrix { 0,3,0,0, -3,0,0,0, 0,0,3,0, 0,0,0,1;; }
 Mesh {
  3; 0;0;0;, 1;0;0;, 0;1;0;;
  1; 3;0,1,2;;
  MeshNormals { 2; 0.5;0;0;, 0;0;0.5;; 1; 3;0,0,1;; }
 }
}
)");
    ASSERT_EQ(turned.vertices.size(), 3u);
    EXPECT_FLOAT_EQ(turned.vertices[1].position[1], 3.0f);
    EXPECT_NEAR(turned.vertices[0].normal[0], 0.0f, 1e-7f);
    EXPECT_FLOAT_EQ(turned.vertices[0].normal[1], 0.5f);
    EXPECT_FLOAT_EQ(turned.vertices[2].normal[2], 0.5f);
}

TEST(XFileTemplates, PackedVertexDataStandsInForMissingObjects) {
    // 1.0f = 1065353216, 0.5f = 1056964608, 0.25f = 1048576000, -1.0f = 3212836864.
    struct Case {
        const char* name;
        std::string packed;
        bool normals, uvs, colors;
    };
    const Case cases[] = {
        {"FVFData: normal, diffuse, one 2D set",
         "FVFData { 336; 18; 0,0,3212836864, 4278190335, 1056964608,1048576000,"
         " 0,1065353216,0, 4278190335, 1065353216,0, 1065353216,0,0, 4278190335, 0,1065353216; }",
         true, true, true},
        {"FVFData: a 3D set, of which u and v are used",
         "FVFData { 65792; 9; 1056964608,1048576000,1065353216, 1065353216,0,0, 0,1065353216,0; }",
         false, true, false},
        {"DeclData: normal, tangent (passed over), texcoord 0",
         "DeclData { 3; 2;0;3;0;, 2;0;6;0;, 1;0;5;0;; 24;"
         " 0,0,3212836864, 1,2,3, 1056964608,1048576000,"
         " 0,1065353216,0, 1,2,3, 1065353216,0,"
         " 1065353216,0,0, 1,2,3, 0,1065353216; }",
         true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const xfile::Mesh mesh = MustRead("xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; " +
                                          c.packed + " }\n");
        ASSERT_EQ(mesh.vertices.size(), 3u);
        EXPECT_EQ(mesh.hasNormals, c.normals);
        EXPECT_EQ(mesh.hasTexCoords, c.uvs);
        EXPECT_EQ(mesh.hasColors, c.colors);
        if (c.normals) {
            EXPECT_EQ(mesh.vertices[0].normal[2], -1.0f);
            EXPECT_EQ(mesh.vertices[1].normal[1], 1.0f);
        }
        if (c.uvs) {
            EXPECT_EQ(mesh.vertices[0].uv[0], 0.5f);
            EXPECT_EQ(mesh.vertices[0].uv[1], 0.25f);
            EXPECT_EQ(mesh.vertices[1].uv[0], 1.0f);
        }
        if (c.colors) {
            EXPECT_EQ(mesh.vertices[2].color, 4278190335u);
        }
    }
    // MeshTextureCoords, when there, wins over the packed copy.
    const xfile::Mesh both = MustRead(
        "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; MeshTextureCoords { 3; 9;9;, 9;9;, 9;9;; }"
        " FVFData { 256; 6; 0,0, 0,0, 0,0; } }\n");
    EXPECT_EQ(both.vertices[0].uv[0], 9.0f);
}

// ---- Binary and compressed encodings ----

struct BinaryWriter {
    std::vector<std::uint8_t> bytes;
    bool doubles;
    explicit BinaryWriter(bool wide) : doubles(wide) {
        const std::string header = wide ? "xof 0302bin 0064" : "xof 0303bin 0032";
        bytes.assign(header.begin(), header.end());
    }
    void Word(std::uint16_t v) { Raw(&v, 2); }
    void Dword(std::uint32_t v) { Raw(&v, 4); }
    void Raw(const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    void Name(const std::string& s) { Word(1); Dword(std::uint32_t(s.size())); Raw(s.data(), s.size()); }
    void String(const std::string& s) { Word(2); Dword(std::uint32_t(s.size())); Raw(s.data(), s.size()); Word(0x14); }
    void Ints(std::vector<std::uint32_t> v) { Word(6); Dword(std::uint32_t(v.size())); for (auto x : v) Dword(x); }
    void Floats(std::vector<double> v) {
        Word(7);
        Dword(std::uint32_t(v.size()));
        for (double x : v) {
            if (doubles) Raw(&x, 8);
            else { const float f = float(x); Raw(&f, 4); }
        }
    }
    void Open() { Word(0x0a); }
    void Close() { Word(0x0b); }
};

std::vector<std::uint8_t> BinaryTriangle(bool doubles) {
    BinaryWriter w(doubles);
    // A template, as binary writers emit them, to be skipped.
    w.Word(0x1f); w.Name("Thing"); w.Open(); w.Word(5); for (int i = 0; i < 16; ++i) w.Raw("\x11", 1);
    w.Word(0x29); w.Name("value"); w.Word(0x14); w.Close();
    w.Name("Material"); w.Name("Red"); w.Open();
    w.Floats({1, 0, 0, 1, 8, 0, 0, 0, 0, 0, 0});
    w.Name("TextureFilename"); w.Open(); w.String("red.bmp"); w.Close();
    w.Close();
    w.Name("Mesh"); w.Open();
    w.Ints({3});
    w.Floats({0, 0, 0, 0.1, 0, 0, 0, 0.25, 0});
    w.Ints({1, 3, 0, 1, 2});
    w.Name("MeshMaterialList"); w.Open(); w.Ints({1, 1, 0}); w.Open(); w.Name("Red"); w.Close(); w.Close();
    w.Close();
    return w.bytes;
}

TEST(XFileEncodings, BinaryWith32And64BitFloats) {
    for (bool doubles : {false, true}) {
        SCOPED_TRACE(doubles ? "0064" : "0032");
        xfile::Mesh mesh;
        std::string error;
        ASSERT_TRUE(Read(BinaryTriangle(doubles), mesh, error)) << error;
        ASSERT_EQ(mesh.vertices.size(), 3u);
        EXPECT_EQ(mesh.vertices[1].position[0], 0.1f);
        EXPECT_EQ(mesh.vertices[2].position[1], 0.25f);
        ASSERT_EQ(mesh.materials.size(), 1u);
        EXPECT_EQ(mesh.materials[0].textureFilename, "red.bmp");
        EXPECT_FLOAT_EQ(mesh.materials[0].power, 8.0f);
    }
}

// MSZIP as the .x writers make it: each block its own raw deflate stream,
// primed with the previous output as its dictionary. With `finalBlocks` false
// each block ends in a sync flush instead of a final deflate block, which
// zlib reads and libdeflate refuses (the reader then falls back to zlib).
std::vector<std::uint8_t> Compress(const std::string& plain, bool binary, std::size_t blockSize,
                                   bool finalBlocks = true) {
    std::vector<std::uint8_t> out;
    const std::string header = binary ? "xof 0303bzip0032" : "xof 0303tzip0032";
    out.assign(header.begin(), header.end());
    const std::uint32_t total = std::uint32_t(plain.size() + 16);
    out.insert(out.end(), reinterpret_cast<const std::uint8_t*>(&total),
               reinterpret_cast<const std::uint8_t*>(&total) + 4);
    for (std::size_t pos = 0; pos < plain.size(); pos += blockSize) {
        const std::size_t n = std::min(blockSize, plain.size() - pos);
        z_stream s{};
        deflateInit2(&s, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        if (pos > 0) {
            const std::size_t dict = std::min<std::size_t>(pos, 32768);
            deflateSetDictionary(&s, reinterpret_cast<const Bytef*>(plain.data() + pos - dict), uInt(dict));
        }
        std::vector<std::uint8_t> packed(deflateBound(&s, uLong(n)));
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data() + pos));
        s.avail_in = uInt(n);
        s.next_out = packed.data();
        s.avail_out = uInt(packed.size());
        EXPECT_EQ(deflate(&s, finalBlocks ? Z_FINISH : Z_SYNC_FLUSH), finalBlocks ? Z_STREAM_END : Z_OK);
        packed.resize(packed.size() - s.avail_out);
        deflateEnd(&s);
        const std::uint16_t sizes[2] = {std::uint16_t(n), std::uint16_t(packed.size() + 2)};
        out.insert(out.end(), reinterpret_cast<const std::uint8_t*>(sizes),
                   reinterpret_cast<const std::uint8_t*>(sizes) + 4);
        out.push_back('C');
        out.push_back('K');
        out.insert(out.end(), packed.begin(), packed.end());
    }
    return out;
}

// A text file long enough for several blocks, with a last face that repeats
// the first so later blocks refer back across the block boundary.
std::string LongText() {
    std::string text = "xof 0303txt 0032\nMesh long {\n 3000;\n";
    for (int i = 0; i < 3000; ++i) text += " " + std::to_string(i) + ".5;0.25;-" + std::to_string(i) + ";,\n";
    text.back() = '\n';
    text[text.size() - 3] = ';';
    text += " 1000;\n";
    for (int i = 0; i < 1000; ++i) text += " 3;" + std::to_string(i) + "," + std::to_string(i + 1) + "," + std::to_string(i + 2) + ";,\n";
    text[text.size() - 2] = ';';
    text += "}\n";
    return text;
}

TEST(XFileEncodings, CompressedTextAndBinaryMatchTheirPlainForm) {
    const std::string text = LongText();
    xfile::Mesh plain = MustRead(text);
    ASSERT_EQ(plain.vertices.size(), 3000u);
    const auto binaryPlain = BinaryTriangle(false);
    const std::string binaryBody(binaryPlain.begin() + 16, binaryPlain.end());
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        std::size_t vertices;
        float lastX;
    };
    const Case cases[] = {
        {"text, 32 KiB blocks", Compress(text.substr(16), false, 32768), 3000, 2999.5f},
        {"text, small blocks", Compress(text.substr(16), false, 1000), 3000, 2999.5f},
        {"binary", Compress(binaryBody, true, 32768), 3, 0.0f},
        {"text, blocks without a final deflate block", Compress(text.substr(16), false, 32768, false), 3000, 2999.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xfile::Mesh mesh;
        std::string error;
        ASSERT_TRUE(Read(c.file, mesh, error)) << error;
        ASSERT_EQ(mesh.vertices.size(), c.vertices);
        EXPECT_EQ(mesh.vertices.back().position[0], c.lastX);
    }
    EXPECT_GT(text.size(), 2u * 32768u);  // three blocks at the 32 KiB size
}

// ---- Files that must fail, each with a reason and a place ----

TEST(XFileErrors, MalformedFilesFailWithAReason) {
    const std::string cube = [] {
        const auto b = testing_support::TestDataBytes("x/test_cube_text.x");
        return std::string(b.begin(), b.end());
    }();
    const auto binary = BinaryTriangle(false);
    const auto compressed = Compress(LongText().substr(16), false, 32768);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        const char* reasonContains;
    };
    std::vector<Case> cases = {
        {"empty", {}, "too short"},
        {"not .x", Bytes("hello, this is not a mesh file at all"), "xof"},
        {"unknown format", Bytes("xof 0303abc 0032\n"), "unknown format"},
        {"bad float size", Bytes("xof 0303txt 0016\n"), "float size"},
        {"no mesh", Bytes("xof 0303txt 0032\nHeader { 1; 0; 1; }\n"), "no mesh"},
        {"truncated text", Bytes(cube.substr(0, cube.size() / 2)), "ends inside"},
        {"truncated in a number list", Bytes(std::string(kQuad).substr(0, 80)), "ends inside"},
        {"vertex count far beyond the file", Bytes("xof 0303txt 0032\nMesh { 4000000000; 1;2;3;; 0;; }\n"), "count larger"},
        {"face count far beyond the file", Bytes("xof 0303txt 0032\nMesh { 1; 1;2;3;; 3000000000; 3;0,0,0;; }\n"), "count larger"},
        {"corner count far beyond the file", Bytes("xof 0303txt 0032\nMesh { 1; 1;2;3;; 1; 4294967295;0,0,0;; }\n"), "count larger"},
        {"negative count", Bytes("xof 0303txt 0032\nMesh { -3; 1;2;3;; 0;; }\n"), "bad count"},
        {"vertex index out of range", Bytes("xof 0303txt 0032\nMesh { 3; 0;0;0;,1;0;0;,0;1;0;; 1; 3;0,1,7;; }\n"), "out of range"},
        {"normal index out of range", Bytes("xof 0303txt 0032\nMesh { 3; 0;0;0;,1;0;0;,0;1;0;; 1; 3;0,1,2;; MeshNormals { 1; 0;0;1;; 1; 3;0,0,5;; } }\n"), "out of range"},
        {"face material out of range", Bytes("xof 0303txt 0032\nMesh { 3; 0;0;0;,1;0;0;,0;1;0;; 1; 3;0,1,2;; MeshMaterialList { 1; 1; 4;; Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } } }\n"), "out of range"},
        {"unknown material reference", Bytes("xof 0303txt 0032\nMesh { 3; 0;0;0;,1;0;0;,0;1;0;; 1; 3;0,1,2;; MeshMaterialList { 1; 1; 0;; { Nowhere } } }\n"), "unknown material"},
        {"unclosed string", Bytes("xof 0303txt 0032\nMaterial { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { \"abc; } }\n"), "closing quote"},
        {"malformed number", Bytes("xof 0303txt 0032\nMesh { 3x; }\n"), "expected '{' after 3x"},
        {"packed data count beyond the file", Bytes("xof 0303txt 0032\nMesh { 3; 0;0;0;,1;0;0;,0;1;0;; 1; 3;0,1,2;; FVFData { 256; 3000000000; 1,2; } }\n"), "count larger"},
        {"declaration count beyond the file", Bytes("xof 0303txt 0032\nMesh { 3; 0;0;0;,1;0;0;,0;1;0;; 1; 3;0,1,2;; DeclData { 4000000000; 1;0;5;0;; 0; } }\n"), "count larger"},
        {"nested too deep", Bytes("xof 0303txt 0032\n" + [] { std::string s; for (int i = 0; i < 300; ++i) s += "A{"; return s; }()), "too deep"},
        {"frame cycle", Bytes("xof 0303txt 0032\nFrame Loop { { Loop } }\n"), "too deep"},
        {"truncated binary", std::vector<std::uint8_t>(binary.begin(), binary.end() - 9), "offset 0x"},
        {"binary list count beyond the file",
         [&] { BinaryWriter w(false); w.Name("Mesh"); w.Open(); w.Word(6); w.Dword(0x40000000u); w.Dword(3); return w.bytes; }(),
         "count larger"},
        {"unknown binary token", [&] { BinaryWriter w(false); w.Word(0x99); return w.bytes; }(), "unknown binary token"},
        {"compressed, truncated", std::vector<std::uint8_t>(compressed.begin(), compressed.begin() + compressed.size() / 2), "compressed"},
        {"compressed, corrupt", [&] { auto c = compressed; for (std::size_t i = 40; i < 80; ++i) c[i] ^= 0x5a; return c; }(), "compressed"},
        {"compressed, size beyond limit", [&] { auto c = compressed; c[19] = 0x7f; return c; }(), "compressed"},
        {"compressed, no CK", [&] { auto c = compressed; c[24] = 'X'; return c; }(), "CK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xfile::Mesh mesh;
        std::string error;
        EXPECT_FALSE(Read(c.file, mesh, error));
        EXPECT_NE(error.find(c.reasonContains), std::string::npos) << error;
        EXPECT_TRUE(mesh.vertices.empty() && mesh.indices.empty());
    }
}

// Frame n names frame n - 1 twice: the mesh of frame 0 doubles per level.
std::string DoublingFrames(int levels, const std::string& mesh) {
    std::string text = "xof 0303txt 0032\nFrame F0 { " + mesh + " }\n";
    for (int i = 1; i <= levels; ++i)
        text += "Frame F" + std::to_string(i) + " { { F" + std::to_string(i - 1) + " } { F" + std::to_string(i - 1) + " } }\n";
    return text;
}

// A few hundred bytes once took minutes and gigabytes (24 levels: 33.5
// million triangles) or never ended (40 levels); now what references expand
// to is bounded and the file fails with the reason.
TEST(XFileErrors, ReferencesExpandWithinBounds) {
    const std::string triangle = "Mesh M { 3; 0;0;0;,1;0;0;,0;1;0;; 1; 3;0,1,2;; }";
    std::string manyTriangles = "Mesh M { 3; 0;0;0;,1;0;0;,0;1;0;; 4096; ";
    for (int i = 0; i < 4096; ++i) manyTriangles += i + 1 < 4096 ? "3;0,1,2;," : "3;0,1,2;;";
    manyTriangles += " }";
    struct Case {
        const char* name;
        std::string file;
        const char* reason;
    };
    const Case cases[] = {
        {"24 levels", DoublingFrames(24, triangle), "references expand the file past 1048576 frames and meshes"},
        {"40 levels", DoublingFrames(40, triangle), "references expand the file past 1048576 frames and meshes"},
        // 2^13 copies of 4096 triangles: 32 million triangles in 8192 objects.
        {"large mesh named over and over", DoublingFrames(13, manyTriangles), "grows past 16777216 triangles"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.file.size(), 40000u);
        xfile::Mesh mesh;
        std::string error;
        EXPECT_FALSE(Read(Bytes(c.file), mesh, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_TRUE(mesh.vertices.empty() && mesh.indices.empty());
    }
    // Within the bounds references still expand: 2^10 copies of the triangle.
    const xfile::Mesh mesh = MustRead(DoublingFrames(10, triangle));
    EXPECT_EQ(mesh.indices.size() / 3, 2047u);  // every frame built at the top level, and inside the others
}

// One triangle and 64 MB of blanks pack into about a hundred kilobytes:
// refused from the sizes alone instead of unpacked (a file of this kind
// once took 529 MB and 14 s for one triangle).
TEST(XFileErrors, CompressedFileUnpackingFarBeyondItsSizeIsRefused) {
    std::string text = "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }\n";
    const std::string body = text.substr(16) + std::string(std::size_t(64) << 20, ' ');
    const auto bomb = Compress(body, false, 32768);
    EXPECT_LT(bomb.size(), std::size_t(512) << 10);
    xfile::Mesh mesh;
    std::string error;
    EXPECT_FALSE(Read(bomb, mesh, error));
    EXPECT_NE(error.find("claims to unpack to more than 128 times its size"), std::string::npos) << error;
    // The same triangle with a little padding still reads.
    const auto fine = Compress(text.substr(16) + std::string(100000, ' '), false, 32768);
    EXPECT_TRUE(Read(fine, mesh, error)) << error;
}

TEST(XFileErrors, MessagesNameTheLineOrOffset) {
    xfile::Mesh mesh;
    std::string error;
    EXPECT_FALSE(Read(Bytes("xof 0303txt 0032\n\n\nMesh { 1; 1;2;3;; 1; 3;0,0,9;; }\n"), mesh, error));
    EXPECT_EQ(error.rfind("line 4:", 0), 0u) << error;
    BinaryWriter w(false);
    w.Word(0x99);
    EXPECT_FALSE(Read(w.bytes, mesh, error));
    EXPECT_EQ(error.rfind("offset 0x10:", 0), 0u) << error;
}

TEST(XFileErrors, DamagedRealFileNeverCrashes) {
    // Every prefix of a binary and a compressed file fails cleanly or reads a
    // mesh whose indices stay inside it.
    for (const char* name : {"x/test_cube_binary.x", "x/test_cube_compressed.x", "x/test_cube_text.x"}) {
        SCOPED_TRACE(name);
        std::vector<std::uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(formats::ReadFileBytes(Testdata(name), bytes, error));
        for (std::size_t cut = 0; cut < bytes.size(); cut += 7) {
            xfile::Mesh mesh;
            if (xfile::ReadXFile(bytes.data(), cut, mesh, error)) {
                for (std::uint32_t i : mesh.indices) ASSERT_LT(i, mesh.vertices.size());
            } else {
                EXPECT_FALSE(error.empty());
            }
        }
    }
}

}  // namespace

// ---- Hostile files: what a file costs grows with its size, never faster ----

[[maybe_unused]] long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// How far reading `file` raises the peak memory of a fresh process, or -1
// when it does not read to a mesh of `triangles` triangles.
[[maybe_unused]] long PeakGrowthOfReading(const std::vector<std::uint8_t>& file, std::size_t triangles) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        const long before = PeakKilobytes();
        xfile::Mesh mesh;
        std::string error;
        long growth = -1;
        if (Read(file, mesh, error) && mesh.indices.size() == triangles * 3) growth = PeakKilobytes() - before;
        const ssize_t written = write(fds[1], &growth, sizeof growth);
        _exit(written == sizeof growth ? 0 : 1);
    }
    long growth = -1;
    if (child > 0 && read(fds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
    close(fds[0]);
    close(fds[1]);
    if (child > 0) waitpid(child, nullptr, 0);
    return growth;
}

// A mesh of `faces` triangles over 3 vertices whose every number is followed
// by a child object with numbers of its own (kept, as a Material's are):
// each child splits the mesh's list of numbers.
std::string NumbersBetweenChildren(int faces) {
    std::string text = "Mesh {";
    auto number = [&](int n) { text += std::to_string(n) + ";Material{1;}"; };
    number(3);
    for (int v : {0, 0, 0, 1, 0, 0, 0, 1, 0}) number(v);
    number(faces);
    for (int f = 0; f < faces; ++f)
        for (int n : {3, 0, 1, 2}) number(n);
    return text + "}\n";
}

// Numbers split by children: read in one piece each, in their order, at a
// cost that grows with the file. Each split once copied the mesh's numbers
// so far to the end of the store: an MSZIP file of a few hundred bytes took
// 600 MB and 20 s.
TEST(XFileCosts, NumbersSplitByChildrenReadInLinearMemory) {
    struct Case {
        const char* name;
        int faces;
    };
    const Case cases[] = {{"one face", 1}, {"a few", 3}, {"12,000 splits", 3000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = Compress(NumbersBetweenChildren(c.faces), false, 32768);
        if (c.faces == 3000) {
            EXPECT_LT(file.size(), 4096u);
        }
        xfile::Mesh mesh;
        std::string error;
        ASSERT_TRUE(Read(file, mesh, error)) << error;
        ASSERT_EQ(mesh.indices.size(), std::size_t(c.faces) * 3);
        ASSERT_EQ(mesh.vertices.size(), 3u);
        EXPECT_EQ(mesh.vertices[1].position[0], 1.0f);
        EXPECT_EQ(mesh.vertices[2].position[1], 1.0f);
        EXPECT_EQ(mesh.indices.back(), 2u);
#if !defined(__SANITIZE_ADDRESS__)
        const long growth = PeakGrowthOfReading(file, std::size_t(c.faces));
        ASSERT_GE(growth, 0);
        EXPECT_LT(growth, 64 * 1024) << "kilobytes";
#endif
    }
}

// Text and binary lists alike: numbers past a template's last read one are
// dropped as they are read (a transform's 17th on), and what one file keeps
// is bounded: at the bound it reads, one number past it fails with the reason.
TEST(XFileCosts, KeptNumbersAreBounded) {
    const std::string triangle = "Mesh { 3; 0;0;0;,1;0;0;,0;1;0;; 1; 3;0,1,2;; }";
    auto frame = [&](int extra) {
        std::string text = "xof 0303txt 0032\nFrame F { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 5,6,7,1";
        for (int i = 0; i < extra; ++i) text += ",9";
        return text + "; } " + triangle + " }\n";
    };
    for (int extra : {0, 1, 1000000}) {
        SCOPED_TRACE(extra);
        xfile::Tree tree;
        std::string error;
        const auto bytes = Bytes(frame(extra));
        ASSERT_TRUE(xfile::ParseTree(bytes.data(), bytes.size(), tree, error,
                                     [](std::string_view type) { return type == "Mesh" ? xfile::kAllNumbers : std::size_t(16); }))
            << error;
        ASSERT_EQ(tree.nodes[1].type, "FrameTransformMatrix");
        EXPECT_EQ(tree.nodes[1].numbers.size(), 16u);
        EXPECT_EQ(tree.nodes[1].numbers[12], 5.0);
        EXPECT_EQ(tree.numberStore.size(), 16u + 15u);
        const xfile::Mesh mesh = MustRead(frame(extra));
        EXPECT_EQ(mesh.vertices[1].position[0], 6.0f);  // moved by (5, 6, 7)
    }

    // Every object keeps its numbers: 31 in all.
    const auto bytes = Bytes(frame(0));
    struct Case {
        std::size_t bound;
        bool reads;
    };
    for (const Case& c : {Case{31, true}, Case{30, false}, Case{0, false}}) {
        SCOPED_TRACE(c.bound);
        xfile::Tree tree;
        std::string error;
        EXPECT_EQ(xfile::ParseTree(bytes.data(), bytes.size(), tree, error, nullptr, c.bound), c.reads);
        if (!c.reads) {
            EXPECT_NE(error.find("holds more than " + std::to_string(c.bound) + " numbers"), std::string::npos) << error;
        }
    }
    // A binary list longer than what is left of the bound stops at it too.
    const auto binary = BinaryTriangle(false);
    xfile::Tree tree;
    std::string error;
    EXPECT_TRUE(xfile::ParseTree(binary.data(), binary.size(), tree, error)) << error;
    const std::size_t all = tree.numberStore.size();
    EXPECT_TRUE(xfile::ParseTree(binary.data(), binary.size(), tree, error, nullptr, all)) << error;
    EXPECT_FALSE(xfile::ParseTree(binary.data(), binary.size(), tree, error, nullptr, all - 1));
    EXPECT_NE(error.find("numbers"), std::string::npos) << error;
}

// One material named by reference many times: every subset shares the one
// copy of its texture name (each once held a copy of its own).
TEST(XFileCosts, MaterialNamedManyTimesSharesItsTextureName) {
    const std::string name(1 << 20, 't');
    for (int references : {1, 1000}) {
        SCOPED_TRACE(references);
        std::string text = "xof 0303txt 0032\nMaterial Mat { 1;1;1;1;; 8; 0;0;0;; 0;0;0;; TextureFilename { \"" + name +
                           "\"; } }\nMesh { 3; 0;0;0;,1;0;0;,0;1;0;; 1; 3;0,1,2;; MeshMaterialList { " +
                           std::to_string(references) + "; 1; 0;; ";
        for (int i = 0; i < references; ++i) text += "{Mat}";
        text += " } }\n";
        const xfile::Mesh mesh = MustRead(text);
        ASSERT_EQ(mesh.materials.size(), std::size_t(references));
        for (const xfile::Material& m : mesh.materials) {
            EXPECT_TRUE(m.hasTexture);
            EXPECT_EQ(m.textureFilename.size(), name.size());
            EXPECT_EQ(m.textureFilename.Storage(), mesh.materials[0].textureFilename.Storage());
        }
        EXPECT_EQ(mesh.materials.back().textureFilename, name);
    }
}

// One vertex split at every corner: each corner gets a vertex with its own
// normal, and corners that share a normal share the copy, on the short walk
// and past it alike. The walk over a vertex's copies once ran on for every
// corner: 60,000 faces took 25 s.
TEST(XFileCosts, VertexSplitAtEveryCornerStaysLinear) {
    for (int faces : {2, 3, 60000}) {
        SCOPED_TRACE(faces);
        const int normals = faces * 3;
        std::string text = "xof 0303txt 0032\nMesh { 1; 0;0;0;; " + std::to_string(faces) + ";";
        for (int f = 0; f < faces; ++f) text += f + 1 < faces ? "3;0,0,0;," : "3;0,0,0;;";
        text += " MeshNormals { " + std::to_string(normals) + ";";
        for (int n = 0; n < normals; ++n) text += std::to_string(n) + ";0;0;" + (n + 1 < normals ? "," : ";");
        // Each face's corners take normals 3f, 3f+1, 3f+2; the last face
        // repeats those of the face in the middle, whose copies it must find.
        const int repeated = (faces - 1) / 2;
        text += std::to_string(faces) + ";";
        for (int f = 0; f < faces; ++f) {
            const int first = 3 * (f + 1 < faces ? f : repeated);
            text += "3;" + std::to_string(first) + "," + std::to_string(first + 1) + "," + std::to_string(first + 2) + ";" +
                    (f + 1 < faces ? "," : ";");
        }
        text += " } }\n";
        const xfile::Mesh mesh = MustRead(text);
        ASSERT_EQ(mesh.vertices.size(), std::size_t(normals - 3));
        ASSERT_EQ(mesh.indices.size(), std::size_t(normals));
        for (int f = 0; f < faces; ++f)
            for (int k = 0; k < 3; ++k) {
                const int normal = 3 * (f + 1 < faces ? f : repeated) + k;
                const xfile::Vertex& v = mesh.vertices[mesh.indices[std::size_t(f) * 3 + k]];
                ASSERT_EQ(v.normal[0], float(normal)) << "face " << f << " corner " << k;
            }
        EXPECT_EQ(std::vector<std::uint32_t>(mesh.indices.end() - 3, mesh.indices.end()),
                  std::vector<std::uint32_t>(mesh.indices.begin() + 3 * repeated, mesh.indices.begin() + 3 * repeated + 3));
    }
}
