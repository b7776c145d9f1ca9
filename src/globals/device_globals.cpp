#include "globals/device_globals.h"

IDirect3D9* g_pDirect3D = nullptr;
IDirect3DDevice9* g_pDevice = nullptr;
IDirect3DDevice9** g_ppDevice = &g_pDevice;
ID3DXFont* g_pFont = nullptr;
unsigned char* g_pMouseDown = nullptr;

IDirect3DTexture9* g_pStonesTexture = nullptr;
IDirect3DTexture9* g_pDepthMap = nullptr;
IDirect3DTexture9* g_pShadowMap = nullptr;
IDirect3DTexture9* g_pSceneTexture = nullptr;
IDirect3DSurface9* g_pSceneSurface = nullptr;
IDirect3DSurface9* g_pShadowDepthStencil = nullptr;
ID3DXEffect* g_pShadowDepthEffect = nullptr;
ID3DXEffect* g_pShadowMapEffect = nullptr;
ID3DXEffect* g_pPhongEffect = nullptr;
ID3DXEffect* g_pShadowPhongEffect = nullptr;
ID3DXEffect* g_pPostProcessEffect = nullptr;
ID3DXMesh* g_pScreenQuad = nullptr;
