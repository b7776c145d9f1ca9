// The level reader against the recording device and the test host: what each
// block becomes, the camera keys, and the boxes for what cannot be loaded.
#include "scenefile/level_file.h"

#include "platform/win32/test_host.h"
#include "platform/win32/cp1251.h"
#include "platform/win32/text_file.h"
#include "scene/light.h"
#include "scene/object_list.h"
#include "scene/static_mesh.h"
#include "support/recording_scene.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::TempFolder;

std::string Vec(float x, float y, float z) {
    std::ostringstream out;
    out << "(" << x << "," << y << "," << z << ")";
    return out.str();
}

std::string Colour(const D3DCOLORVALUE& c) {
    std::ostringstream out;
    out << "(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
    return out.str();
}

// One line per item: what the level made of each block.
std::vector<std::string> Describe() {
    std::vector<std::string> out;
    // Objects are walked before lights, so each expected vector lists meshes first and lights
    // after, whatever their order in the file.
    WalkList(g_objectList, g_objectCount, [&](MAIN_CGObject* o, int) {
        std::ostringstream line;
        line << "mesh '" << o->path << "' " << Vec(o->position.x, o->position.y, o->position.z) << " alpha "
             << o->alpha << " effects " << o->effectCount;
        // Only slots with a non-null texture pointer are printed, so a line names just the
        // textures that were loaded. Labels come from the recording device; in these rows they
        // number the successful loads of one level as tex1, tex2 and so on.
        const std::pair<const char*, IDirect3DTexture9*> slots[] = {{"diffuse", o->diffuseTexture},
                                                                   {"reflection", o->reflectionTexture},
                                                                   {"bump", o->bumpTexture},
                                                                   {"height", o->heightTexture}};
        for (const auto& slot : slots)
            if (slot.second) line << " " << slot.first << " " << recording::LabelOf(slot.second);
        out.push_back(line.str());
    });
    WalkList(g_lightList, g_lightCount, [&](MAIN_CGLight* l, int) {
        std::ostringstream line;
        const D3DLIGHT9& d = l->light;
        // Any light type other than point or spot prints as "other". The line ends with "shown" or
        // "hidden" from the renderable flag.
        line << (d.Type == D3DLIGHT_POINT ? "point " : d.Type == D3DLIGHT_SPOT ? "spot " : "other ")
             << Vec(d.Position.x, d.Position.y, d.Position.z) << " dir "
             << Vec(d.Direction.x, d.Direction.y, d.Direction.z) << " diffuse " << Colour(d.Diffuse) << " ambient "
             << Colour(d.Ambient) << " range " << d.Range << (l->renderable ? " shown" : " hidden");
        out.push_back(line.str());
    });
    return out;
}

// The tail of every light line when only the type was given: zero direction, 2 in each diffuse and
// ambient channel, range 300, shown. The position is printed before it.
const std::string kDefaultLight = " dir (0,0,0) diffuse (2,2,2,2) ambient (2,2,2,2) range 300 shown";

class LevelFile : public ::testing::Test {
protected:
    void SetUp() override {
        host.Install();
        host.directory = folder.path();
        // Counts are zeroed so Describe walks nothing carried in from an earlier test.
        g_objectCount = g_lightCount = 0;
    }
    void TearDown() override { testing_support::StopRecordingDevice(); }

    // Starts a fresh recording device with the script (by default nothing fails) and writes the
    // level into the temp folder. It then loads the level by its backslash path, passing position
    // and look so camera keys can overwrite them. The loader's result is returned unchanged: the
    // rows expect 0, and a missing file gives a negative value.
    int Read(const std::string& text, const recording::RecordingScript& script = {}) {
        testing_support::StartRecordingDevice(script);
        folder.Write("levels/map_new.txt", text);
        return CGMFLoad_Polygon(g_ppDevice, "levels\\map_new.txt", &position, &look, g_objectList, g_lightList);
    }

    // Each box becomes "caption: text type". The type is printed as a number: "ERROR: fx\list.txt
    // 48" is MB_ICONWARNING (0x30), and a plain box shows 0.
    std::vector<std::string> Boxes() const {
        std::vector<std::string> out;
        for (const auto& b : host.boxes) out.push_back(b.caption + ": " + b.text + " " + std::to_string(b.type));
        return out;
    }

    win32::TestHost host;
    TempFolder folder{true};
    // The camera starts at distinctive values, so a test can tell which components the level
    // overwrote and which it left alone.
    D3DXVECTOR3 position{5.0f, 6.0f, 25.0f};
    D3DXVECTOR3 look{-0.1f, -0.1f, 0.5f};
};

