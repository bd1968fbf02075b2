#include <algorithm>
#include <functional>
#include <vector>
#include "suite/mem/mem_pool.h"

#include "suite/mem/mem_pointer_map.h"

#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

MEM_POOL::CLASS MEM_POOL::s_classes[MEM_POOL::CLASS_COUNT];

void MEM_POOL::order_free_lists() noexcept {
    // Called from destructors, also while an allocation failure unwinds: an
    // allocation failure here leaves the lists as they are (the ordering only
    // speeds later walks up) rather than end the program.
    try {
        order_free_lists_or_throw();
    } catch (const std::bad_alloc&) {
    }
}

void MEM_POOL::order_free_lists_or_throw() {
    std::vector<FREE*> blocks;
    for (CLASS& c : s_classes) {
        // Allocations take from the head and releases push on it, so the
        // first `recent` blocks are the ones released since the last call.
        const size_t take = 4 * c.recent >= c.count ? c.count : c.recent;
        c.recent = 0;
        if (take < 2) continue;
        blocks.clear();
        FREE* f = c.free;
        for (size_t i = 0; i < take && f; ++i, f = f->next) blocks.push_back(f);
        FREE* older = f;
        std::sort(blocks.begin(), blocks.end(), std::less<FREE*>());
        for (size_t i = 0; i + 1 < blocks.size(); ++i) blocks[i]->next = blocks[i + 1];
        blocks.back()->next = older;
        c.free = blocks.front();
    }
}

namespace {

// Slabs are cut from regions of 2 MiB aligned to 2 MiB that the kernel may
// back with huge pages: a walk over a large netlist then needs far fewer
// address translations.  Without such regions slabs come from the heap.
constexpr size_t REGION_BYTES = size_t(2) * 1024 * 1024;
constexpr size_t SLABS_PER_REGION = REGION_BYTES / MEM_POOL::SLAB_BYTES;
char* s_region_cursor = nullptr;
char* s_region_end = nullptr;
size_t s_mappings = 0;

// What the pool knows of a slab cut from one of its regions: its block
// size (0: not cut yet), its block count, the factor that divides an offset
// within the slab by the block size (offsets are below 2^16 and blocks at
// most 512 bytes, so (offset * factor) >> 32 is the exact quotient with
// factor = ceil(2^32 / block)), and its tag table.
struct SLAB_INFO {
    uint32_t factor = 0;
    uint16_t block = 0;
    uint16_t count = 0;
    uint16_t* tags = nullptr;
};
static_assert(MEM_POOL::SLAB_BYTES <= (size_t(1) << 16) && MEM_POOL::MAX_BLOCK <= (size_t(1) << 16),
              "slab offsets and block sizes fit the tag arithmetic");
struct REGION {
    SLAB_INFO slabs[SLABS_PER_REGION];
};
REGION* s_region = nullptr;  // the region slabs are cut from now

// Every region of the pool by its start; regions are kept for the process.
MEM_POINTER_MAP<const char, REGION*>& regions() {
    static auto* table = new MEM_POINTER_MAP<const char, REGION*>(64);  // never destroyed, as the regions
    return *table;
}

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
    ++s_mappings;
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
    s_region = new REGION();
    regions().put(region, s_region);
    s_region_cursor = region;
    s_region_end = region + REGION_BYTES;
    return true;
}

// A slab for blocks of `block` bytes.
void* take_slab(size_t block) {
    if (s_region_cursor == s_region_end && !take_region()) return ::operator new(MEM_POOL::SLAB_BYTES);
    char* slab = s_region_cursor;
    const char* region_start = s_region_end - REGION_BYTES;
    SLAB_INFO& info = s_region->slabs[size_t(slab - region_start) / MEM_POOL::SLAB_BYTES];
    info.block = uint16_t(block);
    info.count = uint16_t(MEM_POOL::SLAB_BYTES / block);
    info.factor = uint32_t(((uint64_t(1) << 32) + block - 1) / block);
    s_region_cursor += MEM_POOL::SLAB_BYTES;
    return slab;
}

}  // namespace

