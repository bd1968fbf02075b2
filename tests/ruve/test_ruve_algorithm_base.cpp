// The algorithm driver: parameter texts, the common parameters read by the
// constructor, the hill climb of work() driven by a scripted algorithm, the
// figure of merit and the slack-ratio threshold.
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_algorithm_base.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_test.h"
#include "db/ruve/ruve_timing.h"
#include "db/ruve/ruve_zorvath.h"
#include "suite/gen/gen.h"
#include "suite/tdb/tdb.h"
#include "tests/ruve/ruve_algorithm_test_support.h"

using namespace ruve_test;
using namespace ruve_algorithm_test;

namespace {

// ---------------------------------------------------------------------------
// Parameter texts
// ---------------------------------------------------------------------------

struct PARAMETER_CASE {
    const char* text;
    // The return value counts accepted assignments, not map entries: "NP=2:NP=5" gives 2 although
    // the map holds one key.
    int count;
    std::vector<std::pair<std::string, std::string>> items;  // the whole map, in key order
};

// Pins the grammar by its edge cases. The first '=' of an assignment ends the key, so "A=B=C"
// stores "B=C" under A. A repeated key keeps its first value. A piece without '=' joins the key
// that follows it ("x:B=2" has the key "x:B"), but is dropped at the end of the text ("A=1:junk").
// An empty key and an empty value are both accepted and counted.
TEST(RuveAlgorithmParameters, GrammarTable) {
    const PARAMETER_CASE cases[] = {
        {"", 0, {}},
        {"NP", 0, {}},
        {"A=B=C:D=1", 2, {{"A", "B=C"}, {"D", "1"}}},
        {"x:B=2", 1, {{"x:B", "2"}}},
        {"A=1:x:B=2", 2, {{"A", "1"}, {"x:B", "2"}}},
        {" NP = 2 : NI=3", 2, {{"NI", "3"}, {"NP", "2"}}},
        {"NP=2:NP=5", 2, {{"NP", "2"}}},
        {"NP=:NI=3", 2, {{"NI", "3"}, {"NP", ""}}},
        {"=5", 1, {{"", "5"}}},
        {"A= :B=1", 2, {{"A", ""}, {"B", "1"}}},
        {"A=1:", 1, {{"A", "1"}}},
        {"A=1:junk", 1, {{"A", "1"}}},
        {"\tNP=2", 1, {{"\tNP", "2"}}},
        {"A= x y :B=1", 2, {{"A", "x y"}, {"B", "1"}}},
    };
    for (const PARAMETER_CASE& c : cases) {
        RUVE_ALGORITHM_PARAMETERS p;
        p.set_parameter_value("OLD", "1");  // parsing starts from an empty map
        EXPECT_EQ(p.read_parameters_from_string(c.text), c.count) << c.text;
        const std::map<std::string, std::string> expected(c.items.begin(), c.items.end());
        EXPECT_EQ(p.get_parameters(), expected) << c.text;
    }
    // Lookup is case-sensitive, and a missing key reads as an empty string. A caller therefore
    // can't tell "NP=" from no NP at all by this method; the map itself shows the difference.
    RUVE_ALGORITHM_PARAMETERS p;
    p.read_parameters_from_string("NP=2");
    EXPECT_EQ(p.get_parameter_value("np"), "");
    EXPECT_EQ(p.get_parameter_value("NP"), "2");
    EXPECT_EQ(p.get_parameter_value("NI"), "");
}

// A tab is not a space here and also shields what lies inside it: "\ta\t " loses its last
// character and nothing else. The same rule makes "\tNP" a key of its own in the grammar table.
TEST(RuveAlgorithmParameters, TrimSpacesOnlyCharacter32) {
    EXPECT_EQ(RUVE_ALGORITHM_PARAMETERS::trim_spaces("  a b  "), "a b");
    EXPECT_EQ(RUVE_ALGORITHM_PARAMETERS::trim_spaces("   "), "");
    EXPECT_EQ(RUVE_ALGORITHM_PARAMETERS::trim_spaces(""), "");
    EXPECT_EQ(RUVE_ALGORITHM_PARAMETERS::trim_spaces("\ta\t "), "\ta\t");
}

// ---------------------------------------------------------------------------
// Constructor
// ---------------------------------------------------------------------------

// The base class with nothing of its own.
class PLAIN : public RUVE_ALGORITHM_BASE {
public:
    PLAIN(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) : RUVE_ALGORITHM_BASE(api, parameters) {}
};

// These readers share one signature so that the constructor table can point at any of them;
// integers and flags widen to double, which holds such small values exactly.
double fom_of(const PLAIN& a) { return a.get_fom_to_accept(); }
double icp_of(const PLAIN& a) { return a.get_icp_at_end(); }
double np_of(const PLAIN& a) { return a.get_num_passes(); }
double ni_of(const PLAIN& a) { return a.get_num_iterations(); }
double effort_of(const PLAIN& a) { return a.get_effort(); }
double reg_pack_of(const PLAIN& a) { return a.get_reg_pack() ? 1.0 : 0.0; }
double restore_of(const PLAIN& a) { return a.get_restore_netlist(); }
double hci_of(const PLAIN& a) { return a.get_hill_climb_iterations(); }
double cut_of(const PLAIN& a) { return a.get_hill_climb_cut(); }
double srt_of(const PLAIN& a) { return a.get_slack_ratio_threshold(); }
double srt_per_of(const PLAIN& a) { return a.get_slack_ratio_threshold_percent(); }

struct CONSTRUCTOR_CASE {
    const char* text;
    // The reader applied to the object built from `text`; one of the functions above.
    double (*field)(const PLAIN&);
    double expected;
};

// Checks how each text turns into a number. An absent key leaves -1, the mark that init_algo later
// replaces by a default, except for EFFORT (1.0) and REG_PACK (0). Flags are true for exactly 1,
// so "ICP_AT_END=2" reads as 0. Numbers are read from the front: " 3x" gives 3 and "abc" gives 0.
// The word SMALL_DOUBLE anywhere in FOM means 1e-10. When SRT and SRT_PER are both given, SRT
// decides the threshold.
TEST(RuveAlgorithmBase, ConstructorReadsCommonParameters) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    PLACED f;
    ASSERT_TRUE(f.ok());
    const CONSTRUCTOR_CASE cases[] = {
        {"FOM=SMALL_DOUBLE", fom_of, 1e-10},
        {"FOM=xSMALL_DOUBLEy", fom_of, 1e-10},
        {"FOM=0.5", fom_of, 0.5},
        {"", fom_of, -1.0},
        {"FOM=", fom_of, -1.0},
        {"ICP_AT_END=1", icp_of, 1},
        {"ICP_AT_END=2", icp_of, 0},
        {"", icp_of, -1},
        {"NP=abc", np_of, 0},
        {"NP= 3x", np_of, 3},
        {"NP=-2", np_of, -2},
        {"", np_of, -1},
        {"NI=7", ni_of, 7},
        {"", effort_of, 1.0},
        {"EFFORT=0.25", effort_of, 0.25},
        {"REG_PACK=2", reg_pack_of, 0},
        {"REG_PACK=1", reg_pack_of, 1},
        {"", reg_pack_of, 0},
        {"RESTORE_NETLIST=0", restore_of, 0},
        {"RESTORE_NETLIST=1", restore_of, 1},
        {"", restore_of, -1},
        {"HCI=4", hci_of, 4},
        {"HC_CUT=0", cut_of, 0},
        {"", cut_of, -1},
        {"SRT=0.3", srt_of, 0.3},
        {"SRT=0.3:SRT_PER=0.1", srt_of, 0.3},
        {"", srt_of, -1.0},
        {"SRT_PER=0.1", srt_per_of, 0.1},
        {"", srt_per_of, -1.0},
    };
    for (const CONSTRUCTOR_CASE& c : cases) {
        RUVE_ALGORITHM_PARAMETERS p;
        p.read_parameters_from_string(c.text);
        // Built anew for each row, since the parameters are read in the constructor.
        PLAIN a(f.api, &p);
        EXPECT_DOUBLE_EQ(c.field(a), c.expected) << c.text;
    }
    // SRT_PER without SRT: the threshold from the timing at construction.
    RUVE_ALGORITHM_PARAMETERS p;
    // With SRT absent the constructor has to work out the threshold itself, so the expected value
    // comes from the same calculation on the same unchanged timing, not from a fixed number.
    p.read_parameters_from_string("SRT_PER=0.1");
    PLAIN a(f.api, &p);
    EXPECT_NE(a.get_slack_ratio_threshold(), -1.0);
    EXPECT_DOUBLE_EQ(a.get_slack_ratio_threshold(), a.calculate_slack_ratio_threshold(0.1));
    // No parameter map reads like an empty one.
    PLAIN none(f.api, nullptr);
    EXPECT_EQ(none.get_num_passes(), -1);
    // The streamed text is evaluated when the check fails and not otherwise, so front() isn't
    // called on the empty list of a passing run. The later tests use the same pattern.
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

// A chain whose host analysis ran without a timing netlist: the host's
// figure of merit says there is no valid timing.
struct NO_TIMING_FIXTURE {
    // The order matters: the complete analysis comes first, then its timing netlist is dropped and
    // the host's analysis is run again on its own. That second run leaves the figure of merit at
    // 2147483647, the largest 32-bit signed integer, which the tests assert before they rely on
    // it.
    NO_TIMING_FIXTURE() : compile(27, nullptr) {
        ruve_timing_test::CHAIN chain(compile.get_netlist(), 27, "nv|");
        engine.reset(new ruve_timing_test::ENGINE(&compile));
        engine->api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(false, false, 1.0f,
                                                                                             false, false, false);
        TDC_ACCESSORIES* tdc = tdc_get_accessories();
        tdc->drop_tdb_netlist();
        tdc->run_analysis(0, tdc->get_parameters(), false);
    }
    int fom() { return engine->timing->get_figure_of_merit(false); }
    // Declared before the engine, which is built over it, so the engine is destroyed first.
    RUVE_HOST_COMPILE compile;
    std::unique_ptr<ruve_timing_test::ENGINE> engine;
};

TEST(RuveAlgorithmBase, ConstructorWarnsWithoutValidTiming) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    NO_TIMING_FIXTURE f;
    ASSERT_EQ(f.fom(), 2147483647);
    ruve_timing_test::ENGINE& engine = *f.engine;
    TRACE_CAPTURE trace;
    RUVE_DEBUG.m_level = 0;  // the warning is a level-0 line
    // The warning is printed by the constructor, so the trace and its level must be set up before
    // this line. The name in the text is the base's default short name.
    PLAIN a(engine.api, nullptr);
    EXPECT_EQ(trace.lines_starting_with(
                       "Warning: FSYN Algorithm UNKNOWN_ALGO does not see valid timing data -- FOM 2147483647.000000")
                  .size(),
              1u);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// ---------------------------------------------------------------------------
// The hill climb
// ---------------------------------------------------------------------------

// Masks of the script, by letter; their figures of merit below.
uint64_t mask_of(char letter) { return 0x1000u + static_cast<uint64_t>(letter); }

// Writes on its k-th do_iter the k-th mask of its script into the fixture's
// LUT through the edit wrapper and returns 1 ("none": 0); its figure of merit
// is a table over that LUT's mask.
class SCRIPTED : public RUVE_ALGORITHM_BASE {
public:
    // Splits the script at spaces and remembers the LUT's mask before any edit, which
    // evaluate_netlist later recognises as the starting netlist. An empty script gives no words,
    // and then each do_iter returns 0.
    SCRIPTED(PLACED* f, RUVE_ALGORITHM_PARAMETERS* parameters, const char* script)
        : RUVE_ALGORITHM_BASE(f->api, parameters), m_fixture(f), m_initial_mask(f->lut_mask()) {
        std::string word;
        // The loop has no end condition because the terminating zero must still act as a
        // separator: it stores the last word, and only then does the loop break.
        for (const char* c = script; ; ++c) {
            if (*c == ' ' || *c == 0) {
                if (!word.empty()) m_script.push_back(word);
                word.clear();
                if (*c == 0) break;
            } else {
                word += *c;
            }
        }
    }
    std::string get_shortname() override { return m_name; }
    // Fills in what is still -1 and leaves the rest, so a value from the parameter text wins. The
    // defaults are one pass, placement in each iteration, no margin and a restore of the initial
    // netlist when the run gains nothing.
    void init_algo(int& np, e_ALGO_BOOL& icp_at_end, double& fom, e_ALGO_BOOL& restore_netlist) override {
        if (np == -1) np = 1;
        if (icp_at_end == -1) icp_at_end = 0;
        if (fom == -1.0) fom = 0.0;
        if (restore_netlist == -1) restore_netlist = 1;
    }
    void init_pass(int, int& ni, int& hci) override {
        // NI must be settled before HCI copies it; the other way round, a text with neither would
        // leave HCI at -1.
        if (ni == -1) ni = 10;
        if (hci == -1) hci = ni;
    }
    int do_iter() override {
        note_live_states();
        // The count runs on across passes, so with NP=3 and NI=2 the second pass starts at the
        // third word of the script.
        const size_t k = m_calls++;
        // Lets one chosen iteration seem to last an hour without waiting. The default of
        // size_t(-1) matches no call.
        if (k == m_advance_clock_in_call) gen_advance_sec_wallclock(3600.0);
        // Zero reports that nothing was changed. A script that has run out behaves like "none", so
        // a table row needn't fill all its iterations.
        if (k >= m_script.size() || m_script[k] == "none") return 0;
        CDB_ATOM_NODE* lut = m_fixture->lut();
        if (!lut) return 0;
        // The edit goes through the base's wrapper and is followed by modify_atom, so the API
        // learns of the change. Writing the mask straight into the atom would bypass both the
        // wrapper and the change log. Just the first letter of the word is used: 'a' is 0x61 and
        // gives the mask 0x1061, which fits the 16 bits of a four-input LUT.
        m_cdb_interface->fsyn_set_lutmask(lut, CDB_LUTMASK(4, mask_of(m_script[k][0])), false);
        m_api->modify_atom(lut);
        return 1;
    }
    // Higher is better. The start counts 10, and a to e count 12, 11, 13, 9 and 14, so d is the
    // one mask worse than the start. The figure depends on the mask found in the netlist and not
    // on the script's position, so after a restore it falls back to the figure of the restored
    // state.
    double evaluate_netlist() override {
        note_live_states();
        const uint64_t mask = m_fixture->lut_mask();
        if (mask == m_initial_mask) return 10;
        const char letters[] = "abcde";
        const double values[] = {12, 11, 13, 9, 14};
        for (int i = 0; i < 5; ++i)
            if (mask == mask_of(letters[i])) return values[i];
        // Reached when the LUT holds neither the initial mask nor one of the script, for instance
        // after a faulty restore; the test then fails instead of going on with a made-up figure.
        ADD_FAILURE() << "unknown mask";
        return 0;
    }
    bool print_estimated_improvement() override { return m_print_improvement; }

