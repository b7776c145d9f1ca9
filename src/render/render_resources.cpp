#include "render/render_resources.h"

namespace {

// A plain pointer, not an owner that runs at the process's end: a run that
// ends without closing its window (Escape) leaves the set to the process's
// end with the device it belongs to, as it leaves the device.
RenderResources* g_resources = nullptr;

template <typename T>
void ReleaseAndClear(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

}  // namespace

void RenderResources::Release() {
    ReleaseAndClear(shadowMapSurface);
    ReleaseAndClear(depthMapSurface);
    ReleaseAndClear(screenQuad);
    ReleaseAndClear(postProcessEffect);
    ReleaseAndClear(shadowPhongEffect);
    ReleaseAndClear(phongEffect);
    ReleaseAndClear(shadowMapEffect);
    ReleaseAndClear(shadowDepthEffect);
    ReleaseAndClear(shadowDepthStencil);
    ReleaseAndClear(sceneSurface);
    ReleaseAndClear(sceneTexture);
    ReleaseAndClear(shadowMap);
    ReleaseAndClear(depthMap);
    ReleaseAndClear(stonesTexture);
}

RenderResources* CurrentRenderResources() { return g_resources; }

RenderResources& ResetRenderResources() {
    ReleaseRenderResources();
    g_resources = new RenderResources();
    return *g_resources;
}

void ReleaseRenderResources() {
    delete g_resources;
    g_resources = nullptr;
}
