// VTL_HASH_LITE and VTL_HASH_SET_LITE: chained hash tables with singly
// linked nodes taken from a node pool and recycled through a free list.
//
// - A new table is sized for 48 entries (bucket count: next prime at or
//   above ceil(48 x den / num) of vtl_hash_load_factor_to_resize; threshold:
//   buckets x num / den) and owns no memory: the bucket array and the node
//   pool are created on the first insertion.
// - When an insertion takes the entry count above the threshold the table
//   grows to vtl_hash_lite_50_percent_increase_size(buckets); nodes keep
//   their addresses.
// - New nodes go to the front of their chain; iteration walks the buckets in
//   ascending order, each chain front to back.  A growth during an iteration
//   invalidates the iterator, which reports an internal error and ends.
// - clear(true, true) keeps buckets and nodes, so refilling allocates
//   nothing; clear(false, false) returns the table to its construction state.
#pragma once

#include <climits>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

#include "suite/mem/mem.h"
#include "suite/msg/msg.h"
#include "suite/vtl/vtl_support.h"

// Node-pool setups.  An instance that needs another setup specialises the
// template (the engine's cluster records use {4, 640, 4096, 4, 3}).
template <class K, class V, class OPS>
struct VTL_HASH_LITE_POOL_SETUP {
    static constexpr VTL_MEM_POOL_SETUP_TABLE value = {4, 512, 4096, 4, 3};
};
template <class K, class OPS>
struct VTL_HASH_SET_LITE_POOL_SETUP {
    static constexpr VTL_MEM_POOL_SETUP_TABLE value = {4, 256, 4096, 4, 3};
};

template <class K, class V>
struct VTL_HASH_LITE_NODE {
    K m_key;
    V m_value;
    VTL_HASH_LITE_NODE* m_next;
};

template <class K>
struct VTL_HASH_SET_LITE_NODE {
    K m_key;
    VTL_HASH_SET_LITE_NODE* m_next;
};

// A recycled node's storage: the node itself has been destroyed.
struct VTL_HASH_LITE_FREE_NODE {
    VTL_HASH_LITE_FREE_NODE* m_next;
};

// The first node of the first non-empty bucket at or after `bucket` (its
// index through found_bucket; bucket_cnt and null at the end).  The walk of
// every chained table starts each bucket here.
template <class NODE>
NODE* vtl_first_node_from(NODE* const* buckets, unsigned int bucket_cnt, unsigned int bucket,
                          unsigned int* found_bucket) {
    for (unsigned int b = bucket; b < bucket_cnt; ++b) {
        if (buckets[b]) {
            *found_bucket = b;
            return buckets[b];
        }
    }
    *found_bucket = bucket_cnt;
    return nullptr;
}

// Layout and operations shared by the lite map and the lite set.
template <class K, class NODE, class OPS, class SETUP>
class VTL_HASH_LITE_CORE {
public:
    unsigned int size() const { return m_num_entries; }
    bool empty() const { return m_num_entries == 0; }
    unsigned int bucket_count() const { return m_bucket_cnt; }
    unsigned int resize_threshold() const { return m_resize_threshold; }
    bool has_bucket_array() const { return m_buckets != nullptr; }
    const VTL_MEM_POOL* get_node_pool() const { return m_pool; }
    bool exists(const K& key) const { return find_node(key) != nullptr; }

    // Empties the table.
    // - keep_nodes: the nodes go to the free list for reuse; otherwise the
    //   pool is destroyed with every node.
    // - keep_buckets: the bucket array is emptied and keeps its size (a pool
    //   is made again when none is left); otherwise the array is freed and
    //   the construction size returns, with a new array at once when a pool
    //   is still there.
    // A table that was never filled only has its entry count set to 0.
    void clear(bool keep_buckets, bool keep_nodes) {
        if (m_pool) {
            if (keep_nodes) {
                for (unsigned int b = 0; b < m_bucket_cnt; ++b) {
                    NODE* n = m_buckets[b];
                    while (n) {
                        NODE* next = n->m_next;
                        recycle_node(n);
                        n = next;
                    }
                }
            } else {
                destroy_pool();
            }
        }
        if (keep_buckets) {
            if (m_buckets) {
                std::memset(static_cast<void*>(m_buckets), 0, sizeof(NODE*) * m_bucket_cnt);
                if (!m_pool) create_node_pool();
            }
        } else {
            mem_delete_array_wrapper(m_buckets);
            m_buckets = nullptr;
            m_bucket_cnt = vtl_hash_lite_default_bucket_count();
            m_resize_threshold = vtl_hash_lite_threshold(m_bucket_cnt);
            if (m_pool) create_bucket_array();
        }
        m_num_entries = 0;
    }

protected:
    VTL_HASH_LITE_CORE()
        : m_num_entries(0),
          m_bucket_cnt(vtl_hash_lite_default_bucket_count()),
          m_resize_threshold(vtl_hash_lite_threshold(m_bucket_cnt)),
          m_buckets(nullptr),
          m_free_nodes(nullptr),
          m_pool(nullptr) {}

