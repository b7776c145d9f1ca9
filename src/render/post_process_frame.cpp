#include "render/alternative_frames.h"

#include "globals/device_globals.h"
#include "render/frame.h"

namespace {

constexpr D3DCOLOR kTransparentBlack = 0x00000000;
constexpr D3DCOLOR kLightGrey = 0xFFC8C8C8;

void DrawScreenQuad() {
    if (g_pScreenQuad) g_pScreenQuad->DrawSubset(0);
}

}  // namespace

void RenderPostProcessFrame() {
    IDirect3DDevice9* d = g_pDevice;
    if (!d) return;
    d->BeginScene();

    // The objects into the scene texture.
    IDirect3DSurface9* savedTarget = nullptr;
    d->GetRenderTarget(0, &savedTarget);
    if (g_pSceneSurface) d->SetRenderTarget(0, g_pSceneSurface);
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
    if (g_pPostProcessEffect) {
        g_pPostProcessEffect->SetTechnique("a_POST");
        if (g_pSceneTexture) g_pPostProcessEffect->SetTexture("Texture", g_pSceneTexture);
        UINT passes = 0;
        g_pPostProcessEffect->Begin(&passes, 0);
        // Once before the passes, with whatever state the frame left.
        DrawScreenQuad();
        for (UINT pass = 0; pass < passes; ++pass) {
            g_pPostProcessEffect->BeginPass(pass);
            DrawScreenQuad();
            g_pPostProcessEffect->EndPass();
        }
        g_pPostProcessEffect->End();
    }
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
}
