// A bound on what one thread allocates with operator new inside a scope:
// the way to stop work inside a library that allocates as it goes and has
// no bound of its own (glslang's macro expansion). Past the budget the
// allocation throws std::bad_alloc once, which unwinds the library's call
// to the scope's owner; allocations after that succeed, so the unwinding
// itself cannot fail.
#pragma once

#include <cstddef>

namespace d3dx {

class AllocationBudget {
public:
    explicit AllocationBudget(std::size_t bytes);
    ~AllocationBudget();
    AllocationBudget(const AllocationBudget&) = delete;
    AllocationBudget& operator=(const AllocationBudget&) = delete;

    void Raise(std::size_t bytes) { budget_ += bytes; }
    bool exceeded() const { return exceeded_; }
    std::size_t used() const { return used_; }

    // Counts an allocation of this thread's innermost budget; false when it
    // is the one that goes past.
    static bool Take(std::size_t bytes);

private:
    std::size_t budget_, used_ = 0;
    bool exceeded_ = false;
    AllocationBudget* outer_;
};

}  // namespace d3dx
