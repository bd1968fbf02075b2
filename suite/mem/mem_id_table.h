// Values by id whose memory follows the values stored, not the size of the
// ids or the distance between them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "suite/mem/mem_pool.h"

// Values of type T by int id.  A netlist hands its ids out upwards from 0,
// so most tables see dense ids: those live in blocks of 2^BITS consecutive
// ids, found through a directory that spans the blocks made (from the
// lowest to the highest, so ids that all lie far from 0 take no directory
// below them).  A block is made the first time one of its ids gets a value,
// when it is the table's first block or when the blocks and the directory
// then take at most DENSITY times the room of the values stored.  Any other
// id (negative, or one whose block would be too sparse: ids spread over the
// whole range, one atom per block) goes to a hash table beside the blocks,
// where it stays until erased.  So the table stays within a small factor of
// its values whatever the ids, and a dense id is found by reading the
// directory, the block's presence word and the value; the hash table is
// read only for an id its block does not hold (and never when it is empty).
//
// Values never move: a reference stays valid until its id is erased or the
// table is cleared.  visit() runs in id order (the hash table's order is
// never seen).  Blocks of MEM_HUGE_ALLOCATOR_MIN bytes and more are mapped
// for huge pages (see mem_huge_allocate).
template <class T, unsigned BITS>
class MEM_ID_TABLE {
    static_assert(BITS >= 1 && BITS <= 20, "block size");

public:
    static constexpr size_t BLOCK_SIZE = size_t(1) << BITS;
    // Blocks and directory take at most this many times the room of the
    // values stored (after the first block).
    static constexpr size_t DENSITY = 4;

    MEM_ID_TABLE() = default;
    MEM_ID_TABLE(const MEM_ID_TABLE&) = delete;
    MEM_ID_TABLE& operator=(const MEM_ID_TABLE&) = delete;
    MEM_ID_TABLE(MEM_ID_TABLE&& other) noexcept { swap(other); }
    MEM_ID_TABLE& operator=(MEM_ID_TABLE&& other) noexcept {
        if (this != &other) {
            clear();
            swap(other);
        }
        return *this;
    }
    ~MEM_ID_TABLE() { clear(); }

    // The value of `id`, or null.
    const T* find(int id) const {
        if (id >= 0) {
            const size_t d = block_of(id) - m_base;  // wraps past the directory below the base
            if (d < m_dir.size())
                if (const BLOCK* block = m_dir[d]) {
                    const size_t i = static_cast<size_t>(id) & MASK;
                    if (block->has(i)) return block->at(i);
                }
        }
        if (m_sparse.empty()) return nullptr;
        auto it = m_sparse.find(id);
        return it == m_sparse.end() ? nullptr : &it->second;
    }
    T* find(int id) { return const_cast<T*>(static_cast<const MEM_ID_TABLE&>(*this).find(id)); }
    bool contains(int id) const { return find(id) != nullptr; }

    // The value of `id`, value-initialised when absent.
    T& make(int id) {
        BLOCK* block = nullptr;
        size_t b = 0;
        if (id >= 0) {
            b = block_of(id);
            const size_t d = b - m_base;
            if (d < m_dir.size()) block = m_dir[d];
            if (block) {
                const size_t i = static_cast<size_t>(id) & MASK;
                if (block->has(i)) return *block->at(i);
            }
        }
        if (!m_sparse.empty()) {
            auto it = m_sparse.find(id);
            if (it != m_sparse.end()) return it->second;
        }
        if (id >= 0 && (block || (block = make_block(b)))) {
            const size_t i = static_cast<size_t>(id) & MASK;
            T* value = new (block->at(i)) T();
            block->mark(i);
            ++m_in_blocks;
            return *value;
        }
        return m_sparse.emplace(std::piecewise_construct, std::forward_as_tuple(id), std::forward_as_tuple())
            .first->second;
    }

    // Whether `id` had a value (now destroyed).  Blocks stay.
    bool erase(int id) {
        if (id >= 0) {
            const size_t d = block_of(id) - m_base;
            if (d < m_dir.size())
                if (BLOCK* block = m_dir[d]) {
                    const size_t i = static_cast<size_t>(id) & MASK;
                    if (block->has(i)) {
                        block->at(i)->~T();
                        block->unmark(i);
                        --m_in_blocks;
                        return true;
                    }
                }
        }
        return m_sparse.erase(id) != 0;
    }

    // f(id, value) for every value, in id order.
    template <class F>
    void visit(F f) const {
        std::vector<int> sparse_ids;
        sparse_ids.reserve(m_sparse.size());
        for (const auto& kv : m_sparse) sparse_ids.push_back(kv.first);
        std::sort(sparse_ids.begin(), sparse_ids.end());
        auto next_sparse = sparse_ids.begin();
        // The hash table's values below `id`.
        auto sparse_below = [&](long long id) {
            for (; next_sparse != sparse_ids.end() && *next_sparse < id; ++next_sparse)
                f(*next_sparse, static_cast<const T&>(m_sparse.find(*next_sparse)->second));
        };
        for (size_t d = 0; d < m_dir.size(); ++d) {
            const BLOCK* block = m_dir[d];
            if (!block || block->count == 0) continue;
            const long long first = static_cast<long long>((m_base + d) << BITS);
            for (size_t w = 0; w < WORDS; ++w)
                for (uint64_t bits = block->present[w]; bits != 0; bits &= bits - 1) {
                    const size_t i = w * 64 + static_cast<size_t>(__builtin_ctzll(bits));
                    sparse_below(first + static_cast<long long>(i));
                    f(static_cast<int>(first + static_cast<long long>(i)), static_cast<const T&>(*block->at(i)));
                }
        }
        sparse_below(static_cast<long long>(INT64_MAX));
    }

