// The flow frame of do_physical_synthesis and the flow bodies: the early
// returns, admission and timing answers, messages, banner, locale, CPU time,
// the dispatch of the early flows, the change-log bracket and the resets
// after the late flow.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_drc.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_log.h"
#include "db/ruve/ruve_nt.h"
#include "db/ruve/ruve_pipe_async.h"
#include "db/ruve/ruve_zorvath.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_route.h"
#include "suite/blif/blif.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/gen/gen.h"
#include "suite/hdb/hdb.h"
#include "suite/logdb/logdb.h"
#include "suite/mem/mem.h"
#include "suite/tdb/tdb.h"
#include "tests/ruve/ruve_algorithm_test_support.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/test_support.h"

using namespace ruve_test;

namespace {

// An expert whose scripts queue one TEST run each (with the flow in its
// parameter text) and whose runs are recorded, not executed.  Its sweep
// records the numeric locale and may advance the CPU clock.
class FLOW_EXPERT : public RUVE_EXPERT {
public:
    explicit FLOW_EXPERT(RUVE_ENV* env) : RUVE_EXPERT(env) {}
    bool is_flat_flow_enabled() override { return false; }
    // An empty selection leaves the table to enable_algorithm. The common one writes its own
    // entries, off as well as on, and would undo what a test has set.
    void set_algorithms_to_run() override {}
    void run_fsyn_flat_flow(e_fsyn_flow) override { run_flow(); }
    // Each script has its own NP value, so the recorded text tells which one ran: 3 for cluster
    // retry, 0 and 1 for the two early flows, 40 for the late flow and 4 for the late flow after a
    // successful early one.
    void run_fsyn_user_option_flow_for_cluster_retry_fsyn() override { insert_algorithm(5, "NP=3"); }
    void run_fsyn_user_option_flow_for_syn_early_fsyn() override { insert_algorithm(5, "NP=0"); }
    void run_fsyn_user_option_flow_for_fit_early_fsyn() override { insert_algorithm(5, "NP=1"); }
    void run_fsyn_user_option_flow_for_late_fsyn() override { insert_algorithm(5, "NP=40"); }
    void run_fsyn_user_option_flow_for_late_fsyn_after_successful_early() override { insert_algorithm(5, "NP=4"); }
    // Turns a run into text such as "TEST NP=1", or just "MANUAL" without parameters. Nothing is
    // executed, and true is returned so that the flow goes on as after a successful algorithm.
    bool run_algorithm(int algorithm_id, RUVE_ALGORITHM_PARAMETERS& parameters) override {
        std::string text = s_FSYN_ALGORITHM_SHORT_NAMES[algorithm_id];
        for (const auto& kv : parameters.get_parameters()) text += " " + kv.first + "=" + kv.second;
        runs.push_back(text);
        // The lengths of the host's two call lists at this moment place the run among those calls:
        // a call with an index below the stored count came before the run, the others after it.
        host_calls_at_run.push_back(host_calls());
        icp_calls_at_run.push_back(icp_calls());
        return true;
    }
    void run_netlist_sweeper() override {
        // A null argument only queries the locale. The name is copied into a string because a
        // later setlocale call may overwrite the buffer it returns.
        const char* locale = std::setlocale(LC_NUMERIC, nullptr);
        sweep_locales.push_back(locale ? locale : "");
        if (advance_cpu_in_sweep > 0.0) gen_advance_sec_cpu(advance_cpu_in_sweep);
        if (real_sweep) RUVE_EXPERT::run_netlist_sweeper();
    }

    // Test settings of the selection members.
    void enable_flow(e_fsyn_flow flow) { m_fsyn_flow_is_enabled[flow] = true; }
    void enable_algorithm(int id) { m_algorithm_list[id] = true; }
    void set_flow_type(e_fsyn_flow_type type) { m_flow_type = type; }
    void set_flat(bool on) { m_flat_flow = on; }
    void set_sweeper(bool on) { m_use_netlist_sweeper = on; }
    void set_density(bool on) { m_optimize_for_density = on; }
    void set_xicp(bool on) { m_use_experimental_icp = on; }
    void set_test_strings(const char* early, const char* late) {
        m_test_string_early = early;
        m_test_string_late = late;
    }

    size_t host_calls() const;
    size_t icp_calls() const;

    // The first three vectors grow together, one element per run, so index i means the same run in
    // each. The locale list grows per sweep instead.
    std::vector<std::string> runs;
    std::vector<size_t> host_calls_at_run;
    std::vector<size_t> icp_calls_at_run;
    std::vector<std::string> sweep_locales;
    double advance_cpu_in_sweep = 0.0;
    bool real_sweep = false;
};

size_t FLOW_EXPERT::host_calls() const {
    // An environment that is not a RUVE_HOST_ENV records no calls, so the count is 0 instead of a
    // failed cast being dereferenced.
    RUVE_HOST_ENV* env = dynamic_cast<RUVE_HOST_ENV*>(get_ruve_env());
    return env ? env->m_calls.size() : 0;
}

size_t FLOW_EXPERT::icp_calls() const {
    RUVE_HOST_ENV* env = dynamic_cast<RUVE_HOST_ENV*>(get_ruve_env());
    return env ? env->m_icp_calls.size() : 0;
}

// Installs an expert as the environment's own (the environment frees it).
struct ENV_ACCESS : RUVE_ENV {
    // The environment takes over the pointer and frees it, so the expert must come from
    // mem_new_wrapper and must not be a local object or be deleted by the test.
    static void install(RUVE_ENV* env, RUVE_EXPERT_INTERFACE* expert) {
        env->*(&ENV_ACCESS::m_fsyn_expert) = expert;
    }
};

// Switch overrides from (name, value) pairs, alive with the object.
struct SWITCH_LIST {
    explicit SWITCH_LIST(std::initializer_list<std::pair<const char*, const char*>> items) {
        // Entries with a null name are skipped, which lets a case table pass its optional switches
        // straight in without testing them first.
        for (const auto& item : items)
            if (item.first) overrides.emplace_back(new CFG_SCOPED_OVERRIDE(item.first, item.second));
    }
    std::vector<std::unique_ptr<CFG_SCOPED_OVERRIDE>> overrides;
};

// A compile of `family` over the small netlist (not placed) with a
// FLOW_EXPERT installed in its environment; with `write_log` the compile
// writes a change log for the migration partner.
struct FLOW_COMPILE {
    explicit FLOW_COMPILE(int family, bool write_log = false) {
        BLIF_ERROR error;
        std::unique_ptr<BLIF_DESIGN> design =
            blif_read_text(ruve_algorithm_test::small_blif(), "small.blif", BLIF_READ_OPTIONS(), &error);
        std::unique_ptr<CDB_ATOM_NETLIST> netlist = design ? blif_import_design(*design, family, &error) : nullptr;
        if (!netlist) {
            // A constructor cannot use the ASSERT macros, which return from the function. The
            // failure is recorded instead and the pointers stay null, so that ok() is false and
            // the test stops at its own assertion.
            ADD_FAILURE() << error.to_string();
            return;
        }
        compile.reset(new RUVE_HOST_COMPILE(family, netlist.release()));
        if (write_log) {
            // The partner must differ from the compile's own family, hence 6 for a compile of 27
            // and 27 for the others. This and the setting below come before create_env, so the
            // environment and the API are built with them in force.
            DMGR_UTILITY::get_current_device()->set_migration_partner_family(family == 27 ? 6 : 27);
            compile->get_action_point_instance()->set_string_option(ACF_READ_LOG_FILE, "OFF");
        }
        env = compile->create_env();
        expert = mem_new_wrapper<FLOW_EXPERT>(__FILE__, env);
        ENV_ACCESS::install(env, expert);
        api = expert->get_fsyn_api();
        // As the family constructors do when a flow that needs it may run.
        if (api) api->init_chip_map(0);
    }
    bool ok() const { return expert != nullptr && api != nullptr; }
    // Counts the input terms that exist, since a node's list may hold null slots. The tests
    // compare the sum with the size of the slack table, which has one entry for each such term.
    int input_terms() const {
        int n = 0;
        for (CDB_ATOM_NODE* node : *compile->get_netlist())
            for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) n += iterm != nullptr;
        return n;
    }

