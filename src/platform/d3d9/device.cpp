#include "platform/d3d9/device.h"

#include "platform/d3d9/gl_enums.h"
#include "platform/d3d9/texture.h"

#include <SDL.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace d3d9 {

namespace {

constexpr std::size_t kInitialStreamingBytes = 1u << 20;

Surface* AsSurface(IDirect3DSurface9* surface) { return static_cast<Surface*>(surface); }

}  // namespace

void GlContext::MakeCurrent() {
    if (context && SDL_GL_GetCurrentContext() != context)
        SDL_GL_MakeCurrent(static_cast<SDL_Window*>(window), static_cast<SDL_GLContext>(context));
}

GlContext::~GlContext() {
    if (context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
}

HRESULT Device::Create(void* sdlWindow, D3DPRESENT_PARAMETERS* presentation, IDirect3DDevice9** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (!sdlWindow || !presentation) return D3DERR_INVALIDCALL;
    Device* device = new (std::nothrow) Device();
    if (!device) return E_OUTOFMEMORY;
    if (!device->Init(sdlWindow, presentation)) {
        device->Release();
        return D3DERR_NOTAVAILABLE;
    }
    *out = device;
    return D3D_OK;
}

bool Device::Init(void* sdlWindow, D3DPRESENT_PARAMETERS* pp) {
    SDL_Window* window = static_cast<SDL_Window*>(sdlWindow);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        std::fprintf(stderr, "d3d9: no OpenGL 3.3 core context for the window: %s\n", SDL_GetError());
        return false;
    }
    gl_ = std::make_shared<GlContext>();
    gl_->window = window;
    gl_->context = context;
    if (SDL_GL_MakeCurrent(window, context) != 0 || epoxy_gl_version() < 33) {
        std::fprintf(stderr, "d3d9: the OpenGL context is older than 3.3\n");
        return false;
    }
    // Direct3D's D3DPRESENT_INTERVAL_IMMEDIATE: presents never wait for the retrace.
    SDL_GL_SetSwapInterval(0);
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    if (w <= 0 || h <= 0) return false;
    backBufferWidth_ = UINT(w);
    backBufferHeight_ = UINT(h);
    // A windowed device takes the client size when asked for 0 and reports it back.
    pp->BackBufferWidth = backBufferWidth_;
    pp->BackBufferHeight = backBufferHeight_;
    if (pp->BackBufferFormat == D3DFMT_UNKNOWN) pp->BackBufferFormat = D3DFMT_X8R8G8B8;

    gl_->cache.Invalidate();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGenVertexArrays(1, &vao_);
    gl_->cache.BindVertexArray(vao_);
    glGenBuffers(3, uniformBuffers_);
    const GLsizeiptr sizes[3] = {sizeof(TransformBlock), sizeof(MaterialBlock), sizeof(LightsBlock)};
    for (int i = 0; i < 3; ++i) {
        glBindBuffer(GL_UNIFORM_BUFFER, uniformBuffers_[i]);
        glBufferData(GL_UNIFORM_BUFFER, sizes[i], nullptr, GL_DYNAMIC_DRAW);
        gl_->cache.BindUniformBuffer(GLuint(i), uniformBuffers_[i]);
    }
    glGenSamplers(GLsizei(kSamplerCount), samplers_);
    for (DWORD s = 0; s < kSamplerCount; ++s) gl_->cache.BindSampler(s, samplers_[s]);
    glGenBuffers(1, &streamingBuffer_);
    gl_->cache.BindArrayBuffer(streamingBuffer_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(kInitialStreamingBytes), nullptr, GL_STREAM_DRAW);
    streamingCapacity_ = kInitialStreamingBytes;
    streamingId_ = ~std::uint64_t(0);

    D3DSURFACE_DESC desc{pp->BackBufferFormat, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                         pp->MultiSampleType, pp->MultiSampleQuality, backBufferWidth_, backBufferHeight_};
    Surface* back = new Surface(gl_, SurfaceKind::kBackBuffer, 0, desc);
    backBuffer_.Reset(back);
    back->Release();
    renderTarget_.Reset(back);
    if (pp->EnableAutoDepthStencil) {
        desc.Format = pp->AutoDepthStencilFormat;
        desc.Usage = D3DUSAGE_DEPTHSTENCIL;
        Surface* depth = new Surface(gl_, SurfaceKind::kAutoDepthStencil, 0, desc);
        autoDepth_.Reset(depth);
        depth->Release();
        depthStencil_.Reset(depth);
    }
    ResetDeviceState(state_, pp->EnableAutoDepthStencil != FALSE);
    state_.viewport = {0, 0, backBufferWidth_, backBufferHeight_, 0.0f, 1.0f};
    std::memset(appliedSamplerStates_, 0xFF, sizeof appliedSamplerStates_);
    return true;
}

