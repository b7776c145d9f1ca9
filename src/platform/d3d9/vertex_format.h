// Flexible vertex formats (FVF): where each element sits in a vertex.
#pragma once

#include "platform/d3d9/d3d9types.h"

namespace d3d9 {

// Vertex attribute locations, the one place that fixes them: the draw path
// feeds vertex elements here, the fixed-function stage and effect programs
// read them from here.
constexpr unsigned kPositionAttrib = 0, kNormalAttrib = 1, kDiffuseAttrib = 2, kSpecularAttrib = 3,
                   kTexCoord0Attrib = 4;
// The vertex's second texture coordinate set, for the fixed function's
// TEXCOORDINDEX (effects read TEXCOORD1 and up as unfed constants).
constexpr unsigned kTexCoord1Attrib = 5;
// Elements a flexible vertex format cannot carry (tangents, blend weights,
// further texture sets) read as constants from this location on: no array
// is ever enabled there.
constexpr unsigned kUnfedAttrib = 8;
constexpr unsigned kMaxAttribs = 16;

// The location of a shader input by its Direct3D semantic ("POSITION",
// "NORMAL0", "COLOR1", "TEXCOORD0", case as written): one of the above, or a
// location from kUnfedAttrib up for an element the vertex cannot carry
// (distinct per semantic and index while they last), -1 beyond that.
int AttributeLocationOfSemantic(const char* semantic);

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
