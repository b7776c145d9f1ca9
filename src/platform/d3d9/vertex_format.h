// Flexible vertex formats (FVF): where each element sits in a vertex.
#pragma once

#include "platform/d3d9/d3d9types.h"

namespace d3d9 {

struct VertexLayout {
    bool valid;           // a position type the device draws (XYZ or XYZRHW)
    bool pretransformed;  // XYZRHW: x, y in render-target pixels, never lit
    int normalOffset;     // -1 when absent
    int diffuseOffset;    // D3DCOLOR (bytes B, G, R, A)
    int specularOffset;
    int texCoordOffset;   // first set of two floats
    int texCoordSets;
    UINT stride;
};

VertexLayout LayoutOfFvf(DWORD fvf);

// Size in bytes of one vertex of the format; 0 for a format without a position.
UINT FvfStride(DWORD fvf);

// Vertices a primitive count needs, and whether the type is one Direct3D knows.
bool VertexCountFor(D3DPRIMITIVETYPE type, UINT primitiveCount, UINT* vertexCount);

}  // namespace d3d9
