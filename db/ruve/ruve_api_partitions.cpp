// Boundary ports and partitions.
//
// A design compiled in partitions has a boundary-port manager (from the
// environment), which knows every atom's partition and the boundary-port id
// of every terminal crossing a partition boundary.  Each member here asks it
// at the time of the call; without a manager the design has no partitions
// and every member answers its default (-1 ids, empty names, zero counts)
// without reporting anything.  The logged edits go through the edit wrapper,
// and only with a manager.
#include "db/ruve/ruve_api.h"

#include <string>

#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_global.h"
#include "suite/bpm/bpm.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/hdb/hdb.h"

// A missing environment is an internal error, a missing manager is not. Both come back as null, so
// callers test only the pointer. It is fetched anew on each call and not kept here.
BPM_BOUNDARY_PORT_MANAGER* RUVE_API::get_boundary_port_manager() {
    if (!m_ruve_env) {
        RUVE_INTERNAL_ERROR("m_ruve_env");
        return nullptr;
    }
    return m_ruve_env->get_boundary_port_manager();
}

int RUVE_API::get_num_partitions() {
    BPM_BOUNDARY_PORT_MANAGER* bpm = get_boundary_port_manager();
    return bpm ? bpm->get_num_partitions() : 0;
}

int RUVE_API::get_num_boundary_ports() {
    BPM_BOUNDARY_PORT_MANAGER* bpm = get_boundary_port_manager();
    return bpm ? bpm->get_num_boundary_ports() : 0;
}

bool RUVE_API::is_input_boundary_port_id(int id) {
    BPM_BOUNDARY_PORT_MANAGER* bpm = get_boundary_port_manager();
    // A negative id is answered here and does not reach the manager. So false does not prove that
    // the id names an output port.
    if (!bpm || id < 0) return false;
    return bpm->is_input_boundary_port(id);
}

int RUVE_API::get_boundary_port_id(CDB_ATOM_ITERM* iterm) {
    BPM_BOUNDARY_PORT_MANAGER* bpm = get_boundary_port_manager();
    // The manager is tested before the terminal, so a null terminal is reported only in a
    // partitioned design.
    if (!bpm) return BPM_OPEN;
    if (!RUVE_CHECK(iterm)) return BPM_OPEN;
    return bpm->get_iterm_boundary_port_id(iterm);
}

int RUVE_API::get_boundary_port_id(CDB_ATOM_OTERM* oterm) {
    BPM_BOUNDARY_PORT_MANAGER* bpm = get_boundary_port_manager();
    if (!bpm) return BPM_OPEN;
    if (!RUVE_CHECK(oterm)) return BPM_OPEN;
    return bpm->get_oterm_boundary_port_id(oterm);
}

int RUVE_API::get_partition_id(CDB_ATOM_NODE* atom) {
    BPM_BOUNDARY_PORT_MANAGER* bpm = get_boundary_port_manager();
    // Here the atom is tested first: a null atom is reported even when there is no manager.
    if (!RUVE_CHECK(atom)) return -1;
    return bpm ? bpm->get_atom_partition_id(atom) : -1;
}

// An output has no partition of its own here; it takes that of the atom owning it. An output
// without an atom is reported and gives -1.
int RUVE_API::get_partition_id(CDB_ATOM_OTERM* oterm) {
    BPM_BOUNDARY_PORT_MANAGER* bpm = get_boundary_port_manager();
    if (!RUVE_CHECK(oterm)) return -1;
    CDB_ATOM_NODE* atom = oterm->get_my_node();
    if (!RUVE_CHECK(atom)) return -1;
    return bpm ? bpm->get_atom_partition_id(atom) : -1;
}

std::string RUVE_API::get_partition_name(int partition) {
    BPM_BOUNDARY_PORT_MANAGER* bpm = get_boundary_port_manager();
    if (!bpm || partition < 0) return std::string();
    return bpm->get_partition_name(partition);
}

std::string RUVE_API::get_partition_name(CDB_ATOM_NODE* atom) {
    BPM_BOUNDARY_PORT_MANAGER* bpm = get_boundary_port_manager();
    if (!atom) {
        RUVE_INTERNAL_ERROR("node");
        return std::string();
    }
    if (!bpm) return std::string();
    const int partition = bpm->get_atom_partition_id(atom);
    // An atom the manager places in no partition has a negative id, which must not go on to the
    // name lookup.
    return partition < 0 ? std::string() : bpm->get_partition_name(partition);
}

// The name takes two steps: the manager turns the port id into a name id, and the current name
// manager turns that into an instance name, whose short path is returned.
std::string RUVE_API::get_boundary_port_name(int id) {
    BPM_BOUNDARY_PORT_MANAGER* bpm = get_boundary_port_manager();
    if (!bpm || id < 0) return std::string();
    HDB_NAME_MGR* name_mgr = hdb_get_current_name_mgr();
    if (!RUVE_CHECK(name_mgr)) return std::string();
    // A port whose name id names nothing has no name.
    HDB_INSTANCE_NAME* name = name_mgr->get_iname(bpm->get_boundary_port_name_id(id));
    if (!RUVE_CHECK(name)) return std::string();
    return name->get_short_hpath();
}

