#include "render/frame.h"

#include "globals/device_globals.h"
#include "globals/scene_lists.h"
#include "render/camera.h"
#include "render/screen_text.h"
#include "scene/light.h"
#include "scene/object_list.h"
#include "scene/static_mesh.h"

namespace {

constexpr float kLightDrift = 0.005f;  // per frame, whatever the frame rate

void ResetCameraBasis() {
    g_camera.up = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
    g_camera.right = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
}

void RenderObjects() {
    WalkList(g_objectList, g_objectCount, [](MAIN_CGObject* object, int) {
        if (object) object->Render(&g_camera.position);
    });
}

void RenderLights() {
    WalkList(g_lightList, g_lightCount, [](MAIN_CGLight* light, int) {
        if (light) light->Render();
    });
}

void Present() { g_pDevice->Present(nullptr, nullptr, nullptr, nullptr); }

}  // namespace

void RenderFrame() {
    if (!g_pDevice) return;
    ResetCameraBasis();
    if (MAIN_CGLight* first = FirstLight()) first->light.Position.x += kLightDrift;
    g_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    if (g_pDevice->BeginScene() >= 0) {
        SetupView();
        DrawHud();
        RenderObjects();
        RenderLights();
        g_pDevice->EndScene();
    }
    Present();
}

void DrawObjects() {
    if (!g_pDevice) return;
    ResetCameraBasis();
    SetupView();
    RenderObjects();
}

void DrawLights() {
    if (!g_pDevice) return;
    if (g_pDevice->BeginScene() >= 0) {
        RenderLights();
        g_pDevice->EndScene();
    }
    Present();
}

void DrawScene() {
    if (!g_pDevice) return;
    if (g_pDevice->BeginScene() >= 0) {
        SetupView();
        RenderObjects();
        RenderLights();
        g_pDevice->EndScene();
    }
    Present();
}