    // Copy: the source's size, and every source entry, in source iteration
    // order, at the front of the same bucket (chains come out reversed).  An
    // empty source gives a copy without bucket array and pool.
    VTL_HASH_LITE_CORE(const VTL_HASH_LITE_CORE& other)
        : m_num_entries(0),
          m_bucket_cnt(other.m_bucket_cnt),
          m_resize_threshold(other.m_resize_threshold),
          m_buckets(nullptr),
          m_free_nodes(nullptr),
          m_pool(nullptr) {
        copy_entries_from(other);
    }

    ~VTL_HASH_LITE_CORE() { release_all(); }

    // Assignment: drop everything, return to the construction size, and copy
    // a non-empty source as the copy constructor does.
    void assign_from(const VTL_HASH_LITE_CORE& other) {
        if (this == &other) return;
        release_all();
        m_num_entries = 0;
        m_bucket_cnt = vtl_hash_lite_default_bucket_count();
        m_resize_threshold = vtl_hash_lite_threshold(m_bucket_cnt);
        if (other.m_num_entries == 0) return;
        m_bucket_cnt = other.m_bucket_cnt;
        m_resize_threshold = other.m_resize_threshold;
        copy_entries_from(other);
    }

    unsigned int bucket_of(const K& key) const { return OPS::hash(key) % m_bucket_cnt; }

    NODE* find_in_bucket(const K& key, unsigned int bucket) const {
        for (NODE* n = m_buckets[bucket]; n; n = n->m_next) {
            if (OPS::equal(n->m_key, key)) return n;
        }
        return nullptr;
    }

    NODE* find_node(const K& key) const {
        if (m_num_entries == 0) return nullptr;
        return find_in_bucket(key, bucket_of(key));
    }

    // First use: the bucket array and the node pool.
    void ensure_storage() {
        if (!m_buckets) create_bucket_array();
        if (!m_pool) create_node_pool();
    }

    void create_bucket_array() { m_buckets = mem_new_array_wrapper<NODE*>(__FILE__, m_bucket_cnt); }

    void create_node_pool() {
        m_pool = mem_new_wrapper<VTL_MEM_POOL>(__FILE__, sizeof(NODE), alignof(NODE), SETUP::value);
    }

    // Storage for a new node: a recycled node, else a fresh one from the pool.
    void* take_node_storage() {
        if (m_free_nodes) {
            VTL_HASH_LITE_FREE_NODE* f = m_free_nodes;
            m_free_nodes = f->m_next;
            return f;
        }
        return m_pool->allocate();
    }

    void return_node_storage(void* storage) {
        m_free_nodes = ::new (storage) VTL_HASH_LITE_FREE_NODE{m_free_nodes};
    }

    void recycle_node(NODE* node) {
        node->~NODE();
        return_node_storage(node);
    }

    // Links a new node at the front of its bucket, counts it, and grows the
    // table when the count passes the threshold.
    void insert_node(NODE* node, unsigned int bucket) {
        node->m_next = m_buckets[bucket];
        m_buckets[bucket] = node;
        ++m_num_entries;
        if (m_num_entries > m_resize_threshold) grow();
    }

    bool erase_key(const K& key) {
        if (m_num_entries == 0) return false;
        const unsigned int b = bucket_of(key);
        NODE* prev = nullptr;
        for (NODE* n = m_buckets[b]; n; prev = n, n = n->m_next) {
            if (!OPS::equal(n->m_key, key)) continue;
            if (prev) {
                prev->m_next = n->m_next;
            } else {
                m_buckets[b] = n->m_next;
            }
            recycle_node(n);
            --m_num_entries;
            return true;
        }
        return false;
    }

