// Cache hints for the timing library's walks over scattered nodes and edges.
#ifndef SUITE_TDB_TDB_PREFETCH_H
#define SUITE_TDB_TDB_PREFETCH_H

// A hint to bring the object's memory into the cache (no effect on results).
inline void tdb_prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// The same hint for an address the compiler may otherwise drop the hint
// for: GCC 12 at -O2 removes the prefetch of some computed addresses (a
// hash table's slot, for one); the empty asm statement makes the address a
// value that is used.
inline void tdb_prefetch_computed(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
    asm volatile("" : : "r"(p));
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

#endif  // SUITE_TDB_TDB_PREFETCH_H
