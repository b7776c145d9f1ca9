// A recording device (platform/recording) with no D3DX factory installed:
// the D3DX loaders build their real objects on it, through its public API,
// and its call log shows the device calls they made.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9factory.h"
#include "platform/recording/recording.h"

#include <atomic>

namespace loader_test {

// Wraps the recording device behind a second IDirect3DDevice9 that the tests pass to the D3DX
// loaders. Each device method shown forwards unchanged to inner_, so the loaders' calls reach the
// recording device and show in its log. The wrapper keeps its own reference count and never frees
// itself. A test builds one on the stack, passes its address to a D3DXCreate*FromFile* function,
// then reads the log or locks the objects that came back.
class RealD3DXDevice final : public IDirect3DDevice9 {
public:
    // Installs the recorder with `script` and opens a recording device inside.
    explicit RealD3DXDevice(const recording::RecordingScript& script = recording::RecordingScript()) {
        // Install comes first so that Direct3DCreate9 and CreateDevice below build recording
        // objects that follow `script`.
        recording::Install(script);
        // Clearing the factory right after Install makes D3DX calls on this device run the real
        // loaders. A test that wants the factory instead, as WindowsNamesAndTheFactory does, calls
        // recording::Install again.
        SetD3DXFactory(nullptr);  // the real D3DX functions, on the recording device
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        // Only Windowed is set; every other presentation field stays zero.
        D3DPRESENT_PARAMETERS pp{};
        pp.Windowed = TRUE;
        // If Direct3DCreate9 failed, no device is asked for and inner_ stays null, which ok()
        // reports.
        if (d3d_) d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &inner_);
        // Empties the log of the creation calls above, so a test's log starts with the loader's
        // own calls. Tests that load several files still clear the log between loads.
        recording::Clear();
    }
    // Releases the device before the object that made it, and uninstalls the recorder only after
    // both, so their Release calls still reach installed recording objects.
    ~RealD3DXDevice() override {
        if (inner_) inner_->Release();
        if (d3d_) d3d_->Release();
        recording::Uninstall();
    }
    // A copy would release inner_ and d3d_ a second time and uninstall the recorder twice, so
    // copying is refused.
    RealD3DXDevice(const RealD3DXDevice&) = delete;
    RealD3DXDevice& operator=(const RealD3DXDevice&) = delete;

    // The forwarding methods use inner_ without a null check, so they may be called only while
    // ok() is true.
    bool ok() const { return inner_ != nullptr; }
    // The recording device itself, whose factory does take the D3DX calls.
    IDirect3DDevice9* recording() const { return inner_; }

    // Owned by the test: objects made on it keep references, never the last one.
    ULONG AddRef() override { return ++refs_; }
    // Neither count ever frees the object, because it lives in the test's scope. refs_ only
    // reports how many holds are outstanding, counting from the test's own 1.
    ULONG Release() override { return --refs_; }

