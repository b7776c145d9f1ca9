/*
 * Appends shapes to a DemoMesh. Each shape adds its vertices (position, normal, uv), joins them
 * with AddQuad or AddTriangle and a material index per face, and finally calls OrientFaces on the
 * faces it added, so each triangle's winding agrees with its vertex normals. Near-zero-area
 * triangles are dropped, so faceMaterial stays one entry per index triple, but a shape may add
 * fewer than two triangles per quad. Shapes never share vertices, and each triangle refers to
 * vertices by their 32-bit index in mesh.vertices.
 */
#include "mesh_builder.h"

#include <cmath>

namespace demogen {
namespace {

constexpr double kPi = 3.14159265358979323846;

Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// A zero-length vector comes back unchanged rather than divided by zero.
Vec3 Normalized(Vec3 a) {
    const double length = std::sqrt(Dot(a, a));
    return length > 0 ? Vec3{a.x / length, a.y / length, a.z / length} : a;
}

// Returns the new vertex's index, used later by the triangle calls.
std::uint32_t AddVertex(DemoMesh& mesh, Vec3 position, Vec3 normal, double u, double v) {
    mesh.vertices.push_back({position, normal, u, v});
    return std::uint32_t(mesh.vertices.size() - 1);
}

// Degenerate triangles (the poles of a sphere) are left out.
void AddTriangle(DemoMesh& mesh, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t material) {
    // The cross product's squared length must reach 1e-12; when two corners coincide, as at a
    // sphere's pole row, it is zero and the triangle and its material entry are skipped.
    const Vec3 n = Cross(Sub(mesh.vertices[b].position, mesh.vertices[a].position),
                         Sub(mesh.vertices[c].position, mesh.vertices[a].position));
    if (Dot(n, n) < 1e-12) return;
    mesh.indices.insert(mesh.indices.end(), {a, b, c});
    mesh.faceMaterial.push_back(material);
}

// A quad given counter-clockwise or clockwise: OrientFaces settles it.
void AddQuad(DemoMesh& mesh, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
             std::uint32_t material) {
    // Split along the a-c diagonal; the winding is corrected afterwards by OrientFaces.
    AddTriangle(mesh, a, b, c, material);
    AddTriangle(mesh, a, c, d, material);
}

// One flat face of a box: corner, two edge vectors, its normal.
void AddFace(DemoMesh& mesh, Vec3 origin, Vec3 edgeU, Vec3 edgeV, Vec3 normal, std::uint32_t material,
             double tile) {
    const double lu = std::sqrt(Dot(edgeU, edgeU)), lv = std::sqrt(Dot(edgeV, edgeV));
    // With tile > 0 the texture repeats every tile units: a 320-unit edge with tile 40 gets u from
    // 0 to 8. Otherwise the face spans 0..1.
    const double su = tile > 0 ? lu / tile : 1.0, sv = tile > 0 ? lv / tile : 1.0;
    auto at = [&](double s, double t) {
        return Vec3{origin.x + edgeU.x * s + edgeV.x * t, origin.y + edgeU.y * s + edgeV.y * t,
                    origin.z + edgeU.z * s + edgeV.z * t};
    };
    // v runs downwards in Direct3D textures: the face's "up" edge is v = 0.
    const std::uint32_t a = AddVertex(mesh, at(0, 0), normal, 0, sv);
    const std::uint32_t b = AddVertex(mesh, at(1, 0), normal, su, sv);
    const std::uint32_t c = AddVertex(mesh, at(1, 1), normal, su, 0);
    const std::uint32_t d = AddVertex(mesh, at(0, 1), normal, 0, 0);
    AddQuad(mesh, a, b, c, d, material);
}

}  // namespace

// For each face from firstFace on, compares the cross product (b - a) x (c - a) with the sum of
// the three vertex normals. When they point in opposite directions it swaps two corners, so
// afterwards the dot product is never negative. A dot of exactly zero leaves the face as it is.
void OrientFaces(DemoMesh& mesh, std::size_t firstFace) {
    for (std::size_t f = firstFace; f < mesh.FaceCount(); ++f) {
        std::uint32_t* tri = &mesh.indices[f * 3];
        const MeshVertex& a = mesh.vertices[tri[0]];
        const MeshVertex& b = mesh.vertices[tri[1]];
        const MeshVertex& c = mesh.vertices[tri[2]];
        const Vec3 n = Cross(Sub(b.position, a.position), Sub(c.position, a.position));
        const Vec3 meant = {a.normal.x + b.normal.x + c.normal.x, a.normal.y + b.normal.y + c.normal.y,
                            a.normal.z + b.normal.z + c.normal.z};
        // Left-handed: the plain cross product of a clockwise triangle points
        // towards the viewer.
        if (Dot(n, meant) < 0) std::swap(tri[1], tri[2]);
    }
}

// Four vertices per face, 24 in all, give each face its own flat normal; the four sides take the
// side material and the top and bottom take cap.
void AddBox(DemoMesh& mesh, Vec3 lo, Vec3 hi, std::uint32_t side, std::uint32_t cap, double tile) {
    const std::size_t first = mesh.FaceCount();
    const double dx = hi.x - lo.x, dy = hi.y - lo.y, dz = hi.z - lo.z;
    // Sides: u along the face, v up.
    AddFace(mesh, {lo.x, lo.y, lo.z}, {dx, 0, 0}, {0, dy, 0}, {0, 0, -1}, side, tile);  // front (-z)
    AddFace(mesh, {hi.x, lo.y, lo.z}, {0, 0, dz}, {0, dy, 0}, {1, 0, 0}, side, tile);   // right (+x)
    AddFace(mesh, {hi.x, lo.y, hi.z}, {-dx, 0, 0}, {0, dy, 0}, {0, 0, 1}, side, tile);  // back (+z)
    AddFace(mesh, {lo.x, lo.y, hi.z}, {0, 0, -dz}, {0, dy, 0}, {-1, 0, 0}, side, tile); // left (-x)
    AddFace(mesh, {lo.x, hi.y, lo.z}, {dx, 0, 0}, {0, 0, dz}, {0, 1, 0}, cap, tile);    // top
    AddFace(mesh, {lo.x, lo.y, hi.z}, {dx, 0, 0}, {0, 0, -dz}, {0, -1, 0}, cap, tile);  // bottom
    OrientFaces(mesh, first);
}

void AddCylinder(DemoMesh& mesh, double radius, double baseY, double topY, int segments,
                 std::uint32_t side, std::uint32_t cap, double uRepeat) {
    const std::size_t first = mesh.FaceCount();
    const std::uint32_t start = std::uint32_t(mesh.vertices.size());
    // segments + 1 bottom/top pairs: the last pair repeats the first position with u = uRepeat, so
    // the texture does not jump back to 0 at the seam.
    for (int i = 0; i <= segments; ++i) {
        const double a = 2 * kPi * i / segments;
        const Vec3 n = {std::cos(a), 0, std::sin(a)};
        const double u = uRepeat * i / segments;
        AddVertex(mesh, {radius * n.x, baseY, radius * n.z}, n, u, 1);
        AddVertex(mesh, {radius * n.x, topY, radius * n.z}, n, u, 0);
    }
    for (int i = 0; i < segments; ++i) {
        // Bottom vertices sit at even offsets from start and top vertices at odd ones.
        const std::uint32_t b0 = start + 2 * i, t0 = b0 + 1, b1 = b0 + 2, t1 = b0 + 3;
        AddQuad(mesh, b0, t0, t1, b1, side);
    }
    for (int end = 0; end < 2; ++end) {
        const double y = end ? topY : baseY;
        const Vec3 n = {0, end ? 1.0 : -1.0, 0};
        // Each cap has its own centre and ring with a flat normal, mapping the disc into the unit
        // square around (0.5, 0.5); v subtracts the sine because v grows downwards.
        const std::uint32_t centre = AddVertex(mesh, {0, y, 0}, n, 0.5, 0.5);
        const std::uint32_t ring = std::uint32_t(mesh.vertices.size());
        for (int i = 0; i <= segments; ++i) {
            const double a = 2 * kPi * i / segments;
            AddVertex(mesh, {radius * std::cos(a), y, radius * std::sin(a)}, n, 0.5 + 0.5 * std::cos(a),
                      0.5 - 0.5 * std::sin(a));
        }
        for (int i = 0; i < segments; ++i) AddTriangle(mesh, centre, ring + i, ring + i + 1, cap);
    }
    OrientFaces(mesh, first);
}

void AddSphere(DemoMesh& mesh, Vec3 c, double radius, int slices, int stacks, std::uint32_t material) {
    const std::size_t first = mesh.FaceCount();
    const std::uint32_t start = std::uint32_t(mesh.vertices.size());
    // stacks + 1 rows run from the top pole (polar 0, y = +radius) to the bottom, each with slices
    // + 1 vertices including a repeated seam. At 32 x 16 that is 33 * 17 = 561 vertices and 512
    // quads; one triangle of each quad in the two pole rows collapses, leaving 1024 - 64 = 960
    // faces.
    for (int j = 0; j <= stacks; ++j) {
        const double polar = kPi * j / stacks;
        for (int i = 0; i <= slices; ++i) {
            const double a = 2 * kPi * i / slices;
            const Vec3 n = {std::sin(polar) * std::cos(a), std::cos(polar), std::sin(polar) * std::sin(a)};
            AddVertex(mesh, {c.x + radius * n.x, c.y + radius * n.y, c.z + radius * n.z}, n,
                      double(i) / slices, double(j) / stacks);
        }
    }
    const std::uint32_t row = std::uint32_t(slices + 1);
    for (int j = 0; j < stacks; ++j)
        for (int i = 0; i < slices; ++i) {
            const std::uint32_t a = start + j * row + i;
            AddQuad(mesh, a, a + 1, a + row + 1, a + row, material);
        }
    OrientFaces(mesh, first);
}

void AddTorus(DemoMesh& mesh, Vec3 c, double major, double minor, int rings, int sides,
              std::uint32_t material, double uRepeat, double vRepeat) {
    const std::size_t first = mesh.FaceCount();
    const std::uint32_t start = std::uint32_t(mesh.vertices.size());
    for (int i = 0; i <= rings; ++i) {
        const double a = 2 * kPi * i / rings;
        for (int j = 0; j <= sides; ++j) {
            const double b = 2 * kPi * j / sides;
            // n is the tube's outward direction at angle b; the vertex lies at minor * n from the
            // ring's centre line.
            const Vec3 n = {std::cos(b) * std::cos(a), std::sin(b), std::cos(b) * std::sin(a)};
            const double r = major + minor * std::cos(b);
            AddVertex(mesh, {c.x + r * std::cos(a), c.y + minor * std::sin(b), c.z + r * std::sin(a)}, n,
                      uRepeat * i / rings, vRepeat * j / sides);
        }
    }
    const std::uint32_t row = std::uint32_t(sides + 1);
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < sides; ++j) {
            const std::uint32_t a = start + i * row + j;
            AddQuad(mesh, a, a + 1, a + row + 1, a + row, material);
        }
    OrientFaces(mesh, first);
}

