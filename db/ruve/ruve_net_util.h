// Net utilities: the per-family questions about cells, chains, connections and
// LUT masks (RUVE_NET_UTIL and its family classes), and the deterministic
// ordering of netlist objects with the insertion-ordered node sets.
//
// One net utility exists per API (made by the family factory); every
// algorithm asks it what a cell is, what its LUT computes and how its chain
// continues, and edits connections and masks through its logged edits.
#pragma once

#include <algorithm>
#include <cstdint>
#include <list>
#include <set>
#include <string>
#include <string_view>
#include <iterator>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "suite/cdb/cdb_netlist.h"
#include "suite/mem/mem_pointer_map.h"

#include "suite/cdb/cdb_lutmask.h"
#include "suite/cdb/cdb_netlist.h"

enum DB_INPUT_PORT_TYPE : int;
enum DB_OUTPUT_PORT_TYPE : int;
enum CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM : int;
class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class RUVE_API;
class RUVE_CANONICAL_NODE_INFO;
class RUVE_CDB_INTERFACE;
class RUVE_TIMING;
class CDB_LUTMASK;
class CDB_RE_NODE;
class CDB_RE_OBJECT;
class HDB_INSTANCE_NAME;

// ---------------------------------------------------------------------------
// Deterministic ordering
// ---------------------------------------------------------------------------
// A total order that looks only at atom ids (unsigned), port types (signed;
// an input without usage counts as 5147) and indices within the port type
// (unsigned 16-bit), never at addresses.

bool deterministic_less(const CDB_ATOM_NODE* node_a, const CDB_ATOM_NODE* node_b);
bool deterministic_less(const CDB_ATOM_OTERM* oterm_a, const CDB_ATOM_OTERM* oterm_b);
bool deterministic_less(const CDB_ATOM_ITERM* iterm_a, const CDB_ATOM_ITERM* iterm_b);
// The port type an input term is ordered by: its usage, 5147 without one.
int deterministic_port_of(const CDB_ATOM_ITERM* iterm);

// Comparator for ordered containers of netlist objects.  It passes its
// operands in reverse, so every set and map keyed by it iterates in
// DESCENDING order (largest atom id first).
template <class T>
struct DETERMINISTIC_LESS {
    bool operator()(const T& a, const T& b) const { return deterministic_less(b, a); }
};

// Comparator for ordered containers that iterate in ASCENDING deterministic
// order (smallest atom id first, then port usage, then index).
template <class T>
struct DETERMINISTIC_ASCENDING {
    bool operator()(const T& a, const T& b) const { return deterministic_less(a, b); }
};

typedef std::set<CDB_ATOM_OTERM*, DETERMINISTIC_LESS<CDB_ATOM_OTERM*> > RUVE_OTERM_SET;

// Lexicographic order of two output-terminal sets, each walked in its own
// (descending) order; a proper prefix comes first.
bool deterministic_less(RUVE_OTERM_SET set_a, RUVE_OTERM_SET set_b);

// Groups of output terminals (the duplicate outputs of the net utility),
// each group and the groups themselves in descending deterministic order.
typedef std::set<RUVE_OTERM_SET, DETERMINISTIC_LESS<RUVE_OTERM_SET> > RUVE_OTERM_SET_SET;

// ---------------------------------------------------------------------------
// Canonical terminal keys
// ---------------------------------------------------------------------------
// Address-independent keys of one input or output terminal: the atom id of
// its node, its port type (usage) and its 16-bit index, zero-extended.  The
// order is DESCENDING: a < b when b's (node id, usage, index) is
// lexicographically smaller than a's, every field compared as a signed int,
// so an ordered map visits the terminal of the largest node id first.
// A key built from a null terminal, or from one without a node, reports the
// missing object and holds -1 in the fields it cannot fill.

class RUVE_CANONICAL_ITERM {
public:
    RUVE_CANONICAL_ITERM(const CDB_ATOM_ITERM* iterm);
    bool operator<(const RUVE_CANONICAL_ITERM& other) const;

    int m_node_id;
    int m_usage;
    int m_index;
};

class RUVE_CANONICAL_OTERM {
public:
    RUVE_CANONICAL_OTERM(const CDB_ATOM_OTERM* oterm);
    bool operator<(const RUVE_CANONICAL_OTERM& other) const;

    int m_node_id;
    int m_usage;
    int m_index;
};

// Key operations of RUVE_CANONICAL_ITERM for the suite hash tables.  The hash
// is m_node_id * 4095 + m_index + m_usage * 41 in 32-bit wrapping arithmetic;
// the table reduces it modulo its bucket count.  Equal: all three fields.
struct RUVE_CANONICAL_ITERM_VTL_OPS {
    static unsigned int hash(const RUVE_CANONICAL_ITERM& key);
    static bool equal(const RUVE_CANONICAL_ITERM& a, const RUVE_CANONICAL_ITERM& b);
};

// ---------------------------------------------------------------------------
// Canonical signals
// ---------------------------------------------------------------------------
// A signal as a register input sees it: the driving output (null for a
// constant tie), the receiving terminal's invert flag and its global type.
// Order (a < b): a constant signal comes before every driven one (two
// constants of any flags are equivalent); different sources run in
// descending deterministic order (the larger source first); then the larger
// global type first; then the inverted signal first.

