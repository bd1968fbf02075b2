// Support of the suite's template library: bucket-count routines, the load
// factor of the lite tables, the key-operation classes, the node pool and
// the profiler section.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

// Component under which the container templates report internal errors.
#define VTL_COMPONENT "RUVE"

// ---------------------------------------------------------------------------
// Bucket counts
// ---------------------------------------------------------------------------

// The smallest prime at or above `n` (2 for n <= 2).  Above the largest
// 32-bit prime the answer is that prime, so callers must check that a new
// count is larger before they grow.
unsigned int vtl_hash_lite_get_next_prime(unsigned int n);

// New bucket count of a VTL_HASH that has outgrown `n` buckets' worth of
// entries: a prime about half as large again as `n`, always larger than `n`
// unless `n` is at the top of the 32-bit range.
unsigned int vtl_hash_50_percent_increase_size(unsigned int n);

// The same for the lite tables: a prime at or above 1.5 x `n` (rounded up).
unsigned int vtl_hash_lite_50_percent_increase_size(unsigned int n);

// Load factor at which the lite tables grow: entries > buckets x num / den.
struct VTL_HASH_LOAD_FACTOR {
    unsigned int m_numerator;
    unsigned int m_denominator;
};
constexpr VTL_HASH_LOAD_FACTOR vtl_hash_load_factor_to_resize = {4u, 5u};

// Entries a lite table is sized for at construction.
constexpr unsigned int VTL_HASH_LITE_DEFAULT_ENTRIES = 48u;

// Bucket count of a new lite table: the next prime at or above
// ceil(48 x den / num).
inline unsigned int vtl_hash_lite_default_bucket_count() {
    const unsigned int num = vtl_hash_load_factor_to_resize.m_numerator;
    const unsigned int den = vtl_hash_load_factor_to_resize.m_denominator;
    return vtl_hash_lite_get_next_prime((num + VTL_HASH_LITE_DEFAULT_ENTRIES * den - 1u) / num);
}

// Resize threshold for a bucket count: buckets x num / den (64-bit
// intermediate so that large tables do not wrap).
inline unsigned int vtl_hash_lite_threshold(unsigned int bucket_count) {
    return static_cast<unsigned int>(static_cast<unsigned long long>(bucket_count) *
                                     vtl_hash_load_factor_to_resize.m_numerator /
                                     vtl_hash_load_factor_to_resize.m_denominator);
}

// ---------------------------------------------------------------------------
// Key operations
//
// A key-operations class gives a table two static functions:
//   static unsigned int hash(const K& key);      // 32-bit hash of the key
//   static bool equal(const K& a, const K& b);   // key equality
// The bucket of a key is hash(key) modulo the bucket count.
// ---------------------------------------------------------------------------

// Integer, enumeration and pointer keys: the key's low 32 bits read as
// unsigned (on 64-bit builds a pointer hashes by the low half of its address).
template <class K>
struct VTL_OPS {
    static_assert(std::is_integral<K>::value || std::is_enum<K>::value || std::is_pointer<K>::value,
                  "VTL_OPS handles integer, enumeration and pointer keys");

    static unsigned int hash(const K& key) {
        if constexpr (std::is_pointer<K>::value) {
            return static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(key));
        } else {
            return static_cast<unsigned int>(key);
        }
    }
    static bool equal(const K& a, const K& b) { return a == b; }
};

// Standard strings compared without regard to ASCII case (the C locale's
// notion of case, independent of the process locale).
struct VTL_CASE_INSENSITIVE_STL_STRING_OPS {
    static unsigned int hash(const std::string& key);
    static bool equal(const std::string& a, const std::string& b);
};

// ---------------------------------------------------------------------------
// Node pool
// ---------------------------------------------------------------------------

// Setup of a node pool.  Elements are handed out from blocks; the first
// `m_blocks_per_step` blocks hold `m_first_block_elements` elements each,
// and every further group of `m_blocks_per_step` blocks is 2^`m_growth_shift`
// times larger, up to `m_max_block_elements` elements per block.
// `m_alignment` is the minimum alignment of an element in bytes.
struct VTL_MEM_POOL_SETUP_TABLE {
    unsigned char m_alignment;
    int m_first_block_elements;
    int m_max_block_elements;
    int m_blocks_per_step;
    int m_growth_shift;
};

// Fixed-size element pool.  Elements are never returned one by one: the
// tables that use it keep their own free lists, and destroying the pool
// frees every block at once.  Blocks come from the tracked allocator.
class VTL_MEM_POOL {
public:
    VTL_MEM_POOL(std::size_t element_size, std::size_t element_alignment, const VTL_MEM_POOL_SETUP_TABLE& setup);
    ~VTL_MEM_POOL();
    VTL_MEM_POOL(const VTL_MEM_POOL&) = delete;
    VTL_MEM_POOL& operator=(const VTL_MEM_POOL&) = delete;

    // Storage for one element (uninitialised, suitably aligned).
    void* allocate() {
        if (m_cursor == m_block_end) new_block();
        void* p = m_cursor;
        m_cursor += m_stride;
        ++m_num_elements;
        return p;
    }

    std::size_t element_stride() const { return m_stride; }
    // Elements handed out since construction.
    long num_elements() const { return m_num_elements; }
    long num_blocks() const { return static_cast<long>(m_blocks.size()); }
    const VTL_MEM_POOL_SETUP_TABLE& setup() const { return m_setup; }

    // Process-wide count of blocks taken from the allocator: a refill that
    // reuses nodes leaves it unchanged.
    static long total_block_allocations();

private:
    void new_block();

    VTL_MEM_POOL_SETUP_TABLE m_setup;
    std::size_t m_stride = 0;
    unsigned char* m_cursor = nullptr;
    unsigned char* m_block_end = nullptr;
    long m_num_elements = 0;
    std::vector<void*> m_blocks;
};

// ---------------------------------------------------------------------------
// Profiler
// ---------------------------------------------------------------------------

// A profiled section: lives for the scope it measures.  The stand-in only
// records what it was opened with.
class VTL_PROFILER {
public:
    VTL_PROFILER(const char* component, const char* label, int line, bool flag);
    ~VTL_PROFILER();
    VTL_PROFILER(const VTL_PROFILER&) = delete;
    VTL_PROFILER& operator=(const VTL_PROFILER&) = delete;

    const char* get_component() const { return m_component; }
    const char* get_label() const { return m_label; }
    int get_line() const { return m_line; }
    bool get_flag() const { return m_flag; }

    // Sections currently open in the process.
    static int num_open_sections();
    // Sections opened with `label` since the last reset_counts() (or the
    // start of the process).
    static int get_count(const char* label);
    static void reset_counts();

private:
    const char* m_component;
    const char* m_label;
    int m_line;
    bool m_flag;
};