    // The three raw pointers below are borrowed: they belong to what the compile holds and must
    // not be used after it is gone.
    std::unique_ptr<RUVE_HOST_COMPILE> compile;
    RUVE_HOST_ENV* env = nullptr;
    FLOW_EXPERT* expert = nullptr;
    RUVE_API* api = nullptr;
};

std::vector<std::string> message_ids(const MSG_CAPTURE& capture) {
    std::vector<std::string> out;
    for (const MSG_RECORD& r : capture.messages()) out.push_back(r.id);
    return out;
}

// Gives the first exact match, or -1. Order checks therefore also test for >= 0, because a missing
// line would otherwise count as coming before all others.
int index_of(const std::vector<std::string>& lines, const std::string& line) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == line) return static_cast<int>(i);
    return -1;
}

const char* const START_ID = "ICSYN_PHYSICAL_SYNTHESIS_START";
const char* const END_ID = "ICSYN_PHYSICAL_SYNTHESIS_END";

// Keeps the numeric locale of the process and restores it on exit.
struct LOCALE_GUARD {
    LOCALE_GUARD() {
        // A copy is kept, since the returned buffer may change with the next setlocale call. The
        // destructor restores it also when a failed assertion or a skip leaves the test early.
        const char* current = std::setlocale(LC_NUMERIC, nullptr);
        saved = current ? current : "C";
    }
    ~LOCALE_GUARD() { std::setlocale(LC_NUMERIC, saved.c_str()); }
    std::string saved;
};

// ---------------------------------------------------------------------------
// The frame
// ---------------------------------------------------------------------------

TEST(RuveExpertFlow, TargetWord) {
    // This word is the first argument of the start and end messages, as later tests check. Only
    // cluster retry aims at fitting.
    EXPECT_EQ(RUVE_EXPERT::get_target_for_flow(CLUSTER_RETRY_FSYN_FLOW), "fitting");
    for (e_fsyn_flow flow : {SYN_EARLY_FSYN_FLOW, FIT_EARLY_FSYN_FLOW, POST_CLUSTERING_FSYN_FLOW, LATE_FSYN_FLOW,
                             POST_ROUTE_FSYN_FLOW, BACK_ANNOTATION_FSYN_FLOW})
        EXPECT_EQ(RUVE_EXPERT::get_target_for_flow(flow), "speed") << flow;
}

// Flows that return before the frame's start message: no banner, no start
// or end message, the locale and the other flows' flags untouched.
struct EARLY_RETURN_CASE {
    e_fsyn_flow flow;
    const char* switch_a;  // switches turned on (null: none)
    const char* switch_b;
    int family;
    bool write_log;
    bool check_io_only;  // the fitter checks the I/O only
    bool expected;
    const char* message_id;   // the one message posted ("" none)
    const char* pause_label;  // the viewer pause ("" none)
};

// Returning early does not mean failure: only the "very_late_fsyn" row answers false. The
// migration rows answer true as well, although they post a warning and run nothing.
const EARLY_RETURN_CASE k_early_returns[] = {
    {BACK_ANNOTATION_FSYN_FLOW, nullptr, nullptr, 12, false, false, true, "", ""},
    {POST_ROUTE_FSYN_FLOW, "very_late_fsyn", nullptr, 12, false, false, false, "", ""},
    {POST_ROUTE_FSYN_FLOW, "fsyn_enable_zorvath", "fsyn_zorvath_dump_post_route_netlist", 12, false, false, true, "",
     "POST-ROUTE"},
    {CLUSTER_RETRY_FSYN_FLOW, nullptr, nullptr, 27, true, false, true,
     "WCSYN_FSYN_CANNOT_RUN_NO_AREA_FSYN_FOR_MIGRATION_FLOW", ""},
    // The migration warning is not one of the admission's refusals: a
    // check-I/O-only compile posts it too.
    {CLUSTER_RETRY_FSYN_FLOW, nullptr, nullptr, 27, true, true, true,
     "WCSYN_FSYN_CANNOT_RUN_NO_AREA_FSYN_FOR_MIGRATION_FLOW", ""},
};

