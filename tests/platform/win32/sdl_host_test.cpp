// The real host on SDL's offscreen video driver: windows get the size asked
// for as their client area, titles arrive as UTF-8, keys map to Windows codes.
#include "platform/win32/cp1251.h"
#include "platform/win32/host.h"
#include "platform/win32/sdl_host.h"
#include "platform/win32/win32.h"
#include "support/keep_libraries_loaded.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Hands every message to DefWindowProcA; the test only needs a class that can make a window.
LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST(SdlHost, WindowHasTheRequestedClientSizeAndTitle) {
    // The final 0 keeps a driver already chosen in the environment; otherwise windows go to the
    // offscreen driver, which needs no display.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = "SdlHostTest";
    RegisterClassExA(&wc);
    // The title is passed in Windows-1251, as a Windows program would pass it, and must come out
    // of SDL as UTF-8.
    constexpr auto title = win32::Cp1251("| Vantrelkor | build : 0.1.3 | март 2008 |");
    HWND hwnd = CreateWindowExA(0, "SdlHostTest", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600, nullptr,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    // NativeWindowHandle gives the SDL window behind the HWND; after DestroyWindow it gives null,
    // as the last check shows.
    SDL_Window* window = static_cast<SDL_Window*>(win32::NativeWindowHandle(hwnd));
    ASSERT_NE(window, nullptr);
    testing_support::KeepLoadedLibrariesLoaded();
    int w = 0, h = 0;
    // SDL reports the client area, so the 800 x 600 asked of CreateWindowExA must come back
    // unchanged.
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_STREQ(SDL_GetWindowTitle(window), "| Vantrelkor | build : 0.1.3 | март 2008 |");
    EXPECT_TRUE(DestroyWindow(hwnd));
    EXPECT_EQ(win32::NativeWindowHandle(hwnd), nullptr);
}

TEST(SdlHost, ScancodesMapToVirtualKeys) {
    struct Case {
        SDL_Scancode scancode;
        BYTE vk;
    };
    // Letters and digits map to their own ASCII codes, which are also their virtual-key codes.
    const Case cases[] = {
        {SDL_SCANCODE_A, 'A'},          {SDL_SCANCODE_W, 'W'},          {SDL_SCANCODE_Z, 'Z'},
        {SDL_SCANCODE_0, '0'},          {SDL_SCANCODE_9, '9'},          {SDL_SCANCODE_ESCAPE, VK_ESCAPE},
        {SDL_SCANCODE_LEFT, VK_LEFT},   {SDL_SCANCODE_UP, VK_UP},       {SDL_SCANCODE_RIGHT, VK_RIGHT},
        {SDL_SCANCODE_DOWN, VK_DOWN},   {SDL_SCANCODE_KP_0, VK_NUMPAD0}, {SDL_SCANCODE_LSHIFT, VK_LSHIFT},
        {SDL_SCANCODE_RCTRL, VK_RCONTROL}, {SDL_SCANCODE_KP_5, 0x65},    {SDL_SCANCODE_F1, 0x70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SDL_GetScancodeName(c.scancode));
        EXPECT_EQ(win32::VirtualKeyOfScancode(c.scancode), c.vk);
    }
}

TEST(SdlHost, DisplayDpiBecomesTheNearestWindowsStep) {
    const struct {
        float display;
        int windows;
    } cases[] = {{72.0f, 96}, {93.9f, 96}, {107.9f, 96}, {108.1f, 120}, {127.0f, 120}, {140.0f, 144}, {500.0f, 288}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display);
        EXPECT_EQ(win32::NearestWindowsDpi(c.display), c.windows);
    }
}

}  // namespace
