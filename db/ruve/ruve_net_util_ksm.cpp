#include "db/ruve/ruve_net_util_ksm.h"

#include "db/ruve/ruve_global.h"
#include "suite/cdb/cdb.h"

bool RUVE_NET_UTIL_KSM::is_lcell_part_of_a_carry_chain(const CDB_ATOM_NODE* lcell_atom) const {
    if (!RUVE_CHECK(lcell_atom)) return false;
    RUVE_ASSERT(lcell_atom->is_lcell());
    return is_connected(lcell_atom, DB_CARRY_OUT) || is_connected(lcell_atom, DB_CARRY_IN) ||
           is_connected(lcell_atom, DB_CIN0) || is_connected(lcell_atom, DB_CIN1) ||
           is_connected(lcell_atom, DB_COUT0) || is_connected(lcell_atom, DB_COUT1);
}

bool RUVE_NET_UTIL_KSM::is_in_qfbk_mode(const CDB_ATOM_NODE* node) const {
    return node && node->test_bit(CDB_ATOM_BIT_QFBK);
}

bool RUVE_NET_UTIL_KSM::is_lcell(const CDB_ATOM_NODE* node) const { return node && node->is_lcell(); }

bool RUVE_NET_UTIL_KSM::is_ff(const CDB_ATOM_NODE*) const { return false; }

bool RUVE_NET_UTIL_KSM::is_lut(const CDB_ATOM_NODE* node) const { return node && node->is_lcell(); }

bool RUVE_NET_UTIL_KSM::is_in_extended_mode(const CDB_ATOM_NODE*) const { return false; }

bool RUVE_NET_UTIL_KSM::is_register_present(const CDB_ATOM_NODE* node) const {
    RUVE_ASSERT(node && is_lcell( node ));
    if (!node) return false;
    return is_connected(node, DB_REG_OUT) || is_in_qfbk_mode(node);
}

// ---------------------------------------------------------------------------
// LUT masks and LUT evaluation
// ---------------------------------------------------------------------------

// The first term that exists among `ports`, null when none does.
static CDB_ATOM_OTERM* first_existing_oterm(const CDB_ATOM_NODE* node, const DB_OUTPUT_PORT_TYPE* ports, int count) {
    for (int k = 0; k < count; ++k)
        if (CDB_ATOM_OTERM* oterm = node->get_output_term_by_type(ports[k], 0)) return oterm;
    return nullptr;
}

static const DB_OUTPUT_PORT_TYPE KSM_CARRY_OUTPUTS[3] = {DB_CARRY_OUT, DB_COUT0, DB_COUT1};

bool RUVE_NET_UTIL_KSM::is_in_arithmetic_mode(const CDB_ATOM_NODE* node) const {
    if (!RUVE_CHECK(node)) return false;
    return is_connected(node, DB_CARRY_OUT) || is_connected(node, DB_COUT0) || is_connected(node, DB_COUT1);
}

CDB_LUTMASK RUVE_NET_UTIL_KSM::get_lutmask_for_virtual_mux(int) {
    RUVE_INTERNAL_ERROR("This function is not supported by KSM");
    return CDB_LUTMASK();
}

int RUVE_NET_UTIL_KSM::remove_unused_lut_inputs(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return 0;
    const unsigned long long sum_mask = get_strictly_non_carry_lutmask_for_kesmin_lcell(node);
    if (is_in_arithmetic_mode(node))
        return remove_unused_4_input_lut_inputs(node, true, sum_mask, get_carry_lutmask(node));
    return remove_unused_4_input_lut_inputs(node, false, sum_mask, 0);
}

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
    if (!is_connected(node, DB_COMB_OUT) && !is_connected(node, DB_REG_OUT)) return -1;
    if (!RUVE_CHECK(input_values)) return -1;
    return lut4_value(get_lutmask(node), input_values, node->test_bit(CDB_ATOM_BIT_DATAC_IS_CIN));
}

int RUVE_NET_UTIL_KSM::compute_sumout_of_lut(CDB_ATOM_NODE*, int*) {
    RUVE_INTERNAL_ERROR("Family not supported by this function");
    return 0;
}

int RUVE_NET_UTIL_KSM::compute_carryout_of_lut(CDB_ATOM_NODE* node, int* input_values) {
    if (!RUVE_CHECK(node)) return -1;
    RUVE_ASSERT(node->is_lcell());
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
