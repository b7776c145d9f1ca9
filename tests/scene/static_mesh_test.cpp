// Static mesh objects against the recording device: loading with its
// fallbacks and boxes, the three draw modes, effects and their parameters.
#include "scene/static_mesh.h"

#include "scene/shared_content.h"

#include "platform/win32/test_host.h"
#include "support/recording_scene.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The text that the missing-mesh box puts before the path.
const std::string kModelNotFound = "\xED\xE5 \xED\xE0\xE9\xE4\xE5\xED\xE0 \xEC\xEE\xE4\xE5\xEB\xFC: ";
// The log form of the plain white material drawn when an object has no materials.
const std::string kWhite = "D(1,1,1,1) A(1,1,1,1) S(0,0,0,0) E(0,0,0,0) P0";

// Only diffuse and specular are set, leaving ambient zero so the tests can see LoadModel copy
// diffuse into ambient.
D3DMATERIAL9 Material(float r, float g, float b) {
    D3DMATERIAL9 m{};
    m.Diffuse = {r, g, b, 1.0f};
    m.Specular = {0.5f, 0.5f, 0.5f, 1.0f};
    return m;
}

class StaticMesh : public ::testing::Test {
protected:
    // Installing the host first sends message boxes and the clock to it for every test.
    void SetUp() override { host.Install(); }
    void TearDown() override {
        // The object goes before the device stops, since its destructor releases what it made on
        // the device.
        object.reset();
        testing_support::StopRecordingDevice();
    }

    // A new object on the recording device; the log then starts empty.
    MAIN_CGObject& Make(const recording::RecordingScript& script = {}) {
        testing_support::StartRecordingDevice(script);
        object = std::make_unique<MAIN_CGObject>(g_ppDevice);
        // An alpha of 100 is the fixed, unblended mode with materials.
        object->alpha = 100;
        return *object;
    }

    void AddEffect(const char* path, const char* technique) {
        // effectCount is the next free slot. Paths and techniques are only stored here; LoadModel
        // turns them into effects, so this must come before it.
        const int i = object->effectCount++;
        StringCchCopyA(object->effectPaths[i], kObjectTextSize, path);
        StringCchCopyA(object->effectTechniques[i], kObjectTextSize, technique);
    }

    std::vector<std::string> Boxes() const {
        std::vector<std::string> out;
        // Each box reads as its caption, a colon, then its text.
        for (const auto& b : host.boxes) out.push_back(b.caption + ": " + b.text);
        return out;
    }

    // The calls of one Render, from a fresh log.
    std::vector<std::string> Rendered() {
        recording::Clear();
        // This eye comes back in the g_vEye and camera-position values given to the effects.
        const D3DXVECTOR3 eye(1.0f, 2.0f, 3.0f);
        object->Render(&eye);
        return recording::CallLog();
    }

    win32::TestHost host;
    testing_support::TempFolder folder{true};  // texture files are looked for on disk
    std::unique_ptr<MAIN_CGObject> object;
};

