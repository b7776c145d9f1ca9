// The main window and its left-button flag.
#pragma once

#include "platform/win32/win32.h"

extern HWND g_hwnd;
extern unsigned char g_mouseDown;  // left button held over the window: enables mouse look
