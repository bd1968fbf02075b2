#include "db/ruve/ruve_net_util_blv.h"

#include "suite/cdb/cdb.h"

bool RUVE_NET_UTIL_BLV::is_ff(const CDB_ATOM_NODE* node) const { return node && node->is_lcell_ff(); }

unsigned long long RUVE_NET_UTIL_BLV::get_lutmask(CDB_ATOM_NODE* node) const { return read_lutmask(node, true); }
