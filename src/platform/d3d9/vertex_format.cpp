#include "platform/d3d9/vertex_format.h"

#include <cstdint>

namespace d3d9 {

VertexLayout LayoutOfFvf(DWORD fvf) {
    VertexLayout layout{};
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
        return layout;
    }
    if (fvf & D3DFVF_NORMAL) {
        layout.normalOffset = offset;
        offset += 12;
    }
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
    if (layout.texCoordSets > 8) layout.texCoordSets = 8;
    if (layout.texCoordSets > 0) layout.texCoordOffset = offset;
    offset += 8 * layout.texCoordSets;
    layout.stride = UINT(offset);
    return layout;
}

UINT FvfStride(DWORD fvf) { return LayoutOfFvf(fvf).stride; }

bool VertexCountFor(D3DPRIMITIVETYPE type, UINT count, UINT* vertexCount) {
    const std::uint64_t n = count;
    std::uint64_t vertices = 0;
    switch (type) {
        case D3DPT_POINTLIST: vertices = n; break;
        case D3DPT_LINELIST: vertices = n * 2; break;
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

}  // namespace d3d9
