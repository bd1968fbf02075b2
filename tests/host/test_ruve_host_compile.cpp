// The stand-in fitter's compile through the engine's flows: the host's steps
// in order for the flows the expert enables, the stop of a refused replay
// with the netlist as loaded, the stop of a failed placement, and the
// numeric locale the environment records with each incremental-placement
// step.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_working_files.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_env.h"
#include "suite/blif/blif.h"
#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/cfg/cfg.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"
#include "tests/scoped_temp_cwd.h"
#include "tests/test_support.h"

namespace {

// A registered 4-bit accumulator with a parity output.
const char* const k_accumulator =
    ".model acc\n"
    ".inputs clk a0 a1 a2 a3 en\n"
    ".outputs q0 q1 q2 q3 parity\n"
    ".names a0 q0 en s0\n101 1\n011 1\n1-0 1\n"
    ".names a0 q0 c0\n11 1\n"
    ".names a1 q1 c0 en s1\n1001 1\n0101 1\n0011 1\n1111 1\n1--0 1\n"
    ".names a1 q1 c0 c1\n11- 1\n1-1 1\n-11 1\n"
    ".names a2 q2 c1 en s2\n1001 1\n0101 1\n0011 1\n1111 1\n1--0 1\n"
    ".names a2 q2 c1 c2\n11- 1\n1-1 1\n-11 1\n"
    ".names a3 q3 c2 en s3\n1001 1\n0101 1\n0011 1\n1111 1\n1--0 1\n"
    ".names q0 q1 q2 q3 p\n1000 1\n0100 1\n0010 1\n0001 1\n1110 1\n1101 1\n1011 1\n0111 1\n"
    ".latch s0 q0 re clk 0\n.latch s1 q1 re clk 0\n.latch s2 q2 re clk 0\n.latch s3 q3 re clk 0\n"
    ".latch p parity re clk 0\n"
    ".end\n";

std::unique_ptr<CDB_ATOM_NETLIST> import_accumulator(int family) {
    BLIF_ERROR error;
    std::unique_ptr<BLIF_DESIGN> design = blif_read_text(k_accumulator, "acc.blif", BLIF_READ_OPTIONS{}, &error);
    EXPECT_NE(design, nullptr) << error.to_string();
    if (!design) return nullptr;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = blif_import_design(*design, family, &error);
    EXPECT_NE(netlist, nullptr) << error.to_string();
    return netlist;
}

std::string netlist_bytes(const CDB_ATOM_NETLIST& netlist) {
    std::ostringstream out;
    std::string error;
    EXPECT_TRUE(cdb_save_netlist(netlist, out, &error)) << error;
    return out.str();
}

// Files of the working directory whose names begin with `prefix`.
int count_files_with_prefix(const std::string& prefix) {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (entry.path().filename().string().compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
}

// A compile of the accumulator with its device grid sized from it.
std::unique_ptr<RUVE_HOST_COMPILE> make_compile(int family, int grid = 0) {
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = import_accumulator(family);
    if (!netlist) return nullptr;
    std::string error;
    const int size = grid ? grid : ruve_host_size_compile_grid(family, netlist.get(), 0, &error);
    EXPECT_GT(size, 0) << error;
    return std::unique_ptr<RUVE_HOST_COMPILE>(new RUVE_HOST_COMPILE(family, netlist.release(), size));
}

class RuveHostCompile : public ::testing::Test {
protected:
    physopt_test::SCOPED_TEMP_CWD m_cwd{true};
    MSG_CAPTURE m_capture;
};

// The host's steps for the flows a test string enables (family 6 runs its
// early flow in the fitter): each enabled flow at its point, the early
// netlist saved only when a fitter flow will run, placement between the
// early flows and the post-clustering flow, the retry's flow and second
// placement, routing before the delay file, the expert freed last.
TEST_F(RuveHostCompile, StepsFollowTheEnabledFlows) {
    ASSERT_TRUE(m_cwd.ok());
    static const struct {
        const char* test_string;  // null: none
        bool cluster_retry;
        bool back_annotate;
        const char* steps;        // joined with ","
        const char* outcomes;     // per flow 0..6: - not reached, n not enabled, r ran
    } cases[] = {
        {nullptr, false, false, "place,discard early netlist,free expert", "nnn-nn-"},
        {"TEST()", false, false, "save early netlist,place,discard early netlist,flow 4,free expert", "nnn-rn-"},
        {"TEST()|TEST()", false, true,
         "flow 1,save early netlist,place,discard early netlist,flow 4,route,flow 6,free expert", "nrn-rnr"},
        {"TEST()|TEST()|TEST()|TEST()", true, false,
         "flow 1,save early netlist,place,discard early netlist,flow 2,retry state 1,flow 3,place,flow 4,free expert",
         "nrrrrn-"},
        {"TEST()|TEST()|TEST()", true, false,
         "flow 1,save early netlist,place,discard early netlist,flow 2,retry state 1,place,flow 4,free expert",
         "nrrnrn-"},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.test_string ? c.test_string : "(none)") +
                                 (c.cluster_retry ? " retry" : "") + (c.back_annotate ? " back-annotate" : "");
        std::unique_ptr<RUVE_HOST_COMPILE> compile = make_compile(6);
        ASSERT_NE(compile, nullptr);
        if (c.test_string) compile->get_action_point_instance()->set_string_option(ACF_TEST_STRING, c.test_string);
        RUVE_HOST_COMPILE_OPTIONS options;
        options.cluster_retry = c.cluster_retry;
        options.back_annotate = c.back_annotate;
        RUVE_HOST_COMPILE_REPORT report;
        EXPECT_TRUE(ruve_host_run_compile(*compile, options, &report)) << what << ": " << report.error;
        std::string steps;
        for (const std::string& s : report.steps) steps += (steps.empty() ? "" : ",") + s;
        EXPECT_EQ(steps, c.steps) << what;
        std::string outcomes;
        for (RUVE_HOST_FLOW_OUTCOME o : report.flows)
            outcomes += o == RUVE_HOST_FLOW_NOT_REACHED ? '-' : o == RUVE_HOST_FLOW_NOT_ENABLED ? 'n' : 'r';
        EXPECT_EQ(outcomes, c.outcomes) << what;
        EXPECT_EQ(report.placements, c.cluster_retry ? 2 : 1) << what;
        EXPECT_GT(report.placed_atoms, 0) << what;
        EXPECT_EQ(report.replayed_entries, -1) << what;
        // The expert is gone; the environment stays with the compile.
        ASSERT_NE(compile->get_env(), nullptr);
        EXPECT_EQ(count_files_with_prefix("ruve_atom_save_restore_"), 0) << what;
    }
}

// The printed compile points: one line each, in order, with the outcome.
TEST_F(RuveHostCompile, PrintsEachCompilePoint) {
    ASSERT_TRUE(m_cwd.ok());
    std::unique_ptr<RUVE_HOST_COMPILE> compile = make_compile(27);
    ASSERT_NE(compile, nullptr);
    compile->get_action_point_instance()->set_string_option(ACF_TEST_STRING, "TEST()|TEST()");
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    RUVE_HOST_COMPILE_OPTIONS options;
    options.out = out;
    RUVE_HOST_COMPILE_REPORT report;
    EXPECT_TRUE(ruve_host_run_compile(*compile, options, &report)) << report.error;
    std::fclose(out);
    const std::string printed(text, size);
    std::free(text);
    std::vector<std::string> points;
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, 5, "flow ") == 0) points.push_back(line.substr(0, line.find(':')));
    EXPECT_EQ(points, (std::vector<std::string>{"flow 0 SYN_EARLY", "flow 1 FIT_EARLY", "flow 2 POST_CLUSTERING",
                                                "flow 4 LATE", "flow 5 POST_ROUTE"}));
    EXPECT_NE(printed.find("flow 0 SYN_EARLY: not enabled\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("flow 5 POST_ROUTE: not enabled\n"), std::string::npos) << printed;
    for (const char* line : {"grid: ", "labs in use: ", "placed atoms: ", "wirelength: ", "place seconds: "})
        EXPECT_NE(printed.find(std::string("\n") + line), std::string::npos) << line << "\n" << printed;
    EXPECT_STREQ(ruve_host_compile_point_name(6), "BACK_ANNOTATION");
    EXPECT_STREQ(ruve_host_compile_point_name(7), "");
}

// A log that cannot be replayed stops the compile after flow 1 with the
// netlist as loaded and no netlist state left on disk.
TEST_F(RuveHostCompile, RefusedReplayStopsWithTheNetlistAsLoaded) {
    ASSERT_TRUE(m_cwd.ok());
    for (int family : {6}) {
        std::unique_ptr<RUVE_HOST_COMPILE> compile = make_compile(family);
        ASSERT_NE(compile, nullptr);
        const std::string loaded = netlist_bytes(*compile->get_netlist());
        compile->get_action_point_instance()->set_string_option(ACF_READ_LOG_FILE, "db/missing.cmp.psl");
        RUVE_HOST_COMPILE_REPORT report;
        EXPECT_FALSE(ruve_host_run_compile(*compile, RUVE_HOST_COMPILE_OPTIONS(), &report)) << family;
        EXPECT_TRUE(report.replay_failed) << family;
        EXPECT_FALSE(report.error.empty()) << family;
        EXPECT_EQ(report.steps, (std::vector<std::string>{"flow 1", "free expert"})) << family;
        EXPECT_EQ(report.flows[FIT_EARLY_FSYN_FLOW], RUVE_HOST_FLOW_FALSE) << family;
        EXPECT_EQ(report.placements, 0) << family;
        EXPECT_EQ(netlist_bytes(*compile->get_netlist()), loaded) << family;
        EXPECT_EQ(count_files_with_prefix("ruve_atom_save_restore_"), 0) << family;
    }
}

// A grid too small for the netlist: the placement fails, the early netlist
// is put back and the compile stops naming what does not fit.
TEST_F(RuveHostCompile, FailedPlacementRestoresTheEarlyNetlist) {
    ASSERT_TRUE(m_cwd.ok());
    const std::string path = physopt_test::bench_file("mcnc_frisc_k4.blif.gz");
    if (path.empty()) GTEST_SKIP() << "benchmark netlist mcnc_frisc_k4 not found (set PHYSOPT_BENCH_DIR)";
    BLIF_ERROR error;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = blif_import_file(path, 12, &error);
    ASSERT_NE(netlist, nullptr) << error.to_string();
    RUVE_HOST_COMPILE compile(12, netlist.release(), 8);
    compile.get_action_point_instance()->set_string_option(ACF_TEST_STRING, "TEST()");
    RUVE_HOST_COMPILE_REPORT report;
    EXPECT_FALSE(ruve_host_run_compile(compile, RUVE_HOST_COMPILE_OPTIONS(), &report));
    EXPECT_NE(report.error.find("placement"), std::string::npos) << report.error;
    EXPECT_EQ(report.steps, (std::vector<std::string>{"save early netlist", "place", "restore early netlist",
                                                      "free expert"}));
    EXPECT_EQ(report.placements, 0);
    EXPECT_EQ(count_files_with_prefix("ruve_atom_save_restore_"), 0);
}

TEST_F(RuveHostCompile, GridSizingNeedsANetlist) {
    std::string error;
    EXPECT_EQ(ruve_host_size_compile_grid(6, nullptr, 0, &error), 0);
    EXPECT_FALSE(error.empty());
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = import_accumulator(6);
    ASSERT_NE(netlist, nullptr);
    error.clear();
    EXPECT_GT(ruve_host_size_compile_grid(6, netlist.get(), 0, &error), 0) << error;
    EXPECT_EQ(ruve_host_size_compile_grid(6, netlist.get(), 3, &error), 0);
    EXPECT_FALSE(error.empty());
}

// Each incremental-placement step records the numeric locale it ran under.
TEST_F(RuveHostCompile, IncrementalPlacementRecordsTheNumericLocale) {
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "C.UTF-8")) GTEST_SKIP() << "locale C.UTF-8 is not installed";
    std::unique_ptr<RUVE_HOST_COMPILE> compile = make_compile(6);
    ASSERT_NE(compile, nullptr);
    RUVE_HOST_ENV* env = compile->create_env();
    env->run_incremental_placement_step(true, false, 1.0f, false, false, false, false);
    std::setlocale(LC_NUMERIC, "C");
    env->run_incremental_placement_step(false, false, 1.0f, true, false, false, false);
    std::setlocale(LC_NUMERIC, before.c_str());
    ASSERT_EQ(env->m_icp_calls.size(), 2u);
    EXPECT_EQ(env->m_icp_calls[0].numeric_locale, "C.UTF-8");
    EXPECT_EQ(env->m_icp_calls[1].numeric_locale, "C");
    EXPECT_TRUE(env->m_icp_calls[1].end_of_flow);
}

}  // namespace

