// The netlist sweeper of the dorrel family (27): the 6-LUT rules without
// the belvick-style arithmetic collapse, with a merge limit of 4 inputs and
// the dorrel legalizer at the end of a sweep.
#pragma once

#include "db/ruve/ruve_netlist_sweeper_6lut.h"

// Narrows the 6-LUT sweeper to plain LUT cells. The source and sink tests turn away cells of a
// carry chain, and the ordering and evaluation methods report an internal error if one still
// arrives, so a pair has to pass the tests before it is merged. Arithmetic sinks and the folding
// of constants into them are refused in the same way. The class holds no data of its own: its
// overrides mostly pass the dorrel settings to helpers of the base class, such as the trial merge,
// the filling of LUT inputs and the reading of constant masks.
class RUVE_NETLIST_SWEEPER_DZL : public RUVE_NETLIST_SWEEPER_6LUT {
public:
    RUVE_NETLIST_SWEEPER_DZL(RUVE_API* api, RUVE_CDB_INTERFACE* cdb_interface, CDB_ATOM_NETLIST* netlist,
                             RUVE_NET_UTIL* net_util, int max_lut_inputs)
        : RUVE_NETLIST_SWEEPER_6LUT(api, cdb_interface, netlist, net_util, max_lut_inputs) {}
    ~RUVE_NETLIST_SWEEPER_DZL() override = default;

    int remove_nodes() override;
    int legalize_netlist() override;
    bool is_source_node_collapsable(CDB_ATOM_NODE* source) override;
    bool is_sink_iterm_collapsable_general_checks(CDB_ATOM_NODE* source, CDB_ATOM_ITERM* fanout_iterm) override;
    bool is_sink_iterm_collapsable_arithmetic_mode(CDB_ATOM_NODE* source, CDB_ATOM_ITERM* fanout_iterm) override;
    bool is_sink_iterm_collapsable_check_inputs_availability(CDB_ATOM_NODE* source, CDB_ATOM_ITERM* fanout_iterm) override;
    bool is_an_belvick_carry_chain_node(CDB_ATOM_NODE* sink) override;
    void reorder_inputs(std::vector<CDB_ATOM_OTERM*>& list_of_inputs, CDB_ATOM_OTERM** reordered_inputs, ITERM_FLAGS* flags, CDB_ATOM_NODE* sink, CDB_ATOM_NODE* source) override;
    void calculate_collapsed_node_output_for_specific_input_value(CDB_ATOM_NODE* source, CDB_ATOM_NODE* sink, int input_combination, CDB_ATOM_OTERM** reordered_inputs, int* lut_inputs) override;
    bool is_node_supported_by_constant_propagator_as_sink(CDB_ATOM_NODE* node, unsigned long long* mask) const override;
    void collapse_constant_into_node_for_arithmetic_mode_node(unsigned long long* mask, const int& input, const int& constant, bool shared_input) const override;
    bool is_node_supported_by_node_remover(CDB_ATOM_NODE* node) const override;
    bool check_lutmask_for_constant(unsigned long long lutmask, int* constant) const override;
};
