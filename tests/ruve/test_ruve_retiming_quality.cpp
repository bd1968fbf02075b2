// Retiming quality on frisc (family 12, placed, unit-delay preset, period
// 8000 ps, the late flow running): a default run through the driver and the
// early-flow skew-mode line both keep the circuit cycle by cycle from
// power-up, never lower the figure of merit, add no netlist-check finding and
// make only registers that power up low; the default run shortens the
// register-to-register path.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_timing.h"
#include "suite/cfg/cfg.h"
#include "suite/sim/sim.h"
#include "suite/sim/sim_depth.h"
#include "tests/ruve/ruve_algorithm_test_support.h"
#include "tests/ruve/ruve_bench_test_support.h"
#include "tests/ruve/ruve_retiming_test_support.h"
#include "tests/ruve/ruve_timing_test_support.h"

using namespace ruve_test;
using namespace ruve_retiming_test;
using ruve_algorithm_test::PLACED;

namespace {

const char* const FRISC = "mcnc_frisc_k4.blif.gz";
const int PERIOD = 8000;
const int FOM_BEFORE = -15000;
const int DEPTH_BEFORE = 23;
const int CYCLES = 2000;

// The lines of the netlist check's findings file.
std::set<std::string> check_findings(RUVE_API* api) {
    api->check_atom_netlist();
    std::set<std::string> lines;
    std::ifstream in("fsyn_check_atom_netlist.txt");
    EXPECT_TRUE(in.good()) << "no findings file in the working directory";
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.insert(line);
    return lines;
}

int register_to_register_depth(const CDB_ATOM_NETLIST& netlist) {
    std::string error;
    const std::optional<SIM_UNIT_DELAY_DEPTH> depth = sim_unit_delay_depth(netlist, &error);
    EXPECT_TRUE(depth.has_value()) << error;
    return depth ? depth->ff_to_ff : -1;
}

struct QUALITY_CASE {
    const char* parameters;
    bool must_shorten;  // the register-to-register depth must drop below 23
};

// One run of `c` on placed frisc with every check of the quality item.
void run_quality_case(const QUALITY_CASE& c) {
    SCOPED_TRACE(c.parameters);
#ifdef PHYSOPT_TEST_SANITIZED
    GTEST_SKIP() << "a whole retiming run on frisc takes minutes under the sanitizers";
#endif
    PHYSOPT_REQUIRE_BENCH_FILE(path, FRISC);
    CFG_SCOPED_OVERRIDE no_xicp("fsyn_disable_experimental_icp", "on");
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    ruve_timing_test::UNIT_DELAY_ANALYSER delays(PERIOD);
    std::unique_ptr<CDB_ATOM_NETLIST> reference = ruve_timing_test::load_bench(FRISC, 12);
    ASSERT_NE(reference, nullptr);
    // The grid that holds what the default run makes of frisc: on the
    // smallest that holds frisc the host cannot place the cells the run
    // adds, and the run is undone.
    PLACED f(12, path, false, nullptr, 29);
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NETLIST* netlist = f.compile->get_netlist();
    RUVE_TIMING* timing = f.api->get_fsyn_timing();
    timing->refresh_tdb_netlist(false, true);
    timing->perform_timing_analysis();
    ASSERT_EQ(timing->get_figure_of_merit(false), FOM_BEFORE);
    ASSERT_EQ(register_to_register_depth(*netlist), DEPTH_BEFORE);
    const std::set<std::string> findings_before = check_findings(f.api);
    std::set<int> atoms_before;
    for (CDB_ATOM_NODE* node : *netlist) atoms_before.insert(node->get_id());

    RUVE_ALGORITHM_PARAMETERS parameters;
    parameters.read_parameters_from_string(c.parameters);
    std::unique_ptr<RUVE_RETIMING> rtm(make_retiming_leaf(12, f.api, &parameters));
    EXPECT_EQ(rtm->work(), 1);

    timing->refresh_tdb_netlist(false, true);
    timing->perform_timing_analysis();
    EXPECT_GE(timing->get_figure_of_merit(false), FOM_BEFORE);
    const int depth = register_to_register_depth(*netlist);
    std::printf("[ frisc ] %s: depth %d (published bound 8), fom %d\n", c.parameters[0] ? c.parameters : "defaults",
                depth, timing->get_figure_of_merit(false));
    if (c.must_shorten) {
        EXPECT_LT(depth, DEPTH_BEFORE);
    } else {
        EXPECT_LE(depth, DEPTH_BEFORE);
    }
    for (uint64_t seed : {1u, 2u}) {
        const std::optional<SIM_MISMATCH> mismatch = sim_compare(*reference, *netlist, CYCLES, seed);
        EXPECT_FALSE(mismatch.has_value()) << "seed " << seed << ": " << mismatch->text;
    }
    const std::set<std::string> findings_after = check_findings(f.api);
    for (const std::string& line : findings_after) EXPECT_TRUE(findings_before.count(line)) << line;
    int new_registers = 0;
    for (CDB_ATOM_NODE* node : *netlist) {
        if (atoms_before.count(node->get_id()) || !node->is_ff()) continue;
        ++new_registers;
        EXPECT_EQ(node->get_power_up(), CDB_POWER_UP_LOW) << leaf_of(node);
    }
    if (c.must_shorten) {
        EXPECT_GT(new_registers, 0);
    }
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

TEST(RuveRetimingQuality, FriscDefaultRunShortensTheRegisterToRegisterPath) {
    run_quality_case(QUALITY_CASE{"", true});
}

TEST(RuveRetimingQuality, FriscSkewModeLineKeepsTheCircuit) {
    run_quality_case(QUALITY_CASE{"SKEW_RTM=1:NP=1:NI=5:HCI=5:NO_LB=1", false});
}

}  // namespace
