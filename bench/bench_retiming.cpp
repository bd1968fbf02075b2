// Register retiming on 4-LUT netlists (family 12, unit-delay preset, period
// 8000 ps), imported and placed outside the timed part: a whole run with the
// default parameters on frisc and on "frisc x7" (seven copies of frisc with
// prefixed nets, their inputs and outputs apart, one shared clock), one
// backward iteration apart from the driver's refresh (each repetition from
// the placed netlist again), and a skew-mode run.
// Counters: iterations and pushes (operations) of the run, the FF->FF
// unit-delay depth before and after, the registers after, and the published
// retiming bound of frisc (8 levels) to compare the depth with.
// Expected: frisc under 3 s, frisc x7 under 30 s (about seven times frisc:
// the ratio is printed); one iteration under 15 ms and 100 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_retiming_blv_style.h"
#include "db/ruve/ruve_retiming_dzl.h"
#include "db/ruve/ruve_retiming_ksm.h"
#include "db/ruve/ruve_retiming_szr_style.h"
#include "db/ruve/ruve_timing.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_place.h"
#include "suite/blif/blif.h"
#include "suite/blif/blif_import.h"
#include "suite/cfg/cfg.h"
#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/cut/cut.h"
#include "suite/msg/msg.h"
#include "suite/sim/sim.h"
#include "suite/sim/sim_depth.h"
#include "suite/tdb/tdb.h"

#include "bench/bench_support.h"

