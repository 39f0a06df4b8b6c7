// Replaces the global operator new and delete for the whole test program;
// the matching delete forms are replaced too, so sanitizers see one allocator.
#include "grayconv_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<size_t> largest{0};
}

namespace grayconv_test {
void ResetLargestAllocation() { largest = 0; }
size_t LargestAllocation() { return largest; }
} // namespace grayconv_test

void *operator new(size_t size) {
    for (size_t seen = largest; size > seen && !largest.compare_exchange_weak(seen, size);) {
    }
    if (void *p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void *operator new[](size_t size) { return operator new(size); }
// What std::stable_sort's temporary buffer asks for: it must come from the same allocator.
void *operator new(size_t size, const std::nothrow_t &) noexcept {
    try {
        return operator new(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void *operator new[](size_t size, const std::nothrow_t &tag) noexcept { return operator new(size, tag); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }
