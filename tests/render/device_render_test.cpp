// Pictures drawn through the OpenGL device: lighting, textures, blending,
// pixel placement and render-to-texture, checked by sampled pixels (the
// behaviour) and against whole-frame references (everything else).
#include "draw_helpers.h"
#include "offscreen_device.h"
#include "picture.h"

#include "platform/d3d9/device.h"
#include "platform/d3dx9/d3dx9mesh.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace render_test {
namespace {

// A 160 x 120 target. The tests place quads and sample pixels in these coordinates, with the
// centre at (80, 60).
constexpr int kWidth = 160;
constexpr int kHeight = 120;

// The check applies the tolerance to each colour channel separately and ignores alpha. The trace
// names the failing sample.
void ExpectNear(Rgba actual, Rgba expected, int tolerance, const char* where) {
    SCOPED_TRACE(where);
    EXPECT_NEAR(actual.r, expected.r, tolerance);
    EXPECT_NEAR(actual.g, expected.g, tolerance);
    EXPECT_NEAR(actual.b, expected.b, tolerance);
}

void ExpectReference(const Picture& picture, const char* name) {
    // An assertion in this void helper only ends the helper, not the calling test.
    ASSERT_FALSE(picture.rgba.empty()) << "back buffer not read";
    // The last two arguments are passed through to CheckAgainstReference unchanged, and its
    // message explains any mismatch.
    ReferenceCheck check = CheckAgainstReference(picture, name, 3, 8);
    EXPECT_TRUE(check.ok) << check.message;
}

// The brightness runs from 0 for black to 765 for white.
int Brightness(Rgba c) { return c.r + c.g + c.b; }

class DeviceRender : public ::testing::Test {
protected:
    void SetUp() override {
        OPEN_OFFSCREEN_DEVICE_OR_SKIP(offscreen_, kWidth, kHeight);
        device_ = offscreen_.Device();
    }
    // Every frame starts from a cleared colour and a depth of 1. A failed assertion here returns
    // from Begin only, so the calling test carries on.
    void Begin(D3DCOLOR clear) {
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device_->BeginScene(), D3D_OK);
    }
    Picture End() {
        EXPECT_EQ(device_->EndScene(), D3D_OK);
        // The back buffer is read only after EndScene, so the picture holds everything drawn in
        // the scene.
        return offscreen_.ReadBackBuffer();
    }
    D3DMATERIAL9 Material(D3DCOLORVALUE diffuse) {
        D3DMATERIAL9 m{};
        m.Diffuse = diffuse;
        // Ambient is set equal to diffuse, so the global ambient light shows in the material's own
        // colour.
        m.Ambient = diffuse;
        return m;
    }

    OffscreenDevice offscreen_;
    IDirect3DDevice9* device_ = nullptr;
};

// The loading bar's geometry: Direct3D puts pixel centres on whole
// coordinates, so a strip from y 12 to y 15 fills rows 12, 13 and 14 and the
// columns 10 to 149 exactly, with no blurred edge.
TEST_F(DeviceRender, PretransformedStripCoversExactPixels) {
    DrawWithoutMultisampling(device_);
    // As the loading screen draws them: six vertices in a vertex buffer, the
    // first four drawn as a strip.
    auto strip = [&](float x0, float y0, float x1, float y1, D3DCOLOR left, D3DCOLOR right) {
        // The first four vertices form the strip (x0,y1), (x0,y0), (x1,y1), (x1,y0). The last two
        // are only there because the loading screen's buffer holds six.
        const ScreenVertex v[6] = {{x0, y1, 0.5f, 1, left}, {x0, y0, 0.5f, 1, left}, {x1, y1, 0.5f, 1, right},
                                   {x1, y0, 0.5f, 1, right}, {x0, y0, 0.5f, 1, left}, {x1, y1, 0.5f, 1, right}};
        IDirect3DVertexBuffer9* buffer = nullptr;
        // The buffer is sized for all six vertices, and the draws below rely on that size.
        EXPECT_EQ(device_->CreateVertexBuffer(sizeof v, 0, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DPOOL_DEFAULT, &buffer,
                                              nullptr), D3D_OK);
        void* data = nullptr;
        EXPECT_EQ(buffer->Lock(0, sizeof v, &data, 0), D3D_OK);
        std::memcpy(data, v, sizeof v);
        buffer->Unlock();
        return buffer;
    };
    IDirect3DVertexBuffer9* backBuffer = strip(5, 5, 150, 20, 0x00000033, 0x00000033);
    IDirect3DVertexBuffer9* barBuffer = strip(10, 12, 150, 15, 0x000000EE, 0x000000EE);
    Begin(0xFF000000);
    // Culling is set to D3DCULL_FORCE_DWORD rather than to one of the named modes.
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_FORCE_DWORD);
    device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    for (IDirect3DVertexBuffer9* b : {backBuffer, barBuffer}) {
        device_->SetStreamSource(0, b, 0, sizeof(ScreenVertex));
        // Two primitives of a strip need four vertices, starting at vertex 0.
        EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    }
    // Starting at vertex 4, two strip triangles need vertices 4 to 7, but the buffer ends at 5, so
    // the call is refused.
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2), D3DERR_INVALIDCALL) << "past the buffer's end";
    // The stream is unbound before the buffers are released, so the device holds no released
    // buffer.
    device_->SetStreamSource(0, nullptr, 0, 0);
    backBuffer->Release();
    barBuffer->Release();
    Picture p = End();
    ASSERT_EQ(p.width, kWidth);
    // Alpha is left at 0 in the expected colours because ExpectNear never compares it.
    const Rgba bar{0, 0, 0xEE, 0}, back{0, 0, 0x33, 0}, black{0, 0, 0, 0};
    struct Row { int x, y; Rgba expected; const char* what; } rows[] = {
        {10, 12, bar, "bar top-left pixel"},     {149, 14, bar, "bar bottom-right pixel"},
        {80, 11, back, "row above the bar"},     {80, 15, back, "row below the bar"},
        {9, 13, back, "column left of the bar"}, {150, 13, black, "column right of both"},
        {5, 5, back, "strip top-left pixel"},    {149, 19, back, "strip bottom-right pixel"},
        {4, 10, black, "left of the strip"},     {80, 20, black, "below the strip"},
        {80, 4, black, "above the strip"},
    };
    // A tolerance of 0 makes any blurred or shifted edge fail.
    for (const Row& r : rows) ExpectNear(p.At(r.x, r.y), r.expected, 0, r.what);
    ExpectReference(p, "pretransformed_strip");
}

TEST_F(DeviceRender, LitSphereUnderPointLight) {
    ID3DXMesh* sphere = nullptr;
    // The sphere has radius 1 and 24 slices and stacks, so per-vertex lighting varies smoothly
    // enough for the sampled pixels.
    ASSERT_EQ(D3DXCreateSphere(device_, 1.0f, 24, 24, &sphere, nullptr), D3D_OK);
    Begin(0xFF000000);
    SetCamera(device_, 0, 0, -4, float(kWidth) / kHeight);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = Colour(1, 1, 1);
    // The light sits up, left and in front of the sphere, so the upper left, around (70, 50),
    // faces it and the lower right, around (95, 75), faces away.
    light.Position = {-3, 3, -3};
    light.Range = 100;
    // With constant attenuation 1 and the other terms 0, distance does not dim the light.
    light.Attenuation0 = 1;
    device_->SetLight(0, &light);
    device_->LightEnable(0, TRUE);
    device_->SetRenderState(D3DRS_LIGHTING, TRUE);
    // A global ambient of 0x20 in each channel, times the material's ambient, keeps the far side
    // above black.
    device_->SetRenderState(D3DRS_AMBIENT, 0xFF202020);
    // The material is reddest and least blue, which gives r > g > b in the lit area.
    D3DMATERIAL9 m = Material(Colour(1.0f, 0.5f, 0.2f));
    device_->SetMaterial(&m);
    sphere->DrawSubset(0);
    Picture p = End();
    sphere->Release();
    Rgba lit = p.At(70, 50), shadow = p.At(95, 75), background = p.At(5, 5);
    EXPECT_GT(Brightness(lit), Brightness(shadow) + 100) << "the side facing the light is brighter";
    EXPECT_GT(lit.r, lit.g) << "material colour kept";
    EXPECT_GT(lit.g, lit.b);
    EXPECT_GT(Brightness(shadow), 0) << "global ambient reaches the far side";
    // The background stays at the cleared black because ambient light only reaches lit geometry.
    EXPECT_EQ(Brightness(background), 0);
    ExpectReference(p, "lit_sphere_point_light");
}

