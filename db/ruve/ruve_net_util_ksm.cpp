/*
 * Answers structural questions about logic cells in a CDB netlist: which carry or cascade chain a
 * cell belongs to, whether its register is in use, what feeds that register, and which LUT mask it
 * holds. The answers are read from the cell's port connections, its QFBK bit and its output terms
 * at each call. Chain walking follows fanouts forwards and sources backwards, while LUT evaluation
 * first picks a mask from an output term and then applies the caller's input values. Operations
 * that the family does not support raise an internal error and return a placeholder value.
 */
#include "db/ruve/ruve_net_util_ksm.h"

#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_global.h"
#include "suite/cdb/cdb.h"
#include "suite/mem/mem.h"

bool RUVE_NET_UTIL_KSM::is_lcell_part_of_a_carry_chain(const CDB_ATOM_NODE* lcell_atom) const {
    // A null cell trips the check and gives false, so callers cannot tell it from a cell outside a
    // chain by the result alone.
    if (!RUVE_CHECK(lcell_atom)) return false;
    RUVE_ASSERT(lcell_atom->is_lcell());
    // Either direction is enough, so both ends of a chain count: the first cell may have only a
    // carry output connected and the last only a carry input.
    return is_connected(lcell_atom, DB_CARRY_OUT) || is_connected(lcell_atom, DB_CARRY_IN) ||
           is_connected(lcell_atom, DB_CIN0) || is_connected(lcell_atom, DB_CIN1) ||
           is_connected(lcell_atom, DB_COUT0) || is_connected(lcell_atom, DB_COUT1);
}

bool RUVE_NET_UTIL_KSM::is_in_qfbk_mode(const CDB_ATOM_NODE* node) const {
    return node && node->test_bit(CDB_ATOM_BIT_QFBK);
}

bool RUVE_NET_UTIL_KSM::is_lcell(const CDB_ATOM_NODE* node) const { return node && node->is_lcell(); }

// No node is reported as a separate flip-flop, in line with create_ff_node, which refuses to make
// one. Register use is a property of the logic cell and is asked through is_register_present.
bool RUVE_NET_UTIL_KSM::is_ff(const CDB_ATOM_NODE*) const { return false; }

// The test is the same as in is_lcell, so a cell counts as a LUT even when its LUT output is
// unconnected.
bool RUVE_NET_UTIL_KSM::is_lut(const CDB_ATOM_NODE* node) const { return node && node->is_lcell(); }

bool RUVE_NET_UTIL_KSM::is_in_extended_mode(const CDB_ATOM_NODE*) const { return false; }

bool RUVE_NET_UTIL_KSM::is_register_present(const CDB_ATOM_NODE* node) const {
    RUVE_ASSERT(node && is_lcell( node ));
    if (!node) return false;
    // A register in quadrature feedback may have no connected register output, so the mode bit
    // must be tested as well.
    return is_connected(node, DB_REG_OUT) || is_in_qfbk_mode(node);
}

// ---------------------------------------------------------------------------
// Chains, inputs, constant ties, cells and LAB delays
// ---------------------------------------------------------------------------

static const DB_INPUT_PORT_TYPE KSM_CARRY_INPUTS[3] = {DB_CARRY_IN, DB_CIN0, DB_CIN1};
// Order matters here: first_existing_oterm takes the mask from the earliest entry whose term
// exists.
static const DB_OUTPUT_PORT_TYPE KSM_CARRY_OUTPUTS[3] = {DB_CARRY_OUT, DB_COUT0, DB_COUT1};

bool RUVE_NET_UTIL_KSM::is_lcell_part_of_a_chain(const CDB_ATOM_NODE* node) const {
    if (!RUVE_CHECK(node)) return false;
    return is_lcell_part_of_a_carry_chain(node) || is_lcell_part_of_a_cascade_chain(node);
}

bool RUVE_NET_UTIL_KSM::is_lcell_part_of_a_cascade_chain(const CDB_ATOM_NODE* node) const {
    if (!RUVE_CHECK(node)) return false;
    if (is_connected(node, DB_REG_CASCADE_IN)) return true;
    // The outgoing side of a cascade is seen only at the receivers. If A's register output drives
    // B's DB_REG_CASCADE_IN, B is recognised by its own input above, and A only by walking its
    // fanouts below.
    const CDB_ATOM_OTERM* regout = node->get_output_term_by_type(DB_REG_OUT, 0);
    if (!is_connected(regout)) return false;
    for (const CDB_ATOM_ITERM* lut_input = regout->get_first_fanout(); lut_input;
         lut_input = lut_input->get_next_fanout()) {
        RUVE_ASSERT(lut_input && lut_input->is_connected());
        if (lut_input->get_any_usage_as() == DB_REG_CASCADE_IN) return true;
    }
    return false;
}

