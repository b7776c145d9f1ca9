// Lights against the recording device: indices, defaults, the marker and the spot arrow.
#include "scene/light.h"

#include "support/recording_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// The log form of the light a new MAIN_CGLight starts with: a spot with diffuse and ambient of 2,
// range 30, falloff 10, phi 1 and everything else zero.
const std::string kDefaults =
    "SPOT D(2,2,2,2) S(0,0,0,0) A(2,2,2,2) Pos(0,0,0) Dir(0,0,0) Range 30 Falloff 10 Att(0,0,0) Theta 0 Phi 1";

// The fixture owns the lights, so TearDown destroys them before the device stops.
class Light : public ::testing::Test {
protected:
    void SetUp() override { testing_support::StartRecordingDevice(); }
    void TearDown() override {
        lights.clear();
        testing_support::StopRecordingDevice();
    }
    MAIN_CGLight& Make() {
        // Construction alone sets the light with its defaults and enables it, as the first test's
        // log shows.
        lights.push_back(std::make_unique<MAIN_CGLight>(g_ppDevice));
        return *lights.back();
    }
    std::vector<std::unique_ptr<MAIN_CGLight>> lights;
};

TEST_F(Light, EachLightTakesTheNextIndexAndIsSetAndEnabled) {
    // g_lightIndex is a global counter that is not reset between tests, so indices are checked
    // relative to its value at the start.
    const DWORD first = g_lightIndex;
    const DWORD a = Make().index;
    lights.clear();  // a destroyed light gives its index back to nobody
    MAIN_CGLight& b = Make();
    EXPECT_EQ(a, first);
    EXPECT_EQ(b.index, first + 1);
    EXPECT_EQ(g_lightIndex, first + 2);
    const std::string i = std::to_string(first), j = std::to_string(first + 1);
    // Each constructor logs exactly one SetLight and then one LightEnable.
    EXPECT_EQ(recording::CallLog(),
              (std::vector<std::string>{"SetLight(" + i + ", " + kDefaults + ")", "LightEnable(" + i + ", TRUE)",
                                        "SetLight(" + j + ", " + kDefaults + ")", "LightEnable(" + j + ", TRUE)"}));
    EXPECT_TRUE(b.renderable);
}

TEST_F(Light, CreateBuildsTheMarkerInTheAmbientColour) {
    MAIN_CGLight& l = Make();
    l.light.Type = D3DLIGHT_POINT;
    l.light.Position = D3DXVECTOR3(1.0f, 2.0f, 3.0f);
    l.light.Ambient = {0.25f, 0.5f, 0.75f, 1.0f};
    recording::Clear();
    // Create sends the light again with its current fields, then makes a sphere of radius 5 with
    // 12 slices and 12 stacks as the marker.
    EXPECT_EQ(l.Create(), 0);
    const std::string index = std::to_string(l.index);
    EXPECT_EQ(recording::CallLog(),
              (std::vector<std::string>{"SetLight(" + index +
                                            ", POINT D(2,2,2,2) S(0,0,0,0) A(0.25,0.5,0.75,1) Pos(1,2,3) Dir(0,0,0) "
                                            "Range 30 Falloff 10 Att(0,0,0) Theta 0 Phi 1)",
                                        "D3DXCreateSphere(5, 12, 12, null) -> mesh1"}));
    // Emissive takes the ambient red, green and blue with alpha 0.2 and diffuse is zero, so the
    // marker shows the light's ambient colour; world is a translation to the light's position.
    EXPECT_EQ(l.markerMaterial.Emissive.r, 0.25f);
    EXPECT_EQ(l.markerMaterial.Emissive.b, 0.75f);
    EXPECT_EQ(l.markerMaterial.Emissive.a, 0.2f);
    EXPECT_EQ(l.markerMaterial.Diffuse.r, 0.0f);
    EXPECT_EQ(l.world, D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1));

    // A point light: the sphere only.
    recording::Clear();
    l.Render();
    const std::vector<std::string> calls = recording::CallLog();
    // The first of the five calls is not checked here.
    ASSERT_EQ(calls.size(), 5u) << recording::LogText();
    EXPECT_EQ(calls[1], "SetMaterial(D(0,0,0,0) A(0,0,0,0) S(0,0,0,0) E(0.25,0.5,0.75,0.2) P0)");
    EXPECT_EQ(calls[2], "SetTexture(0, null)");
    EXPECT_EQ(calls[3], "SetTransform(WORLD, [1 0 0 0; 0 1 0 0; 0 0 1 0; 1 2 3 1])");
    EXPECT_EQ(calls[4], "mesh1.DrawSubset(0)");
}

