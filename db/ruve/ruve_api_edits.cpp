// RUVE_API: atom edits and don't-touch rules.
//
// The atom edits do not build or destroy atoms: the caller creates an atom
// (or the host copies one) and rewires it through the edit wrapper.  What
// they do is the bookkeeping every other service relies on after a change:
// the netlist-change flags, the host's change table and atom records, the
// change log, the run and QoR statistics, the viewer counters, the marks for
// incremental timing rebuild, the list of atoms changed since the last
// incremental placement, node tracking, the region counters and the chip map.
//
// The don't-touch queries combine the host's checker, the full placement
// regions, the expert's virtual nodes, the restrictions that keep a change
// log replayable and the per-instance assignments; the first rule that
// answers decides.
//
// Every check is an internal error after which the operation goes on; a null
// that a check has reported is not used further.
#include <string>
#include <vector>

#include "db/ruve/ruve_algorithm_base.h"
#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_cluster_map.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_inst_asgn_mgr.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_nt.h"
#include "db/ruve/ruve_qor_stats.h"
#include "db/ruve/ruve_stats.h"
#include "db/ruve/ruve_timing.h"
#include "db/ruve/ruve_zorvath.h"
#include "suite/bpm/bpm.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/hdb/hdb.h"
#include "suite/tdb/tdb.h"

namespace {

// Bit 25 of an instance name's flag word: set on the name of a deleted atom.
constexpr unsigned RUVE_DELETED_ATOM_NAME_FLAG = 1u << 25;

// The hierarchical path of the atom's name, for trace lines.
std::string path_of(const CDB_ATOM_NODE* node) {
    const HDB_INSTANCE_NAME* name = node ? node->get_instance_name() : nullptr;
    return name ? name->get_hpath_to_root() : std::string();
}

// One more atom of a kind in the running algorithm's statistics (both the
// complete and the restorable count) and in the QoR row, when those exist.
void count_atom_edit(RUVE_API* api, RUVE_STAT_PAIR<int> RUVE_STATS::*kind, RUVE_QOR_STAT_ENUM qor_row) {
    RUVE_STATS* stats = api->m_fsyn_stats_mgr ? api->m_fsyn_stats_mgr->get_current_stats() : nullptr;
    if (stats) {
        ++(stats->*kind).m_complete;
        ++(stats->*kind).m_restored;
    }
    if (api->m_dump_qor_stats && RUVE_CHECK(api->m_fsyn_qor_stat_mgr))
        api->m_fsyn_qor_stat_mgr->increment_int_stat(qor_row);
}

// Adds delta (+1 or -1) to the LUT or register count of every region holding
// the atom, in the region map's order.  Family 51 counts every atom as a LUT.
void adjust_region_fill(RUVE_API* api, CDB_ATOM_NODE* node, int delta) {
    if (!api->m_fsyn_region_map) return;
    if (delta > 0)
        api->m_fsyn_region_map->add_node_to_regions(node);
    else
        api->m_fsyn_region_map->remove_node_from_regions(node);
}

// The viewer link of the API's expert while the viewer is on, else null.
RUVE_ZORVATH* active_viewer_link(RUVE_API* api) {
    if (!api->m_use_zorvath || !api->m_fsyn_expert) return nullptr;
    return api->m_fsyn_expert->get_fsyn_zorvath();
}

}  // namespace

// ---------------------------------------------------------------------------
// Atom edits
// ---------------------------------------------------------------------------

void RUVE_API::insert_atom(CDB_ATOM_NODE* new_node, CDB_ATOM_NODE* old_node, RUVE_RDB_TABLE_ACTION_ENUM action,
                           DB_OUTPUT_PORT_TYPE port, bool copy_location_constraints, int* partition_id) {
    if (!new_node) {
        RUVE_INTERNAL_ERROR("new_node");
        return;
    }
    if (RUVE_DEBUG.writes(100))
        RUVE_DEBUG.msg(100, "Adding node %s (id %d)", path_of(new_node).c_str(), new_node->get_id());
    notify_api_that_netlist_has_been_modified(new_node);
    copy_atom_hierarchy_and_partition_info(new_node, old_node, partition_id);
    if (!m_ruve_env) return;  // reported by the hierarchy copy
    m_ruve_env->add_atom(new_node, false);
    if (m_fsyn_cdb_interface)
        m_fsyn_cdb_interface->log_insert_atom(new_node, old_node, action == RUVE_RDB_TABLE_ACTION_DUPLICATE);
    if (copy_location_constraints && old_node) m_ruve_env->copy_atom_location_constraints(old_node, new_node, 0, 0);
    m_ruve_env->add_to_rdb_table(new_node, old_node, action, port);
    count_atom_edit(this, &RUVE_STATS::m_atoms_added, RUVE_QOR_STAT_NODES_ADDED);
    adjust_region_fill(this, new_node, 1);
    if (RUVE_CHECK(m_fsyn_timing)) m_fsyn_timing->mark_node_for_incremental_rebuild(new_node, false);
    m_atoms_modified_for_icp.insert(new_node->get_id());
}

