/*
 * Manages one scene light. The constructor takes the next index from g_lightIndex, fills a default
 * spot light and, when a device is present, sets and enables it there. Create gives the marker an
 * emissive material taken from the light's ambient colour, fetches the shared sphere mesh and
 * places the world translation. Render sends the light again on each call, then draws the sphere
 * and, for a spot light, the four arrow lines built by ArrowLines. The device is reached through a
 * pointer to a pointer, and each step checks it for null.
 */
#include "scene/light.h"

#include "scene/shared_content.h"

#include <cstring>

DWORD g_lightIndex = 0;

namespace {

constexpr float kMarkerRadius = 5.0f;
constexpr UINT kMarkerSlices = 12;
constexpr UINT kMarkerStacks = 12;
constexpr D3DCOLOR kShaftColour = 0xFF646464;
constexpr D3DCOLOR kHeadColour = 0xFF000000;

IDirect3DDevice9* DeviceOf(IDirect3DDevice9** device) { return device ? *device : nullptr; }

}  // namespace

// The index is copied before the counter rises, so the first light gets 0 and the next gets 1.
MAIN_CGLight::MAIN_CGLight(IDirect3DDevice9** device_) : device(device_), index(g_lightIndex) {
    D3DXMatrixIdentity(&world);
    std::memset(&light, 0, sizeof light);
    light.Type = D3DLIGHT_SPOT;
    light.Position = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    light.Direction = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    light.Diffuse = {2.0f, 2.0f, 2.0f, 2.0f};
    light.Ambient = {2.0f, 2.0f, 2.0f, 2.0f};
    light.Range = 30.0f;
    light.Falloff = 10.0f;
    light.Phi = 1.0f;
    renderable = true;
    // With no device the light is not sent yet; Render sends it on each call once a device exists.
    if (IDirect3DDevice9* d = DeviceOf(device)) {
        d->SetLight(index, &light);
        d->LightEnable(index, TRUE);
    }
    ++g_lightIndex;
}

MAIN_CGLight::~MAIN_CGLight() {
    if (markerSphere) markerSphere->Release();
}

int MAIN_CGLight::Create() {
    IDirect3DDevice9* d = DeviceOf(device);
    if (renderable) {
        std::memset(&markerMaterial, 0, sizeof markerMaterial);
        // The marker glows in the light's ambient colour, with alpha fixed at 0.2.
        markerMaterial.Emissive.r = light.Ambient.r;
        markerMaterial.Emissive.g = light.Ambient.g;
        markerMaterial.Emissive.b = light.Ambient.b;
        markerMaterial.Emissive.a = 0.2f;
        if (d) {
            d->SetLight(index, &light);
            // A second Create must not lose the first sphere.
            if (markerSphere) markerSphere->Release();
            markerSphere = nullptr;
            // Every marker is the same sphere: one mesh for all the lights.
            scene::SharedSphere(d, kMarkerRadius, kMarkerSlices, kMarkerStacks, &markerSphere);
        }
    }
    // The translation is set even when there is no marker or no device.
    D3DXMatrixTranslation(&world, light.Position.x, light.Position.y, light.Position.z);
    return 0;
}

void MAIN_CGLight::ArrowLines(const D3DVECTOR& direction, LightArrowVertex out[8]) {
    // Double precision throughout, each coordinate rounded to float once.
    const double d[3] = {direction.x * 100.0, direction.y * 100.0, direction.z * 100.0};
    double m[3];
    // m lies two thirds of the way along the shaft, where the head's wings end. For direction (0,
    // -1, 0): d is (0, -100, 0) and m is (0, -66.67, 0), so out[3] is (-5, -71.67, -5) and out[5]
    // is (5, -61.67, 5).
    for (int i = 0; i < 3; ++i) m[i] = d[i] / 1.5;
    auto point = [](LightArrowVertex& v, double x, double y, double z, D3DCOLOR colour) {
        v = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), colour};
    };
    // The pairs are 0-1 for the shaft, 2-3 and 4-5 for the wings from the tip, and 6-7 for the bar
    // joining the wing ends.
    point(out[0], 0.0, 0.0, 0.0, kShaftColour);
    point(out[1], d[0], d[1], d[2], kShaftColour);
    point(out[2], d[0], d[1], d[2], kHeadColour);
    point(out[3], m[0] - 5.0, m[1] - 5.0, m[2] - 5.0, kHeadColour);
    point(out[4], d[0], d[1], d[2], kHeadColour);
    point(out[5], m[0] + 5.0, m[1] + 5.0, m[2] + 5.0, kHeadColour);
    point(out[6], m[0] + 5.0, m[1] + 5.0, m[2] + 5.0, kHeadColour);
    point(out[7], m[0] - 5.0, m[1] - 5.0, m[2] - 5.0, kHeadColour);
}

void MAIN_CGLight::Render() {
    // The translation is rebuilt every frame, so a changed Position moves the marker.
    D3DXMatrixTranslation(&world, light.Position.x, light.Position.y, light.Position.z);
    IDirect3DDevice9* d = DeviceOf(device);
    if (!d) return;
    // The light is sent before the renderable check, so a light with no marker still lights the
    // scene.
    d->SetLight(index, &light);
    if (!renderable) return;

    d->SetMaterial(&markerMaterial);
    // The texture is unbound, so the sphere shows only its material colour.
    d->SetTexture(0, nullptr);
    d->SetTransform(D3DTS_WORLD, &world);
    // No sphere (Create not run, or the sphere could not be made): no marker body.
    if (markerSphere) markerSphere->DrawSubset(0);

    if (light.Type == D3DLIGHT_SPOT) {
        LightArrowVertex lines[8];
        ArrowLines(light.Direction, lines);
        // Unlit, so each line shows its own colour; lighting is back on for
        // whatever draws next, as device setup left it.
        d->SetFVF(kLightArrowFvf);
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        // Each pair is one line-list primitive, placed by the world translation set above, so the
        // arrow starts at the light.
        for (int i = 0; i < 4; ++i) d->DrawPrimitiveUP(D3DPT_LINELIST, 1, &lines[2 * i], sizeof(LightArrowVertex));
        d->SetRenderState(D3DRS_LIGHTING, TRUE);
    }
}