// Only names with a file behind them are tried, so a texture found under a
// later name leaves no failed try behind; a file that is there and does not
// load is tried and the search goes on.
TEST_F(StaticMesh, TexturesAreSoughtUnderTheirNameThenTexturesThenBlank) {
    // Only these files exist: odd.dds is not written, and the Textures file is written in a
    // different letter case from the lowercase path that gets tried.
    for (const char* file : {"wall.bmp", "floor.jpg", "Textures/FLOOR.jpg", "blank.bmp"}) folder.Write(file, "x");
    recording::RecordingScript script;
    script.meshFiles = {{"room.x",
                         {12, 8, D3DFVF_XYZ | D3DFVF_NORMAL,
                          {{Material(1, 0, 0), "wall.bmp", true},
                           {Material(0, 1, 0), "floor.jpg", true},
                           {Material(0, 0, 1), "odd.dds", true},
                           {Material(1, 1, 1), "", true},
                           {Material(1, 1, 0), "", false}}}}};
    script.failingPaths = {"floor.jpg"};  // there, but it does not load
    MAIN_CGObject& o = Make(script);
    o.position = D3DXVECTOR3(1.0f, 2.0f, 3.0f);
    ASSERT_EQ(o.LoadModel("room.x", nullptr), S_OK);
    const std::vector<std::string> expected = {
        "D3DXLoadMeshFromXA(\"room.x\", SYSTEMMEM) -> mesh1, 5 materials",
        "D3DXCreateTextureFromFileA(\"wall.bmp\") -> tex1",
        "D3DXCreateTextureFromFileA(\"floor.jpg\") -> E_FAIL",
        "D3DXCreateTextureFromFileA(\"textures\\\\floor.jpg\") -> tex2",
        "D3DXCreateTextureFromFileA(\"blank.bmp\") -> tex3",
    };
    EXPECT_EQ(recording::CallLog(), expected) << recording::LogText();
    // No box appears, because every named texture ended with a file that loaded.
    EXPECT_TRUE(host.boxes.empty());
    ASSERT_EQ(o.materialCount, 5u);
    // Ambient follows diffuse; the rest of the material is the file's.
    EXPECT_EQ(o.materials[0].Ambient.r, 1.0f);
    EXPECT_EQ(o.materials[0].Ambient.g, 0.0f);
    EXPECT_EQ(o.materials[0].Specular.r, 0.5f);
    EXPECT_EQ(o.textures[3], nullptr);
    EXPECT_EQ(o.textures[4], nullptr);
    // LoadModel also builds world as a translation to the position set before it.
    EXPECT_EQ(o.world, D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1));
}

TEST_F(StaticMesh, ATextureFoundNowhereShowsItsTexturesPath) {
    recording::RecordingScript script;
    script.meshFiles = {{"a.x", {12, 8, D3DFVF_XYZ | D3DFVF_NORMAL, {{Material(1, 1, 1), "gone.bmp", true}}}}};
    MAIN_CGObject& o = Make(script);  // no file at all, not even "blank.bmp"
    ASSERT_EQ(o.LoadModel("a.x", nullptr), S_OK);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"game.exe: textures\\gone.bmp"}));
    EXPECT_TRUE(recording::CallsStartingWith("D3DXCreateTextureFromFileA").empty());
    EXPECT_EQ(o.textures[0], nullptr);
}

TEST_F(StaticMesh, AMissingMeshShowsItsPathAndLoadsTheStandIn) {
    recording::RecordingScript script;
    script.failingPaths = {"gone.x"};
    MAIN_CGObject& o = Make(script);
    ASSERT_EQ(o.LoadModel("gone.x", nullptr), S_OK);
    // The box names the missing file, then blank.x loads in its place, so LoadModel still returns
    // S_OK.
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"game.exe: " + kModelNotFound + "gone.x"}));
    EXPECT_EQ(recording::CallLog(), (std::vector<std::string>{"D3DXLoadMeshFromXA(\"gone.x\", SYSTEMMEM) -> E_FAIL",
                                                              "D3DXLoadMeshFromXA(\"blank.x\", SYSTEMMEM) -> mesh1, 1 material"}));
    EXPECT_EQ(Rendered().size(), 6u);  // world, two states, material, texture, subset
}

