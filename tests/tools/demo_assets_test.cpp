// The bundled demo folder: its generated assets are exactly what demogen
// writes, every one of them reads through the viewer's own readers with the
// sizes the scene relies on, and every name the level and the device setup
// spell (the Windows way) finds its file.
#include "platform/formats/dds_reader.h"
#include "platform/formats/image_decode.h"
#include "platform/formats/xfile_reader.h"
#include "platform/win32/file_path.h"
#include "support/temp_folder.h"

#include <assimp/cimport.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The demo folder in the source tree, from the compile-time VIEWER_SOURCE_DIR.
const fs::path kDemo = fs::path(VIEWER_SOURCE_DIR) / "demo";

// Reads a file whole. A missing file yields an empty vector.
std::vector<std::uint8_t> Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Files under `root`, relative to it with forward slashes, sorted.
std::vector<std::string> FilesUnder(const fs::path& root) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root).generic_string());
    // Sorted so the staleness check can use binary_search.
    std::sort(files.begin(), files.end());
    return files;
}

// The extension is lowercased, so "Wood.JPG" counts as ".jpg". Only these five kinds must come
// from demogen; level texts and effects are committed by hand.
bool IsGeneratedKind(const std::string& relative) {
    std::string ext = fs::path(relative).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".x" || ext == ".bmp" || ext == ".jpg" || ext == ".tga" || ext == ".dds";
}

