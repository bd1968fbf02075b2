// The manual algorithm: its defaults and viewer commands, a run driven over
// the socket by the stand-in viewer, script playback, and the answers of
// failing commands.
#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_manual.h"
#include "db/ruve/ruve_zorvath.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/ruve/ruve_viewer_test_support.h"

namespace {

using namespace ruve_viewer_test;
using ruve_retiming_test::copy_of;
using ruve_retiming_test::expect_equivalent;
using ruve_retiming_test::ff_depth;
using ruve_retiming_test::saved_text;

// The same 16 comes back in the netlist names the viewer sees, PRE-MANUAL(16) and POST-MANUAL(16),
// so a changed id must be changed in those expected lines too.
const int MANUAL_ID = 16;

// A manual algorithm over the fixture's engine with `parameters`.
struct MANUAL_RUN {
    // The text is parsed before the algorithm is built, so the constructor of RUVE_MANUAL already
    // finds the parsed values behind the pointer it gets.
    MANUAL_RUN(RUVE_API* api, const std::string& text) {
        parameters.read_parameters_from_string(text);
        manual.reset(new RUVE_MANUAL(api, &parameters));
    }
    // Declared ahead of `manual` on purpose: members are destroyed in reverse order, so the
    // algorithm goes before the parameters it was given a pointer to.
    RUVE_ALGORITHM_PARAMETERS parameters;
    std::unique_ptr<RUVE_MANUAL> manual;
};

// The registers after the backward push across l4: r0a, r0b, the two new
// ones on l4's inputs, z, and r1, left without fanout for the sweeper.
const int PUSHED_REGISTERS = 6;

// Null entries met during the walk are not counted; each comparison adds 0 or 1.
int atoms_of(const CDB_ATOM_NETLIST& netlist) {
    int atoms = 0;
    for (CDB_ATOM_NODE* node : netlist) atoms += node != nullptr;
    return atoms;
}

// Either predicate is enough, because some register kinds answer is_ff() but not is_lcell_ff(). A
// node that answers both still adds only 1.
int registers_of(const CDB_ATOM_NETLIST& netlist) {
    int registers = 0;
    for (CDB_ATOM_NODE* node : netlist) registers += node->is_ff() || node->is_lcell_ff();
    return registers;
}

// The commands are registered and removed inside the inner block. The algorithm is gone before
// v.finish() and before the transcript is read, so the remove_command lines must be there by then.
TEST(RuveManual, DefaultsAndTheSevenViewerCommands) {
    VIEWER_FIXTURE v(SWITCHES{{"fsyn_enable_zorvath", "on"}, {"fsyn_redirect_zv_to_file", "on"}});
    MSG_CAPTURE capture;
    v.build();
    ASSERT_TRUE(v.fixture->ok());
    {
        MANUAL_RUN run(v.placed().api, "");
        EXPECT_FALSE(run.manual->is_placeholder());
        EXPECT_EQ(run.manual->get_shortname(), "MANUAL");
        EXPECT_EQ(run.manual->get_gui_name(), "manual operations");
        EXPECT_EQ(run.manual->get_file_name(), RUVE_MANUAL_OPS_FILE);
        // The starting values differ from the expected results, so an output that init_algo or
        // start_pass leaves untouched fails its check.
        int np = -1, icp = -1, ni = -1, hci = -1, restore = -1;
        double fom = -1.0;
        run.manual->init_algo(np, icp, fom, restore);
        run.manual->start_pass(0, ni, hci);
        EXPECT_EQ(np, 1);
        EXPECT_EQ(icp, 0);
        EXPECT_EQ(fom, -99999.0);
        EXPECT_EQ(restore, 0);
        EXPECT_EQ(ni, 99999);
        EXPECT_EQ(hci, 99999);
        // Viewer command ids map to the algorithm's own command numbers, here with an offset of 3:
        // viewer command 5, the backward push, is number 2. The first three viewer ids, 0 to 2,
        // are not in the map.
        EXPECT_EQ(run.manual->get_callbacks()->get_command_ids(),
                  (std::map<int, int>{{3, 0}, {4, 1}, {5, 2}, {6, 3}, {7, 4}, {8, 5}, {9, 6}}));
        run.manual->fini_algo();
    }
    v.finish();
    const std::vector<std::string> t = recorded_transcript();
    // The texts pin the name and help line of each command as well as its id. Removal is expected
    // in the same rising order as registration, 3 to 9.
    EXPECT_TRUE(in_order(t, {"command 3 fom | Returns the current figure-of-merit from fsyn_api.",
                             "command 4 forward_push | Forward push across a combinational node.",
                             "command 5 backward_push | Backward push across a combinational node.",
                             "command 6 demux | Demux a register.", "command 7 split | Split the fanout of a node.",
                             "command 8 resyn | Resynthesize a cone of logic.",
                             "command 9 play | Playback a manual fsyn script.", "remove_command 3", "remove_command 4",
                             "remove_command 5", "remove_command 6", "remove_command 7", "remove_command 8",
                             "remove_command 9"}));
    EXPECT_TRUE(capture.internal_errors().empty());
}

// The whole path is run here: the expert runs the late flow, the algorithm stops for the viewer,
// and the viewer's script sends commands that edit the netlist. The checks then cover both the
// resulting netlist and the conversation.
TEST(RuveManual, AViewerDrivesABackwardPushEndToEnd) {
    // Without the sweeper, which would fold the two-input cone in front of
    // the new registers into one LUT after the iteration.
    VIEWER_FIXTURE v(SWITCHES{{"fsyn_enable_zorvath", "on"},
                              {"fsyn_zorvath_dump_algorithm_netlists", "on"},
                              {"fsyn_disable_experimental_icp", "on"},
                              {"fsyn_disable_netlist_sweeper", "on"}});
    MSG_CAPTURE capture;
    // The viewer starts and is seen listening before the fixture is built, so the socket exists
    // before the code under test can try to connect.
    VIEWER_THREAD viewer({});
    ASSERT_TRUE(viewer.listening);
    v.build();
    ASSERT_TRUE(v.fixture->ok());
    const std::string l4 = std::to_string(v.fixture->atom("l4")->get_id());
    // The script can be set only now because l4 gets its id when the fixture is built. The first
    // resume moves on from the PRE-MANUAL netlist; fom and the push are answered at MANUAL_0, and
    // the second fom at MANUAL_1 shows the effect of the push.
    viewer.viewer.set_script({"resume", "fom", "backward_push " + l4, "resume", "fom", "resume"});
    // These two values are the baseline: the push takes the register depth from 4 to 3 and the
    // figure-of-merit from -1000 to 0.
    EXPECT_EQ(ff_depth(*v.fixture->netlist()), 4);
    EXPECT_EQ(v.fixture->fom(), -1000);
    // The run edits the fixture's netlist in place, so the copy for the later comparison must be
    // taken before it.
    const std::unique_ptr<CDB_ATOM_NETLIST> before = copy_of(*v.fixture->netlist());
    // The algorithm must be enabled and put into the late part before the flow is run, because the
    // flow string itself does not name it.
    EXPERT_QUEUE_ACCESS::enable(v.placed().expert, MANUAL_ID);
    EXPERT_QUEUE_ACCESS::set_late_part(v.placed().expert, "MANUAL()");
    v.placed().expert->run_fsyn_test_string_flow(LATE_FSYN_FLOW);
    EXPECT_EQ(ff_depth(*v.fixture->netlist()), 3);
    EXPECT_EQ(registers_of(*v.fixture->netlist()), PUSHED_REGISTERS);
    // r1 stays in the netlist without fanout only because the sweeper is switched off above; that
    // is why it still counts among the six registers.
    CDB_ATOM_NODE* r1 = v.fixture->atom("r1");
    ASSERT_NE(r1, nullptr);
    EXPECT_FALSE(r1->get_output_term_by_type(DB_REG_OUT)->has_fanout());
    // The circuit starts with four registers, r0a, r0b, r1 and z, and ends with six. The atom
    // count must therefore grow by 6 - 4 = 2, which also shows that no other atom was added or
    // lost.
    EXPECT_EQ(atoms_of(*v.fixture->netlist()), atoms_of(*before) + PUSHED_REGISTERS - 4);
    expect_equivalent(*before, *v.fixture->netlist(), "after the viewer's backward push");
    v.finish();
    // The transcript belongs to the viewer and is handed out by reference, so it is read only
    // after its thread has been joined.
    const std::vector<std::string>& t = viewer.join();
    EXPECT_TRUE(viewer.served) << viewer.error;
    // "sent 3 " ends in a blank because fom carries no argument, while the push, command 5, is
    // followed by the atom id.
    EXPECT_TRUE(in_order(t, {"begin_netlist PRE-MANUAL(16)", "begin_netlist MANUAL_0", "sent 3 ",
                             "message FOM = -1000.000000", "sent 5 " + l4, "message Backward push succeeded.",
                             "begin_netlist MANUAL_1", "sent 3 ", "message FOM = 0.000000",
                             "begin_netlist POST-MANUAL(16)"}));
    EXPECT_TRUE(capture.internal_errors().empty());
}

// One script case: the file's text, the parameter string, what do_iter
// returns and the trace lines that must (and must not) appear.
struct SCRIPT_CASE {
    const char* what;
    // Name under which the text is written. It need not be the file the algorithm opens, which is
    // how the missing-file case works.
    std::string file;
    std::string text;
    const char* parameters;
    // Expected result of the first do_iter(). A value of 1 also switches on the netlist checks at
    // the end of the loop.
    int operations;
    std::vector<std::string> traced;
    std::vector<std::string> not_traced;
};

TEST(RuveManual, ScriptsArePlayedOnce) {
    // Marker for the id of l4, which is known only once each case has built its fixture. It is
    // replaced in the script and in the expected trace lines alike.
    const std::string l4 = "<L4>";
    // Arguments are read across line ends, so "demux" followed by "17" on the next line is one
    // command. A keyword at the end of the file gets an empty argument, not the one of the command
    // before it. Commands that are attempted but fail do not count as operations, and an empty
    // FILE= falls back to the default name.
    const std::vector<SCRIPT_CASE> cases = {
        {"bp", RUVE_MANUAL_OPS_FILE, "bp <L4>\n", "", 1, {"Backward push (params: <L4>)", "1 operations performed."}, {}},
        {"viewer names are no keywords", RUVE_MANUAL_OPS_FILE, "forward_push 5\n", "", 0, {"Read: forward_push {5}"},
         {"Attempting"}},
        {"the argument on the next line", RUVE_MANUAL_OPS_FILE, "demux\n17\n", "", 0,
         {"Demux (params: 17)", "Attempting a single demux on atom 17."}, {}},
        {"a last keyword alone", RUVE_MANUAL_OPS_FILE, "bp <L4>\nfp\n", "", 1,
         {"Forward push (params: )", "A node ID is required."}, {"Forward push (params: <L4>)"}},
        {"a missing file", "other.txt", "bp <L4>\n", "", 0,
         {"Could not open fsyn manual file.  No manual operations performed."}, {"Backward push"}},
        {"FILE= keeps the default", RUVE_MANUAL_OPS_FILE, "bp <L4>\n", "FILE=", 1, {"Backward push (params: <L4>)"}, {}},
        {"FILE names the script", "ops.txt", "bp <L4>\n", "FILE=ops.txt", 1,
         {"Opening FSYN manual file 'ops.txt' for playback.", "Backward push (params: <L4>)"}, {}},
    };
    for (const SCRIPT_CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own fixture, since a successful push changes the netlist. The
        // missing-file case also relies on default scripts written by earlier cases not being
        // found here.
        VIEWER_FIXTURE v(SWITCHES{{"fsyn_read_manual_ops_file", "on"}, {"fsyn_debug_msg_full", "on"}});
        MSG_CAPTURE capture;
        ruve_test::TRACE_CAPTURE trace;
        v.build();
        ASSERT_TRUE(v.fixture->ok());
        const std::string id = std::to_string(v.fixture->atom("l4")->get_id());
        std::string text = c.text;
        // The loop ends because an id consists of digits and so cannot bring the marker back.
        for (size_t at; (at = text.find(l4)) != std::string::npos;) text.replace(at, l4.size(), id);
        { std::ofstream(c.file) << text; }
        const std::unique_ptr<CDB_ATOM_NETLIST> before = copy_of(*v.fixture->netlist());
        MANUAL_RUN run(v.placed().api, c.parameters);
        EXPECT_EQ(run.manual->do_iter(), c.operations);
        EXPECT_EQ(run.manual->do_iter(), 0);  // played once
        const std::vector<std::string> lines = trace.lines();
        // Counts the trace lines that contain the wanted text. The text is taken by value so that
        // replacing the marker leaves the case table as it is.
        auto count = [&](std::string wanted) {
            for (size_t at; (at = wanted.find(l4)) != std::string::npos;) wanted.replace(at, l4.size(), id);
            int n = 0;
            for (const std::string& line : lines) n += line.find(wanted) != std::string::npos;
            return n;
        };
        for (const std::string& line : c.traced) EXPECT_GE(count(line), 1) << line;
        for (const std::string& line : c.not_traced) EXPECT_EQ(count(line), 0) << line;
        // One opening attempt over both do_iter() calls, even where the file could not be opened:
        // a failed attempt is not repeated.
        EXPECT_EQ(count("Opening FSYN manual file"), 1);
        if (c.operations == 1) {
            EXPECT_EQ(ff_depth(*v.fixture->netlist()), 3);
            EXPECT_EQ(registers_of(*v.fixture->netlist()), PUSHED_REGISTERS);
            EXPECT_EQ(atoms_of(*v.fixture->netlist()), atoms_of(*before) + PUSHED_REGISTERS - 4);
            expect_equivalent(*before, *v.fixture->netlist(), c.what);
        }
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

// A valid push script lies ready under the default name, but the switch that allows reading it is
// not set, so the iteration must leave it alone.
TEST(RuveManual, WithoutScriptOrViewerAnIterationChangesNothing) {
    VIEWER_FIXTURE v(SWITCHES{});
    MSG_CAPTURE capture;
    v.build();
    ASSERT_TRUE(v.fixture->ok());
    { std::ofstream(RUVE_MANUAL_OPS_FILE) << "bp " << v.fixture->atom("l4")->get_id() << "\n"; }
    // Comparing the saved text catches any change to the netlist, not just one in the atom or
    // register count.
    const std::string before = saved_text(*v.fixture->netlist());
    MANUAL_RUN run(v.placed().api, "");
    EXPECT_FALSE(run.manual->get_read_file());
    EXPECT_EQ(run.manual->do_iter(), 0);
    EXPECT_EQ(saved_text(*v.fixture->netlist()), before);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// The callbacks are called directly, without a socket, and the answers are read back from the
// recording.
TEST(RuveManual, FailingCommandsAnswerTheViewer) {
    VIEWER_FIXTURE v(SWITCHES{{"fsyn_enable_zorvath", "on"}, {"fsyn_redirect_zv_to_file", "on"},
                              {"fsyn_debug_msg_full", "on"}});
    MSG_CAPTURE capture;
    ruve_test::TRACE_CAPTURE trace;
    v.build();
    ASSERT_TRUE(v.fixture->ok());
    const std::string l1 = std::to_string(v.fixture->atom("l1")->get_id());
    const std::string r1 = std::to_string(v.fixture->atom("r1")->get_id());
    {
        MANUAL_RUN run(v.placed().api, "");
        run.manual->callback(RUVE_MANUAL::FORWARD_PUSH, "abc");
        run.manual->callback(RUVE_MANUAL::DEMUX, l1);   // not a register
        run.manual->callback(RUVE_MANUAL::SPLIT, r1);   // not a cell
        run.manual->callback(RUVE_MANUAL::RESYN, r1);       // not a LUT
        run.manual->callback(RUVE_MANUAL::RESYN, "987654"); // no such atom
        run.manual->callback(RUVE_MANUAL::RESYN, "");
        // A number past the seven commands, 0 to 6. All that is asked of it is that it raises no
        // internal error.
        run.manual->callback(7, "x");
    }
    v.finish();
    // "Resyn failed." is listed three times because a wrong kind of atom, an unknown id and an
    // empty argument must each be answered.
    EXPECT_TRUE(in_order(recorded_transcript(),
                         {"message Forward push failed.", "message Demux node failed.", "message Split node failed.",
                          "message Resyn failed.", "message Resyn failed.", "message Resyn failed."}));
    // The resynthesis command reached the resynthesis object's single-node entry.
    const std::vector<std::string> lines = trace.lines();
    // Whole lines are compared here, not parts of lines as in the script test.
    for (const char* wanted : {"Unable to resynthesize. Node checks failed.", "Atom not found."})
        EXPECT_NE(std::find(lines.begin(), lines.end(), wanted), lines.end()) << wanted;
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveManual, TheNewRetimingOfFamilySixIsNoRetimingWorker) {
    // Declared first and so destroyed last, after everything below that may still use the
    // directory.
    physopt_test::SCOPED_TEMP_CWD cwd(true);
    CFG_SCOPED_OVERRIDE viewer("fsyn_enable_zorvath", "on");
    CFG_SCOPED_OVERRIDE recording("fsyn_redirect_zv_to_file", "on");
    CFG_SCOPED_OVERRIDE new_retiming("fsyn_enable_new_retiming", "on");
    MSG_CAPTURE capture;
    {
        ruve_algorithm_test::PLACED f(6);
        ASSERT_TRUE(f.ok());
        MANUAL_RUN run(f.api, "");
        run.manual->callback(RUVE_MANUAL::BACKWARD_PUSH, std::to_string(f.lut()->get_id()));
        // The missing worker is reported as an internal error, yet the viewer still gets an
        // ordinary failure answer. The final count of 1 shows that tearing down the run adds no
        // further error.
        EXPECT_EQ(capture.internal_error_count("result != NULL"), 1);
    }
    EXPECT_TRUE(in_order(recorded_transcript(), {"message Backward push failed."}));
    EXPECT_EQ(capture.internal_errors().size(), 1u);
}

}  // namespace
