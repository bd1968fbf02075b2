// The net utility of the poma families (12, 39), also the base of the sorrin
// utility (RUVE_NET_UTIL_SZR).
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

    // ---- Chains, inputs, constant ties and LAB delays ----
    // A LUT cell on a carry chain (the 4-input cells have no cascade chain).
    bool is_lcell_part_of_a_chain(const CDB_ATOM_NODE* node) const override;
    // Never.
    bool is_lcell_part_of_a_cascade_chain(const CDB_ATOM_NODE* node) const override;
    // Never.
    bool is_lcell_a_lonely_register(const CDB_ATOM_NODE* lcell_atom) const override;
    // An input of a LUT cell used as DB_DATA_A ... DB_DATA_D.
    bool is_lut_input(const CDB_ATOM_ITERM* iterm) const override;
    // Never: the 4-input families have no high-speed adder.
    bool is_lcell_hsadder(const CDB_ATOM_NODE* node) const override;
    // A register's enable, clear, synchronous clear or either load.
    bool is_lab_wide_signal(const CDB_ATOM_ITERM* iterm) const override;
    bool is_carryin_used(const CDB_ATOM_NODE* node) const override;
    bool is_carryout_used(const CDB_ATOM_NODE* node) const override;
    // Not supported: an internal error and false.
    bool is_lutout_feeding_regout(const CDB_ATOM_NODE* node) const override;
    bool is_iterm_hooked_up_to_gnd(const CDB_ATOM_ITERM* iterm) const override;
    bool is_iterm_hooked_up_to_vcc(const CDB_ATOM_ITERM* iterm) const override;
    // The first complete neighbourhood's mean delay / the first legal
    // location's delay to itself.
    int compute_lab_to_lab_delay() override;
    int compute_lab_internal_delay() override;
    // Along DB_CARRY_OUT to the first fanout's cell / back to the source of
    // DB_CARRY_IN.
    CDB_ATOM_NODE* next_node_in_chain(CDB_ATOM_NODE* node) override;
    CDB_ATOM_NODE* prev_node_in_chain(CDB_ATOM_NODE* node) override;
    // The carry-chain rule of slot 3 (DB_CARRY_IN or DB_CARRY_OUT connected).
    bool is_lcell_comb_part_of_a_carry_chain(const CDB_ATOM_NODE* lcell_atom) const;
    // Never: the 4-input registers have no cascade chain.
    bool is_lcell_ff_part_of_a_cascade_chain(const CDB_ATOM_NODE* node) const;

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
