// The expert: construction and teardown, flow-type and flow selection, the
// admission check, and the parsing of test and tune strings.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_log.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_flow_options.h"
#include "suite/cfg/cfg.h"
#include "suite/cmp/cmp.h"
#include "suite/dev/dev.h"
#include "suite/logdb/logdb.h"
#include "suite/msg/msg.h"
#include "suite/bpm/bpm.h"
#include "suite/tdb/tdb.h"
#include "tests/ruve/ruve_test_support.h"

using namespace ruve_test;

namespace {

// Test access to the expert's selection members.
struct EXPERT_ACCESS : RUVE_EXPERT {
    // Naming a protected member through a derived class is allowed, and the resulting pointer to
    // member has the base class's type. It can therefore be applied to any RUVE_EXPERT, and no
    // EXPERT_ACCESS object or cast is needed.
    static void enable_flow(RUVE_EXPERT* e, e_fsyn_flow flow, bool on) {
        (e->*(&EXPERT_ACCESS::m_fsyn_flow_is_enabled))[flow] = on;
    }
    static void enable_algorithm(RUVE_EXPERT* e, int id, bool on) { (e->*(&EXPERT_ACCESS::m_algorithm_list))[id] = on; }
    static void set_flow_type(RUVE_EXPERT* e, e_fsyn_flow_type type) { e->*(&EXPERT_ACCESS::m_flow_type) = type; }
    static void set_effort(RUVE_EXPERT* e, int effort) { e->*(&EXPERT_ACCESS::m_acf_physical_synthesis_effort) = effort; }
    static void clear_queue(RUVE_EXPERT* e) { (e->*(&EXPERT_ACCESS::m_algorithm_runs)).clear(); }
    // The qualified call runs the base class's selection even when the family's expert overrides
    // it.
    static void call_common_selection(RUVE_EXPERT* e) { e->RUVE_EXPERT::find_and_set_which_algorithms_are_to_run(); }
};

// A compile of `family` over `netlist` (null: empty) with compiler settings
// and switches, and the expert its environment builds.
struct EXPERT_COMPILE {
    // The constructor stops at the environment. Flows and algorithms are chosen while the expert
    // is built, so settings, device and host flags have to be changed between construction and
    // build(); later changes need the selection to be run again.
    explicit EXPERT_COMPILE(int family, CDB_ATOM_NETLIST* netlist = nullptr) : compile(family, netlist) {
        env = compile.create_env();
    }
    HDB_CMP_ACTION_PT_INSTANCE* settings() { return compile.get_action_point_instance(); }
    // Gives null when the environment's expert is not a RUVE_EXPERT, so callers check the result
    // first. The environment stores its expert, and a second call returns the same one.
    RUVE_EXPERT* build() {
        expert = dynamic_cast<RUVE_EXPERT*>(env->get_fsyn_expert());
        return expert;
    }
    RUVE_HOST_COMPILE compile;
    RUVE_HOST_ENV* env = nullptr;
    // A borrowed pointer. It is stale once env->free_fsyn_expert() has run.
    RUVE_EXPERT* expert = nullptr;
};

// Switches "a=on,b=off" as scoped overrides.
struct SWITCHES {
    // Cuts at commas and then at the first '=' of each item. "a=on,b=off" gives "a=on" with from
    // moving to 5, then "b=off" with from moving to 11, past the end. A value may contain '=', as
    // in UTIL(S=early), but not a comma. An empty list makes no override, and each item needs its
    // '='.
    explicit SWITCHES(const std::string& list) {
        size_t from = 0;
        while (from < list.size()) {
            size_t comma = list.find(',', from);
            if (comma == std::string::npos) comma = list.size();
            const std::string item = list.substr(from, comma - from);
            const size_t eq = item.find('=');
            names.push_back(item.substr(0, eq));
            values.push_back(item.substr(eq + 1));
            from = comma + 1;
        }
        // A second loop, so that names and values have stopped growing before c_str() is taken.
        // The character pointers then stay valid for as long as this object lives.
        for (size_t i = 0; i < names.size(); ++i)
            overrides.emplace_back(new CFG_SCOPED_OVERRIDE(names[i], values[i].c_str()));
    }
    // Declared before the overrides, and therefore destroyed after them.
    std::vector<std::string> names, values;
    std::vector<std::unique_ptr<CFG_SCOPED_OVERRIDE>> overrides;
};

// Compares whole lines, so callers must give the complete trace text.
bool expert_has_line(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

// Position of the first equal line, or -1, which lets a test check the order of trace lines and
// not just their presence.
int expert_index_of(const std::vector<std::string>& lines, const std::string& line) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == line) return static_cast<int>(i);
    return -1;
}

// The expected text when all algorithms are enabled, as test-string and tune-string flows leave
// them. The entries follow the algorithm ids: TEST is the sixth, and its id is 5.
const char* const k_all_18 =
    "RTM(0) REMUX(0) RWR(0) REG_PACK(0) REP(0) TEST(0) REG_UNPACK(0) BDD_SYN(0) RAM_MAP(0) PIPE_ASYNC(0) RESPLIT(0) "
    "LIR(0) INV_PUSH(0) RESYN(0) SAVE_RESTORE(0) UTIL(0) MANUAL(0) PIPELINE(0)";

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

