#include "db/ruve/ruve_net_util_4lut.h"

#include "db/ruve/ruve_global.h"
#include "suite/cdb/cdb.h"

bool RUVE_NET_UTIL_4LUT::is_lcell_part_of_a_carry_chain(const CDB_ATOM_NODE* lcell_atom) const {
    if (!RUVE_CHECK(lcell_atom)) return false;
    RUVE_ASSERT(lcell_atom->is_lcell_comb());
    return is_connected(lcell_atom, DB_CARRY_IN) || is_connected(lcell_atom, DB_CARRY_OUT);
}

bool RUVE_NET_UTIL_4LUT::is_in_qfbk_mode(const CDB_ATOM_NODE*) const {
    RUVE_INTERNAL_ERROR("Function not supported by this family");
    return false;
}

bool RUVE_NET_UTIL_4LUT::is_lcell(const CDB_ATOM_NODE* node) const {
    if (!RUVE_CHECK(node)) return false;
    return node->is_lcell_comb() || is_ff(node);
}

bool RUVE_NET_UTIL_4LUT::is_ff(const CDB_ATOM_NODE* node) const { return node && node->is_ff(); }

bool RUVE_NET_UTIL_4LUT::is_lut(const CDB_ATOM_NODE* node) const { return node && node->is_lcell_comb(); }

bool RUVE_NET_UTIL_4LUT::is_in_extended_mode(const CDB_ATOM_NODE*) const { return false; }

bool RUVE_NET_UTIL_4LUT::is_register_present(const CDB_ATOM_NODE* node) const {
    if (!RUVE_CHECK(node)) return false;
    return is_ff(node);
}
