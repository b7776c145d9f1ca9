// Direct3D values to GL values. Values that are no valid Direct3D state map to
// a documented sensible one instead of an error.
#pragma once

#include "platform/d3d9/d3d9types.h"

#include <epoxy/gl.h>

namespace d3d9 {

GLenum GlBlendFactor(DWORD d3dBlend);   // unknown: GL_ONE
GLenum GlBlendEquation(DWORD blendOp);  // unknown: GL_FUNC_ADD
GLenum GlCompareFunc(DWORD cmp);        // unknown: GL_LEQUAL
GLenum GlPolygonMode(DWORD fillMode);   // unknown: GL_FILL
GLenum GlPrimitive(D3DPRIMITIVETYPE type);  // 0 when unknown
GLint GlWrap(DWORD address);            // unknown: GL_REPEAT
// Anisotropic filtering is drawn as linear (no anisotropy on this device).
GLint GlMagFilter(DWORD filter);
GLint GlMinFilter(DWORD minFilter, DWORD mipFilter);

// How a texture format is stored and uploaded.
struct GlTextureFormat {
    bool supported;
    bool compressed;
    GLint internalFormat;
    GLenum format;     // for uncompressed uploads
    GLenum type;
    GLint swizzle[4];  // how Direct3D reads the channels (L8 as grey, A8 as alpha only, X8 as opaque)
    UINT bytesPerPixel;   // uncompressed
    UINT bytesPerBlock;   // compressed: per 4x4 block
    bool renderable;
};

GlTextureFormat GlFormatOf(D3DFORMAT format);

// Bytes of one row of the level (a row of 4x4 blocks for compressed formats) and of the whole level.
UINT LevelPitch(const GlTextureFormat& format, UINT width);
UINT LevelRows(const GlTextureFormat& format, UINT height);

}  // namespace d3d9
