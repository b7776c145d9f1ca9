// Device creation refuses what it cannot draw into (no GL needed to check).
#include "platform/d3d9/d3d9.h"
#include "platform/win32/test_host.h"

#include <gtest/gtest.h>

namespace {

// Window procedure for the test class; it passes every message to DefWindowProcA.
LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST(CreateDevice, FailsWithoutANativeWindow) {
    win32::TestHost host;  // its windows have no native (GL) window
    host.Install();
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "DeviceTest";
    RegisterClassExA(&wc);
    HWND window = CreateWindowExA(0, "DeviceTest", "t", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(window, nullptr);

    // A version other than D3D_SDK_VERSION, here 31, yields no object.
    EXPECT_EQ(Direct3DCreate9(31), nullptr) << "another SDK version";
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    // A host window without a native window and a null window must both make CreateDevice fail.
    for (HWND w : {window, static_cast<HWND>(nullptr)}) {
        SCOPED_TRACE(w ? "test host window" : "no window");
        // The out pointer starts non-null, so the check below proves that a failed CreateDevice
        // writes nullptr into it.
        IDirect3DDevice9* device = reinterpret_cast<IDirect3DDevice9*>(1);
        EXPECT_LT(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, w, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                                    &device), 0);
        EXPECT_EQ(device, nullptr);
    }
    d3d->Release();
    DestroyWindow(window);
    // Removes the installed host so that later tests in the process run without it.
    win32::SetHost(nullptr);
}

}  // namespace
