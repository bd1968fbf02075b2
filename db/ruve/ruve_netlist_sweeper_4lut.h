// The netlist sweeper of the 4-input-LUT families (12, 13, 39).
#pragma once

#include "db/ruve/ruve_netlist_sweeper.h"

class RUVE_NETLIST_SWEEPER_4LUT : public RUVE_NETLIST_SWEEPER {
public:
    RUVE_NETLIST_SWEEPER_4LUT(RUVE_API* api, RUVE_CDB_INTERFACE* cdb_interface, CDB_ATOM_NETLIST* netlist,
                            RUVE_NET_UTIL* net_util, int max_lut_inputs)
        : RUVE_NETLIST_SWEEPER(api, cdb_interface, netlist, net_util, max_lut_inputs) {
        // The collapse rules read the source, its fanout atoms and whether
        // their outputs drive anything (see m_local_collapse_decisions).
        m_local_collapse_decisions = true;
        // build_input_list is append_lut_input_drivers alone.
        m_input_lists_from_lut_drivers = true;
        // Its input count reads the two cells' input terms only.
        m_quiet_inputs_check = true;
        // The constant test reads ties and driver masks only.
        m_quiet_constant_test = true;
        // It takes a driver as constant only by its DB_COMB_OUT mask.
        m_constant_drivers_by_mask = true;
    }
    ~RUVE_NETLIST_SWEEPER_4LUT() override = default;

    // Slots 2-20.
    RUVE_NETLIST_SWEEPER_FAMILY_SLOTS

    // The remover's first filter as one operation.
    bool is_node_supported_by_node_remover(CDB_ATOM_NODE* node) const;

private:
    // The remover's decision for one atom.
    static REMOVAL_DECISION removal_decision(RUVE_NETLIST_SWEEPER* sweeper, CDB_ATOM_NODE* node);
};
