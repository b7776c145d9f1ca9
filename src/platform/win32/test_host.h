// A host for tests: its clock, cursor, keys, DPI and folder are set by the
// test; input arrives when the test queues it; message boxes and windows are
// recorded instead of shown.
#pragma once

#include "platform/win32/host.h"

#include <functional>
#include <string>
#include <vector>

namespace win32 {

class TestHost final : public Host {
public:
    struct Box {
        std::string text;     // Windows-1251 bytes as passed
        std::string caption;
        UINT type;
    };

    TestHost();
    ~TestHost() override;  // uninstalls itself if installed

    // Makes this the current host (forgetting every window).
    void Install();

    // Input delivered at the next poll of the message queue.
    void QueueInput(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // Called at every poll of the message queue, before queued input is
    // delivered, with the number of polls so far: scripts a run step by step.
    std::function<void(TestHost&, int poll)> onPoll;

    DWORD clock = 0;       // timeGetTime
    DWORD clockStep = 0;   // added after every read of the clock
    SYSTEMTIME utc{2008, 3, 3, 5, 9, 7, 3, 45};
    POINT cursor{0, 0};
    POINT clientOrigin{0, 0};
    BYTE keys[256] = {};
    int dpi = 96;
    std::string directory = ".";
    bool failWindowCreation = false;

    std::vector<Box> boxes;
    std::vector<std::string> windowEvents;  // "create 0 0 640 480 visible <title>", "show 1", "destroy 1"
    int polls = 0;

    // Host
    int CreateNativeWindow(const NativeWindowDesc& desc) override;
    void DestroyNativeWindow(int id) override;
    void ShowNativeWindow(int id) override;
    void* NativeHandle(int id) override;
    POINT ClientOrigin(int id) override;
    void PollEvents(std::vector<HostEvent>& out) override;
    DWORD Milliseconds() override;
    SYSTEMTIME UtcTime() override;
    POINT CursorScreenPos() override;
    void KeyboardState(BYTE state[256]) override;
    int ShowMessageBox(const char* textCp1251, const char* captionCp1251, UINT type) override;
    int ScreenDpiY() override;
    std::string CurrentDirectory() override;

private:
    std::vector<HostEvent> pending_;
    int windowCount_ = 0;
    int lastWindow_ = 0;
    bool installed_ = false;
};

}  // namespace win32