    NODE* first_node_from(unsigned int bucket, unsigned int* found_bucket) const {
        return vtl_first_node_from(m_buckets, m_bucket_cnt, bucket, found_bucket);
    }

    unsigned int m_num_entries;
    unsigned int m_bucket_cnt;
    unsigned int m_resize_threshold;
    NODE** m_buckets;
    VTL_HASH_LITE_FREE_NODE* m_free_nodes;
    VTL_MEM_POOL* m_pool;

private:
    void grow() {
        const unsigned int new_count = vtl_hash_lite_50_percent_increase_size(m_bucket_cnt);
        if (new_count <= m_bucket_cnt) {  // at the top of the 32-bit range
            m_resize_threshold = UINT_MAX;
            return;
        }
        NODE** buckets = mem_new_array_wrapper<NODE*>(__FILE__, new_count);
        for (unsigned int b = 0; b < m_bucket_cnt; ++b) {
            NODE* n = m_buckets[b];
            while (n) {
                NODE* next = n->m_next;
                const unsigned int nb = OPS::hash(n->m_key) % new_count;
                n->m_next = buckets[nb];
                buckets[nb] = n;
                n = next;
            }
        }
        mem_delete_array_wrapper(m_buckets);
        m_buckets = buckets;
        m_bucket_cnt = new_count;
        m_resize_threshold = vtl_hash_lite_threshold(new_count);
    }

    // Destroys the live nodes (their storage goes with the pool), drops the
    // free list and the pool.
    void destroy_pool() {
        if constexpr (!std::is_trivially_destructible<NODE>::value) {
            for (unsigned int b = 0; m_buckets && b < m_bucket_cnt; ++b) {
                for (NODE* n = m_buckets[b]; n;) {
                    NODE* next = n->m_next;
                    n->~NODE();
                    n = next;
                }
                m_buckets[b] = nullptr;
            }
        }
        m_free_nodes = nullptr;
        mem_delete_wrapper(m_pool);
        m_pool = nullptr;
    }

    void release_all() {
        if (m_pool) destroy_pool();
        mem_delete_array_wrapper(m_buckets);
        m_buckets = nullptr;
    }

    // Copies every entry of `other` into this table, which has other's bucket
    // count and no storage yet.
    void copy_entries_from(const VTL_HASH_LITE_CORE& other) {
        if (other.m_num_entries == 0) return;
        create_bucket_array();
        create_node_pool();
        for (unsigned int b = 0; b < other.m_bucket_cnt; ++b) {
            for (const NODE* n = other.m_buckets[b]; n; n = n->m_next) {
                void* storage = take_node_storage();
                NODE* copy;
                try {
                    copy = ::new (storage) NODE(*n);
                } catch (...) {
                    return_node_storage(storage);
                    throw;
                }
                copy->m_next = m_buckets[b];
                m_buckets[b] = copy;
                ++m_num_entries;
            }
        }
    }
};

template <class K, class V, class OPS>
class VTL_HASH_LITE;
template <class K, class OPS>
class VTL_HASH_SET_LITE;

// The position of a read-only walk over a table's chains, shared by the map
// and the set iterators.  `advance` goes to the next node of the chain, else
// the first node of the next non-empty bucket, else the end; a table that is
// gone or has grown since the walk began ends it with an internal error
// reporting `guard` (each iterator names its own table member there).
template <class TABLE, class NODE>
class VTL_HASH_LITE_WALK {
protected:
    VTL_HASH_LITE_WALK() = default;
    VTL_HASH_LITE_WALK(const TABLE* table, NODE* node, unsigned int bucket)
        : m_table(table), m_prev(nullptr), m_node(node), m_bucket(bucket),
          m_bucket_cnt(table ? table->bucket_count() : 0) {}

    void advance(const char* guard) {
        if (!((m_table != 0) && (m_bucket_cnt == m_table->bucket_count()))) {
            MSG_INTERNAL_ERROR::report(guard, VTL_COMPONENT, __FILE__, __LINE__);
            m_prev = nullptr;
            m_node = nullptr;
            return;
        }
        if (!m_node) return;
        if (m_node->m_next) {
            m_prev = m_node;
            m_node = m_node->m_next;
        } else {
            m_prev = nullptr;
            m_node = m_table->first_node_from(m_bucket + 1, &m_bucket);
        }
    }