struct LevelCase {
    const char* name;
    std::string level;
    std::vector<std::string> items;
    // Defaults to empty, so most rows expect no box at all.
    std::vector<std::string> boxes = {};
};

TEST_F(LevelFile, BlocksBecomeObjectsAndLights) {
    const std::string light = "[type]=point_light\n";
    // Rows worth tracing: "1,5" stops at the comma and gives x 1. A 300-character tail past the
    // read limit leaves the name as "a.x" plus 48 q's, 51 characters in all. In the effect-list
    // row, the box carries warning type 48 and the mesh still has 0 effects.
    const LevelCase cases[] = {
        {"empty block: a mesh with the defaults", "[object]\n[/object]\n", {"mesh '' (0,0,0) alpha 100 effects 0"}},
        {"fields of a mesh",
         "[object]\n[name]=box.x\n[x]=1.5\n[y]=-2\n[z]=3e1\n[alpha]=101\n[/object]\n",
         {"mesh 'box.x' (1.5,-2,30) alpha 101 effects 0"}},
        {"a number with a comma reads as its integer part", "[object]\n[x]=1,5\n[alpha]=-5\n[/object]\n",
         {"mesh '' (1,0,0) alpha -5 effects 0"}},
        {"a light with its defaults", "[object]\n" + light + "[/object]\n", {"point (0,0,0)" + kDefaultLight}},
        {"shortened light types", "[object]\n[type]=point_\n[/object]\n[object]\n[type]=point\n[/object]\n",
         {"point (0,0,0)" + kDefaultLight, "point (0,0,0)" + kDefaultLight}},
        {"empty type and s make meshes", "[object]\n[type]=\n[/object]\n[object]\n[type]=s\n[/object]\n",
         {"mesh '' (0,0,0) alpha 100 effects 0", "mesh '' (0,0,0) alpha 100 effects 0"}},
        {"type light makes nothing", "[object]\n[type]=light\n[/object]\n", {}},
        {"lower-case point is a spot", "[object]\n" + light + "[light_type]=point\n[/object]\n",
         {"spot (0,0,0)" + kDefaultLight}},
        {"P is a point", "[object]\n" + light + "[light_type]=P\n[/object]\n", {"point (0,0,0)" + kDefaultLight}},
        {"light_ is taken by light_type", "[object]\n" + light + "[light_]=SPOT\n[/object]\n",
         {"spot (0,0,0)" + kDefaultLight}},
        {"light fields; red is never reached",
         "[object]\n" + light +
             "[x]=1\n[y]=2\n[z]=3\n[light_Direction_x]=0.5\n[light_Direction_y]=-1\n[light_Direction_z]=0.25\n"
             "[light_Diffuse_r]=0.5\n[light_Diffuse_g]=0.5\n[light_Diffuse_b]=0.25\n[light_Diffuse_a]=1\n"
             "[light_Ambient_r]=0\n[light_Ambient_g]=0.1\n[light_Ambient_b]=0.2\n[light_Ambient_a]=0.3\n"
             "[light_Range]=50\n[light_renderable]=0\n[/object]\n",
         {"point (1,2,3) dir (0.5,-1,0.25) diffuse (2,0.5,0.25,1) ambient (2,0.1,0.2,0.3) range 50 hidden"}},
        {"renderable only when exactly 1", "[object]\n" + light + "[light_renderable]=2\n[/object]\n",
         {"point (0,0,0) dir (0,0,0) diffuse (2,2,2,2) ambient (2,2,2,2) range 300 hidden"}},
        {"two object lines make one object", "[object]\n[name]=a.x\n[object]\n[x]=4\n[/object]\n",
         {"mesh 'a.x' (4,0,0) alpha 100 effects 0"}},
        {"keys outside blocks do nothing", "[name]=a.x\n[x]=4\n[/object]\n[object]\n[/object]\n",
         {"mesh '' (0,0,0) alpha 100 effects 0"}},
        {"a block open at the end makes nothing", "[object]\n[name]=a.x\n", {}},
        {"an empty key opens a block and names the mesh", "[]\n[]box.x\n[/object]\n",
         {"mesh 'box.x' (0,0,0) alpha 100 effects 0"}},
        {"a name ending in a blank keeps it", "[object]\n[name]=box.x \n[/object]\n",
         {"mesh 'box.x ' (0,0,0) alpha 100 effects 0"}},
        {"keys are case-sensitive", "[object]\n[Name]=box.x\n[/object]\n", {"mesh '' (0,0,0) alpha 100 effects 0"}},
        {"CR LF lines and Ctrl-Z ends the file",
         "[object]\r\n[name]=box.x\r\n[/object]\r\n\x1a[object]\r\n[/object]\r\n",
         {"mesh 'box.x' (0,0,0) alpha 100 effects 0"}},
        {"last line without a newline", "[object]\n[name]=box.x\n[/object]", {"mesh 'box.x' (0,0,0) alpha 100 effects 0"}},
        {"an overlong value is cut to 51 characters", "[object]\n[name]=" + std::string(120, 'n') + "\n[/object]\n",
         {"mesh '" + std::string(51, 'n') + "' (0,0,0) alpha 100 effects 0"}},
        {"an overlong key matches nothing", "[object]\n[" + std::string(60, 'x') + "]=7\n[/object]\n",
         {"mesh '' (0,0,0) alpha 100 effects 0"}},
        {"a line past the read limit splits; its tail is ignored",
         "[object]\n[name]=a.x" + std::string(300, 'q') + "[x]=9\n[/object]\n",
         {"mesh 'a.x" + std::string(48, 'q') + "' (0,0,0) alpha 100 effects 0"}},
        {"named textures; none and its beginnings load nothing",
         "[object]\n[diffuse_texture]=d.bmp\n[reflection_texture]=none\n[bump_texture]=n\n[height_texture]=\n"
         "[/object]\n[object]\n[diffuse_texture]=none.bmp\n[bump_texture]=b.bmp\n[/object]\n",
         {"mesh '' (0,0,0) alpha 100 effects 0 diffuse tex1", "mesh '' (0,0,0) alpha 100 effects 0 diffuse tex2 bump tex3"}},
        {"a short shader value reads no effect list", "[object]\n[shader]=a.fx\n[/object]\n[object]\n[shader]=none\n[/object]\n",
         {"mesh '' (0,0,0) alpha 100 effects 0", "mesh '' (0,0,0) alpha 100 effects 0"}},
        {"a missing effect list: a warning box and no effects", "[object]\n[shader]=fx\\list.txt\n[/object]\n",
         {"mesh '' (0,0,0) alpha 100 effects 0"}, {"ERROR: fx\\list.txt 48"}},
    };
    // Each row runs as a level of its own. Boxes are cleared before it; after it the device is
    // stopped and the counts zeroed, so the next row's Describe sees only its own items. An ASSERT
    // failure here ends the whole test, not just the row.
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.name);
        host.boxes.clear();
        ASSERT_EQ(Read(c.level), 0);
        EXPECT_EQ(Describe(), c.items);
        EXPECT_EQ(Boxes(), c.boxes);
        testing_support::StopRecordingDevice();
        g_objectCount = g_lightCount = 0;
    }
}

