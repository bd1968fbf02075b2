// RUVE_TIMING: the early delay model over the analyser's timing netlist --
// the estimate of a connection, its annotation on the analyser's edges, the
// pre-placement analysis, the area compensation, the seed perturbation and
// the two diagnostics (average annotated delays, slack-ratio histogram).
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_table_timing_model.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/tdb/tdb.h"
#include "suite/tolma/tolma.h"

namespace {

// Writes `delay` on all four interconnect values of the edge when its
// present values differ.
void write_ic_delay(TDB_EDGE* edge, int delay) {
    if (edge->get_max_ic_delay() != delay || edge->get_min_ic_delay() != delay) edge->set_ic_delay_all(delay);
}

}  // namespace

double RUVE_TIMING::get_clkbuf_delay() { return ruve_get_cached_clkbuf_delay(&m_clkbuf_delay, &m_dksm_fitter_delay_info); }

// The table model gives the base estimate, a measured delay may replace it, and otherwise the area
// compensation scales it. Without a table model each connection costs 0.
int RUVE_TIMING::estimate_delay_for_iterm(CDB_ATOM_ITERM* iterm) {
    if (!m_table_timing_model) return 0;
    bool clkbuf_rule = false;
    int delay = m_table_timing_model->estimate_table_delay(iterm, &clkbuf_rule);
    // Dividing by the compensation here cancels the multiplication in the last line, so a clock
    // buffer connection is not scaled with the design's growth. With a buffer delay of 1000 and a
    // factor of 1.25, 800 is kept here and 1000 comes back; both steps truncate, so other factors
    // can lose a unit (1.1 gives 909, then 999).
    if (clkbuf_rule) delay = static_cast<int>(std::trunc(get_clkbuf_delay() / m_timing_model_area_compensation));
    // A zero estimate stays zero even when a measured delay exists for the connection.
    if (delay > 0) {
        const RUVE_TIMING_ITERM_BA_DELAY* measured = m_ba_delays.lookup(iterm);
        // The recorded source must still drive the input; after a rewiring the old measurement is
        // ignored and the estimate stands. A match is returned without area compensation, since it
        // is already a full delay. The lookup gives null for a null iterm, so the test on
        // `measured` also guards the read of the source.
        if (measured && measured->m_source_oterm == iterm->get_source()) return measured->m_delay;
    }
    return static_cast<int>(std::trunc(delay * m_timing_model_area_compensation));
}

