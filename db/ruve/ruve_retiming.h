// Register retiming: the family-independent base class (algorithm 0, "RTM").
//
// RUVE_RETIMING moves registers forward and backward across logic cells on
// critical paths.  This file holds the class tree's base: the register
// identity every move compares (RETIME_REG and its signals), the planned
// insertion of a register at an input (RETIME_ITERM), the move containers
// and their commit, the criticality queries and the netlist primitives the
// family classes build their edits from.  The family operations (the pure
// slots below) are answered by the family classes; the per-iteration push
// engine behind do_iter is not built yet, so a run changes nothing.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/ruve/ruve_algorithm_base.h"
#include "db/ruve/ruve_clock_crossing.h"
#include "db/ruve/ruve_fanout_filter.h"
#include "db/ruve/ruve_id_table.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_recycling_allocator.h"
#include "db/ruve/ruve_nt.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cdb/cdb_lutmask.h"
#include "suite/cdb/cdb_types.h"

class HDB_INSTANCE_NAME;
class MEM_SEGMENT;
class RUVE_NODE_FACTORY;
class RUVE_OPT_SKEW;
class RUVE_PARAMETER_READER;

// One control input of a register as a value.
struct RETIME_REG_SIGNAL {
    CDB_ATOM_OTERM* source = nullptr;  // driving output, null when not driven
    bool is_gnd = false;               // tied to constant 0
    bool is_vcc = false;               // tied to constant 1
    int global_type = 0;               // signed 5-bit global kind of the input
    bool inverted = false;             // programmable inversion bit
    bool connected_to_delay_chain = false;  // pad-to-core delay chain (type 8) settings
    bool use_delay_chain = false;
    bool has_user_delay_chain = false;
    int delay_chain_index = 0;
    int boundary_port_id = -1;
};

// The identity of a register for retiming.
struct RETIME_REG {
    RETIME_REG_SIGNAL clear;         // DB_CLEAR
    RETIME_REG_SIGNAL synch_clear;   // DB_SYNCH_CLEAR
    RETIME_REG_SIGNAL synch_load;    // DB_SYNCH_LOAD
    RETIME_REG_SIGNAL clock;         // DB_CLOCK
    RETIME_REG_SIGNAL clock_enable;  // DB_CLOCK_ENABLE
    bool clear_low = true;           // not inverted by the current move: clears to 0
    bool alt_clear_low = true;       // the same for a second register gathered with this one
    // Set only by get_reg_at_node.
    HDB_INSTANCE_NAME* regout_name = nullptr;
    int region = -1;
    CDB_ATOM_OTERM* regout = nullptr;
};

// A planned register insertion at an input.
struct RETIME_ITERM {
    int slack = 0;                    // ps, slack of the input when planned
    CDB_ATOM_ITERM* iterm = nullptr;  // the input that receives the register
    RETIME_REG reg;                   // the register to create
};

// The order of planned insertions: clear_low true first; then the smaller
// driving-node id (unsigned); then, for one driver, the larger slack; then
// deterministic_less of the input terms.
struct RETIME_ITERM_LESS {
    bool operator()(const RETIME_ITERM& a, const RETIME_ITERM& b) const;
};
typedef std::set<RETIME_ITERM, RETIME_ITERM_LESS, RUVE_RECYCLING_ALLOCATOR<RETIME_ITERM> > RETIME_ITERM_SET;

// A DSP slice: up to four multipliers feeding one MAC output block.
struct RETIME_MAC_SLICE {
    std::vector<CDB_ATOM_NODE*> mac_mults;
    CDB_ATOM_NODE* mac_out = nullptr;
    int mode = 0;
};

// A packed MAC input register to unpack: the MAC atom and its port, ordered
// by atom id, then port.
struct RETIME_MAC_INPUT_UNPACK {
    CDB_ATOM_NODE* mac = nullptr;
    DB_INPUT_PORT_TYPE port = DB_MAX_INPUT_PORT_TYPE;
    bool operator<(const RETIME_MAC_INPUT_UNPACK& other) const;
};

// The RAM atoms of one logical RAM.
struct RUVE_RAM_SLICE {
    std::string name;
    std::vector<CDB_ATOM_NODE*> nodes;
    bool unpacked = false;
};

typedef std::set<CDB_ATOM_ITERM*, DETERMINISTIC_LESS<CDB_ATOM_ITERM*> > RETIME_ITERM_PTR_SET;
typedef std::set<CDB_ATOM_NODE*, DETERMINISTIC_LESS<CDB_ATOM_NODE*> > RETIME_NODE_PTR_SET;

// Atoms (or terms) by address, for membership tests only (no order, nothing
// is walked): the terms a pass made, the atoms freed since a list was made.
// The address is never followed, so a freed atom may be asked about.
// Clearing keeps the table, so that the iterations of a run fill the same
// memory.  Without an order to keep, an insertion or an erasure writes the
// table only (an insertion-ordered set also links a list cell).  Most
// questions are about non-members (of the inputs a pass asks about, a
// handful are new), and the table of a large pass is MiBs: the table's
// filter bits answer them without reading a slot.
template <class T>
class RETIME_MARKS {
public:
    void reserve(size_t count) { m_members.reserve(count); }
    void insert(T* item) { m_members.insert(item, MEM_NO_VALUE()); }
    // Whether the item was a member.
    bool erase(const T* item) { return m_members.erase(item); }
    bool contains(const T* item) const { return m_members.find(item) != nullptr; }
    size_t size() const { return m_members.size(); }
    bool empty() const { return m_members.empty(); }
    void clear() { m_members.clear(); }

private:
    MEM_POINTER_MAP<T, MEM_NO_VALUE, true> m_members;
};

// Live input terms, for membership tests only: the terms a pass made.  A
// term is filed under its atom's id, read from the term as it is inserted,
// erased or asked about (so every term passed must be live; a term keeps its
// atom, and so its atom's id).  The atoms holding members have a bit each, a
// few KiB for a whole netlist, so that the question about a term of another
// atom (most of them) reads no more; a marked atom's terms are chained in an
// array filled in insertion order, and the atoms a pass makes take ascending
// ids, so that insertions write memory in order instead of probing a table
// of MiBs.  A term of no atom (or of an id outside the table) and the null
// term are kept by address beside them.  Clearing keeps the memory.
class RETIME_ITERM_MARKS {
public:
    void insert(CDB_ATOM_ITERM* iterm) {
        if (m_base < 0 && iterm && iterm->get_my_node_id() >= 0) m_base = iterm->get_my_node_id();
        const int id = slot_of(iterm);
        if (!ruve_id_in_table(id)) {
            m_others.insert(iterm);
            return;
        }
        const size_t atom = static_cast<size_t>(id);
        uint32_t first = NONE;
        if (m_atoms.contains(id)) {
            first = m_first[atom];
            for (uint32_t e = first; e != NONE; e = m_entries[e].next)
                if (m_entries[e].term == iterm) return;
        } else {
            m_atoms.insert(id);
            if (atom >= m_first.size()) m_first.resize(std::max(atom + 1, 2 * m_first.size()), NONE);
        }
        m_first[atom] = static_cast<uint32_t>(m_entries.size());
        m_entries.push_back(ENTRY{iterm, first});
        ++m_count;
    }
    // Whether the term was a member.
    bool erase(const CDB_ATOM_ITERM* iterm) {
        const int id = slot_of(iterm);
        if (!ruve_id_in_table(id)) return m_others.erase(iterm);
        if (!m_atoms.contains(id)) return false;
        const size_t atom = static_cast<size_t>(id);
        for (uint32_t* link = &m_first[atom]; *link != NONE; link = &m_entries[*link].next) {
            if (m_entries[*link].term != iterm) continue;
            *link = m_entries[*link].next;
            --m_count;
            if (m_first[atom] == NONE) m_atoms.erase(id);
            return true;
        }
        return false;
    }
    bool contains(const CDB_ATOM_ITERM* iterm) const {
        const int id = slot_of(iterm);
        if (!ruve_id_in_table(id)) return m_others.contains(iterm);
        if (!m_atoms.contains(id)) return false;
        for (uint32_t e = m_first[static_cast<size_t>(id)]; e != NONE; e = m_entries[e].next)
            if (m_entries[e].term == iterm) return true;
        return false;
    }
    size_t size() const { return m_count + m_others.size(); }
    bool empty() const { return size() == 0; }
    void clear() {
        m_atoms.clear();
        m_entries.clear();
        m_count = 0;
        m_others.clear();
    }

private:
    static constexpr uint32_t NONE = UINT32_MAX;
    // The term's atom id less the base: the first id inserted, kept for the
    // set's life, so that the tables cover the ids from there up (in a
    // process that built other netlists before, ids start far above zero).
    // An atom below the base has a negative slot and is kept by address.
    int slot_of(const CDB_ATOM_ITERM* iterm) const {
        if (!iterm || m_base < 0) return -1;
        const long long slot = static_cast<long long>(iterm->get_my_node_id()) - m_base;
        return slot >= 0 && slot <= INT_MAX ? static_cast<int>(slot) : -1;
    }
    int m_base = -1;
    struct ENTRY {
        const CDB_ATOM_ITERM* term;
        uint32_t next;  // the atom's previous entry, NONE after its first
    };
    RUVE_ID_SET m_atoms;             // the atoms with a member
    std::vector<uint32_t> m_first;   // by slot: its atom's latest entry (read only for marked atoms)
    std::vector<ENTRY> m_entries;    // entries of erased members stay unlinked until the clearing
    size_t m_count = 0;              // members among the entries
    RETIME_MARKS<CDB_ATOM_ITERM> m_others;
};

