// The incremental timing estimator's slack ratios and figure of merit:
// clipping, tightening (the most critical domain's least ratio becomes 0),
// annotation onto the timing edges, and the figure of merit from the worst
// slacks of the domains.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "db/ruve/ruve_timing_ite.h"
#include "suite/cdb/cdb_types.h"
#include "suite/vtl/vtl_support.h"

float RUVE_TIMING_ITE::clip_slack_ratio_to_legal_value(float sr) {
    if (std::isnan(sr) || sr >= 1.0f) return 1.0f;
    if (sr <= 0.0f) return 0.0f;
    return sr;
}

void RUVE_TIMING_ITE::tighten_record(RUVE_TIMING_ITE_EDGE_SLACK_RATIOS* record, float g, bool need_tightening) const {
    if (!record) return;
    record->m_tightened_sr =
        need_tightening ? clip_slack_ratio_to_legal_value((record->m_domain_sr - g) / (1.0f - g)) : record->m_domain_sr;
}

void RUVE_TIMING_ITE::tighten_slack_ratios() {
    VTL_PROFILER profiler("RUVE", "fsyn_ite_tighten_slack_ratios", 0, true);
    float g = 1.0f;
    for (int d = 0; d < m_num_domains; ++d) {
        const float sr = m_domain_info[d].m_min_domain_sr;
        if (!std::isnan(sr) && sr < g) g = sr;
    }
    const bool changed = std::isnan(m_global_min_domain_sr) || g != m_global_min_domain_sr;
    if (changed) m_global_min_domain_sr = g;
    const bool need_tightening = g > 0.0f && g < 1.0f;
    trace("iTEst: tightening slack ratios, global min domain sr = %f, need tightening = %d", static_cast<double>(g),
          need_tightening ? 1 : 0);
    for (int d = 0; d < m_num_domains; ++d) {
        RUVE_TIMING_ITE_DOMAIN_INFO& domain = m_domain_info[d];
        if (changed || (domain.m_do_analysis && domain.m_all_edges_modified)) {
            trace("iTEst:    tightening all edges in domain %d", d);
            for (auto it = domain.m_edge_slack_ratios.begin(); it != domain.m_edge_slack_ratios.end(); ++it)
                tighten_record(it.value(), g, need_tightening);
        } else if (domain.m_do_analysis) {
            trace("iTEst:    tightening analyzed edges in domain %d", d);
            for (auto it = domain.m_analysis_edges.begin(); it != domain.m_analysis_edges.end(); ++it) {
                RUVE_TIMING_ITE_EDGE_SLACK_RATIOS** record = domain.m_edge_slack_ratios.lookup(it.key()->get_id());
                if (record) tighten_record(*record, g, need_tightening);
            }
        }
    }
}

