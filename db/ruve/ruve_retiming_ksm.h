// Register retiming: the kesmin class (family 51: logic cells with an
// embedded register).
//
// A kesmin cell is a 4-input LUT (mask index A + 2B + 4C + 8D) with a
// register in the same atom.  The register loads the LUT, or its
// synchronous data pin (shared with the LUT's C input) while its synchronous
// load is 1, or the previous cell's register (cascade); in qfbk mode it feeds
// the LUT's C input back inside the cell.  A register therefore moves only by
// rewiring cells:
// - the push predicates and the planning of a push (which register a push
//   takes, the power-up values of the registers it makes);
// - the commit: a new register shares an equal one, fills the free register
//   of the cell driving the connection, or gets a cell of its own; a removed
//   register hands its readers to what fed it; a register is unpacked into
//   its own cell when its place is needed;
// - the rewrites that turn a critical enable, synchronous clear or
//   synchronous load into LUT logic in front of a plain register.
//
// Every register a move makes powers up and clears to 0; a register seen
// inverted (clear_low false) holds the complement and its readers invert.
#pragma once

#include <cstdint>

#include "db/ruve/ruve_retiming.h"

class CDB_ATOM_KSM_LCELL;

class RUVE_RETIMING_KSM : public RUVE_RETIMING {
public:
    RUVE_RETIMING_KSM(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);
    ~RUVE_RETIMING_KSM() override;

    // Backward on even passes; SRT 0.21.
    void init_pass(int pass, int& ni, int& hci) override;

    RUVE_RETIMING_FAMILY_SLOTS
    RUVE_RETIMING_INVERTER_SLOTS

    // backward_push_get_reg answers null at once for a cell other than a
    // multiplier it asks about that is no logic cell or holds no register,
    // and for a register cell the term cannot reach through its LUT or its
    // loaded data pin (see is_register_shape_refused).
    bool backward_push_never_gets_reg(CDB_ATOM_ITERM* fanout) override;
    // Its tests up to the question whether the cell holds a register: a
    // cell other than a multiplier it asks about that is no logic cell, and
    // a driven LUT input (not also the synchronous data) of a cell whose LUT
    // reads two or more signals.
    bool backward_push_never_gets_reg_by_stamps(CDB_ATOM_ITERM* fanout) override;

    // ---- Cell model. ----
    // A register is present, the cascade input is open, and the synchronous
    // load is not tied to VCC: the register loads the LUT.
    bool is_lutout_feeding_regout(CDB_ATOM_NODE* node);
    // A register is present and a synchronous or asynchronous data is connected.
    bool is_datac_feeding_regout(CDB_ATOM_NODE* node);
    // The carry mask of the first carry output among 0, 43, 44 (0 without one).
    uint64_t get_carrymask_value(CDB_ATOM_NODE* node);
    // The synchronous data is driven by another logic cell's register output.
    bool does_ff_input_come_from_reg(CDB_ATOM_NODE* node);
    // The term is the synchronous data of a qfbk cell whose own register a
    // forward push bypasses.
    bool is_synchdata_the_source(CDB_ATOM_ITERM* iterm);

    // ---- Disconnecting register inputs. ----
    // Takes an input term off its atom (the run's new terms forget it).
    void delete_input_term(CDB_ATOM_ITERM* iterm);
    void disconnect_register_port(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port);
    void disconnect_register_a_s_load_port(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE load_port,
                                           DB_INPUT_PORT_TYPE data_port);
    void disconnect_register_a_s_load_inputs(CDB_ATOM_NODE* node);
    void disconnect_register_secondary_inputs(CDB_ATOM_NODE* node);
    // Disconnects the register's controls; whether its synchronous load was
    // tied to VCC.
    bool remove_register_control_signals(CDB_ATOM_NODE* node);

    // ---- Push feasibility and planning. ----
    bool is_forward_push_get_reg_possible(CDB_ATOM_ITERM* iterm);
    bool backward_push_create_regs_normal_mode(CDB_ATOM_NODE* node, const RETIME_REG& reg);
    bool backward_push_create_regs_carry_chain_mode(CDB_ATOM_NODE* node, const RETIME_REG& reg, bool* carry_low);
    // The term a backward push plans a register on for LUT input `port`:
    // the input's own, or in qfbk mode for an open DB_DATA_C the synchronous
    // data of the register C reads; none for a C that reads the carry-in
    // (CDB_ATOM_NODE::get_lut_input_port).
    CDB_ATOM_ITERM* push_term(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port);
    // open_push_inputs of the first `count` LUT inputs, as push_term finds
    // their terms.
    int open_push_terms(CDB_ATOM_NODE* node, int count);
    // add_retime_iterm for LUT input `port` powering up at `bit`, unless
    // push_input_needs_register says no register is needed there.
    void plan_push_input(const RETIME_REG& reg, CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port, int bit);
    // Every register of the cell's carry chain equals `reg` (all five signals
    // and the timing assignments of the roots).
    bool is_chain_compatible(CDB_ATOM_NODE* node, RETIME_REG reg);
    // reg_compatible with the synchronous load always compared.
    bool reg_compatible_sload(const RETIME_REG& a, const RETIME_REG& b);