TEST(RuveExpert, ConstructionTraceServicesAndTeardown) {
    SCOPED_TEMP_CWD cwd(true);
    // Set before build(), because the debug line checked below is traced while the expert is being
    // created and shows these values.
    SWITCHES debug("fsyn_debug_msg=on,fsyn_debug_msg_full=on");
    MSG_CAPTURE capture;
    EXPERT_COMPILE c(12);
    // The counter is static and earlier tests have moved it, so only the difference can be
    // checked.
    const int before = RUVE_EXPERT::m_instantiation;
    RUVE_EXPERT* expert = c.build();
    ASSERT_NE(expert, nullptr);
    EXPECT_EQ(RUVE_EXPERT::m_instantiation, before + 1);
    const std::vector<std::string> lines = ruve_debug_lines(capture);
    const int created = expert_index_of(lines, "Creating RUVE_EXPERT");
    ASSERT_GE(created, 0);
    // Requiring the very next line pins the order: debugging is initialised before anything else
    // in the constructor can trace.
    EXPECT_EQ(expert_index_of(lines, "Initializing RUVE DEBUG with level 100, vdebug 1, fstream 1"), created + 1);
    ASSERT_NE(expert->get_fsyn_api(), nullptr);
    // The expert hands out the API's timing object and has no second one of its own.
    EXPECT_EQ(expert->get_fsyn_timing(), expert->get_fsyn_api()->get_fsyn_timing());
    EXPECT_NE(expert->get_fsyn_timing(), nullptr);
    EXPECT_NE(expert->get_fsyn_zorvath(), nullptr);
    EXPECT_EQ(expert->get_flow_type(), FSYN_USER_OPTION_FLOW);
    EXPECT_EQ(expert->get_early_netlist_state(), -1);
    EXPECT_TRUE(expert->get_algorithm_runs().empty());

    // A fresh expert: nothing has run or is running; flows 5 and 6 never run.
    for (int f = 0; f < NUM_FSYN_FLOWS; ++f) {
        EXPECT_FALSE(expert->has_fsyn_run(e_fsyn_flow(f))) << f;
        EXPECT_FALSE(expert->is_fsyn_running(e_fsyn_flow(f))) << f;
    }
    EXPECT_FALSE(expert->will_fsyn_run(POST_ROUTE_FSYN_FLOW));
    EXPECT_FALSE(expert->will_fsyn_run(BACK_ANNOTATION_FSYN_FLOW));
    // Flow 3 does not run while the retry state is 2.
    EXPERT_ACCESS::enable_flow(expert, CLUSTER_RETRY_FSYN_FLOW, true);
    EXPECT_TRUE(expert->will_fsyn_run(CLUSTER_RETRY_FSYN_FLOW));
    // The flow was enabled first, so the retry state alone decides the answers here. State 1
    // afterwards shows that the refusal belongs to the value 2 and is not permanent.
    expert->set_vpr_retry_state(2);
    EXPECT_FALSE(expert->will_fsyn_run(CLUSTER_RETRY_FSYN_FLOW));
    expert->set_vpr_retry_state(1);
    EXPECT_TRUE(expert->will_fsyn_run(CLUSTER_RETRY_FSYN_FLOW));

    // The base hooks.
    const size_t errors = capture.internal_errors().size();
    // Qualified calls reach the base bodies instead of the family's overrides. The three calls add
    // exactly two internal errors, so one of them answers without complaint.
    EXPECT_FALSE(expert->RUVE_EXPERT::check_if_log_file_exists());
    EXPECT_FALSE(expert->RUVE_EXPERT::run_fsyn_replay_log_flow());
    EXPECT_TRUE(expert->RUVE_EXPERT::tune_stability_threshold());
    EXPECT_EQ(capture.internal_errors().size(), errors + 2);
    EXPECT_EQ(capture.internal_error_count("This function should never be called for this family"), 1);
    EXPECT_EQ(capture.internal_error_count("The replay log flow is being used with an incorrect family"), 1);

    c.env->free_fsyn_expert();
    const std::vector<std::string> after = ruve_debug_lines(capture);
    ASSERT_FALSE(after.empty());
    // The destruction line must be the last one: nothing may trace after the expert has gone.
    EXPECT_EQ(after.back(), "Destroyed RUVE_EXPERT");
}

