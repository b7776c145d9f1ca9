/*
 * Counts heap allocations for the whole process and for threads marked as main. Under
 * AddressSanitizer a malloc hook feeds the count; otherwise malloc and its kin are replaced with
 * versions that count and then call glibc's own. While tracing is on, each main-thread allocation
 * takes a backtrace and is tallied as inside the GL driver libraries or outside them, and outside
 * ones may be printed up to a cap. Callers mark the main thread first, read running totals with
 * CurrentAllocs, and drain the traced tallies with TakeTracedAllocs.
 */
#include "alloc_count.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <unistd.h>

namespace shot {
namespace {

std::atomic<std::uint64_t> g_all{0};
std::atomic<std::uint64_t> g_main{0};
thread_local bool t_isMain = false;
// Guards against re-entry, since backtrace and dladdr may allocate and so call Counted again.
thread_local bool t_inTrace = false;
std::atomic<bool> g_trace{false};
// These three are plain, not atomic: only code running on a thread marked main touches them.
bool g_print = false;
std::uint64_t g_outside = 0;
int g_traced = 0;
constexpr int kMaxTraces = 40;
std::atomic<std::uint64_t> g_inDriver{0};

// An allocation made inside the GL driver (Mesa), below one of our GL calls.
bool InDriver(void* const* frames, int n) {
    // The stack is checked frame by frame, matching the shared object's file name by substring, so
    // one driver frame anywhere in the stack is enough.
    for (int i = 0; i < n; ++i) {
        Dl_info info;
        if (dladdr(frames[i], &info) && info.dli_fname &&
            (std::strstr(info.dli_fname, "_dri.so") || std::strstr(info.dli_fname, "libgallium") ||
             std::strstr(info.dli_fname, "libLLVM") || std::strstr(info.dli_fname, "libGL") ||
             std::strstr(info.dli_fname, "libEGL")))
            return true;
    }
    return false;
}

void Counted() {
    g_all.fetch_add(1, std::memory_order_relaxed);
    // Allocations on unmarked threads are counted in g_all only.
    if (!t_isMain) return;
    g_main.fetch_add(1, std::memory_order_relaxed);
    if (g_trace.load(std::memory_order_relaxed) && !t_inTrace) {
        t_inTrace = true;
        void* frames[32];
        const int n = backtrace(frames, 32);
        if (InDriver(frames, n)) {
            g_inDriver.fetch_add(1, std::memory_order_relaxed);
        } else if (++g_outside, g_print && g_traced < kMaxTraces) {
            ++g_traced;
            static const char kHead[] = "allocation outside the GL driver:\n";
            (void)!write(2, kHead, sizeof kHead - 1);
            backtrace_symbols_fd(frames, n, 2);
        }
        t_inTrace = false;
    }
}

}  // namespace

AllocCounts CurrentAllocs() { return AllocCounts{g_all.load(), g_main.load()}; }

TracedAllocs TakeTracedAllocs() {
    // Both tallies start again from zero after each take: the driver count is reset by the
    // exchange, and the outside count just below.
    TracedAllocs t{g_inDriver.exchange(0), g_outside};
    g_outside = 0;
    return t;
}

void MarkMainThread() { t_isMain = true; }

void TraceMainThreadAllocs(bool on, bool print) {
    // The print flag is set before tracing turns on, so the first traced allocation already sees
    // it.
    g_print = print;
    if (on) {
        // backtrace loads its unwinder on first use: done here, not inside malloc.
        void* warm[2];
        backtrace(warm, 2);
    }
    g_trace = on;
}

void PinLoadedLibraries() {
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer, each named loaded object is reopened with NOLOAD and NODELETE, so a
    // later dlclose leaves it mapped; the main program has an empty name and is skipped.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && info->dlpi_name[0] != '\0')
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
#endif
}

}  // namespace shot

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer owns malloc; it calls this hook for every allocation.
// The sanitizer runtime's own entry point (its header is not always installed).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));

namespace {
void OnMalloc(const volatile void*, std::size_t) { shot::Counted(); }
void OnFree(const volatile void*) {}
struct InstallHooks {
    // The constructor of this static object installs the hooks before main runs.
    InstallHooks() { __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree); }
} g_installHooks;
}  // namespace

#else
// glibc lets a program replace malloc; ours counts and hands on to glibc's own.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);

void* malloc(std::size_t size) {
    shot::Counted();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    shot::Counted();
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size) {
    shot::Counted();
    return __libc_realloc(pointer, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
    shot::Counted();
    return __libc_memalign(alignment, size);
}
// Served by the same glibc memalign as memalign.
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    shot::Counted();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    shot::Counted();
    void* p = __libc_memalign(alignment, size);
    // *out is left untouched when the allocation fails.
    if (!p) return 12;  // ENOMEM
    *out = p;
    return 0;
}
// Frees are passed on uncounted; only allocations are counted.
void free(void* pointer) { __libc_free(pointer); }
}
#endif
