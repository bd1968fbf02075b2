// The stack of numbered netlist states: RUVE_SAVE_RESTORE_MGR holds the
// snapshots, RUVE_SAVE_RESTORE_SNAPSHOT one state.  Both are exported: the
// host derives the manager (its one pure operation creates, pushes and
// returns a new snapshot whose number is its stack position) and installs it
// in the environment (RUVE_ENV::m_save_restore_mgr).
//
// A snapshot owns what the netlist-access layer stores in it; the layer's
// clear_current_state frees those copies, the snapshot's destructor frees
// only its vector.
#pragma once

#include <vector>

#include "db/ruve/ruve_id_table.h"
#include "suite/vtl/vtl_hash_lite.h"

class CDB_CHIP_DB_ENTRY;
class RUVE_ATOM_SAVE_RESTORE;
class RUVE_CHIP_MAP;
class RUVE_CLUSTER_MAP;
class RUVE_LOG;
class RUVE_NT;
struct RUVE_STATS;

class RUVE_SAVE_RESTORE_SNAPSHOT {
public:
    explicit RUVE_SAVE_RESTORE_SNAPSHOT(int id);
    virtual ~RUVE_SAVE_RESTORE_SNAPSHOT();
    RUVE_SAVE_RESTORE_SNAPSHOT(const RUVE_SAVE_RESTORE_SNAPSHOT&) = delete;
    RUVE_SAVE_RESTORE_SNAPSHOT& operator=(const RUVE_SAVE_RESTORE_SNAPSHOT&) = delete;

    RUVE_CHIP_MAP* m_chip_map;
    RUVE_CLUSTER_MAP* m_cluster_map;
    RUVE_STATS* m_algo_stats;
    RUVE_LOG* m_fsyn_log;
    RUVE_ATOM_SAVE_RESTORE* m_atom_save_restore;
    VTL_HASH_SET_LITE<int>* m_modified_atoms_for_icp;
    RUVE_NT* m_nt;
    // By atom id, the atoms saved; blocks of 256 ids, since a compile may keep
    // thousands of states of a small netlist.
    typedef RUVE_ID_TABLE<CDB_CHIP_DB_ENTRY*, 8> CHIP_ENTRIES;
    CHIP_ENTRIES m_chip_entries;
    int m_id;  // the stack position, -1 once cleared
    // The position of the state's copy on the timing layer's stack of
    // adjustment-factor copies; -1 when it made none.
    int m_adjustment_factors_copy;
};

class RUVE_SAVE_RESTORE_MGR {
public:
    RUVE_SAVE_RESTORE_MGR();
    // Pops and deletes every snapshot.
    virtual ~RUVE_SAVE_RESTORE_MGR();
    RUVE_SAVE_RESTORE_MGR(const RUVE_SAVE_RESTORE_MGR&) = delete;
    RUVE_SAVE_RESTORE_MGR& operator=(const RUVE_SAVE_RESTORE_MGR&) = delete;

    // Creates a snapshot numbered with its stack position, appends and returns it.
    virtual RUVE_SAVE_RESTORE_SNAPSHOT* push_new_snapshot() = 0;

    int get_number_of_snapshots() const;
    // The snapshot at `position`; null (after an internal error) when the
    // position is outside the stack or the entry is empty.
    RUVE_SAVE_RESTORE_SNAPSHOT* get_snapshot_at_position(int position);

    std::vector<RUVE_SAVE_RESTORE_SNAPSHOT*> m_snapshots_stack;
};
