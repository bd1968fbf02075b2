// Values by atom id.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

// Ids from 0 up to this bound are kept in the dense tables below; the
// others (negative, or past the bound) in an ordered container beside them.
constexpr int RUVE_ID_TABLE_LIMIT = 1 << 24;
inline bool ruve_id_in_table(int id) { return id >= 0 && id < RUVE_ID_TABLE_LIMIT; }

// A value for some atom ids: a table over the dense ids (a netlist hands its
// ids out upwards from 0), and a map for an id outside it (negative, or past
// the bound).  The table is kept in blocks of consecutive ids, each made the
// first time one of its ids gets a value: a table whose ids all lie near the
// top of the range (the atoms made during one iteration) holds only their
// blocks, and growing it never copies or refills the values already kept.
// Recording a value allocates nothing once its block exists, and clearing
// keeps every block.  BLOCK_BITS sets a block's size (2^BLOCK_BITS ids): a
// table kept many times over for a small netlist (one per saved state) takes
// small blocks.
template <class V, size_t BLOCK_BITS = 12>
class RUVE_ID_TABLE {
public:
    // Ids from 0 up to this bound live in the table.
    static constexpr int TABLE_LIMIT = RUVE_ID_TABLE_LIMIT;

    // The value stored for id, or null.
    const V* find(int id) const {
        if (!in_table(id)) {
            auto it = m_beyond.find(id);
            return it == m_beyond.end() ? nullptr : &it->second;
        }
        const size_t b = static_cast<size_t>(id) >> BLOCK_BITS;
        if (b >= m_blocks.size() || !m_blocks[b]) return nullptr;
        const BLOCK& block = *m_blocks[b];
        const size_t i = static_cast<size_t>(id) & BLOCK_MASK;
        return block.present[i] ? &block.values[i] : nullptr;
    }
    V* find(int id) { return const_cast<V*>(static_cast<const RUVE_ID_TABLE&>(*this).find(id)); }
    size_t count(int id) const { return find(id) ? 1 : 0; }
    bool empty() const { return m_count == 0 && m_beyond.empty(); }
    // The value of id, stored as V() when absent.
    V& operator[](int id) {
        if (!in_table(id)) return m_beyond[id];
        const size_t b = static_cast<size_t>(id) >> BLOCK_BITS;
        if (b >= m_blocks.size()) m_blocks.resize(b + 1);
        if (!m_blocks[b]) m_blocks[b].reset(new BLOCK());
        BLOCK& block = *m_blocks[b];
        const size_t i = static_cast<size_t>(id) & BLOCK_MASK;
        if (!block.present[i]) {
            block.present[i] = 1;
            block.values[i] = V();
            ++block.count;
            ++m_count;
        }
        return block.values[i];
    }
    // Whether id had a value (now dropped).
    bool erase(int id) {
        if (!in_table(id)) return m_beyond.erase(id) != 0;
        const size_t b = static_cast<size_t>(id) >> BLOCK_BITS;
        if (b >= m_blocks.size() || !m_blocks[b]) return false;
        BLOCK& block = *m_blocks[b];
        const size_t i = static_cast<size_t>(id) & BLOCK_MASK;
        if (!block.present[i]) return false;
        block.present[i] = 0;
        --block.count;
        --m_count;
        return true;
    }
    void clear() {
        if (m_count != 0) {
            for (const std::unique_ptr<BLOCK>& block : m_blocks) {
                if (!block || block->count == 0) continue;
                std::fill(block->present, block->present + BLOCK_SIZE, 0);
                block->count = 0;
            }
        }
        m_count = 0;
        m_beyond.clear();
    }

private:
    static constexpr size_t BLOCK_SIZE = size_t(1) << BLOCK_BITS;
    static constexpr size_t BLOCK_MASK = BLOCK_SIZE - 1;
    struct BLOCK {
        char present[BLOCK_SIZE] = {};
        V values[BLOCK_SIZE];
        size_t count = 0;  // ids present in the block
    };
    static bool in_table(int id) { return ruve_id_in_table(id); }
    std::vector<std::unique_ptr<BLOCK> > m_blocks;  // by id / BLOCK_SIZE; null: no id there yet
    size_t m_count = 0;                            // ids present in the table
    std::map<int, V> m_beyond;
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
