/*
 * Keeps bits in 32-bit blocks and tracks who owns them through m_pool: null means heap blocks that
 * this object must delete. The sized reset sets the block count first, then allocate_blocks
 * obtains storage and the bits are filled in. Operations that write whole blocks end by clearing
 * the tail above the width, which lets any, |= and &= work on blocks without masking. A vector may
 * have a width but no storage, and its bits then read as 0.
 */
#include "db/ruve/ruve_bit_vector.h"

#include <cstring>

#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_simple_mem_pool.h"

RUVE_BIT_VECTOR::RUVE_BIT_VECTOR() : m_num_bits(0), m_num_blocks(0), m_bit_blocks(nullptr), m_pool(nullptr) {}

RUVE_BIT_VECTOR::RUVE_BIT_VECTOR(unsigned num_bits, bool set_all, RUVE_SIMPLE_MEM_POOL* pool)
    : m_num_bits(0), m_num_blocks(0), m_bit_blocks(nullptr), m_pool(nullptr) {
    // The members are nulled first because reset inspects m_bit_blocks and would otherwise delete
    // a garbage pointer.
    reset(num_bits, set_all, pool);
}

RUVE_BIT_VECTOR::RUVE_BIT_VECTOR(const RUVE_BIT_VECTOR& other)
    : m_num_bits(other.m_num_bits), m_num_blocks(other.m_num_blocks), m_bit_blocks(nullptr), m_pool(other.m_pool) {
    // A source whose storage was released gives a copy with the same width and no storage.
    if (other.m_bit_blocks) {
        allocate_blocks(m_pool);
        if (m_bit_blocks) std::memcpy(m_bit_blocks, other.m_bit_blocks, sizeof(unsigned) * m_num_blocks);
    }
}

RUVE_BIT_VECTOR& RUVE_BIT_VECTOR::operator=(const RUVE_BIT_VECTOR& other) {
    if (this != &other) reset(other);
    return *this;
}

RUVE_BIT_VECTOR::~RUVE_BIT_VECTOR() { reset(); }

// Needs m_num_blocks set beforehand and returns uninitialised blocks, which the caller must fill.
// It does not free older storage.
void RUVE_BIT_VECTOR::allocate_blocks(RUVE_SIMPLE_MEM_POOL* pool) {
    m_pool = pool;
    m_bit_blocks = nullptr;
    if (m_num_blocks == 0) return;
    if (pool)
        m_bit_blocks = static_cast<unsigned*>(pool->allocate(static_cast<unsigned>(sizeof(unsigned) * m_num_blocks)));
    else
        m_bit_blocks = new unsigned[m_num_blocks];
}

void RUVE_BIT_VECTOR::reset() {
    // The pool pointer serves only as an ownership flag here and is not dereferenced.
    if (m_bit_blocks && !m_pool) delete[] m_bit_blocks;
    // Nulling the pointer makes a repeated reset harmless, including the one in the destructor.
    m_bit_blocks = nullptr;
}

void RUVE_BIT_VECTOR::reset(unsigned num_bits, bool set_all, RUVE_SIMPLE_MEM_POOL* pool) {
    reset();
    m_num_bits = num_bits;
    // Rounds up to whole blocks: widths 1 to 32 need one block, 33 needs two and 0 needs none.
    m_num_blocks = (num_bits + 31u) / 32u;
    allocate_blocks(pool);
    if (m_num_blocks == 0) return;
    if (!RUVE_CHECK(m_bit_blocks != NULL)) return;
    std::memset(m_bit_blocks, 0, sizeof(unsigned) * m_num_blocks);
    if (set_all) set();
}

void RUVE_BIT_VECTOR::reset(const RUVE_BIT_VECTOR& other) {
    if (this == &other) return;
    reset(other, other.m_pool);
}

void RUVE_BIT_VECTOR::reset(const RUVE_BIT_VECTOR& other, RUVE_SIMPLE_MEM_POOL* pool) {
    if (this == &other) return;
    // Must run before m_pool is replaced, since the old pool decides whether the old blocks are
    // deleted.
    reset();
    m_num_bits = other.m_num_bits;
    m_num_blocks = other.m_num_blocks;
    m_pool = pool;
    if (!other.m_bit_blocks) return;
    allocate_blocks(pool);
    if (m_bit_blocks) std::memcpy(m_bit_blocks, other.m_bit_blocks, sizeof(unsigned) * m_num_blocks);
}

