// IDirect3DDevice9 on OpenGL 3.3 core.
//
// Orientation: GL keeps its lower-left origin. The window's back buffer is
// drawn as is. Render-target textures are drawn upside down (clip-space y
// negated, front face swapped), so their row 0 holds the image's top, as do
// uploaded textures; every texture is then sampled with v = 0 at the top, as in
// Direct3D, with texture coordinates passed through unchanged.
//
// The back buffer: the window's own buffer is single-sample. A frame whose
// first clear or draw of the back buffer finds D3DRS_MULTISAMPLEANTIALIAS on
// (and a presentation that asked for 2 or more samples) is drawn into the
// device's multisampled framebuffer instead, made the first time it is needed
// and resolved into the window's buffer at Present. The choice holds until
// Present: the render state switched later in the frame only turns
// multisample rasterisation on or off for the draws that follow, in whichever
// buffer the frame has. The back buffer and automatic depth-stencil surfaces
// name whichever buffer the frame draws into.
#pragma once

#include "platform/d3d9/buffers.h"
#include "platform/d3d9/com_object.h"
#include "platform/d3d9/device_statistics.h"
#include "platform/d3d9/effect_host.h"
#include "platform/d3d9/fixed_function.h"
#include "platform/d3d9/gl_context.h"
#include "platform/d3d9/multisample_target.h"
#include "platform/d3d9/state.h"
#include "platform/d3d9/surface.h"
#include "platform/d3d9/vertex_format.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace d3d9 {

class Device final : public ComObject<IDirect3DDevice9>, public EffectHost, public DeviceStatistics {
public:
    // Takes over an SDL window (SDL_Window*) with an OpenGL drawable. Fails
    // (negative, *out null) when no GL 3.3 core context can be made for it.
    static HRESULT Create(void* sdlWindow, D3DPRESENT_PARAMETERS* presentation, IDirect3DDevice9** out);

    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT SetMaterial(const D3DMATERIAL9* material) override;
    HRESULT GetMaterial(D3DMATERIAL9* material) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
    HRESULT GetLight(DWORD index, D3DLIGHT9* light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT GetFVF(DWORD* fvf) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* indices) override;
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override;

    HRESULT Clear(DWORD rectCount, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Present(const RECT*, const RECT*, HWND, const void*) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex, UINT numVertices,
                                 UINT startIndex, UINT primitiveCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* data, UINT stride) override;

    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, HANDLE* shared) override;
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** texture, HANDLE* shared) override;
    HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                                D3DPOOL pool, IDirect3DVolumeTexture9** texture, HANDLE* shared) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                               HANDLE* shared) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** buffer, HANDLE* shared) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                      DWORD quality, BOOL discard, IDirect3DSurface9** surface,
                                      HANDLE* shared) override;
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override;

    // For the test harness: the back buffer size and its pixels. (Effects
    // reach the device through EffectHost only.)
    UINT BackBufferWidth() const override { return backBufferWidth_; }
    UINT BackBufferHeight() const override { return backBufferHeight_; }
    // Binds the current render target (the window or a texture's framebuffer).
    void BindTarget();
    // Reads the back buffer's pixels as RGBA rows from the top (for snapshots
    // and tests): the frame being drawn, or after Present the window's buffer.
    bool ReadBackBuffer(unsigned char* rgba) override;
    // Samples per pixel of the device's multisampled back buffer; 0 while it
    // has never been made (for tests).
    int MultisampleBufferSamples() const { return int(multisample_.samples); }
    // Draw calls made and triangles drawn since the device was made (for the
    // benchmarks: two counters, nothing per call beyond the additions).
    const DrawCounts& Counts() const override { return counts_; }
    // The GL calls of the last presented frame (binds, uploads, program
    // switches, state calls), as the state cache counted them.
    const GlCallCounts& LastFrameGlCounts() const override { return lastFrameGl_; }
    // The same since the device was made.
    const GlCallCounts& GlCounts() const { return gl_->cache.Counts(); }
    // Waits until the GL has drawn everything asked of it, so a frame's time
    // includes its rasterisation (a presented pbuffer may never flush).
    void Finish() override;

    // EffectHost
    int LinkEffectProgram(const std::string& vertexStage, const std::string& pixelStage, std::string* log) override;
    void UseEffectProgram(int program) override;
    int CurrentEffectProgram() const override { return effectProgram_; }
    void SetEffectParameters(int stage, const void* bytes, std::size_t size) override;

