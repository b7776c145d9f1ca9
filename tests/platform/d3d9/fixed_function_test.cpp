// The CPU half of the fixed-function emulation: what the uniform blocks hold.
#include "platform/d3d9/fixed_function.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// A D3DMATRIX with ones on the diagonal and zeros elsewhere, so a test can change one entry and
// know the value of every other.
D3DMATRIX Identity() {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1;
    return m;
}

// Each test gets a fresh DeviceState reset by ResetDeviceState before it runs, so nothing set in
// one test reaches the next.
class FixedFunctionBlocks : public ::testing::Test {
protected:
    void SetUp() override { d3d9::ResetDeviceState(state, true); }
    d3d9::DeviceState state{};
};

TEST_F(FixedFunctionBlocks, LightsGoToCameraSpaceWithTheirConePrecomputed) {
    D3DMATRIX view = Identity();
    view._41 = 10;  // the camera 10 units to the left of the origin
    // With row vectors the fourth row is the translation, so the light position (1, 2, 3) becomes
    // (11, 2, 3) in camera space.
    d3d9::SetTransformValue(state, D3DTS_VIEW, &view);
    D3DLIGHT9 spot{};
    spot.Type = D3DLIGHT_SPOT;
    spot.Position = {1, 2, 3};
    spot.Direction = {0, 0, 4};
    spot.Range = 30;
    spot.Falloff = 10;
    spot.Theta = 1;
    spot.Phi = 2;
    d3d9::SetLightValue(state, 5, &spot);
    d3d9::EnableLightValue(state, 5, TRUE);
    // Disabling light 2, which was never set, adds nothing; the block holds only light 5.
    d3d9::EnableLightValue(state, 2, FALSE);
    static d3d9::LightsBlock block;
    ASSERT_EQ(d3d9::BuildLightsBlock(state, &block), 1) << "only enabled lights";
    const d3d9::LightEntry& e = block.lights[0];
    EXPECT_FLOAT_EQ(e.position[0], 11);
    EXPECT_FLOAT_EQ(e.position[1], 2);
    // The fourth position component carries the light type instead of a w coordinate.
    EXPECT_FLOAT_EQ(e.position[3], float(D3DLIGHT_SPOT));
    // Direction (0, 0, 4) has length 4, so it normalises to (0, 0, 1) and its negation ends in -1
    // on z; the fourth slot carries the Range, 30.
    EXPECT_FLOAT_EQ(e.toLight[2], -1) << "minus the normalised direction";
    EXPECT_FLOAT_EQ(e.toLight[3], 30);
    // The cone is stored as cosines of half angles: Theta 1 gives cos 0.5 for the inner cone, and
    // Phi 2 gives cos 1.0 for the outer.
    EXPECT_FLOAT_EQ(e.spot[0], std::cos(0.5f));
    EXPECT_FLOAT_EQ(e.spot[1], std::cos(1.0f));
    // The Falloff exponent, 10, sits in the attenuation entry's fourth slot.
    EXPECT_FLOAT_EQ(e.attenuation[3], 10);
}

// The viewer's light default: a spot light with direction (0, 0, 0).
TEST_F(FixedFunctionBlocks, AZeroDirectionGivesNoNaN) {
    // A zero-length direction cannot be normalised; the builder has to leave toLight at zero
    // instead of dividing by the length.
    D3DLIGHT9 spot{};
    spot.Type = D3DLIGHT_SPOT;
    spot.Phi = 1;
    d3d9::SetLightValue(state, 0, &spot);
    d3d9::EnableLightValue(state, 0, TRUE);
    static d3d9::LightsBlock block;
    ASSERT_EQ(d3d9::BuildLightsBlock(state, &block), 1);
    for (float v : block.lights[0].toLight) EXPECT_FALSE(std::isnan(v));
    EXPECT_EQ(block.lights[0].toLight[0], 0.0f);
}

TEST_F(FixedFunctionBlocks, AtMostTheShaderLimitOfLightsAtOnce) {
    // A hundred lights are enabled without SetLightValue; the builder stops at kMaxActiveLights
    // and stores that same count in count[0].
    for (DWORD i = 0; i < 100; ++i) d3d9::EnableLightValue(state, i, TRUE);
    static d3d9::LightsBlock block;
    EXPECT_EQ(d3d9::BuildLightsBlock(state, &block), d3d9::kMaxActiveLights);
    EXPECT_EQ(block.count[0], d3d9::kMaxActiveLights);
}