    std::string m_name = "SCRIPTED";
    // Returned by print_estimated_improvement, which decides between the end message with figures
    // and the short one.
    bool m_print_improvement = true;
    size_t m_advance_clock_in_call = size_t(-1);
    // Highest number of live states seen at the start of an iteration or of an evaluation, the two
    // moments at which this class gets control.
    int m_max_live_states = 0;
    size_t m_calls = 0;

private:
    void note_live_states() { m_max_live_states = std::max(m_max_live_states, m_fixture->live_states()); }
    PLACED* m_fixture;
    uint64_t m_initial_mask;
    std::vector<std::string> m_script;
};

// The hill-climb runs: xICP off (so every refresh reaches the host) and no sweep.
struct LATE_FLOW_SWITCHES {
    // Tests set these up before the fixture and outside its block, so the switches hold from its
    // construction to its teardown.
    CFG_SCOPED_OVERRIDE no_xicp{"fsyn_disable_experimental_icp", "on"};
    CFG_SCOPED_OVERRIDE no_sweep{"fsyn_disable_netlist_sweeper", "on"};
};

// "1100 0000" for the host's incremental-placement steps.
std::string host_refreshes(const RUVE_HOST_ENV* env) {
    // One group of four digits for each recorded call, in the order of the calls. "1100" is a
    // refresh with both placement steps, "0000" one with neither; the tables use these two to tell
    // iterations with placement from restores and from iterations without it.
    std::string out;
    for (const RUVE_HOST_ICP_CALL& c : env->m_icp_calls) {
        if (!out.empty()) out += ' ';
        out += c.do_icp ? '1' : '0';
        out += c.do_post_icp ? '1' : '0';
        out += c.end_of_flow ? '1' : '0';
        out += c.reg_pack ? '1' : '0';
    }
    return out;
}

struct HILL_CASE {
    const char* parameters;
    const char* script;
    char final_mask;  // '0' the initial one
    // Final figure minus the initial 10, so 'c' gives 3 and a return to the initial netlist gives
    // 0.
    int improvement;
    const char* refreshes;
    const char* decision;  // final-decision line, "" for none
    // Makes the host's placement steps fail during the run, to reach the branch that gives up the
    // result.
    bool fail_icp_steps;
};

// Runs work() over whole scripts and compares the final mask, the host's refreshes and the printed
// decision. A return to an earlier state shows up as an extra "0000": the RESTORE_NETLIST=0 row
// has one less than its twin, as it skips the last restore, yet ends on the initial mask too
// because no iteration was accepted.
TEST(RuveAlgorithmBase, HillClimbTable) {
    // First row: a (12) beats 10 and becomes the best, b (11) doesn't, c (13) is the new best, and
    // d and d (9) are two iterations without gain, the limit set by HCI=2. The run goes back to c,
    // hence five "1100" and one "0000". With FOM=5 a figure must reach 15, so a, e and c are all
    // refused. With ICP_AT_END=1 and "a c e" the iterations go without placement and one "1100"
    // follows; if that step fails, even the 14 of e is given up.
    const HILL_CASE cases[] = {
        {"NP=1:NI=5:HCI=2", "a b c d d", 'c', 3, "1100 1100 1100 1100 1100 0000", "!!!    NOT restoring initial netlist", false},
        {"NP=1:NI=5:HCI=5:HC_CUT=1", "a b", 'a', 2, "1100 1100 0000", "!!!    NOT restoring initial netlist", false},
        {"NP=1:NI=5:HCI=5:HC_CUT=0", "d", '0', 0, "1100 0000", "!!!    NOT restoring initial netlist", false},
        {"NP=1:NI=3:HCI=3:FOM=5", "a e c", '0', 0, "1100 1100 1100 0000 0000", "!!!    restoring initial netlist", false},
        {"NP=1:NI=3:HCI=3:FOM=5:RESTORE_NETLIST=0", "a e c", '0', 0, "1100 1100 1100 0000",
         "!!!    NOT restoring initial netlist", false},
        {"NP=1:NI=3:HCI=3:ICP_AT_END=1", "a c e", 'e', 4, "0000 0000 0000 1100", "!!!    NOT restoring initial netlist",
         false},
        {"NP=1:NI=3:HCI=3:ICP_AT_END=1", "a c e", '0', 0, "0000 0000 0000 1100 0000",
         "!!!    ICP failed, restoring initial netlist", true},
        {"NP=2:NI=1:ICP_AT_END=1", "a c", 'c', 3, "0000 1100", "!!!    NOT restoring initial netlist", false},
        {"NP=3", "none none none", '0', 0, "", "!!!    NOT restoring initial netlist", false},
        {"NP=0", "", '0', 0, "", "", false},
        // A figure exactly the best plus the margin is accepted.
        {"NP=1:NI=1:FOM=2", "a", 'a', 2, "1100", "!!!    NOT restoring initial netlist", false},
    };
    for (const HILL_CASE& c : cases) {
        SCOPED_TRACE(std::string(c.parameters) + " / " + c.script);
        SCOPED_TEMP_CWD cwd;
        ASSERT_TRUE(cwd.ok());
        LATE_FLOW_SWITCHES switches;
        MSG_CAPTURE capture;
        {
            // The fixture lives in an inner block so that its teardown is over before the internal
            // errors are checked and the directory is emptied. Errors posted while it is destroyed
            // are therefore counted as well.
            PLACED f;
            ASSERT_TRUE(f.ok());
            const uint64_t initial_mask = f.lut_mask();
            // Set after the fixture is ready, so its own setup isn't hit by the failing steps.
            f.env->m_fail_icp_steps = c.fail_icp_steps;
            RUVE_ALGORITHM_PARAMETERS p;
            p.read_parameters_from_string(c.parameters);
            SCRIPTED algorithm(&f, &p, c.script);
            TRACE_CAPTURE trace;
            // The counter is shared by all algorithms of the process, so the test compares with
            // its value before the run and not with a fixed number.
            const int algo_id = RUVE_ALGORITHM_BASE::m_algo_id;
            EXPECT_EQ(algorithm.work(), 1);

            EXPECT_EQ(f.lut_mask(), c.final_mask == '0' ? initial_mask : mask_of(c.final_mask));
            // The run keeps a result exactly when it ends on an iteration's edits.
            EXPECT_EQ(algorithm.result_kept(), c.final_mask != '0');
            EXPECT_EQ(host_refreshes(f.env), c.refreshes);
            // The bound of two is checked on the states sampled during the run. Once work()
            // returns, none may remain, neither in memory nor as a file in the working directory.
            EXPECT_LE(algorithm.m_max_live_states, 2);
            EXPECT_EQ(f.live_states(), 0);
            EXPECT_EQ(state_files_in_cwd(), 0);
            EXPECT_EQ(RUVE_ALGORITHM_BASE::m_algo_id, algo_id + 1);
            EXPECT_EQ(algorithm.get_algo_id(), algo_id + 1);
            const std::vector<MSG_RECORD> end = messages_with_id(capture, "ICSYN_PHYSICAL_SYNTHESIS_ALGO_END_SLACK");
            ASSERT_EQ(end.size(), 1u);
            // The -1 takes the place of the algorithm's name, the message's first argument, which
            // is text and not a number.
            EXPECT_EQ(int_args(end[0]), (std::vector<long long>{-1, c.improvement}));
            EXPECT_EQ(messages_with_id(capture, "ICSYN_PHYSICAL_SYNTHESIS_ALGO_START").size(), 1u);
            if (*c.decision) {
                EXPECT_EQ(trace.lines_starting_with(c.decision).size(), 1u);
            } else {
                // With NP=0 no pass runs, so nothing is decided; the initial state is saved all
                // the same.
                EXPECT_EQ(count_lines_containing(trace, "!!! check if restore"), 0);
                EXPECT_EQ(count_lines_containing(trace, "Saving Present State..."), 1);
            }
            if (std::string(c.parameters) == "NP=3") {
                // This line carries the counter's value from before the run, one less than
                // get_algo_id() returns afterwards. All three passes start although none changes
                // anything, and no refresh is asked of the host.
                EXPECT_EQ(count_lines_containing(trace, "SCRIPTED(" + std::to_string(algo_id) + ") running Pass"), 3);
                EXPECT_EQ(trace.lines_starting_with("Pass 2 is terminated").size(), 1u);
            }
        }
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
        cwd.remove_contents();
    }
}

// One end message is due, and its kind depends on the flow and on the algorithm: the slack form by
// default, the area form in the cluster-retry flow, the short form when the algorithm declines to
// print an improvement. A flat flow posts none.
TEST(RuveAlgorithmBase, EndMessagesByFlowAndAlgorithm) {
    struct CASE {
        bool flat;
        bool cluster_retry_only;
        bool print_improvement;
        const char* expected_id;  // "" for no end message at all
    } cases[] = {
        {false, false, true, "ICSYN_PHYSICAL_SYNTHESIS_ALGO_END_SLACK"},
        {false, true, true, "ICSYN_PHYSICAL_SYNTHESIS_ALGO_END_AREA"},
        {false, false, false, "ICSYN_PHYSICAL_SYNTHESIS_ALGO_END_SHORT"},
        {true, false, true, ""},
    };
    for (const CASE& c : cases) {
        SCOPED_TEMP_CWD cwd;
        LATE_FLOW_SWITCHES switches;
        MSG_CAPTURE capture;
        {
            PLACED f;
            ASSERT_TRUE(f.ok());
            if (c.cluster_retry_only) {
                // The late flow is switched off first so that the cluster-retry flow is the one
                // left on.
                f.flow(LATE_FSYN_FLOW, false);
                f.flow(CLUSTER_RETRY_FSYN_FLOW, true);
            }
            EXPERT_ACCESS::set_flat(f.expert, c.flat);
            RUVE_ALGORITHM_PARAMETERS p;
            // A worse netlist kept: in flow 3 the area message shows no
            // negative count however the run went.
            p.read_parameters_from_string("NP=1:NI=1:FOM=-5:RESTORE_NETLIST=0");
            // The figure falls from 10 to 9. The margin of -5 accepts anything from 5 upwards, so
            // the worse netlist is kept.
            SCRIPTED algorithm(&f, &p, "d");
            algorithm.m_print_improvement = c.print_improvement;
            algorithm.work();
            int ends = 0;
            // Counts end messages of any kind by their common prefix, so a second one of another
            // kind would be noticed, which a search for the expected id alone would miss.
            for (const MSG_RECORD& r : capture.messages()) ends += r.id.rfind("ICSYN_PHYSICAL_SYNTHESIS_ALGO_END", 0) == 0;
            // Covers the start and progress messages as well: in a flat flow the algorithm has to
            // be silent from beginning to end.
            int icsyn = 0;
            for (const MSG_RECORD& r : capture.messages()) icsyn += r.id.rfind("ICSYN_", 0) == 0;
            if (*c.expected_id) {
                EXPECT_EQ(ends, 1);
                const std::vector<MSG_RECORD> end = messages_with_id(capture, c.expected_id);
                ASSERT_EQ(end.size(), 1u) << c.expected_id;
                if (c.cluster_retry_only) {
                    // After the name's -1 come two counts, both 0 here although the figure got
                    // worse.
                    EXPECT_EQ(int_args(end[0]), (std::vector<long long>{-1, 0, 0}));
                }
                if (!c.print_improvement) {
                    // The short form carries the name and no figures.
                    EXPECT_EQ(end[0].args.size(), 1u);
                }
            } else {
                EXPECT_EQ(icsyn, 0);
            }
        }
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
        cwd.remove_contents();
    }
}

TEST(RuveAlgorithmBase, ProgressMessageOncePerHourOfWallClock) {
    SCOPED_TEMP_CWD cwd;
    LATE_FLOW_SWITCHES switches;
    MSG_CAPTURE capture;
    {
        PLACED f;
        ASSERT_TRUE(f.ok());
        RUVE_ALGORITHM_PARAMETERS p;
        p.read_parameters_from_string("NP=1:NI=3:HCI=3");
        SCRIPTED algorithm(&f, &p, "a c e");
        // Counted from zero. The clock jumps inside the first iteration and then moves on at its
        // normal pace, so one message is expected from the three iterations.
        algorithm.m_advance_clock_in_call = 0;  // the first iteration takes an hour
        algorithm.work();
        const std::vector<MSG_RECORD> progress = messages_with_id(capture, "ICSYN_PHYSICAL_SYNTHESIS_ALGO_PROGRESS");
        ASSERT_EQ(progress.size(), 1u);
        EXPECT_EQ(progress[0].args.size(), 5u);
        EXPECT_EQ(progress[0].args[0].text, "SCRIPTED");
        // After the name come 1 and 1, which fit the one pass of NP=1, then 2 and 3, which fit the
        // second of NI=3 iterations: the hour spent in the first is noticed at the next one.
        EXPECT_EQ(int_args(progress[0]), (std::vector<long long>{-1, 1, 1, 2, 3}));
    }
    EXPECT_TRUE(capture.internal_errors().empty());
    cwd.remove_contents();
}

// The label joins the short name with the pass and the iteration, both counted from zero. A name
// of 19 characters still fits; from 20 on a fixed text replaces the whole label, numbers included.
TEST(RuveAlgorithmBase, ViewerPauseLabelsPerIteration) {
    struct CASE {
        const char* name;
        const char* label;
    } cases[] = {
        {"SCRIPTED", "POST-SCRIPTED_0_0"},
        {"ABCDEFGHIJKLMNOPQRS", "POST-ABCDEFGHIJKLMNOPQRS_0_0"},  // 19 characters
        {"ABCDEFGHIJKLMNOPQRST", "ALGO_SHORT_NAME_TOO_LONG"},     // 20 characters
    };
    for (const CASE& c : cases) {
        SCOPED_TEMP_CWD cwd;
        LATE_FLOW_SWITCHES switches;
        // The three switches are set before the fixture, whose expert owns the link to the viewer.
        // With the output sent to a file, no viewer has to be listening.
        CFG_SCOPED_OVERRIDE viewer("fsyn_enable_zorvath", "on");
        CFG_SCOPED_OVERRIDE recording("fsyn_redirect_zv_to_file", "on");
        CFG_SCOPED_OVERRIDE pauses("fsyn_dump_zorvath_netlist_after_every_iteration", "on");
        MSG_CAPTURE capture;
        {
            PLACED f;
            ASSERT_TRUE(f.ok());
            RUVE_ALGORITHM_PARAMETERS p;
            p.read_parameters_from_string("NP=1:NI=1");
            // An iteration that changes nothing still gets its pause, so "none" is enough here.
            SCRIPTED algorithm(&f, &p, "none");
            algorithm.m_name = c.name;
            algorithm.work();
            EXPECT_EQ(f.expert->get_fsyn_zorvath()->get_pause_labels(), std::vector<std::string>{c.label});
        }
        EXPECT_TRUE(capture.internal_errors().empty());
        cwd.remove_contents();
    }
}

TEST(RuveAlgorithmBase, ChangeLogAskedOfTheApiAfterRestores) {
    // Every pass but the last ends with a return to the best state, which
    // gives the API a new change log; the next iterations write to that one.
    SCOPED_TEMP_CWD cwd;
    LATE_FLOW_SWITCHES switches;
    MSG_CAPTURE capture;
    {
        // The last argument asks for a fixture that writes a change log; the assertion below makes
        // sure it does, as the test would prove nothing otherwise.
        PLACED f(27, std::string(), true);
        ASSERT_TRUE(f.ok());
        ASSERT_TRUE(f.api->is_fsyn_write_log_required());
        RUVE_ALGORITHM_PARAMETERS p;
        p.read_parameters_from_string("NP=3:NI=2:HCI=1");
        // Each pass gains and then loses: a (12) then d (9), back to a; c (13) then d, back to c;
        // e (14) then d, back to e. Every return is a "0000" after two "1100". An iteration after
        // a return that still wrote to the old log would show up as an internal error or a wrong
        // final mask.
        SCRIPTED algorithm(&f, &p, "a d c d e d");
        algorithm.work();
        EXPECT_EQ(f.lut_mask(), mask_of('e'));
        EXPECT_EQ(f.live_states(), 0);
        EXPECT_EQ(host_refreshes(f.env), "1100 1100 0000 1100 1100 0000 1100 1100 0000");
    }
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    cwd.remove_contents();
}

// Asks for the incremental estimator and notes whether it is in use while it runs.
class ESTIMATING : public SCRIPTED {
public:
    using SCRIPTED::SCRIPTED;
    bool use_incremental_timing_estimation() override { return true; }
    // Looks at the estimator before the scripted step runs; both the flag and the object must be
    // there to count as in use.
    int do_iter() override {
        m_estimator_in_iteration = m_timing->get_use_itest() && m_timing->get_itest() != nullptr;
        return SCRIPTED::do_iter();
    }
    // Takes the place of the base's hook and notes that the estimator is still on when the hook is
    // called; the switch-off comes after it.
    void fini_algo() override { m_estimator_in_fini = m_timing->get_use_itest(); }
    bool m_estimator_in_iteration = false;
    bool m_estimator_in_fini = false;
};

// The estimator needs both switches and an early flow. The first two rows meet all conditions with
// the two early flows, and each of the others breaks a single one.
TEST(RuveAlgorithmBase, EstimatorOnlyDuringTheRunOfAnEarlyFlow) {
    struct CASE {
        bool new_flow;
        bool enable_ite;
        e_fsyn_flow flow;
        bool expected;
    } cases[] = {{true, true, SYN_EARLY_FSYN_FLOW, true},
                 {true, true, FIT_EARLY_FSYN_FLOW, true},
                 {true, false, SYN_EARLY_FSYN_FLOW, false},
                 {false, true, SYN_EARLY_FSYN_FLOW, false},
                 {true, true, LATE_FSYN_FLOW, false}};
    for (const CASE& c : cases) {
        SCOPED_TEMP_CWD cwd;
        LATE_FLOW_SWITCHES switches;
        CFG_SCOPED_OVERRIDE new_flow("fsyn_use_new_timing_flow", c.new_flow ? "on" : "off");
        CFG_SCOPED_OVERRIDE ite("fsyn_enable_ite", c.enable_ite ? "on" : "off");
        MSG_CAPTURE capture;
        {
            PLACED f;
            ASSERT_TRUE(f.ok());
            // The late flow is switched off before the tested one is switched on, so a single flow
            // is active. In the last row this turns the late flow off and on again.
            f.flow(LATE_FSYN_FLOW, false);
            f.flow(c.flow, true);
            RUVE_ALGORITHM_PARAMETERS p;
            p.read_parameters_from_string("NP=1:NI=1");
            // A single iteration without edits is enough, as the test looks at the estimator's
            // state and not at a result.
            ESTIMATING algorithm(&f, &p, "none");
            algorithm.work();
            EXPECT_EQ(algorithm.m_estimator_in_iteration, c.expected) << c.flow;
            EXPECT_EQ(algorithm.m_estimator_in_fini, c.expected) << c.flow;
            // Switched off right after fini_algo, whatever the override did.
            EXPECT_FALSE(f.api->get_fsyn_timing()->get_use_itest());
            EXPECT_EQ(f.api->get_fsyn_timing()->get_itest(), nullptr);
        }
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
        cwd.remove_contents();
    }
}

TEST(RuveAlgorithmBase, BaseHooksAndBehaviourTrace) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    PLACED f;
    ASSERT_TRUE(f.ok());
    PLAIN a(f.api, nullptr);
    EXPECT_EQ(a.get_shortname(), "UNKNOWN_ALGO");
    EXPECT_EQ(a.get_gui_name(), "UNKNOWN_ALGO");
    // Seven is neither the -1 of a missing parameter nor a default, so it shows who writes what:
    // the base's init_algo overwrites all four of its values whatever they hold, unlike SCRIPTED,
    // which fills in just the missing ones.
    int np = 7, icp = 7, restore = 7, ni = 7, hci = 7;
    double fom = 7;
    a.init_algo(np, icp, fom, restore);
    // No row of the key table's common defaults: the pass leaves NI and HCI.
    a.start_pass(0, ni, hci);
    EXPECT_EQ(std::vector<double>({double(np), double(icp), fom, double(restore), double(ni), double(hci)}),
              std::vector<double>({1, 1, 0.0, 1, 7, 7}));
    EXPECT_TRUE(a.print_estimated_improvement());
    EXPECT_FALSE(a.is_current_fom_close_to_optimal());
    EXPECT_FALSE(a.use_incremental_timing_estimation());
    EXPECT_EQ(a.evaluate_local_optimization(nullptr), nullptr);
    EXPECT_EQ(a.perform_local_optimization(nullptr, nullptr, nullptr), 0);
    // This has to stand before do_iter: the base version posts an internal error and returns -1,
    // as a real algorithm must supply its own.
    EXPECT_TRUE(capture.internal_errors().empty());
    EXPECT_EQ(a.do_iter(), -1);
    EXPECT_EQ(capture.internal_errors().size(), 1u);
    // A figure that is not a number never counts as better, on either side of the comparison.
    EXPECT_FALSE(a.new_fom_is_better_than_old(NAN, 1.0));
    EXPECT_FALSE(a.new_fom_is_better_than_old(1.0, NAN));
    // Started this late so that the capture holds the lines of print_behavior alone and can be
    // compared as a whole.
    TRACE_CAPTURE trace;
    a.print_behavior();
    EXPECT_EQ(trace.lines(), (std::vector<std::string>{"Behaviors:", "   timing_mode = DEFAULT",
                                                       "   xicp_modify_dest_node_on_modify_edge = 0",
                                                       "   xicp_run_init_virtual_icp_tan = 0"}));
}