// Live atoms by id, for membership tests only: the atoms a pass may still
// touch, the registers it made.  The id is read as an atom is inserted,
// erased or asked about, so every atom passed must be live (an atom that
// may have been freed is first looked up by address, in a RETIME_MARKS of
// the freed atoms).  Ids are never given twice: a new atom at a freed
// atom's address is a member only once inserted itself.  A bit per id
// keeps the set of a whole netlist in a few KiB.
class RETIME_NODE_MARKS {
public:
    void insert(const CDB_ATOM_NODE* node) {
        if (node)
            m_ids.insert(node->get_id());
        else
            m_has_null = true;
    }
    // Whether the node was a member.
    bool erase(const CDB_ATOM_NODE* node) {
        if (node) return m_ids.erase(node->get_id());
        const bool was = m_has_null;
        m_has_null = false;
        return was;
    }
    bool contains(const CDB_ATOM_NODE* node) const { return node ? m_ids.contains(node->get_id()) : m_has_null; }
    // Whether the atom with this id is a member; reads no atom.
    bool contains_id(int id) const { return m_ids.contains(id); }
    size_t size() const { return m_ids.size() + (m_has_null ? 1 : 0); }
    bool empty() const { return size() == 0; }
    void clear() {
        m_ids.clear();
        m_has_null = false;
    }

private:
    RUVE_ID_SET m_ids;
    bool m_has_null = false;
};

// Live atoms by id, each listed with the atom's address: ordering the
// members by id then reads no atom, and a member listed before may be asked
// about by its listed id after it was freed.  The id is read as an atom is
// inserted, erased or asked about (so that atom must be live); a listed
// atom keeps its id (ids are given only as a netlist is read).
class RETIME_NODE_IDS {
public:
    // A null atom is listed with INT_MIN.
    void insert(CDB_ATOM_NODE* node) {
        if (m_members.contains(node)) return;
        m_members.insert(node);
        m_listed.emplace_back(node ? node->get_id() : INT_MIN, node);
    }
    // Whether the node was a member.
    bool erase(const CDB_ATOM_NODE* node) { return m_members.erase(node); }
    bool contains(const CDB_ATOM_NODE* node) const { return m_members.contains(node); }
    // Whether the atom with this id is a member; reads no atom, so that it
    // answers for an atom that may have been freed since it was listed.
    bool contains_id(int id) const { return m_members.contains_id(id); }
    size_t count(const CDB_ATOM_NODE* node) const { return contains(node) ? 1 : 0; }
    size_t size() const { return m_members.size(); }
    bool empty() const { return m_members.empty(); }
    void clear() {
        m_members.clear();
        m_listed.clear();
    }
    // The members as (id, atom) in ascending id; the ids of distinct atoms
    // differ, so that the order does not depend on the listing's.
    void sorted_by_id(std::vector<std::pair<int, CDB_ATOM_NODE*> >* out) const {
        out->clear();
        out->reserve(size());
        // An atom erased and listed again has two entries: one is kept.
        for (const std::pair<int, CDB_ATOM_NODE*>& entry : m_listed)
            if (entry.second ? m_members.contains_id(entry.first) : m_members.contains(nullptr)) out->push_back(entry);
        auto by_id = [](const std::pair<int, CDB_ATOM_NODE*>& a, const std::pair<int, CDB_ATOM_NODE*>& b) {
            return a.first < b.first;
        };
        std::sort(out->begin(), out->end(), by_id);
        out->erase(std::unique(out->begin(), out->end(),
                               [](const std::pair<int, CDB_ATOM_NODE*>& a, const std::pair<int, CDB_ATOM_NODE*>& b) {
                                   return a.first == b.first && (a.second == nullptr) == (b.second == nullptr);
                               }),
                   out->end());
    }

private:
    RETIME_NODE_MARKS m_members;
    // Every listing that made an atom a member, in listing order (entries of
    // atoms erased since stay until the next clearing).
    std::vector<std::pair<int, CDB_ATOM_NODE*> > m_listed;
};

// An allocator whose vectors leave the elements they add uninitialised
// (resize writes nothing): for tables of plain records every one of which is
// written before it is read, so that growing a table touches no memory and
// a large table costs only the part of it in use.
template <class T>
struct RUVE_UNINITIALISED_ALLOCATOR : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = RUVE_UNINITIALISED_ALLOCATOR<U>;
    };
    RUVE_UNINITIALISED_ALLOCATOR() = default;
    template <class U>
    RUVE_UNINITIALISED_ALLOCATOR(const RUVE_UNINITIALISED_ALLOCATOR<U>&) {}
    template <class U>
    void construct(U* p) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... ARGS>
    void construct(U* p, ARGS&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<ARGS>(args)...);
    }
};

// Register ages by atom id: recording the age of every register a move
// makes allocates nothing.
typedef RUVE_ID_TABLE<int> RETIME_REGISTER_AGES;

// The family operations, in slot order (every one pure in RUVE_RETIMING).
// A family class that answers all of them uses this list in its public section.
#define RUVE_RETIMING_FAMILY_SLOTS                                                                              \
    void insert_all_non_crit_fanins(CDB_ATOM_NODE* node, NODE_SET* set) override;                               \
    void insert_non_crit_fanins(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port, NODE_SET* set, int depth) override; \
    void insert_node_to_demux(CDB_ATOM_NODE* node) override;                                                    \
    int demux_nodes() override;                                                                                 \
    bool has_embedded_kesmin_reg(CDB_ATOM_NODE* node) override;                                                 \
    bool get_valid_embedded_kesmin_reg(CDB_ATOM_NODE* node, RETIME_REG* reg) override;                         \
    CDB_ATOM_OTERM* get_belvick_sumout(CDB_ATOM_NODE* node) override;                                           \
    CDB_ATOM_OTERM* get_hsadder_sumout1(CDB_ATOM_NODE* node) override;                                          \
    CDB_ATOM_OTERM* backward_push_get_reg(CDB_ATOM_ITERM* iterm, RETIME_REG* reg, bool flag) override;          \
    bool backward_push_create_regs(CDB_ATOM_NODE* node, const RETIME_REG& reg, bool* carry_low_ret,             \
                                   bool* share_low_ret) override;                                               \
    void set_ports_number_and_names(CDB_ATOM_NODE* node, int* count, DB_INPUT_PORT_TYPE* ports) override;       \
    bool is_a_kesmin_qfbk_connection(CDB_ATOM_NODE* node, CDB_ATOM_ITERM* iterm, DB_INPUT_PORT_TYPE port) override; \
    bool is_a_kesmin_synch_data_iterm(CDB_ATOM_ITERM* iterm) override;                                          \
    bool forward_push_get_reg(CDB_ATOM_ITERM* iterm, RETIME_REG* reg) override;                                 \
    bool forward_push_create_regs(CDB_ATOM_NODE* node, const RETIME_REG& reg, bool* carry_low_ret,              \
                                  bool* share_low_ret) override;                                                \
    bool is_retime_possible(CDB_ATOM_NODE* node) override;                                                      \
    bool is_a_kesmin_reg_cascade_in_connected(CDB_ATOM_NODE* node) override;                                    \
    bool is_register_complex(CDB_ATOM_NODE* node, bool trace) override;                                        \
    bool has_self_control_loop(CDB_ATOM_NODE* node) override;                                                   \
    void add_retime_iterm(const RETIME_REG& reg, CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port, bool clear_low) override; \
    bool is_invertible_iterm(CDB_ATOM_ITERM* iterm) override;                                                   \
    void use_m_fsyn_cdb_interface_remove_register(CDB_ATOM_NODE* node) override;                                \
    void connect_to_reg_source(CDB_ATOM_ITERM* iterm) override;                                                 \
    void insert_register_on_oterm(CDB_ATOM_OTERM* oterm, RETIME_REG reg) override;                              \
    void insert_register(const RETIME_ITERM& ri) override;                                                      \
    void delete_register(CDB_ATOM_NODE* node) override;                                                         \
    bool has_critical_inputs(CDB_ATOM_NODE* node) override;                                                     \
    bool oslack_less_islack(CDB_ATOM_NODE* node, double margin, bool flag) override;

