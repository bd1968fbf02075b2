// The netlist record of one numbered netlist state: the environment, the
// state's netlist number (-1 until saved) and the partition id read when the
// state was saved.
//
// This file holds only what the host environment needs so far (the record and
// its life cycle in save_state, restore_state and clear_state); the
// flow-control subsystem completes it with the disk copies of the atom netlist
// and the action-point instance ("ruve_atom_save_restore_netlist_p%d_%d",
// "ruve_atom_save_restore_hdb_p%d_%d").
#pragma once

#include "suite/hdb/hdb.h"

class RUVE_ENV;

class RUVE_ATOM_SAVE_RESTORE {
public:
    RUVE_ATOM_SAVE_RESTORE(RUVE_ENV* env, int netlist_number, int partition_id);
    ~RUVE_ATOM_SAVE_RESTORE();
    RUVE_ATOM_SAVE_RESTORE(const RUVE_ATOM_SAVE_RESTORE&) = delete;
    RUVE_ATOM_SAVE_RESTORE& operator=(const RUVE_ATOM_SAVE_RESTORE&) = delete;

    // Saves the atom netlist under `number`.
    void save_atom_netlist(int number);
    // Reads the saved netlist back.
    void restore_atom_netlist(HDB_ACTION_PT_INSTANCE::PDB_FILE_TYPE file_type);

    RUVE_ENV* get_env() const { return m_env; }
    int get_netlist_number() const { return m_netlist_number; }
    int get_partition_id() const { return m_partition_id; }

private:
    RUVE_ENV* m_env;
    int m_netlist_number;
    int m_partition_id;
};
