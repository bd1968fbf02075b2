// Asynchronous-signal pipelining: the evaluation in an early flow (messages,
// the kept set, report notes, the dump file), the execution in the late flow
// (reach, tree, chain, legalization, edits, report table).

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_pipe_async.h"
#include "host/ruve_host_env.h"
#include "suite/cfg/cfg.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_algorithm_test_support.h"
#include "tests/ruve/ruve_pipe_async_test_support.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/scoped_temp_cwd.h"

using namespace ruve_pipe_async_test;

namespace {

// Top-level text of the posted tree. The scan test also compares it with raw message records to
// pick out the evaluation parents, so it carries no indentation.
const char* const EVAL = "Automatic asynchronous signal pipelining - Evaluation Phase";
// This and the next three constants carry one level of indentation, two spaces. The expected trees
// prepend another two because these lines sit under the signal line, which is itself a child of
// EVAL.
const char* const CRITICAL = "  Signal is critical";
const char* const NOT_CRITICAL = "  Signal not critical. No action is required";
const char* const WILL = "  The signal will be pipelined in the Execution Phase";
const char* const FORCED = "  Pipelining requested by user assignment. No timing check will be performed";

// Builds the closing line of an evaluation, indented one level like the signal lines. found(1, 0)
// gives "  Found 1 asynchronous signals of which 0 will be pipelined"; the noun stays plural even
// for one signal.
std::string found(int signals, int pipelined) {
    return "  Found " + std::to_string(signals) + " asynchronous signals of which " + std::to_string(pipelined) +
           " will be pipelined";
}

// Reads the report rows from process-wide state, not from the algorithm object, so the result
// covers one run only if clear_process_state() was called before it.
std::vector<std::string> notes() {
    std::vector<std::string> out;
    for (const PIPE_ASYNC_REPORT_ENTRY& e : async_signal_report_entries) out.push_back(e.note);
    return out;
}

// One row of the evaluation table. The two callbacks run at different times: options before the
// net is built, since it decides the net's shape, and setup on the finished net, since it needs
// real atoms and terms.
struct EVAL_CASE {
    const char* name;
    std::function<void(RESET_NET_OPTIONS&)> options;
    std::function<void(RESET_NET&)> setup;
    std::vector<std::string> expected_tree;  // the posted evaluation messages
    bool kept;
    std::vector<std::string> expected_notes;
};

}  // namespace