void RUVE_API::copy_atom_hierarchy_and_partition_info(CDB_ATOM_NODE* new_node, CDB_ATOM_NODE* old_node,
                                                      int* partition_id) {
    const bool new_ok = RUVE_CHECK(new_node);
    const bool old_ok = RUVE_CHECK(old_node);
    const bool env_ok = RUVE_CHECK(m_ruve_env);
    if (!new_ok || !old_ok || !env_ok) return;
    new_node->set_hierarchy(old_node->get_hierarchy());
    BPM_BOUNDARY_PORT_MANAGER* manager = m_ruve_env->get_boundary_port_manager();
    if (!manager) return;
    const int partition = partition_id ? *partition_id : manager->get_atom_partition_id(old_node);
    manager->set_atom_partition_id(new_node->get_id(), partition);
}

void RUVE_API::delete_atom(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("You are trying to delete an invalid atom_id!");
        return;
    }
    if (RUVE_CHECK(m_fsyn_timing)) m_fsyn_timing->mark_node_for_incremental_rebuild(node, true);
    for (CDB_ATOM_ITERM* iterm : node->get_input_terms())
        if (iterm && iterm->get_source()) modify_edge(iterm, true);
    if (RUVE_DEBUG.writes(100))
        RUVE_DEBUG.msg(100, "Deleting node %s (id %d)", path_of(node).c_str(), node->get_id());
    if (!RUVE_CHECK(m_ruve_env)) return;
    m_ruve_env->add_to_rdb_table(node, nullptr, RUVE_RDB_TABLE_ACTION_DELETED, DB_MAX_OUTPUT_PORT_TYPE);
    adjust_region_fill(this, node, -1);
    HDB_INSTANCE_NAME* iname = node->get_instance_name();
    if (RUVE_CHECK(iname)) iname->set_flag(RUVE_DELETED_ATOM_NAME_FLAG);
    // Without a chip map (none initialised yet) there is no location to forget.
    if (m_fsyn_chip_map) m_fsyn_chip_map->remove_node_location(node->get_id());
    // Nor a cluster to leave without a cluster map; a deleted atom is no
    // member of its cluster any more (later cluster counts would name it).
    if (m_fsyn_cluster_map) m_fsyn_cluster_map->remove_node(node);
    notify_api_that_netlist_has_been_modified(node);
    if (m_fsyn_cdb_interface) m_fsyn_cdb_interface->log_delete_atom(node);
    m_ruve_env->remove_atom(node);  // the atom is gone from here on
    count_atom_edit(this, &RUVE_STATS::m_atoms_deleted, RUVE_QOR_STAT_NODES_DELETED);
}

void RUVE_API::modify_atom(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return;
    if (RUVE_DEBUG.writes(100))
        RUVE_DEBUG.msg(100, "Modifying node %s (id %d)", path_of(node).c_str(), node->get_id());
    if (RUVE_ZORVATH* viewer = active_viewer_link(this)) viewer->modify_atom(node->get_id());
    notify_api_that_netlist_has_been_modified(node);
    if (RUVE_CHECK(m_ruve_env))
        m_ruve_env->add_to_rdb_table(node, nullptr, RUVE_RDB_TABLE_ACTION_MODIFIED, DB_MAX_OUTPUT_PORT_TYPE);
    count_atom_edit(this, &RUVE_STATS::m_atoms_modified, RUVE_QOR_STAT_NODES_MODIFIED);
    if (RUVE_CHECK(m_fsyn_timing)) m_fsyn_timing->mark_node_for_incremental_rebuild(node, false);
}

