/*
 * Does the same work for families with 6-input LUT cells, where an atom can also be a separate
 * adder cell and a chain can run over share terms as well as carry terms. The compute methods
 * first test that the wanted output is connected, then pick an evaluator by mode: DB_DATA_G
 * connected means extended mode, DB_SHARE_IN connected means shared arithmetic. The evaluators
 * return 0 or 1, or -1 on failure, and are called here with mirrored set. Arithmetic code expects
 * two 16-bit half masks at bits 0-15 and 32-47, the layout that read_lutmask builds, so these
 * places must change together.
 */
#include "db/ruve/ruve_net_util_6lut.h"

#include "db/ruve/ruve_global.h"
#include "suite/cut/cut.h"
#include "suite/cdb/cdb.h"

bool RUVE_NET_UTIL_6LUT::is_lcell_part_of_a_carry_chain(const CDB_ATOM_NODE* lcell_atom) const {
    if (!RUVE_CHECK(lcell_atom)) return false;
    RUVE_ASSERT(lcell_atom->is_lcell_comb() || lcell_atom->is_lcell_hsadder());
    // An adder cell counts even with nothing connected. Its chain runs over DB_CIN0 and DB_COUT0,
    // which the tests below do not look at.
    if (lcell_atom->is_lcell_hsadder()) return true;
    return is_connected(lcell_atom, DB_CARRY_IN) || is_connected(lcell_atom, DB_SHARE_IN) ||
           is_connected(lcell_atom, DB_CARRY_OUT) || is_connected(lcell_atom, DB_SHARE_OUT);
}

bool RUVE_NET_UTIL_6LUT::is_in_qfbk_mode(const CDB_ATOM_NODE*) const { return false; }

bool RUVE_NET_UTIL_6LUT::is_lcell(const CDB_ATOM_NODE* node) const {
    if (!RUVE_CHECK(node)) return false;
    return node->is_lcell_comb() || is_ff(node) || node->is_lcell_hsadder();
}

bool RUVE_NET_UTIL_6LUT::is_ff(const CDB_ATOM_NODE* node) const { return node && node->is_ff(); }

bool RUVE_NET_UTIL_6LUT::is_lut(const CDB_ATOM_NODE* node) const { return node && node->is_lcell_comb(); }

bool RUVE_NET_UTIL_6LUT::is_in_extended_mode(const CDB_ATOM_NODE* node) const {
    if (!node) return false;
    RUVE_ASSERT(node->is_lcell_comb());
    // A connected G input is the only mark of extended mode; the mask itself does not show it.
    return is_connected(node, DB_DATA_G);
}

bool RUVE_NET_UTIL_6LUT::is_register_present(const CDB_ATOM_NODE* node) const {
    if (!RUVE_CHECK(node)) return false;
    return is_ff(node);
}

// ---------------------------------------------------------------------------
// Chains, inputs, constant ties, replay repair and LAB delays
// ---------------------------------------------------------------------------

bool RUVE_NET_UTIL_6LUT::is_lcell_part_of_a_chain(const CDB_ATOM_NODE* node) const {
    return is_lut_cell_on_a_carry_chain(node);
}

bool RUVE_NET_UTIL_6LUT::is_lcell_part_of_a_cascade_chain(const CDB_ATOM_NODE*) const { return false; }

bool RUVE_NET_UTIL_6LUT::is_lcell_a_lonely_register(const CDB_ATOM_NODE*) const { return false; }

bool RUVE_NET_UTIL_6LUT::is_lut_input(const CDB_ATOM_ITERM* iterm) const {
    static const DB_INPUT_PORT_TYPE data[6] = {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D, DB_DATA_E, DB_DATA_F};
    if (!RUVE_CHECK(iterm)) return false;
    // G is not in the list, so the extra input of an extended mode cell gives false. The owner's
    // type is not tested here; the usage alone decides.
    return is_used_as_any(iterm, data, 6);
}

bool RUVE_NET_UTIL_6LUT::is_lcell_hsadder(const CDB_ATOM_NODE* node) const {
    if (!RUVE_CHECK(node)) return false;
    return node->is_lcell_hsadder();
}