// ---------------------------------------------------------------------------
// Figure of merit and slack-ratio threshold
// ---------------------------------------------------------------------------

// The chain engine analysed by the host, with every connection's ratio set.
struct RATIO_FIXTURE {
    // The members are built in the order of their declaration below: the chain must fill the
    // netlist before the engine is made over it. The analysis then creates the timing edges that
    // the setters need.
    RATIO_FIXTURE() : compile(27, nullptr), chain(compile.get_netlist(), 27, "sr|"), engine(&compile) {
        engine.api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(false, false, 1.0f, false,
                                                                                            false, false);
    }
    // Inputs without a timing edge are passed over. The tests call this first to get a neutral
    // background and then set single connections.
    void set_all(double ratio) {
        for (CDB_ATOM_NODE* node : *compile.get_netlist())
            for (CDB_ATOM_ITERM* iterm : node->get_input_terms())
                if (TDB_EDGE* e = ruve_timing_test::edge_into(engine.timing, iterm)) e->set_slack_ratio(ratio);
    }
    // False when the input has no timing edge. The callers assert the result, since a ratio that
    // was silently not set would spoil the expected figures.
    bool set(CDB_ATOM_ITERM* iterm, double ratio) {
        TDB_EDGE* e = ruve_timing_test::edge_into(engine.timing, iterm);
        if (e) e->set_slack_ratio(ratio);
        return e != nullptr;
    }
    RUVE_HOST_COMPILE compile;
    ruve_timing_test::CHAIN chain;
    ruve_timing_test::ENGINE engine;
};

