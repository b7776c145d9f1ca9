#include "render/alternative_frames.h"

#include "globals/device_globals.h"
#include "globals/scene_lists.h"
#include "render/camera.h"
#include "render/frame.h"
#include "render/screen_text.h"
#include "scene/light.h"
#include "scene/object_list.h"
#include "scene/static_mesh.h"

namespace {

constexpr float kLightDrift = 0.005f;  // per object drawn, as in the main frame per frame
constexpr D3DCOLOR kLightGrey = 0xFFC8C8C8;

// Every object drawn per pixel through `effect`; the shadowed variant also
// reads the shadow pass's result.
void RenderPhongFamily(ID3DXEffect* effect, bool shadowed) {
    IDirect3DDevice9* d = g_pDevice;
    if (!d) return;
    g_camera.up = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
    g_camera.right = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
    SetupView();
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kLightGrey, 1.0f, 0);
    if (d->BeginScene() >= 0) {
        DrawHud();
        WalkList(g_objectList, g_objectCount, [&](MAIN_CGObject* object, int) {
            if (!object) return;
            // The object's own place in the world: the device's world transform
            // at this moment belongs to whatever was drawn before it.
            D3DXMATRIX view, projection, worldViewProjection;
            d->GetTransform(D3DTS_VIEW, &view);
            d->GetTransform(D3DTS_PROJECTION, &projection);
            D3DXMatrixMultiply(&worldViewProjection, &object->world, &view);
            D3DXMatrixMultiply(&worldViewProjection, &worldViewProjection, &projection);
            MAIN_CGLight* first = FirstLight();
            if (first) first->light.Position.x += kLightDrift;
            if (!effect) {
                // No effect: the object is not drawn, but the light keeps its pace.
                return;
            }
            effect->SetMatrix("mat_World_View_Proj", &worldViewProjection);
            effect->SetMatrix("matWorld", &object->world);
            if (shadowed && g_pShadowMap) effect->SetTexture("ShadowMap", g_pShadowMap);
            const float eye[4] = {g_camera.position.x, g_camera.position.y, g_camera.position.z, 1.0f};
            effect->SetValue("View_Pos", eye, sizeof eye);
            if (first) {
                const D3DVECTOR& p = first->light.Position;
                const float light[4] = {p.x, p.y, p.z, 1.0f};
                effect->SetValue("LightPos", light, sizeof light);
            }
            UINT passes = 0;
            effect->Begin(&passes, 0);
            for (UINT pass = 0; pass < passes; ++pass) {
                effect->BeginPass(pass);
                object->Render(&g_camera.position);
                effect->EndPass();
            }
            effect->End();
        });
        d->EndScene();
    }
    DrawLights();
    d->Present(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

void RenderShadowPhongFrame() { RenderPhongFamily(g_pShadowPhongEffect, true); }

void RenderPhongFrame() { RenderPhongFamily(g_pPhongEffect, false); }
