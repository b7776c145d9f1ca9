// The alternative frames against the recording device: the order of every
// target switch, clear, effect parameter and pass, what a missing effect or a
// scene without light leaves out, the light's drift, and the references taken.
#include "render/alternative_frames.h"

#include "render/camera.h"
#include "render/device_setup.h"
#include "render/frame.h"
#include "platform/win32/test_host.h"
#include "scene/light.h"
#include "scene/static_mesh.h"
#include "support/recording_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Each test installs the test host and a fixed camera. Start must come before any mesh or light is
// added, and tests that start again call TearDown themselves before the next Start.
class AlternativeFrame : public ::testing::Test {
protected:
    void SetUp() override {
        host.Install();
        // This position is the [5 6 25 1] that the Phong frames send as View_Pos.
        g_camera = Camera{{5.0f, 6.0f, 25.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 0.222f};
    }
    void TearDown() override {
        ReleaseRenderResources();
        testing_support::StopRecordingDevice();
    }

    // The shared targets, effects and quad as device setup makes them; `skip`
    // names one effect left null.
    void Start(const recording::RecordingScript& script = {}, ID3DXEffect* RenderResources::*skip = nullptr) {
        // The order of creation below matters. The logs call the depth map tex1, the shadow map
        // tex2 and the scene texture tex3. They call the effects effect1 to effect5 in list order
        // and the screen quad mesh1, so the first added box is mesh2. A skipped effect shifts the
        // later effect numbers down.
        testing_support::StartRecordingDevice(script);
        RenderResources& r = ResetRenderResources();
        g_pDevice->CreateTexture(1024, 1024, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT, &r.depthMap,
                                 nullptr);
        g_pDevice->CreateTexture(512, 384, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &r.shadowMap,
                                 nullptr);
        g_pDevice->CreateTexture(800, 600, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                 &r.sceneTexture, nullptr);
        // This surface reference is taken before the tests clear the log, which is why tex3 holds
        // 0 in the reference count test.
        r.sceneTexture->GetSurfaceLevel(0, &r.sceneSurface);
        const std::pair<const char*, ID3DXEffect* RenderResources::*> effects[] = {
            {"fx\\shadow\\shadow_depth.fx", &RenderResources::shadowDepthEffect},
            {"fx\\shadow\\shadow_map.fx", &RenderResources::shadowMapEffect},
            {"fx\\shadow\\Phong.fx", &RenderResources::phongEffect},
            {"fx\\shadow\\Shadow_Phong.fx", &RenderResources::shadowPhongEffect},
            {"fx\\shadow\\postPRocess.fx", &RenderResources::postProcessEffect}};
        // skip is compared as a member pointer; with the default null, all five effects are
        // created.
        for (const auto& [path, effect] : effects)
            if (effect != skip)
                D3DXCreateEffectFromFileA(g_pDevice, path, nullptr, nullptr, 0, nullptr, &(r.*effect), nullptr);
        CreateScreenQuad();
        // Fresh head nodes with no item; AddMesh and AddLight append after them.
        g_objectList = new MAIN_CGObjectNode{0, nullptr, nullptr, nullptr};
        g_lightList = new MAIN_CGLightNode{0, nullptr, nullptr, nullptr};
    }
    // Where the last shadow-map frame placed the light.
    static const RenderResources& Light() { return *CurrentRenderResources(); }
    MAIN_CGObject* AddMesh(float x) {
        // The count is raised first, so the new node gets the new count as its number.
        MAIN_CGObject* o = AddObject(g_objectList, ++g_objectCount, g_ppDevice)->item;
        o->position = D3DXVECTOR3(x, 0.0f, 0.0f);
        // Every object is the same box; only its x position differs.
        o->LoadModel("box.x", nullptr);
        return o;
    }
    MAIN_CGLight* AddPointLight(float x, float y) {
        MAIN_CGLight* l = AddLight(g_lightList, ++g_lightCount, g_ppDevice)->item;
        l->light.Type = D3DLIGHT_POINT;
        l->light.Position = D3DXVECTOR3(x, y, 0.0f);
        l->renderable = false;
        l->Create();
        return l;
    }
    // The calls that make up the frame's structure: targets, clears, scene
    // brackets, presents, effect calls and draws; matrices cut off.
    static std::vector<std::string> Outline() {
        std::vector<std::string> out;
        for (const std::string& line : recording::CallLog()) {
            static const char* const kept[] = {"GetRenderTarget", "SetRenderTarget", "GetDepthStencilSurface",
                                               "SetDepthStencilSurface", "Clear", "BeginScene", "EndScene",
                                               "Present", "effect", "mesh", "tex", "surf"};
            bool keep = false;
            // rfind(k, 0) == 0 is a prefix test.
            for (const char* k : kept) keep = keep || line.rfind(k, 0) == 0;
            // Cutting at ", [" drops the bracketed values: effect3.SetValue("View_Pos", [5 6 25
            // 1], 16) becomes effect3.SetValue("View_Pos".
            if (keep) out.push_back(line.substr(0, line.find(", [")));
        }
        return out;
    }

    win32::TestHost host;
};

int Count(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const std::string& line : lines) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

TEST_F(AlternativeFrame, PhongFramesDrawEachObjectThroughTheirEffectWithItsOwnWorld) {
    struct Case {
        const char* name;
        void (*render)();
        const char* effect;
        bool shadowMap;
    };
    for (const Case& c : {Case{"phong", RenderPhongFrame, "effect3", false},
                          Case{"shadow phong", RenderShadowPhongFrame, "effect4", true}}) {
        SCOPED_TRACE(c.name);
        Start();
        AddMesh(0.0f);
        MAIN_CGLight* light = AddPointLight(-10.0f, 20.0f);
        // Clearing the log drops the setup calls, so the expectations start with the frame itself.
        recording::Clear();
        c.render();
        const std::string e = c.effect;
        std::vector<std::string> expected = {"Clear(0, null, TARGET|ZBUFFER, 0xFFC8C8C8, 1, 0)", "BeginScene()",
                                             e + ".SetMatrix(\"mat_World_View_Proj\"", e + ".SetMatrix(\"matWorld\""};
        // Only the shadow Phong frame binds the shadow map, tex2, and it does so between matWorld
        // and View_Pos.
        if (c.shadowMap) expected.push_back(e + ".SetTexture(\"ShadowMap\", tex2)");
        for (const char* line : {".SetValue(\"View_Pos\"", ".SetValue(\"LightPos\"", ".Begin(0) -> 1 pass", ".BeginPass(0)"})
            expected.push_back(e + line);
        for (const std::string& line : {std::string("mesh2.DrawSubset(0)"), e + ".EndPass()", e + ".End()",
                                        std::string("EndScene()"), std::string("BeginScene()"), std::string("EndScene()"),
                                        std::string("Present(null, null, null, null)"),
                                        std::string("Present(null, null, null, null)")})
            expected.push_back(line);
        EXPECT_EQ(Outline(), expected) << recording::LogText();
        EXPECT_EQ(recording::CallsStartingWith(e + ".SetValue"),
                  (std::vector<std::string>{e + ".SetValue(\"View_Pos\", [5 6 25 1], 16)",
                                            e + ".SetValue(\"LightPos\", [-9.995 20 0 1], 16)"}));
        EXPECT_EQ(light->light.Position.x, -9.995f);
        // Called here so the next case's Start begins from released resources; the fixture's
        // TearDown still runs after the test.
        TearDown();
    }
}

TEST_F(AlternativeFrame, ThePhongLightMovesPerObjectAndEveryObjectGetsItsOwnWorld) {
    Start();
    for (float x : {0.0f, 10.0f, 20.0f}) AddMesh(x);
    MAIN_CGLight* light = AddPointLight(-10.0f, 20.0f);
    recording::Clear();
    RenderPhongFrame();
    // Three objects, three steps: -9.995, -9.99, -9.985; each object is drawn with the position
    // reached so far.
    EXPECT_EQ(recording::CallsStartingWith("effect3.SetValue(\"LightPos\""),
              (std::vector<std::string>{"effect3.SetValue(\"LightPos\", [-9.995 20 0 1], 16)",
                                        "effect3.SetValue(\"LightPos\", [-9.99 20 0 1], 16)",
                                        "effect3.SetValue(\"LightPos\", [-9.985 20 0 1], 16)"}));
    // The steps add up in float, so the test checks with a margin.
    EXPECT_NEAR(light->light.Position.x, -9.985f, 1e-5f);
    // The object's own world, not the identity and not the previous item's.
    EXPECT_EQ(recording::CallsStartingWith("effect3.SetMatrix(\"matWorld\""),
              (std::vector<std::string>{"effect3.SetMatrix(\"matWorld\", [1 0 0 0; 0 1 0 0; 0 0 1 0; 0 0 0 1])",
                                        "effect3.SetMatrix(\"matWorld\", [1 0 0 0; 0 1 0 0; 0 0 1 0; 10 0 0 1])",
                                        "effect3.SetMatrix(\"matWorld\", [1 0 0 0; 0 1 0 0; 0 0 1 0; 20 0 0 1])"}));
    // World x view x projection of the camera at (5, 6, 25) looking along z: x moves by the world's 10 units.
    const std::vector<std::string> wvp = recording::CallsStartingWith("effect3.SetMatrix(\"mat_World_View_Proj\"");
    ASSERT_EQ(wvp.size(), 3u);
    EXPECT_NE(wvp[1].find("; 9.0533 -14.485281"), std::string::npos) << wvp[1];  // (10 - 5) x 1.81066
}

TEST_F(AlternativeFrame, AMissingEffectDrawsNothingThroughItAndALightlessSceneSetsNoLight) {
    // Without the Phong effect there are no effect calls and no mesh draw, but both scene brackets
    // and both Presents remain.
    Start({}, &RenderResources::phongEffect);
    AddMesh(0.0f);
    MAIN_CGLight* light = AddPointLight(-10.0f, 20.0f);
    recording::Clear();
    RenderPhongFrame();
    EXPECT_EQ(Outline(), (std::vector<std::string>{"Clear(0, null, TARGET|ZBUFFER, 0xFFC8C8C8, 1, 0)", "BeginScene()",
                                                   "EndScene()", "BeginScene()", "EndScene()",
                                                   "Present(null, null, null, null)", "Present(null, null, null, null)"}))
        << recording::LogText();
    EXPECT_EQ(light->light.Position.x, -9.995f);  // the light keeps its pace
    TearDown();

    Start();
    AddMesh(0.0f);
    recording::Clear();
    RenderShadowPhongFrame();
    // With no light, LightPos is never set, yet the box is still drawn once.
    EXPECT_EQ(recording::CallsStartingWith("effect4.SetValue(\"LightPos\""), std::vector<std::string>{});
    EXPECT_EQ(Count(recording::CallLog(), "mesh2.DrawSubset"), 1);
    // With no light the depth pass looks straight down on the objects.
    RenderShadowMapFrame();
    // The eye stands straight above the target: higher in y, the same in x and z.
    EXPECT_GT(Light().lightEye.y, Light().lightTarget.y);
    EXPECT_FLOAT_EQ(Light().lightEye.x, Light().lightTarget.x);
    EXPECT_FLOAT_EQ(Light().lightEye.z, Light().lightTarget.z);
    TearDown();

    // Without the depth effect, shadow_map.fx is the first one created and so becomes effect1.
    Start({}, &RenderResources::shadowDepthEffect);
    AddMesh(0.0f);
    AddPointLight(-10.0f, 20.0f);
    recording::Clear();
    RenderShadowMapFrame();
    // effect1 is now the shadow pass's: the depth pass left nothing behind.
    EXPECT_EQ(recording::LogText().find("Shadow_Depth"), std::string::npos);
    EXPECT_EQ(recording::LogText().find("mat_light_world_view_proj"), std::string::npos);
    EXPECT_EQ(Count(recording::CallLog(), "effect1.BeginPass"), 1);
    EXPECT_EQ(Count(recording::CallLog(), "Present"), 5);  // the shadow pass's frame and two Phong frames
}

TEST_F(AlternativeFrame, PostProcessDrawsTheObjectsIntoTheSceneTextureThenTheQuadOncePerPassAndOnceMore) {
    recording::RecordingScript script;
    // The scripted effects report two passes from Begin, so the per-pass draws show twice.
    script.effectPasses = 2;
    Start(script);
    AddMesh(0.0f);
    recording::Clear();
    RenderPostProcessFrame();
    EXPECT_EQ(Outline(),
              (std::vector<std::string>{
                  "BeginScene()", "GetRenderTarget(0) -> backbuffer", "SetRenderTarget(0, tex3.level0)",
                  // the scene texture's own depth buffer is cleared too
                  "Clear(0, null, TARGET|ZBUFFER, 0x00000000, 1, 0)", "mesh2.DrawSubset(0)",
                  "SetRenderTarget(0, backbuffer)", "Clear(0, null, TARGET|ZBUFFER, 0xFFC8C8C8, 1, 0)",
                  "effect5.SetTechnique(\"a_POST\")", "effect5.SetTexture(\"Texture\", tex3)",
                  "effect5.Begin(0) -> 2 passes", "mesh1.DrawSubset(0)", "effect5.BeginPass(0)", "mesh1.DrawSubset(0)",
                  "effect5.EndPass()", "effect5.BeginPass(1)", "mesh1.DrawSubset(0)", "effect5.EndPass()",
                  "effect5.End()", "EndScene()", "Present(null, null, null, null)"}))
        << recording::LogText();
    // The back buffer reference that GetRenderTarget took is released exactly once.
    EXPECT_EQ(Count(recording::CallLog(), "backbuffer.Release"), 1);
}

TEST_F(AlternativeFrame, ShadowMapFrameSwitchesTargetsInOrderAndPresentsPerPass) {
    recording::RecordingScript script;
    script.effectPasses = 2;
    Start(script);
    AddMesh(0.0f);
    AddPointLight(-10.0f, 20.0f);
    recording::Clear();
    RenderShadowMapFrame();
    std::vector<std::string> structure;
    for (const std::string& line : Outline()) {
        // Keeps only target switches, clears, techniques and effect4's Begin, so the order of
        // targets can be read at a glance.
        const bool wanted = line.rfind("SetRenderTarget", 0) == 0 || line.rfind("SetDepthStencil", 0) == 0 ||
                            line.rfind("effect1.SetTechnique", 0) == 0 || line.rfind("effect2.SetTechnique", 0) == 0 ||
                            line.rfind("effect4.Begin(", 0) == 0 || line.rfind("Clear", 0) == 0;
        if (wanted) structure.push_back(line);
    }
    const std::string black = "Clear(0, null, TARGET|ZBUFFER, 0xFF000000, 1, 0)";
    const std::string grey = "Clear(0, null, TARGET|ZBUFFER, 0xFFC8C8C8, 1, 0)";
    EXPECT_EQ(structure,
              (std::vector<std::string>{"SetRenderTarget(0, tex1.level0)", black, "effect1.SetTechnique(\"Shadow_Depth\")",
                                        black, black,  // RenderFrame once per pass
                                        "SetRenderTarget(0, tex2.level0)", black,
                                        "effect2.SetTechnique(\"Shadow_ShadowMap\")", black, black,
                                        "SetRenderTarget(0, tex3.level0)", grey, "effect4.Begin(0) -> 2 passes",
                                        "SetRenderTarget(0, backbuffer)", "SetDepthStencilSurface(null)", grey, grey,
                                        "effect4.Begin(0) -> 2 passes"}))
        << recording::LogText();
    // Two scripted passes each: 2 Presents for the depth pass, 2 for the shadow-map pass and 2 for
    // each of the two effect4 frames.
    EXPECT_EQ(Count(recording::CallLog(), "Present"), 2 + 2 + 2 * 2);
    EXPECT_EQ(recording::CallsStartingWith("effect2.SetFloat"),
              std::vector<std::string>{"effect2.SetFloat(\"SHADOW_MAP_SIZE\", 1024)"});
    EXPECT_EQ(recording::CallsStartingWith("effect2.SetTexture"),
              std::vector<std::string>{"effect2.SetTexture(\"DepthMap\", tex1)"});
}

TEST_F(AlternativeFrame, TheLightLooksFromTheFirstLightAtTheObjectsAndHoldsThemAll) {
    Start();
    MAIN_CGObject* a = AddMesh(-6.0f);
    MAIN_CGObject* b = AddMesh(9.0f);
    AddPointLight(-30.0f, 40.0f);
    AddPointLight(50.0f, 5.0f);  // only the first light counts
    RenderShadowMapFrame();
    EXPECT_FLOAT_EQ(Light().lightEye.x, -30.0f);
    EXPECT_FLOAT_EQ(Light().lightEye.y, 40.0f);
    D3DXMATRIX lightViewProjection;
    D3DXMatrixMultiply(&lightViewProjection, &Light().lightView, &Light().lightProjection);
    // Every vertex of both objects, where their own world puts it, lands in the map and between its planes.
    for (MAIN_CGObject* o : {a, b}) {
        void* data = nullptr;
        // The box's vertices are read in place. Each vertex's first 12 bytes are taken as its
        // position, so the position must come first in the vertex layout.
        ASSERT_EQ(o->mesh->LockVertexBuffer(D3DLOCK_READONLY, &data), D3D_OK);
        const DWORD stride = o->mesh->GetNumBytesPerVertex();
        for (DWORD i = 0; i < o->mesh->GetNumVertices(); ++i) {
            D3DXVECTOR3 local, world, clip;
            std::memcpy(&local, static_cast<const char*>(data) + i * stride, sizeof local);
            D3DXVec3TransformCoord(&world, &local, &o->world);
            // TransformCoord divides by w, so clip holds normalized device coordinates; Direct3D
            // keeps depth in 0..1.
            D3DXVec3TransformCoord(&clip, &world, &lightViewProjection);
            EXPECT_LE(std::fabs(clip.x), 1.0f);
            EXPECT_LE(std::fabs(clip.y), 1.0f);
            EXPECT_GT(clip.z, 0.0f);
            EXPECT_LT(clip.z, 1.0f);
        }
        o->mesh->UnlockVertexBuffer();
    }
    // The light aims between the two boxes, which stand at x = -6 and x = 9.
    EXPECT_GT(Light().lightTarget.x, -6.0f);
    EXPECT_LT(Light().lightTarget.x, 9.0f);
}

TEST_F(AlternativeFrame, EverySurfaceReferenceTakenIsGivenBack) {
    Start();
    AddMesh(0.0f);
    AddPointLight(-10.0f, 20.0f);
    recording::Clear();
    for (int i = 0; i < 5; ++i) {
        RenderShadowMapFrame();
        RenderPostProcessFrame();
    }
    const std::vector<std::string> log = recording::CallLog();
    // Each GetRenderTarget across the ten frames is matched by one release of the back buffer.
    EXPECT_EQ(Count(log, "GetRenderTarget"), Count(log, "backbuffer.Release"));
    // One reference held by each surface global, whatever the number of frames.
    // (The scene surface's was taken by device setup, before this log.)
    for (const auto& [texture, held] : {std::pair{"tex1", 1}, {"tex2", 1}, {"tex3", 0}}) {
        SCOPED_TRACE(texture);
        EXPECT_EQ(Count(log, std::string(texture) + ".GetSurfaceLevel"), Count(log, std::string(texture) + ".Release") + held);
    }
}

TEST_F(AlternativeFrame, InsideTheLightPassesEveryObjectDrawsPlainlyThroughThePass) {
    Start();
    MAIN_CGObject* lit = AddMesh(0.0f);
    // Created after the five shared effects, so it is effect6 in the log.
    D3DXCreateEffectFromFileA(g_pDevice, "fx\\own.fx", nullptr, nullptr, 0, nullptr, &lit->effects[0], nullptr);
    lit->effectCount = 1;
    MAIN_CGObject* glass = AddMesh(10.0f);
    glass->alpha = 150;
    AddPointLight(-10.0f, 20.0f);
    recording::Clear();
    RenderShadowMapFrame();
    // The object's own effect (effect6) runs only in the two Phong frames,
    // nested in their passes; the glass blends only there too.
    EXPECT_EQ(Count(recording::CallLog(), "effect6.BeginPass"), 2);
    EXPECT_EQ(Count(recording::CallLog(), "SetRenderState(ALPHABLENDENABLE, 1)"), 2);
    // The frames leave the object's effect count and alpha as they found them.
    EXPECT_EQ(lit->effectCount, 1);
    EXPECT_EQ(glass->alpha, 150);
}

}  // namespace
