// Geometry, textures and a draw loop for the effect picture tests.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9effect.h"
#include "platform/d3dx9/d3dx9math.h"

#include <functional>
#include <string>

namespace render_test {

struct MeshVertex {  // D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1
    float x, y, z, nx, ny, nz, u, v;
};
constexpr DWORD kMeshFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

// A square of side 2 at z = `z`, facing -z (towards a camera on -z), u, v from the top left.
void DrawSquare(IDirect3DDevice9* device, float z = 0.0f, float size = 1.0f);

// A cube of side 2 around the origin, outward normals, each face u, v 0..1.
void DrawCube(IDirect3DDevice9* device);

// A screen-filling quad of pre-transformed vertices with u, v 0..1 (post-processing).
void DrawScreenQuad(IDirect3DDevice9* device, int width, int height);

// A 2D texture of 2 x 2 squares of `a` and `b` (A8R8G8B8, 64 x 64, one level).
IDirect3DTexture9* MakeCheckerTexture(IDirect3DDevice9* device, D3DCOLOR a, D3DCOLOR b);
// A cube map whose faces are +X red, -X cyan, +Y green, -Y magenta, +Z blue, -Z yellow.
IDirect3DCubeTexture9* MakeColourCube(IDirect3DDevice9* device);

// Begin, every pass with `draw`, End; false when a call fails.
bool DrawEffect(ID3DXEffect* effect, const std::function<void()>& draw, UINT* passes = nullptr);

// Camera matrices for effects: view and projection of SetCamera, and their product with `world`.
struct Camera {
    D3DXMATRIX world, view, projection, worldViewProjection;
};
Camera MakeCamera(float eyeX, float eyeY, float eyeZ, float aspect);

// The path of a file under the project's test data.
std::string TestData(const std::string& relative);

}  // namespace render_test
