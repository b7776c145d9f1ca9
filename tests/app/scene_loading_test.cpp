// LoadScene against the recording device: the loading screens it draws (with
// the bar's length at each), the graphic log's lines, the camera's start and
// the light every object borrows.
#include "app/scene_loading.h"

#include "log/logs.h"
#include "platform/win32/test_host.h"
#include "render/camera.h"
#include "render/screen_text.h"
#include "scene/light.h"
#include "scene/static_mesh.h"
#include "support/recording_scene.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using testing_support::TempFolder;

const std::string kLightLine = "\xE8\xF1\xF2\xEE\xF7\xED\xE8\xEA \xF1\xE2\xE5\xF2\xE0 \xB9";
const std::string kLightStatus = "[\xE7\xE0\xE3\xF0\xF3\xE7\xEA\xE0 \xF1\xE2\xE5\xF2\xE0]";
const std::string kModelStatus = "% \xE7\xE0\xE3\xF0\xF3\xE7\xEA\xE8 \xEC\xEE\xE4\xE5\xEB\xE5\xE9";

// Notes every loading screen: the left and right texts and where the bar
// ends at that moment.
class ScreenLog final : public ID3DXFont {
public:
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    INT DrawTextA(LPD3DXSPRITE, LPCSTR text, INT, RECT* rect, DWORD, D3DCOLOR) override {
        if (rect->left == 310 && rect->top == 25) right = text;
        if (rect->left == 10 && rect->top == 25) {
            float barEnd = -1.0f;
            const std::vector<unsigned char> bytes = recording::BufferBytes(g_pLoadingBarFill);
            if (bytes.size() >= 44) std::memcpy(&barEnd, &bytes[40], sizeof barEnd);  // vertex 2's x
            screens.push_back(std::string(text) + " | " + right + " | " + std::to_string(int(barEnd)));
        }
        return 11;
    }
    std::string right;
    std::vector<std::string> screens;
};

std::string Block(const std::string& lines) { return "[object]\n" + lines + "[/object]\n"; }
const std::string kLight = Block("[type]=point_light\n");

class SceneLoading : public ::testing::Test {
protected:
    void SetUp() override {
        host.Install();
        host.directory = folder.path();
        // A frame's time passes between the steps, so every screen is drawn.
        host.clockStep = 17;
        testing_support::StartRecordingDevice();
        g_graphicLog.SetDirectory(folder.path().c_str());
        g_graphicLog.Open();
        g_pFont = &font;
        g_camera = Camera{};
        g_camera.up = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
    }
    void TearDown() override {
        g_pFont = nullptr;
        for (IDirect3DVertexBuffer9** b : {&g_pLoadingBarFill, &g_pLoadingBarBack}) {
            if (*b) (*b)->Release();
            *b = nullptr;
        }
        testing_support::StopRecordingDevice();
    }

    // The graphic log's lines after its header, time prefixes removed.
    std::vector<std::string> LogLines() const {
        const std::string text = folder.Read("GraphicLog.txt");
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (int n = 0; start < text.size(); ++n) {
            const std::size_t end = text.find("\r\n", start);
            if (end == std::string::npos) break;
            if (n >= 3) lines.push_back(text.substr(start + 12, end - start - 12));  // after " |9:7:3:45| "
            start = end + 2;
        }
        return lines;
    }

    win32::TestHost host;
    TempFolder folder{true};
    ScreenLog font;
};

TEST_F(SceneLoading, FourLightsThenTwoObjectsWithTheirPercentages) {
    folder.Write("levels/map_new.txt", kLight + kLight + Block("[name]=a.x\n") + kLight + kLight +
                                           Block("[name]=models\\b.x\n"));
    EXPECT_EQ(LoadScene(), 0);
    const std::vector<std::string> screens = {
        kLightStatus + " | " + kLightLine + "1 | 75",  kLightStatus + " | " + kLightLine + "2 | 150",
        kLightStatus + " | " + kLightLine + "3 | 225", kLightStatus + " | " + kLightLine + "4 | 300",
        "50" + kModelStatus + " | a.x | 150",          "100" + kModelStatus + " | models\\b.x | 300",
    };
    EXPECT_EQ(font.screens, screens);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{kLightLine + "1", kLightLine + "2", kLightLine + "3",
                                                    kLightLine + "4", "a.x", "models\\b.x"}));
    // Every light has its marker, one sphere for them all; every object
    // loaded its mesh and borrows the first light.
    EXPECT_EQ(recording::CallsStartingWith("D3DXCreateSphere").size(), 1u);
    WalkList(g_lightList, g_lightCount, [](MAIN_CGLight* l, int) {
        EXPECT_EQ(recording::LabelOf(l->markerSphere), "mesh1");
    });
    EXPECT_EQ(recording::CallsStartingWith("D3DXLoadMeshFromXA").size(), 2u);
    const D3DLIGHT9* first = &g_lightList->next->item->light;
    WalkList(g_objectList, g_objectCount, [first](MAIN_CGObject* o, int) { EXPECT_EQ(o->sceneLight, first); });
}

