// Atom netlist database: atoms, their input and output terminals, the
// netlist that holds the atoms, hierarchy objects and latch information.
//
// Invariants (checked by CDB_ATOM_NETLIST::verify):
// - Every atom has an int id, given at construction from CDB_ATOM_NODE::s_next_id
//   (past the file range's end: a free id, see CDB_ID_LIMIT) and never
//   reused; the netlist holds each id once.
// - The node list keeps insertion order; the iterator never yields null.
//   Atoms added during a walk are visited by it (they go to the end).
// - An input term that has a source is connected and sits in its source's
//   fanout list; the fanout list holds each input once, in insertion order.
// - A connected input without a source is a constant tie: VCC when its invert
//   flag is clear, GND when set.  Tying to GND sets the flag, to VCC clears it.
// - "Connected" and "in use" are one flag.
// - Output terms made while CDB_ATOM_OTERM::is_run_active() get negative ids.
//
// Ownership: a netlist owns its atoms (unless set_own_all_nodes(false)); an
// atom owns the terms in its term tables.  Deleting a term disconnects it and
// takes it off its atom; deleting an atom deletes its terms.  Objects are
// freed with mem_delete_wrapper, so they may come from mem_new_wrapper or new.
#pragma once

#include "suite/cdb/cdb_edit_log.h"
#include "suite/cdb/cdb_lutmask.h"
#include "suite/cdb/cdb_types.h"
#include "suite/mem/mem_pool.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// Edits of any atom netlist of the process so far: connections, term tables,
// port types, usages and indexes of terms, latch records, locations, atoms
// entering or leaving a netlist.  A reader that derived data from a netlist
// (the timing netlist and its delays) may keep it while this count stands.
extern unsigned long cdb_netlist_edits;
inline void cdb_note_netlist_edit() { ++cdb_netlist_edits; }
// The same count, also recorded as the edit stamp of the atom the edit
// changes (CDB_ATOM_NODE::get_edit_stamp; no stamp for null).  Every edit of
// an atom's term tables, of its terms (port types, usages, indexes,
// connections of its inputs) and of its registration records stamps the
// atom; removing an output term, moving its fanout to another output or
// giving an atom another id also stamps the atoms that fanout belongs to.  A reader that derived data from an atom when the count stood
// at N may keep that data while the atom's stamp is at most N.
class CDB_ATOM_NODE;
inline void cdb_note_atom_edit(CDB_ATOM_NODE* atom);  // inline, after CDB_ATOM_NODE

// Id counters.  A netlist file holds atom and term ids below CDB_ID_LIMIT
// (new output terms' negative ids above -CDB_ID_LIMIT).  Each counter hands
// its ids out in order (upwards; new output terms' downwards) until it
// reaches the limit.  From then on a new id is the highest id inside the
// range that this process never gave out: the ids a counter skipped when a
// file or a caller gave an atom or a term a larger id (assign_id) are free,
// so that whatever a run makes on a netlist whose ids reach the top can be
// written and read back.  Only when no free id is left does a counter go on
// past the limit.  The same calls hand out the same ids.
constexpr int CDB_ID_LIMIT = 1 << 30;
enum class CDB_ID_KIND { ATOM, OTERM, NEW_OTERM };
// Moves the counter of `kind` on to `next` (the value it would take next),
// when that is further along; the ids it skips become free.
void cdb_advance_id_counter(CDB_ID_KIND kind, int next);
// Puts the counter of `kind` back to `next`, a value it had before (a file
// refused, an edit undone): the free ids at or past `next` are dropped.
// Lower a counter only this way.
void cdb_restore_id_counter(CDB_ID_KIND kind, int next);
// The order in which atom ids were handed out: an id's place (the id itself
// while the counter was inside the range; for an id handed out after it
// reached the limit, a place after all of those, by when it was handed
// out), and the place the next atom id takes.  An atom is newer than a
// moment when its place is at least the next place as it stood then.
long long cdb_atom_id_order(int id);
long long cdb_next_atom_id_order();
// The three counters as they stand when this object is made, put back
// (cdb_restore_id_counter) when it goes: a host that runs jobs one after
// another makes one with each job, so that every job numbers its atoms and
// terms from where the process stood before it, as it would alone.  Every
// atom and term made while it lives must be gone when it goes (a later one
// would take the same id).
class CDB_SCOPED_ID_COUNTERS {
public:
    CDB_SCOPED_ID_COUNTERS();
    ~CDB_SCOPED_ID_COUNTERS();
    CDB_SCOPED_ID_COUNTERS(const CDB_SCOPED_ID_COUNTERS&) = delete;
    CDB_SCOPED_ID_COUNTERS& operator=(const CDB_SCOPED_ID_COUNTERS&) = delete;

private:
    int m_atom, m_oterm, m_new_oterm;
};

// Called with every atom netlist as its destructor starts, so that a table
// kept beside netlists (by the netlist's address) drops the netlist's
// entries before another netlist can come to the same address.  A hook is
// added once; adding it again changes nothing.
class CDB_ATOM_NETLIST;
using CDB_NETLIST_RELEASE_HOOK = void (*)(const CDB_ATOM_NETLIST* netlist);
void cdb_add_netlist_release_hook(CDB_NETLIST_RELEASE_HOOK hook);

class MEM_SEGMENT;
class HDB_INSTANCE_NAME;
class CDB_ATOM_NODE;
class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class CDB_ATOM_NETLIST;
class CDB_CHIP_DB_ENTRY;
class CDB_RE_NODE;
class CDB_RE_ITERM;
class CDB_TIMING_MANAGER;
struct CDB_ATOM_CLASS_INFO;

// Kind answers of a class (CDB_ATOM_CLASS_INFO::kinds; each atom keeps a copy).
enum CDB_ATOM_KIND_BITS : uint32_t {
    CDB_KIND_LCELL = 1u << 0,
    CDB_KIND_LCELL_COMB = 1u << 1,
    CDB_KIND_LCELL_FF = 1u << 2,
    CDB_KIND_FF = 1u << 3,
    CDB_KIND_HSADDER = 1u << 4,
    CDB_KIND_KSM = 1u << 5,
    CDB_KIND_RAM = 1u << 6,
    CDB_KIND_MAC_MULT = 1u << 7,
    CDB_KIND_MAC_OUT = 1u << 8,
    CDB_KIND_CLKBUF = 1u << 9,
    CDB_KIND_PIN = 1u << 10,
    CDB_KIND_IO = 1u << 11,
    CDB_KIND_PLL = 1u << 12,
    CDB_KIND_OBUF = 1u << 13,
    CDB_KIND_DDIO_OE = 1u << 14,
    CDB_KIND_DDIO_OUT = 1u << 15,
    CDB_KIND_DELAY_CHAIN = 1u << 16,
    CDB_KIND_CONTROL_REG = 1u << 17,
    CDB_KIND_OUTPUT_PHASE_ALIGNMENT = 1u << 18,
    CDB_KIND_BLACK_BOX = 1u << 19,
    CDB_KIND_BOUNDARY_PORT = 1u << 20
};

// Term tables of an atom (buffers from the size-class pool).
template <class TERM>
using CDB_TERM_TABLE = std::vector<TERM*, MEM_POOL_ALLOCATOR<TERM*>>;
using CDB_ITERM_TABLE = CDB_TERM_TABLE<CDB_ATOM_ITERM>;
using CDB_OTERM_TABLE = CDB_TERM_TABLE<CDB_ATOM_OTERM>;

// Generic views: the same objects.
using CDB_NET_NODE = CDB_ATOM_NODE;
using CDB_NET_ITERM = CDB_ATOM_ITERM;
using CDB_NET_OTERM = CDB_ATOM_OTERM;

// A small sorted set of port usages (lowest first).  Port types run from -1
// to 65534; the raw entries (begin/end) hold -1 as 0xFFFF, so 65535 names
// port type -1 too.
class CDB_PORT_USAGE {
public:
    static constexpr int CAPACITY = 6;
    bool contains(int port) const;
    // false (nothing changes) when the set is full or port is out of range
    bool add(int port);
    void remove(int port);
    void clear() { m_count = 0; }
    bool empty() const { return m_count == 0; }
    int size() const { return m_count; }
    // The lowest port type (-1 included); the set must not be empty.
    int first() const { return m_ports[0] == 0xFFFF ? -1 : int(m_ports[0]); }
    const uint16_t* begin() const { return m_ports; }
    const uint16_t* end() const { return m_ports + m_count; }

private:
    uint16_t m_ports[CAPACITY] = {};
    uint8_t m_count = 0;
};

// Delay-chain settings of one chain type on an input term.
struct CDB_DELAY_CHAIN_SETTING {
    bool connected = false;
    bool use_index = false;
    bool user = false;
    int index = 0;
    bool operator==(const CDB_DELAY_CHAIN_SETTING& o) const {
        return connected == o.connected && use_index == o.use_index && user == o.user && index == o.index;
    }
};

// ---------------------------------------------------------------------------
// Input terminal
// ---------------------------------------------------------------------------

