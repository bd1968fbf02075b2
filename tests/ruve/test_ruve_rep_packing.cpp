// Logic replication after clustering: criticality, cluster composition, the
// lab map of a cluster's logic positions, LUT/register pairing and the
// admission of a copy into a cluster.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_cluster_map.h"
#include "tests/ruve/ruve_rep_test_support.h"

namespace {

using rep_test::ORDER_WORLD;
using ruve_test::connect;
using ruve_test::error_texts;
using ruve_test::make_comb;
using ruve_test::make_ff;
using ruve_test::TRACE_CAPTURE;

const DB_INPUT_PORT_TYPE LUT_PORT = DB_DATA_C;      // 13
const DB_INPUT_PORT_TYPE REG_PORT = DB_SYNCH_DATA;  // 29

// A dorrel netlist whose atoms the test puts into clusters.
struct CLUSTER_WORLD : ORDER_WORLD {
    // The parameter string is parsed here into params, but the engine sees it only when go()
    // passes a pointer to it. An empty string leaves the defaults.
    explicit CLUSTER_WORLD(const char* parameters = "") : ORDER_WORLD(27) {
        params.read_parameters_from_string(parameters);
    }
    CDB_ATOM_NODE* lut(const std::string& name) { return make_comb(nl(), 27, "k|" + name); }
    CDB_ATOM_NODE* ff(const std::string& name) { return make_ff(nl(), 27, "k|" + name); }
    // Each test creates and connects its atoms before this call and fills its clusters after it,
    // because clusters() reaches the map through api. Keep that order in new tests.
    void go() { start(false, &params); }
    RUVE_CLUSTER_MAP* clusters() { return api->get_fsyn_cluster_map(); }
    // An ale of -1 puts the atom into the cluster without naming an ALE.
    void add(CDB_ATOM_NODE* node, int cluster, int ale) { clusters()->add_node_to_cluster(node, cluster, ale); }
    RUVE_ALGORITHM_PARAMETERS params;
};

TEST(RuveRepPacking, LabCapacityPerAtomKind) {
    struct ROW {
        const char* parameters;
        int luts;
        int ffs;
        const char* copy;  // "lut", "ff" or "pin"
        bool admitted;
    };
    // LUTs and registers are counted apart: 16 LUTs refuse another LUT but still admit a register,
    // and 15 LUTs with 16 registers admit a LUT. A usage of 0.9 gives 16 * 0.9 = 14.4, so 14 LUTs
    // already refuse the fifteenth while 13 still take one more. A pin is neither kind and is
    // refused even in a nearly empty cluster, with the same message as a full one.
    const ROW rows[] = {
        {"", 16, 0, "lut", false}, {"", 16, 0, "ff", true},  {"", 15, 16, "lut", true},
        {"", 0, 16, "ff", false},  {"PC_MAX_LAB_USAGE=0.9", 14, 0, "lut", false},
        {"PC_MAX_LAB_USAGE=0.9", 13, 0, "lut", true},         {"", 1, 0, "pin", false},
        // A usage beyond the int range: no cap, or (negative) always full.
        {"PC_MAX_LAB_USAGE=1e10", 16, 16, "lut", true},       {"PC_MAX_LAB_USAGE=1e10", 0, 16, "ff", true},
        {"PC_MAX_LAB_USAGE=-1e10", 1, 0, "lut", false},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(std::string(row.parameters) + " " + std::to_string(row.luts) + " LUTs " +
                     std::to_string(row.ffs) + " registers, copy " + row.copy);
        MSG_CAPTURE capture;
        CLUSTER_WORLD w(row.parameters);
        std::vector<CDB_ATOM_NODE*> members;
        for (int i = 0; i < row.luts; ++i) members.push_back(w.lut("l" + std::to_string(i)));
        for (int i = 0; i < row.ffs; ++i) members.push_back(w.ff("f" + std::to_string(i)));
        // The copy is created with the members but never added to cluster 7, so the composition
        // below must match the row's counts exactly.
        CDB_ATOM_NODE* copy = std::string(row.copy) == "lut"  ? w.lut("copy")
                              : std::string(row.copy) == "ff" ? w.ff("copy")
                                                              : ruve_test::add_atom(w.nl(), new CDB_ATOM_PIN(), "k|pin", DB_PIN_OUT);
        w.go();
        for (size_t i = 0; i < members.size(); ++i) w.add(members[i], 7, -1);
        // Starting from -1 shows that a count of 0 was really written, as in the rows without LUTs
        // or registers.
        int num_comb = -1, num_ff = -1;
        w.rep->pc_get_cluster_composition(7, &num_comb, &num_ff);
        EXPECT_EQ(num_comb, row.luts);
        EXPECT_EQ(num_ff, row.ffs);
        TRACE_CAPTURE trace;
        // The value 99 is neither a default nor an expected result, so the check for -1 proves
        // that the call writes ale both on admission and on refusal.
        int ale = 99;
        EXPECT_EQ(w.rep->pc_can_node_go_to_cluster(copy, 7, &ale, false), row.admitted);
        EXPECT_EQ(ale, -1);
        // The world is new for each row, so the counter starts from zero and one refusal makes it
        // exactly 1.
        EXPECT_EQ(w.rep->get_pc_failed_lab_full(), row.admitted ? 0 : 1);
        EXPECT_EQ(trace.lines_starting_with("   FAILURE"),
                  row.admitted ? std::vector<std::string>{} : std::vector<std::string>{"   FAILURE: LAB full!"});
        // The streamed operand is evaluated only when the expectation fails, so front() is not
        // called while no error has been captured.
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    }
}

TEST(RuveRepPacking, LutAndRegisterShareAPositionOnlyWithTheSameInput) {
    // MISSING means the atom has no input term on the port at all, while OPEN means the term
    // exists but has neither a constant nor a source. Both must behave alike.
    enum STATE { MISSING, OPEN, VCC, GND, SIGNAL_1, SIGNAL_2 };
    struct ROW {
        STATE lut;
        STATE reg;
        bool packable;
    };
    // A side that is missing or open pairs with anything. Otherwise both sides need the same
    // constant or the same source, so VCC with VCC passes, but VCC with GND or with a signal does
    // not.
    const ROW rows[] = {
        {OPEN, SIGNAL_1, true},   {MISSING, GND, true},      {VCC, OPEN, true},      {VCC, MISSING, true},
        {VCC, GND, false},        {VCC, SIGNAL_1, false},    {VCC, VCC, true},       {GND, GND, true},
        {GND, VCC, false},        {SIGNAL_1, SIGNAL_1, true}, {SIGNAL_1, SIGNAL_2, false}, {SIGNAL_2, VCC, false},
    };
    for (const ROW& row : rows) {
        // The states are traced as enum numbers: "2 / 3" is a LUT input at VCC with a register
        // input at GND.
        SCOPED_TRACE(std::to_string(row.lut) + " / " + std::to_string(row.reg));
        MSG_CAPTURE capture;
        CLUSTER_WORLD w;
        CDB_ATOM_NODE* s1 = w.lut("s1");
        CDB_ATOM_NODE* s2 = w.lut("s2");
        CDB_ATOM_NODE* comb = w.lut("comb");
        CDB_ATOM_NODE* ff = w.ff("ff");
        struct SIDE {
            CDB_ATOM_NODE* node;
            DB_INPUT_PORT_TYPE port;
            STATE state;
        };
        for (SIDE side : {SIDE{comb, LUT_PORT, row.lut}, SIDE{ff, REG_PORT, row.reg}}) {
            if (side.state == MISSING) continue;
            // An OPEN side stops here: none of the conditions below matches it, so its term stays
            // unconnected.
            CDB_ATOM_ITERM* t = side.node->add_input_term(side.port, 0);
            if (side.state == VCC) t->set_vcc();
            if (side.state == GND) t->set_gnd();
            if (side.state == SIGNAL_1) connect(s1, DB_COMB_OUT, side.node, side.port);
            if (side.state == SIGNAL_2) connect(s2, DB_COMB_OUT, side.node, side.port);
        }
        w.go();
        EXPECT_EQ(w.rep->pc_are_nodes_packable(comb, ff), row.packable);
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    }
}

// Cluster 3: LUT a and register b in ALE 4, LUT c without an ALE, register
// d in ALE 9.
struct LAB_WORLD : CLUSTER_WORLD {
    // Cluster 3 ends up with two LUTs and two registers, far below the limit of 16, so in the
    // strict checks a refusal comes from the positions and not from a full LAB. The atoms new_lut
    // and new_ff stay outside the cluster as candidates for admission.
    explicit LAB_WORLD(const char* parameters = "") : CLUSTER_WORLD(parameters) {
        a = lut("a");
        b = ff("b");
        c = lut("c");
        d = ff("d");
        new_lut = lut("new_lut");
        new_ff = ff("new_ff");
        go();
        add(a, 3, 4);
        add(b, 3, 4);
        add(c, 3, -1);
        add(d, 3, 9);
    }
    CDB_ATOM_NODE *a, *b, *c, *d, *new_lut, *new_ff;
};

TEST(RuveRepPacking, LabMapAndFreePartnerPositions) {
    MSG_CAPTURE capture;
    LAB_WORLD w;
    // Both vectors must have one entry per position of the LAB, 16 here, and must be filled with
    // -1, which marks a free position.
    std::vector<int> combs(16, -1), ffs(16, -1);
    w.rep->pc_build_lab_map(3, &combs, &ffs);
    std::vector<int> want_combs(16, -1), want_ffs(16, -1);
    // Positions are dense and are not ALE numbers: ALE 4 becomes position 0 and holds both a and
    // b, c without an ALE takes position 1 for itself, and ALE 9 becomes position 2.
    want_combs[0] = w.a->get_id();
    want_ffs[0] = w.b->get_id();
    want_combs[1] = w.c->get_id();
    want_ffs[2] = w.d->get_id();
    EXPECT_EQ(combs, want_combs);
    EXPECT_EQ(ffs, want_ffs);

    // A new LUT pairs with d (position 2, ALE 9); the full position 0 and
    // the LUT-only position 1 never qualify.
    TRACE_CAPTURE trace;
    // The result is the ALE number of the partner, not its position in the map, hence 9 and not 2.
    EXPECT_EQ(w.rep->pc_find_packable_ale(w.new_lut, &combs, &ffs), 9);
    EXPECT_EQ(trace.lines_starting_with("   found"),
              (std::vector<std::string>{"   found packable pair: <" + std::to_string(w.new_lut->get_id()) + "> <-> <" +
                                        std::to_string(w.d->get_id()) + ">"}));
    // A new register pairs with c, which has no ALE: the scan goes on and
    // finds nothing; the pair is traced LUT first.
    EXPECT_EQ(w.rep->pc_find_packable_ale(w.new_ff, &combs, &ffs), -1);
    // The trace still holds the line from the LUT search, so only the last entry belongs to the
    // register.
    EXPECT_EQ(trace.lines_starting_with("   found").back(),
              "   found packable pair: <" + std::to_string(w.c->get_id()) + "> <-> <" + std::to_string(w.new_ff->get_id()) +
                  ">");

    // Strict checks: the LUT gets ALE 9, the register fails.
    int ale = -1;
    EXPECT_TRUE(w.rep->pc_can_node_go_to_cluster(w.new_lut, 3, &ale, true));
    EXPECT_EQ(ale, 9);
    EXPECT_FALSE(w.rep->pc_can_node_go_to_cluster(w.new_ff, 3, &ale, true));
    // The 9 left over from the LUT must be overwritten, or a caller could take it for the
    // register's ALE.
    EXPECT_EQ(ale, -1);
    EXPECT_EQ(w.rep->get_pc_failed_strict_check(), 1);
    EXPECT_EQ(trace.lines_starting_with("   FAILURE"), (std::vector<std::string>{"   FAILURE: Strict checks!"}));
    // Strict checks off accept the register without looking at positions.
    EXPECT_TRUE(w.rep->pc_can_node_go_to_cluster(w.new_ff, 3, &ale, false));
    EXPECT_EQ(ale, -1);
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

TEST(RuveRepPacking, PositionsOutsideTheLabOrTakenRecordNothing) {
    MSG_CAPTURE capture;
    CLUSTER_WORLD w;
    std::vector<CDB_ATOM_NODE*> luts;
    // Without an ALE each LUT takes a position of its own, so 17 of them need one more than the
    // LAB has. The last would land on index 16, which fails the range check and is not recorded.
    for (int i = 0; i < 17; ++i) luts.push_back(w.lut("l" + std::to_string(i)));
    CDB_ATOM_NODE* twin = w.lut("twin");
    w.go();
    for (CDB_ATOM_NODE* l : luts) w.add(l, 1, -1);
    std::vector<int> combs(16, -1), ffs(16, -1);
    w.rep->pc_build_lab_map(1, &combs, &ffs);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(combs[i], luts[i]->get_id());
    EXPECT_EQ(ffs, std::vector<int>(16, -1));
    EXPECT_EQ(error_texts(capture),
              (std::vector<std::string>{"local_ale_id >= 0 && local_ale_id < m_pc_lab_size"}));

    // Two LUTs in one ALE: the second finds its slot taken.
    w.add(luts[0], 2, 5);
    // Both atoms name ALE 5 and so map to position 0, which has room for just one LUT.
    w.add(twin, 2, 5);
    std::vector<int> combs2(16, -1), ffs2(16, -1);
    w.rep->pc_build_lab_map(2, &combs2, &ffs2);
    std::vector<int> want(16, -1);
    // The LUT with the smaller id keeps the position, and the other one is reported without
    // overwriting it.
    want[0] = std::min(luts[0]->get_id(), twin->get_id());
    EXPECT_EQ(combs2, want);
    // The capture still holds the range error from the first map, so the newest error is the one
    // to compare.
    EXPECT_EQ(error_texts(capture).back(), "(*lab_combs)[local_ale_id] == -1");

    // Vectors of the wrong size are refused and left alone.
    std::vector<int> short_combs(3, -1);
    // Only the LUT vector has the wrong size here; the register vector still has 16 entries, so
    // the error names lab_combs.
    w.rep->pc_build_lab_map(1, &short_combs, &ffs2);
    EXPECT_EQ(short_combs, std::vector<int>(3, -1));
    EXPECT_EQ(error_texts(capture).back(), "lab_combs->size() == (unsigned)m_pc_lab_size");
}

TEST(RuveRepPacking, CriticalityOfNodesAndOutputs) {
    MSG_CAPTURE capture;
    ORDER_WORLD w(27);
    CDB_ATOM_NODE* clk = make_comb(w.nl(), 27, "q|clk");
    CDB_ATOM_NODE* lut = make_comb(w.nl(), 27, "q|lut");
    CDB_ATOM_NODE* r1 = make_ff(w.nl(), 27, "q|r1");
    CDB_ATOM_NODE* r2 = make_ff(w.nl(), 27, "q|r2");
    CDB_ATOM_NODE* lone = make_comb(w.nl(), 27, "q|lone");
    // The clock connections belong to the output of clk, which is not queried, so their ratios
    // must not show up in the results below.
    std::vector<CDB_ATOM_ITERM*> clocks = {connect(clk, DB_COMB_OUT, r1, DB_CLOCK), connect(clk, DB_COMB_OUT, r2, DB_CLOCK)};
    CDB_ATOM_ITERM* t1 = connect(lut, DB_COMB_OUT, r1, DB_REGIN);
    CDB_ATOM_ITERM* t2 = connect(lut, DB_COMB_OUT, r2, DB_REGIN);
    CDB_ATOM_ITERM* t3 = connect(r1, DB_REG_OUT, lut, DB_DATA_A);
    w.start();
    w.set(t1, 100, 0.3);
    w.set(t2, 50, 0.1);
    w.set(t3, 10, 0.75);
    for (CDB_ATOM_ITERM* c : clocks) w.set(c, 1000, 1.0);
    // Criticality is one minus the smallest slack ratio among the connections the node drives: 1 -
    // min(0.3, 0.1) = 0.9. The node has a single output here, so the query on that output gives
    // the same number.
    EXPECT_NEAR(w.rep->pc_get_node_criticality(lut), 0.9, 1e-6);
    EXPECT_NEAR(w.rep->pc_get_oterm_criticality(lut->get_output_term_by_type(DB_COMB_OUT)), 0.9, 1e-6);
    // Only the driven connection t3 counts, giving 1 - 0.75 = 0.25. Using the incoming t1 at 0.3
    // would give 0.7.
    EXPECT_NEAR(w.rep->pc_get_node_criticality(r1), 0.25, 1e-6);
    // With no fanout there is nothing to be critical for, so the result is 0 even though r2's own
    // data input has a ratio of 0.1.
    EXPECT_DOUBLE_EQ(w.rep->pc_get_node_criticality(r2), 0.0);
    EXPECT_DOUBLE_EQ(w.rep->pc_get_node_criticality(lone), 0.0);
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

}  // namespace
