#include "suite/mem/mem_pool.h"

#include <cstdint>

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

bool take_region() {
#if defined(__linux__)
    // Twice the size, so that an aligned region lies inside; the rest is
    // given back.
    void* raw = mmap(nullptr, 2 * REGION_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return false;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + REGION_BYTES - 1) & ~uintptr_t(REGION_BYTES - 1);
    if (aligned > start) munmap(raw, aligned - start);
    const uintptr_t tail = start + 2 * REGION_BYTES - (aligned + REGION_BYTES);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + REGION_BYTES), tail);
    char* region = reinterpret_cast<char*>(aligned);
#if defined(MADV_HUGEPAGE)
    madvise(region, REGION_BYTES, MADV_HUGEPAGE);
#endif
    s_region_cursor = region;
    s_region_end = region + REGION_BYTES;
    return true;
#else
    return false;
#endif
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
