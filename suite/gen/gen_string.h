// String tables of the suite: GEN_STRING_HASH, a hash table whose buckets
// are red-black trees (GEN_STRING_RBTREE) of string keys, with a list of
// all nodes in insertion order.
//
// Keys compare byte by byte as unsigned characters; of two keys that agree
// over the shorter one's length, the shorter is smaller.  The hash of a key
// is gen_string_hash, taken modulo the bucket count.  A growable table is
// rebuilt with gen_hash_next_size(2 x entries) buckets when its entry count
// reaches its bucket count; nodes keep their insertion-order positions.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "suite/mem/mem.h"
#include "suite/msg/msg.h"

// Component under which the string tables report internal errors.
#define GEN_STRING_COMPONENT "RUVE"

// h = 0; for each byte c up to the first NUL, taken as a signed 8-bit value:
// h = h XOR ((h << 5) + (h >> 2) + c), in 32-bit unsigned arithmetic.
unsigned int gen_string_hash(const char* key);

// A bucket count larger than the current one for a table asked to hold
// `size` entries: the smallest prime at or above `size`.
int gen_hash_next_size(int size);

// Key order: negative, zero or positive as a is smaller, equal or greater.
inline int gen_string_compare(std::string_view a, std::string_view b) {
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    if (common != 0) {
        const int c = std::memcmp(a.data(), b.data(), common);
        if (c != 0) return c;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

template <class V>
class GEN_STRING_RBTREE;

// A key and its value, allocated separately from the tree node.
template <class V>
struct GEN_STRING_ENTRY {
    std::string m_key;
    V m_value;
};

template <class V>
struct GEN_STRING_RBTREE_NODE {
    GEN_STRING_ENTRY<V>* m_entry = nullptr;
    GEN_STRING_RBTREE_NODE* m_parent = nullptr;
    GEN_STRING_RBTREE_NODE* m_left = nullptr;
    GEN_STRING_RBTREE_NODE* m_right = nullptr;
    // Neighbours in the owning hash's insertion order.
    GEN_STRING_RBTREE_NODE* m_prev = nullptr;
    GEN_STRING_RBTREE_NODE* m_next = nullptr;
    GEN_STRING_RBTREE<V>* m_tree = nullptr;
    unsigned char m_color = 0;  // 1 = red, 0 = black

    const std::string& key() const { return m_entry->m_key; }
    V& value() { return m_entry->m_value; }
    const V& value() const { return m_entry->m_value; }
};

// Red-black tree of string keys.  The sentinel nil() stands for every empty
// child and for the root's parent.  Equal keys are allowed: a key equal to
// existing ones goes to their right, so an in-order walk keeps equal keys in
// insertion order.
template <class V>
class GEN_STRING_RBTREE {
public:
    using NODE = GEN_STRING_RBTREE_NODE<V>;
    static constexpr unsigned char RED = 1;
    static constexpr unsigned char BLACK = 0;

    GEN_STRING_RBTREE() : m_root(nullptr), m_nil(nullptr), m_count(0) {
        m_nil = mem_new_wrapper<NODE>(__FILE__);
        m_nil->m_left = m_nil;
        m_nil->m_right = m_nil;
        m_nil->m_color = BLACK;
        m_root = m_nil;
    }
    // Frees the nodes still in the tree, their entries and the sentinel.
    ~GEN_STRING_RBTREE() {
        delete_tree(m_root);
        mem_delete_wrapper(m_nil);
    }
    GEN_STRING_RBTREE(const GEN_STRING_RBTREE&) = delete;
    GEN_STRING_RBTREE& operator=(const GEN_STRING_RBTREE&) = delete;

    NODE* nil() const { return m_nil; }
    NODE* root() const { return m_root; }
    int count() const { return m_count; }

    // Forgets every node without freeing it (the owner re-inserts them).
    void make_empty() {
        m_root = m_nil;
        m_count = 0;
    }

    // Inserts a prepared node (entry set, parent and children nil) and
    // rebalances.
    void rb_insert(NODE* z) {
        NODE* y = m_nil;
        NODE* x = m_root;
        const std::string_view key = z->key();
        while (x != m_nil) {
            y = x;
            x = gen_string_compare(key, x->key()) < 0 ? x->m_left : x->m_right;
        }
        z->m_parent = y;
        if (y == m_nil) {
            m_root = z;
        } else if (gen_string_compare(key, y->key()) < 0) {
            y->m_left = z;
        } else {
            y->m_right = z;
        }
        z->m_left = m_nil;
        z->m_right = m_nil;
        z->m_tree = this;
        ++m_count;

        z->m_color = RED;
        while (z->m_parent->m_color == RED) {
            NODE* gp = z->m_parent->m_parent;
            if (z->m_parent == gp->m_left) {
                NODE* uncle = gp->m_right;
                if (uncle->m_color == RED) {
                    z->m_parent->m_color = BLACK;
                    uncle->m_color = BLACK;
                    gp->m_color = RED;
                    z = gp;
                } else {
                    if (z == z->m_parent->m_right) {
                        z = z->m_parent;
                        left_rotate(z);
                    }
                    z->m_parent->m_color = BLACK;
                    z->m_parent->m_parent->m_color = RED;
                    right_rotate(z->m_parent->m_parent);
                }
            } else {
                NODE* uncle = gp->m_left;
                if (uncle->m_color == RED) {
                    z->m_parent->m_color = BLACK;
                    uncle->m_color = BLACK;
                    gp->m_color = RED;
                    z = gp;
                } else {
                    if (z == z->m_parent->m_left) {
                        z = z->m_parent;
                        right_rotate(z);
                    }
                    z->m_parent->m_color = BLACK;
                    z->m_parent->m_parent->m_color = RED;
                    left_rotate(z->m_parent->m_parent);
                }
            }
        }
        m_root->m_color = BLACK;
    }

    // The node of `key` in the subtree below `node`; nil() when absent.
    NODE* tree_search(NODE* node, const char* key) const {
        return tree_search(node, std::string_view(key ? key : ""));
    }
    NODE* tree_search(NODE* node, std::string_view key) const {
        if (!node) return m_nil;
        while (node != m_nil) {
            const int c = gen_string_compare(key, node->key());
            if (c == 0) return node;
            node = c < 0 ? node->m_left : node->m_right;
        }
        return m_nil;
    }

    // Unlinks `z` from the tree and rebalances; the node is not freed.
    void rb_delete(NODE* z) {
        if (!z || z == m_nil || z->m_tree != this) {
            MSG_INTERNAL_ERROR::report("z != this->nil() && z->m_tree == this", GEN_STRING_COMPONENT, __FILE__,
                                       __LINE__);
            return;
        }
        NODE* y = z;
        unsigned char y_color = y->m_color;
        NODE* x;
        if (z->m_left == m_nil) {
            x = z->m_right;
            transplant(z, z->m_right);
        } else if (z->m_right == m_nil) {
            x = z->m_left;
            transplant(z, z->m_left);
        } else {
            y = tree_minimum(z->m_right);
            y_color = y->m_color;
            x = y->m_right;
            if (y->m_parent == z) {
                x->m_parent = y;
            } else {
                transplant(y, y->m_right);
                y->m_right = z->m_right;
                y->m_right->m_parent = y;
            }
            transplant(z, y);
            y->m_left = z->m_left;
            y->m_left->m_parent = y;
            y->m_color = z->m_color;
        }
        if (y_color == BLACK) delete_fixup(x);
        // The sentinel's parent served as scratch space above.
        m_nil->m_parent = nullptr;
        m_nil->m_left = m_nil;
        m_nil->m_right = m_nil;
        m_nil->m_color = BLACK;
        z->m_parent = m_nil;
        z->m_left = m_nil;
        z->m_right = m_nil;
        --m_count;
    }

    // Frees a subtree in post order (right, left, then the node's entry and
    // the node).  A null node or the sentinel is left alone.
    void delete_tree(NODE* node) {
        if (!node || node == m_nil) return;
        delete_tree(node->m_right);
        delete_tree(node->m_left);
        mem_delete_wrapper(node->m_entry);
        mem_delete_wrapper(node);
    }

    NODE* tree_minimum(NODE* node) const {
        if (!node || node == m_nil) return m_nil;
        while (node->m_left != m_nil) node = node->m_left;
        return node;
    }
    // In-order successor; nil() after the last node.
    NODE* tree_successor(NODE* node) const {
        if (!node || node == m_nil) return m_nil;
        if (node->m_right != m_nil) return tree_minimum(node->m_right);
        NODE* p = node->m_parent;
        while (p != m_nil && p && node == p->m_right) {
            node = p;
            p = p->m_parent;
        }
        return p ? p : m_nil;
    }

    // Checks the red-black and search-tree invariants: black root and
    // sentinel, no red node with a red child, equal black heights, parent
    // links, keys in order, the node count and each node's owner.  On
    // failure `why` (when given) names the first broken rule.
    bool verify(std::string* why = nullptr) const {
        std::string local;
        std::string& out = why ? *why : local;
        if (m_nil->m_color != BLACK || m_nil->m_entry || m_nil->m_left != m_nil || m_nil->m_right != m_nil)
            return fail(out, "sentinel changed");
        if (m_root->m_color != BLACK) return fail(out, "red root");
        if (m_root != m_nil && m_root->m_parent != m_nil) return fail(out, "root parent is not the sentinel");
        int nodes = 0;
        const NODE* prev = nullptr;
        if (verify_subtree(m_root, &nodes, &prev, out) < 0) return false;
        if (nodes != m_count) return fail(out, "node count differs");
        return true;
    }

private:
    static bool fail(std::string& out, const char* text) {
        out = text;
        return false;
    }

    static int fail_height(std::string& out, const char* text) {
        out = text;
        return -1;
    }

    // Black height of the subtree, or -1 when an invariant fails.
    int verify_subtree(const NODE* n, int* nodes, const NODE** prev, std::string& out) const {
        if (n == m_nil) return 1;
        if (!n || !n->m_entry) return fail_height(out, "node without entry");
        if (n->m_tree != this) return fail_height(out, "node of another tree");
        if (n->m_left != m_nil && n->m_left->m_parent != n) return fail_height(out, "broken parent link");
        if (n->m_right != m_nil && n->m_right->m_parent != n) return fail_height(out, "broken parent link");
        if (n->m_color == RED && (n->m_left->m_color == RED || n->m_right->m_color == RED))
            return fail_height(out, "red node with a red child");
        const int left = verify_subtree(n->m_left, nodes, prev, out);
        if (left < 0) return -1;
        if (*prev && gen_string_compare((*prev)->key(), n->key()) > 0) return fail_height(out, "keys out of order");
        *prev = n;
        ++*nodes;
        const int right = verify_subtree(n->m_right, nodes, prev, out);
        if (right < 0) return -1;
        if (left != right) return fail_height(out, "unequal black heights");
        return left + (n->m_color == BLACK ? 1 : 0);
    }

    void left_rotate(NODE* x) {
        if (!(x->m_right != this->nil())) {
            MSG_INTERNAL_ERROR::report("x->m_right != this->nil()", GEN_STRING_COMPONENT, __FILE__, __LINE__);
            return;
        }
        NODE* y = x->m_right;
        x->m_right = y->m_left;
        if (y->m_left != m_nil) y->m_left->m_parent = x;
        y->m_parent = x->m_parent;
        if (x->m_parent == m_nil) {
            m_root = y;
        } else if (x == x->m_parent->m_left) {
            x->m_parent->m_left = y;
        } else {
            x->m_parent->m_right = y;
        }
        y->m_left = x;
        x->m_parent = y;
    }

    void right_rotate(NODE* y) {
        if (!(y->m_left != this->nil())) {
            MSG_INTERNAL_ERROR::report("y->m_left != this->nil()", GEN_STRING_COMPONENT, __FILE__, __LINE__);
            return;
        }
        NODE* x = y->m_left;
        y->m_left = x->m_right;
        if (x->m_right != m_nil) x->m_right->m_parent = y;
        x->m_parent = y->m_parent;
        if (y->m_parent == m_nil) {
            m_root = x;
        } else if (y == y->m_parent->m_right) {
            y->m_parent->m_right = x;
        } else {
            y->m_parent->m_left = x;
        }
        x->m_right = y;
        y->m_parent = x;
    }

    void transplant(NODE* u, NODE* v) {
        if (u->m_parent == m_nil) {
            m_root = v;
        } else if (u == u->m_parent->m_left) {
            u->m_parent->m_left = v;
        } else {
            u->m_parent->m_right = v;
        }
        v->m_parent = u->m_parent;
    }

    void delete_fixup(NODE* x) {
        while (x != m_root && x->m_color == BLACK) {
            if (x == x->m_parent->m_left) {
                NODE* w = x->m_parent->m_right;
                if (w->m_color == RED) {
                    w->m_color = BLACK;
                    x->m_parent->m_color = RED;
                    left_rotate(x->m_parent);
                    w = x->m_parent->m_right;
                }
                if (w->m_left->m_color == BLACK && w->m_right->m_color == BLACK) {
                    w->m_color = RED;
                    x = x->m_parent;
                } else {
                    if (w->m_right->m_color == BLACK) {
                        w->m_left->m_color = BLACK;
                        w->m_color = RED;
                        right_rotate(w);
                        w = x->m_parent->m_right;
                    }
                    w->m_color = x->m_parent->m_color;
                    x->m_parent->m_color = BLACK;
                    w->m_right->m_color = BLACK;
                    left_rotate(x->m_parent);
                    x = m_root;
                }
            } else {
                NODE* w = x->m_parent->m_left;
                if (w->m_color == RED) {
                    w->m_color = BLACK;
                    x->m_parent->m_color = RED;
                    right_rotate(x->m_parent);
                    w = x->m_parent->m_left;
                }
                if (w->m_right->m_color == BLACK && w->m_left->m_color == BLACK) {
                    w->m_color = RED;
                    x = x->m_parent;
                } else {
                    if (w->m_left->m_color == BLACK) {
                        w->m_right->m_color = BLACK;
                        w->m_color = RED;
                        left_rotate(w);
                        w = x->m_parent->m_left;
                    }
                    w->m_color = x->m_parent->m_color;
                    x->m_parent->m_color = BLACK;
                    w->m_left->m_color = BLACK;
                    right_rotate(x->m_parent);
                    x = m_root;
                }
            }
        }
        x->m_color = BLACK;
    }

    NODE* m_root;
    NODE* m_nil;
    int m_count;
};

// Hash table of string keys: one red-black tree per non-empty bucket, and
// every node in a list in insertion order.
template <class V>
class GEN_STRING_HASH {
public:
    using NODE = GEN_STRING_RBTREE_NODE<V>;
    using TREE = GEN_STRING_RBTREE<V>;
    static constexpr int DEFAULT_BUCKET_COUNT = 1021;

    explicit GEN_STRING_HASH(int bucket_count = DEFAULT_BUCKET_COUNT, bool growable = true)
        : m_bucket_cnt(bucket_count > 0 ? bucket_count : 1),
          m_num_entries(0),
          m_growable(growable),
          m_first(nullptr),
          m_last(nullptr),
          m_buckets(nullptr) {
        m_buckets = mem_new_array_wrapper<TREE*>(__FILE__, static_cast<std::size_t>(m_bucket_cnt));
    }
    ~GEN_STRING_HASH() {
        for (int b = 0; b < m_bucket_cnt; ++b) mem_delete_wrapper(m_buckets[b]);
        mem_delete_array_wrapper(m_buckets);
    }
    GEN_STRING_HASH(const GEN_STRING_HASH&) = delete;
    GEN_STRING_HASH& operator=(const GEN_STRING_HASH&) = delete;

    int bucket_count() const { return m_bucket_cnt; }
    int size() const { return m_num_entries; }
    bool is_growable() const { return m_growable; }
    // Insertion order: first(), then each node's m_next.
    NODE* first() const { return m_first; }
    NODE* last() const { return m_last; }

    int bucket_of(const char* key) const {
        return static_cast<int>(gen_string_hash(key ? key : "") % static_cast<unsigned int>(m_bucket_cnt));
    }
    // The bucket's tree, null for an empty bucket.
    TREE* get_tree(int bucket) const {
        return (bucket >= 0 && bucket < m_bucket_cnt) ? m_buckets[bucket] : nullptr;
    }
    // The bucket's tree, created when the bucket has none.
    TREE* create_tree(int bucket) {
        if (bucket < 0 || bucket >= m_bucket_cnt) {
            MSG_INTERNAL_ERROR::report("bucket >= 0 && bucket < m_bucket_cnt", GEN_STRING_COMPONENT, __FILE__,
                                       __LINE__);
            return nullptr;
        }
        if (!m_buckets[bucket]) m_buckets[bucket] = mem_new_wrapper<TREE>(__FILE__);
        return m_buckets[bucket];
    }

    // Registers a node, already inserted in its bucket's tree, at the end of
    // the insertion order, and grows the table when due.
    void append_node(NODE* node) {
        node->m_prev = m_last;
        node->m_next = nullptr;
        if (m_last) {
            m_last->m_next = node;
        } else {
            m_first = node;
        }
        m_last = node;
        ++m_num_entries;
        if (m_growable && m_num_entries >= m_bucket_cnt) {
            const long long wanted = 2LL * m_num_entries;
            const int new_count = gen_hash_next_size(wanted > 0x7fffffffLL ? 0x7fffffff : static_cast<int>(wanted));
            if (new_count > m_bucket_cnt) rebuild(new_count);
        }
    }

    // The node of `key`, null when absent.
    NODE* find(const std::string& key) const {
        const TREE* tree = m_buckets[bucket_of(key.c_str())];
        if (!tree) return nullptr;
        NODE* n = tree->tree_search(tree->root(), std::string_view(key));
        return n == tree->nil() ? nullptr : n;
    }
    V* lookup(const std::string& key) {
        NODE* n = find(key);
        return n ? &n->value() : nullptr;
    }

    // Map use: assigns the value of a present key, else adds the key at the
    // end of the insertion order.  True when the key was added.
    bool set(const std::string& key, const V& value) {
        if (NODE* n = find(key)) {
            n->value() = value;
            return false;
        }
        TREE* tree = create_tree(bucket_of(key.c_str()));
        GEN_STRING_ENTRY<V>* entry = mem_new_wrapper<GEN_STRING_ENTRY<V> >(__FILE__, GEN_STRING_ENTRY<V>{key, value});
        NODE* node = mem_new_wrapper<NODE>(__FILE__);
        node->m_entry = entry;
        node->m_parent = tree->nil();
        node->m_left = tree->nil();
        node->m_right = tree->nil();
        node->m_tree = tree;
        tree->rb_insert(node);
        append_node(node);
        return true;
    }

    // Removes `key`; false when absent.  Its bucket keeps its (maybe empty)
    // tree.
    bool remove(const std::string& key) {
        NODE* n = find(key);
        if (!n) return false;
        n->m_tree->rb_delete(n);
        if (n->m_prev) {
            n->m_prev->m_next = n->m_next;
        } else {
            m_first = n->m_next;
        }
        if (n->m_next) {
            n->m_next->m_prev = n->m_prev;
        } else {
            m_last = n->m_prev;
        }
        --m_num_entries;
        mem_delete_wrapper(n->m_entry);
        mem_delete_wrapper(n);
        return true;
    }

    // Checks every tree, that each node lies in the tree of its key's
    // bucket, and that the insertion-order list holds exactly the entries.
    bool verify(std::string* why = nullptr) const {
        std::string local;
        std::string& out = why ? *why : local;
        int in_trees = 0;
        for (int b = 0; b < m_bucket_cnt; ++b) {
            if (!m_buckets[b]) continue;
            if (!m_buckets[b]->verify(&out)) return false;
            in_trees += m_buckets[b]->count();
        }
        if (in_trees != m_num_entries) return fail(out, "tree counts differ from the entry count");
        int listed = 0;
        const NODE* prev = nullptr;
        for (const NODE* n = m_first; n; prev = n, n = n->m_next) {
            if (++listed > m_num_entries) return fail(out, "insertion list too long");
            if (n->m_prev != prev) return fail(out, "broken insertion list");
            if (n->m_tree != m_buckets[bucket_of(n->key().c_str())]) return fail(out, "node in a wrong bucket");
        }
        if (prev != m_last || listed != m_num_entries) return fail(out, "insertion list differs from the entry count");
        return true;
    }

private:
    static bool fail(std::string& out, const char* text) {
        out = text;
        return false;
    }

    void rebuild(int new_count) {
        for (int b = 0; b < m_bucket_cnt; ++b) {
            if (m_buckets[b]) m_buckets[b]->make_empty();
        }
        TREE** buckets = mem_new_array_wrapper<TREE*>(__FILE__, static_cast<std::size_t>(new_count));
        for (int b = 0; b < m_bucket_cnt; ++b) buckets[b] = m_buckets[b];
        mem_delete_array_wrapper(m_buckets);
        m_buckets = buckets;
        m_bucket_cnt = new_count;
        for (NODE* n = m_first; n; n = n->m_next) {
            TREE* tree = create_tree(bucket_of(n->key().c_str()));
            n->m_parent = tree->nil();
            n->m_left = tree->nil();
            n->m_right = tree->nil();
            n->m_tree = tree;
            tree->rb_insert(n);
        }
    }

    int m_bucket_cnt;
    int m_num_entries;
    bool m_growable;
    NODE* m_first;
    NODE* m_last;
    TREE** m_buckets;
};
