// The alternative frames through device setup, the demo's effect files and
// the real device: a small level (a ground, a crate, a point light up and to
// the left) drawn by each renderer, checked where the picture says what the
// renderer is for: the crate's shadow on the ground away from the light, a
// highlight where the light reflects towards the eye, the post-process grade.
#include "draw_helpers.h"
#include "offscreen_device.h"
#include "picture.h"

#include "platform/d3d9/device.h"
#include "render/alternative_frames.h"
#include "render/camera.h"
#include "render/device_setup.h"
#include "render/frame.h"
#include "scene/light.h"
#include "scene/object_list.h"
#include "scene/static_mesh.h"
#include "support/device_globals.h"
#include "support/keep_libraries_loaded.h"
#include "support/temp_folder.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace render_test {
namespace {

// The renderers' set device setup made.
RenderResources& R() { return *CurrentRenderResources(); }

constexpr int kWidth = 400;
constexpr int kHeight = 300;
constexpr float kCrateX = 12.0f;  // the crate's centre on the ground; it is 16 wide, deep and high
constexpr float kCrateZ = 6.0f;

// 160 x 160 units at y = 0, facing up.
const char kGround[] = R"(xof 0303txt 0032
Mesh Ground {
 4;
 -80.0;0.0;-80.0;, -80.0;0.0;80.0;, 80.0;0.0;80.0;, 80.0;0.0;-80.0;;
 2;
 3;0,1,2;, 3;0,2,3;;
 MeshNormals {
  1;
  0.0;1.0;0.0;;
  2;
  3;0,0,0;, 3;0,0,0;;
 }
}
)";

LRESULT CALLBACK PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

float Luma(Rgba c) { return 0.299f * float(c.r) + 0.587f * float(c.g) + 0.114f * float(c.b); }

