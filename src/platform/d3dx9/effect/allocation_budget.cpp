#include "platform/d3dx9/effect/allocation_budget.h"

#include <cstdlib>
#include <new>

namespace d3dx {

namespace {
thread_local AllocationBudget* t_budget = nullptr;
}  // namespace

AllocationBudget::AllocationBudget(std::size_t bytes) : budget_(bytes), outer_(t_budget) { t_budget = this; }

AllocationBudget::~AllocationBudget() { t_budget = outer_; }

bool AllocationBudget::Take(std::size_t bytes) {
    AllocationBudget* b = t_budget;
    if (!b || b->exceeded_) return true;
    b->used_ += bytes;
    if (b->used_ <= b->budget_) return true;
    b->exceeded_ = true;
    return false;
}

}  // namespace d3dx

// The program's operator new and delete, counting against the budget of the
// calling thread. They are malloc and free underneath, as the library's are;
// both are replaced, so the sanitizers see allocations and frees that match.
namespace {

void* Allocate(std::size_t bytes) {
    if (!d3dx::AllocationBudget::Take(bytes)) throw std::bad_alloc();
    for (;;) {
        if (void* p = std::malloc(bytes ? bytes : 1)) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void* AllocateOrNull(std::size_t bytes) noexcept {
    try {
        return Allocate(bytes);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

void* operator new(std::size_t bytes) { return Allocate(bytes); }
void* operator new[](std::size_t bytes) { return Allocate(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return AllocateOrNull(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return AllocateOrNull(bytes); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
