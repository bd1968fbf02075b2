// Size-class pool for the suite's many small objects (netlist atoms and
// their terms).
//
// Blocks of one size class (a multiple of 16 bytes, up to MAX_BLOCK) are cut
// from 64 KiB slabs, so objects of one size lie side by side without a heap
// header between them: a walk over a netlist touches fewer cache lines than
// with general-purpose malloc, which mixes sizes.  Freed blocks go on a
// last-in-first-out list of their class and are handed out again before the
// slab is cut further; slabs are kept for the process (never returned).  When
// a whole netlist is freed, its blocks lie on the lists in the order it freed
// them, scattered over the slabs; order_free_lists then relinks the lists by
// address, so that the next netlist's atoms and terms are laid out side by
// side again.  A list is sorted whole when at least a quarter of its blocks
// were released since its last sort; otherwise only those blocks are sorted,
// at the head of the list, the older ones staying behind them as they were.
// So the cost follows what was freed (a sort of n blocks needs n / 4
// releases), not what the process freed before.  No result depends on
// addresses: only where objects lie does.
// Larger sizes go to the plain heap.
//
// The pool is for one thread at a time, as the engine runs.
//
// Builds with AddressSanitizer route every request to the plain heap, so
// that use after free, overflow and leaks of pooled classes are still caught.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define MEM_POOL_ENABLED 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEM_POOL_ENABLED 0
#endif
#endif
#ifndef MEM_POOL_ENABLED
#define MEM_POOL_ENABLED 1
#endif

class MEM_POOL {
public:
    static constexpr size_t GRANULE = 16;
    static constexpr size_t MAX_BLOCK = 512;
    static constexpr size_t SLAB_BYTES = size_t(64) * 1024;
    static constexpr size_t CLASS_COUNT = MAX_BLOCK / GRANULE + 1;  // class 0 serves size 0 as 16

    // A block of at least `size` bytes aligned to 16; release it with the
    // same size.
    static void* allocate(size_t size) {
#if MEM_POOL_ENABLED
        if (size <= MAX_BLOCK) {
            CLASS& c = s_classes[class_of(size)];
            if (FREE* f = c.free) {
                c.free = f->next;
                --c.count;
                if (c.recent) --c.recent;
                // The next request of the class most likely comes with a
                // new object to fill: its block is fetched meanwhile.
                __builtin_prefetch(c.free, 1);
                return f;
            }
            if (c.cursor != c.end) {
                char* p = c.cursor;
                c.cursor += c.block;
                return p;
            }
            return allocate_from_new_slab(c);
        }
#endif
        return ::operator new(size);
    }

    static void release(void* p, size_t size) {
        if (!p) return;
#if MEM_POOL_ENABLED
        if (size <= MAX_BLOCK) {
            CLASS& c = s_classes[class_of(size)];
            FREE* f = static_cast<FREE*>(p);
            f->next = c.free;
            c.free = f;
            ++c.count;
            ++c.recent;
            return;
        }
#endif
        // Sized: a sanitizer build checks the size against the allocation's.
        ::operator delete(p, size);
    }

    // Relinks every free list in ascending address order, whole or (when
    // fewer than a quarter of its blocks were released since the last call)
    // the recent blocks only, handed out before the older ones (called when
    // a netlist is freed, see the top of this file).  Never throws: without
    // the memory for its list of blocks it leaves the lists unordered.
    static void order_free_lists() noexcept;

    // Slabs taken so far for blocks of `size` (0 when the pool is off or
    // the size goes to the heap).
    static size_t slab_count(size_t size);

    // Block tags: a 16-bit number for every block of a slab, kept in a table
    // beside the slab (tags of neighbouring blocks share cache lines), for
    // bookkeeping that would otherwise need an address-keyed table.  A block
    // keeps its tag while it is free and handed out again; a new table
    // holds 0 for every block.
    enum TAG_PLACE {
        OUTSIDE,    // p lies outside the pool's mapped regions
        IN_REGION,  // inside them, but not at the start of a block cut from a slab
        BLOCK,      // at the start of a block: *tag is its tag
    };
    // Where `p` lies; for a block start *tag is set to its tag, or to null
    // when its slab has no tag table yet and `make` is false (with `make`
    // the table is made).  *tag is null for the other places.  Without the
    // pool (sanitizer builds) or its mapped regions every address is OUTSIDE.
    static TAG_PLACE block_tag(const void* p, bool make, uint16_t** tag);

private:
    static void order_free_lists_or_throw();
    struct FREE {
        FREE* next;
    };
    struct CLASS {
        FREE* free = nullptr;     // released blocks, last released first
        size_t count = 0;         // blocks on `free`
        size_t recent = 0;        // the first blocks of `free` released since order_free_lists
        char* cursor = nullptr;   // next uncut block of the newest slab
        char* end = nullptr;      // end of the cuttable part of the newest slab
        size_t block = 0;         // block size of the class
        size_t slabs = 0;
    };

