// RUVE_TIMING: the marks for incremental rebuild of the timing netlist, the
// refresh in both timing modes and the incremental estimator hand-off.
#include <set>
#include <utility>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_timing.h"
#include "db/ruve/ruve_timing_ite.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/mem/mem.h"
#include "suite/tolma/tolma.h"

// The environment receives this object and is relied on to have set m_tdc_utility by the time its
// call returns, so the member is tested afterwards; without an environment it stays as it was.
void RUVE_TIMING::init_tdc_utility() {
    RUVE_ENV* env = m_fsyn_api ? m_fsyn_api->m_ruve_env : nullptr;
    if (!env) {
        RUVE_INTERNAL_ERROR("ruve_env");
        return;
    }
    env->init_tdc_utility(this, true, false, false, true, true, true);
    if (!m_tdc_utility) RUVE_INTERNAL_ERROR("m_tdc_utility");
}

// Records the id twice over: the list keeps order and repeats and is what the environment receives
// at the refresh, while the set answers whether a node is marked. A missing environment or a
// stitched node is reported, yet the mark is still made.
void RUVE_TIMING::mark_node_for_incremental_rebuild(CDB_ATOM_NODE* node, bool deleted) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return;
    }
    RUVE_ENV* ruve_env = m_fsyn_api ? m_fsyn_api->m_ruve_env : nullptr;
    if (!ruve_env)
        RUVE_INTERNAL_ERROR("ruve_env");
    else if (ruve_env->is_stitched_node(node->get_id()))
        RUVE_INTERNAL_ERROR("!ruve_env->is_stitched_node(node->get_id())");
    // A deleted atom's terms are forgotten while they still exist.
    if (deleted && !m_ba_delays.empty())
        for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) forget_input_term(iterm);
    m_taint_change_list.push_back(node->get_id());
    m_taint_change_set.insert(static_cast<unsigned>(node->get_id()));
    if (m_use_itest && m_itest) m_itest->mark_node_for_analysis(node, deleted);
    m_need_timing_update = true;
}

// With smart tainting a driven connection marks neither end yet: the pair waits until
// refresh_tdb_netlist picks one end, which can spare the other a rebuild. Without it both ends are
// marked at once. A connection without a source marks its sink in either mode.
void RUVE_TIMING::mark_edge_for_incremental_rebuild(CDB_ATOM_ITERM* iterm, bool for_itest) {
    if (!iterm) {
        RUVE_INTERNAL_ERROR("iterm");
        return;
    }
    CDB_ATOM_NODE* sink = iterm->get_my_node();
    CDB_ATOM_OTERM* source_oterm = iterm->get_source();
    CDB_ATOM_NODE* source = source_oterm ? source_oterm->get_my_node() : nullptr;
    if (m_use_smart_tainting) {
        if (source_oterm) {
            // The second id is -1 when the source terminal has no node; take_marked_atom_ids drops
            // such negative ids.
            m_pending_edge_marks.emplace_back(atom_id_of_input(iterm), source ? source->get_id() : -1);
        } else {
            mark_node_for_incremental_rebuild(sink, false);
        }
    } else {
        mark_node_for_incremental_rebuild(sink, false);
        if (source_oterm) mark_node_for_incremental_rebuild(source, false);
    }
    // A pair that was only deferred above has not reached the estimator, so these calls tell it
    // now. Node marks notify the estimator themselves, whatever for_itest says.
    if (m_use_itest && for_itest && m_itest) {
        m_itest->mark_node_for_analysis(sink, false);
        if (source_oterm) m_itest->mark_node_for_analysis(source, false);
    }
}

// Ends of connections still waiting in m_pending_edge_marks do not count as marked here. The cast
// matches the one used on insertion.
bool RUVE_TIMING::is_node_marked_for_incremental_rebuild(int atom_id) const {
    return m_taint_change_set.count(static_cast<unsigned>(atom_id)) != 0;
}

std::set<int> RUVE_TIMING::get_marked_node_ids() const {
    std::set<int> ids;
    for (unsigned id : m_taint_change_set.sorted()) ids.insert(static_cast<int>(id));
    return ids;
}

std::set<std::pair<int, int>> RUVE_TIMING::get_marked_edges() const {
    return std::set<std::pair<int, int>>(m_pending_edge_marks.begin(), m_pending_edge_marks.end());
}

// Hands the marks over and forgets them, so an incremental refresh right afterwards finds nothing
// changed. Both ends of a waiting connection are included, where the refresh would pick one: node
// mark 7 with the pair (12, -1) gives {7, 12}.
std::set<int> RUVE_TIMING::take_marked_atom_ids() {
    std::set<int> ids = get_marked_node_ids();
    for (const auto& mark : m_pending_edge_marks) {
        if (mark.first >= 0) ids.insert(mark.first);
        if (mark.second >= 0) ids.insert(mark.second);
    }
    m_pending_edge_marks.clear();
    m_taint_change_list.clear();
    m_taint_change_set.clear();
    m_need_timing_update = false;
    return ids;
}