// Past the scene's budget for what it makes of files a new mesh is not
// loaded: its box and stand-in take over (the stand-in, a new file too, is
// refused as well, so the object draws nothing), the reason goes to
// standard error, and files loaded before are still shared.
TEST_F(StaticMesh, PastTheContentBudgetNewFilesFailAndLoadedOnesAreShared) {
    recording::RecordingScript script;
    script.meshFiles = {{"a.x", {12, 8, D3DFVF_XYZ | D3DFVF_NORMAL, {{Material(1, 1, 1), "", true}}}},
                        {"b.x", {12, 8, D3DFVF_XYZ | D3DFVF_NORMAL, {{Material(1, 1, 1), "", true}}}}};
    struct BudgetCase {
        const char* name;
        std::size_t budget;  // 0: the default
        HRESULT second;
        std::size_t boxes;
    };
    const BudgetCase cases[] = {
        {"the default budget takes both", 0, S_OK, 0},
        {"one byte takes the first file only", 1, E_FAIL, 1},
    };
    for (const BudgetCase& c : cases) {
        SCOPED_TRACE(c.name);
        host.boxes.clear();
        MAIN_CGObject& first = Make(script);
        // SetContentBudget returns the budget it replaces, which each case restores at its end so
        // later tests run with the default.
        const std::size_t before = scene::SetContentBudget(c.budget);
        auto second = std::make_unique<MAIN_CGObject>(g_ppDevice);
        auto third = std::make_unique<MAIN_CGObject>(g_ppDevice);
        // The first file is taken even under a one-byte budget; only b.x, a new file past the
        // budget, fails and shows its box.
        EXPECT_EQ(first.LoadModel("a.x", nullptr), S_OK);
        EXPECT_EQ(second->LoadModel("b.x", nullptr), c.second);
        EXPECT_EQ(third->LoadModel("a.x", nullptr), S_OK);
        // Loading a.x again shares the first object's mesh instead of making a new one, under
        // either budget.
        EXPECT_EQ(third->mesh, first.mesh);
        EXPECT_EQ(host.boxes.size(), c.boxes);
        if (c.boxes) {
            EXPECT_EQ(Boxes()[0], "game.exe: " + kModelNotFound + "b.x");
        }
        scene::SetContentBudget(before);
        // Every object is destroyed before the device stops, so each case starts on a fresh
        // device.
        second.reset();
        third.reset();
        object.reset();
        testing_support::StopRecordingDevice();
    }
}

TEST_F(StaticMesh, WithoutEvenTheStandInNothingIsDrawn) {
    recording::RecordingScript script;
    script.failingPaths = {"gone.x", "blank.x"};
    MAIN_CGObject& o = Make(script);
    AddEffect("fx\\a.fx", "T");
    // When blank.x also fails, LoadModel returns E_FAIL; the failed fallback adds no second box.
    EXPECT_EQ(o.LoadModel("gone.x", nullptr), E_FAIL);
    EXPECT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(Rendered(), (std::vector<std::string>{}));  // no mesh: no draw, no crash
}

// One draw-mode case: the object's alpha, how many effects it gets, and the full call list of one
// Render.
struct ModeCase {
    const char* name;
    int alpha;
    int effects;
    std::vector<std::string> calls;
};

TEST_F(StaticMesh, TheDrawModeFollowsAlphaThenEffects) {
    const std::string world = "SetTransform(WORLD, [1 0 0 0; 0 1 0 0; 0 0 1 0; 0 0 0 1])";
    const std::string material = "SetMaterial(D(1,1,1,1) A(1,1,1,1) S(0,0,0,0) E(0,0,0,0) P0)";
    const std::vector<std::string> subset = {material, "SetTexture(0, null)", "mesh1.DrawSubset(0)"};
    auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // The fixed mode sets the world, turns culling off (1 is D3DCULL_NONE) and turns blending off
    // before drawing the subset.
    const std::vector<std::string> fixed =
        with({world, "SetRenderState(CULLMODE, 1)", "SetRenderState(ALPHABLENDENABLE, 0)"}, subset);
    // The blended mode turns blending on with source ONE (2) and destination INVSRCALPHA (6), and
    // sets no cull mode.
    const std::vector<std::string> blended = with(
        {world, "SetRenderState(ALPHABLENDENABLE, 1)", "SetRenderState(SRCBLEND, 2)", "SetRenderState(DESTBLEND, 6)"},
        subset);
    const ModeCase cases[] = {
        {"default alpha, no effects: fixed", 100, 0, fixed},
        {"negative alpha: fixed, materials loaded", -5, 0, fixed},
        {"alpha above 100: blended, even with effects", 101, 1, blended},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        MAIN_CGObject& o = Make();
        o.alpha = c.alpha;
        for (int i = 0; i < c.effects; ++i) AddEffect("fx\\a.fx", "T");
        ASSERT_EQ(o.LoadModel("box.x", nullptr), S_OK);
        EXPECT_EQ(Rendered(), c.calls) << recording::LogText();
        // Restarting the device for each case restarts the names in the log, so every case expects
        // mesh1.
        object.reset();
        testing_support::StopRecordingDevice();
    }
}

