/*
 * Holds the device's Direct3D state in plain tables and records which groups a draw must upload
 * again. ResetDeviceState writes the defaults and marks every group dirty. Each Set function
 * checks its arguments. It returns S_FALSE, touching nothing, when the value is already stored.
 * Otherwise it stores the value and ORs in the dirty bits of the uniforms or GL state that depend
 * on it. The Get functions only read back. Lights live in a vector that grows on demand with
 * disabled default lights.
 */
#include "platform/d3d9/state.h"

#include <cstring>

namespace d3d9 {

namespace {

D3DMATRIX Identity() {
    D3DMATRIX m;
    // Zeroing first leaves every off-diagonal element 0 before the diagonal is set to 1.
    std::memset(&m, 0, sizeof m);
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

DWORD FloatBits(float f) {
    DWORD bits;
    // Render states hold floats such as POINTSIZE as their bit pattern in a DWORD, so 1.0f is
    // stored as 0x3F800000.
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// A light that was never set but is enabled: Direct3D's default white directional light.
D3DLIGHT9 DefaultLight() {
    D3DLIGHT9 light;
    // Zeroing leaves position, ambient, specular, range and attenuation 0, and the diffuse alpha
    // 0.
    std::memset(&light, 0, sizeof light);
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    light.Direction = {0.0f, 0.0f, 1.0f};
    return light;
}

}  // namespace

int TransformSlotOf(D3DTRANSFORMSTATETYPE type) {
    if (type == D3DTS_WORLD) return kWorldSlot;
    if (type == D3DTS_VIEW) return kViewSlot;
    if (type == D3DTS_PROJECTION) return kProjectionSlot;
    // The eight texture transforms take consecutive slots, so D3DTS_TEXTURE3 maps to kTexture0Slot
    // + 3. Any other value returns -1, which the Set and Get functions turn into
    // D3DERR_INVALIDCALL.
    if (type >= D3DTS_TEXTURE0 && type < D3DTS_TEXTURE0 + 8) return kTexture0Slot + int(type - D3DTS_TEXTURE0);
    return -1;
}

void ResetDeviceState(DeviceState& state, bool autoDepthStencil) {
    // Every render state not written below stays 0, which reads as FALSE or off.
    std::memset(state.renderStates, 0, sizeof state.renderStates);
    DWORD* rs = state.renderStates;
    // The depth test starts on only when the device was created with an automatic depth-stencil
    // buffer.
    rs[D3DRS_ZENABLE] = autoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_CLIPPING] = TRUE;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[D3DRS_LOCALVIEWER] = TRUE;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_POINTSIZE] = FloatBits(1.0f);
    rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;

