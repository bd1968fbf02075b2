// Timing netlist and static timing analysis of the suite.
//
// TDB_NETLIST is the timing graph of an atom netlist: a node per timed output
// terminal, per driven input terminal and per keeper (register, latch, pin),
// and an edge per timing arc.  The edge that leaves a source output term's node
// towards the node of a driven input term is the connection edge (is_for_tdc):
// it carries the interconnect delay (component 0) and the sink cell's delay from
// that input (component 1).  Edges inside a cell join the input-term nodes to
// the cell's output-term node (or keeper) with no delay.
//
// A keeper is where timing paths start and end.  A register's node keeps its
// clock-input edges in the fanin group (list 1) and its data and control input
// edges in the keeper's second input-edge range (list 2).  Pins keep their data
// input in the fanin group.
//
// Ids: a node or edge id is below the netlist's id bound; removed objects leave
// null entries; ids are never reused and bounds never decrease, so after an
// incremental rebuild new objects have ids at or above the old bounds.
//
// TDC_ANALYZER is the static timing analyser over a timing netlist (used by the
// host's accessory object, by the suite's estimator and by the Tcl provider);
// TDC_ACCESSORIES (tdc_get_accessories()) is the host analyser's accessory
// object; TDC_UTILITY the delay-calculator utility the host hands the engine.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "suite/mem/mem_pool.h"
#include "suite/tdb/tdb_id_blocks.h"
#include "suite/tdb/tdb_prefetch.h"
#include "suite/tdb/tdc_term_read.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class CDB_ATOM_NODE;
class CDB_ATOM_NETLIST;
class CMP_FACADE;
class FIO_PATH;
class HDB_INSTANCE_NAME;
struct PLDM_DELAY_PARAMS;

class TDB_NODE;
class TDB_EDGE;
class TDB_NETLIST;
template <class T>
class TDB_CHUNKS;

// Delay, slack or time not computed.
constexpr int TDB_ILLEGAL_DELAY = static_cast<int>(0x80000001);
// Slack of a connection on no constrained path.
constexpr int TDB_NO_SLACK = 2147483647;

enum TDB_MAXMIN { TDB_MAX = 0, TDB_MIN = 1 };

// Delay components of an edge's delay record.
enum TDB_DELAY_KIND { TDB_DELAY_IC = 0, TDB_DELAY_CELL = 1, TDB_DELAY_TOTAL = 4 };
// Transition selector: rising, falling, or the worst of both (the larger for
// TDB_MAX, the smaller for TDB_MIN).
enum TDB_TRANSITION { TDB_RISE = 0, TDB_FALL = 1, TDB_WORST = 2 };

// The three fan-in lists of a node; a compound iterator takes an OR of them.
enum TDB_FANIN_LIST {
    TDB_FANIN_GROUP = 1,       // fanin group: all fan-in of ordinary nodes, register clock inputs
    TDB_KEEPER_INPUTS = 2,     // keeper's second input-edge range: register data and control inputs
    TDB_THIRD_FANIN_LIST = 4,  // further edges (not used by the builder)
    TDB_ALL_FANIN_LISTS = 7
};

// Node flag bits.
enum TDB_NODE_FLAG : unsigned {
    TDB_NODE_FLAG_OTERM = 1u << 0,    // stands for an atom output term
    TDB_NODE_FLAG_ITERM = 1u << 1,    // stands for an atom input term
    TDB_NODE_FLAG_CLOCK = 1u << 2,    // part of a clock network
    TDB_NODE_FLAG_PIN = 1u << 14,     // keeper: pin, boundary port or black box
    TDB_NODE_FLAG_REG = 1u << 15,     // keeper: register (also RAM / MAC registers)
    TDB_NODE_FLAG_LATCH = 1u << 16    // keeper: latch
};

// Writes of an edge delay or a register's micro set-up or clock-to-output
// time into any timing netlist of the process so far: delays derived from the
// atom netlist stay as annotated while this count stands.
extern unsigned long tdb_delay_writes;

// ---------------------------------------------------------------------------
// Delay record of an edge: interconnect and cell delay, each for the TDB_MAX and
// TDB_MIN corner and for both transitions.
// ---------------------------------------------------------------------------
class TDB_DELAY {
public:
    TDB_DELAY();

    // kind 0 interconnect, 1 cell, 4 total (0 + 1); transition 0 / 1, or 2 for
    // the worst of both.  Any other kind or transition answers 0.
    int get_delay(int kind, TDB_MAXMIN mm, int transition) const;
    // Total delay at a corner, worst transition (the larger at TDB_MAX, the
    // smaller at TDB_MIN): what the analysis uses.
    long long get_total_worst(TDB_MAXMIN mm) const {
        long long a = static_cast<long long>(m_values[0][mm][0]) + m_values[1][mm][0];
        long long b = static_cast<long long>(m_values[0][mm][1]) + m_values[1][mm][1];
        return mm == TDB_MAX ? (a > b ? a : b) : (a < b ? a : b);
    }
    // Sets every value of one kind (0 or 1) to `value`.
    void set_delay(int kind, int value);
    // Sets one value.
    void set_delay(int kind, TDB_MAXMIN mm, int transition, int value);

private:
    int m_values[2][2][2];  // [kind][maxmin][transition]
};

// What a timing node stands for: an atom input term, an output term, or nothing.
class TDB_NODE_INFO {
public:
    CDB_ATOM_ITERM* get_iterm() const { return m_iterm; }
    CDB_ATOM_OTERM* get_oterm() const { return m_oterm; }
    void set_iterm(CDB_ATOM_ITERM* iterm) { m_iterm = iterm; }
    void set_oterm(CDB_ATOM_OTERM* oterm) { m_oterm = oterm; }

private:
    CDB_ATOM_ITERM* m_iterm = nullptr;
    CDB_ATOM_OTERM* m_oterm = nullptr;
};

// ---------------------------------------------------------------------------
// Edge groups and iterators
// ---------------------------------------------------------------------------
class TDB_EDGE_ITER {
public:
    TDB_EDGE_ITER() = default;
    explicit TDB_EDGE_ITER(TDB_EDGE* const* position) : m_pos(position) {}

    TDB_EDGE* operator*() const { return *m_pos; }
    TDB_EDGE* get_edge() const { return *m_pos; }
    TDB_EDGE_ITER& operator++() {
        ++m_pos;
        return *this;
    }
    TDB_EDGE_ITER operator++(int) {
        TDB_EDGE_ITER old = *this;
        ++m_pos;
        return old;
    }
    bool operator==(const TDB_EDGE_ITER& other) const { return m_pos == other.m_pos; }
    bool operator!=(const TDB_EDGE_ITER& other) const { return m_pos != other.m_pos; }

private:
    TDB_EDGE* const* m_pos = nullptr;
};

// The edges of one list of a node, in the order they were added.  Up to two
// are held in place (most lists of a timing graph hold one or two edges), more
// in an array of their own: building a large graph then allocates for few
// lists.
class TDB_EDGE_LIST {
public:
    TDB_EDGE_LIST() = default;
    TDB_EDGE_LIST(const TDB_EDGE_LIST& other) { append(other); }
    TDB_EDGE_LIST(TDB_EDGE_LIST&& other) noexcept { take(other); }
    TDB_EDGE_LIST& operator=(const TDB_EDGE_LIST& other) {
        if (this != &other) {
            clear();
            append(other);
        }
        return *this;
    }
    TDB_EDGE_LIST& operator=(TDB_EDGE_LIST&& other) noexcept {
        if (this != &other) {
            clear();
            take(other);
        }
        return *this;
    }
    ~TDB_EDGE_LIST() { clear(); }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    TDB_EDGE* const* data() const { return m_capacity > INLINE ? m_heap : m_inline; }
    TDB_EDGE* const* begin() const { return data(); }
    TDB_EDGE* const* end() const { return data() + m_size; }
    TDB_EDGE* operator[](size_t i) const { return data()[i]; }
    TDB_EDGE* front() const { return data()[0]; }

    void push_back(TDB_EDGE* edge) {
        if (m_size == m_capacity) grow();
        mutable_data()[m_size++] = edge;
    }
    // Removes `edge` (if listed); the rest keep their order.  A list holds
    // an edge once.  `id_of` gives an edge's id: the netlist's lists hold
    // their edges in id order (edges are appended with the next id, removal
    // keeps the order), so the edge is found by halving, which matters on
    // the fanout of a clock or another wide net.  Should the order not hold
    // there, the list is searched from the end instead.
    template <class ID_OF>
    void erase_sorted(const TDB_EDGE* edge, ID_OF id_of) {
        TDB_EDGE** d = mutable_data();
        const int id = id_of(edge);
        uint32_t lo = 0, hi = m_size;
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (id_of(d[mid]) < id)
                lo = mid + 1;
            else
                hi = mid;
        }
        uint32_t i = lo;
        if (i >= m_size || d[i] != edge) {
            for (i = m_size; i-- > 0;)
                if (d[i] == edge) break;
            if (i >= m_size) return;
        }
        std::memmove(d + i, d + i + 1, (m_size - i - 1) * sizeof(TDB_EDGE*));
        --m_size;
    }
    // Removes every edge for which `doomed` holds; the rest keep their order.
    template <class PRED>
    void remove_if(PRED doomed) {
        TDB_EDGE** d = mutable_data();
        uint32_t kept = 0;
        for (uint32_t i = 0; i < m_size; ++i)
            if (!doomed(d[i])) d[kept++] = d[i];
        m_size = kept;
    }
    void append(const TDB_EDGE_LIST& other) {
        for (TDB_EDGE* e : other) push_back(e);
    }
    void clear() {
        if (m_capacity > INLINE) delete[] m_heap;
        m_inline[0] = m_inline[1] = nullptr;
        m_size = 0;
        m_capacity = INLINE;
    }

