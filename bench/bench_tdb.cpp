// Timing netlist and static timing analysis on a synthetic design of the size
// of vga_lcd (24k 6-input LUTs, 17k registers, one clock, depth 7).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include <sys/stat.h>

#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/tdb/tdb.h"

namespace {

struct SYNTHETIC_DESIGN {
    std::unique_ptr<TDB_NETLIST> net{new TDB_NETLIST()};
    std::vector<TDB_EDGE*> connections;
};

// Builds the graph in the builder's shape: a node per driven input with its
// connection edge, a zero-delay edge to the cell's output node or register.
SYNTHETIC_DESIGN make_design(int num_luts, int num_regs, int depth, unsigned seed) {
    SYNTHETIC_DESIGN d;
    TDB_NETLIST& net = *d.net;
    std::mt19937 rng(seed);
    int atom = 0;
    TDB_NODE* clk = net.create_node(atom++, TDB_NODE_FLAG_PIN | TDB_NODE_FLAG_OTERM, "clk");
    TDB_NODE* buf_in = net.create_node(atom, TDB_NODE_FLAG_ITERM | TDB_NODE_FLAG_CLOCK, "clkbuf|in");
    TDB_NODE* buf = net.create_node(atom++, TDB_NODE_FLAG_OTERM | TDB_NODE_FLAG_CLOCK, "clkbuf");
    net.create_edge(clk, buf_in, TDB_FANIN_GROUP, true)->set_delay(TDB_DELAY_CELL, 600);
    net.create_edge(buf_in, buf, TDB_FANIN_GROUP, false);

    auto connect = [&](TDB_NODE* src, TDB_NODE* cell, int list, int cell_delay) {
        TDB_NODE* in = net.create_node(cell->get_atom_id(), TDB_NODE_FLAG_ITERM, "");
        TDB_EDGE* e = net.create_edge(src, in, TDB_FANIN_GROUP, true);
        e->set_ic_delay_all(300 + static_cast<int>(rng() % 400));
        e->set_delay(TDB_DELAY_CELL, cell_delay);
        net.create_edge(in, cell, list, false);
        d.connections.push_back(e);
    };

    std::vector<TDB_NODE*> regs;
    for (int i = 0; i < num_regs; ++i) {
        TDB_NODE* r = net.create_node(atom++, TDB_NODE_FLAG_REG | TDB_NODE_FLAG_OTERM, "");
        r->set_tco_delay(150);
        r->set_tsu_delay(90);
        TDB_NODE* c = net.create_node(r->get_atom_id(), TDB_NODE_FLAG_ITERM | TDB_NODE_FLAG_CLOCK, "");
        net.create_edge(buf, c, TDB_FANIN_GROUP, true)->set_ic_delay_all(900);
        net.create_edge(c, r, TDB_FANIN_GROUP, false);
        regs.push_back(r);
    }
    // LUT levels: level 0 are the registers.
    std::vector<std::vector<TDB_NODE*>> levels(static_cast<size_t>(depth) + 1);
    levels[0] = regs;
    for (int i = 0; i < num_luts; ++i) {
        int level = 1 + i % depth;
        TDB_NODE* l = net.create_node(atom++, TDB_NODE_FLAG_OTERM, "");
        int k = 2 + static_cast<int>(rng() % 5);
        for (int j = 0; j < k; ++j) {
            int from_level = j == 0 ? level - 1 : static_cast<int>(rng() % static_cast<unsigned>(level));
            const auto& pool = levels[static_cast<size_t>(from_level)];
            connect(pool[rng() % pool.size()], l, TDB_FANIN_GROUP, 105 + 60 * j);
        }
        levels[static_cast<size_t>(level)].push_back(l);
    }
    for (TDB_NODE* r : regs) {
        const auto& pool = levels[1 + rng() % static_cast<unsigned>(depth)];
        connect(pool[rng() % pool.size()], r, TDB_KEEPER_INPUTS, 0);
    }
    return d;
}

const int LUTS = 24056, REGS = 17055, DEPTH = 7;

void BM_TdbBuildAndFullAnalysis(benchmark::State& state) {
    TDC_CLOCK_REQUIREMENTS clocks;
    for (auto _ : state) {
        SYNTHETIC_DESIGN d = make_design(LUTS, REGS, DEPTH, 1);
        TDC_ANALYZER analyzer;
        TDC_ANALYSIS_RESULT r;
        analyzer.analyze(*d.net, clocks, TDC_ANALYSIS_OPTIONS(), r);
        benchmark::DoNotOptimize(r.m_figure_of_merit);
    }
}
BENCHMARK(BM_TdbBuildAndFullAnalysis)->Unit(benchmark::kMillisecond);

// Full analysis of a built graph whose structure the analyser has seen.
void BM_TdcFullAnalysis(benchmark::State& state) {
    SYNTHETIC_DESIGN d = make_design(LUTS, REGS, DEPTH, 1);
    TDC_CLOCK_REQUIREMENTS clocks;
    TDC_ANALYZER analyzer;
    TDC_ANALYSIS_OPTIONS options;
    options.m_collect_sub_domains = state.range(0) != 0;
    TDC_ANALYSIS_RESULT r;
    analyzer.analyze(*d.net, clocks, options, r);
    for (auto _ : state) {
        analyzer.analyze(*d.net, clocks, options, r);
        benchmark::DoNotOptimize(r.m_figure_of_merit);
    }
    state.counters["nodes"] = d.net->get_num_nodes();
    state.counters["edges"] = d.net->get_num_edges();
}
BENCHMARK(BM_TdcFullAnalysis)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// First analysis of a fresh analyser: includes the structure cache.
void BM_TdcFirstAnalysis(benchmark::State& state) {
    SYNTHETIC_DESIGN d = make_design(LUTS, REGS, DEPTH, 1);
    TDC_CLOCK_REQUIREMENTS clocks;
    for (auto _ : state) {
        TDC_ANALYZER analyzer;
        TDC_ANALYSIS_RESULT r;
        analyzer.analyze(*d.net, clocks, TDC_ANALYSIS_OPTIONS(), r);
        benchmark::DoNotOptimize(r.m_figure_of_merit);
    }
}
BENCHMARK(BM_TdcFirstAnalysis)->Unit(benchmark::kMillisecond);

// Re-analysis after one edge delay changed (what the skew optimiser and the
// engine's delay writes do between analyses).
void BM_TdcReanalysisAfterOneEdgeChange(benchmark::State& state) {
    SYNTHETIC_DESIGN d = make_design(LUTS, REGS, DEPTH, 1);
    TDC_CLOCK_REQUIREMENTS clocks;
    TDC_ANALYZER analyzer;
    TDC_ANALYSIS_RESULT r;
    analyzer.analyze(*d.net, clocks, TDC_ANALYSIS_OPTIONS(), r);
    size_t i = 0;
    for (auto _ : state) {
        TDB_EDGE* e = d.connections[i++ % d.connections.size()];
        e->set_ic_delay_all(e->get_max_ic_delay() + 1);
        analyzer.analyze(*d.net, clocks, TDC_ANALYSIS_OPTIONS(), r);
        benchmark::DoNotOptimize(r.m_figure_of_merit);
    }
}
BENCHMARK(BM_TdcReanalysisAfterOneEdgeChange)->Unit(benchmark::kMillisecond);

// The real vga_lcd netlist (when the shared benchmarks are there): timing
// netlist built from the atom netlist, then one full analysis.
const CDB_ATOM_NETLIST* vga_lcd() {
    static std::unique_ptr<CDB_ATOM_NETLIST> netlist;
    static bool tried = false;
    if (!tried) {
        tried = true;
        const char* env = std::getenv("PHYSOPT_BENCH_DIR");
        std::string path = std::string(env && *env ? env : PHYSOPT_BENCH_DIR) + "/vga_lcd_k6.blif.gz";
        struct stat st;
        if (stat(path.c_str(), &st) == 0) {
            BLIF_ERROR error;
            netlist = blif_import_file(path, 27, &error);
        }
    }
    return netlist.get();
}

void BM_TdbVgaLcdBuildAndAnalysis(benchmark::State& state) {
    const CDB_ATOM_NETLIST* netlist = vga_lcd();
    if (!netlist) {
        state.SkipWithError("vga_lcd_k6.blif.gz not found (set PHYSOPT_BENCH_DIR)");
        return;
    }
    for (auto _ : state) {
        TDC_ACCESSORIES acc;
        acc.refresh_timing_netlist(netlist, true);
        benchmark::DoNotOptimize(acc.run_analysis(0, acc.get_parameters(), true).m_figure_of_merit);
    }
}
BENCHMARK(BM_TdbVgaLcdBuildAndAnalysis)->Unit(benchmark::kMillisecond);

// vga_lcd's timing netlist built into `acc` and analysed once; null (the
// benchmark skipped) without the netlist.  *edge: an edge whose slack an
// iteration writes again (the same value) to make the next analysis a full
// one: run_analysis keeps the last analysis while nothing it reads changed
// and no slack was written since.
const CDB_ATOM_NETLIST* analysed_vga_lcd(benchmark::State& state, TDC_ACCESSORIES* acc, TDB_EDGE** edge) {
    const CDB_ATOM_NETLIST* netlist = vga_lcd();
    if (!netlist) {
        state.SkipWithError("vga_lcd_k6.blif.gz not found (set PHYSOPT_BENCH_DIR)");
        return nullptr;
    }
    acc->refresh_timing_netlist(netlist, true);
    acc->run_analysis(0, acc->get_parameters(), true);
    *edge = nullptr;
    for (TDB_EDGE* e : acc->get_tdb_netlist()->get_edge_storage())
        if (e && !*edge) *edge = e;
    return netlist;
}

void BM_TdcVgaLcdFullAnalysis(benchmark::State& state) {
    TDC_ACCESSORIES acc;
    TDB_EDGE* edge = nullptr;
    if (!analysed_vga_lcd(state, &acc, &edge)) return;
    for (auto _ : state) {
        if (edge) edge->set_slack(edge->get_slack());
        benchmark::DoNotOptimize(acc.run_analysis(0, acc.get_parameters(), true).m_figure_of_merit);
    }
    state.counters["nodes"] = acc.get_tdb_netlist()->get_num_nodes();
    state.counters["edges"] = acc.get_tdb_netlist()->get_num_edges();
}
BENCHMARK(BM_TdcVgaLcdFullAnalysis)->Unit(benchmark::kMillisecond);

// The delay-calculator utility's connection index over vga_lcd, every input
// term asked once per iteration after an analysis wrote new edge values
// (one edge's slack written again): Arg(0) the walk that reads every term
// (index_every_term_for_reading, then the answers read ahead many at a
// time), Arg(1) the terms asked one by one (get_slack_ratio_of_term).
void BM_TdcVgaLcdUtilityReads(benchmark::State& state) {
    TDC_ACCESSORIES acc;
    TDB_EDGE* edge = nullptr;
    const CDB_ATOM_NETLIST* netlist = analysed_vga_lcd(state, &acc, &edge);
    if (!netlist) return;
    std::vector<TDC_TERM_READ> reads;
    for (const CDB_ATOM_NODE* atom : *netlist)
        for (const CDB_ATOM_ITERM* t : atom->get_input_terms())
            if (t) reads.push_back({t, t->get_my_node_id(), t->get_position()});
    std::vector<double> ratios(reads.size());
    const bool one_by_one = state.range(0) == 1;
    for (auto _ : state) {
        if (edge) edge->set_slack(edge->get_slack());
        TDC_UTILITY util(&acc);
        double sum = 0.0;
        if (one_by_one) {
            for (const TDC_TERM_READ& r : reads) sum += util.get_slack_ratio_of_term(r.iterm);
        } else {
            util.index_every_term_for_reading(netlist);
            util.peek_current_slack_ratios(reads.data(), reads.size(), ratios.data());
            for (double r : ratios) sum += r;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["terms"] = static_cast<double>(reads.size());
}
BENCHMARK(BM_TdcVgaLcdUtilityReads)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
