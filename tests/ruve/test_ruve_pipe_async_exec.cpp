// Asynchronous-signal pipelining in the late flow: register reach, the tree's
// lattice and box, the chain, legalization, global demotion, the register
// edits and the report table.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_msgs.h"
#include "db/ruve/ruve_pipe_async.h"
#include "host/ruve_host_env.h"
#include "host/ruve_host_reset.h"
#include "suite/cfg/cfg.h"
#include "suite/cmp/cmp.h"
#include "suite/dev/dev.h"
#include "suite/hdb/hdb.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"
#include "suite/rdb/rdb.h"
#include "suite/tdb/tdb.h"
#include "tests/ruve/ruve_algorithm_test_support.h"
#include "tests/ruve/ruve_log_spy.h"
#include "tests/ruve/ruve_pipe_async_test_support.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/scoped_temp_cwd.h"

using namespace ruve_pipe_async_test;

namespace {

// Keeps the stage's order and its duplicates, so a test that compares the result also pins the
// order in which registers were placed and any LAB that is used twice.
std::vector<std::pair<int, int>> locations(const std::vector<PIPE_REG>& stage) {
    std::vector<std::pair<int, int>> out;
    for (const PIPE_REG& r : stage) out.push_back({r.x, r.y});
    return out;
}

// The position comes from the chip map, looked up by atom id. The checks therefore see where the
// algorithm last located the atom, not where a fixture first put it.
std::pair<int, int> lab_of(RUVE_API* api, CDB_ATOM_NODE* node) {
    RUVE_LOC location;
    api->get_fsyn_chip_map()->get_node_location(node->get_id(), &location);
    return {location.x_loc, location.y_loc};
}

// The registers between `iterm` and the register S, walking drivers back
// through register data inputs and clock-buffer inputs (a buffer is not
// counted); -1 when the walk does not reach S.
int registers_back_to(CDB_ATOM_ITERM* iterm, CDB_ATOM_NODE* s, std::vector<CDB_ATOM_NODE*>* path = nullptr) {
    // The count is the number of registers already passed when a driver is examined. For a clear
    // fed by R2, R2 by a clock buffer, the buffer by R1 and R1 by S, the walk returns 2. A clear
    // driven straight by S returns 0. When a path is given, it is filled from the clear towards S,
    // so its first entry is the register nearest the clear.
    int count = 0;
    for (CDB_ATOM_OTERM* src = iterm->get_source(); src; ++count) {
        CDB_ATOM_NODE* node = src->get_my_node();
        // Tested before the node is pushed, so S itself never appears in the path.
        if (node == s) return count;
        const bool buffer = node->is_clkbuf();
        // Cancels the loop's own increment for this step. A buffer met first takes the count to -1
        // and the increment brings it back to 0.
        if (buffer) --count;
        if (path && !buffer) path->push_back(node);
        // A clock buffer has its data on port type 68 and a register on DB_REGIN; asking for the
        // wrong one would end the walk early and look like a lost connection to S.
        CDB_ATOM_ITERM* data = node->get_input_term_by_type(buffer ? DB_INPUT_PORT_TYPE(68) : DB_REGIN, 0);
        src = data ? data->get_source() : nullptr;
        // Registers wired in a loop would never reach a null driver, so the walk gives up once
        // more than 100 registers have been counted and reports -1.
        if (count > 100) break;
    }
    return -1;
}

// The net of a table row: the instance name's path.
std::string row_net(const RDB_TABLE_OBJECT* table, int r) {
    // The first cell normally holds an instance name, whose path to the root is what the tests
    // compare, for example top|S. A cell of another kind, or one with no name set, falls back to
    // its printed text.
    const RDB_TABLE_ELEMENT* net = table->get_row(r)->get_element(0);
    const RDB_TABLE_INAME_ELEMENT* name = dynamic_cast<const RDB_TABLE_INAME_ELEMENT*>(net);
    return name && name->get_instance_name() ? name->get_instance_name()->get_hpath_to_root() : net->get_text();
}

// The reset net with S2 clearing the second half, every destination in
// LAB (6, 6) of a 12 x 12 chip.
std::unique_ptr<RESET_NET> two_sources_in_one_lab() {
    // The net is returned even when its setup failed, and then no destination has been moved.
    // Callers have to assert ok() before they use it.
    RESET_NET_OPTIONS o;
    o.grid = 12;
    o.second_source = true;
    auto net = std::make_unique<RESET_NET>(o);
    if (net->ok())
        for (CDB_ATOM_NODE* d : net->dests) net->timed->locate(d, 6, 6);
    return net;
}

// The pipelining report tables in the report's current folder.
std::vector<const RDB_TABLE_OBJECT*> report_tables(RESET_NET& net) {
    // Tables come back in folder order and objects of other kinds are skipped. The folder pointer
    // is used unchecked, so the report must already have a current folder.
    std::vector<const RDB_TABLE_OBJECT*> out;
    RDB_FOLDER* folder = net.timed->compile->get_facade()->get_report()->get_current_folder();
    for (int i = 0; i < folder->get_num_objects(); ++i)
        if (const RDB_TABLE_OBJECT* t = dynamic_cast<const RDB_TABLE_OBJECT*>(folder->get_object(i))) out.push_back(t);
    return out;
}

// Takes direct children only, in the order in which they were attached; grandchildren are not
// visited.
std::vector<std::string> child_texts(const MSG_BASE* message) {
    std::vector<std::string> out;
    for (const auto& c : message->get_children()) out.push_back(c->get_text());
    return out;
}

// Puts a reset net into the late flow and builds the algorithm on it. A test that needs its own
// analysis, edit wrapper or delay values has to mind the order: what the algorithm picks up when
// constructed must be installed first, and delay values set before this point are overwritten
// here.
struct LATE_RUN {
    explicit LATE_RUN(RESET_NET& net) : net(net) {
        net.flow(LATE_FSYN_FLOW, true);
        // With these values a hop costs 50 plus 100 for each LAB of distance, which is where the
        // reach numbers in the tests come from.
        net.api()->get_pldm()->set_params(PLDM_DELAY_PARAMS{50, 100, 0, 0});
        algo.reset(new RUVE_PIPE_ASYNC(net.api(), &parameters));
    }
    // Only a reference, so the net must be declared before the run and outlive it.
    RESET_NET& net;
    // The algorithm is given a pointer to this member. It is declared ahead of algo so that it is
    // destroyed after it.
    RUVE_ALGORITHM_PARAMETERS parameters;
    std::unique_ptr<RUVE_PIPE_ASYNC> algo;
};

}  // namespace

TEST(RuvePipeAsyncExecution, LatticeAndShrinkingBox) {
    physopt_test::SCOPED_TEMP_CWD cwd(true);
    RESET_NET_OPTIONS o;
    o.grid = 12;
    RESET_NET net(o);
    ASSERT_TRUE(net.ok());
    LATE_RUN run(net);
    // The reach sets the spacing of the lattice. In the expected list rows lie 2 apart, points in
    // a row lie 4 apart and alternate rows start at x = 2. Points that would fall at 6 appear on
    // the box edge at 4, which is why (4, 4) is listed twice; removing duplicates at this step
    // would fail the test.
    run.algo->set_pipeline_register_reach(2);
    run.algo->place_initial_pipe_regs(REGION_BOX{0, 4, 0, 4});
    EXPECT_EQ(locations(run.algo->get_pipe_regs()[0]),
              (std::vector<std::pair<int, int>>{{0, 0}, {4, 0}, {2, 2}, {4, 2}, {0, 4}, {4, 4}, {2, 4}, {4, 4}}));

    // Trace for reach 3: the x side is 10 wide, so 3 comes off both ends and leaves 3 to 7. Taking
    // 3 off both ends again would cross over (6 and 4), so x collapses to its middle, 5. Only then
    // does y, from 0 to 4, collapse to 2. One axis changes per call, and x goes first when both
    // are equally wide.
    run.algo->set_pipeline_register_reach(3);
    std::vector<std::vector<int>> boxes;
    REGION_BOX box{0, 10, 0, 4};
    for (int i = 0; i < 3; ++i) {
        // The result is fed back in, since each call shrinks the box by a single step.
        box = run.algo->shrink_bounding_box(box);
        boxes.push_back({box.min_x, box.max_x, box.min_y, box.max_y});
    }
    EXPECT_EQ(boxes, (std::vector<std::vector<int>>{{3, 7, 0, 4}, {5, 5, 0, 4}, {5, 5, 2, 2}}));
}