TEST(RuveExpertFlow, EarlyReturnsLeaveTheFrameUntouched) {
    SCOPED_TEMP_CWD cwd(true);
    LOCALE_GUARD locale;
    for (const EARLY_RETURN_CASE& k : k_early_returns) {
        SCOPED_TRACE(testing::Message() << "flow " << k.flow << " " << (k.switch_a ? k.switch_a : "")
                                        << (k.check_io_only ? " check-I/O-only" : ""));
        // The viewer, where a case turns it on, records to a file: no viewer listens.
        SWITCH_LIST switches(
            {{k.switch_a, "on"}, {k.switch_b, "on"}, {"fsyn_use_drc", "on"}, {"fsyn_redirect_zv_to_file", "on"}});
        MSG_CAPTURE capture;
        // The records outlive a single compile, so they are cleared for each case. With
        // "fsyn_use_drc" on, a flow that got past the early return would leave entries here, and
        // the check for an empty list further down relies on that.
        fsyn_drc_clear_records();
        FLOW_COMPILE c(k.family, k.write_log);
        ASSERT_TRUE(c.ok());
        c.compile->get_facade()->set_check_io_only(k.check_io_only);
        c.expert->enable_flow(LATE_FSYN_FLOW);
        // Back-annotation reads the host's routing: the compile is routed first.
        std::unique_ptr<RUVE_HOST_ROUTER> router;
        if (k.flow == BACK_ANNOTATION_FSYN_FLOW) {
            // The router must have run before the flow reads its result. Any delay file is then
            // removed, so that finding a non-empty one afterwards proves that the flow itself
            // wrote it.
            router.reset(new RUVE_HOST_ROUTER(c.compile->get_netlist(), PLDM_DELAY_PARAMS()));
            router->route();
            std::remove("fsyn_delays.txt");
        }
        // Building the compile may already post messages. The number so far marks where the flow's
        // own begin, and the earlier ones are erased from the list before it is compared.
        const size_t messages_before = capture.messages().size();
        const char* before = std::setlocale(LC_NUMERIC, nullptr);
        const std::string locale_before = before ? before : "";
        EXPECT_EQ(c.expert->do_physical_synthesis(k.flow), k.expected);
        const char* after = std::setlocale(LC_NUMERIC, nullptr);
        EXPECT_EQ(after ? std::string(after) : std::string(), locale_before);
        // A flow counts as run even when it returned early, while the flags of the others stay
        // false.
        for (int f = 0; f < NUM_FSYN_FLOWS; ++f)
            EXPECT_EQ(c.expert->has_fsyn_run(static_cast<e_fsyn_flow>(f)), f == k.flow) << f;
        std::vector<std::string> ids = message_ids(capture);
        ids.erase(ids.begin(), ids.begin() + static_cast<long>(messages_before));
        EXPECT_EQ(ids, *k.message_id ? std::vector<std::string>{k.message_id} : std::vector<std::string>{});
        for (const std::string& line : ruve_debug_lines(capture))
            EXPECT_EQ(line.find("Welcome to"), std::string::npos) << line;
        EXPECT_TRUE(fsyn_drc_records().empty());
        const std::vector<std::string>& pauses = c.expert->get_fsyn_zorvath()->get_pause_labels();
        if (*k.pause_label) {
            // The assertion guards back() on the next line, which needs at least one label.
            ASSERT_FALSE(pauses.empty());
            EXPECT_EQ(pauses.back(), k.pause_label);
            EXPECT_GE(c.env->count_calls("taint_all"), 1);
        } else {
            EXPECT_TRUE(pauses.empty());
        }
        if (router) {
            EXPECT_FALSE(physopt_test::read_file("fsyn_delays.txt").empty());
        }
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    }
}

TEST(RuveExpertFlow, PostRouteWithoutViewerRunsTheFrameWithoutABody) {
    SCOPED_TEMP_CWD cwd(true);
    LOCALE_GUARD locale;
    MSG_CAPTURE capture;
    FLOW_COMPILE c(12);
    ASSERT_TRUE(c.ok());
    c.expert->enable_flow(LATE_FSYN_FLOW);
    EXPECT_TRUE(c.expert->do_physical_synthesis(POST_ROUTE_FSYN_FLOW));
    // Only the late flow was enabled, so the post-route flow first trips the check that it is
    // enabled. The dispatch then finds no body for it and reports the id. The result is still
    // true, and the start and end messages are both posted.
    EXPECT_EQ(error_texts(capture),
              (std::vector<std::string>{"m_fsyn_flow_is_enabled[fsyn_flow_id]", "Invalid FSYN flow id."}));
    const std::vector<std::string> lines = ruve_debug_lines(capture);
    EXPECT_GE(index_of(lines, "\t  Welcome to FSYN!!! "), 0);
    EXPECT_EQ(capture.count_id(START_ID), 1);
    EXPECT_EQ(capture.count_id(END_ID), 1);
    EXPECT_TRUE(c.expert->runs.empty());
    // Flows that run their body end with this host call, so a count of 0 shows here and in other
    // tests that the body was not entered.
    EXPECT_EQ(c.env->count_calls("flush_fsyn_rdb_table"), 0);
}

TEST(RuveExpertFlow, AdmissionRefusalAndTimingNetlistAnswers) {
    SCOPED_TEMP_CWD cwd(true);
    LOCALE_GUARD locale;
    {
        // TDC off: the admission refuses, the frame still posts and restores.
        MSG_CAPTURE capture;
        FLOW_COMPILE c(12);
        ASSERT_TRUE(c.ok());
        c.expert->enable_flow(LATE_FSYN_FLOW);
        c.env->m_tdc_on = false;
        // Sets a known locale first, so that the comparison after the refused flow has a fixed
        // value to meet.
        std::setlocale(LC_NUMERIC, "C");
        EXPECT_FALSE(c.expert->do_physical_synthesis(LATE_FSYN_FLOW));
        EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
        const std::vector<std::string> ids = message_ids(capture);
        const int start = index_of(ids, START_ID);
        const int refusal = index_of(ids, "WCSYN_CANNOT_RUN_FSYN_WHEN_TDC_IS_OFF");
        const int end = index_of(ids, END_ID);
        // The refusal lies between the start and end messages, so it is made inside the frame,
        // unlike the early returns above. Testing start >= 0 is enough, since the two comparisons
        // then force the other indexes to be found.
        EXPECT_TRUE(start >= 0 && start < refusal && refusal < end) << start << " " << refusal << " " << end;
        EXPECT_GE(index_of(ruve_debug_lines(capture), "\t  Welcome to LATE-FSYN!!! "), 0);
        EXPECT_TRUE(c.expert->runs.empty());
        EXPECT_EQ(c.env->count_calls("flush_fsyn_rdb_table"), 0);
    }
    {
        // The host's answer true fails a flow that ran.
        MSG_CAPTURE capture;
        FLOW_COMPILE c(12);
        ASSERT_TRUE(c.ok());
        c.expert->enable_flow(LATE_FSYN_FLOW);
        c.expert->enable_algorithm(5);
        c.env->m_timing_netlist_valid = true;
        EXPECT_FALSE(c.expert->do_physical_synthesis(LATE_FSYN_FLOW));
        // The script did run, so the false result comes from the host's answer and not from a
        // skipped body. NP=4 marks the late script for use after a successful early flow, not the
        // plain one with NP=40.
        EXPECT_EQ(c.expert->runs, std::vector<std::string>{"TEST NP=4"});
        c.env->m_timing_netlist_valid = false;
        EXPECT_TRUE(c.expert->do_physical_synthesis(LATE_FSYN_FLOW));
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    }
}