namespace {

// A compile run under the numeric locale "C.UTF-8": every incremental-
// placement step of the flows sees "C", and the locale is back afterwards.
TEST_F(RuveHostCompile, FlowsRunUnderTheCNumericLocale) {
    ASSERT_TRUE(m_cwd.ok());
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "C.UTF-8")) GTEST_SKIP() << "locale C.UTF-8 is not installed";
    std::unique_ptr<RUVE_HOST_COMPILE> compile = make_compile(6);
    ASSERT_NE(compile, nullptr);
    compile->get_action_point_instance()->set_string_option(ACF_TEST_STRING, "TEST()|TEST()");
    RUVE_HOST_COMPILE_REPORT report;
    EXPECT_TRUE(ruve_host_run_compile(*compile, RUVE_HOST_COMPILE_OPTIONS(), &report)) << report.error;
    const std::string after = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, before.c_str());
    EXPECT_EQ(after, "C.UTF-8");
    ASSERT_NE(compile->get_env(), nullptr);
    EXPECT_FALSE(compile->get_env()->m_icp_calls.empty());
    for (const RUVE_HOST_ICP_CALL& call : compile->get_env()->m_icp_calls) EXPECT_EQ(call.numeric_locale, "C");
    EXPECT_EQ(report.flows[FIT_EARLY_FSYN_FLOW], RUVE_HOST_FLOW_TRUE);
    EXPECT_EQ(report.flows[LATE_FSYN_FLOW], RUVE_HOST_FLOW_TRUE);
}

}  // namespace