// A spot light straight at a wall: full light inside Theta, falloff between
// Theta and Phi, none outside Phi. Lighting is per vertex, as in Direct3D, so
// the wall is a fine grid.
TEST_F(DeviceRender, SpotLightCone) {
    std::vector<PositionNormalVertex> wall;
    // 48 x 48 cells over six units make cells 0.125 units wide, fine enough for per-vertex light
    // to trace the cone's edge.
    const int cells = 48;
    auto at = [&](int i, int j) {
        // The wall lies in the plane z = 0, with its normal facing -z, toward both the camera and
        // the light.
        return PositionNormalVertex{-3 + 6.0f * i / cells, -3 + 6.0f * j / cells, 0, 0, 0, -1};
    };
    for (int i = 0; i < cells; ++i) {
        for (int j = 0; j < cells; ++j) {
            // Two triangles per cell, six vertices, with no shared indices.
            for (auto v : {at(i, j), at(i, j + 1), at(i + 1, j), at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)})
                wall.push_back(v);
        }
    }
    Begin(0xFF000000);
    SetCamera(device_, 0, 0, -4, float(kWidth) / kHeight);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_SPOT;
    light.Diffuse = Colour(1, 1, 1);
    // The light is two units in front of the wall. Theta and Phi are full cone angles, so the
    // inner cone reaches about 2 x tan(0.2), or 0.41 units, and the outer cone about 0.85 units.
    light.Position = {0, 0, -2};
    light.Direction = {0, 0, 1};
    light.Range = 100;
    light.Attenuation0 = 1;
    light.Theta = 0.4f;
    light.Phi = 0.8f;
    light.Falloff = 1;
    // The light is set at index 3 instead of 0.
    device_->SetLight(3, &light);
    device_->LightEnable(3, TRUE);
    D3DMATERIAL9 m = Material(Colour(1, 1, 1));
    device_->SetMaterial(&m);
    // With culling off, the triangles' winding does not matter.
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device_->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    // wall.size() / 3 is the triangle count: 48 x 48 x 2 = 4608.
    device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(wall.size() / 3), wall.data(), sizeof(PositionNormalVertex));
    Picture p = End();
    // The corner pixel (20, 10) maps to a wall point well past the outer cone's radius.
    Rgba centre = p.At(80, 60), corner = p.At(20, 10);
    EXPECT_GE(centre.r, 250) << "inside the inner cone the wall is fully lit";
    EXPECT_EQ(corner.r, 0) << "outside the outer cone no light";
    // Between the cones the light falls off: a pixel on the way out is dimmer than the centre but lit.
    int rim = 80;
    while (rim < kWidth - 1 && p.At(rim, 60).r >= 250) ++rim;
    // The loop ends on the first pixel right of centre below 250. Two pixels further on must be in
    // the falloff band: lit, but not fully.
    EXPECT_GT(p.At(rim + 2, 60).r, 0);
    EXPECT_LT(p.At(rim + 2, 60).r, 250);
    ExpectReference(p, "spot_light_cone");
}

TEST_F(DeviceRender, LitSphereUnderSpotLight) {
    ID3DXMesh* sphere = nullptr;
    ASSERT_EQ(D3DXCreateSphere(device_, 1.0f, 32, 32, &sphere, nullptr), D3D_OK);
    Begin(0xFF000000);
    SetCamera(device_, 0, 0, -4, float(kWidth) / kHeight);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_SPOT;
    light.Diffuse = Colour(1, 1, 1);
    // The material's blue channel is 1, so blue shows the N.L term directly.
    light.Position = {0, 4, 0};  // straight above, pointing down: the upper half faces it
    light.Direction = {0, -1, 0};
    light.Range = 100;
    light.Attenuation0 = 1;
    // An inner cone of 1 radian, an outer cone of 1.6.
    light.Theta = 1.0f;
    light.Phi = 1.6f;
    light.Falloff = 1;
    device_->SetLight(0, &light);
    device_->LightEnable(0, TRUE);
    D3DMATERIAL9 m = Material(Colour(0.2f, 0.6f, 1.0f));
    device_->SetMaterial(&m);
    sphere->DrawSubset(0);
    Picture p = End();
    sphere->Release();
    // At (80, 28) the surface faces the light at about 55 degrees, inside the
    // inner cone: N.L = 0.58 of the material's blue 255.
    const Rgba upper = p.At(80, 28), equator = p.At(80, 62), bottom = p.At(80, 84);
    EXPECT_NEAR(upper.b, 148, 12) << "lit by N.L inside the inner cone";
    EXPECT_GT(upper.b, upper.r) << "in the material's colour";
    // No global ambient is set here, so a surface with N.L <= 0 stays exactly black.
    EXPECT_EQ(Brightness(equator), 0) << "the equator faces away from a light straight above";
    EXPECT_EQ(Brightness(bottom), 0);
    ExpectReference(p, "lit_sphere_spot_light");
}

// The z-buffer keeps the nearer surface whatever the drawing order; without
// z writes the later draw wins.
TEST_F(DeviceRender, DepthTestKeepsTheNearerSurface) {
    Begin(0xFF000000);
    // With identity transforms, x and y are clip coordinates, and z goes straight to depth: 0.2 is
    // nearer than 0.6.
    SetIdentityTransforms(device_);
    device_->SetRenderState(D3DRS_LIGHTING, FALSE);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    struct V { float x, y, z; D3DCOLOR c; };
    auto quad = [&](float x0, float x1, float z, D3DCOLOR c) {
        // The quad spans y -0.5 to 0.5. Its x range maps to pixels as (x + 1) x 80, so -0.8..0.2
        // covers columns 16 to 96.
        const V v[4] = {{x0, -0.5f, z, c}, {x0, 0.5f, z, c}, {x1, -0.5f, z, c}, {x1, 0.5f, z, c}};
        device_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V));
    };
    quad(-0.8f, 0.2f, 0.2f, 0xFFFF0000);  // near
    // The blue quad covers columns 64 to 144 and overlaps the red one from 64 to 96. It is drawn
    // later but is deeper, so the depth test keeps red at column 80.
    quad(-0.2f, 0.8f, 0.6f, 0xFF0000FF);  // far, drawn later
    device_->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    // Columns 16 to 32 are already at depth 0.2, so the test still rejects this quad at column 20,
    // even though it cannot write depth.
    quad(-0.8f, -0.6f, 0.9f, 0xFF00FF00);  // farther still, but z writes off do not stop the test
    Picture p = End();
    ExpectNear(p.At(80, 60), {255, 0, 0, 0}, 0, "overlap: the near quad");
    ExpectNear(p.At(130, 60), {0, 0, 255, 0}, 0, "far quad alone");
    ExpectNear(p.At(20, 60), {255, 0, 0, 0}, 0, "farther quad hidden by the near one");
}