TEST(RuvePipeAsyncEvaluation, MessagesKeptSetAndNotes) {
    auto none = [](RESET_NET_OPTIONS&) {};
    // Changes the slack of the third clear only and leaves the others at the values the net was
    // built with.
    auto slack = [](int s) { return [s](RESET_NET& n) { n.timed->set_edge(n.clears[2], s, 0.1f); }; };
    const std::string s_sig = "  Asynchronous signal top|S";
    const std::vector<EVAL_CASE> cases = {
        {"worst slack 250", none, [](RESET_NET&) {},
         {EVAL, s_sig, std::string("  ") + CRITICAL, std::string("  ") + WILL, found(1, 1)}, true, {}},
        {"all clears at 251", none,
         [](RESET_NET& n) {
             // Every clear has to move, because one clear left at 250 would keep the signal
             // critical. 250 is still critical and 251 is not, so this row and the one before it
             // pin both sides of the threshold.
             for (CDB_ATOM_ITERM* c : n.clears) n.timed->set_edge(c, 251, 0.1f);
         },
         {EVAL, s_sig, std::string("  ") + NOT_CRITICAL, found(1, 0)}, false,
         {"Asynchronous signal does not require pipelining"}},
        {"one clear below the threshold", none, slack(-30),
         {EVAL, s_sig, std::string("  ") + CRITICAL, std::string("  ") + WILL, found(1, 1)}, true, {}},
        {"703 = 0 forces", none,
         [](RESET_NET& n) {
             // With all clears at 251 the signal would fail the timing check, so being kept here
             // can only come from the setting on S's output name.
             for (CDB_ATOM_ITERM* c : n.clears) n.timed->set_edge(c, 251, 0.1f);
             n.s_out()->get_instance_name()->set_int_option(ACF_SETTING_703, 0);
         },
         {EVAL, s_sig, std::string("  ") + FORCED, std::string("  ") + WILL, found(1, 1)}, true, {}},
        {"703 = -1 does not force", none,
         [](RESET_NET& n) {
             // Same slacks as the forced row, so the value -1 is the only difference. The signal
             // goes through the timing check as usual and is dropped as not critical.
             for (CDB_ATOM_ITERM* c : n.clears) n.timed->set_edge(c, 251, 0.1f);
             n.s_out()->get_instance_name()->set_int_option(ACF_SETTING_703, -1);
         },
         {EVAL, s_sig, std::string("  ") + NOT_CRITICAL, found(1, 0)}, false,
         {"Asynchronous signal does not require pipelining"}},
        {"S also feeds D1's data input", [](RESET_NET_OPTIONS& o) { o.data_fanouts = 1; }, [](RESET_NET&) {},
         {EVAL, s_sig, std::string("  ") + CRITICAL,
          "    Signal fans out to non asynchronous inputs at node top|D1. No action will be taken", found(1, 0)},
         false, {"Asynchronous signal was not pipelineable"}},
        {"clock not global", [](RESET_NET_OPTIONS& o) { o.s_clock_global = 0; }, [](RESET_NET&) {},
         {EVAL, s_sig, std::string("  ") + CRITICAL,
          "    Synchronization register's clock is not a global signal. No action will be taken", found(1, 0)},
         false, {"Asynchronous signal was not pipelineable"}},
        {"don't touch", none,
         [](RESET_NET& n) { n.env()->protect_oterm(n.s_out(), 13); },
         {EVAL, s_sig, std::string("  ") + CRITICAL,
          "    Netlist optimizations are not allowed on this signal (either by user assignment or because of "
          "partition boundaries). No action will be taken",
          found(1, 0)},
         false, {"Asynchronous signal was not pipelineable"}},
        {"clears driven by a LUT", [](RESET_NET_OPTIONS& o) { o.lut_source = true; }, [](RESET_NET&) {},
         {EVAL, "  Asynchronous signal top|gate", std::string("  ") + CRITICAL,
          "    No synchronization register generates this signal. No action will be taken.", found(1, 0)},
         false, {"Asynchronous signal was not pipelineable"}},
        {"D1 constrained", none,
         [](RESET_NET& n) { n.env()->set_location_constraint(n.dests[0]->get_id(), RUVE_HOST_BOX()); },
         {EVAL, s_sig, std::string("  ") + CRITICAL, found(1, 0)}, false,
         {"Skipping asynchronous signal because of location constraint"}},
        {"D3 constrained", none,
         [](RESET_NET& n) { n.env()->set_location_constraint(n.dests[2]->get_id(), RUVE_HOST_BOX()); },
         {EVAL, s_sig, std::string("  ") + CRITICAL, std::string("  ") + WILL, found(1, 0)}, false,
         {"Skipping asynchronous signal because of location constraint"}},
    };
    // Each row gets its own directory, net, captures and algorithm object, so no row depends on
    // the one before it.
    for (const EVAL_CASE& k : cases) {
        SCOPED_TRACE(k.name);
        physopt_test::SCOPED_TEMP_CWD cwd(true);
        RESET_NET_OPTIONS options;
        k.options(options);
        RESET_NET net(options);
        ASSERT_TRUE(net.ok());
        k.setup(net);
        // The kept set and the report rows live outside the algorithm object and outlast it. They
        // are emptied before the run so that the counts and notes below belong to this row.
        RUVE_PIPE_ASYNC::clear_process_state();
        net.flow(FIT_EARLY_FSYN_FLOW, true);
        // Created after the net is built and the flow is set, right before the run, because the
        // tree is compared as a whole and an extra message would fail it.
        MSG_CAPTURE capture;
        ruve_test::TRACE_CAPTURE trace;
        RUVE_ALGORITHM_PARAMETERS parameters;
        RUVE_PIPE_ASYNC algo(net.api(), &parameters);
        EXPECT_EQ(run_hooks(algo), 0);
        // Whole-vector comparison: a missing, extra or reordered message fails, not just a wrong
        // text.
        EXPECT_EQ(posted_tree(capture), k.expected_tree);
        EXPECT_EQ(async_sources.size(), k.kept ? 1u : 0u);
        // The static query must agree with the set itself. It is asked about S's output in every
        // row, including the LUT-driven one, where the signal examined is top|gate and nothing is
        // kept.
        EXPECT_EQ(RUVE_PIPE_ASYNC::static_is_critical_asynchronous_source(net.s_out()), k.kept);
        EXPECT_EQ(notes(), k.expected_notes);
        EXPECT_EQ(internal_error_texts(capture), std::vector<std::string>{});
        // A constraint on D1 stops the signal before the "will be pipelined" line, but one on D3
        // takes it out afterwards: the tree still announces pipelining while the total says 0. The
        // trace line is what explains the difference, and it must appear exactly once.
        if (std::string(k.name) == "D3 constrained") {
            EXPECT_EQ(ruve_algorithm_test::count_lines_containing(
                          trace, "fsyn_asynchronous_signals(): signal <top|S> is being removed from signal set "
                                 "because of location constraint"),
                      1);
        }
    }
    // Leaves the process-wide state empty for whichever test runs next in the same process.
    RUVE_PIPE_ASYNC::clear_process_state();
}

