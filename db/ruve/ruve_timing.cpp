#include "db/ruve/ruve_timing.h"

#include <climits>
#include <cmath>
#include <memory>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_timing_ite.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/mem/mem.h"
#include "suite/tdb/tdb.h"

// The adjustment-factor table and the slack-ratio tables of the API are
// compiled here, once for the engine.
template class VTL_HASH<int, RUVE_ADJUSTMENT_FACTOR>;
template class VTL_HASH<CDB_ATOM_ITERM*, double, VTL_OPS<CDB_ATOM_ITERM*> >;

RUVE_TIMING::RUVE_TIMING(RUVE_API* api)
    : m_tdc_utility(nullptr),
      m_fsyn_api(api),
      m_net_util(nullptr),
      m_seed(0),
      m_initialized(false),
      m_next_refresh_must_be_full(false),
      m_timing_update_due(false),
      m_use_legacy_fom(false),
      m_analysis_performed_by_host(false),
      m_use_itest(false),
      m_figure_of_merit(-2147483647.0),
      m_itest(nullptr) {
    if (!api) RUVE_INTERNAL_ERROR("m_fsyn_api");
    m_use_legacy_fom = cfg_is_on("fsyn_use_legacy_fom", false);
    RUVE_DEBUG.msg(100, "Constructed %s", "RUVE_TIMING");
}

RUVE_TIMING::~RUVE_TIMING() {
    mem_delete_wrapper(m_itest);
    m_itest = nullptr;
    RUVE_DEBUG.msg(100, "Destroyed %s", "RUVE_TIMING");
}

void RUVE_TIMING::initialize() {
    if (!RUVE_CHECK(m_fsyn_api)) return;
    if (cfg_is_on("fsyn_use_seed", true) && m_fsyn_api->m_ruve_env) m_seed = m_fsyn_api->m_ruve_env->get_seed();
    m_net_util = m_fsyn_api->m_fsyn_net_util;
    m_initialized = true;
    RUVE_DEBUG.msg(100, "Initialized %s", "RUVE_TIMING");
}

void RUVE_TIMING::init_tdc_utility() {
    RUVE_ENV* env = m_fsyn_api ? m_fsyn_api->m_ruve_env : nullptr;
    if (!env) {
        RUVE_INTERNAL_ERROR("ruve_env");
        return;
    }
    env->init_tdc_utility(this, true, false, false, true, true, true);
    if (!m_tdc_utility) RUVE_INTERNAL_ERROR("m_tdc_utility");
}

void RUVE_TIMING::mark_node_for_incremental_rebuild(CDB_ATOM_NODE* node, bool deleted) {
    (void)deleted;
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return;
    }
    RUVE_ENV* ruve_env = m_fsyn_api ? m_fsyn_api->m_ruve_env : nullptr;
    if (ruve_env && ruve_env->is_stitched_node(node->get_id())) {
        RUVE_INTERNAL_ERROR("!ruve_env->is_stitched_node(node->get_id())");
        return;
    }
    m_marked_node_ids.insert(node->get_id());
    m_timing_update_due = true;
}

void RUVE_TIMING::mark_edge_for_incremental_rebuild(CDB_ATOM_ITERM* iterm, bool disconnected) {
    (void)disconnected;
    if (!iterm) {
        RUVE_INTERNAL_ERROR("iterm");
        return;
    }
    CDB_ATOM_OTERM* src = iterm->get_source();
    int sink_id = iterm->get_my_node() ? iterm->get_my_node()->get_id() : -1;
    int src_id = src && src->get_my_node() ? src->get_my_node()->get_id() : -1;
    m_marked_edges.insert({sink_id, src_id});
    m_timing_update_due = true;
}

std::set<int> RUVE_TIMING::take_marked_atom_ids() {
    std::set<int> ids;
    ids.swap(m_marked_node_ids);
    for (const auto& e : m_marked_edges) {
        if (e.first >= 0) ids.insert(e.first);
        if (e.second >= 0) ids.insert(e.second);
    }
    m_marked_edges.clear();
    m_timing_update_due = false;
    return ids;
}

// ---------------------------------------------------------------------------
// Refresh and analyses
// ---------------------------------------------------------------------------

namespace {

RUVE_EXPERT* expert_of(RUVE_API* api) { return api ? api->get_fsyn_expert() : nullptr; }

// A connection edge of the delay calculator (the table holds null entries
// for removed edges).
bool is_connection_edge(const TDB_EDGE* edge) { return edge && edge->is_for_tdc(); }

// Writes `delay` on all four interconnect values of the edge when its
// present values differ.
void write_ic_delay(TDB_EDGE* edge, int delay) {
    if (edge->get_max_ic_delay() != delay || edge->get_min_ic_delay() != delay) edge->set_ic_delay_all(delay);
}

}  // namespace

