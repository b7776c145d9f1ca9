/*
 * Sets the device's fixed-function transforms for the tests and draws rectangles from
 * pre-transformed screen vertices.
 */
#include "draw_helpers.h"

namespace render_test {

void SetCamera(IDirect3DDevice9* device, float eyeX, float eyeY, float eyeZ, float aspect) {
    D3DXVECTOR3 eye(eyeX, eyeY, eyeZ), at(0, 0, 0), up(0, 1, 0);
    D3DXMATRIX view, projection, world;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    // A 45 degree field of view (pi / 4), near plane 0.5 and far plane 100, left-handed like the
    // view matrix.
    D3DXMatrixPerspectiveFovLH(&projection, 3.14159265f / 4, aspect, 0.5f, 100.0f);
    D3DXMatrixIdentity(&world);
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
}

void SetIdentityTransforms(IDirect3DDevice9* device) {
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetTransform(D3DTS_VIEW, &identity);
    device->SetTransform(D3DTS_PROJECTION, &identity);
}

void DrawScreenRect(IDirect3DDevice9* device, float x0, float y0, float x1, float y1, D3DCOLOR colour) {
    // Pre-transformed (rhw 1) at depth 0.5. The strip runs bottom-left, top-left, bottom-right,
    // top-right, making two triangles that share a diagonal.
    const ScreenVertex strip[4] = {
        {x0, y1, 0.5f, 1.0f, colour}, {x0, y0, 0.5f, 1.0f, colour},
        {x1, y1, 0.5f, 1.0f, colour}, {x1, y0, 0.5f, 1.0f, colour}};
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(ScreenVertex));
}

// Built in r, g, b, a order.
D3DCOLORVALUE Colour(float r, float g, float b, float a) { return D3DCOLORVALUE{r, g, b, a}; }

}  // namespace render_test
