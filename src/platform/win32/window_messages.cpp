// Window classes, windows and the message queue, as Windows keeps them for a
// single-threaded program: posted and input messages in arrival order, WM_QUIT
// only once the queue is empty, sent messages delivered synchronously.
#include "platform/win32/host.h"
#include "platform/win32/win32.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace win32 {
namespace {

// The name is kept as given and is compared without regard to case.
struct WindowClass {
    std::string name;
    WNDPROC proc;
    HINSTANCE instance;
};

// An HWND is the address of its Window. Because a unique_ptr keeps that address fixed as the
// vector grows, and destroyed windows stay in the vector with alive false, no handle is reused
// while the state lasts.
struct Window {
    WNDPROC proc;
    std::string className;
    int native;
    bool alive;
};

// All of this is one function-local static, shared by every call below; polled is a buffer that is
// refilled at each pull.
struct MessageState {
    std::vector<WindowClass> classes;
    std::vector<std::unique_ptr<Window>> windows;
    std::deque<MSG> queue;
    std::vector<HostEvent> polled;
    bool quitPending = false;
    int quitCode = 0;
};

MessageState& State() {
    static MessageState state;
    return state;
}

// Dead windows give null, so every call on a destroyed handle fails or does nothing.
Window* Find(HWND hwnd) {
    for (auto& w : State().windows) {
        if (reinterpret_cast<HWND>(w.get()) == hwnd && w->alive) return w.get();
    }
    return nullptr;
}

// Returns the first live window with this native id, and null for id 0, which the host never gives
// out.
HWND HandleOfNative(int native) {
    for (auto& w : State().windows) {
        if (w->alive && w->native == native) return reinterpret_cast<HWND>(w.get());
    }
    return nullptr;
}

bool ClassNameEquals(const std::string& a, const char* b) {
    // Class names compare without regard to case, as Windows compares them.
    if (!b || a.size() != std::char_traits<char>::length(b)) return false;
    return std::equal(a.begin(), a.end(), b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Each event is stamped when it is moved into the queue, and each Milliseconds call can advance a
// test host's clock.
void PullHostEvents() {
    MessageState& s = State();
    s.polled.clear();
    CurrentHost().PollEvents(s.polled);
    for (const HostEvent& e : s.polled) {
        const HWND hwnd = HandleOfNative(e.nativeWindow);
        if (!hwnd) continue;  // the window is gone: its input goes nowhere
        MSG msg{};
        msg.hwnd = hwnd;
        msg.message = e.message;
        msg.wParam = e.wParam;
        msg.lParam = e.lParam;
        msg.time = CurrentHost().Milliseconds();
        s.queue.push_back(msg);
    }
}

}  // namespace

// polled is left as it is because each pull clears it first.
void ResetWindowState() {
    MessageState& s = State();
    s.classes.clear();
    s.windows.clear();
    s.queue.clear();
    s.quitPending = false;
    s.quitCode = 0;
}

// Returns null for an unknown or destroyed handle without asking the host.
void* NativeWindowHandle(HWND window) {
    const Window* w = Find(window);
    return w ? CurrentHost().NativeHandle(w->native) : nullptr;
}

}  // namespace win32

using win32::CurrentHost;
using win32::State;

ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc || wc->cbSize != sizeof(WNDCLASSEXA)) return 0;
    auto& classes = State().classes;
    for (const auto& c : classes) {
        if (win32::ClassNameEquals(c.name, wc->lpszClassName)) return 0;  // already registered
    }
    classes.push_back({wc->lpszClassName, wc->lpfnWndProc, wc->hInstance});
    // Atoms count up from 0xC001 with the number of registered classes; for example, the third
    // class gets 0xC003.
    return static_cast<ATOM>(0xC000 + classes.size());
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
    auto& s = State();
    auto it = std::find_if(s.classes.begin(), s.classes.end(),
                           [&](const win32::WindowClass& c) { return win32::ClassNameEquals(c.name, className); });
    if (it == s.classes.end()) return FALSE;
    // A class that still has a window cannot be unregistered.
    for (const auto& w : s.windows) {
        // Windows are matched to the class by name, since they keep a copy of it.
        if (w->alive && win32::ClassNameEquals(w->className, className)) return FALSE;
    }
    s.classes.erase(it);
    return TRUE;
}

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND, HMENU, HINSTANCE, LPVOID) {
    auto& s = State();
    auto it = std::find_if(s.classes.begin(), s.classes.end(),
                           [&](const win32::WindowClass& c) { return win32::ClassNameEquals(c.name, className); });
    if (it == s.classes.end()) return nullptr;
    // A null title becomes an empty string.
    const win32::NativeWindowDesc desc{windowName ? windowName : "", x, y, width, height,
                                       (style & WS_VISIBLE) != 0};
    const int native = CurrentHost().CreateNativeWindow(desc);
    // When the host fails, nothing has been recorded yet, so no Window is left behind.
    if (native == 0) return nullptr;
    // The procedure is copied from the class, so the window keeps it even after the class entry is
    // erased.
    s.windows.push_back(std::make_unique<win32::Window>(win32::Window{it->proc, it->name, native, true}));
    const HWND hwnd = reinterpret_cast<HWND>(s.windows.back().get());
    // The window is already recorded, so the procedure can use the handle while handling
    // WM_CREATE; its result is ignored.
    it->proc(hwnd, WM_CREATE, 0, 0);
    return hwnd;
}