// Texture rows: row 0 of the image is v = 0 and lands at the top.
TEST_F(DeviceRender, TexturedQuadKeepsImageOrientation) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device_->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Row 0 holds red and green, row 1 blue and white, four bytes per texel.
    const DWORD texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};  // red, green / blue, white
    // Eight bytes, two texels, are copied per row, and rows step by Pitch, which may exceed 8.
    for (int y = 0; y < 2; ++y) std::memcpy(static_cast<char*>(locked.pBits) + y * locked.Pitch, texels + 2 * y, 8);
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    // v = 1 at clip y -1, the bottom, and v = 0 at y +1, the top, so image row 0 must appear at
    // the top.
    const PositionTexVertex quad[4] = {{-1, -1, 0.5f, 0, 1}, {-1, 1, 0.5f, 0, 0}, {1, -1, 0.5f, 1, 1}, {1, 1, 0.5f, 1, 0}};
    Begin(0xFF000000);
    SetIdentityTransforms(device_);
    device_->SetRenderState(D3DRS_LIGHTING, FALSE);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device_->SetTexture(0, texture);
    device_->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(PositionTexVertex));
    // Stage 0 is unbound before the texture is released.
    device_->SetTexture(0, nullptr);
    Picture p = End();
    texture->Release();
    ExpectNear(p.At(20, 20), {255, 0, 0, 0}, 0, "top left red");
    ExpectNear(p.At(140, 20), {0, 255, 0, 0}, 0, "top right green");
    ExpectNear(p.At(20, 100), {0, 0, 255, 0}, 0, "bottom left blue");
    // With a 2 x 2 texture stretched over the screen, each sampled pixel lies well inside one
    // texel's quarter, so filtering cannot mix colours at tolerance 0.
    ExpectNear(p.At(140, 100), {255, 255, 255, 0}, 0, "bottom right white");
    ExpectReference(p, "textured_quad");
}

// A texture's GL storage is made on its first use, which can fall while a
// draw binds its stages: the stage bound before keeps its own texture.
TEST_F(DeviceRender, StorageMadeWhileBindingStagesLeavesTheOthersBound) {
    IDirect3DTexture9 *red = nullptr, *fresh = nullptr;
    ASSERT_EQ(device_->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &red, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(red->LockRect(0, &locked, nullptr, 0), D3D_OK);
    *static_cast<DWORD*>(locked.pBits) = 0xFFFF0000;
    ASSERT_EQ(red->UnlockRect(0), D3D_OK);
    // Never drawn into nor locked: no storage until the draw below.
    ASSERT_EQ(device_->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &fresh, nullptr),
              D3D_OK);
    const PositionTexVertex quad[4] = {{-1, -1, 0.5f, 0, 1}, {-1, 1, 0.5f, 0, 0}, {1, -1, 0.5f, 1, 1}, {1, 1, 0.5f, 1, 0}};
    Begin(0xFF000000);
    SetIdentityTransforms(device_);
    device_->SetRenderState(D3DRS_LIGHTING, FALSE);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device_->SetTexture(0, red);
    // fresh's contents are never defined, so only a red result proves that binding it did not
    // disturb stage 0.
    device_->SetTexture(1, fresh);
    // Stage 1 passes stage 0's result on; its texture is bound all the same.
    device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device_->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    device_->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    device_->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    device_->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(PositionTexVertex));
    // Stage 1 is disabled again and both stages are unbound before the textures are released.
    device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device_->SetTexture(1, nullptr);
    device_->SetTexture(0, nullptr);
    Picture p = End();
    red->Release();
    fresh->Release();
    ExpectNear(p.At(80, 60), {255, 0, 0, 0}, 0, "stage 0's own texture");
}

// The blended object mode: source unscaled plus destination times (1 - source alpha).
TEST_F(DeviceRender, AlphaBlendOneInvSrcAlpha) {
    DrawWithoutMultisampling(device_);
    Begin(0xFF0000FF);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Source (100, 0, 0) at alpha 128 over the blue clear gives red 100 + 0 = 100 and blue 255 x
    // (1 - 128/255) = 127.
    DrawScreenRect(device_, 40, 30, 120, 90, D3DCOLOR_ARGB(128, 100, 0, 0));
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    // With blending off, this rectangle replaces the colour beneath it, and its alpha has no
    // effect.
    DrawScreenRect(device_, 0, 0, 20, 20, D3DCOLOR_ARGB(128, 100, 0, 0));
    Picture p = End();
    ExpectNear(p.At(80, 60), {100, 0, 127, 0}, 1, "blended: 100 + 0, 0, 255 x 127/255");
    ExpectNear(p.At(10, 10), {100, 0, 0, 0}, 0, "blending off replaces");
    ExpectNear(p.At(140, 100), {0, 0, 255, 0}, 0, "outside: the clear colour");
    ExpectReference(p, "alpha_blend");
}

// Drawn into a texture, then that texture over the screen with the viewer's
// screen quad: what was drawn at the top of the texture shows at the top.
TEST_F(DeviceRender, RenderToTextureComesOutUpright) {
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(device_->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                                     nullptr), D3D_OK);
    IDirect3DSurface9 *surface = nullptr, *backBuffer = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &surface), D3D_OK);
    // GetRenderTarget adds a reference to the back buffer. It is kept so it can be restored and
    // released at the end.
    ASSERT_EQ(device_->GetRenderTarget(0, &backBuffer), D3D_OK);

    ID3DXMesh* quad = nullptr;
    // A managed mesh with two faces and four vertices of position and one texture coordinate,
    // filled by hand below.
    ASSERT_EQ(D3DXCreateMeshFVF(2, 4, D3DXMESH_MANAGED, D3DFVF_XYZ | D3DFVF_TEX1, device_, &quad), D3D_OK);
    // z = 1 with v = 1 at the bottom, the same screen quad the viewer draws.
    const PositionTexVertex corners[4] = {{-1, -1, 1, 0, 1}, {-1, 1, 1, 0, 0}, {1, 1, 1, 1, 0}, {1, -1, 1, 1, 1}};
    void* data = nullptr;
    ASSERT_EQ(quad->LockVertexBuffer(0, &data), D3D_OK);
    std::memcpy(data, corners, sizeof corners);
    quad->UnlockVertexBuffer();
    // The two triangles are 0,1,2 and 0,2,3, which share the diagonal from corner 0 to corner 2.
    const WORD indices[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_EQ(quad->LockIndexBuffer(0, &data), D3D_OK);
    std::memcpy(data, indices, sizeof indices);
    quad->UnlockIndexBuffer();

    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    ASSERT_EQ(device_->SetRenderTarget(0, surface), D3D_OK);
    D3DVIEWPORT9 viewport{};
    device_->GetViewport(&viewport);
    // The viewport is checked right after the switch: later draws into the 64 x 64 target rely on
    // it covering the whole target.
    EXPECT_EQ(viewport.Width, 64u) << "the viewport follows the new target";
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);  // the strip's triangles are clockwise: kept
    // The top half of the texture, rows 0 to 31, is red.
    DrawScreenRect(device_, 0, 0, 64, 32, 0xFFFF0000);
    // Green covers texels 0 to 15 across and 48 to 63 down. On screen that is u 0 to 0.25 and v
    // 0.75 to 1, or columns 0 to 39 and rows 90 to 119, which contains (10, 110).
    DrawScreenRect(device_, 0, 48, 16, 64, 0xFF00FF00);  // bottom-left corner
    ASSERT_EQ(device_->SetRenderTarget(0, backBuffer), D3D_OK);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF404040, 1.0f, 0);
    SetIdentityTransforms(device_);
    device_->SetRenderState(D3DRS_LIGHTING, FALSE);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Depth testing is turned off for the screen quad.
    device_->SetRenderState(D3DRS_ZENABLE, FALSE);
    device_->SetTexture(0, target);
    quad->DrawSubset(0);
    device_->SetTexture(0, nullptr);
    Picture p = End();
    quad->Release();
    surface->Release();
    backBuffer->Release();
    target->Release();
    ExpectNear(p.At(80, 20), {255, 0, 0, 0}, 0, "top half red");
    ExpectNear(p.At(80, 80), {0, 0, 0, 0}, 0, "bottom half black");
    ExpectNear(p.At(10, 110), {0, 255, 0, 0}, 0, "green in the bottom-left corner");
    // A mirrored image would put the green corner at (150, 110).
    ExpectNear(p.At(150, 110), {0, 0, 0, 0}, 0, "not mirrored");
    ExpectReference(p, "render_to_texture");
}