void RUVE_BIT_VECTOR::set(unsigned bit) {
    if (!RUVE_CHECK(bit < m_num_bits) || !m_bit_blocks) return;
    // Bit 37 lands in block 1 at position 5.
    m_bit_blocks[bit / 32u] |= 1u << (bit % 32u);
}

void RUVE_BIT_VECTOR::clear(unsigned bit) {
    if (!RUVE_CHECK(bit < m_num_bits) || !m_bit_blocks) return;
    m_bit_blocks[bit / 32u] &= ~(1u << (bit % 32u));
}

void RUVE_BIT_VECTOR::clear_unused_bits() {
    if (!m_bit_blocks || m_num_blocks == 0) return;
    const unsigned used = m_num_bits % 32u;
    // Width 40 leaves 8 used bits, so the last block is masked with 0xFF. A remainder of 0 means
    // the last block is full, and masking it with (1 << 0) - 1 = 0 would erase it.
    if (used != 0) m_bit_blocks[m_num_blocks - 1] &= (1u << used) - 1u;
}

void RUVE_BIT_VECTOR::set() {
    if (!m_bit_blocks) return;
    for (unsigned i = 0; i < m_num_blocks; ++i) m_bit_blocks[i] = ~0u;
    clear_unused_bits();
}

void RUVE_BIT_VECTOR::invert() {
    if (!m_bit_blocks) return;
    for (unsigned i = 0; i < m_num_blocks; ++i) m_bit_blocks[i] = ~m_bit_blocks[i];
    // Inversion turns the zero tail into ones, which any would then report as set bits.
    clear_unused_bits();
}

bool RUVE_BIT_VECTOR::same_width(const RUVE_BIT_VECTOR& other_bit_vec) const {
    return RUVE_CHECK(m_num_bits == other_bit_vec.m_num_bits);
}

RUVE_BIT_VECTOR& RUVE_BIT_VECTOR::operator|=(const RUVE_BIT_VECTOR& other_bit_vec) {
    if (!same_width(other_bit_vec) || !m_bit_blocks || !other_bit_vec.m_bit_blocks) return *this;
    for (unsigned i = 0; i < m_num_blocks; ++i) m_bit_blocks[i] |= other_bit_vec.m_bit_blocks[i];
    return *this;
}

RUVE_BIT_VECTOR& RUVE_BIT_VECTOR::operator&=(const RUVE_BIT_VECTOR& other_bit_vec) {
    if (!same_width(other_bit_vec) || !m_bit_blocks || !other_bit_vec.m_bit_blocks) return *this;
    // No tail cleanup is needed, as both operands hold zeros above the shared width.
    for (unsigned i = 0; i < m_num_blocks; ++i) m_bit_blocks[i] &= other_bit_vec.m_bit_blocks[i];
    return *this;
}

bool RUVE_BIT_VECTOR::operator==(const RUVE_BIT_VECTOR& other) const {
    if (m_num_bits != other.m_num_bits) return false;
    // Comparing through test makes a vector without storage equal to an all-zero one of the same
    // width.
    for (unsigned i = 0; i < m_num_bits; ++i)
        if (test(i) != other.test(i)) return false;
    return true;
}

bool RUVE_BIT_VECTOR::contains(const RUVE_BIT_VECTOR& other) const {
    // Widths may differ: a bit set in other beyond this width reads as 0 here and makes the result
    // false.
    for (unsigned i = 0; i < other.m_num_bits; ++i)
        if (other.test(i) && !test(i)) return false;
    return true;
}

bool RUVE_BIT_VECTOR::any() const {
    if (!m_bit_blocks) return false;
    for (unsigned i = 0; i < m_num_blocks; ++i)
        if (m_bit_blocks[i]) return true;
    return false;
}

int RUVE_BIT_VECTOR::count() const {
    int n = 0;
    for (unsigned i = 0; i < m_num_bits; ++i) n += test(i) ? 1 : 0;
    return n;
}

std::string RUVE_BIT_VECTOR::to_bit_string() const {
    std::string out;
    out.reserve(m_num_bits);
    // The decrement inside the condition lets the unsigned index reach 0 and stop. Width 4 with
    // bits 0 and 2 set gives "0101", where to_string gives "[ 0 2 ]".
    for (unsigned i = m_num_bits; i-- > 0;) out += test(i) ? '1' : '0';
    return out;
}

std::string RUVE_BIT_VECTOR::to_string() const {
    std::string out = "[ ";
    for (unsigned i = 0; i < m_num_bits; ++i)
        if (test(i)) out += std::to_string(i) + " ";
    return out + "]";
}