    static size_t class_of(size_t size) { return (size + GRANULE - 1) / GRANULE + (size == 0 ? 1 : 0); }
    static void* allocate_from_new_slab(CLASS& c);

    static CLASS s_classes[CLASS_COUNT];
};

// Base of a class whose objects (and those of its derived classes) come from
// MEM_POOL.  The size given to operator delete is the complete object's
// (a virtual destructor passes the derived class's size), so a derived object
// deleted through a base pointer goes back to its own class.
struct MEM_POOLED {
    static void* operator new(size_t size) { return MEM_POOL::allocate(size); }
    static void operator delete(void* p, size_t size) { MEM_POOL::release(p, size); }
};

// Large arrays that are read in no particular order (indexes over a whole
// netlist): from MEM_HUGE_ALLOCATOR_MIN bytes up they are mapped in whole
// regions of 2 MiB aligned to 2 MiB that the kernel may back with huge
// pages, so random reads need far fewer address translations; smaller ones
// come from the heap.  Release with the same size.  Sanitizer builds use the
// heap throughout.
//
// Released runs are kept for reuse, up to MEM_HUGE_CACHE_BYTES together: a
// table that is made again and again (an index rebuilt every iteration) then
// gets memory that is mapped and backed already, instead of a fresh mapping
// whose pages fault in and are cleared by the kernel once more.  A run is
// handed out again for a request of its size (or a smaller one, the rest
// kept); its contents are not cleared.
constexpr size_t MEM_HUGE_ALLOCATOR_MIN = size_t(1) << 20;
constexpr size_t MEM_HUGE_CACHE_BYTES = size_t(64) << 20;
void* mem_huge_allocate(size_t bytes);
void mem_huge_release(void* p, size_t bytes);
// Bytes of released runs kept for reuse, and mappings made so far (pool
// regions included).
size_t mem_huge_cached_bytes();
size_t mem_huge_mappings();
// Unmaps every kept run (memory given back to the system).
void mem_huge_drop_kept();

// A standard-container allocator over a source of memory: SOURCE gives
// allocate(bytes) and release(p, bytes).  Every instance of one source is
// interchangeable with every other (containers may swap their contents).
template <class T, class SOURCE>
class MEM_SOURCE_ALLOCATOR {
    static_assert(alignof(T) <= 16, "the sources align to 16 bytes");

public:
    using value_type = T;
    MEM_SOURCE_ALLOCATOR() noexcept = default;
    template <class U>
    MEM_SOURCE_ALLOCATOR(const MEM_SOURCE_ALLOCATOR<U, SOURCE>&) noexcept {}
    T* allocate(size_t n) {
        if (n > size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(SOURCE::allocate(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept { SOURCE::release(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const MEM_SOURCE_ALLOCATOR<U, SOURCE>&) const noexcept {
        return true;
    }
    template <class U>
    bool operator!=(const MEM_SOURCE_ALLOCATOR<U, SOURCE>&) const noexcept {
        return false;
    }
};

struct MEM_HUGE_SOURCE {
    static void* allocate(size_t bytes) { return mem_huge_allocate(bytes); }
    static void release(void* p, size_t bytes) { mem_huge_release(p, bytes); }
};

// Arrays mapped for huge pages from MEM_HUGE_ALLOCATOR_MIN bytes up.
template <class T>
using MEM_HUGE_ALLOCATOR = MEM_SOURCE_ALLOCATOR<T, MEM_HUGE_SOURCE>;

// Standard-container allocator drawing from MEM_POOL: the small buffers of
// containers kept in pooled objects (term tables of atoms) lie in dense
// slabs too.  Buffers beyond MEM_POOL::MAX_BLOCK come from the plain heap.
template <class T>
using MEM_POOL_ALLOCATOR = MEM_SOURCE_ALLOCATOR<T, MEM_POOL>;
