// The recording IDirect3D9 and IDirect3DDevice9.
#include "platform/recording/recording_resources.h"

#include "platform/d3d9/names.h"
#include "platform/d3d9/state.h"
#include "platform/d3d9/vertex_format.h"

#include <cstring>
#include <type_traits>

namespace recording {

namespace {

using d3d9::FloatText;
using d3d9::NumberText;

// Only an exact match with one of the two vertex-processing values gets a name. Any combination,
// such as hardware processing plus another flag, is logged as hex.
std::string BehaviorFlags(DWORD flags) {
    if (flags == D3DCREATE_SOFTWARE_VERTEXPROCESSING) return "SOFTWARE_VERTEXPROCESSING";
    if (flags == D3DCREATE_HARDWARE_VERTEXPROCESSING) return "HARDWARE_VERTEXPROCESSING";
    return d3d9::HexText(flags);
}

// A null material is logged as "null". Otherwise the four colours follow the letter prefixes D, A,
// S and E, and the power follows P.
std::string Material(const D3DMATERIAL9* m) {
    if (!m) return "null";
    return "D" + Colour(m->Diffuse) + " A" + Colour(m->Ambient) + " S" + Colour(m->Specular) + " E" +
           Colour(m->Emissive) + " P" + FloatText(m->Power);
}

// The light type name comes first, then every colour, vector and scalar field in a fixed order, so
// two log lines can be compared field by field.
std::string Light(const D3DLIGHT9* l) {
    if (!l) return "null";
    return d3d9::LightTypeName(l->Type) + " D" + Colour(l->Diffuse) + " S" + Colour(l->Specular) + " A" +
           Colour(l->Ambient) + " Pos" + Vector(l->Position) + " Dir" + Vector(l->Direction) + " Range " +
           FloatText(l->Range) + " Falloff " + FloatText(l->Falloff) + " Att(" + FloatText(l->Attenuation0) + "," +
           FloatText(l->Attenuation1) + "," + FloatText(l->Attenuation2) + ") Theta " + FloatText(l->Theta) +
           " Phi " + FloatText(l->Phi);
}

// Vertices read through the vertex format when it matches the stride (colours
// as hex), else as 4-byte floats.
std::string Vertices(const void* data, UINT count, UINT stride, DWORD fvf) {
    // A null pointer is logged as "null" before the layout is looked up, which also covers the
    // call with a zero vertex count.
    if (!data) return "null";
    d3d9::VertexLayout layout = d3d9::LayoutOfFvf(fvf);
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    std::string out = "[";
    for (UINT v = 0; v < count; ++v) {
        if (v) out += " | ";
        // Each vertex starts at v * stride. The multiply is done in size_t so that large counts do
        // not wrap in UINT arithmetic.
        const unsigned char* p = bytes + std::size_t(v) * stride;
        std::string fields;
        // Only whole 4-byte words are read. With a stride of 14, for example, offsets 0, 4 and 8
        // are printed and the trailing 2 bytes are skipped; a stride below 4 gives an empty field
        // list.
        for (UINT offset = 0; offset + 4 <= stride; offset += 4) {
            if (!fields.empty()) fields += ' ';
            // The diffuse and specular offsets are trusted only when the format's own stride
            // equals the caller's stride. Otherwise every word, including colour words, is printed
            // as a float.
            bool colour = layout.valid && layout.stride == stride &&
                          (int(offset) == layout.diffuseOffset || int(offset) == layout.specularOffset);
            if (colour) {
                DWORD c;
                // memcpy avoids an unaligned or type-punned read, since the caller's vertex data
                // has no alignment promise.
                std::memcpy(&c, p + offset, 4);
                fields += d3d9::HexText(c);
            } else {
                float f;
                std::memcpy(&f, p + offset, 4);
                fields += FloatText(f);
            }
        }
        out += fields;
    }
    return out + "]";
}

class RecordingDevice final : public RecordingObject<IDirect3DDevice9> {
public:
    // Starts the state from the presentation parameters and builds the default back buffer, plus
    // the automatic depth-stencil surface when one is requested. Each is held in its current slot
    // as well as owned through its own pointer.
    explicit RecordingDevice(const D3DPRESENT_PARAMETERS& pp) {
        label = "device";
        d3d9::ResetDeviceState(state_, pp.EnableAutoDepthStencil != FALSE);
        // A zero back-buffer width or height falls back to 800 or 600. For example, 0 x 720 gives
        // an 800 x 720 viewport and back-buffer description.
        UINT w = pp.BackBufferWidth ? pp.BackBufferWidth : 800, h = pp.BackBufferHeight ? pp.BackBufferHeight : 600;
        state_.viewport = {0, 0, w, h, 0.0f, 1.0f};
        D3DSURFACE_DESC desc{pp.BackBufferFormat, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                             pp.MultiSampleType, pp.MultiSampleQuality, w, h};
        // A null container makes this a stand-alone surface, so its Release counts its own
        // references instead of forwarding.
        backBuffer_ = new RecordingSurface(nullptr, desc);
        backBuffer_->label = "backbuffer";
        Hold(renderTarget_, backBuffer_);
        if (pp.EnableAutoDepthStencil) {
            // The depth surface reuses the back-buffer description, changing only the format and
            // usage, so it has the same size and multisampling.
            desc.Format = pp.AutoDepthStencilFormat;
            desc.Usage = D3DUSAGE_DEPTHSTENCIL;
            autoDepth_ = new RecordingSurface(nullptr, desc);
            autoDepth_->label = "depthstencil";
            Hold(depthStencil_, autoDepth_);
        }
    }
    ~RecordingDevice() override {
        // Muted keeps the releases made during teardown out of the log.
        Muted quiet;
        // Dropping the current-slot references first lets a caller-supplied target or texture lose
        // the device's hold on it. The owned default surfaces are then released through their own
        // pointers.
        Hold(renderTarget_, nullptr);
        Hold(depthStencil_, nullptr);
        for (IDirect3DBaseTexture9*& t : textures_) Hold(t, nullptr);
        backBuffer_->Release();
        if (autoDepth_) autoDepth_->Release();
    }