void RUVE_API::merge_register_atoms(CDB_ATOM_NODE* kept, CDB_ATOM_NODE* other) {
    RUVE_NET_UTIL* net_util = get_fsyn_net_util();
    if (!net_util || !kept || !other || kept == other) return;
    if (!net_util->is_ff(kept) || !net_util->is_ff(other)) return;
    if (RUVE_DEBUG.writes(100))
        RUVE_DEBUG.msg(100, "Merging node %s (id %d) and node %s (id %d)", path_of(kept).c_str(), kept->get_id(),
                       path_of(other).c_str(), other->get_id());
    if (RUVE_ZORVATH* viewer = active_viewer_link(this)) viewer->modify_atom(kept->get_id());
    notify_api_that_netlist_has_been_modified(kept);
    if (RUVE_CHECK(m_ruve_env)) m_ruve_env->add_to_rdb_table(kept, other, RUVE_RDB_TABLE_ACTION_MERGED, DB_REG_OUT);
    count_atom_edit(this, &RUVE_STATS::m_atoms_modified, RUVE_QOR_STAT_NODES_MODIFIED);
    if (RUVE_CHECK(m_fsyn_timing)) {
        m_fsyn_timing->mark_node_for_incremental_rebuild(kept, false);
        m_fsyn_timing->mark_node_for_incremental_rebuild(other, false);
    }
}

CDB_ATOM_NODE* RUVE_API::duplicate_oterm(CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port, bool copy_timing) {
    if (!m_ruve_env) {
        RUVE_INTERNAL_ERROR("m_ruve_env");
        return nullptr;
    }
    if (!RUVE_CHECK(node)) return nullptr;
    CDB_ATOM_NODE* copy = m_ruve_env->duplicate_atom(node, port, 0, 0, 1);
    if (m_fsyn_cdb_interface) m_fsyn_cdb_interface->log_duplicate_oterm(node, copy, port, nullptr);
    if (!copy) {
        RUVE_DEBUG.msg(0, "Warning: could not properly duplicate oterm (returning NULL");
        return nullptr;
    }

    // Node tracking: the copied atom is the source of a split, the copy its
    // destination.
    if (RUVE_NT* nt = get_fsyn_nt())
        nt->log_new_operation(RUVE_NT_NODE_ID(node->get_id(), 0), RUVE_NT_NODE_ID(copy->get_id(), 0),
                              RUVE_NT_TYPE_SPLIT, "REPLICATION");

    CDB_ATOM_OTERM* from = node->get_output_term_by_type(port, 0);
    CDB_ATOM_OTERM* to = copy->get_output_term_by_type(port, 0);
    if (copy_timing && port == DB_REG_OUT) {
        if (RUVE_CHECK(from) && RUVE_CHECK(to)) copy_oterm_timing_assignment(from, to);
    } else if (RUVE_CHECK(from) && RUVE_CHECK(to) && RUVE_CHECK(m_atom_netlist)) {
        m_atom_netlist->add_new_atom_to_created_from_map(to->get_instance_name(), from->get_instance_name());
    }

    for (CDB_ATOM_ITERM* iterm : copy->get_input_terms())
        if (iterm && iterm->get_source()) modify_edge(iterm, false);
    return copy;
}

void RUVE_API::forget_input_term(CDB_ATOM_ITERM* iterm) {
    if (m_fsyn_timing) m_fsyn_timing->forget_input_term(iterm);
}

void RUVE_API::modify_edge(CDB_ATOM_ITERM* iterm, bool disconnected) {
    if (!iterm) {
        RUVE_INTERNAL_ERROR("iterm");
        return;
    }
    CDB_ATOM_NODE* node = iterm->get_my_node();
    // The atom itself is read only for the change flags while they are
    // incomplete (the edit reads it anyway, with this work in parallel).
    const int node_id = RUVE_TIMING::atom_id_of_input(iterm);
    // The trace line's fields are read only when it is written.
    if (RUVE_DEBUG.writes(100)) {
        const int port = static_cast<int>(iterm->get_any_usage_as());
        const int index = static_cast<int>(iterm->get_unordered_index());
        if (const CDB_ATOM_OTERM* source = iterm->get_source()) {
            const CDB_ATOM_NODE* source_node = source->get_my_node();
            RUVE_DEBUG.msg(100,
                           "Modifying edge from oterm (%d, %d) of (id %d) feeding iterm (%d, %d) of (id %d) "
                           "(disconnected=%d)",
                           static_cast<int>(source->get_any_usage_as()), static_cast<int>(source->get_index()),
                           source_node ? source_node->get_id() : -1, port, index, node_id, disconnected ? 1 : 0);
        } else {
            RUVE_DEBUG.msg(100, "Modifying const edge feeding iterm (%d, %d) of (id %d) (disconnected=%d)", port,
                           index, node_id, disconnected ? 1 : 0);
        }
    }
    if (!RUVE_CHECK(node)) return;
    notify_api_that_netlist_has_been_modified(node);
    if (RUVE_CHECK(m_fsyn_timing)) m_fsyn_timing->mark_edge_for_incremental_rebuild(iterm, disconnected);
    if (disconnected) return;
    const RUVE_ALGORITHM_BASE* algorithm = m_fsyn_expert ? m_fsyn_expert->get_current_algorithm() : nullptr;
    if (algorithm && !algorithm->xicp_modify_dest_node_on_modify_edge()) return;
    m_atoms_modified_for_icp.insert(node_id);
}