    const TABLE* m_table = nullptr;
    NODE* m_prev = nullptr;
    NODE* m_node = nullptr;
    unsigned int m_bucket = 0;
    unsigned int m_bucket_cnt = 0;
};

// Read-only walk over a VTL_HASH_LITE.
template <class K, class V, class OPS>
class VTL_HASH_LITE_CONST_ITERATOR
    : private VTL_HASH_LITE_WALK<VTL_HASH_LITE<K, V, OPS>, VTL_HASH_LITE_NODE<K, V> > {
    using WALK = VTL_HASH_LITE_WALK<VTL_HASH_LITE<K, V, OPS>, VTL_HASH_LITE_NODE<K, V> >;
    using WALK::m_node;

public:
    using TABLE = VTL_HASH_LITE<K, V, OPS>;
    using NODE = VTL_HASH_LITE_NODE<K, V>;
    using iterator_category = std::forward_iterator_tag;
    using value_type = NODE;
    using difference_type = std::ptrdiff_t;
    using pointer = const NODE*;
    using reference = const NODE&;

    VTL_HASH_LITE_CONST_ITERATOR() = default;
    VTL_HASH_LITE_CONST_ITERATOR(const TABLE* table, NODE* node, unsigned int bucket) : WALK(table, node, bucket) {}

    const K& key() const { return m_node->m_key; }
    const V& value() const { return m_node->m_value; }
    const NODE& operator*() const { return *m_node; }
    const NODE* operator->() const { return m_node; }
    bool is_end() const { return m_node == nullptr; }

    // Next node of the chain, else the first node of the next non-empty
    // bucket, else the end.  A table that is gone or has grown since the
    // iterator was made ends the walk with an internal error.
    VTL_HASH_LITE_CONST_ITERATOR& operator++() {
        this->advance("(m_hash != 0) && (m_bucket_cnt == m_hash->bucket_count())");
        return *this;
    }
    bool operator==(const VTL_HASH_LITE_CONST_ITERATOR& other) const { return m_node == other.m_node; }
    bool operator!=(const VTL_HASH_LITE_CONST_ITERATOR& other) const { return m_node != other.m_node; }
};

// Hash map from K to V.
template <class K, class V, class OPS = VTL_OPS<K> >
class VTL_HASH_LITE
    : public VTL_HASH_LITE_CORE<K, VTL_HASH_LITE_NODE<K, V>, OPS, VTL_HASH_LITE_POOL_SETUP<K, V, OPS> > {
    friend class VTL_HASH_LITE_WALK<VTL_HASH_LITE, VTL_HASH_LITE_NODE<K, V> >;

public:
    using NODE = VTL_HASH_LITE_NODE<K, V>;
    using const_iterator = VTL_HASH_LITE_CONST_ITERATOR<K, V, OPS>;

    VTL_HASH_LITE() = default;
    VTL_HASH_LITE(const VTL_HASH_LITE& other) = default;
    VTL_HASH_LITE& operator=(const VTL_HASH_LITE& other) {
        this->assign_from(other);
        return *this;
    }
    ~VTL_HASH_LITE() = default;

    // Find or insert with the value type's default.
    V& operator[](const K& key) {
        this->ensure_storage();
        const unsigned int b = this->bucket_of(key);
        if (NODE* n = this->find_in_bucket(key, b)) return n->m_value;
        NODE* node = create_node(key, V(), this->m_buckets[b]);
        this->insert_node(node, b);
        return node->m_value;
    }

    // True when added; false, with the stored value unchanged, when present.
    bool insert(const K& key, const V& value) {
        this->ensure_storage();
        const unsigned int b = this->bucket_of(key);
        if (this->find_in_bucket(key, b)) return false;
        this->insert_node(create_node(key, value, this->m_buckets[b]), b);
        return true;
    }

    V* lookup(const K& key) {
        NODE* n = this->find_node(key);
        return n ? &n->m_value : nullptr;
    }
    const V* lookup(const K& key) const {
        const NODE* n = this->find_node(key);
        return n ? &n->m_value : nullptr;
    }

    // Removes `key` (its node is kept for reuse); false when it was absent.
    bool erase(const K& key) { return this->erase_key(key); }

    const_iterator begin() const {
        if (this->m_num_entries == 0 || this->m_bucket_cnt == 0) return end();
        unsigned int b = 0;
        NODE* n = this->first_node_from(0, &b);
        return const_iterator(this, n, b);
    }
    const_iterator end() const { return const_iterator(this, nullptr, this->m_bucket_cnt); }

private:
    template <class VALUE>
    NODE* create_node(const K& key, VALUE&& value, NODE* next) {
        void* storage = this->take_node_storage();
        try {
            return ::new (storage) NODE{key, std::forward<VALUE>(value), next};
        } catch (...) {
            this->return_node_storage(storage);
            throw;
        }
    }
};

