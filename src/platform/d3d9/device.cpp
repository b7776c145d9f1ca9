/*
 * Implements the Direct3D 9 device over an OpenGL 3.3 core context made through SDL. Set calls
 * mostly record values in state_ and mark dirty bits for the draw path, leaving GL alone.
 * BindTarget binds the framebuffer lazily before a clear. Textures, buffers and surfaces are held
 * through ComRef, so the device owns one reference to each and drops them before deleting its own
 * GL objects. Each frame decides at its first clear or draw of the back buffer whether it goes to
 * the window or to a multisampled buffer. Present resolves the multisampled buffer, swaps, and
 * resets that choice for the next frame.
 */
#include "platform/d3d9/device.h"

#include "platform/d3d9/texture.h"
#include "platform/win32/diagnostics.h"

#include <SDL.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace d3d9 {

namespace {

// The streaming buffer's size at start-up, 1 MiB, is recorded in streamingCapacity_.
constexpr std::size_t kInitialStreamingBytes = 1u << 20;

// The surface slots only ever hold this device's Surface objects: Init puts them there and the Set
// calls check them with dynamic_cast. Reading them back therefore uses a plain static_cast.
Surface* AsSurface(IDirect3DSurface9* surface) { return static_cast<Surface*>(surface); }

// The window buffer's colour format. The multisampled back buffer and the
// read-back copy take it, so a resolve copies like to like and destination
// alpha behaves the same whichever buffer a frame draws into.
GLenum WindowColourFormat(GlStateCache& cache) {
    // The default framebuffer is bound so that the query below describes the window.
    cache.BindFramebuffer(0);
    GLint drawBuffer = GL_BACK;
    // A single-buffered window draws to its front buffer, so the attachment queried follows the
    // draw buffer.
    glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
    // Stays 8 if the query writes nothing, which then picks GL_RGBA8.
    GLint alpha = 8;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, drawBuffer == GL_FRONT ? GL_FRONT_LEFT : GL_BACK_LEFT,
                                          GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, &alpha);
    // Errors raised by these queries are drained so that a later call is not blamed for them.
    while (glGetError() != GL_NO_ERROR) {
    }
    return alpha > 0 ? GL_RGBA8 : GL_RGB8;
}

}  // namespace

HRESULT Device::Create(void* sdlWindow, D3DPRESENT_PARAMETERS* presentation, IDirect3DDevice9** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (!sdlWindow || !presentation) return D3DERR_INVALIDCALL;
    Device* device = new (std::nothrow) Device();
    if (!device) return E_OUTOFMEMORY;
    if (!device->Init(sdlWindow, presentation)) {
        // Release drops the only reference and runs the destructor, which copes with a device
        // whose Init stopped partway.
        device->Release();
        return D3DERR_NOTAVAILABLE;
    }
    *out = device;
    return D3D_OK;
}

