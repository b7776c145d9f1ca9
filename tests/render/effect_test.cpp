// Effects drawn through the real device: the third-party files of the era
// and the project's own test effects, parameters set by name.
#include "draw_helpers.h"
#include "effect_helpers.h"
#include "offscreen_device.h"
#include "picture.h"

#include "platform/d3dx9/d3dx9effect.h"
#include "platform/d3dx9/d3dx9mesh.h"
#include "platform/win32/diagnostics.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace render_test {
namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;

void ExpectColour(const Picture& p, int x, int y, Rgba want, int tolerance = 6) {
    SCOPED_TRACE("pixel " + std::to_string(x) + ", " + std::to_string(y));
    Rgba got = p.At(x, y);
    EXPECT_NEAR(got.r, want.r, tolerance);
    EXPECT_NEAR(got.g, want.g, tolerance);
    EXPECT_NEAR(got.b, want.b, tolerance);
}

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

// One technique of each third-party effect, its parameters set by name,
// checked at a few pixels and against a reference picture.
// Textures made for one case, released with it.
struct Textures {
    std::vector<IDirect3DBaseTexture9*> made;
    ~Textures() {
        for (auto* t : made)
            if (t) t->Release();
    }
    IDirect3DBaseTexture9* Keep(IDirect3DBaseTexture9* t) {
        made.push_back(t);
        return t;
    }
};

struct ThirdPartyCase {
    const char* file;
    const char* technique;
    // Sets the parameters; returns what the frame draws.
    std::function<std::function<void()>(IDirect3DDevice9*, ID3DXEffect*, Textures&)> setUp;
    struct Probe {
        int x, y;
        Rgba colour;
    };
    std::vector<Probe> probes;
};

D3DXVECTOR4 Vec(float x, float y, float z, float w = 1.0f) { return D3DXVECTOR4(x, y, z, w); }

const ThirdPartyCase kThirdParty[] = {
    {"SimpleSample.fx", "RenderScene",
     [](IDirect3DDevice9* device, ID3DXEffect* e, Textures& textures) {
         Camera c = MakeCamera(0, 0, -4, float(kWidth) / kHeight);
         e->SetMatrix("g_mWorldViewProjection", &c.worldViewProjection);
         e->SetMatrix("g_mWorld", &c.world);
         D3DXVECTOR4 light = Vec(0, 0, -1, 0), white = Vec(1, 1, 1), black = Vec(0, 0, 0, 0);
         e->SetVector("g_LightDir", &light);
         e->SetVector("g_LightDiffuse", &white);
         e->SetVector("g_MaterialDiffuseColor", &white);
         e->SetVector("g_MaterialAmbientColor", &black);
         e->SetTexture("g_MeshTexture", textures.Keep(MakeCheckerTexture(device, 0xFFFF0000, 0xFF0000FF)));
         return std::function<void()>([device] { DrawSquare(device); });
     },
     {{70, 50, {255, 0, 0, 255}}, {90, 50, {0, 0, 255, 255}}, {90, 70, {255, 0, 0, 255}}, {10, 10, {0, 0, 0, 255}}}},
    {"BasicHLSL.fx", "RenderSceneWithTexture1Light",
     [](IDirect3DDevice9* device, ID3DXEffect* e, Textures& textures) {
         Camera c = MakeCamera(0, 0, -4, float(kWidth) / kHeight);
         e->SetMatrix("g_mWorldViewProjection", &c.worldViewProjection);
         e->SetMatrix("g_mWorld", &c.world);
         // Three lights as the sample sets them: arrays by value, tightly packed.
         const float directions[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
         const float diffuse[12] = {0.5f, 0.5f, 0.5f, 1, 1, 0, 0, 1, 1, 0, 0, 1};
         e->SetValue("g_LightDir", directions, sizeof directions);
         e->SetValue("g_LightDiffuse", diffuse, sizeof diffuse);
         D3DXVECTOR4 ambient = Vec(0.25f, 0.25f, 0.25f), white = Vec(1, 1, 1);
         e->SetVector("g_LightAmbient", &ambient);
         e->SetVector("g_MaterialDiffuseColor", &white);
         e->SetVector("g_MaterialAmbientColor", &white);
         e->SetFloat("g_fTime", 0.0f);
         e->SetTexture("g_MeshTexture", textures.Keep(MakeCheckerTexture(device, 0xFFFFFFFF, 0xFF00FF00)));
         return std::function<void()>([device] { DrawSquare(device); });
     },
     // One light of half white plus a quarter ambient: 0.75 of the texture.
     {{70, 50, {191, 191, 191, 255}}, {90, 50, {0, 191, 0, 255}}}},
    {"reflect.fx", "RenderScene",
     [](IDirect3DDevice9* device, ID3DXEffect* e, Textures& textures) {
         Camera c = MakeCamera(0, 0, -4, float(kWidth) / kHeight);
         e->SetMatrix("g_mWorld", &c.world);
         e->SetMatrix("g_mView", &c.view);
         e->SetMatrix("g_mProj", &c.projection);
         D3DXVECTOR4 white = Vec(1, 1, 1), light = Vec(0, 0, -1, 0), black = Vec(0, 0, 0, 1);
         e->SetVector("g_vLightColor", &white);
         e->SetVector("g_vLight", &light);
         e->SetVector("Diffuse", &black);
         e->SetVector("Specular", &black);
         e->SetFloat("Reflectivity", 1.0f);
         e->SetFloat("Power", 1.0f);
         e->SetTexture("g_txScene", textures.Keep(MakeCheckerTexture(device, 0xFFFFFFFF, 0xFFFFFFFF)));
         e->SetTexture("g_txEnvMap", textures.Keep(MakeColourCube(device)));
         return std::function<void()>([device] { DrawSquare(device); });
     },
     // The square faces the camera: the centre reflects straight back, into the -z face (yellow).
     {{80, 60, {255, 255, 0, 255}}}},
    {"skybox.fx", "Skybox",
     [](IDirect3DDevice9* device, ID3DXEffect* e, Textures& textures) {
         Camera c = MakeCamera(0, 0, -4, float(kWidth) / kHeight);
         D3DXMATRIX viewProjection, inverse;
         D3DXMATRIX view = c.view;
         view._41 = view._42 = view._43 = 0.0f;  // the sky turns with the camera, never moves
         D3DXMatrixMultiply(&viewProjection, &view, &c.projection);
         D3DXMatrixInverse(&inverse, nullptr, &viewProjection);
         e->SetMatrix("g_mInvWorldViewProjection", &inverse);
         e->SetTexture("g_EnvironmentTexture", textures.Keep(MakeColourCube(device)));
         return std::function<void()>([device] {
             const struct { float x, y, z; } quad[4] = {{-1, -1, 1}, {-1, 1, 1}, {1, -1, 1}, {1, 1, 1}};
             device->SetFVF(D3DFVF_XYZ);
             device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
         });
     },
     // Looking along +z: the +z face (blue) fills the view.
     {{80, 60, {0, 0, 255, 255}}, {5, 5, {0, 0, 255, 255}}}},
    {"AlphaTest.fx", "tec0",
     [](IDirect3DDevice9* device, ID3DXEffect* e, Textures& textures) {
         Camera c = MakeCamera(0, 0, -4, float(kWidth) / kHeight);
         D3DXMATRIX viewProjection;
         D3DXMatrixMultiply(&viewProjection, &c.view, &c.projection);
         e->SetMatrix("matWorld", &c.world);
         e->SetMatrix("matViewProj", &viewProjection);
         // Alpha 255 passes GREATER 156; alpha 100 is cut away. The lit colour:
         // |N.L| 0.577 x diffuse 0.5 + ambient 0.5 = 0.79.
         e->SetTexture("Texture0", textures.Keep(MakeCheckerTexture(device, 0xFFFFFFFF, 0x64FFFFFF)));
         return std::function<void()>([device] { DrawSquare(device); });
     },
     {{70, 50, {201, 201, 201, 255}}, {90, 50, {0, 0, 0, 255}}}},
    {"shadowmap.fx", "RenderScene",
     [](IDirect3DDevice9* device, ID3DXEffect* e, Textures& textures) {
         Camera c = MakeCamera(0, 0, -4, float(kWidth) / kHeight);
         D3DXMATRIX worldView;
         D3DXMatrixMultiply(&worldView, &c.world, &c.view);
         e->SetMatrix("g_mWorldView", &worldView);
         e->SetMatrix("g_mProj", &c.projection);
         // A light at the camera looking at the square, and a shadow map that is all far away.
         D3DXMATRIX toLight;
         D3DXMatrixMultiply(&toLight, &c.projection, &c.world);
         e->SetMatrix("g_mViewToLightProj", &c.projection);
         D3DXVECTOR4 material = Vec(1, 1, 1), position = Vec(0, 0, 0), direction = Vec(0, 0, 1, 0);
         e->SetVector("g_vMaterial", &material);
         e->SetVector("g_vLightPos", &position);
         e->SetVector("g_vLightDir", &direction);
         e->SetFloat("g_fCosTheta", 0.5f);
         e->SetTexture("g_txScene", textures.Keep(MakeCheckerTexture(device, 0xFFFF0000, 0xFF0000FF)));
         e->SetTexture("g_txShadow", textures.Keep(MakeCheckerTexture(device, 0xFFFFFFFF, 0xFFFFFFFF)));
         return std::function<void()>([device] { DrawSquare(device); });
     },
     {}},
    {"PP_ColorMonochrome.fx", "PostProcess",
     [](IDirect3DDevice9* device, ID3DXEffect* e, Textures& textures) {
         e->SetTexture("g_txSrcColor", textures.Keep(MakeCheckerTexture(device, 0xFFFF0000, 0xFF00FF00)));
         return std::function<void()>([device] { DrawScreenQuad(device, kWidth, kHeight); });
     },
     // Luminance of red 0.2125, of green 0.7154.
     {{40, 30, {54, 54, 54, 255}}, {120, 30, {182, 182, 182, 255}}}},
    {"PixelMotionBlur.fx", "WorldWithVelocityTwoPasses",
     [](IDirect3DDevice9* device, ID3DXEffect* e, Textures& textures) {
         Camera c = MakeCamera(0, 0, -4, float(kWidth) / kHeight);
         e->SetMatrix("mWorld", &c.world);
         e->SetMatrix("mWorldViewProjection", &c.worldViewProjection);
         e->SetMatrix("mWorldViewProjectionLast", &c.worldViewProjection);
         D3DXVECTOR4 white = Vec(1, 1, 1), black = Vec(0, 0, 0);
         e->SetVector("MaterialDiffuseColor", &white);
         e->SetVector("MaterialAmbientColor", &black);
         e->SetTexture("MeshTexture", textures.Keep(MakeCheckerTexture(device, 0xFFFFFFFF, 0xFF0000FF)));
         return std::function<void()>([device] { DrawSquare(device); });
     },
     {}},
};

TEST_F(EffectRender, ThirdPartyEffectsDrawOneTechniqueEach) {
    for (const ThirdPartyCase& c : kThirdParty) {
        SCOPED_TRACE(c.file);
        ID3DXEffect* e = Load(TestData(std::string("fx/") + c.file));
        if (!e) continue;
        ASSERT_EQ(e->SetTechnique(c.technique), D3D_OK);
        Textures textures;
        std::function<void()> draw = c.setUp(device_, e, textures);
        Picture p = Frame(0xFF000000, [&] { EXPECT_TRUE(DrawEffect(e, draw)); });
        for (const auto& probe : c.probes) {
            SCOPED_TRACE("pixel " + std::to_string(probe.x) + ", " + std::to_string(probe.y));
            Rgba got = p.At(probe.x, probe.y);
            EXPECT_NEAR(got.r, probe.colour.r, 6);
            EXPECT_NEAR(got.g, probe.colour.g, 6);
            EXPECT_NEAR(got.b, probe.colour.b, 6);
        }
        std::string name = std::string("effect_") + c.file;
        name = name.substr(0, name.size() - 3);
        ReferenceCheck check = CheckAgainstReference(p, name, 3, 8);
        EXPECT_TRUE(check.ok) << check.message;
        effect_->Release();
        effect_ = nullptr;
    }
}



// A pass that writes COLOR0 and COLOR1 fills render targets 0 and 1 at once.
TEST_F(EffectRender, OnePassWritesTwoRenderTargets) {
    ID3DXEffect* e = Load(TestData("fx/PixelMotionBlur.fx"));
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->SetTechnique("WorldWithVelocityMRT"), D3D_OK);
    Textures textures;
    Camera c = MakeCamera(0, 0, -4, float(kWidth) / kHeight);
    e->SetMatrix("mWorld", &c.world);
    e->SetMatrix("mWorldViewProjection", &c.worldViewProjection);
    e->SetMatrix("mWorldViewProjectionLast", &c.worldViewProjection);
    // The file's light points away from the square: ambient alone lights it, fully.
    D3DXVECTOR4 white(1, 1, 1, 1);
    e->SetVector("MaterialDiffuseColor", &white);
    e->SetVector("MaterialAmbientColor", &white);
    e->SetTexture("MeshTexture", textures.Keep(MakeCheckerTexture(device_, 0xFFFF0000, 0xFF00FF00)));
    IDirect3DTexture9* targets[2] = {};
    IDirect3DSurface9* surfaces[2] = {};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(device_->CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                         &targets[i], nullptr), D3D_OK);
        textures.Keep(targets[i]);
        targets[i]->GetSurfaceLevel(0, &surfaces[i]);
    }
    IDirect3DSurface9* back = nullptr;
    device_->GetRenderTarget(0, &back);
    device_->SetRenderTarget(0, surfaces[0]);
    device_->SetRenderTarget(1, surfaces[1]);
    IDirect3DSurface9* second = nullptr;
    EXPECT_EQ(device_->GetRenderTarget(1, &second), D3D_OK);
    EXPECT_EQ(second, surfaces[1]);
    if (second) second->Release();
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device_->BeginScene();
    EXPECT_TRUE(DrawEffect(e, [&] { DrawSquare(device_); }));
    device_->EndScene();
    device_->SetRenderTarget(1, nullptr);
    device_->SetRenderTarget(0, back);
    back->Release();
    for (IDirect3DSurface9* s : surfaces) s->Release();

    // Each target shown through the post-process effect (inverted).
    ID3DXEffect* show = nullptr;
    ASSERT_EQ(D3DXCreateEffectFromFileA(device_, TestData("effects/post_process.fx").c_str(), nullptr, nullptr, 0,
                                        nullptr, &show, nullptr), D3D_OK);
    auto shown = [&](IDirect3DTexture9* t) {
        show->SetTexture("Source", t);
        return Frame(0xFF000000, [&] { EXPECT_TRUE(DrawEffect(show, [&] { DrawScreenQuad(device_, kWidth, kHeight); })); });
    };
    Picture colour = shown(targets[0]), velocity = shown(targets[1]);
    show->Release();
    ExpectColour(colour, 70, 50, {0, 255, 255, 255});  // red texel, inverted
    // The velocity of a still object is 0; blue and alpha are 1: inverted (1, 1, 0).
    ExpectColour(velocity, 80, 60, {255, 255, 0, 255});
    ExpectColour(velocity, 5, 5, {255, 255, 255, 255});  // cleared to black with the first target
}


