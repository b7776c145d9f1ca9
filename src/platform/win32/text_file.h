// Files as the Windows C runtime opens them. In text mode, reading turns CR LF
// into LF and stops at a Ctrl-Z byte; writing turns LF into CR LF. Names go
// through ResolvePath.
#pragma once

namespace win32 {

struct TextFile;

// fopen modes: "r", "w", "a", with "+", and "t" (text, the default) or "b".
// Returns null, with errno set, when the file cannot be opened. A file opened
// only for reading must be a regular file, and is read no further than the
// size it had when it was opened; nothing waits on a pipe or a device.
TextFile* TextOpen(const char* windowsPath, const char* mode);
// fgets: at most limit - 1 characters (after conversion), up to and including a
// newline, then a terminator. Null at the end of the file with nothing read.
char* TextGets(char* buffer, int limit, TextFile* file);
// fputs: returns a non-negative value, or -1 on a write error.
int TextPuts(const char* text, TextFile* file);
// fclose: 0, or -1 (errno set) when buffered lines could not be written.
// Null is allowed.
int TextClose(TextFile* file);

// Told of every TextOpen with its outcome (a tool listing the files a scene
// asked for); null stops it.
using TextOpenObserver = void (*)(const char* windowsPath, const char* mode, bool opened, void* context);
void SetTextOpenObserver(TextOpenObserver observer, void* context);

}  // namespace win32