// One pass over the edges: estimate, optional location bound, optional random shift, write, and
// then a timing analysis so that slacks agree with the new delays. Callers therefore need no
// analysis of their own afterwards.
void RUVE_TIMING::annotate_estimated_delays_on_tdb(bool perturb, bool use_locked_location_estimates) {
    if (!m_tdc_utility) RUVE_INTERNAL_ERROR("m_tdc_utility");
    // Reading has to come before the edge loop, because estimate_delay_for_iterm takes the
    // measured delays from m_ba_delays. A table that already has entries is kept, and the file is
    // not read again.
    if (cfg_is_on("fsyn_read_backannotated_delays") && m_ba_delays.empty()) read_delays_from_file();
    TDB_NETLIST* tdb_netlist = get_tdb_netlist();
    if (!tdb_netlist) {
        RUVE_INTERNAL_ERROR("tdb_netlist");
        return;
    }
    std::vector<TDB_EDGE*>* edges = get_tdb_edge_table(tdb_netlist);
    if (!edges) return;
    RUVE_DEBUG.msg(100, "Early Timing Model Using t_pow=%f t_amp=%f t_passes=%d", 1.0, 0.0, 1);

    RUVE_ID_SET locked;
    // Fills `locked` with atom ids. The matching free call stands at the end of the method, so a
    // new early return below this point would have to free the estimates too.
    if (use_locked_location_estimates && RUVE_CHECK(m_fsyn_api)) m_fsyn_api->alloc_locked_location_estimates(locked);
    const int family = m_fsyn_api ? m_fsyn_api->get_base_family_code() : 0;
    RUVE_ENV* env = m_fsyn_api ? m_fsyn_api->m_ruve_env : nullptr;
    // An atom whose location constraint bounds the connection's delay.
    const auto bounds_delay = [&](CDB_ATOM_NODE* atom) {
        if (family == 27 || !env) return false;
        const bool lcell = family == 51 ? atom->is_lcell()
                                        : (atom->is_lcell_comb() || (m_fsyn_net_util && m_fsyn_net_util->is_ff(atom)));
        // The four bounds are required by the call but not used; what counts is whether the atom
        // has a constraint at all.
        int xmin, xmax, ymin, ymax;
        return lcell && env->get_lcell_loc_constraint(atom, &xmin, &xmax, &ymin, &ymax);
    };
    const auto is_locked = [&locked](const CDB_ATOM_NODE* atom) { return locked.contains(atom->get_id()); };

    for (TDB_EDGE* edge : *edges) {
        // Edges not meant for the delay calculator keep the delays they have.
        if (!edge || !edge->is_for_tdc()) continue;
        CDB_ATOM_ITERM* iterm = edge->get_iterm();
        CDB_ATOM_OTERM* source = iterm ? iterm->get_source() : nullptr;
        int d = estimate_delay_for_iterm(iterm);
        if (use_locked_location_estimates && source && iterm->get_my_node() && source->get_my_node()) {
            CDB_ATOM_NODE* sink_atom = iterm->get_my_node();
            CDB_ATOM_NODE* source_atom = source->get_my_node();
            // One end must be locked and one end must have a constraint, but these may be
            // different atoms. bounds_delay can be true only when env is set, and env comes from
            // m_fsyn_api, so the pointer used in the next statement is not null.
            if ((is_locked(sink_atom) || is_locked(source_atom)) &&
                (bounds_delay(sink_atom) || bounds_delay(source_atom)))
                d = m_fsyn_api->set_delay_bound(d, iterm);
        }
        if (perturb && m_fsyn_api) {
            // r in [0, 1): the estimate moves by -10 % to just under +10 %.
            const double r = std::fmod(m_fsyn_api->random_dbl(), RUVE_API::max_random_dbl()) /
                             (RUVE_API::max_random_dbl() + 1.0);
            // For d = 1000 and r = 0.75 the shift is -100 + 150 = 50, giving 1050. Truncation
            // makes the shift 0 for positive delays below 10, so very short connections stay as
            // estimated.
            d = d + static_cast<int>(std::trunc(d * -0.1 + r * (d * 0.2)));
        }
        write_ic_delay(edge, d);
    }

    if (m_use_itest) {
        // The edge delays have just changed, so the snapshot is dropped first; otherwise the
        // conditional analysis could take the old results as current.
        invalidate_current_timing_snapshot();
        perform_timing_analysis_if_required(false);
    } else {
        perform_timing_analysis();
    }
    if (use_locked_location_estimates && m_fsyn_api) m_fsyn_api->free_locked_location_estimates();
}

