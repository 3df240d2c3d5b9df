#pragma once
// The program's operator new replaced so that no single allocation above a limit succeeds,
// as when memory runs out. The replacements are defined here, not declared: include this
// from exactly one file of a helper program, never from the test support library (whose
// users would all get them).

#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>

namespace tovenik::testing {

// The largest single allocation in bytes; a larger one throws std::bad_alloc.
inline std::size_t largest_allocation = std::numeric_limits<std::size_t>::max();

}  // namespace tovenik::testing

void* operator new(std::size_t size) {
    if (size > tovenik::testing::largest_allocation) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
