// What the renderers draw with beside the device and the scene: the targets
// and effects of the shadow-map, Phong and post-process frames, and the
// screen quad. One set, made by device setup and released at shutdown, in
// the reverse order of its making, before the device goes.
#pragma once

#include "platform/d3dx9/d3dx9.h"

// The edge of the square depth map the light's pass draws into, in texels.
constexpr UINT kDepthMapSize = 1024;

struct RenderResources {
    // Made by device setup, in this order. Any may be null: what could not
    // be made is left out of the frames that use it.
    IDirect3DTexture9* stonesTexture = nullptr;
    IDirect3DTexture9* depthMap = nullptr;      // depth from the first light
    IDirect3DTexture9* shadowMap = nullptr;     // which camera pixels the light reaches
    IDirect3DTexture9* sceneTexture = nullptr;  // a frame drawn before it is shown
    IDirect3DSurface9* sceneSurface = nullptr;  // its level 0
    IDirect3DSurface9* shadowDepthStencil = nullptr;
    ID3DXEffect* shadowDepthEffect = nullptr;
    ID3DXEffect* shadowMapEffect = nullptr;
    ID3DXEffect* phongEffect = nullptr;
    ID3DXEffect* shadowPhongEffect = nullptr;
    ID3DXEffect* postProcessEffect = nullptr;
    ID3DXMesh* screenQuad = nullptr;  // x, y in -1..1 at z = 1

    // Taken by every shadow-map frame: the level-0 surfaces of the two maps,
    // and where the light stands and looks for the depth pass.
    IDirect3DSurface9* depthMapSurface = nullptr;
    IDirect3DSurface9* shadowMapSurface = nullptr;
    D3DXMATRIX lightView;
    D3DXMATRIX lightProjection;
    D3DXVECTOR3 lightEye{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 lightTarget{0.0f, 0.0f, 0.0f};

    RenderResources() = default;
    RenderResources(const RenderResources&) = delete;
    RenderResources& operator=(const RenderResources&) = delete;
    ~RenderResources() { Release(); }

    // Every object, newest first; each pointer is cleared as it goes.
    void Release();
};

// The set device setup made; null before InitGraphics and after ReleaseRenderResources.
RenderResources* CurrentRenderResources();
// Replaces the set (releasing the one before) with an empty one and returns
// it: device setup fills it; a test may fill it by hand.
RenderResources& ResetRenderResources();
// Releases the set, before the device at shutdown.
void ReleaseRenderResources();
