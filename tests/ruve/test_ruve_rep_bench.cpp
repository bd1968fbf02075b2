// Logic replication's pieces on the benchmark netlists: a replication walk
// built in this test from the family classes (terminal order, least score,
// LAB statistics, the checks of a duplicable driver, the duplication score
// over every cell of a small region, the copy placed through the chip map),
// run by the algorithm driver on the placed netlist with its clock at the
// worst path.  The walk keeps what the netlist computes, the driver never
// ends below the starting figure of merit, the LE counts kept while copying
// equal a fresh count, and two processes write the same netlist.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_rep.h"
#include "suite/cdbio/cdbio.h"
#include "suite/sim/sim.h"
#include "tests/ruve/ruve_algorithm_test_support.h"
#include "tests/ruve/ruve_bench_scenario.h"
#include "tests/ruve/ruve_bench_test_support.h"

namespace {

using ruve_algorithm_test::PLACED;

// Modification kind of the don't-touch test of a driving output.
const e_AMM_ATOM_MOD_OPS DONT_TOUCH_OUTPUT = e_AMM_ATOM_MOD_OPS(7);

// The walk over the family class LEAF (built without registers).  One
// iteration: order the terminals, compute the least score, gather the LAB
// statistics; then, for each unprocessed terminal, pass its inherited gain
// on, and for a critical one whose driver passes the duplication checks,
// score every cell of the region around the sink and the driver's located
// inputs (regions over MM cells are skipped) and copy the driver to the best
// cell when its score exceeds the least score and it is not the driver's own
// cell: the copy is recorded with the host, placed there, takes over that
// sink and enters the LAB statistics.
template <class LEAF>
class REP_WALK : public LEAF {
public:
    REP_WALK(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) : LEAF(api, parameters, false) {}
    std::string get_shortname() override { return "REP_WALK"; }

    int do_iter() override {
        int ops = 0;
        this->torder_iterms();
        this->compute_min_score();
        this->gather_lab_stats();
        // Records are made by the ordering only: the vector does not grow.
        const std::vector<REP_ITERM*>& records = this->get_iterms();
        for (REP_ITERM* record : records) {
            if (record->processed) continue;
            this->get_fn_inputs().clear();
            this->set_source_is_registered(false);
            this->determine_iterm_fn_inputs(record->iterm);
            const int inherited = this->determine_slack_delta();
            record->slack_gain = inherited;
            if (record->slack_ratio < this->m_slack_ratio_threshold && !this->get_source_is_registered())
                record->slack_gain = try_duplication(record, inherited, &ops);
            record->processed = true;
        }
        const std::vector<int> kept = le_grid();
        this->gather_lab_stats();
        if (le_grid() != kept) ++m_grid_mismatches;
        this->get_fn_inputs().clear();
        this->free_iterms();
        this->free_lab_stats();
        m_duplications += ops;
        return ops;
    }

    // Over every iteration, including those the driver later undid.
    int m_duplications = 0;
    int m_grid_mismatches = 0;

private:
    std::vector<int> le_grid() const {
        std::vector<int> grid;
        for (int bx = 0; bx < this->get_lab_x(); ++bx)
            for (int by = 0; by < this->get_lab_y(); ++by) grid.push_back(this->get_lab_le_count(bx, by));
        return grid;
    }

