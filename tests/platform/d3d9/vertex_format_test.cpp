// Where each element of a flexible vertex format sits.
#include "platform/d3d9/vertex_format.h"

#include <gtest/gtest.h>

namespace {

// Offsets are bytes from the start of the vertex, -1 where the element is absent. Position takes
// 16 bytes with XYZRHW and 12 with XYZ, a normal 12, diffuse 4, and each coordinate set 8. So
// "text" has diffuse at 16, texture at 20 and a stride of 20 + 8 = 28; "two texture sets" ends at
// 12 + 2 × 8 = 28.
TEST(VertexFormat, ElementOffsetsAndStrides) {
    struct Row {
        const char* name;
        DWORD fvf;
        bool valid, pretransformed;
        int normal, diffuse, texCoord;
        UINT stride;
    } rows[] = {
        {"loading bar", D3DFVF_XYZRHW | D3DFVF_DIFFUSE, true, true, -1, 16, -1, 20},
        {"text", D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, true, true, -1, 16, 20, 28},
        {"sphere", D3DFVF_XYZ | D3DFVF_NORMAL, true, false, 12, -1, -1, 24},
        {"screen quad", D3DFVF_XYZ | D3DFVF_TEX1, true, false, -1, -1, 12, 20},
        {"mesh", D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, true, false, 12, -1, 24, 32},
        {"coloured line", D3DFVF_XYZ | D3DFVF_DIFFUSE, true, false, -1, 12, -1, 16},
        {"two texture sets", D3DFVF_XYZ | D3DFVF_TEX2, true, false, -1, -1, 12, 28},
        {"no position", D3DFVF_NORMAL, false, false, -1, -1, -1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A format with no position comes back invalid with stride 0; the flags are not otherwise
        // checked.
        d3d9::VertexLayout l = d3d9::LayoutOfFvf(r.fvf);
        EXPECT_EQ(l.valid, r.valid);
        EXPECT_EQ(l.pretransformed, r.pretransformed);
        EXPECT_EQ(l.normalOffset, r.normal);
        EXPECT_EQ(l.diffuseOffset, r.diffuse);
        EXPECT_EQ(l.texCoordOffset, r.texCoord);
        EXPECT_EQ(l.stride, r.stride);
    }
}

// Vertices per count: list 3n, strip and fan n + 2, line list 2n, line strip n + 1, points n. Zero
// primitives need zero vertices even for a strip, not 2.
TEST(VertexFormat, VerticesPerPrimitiveCount) {
    struct Row { D3DPRIMITIVETYPE type; UINT count, vertices; } rows[] = {
        {D3DPT_TRIANGLELIST, 2, 6}, {D3DPT_TRIANGLESTRIP, 2, 4}, {D3DPT_TRIANGLEFAN, 3, 5},
        {D3DPT_LINELIST, 1, 2},     {D3DPT_LINESTRIP, 3, 4},     {D3DPT_POINTLIST, 5, 5},
        {D3DPT_TRIANGLESTRIP, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        // Seeded with 99 so a true return that never wrote n fails.
        UINT n = 99;
        ASSERT_TRUE(d3d9::VertexCountFor(r.type, r.count, &n));
        EXPECT_EQ(n, r.vertices);
    }
    UINT n = 0;
    // D3DPRIMITIVETYPE runs from 1 to 6, so 0 and 7 are refused.
    EXPECT_FALSE(d3d9::VertexCountFor(0, 1, &n));
    EXPECT_FALSE(d3d9::VertexCountFor(7, 1, &n));
}

// Counts whose vertices pass 2^32 - 1 are refused instead of wrapping to a small draw.
TEST(VertexFormat, PrimitiveCountsBeyond32BitVerticesAreRefused) {
    // Each count overflows by a little: line list 2 × 0x80000001 = 2^32 + 2, line strip 0xFFFFFFFF
    // + 1 = 2^32, triangle strip 0xFFFFFFFE + 2 = 2^32, fan 0xFFFFFFFF + 2 = 2^32 + 1.
    struct Row { const char* name; D3DPRIMITIVETYPE type; UINT count; } rows[] = {
        {"triangle list", D3DPT_TRIANGLELIST, 0x55555556u},  // 3 x count = 2^32 + 2
        {"line list", D3DPT_LINELIST, 0x80000001u},
        {"line strip", D3DPT_LINESTRIP, 0xFFFFFFFFu},
        {"triangle strip", D3DPT_TRIANGLESTRIP, 0xFFFFFFFEu},
        {"triangle fan", D3DPT_TRIANGLEFAN, 0xFFFFFFFFu},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        UINT n = 99;
        EXPECT_FALSE(d3d9::VertexCountFor(r.type, r.count, &n)) << "vertex count " << n;
    }
    UINT n = 0;
    // 3 × 0x55555555 = 0xFFFFFFFF exactly: the largest triangle list whose vertex count still fits
    // is accepted.
    ASSERT_TRUE(d3d9::VertexCountFor(D3DPT_TRIANGLELIST, 0x55555555u, &n));
    EXPECT_EQ(n, 0xFFFFFFFFu);
}

}  // namespace
