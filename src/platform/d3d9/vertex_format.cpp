/*
 * Builds the byte layout of a flexible vertex format, converts primitive counts to vertex counts,
 * and maps shader input semantics to the attribute locations declared in the header. LayoutOfFvf
 * walks the elements in their fixed format order, adding each one's size to a running offset.
 * FvfStride is the final offset of that walk. VertexCountFor does its arithmetic in 64 bits so it
 * can refuse counts that do not fit. AttributeLocationOfSemantic splits the upper-cased name into
 * a base and a trailing index, then looks up the pair.
 */
#include "platform/d3d9/vertex_format.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace d3d9 {

VertexLayout LayoutOfFvf(DWORD fvf) {
    VertexLayout layout{};
    // Absent elements keep -1; value-initialisation has already set valid, pretransformed,
    // texCoordSets and stride to false or 0.
    layout.normalOffset = layout.diffuseOffset = layout.specularOffset = layout.texCoordOffset = -1;
    int offset = 0;
    DWORD position = fvf & D3DFVF_POSITION_MASK;
    if (position == D3DFVF_XYZ) {
        offset = 12;
        layout.valid = true;
    } else if (position == D3DFVF_XYZRHW) {
        offset = 16;
        layout.valid = true;
        layout.pretransformed = true;
    } else {
        // Any other position type returns valid false with stride 0, which FvfStride passes on as
        // its "no position" answer.
        return layout;
    }
    if (fvf & D3DFVF_NORMAL) {
        layout.normalOffset = offset;
        offset += 12;
    }
    // A point size takes 4 bytes of the vertex but gets no offset, since nothing reads it.
    if (fvf & D3DFVF_PSIZE) offset += 4;
    if (fvf & D3DFVF_DIFFUSE) {
        layout.diffuseOffset = offset;
        offset += 4;
    }
    if (fvf & D3DFVF_SPECULAR) {
        layout.specularOffset = offset;
        offset += 4;
    }
    // Every texture coordinate set is two floats (the format sizes other than
    // two are never used by the viewer).
    layout.texCoordSets = int((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    // The count field can hold more than eight sets, so it is clamped to eight.
    if (layout.texCoordSets > 8) layout.texCoordSets = 8;
    if (layout.texCoordSets > 0) layout.texCoordOffset = offset;
    offset += 8 * layout.texCoordSets;
    // Example: XYZ | NORMAL | DIFFUSE | TEX1 gives normal at 12, diffuse at 24, texture
    // coordinates at 28 and a stride of 36.
    layout.stride = UINT(offset);
    return layout;
}

UINT FvfStride(DWORD fvf) { return LayoutOfFvf(fvf).stride; }

bool VertexCountFor(D3DPRIMITIVETYPE type, UINT count, UINT* vertexCount) {
    // Widened so n * 3 cannot wrap; 0x60000000 triangles need 0x120000000 vertices and are refused
    // below.
    const std::uint64_t n = count;
    std::uint64_t vertices = 0;
    switch (type) {
        case D3DPT_POINTLIST: vertices = n; break;
        case D3DPT_LINELIST: vertices = n * 2; break;
        // Strips and fans with zero primitives need zero vertices, not the one or two extra that a
        // non-empty one needs.
        case D3DPT_LINESTRIP: vertices = n ? n + 1 : 0; break;
        case D3DPT_TRIANGLELIST: vertices = n * 3; break;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN: vertices = n ? n + 2 : 0; break;
        default: return false;
    }
    // A count whose vertices do not fit 32 bits is refused, never drawn wrapped around.
    if (vertices > 0xFFFFFFFFu) return false;
    *vertexCount = UINT(vertices);
    return true;
}

int AttributeLocationOfSemantic(const char* semantic) {
    if (!semantic) return -1;
    std::string name;
    // Upper-casing lets "texcoord0" and "TEXCOORD0" map alike.
    for (const char* p = semantic; *p; ++p) name += char(std::toupper(static_cast<unsigned char>(*p)));
    std::size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
    const std::string base = name.substr(0, digits);
    // Only a suffix of one or two digits is read as the index, and no suffix means index 0. For
    // example, "COLOR1" gives base "COLOR" and index 1.
    const int index = digits < name.size() && name.size() - digits < 3 ? std::atoi(name.c_str() + digits) : 0;
    if (index == 0 && (base == "POSITION" || base == "SV_POSITION")) return int(kPositionAttrib);
    if (index == 0 && base == "NORMAL") return int(kNormalAttrib);
    if (base == "COLOR" && index == 0) return int(kDiffuseAttrib);
    if (base == "COLOR" && index == 1) return int(kSpecularAttrib);
    if (base == "TEXCOORD" && index == 0) return int(kTexCoord0Attrib);
    // The rest take the unfed locations, each its own.
    static const struct { const char* base; int index; } kUnfed[] = {
        {"TANGENT", 0}, {"BINORMAL", 0}, {"BLENDWEIGHT", 0}, {"BLENDINDICES", 0},
        {"TEXCOORD", 1}, {"TEXCOORD", 2}, {"TEXCOORD", 3}, {"TEXCOORD", 4}};
    // The position in this table sets the location. "TEXCOORD2" is entry 5, so it gets 8 + 5 = 13.
    // The eight entries fill locations 8 to 15, all below kMaxAttribs.
    for (unsigned i = 0; i < sizeof kUnfed / sizeof kUnfed[0]; ++i)
        if (base == kUnfed[i].base && index == kUnfed[i].index) return int(kUnfedAttrib + i);
    // Unlisted pairs, such as "TEXCOORD5" or "TANGENT1", get no location.
    return -1;
}

}  // namespace d3d9
