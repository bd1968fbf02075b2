// Netlist states and host copies.
//
// A netlist state has two halves: the host's disk copy of the atom netlist
// (RUVE_ENV::save_state, restore_state, clear_state) and the engine's half
// kept here in the snapshot: the chip map, the cluster map, a closed copy of
// the change log, the running algorithm's statistics, the node tracker, each
// atom's chip-database entry and, with experimental incremental placement,
// the ICP list and a copy of the timing layer's adjustment factors.  Also
// here: the API's thin operations on host states and the operations that
// reset or silence the change log and the host's change table.
//
// Every check is an internal error after which the operation goes on; a
// member a check found missing is not used further, and what is live stays
// live when the snapshot lacks its replacement.
#include "db/ruve/ruve_api.h"

#include <string>
#include <vector>

#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_cluster_map.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_log_blv.h"
#include "db/ruve/ruve_log_dzl.h"
#include "db/ruve/ruve_nt.h"
#include "db/ruve/ruve_save_restore_mgr.h"
#include "db/ruve/ruve_stats.h"
#include "db/ruve/ruve_timing.h"
#include "db/ruve/ruve_working_files.h"
#include "suite/cdb/cdb.h"
#include "suite/cmp/cmp.h"
#include "suite/gen/gen.h"
#include "suite/logdb/logdb.h"
#include "suite/mem/mem.h"

namespace {

// A family copy of `log` belonging to `api`: RUVE_LOG_BLV for family 6,
// RUVE_LOG_DZL for family 27, null for any other log.
RUVE_LOG* copy_family_log(RUVE_LOG* log, RUVE_API* api, int family) {
    if (family == DEV_FAMILY_BELVICK) {
        if (RUVE_LOG_BLV* blv = dynamic_cast<RUVE_LOG_BLV*>(log)) return mem_new_wrapper<RUVE_LOG_BLV>(__FILE__, *blv, api);
    } else if (family == DEV_FAMILY_DORREL) {
        if (RUVE_LOG_DZL* dzl = dynamic_cast<RUVE_LOG_DZL*>(log)) return mem_new_wrapper<RUVE_LOG_DZL>(__FILE__, *dzl, api);
    }
    return nullptr;
}

void free_chip_map(RUVE_CHIP_MAP*& chip_map) {
    if (!chip_map) return;
    chip_map->free_chip_map();
    mem_delete_wrapper(chip_map);
    chip_map = nullptr;
}

void free_node_tracker(RUVE_NT*& nt) {
    if (!nt) return;
    nt->clear();
    mem_delete_wrapper(nt);
    nt = nullptr;
}

bool is_experimental_icp_on(RUVE_EXPERT* expert) { return expert && expert->use_experimental_icp(); }

}  // namespace

std::string RUVE_API::get_revision_name() {
    if (!RUVE_CHECK(m_ruve_env)) return std::string();
    CMP_FACADE* cmp = m_ruve_env->get_cmp();
    return cmp ? cmp->get_revision_name() : std::string();
}

RUVE_CHIP_MAP* RUVE_API::copy_chip_map(RUVE_CHIP_MAP* from) {
    // The copy takes over the configuration, allocates its grid and sets
    // every location of `from`, LAB by LAB.
    RUVE_CHIP_MAP* copy = mem_new_wrapper<RUVE_CHIP_MAP>(__FILE__, *from);
    if (!copy->has_atom_id_to_lab_map()) RUVE_INTERNAL_ERROR("m_atom_id_to_lab_map");
    return copy;
}

// ---------------------------------------------------------------------------
// The engine's half of a state
// ---------------------------------------------------------------------------

