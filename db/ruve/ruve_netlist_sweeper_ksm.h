// The netlist sweeper of the kesmin family (51).
#pragma once

#include "db/ruve/ruve_netlist_sweeper.h"

// Plugs the kesmin family's rules into the virtual hooks of RUVE_NETLIST_SWEEPER and adds no data
// members, so whatever state a sweep needs lives in the base. The hooks split into yes/no checks,
// steps that rewrite a node or a mask, and passes that return an int. With the interim bodies,
// checks answer false, passes return 0 and rewriting steps leave their arguments untouched. A
// false or 0 therefore means that nothing was done, not that the netlist was examined.
class RUVE_NETLIST_SWEEPER_KSM : public RUVE_NETLIST_SWEEPER {
public:
    // Forwards all five arguments unchanged; the LUT input limit is the caller's choice and is not
    // fixed by the family here.
    RUVE_NETLIST_SWEEPER_KSM(RUVE_API* api, RUVE_CDB_INTERFACE* cdb_interface, CDB_ATOM_NETLIST* netlist,
                            RUVE_NET_UTIL* net_util, int max_lut_inputs)
        : RUVE_NETLIST_SWEEPER(api, cdb_interface, netlist, net_util, max_lut_inputs) {}
    // The override compiles only because the base destructor is virtual, so deleting through a
    // base pointer is well defined.
    ~RUVE_NETLIST_SWEEPER_KSM() override = default;

    int remove_nodes() override;
    int legalize_netlist() override;
    bool is_source_node_collapsable(CDB_ATOM_NODE* source) override;
    bool is_sink_iterm_collapsable_general_checks(CDB_ATOM_NODE* source, CDB_ATOM_ITERM* fanout_iterm) override;
    bool is_sink_iterm_collapsable_normal_mode(CDB_ATOM_NODE* source, CDB_ATOM_ITERM* fanout_iterm) override;
    bool is_sink_iterm_collapsable_arithmetic_mode(CDB_ATOM_NODE* source, CDB_ATOM_ITERM* fanout_iterm) override;
    bool is_sink_iterm_collapsable_check_inputs_availability(CDB_ATOM_NODE* source,
                                                             CDB_ATOM_ITERM* fanout_iterm) override;
    // Returns false without filling the list or the flags, so an empty list after the call does
    // not mean a node without inputs.
    bool build_input_list(CDB_ATOM_NODE* node, std::vector<CDB_ATOM_OTERM*>& list_of_inputs, int excluded_node_id,
                          ITERM_FLAGS* flags) override;
    bool is_an_belvick_carry_chain_node(CDB_ATOM_NODE* sink) override;
    void collapse_source_into_sink_for_normal_sink(CDB_ATOM_NODE* source, CDB_ATOM_NODE* sink,
                                                   std::vector<CDB_ATOM_OTERM*>& list_of_inputs,
                                                   ITERM_FLAGS* flags) override;
    void collapse_source_into_sink_for_belvick_arithmetic_sink(CDB_ATOM_NODE* source, CDB_ATOM_NODE* sink,
                                                               std::vector<CDB_ATOM_OTERM*>& list_of_inputs,
                                                               ITERM_FLAGS* flags) override;
    // Writes no slot of reordered_inputs, so the array keeps whatever the caller put there.
    void reorder_inputs(std::vector<CDB_ATOM_OTERM*>& list_of_inputs, CDB_ATOM_OTERM** reordered_inputs,
                        ITERM_FLAGS* flags, CDB_ATOM_NODE* sink, CDB_ATOM_NODE* source) override;
    void calculate_collapsed_node_output_for_specific_input_value(CDB_ATOM_NODE* source, CDB_ATOM_NODE* sink,
                                                                  int input_combination,
                                                                  CDB_ATOM_OTERM** reordered_inputs,
                                                                  int* lut_inputs) override;
    bool is_a_kesmin_qfbk_node(CDB_ATOM_NODE* node) override;
    bool is_node_supported_by_constant_propagator_as_sink(CDB_ATOM_NODE* node,
                                                          unsigned long long* mask) const override;
    // The return value alone tells whether a constant was found: if *constant held 1 before the
    // call, it still holds 1 after a false.
    bool is_iterm_driven_by_constant(const CDB_ATOM_ITERM* iterm, int* constant) const override;
    bool is_oterm_supported_by_constant_propagator_as_driver(CDB_ATOM_OTERM* oterm,
                                                             unsigned long long* mask) const override;
    // Only mask could carry a result, since input and constant are read-only references; the
    // interim body leaves it alone, so a mask of 0x8 stays 0x8.
    void collapse_constant_into_node_for_arithmetic_mode_node(unsigned long long* mask, const int& input,
                                                              const int& constant, bool shared_input) const override;
    void set_fd_lutmask(CDB_ATOM_NODE* node, const CDB_LUTMASK& mask) override;

    // The remover's first filter as one operation.
    bool is_node_supported_by_node_remover(CDB_ATOM_NODE* node) const;

private:
    // The remover's decision for one atom.
    static REMOVAL_DECISION removal_decision(RUVE_NETLIST_SWEEPER* sweeper, CDB_ATOM_NODE* node);

public:
    // The kesmin single-output removals of the remover.
    void remove_combout_oterm_and_possibly_lut_for_kesmin(CDB_ATOM_OTERM* oterm, CDB_ATOM_NODE* node);
    void remove_regout_oterm_and_register_for_kesmin(CDB_ATOM_OTERM* oterm, CDB_ATOM_NODE* node);
};
