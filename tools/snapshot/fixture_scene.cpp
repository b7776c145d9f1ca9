/*
 * Create makes three device resources and keeps the device and size; Draw uses them, and Release
 * frees them. Create returns false at the first failure, leaving any earlier resources held, and
 * Release frees whichever exist, so it may follow a failed Create. Draw must come after a
 * successful Create. It clears, then draws the untextured-culled floor, the opaque spheres, the
 * blended sphere and the screen rectangles, setting the state each stage needs.
 */
#include "fixture_scene.h"

#include "draw_helpers.h"

#include <cstring>
#include <vector>

namespace snapshot {

namespace {

// Field order must match D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1 (position, normal, one UV pair),
// giving a 32-byte stride.
struct FloorVertex {
    float x, y, z, nx, ny, nz, u, v;
};

// Only diffuse and ambient are set; specular, emissive and power stay zero.
D3DMATERIAL9 Material(float r, float g, float b, float a) {
    D3DMATERIAL9 m{};
    m.Diffuse = {r, g, b, a};
    m.Ambient = {r, g, b, a};
    return m;
}

}  // namespace

bool FixtureScene::Create(IDirect3DDevice9* device, int width, int height) {
    device_ = device;
    width_ = width;
    height_ = height;
    if (FAILED(D3DXCreateSphere(device, 1.0f, 32, 24, &sphere_, nullptr))) return false;

    // Zero levels asks for a full mip chain: 64, 32, 16, 8, 4, 2 and 1 texels wide, seven levels,
    // each filled below.
    if (FAILED(device->CreateTexture(64, 64, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &checker_, nullptr))) return false;
    for (DWORD level = 0; level < checker_->GetLevelCount(); ++level) {
        D3DSURFACE_DESC desc;
        checker_->GetLevelDesc(level, &desc);
        D3DLOCKED_RECT locked;
        if (FAILED(checker_->LockRect(level, &locked, nullptr, 0))) return false;
        for (UINT y = 0; y < desc.Height; ++y) {
            auto* row = reinterpret_cast<DWORD*>(static_cast<char*>(locked.pBits) + y * locked.Pitch);
            for (UINT x = 0; x < desc.Width; ++x) {
                // The cell size scales with the level, so levels of 8 texels or more show an 8 by
                // 8 checker: 64/8 gives 8-texel cells, and 8/8 gives 1. Narrower levels use
                // 1-texel cells.
                const UINT cell = desc.Width >= 8 ? desc.Width / 8 : 1;
                // The parity of the summed cell coordinates picks the colour, alternating in both
                // directions.
                row[x] = ((x / cell + y / cell) % 2) ? 0xFFE0E0E0 : 0xFF406080;
            }
        }
        checker_->UnlockRect(level);
    }

    // Lighting is per vertex: the floor is a grid fine enough to show the spot's cone.
    const int cells = 32;
    std::vector<FloorVertex> floor;
    // Maps grid indices 0..32 to x and z from -8 to 8 on the plane y = -1, with the normal
    // pointing up and UVs 0..4 so the checker repeats four times; for example, i = 16 gives x = 0
    // and u = 2.
    auto at = [&](int i, int j) {
        const float x = -8 + 16.0f * i / cells, z = -8 + 16.0f * j / cells;
        return FloorVertex{x, -1, z, 0, 1, 0, 4.0f * i / cells, 4.0f * j / cells};
    };
    // Each cell adds two triangles as six unindexed vertices: 32 x 32 x 2 = 2048 triangles, 6144
    // vertices.
    for (int i = 0; i < cells; ++i)
        for (int j = 0; j < cells; ++j)
            for (const FloorVertex& v : {at(i, j), at(i, j + 1), at(i + 1, j), at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)})
                floor.push_back(v);
    floorTriangles_ = UINT(floor.size() / 3);
    // 6144 vertices x 32 bytes = 196608 bytes.
    const UINT bytes = UINT(floor.size() * sizeof(FloorVertex));
    if (FAILED(device->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1,
                                          D3DPOOL_MANAGED, &floor_, nullptr)))
        return false;
    void* data = nullptr;
    if (FAILED(floor_->Lock(0, bytes, &data, 0))) return false;
    std::memcpy(data, floor.data(), bytes);
    floor_->Unlock();
    return true;
}