private:
    static constexpr uint32_t INLINE = 2;
    TDB_EDGE** mutable_data() { return m_capacity > INLINE ? m_heap : m_inline; }
    void grow() {
        const uint32_t capacity = m_capacity * 2;
        TDB_EDGE** heap = new TDB_EDGE*[capacity];
        TDB_EDGE** d = mutable_data();
        for (uint32_t i = 0; i < m_size; ++i) heap[i] = d[i];
        if (m_capacity > INLINE) delete[] m_heap;
        m_heap = heap;
        m_capacity = capacity;
    }
    void take(TDB_EDGE_LIST& other) {
        if (other.m_capacity > INLINE) {
            m_heap = other.m_heap;
        } else {
            m_inline[0] = other.m_inline[0];
            m_inline[1] = other.m_inline[1];
        }
        m_size = other.m_size;
        m_capacity = other.m_capacity;
        other.m_inline[0] = other.m_inline[1] = nullptr;
        other.m_size = 0;
        other.m_capacity = INLINE;
    }

    union {
        TDB_EDGE* m_inline[INLINE] = {nullptr, nullptr};
        TDB_EDGE** m_heap;
    };
    uint32_t m_size = 0;
    uint32_t m_capacity = INLINE;
};

class TDB_EDGE_GROUP {
public:
    int size() const { return static_cast<int>(m_edges.size()); }
    bool empty() const { return m_edges.empty(); }
    TDB_EDGE_ITER begin() const { return TDB_EDGE_ITER(m_edges.begin()); }
    TDB_EDGE_ITER end() const { return TDB_EDGE_ITER(m_edges.end()); }
    TDB_EDGE* get_first_edge() const { return m_edges.empty() ? nullptr : m_edges.front(); }
    TDB_EDGE* at(int i) const { return m_edges[static_cast<size_t>(i)]; }

private:
    friend class TDB_NETLIST;
    TDB_EDGE_LIST m_edges;
};
class TDB_FANIN_EDGE_GROUP : public TDB_EDGE_GROUP {};
class TDB_FANOUT_EDGE_GROUP : public TDB_EDGE_GROUP {};

// ---------------------------------------------------------------------------
// TDB_NODE
// ---------------------------------------------------------------------------
class TDB_NODE {
public:
    int get_id() const { return m_id; }
    int get_atom_id() const { return m_atom_id; }
    const std::string& get_name() const { return m_name; }
    unsigned get_flags() const { return m_flags; }
    bool test_flag(unsigned flag) const { return (m_flags & flag) != 0; }

    // A register, latch or pin: timing paths start or end here.
    bool is_keeper() const { return (m_flags & (TDB_NODE_FLAG_PIN | TDB_NODE_FLAG_REG | TDB_NODE_FLAG_LATCH)) != 0; }
    bool is_reg() const { return (m_flags & TDB_NODE_FLAG_REG) != 0; }
    bool is_latch() const { return (m_flags & TDB_NODE_FLAG_LATCH) != 0; }
    bool is_pin() const { return (m_flags & TDB_NODE_FLAG_PIN) != 0; }

    // Never null.
    TDB_NODE_INFO* get_info() { return &m_info; }
    const TDB_NODE_INFO* get_info() const { return &m_info; }

    const TDB_FANIN_EDGE_GROUP& get_fanin_edge_group() const { return m_fanin[0]; }
    const TDB_FANOUT_EDGE_GROUP& get_fanout_edge_group() const { return m_fanout; }
    int fanin_edges_size() const { return m_fanin[0].size(); }
    int fanout_edges_size() const { return m_fanout.size(); }
    // The keeper's second input-edge range (list 2).
    TDB_EDGE_ITER keeper_input_edges_begin() const { return m_fanin[1].begin(); }
    TDB_EDGE_ITER keeper_input_edges_end() const { return m_fanin[1].end(); }
    int keeper_input_edges_size() const { return m_fanin[1].size(); }
    // One of the three fan-in lists by its selector bit (1, 2 or 4); null otherwise.
    const TDB_EDGE_GROUP* get_fanin_list(int selector) const {
        switch (selector) {
            case TDB_FANIN_GROUP: return &m_fanin[0];
            case TDB_KEEPER_INPUTS: return &m_fanin[1];
            case TDB_THIRD_FANIN_LIST: return &m_fanin[2];
            default: return nullptr;
        }
    }
    // Number of fan-in edges over the lists in `selector`.
    int get_num_fanin_edges(int selector = TDB_ALL_FANIN_LISTS) const;

    // Clock inputs of a register or latch: the edges of its fanin group.
    int get_num_of_clkin() const { return is_reg() || is_latch() ? m_fanin[0].size() : 0; }
    TDB_EDGE* get_clkin_edge(int i = 0) const;

    // Register micro set-up and clock-to-output delays (ps); TDB_ILLEGAL_DELAY
    // on other nodes.  Read through TDB_UTILITY.
    void set_tsu_delay(int tsu) {
        m_tsu = tsu;
        ++tdb_delay_writes;
    }
    void set_tco_delay(int tco) {
        m_tco = tco;
        ++tdb_delay_writes;
    }

private:
    friend class TDB_NETLIST;
    template <class> friend class TDB_CHUNKS;
    friend class TDB_UTILITY;
    TDB_NODE() = default;

    int m_id = -1;
    int m_atom_id = -1;
    unsigned m_flags = 0;
    int m_tsu = TDB_ILLEGAL_DELAY;
    int m_tco = TDB_ILLEGAL_DELAY;
    // Whether the netlist's term map entry of the node's output (input) term
    // names this node: setting the same term again then needs no look-up.
    bool m_maps_oterm = false;
    bool m_maps_iterm = false;
    // The fanout group still lists edges removed during a batch of edits
    // (see TDB_NETLIST::begin_edit_batch).
    bool m_fanout_pending = false;
    std::string m_name;
    TDB_NODE_INFO m_info;
    TDB_FANIN_EDGE_GROUP m_fanin[3];
    TDB_FANOUT_EDGE_GROUP m_fanout;
};

// ---------------------------------------------------------------------------
// TDB_EDGE
// ---------------------------------------------------------------------------
// Writes of a slack or slack ratio into any edge of the process so far: a
// reader that remembers edge values keeps them while this count stands.
extern unsigned long tdb_edge_timing_writes;

class TDB_EDGE {
public:
    int get_id() const { return m_id; }
    TDB_NODE* get_from_node() const { return m_from; }
    TDB_NODE* get_to_node() const { return m_to; }
    // The fan-in list of the destination that holds the edge (1, 2 or 4).
    int get_fanin_list() const { return m_list; }
    // A connection edge analysed by the delay calculator.
    bool is_for_tdc() const { return m_for_tdc; }
    // Sink input term of a connection edge (may be null).
    CDB_ATOM_ITERM* get_iterm() const { return m_iterm; }
    void set_iterm(CDB_ATOM_ITERM* iterm) { m_iterm = iterm; }
    // An edge into a register's or latch's fanin group.
    bool is_clock_edge() const { return m_clock; }

    // The delay record; never null.
    TDB_DELAY* get_delay_record() { return &m_delay; }
    const TDB_DELAY* get_delay_record() const { return &m_delay; }
    int get_delay(int kind, TDB_MAXMIN mm, int transition) const { return m_delay.get_delay(kind, mm, transition); }
    void set_delay(int kind, int value) { m_delay.set_delay(kind, value); }
    void set_delay(int kind, TDB_MAXMIN mm, int transition, int value) { m_delay.set_delay(kind, mm, transition, value); }
    // One value for all four interconnect delay values.
    void set_ic_delay_all(int d) { m_delay.set_delay(TDB_DELAY_IC, d); }
    int get_max_ic_delay() const { return m_delay.get_delay(TDB_DELAY_IC, TDB_MAX, TDB_WORST); }
    int get_min_ic_delay() const { return m_delay.get_delay(TDB_DELAY_IC, TDB_MIN, TDB_WORST); }
    int get_max_cell_delay() const { return m_delay.get_delay(TDB_DELAY_CELL, TDB_MAX, TDB_WORST); }
    int get_min_cell_delay() const { return m_delay.get_delay(TDB_DELAY_CELL, TDB_MIN, TDB_WORST); }

    // Slack (ps) and slack ratio stored by the last analysis (or by an estimator).
    int get_slack() const { return m_slack; }
    void set_slack(int slack) {
        m_slack = slack;
        ++tdb_edge_timing_writes;
    }
    float get_slack_ratio() const { return m_slack_ratio; }
    void set_slack_ratio(float ratio) {
        m_slack_ratio = ratio;
        ++tdb_edge_timing_writes;
    }

private:
    friend class TDB_NETLIST;
    template <class> friend class TDB_CHUNKS;
    TDB_EDGE() = default;

