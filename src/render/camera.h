// The free-flying first-person camera.
#pragma once

#include "platform/d3dx9/d3dx9math.h"

struct Camera {
    D3DXVECTOR3 position;  // eye point in world units
    D3DXVECTOR3 look;      // view direction
    D3DXVECTOR3 up;
    D3DXVECTOR3 right;
    float speed;           // world units per millisecond
};

extern Camera g_camera;

// Rebuilds the camera basis and sets the device's view and projection.
void SetupView();
// Turns the view while the left button is held.
void MouseLook();
// Walks with the arrow keys or W, A, S, D and flies with Numpad 0 or Left Shift.
void KeyboardMove(float frameTimeMs);