class CDB_ATOM_ITERM final : public MEM_POOLED {
public:
    // Connection states of disconnect_from_source.
    enum CONNECT_STATE : int { CONNECT_GND = 0, CONNECT_VCC = 1, CONNECT_OPEN = 2 };

    // A term of `port` (port-type field and usage) owned by node, not yet
    // placed in the node's input table.  Prefer CDB_ATOM_NODE::create_input_term
    // or add_input_term.
    CDB_ATOM_ITERM(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port, unsigned short unordered_index = 0);
    // Disconnects the term and takes it off its node's table.
    ~CDB_ATOM_ITERM();
    // Terms come from the size-class pool (MEM_POOLED; plain heap in sanitizer builds).
    CDB_ATOM_ITERM(const CDB_ATOM_ITERM&) = delete;
    CDB_ATOM_ITERM& operator=(const CDB_ATOM_ITERM&) = delete;

    CDB_ATOM_NODE* get_my_node() const { return m_node; }
    // The id of the term's atom (-1 without one), kept in the term so that a
    // walk along fanout lists need not visit every fanout's atom.  Follows
    // the atom's id for every term in the atom's table (CDB_ATOM_NODE::assign_id).
    int get_my_node_id() const { return m_node_id; }
    // Position in the node's input table, -1 when not placed.
    int get_position() const { return m_position; }

    // ---- connection
    CDB_ATOM_OTERM* get_source() const { return m_source; }
    bool is_connected() const { return m_connected; }
    bool is_used() const { return m_connected; }          // "in use" = connected
    bool has_driver() const { return m_source != nullptr; }  // has a driving connection
    bool is_tied() const { return m_connected && !m_source; }
    bool has_no_net() const { return !m_connected; }
    // Connect to oterm (null: same as disconnect_from_source(CONNECT_OPEN)).
    // An existing source is dropped first; the term goes to the end of the
    // new source's fanout list (connecting to the same source again keeps
    // its place).  The invert flag is not changed.
    void insert_fanin(CDB_ATOM_OTERM* oterm);
    // Leave the source; CONNECT_GND / CONNECT_VCC then tie the term (invert
    // set / cleared), CONNECT_OPEN leaves it unconnected.
    void disconnect_from_source(CONNECT_STATE state);
    void set_gnd() { disconnect_from_source(CONNECT_GND); }
    void set_vcc() { disconnect_from_source(CONNECT_VCC); }
    // Tie so that the LUT sees logical 0 / 1: a raw GND / VCC tie when the
    // atom's polarity for this port is true, the opposite tie when false.
    void set_logical_gnd();
    void set_logical_vcc();
    // Raw ties: connected, no source, invert set (GND) / clear (VCC).
    bool is_gnd() const { return is_tied() && m_inverted; }
    bool is_vcc() const { return is_tied() && !m_inverted; }
    // Polarity-adjusted ties (what the LUT sees).
    bool is_logical_gnd() const;
    bool is_logical_vcc() const;

    // ---- fanout walk of the source
    CDB_ATOM_ITERM* get_next_fanout() const { return m_next_fanout; }
    CDB_ATOM_ITERM* get_prev_fanout() const { return m_prev_fanout; }

    // ---- flags
    bool is_inverted() const { return m_inverted; }
    void set_invert() { m_inverted = true; }
    void clear_invert() { m_inverted = false; }
    void set_inverted(bool on) { m_inverted = on; }
    // 5-bit global type, read sign-extended; set stores the low 5 bits.
    int get_global_type() const { return int(int8_t(uint8_t(m_global << 3)) >> 3); }
    void set_global_type(int global) { m_global = uint8_t(global & 0x1F); }
    void clear_global_type() { m_global = 0; }

    // ---- port type, usage, index
    DB_INPUT_PORT_TYPE get_port_type() const { return DB_INPUT_PORT_TYPE(m_port_type); }
    void set_port_type(DB_INPUT_PORT_TYPE port);
    // The lowest usage, DB_MAX_INPUT_PORT_TYPE when there is none.
    DB_INPUT_PORT_TYPE get_any_usage_as() const {
        return m_usage.empty() ? DB_MAX_INPUT_PORT_TYPE : DB_INPUT_PORT_TYPE(m_usage.first());
    }
    bool is_used_as(DB_INPUT_PORT_TYPE port) const { return m_usage.contains(port); }
    const uint16_t* begin_usage() const { return m_usage.begin(); }
    const uint16_t* end_usage() const { return m_usage.end(); }
    void set_usage_as(DB_INPUT_PORT_TYPE port);
    void clear_usage_as(DB_INPUT_PORT_TYPE port);
    unsigned short get_unordered_index() const { return m_unordered_index; }
    void set_unordered_index(unsigned short index) {
        cdb_note_atom_edit(m_node);
        m_unordered_index = index;
    }

    // ---- delay chains (per chain type)
    bool is_connected_to_delay_chain(DB_DELAY_CHAIN_TYPE c) const { return chain(c).connected; }
    bool use_delay_chain(DB_DELAY_CHAIN_TYPE c) const { return chain(c).use_index; }
    int get_delay_chain_index(DB_DELAY_CHAIN_TYPE c) const { return chain(c).index; }
    bool has_user_delay_chain(DB_DELAY_CHAIN_TYPE c) const { return chain(c).user; }
    void reset_delay_chain(DB_DELAY_CHAIN_TYPE c) { chain_rw(c) = CDB_DELAY_CHAIN_SETTING(); }
    void set_connected_to_delay_chain(DB_DELAY_CHAIN_TYPE c, bool on) { chain_rw(c).connected = on; }
    // Sets the index and marks it in use.
    void set_delay_chain_index(DB_DELAY_CHAIN_TYPE c, int v) {
        chain_rw(c).index = v;
        chain_rw(c).use_index = true;
    }
    void set_user_delay_chain(DB_DELAY_CHAIN_TYPE c, bool on) { chain_rw(c).user = on; }
    const CDB_DELAY_CHAIN_SETTING& get_delay_chain(DB_DELAY_CHAIN_TYPE c) const { return chain(c); }
    void set_delay_chain(DB_DELAY_CHAIN_TYPE c, const CDB_DELAY_CHAIN_SETTING& s) { chain_rw(c) = s; }
    // Chain types with settings other than the defaults, ascending.
    std::vector<int> get_delay_chain_types() const;
    // Whether get_delay_chain_types() is non-empty, without making the list.
    bool has_delay_chain_settings() const;

    // ---- other properties
    int get_boundary_port_id() const { return m_extra ? m_extra->boundary_port_id : -1; }
    void set_boundary_port_id(int id) {
        if (id != -1 || m_extra) extra().boundary_port_id = id;
    }
    // Name of the port on the atom ("DATAA" style; borrowed).
    const char* get_wysiwyg_port_name() const;
    // Routing-element terminal of this input (null when none).
    CDB_RE_ITERM* get_equivalent_re_iterm() const { return m_extra ? m_extra->re_iterm : nullptr; }
    void set_equivalent_re_iterm(CDB_RE_ITERM* re) { extra().re_iterm = re; }

private:
    friend class CDB_ATOM_NODE;
    friend class CDB_ATOM_OTERM;
    friend class CDB_ATOM_NETLIST;
    friend class CDB_TEST_PEER;  // tests that damage the database on purpose

    // Rarely used data, allocated on first use.
    struct EXTRA {
        std::map<int, CDB_DELAY_CHAIN_SETTING> chains;  // chain types other than DB_PAD_TO_CORE
        CDB_RE_ITERM* re_iterm = nullptr;
        int boundary_port_id = -1;
    };
    EXTRA& extra();
    const CDB_DELAY_CHAIN_SETTING& chain(DB_DELAY_CHAIN_TYPE c) const;
    CDB_DELAY_CHAIN_SETTING& chain_rw(DB_DELAY_CHAIN_TYPE c);
    // Takes the term off its source's fanout list; the caller stamps the atom.
    void unlink_from_source();
    // Tell the atom (when the term sits in its table) that the connected
    // flag changed, that the term came to name `port` (port type or usage),
    // or that it stopped naming one of its ports.
    void note_connection_change();
    void note_port_named(int port);
    void note_port_unnamed();

    // What a walk along a fanout list reads of each term comes first, in the
    // first 40 bytes: the atom, the links, the atom's id and the position,
    // the connected flag.  Terms come in 80-byte blocks (rarely used data
    // lives in EXTRA to keep them so).
    CDB_ATOM_NODE* m_node;
    CDB_ATOM_ITERM* m_prev_fanout = nullptr;
    CDB_ATOM_ITERM* m_next_fanout = nullptr;
    int m_node_id;
    int m_position = -1;
    bool m_connected = false;
    bool m_inverted = false;
    uint8_t m_global = 0;
    uint16_t m_port_type;
    uint16_t m_unordered_index;
    CDB_ATOM_OTERM* m_source = nullptr;
    std::unique_ptr<EXTRA> m_extra;
    CDB_DELAY_CHAIN_SETTING m_pad_to_core;
    CDB_PORT_USAGE m_usage;
};

