// An allocator that leaves what it sizes unset (default-initialised, as `new
// T[n]` does) instead of zero-filled: for large buffers whose every element is
// written before it is read, so that their pages are first touched by the
// writer, once.
#pragma once

#include <memory>
#include <new>
#include <utility>

namespace refhost {

template <typename T> struct UnsetAllocator : std::allocator<T> {
    template <typename U> struct rebind {
        using other = UnsetAllocator<U>;
    };
    UnsetAllocator() = default;
    template <typename U> UnsetAllocator(const UnsetAllocator<U> &) {}
    template <typename U> void construct(U *p) noexcept { ::new (static_cast<void *>(p)) U; }
    template <typename U, typename... Args> void construct(U *p, Args &&...args) {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};

} // namespace refhost