TEST_F(StaticMesh, EveryPassOfEveryEffectDrawsEverySubset) {
    recording::RecordingScript script;
    // Each effect reports two passes.
    script.effectPasses = 2;
    script.meshFiles = {{"two.x", {12, 8, D3DFVF_XYZ | D3DFVF_NORMAL, {{Material(1, 0, 0), "", false},
                                                                     {Material(0, 1, 0), "", false}}}}};
    MAIN_CGObject& o = Make(script);
    AddEffect("fx\\a.fx", "Main");
    AddEffect("fx\\b.fx", "Other");
    ASSERT_EQ(o.LoadModel("two.x", nullptr), S_OK);
    // Effects are created in order during LoadModel with flags 0, and each is then given its
    // technique.
    EXPECT_EQ(recording::CallsStartingWith("D3DXCreateEffectFromFileA"),
              (std::vector<std::string>{"D3DXCreateEffectFromFileA(\"fx\\\\a.fx\", 0) -> effect1",
                                        "D3DXCreateEffectFromFileA(\"fx\\\\b.fx\", 0) -> effect2"}));
    EXPECT_EQ(recording::CallsStartingWith("effect"),
              (std::vector<std::string>{"effect1.SetTechnique(\"Main\")", "effect2.SetTechnique(\"Other\")"}));

    const std::vector<std::string> calls = Rendered();
    std::vector<std::string> drawing;  // everything but the parameter settings
    // The filter keeps device calls such as SetTransform and SetMaterial but drops effect
    // parameter calls, which have a dot before Set.
    for (const std::string& c : calls)
        if (c.find(".Set") == std::string::npos) drawing.push_back(c);
    // World, view and projection are read once per Render, before any effect begins; no cull mode
    // is set on the effect path.
    std::vector<std::string> expected = {"SetTransform(WORLD, [1 0 0 0; 0 1 0 0; 0 0 1 0; 0 0 0 1])",
                                         "SetRenderState(ALPHABLENDENABLE, 0)", "GetTransform(WORLD)",
                                         "GetTransform(VIEW)", "GetTransform(PROJECTION)"};
    for (const char* effect : {"effect1", "effect2"}) {
        expected.push_back(std::string(effect) + ".Begin(0) -> 2 passes");
        for (int pass = 0; pass < 2; ++pass) {
            expected.push_back(std::string(effect) + ".BeginPass(" + std::to_string(pass) + ")");
            for (int s = 0; s < 2; ++s) {
                // Inside each pass every subset gets its own material, with ambient equal to
                // diffuse, and its texture before it draws.
                expected.push_back(std::string("SetMaterial(") + (s == 0 ? "D(1,0,0,1) A(1,0,0,1)" : "D(0,1,0,1) A(0,1,0,1)") +
                                   " S(0.5,0.5,0.5,1) E(0,0,0,0) P0)");
                expected.push_back("SetTexture(0, null)");
                expected.push_back("mesh1.DrawSubset(" + std::to_string(s) + ")");
            }
            expected.push_back(std::string(effect) + ".EndPass()");
        }
        expected.push_back(std::string(effect) + ".End()");
    }
    EXPECT_EQ(drawing, expected) << recording::LogText();
}

TEST_F(StaticMesh, OneFailingEffectLeavesTheObjectWithoutEffects) {
    recording::RecordingScript script;
    script.failingPaths = {"fx\\b.fx"};
    MAIN_CGObject& o = Make(script);
    AddEffect("fx\\a.fx", "T");
    AddEffect("fx\\b.fx", "T");
    AddEffect("fx\\c.fx", "T");
    ASSERT_EQ(o.LoadModel("box.x", nullptr), S_OK);
    // One failure clears the whole effect count, so the object falls back to the fixed path with
    // its cull mode.
    EXPECT_EQ(o.effectCount, 0);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"game.exe: fx\\b.fx"}));
    EXPECT_EQ(recording::CallsStartingWith("D3DXCreateEffectFromFileA").size(), 2u);  // c.fx is never tried
    const std::vector<std::string> calls = Rendered();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetRenderState(CULLMODE, 1)"), calls.end());
    EXPECT_TRUE(recording::CallsStartingWith("effect").empty()) << recording::LogText();
    // The effect made before the failure is still the object's to release.
    recording::Clear();
    object.reset();
    EXPECT_EQ(recording::CallsStartingWith("effect1.Release()").size(), 1u) << recording::LogText();
}