// ---------------------------------------------------------------------------
// Output terminal
// ---------------------------------------------------------------------------

class CDB_ATOM_OTERM final : public MEM_POOLED {
public:
    // A term of `port` (port-type field and usage) with its index, owned by
    // node, not yet placed in the node's output table (place it with
    // CDB_ATOM_NODE::set_output_term_by_type or
    // insert_type_unsafe_unordered_fanout_term).  Gets the next terminal id.
    CDB_ATOM_OTERM(CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port, int index = 0);
    // Leaves every fanout open (unconnected) and takes the term off its node.
    ~CDB_ATOM_OTERM();
    CDB_ATOM_OTERM(const CDB_ATOM_OTERM&) = delete;
    CDB_ATOM_OTERM& operator=(const CDB_ATOM_OTERM&) = delete;

    CDB_ATOM_NODE* get_my_node() const { return m_node; }
    int get_position() const { return m_position; }

    // ---- ids and the "new" mark
    // Terminal id: from the positive counter, or from the negative one while
    // a run is active (terms created by the run).
    int get_id() const { return m_id; }
    // Give the term an id (file readers); keeps the positive counter above it.
    void assign_id(int id);
    // Creation stamp: the iteration number current at creation while a run is
    // active, -1 for terms made outside a run.
    int get_creation_stamp() const { return m_stamp; }
    void set_creation_stamp(int stamp) { m_stamp = stamp; }
    // Made in the current retiming iteration (stamp >= current iteration).
    bool is_new() const { return m_stamp >= 0 && m_stamp >= s_iteration; }
    // 32-bit status word: the sign bit is the "new" mark.
    int32_t get_status_word() const { return is_new() ? INT32_MIN : 0; }

    static bool is_run_active() { return s_run_active; }
    static void set_run_active(bool on) { s_run_active = on; }
    static int get_current_iteration() { return s_iteration; }
    // Start a new retiming iteration: terms made before it are no longer new.
    static int begin_new_iteration() { return ++s_iteration; }
    // Next ids of the two counters.
    static int s_next_id;
    static int s_next_new_id;

    // ---- port type, usage, index
    DB_OUTPUT_PORT_TYPE get_port_type() const { return DB_OUTPUT_PORT_TYPE(m_port_type); }
    void set_port_type(DB_OUTPUT_PORT_TYPE port);
    DB_OUTPUT_PORT_TYPE get_any_usage_as() const {
        return m_usage.empty() ? DB_MAX_OUTPUT_PORT_TYPE : DB_OUTPUT_PORT_TYPE(m_usage.first());
    }
    bool is_used_as(DB_OUTPUT_PORT_TYPE port) const { return m_usage.contains(port); }
    const uint16_t* begin_usage() const { return m_usage.begin(); }
    const uint16_t* end_usage() const { return m_usage.end(); }
    void set_usage_as(DB_OUTPUT_PORT_TYPE port);
    void clear_usage_as(DB_OUTPUT_PORT_TYPE port);
    // Index within its port type (the "literal index").
    unsigned short get_index() const { return m_index; }
    unsigned short get_literal_index() const { return m_index; }
    void set_index(unsigned short index) {
        note_edit();
        m_index = index;
    }

    // ---- fanout (insertion order)
    CDB_ATOM_ITERM* get_first_fanout() const { return m_first_fanout; }
    CDB_ATOM_ITERM* get_last_fanout() const { return m_last_fanout; }
    bool has_fanout() const { return m_first_fanout != nullptr; }
    int get_number_of_fanout() const { return m_num_fanout; }
    // Distinct atoms among the fanouts.
    int get_number_of_fanout_nodes() const;
    // Fanouts whose atom is not a Lumevane tap.
    int get_number_of_none_lumevane_fanout() const;
    // Fanouts in order (a copy: safe to edit connections while walking it).
    std::vector<CDB_ATOM_ITERM*> get_fanouts() const;
    // Connect iterm to this output (same as iterm->insert_fanin(this)).
    void insert_type_unsafe_fanout(CDB_ATOM_ITERM* iterm);
    // Move every fanout of `from` here, in from's order, after the current
    // fanouts; with invert each moved input's invert flag is toggled.
    void adopt_fanouts(CDB_ATOM_OTERM* from, bool invert);

    // ---- properties
    // Registered output (the atom reports a register behind it).
    bool is_registered() const;
    HDB_INSTANCE_NAME* get_instance_name() const { return m_name; }
    void set_instance_name(HDB_INSTANCE_NAME* name) { m_name = name; }
    bool is_invert_observable() const { return m_invert_observable; }
    void set_invert_observable(bool on) { m_invert_observable = on; }
    // Function mask of the output: the atom's LUT mask for LUT outputs, the
    // carry mask for carry outputs (this term's own mask once one was set).
    CDB_LUTMASK get_lutmask() const;
    // Carry mask of a carry output (DB_CARRY_OUT, DB_COUT0, DB_COUT1).
    CDB_LUTMASK get_carry_lutmask() const;
    void set_carry_lutmask(const CDB_LUTMASK& mask);
    bool has_own_carry_lutmask() const { return m_has_own_mask; }
    void clear_own_carry_lutmask() { m_has_own_mask = false; }

private:
    friend class CDB_ATOM_NODE;
    friend class CDB_ATOM_ITERM;
    friend class CDB_ATOM_NETLIST;
    friend class CDB_TEST_PEER;
    // Counts an edit of the term: stamps its atom and, with `fanout`, the
    // atoms its fanout belongs to (their inputs lose or change their source).
    void note_edit(bool fanout = false);
    // Keeps the owning atom's output stray and foreign marks after a
    // port-type or usage edit of a placed term.
    void note_port_named(int port);
    void note_port_unnamed();

    static bool s_run_active;
    static int s_iteration;

    CDB_ATOM_NODE* m_node;
    CDB_ATOM_ITERM* m_first_fanout = nullptr;
    CDB_ATOM_ITERM* m_last_fanout = nullptr;
    HDB_INSTANCE_NAME* m_name = nullptr;
    uint64_t m_mask = 0;
    int m_num_fanout = 0;
    int m_position = -1;
    int m_id;
    int m_stamp;
    CDB_PORT_USAGE m_usage;
    uint16_t m_port_type;
    uint16_t m_index;
    uint8_t m_mask_inputs = 0;
    bool m_has_own_mask = false;
    bool m_invert_observable = false;
};

// True when the output exists and has a fanout (null: false).
bool cdb_is_connected(const CDB_ATOM_OTERM* oterm);

// ---------------------------------------------------------------------------
// Latch information
// ---------------------------------------------------------------------------

class CDB_ATOM_LATCH_INFO {
public:
    CDB_ATOM_LATCH_INFO() = default;

    DB_INPUT_PORT_TYPE get_clear_port() const { return m_clear; }
    DB_INPUT_PORT_TYPE get_preset_port() const { return m_preset; }
    DB_INPUT_PORT_TYPE get_enable_port() const { return m_enable; }
    DB_INPUT_PORT_TYPE get_feedback_port() const { return m_feedback; }
    DB_OUTPUT_PORT_TYPE get_output_port() const { return m_output; }
    CDB_LATCH_ENABLE_MODE_ENUM get_enable_mode() const { return m_mode; }
    void set_clear_port(DB_INPUT_PORT_TYPE p) {
        cdb_note_netlist_edit();
        m_clear = p;
    }
    void set_preset_port(DB_INPUT_PORT_TYPE p) {
        cdb_note_netlist_edit();
        m_preset = p;
    }
    void set_enable_port(DB_INPUT_PORT_TYPE p) {
        cdb_note_netlist_edit();
        m_enable = p;
    }
    void set_feedback_port(DB_INPUT_PORT_TYPE p) {
        cdb_note_netlist_edit();
        m_feedback = p;
    }
    void set_output_port(DB_OUTPUT_PORT_TYPE p) {
        cdb_note_netlist_edit();
        m_output = p;
    }
    void set_enable_mode(CDB_LATCH_ENABLE_MODE_ENUM m) {
        cdb_note_netlist_edit();
        m_mode = m;
    }
    // (clear, preset, enable, feedback, output, mode); absent ports are
    // DB_MAX_INPUT_PORT_TYPE.
    void set_full_latch_info(DB_INPUT_PORT_TYPE clear, DB_INPUT_PORT_TYPE preset, DB_INPUT_PORT_TYPE enable,
                             DB_INPUT_PORT_TYPE feedback, DB_OUTPUT_PORT_TYPE output,
                             CDB_LATCH_ENABLE_MODE_ENUM mode) {
        cdb_note_netlist_edit();
        m_clear = clear;
        m_preset = preset;
        m_enable = enable;
        m_feedback = feedback;
        m_output = output;
        m_mode = mode;
    }
    // Exchange the two ports wherever the record names them.
    void swap_input_ports(DB_INPUT_PORT_TYPE a, DB_INPUT_PORT_TYPE b);

