/*
 * Narrows 6-LUT decomposition to functions whose 64-bit masks the cell can hold. A proposed cut
 * passes through is_bdd_cut_legal, which hands each encoding function to is_bdd_legal_for_lut;
 * that builds a mask with create_mask_rec and puts it to the legalizer. The same legalizer is
 * consulted again when a mask is written, but there the answer only decides whether a warning is
 * logged.
 */
#include "db/ruve/ruve_bdd_syn_dzl.h"

#include <cinttypes>
#include <cmath>

#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_legalizer.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cdb/cdb.h"
#include "suite/mem/mem.h"

namespace {
// The dorrel cell delay estimate, read before the base's construction ends.
double dorrel_lut_delay(RUVE_TIMING* timing) { return timing ? 2.5 * timing->get_dorrel_internal_delay() : 0.0; }
}  // namespace

RUVE_BDD_SYN_DZL::RUVE_BDD_SYN_DZL(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_BDD_SYN_6LUT(api, parameters) {
    m_legalizer = mem_new_wrapper<RUVE_LEGALIZER>(__FILE__, api);
    // Without timing data the delay passed to the base is 0; otherwise it is 2.5 times the
    // internal delay, so 100 gives 250.
    finish_construction("family: dorrel", 6, dorrel_lut_delay(m_timing), 0);
}

RUVE_BDD_SYN_DZL::~RUVE_BDD_SYN_DZL() {
    if (m_legalizer) mem_delete_wrapper(m_legalizer);
    m_legalizer = nullptr;
}

void RUVE_BDD_SYN_DZL::create_mask_rec(BDD_VBDD f, const std::vector<int>& vars, int depth, uint64_t& mask,
                                       int index) {
    // An empty f or an absent manager leaves the caller's mask as it was, so callers must
    // initialise it.
    if (f.is_empty() || !m_bdd_mgr) return;
    static const bool positive[10] = {true, true, true, true, true, true, true, true, true, true};
    mask_rec(f, vars, positive, depth, mask, index);
}

bool RUVE_BDD_SYN_DZL::is_bdd_legal_for_lut(BDD_VBDD f) {
    std::vector<int> vars;
    if (!f.is_empty()) f.build_support(&vars);
    // Small supports return before a mask is built, so the legalizer is consulted from five
    // variables up.
    if (vars.size() < 5) return true;
    uint64_t mask = 0;
    create_mask_rec(f, vars, 0, mask, 0);
    // With no legalizer nothing can be confirmed, so a function of five or more variables is
    // refused.
    if (!m_legalizer || !m_legalizer->is_lutmask_legal_by_rotation(mask)) {
        RUVE_DEBUG.msg(100, "VYK_DEBUG: PROPOSED Lutmask %" PRIX64 " created by BDD_SYN is non-legal!", mask);
        return false;
    }
    return true;
}

bool RUVE_BDD_SYN_DZL::is_bdd_cut_legal(BDD_VBDD f, int level, bool fits) {
    if (f.is_empty() || !m_bdd_mgr) return false;
    bool legal = true;
    {
        // The inner block destroys these BDD handles before garbage_collect runs below, so the
        // temporary functions no longer hold references through them.
        std::vector<BDD_VBDD> cut_nodes;
        f.get_cut_nodes(level, &cut_nodes);
        const int n = static_cast<int>(cut_nodes.size());
        if (n == 0) {
            RUVE_INTERNAL_ERROR("num_cut_nodes");
            return false;
        }
        // ceil(log2 n): no encoding for a single node.
        const int k = n == 1 ? 0 : n <= 128 ? bit_count(n) : static_cast<int>(std::ceil(std::log(n) / std::log(2.0)));
        std::vector<BDD_VBDD> encodings;
        // One function is built per code bit. A single cut node gives k = 0, so no encoding is
        // tested and only the remaining function can fail.
        for (int t = 0; t < k; ++t) encodings.push_back(bdd_for_new_var(f, level, t, cut_nodes));
        for (const BDD_VBDD& encoding : encodings) {
            if (!is_bdd_legal_for_lut(encoding)) {
                legal = false;
                break;
            }
        }
        // The function that would remain after the cut, over the variables
        // the encoding records would get.
        if (legal && fits) legal = is_bdd_legal_for_lut(encode_cut(cut_nodes, k, static_cast<int>(m_oterms.size())));
    }
    m_bdd_mgr->garbage_collect();
    return legal;
}

void RUVE_BDD_SYN_DZL::set_lut_mask(CDB_ATOM_NODE* node, CDB_LUTMASK lutmask) {
    // The node must be checked before the warning, which reads its id.
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return;
    }
    const uint64_t mask = lutmask.get_value();
    if (!m_legalizer || !m_legalizer->is_lutmask_legal_by_rotation(mask))
        RUVE_DEBUG.msg(100, "Warning: Lutmask %" PRIX64 " on %d created by BDD_SYN is non-legal!", mask, node->get_id());
    m_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(node, lutmask, false);
}