class RUVE_CANONICAL_SIGNAL {
public:
    RUVE_CANONICAL_SIGNAL() : m_source(nullptr), m_inverted(false), m_global_type(0) {}
    RUVE_CANONICAL_SIGNAL(CDB_ATOM_OTERM* source, bool inverted, int global_type)
        : m_source(source), m_inverted(inverted), m_global_type(global_type) {}
    // The signal at iterm: its source, its invert flag and its global type.
    explicit RUVE_CANONICAL_SIGNAL(const CDB_ATOM_ITERM* iterm);
    bool operator<(const RUVE_CANONICAL_SIGNAL& other) const;

    CDB_ATOM_OTERM* m_source;
    bool m_inverted;
    int m_global_type;
};

// ---------------------------------------------------------------------------
// Insertion-ordered sets
// ---------------------------------------------------------------------------
// Membership is tested by address (m_members, which also holds each member's
// place in m_order); iteration and counting go through m_order, in
// first-insertion order.  Insertion, erasure and the membership test take
// constant time.  Neither owns its objects.

// The order of an insertion-ordered set: a doubly linked list whose links
// live in one table, so that an insertion reuses a slot freed by an earlier
// erasure instead of allocating a list cell (the retiming moves insert and
// erase thousands of members per iteration).  It behaves as a std::list of
// the members: an iterator stays valid while other members come and go, and
// a member appended during a walk is reached by that walk.
template <class T>
class RUVE_INSERTION_ORDER {
public:
    static constexpr uint32_t NONE = UINT32_MAX;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T*;
        using difference_type = std::ptrdiff_t;
        using pointer = T* const*;
        using reference = T* const&;

        const_iterator() = default;
        const_iterator(const RUVE_INSERTION_ORDER* order, uint32_t slot) : m_order(order), m_slot(slot) {}
        reference operator*() const { return m_order->m_cells[m_slot].item; }
        pointer operator->() const { return &m_order->m_cells[m_slot].item; }
        const_iterator& operator++() {
            m_slot = m_order->m_cells[m_slot].next;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& other) const { return m_slot == other.m_slot; }
        bool operator!=(const const_iterator& other) const { return m_slot != other.m_slot; }

    private:
        const RUVE_INSERTION_ORDER* m_order = nullptr;
        uint32_t m_slot = NONE;
    };

    // Appends item; returns its slot.
    uint32_t push_back(T* item) {
        uint32_t slot = m_free;
        if (slot != NONE) {
            m_free = m_cells[slot].prev;
        } else {
            slot = static_cast<uint32_t>(m_cells.size());
            m_cells.emplace_back();
        }
        CELL& cell = m_cells[slot];
        cell.item = item;
        cell.prev = m_last;
        cell.next = NONE;
        if (m_last != NONE)
            m_cells[m_last].next = slot;
        else
            m_first = slot;
        m_last = slot;
        ++m_size;
        return slot;
    }
    // Unlinks the member in slot.  Its own forward link stays as it was, as
    // a list cell's does until it is reused.
    void erase(uint32_t slot) {
        CELL& cell = m_cells[slot];
        if (cell.prev != NONE)
            m_cells[cell.prev].next = cell.next;
        else
            m_first = cell.next;
        if (cell.next != NONE)
            m_cells[cell.next].prev = cell.prev;
        else
            m_last = cell.prev;
        cell.prev = m_free;  // the free cells are chained through prev
        m_free = slot;
        --m_size;
    }
    void clear() {
        m_cells.clear();
        m_first = m_last = m_free = NONE;
        m_size = 0;
    }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const_iterator begin() const { return const_iterator(this, m_first); }
    const_iterator end() const { return const_iterator(this, NONE); }

    // The same members in the same order as a sequence (a std::list, say).
    template <class SEQUENCE>
    bool operator==(const SEQUENCE& other) const {
        return m_size == static_cast<size_t>(std::distance(other.begin(), other.end())) &&
               std::equal(begin(), end(), other.begin());
    }

private:
    struct CELL {
        T* item = nullptr;
        uint32_t prev = NONE;
        uint32_t next = NONE;
    };
    std::vector<CELL> m_cells;
    uint32_t m_first = NONE;
    uint32_t m_last = NONE;
    uint32_t m_free = NONE;
    size_t m_size = 0;
};

template <class T>
class RUVE_INSERTION_ORDERED_SET {
public:
    RUVE_INSERTION_ORDERED_SET() = default;
    RUVE_INSERTION_ORDERED_SET(const RUVE_INSERTION_ORDERED_SET& other) { *this = other; }
    RUVE_INSERTION_ORDERED_SET& operator=(const RUVE_INSERTION_ORDERED_SET& other) {
        if (this == &other) return *this;
        clear();
        for (T* item : other.m_order) insert(item);
        return *this;
    }

