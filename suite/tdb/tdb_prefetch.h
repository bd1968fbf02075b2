// Cache hints for the timing library's walks over scattered nodes and edges.
#ifndef SUITE_TDB_TDB_PREFETCH_H
#define SUITE_TDB_TDB_PREFETCH_H

#include "suite/mem/mem_prefetch.h"

// A hint to bring the object's memory into the cache (no effect on results).
inline void tdb_prefetch(const void* p) { mem_prefetch(p); }

// The same hint for a computed address the compiler may otherwise drop the
// hint for (see mem_prefetch_computed).
inline void tdb_prefetch_computed(const void* p) { mem_prefetch_computed(p); }

#endif  // SUITE_TDB_TDB_PREFETCH_H
