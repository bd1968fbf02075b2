// The algorithm driver on the benchmark netlists placed by the stand-in
// placer: the save/restore algorithm around a sweep brings back the netlist
// as it was, and an algorithm that copies LUTs and moves their sinks runs
// whole passes (hill climb, sweeps, restores) without changing what the
// netlist computes and without leaving a state behind.
#include <chrono>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "db/ruve/ruve_save_restore.h"
#include "host/ruve_host_sweep.h"
#include "suite/blif/blif_import.h"
#include "suite/cdbio/cdbio.h"
#include "suite/sim/sim.h"
#include "tests/ruve/ruve_algorithm_test_support.h"
#include "tests/ruve/ruve_edit_algorithm_support.h"
#include "tests/test_support.h"

using namespace ruve_test;
using namespace ruve_algorithm_test;

namespace {

typedef RUVE_SAVE_RESTORE SR;

struct BENCH_CASE {
    const char* file;
    int family;
};
const BENCH_CASE k_cases[] = {{"mcnc_frisc_k4.blif.gz", 12},    {"mcnc_frisc_k4.blif.gz", 51},
                              {"mcnc_elliptic_k6.blif.gz", 6},  {"mcnc_elliptic_k6.blif.gz", 27},
                              {"sha1_k6.blif.gz", 6},           {"sha1_k6.blif.gz", 27},
                              {"vga_lcd_k6.blif.gz", 6},        {"vga_lcd_k6.blif.gz", 27}};

// Only the small netlist of family 12 under the sanitizers.
bool left_out(const BENCH_CASE& c) {
#ifdef PHYSOPT_TEST_SANITIZED
    return &c != &k_cases[0];
#else
    (void)c;
    return false;
#endif
}

// The text of the host's netlist ("" after a failure).
std::string netlist_text(const PLACED& f) {
    std::ostringstream out;
    std::string error;
    if (!cdb_save_netlist(*f.compile->get_netlist(), out, &error)) ADD_FAILURE() << error;
    return out.str();
}

void run_save_restore(PLACED& f) {
    RUVE_ALGORITHM_PARAMETERS p;
    SR(f.api, &p).work();
}

// One case's surroundings: the trace naming it, its own working directory,
// xICP off (every refresh reaches the host) and the message recorder.
struct BENCH_SCOPE {
    explicit BENCH_SCOPE(const BENCH_CASE& c)
        : trace(__FILE__, __LINE__, std::string(c.file) + " family " + std::to_string(c.family)) {}
    testing::ScopedTrace trace;
    SCOPED_TEMP_CWD cwd;
    CFG_SCOPED_OVERRIDE no_xicp{"fsyn_disable_experimental_icp", "on"};
    MSG_CAPTURE capture;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(RuveAlgorithmBench, SaveRestoreAroundASweepBringsBackTheNetlist) {
    for (const BENCH_CASE& c : k_cases) {
        if (left_out(c)) continue;
        PHYSOPT_REQUIRE_BENCH_FILE_IN_LOOP(path, c.file);
        BENCH_SCOPE scope(c);
        MSG_CAPTURE& capture = scope.capture;
        {
            SR::cleanup_netlists(nullptr);
            PLACED f(c.family, path);
            ASSERT_TRUE(f.ok());
            run_save_restore(f);  // entry 0: the netlist as imported and placed
            ASSERT_EQ(SR::m_saved_netlists.size(), 1u);
            const int first_state = SR::m_saved_netlists[0];
            const std::string placed = netlist_text(f);
            const size_t atoms = f.compile->get_netlist()->size();

            const auto start = std::chrono::steady_clock::now();
            const RUVE_HOST_SWEEP_RESULT sweep = ruve_host_sweep(f.api);
            const double sweep_seconds = seconds_since(start);
            const std::string swept = netlist_text(f);
            const size_t swept_atoms = f.compile->get_netlist()->size();
            // The 6-input netlists always give the sweep work; the 4-input
            // frisc comes from a mapper that left it none (the cycle below
            // then proves that an unchanged netlist survives it).
            if (c.family == 6 || c.family == 27) {
                EXPECT_GT(sweep.operations, 0);
                EXPECT_TRUE(swept != placed) << "the sweep changed nothing";
            }

            run_save_restore(f);
            EXPECT_TRUE(netlist_text(f) == placed);
            ASSERT_EQ(SR::m_saved_netlists.size(), 2u);  // [S0', swept]
            EXPECT_NE(SR::m_saved_netlists[0], first_state);
            EXPECT_GE(SR::m_saved_netlists[0], 0);
            // Entry 1 is the swept netlist, entry 0 the placed one again.
            RUVE_ALGORITHM_PARAMETERS p;
            SR keeper(f.api, &p);
            keeper.restore_netlist(1);
            EXPECT_TRUE(netlist_text(f) == swept);
            keeper.restore_netlist(0);
            EXPECT_TRUE(netlist_text(f) == placed);
            std::printf("%s family %d: %zu atoms, %d sweep operations (%.2f s), %zu atoms swept\n", c.file, c.family,
                        atoms, sweep.operations, sweep_seconds, swept_atoms);
        }
        EXPECT_TRUE(SR::m_saved_netlists.empty());
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
        EXPECT_EQ(state_files_in_cwd(), 0);
        scope.cwd.remove_contents();
    }
}

TEST(RuveAlgorithmBench, EditAlgorithmKeepsWhatTheNetlistComputes) {
    for (const BENCH_CASE& c : k_cases) {
        if (left_out(c)) continue;
        PHYSOPT_REQUIRE_BENCH_FILE_IN_LOOP(path, c.file);
        BENCH_SCOPE scope(c);
        MSG_CAPTURE& capture = scope.capture;
        BLIF_ERROR blif_error;
        std::unique_ptr<CDB_ATOM_NETLIST> reference = blif_import_file(path, c.family, &blif_error);
        ASSERT_TRUE(reference) << blif_error.to_string();
        {
            PLACED f(c.family, path, c.family == 6 || c.family == 27);
            ASSERT_TRUE(f.ok());
            const size_t atoms = f.compile->get_netlist()->size();
            RUVE_ALGORITHM_PARAMETERS p;
            p.read_parameters_from_string("NP=2:NI=4:HCI=2");
            EDIT algorithm(f.api, &p);
            const auto start = std::chrono::steady_clock::now();
            algorithm.work();
            const double seconds = seconds_since(start);
            EXPECT_GT(algorithm.m_copied_luts, 0);
            EXPECT_GT(algorithm.m_moved_sinks, 0);
            const CDB_ATOM_NETLIST& netlist = *f.compile->get_netlist();
            const std::vector<std::string> problems = netlist.verify();
            EXPECT_TRUE(problems.empty()) << problems.front();
            const std::optional<SIM_MISMATCH> mismatch = sim_compare(*reference, netlist, 2000, 7);
            EXPECT_FALSE(mismatch.has_value()) << (mismatch ? mismatch->text : "");
            EXPECT_EQ(f.live_states(), 0);
            EXPECT_EQ(state_files_in_cwd(), 0);
            std::printf("%s family %d: %zu atoms, %d LUTs copied, %d sinks moved, %zu atoms after (%.2f s)\n",
                        c.file, c.family, atoms, algorithm.m_copied_luts, algorithm.m_moved_sinks, netlist.size(),
                        seconds);
        }
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
        EXPECT_EQ(state_files_in_cwd(), 0);
        scope.cwd.remove_contents();
    }
}

}  // namespace