// Runs the whole sequence for the active timing mode. A call outside pre-placement is reported,
// and the method then carries on.
void RUVE_TIMING::do_complete_timing_analysis(bool use_locked_location_estimates) {
    if (!m_fsyn_expert || !m_fsyn_expert->is_fsyn_running_pre_placement_fsyn())
        RUVE_INTERNAL_ERROR("m_fsyn_expert->is_fsyn_running_pre_placement_fsyn()");
    switch (m_timing_mode) {
        case RUVE_TIMING_MODE_TOLMA:
            // The netlist is refreshed before the analysis, so the analysis works on the current
            // connections.
            refresh_tdb_netlist(true, true);
            if (!m_tolma) {
                RUVE_INTERNAL_ERROR("m_tolma != NULL");
                break;
            }
            perform_timing_analysis();
            if (cfg_is_on("fsyn_tolma_dump_timing")) m_tolma->dump_timing_data(nullptr);
            break;
        case RUVE_TIMING_MODE_TDC:
            // The compensation must be known before the annotation, which multiplies it into the
            // estimates. No analysis call follows in this case, because the annotation ends with
            // one.
            early_timing_area_compensation();
            refresh_tdb_netlist(true, !m_use_itest);
            annotate_estimated_delays_on_tdb(false, use_locked_location_estimates);
            break;
        default:
            RUVE_INTERNAL_ERROR("Invalid timing mode");
            break;
    }
    // Comes last because the histogram reads slacks, which need a finished analysis.
    if (cfg_is_on("fsyn_print_slack_ratio_histogram")) print_slack_ratio_histogram();
}

// The factor is the fourth root of 1 plus the growth in logic elements, measured as a share of the
// device. Growth thus lengthens the estimates slowly, and shrinkage shortens them.
void RUVE_TIMING::early_timing_area_compensation() {
    if (cfg_is_on("fsyn_early_area_compensation") && m_fsyn_api) {
        const int on_device = m_fsyn_api->get_number_of_les_on_device();
        // The cast makes the division a floating-point one. From 10000 to 30000 elements on a
        // device of 40000, c is 1.5 and the factor about 1.107; a fall by half the device gives c
        // = 0.5 and about 0.841. A device size of zero gives 1.
        const double c =
            on_device > 0
                ? static_cast<double>(m_fsyn_api->get_number_of_les_in_netlist() - m_initial_le_count) / on_device + 1.0
                : 1.0;
        // A shrunk design below zero has no fourth root: the factor stays 1.
        if (c < 0.0) RUVE_INTERNAL_ERROR("m_timing_model_area_compensation >= 0.0");
        m_timing_model_area_compensation = c < 0.0 ? 1.0 : std::pow(c, 0.25);
    } else {
        // Overwrites any factor left by an earlier call, so switching the option off really
        // removes the scaling.
        m_timing_model_area_compensation = 1.0;
    }
    RUVE_DEBUG.msg(100, "early delay model, area compensation: %f", m_timing_model_area_compensation);
}

void RUVE_TIMING::apply_seed_to_timing_model() {
    RUVE_ENV* env = m_fsyn_api ? m_fsyn_api->m_ruve_env : nullptr;
    const int seed = env ? env->get_seed() : 0;
    if (!cfg_is_on("fsyn_use_seed")) {
        RUVE_DEBUG.msg(1, "FSYN timing is NOT using the placer seed.");
        return;
    }
    RUVE_DEBUG.msg(1, "FSYN timing is using the placer seed.");
    // Seed 1 is the baseline that leaves the characteristic delays as they are.
    if (seed == 1) {
        RUVE_DEBUG.msg(1, "Seed is 1. No perturbation necessary.");
        return;
    }
    RUVE_DEBUG.msg(1, "Seed is %d. Perturbing characteristic delays.", seed);
    if (!m_table_timing_model || !m_fsyn_api) return;
    const int size = m_table_timing_model->get_ic_timing_data_size();
    for (int i = 0; i < size; ++i) {
        CSU_IC_TIMING_DATA* data = m_table_timing_model->modify_ic_timing_data(i);
        // Small delays are left alone: above 20, one unit is less than 5 % of the value. No random
        // number is drawn for a skipped entry, so this limit also affects which draw later entries
        // get.
        if (!data || data->characteristic_delay <= 20) continue;
        // Remainder 0 adds a unit, remainder 1 takes one away, and the other three change nothing:
        // 10 raises the delay, 11 lowers it, 12 leaves it.
        const uint64_t v = m_fsyn_api->random_int();
        if (v % 5 == 0)
            data->characteristic_delay += 1;
        else if (v % 5 == 1)
            data->characteristic_delay -= 1;
    }
}

