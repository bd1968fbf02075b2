// Values by atom id whose memory follows the ids present, not the largest id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

#include "suite/mem/mem_pool.h"

// Values of type T by non-negative id, kept in blocks of 2^BITS consecutive
// ids.  A block is made, every value value-initialised, the first time one
// of its ids is asked for with make(); find() answers null for an id whose
// block was never made and for a negative id.  A lookup reads the block's
// pointer from a small table (one pointer per 2^BITS ids, at most 2^(31 -
// BITS) of them), then the value: a netlist whose ids lie far from 0 (or
// one atom with a huge id) holds only the blocks of its ids.  Blocks of
// MEM_HUGE_ALLOCATOR_MIN bytes and more are mapped for huge pages (see
// mem_huge_allocate), since indexes over a netlist are read in walk order,
// not id order.  Blocks stay until clear() or destruction.
template <class T, unsigned BITS>
class TDB_ID_BLOCKS {
    static_assert(std::is_trivially_destructible<T>::value, "blocks are released without destroying values");
    static_assert(BITS >= 1 && BITS <= 24, "block size");

public:
    static constexpr size_t BLOCK_SIZE = size_t(1) << BITS;

    TDB_ID_BLOCKS() = default;
    TDB_ID_BLOCKS(const TDB_ID_BLOCKS&) = delete;
    TDB_ID_BLOCKS& operator=(const TDB_ID_BLOCKS&) = delete;
    ~TDB_ID_BLOCKS() { clear(); }

    // The value of `id`, or null when its block was never made.
    const T* find(int id) const {
        const size_t b = block_of(id);
        if (b >= m_blocks.size()) return nullptr;
        const T* block = m_blocks[b];
        return block ? block + (static_cast<size_t>(id) & MASK) : nullptr;
    }
    T* find(int id) { return const_cast<T*>(static_cast<const TDB_ID_BLOCKS&>(*this).find(id)); }
    // The value of a non-negative `id`, its block made when absent.
    T& make(int id) {
        const size_t b = block_of(id);
        if (b >= m_blocks.size()) m_blocks.resize(b + 1, nullptr);
        T*& block = m_blocks[b];
        if (!block) block = new_block();
        return block[static_cast<size_t>(id) & MASK];
    }
    // f(id, value) for every value of every block made, in id order.
    template <class F>
    void visit(F f) const {
        for (size_t b = 0; b < m_blocks.size(); ++b)
            if (const T* block = m_blocks[b])
                for (size_t i = 0; i < BLOCK_SIZE; ++i) f(static_cast<int>(b << BITS | i), block[i]);
    }
    // Releases every block.
    void clear() {
        for (T* block : m_blocks)
            if (block) mem_huge_release(block, BLOCK_SIZE * sizeof(T));
        m_blocks.clear();
    }
    void swap(TDB_ID_BLOCKS& other) noexcept { m_blocks.swap(other.m_blocks); }
    // Blocks made (for tests and figures).
    size_t num_blocks() const {
        size_t n = 0;
        for (const T* block : m_blocks) n += block != nullptr;
        return n;
    }

private:
    static constexpr size_t MASK = BLOCK_SIZE - 1;
    // A negative id maps past every block an id up to INT_MAX can make.
    static size_t block_of(int id) { return static_cast<size_t>(static_cast<uint32_t>(id)) >> BITS; }
    static T* new_block() {
        T* block = static_cast<T*>(mem_huge_allocate(BLOCK_SIZE * sizeof(T)));
        for (size_t i = 0; i < BLOCK_SIZE; ++i) new (block + i) T();
        return block;
    }

    std::vector<T*> m_blocks;  // by id >> BITS; null: no id there yet
};

// A set of non-negative ids, a bit per id in blocks of 2^BITS ids (made on
// first insertion), and negative ids beside them.
template <unsigned BITS = 15>
class TDB_ID_MARKS {
public:
    // Whether the id was new.
    bool insert(int id) {
        if (id < 0) return m_negative.insert(id).second;
        uint64_t& word = m_words.make(id >> 6);
        const uint64_t bit = uint64_t(1) << (id & 63);
        if (word & bit) return false;
        word |= bit;
        return true;
    }
    bool contains(int id) const {
        if (id < 0) return m_negative.count(id) != 0;
        const uint64_t* word = m_words.find(id >> 6);
        return word && (*word >> (id & 63) & 1);
    }

private:
    TDB_ID_BLOCKS<uint64_t, BITS - 6> m_words;  // bit id % 64 of word id / 64
    std::set<int> m_negative;
};
