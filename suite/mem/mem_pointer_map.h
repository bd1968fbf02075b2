// An address-keyed hash map for the suite's and the engine's bookkeeping.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "suite/mem/mem_pool.h"

// ---------------------------------------------------------------------------
// Address-keyed table
// ---------------------------------------------------------------------------
// A map from object addresses to values: open addressing with linear
// probing in a power-of-two table kept at most half full, erasure by moving
// the later entries of a probe run back (no tombstones), and the null
// address kept beside the table.  Lookups never allocate.  The place of an
// address in the table follows the address, so for_each visits entries in
// an order that differs from run to run: callers that walk it must not let
// that order decide anything they write out.  Tables of MiBs (the engine's
// sets over a whole netlist) are mapped for huge pages, as random probes
// into them need fewer address translations, and a table released and made
// again reuses mapped memory (MEM_HUGE_ALLOCATOR).

template <class K, class V>
class MEM_POINTER_MAP {
public:
    // first_capacity: the slot count of the first table (a power of two).
    explicit MEM_POINTER_MAP(size_t first_capacity = 16) : m_first_capacity(first_capacity) {}

    size_t size() const { return m_size + (m_has_null ? 1 : 0); }
    bool empty() const { return size() == 0; }
    size_t count(const K* key) const { return find(key) ? 1 : 0; }

    // The value stored for key, or null.
    const V* find(const K* key) const {
        if (!key) return m_has_null ? &m_null_value : nullptr;
        if (m_size == 0) return nullptr;
        const size_t mask = m_slots.size() - 1;
        for (size_t i = home(key);; i = (i + 1) & mask) {
            const SLOT& slot = m_slots[i];
            if (slot.key == key) return &slot.value;
            if (!slot.key) return nullptr;
        }
    }
    V* find(const K* key) { return const_cast<V*>(static_cast<const MEM_POINTER_MAP*>(this)->find(key)); }

    // Stores value for key when key is absent; false (nothing changed) when present.
    bool insert(K* key, const V& value) {
        if (!key) {
            if (m_has_null) return false;
            m_has_null = true;
            m_null_value = value;
            return true;
        }
        if (2 * (m_size + 1) > m_slots.size()) grow();
        const size_t mask = m_slots.size() - 1;
        size_t i = home(key);
        for (; m_slots[i].key; i = (i + 1) & mask)
            if (m_slots[i].key == key) return false;
        m_slots[i].key = key;
        m_slots[i].value = value;
        ++m_size;
        return true;
    }

    // Removes key, handing its value to *taken when asked; false when it was absent.
    bool erase(const K* key, V* taken = nullptr) {
        if (!key) {
            if (!m_has_null) return false;
            if (taken) *taken = m_null_value;
            m_has_null = false;
            m_null_value = V();
            return true;
        }
        if (m_size == 0) return false;
        const size_t mask = m_slots.size() - 1;
        size_t hole = home(key);
        for (; m_slots[hole].key != key; hole = (hole + 1) & mask)
            if (!m_slots[hole].key) return false;
        if (taken) *taken = m_slots[hole].value;
        // Entries after the hole whose home lies at or before it move back,
        // so that every entry stays reachable from its home without a gap.
        for (size_t next = (hole + 1) & mask; m_slots[next].key; next = (next + 1) & mask) {
            const size_t want = home(m_slots[next].key);
            const bool stays = hole <= next ? (hole < want && want <= next) : (hole < want || want <= next);
            if (stays) continue;
            m_slots[hole] = m_slots[next];
            hole = next;
        }
        m_slots[hole] = SLOT();
        --m_size;
        return true;
    }

    // The value stored for key; when key is absent, it is stored with
    // `value` first (*added tells which).  One search serves both cases, and
    // the table grows only when key is added, so that the table ends as
    // find followed by insert leaves it.
    V* find_or_insert(K* key, const V& value, bool* added) {
        if (!key) {
            *added = !m_has_null;
            if (*added) {
                m_has_null = true;
                m_null_value = value;
            }
            return &m_null_value;
        }
        if (!m_slots.empty()) {
            const size_t mask = m_slots.size() - 1;
            size_t i = home(key);
            for (; m_slots[i].key; i = (i + 1) & mask) {
                if (m_slots[i].key == key) {
                    *added = false;
                    return &m_slots[i].value;
                }
            }
            if (2 * (m_size + 1) <= m_slots.size()) return store_at(i, key, value, added);
        }
        grow();
        const size_t mask = m_slots.size() - 1;
        size_t i = home(key);
        while (m_slots[i].key) i = (i + 1) & mask;
        return store_at(i, key, value, added);
    }

    // Stores value for key, present or not.
    void put(K* key, const V& value) {
        bool added = false;
        V* stored = find_or_insert(key, value, &added);
        if (!added) *stored = value;
    }

    // f(key, value) for every entry, the null key last when present.
    template <class F>
    void for_each(F f) const {
        for (const SLOT& slot : m_slots)
            if (slot.key) f(slot.key, slot.value);
        if (m_has_null) f(static_cast<K*>(nullptr), m_null_value);
    }

    // Room for `count` entries without growing: the table is made (or grown)
    // once to its final size instead of doubling on the way there.
    void reserve(size_t count) {
        size_t capacity = std::max<size_t>(m_slots.empty() ? m_first_capacity : m_slots.size(), 1);
        while (capacity < 2 * count) capacity *= 2;
        if (capacity > m_slots.size()) rehash(capacity);
    }

    void clear() {
        if (m_size != 0) std::fill(m_slots.begin(), m_slots.end(), SLOT());
        m_size = 0;
        m_has_null = false;
        m_null_value = V();
    }

private:
    struct SLOT {
        K* key = nullptr;
        V value = V();
    };

    // Fibonacci hashing of the address: its top bits pick the home slot.
    size_t home(const K* key) const {
        return static_cast<size_t>((static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(key)) *
                                    0x9E3779B97F4A7C15ull) >> m_shift);
    }

    V* store_at(size_t i, K* key, const V& value, bool* added) {
        m_slots[i].key = key;
        m_slots[i].value = value;
        ++m_size;
        *added = true;
        return &m_slots[i].value;
    }

    void grow() { rehash(m_slots.empty() ? m_first_capacity : m_slots.size() * 2); }

    // Moves every entry into a fresh table of `capacity` slots (a power of two).
    void rehash(size_t capacity) {
        SLOTS old;
        old.swap(m_slots);
        m_slots.assign(capacity, SLOT());
        m_shift = 64;
        for (size_t c = capacity; c > 1; c >>= 1) --m_shift;
        const size_t mask = capacity - 1;
        for (const SLOT& slot : old) {
            if (!slot.key) continue;
            size_t i = home(slot.key);
            while (m_slots[i].key) i = (i + 1) & mask;
            m_slots[i] = slot;
        }
    }

    using SLOTS = std::vector<SLOT, MEM_HUGE_ALLOCATOR<SLOT>>;
    SLOTS m_slots;
    size_t m_first_capacity;
    size_t m_size = 0;  // entries in m_slots
    unsigned m_shift = 64;
    bool m_has_null = false;
    V m_null_value = V();
};
