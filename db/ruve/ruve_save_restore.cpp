/*
 * Saves netlist states through the API and returns to one of them in a later run. do_iter first
 * drops records made in another flow, then either goes back to entry 0 or, with BEST set, to an
 * entry whose figure of merit exceeds the present one. save_netlist and restore_netlist keep the
 * static lists in step with the environment's save slots. These lists outlive each object, so one
 * instance can restore what an earlier one saved.
 */
#include "db/ruve/ruve_save_restore.h"

#include <cstdlib>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_parameter_keys.h"
#include "db/ruve/ruve_timing.h"

// Parallel lists indexed by entry: the environment's slot number, the figure of merit at saving
// and the flow that was running. An entry is a position here, not a slot number, and all three
// lists must grow and be cleared together.
std::vector<int> RUVE_SAVE_RESTORE::m_saved_netlists;
std::vector<double> RUVE_SAVE_RESTORE::m_saved_netlist_foms;
std::vector<int> RUVE_SAVE_RESTORE::m_saved_netlist_flows;

RUVE_SAVE_RESTORE::RUVE_SAVE_RESTORE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_ALGORITHM_BASE(api, parameters),
      m_best(restores_best(parameters)),
      m_net_util(nullptr),
      m_cdb_interface(nullptr) {
    RUVE_DEBUG.msg(100, "RUVE_SAVE_RESTORE Created.");
    m_net_util = api ? api->m_fsyn_net_util : nullptr;
    if (!m_net_util) RUVE_INTERNAL_ERROR("m_net_util");
    m_cdb_interface = api ? api->m_fsyn_cdb_interface : nullptr;
    if (!m_cdb_interface) RUVE_INTERNAL_ERROR("m_cdb_interface");
}

bool RUVE_SAVE_RESTORE::restores_best(const RUVE_ALGORITHM_PARAMETERS* parameters) {
    return RUVE_PARAMETER_READER("SAVE_RESTORE", parameters).integer("BEST") != 0;
}

RUVE_SAVE_RESTORE::~RUVE_SAVE_RESTORE() { RUVE_DEBUG.msg(100, "RUVE_SAVE_RESTORE Destroyed"); }

double RUVE_SAVE_RESTORE::current_fom() {
    return m_timing ? static_cast<double>(m_timing->get_figure_of_merit(false)) : 0.0;
}

int RUVE_SAVE_RESTORE::running_flow() const {
    RUVE_EXPERT* expert = m_api ? m_api->get_fsyn_expert() : nullptr;
    if (!expert) return -1;
    // The first running flow in enum order wins. The result -1 covers both no running flow and no
    // expert object.
    for (int flow = 0; flow < NUM_FSYN_FLOWS; ++flow)
        if (expert->is_fsyn_running(static_cast<e_fsyn_flow>(flow))) return flow;
    return -1;
}

int RUVE_SAVE_RESTORE::save_netlist(bool as_first) {
    const double fom = current_fom();
    const int flow = running_flow();
    const int number = m_api ? m_api->save_netlist() : -1;
    int entry = 0;
    if (as_first) {
        // Entry 0 is overwritten, not inserted, so later entries keep their positions. An empty
        // list first gets one element to write to.
        if (m_saved_netlists.empty()) m_saved_netlists.resize(1);
        m_saved_netlist_foms.resize(m_saved_netlists.size());
        m_saved_netlist_flows.resize(m_saved_netlists.size(), flow);
        m_saved_netlists[0] = number;
        m_saved_netlist_foms[0] = fom;
        m_saved_netlist_flows[0] = flow;
    } else {
        m_saved_netlists.push_back(number);
        m_saved_netlist_foms.push_back(fom);
        m_saved_netlist_flows.resize(m_saved_netlists.size(), flow);
        m_saved_netlist_flows.back() = flow;
        entry = static_cast<int>(m_saved_netlists.size());
    }
    RUVE_DEBUG.msg(1, "RUVE_SAVE_RESTORE: Saving netlist with FOM %f in save slot %d, entry %d.", fom, number, entry);
    return entry;
}

