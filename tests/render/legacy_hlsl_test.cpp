// Effect files in forms only the Direct3D 9 compiler accepted (tests/data/fx-legacy):
// each draws a colour known in advance when the form is understood.
#include "draw_helpers.h"
#include "effect_helpers.h"
#include "offscreen_device.h"
#include "picture.h"

#include "platform/d3dx9/d3dx9effect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace render_test {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Each test gets an offscreen device, and textures handed to an effect are held in textures_ until
// TearDown, so they outlive every draw that reads them.
class LegacyEffect : public ::testing::Test {
protected:
    void SetUp() override {
        OPEN_OFFSCREEN_DEVICE_OR_SKIP(offscreen_, kWidth, kHeight);
        device_ = offscreen_.Device();
    }
    void TearDown() override {
        // Releases each kept texture once, after the test body has finished.
        for (IDirect3DBaseTexture9* t : textures_) t->Release();
    }
    // Returns its argument so that a creation call can be wrapped inline, as in the SetTexture
    // call below.
    IDirect3DBaseTexture9* Keep(IDirect3DBaseTexture9* t) {
        textures_.push_back(t);
        return t;
    }

    OffscreenDevice offscreen_;
    IDirect3DDevice9* device_ = nullptr;
    std::vector<IDirect3DBaseTexture9*> textures_;
};

// One file under tests/data/fx-legacy and the colour its centre pixel must show.
struct LegacyCase {
    const char* file;
    Rgba colour;
    bool fourTextures;  // g_tex0..3 set to red, green, blue, white
};

const LegacyCase kLegacyCases[] = {
    {"crash_static_init_call.fx", {255, 128, 64, 255}, false},
    {"array_size_constants.fx", {128, 64, 255, 255}, false},
    {"global_assign.fx", {128, 128, 191, 255}, false},
    {"array_casts.fx", {191, 128, 64, 255}, false},
    {"lvalue_constructor.fx", {64, 128, 191, 255}, false},
    {"implicit_truncation.fx", {255, 128, 64, 255}, false},
    {"array_varyings.fx", {128, 128, 128, 255}, false},
    {"sampler_array_loop.fx", {128, 128, 128, 255}, true},
    {"matrix_array_argument.fx", {128, 191, 64, 255}, false},
};

TEST_F(LegacyEffect, EachFileDrawsItsKnownColour) {
    // All cases run in one test: SCOPED_TRACE names the file in any failure, and a file that
    // yields no effect is skipped without drawing.
    for (const LegacyCase& c : kLegacyCases) {
        SCOPED_TRACE(c.file);
        ID3DXEffect* e = nullptr;
        ID3DXBuffer* errors = nullptr;
        const std::string path = TestData(std::string("fx-legacy/") + c.file);
        HRESULT hr = D3DXCreateEffectFromFileA(device_, path.c_str(), nullptr, nullptr, 0, nullptr, &e, &errors);
        std::string message = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
        if (errors) errors->Release();
        EXPECT_EQ(hr, D3D_OK) << message;
        if (!e) continue;
        if (c.fourTextures) {
            // Each of g_tex0 to g_tex3 gets a checker with both colours the same, so each texture
            // is one solid colour.
            const D3DCOLOR colours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
            for (int k = 0; k < 4; ++k)
                e->SetTexture(("g_tex" + std::to_string(k)).c_str(),
                              Keep(MakeCheckerTexture(device_, colours[k], colours[k])));
        }
        EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
        EXPECT_EQ(device_->BeginScene(), D3D_OK);
        // Every pass of the effect draws the square between BeginScene and EndScene.
        EXPECT_TRUE(DrawEffect(e, [&] { DrawSquare(device_); }));
        EXPECT_EQ(device_->EndScene(), D3D_OK);
        const Picture p = offscreen_.ReadBackBuffer();
        const Rgba got = p.At(kWidth / 2, kHeight / 2);
        // Unlike the semantics test, all four channels, alpha included, are compared, each within
        // 3.
        EXPECT_NEAR(got.r, c.colour.r, 3);
        EXPECT_NEAR(got.g, c.colour.g, 3);
        EXPECT_NEAR(got.b, c.colour.b, 3);
        EXPECT_NEAR(got.a, c.colour.a, 3);
        // Released only after the read, which uses the back buffer alone.
        e->Release();
    }
}

}  // namespace
}  // namespace render_test
