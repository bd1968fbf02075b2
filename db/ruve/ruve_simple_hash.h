// Open-addressing hash map of the incremental timing estimator.
//
// - Triangular probing: probe i of a key with hash h visits slot
//   (h mod capacity + i (i + 1) / 2) mod capacity, at most the table's probe
//   limit (the smallest n >= 1 with 2^n >= capacity) times.
// - Erased keys leave tombstones; an insertion takes the first empty slot of
//   its sequence, or the last tombstone seen when the limit is reached, or
//   else grows the table (32 slots first, then doubling).
// - Every rebuild and every clear raises the invalidation stamp; an iterator
//   made before reports its use.
// - F gives `static unsigned hash(const K&)` and `static bool equal(const K&,
//   const K&)`; slot order depends only on the hashes of the keys.
//
// RUVE_SIMPLE_HASH_SET (ruve_simple_hash_set.h) shares the layout.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "db/ruve/ruve_global.h"

// The value type of a set's entries (sets hold keys only).
struct RUVE_SIMPLE_HASH_NO_VALUE {};

template <class K, class V>
struct RUVE_SIMPLE_HASH_ENTRY {
    K m_key;
    V m_value;
};
template <class K>
struct RUVE_SIMPLE_HASH_ENTRY<K, RUVE_SIMPLE_HASH_NO_VALUE> {
    K m_key;
};

template <class K, class V, class F>
class RUVE_SIMPLE_HASH_ITERATOR;

// Layout and probing shared by the map and the set.
template <class K, class V, class F>
class RUVE_SIMPLE_HASH_CORE {
public:
    using ENTRY = RUVE_SIMPLE_HASH_ENTRY<K, V>;
    using iterator = RUVE_SIMPLE_HASH_ITERATOR<K, V, F>;
    friend class RUVE_SIMPLE_HASH_ITERATOR<K, V, F>;

    RUVE_SIMPLE_HASH_CORE() = default;
    RUVE_SIMPLE_HASH_CORE(const RUVE_SIMPLE_HASH_CORE&) = delete;
    RUVE_SIMPLE_HASH_CORE& operator=(const RUVE_SIMPLE_HASH_CORE&) = delete;
    ~RUVE_SIMPLE_HASH_CORE() { release(); }

    unsigned size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    unsigned capacity() const { return m_capacity; }
    unsigned get_max_probe_length() const { return m_max_probe_length; }
    unsigned get_max_load_factor() const { return m_max_load_factor; }
    unsigned get_num_resize_calls() const { return m_num_resize_calls; }
    unsigned get_num_insert_triggered_resize_calls() const { return m_num_insert_triggered_resize_calls; }
    unsigned get_num_insert_max_probe_length_reached() const { return m_num_insert_max_probe_length_reached; }
    unsigned get_invalidation_stamp() const { return m_invalidation_stamp; }

    // Rebuilds with at least max(n, 32) slots; nothing when there are that many.
    void resize(unsigned n);
    // Room for n keys at the maximum load factor.
    void presize(unsigned n) {
        const unsigned long long slots = (100ull * n + m_max_load_factor - 1) / m_max_load_factor;
        resize(static_cast<unsigned>(slots));
    }
    // Removes every key; keep_storage keeps the slots, the limit and the counters.
    void clear(bool keep_storage);

    bool exists(const K& key) const { return find_slot(key) < m_capacity; }
    // Removes the key (a tombstone is left); false when absent.
    bool erase(const K& key);

    iterator find(const K& key) const { return iterator(this, find_slot(key)); }
    iterator begin() const { return iterator(this, next_occupied(0)); }
    iterator end() const { return iterator(this, m_capacity); }

    // Slot of a key, the capacity when absent (tests read the layout).
    unsigned find_slot(const K& key) const;
    bool is_occupied(unsigned slot) const { return slot < m_capacity && test_bit(m_occupied, slot); }
    bool is_tombstone(unsigned slot) const { return slot < m_capacity && test_bit(m_tombstones, slot); }

