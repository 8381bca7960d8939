// An allocator for byte buffers that start out zero: it takes its memory from calloc, which hands
// over a large block as fresh pages that are zero without being written, and it leaves the
// elements of a resize uninitialised. A large buffer that is mostly never written (a picture-size
// mask with nothing selected) then costs no memory until it is used.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

template <typename T>
class TCallocAllocator {
public:
    using value_type = T;

    TCallocAllocator() = default;
    template <typename U>
    TCallocAllocator(const TCallocAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        void* p = std::calloc(n, sizeof(T));
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }

    // Default construction leaves the calloc'ed zero in place; anything else constructs as usual.
    template <typename U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <typename U>
    bool operator==(const TCallocAllocator<U>&) const noexcept
    {
        return true;
    }
};
