// The overlay text and the loading screen with its progress bar.
#pragma once

#include "platform/d3d9/d3d9.h"

extern IDirect3DVertexBuffer9* g_pLoadingBarFill;
extern IDirect3DVertexBuffer9* g_pLoadingBarBack;

// Draws the overlay; call once per frame inside BeginScene/EndScene.
void DrawHud();
// Builds the bar for a percentage; 0 or E_FAIL.
HRESULT UpdateLoadingBar(float percent);
// Draws and presents one loading-screen frame.
void DrawLoadingScreen(const char* leftText, const char* rightText);
