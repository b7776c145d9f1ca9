/*
 * Wraps another Host: window creation, handles, UTC time, DPI and the current directory pass
 * through to it, while the clock, cursor and keyboard come from the public fields the tool sets
 * between frames. Queue stores input tagged with the last window made, and PollEvents hands those
 * events out in queue order in place of anything the wrapped host reports. Message boxes are
 * recorded in boxes and answered IDOK without blocking.
 */
#include "shot_host.h"

#include "platform/win32/cp1251.h"

#include <cstdio>

namespace shot {

ShotHost::ShotHost(win32::Host& windows) : windows_(windows) {
    pending_.reserve(64);
    ignored_.reserve(64);
}

void ShotHost::Queue(UINT message, WPARAM wParam, LPARAM lParam) {
    pending_.push_back(win32::HostEvent{message, wParam, lParam, lastWindow_});
}

int ShotHost::CreateNativeWindow(const win32::NativeWindowDesc& desc) {
    const int id = windows_.CreateNativeWindow(desc);
    // A zero id from the wrapped host leaves lastWindow_ as it was, so queued input keeps going to
    // the previous window.
    if (id) lastWindow_ = id;
    return id;
}

void ShotHost::DestroyNativeWindow(int id) { windows_.DestroyNativeWindow(id); }
void ShotHost::ShowNativeWindow(int id) { windows_.ShowNativeWindow(id); }
void* ShotHost::NativeHandle(int id) { return windows_.NativeHandle(id); }
// With the origin at zero, cursor serves as both client and screen coordinates.
POINT ShotHost::ClientOrigin(int) { return POINT{0, 0}; }

void ShotHost::PollEvents(std::vector<win32::HostEvent>& out) {
    // The offscreen driver's own events are drained and dropped: the script is the only input.
    ignored_.clear();
    windows_.PollEvents(ignored_);
    // Clearing pending_ afterwards means each queued event is delivered exactly once.
    for (const win32::HostEvent& e : pending_) out.push_back(e);
    pending_.clear();
}

DWORD ShotHost::Milliseconds() { return clock; }
SYSTEMTIME ShotHost::UtcTime() { return windows_.UtcTime(); }
POINT ShotHost::CursorScreenPos() { return cursor; }

void ShotHost::KeyboardState(BYTE state[256]) {
    for (int i = 0; i < 256; ++i) state[i] = keys[i];
}

int ShotHost::ShowMessageBox(const char* textCp1251, const char* captionCp1251, UINT) {
    // Null text or caption becomes an empty string before conversion, so the stored Box always
    // holds valid UTF-8 strings.
    Box box{win32::Cp1251ToUtf8(textCp1251 ? textCp1251 : ""), win32::Cp1251ToUtf8(captionCp1251 ? captionCp1251 : "")};
    std::fprintf(stderr, "message box \"%s\": %s\n", box.caption.c_str(), box.text.c_str());
    boxes.push_back(std::move(box));
    return IDOK;
}

int ShotHost::ScreenDpiY() { return windows_.ScreenDpiY(); }
std::string ShotHost::CurrentDirectory() { return windows_.CurrentDirectory(); }

}  // namespace shot
