// Register retiming: the 6-input-LUT class, base of the dorrel and
// belvick-style leaves.
//
// It answers the family operations of the push engine for 6-input LUT
// cells (inputs A to F, G in extended mode; arithmetic cells in carry
// chains with carry and share signals) and separate register cells:
// - the push predicates (which cells may be crossed, which register a push
//   takes, the register rules, criticality and fanin cones);
// - the planning of a push: the new registers' power-up values from the
//   cell's evaluation, in normal mode and across carry-chain cells;
// - the commit: registers inserted at inputs and after outputs, registers
//   removed and bypassed, one-input and constant LUTs;
// - the demultiplexing of critical enables and synchronous clears.
#pragma once

#include "db/ruve/ruve_retiming.h"

class RUVE_RETIMING_6LUT : public RUVE_RETIMING {
public:
    RUVE_RETIMING_6LUT(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) : RUVE_RETIMING(api, parameters) {
        m_never_gets_reg_follows_stamps = true;
        m_names_quiet_reg_nodes = true;
        // The nets the search comes back to after each reuse run to a few
        // dozen fanouts, mostly LUTs reading several signals: a kept list
        // costs less than reading them from eight fanouts on.
        m_reuse_list_min_fanout = 8;
    }
    ~RUVE_RETIMING_6LUT() override = default;

    RUVE_RETIMING_FAMILY_SLOTS
    bool backward_push_never_gets_reg(CDB_ATOM_ITERM* fanout) override;
    bool backward_push_never_gets_reg_at_atom(const CDB_ATOM_NODE* node) final;
    CDB_ATOM_NODE* backward_push_quiet_reg_node(CDB_ATOM_ITERM* fanout) override;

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
    // equals 0 (clear_low) or 1; -1 when none.  An unconnected input takes
    // 0 in every assignment (no register can hold another value there).  The carry and share outputs
    // of that assignment (of the last one tried when none matches) are
    // written out.
    int get_index_for_unshared_ale(CDB_ATOM_NODE* node, int carry_in, int share_in, bool clear_low,
                                   int* carry_out_ret, int* share_out_ret);
    // The search of both: positions in natural order with `natural`, else
    // in the complemented order of each 16-bit half.
    int single_cell_index(CDB_ATOM_NODE* node, int carry_in, int share_in, bool clear_low, int* carry_out_ret,
                          int* share_out_ret, bool natural);
    // The assignments of both cells of a shared arithmetic pair (unconnected
    // inputs 0); -1 (both indexes -1) when none.
    int get_index_for_shared_ale(int node1_id, int node2_id, int carry_in, int share_in, bool clear_low1,
                                 bool clear_low2, int* carry_out_ret, int* share_out_ret, int* final_index1_ret,
                                 int* final_index2_ret);
    // Clears the packing sub-locations that a register inserted on
    // `source_oterm` broke.
    void reset_sublocs_of_disconnected_packings(CDB_ATOM_OTERM* reg_oterm, CDB_ATOM_OTERM* source_oterm);

    // ---- Register predicates. ----
    // The asynchronous-load and clock rules of is_register_complex, without
    // the synchronous-load rule.
    bool is_register_complex_no_sload_check(CDB_ATOM_NODE* node);
    // The register's synchronous load is tied to VCC: it always loads DB_SYNCH_DATA.
    bool is_syncdata_the_source(CDB_ATOM_NODE* node);
    // The register's synchronous load is live (neither open nor tied).
    bool is_sload_complex(CDB_ATOM_NODE* node);
    // The register's data input is driven by another register.
    bool does_ff_input_come_from_reg(CDB_ATOM_NODE* node);

    // ---- Planning and removal. ----
    // Outside carry chains: the first input values (fewest ones first) for
    // which the LUT gives reg's power-up value; one planned register per
    // input that needs it.
    bool backward_push_create_regs_normal_mode(CDB_ATOM_NODE* node, const RETIME_REG& reg);
    // Disconnects the register's controls; whether its synchronous load was
    // tied to VCC.
    bool remove_register_control_signals(CDB_ATOM_NODE* node);