TEST_F(FixedFunctionBlocks, NormalsUseTheInverseTransposeAndSingularMatricesStayFinite) {
    D3DMATRIX world = Identity();
    world._11 = 2;  // stretched along x: normals shrink along x
    d3d9::SetTransformValue(state, D3DTS_WORLD, &world);
    d3d9::DrawUniforms block;
    d3d9::BuildDrawMatrices(state, &block);
    EXPECT_FLOAT_EQ(block.worldView[0], 2);
    // The inverse transpose of diag(2, 1, 1) is diag(0.5, 1, 1); index 5, the second diagonal
    // entry of rows four floats wide, stays 1.
    EXPECT_FLOAT_EQ(block.normalMatrix[0], 0.5f);
    EXPECT_FLOAT_EQ(block.normalMatrix[5], 1);
    // With a zero x scale the matrix has no inverse; the test asks only that every entry of the
    // normal matrix stays finite.
    world._11 = 0;
    d3d9::SetTransformValue(state, D3DTS_WORLD, &world);
    d3d9::BuildDrawMatrices(state, &block);
    for (float v : block.normalMatrix) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(FixedFunctionBlocks, TextureTargetsAreDrawnUpsideDownAndPixelCentresMove) {
    // An 800 by 600 viewport with depth 0 to 1, matching the target size both blocks are built
    // for.
    state.viewport = {0, 0, 800, 600, 0, 1};
    d3d9::FixedBlock window, texture;
    d3d9::BuildFixedBlock(state, {800, 600, false}, &window);
    d3d9::BuildFixedBlock(state, {800, 600, true}, &texture);
    // screen[2] is the y sign: 1 for the window and -1 for a texture target, which turns the
    // picture upside down.
    EXPECT_EQ(window.screen[2], 1.0f);
    EXPECT_EQ(texture.screen[2], -1.0f);
    // Right and down by just under half a pixel, in normalised device units.
    EXPECT_GT(window.screen[0], 0.0f);
    // In normalised units a pixel spans 2 / 800 across and 2 / 600 down, so half a pixel is 1 /
    // 800 and 1 / 600, the bounds the offsets must stay inside.
    EXPECT_LT(window.screen[0], 1.0f / 800);
    EXPECT_LT(window.screen[1], 0.0f);
    EXPECT_GT(window.screen[1], -1.0f / 600);
}

TEST_F(FixedFunctionBlocks, MaterialSourcesFollowColorVertex) {
    // The colour is ARGB, so red 0x33 gives globalAmbient[0] = 0.2 and blue 0x99 gives
    // globalAmbient[2] = 0.6.
    d3d9::SetRenderStateValue(state, D3DRS_AMBIENT, 0xFF336699);
    d3d9::DrawUniforms block;
    d3d9::BuildDrawMaterial(state, &block);
    EXPECT_FLOAT_EQ(block.globalAmbient[0], 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(block.globalAmbient[2], 0x99 / 255.0f);
    EXPECT_EQ(block.matSources[0], 1) << "diffuse from the vertex colour by default";
    EXPECT_EQ(block.matSources[1], 0) << "ambient from the material by default";
    // Turning COLORVERTEX off moves the diffuse source back to the material, 0.
    d3d9::SetRenderStateValue(state, D3DRS_COLORVERTEX, FALSE);
    d3d9::BuildDrawMaterial(state, &block);
    EXPECT_EQ(block.matSources[0], 0);
}

TEST(FixedFunctionKey, PretransformedVerticesAreNeverLit) {
    // With the same second argument, true, the pretransformed XYZRHW layout still gets an unlit
    // key, while the XYZ plus normal layout is lit.
    d3d9::FixedFunctionKey screen = d3d9::KeyFor(d3d9::LayoutOfFvf(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), true, false);
    EXPECT_FALSE(screen.lighting);
    d3d9::FixedFunctionKey mesh = d3d9::KeyFor(d3d9::LayoutOfFvf(D3DFVF_XYZ | D3DFVF_NORMAL), true, true);
    EXPECT_TRUE(mesh.lighting);
    EXPECT_TRUE(mesh.normal);
    // Lit and unlit keys must differ in Bits, or both draws would share one cached variant.
    EXPECT_NE(screen.Bits(), mesh.Bits());
    EXPECT_EQ(d3d9::FixedVertexStageSource(screen).find("FfLights"), std::string::npos)
        << "an unlit variant does not declare the light block";
}

// Stage settings that draw alike share a variant, so that a caller's
// harmless changes compile nothing new; settings that draw differently never
// share one, or the cached variant would draw the wrong operation.
TEST(FixedFunctionKey, StageStatesFoldOntoTheVariantsThatDrawThem) {
    // Pretransformed vertices with one coordinate set; every key below is built with false as the
    // second argument.
    const d3d9::VertexLayout layout = d3d9::LayoutOfFvf(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    static d3d9::DeviceState defaults{};
    // Stage 0's defaults come from a DeviceState reset with false; each side starts from them and
    // overrides only its listed states.
    d3d9::ResetDeviceState(defaults, false);
    using Changes = std::vector<std::pair<D3DTEXTURESTAGESTATETYPE, DWORD>>;
    struct Side {
        Changes changes;
        bool textured;
    };
    auto bits = [&](const Side& side) {
        DWORD stage[D3DTSS_COUNT];
        std::memcpy(stage, defaults.textureStageStates[0], sizeof stage);
        for (const auto& c : side.changes) stage[c.first] = c.second;
        return d3d9::KeyFor(layout, false, side.textured, stage).Bits();
    };
    struct Row {
        const char* name;
        Side a, b;
        bool same;
    };
    // Each row pairs two stage settings and says whether their keys must match: the first seven
    // rows fold together, and the last four must stay apart.
    const Row rows[] = {
        {"CURRENT is DIFFUSE at stage 0", {{{D3DTSS_COLORARG2, D3DTA_CURRENT}}, true},
         {{{D3DTSS_COLORARG2, D3DTA_DIFFUSE}}, true}, true},
        {"SELECTARG1 does not read argument 2",
         {{{D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {D3DTSS_COLORARG2, D3DTA_TFACTOR}}, true},
         {{{D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {D3DTSS_COLORARG2, D3DTA_SPECULAR}}, true}, true},
        {"alpha DISABLE passes the diffuse alpha on", {{{D3DTSS_ALPHAOP, D3DTOP_DISABLE}}, true},
         {{{D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {D3DTSS_ALPHAARG1, D3DTA_DIFFUSE}}, true}, true},
        {"ALPHAREPLICATE changes nothing in an alpha argument",
         {{{D3DTSS_ALPHAARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE}}, true}, {{}, true}, true},
        {"an unknown operation is MODULATE", {{{D3DTSS_COLOROP, 0x7F}}, true}, {{}, true}, true},
        {"COLOROP DISABLE draws as untextured", {{{D3DTSS_COLOROP, D3DTOP_DISABLE}}, true}, {{}, false}, true},
        {"untextured ignores the stage",
         {{{D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {D3DTSS_COLORARG1, D3DTA_TFACTOR}}, false}, {{}, false}, true},
        {"alpha MODULATE is not the default SELECTARG1", {{{D3DTSS_ALPHAOP, D3DTOP_MODULATE}}, true}, {{}, true}, false},
        {"the selected argument counts",
         {{{D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {D3DTSS_COLORARG1, D3DTA_DIFFUSE}}, true},
         {{{D3DTSS_COLOROP, D3DTOP_SELECTARG1}}, true}, false},
        {"COMPLEMENT counts", {{{D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT}}, true}, {{}, true}, false},
        {"a colour argument is not an alpha argument", {{{D3DTSS_COLORARG1, D3DTA_TFACTOR}}, true},
         {{{D3DTSS_ALPHAARG1, D3DTA_TFACTOR}}, true}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(bits(r.a) == bits(r.b), r.same);
    }
    EXPECT_EQ(d3d9::KeyFor(layout, false, true).Bits(), bits({{}, true})) << "no stage states: the defaults";
}

// Stage 1 and the coordinate sets: the same rule, sharing a variant only
// where the pictures agree. CURRENT at stage 1 is stage 0's result, not the
// diffuse colour; a disabled stage 0 ends the chain.
TEST(FixedFunctionKey, LaterStagesAndCoordinateSetsFoldOntoTheVariantsThatDrawThem) {
    // Untransformed vertices with two coordinate sets, so stage 1 and the second set can both
    // reach the key.
    const d3d9::VertexLayout layout = d3d9::LayoutOfFvf(D3DFVF_XYZ | D3DFVF_TEX2);
    static d3d9::DeviceState defaults{};
    d3d9::ResetDeviceState(defaults, false);
    using Changes = std::vector<std::tuple<int, D3DTEXTURESTAGESTATETYPE, DWORD>>;
    // Each call rebuilds the static state from the defaults and applies the (stage, state, value)
    // changes. It then adds the later stages, with the row's texture flag as the last argument.
    // Keys compare as the pair of Bits and LaterStageBits, so both halves must agree.
    auto key = [&](const Changes& changes, bool texture1) {
        static d3d9::DeviceState state{};
        std::memcpy(state.textureStageStates, defaults.textureStageStates, sizeof state.textureStageStates);
        for (const auto& c : changes) state.textureStageStates[std::get<0>(c)][std::get<1>(c)] = std::get<2>(c);
        d3d9::FixedFunctionKey k = d3d9::KeyFor(layout, false, true, state.textureStageStates[0]);
        d3d9::AddLaterStages(&k, layout, state.textureStageStates, texture1);
        return std::make_pair(k.Bits(), k.LaterStageBits());
    };
    // Stage 1 is off by default, so setting its COLOROP to MODULATE is what turns it on in the
    // rows below.
    const Changes modulate1 = {{1, D3DTSS_COLOROP, D3DTOP_MODULATE}};
    struct Row {
        const char* name;
        Changes a;
        bool textureA;
        Changes b;
        bool textureB;
        bool same;
    } rows[] = {
        {"stage 1 off by default, its texture unread", {}, true, {}, false, true},
        {"stage 1 off after a disabled stage 0",
         {{0, D3DTSS_COLOROP, D3DTOP_DISABLE}, {1, D3DTSS_COLOROP, D3DTOP_MODULATE}}, true,
         {{0, D3DTSS_COLOROP, D3DTOP_DISABLE}}, true, true},
        {"stage 1 on", modulate1, true, {}, true, false},
        {"stage 1's texture counts", modulate1, true, modulate1, false, false},
        {"CURRENT is not DIFFUSE at stage 1",
         {{1, D3DTSS_COLOROP, D3DTOP_MODULATE}, {1, D3DTSS_COLORARG2, D3DTA_CURRENT}}, true,
         {{1, D3DTSS_COLOROP, D3DTOP_MODULATE}, {1, D3DTSS_COLORARG2, D3DTA_DIFFUSE}}, true, false},
        {"stage 0 on the second set", {{0, D3DTSS_TEXCOORDINDEX, 1}}, true, {}, true, false},
        {"generated coordinates read the set in the low word",
         {{0, D3DTSS_TEXCOORDINDEX, 0x10001}}, true, {{0, D3DTSS_TEXCOORDINDEX, 1}}, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(key(r.a, r.textureA) == key(r.b, r.textureB), r.same);
    }
    // The second set reaches the vertex stage only when the vertex has one.
    d3d9::FixedFunctionKey one = d3d9::KeyFor(d3d9::LayoutOfFvf(D3DFVF_XYZ | D3DFVF_TEX1), false, true);
    // With only one coordinate set, even at stage 1's defaults, texCoord1 stays false and the
    // vertex stage source defines HAS_TEXCOORD1 as 0.
    d3d9::AddLaterStages(&one, d3d9::LayoutOfFvf(D3DFVF_XYZ | D3DFVF_TEX1), defaults.textureStageStates, false);
    EXPECT_FALSE(one.texCoord1);
    EXPECT_NE(d3d9::FixedVertexStageSource(one).find("#define HAS_TEXCOORD1 0"), std::string::npos);
}

}  // namespace