TEST_F(SceneLoading, ThreeObjectsWithoutLightsCountInThirds) {
    folder.Write("levels/map_new.txt", Block("[name]=a.x\n") + Block("[name]=b.x\n") + Block("[name]=c.x\n"));
    LoadScene();
    EXPECT_EQ(font.screens, (std::vector<std::string>{"33" + kModelStatus + " | a.x | 99",
                                                      "66" + kModelStatus + " | b.x | 198",
                                                      "100" + kModelStatus + " | c.x | 300"}));
    WalkList(g_objectList, g_objectCount, [](MAIN_CGObject* o, int) { EXPECT_EQ(o->sceneLight, nullptr); });
}

TEST_F(SceneLoading, TwelveLightsNumberTheirLines) {
    std::string level;
    for (int i = 0; i < 12; ++i) level += kLight;
    folder.Write("levels/map_new.txt", level);
    LoadScene();
    ASSERT_EQ(font.screens.size(), 12u);
    EXPECT_EQ(font.screens[0], kLightStatus + " | " + kLightLine + "1 | 24");  // 8 percent
    EXPECT_EQ(LogLines().back(), kLightLine + "12");
}

TEST_F(SceneLoading, TheCameraStartsWhereTheLevelSaysOrAtItsDefault) {
    LoadScene();  // no level at all
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"CGMFLoad_Polygon FAILED"}));
    EXPECT_TRUE(font.screens.empty());
    EXPECT_EQ(g_camera.position, D3DXVECTOR3(5.0f, 6.0f, 25.0f));
    EXPECT_EQ(g_camera.look, D3DXVECTOR3(-0.1f, -0.1f, 0.5f));

    testing_support::StopRecordingDevice();
    testing_support::StartRecordingDevice();
    folder.Write("levels/map_new.txt", "[CameraPosY]=40\n[CameraLookX]=1\n");
    LoadScene();
    EXPECT_EQ(g_camera.position, D3DXVECTOR3(5.0f, 40.0f, 25.0f));
    EXPECT_EQ(g_camera.look, D3DXVECTOR3(1.0f, -0.1f, 0.5f));
}

// The screen is drawn when a frame's time (17 ms) has passed on the viewer's
// clock since the last one, at the first step and at the last step of each
// list; the log keeps every line.
TEST_F(SceneLoading, TheLoadingScreenIsDrawnOncePerFrameTime) {
    std::string level;
    for (int i = 0; i < 6; ++i) level += kLight;
    for (const char* name : {"a.x", "b.x", "c.x", "d.x"}) level += Block(std::string("[name]=") + name + "\n");
    folder.Write("levels/map_new.txt", level);
    const auto light = [](int n, int bar) { return kLightStatus + " | " + kLightLine + std::to_string(n) + " | " +
                                                   std::to_string(bar); };
    struct PaceCase {
        DWORD step;  // the clock's advance at each read: one read a step
        std::vector<std::string> screens;
    };
    const PaceCase cases[] = {
        {0, {light(1, 48), light(6, 300), "100" + kModelStatus + " | d.x | 300"}},
        {9,
         {light(1, 48), light(3, 150), light(5, 249), light(6, 300), "50" + kModelStatus + " | b.x | 150",
          "100" + kModelStatus + " | d.x | 300"}},
    };
    for (const PaceCase& c : cases) {
        SCOPED_TRACE(c.step);
        testing_support::StopRecordingDevice();
        testing_support::StartRecordingDevice();
        font.screens.clear();
        host.clock = 1000;
        host.clockStep = c.step;
        LoadScene();
        EXPECT_EQ(font.screens, c.screens);
        EXPECT_EQ(recording::CallsStartingWith("Present(").size(), c.screens.size());
        const std::vector<std::string> lines = LogLines();
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
                  (std::vector<std::string>{"a.x", "b.x", "c.x", "d.x"}));
    }
}

