// The net utility of the kesmin family (51): a 4-input LUT and a register in
// one logic element.
#pragma once

#include "db/ruve/ruve_net_util.h"

class RUVE_NET_UTIL_KSM : public RUVE_NET_UTIL {
public:
    RUVE_NET_UTIL_KSM(RUVE_API* api, RUVE_TIMING* timing, RUVE_CDB_INTERFACE* cdb_interface, CDB_ATOM_NETLIST* netlist,
          int max_lut_inputs)
        : RUVE_NET_UTIL(api, timing, cdb_interface, netlist, max_lut_inputs) {}

    // Any of the carry outputs 0, 43, 44 or carry inputs 2, 103, 104 connected.
    bool is_lcell_part_of_a_carry_chain(const CDB_ATOM_NODE* lcell_atom) const override;
    // Atom bit 3 (the register output feeds the LUT's data C input).
    bool is_in_qfbk_mode(const CDB_ATOM_NODE* node) const override;
    bool is_lcell(const CDB_ATOM_NODE* node) const override;
    // Never: the kesmin register is embedded in its logic element.
    bool is_ff(const CDB_ATOM_NODE* node) const override;
    // Every kesmin logic element carries a LUT.
    bool is_lut(const CDB_ATOM_NODE* node) const override;
    // Never: the kesmin cell has no extended mode.
    bool is_in_extended_mode(const CDB_ATOM_NODE* node) const override;
    // The register output is connected, or the cell is in qfbk mode.
    bool is_register_present(const CDB_ATOM_NODE* node) const override;

    // ---- Chains, inputs, constant ties, cells and LAB delays ----
    // On a carry chain or on a register-cascade chain.
    bool is_lcell_part_of_a_chain(const CDB_ATOM_NODE* node) const override;
    // Fed by the register cascade, or its register output feeds one.
    bool is_lcell_part_of_a_cascade_chain(const CDB_ATOM_NODE* node) const override;
    // The synchronous load is tied to a logical 1: only the register is used.
    bool is_lcell_a_lonely_register(const CDB_ATOM_NODE* lcell_atom) const override;
    // Used as DB_DATA_A ... DB_DATA_D.
    bool is_lut_input(const CDB_ATOM_ITERM* iterm) const override;
    // Never.
    bool is_lcell_hsadder(const CDB_ATOM_NODE* node) const override;
    // Enable, clear, synchronous clear, either load or DB_INVERTA.
    bool is_lab_wide_signal(const CDB_ATOM_ITERM* iterm) const override;
    // Carry input 2, 103 or 104 connected.
    bool is_carryin_used(const CDB_ATOM_NODE* node) const override;
    // Carry output 0, 43 or 44 connected.
    bool is_carryout_used(const CDB_ATOM_NODE* node) const override;
    // The register is in use, not fed by the cascade, and its load inputs
    // let the LUT output through.
    bool is_lutout_feeding_regout(const CDB_ATOM_NODE* node) const override;
    // As the 4-LUT rule; a mask-0 driver whose bit 41 is set is no GND.
    bool is_iterm_hooked_up_to_gnd(const CDB_ATOM_ITERM* iterm) const override;
    bool is_iterm_hooked_up_to_vcc(const CDB_ATOM_ITERM* iterm) const override;
    // A new kesmin cell named after model ("_NEW"); not yet inserted.
    CDB_ATOM_NODE* create_node(CDB_ATOM_NODE* model) override;
    // Not supported (the register is part of the cell): an internal error, null.
    CDB_ATOM_NODE* create_ff_node(CDB_ATOM_NODE* model, HDB_INSTANCE_NAME* name) override;
    int compute_lab_to_lab_delay() override;
    int compute_lab_internal_delay() override;
    // Along DB_CARRY_OUT to the first plain carry-in successor, else along
    // carry output 43 or 44.
    CDB_ATOM_NODE* next_node_in_chain(CDB_ATOM_NODE* node) override;
    // The source of the first connected of DB_CARRY_IN, 104, 103.
    CDB_ATOM_NODE* prev_node_in_chain(CDB_ATOM_NODE* node) override;

    // ---- LUT masks and LUT evaluation ----
    // Carry output 0, 43 or 44 connected.
    bool is_in_arithmetic_mode(const CDB_ATOM_NODE* node) const override;
    // Not supported: an internal error and the empty mask.
    CDB_LUTMASK get_lutmask_for_virtual_mux(int number_of_inputs) override;
    // As the 4-LUT rule, over the mask without the carry part.
    int remove_unused_lut_inputs(CDB_ATOM_NODE* node) override;
    // The DB_COMB_OUT mask; else the DB_REG_OUT mask (0 in register cascade).
    unsigned long long get_strictly_non_carry_lutmask_for_kesmin_lcell(CDB_ATOM_NODE* node) const override;
    // The mask of the first existing of DB_COMB_OUT, DB_REG_OUT, DB_CARRY_OUT, 43, 44.
    unsigned long long get_lutmask(CDB_ATOM_NODE* node) const override;
    // The mask of the first existing of DB_CARRY_OUT, 43, 44.
    unsigned long long get_carry_lutmask(CDB_ATOM_NODE* node) override;
    // Evaluated when DB_COMB_OUT or DB_REG_OUT is connected; index
    // A + 2B + 4C + 8D, the carry-in in C's place with atom bit 28 set.
    int compute_combout_of_lut(CDB_ATOM_NODE* node, int* input_values) override;
    // Not supported: an internal error and 0.
    int compute_sumout_of_lut(CDB_ATOM_NODE* node, int* input_values) override;
    // Carry mask at index A + 2B + 4CIN.
    int compute_carryout_of_lut(CDB_ATOM_NODE* node, int* input_values) override;
    // Not supported: an internal error and 0.
    int compute_shareout_of_lut(CDB_ATOM_NODE* node, int* input_values) override;

    // ---- Canonical form ----
    // A new RUVE_CANONICAL_NODE_INFO_KSM of the output; the caller deletes it.
    RUVE_CANONICAL_NODE_INFO* get_canonical_info(CDB_ATOM_OTERM* oterm) override;
};