    bool operator==(const CDB_ATOM_LATCH_INFO& o) const {
        return m_clear == o.m_clear && m_preset == o.m_preset && m_enable == o.m_enable &&
               m_feedback == o.m_feedback && m_output == o.m_output && m_mode == o.m_mode;
    }

private:
    DB_INPUT_PORT_TYPE m_clear = DB_MAX_INPUT_PORT_TYPE;
    DB_INPUT_PORT_TYPE m_preset = DB_MAX_INPUT_PORT_TYPE;
    DB_INPUT_PORT_TYPE m_enable = DB_MAX_INPUT_PORT_TYPE;
    DB_INPUT_PORT_TYPE m_feedback = DB_MAX_INPUT_PORT_TYPE;
    DB_OUTPUT_PORT_TYPE m_output = DB_COMB_OUT;
    CDB_LATCH_ENABLE_MODE_ENUM m_mode = CDB_LATCH_ENABLE_MODE_NONE;
};

// ---------------------------------------------------------------------------
// Hierarchy
// ---------------------------------------------------------------------------

class CDB_ATOM_HIERARCHY;

class CDB_HIERARCHY_BASE {
public:
    CDB_HIERARCHY_BASE() = default;
    virtual ~CDB_HIERARCHY_BASE() = default;
    CDB_HIERARCHY_BASE(const CDB_HIERARCHY_BASE&) = delete;
    CDB_HIERARCHY_BASE& operator=(const CDB_HIERARCHY_BASE&) = delete;

    CDB_HIERARCHY_BASE* get_parent() const { return m_parent; }
    // Topmost ancestor (a node without parent is its own root).
    CDB_HIERARCHY_BASE* get_root();
    virtual CDB_ATOM_HIERARCHY* cast_to_atom_hierarchy() { return nullptr; }

protected:
    CDB_HIERARCHY_BASE* m_parent = nullptr;
};

// Partition data of a hierarchy (not owned by the hierarchy).
struct CDB_PARTITION_INFO {
    int id = 0;
    std::string name;
};

// A hierarchy object: parent, ordered children, name.  Netlists and atoms do
// not own hierarchy objects: they are registered process-wide while alive, and
// whoever deletes one may do so at any time and in any order (the destructor
// unlinks it from its parent and children).  Objects nobody deletes stay
// reachable until exit.
class CDB_ATOM_HIERARCHY : public CDB_HIERARCHY_BASE {
public:
    explicit CDB_ATOM_HIERARCHY(const std::string& name = std::string(), CDB_ATOM_HIERARCHY* parent = nullptr);
    ~CDB_ATOM_HIERARCHY() override;

    CDB_ATOM_HIERARCHY* cast_to_atom_hierarchy() override { return this; }
    CDB_ATOM_HIERARCHY* get_parent_hierarchy() const { return static_cast<CDB_ATOM_HIERARCHY*>(m_parent); }
    const std::string& get_name() const { return m_name; }
    void set_name(const std::string& name) { m_name = name; }
    const std::vector<CDB_ATOM_HIERARCHY*>& get_children() const { return m_children; }
    // Append child (taken from its former parent first).
    void add_child(CDB_ATOM_HIERARCHY* child);
    // Append this object and then every descendant, pre-order, to out.
    void get_hierarchy_subtree_list(std::list<CDB_ATOM_HIERARCHY*>* out);
    // The field that follows the children: partition data, not owned.
    CDB_PARTITION_INFO* get_partition_info() const { return m_partition; }
    void set_partition_info(CDB_PARTITION_INFO* p) { m_partition = p; }

    // Number of live hierarchy objects (for tests).
    static size_t get_live_count();

private:
    std::string m_name;
    std::vector<CDB_ATOM_HIERARCHY*> m_children;
    CDB_PARTITION_INFO* m_partition = nullptr;
};

// Ports of a class.  Fixed ports have one slot each (index 0); unordered
// ports any number of terms.  With any_input / any_output every port type
// is unordered; with observable_outputs every observable output type is.
struct CDB_PORT_SET {
    std::vector<int> fixed_inputs;
    std::vector<int> unordered_inputs;
    std::vector<int> fixed_outputs;
    std::vector<int> unordered_outputs;
    bool any_input = false;
    bool any_output = false;
    bool observable_outputs = false;

    unsigned short input_slot(int port) const {
        if (static_cast<unsigned>(port) < m_in_slot.size() && m_in_slot[size_t(port)] != CDB_NO_PORT_SLOT)
            return m_in_slot[size_t(port)];
        return input_slot_off_table(port);
    }
    unsigned short output_slot(int port) const {
        if (static_cast<unsigned>(port) < m_out_slot.size() && m_out_slot[size_t(port)] != CDB_NO_PORT_SLOT)
            return m_out_slot[size_t(port)];
        return output_slot_off_table(port);
    }
    // The fixed slot of a port, CDB_NO_PORT_SLOT when the port has none
    // (an unordered port or one the class lacks).
    unsigned short fixed_input_slot(int port) const {
        if (static_cast<unsigned>(port) >= m_in_slot.size()) return CDB_NO_PORT_SLOT;
        const unsigned short s = m_in_slot[size_t(port)];
        return s < m_fixed_in ? s : CDB_NO_PORT_SLOT;
    }
    unsigned short fixed_output_slot(int port) const {
        if (static_cast<unsigned>(port) >= m_out_slot.size()) return CDB_NO_PORT_SLOT;
        const unsigned short s = m_out_slot[size_t(port)];
        return s < m_fixed_out ? s : CDB_NO_PORT_SLOT;
    }
    // Build the lookup tables (after the lists are filled).
    void finalize();

private:
    // The slot of a port the tables do not list.
    unsigned short input_slot_off_table(int port) const;
    unsigned short output_slot_off_table(int port) const;

    std::vector<uint16_t> m_in_slot;
    std::vector<uint16_t> m_out_slot;
    uint16_t m_fixed_in = 0;
    uint16_t m_fixed_out = 0;
};

struct CDB_ATOM_CLASS_INFO {
    const char* class_name;
    int family;       // base family code, 0 when family-neutral
    int atom_type;    // initial atom type
    int wysiwyg;      // CDB_WYSIWYG_TYPE
    uint32_t kinds;   // CDB_ATOM_KIND_BITS
    int lut_inputs;   // 0 without a LUT
    const CDB_PORT_SET* ports;
};

// ---------------------------------------------------------------------------
// Atom
// ---------------------------------------------------------------------------

// Per-port state of a MAC or RAM port.  A MAC data input has two register
// stages of its own: the input register (clock, clear) and, behind it, the
// pipeline register (pipe_clock, pipe_clear).
struct CDB_PORT_REG_INFO {
    int clock = -1;         // clock slot, -1 = not registered
    int clear = -1;         // clear slot, -1 = none
    unsigned width = 0;
    bool registered = false;
    int pipe_clock = -1;    // pipeline register clock slot, -1 = none
    int pipe_clear = -1;    // pipeline register clear slot, -1 = none
    bool operator==(const CDB_PORT_REG_INFO& o) const {
        return clock == o.clock && clear == o.clear && width == o.width && registered == o.registered &&
               pipe_clock == o.pipe_clock && pipe_clear == o.pipe_clear;
    }
};

// Atoms of every class come from the size-class pool (MEM_POOLED).
class CDB_ATOM_NODE : public MEM_POOLED {
public:
    // Next atom id (a new atom takes it and increments it).
    static int s_next_id;

    virtual ~CDB_ATOM_NODE();
    CDB_ATOM_NODE(const CDB_ATOM_NODE&) = delete;
    CDB_ATOM_NODE& operator=(const CDB_ATOM_NODE&) = delete;

    // Generic creation: the family's comb cell (115), register (41) or RAM
    // block (165).  Null for an unknown family or kind.
    static CDB_ATOM_NODE* create_node(int family, CDB_ATOM_BASIC_TYPE kind, bool unused1 = false,
                                      bool unused2 = true);
    // Creation by class name ("CDB_ATOM_DORREL_LCELL_COMB", ...); null when unknown.
    static CDB_ATOM_NODE* create_by_class_name(const std::string& class_name);
    // The function create_by_class_name calls for a class name, null when
    // unknown; it lasts as long as the program, so a caller may keep it.
    using CLASS_MAKER = CDB_ATOM_NODE* (*)();
    static CLASS_MAKER find_class_maker(const std::string& class_name);
    // Every class name create_by_class_name knows, sorted.
    static std::vector<std::string> get_class_names();

    // Post-construction set-up (no arguments).
    virtual void setup() { m_is_setup = true; }
    bool is_setup() const { return m_is_setup; }
    // Free the atom (its own release).
    virtual void release();

    // ---- identity
    // cdb_netlist_edits as it stood after the last edit of this atom (see
    // cdb_note_atom_edit); 0 before any.  Never above cdb_netlist_edits.
    unsigned long get_edit_stamp() const { return m_edit_stamp; }