    int m_id = -1;
    int m_list = TDB_FANIN_GROUP;
    bool m_for_tdc = false;
    bool m_clock = false;  // kept up to date by the netlist
    // Removed during a batch of edits while still listed in its source's
    // fanout group (see TDB_NETLIST::begin_edit_batch).
    bool m_unlink_pending = false;
    TDB_NODE* m_from = nullptr;
    TDB_NODE* m_to = nullptr;
    CDB_ATOM_ITERM* m_iterm = nullptr;
    TDB_DELAY m_delay;
    int m_slack = TDB_NO_SLACK;
    float m_slack_ratio = 1.0f;
};

// Fan-in edges of a node over a set of its fan-in lists (OR of TDB_FANIN_LIST
// bits), list 1 first, then 2, then 4.
class TDB_EDGE_COMPOUND_ITER {
public:
    // Inline: the connection lookups walk one iterator per term asked.
    TDB_EDGE_COMPOUND_ITER(const TDB_NODE* node, int selector) : m_node(node), m_selector(selector) { settle(); }

    bool is_valid() const { return m_edge != nullptr; }
    explicit operator bool() const { return is_valid(); }
    TDB_EDGE* get_edge() const { return m_edge; }
    TDB_EDGE* operator*() const { return m_edge; }
    TDB_NODE* get_from_node() const { return m_edge ? m_edge->get_from_node() : nullptr; }
    TDB_EDGE_COMPOUND_ITER& operator++() {
        if (m_edge) {
            ++m_pos;
            settle();
        }
        return *this;
    }

private:
    // The edge at m_pos of the current list, else the first edge of the next
    // selected list that has one; null past the last.
    void settle() {
        m_edge = nullptr;
        if (!m_node) return;
        for (; m_list < 3; ++m_list, m_pos = 0) {
            const int bit = 1 << m_list;
            if (!(m_selector & bit)) continue;
            const TDB_EDGE_GROUP* group = m_node->get_fanin_list(bit);
            if (m_pos < group->size()) {
                m_edge = group->at(m_pos);
                return;
            }
        }
    }

    const TDB_NODE* m_node;
    int m_selector;
    int m_list = 0;  // 0, 1, 2 = lists 1, 2, 4
    int m_pos = 0;
    TDB_EDGE* m_edge = nullptr;
};

// ---------------------------------------------------------------------------
// TDB_TERM_NODE_MAP: atom terms to their timing nodes.  Open addressing with
// linear probing (removal shifts the run back, no tombstones): the term maps
// are asked for on every lookup of a connection's timing, and a node-based
// hash map spends most of that time following pointers.  Looked up and
// edited only; the order of visit() is that of the slots.
// ---------------------------------------------------------------------------
class TDB_TERM_NODE_MAP {
public:
    // The node of the term, or null.
    TDB_NODE* find(const void* key) const {
        if (m_count == 0 || !key) return nullptr;
        for (size_t i = slot_of(key);; i = (i + 1) & mask()) {
            if (!m_slots[i].key) return nullptr;
            if (m_slots[i].key == key) return m_slots[i].node;
        }
    }
    // A cache hint for the slot where find(key) starts looking.
    void prefetch(const void* key) const {
        if (m_count != 0) tdb_prefetch_computed(m_slots.data() + slot_of(key));
    }
    // The entry of the term, made (null) when absent.
    TDB_NODE*& at(const void* key);
    // Removes the term's entry when it names `node`.
    void erase_if(const void* key, const TDB_NODE* node);
    void clear();
    void reserve(size_t n);
    size_t size() const { return m_count; }
    template <class F>
    void visit(F f) const {
        for (const SLOT& slot : m_slots)
            if (slot.key) f(slot.key, slot.node);
    }

private:
    struct SLOT {
        const void* key = nullptr;
        TDB_NODE* node = nullptr;
    };
    size_t mask() const { return m_slots.size() - 1; }
    size_t slot_of(const void* key) const {
        const uint64_t x = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(x >> (64 - m_bits));
    }
    void grow(size_t slots);

    // Mapped for huge pages: every lookup reads a slot at a random place.
    std::vector<SLOT, MEM_HUGE_ALLOCATOR<SLOT>> m_slots;
    size_t m_count = 0;
    unsigned m_bits = 0;
};

// ---------------------------------------------------------------------------
// TDB_NETLIST
// ---------------------------------------------------------------------------
// The objects of one kind of a timing netlist, made in chunks and kept until
// the store goes: a first chunk of 1,024, then chunks of 2 MiB mapped for huge
// pages (MEM_HUGE_ALLOCATOR's mapping), since analyses and index fills read
// the nodes and edges of a large graph in no table order.
template <class T>
class TDB_CHUNKS {
public:
    TDB_CHUNKS() = default;
    TDB_CHUNKS(const TDB_CHUNKS&) = delete;
    TDB_CHUNKS& operator=(const TDB_CHUNKS&) = delete;
    ~TDB_CHUNKS() {
        for (const CHUNK& c : m_chunks) destroy(c.objects, c.count, c.count);
    }
    // A default-made object of a chunk, never handed out before.
    T* next() {
        if (m_chunks.empty() || m_used == m_chunks.back().count) grow();
        return &m_chunks.back().objects[m_used++];
    }

private:
    struct CHUNK {
        T* objects;
        size_t count;
    };
    static constexpr size_t FIRST = 1024;
    static constexpr size_t LATER = (size_t(2) << 20) / sizeof(T);
    static_assert(alignof(T) <= 16, "heap chunks are aligned to 16 bytes");

    void grow() {
        const size_t count = m_chunks.empty() ? FIRST : LATER;
        m_chunks.reserve(m_chunks.size() + 1);
        T* objects = static_cast<T*>(mem_huge_allocate(count * sizeof(T)));
        size_t made = 0;
        try {
            for (; made < count; ++made) new (objects + made) T();
        } catch (...) {
            destroy(objects, made, count);
            throw;
        }
        m_chunks.push_back({objects, count});
        m_used = 0;
    }
    // Destroys the first `made` objects of a chunk made for `count` and frees
    // its memory.
    static void destroy(T* objects, size_t made, size_t count) {
        for (size_t i = made; i > 0; --i) objects[i - 1].~T();
        mem_huge_release(objects, count * sizeof(T));
    }

    std::vector<CHUNK> m_chunks;
    size_t m_used = 0;
};

class TDB_NETLIST {
public:
    TDB_NETLIST();
    ~TDB_NETLIST();
    TDB_NETLIST(const TDB_NETLIST&) = delete;
    TDB_NETLIST& operator=(const TDB_NETLIST&) = delete;

    // -- construction (the builder, and tests that build graphs by hand) --
    // A new node gets the next id at the node-id bound.
    TDB_NODE* create_node(int atom_id, unsigned flags, const std::string& name);
    TDB_NODE* create_node(int atom_id, unsigned flags, std::string&& name);
    // A new edge gets the next id; it is appended to `from`'s fanout group and
    // to the fan-in list `list` (1, 2 or 4) of `to`.  Null (and an internal
    // error) for null nodes or a bad list.
    TDB_EDGE* create_edge(TDB_NODE* from, TDB_NODE* to, int list, bool for_tdc, CDB_ATOM_ITERM* iterm = nullptr);
    // Removes an edge; its id reads as absent afterwards.
    void delete_edge(TDB_EDGE* edge);
    // Removes a node with every edge into or out of it.
    void delete_node(TDB_NODE* node);
    // Marks a node as standing for an output term (replaces an earlier one).
    void set_node_oterm(TDB_NODE* node, CDB_ATOM_OTERM* oterm);
    void set_node_iterm(TDB_NODE* node, CDB_ATOM_ITERM* iterm);
    void set_node_name(TDB_NODE* node, const std::string& name);
    void set_node_flags(TDB_NODE* node, unsigned flags);
    // Drops every node and edge; the id bounds stay.
    void clear();
    // A batch of edits (a rebuild): until end_edit_batch, an edge removed
    // from a wide fanout group (a clock or another wide net) stays listed
    // there, marked, and the group is compacted once at the end, instead of
    // shifting the rest of the group at every removal.  The removed edge's
    // id reads as absent at once, as always; only a walk over such a fanout
    // group meets it before the end (delete_node skips it).  Batches do not
    // nest.
    void begin_edit_batch();
    void end_edit_batch();
    // Room for this many more nodes and edges (a builder's hint).
    void reserve(size_t nodes, size_t edges);
    // Room in the term maps for this many more output and input terms.
    void reserve_terms(size_t oterms, size_t iterms);

    // -- queries --
    int get_node_id_bound() const { return static_cast<int>(m_nodes.size()); }
    int get_edge_id_bound() const { return static_cast<int>(m_edges.size()); }
    int get_num_nodes() const { return m_num_nodes; }
    int get_num_edges() const { return m_num_edges; }
    // Null for an id out of range or a removed node.
    // Defined here: the builder and the readers of connection timing call
    // these for nearly every term and node they visit.
    TDB_NODE* find_node(int id) const {
        return id < 0 || id >= static_cast<int>(m_nodes.size()) ? nullptr : m_nodes[static_cast<size_t>(id)];
    }
    TDB_EDGE* find_edge(int id) const {
        return id < 0 || id >= static_cast<int>(m_edges.size()) ? nullptr : m_edges[static_cast<size_t>(id)];
    }
    TDB_NODE* get_tdb_node_from_oterm(const CDB_ATOM_OTERM* oterm) const {
        return oterm ? m_oterm_nodes.find(oterm) : nullptr;
    }
    TDB_NODE* get_tdb_node_from_iterm(const CDB_ATOM_ITERM* iterm) const {
        return iterm ? m_iterm_nodes.find(iterm) : nullptr;
    }
    // A cache hint for the term map's slot that get_tdb_node_from_iterm reads
    // first (walks over many terms issue these a few terms ahead).
    void prefetch_node_of_iterm(const CDB_ATOM_ITERM* iterm) const { m_iterm_nodes.prefetch(iterm); }
    int get_atom_node_id_from_tdb_node(const TDB_NODE* node) const;
    // Nodes by id, with null entries for removed ids.
    const std::vector<TDB_NODE*>& get_vec_of_nodes() const { return m_nodes; }