// Runs a block with the demo folder as the working folder, where the viewer
// resolves every name it reads.
class InDemoFolder {
public:
    // The destructor restores the folder even when an ASSERT leaves the test early, so later tests
    // keep their working folder.
    InDemoFolder() : previous_(fs::current_path()) { fs::current_path(kDemo); }
    ~InDemoFolder() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

// True only when the host path that win32::ResolvePath gives for the name is a regular file; a
// folder does not count.
bool Resolves(const std::string& windowsName) { return fs::is_regular_file(win32::ResolvePath(windowsName.c_str())); }

// Checks in both directions. Every file demogen writes into a fresh folder must be committed with
// identical bytes, and every committed file of a generated kind must still be among those written.
TEST(DemoGenerator, ReproducesTheCommittedAssetsByteForByte) {
    testing_support::TempFolder out;
    // Both paths are quoted, so a space in either survives the shell.
    const std::string command = std::string("\"") + DEMOGEN_PATH + "\" \"" + out.path() + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<std::string> generated = FilesUnder(out.path());
    ASSERT_FALSE(generated.empty());
    for (const std::string& relative : generated) {
        SCOPED_TRACE(relative);
        // ASSERT stops at the first uncommitted file, since comparing bytes against a missing file
        // would only add noise.
        ASSERT_TRUE(fs::exists(kDemo / relative)) << "generated but not committed: run demogen into demo/";
        EXPECT_TRUE(Bytes(fs::path(out.path()) / relative) == Bytes(kDemo / relative))
            << "the committed file differs from what demogen writes: run demogen into demo/";
    }
    // Nothing stale: every committed mesh and picture is one the generator still writes.
    for (const std::string& relative : FilesUnder(kDemo))
        if (IsGeneratedKind(relative)) {
            // Requires generated to be sorted, which FilesUnder guarantees.
            EXPECT_TRUE(std::binary_search(generated.begin(), generated.end(), relative))
                << relative << " is committed but demogen no longer writes it";
        }
}

// Expected facts about one demo mesh, read from its .x file.
struct MeshCase {
    const char* path;
    std::size_t vertices, triangles;
    std::vector<std::string> textures;  // one per material, "" for none
    double height;                      // extent along y
    bool standsOnGround;                // lowest point at y = 0
};

// Counts come from each mesh's grid. Ground is 49×49 = 2401 vertices and 48×48×2 = 4608 triangles.
// Sphere is 33×17−2 = 559 vertices and 1024−64 = 960 triangles. Torus is 49×25 = 1225 vertices and
// 2304 triangles.
TEST(DemoMeshes, ReadWithTheirCountsNormalsWindingAndTextures) {
    const MeshCase cases[] = {
        {"meshes/ground.x", 49 * 49, 48 * 48 * 2, {"ground.jpg"}, 0, true},
        {"meshes/crate.x", 24, 12, {"Wood.JPG", "tiles.dds"}, 16, true},
        {"meshes/column.x", 150, 120, {"marble.jpg", "stones.bmp"}, 40, true},
        {"meshes/glasspane.x", 24, 12, {"glass.dds"}, 24, true},
        {"meshes/wall.x", 24, 12, {"plaster.jpg", "stones.bmp"}, 60, true},
        {"meshes/sphere.x", 33 * 17 - 2, 32 * 16 * 2 - 2 * 32, {"checker.tga"}, 20, false},
        {"meshes/pyramid.x", 16, 6, {"bricks.tga", "stones.bmp"}, 20, true},
        {"meshes/torus.x", 49 * 25, 48 * 24 * 2, {"marble.jpg"}, 7, false},
        {"blank.x", 24, 12, {""}, 10, false},
    };
    // Mesh paths and texture names are relative, and Resolves works from the current folder, so
    // the demo folder must be current for the whole loop.
    InDemoFolder inDemo;
    for (const MeshCase& c : cases) {
        SCOPED_TRACE(c.path);
        const std::vector<std::uint8_t> bytes = Bytes(c.path);
        xfile::Mesh mesh;
        std::string error;
        // A mesh that fails to read stops the test, because every later check indexes into it.
        ASSERT_TRUE(xfile::ReadXFile(bytes.data(), bytes.size(), mesh, error)) << error;
        EXPECT_EQ(mesh.vertices.size(), c.vertices);
        // Three indices per triangle.
        EXPECT_EQ(mesh.indices.size(), c.triangles * 3);
        EXPECT_TRUE(mesh.hasNormals && mesh.hasTexCoords);
        // ASSERT keeps the per-material loops below within mesh.materials.
        ASSERT_EQ(mesh.materials.size(), c.textures.size());
        for (std::size_t m = 0; m < c.textures.size(); ++m) {
            EXPECT_EQ(mesh.materials[m].textureFilename, c.textures[m]);
            // Found the way the object loader looks: under "textures\".
            if (!c.textures[m].empty()) {
                // The object loader prefixes "textures\" in Windows spelling, so the name is
                // checked the same way.
                EXPECT_TRUE(Resolves("textures\\" + c.textures[m])) << c.textures[m];
            }
        }
        // Every material has faces: no subset draws nothing.
        for (std::size_t m = 0; m < c.textures.size(); ++m)
            EXPECT_NE(std::count(mesh.attributes.begin(), mesh.attributes.end(), m), 0) << "material " << m;

        // Sentinels far outside any demo extent, so the first vertex sets both bounds.
        float low = 1e9f, high = -1e9f;
        for (const xfile::Vertex& v : mesh.vertices) {
            low = std::min(low, v.position[1]);
            high = std::max(high, v.position[1]);
            const float n = std::sqrt(v.normal[0] * v.normal[0] + v.normal[1] * v.normal[1] + v.normal[2] * v.normal[2]);
            // Normals must be unit length to within 1e-4; shading scales with their length.
            ASSERT_NEAR(n, 1.0f, 1e-4f);
            ASSERT_TRUE(std::isfinite(v.uv[0]) && std::isfinite(v.uv[1]));
        }
        // The y extent must match the case's height to within 1e-3.
        EXPECT_NEAR(high - low, c.height, 1e-3);
        if (c.standsOnGround) {
            EXPECT_NEAR(low, 0.0f, 1e-4f);
        }
        // Clockwise seen from the side the normals face (Direct3D's front
        // faces in its left-handed space): the plain cross product of the two
        // edges points along the normals.
        for (std::size_t t = 0; t < mesh.indices.size(); t += 3) {
            // Vertices a, b and d are the three corners of triangle t, taken in index order.
            const xfile::Vertex& a = mesh.vertices[mesh.indices[t]];
            const xfile::Vertex& b = mesh.vertices[mesh.indices[t + 1]];
            const xfile::Vertex& d = mesh.vertices[mesh.indices[t + 2]];
            float e1[3], e2[3], n[3];
            for (int k = 0; k < 3; ++k) {
                e1[k] = b.position[k] - a.position[k];
                e2[k] = d.position[k] - a.position[k];
                // The sum of the three vertex normals stands in for the face's outward direction.
                n[k] = a.normal[k] + b.normal[k] + d.normal[k];
            }
            const float cross[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                    e1[0] * e2[1] - e1[1] * e2[0]};
            // A positive dot product means the winding is clockwise when seen from the normals'
            // side. For a = (0,0,0), b = (0,1,0) and d = (1,0,0), the cross product is (0,0,−1),
            // so normals pointing along −z pass.
            ASSERT_GT(cross[0] * n[0] + cross[1] * n[1] + cross[2] * n[2], 0.0f) << "triangle " << t / 3;
        }

        // assimp, reading the same bytes on its own, agrees on the triangles.
        const aiScene* scene = aiImportFileFromMemory(reinterpret_cast<const char*>(bytes.data()),
                                                      unsigned(bytes.size()), aiProcess_Triangulate, "x");
        // The "x" hint tells assimp the format. aiProcess_Triangulate makes every face a triangle,
        // so face counts compare directly with the expected triangles.
        ASSERT_NE(scene, nullptr) << aiGetErrorString();
        std::size_t triangles = 0;
        for (unsigned i = 0; i < scene->mNumMeshes; ++i) triangles += scene->mMeshes[i]->mNumFaces;
        EXPECT_EQ(triangles, c.triangles);
        // The imported scene belongs to assimp and is released once the faces are counted.
        aiReleaseImport(scene);
    }
}

// Expected size and alpha flag for one demo picture; every picture is square.
struct PictureCase {
    const char* path;
    std::uint32_t size;
    bool alpha;
};

// Brightness uses Rec. 601 luma weights on the BGRA bytes (p[0] is blue). The spread is the
// standard deviation, sqrt(E[y²] − mean²), so a single-colour picture gives 0 and fails. Every
// pixel must be fully opaque, even in checker.tga, which reports hasAlpha.
TEST(DemoPictures, DecodeAtTheirSizesAndAreNeitherDarkNorFlat) {
    const PictureCase cases[] = {
        {"blank.bmp", 64, false},          {"textures/stones.bmp", 256, false},
        {"textures/bricks.tga", 256, false}, {"textures/checker.tga", 256, true},
        {"textures/wood.jpg", 256, false},  {"textures/marble.jpg", 256, false},
        {"textures/ground.jpg", 512, false}, {"textures/plaster.jpg", 256, false},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.path);
        const std::vector<std::uint8_t> bytes = Bytes(kDemo / c.path);
        image::Bitmap bitmap;
        std::string error, warning;
        ASSERT_TRUE(image::DecodeImage(bytes.data(), bytes.size(), bitmap, error, warning)) << error;
        EXPECT_EQ(warning, "");
        EXPECT_EQ(bitmap.width, c.size);
        EXPECT_EQ(bitmap.height, c.size);
        EXPECT_EQ(bitmap.hasAlpha, c.alpha);
        double sum = 0, squares = 0;
        const std::size_t pixels = std::size_t(bitmap.width) * bitmap.height;
        for (std::size_t i = 0; i < pixels; ++i) {
            const std::uint8_t* p = &bitmap.bgra[i * 4];
            const double y = (0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2]) / 255.0;
            sum += y;
            squares += y * y;
            ASSERT_EQ(p[3], 255) << "pixel " << i << " is not opaque";
        }
        const double mean = sum / pixels, spread = std::sqrt(squares / pixels - mean * mean);
        EXPECT_GT(mean, 0.2);
        EXPECT_LT(mean, 0.85);
        EXPECT_GT(spread, 0.03) << "a flat picture";
    }
}