// A file that cannot be made into an effect fails cleanly: no object, the
// reason in the error buffer and through the diagnostics, naming file and line.
TEST_F(EffectRender, FailuresNameTheFileAndLineInTheBufferAndTheDiagnostics) {
    testing_support::TempFolder folder;
    folder.Write("broken.fx", "float4 PS() : COLOR {\n  return 1;\n}\ntechnique T { pass { PixelShader = compile ps_2_0 PS();\n"
                              "  ZEnable = Sideways; } }\n");
    folder.Write("asm.fx", "technique T { pass {\n PixelShader = asm { ps_1_1 mov r0, v0 }; } }\n");
    std::vector<std::string> reported;
    win32::SetDiagnosticHandler([](const char* text, void* to) { static_cast<std::vector<std::string>*>(to)->push_back(text); },
                                &reported);
    struct Row {
        std::string path, expected;
    } rows[] = {
        {folder / "broken.fx", "broken.fx(5): bad value 'Sideways' for the state 'ZEnable'"},
        {folder / "asm.fx", "asm.fx(2): assembly shaders cannot be run"},
        {folder / "missing.fx", "missing.fx"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        ID3DXEffect* effect = reinterpret_cast<ID3DXEffect*>(1);
        ID3DXBuffer* errors = nullptr;
        EXPECT_TRUE(FAILED(D3DXCreateEffectFromFileA(device_, row.path.c_str(), nullptr, nullptr, 0, nullptr, &effect, &errors)));
        EXPECT_EQ(effect, nullptr);
        ASSERT_NE(errors, nullptr);
        std::string text = static_cast<const char*>(errors->GetBufferPointer());
        errors->Release();
        EXPECT_NE(text.find(row.expected), std::string::npos) << text;
        ASSERT_FALSE(reported.empty());
        EXPECT_NE(reported.back().find(row.expected), std::string::npos) << reported.back();
    }
    win32::SetDiagnosticHandler(nullptr, nullptr);
}


// An input the vertex stage does not write reads (0, 0, 0, 1), as in
// Direct3D, for the effect's own vertex shader and for the fixed-function one.
TEST_F(EffectRender, PixelInputsNoVertexStageWritesReadAsDefaults) {
    testing_support::TempFolder folder;
    folder.Write("inputs.fx",
                 "float4 VS(float4 p : POSITION, out float4 c : COLOR0) : POSITION { c = float4(1, 0, 0, 1); return p; }\n"
                 "float4 PS(float4 c : COLOR0, float4 t : TEXCOORD1) : COLOR { return float4(c.r, t.y, t.w, 1); }\n"
                 "technique Own { pass { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }\n"
                 "technique Fixed { pass { PixelShader = compile ps_2_0 PS(); } }\n");
    ID3DXEffect* e = Load(folder / "inputs.fx");
    ASSERT_NE(e, nullptr);
    auto draw = [&] {
        return Frame(0xFF000000, [&] {
            EXPECT_TRUE(DrawEffect(e, [&] {
                const struct { float x, y, z; } quad[4] = {{-1, -1, 0.5f}, {-1, 1, 0.5f}, {1, -1, 0.5f}, {1, 1, 0.5f}};
                device_->SetFVF(D3DFVF_XYZ);
                device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
            }));
        });
    };
    SetIdentityTransforms(device_);
    device_->SetRenderState(D3DRS_LIGHTING, FALSE);
    ExpectColour(draw(), 80, 60, {255, 0, 255, 255});
    ASSERT_EQ(e->SetTechnique("Fixed"), D3D_OK);
    ExpectColour(draw(), 80, 60, {255, 0, 255, 255});  // the fixed stage's white diffuse, red taken
}

// HLSL lets a sampler be passed to a function, kept in a local or a struct
// and chosen at run time; GLSL does not, so these shaders take the
// legalising translation. Each reads B (green), never A (red).
TEST_F(EffectRender, SamplersPassedKeptAndChosenInHlslSampleTheRightTexture) {
    testing_support::TempFolder folder;
    folder.Write("opaque.fx",
                 "texture TexA; texture TexB; bool UseA = false;\n"
                 "sampler A = sampler_state { Texture = <TexA>; };\n"
                 "sampler B = sampler_state { Texture = <TexB>; };\n"
                 "struct Pair { sampler2D first; float scale; };\n"
                 "float4 Tap(sampler2D s, float2 t) { return tex2D(s, t); }\n"
                 "float4 TapTwice(sampler2D s, float2 t) { return 0.5 * Tap(s, t) + 0.5 * Tap(s, t.yx); }\n"
                 "float4 PSParameter(float2 t : TEXCOORD0) : COLOR { return Tap(B, t); }\n"
                 "float4 PSNested(float2 t : TEXCOORD0) : COLOR { return TapTwice(B, t); }\n"
                 "float4 PSLocal(float2 t : TEXCOORD0) : COLOR { sampler2D s = A; s = B; return tex2D(s, t); }\n"
                 "float4 PSStruct(float2 t : TEXCOORD0) : COLOR { Pair p; p.first = B; p.scale = 1; return p.scale * tex2D(p.first, t); }\n"
                 "float4 PSPlain(float2 t : TEXCOORD0) : COLOR { return tex2D(B, t); }\n"
                 "technique Parameter { pass { PixelShader = compile ps_2_0 PSParameter(); } }\n"
                 "technique Nested { pass { PixelShader = compile ps_2_0 PSNested(); } }\n"
                 "technique Local { pass { PixelShader = compile ps_2_0 PSLocal(); } }\n"
                 "technique Struct { pass { PixelShader = compile ps_2_0 PSStruct(); } }\n"
                 "technique Plain { pass { PixelShader = compile ps_2_0 PSPlain(); } }\n");
    ID3DXEffect* e = Load(folder / "opaque.fx");
    ASSERT_NE(e, nullptr);
    Textures textures;
    e->SetTexture("TexA", textures.Keep(MakeCheckerTexture(device_, 0xFFFF0000, 0xFFFF0000)));
    e->SetTexture("TexB", textures.Keep(MakeCheckerTexture(device_, 0xFF00FF00, 0xFF00FF00)));
    for (const char* technique : {"Parameter", "Nested", "Local", "Struct", "Plain"}) {
        SCOPED_TRACE(technique);
        ASSERT_EQ(e->SetTechnique(technique), D3D_OK);
        Picture p = Frame(0xFF000000, [&] { EXPECT_TRUE(DrawEffect(e, [&] { DrawScreenQuad(device_, kWidth, kHeight); })); });
        ExpectColour(p, 80, 60, {0, 255, 0, 255});
    }
}

// ---- Within a pass: CommitChanges, passes with one shader, what End puts back ----

// A quad over clip-space x0..x1, the full height, u and v 0..1 (identity transforms).
void DrawClipColumn(IDirect3DDevice9* device, float x0, float x1) {
    const PositionTexVertex quad[4] = {{x0, -1, 0.5f, 0, 1}, {x0, 1, 0.5f, 0, 0}, {x1, -1, 0.5f, 1, 1}, {x1, 1, 0.5f, 1, 0}};
    device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
}

// A value set inside a pass reaches the draws only after CommitChanges, for
// each kind of parameter and the stage that reads it.
TEST_F(EffectRender, CommitChangesAppliesWhatWasSetInsideThePass) {
    testing_support::TempFolder folder;
    const char* const pixelOnly = "technique T { pass { PixelShader = compile ps_2_0 PS(); } }\n";
    struct Case {
        const char* name;
        std::string source;
        std::function<void(ID3DXEffect*, IDirect3DTexture9*, IDirect3DTexture9*, bool)> set;  // red, green, which
    };
    const Case cases[] = {
        {"a vector the pixel stage reads", std::string("float4 Colour;\nfloat4 PS() : COLOR { return Colour; }\n") + pixelOnly,
         [](ID3DXEffect* e, IDirect3DTexture9*, IDirect3DTexture9*, bool green) {
             D3DXVECTOR4 v = green ? D3DXVECTOR4(0, 1, 0, 1) : D3DXVECTOR4(1, 0, 0, 1);
             e->SetVector("Colour", &v);
         }},
        {"a matrix row the vertex stage reads",
         "float4x4 Tint;\n"
         "void VS(float4 p : POSITION, out float4 o : POSITION, out float4 c : COLOR0) { o = p; c = Tint[1]; }\n"
         "float4 PS(float4 c : COLOR0) : COLOR { return c; }\n"
         "technique T { pass { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }\n",
         [](ID3DXEffect* e, IDirect3DTexture9*, IDirect3DTexture9*, bool green) {
             D3DXMATRIX m;
             D3DXMatrixIdentity(&m);
             m._21 = green ? 0.0f : 1.0f;
             m._22 = green ? 1.0f : 0.0f;
             e->SetMatrix("Tint", &m);
         }},
        {"a texture", std::string("texture Tex;\nsampler S = sampler_state { Texture = <Tex>; };\n"
                                  "float4 PS(float2 t : TEXCOORD0) : COLOR { return tex2D(S, t); }\n") + pixelOnly,
         [](ID3DXEffect* e, IDirect3DTexture9* red, IDirect3DTexture9* green, bool toGreen) {
             e->SetTexture("Tex", toGreen ? green : red);
         }},
    };
    Textures textures;
    auto* red = static_cast<IDirect3DTexture9*>(textures.Keep(MakeCheckerTexture(device_, 0xFFFF0000, 0xFFFF0000)));
    auto* green = static_cast<IDirect3DTexture9*>(textures.Keep(MakeCheckerTexture(device_, 0xFF00FF00, 0xFF00FF00)));
    SetIdentityTransforms(device_);
    device_->SetRenderState(D3DRS_LIGHTING, FALSE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.Write("commit.fx", c.source);
        ID3DXEffect* e = Load(folder / "commit.fx");
        if (!e) continue;
        c.set(e, red, green, false);
        Picture p = Frame(0xFF000000, [&] {
            UINT passes = 0;
            ASSERT_EQ(e->Begin(&passes, 0), D3D_OK);
            ASSERT_EQ(e->BeginPass(0), D3D_OK);
            DrawClipColumn(device_, -1.0f, -0.34f);
            c.set(e, red, green, true);
            DrawClipColumn(device_, -0.34f, 0.34f);  // not committed: still red
            EXPECT_EQ(e->CommitChanges(), D3D_OK);
            DrawClipColumn(device_, 0.34f, 1.0f);
            EXPECT_EQ(e->EndPass(), D3D_OK);
            EXPECT_EQ(e->End(), D3D_OK);
        });
        ExpectColour(p, 20, 60, {255, 0, 0, 255});
        ExpectColour(p, 80, 60, {255, 0, 0, 255});
        ExpectColour(p, 140, 60, {0, 255, 0, 255});
        // Committed values stay for the next pass.
        ExpectColour(Frame(0xFF000000, [&] { EXPECT_TRUE(DrawEffect(e, [&] { DrawClipColumn(device_, -1, 1); })); }), 80, 60,
                     {0, 255, 0, 255});
        effect_->Release();
        effect_ = nullptr;
    }
    EXPECT_EQ(device_->SetTexture(0, nullptr), D3D_OK);
}

// A pass with only a vertex shader draws through the fixed-function pixel
// stage: stage 0's texture and operations on the shader's COLOR0 and
// TEXCOORD0, its COLOR1 added only with SPECULARENABLE.
TEST_F(EffectRender, VertexShaderOnlyPassUsesTheFixedFunctionPixelStage) {
    testing_support::TempFolder folder;
    folder.Write("vertex_only.fx",
                 "float4x4 WorldViewProj;\n"
                 "void VS(float4 p : POSITION, float2 t : TEXCOORD0, out float4 o : POSITION, out float4 d : COLOR0,\n"
                 "        out float4 s : COLOR1, out float2 tc : TEXCOORD0) {\n"
                 "  o = mul(p, WorldViewProj); d = float4(1, 0.5, 1, 1); s = float4(0, 0.25, 0, 1); tc = t; }\n"
                 "technique T { pass { VertexShader = compile vs_2_0 VS(); } }\n"
                 "texture Tex;\n"
                 "technique PassStates { pass { VertexShader = compile vs_2_0 VS(); Texture[0] = <Tex>;\n"
                 "  ColorOp[0] = SelectArg1; ColorArg1[0] = Texture; } }\n");
    ID3DXEffect* e = Load(folder / "vertex_only.fx");
    ASSERT_NE(e, nullptr);
    Camera camera = MakeCamera(0, 0, -4, float(kWidth) / kHeight);
    e->SetMatrix("WorldViewProj", &camera.worldViewProjection);
    Textures textures;
    IDirect3DBaseTexture9* checker = textures.Keep(MakeCheckerTexture(device_, 0xFFFF0000, 0xFF00FF00));
    struct Case {
        const char* name;
        bool textured;
        DWORD colorOp;  // 0: Direct3D's default, MODULATE
        bool specular;  // SPECULARENABLE
        Rgba left, right;
    };
    const Case cases[] = {
        {"no texture: the shader's colour", false, 0, false, {255, 128, 255, 255}, {255, 128, 255, 255}},
        {"texture times colour", true, 0, false, {255, 0, 0, 255}, {0, 128, 0, 255}},
        {"the texture alone", true, D3DTOP_SELECTARG1, false, {255, 0, 0, 255}, {0, 255, 0, 255}},
        {"stage 0 off", true, D3DTOP_DISABLE, false, {255, 128, 255, 255}, {255, 128, 255, 255}},
        {"specular added to the shader's colour", false, 0, true, {255, 192, 255, 255}, {255, 192, 255, 255}},
        {"specular added after the stage", true, 0, true, {255, 64, 0, 255}, {0, 192, 0, 255}},
    };
    Picture modulated;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device_->SetTexture(0, c.textured ? checker : nullptr);
        device_->SetTextureStageState(0, D3DTSS_COLOROP, c.colorOp ? c.colorOp : DWORD(D3DTOP_MODULATE));
        device_->SetRenderState(D3DRS_SPECULARENABLE, c.specular);
        Picture p = Frame(0xFF000000, [&] { EXPECT_TRUE(DrawEffect(e, [&] { DrawSquare(device_); })); });
        ExpectColour(p, 70, 50, c.left);
        ExpectColour(p, 90, 50, c.right);
        ExpectColour(p, 5, 5, {0, 0, 0, 255});
        if (c.textured && !c.colorOp && !c.specular) modulated = p;
    }
    device_->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device_->SetTexture(0, nullptr);
    ReferenceCheck check = CheckAgainstReference(modulated, "effect_vertex_shader_only", 3, 8);
    EXPECT_TRUE(check.ok) << check.message;

    // The pass sets stage 0's texture and operation itself; End puts back the caller's.
    ASSERT_EQ(e->SetTechnique("PassStates"), D3D_OK);
    e->SetTexture("Tex", checker);
    Picture own = Frame(0xFF000000, [&] { EXPECT_TRUE(DrawEffect(e, [&] { DrawSquare(device_); })); });
    ExpectColour(own, 70, 50, {255, 0, 0, 255});
    ExpectColour(own, 90, 50, {0, 255, 0, 255});
    IDirect3DBaseTexture9* bound = reinterpret_cast<IDirect3DBaseTexture9*>(1);
    device_->GetTexture(0, &bound);
    EXPECT_EQ(bound, nullptr);
    DWORD op = 0;
    device_->GetTextureStageState(0, D3DTSS_COLOROP, &op);
    EXPECT_EQ(op, DWORD(D3DTOP_MODULATE));
}

