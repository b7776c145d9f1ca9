#include "render/render_resources.h"

#include <memory>

namespace {

std::unique_ptr<RenderResources> g_resources;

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

RenderResources* CurrentRenderResources() { return g_resources.get(); }

RenderResources& ResetRenderResources() {
    g_resources.reset();
    g_resources = std::make_unique<RenderResources>();
    return *g_resources;
}

void ReleaseRenderResources() { g_resources.reset(); }
