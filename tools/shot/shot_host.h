// The host of the shot tool: windows come from SDL's offscreen driver; the
// clock, keys and cursor follow the frame script; message boxes are written
// to standard error and answered OK at once, never waited on.
#pragma once

#include "platform/win32/host.h"

#include <string>
#include <vector>

namespace shot {

class ShotHost final : public win32::Host {
public:
    struct Box {
        std::string text;  // UTF-8
        std::string caption;
    };

    explicit ShotHost(win32::Host& windows);

    // Input delivered at the next poll of the message queue, to the last window made.
    void Queue(UINT message, WPARAM wParam, LPARAM lParam);

    DWORD clock = 0;  // timeGetTime: the tool advances it frame by frame
    POINT cursor{0, 0};  // in the client area, which stands at the screen's origin
    BYTE keys[256] = {};
    std::vector<Box> boxes;

    int CreateNativeWindow(const win32::NativeWindowDesc& desc) override;
    void DestroyNativeWindow(int id) override;
    void ShowNativeWindow(int id) override;
    void* NativeHandle(int id) override;
    POINT ClientOrigin(int id) override;
    void PollEvents(std::vector<win32::HostEvent>& out) override;
    DWORD Milliseconds() override;
    SYSTEMTIME UtcTime() override;
    POINT CursorScreenPos() override;
    void KeyboardState(BYTE state[256]) override;
    int ShowMessageBox(const char* textCp1251, const char* captionCp1251, UINT type) override;
    int ScreenDpiY() override;
    std::string CurrentDirectory() override;

private:
    win32::Host& windows_;
    int lastWindow_ = 0;
    std::vector<win32::HostEvent> pending_;
    std::vector<win32::HostEvent> ignored_;
};

}  // namespace shot
