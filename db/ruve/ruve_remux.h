// Register remuxing (algorithm id 1, families 6, 27, 38, 43, 45, 46): the
// recognition of a LUT that retiming built in front of a register to hold
// its synchronous controls as logic, the checks that the register can take
// them back, the statistics of a run, and the process-wide set of such LUTs.
#pragma once

#include <map>
#include <set>
#include <string>

#include "db/ruve/ruve_algorithm_base.h"
#include "suite/cdb/cdb_lutmask.h"
#include "suite/cdb/cdb_types.h"

class CDB_ATOM_NODE;
class RUVE_NET_UTIL;

// Why a mux was not remuxed.
enum RUVE_REMUX_STATS_ENUM : int {
    RUVE_REMUX_STATS_UNAVAILABLE_ITERMS = 0,
    RUVE_REMUX_STATS_CRITICAL_MUX = 1,
    RUVE_REMUX_STATS_NO_COMBOUT_OTERM = 2,
    RUVE_REMUX_STATS_MULTIPLE_FANOUT = 3,
    RUVE_REMUX_STATS_NO_FANOUT_TO_DATAIN = 4,
    RUVE_REMUX_STATS_NO_REG_ON_FANOUT = 5,
    RUVE_REMUX_STATS_LUTMASK_CHECK = 6,
    RUVE_REMUX_STATS_WRONG_FEEDBACK_REGISTER = 7
};

// Counts of one remux object's attempts; never reset.
class RUVE_REMUX_STATS {
public:
    RUVE_REMUX_STATS();
    void add_failure(RUVE_REMUX_STATS_ENUM kind);
    int get_failure_count(RUVE_REMUX_STATS_ENUM kind) const;
    void add_succ_op() { ++m_succ_op_count; }
    int get_succ_op_count() const { return m_succ_op_count; }
    // Writes the report to the trace (level 2).
    void dump() const;

private:
    std::map<RUVE_REMUX_STATS_ENUM, int> m_failures;
    int m_failure_count;
    int m_succ_op_count;
};

// The recognised structure of a mux:
// Q_next = enable ? (sclr ? 0 : (sload ? sdata : datain)) : Q.
// Ports are LUT inputs (DB_DATA_A + k); DB_MAX_INPUT_PORT_TYPE: absent.
class RUVE_REMUX_TEMPLATE_MUX {
public:
    RUVE_REMUX_TEMPLATE_MUX();
    RUVE_REMUX_TEMPLATE_MUX(const RUVE_REMUX_TEMPLATE_MUX& other) = default;
    RUVE_REMUX_TEMPLATE_MUX& operator=(const RUVE_REMUX_TEMPLATE_MUX& other) = default;
    ~RUVE_REMUX_TEMPLATE_MUX() {}
    // "E.C.L": each control present or "-", "'" after an active-low one.
    std::string signature() const;

    DB_INPUT_PORT_TYPE datain;
    DB_INPUT_PORT_TYPE feedback;
    DB_INPUT_PORT_TYPE enable;
    bool enable_inverted;
    DB_INPUT_PORT_TYPE sclr;
    bool sclr_inverted;
    DB_INPUT_PORT_TYPE sload;
    bool sload_inverted;
    DB_INPUT_PORT_TYPE sdata;
};

class RUVE_REMUX : public RUVE_ALGORITHM_BASE {
public:
    RUVE_REMUX(RUVE_API* fsyn_api, RUVE_ALGORITHM_PARAMETERS* parameters);
    ~RUVE_REMUX() override;

    std::string get_shortname() override { return "REMUX"; }
    const char* key_defaults_row() override { return "REMUX"; }
    std::string get_gui_name() override { return "remux algorithm"; }
    // One walk over the demuxed LUTs of the netlist: each one whose inputs are
    // not critical, that the recogniser accepts and whose register has the
    // ports free is folded back into the register.  Returns the number folded.
    int do_iter() override;
    // Folds one recognised mux into the register it feeds.  Every term the
    // template uses and its source, and every register port to be taken, is
    // checked before the first edit: false, with nothing changed, when one is
    // missing or in use.
    bool remux(CDB_ATOM_NODE* mux_node, RUVE_REMUX_TEMPLATE_MUX pm);

