// Whole sweeps of small belvick-style and dorrel netlists through run(): the
// collapses, removals and constant folds keep every primary output's
// function (the simulator before and after), the netlist stays consistent,
// a second sweep changes nothing, and the node remover's rules and counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_netlist_sweeper_6lut.h"
#include "suite/cdb/cdb.h"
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
    CDB_ATOM_NODE* g = net.lut("g", fn_and_ab);
    NET::drive(g, 0, a);
    NET::drive(g, 1, b);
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

TEST(RuveNetlistSweeper6LutRun, BelvickSinkWithAVccTieTakesACollapseWithItsFunctionKept) {
    // sink = MAJ(AND(a, b), VCC tie, c) = AND(a, b) OR c; the tie's
    // electrical level is 1 on the mirrored port.
    for (int family : {6, 27}) {
        const std::string where = std::to_string(family);
        SCOPED_TEMP_CWD cwd;
        NET net(family);
        CDB_ATOM_OTERM* a = net.input("a");
        CDB_ATOM_OTERM* b = net.input("b");
        CDB_ATOM_OTERM* c = net.input("c");
        CDB_ATOM_NODE* source = net.lut("source", fn_and_ab);
        NET::drive(source, 0, a);
        NET::drive(source, 1, b);
        CDB_ATOM_NODE* sink = net.lut("sink", fn_maj_abc);
        NET::drive(sink, 0, NET::out(source));
        NET::tie(sink, 1, true);
        NET::drive(sink, 2, c);
        net.output("o", NET::out(sink));
        ASSERT_NE(net.build(), nullptr) << where;
        const std::vector<std::vector<bool>> before = net.truth_table();
        MSG_CAPTURE capture;
        EXPECT_GT(net.sweeper->run(), 0) << where;
        EXPECT_EQ(net.truth_table(), before) << where;
        EXPECT_EQ(count_luts(net.netlist()), 1) << where;
        EXPECT_EQ(error_texts(capture), TEXTS()) << where;
        cwd.remove_contents();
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

TEST(RuveNetlistSweeper6LutRun, InvertedSinkTermIsNotCollapsed) {
    for (int family : {6, 27}) {
        const std::string where = std::to_string(family);
        SCOPED_TEMP_CWD cwd;
        NET net(family);
        CDB_ATOM_OTERM* a = net.input("a");
        CDB_ATOM_OTERM* b = net.input("b");
        CDB_ATOM_NODE* source = net.lut("source", fn_and_ab);
        NET::drive(source, 0, a);
        NET::drive(source, 1, b);
        CDB_ATOM_NODE* sink = net.lut("sink", fn_buf_a);
        NET::drive(sink, 0, NET::out(source))->set_invert();
        net.output("o", NET::out(sink));
        ASSERT_NE(net.build(), nullptr) << where;
        const std::vector<std::vector<bool>> before = net.truth_table();
        MSG_CAPTURE capture;
        net.sweeper->run();
        EXPECT_EQ(net.truth_table(), before) << where;
        EXPECT_EQ(count_luts(net.netlist()), 2) << where;
        EXPECT_EQ(sink->get_input_term_by_type(DB_DATA_A)->get_source(), NET::out(source)) << where;
        EXPECT_EQ(error_texts(capture), TEXTS()) << where;
        cwd.remove_contents();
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
    const int saved = RUVE_NETLIST_SWEEPER_6LUT::s_max_node_remover_iterations;
    RUVE_NETLIST_SWEEPER_6LUT::s_max_node_remover_iterations = 2;
    TRACE_CAPTURE trace;
    EXPECT_EQ(net.sweeper->remove_nodes(), 2);
    RUVE_NETLIST_SWEEPER_6LUT::s_max_node_remover_iterations = saved;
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
