/*
 * Holds the process-wide diagnostic and unshown-box handlers behind one mutex. Reports are written
 * under the lock, so they don't interleave. An unshown-box handler is called after the lock is
 * released.
 */
#include "platform/win32/diagnostics.h"

#include <cstdio>
#include <mutex>

namespace win32 {

namespace {

std::mutex g_mutex;
DiagnosticHandler g_handler = nullptr;
void* g_context = nullptr;
UnshownBoxHandler g_unshownBox = nullptr;

}  // namespace

void ReportDiagnostic(const char* text) {
    if (!text) return;
    // The handler runs under this non-recursive lock, so it must not report or change handlers
    // itself.
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_handler) {
        g_handler(text, g_context);
        return;
    }
    std::fprintf(stderr, "%s\n", text);
}

void SetDiagnosticHandler(DiagnosticHandler handler, void* context) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_handler = handler;
    g_context = context;
}

void SetUnshownBoxHandler(UnshownBoxHandler handler) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_unshownBox = handler;
}

void ReportUnshownBox(const char* caption, const char* text) {
    UnshownBoxHandler handler;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        handler = g_unshownBox;
    }
    // A null caption or text reaches the handler as an empty string.
    if (handler) handler(caption ? caption : "", text ? text : "");
}

}  // namespace win32
