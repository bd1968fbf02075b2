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

    // ---- LUT masks and LUT evaluation ----
    // DB_CARRY_OUT connected.
    bool is_in_arithmetic_mode(const CDB_ATOM_NODE* node) const override;
    // 2, 3, 4 inputs: 0xEEEE, 0xFEFE, 0xFFFE (4-input masks).
    CDB_LUTMASK get_lutmask_for_virtual_mux(int number_of_inputs) override;
    // Removes the unused terms; in arithmetic mode D stays, and C goes only
    // with atom bit 29 set.
    int remove_unused_lut_inputs(CDB_ATOM_NODE* node) override;
    // Not a kesmin cell: an internal error and 0.
    unsigned long long get_strictly_non_carry_lutmask_for_kesmin_lcell(CDB_ATOM_NODE* node) const override;
    // The DB_COMB_OUT mask (0 when that output drives nothing), else the
    // DB_CARRY_OUT mask.
    unsigned long long get_lutmask(CDB_ATOM_NODE* node) const override;
    unsigned long long get_carry_lutmask(CDB_ATOM_NODE* node) override;
    // The DB_COMB_OUT mask, connected or not.
    unsigned long long get_sum_lutmask_for_tovaneii(CDB_ATOM_NODE* node);
    // Index A + 2B + 4C + 8D; with atom bit 29 clear the carry-in takes C's place.
    int compute_combout_of_lut(CDB_ATOM_NODE* node, int* input_values) override;
    // Not supported: an internal error and 0.
    int compute_sumout_of_lut(CDB_ATOM_NODE* node, int* input_values) override;
    // Carry mask at index A + 2B + 4CIN.
    int compute_carryout_of_lut(CDB_ATOM_NODE* node, int* input_values) override;
    // Not supported: an internal error and 0.
    int compute_shareout_of_lut(CDB_ATOM_NODE* node, int* input_values) override;

    // ---- Canonical form ----
    // A new RUVE_CANONICAL_NODE_INFO_4LUT of the output; the caller deletes it.
    RUVE_CANONICAL_NODE_INFO* get_canonical_info(CDB_ATOM_OTERM* oterm) override;
};
