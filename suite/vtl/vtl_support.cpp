/*
 * Supplies the out-of-line half of the container support: prime bucket counts, case-insensitive
 * string keys, the block pool behind table nodes, and profiler section counts. A table grows by
 * asking for a new prime size, while its nodes come from a pool that calls new_block() whenever
 * the current block is used up. Pool blocks are freed only by the pool's destructor. The block
 * total, the open-section count and the per-label counts are process-wide state shared by all
 * pools and sections.
 */
#include "suite/vtl/vtl_support.h"

#include <map>
#include <new>
#include <string>

#include "suite/mem/mem.h"
#include "suite/msg/msg.h"

namespace {

// The largest prime below 2^32.
constexpr unsigned long long VTL_LARGEST_PRIME = 4294967291ull;

// Trial division. Once 2 and 3 are ruled out, a prime factor must have the form 6k-1 or 6k+1, so
// each round tests d and d + 2. For 91, the first round tries 5 and then finds 7. The 64-bit type
// keeps d * d from wrapping for 32-bit candidates.
bool vtl_is_prime(unsigned long long n) {
    if (n < 2) return false;
    if (n < 4) return true;
    if (n % 2 == 0 || n % 3 == 0) return false;
    for (unsigned long long d = 5; d * d <= n; d += 6) {
        if (n % d == 0 || n % (d + 2) == 0) return false;
    }
    return true;
}

unsigned int vtl_prime_at_or_above(unsigned long long n) {
    // Clamping here ensures the search below ends at a prime that fits 32 bits.
    if (n >= VTL_LARGEST_PRIME) return static_cast<unsigned int>(VTL_LARGEST_PRIME);
    if (n <= 2) return 2u;
    if (n % 2 == 0) ++n;
    while (!vtl_is_prime(n)) n += 2;
    return static_cast<unsigned int>(n);
}

long s_block_allocations = 0;
int s_open_profiler_sections = 0;

unsigned char vtl_ascii_lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

}  // namespace

unsigned int vtl_hash_lite_get_next_prime(unsigned int n) { return vtl_prime_at_or_above(n); }

unsigned int vtl_hash_50_percent_increase_size(unsigned int n) {
    // Half is rounded down here and up in the lite variant: 5 buckets give a target of 7 and the
    // prime 7 here, but a target of 8 and the prime 11 there.
    unsigned long long target = static_cast<unsigned long long>(n) + n / 2;
    if (target <= n) target = static_cast<unsigned long long>(n) + 1;
    return vtl_prime_at_or_above(target);
}

unsigned int vtl_hash_lite_50_percent_increase_size(unsigned int n) {
    unsigned long long target = static_cast<unsigned long long>(n) + (static_cast<unsigned long long>(n) + 1) / 2;
    // Reached only for n == 0, where half of nothing adds nothing; the result is then 2.
    if (target <= n) target = static_cast<unsigned long long>(n) + 1;
    return vtl_prime_at_or_above(target);
}

// FNV-1a over the lower-cased bytes, so that keys equal without regard to
// case hash alike.
unsigned int VTL_CASE_INSENSITIVE_STL_STRING_OPS::hash(const std::string& key) {
    unsigned int h = 2166136261u;
    // Reading bytes as unsigned keeps values above 127 from being sign-extended into the XOR.
    for (unsigned char c : key) {
        h ^= vtl_ascii_lower(c);
        h *= 16777619u;
    }
    return h;
}