void RUVE_TIMING_ITE::annotate_slacks_and_slack_ratios(bool all_domains) {
    VTL_PROFILER profiler("RUVE", "fsyn_ite_annotate_slacks_and_slack_ratios", 0, true);
    // This sweep runs over every domain edge after each estimation: the
    // trace texts are formed only while the trace is on.
    const bool tracing_on = tracing();
    if (tracing_on) trace("iTEst: annotating slacks and slack ratios on netlist");
    const int num_domain_ids = static_cast<int>(m_edge_domain_vec.size());
    // Shared edges of the analysed domains, written after the sweep (with
    // all domains, every shared edge is written from m_shared_edge_hash, and
    // those met in the sweep are checked against it).
    std::vector<int> shared;
    // With all domains and the trace off, the sweep also takes the least
    // slack and ratio of each shared edge over the domains it meets the edge
    // in, in the same domain order as the lookups below; an edge whose
    // domains met differ from its set takes the lookups instead.  This spares
    // a lookup per domain of every shared edge.
    const bool gather = all_domains && !tracing_on && m_num_domains <= 32;
    struct SHARED_LEAST {
        int slack;
        float ratio;
        unsigned domains;
    };
    std::vector<SHARED_LEAST> least;
    if (gather) least.assign(static_cast<size_t>(num_domain_ids), SHARED_LEAST{TDB_NO_SLACK, 1.0f, 0u});
    auto annotate = [&](int d, int id, RUVE_TIMING_ITE_EDGE_SLACK_RATIOS* record) {
        if (!record) return;
        if (id >= 0 && id < num_domain_ids && m_edge_domain_vec[static_cast<size_t>(id)] == EDGE_DOMAIN_SHARED) {
            if (gather) {
                SHARED_LEAST& l = least[static_cast<size_t>(id)];
                if (record->m_slack < l.slack) l.slack = record->m_slack;
                if (record->m_tightened_sr < l.ratio) l.ratio = record->m_tightened_sr;
                l.domains |= 1u << d;
            } else {
                shared.push_back(id);
            }
            return;
        }
        TDB_EDGE* edge = edge_by_id(id);
        if (!edge) return;
        edge->set_slack(record->m_slack);
        edge->set_slack_ratio(record->m_tightened_sr);
        if (tracing_on)
            trace("iTEst:       annotating edge %d, slack %d, slack ratio = %f", id, record->m_slack,
                  static_cast<double>(record->m_tightened_sr));
    };
    for (int d = 0; d < m_num_domains; ++d) {
        RUVE_TIMING_ITE_DOMAIN_INFO& domain = m_domain_info[d];
        if (all_domains || (domain.m_do_analysis && domain.m_all_edges_modified)) {
            if (tracing_on) trace("iTEst:    annotating slack ratios for all edges in domain %d", d);
            for (auto it = domain.m_edge_slack_ratios.begin(); it != domain.m_edge_slack_ratios.end(); ++it)
                annotate(d, it.key(), it.value());
        } else if (domain.m_do_analysis) {
            if (tracing_on) trace("iTEst:    annotating slack ratios for analyzed edges in domain %d", d);
            for (auto it = domain.m_analysis_edges.begin(); it != domain.m_analysis_edges.end(); ++it) {
                const int id = it.key()->get_id();
                RUVE_TIMING_ITE_EDGE_SLACK_RATIOS** record = domain.m_edge_slack_ratios.lookup(id);
                if (record) annotate(d, id, *record);
            }
        }
    }
    // A shared edge is met once per domain that holds it: each is written
    // once, with the least over its domains.
    auto write_shared = [&](int shared_edge_id, int slack, float ratio) {
        TDB_EDGE* edge = edge_by_id(shared_edge_id);
        if (!edge) return;
        edge->set_slack(slack);
        edge->set_slack_ratio(ratio);
        if (tracing_on)
            trace("iTEst:       annotating edge %d, slack %d, slack ratio = %f", shared_edge_id, slack,
                  static_cast<double>(ratio));
    };
    auto annotate_shared = [&](int shared_edge_id, const RUVE_BIT_VECTOR& domains) {
        int slack = TDB_NO_SLACK;
        float ratio = 1.0f;
        for (int d = 0; d < m_num_domains; ++d) {
            if (!domains.test(static_cast<unsigned>(d))) continue;
            RUVE_TIMING_ITE_EDGE_SLACK_RATIOS** record = m_domain_info[d].m_edge_slack_ratios.lookup(shared_edge_id);
            if (!record || !*record) continue;
            if ((*record)->m_slack < slack) slack = (*record)->m_slack;
            if ((*record)->m_tightened_sr < ratio) ratio = (*record)->m_tightened_sr;
        }
        write_shared(shared_edge_id, slack, ratio);
    };
    if (all_domains && !tracing_on) {
        // Each key once; the order of the writes changes no value.
        for (auto it = m_shared_edge_hash.begin(); it != m_shared_edge_hash.end(); ++it) {
            const int id = it.key();
            if (gather && id >= 0 && id < num_domain_ids) {
                const SHARED_LEAST& l = least[static_cast<size_t>(id)];
                unsigned set = 0;
                for (int d = 0; d < m_num_domains; ++d)
                    if (it.value().test(static_cast<unsigned>(d))) set |= 1u << d;
                if (set == l.domains) {
                    write_shared(id, l.slack, l.ratio);
                    continue;
                }
            }
            annotate_shared(id, it.value());
        }
        // Every shared edge met in the sweep must have its set of domains;
        // one without is reported once (its values stay unwritten).
        auto check_in_hash = [&](int shared_edge_id) {
            if (!m_shared_edge_hash.lookup(shared_edge_id))
                RUVE_INTERNAL_ERROR("m_shared_edge_hash.exists( shared_edge_id )");
        };
        if (gather) {
            for (int id = 0; id < num_domain_ids; ++id)
                if (least[static_cast<size_t>(id)].domains) check_in_hash(id);
        } else {
            std::sort(shared.begin(), shared.end());
            shared.erase(std::unique(shared.begin(), shared.end()), shared.end());
            for (int id : shared) check_in_hash(id);
        }
        return;
    }
    if (all_domains)
        for (auto it = m_shared_edge_hash.begin(); it != m_shared_edge_hash.end(); ++it) shared.push_back(it.key());
    // By id, so that the trace lists the shared edges in a fixed order.
    std::sort(shared.begin(), shared.end());
    shared.erase(std::unique(shared.begin(), shared.end()), shared.end());
    for (int shared_edge_id : shared) {
        const RUVE_BIT_VECTOR* domains = m_shared_edge_hash.lookup(shared_edge_id);
        if (!domains) {
            RUVE_INTERNAL_ERROR("m_shared_edge_hash.exists( shared_edge_id )");
            continue;
        }
        annotate_shared(shared_edge_id, *domains);
    }
}