// The three slots the 6-LUT class leaves pure (its leaves answer them).
#define RUVE_RETIMING_INVERTER_SLOTS                                  \
    bool is_inverter(CDB_ATOM_NODE* node) override;                   \
    void create_inverter(CDB_ATOM_ITERM* iterm) override;             \
    CDB_ATOM_NODE* create_buffer(CDB_ATOM_ITERM* iterm) override;

class RUVE_RETIMING : public RUVE_ALGORITHM_BASE {
public:
    RUVE_RETIMING(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);
    ~RUVE_RETIMING() override;

    // ---- Driver hooks. ----
    std::string get_shortname() override { return "RTM"; }
    const char* key_defaults_row() override { return "RTM"; }
    std::string get_gui_name() override { return "register retiming"; }
    void init_algo(int& np, e_ALGO_BOOL& icp_at_end, double& fom, e_ALGO_BOOL& restore_netlist) override;
    void init_pass(int pass, int& ni, int& hci) override = 0;
    // One iteration: the critical cells, their pushes, then splitting,
    // demultiplexing and orphan deletion; the number of operations made.
    int do_iter() override;
    void fini_algo() override;
    double evaluate_netlist() override;
    bool is_current_fom_close_to_optimal() override;
    bool use_incremental_timing_estimation() override { return true; }

    // ---- Family operations (slot order). ----
    virtual void insert_all_non_crit_fanins(CDB_ATOM_NODE* node, NODE_SET* set) = 0;
    virtual void insert_non_crit_fanins(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port, NODE_SET* set, int depth) = 0;
    virtual void insert_node_to_demux(CDB_ATOM_NODE* node) = 0;
    virtual int demux_nodes() = 0;
    virtual bool has_embedded_kesmin_reg(CDB_ATOM_NODE* node) = 0;
    virtual bool get_valid_embedded_kesmin_reg(CDB_ATOM_NODE* node, RETIME_REG* reg) = 0;
    virtual CDB_ATOM_OTERM* get_belvick_sumout(CDB_ATOM_NODE* node) = 0;
    virtual CDB_ATOM_OTERM* get_hsadder_sumout1(CDB_ATOM_NODE* node) = 0;
    // The output of the register behind the fanout `iterm` (filling reg), or null.
    virtual CDB_ATOM_OTERM* backward_push_get_reg(CDB_ATOM_ITERM* iterm, RETIME_REG* reg, bool flag) = 0;
    virtual bool backward_push_create_regs(CDB_ATOM_NODE* node, const RETIME_REG& reg, bool* carry_low_ret,
                                           bool* share_low_ret) = 0;
    virtual void set_ports_number_and_names(CDB_ATOM_NODE* node, int* count, DB_INPUT_PORT_TYPE* ports) = 0;
    virtual bool is_a_kesmin_qfbk_connection(CDB_ATOM_NODE* node, CDB_ATOM_ITERM* iterm, DB_INPUT_PORT_TYPE port) = 0;
    virtual bool is_a_kesmin_synch_data_iterm(CDB_ATOM_ITERM* iterm) = 0;
    virtual bool forward_push_get_reg(CDB_ATOM_ITERM* iterm, RETIME_REG* reg) = 0;
    virtual bool forward_push_create_regs(CDB_ATOM_NODE* node, const RETIME_REG& reg, bool* carry_low_ret,
                                          bool* share_low_ret) = 0;
    virtual bool is_retime_possible(CDB_ATOM_NODE* node) = 0;
    virtual bool is_a_kesmin_reg_cascade_in_connected(CDB_ATOM_NODE* node) = 0;
    virtual bool is_register_complex(CDB_ATOM_NODE* node, bool trace) = 0;
    virtual bool has_self_control_loop(CDB_ATOM_NODE* node) = 0;
    virtual void add_retime_iterm(const RETIME_REG& reg, CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port,
                                  bool clear_low) = 0;
    virtual bool is_inverter(CDB_ATOM_NODE* node) = 0;
    virtual bool is_invertible_iterm(CDB_ATOM_ITERM* iterm) = 0;
    virtual void use_m_fsyn_cdb_interface_remove_register(CDB_ATOM_NODE* node) = 0;
    virtual void connect_to_reg_source(CDB_ATOM_ITERM* iterm) = 0;
    virtual void insert_register_on_oterm(CDB_ATOM_OTERM* oterm, RETIME_REG reg) = 0;
    virtual void insert_register(const RETIME_ITERM& ri) = 0;
    virtual void create_inverter(CDB_ATOM_ITERM* iterm) = 0;
    virtual CDB_ATOM_NODE* create_buffer(CDB_ATOM_ITERM* iterm) = 0;
    virtual void delete_register(CDB_ATOM_NODE* node) = 0;
    virtual bool has_critical_inputs(CDB_ATOM_NODE* node) = 0;
    virtual bool oslack_less_islack(CDB_ATOM_NODE* node, double margin, bool flag) = 0;

    // ---- RAM output registers (ruve_retiming_ram.cpp). ----
    // Rebuilds m_ram_slices from the netlist (the old slices are freed).
    void setup_ram_slices();
    // Adds a RAM atom whose port-0 output is registered to the slice of its
    // logical name (made when new).
    void add_ram_node_to_slice_map(CDB_ATOM_NODE* ram);
    // Plans a register after each registered data output with fanout, with
    // the RAM's physical clock, enable and clear, and clears the output
    // register flags of the registered ports.  False, with nothing planned
    // or changed, when a planned register would have no clock, in a
    // backward pass and with RAM retiming off.
    bool unpack_register_from_single_ram_node(CDB_ATOM_NODE* ram);
    // Some fanout of a registered data output has a slack ratio below the
    // pass's threshold.
    bool is_ram_output_critical(CDB_ATOM_NODE* ram);

    // ---- Lifecycle helpers. ----
    void init_behavior();
    // The largest slack ratio below 1 among connections whose slack is below
    // m_lb_fom + 100, at least 0.01.
    double find_dynamic_srt();
    void set_register_age(CDB_ATOM_NODE* node, int age);
    // Absent ids are added with age 0.
    int get_register_age(CDB_ATOM_NODE* node);
    void reset_register_ages() { m_register_ages.clear(); }

    // ---- Registers and compatibility. ----
    RETIME_REG_SIGNAL get_reg_signal_at_node(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port);
    // The same for an input of a MAC block.
    RETIME_REG_SIGNAL get_reg_signal_at_node(CDB_ATOM_ITERM* iterm);
    RETIME_REG get_reg_at_node(CDB_ATOM_NODE* node);
    bool reg_compatible(const RETIME_REG& a, const RETIME_REG& b);
    bool reg_compatible_clear(const RETIME_REG& a, const RETIME_REG& b);
    bool reg_compatible_signal(const RETIME_REG_SIGNAL& a, const RETIME_REG_SIGNAL& b);
    // Whether reg_compatible(reg, get_reg_at_node(reg_node)) is certain to
    // answer false for the register `reg_node`: one of the signals it always
    // compares (clear, synchronous clear, clock, enable) has another driver.
    bool control_drivers_differ(const RETIME_REG& reg, const CDB_ATOM_NODE* reg_node) const;
    bool illegal_secondary_signal_configuration(CDB_ATOM_NODE* node, CDB_ATOM_NODE* src_node);
    // The modification kind under which retiming asks the host for dont-touch.
    static constexpr e_AMM_ATOM_MOD_OPS RETIMING_MOD_OP = 5;
    // Whether retiming must leave the register behind `oterm` in place: the
    // host protects the output, or the output is a register's and the
    // register sat at a clock-domain crossing when the run started
    // (RUVE_CLOCK_CROSSINGS, found by init_algo).
    bool is_retiming_dont_touch(CDB_ATOM_OTERM* oterm);

