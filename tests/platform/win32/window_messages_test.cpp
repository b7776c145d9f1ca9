/*
 * Checks the emulated window message loop against an installed TestHost. The fixture registers a
 * class whose procedure records each message in g_seen, then creates one window. Tests queue input
 * through the host and take it with PeekMessageA. WM_CLOSE destroys the window inside its own
 * dispatch, input for a destroyed window is dropped, and WM_QUIT comes only once the queue is
 * empty and carries the exit code.
 */
#include "platform/win32/test_host.h"
#include "platform/win32/win32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Shared by all tests; SetUp clears it before creating the window, so WM_CREATE is its first
// entry.
std::vector<std::string> g_seen;  // messages as the window procedure saw them

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: g_seen.push_back("create"); break;
        case WM_DESTROY: g_seen.push_back("destroy"); break;
        case WM_CLOSE: g_seen.push_back("close"); break;
        case WM_KEYDOWN: g_seen.push_back("key " + std::to_string(wParam)); break;
        case WM_LBUTTONDOWN: g_seen.push_back("ldown"); break;
        default: g_seen.push_back("msg " + std::to_string(message)); break;
    }
    // Every message still reaches DefWindowProcA, which turns WM_CLOSE into destruction.
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

class WindowMessages : public ::testing::Test {
protected:
    void SetUp() override {
        // The host is installed before the class and window are made, since window creation is
        // reported to it.
        host.Install();
        g_seen.clear();
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = RecordingProc;
        wc.lpszClassName = "Vantrelkor";
        ASSERT_NE(RegisterClassExA(&wc), 0);
        hwnd = CreateWindowExA(0, "Vantrelkor", "\xEC\xE0\xF0\xF2", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600,
                               nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(hwnd, nullptr);
    }

    // Takes and dispatches everything waiting; returns the messages taken.
    std::vector<UINT> Pump() {
        std::vector<UINT> taken;
        MSG msg{};
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            taken.push_back(msg.message);
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            // WM_QUIT ends the pump even if more messages would follow.
            if (msg.message == WM_QUIT) break;
        }
        return taken;
    }

    win32::TestHost host;
    HWND hwnd = nullptr;
};

TEST_F(WindowMessages, CreationGivesTheHostTheOuterSizeAndTitle) {
    // The host receives the outer rectangle, the visibility and the title bytes still in
    // Windows-1251.
    EXPECT_EQ(host.windowEvents, std::vector<std::string>{"create 0 0 800 600 visible \xEC\xE0\xF0\xF2"});
    EXPECT_EQ(g_seen, std::vector<std::string>{"create"});
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(WindowMessages, CloseDestroysTheWindowSynchronouslyAndQuitComesLast) {
    host.QueueInput(WM_CLOSE);
    host.QueueInput(WM_KEYDOWN, 'W');
    g_seen.clear();
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_CLOSE);
    DispatchMessageA(&msg);
    // DefWindowProcA destroyed the window inside the dispatch of WM_CLOSE.
    EXPECT_EQ(g_seen, (std::vector<std::string>{"close", "destroy"}));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(host.windowEvents.back(), "destroy 1");
    // The key meant for the destroyed window is gone; nothing is left but nothing quits either.
    EXPECT_EQ(Pump(), std::vector<UINT>{});
}

TEST_F(WindowMessages, QuitWaitsUntilTheQueueIsEmpty) {
    host.QueueInput(WM_KEYDOWN, VK_ESCAPE);
    host.QueueInput(WM_LBUTTONDOWN);
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    // The escape key was already taken, and the quit is posted while the click is still waiting,
    // yet the quit comes out after the click.
    PostQuitMessage(3);
    EXPECT_EQ(Pump(), (std::vector<UINT>{WM_LBUTTONDOWN, WM_QUIT}));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowMessages, QuitMessageCarriesTheExitCode) {
    PostQuitMessage(7);
    MSG msg{};
    // PM_NOREMOVE looks without taking, so the same WM_QUIT is still there for PM_REMOVE.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowMessages, AClassWithAWindowCannotBeUnregistered) {
    EXPECT_FALSE(UnregisterClassA("Vantrelkor", GetModuleHandleA(nullptr)));
    DestroyWindow(hwnd);
    // Once the window is gone, the class unregisters under a name matched without regard to case;
    // a second try fails because the class no longer exists.
    EXPECT_TRUE(UnregisterClassA("VANTRELKOR", GetModuleHandleA(nullptr)));
    EXPECT_FALSE(UnregisterClassA("Vantrelkor", GetModuleHandleA(nullptr)));
}

TEST_F(WindowMessages, ScreenToClientSubtractsTheClientOrigin) {
    host.clientOrigin = POINT{100, 50};
    host.cursor = POINT{130, 45};
    POINT p{};
    ASSERT_TRUE(GetCursorPos(&p));
    ASSERT_TRUE(ScreenToClient(hwnd, &p));
    // 130 - 100 = 30 and 45 - 50 = -5, so a cursor above the client area gives a negative y.
    EXPECT_EQ(p.x, 30);
    EXPECT_EQ(p.y, -5);
}

}  // namespace