// A pass with only a pixel shader takes the fixed-function vertex stage: the
// device's transforms place the square, its texture coordinates and the
// unlit white diffuse reach the shader.
TEST_F(EffectRender, PixelShaderOnlyPassUsesTheFixedFunctionVertexStage) {
    testing_support::TempFolder folder;
    folder.Write("pixel_only.fx",
                 "float4 PS(float4 d : COLOR0, float2 t : TEXCOORD0) : COLOR { return float4(t.x, t.y * d.g, 0.5 * d.b, 1); }\n"
                 "technique T { pass { PixelShader = compile ps_2_0 PS(); } }\n");
    ID3DXEffect* e = Load(folder / "pixel_only.fx");
    ASSERT_NE(e, nullptr);
    SetCamera(device_, 0, 0, -4, float(kWidth) / kHeight);
    D3DXMATRIX right;
    D3DXMatrixTranslation(&right, 1.0f, 0.0f, 0.0f);
    device_->SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DMATRIX*>(&right));
    device_->SetRenderState(D3DRS_LIGHTING, FALSE);
    Picture p = Frame(0xFF000000, [&] { EXPECT_TRUE(DrawEffect(e, [&] { DrawSquare(device_); })); });
    // Moved one unit right: the square now spans x 80..152, y 24..96.
    ExpectColour(p, 60, 60, {0, 0, 0, 255});
    ExpectColour(p, 98, 42, {66, 66, 128, 255}, 10);    // u, v about 0.25
    ExpectColour(p, 134, 78, {193, 193, 128, 255}, 10);  // u, v about 0.75
    ReferenceCheck check = CheckAgainstReference(p, "effect_pixel_shader_only", 3, 8);
    EXPECT_TRUE(check.ok) << check.message;
}