    HRESULT SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override {
        // Values as numbers (colours in hex): render-state values mean different
        // things per state, and the number is what the caller wrote.
        const bool colour = s == D3DRS_AMBIENT || s == D3DRS_TEXTUREFACTOR;
        // The state helpers can return S_FALSE, which Logged turns into success.
        return Logged("SetRenderState(" + d3d9::RenderStateName(s) + ", " + (colour ? d3d9::HexText(v) : NumberText(v)) + ")",
                      d3d9::SetRenderStateValue(state_, s, v));
    }
    HRESULT GetRenderState(D3DRENDERSTATETYPE s, DWORD* v) override {
        return Logged("GetRenderState(" + d3d9::RenderStateName(s) + ")", d3d9::GetRenderStateValue(state_, s, v));
    }
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE t, DWORD v) override {
        // The sampler index is not checked here; SetSamplerStateValue decides whether it is in
        // range.
        return Logged("SetSamplerState(" + std::to_string(sampler) + ", " + d3d9::SamplerStateName(t) + ", " +
                          d3d9::SamplerStateValueText(t, v) + ")",
                      d3d9::SetSamplerStateValue(state_, sampler, t, v));
    }
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE t, DWORD* v) override {
        return Logged("GetSamplerState(" + std::to_string(sampler) + ", " + d3d9::SamplerStateName(t) + ")",
                      d3d9::GetSamplerStateValue(state_, sampler, t, v));
    }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE t, const D3DMATRIX* m) override {
        return Logged("SetTransform(" + d3d9::TransformName(t) + ", " + Matrix(m) + ")",
                      d3d9::SetTransformValue(state_, t, m));
    }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE t, D3DMATRIX* m) override {
        return Logged("GetTransform(" + d3d9::TransformName(t) + ")", d3d9::GetTransformValue(state_, t, m));
    }
    HRESULT SetMaterial(const D3DMATERIAL9* m) override {
        return Logged("SetMaterial(" + Material(m) + ")", d3d9::SetMaterialValue(state_, m));
    }
    HRESULT GetMaterial(D3DMATERIAL9* m) override {
        // A null output pointer copies nothing and fails.
        if (m) *m = state_.material;
        return Logged("GetMaterial()", m ? D3D_OK : D3DERR_INVALIDCALL);
    }
    HRESULT SetLight(DWORD i, const D3DLIGHT9* l) override {
        return Logged("SetLight(" + std::to_string(i) + ", " + Light(l) + ")", d3d9::SetLightValue(state_, i, l));
    }
    HRESULT GetLight(DWORD i, D3DLIGHT9* l) override {
        return Logged("GetLight(" + std::to_string(i) + ")", d3d9::GetLightValue(state_, i, l));
    }
    HRESULT LightEnable(DWORD i, BOOL enable) override {
        return Logged("LightEnable(" + std::to_string(i) + ", " + (enable ? "TRUE" : "FALSE") + ")",
                      d3d9::EnableLightValue(state_, i, enable));
    }
    HRESULT GetLightEnable(DWORD i, BOOL* enable) override {
        return Logged("GetLightEnable(" + std::to_string(i) + ")", d3d9::GetLightEnableValue(state_, i, enable));
    }
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* t) override {
        // The bound check feeds Logged, so a scripted failure of SetTexture also refuses the call.
        HRESULT hr = Logged("SetTexture(" + std::to_string(stage) + ", " + Label(t) + ")",
                            stage < d3d9::kSamplerCount ? D3D_OK : D3DERR_INVALIDCALL);
        // The slot changes only on success, so a refused call keeps the previous texture and its
        // reference.
        if (SUCCEEDED(hr)) Hold(textures_[stage], t);
        return hr;
    }
    // Not logged (see recording.h); the reference it hands out is the caller's to release.
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** out) override {
        // The output is cleared before the stage is checked, so an out-of-range stage still leaves
        // a null result.
        if (!out) return D3DERR_INVALIDCALL;
        *out = nullptr;
        if (stage >= d3d9::kSamplerCount) return D3DERR_INVALIDCALL;
        *out = textures_[stage];
        // An empty stage hands out null with no reference taken.
        if (*out) (*out)->AddRef();
        return D3D_OK;
    }
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE t, DWORD v) override {
        return Logged("SetTextureStageState(" + std::to_string(stage) + ", " + d3d9::TextureStageStateName(t) + ", " +
                          d3d9::TextureStageValueText(t, v) + ")",
                      d3d9::SetTextureStageStateValue(state_, stage, t, v));
    }
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE t, DWORD* v) override {
        return Logged("GetTextureStageState(" + std::to_string(stage) + ", " + d3d9::TextureStageStateName(t) + ")",
                      d3d9::GetTextureStageStateValue(state_, stage, t, v));
    }
    HRESULT SetFVF(DWORD fvf) override {
        // The format is stored unchecked, and DrawPrimitiveUP later uses it to decode vertices.
        state_.fvf = fvf;
        return Logged("SetFVF(" + d3d9::FvfText(fvf) + ")", D3D_OK);
    }
    HRESULT GetFVF(DWORD* fvf) override {
        if (fvf) *fvf = state_.fvf;
        return Logged("GetFVF()", fvf ? D3D_OK : D3DERR_INVALIDCALL);
    }
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* b, UINT offset, UINT stride) override {
        // The buffer, offset and stride are logged but not stored in the state.
        return Logged("SetStreamSource(" + std::to_string(stream) + ", " + Label(b) + ", " + std::to_string(offset) +
                          ", " + std::to_string(stride) + ")",
                      D3D_OK);
    }
    HRESULT SetIndices(IDirect3DIndexBuffer9* b) override { return Logged("SetIndices(" + Label(b) + ")", D3D_OK); }
    HRESULT SetViewport(const D3DVIEWPORT9* v) override {
        // A null viewport leaves the stored viewport unchanged and fails.
        if (v) state_.viewport = *v;
        return Logged(v ? "SetViewport(" + std::to_string(v->X) + ", " + std::to_string(v->Y) + ", " +
                              std::to_string(v->Width) + ", " + std::to_string(v->Height) + ", " +
                              FloatText(v->MinZ) + ", " + FloatText(v->MaxZ) + ")"
                        : "SetViewport(null)",
                      v ? D3D_OK : D3DERR_INVALIDCALL);
    }
    HRESULT GetViewport(D3DVIEWPORT9* v) override {
        if (v) *v = state_.viewport;
        return Logged("GetViewport()", v ? D3D_OK : D3DERR_INVALIDCALL);
    }

    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil) override {
        // The rectangle array is logged only as a pointer; its contents are not read.
        return Logged("Clear(" + std::to_string(count) + ", " + Pointer(rects) + ", " + d3d9::ClearFlagsText(flags) +
                          ", " + d3d9::HexText(colour) + ", " + FloatText(z) + ", " + std::to_string(stencil) + ")",
                      D3D_OK);
    }
    HRESULT BeginScene() override { return Logged("BeginScene()", D3D_OK); }
    HRESULT EndScene() override { return Logged("EndScene()", D3D_OK); }
    HRESULT Present(const RECT* s, const RECT* d, HWND w, const void* r) override {
        return Logged("Present(" + Pointer(s) + ", " + Pointer(d) + ", " + Pointer(w) + ", " + Pointer(r) + ")", D3D_OK);
    }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE t, UINT start, UINT count) override {
        return Logged("DrawPrimitive(" + d3d9::PrimitiveTypeName(t) + ", " + std::to_string(start) + ", " +
                          std::to_string(count) + ")",
                      D3D_OK);
    }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE t, INT base, UINT minIndex, UINT vertices, UINT start,
                                 UINT count) override {
        return Logged("DrawIndexedPrimitive(" + d3d9::PrimitiveTypeName(t) + ", " + std::to_string(base) + ", " +
                          std::to_string(minIndex) + ", " + std::to_string(vertices) + ", " + std::to_string(start) +
                          ", " + std::to_string(count) + ")",
                      D3D_OK);
    }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE t, UINT count, const void* data, UINT stride) override {
        // When VertexCountFor does not know the primitive type, zero vertices are printed and the
        // call fails.
        UINT vertices = 0;
        bool known = d3d9::VertexCountFor(t, count, &vertices);
        // The vertices are printed even when the call is then refused for null data or a zero
        // stride. That gives "null" for null data, and empty fields for a zero stride.
        return Logged("DrawPrimitiveUP(" + d3d9::PrimitiveTypeName(t) + ", " + std::to_string(count) + ", " +
                          Vertices(data, known ? vertices : 0, stride, state_.fvf) + ", " + std::to_string(stride) + ")",
                      known && data && stride ? D3D_OK : D3DERR_INVALIDCALL);
    }

    HRESULT CreateTexture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** out, HANDLE*) override {
        std::string line = "CreateTexture(" + std::to_string(w) + ", " + std::to_string(h) + ", " +
                           std::to_string(levels) + ", " + d3d9::UsageText(usage) + ", " + d3d9::FormatName(format) +
                           ", " + d3d9::PoolName(pool) + ")";
        // Each Create method builds its log line first, so a refused call is logged with all of
        // its arguments. Refused clears the output.
        if (!out || w == 0 || h == 0 || Fails("CreateTexture")) return Refused(line, out);
        auto* t = new RecordingTexture(w, h, levels, usage, format, pool);
        return Created(line, t, "tex", out);
    }
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** out, HANDLE*) override {
        std::string line = "CreateCubeTexture(" + std::to_string(edge) + ", " + std::to_string(levels) + ", " +
                           d3d9::UsageText(usage) + ", " + d3d9::FormatName(format) + ", " + d3d9::PoolName(pool) + ")";
        if (!out || edge == 0 || Fails("CreateCubeTexture")) return Refused(line, out);
        return Created(line, new RecordingCubeTexture(edge, levels, usage, format, pool), "cube", out);
    }
    HRESULT CreateVolumeTexture(UINT w, UINT h, UINT d, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                IDirect3DVolumeTexture9** out, HANDLE*) override {
        std::string line = "CreateVolumeTexture(" + std::to_string(w) + ", " + std::to_string(h) + ", " +
                           std::to_string(d) + ", " + std::to_string(levels) + ", " + d3d9::UsageText(usage) + ", " +
                           d3d9::FormatName(format) + ", " + d3d9::PoolName(pool) + ")";
        if (!out || w == 0 || h == 0 || d == 0 || Fails("CreateVolumeTexture")) return Refused(line, out);
        return Created(line, new RecordingVolumeTexture(w, h, d, levels, usage, format, pool), "vol", out);
    }
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out,
                               HANDLE*) override {
        std::string line = "CreateVertexBuffer(" + std::to_string(length) + ", " + d3d9::UsageText(usage) + ", " +
                           d3d9::FvfText(fvf) + ", " + d3d9::PoolName(pool) + ")";
        if (!out || length == 0 || Fails("CreateVertexBuffer")) return Refused(line, out);
        // Vertex buffers use D3DFMT_UNKNOWN as their format and carry the FVF in the description
        // instead.
        D3DVERTEXBUFFER_DESC desc{D3DFMT_UNKNOWN, D3DRTYPE_VERTEXBUFFER, usage, pool, length, fvf};
        return Created(line, new RecordingVertexBuffer(length, desc), "vb", out);
    }
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** out,
                              HANDLE*) override {
        std::string line = "CreateIndexBuffer(" + std::to_string(length) + ", " + d3d9::UsageText(usage) + ", " +
                           d3d9::FormatName(format) + ", " + d3d9::PoolName(pool) + ")";
        if (!out || length == 0 || Fails("CreateIndexBuffer")) return Refused(line, out);
        D3DINDEXBUFFER_DESC desc{format, D3DRTYPE_INDEXBUFFER, usage, pool, length};
        return Created(line, new RecordingIndexBuffer(length, desc), "ib", out);
    }
    HRESULT CreateDepthStencilSurface(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms, DWORD quality,
                                      BOOL discard, IDirect3DSurface9** out, HANDLE*) override {
        std::string line = "CreateDepthStencilSurface(" + std::to_string(w) + ", " + std::to_string(h) + ", " +
                           d3d9::FormatName(format) + ", " + (ms == D3DMULTISAMPLE_NONE ? std::string("NONE") : NumberText(ms)) + ", " + std::to_string(quality) +
                           ", " + std::to_string(discard) + ")";
        if (!out || w == 0 || h == 0 || Fails("CreateDepthStencilSurface")) return Refused(line, out);
        // Depth-stencil surfaces are always described as being in the default pool, with no
        // container.
        D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, ms, quality, w, h};
        return Created(line, new RecordingSurface(nullptr, desc), "surf", out);
    }
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** out) override {
        std::string line = "GetRenderTarget(" + std::to_string(index) + ")";
        // Only target 0 exists. The surface is AddRef'd before it is handed out, so the caller
        // owns one reference to release.
        if (!out || index != 0 || Fails("GetRenderTarget")) return Refused(line, out);
        renderTarget_->AddRef();
        *out = renderTarget_;
        Log(line + " -> " + Label(renderTarget_));
        return D3D_OK;
    }
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* s) override {
        // The target is held before the log line, so it changes even when Logged turns the result
        // into a scripted failure. A null surface or a nonzero index leaves the slot alone.
        if (index == 0 && s) Hold(renderTarget_, s);
        return Logged("SetRenderTarget(" + std::to_string(index) + ", " + Label(s) + ")",
                      index == 0 && s ? D3D_OK : D3DERR_INVALIDCALL);
    }
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** out) override {
        std::string line = "GetDepthStencilSurface()";
        // Both a null output and an empty slot report D3DERR_NOTFOUND.
        if (!out || !depthStencil_) return Refused(line, out, D3DERR_NOTFOUND);
        depthStencil_->AddRef();
        *out = depthStencil_;
        Log(line + " -> " + Label(depthStencil_));
        return D3D_OK;
    }
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* s) override {
        // Null is accepted and simply empties the slot.
        Hold(depthStencil_, s);
        return Logged("SetDepthStencilSurface(" + Label(s) + ")", D3D_OK);
    }


