// An allocator that recycles single-element blocks.
#pragma once

#include <cstddef>
#include <new>

// Single-element allocations (the nodes of a set or map) come from a
// per-thread list of blocks given back earlier, so that containers filled
// and emptied over and over (the retiming planning sets, on every move)
// stop calling the heap once they have reached their largest size.  The
// blocks are kept for the next container of the same element type, never
// given back to the heap.  Every instance is interchangeable with every
// other (containers may swap their contents).
template <class T>
struct RUVE_RECYCLING_ALLOCATOR {
    using value_type = T;
    RUVE_RECYCLING_ALLOCATOR() = default;
    template <class U>
    RUVE_RECYCLING_ALLOCATOR(const RUVE_RECYCLING_ALLOCATOR<U>&) {}

    T* allocate(std::size_t n) {
        static_assert(sizeof(T) >= sizeof(BLOCK), "a block holds the link");
        if (n == 1) {
            BLOCK*& head = free_blocks();
            if (BLOCK* block = head) {
                head = block->next;
                return reinterpret_cast<T*>(block);
            }
        }
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) {
        if (n != 1) {
            ::operator delete(p);
            return;
        }
        BLOCK* block = reinterpret_cast<BLOCK*>(p);
        block->next = free_blocks();
        free_blocks() = block;
    }

private:
    struct BLOCK {
        BLOCK* next;
    };
    static BLOCK*& free_blocks() {
        static thread_local BLOCK* head = nullptr;
        return head;
    }
};
template <class T, class U>
bool operator==(const RUVE_RECYCLING_ALLOCATOR<T>&, const RUVE_RECYCLING_ALLOCATOR<U>&) {
    return true;
}
template <class T, class U>
bool operator!=(const RUVE_RECYCLING_ALLOCATOR<T>&, const RUVE_RECYCLING_ALLOCATOR<U>&) {
    return false;
}
