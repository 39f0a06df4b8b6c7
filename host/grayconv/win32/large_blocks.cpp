// Blocks of half a megabyte to 8 MiB, once freed, are kept for the next request
// of the same size. The heap maps every block this large anew and unmaps it
// when it is freed, so each picture of a batch paid again for the pages the
// one before had just given back (under Wine a fifth of a 1024² picture's
// time); a batch asks for the same sizes picture after picture. At most 64 MiB
// are kept, and a request larger than 8 MiB gives them all back first, so that
// a large picture's peak memory stays what it was. Every allocation of the
// program goes through here (it is linked statically).
#include <windows.h>

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace {

constexpr size_t kSmallest = size_t(512) << 10, kLargest = size_t(8) << 20, kKeptAtMost = size_t(64) << 20;
constexpr size_t kSlots = 32;

// Under the lock; oldest first.
SRWLOCK lock = SRWLOCK_INIT;
void *kept[kSlots];
size_t keptSize[kSlots];
size_t keptCount = 0, keptBytes = 0;

void Forget(size_t i) {
    keptBytes -= keptSize[i];
    for (; i + 1 < keptCount; ++i) {
        kept[i] = kept[i + 1];
        keptSize[i] = keptSize[i + 1];
    }
    --keptCount;
}

void FreeAllKept() {
    while (keptCount) {
        std::free(kept[0]);
        Forget(0);
    }
}

void *Allocate(size_t size) {
    if (size >= kSmallest) {
        void *block = nullptr;
        AcquireSRWLockExclusive(&lock);
        if (size > kLargest) FreeAllKept();
        for (size_t i = keptCount; i-- > 0;)
            if (keptSize[i] == size) {
                block = kept[i];
                Forget(i);
                break;
            }
        ReleaseSRWLockExclusive(&lock);
        if (block) return block;
    }
    if (void *block = std::malloc(size ? size : 1)) return block;
    // What is kept goes back before a request is refused.
    AcquireSRWLockExclusive(&lock);
    FreeAllKept();
    ReleaseSRWLockExclusive(&lock);
    if (void *block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}

void Release(void *block) {
    if (!block) return;
    const size_t size = _msize(block);
    if (size < kSmallest || size > kLargest) return std::free(block);
    AcquireSRWLockExclusive(&lock);
    while (keptCount && (keptCount == kSlots || keptBytes + size > kKeptAtMost)) {
        std::free(kept[0]);
        Forget(0);
    }
    kept[keptCount] = block;
    keptSize[keptCount++] = size;
    keptBytes += size;
    ReleaseSRWLockExclusive(&lock);
}

} // namespace

void *operator new(size_t size) { return Allocate(size); }
void *operator new[](size_t size) { return Allocate(size); }
void operator delete(void *block) noexcept { Release(block); }
void operator delete[](void *block) noexcept { Release(block); }
void operator delete(void *block, size_t) noexcept { Release(block); }
void operator delete[](void *block, size_t) noexcept { Release(block); }
