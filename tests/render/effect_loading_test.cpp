// Loading effect files, drawn for real: #include as the old compiler
// resolved it (a file ending right after its last #include, nested includes
// found beside an earlier file of the chain or in the working folder), and
// what an effect costs: programs linked for the shader combinations drawn,
// and one shared shape however many objects make instances of a file.
#include "draw_helpers.h"
#include "effect_helpers.h"
#include "offscreen_device.h"
#include "picture.h"

#include "platform/d3dx9/d3dx9effect.h"
#include "platform/d3dx9/effect/effect.h"
#include "platform/d3dx9/effect/limits.h"
#include "platform/win32/diagnostics.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

    // The effect, or null with the reason in `message`.
    ID3DXEffect* Create(const std::string& path, std::string* message) {
        ID3DXEffect* effect = nullptr;
        ID3DXBuffer* errors = nullptr;
        HRESULT hr = D3DXCreateEffectFromFileA(device_, path.c_str(), nullptr, nullptr, 0, nullptr, &effect, &errors);
        *message = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
        if (errors) errors->Release();
        if (FAILED(hr) || !effect) {
            if (message->empty()) *message = "failed without a reason";
            return nullptr;
        }
        return effect;
    }

    // The colour an effect's technique draws over the whole target (its
    // vertex shader passes clip positions through); false if it did not draw.
    bool Draw(ID3DXEffect* effect, Rgba* colour) {
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device_->BeginScene();
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        const bool drawn = DrawEffect(effect, [&] { DrawSquare(device_); });
        device_->EndScene();
        *colour = offscreen_.ReadBackBuffer().At(kWidth / 2, kHeight / 2);
        return drawn;
    }

    // The colour a file draws, or the reason it failed to load.
    std::string DrawnColour(const std::string& path, Rgba* colour) {
        std::string message;
        ID3DXEffect* effect = Create(path, &message);
        if (!effect) return message;
        const bool drawn = Draw(effect, colour);
        effect->Release();
        return drawn ? std::string() : "the effect did not draw";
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

std::string Number(float value) { return std::to_string(value); }

// A pass over 64 x 64 vertex and pixel shader arrays loads without linking
// the 4,096 combinations, and draws with the one its parameters choose.
TEST_F(EffectInclude, ShaderArrayCombinationsAreLinkedWhenDrawn) {
    testing_support::TempFolder folder;
    std::string text = "int vi = 0;\nint pi = 0;\n";
    std::string vertexArray, pixelArray;
    for (int i = 0; i < 64; ++i) {
        const std::string n = std::to_string(i);
        // Vertex shader i writes blue i / 63; pixel shader i writes red i / 63.
        text += "void V" + n + "(float4 p : POSITION, out float4 o : POSITION, out float4 c : COLOR0) { o = p; c = float4(0, 0, " +
                Number(float(i) / 63.0f) + ", 1); }\n";
        text += "float4 P" + n + "(float4 c : COLOR0) : COLOR { return float4(" + Number(float(i) / 63.0f) + ", 0, c.b, 1); }\n";
        vertexArray += std::string(i ? ", " : "") + "compile vs_2_0 V" + n + "()";
        pixelArray += std::string(i ? ", " : "") + "compile ps_2_0 P" + n + "()";
    }
    text += "VertexShader va[64] = { " + vertexArray + " };\nPixelShader pa[64] = { " + pixelArray + " };\n"
            "technique Main { pass P { VertexShader = (va[vi]); PixelShader = (pa[pi]); } }\n";
    folder.Write("arrays.fx", text);
    std::string message;
    ID3DXEffect* effect = Create(folder / "arrays.fx", &message);
    ASSERT_NE(effect, nullptr) << message;
    for (const auto& choice : {std::pair<int, int>{0, 0}, {63, 17}, {40, 63}, {63, 17}}) {
        SCOPED_TRACE(std::to_string(choice.first) + ", " + std::to_string(choice.second));
        effect->SetFloat("vi", float(choice.first));
        effect->SetFloat("pi", float(choice.second));
        Rgba got{};
        EXPECT_TRUE(Draw(effect, &got));
        EXPECT_NEAR(got.r, choice.second * 255.0f / 63.0f, 3.0f);
        EXPECT_NEAR(got.b, choice.first * 255.0f / 63.0f, 3.0f);
    }
    effect->Release();
}

// Parameter values are held for the effect's life: their bytes are bounded
// before any is reserved, and the file fails naming the parameter past it.
TEST_F(EffectInclude, ParameterValuesAreBoundedBeforeTheyAreReserved) {
    testing_support::TempFolder folder;
    const std::string shaders = "float4 VS(float4 p : POSITION) : POSITION { return p; }\n"
                                "float4 PS() : COLOR { return float4(0.25, 0.5, 0.75, 1); }\n"
                                "technique Main { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }\n";
    // Each matrix array holds 64 KB of values.
    const std::size_t fit = d3dx::limits::kParameterBytes / (64 * 1024);
    auto arrays = [](std::size_t n) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i) text += "float4x4 m" + std::to_string(i) + "[1024];\n";
        return text;
    };
    folder.Write("fits.fx", arrays(fit) + shaders);
    folder.Write("past.fx", arrays(fit + 1) + shaders);
    Rgba got{};
    EXPECT_EQ(DrawnColour(folder / "fits.fx", &got), "");
    EXPECT_NEAR(got.g, 128, 3);
    std::string message;
    EXPECT_EQ(Create(folder / "past.fx", &message), nullptr);
    EXPECT_NE(message.find("past.fx(" + std::to_string(fit + 1) + "): the parameters' values come to more than " +
                           std::to_string(d3dx::limits::kParameterBytes >> 20) + " MB"),
              std::string::npos)
        << message;
}

