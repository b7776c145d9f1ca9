// Whole frames against the recording device: the call sequence, a failing
// BeginScene, counters that disagree with the lists, the light's drift.
#include "render/frame.h"

#include "render/camera.h"
#include "render/screen_text.h"
#include "platform/win32/test_host.h"
#include "scene/light.h"
#include "scene/static_mesh.h"
#include "support/recording_scene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every test places the camera at (5,6,25) looking along +z, with up +y, right +x and speed 0.222.
// Start then builds the recording device, a bold Arial g_pFont, and head nodes with id 0 and null
// links that AddObject and AddLight extend.
class Frame : public ::testing::Test {
protected:
    void SetUp() override {
        host.Install();
        g_camera = Camera{{5.0f, 6.0f, 25.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 0.222f};
    }
    void TearDown() override {
        // The font made by Start is released and cleared before the recording device stops.
        if (g_pFont) g_pFont->Release();
        g_pFont = nullptr;
        testing_support::StopRecordingDevice();
    }

    // Empty lists, a font, and a fresh log.
    void Start(const recording::RecordingScript& script = {}) {
        testing_support::StartRecordingDevice(script);
        D3DXCreateFontA(g_pDevice, -11, 0, FW_BOLD, 0, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, DEFAULT_QUALITY,
                        DEFAULT_PITCH | FF_DONTCARE, "Arial", &g_pFont);
        g_objectList = new MAIN_CGObjectNode{0, nullptr, nullptr, nullptr};
        g_lightList = new MAIN_CGLightNode{0, nullptr, nullptr, nullptr};
    }
    MAIN_CGObject* AddMesh() {
        // The pre-increment numbers each object one past the current count, keeping the counter
        // equal to the list's length until a test changes it on purpose.
        MAIN_CGObject* o = AddObject(g_objectList, ++g_objectCount, g_ppDevice)->item;
        o->alpha = 100;
        o->LoadModel("box.x", nullptr);
        return o;
    }
    MAIN_CGLight* AddPointLight(float x) {
        // The type and position are set before Create. renderable is false.
        MAIN_CGLight* l = AddLight(g_lightList, ++g_lightCount, g_ppDevice)->item;
        l->light.Type = D3DLIGHT_POINT;
        l->light.Position.x = x;
        l->renderable = false;
        l->Create();
        return l;
    }
    // Calls of the log with the overlay's text lines left out, and how many there were.
    std::vector<std::string> WithoutText(int* textLines = nullptr) {
        // Overlay lines from font1.DrawTextA are counted and dropped. Everything from ", [" on is
        // cut, so "SetTransform(VIEW, [...])" becomes "SetTransform(VIEW" and expectations do not
        // depend on matrix values.
        std::vector<std::string> out;
        int text = 0;
        for (const std::string& line : recording::CallLog()) {
            if (line.rfind("font1.DrawTextA", 0) == 0) {
                ++text;
                continue;
            }
            out.push_back(line.substr(0, line.find(", [")));  // matrices cut off
        }
        if (textLines) *textLines = text;
        return out;
    }

    win32::TestHost host;
};

// An empty scene clears the target to opaque black and z to 1. Between BeginScene and EndScene it
// only sets view and projection and draws 15 overlay text lines, then it presents.
TEST_F(Frame, AnEmptySceneClearsDrawsTheOverlayAndPresents) {
    Start();
    recording::Clear();
    RenderFrame();
    int text = 0;
    EXPECT_EQ(WithoutText(&text),
              (std::vector<std::string>{"Clear(0, null, TARGET|ZBUFFER, 0xFF000000, 1, 0)", "BeginScene()",
                                        "SetTransform(VIEW", "SetTransform(PROJECTION", "EndScene()",
                                        "Present(null, null, null, null)"}))
        << recording::LogText();
    EXPECT_EQ(text, 15);
}

// After BeginScene fails, nothing but overlay text (which WithoutText drops) runs before Present.
// There is no transform, draw, light or EndScene, but Clear and Present still happen.
TEST_F(Frame, AFailingBeginSceneStillClearsAndPresents) {
    recording::RecordingScript script;
    script.failingCalls = {"BeginScene"};
    Start(script);
    AddMesh();
    AddPointLight(0.0f);
    recording::Clear();
    RenderFrame();
    EXPECT_EQ(WithoutText(), (std::vector<std::string>{"Clear(0, null, TARGET|ZBUFFER, 0xFF000000, 1, 0)",
                                                       "BeginScene() -> D3DERR_INVALIDCALL",
                                                       "Present(null, null, null, null)"}))
        << recording::LogText();
}

// Drawing walks the list, not the counter. A count of 3 with two objects still draws two meshes,
// and a count below the list length stops early.
TEST_F(Frame, ObjectsThenLightsAreDrawnOnceEachWhateverTheCounters) {
    Start();
    AddMesh();
    AddMesh();
    AddPointLight(0.0f);
    g_objectCount = 3;  // as after a removal
    recording::Clear();
    RenderFrame();
    // Both objects name one file, so they share its mesh: one draw each.
    EXPECT_EQ(recording::CallsStartingWith("mesh"),
              (std::vector<std::string>{"mesh1.DrawSubset(0)", "mesh1.DrawSubset(0)"}));
    const std::vector<std::string> calls = WithoutText();
    // With EndScene and Present closing the frame, a SetLight third from the end comes after every
    // mesh draw.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[calls.size() - 3].rfind("SetLight(", 0), 0u) << recording::LogText();  // lights after objects

    g_objectCount = 1;  // fewer than the list holds: only the first
    recording::Clear();
    RenderFrame();
    EXPECT_EQ(recording::CallsStartingWith("mesh"), (std::vector<std::string>{"mesh1.DrawSubset(0)"}));
}

// Over 200 frames the first light's x goes from 0 to about 1, about 0.005 per frame, while the
// second stays at 3. Each frame the test skews up and right, and RenderFrame must level right
// again and set up nearly vertical.
TEST_F(Frame, TheFirstLightDriftsAlongXAndTheCameraBasisIsResetEveryFrame) {
    Start();
    MAIN_CGLight* first = AddPointLight(0.0f);
    MAIN_CGLight* second = AddPointLight(3.0f);
    for (int i = 0; i < 200; ++i) {
        g_camera.up = D3DXVECTOR3(0.3f, 0.2f, 0.9f);  // whatever input left there
        g_camera.right = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
        RenderFrame();
        EXPECT_EQ(g_camera.right.y, 0.0f);
        EXPECT_GT(g_camera.up.y, 0.99f);
    }
    EXPECT_NEAR(first->light.Position.x, 1.0f, 1e-4f);
    EXPECT_NE(first->light.Position.x, 1.0f);  // 200 single-precision additions, not one multiplication
    EXPECT_EQ(second->light.Position.x, 3.0f);
}

// Each procedure is run on its own. DrawObjects emits only transforms and per-object state with no
// cull (1), blending off, a white material, no texture, and one draw. DrawLights wraps one
// SetLight and one more call in its own BeginScene and Present. DrawScene begins and presents by
// itself, draws the mesh once, and emits neither text nor Clear.
TEST_F(Frame, TheOtherFrameProceduresUseTheirOwnPieces) {
    Start();
    AddMesh();
    AddPointLight(0.0f);
    recording::Clear();
    DrawObjects();
    EXPECT_EQ(WithoutText(), (std::vector<std::string>{"SetTransform(VIEW", "SetTransform(PROJECTION",
                                                       "SetTransform(WORLD", "SetRenderState(CULLMODE, 1)",
                                                       "SetRenderState(ALPHABLENDENABLE, 0)",
                                                       "SetMaterial(D(1,1,1,1) A(1,1,1,1) S(0,0,0,0) E(0,0,0,0) P0)",
                                                       "SetTexture(0, null)", "mesh1.DrawSubset(0)"}));
    recording::Clear();
    DrawLights();
    const std::vector<std::string> lights = WithoutText();
    ASSERT_EQ(lights.size(), 4u) << recording::LogText();
    EXPECT_EQ(lights[0], "BeginScene()");
    EXPECT_EQ(lights[1].rfind("SetLight(", 0), 0u);
    EXPECT_EQ(lights[3], "Present(null, null, null, null)");
    recording::Clear();
    DrawScene();
    int text = 0;
    const std::vector<std::string> scene = WithoutText(&text);
    EXPECT_EQ(text, 0);
    EXPECT_EQ(scene.front(), "BeginScene()");
    EXPECT_EQ(scene.back(), "Present(null, null, null, null)");
    EXPECT_EQ(recording::CallsStartingWith("mesh1.DrawSubset").size(), 1u);
    EXPECT_TRUE(recording::CallsStartingWith("Clear(").empty());
}

}  // namespace