bool RUVE_NET_UTIL_6LUT::is_lab_wide_signal(const CDB_ATOM_ITERM* iterm) const {
    return is_lab_wide_register_control(iterm);
}

void RUVE_NET_UTIL_6LUT::legalize_netlist_after_log_replay() {
    RUVE_INTERNAL_ERROR("This function is only implemented for Pellon II");
}

bool RUVE_NET_UTIL_6LUT::is_carryin_used(const CDB_ATOM_NODE* node) const {
    if (!RUVE_CHECK(node)) return false;
    // A share-in counts as a carry-in, just as is_carryout_used accepts a share-out.
    return is_connected(node, DB_CARRY_IN) || is_connected(node, DB_SHARE_IN);
}

bool RUVE_NET_UTIL_6LUT::is_carryout_used(const CDB_ATOM_NODE* node) const {
    if (!RUVE_CHECK(node)) return false;
    RUVE_ASSERT(node->is_lcell_comb());
    return is_connected(node, DB_CARRY_OUT) || is_connected(node, DB_SHARE_OUT);
}

bool RUVE_NET_UTIL_6LUT::is_lutout_feeding_regout(const CDB_ATOM_NODE*) const {
    RUVE_INTERNAL_ERROR("Family not supported by this function");
    return false;
}

bool RUVE_NET_UTIL_6LUT::is_iterm_hooked_up_to_gnd(const CDB_ATOM_ITERM*) const {
    RUVE_INTERNAL_ERROR("Family not supported by this function");
    return false;
}

bool RUVE_NET_UTIL_6LUT::is_iterm_hooked_up_to_vcc(const CDB_ATOM_ITERM*) const {
    RUVE_INTERNAL_ERROR("Family not supported by this function");
    return false;
}

int RUVE_NET_UTIL_6LUT::compute_lab_to_lab_delay() { return first_complete_neighbourhood_delay(); }

int RUVE_NET_UTIL_6LUT::compute_lab_internal_delay() { return first_legal_location_delay(); }

CDB_ATOM_NODE* RUVE_NET_UTIL_6LUT::next_node_in_chain(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return nullptr;
    const CDB_ATOM_OTERM* carry_out = nullptr;
    if (node->is_lcell_comb()) {
        carry_out = node->get_output_term_by_type(DB_CARRY_OUT, 0);
        // The carry has priority: the share output is followed only when the carry output is not
        // connected. prev_node_in_chain makes the same choice on the input side, and the two must
        // agree for a walk to be reversible.
        if (!is_connected(carry_out)) carry_out = node->get_output_term_by_type(DB_SHARE_OUT, 0);
    } else {
        RUVE_ASSERT(node->is_lcell_hsadder());
        carry_out = node->get_output_term_by_type(DB_COUT0, 0);
    }
    return first_fanout_node(carry_out);
}

CDB_ATOM_NODE* RUVE_NET_UTIL_6LUT::prev_node_in_chain(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return nullptr;
    if (node->is_lcell_comb()) {
        const CDB_ATOM_ITERM* carry_in = node->get_input_term_by_type(DB_CARRY_IN, 0);
        if (!is_connected(carry_in)) carry_in = node->get_input_term_by_type(DB_SHARE_IN, 0);
        return source_node(carry_in);
    }
    if (node->is_lcell_hsadder()) return source_node(node->get_input_term_by_type(DB_CIN0, 0));
    // An atom that is neither a LUT cell nor an adder ends the walk quietly here, whereas
    // next_node_in_chain asserts that it is an adder.
    return nullptr;
}

// ---------------------------------------------------------------------------
// LUT masks and LUT evaluation
// ---------------------------------------------------------------------------

bool RUVE_NET_UTIL_6LUT::is_in_arithmetic_mode(const CDB_ATOM_NODE* node) const {
    if (!RUVE_CHECK(node)) return false;
    RUVE_ASSERT(node->is_lcell_comb() || node->is_lcell_hsadder());
    if (node->is_lcell_hsadder()) return true;
    // A connected sum output is enough, so the last cell of a chain, which passes no carry on, is
    // still arithmetic. A connected carry-in or share-in alone is not.
    return is_connected(node, DB_SUM_OUT) || is_connected(node, DB_CARRY_OUT) || is_connected(node, DB_SHARE_OUT);
}