// h is half the base side. Each sloped face gets its own three vertices and flat normal; the base
// is one quad facing down, so six triangles in all.
void AddPyramid(DemoMesh& mesh, double h, double height, std::uint32_t side, std::uint32_t base) {
    const std::size_t first = mesh.FaceCount();
    const Vec3 apex = {0, height, 0};
    const Vec3 corners[4] = {{-h, 0, -h}, {h, 0, -h}, {h, 0, h}, {-h, 0, h}};
    for (int i = 0; i < 4; ++i) {
        const Vec3 a = corners[i], b = corners[(i + 1) % 4];
        const Vec3 n = Normalized(Cross(Sub(apex, a), Sub(b, a)));
        // The edge's midpoint direction in xz (a + b) points away from the centre; a normal with a
        // negative dot against it is flipped. For the first edge the cross product is (0, 2h², -2h
        // * height), and its dot with (0, 0, -2h) is positive, so it stays.
        const Vec3 outward = Dot(n, {a.x + b.x, 0, a.z + b.z}) < 0 ? Vec3{-n.x, -n.y, -n.z} : n;
        const std::uint32_t va = AddVertex(mesh, a, outward, 0, 1);
        const std::uint32_t vb = AddVertex(mesh, b, outward, 1, 1);
        const std::uint32_t vc = AddVertex(mesh, apex, outward, 0.5, 0);
        AddTriangle(mesh, va, vb, vc, side);
    }
    const Vec3 down = {0, -1, 0};
    const std::uint32_t v0 = AddVertex(mesh, corners[0], down, 0, 0);
    const std::uint32_t v1 = AddVertex(mesh, corners[1], down, 1, 0);
    const std::uint32_t v2 = AddVertex(mesh, corners[2], down, 1, 1);
    const std::uint32_t v3 = AddVertex(mesh, corners[3], down, 0, 1);
    AddQuad(mesh, v0, v1, v2, v3, base);
    OrientFaces(mesh, first);
}

void AddGround(DemoMesh& mesh, double half, int cells, std::uint32_t material, double repeat) {
    const std::size_t first = mesh.FaceCount();
    const std::uint32_t start = std::uint32_t(mesh.vertices.size());
    for (int j = 0; j <= cells; ++j)
        for (int i = 0; i <= cells; ++i) {
            const double s = double(i) / cells, t = double(j) / cells;
            // x runs from -half to +half with s, and z from +half to -half as t grows, so v
            // increases towards -z. With 48 cells there are 49 * 49 = 2401 vertices and 48 * 48 *
            // 2 = 4608 triangles.
            AddVertex(mesh, {-half + 2 * half * s, 0, half - 2 * half * t}, {0, 1, 0}, repeat * s, repeat * t);
        }
    const std::uint32_t row = std::uint32_t(cells + 1);
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i) {
            const std::uint32_t a = start + j * row + i;
            AddQuad(mesh, a, a + 1, a + row + 1, a + row, material);
        }
    OrientFaces(mesh, first);
}

}  // namespace demogen
