// Values and marks by atom id whose memory follows the ids present, not the
// largest id or the distance between ids.
#pragma once

#include <cstdint>

#include "suite/mem/mem_id_table.h"

// Values of type T by atom id (see MEM_ID_TABLE): blocks of 2^BITS
// consecutive ids while the ids are dense, a hash table for ids spread
// apart; find() answers null for an id never made.
template <class T, unsigned BITS>
using TDB_ID_BLOCKS = MEM_ID_TABLE<T, BITS>;

// A set of ids, a bit per id in words of 64 consecutive ids kept by
// TDB_ID_BLOCKS (2^BITS ids to a block of words).
template <unsigned BITS = 15>
class TDB_ID_MARKS {
public:
    // Whether the id was new.
    bool insert(int id) {
        uint64_t& word = m_words.make(id >> 6);
        const uint64_t bit = uint64_t(1) << (id & 63);
        if (word & bit) return false;
        word |= bit;
        return true;
    }
    bool contains(int id) const {
        const uint64_t* word = m_words.find(id >> 6);
        return word && (*word >> (id & 63) & 1);
    }

private:
    TDB_ID_BLOCKS<uint64_t, BITS - 6> m_words;  // bit id % 64 of word id / 64 (rounded down)
};
