// Entry point, window procedure and shutdown of the viewer.
#pragma once

#include "globals/window_globals.h"

// Start-up, the real-time loop and the exit line. Returns 0 after a normal run
// and 1 when the graphics device could not be started.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);
LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Frees the scene (objects, lights and what they shared), then releases the
// loading bar, the renderers' resources, the font, the device and Direct3D;
// runs when the window is destroyed.
void ReleaseAll();
