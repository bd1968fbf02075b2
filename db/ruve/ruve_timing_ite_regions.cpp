// The incremental timing estimator's regression from slack to slack ratio,
// and the analysis region of an estimation: per domain the edges on paths
// through the changed nodes, with the keepers that start them, and the two
// depth-first orders over such edge sets.
//
// Every walk here runs on an explicit stack and visits nodes and edges in the
// order a recursive walk would, so that long chains cannot exhaust the thread
// stack and the orders stay the same.
#include <cmath>
#include <cstdint>

#include "db/ruve/ruve_timing_ite.h"
#include "suite/vtl/vtl_support.h"

// ---------------------------------------------------------------------------
// Edge domains as the rules read them
// ---------------------------------------------------------------------------

int RUVE_TIMING_ITE::read_edge_domain(int edge_id, const char* id_text) const {
    // Both bounds are checked because the id indexes m_edge_domain_vec. The caller passes the text
    // to report, so a bad id is reported in the caller's words and then reads as an edge with no
    // domain.
    if (edge_id < 0 || edge_id >= m_num_edge_ids || static_cast<size_t>(edge_id) >= m_edge_domain_vec.size()) {
        RUVE_INTERNAL_ERROR(id_text);
        return EDGE_DOMAIN_NONE;
    }
    const int edge_domain = m_edge_domain_vec[static_cast<size_t>(edge_id)];
    if (edge_domain == EDGE_DOMAIN_UNKNOWN) {
        // An undetermined edge names no domain; never an index.
        RUVE_INTERNAL_ERROR("edge_domain != EDGE_DOMAIN_UNKNOWN");
        return EDGE_DOMAIN_NONE;
    }
    return edge_domain;
}

// Adds an edge's domains to the set without clearing what is there, so a caller can gather over
// several edges. A shared edge brings its whole set from m_shared_edge_hash, or nothing if the
// hash has no entry for it; otherwise the one domain index is set if it is in range.
void RUVE_TIMING_ITE::or_edge_domains(int edge_id, RUVE_BIT_VECTOR& domains, const char* id_text) const {
    const int edge_domain = read_edge_domain(edge_id, id_text);
    if (edge_domain == EDGE_DOMAIN_NONE) return;
    if (edge_domain == EDGE_DOMAIN_SHARED) {
        if (const RUVE_BIT_VECTOR* set = m_shared_edge_hash.lookup(edge_id)) domains |= *set;
        return;
    }
    if (edge_domain >= 0 && edge_domain < m_num_domains) domains.set(static_cast<unsigned>(edge_domain));
}

// Gives null both when the domain has no entry for the edge and when the entry itself is null, so
// callers need one test.
RUVE_TIMING_ITE_EDGE_SLACK_RATIOS* RUVE_TIMING_ITE::find_record(RUVE_TIMING_ITE_DOMAIN_INFO* domain_info,
                                                                int edge_id) const {
    RUVE_TIMING_ITE_EDGE_SLACK_RATIOS** record = domain_info->m_edge_slack_ratios.lookup(edge_id);
    return record ? *record : nullptr;
}

// ---------------------------------------------------------------------------
// Slack-ratio regression
// ---------------------------------------------------------------------------

