// Windows file names on a Linux disk.
#pragma once

#include <string>

namespace win32 {

// The on-disk path of a name as a Windows program writes it: backslashes are
// separators; a component that does not exist as spelled is matched without
// regard to case (asset folders made on Windows spell fx\shadow\postPRocess.fx);
// trailing blanks and dots of a component are dropped, as Windows drops them;
// Windows-1251 names find files whose names are stored in UTF-8. Components
// past the first missing one are kept as written, so a new file can be created.
std::string ResolvePath(const char* windowsPath);

}  // namespace win32
