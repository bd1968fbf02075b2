/*
 * Edits and tests truth tables held as 64-bit values, mostly by splitting them into the entries
 * where one input is 1 and those where it is 0. An editing call with an input or entry outside the
 * mask changes nothing. The operations on whole inputs put the bits above the table back
 * unchanged.
 */
#include "suite/cdb/cdb_lutmask.h"

namespace {

// Entries of the table whose index has bit k set.
uint64_t input_pattern(int k) {
    static const uint64_t patterns[6] = {0xAAAAAAAAAAAAAAAAull, 0xCCCCCCCCCCCCCCCCull, 0xF0F0F0F0F0F0F0F0ull,
                                         0xFF00FF00FF00FF00ull, 0xFFFF0000FFFF0000ull, 0xFFFFFFFF00000000ull};
    return patterns[k];
}

}  // namespace

void CDB_LUTMASK::set_bit(int i, bool v) {
    if (i < 0 || i >= get_num_entries()) return;
    if (v)
        m_value |= uint64_t(1) << i;
    else
        m_value &= ~(uint64_t(1) << i);
}

bool CDB_LUTMASK::is_independent_of(int k) const {
    if (k < 0 || k >= m_num_inputs) return true;
    uint64_t used = get_used_bits();
    uint64_t hi = m_value & input_pattern(k) & used;
    uint64_t lo = m_value & ~input_pattern(k) & used;
    // Moving the input-1 half down by 2^k lines each entry up with its partner. Mask 0xC of two
    // inputs with k = 0 gives hi 8 and lo 4, and 8 >> 1 == 4, so input 0 does not matter.
    return (hi >> (1 << k)) == lo;
}

void CDB_LUTMASK::invert_input(int k) {
    if (k < 0 || k >= m_num_inputs) return;
    uint64_t used = get_used_bits();
    int shift = 1 << k;
    uint64_t hi = m_value & input_pattern(k) & used;
    uint64_t lo = m_value & ~input_pattern(k) & used;
    m_value = (m_value & ~used) | (hi >> shift) | (lo << shift);
}

void CDB_LUTMASK::switch_inputs(int a, int b) {
    if (a == b || a < 0 || b < 0 || a >= m_num_inputs || b >= m_num_inputs) return;
    uint64_t used = get_used_bits();
    uint64_t out = 0;
    int n = get_num_entries();
    for (int i = 0; i < n; ++i) {
        if (!((m_value >> i) & 1u)) continue;
        int ba = (i >> a) & 1, bb = (i >> b) & 1;
        // Entry 1 with a = 0 and b = 1 moves to entry 2.
        int j = (i & ~((1 << a) | (1 << b))) | (ba << b) | (bb << a);
        out |= uint64_t(1) << j;
    }
    m_value = (m_value & ~used) | out;
}

void CDB_LUTMASK::mirror_mask() {
    for (int k = 0; k < m_num_inputs; ++k) invert_input(k);
}

bool CDB_LUTMASK::is_wire(unsigned* index, bool* inverted) const {
    uint64_t used = get_used_bits();
    uint64_t v = m_value & used;
    for (int k = 0; k < m_num_inputs; ++k) {
        uint64_t p = input_pattern(k) & used;
        if (v == p || v == (~p & used)) {
            if (index) *index = unsigned(k);
            if (inverted) *inverted = v != p;
            return true;
        }
    }
    return false;
}