    // "   [size=..., ...]": the statistics line of the table.
    std::string get_statistics_line() const;

protected:
    // Slot of the key, inserted with a default value when absent.
    unsigned find_or_insert(const K& key);
    ENTRY& entry(unsigned slot) { return m_entries[slot]; }

private:
    static bool test_bit(const unsigned* map, unsigned slot) { return (map[slot / 32u] >> (slot % 32u) & 1u) != 0; }
    static void set_bit(unsigned* map, unsigned slot) { map[slot / 32u] |= 1u << (slot % 32u); }
    static void clear_bit(unsigned* map, unsigned slot) { map[slot / 32u] &= ~(1u << (slot % 32u)); }
    static unsigned probe_limit(unsigned capacity) {
        if (capacity <= 1) return 0;
        unsigned n = 1;
        while (n < 32 && (1ull << n) < capacity) ++n;
        return n;
    }
    static unsigned probe_slot(unsigned home, unsigned i, unsigned capacity) {
        return (home + (i * (i + 1u)) / 2u) % capacity;
    }
    unsigned home_slot(const K& key) const { return F::hash(key) % m_capacity; }
    unsigned next_occupied(unsigned slot) const {
        while (slot < m_capacity && !test_bit(m_occupied, slot)) ++slot;
        return slot;
    }
    void release();
    // Places the key in the first probed slot that is free (or holds an
    // equal key) within `limit` probes; the capacity when there is none.
    unsigned place(const K& key, unsigned limit);
    void write_new_entry(unsigned slot, const K& key) {
        m_entries[slot].m_key = key;
        assign_default(m_entries[slot]);
        set_bit(m_occupied, slot);
        clear_bit(m_tombstones, slot);
        ++m_size;
    }
    template <class E>
    static void assign_default(E& e) {
        e.m_value = decltype(e.m_value)();
    }
    static void assign_default(RUVE_SIMPLE_HASH_ENTRY<K, RUVE_SIMPLE_HASH_NO_VALUE>&) {}
    template <class E>
    static void copy_value(E& to, const E& from) {
        to.m_value = from.m_value;
    }
    static void copy_value(RUVE_SIMPLE_HASH_ENTRY<K, RUVE_SIMPLE_HASH_NO_VALUE>&,
                           const RUVE_SIMPLE_HASH_ENTRY<K, RUVE_SIMPLE_HASH_NO_VALUE>&) {}
    // Grows until the key has a slot; returns it.
    unsigned grow_and_insert(const K& key);

    unsigned m_size = 0;
    unsigned m_capacity = 0;
    ENTRY* m_entries = nullptr;
    unsigned* m_occupied = nullptr;
    unsigned* m_tombstones = nullptr;
    unsigned m_max_load_factor = 50;
    unsigned m_max_probe_length = 0;
    unsigned m_num_resize_calls = 0;
    unsigned m_num_insert_triggered_resize_calls = 0;
    unsigned m_num_insert_max_probe_length_reached = 0;
    unsigned m_invalidation_stamp = 0;
};

// Walks the occupied slots in ascending order.  The end iterator has the
// capacity as index, mask 1 and word 0.
template <class K, class V, class F>
class RUVE_SIMPLE_HASH_ITERATOR {
public:
    using TABLE = RUVE_SIMPLE_HASH_CORE<K, V, F>;
    RUVE_SIMPLE_HASH_ITERATOR() = default;
    RUVE_SIMPLE_HASH_ITERATOR(const TABLE* hash, unsigned index)
        : m_cur_index(index),
          m_mask(index < hash->m_capacity ? 1u << (index % 32u) : 1u),
          m_word_index(index < hash->m_capacity ? index / 32u : 0u),
          m_hash(hash),
          m_hash_invalidation_stamp(hash->m_invalidation_stamp) {}

    unsigned get_index() const { return m_cur_index; }
    unsigned get_mask() const { return m_mask; }
    unsigned get_word_index() const { return m_word_index; }
    bool at_end() const { return !m_hash || m_cur_index >= m_hash->m_capacity; }

