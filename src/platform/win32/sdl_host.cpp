#include "platform/win32/sdl_host.h"

#include "platform/win32/cp1251.h"
#include "platform/win32/diagnostics.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <csignal>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace win32 {

namespace {

// The thread showing a message box, whose child processes (the box) a
// terminating signal takes along.
volatile pid_t g_boxThread = 0;

void EndWithBox(int signal) {
    const pid_t thread = g_boxThread;
    if (thread > 0) {
        // Only async-signal-safe calls: the thread's children from /proc, each killed.
        char path[64] = "/proc/self/task/";
        char digits[16];
        int n = 0;
        for (pid_t t = thread; t > 0 && n < 15; t /= 10) digits[n++] = char('0' + t % 10);
        std::size_t at = std::strlen(path);
        while (n > 0) path[at++] = digits[--n];
        std::memcpy(path + at, "/children", 10);
        const int fd = open(path, O_RDONLY);
        if (fd >= 0) {
            char list[512];
            const ssize_t got = read(fd, list, sizeof list - 1);
            close(fd);
            pid_t child = 0;
            for (ssize_t i = 0; i < got; ++i) {
                if (list[i] >= '0' && list[i] <= '9') {
                    child = child * 10 + (list[i] - '0');
                } else {
                    if (child > 0) kill(child, SIGKILL);
                    child = 0;
                }
            }
            if (child > 0) kill(child, SIGKILL);
        }
    }
    ::signal(signal, SIG_DFL);
    raise(signal);
}

// While a box is up, SIGINT and SIGTERM end its child process with the viewer.
class BoxSignalGuard {
public:
    BoxSignalGuard() {
        g_boxThread = pid_t(syscall(SYS_gettid));
        struct sigaction action {};
        action.sa_handler = EndWithBox;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &oldInt_);
        sigaction(SIGTERM, &action, &oldTerm_);
    }
    ~BoxSignalGuard() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
        g_boxThread = 0;
    }
    BoxSignalGuard(const BoxSignalGuard&) = delete;
    BoxSignalGuard& operator=(const BoxSignalGuard&) = delete;

private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

}  // namespace
namespace {

constexpr LPARAM PointParam(int x, int y) {
    return static_cast<LPARAM>((static_cast<DWORD>(y & 0xFFFF) << 16) | static_cast<DWORD>(x & 0xFFFF));
}

class SdlHostImpl final : public Host {
public:
    int CreateNativeWindow(const NativeWindowDesc& desc) override {
        if (!EnsureVideo()) return 0;
        // The device draws with OpenGL 3.3 core. The window's buffer is
        // single-sample: the device keeps its own multisampled one for the
        // frames drawn with antialiasing, so none is paid for without.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
        const std::string title = Cp1251ToUtf8(desc.titleCp1251);
        // The client area gets the whole size asked for: the projection is 4:3
        // and so are the sizes the settings offer, so the picture keeps its
        // proportions; the window manager adds its frame outside.
        const Uint32 flags = SDL_WINDOW_OPENGL | (desc.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
        SDL_Window* window = SDL_CreateWindow(title.c_str(), desc.x, desc.y, desc.width, desc.height, flags);
        if (!window) {
            ReportDiagnostic((std::string("window: ") + SDL_GetError()).c_str());
            return 0;
        }
        windows_.push_back(window);
        return static_cast<int>(windows_.size());
    }

    void DestroyNativeWindow(int id) override {
        if (SDL_Window* w = Get(id)) {
            SDL_DestroyWindow(w);
            windows_[static_cast<std::size_t>(id - 1)] = nullptr;
        }
    }

    void ShowNativeWindow(int id) override {
        if (SDL_Window* w = Get(id)) SDL_ShowWindow(w);
    }

    void* NativeHandle(int id) override { return Get(id); }

    POINT ClientOrigin(int id) override {
        POINT p{0, 0};
        if (SDL_Window* w = Get(id)) {
            int x = 0, y = 0;
            SDL_GetWindowPosition(w, &x, &y);
            p.x = x;
            p.y = y;
        }
        return p;
    }

    void PollEvents(std::vector<HostEvent>& out) override {
        if (!videoReady_) return;
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            switch (e.type) {
                case SDL_WINDOWEVENT:
                    if (e.window.event == SDL_WINDOWEVENT_CLOSE) Push(out, e.window.windowID, WM_CLOSE, 0, 0);
                    break;
                case SDL_KEYDOWN:
                case SDL_KEYUP: {
                    BYTE vk = VirtualKeyOfScancode(e.key.keysym.scancode);
                    // Key messages name the side-neutral shift and control keys.
                    if (vk == VK_LSHIFT || vk == VK_RSHIFT) vk = VK_SHIFT;
                    if (vk == VK_LCONTROL || vk == VK_RCONTROL) vk = VK_CONTROL;
                    if (vk) {
                        Push(out, e.key.windowID, e.type == SDL_KEYDOWN ? WM_KEYDOWN : WM_KEYUP, vk,
                             static_cast<LPARAM>(e.key.keysym.scancode) << 16);
                    }
                    break;
                }
                case SDL_MOUSEBUTTONDOWN:
                case SDL_MOUSEBUTTONUP:
                    if (e.button.button == SDL_BUTTON_LEFT) {
                        Push(out, e.button.windowID, e.type == SDL_MOUSEBUTTONDOWN ? WM_LBUTTONDOWN : WM_LBUTTONUP,
                             0, PointParam(e.button.x, e.button.y));
                    }
                    break;
                case SDL_MOUSEMOTION:
                    Push(out, e.motion.windowID, WM_MOUSEMOVE, 0, PointParam(e.motion.x, e.motion.y));
                    break;
                default:
                    break;
            }
        }
    }

