// Retiming runs through the algorithm driver: with the push engine not built
// yet a run makes no operation and leaves the netlist as it was; and the
// net-level primitives keep a real netlist's function when a buffer is put
// in front of many inputs and bypassed again.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_retiming_blv_style.h"
#include "db/ruve/ruve_retiming_dzl.h"
#include "db/ruve/ruve_retiming_ksm.h"
#include "db/ruve/ruve_retiming_szr_style.h"
#include "suite/cdbio/cdbio.h"
#include "suite/cfg/cfg.h"
#include "suite/sim/sim.h"
#include "tests/ruve/ruve_bench_scenario.h"
#include "tests/ruve/ruve_bench_test_support.h"
#include "tests/ruve/ruve_retiming_test_support.h"

using namespace ruve_test;
using namespace ruve_retiming_test;
using ruve_algorithm_test::PLACED;

namespace {

std::string run_saved(CDB_ATOM_NETLIST* netlist) {
    std::string text, error;
    EXPECT_TRUE(cdb_netlist_to_text(*netlist, &text, &error)) << error;
    return text;
}

// One empty run through the driver; the netlist saved before and after.
void expect_empty_run(PLACED& f, int family) {
    CDB_ATOM_NETLIST* netlist = f.compile->get_netlist();
    const std::string before = run_saved(netlist);
    const int algo_id = RUVE_ALGORITHM_BASE::m_algo_id;
    f.env->m_icp_calls.clear();
    RUVE_ALGORITHM_PARAMETERS parameters;
    std::unique_ptr<RUVE_RETIMING> rtm(make_retiming_leaf(family, f.api, &parameters));
    EXPECT_EQ(rtm->work(), 1);
    EXPECT_EQ(rtm->get_num_passes(), 4);
    EXPECT_EQ(RUVE_ALGORITHM_BASE::m_algo_id, algo_id + 1);
    EXPECT_FALSE(rtm->m_no_change_yet);
    EXPECT_FALSE(CDB_ATOM_OTERM::is_run_active());
    EXPECT_EQ(rtm->m_nodes_created, 0);
    EXPECT_EQ(rtm->m_nodes_deleted, 0);
    // fini_algo's refresh reaches the host (experimental ICP off).
    bool refresh = false;
    for (const RUVE_HOST_ICP_CALL& call : f.env->m_icp_calls)
        if (!call.do_icp && !call.do_post_icp && !call.end_of_flow) refresh = true;
    EXPECT_TRUE(refresh);
    EXPECT_EQ(run_saved(netlist), before);
}

// Family 12's class moves registers: a default run through the driver keeps
// the circuit, cycle by cycle from power-up.
TEST(RuveRetimingRun, RunOnFriscKeepsTheCircuit) {
    CFG_SCOPED_OVERRIDE no_xicp("fsyn_disable_experimental_icp", "on");
    CFG_SCOPED_OVERRIDE no_sweep("fsyn_disable_netlist_sweeper", "on");
    const std::string path = physopt_test::bench_file("mcnc_frisc_k4.blif.gz");
    if (path.empty()) GTEST_SKIP() << "benchmark netlists not found (set PHYSOPT_BENCH_DIR)";
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    std::unique_ptr<CDB_ATOM_NETLIST> reference = ruve_timing_test::load_bench("mcnc_frisc_k4.blif.gz", 12);
    ASSERT_NE(reference, nullptr);
    PLACED f(12, path);
    ASSERT_TRUE(f.ok());
    const int algo_id = RUVE_ALGORITHM_BASE::m_algo_id;
    RUVE_ALGORITHM_PARAMETERS parameters;
    std::unique_ptr<RUVE_RETIMING> rtm(make_retiming_leaf(12, f.api, &parameters));
    EXPECT_EQ(rtm->work(), 1);
    EXPECT_EQ(RUVE_ALGORITHM_BASE::m_algo_id, algo_id + 1);
    EXPECT_FALSE(CDB_ATOM_OTERM::is_run_active());
    EXPECT_GT(rtm->m_nodes_created, 0);
    for (uint64_t seed : {1u, 2u}) {
        auto mismatch = sim_compare(*reference, *f.compile->get_netlist(), 1000, seed);
        EXPECT_FALSE(mismatch.has_value()) << "seed " << seed << ": " << mismatch->text;
    }
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

TEST(RuveRetimingRun, EmptyRunOfEveryLeaf) {
    CFG_SCOPED_OVERRIDE no_xicp("fsyn_disable_experimental_icp", "on");
    CFG_SCOPED_OVERRIDE no_sweep("fsyn_disable_netlist_sweeper", "on");
    for (int family : {6, 27, 51}) {
        SCOPED_TRACE(family);
        SCOPED_TEMP_CWD cwd;
        MSG_CAPTURE capture;
        PLACED f(family);
        ASSERT_TRUE(f.ok());
        expect_empty_run(f, family);
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

// The NI and HCI of each pass, read from the driver's "Pass %d Parameters:"
// trace lines (the two lines after each).
void pass_parameters(const TRACE_CAPTURE& trace, std::vector<int>* ni, std::vector<int>* hci) {
    const std::vector<std::string> lines = trace.lines();
    for (size_t i = 0; i + 2 < lines.size(); ++i) {
        if (lines[i].find("Pass ") == std::string::npos || lines[i].find(" Parameters:") == std::string::npos)
            continue;
        const size_t n = lines[i + 1].find("NI: ");
        const size_t h = lines[i + 2].find("HCI: ");
        if (n == std::string::npos || h == std::string::npos) {
            ADD_FAILURE() << "no NI and HCI lines after " << lines[i];
            continue;
        }
        ni->push_back(std::atoi(lines[i + 1].c_str() + n + 4));
        hci->push_back(std::atoi(lines[i + 2].c_str() + h + 5));
    }
}

// Each pass fills in the iteration counts the parameter string leaves out
// with its own defaults (48 iterations on the first forward pass, 8 hill
// climbs on the first two, else 16 and 2), so that one pass's default does
// not hold for the next; a count the string gives holds for every pass, and
// the run keeps the counts as given.
TEST(RuveRetimingRun, EachPassTakesItsOwnIterationDefaults) {
    CFG_SCOPED_OVERRIDE no_xicp("fsyn_disable_experimental_icp", "on");
    CFG_SCOPED_OVERRIDE no_sweep("fsyn_disable_netlist_sweeper", "on");
    struct ROW {
        const char* text;
        std::vector<int> ni, hci;
        int given_ni, given_hci;
    } rows[] = {
        {"", {16, 48, 16, 16}, {8, 8, 2, 2}, -1, -1},
        {"NI=5", {5, 5, 5, 5}, {8, 8, 2, 2}, 5, -1},
        {"HCI=3", {16, 48, 16, 16}, {3, 3, 3, 3}, -1, 3},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.text);
        SCOPED_TEMP_CWD cwd;
        MSG_CAPTURE capture;
        PLACED f(27);
        ASSERT_TRUE(f.ok());
        TRACE_CAPTURE trace;  // after the engine: the expert sets the trace level
        RUVE_ALGORITHM_PARAMETERS parameters;
        parameters.read_parameters_from_string(row.text);
        std::unique_ptr<RUVE_RETIMING> rtm(make_retiming_leaf(27, f.api, &parameters));
        EXPECT_EQ(rtm->work(), 1);
        std::vector<int> ni, hci;
        pass_parameters(trace, &ni, &hci);
        EXPECT_EQ(ni, row.ni);
        EXPECT_EQ(hci, row.hci);
        EXPECT_EQ(rtm->get_num_iterations(), row.given_ni);
        EXPECT_EQ(rtm->get_hill_climb_iterations(), row.given_hci);
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

// ---- Buffer insertion and bypass on a benchmark netlist ----

// A one-input buffer cell (output = A) in front of `iterm`, placed next to the
// term's location cell; every second one inverts its input and the moved
// term's mark is toggled, so the function stays.  Returns the buffer.
CDB_ATOM_NODE* insert_buffer(RUVE_RETIMING* rtm, RUVE_API* api, CDB_ATOM_ITERM* iterm, int k) {
    RUVE_NET_UTIL* net_util = api->get_fsyn_net_util();
    RUVE_CDB_INTERFACE* cdb = api->get_fsyn_cdb_interface();
    CDB_ATOM_NODE* model = iterm->get_my_node();
    CDB_ATOM_NODE* buffer = net_util->create_node(model);
    if (!buffer) return nullptr;
    rtm->create_node(rtm->find_location_node(iterm), buffer);
    CDB_ATOM_ITERM* input = net_util->create_iterm(buffer, DB_DATA_A);
    CDB_ATOM_OTERM* output = buffer->get_output_term_by_type(DB_COMB_OUT);
    if (!output) output = net_util->create_oterm(model, buffer, DB_COMB_OUT, nullptr);
    // Output = A in the family's mask order.
    const bool mirrored = buffer->is_lutmask_mirrored();
    const bool polarity = buffer->get_lut_input_polarity(DB_DATA_A);
    const int inputs = buffer->get_lut_input_count();
    uint64_t mask = 0;
    for (int i = 0; i < (1 << inputs) && i < 64; ++i) {
        const bool a = (i & 1) != 0;
        if (a == polarity) mask |= mirrored ? (uint64_t(1) << (63 - i)) : (uint64_t(1) << i);
    }
    CDB_LUTMASK lutmask;
    lutmask.set_value(inputs, mask);
    net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(buffer, lutmask, false);
    // The buffer takes the term's connection with the term's mark; the term
    // takes the buffer, without a mark, or with one on every second buffer
    // whose input mark is toggled to match.
    rtm->adopt_fanout(iterm, input);
    const bool odd = k % 2 == 1;
    if (odd) {
        if (input->is_inverted())
            cdb->fsyn_clear_invert(input);
        else
            cdb->fsyn_set_invert(input);
    }
    rtm->disconnect(iterm);
    net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(output, iterm);
    if (odd)
        cdb->fsyn_set_invert(iterm);
    else
        cdb->fsyn_clear_invert(iterm);
    return buffer;
}

struct EQUIVALENCE_CASE {
    const char* file;
    int family;
};

void save(const CDB_ATOM_NETLIST& netlist, const std::string& file) {
    std::string error;
    EXPECT_TRUE(cdb_save_netlist(netlist, file, &error)) << error;
}

// 200 seeded LUT inputs of the benchmark netlist each get a buffer cell in
// front, then every buffer is bypassed and deleted again; the function is
// checked after each step.  With a prefix, the netlist is saved after each
// step as <prefix>.inserted.cdb and <prefix>.bypassed.cdb.  Runs in the
// working directory (the engine writes its files there).
void insert_and_bypass(const EQUIVALENCE_CASE& c, const std::string& path, const std::string& save_prefix) {
    SCOPED_TRACE(c.file);
    CFG_SCOPED_OVERRIDE no_sweep("fsyn_disable_netlist_sweeper", "on");
    MSG_CAPTURE capture;
    std::unique_ptr<CDB_ATOM_NETLIST> reference = ruve_timing_test::load_bench(c.file, c.family);
    ASSERT_NE(reference, nullptr);
    PLACED f(c.family, path);
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NETLIST* netlist = f.compile->get_netlist();
    const size_t atoms = netlist->size();
    f.api->check_atom_netlist();
    const int findings = f.api->get_check_atom_netlist_findings();
    RUVE_ALGORITHM_PARAMETERS parameters;
    std::unique_ptr<RUVE_RETIMING> rtm(make_retiming_leaf(c.family, f.api, &parameters));
    RUVE_NET_UTIL* net_util = f.api->get_fsyn_net_util();

    // 200 connected LUT data inputs, chosen with a fixed seed.
    std::vector<CDB_ATOM_ITERM*> candidates;
    for (CDB_ATOM_NODE* node : *netlist)
        if (net_util->is_lut(node))
            for (CDB_ATOM_ITERM* iterm : node->get_input_terms())
                if (iterm && iterm->get_source() && net_util->is_lut_input(iterm)) candidates.push_back(iterm);
    ASSERT_GE(candidates.size(), 200u);
    std::mt19937 rng(12345);
    std::shuffle(candidates.begin(), candidates.end(), rng);
    candidates.resize(200);

    std::vector<CDB_ATOM_NODE*> buffers;
    for (size_t k = 0; k < candidates.size(); ++k) {
        CDB_ATOM_NODE* buffer = insert_buffer(rtm.get(), f.api, candidates[k], static_cast<int>(k));
        ASSERT_NE(buffer, nullptr);
        buffers.push_back(buffer);
    }
    EXPECT_EQ(netlist->size(), atoms + 200);
    if (!save_prefix.empty()) save(*netlist, save_prefix + ".inserted.cdb");
    RUVE_CHIP_MAP* chip_map = f.api->get_fsyn_chip_map();
    for (CDB_ATOM_NODE* buffer : buffers) {
        RUVE_LOC loc;
        if (!chip_map->get_node_location(buffer->get_id(), &loc)) continue;
        EXPECT_GT(loc.x_loc, 0);
        EXPECT_LT(loc.x_loc, chip_map->get_width() - 1);
        EXPECT_GT(loc.y_loc, 0);
        EXPECT_LT(loc.y_loc, chip_map->get_height() - 1);
    }
    for (uint64_t seed : {1u, 2u}) {
        auto mismatch = sim_compare(*reference, *netlist, 2000, seed);
        EXPECT_FALSE(mismatch.has_value()) << "after insertion, seed " << seed;
    }

    for (CDB_ATOM_NODE* buffer : buffers) {
        rtm->use_m_fsyn_cdb_interface_adopt_fanouts(buffer->get_input_term_by_type(DB_DATA_A),
                                                    buffer->get_output_term_by_type(DB_COMB_OUT));
        rtm->delete_node(buffer);
    }
    EXPECT_EQ(netlist->size(), atoms);
    if (!save_prefix.empty()) save(*netlist, save_prefix + ".bypassed.cdb");
    for (uint64_t seed : {1u, 2u}) {
        auto mismatch = sim_compare(*reference, *netlist, 2000, seed);
        EXPECT_FALSE(mismatch.has_value()) << "after bypass, seed " << seed;
    }
    f.api->check_atom_netlist();
    EXPECT_LE(f.api->get_check_atom_netlist_findings(), findings);
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

TEST(RuveRetimingRun, BufferInsertionAndBypassKeepTheFunction) {
    const EQUIVALENCE_CASE cases[] = {{"mcnc_frisc_k4.blif.gz", 12}, {"sha1_k6.blif.gz", 27}};
    int ran = 0;
    for (const EQUIVALENCE_CASE& c : cases) {
        if (!ruve_timing_test::bench_selected(c.file)) continue;
        const std::string path = physopt_test::bench_file(c.file);
        if (path.empty()) continue;
        ++ran;
        SCOPED_TEMP_CWD cwd;
        insert_and_bypass(c, path, "");
    }
    if (ran == 0) GTEST_SKIP() << "benchmark netlists not found (set PHYSOPT_BENCH_DIR)";
}

const CHILD_SCENARIO_VARIABLES run_k_variables = {"PHYSOPT_RTM_BYPASS_OUT", "PHYSOPT_RTM_BYPASS_FILE",
                                              "PHYSOPT_RTM_BYPASS_FAMILIES"};

void run_run_scenario(const BLIF_DESIGN&, int family, const std::string& prefix) {
    const char* file = std::getenv(run_k_variables.file);
    ASSERT_NE(file, nullptr);
    insert_and_bypass(EQUIVALENCE_CASE{file, family}, physopt_test::bench_file(file), prefix);
}

TEST(RuveRetimingRun, BufferInsertionAndBypassScenarioInChildProcess) { run_child_scenario(run_k_variables, run_run_scenario); }

// Atom ids, terminal ids and new instance names come from process-wide
// counters: two processes give byte-identical netlists after the insertion
// and after the bypass.
TEST(RuveRetimingRun, BufferInsertionAndBypassIdenticalInTwoProcesses) {
    const EQUIVALENCE_CASE cases[] = {{"mcnc_frisc_k4.blif.gz", 12}, {"sha1_k6.blif.gz", 27}};
    for (const EQUIVALENCE_CASE& c : cases) {
#ifdef PHYSOPT_TEST_SANITIZED
        if (c.family != 12) continue;
#endif
        PHYSOPT_REQUIRE_BENCH_FILE_IN_LOOP(path, c.file);
        SCOPED_TRACE(c.file);
        SCOPED_TEMP_CWD cwd;
        ASSERT_TRUE(cwd.ok());
        run_child_scenario_twice("RuveRetimingRun.BufferInsertionAndBypassScenarioInChildProcess", run_k_variables, c.file,
                                 {c.family}, cwd.dir());
        if (::testing::Test::HasFatalFailure()) return;
        for (const char* kind : {".inserted.cdb", ".bypassed.cdb"}) {
            const std::string name = std::string(c.file) + "." + std::to_string(c.family) + kind;
            const std::string first = physopt_test::read_file("run1/" + name);
            EXPECT_FALSE(first.empty()) << name;
            EXPECT_TRUE(first == physopt_test::read_file("run2/" + name)) << name << " differs between the runs";
        }
        cwd.remove_contents();
    }
}

}  // namespace