    // Destroys every value and releases every block.
    void clear() {
        clear_values();
        for (BLOCK* block : m_dir)
            if (block) {
                block->~BLOCK();
                mem_huge_release(block, sizeof(BLOCK));
            }
        m_dir.clear();
        m_base = 0;
        m_blocks = 0;
    }
    // Destroys every value; the blocks stay for the values to come.
    void clear_values() {
        if (m_in_blocks != 0)
            for (BLOCK* block : m_dir)
                if (block && block->count != 0) block->destroy_values();
        m_in_blocks = 0;
        m_sparse.clear();
    }
    void swap(MEM_ID_TABLE& other) noexcept {
        m_dir.swap(other.m_dir);
        std::swap(m_base, other.m_base);
        std::swap(m_blocks, other.m_blocks);
        std::swap(m_in_blocks, other.m_in_blocks);
        m_sparse.swap(other.m_sparse);
    }

    // Values stored.
    size_t size() const { return m_in_blocks + m_sparse.size(); }
    bool empty() const { return size() == 0; }
    // Blocks made, and ids the table holds room for (every id of a block,
    // and each id in the hash table): for tests and figures.
    size_t num_blocks() const { return m_blocks; }
    size_t capacity() const { return m_blocks * BLOCK_SIZE + m_sparse.size(); }

private:
    static constexpr size_t MASK = BLOCK_SIZE - 1;
    static constexpr size_t WORDS = BLOCK_SIZE < 64 ? 1 : BLOCK_SIZE / 64;
    struct BLOCK {
        size_t count = 0;             // values present
        uint64_t present[WORDS] = {};  // bit i % 64 of word i / 64: value i is constructed
        alignas(T) unsigned char storage[BLOCK_SIZE * sizeof(T)];

        T* at(size_t i) { return reinterpret_cast<T*>(storage) + i; }
        const T* at(size_t i) const { return reinterpret_cast<const T*>(storage) + i; }
        bool has(size_t i) const { return present[i >> 6] >> (i & 63) & 1; }
        void mark(size_t i) {
            present[i >> 6] |= uint64_t(1) << (i & 63);
            ++count;
        }
        void unmark(size_t i) {
            present[i >> 6] &= ~(uint64_t(1) << (i & 63));
            --count;
        }
        void destroy_values() {
            for (size_t w = 0; w < WORDS; ++w) {
                for (uint64_t bits = present[w]; bits != 0; bits &= bits - 1)
                    at(w * 64 + static_cast<size_t>(__builtin_ctzll(bits)))->~T();
                present[w] = 0;
            }
            count = 0;
        }
    };
    static_assert(alignof(BLOCK) <= 16, "blocks come from mem_huge_allocate");

    static size_t block_of(int id) { return static_cast<size_t>(id) >> BITS; }

    // Block b, made when the table's room allows it (see above), else null.
    BLOCK* make_block(size_t b) {
        // The directory after making room for b: grown upwards as a vector
        // grows, downwards by at least its length, so that ids that come
        // in falling order do not move it again and again.
        size_t base = b, length = 1;
        if (!m_dir.empty()) {
            const size_t end = m_base + m_dir.size();
            if (b < m_base) {
                base = m_base - std::min(m_base, std::max(m_base - b, m_dir.size()));
                length = end - base;
            } else {
                base = m_base;
                length = b < end ? m_dir.size() : std::max(b + 1 - m_base, 2 * m_dir.size());
            }
        }
        const size_t room = (m_blocks + 1) * sizeof(BLOCK) + length * sizeof(BLOCK*);
        if (m_blocks != 0 && room > DENSITY * (size() + 1) * sizeof(T)) return nullptr;
        if (m_dir.empty()) {
            m_dir.assign(1, nullptr);
            m_base = b;
        } else if (b < m_base) {
            m_dir.insert(m_dir.begin(), m_base - base, nullptr);
            m_base = base;
        } else if (b >= m_base + m_dir.size()) {
            m_dir.resize(b + 1 - m_base, nullptr);
        }
        BLOCK* block = new (mem_huge_allocate(sizeof(BLOCK))) BLOCK();
        m_dir[b - m_base] = block;
        ++m_blocks;
        return block;
    }

    std::vector<BLOCK*> m_dir;  // block m_base + d at d; null: not made
    size_t m_base = 0;
    size_t m_blocks = 0;     // blocks made
    size_t m_in_blocks = 0;  // values in the blocks
    std::unordered_map<int, T> m_sparse;
};