void RUVE_API::save_current_state(RUVE_SAVE_RESTORE_SNAPSHOT* snapshot) {
    if (!snapshot) {
        RUVE_INTERNAL_ERROR("snapshot_ret");
        return;
    }
    if (!m_ruve_env) RUVE_INTERNAL_ERROR("m_ruve_env");

    // Chip map: same configuration, same locations.  Without a live chip map
    // the state keeps none.
    if (m_fsyn_chip_map) snapshot->m_chip_map = copy_chip_map(m_fsyn_chip_map);

    // Cluster map: the copy shares the clusters until either map changes.
    if (m_fsyn_cluster_map) snapshot->m_cluster_map = mem_new_wrapper<RUVE_CLUSTER_MAP>(__FILE__, *m_fsyn_cluster_map);

    // Change log: the state keeps a closed copy; the live log continues in a
    // new part file, so the batches of an attempt rolled back later never
    // reach the final log.
    if (m_fsyn_log) {
        RUVE_LOG* log_to_save = copy_family_log(m_fsyn_log, this, m_base_family);
        if (!log_to_save) {
            RUVE_INTERNAL_ERROR("log_to_save");
        } else {
            if (log_to_save->get_log_file()) log_to_save->get_log_file()->close();
            snapshot->m_fsyn_log = log_to_save;
            m_fsyn_log->change_log_file();
        }
    }

    // Statistics of the running algorithm; an empty record between algorithms.
    RUVE_STATS* current = m_fsyn_stats_mgr ? m_fsyn_stats_mgr->get_current_stats() : nullptr;
    snapshot->m_algo_stats =
        current ? mem_new_wrapper<RUVE_STATS>(__FILE__, *current) : mem_new_wrapper<RUVE_STATS>(__FILE__);

    // Node tracker: the state keeps the live one, the API continues with a copy.
    if (m_fsyn_nt) {
        snapshot->m_nt = m_fsyn_nt;
        m_fsyn_nt = mem_new_wrapper<RUVE_NT>(__FILE__, *snapshot->m_nt);
    } else {
        RUVE_INTERNAL_ERROR("m_fsyn_nt");
    }

    // Chip entries by atom id, one for each atom of the netlist (whatever
    // the host's largest id).
    RUVE_SAVE_RESTORE_SNAPSHOT::CHIP_ENTRIES& entries = snapshot->m_chip_entries;
    entries.clear();
    if (!m_atom_netlist) {
        RUVE_INTERNAL_ERROR("m_atom_netlist");
    } else {
        for (auto it = m_atom_netlist->begin_node_list(); it != m_atom_netlist->end_node_list(); ++it) {
            CDB_ATOM_NODE* atom = *it;
            const int id = atom->get_id();
            if (id < 0) continue;
            CDB_CHIP_DB_ENTRY* chip_entry = atom->get_chip_db_entry();
            if (!chip_entry) RUVE_INTERNAL_ERROR("chip_entry");
            entries[id] = chip_entry;
        }
    }

    if (is_experimental_icp_on(m_fsyn_expert)) {
        if (RUVE_CHECK(m_fsyn_timing)) {
            snapshot->m_adjustment_factors_copy = m_fsyn_timing->get_number_of_adjustment_factor_copies();
            m_fsyn_timing->push_adjustment_factors_copy();
        }
        snapshot->m_modified_atoms_for_icp = mem_new_wrapper<VTL_HASH_SET_LITE<int>>(__FILE__, m_atoms_modified_for_icp.ids());
    }
}