TEST_F(StaticMesh, TheLevelsDiffuseTextureReplacesEveryMaterialTexture) {
    folder.Write("own.bmp", "x");
    recording::RecordingScript script;
    script.meshFiles = {{"a.x", {12, 8, D3DFVF_XYZ | D3DFVF_NORMAL, {{Material(1, 1, 1), "own.bmp", true},
                                                                   {Material(1, 1, 1), "", false}}}}};
    MAIN_CGObject& o = Make(script);
    // level.bmp is created first and so becomes tex1; the material's own.bmp becomes tex2 during
    // LoadModel.
    D3DXCreateTextureFromFileA(g_pDevice, "level.bmp", &o.diffuseTexture);
    ASSERT_EQ(o.LoadModel("a.x", nullptr), S_OK);
    EXPECT_NE(o.textures[0], nullptr);  // still loaded
    // LoadModel itself sets no texture on the device.
    EXPECT_EQ(recording::CallsStartingWith("SetTexture(").size(), 0u);
    Rendered();
    // Render binds the level's texture for both subsets, including the one without a texture of
    // its own.
    EXPECT_EQ(recording::CallsStartingWith("SetTexture("),
              (std::vector<std::string>{"SetTexture(0, tex1)", "SetTexture(0, tex1)"}));
}

TEST_F(StaticMesh, AlphaZeroLoadsNoMaterialsAndDrawsPlainWhite) {
    folder.Write("own.bmp", "x");
    recording::RecordingScript script;
    script.meshFiles = {{"a.x", {12, 8, D3DFVF_XYZ | D3DFVF_NORMAL, {{Material(1, 0, 0), "own.bmp", true}}}}};
    MAIN_CGObject& o = Make(script);
    o.alpha = 0;
    ASSERT_EQ(o.LoadModel("a.x", nullptr), S_OK);
    // An alpha of 0 leaves both arrays null and loads no texture, even though the material names
    // one.
    EXPECT_EQ(o.materials, nullptr);
    EXPECT_EQ(o.textures, nullptr);
    EXPECT_TRUE(recording::CallsStartingWith("D3DXCreateTextureFromFileA").empty());
    Rendered();
    // Render falls back to one plain white material.
    EXPECT_EQ(recording::CallsStartingWith("SetMaterial("), (std::vector<std::string>{"SetMaterial(" + kWhite + ")"}));
    EXPECT_EQ(recording::CallsStartingWith("mesh1.DrawSubset"), (std::vector<std::string>{"mesh1.DrawSubset(0)"}));
}

TEST_F(StaticMesh, DestructionReleasesEverythingTheObjectHolds) {
    folder.Write("own.bmp", "x");
    recording::RecordingScript script;
    script.meshFiles = {{"a.x", {12, 8, D3DFVF_XYZ | D3DFVF_NORMAL, {{Material(1, 1, 1), "own.bmp", true}}}}};
    MAIN_CGObject& o = Make(script);
    // These become tex1 and tex2, and own.bmp becomes tex3 during LoadModel.
    D3DXCreateTextureFromFileA(g_pDevice, "d.bmp", &o.diffuseTexture);
    D3DXCreateTextureFromFileA(g_pDevice, "r.bmp", &o.reflectionTexture);
    AddEffect("fx\\a.fx", "T");
    ASSERT_EQ(o.LoadModel("a.x", nullptr), S_OK);
    Rendered();
    recording::Clear();
    object.reset();
    std::vector<std::string> released = recording::CallLog();
    // Sorting makes the check independent of the order of release.
    std::sort(released.begin(), released.end());
    EXPECT_EQ(released, (std::vector<std::string>{"effect1.Release()", "mesh1.Release()", "tex1.Release()",
                                                  "tex2.Release()", "tex3.Release()"}));
}

