// The machine beneath the Windows functions of win32.h. The message queue,
// window procedures and default processing are ours (messages.cpp); a host
// only supplies what the operating system would: native windows, input events,
// clocks, key and cursor state, message boxes, the screen's DPI, the folder.
#pragma once

#include "platform/win32/win32.h"

#include <string>
#include <vector>

namespace win32 {

struct NativeWindowDesc {
    const char* titleCp1251;  // as the caller wrote it
    int x;
    int y;
    int width;   // outer size asked for by CreateWindowExA
    int height;
    bool visible;
};

// One input event, already in Windows terms; the queue adds the window handle.
struct HostEvent {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    int nativeWindow;  // id from CreateNativeWindow
};

class Host {
public:
    virtual ~Host() = default;

    // Returns an id > 0, or 0 when the window cannot be made.
    virtual int CreateNativeWindow(const NativeWindowDesc& desc) = 0;
    virtual void DestroyNativeWindow(int id) = 0;
    virtual void ShowNativeWindow(int id) = 0;
    // The windowing system's handle (an SDL_Window*) for the device; null when there is none.
    virtual void* NativeHandle(int id) = 0;
    // Screen position of the client area's top left corner.
    virtual POINT ClientOrigin(int id) = 0;

    // Appends every pending input event, without waiting.
    virtual void PollEvents(std::vector<HostEvent>& out) = 0;

    virtual DWORD Milliseconds() = 0;
    virtual SYSTEMTIME UtcTime() = 0;
    virtual POINT CursorScreenPos() = 0;
    virtual void KeyboardState(BYTE state[256]) = 0;
    // Modal: returns when the user has closed the box.
    virtual int ShowMessageBox(const char* textCp1251, const char* captionCp1251, UINT type) = 0;
    virtual int ScreenDpiY() = 0;
    virtual std::string CurrentDirectory() = 0;
};

// The host in use: the SDL host unless a test installed its own.
Host& CurrentHost();
// Installs a host (tests); nullptr returns to the SDL host. Forgets every window.
void SetHost(Host* host);

// The native handle of a window created through CreateWindowExA, or null.
void* NativeWindowHandle(HWND window);

}  // namespace win32
