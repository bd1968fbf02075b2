// The replay of the migration partner's change log by the belvick, dorrel and
// vexan-style experts, the kesmin stability test of the early timing model
// and the dorrel expert's own flow and algorithm selection.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_log.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_env.h"
#include "host/ruve_host_flow_options.h"
#include "suite/blif/blif.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/hdb/hdb.h"
#include "suite/logdb/logdb.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_algorithm_test_support.h"
#include "tests/ruve/ruve_log_replay_test_support.h"
#include "tests/ruve/ruve_test_support.h"

using namespace ruve_test;

namespace {

// A compile of `family` over a few connected cells (`mac`: plus a MAC
// multiplier), with the read-log setting (698) and the migration partner.
class MIGRATION_COMPILE {
public:
    // The partner family and the read-log name are set before create_env() makes the environment,
    // so an expert obtained from it finds both in place. Families 6 and 27 are each other's
    // partner; for other families, such as 38 and 51 below, the device's partner is left as it is.
    // The tests pass "OFF" as `read_log` where no log is to be replayed.
    MIGRATION_COMPILE(int family, const std::string& read_log, bool mac = false)
        : m_compile(family, make_netlist(family, mac)) {
        if (family == 6 || family == 27) DMGR_UTILITY::get_current_device()->set_migration_partner_family(family == 6 ? 27 : 6);
        settings()->set_string_option(ACF_READ_LOG_FILE, read_log);
        m_env = m_compile.create_env();
    }
    // The expert is freed while the compile that made its environment is still alive, since
    // members are destroyed only after this body. The partner family lives on the device behind a
    // static accessor and not in this object, so it is put back to 0 by hand.
    ~MIGRATION_COMPILE() {
        m_env->free_fsyn_expert();
        DMGR_UTILITY::get_current_device()->set_migration_partner_family(0);
    }
    // A copy would hold the same m_env, and its destructor would free the same expert a second
    // time.
    MIGRATION_COMPILE(const MIGRATION_COMPILE&) = delete;
    MIGRATION_COMPILE& operator=(const MIGRATION_COMPILE&) = delete;

    HDB_CMP_ACTION_PT_INSTANCE* settings() { return m_compile.get_action_point_instance(); }
    RUVE_HOST_ENV* env() const { return m_env; }
    // Gives null when the environment has no expert or one that is not a RUVE_EXPERT; the tests
    // assert on that before they use the pointer.
    RUVE_EXPERT* expert() { return dynamic_cast<RUVE_EXPERT*>(m_env->get_fsyn_expert()); }

private:
    // Builds the ring a -> b -> r -> a. The register r closes it, so there is no purely
    // combinational loop. The MAC multiplier, when asked for, is added without connections.
    static CDB_ATOM_NETLIST* make_netlist(int family, bool mac) {
        CDB_ATOM_NETLIST* netlist = new CDB_ATOM_NETLIST();
        CDB_ATOM_NODE* a = make_comb(netlist, family, "top|a");
        CDB_ATOM_NODE* b = make_comb(netlist, family, "top|b");
        CDB_ATOM_NODE* r = make_ff(netlist, family, "top|r");
        connect(a, DB_COMB_OUT, b, DB_DATA_A);
        connect(b, DB_COMB_OUT, r, DB_REGIN);
        connect(r, DB_REG_OUT, a, DB_DATA_A);
        if (mac) {
            CDB_ATOM_NODE* m = CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_MAC_MULT");
            // A null atom is passed over without a failure here. KesminStabilityTest therefore
            // asserts that the MAC count is above 0 before it relies on the block.
            if (m) add_atom(netlist, m, "top|m", DB_DATA_OUT);
        }
        return netlist;
    }