bool RUVE_NET_UTIL_KSM::is_lcell_a_lonely_register(const CDB_ATOM_NODE* lcell_atom) const {
    if (!RUVE_CHECK(lcell_atom)) return false;
    const CDB_ATOM_ITERM* sload = lcell_atom->get_input_term_by_type(DB_SYNCH_LOAD, 0);
    // A synchronous load tied to logical 1 always selects the synchronous data, so the register
    // never takes its value from the LUT. An unconnected load does not qualify.
    return is_connected(sload) && sload->is_logical_vcc();
}

bool RUVE_NET_UTIL_KSM::is_lut_input(const CDB_ATOM_ITERM* iterm) const {
    if (!RUVE_CHECK(iterm)) return false;
    return is_used_as_lut_data(iterm, 4);
}

bool RUVE_NET_UTIL_KSM::is_lcell_hsadder(const CDB_ATOM_NODE* node) const {
    RUVE_CHECK(node);
    return false;
}

bool RUVE_NET_UTIL_KSM::is_lab_wide_signal(const CDB_ATOM_ITERM* iterm) const {
    if (!RUVE_CHECK(iterm)) return false;
    // The inverting control is tested separately and counts as LAB-wide too.
    return is_used_as_lab_wide_control(iterm) || iterm->is_used_as(DB_INVERTA);
}

bool RUVE_NET_UTIL_KSM::is_carryin_used(const CDB_ATOM_NODE* node) const {
    if (!RUVE_CHECK(node)) return false;
    RUVE_ASSERT(node->is_lcell());
    return any_input_connected(node, KSM_CARRY_INPUTS, 3);
}

bool RUVE_NET_UTIL_KSM::is_carryout_used(const CDB_ATOM_NODE* node) const {
    if (!RUVE_CHECK(node)) return false;
    RUVE_ASSERT(node->is_lcell());
    return any_output_connected(node, KSM_CARRY_OUTPUTS, 3);
}

bool RUVE_NET_UTIL_KSM::is_lutout_feeding_regout(const CDB_ATOM_NODE* node) const {
    if (!RUVE_CHECK(node)) return false;
    // With neither a register output nor quadrature feedback there is no register in use for the
    // LUT to feed.
    if (!is_connected(node, DB_REG_OUT) && !node->test_bit(CDB_ATOM_BIT_QFBK)) return false;
    // A cascade input supplies the register's data in place of the LUT. The same condition makes
    // get_strictly_non_carry_lutmask_for_kesmin_lcell return 0 for a cell with only a register
    // output.
    if (is_connected(node, DB_REG_CASCADE_IN)) return false;
    const CDB_ATOM_ITERM* aload = node->get_input_term_by_type(DB_ASYNCH_LOAD, 0);
    const CDB_ATOM_ITERM* sload = node->get_input_term_by_type(DB_SYNCH_LOAD, 0);
    // An open synchronous load never selects the synchronous data.
    const bool sload_lets_lut_through = !is_connected(sload) || !sload->is_logical_vcc();
    if (is_connected(aload)) {
        if (!aload->is_logical_gnd()) return true;
        // Asynchronous load tied low: the synchronous load decides, and only
        // a connected one that is not a logical 1 lets the LUT through.
        return is_connected(sload) && !sload->is_logical_vcc();
    }
    return sload_lets_lut_through;
}

bool RUVE_NET_UTIL_KSM::is_iterm_hooked_up_to_gnd(const CDB_ATOM_ITERM* iterm) const {
    // The second argument selects the constant: true asks for ground, and the VCC variant passes
    // false.
    return is_iterm_hooked_up_to_constant(iterm, true, true);
}

bool RUVE_NET_UTIL_KSM::is_iterm_hooked_up_to_vcc(const CDB_ATOM_ITERM* iterm) const {
    return is_iterm_hooked_up_to_constant(iterm, false, true);
}

