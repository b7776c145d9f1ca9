/*
 * Translates Direct3D 9 state values and texture formats into GL enums. Each translator is a plain
 * switch with a fallback for values it does not map, so callers never get an error back.
 * GlFormatOf gathers what allocating, uploading and sampling a texture of one format needs, and
 * LevelPitch and LevelRows size a mip level's data from that result.
 */
#include "platform/d3d9/gl_enums.h"

namespace d3d9 {

// Any factor not listed (BOTHSRCALPHA, BLENDFACTOR and the like) falls back to GL_ONE.
GLenum GlBlendFactor(DWORD b) {
    switch (b) {
        case D3DBLEND_ZERO: return GL_ZERO;
        case D3DBLEND_ONE: return GL_ONE;
        case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
        case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
        case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
        case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
        case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
        case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
        case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
        case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
        case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
        default: return GL_ONE;
    }
}

// ADD and any unknown operation both give GL_FUNC_ADD.
GLenum GlBlendEquation(DWORD op) {
    switch (op) {
        case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
        case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
        case D3DBLENDOP_MIN: return GL_MIN;
        case D3DBLENDOP_MAX: return GL_MAX;
        default: return GL_FUNC_ADD;
    }
}

// An out-of-range comparison gives GL_LEQUAL, the usual depth test, rather than failing the draw.
GLenum GlCompareFunc(DWORD cmp) {
    switch (cmp) {
        case D3DCMP_NEVER: return GL_NEVER;
        case D3DCMP_LESS: return GL_LESS;
        case D3DCMP_EQUAL: return GL_EQUAL;
        case D3DCMP_LESSEQUAL: return GL_LEQUAL;
        case D3DCMP_GREATER: return GL_GREATER;
        case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
        case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
        case D3DCMP_ALWAYS: return GL_ALWAYS;
        default: return GL_LEQUAL;
    }
}

GLenum GlPolygonMode(DWORD fill) {
    switch (fill) {
        case D3DFILL_POINT: return GL_POINT;
        case D3DFILL_WIREFRAME: return GL_LINE;
        default: return GL_FILL;
    }
}

// The result is passed straight on as the GL draw mode.
GLenum GlPrimitive(D3DPRIMITIVETYPE type) {
    switch (type) {
        case D3DPT_POINTLIST: return GL_POINTS;
        case D3DPT_LINELIST: return GL_LINES;
        case D3DPT_LINESTRIP: return GL_LINE_STRIP;
        case D3DPT_TRIANGLELIST: return GL_TRIANGLES;
        case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
        case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
        default: return 0;
    }
}

// WRAP and any mode not listed, MIRRORONCE among them, give GL_REPEAT.
GLint GlWrap(DWORD address) {
    switch (address) {
        case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
        case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
        case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
        default: return GL_REPEAT;
    }
}

// NONE counts as point sampling here, and LINEAR and ANISOTROPIC both give GL_LINEAR.
GLint GlMagFilter(DWORD filter) { return filter == D3DTEXF_POINT || filter == D3DTEXF_NONE ? GL_NEAREST : GL_LINEAR; }

// The min filter picks nearest or linear within a level, and the mip filter picks how levels are
// used. For example, min LINEAR with mip POINT gives GL_LINEAR_MIPMAP_NEAREST, and min POINT with
// mip NONE gives GL_NEAREST, which samples only the base level. Any mip filter other than NONE and
// POINT, ANISOTROPIC included, blends between levels.
GLint GlMinFilter(DWORD minFilter, DWORD mipFilter) {
    bool linear = !(minFilter == D3DTEXF_POINT || minFilter == D3DTEXF_NONE);
    if (mipFilter == D3DTEXF_NONE) return linear ? GL_LINEAR : GL_NEAREST;
    if (mipFilter == D3DTEXF_POINT) return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
}

GlTextureFormat GlFormatOf(D3DFORMAT format) {
    const GLint rgba[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    // Value-initialised, so compressed and renderable start false and both byte sizes start at
    // zero. The swizzle then starts as identity, and each case below overrides only the channels
    // it changes.
    GlTextureFormat f{};
    for (int i = 0; i < 4; ++i) f.swizzle[i] = rgba[i];
    f.supported = true;
    // Uncompressed formats need the client format and type for glTexImage-style uploads.
    // Compressed formats only need the internal format and block size, so block leaves format,
    // type and bytesPerPixel at zero.
    auto plain = [&](GLint internal, GLenum fmt, GLenum type, UINT bpp) {
        f.internalFormat = internal, f.format = fmt, f.type = type, f.bytesPerPixel = bpp;
    };
    auto block = [&](GLint internal, UINT bytes) {
        f.compressed = true, f.internalFormat = internal, f.bytesPerBlock = bytes;
    };
    switch (format) {
        // D3D names channels from the high bit down; in memory (little endian)
        // A8R8G8B8 is the bytes B, G, R, A, which is GL's BGRA order.
        case D3DFMT_A8R8G8B8: plain(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4); f.renderable = true; break;
        // Same bytes as A8R8G8B8, but alpha is swizzled to one so whatever the unused byte holds,
        // sampling reads opaque.
        case D3DFMT_X8R8G8B8: plain(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4); f.swizzle[3] = GL_ONE; f.renderable = true; break;
        case D3DFMT_R8G8B8: plain(GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, 3); break;
        case D3DFMT_A8B8G8R8: plain(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4); break;
        case D3DFMT_X8B8G8R8: plain(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4); f.swizzle[3] = GL_ONE; break;
        // GL_UNSIGNED_SHORT_5_6_5 with GL_RGB puts red in the top five bits, which is the order
        // D3D names.
        case D3DFMT_R5G6B5: plain(GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2); break;
        // The _REV packed types with GL_BGRA put blue in the lowest bits and alpha in the highest.
        // For A1R5G5B5 that is blue in bits 0-4, green 5-9, red 10-14 and alpha bit 15, exactly
        // D3D's layout.
        case D3DFMT_A1R5G5B5: plain(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2); break;
        case D3DFMT_X1R5G5B5: plain(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2); f.swizzle[3] = GL_ONE; break;
        case D3DFMT_A4R4G4B4: plain(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2); break;
        case D3DFMT_L8:
            plain(GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1);
            // One byte is replicated into red, green and blue with alpha one, so a texel of 0x80
            // samples as mid grey, fully opaque.
            f.swizzle[1] = f.swizzle[2] = GL_RED, f.swizzle[3] = GL_ONE;
            break;
        case D3DFMT_A8L8:
            plain(GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2);
            // The first byte (luminance) lands in red and the second (alpha) in green; the swizzle
            // spreads red over the colour channels and reads alpha from green.
            f.swizzle[1] = f.swizzle[2] = GL_RED, f.swizzle[3] = GL_GREEN;
            break;
        case D3DFMT_A8:
            plain(GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1);
            // Colour reads as zero and alpha comes from the single stored channel.
            f.swizzle[0] = f.swizzle[1] = f.swizzle[2] = GL_ZERO, f.swizzle[3] = GL_RED;
            break;
        // Direct3D reads the channels a float format leaves out as 1. In
        // memory the float formats run R, G, B, A (A32B32G32R32F names them high to low).
        case D3DFMT_R16F:
            plain(GL_R16F, GL_RED, GL_HALF_FLOAT, 2);
            f.swizzle[1] = f.swizzle[2] = f.swizzle[3] = GL_ONE;
            f.renderable = true;
            break;
        case D3DFMT_G16R16F:
            // Two half floats per pixel, so 4 bytes; blue and alpha read as one.
            plain(GL_RG16F, GL_RG, GL_HALF_FLOAT, 4);
            f.swizzle[2] = f.swizzle[3] = GL_ONE;
            f.renderable = true;
            break;
        case D3DFMT_A16B16G16R16F: plain(GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8); f.renderable = true; break;
        case D3DFMT_R32F:
            plain(GL_R32F, GL_RED, GL_FLOAT, 4);
            f.swizzle[1] = f.swizzle[2] = f.swizzle[3] = GL_ONE;
            f.renderable = true;
            break;
        case D3DFMT_G32R32F:
            plain(GL_RG32F, GL_RG, GL_FLOAT, 8);
            f.swizzle[2] = f.swizzle[3] = GL_ONE;
            f.renderable = true;
            break;
        // Four 32-bit floats, 16 bytes per pixel.
        case D3DFMT_A32B32G32R32F: plain(GL_RGBA32F, GL_RGBA, GL_FLOAT, 16); f.renderable = true; break;
        // DXT1 keeps its one-bit alpha, as Direct3D samples it.
        case D3DFMT_DXT1: block(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8); break;
        case D3DFMT_DXT3: block(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 16); break;
        case D3DFMT_DXT5: block(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16); break;
        // Unmapped formats, depth and index formats included, come back with supported false and
        // the identity swizzle.
        default: f.supported = false; break;
    }
    return f;
}

UINT LevelPitch(const GlTextureFormat& f, UINT width) {
    // Compressed widths round up to whole 4-pixel blocks. For example, a DXT1 level 10 pixels wide
    // has (10 + 3) / 4 = 3 blocks of 8 bytes, giving 24 bytes, and a 1-pixel-wide level still
    // takes one full block.
    if (f.compressed) return ((width + 3) / 4) * f.bytesPerBlock;
    return width * f.bytesPerPixel;
}

UINT LevelRows(const GlTextureFormat& f, UINT height) {
    // For compressed formats this counts rows of blocks: a height of 10 gives 3 rows, and a height
    // of 1 gives 1.
    return f.compressed ? (height + 3) / 4 : height;
}

}  // namespace d3d9
