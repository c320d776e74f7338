// Replacement global operator new and delete that count, on top of malloc
// and free. Only the plain and nothrow forms are replaced; the aligned
// forms keep the standard library's own pair.
#include "support/allocation_counter.h"

#include <cstdlib>
#include <new>

namespace {

thread_local size_t t_allocations = 0;
thread_local int t_openScopes = 0;

void *Allocate(std::size_t size) {
    if (t_openScopes > 0) ++t_allocations;
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

namespace zmra::test {

CountAllocations::CountAllocations() : start_(t_allocations) { ++t_openScopes; }
CountAllocations::~CountAllocations() { --t_openScopes; }
size_t CountAllocations::Count() const { return t_allocations - start_; }

}  // namespace zmra::test

void *operator new(std::size_t size) {
    if (void *block = Allocate(size)) return block;
    throw std::bad_alloc();
}
void *operator new[](std::size_t size) { return operator new(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return Allocate(size); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return Allocate(size); }

void operator delete(void *block) noexcept { std::free(block); }
void operator delete[](void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }
void operator delete[](void *block, std::size_t) noexcept { std::free(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept { std::free(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { std::free(block); }