TEST(RuvePipeAsyncEvaluation, SwitchesBufferAndDestinationCheck) {
    physopt_test::SCOPED_TEMP_CWD cwd(true);
    {
        SCOPED_TRACE("skip timing checks");
        RESET_NET net(RESET_NET_OPTIONS{});
        ASSERT_TRUE(net.ok());
        // 5000 is far above the threshold of 250, so the signal could not be kept if the timing
        // check still ran.
        for (CDB_ATOM_ITERM* c : net.clears) net.timed->set_edge(c, 5000, 0.9f);
        // The override lasts until the end of this block, so it covers the run and does not leak
        // into the blocks below.
        CFG_SCOPED_OVERRIDE skip("fsyn_pipe_async_skip_timing_checks", "on");
        RUVE_PIPE_ASYNC::clear_process_state();
        net.flow(SYN_EARLY_FSYN_FLOW, true);
        MSG_CAPTURE capture;
        RUVE_ALGORITHM_PARAMETERS parameters;
        RUVE_PIPE_ASYNC algo(net.api(), &parameters);
        run_hooks(algo);
        // Neither the critical nor the not-critical line appears, since no timing verdict is
        // reached.
        EXPECT_EQ(posted_tree(capture),
                  (std::vector<std::string>{EVAL, "  Asynchronous signal top|S", std::string("  ") + WILL, found(1, 1)}));
        EXPECT_EQ(async_sources.size(), 1u);
    }
    {
        SCOPED_TRACE("buffered: the buffer's output is kept");
        RESET_NET_OPTIONS o;
        o.buffered = true;
        RESET_NET net(o);
        ASSERT_TRUE(net.ok());
        RUVE_PIPE_ASYNC::clear_process_state();
        net.flow(SYN_EARLY_FSYN_FLOW, true);
        MSG_CAPTURE capture;
        RUVE_ALGORITHM_PARAMETERS parameters;
        RUVE_PIPE_ASYNC algo(net.api(), &parameters);
        run_hooks(algo);
        ASSERT_EQ(async_sources.size(), 1u);
        // A kept entry is identified by atom and port together, so both are checked against the
        // buffer.
        EXPECT_EQ(async_sources.begin()->atom_id, net.buffer->get_id());
        EXPECT_EQ(async_sources.begin()->port, DB_CLKBUF_OUT);
        EXPECT_TRUE(RUVE_PIPE_ASYNC::static_is_critical_asynchronous_source(net.buffer_out()));
        // The register still drives the buffer, but only the net that reaches the clears counts as
        // the source.
        EXPECT_FALSE(RUVE_PIPE_ASYNC::static_is_critical_asynchronous_source(net.s_out()));
        EXPECT_TRUE(capture.internal_errors().empty());

        SCOPED_TRACE("a second early flow starts from an empty kept set");
        // Plants a stale entry beside the buffer's, with no clear_process_state() in between. The
        // second run has to drop it by itself: if the set were carried over, its size would be 2
        // and S would be reported as critical.
        async_sources.insert(PIPE_ASYNC_OTERM{net.s->get_id(), DB_REG_OUT});
        RUVE_PIPE_ASYNC again(net.api(), &parameters);
        run_hooks(again);
        EXPECT_EQ(async_sources.size(), 1u);
        EXPECT_FALSE(RUVE_PIPE_ASYNC::static_is_critical_asynchronous_source(net.s_out()));
    }
    {
        SCOPED_TRACE("704 ON disables the destination check");
        RESET_NET_OPTIONS o;
        o.data_fanouts = 2;
        RESET_NET net(o);
        ASSERT_TRUE(net.ok());
        // The two data fanouts would normally get the signal rejected, as in the D1 row of the
        // table test. The setting goes on S's output name and must be in place before the run.
        net.s_out()->get_instance_name()->set_bool_option(ACF_SETTING_704, true);
        RUVE_PIPE_ASYNC::clear_process_state();
        net.flow(SYN_EARLY_FSYN_FLOW, true);
        MSG_CAPTURE capture;
        RUVE_ALGORITHM_PARAMETERS parameters;
        RUVE_PIPE_ASYNC algo(net.api(), &parameters);
        run_hooks(algo);
        const std::vector<std::string> tree = posted_tree(capture);
        // Stops here on a wrong size, because the checks below index up to tree[5].
        ASSERT_EQ(tree.size(), 6u);
        EXPECT_EQ(tree[0], EVAL);
        EXPECT_EQ(tree[4], found(1, 1));
        // No indentation: the warning is a top-level message posted after the evaluation tree, not
        // a child of it. That is why the last top-level record is the one tested for warning
        // severity.
        EXPECT_EQ(tree[5], "Checks on destinations of asynchronous signal top|S have been disabled by user "
                           "assignment. The design may not behave as expected.");
        EXPECT_EQ(capture.messages().back().severity, MSG_SEVERITY_WARNING);
        EXPECT_EQ(async_sources.size(), 1u);
    }
    RUVE_PIPE_ASYNC::clear_process_state();
}