TEST(RuvePipeAsyncExecution, RegisterReach) {
    physopt_test::SCOPED_TEMP_CWD cwd(true);
    RESET_NET_OPTIONS o;
    o.grid = 40;
    RESET_NET net(o);
    ASSERT_TRUE(net.ok());
    LATE_RUN run(net);
    // A hop of 24 LABs costs 50 + 24 * 100 = 2450, within 2500, while 25 LABs would cost 2550.
    EXPECT_EQ(run.algo->get_register_reach(2500.0), 24);
    // One LAB already costs 150, so nothing fits into 100. This function reports that as 0;
    // raising it to 1 is left to init_pass_parameters.
    EXPECT_EQ(run.algo->get_register_reach(100.0), 0);

    struct CASE {
        const char* name;
        int acf_703;           // on S's instance, 0: none
        const char* reach_cfg;  // "fsyn_pipe_async_register_reach", null: not set
        int expected_reach;     // -1: the computed one
        bool overridden_message;
    };
    // The assignment and the switch differ in what they report. A positive assignment replaces the
    // message under the signal, a negative one is ignored, and the switch changes the reach used
    // while the message still shows the computed value.
    const CASE cases[] = {
        {"computed", 0, nullptr, -1, false},
        {"703 = 3", 3, nullptr, 3, true},
        {"703 = -2 keeps the computed reach", -2, nullptr, -1, false},
        {"switch 7", 0, "7", 7, false},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.name);
        // Lives for one iteration, so the value 7 cannot carry over into another case.
        CFG_SCOPED_OVERRIDE reach("fsyn_pipe_async_register_reach", k.reach_cfg);
        // The option stays on S's instance between iterations. Without the removal in the else
        // branch, the assignment of an earlier case would still be present when the switch is
        // tested.
        HDB_INSTANCE_NAME* s_name = net.s->get_instance_name();
        if (k.acf_703 != 0)
            s_name->set_int_option(ACF_SETTING_703, k.acf_703);
        else
            s_name->remove_option(ACF_SETTING_703);
        MSG_CAPTURE capture;
        ruve_test::TRACE_CAPTURE trace;
        // The order matters here: the source is chosen, its record is set up, and the signal
        // message is attached before init_pass_parameters runs, because that call hangs the reach
        // line under the attached message.
        run.algo->set_current_source(net.s->get_id(), DB_REG_OUT);
        run.algo->setup_curr_async_source();
        MSG_I* current = MSG_RUVE::I::FSYN_LATE_FSYN_ASYNC_PIPELINING_CURRENT_SIGNAL("top|S");
        run.algo->set_current_signal_message(current);
        run.algo->init_pass_parameters();
        // Recomputed from the target period after the pass has been initialized, so the check ties
        // the two functions together instead of fixing a number that depends on the fixture's
        // clock. The lower bound of 1 applies to the computed reach only.
        const int computed = run.algo->get_register_reach(double(run.algo->get_target_period()));
        EXPECT_EQ(run.algo->get_pipeline_register_reach(), k.expected_reach < 0 ? std::max(computed, 1) : k.expected_reach);
        const std::string expected_child =
            k.overridden_message ? "Computed register reach of " + std::to_string(computed) + " overridden to " +
                                       std::to_string(k.acf_703) + " by user assignment"
                                 : "Register reach: " + std::to_string(computed);
        // The whole list is compared, so a second reach line, or both wordings at once, would
        // fail.
        EXPECT_EQ(child_texts(current), std::vector<std::string>{expected_child});
        EXPECT_EQ(ruve_algorithm_test::count_lines_containing(
                      trace, "Asynchronous Pipelining: pipeline register reach overriden to 7"),
                  k.reach_cfg ? 1 : 0);
        // Detached before it is deleted; otherwise the algorithm, which serves the next iteration
        // too, would keep a pointer to freed memory.
        run.algo->set_current_signal_message(nullptr);
        mem_delete_wrapper(current);
        EXPECT_TRUE(capture.internal_errors().empty());
    }
    // The last case has already removed the option. Repeating it here keeps the cleanup
    // independent of how the cases are ordered.
    net.s->get_instance_name()->remove_option(ACF_SETTING_703);
}

TEST(RuvePipeAsyncExecution, ReachTooSmallBecomesOneAndDorrelReach) {
    physopt_test::SCOPED_TEMP_CWD cwd(true);
    {
        // Every distance slower than the target period: no reach qualifies.
        RESET_NET_OPTIONS o;
        o.grid = 12;
        RESET_NET net(o);
        ASSERT_TRUE(net.ok());
        LATE_RUN run(net);
        // Has to follow the construction of LATE_RUN, which sets its own delay values. A fixed
        // cost of 1000000 puts even the shortest hop beyond the target period.
        net.api()->get_pldm()->set_params(PLDM_DELAY_PARAMS{1000000, 100, 0, 0});
        ruve_test::TRACE_CAPTURE trace;
        run.algo->set_current_source(net.s->get_id(), DB_REG_OUT);
        run.algo->setup_curr_async_source();
        run.algo->init_pass_parameters();
        // The computed reach is 0 here, and the pass continues with 1 after writing the warning to
        // the trace.
        EXPECT_EQ(run.algo->get_pipeline_register_reach(), 1);
        EXPECT_EQ(ruve_algorithm_test::count_lines_containing(
                      trace, "Asynchronous Pipelining: Warning: Pipeline register reach was too small...resetting to 1 !!!"),
                  1);
    }
    {
        RESET_NET_OPTIONS o;
        o.family = 27;
        o.grid = 10;
        RESET_NET net(o);
        ASSERT_TRUE(net.ok());
        LATE_RUN run(net);
        // Targets of 2500 and 1 give the same 12, so in this range the dorrel reach does not
        // follow the period, unlike get_register_reach, where 100 is already too short for one
        // LAB.
        EXPECT_EQ(run.algo->get_register_reach_for_dorrel(2500.0), 12);
        EXPECT_EQ(run.algo->get_register_reach_for_dorrel(1.0), 12);
    }
}

TEST(RuvePipeAsyncExecution, ChainBackToTheSynchronizationRegister) {
    physopt_test::SCOPED_TEMP_CWD cwd(true);
    RESET_NET_OPTIONS o;
    o.grid = 16;
    o.destinations = 1;
    RESET_NET net(o);
    ASSERT_TRUE(net.ok());
    // S and its only destination lie 10 LABs apart on one row. With a single destination there is
    // no tree to build, and the distance has to be covered by a chain.
    net.timed->locate(net.s, 0, 0);
    net.timed->locate(net.dests[0], 10, 0);
    // Fixes the reach at 3, so the expected LABs do not depend on the delay values set by
    // LATE_RUN.
    CFG_SCOPED_OVERRIDE reach("fsyn_pipe_async_register_reach", "3");
    // The set of kept sources and the report entries are global to the process. They are cleared
    // before the source is inserted and again at the end, so that tests do not see each other's
    // entries.
    RUVE_PIPE_ASYNC::clear_process_state();
    async_sources.insert(PIPE_ASYNC_OTERM{net.s->get_id(), DB_REG_OUT});
    LATE_RUN run(net);
    MSG_CAPTURE capture;
    ruve_test::TRACE_CAPTURE trace;
    // Nothing global is demoted in this net, so the result is just the number of inserted
    // registers.
    EXPECT_EQ(run_hooks(*run.algo), 3);
    EXPECT_EQ(ruve_algorithm_test::count_lines_containing(
                  trace, "insert_pipeline_register_chain(): need chain from (0, 0) to (10 0)"),
              1);
    // The path runs from the clear back to S. Starting at x = 10, steps of 3 give 7, 4 and 1; the
    // last register is then 1 LAB from S, within reach, and the chain stops.
    std::vector<CDB_ATOM_NODE*> path;
    EXPECT_EQ(registers_back_to(net.clears[0], net.s, &path), 3);
    std::vector<std::pair<int, int>> labs;
    for (CDB_ATOM_NODE* n : path) labs.push_back(lab_of(net.api(), n));
    EXPECT_EQ(labs, (std::vector<std::pair<int, int>>{{7, 0}, {4, 0}, {1, 0}}));
    // Asserted rather than expected, because the next lines read the front entry and an empty list
    // has none.
    ASSERT_EQ(async_signal_report_entries.size(), 1u);
    EXPECT_EQ(async_signal_report_entries.front().stages, 3);
    EXPECT_EQ(async_signal_report_entries.front().registers, 3);
    EXPECT_TRUE(async_sources.empty());
    // The streamed text is evaluated only when the check fails, and then there is at least one
    // error to index.
    EXPECT_TRUE(capture.internal_errors().empty()) << internal_error_texts(capture)[0];
    RUVE_PIPE_ASYNC::clear_process_state();
}

