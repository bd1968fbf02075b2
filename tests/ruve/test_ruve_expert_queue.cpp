// The expert's run queue: runs in queue order with their instance-assignment
// masks, failures reported and passed over, viewer
// labels, a null algorithm, and the one-shot netlist sweep.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "db/ruve/ruve_expert_family.h"
#include "db/ruve/ruve_inst_asgn_mgr.h"
#include "db/ruve/ruve_stats.h"
#include "db/ruve/ruve_test.h"
#include "db/ruve/ruve_timing.h"
#include "db/ruve/ruve_zorvath.h"
#include "suite/cdbio/cdbio.h"
#include "tests/ruve/ruve_algorithm_test_support.h"
#include "tests/ruve/ruve_edit_algorithm_support.h"
#include "tests/test_support.h"

using namespace ruve_test;
using namespace ruve_algorithm_test;

namespace {

struct EXPERT_QUEUE_ACCESS : RUVE_EXPERT {
    static void enable(RUVE_EXPERT* e, int id, int mask, bool on = true) {
        (e->*(&EXPERT_QUEUE_ACCESS::m_algorithm_list))[id] = on;
        (e->*(&EXPERT_QUEUE_ACCESS::m_algorithm_inst_asgn_mask))[id] = mask;
    }
};

int count_line(const std::vector<std::string>& lines, const std::string& line) {
    int n = 0;
    for (const std::string& l : lines) n += l == line;
    return n;
}

TEST(RuveExpertQueue, EmptyQueueStillResetsTheMask) {
    SCOPED_TEMP_CWD cwd(true);
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(12, nullptr);
    RUVE_API* api = api_of(compile.create_env());
    ASSERT_NE(api, nullptr);
    api->get_fsyn_inst_asgn_mgr()->set_flag_mask(8);
    const size_t before = capture.debug_lines().size();
    api->get_fsyn_expert()->run_flow();
    std::vector<std::string> lines;
    for (size_t i = before; i < capture.debug_lines().size(); ++i) lines.push_back(capture.debug_lines()[i].text);
    EXPECT_EQ(count_line(lines, "Setting instance assignment flag mask to 0x0."), 2);
    EXPECT_EQ(api->get_fsyn_inst_asgn_mgr()->get_flag_mask(), 0u);
}

TEST(RuveExpertQueue, TestAndUtilRunsInOrderWithTheirMask) {
    SCOPED_TEMP_CWD cwd(true);
    CFG_SCOPED_OVERRIDE no_xicp("fsyn_disable_experimental_icp", "on");
    MSG_CAPTURE capture;
    {
        PLACED f;
        ASSERT_TRUE(f.ok());
        EXPERT_QUEUE_ACCESS::enable(f.expert, 5, 4);
        EXPERT_QUEUE_ACCESS::enable(f.expert, 15, 0);
        const uint64_t mask = f.lut_mask();
        const int algo_id = RUVE_ALGORITHM_BASE::m_algo_id;
        f.expert->extract_test_string("TEST();UTIL();TEST(NP=2)");
        ASSERT_EQ(f.expert->get_algorithm_runs().size(), 3u);
        f.expert->run_flow();
        EXPECT_TRUE(f.expert->get_algorithm_runs().empty());
        // The harness runs between the two: with no keys it changes nothing.
        EXPECT_EQ(RUVE_ALGORITHM_BASE::m_algo_id, algo_id + 3);
        const std::vector<MSG_RECORD> starts = messages_with_id(capture, "ICSYN_PHYSICAL_SYNTHESIS_ALGO_START");
        ASSERT_EQ(starts.size(), 3u);
        std::vector<std::string> names;
        for (const MSG_RECORD& r : starts) names.push_back(r.args.at(0).text);
        EXPECT_EQ(names, (std::vector<std::string>{"test algorithm", "UTIL", "test algorithm"}));
        EXPECT_EQ(messages_with_id(capture, "ICSYN_PHYSICAL_SYNTHESIS_ALGO_END_SLACK").size(), 3u);
        const std::vector<std::string> lines = ruve_debug_lines(capture);
        EXPECT_EQ(count_line(lines, "Setting instance assignment flag mask to 0x4."), 4);
        EXPECT_EQ(count_line(lines, "Algorithm UTIL is not available in this build; run skipped"), 0);
        EXPECT_EQ(f.api->get_fsyn_inst_asgn_mgr()->get_flag_mask(), 0u);
        EXPECT_EQ(f.lut_mask(), mask);
        EXPECT_EQ(f.expert->get_current_algorithm(), nullptr);
        // A disabled algorithm in the queue is reported and still runs.
        EXPERT_QUEUE_ACCESS::enable(f.expert, 5, 0, false);
        f.expert->extract_test_string("TEST(NP=1:NI=1)");
        f.expert->run_flow();
        EXPECT_EQ(capture.internal_error_count("m_algorithm_list[alg_run.m_algorithm]"), 1);
        EXPECT_EQ(messages_with_id(capture, "ICSYN_PHYSICAL_SYNTHESIS_ALGO_START").size(), 4u);
    }
    cwd.remove_contents();
}

// Input reordering exists for family 27 only: a family-6 queue given "LIR()"
// gets no object from the factory and runs nothing.
TEST(RuveExpertQueue, ReorderingOutsideItsFamilyRunsNothing) {
    SCOPED_TEMP_CWD cwd(true);
    CFG_SCOPED_OVERRIDE no_xicp("fsyn_disable_experimental_icp", "on");
    MSG_CAPTURE capture;
    {
        PLACED f(6);
        ASSERT_TRUE(f.ok());
        EXPERT_QUEUE_ACCESS::enable(f.expert, 11, 0);
        std::string before, after, error;
        ASSERT_TRUE(cdb_netlist_to_text(*f.compile->get_netlist(), &before, &error)) << error;
        f.expert->extract_test_string("LIR()");
        ASSERT_EQ(f.expert->get_algorithm_runs().size(), 1u);
        f.expert->run_flow();
        EXPECT_TRUE(f.expert->get_algorithm_runs().empty());
        EXPECT_TRUE(messages_with_id(capture, "ICSYN_PHYSICAL_SYNTHESIS_ALGO_START").empty());
        ASSERT_TRUE(cdb_netlist_to_text(*f.compile->get_netlist(), &after, &error)) << error;
        EXPECT_TRUE(after == before);
    }
    cwd.remove_contents();
}

// An expert whose algorithm runs fail for TEST (id 5) and succeed otherwise.
class FAILING_EXPERT : public RUVE_EXPERT {
public:
    explicit FAILING_EXPERT(RUVE_ENV* env) : RUVE_EXPERT(env) {}
    bool is_flat_flow_enabled() override { return false; }
    void set_algorithms_to_run() override {}
    void run_fsyn_flat_flow(e_fsyn_flow) override {}
    RUVE_EXPERT_FAMILY_EMPTY_SCRIPTS
    bool run_algorithm(int algorithm_id, RUVE_ALGORITHM_PARAMETERS&) override {
        calls.push_back(algorithm_id);
        return algorithm_id != 5;
    }
    std::vector<int> calls;
};

TEST(RuveExpertQueue, AFailedRunIsReportedAndTheNextRuns) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(12, nullptr);
    RUVE_HOST_ENV* env = compile.create_env();
    FAILING_EXPERT* expert = mem_new_wrapper<FAILING_EXPERT>(__FILE__, env);
    EXPERT_QUEUE_ACCESS::enable(expert, 5, 0);
    EXPERT_QUEUE_ACCESS::enable(expert, 14, 0);
    expert->insert_algorithm(5, "");
    expert->insert_algorithm(14, "");
    expert->run_flow();
    EXPECT_EQ(expert->calls, (std::vector<int>{5, 14}));
    EXPECT_EQ(count_line(ruve_debug_lines(capture), "Algorithm TEST failed."), 1);
    EXPECT_EQ(capture.internal_error_count("Error - algorithm failed!"), 1);
    mem_delete_wrapper(expert);
}

