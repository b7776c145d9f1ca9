// One light of the scene: a D3DLIGHT9 bound to a fixed light index, kept in
// step with the device every frame, and optionally a marker where it stands.
#pragma once

#include "platform/d3dx9/d3dx9.h"

// The index the next light receives; never reused.
extern DWORD g_lightIndex;

// A line of the spot arrow: position and packed colour (XYZ | DIFFUSE), so
// the lines show their own colours whatever format the sphere left in force.
struct LightArrowVertex {
    float x, y, z;
    D3DCOLOR colour;
};
constexpr DWORD kLightArrowFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

class MAIN_CGLight {
public:
    // Takes the next index and sets and enables the default light on the device.
    explicit MAIN_CGLight(IDirect3DDevice9** device);
    ~MAIN_CGLight();
    MAIN_CGLight(const MAIN_CGLight&) = delete;
    MAIN_CGLight& operator=(const MAIN_CGLight&) = delete;

    // Builds the marker (when renderable) and the world translation. Always 0.
    int Create();
    // Hands the light to the device and draws its marker.
    void Render();

    // The four arrow lines of a spot light (two vertices each) for a direction.
    static void ArrowLines(const D3DVECTOR& direction, LightArrowVertex out[8]);

    IDirect3DDevice9** device;
    D3DMATERIAL9 markerMaterial{};
    D3DXMATRIX world;
    ID3DXMesh* markerSphere = nullptr;
    DWORD index;
    D3DLIGHT9 light;
    bool renderable;
};