    // This and every device method below passes its arguments to inner_ unchanged and returns
    // inner_'s HRESULT. The recording device's result, scripted or not, therefore reaches the
    // loader as it is.
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
        return inner_->SetRenderState(state, value);
    }
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override {
        return inner_->GetRenderState(state, value);
    }
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override {
        return inner_->SetSamplerState(sampler, type, value);
    }
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override {
        return inner_->GetSamplerState(sampler, type, value);
    }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override {
        return inner_->SetTransform(state, matrix);
    }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override {
        return inner_->GetTransform(state, matrix);
    }
    HRESULT SetMaterial(const D3DMATERIAL9* material) override {
        return inner_->SetMaterial(material);
    }
    HRESULT GetMaterial(D3DMATERIAL9* material) override {
        return inner_->GetMaterial(material);
    }
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override {
        return inner_->SetLight(index, light);
    }
    HRESULT GetLight(DWORD index, D3DLIGHT9* light) override {
        return inner_->GetLight(index, light);
    }
    HRESULT LightEnable(DWORD index, BOOL enable) override {
        return inner_->LightEnable(index, enable);
    }
    HRESULT GetLightEnable(DWORD index, BOOL* enable) override {
        return inner_->GetLightEnable(index, enable);
    }
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override {
        return inner_->SetTexture(stage, texture);
    }
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override {
        return inner_->GetTexture(stage, texture);
    }
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
        return inner_->SetTextureStageState(stage, type, value);
    }
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override {
        return inner_->GetTextureStageState(stage, type, value);
    }
    HRESULT SetFVF(DWORD fvf) override {
        return inner_->SetFVF(fvf);
    }
    HRESULT GetFVF(DWORD* fvf) override {
        return inner_->GetFVF(fvf);
    }
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offsetInBytes, UINT stride) override {
        return inner_->SetStreamSource(stream, buffer, offsetInBytes, stride);
    }
    HRESULT SetIndices(IDirect3DIndexBuffer9* indices) override {
        return inner_->SetIndices(indices);
    }
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override {
        return inner_->SetViewport(viewport);
    }
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override {
        return inner_->GetViewport(viewport);
    }
    HRESULT Clear(DWORD rectCount, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override {
        return inner_->Clear(rectCount, rects, flags, color, z, stencil);
    }
    HRESULT BeginScene() override {
        return inner_->BeginScene();
    }
    HRESULT EndScene() override {
        return inner_->EndScene();
    }
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindow, const void* dirtyRegion) override {
        return inner_->Present(sourceRect, destRect, destWindow, dirtyRegion);
    }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override {
        return inner_->DrawPrimitive(type, startVertex, primitiveCount);
    }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex, UINT numVertices, UINT startIndex, UINT primitiveCount) override {
        return inner_->DrawIndexedPrimitive(type, baseVertexIndex, minVertexIndex, numVertices, startIndex, primitiveCount);
    }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData, UINT stride) override {
        return inner_->DrawPrimitiveUP(type, primitiveCount, vertexData, stride);
    }
    // Objects made here are the recording device's own, so the textures a loader hands back are
    // recording textures that tests can lock and read.
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* sharedHandle) override {
        return inner_->CreateTexture(width, height, levels, usage, format, pool, texture, sharedHandle);
    }
    HRESULT CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DCubeTexture9** texture, HANDLE* sharedHandle) override {
        return inner_->CreateCubeTexture(edgeLength, levels, usage, format, pool, texture, sharedHandle);
    }
    HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture, HANDLE* sharedHandle) override {
        return inner_->CreateVolumeTexture(width, height, depth, levels, usage, format, pool, texture, sharedHandle);
    }
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer, HANDLE* sharedHandle) override {
        return inner_->CreateVertexBuffer(length, usage, fvf, pool, buffer, sharedHandle);
    }
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer, HANDLE* sharedHandle) override {
        return inner_->CreateIndexBuffer(length, usage, format, pool, buffer, sharedHandle);
    }
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD multisampleQuality, BOOL discard, IDirect3DSurface9** surface, HANDLE* sharedHandle) override {
        return inner_->CreateDepthStencilSurface(width, height, format, multiSample, multisampleQuality, discard, surface, sharedHandle);
    }
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override {
        return inner_->GetRenderTarget(index, surface);
    }
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override {
        return inner_->SetRenderTarget(index, surface);
    }
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override {
        return inner_->GetDepthStencilSurface(surface);
    }
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override {
        return inner_->SetDepthStencilSurface(surface);
    }

private:
    // The Direct3D object the device came from; it is kept only so the destructor can release it.
    IDirect3D9* d3d_ = nullptr;
    // The recording device that every forwarded call goes to; it is null when creation failed.
    IDirect3DDevice9* inner_ = nullptr;
    // Atomic so that concurrent AddRef and Release calls still count exactly.
    std::atomic<ULONG> refs_{1};
};

}  // namespace loader_test