// Must fold case exactly as hash() does, or equal keys could land in different buckets.
bool VTL_CASE_INSENSITIVE_STL_STRING_OPS::equal(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (vtl_ascii_lower(static_cast<unsigned char>(a[i])) != vtl_ascii_lower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// VTL_MEM_POOL
// ---------------------------------------------------------------------------

VTL_MEM_POOL::VTL_MEM_POOL(std::size_t element_size, std::size_t element_alignment,
                           const VTL_MEM_POOL_SETUP_TABLE& setup)
    : m_setup(setup) {
    // Blocks come from operator new, which aligns for every fundamental type;
    // stronger alignment cannot be honoured.
    std::size_t align = element_alignment ? element_alignment : 1;
    if (setup.m_alignment > align) align = setup.m_alignment;
    std::size_t pow2 = 1;
    while (pow2 < align) pow2 <<= 1;
    if (pow2 > alignof(std::max_align_t)) {
        MSG_INTERNAL_ERROR::report("element_alignment <= alignof(std::max_align_t)", VTL_COMPONENT, __FILE__,
                                   __LINE__);
        pow2 = alignof(std::max_align_t);
    }
    if (element_size == 0) element_size = 1;
    // Rounds the size up to a multiple of the alignment, so consecutive elements stay aligned: 20
    // bytes at alignment 8 take 24.
    m_stride = (element_size + pow2 - 1) / pow2 * pow2;

    // Unusable setup values fall back to the smallest sensible ones.
    if (m_setup.m_first_block_elements < 1) m_setup.m_first_block_elements = 1;
    if (m_setup.m_max_block_elements < m_setup.m_first_block_elements)
        m_setup.m_max_block_elements = m_setup.m_first_block_elements;
    if (m_setup.m_blocks_per_step < 1) m_setup.m_blocks_per_step = 1;
    if (m_setup.m_growth_shift < 0) m_setup.m_growth_shift = 0;
    // With the shift capped at 20, an int-sized element count cannot overflow the long long in
    // new_block().
    if (m_setup.m_growth_shift > 20) m_setup.m_growth_shift = 20;
}

// Frees raw storage only; the owner must already have destroyed any live elements that need it.
VTL_MEM_POOL::~VTL_MEM_POOL() {
    for (void* block : m_blocks) {
        mem_track_release(block);
        ::operator delete(block);
    }
}

void VTL_MEM_POOL::new_block() {
    // With setup {4, 256, 4096, 4, 3}, blocks 0 to 3 hold 256 elements, blocks 4 to 7 hold 2048,
    // and later ones are capped at 4096.
    const long step = static_cast<long>(m_blocks.size()) / m_setup.m_blocks_per_step;
    long long elements = m_setup.m_first_block_elements;
    for (long s = 0; s < step && elements < m_setup.m_max_block_elements; ++s) elements <<= m_setup.m_growth_shift;
    if (elements > m_setup.m_max_block_elements) elements = m_setup.m_max_block_elements;
    if (elements < 1) elements = 1;

    const std::size_t bytes = static_cast<std::size_t>(elements) * m_stride;
    // Reserving first means push_back cannot throw and lose the new block.
    m_blocks.reserve(m_blocks.size() + 1);
    void* block = ::operator new(bytes);
    mem_track_allocation(block, __FILE__);
    m_blocks.push_back(block);
    m_cursor = static_cast<unsigned char*>(block);
    // The block is a whole number of strides, so the cursor meets this end exactly, as the
    // equality test in allocate() requires.
    m_block_end = m_cursor + bytes;
    ++s_block_allocations;
}

long VTL_MEM_POOL::total_block_allocations() { return s_block_allocations; }

// ---------------------------------------------------------------------------
// VTL_PROFILER
// ---------------------------------------------------------------------------

namespace {
// Sections opened per label since the last reset.
std::map<std::string, int>& profiler_counts() {
    static std::map<std::string, int> counts;
    return counts;
}
}  // namespace

// Keeps the pointers without copying the text, so both strings must outlive the section.
VTL_PROFILER::VTL_PROFILER(const char* component, const char* label, int line, bool flag)
    : m_component(component ? component : ""), m_label(label ? label : ""), m_line(line), m_flag(flag) {
    ++s_open_profiler_sections;
    ++profiler_counts()[m_label];
}

VTL_PROFILER::~VTL_PROFILER() { --s_open_profiler_sections; }

int VTL_PROFILER::num_open_sections() { return s_open_profiler_sections; }

int VTL_PROFILER::get_count(const char* label) {
    // Uses find so that a query adds no entry; null counts as the empty label, as in the
    // constructor.
    const auto it = profiler_counts().find(label ? label : "");
    return it == profiler_counts().end() ? 0 : it->second;
}

void VTL_PROFILER::reset_counts() { profiler_counts().clear(); }