    // The gain the terminal keeps: the copy's, or the inherited one.
    int try_duplication(REP_ITERM* record, int inherited, int* ops) {
        CDB_ATOM_ITERM* iterm = record->iterm;
        CDB_ATOM_NODE* sink = iterm ? iterm->get_my_node() : nullptr;
        CDB_ATOM_OTERM* source = iterm ? iterm->get_source() : nullptr;
        CDB_ATOM_NODE* node = source ? source->get_my_node() : nullptr;
        RUVE_API* api = this->m_api;
        if (!sink || !node || !this->is_simple_iterm(iterm, sink) || !this->is_logic_cell(node) ||
            this->m_net_util->is_lcell_part_of_a_chain(node) || api->is_oterm_dont_touch(source, DONT_TOUCH_OUTPUT) ||
            !this->is_duplicable_oterm(source) || this->drives_oe_of_io(source) ||
            this->drives_routing_choke_point(source))
            return inherited;
        int sx, sy, dx, dy, delay, strength;
        this->prep_duplication(node, source, sink, &sx, &sy, &dx, &dy, &delay, &strength);
        int xmin, ymin, xmax, ymax;
        this->duplication_limits(dx, dy, &xmin, &ymin, &xmax, &ymax);
        this->apply_region_constraints(node, &xmin, &ymin, &xmax, &ymax);
        if (xmin < 0 || ymin < 0 || xmax < xmin || ymax < ymin) return inherited;
        const long long area = (long long)(xmax - xmin + 1) * (ymax - ymin + 1);
        if (area > this->get_max_moves()) return inherited;
        double best = 0.0;
        int best_x = sx, best_y = sy, result = inherited;
        for (int x = xmin; x <= xmax; ++x) {
            for (int y = ymin; y <= ymax; ++y) {
                if (!api->can_lcell_go_to_location(x, y)) continue;
                int gain = 0;
                const double score = this->duplication_score(x, y, dx, dy, delay, strength, inherited, record->slack, &gain);
                if (score > best) {
                    best = score;
                    best_x = x;
                    best_y = y;
                    result = gain;
                }
            }
        }
        if (!(best > this->get_min_score()) || (best_x == sx && best_y == sy)) return inherited;
        const DB_OUTPUT_PORT_TYPE port = source->get_port_type();
        CDB_ATOM_NODE* copy = api->duplicate_oterm(node, port, true);
        if (!copy) return inherited;
        api->insert_atom(copy, node, RUVE_RDB_TABLE_ACTION_DUPLICATE, port, true, nullptr);
        RUVE_LOC location;
        location.x_loc = best_x;
        location.y_loc = best_y;
        api->get_fsyn_chip_map()->set_node_location(copy->get_id(), location);
        CDB_ATOM_OTERM* copy_out = copy->get_output_term_by_type(port);
        if (!copy_out) {
            ADD_FAILURE() << "the copy has no output " << int(port);
            return inherited;
        }
        RUVE_NET_UTIL::ITERM_FLAGS flags;
        this->m_net_util->set_iterm_flags(flags, iterm);
        this->m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
        this->m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(copy_out, iterm);
        this->m_net_util->restore_iterm_flags(flags, iterm);
        this->update_lab_stats(copy);
        ++*ops;
        return result;
    }
};

// The walk of the family (12: 4-LUT leaf, 6: belvick, 27: dorrel) as run by
// the driver; the counts of the object it ran.
struct WALK_RESULT {
    int duplications = 0;
    int grid_mismatches = 0;
    double init_fom = 0.0;
    double best_fom = 0.0;
};

// Regions up to 1,000 cells are scored (MM): with the default 100, the
// stand-in's dorrel grid (one LUT per LAB) leaves almost every region of
// elliptic unscored and the walk copies nothing there.
template <class LEAF>
WALK_RESULT run_walk(RUVE_API* api) {
    RUVE_ALGORITHM_PARAMETERS parameters;
    parameters.read_parameters_from_string("MM=1000");
    REP_WALK<LEAF> walk(api, &parameters);
    EXPECT_EQ(walk.work(), 1);
    return WALK_RESULT{walk.m_duplications, walk.m_grid_mismatches, walk.get_init_fom(), walk.get_best_fom()};
}

WALK_RESULT run_family_walk(int family, RUVE_API* api) {
    switch (family) {
        case 6: return run_walk<RUVE_REP_BLV>(api);
        case 27: return run_walk<RUVE_REP_DZL>(api);
        default: return run_walk<RUVE_REP_SZR_STYLE>(api);
    }
}

// The placed netlist with its clock at the worst data-path delay, walked;
// with a prefix, the netlist is saved to <prefix>.cdb.
void walk_and_check(const char* file, int family, const std::string& path, const std::string& prefix) {
    SCOPED_TRACE(std::string(file) + " family " + std::to_string(family));
    CFG_SCOPED_OVERRIDE no_xicp("fsyn_disable_experimental_icp", "on");
    MSG_CAPTURE capture;
    std::unique_ptr<CDB_ATOM_NETLIST> reference = ruve_timing_test::load_bench(file, family);
    ASSERT_NE(reference, nullptr);
    ruve_algorithm_test::CLOCK_AT_WORST_PATH clock;
    PLACED placed(family, path);
    ASSERT_TRUE(placed.ok());
    clock.set(placed.api);
    const WALK_RESULT r = run_family_walk(family, placed.api);
    const CDB_ATOM_NETLIST& netlist = *placed.compile->get_netlist();
    std::printf("%s family %d: %d duplications over the iterations, FOM %.0f before, %.0f after (%+.0f), "
                "%zu atoms after\n",
                file, family, r.duplications, r.init_fom, r.best_fom, r.best_fom - r.init_fom, netlist.size());
    EXPECT_GT(r.duplications, 0);
    EXPECT_GE(r.best_fom, r.init_fom);
    EXPECT_EQ(r.grid_mismatches, 0);
    const std::vector<std::string> problems = netlist.verify();
    EXPECT_TRUE(problems.empty()) << problems.front();
    for (uint64_t seed : {1u, 2u}) {
        const auto mismatch = sim_compare(*reference, netlist, 2000, seed);
        EXPECT_FALSE(mismatch.has_value()) << "seed " << seed << ": " << mismatch->text;
    }
    EXPECT_EQ(placed.live_states(), 0);
    if (!prefix.empty()) {
        std::string error;
        EXPECT_TRUE(cdb_save_netlist(netlist, prefix + ".cdb", &error)) << error;
    }
    EXPECT_TRUE(capture.internal_errors().empty()) << ruve_test::error_texts(capture).front();
}

struct WALK_CASE {
    const char* file;
    int family;
};

TEST(RuveRepBench, WalkKeepsTheFunctionAndTheFigureOfMerit) {
    const WALK_CASE cases[] = {
        {"mcnc_frisc_k4.blif.gz", 12}, {"mcnc_elliptic_k6.blif.gz", 6}, {"mcnc_elliptic_k6.blif.gz", 27}};
    for (const WALK_CASE& c : cases) {
        PHYSOPT_REQUIRE_BENCH_FILE_IN_LOOP(path, c.file);
        physopt_test::SCOPED_TEMP_CWD cwd;
        walk_and_check(c.file, c.family, path, "");
    }
}

// The large netlist in the release build only.
TEST(RuveRepBench, WalkOnVgaLcd) {
#ifdef PHYSOPT_TEST_SANITIZED
    GTEST_SKIP() << "vga_lcd_k6 runs in the release build only";
#endif
    PHYSOPT_REQUIRE_BENCH_FILE(path, "vga_lcd_k6.blif.gz");
    physopt_test::SCOPED_TEMP_CWD cwd;
    walk_and_check("vga_lcd_k6.blif.gz", 6, path, "");
}

const ruve_test::CHILD_SCENARIO_VARIABLES k_variables = {"PHYSOPT_REP_WALK_OUT", "PHYSOPT_REP_WALK_FILE",
                                                         "PHYSOPT_REP_WALK_FAMILIES"};

void walk_scenario(const BLIF_DESIGN&, int family, const std::string& prefix) {
    const char* file = std::getenv(k_variables.file);
    ASSERT_NE(file, nullptr);
    walk_and_check(file, family, physopt_test::bench_file(file), prefix);
}

TEST(RuveRepBench, WalkScenarioInChildProcess) { ruve_test::run_child_scenario(k_variables, walk_scenario); }

// Two walks in separate processes save the same netlist, byte for byte.
TEST(RuveRepBench, WalksAreIdenticalInTwoProcesses) {
    const char* file = "mcnc_elliptic_k6.blif.gz";
    PHYSOPT_REQUIRE_BENCH_FILE(path, file);
    physopt_test::SCOPED_TEMP_CWD cwd;
    ASSERT_TRUE(cwd.ok());
    ruve_test::run_child_scenario_twice("RuveRepBench.WalkScenarioInChildProcess", k_variables, file, {6, 27},
                                        cwd.dir());
    if (::testing::Test::HasFatalFailure()) return;
    ruve_test::expect_same_files_in_runs({std::string(file) + ".6.cdb", std::string(file) + ".27.cdb"});
    cwd.remove_contents();
}

}  // namespace