TEST(RuveAlgorithmBase, EvaluateNetlistCountsCriticalConnections) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    RATIO_FIXTURE f;
    ASSERT_NE(f.engine.api, nullptr);
    f.set_all(1.0);
    ASSERT_TRUE(f.set(f.chain.into_lut, 0.0));
    // 0.25 is exact in single precision too, so it can be compared as a double below.
    ASSERT_TRUE(f.set(f.chain.into_lut_b, 0.25));
    ASSERT_TRUE(f.set(f.chain.into_last, 0.3));
    // The analyser's ratios reach the algorithms unchanged outside the early flows.
    ASSERT_DOUBLE_EQ(f.engine.timing->get_slack_ratio_of_connection(f.chain.into_lut_b), 0.25);
    PLAIN a(f.engine.api, nullptr);
    const double fom = f.engine.timing->get_figure_of_merit(false);
    // The addition to the host's figure comes from the low ratios: 0.75 to the 15th is about
    // 0.01336, so 50 x 0.98664 / 3 is about 16.4439, the number checked next. With all ratios at
    // 1.0 nothing is added.
    EXPECT_NEAR(a.evaluate_netlist(), fom + 50.0 * (1.0 - std::pow(0.75, 15)) / 3.0, 1e-9);
    EXPECT_NEAR(a.evaluate_netlist() - fom, 16.4439, 1e-4);
    f.set_all(1.0);
    EXPECT_DOUBLE_EQ(a.evaluate_netlist(), fom);
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveAlgorithmBase, SlackRatioThresholdByFraction) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    RATIO_FIXTURE f;
    ASSERT_NE(f.engine.api, nullptr);
    // The connected inputs of logic cells and registers: two clocks, two LUT
    // inputs, the last register's data.
    ASSERT_TRUE(f.set(f.chain.first->get_input_term_by_type(DB_CLOCK), 0.9));
    ASSERT_TRUE(f.set(f.chain.into_lut, 0.1));
    ASSERT_TRUE(f.set(f.chain.into_lut_b, 0.5));
    ASSERT_TRUE(f.set(f.chain.last->get_input_term_by_type(DB_CLOCK), 0.3));
    ASSERT_TRUE(f.set(f.chain.into_last, 0.7));
    PLAIN a(f.engine.api, nullptr);
    // In ascending order the five ratios are 0.1, 0.3, 0.5, 0.7 and 0.9. The results fit the
    // position fraction x 5, rounded down and held between 0 and 4: 0.2 gives position 1 and so
    // 0.3, 0.99 gives 4.95, position 4 and so 0.9. Fractions of 1.0 and above end at the largest
    // ratio, negative ones at the smallest.
    struct CASE {
        double fraction;
        double expected;
    } cases[] = {{0.1, 0.1}, {0.2, 0.3}, {0.5, 0.5}, {0.99, 0.9}, {1.0, 0.9}, {2.5, 0.9}, {-0.5, 0.1}, {0.0, 0.1}};
    // The analyser keeps ratios in single precision.
    for (const CASE& c : cases)
        EXPECT_FLOAT_EQ(static_cast<float>(a.calculate_slack_ratio_threshold(c.fraction)), static_cast<float>(c.expected))
            << c.fraction;
    EXPECT_TRUE(capture.internal_errors().empty());

    // No logic cell or register: nothing collected.
    RUVE_HOST_COMPILE empty(27, nullptr);
    // With no ratio to choose from, the result is -1.0 for any fraction tried, the same value as a
    // threshold that was not given.
    ruve_timing_test::ENGINE engine(&empty);
    PLAIN b(engine.api, nullptr);
    EXPECT_EQ(b.calculate_slack_ratio_threshold(0.1), -1.0);
    EXPECT_EQ(b.calculate_slack_ratio_threshold(1.0), -1.0);
}