void RUVE_TIMING_ITE::compute_sr_lr_params_for_domain(RUVE_TIMING_ITE_DOMAIN_INFO* domain_info) {
    VTL_PROFILER profiler("RUVE", "fsyn_ite_compute_sr_lr_params_for_domain", 0, true);
    if (!domain_info) {
        RUVE_INTERNAL_ERROR("domain_info != NULL");
        return;
    }
    // Running sums of a least-squares line of raw slack ratio (y) over slack (x). They are kept in
    // double because the squared slacks soon outgrow the precision of a float; the results are
    // narrowed at the end.
    struct SUMS {
        double n = 0, x = 0, y = 0, xx = 0, xy = 0;
        void add(double sx, double sy) {
            n += 1;
            x += sx;
            y += sy;
            xx += sx * sx;
            xy += sx * sy;
        }
    } some, all;
    // In an io or inter-clock domain no edge is held back for being shared among the group's
    // clocks, so `some` and `all` end up equal there.
    const bool side_domain = domain_info->m_io || domain_info->m_inter_clock;
    for (auto it = domain_info->m_edges.begin(); it != domain_info->m_edges.end(); ++it) {
        const int edge_id = it.key();
        RUVE_TIMING_ITE_EDGE_SLACK_RATIOS* record = find_record(domain_info, edge_id);
        // A single NaN ratio would turn the sums, and so the whole fit, into NaN; such edges are
        // left out.
        if (!record || std::isnan(record->m_raw_sr)) continue;
        const double x = record->m_slack;
        const double y = record->m_raw_sr;
        all.add(x, y);
        if (side_domain || !is_edge_shared_among_domain_group_clocks(domain_info, edge_id)) some.add(x, y);
    }
    // The edges not shared among the group's clocks are preferred. If there are none, the fit
    // falls back to all usable edges rather than having no points.
    const bool use_some = some.n > 0;
    const SUMS& s = use_some ? some : all;
    trace("iTEst: domain %d sr lr approx using %s edges (%d / %d edges)", domain_info->m_id, use_some ? "SOME" : "ALL",
          static_cast<int>(s.n), static_cast<int>(domain_info->m_edges.size()));
    // With the points (0, 0.2) and (1000, 0.6): n = 2, x = 1000, y = 0.8, xx = 1000000, xy = 600,
    // so det = 1000000. The intercept is (800000 - 600000) / 1000000 = 0.2 and the slope is (1200
    // - 800) / 1000000 = 0.0004.
    const double det = s.n * s.xx - s.x * s.x;
    if (det != 0.0) {  // a NaN determinant counts as not zero
        domain_info->m_sr_lr_intercept = static_cast<float>((s.xx * s.y - s.x * s.xy) / det);
        domain_info->m_sr_lr_slope = static_cast<float>((s.n * s.xy - s.x * s.y) / det);
    } else {
        // The determinant is zero when all points have the same slack, as with a single edge: the
        // line is then flat at the mean ratio. With no usable point at all this is 0 / 0, a NaN
        // intercept, which report_nan_fit looks for.
        domain_info->m_sr_lr_intercept = static_cast<float>(s.y / s.n);
        domain_info->m_sr_lr_slope = 0.0f;
    }
}

// Measures how well the stored line fits: the spread of the fitted ratios around the mean, divided
// by the spread of the raw ratios. It reads the slope and intercept from the domain, so
// compute_sr_lr_params_for_domain must have run first.
float RUVE_TIMING_ITE::compute_sr_lr_r2_for_domain(RUVE_TIMING_ITE_DOMAIN_INFO* domain_info) {
    if (!domain_info) {
        RUVE_INTERNAL_ERROR("domain_info != NULL");
        return 1.0f;
    }
    const bool side_domain = domain_info->m_io || domain_info->m_inter_clock;
    // The same choice of edges as the `some` sums of the fit; both passes below go through it, so
    // the mean and the spreads cover the same edges.
    auto some_record = [&](int edge_id) -> RUVE_TIMING_ITE_EDGE_SLACK_RATIOS* {
        RUVE_TIMING_ITE_EDGE_SLACK_RATIOS* record = find_record(domain_info, edge_id);
        if (!record || std::isnan(record->m_raw_sr)) return nullptr;
        if (!side_domain && is_edge_shared_among_domain_group_clocks(domain_info, edge_id)) return nullptr;
        return record;
    };
    float k = 0.0f;
    float sum_y = 0.0f;
    for (auto it = domain_info->m_edges.begin(); it != domain_info->m_edges.end(); ++it) {
        if (RUVE_TIMING_ITE_EDGE_SLACK_RATIOS* record = some_record(it.key())) {
            k += 1.0f;
            sum_y += record->m_raw_sr;
        }
    }
    const float mean = k > 0.0f ? sum_y / k : 0.0f;
    float ss_tot = 0.0f;
    float ss_reg = 0.0f;
    for (auto it = domain_info->m_edges.begin(); it != domain_info->m_edges.end(); ++it) {
        if (RUVE_TIMING_ITE_EDGE_SLACK_RATIOS* record = some_record(it.key())) {
            const float y = record->m_raw_sr;
            const float fit = domain_info->m_sr_lr_slope * static_cast<float>(record->m_slack) +
                              domain_info->m_sr_lr_intercept;
            ss_tot += (y - mean) * (y - mean);
            ss_reg += (fit - mean) * (fit - mean);
        }
    }
    // With nearly constant ratios, or no qualifying edge, the quotient would be meaningless or
    // divide by zero; the fit then counts as perfect.
    return ss_tot > 0.0001f ? ss_reg / ss_tot : 1.0f;
}