bool Device::Init(void* sdlWindow, D3DPRESENT_PARAMETERS* pp) {
    SDL_Window* window = static_cast<SDL_Window*>(sdlWindow);
    // SDL reads these attributes when the context is created, so they must be set first.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        const std::string line = std::string("d3d9: no OpenGL 3.3 core context for the window: ") + SDL_GetError();
        win32::ReportDiagnostic(line.c_str());
        return false;
    }
    gl_ = std::make_shared<GlContext>();
    gl_->window = window;
    gl_->context = context;
    // epoxy_gl_version gives major * 10 + minor, so 33 means 3.3; a context that was made but is
    // older is still refused.
    if (SDL_GL_MakeCurrent(window, context) != 0 || epoxy_gl_version() < 33) {
        win32::ReportDiagnostic("d3d9: the OpenGL context is older than 3.3");
        return false;
    }
    // From here on the destructor may issue GL deletes, because the context is current and new
    // enough.
    glUsable_ = true;
    // Direct3D's D3DPRESENT_INTERVAL_IMMEDIATE: presents never wait for the retrace.
    SDL_GL_SetSwapInterval(0);
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    // A drawable with no area cannot back a device.
    if (w <= 0 || h <= 0) return false;
    backBufferWidth_ = UINT(w);
    backBufferHeight_ = UINT(h);
    // A windowed device takes the client size when asked for 0 and reports it back.
    pp->BackBufferWidth = backBufferWidth_;
    pp->BackBufferHeight = backBufferHeight_;
    // An unknown back-buffer format is written back as X8R8G8B8.
    if (pp->BackBufferFormat == D3DFMT_UNKNOWN) pp->BackBufferFormat = D3DFMT_X8R8G8B8;

    // nothrow makes a failed allocation fail Init instead of throwing.
    lights_.reset(new (std::nothrow) LightsBlock());
    if (!lights_) return false;
    gl_->cache.Invalidate();
    // With alignment 1, rows of any byte width are uploaded and read back with no padding between
    // them.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The window has no samples of its own: the device keeps a multisampled
    // buffer for the frames drawn with antialiasing (see device.h).
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    // Worked out from the requested multisample type and GL_MAX_SAMPLES; a result of 0 keeps every
    // frame in the window.
    multisampleSamples_ = SamplesForMultisampleType(pp->MultiSampleType, maxSamples);
    windowColourFormat_ = WindowColourFormat(gl_->cache);
    // A core profile draws only with a vertex array object bound.
    glGenVertexArrays(1, &vao_);
    gl_->cache.BindVertexArray(vao_);
    glGenBuffers(1, &lightsBuffer_);
    // The lights uniform buffer sits on a fixed binding point and gets room for one LightsBlock,
    // with no data yet.
    gl_->cache.BindUniformBuffer(kLightsBlockBinding, lightsBuffer_);
    glBufferData(GL_UNIFORM_BUFFER, sizeof(LightsBlock), nullptr, GL_DYNAMIC_DRAW);
    for (std::uint64_t& v : drawMemberVersion_) v = 1;
    glGenSamplers(GLsizei(kSamplerCount), samplers_);
    // Each sampler object is bound here once, to the unit of the same number.
    for (DWORD s = 0; s < kSamplerCount; ++s) gl_->cache.BindSampler(s, samplers_[s]);
    glGenBuffers(1, &streamingBuffer_);
    gl_->cache.BindArrayBuffer(streamingBuffer_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(kInitialStreamingBytes), nullptr, GL_STREAM_DRAW);
    streamingCapacity_ = kInitialStreamingBytes;
    // All bits set matches no BufferStorage id, since those count up from 1.
    streamingId_ = ~std::uint64_t(0);

    D3DSURFACE_DESC desc{pp->BackBufferFormat, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                         pp->MultiSampleType, pp->MultiSampleQuality, backBufferWidth_, backBufferHeight_};
    // The new surface starts with one reference. backBuffer_ and renderTarget_ each take their
    // own, then the creation reference is dropped, leaving two.
    Surface* back = new Surface(gl_, SurfaceKind::kBackBuffer, 0, desc);
    backBuffer_.Reset(back);
    back->Release();
    renderTarget_.Reset(back);
    if (pp->EnableAutoDepthStencil) {
        desc.Format = pp->AutoDepthStencilFormat;
        desc.Usage = D3DUSAGE_DEPTHSTENCIL;
        // Same reference pattern: autoDepth_ keeps the automatic depth surface alive even after
        // SetDepthStencilSurface replaces depthStencil_.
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
    // gl_ is null only when context creation failed, and then there is nothing to release.
    if (!gl_) return;
    // The context is made current first because the references dropped below can destroy objects
    // that delete GL names.
    gl_->MakeCurrent();
    for (auto& t : textures_) t.Reset(nullptr);
    stream_.Reset(nullptr);
    indices_.Reset(nullptr);
    renderTarget_.Reset(nullptr);
    for (auto& t : extraTargets_) t.Reset(nullptr);
    depthStencil_.Reset(nullptr);
    backBuffer_.Reset(nullptr);
    autoDepth_.Reset(nullptr);
    // A context that never became usable has no GL objects, and GL calls
    // on it would abort.
    if (gl_->context && glUsable_) {
        glDeleteVertexArrays(1, &vao_);
        glDeleteBuffers(1, &lightsBuffer_);
        glDeleteSamplers(GLsizei(kSamplerCount), samplers_);
        glDeleteBuffers(1, &streamingBuffer_);
        // The two effect blocks are deleted together, keyed on the first name.
        if (effectBlocks_[0]) glDeleteBuffers(2, effectBlocks_);
        for (EffectProgram& p : effectPrograms_) {
            if (p.program) glDeleteProgram(p.program);
            // Each program's linked variants are deleted along with it.
            for (auto& linked : p.withFixedStage)
                if (linked.second) glDeleteProgram(linked.second);
        }
        if (resolveFramebuffer_) glDeleteFramebuffers(1, &resolveFramebuffer_);
        if (resolveColour_) glDeleteRenderbuffers(1, &resolveColour_);
        DestroyMultisampleTarget(gl_->cache, &multisample_);
        gl_->cache.Invalidate();
    }
}