namespace {

const int FAMILY = 12;
const int PERIOD = 8000;
const int PUBLISHED_BOUND = 8;

// frisc, or frisc x `copies`, imported for `family`; null after skipping.
std::unique_ptr<CDB_ATOM_NETLIST> import_frisc(benchmark::State& state, int copies, int family = FAMILY) {
    return bench_import_frisc(state, copies, family);
}

enum RUN { WHOLE_RUN, ONE_BACKWARD_ITERATION };

// Seconds of the default whole runs on frisc and on frisc x7 (0 until run),
// for the ratio the x7 case prints.
double work_seconds[2] = {0.0, 0.0};

// Marks the late flow (4) running, as when the fitter calls the engine after
// placement.
struct FLOW_RUNNING : RUVE_EXPERT {
    static void set(RUVE_EXPERT* expert, e_fsyn_flow flow) {
        if (expert) (expert->*(&FLOW_RUNNING::m_fsyn_flow_is_running))[flow] = true;
    }
};
struct LATE_FLOW_RUNNING {
    static void set(RUVE_EXPERT* expert) { FLOW_RUNNING::set(expert, LATE_FSYN_FLOW); }
};

// A family leaf counting its iterations and their operations.
template <class LEAF>
class COUNTING_RETIMING : public LEAF {
public:
    COUNTING_RETIMING(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) : LEAF(api, parameters) {}
    int do_iter() override {
        const int made = LEAF::do_iter();
        ++iterations;
        operations += made;
        return made;
    }
    int iterations = 0;
    int operations = 0;
};

// What differs between the frisc cases of the two 4-input families.
struct FRISC_CASE {
    int family;
    e_fsyn_flow flow;           // the flow the host runs retiming in
    bool estimate_connections;  // false: no experimental estimate of new connections
    double* work_seconds;       // [frisc, frisc x7] default-run times
    const char* label;          // printed before the x7 ratio
};

// Untimed start of a repetition: every repetition but the first goes back
// to the placed netlist (saved again for the next one, when `placed_state` is
// a state), then the timing is refreshed and analysed.
void start_repetition(RUVE_API* api, int* placed_state, bool* first) {
    if (*placed_state >= 0 && !*first) {
        api->restore_netlist(*placed_state);
        *placed_state = api->save_netlist();
    }
    *first = false;
    api->get_fsyn_timing()->refresh_tdb_netlist(false, true);
    api->get_fsyn_timing()->perform_timing_analysis();
}

template <class LEAF>
void run_frisc_case(benchmark::State& state, const FRISC_CASE& c, int copies, const char* parameters_text, RUN run) {
    BENCH_CASE_NAMES names;
    MSG_CAPTURE quiet;
    BENCH_TEMP_CWD cwd;
    tdc_get_accessories()->reset();
    tdc_get_accessories()->set_delay_model(TDC_DELAY_MODEL::unit_delay());
    tdc_get_accessories()->get_clock_requirements().set_default_period(PERIOD);
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = import_frisc(state, copies, c.family);
    if (!netlist) return;
    std::string error;
    RUVE_HOST_PLACER sizing(c.family, netlist.get());
    const int grid = sizing.pack(nullptr, &error) ? sizing.size_grid(0, &error) : 0;
    if (grid == 0) {
        state.SkipWithError(error.c_str());
        return;
    }
    RUVE_HOST_COMPILE compile(c.family, netlist.release(), grid);
    RUVE_API* api = nullptr;
    {
        // Without the estimate, the host analyses timing with the unit-delay
        // preset after every iteration.
        CFG_SCOPED_OVERRIDE no_xicp("fsyn_disable_experimental_icp", c.estimate_connections ? "off" : "on");
        api = bench_engine_api(state, compile);
    }
    if (!api) return;
    FLOW_RUNNING::set(api->get_fsyn_expert(), c.flow);
    RUVE_HOST_PLACER placer(c.family, compile.get_netlist());
    if (!placer.pack(nullptr, &error) || !placer.place(&error) ||
        !placer.hand_over(static_cast<RUVE_HOST_ENV*>(api->get_ruve_env()), &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::optional<SIM_UNIT_DELAY_DEPTH> before = sim_unit_delay_depth(*compile.get_netlist());
    int operations = 0;
    int iterations = 0;
    // One iteration starts from the placed netlist every repetition: the
    // state saved here is restored (and saved again) before each but the
    // first, outside the timed part, so that every repetition does the same
    // work.
    int placed_state = run == ONE_BACKWARD_ITERATION ? api->save_netlist() : -1;
    bool first = true;
    for (auto _ : state) {
        state.PauseTiming();
        start_repetition(api, &placed_state, &first);
        RUVE_ALGORITHM_PARAMETERS parameters;
        parameters.read_parameters_from_string(parameters_text);
        auto retiming = std::make_unique<COUNTING_RETIMING<LEAF>>(api, &parameters);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (run == WHOLE_RUN) {
            retiming->work();
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (parameters_text[0] == '\0') c.work_seconds[copies == 1 ? 0 : 1] = seconds;
        } else {
            int ni = -1, hci = -1;
            retiming->init_pass(0, ni, hci);
            retiming->do_iter();
        }
        operations = retiming->operations;
        iterations = retiming->iterations;
        // The algorithm object goes outside the timed part, as in the 6-input
        // cases: its teardown is no part of an iteration or a run.
        state.PauseTiming();
        retiming.reset();
        state.ResumeTiming();
    }
    if (placed_state >= 0) api->discard_netlist(placed_state);
    const std::optional<SIM_UNIT_DELAY_DEPTH> after = sim_unit_delay_depth(*compile.get_netlist());
    state.counters["iterations"] = iterations;
    state.counters["pushes"] = operations;
    state.counters["depth_before"] = before ? before->ff_to_ff : -1;
    state.counters["depth_after"] = after ? after->ff_to_ff : -1;
    state.counters["registers_after"] = static_cast<double>(sim_count_atoms(*compile.get_netlist()).registers);
    state.counters["published_bound"] = PUBLISHED_BOUND;
    state.counters["internal_errors"] = static_cast<double>(quiet.internal_errors().size());
    if (run == WHOLE_RUN && copies > 1 && parameters_text[0] == '\0' && c.work_seconds[0] > 0.0) {
        state.counters["x7_over_x1"] = c.work_seconds[1] / c.work_seconds[0];
        std::printf("%sfrisc x%d / frisc work time: %.2f\n", c.label, copies, c.work_seconds[1] / c.work_seconds[0]);
    }
    tdc_get_accessories()->reset();
}

void BM_Retiming(benchmark::State& state, int copies, const char* parameters_text, RUN run) {
    static const FRISC_CASE family_12 = {FAMILY, LATE_FSYN_FLOW, false, work_seconds, ""};
    run_frisc_case<RUVE_RETIMING_SZR_STYLE>(state, family_12, copies, parameters_text, run);
}

// The one-iteration cases first run unmeasured repetitions: the first
// iteration of a process also grows the tables the later ones reuse (timing
// index, name tables, address tables), a once-per-run cost that a single
// slow repetition would otherwise report as the iteration's.
const double ITERATION_WARM_UP_SECONDS = 0.5;

BENCHMARK_CAPTURE(BM_Retiming, frisc_work, 1, "", WHOLE_RUN)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Retiming, frisc_x7_work, 7, "", WHOLE_RUN)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Retiming, frisc_one_backward_iteration, 1, "", ONE_BACKWARD_ITERATION)
    ->Unit(benchmark::kMillisecond)
    ->MinWarmUpTime(ITERATION_WARM_UP_SECONDS);
BENCHMARK_CAPTURE(BM_Retiming, frisc_x7_one_backward_iteration, 7, "", ONE_BACKWARD_ITERATION)
    ->Unit(benchmark::kMillisecond)
    ->MinWarmUpTime(ITERATION_WARM_UP_SECONDS);
BENCHMARK_CAPTURE(BM_Retiming, frisc_skew_mode, 1, "SKEW_RTM=1:NP=1:NI=5:HCI=5:NO_LB=1", WHOLE_RUN)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// ---------------------------------------------------------------------------
// 6-LUT families: vga_lcd_k6 on families 27 (dorrel) and 6 (belvick) at
// 6000 ps, below its retiming bound of 7 levels, so that every iteration
// has work.  Import and placement lie outside the timed part; the counters
// are those of the frisc cases.  Expected: one backward iteration apart from
// the driver's refresh under 100 ms, a default run under 30 s, and the
// pair search over all 4,096 candidates (two chain cells without a common
// input whose second cell's output is never 1) under 2 ms.
// ---------------------------------------------------------------------------

const int VGA_PERIOD = 6000;
const int VGA_PUBLISHED_BOUND = 7;

// A family leaf counting its iterations and their operations into `counts`.
struct RUN_COUNTS {
    int iterations = 0;
    int operations = 0;
};

template <class LEAF>
class COUNTING_LEAF : public LEAF {
public:
    COUNTING_LEAF(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters, RUN_COUNTS* counts)
        : LEAF(api, parameters), m_counts(counts) {}
    int do_iter() override {
        const int made = LEAF::do_iter();
        ++m_counts->iterations;
        m_counts->operations += made;
        return made;
    }

private:
    RUN_COUNTS* m_counts;
};

// The leaf of family 27 (dorrel) or 6 (belvick).
std::unique_ptr<RUVE_RETIMING_6LUT> six_lut_leaf(int family, RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters,
                                                 RUN_COUNTS* counts) {
    if (family == 27) return std::make_unique<COUNTING_LEAF<RUVE_RETIMING_DZL>>(api, parameters, counts);
    return std::make_unique<COUNTING_LEAF<RUVE_RETIMING_BLV_STYLE>>(api, parameters, counts);
}

enum SIX_LUT_RUN { SIX_WHOLE_RUN, SIX_ONE_BACKWARD_ITERATION, SIX_PAIR_SEARCH };

// A new LUT of `family` in `netlist` (no inputs yet).
CDB_ATOM_NODE* new_lut(CDB_ATOM_NETLIST* netlist, int family) {
    CDB_ATOM_NODE* node = CDB_ATOM_NODE::create_node(family, CDB_ATOM_BASIC_COMB);
    node->setup();
    if (!node->get_output_term_by_type(DB_COMB_OUT)) node->add_output_term(DB_COMB_OUT, 0, nullptr);
    netlist->add_atom(node);
    return node;
}

// Connects output `out` of `src` (made when missing) to input `port` of `dst`.
void link(CDB_ATOM_NODE* src, DB_OUTPUT_PORT_TYPE out, CDB_ATOM_NODE* dst, DB_INPUT_PORT_TYPE port) {
    CDB_ATOM_OTERM* oterm = src->get_output_term_by_type(out);
    if (!oterm) oterm = src->add_output_term(out, 0, nullptr);
    CDB_ATOM_ITERM* iterm = dst->get_input_term_by_type(port, 0);
    if (!iterm) iterm = dst->add_input_term(port, 0);
    iterm->insert_fanin(oterm);
}

void BM_Retiming6Lut(benchmark::State& state, int family, SIX_LUT_RUN run) {
    BENCH_CASE_NAMES names;
    MSG_CAPTURE quiet;
    BENCH_TEMP_CWD cwd;
    tdc_get_accessories()->reset();
    tdc_get_accessories()->set_delay_model(TDC_DELAY_MODEL::unit_delay());
    tdc_get_accessories()->get_clock_requirements().set_default_period(VGA_PERIOD);
    BENCH_PLACED_DESIGN design;
    if (!bench_place_design(state, "vga_lcd_k6.blif.gz", family, &design)) return;
    RUVE_API* api = design.api;
    LATE_FLOW_RUNNING::set(api->get_fsyn_expert());
    CDB_ATOM_NETLIST* netlist = design.compile->get_netlist();
    const std::optional<SIM_UNIT_DELAY_DEPTH> before = sim_unit_delay_depth(*netlist);
    CFG_SCOPED_OVERRIDE no_xicp("fsyn_disable_experimental_icp", "on");
    int operations = 0;
    int iterations = 0;
    if (run == SIX_PAIR_SEARCH) {
        // Two chained cells reading twelve different LUT outputs of the
        // netlist; the second's combinational output read by a third cell,
        // its mask constant 0: no candidate holds.
        std::vector<CDB_ATOM_NODE*> sources;
        for (CDB_ATOM_NODE* node : *netlist)
            if (node->is_lcell_comb() && node->get_output_term_by_type(DB_COMB_OUT) && sources.size() < 12)
                sources.push_back(node);
        if (sources.size() < 12) {
            state.SkipWithError("fewer than twelve LUTs");
            return;
        }
        CDB_ATOM_NODE* cells[3] = {new_lut(netlist, family), new_lut(netlist, family), new_lut(netlist, family)};
        link(cells[0], DB_CARRY_OUT, cells[1], DB_CARRY_IN);
        link(cells[1], DB_COMB_OUT, cells[2], DB_DATA_A);
        const DB_INPUT_PORT_TYPE ports[6] = {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D, DB_DATA_E, DB_DATA_F};
        for (int i = 0; i < 12; ++i) link(sources[size_t(i)], DB_COMB_OUT, cells[i / 6], ports[i % 6]);
        cells[1]->set_lutmask(CDB_LUTMASK(6, 0), false);
        RUVE_ALGORITHM_PARAMETERS parameters;
        RUN_COUNTS counts;
        std::unique_ptr<RUVE_RETIMING_6LUT> retiming = six_lut_leaf(family, api, &parameters, &counts);
        int carry = 0, share = 0, index1 = 0, index2 = 0, found = 0;
        for (auto _ : state) {
            found = retiming->get_index_for_shared_ale(cells[0]->get_id(), cells[1]->get_id(), 0, 0, false, false,
                                                      &carry, &share, &index1, &index2);
            benchmark::DoNotOptimize(found);
        }
        state.counters["index"] = found;
        tdc_get_accessories()->reset();
        return;
    }
    // One iteration starts from the placed netlist every repetition (the
    // state is restored and saved again outside the timed part).
    int placed_state = run == SIX_ONE_BACKWARD_ITERATION ? api->save_netlist() : -1;
    bool first = true;
    for (auto _ : state) {
        state.PauseTiming();
        start_repetition(api, &placed_state, &first);
        RUVE_ALGORITHM_PARAMETERS parameters;
        RUN_COUNTS counts;
        std::unique_ptr<RUVE_RETIMING_6LUT> retiming = six_lut_leaf(family, api, &parameters, &counts);
        state.ResumeTiming();
        if (run == SIX_WHOLE_RUN) {
            retiming->work();
        } else {
            int ni = -1, hci = -1;
            retiming->init_pass(0, ni, hci);
            retiming->do_iter();
        }
        state.PauseTiming();
        retiming.reset();
        state.ResumeTiming();
        operations = counts.operations;
        iterations = counts.iterations;
    }
    if (placed_state >= 0) api->discard_netlist(placed_state);
    const std::optional<SIM_UNIT_DELAY_DEPTH> after = sim_unit_delay_depth(*netlist);
    state.counters["iterations"] = iterations;
    state.counters["pushes"] = operations;
    state.counters["depth_before"] = before ? before->ff_to_ff : -1;
    state.counters["depth_after"] = after ? after->ff_to_ff : -1;
    state.counters["registers_after"] = static_cast<double>(sim_count_atoms(*netlist).registers);
    state.counters["published_bound"] = VGA_PUBLISHED_BOUND;
    tdc_get_accessories()->reset();
}

BENCHMARK_CAPTURE(BM_Retiming6Lut, vga_lcd_27_work, 27, SIX_WHOLE_RUN)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Retiming6Lut, vga_lcd_6_work, 6, SIX_WHOLE_RUN)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Retiming6Lut, vga_lcd_27_one_backward_iteration, 27, SIX_ONE_BACKWARD_ITERATION)
    ->Unit(benchmark::kMillisecond)
    ->MinWarmUpTime(ITERATION_WARM_UP_SECONDS);