// The diffuse path is scripted to fail. The object is still made and the bump texture loads as
// tex1, since the failed load took no label. The box has caption game.exe, the failed path as text
// and type 0.
TEST_F(LevelFile, ATextureThatCannotBeLoadedShowsItsPathOnce) {
    recording::RecordingScript script;
    script.failingPaths = {"textures\\gone.bmp"};
    ASSERT_EQ(Read("[object]\n[diffuse_texture]=textures\\gone.bmp\n[bump_texture]=b.bmp\n[/object]\n", script), 0);
    EXPECT_EQ(Describe(), (std::vector<std::string>{"mesh '' (0,0,0) alpha 100 effects 0 bump tex1"}));
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"game.exe: textures\\gone.bmp 0"}));
}

// File order is light, mesh, light, so the counts come out as one object and two lights.
TEST_F(LevelFile, IdsAreCountedSeparatelyInFileOrder) {
    ASSERT_EQ(Read("[object]\n[type]=point_light\n[/object]\n[object]\n[/object]\n[object]\n[type]=point_light\n[/object]\n"),
              0);
    EXPECT_EQ(g_objectCount, 1);
    EXPECT_EQ(g_lightCount, 2);
    std::vector<int> lightIds;
    // The walk starts at the head node itself, so ids {0,1,2} mean the head is 0 and the two
    // lights are 1 and 2.
    for (MAIN_CGLightNode* n = g_lightList; n; n = n->next) lightIds.push_back(n->id);
    EXPECT_EQ(lightIds, (std::vector<int>{0, 1, 2}));
    ASSERT_NE(g_objectList->next, nullptr);
    // The mesh sits between the two lights in the file, yet its id is 1: ids count within each
    // list, not across both.
    EXPECT_EQ(g_objectList->next->id, 1);
    // Each light took the next device index and was set and enabled there.
    const DWORD first = g_lightList->next->item->index;
    // The second light's device index is one past the first's.
    EXPECT_EQ(g_lightList->next->next->item->index, first + 1);
}