TEST(RuvePipeAsyncExecution, TreeOverASpreadBufferedReset) {
    physopt_test::SCOPED_TEMP_CWD cwd(true);
    RESET_NET_OPTIONS o;
    o.grid = 40;
    o.destinations = 200;
    o.buffered = true;
    RESET_NET net(o);
    ASSERT_TRUE(net.ok());
    net.timed->locate(net.s, 2, 3);
    net.timed->locate(net.buffer, 2, 3);
    // The remainders keep x and y between 1 and 38, off the border of the 40 x 40 chip. For i = 10
    // this gives (33, 17). The pattern repeats after 38 destinations, so the 200 registers share
    // 38 LABs, five or six in each.
    for (size_t i = 0; i < net.dests.size(); ++i)
        net.timed->locate(net.dests[i], int((i * 7) % 38) + 1, int((i * 13) % 38) + 1);
    // A finite slack is needed for the signal to be chosen; a source whose clears are at the
    // infinite slack is dropped.
    for (CDB_ATOM_ITERM* c : net.clears) net.timed->set_edge(c, 100, 0.1f);
    CFG_SCOPED_OVERRIDE reach("fsyn_pipe_async_register_reach", "6");
    RUVE_PIPE_ASYNC::clear_process_state();
    async_sources.insert(PIPE_ASYNC_OTERM{net.buffer->get_id(), DB_CLKBUF_OUT});
    // Remembered by id because the run deletes the buffer, after which net.buffer must not be
    // dereferenced.
    const int buffer_id = net.buffer->get_id();
    LATE_RUN run(net);
    MSG_CAPTURE capture;
    const int result = run_hooks(*run.algo);
    const int stages = run.algo->get_pipe_stage();
    const int registers = run.algo->get_total_registers();
    // The demotion of the buffer counts as one change on top of the inserted registers.
    EXPECT_EQ(result, 1 + registers);
    EXPECT_GE(stages, 2);
    // Demotion removes the buffer atom itself, so its id no longer resolves.
    EXPECT_EQ(net.api()->get_atom_from_int_id(buffer_id), nullptr);

    // Every clear is behind the same number of registers, each register
    // within the reach of its children, on a LAB that takes a cell.
    std::set<CDB_ATOM_NODE*> built;
    // Walks the tree from its leaves. The distance is measured from each register to the node it
    // drives on this path, starting with the cleared register; the last hop, from the root
    // register to S, is not measured.
    for (CDB_ATOM_ITERM* clear : net.clears) {
        std::vector<CDB_ATOM_NODE*> path;
        EXPECT_EQ(registers_back_to(clear, net.s, &path), stages);
        CDB_ATOM_NODE* child = clear->get_my_node();
        for (CDB_ATOM_NODE* reg : path) {
            const auto a = lab_of(net.api(), reg);
            const auto b = lab_of(net.api(), child);
            // Distance is counted as LABs in x plus LABs in y, against the reach of 6 set above.
            EXPECT_LE(std::abs(a.first - b.first) + std::abs(a.second - b.second), 6);
            EXPECT_TRUE(net.api()->can_lcell_go_to_location(a.first, a.second));
            // The new registers keep a global clock even though the reset they carry has left the
            // global network.
            EXPECT_EQ(reg->get_input_term_by_type(DB_CLOCK)->get_global_type(), 4);
            // Registers near the root lie on many paths, and the set counts them once.
            built.insert(reg);
            child = reg;
        }
        // The clears came from a global buffer; after the demotion they are on ordinary routing.
        EXPECT_EQ(clear->get_global_type(), 0);
    }
    // Equality means that every inserted register has at least one clear behind it. A register
    // left hanging without a clear would appear in the total but not in the set.
    EXPECT_EQ(int(built.size()), registers);

    // The messages: the demotion warning and the counts under the signal.
    ASSERT_FALSE(capture.messages().empty());
    // The parent is the last message posted, and it carries the signal message as its only child.
    const MSG_RECORD& parent = capture.messages().back();
    EXPECT_EQ(parent.text, "Automatic asynchronous signal pipelining - Execution Phase");
    ASSERT_EQ(parent.children.size(), 1u);
    const MSG_RECORD& signal = parent.children[0];
    EXPECT_EQ(signal.text, "Pipelining signal top|S");
    // Checked before indexing. The wording of the first child is not compared here, only that of
    // the demotion warning and of the counts after it.
    ASSERT_EQ(signal.children.size(), 3u);
    EXPECT_EQ(signal.children[1].text, "Automatic asynchronous signal pipelining is demoting global signal top|S~buf");
    EXPECT_EQ(signal.children[2].text, "Inserted " + std::to_string(registers) + " registers on " +
                                           std::to_string(stages) + " stages");

    // Timing assignments copied from S's output to every new register.
    int copies = 0;
    // The copies are matched by their source name, so one copy per new register is expected from S
    // and none may be left out.
    for (const auto& c : net.env()->m_timing_assignment_copies)
        if (c.second == "top|S") ++copies;
    EXPECT_EQ(copies, registers);

    // One table row under S's output.
    RDB_FOLDER* folder = net.timed->compile->get_facade()->get_report()->get_current_folder();
    ASSERT_NE(folder, nullptr);
    // The table just written is the last object in the folder. Row 0 is the header, so two rows
    // mean one signal; columns 1 and 2 hold its stages and registers.
    RDB_TABLE_OBJECT* table = dynamic_cast<RDB_TABLE_OBJECT*>(folder->get_object(folder->get_num_objects() - 1));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->get_num_rows(), 2);
    EXPECT_EQ(table->get_row(1)->get_texts()[1], std::to_string(stages));
    EXPECT_EQ(table->get_row(1)->get_texts()[2], std::to_string(registers));
    EXPECT_TRUE(async_sources.empty());
    EXPECT_TRUE(capture.internal_errors().empty());
    RUVE_PIPE_ASYNC::clear_process_state();
}

// The worst slack over the connections into clears, as the host analysed it.
static int worst_clear_slack(RUVE_API* api, CDB_ATOM_NETLIST* netlist) {
    // Stays at INT_MAX when no driven clear is found. The slacks are those of the latest analysis,
    // so after an edit the value is meaningful only once the timing has been analysed again.
    int worst = INT_MAX;
    for (CDB_ATOM_NODE* node : *netlist)
        for (CDB_ATOM_ITERM* iterm : node->get_input_terms())
            if (iterm && iterm->get_source() && iterm->is_used_as(DB_CLEAR))
                worst = std::min(worst, api->get_fsyn_timing()->get_slack_of_connection(iterm));
    return worst;
}

