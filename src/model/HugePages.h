#pragma once

#include <sys/mman.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

// An allocator for the big arrays of a store: an array of 4 MiB or more is laid in 2 MiB
// pages where the system offers them (asked for with madvise), so that filling millions of
// rows costs a page fault per 2 MiB instead of one per 4 KiB. Smaller ones come as usual.
template <typename T> struct THugePageAllocator {
    using value_type = T;
    static constexpr std::size_t Page = std::size_t(2) << 20;

    THugePageAllocator() = default;
    template <typename U> THugePageAllocator(const THugePageAllocator<U>&) {}

    T* allocate(std::size_t N) {
        if (N * sizeof(T) < 2 * Page) return std::allocator<T>().allocate(N);
        const std::size_t bytes = (N * sizeof(T) + Page - 1) / Page * Page;
        void* memory = std::aligned_alloc(Page, bytes);
        if (!memory) throw std::bad_alloc();
        // A hint (without it, pages of 4 KiB); the last 2 MiB stay small, so that the room
        // an array keeps beyond its end is not made resident with the end.
        ::madvise(memory, bytes - Page, MADV_HUGEPAGE);
        return static_cast<T*>(memory);
    }
    void deallocate(T* Memory, std::size_t N) {
        if (N * sizeof(T) < 2 * Page)
            std::allocator<T>().deallocate(Memory, N);
        else
            std::free(Memory);
    }
    friend bool operator==(const THugePageAllocator&, const THugePageAllocator&) { return true; }
};

template <typename T> using THugeVector = std::vector<T, THugePageAllocator<T>>;