    // ---- Register insertion. ----
    CDB_ATOM_OTERM* insert_register_new(CDB_ATOM_NODE* cell, const RETIME_ITERM& ri);
    CDB_ATOM_NODE* insert_register_new_lcell(const RETIME_ITERM& ri);
    CDB_ATOM_NODE* create_floating_register(CDB_ATOM_NODE* near, RETIME_REG reg);
    void insert_register_at_node(CDB_ATOM_NODE* cell, RETIME_REG reg);

    // ---- Register removal. ----
    void unpack_register(CDB_ATOM_NODE* node);

    // ---- Control-signal multiplexers. ----
    bool create_sload_mux(CDB_ATOM_NODE* node);
    void create_mux_for_control_signals(CDB_ATOM_NODE* node);

private:
    // The shape tests of backward_push_get_reg for a logic cell `node` with a
    // register, read by `iterm`: the register loads the synchronous data pin
    // `iterm` is (its load tied to VCC), or `iterm` is the data input of a
    // wire LUT that feeds the register, outside qfbk mode and with no
    // combinational output in use.  True when they refuse.  Every test is a
    // plain read of the cell, so the answer does not depend on the order in
    // which backward_push_get_reg asks it among its other silent tests.
    bool is_register_shape_refused(CDB_ATOM_NODE* node, CDB_ATOM_ITERM* iterm);
    // `fanout` (an input of `node`) is used as a LUT input and not as the
    // synchronous data, and the LUT reads two or more signals: no register
    // is reached through it, with or without one in the cell.
    bool is_lut_input_of_several_signals(CDB_ATOM_NODE* node, CDB_ATOM_ITERM* fanout);
    // The kesmin atom of a logic cell (null, reported, for any other atom).
    CDB_ATOM_KSM_LCELL* ksm_cell(CDB_ATOM_NODE* node);
    // Reports an atom edit the change log cannot record, while one is written.
    // A driven LUT data input carries the inversion mark (a planned register
    // cannot take it over).
    bool has_inverted_driven_data_input(CDB_ATOM_NODE* node);
    // A new output of `port` on `node`, named from the node's name with
    // "_RTM2" (null reported when it cannot be made).
    CDB_ATOM_OTERM* create_named_oterm(CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port);
    // A new kesmin cell named `name`: DB_DATA_A (in m_new_iterms), a
    // DB_REG_OUT with the name given to its register, and `mask`.
    CDB_ATOM_NODE* create_register_cell(HDB_INSTANCE_NAME* name, uint64_t mask);
    // Gives `cell` its register with output `regout` named `name`.
    void give_register(CDB_ATOM_NODE* cell, CDB_ATOM_OTERM* regout, HDB_INSTANCE_NAME* name);
    // Clears every register input of the cell and checks that none is left.
    void clear_register_inputs(CDB_ATOM_NODE* cell);
    // Copies the timing assignments of the planned register's output name.
    void copy_timing_by_name(HDB_INSTANCE_NAME* from, HDB_INSTANCE_NAME* to);
    // The LUT takes the data pin in place of the qfbk feedback: qfbk cleared,
    // flag 29 set, `sdata` used as DB_DATA_C, the mask written unchanged.
    void replace_qfbk_by_data_pin(CDB_ATOM_NODE* node, CDB_ATOM_ITERM* sdata);
    // The kesmin mask write: qfbk cleared, flag 29 set, the mask written with
    // the atom's flag 28, the atom reported changed.
    void write_kesmin_mask(CDB_ATOM_NODE* node, uint64_t mask);
    // Moves `iterm` to `oterm` keeping its inversion mark (a tie's mark, the
    // constant itself, is dropped).
    void move_iterm_keeping_mark(CDB_ATOM_ITERM* iterm, CDB_ATOM_OTERM* oterm);
    // `iterm` becomes the cell's DB_DATA_C (a different term in that slot is
    // deleted).
    void make_data_c(CDB_ATOM_NODE* node, CDB_ATOM_ITERM* iterm);
    // A control input carried over to a new terminal (delay chain 8, routing
    // kind and boundary-port id move with it).
    void carry_over_control_input(CDB_ATOM_ITERM* from, CDB_ATOM_ITERM* to);
    // The register in front of `node`'s VCC term that holds a constant 1
    // usable for `reg`, or null.
    CDB_ATOM_OTERM* find_constant_one_register(CDB_ATOM_ITERM* iterm, const RETIME_REG& reg);
    // A buffer (0xAAAA) or inverter (0x5555) cell in front of `iterm`, named
    // from `base`, placed like `place`.
    CDB_ATOM_NODE* create_one_input_cell(CDB_ATOM_ITERM* iterm, HDB_INSTANCE_NAME* base, CDB_ATOM_NODE* place,
                                         uint64_t mask, bool reset_term);
};