// Mean colour (R, G, B in 0..255) of the end points of a DXT level's colour blocks.
void MeanBlockColour(const dds::Level& level, std::size_t blockBytes, double out[3]) {
    out[0] = out[1] = out[2] = 0;
    const std::size_t blocks = level.bytes.size() / blockBytes;
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::uint8_t* colour = &level.bytes[b * blockBytes + blockBytes - 8];
        for (int e = 0; e < 2; ++e) {
            const unsigned v = unsigned(colour[e * 2]) | (unsigned(colour[e * 2 + 1]) << 8);
            out[0] += ((v >> 11) & 31) * 255.0 / 31 / (2.0 * blocks);
            out[1] += ((v >> 5) & 63) * 255.0 / 63 / (2.0 * blocks);
            out[2] += (v & 31) * 255.0 / 31 / (2.0 * blocks);
        }
    }
}

// Full mip chains run down to 1×1: 256 gives 9 levels and 128 gives 8. faceMask is 0x3f for six
// cube faces and 1 for a plain texture.
TEST(DemoDds, TexturesAndTheCubeMapReadWithFullMipChains) {
    struct Case {
        const char* path;
        dds::Format format;
        std::uint32_t size, levels;
        bool cube;
    };
    const Case cases[] = {
        {"textures/tiles.dds", dds::Format::DXT1, 256, 9, false},
        {"textures/glass.dds", dds::Format::DXT5, 256, 9, false},
        {"textures/Default_reflection.dds", dds::Format::DXT1, 128, 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::vector<std::uint8_t> bytes = Bytes(kDemo / c.path);
        dds::Image image;
        std::string error;
        ASSERT_TRUE(dds::ReadDds(bytes.data(), bytes.size(), image, error)) << error;
        EXPECT_EQ(image.format, c.format);
        EXPECT_EQ(image.width, c.size);
        EXPECT_EQ(image.height, c.size);
        EXPECT_EQ(image.levelCount, c.levels);
        EXPECT_EQ(image.cube, c.cube);
        EXPECT_EQ(image.faceMask, c.cube ? 0x3fu : 1u);
        // The file holds exactly its levels: nothing missing, nothing left over.
        std::size_t total = 128;
        for (const auto& face : image.faces)
            for (const dds::Level& level : face) total += level.bytes.size();
        EXPECT_EQ(total, bytes.size());
    }

    // The window pane: opaque frame blocks and translucent pane blocks.
    {
        const std::vector<std::uint8_t> bytes = Bytes(kDemo / "textures/glass.dds");
        dds::Image image;
        std::string error;
        ASSERT_TRUE(dds::ReadDds(bytes.data(), bytes.size(), image, error)) << error;
        const dds::Level& top = image.faces[0][0];
        int opaque = 0, translucent = 0;
        // DXT5 blocks are 16 bytes, and the first two bytes are the alpha end points. A block
        // counts as opaque when both are 255, and as translucent when the first is below 200.
        for (std::size_t b = 0; b < top.bytes.size(); b += 16) {
            const int a0 = top.bytes[b], a1 = top.bytes[b + 1];
            opaque += a0 == 255 && a1 == 255;
            translucent += a0 < 200;
        }
        EXPECT_GT(opaque, 50);
        EXPECT_GT(translucent, 1000);
    }

    // The sky cube: sky above, ground below, in Direct3D's face order.
    {
        const std::vector<std::uint8_t> bytes = Bytes(kDemo / "textures/Default_reflection.dds");
        dds::Image image;
        std::string error;
        ASSERT_TRUE(dds::ReadDds(bytes.data(), bytes.size(), image, error)) << error;
        double up[3], down[3], side[3];
        // Direct3D orders cube faces +X, −X, +Y, −Y, +Z, −Z, so indices 2, 3 and 4 are up, down
        // and a side.
        MeanBlockColour(image.faces[2][0], 8, up);    // +Y
        MeanBlockColour(image.faces[3][0], 8, down);  // -Y
        MeanBlockColour(image.faces[4][0], 8, side);  // +Z
        // Index 2 is blue and index 0 is red in the RGB means.
        EXPECT_GT(up[2], up[0] + 30) << "the sky above is blue";
        EXPECT_GT(up[2], down[2] + 60) << "the ground below is darker than the sky";
        EXPECT_GT(side[2], down[2]) << "a side face shows sky over ground";
        EXPECT_LT(down[2], down[0] + 10) << "the ground is not blue";
    }
}

// Bracketed-key lines as the scene files carry them: blanks removed, the key
// up to "]", one separator skipped.
struct KeyLine {
    // Key and value of one line, with blanks already removed.
    std::string key, value;
};
// Space, tab and CR are dropped throughout the line. The key runs from after "[" to the first "]",
// and the value starts two bytes after that "]", skipping one separator. For example, "[alpha] =
// 150\r\n" becomes "[alpha]=150", giving key "alpha" and value "150". The loop runs one step past
// the end, so a last line without a newline is still read. In "[x]", close+2 exceeds the size and
// the value is empty.
std::vector<KeyLine> KeyLines(const std::vector<std::uint8_t>& bytes) {
    std::vector<KeyLine> lines;
    std::string line;
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
        if (i < bytes.size() && bytes[i] != '\n') {
            if (bytes[i] != ' ' && bytes[i] != '\t' && bytes[i] != '\r') line += char(bytes[i]);
            continue;
        }
        const std::size_t close = line.find(']');
        if (!line.empty() && line[0] == '[' && close != std::string::npos)
            lines.push_back({line.substr(1, close - 1), close + 2 <= line.size() ? line.substr(close + 2) : ""});
        line.clear();
    }
    return lines;
}

