// Logic replication's pieces and inverter pushing on the placed vga_lcd_k6.
// Import, placement and timing happen outside the timed loops.
// Expected (each case in a process of its own, --benchmark_filter, idle
// machine): the order of input terminals, the least score and the LAB
// statistics of family 6 under 300 ms (O(T log T), T input terminals); at
// least 2 million duplication scores per second (O(function inputs x log));
// at least 500,000 strict post-clustering packing checks per second (O(cluster
// size)); one inverter-push pass of family 27 (push and judging iterations,
// without the driver's timing analysis) under 1 s, linear in LUTs plus the
// saved netlist state's disk copy.
// Also one regular and one post-clustering replication iteration, the clock
// period at the worst data-path delay of the flow's own analysis (the
// post-clustering one times clusters): the regular one under 5 s,
// O(T log T + C (MM + n) n log B) for C critical connections, n <= 6 function
// inputs and B LAB-bin entries; the post-clustering one under 1 s,
// O(N log N + ops x cluster size) for N logic cells.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/ruve/ruve_cluster_map.h"
#include "db/ruve/ruve_inv_push.h"
#include "db/ruve/ruve_rep.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"

#include "bench/bench_support.h"

namespace {

// The placed vga_lcd_k6 of family 6 (the period at its worst path) with a replication object that has
// ordered the input terminals and gathered the LAB statistics.
// The working directory, names and messages of the case come first, so that
// they outlive the design.
struct REP_DESIGN {
    BENCH_TEMP_CWD cwd;
    BENCH_CASE_NAMES names;
    MSG_CAPTURE quiet;
    BENCH_PLACED_DESIGN design;
    std::unique_ptr<RUVE_REP> rep;

