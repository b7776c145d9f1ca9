// Releases and clears what device setup leaves in globals, so each test
// starts from nothing and leaves nothing behind.
#pragma once

#include "render/render_resources.h"
#include "render/device_setup.h"
#include "render/screen_text.h"
#include "scene/object_list.h"

#include <cstring>

namespace testing_support {

template <typename T>
void ReleaseAndClear(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

inline void ReleaseDeviceGlobals() {
    // The scene and the loading bar first, then the resources, the device
    // and Direct3D last, as their owners would.
    FreeSceneLists();
    ReleaseAndClear(g_pLoadingBarFill);
    ReleaseAndClear(g_pLoadingBarBack);
    ReleaseRenderResources();
    ReleaseAndClear(g_pFont);
    ReleaseAndClear(g_pDevice);
    ReleaseAndClear(g_pDirect3D);
    g_pMouseDown = nullptr;
}

}  // namespace testing_support
