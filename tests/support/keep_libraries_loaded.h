#pragma once

namespace testing_support {

// Graphics drivers loaded at run time are unloaded at exit, before
// LeakSanitizer looks: their own allocations would then show as
// "<unknown module>" and escape the suppressions for the system's graphics
// libraries (tests/lsan.supp). Pinning every library loaded so far keeps
// them named; it changes nothing else.
void KeepLoadedLibrariesLoaded();

}  // namespace testing_support