// Every format the texture loader uploads through LockRect reads back as Direct3D samples it.
TEST_F(DeviceRender, TextureFormatsSampleAsDirect3D) {
    struct Case {
        const char* name;
        D3DFORMAT format;
        // For block formats the single 4 x 4 block is the whole level 0.
        std::vector<unsigned char> texel;  // one texel (or one 4x4 block), repeated over the 4x4 level
        Rgba expected;
    };
    const Case cases[] = {
        {"A8R8G8B8", D3DFMT_A8R8G8B8, {0x30, 0x60, 0x90, 0xFF}, {0x90, 0x60, 0x30, 0}},
        {"X8R8G8B8", D3DFMT_X8R8G8B8, {0x30, 0x60, 0x90, 0x00}, {0x90, 0x60, 0x30, 0}},
        {"A8B8G8R8", D3DFMT_A8B8G8R8, {0x30, 0x60, 0x90, 0xFF}, {0x30, 0x60, 0x90, 0}},
        {"X8B8G8R8", D3DFMT_X8B8G8R8, {0x30, 0x60, 0x90, 0x00}, {0x30, 0x60, 0x90, 0}},
        {"R5G6B5", D3DFMT_R5G6B5, {0x00, 0xF8}, {255, 0, 0, 0}},          // red bits on top
        {"A1R5G5B5", D3DFMT_A1R5G5B5, {0xE0, 0x83}, {0, 255, 0, 0}},      // 1 | 00000 | 11111 | 00000
        {"A4R4G4B4", D3DFMT_A4R4G4B4, {0x0F, 0xF0}, {0, 0, 255, 0}},      // A=F R=0 G=0 B=F
        {"L8", D3DFMT_L8, {0x80}, {0x80, 0x80, 0x80, 0}},
        {"A8L8", D3DFMT_A8L8, {0x40, 0xFF}, {0x40, 0x40, 0x40, 0}},
        {"A8", D3DFMT_A8, {0xFF}, {0, 0, 0, 0}},
        {"R32F", D3DFMT_R32F, {0x00, 0x00, 0x00, 0x3F}, {128, 255, 255, 0}},  // 0.5, then 1, 1
        // Halves: 0x3800 = 0.5, 0x3400 = 0.25, 0x3C00 = 1; missing channels read as 1.
        {"R16F", D3DFMT_R16F, {0x00, 0x38}, {128, 255, 255, 0}},
        {"G16R16F", D3DFMT_G16R16F, {0x00, 0x34, 0x00, 0x38}, {64, 128, 255, 0}},
        {"A16B16G16R16F", D3DFMT_A16B16G16R16F, {0x00, 0x3C, 0x00, 0x38, 0x00, 0x00, 0x00, 0x3C}, {255, 128, 0, 0}},
        {"G32R32F", D3DFMT_G32R32F, {0, 0, 0, 0, 0, 0, 0x80, 0x3F}, {0, 255, 255, 0}},
        {"A32B32G32R32F", D3DFMT_A32B32G32R32F,
         {0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F}, {255, 0, 0, 0}},
        // One DXT1 block: both end colours pure green (0x07E0), all indices 0.
        {"DXT1", D3DFMT_DXT1, {0xE0, 0x07, 0xE0, 0x07, 0, 0, 0, 0}, {0, 255, 0, 0}},
        // DXT3: explicit alpha all 0xF, colour block pure blue.
        {"DXT3", D3DFMT_DXT3, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F, 0x00, 0x1F, 0x00, 0, 0, 0, 0},
         {0, 0, 255, 0}},
        // DXT5: alpha end points 255, colour block pure red.
        {"DXT5", D3DFMT_DXT5, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0}, {255, 0, 0, 0}},
    };
    // The pretransformed quad covers the full 160 x 120 target, and its white diffuse leaves the
    // texel colour unchanged under stage 0's default modulation.
    const ScreenTexVertex quad[4] = {{0, 120, 0, 1, 0xFFFFFFFF, 0, 1}, {0, 0, 0, 1, 0xFFFFFFFF, 0, 0},
                                     {160, 120, 0, 1, 0xFFFFFFFF, 1, 1}, {160, 0, 0, 1, 0xFFFFFFFF, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(device_->CreateTexture(4, 4, 0, 0, c.format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        // Levels = 0 asks for the full chain: 4, 2 and 1 texels wide, three levels.
        EXPECT_EQ(texture->GetLevelCount(), 3u) << "a full chain for levels 0";
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        bool block = c.format == D3DFMT_DXT1 || c.format == D3DFMT_DXT3 || c.format == D3DFMT_DXT5;
        const int rows = block ? 1 : 4, perRow = block ? 1 : 4;
        // The pitch must be exactly one row of four texels, or a single block's bytes for DXT, so
        // the copy below writes exactly level 0.
        ASSERT_EQ(locked.Pitch, int(c.texel.size()) * perRow);
        // For block formats this writes one block; otherwise four rows of four texels.
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < perRow; ++x)
                std::memcpy(static_cast<char*>(locked.pBits) + y * locked.Pitch + x * c.texel.size(), c.texel.data(),
                            c.texel.size());
        ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
        Begin(0xFF000000);
        device_->SetTexture(0, texture);
        device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenTexVertex));
        device_->SetTexture(0, nullptr);
        Picture p = End();
        texture->Release();
        // Only level 0 is written, and the 4 x 4 texture is magnified far beyond its size, so the
        // centre samples level 0.
        ExpectNear(p.At(80, 60), c.expected, 1, "centre");
    }
}

}  // namespace
}  // namespace render_test

namespace render_test {
namespace {

// The shadow pass draws into an R32F target; read back through a texture it
// gives its red channel and 1 for the others, as Direct3D samples R32F.
TEST_F(DeviceRender, FloatRenderTargetKeepsRed) {
    // A 32 x 32 float target, like the shadow pass's.
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(device_->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT, &target, nullptr),
              D3D_OK);
    IDirect3DSurface9 *surface = nullptr, *backBuffer = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &surface), D3D_OK);
    ASSERT_EQ(device_->GetRenderTarget(0, &backBuffer), D3D_OK);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    device_->SetRenderTarget(0, surface);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    // Red 0x80 / 255, about 0.5, fills the target. The other channels have no storage in R32F.
    DrawScreenRect(device_, 0, 0, 32, 32, 0xFF800000);
    // The back buffer becomes the target again before the float texture is sampled, so the texture
    // is never read while it is being drawn.
    device_->SetRenderTarget(0, backBuffer);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    const ScreenTexVertex quad[4] = {{0, 120, 0, 1, 0xFFFFFFFF, 0, 1}, {0, 0, 0, 1, 0xFFFFFFFF, 0, 0},
                                     {160, 120, 0, 1, 0xFFFFFFFF, 1, 1}, {160, 0, 0, 1, 0xFFFFFFFF, 1, 0}};
    device_->SetTexture(0, target);
    device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenTexVertex));
    device_->SetTexture(0, nullptr);
    Picture p = End();
    surface->Release();
    backBuffer->Release();
    target->Release();
    // 0.5 x 255 gives 128, and green and blue read as 1, which is 255.
    ExpectNear(p.At(80, 60), {128, 255, 255, 0}, 1, "red kept, green and blue read as 1");
}

}  // namespace
}  // namespace render_test

