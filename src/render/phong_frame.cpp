#include "render/alternative_frames.h"

#include "globals/device_globals.h"
#include "render/camera.h"
#include "render/frame.h"
#include "scene/light.h"
#include "scene/object_list.h"
#include "scene/static_mesh.h"

namespace {

struct PhongPass {
    ID3DXEffect* effect;
    IDirect3DTexture9* shadowMap;  // the shadow pass's result, for the shadowed variant; else null
};

void DrawThroughPhong(MAIN_CGObject& object, const void* context) {
    const PhongPass& pass = *static_cast<const PhongPass*>(context);
    IDirect3DDevice9* d = g_pDevice;
    // The object's own place in the world: the device's world transform
    // at this moment belongs to whatever was drawn before it.
    D3DXMATRIX view, projection, worldViewProjection;
    d->GetTransform(D3DTS_VIEW, &view);
    d->GetTransform(D3DTS_PROJECTION, &projection);
    D3DXMatrixMultiply(&worldViewProjection, &object.world, &view);
    D3DXMatrixMultiply(&worldViewProjection, &worldViewProjection, &projection);
    // No effect: the object is not drawn, but the light keeps its pace.
    ID3DXEffect* effect = pass.effect;
    if (!effect) return;
    effect->SetMatrix("mat_World_View_Proj", &worldViewProjection);
    effect->SetMatrix("matWorld", &object.world);
    if (pass.shadowMap) effect->SetTexture("ShadowMap", pass.shadowMap);
    const float eye[4] = {g_camera.position.x, g_camera.position.y, g_camera.position.z, 1.0f};
    effect->SetValue("View_Pos", eye, sizeof eye);
    if (MAIN_CGLight* first = FirstLight()) {
        const D3DVECTOR& p = first->light.Position;
        const float light[4] = {p.x, p.y, p.z, 1.0f};
        effect->SetValue("LightPos", light, sizeof light);
    }
    UINT passes = 0;
    effect->Begin(&passes, 0);
    for (UINT i = 0; i < passes; ++i) {
        effect->BeginPass(i);
        object.Render(&g_camera.position);
        effect->EndPass();
    }
    effect->End();
}

// Every object drawn per pixel through `effect`, the light moving once for
// each; the lights' markers in a scene of their own.
void RenderPhongFamily(const PhongPass& pass) {
    FrameBody body;
    body.clearColour = kLightGrey;
    body.view = FrameBody::View::BeforeClear;
    body.drift = FrameBody::Drift::PerObject;
    body.drawObject = DrawThroughPhong;
    body.context = &pass;
    body.lights = FrameBody::Lights::OwnScene;
    DrawFrameBody(body);
}

}  // namespace

void RenderShadowPhongFrame() {
    const RenderResources* r = CurrentRenderResources();
    RenderPhongFamily(r ? PhongPass{r->shadowPhongEffect, r->shadowMap} : PhongPass{nullptr, nullptr});
}

void RenderPhongFrame() {
    const RenderResources* r = CurrentRenderResources();
    RenderPhongFamily(PhongPass{r ? r->phongEffect : nullptr, nullptr});
}