    // ---- Move bookkeeping. ----
    void init_retiming_move();
    // Names the move for node tracking: "<what> across <id>", written into
    // the member's own buffer (no temporary strings).
    void set_operation_name(const char* what, int id);
    void fini_retiming_move();
    void log_multiple_source_operation(const CDB_ATOM_NODE* node, RUVE_NT_OP_TYPE_ENUM type);
    void do_topological_sort(const CDB_ATOM_NODE* root);
    // The walk's slack ratio of a connected input that is not new, through
    // `ratios`; the verdict is kept while the netlist sort records them.
    double read_sorted_ratio(CDB_ATOM_ITERM* iterm, RUVE_TIMING::SLACK_RATIO_READER* ratios);
    void record_sorted_verdict(int atom_id, int position, bool critical) {
        // Kept for the critical-cell search (see m_sorted_ratios).
        const size_t id = sorted_ratios_index(atom_id);
        if (static_cast<unsigned>(position) >= 32 || id >= m_sorted_ratios.size()) return;
        m_sorted_ratios[id] |= (uint64_t(1) << position) | (uint64_t(critical) << (32 + position));
    }
    // The order of the whole netlist as an iteration starts: every atom's
    // state cleared, then a walk from every atom not reached yet, in node
    // list order.
    void sort_netlist_topologically();
    void update_mobility(CDB_ATOM_NODE* node);
    bool is_node_critical_by_slack(CDB_ATOM_NODE* node, bool use_guardband);
    int get_slack(CDB_ATOM_ITERM* iterm);
    double get_slack_ratio(CDB_ATOM_ITERM* iterm);
    bool is_connected_and_critical(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port);
    // Whether is_connected_and_critical holds for one of the `count` ports,
    // asked in that order up to the first that holds; the timing layer's
    // state is looked at once for all of them.
    bool any_connected_and_critical(CDB_ATOM_NODE* node, const DB_INPUT_PORT_TYPE* ports, int count);
    // The register a fanout of an output lends, as backward_push_get_reg
    // gave it: `known` is valid while the netlist stays as it was.
    struct FANOUT_REGISTER {
        CDB_ATOM_ITERM* fanout = nullptr;  // null: nothing known
        CDB_ATOM_OTERM* regout = nullptr;
        RETIME_REG reg;
    };
    // When `found` is given, it receives the fanout whose register is
    // returned, when asking backward_push_get_reg about it wrote nothing
    // (no trace line, no internal error), so that asking again may be
    // skipped.
    bool backward_push_get_first_fanout_reg_at_oterm(CDB_ATOM_OTERM* oterm, RETIME_REG* reg, bool check_slack,
                                                     FANOUT_REGISTER* found = nullptr);

    // ---- Netlist primitives. ----
    void create_node(CDB_ATOM_NODE* loc_node, CDB_ATOM_NODE* new_node);
    void delete_node(CDB_ATOM_NODE* node);
    void disconnect(CDB_ATOM_ITERM* iterm);
    // The end of every family's register removal: each register-only input
    // the removal leaves connected (synchronous data and load, enable,
    // clears, asynchronous load and data) is disconnected, unless the cell's
    // logic still reads the term (CDB_ATOM_NODE::does_iterm_feed_logic_output:
    // a kesmin term shared with a LUT input), so that no later step reads a
    // control of a register that is gone.
    void clear_register_only_inputs(CDB_ATOM_NODE* node);
    void disconnect_and_remove_boundary_port(CDB_ATOM_ITERM* iterm);
    // Opens a register's control term (the demultiplexers' inactive or moved
    // controls) and drops its boundary port; the mark a GND tie leaves is
    // cleared with it, so that the open term reads like one never tied.
    void open_control(CDB_ATOM_ITERM* control);
    // The term whose value a register loads: its synchronous data while its
    // synchronous load is tied to VCC, else its data input; null when the
    // register has no such term (it then loads the open value 0).
    static CDB_ATOM_ITERM* loaded_data_term(CDB_ATOM_NODE* reg);
    void adopt_fanout(CDB_ATOM_ITERM* siterm, CDB_ATOM_ITERM* fiterm);
    void use_m_fsyn_cdb_interface_adopt_fanouts(CDB_ATOM_ITERM* iterm, CDB_ATOM_OTERM* oterm);
    void insert_register_new_signal(CDB_ATOM_NODE* node, const RETIME_REG_SIGNAL& signal, DB_INPUT_PORT_TYPE port,
                                    int index);
    void invert_iterm(CDB_ATOM_ITERM* iterm);
    void invert_iterms(CDB_ATOM_OTERM* oterm, std::vector<CDB_ATOM_ITERM*>* fanouts);
    void save_iterm_flags(CDB_ATOM_ITERM* iterm);
    void restore_iterm_flags(CDB_ATOM_ITERM* iterm);
    bool is_wire_lut(CDB_ATOM_NODE* node);
    // A wire LUT's values with its one LUT data input in use at 0 (`low`) and
    // at 1 (`high`), its open inputs reading 0 as the simulator reads them
    // (with no input in use both are the LUT's constant).  That input, when
    // asked, in `input` (null with none).  False when the LUT cannot be
    // evaluated (see RUVE_NET_UTIL::get_lut_values_over_input: a kesmin cell
    // in qfbk mode reads its own register).
    bool get_wire_lut_values(CDB_ATOM_NODE* node, int* low, int* high, CDB_ATOM_ITERM** input = nullptr);
    // A wire LUT whose value follows its one input in use: its buffer or its
    // inverter.  A LUT that ignores that input is a constant, and a register
    // behind it holds that constant, not the input's signal.
    bool is_signal_wire_lut(CDB_ATOM_NODE* node);
    // A wire LUT reads 1 while its input in use reads 0: for a LUT that
    // follows its input, the inverter.
    bool is_wire_lut_inverting(CDB_ATOM_NODE* node);
    // Whether the register `reg_node` loads its data input `regin` as the
    // input carries it, so that a backward push may take the register and
    // give its readers the value that reaches `regin`: not when the input
    // carries the inversion mark (the register holds the complement), nor
    // when the synchronous load is tied to VCC (it always loads its
    // synchronous data; the data input is dead).
    bool loads_data_input_as_is(CDB_ATOM_NODE* reg_node, CDB_ATOM_ITERM* regin);
    CDB_ATOM_ITERM* get_wire_lut_iterm(CDB_ATOM_NODE* node);
    int count_used_inputs(CDB_ATOM_NODE* node);
    int count_number_of_ones(int mask);
    bool is_part_of_carry_chain(CDB_ATOM_NODE* node);
    CDB_LUTMASK get_lutmask(CDB_ATOM_NODE* node);
    bool get_next_lutmask_index(int* current_index);
    // ---- Backward-push planning, shared by the families. ----
    // A backward push over a LUT puts a register on each of its inputs that
    // powers up at one bit of a chosen input assignment.  An open (or
    // missing) input reads 0 and takes no register; a driven or tied input
    // takes either value (a register on a constant powers up at the bit and
    // then loads the constant).  The mask of the open ones among the `count`
    // `ports`, bit i for ports[i].
    static int open_push_inputs(const CDB_ATOM_NODE* node, const DB_INPUT_PORT_TYPE* ports, int count);
    // The same over the first `count` LUT inputs, each the term the cell's
    // rule gives it (CDB_ATOM_NODE::get_lut_input_port): a C that reads an
    // open carry-in is open whatever DB_DATA_C holds.
    static int open_lut_inputs(const CDB_ATOM_NODE* node, int count);
    // Whether the push plans a register on `iterm` for the bit `bit`: not on
    // an open input, nor on a constant that already reads `bit`.
    static bool push_input_needs_register(const CDB_ATOM_ITERM* iterm, int bit);
    // The first input assignment below 2^inputs, in the order of
    // get_next_lutmask_index, that sets no input of `open` and for which
    // `gives_wanted` answers true (the LUT shows the register's power-up
    // value there); -1 when there is none.
    template <typename GIVES>
    int first_backward_push_index(int inputs, int open, GIVES gives_wanted) {
        const int last = (1 << inputs) - 1;
        for (int c = 0; c <= last;) {
            if ((c & open) == 0 && gives_wanted(c)) return c;
            if (!get_next_lutmask_index(&c)) break;
        }
        return -1;
    }
    CDB_ATOM_NODE* find_location_node(CDB_ATOM_ITERM* iterm);
    CDB_ATOM_OTERM* get_root_regout(CDB_ATOM_OTERM* oterm);
    void set_parent_regout(CDB_ATOM_OTERM* oterm, CDB_ATOM_OTERM* parent);
    bool single_demux(int atom_id);
    bool is_clock_enable_demuxable(CDB_ATOM_NODE* node);
    int count_split_nodes(const std::vector<CDB_ATOM_ITERM*>& fanouts);