    // The edge table: edges by id with null entries for removed ids.  May be
    // missing (null) after discard_vec_of_edges; create_vec_of_edges builds it.
    std::vector<TDB_EDGE*>* get_vec_of_edges() { return m_has_vec_of_edges ? &m_edges : nullptr; }
    void create_vec_of_edges() { m_has_vec_of_edges = true; }
    // The edges by id whether or not the edge table is offered.
    const std::vector<TDB_EDGE*>& get_edge_storage() const { return m_edges; }
    void discard_vec_of_edges() { m_has_vec_of_edges = false; }

    // Per edge id the node ids of its ends and its fan-in list (from and to
    // -1 for a removed id), per node id its flags (0 for a removed id): what
    // the objects hold, in arrays that a walk over the whole graph reads in
    // id order instead of visiting every object.
    struct EDGE_ENDS {
        int from = -1;
        int to = -1;
        int list = 0;
    };
    const std::vector<EDGE_ENDS>& get_edge_ends() const { return m_edge_ends; }
    const std::vector<unsigned>& get_node_flags_by_id() const { return m_node_flags; }
    // Per 64 ids a word whose bit (id % 64) is set for a live node (edge):
    // ids are never reused, so after many rebuilds most ids are removed
    // ones, and a walk over the live objects in id order skips them 64 at a
    // time.
    const std::vector<uint64_t>& get_live_node_words() const { return m_live_node_words; }
    const std::vector<uint64_t>& get_live_edge_words() const { return m_live_edge_words; }

    // Raised on every change of the graph's shape, flags or names (not on
    // delay changes).
    unsigned long get_structure_version() const { return m_structure_version; }
    // A number no other timing netlist of the process has.
    unsigned long get_serial() const { return m_serial; }

    // Writes a line-based listing of nodes and edges with delays and slacks:
    //   tdb_netlist <nodes> <edges> <node id bound> <edge id bound>
    //   node <id> <atom id> <flags hex> <tsu> <tco> <name>
    //   edge <id> <from> <to> <list> <tdc> <ic max> <ic min> <cell max> <cell min> <slack> <ratio>
    // Returns false when the file cannot be written (one that cannot be
    // opened is reported by a warning line: FIO_FILE_SYSTEM::open_dump).
    bool dump_to_file(const FIO_PATH& path, bool append) const;
    bool dump_to_file(const std::string& path, bool append) const;
    // Consistency check (both ends of every edge agree, ids match their slots,
    // term maps point at live nodes).  Each fault is reported as an internal
    // error; returns whether all held.
    bool verify() const;

private:
    static void unlink(TDB_EDGE_LIST& list, const TDB_EDGE* edge);
    TDB_NODE* allocate_node();
    TDB_EDGE* allocate_edge();
    void release_node(TDB_NODE* node);
    void release_edge(TDB_EDGE* edge);

    TDB_CHUNKS<TDB_NODE> m_node_chunks;
    TDB_CHUNKS<TDB_EDGE> m_edge_chunks;
    std::vector<TDB_NODE*> m_free_nodes;
    std::vector<TDB_EDGE*> m_free_edges;
    std::vector<TDB_EDGE*> m_doomed_edges;  // delete_node's copy of the node's edges
    // The running batch of edits: removed edges still listed in a fanout
    // group, and the nodes whose groups list them (a node may be listed
    // again after it was released and reused; its flag tells).
    bool m_in_batch = false;
    std::vector<TDB_EDGE*> m_pending_edges;
    std::vector<TDB_NODE*> m_pending_nodes;
    // Fanout groups with more edges than this are compacted at the end of
    // a batch rather than at each removal.
    static constexpr size_t WIDE_FANOUT = 32;

    std::vector<TDB_NODE*> m_nodes;
    std::vector<TDB_EDGE*> m_edges;
    std::vector<EDGE_ENDS> m_edge_ends;  // by edge id
    std::vector<unsigned> m_node_flags;  // by node id
    std::vector<uint64_t> m_live_node_words;
    std::vector<uint64_t> m_live_edge_words;
    static void set_live(std::vector<uint64_t>& words, int id) {
        const size_t i = static_cast<size_t>(id);
        if (i / 64 >= words.size()) words.resize(i / 64 + 1, 0);
        words[i / 64] |= uint64_t(1) << (i % 64);
    }
    static void clear_live(std::vector<uint64_t>& words, int id) {
        const size_t i = static_cast<size_t>(id);
        words[i / 64] &= ~(uint64_t(1) << (i % 64));
    }
    int m_num_nodes = 0;
    int m_num_edges = 0;
    bool m_has_vec_of_edges = true;
    unsigned long m_structure_version = 0;
    unsigned long m_serial;
    TDB_TERM_NODE_MAP m_oterm_nodes;
    TDB_TERM_NODE_MAP m_iterm_nodes;
};

// Register timing of a keeper node.
class TDB_UTILITY {
public:
    TDB_UTILITY() = default;
    // Micro set-up time of a register (ps); TDB_ILLEGAL_DELAY for other nodes.
    int get_tsu_delay(const TDB_NODE* reg) const;
    // Clock-to-output time of a register (ps); TDB_ILLEGAL_DELAY for other nodes.
    int get_tco_delay(const TDB_NODE* reg) const;
};

// ---------------------------------------------------------------------------
// Clock requirements
// ---------------------------------------------------------------------------
// Periods of the design's clocks, by clock name (the name of the clock's root
// node: the clock pin), with a default for clocks not named and for paths from
// inputs to outputs.  Settings file, one entry a line, '#' starts a comment:
//   default_period <ps>
//   clock <name> <ps>
class TDC_CLOCK_REQUIREMENTS {
public:
    static constexpr int DEFAULT_PERIOD = 10000;

    int get_default_period() const { return m_default_period; }
    void set_default_period(int period) { m_default_period = period; }
    void set_clock_period(const std::string& clock, int period) { m_periods[clock] = period; }
    int get_clock_period(const std::string& clock) const;
    const std::map<std::string, int>& get_clock_periods() const { return m_periods; }
    bool operator==(const TDC_CLOCK_REQUIREMENTS& other) const {
        return m_default_period == other.m_default_period && m_periods == other.m_periods;
    }
    bool operator!=(const TDC_CLOCK_REQUIREMENTS& other) const { return !(*this == other); }
    void clear() {
        m_default_period = DEFAULT_PERIOD;
        m_periods.clear();
        m_source.clear();
        m_entries.clear();
    }

    // Replaces the settings with the contents of a settings file.  On a
    // malformed file nothing changes and `error` names the file and line.
    bool load_file(const std::string& path, std::string* error);
    bool load_text(const std::string& text, const std::string& source, std::string* error);
    // The first `clock` entry of the file last loaded (in file order) whose
    // name `is_clock` does not take, as "<source>:<line>: clock "<name>"
    // names no clock of the netlist (its clocks: ...)"; empty when every
    // entry names a clock.  `known` lists the netlist's clocks for the text.
    std::string find_entry_naming_no_clock(const std::function<bool(const std::string&)>& is_clock,
                                           const std::string& known) const;
    // Puts each `clock` entry of the file last loaded on the clocks the
    // analysis names (their roots): an entry may name another output on a
    // clock's network (a pin before a buffer or a gate), and `roots_of`
    // gives the roots it reaches.  Empty when done; else, with nothing
    // changed, "<source>:<line>: clock "<name>" is on the clock network of
    // "<other>" (line N), which already gives it a period: give one of them"
    // (when either entry is the root both reach), or "... clock "<name>"
    // reaches clock "<root>", as "<other>" (line N) does, which already
    // gives it a period: give one of them".
    std::string put_entries_on_roots(const std::function<std::vector<std::string>(const std::string&)>& roots_of);
    // The settings file beside a netlist file: the netlist's path with
    // ".clocks" appended.
    static std::string settings_path_for_netlist(const std::string& netlist_path);

    // Setup requirement from a launch clock of period `launch` to a capture
    // clock of period `capture`, both rising at 0: the smallest positive
    // distance from a launch edge to the next capture edge.
    static int get_inter_clock_requirement(int launch, int capture);

private:
    int m_default_period = DEFAULT_PERIOD;
    std::map<std::string, int> m_periods;
    // The file last loaded and its clock entries (line, name) in file order.
    std::string m_source;
    std::vector<std::pair<int, std::string>> m_entries;
};

// ---------------------------------------------------------------------------
// Sub-domain records
// ---------------------------------------------------------------------------
struct TDC_EDGE_TIMING_DATA {
    int m_slack = TDB_NO_SLACK;  // ps
    float m_slack_ratio = 1.0f;  // may be NaN when the analyser gives none
};