void RUVE_SAVE_RESTORE::restore_netlist(int entry) {
    if (entry < 0 || entry >= static_cast<int>(m_saved_netlists.size())) {
        RUVE_INTERNAL_ERROR("netlist >= 0 && netlist < (int)m_saved_netlists.size()");
        return;
    }
    const int number = m_saved_netlists[entry];
    const double fom = entry < static_cast<int>(m_saved_netlist_foms.size()) ? m_saved_netlist_foms[entry] : 0.0;
    RUVE_DEBUG.msg(1, "RUVE_SAVE_RESTORE: Restoring netlist with FOM %f in save slot %d, entry %d.", fom, number,
                   entry);
    // A state can be restored only once: the environment cleared it.
    if (number == INVALID_NETLIST) {
        RUVE_INTERNAL_ERROR("m_saved_netlists[netlist] != INVALID_NETLIST");
        return;
    }
    if (!m_api) return;
    m_api->restore_netlist(number);
    // The spent entry is marked, not erased, because erasing it would shift the positions of the
    // entries after it.
    m_saved_netlists[entry] = INVALID_NETLIST;
    // Timing must be renewed before the figure of merit is read again, as do_iter does when it
    // saves right after a restore. A failure is reported, but the restored netlist stays.
    if (!m_api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(false, false, 0.0f, false,
                                                                                         false, false))
        RUVE_INTERNAL_ERROR("icp_ok");
}

void RUVE_SAVE_RESTORE::cleanup_netlists(RUVE_API*) {
    RUVE_DEBUG.msg(1, "RUVE_SAVE_RESTORE: cleaning up netlists.");
    m_saved_netlists.clear();
    m_saved_netlist_foms.clear();
    m_saved_netlist_flows.clear();
}

bool RUVE_SAVE_RESTORE::forget_entries_of_other_flows() {
    const int flow = running_flow();
    int other = 0;
    int saved_in = flow;
    for (size_t entry = 0; entry < m_saved_netlists.size(); ++entry) {
        const int entry_flow = entry < m_saved_netlist_flows.size() ? m_saved_netlist_flows[entry] : -1;
        // Spent entries cannot be restored, so their flow does not matter. An entry without a
        // recorded flow counts as -1 and matches only when no flow is running.
        if (m_saved_netlists[entry] == INVALID_NETLIST || entry_flow == flow) continue;
        if (other++ == 0) saved_in = entry_flow;
    }
    if (other == 0) return false;
    // The environment keeps their states until it clears them, as for any
    // forgotten entry.
    RUVE_DEBUG.msg(1,
                   "RUVE_SAVE_RESTORE: forgetting %d netlist(s) saved in flow %d, not restored in flow %d: the "
                   "netlist was clustered or placed since, so their atom locations and figures of merit do not "
                   "apply.",
                   other, saved_in, flow);
    // One foreign entry empties the lists completely, including entries of the current flow. With
    // entries from flows 2, 2 and 3 while flow 3 runs, two are counted, the message names flow 2
    // and all three go.
    cleanup_netlists(m_api);
    return true;
}

int RUVE_SAVE_RESTORE::do_iter() {
    // A run with BEST after forgetting goes on as a run with no better entry.
    const bool forgot = forget_entries_of_other_flows();
    // With no entries, a run without BEST just records the present state for later. A run with
    // BEST passes this point only if entries were forgotten just now; otherwise the empty list is
    // reported and the state is still saved.
    if (m_saved_netlists.empty() && !(m_best && forgot)) {
        if (m_best) RUVE_INTERNAL_ERROR("!m_best");
        save_netlist(false);
        return 0;
    }
    if (!m_best) {
        // The present state must be saved before entry 0 replaces it. Restoring uses entry 0 up,
        // so the restored state is saved again in its place. If A was saved first and the netlist
        // is now B, the lists end as A, B with A active, and the next run can return to A again.
        save_netlist(false);
        restore_netlist(0);
        save_netlist(true);
        return 0;
    }
    const double cur = current_fom();
    int chosen = -1;
    for (int entry = 0; entry < static_cast<int>(m_saved_netlists.size()); ++entry) {
        if (m_saved_netlists[entry] == INVALID_NETLIST) continue;
        const double saved = entry < static_cast<int>(m_saved_netlist_foms.size()) ? m_saved_netlist_foms[entry] : 0.0;
        // The comparison is strict, so an entry that only equals the present figure never causes a
        // restore.
        if (saved > cur) chosen = entry;
    }
    if (chosen >= 0) restore_netlist(chosen);
    // The restore above needs the entry's position, so clearing has to wait until here. The save
    // then starts a new list whose sole entry is the state now active, whether restored or kept.
    cleanup_netlists(m_api);
    save_netlist(true);
    return 0;
}
