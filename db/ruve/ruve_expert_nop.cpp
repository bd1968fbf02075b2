/*
 * Stands in as the expert of a device family that has no physical synthesis. The constructor
 * prints a warning banner, and the methods defined here raise an internal error when called, apart
 * from one refused netlist dump in do_physical_synthesis. The header answers will_fsyn_run and
 * has_fsyn_run with false, so a caller that asks them first has no reason to reach the error. No
 * state is kept, and the calls have no order among themselves.
 */
#include "db/ruve/ruve_expert_nop.h"

#include "db/ruve/ruve_global.h"
#include "suite/cfg/cfg.h"

// The text does not name the operation, so the message alone cannot tell which method was called.
static const char* const NOP_INVALID_OPERATION = "ERROR - Invalid operation called for RUVE_EXPERT_NOP.";

RUVE_EXPERT_NOP::RUVE_EXPERT_NOP() {
    ruve_msg_debug("***************************************************************");
    ruve_msg_debug("*                                                             *");
    ruve_msg_debug("*  WARNING: FSYN is not supported for this family.            *");
    ruve_msg_debug("*           The no-operation RUVE_EXPERT_NOP has been used.   *");
    ruve_msg_debug("*                                                             *");
    ruve_msg_debug("***************************************************************");
}

bool RUVE_EXPERT_NOP::do_physical_synthesis(e_fsyn_flow flow) {
    // The flow is compared first, so the two options are read for the post-route flow only. With
    // the dump option on and "very_late_fsyn" off, the request ends in two warnings and false;
    // with both on, it falls through to the internal error like any other flow.
    if (flow == POST_ROUTE_FSYN_FLOW && cfg_is_on("fsyn_zorvath_dump_post_route_netlist") &&
        !cfg_is_on("very_late_fsyn")) {
        RUVE_DEBUG.msg(0, "WARNING - Zorvath is not supported for the fitter in this family.");
        RUVE_DEBUG.msg(0, "Post route netlist dump aborted.");
        return false;
    }
    RUVE_INTERNAL_ERROR(NOP_INVALID_OPERATION);
    return false;
}

void RUVE_EXPERT_NOP::save_early_netlist_incase_vpr_fails() { RUVE_INTERNAL_ERROR(NOP_INVALID_OPERATION); }
void RUVE_EXPERT_NOP::restore_early_netlist() { RUVE_INTERNAL_ERROR(NOP_INVALID_OPERATION); }
void RUVE_EXPERT_NOP::discard_early_netlist() { RUVE_INTERNAL_ERROR(NOP_INVALID_OPERATION); }

bool RUVE_EXPERT_NOP::is_fsyn_running_in_migration_replay_log_mode() {
    RUVE_INTERNAL_ERROR(NOP_INVALID_OPERATION);
    return false;
}

bool RUVE_EXPERT_NOP::get_init_info_for_ble_dup_struct_from_sap(int, int, int*, int*, int*, int*, int) {
    // None of the four output pointers is written, so a caller must not read them after false.
    RUVE_INTERNAL_ERROR(NOP_INVALID_OPERATION);
    return false;
}

bool RUVE_EXPERT_NOP::load_ble_dup_struct(int*, int*, int**, int) {
    RUVE_INTERNAL_ERROR(NOP_INVALID_OPERATION);
    return false;
}

void RUVE_EXPERT_NOP::reset_fsyn_chip_map() { RUVE_INTERNAL_ERROR(NOP_INVALID_OPERATION); }
void RUVE_EXPERT_NOP::clear_fsyn_rdb_table() { RUVE_INTERNAL_ERROR(NOP_INVALID_OPERATION); }
void RUVE_EXPERT_NOP::clear_fsyn_log() { RUVE_INTERNAL_ERROR(NOP_INVALID_OPERATION); }
void RUVE_EXPERT_NOP::reset_fsyn_cluster_map() { RUVE_INTERNAL_ERROR(NOP_INVALID_OPERATION); }
void RUVE_EXPERT_NOP::set_atom_preferred_cluster(int, int, int) { RUVE_INTERNAL_ERROR(NOP_INVALID_OPERATION); }

int RUVE_EXPERT_NOP::get_atom_preferred_cluster(int) {
    RUVE_INTERNAL_ERROR(NOP_INVALID_OPERATION);
    return 0;
}

int RUVE_EXPERT_NOP::get_clustered_companion_node(int) {
    RUVE_INTERNAL_ERROR(NOP_INVALID_OPERATION);
    return 0;
}

void RUVE_EXPERT_NOP::set_atoms_preferred_location(int, int, int, int, int) {
    RUVE_INTERNAL_ERROR(NOP_INVALID_OPERATION);
}

bool RUVE_EXPERT_NOP::get_atoms_preferred_location(int, int*, int*, int*, int*) {
    // The outputs stay as the caller left them: false means that no location was delivered.
    RUVE_INTERNAL_ERROR(NOP_INVALID_OPERATION);
    return false;
}

void RUVE_EXPERT_NOP::fix_tdb_netlist_for_virtual_nodes() { RUVE_INTERNAL_ERROR(NOP_INVALID_OPERATION); }

bool RUVE_EXPERT_NOP::run_fsyn_flat_flow(e_fsyn_flow) {
    RUVE_INTERNAL_ERROR(NOP_INVALID_OPERATION);
    return false;
}

bool RUVE_EXPERT_NOP::is_flat_flow_enabled() {
    // Asking is itself an error here, unlike will_fsyn_run, so this cannot serve as a probe before
    // run_fsyn_flat_flow.
    RUVE_INTERNAL_ERROR(NOP_INVALID_OPERATION);
    return false;
}
