/*
 * Builds geometry, textures and cameras for the effect tests, and runs an effect's passes.
 * DrawSquare, DrawCube and DrawScreenQuad send vertices from memory with DrawPrimitiveUP, each
 * after setting its own FVF, so callers need no vertex state in place. The texture makers fill
 * A8R8G8B8 textures in the managed pool through LockRect. DrawEffect calls a supplied draw once
 * per pass between the effect's Begin and End.
 */
#include "effect_helpers.h"

#include <cstring>

namespace render_test {

// A square from -size to size in x and y at depth z, with normal (0, 0, -1) and texture coordinate
// (0, 0) at its top-left corner.
void DrawSquare(IDirect3DDevice9* device, float z, float size) {
    const float s = size;
    const MeshVertex strip[4] = {{-s, -s, z, 0, 0, -1, 0, 1},
                                 {-s, s, z, 0, 0, -1, 0, 0},
                                 {s, -s, z, 0, 0, -1, 1, 1},
                                 {s, s, z, 0, 0, -1, 1, 0}};
    device->SetFVF(kMeshFvf);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(MeshVertex));
}

void DrawCube(IDirect3DDevice9* device) {
    // Each face: normal n, and two axes a, b spanning it, wound clockwise seen from outside.
    const float faces[6][9] = {
        {1, 0, 0, 0, 0, 1, 0, 1, 0},   {-1, 0, 0, 0, 0, -1, 0, 1, 0}, {0, 1, 0, 1, 0, 0, 0, 0, 1},
        {0, -1, 0, 1, 0, 0, 0, 0, -1}, {0, 0, 1, -1, 0, 0, 0, 1, 0},  {0, 0, -1, 1, 0, 0, 0, 1, 0}};
    MeshVertex v[36];
    int n = 0;
    for (const auto& f : faces) {
        auto corner = [&](float sa, float sb, float u, float w) {
            MeshVertex c{};
            // Each corner is n + sa * a + sb * b. For the +x face, corner(-1, -1) = (1, 0, 0) -
            // (0, 0, 1) - (0, 1, 0) = (1, -1, -1), so every corner lies on the cube spanning -1 to
            // 1.
            c.x = f[0] + sa * f[3] + sb * f[6];
            c.y = f[1] + sa * f[4] + sb * f[7];
            c.z = f[2] + sa * f[5] + sb * f[8];
            // Every vertex of a face carries that face's normal, so shading is flat across each
            // face.
            c.nx = f[0], c.ny = f[1], c.nz = f[2];
            c.u = u, c.v = w;
            return c;
        };
        MeshVertex q[4] = {corner(-1, -1, 0, 1), corner(-1, 1, 0, 0), corner(1, 1, 1, 0), corner(1, -1, 1, 1)};
        // Corners 0, 1, 2 and 0, 2, 3 split each quad into two triangles; six faces give the 36
        // vertices of the 12 triangles drawn below.
        const int order[6] = {0, 1, 2, 0, 2, 3};
        for (int k : order) v[n++] = q[k];
    }
    device->SetFVF(kMeshFvf);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 12, v, sizeof(MeshVertex));
}

void DrawScreenQuad(IDirect3DDevice9* device, int width, int height) {
    struct V {
        float x, y, z, rhw, u, v;
    };
    // Edges are shifted by half a pixel so Direct3D 9 pixel centres meet texel centres. For width
    // 64, x runs from -0.5 to 63.5 while u runs from 0 to 1.
    const float w = float(width) - 0.5f, h = float(height) - 0.5f;
    const V strip[4] = {{-0.5f, h, 0.5f, 1, 0, 1}, {-0.5f, -0.5f, 0.5f, 1, 0, 0}, {w, h, 0.5f, 1, 1, 1}, {w, -0.5f, 0.5f, 1, 1, 0}};
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(V));
}

