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

}  // namespace win32