    DWORD Milliseconds() override {
        // Like the multimedia timer: milliseconds since the system started, wrapping at 2^32.
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        const unsigned long long ms = static_cast<unsigned long long>(ts.tv_sec) * 1000ull + ts.tv_nsec / 1000000;
        return static_cast<DWORD>(ms);
    }

    SYSTEMTIME UtcTime() override {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        tm utc;
        gmtime_r(&ts.tv_sec, &utc);
        SYSTEMTIME st{};
        st.wYear = static_cast<WORD>(utc.tm_year + 1900);
        st.wMonth = static_cast<WORD>(utc.tm_mon + 1);
        st.wDayOfWeek = static_cast<WORD>(utc.tm_wday);
        st.wDay = static_cast<WORD>(utc.tm_mday);
        st.wHour = static_cast<WORD>(utc.tm_hour);
        st.wMinute = static_cast<WORD>(utc.tm_min);
        st.wSecond = static_cast<WORD>(utc.tm_sec);
        st.wMilliseconds = static_cast<WORD>(ts.tv_nsec / 1000000);
        return st;
    }

    POINT CursorScreenPos() override {
        POINT p{0, 0};
        if (!videoReady_) return p;
        int x = 0, y = 0;
        SDL_GetGlobalMouseState(&x, &y);
        p.x = x;
        p.y = y;
        return p;
    }

    void KeyboardState(BYTE state[256]) override {
        for (int i = 0; i < 256; ++i) state[i] = 0;
        if (!videoReady_) return;
        SDL_PumpEvents();
        int count = 0;
        const Uint8* keys = SDL_GetKeyboardState(&count);
        for (int sc = 0; sc < count; ++sc) {
            if (!keys[sc]) continue;
            const BYTE vk = VirtualKeyOfScancode(sc);
            if (vk) state[vk] = 0x80;
        }
        // The side-neutral keys are down when either side is.
        if (state[VK_LSHIFT] | state[VK_RSHIFT]) state[VK_SHIFT] = 0x80;
        if (state[VK_LCONTROL] | state[VK_RCONTROL]) state[VK_CONTROL] = 0x80;
        const Uint32 buttons = SDL_GetGlobalMouseState(nullptr, nullptr);
        if (buttons & SDL_BUTTON(SDL_BUTTON_LEFT)) state[VK_LBUTTON] = 0x80;
    }

    int ShowMessageBox(const char* textCp1251, const char* captionCp1251, UINT type) override {
        const std::string text = Cp1251ToUtf8(textCp1251);
        const std::string caption = Cp1251ToUtf8(captionCp1251);
        Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
        const UINT icon = type & 0xF0;
        if (icon == MB_ICONERROR) flags = SDL_MESSAGEBOX_ERROR;
        if (icon == MB_ICONWARNING) flags = SDL_MESSAGEBOX_WARNING;
        // Blocks until the user closes it, as the Windows box does. SDL draws
        // an X11 box in a child process of its own; a signal that ends the
        // viewer while the box is up ends that child too, so no box is left
        // on the screen without a program behind it.
        BoxSignalGuard guard;
        if (SDL_ShowSimpleMessageBox(flags, caption.c_str(), text.c_str(), nullptr) != 0) {
            // No way to show it (no display, or no X core font for SDL to
            // draw it with): the text still reaches the user, once on
            // standard error and in the program's log.
            std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
            ReportUnshownBox(captionCp1251, textCp1251);
        }
        return IDOK;
    }

