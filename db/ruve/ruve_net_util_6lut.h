// The common net utility of the 6-input families: the base of the dorrel,
// belvick and vexan-style utilities.  No family gets this class itself; it is
// built only as one of its leaves (its constructor is protected).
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

    // ---- Chains, inputs, constant ties, replay repair and LAB delays ----
    // A LUT cell on a carry chain.
    bool is_lcell_part_of_a_chain(const CDB_ATOM_NODE* node) const override;
    // Never.
    bool is_lcell_part_of_a_cascade_chain(const CDB_ATOM_NODE* node) const override;
    // Never.
    bool is_lcell_a_lonely_register(const CDB_ATOM_NODE* lcell_atom) const override;
    // Used as DB_DATA_A ... DB_DATA_F (DB_DATA_G is not a LUT input).
    bool is_lut_input(const CDB_ATOM_ITERM* iterm) const override;
    // The atom's is_lcell_hsadder().
    bool is_lcell_hsadder(const CDB_ATOM_NODE* node) const override;
    // A register's enable, clear, synchronous clear or either load.
    bool is_lab_wide_signal(const CDB_ATOM_ITERM* iterm) const override;
    // Only the belvick family has a repair: an internal error.
    void legalize_netlist_after_log_replay() override;
    // DB_CARRY_IN or DB_SHARE_IN connected.
    bool is_carryin_used(const CDB_ATOM_NODE* node) const override;
    // DB_CARRY_OUT or the share output connected.
    bool is_carryout_used(const CDB_ATOM_NODE* node) const override;
    // Not supported: an internal error and false.
    bool is_lutout_feeding_regout(const CDB_ATOM_NODE* node) const override;
    bool is_iterm_hooked_up_to_gnd(const CDB_ATOM_ITERM* iterm) const override;
    bool is_iterm_hooked_up_to_vcc(const CDB_ATOM_ITERM* iterm) const override;
    int compute_lab_to_lab_delay() override;
    int compute_lab_internal_delay() override;
    // A LUT cell along DB_CARRY_OUT (the share output when that drives
    // nothing); a high-speed adder along carry output 43.
    CDB_ATOM_NODE* next_node_in_chain(CDB_ATOM_NODE* node) override;
    // A LUT cell back along DB_CARRY_IN, else DB_SHARE_IN; a high-speed adder
    // along carry input 103.
    CDB_ATOM_NODE* prev_node_in_chain(CDB_ATOM_NODE* node) override;

    // ---- LUT masks and LUT evaluation ----
    // The base rules read masks mirrored (bit 63 minus the natural index);
    // the dorrel class overrides the evaluators with the natural order.
    // A high-speed adder, or DB_SUM_OUT, DB_CARRY_OUT or the share output connected.
    bool is_in_arithmetic_mode(const CDB_ATOM_NODE* node) const override;
    // 2 to 6 inputs: the OR of the first n inputs (6-input masks).
    CDB_LUTMASK get_lutmask_for_virtual_mux(int number_of_inputs) override;
    // Disconnects the unused data inputs A-F; nothing in extended mode; a
    // latch keeps its data input.
    int remove_unused_lut_inputs(CDB_ATOM_NODE* node) override;
    // Not supported: an internal error and 0.
    unsigned long long get_strictly_non_carry_lutmask_for_kesmin_lcell(CDB_ATOM_NODE* node) const override;
    unsigned long long get_lutmask(CDB_ATOM_NODE* node) const override = 0;
    // Not supported: an internal error and 0.
    unsigned long long get_carry_lutmask(CDB_ATOM_NODE* node) override;
    // Extended or normal mode by is_in_extended_mode.
    int compute_combout_of_lut(CDB_ATOM_NODE* node, int* input_values) override;
    // Shared or normal arithmetic by whether DB_SHARE_IN is connected.
    int compute_sumout_of_lut(CDB_ATOM_NODE* node, int* input_values) override;
    int compute_carryout_of_lut(CDB_ATOM_NODE* node, int* input_values) override;
    // The second half read with D (r).
    int compute_shareout_of_lut(CDB_ATOM_NODE* node, int* input_values) override;
    virtual int compute_combout_of_lut_normal_mode(CDB_ATOM_NODE* node, int* input_values);
    virtual int compute_combout_of_lut_extended_mode(CDB_ATOM_NODE* node, int* input_values);
    virtual int compute_sumout_of_lut_in_shared_arithmetic_mode(CDB_ATOM_NODE* node, int* input_values);
    virtual int compute_sumout_of_lut_in_normal_arithmetic_mode(CDB_ATOM_NODE* node, int* input_values);
    virtual int compute_carryout_of_lut_in_shared_arithmetic_mode(CDB_ATOM_NODE* node, int* input_values);
    virtual int compute_carryout_of_lut_in_normal_arithmetic_mode(CDB_ATOM_NODE* node, int* input_values);
    // Arithmetic mode: disconnects A, B, C, D and F where both halves (F: the
    // second) do not depend on them; E and G stay.
    int remove_unused_lut_inputs_for_arithmetic_mode_node(CDB_ATOM_NODE* node);

    // ---- Canonical form ----
    // A new RUVE_CANONICAL_NODE_INFO_BLV of the output; the caller deletes it.
    RUVE_CANONICAL_NODE_INFO* get_canonical_info(CDB_ATOM_OTERM* oterm) override;

protected:
    // One rule of each evaluator for both index orders (mirrored: the
    // belvick and vexan-style reading; natural: dorrel).
    int evaluate_normal_mode(CDB_ATOM_NODE* node, int* input_values, bool mirrored);
    int evaluate_extended_mode(CDB_ATOM_NODE* node, int* input_values, bool mirrored);
    // Sum (want_carry false) or carry of the adder, shared or normal mode.
    int evaluate_arithmetic(CDB_ATOM_NODE* node, int* input_values, bool mirrored, bool shared, bool want_carry);
    // The share output r (the second half read with D).
    int evaluate_shareout(CDB_ATOM_NODE* node, int* input_values, bool mirrored);
    // get_lutmask of the leaves: the arithmetic form (first half in bits
    // 0-15, second in bits 32-47) when the sum or carry output is connected
    // (belvick and vexan style only when DB_COMB_OUT is not), else the plain mask.
    unsigned long long read_lutmask(CDB_ATOM_NODE* node, bool comb_out_first) const;

    RUVE_NET_UTIL_6LUT(RUVE_API* api, RUVE_TIMING* timing, RUVE_CDB_INTERFACE* cdb_interface, CDB_ATOM_NETLIST* netlist,
          int max_lut_inputs)
        : RUVE_NET_UTIL(api, timing, cdb_interface, netlist, max_lut_inputs) {}
};