TEST(RuveExpert, WriteLogCompileInitialisesTheLogFileForWriting) {
    SCOPED_TEMP_CWD cwd(true);
    MSG_CAPTURE capture;
    EXPERT_COMPILE c(27);
    // The partner family is set on the current device before build(), like the settings, so that
    // the new expert sees the migration pair 27 and 6.
    DMGR_UTILITY::get_current_device()->set_migration_partner_family(6);
    // The capitals matter. For family 27 "OFF" means no replay, while "off" or an empty text puts
    // the expert in replay mode, as ReplayModeAndReplayError shows.
    c.settings()->set_string_option(ACF_READ_LOG_FILE, "OFF");
    RUVE_EXPERT* expert = c.build();
    ASSERT_NE(expert, nullptr);
    ASSERT_TRUE(expert->get_fsyn_api()->is_fsyn_write_log_required());
    RUVE_LOG* log = expert->get_fsyn_api()->get_fsyn_log();
    ASSERT_NE(log, nullptr);
    ASSERT_NE(log->get_log_file(), nullptr);
    EXPECT_TRUE(log->get_log_file()->is_for_write());
    c.env->free_fsyn_expert();
    // The streamed text is evaluated only if the check fails. That is why front() may be written
    // here although the list is empty whenever the test passes.
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

// ---------------------------------------------------------------------------
// Flow-type and flow selection
// ---------------------------------------------------------------------------

struct SELECTION_CASE {
    int family;
    int settings[2];          // compiler settings turned on (0: none)
    const char* test_string;  // setting 671 ("" none)
    const char* switches;     // "name=value,..."
    int partner_family;       // in the migration chain (0: none)
    bool common_selection;    // call the common selection directly afterwards
    // Expected result and, for FSYN_REPLAY_LOG_FLOW, also an input: the test then sets the
    // read-log setting to "off" before building.
    e_fsyn_flow_type type;
    // Enabled flow numbers separated by blanks, or "none".
    const char* flows;
    const char* algorithms;   // null: the family's choice, not checked here
};

// Pairs of rows isolate one influence each. Setting 701 gives flows 1 and 4 on family 6, family 12
// adds flow 0, and ssyn_fsyn=off takes it away again. A test string enables a flow for each part:
// two parts on family 6 give 1 and 4, while four parts on family 12 give 0 for early, 3 for
// cluster retry, 2 for post clustering and 4 for late.
const SELECTION_CASE k_selection[] = {
    {6, {701, 0}, "", "", 0, false, FSYN_USER_OPTION_FLOW, "1 4", nullptr},
    {12, {701, 0}, "", "", 0, false, FSYN_USER_OPTION_FLOW, "0 1 4", nullptr},
    {12, {701, 0}, "", "ssyn_fsyn=off", 0, false, FSYN_USER_OPTION_FLOW, "1 4", nullptr},
    {6, {699, 0}, "", "", 0, false, FSYN_USER_OPTION_FLOW, "4", nullptr},
    {51, {699, 0}, "", "", 0, false, FSYN_USER_OPTION_FLOW, "none", nullptr},
    {51, {701, 0}, "", "", 0, false, FSYN_USER_OPTION_FLOW, "1", nullptr},
    {6, {696, 0}, "", "", 0, false, FSYN_USER_OPTION_FLOW, "3", nullptr},
    {27, {696, 0}, "", "", 0, true, FSYN_USER_OPTION_FLOW, "none", "none"},
    {6, {701, 0}, "TEST()|TEST(NP=2)", "", 0, false, FSYN_TEST_STRING_FLOW, "1 4", k_all_18},
    {12, {0, 0}, "TEST()|TEST()|TEST()|TEST()", "", 0, false, FSYN_TEST_STRING_FLOW, "0 2 3 4", k_all_18},
    {6, {0, 0}, "", "fsyn_for_density=on", 0, false, FSYN_USER_OPTION_FLOW, "1", "RAM_MAP(0) RESPLIT(0)"},
    {51, {0, 0}, "", "fsyn_for_density=on", 0, false, FSYN_USER_OPTION_FLOW, "none", "none"},
    {6, {0, 0}, "", "fsyn_netlist_sweeper=on", 0, false, FSYN_NETLIST_SWEEPER_FLOW, "0 1", "none"},
    {6, {0, 0}, "", "fsyn_tune_strings=on", 0, false, FSYN_TUNE_STRING_FLOW, "0 1 4", k_all_18},
    {6, {701, 0}, "", "", 45, false, FSYN_USER_OPTION_FLOW, "none", nullptr},
    // A vexan-style device is not its own migration partner: only a selected
    // partner in the rule's families turns flows 1, 3 and 4 off.
    {45, {701, 0}, "", "", 0, false, FSYN_USER_OPTION_FLOW, "0 1 4", nullptr},
    {46, {701, 0}, "", "", 0, false, FSYN_USER_OPTION_FLOW, "0 1 4", nullptr},
    {46, {701, 0}, "", "", 29, false, FSYN_USER_OPTION_FLOW, "0", nullptr},
    {6, {701, 0}, "", "fsyn_disable_late_fsyn=on", 0, false, FSYN_USER_OPTION_FLOW, "1", nullptr},
    {6, {701, 0}, "", "fsyn_enable_debug_checkpoints=on", 0, false, FSYN_USER_OPTION_FLOW, "1", nullptr},
    {6, {701, 0}, "", "fsyn_enable_debug_checkpoints=on,fsyn_debug_checkpoint_stop_late=on", 0, false,
     FSYN_USER_OPTION_FLOW, "1 4", nullptr},
    {6, {701, 0}, "", "fsyn_disable_fit_fsyn=on", 0, false, FSYN_USER_OPTION_FLOW, "none", nullptr},
    // The read-log setting "off" on family 6: the replay flow type.
    {6, {701, 0}, "", "", 0, false, FSYN_REPLAY_LOG_FLOW, "1", nullptr},
};

TEST(RuveExpert, SelectionTable) {
    SCOPED_TEMP_CWD cwd(true);
    // Rows that expect flow 0 through where_does_early_fsyn_run() need timing analysis to be
    // running.
    tdc_get_accessories()->set_sta_running(true);
    for (size_t row = 0; row < sizeof k_selection / sizeof k_selection[0]; ++row) {
        const SELECTION_CASE& k = k_selection[row];
        SWITCHES switches(k.switches);
        // In place before the compile is made, so the trace and errors of construction and
        // selection are both caught.
        MSG_CAPTURE capture;
        EXPERT_COMPILE c(k.family);
        for (int setting : k.settings)
            if (setting) c.settings()->set_bool_option(setting, true);
        if (*k.test_string) c.settings()->set_string_option(ACF_TEST_STRING, k.test_string);
        if (k.type == FSYN_REPLAY_LOG_FLOW) c.settings()->set_string_option(ACF_READ_LOG_FILE, "off");
        if (k.partner_family) DMGR_UTILITY::get_current_device()->set_migration_partner_family(k.partner_family);
        RUVE_EXPERT* expert = c.build();
        ASSERT_NE(expert, nullptr) << "row " << row;
        // Runs after the family's own selection made by build(), so such a row checks what the
        // base class leaves behind.
        if (k.common_selection) EXPERT_ACCESS::call_common_selection(expert);
        EXPECT_EQ(expert->get_flow_type(), k.type) << "row " << row;
        EXPECT_EQ(ruve_host_flows_enabled(expert), k.flows) << "row " << row;
        if (k.algorithms) {
            EXPECT_EQ(ruve_host_algorithms_enabled(expert), k.algorithms) << "row " << row;
        }
        EXPECT_TRUE(capture.internal_errors().empty()) << "row " << row << ": " << error_texts(capture).front();
        // Checked in both directions: the line must appear in rows with a partner family and must
        // be absent from all others, including families 45 and 46 on their own.
        EXPECT_EQ(expert_has_line(ruve_debug_lines(capture), "Disabling FIT-EARLY, CLUSTER-RETRY, and LATE, because "
                                                      "PLIII <-> MXX migration is selected."),
                  k.partner_family != 0)
            << "row " << row;
        c.env->free_fsyn_expert();
    }
}

TEST(RuveExpert, UnsupportedFamilyCodeSelectsNothing) {
    MSG_CAPTURE capture;
    EXPERT_COMPILE c(12);
    RUVE_EXPERT* expert = c.build();
    ASSERT_NE(expert, nullptr);
    // A setting that would select flows on a known family, so "none" below comes from the family
    // code and not from a lack of requests.
    c.settings()->set_bool_option(ACF_REGISTER_RETIMING, true);
    // Changed on the live API, after the environment has already picked an expert for family 12.
    // This brings the base selection face to face with a code it does not know; the real code is
    // put back before the compile is torn down.
    expert->get_fsyn_api()->m_base_family = 99;
    // Marks the end of the trace so far, since building for family 12 may have traced an admission
    // check of its own.
    const size_t lines = capture.debug_lines().size();
    EXPERT_ACCESS::call_common_selection(expert);
    EXPECT_EQ(ruve_host_flows_enabled(expert), "none");
    // No admission check ran.
    for (size_t i = lines; i < capture.debug_lines().size(); ++i)
        EXPECT_EQ(capture.debug_lines()[i].text.find("FSYN FLOW can"), std::string::npos);
    expert->get_fsyn_api()->m_base_family = 12;
}

// ---------------------------------------------------------------------------
// Admission
// ---------------------------------------------------------------------------

// A compile of `family` with `cells` combinational cells of which
// `back_annotated` are back-annotated, and retiming on.
struct BA_COMPILE : EXPERT_COMPILE {
    // The cells are marked in the body because the environment that holds the marks exists only
    // after the base constructor. The first back_annotated cells are marked. Nothing is built yet,
    // so the admission check first sees the netlist when the test calls build().
    BA_COMPILE(int family, int cells, int back_annotated) : EXPERT_COMPILE(family, new CDB_ATOM_NETLIST()) {
        for (int i = 0; i < cells; ++i) {
            CDB_ATOM_NODE* node = make_comb(compile.get_netlist(), family, "top|c" + std::to_string(i));
            if (i < back_annotated) env->set_back_annotated(node->get_id(), true);
        }
        settings()->set_bool_option(ACF_REGISTER_RETIMING, true);
    }
};

// Takes the first message with this id. Arguments that are not integers become -1 and an unposted
// id gives an empty list, so comparing with {81, 80} checks presence, number, order and type
// together.
std::vector<long long> message_ints(const MSG_CAPTURE& capture, const std::string& id) {
    for (const MSG_RECORD& r : capture.messages())
        if (r.id == id) {
            std::vector<long long> out;
            for (const MSG_ARG& a : r.args) out.push_back(a.is_int ? a.int_value : -1);
            return out;
        }
    return {};
}

TEST(RuveExpertAdmission, BackAnnotatedCells) {
    // The flag is static and lets the warning out once per process, so it has to be reset or an
    // earlier test could have used the warning up.
    RUVE_EXPERT::m_TOO_MANY_BA_NODES_issued = false;
    {
        MSG_CAPTURE capture;
        // 160 of 200 is exactly 80.00%, which is still accepted: the limit has to be exceeded, not
        // just reached.
        BA_COMPILE c(12, 200, 160);
        RUVE_EXPERT* expert = c.build();
        ASSERT_NE(expert, nullptr);
        EXPECT_TRUE(expert_has_line(ruve_debug_lines(capture), "80.00% nodes are back annotated!"));
        EXPECT_TRUE(expert_has_line(ruve_debug_lines(capture), "FSYN FLOW can be run."));
        EXPECT_NE(ruve_host_flows_enabled(expert), "none");
        EXPECT_EQ(capture.count_id("WCSYN_FSYN_CANNOT_RUN_TOO_MANY_BA_NODES"), 0);
    }
    {
        MSG_CAPTURE capture;
        // 161 of 200 is 80.5%. It is over the limit of 80 and appears as the whole number 81 in
        // both the trace and the message, whose second argument is the limit.
        BA_COMPILE c(12, 200, 161);
        RUVE_EXPERT* expert = c.build();
        ASSERT_NE(expert, nullptr);
        const std::vector<std::string> lines = ruve_debug_lines(capture);
        EXPECT_TRUE(expert_has_line(lines, "81% nodes are back annotated!  That is too many!  FSYN will not be run"));
        EXPECT_TRUE(expert_has_line(lines, "FSYN FLOW cannot be run."));
        EXPECT_EQ(message_ints(capture, "WCSYN_FSYN_CANNOT_RUN_TOO_MANY_BA_NODES"), (std::vector<long long>{81, 80}));
        EXPECT_EQ(ruve_host_flows_enabled(expert), "none");
        // The admission check again (each flow repeats it): no second warning.
        EXPERT_ACCESS::enable_flow(expert, LATE_FSYN_FLOW, true);
        EXPECT_FALSE(expert->check_if_fsyn_flow_can_be_run());
        EXPECT_EQ(capture.count_id("WCSYN_FSYN_CANNOT_RUN_TOO_MANY_BA_NODES"), 1);
    }
    {
        // Family 27 (its own selection) counts no back-annotated cell.
        MSG_CAPTURE capture;
        // All ten cells are marked, which on family 12 would be 100% and a refusal.
        BA_COMPILE c(27, 10, 10);
        RUVE_EXPERT* expert = c.build();
        ASSERT_NE(expert, nullptr);
        EXPERT_ACCESS::enable_flow(expert, LATE_FSYN_FLOW, true);
        EXPECT_TRUE(expert->check_if_fsyn_flow_can_be_run());
        EXPECT_TRUE(expert_has_line(ruve_debug_lines(capture), "0.00% nodes are back annotated!"));
    }
    {
        // Check-I/O-only compiles refuse quietly.
        RUVE_EXPERT::m_TOO_MANY_BA_NODES_issued = false;
        MSG_CAPTURE capture;
        BA_COMPILE c(12, 10, 10);
        c.compile.get_facade()->set_check_io_only(true);
        RUVE_EXPERT* expert = c.build();
        ASSERT_NE(expert, nullptr);
        EXPECT_EQ(capture.count_id("WCSYN_FSYN_CANNOT_RUN_TOO_MANY_BA_NODES"), 0);
        // A quiet refusal does not use up the warning, so a later ordinary compile can still post
        // it.
        EXPECT_FALSE(RUVE_EXPERT::m_TOO_MANY_BA_NODES_issued);
        EXPECT_EQ(ruve_host_flows_enabled(expert), "none");
    }
}

// One refusal reason of the host: its trace line, its message, the flows left.
struct EXPERT_REFUSAL_CASE {
    const char* name;
    bool tdc_off, post_fit, fast_fit, zeko, check_io_only, read_log;
    const char* trace;
    const char* message;  // id posted ("" none)
    const char* flows;
};

// Full refusals end in "none". The fast-recompile row keeps flow 0 and drops only the flows run in
// the fitter, unless check-I/O-only is on too. Check-I/O-only also silences the message about tdc
// being off, though not the fast-recompile one. With a read log on family 6, tdc being off does
// not refuse at all.
const EXPERT_REFUSAL_CASE expert_refusals[] = {
    {"tdc off", true, false, false, false, false, false, "FSYN detects tdc is not on.  FSYN will not be run.",
     "WCSYN_CANNOT_RUN_FSYN_WHEN_TDC_IS_OFF", "none"},
    {"tdc off, replaying", true, false, false, false, false, true, "FSYN FLOW can be run.", "", "1"},
    {"post-fit reuse", false, true, false, false, false, false,
     "FSYN detects re-using post-fitting netlists (Lumevane, incremental Glintwire, ECO). FSYN will not be run.",
     "WCSYN_CANNOT_RUN_FSYN_WHEN_USING_POST_FITTING_NETLISTS", "none"},
    {"fast fit", false, false, true, false, false, false, "FSYN detects that fast-fit is on.  FSYN will not be run.",
     "WCSYN_CANNOT_RUN_FSYN_WHEN_FAST_FIT_IS_ON", "none"},
    {"fast recompile", false, false, false, true, false, false,
     "FSYN detects that ZEKO is on.  Fitter FSYN will not be run.", "ICSYN_RUVE_TURN_OFF_FIT_FSYN_FOR_ZEKO", "0"},
    {"fast recompile, check I/O only", false, false, false, true, true, false,
     "Fitter is running in Check I/O's only mode.  FSYN will not be run.", "ICSYN_RUVE_TURN_OFF_FIT_FSYN_FOR_ZEKO",
     "none"},
    {"tdc off, check I/O only", true, false, false, false, true, false,
     "FSYN detects tdc is not on.  FSYN will not be run.", "", "none"},
};

TEST(RuveExpertAdmission, HostRefusals) {
    tdc_get_accessories()->set_sta_running(true);
    for (const EXPERT_REFUSAL_CASE& k : expert_refusals) {
        MSG_CAPTURE capture;
        // Replaying exists for family 6 but not for family 12, so the read-log row needs the other
        // family.
        EXPERT_COMPILE c(k.read_log ? 6 : 12);
        c.settings()->set_bool_option(ACF_REGISTER_RETIMING, true);
        if (k.read_log) c.settings()->set_string_option(ACF_READ_LOG_FILE, "saved.psl");
        // The host's flags are set on the existing environment before build(), because the
        // admission check that reads them runs during the build.
        c.env->m_tdc_on = !k.tdc_off;
        c.env->m_reusing_post_fit_netlist = k.post_fit;
        c.env->m_fast_fit_on = k.fast_fit;
        c.env->m_zeko_enabled = k.zeko;
        c.compile.get_facade()->set_check_io_only(k.check_io_only);
        RUVE_EXPERT* expert = c.build();
        ASSERT_NE(expert, nullptr) << k.name;
        const std::vector<std::string> lines = ruve_debug_lines(capture);
        EXPECT_TRUE(expert_has_line(lines, k.trace)) << k.name;
        int posted = 0;
        // "CSYN_" is the common part of the ids whatever their first letter, so warnings and
        // information messages are both counted. Any extra message fails, not just a wrong one.
        for (const MSG_RECORD& r : capture.messages())
            if (r.id.find("CSYN_") != std::string::npos) {
                ++posted;
                EXPECT_EQ(r.id, k.message) << k.name;
            }
        EXPECT_EQ(posted, *k.message ? 1 : 0) << k.name;
        EXPECT_EQ(ruve_host_flows_enabled(expert), k.flows) << k.name;
        if (std::string(k.flows) == "none") {
            EXPECT_TRUE(expert_has_line(lines, "FSYN FLOW cannot be run.")) << k.name;
        }
    }
}

TEST(RuveExpertAdmission, PipeliningSurvivesAndRestrictedCompiles) {
    RUVE_EXPERT::m_TOO_MANY_BA_NODES_issued = false;
    MSG_CAPTURE capture;
    BA_COMPILE c(12, 10, 10);
    RUVE_EXPERT* expert = c.build();
    ASSERT_NE(expert, nullptr);
    // Too many back-annotated cells under the user-option type with
    // PIPE_ASYNC enabled: the flows stay and only PIPE_ASYNC is left.
    for (int a = 0; a < NUM_FSYN_ALGORITHMS; ++a) EXPERT_ACCESS::enable_algorithm(expert, a, true);
    EXPERT_ACCESS::enable_flow(expert, FIT_EARLY_FSYN_FLOW, true);
    EXPERT_ACCESS::enable_flow(expert, LATE_FSYN_FLOW, true);
    EXPECT_TRUE(expert->check_if_fsyn_flow_can_be_run());
    EXPECT_EQ(ruve_host_flows_enabled(expert), "1 4");
    // The first 11 characters are exactly "PIPE_ASYNC(". As entries are separated by blanks, the
    // absence of a blank on the next line means that no second algorithm is left. The number in
    // the brackets is not checked.
    EXPECT_EQ(ruve_host_algorithms_enabled(expert).substr(0, 11), "PIPE_ASYNC(");
    EXPECT_EQ(ruve_host_algorithms_enabled(expert).find(" "), std::string::npos);
    // A restricted compile keeps the flags of PIPE_ASYNC and LIR only.
    EXPERT_COMPILE r(12);
    // A test string enables all algorithms, so the two that remain show what the restricted
    // compile removed.
    r.settings()->set_string_option(ACF_TEST_STRING, "TEST()");
    r.compile.get_facade()->set_restricted_compile(true);
    RUVE_EXPERT* restricted = r.build();
    ASSERT_NE(restricted, nullptr);
    EXPECT_EQ(ruve_host_algorithms_enabled(restricted), "PIPE_ASYNC(0) LIR(0)");
}

TEST(RuveExpertAdmission, LockedPartitionsAndNoFlows) {
    MSG_CAPTURE capture;
    BPM_BOUNDARY_PORT_MANAGER bpm;
    // The empty manager is installed before the compile, since the environment takes up the active
    // manager when it is created. Being declared earlier, the manager also outlives the compile.
    SCOPED_BPM scoped(&bpm);
    EXPERT_COMPILE c(12);
    c.settings()->set_bool_option(ACF_REGISTER_RETIMING, true);
    RUVE_EXPERT* expert = c.build();
    ASSERT_NE(expert, nullptr);
    // No partition counts as all locked.
    EXPECT_TRUE(expert_has_line(ruve_debug_lines(capture), "All partitions are locked post-fit!  FSYN will not be run"));
    EXPECT_EQ(ruve_host_flows_enabled(expert), "none");
    // Nothing enabled: every flag cleared, no check.
    EXPERT_ACCESS::enable_flow(expert, POST_ROUTE_FSYN_FLOW, true);
    EXPECT_FALSE(expert->check_if_fsyn_flow_can_be_run());
    EXPECT_FALSE(expert->is_fsyn_flow_enabled(POST_ROUTE_FSYN_FLOW));
}

// Two post-fit partitions (kinds 3 and 5), both locked and each with an atom
// protected for op 23, refuse the flows; with the second unlocked they run.
TEST(RuveExpertAdmission, TwoLockedPostFitPartitionsRefuse) {
    const char* refusal = "All partitions are locked post-fit!  FSYN will not be run";
    // Only the second partition changes between the passes, which shows that a single unlocked
    // partition is enough to let the flows run.
    for (const bool second_locked : {true, false}) {
        SCOPED_TRACE(second_locked ? "both locked" : "second unlocked");
        MSG_CAPTURE capture;
        BPM_BOUNDARY_PORT_MANAGER bpm;
        const int p0 = bpm.add_partition("p0", 3, true);
        const int p1 = bpm.add_partition("p1", 5, second_locked);
        SCOPED_BPM scoped(&bpm);
        CDB_ATOM_NETLIST* netlist = new CDB_ATOM_NETLIST;
        CDB_ATOM_NODE* a = make_comb(netlist, 12, "a");
        CDB_ATOM_NODE* b = make_comb(netlist, 12, "b");
        EXPERT_COMPILE c(12, netlist);
        RUVE_EXPERT* expert = c.build();
        ASSERT_NE(expert, nullptr);
        // No setting asks for a flow, so the build had nothing to admit. Partitions and
        // protections can therefore be added afterwards, and the explicit check further down is
        // the one that sees them.
        bpm.set_atom_partition_id(a->get_id(), p0);
        bpm.set_atom_partition_id(b->get_id(), p1);
        c.env->protect_atom(a->get_id(), static_cast<e_AMM_ATOM_MOD_OPS>(23));
        c.env->protect_atom(b->get_id(), static_cast<e_AMM_ATOM_MOD_OPS>(23));
        EXPERT_ACCESS::enable_flow(expert, LATE_FSYN_FLOW, true);
        // Only lines traced after this point are examined, so nothing from the build can satisfy
        // or spoil the checks.
        const size_t mark = ruve_debug_lines(capture).size();
        EXPECT_EQ(expert->check_if_fsyn_flow_can_be_run(), !second_locked);
        const std::vector<std::string> all = ruve_debug_lines(capture);
        const std::vector<std::string> lines(all.begin() + static_cast<long>(mark), all.end());
        EXPECT_EQ(expert_has_line(lines, refusal), second_locked);
        EXPECT_EQ(expert_has_line(lines, "FSYN FLOW cannot be run."), second_locked);
        EXPECT_EQ(expert->is_fsyn_flow_enabled(LATE_FSYN_FLOW), !second_locked);
    }
}

TEST(RuveExpertAdmission, ReplayModeAndReplayError) {
    // The setting is compared with regard to case. On families 6 and 27 "OFF" prevents replaying,
    // while "off" and the empty text allow it. Family 12 does not replay with either of the values
    // tried.
    struct {
        int family;
        const char* setting;
        bool replay;
    } modes[] = {{6, "OFF", false}, {6, "off", true}, {6, "", true},   {27, "off", true},
                 {27, "", true},    {27, "OFF", false}, {12, "off", false}, {12, "", false}};
    for (const auto& k : modes) {
        MSG_CAPTURE capture;
        EXPERT_COMPILE c(k.family);
        c.settings()->set_string_option(ACF_READ_LOG_FILE, k.setting);
        RUVE_EXPERT* expert = c.build();
        ASSERT_NE(expert, nullptr);
        EXPECT_EQ(expert->is_fsyn_running_in_migration_replay_log_mode(), k.replay) << k.family << " '" << k.setting << "'";
    }
    // The two device names in the message depend on the family: 27 gives one order and 6 the
    // reverse. Family 12 is given the same order as 6, but with an internal error, because it
    // belongs to neither side of the migration.
    struct {
        int family;
        const char* first;
        const char* second;
        int errors;
    } errors[] = {{27, "Pellon II", "Moldex II", 0}, {6, "Moldex II", "Pellon II", 0}, {12, "Moldex II", "Pellon II", 1}};
    for (const auto& k : errors) {
        EXPERT_COMPILE c(k.family);
        RUVE_EXPERT* expert = c.build();
        ASSERT_NE(expert, nullptr);
        // Started after the build, so back() below is the message of print_log_error() and not one
        // left over from construction.
        MSG_CAPTURE capture;
        expert->print_log_error();
        ASSERT_EQ(capture.count_id("ECSYN_FSYN_READ_LOG_IS_UNSUCCESSFUL"), 1) << k.family;
        const MSG_RECORD& r = capture.messages().back();
        ASSERT_EQ(r.args.size(), 2u);
        EXPECT_EQ(r.args[0].text, k.first);
        EXPECT_EQ(r.args[1].text, k.second);
        EXPECT_EQ(capture.internal_error_count("m_fsyn_api->get_base_family_code() == DEV_FAMILY_BELVICK"), k.errors);
    }
}

// ---------------------------------------------------------------------------
// Test strings
// ---------------------------------------------------------------------------

struct PARTS_CASE {
    const char* text;
    const char* early;
    const char* cluster_retry;
    const char* post_clustering;
    const char* late;
    int errors;
};

TEST(RuveExpertTestString, PartsByNumberOfPipes) {
    // The last part is the late string and, once there is a pipe, the first is the early one. With
    // three parts the middle one is post clustering; only a fourth part brings in cluster retry,
    // which then comes second. A fourth pipe is reported and stays in the text, so "A|B|C|D|E"
    // leaves "D|E" as the late string.
    const PARTS_CASE cases[] = {
        {"X", "", "", "", "X", 0},
        {"A|B", "A", "", "", "B", 0},
        {"A|B|C", "A", "", "B", "C", 0},
        {"A|B|C|D", "A", "B", "C", "D", 0},
        {"A|B|C|D|E", "A", "B", "C", "D|E", 1},
        {"", "", "", "", "", 0},
    };
    for (const PARTS_CASE& k : cases) {
        MSG_CAPTURE capture;
        EXPERT_COMPILE c(12);
        c.settings()->set_string_option(ACF_TEST_STRING, k.text);
        RUVE_EXPERT* expert = c.build();
        ASSERT_NE(expert, nullptr);
        EXPECT_EQ(expert->get_test_string_early(), k.early) << k.text;
        EXPECT_EQ(expert->get_test_string_cluster_retry(), k.cluster_retry) << k.text;
        EXPECT_EQ(expert->get_test_string_post_clustering(), k.post_clustering) << k.text;
        EXPECT_EQ(expert->get_test_string_late(), k.late) << k.text;
        EXPECT_EQ(capture.internal_error_count("Too many pipe characters in the FSYN string!"), k.errors) << k.text;
        // The setting is kept whole beside its parts, even when it had too many pipes.
        EXPECT_EQ(expert->get_acf_fsyn_test_string(), k.text);
    }
}

// The queue a part gives: "NAME{KEY=VALUE,...}" per run.
std::string queue_of(const RUVE_EXPERT* expert) {
    std::string out;
    for (const e_fsyn_algorithm_run& run : expert->get_algorithm_runs()) {
        if (!out.empty()) out += " ";
        out += RUVE_EXPERT::s_FSYN_ALGORITHM_SHORT_NAMES[run.m_algorithm];
        out += "{";
        bool first = true;
        // Parameters come out in the container's order, not in the order written: "NP=2:NI=8" is
        // shown as NI=8,NP=2.
        for (const auto& kv : run.m_parameters.get_parameters()) {
            out += (first ? "" : ",") + kv.first + "=" + kv.second;
            first = false;
        }
        out += "}";
    }
    return out;
}

TEST(RuveExpertTestString, ItemsOfAPart) {
    // Names are matched with regard to case, so "rtm" is an error. The first bad name ends the
    // parsing but keeps the runs already queued: "TEST();rtm();TEST()" leaves one TEST.
    // "TEST;RTM(NP=2)" gives one error and no run, because the text before the bracket counts as a
    // single name. A closing bracket may be left out, as in "TEST(;".
    const struct {
        const char* part;
        const char* queue;
        int name_errors;
    } cases[] = {
        {"RTM(NP=2:NI=8);REP(NP=1)", "RTM{NI=8,NP=2} REP{NP=1}", 0},
        {"TEST", "TEST{}", 0},
        {" TEST (NP=3)", "TEST{NP=3}", 0},
        {"TEST(NP=3);", "TEST{NP=3}", 0},
        {"TEST;RTM(NP=2)", "", 1},
        {"rtm()", "", 1},
        {"TEST();rtm();TEST()", "TEST{}", 1},
        {"", "", 0},
        // Malformed items: ";" before "(", no parentheses at all, a lone ")".
        {"A;B(", "", 1},
        {";(", "", 1},
        {")", "", 1},
        {"TEST(;", "TEST{}", 0},
    };
    EXPERT_COMPILE c(12);
    RUVE_EXPERT* expert = c.build();
    ASSERT_NE(expert, nullptr);
    for (const auto& k : cases) {
        MSG_CAPTURE capture;
        // One expert serves all cases and parsing appends to its queue, so each case has to start
        // from an empty one.
        EXPERT_ACCESS::clear_queue(expert);
        expert->extract_test_string(k.part);
        EXPECT_EQ(queue_of(expert), k.queue) << k.part;
        EXPECT_EQ(capture.internal_error_count("ret_val != ALGORITHM_END"), k.name_errors) << k.part;
    }
    EXPERT_ACCESS::clear_queue(expert);
}

TEST(RuveExpertTestString, EnabledFlagsDecideInsertNotParsing) {
    EXPERT_COMPILE c(12);
    RUVE_EXPERT* expert = c.build();
    ASSERT_NE(expert, nullptr);
    ASSERT_FALSE(expert->is_algorithm_enabled(5));
    // Algorithm 5 is TEST. Its flag is off, so the insertion is dropped without an entry, while
    // the test string below queues the same algorithm regardless of the flag. Once the flag is on,
    // inserting appends behind the existing run.
    expert->insert_algorithm(5, "NP=1");
    EXPECT_EQ(queue_of(expert), "");
    expert->extract_test_string("TEST(NP=1)");
    EXPECT_EQ(queue_of(expert), "TEST{NP=1}");
    EXPERT_ACCESS::enable_algorithm(expert, 5, true);
    expert->insert_algorithm(5, "NP=2");
    EXPECT_EQ(queue_of(expert), "TEST{NP=1} TEST{NP=2}");
    EXPERT_ACCESS::clear_queue(expert);
}

TEST(RuveExpertTestString, Signatures) {
    const std::string plain = "TEST()|TEST(NP=2)";
    std::string signature;
    {
        EXPERT_COMPILE c(6);
        RUVE_EXPERT* expert = c.build();
        ASSERT_NE(expert, nullptr);
        // Made by a compile of its own and used by the next two. They can only agree with it if
        // the same text gives the same signature each time.
        signature = expert->get_fsyn_api()->encrypt_string(plain);
    }
    ASSERT_EQ(signature.compare(0, 4, "FSYN"), 0);
    {
        MSG_CAPTURE capture;
        EXPERT_COMPILE c(6);
        c.settings()->set_string_option(ACF_TEST_STRING, signature);
        RUVE_EXPERT* expert = c.build();
        ASSERT_NE(expert, nullptr);
        EXPECT_EQ(expert->get_test_string_early(), "TEST()");
        EXPECT_EQ(expert->get_test_string_late(), "TEST(NP=2)");
        // The parts are decoded, but the stored setting remains the signature as it was given.
        EXPECT_EQ(expert->get_acf_fsyn_test_string(), signature);
        const std::vector<std::string> lines = ruve_debug_lines(capture);
        EXPECT_TRUE(expert_has_line(lines, "FSYN Optimization Signature = " + signature));
        // The parts of a signature are not traced.
        EXPECT_FALSE(expert_has_line(lines, "FSYN LATE  = TEST(NP=2)"));
    }
    {
        // With this switch a compile given plain text also traces the signature of that text, and
        // the parts are traced as well, unlike above.
        SWITCHES ring("fsyn_magic_decoder_ring=on");
        MSG_CAPTURE capture;
        EXPERT_COMPILE c(6);
        c.settings()->set_string_option(ACF_TEST_STRING, plain);
        ASSERT_NE(c.build(), nullptr);
        const std::vector<std::string> lines = ruve_debug_lines(capture);
        EXPECT_TRUE(expert_has_line(lines, "FSYN Optimization Signature = " + signature));
        EXPECT_TRUE(expert_has_line(lines, "FSYN LATE  = TEST(NP=2)"));
    }
}

// ---------------------------------------------------------------------------
// Tune strings
// ---------------------------------------------------------------------------

// A chain of cells with unanalysed timing (every connection's ratio 1.0), a
// tune-string compile with the host's tuning on; the recorded ratios are all
// `recorded`, so the weighted change is 1 - recorded.
struct TUNE_COMPILE : EXPERT_COMPILE {
    // Six cells in a row give five connections, from c0 to c1 up to c4 to c5, which become the
    // entries of the ratio table.
    explicit TUNE_COMPILE(double recorded) : EXPERT_COMPILE(6, new CDB_ATOM_NETLIST()) {
        CDB_ATOM_NODE* prev = make_comb(compile.get_netlist(), 6, "top|c0");
        for (int i = 1; i < 6; ++i) {
            CDB_ATOM_NODE* next = make_comb(compile.get_netlist(), 6, "top|c" + std::to_string(i));
            connect(prev, DB_COMB_OUT, next, DB_DATA_A);
            prev = next;
        }
        // Set before build(), in the same way as the compiler settings.
        env->m_fsyn_tune_enabled = true;
        // If no expert comes back the table is left alone; the tests then stop at their own check
        // of expert.
        if (build()) {
            RUVE_ITERM_SLACK_RATIO_TABLE& table = expert->get_iterm_slack_ratios();
            // Filling the table first creates an entry for each connection with its present ratio.
            // The loop then replaces just the values, so the entries still match the netlist and
            // 0.8, for example, gives a change of 0.2.
            expert->get_fsyn_api()->populate_weighted_avg_sr_diff_hash(table);
            for (auto it = table.begin(); it != table.end(); ++it) it.value() = recorded;
        }
    }
};

TEST(RuveExpertTuneString, LateStringByEffortAndChange) {
    // The two thresholds divide the change into three bands, and each work string carries its own
    // name as its parameter, so the trace shows which one was picked.
    SWITCHES tune(
        "fsyn_tune_strings=on,fsyn_tune_fast_threshold=0.05,fsyn_tune_slow_threshold=0.3,"
        "fsyn_tune_work_string_early=UTIL(S=early),fsyn_tune_work_string_fast=UTIL(S=fast),"
        "fsyn_tune_work_string_normal=UTIL(S=normal),fsyn_tune_work_string_normal_late=UTIL(S=normal_late),"
        "fsyn_tune_work_string_extra=UTIL(S=extra)");
    // At effort 65 a change of 0.01 is below 0.05 and picks fast, 0.2 lies between the thresholds
    // and picks normal, and 0.5 is above 0.3 and picks normal_late. Effort 81 picks fast even at
    // 0.5, and effort 177 picks extra at both changes tried. Comparisons with a value that is not
    // a number are false, so the last case falls through to normal.
    const struct {
        int effort;
        double recorded;  // d = 1 - recorded; 1.0 gives no weight (not a number)
        const char* chosen;
    } cases[] = {{65, 0.99, "fast"},  {65, 0.8, "normal"}, {65, 0.5, "normal_late"}, {81, 0.5, "fast"},
                 {177, 0.5, "extra"}, {177, 0.99, "extra"}, {65, 1.0, "normal"}};
    for (const auto& k : cases) {
        MSG_CAPTURE capture;
        TUNE_COMPILE c(k.recorded);
        ASSERT_NE(c.expert, nullptr);
        ASSERT_EQ(c.expert->get_flow_type(), FSYN_TUNE_STRING_FLOW);
        const double d = c.expert->get_fsyn_api()->get_weighted_avg_sr_diff(c.expert->get_iterm_slack_ratios());
        // A value that is not a number is equal to nothing, itself included, so this case needs
        // its own check.
        if (k.recorded < 1.0)
            ASSERT_NEAR(d, 1.0 - k.recorded, 1e-9);
        else
            ASSERT_TRUE(std::isnan(d));
        // Written straight into the built expert, so the effort is varied without going through
        // the compiler settings and their selection.
        EXPERT_ACCESS::set_effort(c.expert, k.effort);
        c.expert->run_fsyn_tune_string_flow(LATE_FSYN_FLOW);
        const std::string expected = std::string("FSYN TUNE: Running late string UTIL(S=") + k.chosen + ")";
        EXPECT_TRUE(expert_has_line(ruve_debug_lines(capture), expected)) << k.effort << " " << k.recorded;
        EXPECT_TRUE(expert_has_line(ruve_debug_lines(capture), "FSYN TUNE: Enabled!"));
        // The chosen string was queued and run; the queue has to be empty again, or its entries
        // would be repeated by the next flow.
        EXPECT_TRUE(c.expert->get_algorithm_runs().empty());
    }
}

TEST(RuveExpertTuneString, CommasAndEmptyStrings) {
    SWITCHES tune("fsyn_tune_strings=on");
    // Given as a separate override because SWITCHES would cut the value at its comma. Here the
    // comma separates two items of the tune string.
    CFG_SCOPED_OVERRIDE early("fsyn_tune_work_string_early", "UTIL(NP=1),UTIL(NP=2)");
    MSG_CAPTURE capture;
    TUNE_COMPILE c(0.5);
    ASSERT_NE(c.expert, nullptr);
    // The early string's two items run: the harness reads its keys once per
    // run, and with none set it changes nothing.
    c.expert->run_fsyn_tune_string_flow(FIT_EARLY_FSYN_FLOW);
    int runs = 0;
    for (const std::string& line : ruve_debug_lines(capture)) {
        // The comparison adds 1 for each matching line, so the total is the number of UTIL runs.
        runs += line == "FSYN UTIL setting RAND SEED to: 1 ";
        EXPECT_NE(line, "Algorithm UTIL is not available in this build; run skipped");
    }
    EXPECT_EQ(runs, 2);
    // Flows 2 and 3 have no tune string; an empty early string is reported.
    c.expert->run_fsyn_tune_string_flow(POST_CLUSTERING_FSYN_FLOW);
    // Zero errors here shows that flows 2 and 3 return before they look at a string, which keeps
    // the next count down to the empty early string alone.
    EXPECT_EQ(capture.internal_error_count("test_string.length()"), 0);
    // Covers the earlier override of the same switch until the end of the test. Flow 0 uses the
    // early string too, so it is the one that meets the empty text.
    CFG_SCOPED_OVERRIDE empty("fsyn_tune_work_string_early", "");
    c.expert->run_fsyn_tune_string_flow(SYN_EARLY_FSYN_FLOW);
    EXPECT_EQ(capture.internal_error_count("test_string.length()"), 1);
}

}  // namespace