    // A member already present stays where it is.
    void insert(T* item) {
        bool added = false;
        uint32_t* where = m_members.find_or_insert(item, 0, &added);
        if (added) *where = m_order.push_back(item);
    }
    // Takes the member out (nothing for a non-member); the others keep their order.
    void erase(T* item) {
        uint32_t where = 0;
        if (!m_members.erase(item, &where)) return;
        m_order.erase(where);
    }
    void clear() {
        m_order.clear();
        m_members.clear();
    }
    // An empty set answers without hashing (the retiming passes ask the
    // new-term set about every connection they look at, mostly while empty).
    bool contains(T* item) const { return !m_members.empty() && m_members.count(item) != 0; }
    size_t count(T* item) const { return contains(item) ? 1 : 0; }
    size_t size() const { return m_order.size(); }
    bool empty() const { return m_order.empty(); }
    typename RUVE_INSERTION_ORDER<T>::const_iterator begin() const { return m_order.begin(); }
    typename RUVE_INSERTION_ORDER<T>::const_iterator end() const { return m_order.end(); }

    RUVE_INSERTION_ORDER<T> m_order;
    MEM_POINTER_MAP<T, uint32_t> m_members;
};

class NODE_SET : public RUVE_INSERTION_ORDERED_SET<CDB_ATOM_NODE> {};
class ITERM_SET : public RUVE_INSERTION_ORDERED_SET<CDB_ATOM_ITERM> {};

// ---------------------------------------------------------------------------
// Net utility
// ---------------------------------------------------------------------------

class RUVE_NET_UTIL {
public:
    RUVE_NET_UTIL(RUVE_API* api, RUVE_TIMING* timing, RUVE_CDB_INTERFACE* cdb_interface, CDB_ATOM_NETLIST* netlist,
                  int max_lut_inputs);
    virtual ~RUVE_NET_UTIL();
    RUVE_NET_UTIL(const RUVE_NET_UTIL&) = delete;
    RUVE_NET_UTIL& operator=(const RUVE_NET_UTIL&) = delete;

    int get_max_lut_inputs() const { return m_max_lut_inputs; }
    RUVE_API* get_api() const { return m_fsyn_api; }
    RUVE_TIMING* get_fsyn_timing() const { return m_fsyn_timing; }
    RUVE_CDB_INTERFACE* get_fsyn_cdb_interface() const { return m_fsyn_cdb_interface; }
    CDB_ATOM_NETLIST* get_atom_netlist() const { return m_atom_netlist; }

    // The full hierarchical path of the atom's (output's) instance name.
    std::string get_name(const CDB_ATOM_NODE* node) const;
    std::string get_name(const CDB_ATOM_OTERM* oterm) const;

    // ---- Virtual slots: the family rules, in slot order ----
    // Predicates leave the netlist unchanged.  A rule that needs a node or a
    // term reports the missing one as an internal error and answers false,
    // null or 0; a rule about a cell's kind or mode reports the violated
    // condition and goes on.