void FixtureScene::Release() {
    if (sphere_) sphere_->Release();
    if (checker_) checker_->Release();
    if (floor_) floor_->Release();
    sphere_ = nullptr;
    checker_ = nullptr;
    floor_ = nullptr;
}

void FixtureScene::Draw(int frame) {
    IDirect3DDevice9* d = device_;
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202830, 1.0f, 0);
    // The clear happens before BeginScene, so a frame whose scene cannot begin is left cleared.
    if (FAILED(d->BeginScene())) return;
    render_test::SetCamera(d, 0, 3, -9, float(width_) / float(height_));
    d->SetRenderState(D3DRS_LIGHTING, TRUE);
    d->SetRenderState(D3DRS_AMBIENT, 0xFF181818);
    // The floor is a single-sided sheet, so culling is off and its winding does not matter.
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ZENABLE, TRUE);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_ANISOTROPIC);
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_ANISOTROPIC);

    D3DLIGHT9 point{};
    point.Type = D3DLIGHT_POINT;
    point.Diffuse = {1.0f, 0.95f, 0.8f, 1};
    // The point light slides along x by 0.005 per frame: frame 200 puts it at x = -3.
    point.Position = {-4.0f + 0.005f * float(frame), 4, -3};
    point.Range = 40;
    point.Attenuation0 = 0.6f;
    point.Attenuation1 = 0.05f;
    d->SetLight(0, &point);
    d->LightEnable(0, TRUE);
    D3DLIGHT9 spot{};
    spot.Type = D3DLIGHT_SPOT;
    spot.Diffuse = {0.4f, 0.6f, 1.0f, 1};
    spot.Ambient = {0.05f, 0.05f, 0.1f, 1};
    spot.Position = {3, 5, 1};
    spot.Direction = {-0.3f, -1, 0};
    spot.Range = 30;
    spot.Attenuation0 = 1;
    // The cone is fully lit within 0.5 radians and fades to nothing at 0.9 radians.
    spot.Theta = 0.5f;
    spot.Phi = 0.9f;
    spot.Falloff = 1;
    d->SetLight(1, &spot);
    d->LightEnable(1, TRUE);

    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    d->SetTransform(D3DTS_WORLD, &world);
    D3DMATERIAL9 white = Material(1, 1, 1, 1);
    d->SetMaterial(&white);
    d->SetTexture(0, checker_);
    d->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    d->SetStreamSource(0, floor_, 0, sizeof(FloorVertex));
    d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, floorTriangles_);
    // Unbinding the texture leaves the spheres untextured.
    d->SetTexture(0, nullptr);

    const struct { float x, z; D3DMATERIAL9 material; } balls[] = {
        {-2.5f, 0, Material(0.9f, 0.3f, 0.2f, 1)}, {0, 1.5f, Material(0.3f, 0.9f, 0.3f, 1)}, {2.5f, 0, Material(0.3f, 0.4f, 1, 1)}};
    // Spheres are closed meshes, so back faces are culled for them.
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    for (const auto& b : balls) {
        D3DXMatrixTranslation(&world, b.x, 0, b.z);
        d->SetTransform(D3DTS_WORLD, &world);
        d->SetMaterial(&b.material);
        sphere_->DrawSubset(0);
    }
    // The blended object mode: ONE / INVSRCALPHA.
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // With ONE as the source factor, the colour is not scaled by alpha; the glass's 0.5 alpha
    // halves what is behind it before its lit colour is added.
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    D3DMATERIAL9 glass = Material(0.4f, 0.4f, 0.4f, 0.5f);
    d->SetMaterial(&glass);
    D3DXMatrixTranslation(&world, 0, 0.2f, -2.5f);
    d->SetTransform(D3DTS_WORLD, &world);
    sphere_->DrawSubset(0);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);

    // The loading bar's strip and bar, in back-buffer pixels.
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_FORCE_DWORD);
    render_test::DrawScreenRect(d, 5, 5, 305, 20, 0x00000033);
    render_test::DrawScreenRect(d, 10, 12, 150, 15, 0x000000EE);
    // The frame ends without Present; the caller presents or reads back.
    d->EndScene();
}

}  // namespace snapshot
