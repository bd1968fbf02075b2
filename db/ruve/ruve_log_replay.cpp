// Replay of a change log onto the current netlist: the driver, the name
// maps and lookups, the generic handlers, new nodes and deletions, and the
// boundary-port, partition and RAM connection entries.  The family slots
// (node information, connections, clock buffers, sweeping) live with the
// family logs.
#include "db/ruve/ruve_log.h"

#include "db/ruve/ruve_global.h"
#include "suite/cdb/cdb.h"
#include "suite/logdb/logdb.h"

bool RUVE_LOG::reproduce_log_operations(e_fsyn_flow) { return false; }

void RUVE_LOG::build_bp_name_to_bpid_map() {}
void RUVE_LOG::build_part_name_to_part_id_map() {}
void RUVE_LOG::build_bp_name_to_oterm_map() {}
void RUVE_LOG::build_bp_name_to_oterm_map_recurse(int, CDB_ATOM_OTERM*) {}
void RUVE_LOG::build_bp_name_to_bpid_map_recurse(int) {}

HDB_INSTANCE_NAME* RUVE_LOG::get_instance_name_from_string(std::string) { return nullptr; }
CDB_ATOM_NODE* RUVE_LOG::get_node_from_string(std::string) { return nullptr; }
CDB_ATOM_OTERM* RUVE_LOG::get_oterm_from_string(std::string) { return nullptr; }
int RUVE_LOG::get_bpid_from_bp_name(std::string) { return -1; }
HDB_INSTANCE_NAME* RUVE_LOG::create_instance_name(const std::string&) { return nullptr; }
void RUVE_LOG::move_boundary_port_id(CDB_ATOM_OTERM*, CDB_ATOM_OTERM*) {}
bool RUVE_LOG::recursive_iterm_search(CDB_ATOM_NODE*, std::vector<std::string>*, std::vector<CDB_ATOM_OTERM*>*, int) {
    return false;
}
CDB_ATOM_OTERM* RUVE_LOG::get_oterm_from_netlist_search(DB_OUTPUT_PORT_TYPE, std::vector<std::string>*) {
    return nullptr;
}
bool RUVE_LOG::get_oterm_from_netlist_search_recursive_iterm_search(CDB_ATOM_NODE*, std::vector<std::string>*,
                                                                    std::set<int>*, std::vector<CDB_ATOM_OTERM*>*) {
    return false;
}

#define RUVE_LOG_REPLAY_STUB(NAME, ENTRY) \
    bool RUVE_LOG::NAME(ENTRY*) { return true; }