// ---- State ----

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE type, DWORD value) {
    // Success codes other than D3D_OK from the state helpers are folded into D3D_OK.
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
    // Stages past kSamplerCount are refused, and so is any texture for which GlTextureOf finds
    // nothing.
    if (stage >= kSamplerCount) return D3DERR_INVALIDCALL;
    if (texture && !GlTextureOf(texture)) return D3DERR_INVALIDCALL;
    // Setting the same texture again leaves kDirtyTextures untouched.
    if (textures_[stage].Get() == texture) return D3D_OK;
    textures_[stage].Reset(texture);
    state_.dirty |= kDirtyTextures;
    return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (stage >= kSamplerCount) return D3DERR_INVALIDCALL;
    *texture = textures_[stage].Get();
    if (*texture) (*texture)->AddRef();
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    HRESULT hr = SetTextureStageStateValue(state_, stage, type, value);
    return FAILED(hr) ? hr : D3D_OK;
}
HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    return GetTextureStageStateValue(state_, stage, type, value);
}

HRESULT Device::SetFVF(DWORD fvf) {
    // Only a real change marks the FVF dirty.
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
    // Anything that is not this folder's VertexBuffer is refused; the same check guards
    // SetIndices.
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
    // A zero-sized viewport is refused before the target is looked at.
    if (!viewport || viewport->Width == 0 || viewport->Height == 0) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC d;
    // renderTarget_ is never null after Init, because SetRenderTarget refuses null for index 0.
    renderTarget_.Get()->GetDesc(&d);
    const UINT tw = d.Width, th = d.Height;
    // Direct3D refuses a viewport that does not fit the render target.
    if (std::uint64_t(viewport->X) + viewport->Width > tw || std::uint64_t(viewport->Y) + viewport->Height > th)
        return D3DERR_INVALIDCALL;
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
    // targetDirty_ is set by target and depth changes, by Present and by ReadBackBuffer. Otherwise
    // the framebuffer bound last stays in use.
    if (!targetDirty_) return;
    targetDirty_ = false;
    Surface* target = AsSurface(renderTarget_.Get());
    if (target->Kind() == SurfaceKind::kBackBuffer) {
        gl_->cache.BindFramebuffer(BackBufferFramebuffer());
        // flipY tells Clear how to turn Direct3D's top-down rows into GL's: the window counts y
        // from the bottom, texture targets keep y as given.
        target_ = {backBufferWidth_, backBufferHeight_, false};
    } else {
        // The surface is asked for its framebuffer with the current depth surface attached.
        target->Framebuffer(AsSurface(depthStencil_.Get()));
        AttachExtraTargets(target);
        target_ = {target->Desc().Width, target->Desc().Height, true};
    }
    // A new target's size and orientation reach the viewport, the pixel
    // centre shift and the front face.
    state_.dirty |= kDirtyViewport | kDirtyRenderStates;
}

// Decided once per frame, at its first clear or draw of the back buffer.
GLuint Device::BackBufferFramebuffer() {
    if (frameBuffer_ == FrameBuffer::kUndecided) {
        // The antialias render state is read only at the frame's first use, so changing it
        // mid-frame takes effect in the next frame.
        bool multisampled = multisampleSamples_ > 0 && state_.renderStates[D3DRS_MULTISAMPLEANTIALIAS] != 0;
        // The multisampled buffer is made once, at the back-buffer size, and reused by later
        // frames.
        if (multisampled && !multisample_.framebuffer &&
            !CreateMultisampleTarget(gl_->cache, GLsizei(backBufferWidth_), GLsizei(backBufferHeight_),
                                     multisampleSamples_, windowColourFormat_, &multisample_)) {
            multisampleSamples_ = 0;  // refused once, so never asked again
            multisampled = false;
        }
        frameBuffer_ = multisampled ? FrameBuffer::kMultisampled : FrameBuffer::kWindow;
    }
    // Framebuffer 0 is GL's default framebuffer, the window.
    return frameBuffer_ == FrameBuffer::kMultisampled ? multisample_.framebuffer : 0;
}