// The demo's scene files must use CR LF line ends. Every file name they spell must resolve, and
// the level must contain enough lights, effect objects and blended objects to exercise those
// paths.
TEST(DemoLevel, EveryNameItSpellsFindsItsFileAndLinesEndInCrLf) {
    InDemoFolder inDemo;
    const char* sceneFiles[] = {"levels/map_new.txt", "fx/lists/torus.txt", "fx/lists/chrome.txt"};
    for (const char* file : sceneFiles) {
        SCOPED_TRACE(file);
        const std::vector<std::uint8_t> bytes = Bytes(file);
        ASSERT_FALSE(bytes.empty());
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] == '\n') {
                // The i > 0 test keeps a leading newline from reading before the buffer.
                ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "a line without CR LF at byte " << i;
            }
    }

    int lights = 0, spots = 0, effectObjects = 0, blended = 0;
    std::vector<std::string> effectLists;
    for (const KeyLine& line : KeyLines(Bytes("levels/map_new.txt"))) {
        SCOPED_TRACE("[" + line.key + "] " + line.value);
        // 51 is where the scene reader cuts values, so a longer name would be read truncated and
        // miss its file.
        EXPECT_LE(line.value.size(), 51u) << "longer than the reader keeps";
        if (line.key == "name" || line.key == "diffuse_texture" || line.key == "reflection_texture" ||
            line.key == "bump_texture" || line.key == "height_texture" || line.key == "shader") {
            EXPECT_TRUE(Resolves(line.value));
        }
        if (line.key == "shader") {
            effectLists.push_back(line.value);
            ++effectObjects;
        }
        if (line.key == "type" && line.value == "point_light") ++lights;
        if (line.key == "light_type" && line.value == "SPOT") ++spots;
        // An alpha above 100 counts as a blended object.
        if (line.key == "alpha" && std::atoi(line.value.c_str()) > 100) ++blended;
    }
    EXPECT_GE(lights, 3);
    EXPECT_GE(spots, 1);
    // At least one light must not be a spot light.
    EXPECT_LT(spots, lights);
    EXPECT_GE(effectObjects, 2);
    EXPECT_GE(blended, 1);
    for (const std::string& list : effectLists) {
        int paths = 0;
        // The level spells effect-list names the Windows way, so they are resolved before reading.
        // Each list must name at least one effect that resolves.
        for (const KeyLine& line : KeyLines(Bytes(win32::ResolvePath(list.c_str()))))
            if (line.key == "path") {
                EXPECT_TRUE(Resolves(line.value)) << list << ": " << line.value;
                ++paths;
            }
        EXPECT_GE(paths, 1) << list;
    }

    // What device setup and the object loader open by fixed names.
    for (const char* name : {"blank.x", "blank.bmp", "textures\\stones.bmp", "textures\\Default_reflection.dds",
                             "fx\\shadow\\shadow_depth.fx", "fx\\shadow\\shadow_map.fx", "fx\\shadow\\Phong.fx",
                             "fx\\shadow\\Shadow_Phong.fx", "fx\\shadow\\postPRocess.fx", "ini.txt"})
        EXPECT_TRUE(Resolves(name)) << name;
}