// A placed netlist whose reset reaches its registers over the global network
// too late for the clock: the tree's registers, placed on host slots by the
// incremental placement step, bring every clear within one short hop.
TEST(RuvePipeAsyncExecution, PlacedTreeImprovesTheWorstClearSlack) {
    physopt_test::SCOPED_TEMP_CWD cwd(true);
    // Declared before the placed design, so that it is in force from the first analysis on and is
    // destroyed after the design.
    ruve_timing_test::UNIT_DELAY_ANALYSER analyser(1600, TDC_DELAY_MODEL::for_family(6));
    const int registers = 240;
    // Builds a shift-like chain in BLIF: register j takes the AND of register j - 1 and the inputs
    // b, c and d, and register 0 takes input a. Every eighth register drives an output, 30 outputs
    // for 240 registers, so the logic is not removable as unused.
    std::string text = ".model spread\n.inputs clk a b c d\n.outputs";
    for (int j = 0; j < registers; j += 8) text += " o" + std::to_string(j);
    text += "\n";
    for (int j = 0; j < registers; ++j) {
        const std::string in = j == 0 ? "a" : "q" + std::to_string(j - 1);
        text += ".names " + in + " b c d n" + std::to_string(j) + "\n1111 1\n";
        text += ".latch n" + std::to_string(j) + " q" + std::to_string(j) + " re clk 0\n";
    }
    // Must use the same step of 8 as the .outputs line, or an output would be declared without a
    // driver.
    for (int j = 0; j < registers; j += 8) text += ".names q" + std::to_string(j) + " o" + std::to_string(j) + "\n1 1\n";
    text += ".end\n";
    BLIF_ERROR blif_error;
    std::unique_ptr<BLIF_DESIGN> design = blif_read_text(text, "spread.blif", BLIF_READ_OPTIONS(), &blif_error);
    ASSERT_TRUE(design) << blif_error.to_string();
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = blif_import_design(*design, 6, &blif_error);
    ASSERT_TRUE(netlist) << blif_error.to_string();
    std::string error;
    // The returned count has to equal 240: with a register left out, the search by fanout below
    // would not find the reset buffer.
    ASSERT_EQ(ruve_host_add_async_reset(netlist.get(), 6, "rst_n", &error), registers) << error;
    // The netlist is moved into the fixture and the local pointer is null from here on; later code
    // goes through placed_netlist.
    ruve_algorithm_test::PLACED placed(6, std::move(netlist), false);
    ASSERT_TRUE(placed.ok());
    // Without host placement the final step could not put the new registers on slots, and the
    // position checks at the end would say nothing.
    ASSERT_TRUE(placed.env->is_host_placement_armed());
    CDB_ATOM_NETLIST* placed_netlist = placed.compile->get_netlist();

    CDB_ATOM_NODE* buffer = nullptr;
    // Ids present before the run. An atom whose id is not in this set afterwards was inserted by
    // the algorithm.
    std::set<int> before_ids;
    for (CDB_ATOM_NODE* node : *placed_netlist) {
        before_ids.insert(node->get_id());
        if (node->is_clkbuf() && node->get_output_term_by_type(DB_CLKBUF_OUT) &&
            node->get_output_term_by_type(DB_CLKBUF_OUT)->get_number_of_fanout() == registers)
            buffer = node;
    }
    ASSERT_NE(buffer, nullptr);
    const int before = worst_clear_slack(placed.api, placed_netlist);
    // The clears have to miss the clock at the start, or reaching a slack of 0 later would prove
    // nothing.
    ASSERT_LT(before, 0);

    RUVE_PIPE_ASYNC::clear_process_state();
    async_sources.insert(PIPE_ASYNC_OTERM{buffer->get_id(), DB_CLKBUF_OUT});
    RUVE_ALGORITHM_PARAMETERS parameters;
    RUVE_PIPE_ASYNC algo(placed.api, &parameters);
    MSG_CAPTURE capture;
    const int result = run_hooks(algo);
    EXPECT_EQ(result, 1 + algo.get_total_registers());
    ASSERT_GE(algo.get_total_registers(), 2);
    // The LABs the tree chose for its registers.
    std::map<int, std::pair<int, int>> asked;
    // Recorded before the incremental placement, since that step may move a register to a
    // neighbouring LAB.
    for (CDB_ATOM_NODE* node : *placed_netlist)
        if (!before_ids.count(node->get_id())) asked[node->get_id()] = lab_of(placed.api, node);
    EXPECT_EQ(int(asked.size()), algo.get_total_registers());

    // The step after the iteration places the registers on host slots.
    placed.api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(true, true, 1.0f, false,
                                                                                        false, false);
    // Compares the slot actually given with the LAB the tree asked for. The atom is looked up
    // again by id instead of keeping a pointer across the placement step.
    for (const auto& a : asked) {
        CDB_ATOM_NODE* reg = placed.api->get_atom_from_int_id(a.first);
        int x = -1, y = -1;
        ASSERT_TRUE(TDC_DELAY_MODEL::get_atom_xy(reg, &x, &y)) << a.first;
        // On the LAB asked for, or next to it when that LAB is full.
        EXPECT_LE(std::abs(x - a.second.first) + std::abs(y - a.second.second), 1) << a.first;
    }
    // Read only after the placement step, which also renews the timing analysis; read earlier, the
    // slacks would not reflect the placed tree.
    const int after = worst_clear_slack(placed.api, placed_netlist);
    EXPECT_GE(after, 0);
    EXPECT_GT(after, before);
    EXPECT_TRUE(capture.internal_errors().empty());
    RUVE_PIPE_ASYNC::clear_process_state();
}

TEST(RuvePipeAsyncExecution, ChoiceOrderDroppedEntriesAndEmptySet) {
    physopt_test::SCOPED_TEMP_CWD cwd(true);
    RESET_NET_OPTIONS o;
    o.grid = 12;
    RESET_NET net(o);
    ASSERT_TRUE(net.ok());
    {
        SCOPED_TRACE("an empty kept set posts only the parent");
        RUVE_PIPE_ASYNC::clear_process_state();
        LATE_RUN run(net);
        MSG_CAPTURE capture;
        EXPECT_EQ(run_hooks(*run.algo), 0);
        EXPECT_EQ(posted_tree(capture),
                  std::vector<std::string>{"Automatic asynchronous signal pipelining - Execution Phase"});
        // With no source kept and none pipelined, no table is written at all, not even one with
        // only a header.
        EXPECT_EQ(net.timed->compile->get_facade()->get_report()->get_current_folder()->get_num_objects(), 0);
    }
    {
        SCOPED_TRACE("entries without atom or fanout are dropped");
        RUVE_PIPE_ASYNC::clear_process_state();
        // Two kinds of unusable entry: an id that belongs to no atom, and a destination register
        // whose output drives nothing.
        async_sources.insert(PIPE_ASYNC_OTERM{ruve_test::absent_atom_id(), DB_REG_OUT});
        async_sources.insert(PIPE_ASYNC_OTERM{net.dests[0]->get_id(), DB_REG_OUT});
        LATE_RUN run(net);
        MSG_CAPTURE capture;
        EXPECT_EQ(run_hooks(*run.algo), 0);
        EXPECT_TRUE(async_sources.empty());
        // One error is raised per dropped entry. The fanout error comes first although the absent
        // atom was inserted first, so insertion order does not decide.
        EXPECT_EQ(internal_error_texts(capture), (std::vector<std::string>{"oterm->has_fanout()", "oterm != NULL"}));
        EXPECT_TRUE(report_tables(net).empty());
    }
    {
        // S is pipelined, then S2 can never be chosen (every clear of it at
        // the infinite slack) and is dropped: the set ends empty with one
        // signal pipelined, so the table is written, with S's row.
        SCOPED_TRACE("a pipelined signal followed by a never-chosen one");
        RUVE_PIPE_ASYNC::clear_process_state();
        // Uses its own net, because the edge slacks are changed and S is really pipelined; the net
        // shared by the blocks above stays as it was.
        const std::unique_ptr<RESET_NET> two = two_sources_in_one_lab();
        ASSERT_TRUE(two->ok());
        // Only the clears driven by S2 get the infinite slack, so S remains eligible and is taken
        // first.
        for (CDB_ATOM_ITERM* clear : two->clears)
            if (clear->get_source()->get_my_node() == two->s2)
                two->timed->set_edge(clear, RUVE_PIPE_ASYNC_INFINITY, 1.0f);
        async_sources.insert(PIPE_ASYNC_OTERM{two->s->get_id(), DB_REG_OUT});
        async_sources.insert(PIPE_ASYNC_OTERM{two->s2->get_id(), DB_REG_OUT});
        LATE_RUN run(*two);
        MSG_CAPTURE capture;
        ruve_test::TRACE_CAPTURE trace;
        run_hooks(*run.algo);
        EXPECT_TRUE(async_sources.empty());
        // The closing brace is part of the pattern; without it the count for S would also match
        // lines about S2.
        EXPECT_EQ(ruve_algorithm_test::count_lines_containing(trace, "Pipelining asynchronous signal {top|S}"), 1);
        EXPECT_EQ(ruve_algorithm_test::count_lines_containing(trace, "Pipelining asynchronous signal {top|S2}"), 0);
        const std::vector<const RDB_TABLE_OBJECT*> tables = report_tables(*two);
        ASSERT_EQ(tables.size(), 1u);
        // The header and S's row. S2 was dropped without being pipelined and must not leave a row,
        // and S's note column stays empty.
        ASSERT_EQ(tables[0]->get_num_rows(), 2);
        EXPECT_EQ(row_net(tables[0], 1), "top|S");
        const std::vector<std::string> row = tables[0]->get_row(1)->get_texts();
        EXPECT_EQ(row[1], std::to_string(run.algo->get_pipe_stage()));
        EXPECT_EQ(row[3], "");
        EXPECT_TRUE(capture.internal_errors().empty());
    }
    RUVE_PIPE_ASYNC::clear_process_state();
}