// The parameters of one effect for an object translated to (1, 2, 3), a view
// moved 10 along z, a projection scaling x and y by 2, and a light at
// (1, 2, 3) pointing down.
TEST_F(StaticMesh, EffectParametersForATranslatedObjectAndALight) {
    MAIN_CGObject& o = Make();
    o.position = D3DXVECTOR3(1.0f, 2.0f, 3.0f);
    AddEffect("fx\\a.fx", "T");
    AddEffect("fx\\b.fx", "T");
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    light.Position = D3DXVECTOR3(1.0f, 2.0f, 3.0f);
    light.Direction = D3DXVECTOR3(0.0f, -1.0f, 0.0f);
    // The light given to LoadModel is kept and feeds the LIGHT and light-direction parameters on
    // each Render.
    ASSERT_EQ(o.LoadModel("box.x", &light), S_OK);
    // The order of creation fixes the names: reflection is tex1, diffuse tex2, bump tex3 and
    // height tex4.
    D3DXCreateTextureFromFileA(g_pDevice, "r.dds", &o.reflectionTexture);
    D3DXCreateTextureFromFileA(g_pDevice, "d.bmp", &o.diffuseTexture);
    D3DXCreateTextureFromFileA(g_pDevice, "b.bmp", &o.bumpTexture);
    D3DXCreateTextureFromFileA(g_pDevice, "h.bmp", &o.heightTexture);
    D3DXMATRIX view, projection;
    D3DXMatrixTranslation(&view, 0.0f, 0.0f, 10.0f);
    D3DXMatrixScaling(&projection, 2.0f, 2.0f, 1.0f);
    g_pDevice->SetTransform(D3DTS_VIEW, &view);
    g_pDevice->SetTransform(D3DTS_PROJECTION, &projection);
    // The clock is in milliseconds, so 12345 becomes a Timer of 12.345.
    host.clock = 12345;

    Rendered();
    // WorldViewProjection takes the world's (1,2,3), adds the view's 10 on z to get (1,2,13), then
    // the projection doubles x and y to give (2,4,13). The inverses negate the translations, and
    // WorldITXf moves the world's negated translation into the last column. g_vEye is the eye with
    // w 0.5. The three direction values equal the negation of position plus direction: (1,2,3) +
    // (0,-1,0) = (1,1,3).
    const std::vector<std::string> expected = {
        "effect1.SetMatrix(\"World\", [1 0 0 0; 0 1 0 0; 0 0 1 0; 1 2 3 1])",
        "effect1.SetMatrix(\"WorldXf\", [1 0 0 0; 0 1 0 0; 0 0 1 0; 1 2 3 1])",
        "effect1.SetMatrix(\"View\", [1 0 0 0; 0 1 0 0; 0 0 1 0; 0 0 10 1])",
        "effect1.SetMatrix(\"ViewProjection\", [2 0 0 0; 0 2 0 0; 0 0 1 0; 0 0 10 1])",
        "effect1.SetMatrix(\"Projection\", [2 0 0 0; 0 2 0 0; 0 0 1 0; 0 0 0 1])",
        "effect1.SetMatrix(\"WorldViewProjection\", [2 0 0 0; 0 2 0 0; 0 0 1 0; 2 4 13 1])",
        "effect1.SetMatrix(\"WvpXf\", [2 0 0 0; 0 2 0 0; 0 0 1 0; 2 4 13 1])",
        "effect1.SetMatrix(\"WorldViewProj\", [2 0 0 0; 0 2 0 0; 0 0 1 0; 2 4 13 1])",
        "effect1.SetMatrix(\"WorldView\", [1 0 0 0; 0 1 0 0; 0 0 1 0; 1 2 13 1])",
        "effect1.SetMatrix(\"ViewIXf\", [1 0 0 0; 0 1 0 0; 0 0 1 0; 0 0 -10 1])",
        "effect1.SetMatrix(\"WorldViewInverse\", [1 0 0 0; 0 1 0 0; 0 0 1 0; -1 -2 -13 1])",
        "effect1.SetMatrix(\"WorldITXf\", [1 0 0 -1; 0 1 0 -2; 0 0 1 -3; 0 0 0 1])",
        "effect1.SetTexture(\"g_txEnvMap\", tex1)",
        "effect1.SetTexture(\"Tex0\", tex1)",
        "effect1.SetTexture(\"EnvironmentMap\", tex1)",
        "effect1.SetTexture(\"envTexture\", tex1)",
        "effect1.SetTexture(\"EnvTexture\", tex1)",
        "effect1.SetTexture(\"MaterialTexture\", tex2)",
        "effect1.SetTexture(\"ModelTex\", tex2)",
        "effect1.SetTexture(\"ColorTexture\", tex2)",
        "effect1.SetTexture(\"__Normals_Relief_1_color_tex\", tex2)",
        "effect1.SetTexture(\"NormalMapTexture\", tex3)",
        "effect1.SetTexture(\"NormalTexture\", tex3)",
        "effect1.SetTexture(\"GlossTexture\", tex3)",
        "effect1.SetTexture(\"HeightTexture\", tex4)",
        "effect1.SetFloat(\"Timer\", 12.345)",
        "effect1.SetVector(\"g_vEye\", (1,2,3,0.5))",
        "effect1.SetValue(\"g_CamPos\", [1 2 3], 12)",
        "effect1.SetValue(\"CameraPos\", [1 2 3], 12)",
        "effect1.SetValue(\"g_LightDir\", [-1 -1 -3], 12)",
        "effect1.SetValue(\"DirFromLight\", [-1 -1 -3], 12)",
        "effect1.SetValue(\"LightDir\", [-1 -1 -3], 12)",
        "effect1.SetValue(\"g_vLight\", [1 2 3], 12)",
        "effect1.SetValue(\"LightPosition\", [1 2 3], 12)",
        "effect1.SetValue(\"__light0_position\", [1 2 3], 12)",
    };
    std::vector<std::string> first = recording::CallsStartingWith("effect1.Set");
    // After these come three more SetValue calls, the first of them named LIGHT.
    ASSERT_EQ(first.size(), expected.size() + 3) << recording::LogText();
    EXPECT_EQ(std::vector<std::string>(first.begin(), first.begin() + expected.size()), expected);
    for (std::size_t i = expected.size(); i < first.size(); ++i) {
        SCOPED_TRACE(first[i]);
        // 104 bytes is the size of a D3DLIGHT9.
        EXPECT_EQ(first[i].rfind(", 104)"), first[i].size() - 6);  // the whole D3DLIGHT9 record
    }
    EXPECT_EQ(first[expected.size()].rfind("effect1.SetValue(\"LIGHT\", ", 0), 0u);
    // The second effect receives exactly the same values.
    std::vector<std::string> second = recording::CallsStartingWith("effect2.Set");
    // Renaming effect2 to effect1 lets the two lists compare line by line.
    for (std::string& line : second) line.replace(0, 7, "effect1");
    EXPECT_EQ(second, first);
}

TEST_F(StaticMesh, WithoutALightOrTexturesOnlyTheirNamesAreLeftOut) {
    MAIN_CGObject& o = Make();
    AddEffect("fx\\a.fx", "T");
    ASSERT_EQ(o.LoadModel("box.x", nullptr), S_OK);
    Rendered();
    const std::vector<std::string> set = recording::CallsStartingWith("effect1.Set");
    EXPECT_EQ(set.size(), 16u) << recording::LogText();  // 12 matrices, timer, eye and two eye values
    // With no texture or light, their names are skipped entirely rather than set to null.
    for (const std::string& line : set) {
        EXPECT_EQ(line.find("SetTexture"), std::string::npos) << line;
        EXPECT_EQ(line.find("Light"), std::string::npos) << line;
        EXPECT_EQ(line.find("LIGHT"), std::string::npos) << line;
    }
}

}  // namespace
