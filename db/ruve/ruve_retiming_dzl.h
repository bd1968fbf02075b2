// Register retiming: the dorrel 6-LUT leaf (family 27, with high-speed adders).
//
// Beyond the 6-LUT class it knows the high-speed adder (inputs A to D and a
// carry-in; sum0 = A ^ B ^ c, sum1 = C ^ D ^ majority(A, B, c), carry out =
// majority(C, D, majority(A, B, c))), looks through wire LUTs when a push
// takes a register forward, and keeps its own power-up search across
// carry-chain cells (natural mask positions).
#pragma once

#include "db/ruve/ruve_retiming_6lut.h"

class RUVE_RETIMING_DZL : public RUVE_RETIMING_6LUT {
public:
    RUVE_RETIMING_DZL(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);
    ~RUVE_RETIMING_DZL() override;

    // Backward on even passes; SRT 0.125, and 0.05 from pass 2 on.
    void init_pass(int pass, int& ni, int& hci) override;

    RUVE_RETIMING_INVERTER_SLOTS

    // The demultiplexer with natural-order masks; driven enables and clears
    // only, and the register's location is left as it is.
    int create_mux_for_control_signals(CDB_ATOM_NODE* node) override;

    // ---- The dorrel answers of the family operations. ----
    void insert_non_crit_fanins(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port, NODE_SET* set, int depth) override;
    // DB_SUM_OUT of a LUT cell, the first sum output of an adder.
    CDB_ATOM_OTERM* get_belvick_sumout(CDB_ATOM_NODE* node) override;
    // The second sum output of an adder, else null.
    CDB_ATOM_OTERM* get_hsadder_sumout1(CDB_ATOM_NODE* node) override;
    bool backward_push_create_regs(CDB_ATOM_NODE* node, const RETIME_REG& reg, bool* carry_low_ret,
                                   bool* share_low_ret) override;
    // 7 ports for a LUT cell, A to D for an adder.
    void set_ports_number_and_names(CDB_ATOM_NODE* node, int* count, DB_INPUT_PORT_TYPE* ports) override;
    bool forward_push_get_reg(CDB_ATOM_ITERM* iterm, RETIME_REG* reg) override;
    bool forward_push_create_regs(CDB_ATOM_NODE* node, const RETIME_REG& reg, bool* carry_low_ret,
                                  bool* share_low_ret) override;
    void connect_to_reg_source(CDB_ATOM_ITERM* iterm) override;
    bool has_critical_inputs(CDB_ATOM_NODE* node) override;
    bool backward_push_create_regs_carry_chain_mode(CDB_ATOM_NODE* node, const RETIME_REG& reg, bool* carry_low_ret,
                                                    bool* share_low_ret) override;
    bool is_forward_push_get_reg_possible(CDB_ATOM_ITERM* iterm) override;
    bool is_retime_possible_for_hs_adder(CDB_ATOM_NODE* node) override;

    // The first input assignment (bit k = input k) of an arithmetic cell
    // whose sum, with the given carry-in and share-in, is 0 (clear_low) or
    // 1; -1 when none.  The carry and share outputs of that assignment (of
    // the last one tried when none matches) are written out.
    int get_index_for_initial_state(CDB_ATOM_NODE* node, int carry_in, int share_in, bool clear_low,
                                    int* carry_out_ret, int* share_out_ret);
    // Plans the adder's four data registers so that, with carry-in 0, its
    // sums power up as reg's two registers did; false (traced) when an input
    // cannot take its value.
    bool backward_push_create_regs_hsadder(CDB_ATOM_NODE* node, const RETIME_REG& reg);

protected:
    // Family 27 stores masks in natural order.
    uint64_t stored_lutmask(uint64_t natural) const override { return natural; }
    // A dorrel combinational cell made here, as the dorrel node factory does.
    CDB_ATOM_NODE* new_comb_cell(HDB_INSTANCE_NAME* name) override;
    // An adder in a chain is expanded on its four data inputs only.
    void insert_chain_cell_fanins(CDB_ATOM_NODE* cell, NODE_SET* set) override;

private:
    // The wire LUT driving `iterm` (null when its driver is none).
    CDB_ATOM_NODE* driving_wire_lut(CDB_ATOM_ITERM* iterm);
    // A forward push's power-up value of a LUT input: 1 behind an inverting
    // wire LUT, else 0.
    int forward_input_value(CDB_ATOM_ITERM* iterm);
    // What each of the `count` `ports` of `node` reads at a forward push's
    // power-up, into values[i] for ports[i]: a driven input its
    // forward_input_value, a tie its constant, an open input 0.
    void forward_input_values(CDB_ATOM_NODE* node, const DB_INPUT_PORT_TYPE* ports, int count, int* values);
};
