// #include in effect files as the old compiler resolved it, drawn for real:
// a file ending right after its last #include, and nested includes found
// beside an earlier file of the chain or in the working folder.
#include "draw_helpers.h"
#include "effect_helpers.h"
#include "offscreen_device.h"
#include "picture.h"

#include "platform/d3dx9/d3dx9effect.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace render_test {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

class EffectInclude : public ::testing::Test {
protected:
    void SetUp() override {
        OPEN_OFFSCREEN_DEVICE_OR_SKIP(offscreen_, kWidth, kHeight);
        device_ = offscreen_.Device();
    }

    // The colour a file's technique draws over the whole target (its vertex
    // shader passes clip positions through), or the reason it failed to load.
    std::string DrawnColour(const std::string& path, Rgba* colour) {
        ID3DXEffect* effect = nullptr;
        ID3DXBuffer* errors = nullptr;
        HRESULT hr = D3DXCreateEffectFromFileA(device_, path.c_str(), nullptr, nullptr, 0, nullptr, &effect, &errors);
        std::string message = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
        if (errors) errors->Release();
        if (FAILED(hr) || !effect) return message.empty() ? "failed without a reason" : message;
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device_->BeginScene();
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        const bool drawn = DrawEffect(effect, [&] { DrawSquare(device_); });
        device_->EndScene();
        effect->Release();
        if (!drawn) return "the effect did not draw";
        *colour = offscreen_.ReadBackBuffer().At(kWidth / 2, kHeight / 2);
        return std::string();
    }

    OffscreenDevice offscreen_;
    IDirect3DDevice9* device_ = nullptr;
};

struct Expected {
    std::string file;
    float r, g, b;
};

void ExpectColour(const Rgba& got, const Expected& want) {
    EXPECT_NEAR(got.r, want.r * 255.0f, 3.0f);
    EXPECT_NEAR(got.g, want.g * 255.0f, 3.0f);
    EXPECT_NEAR(got.b, want.b * 255.0f, 3.0f);
}

TEST_F(EffectInclude, LegacyFilesDrawTheirColour) {
    const Expected rows[] = {
        {"include_at_eof.fx", 0.25f, 0.75f, 0.5f},
        {"include_parent_chain.fx", 0.5f, 0.25f, 0.75f},
    };
    for (const Expected& row : rows) {
        SCOPED_TRACE(row.file);
        Rgba got{};
        const std::string error = DrawnColour(TestData("fx-legacy/" + row.file), &got);
        ASSERT_EQ(error, "");
        ExpectColour(got, row);
    }
}

// Where a nested include is looked for, in order: beside the includer, beside
// each earlier file of the chain, in the working folder; the first found wins.
TEST_F(EffectInclude, NestedIncludesSearchTheChainThenTheWorkingFolder) {
    testing_support::TempFolder work(true);
    const std::string shaders =
        "float4 VS(float4 p : POSITION) : POSITION { return p; }\n"
        "float4 PS() : COLOR { return COLOUR; }\n"
        "technique Main { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }";
    // fx/top.fx -> fx/a/b/one.fxh -> two.fxh, found beside top.fx only, which
    // ends at its #include; two.fxh -> colour.fxh, in the working folder only.
    work.Write("fx/top.fx", "#include \"A\\B\\One.FXH\"\n" + shaders);
    work.Write("fx/a/b/one.fxh", "#include \"Two.fxh\"");
    work.Write("fx/two.fxh", "#include \"Shared\\Colour.fxh\"");
    work.Write("shared/colour.fxh", "#define COLOUR float4(0.25, 0.5, 0.75, 1)\n");
    // Beside the includer wins over the chain: fx/a/b/two.fxh would shadow fx/two.fxh.
    work.Write("fx2/top.fx", "#include \"a\\one.fxh\"\n" + shaders);
    work.Write("fx2/a/one.fxh", "#include \"colour.fxh\"\n");
    work.Write("fx2/a/colour.fxh", "#define COLOUR float4(0.75, 0.25, 0.5, 1)\n");
    work.Write("fx2/colour.fxh", "#define COLOUR float4(0, 0, 0, 1)\n");
    const Expected rows[] = {
        {"fx/top.fx", 0.25f, 0.5f, 0.75f},
        {"FX2\\Top.fx", 0.75f, 0.25f, 0.5f},
    };
    for (const Expected& row : rows) {
        SCOPED_TRACE(row.file);
        Rgba got{};
        const std::string error = DrawnColour(row.file, &got);
        ASSERT_EQ(error, "");
        ExpectColour(got, row);
    }
}

}  // namespace
}  // namespace render_test