// A host that builds no delay-calculator utility while `build_utility` is off.
class NO_UTILITY_ENV : public RUVE_HOST_ENV {
public:
    using RUVE_HOST_ENV::RUVE_HOST_ENV;
    void init_tdc_utility(RUVE_TIMING* timing, bool f1, bool f2, bool f3, bool f4, bool f5, bool f6) override {
        // The host's own set-up runs in full first, and only then is the utility pointer dropped,
        // so the call is still recorded and the rest of the timing state is as usual.
        RUVE_HOST_ENV::init_tdc_utility(timing, f1, f2, f3, f4, f5, f6);
        if (!build_utility && timing) timing->m_tdc_utility = nullptr;
    }
    // Starts as true so that constructing the expert works normally; the test turns it off just
    // before the flow.
    bool build_utility = true;
};

TEST(RuveExpertFlow, NoTimingNetlistSkipsTheBody) {
    SCOPED_TEMP_CWD cwd(true);
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(12, nullptr);
    NO_UTILITY_ENV env(compile.get_facade(), 0);
    // The environment is a local object here, because the compile would create a plain
    // RUVE_HOST_ENV without the override above.
    FLOW_EXPERT* expert = mem_new_wrapper<FLOW_EXPERT>(__FILE__, &env);
    ENV_ACCESS::install(&env, expert);
    expert->enable_flow(LATE_FSYN_FLOW);
    expert->enable_algorithm(5);
    env.build_utility = false;
    // Lacking the utility is not a failure by itself: the flow warns, skips its body and still
    // returns true.
    EXPECT_TRUE(expert->do_physical_synthesis(LATE_FSYN_FLOW));
    EXPECT_EQ(capture.count_id("WCSYN_PHYSICAL_SYNTHESIS_SKIPPED_DUE_TO_TIMING_NETLIST"), 1);
    EXPECT_TRUE(expert->runs.empty());
    EXPECT_EQ(env.count_calls("flush_fsyn_rdb_table"), 0);
    // With the host's answer true the same failure fails the flow, silently.
    env.m_timing_netlist_valid = true;
    EXPECT_FALSE(expert->do_physical_synthesis(LATE_FSYN_FLOW));
    // The capture covers both calls, so a count that is still 1 means that the second one added no
    // warning.
    EXPECT_EQ(capture.count_id("WCSYN_PHYSICAL_SYNTHESIS_SKIPPED_DUE_TO_TIMING_NETLIST"), 1);
    EXPECT_TRUE(expert->runs.empty());
    // Frees the expert while the environment and the compile it refers to are still alive; they
    // are locals and go at the end of the test.
    env.free_fsyn_expert();
}

