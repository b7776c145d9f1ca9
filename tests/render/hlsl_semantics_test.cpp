// What the HLSL of an effect computes, drawn: one small effect per rule of
// the language, a screen-filling quad, the colour at its centre against the
// value Direct3D 9's compiler gives. `In` holds run-time values (parameter
// defaults), so that folded constants and computed values are both seen.
#include "effect_helpers.h"
#include "offscreen_device.h"
#include "picture.h"

#include "platform/d3dx9/d3dx9effect.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace render_test {
namespace {

// Size of the offscreen back buffer; DrawScreenQuad is given the same numbers, so the quad covers
// it exactly.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// One effect to compile and draw: its HLSL, the colour expected at the centre pixel and the name
// of its pixel shader entry.
struct SemanticsRow {
    const char* name;
    std::string source;  // declarations and a pixel shader PS (or what the technique names)
    // Compared in r, g and b only, each within 2; the alpha a shader writes is never checked.
    Rgba expected;
    // Every row but the first keeps this default, so its source must define PS.
    const char* entry = "PS";
};

const char* const kPrelude = "float4 In = {-5.5, 2, 5.5, -2};\n";

// Expected colours are the shader's result times 255, rounded. For example, In.x % In.y = -5.5 % 2
// = -1.5, truncated toward zero rather than floored to 0.5, so -(-1.5) / 2 = 0.75 gives 191. In
// the Pick row, i = 2 + 5 = 7, so t[7 % 3] = 0.5 gives 128, Pick(int) gives 64 and t[7 % 2 + 1] =
// 0.75 gives 191.
const SemanticsRow kRows[] = {
    {"a shader function named main",
     "float4 main(float2 t : TEXCOORD0) : COLOR { return float4(0.25, 0.5, 0.75, 1); }\n", {64, 128, 191, 255}, "main"},
    {"% and fmod of computed values truncate toward zero",
     "float4 PS() : COLOR { return float4(-(In.x % In.y) / 2, fmod(In.z, In.w) / 2, (In.x % In.y) == -1.5, 1); }\n",
     {191, 191, 255, 255}},
    {"% and fmod of constants truncate toward zero",
     "static const float K = -5.5 % 2;\n"
     "float4 PS() : COLOR { return float4(-(-5.5 % 2) / 2, -fmod(-5.5, 2) / 2, -K / 2, 1); }\n",
     {191, 191, 191, 255}},
    {"% of vectors, compound and chained",
     "float4 PS() : COLOR { float4 v = In.xxzz % float4(2, 3, 4, 5); float w = In.z; w %= 2; w %= 1;\n"
     " return float4(v.x / -2, v.y / -4, v.z / 2 + v.w - 0.5, w); }\n",
     {191, 159, 191, 255}},
    {"% of integers, in a switch too",
     "float4 PS() : COLOR { int i = (int)In.x; float4 c = 0; switch (i % 3) { case -2: c.g = 1; break; default: c.g = 0.25; }\n"
     " c.r = -(i % 3) / 4.0; return c; }\n",
     {128, 255, 0, 255}},
    {"% evaluates each operand once",
     "float Next() { static float c = 0; c += 1; return c; }\n"
     "float4 PS() : COLOR { float a = Next() % 8; float b = Next(); int n = 0; float d = (n += 3) % 2;\n"
     " return float4(a / 4, b / 4, (d + n) / 4, 1); }\n",
     {64, 128, 255, 255}},
    {"% of integers stays an integer: an index, an argument of an int overload",
     "float Pick(int i) { return 0.25; }\nfloat Pick(float f) { return 0.75; }\n"
     "float4 PS() : COLOR { float t[3] = {0.25, 0.5, 0.75}; int i = (int)In.y + 5;\n"
     " return float4(t[i % 3], Pick(i % 3), t[(i % 2) + 1], 1); }\n",
     {128, 64, 191, 255}},
    {"% and fmod of mixed shapes and types",
     "float4 PS() : COLOR { float3 v = In.zzz % 2; float a = 7 % In.y; int2 j = int2(7, -7) % 4; float f = fmod(7, 2);\n"
     " return float4(v.y / 4 + a / 4, (j.x + j.y) / 4.0 + 0.5, f / 2 + fmod(In.zz, In.y).x / 4, 1); }\n",
     {159, 128, 223, 255}},
    {"mul of a float1 and a matrix uses its first row",
     "float4 PS() : COLOR { float1 a = In.y; float4x4 M = {0.1, 0.2, 0.3, 0.4, 0.15, 0.25, 0.35, 0.45,"
     " 0.2, 0.3, 0.4, 0.5, 0.25, 0.35, 0.45, 0.55}; return mul(a, M); }\n",
     {51, 102, 153, 255}},
    {"mul of a matrix and a float1 uses its first column",
     "float4 PS() : COLOR { float1 a = In.y; float4x4 M = {0.1, 0.2, 0.3, 0.4, 0.15, 0.25, 0.35, 0.45,"
     " 0.2, 0.3, 0.4, 0.5, 0.25, 0.35, 0.45, 0.55}; return mul(M, a); }\n",
     {51, 77, 102, 255}},
    {"matrix swizzles indexed and swizzled again",
     "float4 PS() : COLOR { float4x4 M = {0.1, 0.2, 0.3, 0.4, 0.15, 0.25, 0.35, 0.45,"
     " 0.2, 0.3, 0.4, 0.5, 0.25, 0.35, 0.45, 0.55}; int i = (int)In.y;\n"
     " return float4(M._m00_m11_m22_m33[i], M._11_22_33_44.wz, (M._m01_m10 * 2).y); }\n",
     {102, 140, 102, 255}},
    {"casts between matrices and vectors of as many components, and structs from a scalar or a vector",
     "struct P { float a; float3 b; };\n"
     "float4 PS() : COLOR { float2x2 m = (float2x2)In; P p = (P)0; P q = (P)In.y; P v = (P)In;\n"
     " return float4(m[1][0] / 11 + p.a, -m[1][1] / 4 + p.b.z, ((float4)m).y / 4 + q.b.y / 8 - 0.25 + v.b.z / 4 + 0.5, 1); }\n",
     {128, 128, 128, 255}},
    {"a cbuffer's members are parameters with their defaults",
     "cbuffer Frame : register(b0) { float4 Tint = {0.25, 0.5, 0.75, 1}; float Scale : packoffset(c1.x) = 1; };\n"
     "float4 PS() : COLOR { return Tint * Scale; }\n",
     {64, 128, 191, 255}},
    {"loop and branch attributes, any and all of a scalar, precise",
     "float4 PS() : COLOR { float4 r = 0; [unroll] for (int i = 0; i < 3; i++) r.x += 0.25;\n"
     " [loop] for (int j = 0; j < 2; j++) r.y += 0.25; [branch] if (In.x < 0) r.z = 0.5;\n"
     " [flatten] if (any(In.y) && all(In.z) && !any(0.0)) r.y += 0.25; [fastopt] for (int k = 0; k < 1; k++) r.z += 0.25;\n"
     " [unroll(2)] for (int l = 0; l < 2; l++) r.z += 0.125; precise float p = In.y * 0.125; return r + float4(0, 0, p - 0.25, 0); }\n",
     {191, 191, 255, 255}},
    {"default parameter values, static locals, flat struct initialisers",
     "struct P { float a; float3 b; };\n"
     "float Scaled(float a, float b = 0.25) { return a * b; }\n"
     "float Count() { static float n = 0.125; n += 0.125; return n; }\n"
     "float4 PS() : COLOR { P p = {0.5, 0.25, 0.75, 1}; Count(); return float4(Scaled(In.y), Count(), p.b.y, 1); }\n",
     {128, 96, 191, 255}},
};

// Each test gets its own offscreen device of kWidth by kHeight and a temporary folder that
// receives the generated row.fx.
class HlslSemantics : public ::testing::Test {
protected:
    // The device is opened through the macro before each test body; the tests below take
    // offscreen_.Device() directly.
    void SetUp() override { OPEN_OFFSCREEN_DEVICE_OR_SKIP(offscreen_, kWidth, kHeight); }
    OffscreenDevice offscreen_;
    testing_support::TempFolder folder_;
};

// All rows run in order in this one test, each overwriting the same row.fx. SCOPED_TRACE names the
// row in any failure, and the loop goes on to the next row.
TEST_F(HlslSemantics, EachRuleDrawsTheValueDirect3DComputes) {
    IDirect3DDevice9* device = offscreen_.Device();
    for (const SemanticsRow& row : kRows) {
        SCOPED_TRACE(row.name);
        // The technique is appended last so that every function the row declares is visible to it;
        // the pixel shader is compiled for ps_3_0 from row.entry.
        folder_.Write("row.fx", std::string(kPrelude) + row.source + "technique T { pass { PixelShader = compile ps_3_0 " +
                                    row.entry + "(); } }\n");
        ID3DXEffect* effect = nullptr;
        ID3DXBuffer* errors = nullptr;
        // No macros, include handler, flags or effect pool are passed; on failure errors may hold
        // the compiler's text.
        HRESULT hr = D3DXCreateEffectFromFileA(device, (folder_ / "row.fx").c_str(), nullptr, nullptr, 0, nullptr, &effect,
                                               &errors);
        // The compiler's messages become the failure text, or an empty string when no buffer came
        // back; the buffer is released at once because only the copy is used.
        std::string message = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
        if (errors) errors->Release();
        EXPECT_EQ(hr, D3D_OK) << message;
        // A row that fails to compile is counted as a failure and is not drawn.
        if (hr != D3D_OK) continue;
        // Cleared to opaque black first, so a pixel the shader never writes reads 0 rather than
        // the previous row's colour.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->BeginScene();
        // DrawEffect runs each pass of technique T with the quad, which covers every pixel of the
        // back buffer.
        EXPECT_TRUE(DrawEffect(effect, [&] { DrawScreenQuad(device, kWidth, kHeight); }));
        device->EndScene();
        // Released before the read-back, which needs only the drawn back buffer.
        effect->Release();
        // Centre pixel (32, 24). No row's shader depends on the pixel position, so the centre
        // stands for the whole quad.
        const Rgba got = offscreen_.ReadBackBuffer().At(kWidth / 2, kHeight / 2);
        // The tolerance of 2 absorbs rounding from float to an 8-bit channel; for example, 0.75 *
        // 255 = 191.25 may read as 191 or 192.
        EXPECT_NEAR(got.r, row.expected.r, 2);
        EXPECT_NEAR(got.g, row.expected.g, 2);
        EXPECT_NEAR(got.b, row.expected.b, 2);
    }
}

// A texture object read through a SamplerState: the texture set on the
// effect reaches the sampler, with the sampler's own states.
TEST_F(HlslSemantics, TextureObjectsAreReadThroughTheirSampler) {
    // Two sampler forms are tried in turn, each on a fresh row.fx; this effect declares no In, so
    // kPrelude is not used.
    IDirect3DDevice9* device = offscreen_.Device();
    // The sampler as a sampler_state, and as the later compilers' block without '='.
    for (const char* sampler : {"SamplerState Point = sampler_state { MinFilter = POINT; MagFilter = POINT; };\n",
                                "SamplerState Point { MinFilter = POINT; MagFilter = POINT; };\n"}) {
        SCOPED_TRACE(sampler);
        // Sample reads the texel under each pixel through t, while SampleLevel always reads level
        // 0 at (0.25, 0.25); each contributes half the colour.
        folder_.Write("row.fx", std::string("Texture2D Picture;\n") + sampler +
                                "float4 PS(float2 t : TEXCOORD0) : COLOR { return Picture.Sample(Point, t) * 0.5 +\n"
                                " Picture.SampleLevel(Point, float2(0.25, 0.25), 0) * 0.5; }\n"
                                "technique T { pass { PixelShader = compile ps_3_0 PS(); } }\n");
        ID3DXEffect* effect = nullptr;
        ID3DXBuffer* errors = nullptr;
        const HRESULT hr =
            D3DXCreateEffectFromFileA(device, (folder_ / "row.fx").c_str(), nullptr, nullptr, 0, nullptr, &effect, &errors);
        const std::string message = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
        if (errors) errors->Release();
        // ASSERT ends the test when the effect is refused, so the texture and draw are never
        // reached with a null effect.
        ASSERT_EQ(hr, D3D_OK) << message;
        // A 64 by 64 checker: red where (x < 32) == (y < 32), which is the top-left and
        // bottom-right quadrants, and blue in the other two.
        IDirect3DTexture9* texture = MakeCheckerTexture(device, 0xFFFF0000, 0xFF0000FF);
        // Bound through the parameter name Picture; the sampler's POINT filters then apply to it.
        effect->SetTexture("Picture", texture);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->BeginScene();
        EXPECT_TRUE(DrawEffect(effect, [&] { DrawScreenQuad(device, kWidth, kHeight); }));
        device->EndScene();
        // Effect and texture are released before the read, which only needs the back buffer.
        effect->Release();
        texture->Release();
        const Picture p = offscreen_.ReadBackBuffer();
        // Half the texel under the pixel plus half the top left texel (red).
        const Rgba topLeft = p.At(kWidth / 4, kHeight / 4), topRight = p.At(3 * kWidth / 4, kHeight / 4);
        // At (16, 12) the pixel's own texel is red and (0.25, 0.25) is red too, giving 0.5 * 255 +
        // 0.5 * 255 = 255 red and 0 blue. At (48, 12) the pixel's texel is blue, so each channel
        // gets half, about 128.
        EXPECT_NEAR(topLeft.r, 255, 2);
        EXPECT_NEAR(topLeft.b, 0, 2);
        EXPECT_NEAR(topRight.r, 128, 2);
        EXPECT_NEAR(topRight.b, 128, 2);
    }
}

// Shapes that crashed the translator: the process lives on, and the effect
// is either made or refused with the file and line.
TEST_F(HlslSemantics, ShapesThatCrashedTheTranslatorAreRunOrRefused) {
    IDirect3DDevice9* device = offscreen_.Device();
    // One source and the compiler's expected answer; each is written into row.fx after kPrelude,
    // with technique T compiling PS.
    struct Row {
        const char* source;
        const char* error;  // "" when the effect is made
    } rows[] = {
        {"int K;\nfloat4 PS() : COLOR { switch ((int)In.y) {\n case K: return 1; }\n return 0; }\n",
         "row.fx(4): case label 'K' is not a constant"},
        {"float4 PS() : COLOR { int k = 2; switch ((int)In.y) { case k: return 1; } return 0; }\n",
         "row.fx(2): case label 'k' is not a constant"},
        {"float4x4 M; float4 PS() : COLOR { float1 a = In.y; return mul(a, M) + mul(M, a); }\n", ""},
        {"float2x3 M; float4 PS() : COLOR { return float4(mul((float1)In.y, M), 1); }\n", ""},
        {"float4x4 M; float4 PS() : COLOR { return M._m00_m11_m22_m33.yx.x + M._11_22[(int)In.y]; }\n", ""},
    };
    // Every row is compiled in the same process, so a crash in any compile ends the whole test run
    // here.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.source);
        folder_.Write("row.fx", std::string(kPrelude) + row.source + "technique T { pass { PixelShader = compile ps_3_0 PS(); } }\n");
        ID3DXEffect* effect = nullptr;
        ID3DXBuffer* errors = nullptr;
        HRESULT hr = D3DXCreateEffectFromFileA(device, (folder_ / "row.fx").c_str(), nullptr, nullptr, 0, nullptr, &effect,
                                               &errors);
        std::string message = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
        if (errors) errors->Release();
        if (*row.error) {
            EXPECT_TRUE(FAILED(hr));
            EXPECT_NE(message.find(row.error), std::string::npos) << message;
        } else {
            EXPECT_EQ(hr, D3D_OK) << message;
        }
        // effect stays null when creation fails, so only an effect that was made is released.
        if (effect) effect->Release();
    }
}

}  // namespace
}  // namespace render_test