bool RUVE_TIMING::refresh_tdb_netlist(bool incremental, bool second) {
    // The request is used up before any early return, so it forces one refresh even if that
    // refresh then fails. Clearing incremental also keeps the TOLMA branch from skipping its sync.
    const bool forced = m_next_refresh_must_be_full;
    if (forced) {
        m_next_refresh_must_be_full = false;
        incremental = false;
    }

    if (m_timing_mode == RUVE_TIMING_MODE_TOLMA) {
        // Both lists are tested because a connection marked under smart tainting may be in the
        // pending list alone.
        if (incremental && m_pending_edge_marks.empty() && m_taint_change_list.empty()) {
            RUVE_DEBUG.msg(1, "No changes; not syncing TOLMA to atom netlist");
            return true;
        }
        RUVE_DEBUG.msg(1, "Syncing TOLMA to changed atom netlist");
        if (RUVE_CHECK(m_tolma) && m_fsyn_api) m_tolma->sync_to_netlist(m_fsyn_api->get_atom_netlist(), false);
        m_pending_edge_marks.clear();
        m_taint_change_list.clear();
        m_taint_change_set.clear();
        return true;
    }
    if (m_timing_mode != RUVE_TIMING_MODE_TDC) {
        RUVE_INTERNAL_ERROR("Invalid timing mode");
        return false;
    }

    invalidate_current_timing_snapshot();
    RUVE_ENV* ruve_env = m_fsyn_api ? m_fsyn_api->m_ruve_env : nullptr;
    if (!ruve_env) {
        RUVE_INTERNAL_ERROR("ruve_env");
        return false;
    }

    // The configuration switch wins over the caller's wish for an incremental refresh.
    if (cfg_is_on("fsyn_disable_ia2t") || !incremental) {
        RUVE_DEBUG.msg(1, "INCREMENTAL IS %s", "OFF");
        if (m_fsyn_api->m_netlist_change_flags > 1) {
            RUVE_DEBUG.msg(1, "Registered have changed so TAN will be forced to rebuild from scratch.");
            ruve_env->force_timing_rebuild();
            m_tdc_utility = nullptr;
        }
        incremental = false;
    } else {
        RUVE_DEBUG.msg(1, "INCREMENTAL IS %s", "ON");
    }

    // Resolve the connection marks: one end each, none when an end is
    // already marked.  Marking a node adds no connection mark, so the list
    // is read in place and then emptied: it keeps its memory for the edits
    // until the next refresh, which mark about as many connections.
    for (const auto& mark : m_pending_edge_marks) {
        // Marks made by this loop count too: with no stitched nodes and no earlier marks, the
        // pairs (5,3), (6,3), (5,9) mark 5, then 6, and the third is skipped because 5 is marked.
        if (is_node_marked_for_incremental_rebuild(mark.first) || is_node_marked_for_incremental_rebuild(mark.second))
            continue;
        // The first id is preferred; the second stands in when the first belongs to a stitched
        // node.
        CDB_ATOM_NODE* atom = m_fsyn_api->get_atom_from_int_id(mark.first);
        if (ruve_env->is_stitched_node(mark.first)) {
            atom = m_fsyn_api->get_atom_from_int_id(mark.second);
            if (ruve_env->is_stitched_node(mark.second))
                RUVE_INTERNAL_ERROR("!ruve_env->is_stitched_node(node->get_id())");
        }
        // An atom deleted since the mark has already marked itself.
        if (atom) mark_node_for_incremental_rebuild(atom, false);
    }
    m_pending_edge_marks.clear();

    // Here taint_all takes the place of the explicit list, so the collected ids are not passed on.
    if (forced) {
        RUVE_DEBUG.msg(1, "Forcing full rebuild");
        ruve_env->taint_all();
        ruve_env->init_tdc_utility(this, false, false, true, true, true, true);
    } else if (!m_taint_change_list.empty()) {
        if (RUVE_DEBUG.writes(100))
            for (unsigned id : m_taint_change_set.sorted()) RUVE_DEBUG.msg(100, "changed_node: %d", static_cast<int>(id));
        RUVE_DEBUG.msg(1, "TAINT_CHANGE_SET SIZE IS %d", static_cast<int>(m_taint_change_set.size()));
        ruve_env->get_taint_change_set(m_taint_change_list);
        ruve_env->init_tdc_utility(this, false, false, !incremental, second, true, true);
    } else {
        // The environment is still asked for the utility, because the return value tests
        // m_tdc_utility.
        RUVE_DEBUG.msg(1, "TAINT_CHANGE_SET SIZE IS %d", 0);
        RUVE_DEBUG.msg(1, "Refresh is not necessary: no nodes changed");
        ruve_env->init_tdc_utility(this, false, false, false, true, true, true);
    }
    m_fsyn_api->m_netlist_change_flags = 0;
    m_taint_change_list.clear();
    m_taint_change_set.clear();
    return m_tdc_utility != nullptr;
}

// The same switch makes refresh_tdb_netlist drop an incremental request, so this answer and the
// refresh agree.
bool RUVE_TIMING::is_incremental_a2t_supported() const { return !cfg_is_on("fsyn_disable_ia2t"); }

bool RUVE_TIMING::is_timing_restore_supported() const { return !cfg_is_on("fsyn_disable_ia2t"); }

// Replaces the estimator even when it was already on, so whatever the old one had gathered is
// lost. The new one has run no analysis yet, hence the reset of the done flag.
void RUVE_TIMING::set_use_incremental_timing_estimation(bool on) {
    mem_delete_wrapper(m_itest);
    m_itest = nullptr;
    m_use_itest = on;
    if (on) m_itest = mem_new_wrapper<RUVE_TIMING_ITE>(__FILE__, m_fsyn_api);
    m_itest_done_full_timing_analysis = false;
}

void RUVE_TIMING::track_copy_oterm_timing_assignment_for_itest(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to) {
    if (!m_use_itest || !m_itest) {
        RUVE_INTERNAL_ERROR("m_use_itest");
        return;
    }
    m_itest->track_copy_oterm_timing_assignment(from, to);
}
