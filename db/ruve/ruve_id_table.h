// Values by atom id.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "suite/mem/mem_id_table.h"

// Ids from 0 up to this bound are kept in the bit table of RUVE_ID_SET; the
// others (negative, or past the bound) in an ordered set beside it.
constexpr int RUVE_ID_TABLE_LIMIT = 1 << 24;
inline bool ruve_id_in_table(int id) { return id >= 0 && id < RUVE_ID_TABLE_LIMIT; }

// A value for some atom ids (see MEM_ID_TABLE): blocks of 2^BLOCK_BITS
// consecutive ids while the ids are dense (a netlist hands its ids out
// upwards from 0), each made the first time one of its ids gets a value,
// and a hash table for the others (negative, or spread so far apart that
// their blocks would stay nearly empty): the table takes room by the values
// it holds, whatever the ids.  Values never move; growing the table never
// copies or refills the values already kept, and clearing keeps every
// block.  A table kept many times over for a small netlist (one per saved
// state) takes small blocks.
template <class V, size_t BLOCK_BITS = 12>
class RUVE_ID_TABLE {
public:
    // The value stored for id, or null.
    const V* find(int id) const { return m_values.find(id); }
    V* find(int id) { return m_values.find(id); }
    size_t count(int id) const { return m_values.contains(id) ? 1 : 0; }
    bool empty() const { return m_values.empty(); }
    // The value of id, stored as V() when absent.
    V& operator[](int id) { return m_values.make(id); }
    // Whether id had a value (now dropped).
    bool erase(int id) { return m_values.erase(id); }
    void clear() { m_values.clear_values(); }

private:
    MEM_ID_TABLE<V, static_cast<unsigned>(BLOCK_BITS)> m_values;
};

// A set of atom ids: a bit per id over the dense ids (eight thousand atoms
// in a KiB, so that a netlist's set stays in the processor's caches), and an
// ordered set for an id outside them.  Clearing zeroes only the words that
// were written since the last clearing, and keeps the table.
class RUVE_ID_SET {
public:
    // Whether id was absent (and is now a member).
    bool insert(int id) {
        if (!ruve_id_in_table(id)) return m_beyond.insert(id).second;
        const size_t w = static_cast<size_t>(id) >> WORD_BITS;
        if (w >= m_words.size()) m_words.resize(std::max(w + 1, 2 * m_words.size()), 0);
        const uint64_t bit = uint64_t(1) << (id & WORD_MASK);
        if (m_words[w] & bit) return false;
        m_words[w] |= bit;
        m_written = std::max(m_written, w + 1);
        ++m_count;
        return true;
    }
    // Whether id was a member.
    bool erase(int id) {
        if (!ruve_id_in_table(id)) return m_beyond.erase(id) != 0;
        const size_t w = static_cast<size_t>(id) >> WORD_BITS;
        const uint64_t bit = uint64_t(1) << (id & WORD_MASK);
        if (w >= m_words.size() || !(m_words[w] & bit)) return false;
        m_words[w] &= ~bit;
        --m_count;
        return true;
    }
    bool contains(int id) const {
        if (!ruve_id_in_table(id)) return m_beyond.count(id) != 0;
        const size_t w = static_cast<size_t>(id) >> WORD_BITS;
        return w < m_words.size() && (m_words[w] >> (id & WORD_MASK) & 1);
    }
    size_t size() const { return m_count + m_beyond.size(); }
    bool empty() const { return size() == 0; }
    void clear() {
        std::fill(m_words.begin(), m_words.begin() + static_cast<std::ptrdiff_t>(m_written), 0);
        m_written = 0;
        m_count = 0;
        m_beyond.clear();
    }

private:
    static constexpr int WORD_BITS = 6;
    static constexpr int WORD_MASK = 63;
    std::vector<uint64_t> m_words;  // bit id % 64 of word id / 64
    size_t m_written = 0;           // words from here on are all zero
    size_t m_count = 0;             // members in m_words
    std::set<int> m_beyond;
};