Device::~Device() {
    if (!gl_) return;
    gl_->MakeCurrent();
    for (auto& t : textures_) t.Reset(nullptr);
    stream_.Reset(nullptr);
    indices_.Reset(nullptr);
    renderTarget_.Reset(nullptr);
    depthStencil_.Reset(nullptr);
    backBuffer_.Reset(nullptr);
    autoDepth_.Reset(nullptr);
    if (gl_->context) {
        glDeleteVertexArrays(1, &vao_);
        glDeleteBuffers(3, uniformBuffers_);
        glDeleteSamplers(GLsizei(kSamplerCount), samplers_);
        glDeleteBuffers(1, &streamingBuffer_);
        if (resolveFramebuffer_) glDeleteFramebuffers(1, &resolveFramebuffer_);
        if (resolveColour_) glDeleteRenderbuffers(1, &resolveColour_);
        gl_->cache.Invalidate();
    }
}

// ---- State ----

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE type, DWORD value) {
    HRESULT hr = SetRenderStateValue(state_, type, value);
    return FAILED(hr) ? hr : D3D_OK;
}
HRESULT Device::GetRenderState(D3DRENDERSTATETYPE type, DWORD* value) { return GetRenderStateValue(state_, type, value); }
HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    HRESULT hr = SetSamplerStateValue(state_, sampler, type, value);
    return FAILED(hr) ? hr : D3D_OK;
}
HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
    return GetSamplerStateValue(state_, sampler, type, value);
}
HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix) {
    HRESULT hr = SetTransformValue(state_, type, matrix);
    return FAILED(hr) ? hr : D3D_OK;
}
HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) { return GetTransformValue(state_, type, matrix); }
HRESULT Device::SetMaterial(const D3DMATERIAL9* material) {
    HRESULT hr = SetMaterialValue(state_, material);
    return FAILED(hr) ? hr : D3D_OK;
}
HRESULT Device::GetMaterial(D3DMATERIAL9* material) {
    if (!material) return D3DERR_INVALIDCALL;
    *material = state_.material;
    return D3D_OK;
}
HRESULT Device::SetLight(DWORD index, const D3DLIGHT9* light) {
    HRESULT hr = SetLightValue(state_, index, light);
    return FAILED(hr) ? hr : D3D_OK;
}
HRESULT Device::GetLight(DWORD index, D3DLIGHT9* light) { return GetLightValue(state_, index, light); }
HRESULT Device::LightEnable(DWORD index, BOOL enable) {
    HRESULT hr = EnableLightValue(state_, index, enable);
    return FAILED(hr) ? hr : D3D_OK;
}
HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) { return GetLightEnableValue(state_, index, enable); }

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    if (stage >= kSamplerCount) return D3DERR_INVALIDCALL;
    if (texture && !GlTextureOf(texture)) return D3DERR_INVALIDCALL;
    if (textures_[stage].Get() == texture) return D3D_OK;
    textures_[stage].Reset(texture);
    state_.dirty |= kDirtyTextures;
    return D3D_OK;
}

