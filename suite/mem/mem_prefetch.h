// Cache hints shared by the suite's libraries (no effect on results).
#ifndef SUITE_MEM_MEM_PREFETCH_H
#define SUITE_MEM_MEM_PREFETCH_H

// A hint to bring the object's memory into the cache.
inline void mem_prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// The same hint for an address the compiler may otherwise drop the hint
// for: GCC 12 at -O2 removes the prefetch of some computed addresses (a
// hash table's slot, an index slot, a filter word); the empty asm statement
// makes the address a value that is used, so the hint stays.
inline void mem_prefetch_computed(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
    asm volatile("" : : "r"(p));
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

#endif  // SUITE_MEM_MEM_PREFETCH_H
