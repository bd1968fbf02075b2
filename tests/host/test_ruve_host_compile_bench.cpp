// The compile job on benchmark netlists, in the process: the compile with
// back-annotation, the sweeper and save/restore items keeps the function
// (the saved netlist simulates equal to the input from power-up), writes one
// delay line per connected input term with a driver, leaves no netlist state
// on disk and reports no internal error; a change log written by one family
// of the migration pair replays in the other family's flow 1 to the same
// function; --optimize runs its queued runs in script order.  Two runs in
// separate processes (byte identity) are the script run_physopt_compile.sh.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "db/ruve/ruve_expert.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_flow_options.h"
#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/cfg/cfg.h"
#include "suite/msg/msg.h"
#include "suite/sim/sim.h"
#include "tests/scoped_temp_cwd.h"
#include "tests/test_support.h"

namespace {

const int k_sim_cycles = 2000;
const uint64_t k_sim_seed = 20261215;

std::unique_ptr<CDB_ATOM_NETLIST> import_bench(const std::string& path, int family) {
    BLIF_ERROR error;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = blif_import_file(path, family, &error);
    EXPECT_NE(netlist, nullptr) << error.to_string();
    return netlist;
}

// Connected input terms with a driver: the connections the router routes.
long count_driven_iterms(const CDB_ATOM_NETLIST& netlist) {
    long n = 0;
    for (auto it = netlist.begin_node_list(); it != netlist.end_node_list(); ++it)
        for (CDB_ATOM_ITERM* iterm : (*it)->get_input_terms())
            if (iterm && iterm->is_connected() && iterm->get_source()) ++n;
    return n;
}

long count_lines(const std::string& path) {
    std::ifstream in(path);
    long n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

bool any_file_with_prefix(const std::string& prefix) {
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (entry.path().filename().string().compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

// One compile job with the given flow settings; its printed text.
struct JOB_RUN {
    int status = -1;
    std::string printed;
};
JOB_RUN run_job(const std::string& path, const RUVE_HOST_COMPILE_JOB& job, const RUVE_HOST_FLOW_SETTINGS& settings) {
    JOB_RUN run;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = import_bench(path, job.family);
    if (!netlist) return run;
    ruve_host_set_command_line_switches(settings);
    RUVE_HOST_COMPILE_JOB with_settings = job;
    with_settings.flow = settings;
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    run.status = ruve_host_run_compile_job(netlist.release(), with_settings, out);
    std::fclose(out);
    run.printed.assign(text, size);
    std::free(text);
    for (const auto& name_value : settings.switches) cfg_set_command_line_value(name_value.first, "");
    return run;
}

// The test string with the netlist sweeper on.
RUVE_HOST_FLOW_SETTINGS sweeper_settings(const char* test_string) {
    RUVE_HOST_FLOW_SETTINGS settings;
    settings.has_test_string = true;
    settings.test_string = test_string;
    settings.switches.push_back({"fsyn_netlist_sweeper", "on"});
    return settings;
}

void expect_same_function(const std::string& input, int family, const std::string& saved, const std::string& what) {
    std::unique_ptr<CDB_ATOM_NETLIST> before = import_bench(input, family);
    std::string error;
    std::unique_ptr<CDB_ATOM_NETLIST> after = cdb_load_netlist(saved, &error);
    ASSERT_NE(after, nullptr) << what << ": " << error;
    ASSERT_NE(before, nullptr) << what;
    const std::optional<SIM_MISMATCH> mismatch = sim_compare(*before, *after, k_sim_cycles, k_sim_seed);
    EXPECT_FALSE(mismatch) << what << ": " << (mismatch ? mismatch->text : "");
}

class RuveHostCompileBench : public ::testing::Test {};

TEST_F(RuveHostCompileBench, CompileKeepsTheFunctionAndWritesTheDelays) {
    static const struct {
        const char* file;
        int family;
    } cases[] = {{"mcnc_frisc_k4.blif.gz", 12}, {"mcnc_frisc_k4.blif.gz", 51}, {"mcnc_elliptic_k6.blif.gz", 6},
                 {"sha1_k6.blif.gz", 43}};
    bool any = false;
    for (const auto& c : cases) {
        const std::string path = physopt_test::bench_file(c.file);
        if (path.empty() || physopt_test::bench_file_left_out(c.file)) continue;
        any = true;
        const std::string what = std::string(c.file) + " family " + std::to_string(c.family);
        physopt_test::SCOPED_TEMP_CWD cwd(true);
        ASSERT_TRUE(cwd.ok());
        RUVE_HOST_COMPILE_JOB job;
        job.family = c.family;
        job.back_annotate = true;
        job.save_file = "out.cdb";
        const JOB_RUN run =
            run_job(path, job, sweeper_settings("TEST()|SAVE_RESTORE();TEST(NP=2);SAVE_RESTORE();SAVE_RESTORE(BEST=1)"));
        ASSERT_EQ(run.status, 0) << what << "\n" << run.printed.substr(0, 2000);
        EXPECT_NE(run.printed.find("\ninternal errors: 0\n"), std::string::npos) << what;
        // Family 51 has no late flow.
        EXPECT_NE(run.printed.find(c.family == 51 ? "\nflow 4 LATE: not enabled\n" : "\nflow 4 LATE: true\n"),
                  std::string::npos)
            << what;
        EXPECT_NE(run.printed.find("\nflow 6 BACK_ANNOTATION: true\n"), std::string::npos) << what;
        EXPECT_FALSE(any_file_with_prefix("ruve_atom_save_restore_")) << what;
        std::string error;
        std::unique_ptr<CDB_ATOM_NETLIST> saved = cdb_load_netlist("out.cdb", &error);
        ASSERT_NE(saved, nullptr) << what << ": " << error;
        EXPECT_EQ(count_lines("fsyn_delays.txt"), count_driven_iterms(*saved)) << what;
        expect_same_function(path, c.family, "out.cdb", what);
    }
    if (!any) GTEST_SKIP() << "benchmark netlists not found (set PHYSOPT_BENCH_DIR)";
}

// Family 27 writes the change log of its flows (the partner family 6 in the
// migration chain); family 6 replays it in flow 1 to the same function, and
// the same the other way round.
TEST_F(RuveHostCompileBench, ChangeLogReplaysInThePartnerFamily) {
    const char* file = "sha1_k6.blif.gz";
    const std::string path = physopt_test::bench_file(file);
    if (path.empty()) GTEST_SKIP() << "benchmark netlist sha1_k6 not found (set PHYSOPT_BENCH_DIR)";
    for (int writer : {27, 6}) {
        const int reader = writer == 27 ? 6 : 27;
        const std::string what = "from " + std::to_string(writer) + " to " + std::to_string(reader);
        physopt_test::SCOPED_TEMP_CWD cwd(true);
        ASSERT_TRUE(cwd.ok());
        RUVE_HOST_COMPILE_JOB job;
        job.family = writer;
        job.migration = reader;
        job.save_file = "written.cdb";
        JOB_RUN run = run_job(path, job, sweeper_settings("TEST()|TEST()"));
        ASSERT_EQ(run.status, 0) << what << "\n" << run.printed.substr(0, 2000);
        ASSERT_TRUE(std::filesystem::exists("db/physopt.cmp.psl")) << what;
        for (const auto& entry : std::filesystem::directory_iterator("db"))
            EXPECT_NE(entry.path().extension(), ".kas") << what << ": " << entry.path();
        std::filesystem::rename("db/physopt.cmp.psl", "log.psl");
        RUVE_HOST_COMPILE_JOB replay;
        replay.family = reader;
        replay.read_log = "log.psl";
        replay.save_file = "replayed.cdb";
        run = run_job(path, replay, RUVE_HOST_FLOW_SETTINGS());
        ASSERT_EQ(run.status, 0) << what << "\n" << run.printed.substr(0, 2000);
        EXPECT_NE(run.printed.find("\nflow 1 FIT_EARLY: true\n"), std::string::npos) << what;
        EXPECT_NE(run.printed.find("\nreplay: ok\n"), std::string::npos) << what;
        std::string error;
        std::unique_ptr<CDB_ATOM_NETLIST> written = cdb_load_netlist("written.cdb", &error);
        std::unique_ptr<CDB_ATOM_NETLIST> replayed = cdb_load_netlist("replayed.cdb", &error);
        ASSERT_TRUE(written && replayed) << what << ": " << error;
        const std::optional<SIM_MISMATCH> mismatch = sim_compare(*written, *replayed, k_sim_cycles, k_sim_seed);
        EXPECT_FALSE(mismatch) << what << ": " << (mismatch ? mismatch->text : "");
    }
}

// The bench compile's flows on sha1_k6 for two vexan-style families (45, 43)
// and for 45 with a structured-cell partner (family 28) selected as its
// migration.  All run the early part of the test string in the
// synthesis-early flow (the early flow runs in synthesis for these families)
// and no flow 1.  Without a selected migration both run the late part (a TEST
// between save/restore runs): a device is not its own migration partner.
// With the partner the migration rule turns the fit-early, cluster-retry and
// late flows off, so the late part never runs.
TEST_F(RuveHostCompileBench, WhichFlowsTheVexanStyleBenchCompileRuns) {
    PHYSOPT_REQUIRE_BENCH_FILE(path, "sha1_k6.blif.gz");
    static const struct {
        int family;
        int migration;  // the partner family, -1 for none
        bool late;
    } cases[] = {{45, -1, true}, {43, -1, true}, {45, 28, false}};
    for (const auto& c : cases) {
#ifdef PHYSOPT_TEST_SANITIZED
        if (c.family != 45 || c.migration >= 0) continue;
#endif
        SCOPED_TRACE("family " + std::to_string(c.family) + ", migration " + std::to_string(c.migration));
        physopt_test::SCOPED_TEMP_CWD cwd(true);
        ASSERT_TRUE(cwd.ok());
        RUVE_HOST_COMPILE_JOB job;
        job.family = c.family;
        job.migration = c.migration;
        job.back_annotate = true;
        job.trace = true;  // the migration rule's line is a trace line
        const JOB_RUN run =
            run_job(path, job, sweeper_settings("TEST()|SAVE_RESTORE();TEST(NP=2);SAVE_RESTORE();SAVE_RESTORE(BEST=1)"));
        ASSERT_EQ(run.status, 0) << run.printed.substr(0, 2000);
        // The flow lines, the flow and run messages and the migration rule's
        // trace, in the order printed.
        std::vector<std::string> shown;
        std::istringstream lines(run.printed);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("flow ", 0) == 0 || line.find("because PLIII <-> MXX migration") != std::string::npos)
                shown.push_back(line);
            else if (line.rfind("info ICSYN_PHYSICAL_SYNTHESIS_ALGO_START: ", 0) == 0)
                shown.push_back(line.substr(line.rfind("algorithm ") + 10));  // the run's name
            else if (line.rfind("info ICSYN_PHYSICAL_SYNTHESIS_", 0) == 0)
                shown.push_back(line.substr(0, line.find(':')));
        }
        std::vector<std::string> expected;
        if (!c.late)
            expected.push_back(
                "trace: Disabling FIT-EARLY, CLUSTER-RETRY, and LATE, because PLIII <-> MXX migration is selected.");
        const std::vector<std::string> early = {"info ICSYN_PHYSICAL_SYNTHESIS_START",
                                                "test algorithm",
                                                "info ICSYN_PHYSICAL_SYNTHESIS_ALGO_END_SLACK",
                                                "info ICSYN_PHYSICAL_SYNTHESIS_END",
                                                "flow 0 SYN_EARLY: true",
                                                "flow 1 FIT_EARLY: not enabled",
                                                "flow 2 POST_CLUSTERING: not enabled"};
        expected.insert(expected.end(), early.begin(), early.end());
        if (c.late) {
            expected.push_back("info ICSYN_PHYSICAL_SYNTHESIS_START");
            for (const char* name : {"evaluation", "test algorithm", "evaluation", "evaluation"}) {
                expected.push_back(name);
                expected.push_back("info ICSYN_PHYSICAL_SYNTHESIS_ALGO_END_SLACK");
            }
            expected.push_back("info ICSYN_PHYSICAL_SYNTHESIS_END");
        }
        expected.push_back(c.late ? "flow 4 LATE: true" : "flow 4 LATE: not enabled");
        expected.push_back("flow 5 POST_ROUTE: not enabled");
        expected.push_back("flow 6 BACK_ANNOTATION: true");
        EXPECT_EQ(shown, expected);
        EXPECT_NE(run.printed.find("\ninternal errors: 0\n"), std::string::npos);
    }
}

// A missing log: the replay's two messages, the compile stops after flow 1
// with status 1 and nothing saved.
TEST_F(RuveHostCompileBench, MissingLogStopsTheCompile) {
    const std::string path = physopt_test::bench_file("mcnc_frisc_k4.blif.gz");
    if (path.empty()) GTEST_SKIP() << "benchmark netlist mcnc_frisc_k4 not found (set PHYSOPT_BENCH_DIR)";
    physopt_test::SCOPED_TEMP_CWD cwd(true);
    ASSERT_TRUE(cwd.ok());
    RUVE_HOST_COMPILE_JOB job;
    job.family = 6;
    job.read_log = "db/none.cmp.psl";
    job.save_file = "out.cdb";
    const JOB_RUN run = run_job(path, job, RUVE_HOST_FLOW_SETTINGS());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.printed.find("error ECSYN_FSYN_LOG_FILE_NOT_PRESENT: "), std::string::npos) << run.printed;
    EXPECT_NE(run.printed.find("error ECSYN_FSYN_READ_LOG_IS_UNSUCCESSFUL: "), std::string::npos) << run.printed;
    EXPECT_NE(run.printed.find("\nflow 1 FIT_EARLY: false\n"), std::string::npos);
    EXPECT_EQ(run.printed.find("\nflow 4 "), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists("out.cdb"));
    EXPECT_FALSE(any_file_with_prefix("ruve_atom_save_restore_"));
}

}  // namespace