private:
    Device() = default;
    ~Device() override;
    bool glUsable_ = false;  // the context is current and new enough for our GL calls
    bool Init(void* sdlWindow, D3DPRESENT_PARAMETERS* presentation);

    void ApplyRenderStates();
    void ApplySamplers();
    void ApplyViewport();
    void UploadUniforms();
    // Everything a fixed-function draw needs; false when the draw cannot be made.
    bool PrepareDraw(const VertexLayout& layout);
    // True when every index the draw reads, plus the base vertex, names a
    // vertex of the current stream.
    bool IndicesStayInBuffer(IndexBuffer& ib, const VertexBuffer& vb, INT baseVertexIndex, UINT startIndex,
                             UINT count) const;
    void BindAttributes(std::uint64_t bufferId, GLuint buffer, const VertexLayout& layout, UINT stride,
                        std::size_t offset);

    GlContextPtr gl_;  // first: destroyed last
    DeviceState state_{};
    ComRef<IDirect3DBaseTexture9> textures_[kSamplerCount];
    ComRef<IDirect3DVertexBuffer9> stream_;
    UINT streamOffset_ = 0, streamStride_ = 0;
    ComRef<IDirect3DIndexBuffer9> indices_;
    ComRef<IDirect3DSurface9> backBuffer_, autoDepth_, renderTarget_, depthStencil_;
    // Render targets 1 to 3, written by pixel shaders' COLOR1 to COLOR3.
    static constexpr DWORD kMaxRenderTargets = 4;
    ComRef<IDirect3DSurface9> extraTargets_[kMaxRenderTargets - 1];
    void AttachExtraTargets(Surface* first);
    UINT backBufferWidth_ = 0, backBufferHeight_ = 0;
    DrawCounts counts_;
    GlCallCounts frameStartGl_, lastFrameGl_;
    void Count(D3DPRIMITIVETYPE type, UINT primitiveCount) {
        ++counts_.drawCalls;
        if (type == D3DPT_TRIANGLELIST || type == D3DPT_TRIANGLESTRIP || type == D3DPT_TRIANGLEFAN)
            counts_.triangles += primitiveCount;
    }
    TargetInfo target_{};
    bool targetDirty_ = true;
    // The buffer the frame in progress draws its back buffer into (see the top of this file).
    enum class FrameBuffer { kUndecided, kWindow, kMultisampled };
    FrameBuffer frameBuffer_ = FrameBuffer::kUndecided;
    GLsizei multisampleSamples_ = 0;  // what the presentation asked for, within the GL's limit; 0 none
    GLenum windowColourFormat_ = GL_RGBA8;
    MultisampleTarget multisample_;
    GLuint BackBufferFramebuffer();
    bool inScene_ = false;

    FixedFunctionPrograms programs_;
    GLuint vao_ = 0;
    GLuint lightsBuffer_ = 0;
    // The draw uniforms as GL last heard of them from this device, and for
    // each member the version at which it last changed; each program keeps
    // the versions it holds, so a switch uploads only what it lacks.
    DrawUniforms draw_{};
    bool drawBuilt_ = false;
    std::uint64_t drawVersion_ = 1;
    std::uint64_t drawMemberVersion_[kDrawLeafCount] = {};
    struct ProgramUniforms {
        GLint location[kDrawLeafCount];
        std::uint64_t uploaded[kDrawLeafCount];
    };
    std::unordered_map<GLuint, ProgramUniforms> programUniforms_;
    GLuint uniformProgram_ = 0;
    ProgramUniforms* uniforms_ = nullptr;
    // Sets the current program's draw uniforms that it does not hold yet.
    void UploadDrawUniforms(GLuint program);
    std::unique_ptr<LightsBlock> lights_;  // 7 KB: this device's, kept off the stack
    GLuint samplers_[kSamplerCount] = {};
    DWORD appliedSamplerStates_[kSamplerCount][D3DSAMP_COUNT] = {};
    GLuint streamingBuffer_ = 0;
    std::uint64_t streamingId_ = 0;
    std::size_t streamingCapacity_ = 0, streamingOffset_ = 0;
    GLuint resolveFramebuffer_ = 0, resolveColour_ = 0;
    // Effect programs, linked once and kept for the device's life. A pass
    // with both stages links once (`program`); a pass with one keeps that
    // stage's source and links it with the fixed-function other half per
    // variant it meets: of the vertex format behind a pixel shader alone, of
    // stage 0's texture and operations behind a vertex shader alone.
    struct EffectProgram {
        GLuint program = 0;
        std::string vertexStage, pixelStage;  // the one stage of a one-stage pass
        std::unordered_map<std::uint64_t, GLuint> withFixedStage;
    };
    std::vector<EffectProgram> effectPrograms_;
    std::unordered_map<std::string, int> effectProgramByStages_;  // every effect of a file shares its programs
    int effectProgram_ = -1;
    GLuint effectBlocks_[2] = {};
    std::size_t effectBlockCapacity_[2] = {};
    std::vector<unsigned char> effectBlockData_[2];
    GLuint EffectProgramFor(const VertexLayout& layout);
    GLuint FinishEffectProgram(GLuint program);

    struct AttributeBinding {
        std::uint64_t bufferId;
        DWORD layoutKey;
        UINT stride;
        std::size_t offset;
    } attributes_{};
    unsigned enabledAttributes_ = 0;
};

}  // namespace d3d9