// The test algorithm under another short name.
class NAMED_TEST : public RUVE_TEST {
public:
    NAMED_TEST(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters, const std::string& name)
        : RUVE_TEST(api, parameters), m_name(name) {}
    std::string get_shortname() override { return m_name; }

private:
    std::string m_name;
};

TEST(RuveExpertQueue, ViewerLabelsNullAlgorithmAndSweep) {
    SCOPED_TEMP_CWD cwd(true);
    CFG_SCOPED_OVERRIDE no_xicp("fsyn_disable_experimental_icp", "on");
    CFG_SCOPED_OVERRIDE viewer("fsyn_enable_zorvath", "on");
    CFG_SCOPED_OVERRIDE recording("fsyn_redirect_zv_to_file", "on");
    CFG_SCOPED_OVERRIDE dumps("fsyn_zorvath_dump_algorithm_netlists", "on");
    MSG_CAPTURE capture;
    {
        PLACED f;
        ASSERT_TRUE(f.ok());
        RUVE_ALGORITHM_PARAMETERS parameters;
        parameters.read_parameters_from_string("NP=1:NI=1");
        const std::string name25(25, 'N'), name26(26, 'N');
        const int first = RUVE_ALGORITHM_BASE::m_algo_id;
        EXPECT_TRUE(f.expert->run_single_algorithm(mem_new_wrapper<NAMED_TEST>(__FILE__, f.api, &parameters, name25)));
        EXPECT_TRUE(f.expert->run_single_algorithm(mem_new_wrapper<NAMED_TEST>(__FILE__, f.api, &parameters, name26)));
        const std::vector<std::string> expected = {
            "PRE-" + name25 + "(" + std::to_string(first) + ")", "POST-" + name25 + "(" + std::to_string(first) + ")",
            "ALGO_SHORT_NAME_TOO_LONG", "ALGO_SHORT_NAME_TOO_LONG"};
        EXPECT_EQ(f.expert->get_fsyn_zorvath()->get_pause_labels(), expected);

        // A null algorithm: true, nothing run, no statistics record, no mode change.
        const RUVE_TIMING_MODE mode = f.api->get_fsyn_timing()->get_timing_mode();
        const size_t labels = f.expert->get_fsyn_zorvath()->get_pause_labels().size();
        EXPECT_TRUE(f.expert->run_single_algorithm(nullptr));
        EXPECT_EQ(f.api->get_fsyn_timing()->get_timing_mode(), mode);
        EXPECT_EQ(f.api->get_fsyn_stats_mgr()->get_current_stats(), nullptr);
        EXPECT_EQ(f.expert->get_fsyn_zorvath()->get_pause_labels().size(), labels);
        EXPECT_EQ(f.expert->get_current_algorithm(), nullptr);

        f.expert->run_netlist_sweeper();
        int sweeps = 0;
        for (const std::string& line : ruve_debug_lines(capture))
            sweeps += line.rfind("Netlist sweeper performed ", 0) == 0 && line.find(" operations") != std::string::npos;
        EXPECT_EQ(sweeps, 1);
    }
    cwd.remove_contents();
}

}  // namespace

