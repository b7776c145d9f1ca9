// The Direct3D objects made by device setup and used for the whole run by
// the program's own code. What only the renderers use is theirs
// (render/render_resources.h).
#pragma once

#include "platform/d3dx9/d3dx9.h"

extern IDirect3D9* g_pDirect3D;
extern IDirect3DDevice9* g_pDevice;
extern IDirect3DDevice9** g_ppDevice;  // scene objects reach the device through it
extern ID3DXFont* g_pFont;             // bold Arial, 8 points; null when it could not be made
extern unsigned char* g_pMouseDown;    // the main window's left-button flag
