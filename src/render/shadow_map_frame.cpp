#include "render/alternative_frames.h"

#include "globals/device_globals.h"
#include "globals/scene_lists.h"
#include "render/camera.h"
#include "render/frame.h"
#include "render/screen_text.h"
#include "scene/light.h"
#include "scene/object_list.h"
#include "scene/static_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr DWORD kClearBoth = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER;
// The nearest the light's near plane comes: depth precision falls with a
// near plane close to the light, and nothing that near can be lit sensibly.
constexpr float kLightNear = 5.5f;
// An empty scene still gets a light volume the size of the level's usual
// reach (a 45 x 45 area).
constexpr float kEmptySceneRadius = 22.5f;

// World-space box around every object's mesh, as the objects stand.
bool SceneBounds(D3DXVECTOR3* low, D3DXVECTOR3* high) {
    bool any = false;
    WalkList(g_objectList, g_objectCount, [&](MAIN_CGObject* object, int) {
        if (!object || !object->mesh || !(object->mesh->GetFVF() & D3DFVF_XYZ)) return;
        const DWORD count = object->mesh->GetNumVertices();
        const DWORD stride = object->mesh->GetNumBytesPerVertex();
        void* data = nullptr;
        if (count == 0 || stride < 12 || object->mesh->LockVertexBuffer(D3DLOCK_READONLY, &data) < 0 || !data) return;
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        for (DWORD i = 0; i < count; ++i) {
            D3DXVECTOR3 local;
            std::memcpy(&local, bytes + std::size_t(i) * stride, sizeof local);
            D3DXVECTOR3 p;
            D3DXVec3TransformCoord(&p, &local, &object->world);
            if (!any) {
                *low = *high = p;
                any = true;
            }
            low->x = std::min(low->x, p.x), low->y = std::min(low->y, p.y), low->z = std::min(low->z, p.z);
            high->x = std::max(high->x, p.x), high->y = std::max(high->y, p.y), high->z = std::max(high->z, p.z);
        }
        object->mesh->UnlockVertexBuffer();
    });
    return any;
}

// The depth pass looks from the first light at the centre of the objects,
// through a perspective frustum fitted to the corners of their bounds in
// front of it: the Phong effects light from that same point, so the shadows
// fall where its light is blocked, and a tight near and far keep the stored
// depths precise enough to compare without acne.
void PlaceLight(RenderResources& r) {
    D3DXVECTOR3 low(-kEmptySceneRadius, -kEmptySceneRadius, -kEmptySceneRadius);
    D3DXVECTOR3 high(kEmptySceneRadius, kEmptySceneRadius, kEmptySceneRadius);
    if (SceneBounds(&low, &high)) {
        // A flat or single-point scene still needs a volume to look at.
        low -= D3DXVECTOR3(0.5f, 0.5f, 0.5f);
        high += D3DXVECTOR3(0.5f, 0.5f, 0.5f);
    }
    r.lightTarget = (low + high) * 0.5f;
    D3DXVECTOR3 half = (high - low) * 0.5f;
    const float radius = std::max(D3DXVec3Length(&half), 1.0f);
    if (MAIN_CGLight* first = FirstLight()) {
        r.lightEye = D3DXVECTOR3(first->light.Position.x, first->light.Position.y, first->light.Position.z);
    } else {
        // No light: from straight above, clear of everything.
        r.lightEye = r.lightTarget + D3DXVECTOR3(0.0f, radius + 2.0f * kLightNear, 0.0f);
    }
    D3DXVECTOR3 look = r.lightTarget - r.lightEye;
    float distance = D3DXVec3Length(&look);
    if (distance < 1e-3f) {
        // A light at the very centre sees no direction: look down from it.
        r.lightTarget = r.lightEye - D3DXVECTOR3(0.0f, 1.0f, 0.0f);
        look = D3DXVECTOR3(0.0f, -1.0f, 0.0f);
        distance = 1.0f;
    }
    // Up (0, 1, 0) unless the light looks almost straight up or down, where
    // it would leave the view without a basis.
    D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    if (std::fabs(look.y) > 0.99f * distance) up = D3DXVECTOR3(0.0f, 0.0f, 1.0f);
    D3DXMatrixLookAtLH(&r.lightView, &r.lightEye, &r.lightTarget, &up);

    // A corner behind the near plane widens the view as far as it goes.
    constexpr float kWidest = 2.6f;  // radians, about 150 degrees
    float slope = 0.0f, nearest = 1e30f, farthest = kLightNear + 1.0f;
    for (int corner = 0; corner < 8; ++corner) {
        const D3DXVECTOR3 world(corner & 1 ? high.x : low.x, corner & 2 ? high.y : low.y, corner & 4 ? high.z : low.z);
        D3DXVECTOR3 v;
        D3DXVec3TransformCoord(&v, &world, &r.lightView);
        farthest = std::max(farthest, v.z);
        nearest = std::min(nearest, v.z);
        slope = v.z > kLightNear ? std::max(slope, std::max(std::fabs(v.x), std::fabs(v.y)) / v.z) : 1e30f;
    }
    const float fov = std::clamp(2.0f * std::atan(slope * 1.02f), 0.01f, kWidest);
    const float nearPlane = std::max(nearest * 0.95f, kLightNear);
    D3DXMatrixPerspectiveFovLH(&r.lightProjection, fov, 1.0f, nearPlane, farthest * 1.02f + 1.0f);
}