    // ---- The iteration (ruve_retiming_push.cpp). ----
    void init_iteration();
    // The cells to retime, in processing order (insertion order of the set).
    NODE_SET find_critical_nodes();
    int retime_critical_nodes(const NODE_SET& critical);
    // The MAC pushes of one block in the pass's direction; a MAC_OUT's output
    // register moves forward only behind a critical fanout when asked.
    int retime_mac_node(CDB_ATOM_NODE* mac, bool need_critical_output);
    int fini_iteration();
    // Adds the tentative plan of one gather step to the plan of the move.
    void copy_tmp_lists_to_main_lists();

    // ---- Push planning. ----
    bool forward_push(CDB_ATOM_NODE* cell, bool check_only);
    bool backward_push(CDB_ATOM_NODE* cell, bool check_only);
    bool forward_push_gather_regs(CDB_ATOM_NODE* cell, RETIME_REG* reg);
    bool backward_push_gather_regs(CDB_ATOM_NODE* cell, RETIME_REG* reg);
    // `known`: a fanout's register found since the netlist last changed,
    // taken instead of asking backward_push_get_reg again.
    bool verify_register_compatibility_at_oterm(CDB_ATOM_NODE* cell, CDB_ATOM_OTERM* output, RETIME_REG& reg,
                                                const FANOUT_REGISTER* known = nullptr);
    // The carry and share flags a push across the chain starting at `cell`
    // starts with ("low" flags): an open carry-in or one tied to logical GND
    // is low, one tied to logical VCC high; false when anything but the
    // previous chain cell drives it (its power-up value is unknown).
    bool initial_carry_flags(CDB_ATOM_NODE* cell, bool* carry_low, bool* share_low);
    // The age rule of a gathered register: the move's age rises to it; false
    // (traced) when it reaches a nonzero MAX_AGE.
    bool take_register_age(CDB_ATOM_NODE* reg_node);
    // The first cell of the carry chain of `cell` (the cell itself off a chain).
    CDB_ATOM_NODE* first_cell_of_chain(CDB_ATOM_NODE* cell);

    // ---- Skew mode and the manual entries. ----
    int run_opt_skew_iteration(NODE_SET* critical);
    int opt_skew_push(CDB_ATOM_NODE* atom);
    bool single_forward_push(int atom_id);
    bool single_backward_push(int atom_id);
    bool single_push(int atom_id, bool backwards);

    // ---- Node splitting. ----
    int split_nodes();
    int do_split_nodes(CDB_ATOM_NODE* cell, const std::vector<CDB_ATOM_ITERM*>& fanouts);
    bool single_split_node(int atom_id);

    // ---- MAC and RAM moves. ----
    bool pushforward_mac_output_register(CDB_ATOM_NODE* mac_out);
    bool pushback_mac_output_register(CDB_ATOM_NODE* mac);
    bool forward_push_across_mac(CDB_ATOM_NODE* mac);
    bool forward_push_gather_regs_for_mac(CDB_ATOM_NODE* mac, RETIME_REG* reg, DB_INPUT_PORT_TYPE port);
    bool unpack_slice(RUVE_RAM_SLICE* slice);
    // The two halves of forward_push_across_mac: a multiplier's input
    // registers into `target`'s output register, and a slice's multiplier
    // output registers into its MAC_OUT's output register.
    bool forward_push_mult_inputs(CDB_ATOM_NODE* mac, RETIME_MAC_SLICE* slice, CDB_ATOM_NODE* target);
    bool forward_push_mult_outputs(CDB_ATOM_NODE* mac_out, RETIME_MAC_SLICE* slice);
    // The preconditions of a MAC move (the atom kind, the pass direction,
    // MAC retiming on), each reported when broken.
    bool mac_move_allowed(CDB_ATOM_NODE* mac, bool mac_out_only, bool backwards);

    // ---- The MAC register model: slices, retimeability, bank use, slack. ----
    // Rebuilds m_mac_slices from the netlist (every MAC_OUT with the
    // MAC_MULT atoms driving its data inputs).
    void setup_mac_slices();
    // The slice whose MAC_OUT is mac or whose multipliers hold it; null when none.
    RETIME_MAC_SLICE* find_mac_slice(CDB_ATOM_NODE* mac);
    // Clock indices per MAC atom and multipliers per slice of the family
    // (-1, reported, for a family without MAC retiming).
    int mac_get_num_clocks_per_mac();
    int mac_get_num_mac_mults_per_slice();
    bool is_retimeable_mac(CDB_ATOM_NODE* mac);
    bool is_retimeable_mac_out(CDB_ATOM_NODE* mac);
    bool is_retimeable_mac_mult(CDB_ATOM_NODE* mac);
    // Whether some packed register of the atom still uses the bank index.
    bool is_mac_clock_input_used_by_any_register(CDB_ATOM_NODE* node, int clock_index);
    bool is_mac_clear_input_used_by_any_register(CDB_ATOM_NODE* node, int clear_index);
    bool mac_has_critical_inputs(CDB_ATOM_NODE* node);
    bool is_mac_output_critical(CDB_ATOM_NODE* mac);
    // Smallest slack ratio over the connected inputs of `port` / the data
    // output's fanouts (1.0 without any).
    double mac_get_min_islack(CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port);
    double mac_get_min_oslack(CDB_ATOM_NODE* mac);
    // Whether moving a packed register of the MAC pays off (port
    // DB_MAX_INPUT_PORT_TYPE: every data port).
    bool mac_packed_register_oslack_less_islack(CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, double margin,
                                                bool use_threshold);
    bool forward_push_has_enough_slack_on_input_regs(CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port);

    // ---- The MAC register model: packing and unpacking. ----
    // Whether `reg` can be packed into the atom: its clock and enable used,
    // a bank clock index (clock and enable; an open enable matches an always
    // enabled register) and a clear index that match it or are free.  Changes
    // nothing; with `report` a failure is reported as the packing reports it.
    bool mac_bank_indices_available(CDB_ATOM_NODE* mac, const RETIME_REG& reg, bool report);
    // Pack `reg` into a multiplier's input port / a MAC atom's DB_DATA_OUT,
    // sharing the bank inputs.  False, with nothing changed, when the
    // bank has no matching and no free index.
    bool add_mac_input_register(CDB_ATOM_NODE* mac, RETIME_REG reg, DB_INPUT_PORT_TYPE port);
    bool add_mac_output_register(CDB_ATOM_NODE* mac, RETIME_REG reg);
    void insert_mac_mult_input_regs(CDB_ATOM_NODE* mac, RETIME_MAC_SLICE* slice, RETIME_REG reg, bool all);
    void insert_mac_mult_output_regs(CDB_ATOM_NODE* mac, RETIME_MAC_SLICE* slice, RETIME_REG reg, bool all);
    void insert_mac_out_output_regs(CDB_ATOM_NODE* mac, RETIME_MAC_SLICE* slice, RETIME_REG reg);
    void remove_mac_mult_output_regs(CDB_ATOM_NODE* mac, RETIME_MAC_SLICE* slice, bool all);
    void remove_mac_mult_input_regs(CDB_ATOM_NODE* mac, RETIME_MAC_SLICE* slice, bool all);
    void remove_mac_out_output_regs(CDB_ATOM_NODE* mac, RETIME_MAC_SLICE* slice);
    // Removes one packed input register of a multiplier and its observable outputs.
    void delete_mac_input_register(CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port);
    // Plans fabric registers equal to a packed input register (the netlist
    // is not changed); the port width.
    int unpack_mac_input_register(CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port);
    bool unpack_all_input_registers_for_mac(CDB_ATOM_NODE* mac);
    bool unpack_all_input_registers_in_slice(CDB_ATOM_NODE* mac);
    // Plans the backward push of a MAC_OUT output register onto its inputs:
    // driving multipliers join `gathered`, other inputs get a planned register.
    void pushback_mac_register_macs(CDB_ATOM_NODE* mac_to_register, NODE_SET& gathered, RETIME_REG reg);
    // Frees the bank inputs of a removed register's clock index and clear
    // index that no register of the atom uses any more (widths stay).
    void free_mac_bank_inputs(CDB_ATOM_NODE* mac, int clock_index, int clear_index);
    // Unregisters DB_DATA_OUT of a MAC atom and frees its bank inputs.
    void unregister_mac_output(CDB_ATOM_NODE* mac);
    // The register a packed MAC register of the given bank indices stands
    // for (clock, enable and clear read at the bank inputs; an open or
    // missing enable reads as tied to VCC); false, reported, for a negative
    // clock index or a missing clock or clear input.
    bool packed_mac_register(CDB_ATOM_NODE* mac, int clock_index, int clear_index, RETIME_REG* reg);
    // The multipliers driving the atom's data inputs, by ascending atom id.
    std::vector<CDB_ATOM_NODE*> mac_mults_feeding(CDB_ATOM_NODE* mac);


