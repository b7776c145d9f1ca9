// The real host: SDL2 windows, events and message boxes, the system clocks.
#pragma once

#include "platform/win32/host.h"

namespace win32 {

Host& SdlHost();

// The Windows scaling step (96, 120, 144, ... DPI) nearest to a display's DPI.
int NearestWindowsDpi(float dpi);

// The Windows virtual-key code of an SDL scancode, or 0 when there is none.
BYTE VirtualKeyOfScancode(int scancode);

}  // namespace win32