CDB_ATOM_NODE* RUVE_NET_UTIL_KSM::create_node(CDB_ATOM_NODE* model) {
    if (!RUVE_CHECK(model)) return nullptr;
    // Only the model's instance name is used, extended with "_NEW". No ports, connections or LUT
    // mask are carried over here, so the caller has to set up the new node.
    HDB_INSTANCE_NAME* name = create_instance_name(model->get_instance_name(), "_NEW");
    return RUVE_CDB_INTERFACE::fsyn_create_new_ksm_node(MEM_MANAGER::get_default_segment(), name);
}

CDB_ATOM_NODE* RUVE_NET_UTIL_KSM::create_ff_node(CDB_ATOM_NODE*, HDB_INSTANCE_NAME*) {
    RUVE_INTERNAL_ERROR("Function not supported by this family");
    return nullptr;
}

int RUVE_NET_UTIL_KSM::compute_lab_to_lab_delay() { return first_complete_neighbourhood_delay(); }

int RUVE_NET_UTIL_KSM::compute_lab_internal_delay() { return first_legal_location_delay(); }

CDB_ATOM_NODE* RUVE_NET_UTIL_KSM::next_node_in_chain(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return nullptr;
    const CDB_ATOM_OTERM* carry_out = node->get_output_term_by_type(DB_CARRY_OUT, 0);
    // A connected DB_CARRY_OUT settles the search: DB_COUT0 and DB_COUT1 are not tried afterwards,
    // even if no fanout qualifies.
    if (is_connected(carry_out)) {
        // The successor takes the carry on its plain carry input only.
        for (const CDB_ATOM_ITERM* fanout = carry_out->get_first_fanout(); fanout; fanout = fanout->get_next_fanout()) {
            CDB_ATOM_NODE* fanout_node = fanout->get_my_node();
            // Fanouts that also use DB_CIN0 or DB_CIN1 are skipped, so the first fanout is not
            // necessarily the successor.
            if (fanout_node && is_connected(fanout_node, DB_CARRY_IN) && !is_connected(fanout_node, DB_CIN0) &&
                !is_connected(fanout_node, DB_CIN1))
                return fanout_node;
        }
        RUVE_INTERNAL_ERROR("found");
        return nullptr;
    }
    // Without a plain carry output the select carries are followed, DB_COUT0 before DB_COUT1.
    const CDB_ATOM_OTERM* cout0 = node->get_output_term_by_type(DB_COUT0, 0);
    if (is_connected(cout0)) return first_fanout_node(cout0);
    return first_fanout_node(node->get_output_term_by_type(DB_COUT1, 0));
}

