// The demo folder's effects through the real effect system and device: each
// is created from the name the viewer spells, its technique selected, and a
// cube (or the screen quad) drawn with the parameters the viewer sets; the
// picture shows what each effect is for.
#include "effect_helpers.h"
#include "offscreen_device.h"
#include "picture.h"

#include "platform/d3dx9/d3dx9effect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

namespace render_test {
namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;

// The viewer resolves every name from its working folder.
class DemoEffect : public ::testing::Test {
protected:
    void SetUp() override {
        // The current folder is saved before it is changed so that TearDown can put it back.
        previous_ = std::filesystem::current_path();
        // Load's relative names, such as fx\\Lit_Textured.fx, resolve against the demo folder
        // under VIEWER_SOURCE_DIR, so this folder must be current before any effect is created.
        std::filesystem::current_path(std::filesystem::path(VIEWER_SOURCE_DIR) / "demo");
        OPEN_OFFSCREEN_DEVICE_OR_SKIP(offscreen_, kWidth, kHeight);
        device_ = offscreen_.Device();
        // Every test uses this view (camera at z -5, aspect 160 / 120) unless it builds its own,
        // as the flat reflection test does.
        camera_ = MakeCamera(0, 0, -5, float(kWidth) / kHeight);
    }
    void TearDown() override {
        // TearDown releases the last effect and every texture handed to Keep, then restores the
        // working folder so the tests that follow resolve their paths as before.
        if (effect_) effect_->Release();
        for (IDirect3DBaseTexture9* t : textures_) t->Release();
        std::filesystem::current_path(previous_);
    }

    // Creates the effect and selects the technique, both as the viewer does.
    ID3DXEffect* Load(const char* windowsPath, const char* technique) {
        // The previous effect is released first, so a test that loads twice, as the Phong test
        // does, holds only one. effect_ is then cleared so that a failed create leaves nullptr
        // rather than a released pointer.
        if (effect_) effect_->Release();
        effect_ = nullptr;
        ID3DXBuffer* errors = nullptr;
        // windowsPath keeps the viewer's backslashes and letter case. No macros, include handler
        // or flags are passed.
        const HRESULT hr = D3DXCreateEffectFromFileA(device_, windowsPath, nullptr, nullptr, 0, nullptr, &effect_, &errors);
        // The compiler's messages are copied before their buffer is released so the failure
        // message can still show them. When there is no buffer, the message is empty.
        const std::string message = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
        if (errors) errors->Release();
        EXPECT_EQ(hr, D3D_OK) << windowsPath << ": " << message;
        if (effect_) {
            // The technique is only selected when creation gave an effect. The returned pointer
            // lets callers ASSERT_TRUE on creation alone.
            EXPECT_EQ(effect_->SetTechnique(technique), D3D_OK) << technique;
        }
        return effect_;
    }

    // The effect's centre pixel after drawing `draw` through every pass.
    Rgba Centre(const std::function<void()>& draw, int x = kWidth / 2, int y = kHeight / 2) {
        // Clearing to opaque black and depth 1 before every draw lets a test draw twice with
        // different parameters and compare the two results, with nothing of the first draw showing
        // through.
        EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
        EXPECT_EQ(device_->BeginScene(), D3D_OK);
        // DrawEffect takes draw through the selected technique's passes. A false result fails the
        // test, but the frame is still read back.
        EXPECT_TRUE(DrawEffect(effect_, draw));
        EXPECT_EQ(device_->EndScene(), D3D_OK);
        // The whole frame is kept in last_ so callers can sample pixels other than the one
        // returned.
        last_ = offscreen_.ReadBackBuffer();
        return last_.At(x, y);
    }
    Rgba Cube() { return Centre([&] { DrawCube(device_); }); }

    // Keep records a texture for release in TearDown and returns it unchanged, so creating,
    // keeping and setting a texture fit in one expression.
    IDirect3DTexture9* Keep(IDirect3DTexture9* t) {
        textures_.push_back(t);
        return t;
    }
    IDirect3DCubeTexture9* Keep(IDirect3DCubeTexture9* t) {
        textures_.push_back(t);
        return t;
    }
    // A 4 x 4 R32F texture holding one depth everywhere.
    IDirect3DTexture9* DepthTexture(float depth) {
        IDirect3DTexture9* t = nullptr;
        // The managed pool lets the single level be locked and filled from the CPU.
        EXPECT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_R32F, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        D3DLOCKED_RECT locked;
        if (t && t->LockRect(0, &locked, nullptr, 0) == D3D_OK) {
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    std::memcpy(static_cast<unsigned char*>(locked.pBits) + y * locked.Pitch + x * 4, &depth, 4);
            t->UnlockRect(0);
        }
        return Keep(t);
    }