namespace render_test {
namespace {

// Frames of a sphere under a light along the view axis, lit as the state asks.
class SphereStates : public DeviceRender {
protected:
    // scale goes into a uniform world scaling. normalize and specular become the NORMALIZENORMALS
    // and SPECULARENABLE states.
    Picture Frame(float scale, bool normalize, bool specular) {
        ID3DXMesh* sphere = nullptr;
        EXPECT_EQ(D3DXCreateSphere(device_, 1.0f, 32, 32, &sphere, nullptr), D3D_OK);
        // If the sphere cannot be created, the frame is an empty picture, which the tests'
        // ASSERT_FALSE on rgba.empty() stops on.
        if (!sphere) return Picture();
        Begin(0xFF000000);
        SetCamera(device_, 0, 0, -5, float(kWidth) / kHeight);
        D3DXMATRIX world;
        D3DXMatrixScaling(&world, scale, scale, scale);
        device_->SetTransform(D3DTS_WORLD, &world);
        D3DLIGHT9 light{};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = Colour(0.6f, 0.6f, 0.6f);
        light.Specular = Colour(1, 1, 1);
        // The light shines along +z, the direction the camera at z -5 looks, so the surface facing
        // the camera faces the light head-on.
        light.Direction = {0, 0, 1};
        device_->SetLight(0, &light);
        device_->LightEnable(0, TRUE);
        D3DMATERIAL9 m = Material(Colour(0.5f, 0.5f, 0.5f));
        m.Specular = Colour(1, 1, 1);
        // A power of 30 narrows the highlight: at N.H = 0.9, the specular term is 0.9^30, about
        // 0.04.
        m.Power = 30;
        device_->SetMaterial(&m);
        // Passing a bool where the state expects a DWORD gives 0 or 1.
        device_->SetRenderState(D3DRS_NORMALIZENORMALS, normalize);
        device_->SetRenderState(D3DRS_SPECULARENABLE, specular);
        sphere->DrawSubset(0);
        Picture p = End();
        sphere->Release();
        return p;
    }
};

// Diffuse 0.5 x 0.6 = 0.3 (77) where the surface faces the light; the
// highlight of a directional light seen head-on sits at the centre.
TEST_F(SphereStates, SpecularOnlyWhenEnabled) {
    Picture plain = Frame(1, false, false), shiny = Frame(1, false, true);
    ASSERT_FALSE(plain.rgba.empty());
    // Diffuse 0.5 x 0.6 = 0.3, and 0.3 x 255 gives about 77 at the centre, where N.L = 1.
    EXPECT_NEAR(plain.At(80, 60).r, 77, 3);
    EXPECT_GE(shiny.At(80, 60).r, 250) << "the highlight saturates";
    // The added specular is the light's 1 x the material's 1 at the centre, so the difference is
    // the 255 - 77 left before saturation.
    EXPECT_NEAR(shiny.At(80, 60).r - plain.At(80, 60).r, 255 - 77, 5);
    // Pixel (65, 60) is 15 pixels left of the centre, already outside the small highlight.
    EXPECT_NEAR(shiny.At(65, 60).r, plain.At(65, 60).r, 10) << "a power of 30 keeps the highlight small";
}

// Normals go through the inverse transpose of the world matrix and are not
// renormalised unless asked: a sphere scaled by 1/2 gets normals of length 2
// and looks twice as bright.
TEST_F(SphereStates, NormalsAreRenormalisedOnlyWhenAsked) {
    Picture unit = Frame(1, false, false), scaled = Frame(0.5f, false, false), renormalised = Frame(0.5f, true, false);
    ASSERT_FALSE(unit.rgba.empty());
    // Scaling by 0.5 makes the inverse transpose scale normals by 2, which doubles N.L: about 2 x
    // 77 = 154, still below saturation.
    EXPECT_NEAR(scaled.At(80, 60).r, 2 * unit.At(80, 60).r, 4) << "scaled by 1/2: normals twice as long";
    EXPECT_NEAR(renormalised.At(80, 60).r, unit.At(80, 60).r, 2);
}

}  // namespace
}  // namespace render_test

namespace render_test {
namespace {

// Each level of a mip chain is its own LockRect upload; the sampler picks the
// level the on-screen size asks for (point mip filter: the nearest one).
TEST_F(DeviceRender, MipLevelsAreUploadedAndChosenBySize) {
    IDirect3DTexture9* texture = nullptr;
    // A 16 x 16 texture with Levels = 0 gets the chain 16, 8, 4, 2, 1: five levels.
    ASSERT_EQ(device_->CreateTexture(16, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    ASSERT_EQ(texture->GetLevelCount(), 5u);
    const DWORD colours[5] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF};
    for (UINT level = 0; level < 5; ++level) {
        D3DSURFACE_DESC desc;
        ASSERT_EQ(texture->GetLevelDesc(level, &desc), D3D_OK);
        // Each level halves the width: 16 >> level.
        EXPECT_EQ(desc.Width, 16u >> level);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < desc.Height; ++y)
            for (UINT x = 0; x < desc.Width; ++x)
                reinterpret_cast<DWORD*>(static_cast<char*>(locked.pBits) + y * locked.Pitch)[x] = colours[level];
        ASSERT_EQ(texture->UnlockRect(level), D3D_OK);
    }
    // Drawing the 16-texel texture over 16, 8 or 4 pixels shrinks it by 1, 2 or 4, which selects
    // levels 0, 1 and 2.
    struct Row { float size; Rgba expected; const char* what; } rows[] = {
        {16, {255, 0, 0, 0}, "16 pixels: level 0"},
        {8, {0, 255, 0, 0}, "8 pixels: level 1"},
        {4, {0, 0, 255, 0}, "4 pixels: level 2"},
    };
    Begin(0xFF000000);
    device_->SetTexture(0, texture);
    device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device_->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    float x = 10;
    for (const Row& r : rows) {
        const ScreenTexVertex quad[4] = {{x, 10 + r.size, 0, 1, 0xFFFFFFFF, 0, 1}, {x, 10, 0, 1, 0xFFFFFFFF, 0, 0},
                                         {x + r.size, 10 + r.size, 0, 1, 0xFFFFFFFF, 1, 1},
                                         {x + r.size, 10, 0, 1, 0xFFFFFFFF, 1, 0}};
        device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenTexVertex));
        // The quads start 30 pixels apart, at x 10, 40 and 70, so none overlaps another.
        x += 30;
    }
    device_->SetTexture(0, nullptr);
    Picture p = End();
    texture->Release();
    x = 10;
    for (const Row& r : rows) {
        // The sample is each quad's centre, well clear of any edge.
        ExpectNear(p.At(int(x + r.size / 2), int(10 + r.size / 2)), r.expected, 0, r.what);
        x += 30;
    }
}

}  // namespace
}  // namespace render_test

namespace render_test {
namespace {

// Texture stage 0 over a blue background, blended by source alpha. The
// texture is yellow at alpha 128, the vertex colour (255, 128, 255) at alpha 64.
TEST_F(DeviceRender, TextureStageAlphaOperations) {
    DrawWithoutMultisampling(device_);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device_->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) reinterpret_cast<DWORD*>(static_cast<char*>(locked.pBits) + y * locked.Pitch)[x] = 0x80FFFF00;
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    struct Row {
        const char* what;
        DWORD colorOp, alphaOp;
        int x, y;  // top left of an 80 x 60 quarter
        Rgba expected;
    } rows[] = {
        // Colour texture x diffuse = (255, 128, 0) throughout, except with DISABLE.
        {"defaults: alpha from the texture", D3DTOP_MODULATE, D3DTOP_SELECTARG1, 0, 0, {128, 64, 127, 0}},
        {"alpha MODULATE: texture x diffuse", D3DTOP_MODULATE, D3DTOP_MODULATE, 80, 0, {32, 16, 223, 0}},
        {"alpha SELECTARG2: the diffuse alpha", D3DTOP_MODULATE, D3DTOP_SELECTARG2, 0, 60, {64, 32, 191, 0}},
        {"colour DISABLE: diffuse colour and alpha", D3DTOP_DISABLE, D3DTOP_SELECTARG1, 80, 60, {64, 32, 255, 0}},
    };
    Begin(0xFF0000FF);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device_->SetTexture(0, texture);
    device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    // Diffuse alpha 0x40 is 64, and its colour is (255, 128, 255).
    const D3DCOLOR diffuse = 0x40FF80FF;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(device_->SetTextureStageState(0, D3DTSS_COLOROP, r.colorOp), D3D_OK);
        EXPECT_EQ(device_->SetTextureStageState(0, D3DTSS_ALPHAOP, r.alphaOp), D3D_OK);
        // Each row draws into its own 80 x 60 quarter, so the four results never overlap.
        const float x0 = float(r.x), y0 = float(r.y), x1 = x0 + 80, y1 = y0 + 60;
        const ScreenTexVertex quad[4] = {{x0, y1, 0, 1, diffuse, 0, 1}, {x0, y0, 0, 1, diffuse, 0, 0},
                                         {x1, y1, 0, 1, diffuse, 1, 1}, {x1, y0, 0, 1, diffuse, 1, 0}};
        EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenTexVertex)), D3D_OK);
    }
    device_->SetTexture(0, nullptr);
    Picture p = End();
    texture->Release();
    // Each quarter is sampled at its centre, 40 and 30 in from its top-left corner.
    for (const Row& r : rows) ExpectNear(p.At(r.x + 40, r.y + 30), r.expected, 2, r.what);
    ExpectReference(p, "texture_stage_alpha");
}