// Edge id -> timing of the edge in one sub-domain, in rising edge-id order.
class TDC_EDGE_TIMING_TABLE {
public:
    struct ENTRY {
        int m_edge_id;
        TDC_EDGE_TIMING_DATA m_data;
    };
    class ITERATOR {
    public:
        explicit ITERATOR(const ENTRY* p = nullptr) : m_p(p) {}
        int key() const { return m_p->m_edge_id; }
        const TDC_EDGE_TIMING_DATA& value() const { return m_p->m_data; }
        const ENTRY& operator*() const { return *m_p; }
        const ENTRY* operator->() const { return m_p; }
        ITERATOR& operator++() {
            ++m_p;
            return *this;
        }
        bool operator==(const ITERATOR& o) const { return m_p == o.m_p; }
        bool operator!=(const ITERATOR& o) const { return m_p != o.m_p; }

    private:
        const ENTRY* m_p;
    };

    unsigned int size() const { return static_cast<unsigned int>(m_entries.size()); }
    bool empty() const { return m_entries.empty(); }
    ITERATOR begin() const { return ITERATOR(m_entries.data()); }
    ITERATOR end() const { return ITERATOR(m_entries.data() + m_entries.size()); }
    // Null when the edge has no entry.
    const TDC_EDGE_TIMING_DATA* lookup(int edge_id) const;
    bool exists(int edge_id) const { return lookup(edge_id) != nullptr; }
    // Adds or replaces the entry of an edge.
    void set(int edge_id, const TDC_EDGE_TIMING_DATA& data);
    void reserve(size_t n) { m_entries.reserve(n); }
    void clear() { m_entries.clear(); }

private:
    std::vector<ENTRY> m_entries;
};

// Sub-domain types.
enum TDC_SUB_DOMAIN_TYPE { TDC_SUB_DOMAIN_CLOCK = 0, TDC_SUB_DOMAIN_TSU = 1, TDC_SUB_DOMAIN_TCO = 2, TDC_SUB_DOMAIN_TPD = 3 };

// Timing of one sub-domain of the last full analysis: a clock domain per
// (launch clock, capture clock) pair, and the io domains input -> register
// (TSU), register -> output (TCO) and input -> output (TPD).
struct TDC_SUB_DOMAIN_TIMING_DATA {
    // Edge id -> slack and slack ratio within this sub-domain.
    TDC_EDGE_TIMING_TABLE m_edge_timing_data;
    int m_type = TDC_SUB_DOMAIN_CLOCK;
    int m_requirement = 0;  // ps
    unsigned m_sub_domain_id = 0;
    int m_group_key = 0;
    bool m_io = false;
    bool m_inter_clock = false;
    // Not read by the engine: names of the launch and capture clocks ("" for
    // the io side) and the worst slack of the sub-domain.
    std::string m_launch_clock;
    std::string m_capture_clock;
    int m_worst_slack = TDB_NO_SLACK;
};

// ---------------------------------------------------------------------------
// Static timing analysis
// ---------------------------------------------------------------------------
// Per-keeper clock offsets (the estimator's register offsets): `capture` moves
// the clock of paths ending at the keeper, `launch` that of paths starting there.
struct TDC_KEEPER_CLOCK_OFFSET {
    int m_capture = 0;
    int m_launch = 0;
};

struct TDC_ANALYSIS_OPTIONS {
    bool m_collect_sub_domains = false;
    // Node id -> offset; may be null.
    const std::unordered_map<int, TDC_KEEPER_CLOCK_OFFSET>* m_keeper_offsets = nullptr;
};

struct TDC_ANALYSIS_RESULT {
    bool m_has_timing = false;     // at least one constrained path
    int m_worst_slack = TDB_NO_SLACK;
    double m_figure_of_merit = TDB_NO_SLACK;  // worst slack; 2147483647 without timing
    int m_num_clocks = 0;
    std::vector<std::string> m_clock_names;  // the clocks timed, by their roots' names (TDC_ANALYZER::get_clock_root)
    int m_num_loop_nodes = 0;      // nodes on combinational loops (not timed)
    std::vector<std::unique_ptr<TDC_SUB_DOMAIN_TIMING_DATA>> m_sub_domains;
};

// The analyser.  Arrival times run forward from the launching keepers over the
// current edge delays (TDB_MAX, worst transition); required times backward from
// the capturing keepers.  A register launches at its clock arrival (sum of edge
// delays on its clock path, the largest over clock-tree fan-ins) plus tco and
// captures at requirement + clock arrival (TDB_MIN) - tsu; inputs launch at 0,
// outputs capture at the requirement.  Each edge gets the least slack and the
// least slack ratio clamp(slack / requirement, 0, 1) over its sub-domains;
// edges on no constrained path get 2147483647 and 1.0.
class TDC_ANALYZER {
public:
    TDC_ANALYZER();
    ~TDC_ANALYZER();
    TDC_ANALYZER(const TDC_ANALYZER&) = delete;
    TDC_ANALYZER& operator=(const TDC_ANALYZER&) = delete;

    // Full analysis; writes slacks and ratios onto every edge.
    void analyze(TDB_NETLIST& netlist, const TDC_CLOCK_REQUIREMENTS& clocks, const TDC_ANALYSIS_OPTIONS& options,
                 TDC_ANALYSIS_RESULT& result);

    // Clock arrival at a register (TDB_MAX: larger transition per edge,
    // TDB_MIN: smaller; the largest over fan-ins of clock-tree nodes), as the
    // last analysis used it.  0 for a node without clock input.
    static int get_clock_delay_to_reg(const TDB_NODE* reg, TDB_MAXMIN mm);
    // The clock of a register or latch, the one rule for every user of the
    // clock file: the root of its clock network, reached from its first clock
    // input up through clock buffers (each by its first fan-in) and ending at
    // the first node that is no clock buffer's output: a pin, a register, or
    // the logic that gates the clock (a clock through logic is a clock of its
    // own, named by the gate).  The analysis looks the clock's period up by
    // the root's name.  Null for another node or a register without a clock
    // input.
    static const TDB_NODE* get_clock_root(const TDB_NODE* reg);

private:
    struct CACHE;
    std::unique_ptr<CACHE> m_cache;
};

// ---------------------------------------------------------------------------
// Delays of a fresh timing netlist
// ---------------------------------------------------------------------------
// What the builder writes on the edges and registers of a timing netlist.
class TDC_DELAY_CALCULATOR {
public:
    virtual ~TDC_DELAY_CALCULATOR() = default;
    // Interconnect delay of the connection that ends in `sink` (ps).
    virtual int get_interconnect_delay(const CDB_ATOM_ITERM* sink) const = 0;
    // Delay of the sink's cell from input `sink` to its output (ps).
    virtual int get_cell_delay(const CDB_ATOM_ITERM* sink) const = 0;
    // Clock-to-output and set-up time of the register behind `reg_out`.
    virtual int get_tco(const CDB_ATOM_OTERM* reg_out) const = 0;
    virtual int get_tsu(const CDB_ATOM_OTERM* reg_out) const = 0;
};

// Cell classes of the delay model.
enum TDC_CELL_CLASS {
    TDC_CELL_LUT = 0,  // LUT cells, adders, kesmin logic cells
    TDC_CELL_FF,
    TDC_CELL_LATCH,
    TDC_CELL_CLKBUF,
    TDC_CELL_PIN,  // pins, I/O cells, boundary ports, black boxes, PLLs
    TDC_CELL_RAM,
    TDC_CELL_MAC,
    TDC_CELL_OTHER,
    TDC_CELL_CLASS_COUNT
};

// The delay model of a family, read from a small settings file, one entry a
// line ('#' starts a comment).  get_entries() lists the entries (keyword and
// form) and get_class_name() names the cell classes; docs/reference.md
// describes each, and a test holds the page to these.
// The input port of a cell term is its lowest usage, except that a term used
// as a LUT data input (11..17) is looked up by its port-type field, so that
// the physical pin decides.
class TDC_DELAY_MODEL : public TDC_DELAY_CALCULATOR {
public:
    TDC_DELAY_MODEL();

    // The unit-delay preset: every LUT input 1000 ps, no interconnect, no tco,
    // tsu or clock delay.
    static TDC_DELAY_MODEL unit_delay();
    // The built-in model of a base family (a generic one for other codes).
    static TDC_DELAY_MODEL for_family(int family);
    // Settings text of the built-in models.
    static std::string get_builtin_settings(int family);
    static std::string get_unit_delay_settings();

    // The largest delay a settings file may give, in ps (tco and tsu also
    // no lower than its negative), so that sums of delays along paths and
    // over patterns stay far from the int range.
    static constexpr int MAX_DELAY_PS = 10000000;

    // The entries of a settings file, each a keyword and the form the
    // refusal of a malformed one quotes ("expected \"FORM\""), in the
    // reader's order; a line starting with another word is refused ("unknown
    // entry").
    struct ENTRY {
        enum KIND {
            NAME,
            FAMILY,
            CELL,
            TCO,
            TSU,
            CLOCK_NETWORK,
            INTERCONNECT_NOMINAL,
            INTERCONNECT_PLACED,
            INTERCONNECT_PARAMS
        };
        KIND kind;
        const char* keyword;
        const char* form;
    };
    static const std::vector<ENTRY>& get_entries();
    // A cell class as the settings file names it ("lut", "ff", ...).
    static const char* get_class_name(TDC_CELL_CLASS cls);

