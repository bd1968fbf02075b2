// The skew-driven retiming (family 6, unit-delay preset): vga_lcd_k6 at
// 6000 ps (below its retiming bound of 7 levels, so every iteration has
// work), and elliptic (9000 ps) and sha1 (17000 ps) beside it to show the
// growth.  Import, placement and the first analysis lie outside the timed
// part.
//   one_iteration: one iteration with its parts timed apart: the skew
//     computation (counter skew_ms, aim 1 s on vga_lcd) and the rest
//     (critical set, register list, moves, commits; counter rest_ms, aim
//     100 ms on vga_lcd).
//   work: a run with the default parameters (aim 60 s on vga_lcd).
// Counters: iterations, moves tried and committed, mobility reductions, the
// FF->FF unit-delay depth before and after.
// The per-iteration cost of the DSP-block and end-of-iteration parts:
//   mac_slices_vga_lcd: the slice set-up on vga_lcd (no MAC block; aim 1 ms).
//   mac_slices_generated: the set-up over 256 generated slices of four
//     multipliers with 36-bit ports each, added to elliptic (aim 3 ms).
//   demux_1000: the demux pass over 1,000 queued registers of vga_lcd, each
//     given a clock enable (aim 20 ms).
//   split_1000: the split pass over 1,000 queued LUTs of vga_lcd, each feeding
//     a register's data input and another register's enable, so that each
//     is copied (aim 20 ms).
//   mac_slot_search: finding (or making) a clock and clear slot on a
//     multiplier for a register (aim 20 us).
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_opt_skew.h"
#include "db/ruve/ruve_rtm.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cdb/cdb.h"
#include "suite/cdb/cdb_atoms.h"
#include "suite/cfg/cfg.h"
#include "suite/msg/msg.h"
#include "suite/sim/sim_depth.h"
#include "suite/tdb/tdb.h"

#include "bench/bench_support.h"

namespace {

// Marks the late flow (4) running, as when the fitter calls the engine after
// placement.
struct LATE_FLOW : RUVE_EXPERT {
    static void set(RUVE_EXPERT* expert) {
        if (expert) (expert->*(&LATE_FLOW::m_fsyn_flow_is_running))[LATE_FSYN_FLOW] = true;
    }
};

// The algorithm counting its iterations.
class COUNTING_RTM : public RUVE_RTM {
public:
    using RUVE_RTM::RUVE_RTM;
    int do_iter() override {
        ++iterations;
        return RUVE_RTM::do_iter();
    }
    int iterations = 0;
};

enum RTM_RUN { ONE_ITERATION, WHOLE_RUN };

double milliseconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_Rtm(benchmark::State& state, const char* file, int period, RTM_RUN run) {
    BENCH_CASE_NAMES names;
    MSG_CAPTURE quiet;
    BENCH_TEMP_CWD cwd;
    tdc_get_accessories()->reset();
    tdc_get_accessories()->set_delay_model(TDC_DELAY_MODEL::unit_delay());
    tdc_get_accessories()->get_clock_requirements().set_default_period(period);
    BENCH_PLACED_DESIGN design;
    if (!bench_place_design(state, file, 6, &design)) return;
    RUVE_API* api = design.api;
    LATE_FLOW::set(api->get_fsyn_expert());
    CDB_ATOM_NETLIST* netlist = design.compile->get_netlist();
    const std::optional<SIM_UNIT_DELAY_DEPTH> before = sim_unit_delay_depth(*netlist);
    CFG_SCOPED_OVERRIDE no_xicp("fsyn_disable_experimental_icp", "on");
    RUVE_ALGORITHM_PARAMETERS parameters;
    COUNTING_RTM rtm(api, &parameters);
    double skew_ms = 0.0, rest_ms = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        api->get_fsyn_timing()->refresh_tdb_netlist(false, true);
        api->get_fsyn_timing()->perform_timing_analysis();
        state.ResumeTiming();
        if (run == WHOLE_RUN) {
            rtm.work();
            continue;
        }
        // do_iter's steps, the skew computation timed on its own.
        CDB_ATOM_OTERM::set_run_active(true);
        auto start = std::chrono::steady_clock::now();
        rtm.init_iter();
        rtm.build_set_of_critical_nodes();
        rest_ms = milliseconds_since(start);
        start = std::chrono::steady_clock::now();
        rtm.m_opt_skew->compute_optimal_skews(rtm.get_slack_ratio_threshold(), true, false);
        skew_ms = milliseconds_since(start);
        start = std::chrono::steady_clock::now();
        rtm.m_opt_skew->build_priority_queue(rtm.get_slack_ratio_threshold());
        RUVE_RTM_REG_LIST list;
        rtm.build_list_of_registers_from_queue(&list);
        benchmark::DoNotOptimize(rtm.retime_registers(&list) + rtm.end_of_iter_operations());
        rtm.free_list_of_registers_to_retime(&list);
        rest_ms += milliseconds_since(start);
        rtm.iterations = 1;
        CDB_ATOM_OTERM::set_run_active(false);
    }
    std::string depth_error;
    const std::optional<SIM_UNIT_DELAY_DEPTH> after = sim_unit_delay_depth(*netlist, &depth_error);
    if (!after) fprintf(stderr, "DEPTH ERROR %s\n", depth_error.c_str());
    if (run == ONE_ITERATION) {
        state.counters["skew_ms"] = skew_ms;
        state.counters["rest_ms"] = rest_ms;
    }
    state.counters["iterations"] = rtm.iterations;
    state.counters["moves_tried"] = static_cast<double>(rtm.m_moves_tried);
    state.counters["moves_committed"] = static_cast<double>(rtm.m_moves_committed);
    state.counters["mobility_reductions"] = static_cast<double>(rtm.m_mobility_reductions);
    state.counters["depth_before"] = before ? before->ff_to_ff : -1;
    state.counters["depth_after"] = after ? after->ff_to_ff : -1;
    tdc_get_accessories()->reset();
}