IDirect3DTexture9* MakeCheckerTexture(IDirect3DDevice9* device, D3DCOLOR a, D3DCOLOR b) {
    IDirect3DTexture9* texture = nullptr;
    // One level, 64 by 64, in the managed pool; returns null when creation fails.
    if (device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr) != D3D_OK) return nullptr;
    D3DLOCKED_RECT locked;
    // A texture that cannot be locked is returned unfilled.
    if (texture->LockRect(0, &locked, nullptr, 0) != D3D_OK) return texture;
    for (int y = 0; y < 64; ++y) {
        // Rows are Pitch bytes apart, which can exceed 64 * 4, so each row's start is computed
        // from the byte pointer.
        auto* row = reinterpret_cast<D3DCOLOR*>(static_cast<unsigned char*>(locked.pBits) + y * locked.Pitch);
        // Colour a goes in the top-left and bottom-right 32 by 32 quadrants, where x and y fall on
        // the same side of 32, and b goes in the other two.
        for (int x = 0; x < 64; ++x) row[x] = ((x < 32) == (y < 32)) ? a : b;
    }
    texture->UnlockRect(0);
    return texture;
}

IDirect3DCubeTexture9* MakeColourCube(IDirect3DDevice9* device) {
    IDirect3DCubeTexture9* cube = nullptr;
    // Faces of 16 by 16 with a single level; returns null when creation fails.
    if (device->CreateCubeTexture(16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr) != D3D_OK) return nullptr;
    // One colour per face, in D3DCUBEMAP_FACES order from positive x to negative z.
    const D3DCOLOR colours[6] = {0xFFFF0000, 0xFF00FFFF, 0xFF00FF00, 0xFFFF00FF, 0xFF0000FF, 0xFFFFFF00};
    for (int face = 0; face < 6; ++face) {
        D3DLOCKED_RECT locked;
        // A face that cannot be locked is skipped and left unfilled.
        if (cube->LockRect(D3DCUBEMAP_FACES(face), 0, &locked, nullptr, 0) != D3D_OK) continue;
        for (int y = 0; y < 16; ++y) {
            auto* row = reinterpret_cast<D3DCOLOR*>(static_cast<unsigned char*>(locked.pBits) + y * locked.Pitch);
            for (int x = 0; x < 16; ++x) row[x] = colours[face];
        }
        cube->UnlockRect(D3DCUBEMAP_FACES(face), 0);
    }
    return cube;
}

// Returns false when Begin fails, and then draw never runs. Otherwise draw runs once per pass;
// after any BeginPass or EndPass failure, the && skips the later pass calls. End is called in
// every case before its result is combined with the others.
bool DrawEffect(ID3DXEffect* effect, const std::function<void()>& draw, UINT* passesOut) {
    UINT passes = 0;
    if (effect->Begin(&passes, 0) != D3D_OK) return false;
    // When passesOut is given, it receives the pass count that Begin reported.
    if (passesOut) *passesOut = passes;
    bool ok = true;
    for (UINT p = 0; p < passes; ++p) {
        ok = ok && effect->BeginPass(p) == D3D_OK;
        draw();
        ok = ok && effect->EndPass() == D3D_OK;
    }
    return effect->End() == D3D_OK && ok;
}

// The same eye, look-at and projection as SetCamera, but returned rather than set on a device,
// with world * view * projection multiplied in advance.
Camera MakeCamera(float eyeX, float eyeY, float eyeZ, float aspect) {
    Camera c;
    D3DXVECTOR3 eye(eyeX, eyeY, eyeZ), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixIdentity(&c.world);
    D3DXMatrixLookAtLH(&c.view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&c.projection, 3.14159265f / 4, aspect, 0.5f, 100.0f);
    D3DXMATRIX worldView;
    D3DXMatrixMultiply(&worldView, &c.world, &c.view);
    D3DXMatrixMultiply(&c.worldViewProjection, &worldView, &c.projection);
    return c;
}

// VIEWER_TESTDATA_DIR and relative are joined with '/', for example to reach
// fx-legacy/global_assign.fx.
std::string TestData(const std::string& relative) { return std::string(VIEWER_TESTDATA_DIR) + "/" + relative; }

}  // namespace render_test