CDB_LUTMASK RUVE_NET_UTIL_6LUT::get_lutmask_for_virtual_mux(int number_of_inputs) {
    RUVE_ASSERT(number_of_inputs >= 2 && number_of_inputs <= 6);
    CDB_LUTMASK mask;
    switch (number_of_inputs) {
        // A mask bit is clear only where the low n bits of its index are all zero, and the pattern
        // repeats over the unused inputs. Two inputs leave 16 clear bits (0, 4, 8, ...), three
        // leave 8, and six leave only bit 0.
        case 2: mask.set_value(6, 0xEEEEEEEEEEEEEEEEull); break;
        case 3: mask.set_value(6, 0xFEFEFEFEFEFEFEFEull); break;
        case 4: mask.set_value(6, 0xFFFEFFFEFFFEFFFEull); break;
        case 5: mask.set_value(6, 0xFFFFFFFEFFFFFFFEull); break;
        case 6: mask.set_value(6, 0xFFFFFFFFFFFFFFFEull); break;
        default:
            RUVE_INTERNAL_ERROR("I should have NEVER gotten here!!!!");
            mask.set_value(6, 0);
            break;
    }
    return mask;
}

int RUVE_NET_UTIL_6LUT::remove_unused_lut_inputs(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return 0;
    RUVE_ASSERT(node->is_lcell_comb());
    const bool extended = is_in_extended_mode(node);
    if (is_in_arithmetic_mode(node)) return remove_unused_lut_inputs_for_arithmetic_mode_node(node);
    const CDB_LUTMASK mask(6, get_lutmask(node));
    // Extended cells are left alone: mask input 2 stands for C or G depending on E, so the test of
    // one mask input per port in the loop below does not fit them.
    if (extended) return 0;

    // A latch keeps the term of its data port (the latch information's input
    // port that is neither clear, preset nor enable) even when unused.
    DB_INPUT_PORT_TYPE latch_port = DB_MAX_INPUT_PORT_TYPE;
    // For a node that is not a latch, or a latch without information, latch_port keeps its end
    // value and the loop protects no input.
    if (is_latch(node))
        if (const CDB_ATOM_LATCH_INFO* info = cut_get_atom_latch_info(node)) latch_port = info->get_feedback_port();

    int removed = 0;
    for (int k = 0; k < 6; ++k) {
        // Relies on DB_DATA_A to DB_DATA_F being consecutive, so that port k is also mask input k.
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(static_cast<DB_INPUT_PORT_TYPE>(DB_DATA_A + k), 0);
        // The mask is read once, before any removal. That is enough, because a function
        // independent of two inputs taken singly is independent of both together. With
        // 0xEEEEEEEEEEEEEEEE only A and B matter, so C, D, E and F are removed if connected.
        if (!is_connected(iterm) || !mask.is_independent_of(k)) continue;
        if (latch_port != DB_MAX_INPUT_PORT_TYPE && iterm->get_any_usage_as() == latch_port) continue;
        RUVE_DEBUG.msg(100, "Removing unused lut input %d of node %d", k, node->get_id());
        disconnect_lut_input_term(iterm);
        ++removed;
    }
    return removed;
}