    const K& key() const {
        if (!valid()) return dummy_entry().m_key;
        return m_hash->m_entries[m_cur_index].m_key;
    }
    V& value() const {
        if (!valid()) return dummy_entry().m_value;
        return m_hash->m_entries[m_cur_index].m_value;
    }
    RUVE_SIMPLE_HASH_ITERATOR& operator++() {
        if (!m_hash || m_cur_index >= m_hash->m_capacity) return *this;
        const unsigned capacity = m_hash->m_capacity;
        unsigned index = m_cur_index + 1;
        while (index < capacity) {
            const unsigned word = m_hash->m_occupied[index / 32u];
            const unsigned rest = word >> (index % 32u);
            if (rest & 1u) break;
            if (rest == 0) {
                index = (index / 32u + 1u) * 32u;
            } else {
                ++index;
            }
        }
        if (index >= capacity) {
            m_cur_index = capacity;
            m_mask = 1u;
            m_word_index = 0;
        } else {
            m_cur_index = index;
            m_mask = 1u << (index % 32u);
            m_word_index = index / 32u;
        }
        return *this;
    }
    bool operator==(const RUVE_SIMPLE_HASH_ITERATOR& o) const { return m_hash == o.m_hash && m_cur_index == o.m_cur_index; }
    bool operator!=(const RUVE_SIMPLE_HASH_ITERATOR& o) const { return !(*this == o); }

private:
    bool valid() const {
        if (!m_hash) return false;
        const bool in_range = RUVE_CHECK(m_cur_index < m_hash->m_capacity);
        RUVE_ASSERT(m_hash_invalidation_stamp == m_hash->m_invalidation_stamp);
        return in_range && m_hash->m_entries;
    }
    static typename TABLE::ENTRY& dummy_entry() {
        static typename TABLE::ENTRY entry{};
        return entry;
    }

    unsigned m_cur_index = 0;
    unsigned m_mask = 1;
    unsigned m_word_index = 0;
    const TABLE* m_hash = nullptr;
    unsigned m_hash_invalidation_stamp = 0;
};

template <class K, class V, class F>
class RUVE_SIMPLE_HASH : public RUVE_SIMPLE_HASH_CORE<K, V, F> {
public:
    // The key's value; the key is inserted with a default value when absent.
    V& get(const K& key) { return this->entry(this->find_or_insert(key)).m_value; }
    // Null when the key is absent.
    V* lookup(const K& key) {
        const unsigned slot = this->find_slot(key);
        return slot < this->capacity() ? &this->entry(slot).m_value : nullptr;
    }
};

// ---------------------------------------------------------------------------
// Implementation
// ---------------------------------------------------------------------------

template <class K, class V, class F>
void RUVE_SIMPLE_HASH_CORE<K, V, F>::release() {
    delete[] m_entries;
    delete[] m_occupied;
    delete[] m_tombstones;
    m_entries = nullptr;
    m_occupied = m_tombstones = nullptr;
}

template <class K, class V, class F>
unsigned RUVE_SIMPLE_HASH_CORE<K, V, F>::find_slot(const K& key) const {
    if (m_capacity == 0) return m_capacity;
    const unsigned home = home_slot(key);
    for (unsigned i = 0; i < m_max_probe_length; ++i) {
        const unsigned slot = probe_slot(home, i, m_capacity);
        if (test_bit(m_occupied, slot)) {
            if (F::equal(m_entries[slot].m_key, key)) return slot;
        } else if (!test_bit(m_tombstones, slot)) {
            break;
        }
    }
    return m_capacity;
}

template <class K, class V, class F>
unsigned RUVE_SIMPLE_HASH_CORE<K, V, F>::find_or_insert(const K& key) {
    if (m_capacity == 0) return grow_and_insert(key);
    const unsigned home = home_slot(key);
    unsigned tombstone = m_capacity;
    for (unsigned i = 0; i < m_max_probe_length; ++i) {
        const unsigned slot = probe_slot(home, i, m_capacity);
        if (test_bit(m_occupied, slot)) {
            if (F::equal(m_entries[slot].m_key, key)) return slot;
        } else if (test_bit(m_tombstones, slot)) {
            tombstone = slot;
        } else {
            write_new_entry(slot, key);
            return slot;
        }
    }
    if (tombstone < m_capacity) {
        write_new_entry(tombstone, key);
        return tombstone;
    }
    return grow_and_insert(key);
}

template <class K, class V, class F>
unsigned RUVE_SIMPLE_HASH_CORE<K, V, F>::place(const K& key, unsigned limit) {
    const unsigned home = home_slot(key);
    for (unsigned i = 0; i < limit; ++i) {
        const unsigned slot = probe_slot(home, i, m_capacity);
        if (!test_bit(m_occupied, slot)) {
            write_new_entry(slot, key);
            return slot;
        }
        if (F::equal(m_entries[slot].m_key, key)) return slot;
    }
    return m_capacity;
}

template <class K, class V, class F>
unsigned RUVE_SIMPLE_HASH_CORE<K, V, F>::grow_and_insert(const K& key) {
    bool first = true;
    for (;;) {
        const unsigned grown = m_capacity * 2 > m_capacity + 1 ? m_capacity * 2 : m_capacity + 1;
        resize(grown);
        if (!first) ++m_num_insert_triggered_resize_calls;
        first = false;
        const unsigned slot = place(key, m_max_probe_length);
        if (slot < m_capacity) return slot;
    }
}

