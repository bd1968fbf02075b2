#include "suite/mem/mem_pool.h"

#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

MEM_POOL::CLASS MEM_POOL::s_classes[MEM_POOL::CLASS_COUNT];

namespace {

// Slabs are cut from regions of 2 MiB aligned to 2 MiB that the kernel may
// back with huge pages: a walk over a large netlist then needs far fewer
// address translations.  Without such regions slabs come from the heap.
constexpr size_t REGION_BYTES = size_t(2) * 1024 * 1024;
char* s_region_cursor = nullptr;
char* s_region_end = nullptr;

// `bytes` (a multiple of REGION_BYTES) mapped at an address aligned to
// REGION_BYTES and offered to the kernel for huge pages; null when mapping
// fails or the system has no such mapping.
char* map_aligned_regions(size_t bytes) {
#if defined(__linux__)
    // One region more than asked, so that an aligned run lies inside; the
    // rest is given back.
    void* raw = mmap(nullptr, bytes + REGION_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + REGION_BYTES - 1) & ~uintptr_t(REGION_BYTES - 1);
    if (aligned > start) munmap(raw, aligned - start);
    const uintptr_t tail = start + bytes + REGION_BYTES - (aligned + bytes);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + bytes), tail);
    char* run = reinterpret_cast<char*>(aligned);
#if defined(MADV_HUGEPAGE)
    madvise(run, bytes, MADV_HUGEPAGE);
#endif
    return run;
#else
    (void)bytes;
    return nullptr;
#endif
}

bool take_region() {
    char* region = map_aligned_regions(REGION_BYTES);
    if (!region) return false;
    s_region_cursor = region;
    s_region_end = region + REGION_BYTES;
    return true;
}

void* take_slab() {
    if (s_region_cursor == s_region_end && !take_region()) return ::operator new(MEM_POOL::SLAB_BYTES);
    void* slab = s_region_cursor;
    s_region_cursor += MEM_POOL::SLAB_BYTES;
    return slab;
}

}  // namespace

void* MEM_POOL::allocate_from_new_slab(CLASS& c) {
    if (c.block == 0) c.block = size_t(&c - s_classes) * GRANULE;
    // Slabs are page-aligned (or, from the heap, aligned for every
    // fundamental type: 16 bytes); block sizes are multiples of 16, so every
    // block is aligned to 16.
    char* slab = static_cast<char*>(take_slab());
    ++c.slabs;
    c.cursor = slab + c.block;
    c.end = slab + (SLAB_BYTES / c.block) * c.block;
    return slab;
}

size_t MEM_POOL::slab_count(size_t size) {
#if MEM_POOL_ENABLED
    if (size <= MAX_BLOCK) return s_classes[class_of(size)].slabs;
#endif
    (void)size;
    return 0;
}

namespace {

// Mapped runs are whole regions; a size that maps is rounded up to them.
size_t huge_run_bytes(size_t bytes) { return (bytes + REGION_BYTES - 1) / REGION_BYTES * REGION_BYTES; }

}  // namespace

void* mem_huge_allocate(size_t bytes) {
#if MEM_POOL_ENABLED && defined(__linux__)
    if (bytes >= MEM_HUGE_ALLOCATOR_MIN && bytes <= size_t(-1) - REGION_BYTES) {
        if (char* run = map_aligned_regions(huge_run_bytes(bytes))) return run;
        throw std::bad_alloc();
    }
#endif
    return ::operator new(bytes);
}

void mem_huge_release(void* p, size_t bytes) {
    if (!p) return;
#if MEM_POOL_ENABLED && defined(__linux__)
    // Sizes that map were mapped (allocation throws otherwise).
    if (bytes >= MEM_HUGE_ALLOCATOR_MIN && bytes <= size_t(-1) - REGION_BYTES) {
        munmap(p, huge_run_bytes(bytes));
        return;
    }
#endif
    ::operator delete(p);
}