    // Reads a settings file: a regular file or a pipe ("<path>: is a
    // directory", "<path>: not a regular file", "<path>: read error: ..."
    // otherwise), then load_text.
    bool load_file(const std::string& path, std::string* error);
    // Replaces the model; on error nothing changes and `error` names the
    // source and line.  A text that gives no delay (empty; blank lines and
    // comments; only the name, the family, "interconnect_placed nominal" or
    // interconnect_params, which only "interconnect_placed pldm" reads) is
    // refused:
    // "<source>: empty file: not a delay model", "<source>: no delay entry:
    // not a delay model".
    bool load_text(const std::string& text, const std::string& source, std::string* error);

    const std::string& get_name() const { return m_name; }
    int get_family() const { return m_family; }
    int get_cell_delay(TDC_CELL_CLASS cls, int input_port) const;
    // The extra data-input delay of a LUT whose output is 1 at all-zero inputs.
    int get_lut_inverting_output_delay() const { return m_lut_inverting_output; }
    // Whether a LUT cell in normal mode outputs 1 when all its data inputs
    // are 0 (by the family's own mask order and input polarities).
    static bool is_lut_output_high_at_zero(const CDB_ATOM_NODE* atom);
    int get_tco(TDC_CELL_CLASS cls) const { return m_tco[cls]; }
    int get_tsu(TDC_CELL_CLASS cls) const { return m_tsu[cls]; }
    int get_clock_network_delay() const { return m_clock_network; }
    int get_nominal_interconnect_delay() const { return m_nominal; }
    bool uses_placement() const { return m_placed; }
    // Interconnect between two placed atoms (x, y in LAB coordinates).
    int get_placed_interconnect_delay(int x1, int y1, int x2, int y2) const;
    // The same as parameters of the placement distance model: the family's
    // (pldm) or those of an "interconnect_params FIXED PER_LAB" entry, or the
    // nominal delay at every distance.
    PLDM_DELAY_PARAMS get_placed_interconnect_params() const;
    // Whether the two models give every delay alike (the name aside).
    bool has_same_delays(const TDC_DELAY_MODEL& other) const;
    // Whether the model gives every delay as the built-in model of its family
    // does (for_family(get_family())).
    bool is_builtin() const { return has_same_delays(for_family(m_family)); }

    // Delay class of an atom and the port a term's delay is looked up by.
    static TDC_CELL_CLASS get_cell_class(const CDB_ATOM_NODE* atom);
    static int get_delay_port(const CDB_ATOM_ITERM* term);
    // Whether a term is a clock input of a register-like atom.
    static bool is_clock_input(const CDB_ATOM_ITERM* term);
    // LAB coordinates of a placed atom from the current device's die
    // information; false when the atom is not placed.
    static bool get_atom_xy(const CDB_ATOM_NODE* atom, int* x, int* y);

    // TDC_DELAY_CALCULATOR
    int get_interconnect_delay(const CDB_ATOM_ITERM* sink) const override;
    int get_cell_delay(const CDB_ATOM_ITERM* sink) const override;
    // Both delays of the connection into `sink` (a term of an atom or not),
    // as the two calls above give them, with the term's clock role and the
    // sink's cell class found once.
    void get_connection_delays(const CDB_ATOM_ITERM* sink, int* interconnect, int* cell) const;
    int get_tco(const CDB_ATOM_OTERM* reg_out) const override;
    int get_tsu(const CDB_ATOM_OTERM* reg_out) const override;

private:
    // The two delays of the connection into `sink`, with its clock role
    // (is_clock_input) given.
    int interconnect_delay(const CDB_ATOM_ITERM* sink, bool clock) const;
    int cell_delay(const CDB_ATOM_ITERM* sink, bool clock) const;

    std::string m_name;
    int m_family = 0;
    std::map<int, int> m_cell[TDC_CELL_CLASS_COUNT];  // input port -> ps
    int m_cell_default[TDC_CELL_CLASS_COUNT];
    int m_tco[TDC_CELL_CLASS_COUNT];
    int m_tsu[TDC_CELL_CLASS_COUNT];
    int m_clock_network = 0;
    int m_nominal = 0;
    bool m_placed = false;
    // "interconnect_params FIXED PER_LAB": the placed interconnect's own
    // distance parameters instead of the family's.
    bool m_has_placed_params = false;
    int m_placed_fixed = 0;
    int m_placed_per_lab = 0;
    int m_lut_inverting_output = 0;
};

// Builds and updates a timing netlist from an atom netlist.
//
// Per atom: a node per output term (a keeper node for registered outputs and
// pins, an ordinary node otherwise), a node per input term that has a source,
// with the connection edge from the source's node (interconnect + the cell's
// arc delay from that input) and zero-delay edges to the atom's output nodes
// (register clock inputs into the keeper's fanin group, other register inputs
// into its second range).  Node and edge ids follow the objects: a rebuild
// keeps the id of every node and edge that is still there, and gives new ones
// ids at the bounds.
class TDC_TIMING_GRAPH_BUILDER {
public:
    TDC_TIMING_GRAPH_BUILDER();
    ~TDC_TIMING_GRAPH_BUILDER();
    TDC_TIMING_GRAPH_BUILDER(const TDC_TIMING_GRAPH_BUILDER&) = delete;
    TDC_TIMING_GRAPH_BUILDER& operator=(const TDC_TIMING_GRAPH_BUILDER&) = delete;

    // Every atom of `netlist`; atoms gone since the last build lose their nodes.
    void build_all(const CDB_ATOM_NETLIST* netlist, TDB_NETLIST* tdb);
    // The atoms with the given ids (and, where connections changed, their
    // neighbours); ids of atoms no longer in the netlist lose their nodes.
    // Atoms changed without being named (new or replaced atom objects, terms
    // added or removed, connections moved) are found and rebuilt too, so that
    // the timing netlist never keeps a term the atom netlist has dropped.
    void update(const CDB_ATOM_NETLIST* netlist, TDB_NETLIST* tdb, const std::vector<int>& changed_atom_ids);
    // Writes fresh delays on every edge and register of `tdb` (this
    // discards delays written since the last call).
    void annotate_delays(TDB_NETLIST* tdb, const TDC_DELAY_CALCULATOR& delays) const;
    // Forget every atom (a new timing netlist follows).
    void reset();
    // How many atom ids the builder's tables hold room for: small blocks of
    // consecutive ids, made for the ids it holds nodes of, whatever the size
    // of the ids and the distance between them.  Their memory follows it.
    size_t get_atom_id_span() const;

private:
    struct IMPL;
    std::unique_ptr<IMPL> m_impl;
};

// ---------------------------------------------------------------------------
// Host analyser accessories
// ---------------------------------------------------------------------------
// The analyser's parameter block, by name.  The stand-in analyser ignores the
// values; the engine copies, overrides and prints them.
struct TDC_PARAMETERS {
    int p0 = 0;
    int p4 = 0;
    int p8 = 0;
    int p12 = 0;
    float f16 = 0.0f;
    float f20 = 0.0f;
    float f24 = 0.0f;
    float f28 = 0.0f;
    int p32 = 0;
    const char* name = nullptr;
    unsigned char b52 = 0;
    unsigned char b54 = 0;
    unsigned char b55 = 0;
    unsigned char b56 = 0;
    unsigned char b58 = 0;
    unsigned char b59 = 0;
};

struct TDC_ANALYSIS_RECORD {
    double m_figure_of_merit = TDB_NO_SLACK;
};

// Settings record of the Tcl provider's set-up call.
struct TDC_SETUP_SETTINGS {
    int m_value = 1000;
    bool m_flag = true;
    int m_delays[3] = {TDB_ILLEGAL_DELAY, TDB_ILLEGAL_DELAY, TDB_ILLEGAL_DELAY};
};

// The host analyser's accessory object.  A host drives it like this:
//   get_taint_change_set(ids)       -> add_changed_atoms(ids)
//   taint_all / force_timing_rebuild -> request_full_rebuild()
//   init_tdc_utility(timing, ...)    -> refresh_timing_netlist(atom netlist, forced),
//                                       then hand the engine a new TDC_UTILITY(this)
//   free_tdc_utility                 -> delete that utility
//   get_figure_of_merit              -> get_last_figure_of_merit()
// After a netlist is restored from disk (new atom objects under the same ids)
// the next refresh must be a full one.
class TDC_ACCESSORIES {
public:
    TDC_ACCESSORIES();
    ~TDC_ACCESSORIES();
    TDC_ACCESSORIES(const TDC_ACCESSORIES&) = delete;
    TDC_ACCESSORIES& operator=(const TDC_ACCESSORIES&) = delete;

    // Current timing netlist; null when none exists.
    TDB_NETLIST* get_tdb_netlist() const { return m_netlist.get(); }
    // Installs a timing netlist built elsewhere (tests); replaces the current one.
    void set_tdb_netlist(std::unique_ptr<TDB_NETLIST> netlist);
    void drop_tdb_netlist();

    TDC_PARAMETERS& get_parameters() { return m_parameters; }
    TDC_CLOCK_REQUIREMENTS& get_clock_requirements() { return m_clocks; }

    // Full analysis of the current timing netlist (argument and parameter
    // block as the engine passes them; their values do not change the
    // analysis).  The record's figure of merit is the worst slack in ps
    // (2147483647 without timing).  Without a timing netlist the record holds
    // 2147483647 and nothing else happens.
    TDC_ANALYSIS_RECORD run_analysis(int mode, const TDC_PARAMETERS& parameters, bool flag);
    // Result of the last analysis.
    const TDC_ANALYSIS_RESULT& get_last_result() const { return m_last; }
    // Analyses run_analysis has made since the process started.
    unsigned long get_analysis_count() const { return m_analysis_count; }
    double get_last_figure_of_merit() const { return m_last.m_figure_of_merit; }

