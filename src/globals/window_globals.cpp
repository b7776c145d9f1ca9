/*
 * Defines the main window handle, null until made, and a released left button.
 */
#include "globals/window_globals.h"

HWND g_hwnd = nullptr;
unsigned char g_mouseDown = 0;