private:
    // The device keeps a reference to its current surfaces and textures, as
    // Direct3D does; taking and dropping it is the device's business, not a
    // logged call.
    template <class Resource>
    static void Hold(Resource*& slot, std::common_type_t<Resource*> resource) {
        // AddRef comes before Release, so setting the slot to the resource it already holds never
        // drops the count to zero in between.
        Muted quiet;
        if (resource) resource->AddRef();
        if (slot) slot->Release();
        slot = resource;
    }
    // Logs the call, applying a scripted failure of its name (the text before '(').
    HRESULT Logged(const std::string& line, HRESULT hr) {
        // For a line such as "SetTexture(0, tex1)", the name is "SetTexture", and that name is
        // what scripted failures are matched against.
        std::string name = line.substr(0, line.find('('));
        if (Fails(name.c_str())) hr = D3DERR_INVALIDCALL;
        if (hr == S_FALSE) hr = D3D_OK;  // "unchanged" is success to the caller
        // Only failing calls get the result text appended.
        Log(FAILED(hr) ? line + Result(hr) : line);
        return hr;
    }
    template <class T>
    HRESULT Refused(const std::string& line, T** out, HRESULT hr = D3DERR_INVALIDCALL) {
        // Clearing the output keeps callers that ignore the result from using a stale pointer.
        if (out) *out = nullptr;
        Log(line + Result(hr));
        return hr;
    }
    template <class Object, class T>
    HRESULT Created(const std::string& line, Object* object, const char* kind, T** out) {
        // No AddRef is made here; the caller gets the reference the object was constructed with.
        // The label comes from NextLabel with the given kind.
        object->label = NextLabel(kind);
        *out = object;
        Log(line + " -> " + object->label);
        return D3D_OK;
    }

    // Holds the render, sampler, texture-stage, transform, light and material values, plus the
    // viewport and FVF, that the Get methods read back.
    d3d9::DeviceState state_{};
    // Owned default surfaces. They are kept apart from the current-slot pointers so that they
    // survive being replaced by a Set call.
    RecordingSurface* backBuffer_ = nullptr;
    RecordingSurface* autoDepth_ = nullptr;
    IDirect3DSurface9* renderTarget_ = nullptr;
    IDirect3DSurface9* depthStencil_ = nullptr;
    // One slot per sampler, each holding a reference through Hold.
    IDirect3DBaseTexture9* textures_[d3d9::kSamplerCount] = {};
};