BENCHMARK_CAPTURE(BM_Rtm, vga_lcd_one_iteration, "vga_lcd_k6.blif.gz", 6000, ONE_ITERATION)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Rtm, vga_lcd_work, "vga_lcd_k6.blif.gz", 6000, WHOLE_RUN)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Rtm, elliptic_one_iteration, "mcnc_elliptic_k6.blif.gz", 9000, ONE_ITERATION)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Rtm, elliptic_work, "mcnc_elliptic_k6.blif.gz", 9000, WHOLE_RUN)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Rtm, sha1_one_iteration, "sha1_k6.blif.gz", 17000, ONE_ITERATION)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Rtm, sha1_work, "sha1_k6.blif.gz", 17000, WHOLE_RUN)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A MAC atom of class `kind` in `mode` with 36-bit DATA_A and DATA_B (and
// DATA_C, DATA_D on a MAC_OUT adding four products), 72 data outputs and
// clock slot 0 on `clock`.
CDB_ATOM_NODE* add_mac(CDB_ATOM_NETLIST* netlist, const char* kind, int mode, CDB_ATOM_OTERM* clock) {
    CDB_ATOM_NODE* mac = CDB_ATOM_NODE::create_by_class_name(kind);
    mac->setup();
    static_cast<CDB_ATOM_MAC*>(mac)->set_mode(mode);
    if (clock) mac->add_input_term(DB_CLOCK, 0)->insert_fanin(clock);
    mac->add_input_term(DB_CLOCK_ENABLE, 0);
    const bool four = mac->is_mac_out() && mode == 5;
    for (unsigned short bit = 0; bit < 36; ++bit)
        for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D})
            if (four || port == DB_DATA_A || port == DB_DATA_B) mac->add_input_term(port, bit);
    for (unsigned short bit = 0; bit < 72; ++bit)
        if (!mac->get_output_term_by_type(DB_DATA_OUT, bit)) mac->add_output_term(DB_DATA_OUT, bit);
    netlist->add_atom(mac);
    return mac;
}

// The clock output of the first register with a clock.
CDB_ATOM_OTERM* first_clock(CDB_ATOM_NETLIST* netlist, CDB_ATOM_NODE** reg_ret) {
    for (CDB_ATOM_NODE* node : *netlist) {
        CDB_ATOM_ITERM* clock = node->is_lcell_ff() ? node->get_input_term_by_type(DB_CLOCK, 0) : nullptr;
        if (clock && clock->get_source()) {
            if (reg_ret) *reg_ret = node;
            return clock->get_source();
        }
    }
    return nullptr;
}

enum PASS_CASE { MAC_SLICES, MAC_SLICES_GENERATED, DEMUX, SPLIT, SLOT_SEARCH };

