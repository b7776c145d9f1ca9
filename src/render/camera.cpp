/*
 * Keeps the one global camera and turns input into its motion: MouseLook and KeyboardMove change
 * its look and position, and SetupView builds an orthonormal basis from them and sets the device's
 * view and projection. SetupView writes the normalized basis back into the camera, so the turning
 * and walking that follow work with unit vectors. A degenerate look falls back to the last basis
 * SetupView accepted, which is kept in this file's statics.
 */
#include "render/camera.h"

#include "globals/device_globals.h"
#include "globals/window_globals.h"

#include <initializer_list>

Camera g_camera;

namespace {

constexpr float kFieldOfView = 0.7853982f;  // pi / 4
constexpr float kAspect = 1.3333334f;       // every window size is 4:3
constexpr float kNear = 1.0f;
constexpr float kFar = 15000.0f;
constexpr float kDegree = 0.01745329238474369f;

// Where the cursor was at the previous MouseLook, in client coordinates.
POINT g_previousCursor = {0, 0};
// The last basis that was not degenerate; a look along the up axis keeps it.
D3DXVECTOR3 g_lastRight(1.0f, 0.0f, 0.0f);
D3DXVECTOR3 g_lastUp(0.0f, 1.0f, 0.0f);
D3DXVECTOR3 g_lastLook(0.0f, 0.0f, 1.0f);

// GetKeyboardState sets the high bit of a key's byte while that key is down.
bool Held(const BYTE keys[256], BYTE key) { return (keys[key] & 0x80) != 0; }

// NaN is the only value unequal to itself, so this rejects NaN components, while infinities pass.
bool Finite(const D3DXVECTOR3& v) { return v.x == v.x && v.y == v.y && v.z == v.z; }

void Turn(D3DXVECTOR3& look, const D3DXVECTOR3& axis, int pixels) {
    // Three pixels of motion turn the look by kDegree radians, so 30 pixels turn it by ten times
    // kDegree.
    const float angle = static_cast<float>(pixels / 3.0 * kDegree);
    D3DXMATRIX rotation;
    D3DXMatrixRotationAxis(&rotation, &axis, angle);
    D3DXVec3TransformCoord(&look, &look, &rotation);
}

}  // namespace

void SetupView() {
    Camera& c = g_camera;
    D3DXVECTOR3 look, right, up;
    D3DXVec3Normalize(&look, &c.look);
    D3DXVECTOR3 side;
    D3DXVec3Cross(&side, &c.up, &look);
    // A zero look, or one along the up axis, has no basis of its own: the
    // last valid one stays, rather than a view full of NaN.
    if (!Finite(look) || D3DXVec3LengthSq(&look) < 1e-12f || D3DXVec3LengthSq(&side) < 1e-12f) {
        look = g_lastLook;
        right = g_lastRight;
        up = g_lastUp;
    } else {
        D3DXVec3Normalize(&right, &side);
        D3DXVECTOR3 cross;
        D3DXVec3Cross(&cross, &look, &right);
        D3DXVec3Normalize(&up, &cross);
        g_lastLook = look;
        g_lastRight = right;
        g_lastUp = up;
    }
    c.look = look;
    c.right = right;
    c.up = up;

    // Row-major view matrix with the basis vectors as columns and, on the last row, the eye's
    // position on each axis, negated. An eye at (0,0,-10) looking along +z gives a last row of
    // (0,0,10), so the origin lies 10 units ahead.
    D3DXMATRIX view(right.x, up.x, look.x, 0.0f,
                    right.y, up.y, look.y, 0.0f,
                    right.z, up.z, look.z, 0.0f,
                    -D3DXVec3Dot(&c.position, &right), -D3DXVec3Dot(&c.position, &up),
                    -D3DXVec3Dot(&c.position, &look), 1.0f);
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, kFieldOfView, kAspect, kNear, kFar);
    if (g_pDevice) {
        g_pDevice->SetTransform(D3DTS_VIEW, &view);
        g_pDevice->SetTransform(D3DTS_PROJECTION, &projection);
    }
}

void MouseLook() {
    POINT cursor;
    GetCursorPos(&cursor);
    ScreenToClient(g_hwnd, &cursor);
    if (g_pMouseDown && *g_pMouseDown) {
        const int dx = cursor.x - g_previousCursor.x;
        const int dy = cursor.y - g_previousCursor.y;
        // Up-down motion turns about the camera's right, and left-right motion turns about world
        // up rather than the camera's up.
        if (dy != 0) Turn(g_camera.look, g_camera.right, dy);
        if (dx != 0) Turn(g_camera.look, D3DXVECTOR3(0.0f, 1.0f, 0.0f), dx);
    }
    // The cursor is stored on every call, held button or not, so a later press does not turn by
    // the motion made while the button was up.
    g_previousCursor = cursor;

    BYTE keys[256] = {};
    GetKeyboardState(keys);
    // One full step of speed along look per call, not scaled by frame time.
    if (Held(keys, VK_NUMPAD0)) g_camera.position += g_camera.speed * g_camera.look;
}

void KeyboardMove(float t) {
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    Camera& c = g_camera;
    const D3DXVECTOR3 l = c.look;
    const D3DXVECTOR3 r = c.right;
    const float s = c.speed;
    // Walking changes only x and z. Looking along (0.6, -0.8, 0) at speed 0.222 for 10 ms moves x
    // by 0.222 × 0.6 × 10 = 1.332 and leaves the height alone.
    if (Held(keys, VK_UP) || Held(keys, 'W')) {
        c.position.x += s * l.x * t;
        c.position.z += s * l.z * t;
    }
    if (Held(keys, VK_DOWN) || Held(keys, 'S')) {
        c.position.x -= s * l.x * t;
        c.position.z -= s * l.z * t;
    }
    if (Held(keys, VK_LEFT) || Held(keys, 'A')) {
        c.position.x -= s * r.x * t;
        c.position.z -= s * r.z * t;
    }
    if (Held(keys, VK_RIGHT) || Held(keys, 'D')) {
        c.position.x += s * r.x * t;
        c.position.z += s * r.z * t;
    }
    // Each held key adds its own full step along the whole look, height included, so holding both
    // keys moves twice as far.
    for (BYTE key : {VK_NUMPAD0, VK_LSHIFT}) {
        if (Held(keys, key)) {
            c.position.x += s * l.x * t;
            c.position.y += s * l.y * t;
            c.position.z += s * l.z * t;
        }
    }
}
