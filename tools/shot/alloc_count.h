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
// While on, each allocation of the main thread prints its call stack to
// standard error (up to a limit), to find what still allocates.
void TraceMainThreadAllocs(bool on);

}  // namespace shot