void RUVE_TIMING_ITE::compute_raw_slack_ratio_adjustments_for_domain(RUVE_TIMING_ITE_DOMAIN_INFO* domain_info) {
    VTL_PROFILER profiler("RUVE", "fsyn_ite_compute_raw_slack_ratio_adjustments_for_domain", 0, true);
    if (!domain_info) {
        RUVE_INTERNAL_ERROR("domain_info != NULL");
        return;
    }
    const double slope = domain_info->m_sr_lr_slope;
    const double intercept = domain_info->m_sr_lr_intercept;
    for (auto it = domain_info->m_edge_slack_ratios.begin(); it != domain_info->m_edge_slack_ratios.end(); ++it) {
        RUVE_TIMING_ITE_EDGE_SLACK_RATIOS* record = it.value();
        if (!record) continue;
        // Keeps the distance of the raw ratio from the line, so that line plus adjustment gives
        // the raw ratio back at the present slack. With slope 0.0004 and intercept 0.2, a slack of
        // 500 fits 0.4; a raw ratio of 0.45 leaves an adjustment of 0.05. A NaN raw ratio leaves a
        // NaN adjustment.
        record->m_raw_sr_adjust =
            static_cast<float>(static_cast<double>(record->m_raw_sr) - (record->m_slack * slope + intercept));
    }
}

// The range starts as 0 to 1 and can only widen, while `least` starts at 1 and can only fall.
// Ratios 0.3 and 1.2 give lower 0, upper 1.2 and least 0.3. NaN ratios fail all the comparisons
// and so change nothing.
void RUVE_TIMING_ITE::determine_domain_raw_slack_ratio_limits(RUVE_TIMING_ITE_DOMAIN_INFO* domain_info, float& lower,
                                                              float& upper, float& least) {
    lower = 0.0f;
    upper = 1.0f;
    least = 1.0f;
    if (!domain_info) {
        RUVE_INTERNAL_ERROR("domain_info != NULL");
        return;
    }
    for (auto it = domain_info->m_edge_slack_ratios.begin(); it != domain_info->m_edge_slack_ratios.end(); ++it) {
        if (!it.value()) continue;
        const float r = it.value()->m_raw_sr;
        // One ratio cannot widen both ends, since lower stays at or below 0 and upper at or above
        // 1.
        if (r < lower)
            lower = r;
        else if (r > upper)
            upper = r;
        if (r < least) least = r;
    }
}

void RUVE_TIMING_ITE::report_nan_fit(RUVE_TIMING_ITE_DOMAIN_INFO* domain_info) {
    // A domain without edges gives the fit no points, so its NaN intercept is expected and not
    // reported.
    if (domain_info->m_edges.size() == 0) return;
    if (!std::isnan(domain_info->m_sr_lr_slope) && !std::isnan(domain_info->m_sr_lr_intercept)) return;
    trace("iTEst: WARNING! SR LR approximation in domain (id = %d, requirement = %d) is totally screwed (NaNs!).",
          domain_info->m_id, domain_info->m_requirement);
    RUVE_INTERNAL_ERROR("iTEst: SR LR approximation not computed correctly");
}

void RUVE_TIMING_ITE::write_sr_lr_report(RUVE_TIMING_ITE_DOMAIN_INFO* domain_info) {
    if (!tracing()) return;
    trace("iTEst: domain SR LR parameters (id = %d, requirement %d, sr lr params: slope = %f, intercept = %f)",
          domain_info->m_id, domain_info->m_requirement, static_cast<double>(domain_info->m_sr_lr_slope),
          static_cast<double>(domain_info->m_sr_lr_intercept));
    // The R^2 value takes two more passes over the domain's edges, so it is computed only when
    // this switch is on and the trace is running.
    if (!m_debug_compute_sr_lr_r2) return;
    const float r2 = compute_sr_lr_r2_for_domain(domain_info);
    trace("        R^2 coefficient = %f", static_cast<double>(r2));
    if (r2 < 0.9f)
        trace("iTEst: WARNING! Potential issue with SR LR approximation in domain (id = %d, requirement %d, R^2 = %f).",
              domain_info->m_id, domain_info->m_requirement, static_cast<double>(r2));
}

// The order matters: the fit sets the slope and intercept, and the adjustments are distances from
// that line. The ready flag is set last and keeps ensure_domain_prepared and
// prepare_for_timing_estimation from repeating the work. A domain that is already ready is
// reported, but still computed again.
void RUVE_TIMING_ITE::prepare_domain_for_estimation(RUVE_TIMING_ITE_DOMAIN_INFO* domain_info) {
    if (!domain_info) {
        RUVE_INTERNAL_ERROR("domain_info != NULL");
        return;
    }
    if (domain_info->m_ready_for_estimation) RUVE_INTERNAL_ERROR("!domain_info->m_ready_for_estimation");
    compute_sr_lr_params_for_domain(domain_info);
    report_nan_fit(domain_info);
    write_sr_lr_report(domain_info);
    compute_raw_slack_ratio_adjustments_for_domain(domain_info);
    domain_info->m_ready_for_estimation = true;
}