    int ScreenDpiY() override {
        // Windows reports a logical DPI, one of its scaling steps (96 at 100 %,
        // 120 at 125 %, ...), not the monitor's physical density: take the
        // step nearest to what the display says, and 96 when it says nothing.
        if (!EnsureVideo()) return 96;
        float vdpi = 0.0f;
        if (SDL_GetDisplayDPI(0, nullptr, nullptr, &vdpi) != 0 || !(vdpi > 0.0f)) return 96;
        return NearestWindowsDpi(vdpi);
    }

    std::string CurrentDirectory() override {
        std::vector<char> buf(4096);
        while (!getcwd(buf.data(), buf.size())) {
            if (buf.size() > (1u << 20)) return ".";
            buf.resize(buf.size() * 2);
        }
        return buf.data();
    }

private:
    bool EnsureVideo() {
        if (videoReady_) return true;
        // Windows does not capture the mouse for a window that does not ask:
        // a button released outside the window is not reported to it.
        SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
        SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
        // Interrupt and terminate signals end the process as they end any
        // program, even while a message box waits; the logs are complete line
        // by line, so nothing is lost.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            ReportDiagnostic((std::string("video: ") + SDL_GetError()).c_str());
            return false;
        }
        // Without a display SDL falls back to drivers that show nothing; a
        // window nobody can see or close is worse than a clear failure, so
        // those are used only when asked for by name (headless tests).
        const char* driver = SDL_GetCurrentVideoDriver();
        const bool invisible = driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
        if (invisible && !SDL_getenv("SDL_VIDEODRIVER")) {
            ReportDiagnostic("video: no display to open a window on (is DISPLAY set?)");
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return false;
        }
        videoReady_ = true;
        return true;
    }

    SDL_Window* Get(int id) const {
        if (id < 1 || static_cast<std::size_t>(id) > windows_.size()) return nullptr;
        return windows_[static_cast<std::size_t>(id - 1)];
    }

    void Push(std::vector<HostEvent>& out, Uint32 sdlWindowId, UINT message, WPARAM wParam, LPARAM lParam) {
        for (std::size_t i = 0; i < windows_.size(); ++i) {
            if (windows_[i] && SDL_GetWindowID(windows_[i]) == sdlWindowId) {
                out.push_back(HostEvent{message, wParam, lParam, static_cast<int>(i + 1)});
                return;
            }
        }
    }

    bool videoReady_ = false;
    std::vector<SDL_Window*> windows_;
};

}  // namespace

int NearestWindowsDpi(float dpi) {
    static const int kSteps[] = {96, 120, 144, 168, 192, 240, 288};
    int best = 96;
    for (int step : kSteps) {
        if (std::fabs(dpi - static_cast<float>(step)) < std::fabs(dpi - static_cast<float>(best))) best = step;
    }
    return best;
}

Host& SdlHost() {
    static SdlHostImpl host;
    return host;
}

BYTE VirtualKeyOfScancode(int sc) {
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return static_cast<BYTE>('A' + (sc - SDL_SCANCODE_A));
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return static_cast<BYTE>('1' + (sc - SDL_SCANCODE_1));
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return static_cast<BYTE>(0x70 + (sc - SDL_SCANCODE_F1));
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) return static_cast<BYTE>(0x61 + (sc - SDL_SCANCODE_KP_1));
    switch (sc) {
        case SDL_SCANCODE_0: return '0';
        case SDL_SCANCODE_KP_0: return VK_NUMPAD0;
        case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
        case SDL_SCANCODE_RETURN: return VK_RETURN;
        case SDL_SCANCODE_TAB: return VK_TAB;
        case SDL_SCANCODE_BACKSPACE: return VK_BACK;
        case SDL_SCANCODE_SPACE: return VK_SPACE;
        case SDL_SCANCODE_LEFT: return VK_LEFT;
        case SDL_SCANCODE_RIGHT: return VK_RIGHT;
        case SDL_SCANCODE_UP: return VK_UP;
        case SDL_SCANCODE_DOWN: return VK_DOWN;
        case SDL_SCANCODE_LSHIFT: return VK_LSHIFT;
        case SDL_SCANCODE_RSHIFT: return VK_RSHIFT;
        case SDL_SCANCODE_LCTRL: return VK_LCONTROL;
        case SDL_SCANCODE_RCTRL: return VK_RCONTROL;
        case SDL_SCANCODE_LALT:
        case SDL_SCANCODE_RALT: return VK_MENU;
        default: return 0;
    }
}

}  // namespace win32
