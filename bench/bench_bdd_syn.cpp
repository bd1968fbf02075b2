// BDD-cut decomposition (BDD_SYN) on placed benchmark netlists with the
// unit-delay preset: the construction (with the lower bound of the figure of
// merit outside family 27), one iteration, and a whole run with the empty
// parameter string.  Import and placement lie outside the timed part.
//
// Cases: vga_lcd_k6 on families 6 and 27 at 6000 ps (targets, each case in a
// process of its own with --benchmark_filter: construction under 2 s, one
// iteration under 2 s, a run under 30 s, under 1 ms per attempted
// decomposition); elliptic, sha1 and frisc (12) show how the figures grow.
//
// Expected cost of an iteration: O(N log N) to rank the critical LUTs, then a
// bounded cost per critical LUT (the node, variable and expansion limits and
// the at most six levels above a cut bound the expansion, the sifting and
// the cut scores), so linear in the critical LUTs.
//
// Counters (read from the engine's full trace, which the timed part writes;
// with the environment variable BDD_SYN_BENCH_QUIET set the trace stays at
// level 1, the timings leave out its writing and the counters read 0):
// critical LUTs, decompositions tried, succeeded (a fitting function) and
// accepted; mean and largest initial BDD size; mean BDD size before and after
// the reordering; LUTs and unit-delay depth before and after, and the LUT
// change in per cent (printed, not bounded: the area rule lets it grow up to
// the end of its ramp).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "db/ruve/ruve_algorithm_base.h"
#include "db/ruve/ruve_family_factory.h"
#include "db/ruve/ruve_global.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"
#include "suite/sim/sim_depth.h"
#include "suite/tdb/tdb.h"

#include "bench/bench_support.h"

namespace {

constexpr int BDD_SYN_ID = 7;

// The engine's trace at full detail into a file of the working folder while
// alive; the trace settings come back afterwards.
class FULL_TRACE {
public:
    FULL_TRACE() {
        m_saved_name = RUVE_DEBUG.m_file_name;
        m_saved_level = RUVE_DEBUG.m_level;
        m_saved_fstream = RUVE_DEBUG.m_use_fstream;
        m_saved_vdebug = RUVE_DEBUG.m_use_vdebug;
        m_saved_enabled = RUVE_DEBUG.m_enabled;
        RUVE_DEBUG.close_file();
        RUVE_DEBUG.m_file_name = "bdd_syn_trace.txt";
        std::remove(RUVE_DEBUG.m_file_name.c_str());
        RUVE_DEBUG.m_level = std::getenv("BDD_SYN_BENCH_QUIET") ? 1 : 100;
        RUVE_DEBUG.m_use_fstream = true;
        RUVE_DEBUG.m_use_vdebug = false;
        RUVE_DEBUG.m_enabled = true;
    }
    ~FULL_TRACE() {
        RUVE_DEBUG.close_file();
        RUVE_DEBUG.m_file_name = m_saved_name;
        RUVE_DEBUG.m_level = m_saved_level;
        RUVE_DEBUG.m_use_fstream = m_saved_fstream;
        RUVE_DEBUG.m_use_vdebug = m_saved_vdebug;
        RUVE_DEBUG.m_enabled = m_saved_enabled;
    }
    FULL_TRACE(const FULL_TRACE&) = delete;
    FULL_TRACE& operator=(const FULL_TRACE&) = delete;

