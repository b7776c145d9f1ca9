// A DirectX .x file as a Direct3D 9 program sees it after loading: every mesh
// of the frame hierarchy merged into one triangle list with the frame
// transforms applied, one subset per material.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/formats/large_memory.h"

namespace xfile {

// Text that copies of a value share: a material named again and again by
// reference holds its texture name once, however long it is.
class SharedText {
public:
    SharedText() = default;
    SharedText(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}
    SharedText(const char* text) : SharedText(std::string(text)) {}

    const std::string& str() const { return text_ ? *text_ : Empty(); }
    const char* data() const { return str().data(); }
    std::size_t size() const { return str().size(); }
    bool empty() const { return str().empty(); }
    // The same text held once, not only equal text.
    const void* Storage() const { return text_.get(); }

    friend bool operator==(const SharedText& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const SharedText& a, const char* b) { return a.str() == b; }
    friend std::ostream& operator<<(std::ostream& out, const SharedText& t) { return out << t.str(); }

private:
    static const std::string& Empty() {
        static const std::string empty;
        return empty;
    }
    std::shared_ptr<const std::string> text_;
};

struct Material {
    float diffuse[4] = {0.5f, 0.5f, 0.5f, 1.0f};  // the file's faceColor, RGBA
    float power = 0;
    float specular[3] = {0, 0, 0};
    float emissive[3] = {0, 0, 0};
    bool hasTexture = false;
    SharedText textureFilename;  // bytes as written between the quotes
};

struct Vertex {
    float position[3] = {0, 0, 0};
    float normal[3] = {0, 0, 0};
    std::uint32_t color = 0xFFFFFFFFu;  // ARGB, as a D3DFVF_DIFFUSE vertex holds it
    float uv[2] = {0, 0};
};

// The merged arrays: large ones, filled once, never cleared first.
template <class T>
using MeshArray = std::vector<T, formats::UninitializedAllocator<T>>;

struct Mesh {
    MeshArray<Vertex> vertices;
    MeshArray<std::uint32_t> indices;     // three per triangle
    MeshArray<std::uint32_t> attributes;  // subset (material index) per triangle
    std::vector<Material> materials;        // one per subset
    bool hasNormals = false;    // some mesh had MeshNormals
    bool hasColors = false;     // some mesh had MeshVertexColors
    bool hasTexCoords = false;  // some mesh had MeshTextureCoords
};

// References let a small file name the same frames and meshes again and
// again (each frame naming the one before twice doubles the mesh per level).
// What the references expand to is bounded far above any real mesh; past a
// bound the file fails with a reason instead of growing without end.
constexpr std::size_t kMaxExpandedObjects = std::size_t(1) << 20;  // frames and meshes built
constexpr std::size_t kMaxVertices = std::size_t(1) << 24;
constexpr std::size_t kMaxTriangles = std::size_t(1) << 24;

// Reads a whole .x file held in memory. False with a reason ("line 12: ...",
// "offset 0x1a4: ...") when it is malformed or holds no mesh.
bool ReadXFile(const std::uint8_t* data, std::size_t size, Mesh& mesh, std::string& error);

}  // namespace xfile
