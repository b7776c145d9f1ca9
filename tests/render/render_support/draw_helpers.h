// Small vertex records and camera set-up shared by the render tests.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9math.h"

namespace render_test {

struct ScreenVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE
    float x, y, z, rhw;
    D3DCOLOR colour;
};

struct ScreenTexVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};

struct PositionTexVertex {  // D3DFVF_XYZ | D3DFVF_TEX1
    float x, y, z, u, v;
};

struct PositionNormalVertex {  // D3DFVF_XYZ | D3DFVF_NORMAL
    float x, y, z, nx, ny, nz;
};

// A left-handed camera at `eye` looking at the origin, 45 degree field of view.
void SetCamera(IDirect3DDevice9* device, float eyeX, float eyeY, float eyeZ, float aspect);

// Identity world, view and projection: positions are clip coordinates.
void SetIdentityTransforms(IDirect3DDevice9* device);

// Two triangles (a strip) covering [x0, x1) x [y0, y1) in back-buffer pixels.
void DrawScreenRect(IDirect3DDevice9* device, float x0, float y0, float x1, float y1, D3DCOLOR colour);

D3DCOLORVALUE Colour(float r, float g, float b, float a = 1.0f);

// Screen rectangles on whole coordinates have their edges through pixel
// centres, so multisampled (as Direct3D multisamples them too) their border
// pixels blend. Tests of exact pixels draw their frame without it; call before
// the frame's first clear.
inline void DrawWithoutMultisampling(IDirect3DDevice9* device) {
    device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, FALSE);
}

}  // namespace render_test