    // "Its static timing analyser is running" / "early timing available".
    bool is_sta_running() const { return m_sta_running; }
    void set_sta_running(bool on) { m_sta_running = on; }

    // Timing-assignment compatibility of two output terms: compatible unless
    // the pair was marked.  Marks are kept by (atom id, port type, index) of
    // both terms, in either order, and by the terms' instance names.  A term
    // whose assignments were copied from another output (see
    // record_timing_assignment_copy) answers as that output: the copies are
    // followed back to the original name before the marks are read.
    bool are_oterm_timing_constraints_compatible(const CDB_ATOM_OTERM* a, const CDB_ATOM_OTERM* b) const;
    void mark_oterm_timing_constraints_incompatible(const CDB_ATOM_OTERM* a, const CDB_ATOM_OTERM* b);
    void clear_oterm_timing_constraint_marks() {
        m_incompatible.clear();
        m_incompatible_names.clear();
    }
    // The host copied the timing assignments of the output named `from` to
    // the output named `to` (full instance paths); a later copy of the same
    // `to` replaces the record.
    void record_timing_assignment_copy(const std::string& from, const std::string& to);
    // The same record by the two names, whose paths are read only when a
    // question needs the records (the engine copies assignments for every
    // register it moves, and few runs ask).  Names live as long as their
    // manager and never change their path, so the record reads the same
    // then as now.
    void record_timing_assignment_copy(const HDB_INSTANCE_NAME* from, const HDB_INSTANCE_NAME* to);
    // The name `name` was copied from, followed back to an output that is no
    // copy; `name` itself when it is none.
    std::string get_original_timing_assignment_name(const std::string& name) const;

    // Sub-domain records of full analyses while collection is on.
    void set_sub_domain_data_collection(bool on) { m_collect = on; }
    bool is_sub_domain_data_collection_on() const { return m_collect; }
    // Records of the last analysis run while collection was on (empty vector
    // when none), in index order.
    std::vector<TDC_SUB_DOMAIN_TIMING_DATA*>* get_sub_domain_timing_data() { return &m_records_view; }
    void release_sub_domain_timing_data();

    // Tcl provider: set up timing for a netlist, analyse, finish.  The set-up
    // builds a fresh timing netlist of `netlist` with the built-in delay
    // model of the netlist's family (whatever model was set before); finish
    // drops that timing netlist and puts the earlier model back, so that the
    // accessories hold nothing of a netlist the caller may free afterwards.
    bool setup_timing(CMP_FACADE* facade, CDB_ATOM_NETLIST* netlist, const TDC_SETUP_SETTINGS& settings, int mode);
    bool analyze(int a, int b, int c, int d);
    void finish();

    // Keeper offsets applied by run_analysis (none by default).
    void set_keeper_offsets(const std::unordered_map<int, TDC_KEEPER_CLOCK_OFFSET>* offsets) { m_offsets = offsets; }

    // -- building the timing netlist (the host's init_tdc_utility) --
    // The delay model of fresh timing netlists.  Without one, the built-in
    // model of the netlist's family is taken at the first build.
    void set_delay_model(const TDC_DELAY_MODEL& model);
    bool has_delay_model() const { return m_model != nullptr; }
    const TDC_DELAY_MODEL* get_delay_model() const { return m_model.get(); }
    // Atoms changed since the last refresh (the taint change set).
    void add_changed_atoms(const std::vector<int>& atom_ids);
    // The next refresh rebuilds every atom (taint_all, force_timing_rebuild).
    void request_full_rebuild() { m_full_pending = true; }
    bool is_full_rebuild_pending() const { return m_full_pending; }
    // Brings the timing netlist up to `netlist`: every atom the first time,
    // after request_full_rebuild or with `full`; else the changed atoms.  Ids
    // of nodes and edges that stay keep their values.  Then every edge and
    // register gets fresh delays from the delay model.  When nothing changed
    // since the last refresh (no reported atom, no edit of any atom netlist,
    // no delay written into the timing netlist, the same delay model and
    // device), the netlist is left as it is: a rebuild would give it again.
    void refresh_timing_netlist(const CDB_ATOM_NETLIST* netlist, bool full);
    // Whether the current timing netlist was built over atoms that are not
    // `netlist`'s of now: over another netlist, or over this one before its
    // atoms were replaced wholesale (a state restore, a netlist freed and
    // another made at its address).  Its terms are then not (or no longer)
    // `netlist`'s: nothing may read them before a refresh rebuilds it.
    // False without a timing netlist and for one installed from elsewhere.
    bool is_built_over_other_atoms(const CDB_ATOM_NETLIST* netlist) const;
    // Whether atoms left `netlist`, or terms of its atoms were freed, since
    // the current timing netlist was last brought up to it (its removal
    // count moved): the timing netlist may then point at freed terms, and
    // whatever reads its terms refreshes it first.  False without a timing
    // netlist, for one installed from elsewhere and for one built over other
    // atoms (is_built_over_other_atoms answers that).
    bool has_removals_since_refresh(const CDB_ATOM_NETLIST* netlist) const;
    // Loads the clock settings file beside a netlist file when there is one
    // (TDC_CLOCK_REQUIREMENTS::settings_path_for_netlist); false, with
    // `error` set, for a malformed or unreadable file and for a FIFO there
    // (refused unopened: the user names no pipe there).
    bool load_clock_requirements_beside(const std::string& netlist_path, std::string* error);

    // Returns the accessories to their start state (tests).
    void reset();

private:
    std::unique_ptr<TDB_NETLIST> m_netlist;
    std::unique_ptr<TDC_TIMING_GRAPH_BUILDER> m_builder;
    std::unique_ptr<TDC_DELAY_MODEL> m_model;
    std::vector<int> m_changed;
    bool m_full_pending = false;
    bool m_external_netlist = false;  // installed by set_tdb_netlist
    const CDB_ATOM_NETLIST* m_built_from = nullptr;
    unsigned long m_built_generation = 0;  // m_built_from's generation then
    unsigned long m_built_removals = 0;    // its removal count at the last refresh
    // What the timing netlist and its delays were last brought up to: a
    // refresh with no reported change finds the same counts and returns
    // early, the netlist and every delay being what a rebuild would give.
    struct SYNC_POINT {
        bool valid = false;
        unsigned long cdb_edits = 0;
        unsigned long delay_writes = 0;
        unsigned long structure_version = 0;
        unsigned long serial = 0;
        unsigned long device_generation = 0;
        const TDC_DELAY_MODEL* model = nullptr;
    };
    SYNC_POINT m_synced;
    bool is_in_sync_with(const CDB_ATOM_NETLIST* netlist) const;
    TDC_ANALYZER m_analyzer;
    // What the last analysis of run_analysis ran on, and the slack writes
    // after it: an analysis of the same netlist, delays and clocks, with
    // every edge still holding what it wrote, would write the same again.
    struct ANALYSIS_POINT {
        bool valid = false;
        const TDB_NETLIST* netlist = nullptr;
        unsigned long serial = 0;
        unsigned long structure_version = 0;
        unsigned long delay_writes = 0;
        unsigned long edge_timing_writes = 0;
        TDC_CLOCK_REQUIREMENTS clocks;
    };
    ANALYSIS_POINT m_analysed;
    bool is_analysis_current() const;
    TDC_PARAMETERS m_parameters;
    TDC_CLOCK_REQUIREMENTS m_clocks;
    TDC_ANALYSIS_RESULT m_last;
    bool m_sta_running = true;
    bool m_collect = false;
    std::vector<std::unique_ptr<TDC_SUB_DOMAIN_TIMING_DATA>> m_records;
    std::vector<TDC_SUB_DOMAIN_TIMING_DATA*> m_records_view;
    std::set<std::pair<std::tuple<int, int, int>, std::tuple<int, int, int>>> m_incompatible;
    std::set<std::pair<std::string, std::string>> m_incompatible_names;
    mutable std::map<std::string, std::string> m_copied_from;  // copy's name -> the name it was copied from
    // Copies recorded by name and not yet in m_copied_from, in call order
    // (from, to); taken in before anything reads or adds to the map.
    mutable std::vector<std::pair<const HDB_INSTANCE_NAME*, const HDB_INSTANCE_NAME*>> m_pending_copies;
    void take_in_pending_copies() const;
    const std::unordered_map<int, TDC_KEEPER_CLOCK_OFFSET>* m_offsets = nullptr;
    CDB_ATOM_NETLIST* m_setup_netlist = nullptr;
    bool m_setup_active = false;
    std::unique_ptr<TDC_DELAY_MODEL> m_model_before_setup;
    unsigned long m_analysis_count = 0;
};

// The host analyser's accessory object (one per process).
TDC_ACCESSORIES* tdc_get_accessories();

// The delay-calculator utility the host builds for the engine (its
// init_tdc_utility) over the accessories' timing netlist.  The first four
// operations are the ones the engine calls, in this order.
class TDC_UTILITY {
public:
    explicit TDC_UTILITY(TDC_ACCESSORIES* accessories);
    virtual ~TDC_UTILITY();
    TDC_UTILITY(const TDC_UTILITY&) = delete;
    TDC_UTILITY& operator=(const TDC_UTILITY&) = delete;

