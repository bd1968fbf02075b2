// The retiming lower bound on the benchmark netlists against the known
// retiming bounds R (in LUT levels: frisc 8, elliptic 9, sha1 17, vga_lcd 7).
// With unit delays, clock skews alone reach a period T exactly when no cycle
// of the register graph has more than T per stage (the inputs and outputs
// count as one stage held at skew 0), so the skew optimum T* is the largest
// cycle ratio; a test-only computation of it must give T* = 1000 x R.  At
// P = 1000 x R the bound lies between the starting figure F0 and 0, reaches
// 0 where the netlist is already at its bound, and leaves every delay as it
// found it.  Skipped (with a message) without the benchmark folder; the
// sanitizer build reads frisc only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_timing.h"
#include "host/ruve_host_compile.h"
#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"
#include "tests/ruve/ruve_bench_test_support.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/ruve/ruve_timing_test_support.h"
#include "tests/test_support.h"

namespace {

using ruve_timing_test::ENGINE;
using ruve_timing_test::tdb_listing;
using ruve_timing_test::UNIT_DELAY_ANALYSER;

struct BENCH_CASE {
    const char* file;
    int family;
    int levels;  // R
    bool at_bound;  // F0 = 0 at P = 1000 x R
};

const BENCH_CASE BENCH_CASES[] = {
    {"mcnc_frisc_k4.blif.gz", 12, 8, false},
    {"mcnc_elliptic_k6.blif.gz", 6, 9, false},
    {"sha1_k6.blif.gz", 6, 17, true},
    {"vga_lcd_k6.blif.gz", 6, 7, true},
};

// The register graph folded into the atom graph: one node per atom, every
// pin merged into one I/O node; a data connection out of a LUT carries its
// 1000 ps, one out of a register or the I/O node starts a stage.  A cycle's
// weight at period T is 1000 x LUTs - T x stages.
class STAGE_GRAPH {
public:
    explicit STAGE_GRAPH(CDB_ATOM_NETLIST* netlist) {
        int max_id = 0;
        for (CDB_ATOM_NODE* atom : *netlist) max_id = std::max(max_id, atom->get_id());
        m_node_of.assign(static_cast<size_t>(max_id) + 1, -1);
        m_num_nodes = 1;  // node 0: the inputs and outputs
        for (CDB_ATOM_NODE* atom : *netlist)
            m_node_of[static_cast<size_t>(atom->get_id())] = is_io(atom) ? 0 : m_num_nodes++;
        for (CDB_ATOM_NODE* atom : *netlist) {
            if (atom->is_clkbuf()) continue;
            for (CDB_ATOM_ITERM* iterm : atom->get_input_terms()) {
                if (!iterm || !iterm->get_source() || TDC_DELAY_MODEL::is_clock_input(iterm)) continue;
                const CDB_ATOM_NODE* source = iterm->get_source()->get_my_node();
                if (!source || source->is_clkbuf()) continue;
                const bool lut = source->is_lcell_comb();
                m_edges.push_back({node_of(source), node_of(atom), lut ? 1000 : 0, lut ? 0 : 1});
            }
        }
    }
    // Whether some cycle has more than `period` per stage: longest-path
    // relaxations until nothing changes (none) or the parent pointers close
    // a cycle (one).
    bool has_cycle_above(long long period) const {
        std::vector<long long> dist(static_cast<size_t>(m_num_nodes), 0);
        std::vector<int> parent(static_cast<size_t>(m_num_nodes), -1);
        for (int round = 0; round <= m_num_nodes; ++round) {
            bool changed = false;
            for (const EDGE& e : m_edges) {
                const long long d = dist[static_cast<size_t>(e.from)] + e.delay - period * e.stage;
                if (d > dist[static_cast<size_t>(e.to)]) {
                    dist[static_cast<size_t>(e.to)] = d;
                    parent[static_cast<size_t>(e.to)] = e.from;
                    changed = true;
                }
            }
            if (!changed) return false;
            if (parents_close_a_cycle(parent)) return true;
        }
        return true;
    }
    // The smallest whole period (ps) with no cycle above it.
    long long optimum_period() const {
        long long lo = 0, hi = 1000LL * 64;
        if (has_cycle_above(hi)) return -1;
        while (lo < hi) {
            const long long mid = lo + (hi - lo) / 2;
            if (has_cycle_above(mid))
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }

private:
    struct EDGE {
        int from;
        int to;
        int delay;
        int stage;
    };
    static bool is_io(const CDB_ATOM_NODE* atom) { return atom->is_pin() || atom->is_io(); }
    int node_of(const CDB_ATOM_NODE* atom) const { return m_node_of[static_cast<size_t>(atom->get_id())]; }
    bool parents_close_a_cycle(const std::vector<int>& parent) const {
        // 0 unseen, 1 on the current walk, 2 done.
        std::vector<char> state(parent.size(), 0);
        for (size_t start = 0; start < parent.size(); ++start) {
            std::vector<int> walk;
            int v = static_cast<int>(start);
            while (v >= 0 && state[static_cast<size_t>(v)] == 0) {
                state[static_cast<size_t>(v)] = 1;
                walk.push_back(v);
                v = parent[static_cast<size_t>(v)];
            }
            if (v >= 0 && state[static_cast<size_t>(v)] == 1) return true;
            for (int w : walk) state[static_cast<size_t>(w)] = 2;
        }
        return false;
    }

    std::vector<int> m_node_of;
    int m_num_nodes = 0;
    std::vector<EDGE> m_edges;
};

TEST(RuveSkewBench, SkewOptimumIsTheRetimingBound) {
    int ran = 0;
    for (const BENCH_CASE& c : BENCH_CASES) {
        if (!ruve_timing_test::bench_selected(c.file)) continue;
        MSG_CAPTURE capture;
        std::unique_ptr<CDB_ATOM_NETLIST> netlist = ruve_timing_test::load_bench(c.file, c.family);
        if (!netlist) continue;
        const STAGE_GRAPH graph(netlist.get());
        EXPECT_EQ(graph.optimum_period(), 1000LL * c.levels) << c.file;
        ++ran;
    }
    if (ran == 0) GTEST_SKIP() << "benchmark netlists not found (set PHYSOPT_BENCH_DIR)";
}

TEST(RuveSkewBench, RetimingBoundLiesBetweenTheStartAndTheOptimumAndRestoresTiming) {
    int ran = 0;
    for (const BENCH_CASE& c : BENCH_CASES) {
        if (!ruve_timing_test::bench_selected(c.file)) continue;
        CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
        UNIT_DELAY_ANALYSER analyser(1000 * c.levels);
        MSG_CAPTURE capture;
        std::unique_ptr<CDB_ATOM_NETLIST> netlist = ruve_timing_test::load_bench(c.file, c.family);
        if (!netlist) continue;
        RUVE_HOST_COMPILE compile(c.family, netlist.release());
        ENGINE e(&compile);
        ASSERT_TRUE(ruve_timing_test::analyse(e)) << c.file;
        const int f0 = e.timing->get_figure_of_merit(true);
        const std::string before = tdb_listing();

        std::vector<std::string> traces[2];
        int figures[2] = {0, 0};
        for (int run = 0; run < 2; ++run) {
            ruve_test::TRACE_CAPTURE trace;
            figures[run] = e.timing->get_retiming_lb_fom();
            traces[run] = trace.lines_starting_with("*pass=");
            for (const std::string& line : trace.lines_starting_with(" pass=")) traces[run].push_back(line);
            EXPECT_EQ(tdb_listing(), before) << c.file;
            EXPECT_EQ(e.timing->get_figure_of_merit(true), f0) << c.file;
        }
        std::printf("%s: F0 %d, retiming lb fom %d, P - figure %d ps against 1000 x R = %d ps\n", c.file, f0,
                    figures[0], 1000 * c.levels - figures[0], 1000 * c.levels);
        EXPECT_GE(figures[0], f0) << c.file;
        EXPECT_LE(figures[0], 0) << c.file;
        if (c.at_bound) {
            EXPECT_EQ(f0, 0) << c.file;
            EXPECT_EQ(figures[0], 0) << c.file;
        } else {
            EXPECT_GT(figures[0], f0) << c.file;
        }
        EXPECT_EQ(figures[1], figures[0]) << c.file;
        EXPECT_EQ(traces[1], traces[0]) << c.file;
        EXPECT_TRUE(capture.internal_errors().empty()) << c.file;
        ++ran;
    }
    if (ran == 0) GTEST_SKIP() << "benchmark netlists not found (set PHYSOPT_BENCH_DIR)";
}

}  // namespace