    int get_id() const { return m_id; }
    // Give the atom another id before it joins a netlist (file readers).
    // Keeps s_next_id above it.  False (nothing changes) inside a netlist.
    bool assign_id(int id);
    const CDB_ATOM_CLASS_INFO& get_class_info() const { return *m_info; }
    const char* get_class_name() const;
    // Base family code of the class (6, 12, 13, 27, 38, 43, 45, 46, 51; 0 for
    // family-neutral classes).
    int get_family() const;
    CDB_ATOM_TYPE get_atom_type() const { return CDB_ATOM_TYPE(m_atom_type); }
    // Atom type setter; also "the register setting 390".
    void set_atom_type(int type) {
        cdb_note_atom_edit(this);
        m_atom_type = type;
    }
    CDB_WYSIWYG_TYPE get_wysiwyg_type() const;
    // Mode code (1 when the atom has none).
    int get_mode_code() const { return m_mode_code; }
    void set_mode_code(int code) {
        cdb_note_atom_edit(this);
        m_mode_code = code;
    }

    // ---- names
    HDB_INSTANCE_NAME* get_instance_name() const { return m_name; }
    void set_instance_name(HDB_INSTANCE_NAME* name) { m_name = name; }
    // Id of the instance name in its manager (0 without a name).
    unsigned get_name_id() const;

    // ---- kind tests (the class's kind bits, copied into the atom so that a
    // test reads the atom's first cache line only)
    uint32_t get_kinds() const { return m_kinds; }
    bool is_lcell() const { return m_kinds & CDB_KIND_LCELL; }
    bool is_lcell_comb() const { return m_kinds & CDB_KIND_LCELL_COMB; }
    bool is_lcell_ff() const { return m_kinds & CDB_KIND_LCELL_FF; }
    bool is_ff() const { return m_kinds & CDB_KIND_FF; }
    bool is_lcell_hsadder() const { return m_kinds & CDB_KIND_HSADDER; }
    bool is_ksm_lcell() const { return m_kinds & CDB_KIND_KSM; }
    bool is_ram() const { return m_kinds & CDB_KIND_RAM; }
    bool is_lutram() const;
    bool is_mac_mult() const { return m_kinds & CDB_KIND_MAC_MULT; }
    bool is_mac_out() const { return m_kinds & CDB_KIND_MAC_OUT; }
    bool is_clkbuf() const { return m_kinds & CDB_KIND_CLKBUF; }
    bool is_pin() const { return m_kinds & CDB_KIND_PIN; }
    bool is_io() const { return m_kinds & CDB_KIND_IO; }  // reports itself an I/O atom (pins and I/O blocks)
    bool is_pll() const { return m_kinds & CDB_KIND_PLL; }
    bool is_output_buffer() const { return m_kinds & CDB_KIND_OBUF; }
    bool is_ddio_oe() const { return m_kinds & CDB_KIND_DDIO_OE; }
    bool is_ddio_out() const { return m_kinds & CDB_KIND_DDIO_OUT; }
    bool is_delay_chain() const { return m_kinds & CDB_KIND_DELAY_CHAIN; }
    bool is_control_reg() const { return m_kinds & CDB_KIND_CONTROL_REG; }
    bool is_output_phase_alignment() const { return m_kinds & CDB_KIND_OUTPUT_PHASE_ALIGNMENT; }
    bool is_black_box() const { return m_kinds & CDB_KIND_BLACK_BOX; }
    bool is_boundary_port() const { return m_kinds & CDB_KIND_BOUNDARY_PORT; }
    // A pin with a registered output term.
    bool has_registered_oterm() const;

    // ---- flag bits
    bool test_bit(CDB_ATOM_BITS_ENUM bit) const;
    // Set / clear a legal bit; an illegal bit is an internal error and changes nothing.
    void set_bit(CDB_ATOM_BITS_ENUM bit);
    void clear_bit(CDB_ATOM_BITS_ENUM bit);
    // 3, 28: kesmin cells; 29: 4-LUT comb cells and kesmin cells; 41: I/O
    // atoms; other bits 0..63 on every atom.
    bool bit_is_legal(CDB_ATOM_BITS_ENUM bit) const;
    uint64_t get_bits() const { return m_bits; }
    void set_bits(uint64_t bits) {
        cdb_note_atom_edit(this);
        m_bits = bits;
    }  // file readers
    bool is_user_lcell() const { return m_user_lcell; }
    void set_user_lcell(bool on) { m_user_lcell = on; }
    bool is_lumevane_tap() const { return m_lumevane_tap; }
    void set_lumevane_tap(bool on) { m_lumevane_tap = on; }

    // ---- ports
    // Slot index of a port type: < F for fixed ports, >= F for unordered
    // ports, CDB_NO_PORT_SLOT when the atom has no such port.
    unsigned short implements(DB_INPUT_PORT_TYPE port) const { return m_info->ports->input_slot(port); }
    unsigned short implements(DB_OUTPUT_PORT_TYPE port) const { return m_info->ports->output_slot(port); }
    bool has_input_port(DB_INPUT_PORT_TYPE port) const { return implements(port) != CDB_NO_PORT_SLOT; }
    bool has_output_port(DB_OUTPUT_PORT_TYPE port) const { return implements(port) != CDB_NO_PORT_SLOT; }
    // Count of fixed input / output slots (F).
    unsigned short get_num_fixed_input_slots() const;
    unsigned short get_num_fixed_output_slots() const;
    // Port lists of the class (fixed ones in slot order).
    const std::vector<int>& get_fixed_input_ports() const;
    const std::vector<int>& get_fixed_output_ports() const;
    const std::vector<int>& get_unordered_input_ports() const;
    const std::vector<int>& get_unordered_output_ports() const;
    // Output port types that always stay (the sweeper never removes them).
    bool is_permanent_output_port(DB_OUTPUT_PORT_TYPE port) const;
    // Virtual output ports (skipped when mapping to timing nodes).
    bool is_virtual_port(DB_OUTPUT_PORT_TYPE port) const;
    // Value an unconnected input of that port takes (false for unknown ports):
    // 1 for the clock and RAM enables and for the asynchronous clear DB_CLEAR
    // (active low, so an open clear never clears); 0 for every other port,
    // the synchronous clear DB_SYNCH_CLEAR and the RAM clears among them.
    bool get_default_input_value(DB_INPUT_PORT_TYPE port) const;
    // Name of a port type (borrowed).
    const char* get_input_port_name(DB_INPUT_PORT_TYPE port) const;
    const char* get_output_port_name(DB_OUTPUT_PORT_TYPE port) const;

    // ---- terms by type
    // The term of that port and index: the fixed slot's term, else the first
    // term in table order whose port-type field or usage is `port` with that
    // unordered index.  Null when absent.
    // A fixed port's own slot answers here, without a call (its term, or
    // null when the summary says no other term names the port).
    CDB_ATOM_ITERM* get_input_term_by_type(DB_INPUT_PORT_TYPE port, int index = 0) const {
        if (index == 0) {
            const unsigned short s = m_info->ports->fixed_input_slot(port);
            if (s != CDB_NO_PORT_SLOT && (m_iterms[s] || !(m_input_summary & INPUT_SUMMARY_STRAY))) return m_iterms[s];
        }
        return find_input_term_by_type(port, index);
    }
    CDB_ATOM_OTERM* get_output_term_by_type(DB_OUTPUT_PORT_TYPE port, int index = 0) const {
        if (index == 0) {
            const unsigned short s = m_info->ports->fixed_output_slot(port);
            if (s != CDB_NO_PORT_SLOT && (m_oterms[s] || !(m_input_summary & OUTPUT_SUMMARY_STRAY))) return m_oterms[s];
        }
        return find_output_term_by_type(port, index);
    }
    // How many of the LUT data ports DB_DATA_A .. DB_DATA_A + count - 1 have a
    // connected term, each term as get_input_term_by_type(port, 0) finds it.
    // Usually answered from the input summary (one load from the atom).
    int count_connected_data_inputs(int count) const {
        if (count <= 0) return 0;
        if (!(m_input_summary & INPUT_SUMMARY_STRAY) &&
            count <= int((m_input_summary & INPUT_SUMMARY_DATA_MASK) >> INPUT_SUMMARY_DATA_SHIFT)) {
            // Bit count of at most 15 bits, in registers (no library call).
            uint32_t v = m_input_summary & ((1u << count) - 1u);
            v = v - ((v >> 1) & 0x5555u);
            v = (v & 0x3333u) + ((v >> 2) & 0x3333u);
            v = (v + (v >> 4)) & 0x0F0Fu;
            return int((v + (v >> 8)) & 0x1Fu);
        }
        return count_connected_data_inputs_by_lookup(count);
    }
    // The input summary as the term table gives it now (verify_terms compares
    // it with the kept one).
    uint32_t compute_input_summary() const;
    uint32_t get_input_summary() const { return m_input_summary; }
    // First output term in table order, null when none.
    CDB_ATOM_OTERM* get_primary_output_term() const;

