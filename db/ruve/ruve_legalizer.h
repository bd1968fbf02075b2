// RUVE_LEGALIZER: makes the dorrel family's atom netlist legal for the
// device's logic cells again after the engine edited it.
//
// What is legal is the suite's atom legalizer's business
// (CUT_ATOM_DORREL_LEGALIZER, the API's single instance): asked about one
// atom it answers a list of change records.  This class chooses the atoms
// and the questions (the whole netlist, one atom, one register's Moldex id,
// the high-speed-adder transformation of a carry-chain cell) and applies the
// records through the engine's own edit paths (edit wrapper, net utility,
// API), so that every edit is logged, tracked and marked for timing, and the
// Moldex id (MX id) of every changed atom stays in step with its properties.
//
// Node sets: `fixed_nodes` holds the atoms a list changed or created, keyed
// by DETERMINISTIC_LESS (descending atom id; the drivers visit it ascending
// with reverse iterators).  An atom a record deletes leaves `fixed_nodes`
// before it is deleted, and `deleted_nodes` keeps the ids of deleted atoms
// (taken while the atom exists), so that no set ever compares a freed atom.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "db/ruve/ruve_net_util.h"
#include "suite/cut/cut.h"

class RUVE_API;
class RUVE_CDB_INTERFACE;
class RUVE_NET_UTIL;

// Atoms a list of records changed or created.
typedef std::set<CDB_ATOM_NODE*, DETERMINISTIC_LESS<CDB_ATOM_NODE*>> RUVE_LEGALIZER_NODE_SET;
// Ids of atoms a list of records deleted, descending like the node set.
typedef std::set<int, std::greater<int>> RUVE_LEGALIZER_DELETED_SET;

class RUVE_LEGALIZER {
public:
    explicit RUVE_LEGALIZER(RUVE_API* fsyn_api);
    ~RUVE_LEGALIZER();
    RUVE_LEGALIZER(const RUVE_LEGALIZER&) = delete;
    RUVE_LEGALIZER& operator=(const RUVE_LEGALIZER&) = delete;

    // ---- Applying change records ----
    // Applies every record of the list in list order.  Changed and created
    // atoms join fixed_nodes, deleted ones deleted_nodes.
    void fix_modified_nodes(CDB_ATOM_NODE* original_node, CUT_ATOM_MODIFIED_NODE_LIST* modified_node_list,
                            RUVE_LEGALIZER_NODE_SET* fixed_nodes, RUVE_LEGALIZER_DELETED_SET* deleted_nodes);
    // One record each.
    void create_node(CDB_ATOM_NODE* original_node, CUT_ATOM_MODIFIED_NODE_S* modified_node,
                     RUVE_LEGALIZER_NODE_SET* fixed_nodes);
    void build_high_speed_adder(CDB_ATOM_NODE* original_node, CUT_ATOM_MODIFIED_NODE_S* modified_node,
                                RUVE_LEGALIZER_NODE_SET* fixed_nodes);
    void remove_node(CUT_ATOM_MODIFIED_NODE_S* modified_node, RUVE_LEGALIZER_DELETED_SET* deleted_nodes);
    void set_iterms(CUT_ATOM_MODIFIED_NODE_S* modified_node, RUVE_LEGALIZER_NODE_SET* fixed_nodes);
    void set_oterms(CUT_ATOM_MODIFIED_NODE_S* modified_node, RUVE_LEGALIZER_NODE_SET* fixed_nodes);
    void fix_all(CUT_ATOM_MODIFIED_NODE_S* modified_node, RUVE_LEGALIZER_NODE_SET* fixed_nodes);
    void use_m_fsyn_cdb_interface_fsyn_set_lutmask(CUT_ATOM_MODIFIED_NODE_S* modified_node,
                                                   RUVE_LEGALIZER_NODE_SET* fixed_nodes);
    void fix_mx_id(CUT_ATOM_MODIFIED_NODE_S* modified_node);
    // One term each.
    void set_iterm(CDB_ATOM_NODE* node, CUT_ATOM_MODIFIED_ITERM_S* modified_iterm);
    void set_oterm(CDB_ATOM_NODE* node, CUT_ATOM_MODIFIED_OTERM_S* modified_oterm);
    // The enable mode (0, 1 or 2) of a latch's LUT mask.
    CDB_LATCH_ENABLE_MODE_ENUM get_latch_enable_mode(CDB_ATOM_NODE* node);
    // The atom legalizer's answer for the 64-bit mask.
    bool is_lutmask_legal_by_rotation(unsigned long long lutmask);