TEST(RuveAlgorithmBase, RunWithoutValidTimingEndsWithClampedFigures) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    {
        // A plain dorrel compile is a flat one, which posts no algorithm
        // messages: this one keeps its LUT-input-reordering flow off.
        CFG_SCOPED_OVERRIDE no_lir("fsyn_disable_lir_in_flat_flow", "on");
        NO_TIMING_FIXTURE f;
        ASSERT_EQ(f.fom(), 2147483647);
        ruve_timing_test::ENGINE& engine = *f.engine;
        TRACE_CAPTURE trace;
        RUVE_TEST algorithm(engine.api, nullptr);
        algorithm.work();
        // The best figure is a double and may lie above the integer range. The trace line and the
        // end message show it clamped to 2147483647, and the difference of two clamped figures is
        // 0.
        EXPECT_GE(algorithm.get_best_fom(), 2147483647.0);
        EXPECT_EQ(trace.lines_starting_with("FSYN Algo TEST Estimated Slack Improvement: (2147483647 - 2147483647) = 0 ps")
                      .size(),
                  1u);
        const std::vector<MSG_RECORD> end = messages_with_id(capture, "ICSYN_PHYSICAL_SYNTHESIS_ALGO_END_SLACK");
        ASSERT_EQ(end.size(), 1u);
        EXPECT_EQ(int_args(end[0]), (std::vector<long long>{-1, 0}));
    }
    EXPECT_TRUE(capture.internal_errors().empty());
    cwd.remove_contents();
}

}  // namespace
