#include "alloc_count.h"

#include <atomic>
#include <cstddef>
#include <execinfo.h>
#include <unistd.h>

namespace shot {
namespace {

std::atomic<std::uint64_t> g_all{0};
std::atomic<std::uint64_t> g_main{0};
thread_local bool t_isMain = false;
thread_local bool t_inTrace = false;
std::atomic<bool> g_trace{false};
int g_traced = 0;
constexpr int kMaxTraces = 40;

void Counted() {
    g_all.fetch_add(1, std::memory_order_relaxed);
    if (!t_isMain) return;
    g_main.fetch_add(1, std::memory_order_relaxed);
    if (g_trace.load(std::memory_order_relaxed) && !t_inTrace && g_traced < kMaxTraces) {
        t_inTrace = true;
        ++g_traced;
        void* frames[24];
        const int n = backtrace(frames, 24);
        static const char kHead[] = "allocation:\n";
        (void)!write(2, kHead, sizeof kHead - 1);
        backtrace_symbols_fd(frames, n, 2);
        t_inTrace = false;
    }
}

}  // namespace

AllocCounts CurrentAllocs() { return AllocCounts{g_all.load(), g_main.load()}; }

void MarkMainThread() { t_isMain = true; }

void TraceMainThreadAllocs(bool on) {
    if (on) {
        // backtrace loads its unwinder on first use: done here, not inside malloc.
        void* warm[2];
        backtrace(warm, 2);
    }
    g_trace = on;
}

}  // namespace shot

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer owns malloc; it calls this hook for every allocation.
#include <sanitizer/allocator_interface.h>

namespace {
void OnMalloc(const volatile void*, std::size_t) { shot::Counted(); }
void OnFree(const volatile void*) {}
struct InstallHooks {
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
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    shot::Counted();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    shot::Counted();
    void* p = __libc_memalign(alignment, size);
    if (!p) return 12;  // ENOMEM
    *out = p;
    return 0;
}
void free(void* pointer) { __libc_free(pointer); }
}
#endif