// A file with a colour, a matrix array and a texture: what an object's
// instance holds of its own is small beside what the file makes.
const char kTintFile[] =
    "float4 Tint = float4(0.25, 0.5, 0.75, 1);\n"
    "float4x4 Bones[32];\n"
    "texture Skin;\n"
    "float4 VS(float4 p : POSITION) : POSITION { return p + mul(float4(0, 0, 0, 0), Bones[3]); }\n"
    "float4 PS() : COLOR { return Tint; }\n"
    "technique Main { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }\n";

// Many objects naming one file: one shape for all of them, each instance
// costing its own values only, and none of them sees another's values.
TEST_F(EffectInclude, InstancesOfOneFileShareItsShapeAndKeepTheirOwnValues) {
    testing_support::TempFolder folder;
    folder.Write("tint.fx", kTintFile);
    folder.Write("other.fx", kTintFile);
    const std::size_t shapesBefore = d3dx::LiveEffectShapes();
    constexpr int kInstances = 300;
    std::vector<ID3DXEffect*> effects;
    std::string message;
    for (int i = 0; i < kInstances; ++i) {
        effects.push_back(Create(folder / "tint.fx", &message));
        ASSERT_NE(effects.back(), nullptr) << message;
    }
    EXPECT_EQ(d3dx::LiveEffectShapes(), shapesBefore + 1);
    // A copy of the file under another name is another file.
    ID3DXEffect* other = Create(folder / "other.fx", &message);
    ASSERT_NE(other, nullptr) << message;
    EXPECT_EQ(d3dx::LiveEffectShapes(), shapesBefore + 2);

    // Untouched, an instance reads the file's defaults without a copy; once
    // set, it holds the values (32 matrices: 2 KB) and little more.
    const std::size_t untouched = d3dx::EffectInstanceBytes(effects[0]);
    EXPECT_GT(untouched, 0u);
    EXPECT_LT(untouched, 1024u);
    for (int i = 0; i < kInstances; ++i) {
        const D3DXVECTOR4 tint(float(i % 5) / 4.0f, float(i % 3) / 2.0f, 0.0f, 1.0f);
        ASSERT_EQ(effects[std::size_t(i)]->SetVector("Tint", &tint), D3D_OK);
    }
    constexpr std::size_t kValues = 16 + 32 * 64;  // Tint and Bones
    EXPECT_LT(d3dx::EffectInstanceBytes(effects[1]), untouched + kValues + 64);

    for (int i : {0, 1, 2, 7, 299, 1}) {
        SCOPED_TRACE(i);
        Rgba got{};
        ASSERT_TRUE(Draw(effects[std::size_t(i)], &got));
        EXPECT_NEAR(got.r, float(i % 5) / 4.0f * 255.0f, 3.0f);
        EXPECT_NEAR(got.g, float(i % 3) / 2.0f * 255.0f, 3.0f);
        EXPECT_NEAR(got.b, 0.0f, 3.0f);
    }
    // The other file's instance kept the defaults.
    Rgba got{};
    ASSERT_TRUE(Draw(other, &got));
    EXPECT_NEAR(got.r, 64, 3);
    EXPECT_NEAR(got.g, 128, 3);
    EXPECT_NEAR(got.b, 191, 3);

    // The shape goes with the last instance of its file.
    for (ID3DXEffect* effect : effects) effect->Release();
    EXPECT_EQ(d3dx::LiveEffectShapes(), shapesBefore + 1);
    other->Release();
    EXPECT_EQ(d3dx::LiveEffectShapes(), shapesBefore);
    // A new instance after that starts from the file's defaults again.
    ID3DXEffect* again = Create(folder / "tint.fx", &message);
    ASSERT_NE(again, nullptr) << message;
    ASSERT_TRUE(Draw(again, &got));
    EXPECT_NEAR(got.r, 64, 3);
    again->Release();
}

}  // namespace
}  // namespace render_test
