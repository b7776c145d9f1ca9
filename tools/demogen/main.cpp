// demogen: writes every generated asset of the demo working folder (meshes,
// textures, the stand-ins) into the folder given, byte for byte the same on
// every run. Its output is committed under demo/; a test runs it again and
// compares, so the committed files never drift from this source.
//
//   demogen <output folder>
#include "dds_writer.h"
#include "images.h"
#include "mesh_builder.h"
#include "textures.h"
#include "xfile_writer.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace demogen {
namespace {

// Diffuse values stay low: the level's lights are bright (2.0 in red always,
// by the level format) and each adds the material's diffuse, taken as its
// ambient too, times its own ambient. Around 0.17 the lit scene keeps its
// shading without saturating.
MeshMaterial Material(const std::string& name, double grey, const std::string& texture, double power = 8) {
    MeshMaterial m;
    m.name = name;
    m.diffuse[0] = m.diffuse[1] = m.diffuse[2] = grey;
    m.power = power;
    m.specular[0] = m.specular[1] = m.specular[2] = 0.2;
    m.texture = texture;
    return m;
}

DemoMesh Ground() {
    DemoMesh m{"Ground", {}, {}, {}, {Material("GroundGrass", 0.17, "ground.jpg", 2)}};
    AddGround(m, 200, 48, 0, 10);
    return m;
}

// Material texture names spell their case differently from the files on
// purpose: Windows asset folders do, and the viewer must find them anyway.
DemoMesh Crate() {
    DemoMesh m{"Crate", {}, {}, {}, {Material("CrateWood", 0.19, "Wood.JPG"), Material("CrateTiles", 0.19, "tiles.dds")}};
    AddBox(m, {-8, 0, -8}, {8, 16, 8}, 0, 1);
    return m;
}

DemoMesh Column() {
    DemoMesh m{"Column", {}, {}, {}, {Material("ColumnMarble", 0.16, "marble.jpg", 24), Material("ColumnStone", 0.19, "stones.bmp")}};
    AddBox(m, {-7, 0, -7}, {7, 3, 7}, 1, 1, 14);
    AddCylinder(m, 4.5, 3, 37, 24, 0, 1, 2);
    AddBox(m, {-6.5, 37, -6.5}, {6.5, 40, 6.5}, 1, 1, 13);
    return m;
}

DemoMesh Sphere() {
    DemoMesh m{"Sphere", {}, {}, {}, {Material("SphereChecker", 0.18, "checker.tga", 16)}};
    AddSphere(m, {0, 0, 0}, 10, 32, 16, 0);
    return m;
}

DemoMesh Torus() {
    DemoMesh m{"Torus", {}, {}, {}, {Material("TorusMarble", 0.17, "marble.jpg", 32)}};
    AddTorus(m, {0, 0, 0}, 10, 3.5, 48, 24, 0, 4, 1);
    return m;
}

DemoMesh Pyramid() {
    DemoMesh m{"Pyramid", {}, {}, {}, {Material("PyramidBricks", 0.19, "bricks.tga"), Material("PyramidBase", 0.19, "stones.bmp")}};
    AddPyramid(m, 14, 20, 0, 1);
    return m;
}

// The back of the courtyard: it fills the view behind the scene, so the
// overlay's dark text in the top left corner stands on a lit wall, not on
// the black the frame is cleared to.
DemoMesh Wall() {
    DemoMesh m{"Wall", {}, {}, {}, {Material("WallPlaster", 0.25, "plaster.jpg"), Material("WallCap", 0.19, "stones.bmp")}};
    AddBox(m, {-160, 0, -2}, {160, 60, 2}, 0, 1, 40);
    return m;
}

DemoMesh GlassPane() {
    MeshMaterial glass = Material("Glass", 1.0, "glass.dds", 40);
    DemoMesh m{"GlassPane", {}, {}, {}, {glass}};
    AddBox(m, {-15, 0, -0.3}, {15, 24, 0.3}, 0, 0);
    return m;
}

// Shown where a mesh cannot be loaded: a plain grey cube, no texture.
DemoMesh Blank() {
    DemoMesh m{"Blank", {}, {}, {}, {Material("BlankGrey", 0.25, "")}};
    AddBox(m, {-5, -5, -5}, {5, 5, 5}, 0, 0);
    return m;
}

struct Asset {
    const char* path;  // relative to the output folder
    std::function<std::vector<std::uint8_t>()> make;
};

const std::vector<Asset>& Assets() {
    static const std::vector<Asset> assets = {
        {"meshes/ground.x", [] { return WriteXFile(Ground(), XEncoding::Binary); }},
        {"meshes/crate.x", [] { return WriteXFile(Crate(), XEncoding::Text); }},
        {"meshes/column.x", [] { return WriteXFile(Column(), XEncoding::Text); }},
        {"meshes/wall.x", [] { return WriteXFile(Wall(), XEncoding::Text); }},
        {"meshes/glasspane.x", [] { return WriteXFile(GlassPane(), XEncoding::Text); }},
        {"meshes/sphere.x", [] { return WriteXFile(Sphere(), XEncoding::Binary); }},
        {"meshes/pyramid.x", [] { return WriteXFile(Pyramid(), XEncoding::Binary); }},
        {"meshes/torus.x", [] { return WriteXFile(Torus(), XEncoding::CompressedBinary); }},
        {"blank.x", [] { return WriteXFile(Blank(), XEncoding::Text); }},
        {"blank.bmp", [] { return WriteBmp(BlankTexture(64)); }},
        {"textures/stones.bmp", [] { return WriteBmp(StonesTexture(256)); }},
        {"textures/bricks.tga", [] { return WriteTga(BricksTexture(256), false); }},
        {"textures/checker.tga", [] { return WriteTga(CheckerTexture(256), true); }},
        {"textures/wood.jpg", [] { return WriteJpeg(WoodTexture(256), 90); }},
        {"textures/marble.jpg", [] { return WriteJpeg(MarbleTexture(256), 90); }},
        {"textures/plaster.jpg", [] { return WriteJpeg(PlasterTexture(256), 90); }},
        {"textures/ground.jpg", [] { return WriteJpeg(GroundTexture(512), 88); }},
        {"textures/tiles.dds", [] { return WriteDds2D(TilesTexture(256), DdsFormat::Dxt1); }},
        {"textures/glass.dds", [] { return WriteDds2D(GlassTexture(256), DdsFormat::Dxt5); }},
        {"textures/Default_reflection.dds", [] { return WriteDdsCube(SkyCubeFaces(128), DdsFormat::Dxt1); }},
    };
    return assets;
}

bool WriteAll(const std::filesystem::path& folder) {
    for (const Asset& asset : Assets()) {
        const std::filesystem::path path = folder / asset.path;
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        const std::vector<std::uint8_t> bytes = asset.make();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "demogen: cannot write %s\n", path.string().c_str());
            return false;
        }
    }
    return true;
}

}  // namespace
}  // namespace demogen

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: demogen <output folder>\n");
        return 2;
    }
    try {
        return demogen::WriteAll(argv[1]) ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "demogen: %s\n", e.what());
        return 1;
    }
}
