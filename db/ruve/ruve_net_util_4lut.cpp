/*
 * Answers questions about atoms of families with 4-input LUT cells: what an atom is, how it sits
 * on a carry chain, and what its LUT outputs give for a set of input values. Whether DB_CARRY_IN
 * and DB_CARRY_OUT are connected decides chain membership, and DB_CARRY_OUT alone decides
 * arithmetic mode. That mode in turn selects the masks used when unused inputs are removed. The
 * compute methods give 0 or 1, or -1 when the output cannot be evaluated, so a caller must test
 * for -1 before using the result as a bit.
 */
#include "db/ruve/ruve_net_util_4lut.h"

#include "db/ruve/ruve_global.h"
#include "suite/cdb/cdb.h"

bool RUVE_NET_UTIL_4LUT::is_lcell_part_of_a_carry_chain(const CDB_ATOM_NODE* lcell_atom) const {
    return is_lcell_comb_part_of_a_carry_chain(lcell_atom);
}

bool RUVE_NET_UTIL_4LUT::is_lcell_comb_part_of_a_carry_chain(const CDB_ATOM_NODE* lcell_atom) const {
    if (!RUVE_CHECK(lcell_atom)) return false;
    RUVE_ASSERT(lcell_atom->is_lcell_comb());
    // One connected side is enough, so the first cell of a chain (carry-out only) and the last
    // (carry-in only) both count.
    return is_connected(lcell_atom, DB_CARRY_IN) || is_connected(lcell_atom, DB_CARRY_OUT);
}

bool RUVE_NET_UTIL_4LUT::is_lcell_ff_part_of_a_cascade_chain(const CDB_ATOM_NODE*) const { return false; }

bool RUVE_NET_UTIL_4LUT::is_in_qfbk_mode(const CDB_ATOM_NODE*) const {
    RUVE_INTERNAL_ERROR("Function not supported by this family");
    return false;
}

bool RUVE_NET_UTIL_4LUT::is_lcell(const CDB_ATOM_NODE* node) const {
    if (!RUVE_CHECK(node)) return false;
    return node->is_lcell_comb() || is_ff(node);
}

// Null quietly gives false here and in is_lut; is_lcell and is_register_present run RUVE_CHECK on
// the pointer first.
bool RUVE_NET_UTIL_4LUT::is_ff(const CDB_ATOM_NODE* node) const { return node && node->is_ff(); }

bool RUVE_NET_UTIL_4LUT::is_lut(const CDB_ATOM_NODE* node) const { return node && node->is_lcell_comb(); }

bool RUVE_NET_UTIL_4LUT::is_in_extended_mode(const CDB_ATOM_NODE*) const { return false; }

bool RUVE_NET_UTIL_4LUT::is_register_present(const CDB_ATOM_NODE* node) const {
    if (!RUVE_CHECK(node)) return false;
    return is_ff(node);
}

// ---------------------------------------------------------------------------
// Chains, inputs, constant ties and LAB delays
// ---------------------------------------------------------------------------

bool RUVE_NET_UTIL_4LUT::is_lcell_part_of_a_chain(const CDB_ATOM_NODE* node) const {
    return is_lut_cell_on_a_carry_chain(node);
}

bool RUVE_NET_UTIL_4LUT::is_lcell_part_of_a_cascade_chain(const CDB_ATOM_NODE*) const { return false; }

bool RUVE_NET_UTIL_4LUT::is_lcell_a_lonely_register(const CDB_ATOM_NODE*) const { return false; }

bool RUVE_NET_UTIL_4LUT::is_lut_input(const CDB_ATOM_ITERM* iterm) const {
    if (!RUVE_CHECK(iterm)) return false;
    const CDB_ATOM_NODE* node = iterm->get_my_node();
    // The owner is tested before the usage, so an input of a register, or one without an owning
    // node, is rejected whatever it is used as.
    if (!node || !node->is_lcell_comb()) return false;
    return is_used_as_lut_data(iterm, 4);
}

bool RUVE_NET_UTIL_4LUT::is_lcell_hsadder(const CDB_ATOM_NODE* node) const {
    // The result of the check is ignored because the answer is false for a null node too.
    RUVE_CHECK(node);
    return false;
}