    RUVE_HOST_COMPILE m_compile;
    // Made by m_compile and not deleted here; only the expert is released through it.
    RUVE_HOST_ENV* m_env = nullptr;
};

// The ids and texts of the posted messages, in order.
std::vector<std::string> posted(const MSG_CAPTURE& capture) {
    // Each entry is "id: text", the same form as the k_not_present strings, so those can be
    // compared with an entry as a whole.
    std::vector<std::string> out;
    for (const MSG_RECORD& m : capture.messages()) out.push_back(m.id + ": " + m.text);
    return out;
}

// Only a whole line counts as a match; a line that merely contains the text does not.
bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

// Writes a log without netlist changes that every replay accepts.
void write_empty_log(const std::string& path) {
    // The log holds a revision record and an end record, with no operation between them. The tests
    // pass a bare file name, so the file lands in the temporary directory they have already
    // entered and the compile finds it under the same name.
    ruve_replay_test::LOG_WRITER writer;
    writer.revision("7.2");
    writer.end();
    writer.write(path);
}

// The id prefix belongs to the expected text because posted() puts it there. In the family-6
// message Pellon II is the device being compiled and Moldex II the one to compile first; the
// family-27 message below swaps the two.
const char* const k_not_present_belvick =
    "ECSYN_FSYN_LOG_FILE_NOT_PRESENT: Physical Synthesis was unable to find the log file required to perform Physical "
    "Synthesis on Pellon II.  Please recompile this circuit for the Moldex II device.  Then migrate to the Pellon II "
    "device.";
const char* const k_not_present_dorrel =
    "ECSYN_FSYN_LOG_FILE_NOT_PRESENT: Physical Synthesis was unable to find the log file required to perform Physical "
    "Synthesis on Moldex II.  Please recompile this circuit for the Pellon II device.  Then migrate to the Moldex II "
    "device.";

// Each family gets three messages: the replay posts the missing-file error and then the read
// failure, and the separate file check posts the missing-file error once more. The order is
// checked as well as the text.
TEST(RuveExpertReplayFlow, MissingLogPostsBothMessages) {
    SCOPED_TEMP_CWD cwd(true);
    struct CASE {
        int family;
        const char* not_present;
        const char* first_device;  // of the read-log failure
    };
    const CASE cases[] = {{6, k_not_present_belvick, "Moldex II"}, {27, k_not_present_dorrel, "Pellon II"}};
    for (const CASE& k : cases) {
        MSG_CAPTURE capture;
        MIGRATION_COMPILE c(k.family, "missing.psl");
        RUVE_EXPERT* expert = c.expert();
        ASSERT_NE(expert, nullptr);
        ASSERT_EQ(expert->get_flow_type(), FSYN_REPLAY_LOG_FLOW);
        // Messages posted while the compile was being set up are counted here and cut off below,
        // so that index 0 is the first message of the replay itself.
        const size_t before = capture.messages().size();
        EXPECT_FALSE(expert->run_fsyn_replay_log_flow());
        // The log's file is now the setting's: the check alone posts its error again.
        EXPECT_FALSE(expert->check_if_log_file_exists());
        std::vector<std::string> messages = posted(capture);
        messages.erase(messages.begin(), messages.begin() + before);
        // This has to stop the test on a mismatch, because the lines after it read entries 0 to 2.
        ASSERT_EQ(messages.size(), 3u) << k.family;
        EXPECT_EQ(messages[0], k.not_present);
        // 36 is the length of the id with its colon. Only the id and the device phrase of this
        // message are checked, not its full text.
        EXPECT_EQ(messages[1].compare(0, 36, "ECSYN_FSYN_READ_LOG_IS_UNSUCCESSFUL:"), 0) << messages[1];
        EXPECT_NE(messages[1].find(std::string("operations performed on the ") + k.first_device), std::string::npos)
            << messages[1];
        EXPECT_EQ(messages[2], k.not_present);
        EXPECT_EQ(expert->get_fsyn_api()->get_fsyn_log()->get_log_file()->get_file_name(), "missing.psl");
        // The streamed text is evaluated only when the expectation fails, so front() is not called
        // on an empty list.
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    }
}

TEST(RuveExpertReplayFlow, FitEarlyFlowFailsWithoutTheLog) {
    SCOPED_TEMP_CWD cwd(true);
    MSG_CAPTURE capture;
    MIGRATION_COMPILE c(6, "missing.psl");
    RUVE_EXPERT* expert = c.expert();
    ASSERT_NE(expert, nullptr);
    // Makes sure the flow is really due to run, so that the false below comes from the failed
    // replay and not from a flow that was never enabled.
    ASSERT_TRUE(expert->will_fsyn_run(FIT_EARLY_FSYN_FLOW));
    EXPECT_FALSE(expert->do_physical_synthesis(FIT_EARLY_FSYN_FLOW));
    EXPECT_EQ(capture.count_id("ECSYN_FSYN_LOG_FILE_NOT_PRESENT"), 1);
    EXPECT_EQ(capture.count_id("ECSYN_FSYN_READ_LOG_IS_UNSUCCESSFUL"), 1);
}

// The replay call returns true here even though it reports an internal error, so the return value
// alone does not show that a log was replayed. Comparing the whole error list also proves that
// nothing else was reported.
TEST(RuveExpertReplayFlow, VexanStyleChecksTheFileButDoesNotReplay) {
    SCOPED_TEMP_CWD cwd(true);
    MSG_CAPTURE capture;
    MIGRATION_COMPILE c(38, "OFF");
    RUVE_EXPERT* expert = c.expert();
    ASSERT_NE(expert, nullptr);
    EXPECT_TRUE(expert->run_fsyn_replay_log_flow());
    EXPECT_EQ(error_texts(capture), std::vector<std::string>{"We shouldn't be here."});
    // The vexan-style compile writes no log: its check reports the missing log object.
    EXPECT_FALSE(expert->check_if_log_file_exists());
    EXPECT_EQ(capture.internal_error_count("m_fsyn_log"), 1);
}

// Runs the same empty log twice. With reordering allowed, the LIR summary appears, the host is
// synchronised once more and the netlist sweeper ends up off. With
// "fsyn_disable_lir_after_migration" on, there is no summary and no extra synchronisation, and the
// sweeper keeps its earlier state.
TEST(RuveExpertReplayFlow, DorrelReplayLegalizesThenReordersLutInputs) {
    SCOPED_TEMP_CWD cwd(true);
    CFG_SCOPED_OVERRIDE debug("fsyn_debug_msg", "on");
    write_empty_log("from_belvick.psl");
    for (bool lir_off : {false, true}) {
        CFG_SCOPED_OVERRIDE no_lir("fsyn_disable_lir_after_migration", lir_off ? "on" : "off");
        MSG_CAPTURE capture;
        MIGRATION_COMPILE c(27, "from_belvick.psl");
        RUVE_EXPERT* expert = c.expert();
        ASSERT_NE(expert, nullptr);
        // Taken as a baseline because setting up the compile may already have made such calls;
        // only the increase counts.
        const int syncs = c.env()->count_calls("sync_after_fsyn");
        const bool sweeper_before = expert->get_fsyn_api()->is_netlist_sweeper_enabled();
        // The replay runs inside the fit-early flow.
        expert->set_fsyn_running(FIT_EARLY_FSYN_FLOW, true);
        EXPECT_TRUE(expert->run_fsyn_replay_log_flow()) << expert->get_fsyn_api()->get_fsyn_log()->get_replay_error();
        const std::vector<std::string> lines = ruve_debug_lines(capture);
        EXPECT_FALSE(has_line(lines, "Algorithm LIR is not available in this build; run skipped"));
        EXPECT_EQ(has_line(lines, "***************** LIR Summary *******************"), !lir_off);
        EXPECT_EQ(c.env()->count_calls("sync_after_fsyn"), syncs + (lir_off ? 0 : 1));
        if (lir_off) {
            EXPECT_EQ(expert->get_fsyn_api()->is_netlist_sweeper_enabled(), sweeper_before);
        } else {
            EXPECT_FALSE(expert->get_fsyn_api()->is_netlist_sweeper_enabled());
        }
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
        // The last message posted, if there is one, must not be an error, which is told by the
        // "ECSYN" start of its id. The empty() test comes first because back() needs an element.
        EXPECT_TRUE(posted(capture).empty() || posted(capture).back().compare(0, 5, "ECSYN") != 0);
    }
}

// A family-6 replay of an empty log succeeds, by itself and in the fit-early
// flow.  The replay flow writes no change log, yet the replay reads the log's
// bound of pre-existing atom ids: the flow sets it before replaying, so that
// atoms the host made after the engine was built (here 50 ids) are not taken
// for the engine's.
TEST(RuveExpertReplayFlow, BelvickReplayOfAnEmptyLogSucceeds) {
    SCOPED_TEMP_CWD cwd(true);
    write_empty_log("from_dorrel.psl");
    for (bool in_flow : {false, true}) {
        SCOPED_TRACE(in_flow ? "in the fit-early flow" : "by itself");
        MSG_CAPTURE capture;
        MIGRATION_COMPILE c(6, "from_dorrel.psl");
        RUVE_EXPERT* expert = c.expert();
        ASSERT_NE(expert, nullptr);
        RUVE_API* api = expert->get_fsyn_api();
        if (!in_flow) {
            EXPECT_TRUE(expert->run_fsyn_replay_log_flow()) << api->get_fsyn_log()->get_replay_error();
        } else {
            ASSERT_EQ(expert->get_flow_type(), FSYN_REPLAY_LOG_FLOW);
            ASSERT_TRUE(expert->will_fsyn_run(FIT_EARLY_FSYN_FLOW));
            // The case is only meaningful when no change log is to be written, so this is asserted
            // rather than assumed.
            ASSERT_FALSE(api->is_fsyn_write_log_required());
            const int at_construction = api->get_fsyn_log()->get_max_original_node_id();
            // Only the counter is moved; no atoms are made. The next id is then the same as if the
            // host had created 50 atoms since the engine was built.
            CDB_ATOM_NODE::s_next_id += 50;
            const int next_id = CDB_ATOM_NODE::s_next_id;
            // If the counter stood at 10 when the engine was built, the bound was at most 9. After
            // the step next_id is 60, and 60 - 51 gives that same 9. The flow must then raise the
            // bound to 59, the last id given out before it started.
            ASSERT_LE(at_construction, next_id - 51);
            EXPECT_TRUE(expert->do_physical_synthesis(FIT_EARLY_FSYN_FLOW)) << api->get_fsyn_log()->get_replay_error();
            EXPECT_EQ(api->get_fsyn_log()->get_max_original_node_id(), next_id - 1);
        }
        EXPECT_EQ(capture.count_id("ECSYN_FSYN_READ_LOG_IS_UNSUCCESSFUL"), 0);
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    }
}

// The average the stability test traced ("" when none).
std::string traced_average(const std::vector<std::string>& lines) {
    const std::string prefix = "CTO: CIRCUIT CHARACTERISTIC AVG_S_W_AVG_SR_DIFF = ";
    // Returns the rest of the first matching line as text, digits unchanged, so that it can be
    // compared or put into another expected message without a conversion. A line shorter than the
    // prefix does not match.
    for (const std::string& line : lines)
        if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
    return std::string();
}

// Each half has its own scope, so the first compile and its message capture are gone before the
// second is made, and the lines of one cannot satisfy the checks of the other.
TEST(RuveExpertReplayFlow, KesminStabilityTest) {
    SCOPED_TEMP_CWD cwd(true);
    {
        // A MAC block: true without any perturbed analysis.
        MSG_CAPTURE capture;
        MIGRATION_COMPILE c(51, "OFF", true);
        RUVE_EXPERT* expert = c.expert();
        ASSERT_NE(expert, nullptr);
        ASSERT_GT(expert->get_fsyn_api()->get_number_of_macs_in_netlist(), 0);
        EXPECT_TRUE(expert->tune_stability_threshold());
        const std::vector<std::string> lines = ruve_debug_lines(capture);
        EXPECT_TRUE(has_line(lines, "Skipping stability check. There are MACs in the netlist."));
        EXPECT_EQ(traced_average(lines), "");
    }
    {
        // Without MAC blocks the four perturbed analyses are averaged and traced.
        MSG_CAPTURE capture;
        MIGRATION_COMPILE c(51, "OFF");
        ASSERT_NE(c.expert(), nullptr);
        // The answer is not checked, as it depends on how the average compares with the configured
        // threshold; KesminStabilityThresholdAroundTheTracedAverage covers that. Here it matters
        // only that an average is traced and that no run is left in the queue.
        c.expert()->tune_stability_threshold();
        EXPECT_NE(traced_average(ruve_debug_lines(capture)), "");
        EXPECT_TRUE(c.expert()->get_algorithm_runs().empty());
    }
}

// A kesmin compile of the small test netlist (registers, clocks and logic
// whose early timing moves when the estimates are perturbed), with the
// test string `test_string` when not empty; its expert is freed with it.
class KESMIN_COMPILE {
public:
    // Reads the BLIF text into a design and imports that as a family-51 netlist. If either step
    // fails, the failure is recorded and m_env stays null; expert() then returns null and the
    // tests stop at their own assertion. A fatal gtest assertion cannot be used in a constructor.
    explicit KESMIN_COMPILE(const char* test_string = "") {
        BLIF_ERROR error;
        std::unique_ptr<BLIF_DESIGN> design =
            blif_read_text(ruve_algorithm_test::small_blif(), "small.blif", BLIF_READ_OPTIONS(), &error);
        std::unique_ptr<CDB_ATOM_NETLIST> netlist = design ? blif_import_design(*design, 51, &error) : nullptr;
        if (!netlist) {
            ADD_FAILURE() << error.to_string();
            return;
        }
        m_compile.reset(new RUVE_HOST_COMPILE(51, netlist.release()));
        // Set before create_env(), like the read-log name in MIGRATION_COMPILE. An empty string
        // leaves the setting untouched.
        if (*test_string) m_compile->get_action_point_instance()->set_string_option(ACF_TEST_STRING, test_string);
        m_env = m_compile->create_env();
    }
    ~KESMIN_COMPILE() {
        // m_env is null when the netlist could not be built. The expert goes first; m_compile is
        // destroyed after this body.
        if (m_env) m_env->free_fsyn_expert();
    }
    KESMIN_COMPILE(const KESMIN_COMPILE&) = delete;
    KESMIN_COMPILE& operator=(const KESMIN_COMPILE&) = delete;
    RUVE_EXPERT* expert() { return m_env ? dynamic_cast<RUVE_EXPERT*>(m_env->get_fsyn_expert()) : nullptr; }

private:
    std::unique_ptr<RUVE_HOST_COMPILE> m_compile;
    RUVE_HOST_ENV* m_env = nullptr;
};

// The configured threshold against the traced average of the same compile
// (the flow refreshes timing before it asks):
// just below it the early flow is skipped (traced, nothing queued or run),
// just above it the early part of the test string runs.  The average is
// traced with six decimals, so 1e-6 either side lies beyond its rounding.
TEST(RuveExpertReplayFlow, KesminStabilityThresholdAroundTheTracedAverage) {
    SCOPED_TEMP_CWD cwd(true);
    std::string traced;
    {
        MSG_CAPTURE capture;
        // The text before the bar is the early part and the text after it the late part, here
        // empty. DorrelSelection shows the same split: "TEST()" without a bar enables only the
        // late flow.
        KESMIN_COMPILE c("TEST()|");
        ASSERT_NE(c.expert(), nullptr);
        // This first compile only measures. Its result is ignored, and the traced average becomes
        // the reference for both thresholds below.
        c.expert()->do_physical_synthesis(FIT_EARLY_FSYN_FLOW);
        traced = traced_average(ruve_debug_lines(capture));
    }
    // std::stod throws on an empty string, so a missing trace has to end the test here.
    ASSERT_NE(traced, "");
    const double average = std::stod(traced);
    ASSERT_GT(average, 0.0) << "the small netlist's early timing model does not move";
    struct CASE {
        double offset;
        bool stable;
    };
    // With a traced 0.123456 the true average lies between 0.1234555 and 0.1234565. The thresholds
    // become 0.123455 and 0.123457, one certainly below it and one certainly above, so rounding
    // cannot decide either case.
    for (const CASE& k : {CASE{-1e-6, false}, CASE{1e-6, true}}) {
        char value[32];
        std::snprintf(value, sizeof value, "%.6f", average + k.offset);
        SCOPED_TRACE(std::string("threshold ") + value);
        // Both overrides are in force before the compile is made and last until the end of this
        // pass, so the next pass starts from its own threshold.
        CFG_SCOPED_OVERRIDE on("fsyn_tune_stability_threshold", "on");
        CFG_SCOPED_OVERRIDE threshold("fsyn_tune_stability_threshold_value", value);
        // The expected line carries the average from the measuring compile, so it matches only if
        // this compile arrives at the same six decimals.
        const std::string skipping = "Stability of early timing model is " + traced + ". Skipping EARLY FSYN.";
        // The answer, seen through the early flow of a test-string compile.
        MSG_CAPTURE capture;
        KESMIN_COMPILE c("TEST()|");
        RUVE_EXPERT* expert = c.expert();
        ASSERT_NE(expert, nullptr);
        ASSERT_TRUE(expert->will_fsyn_run(FIT_EARLY_FSYN_FLOW));
        // True in both cases: skipping the early flow for an unstable model is not a failure. The
        // trace lines and the number of started algorithms tell the two apart.
        EXPECT_TRUE(expert->do_physical_synthesis(FIT_EARLY_FSYN_FLOW));
        const std::vector<std::string> lines = ruve_debug_lines(capture);
        EXPECT_EQ(traced_average(lines), traced);
        EXPECT_EQ(has_line(lines, skipping), !k.stable);
        EXPECT_EQ(has_line(lines, "SAVING NETLIST for EARLY_FSYN"), k.stable);
        EXPECT_EQ(capture.count_id("ICSYN_PHYSICAL_SYNTHESIS_ALGO_START"), k.stable ? 1 : 0);
        EXPECT_TRUE(expert->get_algorithm_runs().empty());
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    }
}

// One row of the selection tables: the settings and switches a compile starts with, then the flow
// type, enabled flows and flat-flow state expected of its expert. `flows` is compared as text with
// ruve_host_flows_enabled(), so the order and the single spaces matter, and "none" stands for no
// flow.
struct DORREL_SELECTION_CASE {
    const char* name;
    int option;               // compiler setting turned on (0: none)
    const char* test_string;  // setting 671
    const char* switches;     // "name=value,..."
    bool tdc_on;
    e_fsyn_flow_type type;
    const char* flows;
    bool flat;
};

// Some rows are best read in pairs. Option 701 alone enables flows "1 4", while adding the debug
// checkpoints leaves only "1". With no option and TDC off nothing is enabled, whereas the same row
// with TDC on, in the table below, selects the default reordering flow.
const DORREL_SELECTION_CASE k_dorrel_selection[] = {
    {"replication only", 699, "", "", true, FSYN_USER_OPTION_FLOW, "4", false},
    {"retiming", 701, "", "", true, FSYN_USER_OPTION_FLOW, "1 4", false},
    {"nothing, TDC off", 0, "", "", false, FSYN_USER_OPTION_FLOW, "none", false},
    {"LIR off in flat flows", 0, "", "fsyn_disable_lir_in_flat_flow=on", true, FSYN_USER_OPTION_FLOW, "none", false},
    {"sweeper", 0, "", "fsyn_netlist_sweeper=on", true, FSYN_NETLIST_SWEEPER_FLOW, "4", false},
    {"tune strings", 0, "", "fsyn_tune_strings=on,fsyn_tune_work_string_early=TEST()", true, FSYN_TUNE_STRING_FLOW,
     "1 4", false},
    {"test string", 0, "TEST()|TEST()", "", true, FSYN_TEST_STRING_FLOW, "1 4", false},
    {"test string, late only", 0, "TEST()", "", true, FSYN_TEST_STRING_FLOW, "4", false},
    {"debug checkpoints", 701, "", "fsyn_enable_debug_checkpoints=on", true, FSYN_USER_OPTION_FLOW, "1", false},
};

// The default LUT-input-reordering flow of plain dorrel compiles.
const DORREL_SELECTION_CASE k_dorrel_default_lir[] = {
    {"resplitting is not read", 696, "", "", true, FSYN_DEFAULT_LIR_FLOW, "1", true},
    {"nothing, TDC on", 0, "", "", true, FSYN_DEFAULT_LIR_FLOW, "1", true},
};

void check_dorrel_selection(const DORREL_SELECTION_CASE& k);

TEST(RuveExpertReplayFlow, DorrelSelection) {
    SCOPED_TEMP_CWD cwd(true);
    // A fatal assertion inside the helper leaves only the helper, so the remaining rows are still
    // checked.
    for (const DORREL_SELECTION_CASE& k : k_dorrel_selection) check_dorrel_selection(k);
}

TEST(RuveExpertReplayFlow, DorrelDefaultLirFlow) {
    SCOPED_TEMP_CWD cwd(true);
    for (const DORREL_SELECTION_CASE& k : k_dorrel_default_lir) check_dorrel_selection(k);
}

// Applies the switches and settings of one row, creates the compile and compares what its expert
// selected. No flow is run, which is why an empty netlist is enough.
void check_dorrel_selection(const DORREL_SELECTION_CASE& k) {
    {
        // Holding the overrides here keeps them in force until the block ends. They are declared
        // before the compile and so outlive it.
        std::vector<std::unique_ptr<CFG_SCOPED_OVERRIDE>> overrides;
        std::string list = k.switches;
        // Cuts one "name=value" item off the front in each turn. For
        // "fsyn_tune_strings=on,fsyn_tune_work_string_early=TEST()" the first turn takes the part
        // before the comma; the second finds no comma, takes the rest and empties the list, which
        // ends the loop. Values cannot contain a comma, and each item needs its "=".
        while (!list.empty()) {
            const size_t comma = list.find(',');
            const std::string item = list.substr(0, comma);
            list = comma == std::string::npos ? std::string() : list.substr(comma + 1);
            const size_t eq = item.find('=');
            overrides.emplace_back(new CFG_SCOPED_OVERRIDE(item.substr(0, eq), item.substr(eq + 1).c_str()));
        }
        MSG_CAPTURE capture;
        RUVE_HOST_COMPILE compile(27, new CDB_ATOM_NETLIST());
        if (k.option) compile.get_action_point_instance()->set_bool_option(k.option, true);
        if (*k.test_string) compile.get_action_point_instance()->set_string_option(ACF_TEST_STRING, k.test_string);
        RUVE_HOST_ENV* env = compile.create_env();
        // The flag belongs to the environment, so it can be set only once that exists, and it is
        // set before the expert is asked for.
        env->m_tdc_on = k.tdc_on;
        RUVE_EXPERT* expert = dynamic_cast<RUVE_EXPERT*>(env->get_fsyn_expert());
        ASSERT_NE(expert, nullptr) << k.name;
        EXPECT_EQ(expert->get_flow_type(), k.type) << k.name;
        EXPECT_EQ(ruve_host_flows_enabled(expert), k.flows) << k.name;
        EXPECT_EQ(expert->is_fsyn_running_on_a_flat_flow(), k.flat) << k.name;
        RUVE_API* api = expert->get_fsyn_api();
        // A flat flow must have reordering (algorithm 11) on, with the sweeper and all change
        // logging off; the log pointer of the netlist interface is null as well.
        if (k.flat) {
            EXPECT_TRUE(expert->is_algorithm_enabled(11)) << k.name;
            EXPECT_FALSE(api->is_netlist_sweeper_enabled()) << k.name;
            EXPECT_FALSE(api->get_fsyn_cdb_interface()->is_logging()) << k.name;
            EXPECT_EQ(api->get_fsyn_cdb_interface()->get_log(), nullptr) << k.name;
            const std::vector<std::string> lines = ruve_debug_lines(capture);
            EXPECT_TRUE(has_line(lines, "Enabling FSYN - LIR for flat flow")) << k.name;
            EXPECT_TRUE(has_line(lines, "Disabling log operations")) << k.name;
        }
        if (k.type == FSYN_TUNE_STRING_FLOW) {
            EXPECT_EQ(expert->get_test_string_early(), "TEST()") << k.name;
        }
        // Holds for every row of both tables: no combination of settings here turns the
        // synthesis-early flow on.
        EXPECT_FALSE(expert->is_fsyn_flow_enabled(SYN_EARLY_FSYN_FLOW)) << k.name;
        EXPECT_TRUE(capture.internal_errors().empty()) << k.name << ": " << error_texts(capture).front();
        // Freed while the compile is still in scope. The early exit above happens only when there
        // is no RUVE_EXPERT to work with.
        env->free_fsyn_expert();
    }
}

}  // namespace