double RUVE_TIMING_ITE::compute_figure_of_merit_from_wc_slack(int wc_slack) {
    if (wc_slack < 0) return static_cast<double>(wc_slack);
    struct BAND {
        double upper;
        double weight;
    };
    static const BAND bands[] = {{250.0, 0.5}, {500.0, 0.25}, {2000.0, 0.0625}, {DBL_MAX, 0.00390625}};
    const double s = static_cast<double>(wc_slack);
    double fom = 0.0;
    double lower = 0.0;
    for (const BAND& band : bands) {
        if (s <= lower) break;
        const double top = s < band.upper ? s : band.upper;
        fom += (top - lower) * band.weight;
        lower = band.upper;
    }
    return fom;
}

void RUVE_TIMING_ITE::update_figure_of_merit() {
    VTL_PROFILER profiler("RUVE", "fsyn_ite_update_figure_of_merit", 0, true);
    trace("iTEst: updating figure of merit");
    std::vector<int> group_worst(static_cast<size_t>(m_num_domain_groups > 0 ? m_num_domain_groups : 0),
                                 CDB_ILLEGAL_TSM_DELAY);
    // Worst contribution per io category: TSU, TCO, TPD.
    double io_worst[3] = {DBL_MAX, DBL_MAX, DBL_MAX};
    static const char* const io_lines[3] = {"iTEst:    TSU FOM contribution (domain %d) wc slack = %d, fom = %f",
                                            "iTEst:    TCO FOM contribution (domain %d) wc slack = %d, fom = %f",
                                            "iTEst:    TPD FOM contribution (domain %d) wc slack = %d, fom = %f"};
    for (int d = 0; d < m_num_domains; ++d) {
        RUVE_TIMING_ITE_DOMAIN_INFO& domain = m_domain_info[d];
        if (domain.m_do_analysis) {
            int least = TDB_NO_SLACK;
            for (auto it = domain.m_edge_slack_ratios.begin(); it != domain.m_edge_slack_ratios.end(); ++it)
                if (it.value() && it.value()->m_slack < least) least = it.value()->m_slack;
            domain.m_min_slack = least;
        }
        trace("iTEst:    domain %d type %d (group %d/%d) wc slack = %d [updated=%d]", d, domain.m_type,
              domain.m_domain_group, m_num_domain_groups, domain.m_min_slack, domain.m_do_analysis ? 1 : 0);
        if (domain.m_type < 0 || domain.m_type > 3) {
            RUVE_INTERNAL_ERROR("ERROR: Unsupported domain type.");
            continue;
        }
        // A domain without a known slack (no record, or none with a slack)
        // has nothing to contribute.
        if (domain.m_min_slack == TDB_NO_SLACK) continue;
        if (domain.m_type == 0) {
            const int g = domain.m_domain_group;
            if (g < 0 || g >= m_num_domain_groups) continue;
            int& entry = group_worst[static_cast<size_t>(g)];
            if (entry == CDB_ILLEGAL_TSM_DELAY || entry > domain.m_min_slack) entry = domain.m_min_slack;
            continue;
        }
        const int category = domain.m_type - 1;
        const double f = compute_figure_of_merit_from_wc_slack(domain.m_min_slack);
        trace(io_lines[category], d, domain.m_min_slack, f);
        if (f < io_worst[category]) io_worst[category] = f;
    }
    double clock_part = 0.0;
    for (int g = 0; g < m_num_domain_groups; ++g) {
        const int entry = group_worst[static_cast<size_t>(g)];
        trace("iTEst:    domain group %d wc slack = %d", g, entry);
        if (entry == CDB_ILLEGAL_TSM_DELAY) continue;
        const double f = compute_figure_of_merit_from_wc_slack(entry);
        trace("iTEst:    clock FOM contribution (domain group %d) wc slack = %d, fom = %f", g, entry, f);
        clock_part += f;
    }
    double fom = clock_part;
    double shown[3];
    for (int c = 0; c < 3; ++c) {
        shown[c] = io_worst[c] == DBL_MAX ? 0.0 : io_worst[c];
        fom += shown[c];
    }
    m_figure_of_merit = fom;
    trace("iTEst:    FOM clock domains = %f", clock_part);
    trace("iTEst:    FOM TSU domains = %f", shown[0]);
    trace("iTEst:    FOM TCO domains = %f", shown[1]);
    trace("iTEst:    FOM TPD domains = %f", shown[2]);
    trace("iTEst:    final FOM = %f", m_figure_of_merit);
}