std::string RUVE_API::get_boundary_port_name(CDB_ATOM_ITERM* iterm) {
    return get_boundary_port_name(get_boundary_port_id(iterm));
}

void RUVE_API::use_m_fsyn_cdb_interface_set_boundary_port_id(CDB_ATOM_ITERM* iterm, int id) {
    BPM_BOUNDARY_PORT_MANAGER* bpm = get_boundary_port_manager();
    if (!bpm) return;
    if (!RUVE_CHECK(iterm)) return;
    RUVE_CDB_INTERFACE* wrapper = get_fsyn_cdb_interface();
    // Without a wrapper the edit is dropped silently, and the caller gets no sign of it.
    if (wrapper) wrapper->fsyn_set_boundary_port_id(bpm, iterm, id);
}

void RUVE_API::move_boundary_port_id(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to) {
    BPM_BOUNDARY_PORT_MANAGER* bpm = get_boundary_port_manager();
    // Both terminals are tested before returning, so one call reports both nulls, with or without
    // a manager.
    const bool from_ok = from != nullptr;
    const bool to_ok = to != nullptr;
    if (!from_ok) RUVE_INTERNAL_ERROR("src_oterm");
    if (!to_ok) RUVE_INTERNAL_ERROR("dst_oterm");
    if (!bpm || !from_ok || !to_ok) return;
    RUVE_CDB_INTERFACE* wrapper = get_fsyn_cdb_interface();
    if (wrapper) wrapper->fsyn_move_boundary_port_id(bpm, from, to);
}

void RUVE_API::ignore_bp_info_for_partition(int partition) {
    BPM_BOUNDARY_PORT_MANAGER* bpm = get_boundary_port_manager();
    if (!bpm) return;
    RUVE_CDB_INTERFACE* wrapper = get_fsyn_cdb_interface();
    if (wrapper) wrapper->fsyn_ignore_partition_bp_info(bpm, partition);
}

// Unlike the edits above, this calls the manager directly, not through the wrapper, and passes
// both terminals on unchecked.
void RUVE_API::create_internal_ports_for_transferred_connections(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to) {
    BPM_BOUNDARY_PORT_MANAGER* bpm = get_boundary_port_manager();
    if (bpm) bpm->create_internal_ports_for_transferred_connections(from, to);
}

bool RUVE_API::push_input_pin_to_top(CDB_ATOM_NODE* atom) {
    BPM_BOUNDARY_PORT_MANAGER* bpm = get_boundary_port_manager();
    return bpm ? bpm->push_input_pin_to_top(atom) : true;
}

bool RUVE_API::check_bp_info() {
    BPM_BOUNDARY_PORT_MANAGER* bpm = get_boundary_port_manager();
    // True can also mean that nothing was checked, because the switch is off.
    if (!bpm || !cfg_is_on("vid_debug_ini")) return true;
    return bpm->check_consistency(0);
}

// Each partition must pass three tests in turn: its kind, its lock, and at least one protected
// atom. The first failure decides: with kinds 4 and 9, the second partition gives false whatever
// the first one holds.
bool RUVE_API::are_all_partitions_locked_post_fit() {
    BPM_BOUNDARY_PORT_MANAGER* bpm = get_boundary_port_manager();
    if (!bpm) return false;
    const int num_partitions = get_num_partitions();
    // A manager with no partitions gives true, while no manager at all gives false.
    if (num_partitions <= 0) return true;
    for (int partition = 0; partition < num_partitions; ++partition) {
        // Kinds 3 to 8 keep the placed netlist of an earlier fit.
        const int kind = bpm->get_partition_kind(partition);
        if (kind < 3 || kind > 8) return false;
        if (!bpm->is_partition_locked(partition)) return false;
        // The partition passes at its first atom protected for op 23.
        bool passes = false;
        if (!RUVE_CHECK(m_atom_netlist)) return false;
        // The scan stops at the first hit. A partition with no atom in the netlist finds none and
        // so fails.
        for (auto it = m_atom_netlist->begin_node_list(); it != m_atom_netlist->end_node_list() && !passes; ++it) {
            CDB_ATOM_NODE* atom_node = *it;
            // The order matters: a null atom gets partition -1, which never equals a partition
            // counted from 0, so get_id() is not called on it. It also limits the don't-touch
            // query to this partition's atoms.
            if (get_partition_id(atom_node) == partition && is_atom_dont_touch(atom_node->get_id(), 23))
                passes = true;
        }
        if (!passes) return false;
    }
    return true;
}

// This goes to the environment rather than the manager, so it is passed on even when there is no
// manager.
void RUVE_API::update_partition_boundary_info() {
    if (!m_ruve_env) {
        RUVE_INTERNAL_ERROR("m_ruve_env");
        return;
    }
    m_ruve_env->update_partition_boundary_info();
}
