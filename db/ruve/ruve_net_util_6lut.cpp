#include "db/ruve/ruve_net_util_6lut.h"

#include "db/ruve/ruve_global.h"
#include "suite/cdb/cdb.h"

bool RUVE_NET_UTIL_6LUT::is_lcell_part_of_a_carry_chain(const CDB_ATOM_NODE* lcell_atom) const {
    if (!RUVE_CHECK(lcell_atom)) return false;
    RUVE_ASSERT(lcell_atom->is_lcell_comb() || lcell_atom->is_lcell_hsadder());
    if (lcell_atom->is_lcell_hsadder()) return true;
    return is_connected(lcell_atom, DB_CARRY_IN) || is_connected(lcell_atom, DB_SHARE_IN) ||
           is_connected(lcell_atom, DB_CARRY_OUT) || is_connected(lcell_atom, DB_SHARE_OUT);
}

bool RUVE_NET_UTIL_6LUT::is_in_qfbk_mode(const CDB_ATOM_NODE*) const { return false; }

bool RUVE_NET_UTIL_6LUT::is_lcell(const CDB_ATOM_NODE* node) const {
    if (!RUVE_CHECK(node)) return false;
    return node->is_lcell_comb() || is_ff(node) || node->is_lcell_hsadder();
}

bool RUVE_NET_UTIL_6LUT::is_ff(const CDB_ATOM_NODE* node) const { return node && node->is_ff(); }

bool RUVE_NET_UTIL_6LUT::is_lut(const CDB_ATOM_NODE* node) const { return node && node->is_lcell_comb(); }

bool RUVE_NET_UTIL_6LUT::is_in_extended_mode(const CDB_ATOM_NODE* node) const {
    if (!node) return false;
    RUVE_ASSERT(node->is_lcell_comb());
    return is_connected(node, DB_DATA_G);
}

bool RUVE_NET_UTIL_6LUT::is_register_present(const CDB_ATOM_NODE* node) const {
    if (!RUVE_CHECK(node)) return false;
    return is_ff(node);
}