// Every operation and argument of stage 0 against its published formula,
// one 20 x 20 cell each. Texture (0.8, 0.4, 0.2, 0.6), diffuse (0.5, 0.25, 1,
// 0.4), texture factor white at alpha 0.2. Colour rows draw unblended; alpha
// rows draw the factor's white scaled by the stage's alpha over black.
TEST_F(DeviceRender, TextureStageOperationsFollowTheirFormulas) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device_->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) reinterpret_cast<DWORD*>(static_cast<char*>(locked.pBits) + y * locked.Pitch)[x] = 0x99CC6633;
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    // 0x668040FF is the diffuse (0.5, 0.25, 1) at alpha 0.4.
    const D3DCOLOR diffuse = 0x668040FF;
    const DWORD T = D3DTA_TEXTURE, C = D3DTA_CURRENT, F = D3DTA_TFACTOR;
    enum Kind { kColour, kAlpha };
    struct Row {
        const char* name;
        Kind kind;
        DWORD op, arg1, arg2;
        Rgba expected;  // alpha rows: the alpha x 255 in every channel
        bool textured;
    };
    const Row rows[] = {
        {"SELECTARG1", kColour, D3DTOP_SELECTARG1, T, C, {204, 102, 51, 0}, true},
        {"SELECTARG2 (CURRENT is the diffuse colour)", kColour, D3DTOP_SELECTARG2, T, C, {128, 64, 255, 0}, true},
        {"MODULATE", kColour, D3DTOP_MODULATE, T, C, {102, 26, 51, 0}, true},
        {"MODULATE2X", kColour, D3DTOP_MODULATE2X, T, C, {205, 51, 102, 0}, true},
        {"MODULATE4X saturates", kColour, D3DTOP_MODULATE4X, T, C, {255, 102, 204, 0}, true},
        {"ADD", kColour, D3DTOP_ADD, T, C, {255, 166, 255, 0}, true},
        {"ADDSIGNED", kColour, D3DTOP_ADDSIGNED, T, C, {204, 39, 178, 0}, true},
        {"ADDSIGNED2X", kColour, D3DTOP_ADDSIGNED2X, T, C, {255, 77, 255, 0}, true},
        {"SUBTRACT clamps at 0", kColour, D3DTOP_SUBTRACT, T, C, {76, 38, 0, 0}, true},
        {"ADDSMOOTH", kColour, D3DTOP_ADDSMOOTH, T, C, {230, 140, 255, 0}, true},
        {"BLENDDIFFUSEALPHA", kColour, D3DTOP_BLENDDIFFUSEALPHA, T, C, {158, 79, 173, 0}, true},
        {"BLENDTEXTUREALPHA", kColour, D3DTOP_BLENDTEXTUREALPHA, T, C, {174, 87, 133, 0}, true},
        {"BLENDFACTORALPHA", kColour, D3DTOP_BLENDFACTORALPHA, T, C, {143, 72, 214, 0}, true},
        {"BLENDTEXTUREALPHAPM", kColour, D3DTOP_BLENDTEXTUREALPHAPM, T, C, {255, 128, 153, 0}, true},
        {"BLENDCURRENTALPHA", kColour, D3DTOP_BLENDCURRENTALPHA, T, C, {158, 79, 173, 0}, true},
        {"MODULATEALPHA_ADDCOLOR", kColour, D3DTOP_MODULATEALPHA_ADDCOLOR, T, C, {255, 140, 204, 0}, true},
        {"MODULATECOLOR_ADDALPHA", kColour, D3DTOP_MODULATECOLOR_ADDALPHA, T, C, {255, 179, 204, 0}, true},
        {"MODULATEINVALPHA_ADDCOLOR", kColour, D3DTOP_MODULATEINVALPHA_ADDCOLOR, T, C, {255, 128, 153, 0}, true},
        {"MODULATEINVCOLOR_ADDALPHA", kColour, D3DTOP_MODULATEINVCOLOR_ADDALPHA, T, C, {179, 191, 255, 0}, true},
        {"DOTPRODUCT3", kColour, D3DTOP_DOTPRODUCT3, T, T, {194, 194, 194, 0}, true},
        {"LERP draws as MODULATE", kColour, D3DTOP_LERP, T, C, {102, 26, 51, 0}, true},
        {"an unknown operation draws as MODULATE", kColour, 0x7F, T, C, {102, 26, 51, 0}, true},
        {"DISABLE: the diffuse colour", kColour, D3DTOP_DISABLE, T, F, {128, 64, 255, 0}, true},
        {"TEXTURE|COMPLEMENT", kColour, D3DTOP_SELECTARG1, T | D3DTA_COMPLEMENT, C, {51, 153, 204, 0}, true},
        {"TEXTURE|ALPHAREPLICATE", kColour, D3DTOP_SELECTARG1, T | D3DTA_ALPHAREPLICATE, C, {153, 153, 153, 0}, true},
        {"DIFFUSE|COMPLEMENT", kColour, D3DTOP_SELECTARG2, T, D3DTA_DIFFUSE | D3DTA_COMPLEMENT, {127, 191, 0, 0}, true},
        {"TFACTOR", kColour, D3DTOP_SELECTARG1, F, C, {255, 255, 255, 0}, true},
        {"TEMP reads 0", kColour, D3DTOP_SELECTARG1, D3DTA_TEMP, C, {0, 0, 0, 0}, true},
        {"untextured: the diffuse colour whatever the stage", kColour, D3DTOP_SELECTARG1, F, C, {128, 64, 255, 0}, false},
        {"alpha SELECTARG1", kAlpha, D3DTOP_SELECTARG1, T, C, {153, 153, 153, 0}, true},
        {"alpha SELECTARG2", kAlpha, D3DTOP_SELECTARG2, T, C, {102, 102, 102, 0}, true},
        {"alpha MODULATE", kAlpha, D3DTOP_MODULATE, T, C, {61, 61, 61, 0}, true},
        {"alpha ADD", kAlpha, D3DTOP_ADD, T, C, {255, 255, 255, 0}, true},
        {"alpha SUBTRACT", kAlpha, D3DTOP_SUBTRACT, T, C, {51, 51, 51, 0}, true},
        {"alpha TFACTOR", kAlpha, D3DTOP_SELECTARG1, F, C, {51, 51, 51, 0}, true},
        {"alpha TEXTURE|COMPLEMENT", kAlpha, D3DTOP_SELECTARG1, T | D3DTA_COMPLEMENT, C, {102, 102, 102, 0}, true},
        {"alpha DISABLE with colour on: the diffuse alpha", kAlpha, D3DTOP_DISABLE, T, C, {102, 102, 102, 0}, true},
        {"a colour-only operation on alpha draws as MODULATE", kAlpha, D3DTOP_MODULATEALPHA_ADDCOLOR, T, C,
         {61, 61, 61, 0}, true},
    };
    // Rows are drawn one after another into one frame, and each leaves the stage at its defaults
    // for the next.
    Begin(0xFF000000);
    // The texture factor is white at alpha 0x33, or 0.2.
    device_->SetRenderState(D3DRS_TEXTUREFACTOR, 0x33FFFFFF);
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    // These factors only matter in alpha rows, where blending is on: SRCALPHA over ZERO writes the
    // colour times the stage's alpha, so a white colour shows that alpha x 255 in every channel.
    device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    // Cells are 20 pixels and 8 per row, so the 38 rows fill five lines of cells, 100 pixels down.
    auto cell = [](size_t i, float* x, float* y) { *x = float(i % 8) * 20, *y = float(i / 8) * 20; };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.name);
        device_->SetTexture(0, r.textured ? texture : nullptr);
        const bool colour = r.kind == kColour;
        // Colour rows draw unblended, so the stage's colour is written as it is.
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, !colour);
        const DWORD opState = colour ? D3DTSS_COLOROP : D3DTSS_ALPHAOP;
        device_->SetTextureStageState(0, opState, r.op);
        device_->SetTextureStageState(0, colour ? D3DTSS_COLORARG1 : D3DTSS_ALPHAARG1, r.arg1);
        device_->SetTextureStageState(0, colour ? D3DTSS_COLORARG2 : D3DTSS_ALPHAARG2, r.arg2);
        if (!colour) {
            // Alpha rows pick the texture factor's white as their colour. Alpha SELECTARG1 with
            // texture alpha 0.6 then writes 153.
            device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            device_->SetTextureStageState(0, D3DTSS_COLORARG1, F);
        }
        float x0, y0;
        cell(i, &x0, &y0);
        const float x1 = x0 + 20, y1 = y0 + 20;
        const ScreenTexVertex quad[4] = {{x0, y1, 0, 1, diffuse, 0, 1}, {x0, y0, 0, 1, diffuse, 0, 0},
                                         {x1, y1, 0, 1, diffuse, 1, 1}, {x1, y0, 0, 1, diffuse, 1, 0}};
        EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenTexVertex)), D3D_OK)
            << "the variant compiles";
        // Back to the defaults for the next row.
        device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device_->SetTextureStageState(0, D3DTSS_COLORARG1, T);
        device_->SetTextureStageState(0, D3DTSS_COLORARG2, C);
        device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, T);
        device_->SetTextureStageState(0, D3DTSS_ALPHAARG2, C);
    }
    device_->SetTexture(0, nullptr);
    Picture p = End();
    texture->Release();
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        float x, y;
        cell(i, &x, &y);
        // Each cell is sampled at its centre, 10 pixels in, away from edges shared with
        // neighbouring cells.
        ExpectNear(p.At(int(x) + 10, int(y) + 10), rows[i].expected, 2, rows[i].name);
    }
}

}  // namespace
}  // namespace render_test

