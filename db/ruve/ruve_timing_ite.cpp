#include "db/ruve/ruve_timing_ite.h"

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_global.h"
#include "suite/cdb/cdb.h"
#include "suite/tdb/tdb.h"

RUVE_TIMING_ITE::RUVE_TIMING_ITE(RUVE_API* api) : m_figure_of_merit(-2147483647.0), m_fsyn_api(api) {
    if (!api) RUVE_INTERNAL_ERROR("m_fsyn_api");
}

void RUVE_TIMING_ITE::run_host_analysis() {
    RUVE_EXPERT* expert = m_fsyn_api ? m_fsyn_api->get_fsyn_expert() : nullptr;
    if (expert) expert->fix_tdb_netlist_for_virtual_nodes();
    TDC_ACCESSORIES* accessories = tdc_get_accessories();
    m_figure_of_merit = accessories->run_analysis(0, accessories->get_parameters(), true).m_figure_of_merit;
    m_marked_nodes.clear();
}

void RUVE_TIMING_ITE::perform_full_timing_analysis() { run_host_analysis(); }

void RUVE_TIMING_ITE::perform_timing_estimation() { run_host_analysis(); }

void RUVE_TIMING_ITE::mark_node_for_analysis(CDB_ATOM_NODE* node, bool deleted) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node != NULL");
        return;
    }
    m_marked_nodes.emplace_back(node->get_id(), deleted);
}

void RUVE_TIMING_ITE::track_copy_oterm_timing_assignment(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to) {
    m_tracked_copies.emplace_back(from, to);
}