// Begin reads back the sampler states the technique sets (its sampler_state
// blocks and its passes' own sampler states) and End puts them back, unless
// Begin is told not to.
TEST_F(EffectRender, EndRestoresTheSamplerStatesThePassesSet) {
    testing_support::TempFolder folder;
    folder.Write("samplers.fx",
                 "texture Tex;\n"
                 "sampler S = sampler_state { Texture = <Tex>; MinFilter = POINT; MagFilter = POINT; AddressU = MIRROR;\n"
                 "  AddressV = MIRROR; BorderColor = float4(1, 0, 0, 1); MipMapLodBias = -0.5; };\n"
                 "float4 PS(float2 t : TEXCOORD0) : COLOR { return tex2D(S, t); }\n"
                 "technique T { pass { PixelShader = compile ps_2_0 PS(); AddressW[0] = BORDER; MipFilter[0] = LINEAR; } }\n");
    ID3DXEffect* e = Load(folder / "samplers.fx");
    ASSERT_NE(e, nullptr);
    Textures textures;
    e->SetTexture("Tex", textures.Keep(MakeCheckerTexture(device_, 0xFFFF0000, 0xFF0000FF)));
    // A 2 x 2 texture, black and white, magnified over a rectangle: linear
    // filtering makes grey between the texel centres, point filtering does not.
    IDirect3DTexture9* small = nullptr;
    ASSERT_EQ(device_->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &small, nullptr), D3D_OK);
    textures.Keep(small);
    D3DLOCKED_RECT rect;
    ASSERT_EQ(small->LockRect(0, &rect, nullptr, 0), D3D_OK);
    for (int y = 0; y < 2; ++y) {
        auto* row = reinterpret_cast<D3DCOLOR*>(static_cast<unsigned char*>(rect.pBits) + y * rect.Pitch);
        row[0] = 0xFF000000;
        row[1] = 0xFFFFFFFF;
    }
    small->UnlockRect(0);

    struct Row {
        D3DSAMPLERSTATETYPE state;
        DWORD before, effect;
    };
    const Row rows[] = {
        {D3DSAMP_MINFILTER, D3DTEXF_LINEAR, D3DTEXF_POINT},   {D3DSAMP_MAGFILTER, D3DTEXF_LINEAR, D3DTEXF_POINT},
        {D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP, D3DTADDRESS_MIRROR}, {D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR},
        {D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER}, {D3DSAMP_MIPFILTER, D3DTEXF_NONE, D3DTEXF_LINEAR},
    };
    for (DWORD flags : {DWORD(0), DWORD(D3DXFX_DONOTSAVESAMPLERSTATE)}) {
        SCOPED_TRACE(flags ? "D3DXFX_DONOTSAVESAMPLERSTATE" : "default flags");
        for (const Row& r : rows) device_->SetSamplerState(0, r.state, r.before);
        device_->SetTexture(0, small);
        Picture p = Frame(0xFF000000, [&] {
            UINT passes = 0;
            ASSERT_EQ(e->Begin(&passes, flags), D3D_OK);
            ASSERT_EQ(e->BeginPass(0), D3D_OK);
            DWORD value = 0;
            device_->GetSamplerState(0, D3DSAMP_ADDRESSW, &value);
            EXPECT_EQ(value, DWORD(D3DTADDRESS_BORDER)) << "the pass's own state, set at BeginPass";
            // Values written as a constructor and as a negative number.
            device_->GetSamplerState(0, D3DSAMP_BORDERCOLOR, &value);
            EXPECT_EQ(value, 0xFFFF0000u);
            device_->GetSamplerState(0, D3DSAMPLERSTATETYPE(8), &value);
            float bias = 0;
            std::memcpy(&bias, &value, 4);
            EXPECT_EQ(bias, -0.5f);
            DrawScreenQuad(device_, kWidth, kHeight);
            e->EndPass();
            e->End();
            // After End, the fixed function with the caller's texture and filter.
            SetIdentityTransforms(device_);
            device_->SetRenderState(D3DRS_LIGHTING, FALSE);
            const ScreenTexVertex quad[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                             {40, 0, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                                             {0, 40, 0.5f, 1, 0xFFFFFFFF, 0, 1},
                                             {40, 40, 0.5f, 1, 0xFFFFFFFF, 1, 1}};
            device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
            device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
        });
        for (const Row& r : rows) {
            DWORD value = 0;
            device_->GetSamplerState(0, r.state, &value);
            EXPECT_EQ(value, flags ? r.effect : r.before) << "sampler state " << r.state;
        }
        ExpectColour(p, 120, 30, {0, 0, 255, 255});  // the effect's checker, top right
        if (flags) continue;
        IDirect3DBaseTexture9* bound = nullptr;
        device_->GetTexture(0, &bound);
        EXPECT_EQ(bound, small) << "the caller's texture is back";
        if (bound) bound->Release();
        // Between the texel centres (x 10 and 30): grey with the caller's LINEAR back.
        const int middle = p.At(20, 20).r;
        EXPECT_TRUE(middle > 60 && middle < 195) << middle;
    }
    device_->SetTexture(0, nullptr);
}