    // ---- term tables (positions may be empty: null)
    int get_num_input_terms() const { return int(m_iterms.size()); }
    int get_num_output_terms() const { return int(m_oterms.size()); }
    const CDB_ITERM_TABLE& get_input_terms() const { return m_iterms; }
    const CDB_OTERM_TABLE& get_output_terms() const { return m_oterms; }
    CDB_ITERM_TABLE::const_iterator begin_input_terms() const { return m_iterms.begin(); }
    CDB_ITERM_TABLE::const_iterator end_input_terms() const { return m_iterms.end(); }
    CDB_OTERM_TABLE::const_iterator begin_output_terms() const { return m_oterms.begin(); }
    CDB_OTERM_TABLE::const_iterator end_output_terms() const { return m_oterms.end(); }
    CDB_ATOM_ITERM* get_type_unsafe_input_term(int pos) const {
        return pos >= 0 && pos < int(m_iterms.size()) ? m_iterms[size_t(pos)] : nullptr;
    }
    CDB_ATOM_OTERM* get_type_unsafe_output_term(int pos) const {
        return pos >= 0 && pos < int(m_oterms.size()) ? m_oterms[size_t(pos)] : nullptr;
    }
    // Put term (this atom's) at table position pos; the table grows as
    // needed.  When pos holds a different term the request is refused: an
    // internal error, and nothing changes.  Null takes the term at pos off the
    // table (not deleted, still connected: the caller deletes it).
    void set_type_unsafe_input_term(int pos, CDB_ATOM_ITERM* term);
    void set_type_unsafe_output_term(int pos, CDB_ATOM_OTERM* term);
    // Append a term after the last position.
    void insert_type_unsafe_unordered_fanin_term(CDB_ATOM_ITERM* term);
    void insert_type_unsafe_unordered_fanout_term(CDB_ATOM_OTERM* term);
    // Take an output term off the table and delete it.
    void remove_type_unsafe_unordered_fanout_term(CDB_ATOM_OTERM* term);

    // ---- term creation
    // New terms of this atom (port-type field and usage = port), not placed.
    CDB_ATOM_ITERM* create_input_term(MEM_SEGMENT* segment, DB_INPUT_PORT_TYPE port);
    CDB_ATOM_OTERM* create_output_term(MEM_SEGMENT* segment, DB_OUTPUT_PORT_TYPE port, int index = 0);
    // Create and place: a fixed port goes to its slot (index must be 0 and
    // the slot free), an unordered port to the first free position at or
    // after F, else to the end.  Null (nothing made) when the atom lacks the
    // port, the index is not 0 for a fixed port, the slot is taken, or a term
    // of that port and index exists.
    CDB_ATOM_ITERM* add_input_term(DB_INPUT_PORT_TYPE port, unsigned short index = 0);
    CDB_ATOM_OTERM* add_output_term(DB_OUTPUT_PORT_TYPE port, unsigned short index = 0,
                                    HDB_INSTANCE_NAME* name = nullptr);
    // Place an output term under its port (fixed slot or unordered position).
    // A fixed slot that holds another term refuses it (internal error, nothing
    // changes; the caller still owns the term).
    void set_output_term_by_type(CDB_ATOM_OTERM* oterm, DB_OUTPUT_PORT_TYPE port, int index);
    // Place an input term under its port (as add_input_term places; refused
    // like set_output_term_by_type).
    void set_input_term_by_type(CDB_ATOM_ITERM* iterm, DB_INPUT_PORT_TYPE port, int index);
    // Put replacement (may be null) where the term of `port` (index 0) is and
    // return the term taken off (the caller deletes it), or null.  Without a
    // term of that port the replacement is placed as set_input_term_by_type does.
    CDB_ATOM_ITERM* replace_input_term_by_type(CDB_ATOM_ITERM* replacement, DB_INPUT_PORT_TYPE port);
    CDB_ATOM_OTERM* replace_output_term_by_type(CDB_ATOM_OTERM* replacement, DB_OUTPUT_PORT_TYPE port);

    // ---- checks
    // Called on the fanout atom: fanout is this atom's input, its source is
    // output, and output's fanout list holds it.
    bool verify_fanin(const CDB_ATOM_NODE* node, const CDB_ATOM_OTERM* output, const CDB_ATOM_ITERM* fanout) const;
    // Called on the source atom: output is this atom's, input is driven by it.
    bool verify_fanout(const CDB_ATOM_OTERM* output, const CDB_ATOM_ITERM* input, const CDB_ATOM_NODE* node) const;
    // Whether input t belongs to the logic of output o of this atom.
    bool is_iterm_in_logic_of(const CDB_ATOM_ITERM* t, const CDB_ATOM_OTERM* o) const;
    // Whether output o of this atom depends on its input t, by the cell's
    // semantics (false when either term is null or another atom's):
    //   LUT cells     the LUT data inputs feed every LUT output (comb, sum,
    //                 carry, share); a carry input feeds the sum and carry
    //                 outputs, and the comb output where it takes C's place
    //                 (4-input cells with bit 29 clear, kesmin cells with bit
    //                 28 set); the share input feeds the sum and carry outputs.
    //   kesmin cells  as LUT cells (INVERTA counts as a data input); the
    //                 register inputs feed DB_REG_OUT, and so does the LUT
    //                 while it feeds the register (no register cascade
    //                 input); with register feedback the register inputs
    //                 also feed the comb output.
    //   other atoms   every input feeds every output.
    bool does_oterm_depend_on_iterm(const CDB_ATOM_OTERM* o, const CDB_ATOM_ITERM* t) const;

    // ---- the combinational reads of a cell
    // One rule, read from the mode bits as the cell computes its outputs:
    // the simulator, the unit-delay depth and the engine's evaluators and
    // writers all ask here which terms feed an output and which LUT input
    // each takes.
    //
    // The port whose term LUT input k (0..6: A..G) reads:
    //   4-input cells  A, B, D; C reads DB_DATA_C with bit 29 set, else the
    //                  carry-in DB_CARRY_IN (open: 0)
    //   6-input cells  A..F; G while DB_DATA_G is connected (extended mode)
    //   kesmin cells   A, B, D; C reads the carry-in with bit 28 set, else
    //                  the cell's own register with register feedback (bit
    //                  3; no term: DB_MAX_INPUT_PORT_TYPE), else DB_DATA_C
    // DB_MAX_INPUT_PORT_TYPE past the cell's LUT and for atoms without one.
    DB_INPUT_PORT_TYPE get_lut_input_port(int k) const;
    // The ports whose terms output `out` reads with no register state
    // between, into ports (at most CDB_MAX_COMB_READS); their number, or -1
    // for an atom whose outputs read every input (RAM, MAC, pins, black
    // boxes, clock buffers).  LUT outputs read the LUT inputs above (a
    // 4-input or kesmin carry output A, B and the carry-in; a 6-input sum and
    // carry A..D, F, the carry-in and the share-in; the share output A..D);
    // a register's visible output reads its asynchronous clear, load and
    // data, and a kesmin LUT that reads its own register reads them too.
    static constexpr int CDB_MAX_COMB_READS = 12;
    int get_combinational_reads(DB_OUTPUT_PORT_TYPE out, DB_INPUT_PORT_TYPE* ports) const;
    // Whether term t (this atom's) is one output `out` reads by the rule
    // above: the term the atom finds for one of those ports.
    bool does_iterm_feed_oterm_combinationally(const CDB_ATOM_ITERM* t, DB_OUTPUT_PORT_TYPE out) const;
    // Whether term t feeds any output of the atom but a register's: the
    // inputs that carry a path through the atom's logic.
    bool does_iterm_feed_logic_output(const CDB_ATOM_ITERM* t) const;

    // ---- LUT masks
    // Number of LUT inputs of the class (0 for atoms without a LUT).
    int get_lut_input_count() const;
    // LUT polarity of a port: for LUT data ports of LUT atoms, whether the mask
    // index bit equals the input's value (families 12, 39, 13, 51, 27: true;
    // 6, 38, 43, 45, 46: false); true for every other port.
    bool get_lut_input_polarity(DB_INPUT_PORT_TYPE port) const;
    // The family stores masks in mirrored order (entry i at bit 63 - i).
    bool is_lutmask_mirrored() const;
    // LUT mask setter.  The flag is kept (kesmin: it becomes bit 28).  A
    // 6-input mask that depends on input F makes a 6-LUT atom grow an
    // unconnected DB_DATA_F term when it has none.
    virtual void set_lutmask(const CDB_LUTMASK& mask, bool flag);
    // Mask query: selector 0 the LUT mask, 1 the adder (carry) mask.
    CDB_LUTMASK get_lutmask(int selector = 0) const;
    uint64_t get_lutmask_value() const { return m_lut_mask; }
    // The mask flag.  On a kesmin cell it is "C reads the carry-in", held
    // once, as bit 28: the flag reads the bit, so a writer of the bit alone
    // and a writer of the mask with its flag keep one fact.
    bool get_lutmask_flag() const { return is_ksm_lcell() ? test_bit(CDB_ATOM_BIT_DATAC_IS_CIN) : m_lut_flag; }
    void set_carry_lutmask(const CDB_LUTMASK& mask, bool flag);
    CDB_LUTMASK get_carry_lutmask() const { return CDB_LUTMASK(m_carry_inputs, m_carry_mask); }
    bool get_carry_lutmask_flag() const { return m_carry_flag; }

