// Effects drawn through the real device: the third-party files of the era
// and the project's own test effects, parameters set by name.
#include "draw_helpers.h"
#include "effect_helpers.h"
#include "offscreen_device.h"
#include "picture.h"

#include "platform/d3dx9/d3dx9effect.h"

#include <gtest/gtest.h>

#include <string>

namespace render_test {
namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;

class EffectRender : public ::testing::Test {
protected:
    void SetUp() override {
        OPEN_OFFSCREEN_DEVICE_OR_SKIP(offscreen_, kWidth, kHeight);
        device_ = offscreen_.Device();
    }
    void TearDown() override {
        if (effect_) effect_->Release();
    }
    ID3DXEffect* Load(const std::string& path) {
        ID3DXBuffer* errors = nullptr;
        HRESULT hr = D3DXCreateEffectFromFileA(device_, path.c_str(), nullptr, nullptr, 0, nullptr, &effect_, &errors);
        std::string message = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
        if (errors) errors->Release();
        EXPECT_EQ(hr, D3D_OK) << message;
        return effect_;
    }
    Picture Frame(D3DCOLOR clear, const std::function<void()>& draw) {
        EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0), D3D_OK);
        EXPECT_EQ(device_->BeginScene(), D3D_OK);
        draw();
        EXPECT_EQ(device_->EndScene(), D3D_OK);
        return offscreen_.ReadBackBuffer();
    }

    OffscreenDevice offscreen_;
    IDirect3DDevice9* device_ = nullptr;
    ID3DXEffect* effect_ = nullptr;
};

TEST_F(EffectRender, EveryThirdPartyEffectIsCreated) {
    for (const char* name : {"SimpleSample.fx", "BasicHLSL.fx", "reflect.fx", "skybox.fx", "AlphaTest.fx",
                             "shadowmap.fx", "PP_ColorMonochrome.fx", "PixelMotionBlur.fx"}) {
        SCOPED_TRACE(name);
        ID3DXEffect* effect = Load(TestData(std::string("fx/") + name));
        if (effect) effect->Release();
        effect_ = nullptr;
    }
}

}  // namespace
}  // namespace render_test
