// The meaning Direct3D 9's loader gives the data objects: frames carry
// transforms down to their meshes, faces are fanned into triangles, normals
// and texture coordinates are matched to vertices and materials become subsets.
#include "platform/formats/xfile_reader.h"
#include "platform/formats/xfile_packed.h"
#include "platform/formats/xfile_tree.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <strings.h>
#include <unordered_map>

namespace xfile {
namespace {

// Row-vector 4x4 matrix as FrameTransformMatrix writes it.
struct Matrix {
    double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    bool identity = true;
};

Matrix Multiply(const Matrix& a, const Matrix& b) {
    if (a.identity) return b;
    if (b.identity) return a;
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    r.identity = false;
    return r;
}

// A file value as a float: values beyond the float range are held at its
// ends instead of converting out of range.
inline float ToFloat(double v) {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (std::fabs(v) <= kMax) return static_cast<float>(v);  // false for NaN too
    if (!(v == v)) return 0.0f;
    return static_cast<float>(v < 0 ? -kMax : kMax);
}

bool TypeIs(const Node& node, const char* type) { return strcasecmp(node.type.c_str(), type) == 0; }

// The templates whose numbers the static mesh is built from; skin weights,
// duplication indices and animation keys are never read, and of a transform
// or a material only the first numbers are.
std::size_t NumbersNeeded(std::string_view type) {
    static const struct {
        const char* type;
        std::size_t numbers;
    } kNeeded[] = {{"FrameTransformMatrix", 16}, {"Mesh", kAllNumbers}, {"MeshNormals", kAllNumbers},
                   {"MeshTextureCoords", kAllNumbers}, {"MeshVertexColors", kAllNumbers},
                   {"MeshMaterialList", kAllNumbers}, {"Material", 11}, {"FVFData", kAllNumbers},
                   {"DeclData", kAllNumbers}};
    for (const auto& needed : kNeeded)
        if (type.size() == std::strlen(needed.type) && strncasecmp(type.data(), needed.type, type.size()) == 0)
            return needed.numbers;
    return 0;
}

// A working array whose every element is written before it is read: no
// clearing pass over memory that is about to be filled anyway.
template <class T>
class Filled {
public:
    Filled() = default;
    explicit Filled(std::size_t n) { Resize(n); }
    void Resize(std::size_t n) {
        data_ = formats::ScratchVector<T>();
        data_.resize(n);
    }
    T* data() { return data_.data(); }
    std::size_t size() const { return data_.size(); }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }

private:
    formats::ScratchVector<T> data_;
};

// Working lists that grow as they are filled, without clearing.
using IndexList = formats::ScratchVector<std::uint32_t>;

// Reads the numbers of one object in order, checking every count against
// what is left before anything is sized by it.
class Numbers {
public:
    Numbers(const Node& node, std::string& error) : node_(node), error_(error) {}

    bool Float(float& out) {
        if (pos_ >= node_.numbers.size()) return Fail("ends before all its values");
        out = ToFloat(node_.numbers[pos_++]);
        return true;
    }
    // `count` floats at once: one bounds check for a whole array.
    bool Floats(float* out, std::size_t count) {
        if (count > Left()) return Fail("ends before all its values");
        const double* in = node_.numbers.data() + pos_;
        for (std::size_t i = 0; i < count; ++i) out[i] = ToFloat(in[i]);
        pos_ += count;
        return true;
    }
    bool Index(std::uint32_t& out) {
        if (pos_ >= node_.numbers.size()) return Fail("ends before all its values");
        const double v = node_.numbers[pos_++];
        if (!(v >= 0 && v <= 4294967295.0)) return Fail("has a bad count or index");
        out = static_cast<std::uint32_t>(v);
        if (double(out) != v) return Fail("has a bad count or index");  // a fraction
        return true;
    }
    // A count of items of at least `perItem` numbers each.
    bool Count(std::uint32_t& out, std::size_t perItem) {
        if (!Index(out)) return false;
        if (std::uint64_t(out) * perItem > Left()) return Fail("has a count larger than its data");
        return true;
    }
    std::size_t Left() const { return node_.numbers.size() - pos_; }
    bool Fail(const char* why) {
        error_ = node_.where + ": " + node_.type + " " + why;
        return false;
    }

private:
    const Node& node_;
    std::string& error_;
    std::size_t pos_ = 0;
};

struct Builder {
    const Tree& tree;
    Mesh& out;
    std::string& error;
    std::unordered_map<std::string, std::uint32_t> byName;
    std::unordered_map<std::string, std::uint32_t> byGuid;
    std::size_t expanded = 0;  // frames and meshes built so far, each reference counting anew
    std::unordered_map<const Node*, SharedText> textureNames;  // by TextureFilename object