BOOL DestroyWindow(HWND hwnd) {
    win32::Window* w = win32::Find(hwnd);
    if (!w) return FALSE;
    // WM_DESTROY is sent while the window still exists, then it goes.
    w->proc(hwnd, WM_DESTROY, 0, 0);
    // Marking the window dead first means that calls made later find no window.
    w->alive = false;
    CurrentHost().DestroyNativeWindow(w->native);
    auto& q = State().queue;
    // Drops the window's queued messages, so none is dispatched after WM_DESTROY.
    q.erase(std::remove_if(q.begin(), q.end(), [&](const MSG& m) { return m.hwnd == hwnd; }), q.end());
    return TRUE;
}

BOOL ShowWindow(HWND hwnd, int) {
    win32::Window* w = win32::Find(hwnd);
    if (!w) return FALSE;
    CurrentHost().ShowNativeWindow(w->native);
    return TRUE;
}

BOOL UpdateWindow(HWND hwnd) { return win32::Find(hwnd) ? TRUE : FALSE; }

BOOL IsWindow(HWND hwnd) { return win32::Find(hwnd) ? TRUE : FALSE; }

HMODULE GetModuleHandleA(LPCSTR moduleName) {
    // The address of this static is a fixed, unique handle; any module name other than null gives
    // null.
    static int module;  // one module: the program itself
    return moduleName ? nullptr : reinterpret_cast<HMODULE>(&module);
}

BOOL PeekMessageA(MSG* msg, HWND, UINT, UINT, UINT removeMessage) {
    if (!msg) return FALSE;
    auto& s = State();
    // The host is polled only when the queue is empty, so messages already queued come out before
    // newly polled input.
    if (s.queue.empty()) win32::PullHostEvents();
    if (!s.queue.empty()) {
        *msg = s.queue.front();
        if (removeMessage & PM_REMOVE) s.queue.pop_front();
        return TRUE;
    }
    // WM_QUIT is reached only when the queue is empty and the host poll added nothing.
    if (s.quitPending) {
        *msg = MSG{};
        msg->message = WM_QUIT;
        msg->wParam = static_cast<WPARAM>(s.quitCode);
        msg->time = CurrentHost().Milliseconds();
        // Removing the message clears the flag, so WM_QUIT is delivered once; its hwnd is null.
        if (removeMessage & PM_REMOVE) s.quitPending = false;
        return TRUE;
    }
    return FALSE;
}

BOOL TranslateMessage(const MSG* msg) {
    // Character messages are never used by the viewer; report whether it was a key.
    return msg && (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) ? TRUE : FALSE;
}

// A message with a null or dead hwnd, such as one posted to null, reaches no procedure and gives
// 0.
LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg) return 0;
    win32::Window* w = win32::Find(msg->hwnd);
    if (!w) return 0;
    return w->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM, LPARAM) {
    // WM_CLOSE destroys the window; every other message is ignored and gives 0.
    if (message == WM_CLOSE) DestroyWindow(hwnd);
    return 0;
}

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    win32::Window* w = win32::Find(hwnd);
    // The procedure is called at once, without going through the queue.
    return w ? w->proc(hwnd, message, wParam, lParam) : 0;
}

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // A null hwnd is accepted and queued; only a non-null handle of a dead or unknown window is
    // refused.
    if (hwnd && !win32::Find(hwnd)) return FALSE;
    MSG msg{};
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = CurrentHost().Milliseconds();
    State().queue.push_back(msg);
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    State().quitPending = true;
    State().quitCode = exitCode;
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
    win32::Window* w = win32::Find(hwnd);
    if (!w || !point) return FALSE;
    const POINT origin = CurrentHost().ClientOrigin(w->native);
    point->x -= origin.x;
    point->y -= origin.y;
    return TRUE;
}
