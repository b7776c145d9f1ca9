/*
 * Defines the Direct3D pointers, all null until device setup fills them.
 */
#include "globals/device_globals.h"

IDirect3D9* g_pDirect3D = nullptr;
IDirect3DDevice9* g_pDevice = nullptr;
IDirect3DDevice9** g_ppDevice = &g_pDevice;
ID3DXFont* g_pFont = nullptr;
unsigned char* g_pMouseDown = nullptr;