HRESULT Device::SetFVF(DWORD fvf) {
    if (state_.fvf != fvf) {
        state_.fvf = fvf;
        state_.dirty |= kDirtyFvf;
    }
    return D3D_OK;
}
HRESULT Device::GetFVF(DWORD* fvf) {
    if (!fvf) return D3DERR_INVALIDCALL;
    *fvf = state_.fvf;
    return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
    // One stream: fixed-function formats describe a single vertex.
    if (stream != 0) return D3DERR_INVALIDCALL;
    if (buffer && !dynamic_cast<VertexBuffer*>(buffer)) return D3DERR_INVALIDCALL;
    stream_.Reset(buffer);
    streamOffset_ = offset;
    streamStride_ = stride;
    return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* indices) {
    if (indices && !dynamic_cast<IndexBuffer*>(indices)) return D3DERR_INVALIDCALL;
    indices_.Reset(indices);
    return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* viewport) {
    if (!viewport || viewport->Width == 0 || viewport->Height == 0) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC d;
    renderTarget_.Get()->GetDesc(&d);
    const UINT tw = d.Width, th = d.Height;
    // Direct3D refuses a viewport that does not fit the render target.
    if (viewport->X + viewport->Width > tw || viewport->Y + viewport->Height > th) return D3DERR_INVALIDCALL;
    state_.viewport = *viewport;
    state_.dirty |= kDirtyViewport;
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport) {
    if (!viewport) return D3DERR_INVALIDCALL;
    *viewport = state_.viewport;
    return D3D_OK;
}

// ---- Targets ----

void Device::BindTarget() {
    if (!targetDirty_) return;
    targetDirty_ = false;
    Surface* target = AsSurface(renderTarget_.Get());
    if (target->Kind() == SurfaceKind::kBackBuffer) {
        gl_->cache.BindFramebuffer(0);
        target_ = {backBufferWidth_, backBufferHeight_, false};
    } else {
        target->Framebuffer(AsSurface(depthStencil_.Get()));
        target_ = {target->Desc().Width, target->Desc().Height, true};
    }
    state_.dirty |= kDirtyViewport | kDirtyRenderStates | kDirtyTransforms;
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (index != 0) return D3DERR_NOTFOUND;
    *surface = renderTarget_.Get();
    (*surface)->AddRef();
    return D3D_OK;
}

HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
    if (index != 0 || !surface) return D3DERR_INVALIDCALL;
    Surface* s = dynamic_cast<Surface*>(surface);
    if (!s) return D3DERR_INVALIDCALL;
    bool drawable = s->Kind() == SurfaceKind::kBackBuffer ||
                    (s->Kind() == SurfaceKind::kTextureLevel && (s->Desc().Usage & D3DUSAGE_RENDERTARGET));
    if (!drawable) return D3DERR_INVALIDCALL;
    renderTarget_.Reset(surface);
    targetDirty_ = true;
    // Direct3D 9 resets the viewport to the whole new target.
    state_.viewport = {0, 0, s->Desc().Width, s->Desc().Height, 0.0f, 1.0f};
    state_.dirty |= kDirtyViewport;
    return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = depthStencil_.Get();
    if (!*surface) return D3DERR_NOTFOUND;
    (*surface)->AddRef();
    return D3D_OK;
}

HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* surface) {
    Surface* s = surface ? dynamic_cast<Surface*>(surface) : nullptr;
    if (surface && (!s || (s->Kind() != SurfaceKind::kDepthStencil && s->Kind() != SurfaceKind::kAutoDepthStencil)))
        return D3DERR_INVALIDCALL;
    depthStencil_.Reset(surface);
    targetDirty_ = true;
    return D3D_OK;
}

// ---- Resources ----

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** texture, HANDLE*) {
    return Texture::Create(gl_, width, height, levels, usage, format, pool, texture);
}

HRESULT Device::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture9** texture, HANDLE*) {
    return CubeTexture::Create(gl_, edge, levels, usage, format, pool, texture);
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                                   HANDLE*) {
    return VertexBuffer::Create(gl_, length, usage, fvf, pool, buffer);
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** buffer, HANDLE*) {
    return IndexBuffer::Create(gl_, length, usage, format, pool, buffer);
}

HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                          DWORD quality, BOOL, IDirect3DSurface9** surface, HANDLE*) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (width == 0 || height == 0 || width > 16384 || height > 16384) return D3DERR_INVALIDCALL;
    if (format != D3DFMT_D16 && format != D3DFMT_D24S8 && format != D3DFMT_D24X8) return D3DERR_INVALIDCALL;
    GLuint renderbuffer = 0;
    glGenRenderbuffers(1, &renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    // One depth-stencil storage for every depth format: it attaches to any framebuffer.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(width), GLsizei(height));
    D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, multiSample, quality, width, height};
    *surface = new Surface(gl_, SurfaceKind::kDepthStencil, renderbuffer, desc);
    return D3D_OK;
}

// ---- Frame ----