// ---- Pass states in the forms effect files of the Direct3D 9 era wrote ----

// Each file of fx-legacy isolates one form; drawn, it shows the colour its
// README names.
TEST_F(EffectRender, LegacyStateFilesDrawTheirColour) {
    Camera camera = MakeCamera(0, 0, -4, float(kWidth) / kHeight);
    ID3DXMesh* sphere = nullptr;
    ASSERT_EQ(D3DXCreateSphere(device_, 1.0f, 24, 24, &sphere, nullptr), D3D_OK);
    const struct {
        const char* file;
        bool sphere;  // else a square in front of the camera
        bool fills;   // a vertex shader that passes positions on fills the frame with the square
        Rgba colour;
    } rows[] = {
        {"keywords_any_case.fx", false, true, {0, 255, 0, 255}},
        {"state_constructors.fx", true, false, {64, 64, 64, 255}},
        {"state_braces.fx", false, false, {64, 128, 191, 255}},
        {"state_named_values.fx", false, false, {191, 128, 64, 255}},
        {"shader_zero.fx", false, true, {191, 64, 128, 255}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        device_->SetTransform(D3DTS_WORLD, &camera.world);
        device_->SetTransform(D3DTS_VIEW, &camera.view);
        device_->SetTransform(D3DTS_PROJECTION, &camera.projection);
        ID3DXEffect* e = Load(TestData(std::string("fx-legacy/") + r.file));
        ASSERT_NE(e, nullptr);
        // The transforms the fixed-function file takes through its states.
        e->SetMatrix("g_mWorld", &camera.world);
        e->SetMatrix("g_mView", &camera.view);
        e->SetMatrix("g_mProj", &camera.projection);
        Picture p = Frame(0xFF000000, [&] {
            EXPECT_TRUE(DrawEffect(e, [&] {
                if (r.sphere)
                    sphere->DrawSubset(0);
                else
                    DrawSquare(device_);
            }));
        });
        ExpectColour(p, 80, 60, r.colour, 3);
        ExpectColour(p, 72, 55, r.colour, 3);
        ExpectColour(p, 2, 2, r.fills ? r.colour : Rgba{0, 0, 0, 255}, 3);
        effect_->Release();
        effect_ = nullptr;
    }
    sphere->Release();
}

// The same state through each form of value: constructor, brace list,
// parenthesised expression, hexadecimal DWORD, static const, parameter with
// and without angle brackets, swizzled. A parameter is read when the pass
// begins, so SetVector before BeginPass changes the picture.
TEST_F(EffectRender, StateValueFormsReachTheDevice) {
    testing_support::TempFolder folder;
    std::string text =
        "static const float4 kAmbient = float4(0.75, 0.5, 0.25, 1);\n"
        "float4 g_ambient = float4(0.25, 0.5, 1, 1);\n"
        "float4 g_pair = float4(0.5, 0.25, 0, 0);\n"
        "float bias = 0.5;\n"
        "int g_white = 0x00FFFFFF;\n";
    const struct {
        const char* name;
        const char* value;
        Rgba colour;
    } rows[] = {
        {"Constructor", "float4(0.25, 0.5, 0.75, 1)", {64, 128, 191, 255}},
        {"Braces", "{ 0.75, 0.25, 0.5, 1.0 }", {191, 64, 128, 255}},
        {"Expression", "(float4(0.25, 0.125, 0.5, 1) * 2)", {128, 64, 255, 255}},
        {"Hexadecimal", "0xFF4080C0", {64, 128, 192, 255}},
        {"StaticConst", "kAmbient", {191, 128, 64, 255}},
        {"Bracketed", "<g_ambient>", {64, 128, 255, 255}},
        {"Bare", "g_ambient", {64, 128, 255, 255}},
        {"Swizzled", "<g_ambient.bgra>", {255, 128, 64, 255}},
        {"IntegerParameter", "(g_white)", {255, 255, 255, 255}},
    };
    for (const auto& r : rows)
        text += std::string("technique ") + r.name + " { pass { Lighting = True; Ambient = " + r.value +
                ";\n  DepthBias = bias; SlopeScaleDepthBias = <g_pair.y>; MaterialAmbient = {1, 1, 1, 1};\n"
                "  MaterialDiffuse = float4(0, 0, 0, 1); MaterialEmissive = float4(0, 0, 0, 0);\n"
                "  AmbientMaterialSource = Material; LightEnable[0] = False; VertexShader = NULL; PixelShader = 0; } }\n";
    folder.Write("forms.fx", text);
    ID3DXEffect* e = Load(folder / "forms.fx");
    ASSERT_NE(e, nullptr);
    SetCamera(device_, 0, 0, -4, float(kWidth) / kHeight);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(e->SetTechnique(r.name), D3D_OK);
        Picture p = Frame(0xFF000000, [&] { EXPECT_TRUE(DrawEffect(e, [&] { DrawSquare(device_); })); });
        ExpectColour(p, 80, 60, r.colour, 3);
    }
    // Read at BeginPass: a new value set before it shows.
    ASSERT_EQ(e->SetTechnique("Swizzled"), D3D_OK);
    D3DXVECTOR4 green(0.0f, 1.0f, 0.0f, 1.0f);
    ASSERT_EQ(e->SetVector("g_ambient", &green), D3D_OK);
    ExpectColour(Frame(0xFF000000, [&] { EXPECT_TRUE(DrawEffect(e, [&] { DrawSquare(device_); })); }), 80, 60,
                 {0, 255, 0, 255}, 3);
    // Float states take the parameter's value as a float, and End puts them back.
    UINT passes = 0;
    ASSERT_EQ(e->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(e->BeginPass(0), D3D_OK);
    DWORD depthBias = 0, slope = 0;
    device_->GetRenderState(D3DRENDERSTATETYPE(195), &depthBias);
    device_->GetRenderState(D3DRENDERSTATETYPE(175), &slope);
    float f = 0;
    std::memcpy(&f, &depthBias, 4);
    EXPECT_EQ(f, 0.5f);
    std::memcpy(&f, &slope, 4);
    EXPECT_EQ(f, 0.25f);
    // Set inside the pass, it reaches the device at CommitChanges.
    ASSERT_EQ(e->SetFloat("bias", 0.75f), D3D_OK);
    ASSERT_EQ(e->CommitChanges(), D3D_OK);
    device_->GetRenderState(D3DRENDERSTATETYPE(195), &depthBias);
    std::memcpy(&f, &depthBias, 4);
    EXPECT_EQ(f, 0.75f);
    e->EndPass();
    e->End();
    device_->GetRenderState(D3DRENDERSTATETYPE(195), &depthBias);
    EXPECT_EQ(depthBias, 0u);
}

// A fixed-function pass that sets a light, the material and the transforms
// through its states draws with them; End puts back the caller's.
TEST_F(EffectRender, FixedFunctionPassLightsMaterialAndTransforms) {
    testing_support::TempFolder folder;
    folder.Write("lit.fx",
                 "float4x4 g_world; float4x4 g_view; float4x4 g_proj;\n"
                 "float3 g_direction = float3(0, 0, 1);\n"
                 "float4 g_diffuse = float4(1, 0.5, 0, 1);\n"
                 "technique Lit { pass {\n"
                 "  WorldTransform[0] = <g_world>; ViewTransform = (g_view); ProjectionTransform = g_proj;\n"
                 "  LIGHTING = TRUE; Ambient = 0; LightEnable[1] = TRUE; LightType[1] = Directional;\n"
                 "  LightDirection[1] = <g_direction>; LightDiffuse[1] = g_diffuse; LightAmbient[1] = {0, 0, 0, 0};\n"
                 "  LightSpecular[1] = float4(0, 0, 0, 0);\n"
                 "  MaterialDiffuse = {1, 1, 1, 1}; MaterialAmbient = {0, 0, 0, 0}; MaterialEmissive = float4(0, 0, 0.25, 0);\n"
                 "  DiffuseMaterialSource = Material; ColorVertex = false;\n"
                 "  VertexShader = null; PixelShader = null; } }\n");
    ID3DXEffect* e = Load(folder / "lit.fx");
    ASSERT_NE(e, nullptr);
    Camera camera = MakeCamera(0, 0, -4, float(kWidth) / kHeight);
    e->SetMatrix("g_world", &camera.world);
    e->SetMatrix("g_view", &camera.view);
    e->SetMatrix("g_proj", &camera.projection);
    // The caller's own: nothing drawn in view, a red material, light 1 off.
    D3DXMATRIX away;
    D3DXMatrixTranslation(&away, 100.0f, 0.0f, 0.0f);
    SetIdentityTransforms(device_);
    device_->SetTransform(D3DTS_WORLD, &away);
    D3DMATERIAL9 material{};
    material.Diffuse = Colour(1, 0, 0);
    device_->SetMaterial(&material);
    device_->LightEnable(1, FALSE);

    // The square faces -z, the light shines along +z onto it: full diffuse.
    Picture p = Frame(0xFF000000, [&] { EXPECT_TRUE(DrawEffect(e, [&] { DrawSquare(device_); })); });
    ExpectColour(p, 80, 60, {255, 128, 64, 255}, 3);
    // The light's direction is a parameter, read at BeginPass: turned away, the emissive alone.
    D3DXVECTOR4 away4(0.0f, 0.0f, -1.0f, 0.0f);
    e->SetVector("g_direction", &away4);
    p = Frame(0xFF000000, [&] { EXPECT_TRUE(DrawEffect(e, [&] { DrawSquare(device_); })); });
    ExpectColour(p, 80, 60, {0, 0, 64, 255}, 3);

    D3DMATRIX world{};
    device_->GetTransform(D3DTS_WORLD, &world);
    EXPECT_EQ(world._41, 100.0f);
    D3DMATRIX projection{};
    device_->GetTransform(D3DTS_PROJECTION, &projection);
    EXPECT_EQ(projection._34, 0.0f) << "the identity projection is back";
    D3DMATERIAL9 back{};
    device_->GetMaterial(&back);
    EXPECT_EQ(back.Diffuse.g, 0.0f);
    EXPECT_EQ(back.Emissive.b, 0.0f);
    BOOL enabled = TRUE;
    device_->GetLightEnable(1, &enabled);
    EXPECT_FALSE(enabled);
}

// Texture stages set by a fixed-function pass: stage 0 reads the vertex's
// second coordinate set (TexCoordIndex), stage 1 adds its own texture on the
// first set to stage 0's result. The three-argument states reach the device
// too; End puts every stage back.
TEST_F(EffectRender, FixedFunctionPassTextureStagesAndCoordinateSets) {
    testing_support::TempFolder folder;
    folder.Write("stages.fx",
                 "texture TexA; texture TexB;\n"
                 "technique T { pass {\n"
                 "  Lighting = FALSE; Texture[0] = <TexA>; Texture[1] = (TexB);\n"
                 "  TexCoordIndex[0] = 1; ColorOp[0] = SelectArg1; ColorArg1[0] = Texture;\n"
                 "  AlphaOp[0] = SelectArg1; AlphaArg1[0] = Texture;\n"
                 "  TexCoordIndex[1] = 0; ColorOp[1] = Add; ColorArg1[1] = Current; ColorArg2[1] = Texture;\n"
                 "  AlphaOp[1] = SelectArg1; AlphaArg1[1] = Current; ColorArg0[1] = Diffuse; ResultArg[1] = Current;\n"
                 "  VertexShader = NULL; PixelShader = NULL; } }\n");
    ID3DXEffect* e = Load(folder / "stages.fx");
    ASSERT_NE(e, nullptr);
    Textures textures;
    // Stage 0 reads TexA at (0.75, 0.25) everywhere: its top right, red 128.
    e->SetTexture("TexA", textures.Keep(MakeCheckerTexture(device_, 0xFF000080, 0xFF800000)));
    e->SetTexture("TexB", textures.Keep(MakeCheckerTexture(device_, 0xFF008000, 0xFF000000)));
    SetIdentityTransforms(device_);
    struct Vertex {
        float x, y, z, u0, v0, u1, v1;
    };
    const Vertex quad[4] = {{-1, 1, 0.5f, 0, 0, 0.75f, 0.25f},
                            {1, 1, 0.5f, 1, 0, 0.75f, 0.25f},
                            {-1, -1, 0.5f, 0, 1, 0.75f, 0.25f},
                            {1, -1, 0.5f, 1, 1, 0.75f, 0.25f}};
    DWORD resultArg = 0, colourArg0 = 0;
    Picture p = Frame(0xFF000000, [&] {
        EXPECT_TRUE(DrawEffect(e, [&] {
            device_->SetFVF(D3DFVF_XYZ | D3DFVF_TEX2);
            device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
            device_->GetTextureStageState(1, D3DTSS_RESULTARG, &resultArg);
            device_->GetTextureStageState(1, D3DTSS_COLORARG0, &colourArg0);
        }));
    });
    ExpectColour(p, 40, 30, {128, 128, 0, 255}, 3);   // TexB's green added
    ExpectColour(p, 120, 30, {128, 0, 0, 255}, 3);    // TexB's black added
    ExpectColour(p, 120, 90, {128, 128, 0, 255}, 3);
    EXPECT_EQ(resultArg, D3DTA_CURRENT);
    EXPECT_EQ(colourArg0, D3DTA_DIFFUSE);
    DWORD op = 0, index = 0;
    device_->GetTextureStageState(1, D3DTSS_COLOROP, &op);
    device_->GetTextureStageState(0, D3DTSS_TEXCOORDINDEX, &index);
    EXPECT_EQ(op, DWORD(D3DTOP_DISABLE));
    EXPECT_EQ(index, 0u);
    IDirect3DBaseTexture9* bound = reinterpret_cast<IDirect3DBaseTexture9*>(1);
    device_->GetTexture(1, &bound);
    EXPECT_EQ(bound, nullptr);
}

// A state the framework does not know (here of the earlier effect format)
// is a warning with its file and line, in the diagnostics and the buffer;
// the effect is made and draws.
TEST_F(EffectRender, UnknownStatesWarnAndAreIgnored) {
    testing_support::TempFolder folder;
    folder.Write("target.fx", "float4 PS() : COLOR { return float4(0, 0, 1, 1); }\n"
                              "technique T { pass {\n  Target[0] = Texture2D;\n  PixelShader = compile ps_2_0 PS(); } }\n");
    std::vector<std::string> reported;
    win32::SetDiagnosticHandler([](const char* text, void* to) { static_cast<std::vector<std::string>*>(to)->push_back(text); },
                                &reported);
    const std::string path = folder / "target.fx";
    // A second object of the same file gets the warning in its buffer; the
    // diagnostics say it once.
    for (int object = 0; object < 2; ++object) {
        SCOPED_TRACE(object);
        ID3DXBuffer* warnings = nullptr;
        if (effect_) effect_->Release();
        ASSERT_EQ(D3DXCreateEffectFromFileA(device_, path.c_str(), nullptr, nullptr, 0, nullptr, &effect_, &warnings), D3D_OK);
        ASSERT_NE(warnings, nullptr);
        const std::string text = static_cast<const char*>(warnings->GetBufferPointer());
        warnings->Release();
        EXPECT_NE(text.find("target.fx(3): warning: unknown state 'Target' ignored"), std::string::npos) << text;
    }
    win32::SetDiagnosticHandler(nullptr, nullptr);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find("target.fx(3): warning: unknown state 'Target' ignored"), std::string::npos) << reported[0];
    SetIdentityTransforms(device_);
    Picture p = Frame(0xFF000000, [&] { EXPECT_TRUE(DrawEffect(effect_, [&] { DrawSquare(device_, 0.5f); })); });
    ExpectColour(p, 80, 60, {0, 0, 255, 255}, 3);
}