    bool start(benchmark::State& state) {
        if (!bench_place_design_at_worst_path(state, "vga_lcd_k6.blif.gz", 6, &design)) return false;
        rep.reset(new RUVE_REP_BLV(design.api, nullptr, false));
        int ni = -1, hci = -1;
        rep->init_pass(0, ni, hci);
        rep->torder_iterms();
        rep->compute_min_score();
        rep->gather_lab_stats();
        return true;
    }
};

void BM_rep_order_and_statistics_vga_lcd_k6(benchmark::State& state) {
    REP_DESIGN d;
    if (!d.start(state)) return;
    for (auto _ : state) {
        d.rep->free_iterms();
        d.rep->torder_iterms();
        d.rep->compute_min_score();
        d.rep->gather_lab_stats();
    }
    state.counters["input_terminals"] = double(d.rep->get_iterms().size());
    state.counters["lab_bins"] = double(d.rep->get_lab_x()) * d.rep->get_lab_y();
    state.counters["min_score"] = d.rep->get_min_score();
    tdc_get_accessories()->reset();
}

// The scores of every cell of the duplication box of each critical terminal
// whose driver is a LUT (at most 2,000 terminals), as the replication
// iteration scores them.
void BM_rep_duplication_score_vga_lcd_k6(benchmark::State& state) {
    REP_DESIGN d;
    if (!d.start(state)) return;
    RUVE_REP* rep = d.rep.get();
    std::vector<REP_ITERM*> critical;
    for (REP_ITERM* record : rep->get_iterms()) {
        CDB_ATOM_OTERM* source = record->iterm ? record->iterm->get_source() : nullptr;
        if (record->slack_ratio < 0.125 && source && source->get_my_node()->is_lcell_comb())
            critical.push_back(record);
        if (critical.size() == 2000) break;
    }
    long long calls = 0;
    double best = 0.0;
    for (auto _ : state) {
        for (REP_ITERM* record : critical) {
            CDB_ATOM_OTERM* source = record->iterm->get_source();
            rep->get_fn_inputs().clear();
            rep->determine_iterm_fn_inputs(record->iterm);
            int node_x, node_y, sink_x, sink_y, delay, strength;
            rep->prep_duplication(source->get_my_node(), source, record->iterm->get_my_node(), &node_x, &node_y,
                                  &sink_x, &sink_y, &delay, &strength);
            int xmin, ymin, xmax, ymax;
            rep->duplication_limits(sink_x, sink_y, &xmin, &ymin, &xmax, &ymax);
            for (int x = xmin; x <= xmax; ++x) {
                for (int y = ymin; y <= ymax; ++y) {
                    int gain = 0;
                    const double score =
                        rep->duplication_score(x, y, sink_x, sink_y, delay, strength, record->slack_gain, record->slack,
                                               &gain);
                    if (score > best) best = score;
                    ++calls;
                }
            }
        }
    }
    state.counters["terminals"] = double(critical.size());
    state.counters["scores_per_second"] = benchmark::Counter(double(calls), benchmark::Counter::kIsRate);
    state.counters["best_score"] = best;
    tdc_get_accessories()->reset();
}

// A copy of each logic cell of the design asked of the cluster of another
// atom (the next atom in the netlist's order), with strict checks.
void BM_rep_pc_can_node_go_to_cluster_vga_lcd_k6(benchmark::State& state) {
    REP_DESIGN d;
    if (!d.start(state)) return;
    RUVE_CLUSTER_MAP* clusters = d.design.api->get_fsyn_cluster_map();
    std::vector<std::pair<CDB_ATOM_NODE*, int>> asks;
    CDB_ATOM_NODE* previous = nullptr;
    for (CDB_ATOM_NODE* node : *d.design.api->get_atom_netlist()) {
        if (!node->is_lcell_comb() && !node->is_lcell_ff()) continue;
        const int cluster = clusters->get_cluster_of_node(node->get_id());
        if (previous && cluster >= 0) asks.emplace_back(previous, cluster);
        previous = node;
    }
    // The stand-in's family-6 ALEs hold two LUTs and two registers, while the
    // checks model a position as one LUT and one register: the second atom
    // of a kind in an ALE is reported as a taken slot.  Counted once here.
    const size_t errors_before = d.quiet.internal_errors().size();
    for (const auto& ask : asks) {
        int ale = -1;
        d.rep->pc_can_node_go_to_cluster(ask.first, ask.second, &ale, true);
    }
    const size_t errors = d.quiet.internal_errors().size() - errors_before;
    std::map<std::string, int> by_condition;
    for (size_t i = errors_before; i < d.quiet.internal_errors().size(); ++i)
        by_condition[d.quiet.internal_errors()[i].condition] += 1;
    std::string label;
    for (const auto& entry : by_condition) label += entry.first + ": " + std::to_string(entry.second) + "; ";
    state.SetLabel(label);
    long long calls = 0;
    int accepted = 0;
    for (auto _ : state) {
        accepted = 0;
        for (const auto& ask : asks) {
            int ale = -1;
            accepted += d.rep->pc_can_node_go_to_cluster(ask.first, ask.second, &ale, true);
            ++calls;
        }
    }
    state.counters["checks_per_second"] = benchmark::Counter(double(calls), benchmark::Counter::kIsRate);
    state.counters["checks"] = double(asks.size());
    state.counters["accepted"] = accepted;
    state.counters["internal_errors_per_pass"] = double(errors);
    tdc_get_accessories()->reset();
}

// One inverter-push pass on family 27 with LUTs high at all-zero inputs
// 80 ps slower: the push iteration (the netlist state saved to disk, every
// critical LUT pushed) and the judging iteration (slacks compared, the saved
// state restored, the good pushes made again), on the timing of the placed
// design at the default period.  Each repetition starts a new pass object on
// the netlist the last one left, analysed again outside the timed part (a
// restore replaces the atoms the analysis knew).
void BM_inv_push_pass_vga_lcd_k6(benchmark::State& state) {
    BENCH_TEMP_CWD cwd;
    BENCH_CASE_NAMES names;
    MSG_CAPTURE quiet;
    TDC_DELAY_MODEL model;
    std::string error;
    if (!model.load_text(TDC_DELAY_MODEL::get_builtin_settings(27) + "cell lut inverting_output 80\n", "f27", &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    tdc_get_accessories()->set_delay_model(model);
    BENCH_PLACED_DESIGN design;
    if (!bench_place_design(state, "vga_lcd_k6.blif.gz", 27, &design)) return;
    design.api->get_fsyn_expert()->set_fsyn_running(LATE_FSYN_FLOW, true);
    size_t luts = 0, critical = 0;
    for (CDB_ATOM_NODE* node : *design.api->get_atom_netlist()) luts += node->is_lcell_comb();
    int pushed = 0, kept = 0;
    for (auto _ : state) {
        RUVE_INV_PUSH push(design.api, nullptr);
        int np = -1, icp = -1, restore = -1;
        double fom = -1.0;
        push.init_algo(np, icp, fom, restore);
        int ni = -1, hci = -1;
        push.init_pass(0, ni, hci);
        pushed = push.do_iter();
        kept = push.do_iter();
        state.PauseTiming();
        critical = push.get_evaluated_ids().size();
        design.api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(false, false, 1.0f, false,
                                                                                             false, false);
        state.ResumeTiming();
    }
    state.counters["luts"] = double(luts);
    state.counters["luts_judged"] = double(critical);
    state.counters["masks_pushed"] = pushed;
    state.counters["masks_kept"] = kept;
    tdc_get_accessories()->reset();
}

void iteration_case(benchmark::State& state, e_fsyn_flow flow, const char* parameters) {
    BENCH_TEMP_CWD cwd;
    BENCH_CASE_NAMES names;
    MSG_CAPTURE quiet;
    BENCH_PLACED_DESIGN design;
    // The post-clustering flow's refresh puts the clusters on the chip map.
    if (!bench_place_design(state, "vga_lcd_k6.blif.gz", 6, &design) || !bench_set_period_at_worst_path(&design, flow))
        return;
    RUVE_ALGORITHM_PARAMETERS params;
    params.read_parameters_from_string(parameters);
    const long atoms = static_cast<long>(design.api->get_atom_netlist()->size());
    int copies = 0;
    long candidates = 0;
    std::unique_ptr<RUVE_REP_BLV> rep;
    for (auto _ : state) {
        rep.reset(new RUVE_REP_BLV(design.api, &params, false));
        int ni = -1, hci = -1;
        rep->init_pass(0, ni, hci);
        copies = rep->do_iter();
        candidates = rep->get_num_candidates_tried();
    }
    state.counters["atoms"] = static_cast<double>(atoms);
    state.counters["copies"] = copies;
    state.counters["candidates_tried"] = static_cast<double>(candidates);
    if (flow != LATE_FSYN_FLOW && rep) {
        // Why the post-clustering copies stop: the refusals by kind.
        state.counters["pc_attempted"] = rep->get_pc_attempted();
        state.counters["pc_lab_full"] = rep->get_pc_failed_lab_full();
        state.counters["pc_strict_check"] = rep->get_pc_failed_strict_check();
        state.counters["pc_common_inputs"] = rep->get_pc_failed_common_inputs();
        state.counters["pc_not_plain"] = rep->get_pc_failed_not_plain_lcell();
    }
    tdc_get_accessories()->reset();
}

void BM_rep_regular_iteration_vga_lcd_k6(benchmark::State& state) { iteration_case(state, LATE_FSYN_FLOW, ""); }
void BM_rep_post_clustering_iteration_vga_lcd_k6(benchmark::State& state) {
    iteration_case(state, POST_CLUSTERING_FSYN_FLOW, "PC_MODE=1");
}

}  // namespace

BENCHMARK(BM_rep_order_and_statistics_vga_lcd_k6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rep_duplication_score_vga_lcd_k6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rep_pc_can_node_go_to_cluster_vga_lcd_k6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_inv_push_pass_vga_lcd_k6)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK(BM_rep_regular_iteration_vga_lcd_k6)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rep_post_clustering_iteration_vga_lcd_k6)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
