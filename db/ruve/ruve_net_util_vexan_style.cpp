/*
 * Answers the vexan-style mask query by passing it to read_lutmask.
 */
#include "db/ruve/ruve_net_util_vexan_style.h"

#include "suite/cdb/cdb.h"

unsigned long long RUVE_NET_UTIL_VEXAN_STYLE::get_lutmask(CDB_ATOM_NODE* node) const {
    return read_lutmask(node, true);
}