TEST(RuveExpertFlow, FlatCompileBannerAndCpuTime) {
    SCOPED_TEMP_CWD cwd(true);
    LOCALE_GUARD locale;
    SWITCH_LIST drc({{"fsyn_use_drc", "on"}});
    fsyn_drc_clear_records();
    MSG_CAPTURE capture;
    FLOW_COMPILE c(12);
    ASSERT_TRUE(c.ok());
    c.expert->enable_flow(LATE_FSYN_FLOW);
    c.expert->set_sweeper(true);
    // The sweep is the point inside the flow where the test can move the clock. The 2.5 seconds
    // added there appear as 3 in the debug line and as 00:00:03 in the end message, so whole
    // seconds are reported and the half is not cut off.
    c.expert->advance_cpu_in_sweep = 2.5;
    EXPECT_TRUE(c.expert->do_physical_synthesis(LATE_FSYN_FLOW));
    EXPECT_GE(index_of(ruve_debug_lines(capture), "FSYN elapsed cpu time: 3"), 0);
    const std::vector<MSG_RECORD> ends = ruve_algorithm_test::messages_with_id(capture, END_ID);
    ASSERT_EQ(ends.size(), 1u);
    ASSERT_EQ(ends[0].args.size(), 2u);
    EXPECT_EQ(ends[0].args[0].text, "speed");
    EXPECT_EQ(ends[0].args[1].text, "00:00:03");
    // The two records enclose the body, one made before it and one after, both named after the
    // flow.
    EXPECT_EQ(fsyn_drc_records(), (std::vector<std::string>{"instrument LATE", "verify LATE"}));

    // A flat compile posts neither message but marks the banner.
    c.expert->set_flat(true);
    // The flag and the flow type are separate. DorrelDefaultLirFlow sets the flag with another
    // type, and its banner carries no FLAT MODE mark, so the mark depends on the type.
    c.expert->set_flow_type(FSYN_FLAT_FLOW);
    c.expert->advance_cpu_in_sweep = 0.0;
    const size_t messages_before = capture.messages().size();
    EXPECT_TRUE(c.expert->do_physical_synthesis(LATE_FSYN_FLOW));
    EXPECT_EQ(capture.messages().size(), messages_before);
    EXPECT_GE(index_of(ruve_debug_lines(capture), "\t  Welcome to LATE-FSYN!!! (FLAT MODE)"), 0);
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

TEST(RuveExpertFlow, NumericLocaleIsCInsideTheFlowAndRestoredAfter) {
    SCOPED_TEMP_CWD cwd(true);
    LOCALE_GUARD locale;
    // The call both tests for the locale and selects it: it returns null and changes nothing when
    // the locale is not installed.
    if (!std::setlocale(LC_NUMERIC, "C.UTF-8")) GTEST_SKIP() << "locale C.UTF-8 is not installed";
    MSG_CAPTURE capture;
    FLOW_COMPILE c(12);
    ASSERT_TRUE(c.ok());
    c.expert->enable_flow(LATE_FSYN_FLOW);
    c.expert->set_sweeper(true);
    EXPECT_TRUE(c.expert->do_physical_synthesis(LATE_FSYN_FLOW));
    // One entry, "C", shows that the sweep ran once and saw the switched locale. The checks
    // compare locale names, so it does not matter that C.UTF-8 writes numbers the same way as C.
    EXPECT_EQ(c.expert->sweep_locales, std::vector<std::string>{"C"});
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C.UTF-8");
}

// ---------------------------------------------------------------------------
// Dispatch of the early flows
// ---------------------------------------------------------------------------

TEST(RuveExpertFlow, SynthesisEarlyFlowWhileTheEarlyFlowRunsInTheFitter) {
    SCOPED_TEMP_CWD cwd(true);
    MSG_CAPTURE capture;
    FLOW_COMPILE c(6);
    ASSERT_TRUE(c.ok());
    c.expert->set_flow_type(FSYN_NETLIST_SWEEPER_FLOW);
    c.expert->enable_flow(SYN_EARLY_FSYN_FLOW);
    // Both early flows are enabled, and for family 6 the early flow belongs to the fitter
    // (where_does_early_fsyn_run gives 1, as asserted in a later test). The synthesis call thus
    // has nothing to do itself and returns true without saving a netlist or flushing the table.
    c.expert->enable_flow(FIT_EARLY_FSYN_FLOW);
    EXPECT_TRUE(c.expert->do_physical_synthesis(SYN_EARLY_FSYN_FLOW));
    EXPECT_EQ(index_of(ruve_debug_lines(capture), "SAVING NETLIST for EARLY_FSYN"), -1);
    EXPECT_EQ(c.env->count_calls("flush_fsyn_rdb_table"), 0);
    // Refused by the admission: its result, still no body.
    c.env->m_tdc_on = false;
    EXPECT_FALSE(c.expert->do_physical_synthesis(SYN_EARLY_FSYN_FLOW));
    EXPECT_EQ(c.env->count_calls("flush_fsyn_rdb_table"), 0);
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

TEST(RuveExpertFlow, FitEarlyFlowAfterSynthesisEarly) {
    SCOPED_TEMP_CWD cwd(true);
    const bool sta_was_running = tdc_get_accessories()->is_sta_running();
    // This is process-wide state, so the old value is kept above and put back at the end for the
    // tests that follow.
    tdc_get_accessories()->set_sta_running(true);  // family 12 then runs its early flow in synthesis
    for (bool pipelining : {false, true}) {
        SCOPED_TRACE(pipelining ? "pipelining" : "retiming only");
        MSG_CAPTURE capture;
        FLOW_COMPILE c(12);
        ASSERT_TRUE(c.ok());
        ASSERT_EQ(RUVE_ENV::where_does_early_fsyn_run(c.env->get_cmp()), 0);
        c.expert->enable_flow(SYN_EARLY_FSYN_FLOW);
        c.expert->enable_flow(FIT_EARLY_FSYN_FLOW);
        // Algorithm 0 is RTM, 5 is TEST and 9 is PIPE_ASYNC. Only the last decides whether the
        // fit-early flow repeats the whole early body after synthesis has had its turn.
        c.expert->enable_algorithm(0);
        c.expert->enable_algorithm(5);
        if (pipelining) c.expert->enable_algorithm(9);
        // Set-up calls made while the compile was built are dropped, so that the search below sees
        // only those of the flow.
        c.env->m_tdc_init_flags.clear();
        EXPECT_TRUE(c.expert->do_physical_synthesis(FIT_EARLY_FSYN_FLOW));
        EXPECT_EQ(c.expert->get_iterm_slack_ratios().size(), static_cast<unsigned>(c.input_terms()));
        const bool saved = index_of(ruve_debug_lines(capture), "SAVING NETLIST for EARLY_FSYN") >= 0;
        // The six values stand for the arguments f1 to f6 of init_tdc_utility in order. The flow
        // may set up the calculator several times, so all recorded calls are searched for this
        // combination.
        const std::vector<bool> esr_flags{false, true, true, false, true, true};
        bool esr_init = false;
        for (const std::vector<bool>& flags : c.env->m_tdc_init_flags) esr_init = esr_init || flags == esr_flags;
        // With pipelining the full body runs: the netlist is saved and the script's TEST run
        // follows. Without it the flow does this special set-up, fills the slack table and stops
        // there, with no save, no run and no flush.
        if (pipelining) {
            EXPECT_TRUE(saved);
            EXPECT_EQ(c.expert->runs, std::vector<std::string>{"TEST NP=1"});
            EXPECT_FALSE(esr_init);
        } else {
            EXPECT_FALSE(saved);
            EXPECT_TRUE(c.expert->runs.empty());
            EXPECT_TRUE(esr_init);
            EXPECT_EQ(c.env->count_calls("flush_fsyn_rdb_table"), 0);
        }
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    }
    tdc_get_accessories()->set_sta_running(sta_was_running);
}

TEST(RuveExpertFlow, DorrelDefaultLirFlow) {
    SCOPED_TEMP_CWD cwd(true);
    MSG_CAPTURE capture;
    FLOW_COMPILE c(27);
    ASSERT_TRUE(c.ok());
    c.expert->set_flow_type(FSYN_DEFAULT_LIR_FLOW);
    c.expert->set_flat(true);
    c.expert->enable_flow(FIT_EARLY_FSYN_FLOW);
    c.expert->enable_algorithm(11);
    c.env->m_tdc_init_flags.clear();
    EXPECT_TRUE(c.expert->do_physical_synthesis(FIT_EARLY_FSYN_FLOW));
    EXPECT_EQ(capture.count_id(START_ID), 0);
    EXPECT_EQ(capture.count_id(END_ID), 0);
    EXPECT_GE(index_of(ruve_debug_lines(capture), "\t  Welcome to FIT_EARLY-FSYN!!! "), 0);
    // This run comes from the flow itself and not from a script, since the scripts of FLOW_EXPERT
    // queue only algorithm 5.
    EXPECT_EQ(c.expert->runs, std::vector<std::string>{"LIR NI=1 NP=1"});
    ASSERT_EQ(c.expert->host_calls_at_run.size(), 1u);
    // Fewer calls at the time of the run than at the end means that the host was called again
    // after it.
    EXPECT_LT(c.expert->host_calls_at_run[0], c.env->m_calls.size());
    EXPECT_EQ(c.env->count_calls("sync_after_fsyn"), 1);
    EXPECT_EQ(c.env->count_calls("init_host_library"), 1);
    // The family's own delay-calculator set-up right before its host library.
    const int library = index_of(c.env->m_calls, "init_host_library");
    // Covers both a call that was not found (-1) and one at index 0, either of which would make
    // the index library - 1 below invalid.
    ASSERT_GE(library, 1);
    EXPECT_EQ(c.env->m_calls[library - 1], "init_tdc_utility");
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

// ---------------------------------------------------------------------------
// Bodies
// ---------------------------------------------------------------------------

TEST(RuveExpertFlow, EarlyFlowSavesTheNetlistBeforeItsRunsAndFillsTheSlackTable) {
    SCOPED_TEMP_CWD cwd(true);
    SWITCH_LIST manual({{"fsyn_manual_after_early", "on"}});
    MSG_CAPTURE capture;
    FLOW_COMPILE c(6);
    ASSERT_TRUE(c.ok());
    ASSERT_EQ(RUVE_ENV::where_does_early_fsyn_run(c.env->get_cmp()), 1);
    c.expert->enable_flow(FIT_EARLY_FSYN_FLOW);
    c.expert->enable_algorithm(5);
    EXPECT_TRUE(c.expert->do_physical_synthesis(FIT_EARLY_FSYN_FLOW));
    // The manual run follows the early script.
    EXPECT_EQ(c.expert->runs, (std::vector<std::string>{"TEST NP=1", "MANUAL"}));
    const std::vector<std::string>& calls = c.env->m_calls;
    const int step1 = index_of(calls, "save_early_fsyn_netlist_step1");
    const int step2 = index_of(calls, "save_early_fsyn_netlist_step2");
    const int step3 = index_of(calls, "save_early_fsyn_netlist_step3");
    ASSERT_FALSE(c.expert->host_calls_at_run.empty());
    // host_calls_at_run[0] is the number of host calls made before the first run. A step with a
    // smaller index was thus already done: if step3 had index 7, the count would have to be at
    // least 8.
    EXPECT_TRUE(step1 >= 0 && step1 < step2 && step2 < step3 &&
                step3 < static_cast<int>(c.expert->host_calls_at_run[0]))
        << step1 << " " << step2 << " " << step3;
    EXPECT_EQ(c.expert->get_iterm_slack_ratios().size(), static_cast<unsigned>(c.input_terms()));
    // The table is flushed after all other host work of the flow, the manual run included.
    EXPECT_EQ(calls.back(), "flush_fsyn_rdb_table");
    EXPECT_FALSE(c.expert->is_fsyn_running(FIT_EARLY_FSYN_FLOW));
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

TEST(RuveExpertFlow, ClusteringFlows) {
    SCOPED_TEMP_CWD cwd(true);
    MSG_CAPTURE capture;
    FLOW_COMPILE c(12);
    ASSERT_TRUE(c.ok());
    c.expert->enable_flow(POST_CLUSTERING_FSYN_FLOW);
    c.expert->enable_flow(CLUSTER_RETRY_FSYN_FLOW);
    c.expert->enable_algorithm(5);
    // The post-clustering flow with xICP is reported and still runs (no script).
    c.expert->set_xicp(true);
    // Called directly and not through do_physical_synthesis, so it posts no start message. That is
    // why the check on START_ID further down finds exactly one, from the cluster retry.
    EXPECT_TRUE(c.expert->post_clustering_fsyn_flow());
    EXPECT_EQ(capture.internal_error_count("This flow is not supported with xICP! Help!"), 1);
    EXPECT_TRUE(c.expert->runs.empty());
    // xICP must be off again, or the mode just reported would still be in force for the cluster
    // retry.
    c.expert->set_xicp(false);
    // Cluster retry: both overuse ratios -1.0 and its script.
    EXPECT_TRUE(c.expert->do_physical_synthesis(CLUSTER_RETRY_FSYN_FLOW));
    EXPECT_EQ(c.api->m_le_overuse_ratio, -1.0);
    EXPECT_EQ(c.api->m_ff_overuse_ratio, -1.0);
    EXPECT_EQ(c.expert->runs, std::vector<std::string>{"TEST NP=3"});
    const std::vector<MSG_RECORD> starts = ruve_algorithm_test::messages_with_id(capture, START_ID);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].args.at(0).text, "fitting");
    EXPECT_FALSE(c.expert->is_fsyn_running(CLUSTER_RETRY_FSYN_FLOW));
}

TEST(RuveExpertFlow, LateFlowProgressRoutingEstimateAndResets) {
    SCOPED_TEMP_CWD cwd(true);
    SWITCH_LIST switches({{"fsyn_use_routing_estimate", "on"}, {"fsyn_manual_after_late", "on"}});
    MSG_CAPTURE capture;
    FLOW_COMPILE c(12);
    ASSERT_TRUE(c.ok());
    c.expert->enable_flow(LATE_FSYN_FLOW);
    c.expert->enable_algorithm(5);
    // The slack table is filled by hand first. The late flow has to leave it empty, and that would
    // prove nothing if it had been empty from the start.
    c.api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(false, false, 1.0f, false, false,
                                                                                    false);
    c.api->populate_weighted_avg_sr_diff_hash(c.expert->get_iterm_slack_ratios());
    ASSERT_GT(c.expert->get_iterm_slack_ratios().size(), 0u);
    // A placed LUT and a tracked operation, which the late flow clears.
    for (CDB_ATOM_NODE* node : *c.compile->get_netlist())
        if (node->is_lcell_comb()) {
            // One placed LUT is enough to bring the count of LABs in use above zero, so the loop
            // stops at the first; the assertion below confirms it.
            c.expert->set_atoms_preferred_location(node->get_id(), 1, 1, 0, 0);
            break;
        }
    ASSERT_GT(c.api->get_fsyn_chip_map()->get_number_labs_in_use(), 0);
    c.api->get_fsyn_nt()->get_impl()->create_operation(RUVE_NT_TYPE_SPLIT, "split");
    c.env->m_progress.clear();
    EXPECT_TRUE(c.expert->do_physical_synthesis(LATE_FSYN_FLOW));
    EXPECT_EQ(c.expert->runs, (std::vector<std::string>{"TEST NP=4", "MANUAL"}));
    ASSERT_FALSE(c.env->m_progress.empty());
    EXPECT_EQ(c.env->m_progress.front(), 10);
    EXPECT_EQ(c.env->m_progress.back(), 60);
    // The routing-estimate step comes right before the script's runs.
    ASSERT_FALSE(c.expert->icp_calls_at_run.empty());
    // This is the number of placement calls made before the first run, so index before_runs - 1 is
    // the last of them. The assertion keeps that index from wrapping below zero.
    const size_t before_runs = c.expert->icp_calls_at_run[0];
    ASSERT_GE(before_runs, 1u);
    const RUVE_HOST_ICP_CALL& last = c.env->m_icp_calls[before_runs - 1];
    EXPECT_FALSE(last.do_icp);
    EXPECT_FALSE(last.do_post_icp);
    EXPECT_TRUE(last.use_routing_estimate);
    // The resets after the late flow.
    EXPECT_EQ(c.api->get_fsyn_chip_map()->get_number_labs_in_use(), 0);
    EXPECT_TRUE(c.api->get_fsyn_nt()->get_impl()->m_operations.empty());
    EXPECT_EQ(c.expert->get_iterm_slack_ratios().size(), 0u);
    // The bucket count is checked besides the size, because emptying a hash table does not by
    // itself bring its bucket count back to a given value.
    EXPECT_EQ(c.expert->get_iterm_slack_ratios().bucket_count(), 61u);
    for (const MSG_INTERNAL_ERROR_RECORD& r : capture.internal_errors())
        ADD_FAILURE() << r.condition << " " << r.file << ":" << r.line;
}

// A successful flow that finds the API's change log (while one is written)
// or its node tracker (after the late flow) missing reports it once, by the
// member's name.
TEST(RuveExpertFlow, MissingLogOrTrackerIsReportedByItsMemberName) {
    SCOPED_TEMP_CWD cwd(true);
    for (bool tracker : {false, true}) {
        SCOPED_TRACE(tracker ? "node tracker" : "change log");
        MSG_CAPTURE capture;
        FLOW_COMPILE c(27, true);
        ASSERT_TRUE(c.ok());
        c.expert->enable_flow(LATE_FSYN_FLOW);
        // The pointers are saved so that one can be hidden from the flow and given back
        // afterwards; the objects themselves are not touched.
        RUVE_LOG* const log = c.api->m_fsyn_log;
        RUVE_NT* const nt = c.api->m_fsyn_nt;
        ASSERT_TRUE(log && nt);
        if (tracker)
            c.api->m_fsyn_nt = nullptr;
        else
            c.api->m_fsyn_log = nullptr;
        EXPECT_TRUE(c.expert->do_physical_synthesis(LATE_FSYN_FLOW));
        // Both are put back before the compile goes out of scope, so that its teardown finds the
        // log and the tracker it set up.
        c.api->m_fsyn_log = log;
        c.api->m_fsyn_nt = nt;
        // Comparing the whole list shows that the error comes once and alone. The flow's result
        // stays true in both cases.
        EXPECT_EQ(error_texts(capture), std::vector<std::string>{tracker ? "m_fsyn_nt" : "m_fsyn_log"});
    }
}

std::vector<std::string> qor_rows() {
    std::vector<std::string> out;
    // A file that does not exist yet simply gives no rows, so the count taken before the first
    // flow needs no special case.
    std::ifstream in("fsyn_qor_stats.csv");
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// With QoR statistics on, every row a flow writes carries its flow's label:
// the synthesis-early and fit-early flows their own (flow 1 runs the whole
// early flow after synthesis when PIPE_ASYNC is enabled), the late flow
// "Late"; each flow opens with its initial and closes with its final figure.
TEST(RuveExpertFlow, QorRowsCarryTheLabelOfTheirFlow) {
    SCOPED_TEMP_CWD cwd(true);
    SWITCH_LIST qor({{"fsyn_dump_qor_stats", "on"}});
    const bool sta_was_running = tdc_get_accessories()->is_sta_running();
    tdc_get_accessories()->set_sta_running(true);  // family 12 then runs its early flow in synthesis
    {
        MSG_CAPTURE capture;
        FLOW_COMPILE c(12);
        ASSERT_TRUE(c.ok());
        ASSERT_TRUE(c.api->is_qor_stats_dump_on());
        ASSERT_EQ(RUVE_ENV::where_does_early_fsyn_run(c.env->get_cmp()), 0);
        for (e_fsyn_flow flow : {SYN_EARLY_FSYN_FLOW, FIT_EARLY_FSYN_FLOW, LATE_FSYN_FLOW}) c.expert->enable_flow(flow);
        c.expert->enable_algorithm(5);
        // Algorithm 9, PIPE_ASYNC, is needed for the fit-early flow to write rows of its own,
        // since without it that flow stops before its body.
        c.expert->enable_algorithm(9);
        struct FLOW_ROWS {
            e_fsyn_flow flow;
            const char* label;
            const char* run;
        };
        const FLOW_ROWS flows[] = {{SYN_EARLY_FSYN_FLOW, "SYN-Early", "TEST NP=0"},
                                   {FIT_EARLY_FSYN_FLOW, "FIT-Early", "TEST NP=1"},
                                   {LATE_FSYN_FLOW, "Late", "TEST NP=4"}};
        for (const FLOW_ROWS& f : flows) {
            SCOPED_TRACE(f.label);
            // All flows add to the same file, so the rows of one flow are those after this count.
            // The list of runs is cleared for the same reason.
            const size_t before = qor_rows().size();
            c.expert->runs.clear();
            EXPECT_TRUE(c.expert->do_physical_synthesis(f.flow));
            EXPECT_EQ(c.expert->runs, std::vector<std::string>{f.run});
            const std::vector<std::string> all = qor_rows();
            // At least three new rows are required, so there is something between the initial and
            // the final figure; it also makes front() below valid.
            ASSERT_GT(all.size(), before + 2);
            const std::vector<std::string> rows(all.begin() + static_cast<long>(before), all.end());
            for (const std::string& row : rows) EXPECT_EQ(row.substr(0, row.find(',')), f.label) << row;
            // The two commas mean that the second column is empty in the rows with the overall
            // figures. rfind with position 0 tests whether a row starts with the given text.
            const std::string prefix = std::string(f.label) + ",,";
            EXPECT_EQ(rows.front().rfind(prefix + "Initial FOM,", 0), 0u) << rows.front();
            bool final_fom = false;
            for (const std::string& row : rows) final_fom = final_fom || row.rfind(prefix + "Final FOM,", 0) == 0;
            EXPECT_TRUE(final_fom);
        }
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    }
    tdc_get_accessories()->set_sta_running(sta_was_running);
}

// ---------------------------------------------------------------------------
// The change log through a flow
// ---------------------------------------------------------------------------

std::vector<int> entry_types(const std::string& file_name) {
    std::vector<int> types;
    LOGDB_FSYN_LOG_FILE file;
    file.set_file_name(file_name);
    // Each entry is handed over to the caller, so it is deleted once its type is noted. A null
    // entry merely ends the loop; the read-error check afterwards is what tells a log read to its
    // end from one that broke off.
    while (LOGDB_FSYN_LOG_ENTRY* e = file.read_fsyn_log_entry()) {
        types.push_back(e->m_type);
        delete e;
    }
    EXPECT_FALSE(file.has_read_error()) << file.get_read_error();
    return types;
}

int part_files_left() {
    int n = 0;
    // Iterating over a directory that does not exist would throw, so that case is answered with 0
    // first.
    if (!std::filesystem::exists("db")) return 0;
    for (const auto& entry : std::filesystem::directory_iterator("db"))
        n += entry.path().extension() == ".kas";
    return n;
}

TEST(RuveExpertFlow, ChangeLogOfAFlow) {
    SCOPED_TEMP_CWD cwd(true);
    SWITCH_LIST sweeper({{"fsyn_netlist_sweeper", "on"}});
    {
        // Refused by the admission: neither the final log nor a clean-up.
        MSG_CAPTURE capture;
        FLOW_COMPILE c(27, true);
        ASSERT_TRUE(c.ok());
        ASSERT_TRUE(c.api->is_fsyn_write_log_required());
        c.expert->enable_flow(FIT_EARLY_FSYN_FLOW);
        c.env->m_tdc_on = false;
        // The part files exist as soon as the compile is set up. Their number is taken before the
        // refused flow and must be the same after it, which shows that nothing was merged or
        // removed.
        const int parts = part_files_left();
        EXPECT_GT(parts, 0);
        EXPECT_FALSE(c.expert->do_physical_synthesis(FIT_EARLY_FSYN_FLOW));
        EXPECT_FALSE(std::filesystem::exists("db/physopt.cmp.psl"));
        EXPECT_EQ(part_files_left(), parts);
    }
    MSG_CAPTURE capture;
    FLOW_COMPILE c(27, true);
    ASSERT_TRUE(c.ok());
    c.expert->enable_flow(FIT_EARLY_FSYN_FLOW);
    c.expert->set_sweeper(true);
    // The base class's sweep has to run here, because a sweep that is only recorded would change
    // nothing and leave no batch in the log.
    c.expert->real_sweep = true;
    c.expert->set_flow_type(FSYN_NETLIST_SWEEPER_FLOW);
    EXPECT_TRUE(c.expert->do_physical_synthesis(FIT_EARLY_FSYN_FLOW));
    ASSERT_TRUE(std::filesystem::exists("db/physopt.cmp.psl"));
    // A flow that succeeds gathers the parts into the final log and removes them, the opposite of
    // the refused case above.
    EXPECT_EQ(part_files_left(), 0);
    const std::vector<int> types = entry_types("db/physopt.cmp.psl");
    // The flow's own part: REVISION_NUMBER, PRE_PLACEMENT_FLOW, the sweep's
    // batch, END_OF_LOG.
    const int pre = static_cast<int>(std::find(types.begin(), types.end(), LOGDB_FSYN_LOG_OPERATION_PRE_PLACEMENT_FLOW) -
                                     types.begin());
    // find gives the end position when the entry is absent, so this check and the next one protect
    // the access at pre - 1.
    ASSERT_LT(pre, static_cast<int>(types.size()));
    ASSERT_GE(pre, 1);
    EXPECT_EQ(types[pre - 1], LOGDB_FSYN_LOG_OPERATION_REVISION_NUMBER);
    EXPECT_EQ(types.back(), LOGDB_FSYN_LOG_OPERATION_END_OF_LOG);
    EXPECT_EQ(std::count(types.begin(), types.end(), LOGDB_FSYN_LOG_OPERATION_END_OF_LOG_PRINT), 1);
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

// ---------------------------------------------------------------------------
// Critical asynchronous sources
// ---------------------------------------------------------------------------

TEST(RuvePipeAsync, CriticalAsynchronousSources) {
    MSG_CAPTURE capture;
    DETACHED_ATOMS atoms;
    CDB_ATOM_NODE* node = atoms.make("CDB_ATOM_DORREL_LCELL_COMB");
    CDB_ATOM_OTERM* out = atoms.drive_something(node, DB_COMB_OUT);
    // The set is shared by the whole process, so it is emptied before use and again after the
    // checks, to leave no entry behind for other tests.
    async_sources.clear();
    EXPECT_FALSE(RUVE_PIPE_ASYNC::static_is_critical_asynchronous_source(out));
    // A source is identified by its node id together with the output type, and not by a pointer to
    // the terminal.
    async_sources.insert(PIPE_ASYNC_OTERM{node->get_id(), DB_COMB_OUT});
    EXPECT_TRUE(RUVE_PIPE_ASYNC::static_is_critical_asynchronous_source(out));
    async_sources.clear();
    EXPECT_TRUE(capture.internal_errors().empty());
    // A null terminal answers false but also posts an internal error. It is therefore tried last,
    // after the check that the ordinary queries raised none.
    EXPECT_FALSE(RUVE_PIPE_ASYNC::static_is_critical_asynchronous_source(nullptr));
    EXPECT_EQ(error_texts(capture), std::vector<std::string>{"src_oterm"});
}

}  // namespace
