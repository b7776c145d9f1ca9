// Brings up the device and everything the renderers share, once, after the
// main window exists.
#pragma once

#include "globals/device_globals.h"
#include "render/render_resources.h"

// Direct3D, the device, its states, the font and the camera's basis, then
// the renderers' set (CurrentRenderResources). S_OK, or E_FAIL when Direct3D
// or the device cannot be created (the graphic log says which). Every later
// failure is reported or ignored, and setup goes on.
HRESULT InitGraphics(HWND window, unsigned char* mouseDown, unsigned char* antialias);
// The full-screen quad of the post-processing renderer into the current
// render resources (nothing without a set).
void CreateScreenQuad();