void RUVE_API::restore_current_state(RUVE_SAVE_RESTORE_SNAPSHOT* snapshot) {
    if (!snapshot) {
        RUVE_INTERNAL_ERROR("snapshot");
        return;
    }
    const int n = snapshot->m_id;

    // The back-annotated delays are keyed by input terms of the netlist the
    // restore just replaced: every restore drops them.
    if (m_fsyn_timing) m_fsyn_timing->forget_back_annotated_delays();

    if (!snapshot->m_chip_map) {
        RUVE_INTERNAL_ERROR("snapshot->m_chip_map");
    } else if (m_fsyn_chip_map) {
        // The live maps are overwritten in place: most of their entries are
        // unchanged since the state was saved and are reused.  The trace
        // keeps the lines that releasing the replaced maps wrote.
        const bool had_maps = m_fsyn_chip_map->has_atom_id_to_lab_map();
        m_fsyn_chip_map->assign(*snapshot->m_chip_map);
        if (!m_fsyn_chip_map->has_atom_id_to_lab_map()) RUVE_INTERNAL_ERROR("m_atom_id_to_lab_map");
        if (had_maps) RUVE_DEBUG.msg(100, "Freed %s", "RUVE_CHIP_MAP");
        RUVE_DEBUG.msg(100, "Destroyed %s", "RUVE_CHIP_MAP");
    } else {
        m_fsyn_chip_map = copy_chip_map(snapshot->m_chip_map);
    }

    if (!snapshot->m_cluster_map) {
        RUVE_INTERNAL_ERROR("snapshot->m_cluster_map");
    } else if (m_fsyn_cluster_map) {
        m_fsyn_cluster_map->assign(*snapshot->m_cluster_map);
        RUVE_DEBUG.msg(100, "Destroyed %s", "RUVE_CLUSTER_MAP");
    } else {
        m_fsyn_cluster_map = mem_new_wrapper<RUVE_CLUSTER_MAP>(__FILE__, *snapshot->m_cluster_map);
    }

    // Change log: a fresh copy of the state's log (with a part file of its
    // own) replaces the live one, here and in the edit wrapper.
    if (m_fsyn_log) {
        RUVE_LOG* restored = nullptr;
        if (!snapshot->m_fsyn_log)
            RUVE_INTERNAL_ERROR("log_to_restore");
        else if (!(restored = copy_family_log(snapshot->m_fsyn_log, this, m_base_family)))
            RUVE_INTERNAL_ERROR("log_to_restore");
        if (restored) {
            RUVE_LOG* old_log = m_fsyn_log;
            m_fsyn_log = restored;
            if (m_fsyn_cdb_interface) m_fsyn_cdb_interface->set_log(restored);
            mem_delete_wrapper(old_log);
        }
    }

    if (!snapshot->m_algo_stats)
        RUVE_INTERNAL_ERROR("stats_to_restore");
    else if (m_fsyn_stats_mgr)
        m_fsyn_stats_mgr->record_restored_algo_stats(snapshot->m_algo_stats);

    // Node tracker: a copy of the state's, which stays with the state.
    if (!snapshot->m_nt) {
        RUVE_INTERNAL_ERROR("snapshot->m_nt");
    } else {
        free_node_tracker(m_fsyn_nt);
        m_fsyn_nt = mem_new_wrapper<RUVE_NT>(__FILE__, *snapshot->m_nt);
    }

    // Chip entries: the atoms read back from the disk copy get theirs again.
    if (!m_atom_netlist) {
        RUVE_INTERNAL_ERROR("m_atom_netlist");
    } else {
        const RUVE_SAVE_RESTORE_SNAPSHOT::CHIP_ENTRIES& entries = snapshot->m_chip_entries;
        for (auto it = m_atom_netlist->begin_node_list(); it != m_atom_netlist->end_node_list(); ++it) {
            CDB_ATOM_NODE* atom = *it;
            const int node_id = atom->get_id();
            CDB_CHIP_DB_ENTRY* const* saved = node_id >= 0 ? entries.find(node_id) : nullptr;
            if (!saved) {
                RUVE_INTERNAL_ERROR("snapshot->m_chip_entries.count(node_id)");
                continue;
            }
            CDB_CHIP_DB_ENTRY* chip_entry = *saved;
            if (!chip_entry) {
                RUVE_INTERNAL_ERROR("chip_entry");
                continue;
            }
            atom->set_chip_db_entry(chip_entry);
        }
    }

    if (is_experimental_icp_on(m_fsyn_expert)) {
        // The copy the state took when saved (a save that failed used up a
        // state number without taking one, so the number may not be it).
        const int position = snapshot->m_adjustment_factors_copy >= 0 ? snapshot->m_adjustment_factors_copy : n;
        if (RUVE_CHECK(m_fsyn_timing)) RUVE_ASSERT(m_fsyn_timing->restore_adjustment_factors_copy(position));
        if (!snapshot->m_modified_atoms_for_icp)
            RUVE_INTERNAL_ERROR("snapshot->m_modified_atoms_for_icp");
        else
            m_atoms_modified_for_icp = *snapshot->m_modified_atoms_for_icp;
    }
}

