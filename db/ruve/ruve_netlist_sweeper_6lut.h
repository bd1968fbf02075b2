// The 6-input-LUT sweeper rules, shared by the belvick-style families
// (6, 38, 43, 45, 46) and the dorrel family (27).  Abstract: the leaves add
// the constant reading of a LUT mask (slot 22).
#pragma once

#include "db/ruve/ruve_netlist_sweeper.h"

class RUVE_NETLIST_SWEEPER_6LUT : public RUVE_NETLIST_SWEEPER {
public:
    RUVE_NETLIST_SWEEPER_6LUT(RUVE_API* api, RUVE_CDB_INTERFACE* cdb_interface, CDB_ATOM_NETLIST* netlist,
                              RUVE_NET_UTIL* net_util, int max_lut_inputs)
        : RUVE_NETLIST_SWEEPER(api, cdb_interface, netlist, net_util, max_lut_inputs) {}
    ~RUVE_NETLIST_SWEEPER_6LUT() override = default;

    // Slots 2-20.
    RUVE_NETLIST_SWEEPER_FAMILY_SLOTS

    // Slots 21, 22.
    virtual bool is_node_supported_by_node_remover(CDB_ATOM_NODE* node) const;
    virtual bool check_lutmask_for_constant(unsigned long long lutmask, int* constant) const = 0;

    int get_number_of_free_normal_arithmetic_inputs(CDB_ATOM_NODE* node, CDB_ATOM_ITERM* source_iterm, bool shared);
    int get_number_of_free_lab_inputs(CDB_ATOM_NODE* node);
    bool oterm_drives_only_datad_and_dataf(CDB_ATOM_NODE* node, CDB_ATOM_OTERM* oterm);
    bool is_carry_in_connected_to_a_real_oterm(CDB_ATOM_NODE* node);
    bool is_share_in_connected_to_a_real_oterm(CDB_ATOM_NODE* node);

protected:
    // e_AMM_ATOM_MOD_OPS value every collapse check asks the don't-touch rules about.
    static constexpr int COLLAPSE_DONT_TOUCH_OP = 11;
    // The node's output of `port` exists and drives something.
    static bool has_fanout(const CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port);
    // The node's input of `port` exists and is connected.
    static bool input_connected(const CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port);
    // The sink of fanout_iterm; null (reported) when an argument is missing.
    static CDB_ATOM_NODE* checked_sink(CDB_ATOM_NODE* source, CDB_ATOM_ITERM* fanout_iterm);
    // Slot 22's rule: an all-zero mask is zero_mask_value, an all-ones mask
    // the other constant, any other mask no constant (*constant unchanged).
    static bool read_constant_mask(unsigned long long lutmask, int zero_mask_value, int* constant);
    // The trial merge of the input-availability check on a private list:
    // the source's distinct inputs and the merged count.  The sink, or null
    // when the merge is impossible.
    CDB_ATOM_NODE* trial_merge(CDB_ATOM_NODE* source, CDB_ATOM_ITERM* fanout_iterm, int* source_inputs,
                               int* merged_inputs);
    // reordered_inputs[j] = list_of_inputs[j] for the first six; the rest null.
    static void assign_in_list_order(std::vector<CDB_ATOM_OTERM*>& list_of_inputs, CDB_ATOM_OTERM** reordered_inputs);
    // The value of a connected LUT input in one combination: its driver's
    // bit, or the electrical level of a tie.
    static int term_value(CDB_ATOM_ITERM* iterm, const int* bits, CDB_ATOM_OTERM** reordered_inputs);
    // The data-input values of node in one combination (lut_inputs indexed by
    // data port); an input driven by source (when given) takes source_value.
    void read_data_inputs(CDB_ATOM_NODE* node, const CDB_ATOM_NODE* source, int source_value, const int* bits,
                          CDB_ATOM_OTERM** reordered_inputs, int* lut_inputs);
    // Slot 14's body; arithmetic_rules: dataf following datad in a
    // non-shared arithmetic sink and a source evaluated at its sum output
    // when its comb output is unused (the dorrel sweeper has neither).
    void fill_lut_inputs(CDB_ATOM_NODE* source, CDB_ATOM_NODE* sink, int input_combination,
                         CDB_ATOM_OTERM** reordered_inputs, int* lut_inputs, bool arithmetic_rules);
    // Connects data inputs 0 .. ports-1 of the sink to reordered_inputs with
    // their flags; a port without an input loses its term.
    void rewire_data_inputs(CDB_ATOM_NODE* sink, CDB_ATOM_OTERM** reordered_inputs, ITERM_FLAGS* flags, int ports);
    // The remover's decision for one supported node; dorrel_rules: the
    // atom's own register query and the high-speed adders.
    bool is_node_removable(CDB_ATOM_NODE* node, bool dorrel_rules);
    bool are_comb_outputs_removable(CDB_ATOM_NODE* node);
    bool are_hsadder_outputs_removable(CDB_ATOM_NODE* node);
    // The remover's decision for one atom in the shared remove loop (slot 2);
    // dorrel_rules also skips the don't-touch check.
    REMOVAL_DECISION removal_decision(CDB_ATOM_NODE* curr_node, bool dorrel_rules);
    static REMOVAL_DECISION belvick_style_removal_decision(RUVE_NETLIST_SWEEPER* sweeper, CDB_ATOM_NODE* node);
    static REMOVAL_DECISION dorrel_removal_decision(RUVE_NETLIST_SWEEPER* sweeper, CDB_ATOM_NODE* node);
};
