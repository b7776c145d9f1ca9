// The overlay text and the loading screen with its progress bar.
#pragma once

#include "platform/d3d9/d3d9.h"

#include <cstddef>

extern IDirect3DVertexBuffer9* g_pLoadingBarFill;  // the bar, whose right end follows the percentage
extern IDirect3DVertexBuffer9* g_pLoadingBarBack;  // the strip behind it

// The frame-rate window of the overlay (milliseconds, frames).
extern double g_hudTime;
extern double g_hudPrevTime;
extern float g_hudFrameTime;
extern float g_hudElapsed;
extern int g_hudFrames;
extern float g_fps;
constexpr std::size_t kHudTextSize = 352;
extern char g_hudText[kHudTextSize];

// A loading-bar vertex: pre-transformed position in back-buffer pixels and colour.
struct LoadingBarVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};
constexpr DWORD kLoadingBarFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// Whether a frame's overlay shows its text or only counts the frame for the rate.
enum class HudText { Shown, CountedOnly };
// Draws the overlay; call once per frame inside BeginScene/EndScene (it counts frames).
void DrawHud(HudText text = HudText::Shown);
// Builds the bar for a percentage into a new pair of buffers, releasing the
// pair it replaces; 0 or E_FAIL.
HRESULT UpdateLoadingBar(float percent);
// Draws and presents one loading-screen frame.
void DrawLoadingScreen(const char* leftText, const char* rightText);
