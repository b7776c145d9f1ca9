#include "render/alternative_frames.h"

#include "globals/device_globals.h"
#include "render/frame.h"

namespace {

constexpr D3DCOLOR kTransparentBlack = 0x00000000;

void DrawScreenQuad(ID3DXMesh* quad) {
    if (quad) quad->DrawSubset(0);
}

}  // namespace

void RenderPostProcessFrame() {
    IDirect3DDevice9* d = g_pDevice;
    if (!d) return;
    static const RenderResources kNone;
    const RenderResources& r = CurrentRenderResources() ? *CurrentRenderResources() : kNone;
    d->BeginScene();

    // The objects into the scene texture.
    IDirect3DSurface9* savedTarget = nullptr;
    d->GetRenderTarget(0, &savedTarget);
    if (r.sceneSurface) d->SetRenderTarget(0, r.sceneSurface);
    // Its depth too: the texture has a depth buffer of its own, which
    // nothing else clears, and stale depth would hide this frame's objects.
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kTransparentBlack, 1.0f, 0);
    DrawObjects();
    if (savedTarget) {
        d->SetRenderTarget(0, savedTarget);
        savedTarget->Release();
    }

    // That picture over the whole back buffer through the effect.
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kLightGrey, 1.0f, 0);
    if (ID3DXEffect* effect = r.postProcessEffect) {
        effect->SetTechnique("a_POST");
        if (r.sceneTexture) effect->SetTexture("Texture", r.sceneTexture);
        UINT passes = 0;
        effect->Begin(&passes, 0);
        // Once before the passes, with whatever state the frame left.
        DrawScreenQuad(r.screenQuad);
        for (UINT pass = 0; pass < passes; ++pass) {
            effect->BeginPass(pass);
            DrawScreenQuad(r.screenQuad);
            effect->EndPass();
        }
        effect->End();
    }
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
}