    // Sums of the trace's figures.
    void count(benchmark::State& state) {
        RUVE_DEBUG.close_file();
        std::ifstream in("bdd_syn_trace.txt");
        std::string line;
        double syn_nodes = 0, tried = 0, succeeded = 0, accepted = 0, sizes = 0, size_count = 0, largest = 0;
        double reorder_bgn = 0, reorder_end = 0, reorders = 0;
        int value = 0;
        while (std::getline(in, line)) {
            if (std::sscanf(line.c_str(), "num syn nodes: %d", &value) == 1) syn_nodes += value;
            else if (std::sscanf(line.c_str(), "decomp tried: %d", &value) == 1) tried += value;
            else if (std::sscanf(line.c_str(), "decomp succeeded: %d", &value) == 1) succeeded += value;
            else if (line == "  area within limits, accepting.") accepted += 1;
            else if (std::sscanf(line.c_str(), "  initial bdd size: %d", &value) == 1) {
                sizes += value;
                size_count += 1;
                if (value > largest) largest = value;
            } else if (std::sscanf(line.c_str(), "  reorder bgn size: %d", &value) == 1) {
                reorder_bgn += value;
                reorders += 1;
            } else if (std::sscanf(line.c_str(), "  reorder end size: %d", &value) == 1) {
                reorder_end += value;
            }
        }
        state.counters["syn_nodes"] = syn_nodes;
        state.counters["decomp_tried"] = tried;
        state.counters["decomp_succeeded"] = succeeded;
        state.counters["decomp_accepted"] = accepted;
        state.counters["bdd_size_mean"] = size_count > 0 ? sizes / size_count : 0.0;
        state.counters["bdd_size_max"] = largest;
        state.counters["reorder_bgn_mean"] = reorders > 0 ? reorder_bgn / reorders : 0.0;
        state.counters["reorder_end_mean"] = reorders > 0 ? reorder_end / reorders : 0.0;
        m_tried = tried;
    }
    double tried() const { return m_tried; }

private:
    std::string m_saved_name;
    int m_saved_level = 1;
    bool m_saved_fstream = false;
    bool m_saved_vdebug = false;
    bool m_saved_enabled = false;
    double m_tried = 0;
};

int count_luts(const CDB_ATOM_NETLIST* netlist) {
    int luts = 0;
    for (const CDB_ATOM_NODE* node : *netlist)
        if (node->is_lcell_comb() || node->is_ksm_lcell()) ++luts;
    return luts;
}

int unit_depth(const CDB_ATOM_NETLIST* netlist) {
    std::string error;
    std::optional<SIM_UNIT_DELAY_DEPTH> depth = sim_unit_delay_depth(*netlist, &error);
    return depth ? depth->ff_to_ff : -1;
}

// The placed benchmark with the unit-delay preset at `period` and the late
// flow running; false after marking the benchmark skipped.
bool place(benchmark::State& state, const char* file, int family, int period, BENCH_PLACED_DESIGN* design) {
    TDC_ACCESSORIES* accessories = tdc_get_accessories();
    accessories->reset();
    accessories->set_delay_model(TDC_DELAY_MODEL::unit_delay());
    accessories->get_clock_requirements().set_default_period(period);
    if (!bench_place_design(state, file, family, design)) return false;
    design->api->get_fsyn_expert()->set_fsyn_running(LATE_FSYN_FLOW, true);
    return true;
}

enum BDD_SYN_STEP { CONSTRUCT, ONE_ITERATION, WORK };

void BM_bdd_syn(benchmark::State& state, const char* file, int family, int period, BDD_SYN_STEP step) {
    BENCH_CASE_NAMES names;
    BENCH_TEMP_CWD cwd;
    MSG_CAPTURE quiet;
    BENCH_PLACED_DESIGN design;
    if (!place(state, file, family, period, &design)) return;
    CDB_ATOM_NETLIST* netlist = design.compile->get_netlist();
    const int luts_before = count_luts(netlist);
    const int depth_before = unit_depth(netlist);
    RUVE_ALGORITHM_PARAMETERS parameters;
    FULL_TRACE trace;
    for (auto _ : state) {
        // Only the construction case times the construction.
        if (step != CONSTRUCT) state.PauseTiming();
        RUVE_ALGORITHM_BASE* algorithm = RUVE_FAMILY_FACTORY::create_algorithm(design.api, BDD_SYN_ID, parameters);
        if (step != CONSTRUCT) state.ResumeTiming();
        if (step == ONE_ITERATION) benchmark::DoNotOptimize(algorithm->do_iter());
        if (step == WORK) benchmark::DoNotOptimize(algorithm->work());
        state.PauseTiming();
        mem_delete_wrapper(algorithm);
        state.ResumeTiming();
    }
    trace.count(state);
    const int luts_after = count_luts(netlist);
    state.counters["luts_before"] = luts_before;
    state.counters["luts_after"] = luts_after;
    state.counters["luts_change_percent"] =
        luts_before > 0 ? 100.0 * (luts_after - luts_before) / static_cast<double>(luts_before) : 0.0;
    state.counters["depth_before"] = depth_before;
    state.counters["depth_after"] = unit_depth(netlist);
    if (step != CONSTRUCT && trace.tried() > 0)
        state.counters["s_per_decomp"] =
            benchmark::Counter(trace.tried(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (!quiet.internal_errors().empty()) state.SkipWithError(quiet.internal_errors().front().condition.c_str());
    tdc_get_accessories()->reset();
}

#define BDD_SYN_CASES(NAME, FILE, FAMILY, PERIOD)                                                              \
    BENCHMARK_CAPTURE(BM_bdd_syn, NAME##_construct, FILE, FAMILY, PERIOD, CONSTRUCT)                           \
        ->Unit(benchmark::kMillisecond)                                                                         \
        ->Iterations(1);                                                                                        \
    BENCHMARK_CAPTURE(BM_bdd_syn, NAME##_do_iter, FILE, FAMILY, PERIOD, ONE_ITERATION)                         \
        ->Unit(benchmark::kMillisecond)                                                                         \
        ->Iterations(1);                                                                                        \
    BENCHMARK_CAPTURE(BM_bdd_syn, NAME##_work, FILE, FAMILY, PERIOD, WORK)->Unit(benchmark::kMillisecond)->Iterations(1);

BDD_SYN_CASES(vga_lcd_k6_family6_p6000, "vga_lcd_k6.blif.gz", 6, 6000)
BDD_SYN_CASES(vga_lcd_k6_family27_p6000, "vga_lcd_k6.blif.gz", 27, 6000)
BDD_SYN_CASES(elliptic_family6_p9000, "mcnc_elliptic_k6.blif.gz", 6, 9000)
BDD_SYN_CASES(sha1_family6_p16000, "sha1_k6.blif.gz", 6, 16000)
BDD_SYN_CASES(frisc_family12_p22000, "mcnc_frisc_k4.blif.gz", 12, 22000)

}  // namespace

BENCHMARK_MAIN();