    OffscreenDevice offscreen_;
    IDirect3DDevice9* device_ = nullptr;
    ID3DXEffect* effect_ = nullptr;
    Camera camera_;
    Picture last_;
    std::vector<IDirect3DBaseTexture9*> textures_;
    std::filesystem::path previous_;
};

// The sum of the three channels, from 0 to 765, is the brightness measure the tests compare.
int Sum(Rgba c) { return c.r + c.g + c.b; }

TEST_F(DemoEffect, LitTextureIsBrighterFacingItsLight) {
    ASSERT_TRUE(Load("fx\\Lit_Textured.fx", "PerPixel"));
    const float eye[3] = {0, 0, -5};
    effect_->SetMatrix("World", &camera_.world);
    effect_->SetMatrix("WorldViewProjection", &camera_.worldViewProjection);
    // Both checker squares are the same grey, so any brightness difference comes from the lighting
    // alone.
    effect_->SetTexture("MaterialTexture", Keep(MakeCheckerTexture(device_, 0xFFC0C0C0, 0xFFC0C0C0)));
    device_->SetTexture(0, textures_.back());
    // CameraPos and LightPosition are three floats each, hence 12 bytes.
    effect_->SetValue("CameraPos", eye, 12);
    // With the camera at z -5 facing the cube, front puts the light on the camera's side of the
    // cube and behind puts it past the cube, leaving the visible face to ambient light alone.
    const float front[3] = {0, 0, -10}, behind[3] = {0, 0, 10};
    effect_->SetValue("LightPosition", front, 12);
    const Rgba lit = Cube();
    effect_->SetValue("LightPosition", behind, 12);
    const Rgba unlit = Cube();
    EXPECT_GT(Sum(unlit), 60) << "ambient light keeps the far side visible";
    // A margin of 150 in the channel sum separates lit from unlit.
    EXPECT_GT(Sum(lit), Sum(unlit) + 150);
}

TEST_F(DemoEffect, ReflectionLooksUpTheCubeFaceBehindTheViewer) {
    ASSERT_TRUE(Load("fx\\env_reflect.fx", "Reflect"));
    const float eye[3] = {0, 0, -5}, light[3] = {0, 10, -10};
    effect_->SetMatrix("World", &camera_.world);
    effect_->SetMatrix("WorldViewProjection", &camera_.worldViewProjection);
    effect_->SetValue("CameraPos", eye, 12);
    effect_->SetValue("LightPosition", light, 12);
    effect_->SetTexture("g_txEnvMap", Keep(MakeColourCube(device_)));
    // The face towards the camera mirrors the view straight back: -Z, yellow.
    const Rgba c = Cube();
    EXPECT_GT(c.r, 110);
    EXPECT_GT(c.g, 110);
    EXPECT_LT(c.b, 60);
}

TEST_F(DemoEffect, FlatReflectionShowsSkyOnTopAndGroundInFront) {
    // This is the Reflect test's file spelled in upper case, and the assertion requires it to load
    // all the same.
    ASSERT_TRUE(Load("FX\\ENV_REFLECT.FX", "ReflectFlat"));
    // Raising the camera to y 3 puts both the top face and the front face in view.
    camera_ = MakeCamera(0, 3, -5, float(kWidth) / kHeight);
    const float eye[3] = {0, 3, -5}, light[3] = {0, 10, -10};
    effect_->SetMatrix("World", &camera_.world);
    effect_->SetMatrix("WorldViewProjection", &camera_.worldViewProjection);
    effect_->SetValue("CameraPos", eye, 12);
    effect_->SetValue("LightPosition", light, 12);
    // A picture blue above its middle row and red below, as sky over ground.
    IDirect3DTexture9* sky = nullptr;
    ASSERT_EQ(device_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &sky, nullptr), D3D_OK);
    Keep(sky);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(sky->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // In A8R8G8B8, 0xFF0000FF is blue and 0xFFFF0000 is red. Rows 0 to 3 are the picture's
            // upper half.
            const D3DCOLOR c = y < 4 ? 0xFF0000FF : 0xFFFF0000;
            std::memcpy(static_cast<unsigned char*>(locked.pBits) + y * locked.Pitch + x * 4, &c, 4);
        }
    sky->UnlockRect(0);
    effect_->SetTexture("g_txEnvMap", sky);
    Centre([&] { DrawCube(device_); });
    // In this raised view, row 37 of the centre column falls on the top face and row 75 on the
    // front face.
    const Rgba top = last_.At(kWidth / 2, 37), front = last_.At(kWidth / 2, 75);
    EXPECT_GT(top.b, top.r + 60) << "the top face mirrors the sky";
    EXPECT_GT(front.r, front.b + 60) << "the front face, seen from above, mirrors the ground";
}

TEST_F(DemoEffect, DepthPassWritesLightSpaceDepth) {
    ASSERT_TRUE(Load("fx\\shadow\\shadow_depth.fx", "Shadow_Depth"));
    // The camera's matrix stands in for the light's, so the depth written is the depth seen from
    // the camera.
    effect_->SetMatrix("mat_light_world_view_proj", &camera_.worldViewProjection);
    const Rgba c = Cube();
    // The cube's front face at distance 4 of a 0.5..100 projection: depth near 0.88.
    EXPECT_GT(c.r, 200);
    // Staying below 255 shows a real depth was written rather than the far value. Red equal to
    // green shows the depth was written as grey.
    EXPECT_LT(c.r, 255);
    EXPECT_EQ(c.r, c.g);
}

