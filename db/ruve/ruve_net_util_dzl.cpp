#include "db/ruve/ruve_net_util_dzl.h"

#include "suite/cdb/cdb.h"

bool RUVE_NET_UTIL_DZL::is_ff(const CDB_ATOM_NODE* node) const { return node && node->is_lcell_ff(); }
