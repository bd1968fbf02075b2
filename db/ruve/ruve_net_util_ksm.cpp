#include "db/ruve/ruve_net_util_ksm.h"

#include "db/ruve/ruve_global.h"
#include "suite/cdb/cdb.h"

bool RUVE_NET_UTIL_KSM::is_lcell_part_of_a_carry_chain(const CDB_ATOM_NODE* lcell_atom) const {
    if (!RUVE_CHECK(lcell_atom)) return false;
    RUVE_ASSERT(lcell_atom->is_lcell());
    return is_connected(lcell_atom, DB_CARRY_OUT) || is_connected(lcell_atom, DB_CARRY_IN) ||
           is_connected(lcell_atom, DB_CIN0) || is_connected(lcell_atom, DB_CIN1) ||
           is_connected(lcell_atom, DB_COUT0) || is_connected(lcell_atom, DB_COUT1);
}

bool RUVE_NET_UTIL_KSM::is_in_qfbk_mode(const CDB_ATOM_NODE* node) const {
    return node && node->test_bit(CDB_ATOM_BIT_QFBK);
}

bool RUVE_NET_UTIL_KSM::is_lcell(const CDB_ATOM_NODE* node) const { return node && node->is_lcell(); }

bool RUVE_NET_UTIL_KSM::is_ff(const CDB_ATOM_NODE*) const { return false; }

bool RUVE_NET_UTIL_KSM::is_lut(const CDB_ATOM_NODE* node) const { return node && node->is_lcell(); }

bool RUVE_NET_UTIL_KSM::is_in_extended_mode(const CDB_ATOM_NODE*) const { return false; }

bool RUVE_NET_UTIL_KSM::is_register_present(const CDB_ATOM_NODE* node) const {
    RUVE_ASSERT(node && is_lcell( node ));
    if (!node) return false;
    return is_connected(node, DB_REG_OUT) || is_in_qfbk_mode(node);
}