void BM_RtmPasses(benchmark::State& state, const char* file, PASS_CASE which) {
    BENCH_CASE_NAMES names;
    MSG_CAPTURE quiet;
    BENCH_TEMP_CWD cwd;
    tdc_get_accessories()->reset();
    tdc_get_accessories()->set_delay_model(TDC_DELAY_MODEL::unit_delay());
    BENCH_PLACED_DESIGN design;
    if (!bench_place_design(state, file, 6, &design)) return;
    RUVE_API* api = design.api;
    CDB_ATOM_NETLIST* netlist = design.compile->get_netlist();
    RUVE_ALGORITHM_PARAMETERS parameters;
    RUVE_RTM rtm(api, &parameters);
    CDB_ATOM_NODE* reg = nullptr;
    CDB_ATOM_OTERM* clock = first_clock(netlist, &reg);
    CDB_ATOM_NODE* mult = nullptr;
    if (which == MAC_SLICES_GENERATED) {
        for (int slice = 0; slice < 256; ++slice) {
            CDB_ATOM_NODE* mults[4];
            for (CDB_ATOM_NODE*& m : mults) m = add_mac(netlist, "CDB_ATOM_MAC_MULT", 0, clock);
            CDB_ATOM_NODE* out = add_mac(netlist, "CDB_ATOM_MAC_OUT", 5, clock);
            const DB_INPUT_PORT_TYPE ports[] = {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D};
            for (int i = 0; i < 4; ++i)
                for (unsigned short bit = 0; bit < 36; ++bit)
                    out->get_input_term_by_type(ports[i], bit)
                        ->insert_fanin(mults[i]->get_output_term_by_type(DB_DATA_OUT, bit));
        }
    } else if (which == SLOT_SEARCH) {
        mult = add_mac(netlist, "CDB_ATOM_MAC_MULT", 0, clock);
    } else if (which == DEMUX) {
        // 1,000 registers, each enabled by the next one's output.
        std::vector<CDB_ATOM_NODE*> regs;
        for (CDB_ATOM_NODE* node : *netlist)
            if (node->is_lcell_ff() && regs.size() < 1001) regs.push_back(node);
        for (size_t i = 0; i + 1 < regs.size(); ++i) {
            CDB_ATOM_ITERM* enable = regs[i]->get_input_term_by_type(DB_CLOCK_ENABLE, 0);
            if (!enable) enable = regs[i]->add_input_term(DB_CLOCK_ENABLE, 0);
            if (!enable->is_connected()) enable->insert_fanin(regs[i + 1]->get_output_term_by_type(DB_REG_OUT, 0));
            rtm.m_registers_to_demux.insert(regs[i]->get_id());
        }
    } else if (which == SPLIT) {
        // 1,000 LUTs whose one fanout is a register's data input, each
        // given a second fanout: the enable of a register of its own.  The
        // two fanouts fall in two groups, so every LUT is copied.
        std::vector<CDB_ATOM_NODE*> luts, spare;
        std::set<CDB_ATOM_NODE*> fed;
        for (CDB_ATOM_NODE* node : *netlist) {
            CDB_ATOM_OTERM* combout = node->is_lcell_comb() ? node->get_output_term_by_type(DB_COMB_OUT, 0) : nullptr;
            CDB_ATOM_ITERM* fanout = combout && combout->get_number_of_fanout() == 1 ? combout->get_first_fanout() : nullptr;
            CDB_ATOM_NODE* dst = fanout ? fanout->get_my_node() : nullptr;
            if (luts.size() < 1000 && dst && dst->is_lcell_ff() && fanout->is_used_as(DB_REGIN)) {
                luts.push_back(node);
                fed.insert(dst);
            }
        }
        for (CDB_ATOM_NODE* node : *netlist) {
            CDB_ATOM_ITERM* enable = node->is_lcell_ff() ? node->get_input_term_by_type(DB_CLOCK_ENABLE, 0) : nullptr;
            if (spare.size() < luts.size() && node->is_lcell_ff() && !fed.count(node) && !(enable && enable->is_connected()))
                spare.push_back(node);
        }
        for (size_t i = 0; i < spare.size(); ++i) {
            CDB_ATOM_ITERM* enable = spare[i]->get_input_term_by_type(DB_CLOCK_ENABLE, 0);
            if (!enable) enable = spare[i]->add_input_term(DB_CLOCK_ENABLE, 0);
            enable->insert_fanin(luts[i]->get_output_term_by_type(DB_COMB_OUT, 0));
            rtm.m_nodes_to_split.insert(luts[i]->get_id());
        }
    }
    RUVE_RTM_REG* record = reg ? new RUVE_RTM_REG(reg, &rtm.m_register_secondary_signals) : nullptr;
    int result = 0;
    for (auto _ : state) {
        switch (which) {
            case MAC_SLICES:
            case MAC_SLICES_GENERATED:
                rtm.setup_mac_slices();
                result = static_cast<int>(rtm.m_mac_slices.size());
                break;
            case DEMUX: {
                RUVE_RTM_DEMUX demux(api, true);
                result = demux.demux_nodes(&rtm.m_registers_to_demux);
                break;
            }
            case SPLIT: {
                RUVE_RTM_SPLIT split(api);
                split.set_secondary_and_asynchronous_signals(&rtm.m_register_secondary_signals,
                                                             &rtm.m_register_asynchronous_signals);
                result = split.split_nodes(&rtm.m_nodes_to_split);
                break;
            }
            case SLOT_SEARCH:
                result = record && rtm.find_or_create_secondary_signals_on_mac_for_reg(mult, record);
                break;
        }
        benchmark::DoNotOptimize(result);
    }
    delete record;
    state.counters["result"] = result;
    tdc_get_accessories()->reset();
}

BENCHMARK_CAPTURE(BM_RtmPasses, mac_slices_vga_lcd, "vga_lcd_k6.blif.gz", MAC_SLICES)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RtmPasses, mac_slices_generated, "mcnc_elliptic_k6.blif.gz", MAC_SLICES_GENERATED)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RtmPasses, demux_1000, "vga_lcd_k6.blif.gz", DEMUX)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_RtmPasses, split_1000, "vga_lcd_k6.blif.gz", SPLIT)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_RtmPasses, mac_slot_search, "mcnc_elliptic_k6.blif.gz", SLOT_SEARCH)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
