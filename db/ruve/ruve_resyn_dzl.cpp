// LUT resynthesis: the dorrel class (family 27).
#include "db/ruve/ruve_resyn_dzl.h"
#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"

RUVE_RESYN_DZL::RUVE_RESYN_DZL(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_RESYN_6LUT(api, parameters), m_legalizer(api) {
    RUVE_TIMING* t = timing();
    // Without a timing object the stage delay becomes 0.0, so construction still completes.
    set_stage_delay(t ? double(t->get_dorrel_internal_delay()) : 0.0, true);
    set_guardband_slack();
    read_parameters(parameters);
}

bool RUVE_RESYN_DZL::contains_resynth_lut(CDB_ATOM_NODE* node) {
    if (!present(node, "node")) return false;
    if (!node->is_lcell_comb() || m_net_util->is_lcell_part_of_a_carry_chain(node)) return false;
    // With no API there is no record type to ask for, and a cell that passed the tests above is
    // accepted.
    return !m_api || m_api->get_cell_record_type_from_node(node) != 7;
}

void RUVE_RESYN_DZL::reset_lut_flags(CDB_ATOM_NODE*) {}

bool RUVE_RESYN_DZL::is_fn_legal_for_lut(BDD_VBDD f, const std::vector<int>& support) {
    if (support.size() <= 4) return true;
    // The 64 bits hold one row for each input combination of a six-input function, so the support
    // must not exceed 6 variables here. A missing legalizer refuses the function.
    uint64_t mask = 0;
    create_mask_rec(f, support, 0, &mask, 0);
    CUT_ATOM_DORREL_LEGALIZER* legalizer = m_legalizer.get_atom_legalizer();
    return legalizer && legalizer->is_lutmask_legal_by_rotation(mask);
}
