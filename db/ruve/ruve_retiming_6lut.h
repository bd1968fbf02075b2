// Register retiming: the 6-input-LUT class, base of the dorrel and
// belvick-style leaves.
//
// Incomplete: its push predicates and register planning are not built yet
// (every such family operation gives the answer that moves nothing).  Built:
// the commit of a move (a register at an input, after an output, and the
// bypass of a register), the power-up search of a backward push across a
// carry-chain cell, constant LUTs and the control-signal demultiplexer.
#pragma once

#include "db/ruve/ruve_retiming.h"

class RUVE_RETIMING_6LUT : public RUVE_RETIMING {
public:
    RUVE_RETIMING_6LUT(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) : RUVE_RETIMING(api, parameters) {}
    ~RUVE_RETIMING_6LUT() override = default;

    RUVE_RETIMING_FAMILY_SLOTS

    // Plans the registers of a backward push across a carry-chain cell: the
    // flags hold the carry-in and share-in the cell expects ("low" sense) and
    // receive its carry-out and share-out.  False when no power-up values of
    // the data inputs reproduce the moved register's value.
    virtual bool backward_push_create_regs_carry_chain_mode(CDB_ATOM_NODE* node, const RETIME_REG& reg,
                                                            bool* carry_low_ret, bool* share_low_ret);
    virtual bool is_forward_push_get_reg_possible(CDB_ATOM_ITERM* iterm);
    virtual bool is_retime_possible_for_hs_adder(CDB_ATOM_NODE* node);
    // Replaces the register's enable, synchronous clear and load by one LUT in
    // front of its data input: 1 when built, 0 when the register is left alone.
    virtual int create_mux_for_control_signals(CDB_ATOM_NODE* node);

    // A constant LUT (all ones for `value`, else all zeros) named after
    // `node`, placed at it and driving `iterm`.
    void create_constant_node(CDB_ATOM_NODE* node, CDB_ATOM_ITERM* iterm, bool value);

    // The first input assignment (bit k = LUT input k) of a single
    // arithmetic cell whose sum, with the given carry-in and share-in,
    // equals 0 (clear_low) or 1; -1 when none.  The carry and share outputs
    // of that assignment (of the last one tried when none matches) are
    // written out.
    int get_index_for_unshared_ale(CDB_ATOM_NODE* node, int carry_in, int share_in, bool clear_low,
                                   int* carry_out_ret, int* share_out_ret);
    // The assignments of both cells of a shared arithmetic pair; -1 (both
    // indexes -1) when none.  interim: the pair search is not built; it
    // answers -1, so a push across a pair fails.
    int get_index_for_shared_ale(int node1_id, int node2_id, int carry_in, int share_in, bool clear_low1,
                                 bool clear_low2, int* carry_out_ret, int* share_out_ret, int* final_index1_ret,
                                 int* final_index2_ret);
    // Clears the packing sub-locations that a register inserted on
    // `source_oterm` broke.  interim: not built; changes nothing.
    void reset_sublocs_of_disconnected_packings(CDB_ATOM_OTERM* reg_oterm, CDB_ATOM_OTERM* source_oterm);

protected:
    // The natural-order masks of the demultiplexing LUT by control set; the
    // family's stored form is the natural mask or its mirror image.
    static uint64_t natural_control_mux_mask(bool enable, bool clear, bool load);
    // The 6-input mask a family stores for a natural-order mask.
    virtual uint64_t stored_lutmask(uint64_t natural) const;

    // Gives `input` (unconnected) the driver of `from`: its source (the
    // global kind of `from` is cleared), or a constant LUT of its tie made
    // at `model`.
    void drive_like(CDB_ATOM_NODE* model, CDB_ATOM_ITERM* from, CDB_ATOM_ITERM* input, const char* gnd_check);
    // The steps after a register was put in front of the input: its
    // clean-up, the register's region, timing refresh and mobility.
    void finish_inserted_register(const RETIME_ITERM& ri, const RETIME_REG& reg, CDB_ATOM_NODE* reg_node,
                                  CDB_ATOM_ITERM* data_in);
    // A one-input LUT named after `base` ("_RTM0") with `mask` (stored form),
    // its input and output made through the edit wrapper; the input goes
    // into m_new_iterms.  Null (reported) when the cell cannot be made.
    CDB_ATOM_NODE* make_one_input_lut(HDB_INSTANCE_NAME* base, uint64_t mask, CDB_ATOM_ITERM** input_ret,
                                      CDB_ATOM_OTERM** output_ret);
    // The family's new combinational cell named `name`.
    virtual CDB_ATOM_NODE* new_comb_cell(HDB_INSTANCE_NAME* name) = 0;
    // The shared bodies of the leaves' create_buffer and create_inverter.
    CDB_ATOM_NODE* build_buffer(CDB_ATOM_ITERM* iterm);
    void build_inverter(CDB_ATOM_ITERM* iterm);

    // The control-signal demultiplexer; `dorrel` selects the family-27
    // differences (driven enable and clear only, no boundary ports moved, an
    // open data input left open, no location or atom refresh).
    int build_control_mux(CDB_ATOM_NODE* node, bool dorrel);
    // One input of the demultiplexer takes the driver of the register's
    // control input `from` (its source, or a constant LUT of its tie), and
    // with `move_boundary_port` its boundary-port id.
    void move_control_input(CDB_ATOM_NODE* node, CDB_ATOM_ITERM* from, CDB_ATOM_ITERM* input, const char* gnd_check,
                            bool move_boundary_port);

};