    // 2: the cell belongs to a carry or cascade chain.
    virtual bool is_lcell_part_of_a_chain(const CDB_ATOM_NODE* node) const = 0;
    // 3: the cell belongs to a carry chain.
    virtual bool is_lcell_part_of_a_carry_chain(const CDB_ATOM_NODE* lcell_atom) const = 0;
    // 4: the cell belongs to a (kesmin register) cascade chain.
    virtual bool is_lcell_part_of_a_cascade_chain(const CDB_ATOM_NODE* node) const = 0;
    // 5: the cell's LUT runs in arithmetic mode (its carry or sum outputs are in use).
    virtual bool is_in_arithmetic_mode(const CDB_ATOM_NODE* node) const = 0;
    // 6: the cell's register output feeds back into its own LUT.
    virtual bool is_in_qfbk_mode(const CDB_ATOM_NODE* node) const = 0;
    // 7: the cell uses only its register, not its LUT.
    virtual bool is_lcell_a_lonely_register(const CDB_ATOM_NODE* lcell_atom) const = 0;
    // 8: the terminal is a LUT data input.
    virtual bool is_lut_input(const CDB_ATOM_ITERM* iterm) const = 0;
    // 9: the atom is a logic cell of the family.
    virtual bool is_lcell(const CDB_ATOM_NODE* node) const = 0;
    // 10: the cell is a high-speed adder cell.
    virtual bool is_lcell_hsadder(const CDB_ATOM_NODE* node) const = 0;
    // 11: the atom is a register.
    virtual bool is_ff(const CDB_ATOM_NODE* node) const = 0;
    // 12: the atom carries a LUT function.
    virtual bool is_lut(const CDB_ATOM_NODE* node) const = 0;
    // 13: the cell's LUT runs in extended mode.
    virtual bool is_in_extended_mode(const CDB_ATOM_NODE* node) const = 0;
    // 14: the terminal is a LAB-wide (shared register control) input.
    virtual bool is_lab_wide_signal(const CDB_ATOM_ITERM* iterm) const = 0;
    // 15: the cell's register is in use.
    virtual bool is_register_present(const CDB_ATOM_NODE* node) const = 0;
    // 16: repairs the netlist after a change log was replayed onto it.  Only
    // the belvick family has such a repair; this one reports that.
    virtual void legalize_netlist_after_log_replay();
    // 17: mask of a virtual multiplexer of 2 to 6 inputs: the OR of its inputs.
    virtual CDB_LUTMASK get_lutmask_for_virtual_mux(int number_of_inputs) = 0;
    // 18, 19: the cell's carry input / carry output is connected.
    virtual bool is_carryin_used(const CDB_ATOM_NODE* node) const = 0;
    virtual bool is_carryout_used(const CDB_ATOM_NODE* node) const = 0;
    // 20: the LUT output feeds the cell's register.
    virtual bool is_lutout_feeding_regout(const CDB_ATOM_NODE* node) const = 0;
    // 21, 22: the terminal is tied to GND / VCC, by a constant tie or by a
    // constant LUT cell driving it.
    virtual bool is_iterm_hooked_up_to_gnd(const CDB_ATOM_ITERM* iterm) const = 0;
    virtual bool is_iterm_hooked_up_to_vcc(const CDB_ATOM_ITERM* iterm) const = 0;
    // 23: removes (4-input families) or disconnects (6-input families) the
    // LUT data inputs the mask does not depend on; the number removed.
    virtual int remove_unused_lut_inputs(CDB_ATOM_NODE* node) = 0;
    // 24: a new LUT cell named after model ("_NEW"), made by the expert's
    // active node factory; not yet inserted into the netlist.
    virtual CDB_ATOM_NODE* create_node(CDB_ATOM_NODE* model);
    // 25: a new register named after name ("_NEW_REG"), or after model when
    // name is null; not yet inserted into the netlist.
    virtual CDB_ATOM_NODE* create_ff_node(CDB_ATOM_NODE* model, HDB_INSTANCE_NAME* name);
    // 26: the kesmin cell's mask without its carry part (other families: 0).
    virtual unsigned long long get_strictly_non_carry_lutmask_for_kesmin_lcell(CDB_ATOM_NODE* node) const = 0;
    // 27, 28: the cell's 64-bit LUT mask and its carry mask.
    virtual unsigned long long get_lutmask(CDB_ATOM_NODE* node) const = 0;
    virtual unsigned long long get_carry_lutmask(CDB_ATOM_NODE* node) = 0;
    // 29-32: output values for the given input values (LUT_VALUE_* below).
    virtual int compute_combout_of_lut(CDB_ATOM_NODE* node, int* input_values) = 0;
    virtual int compute_sumout_of_lut(CDB_ATOM_NODE* node, int* input_values) = 0;
    virtual int compute_carryout_of_lut(CDB_ATOM_NODE* node, int* input_values) = 0;
    virtual int compute_shareout_of_lut(CDB_ATOM_NODE* node, int* input_values) = 0;
    // The inputs among the `count` (at most 31) `ports` of `node` tied to
    // VCC, bit i for ports[i]: a tie reads its constant, so these read 1 and
    // every other tie 0.  Open, missing and driven inputs give 0 bits.
    static int tied_high_inputs(const CDB_ATOM_NODE* node, const DB_INPUT_PORT_TYPE* ports, int count);
    // The same for the first `count` (at most seven) LUT inputs of `node`,
    // bit k for LUT input k, each reading the term the cell's rule gives it
    // (CDB_ATOM_NODE::get_lut_input_port): a C that reads the carry-in reads
    // the carry-in's tie, not DB_DATA_C's; a C that reads the cell's own
    // register gives 0.
    static int lut_tied_high_inputs(const CDB_ATOM_NODE* node, int count);
    // What each LUT input of `node` (the first `inputs`, at most seven)
    // reads while no signal drives it, into input_values (LUT_VALUE_* order,
    // LUT_VALUE_COUNT entries, the other entries left as they are): a tie
    // its constant (VCC 1, GND 0), an open input 0, as the simulator reads
    // them; a driven input 0 (the caller sets the value it knows).  The term
    // read is the one lut_tied_high_inputs reads; where C reads the carry-in
    // its value goes to LUT_VALUE_CIN, where the evaluators read it, and C's
    // entry is 0.
    static void set_undriven_input_values(const CDB_ATOM_NODE* node, int inputs, int* input_values);
    // For a LUT cell whose data inputs (the first `inputs`) carry no signal
    // but the one of `port`: its combinational value with that input at 0
    // (`low`) and at 1 (`high`), the other inputs read as
    // set_undriven_input_values reads them.  With `port`
    // DB_MAX_INPUT_PORT_TYPE the cell's constant value (low == high).  False
    // when another data input is driven, when the output is not evaluated,
    // and for a kesmin cell in qfbk mode: its LUT reads the cell's own
    // register in C's place, a value no input shows.
    bool get_lut_values_over_input(CDB_ATOM_NODE* node, int inputs, DB_INPUT_PORT_TYPE port, int* low, int* high);
    // Makes the LUT's C read DB_DATA_C where the cell's mode bits have it
    // read the carry-in (4-input cells: bit 29 set; kesmin: bit 28 cleared,
    // bit 29 set), through the logged bit edits: every writer that puts a
    // signal on DB_DATA_C calls it, so that the LUT reads what was written.
    void make_lut_read_data_c(CDB_ATOM_NODE* node);
    // 33, 34: estimated placer delay between neighbouring LABs / inside one
    // LAB, picoseconds; 0 without a chip map or an empty grid.
    virtual int compute_lab_to_lab_delay() = 0;
    virtual int compute_lab_internal_delay() = 0;
    // 35, 36: the next / previous cell of the cell's chain; null at its end.
    virtual CDB_ATOM_NODE* next_node_in_chain(CDB_ATOM_NODE* node) = 0;
    virtual CDB_ATOM_NODE* prev_node_in_chain(CDB_ATOM_NODE* node) = 0;
    // 37: a new canonical form of the output (made with the tracked allocator);
    // the caller deletes it.
    virtual RUVE_CANONICAL_NODE_INFO* get_canonical_info(CDB_ATOM_OTERM* oterm) = 0;
    // The LUT and register outputs of the logic cells grouped by equivalent
    // canonical form, one group per form (single outputs too).  Skipped: cells
    // with a boundary port on an input, don't-touch outputs and LUT outputs of
    // mask 0.  The flag has no effect.
    RUVE_OTERM_SET_SET get_duplicate_oterm_sets(bool interlab);