// Averages the interconnect delay over the connections with low slack ratio, the most critical
// ones counting most, once for all sinks and once for combinational sinks. A valid snapshot
// supplies both numbers without a walk.
void RUVE_TIMING::get_annotated_ic_delays(int* avg, int* comb_avg) {
    if (!m_tdc_utility) RUVE_INTERNAL_ERROR("m_tdc_utility");
    if (m_timing_snapshot.m_valid) {
        *avg = m_timing_snapshot.m_avg_ic_delay;
        *comb_avg = m_timing_snapshot.m_comb_avg_ic_delay;
        if (*avg == CDB_ILLEGAL_TSM_DELAY) RUVE_INTERNAL_ERROR("*avg != CDB_ILLEGAL_TSM_DELAY");
        if (*comb_avg == CDB_ILLEGAL_TSM_DELAY) RUVE_INTERNAL_ERROR("*comb_avg != CDB_ILLEGAL_TSM_DELAY");
        RUVE_DEBUG.msg(2, "annotated delays, all: %d, comb: %d", *avg, *comb_avg);
        return;
    }
    // The weights start at 1, so neither division can be by zero, and an empty selection gives 0.
    // The extra 1 also damps small samples: a single connection with ratio 0 and delay 1000
    // averages 1000 / 2 = 500.
    double total = 0.0, weight = 1.0, comb_total = 0.0, comb_weight = 1.0;
    const auto add = [&](double s, int d, bool comb) {
        // Written as a negation so that a NaN ratio is dropped as well.
        if (!(s < 0.25)) return;
        // The weight falls from 1 at ratio 0 to just above 0.5625 near the limit. A negative ratio
        // weighs more than 1, for example 2.25 at -0.5.
        const double w = (1.0 - s) * (1.0 - s);
        total += w * d;
        weight += w;
        if (comb) {
            comb_total += w * d;
            comb_weight += w;
        }
    };
    if (m_tolma) {
        CDB_ATOM_NETLIST* atom_netlist = m_fsyn_api ? m_fsyn_api->get_atom_netlist() : nullptr;
        if (!atom_netlist) {
            // After this report both sums are still empty, so the results become 0.
            RUVE_INTERNAL_ERROR("atom_netlist != NULL");
        } else {
            for (auto it = atom_netlist->begin_node_list(); it != atom_netlist->end_node_list(); ++it) {
                const bool comb = m_fsyn_net_util && m_fsyn_net_util->is_lut(*it);
                for (CDB_ATOM_ITERM* iterm : (*it)->get_input_terms()) {
                    if (!iterm || !iterm->get_source()) continue;
                    add(m_tolma->get_slack_ratio_of_connection(iterm), m_tolma->get_delay_of_connection(iterm), comb);
                }
            }
        }
    } else {
        TDB_NETLIST* tdb_netlist = get_tdb_netlist();
        if (!tdb_netlist) {
            RUVE_INTERNAL_ERROR("tdb_netlist");
            // On this return, and on the one for a missing edge vector, the caller's two variables
            // keep their old values.
            return;
        }
        std::vector<TDB_EDGE*>* edges = tdb_netlist->get_vec_of_edges();
        if (!edges) {
            RUVE_DEBUG.msg(100, "TDB_NETLIST vector of edges not found.\n");
            return;
        }
        for (TDB_EDGE* edge : *edges) {
            if (!edge || !edge->is_for_tdc()) continue;
            CDB_ATOM_ITERM* iterm = edge->get_iterm();
            CDB_ATOM_OTERM* source = iterm ? iterm->get_source() : nullptr;
            CDB_ATOM_NODE* sink_atom = iterm ? iterm->get_my_node() : nullptr;
            // Both ends must belong to atoms, since the sink atom decides whether the delay also
            // enters the combinational average.
            if (!source || !source->get_my_node() || !sink_atom) continue;
            add(edge->get_slack_ratio(), edge->get_max_ic_delay(), sink_atom->is_lcell() || sink_atom->is_lcell_comb());
        }
    }
    *avg = static_cast<int>(std::trunc(total / weight));
    *comb_avg = static_cast<int>(std::trunc(comb_total / comb_weight));
    RUVE_DEBUG.msg(2, "annotated delays, all: %d, comb: %d", *avg, *comb_avg);
}

