// Fixed-width bit vector of the incremental timing estimator (one bit per
// timing domain).  Its blocks come from a RUVE_SIMPLE_MEM_POOL when one is
// given (valid until that pool's next reset) or from the heap.  Bits at and
// above the width stay 0.
#pragma once

#include <string>

class RUVE_SIMPLE_MEM_POOL;

class RUVE_BIT_VECTOR {
public:
    RUVE_BIT_VECTOR();
    RUVE_BIT_VECTOR(unsigned num_bits, bool set_all, RUVE_SIMPLE_MEM_POOL* pool);
    // Same width and pool; the bits copied into storage of that pool (or the heap).
    RUVE_BIT_VECTOR(const RUVE_BIT_VECTOR& other);
    RUVE_BIT_VECTOR& operator=(const RUVE_BIT_VECTOR& other);
    ~RUVE_BIT_VECTOR();

    // Releases the storage (heap blocks freed, pool blocks forgotten); the
    // width and block count stay.
    void reset();
    void reset(unsigned num_bits, bool set_all, RUVE_SIMPLE_MEM_POOL* pool);
    // Takes the other's width, block count and pool and copies its bits.
    void reset(const RUVE_BIT_VECTOR& other);
    // Takes the other's width and bits, with storage from `pool` (heap when null).
    void reset(const RUVE_BIT_VECTOR& other, RUVE_SIMPLE_MEM_POOL* pool);

    unsigned size() const { return m_num_bits; }
    unsigned get_num_blocks() const { return m_num_blocks; }
    RUVE_SIMPLE_MEM_POOL* get_pool() const { return m_pool; }
    bool has_storage() const { return m_bit_blocks != nullptr; }

    bool test(unsigned bit) const {
        return bit < m_num_bits && m_bit_blocks && (m_bit_blocks[bit / 32u] >> (bit % 32u) & 1u) != 0;
    }
    void set(unsigned bit);
    void clear(unsigned bit);
    // Every bit below the width set.
    void set();
    void invert();
    // Block by block; vectors of unequal width are reported and left unchanged.
    RUVE_BIT_VECTOR& operator|=(const RUVE_BIT_VECTOR& other_bit_vec);
    RUVE_BIT_VECTOR& operator&=(const RUVE_BIT_VECTOR& other_bit_vec);
    bool operator==(const RUVE_BIT_VECTOR& other) const;
    bool operator!=(const RUVE_BIT_VECTOR& other) const { return !(*this == other); }
    // Every bit of `other` set here (true for width 0).
    bool contains(const RUVE_BIT_VECTOR& other) const;
    bool any() const;
    bool none() const { return !any(); }
    int count() const;

    // "1"/"0" from the highest bit down to bit 0.
    std::string to_bit_string() const;
    // "[ " then each set bit's index and a space, then "]".
    std::string to_string() const;

private:
    void allocate_blocks(RUVE_SIMPLE_MEM_POOL* pool);
    void clear_unused_bits();
    bool same_width(const RUVE_BIT_VECTOR& other_bit_vec) const;

    unsigned m_num_bits;
    unsigned m_num_blocks;
    unsigned* m_bit_blocks;
    RUVE_SIMPLE_MEM_POOL* m_pool;
};
