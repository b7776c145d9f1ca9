#include "app/scene_loading.h"

#include "globals/device_globals.h"
#include "globals/scene_lists.h"
#include "log/logs.h"
#include "platform/win32/cp1251.h"
#include "platform/win32/win32.h"
#include "render/camera.h"
#include "render/screen_text.h"
#include "scene/light.h"
#include "scene/object_list.h"
#include "scene/static_mesh.h"
#include "scenefile/level_file.h"

#include <cstdio>

namespace {

constexpr char kLevelPath[] = "levels\\map_new.txt";
constexpr auto kLightLine = win32::Cp1251("источник света №");
constexpr auto kLightStatus = win32::Cp1251("[загрузка света]");
constexpr auto kModelStatus = win32::Cp1251("% загрузки моделей");
constexpr std::size_t kTextSize = 256;

}  // namespace

int LoadScene() {
    g_camera.position = D3DXVECTOR3(5.0f, 6.0f, 25.0f);
    g_camera.look = D3DXVECTOR3(-0.1f, -0.1f, 0.5f);
    if (CGMFLoad_Polygon(g_ppDevice, kLevelPath, &g_camera.position, &g_camera.look, g_objectList, g_lightList) <
        0) {
        g_graphicLog.Write("CGMFLoad_Polygon FAILED");
    }

    const int lights = g_lightCount;
    WalkList(g_lightList, lights, [lights](MAIN_CGLight* light, int i) {
        const int percent = i * 100 / lights;
        UpdateLoadingBar(static_cast<float>(percent));
        char detail[kTextSize];
        std::snprintf(detail, sizeof detail, "%s%d", kLightLine.c_str(), i);
        DrawLoadingScreen(kLightStatus, detail);
        g_graphicLog.Write(detail);
        if (light) light->Create();
    });

    // Every object borrows the first light's record for its effects; with no
    // light there is none to lend.
    MAIN_CGLight* first = FirstLight();
    D3DLIGHT9* sceneLight = first ? &first->light : nullptr;
    const int objects = g_objectCount;
    WalkList(g_objectList, objects, [objects, sceneLight](MAIN_CGObject* object, int j) {
        if (!object) return;
        const int percent = j * 100 / objects;
        UpdateLoadingBar(static_cast<float>(percent));
        char status[kTextSize];
        std::snprintf(status, sizeof status, "%d%s", percent, kModelStatus.c_str());
        char detail[kTextSize];
        StringCchCopyA(detail, sizeof detail, object->path);
        DrawLoadingScreen(status, detail);
        g_graphicLog.Write(detail);
        object->LoadModel(object->path, sceneLight);
    });
    return 0;
}
