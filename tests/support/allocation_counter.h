// Counts the heap allocations made through operator new on this thread
// while a CountAllocations scope is open. The library allocates only
// through operator new (its strings and containers), so the count inside a
// scope around an export is what that call cost the heap.
//
// Link support/allocation_counter.cpp into the executable: it replaces the
// global operator new and delete.
#pragma once

#include <cstddef>

namespace zmra::test {

class CountAllocations {
public:
    CountAllocations();
    ~CountAllocations();
    CountAllocations(const CountAllocations &) = delete;
    CountAllocations &operator=(const CountAllocations &) = delete;

    // Allocations on this thread since the scope opened.
    size_t Count() const;

private:
    size_t start_;
};

}  // namespace zmra::test
