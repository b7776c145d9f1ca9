/*
 * Implements a Direct3D 9 surface over GL objects. A texture level lends its lifetime to the
 * texture and owns a framebuffer made on first use. A depth-stencil or back-buffer surface counts
 * its own references and owns a renderbuffer. Framebuffer builds or reuses that framebuffer for a
 * texture level and reattaches a depth buffer only when the chosen one changes.
 */
#include "platform/d3d9/surface.h"

#include "platform/win32/diagnostics.h"

#include <cstdio>
#include <initializer_list>

namespace d3d9 {

Surface::Surface(GlContextPtr gl, IUnknown* container, GLuint texture, GLenum target, UINT level,
                 const D3DSURFACE_DESC& desc, LazyStorage* storage)
    : gl_(std::move(gl)), kind_(SurfaceKind::kTextureLevel), container_(container), texture_(texture),
      target_(target), level_(level), desc_(desc), storage_(storage) {}

Surface::Surface(GlContextPtr gl, SurfaceKind kind, GLuint renderbuffer, const D3DSURFACE_DESC& desc)
    : gl_(std::move(gl)), kind_(kind), renderbuffer_(renderbuffer), desc_(desc) {}

Surface::~Surface() {
    // The context is made current first so the deletes below reach the context that made these
    // names, and the cache forgets each one so it keeps no binding for a name GL may hand out
    // again.
    gl_->MakeCurrent();
    if (framebuffer_) {
        glDeleteFramebuffers(1, &framebuffer_);
        gl_->cache.ForgetFramebuffer(framebuffer_);
    }
    // A texture level has renderbuffer_ 0 and a surface that never drew has ownDepth_ 0; zero
    // names are skipped. The texture name itself belongs to the texture and is not deleted here.
    for (GLuint rb : {ownDepth_, renderbuffer_}) {
        if (!rb) continue;
        glDeleteRenderbuffers(1, &rb);
        gl_->cache.ForgetRenderbuffer(rb);
    }
}

ULONG Surface::AddRef() {
    // A texture level has no count of its own: the texture's count decides, and the texture
    // deletes the surface in its destructor.
    if (container_) return container_->AddRef();
    return ++refs_;
}

ULONG Surface::Release() {
    if (container_) return container_->Release();
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = desc_;
    return D3D_OK;
}

GLuint Surface::Renderbuffer() {
    if (kind_ == SurfaceKind::kDepthStencil && !renderbuffer_) {
        // One depth-stencil storage for every depth format: it attaches to any framebuffer.
        glGenRenderbuffers(1, &renderbuffer_);
        gl_->cache.BindRenderbuffer(renderbuffer_);
        // Bound through the cache so its record of the current renderbuffer stays true.
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(desc_.Width), GLsizei(desc_.Height));
    }
    return renderbuffer_;
}

GLuint Surface::Framebuffer(Surface* depth) {
    // Only texture levels get a framebuffer here; every other kind returns 0.
    if (kind_ != SurfaceKind::kTextureLevel) return 0;
    GlStateCache& cache = gl_->cache;
    if (!framebuffer_) {
        // The texture's storage must exist before the level is attached, or the framebuffer would
        // point at a level with no image.
        if (storage_) storage_->EnsureStorage();
        glGenFramebuffers(1, &framebuffer_);
        cache.BindFramebuffer(framebuffer_);
        // Only a 2D level is attached as colour; any other target leaves the framebuffer without a
        // colour attachment.
        if (target_ == GL_TEXTURE_2D)
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, GLint(level_));
    }
    GLuint wanted = 0;
    // A 256x256 level with a 512x512 depth surface shares that surface's buffer; with a 128x128
    // one, or any other kind of depth surface, it gets its own 256x256 buffer, made once and kept.
    // A null depth gives 0, which detaches depth.
    if (depth && depth->Kind() == SurfaceKind::kDepthStencil && depth->Desc().Width >= desc_.Width &&
        depth->Desc().Height >= desc_.Height) {
        wanted = depth->Renderbuffer();
    } else if (depth) {
        if (!ownDepth_) {
            glGenRenderbuffers(1, &ownDepth_);
            cache.BindRenderbuffer(ownDepth_);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(desc_.Width), GLsizei(desc_.Height));
        }
        wanted = ownDepth_;
    }
    // Bound again because the depth steps above may run with another framebuffer bound; the attach
    // and the status check must act on this one.
    cache.BindFramebuffer(framebuffer_);
    // attachedDepth_ starts at 0xFFFFFFFF, so the first call always attaches, even 0.
    if (attachedDepth_ != wanted) {
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, wanted);
        attachedDepth_ = wanted;
        GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        // An incomplete framebuffer is reported, and is still returned.
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            char line[96];
            std::snprintf(line, sizeof line, "d3d9: render target %ux%u is incomplete (0x%x)", desc_.Width,
                          desc_.Height, status);
            win32::ReportDiagnostic(line);
        }
    }
    return framebuffer_;
}

}  // namespace d3d9
