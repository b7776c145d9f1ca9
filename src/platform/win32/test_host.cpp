/*
 * Implements the test host by recording instead of acting: each window call appends a text line to
 * windowEvents, and each message box is stored in boxes and answered with IDOK. Input queued by
 * the test is handed over at the next PollEvents, after onPoll has run. The clock moves forward by
 * clockStep after each read. Install registers the host through SetHost, and the destructor
 * unregisters it only while it is still the current host.
 */
#include "platform/win32/test_host.h"

namespace win32 {

TestHost::TestHost() = default;

TestHost::~TestHost() {
    // The identity check means that destroying a host which another host has since replaced leaves
    // the newer one installed.
    if (installed_ && &CurrentHost() == this) SetHost(nullptr);
}

void TestHost::Install() {
    SetHost(this);
    installed_ = true;
}

void TestHost::QueueInput(UINT message, WPARAM wParam, LPARAM lParam) {
    // Input is tagged with the most recently created window; before any window exists it carries
    // 0, which no window id matches.
    pending_.push_back(HostEvent{message, wParam, lParam, lastWindow_});
}

int TestHost::CreateNativeWindow(const NativeWindowDesc& d) {
    if (failWindowCreation) return 0;
    // Ids count up from 1, because 0 is the failure result that CreateWindowExA checks for.
    lastWindow_ = ++windowCount_;
    windowEvents.push_back("create " + std::to_string(d.x) + " " + std::to_string(d.y) + " " +
                           std::to_string(d.width) + " " + std::to_string(d.height) +
                           (d.visible ? " visible " : " hidden ") + d.titleCp1251);
    return lastWindow_;
}

void TestHost::DestroyNativeWindow(int id) { windowEvents.push_back("destroy " + std::to_string(id)); }

void TestHost::ShowNativeWindow(int id) { windowEvents.push_back("show " + std::to_string(id)); }

void* TestHost::NativeHandle(int) { return nullptr; }

POINT TestHost::ClientOrigin(int) { return clientOrigin; }

void TestHost::PollEvents(std::vector<HostEvent>& out) {
    ++polls;
    // Input queued by the callback is delivered by this same poll.
    if (onPoll) onPoll(*this, polls);
    out.insert(out.end(), pending_.begin(), pending_.end());
    pending_.clear();
}

DWORD TestHost::Milliseconds() {
    // The value is returned before the step is added: with clock 100 and step 10, successive reads
    // give 100, 110, 120.
    const DWORD now = clock;
    clock += clockStep;
    return now;
}

SYSTEMTIME TestHost::UtcTime() { return utc; }

POINT TestHost::CursorScreenPos() { return cursor; }

void TestHost::KeyboardState(BYTE state[256]) {
    for (int i = 0; i < 256; ++i) state[i] = keys[i];
}

int TestHost::ShowMessageBox(const char* text, const char* caption, UINT type) {
    boxes.push_back(Box{text, caption, type});
    return IDOK;
}

int TestHost::ScreenDpiY() { return dpi; }

std::string TestHost::CurrentDirectory() { return directory; }

}  // namespace win32