BENCHMARK_CAPTURE(BM_Retiming6Lut, vga_lcd_6_one_backward_iteration, 6, SIX_ONE_BACKWARD_ITERATION)
    ->Unit(benchmark::kMillisecond)
    ->MinWarmUpTime(ITERATION_WARM_UP_SECONDS);
BENCHMARK_CAPTURE(BM_Retiming6Lut, vga_lcd_27_pair_search, 27, SIX_PAIR_SEARCH)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Retiming6Lut, vga_lcd_6_pair_search, 6, SIX_PAIR_SEARCH)
    ->Unit(benchmark::kMicrosecond);


// ---- Family 51 (kesmin cells with embedded registers) ----
// The same cases on frisc and frisc x7 imported for family 51, whose engine
// runs no late flow: the run is marked as the post-clustering flow (2), where
// the host puts `--retime`.  Same counters, plus the internal errors seen.
// Targets as for family 12: one backward iteration under 15 ms (frisc) and
// 100 ms (frisc x7), the default run under 3 s and 30 s.

const int KSM_FAMILY = 51;
double ksm_work_seconds[2] = {0.0, 0.0};

void BM_RetimingKesmin(benchmark::State& state, int copies, RUN run) {
    static const FRISC_CASE family_51 = {KSM_FAMILY, POST_CLUSTERING_FSYN_FLOW, true, ksm_work_seconds, "family 51: "};
    run_frisc_case<RUVE_RETIMING_KSM>(state, family_51, copies, "", run);
}