int RUVE_NET_UTIL_6LUT::remove_unused_lut_inputs_for_arithmetic_mode_node(CDB_ATOM_NODE* node) {
    if (!node || !is_in_arithmetic_mode(node)) {
        RUVE_INTERNAL_ERROR("node && is_in_arithmetic_mode(node)");
        if (!node) return 0;
    }
    const unsigned long long m = get_lutmask(node);
    // Each half sits in the low 16 bits of a 6-input mask, the rest being zero. Inputs 0 to 3 only
    // pair bits inside one 16-bit block, so the zero blocks cannot spoil the test; inputs 4 and 5
    // could not be tested this way.
    const CDB_LUTMASK low(6, m & 0xFFFFull);
    const CDB_LUTMASK high(6, (m >> 32) & 0xFFFFull);
    // Index k of the input vector, the mask input it is read at and whether
    // the first half (L) must be independent of it too.
    struct RULE {
        DB_INPUT_PORT_TYPE port;
        int index;
        int mask_input;
        bool first_half;
    };
    // F is read at mask input 3 because it takes D's place as fourth input of the second half, and
    // the first half never sees it. E has no rule, so it is not removed here. The index field only
    // serves the debug message.
    const RULE rules[5] = {{DB_DATA_A, 0, 0, true},
                           {DB_DATA_B, 1, 1, true},
                           {DB_DATA_C, 2, 2, true},
                           {DB_DATA_D, 3, 3, true},
                           {DB_DATA_F, 5, 3, false}};
    int removed = 0;
    for (const RULE& rule : rules) {
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(rule.port, 0);
        if (!is_connected(iterm)) continue;
        // The first half can veto a removal but not grant one. If the low half is 0x6666 (A xor
        // B), C and D pass this test; C then goes only if the second half ignores it too, while D
        // goes at once when DB_SHARE_OUT is unconnected.
        if (rule.first_half && !low.is_independent_of(rule.mask_input)) continue;
        bool unused = high.is_independent_of(rule.mask_input);
        // D feeds the second half only for the share output.
        if (rule.port == DB_DATA_D) unused = unused || !is_connected(node, DB_SHARE_OUT);
        if (!unused) continue;
        RUVE_DEBUG.msg(100, "Removing unused lut input %d of node %d", rule.index, node->get_id());
        disconnect_lut_input_term(iterm);
        ++removed;
    }
    return removed;
}

unsigned long long RUVE_NET_UTIL_6LUT::get_strictly_non_carry_lutmask_for_kesmin_lcell(CDB_ATOM_NODE*) const {
    RUVE_INTERNAL_ERROR("Family not supported by this function");
    return 0;
}

unsigned long long RUVE_NET_UTIL_6LUT::get_carry_lutmask(CDB_ATOM_NODE*) {
    RUVE_INTERNAL_ERROR("Family not supported by this function");
    return 0;
}

unsigned long long RUVE_NET_UTIL_6LUT::read_lutmask(CDB_ATOM_NODE* node, bool comb_out_first) const {
    if (!RUVE_CHECK(node)) return 0;
    RUVE_ASSERT(node->is_lcell_comb());
    const CDB_LUTMASK mask = node->get_lutmask(0);
    // A connected DB_COMB_OUT gets the full mask when the caller asks for it, even if a sum or
    // carry output is connected as well.
    if (comb_out_first && is_connected(node, DB_COMB_OUT)) return mask.get_value();
    if (is_connected(node, DB_SUM_OUT) || is_connected(node, DB_CARRY_OUT)) {
        const unsigned long long arithmetic = mask.get_arithmetic_value();
        // Moves the second half from bits 16-31 to 32-47 and leaves the gaps zero: 0xABCD1234
        // becomes 0x0000ABCD00001234.
        return (arithmetic & 0xFFFFull) | (((arithmetic >> 16) & 0xFFFFull) << 32);
    }
    return mask.get_value();
}

int RUVE_NET_UTIL_6LUT::compute_combout_of_lut(CDB_ATOM_NODE* node, int* input_values) {
    if (!RUVE_CHECK(node)) return -1;
    RUVE_ASSERT(node->is_lcell_comb());
    if (!is_connected(node, DB_COMB_OUT)) return -1;
    if (is_in_extended_mode(node)) return compute_combout_of_lut_extended_mode(node, input_values);
    return compute_combout_of_lut_normal_mode(node, input_values);
}