class AlternativeFrames : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        const std::string demo = std::string(VIEWER_SOURCE_DIR) + "/demo/";
        for (const char* fx : {"shadow_depth.fx", "shadow_map.fx", "phong.fx", "shadow_phong.fx", "postprocess.fx"})
            folder_.Write(std::string("fx/shadow/") + fx, testing_support::ReadFileBytes(demo + "fx/shadow/" + fx));
        folder_.Write("crate.x", testing_support::ReadFileBytes(demo + "meshes/crate.x"));  // 16 wide and high
        folder_.Write("ground.x", kGround);
        folder_.Write("textures/stones.bmp", testing_support::ReadFileBytes(demo + "textures/stones.bmp"));

        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = "AlternativeFrames";
        RegisterClassExA(&wc);
        window_ = CreateWindowExA(0, "AlternativeFrames", "t", WS_OVERLAPPEDWINDOW, 0, 0, kWidth, kHeight, nullptr,
                                  nullptr, nullptr, nullptr);
        if (!window_ || InitGraphics(window_, &mouseDown_, &antialias_) < 0 || !g_pDevice)
            END_TEST_WITHOUT_GL();
        testing_support::KeepLoadedLibrariesLoaded();
        ASSERT_NE(R().shadowDepthEffect, nullptr);
        ASSERT_NE(R().shadowMapEffect, nullptr);
        ASSERT_NE(R().phongEffect, nullptr);
        ASSERT_NE(R().shadowPhongEffect, nullptr);
        ASSERT_NE(R().postProcessEffect, nullptr);

        g_objectList = new MAIN_CGObjectNode{0, nullptr, nullptr, nullptr};
        g_lightList = new MAIN_CGLightNode{0, nullptr, nullptr, nullptr};
        AddMesh("ground.x", 0.0f, 0.0f);
        // Away from the origin, where only its own world puts it.
        AddMesh("crate.x", kCrateX, kCrateZ);
        MAIN_CGLight* light = AddLight(g_lightList, ++g_lightCount, g_ppDevice)->item;
        light->light.Type = D3DLIGHT_POINT;
        light->light.Position = D3DXVECTOR3(-40.0f, 60.0f, -10.0f);
        light->light.Ambient = {0.2f, 0.2f, 0.2f, 1.0f};
        light->light.Diffuse = {0.8f, 0.8f, 0.8f, 1.0f};
        light->light.Range = 400.0f;
        light->Create();
        g_camera.position = D3DXVECTOR3(0.0f, 60.0f, -120.0f);
        g_camera.look = D3DXVECTOR3(0.0f, -0.5f, 1.0f);
    }
    void TearDown() override {
        testing_support::ReleaseDeviceGlobals();
        if (window_) DestroyWindow(window_);
    }

    void AddMesh(const char* path, float x, float z) {
        MAIN_CGObject* o = AddObject(g_objectList, ++g_objectCount, g_ppDevice)->item;
        o->position = D3DXVECTOR3(x, 0.0f, z);
        ASSERT_EQ(o->LoadModel(path, nullptr), S_OK) << path;
    }

    Picture Read() const {
        Picture p;
        auto* device = dynamic_cast<d3d9::Device*>(g_pDevice);
        p.width = int(device->BackBufferWidth());
        p.height = int(device->BackBufferHeight());
        p.rgba.resize(std::size_t(p.width) * std::size_t(p.height) * 4);
        if (!device->ReadBackBuffer(p.rgba.data())) p.rgba.clear();
        return p;
    }

    // `texture` drawn over the whole back buffer, unlit and unblended.
    Picture ShownOnScreen(IDirect3DTexture9* texture) const {
        const ScreenTexVertex quad[4] = {{-0.5f, -0.5f, 0.0f, 1.0f, 0xFFFFFFFF, 0.0f, 0.0f},
                                         {kWidth - 0.5f, -0.5f, 0.0f, 1.0f, 0xFFFFFFFF, 1.0f, 0.0f},
                                         {-0.5f, kHeight - 0.5f, 0.0f, 1.0f, 0xFFFFFFFF, 0.0f, 1.0f},
                                         {kWidth - 0.5f, kHeight - 0.5f, 0.0f, 1.0f, 0xFFFFFFFF, 1.0f, 1.0f}};
        g_pDevice->BeginScene();
        g_pDevice->SetRenderState(D3DRS_ZENABLE, FALSE);
        g_pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        g_pDevice->SetTexture(0, texture);
        g_pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        g_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenTexVertex));
        g_pDevice->SetTexture(0, nullptr);
        g_pDevice->SetRenderState(D3DRS_ZENABLE, TRUE);
        g_pDevice->EndScene();
        return Read();
    }

    // Where a world point lands on the back buffer, through the camera as it stands.
    static void ToScreen(const D3DXVECTOR3& world, int* x, int* y) {
        D3DXMATRIX view, projection, both;
        g_pDevice->GetTransform(D3DTS_VIEW, &view);
        g_pDevice->GetTransform(D3DTS_PROJECTION, &projection);
        D3DXMatrixMultiply(&both, &view, &projection);
        D3DXVECTOR3 clip;
        D3DXVec3TransformCoord(&clip, &world, &both);
        *x = int((clip.x * 0.5f + 0.5f) * kWidth);
        *y = int((0.5f - clip.y * 0.5f) * kHeight);
    }
    static Rgba At(const Picture& p, float wx, float wz) {
        int x = 0, y = 0;
        ToScreen(D3DXVECTOR3(wx, 0.0f, wz), &x, &y);
        EXPECT_TRUE(x >= 0 && x < p.width && y >= 0 && y < p.height) << wx << ", " << wz;
        return p.At(std::clamp(x, 0, p.width - 1), std::clamp(y, 0, p.height - 1));
    }

    testing_support::TempFolder folder_{true};
    HWND window_ = nullptr;
    unsigned char mouseDown_ = 0;
    unsigned char antialias_ = 1;
};