TDB_NETLIST* RUVE_TIMING::get_tdb_netlist() const { return tdc_get_accessories()->get_tdb_netlist(); }

std::vector<TDB_EDGE*>* RUVE_TIMING::get_tdb_edge_table(TDB_NETLIST* tdb_netlist) {
    if (!RUVE_CHECK(tdb_netlist)) return nullptr;
    std::vector<TDB_EDGE*>* edges = tdb_netlist->get_vec_of_edges();
    if (!edges) {
        RUVE_DEBUG.msg(100, "Recreating the TDB_NETLIST vector of edges.");
        tdb_netlist->create_vec_of_edges();
        edges = tdb_netlist->get_vec_of_edges();
        if (!edges) RUVE_INTERNAL_ERROR("tdb_vec_of_edges != NULL");
    }
    return edges;
}

bool RUVE_TIMING::refresh_tdb_netlist(bool incremental, bool second) {
    const bool forced = m_next_refresh_must_be_full;
    if (forced) {
        m_next_refresh_must_be_full = false;
        incremental = false;
    }
    RUVE_ENV* ruve_env = m_fsyn_api ? m_fsyn_api->m_ruve_env : nullptr;
    if (!ruve_env) {
        RUVE_INTERNAL_ERROR("ruve_env");
        return false;
    }

    if (cfg_is_on("fsyn_disable_ia2t", false) || !incremental) {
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

    std::set<int> marked = take_marked_atom_ids();
    if (forced) {
        RUVE_DEBUG.msg(1, "Forcing full rebuild");
        ruve_env->taint_all();
        ruve_env->init_tdc_utility(this, false, false, true, true, true, true);
    } else if (!marked.empty()) {
        for (int id : marked) RUVE_DEBUG.msg(100, "changed_node: %d", id);
        RUVE_DEBUG.msg(1, "TAINT_CHANGE_SET SIZE IS %d", static_cast<int>(marked.size()));
        std::vector<int> changed(marked.begin(), marked.end());
        ruve_env->get_taint_change_set(changed);
        ruve_env->init_tdc_utility(this, false, false, !incremental, second, true, true);
    } else {
        RUVE_DEBUG.msg(1, "TAINT_CHANGE_SET SIZE IS %d", 0);
        RUVE_DEBUG.msg(1, "Refresh is not necessary: no nodes changed");
        ruve_env->init_tdc_utility(this, false, false, false, true, true, true);
    }
    m_fsyn_api->m_netlist_change_flags = 0;
    return m_tdc_utility != nullptr;
}

void RUVE_TIMING::perform_timing_analysis() {
    RUVE_EXPERT* expert = expert_of(m_fsyn_api);
    if (m_use_legacy_fom) {
        if (expert) expert->fix_tdb_netlist_for_virtual_nodes();
        if (RUVE_CHECK(m_tdc_utility)) m_tdc_utility->analyze(true);
        return;
    }
    m_analysis_performed_by_host = false;
    if (expert) expert->fix_tdb_netlist_for_virtual_nodes();
    TDC_ACCESSORIES* accessories = tdc_get_accessories();
    const TDC_ANALYSIS_RECORD record = accessories->run_analysis(0, accessories->get_parameters(), true);
    m_figure_of_merit = record.m_figure_of_merit;
    RUVE_DEBUG.msg(1, "Figure of merit from TDC_ACCESSORIES is %f", m_figure_of_merit);
}

void RUVE_TIMING::do_complete_timing_analysis(bool use_locked_location_estimates) {
    RUVE_EXPERT* expert = expert_of(m_fsyn_api);
    if (!expert || !expert->is_fsyn_running_pre_placement_fsyn())
        RUVE_INTERNAL_ERROR("m_fsyn_expert->is_fsyn_running_pre_placement_fsyn()");
    refresh_tdb_netlist(true, !m_use_itest);
    annotate_estimated_delays_on_tdb(false, use_locked_location_estimates);
}

int RUVE_TIMING::estimate_delay_for_iterm(CDB_ATOM_ITERM* iterm) const {
    if (!iterm || !iterm->get_source() || !iterm->get_my_node() || !iterm->get_source()->get_my_node()) return 0;
    const TDC_DELAY_MODEL* model = tdc_get_accessories()->get_delay_model();
    return model ? model->get_interconnect_delay(iterm) : 0;
}

std::vector<TDB_EDGE*>* RUVE_TIMING::get_edges_to_annotate(const char* missing_netlist_text) const {
    if (!m_tdc_utility) RUVE_INTERNAL_ERROR("m_tdc_utility");
    TDB_NETLIST* tdb_netlist = get_tdb_netlist();
    if (!tdb_netlist) {
        ruve_report_internal_error(missing_netlist_text, __FILE__, __LINE__);
        return nullptr;
    }
    return get_tdb_edge_table(tdb_netlist);
}

void RUVE_TIMING::annotate_estimated_delays_on_tdb(bool perturb, bool use_locked_location_estimates) {
    std::vector<TDB_EDGE*>* edges = get_edges_to_annotate("tdb_netlist");
    if (!edges) return;
    RUVE_DEBUG.msg(100, "Early Timing Model Using t_pow=%f t_amp=%f t_passes=%d", 1.0, 0.0, 1);

    std::vector<bool> locked;
    if (use_locked_location_estimates && RUVE_CHECK(m_fsyn_api)) m_fsyn_api->alloc_locked_location_estimates(locked);
    // An atom whose location constraint bounds the connection's delay (a
    // constrained logic cell or register outside family 27).
    const auto bounds_delay = [this](CDB_ATOM_NODE* atom) {
        int xmin, xmax, ymin, ymax;
        return m_fsyn_api->get_lcell_loc_constraint(atom, &xmin, &xmax, &ymin, &ymax);
    };
    const auto is_locked = [&locked](const CDB_ATOM_NODE* atom) {
        const int id = atom->get_id();
        return id >= 0 && static_cast<size_t>(id) < locked.size() && locked[static_cast<size_t>(id)];
    };

    for (TDB_EDGE* edge : *edges) {
        if (!is_connection_edge(edge)) continue;
        CDB_ATOM_ITERM* iterm = edge->get_iterm();
        CDB_ATOM_OTERM* source = iterm ? iterm->get_source() : nullptr;
        int d = estimate_delay_for_iterm(iterm);
        if (use_locked_location_estimates && source && iterm->get_my_node() && source->get_my_node()) {
            CDB_ATOM_NODE* sink_atom = iterm->get_my_node();
            CDB_ATOM_NODE* source_atom = source->get_my_node();
            if ((is_locked(sink_atom) || is_locked(source_atom)) &&
                (bounds_delay(sink_atom) || bounds_delay(source_atom)))
                d = m_fsyn_api->set_delay_bound(d, iterm);
        }
        if (perturb && m_fsyn_api) {
            // The drawn value lies in [0, 2^32); reduced into [0, 1) it moves
            // the estimate by -10 % to +10 %.
            const double r = std::fmod(m_fsyn_api->random_dbl(), RUVE_API::max_random_dbl()) /
                             (RUVE_API::max_random_dbl() + 1.0);
            d = d + static_cast<int>(std::trunc(d * -0.1 + r * (d * 0.2)));
        }
        write_ic_delay(edge, d);
    }

    perform_timing_analysis();
    if (use_locked_location_estimates && m_fsyn_api) m_fsyn_api->free_locked_location_estimates();
}

int RUVE_TIMING::get_slack_of_connection(CDB_ATOM_ITERM* iterm) {
    CDB_ATOM_NODE* atom_node = iterm ? iterm->get_my_node() : nullptr;
    if (!RUVE_CHECK(atom_node)) return TDB_NO_SLACK;
    if (!RUVE_CHECK(m_tdc_utility)) return TDB_NO_SLACK;
    return m_tdc_utility->get_slack_of_connection(atom_node, iterm->get_port_type(), iterm->get_unordered_index());
}

double RUVE_TIMING::get_slack_ratio_of_connection(CDB_ATOM_ITERM* iterm) {
    CDB_ATOM_NODE* atom_node = iterm ? iterm->get_my_node() : nullptr;
    if (!RUVE_CHECK(atom_node)) return 1.0;
    if (!RUVE_CHECK(m_tdc_utility)) return 1.0;
    const double ratio =
        m_tdc_utility->get_slack_ratio_of_connection(atom_node, iterm->get_port_type(), iterm->get_unordered_index());
    if (ratio < 0.0) return 0.0;
    if (ratio > 1.0) return 1.0;
    return ratio;
}

int RUVE_TIMING::get_figure_of_merit(bool legacy) {
    long fom;
    if (m_use_legacy_fom || legacy) {
        RUVE_DEBUG.msg(1, "Using LEGACY FOM");
        fom = RUVE_CHECK(m_tdc_utility) ? m_tdc_utility->get_legacy_figure_of_merit() : INT_MAX;
    } else if (m_analysis_performed_by_host) {
        RUVE_ENV* ruve_env = m_fsyn_api ? m_fsyn_api->m_ruve_env : nullptr;
        fom = RUVE_CHECK(ruve_env) ? ruve_env->get_figure_of_merit() : INT_MAX;
    } else if (m_figure_of_merit >= static_cast<double>(INT_MAX)) {
        fom = INT_MAX;
    } else if (m_figure_of_merit <= static_cast<double>(INT_MIN)) {
        fom = INT_MIN;
    } else {
        fom = static_cast<long>(m_figure_of_merit);
    }
    RUVE_DEBUG.msg(1, "Figure of merit is (FOM= %ld )", fom);
    return static_cast<int>(fom);
}

void RUVE_TIMING::run_post_routing_timing_analysis() {
    RUVE_ENV* ruve_env = m_fsyn_api ? m_fsyn_api->m_ruve_env : nullptr;
    if (!ruve_env) {
        RUVE_INTERNAL_ERROR("ruve_env");
        return;
    }
    ruve_env->free_tdc_utility();
    m_tdc_utility = nullptr;
    init_tdc_utility();
    if (get_tdb_netlist()) perform_timing_analysis();
}

// ---------------------------------------------------------------------------
// Cell delay through a dorrel cell
// ---------------------------------------------------------------------------

int RUVE_TIMING::get_dorrel_internal_delay(CDB_ATOM_ITERM* iterm) {
    if (!iterm) {
        RUVE_INTERNAL_ERROR("iterm");
        return INT_MAX;
    }
    TDB_NETLIST* tdb_netlist = get_tdb_netlist();
    CDB_ATOM_NODE* dst_node = iterm->get_my_node();
    CDB_ATOM_OTERM* src_oterm = iterm->get_source();
    CDB_ATOM_OTERM* dst_oterm = dst_node ? dst_node->get_output_term_by_type(DB_COMB_OUT, 0) : nullptr;
    // Every check is reported; a missing object ends the query.
    const bool have_tdb_netlist = RUVE_CHECK(tdb_netlist);
    const bool have_dst_node = RUVE_CHECK(dst_node);
    const bool have_src_oterm = RUVE_CHECK(src_oterm);
    const bool have_dst_oterm = RUVE_CHECK(dst_oterm);
    if (!have_tdb_netlist || !have_dst_node || !have_src_oterm || !have_dst_oterm) return INT_MAX;
    TDB_NODE* src_tdb_node = tdb_netlist->get_tdb_node_from_oterm(src_oterm);
    TDB_NODE* dst_tdb_node = tdb_netlist->get_tdb_node_from_oterm(dst_oterm);
    const bool have_src_tdb_node = RUVE_CHECK(src_tdb_node);
    const bool have_dst_tdb_node = RUVE_CHECK(dst_tdb_node);
    if (!have_src_tdb_node || !have_dst_tdb_node) return INT_MAX;

    // Backward from the output's node: an edge from the source's node ends
    // the walk; otherwise continue from the node that stands for this input
    // (the last such edge of a node wins).  Each step moves to another node,
    // so the walk ends after at most as many steps as there are nodes.
    TDB_EDGE* found = nullptr;
    TDB_NODE* node = dst_tdb_node;
    for (int steps = 0; node && !found && steps <= tdb_netlist->get_num_nodes(); ++steps) {
        TDB_NODE* next = nullptr;
        for (TDB_EDGE_COMPOUND_ITER it(node, TDB_ALL_FANIN_LISTS); it; ++it) {
            TDB_EDGE* tdb_edge = it.get_edge();
            if (!RUVE_CHECK(tdb_edge)) continue;
            TDB_NODE* from = tdb_edge->get_from_node();
            if (from == src_tdb_node) {
                found = tdb_edge;
                break;
            }
            if (from && from != node && from->get_info()->get_iterm() == iterm) next = from;
        }
        node = next;
    }
    if (!found) return INT_MAX;
    return found->get_delay_record()->get_delay(TDB_DELAY_CELL, TDB_MAX, TDB_WORST);
}

// ---------------------------------------------------------------------------
// Delay adjustment factors
// ---------------------------------------------------------------------------

namespace {

// The identifying fields of the connection into `iterm` (source fields 0
// without a source).
RUVE_ADJUSTMENT_FACTOR connection_record(CDB_ATOM_ITERM* iterm) {
    RUVE_ADJUSTMENT_FACTOR record = RUVE_ADJUSTMENT_FACTOR();
    const CDB_ATOM_NODE* sink = iterm->get_my_node();
    record.m_sink_id = sink ? sink->get_id() : 0;
    record.m_sink_usage = static_cast<int>(iterm->get_any_usage_as());
    record.m_sink_index = static_cast<int>(iterm->get_unordered_index());
    const CDB_ATOM_OTERM* source = iterm->get_source();
    if (source) {
        record.m_source_id = source->get_my_node() ? source->get_my_node()->get_id() : 0;
        record.m_source_usage = static_cast<int>(source->get_any_usage_as());
        record.m_source_index = static_cast<int>(source->get_index());
    }
    return record;
}

bool same_connection(const RUVE_ADJUSTMENT_FACTOR& a, const RUVE_ADJUSTMENT_FACTOR& b) {
    return a.m_sink_id == b.m_sink_id && a.m_sink_usage == b.m_sink_usage && a.m_sink_index == b.m_sink_index &&
           a.m_source_id == b.m_source_id && a.m_source_usage == b.m_source_usage &&
           a.m_source_index == b.m_source_index;
}

}  // namespace

int RUVE_TIMING::get_specific_iterm_id_for_pelk(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm)) return 0;
    const CDB_ATOM_NODE* sink = iterm->get_my_node();
    const unsigned id = sink ? static_cast<unsigned>(sink->get_id()) : 0u;
    return static_cast<int>(id * 4096u + iterm->get_unordered_index() +
                            static_cast<unsigned>(iterm->get_any_usage_as()) * 41u);
}

