// Surfaces: a level of a texture (a render target when the texture is one),
// a depth-stencil buffer, and the back buffer with its automatic depth buffer
// (the window's, or the device's multisampled ones: see device.h).
#pragma once

#include "platform/d3d9/gl_context.h"

namespace d3d9 {

// A texture whose GL storage is made on first use; its level surfaces ask
// for it before GL sees the texture.
class LazyStorage {
public:
    virtual void EnsureStorage() = 0;

protected:
    ~LazyStorage() = default;
};

enum class SurfaceKind { kTextureLevel, kDepthStencil, kBackBuffer, kAutoDepthStencil };

class Surface final : public IDirect3DSurface9 {
public:
    // A level of a texture: references count on the texture (its container), as in Direct3D.
    Surface(GlContextPtr gl, IUnknown* container, GLuint texture, GLenum target, UINT level,
            const D3DSURFACE_DESC& desc, LazyStorage* storage = nullptr);
    // A surface of its own (depth-stencil, back buffer): `renderbuffer` is deleted with it.
    Surface(GlContextPtr gl, SurfaceKind kind, GLuint renderbuffer, const D3DSURFACE_DESC& desc);
    ~Surface() override;

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;

    SurfaceKind Kind() const { return kind_; }
    const D3DSURFACE_DESC& Desc() const { return desc_; }
    // A depth-stencil surface's storage is made here, on first use.
    GLuint Renderbuffer();
    // A texture level's GL texture (its storage made first), target and
    // level (further render targets attach them).
    GLuint GlTexture() {
        if (storage_) storage_->EnsureStorage();
        return texture_;
    }
    GLenum GlTarget() const { return target_; }
    UINT Level() const { return level_; }

    // The framebuffer that draws into this texture level with `depth` as its
    // depth buffer: an explicit depth-stencil surface at least as large, or
    // else a depth buffer of the level's own size (never the window's, whose
    // size and sample count differ).
    GLuint Framebuffer(Surface* depth);

private:
    GlContextPtr gl_;
    SurfaceKind kind_;
    IUnknown* container_ = nullptr;
    ULONG refs_ = 1;
    GLuint texture_ = 0;
    GLenum target_ = 0;
    UINT level_ = 0;
    GLuint renderbuffer_ = 0;
    D3DSURFACE_DESC desc_;
    GLuint framebuffer_ = 0;
    GLuint ownDepth_ = 0;
    GLuint attachedDepth_ = 0xFFFFFFFFu;
    LazyStorage* storage_ = nullptr;  // the texture that owns this level
};

}  // namespace d3d9
