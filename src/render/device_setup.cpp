/*
 * Brings up Direct3D and the windowed device, sets the states the renderers rely on, then fills a
 * fresh render-resource set with the textures, targets and effects the other frames draw with.
 * ResetRenderResources must run before CreateScreenQuad, which writes into whatever set
 * CurrentRenderResources returns and does nothing without one. Only the two early failures end
 * setup, and anything made after them that fails is left null in the set.
 */
#include "render/device_setup.h"

#include "log/logs.h"
#include "render/camera.h"
#include "render/render_resources.h"

#include <cstring>

namespace {

struct ScreenQuadVertex {
    float x, y, z;
    float u, v;
};
// The layout must match D3DFVF_XYZ | D3DFVF_TEX1, because CreateScreenQuad copies these bytes
// straight into the mesh's vertex buffer.
static_assert(sizeof(ScreenQuadVertex) == 20, "position + one texture coordinate");

// The corners of clip space at z = 1. The v coordinate runs opposite to y, so the top edge (y = 1)
// samples the texture's first row (v = 0).
constexpr ScreenQuadVertex kScreenQuad[4] = {
    {-1.0f, -1.0f, 1.0f, 0.0f, 1.0f},
    {-1.0f, 1.0f, 1.0f, 0.0f, 0.0f},
    {1.0f, 1.0f, 1.0f, 1.0f, 0.0f},
    {1.0f, -1.0f, 1.0f, 1.0f, 1.0f},
};
// Two triangles sharing the diagonal from vertex 0 to vertex 2 cover the whole square.
constexpr WORD kScreenQuadIndices[6] = {0, 1, 2, 0, 2, 3};

struct EffectFile {
    const char* path;
    ID3DXEffect** effect;
    // Whether a failed load shows a message box with the path; when false, the failure passes
    // silently.
    bool tellUser;
};

void CreateEffect(const EffectFile& e) {
    if (D3DXCreateEffectFromFileA(g_pDevice, e.path, nullptr, nullptr, 0, nullptr, e.effect, nullptr) < 0 &&
        e.tellUser) {
        MessageBoxA(nullptr, e.path, "game.exe", MB_OK);
    }
}

}  // namespace

HRESULT InitGraphics(HWND window, unsigned char* mouseDown, unsigned char* antialias) {
    char folder[1024];
    // Too long a working folder leaves the buffer unwritten (see WinMain).
    const DWORD length = GetCurrentDirectoryA(sizeof folder, folder);
    // A failed call (0) and one that needs more room both send the log to the relative folder.
    if (length == 0 || length >= sizeof folder) std::strcpy(folder, ".");
    g_graphicLog.SetDirectory(folder);
    g_graphicLog.Open();

    // The pointer itself is kept, not the byte it points to. MouseLook reads through it on every
    // call, so that byte must outlive the device.
    g_pMouseDown = mouseDown;

    g_pDirect3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!g_pDirect3D) {
        g_graphicLog.Write("Direct3DCreate9 FAILED.");
        return E_FAIL;
    }

    D3DPRESENT_PARAMETERS pp;
    std::memset(&pp, 0, sizeof pp);
    pp.BackBufferFormat = D3DFMT_UNKNOWN;
    pp.MultiSampleType = D3DMULTISAMPLE_4_SAMPLES;  // whatever the antialias setting says
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    pp.Flags = D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (g_pDirect3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                  &pp, &g_pDevice) < 0) {
        g_graphicLog.Write("CreateDevice FAILED.");
        return E_FAIL;
    }

    g_pDevice->SetRenderState(D3DRS_ANTIALIASEDLINEENABLE, TRUE);
    // The antialias byte is read only here, so later changes to it do not reach the device.
    g_pDevice->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, *antialias ? TRUE : FALSE);
    g_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_FORCE_DWORD);
    g_pDevice->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
    g_pDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_ANISOTROPIC);
    g_pDevice->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_ANISOTROPIC);
    g_pDevice->SetRenderState(D3DRS_LIGHTING, TRUE);

    // An 8-point character height at the screen's DPI (-11 at 96 DPI).
    const HDC screen = GetDC(nullptr);
    const int fontHeight = -MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    if (D3DXCreateFontA(g_pDevice, fontHeight, 0, FW_BOLD, 0, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "Arial", &g_pFont) < 0) {
        g_graphicLog.Write("Call to D3DXCreateFont FAILED!");
        MessageBoxA(nullptr, "Call to D3DXCreateFont failed!", "ERROR", MB_ICONWARNING);
    }

    // Only up, right and speed are set here. Position and look keep their zero start, and
    // SetupView answers a zero look with its stored +z basis.
    g_camera.up = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
    g_camera.right = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
    g_camera.speed = 0.222f;

    RenderResources& r = ResetRenderResources();
    D3DXCreateTextureFromFileA(g_pDevice, "textures\\stones.bmp", &r.stonesTexture);

    g_pDevice->CreateTexture(kDepthMapSize, kDepthMapSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT,
                             &r.depthMap, nullptr);
    g_pDevice->CreateTexture(1024 / 2, 768 / 2, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                             &r.shadowMap, nullptr);
    g_pDevice->CreateTexture(800, 600, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &r.sceneTexture,
                             nullptr);
    // A texture that could not be made has no surface to take.
    if (r.sceneTexture) r.sceneTexture->GetSurfaceLevel(0, &r.sceneSurface);
    // This surface is sized and sampled like the depth map rather than the back buffer, whose
    // depth buffer has 4 samples. Direct3D 9 needs a depth buffer to match its target's
    // multisample type and be at least the target's size.
    g_pDevice->CreateDepthStencilSurface(kDepthMapSize, kDepthMapSize, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE,
                                         &r.shadowDepthStencil, nullptr);

    const EffectFile effects[] = {
        {"fx\\shadow\\shadow_depth.fx", &r.shadowDepthEffect, false},
        {"fx\\shadow\\shadow_map.fx", &r.shadowMapEffect, false},
        {"fx\\shadow\\Phong.fx", &r.phongEffect, true},
        {"fx\\shadow\\Shadow_Phong.fx", &r.shadowPhongEffect, true},
        {"fx\\shadow\\postPRocess.fx", &r.postProcessEffect, true},
    };
    // A failed effect does not stop the ones after it from loading.
    for (const EffectFile& e : effects) CreateEffect(e);

    CreateScreenQuad();
    return S_OK;
}

void CreateScreenQuad() {
    RenderResources* r = CurrentRenderResources();
    if (!r) return;
    ID3DXMesh*& quad = r->screenQuad;
    // The mesh has two faces and four vertices in the managed pool, which Direct3D keeps a copy
    // of.
    if (D3DXCreateMeshFVF(2, 4, D3DXMESH_MANAGED, D3DFVF_XYZ | D3DFVF_TEX1, g_pDevice, &quad) < 0 || !quad) {
        return;  // no quad: the renderer that needs it draws nothing
    }
    void* vertices = nullptr;
    // A lock that fails leaves that buffer unfilled, and the quad is kept either way.
    if (quad->LockVertexBuffer(0, &vertices) >= 0 && vertices) {
        std::memcpy(vertices, kScreenQuad, sizeof kScreenQuad);
        quad->UnlockVertexBuffer();
    }
    void* indices = nullptr;
    if (quad->LockIndexBuffer(0, &indices) >= 0 && indices) {
        std::memcpy(indices, kScreenQuadIndices, sizeof kScreenQuadIndices);
        quad->UnlockIndexBuffer();
    }
}
