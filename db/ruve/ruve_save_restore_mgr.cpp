/*
 * Holds netlist snapshots on a stack of pointers that the manager owns: it deletes them from the
 * top down when it goes, and hands out one by its position. A new snapshot carries its number but
 * no saved copies yet.
 */
#include "db/ruve/ruve_save_restore_mgr.h"

#include "db/ruve/ruve_global.h"
#include "suite/mem/mem.h"

RUVE_SAVE_RESTORE_SNAPSHOT::RUVE_SAVE_RESTORE_SNAPSHOT(int id)
    : m_chip_map(nullptr),
      m_cluster_map(nullptr),
      m_algo_stats(nullptr),
      m_fsyn_log(nullptr),
      m_atom_save_restore(nullptr),
      m_modified_atoms_for_icp(nullptr),
      m_nt(nullptr),
      m_id(id),
      m_adjustment_factors_copy(-1) {}

RUVE_SAVE_RESTORE_SNAPSHOT::~RUVE_SAVE_RESTORE_SNAPSHOT() = default;

RUVE_SAVE_RESTORE_MGR::RUVE_SAVE_RESTORE_MGR() = default;

RUVE_SAVE_RESTORE_MGR::~RUVE_SAVE_RESTORE_MGR() {
    while (!m_snapshots_stack.empty()) {
        RUVE_SAVE_RESTORE_SNAPSHOT* snapshot = m_snapshots_stack.back();
        m_snapshots_stack.pop_back();
        if (!RUVE_CHECK(snapshot)) continue;
        mem_delete_wrapper(snapshot);
    }
}

int RUVE_SAVE_RESTORE_MGR::get_number_of_snapshots() const { return static_cast<int>(m_snapshots_stack.size()); }

RUVE_SAVE_RESTORE_SNAPSHOT* RUVE_SAVE_RESTORE_MGR::get_snapshot_at_position(int position) {
    // The range test comes before the indexing: with 3 snapshots, positions -1 and 3 report an
    // internal error and give null instead of reading outside the vector.
    if (!RUVE_CHECK(position >= 0 && position < (int)(m_snapshots_stack.size()))) return nullptr;
    RUVE_SAVE_RESTORE_SNAPSHOT* snapshot = m_snapshots_stack[position];
    if (!RUVE_CHECK(snapshot)) return nullptr;
    return snapshot;
}