// Fits and traces all domains, but computes no adjustments and leaves m_ready_for_estimation as it
// is; a domain still has to pass through prepare_domain_for_estimation. The NaN reports come in a
// second loop, after the last fit.
void RUVE_TIMING_ITE::compute_sr_lr_params_for_domains() {
    VTL_PROFILER profiler("RUVE", "fsyn_ite_compute_sr_lr_params_for_domains", 0, true);
    for (int d = 0; d < m_num_domains; ++d) {
        compute_sr_lr_params_for_domain(&m_domain_info[d]);
        write_sr_lr_report(&m_domain_info[d]);
    }
    for (int d = 0; d < m_num_domains; ++d) report_nan_fit(&m_domain_info[d]);
}

// Prepares a domain on first need. An index out of range is ignored without a report.
void RUVE_TIMING_ITE::ensure_domain_prepared(int d) {
    if (d < 0 || d >= m_num_domains) return;
    if (!m_domain_info[d].m_ready_for_estimation) prepare_domain_for_estimation(&m_domain_info[d]);
}

// ---------------------------------------------------------------------------
// Analysis sets
// ---------------------------------------------------------------------------

void RUVE_TIMING_ITE::prepare_for_timing_estimation() {
    VTL_PROFILER profiler("RUVE", "fsyn_ite_prepare_for_timing_estimation", 0, true);
    for (int d = 0; d < m_num_domains; ++d) {
        RUVE_TIMING_ITE_DOMAIN_INFO& domain = m_domain_info[d];
        // The flag starts false and is set again by add_node_and_edge_to_domain_for_analysis, so a
        // domain takes part only if some edge was added to it.
        domain.m_do_analysis = false;
        // The sets must arrive empty, as the walks only insert into them. Leftovers are reported
        // here, not removed, and would mix with the new region.
        if (domain.m_analysis_start_nodes.size() != 0)
            RUVE_INTERNAL_ERROR("m_domain_info[d].m_analysis_start_nodes.size() == 0");
        if (domain.m_analysis_src_keepers.size() != 0)
            RUVE_INTERNAL_ERROR("m_domain_info[d].m_analysis_src_keepers.size() == 0");
        if (domain.m_analysis_edges.size() != 0) RUVE_INTERNAL_ERROR("m_domain_info[d].m_analysis_edges.size() == 0");
    }
    trace("iTEst: marked atoms (# = %d)", static_cast<int>(m_marked_atoms.size()));
    if (m_forward_visited_nodes.size() != 0) RUVE_INTERNAL_ERROR("m_forward_visited_nodes.size() == 0");
    if (m_backward_visited_nodes.size() != 0) RUVE_INTERNAL_ERROR("m_backward_visited_nodes.size() == 0");
    build_domain_analysis_info();
    // Once a latch is met the region is incomplete, so no domain is prepared or adjusted from it.
    if (m_latch_analysis_needed) return;
    for (int d = 0; d < m_num_domains; ++d) {
        RUVE_TIMING_ITE_DOMAIN_INFO* domain_info = &m_domain_info[d];
        if (!domain_info->m_do_analysis) continue;
        // A domain is fitted at most once here, however many estimations follow, as long as its
        // ready flag stays set. The fit comes before the slack preparation of the same domain.
        if (!domain_info->m_ready_for_estimation) prepare_domain_for_estimation(domain_info);
        do_slack_preparation_adjustments(domain_info);
    }
    // The visited tables are shared by the walks from all changed nodes of one estimation and must
    // not carry over: an old entry would make the next estimation skip paths it has not yet
    // collected.
    m_forward_visited_nodes.clear(false);
    m_backward_visited_nodes.clear(false);
}

void RUVE_TIMING_ITE::build_domain_analysis_info() {
    VTL_PROFILER profiler("RUVE", "fsyn_ite_build_domain_analysis_info", 0, true);
    if (!m_domain_bit_vec_pool) {
        RUVE_INTERNAL_ERROR("m_domain_bit_vec_pool != NULL");
        m_domain_bit_vec_pool = new RUVE_SIMPLE_MEM_POOL(4096);
    }
    trace("iTEst: building domain analysis info");
    if (m_visited_node_domain_bit_vec_pool) {
        RUVE_INTERNAL_ERROR("m_visited_node_domain_bit_vec_pool == NULL");
        delete m_visited_node_domain_bit_vec_pool;
    }
    // The visited tables keep their domain sets across start nodes, so these sets need a pool of
    // their own; m_domain_bit_vec_pool is reset after each node.
    m_visited_node_domain_bit_vec_pool = new RUVE_SIMPLE_MEM_POOL(4096);
    for (TDB_NODE* node : m_nodes_for_analysis) {
        if (!node) continue;
        trace("iTEst:    TDB node %d", node->get_id());
        if (node->is_keeper())
            prepare_tdb_keeper(node);
        else
            prepare_tdb_node(node);
        // The pool is dropped by the clean-up of the fall-back.
        if (m_latch_analysis_needed) return;
        // The node's domain set and the restricted sets of its walks are out of use by now, so
        // their memory can be reused for the next node. A vector from this pool must not be kept
        // beyond this point.
        m_domain_bit_vec_pool->reset();
    }
    delete m_visited_node_domain_bit_vec_pool;
    m_visited_node_domain_bit_vec_pool = nullptr;
}