    bool CountObject(const Node& node) {
        if (++expanded <= kMaxExpandedObjects) return true;
        error = node.where + ": references expand the file past " + std::to_string(kMaxExpandedObjects) +
                " frames and meshes";
        return false;
    }

    // The object a child entry stands for: itself, or what a reference names.
    const Node* Resolve(std::uint32_t index) {
        const Node& node = tree.nodes[index];
        if (!node.isReference) return &node;
        if (!node.name.empty()) {
            auto it = byName.find(node.name);
            if (it != byName.end()) return &tree.nodes[it->second];
        }
        if (!node.guid.empty()) {
            auto it = byGuid.find(node.guid);
            if (it != byGuid.end()) return &tree.nodes[it->second];
        }
        return nullptr;
    }

    bool Frame(const Node& frame, const Matrix& parent, int depth) {
        if (depth > kMaxNesting) {
            error = frame.where + ": frames nested too deep (or a frame refers to itself)";
            return false;
        }
        if (!CountObject(frame)) return false;
        Matrix local;
        for (std::uint32_t c : frame.children) {
            const Node& child = tree.nodes[c];
            if (!TypeIs(child, "FrameTransformMatrix")) continue;
            if (child.numbers.size() < 16) {
                error = child.where + ": FrameTransformMatrix holds fewer than 16 values";
                return false;
            }
            for (int i = 0; i < 16; ++i) local.m[i / 4][i % 4] = child.numbers[i];
            local.identity = false;
            break;
        }
        const Matrix world = Multiply(local, parent);
        for (std::uint32_t c : frame.children) {
            const Node* child = Resolve(c);
            if (!child) continue;  // a reference to nothing adds nothing
            if (TypeIs(*child, "Mesh")) {
                if (!AddMesh(*child, world)) return false;
            } else if (TypeIs(*child, "Frame")) {
                if (!Frame(*child, world, depth + 1)) return false;
            }
        }
        return true;
    }

    bool ReadMaterial(const Node& node, Material& m) {
        Numbers n(node, error);
        for (float& v : m.diffuse)
            if (!n.Float(v)) return false;
        if (!n.Float(m.power)) return false;
        for (float& v : m.specular)
            if (!n.Float(v)) return false;
        for (float& v : m.emissive)
            if (!n.Float(v)) return false;
        for (std::uint32_t c : node.children) {
            const Node* child = Resolve(c);
            if (!child || (!TypeIs(*child, "TextureFilename"))) continue;
            m.hasTexture = true;
            // Every material naming this object shares one copy of its text.
            auto named = textureNames.find(child);
            if (named == textureNames.end())
                named = textureNames.emplace(child, child->strings.empty() ? std::string() : child->strings[0]).first;
            m.textureFilename = named->second;
            break;
        }
        return true;
    }

    bool AddMesh(const Node& node, const Matrix& world);
};

bool Builder::AddMesh(const Node& node, const Matrix& world) {
    if (!CountObject(node)) return false;
    Numbers n(node, error);
    std::uint32_t vertexCount = 0;
    if (!n.Count(vertexCount, 3)) return false;
    Filled<float> positions(std::size_t(vertexCount) * 3);
    if (!n.Floats(positions.data(), positions.size())) return false;
    std::uint32_t faceCount = 0;
    if (!n.Count(faceCount, 1)) return false;
    // Faces flattened: faceStart[f] .. faceStart[f + 1] index into corners.
    Filled<std::uint32_t> faceStart(std::size_t(faceCount) + 1);
    IndexList corners;
    corners.reserve(std::min<std::size_t>(std::size_t(faceCount) * 3, n.Left()));
    for (std::uint32_t f = 0; f < faceCount; ++f) {
        faceStart[f] = std::uint32_t(corners.size());
        std::uint32_t count = 0;
        if (!n.Count(count, 1)) return false;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t v = 0;
            if (!n.Index(v)) return false;
            if (v >= vertexCount) return n.Fail("has a face with a vertex index out of range");
            corners.push_back(v);
        }
    }
    faceStart[faceCount] = std::uint32_t(corners.size());

