// Effects drawn through the real device: the third-party files of the era
// and the project's own test effects, parameters set by name.
#include "draw_helpers.h"
#include "effect_helpers.h"
#include "offscreen_device.h"
#include "picture.h"

#include "platform/d3dx9/d3dx9effect.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace render_test