void RUVE_TIMING::create_adjustment_factors_for_pelk_analysis() {
    std::vector<TDB_EDGE*>* edges = get_edges_to_annotate("tdb_netlist != NULL");
    if (!edges) return;
    m_adjustment_factors.clear();
    for (TDB_EDGE* edge : *edges) {
        if (!is_connection_edge(edge) || !edge->get_iterm() || !edge->get_iterm()->get_source()) continue;
        CDB_ATOM_ITERM* iterm = edge->get_iterm();
        RUVE_ADJUSTMENT_FACTOR record = connection_record(iterm);
        record.m_delta_sum = edge->get_max_ic_delay() - estimate_delay_for_iterm(iterm);
        record.m_count = 1;
        m_adjustment_factors[get_specific_iterm_id_for_pelk(iterm)] = record;
    }
}

void RUVE_TIMING::virtual_icp_tan_by_pelk() {
    std::vector<TDB_EDGE*>* edges = get_edges_to_annotate("tdb_netlist != NULL");
    if (!edges) return;
    for (TDB_EDGE* edge : *edges) {
        if (!is_connection_edge(edge) || !edge->get_iterm()) continue;
        CDB_ATOM_ITERM* iterm = edge->get_iterm();
        int d = estimate_delay_for_iterm(iterm);
        const RUVE_ADJUSTMENT_FACTOR* factor = m_adjustment_factors.lookup(get_specific_iterm_id_for_pelk(iterm));
        if (factor && same_connection(*factor, connection_record(iterm))) d += factor->m_delta_sum;
        write_ic_delay(edge, d);
    }
    perform_timing_analysis();
}

void RUVE_TIMING::push_adjustment_factors_copy() {
    m_adjustment_factors_stack.push_back(std::make_unique<RUVE_ADJUSTMENT_FACTOR_TABLE>(m_adjustment_factors));
}

bool RUVE_TIMING::restore_adjustment_factors_copy(int position) {
    if (position < 0 || position >= static_cast<int>(m_adjustment_factors_stack.size())) return false;
    m_adjustment_factors = *m_adjustment_factors_stack[static_cast<size_t>(position)];
    return true;
}

// ---------------------------------------------------------------------------
// Incremental timing estimator hand-off
// ---------------------------------------------------------------------------

void RUVE_TIMING::set_use_incremental_timing_estimation(bool on) {
    mem_delete_wrapper(m_itest);
    m_itest = nullptr;
    m_use_itest = on;
    if (on) m_itest = mem_new_wrapper<RUVE_TIMING_ITE>(__FILE__, m_fsyn_api);
}

void RUVE_TIMING::track_copy_oterm_timing_assignment_for_itest(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to) {
    if (!m_use_itest || !m_itest) {
        RUVE_INTERNAL_ERROR("m_use_itest");
        return;
    }
    m_itest->track_copy_oterm_timing_assignment(from, to);
}