TEST_F(AlternativeFrames, TheShadowFallsOnTheGroundAwayFromTheLightWithoutAcne) {
    RenderShadowMapFrame();
    const Picture picture = Read();
    ASSERT_EQ(picture.width, kWidth);
    EXPECT_TRUE(WritePng(std::string(VIEWER_BINARY_DIR) + "/render_output/shadow_map_frame.png", picture));

    // Right of the crate, away from the light, the crate blocks it; in front
    // of the crate, at the same angle to the light, nothing does.
    const float shadowed = Luma(At(picture, kCrateX + 16.0f, kCrateZ));
    const float lit = Luma(At(picture, kCrateX + 16.0f, kCrateZ - 25.0f));
    EXPECT_LT(shadowed, 0.6f * lit) << shadowed << " vs " << lit;
    // On the light's side of the crate the ground is lit.
    EXPECT_GT(Luma(At(picture, kCrateX - 20.0f, kCrateZ)), 0.8f * lit);
    // Lit ground changes smoothly: no speckles of self-shadowing.
    for (float z = -40.0f; z <= -20.0f; z += 2.5f) {
        for (float x = -40.0f; x <= 30.0f; x += 2.5f) {
            const float here = Luma(At(picture, x, z)), next = Luma(At(picture, x + 2.5f, z));
            EXPECT_LT(std::fabs(here - next), 12.0f) << "acne near " << x << ", " << z;
        }
    }
    // The overlay stays out of the light's depth map and the shadow mask:
    // the mask is the same with the font as without it.
    MAIN_CGLight* light = FirstLight();
    const D3DVECTOR lightAt = light->light.Position;
    RenderShadowMapFrame();
    const Picture mask = ShownOnScreen(R().shadowMap);
    ID3DXFont* font = g_pFont;
    g_pFont = nullptr;
    light->light.Position = lightAt;  // the same light, so only the text could differ
    RenderShadowMapFrame();
    g_pFont = font;
    const Picture maskWithoutText = ShownOnScreen(R().shadowMap);
    const Comparison same = Compare(mask, maskWithoutText, 8);
    WritePng(std::string(VIEWER_BINARY_DIR) + "/render_output/shadow_mask.png", mask);
    EXPECT_LE(same.pixelsOverTolerance, 0);
    // And it holds the shadow: black right of the crate, white in front of it.
    EXPECT_LT(Luma(At(mask, kCrateX + 16.0f, kCrateZ)), 60.0f);
    EXPECT_GT(Luma(At(mask, kCrateX + 16.0f, kCrateZ - 25.0f)), 200.0f);
    // The crate's front face meets the light almost edge on, where a fixed
    // depth bias gives stripes: it is lit all over.
    for (float x = -6.0f; x <= 6.0f; x += 1.0f) {
        for (float y = 2.0f; y <= 14.0f; y += 1.0f) {
            int sx = 0, sy = 0;
            ToScreen(D3DXVECTOR3(kCrateX + x, y, kCrateZ - 8.0f), &sx, &sy);
            EXPECT_GT(Luma(mask.At(sx, sy)), 200.0f) << "acne at " << x << ", " << y;
        }
    }

    // The surfaces are held once, not a new reference per call.
    IDirect3DSurface9* depthSurface = R().depthMapSurface;
    const auto references = [](IUnknown* u) {
        u->AddRef();
        return u->Release();
    };
    const ULONG depthBefore = references(R().depthMap), shadowBefore = references(R().shadowMap),
                sceneBefore = references(R().sceneTexture), backBefore = references(g_pDevice);
    for (int i = 0; i < 3; ++i) RenderShadowMapFrame();
    EXPECT_EQ(R().depthMapSurface, depthSurface);
    EXPECT_EQ(references(R().depthMap), depthBefore);
    EXPECT_EQ(references(R().shadowMap), shadowBefore);
    EXPECT_EQ(references(R().sceneTexture), sceneBefore);
    EXPECT_EQ(references(g_pDevice), backBefore);
}

TEST_F(AlternativeFrames, PhongHighlightsWhereTheLightReflectsTowardsTheEye) {
    RenderPhongFrame();
    const Picture picture = Read();
    ASSERT_EQ(picture.width, kWidth);
    EXPECT_TRUE(WritePng(std::string(VIEWER_BINARY_DIR) + "/render_output/phong_frame.png", picture));

    // The mirror point of the light in the ground, seen from the eye, lies
    // at (-20, 0, -65); the ground away from it is only diffuse.
    const float highlight = Luma(At(picture, -20.0f, -65.0f));
    for (const auto& [x, z] : {std::pair{-20.0f, -40.0f}, {5.0f, -65.0f}, {-20.0f, 0.0f}, {20.0f, -20.0f}})
        EXPECT_GT(highlight, Luma(At(picture, x, z)) + 20.0f) << x << ", " << z;
    // No shadow in the plain Phong frame: both sides of the crate's shadow region match.
    EXPECT_NEAR(Luma(At(picture, kCrateX + 16.0f, kCrateZ)), Luma(At(picture, kCrateX + 16.0f, kCrateZ - 25.0f)), 25.0f);
}