int RUVE_NET_UTIL_6LUT::compute_sumout_of_lut(CDB_ATOM_NODE* node, int* input_values) {
    if (!RUVE_CHECK(node)) return -1;
    RUVE_ASSERT(node->is_lcell_comb());
    if (!is_connected(node, DB_SUM_OUT)) return -1;
    // The share-in connection picks the mode, and evaluate_arithmetic checks that the flag it
    // receives agrees with it.
    if (is_connected(node, DB_SHARE_IN)) return compute_sumout_of_lut_in_shared_arithmetic_mode(node, input_values);
    return compute_sumout_of_lut_in_normal_arithmetic_mode(node, input_values);
}

int RUVE_NET_UTIL_6LUT::compute_carryout_of_lut(CDB_ATOM_NODE* node, int* input_values) {
    if (!RUVE_CHECK(node)) return -1;
    RUVE_ASSERT(node->is_lcell_comb());
    if (!RUVE_CHECK(input_values)) return -1;
    if (!is_connected(node, DB_CARRY_OUT)) return -1;
    if (is_connected(node, DB_SHARE_IN)) return compute_carryout_of_lut_in_shared_arithmetic_mode(node, input_values);
    return compute_carryout_of_lut_in_normal_arithmetic_mode(node, input_values);
}

int RUVE_NET_UTIL_6LUT::compute_shareout_of_lut(CDB_ATOM_NODE* node, int* input_values) {
    return evaluate_shareout(node, input_values, true);
}

int RUVE_NET_UTIL_6LUT::compute_combout_of_lut_normal_mode(CDB_ATOM_NODE* node, int* input_values) {
    return evaluate_normal_mode(node, input_values, true);
}

int RUVE_NET_UTIL_6LUT::compute_combout_of_lut_extended_mode(CDB_ATOM_NODE* node, int* input_values) {
    return evaluate_extended_mode(node, input_values, true);
}

int RUVE_NET_UTIL_6LUT::compute_sumout_of_lut_in_shared_arithmetic_mode(CDB_ATOM_NODE* node, int* input_values) {
    return evaluate_arithmetic(node, input_values, true, true, false);
}

int RUVE_NET_UTIL_6LUT::compute_sumout_of_lut_in_normal_arithmetic_mode(CDB_ATOM_NODE* node, int* input_values) {
    return evaluate_arithmetic(node, input_values, true, false, false);
}

int RUVE_NET_UTIL_6LUT::compute_carryout_of_lut_in_shared_arithmetic_mode(CDB_ATOM_NODE* node, int* input_values) {
    return evaluate_arithmetic(node, input_values, true, true, true);
}

int RUVE_NET_UTIL_6LUT::compute_carryout_of_lut_in_normal_arithmetic_mode(CDB_ATOM_NODE* node, int* input_values) {
    return evaluate_arithmetic(node, input_values, true, false, true);
}

int RUVE_NET_UTIL_6LUT::evaluate_normal_mode(CDB_ATOM_NODE* node, int* input_values, bool mirrored) {
    if (!RUVE_CHECK(node)) return -1;
    RUVE_ASSERT(node->is_lcell_comb());
    RUVE_ASSERT(!is_in_extended_mode(node));
    if (!RUVE_CHECK(input_values)) return -1;
    const unsigned long long m = get_lutmask(node);
    const int* v = input_values;
    const int s = idx4(lut_value(v, LUT_VALUE_A), lut_value(v, LUT_VALUE_B), lut_value(v, LUT_VALUE_C),
                       lut_value(v, LUT_VALUE_D)) +
                  16 * lut_value(v, LUT_VALUE_E) + 32 * lut_value(v, LUT_VALUE_F);
    // Since 63 is all ones, 63 - s flips every index bit, so the mirrored order reads the mask
    // with all six inputs complemented. All inputs at 1 give s = 63 and bit 0; all at 0 give bit
    // 63.
    return mask_bit(m, mirrored ? 63 - s : s);
}