bool RUVE_NET_UTIL_4LUT::is_lab_wide_signal(const CDB_ATOM_ITERM* iterm) const {
    return is_lab_wide_register_control(iterm);
}

bool RUVE_NET_UTIL_4LUT::is_carryin_used(const CDB_ATOM_NODE* node) const {
    if (!RUVE_CHECK(node)) return false;
    RUVE_ASSERT(node->is_lcell_comb());
    return is_connected(node, DB_CARRY_IN);
}

bool RUVE_NET_UTIL_4LUT::is_carryout_used(const CDB_ATOM_NODE* node) const {
    if (!RUVE_CHECK(node)) return false;
    RUVE_ASSERT(node->is_lcell_comb());
    return is_connected(node, DB_CARRY_OUT);
}

bool RUVE_NET_UTIL_4LUT::is_lutout_feeding_regout(const CDB_ATOM_NODE*) const {
    RUVE_INTERNAL_ERROR("Family not supported by this function");
    return false;
}

bool RUVE_NET_UTIL_4LUT::is_iterm_hooked_up_to_gnd(const CDB_ATOM_ITERM* iterm) const {
    return is_iterm_hooked_up_to_constant(iterm, true, false);
}

bool RUVE_NET_UTIL_4LUT::is_iterm_hooked_up_to_vcc(const CDB_ATOM_ITERM* iterm) const {
    return is_iterm_hooked_up_to_constant(iterm, false, false);
}

int RUVE_NET_UTIL_4LUT::compute_lab_to_lab_delay() { return first_complete_neighbourhood_delay(); }

int RUVE_NET_UTIL_4LUT::compute_lab_internal_delay() { return first_legal_location_delay(); }

CDB_ATOM_NODE* RUVE_NET_UTIL_4LUT::next_node_in_chain(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return nullptr;
    // Only the first fanout is followed, so a walk along the chain sees one successor per cell.
    return first_fanout_node(node->get_output_term_by_type(DB_CARRY_OUT, 0));
}

CDB_ATOM_NODE* RUVE_NET_UTIL_4LUT::prev_node_in_chain(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return nullptr;
    return source_node(node->get_input_term_by_type(DB_CARRY_IN, 0));
}

// ---------------------------------------------------------------------------
// LUT masks and LUT evaluation
// ---------------------------------------------------------------------------

bool RUVE_NET_UTIL_4LUT::is_in_arithmetic_mode(const CDB_ATOM_NODE* node) const {
    if (!RUVE_CHECK(node)) return false;
    RUVE_ASSERT(node->is_lcell_comb());
    // Carry-in does not count: a last cell that only receives a carry is on the chain, yet is
    // treated as a normal LUT.
    return is_connected(node, DB_CARRY_OUT);
}

CDB_LUTMASK RUVE_NET_UTIL_4LUT::get_lutmask_for_virtual_mux(int number_of_inputs) {
    RUVE_ASSERT(number_of_inputs >= 2 && number_of_inputs <= 6);
    CDB_LUTMASK mask;
    switch (number_of_inputs) {
        // Each mask is the OR of its first n inputs, repeated over the inputs that are not used.
        // For n = 2, 0xEEEE has bits 0, 4, 8 and 12 clear, which are the indexes where A and B are
        // both 0, whatever C and D are.
        case 2: mask.set_value(4, 0xEEEEull); break;
        case 3: mask.set_value(4, 0xFEFEull); break;
        case 4: mask.set_value(4, 0xFFFEull); break;
        default:
            RUVE_INTERNAL_ERROR("I should have NEVER gotten here!!!!");
            mask.set_value(4, 0);
            break;
    }
    return mask;
}

int RUVE_NET_UTIL_4LUT::remove_unused_lut_inputs(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return 0;
    // In arithmetic mode an input may matter to the sum or to the carry, so both masks are passed.
    // The sum mask is read without a connection test, because get_lutmask would give 0 for a cell
    // whose DB_COMB_OUT drives nothing although its carry is in use.
    if (is_in_arithmetic_mode(node))
        return remove_unused_4_input_lut_inputs(node, true, get_sum_lutmask_for_tovaneii(node), get_carry_lutmask(node));
    return remove_unused_4_input_lut_inputs(node, false, get_lutmask(node), 0);
}