// Sorts the connections into twenty bins of width 0.05 by slack ratio, plus a last bin for those
// without a finite slack, and formats one line for each bin.
std::vector<std::string> RUVE_TIMING::get_slack_ratio_histogram_lines() {
    float bins[21] = {};
    int n = 0;
    int all = 0;
    CDB_ATOM_NETLIST* atom_netlist = m_fsyn_api ? m_fsyn_api->get_atom_netlist() : nullptr;
    if (atom_netlist) {
        for (auto it = atom_netlist->begin_node_list(); it != atom_netlist->end_node_list(); ++it) {
            for (CDB_ATOM_ITERM* iterm : (*it)->get_input_terms()) {
                if (!iterm || !iterm->get_source()) continue;
                ++all;
                const int slack = get_slack_of_connection(iterm);
                const double ratio = get_slack_ratio_of_connection(iterm);
                // INT_MAX marks an unconstrained connection. It is counted in `all` but not in
                // `n`, so it does not dilute the percentages of the other bins.
                if (slack == INT_MAX) {
                    bins[20] += 1.0f;
                    continue;
                }
                // A ratio of 0.37 gives 7.4 and so bin 7, printed as 0.35 - 0.40. The clamps put a
                // ratio of exactly 1 into bin 19 and negative ratios into bin 0.
                int bin = static_cast<int>(std::trunc(ratio / 0.05));
                if (bin > 19) bin = 19;
                if (bin < 0) bin = 0;
                bins[bin] += 1.0f;
                ++n;
            }
        }
    }
    std::vector<std::string> lines;
    for (int i = 0; i <= 20; ++i) {
        // The twenty ratio bins share the constrained connections, the last bin is a share of all
        // of them. With 200 connections, 40 of them unconstrained, the first group divides by 160
        // and the last line shows 40 / 200 = 20 %.
        const int of = i < 20 ? n : all;
        // An empty population gives 0 % and no bar.
        const double p = of > 0 ? static_cast<double>(bins[i]) / of * 100.0 : 0.0;
        char head[64];
        if (i < 20)
            std::snprintf(head, sizeof(head), "  %0.2f - %0.2f: ", i * 0.05, (i + 1) * 0.05);
        else
            std::snprintf(head, sizeof(head), "   1.00 (inf): ");
        // One mark stands for 2 %, rounded up: 7 % gives 3.5 and so 4 marks. The padding below
        // fills the bar to 50 columns, which keeps the figures aligned.
        int bar = static_cast<int>(std::ceil(p * 0.5));
        if (bar < 1 && bins[i] > 0.0f) bar = 1;
        if (bar > 50) bar = 50;
        std::string line(head);
        line.append(static_cast<size_t>(bar), '=');
        line.append(static_cast<size_t>(50 - bar), ' ');
        char tail[96];
        std::snprintf(tail, sizeof(tail), " %03.1f%% : %d / %d", p, static_cast<int>(bins[i]), of);
        line += tail;
        lines.push_back(line);
    }
    return lines;
}

void RUVE_TIMING::print_slack_ratio_histogram() {
    const std::vector<std::string> lines = get_slack_ratio_histogram_lines();
    RUVE_DEBUG.msg(2, "RUVE_TIMING slack ratio histogram:");
    // The line goes in as an argument, not as the format, because it contains percent signs.
    for (const std::string& line : lines) RUVE_DEBUG.msg(2, "%s", line.c_str());
}