// What one light pass binds per object drawn: the object's world goes in front of
// the pass's matrices, so every object stands where the level put it.
struct PassMatrices {
    ID3DXEffect* effect;
    const char* worldViewProjection;  // world x `viewProjection`
    D3DXMATRIX viewProjection;
    const char* toMap;  // world x `lightToMap`, or null
    D3DXMATRIX lightToMap;
};

void BindWorld(const PassMatrices& pass, const D3DXMATRIX& world) {
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, &world, &pass.viewProjection);
    pass.effect->SetMatrix(pass.worldViewProjection, &m);
    if (pass.toMap) {
        D3DXMatrixMultiply(&m, &world, &pass.lightToMap);
        pass.effect->SetMatrix(pass.toMap, &m);
    }
    pass.effect->CommitChanges();
}

void DrawThroughPass(MAIN_CGObject& object, const void* context) {
    BindWorld(*static_cast<const PassMatrices*>(context), object.world);
    object.RenderPlain();
}

// The main frame as RenderFrame draws it (camera reset, light drift, clear,
// view, overlay, objects, present), with each object's world bound on the
// pass before it draws. The lights' markers are left out: they show where
// the lights stand and are no part of the lit scene, and their spheres and
// direction lines would print shadows of themselves on walls and ground.
//
// Every object is drawn plainly through the pass: its own effects, or the
// blending of a transparent one, would replace the pass's shaders and write
// colours where the pass writes depth or shadow. The overlay's text is left
// out (the frame still counts for its rate): it is no part of the scene, and
// in the depth map or the shadow mask it would print itself onto the ground.
void RenderFrameThroughPass(const PassMatrices& pass) {
    FrameBody body;
    body.clearColour = kOpaqueBlack;
    body.hud = HudText::CountedOnly;
    body.drawObject = DrawThroughPass;
    body.context = &pass;
    body.lights = FrameBody::Lights::None;
    DrawFrameBody(body);
}

void RunPassesWithFrame(const PassMatrices& pass) {
    UINT passes = 0;
    pass.effect->Begin(&passes, 0);
    for (UINT i = 0; i < passes; ++i) {
        pass.effect->BeginPass(i);
        RenderFrameThroughPass(pass);
        pass.effect->EndPass();
    }
    pass.effect->End();
}

// Takes the level-0 surface of `texture` into `*slot`, dropping the
// reference the slot held from the previous frame.
void TakeLevel0(IDirect3DTexture9* texture, IDirect3DSurface9** slot) {
    if (*slot) (*slot)->Release();
    *slot = nullptr;
    if (texture) texture->GetSurfaceLevel(0, slot);
}

