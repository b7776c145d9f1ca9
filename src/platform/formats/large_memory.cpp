#include "platform/formats/large_memory.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>

namespace formats {
namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kHugePage = std::size_t(2) << 20;

// What a mapped block of `bytes` takes: whole pages; a scratch block whole
// huge pages, so that its last one can be huge too.
std::size_t MappedLength(std::size_t bytes, bool scratch) {
    const std::size_t unit = scratch ? kHugePage : kPage;
    return (bytes + unit - 1) / unit * unit;
}

bool Mapped(std::size_t bytes, bool scratch) { return bytes >= (scratch ? kMappedScratchBytes : kMappedBytes); }

}  // namespace

// The address sanitizer watches malloc's blocks only: under it every block is one.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(__SANITIZE_ADDRESS__)
#define __SANITIZE_ADDRESS__ 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapLargeBlocks = false;
#else
constexpr bool kMapLargeBlocks = true;
#endif

void* AllocateLarge(std::size_t bytes, bool zeroed, bool scratch) {
    // More than any address space holds: refused before anything is asked for.
    if (bytes > (std::size_t(1) << 46)) throw std::bad_alloc();
    if (!kMapLargeBlocks || !Mapped(bytes, scratch)) {
        void* block = zeroed ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
        if (!block) throw std::bad_alloc();
        return block;
    }
    const std::size_t length = MappedLength(bytes, scratch);
    if (length < kHugePage) {
        void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) throw std::bad_alloc();
        return block;
    }
    // A huge page must start on a huge page's boundary: map one more, and
    // give back what lies before the first boundary and after the block.
    // Huge pages fill the whole 2 MB stretches of the block, plain pages the rest.
    const std::size_t spare = length + kHugePage;
    void* mapped = mmap(nullptr, spare, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
    if (aligned > start) munmap(mapped, aligned - start);
    if (aligned + length < start + spare) munmap(reinterpret_cast<void*>(aligned + length), start + spare - aligned - length);
    void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(block, length, MADV_HUGEPAGE);  // a hint: without huge pages it is plain pages
#endif
    return block;
}

void FreeLarge(void* block, std::size_t bytes, bool scratch) noexcept {
    if (!block) return;
    if (!kMapLargeBlocks || !Mapped(bytes, scratch)) {
        std::free(block);
        return;
    }
    munmap(block, MappedLength(bytes, scratch));
}

}  // namespace formats
