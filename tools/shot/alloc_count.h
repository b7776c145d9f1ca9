// Heap allocations counted for real: every malloc, calloc, realloc and
// aligned allocation of the process (operator new included, which allocates
// through malloc), on every thread and on the main one.
#pragma once

#include <cstdint>

namespace shot {

struct AllocCounts {
    std::uint64_t all;
    std::uint64_t mainThread;
};

AllocCounts CurrentAllocs();
// Marks the calling thread as the main one.
void MarkMainThread();
// While on, the allocations of the main thread are told apart by their call
// stacks: inside the GL driver (Mesa, below one of our GL calls) or outside
// it; with `print`, the stacks of those outside go to standard error (up to a
// limit), to find what still allocates.
void TraceMainThreadAllocs(bool on, bool print);
struct TracedAllocs {
    std::uint64_t inDriver;
    std::uint64_t outside;
};
// What was traced since the last call.
TracedAllocs TakeTracedAllocs();

// The GL driver is loaded at run time and unloaded at exit, before the leak
// checker of a sanitizer build looks: pinned, its own allocations keep their
// library's name and meet the suppressions for the graphics libraries. Call
// once the GL context is made; does nothing in other builds.
void PinLoadedLibraries();

}  // namespace shot