HRESULT Device::Clear(DWORD rectCount, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
    if (rectCount && !rects) return D3DERR_INVALIDCALL;
    bool hasDepth = depthStencil_.Get() != nullptr;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !hasDepth) return D3DERR_INVALIDCALL;
    BindTarget();
    GLbitfield mask = 0;
    GlStateCache& c = gl_->cache;
    if (flags & D3DCLEAR_TARGET) {
        c.ColorMask(0xF);
        c.ClearColor(float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                     float(color & 0xFF) / 255.0f, float(color >> 24) / 255.0f);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        c.DepthMask(true);
        c.ClearDepth(std::min(std::max(z, 0.0f), 1.0f));
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_STENCIL) {
        c.StencilMask(0xFF);
        c.ClearStencil(int(stencil & 0xFF));
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    if (!mask) return D3D_OK;
    state_.dirty |= kDirtyRenderStates;  // the masks above are the draw path's to set again
    // Direct3D clears the viewport (and, within it, each rectangle), not the whole target.
    const D3DVIEWPORT9& vp = state_.viewport;
    auto clearArea = [&](LONG x1, LONG y1, LONG x2, LONG y2) {
        x1 = std::max<LONG>(x1, LONG(vp.X)), y1 = std::max<LONG>(y1, LONG(vp.Y));
        x2 = std::min<LONG>(x2, LONG(vp.X + vp.Width)), y2 = std::min<LONG>(y2, LONG(vp.Y + vp.Height));
        if (x1 >= x2 || y1 >= y2) return;
        GLint glY = target_.flipY ? y1 : GLint(target_.height) - y2;
        bool whole = x1 == 0 && y1 == 0 && x2 == LONG(target_.width) && y2 == LONG(target_.height);
        c.Enable(GL_SCISSOR_TEST, !whole);
        if (!whole) c.Scissor(x1, glY, x2 - x1, y2 - y1);
        glClear(mask);
    };
    if (rectCount == 0) {
        clearArea(0, 0, LONG(target_.width), LONG(target_.height));
    } else {
        for (DWORD i = 0; i < rectCount; ++i) clearArea(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
    }
    return D3D_OK;
}

HRESULT Device::BeginScene() {
    if (inScene_) return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
}

HRESULT Device::EndScene() {
    if (!inScene_) return D3DERR_INVALIDCALL;
    inScene_ = false;
    return D3D_OK;
}

HRESULT Device::Present(const RECT*, const RECT*, HWND, const void*) {
    SDL_GL_SwapWindow(static_cast<SDL_Window*>(gl_->window));
    return D3D_OK;
}

bool Device::ReadBackBuffer(unsigned char* rgba) {
    if (!rgba) return false;
    const GLsizei w = GLsizei(backBufferWidth_), h = GLsizei(backBufferHeight_);
    // The window's buffer is multisampled: resolve it into a plain one first.
    if (!resolveFramebuffer_) {
        glGenFramebuffers(1, &resolveFramebuffer_);
        glGenRenderbuffers(1, &resolveColour_);
        glBindRenderbuffer(GL_RENDERBUFFER, resolveColour_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        gl_->cache.BindFramebuffer(resolveFramebuffer_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolveColour_);
    }
    gl_->cache.BindFramebuffer(0);
    gl_->cache.Enable(GL_SCISSOR_TEST, false);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFramebuffer_);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, resolveFramebuffer_);
    const std::size_t row = std::size_t(w) * 4;
    std::vector<unsigned char> bottomUp(row * std::size_t(h));
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    for (GLsizei y = 0; y < h; ++y) std::memcpy(rgba + std::size_t(y) * row, bottomUp.data() + std::size_t(h - 1 - y) * row, row);
    // Both bindings changed behind the cache's back.
    gl_->cache.Invalidate();
    gl_->cache.BindVertexArray(vao_);
    targetDirty_ = true;
    state_.dirty = kDirtyAll;
    std::memset(appliedSamplerStates_, 0xFF, sizeof appliedSamplerStates_);
    return glGetError() == GL_NO_ERROR;
}

// ---- Draw path ----