    // ---- Recognition and checks (masks in natural order after mirroring).
    // The structural checks and the recogniser; each failure is counted once
    // under its kind and traced.
    bool check_mux(CDB_ATOM_NODE* mux_node, RUVE_REMUX_TEMPLATE_MUX* pm);
    // The mask as a mux of the register's controls; fails (pm untouched) also
    // when the feedback input or a register data input fed by the LUT is
    // inverted.
    bool extract_mux_structure(CDB_ATOM_NODE* node, RUVE_REMUX_TEMPLATE_MUX* pm);
    // An input with a slack ratio below SRT (never with
    // "fsyn_remux_dont_check_criticality").
    bool is_mux_critical(CDB_ATOM_NODE* mux_node);
    // The register on the mux's output has every control port the template
    // needs free, and no control in use below one the template folds (an
    // enable beside a used clear or load, a clear beside a used load).
    bool check_available_iterms(CDB_ATOM_NODE* node, RUVE_REMUX_TEMPLATE_MUX pm);
    CDB_ATOM_NODE* get_single_register_on_fanout(CDB_ATOM_NODE* node, bool* multiple_fanout, bool* no_datain);
    // The one LUT input driven by the register the LUT feeds, or -1.
    int find_feedback_index(CDB_ATOM_NODE* node);
    bool extract_enable(CDB_LUTMASK* current_lutmask, int fb_index, int* ena_index, bool* ena_inverted);
    bool extract_sclear(CDB_LUTMASK* current_lutmask, int* sclr_index, bool* sclr_inverted);
    bool extract_sload(CDB_LUTMASK* current_lutmask, int* sload_index, bool* sload_inverted, int* sdata_index);
    bool extract_datain(CDB_LUTMASK* current_lutmask, int* datain_index);
    // The cofactor of the mask with input `index` held at `constant`.
    CDB_LUTMASK push_constant_in_function(CDB_LUTMASK mask, int index, int constant);
    bool is_lutmask_wire(CDB_LUTMASK mask, unsigned* index, bool* inverted);

    RUVE_REMUX_STATS& get_stats() { return m_stats; }
    bool is_mirror_lutmask() const { return m_mirror_lutmask; }

    // ---- The demuxed-node set: atom ids demuxed by retiming and consumed by
    // remuxing; created by the netlist-access layer's constructor, deleted by
    // its destructor.
    static std::set<int>* m_demuxed_nodes;

    // Makes a new empty set (a set left by an earlier owner is freed first).
    static void initialize();
    // Deletes the set and nulls the pointer; nothing without a set.
    static void free();
    // Empties the set (trace "REMUX: clearing map"); a missing set is an
    // internal error.
    static void clear_demuxed_nodes();
    // Records the atom id of a demultiplexing LUT (trace "REMUX: adding mux
    // < %d >"); a missing set or an id already present is an internal error,
    // and the set keeps one entry.
    static void add_demuxed_node(int node_id);
    // Whether the node's atom id is in the set; false (reported) without a
    // set or for a null node.
    static bool is_a_demuxed_node(CDB_ATOM_NODE* node);

private:
    // The register R of check_mux, with the first failing kind (or -1).
    CDB_ATOM_NODE* register_on_fanout(CDB_ATOM_NODE* node, int* failure);
    // The register ports test of check_available_iterms.
    static bool register_ports_fit(CDB_ATOM_NODE* reg, const RUVE_REMUX_TEMPLATE_MUX& pm);
    // Whether remux can carry the template out on this register.
    bool can_remux(CDB_ATOM_NODE* mux_node, CDB_ATOM_NODE* reg_node, const RUVE_REMUX_TEMPLATE_MUX& pm);
    // Drives the register's port from the source of the mux's input term,
    // with that term's flags; a control port's inversion then becomes the
    // term's inversion combined with the template's (each change logged).
    void move_to_register(CDB_ATOM_NODE* mux_node, DB_INPUT_PORT_TYPE mux_port, CDB_ATOM_NODE* reg_node,
                          DB_INPUT_PORT_TYPE reg_port, bool control, bool inverted);

    bool m_mirror_lutmask;
    RUVE_NET_UTIL* m_net_util;  // not owned
    RUVE_REMUX_STATS m_stats;
};
