// The state encoding of logic-to-RAM mapping: turns a legal cluster into the
// contents of a ROM.  Address bits are the cluster's true inputs, then its
// state bits; data bits are its outputs, then the state bits that are not
// outputs.  Every data bit gets a BDD over the address bits, a power-up
// value and a truth table with one entry per address.
#pragma once

#include <map>
#include <vector>

#include "db/ruve/ruve_cluster.h"
#include "suite/bdd/bdd.h"
#include "suite/vtl/vtl_bool_vector.h"

class RUVE_CLUSTER_RAM_STATE_ENCODING : public RUVE_CLUSTER_STATE_ENCODING {
public:
    typedef std::map<CDB_ATOM_OTERM*, BDD_VBDD, DETERMINISTIC_ASCENDING<CDB_ATOM_OTERM*> > BDD_CACHE;

    // Takes the utility's BDD manager, making it on the first encoding of a
    // run (reordering off; the utility deletes it).
    RUVE_CLUSTER_RAM_STATE_ENCODING();

    std::vector<CDB_ATOM_OTERM*>& get_inputs() override { return m_inputs; }
    std::vector<CDB_ATOM_OTERM*>& get_outputs() override { return m_outputs; }
    std::vector<CDB_ATOM_OTERM*>& get_states() override { return m_states; }
    RUVE_CLUSTER_RAM_STATE_ENCODING* cast_to_ram_state_encoding() override { return this; }
    // Computes the lists, functions, power-up values and tables; false when
    // a function needed a terminal at a depth the memory cannot hold (the
    // tables are then not the cluster's and must not be mapped).
    bool setup_encoding(RUVE_CLUSTER* cluster) override;
    void clear_encoding() override;
    virtual ~RUVE_CLUSTER_RAM_STATE_ENCODING();

    // The function of a terminal at depth 0 (the value to hold), 1 (state
    // bits read as variables) or -1 (power-up); memoised per depth.  Any
    // other depth is an internal error, answers false and marks the
    // encoding as failed until the next setup or clear.
    BDD_VBDD get_bdd_for_oterm(RUVE_CLUSTER* cluster, CDB_ATOM_OTERM* oterm, int depth);
    BDD_VBDD get_bdd_for_iterm(RUVE_CLUSTER* cluster, CDB_ATOM_ITERM* iterm, DB_INPUT_PORT_TYPE port, int depth);
    BDD_VBDD get_bdd_for_iterm(RUVE_CLUSTER* cluster, CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port, int depth);
    BDD_VBDD get_bdd_for_lutmask_oterm(RUVE_CLUSTER* cluster, CDB_ATOM_OTERM* oterm, int depth);
    BDD_VBDD get_bdd_for_register(RUVE_CLUSTER* cluster, CDB_ATOM_OTERM* oterm, int depth);
    // Sets the table entries of f's true points: address bit of order[i]
    // is bit i of the index.
    void create_mask_rec(CDB_ATOM_NODE* node, const BDD_VBDD& f, const std::vector<int>& order, unsigned position,
                         VTL_BOOL_VECTOR& table, int index);

    const std::vector<CDB_ATOM_OTERM*>& get_address_oterms() const { return m_address_oterms; }
    const std::vector<CDB_ATOM_OTERM*>& get_data_oterms() const { return m_data_oterms; }
    const std::vector<VTL_BOOL_VECTOR>& get_truth_tables() const { return m_truth_tables; }
    const std::vector<bool>& get_power_up_values() const { return m_power_up_values; }
    BDD_VBDD_MGR* get_bdd_manager() const { return m_bdd_manager; }
    // Whether a function was asked for at a depth the memory cannot hold.
    bool met_depth_error() const { return m_depth_error; }

    // The member register the functions would read two cycles back under
    // the feedback rule an encoding chooses, or nullptr (the cluster keeps
    // its rule).  Outputs and states are read at depth 0 and a register's
    // data one cycle further back; one cycle back only the true inputs and
    // the states are address bits, so a member register met there that is
    // no state has no address bit to come from.
    static CDB_ATOM_OTERM* register_read_two_cycles_back(RUVE_CLUSTER* cluster);

    // The LUT inputs in evaluation order.
    static const DB_INPUT_PORT_TYPE s_port_types[9];

private:
    BDD_VBDD_MGR* m_bdd_manager;
    std::vector<CDB_ATOM_OTERM*> m_inputs;
    std::vector<CDB_ATOM_OTERM*> m_outputs;
    std::vector<CDB_ATOM_OTERM*> m_states;
    std::vector<CDB_ATOM_OTERM*> m_address_oterms;
    std::vector<CDB_ATOM_OTERM*> m_data_oterms;
    std::vector<VTL_BOOL_VECTOR> m_truth_tables;
    std::vector<bool> m_power_up_values;
    // By depth + 1: -1, 0, 1.
    BDD_CACHE m_bdd_cache[3];
    bool m_depth_error = false;
};
