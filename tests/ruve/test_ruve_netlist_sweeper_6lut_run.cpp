// Whole sweeps of small belvick-style and dorrel netlists through run(): the
// collapses, removals and constant folds keep every primary output's
// function (the simulator before and after), the netlist stays consistent,
// a second sweep changes nothing, and the node remover's rules and counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_netlist_sweeper_6lut.h"
#include "suite/cdb/cdb.h"
#include "suite/hdb/hdb.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_place_test_support.h"
#include "tests/ruve/ruve_sweeper_6lut_test_support.h"
#include "tests/ruve/ruve_test_support.h"

namespace {

using ruve_sweep6_test::fn_and_ab;
using ruve_sweep6_test::fn_buf_a;
using ruve_sweep6_test::fn_maj_abc;
using ruve_sweep6_test::fn_or_abc;
using ruve_sweep6_test::fn_xor_ab;
using ruve_sweep6_test::mask_of;
using ruve_sweep6_test::NET;
using ruve_test::error_texts;
using ruve_test::SCOPED_FLOW;
using ruve_test::SCOPED_TEMP_CWD;
using ruve_test::TRACE_CAPTURE;

typedef std::vector<std::string> TEXTS;

int count_luts(const CDB_ATOM_NETLIST* netlist) {
    int luts = 0;
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
        if ((*it)->is_lcell_comb()) ++luts;
    return luts;
}

// Two levels of logic over four inputs, one dead cell, one cell fed by a
// constant LUT and one input tied to VCC:
//   g = AND(a, b)           feeds h only
//   h = XOR(g, c)           -> o1
//   k = constant LUT (all zeros)
//   m = MAJ(k, d, VCC tie)  -> o2
//   dead = OR(a, b, c)      drives nothing
void build_small(NET& net) {
    CDB_ATOM_OTERM* a = net.input("a");
    CDB_ATOM_OTERM* b = net.input("b");
    CDB_ATOM_OTERM* c = net.input("c");
    CDB_ATOM_OTERM* d = net.input("d");
    CDB_ATOM_NODE* g = net.lut("g", fn_and_ab, a, b);
    CDB_ATOM_NODE* h = net.lut("h", fn_xor_ab);
    NET::drive(h, 0, NET::out(g));
    NET::drive(h, 1, c);
    net.output("o1", NET::out(h));
    CDB_ATOM_NODE* k = net.lut("k", 0ull);
    CDB_ATOM_NODE* m = net.lut("m", fn_maj_abc);
    NET::drive(m, 0, NET::out(k));
    NET::drive(m, 1, d);
    NET::tie(m, 2, true);
    net.output("o2", NET::out(m));
    CDB_ATOM_NODE* dead = net.lut("dead", fn_or_abc);
    NET::drive(dead, 0, a);
    NET::drive(dead, 1, b);
    NET::drive(dead, 2, c);
}

TEST(RuveNetlistSweeper6LutRun, SweepKeepsTheFunctionAndASecondSweepChangesNothing) {
    for (int family : {6, 27, 38, 43, 45, 46}) {
        const std::string where = std::to_string(family);
        SCOPED_TEMP_CWD cwd;
        ASSERT_TRUE(cwd.ok());
        NET net(family);
        build_small(net);
        ASSERT_NE(net.build(), nullptr) << where;
        const std::vector<std::vector<bool>> before = net.truth_table();
        const int luts_before = count_luts(net.netlist());
        MSG_CAPTURE capture;
        const int operations = net.sweeper->run();
        EXPECT_GT(operations, 0) << where;
        EXPECT_EQ(net.truth_table(), before) << where;
        EXPECT_LT(count_luts(net.netlist()), luts_before) << where;
        EXPECT_TRUE(net.api->check_atom_netlist()) << where;
        // The dead cell, the constant LUT and the collapsed AND are gone.
        for (const char* gone : {"top|dead", "top|k", "top|g"}) {
            bool found = false;
            for (auto it = net.netlist()->begin_node_list(); it != net.netlist()->end_node_list(); ++it)
                if ((*it)->get_instance_name() &&
                    (*it)->get_instance_name() == hdb_get_current_name_mgr()->get_or_create_name(gone))
                    found = true;
            EXPECT_FALSE(found) << where << " " << gone;
        }
        EXPECT_EQ(error_texts(capture), TEXTS()) << where;

        // Family 27: the closing legalizer may free inputs; the third run is quiet.
        if (family == 27) net.sweeper->run();
        EXPECT_EQ(net.sweeper->run(), 0) << where;
        EXPECT_EQ(net.truth_table(), before) << where;
        cwd.remove_contents();
    }
}

// A source AND(a, b) feeding one sink, swept through run():
//   "vcc tie": sink = MAJ(source, VCC tie, c) = AND(a, b) OR c takes the
//     collapse (the tie's electrical level is 1 on the mirrored port);
//   "inverted": sink = BUF(source) read through an inverted term keeps the
//     source, which the evaluation does not model.
struct AND_SOURCE_SINK_CASE {
    const char* name;
    bool inverted;
};

TEST(RuveNetlistSweeper6LutRun, AndSourceIntoOneSinkKeepsItsFunction) {
    static const AND_SOURCE_SINK_CASE cases[] = {{"vcc tie", false}, {"inverted", true}};
    for (const AND_SOURCE_SINK_CASE& test_case : cases) {
        for (int family : {6, 27}) {
            const std::string where = std::string(test_case.name) + " " + std::to_string(family);
            SCOPED_TEMP_CWD cwd;
            NET net(family);
            CDB_ATOM_OTERM* a = net.input("a");
            CDB_ATOM_OTERM* b = net.input("b");
            CDB_ATOM_OTERM* c = test_case.inverted ? nullptr : net.input("c");
            CDB_ATOM_NODE* source = net.lut("source", fn_and_ab, a, b);
            CDB_ATOM_NODE* sink = net.lut("sink", test_case.inverted ? fn_buf_a : fn_maj_abc);
            CDB_ATOM_ITERM* fanout = NET::drive(sink, 0, NET::out(source));
            if (test_case.inverted) {
                fanout->set_invert();
            } else {
                NET::tie(sink, 1, true);
                NET::drive(sink, 2, c);
            }
            net.output("o", NET::out(sink));
            ASSERT_NE(net.build(), nullptr) << where;
            const std::vector<std::vector<bool>> before = net.truth_table();
            MSG_CAPTURE capture;
            const int operations = net.sweeper->run();
            EXPECT_EQ(net.truth_table(), before) << where;
            EXPECT_EQ(error_texts(capture), TEXTS()) << where;
            if (test_case.inverted) {
                EXPECT_EQ(count_luts(net.netlist()), 2) << where;
                EXPECT_EQ(sink->get_input_term_by_type(DB_DATA_A)->get_source(), NET::out(source)) << where;
            } else {
                EXPECT_GT(operations, 0) << where;
                EXPECT_EQ(count_luts(net.netlist()), 1) << where;
            }
            cwd.remove_contents();
        }
    }
}

TEST(RuveNetlistSweeper6LutRun, TiedAndConstantDrivenAndsFoldWithTheirFunctionKept) {
    // AND(A, B) with A tied to VCC or GND, or driven by an all-zero or
    // all-ones LUT: after the sweep the output is B or 0.
    enum { VCC, GND, ZERO_LUT, ONES_LUT };
    for (int family : {6, 27}) {
        for (int kind : {VCC, GND, ZERO_LUT, ONES_LUT}) {
            const std::string where = std::to_string(family) + " / " + std::to_string(kind);
            SCOPED_TEMP_CWD cwd;
            NET net(family);
            CDB_ATOM_OTERM* b = net.input("b");
            CDB_ATOM_NODE* sink = net.lut("sink", fn_and_ab);
            NET::drive(sink, 1, b);
            if (kind == VCC || kind == GND)
                NET::tie(sink, 0, kind == VCC);
            else
                NET::drive(sink, 0, NET::out(net.lut("k", kind == ONES_LUT ? ~0ull : 0ull)));
            net.output("o", NET::out(sink));
            ASSERT_NE(net.build(), nullptr) << where;
            const std::vector<std::vector<bool>> before = net.truth_table();
            const bool passes_b = kind == VCC || kind == ONES_LUT;
            ASSERT_EQ(before.size(), 2u) << where;
            EXPECT_EQ(before[0][0], false) << where;
            EXPECT_EQ(before[1][0], passes_b) << where;
            MSG_CAPTURE capture;
            net.sweeper->run();
            EXPECT_EQ(net.truth_table(), before) << where;
            EXPECT_TRUE(net.api->check_atom_netlist()) << where;
            EXPECT_EQ(error_texts(capture), TEXTS()) << where;
            cwd.remove_contents();
        }
    }
}

// ---------------------------------------------------------------------------
// Node remover
// ---------------------------------------------------------------------------

// A chain of `length` dead cells (each feeding the next, the last feeding
// nothing) beside one live cell.
void build_dead_chain(NET& net, int length) {
    CDB_ATOM_OTERM* a = net.input("a");
    CDB_ATOM_NODE* live = net.lut("live", fn_buf_a);
    NET::drive(live, 0, a);
    net.output("o", NET::out(live));
    CDB_ATOM_OTERM* previous = a;
    for (int i = 0; i < length; ++i) {
        CDB_ATOM_NODE* cell = net.lut("dead" + std::to_string(i), fn_buf_a);
        NET::drive(cell, 0, previous);
        previous = NET::out(cell);
    }
}

TEST(RuveNetlistSweeper6LutRun, RemoverTakesADeadChainOneLevelPerIteration) {
    for (int family : {6, 27}) {
        const std::string where = std::to_string(family);
        SCOPED_TEMP_CWD cwd;
        NET net(family);
        build_dead_chain(net, 3);
        ASSERT_NE(net.build(), nullptr) << where;
        MSG_CAPTURE capture;
        TRACE_CAPTURE trace;
        EXPECT_EQ(net.sweeper->remove_nodes(), 3) << where;
        EXPECT_EQ(count_luts(net.netlist()), 1) << where;
        EXPECT_EQ(trace.lines_starting_with("\tnum nodes removed = "), TEXTS{"\tnum nodes removed = 3"}) << where;
        // Three iterations deleting one cell each and the one deleting nothing.
        EXPECT_EQ(trace.lines_starting_with("\tnum iterations = "), TEXTS{"\tnum iterations = 4"}) << where;
        EXPECT_EQ(error_texts(capture), TEXTS()) << where;
        cwd.remove_contents();
    }
}

TEST(RuveNetlistSweeper6LutRun, RemoverIterationLimitStopsWithTheWarning) {
    SCOPED_TEMP_CWD cwd;
    NET net(6);
    build_dead_chain(net, 3);
    ASSERT_NE(net.build(), nullptr);
    RUVE_NETLIST_SWEEPER::LOOP_LIMITS limits;
    limits.remover_scans = 2;
    net.sweeper->set_loop_limits(limits);
    TRACE_CAPTURE trace;
    EXPECT_EQ(net.sweeper->remove_nodes(), 2);
    EXPECT_EQ(trace.lines_starting_with("WARNING: Node remover").size(), 1u);
    EXPECT_EQ(count_luts(net.netlist()), 2);
    cwd.remove_contents();
}

TEST(RuveNetlistSweeper6LutRun, ExtendedModeCellSurvivesTheBelvickRemoverAfterPlacementOnly) {
    for (int family : {6, 27}) {
        for (bool pre_placement : {false, true}) {
            const std::string where = std::to_string(family) + (pre_placement ? " flow 1" : "");
            SCOPED_TEMP_CWD cwd;
            NET net(family);
            CDB_ATOM_NODE* extended = net.lut("extended", fn_buf_a);
            NET::drive(extended, 0, net.input("a"));
            NET::tie(extended, 6, true);
            ASSERT_NE(net.build(), nullptr) << where;
            int removed = 0;
            {
                SCOPED_FLOW flow(net.api->get_fsyn_expert(), pre_placement ? 1 : 4);
                removed = net.sweeper->remove_nodes();
            }
            const bool goes = family == 27 || pre_placement;
            EXPECT_EQ(removed, goes ? 1 : 0) << where;
            cwd.remove_contents();
        }
    }
}

// A high-speed adder cell goes only when its outputs 437 and 438 (when
// present) and 43 may go, 43 then also needing 44 present and free; the
// belvick-style remover reports its two internal errors first and then
// follows the same rule.
struct HSADDER_CASE {
    const char* name;
    int outputs;                 // how many of 437, 438, 43, 44 the cell has (in that order)
    DB_OUTPUT_PORT_TYPE used;    // the output read by a primary output, or DB_MAX_OUTPUT_PORT_TYPE
    bool goes;
};

int count_hsadders(const CDB_ATOM_NETLIST* netlist) {
    int cells = 0;
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
        if ((*it)->is_lcell_hsadder()) ++cells;
    return cells;
}

TEST(RuveNetlistSweeper6LutRun, HighSpeedAdderGoesOnlyWhenAllItsOutputsMayGo) {
    static const DB_OUTPUT_PORT_TYPE ports[4] = {DB_SUM_OUT0, DB_SUM_OUT1, DB_COUT0, DB_COUT1};
    static const HSADDER_CASE cases[] = {
        {"all four free", 4, DB_MAX_OUTPUT_PORT_TYPE, true},
        {"first sum read", 4, DB_SUM_OUT0, false},
        {"second sum read", 4, DB_SUM_OUT1, false},
        {"carry 43 read", 4, DB_COUT0, false},
        {"carry 44 read", 4, DB_COUT1, false},
        {"carry 43 without 44", 3, DB_MAX_OUTPUT_PORT_TYPE, false},
        {"sums only", 2, DB_MAX_OUTPUT_PORT_TYPE, true},
    };
    for (const HSADDER_CASE& test_case : cases) {
        for (int family : {6, 27}) {
            const std::string where = std::string(test_case.name) + " " + std::to_string(family);
            SCOPED_TEMP_CWD cwd;
            NET net(family);
            CDB_ATOM_NODE* adder = RUVE_CDB_INTERFACE::fsyn_create_new_dorrel_high_speed_adder_node(
                MEM_MANAGER::get_default_segment(), hdb_get_current_name_mgr()->get_or_create_name("top|adder"));
            ASSERT_NE(adder, nullptr) << where;
            ASSERT_TRUE(adder->is_lcell_hsadder()) << where;
            for (int k = 0; k < test_case.outputs; ++k) NET::out(adder, ports[k]);
            // The sums read A + B (+ the open carry input).
            NET::drive(adder, 0, net.input("a"));
            NET::drive(adder, 1, net.input("b"));
            net.netlist()->add_atom(adder);
            if (test_case.used != DB_MAX_OUTPUT_PORT_TYPE) net.output("o", NET::out(adder, test_case.used));
            ASSERT_NE(net.build(), nullptr) << where;
            const std::vector<std::vector<bool>> before = net.truth_table();
            MSG_CAPTURE capture;
            EXPECT_EQ(net.sweeper->remove_nodes(), test_case.goes ? 1 : 0) << where;
            EXPECT_EQ(count_hsadders(net.netlist()), test_case.goes ? 0 : 1) << where;
            EXPECT_EQ(net.truth_table(), before) << where;
            const TEXTS expected_errors =
                family == 27 ? TEXTS() : TEXTS{"curr_node->is_lcell_comb()", "m_net_util->is_ff(curr_node)"};
            EXPECT_EQ(error_texts(capture), expected_errors) << where;
            cwd.remove_contents();
        }
    }
}

TEST(RuveNetlistSweeper6LutRun, ArithmeticCellWithUsedSumOutputStays) {
    for (int family : {6, 27}) {
        const std::string where = std::to_string(family);
        SCOPED_TEMP_CWD cwd;
        NET net(family);
        CDB_ATOM_NODE* cell = net.lut("cell", 0x0000F0F00000CCCCull);
        NET::drive(cell, 0, net.input("a"));
        net.output("sum", NET::out(cell, DB_SUM_OUT));
        ASSERT_NE(net.build(), nullptr) << where;
        EXPECT_EQ(net.sweeper->remove_nodes(), 0) << where;
        cwd.remove_contents();
    }
}

}  // namespace
