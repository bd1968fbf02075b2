// Atom edits on the benchmark netlists: 100 LUT and 100 register outputs,
// chosen with a fixed seed, are copied through the host (duplicate_oterm),
// booked as duplicates (insert_atom, action 3), and every second fanout of
// each moves to its copy through the edit wrapper (booked with modify_edge).
// The edited netlist must simulate like the imported one from power-up, and
// two runs in separate processes must write the same bytes: the saved
// netlist, the host's change-table rows and the change-log records.
//
// The scenario runs in a child process of this test program (the test
// ScenarioInChildProcess, which does nothing unless the environment names an
// output folder); the per-netlist tests start it twice and compare the files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "host/ruve_host_compile.h"
#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/msg/msg.h"
#include "suite/sim/sim.h"
#include "tests/ruve/ruve_bench_scenario.h"
#include "tests/ruve/ruve_log_spy.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/test_support.h"

namespace {

using ruve_test::RUVE_LOG_SPY;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool k_sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool k_sanitized = true;
#else
constexpr bool k_sanitized = false;
#endif
#else
constexpr bool k_sanitized = false;
#endif

const ruve_test::CHILD_SCENARIO_VARIABLES edits_k_variables = {
    "PHYSOPT_EDITS_BENCH_OUT", "PHYSOPT_EDITS_BENCH_FILE", "PHYSOPT_EDITS_BENCH_FAMILIES"};

constexpr int k_outputs_per_kind = 100;
constexpr int edits_cycles = 1000;
constexpr unsigned edits_choice_seed = 20261214;
constexpr uint64_t edits_stimulus_seed = 7;

// Up to `count` of the candidates, chosen with the generator (a partial
// shuffle), in the order chosen.
std::vector<CDB_ATOM_OTERM*> choose(std::vector<CDB_ATOM_OTERM*> candidates, size_t count, std::mt19937* rng) {
    std::vector<CDB_ATOM_OTERM*> chosen;
    for (size_t i = 0; i < candidates.size() && chosen.size() < count; ++i) {
        const size_t j = i + (*rng)() % (candidates.size() - i);
        std::swap(candidates[i], candidates[j]);
        chosen.push_back(candidates[i]);
    }
    return chosen;
}

// Outputs of `port` on logic cells or registers that drive at least two
// inputs, in netlist order.
std::vector<CDB_ATOM_OTERM*> outputs_of(CDB_ATOM_NETLIST* netlist, DB_OUTPUT_PORT_TYPE port) {
    std::vector<CDB_ATOM_OTERM*> out;
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
        CDB_ATOM_NODE* node = *it;
        if (!node || !(node->is_lcell() || node->is_ff())) continue;
        CDB_ATOM_OTERM* oterm = node->get_output_term_by_type(port);
        if (oterm && oterm->get_number_of_fanout() >= 2) out.push_back(oterm);
    }
    return out;
}

bool write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

std::set<std::string> edits_lines_of(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.insert(line);
    return lines;
}