    const Node* normals = nullptr;
    const Node* texCoords = nullptr;
    const Node* colors = nullptr;
    const Node* materialList = nullptr;
    const Node* packedNode = nullptr;
    for (std::uint32_t c : node.children) {
        const Node* child = Resolve(c);
        if (!child) continue;
        if (!normals && TypeIs(*child, "MeshNormals")) normals = child;
        else if (!texCoords && TypeIs(*child, "MeshTextureCoords")) texCoords = child;
        else if (!colors && TypeIs(*child, "MeshVertexColors")) colors = child;
        else if (!materialList && TypeIs(*child, "MeshMaterialList")) materialList = child;
        else if (!packedNode && (TypeIs(*child, "FVFData") || TypeIs(*child, "DeclData"))) packedNode = child;
        // Skinning, duplication indices and unknown templates: the static pose
        // needs none of them.
    }
    // Normals, coordinates and colours packed per vertex stand in for the
    // objects that carry them when those are missing.
    PackedVertexData packed;
    if (packedNode && !ReadPackedVertexData(*packedNode, vertexCount, packed, error)) return false;

    // Normal index per corner, in the corners' order.
    Filled<float> normalValues;
    Filled<std::uint32_t> cornerNormal;
    if (normals) {
        Numbers nn(*normals, error);
        std::uint32_t normalCount = 0;
        if (!nn.Count(normalCount, 3)) return false;
        normalValues.Resize(std::size_t(normalCount) * 3);
        if (!nn.Floats(normalValues.data(), normalValues.size())) return false;
        std::uint32_t normalFaces = 0;
        if (!nn.Count(normalFaces, 1)) return false;
        if (normalFaces != faceCount) return nn.Fail("has another number of faces than its mesh");
        cornerNormal.Resize(corners.size());
        for (std::uint32_t f = 0; f < faceCount; ++f) {
            std::uint32_t count = 0;
            if (!nn.Count(count, 1)) return false;
            if (count != faceStart[f + 1] - faceStart[f])
                return nn.Fail("has a face with another number of corners than its mesh");
            for (std::uint32_t i = 0; i < count; ++i) {
                std::uint32_t index = 0;
                if (!nn.Index(index)) return false;
                if (index >= normalCount) return nn.Fail("has a normal index out of range");
                cornerNormal[faceStart[f] + i] = index;
            }
        }
    }

    // Subset per face.
    std::vector<Material> materials;
    Filled<std::uint32_t> faceMaterial(faceCount);
    if (!materialList) std::fill(faceMaterial.data(), faceMaterial.data() + faceCount, 0u);
    if (materialList) {
        Numbers mn(*materialList, error);
        std::uint32_t materialCount = 0, indexCount = 0;
        if (!mn.Index(materialCount)) return false;
        if (!mn.Count(indexCount, 1)) return false;
        std::uint32_t last = 0;
        for (std::uint32_t i = 0; i < indexCount; ++i) {
            std::uint32_t m = 0;
            if (!mn.Index(m)) return false;
            if (m >= materialCount) return mn.Fail("has a face material out of range");
            if (i < faceCount) faceMaterial[i] = m;
            last = m;
        }
        // Fewer indexes than faces: the last one holds for the rest.
        for (std::uint32_t f = indexCount; f < faceCount; ++f) faceMaterial[f] = last;
        for (std::uint32_t c : materialList->children) {
            if (materials.size() == materialCount) break;
            const Node* child = Resolve(c);
            if (!child) {
                error = tree.nodes[c].where + ": reference to an unknown material \"" +
                        tree.nodes[c].name + "\"";
                return false;
            }
            if (!TypeIs(*child, "Material")) continue;
            materials.emplace_back();
            if (!ReadMaterial(*child, materials.back())) return false;
        }
        if (materials.size() < materialCount) return mn.Fail("names fewer materials than it counts");
    }
    if (materials.empty()) materials.emplace_back();  // one default material, all faces in it
    if (out.materials.size() + materials.size() > kMaxExpandedObjects) {
        error = node.where + ": the merged mesh grows past " + std::to_string(kMaxExpandedObjects) + " materials";
        return false;
    }

