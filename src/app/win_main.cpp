#include "app/win_main.h"

#include "app/scene_loading.h"
#include "app/settings.h"
#include "log/logs.h"
#include "platform/win32/cp1251.h"
#include "platform/win32/diagnostics.h"
#include "render/camera.h"
#include "render/device_setup.h"
#include "render/frame.h"
#include "render/screen_text.h"
#include "scene/object_list.h"
#include "scene/shared_content.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr char kClassName[] = "Vantrelkor";
constexpr auto kWindowTitle = win32::Cp1251("| Vantrelkor | build : 0.1.3 | март 2008 |");
constexpr auto kSettingsLoaded = win32::Cp1251("Начальные параметры были успешно загружены.");
constexpr auto kSettingsApplied = win32::Cp1251("Начальные параметры были успешно установлены.");
constexpr auto kDirect3DReady = win32::Cp1251("Инициализация Direct3D прошла успешно.");
constexpr auto kSceneLoaded = win32::Cp1251("Начальная геометрия была успешно загружена.");
constexpr auto kExitLine = win32::Cp1251("<Время выхода.");
constexpr auto kLoadingDone = win32::Cp1251("готово");
constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW | WS_VISIBLE;

// One message or one frame per iteration; a frame runs only when no message waits.
void RunMainLoop() {
    double previousTime = static_cast<double>(timeGetTime());
    MSG msg{};
    while (msg.message != WM_QUIT) {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        } else {
            const double currentTime = static_cast<double>(timeGetTime());
            const float frameTime = static_cast<float>(currentTime - previousTime);
            MouseLook();
            KeyboardMove(frameTime);
            previousTime = currentTime;
            RenderFrame();
        }
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    char folder[1024];
    // A working folder longer than the buffer (Linux allows it, Windows'
    // path limit did not) leaves the buffer unwritten: the log then names
    // the working folder relatively instead of taking whatever the buffer held.
    const DWORD length = GetCurrentDirectoryA(sizeof folder, folder);
    if (length == 0 || length >= sizeof folder) std::strcpy(folder, ".");
    g_startupLog.SetDirectory(folder);
    g_startupLog.Open();
    // A message box that cannot be shown is kept in the log of device setup
    // and scene loading, where the boxes come from.
    win32::SetUnshownBoxHandler([](const char* caption, const char* text) {
        std::string line = caption;
        line += ": ";
        line += text;
        g_graphicLog.Write(line.c_str());
    });

    LoadSettings();
    g_startupLog.Write(kSettingsLoaded);
    ApplySettings(&g_windowWidth, &g_windowHeight, &g_antialias);
    g_startupLog.Write(kSettingsApplied);

    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(WNDCLASSEXA);
    windowClass.style = CS_CLASSDC;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kClassName;
    RegisterClassExA(&windowClass);

    g_hwnd = CreateWindowExA(0, kClassName, kWindowTitle, kWindowStyle, 0, 0, g_windowWidth, g_windowHeight,
                             nullptr, nullptr, instance, nullptr);

    int status = 0;
    if (InitGraphics(g_hwnd, &g_mouseDown, &g_antialias) < 0) {
        // The logs keep their lines; the caller still learns the run failed.
        if (g_graphicLog.Failed())
            std::fprintf(stderr, "The graphics device could not be started.\n");
        else
            std::fprintf(stderr, "The graphics device could not be started; see GraphicLog.txt.\n");
        status = 1;
    } else {
        g_startupLog.Write(kDirect3DReady);
        UpdateLoadingBar(0.0f);
        ShowWindow(g_hwnd, SW_SHOWDEFAULT);
        UpdateWindow(g_hwnd);
        DrawLoadingScreen("...", "...");
        LoadScene();
        DrawLoadingScreen(" ", kLoadingDone);
        g_startupLog.Write(kSceneLoaded);
        RunMainLoop();
    }

    g_startupLog.Write(kExitLine);
    UnregisterClassA(kClassName, instance);
    return status;
}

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
    for (int id = 1; id <= g_objectCount; ++id) RemoveObject(g_objectList, id);
    scene::ReleaseSharedContent();  // what the objects shared goes before the device
    // The pointers are cleared as they are released, so nothing can reach a
    // released object afterwards.
    if (g_pDevice) g_pDevice->Release();
    g_pDevice = nullptr;
    if (g_pDirect3D) g_pDirect3D->Release();
    g_pDirect3D = nullptr;
    if (g_pFont) g_pFont->Release();
    g_pFont = nullptr;
    if (g_pLoadingBarFill) g_pLoadingBarFill->Release();
    g_pLoadingBarFill = nullptr;
    // The strip behind the bar goes too, or it would outlive the device.
    if (g_pLoadingBarBack) g_pLoadingBarBack->Release();
    g_pLoadingBarBack = nullptr;
}
