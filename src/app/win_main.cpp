#include "app/win_main.h"

#include "app/app_run.h"
#include "globals/device_globals.h"
#include "render/camera.h"
#include "render/render_resources.h"
#include "render/screen_text.h"
#include "scene/object_list.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return RunApp(AppRun{}); }

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DESTROY:
            ReleaseAll();
            PostQuitMessage(0);
            return 0;
        case WM_CLOSE:
            PostQuitMessage(0);
            break;
        case WM_KEYDOWN:
            if (wParam == VK_ESCAPE) PostQuitMessage(0);
            break;
        case WM_LBUTTONDOWN:
            g_mouseDown = 1;
            break;
        case WM_LBUTTONUP:
            g_mouseDown = 0;
            break;
        default:
            break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void ReleaseAll() {
    // Everything goes before the device, newest first: the scene with what
    // its objects shared, the loading bar, the renderers' set and the font.
    // The pointers are cleared as they are released, so nothing can reach a
    // released object afterwards.
    FreeSceneLists();
    if (g_pLoadingBarFill) g_pLoadingBarFill->Release();
    g_pLoadingBarFill = nullptr;
    if (g_pLoadingBarBack) g_pLoadingBarBack->Release();
    g_pLoadingBarBack = nullptr;
    ReleaseRenderResources();
    if (g_pFont) g_pFont->Release();
    g_pFont = nullptr;
    if (g_pDevice) g_pDevice->Release();
    g_pDevice = nullptr;
    if (g_pDirect3D) g_pDirect3D->Release();
    g_pDirect3D = nullptr;
}
