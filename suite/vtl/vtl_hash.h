// VTL_HASH: chained hash map with doubly linked nodes, each node allocated
// separately from the tracked allocator.
//
// A new table has 61 buckets.  After an insertion the table grows when
// (entries / 4) x 5 exceeds the bucket count (about 0.8 entries per bucket);
// the new count is vtl_hash_50_percent_increase_size of that figure.  New
// nodes go to the front of their chain, and iteration walks the buckets in
// ascending order, each chain from front to back.  Iteration order is
// therefore not sorted; callers that must be deterministic sort the keys.
#pragma once

#include <cstddef>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "suite/mem/mem.h"
#include "suite/vtl/vtl_hash_lite.h"
#include "suite/vtl/vtl_support.h"

// Operations for C-string keys (VTL_HASH<char const*, V, VTL_CSTR_OPS>): the
// text is hashed and compared, not the pointer.  The table keeps the pointer,
// so the text must outlive its entry.  A null key equals only a null key.
struct VTL_CSTR_OPS {
    static unsigned int hash(const char* key) {
        // FNV-1a over the bytes.
        unsigned int h = 2166136261u;
        if (key)
            for (const unsigned char* c = reinterpret_cast<const unsigned char*>(key); *c; ++c) h = (h ^ *c) * 16777619u;
        return h;
    }
    static bool equal(const char* a, const char* b) { return a == b || (a && b && std::strcmp(a, b) == 0); }
};

template <class K, class V>
struct VTL_HASH_NODE {
    K m_key;
    V m_value;
    VTL_HASH_NODE* m_next;
    VTL_HASH_NODE* m_prev;
};

template <class K, class V, class OPS = VTL_OPS<K> >
class VTL_HASH {
public:
    using NODE = VTL_HASH_NODE<K, V>;
    static constexpr unsigned int DEFAULT_BUCKET_COUNT = 61u;

    // Walks the buckets in ascending order, each chain front to back.  A
    // growth rehashes every node into a new bucket array, so an insertion that
    // grows the table during a walk invalidates every iterator: the next step
    // reports an internal error and ends the walk (the lite tables' walk).
    // Erasing the iterator's current node invalidates it too.
    template <bool IS_CONST>
    class ITERATOR : private VTL_HASH_LITE_WALK<VTL_HASH, NODE> {
        using WALK = VTL_HASH_LITE_WALK<VTL_HASH, NODE>;
        using WALK::m_node;

    public:
        using NODE_REF = typename std::conditional<IS_CONST, const NODE&, NODE&>::type;
        using iterator_category = std::forward_iterator_tag;
        using value_type = NODE;
        using difference_type = std::ptrdiff_t;
        using pointer = typename std::conditional<IS_CONST, const NODE*, NODE*>::type;
        using reference = NODE_REF;

        ITERATOR() = default;
        ITERATOR(const VTL_HASH* table, NODE* node, unsigned int bucket) : WALK(table, node, bucket) {}

        const K& key() const { return m_node->m_key; }
        typename std::conditional<IS_CONST, const V&, V&>::type value() const { return m_node->m_value; }
        NODE_REF operator*() const { return *m_node; }
        pointer operator->() const { return m_node; }
        bool is_end() const { return m_node == nullptr; }

        ITERATOR& operator++() {
            this->advance("(m_hash != 0) && (m_bucket_cnt == m_hash->bucket_count())");
            return *this;
        }
        bool operator==(const ITERATOR& other) const { return m_node == other.m_node; }
        bool operator!=(const ITERATOR& other) const { return m_node != other.m_node; }
    };
    using iterator = ITERATOR<false>;
    using const_iterator = ITERATOR<true>;

    explicit VTL_HASH(unsigned int bucket_count = DEFAULT_BUCKET_COUNT)
        : m_bucket_cnt(bucket_count ? bucket_count : 1u), m_num_entries(0), m_buckets(nullptr), m_collisions(0) {
        m_buckets = mem_new_array_wrapper<NODE*>(__FILE__, m_bucket_cnt);
    }

    VTL_HASH(const VTL_HASH& other) : VTL_HASH() { *this = other; }

    ~VTL_HASH() {
        delete_all_nodes();
        mem_delete_array_wrapper(m_buckets);
    }

    // Copy: this table's nodes are deleted, its bucket array takes the other's
    // size, and the other's entries are added in its iteration order (so the
    // chains of the copy come out reversed).
    VTL_HASH& operator=(const VTL_HASH& other) {
        if (this == &other) return *this;
        delete_all_nodes();
        if (m_bucket_cnt != other.m_bucket_cnt) {
            NODE** buckets = mem_new_array_wrapper<NODE*>(__FILE__, other.m_bucket_cnt);
            mem_delete_array_wrapper(m_buckets);
            m_buckets = buckets;
            m_bucket_cnt = other.m_bucket_cnt;
        }
        for (unsigned int b = 0; b < other.m_bucket_cnt; ++b) {
            for (const NODE* n = other.m_buckets[b]; n; n = n->m_next) (*this)[n->m_key] = n->m_value;
        }
        return *this;
    }

