#include "db/ruve/ruve_save_restore.h"

std::vector<int> RUVE_SAVE_RESTORE::m_saved_netlists;
std::vector<double> RUVE_SAVE_RESTORE::m_saved_netlist_foms;