// The three steps both forms share: the netlist's created-from record, the
// host's copy, the delay calculator's copy and the change log.
static void copy_timing_assignment_by_name(RUVE_API* api, HDB_INSTANCE_NAME* from, HDB_INSTANCE_NAME* to) {
    if (RUVE_CHECK(api->m_atom_netlist)) api->m_atom_netlist->add_new_atom_to_created_from_map(to, from);
    if (RUVE_CHECK(api->m_ruve_env)) api->m_ruve_env->copy_oterm_timing_assignment(to, from);
    // Before the first timing refresh there is no delay calculator to tell.
    TDC_UTILITY* utility = api->m_fsyn_timing ? api->m_fsyn_timing->m_tdc_utility : nullptr;
    if (utility && from && to) utility->copy_timing_assignments(from, to);
    if (api->m_fsyn_cdb_interface) api->m_fsyn_cdb_interface->log_copy_oterm_assignment(from, to);
}

bool RUVE_API::copy_oterm_timing_assignment(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to) {
    const bool from_ok = RUVE_CHECK(from);
    const bool to_ok = RUVE_CHECK(to);
    if (!from_ok || !to_ok) return true;
    copy_timing_assignment_by_name(this, from->get_instance_name(), to->get_instance_name());
    if (m_fsyn_timing && m_fsyn_timing->get_use_itest())
        m_fsyn_timing->track_copy_oterm_timing_assignment_for_itest(from, to);
    if (RUVE_CHECK(m_fsyn_inst_asgn_mgr)) m_fsyn_inst_asgn_mgr->add_oterm(to);
    return true;
}

bool RUVE_API::copy_oterm_timing_assignment(HDB_INSTANCE_NAME* from, HDB_INSTANCE_NAME* to) {
    copy_timing_assignment_by_name(this, from, to);
    if (m_fsyn_timing && m_fsyn_timing->get_use_itest())
        RUVE_INTERNAL_ERROR(
            "ERROR!!! Using unsupported overload of copy_oterm_timing_assignment (because of iTEst); use the "
            "prototype that takes oterms instead of HDB names as arguments");
    return true;
}

int RUVE_API::all_oterm_timing_constraints_can_be_merged(CDB_ATOM_OTERM* oterm_a, CDB_ATOM_OTERM* oterm_b) {
    if (!oterm_a || !oterm_b) {
        RUVE_INTERNAL_ERROR("oterm_a && oterm_b");
        return 5;
    }
    return tdc_get_accessories()->are_oterm_timing_constraints_compatible(oterm_a, oterm_b) ? 2 : 5;
}

void RUVE_API::consider_atom(CDB_ATOM_NODE* node) {
    if (!m_use_zorvath) return;
    if (!RUVE_CHECK(node)) return;
    if (RUVE_ZORVATH* viewer = active_viewer_link(this)) viewer->consider_atom(node->get_id());
}

void RUVE_API::clear_list_of_atoms_modified_for_icp() {
    RUVE_DEBUG.msg(2, "Intentionally clearing the list of atoms modified for xICP.");
    // What a large pass grew goes back: the set is as the API made it.
    m_atoms_modified_for_icp.release();
}

// ---------------------------------------------------------------------------
// Don't-touch rules
// ---------------------------------------------------------------------------

// Rules 3 to 5, which look at the whole atom: a full placement region, a
// virtual node, and, while a replayable change log is written, an arithmetic
// cell using its combinational output with its sum or carry output or an atom
// feeding one.  A null atom is reported and protects nothing.
static bool is_atom_protected_by_engine_rules(RUVE_API* api, CDB_ATOM_NODE* node) {
    if (api->m_fsyn_region_map && api->m_fsyn_region_map->is_node_in_full_region(node)) return true;
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    if (api->m_fsyn_expert && api->m_fsyn_expert->is_virtual_node(node)) return true;
    return api->is_fsyn_write_log_required() && api->does_atom_touch_combout_cout_node(node);
}