    // The value of `key`, inserting it with a zero value when it is missing
    // (so a read of a missing key grows the table).
    V& operator[](const K& key) {
        const unsigned int b = OPS::hash(key) % m_bucket_cnt;
        for (NODE* n = m_buckets[b]; n; n = n->m_next) {
            if (OPS::equal(n->m_key, key)) return n->m_value;
        }
        if (m_buckets[b]) ++m_collisions;
        NODE* node = mem_new_wrapper<NODE>(__FILE__, NODE{key, V(), m_buckets[b], nullptr});
        if (m_buckets[b]) m_buckets[b]->m_prev = node;
        m_buckets[b] = node;
        ++m_num_entries;
        grow_if_due();
        return node->m_value;
    }

    // Lookups that never insert.
    bool exists(const K& key) const { return find_node(key) != nullptr; }
    V* lookup(const K& key) {
        NODE* n = find_node(key);
        return n ? &n->m_value : nullptr;
    }
    const V* lookup(const K& key) const {
        const NODE* n = find_node(key);
        return n ? &n->m_value : nullptr;
    }

    // Removes `key`; false when it was absent.
    bool erase(const K& key) {
        NODE* n = find_node(key);
        if (!n) return false;
        if (n->m_prev) {
            n->m_prev->m_next = n->m_next;
        } else {
            m_buckets[OPS::hash(key) % m_bucket_cnt] = n->m_next;
        }
        if (n->m_next) n->m_next->m_prev = n->m_prev;
        mem_delete_wrapper(n);
        --m_num_entries;
        return true;
    }

    // Deletes every node; the bucket count stays.
    void clear() { delete_all_nodes(); }

    unsigned int size() const { return m_num_entries; }
    bool empty() const { return m_num_entries == 0; }
    unsigned int bucket_count() const { return m_bucket_cnt; }
    int collision_count() const { return m_collisions; }

    iterator begin() {
        unsigned int b = m_bucket_cnt;
        NODE* n = m_num_entries ? first_node_from(0, &b) : nullptr;
        return iterator(this, n, b);
    }
    iterator end() { return iterator(this, nullptr, m_bucket_cnt); }
    const_iterator begin() const {
        unsigned int b = m_bucket_cnt;
        NODE* n = m_num_entries ? first_node_from(0, &b) : nullptr;
        return const_iterator(this, n, b);
    }
    const_iterator end() const { return const_iterator(this, nullptr, m_bucket_cnt); }

private:
    friend class VTL_HASH_LITE_WALK<VTL_HASH, NODE>;

    NODE* first_node_from(unsigned int bucket, unsigned int* found_bucket) const {
        return vtl_first_node_from(m_buckets, m_bucket_cnt, bucket, found_bucket);
    }

    NODE* find_node(const K& key) const {
        for (NODE* n = m_buckets[OPS::hash(key) % m_bucket_cnt]; n; n = n->m_next) {
            if (OPS::equal(n->m_key, key)) return n;
        }
        return nullptr;
    }

    void delete_all_nodes() {
        if (m_num_entries != 0) {
            for (unsigned int b = 0; b < m_bucket_cnt; ++b) {
                NODE* n = m_buckets[b];
                while (n) {
                    NODE* next = n->m_next;
                    mem_delete_wrapper(n);
                    n = next;
                }
                m_buckets[b] = nullptr;
            }
        }
        m_num_entries = 0;
    }

    void grow_if_due() {
        const unsigned int n = (m_num_entries / 4u) * 5u;
        if (n <= m_bucket_cnt) return;
        const unsigned int new_count = vtl_hash_50_percent_increase_size(n);
        if (new_count <= m_bucket_cnt) return;  // at the top of the 32-bit range
        NODE** buckets = mem_new_array_wrapper<NODE*>(__FILE__, new_count);
        for (unsigned int b = 0; b < m_bucket_cnt; ++b) {
            NODE* node = m_buckets[b];
            while (node) {
                NODE* next = node->m_next;
                const unsigned int nb = OPS::hash(node->m_key) % new_count;
                if (buckets[nb]) {
                    ++m_collisions;
                    buckets[nb]->m_prev = node;
                }
                node->m_next = buckets[nb];
                node->m_prev = nullptr;
                buckets[nb] = node;
                node = next;
            }
        }
        mem_delete_array_wrapper(m_buckets);
        m_buckets = buckets;
        m_bucket_cnt = new_count;
        m_collisions = 0;
    }

    unsigned int m_bucket_cnt;
    unsigned int m_num_entries;
    NODE** m_buckets;
    int m_collisions;
};