namespace render_test {
namespace {

// A managed texture keeps the texels a lock does not write: locking the left
// half of a red level and filling it green leaves the right half red.
TEST_F(DeviceRender, LockOfARectangleKeepsTheRestOfTheLevel) {
    struct Case {
        const char* name;
        D3DFORMAT format;
        std::vector<unsigned char> red, green;  // one texel, or one 4x4 block
    };
    // These are A8R8G8B8 bytes in memory order B, G, R, A.
    const Case cases[] = {
        {"A8R8G8B8", D3DFMT_A8R8G8B8, {0x00, 0x00, 0xFF, 0xFF}, {0x00, 0xFF, 0x00, 0xFF}},
        // DXT1 blocks with both end colours red (0xF800) or green (0x07E0), all indices 0.
        {"DXT1", D3DFMT_DXT1, {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0}, {0xE0, 0x07, 0xE0, 0x07, 0, 0, 0, 0}},
    };
    const ScreenTexVertex quad[4] = {{0, 120, 0, 1, 0xFFFFFFFF, 0, 1}, {0, 0, 0, 1, 0xFFFFFFFF, 0, 0},
                                     {160, 120, 0, 1, 0xFFFFFFFF, 1, 1}, {160, 0, 0, 1, 0xFFFFFFFF, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool block = c.format == D3DFMT_DXT1;
        // Fills `columns` units (texels or blocks) of `rows` rows from the locked corner.
        auto fill = [&](const D3DLOCKED_RECT& locked, int columns, int rows, const std::vector<unsigned char>& unit) {
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < columns; ++x)
                    std::memcpy(static_cast<char*>(locked.pBits) + y * locked.Pitch + x * unit.size(), unit.data(),
                                unit.size());
        };
        IDirect3DTexture9* texture = nullptr;
        // An 8 x 8 level is 2 x 2 blocks in DXT1.
        ASSERT_EQ(device_->CreateTexture(8, 8, 1, 0, c.format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        // First the whole level is filled red: 8 x 8 texels, or 2 x 2 blocks.
        fill(locked, block ? 2 : 8, block ? 2 : 8, c.red);
        ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
        // The left half is columns 0 to 3: four texels wide, or one block, and all eight rows, or
        // two block rows.
        const RECT leftHalf = {0, 0, 4, 8};
        ASSERT_EQ(texture->LockRect(0, &locked, &leftHalf, 0), D3D_OK);
        // The locked pointer starts at the rectangle's corner, and Pitch still steps through whole
        // rows of the level.
        fill(locked, block ? 1 : 4, block ? 2 : 8, c.green);
        ASSERT_EQ(texture->UnlockRect(0), D3D_OK);

        Begin(0xFF000000);
        device_->SetTexture(0, texture);
        device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenTexVertex));
        device_->SetTexture(0, nullptr);
        Picture p = End();
        texture->Release();
        ExpectNear(p.At(40, 60), {0, 255, 0, 0}, 1, "left half: written through the rectangle");
        // Pixel 120 samples texels 4 to 7, which were written only by the first lock.
        ExpectNear(p.At(120, 60), {255, 0, 0, 0}, 1, "right half: as the first lock left it");
    }
}

}  // namespace
}  // namespace render_test

namespace render_test {
namespace {

// Arguments whose sums pass 2^32 are refused, as the sums are, and never
// reach GL wrapped around to small or negative values.
TEST_F(DeviceRender, ArgumentsWhoseSumsWrapAreRefused) {
    const ScreenVertex v[3] = {{10, 10, 0.5f, 1, 0xFFFFFFFF}, {20, 10, 0.5f, 1, 0xFFFFFFFF}, {10, 20, 0.5f, 1, 0xFFFFFFFF}};
    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(sizeof v, 0, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DPOOL_DEFAULT, &buffer, nullptr),
              D3D_OK);
    void* data = nullptr;
    // Lock size 0 locks the whole buffer.
    ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, v, sizeof v);
    buffer->Unlock();
    device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device_->SetStreamSource(0, buffer, 0, sizeof(ScreenVertex));
    // The buffer holds three vertices, so only start 0 with one triangle fits.
    struct Draw { const char* name; UINT start, count; HRESULT expected; } draws[] = {
        {"the three vertices", 0, 1, D3D_OK},
        {"start + 3 vertices = 2^32 + 1", 0xFFFFFFFEu, 1, D3DERR_INVALIDCALL},
        {"3 x count = 2^32 + 2", 0, 0x55555556u, D3DERR_INVALIDCALL},
    };
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    for (const Draw& d : draws) {
        SCOPED_TRACE(d.name);
        EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, d.start, d.count), d.expected);
    }
    EXPECT_EQ(device_->EndScene(), D3D_OK);
    device_->SetStreamSource(0, nullptr, 0, 0);
    buffer->Release();

    struct View { const char* name; D3DVIEWPORT9 viewport; HRESULT expected; } views[] = {
        {"the whole target", {0, 0, kWidth, kHeight, 0, 1}, D3D_OK},
        {"X + Width = 2^32 + 1", {0xFFFFFFFFu, 0, 2, kHeight, 0, 1}, D3DERR_INVALIDCALL},
        {"Y + Height = 2^32", {0, 0x80000000u, kWidth, 0x80000000u, 0, 1}, D3DERR_INVALIDCALL},
    };
    for (const View& w : views) {
        SCOPED_TRACE(w.name);
        EXPECT_EQ(device_->SetViewport(&w.viewport), w.expected);
    }
    D3DVIEWPORT9 kept{};
    ASSERT_EQ(device_->GetViewport(&kept), D3D_OK);
    // Refused viewports leave in place the one the first row set, at X = 0 and Y = 0.
    EXPECT_EQ(kept.X, 0u);
    EXPECT_EQ(kept.Y, 0u);
}