// Every file a compile leaves in the working folder (with every dump the
// switches turn on) is one the engine's working-file table names, so that the
// host's check of job files against the table sees what the writers write.
TEST_F(RuveHostCompile, EveryFileWrittenIsInTheWorkingFileTable) {
    ASSERT_TRUE(m_cwd.ok());
    std::vector<std::unique_ptr<CFG_SCOPED_OVERRIDE>> on;
    for (const RUVE_WORKING_FILE& f : ruve_working_files())
        if (f.switch_name) on.emplace_back(new CFG_SCOPED_OVERRIDE(f.switch_name, "on"));
    for (const char* name : {"fsyn_dump_qor_stats", "fsyn_debug_msg"}) on.emplace_back(new CFG_SCOPED_OVERRIDE(name, "on"));
    for (int family : {6, 27}) {
        std::unique_ptr<RUVE_HOST_COMPILE> compile = make_compile(family);
        ASSERT_NE(compile, nullptr);
        compile->get_action_point_instance()->set_string_option(
            ACF_TEST_STRING, "RTM()|RESYN()|REP(NI=1)|RTM(NI=2)|BDD_SYN(NI=1)");
        RUVE_HOST_COMPILE_OPTIONS options;
        RUVE_HOST_COMPILE_REPORT report;
        EXPECT_TRUE(ruve_host_run_compile(*compile, options, &report)) << family << ": " << report.error;
    }
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(".")) {
        if (!entry.is_regular_file()) continue;
        const std::string path = std::filesystem::relative(entry.path(), ".").generic_string();
        const std::string folder = path.find('/') == std::string::npos ? "" : path.substr(0, path.rfind('/') + 1);
        const std::string name = path.substr(folder.size());
        bool known = false;
        for (const RUVE_WORKING_FILE& f : ruve_working_files()) {
            std::string pattern = f.pattern;
            const size_t at = pattern.find("<revision>");
            if (at != std::string::npos) pattern.replace(at, 10, "*");
            const size_t slash = pattern.rfind('/');
            const std::string pattern_folder = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
            known = known || (pattern_folder == folder && ruve_working_name_matches(pattern.substr(folder.size()), name));
        }
        // The engine's netlist-state files are created exclusively under
        // fresh names and removed again; none may be left.
        EXPECT_TRUE(known) << "a compile wrote '" << path << "', which the working-file table does not name";
        ++files;
    }
    EXPECT_GT(files, 3);
}