    // Connection queries (terms of index 0).  An input is connected when its
    // connected flag is set (a source or a constant tie); an output when it
    // has at least one fanout.  A null term or node is not connected.  The
    // node forms report a node that is null or a port type outside the
    // enumeration as an internal error.
    // Inline: the register walks ask them of most terms and cells they pass.
    static bool is_connected(const CDB_ATOM_ITERM* iterm) { return iterm && iterm->is_connected(); }
    // The synchronous load of `reg` is in use: connected and not tied to GND
    // (a register's synchronous data counts only beside such a load).
    static bool is_synch_load_active(const CDB_ATOM_NODE* reg) {
        const CDB_ATOM_ITERM* sload = reg ? reg->get_input_term_by_type(DB_SYNCH_LOAD, 0) : nullptr;
        return sload && sload->is_connected() && !sload->is_gnd();
    }
    static bool is_connected(const CDB_ATOM_OTERM* oterm) { return oterm && oterm->has_fanout(); }
    static bool is_connected(const CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port_type) {
        if (!node || port_type < 0 || port_type >= DB_MAX_INPUT_PORT_TYPE) return report_bad_input_query(node, port_type);
        return is_connected(node->get_input_term_by_type(port_type, 0));
    }
    static bool is_connected(const CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port_type) {
        if (!node || port_type < 0 || port_type >= DB_MAX_OUTPUT_PORT_TYPE)
            return report_bad_output_query(node, port_type);
        return is_connected(node->get_output_term_by_type(port_type, 0));
    }
    // The term exists and is connected (an output: it has a fanout).
    bool exists_and_connected(const CDB_ATOM_OTERM* oterm) const;
    bool exists_and_connected(const CDB_ATOM_ITERM* iterm) const;

private:
    // The internal error of a node form asked with a null node or a port type
    // outside the enumeration; false.
    static bool report_bad_input_query(const CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port_type);
    static bool report_bad_output_query(const CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port_type);

public:

    // ---- Base queries: the same for every family ----

    // The node's input of `port` exists and is connected (no range check).
    bool is_in_port_type_connected(const CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) const;
    // The node's output of `port` exists and has a fanout.
    bool is_out_port_type_connected(const CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port) const;
    // Connected LUT data inputs among the family's DB_DATA_A onward.
    int number_of_lut_inputs(const CDB_ATOM_NODE* node) const;
    // The cell uses only its register (slot 7).
    bool is_in_skip_lcell_mode(const CDB_ATOM_NODE* node) const;
    // The kesmin register-cascade input is connected.
    bool is_in_register_cascade_mode(const CDB_ATOM_NODE* node) const;
    // Neither a lonely register nor fed by the register cascade.
    bool is_lut_feeding_register(const CDB_ATOM_NODE* node) const;
    // Not fed by the register cascade, and a connected synchronous load
    // (when there is one) is a logical GND.
    bool is_lut_always_feeding_register(const CDB_ATOM_NODE* node) const;
    // Whether every output of the node is DB_COMB_OUT or DB_REG_OUT; the
    // terms found are stored through combout / regout (left as they are
    // when the node has no such term).
    bool lcell_only_has_combout_or_regout(const CDB_ATOM_NODE* node, CDB_ATOM_OTERM** combout,
                                          CDB_ATOM_OTERM** regout) const;
    // Some connected input of the node is driven by a PLL.
    bool is_driven_by_pll(const CDB_ATOM_NODE* node) const;
    // Kept for the callers that report slacks; does nothing.
    void update_slack_stat(CDB_ATOM_ITERM* iterm);
    // Bits needed to count to n (1 .. 128): 1 for n <= 2, up to 7; -1 for 0
    // and 0 above 128, both after an internal error.
    static int int_log_2(int n);
    // value << count for any count >= 0 (0 from 64 on); a negative count is
    // an internal error and gives 0.
    static unsigned long long left_shift(unsigned long long value, int count);
    // The last / first cell of node's chain (slots 35 / 36 followed to the
    // end); node itself when it has no successor / predecessor.
    CDB_ATOM_NODE* end_of_carry_chain(CDB_ATOM_NODE* node);
    CDB_ATOM_NODE* start_of_carry_chain(CDB_ATOM_NODE* node);

    // ---- Timing-driven queries ----
    // Slack ratios come from the timing layer (0 the most critical, 1 none).

