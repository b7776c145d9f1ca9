// Device state as data: Direct3D's defaults, change detection, refusals.
#include "platform/d3d9/state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// ResetDeviceState's second argument says whether a depth buffer exists: with true, D3DRS_ZENABLE
// starts at D3DZB_TRUE, and the reset with false below turns it to D3DZB_FALSE.
TEST(DeviceState, DefaultsAreDirect3Ds) {
    // Value-initialised, so any entry the reset leaves alone reads as zero rather than whatever
    // the stack held.
    d3d9::DeviceState s{};
    d3d9::ResetDeviceState(s, true);
    struct Row { D3DRENDERSTATETYPE state; DWORD value; const char* name; } rows[] = {
        {D3DRS_ZENABLE, D3DZB_TRUE, "z-buffer on with an automatic depth buffer"},
        {D3DRS_ZWRITEENABLE, TRUE, "ZWRITEENABLE"},
        {D3DRS_CULLMODE, D3DCULL_CCW, "CULLMODE"},
        {D3DRS_LIGHTING, TRUE, "LIGHTING"},
        {D3DRS_COLORVERTEX, TRUE, "COLORVERTEX"},
        {D3DRS_SPECULARENABLE, FALSE, "SPECULARENABLE"},
        {D3DRS_SRCBLEND, D3DBLEND_ONE, "SRCBLEND"},
        {D3DRS_DESTBLEND, D3DBLEND_ZERO, "DESTBLEND"},
        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL, "ZFUNC"},
        {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1, "DIFFUSEMATERIALSOURCE"},
        {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL, "AMBIENTMATERIALSOURCE"},
        {D3DRS_MULTISAMPLEANTIALIAS, TRUE, "MULTISAMPLEANTIALIAS"},
        {D3DRS_COLORWRITEENABLE, 0xF, "COLORWRITEENABLE"},
        {D3DRS_AMBIENT, 0, "AMBIENT"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // renderStates is indexed straight by the D3DRENDERSTATETYPE value, so each row reads the
        // slot the device would.
        EXPECT_EQ(s.renderStates[r.state], r.value);
    }
    EXPECT_EQ(s.samplerStates[0][D3DSAMP_MINFILTER], D3DTEXF_POINT);
    EXPECT_EQ(s.samplerStates[0][D3DSAMP_ADDRESSU], D3DTADDRESS_WRAP);
    // Only _11 of the world matrix is sampled: it starts at 1, as an identity matrix does.
    EXPECT_EQ(s.transforms[d3d9::kWorldSlot]._11, 1.0f);
    // The same state is reset a second time, so the reset must overwrite ZENABLE rather than only
    // fill zeros.
    d3d9::ResetDeviceState(s, false);
    EXPECT_EQ(s.renderStates[D3DRS_ZENABLE], D3DZB_FALSE) << "no depth buffer, no z test";
}