TEST_F(LevelFile, CameraKeysActAnywhereAndTheLastOneWins) {
    // Camera keys appear before, inside and after the only block. CameraPosX is set to 1, then 7,
    // then 9 through the shortened [Camera] key, so the last one read wins.
    ASSERT_EQ(Read("[CameraPosX]=1\n[object]\n[CameraPosY]=2\n[/object]\n[CameraPosZ]=3\n"
                   "[CameraLookX]=0.5\n[CameraLookY]=-0.5\n[CameraLookZ]=1\n[CameraPosX]=7\n[Camera]=9\n"),
              0);
    // "Camera" is a shortened "CameraPosX".
    EXPECT_EQ(position, D3DXVECTOR3(9.0f, 2.0f, 3.0f));
    EXPECT_EQ(look, D3DXVECTOR3(0.5f, -0.5f, 1.0f));
    // A camera key inside the block does not stop it from making its mesh.
    EXPECT_EQ(g_objectCount, 1);
}

TEST_F(LevelFile, AMissingLevelLeavesEmptyListsAndTheCameraAlone) {
    // The level file is never written here, so the load fails to open it.
    testing_support::StartRecordingDevice();
    // A negative result marks the missing level. The lists still get their head nodes, with
    // nothing after them, and no box is raised.
    EXPECT_LT(CGMFLoad_Polygon(g_ppDevice, "levels\\map_new.txt", &position, &look, g_objectList, g_lightList), 0);
    ASSERT_NE(g_objectList, nullptr);
    ASSERT_NE(g_lightList, nullptr);
    EXPECT_EQ(g_objectList->next, nullptr);
    EXPECT_EQ(g_lightList->next, nullptr);
    EXPECT_EQ(g_objectCount + g_lightCount, 0);
    // The camera keeps the values the fixture gave it.
    EXPECT_EQ(position, D3DXVECTOR3(5.0f, 6.0f, 25.0f));
    EXPECT_TRUE(host.boxes.empty());
}

TEST_F(LevelFile, TheEffectListEntriesReachTheObject) {
    folder.Write("fx/list.txt",
                 "[Effect]\n[path]=fx\\a.fx\n[technique]=T1\n[/Effect]\n[Effect]\n[path]=fx\\b.fx\n[type]=Mine\n[/Effect]\n");
    // The level names the list in upper case while the file on disk is lower case, and the entries
    // still arrive.
    ASSERT_EQ(Read("[object]\n[name]=box.x\n[shader]=fx\\LIST.TXT\n[/object]\n"), 0);
    ASSERT_EQ(g_objectCount, 1);
    const MAIN_CGObject* o = g_objectList->next->item;
    ASSERT_EQ(o->effectCount, 2);
    EXPECT_STREQ(o->effectPaths[0], "fx\\a.fx");
    EXPECT_STREQ(o->effectTechniques[0], "T1");
    EXPECT_STREQ(o->effectTypes[0], "Microsoft");
    EXPECT_STREQ(o->effectPaths[1], "fx\\b.fx");
    // The second entry gives no technique, so it inherits T1 from the first. The first gives no
    // type, so it gets the default Microsoft.
    EXPECT_STREQ(o->effectTechniques[1], "T1");
    EXPECT_STREQ(o->effectTypes[1], "Mine");
    EXPECT_TRUE(host.boxes.empty());
}