    // Every sampler starts with wrap addressing on all three axes, point filtering with no
    // mipmapping, and anisotropy 1.
    for (DWORD s = 0; s < kSamplerCount; ++s) {
        DWORD* ss = state.samplerStates[s];
        std::memset(ss, 0, sizeof(DWORD) * D3DSAMP_COUNT);
        ss[D3DSAMP_ADDRESSU] = ss[D3DSAMP_ADDRESSV] = ss[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        ss[D3DSAMP_MAGFILTER] = ss[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        ss[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        ss[D3DSAMP_MAXANISOTROPY] = 1;
    }
    // Stage 0 modulates texture and diffuse colour and takes the texture's
    // alpha; every later stage is off. Unused stage states stay 0.
    for (DWORD t = 0; t < kTextureStages; ++t) {
        DWORD* ts = state.textureStageStates[t];
        std::memset(ts, 0, sizeof(DWORD) * D3DTSS_COUNT);
        ts[D3DTSS_COLOROP] = t == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        ts[D3DTSS_ALPHAOP] = t == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        ts[D3DTSS_COLORARG1] = ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_COLORARG2] = ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        ts[D3DTSS_COLORARG0] = ts[D3DTSS_ALPHAARG0] = ts[D3DTSS_RESULTARG] = D3DTA_CURRENT;
        // By default each stage reads the texture-coordinate set with its own number.
        ts[D3DTSS_TEXCOORDINDEX] = t;
        ts[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
    }
    // Every transform slot starts as identity, including the texture transforms. The material is
    // all zero, no light slots exist, the FVF is 0 and the viewport has zero size with depth 0..1.
    for (D3DMATRIX& m : state.transforms) m = Identity();
    std::memset(&state.material, 0, sizeof state.material);
    state.lights.clear();
    state.fvf = 0;
    state.viewport = {0, 0, 0, 0, 0.0f, 1.0f};
    // Marking every group makes the first draw after a reset upload everything.
    state.dirty = kDirtyAll;
}

// Picks the group a render state feeds. Alpha-test states feed fxFixed.alphaTest and TEXTUREFACTOR
// feeds fxFixed.textureFactor. The lighting-material states feed the material uniforms, and
// everything else feeds the GL pipeline state.
std::uint32_t DirtyBitsOfRenderState(D3DRENDERSTATETYPE type) {
    switch (type) {
        case D3DRS_ALPHATESTENABLE:
        case D3DRS_ALPHAFUNC:
        case D3DRS_ALPHAREF:
            return kDirtyAlphaTest;
        case D3DRS_TEXTUREFACTOR:
            return kDirtyTextureFactor;
        case D3DRS_AMBIENT:
        case D3DRS_NORMALIZENORMALS:
        case D3DRS_SPECULARENABLE:
        case D3DRS_LOCALVIEWER:
        case D3DRS_COLORVERTEX:
        case D3DRS_DIFFUSEMATERIALSOURCE:
        case D3DRS_AMBIENTMATERIALSOURCE:
        case D3DRS_EMISSIVEMATERIALSOURCE:
        case D3DRS_SPECULARMATERIALSOURCE:
            return kDirtyMaterial;
        default:
            // GL pipeline states; LIGHTING and MULTISAMPLEANTIALIAS are read at
            // every draw and cost nothing when marked.
            return kDirtyRenderStates;
    }
}

HRESULT SetRenderStateValue(DeviceState& state, D3DRENDERSTATETYPE type, DWORD value) {
    // The type indexes renderStates directly, so it is range-checked before any read.
    if (type >= D3DRS_COUNT) return D3DERR_INVALIDCALL;
    // An unchanged value leaves the dirty bits alone, so setting the same state every frame costs
    // no upload.
    if (state.renderStates[type] == value) return S_FALSE;
    state.renderStates[type] = value;
    state.dirty |= DirtyBitsOfRenderState(type);
    return S_OK;
}

HRESULT SetSamplerStateValue(DeviceState& state, DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    if (sampler >= kSamplerCount || type >= D3DSAMP_COUNT) return D3DERR_INVALIDCALL;
    if (state.samplerStates[sampler][type] == value) return S_FALSE;
    state.samplerStates[sampler][type] = value;
    state.dirty |= kDirtySamplers;
    return S_OK;
}

// Stage-state number 0 does not exist; the table is indexed by the number itself.
static bool ValidStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) {
    // The stage must be below kTextureStages and the type in 1..D3DTSS_COUNT-1.
    return stage < kTextureStages && type > 0 && type < D3DTSS_COUNT;
}

HRESULT SetTextureStageStateValue(DeviceState& state, DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    if (!ValidStageState(stage, type)) return D3DERR_INVALIDCALL;
    if (state.textureStageStates[stage][type] == value) return S_FALSE;
    state.textureStageStates[stage][type] = value;
    state.dirty |= kDirtyTextureStages;
    return S_OK;
}

HRESULT SetTransformValue(DeviceState& state, D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix) {
    int slot = TransformSlotOf(type);
    if (slot < 0 || !matrix) return D3DERR_INVALIDCALL;
    // The comparison is bytewise. A matrix that differs only in 0.0 versus -0.0 counts as changed.
    // A NaN with the same bits counts as unchanged.
    if (std::memcmp(&state.transforms[slot], matrix, sizeof *matrix) == 0) return S_FALSE;
    state.transforms[slot] = *matrix;
    state.dirty |= kDirtyTransforms;
    if (slot == kViewSlot) state.dirty |= kDirtyLights;  // lights live in camera space
    return S_OK;
}

HRESULT SetMaterialValue(DeviceState& state, const D3DMATERIAL9* material) {
    if (!material) return D3DERR_INVALIDCALL;
    // Like the matrix check, equality here is by bytes rather than by float value.
    if (std::memcmp(&state.material, material, sizeof *material) == 0) return S_FALSE;
    state.material = *material;
    state.dirty |= kDirtyMaterial;
    return S_OK;
}

static bool GrowLights(DeviceState& state, DWORD index) {
    // Indices from kMaxLightIndex up are refused. Below it the vector grows to index + 1 with
    // disabled default lights, so index 5 on an empty vector creates slots 0..5.
    if (index >= kMaxLightIndex) return false;
    if (state.lights.size() <= index) state.lights.resize(index + 1, LightSlot{DefaultLight(), false});
    return true;
}

HRESULT SetLightValue(DeviceState& state, DWORD index, const D3DLIGHT9* light) {
    if (!light) return D3DERR_INVALIDCALL;
    // Direct3D rejects a light of an unknown type before storing anything.
    if (light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
    if (!GrowLights(state, index)) return D3DERR_INVALIDCALL;
    LightSlot& slot = state.lights[index];
    if (std::memcmp(&slot.light, light, sizeof *light) == 0) return S_FALSE;
    slot.light = *light;
    // Only enabled lights reach the shader, so changing a disabled one marks nothing; enabling it
    // later sets kDirtyLights.
    if (slot.enabled) state.dirty |= kDirtyLights;
    return S_OK;
}

HRESULT EnableLightValue(DeviceState& state, DWORD index, BOOL enable) {
    if (!GrowLights(state, index)) return D3DERR_INVALIDCALL;
    LightSlot& slot = state.lights[index];
    // BOOL is compared as true or false, so enabling an enabled light with 2 returns S_FALSE.
    if (slot.enabled == (enable != FALSE)) return S_FALSE;
    slot.enabled = enable != FALSE;
    state.dirty |= kDirtyLights;
    return S_OK;
}

HRESULT GetRenderStateValue(const DeviceState& state, D3DRENDERSTATETYPE type, DWORD* value) {
    if (type >= D3DRS_COUNT || !value) return D3DERR_INVALIDCALL;
    *value = state.renderStates[type];
    return S_OK;
}

HRESULT GetSamplerStateValue(const DeviceState& state, DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
    if (sampler >= kSamplerCount || type >= D3DSAMP_COUNT || !value) return D3DERR_INVALIDCALL;
    *value = state.samplerStates[sampler][type];
    return S_OK;
}

HRESULT GetTextureStageStateValue(const DeviceState& state, DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    if (!ValidStageState(stage, type) || !value) return D3DERR_INVALIDCALL;
    *value = state.textureStageStates[stage][type];
    return S_OK;
}

HRESULT GetTransformValue(const DeviceState& state, D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) {
    int slot = TransformSlotOf(type);
    if (slot < 0 || !matrix) return D3DERR_INVALIDCALL;
    *matrix = state.transforms[slot];
    return S_OK;
}

HRESULT GetLightValue(const DeviceState& state, DWORD index, D3DLIGHT9* light) {
    // Light reads are bounded by the vector's size. After EnableLightValue(5) on an empty state,
    // index 2 returns the default light, while index 6 returns D3DERR_INVALIDCALL.
    if (!light || index >= state.lights.size()) return D3DERR_INVALIDCALL;
    *light = state.lights[index].light;
    return S_OK;
}

HRESULT GetLightEnableValue(const DeviceState& state, DWORD index, BOOL* enable) {
    // A slot created only by growth reads as disabled.
    if (!enable || index >= state.lights.size()) return D3DERR_INVALIDCALL;
    *enable = state.lights[index].enabled ? TRUE : FALSE;
    return S_OK;
}

}  // namespace d3d9