unsigned long long RUVE_NET_UTIL_4LUT::get_strictly_non_carry_lutmask_for_kesmin_lcell(CDB_ATOM_NODE*) const {
    RUVE_INTERNAL_ERROR("Family not supported by this function");
    return 0;
}

unsigned long long RUVE_NET_UTIL_4LUT::get_lutmask(CDB_ATOM_NODE* node) const {
    if (!RUVE_CHECK(node)) return 0;
    RUVE_ASSERT(node->is_lcell_comb());
    // The existence of the term decides, not its connection: a DB_COMB_OUT that is present but
    // unconnected gives 0 and does not fall through to the carry mask.
    if (const CDB_ATOM_OTERM* combout = node->get_output_term_by_type(DB_COMB_OUT, 0))
        return is_connected(combout) ? combout->get_lutmask().get_value() : 0;
    if (const CDB_ATOM_OTERM* carryout = node->get_output_term_by_type(DB_CARRY_OUT, 0))
        return carryout->get_lutmask().get_value();
    RUVE_INTERNAL_ERROR("oterm");
    return 0;
}

unsigned long long RUVE_NET_UTIL_4LUT::get_carry_lutmask(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return 0;
    const CDB_ATOM_OTERM* oterm = node->get_output_term_by_type(DB_CARRY_OUT, 0);
    // A missing carry output also gives 0, which a caller cannot tell from a mask that is really
    // zero.
    if (!RUVE_CHECK(oterm)) return 0;
    return oterm->get_lutmask().get_value();
}

unsigned long long RUVE_NET_UTIL_4LUT::get_sum_lutmask_for_tovaneii(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return 0;
    RUVE_ASSERT(node->is_lcell_comb());
    const CDB_ATOM_OTERM* combout = node->get_output_term_by_type(DB_COMB_OUT, 0);
    if (!RUVE_CHECK(combout)) return 0;
    return combout->get_lutmask().get_value();
}

int RUVE_NET_UTIL_4LUT::compute_combout_of_lut(CDB_ATOM_NODE* node, int* input_values) {
    if (!RUVE_CHECK(node)) return -1;
    if (!is_connected(node, DB_COMB_OUT)) return -1;
    if (!RUVE_CHECK(input_values)) return -1;
    // The last argument says whether LUT input 2 is fed by the carry-in instead of C. With A = 1,
    // B = 0, C = 1, D = 0 and carry-in 0, the index is 5 when C is read but 1 when the carry-in
    // is.
    return lut4_value(get_lutmask(node), input_values, node->get_lut_input_port(2) == DB_CARRY_IN);
}

int RUVE_NET_UTIL_4LUT::compute_sumout_of_lut(CDB_ATOM_NODE*, int*) {
    RUVE_INTERNAL_ERROR("Function not supported by this family");
    return 0;
}

int RUVE_NET_UTIL_4LUT::compute_carryout_of_lut(CDB_ATOM_NODE* node, int* input_values) {
    if (!RUVE_CHECK(node)) return -1;
    RUVE_ASSERT(node->is_lcell_comb());
    if (!is_connected(node, DB_CARRY_OUT)) return -1;
    if (!RUVE_CHECK(input_values)) return -1;
    const CDB_ATOM_OTERM* carry_out = node->get_output_term_by_type(DB_CARRY_OUT, 0);
    if (!RUVE_CHECK(carry_out)) return -1;
    // D plays no part in the carry. With mask 0xE8 and A = 1, B = 1, CIN = 0 the index is 3 and
    // the carry is 1; with B = 0 the index is 1 and the carry is 0.
    return carry_value(carry_out->get_lutmask().get_value(), input_values);
}

int RUVE_NET_UTIL_4LUT::compute_shareout_of_lut(CDB_ATOM_NODE*, int*) {
    RUVE_INTERNAL_ERROR("Function not supported by this family");
    return 0;
}