// S clears D1 and D2 through its global buffer and D3 and D4 directly: the
// buffer and S are one signal.  Whichever entry is chosen (the lower slack
// decides), one tree takes every destination, the other entry is erased,
// one report row names S, and every clear is the same number of registers
// behind S.
TEST(RuvePipeAsyncExecution, BufferAndItsRegisterAreOneSignal) {
    struct CASE {
        const char* name;
        bool buffer_first;  // the buffered clears more critical than the direct ones
    };
    // The two cases swap which group of clears is more critical and so reach the same signal once
    // through the buffer and once through the register.
    for (const CASE& k : {CASE{"the buffer chosen", true}, CASE{"the register chosen", false}}) {
        SCOPED_TRACE(k.name);
        physopt_test::SCOPED_TEMP_CWD cwd(true);
        RESET_NET_OPTIONS o;
        o.grid = 12;
        o.buffered = true;
        // Two of the clears bypass the buffer, so S has fanout of its own next to the buffer's
        // input.
        o.direct_clears = 2;
        RESET_NET net(o);
        ASSERT_TRUE(net.ok());
        net.timed->locate(net.s, 1, 1);
        net.timed->locate(net.buffer, 1, 2);
        for (size_t i = 0; i < net.dests.size(); ++i) {
            net.timed->locate(net.dests[i], 8 + int(i % 2), 8);
            const bool buffered = net.clears[i]->get_source()->get_my_node() == net.buffer;
            // The group that should win gets -500 and the other 250. With buffer_first set,
            // buffered clears get -500; with it unset the comparison is true for the direct ones
            // instead.
            net.timed->set_edge(net.clears[i], buffered == k.buffer_first ? -500 : 250, 0.1f);
        }
        // The connection from S to the buffer is S's fanout as well. At 250 it cannot make S look
        // more critical than the buffered clears when the buffer is meant to be chosen.
        if (CDB_ATOM_ITERM* in = net.buffer->get_input_term_by_type(DB_INPUT_PORT_TYPE(68)))
            net.timed->set_edge(in, 250, 0.1f);
        RUVE_PIPE_ASYNC::clear_process_state();
        async_sources.insert(PIPE_ASYNC_OTERM{net.s->get_id(), DB_REG_OUT});
        async_sources.insert(PIPE_ASYNC_OTERM{net.buffer->get_id(), DB_CLKBUF_OUT});
        LATE_RUN run(net);
        MSG_CAPTURE capture;
        ruve_test::TRACE_CAPTURE trace;
        const int buffer_id = net.buffer->get_id();
        EXPECT_GT(run_hooks(*run.algo), 0);
        EXPECT_TRUE(async_sources.empty());
        // Two entries go in, but only one pipelining line may appear: the partner is erased, not
        // processed in a second round.
        EXPECT_EQ(ruve_algorithm_test::count_lines_containing(trace, "Pipelining asynchronous signal"), 1);
        // The buffer is demoted when chosen, kept (behind the tree) otherwise.
        EXPECT_EQ(net.api()->get_atom_from_int_id(buffer_id) == nullptr, k.buffer_first);
        const int stages = run.algo->get_pipe_stage();
        EXPECT_GE(stages, 1);
        // A kept buffer is not counted by the walk, so buffered and direct clears can be held to
        // the same number.
        for (CDB_ATOM_ITERM* clear : net.clears) EXPECT_EQ(registers_back_to(clear, net.s), stages);
        const std::vector<const RDB_TABLE_OBJECT*> tables = report_tables(net);
        ASSERT_EQ(tables.size(), 1u);
        ASSERT_EQ(tables[0]->get_num_rows(), 2);
        EXPECT_EQ(row_net(tables[0], 1), "top|S");
        EXPECT_EQ(internal_error_texts(capture), std::vector<std::string>{});
        RUVE_PIPE_ASYNC::clear_process_state();
    }
}

TEST(RuvePipeAsyncExecution, PlacedInterconnectSettingAgreesWithThePlacerEstimate) {
    physopt_test::SCOPED_TEMP_CWD cwd(true);
    TDC_DELAY_MODEL model;
    std::string error;
    ASSERT_TRUE(model.load_text("family 6\ninterconnect_placed pldm\ninterconnect_params 50 100\n", "m.txt", &error))
        << error;
    // From (1, 1) to (4, 5) is 3 + 4 = 7 LABs, which gives 50 + 700 = 750. The same points are
    // used for the placer's estimate below, so both formulas have to agree.
    EXPECT_EQ(model.get_placed_interconnect_delay(1, 1, 4, 5), 50 + 100 * 7);
    ruve_timing_test::UNIT_DELAY_ANALYSER analyser(2500, model);
    RESET_NET_OPTIONS o;
    o.grid = 12;
    RESET_NET net(o);
    ASSERT_TRUE(net.ok());
    EXPECT_EQ(net.api()->get_placer_approximate_delay(1, 1, 4, 5, -1), 50 + 100 * 7);

    const std::vector<std::pair<std::string, std::string>> bad = {
        {"interconnect_params 50\n", "m.txt:1: expected \"interconnect_params <fixed ps> <per-LAB ps>\""},
        {"name x\ninterconnect_params 50 10000001\n", "m.txt:2: delay 10000001 ps out of range (0 to 10000000 ps)"},
        {"interconnect_params -1 5\n", "m.txt:1: delay must be a whole number of ps, not negative"},
    };
    for (const auto& b : bad) {
        // A fresh copy per text. After the failed load it must still have the delays of the
        // original, so a rejected file leaves no partial change behind.
        TDC_DELAY_MODEL kept = model;
        EXPECT_FALSE(kept.load_text(b.first, "m.txt", &error));
        EXPECT_EQ(error, b.second);
        EXPECT_TRUE(kept.has_same_delays(model));
    }
}

