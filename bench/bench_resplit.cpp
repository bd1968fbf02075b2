// Fanout resplitting: each pass on vga_lcd_k6 placed for family 6 with the
// clock period at its worst data-path delay, the late flow running.  The
// copies are made through the API before the timed part: the drivers of the
// 1,000 most critical LUT-driven connections get one copy each
// (RUVE_API::duplicate_oterm), placed in the LAB of that connection's fanout
// for the interlab pass and in the driver's own LAB for the intralab pass;
// every fanout stays on the original.  Import, placement, timing and the
// copies happen outside the timed part; each case runs once (run each in a
// process of its own).
// Expected: each pass under 1.5 s (the duplicate sets of the whole netlist
// dominate, n log n; the moves are linear in the fanouts of the sets).
// Counters: copies made, duplicate sets of two or more outputs, moves.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_resplit.h"
#include "db/ruve/ruve_timing.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"

#include "bench/bench_support.h"

namespace {

const size_t COPIES = 1000;

void pass_case(benchmark::State& state, int pass) {
    BENCH_TEMP_CWD cwd;
    BENCH_CASE_NAMES names;
    MSG_CAPTURE quiet;
    BENCH_PLACED_DESIGN design;
    if (!bench_place_design_at_worst_path(state, "vga_lcd_k6.blif.gz", 6, &design)) return;
    RUVE_API* api = design.api;
    RUVE_TIMING* timing = api->get_fsyn_timing();
    RUVE_CHIP_MAP* map = api->get_fsyn_chip_map();

    // Connections out of LUT combinational outputs, most critical first.
    std::vector<std::pair<double, CDB_ATOM_ITERM*>> critical;
    for (CDB_ATOM_NODE* node : *api->get_atom_netlist()) {
        CDB_ATOM_OTERM* out = node->is_lcell_comb() ? node->get_output_term_by_type(DB_COMB_OUT) : nullptr;
        if (!out) continue;
        for (CDB_ATOM_ITERM* fanout = out->get_first_fanout(); fanout; fanout = fanout->get_next_fanout())
            critical.push_back({timing->get_slack_ratio_of_connection(fanout), fanout});
    }
    std::sort(critical.begin(), critical.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : deterministic_less(a.second, b.second);
    });
    std::set<int> copied;
    for (const auto& entry : critical) {
        if (copied.size() >= COPIES) break;
        CDB_ATOM_NODE* driver = entry.second->get_source()->get_my_node();
        if (!copied.insert(driver->get_id()).second) continue;
        CDB_ATOM_NODE* copy = api->duplicate_oterm(driver, DB_COMB_OUT, true);
        if (!copy) continue;
        api->insert_atom(copy, driver, RUVE_RDB_TABLE_ACTION_DUPLICATE, DB_COMB_OUT, true, nullptr);
        RUVE_LOC at;
        map->get_node_location((pass == 0 ? entry.second->get_my_node() : driver)->get_id(), &at);
        map->set_node_location(copy->get_id(), RUVE_LOC{at.x_loc, at.y_loc, -1, -1});
    }
    size_t sets = 0;
    for (const RUVE_OTERM_SET& set : api->get_fsyn_net_util()->get_duplicate_oterm_sets(false))
        if (set.size() > 1) ++sets;

    RUVE_RESPLIT resplit(api, nullptr);
    int ni = -1, hci = -1;
    resplit.init_pass(pass, ni, hci);
    int moves = 0;
    for (auto _ : state) moves = resplit.do_iter();
    state.counters["copies"] = double(copied.size());
    state.counters["sets"] = double(sets);
    state.counters["moves"] = moves;
    tdc_get_accessories()->reset();
}

void BM_resplit_interlab_vga_lcd_k6(benchmark::State& state) { pass_case(state, 0); }
void BM_resplit_intralab_vga_lcd_k6(benchmark::State& state) { pass_case(state, 1); }

BENCHMARK(BM_resplit_interlab_vga_lcd_k6)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_resplit_intralab_vga_lcd_k6)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
