// Releases and clears what device setup leaves in globals, so each test
// starts from nothing and leaves nothing behind.
#pragma once

#include "render/alternative_frames.h"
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
    ReleaseAndClear(g_pScreenQuad);
    ReleaseAndClear(g_pShadowDepthEffect);
    ReleaseAndClear(g_pShadowMapEffect);
    ReleaseAndClear(g_pPhongEffect);
    ReleaseAndClear(g_pShadowPhongEffect);
    ReleaseAndClear(g_pPostProcessEffect);
    ReleaseAndClear(g_pShadowDepthStencil);
    ReleaseAndClear(g_pDepthMapSurface);
    ReleaseAndClear(g_pShadowMapSurface);
    ReleaseAndClear(g_pSceneSurface);
    ReleaseAndClear(g_pSceneTexture);
    ReleaseAndClear(g_pShadowMap);
    ReleaseAndClear(g_pDepthMap);
    ReleaseAndClear(g_pStonesTexture);
    ReleaseAndClear(g_pFont);
    ReleaseAndClear(g_pDevice);
    ReleaseAndClear(g_pDirect3D);
    g_pMouseDown = nullptr;
}

}  // namespace testing_support