// A thousand objects naming one mesh whose three materials name one texture,
// and one diffuse texture: one mesh and two textures are made, every object
// holds them, and all of it is let go with the lists.
TEST_F(SceneLoading, AThousandObjectsNamingOneFileShareWhatIsMadeOfIt) {
    testing_support::StopRecordingDevice();
    recording::RecordingScript script;
    D3DMATERIAL9 white{};
    white.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    script.meshFiles = {{"a.x", {12, 8, D3DFVF_XYZ | D3DFVF_NORMAL,
                                 {{white, "wall.bmp", true}, {white, "wall.bmp", true}, {white, "wall.bmp", true}}}}};
    testing_support::StartRecordingDevice(script);
    folder.Write("wall.bmp", "x");
    std::string level;
    for (int i = 0; i < 1000; ++i) level += Block("[name]=a.x\n[diffuse_texture]=d.bmp\n");
    folder.Write("levels/map_new.txt", level);
    host.clockStep = 0;
    LoadScene();
    ASSERT_EQ(g_objectCount, 1000);
    EXPECT_EQ(recording::CallsStartingWith("D3DXLoadMeshFromXA"),
              (std::vector<std::string>{"D3DXLoadMeshFromXA(\"a.x\", SYSTEMMEM) -> mesh1, 3 materials"}));
    EXPECT_EQ(recording::CallsStartingWith("D3DXCreateTextureFromFileA"),
              (std::vector<std::string>{"D3DXCreateTextureFromFileA(\"d.bmp\") -> tex1",
                                        "D3DXCreateTextureFromFileA(\"wall.bmp\") -> tex2"}));
    WalkList(g_objectList, g_objectCount, [](MAIN_CGObject* o, int) {
        ASSERT_EQ(o->materialCount, 3u);
        EXPECT_EQ(recording::LabelOf(o->mesh), "mesh1");
        EXPECT_EQ(recording::LabelOf(o->diffuseTexture), "tex1");
        for (DWORD i = 0; i < 3; ++i) EXPECT_EQ(recording::LabelOf(o->textures[i]), "tex2");
    });
    // Each reference is given back: one per holder, the shelf's last.
    recording::Clear();
    FreeSceneLists();
    EXPECT_EQ(recording::CallsStartingWith("mesh1.Release()").size(), 1001u);
    EXPECT_EQ(recording::CallsStartingWith("tex1.Release()").size(), 1001u);
    EXPECT_EQ(recording::CallsStartingWith("tex2.Release()").size(), 3001u);
}

// An effect that failed is not built again for the next object that names
// it; each object still says so and draws without effects.
TEST_F(SceneLoading, AnEffectThatFailedIsBuiltOnce) {
    testing_support::StopRecordingDevice();
    recording::RecordingScript script;
    script.failingPaths = {"fx\\bad.fx"};
    testing_support::StartRecordingDevice(script);
    folder.Write("fx/list.txt", "[Effect]\n[path]=fx\\good.fx\n[/Effect]\n[Effect]\n[path]=fx\\bad.fx\n[/Effect]\n");
    std::string level;
    for (int i = 0; i < 3; ++i) level += Block("[name]=a.x\n[shader]=fx\\list.txt\n");
    folder.Write("levels/map_new.txt", level);
    LoadScene();
    EXPECT_EQ(recording::CallsStartingWith("D3DXCreateEffectFromFileA(\"fx\\\\bad.fx\"").size(), 1u)
        << recording::LogText();
    // The good one is made for every object: each has its own parameters.
    EXPECT_EQ(recording::CallsStartingWith("D3DXCreateEffectFromFileA(\"fx\\\\good.fx\"").size(), 3u);
    std::vector<std::string> boxes;
    for (const auto& b : host.boxes) boxes.push_back(b.text);
    EXPECT_EQ(boxes, std::vector<std::string>(3, "fx\\bad.fx"));
    WalkList(g_objectList, g_objectCount, [](MAIN_CGObject* o, int) { EXPECT_EQ(o->effectCount, 0); });
}

}  // namespace
