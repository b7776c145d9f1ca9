// Whole frames beside RenderFrame: shadow mapping from the first light, per-pixel
// Phong with and without the shadow map, and a post-process over the screen quad.
// Each clears, brackets and presents by itself, so a caller runs one of them
// instead of RenderFrame. The main loop draws with RenderFrame only.
#pragma once

#include "platform/d3dx9/d3dx9.h"

// Light view and projection of the depth pass, rebuilt by every RenderShadowMapFrame.
extern D3DXMATRIX g_lightView;
extern D3DXMATRIX g_lightProjection;
// Where the light stands and looks for the depth pass.
extern D3DXVECTOR3 g_lightEye;
extern D3DXVECTOR3 g_lightTarget;
// Level-0 surfaces of the depth map and the shadow map.
extern IDirect3DSurface9* g_pDepthMapSurface;
extern IDirect3DSurface9* g_pShadowMapSurface;

// Depth from the light into the depth map, the shadow pass into the shadow map,
// then the shadowed Phong frame into the scene texture and onto the back buffer.
void RenderShadowMapFrame();
// Every static mesh object drawn per pixel through the shadowed Phong effect.
void RenderShadowPhongFrame();
// Every static mesh object drawn per pixel through the Phong effect.
void RenderPhongFrame();
// The objects into the scene texture, then that texture over the back buffer
// through the post-process effect on the screen quad.
void RenderPostProcessFrame();
