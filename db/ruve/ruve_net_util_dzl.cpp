#include "db/ruve/ruve_net_util_dzl.h"

#include "db/ruve/ruve_global.h"
#include "suite/cdb/cdb.h"

bool RUVE_NET_UTIL_DZL::is_ff(const CDB_ATOM_NODE* node) const { return node && node->is_lcell_ff(); }

// ---------------------------------------------------------------------------
// LUT masks and LUT evaluation: the dorrel cell reads its masks in natural order
// ---------------------------------------------------------------------------

unsigned long long RUVE_NET_UTIL_DZL::get_lutmask(CDB_ATOM_NODE* node) const { return read_lutmask(node, false); }

int RUVE_NET_UTIL_DZL::compute_shareout_of_lut(CDB_ATOM_NODE* node, int* input_values) {
    return evaluate_shareout(node, input_values, false);
}

int RUVE_NET_UTIL_DZL::compute_combout_of_lut_normal_mode(CDB_ATOM_NODE* node, int* input_values) {
    return evaluate_normal_mode(node, input_values, false);
}

int RUVE_NET_UTIL_DZL::compute_combout_of_lut_extended_mode(CDB_ATOM_NODE* node, int* input_values) {
    return evaluate_extended_mode(node, input_values, false);
}

int RUVE_NET_UTIL_DZL::compute_sumout_of_lut_in_shared_arithmetic_mode(CDB_ATOM_NODE* node, int* input_values) {
    return evaluate_arithmetic(node, input_values, false, true, false);
}

int RUVE_NET_UTIL_DZL::compute_sumout_of_lut_in_normal_arithmetic_mode(CDB_ATOM_NODE* node, int* input_values) {
    return evaluate_arithmetic(node, input_values, false, false, false);
}

int RUVE_NET_UTIL_DZL::compute_carryout_of_lut_in_shared_arithmetic_mode(CDB_ATOM_NODE* node, int* input_values) {
    return evaluate_arithmetic(node, input_values, false, true, true);
}

int RUVE_NET_UTIL_DZL::compute_carryout_of_lut_in_normal_arithmetic_mode(CDB_ATOM_NODE* node, int* input_values) {
    return evaluate_arithmetic(node, input_values, false, false, true);
}