void Device::ApplyRenderStates() {
    const DWORD* rs = state_.renderStates;
    GlStateCache& c = gl_->cache;
    bool depth = depthStencil_.Get() != nullptr && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
    c.Enable(GL_DEPTH_TEST, depth);
    c.DepthMask(rs[D3DRS_ZWRITEENABLE] != 0);
    c.DepthFunc(GlCompareFunc(rs[D3DRS_ZFUNC]));
    c.Enable(GL_BLEND, rs[D3DRS_ALPHABLENDENABLE] != 0);
    c.Blend({GlBlendFactor(rs[D3DRS_SRCBLEND]), GlBlendFactor(rs[D3DRS_DESTBLEND]), GlBlendEquation(rs[D3DRS_BLENDOP])});
    // Direct3D's front faces are clockwise as seen on the screen, and so are
    // GL's with GL_CW on the window; a texture target is drawn upside down,
    // which turns the winding round.
    c.FrontFace(target_.flipY ? GL_CCW : GL_CW);
    DWORD cull = rs[D3DRS_CULLMODE];
    // Only CW and CCW cull; NONE and values that are no cull mode (the viewer's
    // 0x7FFFFFFF) draw both faces.
    c.Enable(GL_CULL_FACE, cull == D3DCULL_CW || cull == D3DCULL_CCW);
    if (cull == D3DCULL_CW) c.CullFace(GL_FRONT);
    if (cull == D3DCULL_CCW) c.CullFace(GL_BACK);
    c.PolygonMode(GlPolygonMode(rs[D3DRS_FILLMODE]));
    c.Enable(GL_LINE_SMOOTH, rs[D3DRS_ANTIALIASEDLINEENABLE] != 0);
    c.ColorMask(rs[D3DRS_COLORWRITEENABLE]);
    c.Enable(GL_SCISSOR_TEST, false);
}

void Device::ApplyViewport() {
    const D3DVIEWPORT9& vp = state_.viewport;
    GLint y = target_.flipY ? GLint(vp.Y) : GLint(target_.height) - GLint(vp.Y + vp.Height);
    gl_->cache.Viewport(GLint(vp.X), y, GLsizei(vp.Width), GLsizei(vp.Height));
    glDepthRange(vp.MinZ, vp.MaxZ);
}

void Device::ApplySamplers() {
    for (DWORD s = 0; s < kSamplerCount; ++s) {
        const DWORD* want = state_.samplerStates[s];
        DWORD* have = appliedSamplerStates_[s];
        if (std::memcmp(want, have, sizeof(DWORD) * D3DSAMP_COUNT) == 0) continue;
        GLuint sampler = samplers_[s];
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GlMagFilter(want[D3DSAMP_MAGFILTER]));
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GlMinFilter(want[D3DSAMP_MINFILTER], want[D3DSAMP_MIPFILTER]));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GlWrap(want[D3DSAMP_ADDRESSU]));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GlWrap(want[D3DSAMP_ADDRESSV]));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GlWrap(want[D3DSAMP_ADDRESSW]));
        D3DCOLOR b = want[D3DSAMP_BORDERCOLOR];
        const float border[4] = {float((b >> 16) & 0xFF) / 255.0f, float((b >> 8) & 0xFF) / 255.0f,
                                 float(b & 0xFF) / 255.0f, float(b >> 24) / 255.0f};
        glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
        std::memcpy(have, want, sizeof(DWORD) * D3DSAMP_COUNT);
    }
}

void Device::UploadUniforms() {
    std::uint32_t dirty = state_.dirty;
    if (dirty & (kDirtyTransforms | kDirtyViewport | kDirtyRenderStates)) {
        TransformBlock block;
        BuildTransformBlock(state_, target_, &block);
        glBindBuffer(GL_UNIFORM_BUFFER, uniformBuffers_[0]);
        glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof block, &block);
    }
    if (dirty & (kDirtyMaterial | kDirtyRenderStates)) {
        MaterialBlock block;
        BuildMaterialBlock(state_, &block);
        if (std::memcmp(&block, &material_, sizeof block) != 0) {
            material_ = block;
            glBindBuffer(GL_UNIFORM_BUFFER, uniformBuffers_[1]);
            glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof block, &block);
        }
    }
    if (dirty & kDirtyLights) {
        static LightsBlock block;  // 7 KB: kept off the stack, written only here
        int n = BuildLightsBlock(state_, &block);
        glBindBuffer(GL_UNIFORM_BUFFER, uniformBuffers_[2]);
        glBufferSubData(GL_UNIFORM_BUFFER, 0, GLsizeiptr(offsetof(LightsBlock, lights) + std::size_t(n) * sizeof(LightEntry)),
                        &block);
    }
    for (GLuint i = 0; i < 3; ++i) gl_->cache.BindUniformBuffer(i, uniformBuffers_[i]);
}

