// LUT masks: a truth table of up to 64 entries with its input count.
//
// Entry i is the output for the input assignment in which input k has the
// value of bit k of i ("natural order").  A mask of n inputs uses the low 2^n
// bits of its 64-bit value; the operations below touch only those bits and
// leave the others as they were (4-input masks are 16 bits).  The families
// that store the mirror image (6, 38, 43, 45, 46: entry i at bit 63 - i) hold
// their masks in that order; mirror_mask converts between the two.
#pragma once

#include <cstdint>

class CDB_LUTMASK {
public:
    static constexpr int MAX_INPUTS = 6;

    CDB_LUTMASK() = default;
    explicit CDB_LUTMASK(int num_inputs) : m_num_inputs(clamp_inputs(num_inputs)) {}
    CDB_LUTMASK(int num_inputs, uint64_t value) : m_value(value), m_num_inputs(clamp_inputs(num_inputs)) {}

    void set_value(int num_inputs, uint64_t value) {
        m_num_inputs = clamp_inputs(num_inputs);
        m_value = value;
    }
    uint64_t get_value() const { return m_value; }
    int get_num_inputs() const { return m_num_inputs; }
    // Number of entries (2^n).
    int get_num_entries() const { return 1 << m_num_inputs; }
    // Bits of the value that belong to the table.
    uint64_t get_used_bits() const { return m_num_inputs == 6 ? ~uint64_t(0) : ((uint64_t(1) << (1 << m_num_inputs)) - 1); }

    // Entry i (0 .. 2^n - 1); out-of-range entries read false and are not written.
    bool get_bit(int i) const { return i >= 0 && i < get_num_entries() && ((m_value >> i) & 1u); }
    void set_bit(int i, bool v);

    // The table does not depend on input k (k outside 0 .. n-1: true).
    bool is_independent_of(int k) const;
    // Complement input k: entry i <-> entry i XOR 2^k.
    void invert_input(int k);
    // Exchange inputs a and b.
    void switch_inputs(int a, int b);
    // Reverse the order of the 2^n entries (stored complemented order <->
    // natural order; the same as inverting every input).
    void mirror_mask();
    // The table equals input `index` or its complement.
    bool is_wire(unsigned* index, bool* inverted) const;
    bool is_gnd() const { return (m_value & get_used_bits()) == 0; }
    bool is_vcc() const { return (m_value & get_used_bits()) == get_used_bits(); }

    // 6-input arithmetic read: bits 0-15 of the value (F0) in bits 0-15, bits
    // 32-47 (F1) in bits 16-31.
    uint32_t get_arithmetic_value() const {
        return uint32_t(m_value & 0xFFFFu) | (uint32_t((m_value >> 32) & 0xFFFFu) << 16);
    }

    // Equal input counts and equal tables (bits outside the table ignored).
    bool operator==(const CDB_LUTMASK& o) const {
        return m_num_inputs == o.m_num_inputs && ((m_value ^ o.m_value) & get_used_bits()) == 0;
    }
    bool operator!=(const CDB_LUTMASK& o) const { return !(*this == o); }

private:
    static int clamp_inputs(int n) { return n < 0 ? 0 : (n > MAX_INPUTS ? MAX_INPUTS : n); }

    uint64_t m_value = 0;
    int m_num_inputs = 0;
};

// Mask-cache brackets of the estimator's full estimation.  The database keeps
// masks on the atoms, so there is nothing to cache.
class MEM_SEGMENT;
class CDB_ATOM_NETLIST;
class CDB_ATOM_LUTMASK_CACHE {
public:
    static void init_lutmask_cache(MEM_SEGMENT*, CDB_ATOM_NETLIST*) {}
    static void delete_lutmask_cache() {}
};
