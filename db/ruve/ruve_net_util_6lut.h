// The common net utility of the 6-input families: the base of the dorrel,
// belvick and vexan-style utilities.  No family gets this class itself; it is
// built only as one of its leaves (its constructor is protected).
//
// This file holds only what the host environment, the netlist-access layer
// and the timing layer need so far (the cell-kind slots); the net-utility
// subsystem completes it.
#pragma once

#include "db/ruve/ruve_net_util.h"

class RUVE_NET_UTIL_6LUT : public RUVE_NET_UTIL {
public:
    // A high-speed adder, or a LUT cell whose carry or share input or carry
    // or share output is connected.
    bool is_lcell_part_of_a_carry_chain(const CDB_ATOM_NODE* lcell_atom) const override;
    // Never: the 6-input cells have no register feedback mode.
    bool is_in_qfbk_mode(const CDB_ATOM_NODE* node) const override;
    // A LUT cell, a register (is_ff) or a high-speed adder.
    bool is_lcell(const CDB_ATOM_NODE* node) const override;
    // The atom's is_ff() (vexan style); dorrel and belvick override.
    bool is_ff(const CDB_ATOM_NODE* node) const override;
    bool is_lut(const CDB_ATOM_NODE* node) const override;
    // A LUT cell whose DB_DATA_G input is connected.
    bool is_in_extended_mode(const CDB_ATOM_NODE* node) const override;
    // The atom is a register (is_ff).
    bool is_register_present(const CDB_ATOM_NODE* node) const override;

protected:
    RUVE_NET_UTIL_6LUT(RUVE_API* api, RUVE_TIMING* timing, RUVE_CDB_INTERFACE* cdb_interface, CDB_ATOM_NETLIST* netlist,
          int max_lut_inputs)
        : RUVE_NET_UTIL(api, timing, cdb_interface, netlist, max_lut_inputs) {}
};