TEST(RuvePipeAsyncExecution, ClearBehindANonClockBufferIsTimed) {
    physopt_test::SCOPED_TEMP_CWD cwd(true);
    ruve_timing_test::UNIT_DELAY_ANALYSER analyser(2500, TDC_DELAY_MODEL::for_family(6));
    RESET_NET_OPTIONS o;
    o.buffered = true;
    // Turns off the fixture's preset slacks, so the values read below come from the analyser.
    o.set_slacks = false;
    RESET_NET net(o);
    ASSERT_TRUE(net.ok());
    for (CDB_ATOM_ITERM* clear : net.clears) {
        const int slack = net.api()->get_fsyn_timing()->get_slack_of_connection(clear);
        // A slack below 2500 shows that the path through the buffer was charged some delay. The
        // lower bound catches a value far outside what such a short path could give.
        EXPECT_LT(slack, 2500);
        EXPECT_GT(slack, -100000);
    }
}

TEST(RuvePipeAsyncExecution, LegalizationAlongTheRays) {
    physopt_test::SCOPED_TEMP_CWD cwd(true);
    RESET_NET_OPTIONS o;
    o.grid = 12;
    RESET_NET net(o);
    ASSERT_TRUE(net.ok());
    LATE_RUN run(net);
    // Builds by hand the state legalization expects: a reach, an open stage and one register in it
    // at (5, 5).
    run.algo->set_pipeline_register_reach(2);
    run.algo->set_state(0);
    run.algo->open_stage();
    run.algo->pipe_regs()[0].push_back(PIPE_REG{5, 5, {}, 0, nullptr});
    // Marks just this LAB as one that refuses a cell, while its neighbours still accept one.
    net.env()->m_location_elements[std::make_tuple(5, 5, 0)] = 256;
    {
        ruve_test::TRACE_CAPTURE trace;
        MSG_CAPTURE capture;
        // legalize_pipe_regs walks the closed stages 0 .. m_pipe_stage - 1.
        run.algo->set_pipe_stage(1);
        run.algo->legalize_pipe_regs();
        // All four neighbours are free, so the expected (5, 6) also pins the search order: one
        // step up in y is taken first.
        EXPECT_EQ(locations(run.algo->get_pipe_regs()[0]), (std::vector<std::pair<int, int>>{{5, 6}}));
        EXPECT_EQ(ruve_algorithm_test::count_lines_containing(
                      trace, "legalize_pipe_regs(): adjusting pipeline register from (5 5) to (5 6)"),
                  1);
        EXPECT_TRUE(capture.internal_errors().empty());
    }
    {
        // Every LAB refuses a cell: the search stops after the chip's size.
        net.env()->m_default_location_element = 256;
        // With the single entry gone, the refusing default applies to the whole chip.
        net.env()->m_location_elements.clear();
        MSG_CAPTURE capture;
        run.algo->legalize_pipe_regs();
        // The register starts this block at (5, 6), where the first block moved it. When no LAB is
        // found it stays there, and the failure shows up as an error, not as a changed position.
        EXPECT_EQ(locations(run.algo->get_pipe_regs()[0]), (std::vector<std::pair<int, int>>{{5, 6}}));
        EXPECT_EQ(internal_error_texts(capture), std::vector<std::string>{"(distance < m_nx) || (distance < m_ny)"});
        // Restores the accepting default before the net is torn down.
        net.env()->m_default_location_element = 503;
    }
}

TEST(RuvePipeAsyncExecution, SmallShapesAndUnplacedDestinations) {
    struct CASE {
        const char* name;
        int destinations;
        std::vector<std::pair<int, int>> labs;  // per destination; (-1, -1): not placed
        int expected_registers;
        int expected_stages;
        std::vector<std::string> errors;
    };
    // With S at (4, 4) and a reach of 5, (3, 3) is 2 LABs away and needs no register. Three
    // destinations in (6, 6) are only 4 away, yet they still get one common register. An unplaced
    // destination does not count towards the shape: two placed and one not behave like a pair, one
    // placed and one not like a single destination.
    const std::vector<CASE> cases = {
        {"one destination, within reach", 1, {{3, 3}}, 0, 0, {}},
        {"all in one LAB", 3, {{6, 6}, {6, 6}, {6, 6}}, 1, 1, {}},
        {"two placed, one not", 3, {{6, 6}, {7, 6}, {-1, -1}}, 1, 1, {"dst_regs without location"}},
        {"one placed, one not", 2, {{6, 6}, {-1, -1}}, 0, 0, {"dst_regs without location"}},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.name);
        physopt_test::SCOPED_TEMP_CWD cwd(true);
        RESET_NET_OPTIONS o;
        o.grid = 12;
        o.destinations = k.destinations;
        RESET_NET net(o);
        ASSERT_TRUE(net.ok());
        net.timed->locate(net.s, 4, 4);
        // A pair of -1 skips the call, which leaves that destination without a location.
        for (size_t i = 0; i < k.labs.size(); ++i)
            if (k.labs[i].first >= 0) net.timed->locate(net.dests[i], k.labs[i].first, k.labs[i].second);
        CFG_SCOPED_OVERRIDE reach("fsyn_pipe_async_register_reach", "5");
        RUVE_PIPE_ASYNC::clear_process_state();
        async_sources.insert(PIPE_ASYNC_OTERM{net.s->get_id(), DB_REG_OUT});
        LATE_RUN run(net);
        MSG_CAPTURE capture;
        EXPECT_EQ(run_hooks(*run.algo), k.expected_registers);
        EXPECT_EQ(run.algo->get_pipe_stage(), k.expected_stages);
        // Every destination, placed or not, is behind the same registers.
        for (CDB_ATOM_ITERM* clear : net.clears) EXPECT_EQ(registers_back_to(clear, net.s), k.expected_stages);
        // The error is raised once per run, and the run still goes through to the end.
        EXPECT_EQ(internal_error_texts(capture), k.errors);
        RUVE_PIPE_ASYNC::clear_process_state();
    }
}

TEST(RuvePipeAsyncExecution, EqualSlacksGoInAtomIdOrder) {
    physopt_test::SCOPED_TEMP_CWD cwd(true);
    const std::unique_ptr<RESET_NET> two = two_sources_in_one_lab();
    ASSERT_TRUE(two->ok());
    RESET_NET& net = *two;
    // Precondition of the test: S must have the lower id, since the reversed insertion below is
    // meant to be overruled by it.
    ASSERT_LT(net.s->get_id(), net.s2->get_id());
    RUVE_PIPE_ASYNC::clear_process_state();
    // The later atom first into the set: the order is the atom id's.
    async_sources.insert(PIPE_ASYNC_OTERM{net.s2->get_id(), DB_REG_OUT});
    async_sources.insert(PIPE_ASYNC_OTERM{net.s->get_id(), DB_REG_OUT});
    LATE_RUN run(net);
    MSG_CAPTURE capture;
    run_hooks(*run.algo);
    const std::vector<std::string> tree = posted_tree(capture);
    std::vector<std::string> signals;
    // Keeps only the signal lines of the posted tree; the two leading spaces in the expected texts
    // are the indentation of a child message.
    for (const std::string& line : tree)
        if (line.find("Pipelining signal") != std::string::npos) signals.push_back(line);
    EXPECT_EQ(signals, (std::vector<std::string>{"  Pipelining signal top|S", "  Pipelining signal top|S2"}));
    EXPECT_TRUE(capture.internal_errors().empty());
    RUVE_PIPE_ASYNC::clear_process_state();
}