namespace {

// A run in a flow whose default is the estimator, after a run that used the
// host's analyser, switches the mode and refreshes once; the next run finds
// the mode set and refreshes nothing for it.
TEST(RuveExpertQueue, TimingModeSwitchRefreshesOnce) {
    SCOPED_TEMP_CWD cwd(true);
    CFG_SCOPED_OVERRIDE no_xicp("fsyn_disable_experimental_icp", "on");
    CFG_SCOPED_OVERRIDE full("fsyn_debug_msg_full", "on");
    MSG_CAPTURE capture;
    TRACE_CAPTURE trace;
    {
        PLACED f(6);
        ASSERT_TRUE(f.ok());
        ASSERT_TRUE(f.expert->use_tolma());
        f.flow(FIT_EARLY_FSYN_FLOW, true);
        RUVE_TIMING* timing = f.api->get_fsyn_timing();
        timing->on_flow_start(FIT_EARLY_FSYN_FLOW);
        ASSERT_EQ(timing->get_default_timing_mode(), RUVE_TIMING_MODE_TOLMA);
        timing->set_timing_mode(RUVE_TIMING_MODE_TDC);
        EXPERT_QUEUE_ACCESS::enable(f.expert, 5, 0);
        const char* refresh = "Timing mode changed - refreshing timing data structures.";
        for (int run = 0; run < 2; ++run) {
            f.expert->insert_algorithm(5, "");
            f.expert->run_flow();
            EXPECT_EQ(count_lines_containing(trace, refresh), 1) << "after run " << run;
            EXPECT_EQ(timing->get_timing_mode(), RUVE_TIMING_MODE_TOLMA);
        }
        EXPECT_EQ(messages_with_id(capture, "ICSYN_PHYSICAL_SYNTHESIS_ALGO_START").size(), 2u);
        timing->on_flow_end(FIT_EARLY_FSYN_FLOW);
    }
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    cwd.remove_contents();
}

}  // namespace

namespace {

// The LUT-copying algorithm with a figure of merit that rises at every
// evaluation, so the hill climb keeps every edit.
class KEEPING_EDIT : public EDIT {
public:
    using EDIT::EDIT;
    double evaluate_netlist() override { return ++m_figure; }

private:
    double m_figure = 0;
};

// The netlist file without the two records of the process's history that a
// restore keeps on purpose: the id counters (never lowered, so no id is used
// twice) and the names of the atoms made so far ("created_from").
std::string saved_netlist(const PLACED& f) {
    std::ostringstream out;
    std::string error;
    if (!cdb_save_netlist(*f.compile->get_netlist(), out, &error)) ADD_FAILURE() << error;
    std::istringstream in(out.str());
    std::string kept;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("counters ", 0) != 0 && line.rfind("created_from ", 0) != 0) kept += line + "\n";
    return kept;
}

