// Net-utility edits on the benchmark netlists: remove_unused_lut_inputs on
// every LUT cell, then (except in family 51, which has no multiplexer mask)
// 50 virtual multiplexers, chosen with a fixed seed, each over 2 to 4 (4-input
// families) or 2 to 6 fresh copies of one LUT output (duplicate_oterm, booked
// with insert_atom), with the output's fanouts as sinks and its cell as the
// template, each then bypassed on a random input.  The edited netlist must
// simulate like the imported one, and two runs in separate processes must
// save the same bytes and book the same change-table rows.
//
// The scenario runs in a child process of this test program (the test
// ScenarioInChildProcess does nothing unless the environment names an output
// folder); the per-netlist tests start it twice and compare the files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_net_util.h"
#include "host/ruve_host_compile.h"
#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/msg/msg.h"
#include "suite/sim/sim.h"
#include "tests/ruve/ruve_bench_scenario.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/test_support.h"

namespace {

const ruve_test::CHILD_SCENARIO_VARIABLES k_variables = {
    "PHYSOPT_NET_UTIL_BENCH_OUT", "PHYSOPT_NET_UTIL_BENCH_FILE", "PHYSOPT_NET_UTIL_BENCH_FAMILIES"};

constexpr int k_multiplexers = 50;
constexpr int k_cycles = 1000;
constexpr unsigned k_choice_seed = 20261215;
constexpr uint64_t k_stimulus_seed = 11;

// The widest multiplexer a family's mask covers (0: none at all).
int multiplexer_inputs_of(int family) {
    switch (family) {
    case 51: return 0;
    case 12:
    case 13:
    case 39: return 4;
    default: return 6;
    }
}

// The family's LUT cells, in netlist order.
std::vector<CDB_ATOM_NODE*> lut_cells(CDB_ATOM_NETLIST* netlist, RUVE_NET_UTIL* nu) {
    std::vector<CDB_ATOM_NODE*> out;
    for (CDB_ATOM_NODE* node : *netlist)
        if (node && nu->is_lut(node)) out.push_back(node);
    return out;
}

// Up to `count` LUT cells whose comb output drives something, chosen with the
// generator (a partial shuffle), in the order chosen.
std::vector<CDB_ATOM_NODE*> choose_driving(std::vector<CDB_ATOM_NODE*> cells, size_t count, std::mt19937* rng) {
    std::vector<CDB_ATOM_NODE*> candidates;
    for (CDB_ATOM_NODE* node : cells) {
        const CDB_ATOM_OTERM* out = node->get_output_term_by_type(DB_COMB_OUT);
        if (out && out->has_fanout()) candidates.push_back(node);
    }
    std::vector<CDB_ATOM_NODE*> chosen;
    for (size_t i = 0; i < candidates.size() && chosen.size() < count; ++i) {
        const size_t j = i + (*rng)() % (candidates.size() - i);
        std::swap(candidates[i], candidates[j]);
        chosen.push_back(candidates[i]);
    }
    return chosen;
}

// One multiplexer over `copies` fresh copies of node's comb output, driving
// that output's fanouts, bypassed on input `keep`.  False after a test failure.
bool multiplex_and_bypass(RUVE_API* api, RUVE_NET_UTIL* nu, CDB_ATOM_NODE* node, int copies, int keep) {
    std::vector<CDB_ATOM_OTERM*> sources;
    for (int i = 0; i < copies; ++i) {
        CDB_ATOM_NODE* copy = api->duplicate_oterm(node, DB_COMB_OUT, true);
        EXPECT_NE(copy, nullptr);
        if (!copy) return false;
        api->insert_atom(copy, node, RUVE_RDB_TABLE_ACTION_DUPLICATE, DB_COMB_OUT, true, nullptr);
        sources.push_back(copy->get_output_term_by_type(DB_COMB_OUT));
    }
    const std::vector<CDB_ATOM_ITERM*> sinks = node->get_output_term_by_type(DB_COMB_OUT)->get_fanouts();
    CDB_ATOM_NODE* mux = nu->create_virtual_mux(sources, sinks, node);
    EXPECT_NE(mux, nullptr);
    if (!mux) return false;
    EXPECT_TRUE(api->get_fsyn_expert()->is_virtual_node(mux));
    nu->bypass_virtual_mux_on_iterm(mux, mux->get_input_term_by_type(DB_INPUT_PORT_TYPE(DB_DATA_A + keep)));
    EXPECT_FALSE(api->get_fsyn_expert()->is_virtual_node(mux));
    EXPECT_FALSE(mux->get_output_term_by_type(DB_COMB_OUT)->has_fanout());
    const CDB_ATOM_OTERM* kept = sources[static_cast<size_t>(keep)];
    EXPECT_EQ(kept->get_number_of_fanout(), static_cast<int>(sinks.size()) + 1);  // and the multiplexer
    return true;
}

// The scenario on one netlist and family; writes <prefix>.cdb and <prefix>.rdb.
void run_scenario(const BLIF_DESIGN& design, int family, const std::string& prefix) {
    SCOPED_TRACE(prefix);
    MSG_CAPTURE capture;
    ruve_test::BENCH_ENGINE engine(design, family);
    ASSERT_TRUE(engine.ok());
    RUVE_API* api = engine.api;
    RUVE_NET_UTIL* nu = engine.net_util;
    CDB_ATOM_NETLIST* netlist = engine.netlist;

    const std::vector<CDB_ATOM_NODE*> cells = lut_cells(netlist, nu);
    EXPECT_GT(cells.size(), 0u);
    long removed = 0;
    for (CDB_ATOM_NODE* node : cells) removed += nu->remove_unused_lut_inputs(node);
    std::printf("%s: %zu LUT cells, %ld unused inputs removed\n", prefix.c_str(), cells.size(), removed);

    const int widest = multiplexer_inputs_of(family);
    if (widest > 0) {
        std::mt19937 rng(k_choice_seed);
        const std::vector<CDB_ATOM_NODE*> chosen = choose_driving(cells, k_multiplexers, &rng);
        EXPECT_EQ(chosen.size(), static_cast<size_t>(k_multiplexers));
        for (CDB_ATOM_NODE* node : chosen) {
            const int copies = 2 + static_cast<int>(rng() % static_cast<unsigned>(widest - 1));
            const int keep = static_cast<int>(rng() % static_cast<unsigned>(copies));
            ASSERT_TRUE(multiplex_and_bypass(api, nu, node, copies, keep));
        }
    }

    const std::vector<std::string> problems = netlist->verify();
    EXPECT_TRUE(problems.empty()) << problems.front();
    const std::optional<SIM_MISMATCH> mismatch = sim_compare(*engine.reference, *netlist, k_cycles, k_stimulus_seed);
    EXPECT_FALSE(mismatch.has_value()) << (mismatch ? mismatch->text : "");
    // A plain dorrel compile has a chip map (for its LUT-input-reordering
    // flow) while nothing is placed: each multiplexer gets the all -1
    // location of its unplaced template, which the chip map reports.
    const bool unplaced_with_chip_map = api->get_fsyn_chip_map() != nullptr;
    EXPECT_EQ(unplaced_with_chip_map, family == 27);
    int location_reports = 0;
    for (const MSG_INTERNAL_ERROR_RECORD& r : capture.internal_errors()) {
        if (unplaced_with_chip_map && r.condition == "verify_location( location )") {
            ++location_reports;
            continue;
        }
        ADD_FAILURE() << "internal error " << r.condition << " at " << r.file << ":" << r.line;
    }
    if (unplaced_with_chip_map) {
        EXPECT_EQ(location_reports, widest > 0 ? k_multiplexers : 0);
    }

    std::string save_error;
    physopt_test::write_file(prefix + ".cdb", ruve_test::saved_netlist(*netlist, &save_error));
    EXPECT_TRUE(save_error.empty()) << save_error;
    physopt_test::write_file(prefix + ".rdb", ruve_test::change_table_rows(*engine.env));
}

TEST(RuveNetUtilBench, ScenarioInChildProcess) { ruve_test::run_child_scenario(k_variables, run_scenario); }

void expect_same_bytes_in_two_processes(const std::string& file, std::vector<int> families) {
    PHYSOPT_REQUIRE_BENCH_FILE(path, file);
#ifdef PHYSOPT_TEST_SANITIZED
    families.resize(1);  // one family is enough under the sanitizers
#endif
    ruve_test::SCOPED_TEMP_CWD cwd;
    ASSERT_TRUE(cwd.ok());
    ruve_test::run_child_scenario_twice("RuveNetUtilBench.ScenarioInChildProcess", k_variables, file, families,
                                        cwd.dir());
    if (::testing::Test::HasFatalFailure()) return;
    for (int family : families) {
        for (const char* kind : {".cdb", ".rdb"}) {
            const std::string name = file + "." + std::to_string(family) + kind;
            const std::string first = physopt_test::read_file("run1/" + name);
            if (std::string(kind) == ".cdb" || multiplexer_inputs_of(family) > 0) {
                EXPECT_FALSE(first.empty()) << name;
            }
            EXPECT_TRUE(first == physopt_test::read_file("run2/" + name)) << name << " differs between the runs";
        }
    }
    cwd.remove_contents();
}

TEST(RuveNetUtilBench, Frisc) {
    expect_same_bytes_in_two_processes("mcnc_frisc_k4.blif.gz", {27, 6, 12, 13, 38, 39, 43, 45, 46, 51});
}

TEST(RuveNetUtilBench, Elliptic) {
#ifdef PHYSOPT_TEST_SANITIZED
    GTEST_SKIP() << "frisc covers the sanitizer build";
#endif
    expect_same_bytes_in_two_processes("mcnc_elliptic_k6.blif.gz", {6, 27, 38, 43, 45, 46});
}

TEST(RuveNetUtilBench, Sha1) {
#ifdef PHYSOPT_TEST_SANITIZED
    GTEST_SKIP() << "frisc covers the sanitizer build";
#endif
    expect_same_bytes_in_two_processes("sha1_k6.blif.gz", {6, 27, 38, 43, 45, 46});
}

TEST(RuveNetUtilBench, VgaLcd) {
    expect_same_bytes_in_two_processes("vga_lcd_k6.blif.gz", {6, 27, 38, 43, 45, 46});
}

}  // namespace
