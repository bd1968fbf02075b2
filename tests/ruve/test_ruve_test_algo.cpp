// The test algorithm: the driver's whole run without a netlist edit, and the
// class defaults it fills only where the parameter text left them unset.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_family_factory.h"
#include "db/ruve/ruve_test.h"
#include "suite/cdbio/cdbio.h"
#include "tests/ruve/ruve_algorithm_test_support.h"
#include "tests/test_support.h"

using namespace ruve_test;
using namespace ruve_algorithm_test;

namespace {

// Plain copies of what a run left behind, because the fixture and the captures are gone once the
// helper returns. After a fixture failure the fields keep these defaults.
struct TEST_RUN {
    int passes = 0;
    int iterations = 0;
    std::vector<std::string> lines;
    // One letter per ICP call the host received, in call order: "I" where do_icp was set, "T"
    // where it was not.
    std::string refreshes;
    double srt_before = 0.0;
    double srt_after = 0.0;
    // Stays empty unless exactly one end message was issued, so a missing or doubled message fails
    // the comparison in the test.
    std::vector<long long> end_args;
};

// Runs RUVE_TEST with `text` on the placed fixture (late flow) and collects
// what the checks read.
TEST_RUN run_test_algorithm(const char* text) {
    TEST_RUN run;
    SCOPED_TEMP_CWD cwd;
    CFG_SCOPED_OVERRIDE no_xicp("fsyn_disable_experimental_icp", "on");
    MSG_CAPTURE capture;
    {
        // The inner scope destroys the fixture before the internal errors are checked, so errors
        // raised while it is taken down count as well.
        PLACED f;
        if (!f.ok()) {
            ADD_FAILURE() << "fixture";
            return run;
        }
        // Taken before the algorithm exists and compared after it is gone, to show that the LUT's
        // function was left alone.
        const uint64_t mask = f.lut_mask();
        // Must start before the algorithm is created, or its "Created" line would be lost.
        TRACE_CAPTURE trace;
        RUVE_ALGORITHM_PARAMETERS p;
        p.read_parameters_from_string(text);
        RUVE_ALGORITHM_BASE* algorithm = RUVE_FAMILY_FACTORY::create_algorithm(f.api, 5, p);
        if (!algorithm) {
            ADD_FAILURE() << "no test algorithm";
            return run;
        }
        // Read on both sides of work(), because that call is what fills in the class default for
        // an unset threshold.
        run.srt_before = algorithm->get_slack_ratio_threshold();
        EXPECT_EQ(algorithm->work(), 1);
        run.srt_after = algorithm->get_slack_ratio_threshold();
        // Deleted before the trace is read, so that the "Destroyed" line is among the collected
        // lines.
        mem_delete_wrapper(algorithm);
        run.lines = trace.lines();
        for (const std::string& line : run.lines) {
            // Adds 1 for a line that begins with "Pass " and also says it is terminated. The next
            // count looks for its text anywhere in the line, as a prefix comes before it.
            run.passes += line.rfind("Pass ", 0) == 0 && line.find(" is terminated") != std::string::npos;
            run.iterations += line.find(") running Pass ") != std::string::npos;
        }
        for (const RUVE_HOST_ICP_CALL& c : f.env->m_icp_calls) run.refreshes += c.do_icp ? "I" : "T";
        EXPECT_EQ(f.lut_mask(), mask);
        EXPECT_EQ(f.live_states(), 0);
        EXPECT_EQ(state_files_in_cwd(), 0);
        const std::vector<MSG_RECORD> end = messages_with_id(capture, "ICSYN_PHYSICAL_SYNTHESIS_ALGO_END_SLACK");
        if (end.size() == 1) run.end_args = int_args(end[0]);
    }
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    cwd.remove_contents();
    return run;
}

bool has_line(const TEST_RUN& run, const std::string& line) {
    for (const std::string& l : run.lines)
        if (l == line) return true;
    return false;
}

bool has_prefix(const TEST_RUN& run, const std::string& prefix) {
    // A search limited to position 0 matches at the start of the line and nowhere else.
    for (const std::string& l : run.lines)
        if (l.rfind(prefix, 0) == 0) return true;
    return false;
}

// With no parameters the run relies on defaults throughout: one pass, one iteration, and a
// threshold of 0.125, which the trace prints with six decimals.
TEST(RuveTestAlgorithm, EmptyTextOnePassOneIterationNothingRestored) {
    const TEST_RUN run = run_test_algorithm("");
    EXPECT_EQ(run.passes, 1);
    EXPECT_EQ(run.iterations, 1);
    EXPECT_EQ(run.refreshes, "");  // no sweep, refresh or evaluation inside the iteration
    EXPECT_TRUE(has_line(run, "!!!    NOT restoring initial netlist"));
    EXPECT_FALSE(has_prefix(run, "Current FOM = "));
    EXPECT_EQ(run.end_args, (std::vector<long long>{-1, 0}));
    EXPECT_TRUE(has_line(run, "RUVE_TEST Created."));
    EXPECT_TRUE(has_line(run, "RUVE_TEST Destroyed"));
    EXPECT_TRUE(has_line(run, "NP: 1"));
    EXPECT_TRUE(has_line(run, "ICP_AT_END: NO"));
    EXPECT_TRUE(has_line(run, "RESTORE_NETLIST (if icp worse): YES"));
    EXPECT_TRUE(has_line(run, "SRT: 0.125000"));
}

// Shows how given and default values combine: NI=5 also makes HCI 5, while HCI=2 leaves NI at its
// default of 10. A negative FOM is taken as 0, and 2.5 is kept. Lines must match whole, so "NI: 5"
// is not satisfied by a longer line.
TEST(RuveTestAlgorithm, ParameterDefaultsTable) {
    struct CASE {
        const char* text;
        int passes;
        std::vector<std::string> lines;
    } cases[] = {
        {"NP=3", 3, {"NP: 3"}},
        {"NI=5", 1, {"NI: 5", "HCI: 5"}},
        {"HCI=2", 1, {"NI: 10", "HCI: 2"}},
        {"FOM=-1", 1, {"FOM (to accept): 0"}},
        {"FOM=2.5", 1, {"FOM (to accept): 2.5"}},
        {"ICP_AT_END=1:RESTORE_NETLIST=0", 1, {"ICP_AT_END: YES", "RESTORE_NETLIST (if icp worse): NO"}},
    };
    for (const CASE& c : cases) {
        const TEST_RUN run = run_test_algorithm(c.text);
        EXPECT_EQ(run.passes, c.passes) << c.text;
        EXPECT_EQ(run.iterations, c.passes) << c.text;  // each pass ends after its first iteration
        for (const std::string& line : c.lines) EXPECT_TRUE(has_line(run, line)) << c.text << ": " << line;
    }
}

TEST(RuveTestAlgorithm, SlackRatioThresholdKeptUnlessUnset) {
    const TEST_RUN given = run_test_algorithm("SRT=0.3");
    EXPECT_DOUBLE_EQ(given.srt_after, 0.3);
    const TEST_RUN from_percent = run_test_algorithm("SRT_PER=0.1");
    EXPECT_NE(from_percent.srt_before, -1.0);
    EXPECT_DOUBLE_EQ(from_percent.srt_after, from_percent.srt_before);
    const TEST_RUN unset = run_test_algorithm("");
    EXPECT_DOUBLE_EQ(unset.srt_before, -1.0);
    EXPECT_DOUBLE_EQ(unset.srt_after, 0.125);
}

TEST(RuveTestAlgorithm, ConstructionWithoutServicesReports) {
    MSG_CAPTURE capture;
    {
        // With both arguments null, construction must report the services it lacks and go on, and
        // do_iter() must return 0 instead of using them.
        RUVE_TEST algorithm(nullptr, nullptr);
        EXPECT_EQ(algorithm.do_iter(), 0);
    }
    const std::vector<std::string> errors = error_texts(capture);
    // Looks for each name separately, so their order and further errors do not matter.
    for (const char* expected : {"m_fsyn_cdb_interface", "m_fsyn_timing", "m_net_util", "m_cdb_interface",
                                 "m_atom_netlist"})
        EXPECT_NE(std::find(errors.begin(), errors.end(), expected), errors.end()) << expected;
}

// The text of the host's netlist ("" after a failure).
std::string netlist_text(const PLACED& f) {
    std::ostringstream out;
    std::string error;
    // The failure is recorded here because two failed saves would otherwise compare as equal empty
    // texts.
    if (!cdb_save_netlist(*f.compile->get_netlist(), out, &error)) ADD_FAILURE() << error;
    return out.str();
}

TEST(RuveTestAlgorithm, BenchNetlistsUnchangedByThreePasses) {
    struct CASE {
        const char* file;
        int family;
    } cases[] = {{"mcnc_frisc_k4.blif.gz", 12},    {"mcnc_frisc_k4.blif.gz", 51}, {"mcnc_elliptic_k6.blif.gz", 6},
                 {"mcnc_elliptic_k6.blif.gz", 27}, {"sha1_k6.blif.gz", 6},        {"sha1_k6.blif.gz", 27},
                 {"vga_lcd_k6.blif.gz", 6},        {"vga_lcd_k6.blif.gz", 27}};
    for (const CASE& c : cases) {
#ifdef PHYSOPT_TEST_SANITIZED
        // The loop variable is a reference into the table, so comparing addresses identifies the
        // first case.
        if (&c != &cases[0]) continue;  // one small netlist under the sanitizers
#endif
        PHYSOPT_REQUIRE_BENCH_FILE_IN_LOOP(path, c.file);
        SCOPED_TRACE(std::string(c.file) + " family " + std::to_string(c.family));
        SCOPED_TEMP_CWD cwd;
        CFG_SCOPED_OVERRIDE no_xicp("fsyn_disable_experimental_icp", "on");
        MSG_CAPTURE capture;
        {
            PLACED f(c.family, path);
            ASSERT_TRUE(f.ok());
            // The whole netlist is compared as text, so a change to any atom that the saved form
            // shows is noticed, not just one to a single LUT.
            const std::string before = netlist_text(f);
            RUVE_ALGORITHM_PARAMETERS p;
            p.read_parameters_from_string("NP=3");
            // Built directly on the stack instead of through the factory. It is declared after the
            // fixture and the parameters, so it is destroyed before them.
            RUVE_TEST algorithm(f.api, &p);
            algorithm.work();
            EXPECT_EQ(netlist_text(f), before);
            EXPECT_EQ(f.live_states(), 0);
            EXPECT_EQ(state_files_in_cwd(), 0);
        }
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
        cwd.remove_contents();
    }
}

}  // namespace
