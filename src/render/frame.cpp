/*
 * Runs the scene's frames. DrawFrameBody carries out the fixed order a FrameBody describes, and
 * RenderFrame is that order with the defaults. DrawObjects expects a scene bracket the caller has
 * opened, while DrawLights and DrawScene open their own bracket and present.
 */
#include "render/frame.h"

#include "globals/device_globals.h"
#include "globals/scene_lists.h"
#include "render/camera.h"
#include "scene/light.h"
#include "scene/object_list.h"
#include "scene/static_mesh.h"

namespace {

void ResetCameraBasis() {
    // Resetting up to world up makes SetupView derive a horizontal right from it, so the view does
    // not roll.
    g_camera.up = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
    g_camera.right = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
}

void DriftFirstLight() {
    // Each call moves the light kLightDrift along x. With a drift per object, 100 objects move it
    // 0.5 in one frame.
    if (MAIN_CGLight* first = FirstLight()) first->light.Position.x += kLightDrift;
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

void DrawFrameBody(const FrameBody& body) {
    IDirect3DDevice9* d = g_pDevice;
    if (!d) return;
    ResetCameraBasis();
    if (body.drift == FrameBody::Drift::PerFrame) DriftFirstLight();
    if (body.view == FrameBody::View::BeforeClear) SetupView();
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, body.clearColour, 1.0f, 0);
    if (d->BeginScene() >= 0) {
        if (body.view == FrameBody::View::InScene) SetupView();
        DrawHud(body.hud);
        WalkList(g_objectList, g_objectCount, [&body](MAIN_CGObject* object, int) {
            // A null entry returns before the drift, so it does not move the light.
            if (!object) return;
            if (body.drift == FrameBody::Drift::PerObject) DriftFirstLight();
            if (body.drawObject)
                body.drawObject(*object, body.context);
            else
                object->Render(&g_camera.position);
        });
        if (body.lights == FrameBody::Lights::InScene) RenderLights();
        d->EndScene();
    }
    // This runs after EndScene: DrawLights opens its own bracket and presents, and then this frame
    // presents again.
    if (body.lights == FrameBody::Lights::OwnScene) DrawLights();
    Present();
}

void RenderFrame() { DrawFrameBody(FrameBody{}); }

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
