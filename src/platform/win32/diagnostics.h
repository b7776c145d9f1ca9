// The one sink for what loaders and the device have to say about bad input
// or failed work ("effect fx/a.fx(12): unknown state 'ZEnabel'"): standard
// error by default, redirectable by a tool that collects a scene report.
#pragma once

namespace win32 {

using DiagnosticHandler = void (*)(const char* text, void* context);

// One line of text, without a trailing newline.
void ReportDiagnostic(const char* text);

// Sends every later report to `handler` (null: standard error again).
void SetDiagnosticHandler(DiagnosticHandler handler, void* context);

// A message box that could not be shown (no display, or no font to draw it
// with): after its text went to standard error, the program may keep it in a
// log of its own. Caption and text as the program gave them (Windows-1251).
using UnshownBoxHandler = void (*)(const char* caption, const char* text);
void SetUnshownBoxHandler(UnshownBoxHandler handler);
void ReportUnshownBox(const char* caption, const char* text);

}  // namespace win32