    // ---- registers
    CDB_POWER_UP_ENUM get_power_up() const { return m_power_up; }
    void set_power_up(CDB_POWER_UP_ENUM v) { m_power_up = v; }
    // Synchronous load (port 30): inactive when absent, open or tied to a
    // logical 0; always active when tied to a logical 1.
    bool is_synch_load_inactive() const;
    bool is_synch_load_always_active() const;
    // Whether output o is registered (the atom reports a register behind it).
    virtual bool is_output_registered(const CDB_ATOM_OTERM* o) const;
    // Register naming: the atom takes its name from its register output.
    bool has_register_naming() const { return m_register_naming; }
    void set_register_naming(bool on) { m_register_naming = on; }
    void release_register_naming() { m_register_naming = false; }

    // ---- latches
    bool is_latch() const { return m_latch != nullptr; }
    // The record, or null when the atom is not a latch.
    const CDB_ATOM_LATCH_INFO* get_latch_info() const { return m_latch.get(); }
    // The record may be changed through the pointer: counts as an edit.
    CDB_ATOM_LATCH_INFO* get_latch_info() {
        if (m_latch) cdb_note_atom_edit(this);
        return m_latch.get();
    }
    // Make the atom a latch with this record / stop being one.
    void set_latch_info(const CDB_ATOM_LATCH_INFO& info);
    void clear_latch_info() {
        cdb_note_atom_edit(this);
        m_latch.reset();
    }

    // ---- placement and links
    // Device global id of the placed atom, -1 when unplaced.
    int get_location_index() const { return m_location; }
    void set_location_index(int index) {
        if (m_location != index) cdb_note_atom_edit(this);
        m_location = index;
    }
    // Location constraint (device global id), -1 when none.
    int get_location_constraint() const { return m_location_constraint; }
    void set_location_constraint(int index) { m_location_constraint = index; }
    CDB_ATOM_HIERARCHY* get_hierarchy() const { return m_hierarchy; }
    void set_hierarchy(CDB_ATOM_HIERARCHY* h) { m_hierarchy = h; }
    CDB_ATOM_HIERARCHY* cast_to_atom_hierarchy() const { return m_hierarchy; }
    CDB_CHIP_DB_ENTRY* get_chip_db_entry() const { return m_chip_entry; }
    void set_chip_db_entry(CDB_CHIP_DB_ENTRY* e) { m_chip_entry = e; }
    CDB_RE_NODE* get_routing_element() const { return m_re_node; }
    void set_routing_element(CDB_RE_NODE* re) { m_re_node = re; }
    CDB_TIMING_MANAGER* get_timing_manager() const;
    // The netlist that holds the atom, null when none.
    CDB_ATOM_NETLIST* get_netlist() const { return m_netlist; }

    // Problems of this atom's term tables and connections (the netlist's
    // verify uses it; check_sources false skips the input-side connection checks).
    void verify_terms(std::vector<std::string>* problems) const;
    void verify_terms(std::vector<std::string>* problems, bool check_sources) const;

protected:
    explicit CDB_ATOM_NODE(const CDB_ATOM_CLASS_INFO& info);
    // Called when an output term leaves the table (kesmin register bookkeeping).
    virtual void on_output_term_removed(CDB_ATOM_OTERM*) {}

private:
    friend class CDB_ATOM_NETLIST;
    friend class CDB_ATOM_ITERM;
    friend class CDB_ATOM_OTERM;
    friend class CDB_TEST_PEER;
    friend void cdb_note_atom_edit(CDB_ATOM_NODE* atom);

    unsigned long m_edit_stamp = 0;
    // Counts an edit of the atom: stamps it and, with `fanout`, the atoms
    // its outputs drive (their sources' atom changes its id).
    void note_edit(bool fanout = false);
    void detach_iterm(CDB_ATOM_ITERM* t);
    // A term that entered a table of this atom takes the atom's current id
    // (an unplaced term keeps the id of its creation through assign_id).
    void note_placed(CDB_ATOM_ITERM* t) { t->m_node_id = m_id; }
    void note_placed(CDB_ATOM_OTERM*) {}
    void detach_oterm(CDB_ATOM_OTERM* t);
    // The input summary (m_input_summary):
    //   bits 0 .. 23   bit s: fixed input slot s holds a connected term;
    //   bits 24 .. 27  how many data ports, DB_DATA_A on, the connected bits
    //                  answer for: the class's leading run of DB_DATA_A + k at
    //                  fixed slot k;
    //   bit 28         some input term names a fixed input port other than
    //                  that of its own slot: a lookup of an empty fixed slot
    //                  could find it, so it walks the table (and the data
    //                  count is not answered from the bits);
    //   bit 29         the same for the output table;
    //   bit 30         some input term names a port the class has no slot
    //                  for: only then can a lookup of such a port find a term;
    //   bit 31         the same for the output table.
    // Every edit of the input table, of a placed term's port type or usage
    // recomputes it; a connection change of a placed term updates its bit;
    // every edit of the output table or of a placed output term's port type
    // or usage recomputes bits 29 and 31.
    static constexpr int INPUT_SUMMARY_SLOTS = 24;
    static constexpr int INPUT_SUMMARY_DATA_SHIFT = 24;
    static constexpr uint32_t INPUT_SUMMARY_DATA_MASK = 0xFu << INPUT_SUMMARY_DATA_SHIFT;
    static constexpr uint32_t INPUT_SUMMARY_STRAY = 1u << 28;
    static constexpr uint32_t OUTPUT_SUMMARY_STRAY = 1u << 29;
    static constexpr uint32_t INPUT_SUMMARY_FOREIGN = 1u << 30;
    static constexpr uint32_t OUTPUT_SUMMARY_FOREIGN = 1u << 31;
    static constexpr uint32_t OUTPUT_SUMMARY_BITS = OUTPUT_SUMMARY_STRAY | OUTPUT_SUMMARY_FOREIGN;
    void refresh_input_summary() { m_input_summary = compute_input_summary(); }
    // The class's leading run of data ports at their own slots (DB_DATA_A + k
    // at fixed slot k), as far as the summary counts them.
    static int leading_data_ports(const CDB_PORT_SET& ports);
    // Bits 29 and 31 of the summary as the output table gives them now.
    uint32_t compute_output_stray() const;
    // The general lookups behind get_input_term_by_type / get_output_term_by_type.
    CDB_ATOM_ITERM* find_input_term_by_type(DB_INPUT_PORT_TYPE port, int index) const;
    CDB_ATOM_OTERM* find_output_term_by_type(DB_OUTPUT_PORT_TYPE port, int index) const;
    void refresh_output_stray();
    // A placed term came to name `port` (port type or usage) / stopped
    // naming one of its ports: the stray and foreign bits follow.
    void note_input_port_named(const CDB_ATOM_ITERM* t, int port);
    void note_input_port_unnamed();
    void note_output_port_named(const CDB_ATOM_OTERM* t, int port);
    void note_output_port_unnamed();
    void note_input_connection(const CDB_ATOM_ITERM* t);
    int count_connected_data_inputs_by_lookup(int count) const;
    // The connection checks of input t at position pos (verify_terms).
    void verify_input_source(const CDB_ATOM_ITERM* t, size_t pos, std::vector<std::string>* problems) const;
    template <class TERM>
    void set_type_unsafe_term(CDB_TERM_TABLE<TERM>& terms, size_t fixed, int pos, TERM* term, const char* taken_text);
    // Bookkeeping after a term left its table (outputs: on_output_term_removed).
    void term_left_table(CDB_ATOM_ITERM*) {}
    void term_left_table(CDB_ATOM_OTERM* o) { on_output_term_removed(o); }
    int free_unordered_input_position() const;
    int free_unordered_output_position() const;

    // The kind bits and the input summary come first (right after the vtable
    // pointer): the fanout scans read nothing else of most atoms.
    uint32_t m_kinds;
    uint32_t m_input_summary = 0;
    const CDB_ATOM_CLASS_INFO* m_info;
    CDB_ATOM_NETLIST* m_netlist = nullptr;
    CDB_ATOM_NODE* m_prev = nullptr;  // node list links
    CDB_ATOM_NODE* m_next = nullptr;
    HDB_INSTANCE_NAME* m_name = nullptr;
    CDB_ATOM_HIERARCHY* m_hierarchy = nullptr;
    CDB_CHIP_DB_ENTRY* m_chip_entry = nullptr;
    CDB_RE_NODE* m_re_node = nullptr;
    std::unique_ptr<CDB_ATOM_LATCH_INFO> m_latch;
    CDB_ITERM_TABLE m_iterms;
    CDB_OTERM_TABLE m_oterms;
    uint64_t m_bits = 0;
    uint64_t m_lut_mask = 0;
    uint64_t m_carry_mask = 0;
    int m_id;
    int m_atom_type;
    int m_mode_code = 1;
    int m_location = -1;
    int m_location_constraint = -1;
    CDB_POWER_UP_ENUM m_power_up = CDB_POWER_UP_LOW;
    uint8_t m_lut_inputs = 0;
    uint8_t m_carry_inputs = 0;
    bool m_lut_flag = false;
    bool m_carry_flag = false;
    bool m_is_setup = false;
    bool m_user_lcell = false;
    bool m_lumevane_tap = false;
    bool m_register_naming = false;
};