CDB_ATOM_NODE* RUVE_NET_UTIL_KSM::prev_node_in_chain(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return nullptr;
    // The first connected input in this order decides the predecessor. A cell with both DB_CIN0
    // and DB_CIN1 connected is therefore traced through DB_CIN1, and a cell with none is the start
    // of its chain and gives null.
    static const DB_INPUT_PORT_TYPE order[3] = {DB_CARRY_IN, DB_CIN1, DB_CIN0};
    for (const DB_INPUT_PORT_TYPE port : order) {
        const CDB_ATOM_ITERM* carry_in = node->get_input_term_by_type(port, 0);
        if (is_connected(carry_in)) return source_node(carry_in);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// LUT masks and LUT evaluation
// ---------------------------------------------------------------------------

// The first term that exists among `ports`, null when none does.
static CDB_ATOM_OTERM* first_existing_oterm(const CDB_ATOM_NODE* node, const DB_OUTPUT_PORT_TYPE* ports, int count) {
    // Existence decides, not connection: an unconnected term that is present still wins over a
    // connected one later in the list.
    for (int k = 0; k < count; ++k)
        if (CDB_ATOM_OTERM* oterm = node->get_output_term_by_type(ports[k], 0)) return oterm;
    return nullptr;
}

bool RUVE_NET_UTIL_KSM::is_in_arithmetic_mode(const CDB_ATOM_NODE* node) const {
    if (!RUVE_CHECK(node)) return false;
    // Only carry outputs count. The last cell of a chain, with a carry input but no carry output,
    // is part of the chain yet not in arithmetic mode.
    return is_connected(node, DB_CARRY_OUT) || is_connected(node, DB_COUT0) || is_connected(node, DB_COUT1);
}

CDB_LUTMASK RUVE_NET_UTIL_KSM::get_lutmask_for_virtual_mux(int) {
    RUVE_INTERNAL_ERROR("This function is not supported by KSM");
    return CDB_LUTMASK();
}

int RUVE_NET_UTIL_KSM::remove_unused_lut_inputs(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return 0;
    const unsigned long long sum_mask = get_strictly_non_carry_lutmask_for_kesmin_lcell(node);
    // The mode is tested first because get_carry_lutmask fails its check on a cell without a carry
    // output term. Outside arithmetic mode the carry mask is passed as 0.
    if (is_in_arithmetic_mode(node))
        return remove_unused_4_input_lut_inputs(node, true, sum_mask, get_carry_lutmask(node));
    return remove_unused_4_input_lut_inputs(node, false, sum_mask, 0);
}

// Unlike get_lutmask, this never falls back to a carry output. A result of 0 is ambiguous: it can
// mean that no such mask exists or that the LUT is constantly 0.
unsigned long long RUVE_NET_UTIL_KSM::get_strictly_non_carry_lutmask_for_kesmin_lcell(CDB_ATOM_NODE* node) const {
    if (!RUVE_CHECK(node)) return 0;
    RUVE_ASSERT(node->is_lcell());
    if (const CDB_ATOM_OTERM* combout = node->get_output_term_by_type(DB_COMB_OUT, 0))
        return combout->get_lutmask().get_value();
    if (const CDB_ATOM_OTERM* regout = node->get_output_term_by_type(DB_REG_OUT, 0))
        return is_connected(node, DB_REG_CASCADE_IN) ? 0 : regout->get_lutmask().get_value();
    return 0;
}

unsigned long long RUVE_NET_UTIL_KSM::get_lutmask(CDB_ATOM_NODE* node) const {
    if (!RUVE_CHECK(node)) return 0;
    // Carry outputs come last, so their mask is returned only when the cell has neither a
    // combinational nor a register output term.
    static const DB_OUTPUT_PORT_TYPE outputs[5] = {DB_COMB_OUT, DB_REG_OUT, DB_CARRY_OUT, DB_COUT0, DB_COUT1};
    const CDB_ATOM_OTERM* oterm = first_existing_oterm(node, outputs, 5);
    if (!RUVE_CHECK(oterm)) return 0;
    return oterm->get_lutmask().get_value();
}

unsigned long long RUVE_NET_UTIL_KSM::get_carry_lutmask(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return 0;
    const CDB_ATOM_OTERM* oterm = first_existing_oterm(node, KSM_CARRY_OUTPUTS, 3);
    if (!RUVE_CHECK(oterm)) return 0;
    return oterm->get_lutmask().get_value();
}

int RUVE_NET_UTIL_KSM::compute_combout_of_lut(CDB_ATOM_NODE* node, int* input_values) {
    if (!RUVE_CHECK(node)) return -1;
    // A result of -1 means the value cannot be computed, as distinct from a logic 0. Either output
    // will do, since the register output term can also carry the LUT mask.
    if (!is_connected(node, DB_COMB_OUT) && !is_connected(node, DB_REG_OUT)) return -1;
    if (!RUVE_CHECK(input_values)) return -1;
    // The last argument reports whether LUT input 2 is taken by the carry input rather than by
    // ordinary data.
    return lut4_value(get_lutmask(node), input_values, node->get_lut_input_port(2) == DB_CARRY_IN);
}

int RUVE_NET_UTIL_KSM::compute_sumout_of_lut(CDB_ATOM_NODE*, int*) {
    RUVE_INTERNAL_ERROR("Family not supported by this function");
    return 0;
}

int RUVE_NET_UTIL_KSM::compute_carryout_of_lut(CDB_ATOM_NODE* node, int* input_values) {
    if (!RUVE_CHECK(node)) return -1;
    RUVE_ASSERT(node->is_lcell());
    // A cell without a connected carry output gives -1 before the input values are even checked.
    if (!is_in_arithmetic_mode(node)) return -1;
    if (!RUVE_CHECK(input_values)) return -1;
    const CDB_ATOM_OTERM* carry_out = first_existing_oterm(node, KSM_CARRY_OUTPUTS, 3);
    if (!RUVE_CHECK(carry_out)) return -1;
    return carry_value(carry_out->get_lutmask().get_value(), input_values);
}

int RUVE_NET_UTIL_KSM::compute_shareout_of_lut(CDB_ATOM_NODE*, int*) {
    RUVE_INTERNAL_ERROR("Family not supported by this function");
    return 0;
}