// ---- The project's own test effects ----

class OwnEffect : public EffectRender {
protected:
    ID3DXEffect* LoadOwn(const char* name) { return Load(TestData(std::string("effects/") + name)); }
    void SetTransforms(ID3DXEffect* e, const D3DXMATRIX* world = nullptr) {
        Camera c = MakeCamera(0, 0, -4, float(kWidth) / kHeight);
        if (world) {
            c.world = *world;
            D3DXMATRIX worldView;
            D3DXMatrixMultiply(&worldView, &c.world, &c.view);
            D3DXMatrixMultiply(&c.worldViewProjection, &worldView, &c.projection);
        }
        e->SetMatrix("World", &c.world);
        e->SetMatrix("WorldViewProj", &c.worldViewProjection);
    }
    Picture DrawSquareWith(ID3DXEffect* e) {
        return Frame(0xFF000000, [&] { EXPECT_TRUE(DrawEffect(e, [&] { DrawSquare(device_); })); });
    }
    void ExpectReference(const Picture& p, const char* name) {
        ReferenceCheck check = CheckAgainstReference(p, name, 3, 8);
        EXPECT_TRUE(check.ok) << check.message;
    }
    Textures textures_;
};

bool SamePicture(const Picture& a, const Picture& b) { return a.rgba == b.rgba; }