    // Output vertices: the file's vertices in order, then a copy of a vertex
    // for each further normal a face gives it (Direct3D keeps a vertex whole
    // only where all its faces agree on its normal).
    constexpr std::uint32_t kUnset = 0xFFFFFFFFu;
    IndexList sourceOf(vertexCount);  // output vertex -> file vertex
    for (std::uint32_t v = 0; v < vertexCount; ++v) sourceOf[v] = v;
    IndexList normalOf;               // output vertex -> normal index
    Filled<std::uint32_t> cornerVertex(corners.size());
    if (normals) {
        normalOf.assign(vertexCount, kUnset);
        // The first copies of one file vertex form a chain from the vertex
        // itself; a vertex has few distinct normals, so walking it beats
        // hashing. A vertex with more normals than the chain holds (a file
        // may give one vertex a normal of its own at every corner) finds the
        // rest by hashing, so the work stays linear in the corners.
        constexpr unsigned kChainCopies = 8;
        IndexList nextCopy(vertexCount, kUnset);
        std::unordered_map<std::uint64_t, std::uint32_t> furtherCopies;  // (file vertex, normal) -> copy
        for (std::size_t i = 0; i < corners.size(); ++i) {
            const std::uint32_t v = corners[i], ni = cornerNormal[i];
            if (normalOf[v] == kUnset) normalOf[v] = ni;
            std::uint32_t k = v;
            unsigned steps = 0;
            while (normalOf[k] != ni && nextCopy[k] != kUnset) {
                k = nextCopy[k];
                ++steps;
            }
            if (normalOf[k] != ni) {
                const std::uint32_t copy = std::uint32_t(sourceOf.size());
                bool made = true;
                if (steps < kChainCopies) {
                    nextCopy[k] = copy;
                    k = copy;
                } else {
                    auto found = furtherCopies.emplace((std::uint64_t(v) << 32) | ni, copy);
                    made = found.second;
                    k = found.first->second;
                }
                if (made) {
                    sourceOf.push_back(v);
                    normalOf.push_back(ni);
                    nextCopy.push_back(kUnset);
                }
            }
            cornerVertex[i] = k;
        }
    } else {
        for (std::size_t i = 0; i < corners.size(); ++i) cornerVertex[i] = corners[i];
    }
    const std::size_t base = out.vertices.size();
    std::size_t triangles = 0;
    for (std::uint32_t f = 0; f < faceCount; ++f)
        if (faceStart[f + 1] - faceStart[f] > 2) triangles += faceStart[f + 1] - faceStart[f] - 2;
    if (base + sourceOf.size() > kMaxVertices) {
        error = node.where + ": the merged mesh grows past " + std::to_string(kMaxVertices) + " vertices";
        return false;
    }
    if (out.attributes.size() + triangles > kMaxTriangles) {
        error = node.where + ": the merged mesh grows past " + std::to_string(kMaxTriangles) + " triangles";
        return false;
    }
    out.vertices.resize(base + sourceOf.size());
    for (std::size_t k = 0; k < sourceOf.size(); ++k) {
        Vertex& vx = out.vertices[base + k];
        std::memcpy(vx.position, &positions[std::size_t(sourceOf[k]) * 3], sizeof vx.position);
        if (normals && normalOf[k] != kUnset)
            std::memcpy(vx.normal, &normalValues[std::size_t(normalOf[k]) * 3], sizeof vx.normal);
    }

