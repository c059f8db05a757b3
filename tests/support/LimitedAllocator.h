// An allocator that refuses any single block larger than the limit, so that a
// container's creation or growth can be made to fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace velmora::test {

inline std::size_t allocationLimit = SIZE_MAX;

template <class T>
struct LimitedAllocator {
    using value_type = T;
    LimitedAllocator() = default;
    template <class U>
    LimitedAllocator(const LimitedAllocator<U>&) {}
    T* allocate(std::size_t n) {
        if (n * sizeof(T) > allocationLimit) throw std::bad_alloc();
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) { std::allocator<T>().deallocate(p, n); }
    friend bool operator==(const LimitedAllocator&, const LimitedAllocator&) { return true; }
};

// Sets the limit for its lifetime.
struct LimitGuard {
    explicit LimitGuard(std::size_t bytes) { allocationLimit = bytes; }
    ~LimitGuard() { allocationLimit = SIZE_MAX; }
};

} // namespace velmora::test