class RecordingDirect3D final : public RecordingObject<IDirect3D9> {
public:
    RecordingDirect3D() { label = "d3d"; }
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND window, DWORD flags, D3DPRESENT_PARAMETERS* pp,
                         IDirect3DDevice9** out) override {
        std::string line = "d3d.CreateDevice(" + std::to_string(adapter) + ", " +
                           (type == D3DDEVTYPE_HAL ? std::string("HAL") : NumberText(type)) + ", " +
                           (window ? "window" : "null") + ", " + BehaviorFlags(flags) + ")";
        // The presentation parameters are recorded before any check, so they are kept even when
        // device creation then fails.
        if (pp) TheRecorder().lastPresentation = *pp;
        // Any refusal, including a scripted failure, reports D3DERR_NOTAVAILABLE and clears the
        // output.
        if (!out || !pp || Fails("CreateDevice")) {
            if (out) *out = nullptr;
            Log(line + Result(D3DERR_NOTAVAILABLE));
            return D3DERR_NOTAVAILABLE;
        }
        *out = new RecordingDevice(*pp);
        Log(line + " -> device");
        return D3D_OK;
    }
};

}  // namespace

IDirect3D9* CreateRecordingDirect3D(UINT sdkVersion) {
    std::string line = "Direct3DCreate9(" + std::to_string(sdkVersion) + ")";
    // A scripted failure makes the entry point return null, as the real creation function does
    // when it fails.
    if (Fails("Direct3DCreate9")) {
        Log(line + " -> null");
        return nullptr;
    }
    Log(line + " -> d3d");
    return new RecordingDirect3D();
}

}  // namespace recording