    // ---- Netlist legalization and high-speed adders ----
    // Legalizes every illegal combinational cell and register; the number of
    // atoms of the first pass for which legalize_node returned true.
    int legalize_netlist();
    // Disconnects the LUT inputs of plain cells that their masks ignore; the
    // number disconnected.
    int remove_useless_inputs();
    // Chooses the variant for the atom and returns its result.
    bool legalize_node(CDB_ATOM_NODE* node, bool allow_decompose);
    bool legalize_normal_node(CDB_ATOM_NODE* node, bool allow_decompose);
    bool legalize_special_node(CDB_ATOM_NODE* node);
    bool legalize_ff_node(CDB_ATOM_NODE* node);
    bool legalize_hsadder_node(CDB_ATOM_NODE* node);
    bool legalize_for_high_speed_adder_transformation(CDB_ATOM_NODE* node);
    bool replace_with_high_speed_adder(CDB_ATOM_NODE* node);
    bool turn_into_high_speed_adder(CDB_ATOM_NODE* node);

    // ---- Read access for tests and callers ----
    CUT_ATOM_DORREL_LEGALIZER* get_atom_legalizer() const { return m_atom_legalizer; }
    const std::deque<int>& get_broken_carry_chain_node_ids() const { return m_broken_carry_chain_node_ids; }
    const std::map<int, CDB_ATOM_NODE*>& get_new_nodes() const { return m_new_nodes; }

private:
    // Stores the MX id computed from the atom's properties (-1 too).
    void refresh_mx_id(CDB_ATOM_NODE* node);
    // The MX id of a register or high-speed adder in step with its
    // properties (legalize_ff_node, legalize_hsadder_node).
    bool fix_stored_mx_id(CDB_ATOM_NODE* node, const char* trace_format);
    // Applies a list of the atom legalizer (null: reported) into fresh sets;
    // the result is whether it held a record.
    bool apply_list(CDB_ATOM_NODE* node, CUT_ATOM_MODIFIED_NODE_LIST* list, RUVE_LEGALIZER_NODE_SET* fixed_nodes,
                    RUVE_LEGALIZER_DELETED_SET* deleted_nodes);
    // The ids of the set's atoms, ascending.
    static std::vector<int> ascending_ids(const RUVE_LEGALIZER_NODE_SET& nodes);
    // The atom of an id taken earlier, null when it is gone.
    CDB_ATOM_NODE* lookup(int id);
    // The treatment of the high-speed-adder variants: carry-chain atoms must
    // now be legal, others are legalized without decomposition.
    void check_chain_nodes_legal(const RUVE_LEGALIZER_NODE_SET& fixed_nodes, bool latches_too);
    // Places a new atom at its original's (x, y) in the chip map.
    void place_like(CDB_ATOM_NODE* new_node, CDB_ATOM_NODE* original_node);
    // The family is dorrel (reported otherwise).
    bool check_family();
    // A combinational cell (null or another atom: reported, false); with
    // in_chain also part of a carry chain (reported only).
    bool check_comb_cell(CDB_ATOM_NODE* node, bool in_chain);
    // The atom legalizer exists (reported otherwise).
    bool check_atom_legalizer();
    // apply_list, then the treatment of the high-speed-adder variants.
    bool apply_chain_list(CDB_ATOM_NODE* node, CUT_ATOM_MODIFIED_NODE_LIST* list);

    RUVE_API* m_fsyn_api;
    RUVE_NET_UTIL* m_net_util;
    RUVE_CDB_INTERFACE* m_fsyn_cdb_interface;
    int m_num_lut_inputs;
    CUT_ATOM_DORREL_LEGALIZER* m_atom_legalizer;  // the API's; not owned
    std::map<int, CDB_ATOM_NODE*> m_new_nodes;
    std::deque<int> m_broken_carry_chain_node_ids;
};
