// IDirect3D9 and Direct3DCreate9: the entry to the OpenGL device.
#include "platform/d3d9/create_hook.h"
#include "platform/d3d9/com_object.h"
#include "platform/d3d9/device.h"
#include "platform/win32/host.h"

#include <new>

namespace d3d9 {

namespace {

Direct3DCreateHook g_createHook = nullptr;

class Direct3D final : public ComObject<IDirect3D9> {
public:
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE, HWND focusWindow, DWORD, D3DPRESENT_PARAMETERS* presentation,
                         IDirect3DDevice9** device) override {
        if (!device) return D3DERR_INVALIDCALL;
        *device = nullptr;
        if (adapter != D3DADAPTER_DEFAULT || !presentation) return D3DERR_INVALIDCALL;
        // Direct3D draws into the device window if one is given, else the focus window.
        HWND window = presentation->hDeviceWindow ? presentation->hDeviceWindow : focusWindow;
        void* native = window ? win32::NativeWindowHandle(window) : nullptr;
        if (!native) return D3DERR_INVALIDCALL;
        return Device::Create(native, presentation, device);
    }
};

}  // namespace

void SetDirect3DCreateHook(Direct3DCreateHook hook) { g_createHook = hook; }

}  // namespace d3d9

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
    if (d3d9::g_createHook) return d3d9::g_createHook(sdkVersion);
    if (sdkVersion != D3D_SDK_VERSION) return nullptr;
    return new (std::nothrow) d3d9::Direct3D();
}
