// The overlay, the frame-rate window and the loading screen with its bar.
#include "render/screen_text.h"

#include "render/camera.h"
#include "platform/win32/test_host.h"
#include "support/recording_scene.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Each test starts on a fresh recording device with a font made on it through D3DXCreateFontA (the
// log calls it font1), the overlay's timing globals zeroed and a fixed camera, so every number the
// overlay logs is predictable.
class ScreenText : public ::testing::Test {
protected:
    void SetUp() override {
        host.Install();
        testing_support::StartRecordingDevice();
        D3DXCreateFontA(g_pDevice, -11, 0, FW_BOLD, 0, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, DEFAULT_QUALITY,
                        DEFAULT_PITCH | FF_DONTCARE, "Arial", &g_pFont);
        // These timing values are globals that outlive a test; without this reset a later test's
        // first frame would not measure from a timer of 0.
        g_hudTime = g_hudPrevTime = 0.0;
        g_hudFrameTime = g_hudElapsed = g_fps = 0.0f;
        g_hudFrames = 0;
        // The position gives the three number forms the overlay test expects: 0.0625 prints as
        // 6.25e-002, 5 as "5." and -12.345678 in full.
        g_camera = Camera{{0.0625f, 5.0f, -12.345678f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 0.222f};
        // Clearing last keeps the font creation out of the log, so each test sees only its own
        // calls.
        recording::Clear();
    }
    void TearDown() override {
        // Both bar buffers and the font are released and nulled before the device stops, so no
        // later test inherits a pointer into a stopped device.
        for (IDirect3DVertexBuffer9** b : {&g_pLoadingBarFill, &g_pLoadingBarBack}) {
            if (*b) (*b)->Release();
            *b = nullptr;
        }
        if (g_pFont) g_pFont->Release();
        g_pFont = nullptr;
        testing_support::StopRecordingDevice();
    }

    // One overlay frame every `step` milliseconds, from `start`.
    void Frames(int count, DWORD start, DWORD step) {
        for (int i = 0; i < count; ++i) {
            // The overlay's timer reads host.clock in milliseconds, so frame i lands at start + i
            // * step.
            host.clock = start + DWORD(i) * step;
            DrawHud();
        }
    }

    win32::TestHost host;
};

// Builds the exact log line of one DrawTextA: the whole string (count -1), a rectangle with only
// left and top set, format 0x100 (DT_NOCLIP) and the colour as hex ARGB.
std::string Text(const std::string& text, int x, int y, const char* colour) {
    return "font1.DrawTextA(\"" + text + "\", -1, (" + std::to_string(x) + "," + std::to_string(y) + ",0,0), 0x100, " +
           colour + ")";
}

TEST_F(ScreenText, TheOverlayDrawsEachLabelThenItsNumber) {
    g_objectCount = 2;
    g_lightCount = 4;
    host.clock = 500;  // the first frame closes no window below 1000 ms
    DrawHud();
    const char* label = "0xFF1A1A1A";
    const char* number = "0xFF4D4D00";
    // Labels sit at x 10, the camera values at x 130 and the other values at x 250. FPS shows 0
    // because no window has closed yet, and the frame time shows 500 because this first frame
    // measures from a timer of 0. The last line has no number.
    const std::vector<std::string> expected = {
        Text("\xEF\xEE\xEB\xEE\xE6\xE5\xED\xE8\xE5 \xEF\xEE X", 10, 10, label), Text("6.25e-002", 130, 10, number),
        Text("\xEF\xEE\xEB\xEE\xE6\xE5\xED\xE8\xE5 \xEF\xEE Y", 10, 20, label), Text("5.", 130, 20, number),
        Text("\xEF\xEE\xEB\xEE\xE6\xE5\xED\xE8\xE5 \xEF\xEE Z", 10, 30, label), Text("-12.345678", 130, 30, number),
        Text("\xD7\xE8\xF1\xEB\xEE \xEA\xE0\xE4\xF0\xEE\xE2 \xE2 \xF1\xE5\xEA\xF3\xED\xE4\xF3 (FPS):", 10, 55, label),
        Text("0.", 250, 55, number),
        Text("\xF2\xE0\xE9\xEC\xE5\xF0 \xE2\xF0\xE5\xEC\xE5\xED\xE8 \xF0\xE0\xE1\xEE\xF2\xFB(\xEC\xF1):", 10, 65, label),
        Text("500.", 250, 65, number),
        Text("\xF7\xE8\xF1\xEB\xEE \xEE\xE1\xFA\xE5\xEA\xF2\xEE\xE2 STANDART_OBJECTS", 10, 85, label),
        Text("2.", 250, 85, number),
        Text("\xF7\xE8\xF1\xEB\xEE \xEE\xE1\xFA\xE5\xEA\xF2\xEE\xE2 LIGHT", 10, 105, label), Text("4.", 250, 105, number),
        Text("\xD3\xCF\xD0\xC0\xC2\xCB\xC5\xCD\xC8\xC5: left,right,up,down arrows ; num0 ; rightCtrl", 10, 125, label),
    };
    EXPECT_EQ(recording::CallLog(), expected);
    // The counts are globals that SetUp does not reset, so the test puts them back.
    g_objectCount = g_lightCount = 0;
}

TEST_F(ScreenText, TheFrameRateCountsFramesPerWindowOfASecond) {
    // The first frame sees the whole timer as its frame time: a rate of 1 at once.
    Frames(1, 60000, 0);
    // Elapsed time restarts at 0 after this close, which the next group of frames relies on.
    EXPECT_EQ(g_fps, 1.0f);
    // Frames of exactly 20 ms: 50 to the window.
    Frames(50, 60020, 20);
    // Frames at 60020 to 61000 bring the window to exactly 1000 ms on the 50th frame, which closes
    // it and puts the frame count back to 0.
    EXPECT_EQ(g_fps, 50.0f);
    EXPECT_EQ(g_hudFrames, 0);
    // A slow frame of 1500 ms closes a window at once, itself counted; the
    // time beyond 1000 ms is not carried over.
    Frames(3, 61020, 20);
    Frames(1, 61060 + 1500, 0);
    // Three 20 ms frames plus the slow one make four frames in 1560 ms; the rate is the plain
    // frame count, not scaled by the longer window.
    EXPECT_EQ(g_fps, 4.0f);
    EXPECT_EQ(g_hudElapsed, 0.0f);
    recording::Clear();
    Frames(1, 62570, 0);
    // The next frame draws the rate of the last closed window.
    EXPECT_EQ(recording::CallsStartingWith("font1.DrawTextA(\"4.\"").size(), 1u) << recording::LogText();
}

TEST_F(ScreenText, WithoutAFontTheOverlayStillCountsFrames) {
    g_pFont->Release();
    g_pFont = nullptr;
    recording::Clear();
    Frames(60, 5000, 20);
    // With no font the overlay logs no call at all.
    EXPECT_TRUE(recording::CallLog().empty()) << recording::LogText();
    // The frame at 5000 ms closes a window of one, frames at 5020 to 6000 close the next at 50,
    // and the nine frames after that leave it open.
    EXPECT_EQ(g_fps, 50.0f);
}

// Reads the six 20-byte vertices of a bar buffer (x, y, z and rhw floats, then a colour dword, the
// XYZRHW|DIFFUSE layout) into one flat list; the colour becomes the float of its whole 32-bit
// value, so one vector comparison covers it.
std::vector<float> BarVertices(IDirect3DVertexBuffer9* buffer) {
    const std::vector<unsigned char> bytes = recording::BufferBytes(buffer);
    EXPECT_EQ(bytes.size(), 120u);
    std::vector<float> out;
    // This bound stops at the last whole vertex even when the size check above fails.
    for (std::size_t v = 0; v + 20 <= bytes.size(); v += 20) {
        float xyzw[4];
        std::uint32_t colour;
        std::memcpy(xyzw, &bytes[v], 16);
        std::memcpy(&colour, &bytes[v + 16], 4);
        out.insert(out.end(), {xyzw[0], xyzw[1], xyzw[2], xyzw[3], static_cast<float>(colour)});
    }
    return out;
}

TEST_F(ScreenText, TheBarFollowsThePercentageAndEachCallReplacesThePair) {
    // At 50% the fill spans x 10 to 150 and y 12 to 15; its right edge is three times the
    // percentage, so 100% gives 300.
    ASSERT_EQ(UpdateLoadingBar(50.0f), S_OK);
    // Colours compare as the float of their dword, so bar stands for a dword of 0xEE.
    const float bar = float(0xEE), left = float(0x33), right = float(0x22);
    EXPECT_EQ(BarVertices(g_pLoadingBarFill),
              (std::vector<float>{10, 15, 0.5f, 1, bar, 10, 12, 0.5f, 1, bar, 150, 15, 0.5f, 1, bar,
                                  150, 12, 0.5f, 1, bar, 10, 12, 0.5f, 1, bar, 150, 15, 0.5f, 1, bar}));
    // The backing strip spans x 5 to 305 and y 5 to 20, with one colour on its left vertices and
    // another on its right; every vertex has z 0.5 and rhw 1.
    EXPECT_EQ(BarVertices(g_pLoadingBarBack),
              (std::vector<float>{5, 20, 0.5f, 1, left, 5, 5, 0.5f, 1, left, 305, 20, 0.5f, 1, right,
                                  305, 5, 0.5f, 1, right, 5, 5, 0.5f, 1, left, 305, 20, 0.5f, 1, right}));
    recording::Clear();
    ASSERT_EQ(UpdateLoadingBar(100.0f), S_OK);
    EXPECT_EQ(BarVertices(g_pLoadingBarFill)[10], 300.0f);
    const std::vector<std::string> calls = recording::CallLog();
    // A second call releases each old buffer just before making its replacement, the fill first;
    // the other four calls are not checked here.
    ASSERT_EQ(calls.size(), 8u) << recording::LogText();
    EXPECT_EQ(calls[0], "vb1.Release()");
    EXPECT_EQ(calls[1], "CreateVertexBuffer(120, 0, XYZRHW|DIFFUSE, DEFAULT) -> vb3");
    EXPECT_EQ(calls[2], "vb2.Release()");
    EXPECT_EQ(calls[3], "CreateVertexBuffer(120, 0, XYZRHW|DIFFUSE, DEFAULT) -> vb4");
}

TEST_F(ScreenText, AFailingBufferEndsTheBarWithEFail) {
    recording::RecordingScript script;
    script.failingCalls = {"CreateVertexBuffer"};
    recording::SetScript(script);
    // A failed buffer creation returns E_FAIL and leaves the fill pointer null.
    EXPECT_EQ(UpdateLoadingBar(10.0f), E_FAIL);
    EXPECT_EQ(g_pLoadingBarFill, nullptr);
    recording::Clear();
    DrawLoadingScreen("...", "...");  // draws no bar that does not exist
    EXPECT_TRUE(recording::CallsStartingWith("DrawPrimitive").empty()) << recording::LogText();
}

TEST_F(ScreenText, TheLoadingScreenDrawsItsTextsAndTheStripUnderTheBar) {
    ASSERT_EQ(UpdateLoadingBar(0.0f), S_OK);
    recording::Clear();
    DrawLoadingScreen("...", "\xE3\xEE\xF2\xEE\xE2\xEE");
    std::vector<std::string> calls;
    // Cutting each line at ", [" drops the matrix payloads, so SetTransform keeps only its state
    // name.
    for (const std::string& c : recording::CallLog()) calls.push_back(c.substr(0, c.find(", [")));
    // The screen clears to opaque black and draws the fixed heading and the second argument at x
    // 310 and the first argument at x 10. It then sets the view, projection and vertex format,
    // draws the backing strip (vb2) before the fill (vb1) so the fill lands on top, and presents
    // the frame itself.
    const std::vector<std::string> expected = {
        "Clear(0, null, TARGET|ZBUFFER, 0xFF000000, 1, 0)",
        "BeginScene()",
        Text("[\xE7\xE0\xE3\xF0\xF3\xE7\xEA\xE0 \xEA\xE0\xF0\xF2\xFB]", 310, 5, "0xFF666666"),
        Text("\xE3\xEE\xF2\xEE\xE2\xEE", 310, 25, "0xFF666666"),
        Text("...", 10, 25, "0xFF999999"),
        "SetTransform(VIEW",
        "SetTransform(PROJECTION",
        "SetFVF(XYZRHW|DIFFUSE)",
        "SetStreamSource(0, vb2, 0, 20)",
        "DrawPrimitive(TRIANGLESTRIP, 0, 2)",
        "SetStreamSource(0, vb1, 0, 20)",
        "DrawPrimitive(TRIANGLESTRIP, 0, 2)",
        "EndScene()",
        "Present(null, null, null, null)",
    };
    EXPECT_EQ(calls, expected) << recording::LogText();
}

}  // namespace