// Stage 0 modulates colour and takes the texture's alpha; later stages are off.
TEST(DeviceState, TextureStageDefaultsAreDirect3Ds) {
    d3d9::DeviceState s{};
    d3d9::ResetDeviceState(s, true);
    struct Row { DWORD stage; D3DTEXTURESTAGESTATETYPE type; DWORD value; const char* name; } rows[] = {
        {0, D3DTSS_COLOROP, D3DTOP_MODULATE, "stage 0 COLOROP"},
        {0, D3DTSS_COLORARG1, D3DTA_TEXTURE, "stage 0 COLORARG1"},
        {0, D3DTSS_COLORARG2, D3DTA_CURRENT, "stage 0 COLORARG2"},
        {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1, "stage 0 ALPHAOP"},
        {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE, "stage 0 ALPHAARG1"},
        {0, D3DTSS_ALPHAARG2, D3DTA_CURRENT, "stage 0 ALPHAARG2"},
        {1, D3DTSS_COLOROP, D3DTOP_DISABLE, "stage 1 COLOROP"},
        {7, D3DTSS_ALPHAOP, D3DTOP_DISABLE, "stage 7 ALPHAOP"},
        {7, D3DTSS_COLORARG1, D3DTA_TEXTURE, "stage 7 COLORARG1"},
        {3, D3DTSS_TEXCOORDINDEX, 3, "each stage reads its own coordinate set"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Seeded with a value no row expects, so a Get that reports S_OK without writing fails the
        // next check.
        DWORD value = 0xDEADBEEF;
        ASSERT_EQ(d3d9::GetTextureStageStateValue(s, r.stage, r.type, &value), S_OK);
        EXPECT_EQ(value, r.value);
    }
    // With dirty cleared, the checks that follow see only the bits the two Set calls add.
    s.dirty = 0;
    // Storing the value a stage already holds returns S_FALSE and marks nothing. A real change
    // returns S_OK and sets kDirtyTextureStages alone.
    EXPECT_EQ(d3d9::SetTextureStageStateValue(s, 0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1), S_FALSE) << "unchanged";
    EXPECT_EQ(s.dirty, 0u);
    // Stage 7 is kept and written like stage 0, and the write touches only its own row of
    // textureStageStates.
    EXPECT_EQ(d3d9::SetTextureStageStateValue(s, 7, D3DTSS_ALPHAOP, D3DTOP_MODULATE), S_OK) << "later stages are kept";
    EXPECT_EQ(s.dirty, std::uint32_t(d3d9::kDirtyTextureStages));
    EXPECT_EQ(s.textureStageStates[7][D3DTSS_ALPHAOP], D3DTOP_MODULATE);
    EXPECT_EQ(s.textureStageStates[0][D3DTSS_ALPHAOP], D3DTOP_SELECTARG1) << "stage 0 untouched";
}

TEST(DeviceState, SetReportsChangesAndMarksDirtyBits) {
    d3d9::DeviceState s{};
    d3d9::ResetDeviceState(s, true);
    s.dirty = 0;
    // CULLMODE already holds D3DCULL_CCW after the reset, hence S_FALSE.
    EXPECT_EQ(d3d9::SetRenderStateValue(s, D3DRS_CULLMODE, D3DCULL_CCW), S_FALSE) << "unchanged";
    EXPECT_EQ(s.dirty, 0u);
    // 0x7FFFFFFF is no cull mode, yet it is stored and reported as a change: only the state index
    // is checked, not the value.
    EXPECT_EQ(d3d9::SetRenderStateValue(s, D3DRS_CULLMODE, 0x7FFFFFFF), S_OK) << "any value is stored";
    EXPECT_EQ(s.dirty, std::uint32_t(d3d9::kDirtyRenderStates));
    s.dirty = 0;
    D3DMATRIX view{};
    view._11 = view._22 = view._33 = view._44 = 1;
    // Identity plus a translation of 5 in _43, so the read-back cannot pass by matching a default
    // identity.
    view._43 = 5;
    EXPECT_EQ(d3d9::SetTransformValue(s, D3DTS_VIEW, &view), S_OK);
    // A view change marks the lights as well as the transforms, because lights are kept in camera
    // space.
    EXPECT_EQ(s.dirty, std::uint32_t(d3d9::kDirtyTransforms | d3d9::kDirtyLights)) << "lights live in camera space";
    D3DMATRIX back{};
    ASSERT_EQ(d3d9::GetTransformValue(s, D3DTS_VIEW, &back), S_OK);
    // memcmp checks all sixteen floats bit for bit.
    EXPECT_EQ(std::memcmp(&back, &view, sizeof view), 0);
}

// Every call runs while the rows are built, before any check. Afterwards dirty must still be 0 and
// no light slot may exist, so a refused call may neither mark state nor grow the light list.
TEST(DeviceState, BadArgumentsChangeNothing) {
    d3d9::DeviceState s{};
    d3d9::ResetDeviceState(s, true);
    s.dirty = 0;
    D3DLIGHT9 bad{};
    // 7 is none of D3DLIGHT_POINT, D3DLIGHT_SPOT or D3DLIGHT_DIRECTIONAL (1 to 3).
    bad.Type = 7;
    struct Row { const char* name; HRESULT hr; } rows[] = {
        {"render state past the table", d3d9::SetRenderStateValue(s, D3DRS_COUNT, 1)},
        {"sampler past the table", d3d9::SetSamplerStateValue(s, d3d9::kSamplerCount, D3DSAMP_MINFILTER, 1)},
        {"sampler state past the table", d3d9::SetSamplerStateValue(s, 0, D3DSAMP_COUNT, 1)},
        {"transform the device does not keep", d3d9::SetTransformValue(s, 17 + 8, nullptr)},
        {"null matrix", d3d9::SetTransformValue(s, D3DTS_WORLD, nullptr)},
        {"null material", d3d9::SetMaterialValue(s, nullptr)},
        {"texture stage past the table", d3d9::SetTextureStageStateValue(s, d3d9::kTextureStages, D3DTSS_COLOROP, 1)},
        {"stage state 0 does not exist", d3d9::SetTextureStageStateValue(s, 0, 0, 1)},
        {"stage state past the table", d3d9::SetTextureStageStateValue(s, 0, D3DTSS_COUNT, 1)},
        {"stage state read into null", d3d9::GetTextureStageStateValue(s, 0, D3DTSS_COLOROP, nullptr)},
        {"unknown light type", d3d9::SetLightValue(s, 0, &bad)},
        {"light index beyond any scene", d3d9::EnableLightValue(s, d3d9::kMaxLightIndex, TRUE)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.hr, D3DERR_INVALIDCALL);
    }
    EXPECT_EQ(s.dirty, 0u);
    EXPECT_TRUE(s.lights.empty()) << "no light slots were allocated by refused calls";
}

// The viewer gives each light a new index and enables it before setting it:
// such a light is Direct3D's default white directional light until set.
TEST(DeviceState, LightsGrowByIndexAndStartAsTheDefaultLight) {
    d3d9::DeviceState s{};
    d3d9::ResetDeviceState(s, true);
    // Enabling index 70 on an empty list grows it to 71 entries (0 through 70): lights is indexed
    // by light number and sized by the highest one used.
    ASSERT_EQ(d3d9::EnableLightValue(s, 70, TRUE), S_OK);
    ASSERT_EQ(s.lights.size(), 71u);
    D3DLIGHT9 light{};
    // A light enabled but never set reads back as a directional light with white diffuse (red
    // checked as 1.0).
    ASSERT_EQ(d3d9::GetLightValue(s, 70, &light), S_OK);
    EXPECT_EQ(light.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(light.Diffuse.r, 1.0f);
    BOOL enabled = FALSE;
    // Slots 0 to 69, made by the growth, exist but start disabled: reading slot 3 succeeds and
    // gives FALSE.
    ASSERT_EQ(d3d9::GetLightEnableValue(s, 3, &enabled), S_OK);
    EXPECT_FALSE(enabled);
    // 71 is one past the end: GetLightValue refuses it instead of growing the list as
    // EnableLightValue does.
    EXPECT_EQ(d3d9::GetLightValue(s, 71, &light), D3DERR_INVALIDCALL);
}

// A render state marks only what reads it, so that changing one costs only
// what it changes: the alpha reference re-uploads neither the transforms nor
// the material.
TEST(DeviceState, RenderStatesMarkOnlyWhatReadsThem) {
    struct Row { D3DRENDERSTATETYPE state; DWORD value; std::uint32_t dirty; const char* name; } rows[] = {
        {D3DRS_ALPHAREF, 0x80, d3d9::kDirtyAlphaTest, "ALPHAREF"},
        {D3DRS_ALPHATESTENABLE, TRUE, d3d9::kDirtyAlphaTest, "ALPHATESTENABLE"},
        {D3DRS_ALPHAFUNC, D3DCMP_GREATER, d3d9::kDirtyAlphaTest, "ALPHAFUNC"},
        {D3DRS_TEXTUREFACTOR, 0xFF102030u, d3d9::kDirtyTextureFactor, "TEXTUREFACTOR"},
        {D3DRS_AMBIENT, 0xFF404040u, d3d9::kDirtyMaterial, "AMBIENT"},
        {D3DRS_SPECULARENABLE, TRUE, d3d9::kDirtyMaterial, "SPECULARENABLE"},
        {D3DRS_COLORVERTEX, FALSE, d3d9::kDirtyMaterial, "COLORVERTEX"},
        {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL, d3d9::kDirtyMaterial, "DIFFUSEMATERIALSOURCE"},
        {D3DRS_ZENABLE, D3DZB_FALSE, d3d9::kDirtyRenderStates, "ZENABLE"},
        {D3DRS_CULLMODE, D3DCULL_NONE, d3d9::kDirtyRenderStates, "CULLMODE"},
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA, d3d9::kDirtyRenderStates, "SRCBLEND"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh state for each row, so the dirty bits compared are exactly those this one change
        // sets, with nothing carried over from earlier rows.
        d3d9::DeviceState s{};
        d3d9::ResetDeviceState(s, true);
        s.dirty = 0;
        EXPECT_EQ(d3d9::SetRenderStateValue(s, r.state, r.value), S_OK);
        // Equality, not a mask test: a render state that also marked another group would fail
        // here.
        EXPECT_EQ(s.dirty, r.dirty);
        EXPECT_EQ(s.dirty & (d3d9::kDirtyTransforms | d3d9::kDirtyLights), 0u);
        s.dirty = 0;
        // The same value again returns S_FALSE and leaves dirty at 0.
        EXPECT_EQ(d3d9::SetRenderStateValue(s, r.state, r.value), S_FALSE) << "the same value again marks nothing";
        EXPECT_EQ(s.dirty, 0u);
    }
}

}  // namespace