void RUVE_TIMING_ITE::prepare_tdb_keeper(TDB_NODE* node) {
    RUVE_BIT_VECTOR domains(static_cast<unsigned>(m_num_domains), false, m_domain_bit_vec_pool);
    add_node_to_domains(node, domains);
    traverse_forward_to_destination_keepers(node, domains);
    if (!m_latch_analysis_needed) traverse_backward_to_source_keepers(node, domains);
}

void RUVE_TIMING_ITE::prepare_tdb_node(TDB_NODE* node) {
    RUVE_BIT_VECTOR domains(static_cast<unsigned>(m_num_domains), false, m_domain_bit_vec_pool);
    add_node_to_domains(node, domains);
    traverse_backward_to_source_keepers(node, domains);
    if (!m_latch_analysis_needed) traverse_forward_to_destination_keepers(node, domains);
}

// Gathers the domains of all edges at the node, on both sides, and records the node as a start in
// each of them. The walks from this node then begin with this set and can only narrow it. No
// domain is marked for analysis here; that waits until an edge is added.
void RUVE_TIMING_ITE::add_node_to_domains(TDB_NODE* node, RUVE_BIT_VECTOR& node_domains) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node != NULL");
        return;
    }
    if (static_cast<int>(node_domains.size()) != m_num_domains) {
        RUVE_INTERNAL_ERROR("(int) node_domains.size() == m_num_domains");
        return;
    }
    for (TDB_EDGE* edge : node->get_fanin_edge_group()) or_edge_domains(edge->get_id(), node_domains, "edge_id < m_num_edge_ids");
    // A register has a second range of input edges besides its fanin group; without it, domains
    // met only on those inputs would be missed.
    if (node->is_reg())
        for (TDB_EDGE_ITER it = node->keeper_input_edges_begin(); it != node->keeper_input_edges_end(); ++it)
            or_edge_domains((*it)->get_id(), node_domains, "edge_id < m_num_edge_ids");
    for (TDB_EDGE* edge : node->get_fanout_edge_group())
        or_edge_domains(edge->get_id(), node_domains, "edge_id < m_num_edge_ids");
    for (unsigned d = 0; d < node_domains.size(); ++d)
        if (node_domains.test(d)) m_domain_info[d].m_analysis_start_nodes.insert(node);
}

// Cuts the walk's domains down to those the edge also belongs to, adds the edge to each of these,
// and leaves the result in `restricted` for the next node. False means that nothing is left and
// the path ends here. With walk domains {0, 2} and a shared edge in {1, 2}, the edge goes into
// domain 2 and the walk goes on with {2}.
bool RUVE_TIMING_ITE::restrict_and_add_edge(const RUVE_BIT_VECTOR& domains, TDB_EDGE* edge, TDB_NODE* node,
                                            RUVE_BIT_VECTOR& restricted, const char* id_text) {
    const int edge_id = edge->get_id();
    const int edge_domain = read_edge_domain(edge_id, id_text);
    if (edge_domain == EDGE_DOMAIN_NONE) return false;
    if (edge_domain == EDGE_DOMAIN_SHARED) {
        const RUVE_BIT_VECTOR* set = m_shared_edge_hash.lookup(edge_id);
        if (!set) return false;
        restricted.reset(domains, m_domain_bit_vec_pool);
        restricted &= *set;
        bool any = false;
        for (unsigned d = 0; d < restricted.size(); ++d) {
            if (!restricted.test(d)) continue;
            any = true;
            add_node_and_edge_to_domain_for_analysis(&m_domain_info[d], edge, node);
        }
        return any;
    }
    // An edge of a single domain passes only if the walk still carries that domain; this also
    // keeps an out-of-range value from becoming an index.
    if (edge_domain < 0 || edge_domain >= m_num_domains || !domains.test(static_cast<unsigned>(edge_domain)))
        return false;
    restricted.reset(static_cast<unsigned>(m_num_domains), false, m_domain_bit_vec_pool);
    restricted.set(static_cast<unsigned>(edge_domain));
    add_node_and_edge_to_domain_for_analysis(&m_domain_info[edge_domain], edge, node);
    return true;
}

