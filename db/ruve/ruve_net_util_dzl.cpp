/*
 * Estimates the delay between LABs by sampling the placed atoms, and makes the inherited 6-input
 * evaluation read masks in natural index order. The estimate walks the grid column by column with
 * running totals that carry over from one column to the next. For evaluation the base class picks
 * the mode and calls the matching virtual method; the overrides here hand the work back to its
 * shared evaluators with mirrored set to false.
 */
#include "db/ruve/ruve_net_util_dzl.h"

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_global.h"
#include "suite/cdb/cdb.h"

bool RUVE_NET_UTIL_DZL::is_ff(const CDB_ATOM_NODE* node) const { return node && node->is_lcell_ff(); }

// ---------------------------------------------------------------------------
// LAB delay estimates
// ---------------------------------------------------------------------------

int RUVE_NET_UTIL_DZL::compute_lab_to_lab_delay() {
    int width = 0;
    int height = 0;
    if (!get_lab_grid(&width, &height)) return 0;
    RUVE_CHIP_MAP* chip_map = m_fsyn_api->get_fsyn_chip_map();
    RUVE_ENV* env = m_fsyn_api->get_ruve_env();
    const bool with_drive_strength = m_fsyn_api->get_base_family_code() == 27;
    int total_sum = 0;
    int total_count = 0;
    int samples = 0;
    int result = 0;
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            if (!m_fsyn_api->can_lcell_go_to_location(x, y)) continue;
            RUVE_LOC location;
            location.x_loc = x;
            location.y_loc = y;
            const std::vector<int> ids = chip_map->get_vector_of_node_ids_at_location(location);
            if (ids.empty()) continue;
            // Only the front atom is tried: if it is neither LUT nor register, or its output is
            // unconnected, the location gives no sample.
            CDB_ATOM_NODE* sample_node = m_fsyn_api->get_atom_from_int_id(ids.front());
            if (!RUVE_CHECK(sample_node)) continue;  // the location is skipped

            CDB_ATOM_OTERM* sample_out = nullptr;
            if (is_lut(sample_node))
                sample_out = sample_node->get_output_term_by_type(DB_COMB_OUT, 0);
            else if (is_ff(sample_node))
                sample_out = sample_node->get_output_term_by_type(DB_REG_OUT, 0);
            if (is_connected(sample_out)) {
                // Stays -1 unless the family code is 27 and the environment exists.
                int drive_strength = -1;
                if (with_drive_strength && RUVE_CHECK(env)) drive_strength = env->get_oterm_drive_strength(sample_out);
                const int count_before = total_count;
                add_neighbourhood_delays(x, y, drive_strength, &total_sum, &total_count);
                // A location counts as a sample only if its neighbourhood added a delay, so ten
                // samples also guarantee a nonzero divisor below.
                if (total_count > count_before) ++samples;
            }
            // Enough samples: take the mean so far and go to the next column.
            if (samples >= 10) {
                // Integer division drops the fraction: a sum of 1010 over 40 delays gives 25. The
                // totals are not reset, so a later column replaces this with the mean of
                // everything gathered by then.
                result = total_sum / total_count;
                // Leaves only the y loop. Locations skipped by a continue above never reach this
                // test, so a later column runs on to its first location with a usable atom.
                break;
            }
        }
    }
    return result;
}

int RUVE_NET_UTIL_DZL::compute_lab_internal_delay() { return 0; }

// ---------------------------------------------------------------------------
// LUT masks and LUT evaluation: the dorrel cell reads its masks in natural order
// ---------------------------------------------------------------------------

unsigned long long RUVE_NET_UTIL_DZL::get_lutmask(CDB_ATOM_NODE* node) const { return read_lutmask(node, false); }

// The share output has no shared and normal variants, so the public method itself is overridden.
// Natural order means index 5 reads mask bit 5, where the mirrored rule reads bit 63 - 5 = 58.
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

// Used when DB_SHARE_IN is not connected; the base class makes that choice.
int RUVE_NET_UTIL_DZL::compute_sumout_of_lut_in_normal_arithmetic_mode(CDB_ATOM_NODE* node, int* input_values) {
    return evaluate_arithmetic(node, input_values, false, false, false);
}

// The three flags are mirrored, shared and want_carry, in that order. All are bool, so swapping
// two compiles silently: false, true, false would give the shared-mode sum instead of this carry.
int RUVE_NET_UTIL_DZL::compute_carryout_of_lut_in_shared_arithmetic_mode(CDB_ATOM_NODE* node, int* input_values) {
    return evaluate_arithmetic(node, input_values, false, true, true);
}

int RUVE_NET_UTIL_DZL::compute_carryout_of_lut_in_normal_arithmetic_mode(CDB_ATOM_NODE* node, int* input_values) {
    return evaluate_arithmetic(node, input_values, false, false, true);
}