TEST_F(Light, AHiddenLightOnlyFollowsItsPosition) {
    MAIN_CGLight& l = Make();
    l.renderable = false;
    l.light.Position = D3DXVECTOR3(4.0f, 0.0f, 0.0f);
    recording::Clear();
    // A hidden light makes no call and no sphere in Create, yet its world still follows the
    // position; Render then sends only SetLight and moves world to the new x of 5.
    l.Create();
    EXPECT_TRUE(recording::CallLog().empty()) << recording::LogText();
    EXPECT_EQ(l.markerSphere, nullptr);
    EXPECT_EQ(l.world._41, 4.0f);
    l.light.Position.x = 5.0f;
    l.Render();
    EXPECT_EQ(recording::CallLog().size(), 1u) << recording::LogText();  // SetLight only
    EXPECT_EQ(l.world._41, 5.0f);
}

TEST_F(Light, ASpotDrawsItsArrowInItsOwnColours) {
    MAIN_CGLight& l = Make();
    l.light.Direction = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
    l.Create();
    recording::Clear();
    l.Render();
    const std::vector<std::string> lines = recording::CallsStartingWith("DrawPrimitiveUP");
    // The default type is a spot, so Render adds the arrow: four DrawPrimitiveUP calls with a
    // stride of 16 bytes, a position and a colour dword per vertex.
    ASSERT_EQ(lines.size(), 4u) << recording::LogText();
    for (const std::string& line : lines) EXPECT_EQ(line.rfind(", 16)"), line.size() - 5) << line;
    const std::vector<std::string> calls = recording::CallLog();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetFVF(XYZ|DIFFUSE)"), calls.end());
    EXPECT_EQ(calls.back(), "SetRenderState(LIGHTING, 1)");  // lighting is back on for what follows

    LightArrowVertex v[8];
    // ArrowLines writes four line pairs: the shaft from the origin to 100 * direction, two head
    // lines from the tip and one across the head. For direction (1,0,0) the tip is (100,0,0) and
    // the head points sit at x = 100/1.5 minus or plus 5: (61.667,-5,-5) and (71.667,5,5).
    MAIN_CGLight::ArrowLines(l.light.Direction, v);
    const float m = static_cast<float>(100.0 / 1.5);
    const float expected[8][3] = {{0, 0, 0}, {100, 0, 0}, {100, 0, 0}, {static_cast<float>(100.0 / 1.5 - 5), -5, -5},
                                  {100, 0, 0}, {static_cast<float>(100.0 / 1.5 + 5), 5, 5},
                                  {static_cast<float>(100.0 / 1.5 + 5), 5, 5}, {static_cast<float>(100.0 / 1.5 - 5), -5, -5}};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(v[i].x, expected[i][0]);
        EXPECT_EQ(v[i].y, expected[i][1]);
        EXPECT_EQ(v[i].z, expected[i][2]);
        // Only the shaft's two vertices are grey; the head's six are opaque black.
        EXPECT_EQ(v[i].colour, i < 2 ? 0xFF646464u : 0xFF000000u);
    }
    EXPECT_NEAR(v[3].x, 61.6667f, 1e-3f);
    EXPECT_NEAR(m + 5.0f, 71.6667f, 1e-3f);

    // The default direction: the shaft is a point and the head spans (-5,-5,-5) to (5,5,5).
    MAIN_CGLight::ArrowLines(D3DXVECTOR3(0.0f, 0.0f, 0.0f), v);
    // With a zero direction the tip is the origin, so the head points are (-5,-5,-5) and (5,5,5).
    EXPECT_EQ(v[1].x, 0.0f);
    EXPECT_EQ(v[3].z, -5.0f);
    EXPECT_EQ(v[5].y, 5.0f);
}

TEST_F(Light, ARenderableLightWithoutASphereDrawsNoSphere) {
    MAIN_CGLight& l = Make();
    l.light.Type = D3DLIGHT_POINT;
    recording::Clear();
    l.Render();  // Create never ran
    EXPECT_TRUE(recording::CallsStartingWith("mesh").empty());
    // Render without Create draws no mesh and logs four calls.
    EXPECT_EQ(recording::CallLog().size(), 4u) << recording::LogText();
}

}  // namespace
