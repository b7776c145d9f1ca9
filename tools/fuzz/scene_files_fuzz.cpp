// Any bytes, read as an effect list and as a level file through the entry
// points the viewer uses (on the recording device, message boxes recorded):
// nothing is written past a text, no list or count grows past its bound, and
// every block that closes becomes exactly one object or light.
#include "globals/device_globals.h"
#include "globals/scene_lists.h"
#include "platform/recording/recording.h"
#include "platform/win32/test_host.h"
#include "scene/light.h"
#include "scene/object_list.h"
#include "scene/static_mesh.h"
#include "scenefile/effect_list.h"
#include "scenefile/level_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

bool Terminated(const char* text, std::size_t size) { return std::memchr(text, '\0', size) != nullptr; }

// A working folder of its own with the recording device in place, made once.
struct Fixture {
    win32::TestHost host;
    Fixture() {
        char folder[] = "/tmp/scene-files-fuzz-XXXXXX";
        Check(mkdtemp(folder) != nullptr && chdir(folder) == 0 && mkdir("levels", 0700) == 0, "no working folder");
        host.Install();
        host.directory = folder;
        recording::Install();
        g_pDirect3D = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp{};
        pp.Windowed = TRUE;
        Check(g_pDirect3D && g_pDirect3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                                         &pp, &g_pDevice) == D3D_OK,
              "no recording device");
    }
};

void WriteFile(const char* path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path, "wb");
    Check(f != nullptr, "cannot write the input");
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixture* fixture = new Fixture();
    fixture->host.boxes.clear();
    recording::Clear();
    // The same bytes are the level and the effect list that a level's
    // "[shader]=fx.lst" names.
    WriteFile("levels/map_new.txt", data, size);
    WriteFile("fx.lst", data, size);

    static ObjectDesc desc;
    std::memset(&desc, 0, sizeof desc);
    std::strcpy(desc.shader, "fx.lst");
    Check(LoadEffectList(desc) == 1, "the effect list did not read");
    Check(desc.effectCount >= 0 && desc.effectCount <= kMaxEffectEntries, "effect count out of bounds");
    for (int i = 0; i < kMaxEffectEntries; ++i)
        Check(Terminated(desc.effectPaths[i], kDescTextSize) && Terminated(desc.effectTechniques[i], kDescTextSize) &&
                  Terminated(desc.effectTypes[i], kDescTextSize),
              "an effect text without its terminator");

    D3DXVECTOR3 position(5.0f, 6.0f, 25.0f), look(-0.1f, -0.1f, 0.5f);
    Check(CGMFLoad_Polygon(g_ppDevice, "levels\\map_new.txt", &position, &look, g_objectList, g_lightList) == 0,
          "the level did not read");
    int objects = 0, lights = 0;
    for (MAIN_CGObjectNode* n = g_objectList ? g_objectList->next : nullptr; n; n = n->next) {
        ++objects;
        Check(n->id == objects && n->item != nullptr, "object ids out of order");
        const MAIN_CGObject& o = *n->item;
        Check(o.effectCount >= 0 && o.effectCount <= kMaxEffects, "object effect count out of bounds");
        Check(Terminated(o.path, sizeof o.path), "a mesh path without its terminator");
    }
    for (MAIN_CGLightNode* n = g_lightList ? g_lightList->next : nullptr; n; n = n->next) {
        ++lights;
        Check(n->id == lights && n->item != nullptr, "light ids out of order");
        const D3DLIGHT9& l = n->item->light;
        Check(l.Type == D3DLIGHT_POINT || l.Type == D3DLIGHT_SPOT, "a light of another type");
    }
    Check(objects == g_objectCount && lights == g_lightCount, "counters disagree with the lists");
    FreeSceneLists();
    return 0;
}