// A list named by many objects is opened once per level; each object still
// gets every entry, and a level read later opens it afresh.
TEST_F(LevelFile, AnEffectListNamedByManyObjectsIsReadOnce) {
    folder.Write("fx/list.txt",
                 "[Effect]\n[path]=fx\\a.fx\n[technique]=T1\n[/Effect]\n[Effect]\n[path]=fx\\b.fx\n[/Effect]\n");
    struct Opens {
        // The observer records the path of every file opened as text, in order.
        static void Note(const char* path, const char*, bool, void* context) {
            static_cast<std::vector<std::string>*>(context)->push_back(path);
        }
    };
    std::vector<std::string> opened;
    // Set before the first read and cleared right after it, so the second level's opens are not
    // recorded.
    win32::SetTextOpenObserver(&Opens::Note, &opened);
    std::string level;
    for (int i = 0; i < 200; ++i) level += "[object]\n[name]=box.x\n[shader]=fx\\list.txt\n[/object]\n";
    level += "[object]\n[name]=box.x\n[shader]=fx\\LIST.TXT\n[/object]\n";  // the same file under another case
    ASSERT_EQ(Read(level), 0);
    win32::SetTextOpenObserver(nullptr, nullptr);
    // Only the level file and one open of the list are recorded, across 201 objects and both
    // spellings of the name.
    EXPECT_EQ(opened, (std::vector<std::string>{"levels\\map_new.txt", "fx\\list.txt"}));
    ASSERT_EQ(g_objectCount, 201);
    // An ASSERT inside the lambda returns only from the lambda, so a failure skips that object's
    // remaining checks but the walk goes on.
    WalkList(g_objectList, g_objectCount, [](MAIN_CGObject* o, int) {
        ASSERT_EQ(o->effectCount, 2);
        EXPECT_STREQ(o->effectPaths[0], "fx\\a.fx");
        EXPECT_STREQ(o->effectPaths[1], "fx\\b.fx");
        EXPECT_STREQ(o->effectTechniques[1], "T1");
    });

    // Changed before the next level: that level reads what the file says now.
    folder.Write("fx/list.txt", "[Effect]\n[path]=fx\\c.fx\n[/Effect]\n");
    // The device is stopped before Read starts a new one. The second level then opens the changed
    // file and gets its single c.fx entry, not the cached two.
    testing_support::StopRecordingDevice();
    ASSERT_EQ(Read("[object]\n[name]=box.x\n[shader]=fx\\list.txt\n[/object]\n"), 0);
    ASSERT_EQ(g_objectList->next->item->effectCount, 1);
    EXPECT_STREQ(g_objectList->next->item->effectPaths[0], "fx\\c.fx");
}

// A level past its count of objects or lights makes the first ones, says so
// once in a box (and on standard error), and reads the rest of the file:
// camera keys after the cut still count. At the bound nothing is said.
TEST_F(LevelFile, ObjectsAndLightsStopAtTheirLimitWithOneBox) {
    // Each row repeats block count times and expects limit items to be kept. box is the expected
    // message in UTF-8; the shown text is that message converted to CP1251, followed by the limit.
    struct CountCase {
        const char* name;
        std::string block;
        int count;
        int limit;
        const char* box;  // UTF-8; empty for none
    };
    const std::string mesh = "[object]\n[name]=m.x\n[/object]\n";
    const std::string light = "[object]\n[type]=point_light\n[/object]\n";
    const CountCase cases[] = {
        {"objects at the bound", mesh, kMaxLevelObjects, kMaxLevelObjects, ""},
        {"objects past it", mesh, kMaxLevelObjects + 2, kMaxLevelObjects, "слишком много объектов, загружены первые "},
        {"lights at the bound", light, kMaxLevelLights, kMaxLevelLights, ""},
        {"lights past it", light, kMaxLevelLights + 3, kMaxLevelLights, "слишком много источников света, загружены первые "},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Releases the lists left by the previous row before the next level is built.
        FreeSceneLists();
        host.boxes.clear();
        std::string level;
        // Reserved up front, since the level may hold thousands of repeated blocks.
        level.reserve(c.block.size() * std::size_t(c.count) + 32);
        for (int i = 0; i < c.count; ++i) level += c.block;
        // A camera key after every block proves that reading goes on past the cut.
        level += "[CameraPosX]=7\n";
        ASSERT_EQ(Read(level), 0);
        // Whether the row counts lights or objects is decided by comparing its block text.
        const bool lights = c.block == light;
        EXPECT_EQ(lights ? g_lightCount : g_objectCount, c.limit);
        EXPECT_EQ(position.x, 7.0f);
        // An empty box string marks the at-the-bound rows, which must raise nothing.
        if (c.box[0] == '\0') {
            EXPECT_TRUE(host.boxes.empty());
        } else {
            ASSERT_EQ(host.boxes.size(), 1u);
            EXPECT_EQ(host.boxes[0].caption, "game.exe");
            // Only one box is expected even when several items are past the limit. For "objects
            // past it" the text is the object message followed by kMaxLevelObjects.
            EXPECT_EQ(host.boxes[0].text, win32::Utf8ToCp1251(c.box) + std::to_string(c.limit));
        }
        testing_support::StopRecordingDevice();
    }
    // Frees what the last row built, since this test leaves the lists allocated.
    FreeSceneLists();
}

}  // namespace