// With "fsyn_force_restore" the run's edits are undone: the netlist file is
// the one before the run, byte for byte apart from the history records;
// without it the kept edits show.
TEST(RuveExpertQueue, ForcedRestoreUndoesAKeptRun) {
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "forced restore" : "no forced restore");
        SCOPED_TEMP_CWD cwd(true);
        CFG_SCOPED_OVERRIDE no_xicp("fsyn_disable_experimental_icp", "on");
        CFG_SCOPED_OVERRIDE forced("fsyn_force_restore", force ? "on" : "off");
        MSG_CAPTURE capture;
        {
            PLACED f;
            ASSERT_TRUE(f.ok());
            const std::string before = saved_netlist(f);
            RUVE_ALGORITHM_PARAMETERS parameters;
            parameters.read_parameters_from_string("NP=1:NI=2");
            EXPECT_TRUE(f.expert->run_single_algorithm(mem_new_wrapper<KEEPING_EDIT>(__FILE__, f.api, &parameters)));
            EXPECT_EQ(saved_netlist(f) == before, force);
            EXPECT_EQ(f.live_states(), 0);
        }
        EXPECT_EQ(state_files_in_cwd(), 0);
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
        cwd.remove_contents();
    }
}

// Writes "fsyn_delays.txt" with a delay for every connection of the netlist.
void write_delay_file(const CDB_ATOM_NETLIST& netlist) {
    FILE* file = std::fopen("fsyn_delays.txt", "w");
    ASSERT_NE(file, nullptr);
    for (auto it = netlist.begin_node_list(); it != netlist.end_node_list(); ++it)
        for (const CDB_ATOM_ITERM* iterm : (*it)->get_input_terms()) {
            const CDB_ATOM_OTERM* source = iterm ? iterm->get_source() : nullptr;
            if (!source || !source->get_my_node()) continue;
            std::fprintf(file, "%d ( %d %d ) -> %d ( %d %d ) = 321\n", source->get_my_node()->get_id(),
                         int(source->get_port_type()), int(source->get_index()), (*it)->get_id(),
                         int(iterm->get_port_type()), int(iterm->get_unordered_index()));
        }
    std::fclose(file);
}

// The back-annotated delays are keyed by input terms; a restore frees the
// terms, so every restore drops them, whichever route it takes (here the
// run's forced restore and a state restored through the environment), and
// what the timing layer holds afterwards names only live terms.
TEST(RuveExpertQueue, RestoresDropTheBackAnnotatedDelays) {
    for (const bool forced : {true, false}) {
        SCOPED_TRACE(forced ? "forced restore of a run" : "state restored through the environment");
        SCOPED_TEMP_CWD cwd(true);
        CFG_SCOPED_OVERRIDE no_xicp("fsyn_disable_experimental_icp", "on");
        CFG_SCOPED_OVERRIDE force("fsyn_force_restore", forced ? "on" : "off");
        CFG_SCOPED_OVERRIDE read_delays("fsyn_read_backannotated_delays", "on");
        MSG_CAPTURE capture;
        {
            PLACED f;
            ASSERT_TRUE(f.ok());
            write_delay_file(*f.compile->get_netlist());
            RUVE_TIMING* timing = f.api->get_fsyn_timing();
            ASSERT_NE(timing, nullptr);
            ASSERT_TRUE(timing->refresh_tdb_netlist(false, true));
            timing->annotate_estimated_delays_on_tdb(false, false);
            ASSERT_FALSE(timing->get_ba_delays().empty());
            // From here on the file is gone: nothing reloads the delays.
            std::remove("fsyn_delays.txt");
            if (forced) {
                RUVE_ALGORITHM_PARAMETERS parameters;
                parameters.read_parameters_from_string("NP=1:NI=2");
                EXPECT_TRUE(
                    f.expert->run_single_algorithm(mem_new_wrapper<KEEPING_EDIT>(__FILE__, f.api, &parameters)));
            } else {
                const int state = f.env->save_state();
                ASSERT_GE(state, 0);
                f.env->restore_state(state);
                f.env->clear_state(state);
            }
            EXPECT_TRUE(timing->get_ba_delays().empty());
            // The timing layer works on the restored netlist.
            ASSERT_TRUE(timing->refresh_tdb_netlist(false, true));
            timing->annotate_estimated_delays_on_tdb(false, false);
            EXPECT_EQ(f.live_states(), 0);
        }
        EXPECT_EQ(state_files_in_cwd(), 0);
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
        cwd.remove_contents();
    }
}

}  // namespace