TEST(RuvePipeAsyncEvaluation, DumpFileStaysInTheWorkingDirectory) {
    // The characters '|', '/', '.' and space each become one underscore, so "a/../b" turns into
    // "a____b" with four. No path separator survives, which keeps the file in the current
    // directory.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"top|S", "fsyn_pipe_async_dump_all_non_async_fanouts.top_S.txt"},
        {"a/../b", "fsyn_pipe_async_dump_all_non_async_fanouts.a____b.txt"},
        {"../x y", "fsyn_pipe_async_dump_all_non_async_fanouts.___x_y.txt"},
    };
    for (const auto& n : names) EXPECT_EQ(RUVE_PIPE_ASYNC::dump_file_name(n.first), n.second) << n.first;
    // The signal part is cut to 200 characters. The literal is the full name with an empty signal
    // part, so 500 letters must give its length plus 200.
    EXPECT_EQ(RUVE_PIPE_ASYNC::dump_file_name(std::string(500, 'a')).size(),
              std::string("fsyn_pipe_async_dump_all_non_async_fanouts..txt").size() + 200);

    physopt_test::SCOPED_TEMP_CWD cwd(true);
    RESET_NET_OPTIONS o;
    o.data_fanouts = 2;
    // A hierarchical name with path characters in it, so the run itself, and not only
    // dump_file_name(), is tested with such a name.
    o.s_name = "top|a/../b";
    RESET_NET net(o);
    ASSERT_TRUE(net.ok());
    CFG_SCOPED_OVERRIDE dump("fsyn_pipe_async_dump_all_non_async_fanouts", "on");
    RUVE_PIPE_ASYNC::clear_process_state();
    net.flow(SYN_EARLY_FSYN_FLOW, true);
    MSG_CAPTURE capture;
    RUVE_ALGORITHM_PARAMETERS parameters;
    RUVE_PIPE_ASYNC algo(net.api(), &parameters);
    run_hooks(algo);
    const std::vector<std::string> tree = posted_tree(capture);
    // Six lines: the heading, the signal, the critical line, one line for each of D1 and D2, and
    // the total. With the dump on, the scan goes on past the first failing input.
    ASSERT_EQ(tree.size(), 6u);
    EXPECT_EQ(tree[3], "    Signal fans out to non asynchronous inputs at node top|D1. No action will be taken");
    EXPECT_EQ(tree[4], "    Signal fans out to non asynchronous inputs at node top|D2. No action will be taken");
    // Opened by relative name, so it is found only if the file was written into the temporary
    // directory.
    std::ifstream in("fsyn_pipe_async_dump_all_non_async_fanouts.top_a____b.txt");
    ASSERT_TRUE(in.good());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The header keeps the signal name as it is; only the file name is sanitized. Each node line
    // ends with a space, which the comparison includes.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "# List of nodes failing the asynchronous input test for reset signal < top|a/../b > ",
                         "top|D1 ", "top|D2 "}));
    EXPECT_TRUE(capture.internal_errors().empty());
    RUVE_PIPE_ASYNC::clear_process_state();
}

