// Register retiming: the 4-input-LUT class (cells without an embedded
// register), base of the sorrin-style leaf.
//
// It answers the family operations of the push engine for logic cells with
// a 4-input LUT (16-bit masks, bit A + 2B + 4C + 8D; a carry-chain cell
// reads its carry-in in C's place and its arithmetic half at D = 1), a
// separate register cell with clear, synchronous clear, clock enable and
// synchronous load, and the MAC multipliers' packed input registers:
// - the push predicates (which cells and registers may move, which
//   register a push would take);
// - the planning of the new registers of a push, with the power-up values
//   that keep the cell's output at the moved register's value;
// - the commit: registers inserted at inputs (reusing an existing register
//   where one holds the value) and at outputs, registers removed, one-input
//   inverter and buffer LUTs, constant LUTs;
// - the demultiplexing of a register's synchronous load and of its enable
//   and synchronous clear into LUTs in front of its data input.
//
// Every register of this class powers up and clears to 0; a register seen
// inverted (clear_low false) is built with inverters on both sides.
#pragma once

#include <cstdint>

#include "db/ruve/ruve_retiming.h"

class RUVE_RETIMING_4LUT : public RUVE_RETIMING {
public:
    // backward_push_never_gets_reg reads only the fanout atom's kind and the
    // connections of its data inputs: register reuse may keep the passing
    // fanouts of wide nets across edits.
    RUVE_RETIMING_4LUT(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) : RUVE_RETIMING(api, parameters) {
        m_never_gets_reg_follows_stamps = true;
    }
    ~RUVE_RETIMING_4LUT() override = default;

    RUVE_RETIMING_FAMILY_SLOTS
    bool backward_push_never_gets_reg(CDB_ATOM_ITERM* fanout) override;
    bool backward_push_never_gets_reg_at_atom(const CDB_ATOM_NODE* node) final;
    RUVE_RETIMING_INVERTER_SLOTS

    // A new combinational cell of the family in `segment`, named `name`.
    virtual CDB_ATOM_NODE* create_comb_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name) = 0;

    // ---- Push feasibility. ----
    // Whether the register driving `iterm` may be pushed forward into
    // iterm's cell (the failing test is traced at level 100).
    bool is_forward_push_get_reg_possible(CDB_ATOM_ITERM* iterm);
    // The carry function of the cell's connected carry output as a mask read
    // at A + 2B + 4 CIN, with bits 8-15 repeating bits 0-7 (so that the
    // arithmetic half at D = 1 reads the same carry); 0 without one.
    uint64_t get_carrymask_value(CDB_ATOM_NODE* node);
    // The register's synchronous load is tied to VCC: it always loads DB_SYNCH_DATA.
    bool is_syncdata_the_source(CDB_ATOM_NODE* node);
    // The register's data input is driven by a register.
    bool does_ff_input_come_from_reg(CDB_ATOM_NODE* node);

    // ---- Planning of a backward push. ----
    // Outside carry chains: the first input values (fewest ones first) for
    // which the LUT gives reg's clear value; one planned register per input.
    bool backward_push_create_regs_normal_mode(CDB_ATOM_NODE* node, const RETIME_REG& reg);
    // A carry-chain cell: registers on A and B only, the carry-in fixed by
    // *carry_low_ret, which receives the cell's carry-out.
    bool backward_push_create_regs_carry_chain_mode(CDB_ATOM_NODE* node, const RETIME_REG& reg, bool* carry_low_ret);

    // ---- Register removal. ----
    // Disconnects the register's controls; whether its synchronous load was
    // tied to VCC.
    bool remove_register_control_signals(CDB_ATOM_NODE* node);

    // ---- New LUTs. ----
    // A constant LUT (0xFFFF or 0x0000) modelled on `node`, driving `iterm`.
    void create_constant_node(CDB_ATOM_NODE* node, CDB_ATOM_ITERM* iterm, bool value);
    // The register's live synchronous load rebuilt as a LUT in front of its
    // data input; true when built.
    bool create_sload_mux(CDB_ATOM_NODE* node);
    // The register's enable and synchronous clear rebuilt as a LUT in front of
    // its data input; true when built.
    bool create_mux_for_control_signals(CDB_ATOM_NODE* node);

private:
    // Whether every driven LUT data input of the cell is free of the
    // inversion mark (a driven inverted input cannot take a planned register).
    bool has_no_inverted_driven_data_input(CDB_ATOM_NODE* node);
    // A new one-input LUT named after `parent` with "_RTM0", mask `mask`, its
    // input A in m_new_iterms; null (reported) when it cannot be made.
    CDB_ATOM_NODE* create_one_input_lut(HDB_INSTANCE_NAME* parent, uint64_t mask);
    // `iterm` reads its driver through the one-input LUT, keeping its mark.
    void route_through_lut(CDB_ATOM_ITERM* iterm, CDB_ATOM_NODE* lut);
    // A new LUT modelled on register `reg` ("_NEW"), placed like it, with a
    // combinational output and the inputs of `ports` (in m_new_iterms).
    CDB_ATOM_NODE* create_mux_lut(CDB_ATOM_NODE* reg, const DB_INPUT_PORT_TYPE* ports, int count, uint64_t mask);
    // Input `lut_input` of a new LUT takes what `from` carried (its driver or a
    // constant LUT of its tie) and from's flags; from loses its global kind.
    void move_signal_to_lut_input(CDB_ATOM_NODE* reg, CDB_ATOM_ITERM* from, CDB_ATOM_ITERM* lut_input);
    // The data input of a register that now reads a new LUT: delay chain 8
    // reset (logged) and connected to `oterm`.
    void connect_data_input_to_lut(CDB_ATOM_ITERM* data_in, CDB_ATOM_OTERM* oterm);
};