    // ---- Input sharing of an arithmetic pair. ----
    // The pairs (node1 port, node2 port) of data inputs both cells read from
    // one driver; a node2 port may pair more than once.
    void get_common_inputs(CDB_ATOM_NODE* node1, CDB_ATOM_NODE* node2, DB_INPUT_PORT_TYPE* common_ports1_ret,
                           DB_INPUT_PORT_TYPE* common_ports2_ret, int* num_common_inputs_ret);
    // Each cell's data ports outside its common list, in port order; the
    // count returned is the second list's.
    void get_unshared_inputs(DB_INPUT_PORT_TYPE* common_ports1, DB_INPUT_PORT_TYPE* common_ports2,
                             int num_common_inputs, DB_INPUT_PORT_TYPE* unshared_ports1,
                             DB_INPUT_PORT_TYPE* unshared_ports2, int* num_unshared_ret);

protected:
    // The flag pointers of a push's planning step are given (each missing
    // one reported).
    bool push_arguments_ok(CDB_ATOM_NODE* node, bool* carry_low_ret, bool* share_low_ret);
    // The register node driving `iterm` when a forward push may look at it
    // (a logic cell, not being removed, read without the inversion mark);
    // null otherwise, traced.
    CDB_ATOM_NODE* forward_push_driver(CDB_ATOM_ITERM* iterm);
    // The common start of the carry-chain modes: 1 when the cell is done
    // already, -1 when it is outside the searches (E or G used, reported;
    // an inverted driven input, traced), else 0.
    int start_carry_chain_mode(CDB_ATOM_NODE* node, bool* carry_low_ret, bool* share_low_ret);
    // A LUT cell outside carry chains with exactly one connected input A to
    // F whose stored mask has bit 0 equal to `inverting_bit0` (the leaves'
    // inverter polarity).
    bool is_inverter_lut(CDB_ATOM_NODE* node, int inverting_bit0);
    // Whether some driven LUT data input carries the inversion mark.
    bool has_inverted_driven_data_input(CDB_ATOM_NODE* node);
    // add_retime_iterm for inputs 0 .. inputs-1 of `node` from the bits of
    // `index`, skipping open inputs and constants that supply their bit.
    void plan_input_registers(CDB_ATOM_NODE* node, const RETIME_REG& reg, int index, int inputs);
    // `first` after the first output and `second` after the second, each
    // when that output has fanout.
    void plan_output_registers(CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE first_port, DB_OUTPUT_PORT_TYPE second_port,
                               const RETIME_REG& first, const RETIME_REG& second);
    // The output rules of is_retime_possible over two outputs: `exclusive`
    // refuses both in use and inverters (LUT cells), else both may be used.
    bool outputs_retimable(CDB_ATOM_NODE* node, CDB_ATOM_OTERM* first, CDB_ATOM_OTERM* second, bool exclusive);
    // Some fanout of the output lies in a full placement region (traced).
    bool fanout_in_full_region(CDB_ATOM_OTERM* oterm);
    // The checks of a forward push on the register found (dont-touch, a
    // constant data input, greedy slack, a self control loop).
    bool forward_push_register_checks(CDB_ATOM_OTERM* src, CDB_ATOM_NODE* reg);
    // The term is a LUT data input A to G (reported otherwise).
    bool is_lut_data_iterm(CDB_ATOM_ITERM* iterm);
    // The bookkeeping of a register a forward push takes through `iterm`.
    void take_forward_register(CDB_ATOM_ITERM* iterm, CDB_ATOM_NODE* reg_node, bool clear_low, RETIME_REG* reg);
    // The register of a register cell read at `iterm` when it may move.
    CDB_ATOM_OTERM* register_at_data_input(CDB_ATOM_NODE* reg_node, CDB_ATOM_ITERM* iterm, bool check_clock,
                                           RETIME_REG* reg);
    // The fanin cone of one chain cell for insert_all_non_crit_fanins.
    virtual void insert_chain_cell_fanins(CDB_ATOM_NODE* cell, NODE_SET* set);
    // Disconnects `iterm` and ties it to VCC or GND (raw), logging the tie
    // as the value its LUT sees.
    void tie_to_constant(CDB_ATOM_ITERM* iterm, bool vcc);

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

    // The control-signal demultiplexer, built from the active controls: a
    // synchronous clear or load tied to GND is inactive and opened, one tied
    // to VCC reaches the LUT as a constant, an enable tied to VCC is dropped
    // and one tied to GND leaves the register alone; a register left with no
    // active control only has its tied terms opened and gets no LUT.
    // `dorrel` selects the family-27 differences (no boundary ports moved,
    // an open data input left open, no location or atom refresh).
    int build_control_mux(CDB_ATOM_NODE* node, bool dorrel);
    // One input of the demultiplexer takes the driver of the register's
    // control input `from` (its source, or a constant LUT of its tie), and
    // with `move_boundary_port` its boundary-port id.
    void move_control_input(CDB_ATOM_NODE* node, CDB_ATOM_ITERM* from, CDB_ATOM_ITERM* input, const char* gnd_check,
                            bool move_boundary_port);

};
