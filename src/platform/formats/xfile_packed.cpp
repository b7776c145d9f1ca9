/*
 * Reads per-vertex normals, the first texture coordinates and diffuse colours from a node whose
 * numbers hold either an FVF code or a vertex declaration, then a DWORD count, then that many
 * DWORDs of interleaved vertex data. A layout pass lists the wanted components with their DWORD
 * offsets and adds up the vertex stride. A copy pass then reads each vertex at pos + v × stride. A
 * layout it cannot size, or data too short for every vertex, leaves the output empty but still
 * returns true.
 */
#include "platform/formats/xfile_packed.h"

#include <cmath>
#include <cstring>
#include <strings.h>

namespace xfile {
namespace {

// FVF bits (the values of D3DFVF_*), as FVFData's first DWORD gives them.
constexpr std::uint32_t kFvfNormal = 0x010, kFvfPSize = 0x020, kFvfDiffuse = 0x040, kFvfSpecular = 0x080;

// Vertex declaration types and usages (D3DDECLTYPE_*, D3DDECLUSAGE_*).
constexpr std::uint32_t kTypeFloat2 = 1, kTypeFloat3 = 2, kTypeColor = 4;
constexpr std::uint32_t kUsageNormal = 3, kUsageTexcoord = 5, kUsageColor = 10;

// DWORDs of each declaration type, FLOAT1 to FLOAT16_4; 0 for types that do not exist.
constexpr std::uint32_t kTypeDwords[17] = {1, 2, 3, 4, 1, 1, 1, 2, 1, 1, 2, 1, 2, 1, 1, 1, 2};

struct Component {
    enum Kind { Skip, Normal, Uv, Color } kind;
    std::uint32_t offset;  // in DWORDs within the vertex
    std::uint32_t dwords;  // for Uv: how many to read, 1 or 2
};

// Accepts only whole numbers from 0 to 2^32−1, so -1 or 3.5 return false; the negated comparison
// also rejects NaN, because every comparison with NaN is false.
bool Dword(double v, std::uint32_t& out) {
    if (!(v >= 0 && v <= 4294967295.0) || v != std::floor(v)) return false;
    out = std::uint32_t(v);
    return true;
}

// Reads the DWORD's bits as a float; infinities and NaN become 0.0.
float AsFloat(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return std::isfinite(f) ? f : 0.0f;
}

}  // namespace

bool ReadPackedVertexData(const Node& node, std::uint32_t vertexCount, PackedVertexData& out,
                          std::string& error) {
    out = PackedVertexData();
    const NumberList& n = node.numbers;
    auto fail = [&](const char* why) {
        error = node.where + ": " + node.type + " " + why;
        return false;
    };
    std::vector<Component> components;
    std::uint32_t stride = 0;
    std::size_t pos = 0;
    std::uint32_t value = 0;
    if (strcasecmp(node.type.c_str(), "FVFData") == 0) {
        std::uint32_t fvf = 0;
        if (n.size() < 2 || !Dword(n[0], fvf)) return fail("ends before its format");
        pos = 1;
        if (fvf & kFvfNormal) {
            components.push_back({Component::Normal, stride, 3});
            stride += 3;
        }
        if (fvf & kFvfPSize) ++stride;
        if (fvf & kFvfDiffuse) components.push_back({Component::Color, stride++, 1});
        if (fvf & kFvfSpecular) ++stride;
        // Bits 8–11 give the number of texture sets, and each set's size comes from a 2-bit code
        // at bit 16 + 2s. Only set 0 is read, at most two DWORDs of it, but every set adds to the
        // stride. For example, fvf 0x150 puts the normal at offset 0, the colour at 3 and the UV
        // at 4, giving a stride of 6.
        const std::uint32_t sets = (fvf >> 8) & 0xF;
        for (std::uint32_t s = 0; s < sets && s < 8; ++s) {
            static const std::uint32_t kSetDwords[4] = {2, 3, 4, 1};  // D3DFVF_TEXCOORDSIZE codes
            const std::uint32_t size = kSetDwords[(fvf >> (16 + 2 * s)) & 3];
            if (s == 0) components.push_back({Component::Uv, stride, size < 2 ? size : 2});
            stride += size;
        }
    } else {
        std::uint32_t elements = 0;
        if (n.empty() || !Dword(n[0], elements)) return fail("ends before its elements");
        // Each element takes four numbers, of which type, usage and index are read; the 64-bit
        // product keeps a huge count from wrapping.
        if (std::uint64_t(elements) * 4 > n.size() - 1) return fail("has a count larger than its data");
        pos = 1;
        for (std::uint32_t e = 0; e < elements; ++e, pos += 4) {
            std::uint32_t type = 0, usage = 0, index = 0;
            if (!Dword(n[pos], type) || !Dword(n[pos + 2], usage) || !Dword(n[pos + 3], index) || type > 16)
                return true;  // a declaration we cannot size: its data is not used
            const std::uint32_t dwords = kTypeDwords[type];
            // Kept are only FLOAT3 normals, texcoord set 0 as FLOAT2 or FLOAT3 (of which two
            // DWORDs are read), and colour 0 as a packed colour; every element still advances the
            // stride.
            if (usage == kUsageNormal && type == kTypeFloat3) components.push_back({Component::Normal, stride, 3});
            else if (usage == kUsageTexcoord && index == 0 && (type == kTypeFloat2 || type == kTypeFloat3))
                components.push_back({Component::Uv, stride, 2});
            else if (usage == kUsageColor && index == 0 && type == kTypeColor)
                components.push_back({Component::Color, stride, 1});
            stride += dwords;
        }
    }
    std::uint32_t total = 0;
    if (pos >= n.size() || !Dword(n[pos], total)) return fail("ends before its data");
    ++pos;
    if (total > n.size() - pos) return fail("has a count larger than its data");
    // Needs every vertex to lie within the counted data, which keeps the indexed reads of the copy
    // pass inside the number list.
    if (stride == 0 || components.empty() || std::uint64_t(stride) * vertexCount > total) return true;

    for (const Component& c : components) {
        if (c.kind == Component::Normal) out.normals.resize(std::size_t(vertexCount) * 3);
        if (c.kind == Component::Uv) out.uv.resize(std::size_t(vertexCount) * 2);
        if (c.kind == Component::Color) out.colors.resize(vertexCount);
    }
    for (std::uint32_t v = 0; v < vertexCount; ++v) {
        const std::size_t at = pos + std::size_t(v) * stride;
        for (const Component& c : components)
            for (std::uint32_t i = 0; i < c.dwords; ++i) {
                if (!Dword(n[at + c.offset + i], value)) return fail("holds a value that is not a DWORD");
                if (c.kind == Component::Normal) out.normals[std::size_t(v) * 3 + i] = AsFloat(value);
                if (c.kind == Component::Uv) out.uv[std::size_t(v) * 2 + i] = AsFloat(value);
                // The colour is stored as its raw DWORD and is not read as a float.
                if (c.kind == Component::Color) out.colors[v] = value;
            }
    }
    return true;
}

}  // namespace xfile