TEST(RuvePipeAsyncEvaluation, DefaultsOfTheRun) {
    physopt_test::SCOPED_TEMP_CWD cwd(true);
    RESET_NET net(RESET_NET_OPTIONS{});
    ASSERT_TRUE(net.ok());
    net.flow(FIT_EARLY_FSYN_FLOW, true);
    RUVE_ALGORITHM_PARAMETERS parameters;
    // Asks for four passes so that the check below shows the algorithm forcing a single one.
    parameters.read_parameters_from_string("NP=4");
    RUVE_PIPE_ASYNC algo(net.api(), &parameters);
    // Starting values all differ from the expected results, so a hook that leaves an output
    // untouched fails the test.
    int np = 4, ni = -1, hci = -1;
    e_ALGO_BOOL icp = -1, restore = -1;
    double fom = -1.0;
    algo.init_algo(np, icp, fom, restore);
    EXPECT_EQ(np, 1);
    EXPECT_EQ(icp, 1);
    EXPECT_EQ(restore, 0);
    EXPECT_EQ(fom, -99999.0);
    EXPECT_EQ(algo.get_slack_threshold(), 250);
    // Called after init_algo(), following the order of a real run, and before the slack ratio
    // threshold is read.
    algo.start_pass(0, ni, hci);
    EXPECT_EQ(ni, 1);
    EXPECT_EQ(hci, 1);
    EXPECT_EQ(algo.get_slack_ratio_threshold(), 0.125);
    EXPECT_EQ(algo.get_shortname(), "PIPE_ASYNC");
    EXPECT_FALSE(algo.is_placeholder());
    RUVE_PIPE_ASYNC::clear_process_state();
}

