// An address-keyed hash map for the suite's and the engine's bookkeeping.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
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
//
// V = MEM_NO_VALUE makes a set: a slot then holds the address alone, so
// that twice the entries share a cache line.
//
// FILTERED adds a bit table beside the slots for tables asked mostly about
// absent addresses: eight bits per slot (an eighth of a set's slot bytes),
// small enough to stay in the caches while the slots do not.  Every stored address sets the bit it hashes to, so a clear bit
// answers "absent" without reading a slot.  Bits of erased entries stay set
// until the table is made afresh: when a growing table is rehashed, or when
// set bits reach one in eight (erasures and new entries taking turns), at
// the same size.

struct MEM_NO_VALUE {};

template <class K, class V, bool FILTERED = false>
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
        if (m_size == 0 || !may_hold(key)) return nullptr;
        const size_t mask = m_slots.size() - 1;
        for (size_t i = home(key);; i = (i + 1) & mask) {
            const SLOT& slot = m_slots[i];
            if (slot.key == key) return &slot.value();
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
        if (must_make_room()) make_room();
        const size_t mask = m_slots.size() - 1;
        size_t i = home(key);
        for (; m_slots[i].key; i = (i + 1) & mask)
            if (m_slots[i].key == key) return false;
        m_slots[i].key = key;
        m_slots[i].value() = value;
        ++m_size;
        mark(key);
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
        if (m_size == 0 || !may_hold(key)) return false;
        const size_t mask = m_slots.size() - 1;
        size_t hole = home(key);
        for (; m_slots[hole].key != key; hole = (hole + 1) & mask)
            if (!m_slots[hole].key) return false;
        if (taken) *taken = m_slots[hole].value();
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
                    return &m_slots[i].value();
                }
            }
            if (!must_make_room()) return store_at(i, key, value, added);
        }
        make_room();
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
            if (slot.key) f(slot.key, slot.value());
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
        if (m_filter_set != 0) std::fill(m_filter.begin(), m_filter.end(), 0);
        m_filter_set = 0;
        m_size = 0;
        m_has_null = false;
        m_null_value = V();
    }

private:
    // A key and its value; with an empty value type the slot is the key
    // alone (the value is an empty base).
    template <class VALUE, bool EMPTY = std::is_empty<VALUE>::value>
    struct SLOT_OF {
        K* key = nullptr;
        VALUE stored = VALUE();
        VALUE& value() { return stored; }
        const VALUE& value() const { return stored; }
    };
    template <class VALUE>
    struct SLOT_OF<VALUE, true> : VALUE {
        K* key = nullptr;
        VALUE& value() { return *this; }
        const VALUE& value() const { return *this; }
    };
    using SLOT = SLOT_OF<V>;

    // Fibonacci hashing of the address: its top bits pick the home slot.
    size_t home(const K* key) const {
        return static_cast<size_t>((static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(key)) *
                                    0x9E3779B97F4A7C15ull) >> m_shift);
    }

    V* store_at(size_t i, K* key, const V& value, bool* added) {
        m_slots[i].key = key;
        m_slots[i].value() = value;
        ++m_size;
        *added = true;
        mark(key);
        return &m_slots[i].value();
    }

    // The filter bit of key: the top bits of the same product as home(),
    // three more of them (eight bits per slot).
    size_t filter_bit(const K* key) const {
        return static_cast<size_t>((static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(key)) *
                                    0x9E3779B97F4A7C15ull) >> m_filter_shift);
    }
    bool may_hold(const K* key) const {
        if constexpr (FILTERED) {
            const size_t b = filter_bit(key);
            return m_filter[b / 64] >> (b % 64) & 1;
        }
        return true;
    }
    void mark(const K* key) {
        if constexpr (FILTERED) {
            const size_t b = filter_bit(key);
            const uint64_t bit = uint64_t(1) << (b % 64);
            m_filter_set += (m_filter[b / 64] & bit) ? 0 : 1;
            m_filter[b / 64] |= bit;
        }
    }
    // Whether one more entry needs a larger table, or (FILTERED) the table
    // made afresh at its size: with one filter bit in eight set, which only
    // erased entries' bits can bring about, the bits are remade.
    bool must_make_room() const {
        return 2 * (m_size + 1) > m_slots.size() || (FILTERED && m_filter_set >= m_slots.size());
    }
    void make_room() {
        if (2 * (m_size + 1) > m_slots.size())
            grow();
        else
            rehash(m_slots.size());
    }

    void grow() { rehash(m_slots.empty() ? m_first_capacity : m_slots.size() * 2); }

    // Moves every entry into a fresh table of `capacity` slots (a power of
    // two), and makes the filter bits afresh.
    void rehash(size_t capacity) {
        SLOTS old;
        old.swap(m_slots);
        m_slots.assign(capacity, SLOT());
        m_shift = 64;
        for (size_t c = capacity; c > 1; c >>= 1) --m_shift;
        if constexpr (FILTERED) {
            // At least one word: 64 bits.
            m_filter.assign(std::max<size_t>(capacity / 8, 1), 0);
            m_filter_set = 0;
            m_filter_shift = 64;
            for (size_t bits = m_filter.size() * 64; bits > 1; bits >>= 1) --m_filter_shift;
        }
        const size_t mask = capacity - 1;
        for (const SLOT& slot : old) {
            if (!slot.key) continue;
            size_t i = home(slot.key);
            while (m_slots[i].key) i = (i + 1) & mask;
            m_slots[i] = slot;
            mark(slot.key);
        }
    }

    using SLOTS = std::vector<SLOT, MEM_HUGE_ALLOCATOR<SLOT>>;
    SLOTS m_slots;
    // FILTERED: a bit per hash value, eight per slot (at least 64).
    std::vector<uint64_t> m_filter;
    size_t m_filter_set = 0;  // set bits of m_filter
    unsigned m_filter_shift = 64;
    size_t m_first_capacity;
    size_t m_size = 0;  // entries in m_slots
    unsigned m_shift = 64;
    bool m_has_null = false;
    V m_null_value = V();
};
