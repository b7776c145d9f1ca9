// The Direct3D objects made by device setup and used for the whole run.
#pragma once

#include "platform/d3dx9/d3dx9.h"

extern IDirect3D9* g_pDirect3D;
extern IDirect3DDevice9* g_pDevice;
extern IDirect3DDevice9** g_ppDevice;  // scene objects reach the device through it
extern ID3DXFont* g_pFont;             // bold Arial, 8 points; null when it could not be made
extern unsigned char* g_pMouseDown;    // the main window's left-button flag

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