TEST(RuvePipeAsyncEvaluation, KesminLoadPortAndDorrelConstraints) {
    struct CASE {
        const char* name;
        int data;  // D1's port 0: 0 tied, 1 a constant LUT, 2 a logic LUT
        bool kept;
    };
    // The load port makes D1 take the value on its data port, so what drives that port decides the
    // outcome: a fixed value is accepted, one that can change is not.
    for (const CASE& k : {CASE{"port 0 tied", 0, true}, CASE{"constant LUT", 1, true}, CASE{"logic LUT", 2, false}}) {
        SCOPED_TRACE(k.name);
        physopt_test::SCOPED_TEMP_CWD cwd(true);
        RESET_NET_OPTIONS o;
        o.family = 51;
        RESET_NET net(o);
        ASSERT_TRUE(net.ok());
        CDB_ATOM_NODE* d1 = net.dests[0];
        // S now drives D1's load port in addition to the clears made by the net builder.
        ruve_test::connect(net.s, DB_REG_OUT, d1, DB_ASYNCH_LOAD);
        CDB_ATOM_ITERM* data = d1->add_input_term(DB_ASYNCH_DATA);
        ASSERT_NE(data, nullptr);
        if (k.data == 0) {
            data->set_vcc();
        } else {
            CDB_ATOM_NODE* lut = ruve_test::make_comb(net.timed->compile->get_netlist(), 51, "top|k");
            // 0xFFFF outputs 1 for every input combination, so the LUT is a constant. 0x6666
            // repeats the pattern 0110, the XOR of the two lowest inputs, so its output really
            // depends on them.
            lut->set_lutmask(CDB_LUTMASK(4, k.data == 1 ? 0xFFFF : 0x6666), false);
            data->insert_fanin(lut->get_output_term_by_type(DB_COMB_OUT));
        }
        RUVE_PIPE_ASYNC::clear_process_state();
        net.flow(FIT_EARLY_FSYN_FLOW, true);
        MSG_CAPTURE capture;
        RUVE_ALGORITHM_PARAMETERS parameters;
        RUVE_PIPE_ASYNC algo(net.api(), &parameters);
        run_hooks(algo);
        EXPECT_EQ(async_sources.size(), k.kept ? 1u : 0u);
        // Two scans, ports 5 then 1, each a parent of its own; the second
        // counts the whole kept set.
        std::vector<std::string> founds;
        // Keeps only the evaluation parents and takes the last child of each, which is the total
        // line.
        for (const MSG_RECORD& r : capture.messages())
            if (r.text == EVAL) founds.push_back(r.children.back().text);
        // substr(2) removes the indentation that found() adds for the flattened tree, because the
        // raw child text has none. Both scans must give the same total: 1 of 1 when kept, 1 of 0
        // when rejected.
        EXPECT_EQ(founds, std::vector<std::string>(2, found(1, k.kept ? 1 : 0).substr(2)));
        // A signal rejected in both scans has a report row from each.
        if (!k.kept) {
            ASSERT_EQ(async_signal_report_entries.size(), 2u);
            for (const PIPE_ASYNC_REPORT_ENTRY& e : async_signal_report_entries) {
                EXPECT_EQ(e.atom_id, net.s->get_id());
                EXPECT_EQ(e.note, "Asynchronous signal was not pipelineable");
            }
        }
        EXPECT_TRUE(capture.internal_errors().empty());
    }
    {
        physopt_test::SCOPED_TEMP_CWD cwd(true);
        RESET_NET_OPTIONS o;
        o.family = 27;
        RESET_NET net(o);
        ASSERT_TRUE(net.ok());
        // The same constraint on D1 makes the signal drop out in the table test, which leaves the
        // family at its default. With this family the signal must stay in the kept set.
        net.env()->set_location_constraint(net.dests[0]->get_id(), RUVE_HOST_BOX());
        RUVE_PIPE_ASYNC::clear_process_state();
        net.flow(FIT_EARLY_FSYN_FLOW, true);
        RUVE_ALGORITHM_PARAMETERS parameters;
        RUVE_PIPE_ASYNC algo(net.api(), &parameters);
        run_hooks(algo);
        EXPECT_EQ(async_sources.size(), 1u);
    }
    RUVE_PIPE_ASYNC::clear_process_state();
}