// The scenario on one netlist and family; writes <prefix>.cdb, <prefix>.rdb,
// <prefix>.log and the netlist check's findings <prefix>.check.
void edits_run_scenario(const BLIF_DESIGN& design, int family, const std::string& prefix) {
    SCOPED_TRACE(prefix);
    MSG_CAPTURE capture;
    ruve_test::BENCH_ENGINE engine(design, family);
    ASSERT_TRUE(engine.ok());
    RUVE_HOST_ENV* env = engine.env;
    RUVE_API* api = engine.api;
    CDB_ATOM_NETLIST* netlist = engine.netlist;

    // Every edit through a logging wrapper over a spy.
    RUVE_LOG_SPY spy(api);
    spy.probe = [env] { return std::to_string(env->m_atoms_added); };
    RUVE_CDB_INTERFACE wrapper(true, &spy);
    RUVE_CDB_INTERFACE* saved_wrapper = api->m_fsyn_cdb_interface;
    api->m_fsyn_cdb_interface = &wrapper;

    // What the netlist check finds before any edit.
    api->check_atom_netlist();
    const std::set<std::string> found_before = edits_lines_of(read_file("fsyn_check_atom_netlist.txt"));

    std::mt19937 rng(edits_choice_seed);
    std::vector<CDB_ATOM_OTERM*> chosen = choose(outputs_of(netlist, DB_COMB_OUT), k_outputs_per_kind, &rng);
    const std::vector<CDB_ATOM_OTERM*> registers =
        choose(outputs_of(netlist, DB_REG_OUT), k_outputs_per_kind, &rng);
    EXPECT_GT(chosen.size(), 0u);
    EXPECT_GT(registers.size(), 0u);
    chosen.insert(chosen.end(), registers.begin(), registers.end());

    size_t moved = 0;
    for (CDB_ATOM_OTERM* oterm : chosen) {
        CDB_ATOM_NODE* node = oterm->get_my_node();
        const DB_OUTPUT_PORT_TYPE port = oterm->get_port_type();
        CDB_ATOM_NODE* copy = api->duplicate_oterm(node, port, true);
        ASSERT_NE(copy, nullptr);
        api->insert_atom(copy, node, RUVE_RDB_TABLE_ACTION_DUPLICATE, port, true, nullptr);
        CDB_ATOM_OTERM* copy_out = copy->get_output_term_by_type(port);
        ASSERT_NE(copy_out, nullptr);
        const std::vector<CDB_ATOM_ITERM*> fanouts = oterm->get_fanouts();
        for (size_t i = 1; i < fanouts.size(); i += 2) {
            api->m_fsyn_cdb_interface->fsyn_insert_fanin(fanouts[i], copy_out);
            api->modify_edge(fanouts[i], false);
            ++moved;
        }
    }
    EXPECT_GT(moved, 0u);
    api->m_fsyn_cdb_interface = saved_wrapper;

    const std::vector<std::string> problems = netlist->verify();
    EXPECT_TRUE(problems.empty()) << problems.front();
    const std::optional<SIM_MISMATCH> mismatch = sim_compare(*engine.reference, *netlist, edits_cycles, edits_stimulus_seed);
    EXPECT_FALSE(mismatch.has_value()) << (mismatch ? mismatch->text : "");
    // The edits add no finding of the netlist check.
    api->check_atom_netlist();
    const std::string findings = read_file("fsyn_check_atom_netlist.txt");
    for (const std::string& line : edits_lines_of(findings))
        EXPECT_TRUE(found_before.count(line)) << "new finding: " << line;
    EXPECT_TRUE(write_file(prefix + ".check", findings));

    std::string save_error;
    const std::string text = ruve_test::saved_netlist(*netlist, &save_error);
    EXPECT_TRUE(save_error.empty()) << save_error;
    EXPECT_TRUE(write_file(prefix + ".cdb", text));
    EXPECT_EQ(env->m_rdb_rows.size(), chosen.size());
    EXPECT_TRUE(write_file(prefix + ".rdb", ruve_test::change_table_rows(*env)));
    std::ostringstream log;
    for (const RUVE_LOG_SPY::CALL& call : spy.calls) log << call.name << '(' << call.args << ") @" << call.state << '\n';
    EXPECT_TRUE(write_file(prefix + ".log", log.str()));
    EXPECT_TRUE(capture.internal_errors().empty())
        << capture.internal_errors().front().condition << " at " << capture.internal_errors().front().file << ":"
        << capture.internal_errors().front().line;
}

TEST(RuveApiEditsBench, ScenarioInChildProcess) { ruve_test::run_child_scenario(edits_k_variables, edits_run_scenario); }

void edits_expect_same_bytes_in_two_processes(const std::string& file, std::vector<int> families) {
    PHYSOPT_REQUIRE_BENCH_FILE(path, file);
    if (k_sanitized) families.resize(1);  // one family is enough under the sanitizers
    ruve_test::SCOPED_TEMP_CWD cwd;
    ASSERT_TRUE(cwd.ok());
    ruve_test::run_child_scenario_twice("RuveApiEditsBench.ScenarioInChildProcess", edits_k_variables, file, families,
                                        cwd.dir());
    if (::testing::Test::HasFatalFailure()) return;
    for (int family : families) {
        for (const char* kind : {".cdb", ".rdb", ".log", ".check"}) {
            const std::string name = file + "." + std::to_string(family) + kind;
            const std::string first = read_file("run1/" + name);
            // The check's findings may be none; the other files never are.
            if (std::string(kind) != ".check") {
                EXPECT_FALSE(first.empty()) << name;
            }
            EXPECT_TRUE(first == read_file("run2/" + name)) << name << " differs between the runs";
            std::remove(("run1/" + name).c_str());
            std::remove(("run2/" + name).c_str());
        }
    }
    rmdir("run1");
    rmdir("run2");
}

TEST(RuveApiEditsBench, Frisc) {
    edits_expect_same_bytes_in_two_processes("mcnc_frisc_k4.blif.gz", {27, 6, 12, 13, 38, 39, 43, 45, 46, 51});
}

TEST(RuveApiEditsBench, Elliptic) {
    if (k_sanitized) GTEST_SKIP() << "frisc covers the sanitizer build";
    edits_expect_same_bytes_in_two_processes("mcnc_elliptic_k6.blif.gz", {6, 27, 38, 43, 45, 46});
}

TEST(RuveApiEditsBench, Sha1) {
    if (k_sanitized) GTEST_SKIP() << "frisc covers the sanitizer build";
    edits_expect_same_bytes_in_two_processes("sha1_k6.blif.gz", {6, 27, 38, 43, 45, 46});
}

TEST(RuveApiEditsBench, VgaLcd) {
    if (k_sanitized) GTEST_SKIP() << "frisc covers the sanitizer build";
    edits_expect_same_bytes_in_two_processes("vga_lcd_k6.blif.gz", {6, 27, 38, 43, 45, 46});
}

}  // namespace