TEST_F(DeviceRender, IndexedDrawsNeverReachPastTheVertices) {
    // Four vertices, 0 to 3, so any index that lands above 3 after adding the base vertex is out
    // of range.
    const ScreenVertex v[4] = {{10, 10, 0.5f, 1, 0xFFFFFFFF}, {40, 10, 0.5f, 1, 0xFFFFFFFF},
                               {10, 40, 0.5f, 1, 0xFFFFFFFF}, {40, 40, 0.5f, 1, 0xFFFFFFFF}};
    IDirect3DVertexBuffer9* vertices = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(sizeof v, 0, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DPOOL_DEFAULT, &vertices,
                                          nullptr),
              D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(vertices->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, v, sizeof v);
    vertices->Unlock();
    // Two good triangles, then one whose last index names a vertex that does not exist.
    const WORD indices[9] = {0, 1, 2, 1, 3, 2, 0, 1, 100};
    IDirect3DIndexBuffer9* indexBuffer = nullptr;
    ASSERT_EQ(device_->CreateIndexBuffer(sizeof indices, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indexBuffer, nullptr),
              D3D_OK);
    ASSERT_EQ(indexBuffer->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, indices, sizeof indices);
    indexBuffer->Unlock();
    device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device_->SetStreamSource(0, vertices, 0, sizeof(ScreenVertex));
    device_->SetIndices(indexBuffer);
    struct Draw {
        const char* name;
        INT base;
        UINT startIndex, primitives;
        HRESULT expected;
    } draws[] = {
        {"both good triangles", 0, 0, 2, D3D_OK},
        {"the triangle with index 100", 0, 6, 1, D3DERR_INVALIDCALL},
        {"all three", 0, 0, 3, D3DERR_INVALIDCALL},
        {"base vertex 1 moves index 3 past the end", 1, 3, 1, D3DERR_INVALIDCALL},
        {"base vertex 1 keeps indices 0 to 2 inside", 1, 0, 1, D3D_OK},
        {"a negative base vertex reaches before the start", -1, 0, 1, D3DERR_INVALIDCALL},
    };
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    for (const Draw& d : draws) {
        SCOPED_TRACE(d.name);
        // Every draw declares vertices 0 to 3 as its range, while the checks above depend on the
        // indices actually read.
        EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, d.base, 0, 4, d.startIndex, d.primitives),
                  d.expected);
    }
    // Rewriting the bad index makes the whole buffer drawable.
    ASSERT_EQ(indexBuffer->Lock(16, 2, &data, 0), D3D_OK);
    const WORD three = 3;
    std::memcpy(data, &three, sizeof three);
    indexBuffer->Unlock();
    // All nine indices now lie within 0 to 3, so drawing three triangles succeeds.
    EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 3), D3D_OK);
    EXPECT_EQ(device_->EndScene(), D3D_OK);
    device_->SetIndices(nullptr);
    device_->SetStreamSource(0, nullptr, 0, 0);
    indexBuffer->Release();
    vertices->Release();
}

// What each change costs in GL: a state change sets only the draw uniforms
// that read it, on the program that draws (no block upload: the driver
// allocates for each one, and these change from draw to draw), and drawing
// again with nothing changed sets nothing.
TEST_F(DeviceRender, StateChangesUploadOnlyWhatTheyChange) {
    // Counting GL calls needs the OpenGL device behind the interface. Any other device ends the
    // test here.
    auto* gl = dynamic_cast<d3d9::Device*>(device_);
    ASSERT_NE(gl, nullptr);
    SetIdentityTransforms(device_);
    const D3DMATERIAL9 material = Material(Colour(1, 0, 0));
    device_->SetMaterial(&material);
    device_->SetRenderState(D3DRS_LIGHTING, FALSE);
    Begin(0xFF000000);
    // Uniforms a screen rectangle's draw sets; its four vertices stream
    // through a buffer upload of their own and nothing else is uploaded.
    auto uniformsOfARect = [&] {
        const d3d9::GlCallCounts before = gl->GlCounts();
        DrawScreenRect(device_, 10, 10, 50, 50, 0xFF00FF00);
        const d3d9::GlCallCounts after = gl->GlCounts();
        // Any extra byte uploaded would be a uniform block or another upload besides the four
        // vertices.
        EXPECT_EQ(after.uploadedBytes - before.uploadedBytes, 4 * sizeof(ScreenVertex)) << "the vertices alone";
        return after.uniformUploads - before.uniformUploads;
    };
    // This draw's uploads are not counted. It sets everything the program reads, so later draws
    // measure only what changes.
    DrawScreenRect(device_, 10, 10, 50, 50, 0xFF00FF00);  // the first draw sets all its program reads
    EXPECT_EQ(uniformsOfARect(), 0u) << "nothing changed";
    device_->SetRenderState(D3DRS_ALPHAREF, 0x40);
    // The alpha reference is one uniform, even though the alpha test itself is not enabled.
    EXPECT_EQ(uniformsOfARect(), 1u) << "the alpha test alone";
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    // Turning depth testing off changes GL state, not a uniform, so no uniform is set.
    EXPECT_EQ(uniformsOfARect(), 0u) << "a pipeline state is no uniform";

    // A lit quad: its program reads the transforms and the material.
    const PositionNormalVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 0, 0, -1},
                                          {-0.5f, 0.5f, 0.5f, 0, 0, -1},
                                          {0.5f, -0.5f, 0.5f, 0, 0, -1},
                                          {0.5f, 0.5f, 0.5f, 0, 0, -1}};
    auto drawQuad = [&] {
        device_->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
        device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(PositionNormalVertex));
    };
    auto uniformsOfAQuad = [&] {
        const d3d9::GlCallCounts before = gl->GlCounts();
        drawQuad();
        const d3d9::GlCallCounts after = gl->GlCounts();
        EXPECT_EQ(after.uploadedBytes - before.uploadedBytes, sizeof quad) << "the vertices alone";
        return after.uniformUploads - before.uniformUploads;
    };
    device_->SetRenderState(D3DRS_LIGHTING, TRUE);
    // The lit program differs from the rectangle's, so its first draw again sets all it reads and
    // is left uncounted.
    drawQuad();  // the first draw with this program sets all it reads
    EXPECT_EQ(uniformsOfAQuad(), 0u) << "nothing changed";
    D3DMATRIX world{};
    world._11 = world._22 = world._33 = world._44 = 1;
    // A pure translation changes world x view but not the normal matrix, which depends only on the
    // upper 3 x 3 part.
    world._41 = 0.25f;
    device_->SetTransform(D3DTS_WORLD, &world);
    EXPECT_EQ(uniformsOfAQuad(), 1u) << "a translation changes world x view alone; the normal matrix stays";
    const D3DMATERIAL9 blue = Material(Colour(0, 0, 1));
    device_->SetMaterial(&blue);
    // Material built both diffuse and ambient from blue, so both uniforms change, and the rest of
    // the material stays equal.
    EXPECT_EQ(uniformsOfAQuad(), 2u) << "the material's diffuse and ambient alone";
    End();
}

}  // namespace
}  // namespace render_test
