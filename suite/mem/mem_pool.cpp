#include "suite/mem/mem_pool.h"

MEM_POOL::CLASS MEM_POOL::s_classes[MEM_POOL::CLASS_COUNT];

void* MEM_POOL::allocate_from_new_slab(CLASS& c) {
    if (c.block == 0) c.block = size_t(&c - s_classes) * GRANULE;
    // Blocks from operator new are aligned for every fundamental type (16
    // bytes); block sizes are multiples of 16, so every block is too.
    char* slab = static_cast<char*>(::operator new(SLAB_BYTES));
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
