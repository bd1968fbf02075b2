// Values by atom id.
#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <vector>

// A value for some atom ids: a table over the dense ids (a netlist hands its
// ids out upwards from 0, so the table stays the size of the netlist), and a
// map for an id outside it (negative, or past the bound).  Recording a value
// allocates nothing once the table has grown, and clearing keeps its memory.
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
        const size_t i = static_cast<size_t>(id);
        return i < m_present.size() && m_present[i] ? &m_values[i] : nullptr;
    }
    size_t count(int id) const { return find(id) ? 1 : 0; }
    bool empty() const { return m_count == 0 && m_beyond.empty(); }
    // The value of id, stored as V() when absent.
    V& operator[](int id) {
        if (!in_table(id)) return m_beyond[id];
        const size_t i = static_cast<size_t>(id);
        if (i >= m_present.size()) {
            const size_t size = std::max(i + 1, 2 * m_present.size());
            m_present.resize(size, 0);
            m_values.resize(size);
        }
        if (!m_present[i]) {
            m_present[i] = 1;
            m_values[i] = V();
            ++m_count;
        }
        return m_values[i];
    }
    void clear() {
        if (m_count != 0) std::fill(m_present.begin(), m_present.end(), 0);
        m_count = 0;
        m_beyond.clear();
    }

private:
    static bool in_table(int id) { return id >= 0 && id < TABLE_LIMIT; }
    std::vector<char> m_present;
    std::vector<V> m_values;
    size_t m_count = 0;  // ids present in the table
    std::map<int, V> m_beyond;
};