TEST_F(OwnEffect, ParametersByNameChangeThePicture) {
    ID3DXEffect* e = LoadOwn("lit_textured.fx");
    ASSERT_NE(e, nullptr);
    SetTransforms(e);
    // Defaults from the file: white light along the view, ambient 0.2; no texture yet reads black.
    Picture untextured = DrawSquareWith(e);
    ExpectColour(untextured, 80, 60, {0, 0, 0, 255});

    e->SetTexture("DiffuseMap", textures_.Keep(MakeCheckerTexture(device_, 0xFFFFFFFF, 0xFF808080)));
    Picture lit = DrawSquareWith(e);
    ExpectColour(lit, 70, 50, {255, 255, 255, 255});  // (0.2 + 1) x white, saturated
    ExpectColour(lit, 90, 50, {154, 154, 154, 255});  // 1.2 x 128
    ExpectReference(lit, "effect_own_lit_textured");

    // A name the effect does not declare changes nothing.
    D3DXMATRIX garbage;
    D3DXMatrixScaling(&garbage, 9, 9, 9);
    D3DXVECTOR4 v(5, 5, 5, 5);
    EXPECT_NE(e->SetMatrix("NoSuchMatrix", &garbage), D3D_OK);
    e->SetVector("NoSuchVector", &v);
    e->SetFloat("noSuchFloat", 3.0f);
    e->SetValue("NoSuch", &v, sizeof v);
    e->SetTexture("NoSuchTexture", nullptr);
    e->SetVector("lightcolour", &v);  // names are case-sensitive
    EXPECT_TRUE(SamePicture(DrawSquareWith(e), lit));

    // A colour changes it.
    D3DXVECTOR4 red(1, 0, 0, 1), noAmbient(0, 0, 0, 1);
    e->SetVector("LightColour", &red);
    e->SetVector("Ambient", &noAmbient);
    ExpectColour(DrawSquareWith(e), 70, 50, {255, 0, 0, 255});

    // A matrix moves the object: one unit right puts its left edge past the centre.
    D3DXMATRIX right;
    D3DXMatrixTranslation(&right, 1.0f, 0.0f, 0.0f);
    SetTransforms(e, &right);
    Picture moved = DrawSquareWith(e);
    ExpectColour(moved, 70, 50, {0, 0, 0, 255});
    ExpectColour(moved, 100, 50, {255, 0, 0, 255});
}

TEST_F(OwnEffect, EnvironmentReflectionFromACubeMap) {
    ID3DXEffect* e = LoadOwn("reflection.fx");
    ASSERT_NE(e, nullptr);
    SetTransforms(e);
    e->SetTexture("EnvironmentMap", textures_.Keep(MakeColourCube(device_)));
    Picture p = DrawSquareWith(e);
    ExpectColour(p, 80, 60, {255, 255, 0, 255});  // straight back along -z: the yellow face
    ExpectReference(p, "effect_own_reflection");
}

TEST_F(OwnEffect, NormalMap) {
    ID3DXEffect* e = LoadOwn("normal_map.fx");
    ASSERT_NE(e, nullptr);
    SetTransforms(e);
    // Tangent-space normals stored as n / 2 + 0.5: straight out (0x80 0x80 0xFF) on
    // one half, tilted 30 degrees towards +x (0xB4 0x80 0xDA) on the other.
    e->SetTexture("NormalMap", textures_.Keep(MakeCheckerTexture(device_, 0xFF8080FF, 0xFFB480DA)));
    Picture p = DrawSquareWith(e);
    ExpectColour(p, 70, 50, {255, 255, 255, 255}, 8);
    ExpectColour(p, 90, 50, {221, 221, 221, 255}, 8);
    ExpectReference(p, "effect_own_normal_map");
}

TEST_F(OwnEffect, TwoPassesAddAndTheirStatesAreUndoneAtEnd) {
    ID3DXEffect* e = LoadOwn("two_pass.fx");
    ASSERT_NE(e, nullptr);
    SetTransforms(e);
    ASSERT_EQ(e->SetTechnique("BaseAndGlow"), D3D_OK);
    device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    UINT passes = 0;
    Picture p = Frame(0xFF000000, [&] {
        EXPECT_TRUE(DrawEffect(e, [&] { DrawSquare(device_); }, &passes));
        // Drawn after End with the fixed function: not blended, depth as before.
        // Its edges lie between pixels, so multisampling leaves them sharp.
        DrawScreenRect(device_, -0.5f, -0.5f, 19.5f, 19.5f, 0xFF00FF00);
    });
    EXPECT_EQ(passes, 2u);
    ExpectColour(p, 80, 60, {128, 0, 128, 255});  // base red 0.5 + glow blue 0.5
    ExpectColour(p, 10, 10, {0, 255, 0, 255});
    DWORD value = 0;
    device_->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
    EXPECT_EQ(value, 0u);
    device_->GetRenderState(D3DRS_ZFUNC, &value);
    EXPECT_EQ(value, DWORD(D3DCMP_ALWAYS)) << "the caller's value, not the pass's LESSEQUAL";
    device_->GetRenderState(D3DRS_ZWRITEENABLE, &value);
    EXPECT_EQ(value, 1u);
    device_->GetRenderState(D3DRS_SRCBLEND, &value);
    EXPECT_EQ(value, DWORD(D3DBLEND_ONE)) << "Direct3D's default";
    device_->GetRenderState(D3DRS_DESTBLEND, &value);
    EXPECT_EQ(value, DWORD(D3DBLEND_ZERO));
    ExpectReference(p, "effect_own_two_pass");

    // Depth off, front faces culled and only red written, then all undone.
    ASSERT_EQ(e->SetTechnique("MaskedNoDepth"), D3D_OK);
    D3DXVECTOR4 white(1, 1, 1, 1);
    e->SetVector("BaseColour", &white);
    Picture masked = Frame(0xFF000000, [&] {
        DrawSquare(device_, -1.0f);  // nearer, fixed function: hidden if depth were tested
        EXPECT_TRUE(DrawEffect(e, [&] { DrawSquare(device_); }));
    });
    Rgba centre = masked.At(80, 60);
    EXPECT_EQ(centre.g, 0) << "colour writes masked to red";
    device_->GetRenderState(D3DRS_COLORWRITEENABLE, &value);
    EXPECT_EQ(value, 0xFu);
    device_->GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(value, DWORD(D3DCULL_CCW));
    device_->GetRenderState(D3DRS_ZENABLE, &value);
    EXPECT_EQ(value, DWORD(D3DZB_TRUE));
}