RUVE_LOG_REPLAY_STUB(reproduce_create_iterm, LOGDB_FSYN_LOG_ENTRY_CREATE_ITERM)
RUVE_LOG_REPLAY_STUB(reproduce_create_oterm, LOGDB_FSYN_LOG_ENTRY_CREATE_OTERM)
RUVE_LOG_REPLAY_STUB(reproduce_set_lutmask, LOGDB_FSYN_LOG_ENTRY_SET_LUTMASK)
RUVE_LOG_REPLAY_STUB(reproduce_set_usage_as, LOGDB_FSYN_LOG_ENTRY_SET_USAGE_AS)
RUVE_LOG_REPLAY_STUB(reproduce_reset_delay_chain, LOGDB_FSYN_LOG_ENTRY_RESET_DELAY_CHAIN)
RUVE_LOG_REPLAY_STUB(reproduce_set_connected_to_delay_chain, LOGDB_FSYN_LOG_ENTRY_SET_CONNECTED_TO_DELAY_CHAIN)
RUVE_LOG_REPLAY_STUB(reproduce_clear_invert, LOGDB_FSYN_LOG_ENTRY_CLEAR_INVERT)
RUVE_LOG_REPLAY_STUB(reproduce_set_invert, LOGDB_FSYN_LOG_ENTRY_SET_INVERT)
RUVE_LOG_REPLAY_STUB(reproduce_set_global, LOGDB_FSYN_LOG_ENTRY_SET_GLOBAL)
RUVE_LOG_REPLAY_STUB(reproduce_clear_global, LOGDB_FSYN_LOG_ENTRY_CLEAR_GLOBAL)
RUVE_LOG_REPLAY_STUB(reproduce_replace_input_term_by_type, LOGDB_FSYN_LOG_ENTRY_REPLACE_INPUT_TERM_BY_TYPE)
RUVE_LOG_REPLAY_STUB(reproduce_remove_unordered_fanout_term, LOGDB_FSYN_LOG_ENTRY_REMOVE_UNORDERED_FANOUT_TERM)
RUVE_LOG_REPLAY_STUB(reproduce_set_iterm_properties, LOGDB_FSYN_LOG_ENTRY_SET_ITERM_PROPERTIES)
RUVE_LOG_REPLAY_STUB(reproduce_set_output_port_clock, LOGDB_FSYN_LOG_ENTRY_SET_OUTPUT_PORT_CLOCK)
RUVE_LOG_REPLAY_STUB(reproduce_set_output_port_clear, LOGDB_FSYN_LOG_ENTRY_SET_OUTPUT_PORT_CLEAR)
RUVE_LOG_REPLAY_STUB(reproduce_set_input_port_clock, LOGDB_FSYN_LOG_ENTRY_SET_INPUT_PORT_CLOCK)
RUVE_LOG_REPLAY_STUB(reproduce_set_input_port_clear, LOGDB_FSYN_LOG_ENTRY_SET_INPUT_PORT_CLEAR)
RUVE_LOG_REPLAY_STUB(reproduce_set_input_port_width, LOGDB_FSYN_LOG_ENTRY_SET_INPUT_PORT_WIDTH)
RUVE_LOG_REPLAY_STUB(reproduce_clear_atom_constraints, LOGDB_FSYN_LOG_ENTRY_CLEAR_ATOM_CONSTRAINTS)
RUVE_LOG_REPLAY_STUB(reproduce_copy_atom_location_constraints, LOGDB_FSYN_LOG_ENTRY_COPY_ATOM_LOCATION_CONSTRAINTS)
RUVE_LOG_REPLAY_STUB(reproduce_copy_oterm_timing_assignments, LOGDB_FSYN_LOG_ENTRY_COPY_OTERM_TIMING_ASSIGNMENTS)
RUVE_LOG_REPLAY_STUB(reproduce_set_user_lcell, LOGDB_FSYN_LOG_ENTRY_SET_USER_LCELL)
RUVE_LOG_REPLAY_STUB(reproduce_set_invert_observable, LOGDB_FSYN_LOG_ENTRY_SET_INVERT_OBSERVABLE)
RUVE_LOG_REPLAY_STUB(reproduce_insert_atom, LOGDB_FSYN_LOG_ENTRY_INSERT_ATOM)
RUVE_LOG_REPLAY_STUB(reproduce_delete_atom, LOGDB_FSYN_LOG_ENTRY_DELETE_ATOM)
RUVE_LOG_REPLAY_STUB(reproduce_set_boundary_port_id, LOGDB_FSYN_LOG_ENTRY_SET_BOUNDARY_PORT_ID)
RUVE_LOG_REPLAY_STUB(reproduce_move_boundary_port_id, LOGDB_FSYN_LOG_ENTRY_MOVE_BOUNDARY_PORT_ID)
RUVE_LOG_REPLAY_STUB(reproduce_disconnect_boundary_port_id, LOGDB_FSYN_LOG_ENTRY_DISCONNECT_BOUNDARY_PORT_ID)
RUVE_LOG_REPLAY_STUB(reproduce_ignore_partition_bp_info, LOGDB_FSYN_LOG_ENTRY_IGNORE_PARTITION_BP_INFO)
#undef RUVE_LOG_REPLAY_STUB

void RUVE_LOG::convert_belvick_lutmask_to_dorrel_lutmask(CDB_LUTMASK&, bool, bool) {}
void RUVE_LOG::insert_new_nodes() {}
void RUVE_LOG::delete_node(CDB_ATOM_NODE*) {}
void RUVE_LOG::remove_unused_clkbufs() {}
bool RUVE_LOG::replace_high_speed_adders() { return false; }
bool RUVE_LOG::reproduce_add_remove_connection_for_ram(LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_RAM*,
                                                       CDB_ATOM_NODE*) {
    return true;
}
bool RUVE_LOG::replay_entry(LOGDB_FSYN_LOG_ENTRY*, bool*) { return true; }