    // ---- Read access for the family classes' callers and tests. ----
    bool is_skew_mode() const { return m_skew_mode; }
    bool is_greedy() const { return m_greedy; }
    bool retime_backwards() const { return m_retime_backwards; }
    RUVE_OPT_SKEW* get_opt_skew() const { return m_opt_skew; }
    int get_lut_rotation_delay() const { return m_lut_rotation_delay; }
    int get_max_critical_slack() const { return m_max_critical_slack; }
    int get_lb_fom() const { return m_lb_fom; }
    bool is_mac_retiming_enabled() const { return m_mac_retiming_enabled; }
    bool are_mac_fwd_pushes_enabled() const { return m_mac_fwd_pushes_enabled; }
    bool are_mac_back_pushes_enabled() const { return m_mac_back_pushes_enabled; }
    bool is_ram_retiming_enabled() const { return m_ram_retiming_enabled; }
    bool is_sload_demuxing_enabled() const { return m_sload_demuxing; }
    int get_num_lut_inputs() const { return m_num_lut_inputs; }
    int get_num_lutmask_bits() const { return m_num_lutmask_bits; }
    const std::vector<CDB_ATOM_NODE*>& get_topo_order() const { return m_topo_order; }

    // The values the parameter string gave (or the defaults).
    double m_param_alpha;
    double m_param_exit;
    double m_param_beta;
    int m_param_min_passes;

protected:
    // Family constructors: the creation line, RF, the rotation delay of
    // element `element` from DB_DATA_A minus that from `last_input` (no query
    // when element is -1), TRADE and the LUT constants.
    void init_family_constants(const char* creation_line, int element, DB_INPUT_PORT_TYPE last_input,
                               int num_lut_inputs);
    // Each pass retimes the other way: backwards on the even passes.  (NI,
    // HCI and SRT come from the key table's common defaults, filled by the
    // driver before init_pass.)
    void set_pass_direction(int pass);
    // ---- Steps of register insertion that every family takes alike. ----
    // The node a new register is created and placed like: the moved
    // register's node with side clocks on and location copying on, else
    // `location_node`.
    CDB_ATOM_NODE* get_register_template_node(const RETIME_REG& reg, CDB_ATOM_NODE* location_node);
    // The first register output behind a fanout of T's source (skipping the
    // terms of m_reg_iterms) or, for a T tied to VCC, a register holding that
    // constant that feeds T's node (or its MAC slice), usable for `reg`; null
    // when none.  The constant register must have DB_ASYNCH_LOAD dead.
    CDB_ATOM_OTERM* find_reusable_register(CDB_ATOM_ITERM* iterm, const RETIME_REG& reg, bool check_globals);
    // True only when backward_push_get_reg(fanout, ...) is certain to answer
    // null without writing a trace line or reporting anything, so that
    // find_reusable_register may skip the call; false when the call has to
    // decide.  Each family answers from the first tests of its
    // backward_push_get_reg.
    virtual bool backward_push_never_gets_reg(CDB_ATOM_ITERM* fanout);
    // The part of backward_push_never_gets_reg that reads only what an edit
    // stamps on the fanout's atom (its kind, its terms, their usages and
    // connections): true only where backward_push_never_gets_reg answers
    // true.  The reuse lists of wide nets keep the fanouts it lets through.
    virtual bool backward_push_never_gets_reg_by_stamps(CDB_ATOM_ITERM* fanout) {
        return backward_push_never_gets_reg(fanout);
    }
    // True only when backward_push_never_gets_reg_by_stamps answers true for
    // every input of `node` (a family whose test reads the fanout's atom
    // alone answers it for the atom); false when an input has to be asked.
    virtual bool backward_push_never_gets_reg_at_atom(const CDB_ATOM_NODE*) { return false; }
    // The register whose control signals backward_push_get_reg(fanout, ...)
    // puts into its RETIME_REG whenever it answers a register, where that
    // call, whatever it answers, writes no trace line and reports, counts or
    // stores nothing; null when the family cannot say so.  find_reusable_register
    // refuses such a register of other control drivers (mostly another clock)
    // without the call.  A family answers from the first tests of its
    // backward_push_get_reg.
    virtual CDB_ATOM_NODE* backward_push_quiet_reg_node(CDB_ATOM_ITERM*) { return nullptr; }
    // True only when the register a fanout lends (backward_push_get_reg) is
    // certain to be null or refused by reg_compatible against `reg`, and
    // asking for it would have written, reported and stored nothing.
    bool lends_no_compatible_register(CDB_ATOM_ITERM* fanout, const RETIME_REG& reg);
    // The fanouts of `source` for which backward_push_never_gets_reg_by_stamps
    // answers false, in fanout-list order, kept across the iteration's edits
    // (see RUVE_FANOUT_FILTER); null when the plain walk is to be taken: a
    // narrow net, a family without such a test, or another reader of the
    // edit log.
    const std::vector<RUVE_FANOUT_FILTER::FANOUT>* reuse_candidate_fanouts(CDB_ATOM_OTERM* source);
    // Whether two or more of the node's LUT data inputs (DB_DATA_A on, the
    // first m_num_lut_inputs) are connected, counted as is_wire_lut counts
    // them: such a node is no wire LUT.  Inline: the register searches ask
    // it of most fanouts they pass.
    bool has_two_connected_lut_inputs(const CDB_ATOM_NODE* node) const {
        return node->count_connected_data_inputs(m_num_lut_inputs) >= 2;
    }
    // The node-tracking record of a created or reused register: the move's
    // sources and comment, the move's type override or `default_type`.
    void record_register_tracking(CDB_ATOM_NODE* reg_node, RUVE_NT_OP_TYPE_ENUM default_type);
    // The bookkeeping of a register made by a move: placed in this iteration,
    // its output's root in m_regout_parent, its age the move's age plus one.
    void record_new_register(CDB_ATOM_NODE* reg_node, CDB_ATOM_OTERM* new_regout, const RETIME_REG& reg);
    // The clean-up of T after a register went in front of it: delay chain 8
    // reset, global kind cleared, D's inversion mark cleared (a tied D keeps
    // it unless `clear_tied_mark`), and T inverted when reg is not clear_low.
    void clean_up_register_iterm(CDB_ATOM_ITERM* iterm, CDB_ATOM_ITERM* data_iterm, const RETIME_REG& reg,
                                 bool clear_tied_mark);
    // Moves a new register into reg's corralite region (nothing when the
    // region is -1 or already the register's).
    void set_new_register_region(CDB_ATOM_NODE* reg_node, const RETIME_REG& reg);
    // The reuse candidate when it lies in reg's corralite region, else null
    // (with the trace line saying why it is not reused).
    CDB_ATOM_OTERM* reusable_in_region(CDB_ATOM_OTERM* candidate, const RETIME_REG& reg);
    // T moves onto the reused register's output; the register is booked as
    // placed in this iteration and tracked as a reuse.  Its node.
    CDB_ATOM_NODE* connect_to_reused_register(CDB_ATOM_OTERM* candidate, CDB_ATOM_ITERM* iterm);
    // Whether `regout`, the register output of `node` (null: none), drives
    // an input of `node` itself that is used as no LUT data input (DB_DATA_A
    // to DB_DATA_D): the register would clock, enable or clear itself.  The
    // answer for an output with many readers is kept by atom id while the
    // atom keeps its edit stamp (see m_own_control_answers).
    bool register_output_drives_own_control(CDB_ATOM_NODE* node, CDB_ATOM_OTERM* regout);
    // Whether the register of `node` has an asynchronous load that can act:
    // DB_ASYNCH_LOAD connected to a signal or tied to VCC.  A retiming
    // register (RETIME_REG) carries no asynchronous load, so a register that
    // has one cannot be moved or rebuilt by the moves.
    static bool has_live_asynch_load(CDB_ATOM_NODE* node);
    // A new register's clear, synchronous clear, clock and enable, as reg has them.
    void connect_register_controls(CDB_ATOM_NODE* reg_node, const RETIME_REG& reg);
    // A new register's data input loads what T read: `source`, or the
    // constant T is tied to (`gnd` for GND, else VCC, which `vcc` confirms).
    void load_register_data(CDB_ATOM_OTERM* source, CDB_ATOM_ITERM* data_iterm, bool gnd, bool vcc);