bool RUVE_API::is_atom_dont_touch(int atom_id, e_AMM_ATOM_MOD_OPS op) {
    if (!RUVE_CHECK(m_ruve_env)) return false;
    CDB_ATOM_NODE* node = m_ruve_env->get_atom_from_int_id(atom_id);
    if (!m_ruve_env->is_atom_change_allowed(atom_id, op, 0, nullptr, 0, 0)) return true;
    if (is_atom_protected_by_engine_rules(this, node)) return true;
    return node && m_fsyn_inst_asgn_mgr && !m_fsyn_inst_asgn_mgr->is_operation_allowed(node);
}

bool RUVE_API::is_oterm_dont_touch(CDB_ATOM_OTERM* oterm, e_AMM_ATOM_MOD_OPS op) {
    if (!oterm) {
        RUVE_INTERNAL_ERROR("oterm");
        return false;
    }
    CDB_ATOM_NODE* node = oterm->get_my_node();
    if (!RUVE_CHECK(m_ruve_env)) return false;
    if (!m_ruve_env->is_oterm_change_allowed(oterm, op, 0, 0, 0, 0)) return true;
    if (is_atom_protected_by_engine_rules(this, node)) return true;
    return node && m_fsyn_inst_asgn_mgr && !m_fsyn_inst_asgn_mgr->is_operation_allowed(oterm);
}

bool RUVE_API::init_dont_touch_code() {
    if (!RUVE_CHECK(m_fsyn_timing)) return false;
    if (!m_fsyn_timing->refresh_tdb_netlist(true, true)) return false;
    m_fsyn_timing->perform_timing_analysis();
    if (!RUVE_CHECK(m_ruve_env)) return false;
    m_ruve_env->init_atom_modification_manager(m_fsyn_timing->m_tdc_utility);
    if (cfg_is_on("FSYN_PRINT_ATOM_MOD_STATS_FOR_DUPLICATION")) {
        RUVE_DEBUG.msg(100, "FSYN Don't Touch Algorithm: Duplication");
        print_dont_touch_stats(7);
    }
    if (cfg_is_on("FSYN_PRINT_ATOM_MOD_STATS_FOR_RETIMING")) {
        RUVE_DEBUG.msg(100, "FSYN Don't Touch Algorithm: Retiming");
        print_dont_touch_stats(5);
    }
    return true;
}

void RUVE_API::initialize_post_routing_dont_touch_code(bool run_timing) {
    if (!m_ruve_env) {
        RUVE_INTERNAL_ERROR("m_ruve_env");
        return;
    }
    if (!RUVE_CHECK(m_fsyn_timing)) return;
    if (run_timing) m_fsyn_timing->run_post_routing_timing_analysis();
    m_ruve_env->init_atom_modification_manager(m_fsyn_timing->m_tdc_utility);
}

void RUVE_API::print_dont_touch_stats(e_AMM_ATOM_MOD_OPS op) {
    if (!m_atom_netlist) {
        RUVE_INTERNAL_ERROR("m_atom_netlist");
        return;
    }
    if (!RUVE_CHECK(m_ruve_env)) return;
    const bool verbose = cfg_is_on("FSYN_PRINT_ATOM_MOD_STATS_VERBOSE");
    int atoms = 0, protected_atoms = 0, lcells = 0, protected_lcells = 0, registers = 0, protected_registers = 0;
    for (auto it = m_atom_netlist->begin_node_list(); it != m_atom_netlist->end_node_list(); ++it) {
        CDB_ATOM_NODE* node = *it;
        if (!RUVE_CHECK(node)) continue;
        const int id = node->get_id();
        const bool cannot_modify = m_ruve_env->cannot_modify_atom(id, op);
        if (verbose && cannot_modify) {
            int reason[2] = {0, 0};
            m_ruve_env->is_atom_change_allowed(id, op, 0, reason, 0, 0);
            RUVE_DEBUG.msg(100, " ... cannot modify %d: %s: %d", id, m_ruve_env->get_atom_name(id).c_str(), reason[0]);
        }
        ++atoms;
        if (cannot_modify) ++protected_atoms;
        if (!m_fsyn_net_util || !m_fsyn_net_util->is_lcell(node)) continue;
        ++lcells;
        if (cannot_modify) ++protected_lcells;
        if (!node->has_registered_oterm()) continue;
        ++registers;
        if (cannot_modify) ++protected_registers;
    }
    RUVE_DEBUG.msg(100, "Results: %d / %d atoms : %d / %d lcells : %d / %d registers", protected_atoms, atoms,
                   protected_lcells, lcells, protected_registers, registers);
}