namespace {

// The worst slack of `blif` on family 12 with `clocks` as its clock file:
// the host loads the file, then the analysis times the netlist.  *timed gets
// the clocks the analysis timed, *periods the periods the host put on them.
int time_with_clock_file(const std::string& blif, const std::string& clocks, std::string* error,
                         std::vector<std::string>* timed, std::map<std::string, int>* periods) {
    {
        std::FILE* f = std::fopen("g.blif.clocks", "w");
        if (!f) return 0;
        std::fputs(clocks.c_str(), f);
        std::fclose(f);
    }
    BLIF_ERROR blif_error;
    std::unique_ptr<BLIF_DESIGN> design = blif_read_text(blif, "g.blif", BLIF_READ_OPTIONS{}, &blif_error);
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = design ? blif_import_design(*design, 12, &blif_error) : nullptr;
    EXPECT_NE(netlist, nullptr) << blif_error.to_string();
    if (!netlist) return 0;
    RUVE_HOST_RUN_CLOCKS used;
    if (!ruve_host_load_clocks("g.blif", 0, *netlist, nullptr, false, &used, error)) return 0;
    TDC_ACCESSORIES* accessories = tdc_get_accessories();
    accessories->set_delay_model(TDC_DELAY_MODEL::for_family(12));
    accessories->refresh_timing_netlist(netlist.get(), true);
    accessories->run_analysis(0, accessories->get_parameters(), true);
    const TDC_ANALYSIS_RESULT& result = accessories->get_last_result();
    *timed = result.m_clock_names;
    *periods = used.periods;
    const int slack = result.m_worst_slack;
    accessories->drop_tdb_netlist();
    accessories->get_clock_requirements().clear();
    return slack;
}

}  // namespace

