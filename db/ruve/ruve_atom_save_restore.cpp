#include "db/ruve/ruve_atom_save_restore.h"

RUVE_ATOM_SAVE_RESTORE::RUVE_ATOM_SAVE_RESTORE(RUVE_ENV* env, int netlist_number, int partition_id)
    : m_env(env), m_netlist_number(netlist_number), m_partition_id(partition_id) {}

RUVE_ATOM_SAVE_RESTORE::~RUVE_ATOM_SAVE_RESTORE() = default;

void RUVE_ATOM_SAVE_RESTORE::save_atom_netlist(int number) { m_netlist_number = number; }

void RUVE_ATOM_SAVE_RESTORE::restore_atom_netlist(HDB_ACTION_PT_INSTANCE::PDB_FILE_TYPE /*file_type*/) {}