// Row vectors: clip x, y to map u, v (v down), half a texel of the map added.
D3DXMATRIX TextureSpace() {
    const float offset = static_cast<float>(0.5 + 0.5 / kDepthMapSize);
    return D3DXMATRIX(0.5f, 0.0f, 0.0f, 0.0f, 0.0f, -0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, offset, offset, 0.0f,
                      1.0f);
}

}  // namespace

void RenderShadowMapFrame() {
    IDirect3DDevice9* d = g_pDevice;
    RenderResources* resources = CurrentRenderResources();
    if (!d || !resources) return;
    RenderResources& r = *resources;
    PlaceLight(r);

    IDirect3DSurface9* savedTarget = nullptr;
    IDirect3DSurface9* savedDepth = nullptr;
    d->GetRenderTarget(0, &savedTarget);
    d->GetDepthStencilSurface(&savedDepth);

    // Depth from the light.
    TakeLevel0(r.depthMap, &r.depthMapSurface);
    if (r.depthMapSurface) d->SetRenderTarget(0, r.depthMapSurface);
    d->Clear(0, nullptr, kClearBoth, kOpaqueBlack, 1.0f, 0);
    D3DXMATRIX identity, lightViewProjection;
    D3DXMatrixIdentity(&identity);
    D3DXMatrixMultiply(&lightViewProjection, &identity, &r.lightView);
    D3DXMatrixMultiply(&lightViewProjection, &lightViewProjection, &r.lightProjection);
    if (r.shadowDepthEffect) {
        r.shadowDepthEffect->SetMatrix("mat_light_world_view_proj", &lightViewProjection);
        r.shadowDepthEffect->SetTechnique("Shadow_Depth");
        RunPassesWithFrame({r.shadowDepthEffect, "mat_light_world_view_proj", lightViewProjection, nullptr, {}});
    }
    const D3DXMATRIX textureSpace = TextureSpace();
    D3DXMATRIX toMap;
    D3DXMatrixMultiply(&toMap, &lightViewProjection, &textureSpace);

    // Which camera pixels the light reaches.
    SetupView();
    D3DXMATRIX view, projection, cameraViewProjection;
    d->GetTransform(D3DTS_VIEW, &view);
    d->GetTransform(D3DTS_PROJECTION, &projection);
    TakeLevel0(r.shadowMap, &r.shadowMapSurface);
    if (r.shadowMapSurface) d->SetRenderTarget(0, r.shadowMapSurface);
    d->Clear(0, nullptr, kClearBoth, kOpaqueBlack, 1.0f, 0);
    if (r.shadowMapEffect) {
        D3DXMatrixMultiply(&cameraViewProjection, &identity, &view);
        D3DXMatrixMultiply(&cameraViewProjection, &cameraViewProjection, &projection);
        r.shadowMapEffect->SetMatrix("mat_world_view_proj", &cameraViewProjection);
        r.shadowMapEffect->SetMatrix("matTexture", &toMap);
        r.shadowMapEffect->SetFloat("SHADOW_MAP_SIZE", static_cast<float>(kDepthMapSize));
        if (r.depthMap) r.shadowMapEffect->SetTexture("DepthMap", r.depthMap);
        r.shadowMapEffect->SetTechnique("Shadow_ShadowMap");
        RunPassesWithFrame({r.shadowMapEffect, "mat_world_view_proj", cameraViewProjection, "matTexture", toMap});
    }

    // The shadowed picture into the scene texture, then onto the back buffer.
    if (r.sceneSurface) d->SetRenderTarget(0, r.sceneSurface);
    RenderShadowPhongFrame();
    TakeLevel0(r.sceneTexture, &r.sceneSurface);

    if (savedTarget) d->SetRenderTarget(0, savedTarget);
    d->SetDepthStencilSurface(savedDepth);
    if (savedDepth) savedDepth->Release();
    if (savedTarget) savedTarget->Release();
    d->Clear(0, nullptr, kClearBoth, kLightGrey, 1.0f, 0);
    RenderShadowPhongFrame();
}
