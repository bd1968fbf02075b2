/*
 * Answers the family questions of the rewiring search for 4-LUT cells, mostly through the node
 * checks and fanout helper that RUVE_RWR shares between families. The concrete class derives its
 * delays from the LUT pins and hands them to set_family. Questions without a rule for these cells
 * go to no_rule, which reports a null node and answers 0.
 */
#include "db/ruve/ruve_rwr_4lut.h"

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_rwr_szr_style.h"
#include "suite/cdb/cdb.h"

RUVE_RWR_SZR_STYLE::RUVE_RWR_SZR_STYLE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_RWR_4LUT(api, parameters) {
    const int delay_d = lut_pin_delay(503, DB_DATA_D);
    // The first delay is what a signal loses by moving from input D to input A. The second is cut
    // to a whole number: a D delay of 101 gives 252, not 252.5.
    set_family(parameters, lut_pin_delay(503, DB_DATA_A) - delay_d, int(2.5 * delay_d), 13, 4);
}

bool RUVE_RWR_4LUT::is_rewirable(CDB_ATOM_NODE* node) { return is_lcell_a_lut(node); }

bool RUVE_RWR_4LUT::is_datac_cin(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    // The cell's input rule: C reads the carry-in, connected or open (then
    // 0), unless bit 29 puts it on DB_DATA_C.  Asking changes nothing: a
    // swap keeps what C reads.
    return node->get_lut_input_port(2) == DB_CARRY_IN;
}

int RUVE_RWR_4LUT::get_num_inputs_in_ale(CDB_ATOM_NODE* node) { return no_rule(node); }

bool RUVE_RWR_4LUT::is_belvick_atom_dont_touch(CDB_ATOM_NODE* node) { return no_rule(node); }

bool RUVE_RWR_4LUT::is_oterm_comb_out_not_marked_as_dont_touch(CDB_ATOM_OTERM* oterm) {
    if (!oterm) {
        RUVE_INTERNAL_ERROR("oterm");
        return false;
    }
    return is_rewirable_comb_out(oterm);
}

// This test and the critical one below both answer false for the same port, so a false from one
// does not imply a true from the other.
bool RUVE_RWR_4LUT::is_a_non_critical_belvick_port(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE) { return no_rule(node); }

bool RUVE_RWR_4LUT::is_a_critical_belvick_port(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE) { return no_rule(node); }

int RUVE_RWR_4LUT::determine_duplicate(RUVE_RWR_SWAP* swap) { return set_duplicate_from_fanout(swap); }

bool RUVE_RWR_4LUT::is_lcell_a_lut(CDB_ATOM_NODE* node) { return is_lut_atom(node); }

bool RUVE_RWR_4LUT::is_inverta_connected(CDB_ATOM_NODE* node) { return no_rule(node); }

int RUVE_RWR_4LUT::inputs_feeding_lutout_only(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE* feeds_lutout) {
    return lut_inputs_outside_carry_chain(node, feeds_lutout);
}

bool RUVE_RWR_4LUT::is_lcell_movable(CDB_ATOM_NODE* node) { return is_outside_carry_chain(node); }
