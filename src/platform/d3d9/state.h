// Device state as plain data: what the application set, indexed by the
// Direct3D state numbers. Set* stores the raw value, reports whether it
// changed and marks a dirty bit; only the draw path turns dirty state into GL
// calls. The recording device keeps the same struct for its Get* answers.
#pragma once

#include "platform/d3d9/d3d9.h"

#include <cstdint>
#include <vector>

namespace d3d9 {

constexpr DWORD kSamplerCount = 16;
constexpr DWORD kTextureStages = 8;
// Light indices are the application's own numbers; the viewer gives each light
// a new one. A bound keeps a stray index from allocating gigabytes.
constexpr DWORD kMaxLightIndex = 65536;

enum DirtyBits : std::uint32_t {
    kDirtyRenderStates = 1u << 0,
    kDirtyTransforms = 1u << 1,
    kDirtyMaterial = 1u << 2,
    kDirtyLights = 1u << 3,
    kDirtySamplers = 1u << 4,
    kDirtyTextures = 1u << 5,
    kDirtyViewport = 1u << 6,
    kDirtyFvf = 1u << 7,
    kDirtyStreams = 1u << 8,
    kDirtyTextureStages = 1u << 9,
    kDirtyAlphaTest = 1u << 10,      // ALPHATESTENABLE, ALPHAFUNC, ALPHAREF
    kDirtyTextureFactor = 1u << 11,  // TEXTUREFACTOR
    kDirtyAll = 0xFFFFFFFFu,
};

// Slots of the transforms the fixed function reads.
enum TransformSlot { kWorldSlot, kViewSlot, kProjectionSlot, kTexture0Slot, kTransformSlots = kTexture0Slot + 8 };
// The slot of a transform type, or -1 for one the device does not keep.
int TransformSlotOf(D3DTRANSFORMSTATETYPE type);

struct LightSlot {
    D3DLIGHT9 light;
    bool enabled;
};

struct DeviceState {
    DWORD renderStates[D3DRS_COUNT];
    DWORD samplerStates[kSamplerCount][D3DSAMP_COUNT];
    DWORD textureStageStates[kTextureStages][D3DTSS_COUNT];
    D3DMATRIX transforms[kTransformSlots];
    D3DMATERIAL9 material;
    std::vector<LightSlot> lights;  // by light index
    DWORD fvf;
    D3DVIEWPORT9 viewport;
    std::uint32_t dirty;
};

// What a change of one render state makes dirty: only the part of the draw
// state that reads it (GL pipeline states, the alpha test, the texture
// factor, the material block), so changing one never re-uploads another.
std::uint32_t DirtyBitsOfRenderState(D3DRENDERSTATETYPE type);

// Direct3D 9's documented defaults; z-buffering on when the device has an automatic depth buffer.
void ResetDeviceState(DeviceState& state, bool autoDepthStencil);

// Each returns D3DERR_INVALIDCALL for an out-of-range number (state untouched),
// S_FALSE when the value did not change and S_OK when it did (dirty bit set).
HRESULT SetRenderStateValue(DeviceState& state, D3DRENDERSTATETYPE type, DWORD value);
HRESULT SetSamplerStateValue(DeviceState& state, DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
HRESULT SetTextureStageStateValue(DeviceState& state, DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
HRESULT SetTransformValue(DeviceState& state, D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix);
HRESULT SetMaterialValue(DeviceState& state, const D3DMATERIAL9* material);
HRESULT SetLightValue(DeviceState& state, DWORD index, const D3DLIGHT9* light);
HRESULT EnableLightValue(DeviceState& state, DWORD index, BOOL enable);

HRESULT GetRenderStateValue(const DeviceState& state, D3DRENDERSTATETYPE type, DWORD* value);
HRESULT GetSamplerStateValue(const DeviceState& state, DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value);
HRESULT GetTextureStageStateValue(const DeviceState& state, DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value);
HRESULT GetTransformValue(const DeviceState& state, D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix);
HRESULT GetLightValue(const DeviceState& state, DWORD index, D3DLIGHT9* light);
HRESULT GetLightEnableValue(const DeviceState& state, DWORD index, BOOL* enable);

}  // namespace d3d9