BENCHMARK_CAPTURE(BM_RetimingKesmin, frisc_work, 1, WHOLE_RUN)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_RetimingKesmin, frisc_x7_work, 7, WHOLE_RUN)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_RetimingKesmin, frisc_one_backward_iteration, 1, ONE_BACKWARD_ITERATION)
    ->Unit(benchmark::kMillisecond)
    ->MinWarmUpTime(ITERATION_WARM_UP_SECONDS);
BENCHMARK_CAPTURE(BM_RetimingKesmin, frisc_x7_one_backward_iteration, 7, ONE_BACKWARD_ITERATION)
    ->Unit(benchmark::kMillisecond)
    ->MinWarmUpTime(ITERATION_WARM_UP_SECONDS);

}  // namespace

// ---------------------------------------------------------------------------
// The MAC and RAM register models: the cost they add to every iteration
// ---------------------------------------------------------------------------
// setup_mac_slices plus setup_ram_slices (each iteration starts with both)
// on vga_lcd_k6 (family 6, 41k atoms, none of them a block; expected under
// 1 ms) and on a generated family-6 netlist of 256 DSP slices (four
// multipliers with 36-bit ports into a mode-5 MAC_OUT each) and 256
// registered RAM atoms under 64 logical names (under 3 ms); and
// add_mac_output_register packing a register into a multiplier's 72 output
// bits (under 50 us; each repetition takes the register out again outside
// the timed part).  Expected cost: O(atoms + MAC data bits) per iteration.
namespace {

const int BLOCK_FAMILY = 6;
const int BLOCK_SLICES = 256;
const int BLOCK_MULTS_PER_SLICE = 4;
const int BLOCK_PORT_BITS = 36;
const int BLOCK_PRODUCT_BITS = 72;
const int BLOCK_RAMS = 256;
const int BLOCK_RAM_NAMES = 64;

// The generated netlist as netlist-file text: pin clk and the operand pins
// x0 .. x35 feed every multiplier's DB_DATA_A and DB_DATA_B; the low 36
// product bits of a slice's k-th multiplier feed its MAC_OUT's k-th data
// port; every RAM (4-bit address from x0 .. x3) has a registered port-0
// output on clk.
std::string block_netlist_text() {
    std::ostringstream out;
    int atom = 0;
    int oterm = 0;
    out << "cdb-netlist 1\n";
    const int clock = oterm;
    out << "atom " << atom++ << " CDB_ATOM_BLV_IO \"clk\" setup\n  out DB_PIN_OUT id=" << oterm++ << "\n";
    const int first_pin = oterm;
    for (int bit = 0; bit < BLOCK_PORT_BITS; ++bit)
        out << "atom " << atom++ << " CDB_ATOM_BLV_IO \"x" << bit << "\" setup\n"
            << "  out DB_PIN_OUT id=" << oterm++ << "\n";
    for (int slice = 0; slice < BLOCK_SLICES; ++slice) {
        int products[BLOCK_MULTS_PER_SLICE];
        for (int k = 0; k < BLOCK_MULTS_PER_SLICE; ++k) {
            out << "atom " << atom++ << " CDB_ATOM_MAC_MULT \"s" << slice << "_m" << k << "\"\n";
            for (const char* port : {"DB_DATA_A", "DB_DATA_B"})
                for (int bit = 0; bit < BLOCK_PORT_BITS; ++bit)
                    out << "  in " << port << " index=" << bit << " src=" << first_pin + bit << "\n";
            products[k] = oterm;
            for (int bit = 0; bit < BLOCK_PRODUCT_BITS; ++bit)
                out << "  out DB_DATA_OUT index=" << bit << " id=" << oterm++ << "\n";
            out << "  mac mode=5\n";
        }
        out << "atom " << atom++ << " CDB_ATOM_MAC_OUT \"s" << slice << "_out\"\n";
        const char* const ports[BLOCK_MULTS_PER_SLICE] = {"DB_DATA_A", "DB_DATA_B", "DB_DATA_C", "DB_DATA_D"};
        for (int k = 0; k < BLOCK_MULTS_PER_SLICE; ++k)
            for (int bit = 0; bit < BLOCK_PORT_BITS; ++bit)
                out << "  in " << ports[k] << " index=" << bit << " src=" << products[k] + bit << "\n";
        for (int bit = 0; bit < BLOCK_PRODUCT_BITS; ++bit)
            out << "  out DB_DATA_OUT index=" << bit << " id=" << oterm++ << "\n";
        out << "  mac mode=5\n";
    }
    for (int ram = 0; ram < BLOCK_RAMS; ++ram) {
        out << "atom " << atom++ << " CDB_ATOM_BLV_EC \"ram" << ram << "\"\n";
        out << "  in DB_RAM_CLOCK_A src=" << clock << "\n";
        for (int bit = 0; bit < 4; ++bit)
            out << "  in DB_RAM_ADDRESS_A index=" << bit << " src=" << first_pin + bit << "\n";
        out << "  out DB_RAM_DATA_OUT_A id=" << oterm++ << "\n";
        out << "  ram logical=\"mem" << ram % BLOCK_RAM_NAMES << "\"\n";
        out << "  ramport 0 awidth=4 dwidth=1 pclock=" << static_cast<int>(DB_RAM_CLOCK_A) << " flags=9,21\n";
    }
    return out.str();
}

// A netlist handed to an engine (not placed: the slices need no locations).
struct BLOCK_DESIGN {
    std::unique_ptr<RUVE_HOST_COMPILE> compile;
    RUVE_API* api = nullptr;
};

bool block_design(benchmark::State& state, std::unique_ptr<CDB_ATOM_NETLIST> netlist, BLOCK_DESIGN* design) {
    if (!netlist) return false;
    RUVE_HOST_PLACER sizing(BLOCK_FAMILY, netlist.get());
    std::string error;
    const int grid = sizing.pack(nullptr, &error) ? sizing.size_grid(0, &error) : 0;
    if (grid == 0) {
        state.SkipWithError(error.c_str());
        return false;
    }
    design->compile.reset(new RUVE_HOST_COMPILE(BLOCK_FAMILY, netlist.release(), grid));
    design->api = bench_engine_api(state, *design->compile);
    return design->api != nullptr;
}

std::unique_ptr<CDB_ATOM_NETLIST> generated_block_netlist(benchmark::State& state) {
    std::string error;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = cdb_netlist_from_text(block_netlist_text(), "blocks.cdb", &error);
    if (!netlist) state.SkipWithError(error.c_str());
    return netlist;
}

void BM_BlockSlices(benchmark::State& state, bool generated) {
    MSG_CAPTURE quiet;
    BENCH_TEMP_CWD cwd;
    BLOCK_DESIGN design;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist =
        generated ? generated_block_netlist(state) : bench_import(state, "vga_lcd_k6.blif.gz", BLOCK_FAMILY);
    if (!block_design(state, std::move(netlist), &design)) return;
    RUVE_ALGORITHM_PARAMETERS parameters;
    RUVE_RETIMING_BLV_STYLE retiming(design.api, &parameters);
    retiming.m_mac_retiming_enabled = true;
    retiming.m_ram_retiming_enabled = true;
    for (auto _ : state) {
        retiming.setup_mac_slices();
        retiming.setup_ram_slices();
        benchmark::DoNotOptimize(retiming.m_mac_slices.data());
    }
    size_t multipliers = 0;
    for (const RETIME_MAC_SLICE& slice : retiming.m_mac_slices) multipliers += slice.mac_mults.size();
    state.counters["atoms"] = static_cast<double>(design.compile->get_netlist()->size());
    state.counters["mac_slices"] = static_cast<double>(retiming.m_mac_slices.size());
    state.counters["multipliers"] = static_cast<double>(multipliers);
    state.counters["ram_slices"] = static_cast<double>(retiming.m_ram_slices.size());
}

void BM_AddMacOutputRegister(benchmark::State& state) {
    MSG_CAPTURE quiet;
    BENCH_TEMP_CWD cwd;
    BLOCK_DESIGN design;
    if (!block_design(state, generated_block_netlist(state), &design)) return;
    CDB_ATOM_NETLIST* netlist = design.compile->get_netlist();
    CDB_ATOM_NODE* mult = nullptr;
    CDB_ATOM_OTERM* pins[4] = {nullptr, nullptr, nullptr, nullptr};
    for (CDB_ATOM_NODE* node : *netlist) {
        if (!mult && node->is_mac_mult()) mult = node;
        if (node->is_pin() && node->get_id() < 4) pins[node->get_id()] = node->get_output_term_by_type(DB_PIN_OUT);
    }
    if (!mult || !pins[0] || !pins[1] || !pins[2] || !pins[3]) {
        state.SkipWithError("the generated netlist has no multiplier or pins");
        return;
    }
    RUVE_ALGORITHM_PARAMETERS parameters;
    RUVE_RETIMING_BLV_STYLE retiming(design.api, &parameters);
    retiming.m_mac_retiming_enabled = true;
    retiming.setup_mac_slices();
    RETIME_MAC_SLICE* slice = retiming.find_mac_slice(mult);
    // Clock clk, enable x0, clear x1; the timing assignment of x2's output
    // is copied to every output bit.
    RETIME_REG reg;
    reg.clock.source = pins[0];
    reg.clock_enable.source = pins[1];
    reg.clear.source = pins[2];
    reg.regout = pins[3];
    bool packed = true;
    for (auto _ : state) {
        state.PauseTiming();
        retiming.init_retiming_move();
        if (CUT_MAC_UTIL::is_output_port_registered(mult, DB_DATA_OUT))
            retiming.remove_mac_mult_output_regs(mult, slice, false);
        // The stand-in host lists every copied timing assignment; the list
        // would grow with the repetitions.
        design.compile->get_env()->m_timing_assignment_copies.clear();
        state.ResumeTiming();
        packed = retiming.add_mac_output_register(mult, reg) && packed;
    }
    if (!packed) state.SkipWithError("add_mac_output_register refused the register");
    state.counters["output_bits"] = static_cast<double>(CUT_MAC_UTIL::get_output_port_width(mult, DB_DATA_OUT));
}

BENCHMARK_CAPTURE(BM_BlockSlices, vga_lcd_k6, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BlockSlices, generated_256_slices_256_rams, true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddMacOutputRegister)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
