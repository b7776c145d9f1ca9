// The way effects will draw: their own program through the device's draw
// path, a pixel-only pass linked with the fixed-function vertex stage.
#include "draw_helpers.h"
#include "offscreen_device.h"

#include "platform/d3d9/device.h"
#include "platform/d3d9/fixed_function.h"

#include <gtest/gtest.h>

namespace render_test {
namespace {

TEST(EffectProgram, PixelOnlyPassUsesTheFixedVertexStage) {
    OffscreenDevice offscreen;
    OPEN_OFFSCREEN_DEVICE_OR_SKIP(offscreen, 160, 120);
    auto* device = dynamic_cast<d3d9::Device*>(offscreen.Device());
    ASSERT_NE(device, nullptr);
    d3d9::FixedFunctionKey key = d3d9::KeyFor(d3d9::LayoutOfFvf(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), false, false);
    const char* swapRedAndBlue = R"(#version 330 core
in vec4 vDiffuse;
out vec4 colour;
void main() { colour = vec4(vDiffuse.b, vDiffuse.g, vDiffuse.r, 1.0); }
)";
    GLuint program = d3d9::LinkProgram(d3d9::FixedVertexStageSource(key), swapRedAndBlue, "test effect");
    ASSERT_NE(program, 0u);

    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->BeginScene();
    device->SetEffectProgram(program);
    DrawScreenRect(device, 20, 20, 80, 60, 0xFFFF0000);
    device->SetEffectProgram(0);
    DrawScreenRect(device, 80, 60, 140, 100, 0xFFFF0000);
    device->EndScene();
    Picture p = offscreen.ReadBackBuffer();
    glDeleteProgram(program);
    Rgba effect = p.At(50, 40), fixed = p.At(110, 80);
    EXPECT_EQ(effect.r, 0);
    EXPECT_EQ(effect.b, 255) << "the effect's pixel shader ran on the fixed stage's colour";
    EXPECT_EQ(fixed.r, 255) << "back to the fixed function";
    EXPECT_EQ(fixed.b, 0);
}

}  // namespace
}  // namespace render_test