// The installed edit log (cdb_edit_log.h; null: none) and the edit count just
// before its first entry: an atom whose stamp was above that count when
// stamped again is in the log already.
extern std::vector<CDB_ATOM_EDIT_ENTRY>* cdb_atom_edit_log;
extern unsigned long cdb_atom_edit_log_start;
// Appends a stamp of `atom` (whose stamp was `previous` before this edit) to
// the installed log, unless the log names it already.
void cdb_log_atom_stamp(CDB_ATOM_NODE* atom, unsigned long previous);

// Inline, since every edit comes here: the stamp, and the log only for an
// atom it may not name yet.
inline void cdb_note_atom_edit(CDB_ATOM_NODE* atom) {
    ++cdb_netlist_edits;
    unsigned long previous = 0;
    if (atom) {
        previous = atom->m_edit_stamp;
        atom->m_edit_stamp = cdb_netlist_edits;
    }
    std::vector<CDB_ATOM_EDIT_ENTRY>* log = cdb_atom_edit_log;
    if (log && (!atom || log->empty() || previous <= cdb_atom_edit_log_start)) cdb_log_atom_stamp(atom, previous);
}

// Net-level helpers of the generic view.
class CDB_NET {
public:
    // node->remove_type_unsafe_unordered_fanout_term(oterm); null node: nothing.
    static void remove_type_unsafe_unordered_fanout_term(CDB_ATOM_NODE* node, CDB_ATOM_OTERM* oterm) {
        if (node) node->remove_type_unsafe_unordered_fanout_term(oterm);
    }
};

// ---------------------------------------------------------------------------
// Netlist
// ---------------------------------------------------------------------------

class CDB_ATOM_NETLIST {
public:
    // Walks the node list; never yields null.  Removing the atom an iterator
    // stands on invalidates that iterator (step past it first).
    class NODE_ITERATOR {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = CDB_ATOM_NODE*;
        using difference_type = std::ptrdiff_t;
        using pointer = CDB_ATOM_NODE* const*;
        using reference = CDB_ATOM_NODE* const&;
        NODE_ITERATOR() = default;
        explicit NODE_ITERATOR(CDB_ATOM_NODE* n) : m_node(n) {}
        CDB_ATOM_NODE* operator*() const { return m_node; }
        NODE_ITERATOR& operator++() {
            m_node = m_node->m_next;
            return *this;
        }
        NODE_ITERATOR operator++(int) {
            NODE_ITERATOR r = *this;
            ++*this;
            return r;
        }
        bool operator==(const NODE_ITERATOR& o) const { return m_node == o.m_node; }
        bool operator!=(const NODE_ITERATOR& o) const { return m_node != o.m_node; }

    private:
        CDB_ATOM_NODE* m_node = nullptr;
    };

    CDB_ATOM_NETLIST() = default;
    // Frees the atoms when it owns them (the default).
    ~CDB_ATOM_NETLIST();
    CDB_ATOM_NETLIST(const CDB_ATOM_NETLIST&) = delete;
    CDB_ATOM_NETLIST& operator=(const CDB_ATOM_NETLIST&) = delete;

    NODE_ITERATOR begin_node_list() const { return NODE_ITERATOR(m_first); }
    NODE_ITERATOR end_node_list() const { return NODE_ITERATOR(); }
    NODE_ITERATOR begin() const { return begin_node_list(); }
    NODE_ITERATOR end() const { return end_node_list(); }
    CDB_ATOM_NODE* get_first_node() const { return m_first; }
    CDB_ATOM_NODE* get_last_node() const { return m_last; }
    static CDB_ATOM_NODE* get_next_node(const CDB_ATOM_NODE* n) { return n ? n->m_next : nullptr; }
    static CDB_ATOM_NODE* get_prev_node(const CDB_ATOM_NODE* n) { return n ? n->m_prev : nullptr; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    // Append an atom.  False (nothing changes) for null, an atom already in a
    // netlist, or an id the netlist holds.
    bool add_atom(CDB_ATOM_NODE* node);
    // Take an atom out (the caller owns it afterwards); its connections stay.
    bool remove_atom(CDB_ATOM_NODE* node);
    // Take an atom out and free it (its terms are disconnected).
    void delete_atom(CDB_ATOM_NODE* node);
    // The atom with that id, or null.
    CDB_ATOM_NODE* get_atom(int id) const;
    // Largest id the netlist has held (-1 when none).
    int get_max_atom_id() const { return m_max_id; }
    // Smallest id the netlist has held (-1 when none).
    int get_min_atom_id() const { return m_min_id == INT_MAX ? -1 : m_min_id; }
    // How many atoms answer yes to the kind `kind_bit` (one bit of
    // CDB_ATOM_KIND_BITS).  Kept up to date by every addition and removal, so
    // that a walk looking for a kind the netlist does not hold can be skipped.
    size_t count_atoms_of_kind(uint32_t kind_bit) const;

    // Take over every atom of other, appended in other's order.  An atom
    // whose id this netlist already holds is an internal error and stays in
    // other.
    void assimilate(CDB_ATOM_NETLIST* other);
    void set_own_all_nodes(bool own) { m_own = own; }
    bool owns_all_nodes() const { return m_own; }
    // Free (or, when not owning, drop) every atom.
    void clear();

    // Record that `to` was created from `from`.
    void add_new_atom_to_created_from_map(HDB_INSTANCE_NAME* to, HDB_INSTANCE_NAME* from);
    // The name `to` was last recorded as created from, or null.
    HDB_INSTANCE_NAME* get_created_from(const HDB_INSTANCE_NAME* to) const;
    // Records in insertion order.
    const std::vector<std::pair<HDB_INSTANCE_NAME*, HDB_INSTANCE_NAME*>>& get_created_from_records() const {
        return m_created_from;
    }

    // The invariant checker: a list of problems, empty when sound.
    std::vector<std::string> verify() const;

    // A number unique in the process for this netlist and its atoms as a
    // whole: a new netlist gets a fresh one, and so does a netlist whose
    // atoms are replaced wholesale (assimilate, on both sides, and clear).
    // Data derived from a netlist and kept by its address (the timing
    // netlist) is of this netlist only while its generation stands: a
    // netlist at the same address later, or the same object refilled,
    // answers another generation.
    unsigned long get_generation() const { return m_generation; }
    // How many times an atom left this netlist (taken out or deleted) or a
    // term of one of its atoms was freed.  Data that keeps pointers to the
    // netlist's atoms or terms (the timing netlists) and was made at another
    // count may point at freed memory: it is brought up to the netlist
    // before anything reads those pointers.
    unsigned long get_removal_count() const { return m_removals; }

private:
    friend class CDB_TEST_PEER;
    friend class CDB_ATOM_ITERM;
    friend class CDB_ATOM_OTERM;

    unsigned long m_removals = 0;

    static unsigned long next_generation();
    unsigned long m_generation = next_generation();

    CDB_ATOM_NODE* m_first = nullptr;
    CDB_ATOM_NODE* m_last = nullptr;
    size_t m_size = 0;
    int m_max_id = -1;
    int m_min_id = INT_MAX;
    bool m_own = true;
    // Atoms per kind bit (an atom counts once for each bit of its kinds).
    size_t m_kind_counts[32] = {};
    void count_kinds(const CDB_ATOM_NODE* node, bool added);
    // Atoms by id.  Ids come from a process-wide counter, so a netlist's ids
    // mostly form one dense run: a table indexed by id - base answers those
    // without hashing; ids far outside the run go to a hash table.
    class ID_INDEX {
    public:
        // False when the id is already held.
        bool insert(int id, CDB_ATOM_NODE* node);
        void erase(int id);
        CDB_ATOM_NODE* find(int id) const {
            const long long slot = static_cast<long long>(id) - m_base;
            if (slot >= 0 && slot < static_cast<long long>(m_dense.size())) return m_dense[size_t(slot)];
            if (m_sparse.empty()) return nullptr;
            auto it = m_sparse.find(id);
            return it == m_sparse.end() ? nullptr : it->second;
        }
        size_t size() const { return m_count; }
        void clear();

    private:
        int m_base = 0;
        std::vector<CDB_ATOM_NODE*> m_dense;
        std::unordered_map<int, CDB_ATOM_NODE*> m_sparse;
        size_t m_count = 0;
    };
    ID_INDEX m_by_id;
    std::vector<std::pair<HDB_INSTANCE_NAME*, HDB_INSTANCE_NAME*>> m_created_from;
};