    if (!texCoords && !packed.uv.empty()) {
        for (std::size_t k = 0; k < sourceOf.size(); ++k)
            std::memcpy(out.vertices[base + k].uv, &packed.uv[std::size_t(sourceOf[k]) * 2], 2 * sizeof(float));
        out.hasTexCoords = true;
    }
    if (!colors && !packed.colors.empty()) {
        for (std::size_t k = 0; k < sourceOf.size(); ++k) out.vertices[base + k].color = packed.colors[sourceOf[k]];
        out.hasColors = true;
    }
    if (!normals && !packed.normals.empty()) {
        for (std::size_t k = 0; k < sourceOf.size(); ++k)
            std::memcpy(out.vertices[base + k].normal, &packed.normals[std::size_t(sourceOf[k]) * 3], 3 * sizeof(float));
        out.hasNormals = true;
    }
    if (texCoords) {
        Numbers tn(*texCoords, error);
        std::uint32_t count = 0;
        if (!tn.Count(count, 2)) return false;
        Filled<float> uv(std::size_t(count) * 2);
        if (!tn.Floats(uv.data(), uv.size())) return false;
        // Fewer coordinates than vertices: the rest keep (0, 0).
        for (std::size_t k = 0; k < sourceOf.size(); ++k)
            if (sourceOf[k] < count)
                std::memcpy(out.vertices[base + k].uv, &uv[std::size_t(sourceOf[k]) * 2], 2 * sizeof(float));
        out.hasTexCoords = true;
    }
    if (colors) {
        Numbers cn(*colors, error);
        std::uint32_t count = 0;
        if (!cn.Count(count, 5)) return false;
        IndexList argb(vertexCount, 0xFFFFFFFFu);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t index = 0;
            float rgba[4];
            if (!cn.Index(index)) return false;
            for (float& c : rgba)
                if (!cn.Float(c)) return false;
            if (index >= vertexCount) continue;  // a colour for no vertex changes nothing
            std::uint32_t packed = 0;
            const int shift[4] = {16, 8, 0, 24};
            for (int c = 0; c < 4; ++c) {
                const float v = rgba[c] < 0 ? 0 : rgba[c] > 1 ? 1 : rgba[c];
                packed |= std::uint32_t(v * 255.0f + 0.5f) << shift[c];
            }
            argb[index] = packed;
        }
        for (std::size_t k = 0; k < sourceOf.size(); ++k) out.vertices[base + k].color = argb[sourceOf[k]];
        out.hasColors = true;
    }
    if (normals) out.hasNormals = true;

    // Frame transform: positions by the matrix, normals by its inverse
    // transpose (the cofactor matrix, scaled back to their length).
    if (!world.identity) {
        const auto& m = world.m;
        double cof[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
                cof[i][j] = m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1];
            }
        // A rotation with a uniform scale (what frames nearly always hold)
        // scales every normal by the same factor: one division for the mesh
        // instead of two square roots and a division per vertex.
        double gram[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) gram[i][j] = cof[0][i] * cof[0][j] + cof[1][i] * cof[1][j] + cof[2][i] * cof[2][j];
        const double s2 = gram[0][0];
        bool uniform = s2 > 0 && std::isfinite(s2);
        for (int i = 0; i < 3 && uniform; ++i)
            for (int j = 0; j < 3 && uniform; ++j)
                uniform = std::fabs(gram[i][j] - (i == j ? s2 : 0.0)) <= 1e-12 * s2;
        const double uniformScale = uniform ? 1.0 / std::sqrt(s2) : 0.0;
        for (std::size_t k = base; k < out.vertices.size(); ++k) {
            Vertex& vx = out.vertices[k];
            const double p[3] = {vx.position[0], vx.position[1], vx.position[2]};
            for (int j = 0; j < 3; ++j)
                vx.position[j] = ToFloat(p[0] * m[0][j] + p[1] * m[1][j] + p[2] * m[2][j] + m[3][j]);
            const double nv[3] = {vx.normal[0], vx.normal[1], vx.normal[2]};
            if (uniform) {
                for (int j = 0; j < 3; ++j)
                    vx.normal[j] = ToFloat((nv[0] * cof[0][j] + nv[1] * cof[1][j] + nv[2] * cof[2][j]) * uniformScale);
                continue;
            }
            const double before = std::sqrt(nv[0] * nv[0] + nv[1] * nv[1] + nv[2] * nv[2]);
            double r[3];
            for (int j = 0; j < 3; ++j) r[j] = nv[0] * cof[0][j] + nv[1] * cof[1][j] + nv[2] * cof[2][j];
            const double after = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
            if (after > 0 && std::isfinite(after)) {
                const double scale = before / after;
                for (int j = 0; j < 3; ++j) vx.normal[j] = ToFloat(r[j] * scale);
            }
        }
    }

    // Triangles: each polygon fanned from its first corner.
    const std::uint32_t subsetBase = std::uint32_t(out.materials.size());
    std::size_t at = out.indices.size(), face = out.attributes.size();
    out.indices.resize(at + triangles * 3);
    out.attributes.resize(face + triangles);
    std::uint32_t* indices = out.indices.data();
    std::uint32_t* attributes = out.attributes.data();
    for (std::uint32_t f = 0; f < faceCount; ++f) {
        const std::uint32_t first = faceStart[f], end = faceStart[f + 1];
        for (std::uint32_t i = first + 2; i < end; ++i) {
            indices[at++] = std::uint32_t(base + cornerVertex[first]);
            indices[at++] = std::uint32_t(base + cornerVertex[i - 1]);
            indices[at++] = std::uint32_t(base + cornerVertex[i]);
            attributes[face++] = subsetBase + faceMaterial[f];
        }
    }
    out.materials.insert(out.materials.end(), materials.begin(), materials.end());
    return true;
}

}  // namespace