// One clock rule for the clock file and the analysis: every name on a timed
// clock's network gives that clock its period, so that an entry times the
// clocks it reaches as `default_period` does; a clock gated by a LUT is a
// clock of its own, named by the gate, whatever the order of its inputs; a
// name on no timed clock's network is refused with file:line.
TEST_F(RuveHostCompile, ClockFileEntriesLandOnTheClocksTheAnalysisTimes) {
    const std::string gated = ".model a\n.inputs clk x\n.outputs y\n.names clk x g\n11 1\n.latch x q re g 0\n"
                              ".names q y\n1 1\n.end\n";
    const std::string gated_data_first = ".model a\n.inputs clk x\n.outputs y\n.names x clk g\n11 1\n"
                                         ".latch x q re g 0\n.names q y\n1 1\n.end\n";
    // A register's output clocks a second register.
    const std::string ripple = ".model a\n.inputs clk x\n.outputs y\n.latch x q re clk 0\n.latch x q2 re q 0\n"
                               ".names q2 y\n1 1\n.end\n";
    // The pin clocks one register, its gated copy another: two clocks.
    const std::string pin_and_gate = ".model a\n.inputs clk en x\n.outputs y\n.names clk en g\n11 1\n"
                                     ".latch x r1 re clk 0\n.latch r1 r2 re g 0\n.names r2 y\n1 1\n.end\n";
    struct CASE {
        const std::string* blif;
        const char* entry;             // the clock file's one entry
        std::vector<std::string> got;  // the clocks it gives the period
    };
    const std::vector<CASE> cases = {
        {&gated, "clock g 2000\n", {"g"}},
        {&gated, "clock clk 2000\n", {"g"}},
        {&gated, "clock g~clkbuf 2000\n", {"g"}},
        {&gated, "clock x 2000\n", {"g"}},
        {&gated_data_first, "clock clk 2000\n", {"g"}},
        {&gated_data_first, "clock g 2000\n", {"g"}},
        {&ripple, "clock q 2000\n", {"q"}},
        {&ripple, "clock clk 2000\n", {"clk"}},  // a register output ends a network
        {&pin_and_gate, "clock clk 2000\n", {"clk", "g"}},
        {&pin_and_gate, "clock en 2000\n", {"g"}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.entry + *c.blif);
        std::string error;
        std::vector<std::string> timed, unused_timed;
        std::map<std::string, int> periods, unused_periods;
        const int slack = time_with_clock_file(*c.blif, c.entry, &error, &timed, &periods);
        ASSERT_EQ(error, "");
        std::vector<std::string> got;
        for (const auto& period : periods) {
            EXPECT_NE(std::find(timed.begin(), timed.end(), period.first), timed.end()) << period.first << " not timed";
            got.push_back(period.first);
        }
        EXPECT_EQ(got, c.got);
        // Every clock the entry reaches at 2000 ps: the same as every clock
        // at 2000 ps when it reaches them all.
        if (got.size() == timed.size()) {
            EXPECT_EQ(slack, time_with_clock_file(*c.blif, "default_period 2000\n", &error, &unused_timed,
                                                  &unused_periods));
        }
        EXPECT_NE(slack, time_with_clock_file(*c.blif, "", &error, &unused_timed, &unused_periods));
    }
    std::string error;
    std::vector<std::string> timed;
    std::map<std::string, int> periods;
    time_with_clock_file(gated, "# the register's output\nclock y 2000\n", &error, &timed, &periods);
    EXPECT_EQ(error, "g.blif.clocks:2: clock \"y\" names no clock of the netlist (its clocks: g)");
}