    // The LUT data input (DB_DATA_A + i, i below the LUT size) with the
    // smallest slack ratio strictly below 1.0; the first wins a tie.
    // DB_MAX_INPUT_PORT_TYPE when none is below 1.0.
    DB_INPUT_PORT_TYPE find_critical_input(CDB_ATOM_NODE* node);
    // Fills order (m_max_lut_inputs entries) with the LUT data inputs: the
    // connected ones in ascending slack ratio, then, with
    // include_unconnected, the others in port order; positions left over
    // hold DB_MAX_INPUT_PORT_TYPE.
    void rank_inputs_by_criticality(DB_INPUT_PORT_TYPE* order, CDB_ATOM_NODE* node, bool include_unconnected);
    // The number of distinct driving outputs over the connected LUT data
    // inputs of a and b together (either may be null; constant ties do not
    // count).  The chain form looks at DB_DATA_A .. DB_DATA_C, or up to
    // DB_DATA_D with with_data_d, whatever the LUT size.
    int count_number_of_unique_inputs(CDB_ATOM_NODE* a, CDB_ATOM_NODE* b);
    int count_number_of_unique_inputs_in_carry_chain(CDB_ATOM_NODE* a, CDB_ATOM_NODE* b, bool with_data_d);
    // Some clock source drives register clock inputs of both polarities.
    bool clocks_are_inverted();
    // Walks back from sink along the most critical input (slack ratio below
    // threshold) through logic cells and adds 1 to (*counts)[id] for every
    // atom whose output the walk reaches; it stops at a registered output,
    // at a cell that is no logic cell, and before visiting an output twice.
    // counts must be longer than the largest atom id.
    void cp_traceback(CDB_ATOM_OTERM* sink, double threshold, std::vector<int>* counts);
    // The share of connections per slack-ratio bin, divided by the number of
    // bins: values gets number_of_bins entries.  A ratio of 1.0 counts in the
    // last bin, or (bit 0 of flags) not at all; a ratio whose bin (the ratio
    // times the bin count, truncated toward zero) falls below 0 never counts.
    void compute_slack_ratio_distribution(int number_of_bins, std::vector<double>* values, int flags);

    // ---- Input flags and the functional order of input terminals ----

    // The settings of an input terminal that a reconnection must not lose:
    // invert flag, the pad-to-core delay-chain settings, the boundary-port id
    // and the global type.  Other delay-chain types are not part of it.
    class ITERM_FLAGS {
    public:
        ITERM_FLAGS();
        // The boundary-port id stays -1.
        ITERM_FLAGS(bool invert, CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM global, bool connected_to_delay_chain,
                    bool use_delay_chain, bool has_user_delay_chain, int delay_chain_index);
        ~ITERM_FLAGS() {}

        bool m_invert;
        bool m_connected_to_delay_chain;
        bool m_use_delay_chain;
        bool m_has_user_delay_chain;
        int m_delay_chain_index;
        int m_boundary_port_id;
        CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM m_global_type;
    };

    // Reads the terminal's settings into flags.
    void set_iterm_flags(ITERM_FLAGS& flags, CDB_ATOM_ITERM* iterm);
    // Writes flags back onto the terminal through the edit wrapper (logged).
    void restore_iterm_flags(ITERM_FLAGS& flags, CDB_ATOM_ITERM* iterm);
    // Clears the invert flag, the pad-to-core delay chain and the global type
    // through the edit wrapper; the boundary-port id stays.
    void clear_iterm_flags(CDB_ATOM_ITERM* iterm);

    // Strict order of input terminals by what they carry: logical VCC ties
    // first, then logical GND ties, inverted before plain, then by
    // boundary-port id, global type, sourceless before driven, and by source.
    bool iterm_functional_lt(const CDB_ATOM_ITERM* a, const CDB_ATOM_ITERM* b) const;
    // Neither terminal is functionally less than the other.
    bool iterm_functional_eq(const CDB_ATOM_ITERM* a, const CDB_ATOM_ITERM* b) const;

    // ---- LUT masks and LUT evaluation ----
    // Input value vectors hold nine values, 0 or 1, in the order A, B, C, D,
    // E, F, G, carry-in, share-in (LUT_VALUE_* below).  The evaluators answer
    // 0 or 1, or -1 when the output asked for is not connected (also after a
    // missing node or vector).  Masks are 64-bit truth tables read by each
    // family's own index rule.
    enum {
        LUT_VALUE_A = 0,
        LUT_VALUE_B = 1,
        LUT_VALUE_C = 2,
        LUT_VALUE_D = 3,
        LUT_VALUE_E = 4,
        LUT_VALUE_F = 5,
        LUT_VALUE_G = 6,
        LUT_VALUE_CIN = 7,
        LUT_VALUE_SI = 8,
        LUT_VALUE_COUNT = 9
    };
    // The atom is a logic cell whose latch information marks it as a latch.
    bool is_latch(CDB_ATOM_NODE* node);

    // ---- Instance names, cell and terminal creation ----