    // Full analysis (legacy figure-of-merit mode when `legacy`).
    virtual void analyze(bool legacy);
    // Figure of merit of the last analysis, whole ps (2147483647 without timing).
    virtual int get_legacy_figure_of_merit();
    // Slack (ps) and raw slack ratio of the connection into the input of
    // `node` found by (port type or usage, index), from the last analysis;
    // 2147483647 and 1.0 for an input without a connection edge.
    virtual int get_slack_of_connection(CDB_ATOM_NODE* node, int port_type, int port_index);
    virtual double get_slack_ratio_of_connection(CDB_ATOM_NODE* node, int port_type, int port_index);
    // The same answer for the connection into `iterm`, asked by its node,
    // its port type and its index (counted as that call).  The node's look
    // for the term is skipped while it is known to find `iterm` itself: no
    // atom netlist edit since it last did.
    double get_slack_ratio_of_term(const CDB_ATOM_ITERM* iterm);
    // get_slack_ratio_of_term's answer when the index holds it at once (the
    // term's entry is current and known to be found by the term's own port
    // type and index): true with *ratio set, counted as that call.  False,
    // with nothing counted or changed, otherwise.  For walks over many terms.
    bool find_current_slack_ratio_of_term(const CDB_ATOM_ITERM* iterm, double* ratio);
    // find_current_slack_ratio_of_term's answers for `count` terms, nothing
    // counted or changed: raw[i] the ratio where the index holds the answer
    // for terms[i] at once, NaN where it does not (or holds NaN).  The reads
    // of several terms are in flight at a time.  For walks that learn the
    // answers before they ask (count_slack_ratio_reads counts the asks).
    void peek_current_slack_ratios(const TDC_TERM_READ* terms, size_t count, double* raw) const;
    void count_slack_ratio_reads(int count) { m_slack_ratio_calls += count; }
    // For a walk that asks about most input terms of `atoms`: brings the
    // index up to date for all of them in one pass over the atoms (what the
    // lookups would learn one by one: the same answers).
    void index_terms_of(const CDB_ATOM_NETLIST* atoms);
    // For a walk that asks about every input term of `atoms` once: as
    // index_terms_of, and every entry also gets the current edge values and
    // learns whether its node finds its term by the term's port type and
    // index, so that find_current_slack_ratio_of_term answers every term its
    // node finds so.  Nothing is counted.
    void index_every_term_for_reading(const CDB_ATOM_NETLIST* atoms);
    // Records that the timing assignments of `from` were copied to `to`.
    virtual void copy_timing_assignments(const char* from, const char* to);
    // The same by the two names (both non-null), whose full paths are read
    // when the records are: a name keeps its path while its manager lives.
    void copy_timing_assignments(const HDB_INSTANCE_NAME* from, const HDB_INSTANCE_NAME* to);

    // The recorded copies, (from, to) paths in call order.
    const std::vector<std::pair<std::string, std::string>>& get_copied_timing_assignments() const;
    TDC_ACCESSORIES* get_accessories() const { return m_accessories; }
    // The connection edge into an input term (null when none).
    TDB_EDGE* find_connection_edge(const CDB_ATOM_ITERM* iterm) const;

    // Calls into the slack, slack-ratio and legacy-FOM operations since the
    // utility was built (so that a test can tell an answer came without it).
    int get_slack_calls() const { return m_slack_calls; }
    int get_slack_ratio_calls() const { return m_slack_ratio_calls; }
    int get_legacy_fom_calls() const { return m_legacy_fom_calls; }
    int get_query_calls() const { return m_slack_calls + m_slack_ratio_calls + m_legacy_fom_calls; }

private:
    // One remembered answer of find_connection_edge, by atom id and term
    // position; it holds while the term at that position is still `iterm`.
    // The edge's slack and ratio are copied into the entry as well and read
    // from there while no edge value was written since (`writes`), so that a
    // walk over many terms does not visit every edge again.
    // What the quick answer reads comes first, so that fewer entries have
    // it across two cache lines.
    struct CONNECTION_ENTRY {
        const CDB_ATOM_ITERM* iterm = nullptr;
        unsigned long writes = 0;
        // cdb_netlist_edits + 1 when the node last found `iterm` by its own
        // port type and index (0: not known).
        unsigned long found_by_type = 0;
        float slack_ratio = 1.0f;
        int slack = TDB_NO_SLACK;
        TDB_EDGE* edge = nullptr;
    };
    // An atom's entries: `size` entries from `first` in m_connection_entries,
    // valid while `stamp` is the current one (the table holds only entries
    // made under the current stamp).
    struct CONNECTION_ROW {
        unsigned long stamp = 0;
        int first = 0;
        int size = 0;
    };
    // find_connection_edge through the index: a lookup of the timing node
    // and a walk of its fan-in only the first time a term is asked after the
    // timing netlist's shape changed (or another timing netlist came).  The
    // entry holds the edge's current slack values; null for a term the index
    // does not hold (no atom id or position).
    const CONNECTION_ENTRY* lookup_connection_entry(const CDB_ATOM_ITERM* iterm);
    // The node's term by (port type, index) and its entry; the entry learns
    // that its term is found so when the term has that port type and index.
    const CONNECTION_ENTRY* lookup_connection_by_type(CDB_ATOM_NODE* node, int port_type, int port_index,
                                                      const CDB_ATOM_ITERM** iterm);

    // Whether the index was made for `netlist` as it is now.
    bool index_is_current_for(const TDB_NETLIST* netlist) const {
        return netlist && netlist == m_index_netlist && netlist->get_serial() == m_index_serial &&
               netlist->get_structure_version() == m_index_version && m_index_stamp != 0;
    }
    // The entry of the term at `position` of atom `atom_id` when the row of
    // the current stamp has one (any term's), else null.
    const CONNECTION_ENTRY* entry_at(int atom_id, int position) const {
        const CONNECTION_ROW* row = m_connection_rows.find(atom_id);
        if (!row || row->stamp != m_index_stamp || static_cast<unsigned>(position) >= static_cast<unsigned>(row->size))
            return nullptr;
        return &m_connection_entries[static_cast<size_t>(row->first + position)];
    }
    // Whether `entry` answers for `iterm` at once: it holds the term, the
    // current edge values, and the node finds the term by its own port.
    static bool answers_now(const CONNECTION_ENTRY* entry, const CDB_ATOM_ITERM* iterm);
    // A new stamp (and an empty table) when the index was made for another
    // timing netlist or shape.
    void renew_stamp_if_stale(const TDB_NETLIST* netlist);
    // Every input term of `atoms` that its row does not hold yet gets its
    // entry under the current stamp.
    void fill_every_term(const CDB_ATOM_NETLIST& atoms, const TDB_NETLIST* netlist);

    TDC_ACCESSORIES* m_accessories;
    // Copies the current slack values of the edge into the entry.
    static void refresh_values(CONNECTION_ENTRY* entry);
    // Copies the current values into every entry of the table in one walk.
    void refresh_all_values();

    // Rows by atom id over one flat table of entries; a row that needs more
    // positions gets a new place at the end.  The rows take memory by the
    // atoms present, not by the largest id or the spread of the ids (see
    // MEM_ID_TABLE; blocks of 256 KiB while the ids are dense).
    // Both are read in walk order, not table order: the entries, once
    // large, are mapped for huge pages.
    using CONNECTION_ROWS = TDB_ID_BLOCKS<CONNECTION_ROW, 14>;
    CONNECTION_ROWS m_connection_rows;
    std::vector<CONNECTION_ENTRY, MEM_HUGE_ALLOCATOR<CONNECTION_ENTRY>> m_connection_entries;
    // Entries refreshed one by one since the edge values last changed: past
    // a share of the table the rest are refreshed in one walk.
    unsigned long m_refresh_writes = 0;
    size_t m_single_refreshes = 0;
    const TDB_NETLIST* m_index_netlist = nullptr;
    unsigned long m_index_serial = 0;
    unsigned long m_index_version = 0;
    unsigned long m_index_stamp = 0;
    int m_slack_calls = 0;
    int m_slack_ratio_calls = 0;
    int m_legacy_fom_calls = 0;
    mutable std::vector<std::pair<std::string, std::string>> m_copies;
    // Copies recorded by name and not yet in m_copies (which they follow).
    mutable std::vector<std::pair<const HDB_INSTANCE_NAME*, const HDB_INSTANCE_NAME*>> m_pending_copies;
};

// Timing root of the Tcl package: opens timing for a compile of a facade.
// Invoke modes: 1 post-map, 4 post-fit.
class TAPI_ROOT {
public:
    enum INVOKE_MODE { INVOKE_POST_MAP = 1, INVOKE_POST_FIT = 4 };

    TAPI_ROOT(CMP_FACADE* facade, bool flag);
    ~TAPI_ROOT();
    TAPI_ROOT(const TAPI_ROOT&) = delete;
    TAPI_ROOT& operator=(const TAPI_ROOT&) = delete;

    // False for an unknown invoke mode or when already started.
    bool start(int invoke_mode, bool flag, int timing_models);
    void end();
    bool is_started() const { return m_started; }
    int get_invoke_mode() const { return m_invoke_mode; }
    CMP_FACADE* get_facade() const { return m_facade; }

private:
    CMP_FACADE* m_facade;
    bool m_started = false;
    int m_invoke_mode = 0;
};