TEST(RuvePipeAsyncEdits, PipelineRegisterPerFamily) {
    struct CASE {
        int family;
        bool clear_tied_to_vcc;  // port 5 made and tied to VCC
    };
    // Families 6 and 46 get no clear input at all, while 27 and 51 get one that is tied off. The
    // two must not be confused: an input that exists but is neither driven nor tied would fail the
    // check.
    for (const CASE& k : {CASE{6, false}, CASE{27, true}, CASE{46, false}, CASE{51, true}}) {
        SCOPED_TRACE("family " + std::to_string(k.family));
        physopt_test::SCOPED_TEMP_CWD cwd(true);
        RESET_NET_OPTIONS o;
        o.family = k.family;
        o.grid = 12;
        o.buffered = true;
        RESET_NET net(o);
        ASSERT_TRUE(net.ok());
        CDB_ATOM_ITERM* s_clock = net.s->get_input_term_by_type(DB_CLOCK);
        // Inverted on purpose, so that a new register which copies only the clock's source and
        // forgets the inversion is caught.
        s_clock->set_invert();
        LATE_RUN run(net);
        MSG_CAPTURE capture;
        run.algo->set_current_source(net.buffer->get_id(), DB_CLKBUF_OUT);
        run.algo->setup_curr_async_source();
        CDB_ATOM_OTERM* driver = net.buffer_out();
        // The inputs must start on the global network; otherwise the later check for type 0 would
        // pass without anything having changed.
        ASSERT_EQ(net.clears[0]->get_global_type(), 4);
        // Only the first two clears are handed over, to be driven from a register at LAB (3, 4).
        // The third stays on the buffer and shows that other fanout is left alone.
        CDB_ATOM_NODE* reg = run.algo->create_pipeline_register(driver, {net.clears[0], net.clears[1]}, 3, 4);
        ASSERT_NE(reg, nullptr);
        // The register takes both inputs, which lose their global type.
        CDB_ATOM_OTERM* out = reg->get_output_term_by_type(DB_REG_OUT);
        ASSERT_NE(out, nullptr);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(net.clears[size_t(i)]->get_source(), out);
            EXPECT_EQ(net.clears[size_t(i)]->get_global_type(), 0);
        }
        EXPECT_EQ(net.clears[2]->get_source(), driver);
        // The data port depends on the family, so the test asks the algorithm for it instead of
        // naming one.
        CDB_ATOM_ITERM* data = reg->get_input_term_by_type(run.algo->get_reg_data_in_port());
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->get_source(), driver);
        EXPECT_EQ(data->get_global_type(), 0);
        // Clocked like S: same source, inversion and global type.
        CDB_ATOM_ITERM* clock = reg->get_input_term_by_type(DB_CLOCK);
        ASSERT_NE(clock, nullptr);
        EXPECT_EQ(clock->get_source(), s_clock->get_source());
        EXPECT_TRUE(clock->is_inverted());
        EXPECT_EQ(clock->get_global_type(), 4);
        CDB_ATOM_ITERM* clear = reg->get_input_term_by_type(DB_CLEAR);
        if (k.clear_tied_to_vcc) {
            // Tied means a constant and no driver, hence the null source next to the tied flag.
            ASSERT_NE(clear, nullptr);
            EXPECT_TRUE(clear->is_tied());
            EXPECT_EQ(clear->get_source(), nullptr);
        } else {
            EXPECT_EQ(clear, nullptr);
        }
        if (k.family == 51) {
            // Only the low 16 bits are compared. In 0xAAAA the odd bits are set, which makes the
            // output follow the lowest input, so the data passes through the lookup table
            // unchanged.
            EXPECT_EQ(net.api()->m_fsyn_net_util->get_lutmask(reg) & 0xFFFF, 0xAAAAu);
        }
        EXPECT_EQ(lab_of(net.api(), reg), std::make_pair(3, 4));
        EXPECT_EQ(reg->get_power_up(), CDB_POWER_UP_ENUM(0));
        EXPECT_EQ(internal_error_texts(capture), std::vector<std::string>{});
    }
}

// A pin as synchronization register clocks the new register from the driver
// of its clock-buffer input; a kesmin register marks the whole netlist
// changed (a full taint), the other families only the new atom.
TEST(RuvePipeAsyncEdits, PinClockSourceAndKesminWholeNetlistNotice) {
    for (int family : {6, 51}) {
        SCOPED_TRACE("family " + std::to_string(family));
        physopt_test::SCOPED_TEMP_CWD cwd(true);
        RESET_NET_OPTIONS o;
        o.family = family;
        o.grid = 12;
        o.pin = true;
        RESET_NET net(o);
        ASSERT_TRUE(net.ok());
        LATE_RUN run(net);
        MSG_CAPTURE capture;
        run.algo->set_current_source(net.s->get_id(), DB_REG_OUT);
        run.algo->setup_curr_async_source();
        ASSERT_NE(run.algo->get_curr_async_source(), nullptr);
        // Replaces the synchronization register found by the setup with a pin, which forces the
        // clock to be taken from the pin's own clock input. It must come after
        // setup_curr_async_source, which creates the record.
        run.algo->get_curr_async_source()->sync_reg = net.pin;
        // A reference to the live call log, so the lambda below also counts calls made after it
        // was defined.
        const std::vector<std::string>& calls = net.env()->m_calls;
        const auto full_taints = [&] { return std::count(calls.begin(), calls.end(), std::string("taint_all")); };
        // Earlier steps may already have tainted the netlist; only the difference across the one
        // call is judged.
        const auto before = full_taints();
        CDB_ATOM_NODE* reg = run.algo->create_pipeline_register(net.s_out(), {net.clears[0]}, 3, 4);
        ASSERT_NE(reg, nullptr);
        CDB_ATOM_ITERM* clock = reg->get_input_term_by_type(DB_CLOCK);
        ASSERT_NE(clock, nullptr);
        EXPECT_EQ(clock->get_source(), net.pin_clock->get_output_term_by_type(DB_COMB_OUT));
        EXPECT_TRUE(clock->is_inverted());
        EXPECT_EQ(clock->get_global_type(), 2);
        EXPECT_EQ(full_taints() - before, family == 51 ? 1 : 0);
        EXPECT_EQ(internal_error_texts(capture), std::vector<std::string>{});
    }
}

TEST(RuvePipeAsyncEdits, DemotionAndReportTable) {
    physopt_test::SCOPED_TEMP_CWD cwd(true);
    RESET_NET_OPTIONS o;
    o.grid = 12;
    o.buffered = true;
    RESET_NET net(o);
    ASSERT_TRUE(net.ok());
    RUVE_PIPE_ASYNC::clear_process_state();
    LATE_RUN run(net);
    MSG_CAPTURE capture;
    run.algo->set_current_source(net.buffer->get_id(), DB_CLKBUF_OUT);
    run.algo->setup_curr_async_source();
    MSG_I* current = MSG_RUVE::I::FSYN_LATE_FSYN_ASYNC_PIPELINING_CURRENT_SIGNAL("top|S");
    run.algo->set_current_signal_message(current);
    // Taken before the demotion deletes the buffer; it also serves further down as the id of an
    // atom that no longer exists.
    const int buffer_id = net.buffer->get_id();
    EXPECT_TRUE(run.algo->demote_global(run.algo->get_curr_async_source()));
    EXPECT_EQ(net.api()->get_atom_from_int_id(buffer_id), nullptr);
    for (CDB_ATOM_ITERM* clear : net.clears) {
        EXPECT_EQ(clear->get_source(), net.s_out());
        EXPECT_EQ(clear->get_global_type(), 0);
    }
    // The record now points at S's output. That is why the second call below finds nothing global
    // left to demote and returns false.
    EXPECT_EQ(run.algo->get_curr_async_source()->source_oterm, net.s_out());
    EXPECT_EQ(child_texts(current),
              std::vector<std::string>{"Automatic asynchronous signal pipelining is demoting global signal top|S~buf"});
    run.algo->set_current_signal_message(nullptr);
    mem_delete_wrapper(current);
    EXPECT_FALSE(run.algo->demote_global(run.algo->get_curr_async_source()));

    // The table: rows whose atom is gone are left out; a second table
    // repeats the earlier rows; the same table name again is reported.
    run.algo->create_report_entry(net.s_out(), 2, 5, "");
    // A hand-made entry for the deleted buffer. Three entries are therefore listed, but only two
    // give a row, and with the header the table has 3 rows.
    async_signal_report_entries.push_back(PIPE_ASYNC_REPORT_ENTRY{buffer_id, DB_CLKBUF_OUT, 0, 0, "gone"});
    run.algo->create_report_entry(net.dests[0]->get_output_term_by_type(DB_REG_OUT), 0, 0,
                                  "Asynchronous signal was not pipelineable");
    RDB_FOLDER* folder = net.timed->compile->get_facade()->get_report()->get_current_folder();
    run.algo->write_report();
    ASSERT_EQ(folder->get_num_objects(), 1);
    const RDB_TABLE_OBJECT* table = dynamic_cast<const RDB_TABLE_OBJECT*>(folder->get_object(0));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->get_name(), folder->get_name() + " " + RDB_PIPE_ASYNC_STATS);
    EXPECT_TRUE(table->is_last_cmp_flp_location_available());
    ASSERT_EQ(table->get_num_rows(), 3);
    EXPECT_EQ(table->get_row(0)->get_texts(), (std::vector<std::string>{RDB_PIPE_ASYNC_NET, RDB_PIPE_ASYNC_STAGES,
                                                                        RDB_PIPE_ASYNC_REGISTERS, RDB_PIPE_ASYNC_NOTE}));
    EXPECT_EQ(table->get_row(1)->get_texts()[1], "2");
    EXPECT_EQ(table->get_row(2)->get_texts()[3], "Asynchronous signal was not pipelineable");
    EXPECT_TRUE(capture.internal_errors().empty());
    // Writing again does not consume the entries, so the second table has the same 3 rows. It is
    // still added to the folder, and the clash of names is only reported as an error.
    run.algo->write_report();
    ASSERT_EQ(folder->get_num_objects(), 2);
    EXPECT_EQ(dynamic_cast<const RDB_TABLE_OBJECT*>(folder->get_object(1))->get_num_rows(), 3);
    EXPECT_EQ(internal_error_texts(capture),
              std::vector<std::string>{"!rdb_object_exists_in_folder( target_folder, table_object )"});
    RUVE_PIPE_ASYNC::clear_process_state();
}

