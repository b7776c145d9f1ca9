/*
 * Opens a real Direct3D device on a window of its own registered class, tears it down again, and
 * copies the back buffer into a Picture. Open always calls Close first, so reopening an object
 * drops the earlier window and device before it makes new ones. The destructor also calls Close,
 * so the object owns the window, the IDirect3D9 object and the device for its whole life.
 * ReadBackBuffer works only when the device is the platform's own d3d9::Device type.
 */
#include "offscreen_device.h"

#include "platform/d3d9/device.h"
#include "platform/win32/win32.h"
#include "support/keep_libraries_loaded.h"


#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace render_test {

namespace {

const char* const kClassName = "RenderTestWindow";

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

bool RegisterClassOnce() {
    // Only a successful registration sets this, so after a failure the next Open tries again; the
    // class is never unregistered.
    static bool registered = false;
    if (registered) return true;
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_CLASSDC;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kClassName;
    registered = RegisterClassExA(&wc) != 0;
    return registered;
}

}  // namespace

OffscreenDevice::~OffscreenDevice() { Close(); }

bool OffscreenDevice::Open(int width, int height, D3DMULTISAMPLE_TYPE multisample) {
    Close();
    // Headless unless the caller chose a video driver (a visible one helps when debugging).
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (!RegisterClassOnce()) {
        std::fprintf(stderr, "render test: RegisterClassExA failed\n");
        return false;
    }
    window_ = CreateWindowExA(0, kClassName, "render test", WS_OVERLAPPEDWINDOW, 0, 0, width, height, nullptr,
                              nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!window_) {
        std::fprintf(stderr, "render test: CreateWindowExA failed\n");
        return false;
    }
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d_) return false;
    D3DPRESENT_PARAMETERS pp{};
    pp.MultiSampleType = multisample;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    pp.Flags = D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    HRESULT hr = d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window_, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                    &pp, &device_);
    if (FAILED(hr)) {
        std::fprintf(stderr, "render test: CreateDevice failed (0x%08X)\n", unsigned(hr));
        // Releases the IDirect3D9 object and destroys the window made above, so a failed Open
        // keeps neither.
        Close();
        return false;
    }
    testing_support::KeepLoadedLibrariesLoaded();
    return true;
}

void OffscreenDevice::Close() {
    // Released in the reverse order of creation: the device was made from d3d_ on window_.
    if (device_) device_->Release();
    if (d3d_) d3d_->Release();
    if (window_) DestroyWindow(window_);
    // Nulling the handles makes a second Close, such as the destructor after an explicit Close, do
    // nothing.
    device_ = nullptr;
    d3d_ = nullptr;
    window_ = nullptr;
}

Picture OffscreenDevice::ReadBackBuffer() const {
    Picture picture;
    // A device of any other type gives an empty picture: width and height 0 and no bytes.
    auto* device = dynamic_cast<d3d9::Device*>(device_);
    if (!device) return picture;
    picture.width = int(device->BackBufferWidth());
    picture.height = int(device->BackBufferHeight());
    // Four bytes per pixel with no row padding: 640 x 480 gives 1,228,800 bytes.
    picture.rgba.resize(std::size_t(picture.width) * std::size_t(picture.height) * 4);
    // On a failed read the width and height stay set but rgba is empty, so callers must check the
    // bytes and not only the size.
    if (!device->ReadBackBuffer(picture.rgba.data())) picture.rgba.clear();
    return picture;
}

}  // namespace render_test