// The effect's own formula for a pixel with no edge nearby.
Rgba Graded(Rgba scene, float u, float v) {
    float c[3] = {scene.r / 255.0f, scene.g / 255.0f, scene.b / 255.0f};
    float y = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
    const float cool[3] = {0.88f, 0.97f, 1.08f}, warm[3] = {1.08f, 1.0f, 0.88f};
    float out[3];
    for (int i = 0; i < 3; ++i) c[i] = std::clamp(y + (c[i] - y) * 1.2f, 0.0f, 1.0f);
    const float y2 = y;
    for (int i = 0; i < 3; ++i) {
        const float s = c[i] * c[i] * (3.0f - 2.0f * c[i]);
        c[i] = c[i] + (s - c[i]) * 0.6f;
        c[i] *= cool[i] + (warm[i] - cool[i]) * y2;
    }
    const float fx = (u - 0.5f) * 2.0f, fy = (v - 0.5f) * 0.75f * 2.0f;
    const float d = fx * fx + fy * fy;
    const float t = std::clamp((d - 0.45f) / 0.8f, 0.0f, 1.0f);
    const float vignette = 1.0f - 0.6f * t * t * (3.0f - 2.0f * t);
    for (int i = 0; i < 3; ++i) out[i] = std::clamp(c[i] * vignette, 0.0f, 1.0f) * 255.0f;
    return Rgba{std::uint8_t(out[0] + 0.5f), std::uint8_t(out[1] + 0.5f), std::uint8_t(out[2] + 0.5f), 255};
}

TEST_F(AlternativeFrames, PostProcessGradesAndVignettesThePlainPicture) {
    RenderFrame();  // the lights reach the device as in the running viewer
    // The plain picture: the objects as the post-process frame draws them into its texture.
    g_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00000000, 1.0f, 0);
    g_pDevice->BeginScene();
    DrawObjects();
    g_pDevice->EndScene();
    const Picture plain = Read();
    RenderPostProcessFrame();
    const Picture post = Read();
    ASSERT_EQ(post.width, kWidth);
    EXPECT_TRUE(WritePng(std::string(VIEWER_BINARY_DIR) + "/render_output/post_process_frame.png", post));

    // Flat places of the ground and the crate, near the centre and towards the corners.
    int checked = 0;
    for (const auto& [x, y] : {std::pair{200, 250}, {60, 260}, {340, 260}, {200, 200}, {120, 230}, {300, 150}}) {
        const Rgba p = plain.At(x, y), q = post.At(x, y);
        if (Luma(p) < 30.0f) continue;  // background: no ground or crate there
        ++checked;
        const Rgba want = Graded(p, (x + 0.5f) / kWidth, (y + 0.5f) / kHeight);
        SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
        EXPECT_NEAR(q.r, want.r, 8);
        EXPECT_NEAR(q.g, want.g, 8);
        EXPECT_NEAR(q.b, want.b, 8);
    }
    EXPECT_GE(checked, 4);
    // Dark outlines where the brightness jumps: the crate's silhouette against the ground.
    int darkened = 0;
    for (int y = 1; y < kHeight - 1; ++y)
        for (int x = 1; x < kWidth - 1; ++x)
            if (std::fabs(Luma(plain.At(x + 1, y)) - Luma(plain.At(x - 1, y))) > 60.0f &&
                Luma(post.At(x, y)) < 0.5f * Luma(plain.At(x, y)))
                ++darkened;
    EXPECT_GT(darkened, 20);
}

TEST_F(AlternativeFrames, NoReferenceIsKeptFrameAfterFrame) {
    void (*const renderers[])() = {RenderShadowMapFrame, RenderShadowPhongFrame, RenderPhongFrame,
                                   RenderPostProcessFrame};
    const auto references = [](IUnknown* u) {
        u->AddRef();
        return u->Release();
    };
    for (auto render : renderers) render();  // first use: programs linked, buffers made
    const ULONG textures = references(R().depthMap) + references(R().shadowMap) + references(R().sceneTexture);
    const ULONG device = references(g_pDevice);
    for (int frame = 0; frame < 100; ++frame)
        for (auto render : renderers) render();
    EXPECT_EQ(references(R().depthMap) + references(R().shadowMap) + references(R().sceneTexture), textures);
    EXPECT_EQ(references(g_pDevice), device);
    // Memory itself: the sanitizer run's leak check over these 400 frames (the
    // heap's size is no measure here: the GL driver frees frame data late).
}

}  // namespace
}  // namespace render_test