    // The printable name of a connection: the source output's name ("gnd"
    // or "vcc" for a logical constant tie, "nil" when open), " -> ", the
    // name of the terminal's atom.
    std::string get_name(const CDB_ATOM_ITERM* iterm) const;
    // The existing instance name with that full path, or null.
    HDB_INSTANCE_NAME* get_instance_name_from_string(std::string name);
    // The existing name with that full path, else a new one under the
    // action-point instance's root (carrying the engine-made flag).
    HDB_INSTANCE_NAME* create_instance_name(const std::string& name);
    // Moves the counter of the numbered names forward to `number` when it is
    // below (never back): the next numbered name takes `number` or later.
    static void skip_instance_name_numbers_below(unsigned long long number);
    // A fresh numbered name: base's short path, suffix and the next value of
    // one process-wide counter.  A taken number is skipped; a defined name
    // that is neither protected, reserved nor engine-made is reused (and
    // marked engine-made).  A non-empty next_suffix says that a name after
    // the same base with that suffix is usually asked for next: the memory
    // its lookup needs is then fetched meanwhile (the result is the same).
    HDB_INSTANCE_NAME* create_instance_name(HDB_INSTANCE_NAME* base, std::string_view suffix,
                                            std::string_view next_suffix = {});
    // A new output of `port` on node, named after name ("_OTERM"), or after
    // model when name is null (logged).
    CDB_ATOM_OTERM* create_oterm(CDB_ATOM_NODE* model, CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port,
                                 HDB_INSTANCE_NAME* name);
    // A new input of `port` on node (logged).
    CDB_ATOM_ITERM* create_iterm(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port);
    // Disconnects the input (left open), drops its boundary port and, when it
    // has a port type, removes it from its atom and frees it (all logged).
    void delete_iterm(CDB_ATOM_ITERM* iterm);
    // Input terminals of routing-element nodes (not logged).
    CDB_RE_OBJECT* create_re_iterm(CDB_RE_NODE* node, DB_INPUT_PORT_TYPE port);
    void delete_re_iterm(CDB_RE_OBJECT* iterm);

    // ---- Logged edits: the edit wrapper's change plus the timing mark ----

    // Mark after the change: modify_edge(iterm, false).
    void use_m_fsyn_cdb_interface_fsyn_insert_fanout(CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* iterm);
    // Mark before the change: modify_edge(iterm, true).
    void use_m_fsyn_cdb_interface_disconnect_from_source(CDB_ATOM_ITERM* iterm, CDB_NET_ITERM::CONNECT_STATE state);
    // Every fanout of `from` moves to `to`; each fanout is marked before.
    void use_m_fsyn_cdb_interface_adopt_fanouts(CDB_ATOM_OTERM* to, CDB_ATOM_OTERM* from, bool invert);
    // Mask changes; modify_atom(node) after.
    void use_m_fsyn_cdb_interface_fsyn_set_lutmask(CDB_ATOM_NODE* node, const CDB_LUTMASK& mask, bool flag);
    void use_m_fsyn_cdb_interface_set_sum_lutmask(CDB_ATOM_NODE* node, const CDB_LUTMASK& mask, bool flag);
    void use_m_fsyn_cdb_interface_set_carry_lutmask(CDB_ATOM_NODE* node, const CDB_LUTMASK& mask, bool flag);
    // The current term of `port` is marked before, the replacement after.
    void use_m_fsyn_cdb_interface_replace_input_term_by_type(CDB_ATOM_NODE* node, CDB_ATOM_ITERM* replacement,
                                                            DB_INPUT_PORT_TYPE port);
    // Routing-element forms: neither logged nor marked.
    void use_m_fsyn_cdb_interface_fsyn_insert_fanout(CDB_RE_OBJECT* oterm, CDB_RE_OBJECT* iterm);
    void use_m_fsyn_cdb_interface_disconnect_from_source(CDB_RE_OBJECT* iterm, CDB_NET_ITERM::CONNECT_STATE state);

    // ---- Composite edits ----

    // Removes the cell's connected register control inputs (aload, clear,
    // clock, enable, sclear, sload); every control input loses its boundary
    // port.  Synchronous and asynchronous data stay.
    void unconnect_register_control_signals(CDB_ATOM_NODE* lcell);
    // A LUT cell that ORs 2 to 6 fresh sources (in DB_DATA_A order) and
    // drives the sinks, recorded as a virtual node at the template's
    // location.  Null, with nothing changed, for a bad source count or no
    // template.
    CDB_ATOM_NODE* create_virtual_mux(std::vector<CDB_ATOM_OTERM*> sources, std::vector<CDB_ATOM_ITERM*> sinks,
                                      CDB_ATOM_NODE* template_node);
    // Hands every sink of the multiplexer to the driver of its input iterm
    // and drops the multiplexer from the virtual nodes (it stays, unused).
    void bypass_virtual_mux_on_iterm(CDB_ATOM_NODE* virtual_mux, CDB_ATOM_ITERM* iterm);
    // Moves sink to new_source keeping its flags; for a LAB-wide control
    // input of a LUT cell (or any input with all_inputs) also every input of
    // the sink's LAB driven by the same old source.  Always false.
    bool adopt_fanout_and_connect_lab_wide_signal(CDB_ATOM_ITERM* sink, CDB_ATOM_OTERM* new_source, bool all_inputs);

protected:
    RUVE_API* m_fsyn_api;
    RUVE_TIMING* m_fsyn_timing;
    RUVE_CDB_INTERFACE* m_fsyn_cdb_interface;
    CDB_ATOM_NETLIST* m_atom_netlist;
    int m_max_lut_inputs;