// Targets 1 to 3 join the first target's framebuffer (bound by now) as
// colour attachments 1 to 3. Direct3D wants them the size of the first; one
// that is not is left out rather than making the framebuffer incomplete.
void Device::AttachExtraTargets(Surface* first) {
    GLenum buffers[kMaxRenderTargets] = {GL_COLOR_ATTACHMENT0, GL_NONE, GL_NONE, GL_NONE};
    GLsizei count = 1;
    // Attachments 1 to 3 are all rewritten, so a target left over from earlier is detached with
    // texture 0. Gaps are kept: if only target 2 fits, count is 3 and draw buffer 1 is GL_NONE.
    for (DWORD i = 1; i < kMaxRenderTargets; ++i) {
        Surface* s = AsSurface(extraTargets_[i - 1].Get());
        bool fits = s && s->Desc().Width == first->Desc().Width && s->Desc().Height == first->Desc().Height &&
                    s->GlTarget() == GL_TEXTURE_2D;
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, fits ? s->GlTexture() : 0,
                               fits ? GLint(s->Level()) : 0);
        if (fits) {
            buffers[i] = GL_COLOR_ATTACHMENT0 + i;
            count = GLsizei(i + 1);
        }
    }
    glDrawBuffers(count, buffers);
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (index >= kMaxRenderTargets) return D3DERR_INVALIDCALL;
    *surface = index == 0 ? renderTarget_.Get() : extraTargets_[index - 1].Get();
    // Only an unset extra target gives D3DERR_NOTFOUND.
    if (!*surface) return D3DERR_NOTFOUND;
    (*surface)->AddRef();
    return D3D_OK;
}

HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
    // Null is allowed only for the extra targets, where it detaches one.
    if (index >= kMaxRenderTargets || (index == 0 && !surface)) return D3DERR_INVALIDCALL;
    Surface* s = surface ? dynamic_cast<Surface*>(surface) : nullptr;
    if (surface && !s) return D3DERR_INVALIDCALL;
    // Apart from the back buffer, only texture levels made with D3DUSAGE_RENDERTARGET can be drawn
    // into.
    bool texture = s && s->Kind() == SurfaceKind::kTextureLevel && (s->Desc().Usage & D3DUSAGE_RENDERTARGET);
    if (index > 0) {
        // Further targets are texture levels (or none); they keep the viewport.
        if (s && !texture) return D3DERR_INVALIDCALL;
        extraTargets_[index - 1].Reset(surface);
        targetDirty_ = true;
        return D3D_OK;
    }
    // s cannot be null here, because index 0 with null was refused above.
    bool drawable = s->Kind() == SurfaceKind::kBackBuffer || texture;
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
    // Only depth surfaces qualify. Null detaches depth, after which Clear refuses the depth and
    // stencil flags.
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

HRESULT Device::CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                                    D3DPOOL pool, IDirect3DVolumeTexture9** texture, HANDLE*) {
    return VolumeTexture::Create(gl_, width, height, depth, levels, usage, format, pool, texture);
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
    // The storage is made when the surface is first drawn into (Surface::Renderbuffer).
    D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, multiSample, quality, width, height};
    *surface = new Surface(gl_, SurfaceKind::kDepthStencil, 0, desc);
    return D3D_OK;
}

// ---- Frame ----

