#include "app/app_run.h"

#include "app/scene_loading.h"
#include "app/settings.h"
#include "app/win_main.h"
#include "log/logs.h"
#include "platform/win32/cp1251.h"
#include "platform/win32/diagnostics.h"
#include "render/camera.h"
#include "render/device_setup.h"
#include "render/screen_text.h"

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

// A run nobody watches tells this one.
class Unwatched final : public AppObserver {};

// One message or one frame per iteration; a frame runs only when no message waits.
void RunMainLoop(void (*drawFrame)(), AppObserver& observer) {
    double previousTime = static_cast<double>(timeGetTime());
    int frame = 1;
    observer.OnFrameDue(frame);
    MSG msg{};
    while (msg.message != WM_QUIT) {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        } else {
            observer.OnFrameBegin(frame);
            const double currentTime = static_cast<double>(timeGetTime());
            const float frameTime = static_cast<float>(currentTime - previousTime);
            MouseLook();
            KeyboardMove(frameTime);
            previousTime = currentTime;
            drawFrame();
            if (!observer.OnFrameEnd(frame)) break;
            observer.OnFrameDue(++frame);
        }
    }
}

}  // namespace

int RunApp(const AppRun& run) {
    Unwatched unwatched;
    AppObserver& observer = run.observer ? *run.observer : unwatched;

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

    observer.OnPhase(AppPhase::Settings);
    LoadSettings();
    g_startupLog.Write(kSettingsLoaded);
    ApplySettings(&g_windowWidth, &g_windowHeight, &g_antialias);
    if (run.width > 0 && run.height > 0) {
        g_windowWidth = run.width;
        g_windowHeight = run.height;
    }
    g_startupLog.Write(kSettingsApplied);

    observer.OnPhase(AppPhase::Device);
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
        observer.OnPhase(AppPhase::Loading);
        UpdateLoadingBar(0.0f);
        ShowWindow(g_hwnd, SW_SHOWDEFAULT);
        UpdateWindow(g_hwnd);
        DrawLoadingScreen("...", "...");
        observer.OnPhase(AppPhase::Level);
        LoadScene();
        DrawLoadingScreen(" ", kLoadingDone);
        g_startupLog.Write(kSceneLoaded);
        observer.OnPhase(AppPhase::Frames);
        RunMainLoop(run.drawFrame ? run.drawFrame : RenderFrame, observer);
        observer.OnPhase(AppPhase::Exit);
    }

    g_startupLog.Write(kExitLine);
    UnregisterClassA(kClassName, instance);
    return status;
}

void CloseMainWindow() {
    if (g_hwnd && IsWindow(g_hwnd)) DestroyWindow(g_hwnd);
}