// Decides whether a node must be walked for these domains. If the node was seen with {0, 1},
// arriving with {1} ends the walk, while arriving with {1, 2} widens the entry to {0, 1, 2} and
// walks on with {1, 2}. So a node can be walked again, but only when a new domain arrives.
bool RUVE_TIMING_ITE::enter_visited(
    RUVE_SIMPLE_HASH<TDB_NODE*, RUVE_BIT_VECTOR, RUVE_TIMING_ITE_HASH_FUNCS>& visited, TDB_NODE* node,
    const RUVE_BIT_VECTOR& domains, bool merge_point) {
    if (RUVE_BIT_VECTOR* seen = visited.lookup(node)) {
        if (seen->contains(domains)) return false;
        *seen |= domains;
        return true;
    }
    // Only nodes that several edges can lead to are recorded. Any other node is reached through
    // one neighbour, whose own check already limits the repeats, so an entry would only cost
    // memory.
    if (merge_point) visited.get(node).reset(domains, m_visited_node_domain_bit_vec_pool);
    return true;
}

namespace {

// One node of a traversal on the explicit stack: the domains it was entered
// with, which of its edge lists it is walking and where.
struct WALK_FRAME {
    WALK_FRAME(TDB_NODE* n, const RUVE_BIT_VECTOR& d) : node(n), domains(d) {}
    TDB_NODE* node;
    // Held by value because the walks reuse one `restricted` vector, which the next edge
    // overwrites.
    RUVE_BIT_VECTOR domains;
    int list = 0;
    int index = 0;
};

}  // namespace

// Collects the edges from the node forward up to the next keepers, per domain. The edge into a
// keeper is still added, but the keeper is not entered, so the walk stays within one stage of
// logic.
void RUVE_TIMING_ITE::traverse_forward_to_destination_keepers(TDB_NODE* node, const RUVE_BIT_VECTOR& domains) {
    if (!node) return;
    std::deque<WALK_FRAME> stack;
    auto enter = [&](TDB_NODE* v, const RUVE_BIT_VECTOR& d) {
        // Counts attempts to enter a node, including those that the visited check then turns down.
        ++m_num_traversal_steps;
        if (v->is_latch()) {
            latch_detected_during_timing_estimation(v);
            return;
        }
        // Going forward, paths meet at nodes with more than one fanin edge. A keeper is not
        // recorded, so a keeper as start is not turned away.
        if (!enter_visited(m_forward_visited_nodes, v, d, !v->is_keeper() && v->fanin_edges_size() > 1)) return;
        stack.emplace_back(v, d);
    };
    enter(node, domains);
    RUVE_BIT_VECTOR restricted;
    while (!stack.empty() && !m_latch_analysis_needed) {
        WALK_FRAME& frame = stack.back();
        const TDB_FANOUT_EDGE_GROUP& fanout = frame.node->get_fanout_edge_group();
        if (frame.index >= fanout.size()) {
            stack.pop_back();
            continue;
        }
        // The index moves on before the destination is entered, so that the walk resumes with the
        // next edge once the destination's frame is popped.
        TDB_EDGE* edge = fanout.at(frame.index++);
        if (!edge) continue;
        TDB_NODE* to = edge->get_to_node();
        // A latch ends no path as a keeper does (it may pass time on, and
        // the analyser's domains may not hold its edges): the walk meeting
        // one falls back.
        if (to && to->is_latch()) {
            latch_detected_during_timing_estimation(to);
            break;
        }
        if (!restrict_and_add_edge(frame.domains, edge, frame.node, restricted, "output_edge_id < m_num_edge_ids"))
            continue;
        if (!to || to->is_keeper()) continue;
        enter(to, restricted);
    }
}

// The mirror of the forward walk: collects edges back to the keepers that start the paths. Here
// paths meet at nodes with more than one fanout edge, so those are the ones recorded as visited.
void RUVE_TIMING_ITE::traverse_backward_to_source_keepers(TDB_NODE* node, const RUVE_BIT_VECTOR& domains) {
    if (!node) return;
    std::deque<WALK_FRAME> stack;
    auto enter = [&](TDB_NODE* v, const RUVE_BIT_VECTOR& d) {
        ++m_num_traversal_steps;
        if (v->is_latch()) {
            latch_detected_during_timing_estimation(v);
            return;
        }
        if (!enter_visited(m_backward_visited_nodes, v, d, !v->is_keeper() && v->fanout_edges_size() > 1)) return;
        stack.emplace_back(v, d);
    };
    enter(node, domains);
    RUVE_BIT_VECTOR restricted;
    while (!stack.empty() && !m_latch_analysis_needed) {
        WALK_FRAME& frame = stack.back();
        // List 0: the fanin group; list 1: a register's second input-edge range.
        const TDB_EDGE_GROUP* list = frame.list == 0 ? static_cast<const TDB_EDGE_GROUP*>(&frame.node->get_fanin_edge_group())
                                                     : frame.node->get_fanin_list(TDB_KEEPER_INPUTS);
        if (frame.index >= list->size()) {
            // The frame stays on the stack and starts over on the second list, so a register is
            // popped only after both of its input ranges are done.
            if (frame.list == 0 && frame.node->is_reg()) {
                frame.list = 1;
                frame.index = 0;
            } else {
                stack.pop_back();
            }
            continue;
        }
        TDB_EDGE* edge = list->at(frame.index++);
        if (!edge) continue;
        TDB_NODE* from = edge->get_from_node();
        if (from && from->is_latch()) {
            latch_detected_during_timing_estimation(from);
            break;
        }
        // The node handed over is the edge's source, as in the forward walk, where it is the
        // frame's node. The source keepers of the region depend on this.
        if (!restrict_and_add_edge(frame.domains, edge, from, restricted, "edge_id < m_num_edge_ids")) continue;
        if (!from || from->is_keeper()) continue;
        enter(from, restricted);
    }
}

