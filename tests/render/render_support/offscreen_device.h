// A real Direct3D device on a hidden window of the headless SDL video driver
// (SDL_VIDEODRIVER=offscreen: EGL on Mesa), made the way the viewer makes it:
// RegisterClassExA, CreateWindowExA, Direct3DCreate9, CreateDevice, with a
// 4-sample back buffer unless told otherwise.
#pragma once

#include "picture.h"

#include "platform/d3d9/d3d9.h"

namespace render_test {

class OffscreenDevice {
public:
    OffscreenDevice() = default;
    OffscreenDevice(const OffscreenDevice&) = delete;
    OffscreenDevice& operator=(const OffscreenDevice&) = delete;
    ~OffscreenDevice();

    // False (with a message on stderr) when no window or device can be made.
    bool Open(int width, int height, D3DMULTISAMPLE_TYPE multisample = D3DMULTISAMPLE_4_SAMPLES);
    void Close();

    IDirect3DDevice9* Device() const { return device_; }
    HWND Window() const { return window_; }
    // The back buffer as it stands (call before Present).
    Picture ReadBackBuffer() const;

private:
    HWND window_ = nullptr;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
};

// Ends the calling test when this machine has no headless GL: skipped, or
// failed in a build that requires GL (CI), so a broken driver cannot pass.
#ifdef VIEWER_REQUIRE_GL
#define END_TEST_WITHOUT_GL() FAIL() << "no headless GL, and this build requires it"
#else
#define END_TEST_WITHOUT_GL() GTEST_SKIP() << "no headless GL"
#endif

// Opens the device, or ends the calling test as END_TEST_WITHOUT_GL does.
#define OPEN_OFFSCREEN_DEVICE_OR_SKIP(device, width, height)          \
    do {                                                               \
        if (!(device).Open((width), (height))) END_TEST_WITHOUT_GL(); \
    } while (0)

}  // namespace render_test
