// Values by atom id.
#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <vector>

// A value for some atom ids: a table over the dense ids (a netlist hands its
// ids out upwards from 0), and a map for an id outside it (negative, or past
// the bound).  The table is kept in blocks of consecutive ids, each made the
// first time one of its ids gets a value: a table whose ids all lie near the
// top of the range (the atoms made during one iteration) holds only their
// blocks, and growing it never copies or refills the values already kept.
// Recording a value allocates nothing once its block exists, and clearing
// keeps every block.
template <class V>
class RUVE_ID_TABLE {
public:
    // Ids from 0 up to this bound live in the table.
    static constexpr int TABLE_LIMIT = 1 << 24;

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
    static constexpr size_t BLOCK_BITS = 12;
    static constexpr size_t BLOCK_SIZE = size_t(1) << BLOCK_BITS;
    static constexpr size_t BLOCK_MASK = BLOCK_SIZE - 1;
    struct BLOCK {
        char present[BLOCK_SIZE] = {};
        V values[BLOCK_SIZE];
        size_t count = 0;  // ids present in the block
    };
    static bool in_table(int id) { return id >= 0 && id < TABLE_LIMIT; }
    std::vector<std::unique_ptr<BLOCK> > m_blocks;  // by id / BLOCK_SIZE; null: no id there yet
    size_t m_count = 0;                            // ids present in the table
    std::map<int, V> m_beyond;
};
