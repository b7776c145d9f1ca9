// Stand-ins for the camera, the frame and the loading screen until their own
// modules land: each succeeds and draws nothing.
#include "render/camera.h"
#include "render/frame.h"
#include "render/screen_text.h"

Camera g_camera;
IDirect3DVertexBuffer9* g_pLoadingBarFill = nullptr;
IDirect3DVertexBuffer9* g_pLoadingBarBack = nullptr;

void SetupView() {}
void MouseLook() {}
void KeyboardMove(float) {}
void RenderFrame() {}
void DrawHud() {}
HRESULT UpdateLoadingBar(float) { return S_OK; }
void DrawLoadingScreen(const char*, const char*) {}