RUVE_SAVE_RESTORE_SNAPSHOT* RUVE_API::clear_current_state(RUVE_SAVE_RESTORE_SNAPSHOT* snapshot) {
    if (!snapshot) {
        RUVE_INTERNAL_ERROR("snapshot_ret");
        return nullptr;
    }
    free_chip_map(snapshot->m_chip_map);
    mem_delete_wrapper(snapshot->m_cluster_map);
    snapshot->m_cluster_map = nullptr;
    mem_delete_wrapper(snapshot->m_fsyn_log);
    snapshot->m_fsyn_log = nullptr;
    mem_delete_wrapper(snapshot->m_algo_stats);
    snapshot->m_algo_stats = nullptr;
    free_node_tracker(snapshot->m_nt);
    mem_delete_wrapper(snapshot->m_modified_atoms_for_icp);
    snapshot->m_modified_atoms_for_icp = nullptr;
    // The state's copy of the adjustment factors is never read again: its
    // entries go, its place on the stack stays.
    if (snapshot->m_adjustment_factors_copy >= 0 && m_fsyn_timing)
        m_fsyn_timing->release_adjustment_factors_copy(snapshot->m_adjustment_factors_copy);
    snapshot->m_adjustment_factors_copy = -1;
    return snapshot;
}

// ---------------------------------------------------------------------------
// States through the environment
// ---------------------------------------------------------------------------

int RUVE_API::save_netlist() {
    if (!m_ruve_env) {
        RUVE_INTERNAL_ERROR("m_ruve_env");
        return -1;
    }
    RUVE_DEBUG.msg(1, "Saving Present State...");
    const double start = gen_get_sec_cpu();
    const int id = m_ruve_env->save_state();
    RUVE_DEBUG.msg(1, "Total CPU time to save state = %i secs", static_cast<int>(gen_get_sec_cpu() - start));
    return id;
}

bool RUVE_API::restore_netlist(int saveid) {
    if (saveid < 0) RUVE_INTERNAL_ERROR("saveid >= 0");
    if (!m_ruve_env) {
        RUVE_INTERNAL_ERROR("m_ruve_env");
        return true;
    }
    const double start = gen_get_sec_cpu();
    m_ruve_env->restore_state(saveid);
    discard_netlist(saveid);
    RUVE_DEBUG.msg(1, "Total CPU time to restore netlist = %i secs", static_cast<int>(gen_get_sec_cpu() - start));
    return true;
}

void RUVE_API::discard_netlist(int saveid) {
    if (saveid < 0) RUVE_INTERNAL_ERROR("saveid >= 0");
    if (!m_ruve_env) {
        RUVE_INTERNAL_ERROR("m_ruve_env");
        return;
    }
    m_ruve_env->clear_state(saveid);
}

// ---------------------------------------------------------------------------
// Change log and change table
// ---------------------------------------------------------------------------

void RUVE_API::clear_fsyn_log() {
    if (!is_fsyn_write_log_required()) return;
    const std::string revision = get_revision_name();
    LOGDB_FSYN_LOG_FILE final_log_file;
    final_log_file.init(true);
    final_log_file.set_file_name(ruve_working_file_name(RUVE_WF_FINAL_LOG, {}, revision));
    final_log_file.delete_file();
    if (!m_fsyn_log)
        RUVE_INTERNAL_ERROR("m_fsyn_log");
    else
        m_fsyn_log->reset_nodes_saved_in_log();
    // The mapping-stage log may be absent; the final log then starts empty.
    final_log_file.append_file(ruve_working_file_name(RUVE_WF_MAP_LOG, {}, revision));
}

void RUVE_API::disable_log_operations() {
    if (!m_fsyn_cdb_interface) {
        RUVE_INTERNAL_ERROR("m_fsyn_cdb_interface");
        return;
    }
    m_fsyn_cdb_interface->disable_log_operations();
}

void RUVE_API::clear_fsyn_rdb_table() {
    if (RUVE_CHECK(m_ruve_env)) m_ruve_env->clear_fsyn_rdb_table();
}

void RUVE_API::flush_fsyn_rdb_table() {
    if (RUVE_CHECK(m_ruve_env)) m_ruve_env->flush_fsyn_rdb_table();
}