// Walks back from a range of input edges instead of a whole node. `begin` is the caller's own
// iterator and moves with the loop; when a latch stops the walk it stays on the edge that met it.
void RUVE_TIMING_ITE::traverse_backward_to_source_keepers_helper(const RUVE_BIT_VECTOR& domains, TDB_EDGE_ITER& begin,
                                                                 const TDB_EDGE_ITER& end) {
    RUVE_BIT_VECTOR restricted;
    for (; begin != end && !m_latch_analysis_needed; ++begin) {
        TDB_EDGE* edge = *begin;
        if (!edge) continue;
        TDB_NODE* from = edge->get_from_node();
        if (from && from->is_latch()) {
            latch_detected_during_timing_estimation(from);
            break;
        }
        if (!restrict_and_add_edge(domains, edge, from, restricted, "edge_id < m_num_edge_ids")) continue;
        if (!from || from->is_keeper()) continue;
        traverse_backward_to_source_keepers(from, restricted);
    }
}

void RUVE_TIMING_ITE::add_node_and_edge_to_domain_for_analysis(RUVE_TIMING_ITE_DOMAIN_INFO* domain_info,
                                                               TDB_EDGE* edge, TDB_NODE* node) {
    if (!domain_info) RUVE_INTERNAL_ERROR("domain_info != NULL");
    if (!edge) RUVE_INTERNAL_ERROR("edge != NULL");
    if (!node) RUVE_INTERNAL_ERROR("node != NULL");
    if (!domain_info || !edge || !node) return;
    // Adding an edge is what brings a domain into the estimation. Adding the same edge again is
    // harmless, as the edges are kept in a set.
    domain_info->m_do_analysis = true;
    domain_info->m_analysis_edges.insert(edge);
    // The node is the source of the edge, so a keeper that merely ends a path does not enter this
    // set through that edge.
    if (node->is_keeper()) domain_info->m_analysis_src_keepers.insert(node);
}

// ---------------------------------------------------------------------------
// Orders
// ---------------------------------------------------------------------------

void RUVE_TIMING_ITE::compute_reverse_edge_topological_order(const NODE_SET& start_nodes, const EDGE_SET& edges,
                                                             std::vector<TDB_EDGE*>& edge_rev_topo_order) {
    edge_rev_topo_order.reserve(edges.size());
    VTL_BOOL_VECTOR visited(static_cast<unsigned>(m_num_node_ids), false);
    // The visited flags are shared by all starts. A start that an earlier walk has already passed
    // through is reported and skipped; keepers cannot be caught this way, since the walk does not
    // descend into them.
    for (auto it = start_nodes.begin(); it != start_nodes.end(); ++it)
        compute_reverse_edge_topological_order_recurse(it.key(), edges, visited, edge_rev_topo_order);
    if (edge_rev_topo_order.size() > edges.size()) RUVE_INTERNAL_ERROR("edge_rev_topo_order.size() <= edges.size()");
}