    // ---- Family slot pieces that several families share alike. ----
    // The node of backward_push_get_reg's `iterm`, after checking the
    // arguments and the engine's helpers (each missing one reported); null
    // when any is missing.
    CDB_ATOM_NODE* backward_push_get_reg_node(CDB_ATOM_ITERM* iterm, RETIME_REG* reg);
    // The logic cell driving `iterm` whose register a forward push may take,
    // or null with the trace line why not: not a logic cell ("FP: NON-LCELL"),
    // an inverted `iterm` when `refuse_inverted` (the mark would have to move
    // onto the new output register with another function), or a cell about
    // to be removed ("FP: DELETE-SET").
    CDB_ATOM_NODE* forward_push_source_cell(CDB_ATOM_ITERM* iterm, bool refuse_inverted);
    // The cells of the carry chain of `node` for insert_all_non_crit_fanins,
    // from its first cell on, each once (a damaged chain that loops must not
    // hang the walk); none, reported, when `node` is not on a chain.
    std::vector<CDB_ATOM_NODE*> fanin_chain_cells(CDB_ATOM_NODE* node);
    // One level of the fan-in cone walk of the 4-LUT-style families: the
    // logic cell driving `port` of logic cell `node` (not through a register
    // output) joins `set`, and the walk goes on through insert_non_crit_fanins
    // at each of its `num_ports` `ports` while `depth` is at most `max_depth`.
    void insert_lcell_fanin_cone(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port, NODE_SET* set, int depth,
                                 const DB_INPUT_PORT_TYPE* ports, int num_ports, int max_depth);
    // The packed input register of MAC multiplier data input `iterm`, read as
    // `port` (anything but DB_DATA_A / DB_DATA_B refuses), with the trace
    // lines "MAC_<family>: backward_push_get_reg ..."; null when it may not move.
    CDB_ATOM_OTERM* mac_mult_input_register(CDB_ATOM_ITERM* iterm, DB_INPUT_PORT_TYPE port, RETIME_REG* reg,
                                            const char* family);
    // The two result flags of backward_push_create_regs are given (each
    // missing one reported).
    bool push_flag_pointers_ok(bool* carry_low_ret, bool* share_low_ret);
    // set_ports_number_and_names of a family whose forward-push ports are the
    // same for every cell: `ports` gets the `num` ports of `list` and `count`
    // their number (each missing result pointer reported).
    void set_fixed_push_ports(int* count, DB_INPUT_PORT_TYPE* ports, const DB_INPUT_PORT_TYPE* list, int num);
    // The smallest slack ratio over the fanouts of `regout` (1.0 with none).
    double min_fanout_slack_ratio(CDB_ATOM_OTERM* regout);
    // The verdict of oslack_less_islack from the output and input slack
    // ratios; `backward_ratio` ("input" or "output") names the ratio in the
    // backward threshold trace line.
    bool slack_ratios_favour_move(double oslack, double islack, double margin, bool use_threshold,
                                  const char* backward_ratio);
    // oslack_less_islack of a register cell whose data input is `regin`.
    bool register_oslack_less_islack(CDB_ATOM_NODE* node, CDB_ATOM_ITERM* regin, double margin, bool use_threshold,
                                     const char* backward_ratio);