    // ---- Family-rule helpers shared by the family classes ----
    // Some input / output of `ports` (index 0) exists and is connected.
    static bool any_input_connected(const CDB_ATOM_NODE* node, const DB_INPUT_PORT_TYPE* ports, int count);
    static bool any_output_connected(const CDB_ATOM_NODE* node, const DB_OUTPUT_PORT_TYPE* ports, int count);
    // The input's usage is one of `ports`.
    static bool is_used_as_any(const CDB_ATOM_ITERM* iterm, const DB_INPUT_PORT_TYPE* ports, int count);
    // The input's usage is one of the first `count` LUT data ports (DB_DATA_A
    // on): one walk over its usages instead of a look for each port.
    static bool is_used_as_lut_data(const CDB_ATOM_ITERM* iterm, int count) {
        for (const uint16_t* usage = iterm->begin_usage(); usage != iterm->end_usage(); ++usage)
            if (*usage >= DB_DATA_A && *usage < DB_DATA_A + count) return true;
        return false;
    }
    // The register-control usages a LAB shares (enable, clears, loads).
    static bool is_used_as_lab_wide_control(const CDB_ATOM_ITERM* iterm);
    // The LAB-wide rule of the 4- and 6-input families: such a usage on an
    // input of a register (slot 11).
    bool is_lab_wide_register_control(const CDB_ATOM_ITERM* iterm) const;
    // The chain rule of the 4- and 6-input families: a LUT cell on a carry
    // chain (slot 3).
    bool is_lut_cell_on_a_carry_chain(const CDB_ATOM_NODE* node) const;
    // The constant-tie rule of the 4-input families: a connected sourceless
    // input by its invert flag, else a constant LUT output driving it (mask
    // 0 is GND, exactly 0xFFFF is VCC).  with_bit_41: the kesmin rule that a
    // mask-0 driver is GND only while its bit 41 (when legal) is clear.
    static bool is_iterm_hooked_up_to_constant(const CDB_ATOM_ITERM* iterm, bool gnd, bool with_bit_41);
    // The node of the first fanout of a chain output; null when the output is
    // missing or drives nothing.  A first fanout not flagged connected is an
    // internal error and still answers its node.
    static CDB_ATOM_NODE* first_fanout_node(const CDB_ATOM_OTERM* carry_out);
    // The node of the source of a chain input; null when the input is missing,
    // not connected or sourceless.
    static CDB_ATOM_NODE* source_node(const CDB_ATOM_ITERM* carry_in);

    // ---- LAB delay estimates over the API's chip map ----
    // Walks the neighbourhood of (x, y) (dx = -1, 0, +1; dy = -1, 0, +1 in
    // each column, a column ending at the first neighbour outside the grid
    // or not legal), adding each delay from (x, y) to sum and 1 to count.
    void add_neighbourhood_delays(int x, int y, int drive_strength, int* sum, int* count);
    // The mean delay of the first complete (nine-location) neighbourhood in
    // scan order (x outer, y inner); 0 when none.
    int first_complete_neighbourhood_delay();
    // The delay from the first legal location to itself; 0 when none.
    int first_legal_location_delay();
    // The chip map's grid size; false (and 0 x 0) without a chip map.
    bool get_lab_grid(int* width, int* height) const;

    // ---- LUT evaluation helpers shared by the family classes ----
    // Value k of an input vector as an index bit (anything but 0 counts as 1).
    static int lut_value(const int* input_values, int k) { return input_values[k] != 0 ? 1 : 0; }
    // w + 2x + 4y + 8z.
    static int idx4(int w, int x, int y, int z) { return w + 2 * x + 4 * y + 8 * z; }
    // Bit i (0 .. 63) of a mask.
    static int mask_bit(unsigned long long mask, int i) { return static_cast<int>((mask >> i) & 1ull); }
    // A 4-input LUT at A + 2B + 4C + 8D, the carry-in in C's place when asked.
    static int lut4_value(unsigned long long mask, const int* input_values, bool carry_in_for_c) {
        const int third = lut_value(input_values, carry_in_for_c ? LUT_VALUE_CIN : LUT_VALUE_C);
        return mask_bit(mask, idx4(lut_value(input_values, LUT_VALUE_A), lut_value(input_values, LUT_VALUE_B), third,
                                   lut_value(input_values, LUT_VALUE_D)));
    }
    // A 4-input carry mask at A + 2B + 4CIN.
    static int carry_value(unsigned long long carry_mask, const int* input_values) {
        return mask_bit(carry_mask, idx4(lut_value(input_values, LUT_VALUE_A), lut_value(input_values, LUT_VALUE_B),
                                         lut_value(input_values, LUT_VALUE_CIN), 0));
    }
    // The 64-bit mask of the node's output term of `port` (index 0); 0 without one.
    static unsigned long long output_term_mask(const CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port);
    // The unused-input removal of the 4-input families (4-LUT and kesmin):
    // arithmetic mode looks at both the sum and the carry mask, normal mode at
    // sum_mask alone.
    int remove_unused_4_input_lut_inputs(CDB_ATOM_NODE* node, bool arithmetic, unsigned long long sum_mask,
                                         unsigned long long carry_mask);
    // Removes a 4-input cell's data-input term of `port`: clears its boundary
    // port and takes it off the node (the edit wrapper frees it).
    void remove_lut_input_term(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port);
    // Disconnects a 6-input cell's data-input term (left open, invert flag
    // cleared through the edit wrapper); the term stays on the node.
    void disconnect_lut_input_term(CDB_ATOM_ITERM* iterm);
};

// The input-flag record under its short name.
typedef RUVE_NET_UTIL::ITERM_FLAGS ITERM_FLAGS;
