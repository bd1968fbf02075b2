// Local rewiring on the benchmark netlists: every swap the family's search
// finds keeps the function of the LUT pair.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_rwr_blv_style.h"
#include "db/ruve/ruve_rwr_dzl.h"
#include "db/ruve/ruve_rwr_ksm.h"
#include "db/ruve/ruve_rwr_szr_style.h"
#include "suite/cfg/cfg.h"
#include "suite/cdbio/cdbio.h"
#include "suite/sim/sim.h"
#include "tests/ruve/ruve_algorithm_test_support.h"
#include "tests/ruve/ruve_bench_scenario.h"
#include "tests/ruve/ruve_bench_test_support.h"
#include "tests/ruve/ruve_rwr_test_support.h"

namespace {

using ruve_algorithm_test::PLACED;

using rwr_test::make_rwr;

// The analyser's clock settings are process-wide: back to the start state afterwards.
struct CLOCK_RESET {
    ~CLOCK_RESET() { tdc_get_accessories()->reset(); }
};

// A placed benchmark netlist whose clock period is its worst data-path
// delay (worst slack 0), analysed again.
struct PLACED_AT_WORST_PATH {
    PLACED_AT_WORST_PATH(int family, const std::string& path) : placed(family, path) {
        // A failed placement still yields a constructed object, so the caller has to check
        // placed.ok() before using it.
        if (!placed.ok()) return;
        RUVE_TIMING* timing = placed.api->get_fsyn_timing();
        TDC_CLOCK_REQUIREMENTS& clocks = tdc_get_accessories()->get_clock_requirements();
        // Taking the worst slack off the period moves that slack to zero. With a period of 1000
        // and a worst slack of -200 the new period is 1200; with a slack of 300 it is 700.
        clocks.set_default_period(clocks.get_default_period() - timing->get_figure_of_merit(true));
        // The slacks computed so far belong to the old period, so the timing is analysed again
        // before a test reads it.
        placed.api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(false, false, 1.0f, false,
                                                                                             false, false);
    }
    // Declared ahead of placed and so destroyed after it: the clock settings stay as they are
    // until the placed netlist is gone.
    CLOCK_RESET clock_reset;
    PLACED placed;
};

// Bit of input vector v in a mask of the family's order.
bool mask_bit(uint64_t mask, int v, bool mirrored) { return (mask >> (mirrored ? (~v & 63) : v)) & 1u; }

// Whether the swap's masks, fed as the swap rewires the pair, compute node_b's
// old function for every value of the pair's distinct source signals (an
// input without a source is a signal of its own and moves with its pair).
bool swap_keeps_function(const RUVE_RWR_SWAP& swap, RUVE_NET_UTIL* net_util, int k, bool mirrored,
                         std::string* why) {
    // Signal numbers of the inputs of node_a and node_b before the swap.
    std::map<std::pair<const void*, int>, int> signal_of_source;
    // Signals are numbered densely from 0 in order of first use; the number is the signal's bit
    // position in the values word below.
    int next = 0;
    // Inputs with the same source share one number, so the evaluation never gives them different
    // values. The key's second half is -1 for a real source; an unconnected input is keyed by its
    // node and index and stays separate.
    auto signal = [&](CDB_ATOM_NODE* node, int input) {
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(DB_INPUT_PORT_TYPE(DB_DATA_A + input), 0);
        const std::pair<const void*, int> key =
            iterm && iterm->get_source() ? std::make_pair(static_cast<const void*>(iterm->get_source()), -1)
                                         : std::make_pair(static_cast<const void*>(node), input);
        auto it = signal_of_source.find(key);
        if (it != signal_of_source.end()) return it->second;
        signal_of_source[key] = next;
        return next++;
    };
    const int port_ab = swap.port_ab - DB_DATA_A;
    int a[6], b[6];
    for (int i = 0; i < k; ++i) a[i] = signal(swap.node_a, i);
    // The input that node_a drives has no signal number. Its -1 must never reach a shift, so
    // evaluate tests for port_ab first, and the swap's ports_b must not name that port.
    for (int i = 0; i < k; ++i) b[i] = i == port_ab ? -1 : signal(swap.node_b, i);
    // Two LUTs of 6 inputs have at most 6 + 5 = 11 signals, which keeps the exhaustive loop at
    // 2048 rounds.
    if (next > 11) {
        *why = "more than 11 signals";
        return false;
    }
    int a_new[6], b_new[6];
    // Inputs the swap does not name keep their old signal.
    for (int i = 0; i < k; ++i) a_new[i] = a[i], b_new[i] = b[i];
    for (int p = 0; p < swap.num_swaps; ++p) {
        const int pa = swap.ports_a[p] - DB_DATA_A;
        const int pb = swap.ports_b[p] - DB_DATA_A;
        // Both sides read the old arrays, so no pair sees the result of an earlier one. For input
        // 1 of node_a and input 3 of node_b, a_new[1] becomes b[3] and b_new[3] becomes a[1].
        a_new[pa] = b[pb];
        b_new[pb] = a[pa];
    }
    // The old masks come from the netlist itself, so this check has to run before the swap is
    // applied.
    const uint64_t old_a = net_util->get_lutmask(swap.node_a);
    const uint64_t old_b = net_util->get_lutmask(swap.node_b);
    // Computes node_a first and feeds its output into node_b at port_ab. Only node_b's output is
    // returned: node_a's own function may change in a swap.
    auto evaluate = [&](const int* in_a, const int* in_b, uint64_t mask_a, uint64_t mask_b, int values) {
        int va = 0;
        // Builds the LUT's input vector from the signal values. With in_a starting {3, 0} and
        // values 8, only signal 3 is set, so input 0 is 1, input 1 is 0 and these two give va 1.
        for (int i = 0; i < k; ++i) va |= ((values >> in_a[i]) & 1) << i;
        // In a mirrored mask vector v is read at bit 63 - v, whatever k is: vector 5 is at bit 58.
        const int out_a = mask_bit(mask_a, va, mirrored);
        int vb = 0;
        for (int i = 0; i < k; ++i) vb |= (i == port_ab ? out_a : (values >> in_b[i]) & 1) << i;
        return mask_bit(mask_b, vb, mirrored);
    };
    for (int values = 0; values < (1 << next); ++values) {
        if (evaluate(a, b, old_a, old_b, values) != evaluate(a_new, b_new, swap.new_mask_a, swap.new_mask_b, values)) {
            *why = "differs at signal values " + std::to_string(values);
            return false;
        }
    }
    return true;
}

struct RWR_BENCH_CASE {
    const char* file;
    int family;
    bool release_only;
};

// Totals of one search over a netlist.
struct SEARCH_TOTALS {
    int luts = 0;
    int swaps = 0;
    long long improvement = 0;
};

// Searches from each rewirable LUT in turn and checks what is found, without applying a swap
// itself. The improvements are therefore a plain sum over separate finds.
SEARCH_TOTALS search_every_lut(RUVE_RWR* rwr, RUVE_API* api, const char* file) {
    SEARCH_TOTALS totals;
    RUVE_NET_UTIL* net_util = api->get_fsyn_net_util();
    const int k = rwr->get_num_lut_inputs();
    const bool mirrored = cdb_family_lutmask_mirrored(api->get_base_family_code());
    for (CDB_ATOM_NODE* node : *api->get_atom_netlist()) {
        // Skipped atoms are left out before the count, so luts holds only the LUTs that were
        // searched.
        if (!rwr->is_rewirable(node) || api->is_atom_dont_touch(node->get_id(), 10)) continue;
        ++totals.luts;
        RUVE_RWR_SWAP swap;
        // The two algorithm types have separate search entry points; both fill the same swap
        // record.
        const bool found = rwr->get_alg_type() == RUVE_ALG_GREEDY ? rwr->find_best_swap_greedy_version(node, &swap)
                                                                   : rwr->find_best_swap(node, &swap);
        // A LUT without a swap is no failure; the calling test asks for at least one swap in the
        // whole netlist.
        if (!found) continue;
        ++totals.swaps;
        totals.improvement += swap.improvement;
        SCOPED_TRACE(std::string(file) + " node " + std::to_string(node->get_id()));
        EXPECT_GE(swap.num_swaps, 1);
        EXPECT_LE(swap.num_swaps, 5);
        // Compares each two entries once, for three swaps (1,0), (2,0) and (2,1). A port named
        // twice would overwrite its own rewiring.
        for (int p = 0; p < swap.num_swaps; ++p)
            for (int q = 0; q < p; ++q) {
                EXPECT_NE(swap.ports_a[p], swap.ports_a[q]);
                EXPECT_NE(swap.ports_b[p], swap.ports_b[q]);
            }
        EXPECT_GT(swap.score, 0.0);
        EXPECT_GT(swap.improvement, 0);
        std::string why;
        EXPECT_TRUE(swap_keeps_function(swap, net_util, k, mirrored, &why)) << why;
    }
    return totals;
}

TEST(RuveRwrBench, EverySwapFoundKeepsThePairsFunction) {
    const RWR_BENCH_CASE cases[] = {
        {"mcnc_frisc_k4.blif.gz", 12, false}, {"mcnc_elliptic_k6.blif.gz", 6, false},
        {"mcnc_elliptic_k6.blif.gz", 27, false}, {"sha1_k6.blif.gz", 6, true},
        {"sha1_k6.blif.gz", 27, true},          {"vga_lcd_k6.blif.gz", 6, true},
        {"vga_lcd_k6.blif.gz", 27, true},
    };
    for (const RWR_BENCH_CASE& c : cases) {
#ifdef PHYSOPT_TEST_SANITIZED
        if (c.release_only) continue;
#endif
        PHYSOPT_REQUIRE_BENCH_FILE_IN_LOOP(path, c.file);
        SCOPED_TRACE(std::string(c.file) + " family " + std::to_string(c.family));
        physopt_test::SCOPED_TEMP_CWD cwd;
        // Set up before the placement, so that internal errors raised there count as well.
        MSG_CAPTURE capture;
        PLACED_AT_WORST_PATH f(c.family, path);
        ASSERT_TRUE(f.placed.ok());
        std::unique_ptr<RUVE_RWR> rwr = make_rwr(c.family, f.placed.api, nullptr);
        int ni = -1, hci = -1;
        // The search is called directly here instead of through work(), so the pass is started by
        // hand first.
        rwr->start_pass(0, ni, hci);
        const SEARCH_TOTALS totals = search_every_lut(rwr.get(), f.placed.api, c.file);
        std::printf("%s family %d (%s): %d LUTs searched, %d swaps found, improvements sum to %lld ps\n", c.file,
                    c.family, rwr->get_alg_type() == RUVE_ALG_GREEDY ? "greedy" : "recursive", totals.luts,
                    totals.swaps, totals.improvement);
        // Without a single swap the checks inside the search would pass without having tested
        // anything.
        EXPECT_GE(totals.swaps, 1);
        // The streamed text is evaluated only when the expectation fails, so front() is not called
        // on an empty list.
        EXPECT_TRUE(capture.internal_errors().empty()) << ruve_test::error_texts(capture).front();
    }
}

// ---------------------------------------------------------------------------
// Applying the swaps: the figure of merit before and after a run
// ---------------------------------------------------------------------------

// The family's rewiring class, counting the swaps its iterations make.
template <class LEAF>
class SWAPPING_RWR : public LEAF {
public:
    SWAPPING_RWR(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) : LEAF(api, parameters) {}
    // Adds up the swaps over the iterations and hands the count on unchanged, so the base class
    // sees the same result as without the counter.
    int do_iter() override {
        const int made = LEAF::do_iter();
        total_applied += made;
        return made;
    }
    int total_applied = 0;
};

// Builds the counting class for the family. The pointer put in *applied leads into the returned
// object and is valid only as long as that object lives.
std::unique_ptr<RUVE_RWR> make_swapping_rwr(int family, RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters,
                                            int** applied) {
    switch (family) {
        case 12: {
            auto* r = new SWAPPING_RWR<RUVE_RWR_SZR_STYLE>(api, parameters);
            *applied = &r->total_applied;
            return std::unique_ptr<RUVE_RWR>(r);
        }
        case 27: {
            auto* r = new SWAPPING_RWR<RUVE_RWR_DZL>(api, parameters);
            *applied = &r->total_applied;
            return std::unique_ptr<RUVE_RWR>(r);
        }
        // Takes the families other than 12 and 27; in the tables of this file that is family 6.
        default: {
            auto* r = new SWAPPING_RWR<RUVE_RWR_BLV_STYLE>(api, parameters);
            *applied = &r->total_applied;
            return std::unique_ptr<RUVE_RWR>(r);
        }
    }
}

// One run of the swapping class with its defaults on the netlist: the
// function is kept, the figure of merit does not fall.  With a prefix the
// netlist is saved as <prefix>.cdb and the trace as <prefix>.trace.
void run_and_compare(const char* file, int family, const std::string& path, bool expect_swap,
                     const std::string& prefix) {
    SCOPED_TRACE(std::string(file) + " family " + std::to_string(family));
    CFG_SCOPED_OVERRIDE no_xicp("fsyn_disable_experimental_icp", "on");
    CFG_SCOPED_OVERRIDE no_sweep("fsyn_disable_netlist_sweeper", "on");
    MSG_CAPTURE capture;
    // A second, separately loaded copy of the netlist: the run changes the placed one, and the
    // simulation below needs the unchanged function to compare with.
    std::unique_ptr<CDB_ATOM_NETLIST> reference = ruve_timing_test::load_bench(file, family);
    ASSERT_NE(reference, nullptr);
    PLACED_AT_WORST_PATH f(family, path);
    ASSERT_TRUE(f.placed.ok());
    std::unique_ptr<ruve_test::TRACE_CAPTURE> trace;
    // Started before the rewiring object is made, so the trace covers the whole run. Without a
    // prefix it stays null and is not read.
    if (!prefix.empty()) trace.reset(new ruve_test::TRACE_CAPTURE());
    // Declared before the rewiring object, which is given its address, and so outlives it.
    RUVE_ALGORITHM_PARAMETERS parameters;
    int* applied = nullptr;
    std::unique_ptr<RUVE_RWR> rwr = make_swapping_rwr(family, f.placed.api, &parameters, &applied);
    EXPECT_EQ(rwr->work(), 1);
    std::printf("%s family %d: FOM %.0f before, %.0f after; %d swaps applied\n", file, family, rwr->get_init_fom(),
                rwr->get_best_fom(), *applied);
    // Equal values are accepted, as a run may find nothing to improve.
    EXPECT_GE(rwr->get_best_fom(), rwr->get_init_fom());
    // A false expect_swap leaves the count open; it does not demand that no swap is made.
    if (expect_swap) {
        EXPECT_GE(*applied, 1);
    }
    for (uint64_t seed : {1u, 2u}) {
        // Compared under two seeds, for two different stimuli. The mismatch text is read only on
        // failure, when the optional holds a value.
        auto mismatch = sim_compare(*reference, *f.placed.compile->get_netlist(), 2000, seed);
        EXPECT_FALSE(mismatch.has_value()) << "seed " << seed << ": " << mismatch->text;
    }
    if (!prefix.empty()) {
        std::string error;
        EXPECT_TRUE(cdb_save_netlist(*f.placed.compile->get_netlist(), prefix + ".cdb", &error)) << error;
        std::ofstream out(prefix + ".trace");
        for (const std::string& line : trace->lines()) out << line << '\n';
    }
    EXPECT_TRUE(capture.internal_errors().empty()) << ruve_test::error_texts(capture).front();
}

struct RUN_CASE {
    const char* file;
    int family;
    bool expect_swap;
    bool release_only;
};

TEST(RuveRwrBench, RunsKeepTheFunctionAndDoNotLowerTheFigureOfMerit) {
    const RUN_CASE cases[] = {
        {"mcnc_frisc_k4.blif.gz", 12, true, false}, {"mcnc_elliptic_k6.blif.gz", 27, false, false},
        {"mcnc_elliptic_k6.blif.gz", 6, false, false}, {"sha1_k6.blif.gz", 27, false, true},
        // Every critical LUT-to-LUT connection of vga_lcd_k6 comes from a driver
        // with more than one fanout: its swaps all need a duplication.
        {"vga_lcd_k6.blif.gz", 6, false, true},
    };
    for (const RUN_CASE& c : cases) {
#ifdef PHYSOPT_TEST_SANITIZED
        if (c.release_only) continue;
#endif
        PHYSOPT_REQUIRE_BENCH_FILE_IN_LOOP(path, c.file);
        physopt_test::SCOPED_TEMP_CWD cwd;
        run_and_compare(c.file, c.family, path, c.expect_swap, "");
    }
}

const ruve_test::CHILD_SCENARIO_VARIABLES rwr_k_variables = {"PHYSOPT_RWR_RUN_OUT", "PHYSOPT_RWR_RUN_FILE",
                                                         "PHYSOPT_RWR_RUN_FAMILIES"};

// The design passed in is ignored: the netlist is loaded from the benchmark file named in the
// environment. No swap is demanded, as the output files are what matters here.
void rwr_run_scenario(const BLIF_DESIGN&, int family, const std::string& prefix) {
    const char* file = std::getenv(rwr_k_variables.file);
    ASSERT_NE(file, nullptr);
    run_and_compare(file, family, physopt_test::bench_file(file), false, prefix);
}

// The test below starts this one by its full name as a string, so the two have to be renamed
// together.
TEST(RuveRwrBench, RunScenarioInChildProcess) { ruve_test::run_child_scenario(rwr_k_variables, rwr_run_scenario); }

// Two runs in separate processes give the same netlist byte for byte, and
// the same trace but for its lines that hold a time.
TEST(RuveRwrBench, RunsAreIdenticalInTwoProcesses) {
    const char* file = "mcnc_frisc_k4.blif.gz";
    PHYSOPT_REQUIRE_BENCH_FILE(path, file);
    physopt_test::SCOPED_TEMP_CWD cwd;
    ASSERT_TRUE(cwd.ok());
    ruve_test::run_child_scenario_twice("RuveRwrBench.RunScenarioInChildProcess", rwr_k_variables, file, {12}, cwd.dir());
    // A fatal failure inside the helper returns only from the helper, so this test has to stop by
    // itself before it reads the output.
    if (::testing::Test::HasFatalFailure()) return;
    for (const char* kind : {".cdb", ".trace"}) {
        // The names follow the scenario's prefix of file and family, for example
        // mcnc_frisc_k4.blif.gz.12.cdb; the 12 has to match the family list passed above.
        const std::string name = std::string(file) + ".12" + kind;
        std::string first = physopt_test::read_file("run1/" + name);
        std::string second = physopt_test::read_file("run2/" + name);
        // Two empty strings would compare equal, so missing output has to be caught separately.
        EXPECT_FALSE(first.empty()) << name;
        if (std::string(kind) == ".trace") {
            first = physopt_test::without_time_lines(first);
            second = physopt_test::without_time_lines(second);
        }
        // A plain comparison keeps the contents of both files out of the failure message, which
        // EXPECT_EQ would print.
        EXPECT_TRUE(first == second) << name << " differs between the runs";
    }
    cwd.remove_contents();
}

}  // namespace