HRESULT Device::Clear(DWORD rectCount, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
    // Rectangles are required whenever a count is given.
    if (rectCount && !rects) return D3DERR_INVALIDCALL;
    bool hasDepth = depthStencil_.Get() != nullptr;
    // Depth or stencil flags without a depth surface fail before anything is bound.
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !hasDepth) return D3DERR_INVALIDCALL;
    // The target is bound first, so that target_ holds the size and orientation the areas below
    // use.
    BindTarget();
    GLbitfield mask = 0;
    GlStateCache& c = gl_->cache;
    if (flags & D3DCLEAR_TARGET) {
        // The write masks are opened fully so the clear reaches every channel, whatever the render
        // states last set.
        c.ColorMask(0xF);
        // D3DCOLOR is ARGB: 0x80FF0000 clears to red 1.0, green 0, blue 0 and alpha 128/255, about
        // 0.5.
        c.ClearColor(float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                     float(color & 0xFF) / 255.0f, float(color >> 24) / 255.0f);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        c.DepthMask(true);
        // Depth is clamped to 0..1, so z 1.5 clears to 1.
        c.ClearDepth(std::min(std::max(z, 0.0f), 1.0f));
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_STENCIL) {
        c.StencilMask(0xFF);
        // Only the low 8 bits are used, so stencil 0x1FF clears to 0xFF.
        c.ClearStencil(int(stencil & 0xFF));
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    // With no recognised flag nothing is cleared and no state is marked dirty.
    if (!mask) return D3D_OK;
    state_.dirty |= kDirtyRenderStates;  // the masks above are the draw path's to set again
    // Direct3D clears the viewport (and, within it, each rectangle), not the whole target.
    const D3DVIEWPORT9& vp = state_.viewport;
    auto clearArea = [&](LONG x1, LONG y1, LONG x2, LONG y2) {
        // Each area is cut to the viewport: with a 640x480 viewport, rectangle (600,400)-(700,500)
        // clears x 600..640 and y 400..480, and one wholly outside is skipped.
        x1 = std::max<LONG>(x1, LONG(vp.X)), y1 = std::max<LONG>(y1, LONG(vp.Y));
        x2 = std::min<LONG>(x2, LONG(vp.X + vp.Width)), y2 = std::min<LONG>(y2, LONG(vp.Y + vp.Height));
        if (x1 >= x2 || y1 >= y2) return;
        // On a 480-high window target, y1 100 to y2 150 becomes GL y 330 for the scissor.
        GLint glY = target_.flipY ? y1 : GLint(target_.height) - y2;
        bool whole = x1 == 0 && y1 == 0 && x2 == LONG(target_.width) && y2 == LONG(target_.height);
        // Scissoring is turned off for an area covering the whole target, so glClear covers
        // everything.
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
    // Scenes do not nest; these two calls only toggle inScene_.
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
    // A multisampled frame is resolved into the window before the swap, or its pixels would never
    // show.
    if (frameBuffer_ == FrameBuffer::kMultisampled) ResolveMultisampleTarget(gl_->cache, multisample_, 0);
    // The next frame chooses its buffer again, at its first clear or draw.
    frameBuffer_ = FrameBuffer::kUndecided;
    // The next frame must rebind, since its back buffer may switch between the window and the
    // multisampled one.
    targetDirty_ = true;
    SDL_GL_SwapWindow(static_cast<SDL_Window*>(gl_->window));
    const GlCallCounts& now = gl_->cache.Counts();
    // Per-frame GL counts are the difference from the previous Present's snapshot: 1200 binds now
    // and 1000 then record 200.
    lastFrameGl_ = {now.binds - frameStartGl_.binds, now.bufferUploads - frameStartGl_.bufferUploads,
                    now.uploadedBytes - frameStartGl_.uploadedBytes, now.programSwitches - frameStartGl_.programSwitches,
                    now.stateCalls - frameStartGl_.stateCalls, now.uniformUploads - frameStartGl_.uniformUploads};
    frameStartGl_ = now;
    return D3D_OK;
}

void Device::Finish() {
    // No GL call is made on a context that never became usable.
    if (glUsable_) glFinish();
}

bool Device::ReadBackBuffer(unsigned char* rgba) {
    if (!rgba) return false;
    const GLsizei w = GLsizei(backBufferWidth_), h = GLsizei(backBufferHeight_);
    GlStateCache& c = gl_->cache;
    GLuint source = 0;
    // When the frame went to the window, or no frame has been decided yet, framebuffer 0 is read
    // directly.
    if (frameBuffer_ == FrameBuffer::kMultisampled) {
        // A multisampled buffer cannot be read: resolve it into a plain one first.
        if (!resolveFramebuffer_) {
            glGenRenderbuffers(1, &resolveColour_);
            c.BindRenderbuffer(resolveColour_);
            glRenderbufferStorage(GL_RENDERBUFFER, windowColourFormat_, w, h);
            glGenFramebuffers(1, &resolveFramebuffer_);
            c.BindFramebuffer(resolveFramebuffer_);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolveColour_);
        }
        ResolveMultisampleTarget(c, multisample_, resolveFramebuffer_);
        source = resolveFramebuffer_;
    }
    c.BindReadFramebuffer(source);
    const std::size_t row = std::size_t(w) * 4;
    // GL returns rows bottom-up; the copy below reverses them, so row 0 of rgba is GL row h - 1.
    std::vector<unsigned char> bottomUp(row * std::size_t(h));
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    // rgba must hold width * height * 4 bytes.
    for (GLsizei y = 0; y < h; ++y) std::memcpy(rgba + std::size_t(y) * row, bottomUp.data() + std::size_t(h - 1 - y) * row, row);
    // The resolve left another framebuffer bound for drawing.
    targetDirty_ = true;
    // Success is judged only by GL's error flag after the read.
    return glGetError() == GL_NO_ERROR;
}

}  // namespace d3d9
