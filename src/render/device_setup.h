// Brings up the device and everything the renderers share, once, after the
// main window exists.
#pragma once

#include "platform/d3dx9/d3dx9.h"

extern IDirect3D9* g_pDirect3D;
extern IDirect3DDevice9* g_pDevice;
extern IDirect3DDevice9** g_ppDevice;  // scene objects reach the device through it
extern ID3DXFont* g_pFont;             // bold Arial, 8 points; null when it could not be made
extern unsigned char* g_pMouseDown;

// Resources of the alternative renderers.
extern IDirect3DTexture9* g_pStonesTexture;
extern IDirect3DTexture9* g_pDepthMap;
extern IDirect3DTexture9* g_pShadowMap;
extern IDirect3DTexture9* g_pSceneTexture;
extern IDirect3DSurface9* g_pSceneSurface;
extern IDirect3DSurface9* g_pShadowDepthStencil;
extern ID3DXEffect* g_pShadowDepthEffect;
extern ID3DXEffect* g_pShadowMapEffect;
extern ID3DXEffect* g_pPhongEffect;
extern ID3DXEffect* g_pShadowPhongEffect;
extern ID3DXEffect* g_pPostProcessEffect;
extern ID3DXMesh* g_pScreenQuad;

// S_OK, or E_FAIL when Direct3D or the device cannot be created (the graphic
// log says which). Every later failure is reported or ignored, and setup goes on.
HRESULT InitGraphics(HWND window, unsigned char* mouseDown, unsigned char* antialias);
// The full-screen quad of the post-processing renderer: x, y in -1..1 at z = 1.
void CreateScreenQuad();