// A thread's parsed tree, kept from one file to the next so its number store
// is not handed back to the system and faulted in again on each load; a tree
// that grew past this is released after use.
constexpr std::size_t kKeptTreeBytes = std::size_t(64) << 20;

bool ReadXFile(const std::uint8_t* data, std::size_t size, Mesh& mesh, std::string& error) {
    mesh = Mesh();
    thread_local Tree tree;
    struct Release {  // on every return
        ~Release() {
            if (tree.numberStore.capacity() * sizeof(double) + tree.nodes.capacity() * sizeof(Node) > kKeptTreeBytes)
                tree = Tree();
            else
                tree.nodes.clear();  // their strings
        }
    } release;
    if (!ParseTree(data, size, tree, error, NumbersNeeded)) return false;
    Builder builder{tree, mesh, error, {}, {}, 0, {}};
    // The merged arrays sized once from what the meshes declare (a hint: a
    // mesh named twice adds twice, and normals may split vertices), instead
    // of growing and copying mesh by mesh.
    std::size_t vertexHint = 0, cornerHint = 0;
    for (std::uint32_t i = 0; i < tree.nodes.size(); ++i) {
        const Node& node = tree.nodes[i];
        if (node.isReference) continue;
        if (!node.name.empty()) builder.byName.emplace(node.name, i);
        if (!node.guid.empty()) builder.byGuid.emplace(node.guid, i);
        if (TypeIs(node, "Mesh") && !node.numbers.empty()) {
            // Never more than the values that are there: a count is only a claim.
            const double vertices = std::min(node.numbers[0], double(node.numbers.size()) / 3);
            vertexHint += vertices > 0 ? std::size_t(vertices) : 0;
            cornerHint += node.numbers.size() - std::min(node.numbers.size(), std::size_t(vertices > 0 ? vertices : 0) * 3);
        }
    }
    mesh.vertices.reserve(vertexHint + vertexHint / 4);
    mesh.indices.reserve(cornerHint);
    mesh.attributes.reserve(cornerHint / 3);
    const Matrix identity;
    for (std::uint32_t root : tree.roots) {
        const Node& node = tree.nodes[root];
        bool ok = true;
        if (TypeIs(node, "Mesh")) ok = builder.AddMesh(node, identity);
        else if (TypeIs(node, "Frame")) ok = builder.Frame(node, identity, 0);
        if (!ok) {
            mesh = Mesh();
            return false;
        }
    }
    if (mesh.indices.empty() && mesh.vertices.empty()) {
        error = "no mesh in the file";
        return false;
    }
    return true;
}

}  // namespace xfile
