// Meshes of the demo scene, built from simple parts: what a .x file holds
// (positions, normals, texture coordinates, faces, materials) and nothing more.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace demogen {

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

struct MeshMaterial {
    std::string name;
    double diffuse[4] = {0.12, 0.12, 0.12, 1.0};
    double power = 0;
    double specular[3] = {0, 0, 0};
    double emissive[3] = {0, 0, 0};
    std::string texture;  // empty: the material names no texture
};

struct MeshVertex {
    Vec3 position;
    Vec3 normal;
    double u = 0, v = 0;
};

// Triangles only, each with its material index.
struct DemoMesh {
    std::string name;
    std::vector<MeshVertex> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<std::uint32_t> faceMaterial;
    std::vector<MeshMaterial> materials;

    std::size_t FaceCount() const { return faceMaterial.size(); }
};

// Parts add themselves to a mesh with the material index given.
// A box between two corners; texture coordinates repeat every `tile` units
// (0: each face gets the whole texture once).
void AddBox(DemoMesh& mesh, Vec3 low, Vec3 high, std::uint32_t sideMaterial, std::uint32_t capMaterial,
            double tile = 0);
// A cylinder along y from `baseY` to `topY` with caps.
void AddCylinder(DemoMesh& mesh, double radius, double baseY, double topY, int segments,
                 std::uint32_t sideMaterial, std::uint32_t capMaterial, double uRepeat);
void AddSphere(DemoMesh& mesh, Vec3 centre, double radius, int slices, int stacks, std::uint32_t material);
// A torus lying in the x-z plane around `centre`.
void AddTorus(DemoMesh& mesh, Vec3 centre, double major, double minor, int rings, int sides,
              std::uint32_t material, double uRepeat, double vRepeat);
// A square pyramid standing on y = 0: flat-shaded sides and a base.
void AddPyramid(DemoMesh& mesh, double halfSide, double height, std::uint32_t sideMaterial,
                std::uint32_t baseMaterial);
// A flat grid at y = 0 facing up, texture repeated `repeat` times across.
void AddGround(DemoMesh& mesh, double halfSize, int cells, std::uint32_t material, double repeat);

// Faces are wound clockwise seen from the side their normals point to, as
// Direct3D's default culling expects; parts call this after adding faces.
void OrientFaces(DemoMesh& mesh, std::size_t firstFace);

}  // namespace demogen
