/*
 * Picks the host in use: the installed one if any, otherwise the SDL host.
 */
#include "platform/win32/host.h"

#include "platform/win32/sdl_host.h"

namespace win32 {

void ResetWindowState();  // window_messages.cpp

namespace {
Host* g_installed = nullptr;
}

Host& CurrentHost() {
    if (g_installed) return *g_installed;
    return SdlHost();
}

void SetHost(Host* host) {
    // Window state is reset before switching, so no window outlives its host.
    ResetWindowState();
    g_installed = host;
}

}  // namespace win32
