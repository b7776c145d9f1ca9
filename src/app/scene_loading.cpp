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

constexpr auto kLightLine = win32::Cp1251("источник света №");
constexpr auto kLightStatus = win32::Cp1251("[загрузка света]");
constexpr auto kModelStatus = win32::Cp1251("% загрузки моделей");
constexpr std::size_t kTextSize = 256;

// The loading screen is drawn when a frame's time (1/60 s) has passed on the
// clock the viewer reads since it was last drawn, at the first step, and at
// the last step of each list: a slow load still moves, a fast one draws almost
// nothing, and the last screen is the one it always was. Every step still
// writes its log line.
class ScreenPacer {
public:
    bool Due(bool lastStep) {
        const DWORD now = timeGetTime();
        if (drawn_ && !lastStep && (now - last_) * 60u < 1000u) return false;
        drawn_ = true;
        last_ = now;
        return true;
    }
private:
    bool drawn_ = false;
    DWORD last_ = 0;
};

}  // namespace

int LoadScene() {
    g_camera.position = D3DXVECTOR3(5.0f, 6.0f, 25.0f);
    g_camera.look = D3DXVECTOR3(-0.1f, -0.1f, 0.5f);
    if (CGMFLoad_Polygon(g_ppDevice, kLevelPath, &g_camera.position, &g_camera.look, g_objectList, g_lightList) <
        0) {
        g_graphicLog.Write("CGMFLoad_Polygon FAILED");
    }

    ScreenPacer pacer;
    const int lights = g_lightCount;
    WalkList(g_lightList, lights, [lights, &pacer](MAIN_CGLight* light, int i) {
        const int percent = i * 100 / lights;
        char detail[kTextSize];
        std::snprintf(detail, sizeof detail, "%s%d", kLightLine.c_str(), i);
        if (pacer.Due(i == lights)) {
            UpdateLoadingBar(static_cast<float>(percent));
            DrawLoadingScreen(kLightStatus, detail);
        }
        g_graphicLog.Write(detail);
        if (light) light->Create();
    });

    // Every object borrows the first light's record for its effects; with no
    // light there is none to lend.
    MAIN_CGLight* first = FirstLight();
    D3DLIGHT9* sceneLight = first ? &first->light : nullptr;
    const int objects = g_objectCount;
    WalkList(g_objectList, objects, [objects, sceneLight, &pacer](MAIN_CGObject* object, int j) {
        if (!object) return;
        const int percent = j * 100 / objects;
        char detail[kTextSize];
        StringCchCopyA(detail, sizeof detail, object->path);
        if (pacer.Due(j == objects)) {
            UpdateLoadingBar(static_cast<float>(percent));
            char status[kTextSize];
            std::snprintf(status, sizeof status, "%d%s", percent, kModelStatus.c_str());
            DrawLoadingScreen(status, detail);
        }
        g_graphicLog.Write(detail);
        object->LoadModel(object->path, sceneLight);
    });
    return 0;
}
