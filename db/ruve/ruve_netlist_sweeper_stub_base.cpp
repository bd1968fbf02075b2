// Interim bodies of the netlist sweeper's driver and its 4-LUT and kesmin rules: every member answers "nothing
// to do" until the real rules land.  Removed as soon as they do.
#include "db/ruve/ruve_netlist_sweeper_4lut.h"
#include "db/ruve/ruve_netlist_sweeper_blv_style.h"
#include "db/ruve/ruve_netlist_sweeper_dzl.h"
#include "db/ruve/ruve_netlist_sweeper_ksm.h"

int RUVE_NETLIST_SWEEPER::run() { return 0; }
int RUVE_NETLIST_SWEEPER::collapse_nodes(bool /*unused*/) { return 0; }
bool RUVE_NETLIST_SWEEPER::collapse_into_single_sink(CDB_ATOM_NODE* /*source*/) { return false; }
bool RUVE_NETLIST_SWEEPER::collapse_into_multiple_sinks(CDB_ATOM_NODE* /*source*/) { return false; }
bool RUVE_NETLIST_SWEEPER::collapse_source_into_sink(CDB_ATOM_NODE* /*source*/, CDB_ATOM_NODE* /*sink*/) { return false; }
bool RUVE_NETLIST_SWEEPER::is_sink_iterm_collapsable(CDB_ATOM_NODE* /*source*/, CDB_ATOM_ITERM* /*fanout_iterm*/) { return false; }
bool RUVE_NETLIST_SWEEPER::merge_region_constraints(CDB_ATOM_NODE* /*source*/, CDB_ATOM_NODE* /*sink*/) { return false; }
int RUVE_NETLIST_SWEEPER::find_element_in_array(CDB_ATOM_OTERM* const* /*array*/, const CDB_ATOM_OTERM* /*oterm*/, int /*n*/) { return 0; }
int RUVE_NETLIST_SWEEPER::remove_rams() { return 0; }
bool RUVE_NETLIST_SWEEPER::is_oterm_removable(CDB_ATOM_OTERM* /*oterm*/) { return false; }
int RUVE_NETLIST_SWEEPER::remove_dangling_iterms() { return 0; }
int RUVE_NETLIST_SWEEPER::propagate_constants() { return 0; }
int RUVE_NETLIST_SWEEPER::collapse_all_constants_to_lutmask(CDB_ATOM_NODE* /*node*/) { return 0; }
unsigned long long RUVE_NETLIST_SWEEPER::collapse_constant_to_lutmask(unsigned long long* /*mask*/, int const& /*input*/, int const& /*constant*/) const { return 0; }
int RUVE_NETLIST_SWEEPER_4LUT::remove_nodes() { return 0; }
int RUVE_NETLIST_SWEEPER_4LUT::legalize_netlist() { return 0; }
bool RUVE_NETLIST_SWEEPER_4LUT::is_source_node_collapsable(CDB_ATOM_NODE* /*source*/) { return false; }
bool RUVE_NETLIST_SWEEPER_4LUT::is_sink_iterm_collapsable_general_checks(CDB_ATOM_NODE* /*source*/, CDB_ATOM_ITERM* /*fanout_iterm*/) { return false; }
bool RUVE_NETLIST_SWEEPER_4LUT::is_sink_iterm_collapsable_normal_mode(CDB_ATOM_NODE* /*source*/, CDB_ATOM_ITERM* /*fanout_iterm*/) { return false; }
bool RUVE_NETLIST_SWEEPER_4LUT::is_sink_iterm_collapsable_arithmetic_mode(CDB_ATOM_NODE* /*source*/, CDB_ATOM_ITERM* /*fanout_iterm*/) { return false; }
bool RUVE_NETLIST_SWEEPER_4LUT::is_sink_iterm_collapsable_check_inputs_availability(CDB_ATOM_NODE* /*source*/, CDB_ATOM_ITERM* /*fanout_iterm*/) { return false; }
bool RUVE_NETLIST_SWEEPER_4LUT::build_input_list(CDB_ATOM_NODE* /*node*/, std::vector<CDB_ATOM_OTERM*>& /*list_of_inputs*/, int /*excluded_node_id*/, ITERM_FLAGS* /*flags*/) { return false; }
bool RUVE_NETLIST_SWEEPER_4LUT::is_an_belvick_carry_chain_node(CDB_ATOM_NODE* /*sink*/) { return false; }
void RUVE_NETLIST_SWEEPER_4LUT::collapse_source_into_sink_for_normal_sink(CDB_ATOM_NODE* /*source*/, CDB_ATOM_NODE* /*sink*/, std::vector<CDB_ATOM_OTERM*>& /*list_of_inputs*/, ITERM_FLAGS* /*flags*/) {}
void RUVE_NETLIST_SWEEPER_4LUT::collapse_source_into_sink_for_belvick_arithmetic_sink(CDB_ATOM_NODE* /*source*/, CDB_ATOM_NODE* /*sink*/, std::vector<CDB_ATOM_OTERM*>& /*list_of_inputs*/, ITERM_FLAGS* /*flags*/) {}
void RUVE_NETLIST_SWEEPER_4LUT::reorder_inputs(std::vector<CDB_ATOM_OTERM*>& /*list_of_inputs*/, CDB_ATOM_OTERM** /*reordered_inputs*/, ITERM_FLAGS* /*flags*/, CDB_ATOM_NODE* /*sink*/, CDB_ATOM_NODE* /*source*/) {}
void RUVE_NETLIST_SWEEPER_4LUT::calculate_collapsed_node_output_for_specific_input_value(CDB_ATOM_NODE* /*source*/, CDB_ATOM_NODE* /*sink*/, int /*input_combination*/, CDB_ATOM_OTERM** /*reordered_inputs*/, int* /*lut_inputs*/) {}
bool RUVE_NETLIST_SWEEPER_4LUT::is_a_kesmin_qfbk_node(CDB_ATOM_NODE* /*node*/) { return false; }
bool RUVE_NETLIST_SWEEPER_4LUT::is_node_supported_by_constant_propagator_as_sink(CDB_ATOM_NODE* /*node*/, unsigned long long* /*mask*/) const { return false; }
bool RUVE_NETLIST_SWEEPER_4LUT::is_iterm_driven_by_constant(const CDB_ATOM_ITERM* /*iterm*/, int* /*constant*/) const { return false; }
bool RUVE_NETLIST_SWEEPER_4LUT::is_oterm_supported_by_constant_propagator_as_driver(CDB_ATOM_OTERM* /*oterm*/, unsigned long long* /*mask*/) const { return false; }
void RUVE_NETLIST_SWEEPER_4LUT::collapse_constant_into_node_for_arithmetic_mode_node(unsigned long long* /*mask*/, const int& /*input*/, const int& /*constant*/, bool /*shared_input*/) const {}
void RUVE_NETLIST_SWEEPER_4LUT::set_fd_lutmask(CDB_ATOM_NODE* /*node*/, const CDB_LUTMASK& /*mask*/) {}
bool RUVE_NETLIST_SWEEPER_4LUT::is_node_supported_by_node_remover(CDB_ATOM_NODE* /*node*/) const { return false; }
int RUVE_NETLIST_SWEEPER_KSM::remove_nodes() { return 0; }
int RUVE_NETLIST_SWEEPER_KSM::legalize_netlist() { return 0; }
bool RUVE_NETLIST_SWEEPER_KSM::is_source_node_collapsable(CDB_ATOM_NODE* /*source*/) { return false; }
bool RUVE_NETLIST_SWEEPER_KSM::is_sink_iterm_collapsable_general_checks(CDB_ATOM_NODE* /*source*/, CDB_ATOM_ITERM* /*fanout_iterm*/) { return false; }
bool RUVE_NETLIST_SWEEPER_KSM::is_sink_iterm_collapsable_normal_mode(CDB_ATOM_NODE* /*source*/, CDB_ATOM_ITERM* /*fanout_iterm*/) { return false; }
bool RUVE_NETLIST_SWEEPER_KSM::is_sink_iterm_collapsable_arithmetic_mode(CDB_ATOM_NODE* /*source*/, CDB_ATOM_ITERM* /*fanout_iterm*/) { return false; }
bool RUVE_NETLIST_SWEEPER_KSM::is_sink_iterm_collapsable_check_inputs_availability(CDB_ATOM_NODE* /*source*/, CDB_ATOM_ITERM* /*fanout_iterm*/) { return false; }
bool RUVE_NETLIST_SWEEPER_KSM::build_input_list(CDB_ATOM_NODE* /*node*/, std::vector<CDB_ATOM_OTERM*>& /*list_of_inputs*/, int /*excluded_node_id*/, ITERM_FLAGS* /*flags*/) { return false; }
bool RUVE_NETLIST_SWEEPER_KSM::is_an_belvick_carry_chain_node(CDB_ATOM_NODE* /*sink*/) { return false; }
void RUVE_NETLIST_SWEEPER_KSM::collapse_source_into_sink_for_normal_sink(CDB_ATOM_NODE* /*source*/, CDB_ATOM_NODE* /*sink*/, std::vector<CDB_ATOM_OTERM*>& /*list_of_inputs*/, ITERM_FLAGS* /*flags*/) {}
void RUVE_NETLIST_SWEEPER_KSM::collapse_source_into_sink_for_belvick_arithmetic_sink(CDB_ATOM_NODE* /*source*/, CDB_ATOM_NODE* /*sink*/, std::vector<CDB_ATOM_OTERM*>& /*list_of_inputs*/, ITERM_FLAGS* /*flags*/) {}
void RUVE_NETLIST_SWEEPER_KSM::reorder_inputs(std::vector<CDB_ATOM_OTERM*>& /*list_of_inputs*/, CDB_ATOM_OTERM** /*reordered_inputs*/, ITERM_FLAGS* /*flags*/, CDB_ATOM_NODE* /*sink*/, CDB_ATOM_NODE* /*source*/) {}
void RUVE_NETLIST_SWEEPER_KSM::calculate_collapsed_node_output_for_specific_input_value(CDB_ATOM_NODE* /*source*/, CDB_ATOM_NODE* /*sink*/, int /*input_combination*/, CDB_ATOM_OTERM** /*reordered_inputs*/, int* /*lut_inputs*/) {}
bool RUVE_NETLIST_SWEEPER_KSM::is_a_kesmin_qfbk_node(CDB_ATOM_NODE* /*node*/) { return false; }
bool RUVE_NETLIST_SWEEPER_KSM::is_node_supported_by_constant_propagator_as_sink(CDB_ATOM_NODE* /*node*/, unsigned long long* /*mask*/) const { return false; }
bool RUVE_NETLIST_SWEEPER_KSM::is_iterm_driven_by_constant(const CDB_ATOM_ITERM* /*iterm*/, int* /*constant*/) const { return false; }
bool RUVE_NETLIST_SWEEPER_KSM::is_oterm_supported_by_constant_propagator_as_driver(CDB_ATOM_OTERM* /*oterm*/, unsigned long long* /*mask*/) const { return false; }
void RUVE_NETLIST_SWEEPER_KSM::collapse_constant_into_node_for_arithmetic_mode_node(unsigned long long* /*mask*/, const int& /*input*/, const int& /*constant*/, bool /*shared_input*/) const {}
void RUVE_NETLIST_SWEEPER_KSM::set_fd_lutmask(CDB_ATOM_NODE* /*node*/, const CDB_LUTMASK& /*mask*/) {}
bool RUVE_NETLIST_SWEEPER_KSM::is_node_supported_by_node_remover(CDB_ATOM_NODE* /*node*/) const { return false; }
