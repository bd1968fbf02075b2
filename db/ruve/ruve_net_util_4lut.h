// The net utility of the poma families (12, 39), also the base of the sorrin
// utility (RUVE_NET_UTIL_SZR).
//
// This file holds only what the host environment, the netlist-access layer
// and the timing layer need so far (construction through the family factory,
// the cell-kind slots); the net-utility subsystem completes it.
#pragma once

#include "db/ruve/ruve_net_util.h"

class RUVE_NET_UTIL_4LUT : public RUVE_NET_UTIL {
public:
    RUVE_NET_UTIL_4LUT(RUVE_API* api, RUVE_TIMING* timing, RUVE_CDB_INTERFACE* cdb_interface, CDB_ATOM_NETLIST* netlist,
          int max_lut_inputs)
        : RUVE_NET_UTIL(api, timing, cdb_interface, netlist, max_lut_inputs) {}

    // A LUT cell whose carry input or carry output is connected.
    bool is_lcell_part_of_a_carry_chain(const CDB_ATOM_NODE* lcell_atom) const override;
    // The 4-input cells have no register feedback mode: an internal error.
    bool is_in_qfbk_mode(const CDB_ATOM_NODE* node) const override;
    // A LUT cell or a register (is_ff).
    bool is_lcell(const CDB_ATOM_NODE* node) const override;
    // The atom's is_ff().
    bool is_ff(const CDB_ATOM_NODE* node) const override;
    bool is_lut(const CDB_ATOM_NODE* node) const override;
    // Never: the 4-input cells have no extended mode.
    bool is_in_extended_mode(const CDB_ATOM_NODE* node) const override;
    // The atom is a register (is_ff).
    bool is_register_present(const CDB_ATOM_NODE* node) const override;
};