// What an effect file declares, read from its text: its techniques and its
// parameters (globals that are not static, so something may set them by name).
struct EffectDeclarations {
    std::set<std::string> techniques, parameters;
};
// Reads an effect's text with two regular expressions. Techniques are the word after "technique".
// Parameters are globals whose type (float…, int, bool, texture…) starts a line, followed by a
// name and one of ";", ":" or "=". ECMAScript "^" matches only at the start of the text, hence the
// "\n" alternative. A line beginning with "static" or with indentation does not match, so those
// globals are not counted. "float4x4 World : WORLD;" yields "World".
EffectDeclarations Declarations(const std::string& windowsPath) {
    const std::vector<std::uint8_t> bytes = Bytes(win32::ResolvePath(windowsPath.c_str()));
    const std::string text(bytes.begin(), bytes.end());
    EffectDeclarations out;
    const std::regex technique(R"(\btechnique\s+(\w+))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), technique); it != std::sregex_iterator(); ++it)
        out.techniques.insert((*it)[1]);
    const std::regex global(R"((^|\n)(float\w*|int|bool|texture\w*)\s+(\w+)\s*[;:=])");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), global); it != std::sregex_iterator(); ++it)
        out.parameters.insert((*it)[3]);
    return out;
}

// The effects fit what feeds them: a technique or parameter name that does
// not match is not reported at run time; the object simply draws wrong.
TEST(DemoEffects, TechniquesAndParametersMatchWhatTheViewerBinds) {
    // Effect paths in the lists are relative to the demo folder.
    InDemoFolder inDemo;
    // Every name an object's effect binding sets.
    const std::set<std::string> objectBinding = {
        "World", "WorldXf", "View", "ViewProjection", "Projection", "WorldViewProjection", "WvpXf",
        "WorldViewProj", "WorldView", "ViewIXf", "WorldViewInverse", "WorldITXf", "g_txEnvMap", "Tex0",
        "EnvironmentMap", "envTexture", "EnvTexture", "MaterialTexture", "ModelTex", "ColorTexture",
        "__Normals_Relief_1_color_tex", "NormalMapTexture", "NormalTexture", "GlossTexture", "HeightTexture",
        "Timer", "g_vEye", "g_CamPos", "CameraPos", "g_LightDir", "DirFromLight", "LightDir", "g_vLight",
        "LightPosition", "__light0_position", "LIGHT", "DirectionalLight", "PointLight"};
    // The second list is spelled in a different letter case from its file, so this loop passes
    // only if ResolvePath finds it anyway.
    for (const char* list : {"fx\\lists\\torus.txt", "FX\\Lists\\Chrome.TXT"}) {
        std::string path, technique;
        for (const KeyLine& line : KeyLines(Bytes(win32::ResolvePath(list)))) {
            if (line.key == "path") path = line.value;
            if (line.key == "technique") technique = line.value;
        }
        SCOPED_TRACE(path);
        const EffectDeclarations effect = Declarations(path);
        // The technique the list names must be declared. A set's count is 0 or 1, so 1 means
        // present.
        EXPECT_EQ(effect.techniques.count(technique), 1u) << technique;
        EXPECT_FALSE(effect.parameters.empty());
        for (const std::string& parameter : effect.parameters)
            EXPECT_EQ(objectBinding.count(parameter), 1u) << parameter << " is set by nothing";
    }

    // The effects device setup loads, with the technique each renderer selects
    // (empty: the renderer uses the first) and the names it sets.
    struct Shared {
        const char* path;
        const char* technique;
        std::set<std::string> parameters;
    };
    const Shared shared[] = {
        {"fx\\shadow\\shadow_depth.fx", "Shadow_Depth", {"mat_light_world_view_proj"}},
        {"fx\\shadow\\shadow_map.fx", "Shadow_ShadowMap", {"mat_world_view_proj", "matTexture", "SHADOW_MAP_SIZE", "DepthMap"}},
        {"fx\\shadow\\Phong.fx", "", {"mat_World_View_Proj", "matWorld", "View_Pos", "LightPos"}},
        {"fx\\shadow\\Shadow_Phong.fx", "", {"mat_World_View_Proj", "matWorld", "View_Pos", "LightPos", "ShadowMap"}},
        {"fx\\shadow\\postPRocess.fx", "a_POST", {"Texture"}},
    };
    for (const Shared& s : shared) {
        SCOPED_TRACE(s.path);
        const EffectDeclarations effect = Declarations(s.path);
        // An empty technique means the renderer takes the first one, so only the presence of some
        // technique is required.
        if (*s.technique) {
            EXPECT_EQ(effect.techniques.count(s.technique), 1u);
        } else {
            EXPECT_FALSE(effect.techniques.empty());
        }
        // Exact equality: the renderer sets every declared parameter, and the effect declares
        // every name the renderer sets.
        EXPECT_EQ(effect.parameters, s.parameters);
    }
}

}  // namespace