TEST_F(DemoEffect, ShadowPassComparesWithTheStoredDepth) {
    ASSERT_TRUE(Load("fx\\shadow\\shadow_map.fx", "Shadow_ShadowMap"));
    D3DXMATRIX toMap, texture;
    D3DXMatrixIdentity(&texture);
    // Scaling x by 0.5 and y by -0.5, then adding 0.5, maps clip x and y from -1..1 to texture u
    // and v from 0..1, with v growing downward.
    texture._11 = 0.5f;
    texture._22 = -0.5f;
    // The extra 0.5 / 4 is half a texel of the 4 x 4 depth map set below.
    texture._41 = texture._42 = 0.5f + 0.5f / 4;
    D3DXMatrixMultiply(&toMap, &camera_.worldViewProjection, &texture);
    effect_->SetMatrix("mat_world_view_proj", &camera_.worldViewProjection);
    effect_->SetMatrix("matTexture", &toMap);
    // This matches the 4 x 4 size that DepthTexture creates.
    effect_->SetFloat("SHADOW_MAP_SIZE", 4.0f);
    // A stored depth of 1 lies behind the cube's surface, so the comparison finds it lit, and the
    // expected colour is full white.
    effect_->SetTexture("DepthMap", DepthTexture(1.0f));
    const Rgba lit = Cube();
    // A stored depth of 0.1 lies in front of the surface, so the whole face is expected to be
    // black.
    effect_->SetTexture("DepthMap", DepthTexture(0.1f));
    const Rgba shadowed = Cube();
    EXPECT_EQ(Sum(lit), 3 * 255);
    EXPECT_EQ(Sum(shadowed), 0);
}

TEST_F(DemoEffect, PhongAndShadowedPhongLightTheSurface) {
    // Four floats each, with w = 1, so these values take 16 bytes.
    const float eye[4] = {0, 0, -5, 1}, light[4] = {0, 0, -10, 1};
    ASSERT_TRUE(Load("fx\\shadow\\Phong.fx", "Phong"));
    effect_->SetMatrix("mat_World_View_Proj", &camera_.worldViewProjection);
    effect_->SetMatrix("matWorld", &camera_.world);
    effect_->SetValue("View_Pos", eye, 16);
    effect_->SetValue("LightPos", light, 16);
    const Rgba phong = Cube();
    // A channel sum above 600 needs the specular highlight on top of the diffuse term.
    EXPECT_GT(Sum(phong), 3 * 200) << "light and eye straight ahead: the highlight";

    ASSERT_TRUE(Load("fx\\shadow\\Shadow_Phong.fx", "Shadow_Phong"));
    effect_->SetMatrix("mat_World_View_Proj", &camera_.worldViewProjection);
    effect_->SetMatrix("matWorld", &camera_.world);
    effect_->SetValue("View_Pos", eye, 16);
    effect_->SetValue("LightPos", light, 16);
    // A white shadow map means nothing is shadowed, so the result must match the plain Phong
    // colour within 6.
    effect_->SetTexture("ShadowMap", Keep(MakeCheckerTexture(device_, 0xFFFFFFFF, 0xFFFFFFFF)));
    const Rgba open = Cube();
    // A black shadow map means everything is shadowed: only ambient light remains, less than a
    // third of the open result.
    effect_->SetTexture("ShadowMap", Keep(MakeCheckerTexture(device_, 0xFF000000, 0xFF000000)));
    const Rgba shaded = Cube();
    EXPECT_NEAR(Sum(open), Sum(phong), 6);
    EXPECT_GT(Sum(shaded), 30) << "ambient light stays in shadow";
    EXPECT_LT(Sum(shaded), Sum(open) / 3);
}

TEST_F(DemoEffect, PostProcessGradesAndDarkensTheCorners) {
    // The file name and technique are spelled with the mixed case the viewer uses.
    ASSERT_TRUE(Load("fx\\shadow\\postPRocess.fx", "a_POST"));
    effect_->SetTexture("Texture", Keep(MakeCheckerTexture(device_, 0xFF808080, 0xFF808080)));
    // The screen quad of device setup: clip-space positions, texture corners.
    struct V {
        float x, y, z, u, v;
    };
    // Two triangles cover clip space -1..1 at z 1, with v = 1 at the bottom so the texture stands
    // upright.
    const V quad[6] = {{-1, -1, 1, 0, 1}, {-1, 1, 1, 0, 0}, {1, 1, 1, 1, 0},
                       {-1, -1, 1, 0, 1}, {1, 1, 1, 1, 0},  {1, -1, 1, 1, 1}};
    const Rgba centre = Centre([&] {
        device_->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
        device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(V));
    });
    // Pixel (2, 2) is near the corner, where the vignette darkens most.
    const Rgba corner = last_.At(2, 2);
    EXPECT_GT(Sum(centre), 3 * 60);
    EXPECT_LT(Sum(corner), Sum(centre) * 3 / 4) << "vignette";
    // The input is a uniform 0x80 grey, so a centre red still at exactly 128 would mean the grade
    // changed nothing.
    EXPECT_NE(centre.r, 128) << "colour grade";
}

}  // namespace
}  // namespace render_test