int RUVE_NET_UTIL_6LUT::evaluate_extended_mode(CDB_ATOM_NODE* node, int* input_values, bool mirrored) {
    if (!RUVE_CHECK(node)) return -1;
    RUVE_ASSERT(node->is_lcell_comb());
    RUVE_ASSERT(is_in_extended_mode(node));
    if (!RUVE_CHECK(input_values)) return -1;
    const unsigned long long m = get_lutmask(node);
    const int* v = input_values;
    // The dorrel rule on E and F; the mirrored rule is the same on their
    // complements.  Q0 (E 0, F 0) and Q2 (E 0, F 1) read C, Q1 and Q3 read G.
    const int e = mirrored ? 1 - lut_value(v, LUT_VALUE_E) : lut_value(v, LUT_VALUE_E);
    const int f = mirrored ? 1 - lut_value(v, LUT_VALUE_F) : lut_value(v, LUT_VALUE_F);
    const int quarter = e + 2 * f;
    const int x = e ? lut_value(v, LUT_VALUE_G) : lut_value(v, LUT_VALUE_C);
    const int i = idx4(lut_value(v, LUT_VALUE_A), lut_value(v, LUT_VALUE_B), x, lut_value(v, LUT_VALUE_D));
    const unsigned long long q = (m >> (16 * quarter)) & 0xFFFFull;
    return mask_bit(q, mirrored ? 15 - i : i);
}

// Bit `i` of a 16-bit half read in natural or mirrored order.
static int half_bit(unsigned long long half, int i, bool mirrored) {
    return static_cast<int>((half >> (mirrored ? 15 - i : i)) & 1ull);
}

int RUVE_NET_UTIL_6LUT::evaluate_arithmetic(CDB_ATOM_NODE* node, int* input_values, bool mirrored, bool shared,
                                            bool want_carry) {
    if (!RUVE_CHECK(node)) return -1;
    if (shared) {
        if (!is_connected(node, DB_SHARE_IN)) RUVE_INTERNAL_ERROR("is_connected(node,::DB_SHARE_IN)");
    } else {
        if (is_connected(node, DB_SHARE_IN)) RUVE_INTERNAL_ERROR("!is_connected(node,::DB_SHARE_IN)");
    }
    if (!RUVE_CHECK(input_values)) return -1;
    const unsigned long long m = get_lutmask(node);
    const unsigned long long h1 = m & 0xFFFFull;
    const unsigned long long h2 = (m >> 32) & 0xFFFFull;
    const int* v = input_values;
    const int a = lut_value(v, LUT_VALUE_A), b = lut_value(v, LUT_VALUE_B), c = lut_value(v, LUT_VALUE_C);
    const int p = half_bit(h1, idx4(a, b, c, lut_value(v, LUT_VALUE_D)), mirrored);
    // Normal mode adds the complement of the second half read with F; shared
    // mode adds the share-in instead.
    const int addend = shared ? lut_value(v, LUT_VALUE_SI) : 1 - half_bit(h2, idx4(a, b, c, lut_value(v, LUT_VALUE_F)), mirrored);
    // A full adder over three bits. With p = 1, carry-in 1 and a second-half bit of 1, the addend
    // is 0 and the total 2, giving carry 1 and sum 0. The carry-in value is used without testing
    // DB_CARRY_IN, so the caller must fill that slot even for the first cell of a chain.
    const int total = p + lut_value(v, LUT_VALUE_CIN) + addend;
    return want_carry ? (total >= 2 ? 1 : 0) : total % 2;
}

int RUVE_NET_UTIL_6LUT::evaluate_shareout(CDB_ATOM_NODE* node, int* input_values, bool mirrored) {
    if (!RUVE_CHECK(node)) return -1;
    RUVE_ASSERT(node->is_lcell_comb());
    if (!is_connected(node, DB_SHARE_OUT)) return -1;
    if (!RUVE_CHECK(input_values)) return -1;
    const unsigned long long h2 = (get_lutmask(node) >> 32) & 0xFFFFull;
    const int* v = input_values;
    // The share output reads the second half with D as fourth input, not F as the adder does. This
    // is why D must stay in remove_unused_lut_inputs_for_arithmetic_mode_node when DB_SHARE_OUT is
    // connected and the second half depends on it.
    return half_bit(h2,
                    idx4(lut_value(v, LUT_VALUE_A), lut_value(v, LUT_VALUE_B), lut_value(v, LUT_VALUE_C),
                         lut_value(v, LUT_VALUE_D)),
                    mirrored);
}
