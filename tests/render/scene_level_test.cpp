// The whole scene as the viewer builds it: a level fixture (tests/fixtures/
// level) made of meshes from tests/data, one of them drawn through an effect
// of the fixture's own, loaded by LoadScene and drawn by the frame's own
// pieces through the real device.
#include "offscreen_device.h"
#include "picture.h"

#include "app/scene_loading.h"
#include "globals/device_globals.h"
#include "globals/scene_lists.h"
#include "render/camera.h"
#include "render/frame.h"
#include "render/screen_text.h"
#include "scene/light.h"
#include "scene/object_list.h"
#include "scene/static_mesh.h"
#include "support/temp_folder.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace render_test {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// The fixture's own files (level, effect lists, effects), then the files of
// tests/data that its copies.txt names.
void BuildLevelFolder(const testing_support::TempFolder& folder) {
    const std::string fixture = std::string(VIEWER_SOURCE_DIR) + "/tests/fixtures/level/";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(fixture)) {
        const std::string relative = std::filesystem::relative(entry.path(), fixture).generic_string();
        if (entry.is_regular_file() && relative != "copies.txt")
            folder.Write(relative, testing_support::ReadFileBytes(entry.path().string()));
    }
    std::ifstream copies(fixture + "copies.txt");
    ASSERT_TRUE(copies) << "no copies.txt in " << fixture;
    std::string line;
    while (std::getline(copies, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        const std::string bytes = testing_support::ReadFileBytes(testing_support::TestDataPath(line.substr(0, tab)));
        ASSERT_FALSE(bytes.empty()) << line;
        folder.Write(line.substr(tab + 1), bytes);
    }
}

int Count(const Picture& p, bool (*match)(Rgba)) {
    int n = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) n += match(p.At(x, y)) ? 1 : 0;
    return n;
}

class SceneLevel : public ::testing::Test {
protected:
    void TearDown() override {
        FreeSceneLists();
        for (IDirect3DVertexBuffer9** b : {&g_pLoadingBarFill, &g_pLoadingBarBack}) {
            if (*b) (*b)->Release();
            *b = nullptr;
        }
        g_pDevice = nullptr;  // the offscreen device's own
    }
    testing_support::TempFolder folder{true};
    OffscreenDevice offscreen;
};

TEST_F(SceneLevel, MeshesTexturesAndLightMarkersAsTheViewerDrawsThem) {
    BuildLevelFolder(folder);
    OPEN_OFFSCREEN_DEVICE_OR_SKIP(offscreen, kWidth, kHeight);
    g_pDevice = offscreen.Device();
    // What device setup leaves in force for every frame.
    g_pDevice->SetRenderState(D3DRS_ANTIALIASEDLINEENABLE, TRUE);
    g_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_FORCE_DWORD);
    g_pDevice->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
    g_pDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_ANISOTROPIC);
    g_pDevice->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_ANISOTROPIC);
    g_pDevice->SetRenderState(D3DRS_LIGHTING, TRUE);
    g_camera.up = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
    g_camera.right = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
    g_camera.speed = 0.222f;

    ASSERT_EQ(LoadScene(), 0);
    ASSERT_EQ(g_objectCount, 4);
    ASSERT_EQ(g_lightCount, 3);
    // Every texture was found (the folder has no "blank.bmp" to stand in):
    // the room's through "misc\..." in another case, the tiger's under
    // "textures\" in another case, the rock's in another case.
    WalkList(g_objectList, g_objectCount, [](MAIN_CGObject* o, int) {
        SCOPED_TRACE(o->path);
        ASSERT_NE(o->mesh, nullptr);
        ASSERT_NE(o->textures, nullptr);
        EXPECT_NE(o->textures[0], nullptr);
    });

    g_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(g_pDevice->BeginScene(), D3D_OK);
    DrawObjects();
    WalkList(g_lightList, g_lightCount, [](MAIN_CGLight* l, int) { l->Render(); });
    g_pDevice->EndScene();
    const Picture picture = offscreen.ReadBackBuffer();
    ASSERT_EQ(picture.width, kWidth);

    // The markers show flat in their ambient colours (red is always full):
    // the point light's yellow, the spot light's violet, with the spot's grey shaft.
    EXPECT_GT(Count(picture, [](Rgba c) { return c.r > 240 && c.g > 240 && c.b < 80; }), 3000);
    EXPECT_GT(Count(picture, [](Rgba c) { return c.r > 240 && c.g > 60 && c.g < 100 && c.b > 240; }), 3000);
    EXPECT_GT(Count(picture, [](Rgba c) { return c.r == c.g && c.g == c.b && c.r > 70 && c.r < 130; }), 50);
    // The second tiger draws through its effect, which tints its texture green.
    EXPECT_EQ(g_objectList->next->next->next->next->item->effectCount, 1);
    EXPECT_GT(Count(picture, [](Rgba c) { return c.g > 120 && c.g > c.r + 60 && c.g > c.b + 40; }), 300);
    // The first tiger's orange and the room's stone.
    EXPECT_GT(Count(picture, [](Rgba c) { return c.r > 150 && c.g > 60 && c.g < 140 && c.b < 60; }), 200);
    const Rgba wall = picture.At(320, 250);
    EXPECT_GT(wall.r + wall.g + wall.b, 150);
    EXPECT_TRUE(picture.At(320, 470).r < 10);  // the floor of the world is empty black

    const ReferenceCheck check = CheckAgainstReference(picture, "scene_level", 4, 300);
    EXPECT_TRUE(check.ok) << check.message;
}

}  // namespace
}  // namespace render_test