// Read-only walk over a VTL_HASH_SET_LITE.
template <class K, class OPS>
class VTL_HASH_SET_LITE_CONST_ITERATOR
    : private VTL_HASH_LITE_WALK<VTL_HASH_SET_LITE<K, OPS>, VTL_HASH_SET_LITE_NODE<K> > {
    using WALK = VTL_HASH_LITE_WALK<VTL_HASH_SET_LITE<K, OPS>, VTL_HASH_SET_LITE_NODE<K> >;
    using WALK::m_node;

public:
    using TABLE = VTL_HASH_SET_LITE<K, OPS>;
    using NODE = VTL_HASH_SET_LITE_NODE<K>;
    using iterator_category = std::forward_iterator_tag;
    using value_type = K;
    using difference_type = std::ptrdiff_t;
    using pointer = const K*;
    using reference = const K&;

    VTL_HASH_SET_LITE_CONST_ITERATOR() = default;
    VTL_HASH_SET_LITE_CONST_ITERATOR(const TABLE* set, NODE* node, unsigned int bucket) : WALK(set, node, bucket) {}

    const K& key() const { return m_node->m_key; }
    const K& operator*() const { return m_node->m_key; }
    bool is_end() const { return m_node == nullptr; }

    VTL_HASH_SET_LITE_CONST_ITERATOR& operator++() {
        this->advance("(m_set != 0) && (m_bucket_cnt == m_set->bucket_count())");
        return *this;
    }
    bool operator==(const VTL_HASH_SET_LITE_CONST_ITERATOR& other) const { return m_node == other.m_node; }
    bool operator!=(const VTL_HASH_SET_LITE_CONST_ITERATOR& other) const { return m_node != other.m_node; }
};

// Hash set of K.
template <class K, class OPS = VTL_OPS<K> >
class VTL_HASH_SET_LITE
    : public VTL_HASH_LITE_CORE<K, VTL_HASH_SET_LITE_NODE<K>, OPS, VTL_HASH_SET_LITE_POOL_SETUP<K, OPS> > {
    friend class VTL_HASH_LITE_WALK<VTL_HASH_SET_LITE, VTL_HASH_SET_LITE_NODE<K> >;

public:
    using NODE = VTL_HASH_SET_LITE_NODE<K>;
    using const_iterator = VTL_HASH_SET_LITE_CONST_ITERATOR<K, OPS>;

    VTL_HASH_SET_LITE() = default;
    VTL_HASH_SET_LITE(const VTL_HASH_SET_LITE& other) = default;
    // Drops everything, returns to the construction size, and copies a
    // non-empty source with its size, keeping every key in its bucket.
    VTL_HASH_SET_LITE& operator=(const VTL_HASH_SET_LITE& other) {
        this->assign_from(other);
        return *this;
    }
    ~VTL_HASH_SET_LITE() = default;

    // True when added.
    bool insert(const K& key) {
        this->ensure_storage();
        const unsigned int b = this->bucket_of(key);
        if (this->find_in_bucket(key, b)) return false;
        this->insert_node(create_node(key, this->m_buckets[b]), b);
        return true;
    }

    bool erase(const K& key) { return this->erase_key(key); }

    const_iterator begin() const {
        if (this->m_num_entries == 0 || this->m_bucket_cnt == 0) return end();
        unsigned int b = 0;
        NODE* n = this->first_node_from(0, &b);
        return const_iterator(this, n, b);
    }
    const_iterator end() const { return const_iterator(this, nullptr, this->m_bucket_cnt); }

private:
    NODE* create_node(const K& key, NODE* next) {
        void* storage = this->take_node_storage();
        try {
            return ::new (storage) NODE{key, next};
        } catch (...) {
            this->return_node_storage(storage);
            throw;
        }
    }
};