TEST_F(OwnEffect, PostProcessOnAFullScreenQuadWithoutAVertexShader) {
    ID3DXEffect* e = LoadOwn("post_process.fx");
    ASSERT_NE(e, nullptr);
    e->SetTexture("Source", textures_.Keep(MakeCheckerTexture(device_, 0xFFFF0000, 0xFF0000FF)));
    D3DXVECTOR4 half(1, 0.5f, 1, 1);
    e->SetVector("Tint", &half);
    Picture p = Frame(0xFF000000, [&] { EXPECT_TRUE(DrawEffect(e, [&] { DrawScreenQuad(device_, kWidth, kHeight); })); });
    ExpectColour(p, 40, 30, {0, 128, 255, 255});   // red inverted is cyan, green halved
    ExpectColour(p, 120, 30, {255, 128, 0, 255});  // blue inverted is yellow
    ExpectReference(p, "effect_own_post_process");
}

TEST_F(OwnEffect, DepthPassIntoAFloatTarget) {
    ID3DXEffect* depth = LoadOwn("depth_pass.fx");
    ASSERT_NE(depth, nullptr);
    effect_ = nullptr;  // this test releases its two effects itself
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(device_->CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT, &target,
                                     nullptr), D3D_OK);
    IDirect3DSurface9 *surface = nullptr, *back = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &surface), D3D_OK);
    device_->GetRenderTarget(0, &back);
    // The square tilted about y, so depth runs from one side to the other.
    D3DXMATRIX tilt;
    D3DXMatrixRotationY(&tilt, 0.8f);
    SetTransforms(depth, &tilt);
    device_->SetRenderTarget(0, surface);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFF, 1.0f, 0);
    device_->BeginScene();
    EXPECT_TRUE(DrawEffect(depth, [&] { DrawSquare(device_); }));
    device_->EndScene();
    device_->SetRenderTarget(0, back);
    // Shown through the post-process effect: inverted, so near is bright.
    ID3DXEffect* show = nullptr;
    ASSERT_EQ(D3DXCreateEffectFromFileA(device_, TestData("effects/post_process.fx").c_str(), nullptr, nullptr, 0,
                                        nullptr, &show, nullptr), D3D_OK);
    show->SetTexture("Source", target);
    Picture p = Frame(0xFF000000, [&] { EXPECT_TRUE(DrawEffect(show, [&] { DrawScreenQuad(device_, kWidth, kHeight); })); });
    // Depth is stored in red: the inverted red grows towards the nearer side.
    int left = p.At(60, 60).r, right = p.At(100, 60).r;
    EXPECT_GT(left, 0);
    EXPECT_NE(left, right);
    EXPECT_EQ(p.At(5, 5).r, 0) << "cleared to depth 1, inverted to 0";
    ExpectReference(p, "effect_own_depth_pass");
    show->Release();
    depth->Release();
    surface->Release();
    back->Release();
    target->Release();
}

TEST_F(OwnEffect, AuthoringToolStyleWithSemanticsAndAnnotations) {
    ID3DXEffect* e = LoadOwn("authoring_tool.fx");
    ASSERT_NE(e, nullptr);
    Camera c = MakeCamera(0, 0, -4, float(kWidth) / kHeight);
    D3DXMATRIX viewInverse, worldIT;
    D3DXMatrixInverse(&viewInverse, nullptr, &c.view);
    D3DXMatrixIdentity(&worldIT);
    e->SetMatrix("WorldITXf", &worldIT);
    e->SetMatrix("WorldXf", &c.world);
    e->SetMatrix("ViewIXf", &viewInverse);
    e->SetMatrix("WvpXf", &c.worldViewProjection);
    Picture p = Frame(0xFF000000, [&] { EXPECT_TRUE(DrawEffect(e, [&] { DrawSquare(device_); })); });
    Rgba centre = p.At(80, 60);
    EXPECT_GT(centre.b, centre.r) << "the default surface colour is blue-ish";
    ExpectReference(p, "effect_own_authoring_tool");
}


TEST_F(OwnEffect, VolumeSamplerReadsAVolumeTexture) {
    ID3DXEffect* e = LoadOwn("volume.fx");
    ASSERT_NE(e, nullptr);
    IDirect3DVolumeTexture9* volume = nullptr;
    ASSERT_EQ(device_->CreateVolumeTexture(2, 2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr), D3D_OK);
    D3DLOCKED_BOX box;
    ASSERT_EQ(volume->LockBox(0, &box, nullptr, 0), D3D_OK);
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2; ++y) {
            auto* row = reinterpret_cast<D3DCOLOR*>(static_cast<unsigned char*>(box.pBits) + z * box.SlicePitch + y * box.RowPitch);
            row[0] = row[1] = z == 0 ? 0xFFFF0000 : 0xFF0000FF;  // slice 0 red, slice 1 blue
        }
    volume->UnlockBox(0);
    textures_.Keep(volume);
    e->SetTexture("Volume", volume);
    auto frame = [&] { return Frame(0xFF000000, [&] { EXPECT_TRUE(DrawEffect(e, [&] { DrawScreenQuad(device_, kWidth, kHeight); })); }); };
    ExpectColour(frame(), 80, 60, {255, 0, 0, 255});
    e->SetFloat("Slice", 0.75f);
    ExpectColour(frame(), 80, 60, {0, 0, 255, 255});
}

TEST_F(OwnEffect, LightRecordShaderArrayAndFixedFunctionPass) {
    ID3DXEffect* e = LoadOwn("light_record.fx");
    ASSERT_NE(e, nullptr);
    Camera c = MakeCamera(0, 0, -4, float(kWidth) / kHeight);
    e->SetMatrix("WorldViewProj", &c.worldViewProjection);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_SPOT;
    light.Diffuse = Colour(1, 0, 0);
    light.Direction = {0, 0, 0.5f};
    light.Phi = 0.25f;
    static_assert(sizeof light == 104, "the record as Direct3D lays it out");
    ASSERT_EQ(e->SetValue("SceneLight", &light, sizeof light), D3D_OK);
    auto square = [&] { return Frame(0xFF000000, [&] { EXPECT_TRUE(DrawEffect(e, [&] { DrawSquare(device_, 0.0f, 0.5f); })); }); };
    // Variant 1 leaves the square in the middle.
    e->SetFloat("Variant", 1);
    Picture middle = square();
    ExpectColour(middle, 80, 60, {255, 128, 64, 255});
    // Variant 2 moves it right, chosen at BeginPass; past the array's end takes the last.
    e->SetFloat("Variant", 2);
    Picture right = square();
    ExpectColour(right, 80, 60, {0, 0, 0, 255});
    ExpectColour(right, 120, 60, {255, 128, 64, 255});
    e->SetFloat("Variant", 7);
    EXPECT_TRUE(SamePicture(square(), right));
    light.Type = D3DLIGHT_POINT;
    e->SetValue("SceneLight", &light, sizeof light);
    e->SetFloat("Variant", 1);
    ExpectColour(square(), 80, 60, {0, 0, 0, 255});

    // The fixed-function pass: additive blending from the pass, undone at End.
    ASSERT_EQ(e->SetTechnique("FixedFunction"), D3D_OK);
    Picture fixed = Frame(0xFF000080, [&] {
        EXPECT_TRUE(DrawEffect(e, [&] { DrawScreenRect(device_, 40, 30, 120, 90, 0xFF800000); }));
        DrawScreenRect(device_, 0, 0, 20, 20, 0xFF00FF00);
    });
    ExpectColour(fixed, 80, 60, {128, 0, 128, 255});
    ExpectColour(fixed, 10, 10, {0, 255, 0, 255});
}

}  // namespace
}  // namespace render_test