template <class K, class V, class F>
void RUVE_SIMPLE_HASH_CORE<K, V, F>::resize(unsigned n) {
    const unsigned target = n < 32 ? 32 : n;
    if (m_capacity >= target) return;
    ++m_num_resize_calls;
    ++m_invalidation_stamp;
    const unsigned old_size = m_size;
    const unsigned old_capacity = m_capacity;
    ENTRY* old_entries = m_entries;
    unsigned* old_occupied = m_occupied;
    unsigned* old_tombstones = m_tombstones;
    const unsigned old_limit = m_max_probe_length;

    const unsigned words = (target + 31u) / 32u;
    m_entries = new ENTRY[target]();
    m_occupied = new unsigned[words]();
    m_tombstones = new unsigned[words]();
    m_capacity = target;
    m_size = 0;
    bool failed = false;
    for (unsigned s = 0; s < old_capacity && !failed; ++s) {
        if (!test_bit(old_occupied, s)) continue;
        const unsigned slot = place(old_entries[s].m_key, old_limit);
        if (slot >= m_capacity)
            failed = true;
        else
            copy_value(m_entries[slot], old_entries[s]);
    }
    if (failed) {
        release();
        m_entries = old_entries;
        m_occupied = old_occupied;
        m_tombstones = old_tombstones;
        m_capacity = old_capacity;
        m_size = old_size;
        ++m_num_insert_triggered_resize_calls;
        resize(2 * target);
        return;
    }
    delete[] old_entries;
    delete[] old_occupied;
    delete[] old_tombstones;
    m_max_probe_length = probe_limit(m_capacity);
}

template <class K, class V, class F>
void RUVE_SIMPLE_HASH_CORE<K, V, F>::clear(bool keep_storage) {
    if (m_capacity == 0) return;
    if (keep_storage) {
        const unsigned words = (m_capacity + 31u) / 32u;
        std::memset(m_occupied, 0, sizeof(unsigned) * words);
        std::memset(m_tombstones, 0, sizeof(unsigned) * words);
    } else {
        release();
        m_capacity = 0;
        m_max_probe_length = 0;
        m_num_resize_calls = 0;
        m_num_insert_triggered_resize_calls = 0;
        m_num_insert_max_probe_length_reached = 0;
    }
    m_size = 0;
    ++m_invalidation_stamp;
}

template <class K, class V, class F>
bool RUVE_SIMPLE_HASH_CORE<K, V, F>::erase(const K& key) {
    const unsigned slot = find_slot(key);
    if (slot >= m_capacity) return false;
    clear_bit(m_occupied, slot);
    set_bit(m_tombstones, slot);
    --m_size;
    return true;
}

template <class K, class V, class F>
std::string RUVE_SIMPLE_HASH_CORE<K, V, F>::get_statistics_line() const {
    unsigned long long total = 0;
    unsigned highest = 0;
    for (unsigned s = 0; s < m_capacity; ++s) {
        if (!test_bit(m_occupied, s)) continue;
        const unsigned home = home_slot(m_entries[s].m_key);
        unsigned probes = 1;
        for (unsigned i = 0; i < m_capacity; ++i) {
            if (probe_slot(home, i, m_capacity) == s) {
                probes = i + 1;
                break;
            }
        }
        total += probes;
        if (probes > highest) highest = probes;
    }
    const double load = m_capacity ? static_cast<double>(m_size) / m_capacity : 0.0;
    const double avg = m_size ? static_cast<double>(total) / m_size : 0.0;
    char line[512];
    std::snprintf(line, sizeof line,
                  "   [size=%d, capacity=%d, load-factor=%0.2f, max-probe-length=%d, avg-lookup-time=%0.2f, "
                  "highest-offset=%d, num-resize-calls=%d, num-insert-triggered-resize-calls=%d, "
                  "num-insert-max-probe-length-reached=%d]",
                  static_cast<int>(m_size), static_cast<int>(m_capacity), load, static_cast<int>(m_max_probe_length),
                  avg, static_cast<int>(highest), static_cast<int>(m_num_resize_calls),
                  static_cast<int>(m_num_insert_triggered_resize_calls),
                  static_cast<int>(m_num_insert_max_probe_length_reached));
    return line;
}