    // The node factory two leaves require (null reported).
    RUVE_NODE_FACTORY* required_node_factory();

public:
    // ---- Members in declaration order. ----
    int m_move_register_age;
    int m_max_register_age;
    RETIME_REGISTER_AGES m_register_ages;
    bool m_saved_iterm_inverted;
    float m_rotation_factor;
    double m_trade;
    int m_lut_rotation_delay;
    int m_max_critical_slack;
    bool m_greedy;
    bool m_mac_retiming_enabled;
    bool m_mac_fwd_pushes_enabled;
    bool m_mac_back_pushes_enabled;
    double m_push_slack_margin;
    bool m_retime_backwards;
    // The move containers.
    RETIME_ITERM_SET m_new_reg_iterms_1;
    RETIME_ITERM_SET m_new_reg_iterms_2;
    NODE_SET m_regs_to_remove;
    RETIME_MARKS<CDB_ATOM_ITERM> m_reg_iterms;
    // Set by a family whose backward_push_never_gets_reg reads only the
    // fanout atom's kind and the connections of its inputs.
    bool m_never_gets_reg_follows_stamps = false;
    // Set by a family whose backward_push_never_gets_reg also reads what an
    // edit does not stamp on the fanout's atom (whether its outputs drive
    // anything), with a backward_push_never_gets_reg_by_stamps of its own:
    // the reuse lists keep what that part lets through, and each listed
    // fanout is still asked backward_push_never_gets_reg.
    bool m_never_gets_reg_part_follows_stamps = false;
    // Set by a family that answers backward_push_quiet_reg_node.
    bool m_names_quiet_reg_nodes = false;
    // Below this many fanouts find_reusable_register walks a source's fanout
    // list: the walk costs less than keeping a list.
    int m_reuse_list_min_fanout = 32;
    // Per wide source, the fanouts find_reusable_register has to try; made
    // on first use in an iteration, dropped at the iteration's end.
    std::unique_ptr<RUVE_FANOUT_FILTER> m_reuse_fanouts;
    // The answers of register_output_drives_own_control for outputs with
    // many readers, by atom id.  An answer reads only the atom's register
    // output term and the atom's own inputs among that output's readers
    // (their connections and usages); every change of these stamps the
    // atom, so that an answer holds while the atom keeps the edit stamp it
    // was found at.  A forward push asks it of a register once for every
    // reader it looks at, which walked the register's whole fanout each time.
    struct OWN_CONTROL_ANSWER {
        const CDB_ATOM_NODE* node = nullptr;  // the atom the answer is for
        unsigned long stamp = 0;              // its edit stamp then
        bool drives = false;
    };
    RUVE_ID_TABLE<OWN_CONTROL_ANSWER> m_own_control_answers;
    // Arrays the commit of a move copies its containers into, and the copy
    // of a fanout list that adopt_fanouts walks: kept between moves so that
    // a move allocates none of them.
    std::vector<CDB_ATOM_NODE*> m_commit_removals;
    std::vector<RETIME_ITERM> m_commit_insertions;
    std::vector<CDB_ATOM_ITERM*> m_adopted_fanouts;
    RETIME_ITERM_SET m_tmp_reg_iterms_1;
    RETIME_ITERM_SET m_tmp_reg_iterms_2;
    NODE_SET m_tmp_regs_to_remove;
    RETIME_ITERM_PTR_SET m_reconnect_iterms;
    RETIME_ITERM_PTR_SET m_forward_pushed_iterms;
    std::map<CDB_ATOM_OTERM*, RETIME_REG, DETERMINISTIC_LESS<CDB_ATOM_OTERM*> > m_oterm_regs;
    std::set<RETIME_MAC_INPUT_UNPACK> m_mac_input_unpacks;
    RETIME_NODE_MARKS m_carry_chain_done_nodes;
    RETIME_MARKS<CDB_ATOM_ITERM> m_unpacked_mac_iterms;
    int m_nodes_created;
    int m_nodes_deleted;
    RETIME_ITERM_MARKS m_new_iterms;
    RETIME_NODE_MARKS m_valid_nodes;
    // Atoms freed since the iteration's critical list was made, by address:
    // a list entry found here names a freed atom, which m_valid_nodes may not
    // be asked about (it reads the atom's id), also when a new atom has
    // taken its address.
    RETIME_MARKS<CDB_ATOM_NODE> m_freed_since_listing;
    NODE_SET m_nodes_to_demux;
    NODE_SET m_inverted_nodes;
    RETIME_NODE_MARKS m_new_registers;
    std::map<CDB_ATOM_OTERM*, CDB_ATOM_OTERM*, DETERMINISTIC_LESS<CDB_ATOM_OTERM*> > m_regout_parent;
    // The registers at a clock-domain crossing when the run started.
    RUVE_CLOCK_CROSSINGS m_clock_crossings;
    RETIME_REG m_push_reg;
    bool m_push_reg_valid;
    RUVE_NET_UTIL* m_net_util;
    int m_num_lut_inputs;
    int m_num_lutmask_bits;
    bool m_no_change_yet;
    // The sort's state by atom id: 0 not reached, 1 on the stack, 2 ordered
    // (a byte each: the table is cleared for every sort over the whole id
    // range, and stays in the near caches while the walk reads it).
    std::vector<uint8_t> m_topo_state;
    // The atom id at index 0 of m_topo_state, m_topo_atoms and
    // m_topo_listed_bits, and of m_sorted_ratios.
    int m_topo_base = 0;
    int m_sorted_ratios_base = 0;
    // An id's index in the sort's tables; an id below the base gives a
    // value beyond every table.
    size_t topo_index(int id) const { return static_cast<size_t>(static_cast<long long>(id) - m_topo_base); }
    size_t sorted_ratios_index(int id) const {
        return static_cast<size_t>(static_cast<long long>(id) - m_sorted_ratios_base);
    }
    // The state of an atom id, the table grown (at either end) for an id it
    // does not cover.
    uint8_t& topo_state_of(int id);
    // Whether the sort keeps its states by id in m_topo_sparse_state instead
    // of m_topo_state: the ids in use lie so far apart that a table over
    // their range would be mostly empty (the sort then takes the plain
    // walks and keeps no verdicts, which give the same order).
    bool m_topo_sparse = false;
    RUVE_ID_TABLE<uint8_t> m_topo_sparse_state;
    // Sets m_topo_sparse for tables over ids from m_topo_base to `last`
    // and sizes the table that holds the states.
    void size_topo_state(int last);
    std::vector<CDB_ATOM_NODE*> m_topo_order;
    // The depth-first stack of do_topological_sort, kept between calls (a
    // sort of the netlist starts once per unseen atom).
    std::vector<CDB_ATOM_NODE*> m_topo_stack;
    // The netlist sort as one walk over the fanouts gathered beforehand (the
    // walk of do_topological_sort from every atom not reached yet, with the
    // same order, reads and verdicts): false, with nothing changed, when the
    // netlist is not one the gathering covers (then the plain walks run).
    bool sort_gathered_fanouts();
    // Gathers every atom's fanouts into m_topo_links: false when an atom id
    // is out of range or repeated, a fanout's id is not its atom's, or a
    // fanout list disagrees with its count.
    bool gather_fanouts();
    // An atom of the gathered netlist (by id): its fanouts in m_topo_links.
    struct TOPO_ATOM {
        CDB_ATOM_NODE* node;
        uint32_t first;
        uint32_t count;
    };
    // An atom in node list order, with its output table.
    struct TOPO_LISTED {
        CDB_ATOM_NODE* node;
        CDB_ATOM_OTERM* const* oterms;
        int count;
        int id;
    };
    // Only the listed atoms' records are written and read (the bits say
    // which ids they are): the table is not cleared, so that a table over
    // many ids (ids only grow) costs only the memory of the listed ones.
    std::unique_ptr<TOPO_ATOM[]> m_topo_atoms;
    size_t m_topo_atoms_size = 0;
    std::vector<uint64_t> m_topo_listed_bits;
    std::vector<TOPO_LISTED> m_topo_listed;
    // Every atom's fanouts in the order its walk takes them (outputs from the
    // last, each output's fanouts from the last), what the walk does with
    // each (TOPO_LINK_* bits) and the ratios read for them.  The tables keep
    // their largest size between sorts; m_topo_link_count are in use.
    std::vector<TDC_TERM_READ, RUVE_UNINITIALISED_ALLOCATOR<TDC_TERM_READ>> m_topo_links;
    std::vector<uint8_t, RUVE_UNINITIALISED_ALLOCATOR<uint8_t>> m_topo_link_kinds;
    std::vector<double, RUVE_UNINITIALISED_ALLOCATOR<double>> m_topo_link_ratios;
    size_t m_topo_link_count = 0;
    std::vector<int> m_topo_id_stack;
    // The slack-ratio verdicts the netlist sort read, by atom id: bit p says
    // the input at position p (below 32) was read, bit 32 + p that its ratio
    // was at most the threshold.  The critical-cell search that follows the
    // sort takes a verdict from here instead of asking the timing again,
    // while the netlist, the edge timing and the threshold are as the sort
    // left them (the stamps below).
    std::vector<uint64_t> m_sorted_ratios;
    // Whether the sort found one of the `count` ports of `node` critical, its
    // verdict kept at the port's fixed slot (read while m_sorted_ratios_in_use;
    // false stops at the first port out of range, which the plain walk
    // reports).  Such a port holds the term the sort read and makes the
    // plain walk answer true, so that answer needs no term of the node.
    bool sorted_verdict_says_critical(const CDB_ATOM_NODE* node, const DB_INPUT_PORT_TYPE* ports, int count) const;
    // Cache hints for what the critical-input questions read first of an
    // atom whose own lines are at hand: its input table and kept verdicts.
    void prefetch_atom_inputs(const CDB_ATOM_NODE* node) const;
    bool m_sorted_ratios_recording = false;
    bool m_sorted_ratios_valid = false;
    bool m_sorted_ratios_in_use = false;
    // The ratio reader of the walk under way (the netlist sort, the critical
    // cell search), made once for the walk: neither changes the flows, the
    // timing mode or the snapshot the reader looks at when it is made.
    // Null outside those walks.
    RUVE_TIMING::SLACK_RATIO_READER* m_walk_reader = nullptr;
    // Makes `reader` the walk's reader while it lives; the one before after.
    class WALK_READER_SCOPE {
    public:
        WALK_READER_SCOPE(RUVE_TIMING::SLACK_RATIO_READER** slot, RUVE_TIMING::SLACK_RATIO_READER* reader)
            : m_slot(slot), m_before(*slot) {
            *slot = reader;
        }
        ~WALK_READER_SCOPE() { *m_slot = m_before; }
        WALK_READER_SCOPE(const WALK_READER_SCOPE&) = delete;
        WALK_READER_SCOPE& operator=(const WALK_READER_SCOPE&) = delete;

    private:
        RUVE_TIMING::SLACK_RATIO_READER** m_slot;
        RUVE_TIMING::SLACK_RATIO_READER* m_before;
    };
    unsigned long m_sorted_ratios_edits = 0;
    unsigned long m_sorted_ratios_timing_writes = 0;
    double m_sorted_ratios_threshold = 0.0;
    int m_lb_fom;
    int m_close_margin;
    bool m_no_lb;
    bool m_sload_push;
    bool m_retime_side_clocks;
    bool m_no_location_copying;
    bool m_ram_retiming_enabled;
    // The slices by logical name; emptying the map frees them.
    std::map<std::string, std::unique_ptr<RUVE_RAM_SLICE> > m_ram_slices;
    std::vector<RUVE_NT_NODE_ID> m_nt_sources;
    std::string m_nt_operation_name;
    int m_fsyn_nt_op_type;
    bool m_skew_mode;
    int m_skew_threshold;
    RUVE_OPT_SKEW* m_opt_skew;
    bool m_sload_demuxing;
    int m_greedy_iterations;
    // Registers whose fanouts a removal took over, deleted at the end of the
    // iteration when still without fanout (in ascending atom id there).  A
    // table by address: deleting an atom takes it out without a tree search.
    RETIME_NODE_IDS m_removed_registers;
    std::vector<RETIME_MAC_SLICE> m_mac_slices;
    std::map<CDB_ATOM_NODE*, CDB_ATOM_NODE*, DETERMINISTIC_LESS<CDB_ATOM_NODE*> > m_node_to_duplicate_map;
    NODE_SET m_nodes_to_split;
    ITERM_SET m_sdata_iterms;

private:
    // The smallest slack over the node's fanout connections and connected
    // inputs, as a 64-bit value (INT_MAX without any).
    long long smallest_slack_of_node(CDB_ATOM_NODE* node);
    // The reads of retiming's parameter keys.
    RUVE_PARAMETER_READER keys() const;
    // m_regout_parent's entry of a marked output (created null when absent).
    CDB_ATOM_OTERM*& parent_entry(CDB_ATOM_OTERM* oterm);
};

// The new-output mark of a register output made by a move in the current
// iteration (the sign bit of the term's status word).
bool ruve_retiming_is_new_oterm(const CDB_ATOM_OTERM* oterm);