bool Device::PrepareDraw(const VertexLayout& layout) {
    if (!layout.valid) return false;
    BindTarget();
    if (state_.dirty & kDirtyRenderStates) ApplyRenderStates();
    if (state_.dirty & kDirtyViewport) ApplyViewport();
    if (state_.dirty & kDirtySamplers) ApplySamplers();
    UploadUniforms();
    // Screen-space primitives (text, the loading bar) are sampled at pixel
    // centres only: their edges lie on whole or half coordinates, where 4x
    // multisampling would blur them by a half-covered row.
    gl_->cache.Enable(GL_MULTISAMPLE, state_.renderStates[D3DRS_MULTISAMPLEANTIALIAS] != 0 && !layout.pretransformed);
    GLuint program = 0;
    if (effectProgram_) {
        for (DWORD stage = 0; stage < kSamplerCount; ++stage) {
            if (GlTextureHandle* t = GlTextureOf(textures_[stage].Get())) {
                gl_->cache.BindTexture(stage, t->GlTarget(), t->GlName());
                gl_->cache.BindSampler(stage, samplers_[stage]);
            }
        }
        program = effectProgram_;
    } else {
        GlTextureHandle* texture = GlTextureOf(textures_[0].Get());
        bool textured = texture && texture->GlTarget() == GL_TEXTURE_2D;
        if (textured) gl_->cache.BindTexture(0, GL_TEXTURE_2D, texture->GlName());
        gl_->cache.BindSampler(0, samplers_[0]);
        program = programs_.Get(KeyFor(layout, state_.renderStates[D3DRS_LIGHTING] != 0, textured));
    }
    state_.dirty = 0;
    if (!program) return false;
    gl_->cache.UseProgram(program);
    gl_->cache.BindVertexArray(vao_);
    return true;
}