// Appends an edge after the edges that follow it within the set. For a chain a to b to c, the edge
// b-c comes first and a-b second, so reading the vector from its end goes from sources to
// destinations.
void RUVE_TIMING_ITE::compute_reverse_edge_topological_order_recurse(TDB_NODE* node, const EDGE_SET& edges,
                                                                     VTL_BOOL_VECTOR& node_visited_flags,
                                                                     std::vector<TDB_EDGE*>& edge_rev_topo_order) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node != NULL");
        return;
    }
    if (!node_id_in_range(node)) {
        RUVE_INTERNAL_ERROR("node_id < m_num_node_ids");
        return;
    }
    if (node_visited_flags[node->get_id()]) {
        RUVE_INTERNAL_ERROR("!node_visited_flags[node_id]");
        return;
    }
    // A frame's index names the fanout edge in hand; `descended` says its
    // destination's walk has run, so the edge is appended next.
    struct FRAME {
        TDB_NODE* node;
        int index;
        bool descended;
    };
    std::vector<FRAME> stack;
    node_visited_flags.set(node->get_id());
    stack.push_back({node, 0, false});
    while (!stack.empty()) {
        FRAME& frame = stack.back();
        const TDB_FANOUT_EDGE_GROUP& fanout = frame.node->get_fanout_edge_group();
        if (frame.index >= fanout.size()) {
            stack.pop_back();
            continue;
        }
        TDB_EDGE* edge = fanout.at(frame.index);
        // Edges outside the given set are neither listed nor followed, which confines the order to
        // the analysis region.
        if (!edge || !edges.exists(edge)) {
            ++frame.index;
            continue;
        }
        if (!frame.descended) {
            frame.descended = true;
            TDB_NODE* to = edge->get_to_node();
            // Keepers and nodes already walked are not entered; their edge is appended at once.
            if (to && !to->is_keeper() && node_id_in_range(to) && !node_visited_flags[to->get_id()]) {
                node_visited_flags.set(to->get_id());
                // The push may move the vector's storage, so `frame` must not be used after it;
                // the loop takes a fresh reference.
                stack.push_back({to, 0, false});
                continue;
            }
        }
        edge_rev_topo_order.push_back(edge);
        ++frame.index;
        frame.descended = false;
    }
}

void RUVE_TIMING_ITE::compute_reverse_node_topological_order(const NODE_SET& start_nodes, const EDGE_SET& edges,
                                                             std::vector<TDB_NODE*>& node_rev_topo_order,
                                                             VTL_BOOL_VECTOR& node_rev_topo_order_keeper_is_input_side) {
    // The edge count is just a starting capacity; the vector may grow past it, since the start
    // nodes are appended too.
    node_rev_topo_order.reserve(edges.size());
    VTL_BOOL_VECTOR visited(static_cast<unsigned>(m_num_node_ids), false);
    for (auto it = start_nodes.begin(); it != start_nodes.end(); ++it)
        compute_reverse_node_topological_order_recurse(it.key(), edges, visited, node_rev_topo_order,
                                                       node_rev_topo_order_keeper_is_input_side);
    if (node_rev_topo_order.size() != node_rev_topo_order_keeper_is_input_side.size())
        RUVE_INTERNAL_ERROR("node_rev_topo_order.size() == node_rev_topo_order_keeper_is_input_side.size()");
}

// Appends a node after the nodes it leads to. A keeper met as a destination is appended at once
// with flag true; nodes whose fanout is done get false. A register r feeding itself through a node
// g gives r (true), g (false), r (false): the start is not marked visited, so it can appear once
// for each side.
void RUVE_TIMING_ITE::compute_reverse_node_topological_order_recurse(
    TDB_NODE* node, const EDGE_SET& edges, VTL_BOOL_VECTOR& visited, std::vector<TDB_NODE*>& node_rev_topo_order,
    VTL_BOOL_VECTOR& node_rev_topo_order_keeper_is_input_side) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node != NULL");
        return;
    }
    // The node and its flag are appended together, so the same index names both; the size check in
    // compute_reverse_node_topological_order relies on this.
    auto append = [&](TDB_NODE* v, bool input_side) {
        node_rev_topo_order.push_back(v);
        const unsigned at = node_rev_topo_order_keeper_is_input_side.size();
        node_rev_topo_order_keeper_is_input_side.resize(at + 1, false);
        node_rev_topo_order_keeper_is_input_side.set(at, input_side);
    };
    struct FRAME {
        TDB_NODE* node;
        int index;
    };
    std::vector<FRAME> stack;
    stack.push_back({node, 0});
    while (!stack.empty()) {
        FRAME& frame = stack.back();
        const TDB_FANOUT_EDGE_GROUP& fanout = frame.node->get_fanout_edge_group();
        if (frame.index >= fanout.size()) {
            // The node is copied out first, because popping ends the life of the frame that
            // `frame` refers to.
            TDB_NODE* done = frame.node;
            stack.pop_back();
            append(done, false);
            continue;
        }
        TDB_EDGE* edge = fanout.at(frame.index++);
        if (!edge || !edges.exists(edge)) continue;
        TDB_NODE* to = edge->get_to_node();
        if (!to || !node_id_in_range(to) || visited[to->get_id()]) continue;
        // Marked when first reached, not when finished, so that a second edge to the same node
        // cannot list it twice as a destination.
        visited.set(to->get_id());
        if (to->is_keeper())
            append(to, true);
        else
            stack.push_back({to, 0});
    }
}