TEST(RuvePipeAsyncEdits, GlobalTypeChangesAreLogged) {
    for (int family : {6, 27}) {
        SCOPED_TRACE("family " + std::to_string(family));
        physopt_test::SCOPED_TEMP_CWD cwd(true);
        RESET_NET_OPTIONS o;
        o.family = family;
        o.grid = 12;
        o.buffered = true;
        RESET_NET net(o);
        ASSERT_TRUE(net.ok());
        // A logging edit wrapper over a spy, in place before the algorithm takes the API's wrapper.
        RUVE_API* api = net.api();
        // Kept so that the API's own wrapper can be put back before the local one goes out of
        // scope.
        RUVE_CDB_INTERFACE* saved = api->m_fsyn_cdb_interface;
        ruve_test::RUVE_LOG_SPY spy(api);
        RUVE_CDB_INTERFACE wrapper(true, &spy);
        api->m_fsyn_cdb_interface = &wrapper;
        {
            // The inner scope destroys the algorithm while the logging wrapper is still installed
            // and alive.
            LATE_RUN run(net);
            MSG_CAPTURE capture;
            run.algo->set_current_source(net.buffer->get_id(), DB_CLKBUF_OUT);
            run.algo->setup_curr_async_source();
            // One clear is moved, so exactly one log entry of each kind is expected, in both
            // families.
            run.algo->create_pipeline_register(net.buffer_out(), {net.clears[0]}, 3, 4);
            const std::vector<std::string> names = spy.names();
            const auto count = [&](const std::string& name) { return std::count(names.begin(), names.end(), name); };
            EXPECT_EQ(count("log_clear_global"), 1);  // the new register's data input
            EXPECT_EQ(count("log_set_global"), 1);    // the clear it took over
            EXPECT_TRUE(capture.internal_errors().empty());
        }
        // Must run before the wrapper and the spy are destroyed at the end of the iteration, or
        // the net would be torn down through a dangling pointer.
        api->m_fsyn_cdb_interface = saved;
    }
}

TEST(RuvePipeAsyncExecution, DspCliqueStaysOnOneRegister) {
    // S clears a DSP block (multiplier M at (2, 2) feeding output block O at
    // (9, 10)) on clear slots 0 .. slots - 1: the tree moves each slot's own
    // term, so every clear lies as many registers behind S as the others and
    // the slots of one block share their register; on the dorrel family the
    // block's members hang on one register (its clique).
    struct CASE {
        int family;
        int slots;
    } cases[] = {{27, 1}, {27, 2}, {6, 2}};
    for (const CASE& c : cases) {
        const std::string row = std::to_string(c.family) + "/" + std::to_string(c.slots);
        physopt_test::SCOPED_TEMP_CWD cwd(true);
        RESET_NET_OPTIONS o;
        o.family = c.family;
        o.grid = 12;
        o.mac_block = true;
        o.mac_clear_slots = c.slots;
        RESET_NET net(o);
        ASSERT_TRUE(net.ok()) << row;
        net.timed->locate(net.s, 1, 1);
        // Four plain registers come first, then one entry per clear slot of M and one per slot of
        // O, in the order of the net's destinations. With two slots M takes indices 4 and 5 and O
        // takes 6 and 7.
        std::vector<std::pair<int, int>> labs = {{2, 2}, {2, 3}, {9, 9}, {9, 8}};
        labs.insert(labs.end(), size_t(c.slots), {2, 2});
        labs.insert(labs.end(), size_t(c.slots), {9, 10});
        // A block cleared on two slots appears twice among the destinations, so the sizes must
        // match before the lists are indexed together.
        ASSERT_EQ(net.dests.size(), labs.size()) << row;
        for (size_t i = 0; i < net.dests.size(); ++i) net.timed->locate(net.dests[i], labs[i].first, labs[i].second);
        CFG_SCOPED_OVERRIDE reach("fsyn_pipe_async_register_reach", "2");
        RUVE_PIPE_ASYNC::clear_process_state();
        async_sources.insert(PIPE_ASYNC_OTERM{net.s->get_id(), DB_REG_OUT});
        LATE_RUN run(net);
        MSG_CAPTURE capture;
        run_hooks(*run.algo);
        // Four plain registers precede the block, and O's entries follow M's, so O's offset grows
        // with the number of slots.
        const size_t m_at = 4, o_at = 4 + size_t(c.slots);
        CDB_ATOM_OTERM* m_driver = net.clears[m_at]->get_source();
        CDB_ATOM_OTERM* o_driver = net.clears[o_at]->get_source();
        ASSERT_NE(m_driver, nullptr) << row;
        EXPECT_NE(m_driver, net.s_out()) << row;
        // Does nothing for one slot. For two, the second slot has to share the register of the
        // first, both on M and on O.
        for (size_t slot = 1; slot < size_t(c.slots); ++slot) {
            EXPECT_EQ(net.clears[m_at + slot]->get_source(), m_driver) << row;
            EXPECT_EQ(net.clears[o_at + slot]->get_source(), o_driver) << row;
        }
        // M at (2, 2) and O at (9, 10) lie 15 LABs apart, far beyond the reach of 2, so a shared
        // driver can only come from keeping the block together. The check is made for the dorrel
        // family only.
        if (c.family == 27) {
            EXPECT_EQ(o_driver, m_driver) << row;
        }
        const int stages = run.algo->get_pipe_stage();
        EXPECT_GE(stages, 2) << row;
        // Checked per slot rather than per block, since a tree that moved the wrong slot's term
        // would leave another slot at a different depth.
        for (size_t i = 0; i < net.clears.size(); ++i)
            EXPECT_EQ(registers_back_to(net.clears[i], net.s), stages)
                << row << ": " << net.dests[i]->get_instance_name()->get_path() << " slot "
                << net.clears[i]->get_unordered_index();
        EXPECT_TRUE(capture.internal_errors().empty()) << row << ": " << internal_error_texts(capture)[0];
        RUVE_PIPE_ASYNC::clear_process_state();
    }
}