void* MEM_POOL::allocate_from_new_slab(CLASS& c) {
    if (c.block == 0) c.block = size_t(&c - s_classes) * GRANULE;
    // Slabs are page-aligned (or, from the heap, aligned for every
    // fundamental type: 16 bytes); block sizes are multiples of 16, so every
    // block is aligned to 16.
    char* slab = static_cast<char*>(take_slab(c.block));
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

MEM_POOL::TAG_PLACE MEM_POOL::block_tag(const void* p, bool make, uint16_t** tag) {
    *tag = nullptr;
#if MEM_POOL_ENABLED
    const uintptr_t address = reinterpret_cast<uintptr_t>(p);
    const char* const start = reinterpret_cast<const char*>(address & ~uintptr_t(REGION_BYTES - 1));
    // The region of the previous question answers most (objects made one
    // after another lie in the same region) without a table lookup.
    static const char* s_last_start = nullptr;
    static REGION* s_last_region = nullptr;
    REGION* region = s_last_region;
    if (start != s_last_start || !region) {
        REGION* const* found = regions().find(start);
        if (!found) return OUTSIDE;
        region = *found;
        s_last_start = start;
        s_last_region = region;
    }
    const size_t offset = address & (REGION_BYTES - 1);
    SLAB_INFO& slab = region->slabs[offset / SLAB_BYTES];
    const uint64_t within = offset % SLAB_BYTES;
    const size_t index = size_t((within * slab.factor) >> 32);
    if (slab.block == 0 || index * slab.block != within || index >= slab.count) return IN_REGION;
    if (!slab.tags) {
        if (!make) return BLOCK;
        slab.tags = new uint16_t[slab.count]();
    }
    *tag = slab.tags + index;
    return BLOCK;
#else
    (void)p;
    (void)make;
    return OUTSIDE;
#endif
}

namespace {

// Mapped runs are whole regions; a size that maps is rounded up to them.
size_t huge_run_bytes(size_t bytes) { return (bytes + REGION_BYTES - 1) / REGION_BYTES * REGION_BYTES; }

bool huge_maps(size_t bytes) {
#if MEM_POOL_ENABLED && defined(__linux__)
    return bytes >= MEM_HUGE_ALLOCATOR_MIN && bytes <= size_t(-1) - REGION_BYTES;
#else
    (void)bytes;
    return false;
#endif
}

// Released mapped runs kept for reuse, at most MEM_HUGE_CACHE_BYTES and
// RUN_SLOTS of them; the run kept longest goes first when room is needed.
// Choices follow release order and sizes only, never addresses.
struct KEPT_RUN {
    char* start;
    size_t bytes;
    unsigned long released;  // release count when kept
};
constexpr size_t RUN_SLOTS = 32;
KEPT_RUN s_kept[RUN_SLOTS];
size_t s_kept_count = 0;
size_t s_kept_bytes = 0;
unsigned long s_releases = 0;

void unmap(char* start, size_t bytes) {
#if defined(__linux__)
    munmap(start, bytes);
#else
    (void)start;
    (void)bytes;
#endif
}

void forget_kept(size_t i) {
    s_kept_bytes -= s_kept[i].bytes;
    s_kept[i] = s_kept[--s_kept_count];
}

// A kept run for `bytes` (whole regions): the smallest kept run that is
// large enough (the latest released among equals); the rest of a larger run
// stays kept.  Null when none is large enough.
char* take_kept(size_t bytes) {
    size_t best = s_kept_count;
    for (size_t i = 0; i < s_kept_count; ++i) {
        const KEPT_RUN& k = s_kept[i];
        if (k.bytes < bytes) continue;
        if (best == s_kept_count || k.bytes < s_kept[best].bytes ||
            (k.bytes == s_kept[best].bytes && k.released > s_kept[best].released))
            best = i;
    }
    if (best == s_kept_count) return nullptr;
    KEPT_RUN& k = s_kept[best];
    char* start = k.start;
    if (k.bytes == bytes) {
        forget_kept(best);
    } else {
        k.start += bytes;
        k.bytes -= bytes;
        s_kept_bytes -= bytes;
    }
    return start;
}

void keep_run(char* start, size_t bytes) {
    if (bytes > MEM_HUGE_CACHE_BYTES) {
        unmap(start, bytes);
        return;
    }
    while (s_kept_count == RUN_SLOTS || s_kept_bytes + bytes > MEM_HUGE_CACHE_BYTES) {
        size_t oldest = 0;
        for (size_t i = 1; i < s_kept_count; ++i)
            if (s_kept[i].released < s_kept[oldest].released) oldest = i;
        unmap(s_kept[oldest].start, s_kept[oldest].bytes);
        forget_kept(oldest);
    }
    s_kept[s_kept_count++] = {start, bytes, ++s_releases};
    s_kept_bytes += bytes;
}

}  // namespace

void* mem_huge_allocate(size_t bytes) {
    if (huge_maps(bytes)) {
        const size_t run_bytes = huge_run_bytes(bytes);
        if (char* run = take_kept(run_bytes)) return run;
        if (char* run = map_aligned_regions(run_bytes)) return run;
        throw std::bad_alloc();
    }
    return ::operator new(bytes);
}

void mem_huge_release(void* p, size_t bytes) {
    if (!p) return;
    // Sizes that map were mapped (allocation throws otherwise).
    if (huge_maps(bytes)) {
        keep_run(static_cast<char*>(p), huge_run_bytes(bytes));
        return;
    }
    ::operator delete(p);
}

size_t mem_huge_cached_bytes() { return s_kept_bytes; }
size_t mem_huge_mappings() { return s_mappings; }

void mem_huge_drop_kept() {
    while (s_kept_count > 0) {
        unmap(s_kept[s_kept_count - 1].start, s_kept[s_kept_count - 1].bytes);
        forget_kept(s_kept_count - 1);
    }
}
