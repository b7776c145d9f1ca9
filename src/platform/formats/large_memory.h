// Memory for the large buffers of a load: a file's bytes, its numbers, a
// mesh's working arrays and a device buffer's copy. Blocks of a megabyte and
// more are mapped straight from the system, so they come zeroed without a
// clearing pass and a page costs nothing until it is written; where the
// system offers huge pages they are asked for, so filling twenty megabytes
// takes ten page faults instead of five thousand (a fault, not the copying,
// is most of what a fresh buffer costs).
#pragma once

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <vector>
#include <memory>
#include <new>
#include <utility>

namespace formats {

// Blocks from this size on are mapped; smaller ones come from malloc.
constexpr std::size_t kMappedBytes = std::size_t(1) << 20;
// A scratch block (one that lives while a file is read, not with what is
// made of it) is mapped from this size on and rounded up to whole huge
// pages: a little more memory for a moment, for far fewer faults.
constexpr std::size_t kMappedScratchBytes = std::size_t(256) << 10;

// `bytes` of memory, all zero when `zeroed` (mapped blocks always are).
// Throws std::bad_alloc when there is none. Free with the same size and kind.
void* AllocateLarge(std::size_t bytes, bool zeroed, bool scratch = false);
void FreeLarge(void* block, std::size_t bytes, bool scratch = false) noexcept;

// For vectors whose every element is written right after they grow: resize
// leaves the new elements as they are instead of clearing them first.
// `Scratch` for the working buffers of a read (see kMappedScratchBytes).
template <class T, bool Scratch = false>
struct UninitializedAllocator {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = UninitializedAllocator<U, Scratch>;
    };
    UninitializedAllocator() = default;
    template <class U>
    UninitializedAllocator(const UninitializedAllocator<U, Scratch>&) {}

    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(AllocateLarge(n * sizeof(T), false, Scratch));
    }
    void deallocate(T* p, std::size_t n) noexcept { FreeLarge(p, n * sizeof(T), Scratch); }
    template <class U>
    void construct(U* p) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    friend bool operator==(const UninitializedAllocator&, const UninitializedAllocator<U, Scratch>&) {
        return true;
    }
    template <class U>
    friend bool operator!=(const UninitializedAllocator&, const UninitializedAllocator<U, Scratch>&) {
        return false;
    }
};

template <class T>
using ScratchAllocator = UninitializedAllocator<T, true>;
template <class T>
using ScratchVector = std::vector<T, ScratchAllocator<T>>;

// Vectors of these compare with plain vectors element by element, as two plain vectors do.
template <class T, class A, class = std::enable_if_t<!std::is_same_v<A, UninitializedAllocator<T>>>>
bool operator==(const std::vector<T, UninitializedAllocator<T>>& a, const std::vector<T, A>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}
template <class T, class A, class = std::enable_if_t<!std::is_same_v<A, UninitializedAllocator<T>>>>
bool operator==(const std::vector<T, A>& a, const std::vector<T, UninitializedAllocator<T>>& b) {
    return b == a;
}
template <class T, class A>
bool operator!=(const std::vector<T, UninitializedAllocator<T>>& a, const std::vector<T, A>& b) {
    return !(a == b);
}

// A fixed number of trivially copyable elements that start as zero bits,
// without a pass that writes the zeros.
template <class T>
class ZeroedArray {
public:
    ZeroedArray() = default;
    explicit ZeroedArray(std::size_t n) {
        if (n == 0) return;
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_alloc();
        data_ = static_cast<T*>(AllocateLarge(n * sizeof(T), true));
        size_ = n;
    }
    ZeroedArray(ZeroedArray&& o) noexcept : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
    ZeroedArray& operator=(ZeroedArray&& o) noexcept {
        if (this != &o) {
            Release();
            data_ = std::exchange(o.data_, nullptr);
            size_ = std::exchange(o.size_, 0);
        }
        return *this;
    }
    ~ZeroedArray() { Release(); }

    T* data() { return data_; }
    const T* data() const { return data_; }
    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }

private:
    void Release() {
        if (data_) FreeLarge(data_, size_ * sizeof(T));
        data_ = nullptr;
        size_ = 0;
    }
    T* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace formats
