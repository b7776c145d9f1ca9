// The way effects will draw: their own program through the device's draw
// path, a pixel-only pass linked with the fixed-function vertex stage.
#include "draw_helpers.h"
#include "offscreen_device.h"

#include "platform/d3d9/effect_host.h"

#include <gtest/gtest.h>

#include <string>

namespace render_test {
namespace {

TEST(EffectProgram, PixelOnlyPassUsesTheFixedVertexStage) {
    OffscreenDevice offscreen;
    OPEN_OFFSCREEN_DEVICE_OR_SKIP(offscreen, 160, 120);
    IDirect3DDevice9* device = offscreen.Device();
    d3d9::EffectHost* host = d3d9::EffectHostOf(device);
    ASSERT_NE(host, nullptr);
    const char* swapRedAndBlue = R"(#version 330 core
in vec4 vDiffuse;
out vec4 colour;
void main() { colour = vec4(vDiffuse.b, vDiffuse.g, vDiffuse.r, 1.0); }
)";
    std::string log;
    // Only pixel source is passed, with an empty first argument, so the program pairs with the
    // device's own vertex stage; a negative result means the link failed, and the log holds why.
    int program = host->LinkEffectProgram("", swapRedAndBlue, &log);
    ASSERT_GE(program, 0) << log;

    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->BeginScene();
    host->UseEffectProgram(program);
    // This red rectangle goes through the effect, whose shader swaps red and blue, so its pixels
    // should read blue.
    DrawScreenRect(device, 20, 20, 80, 60, 0xFFFF0000);
    // Passing -1 turns the effect off, so this second red rectangle is drawn by the fixed
    // function.
    host->UseEffectProgram(-1);
    DrawScreenRect(device, 80, 60, 140, 100, 0xFFFF0000);
    device->EndScene();
    Picture p = offscreen.ReadBackBuffer();
    // The point (50, 40) lies in the first rectangle (20..80, 20..60), and (110, 80) lies in the
    // second (80..140, 60..100).
    Rgba effect = p.At(50, 40), fixed = p.At(110, 80);
    EXPECT_EQ(effect.r, 0);
    EXPECT_EQ(effect.b, 255) << "the effect's pixel shader ran on the fixed stage's colour";
    EXPECT_EQ(fixed.r, 255) << "back to the fixed function";
    EXPECT_EQ(fixed.b, 0);
}

}  // namespace
}  // namespace render_test