void Device::BindAttributes(std::uint64_t bufferId, GLuint buffer, const VertexLayout& layout, UINT stride,
                            std::size_t offset) {
    if (attributes_.bufferId == bufferId && attributes_.layoutKey == state_.fvf && attributes_.stride == stride &&
        attributes_.offset == offset)
        return;
    attributes_ = {bufferId, state_.fvf, stride, offset};
    gl_->cache.BindArrayBuffer(buffer);
    auto at = [&](int elementOffset) { return reinterpret_cast<const void*>(offset + std::size_t(elementOffset)); };
    unsigned enabled = 0;
    glVertexAttribPointer(kPositionAttrib, layout.pretransformed ? 4 : 3, GL_FLOAT, GL_FALSE, GLsizei(stride), at(0));
    enabled |= 1u << kPositionAttrib;
    if (layout.normalOffset >= 0) {
        glVertexAttribPointer(kNormalAttrib, 3, GL_FLOAT, GL_FALSE, GLsizei(stride), at(layout.normalOffset));
        enabled |= 1u << kNormalAttrib;
    }
    // D3DCOLOR is the bytes B, G, R, A: GL reads that order with size GL_BGRA.
    if (layout.diffuseOffset >= 0) {
        glVertexAttribPointer(kDiffuseAttrib, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(stride), at(layout.diffuseOffset));
        enabled |= 1u << kDiffuseAttrib;
    }
    if (layout.specularOffset >= 0) {
        glVertexAttribPointer(kSpecularAttrib, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(stride), at(layout.specularOffset));
        enabled |= 1u << kSpecularAttrib;
    }
    if (layout.texCoordOffset >= 0) {
        glVertexAttribPointer(kTexCoord0Attrib, 2, GL_FLOAT, GL_FALSE, GLsizei(stride), at(layout.texCoordOffset));
        enabled |= 1u << kTexCoord0Attrib;
    }
    for (GLuint i = 0; i < 5; ++i) {
        bool want = enabled & (1u << i), have = enabledAttributes_ & (1u << i);
        if (want && !have) glEnableVertexAttribArray(i);
        if (!want && have) glDisableVertexAttribArray(i);
    }
    enabledAttributes_ = enabled;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
    UINT count = 0;
    GLenum mode = GlPrimitive(type);
    if (!mode || !VertexCountFor(type, primitiveCount, &count)) return D3DERR_INVALIDCALL;
    VertexBuffer* vb = static_cast<VertexBuffer*>(stream_.Get());
    if (!vb || streamStride_ == 0) return D3DERR_INVALIDCALL;
    if (count == 0) return D3D_OK;
    // Never let GL read past the buffer: Direct3D's debug runtime refuses such a draw too.
    std::uint64_t end = std::uint64_t(streamOffset_) + std::uint64_t(startVertex + count) * streamStride_;
    VertexLayout layout = LayoutOfFvf(state_.fvf);
    if (end > vb->Storage().Length() || layout.stride > streamStride_) return D3DERR_INVALIDCALL;
    if (!PrepareDraw(layout)) return D3DERR_INVALIDCALL;
    BindAttributes(vb->Storage().Id(), vb->Storage().Name(), layout, streamStride_, streamOffset_);
    glDrawArrays(mode, GLint(startVertex), GLsizei(count));
    return D3D_OK;
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT, UINT, UINT startIndex,
                                     UINT primitiveCount) {
    UINT count = 0;
    GLenum mode = GlPrimitive(type);
    if (!mode || !VertexCountFor(type, primitiveCount, &count)) return D3DERR_INVALIDCALL;
    VertexBuffer* vb = static_cast<VertexBuffer*>(stream_.Get());
    IndexBuffer* ib = static_cast<IndexBuffer*>(indices_.Get());
    if (!vb || !ib || streamStride_ == 0) return D3DERR_INVALIDCALL;
    if (count == 0) return D3D_OK;
    std::size_t indexSize = ib->Format() == D3DFMT_INDEX32 ? 4 : 2;
    if ((std::uint64_t(startIndex) + count) * indexSize > ib->Storage().Length()) return D3DERR_INVALIDCALL;
    VertexLayout layout = LayoutOfFvf(state_.fvf);
    if (layout.stride > streamStride_) return D3DERR_INVALIDCALL;
    if (!PrepareDraw(layout)) return D3DERR_INVALIDCALL;
    BindAttributes(vb->Storage().Id(), vb->Storage().Name(), layout, streamStride_, streamOffset_);
    gl_->cache.BindElementBuffer(ib->Storage().Name());
    glDrawElementsBaseVertex(mode, GLsizei(count), indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(std::size_t(startIndex) * indexSize), baseVertexIndex);
    return D3D_OK;
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* data, UINT stride) {
    UINT count = 0;
    GLenum mode = GlPrimitive(type);
    if (!mode || !data || stride == 0 || !VertexCountFor(type, primitiveCount, &count)) return D3DERR_INVALIDCALL;
    VertexLayout layout = LayoutOfFvf(state_.fvf);
    if (layout.stride > stride) return D3DERR_INVALIDCALL;
    // Direct3D leaves stream 0 unset after a draw from user memory.
    stream_.Reset(nullptr);
    if (count == 0) return D3D_OK;
    if (!PrepareDraw(layout)) return D3DERR_INVALIDCALL;
    std::size_t bytes = std::size_t(count) * stride;
    // The vertices go into one streaming buffer, each draw after the last,
    // aligned to the stride so the attribute pointers stay as they are and the
    // draw starts at a vertex index; a full buffer is orphaned, never waited on.
    std::size_t offset = (streamingOffset_ + stride - 1) / stride * stride;
    gl_->cache.BindArrayBuffer(streamingBuffer_);
    if (offset + bytes > streamingCapacity_) {
        if (bytes > streamingCapacity_) streamingCapacity_ = std::max(bytes, streamingCapacity_ * 2);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(streamingCapacity_), nullptr, GL_STREAM_DRAW);
        offset = 0;
    }
    glBufferSubData(GL_ARRAY_BUFFER, GLintptr(offset), GLsizeiptr(bytes), data);
    streamingOffset_ = offset + bytes;
    BindAttributes(streamingId_, streamingBuffer_, layout, stride, 0);
    glDrawArrays(mode, GLint(offset / stride), GLsizei(count));
    return D3D_OK;
}

}  // namespace d3d9
