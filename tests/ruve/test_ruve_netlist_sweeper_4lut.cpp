// Netlist sweeper, 4-input-LUT rules: the collapse of a 2-input AND into a
// 3-input XOR (inputs, mask, atom bit 29), its refusal with the carry input
// connected, and the remover's treatment of chain cells by flow.
#include <gtest/gtest.h>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_netlist_sweeper_4lut.h"
#include "suite/cdb/cdb.h"
#include "tests/ruve/ruve_sweeper_test_support.h"

namespace {

using ruve_test::SWEEP_FIXTURE;

const char* const AND_INTO_XOR = ruve_test::and_into_xor_blif();

// s = a AND b feeds A of y = s XOR c (two inputs: C is unused).
const char* const AND_INTO_XOR2 =
    ".model t\n.inputs a b c\n.outputs y\n"
    ".names a b s\n11 1\n"
    ".names s c y\n10 1\n01 1\n.end\n";

CDB_ATOM_NODE* driver_of(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    CDB_ATOM_ITERM* t = node->get_input_term_by_type(port, 0);
    return t && t->get_source() ? t->get_source()->get_my_node() : nullptr;
}

TEST(RuveNetlistSweeper4Lut, AndCollapsesIntoXor) {
    for (int family : {12, 13, 39}) {
        SCOPED_TRACE(family);
        SWEEP_FIXTURE f(AND_INTO_XOR, family);
        ASSERT_TRUE(f.ok());
        CDB_ATOM_NODE* s = f.node("s");
        CDB_ATOM_NODE* y = f.node("y");
        ASSERT_EQ(s->get_output_term_by_type(DB_COMB_OUT, 0)->get_lutmask().get_value(), 0x8888u);
        ASSERT_EQ(y->get_output_term_by_type(DB_COMB_OUT, 0)->get_lutmask().get_value(), 0x9696u);
        CDB_ATOM_NODE* a = driver_of(s, DB_DATA_A);
        CDB_ATOM_NODE* b = driver_of(s, DB_DATA_B);
        CDB_ATOM_NODE* c = driver_of(y, DB_DATA_B);
        CDB_ATOM_NODE* d = driver_of(y, DB_DATA_C);

        EXPECT_TRUE(f.sweeper->collapse_into_single_sink(s));
        EXPECT_EQ(driver_of(y, DB_DATA_A), a);
        EXPECT_EQ(driver_of(y, DB_DATA_B), b);
        EXPECT_EQ(driver_of(y, DB_DATA_C), c);
        EXPECT_EQ(driver_of(y, DB_DATA_D), d);
        EXPECT_EQ(y->get_output_term_by_type(DB_COMB_OUT, 0)->get_lutmask().get_value(), 0x8778u);
        EXPECT_TRUE(y->test_bit(CDB_ATOM_BIT_DATAC_IS_DATA));
        EXPECT_FALSE(cdb_is_connected(s->get_output_term_by_type(DB_COMB_OUT, 0)));
        EXPECT_TRUE(f.same_function());
    }
}

TEST(RuveNetlistSweeper4Lut, ConnectedCarryInputRefusesTheFourthInput) {
    SWEEP_FIXTURE f(AND_INTO_XOR, 12);
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NODE* s = f.node("s");
    CDB_ATOM_NODE* y = f.node("y");
    // Another cell's carry output drives y's carry input.
    CDB_ATOM_NODE* carry = CDB_ATOM_NODE::create_node(12, CDB_ATOM_BASIC_COMB);
    ruve_test::add_atom(f.netlist(), carry, "sweep|carry", DB_COMB_OUT);
    ruve_test::connect(carry, DB_CARRY_OUT, y, DB_CARRY_IN);
    EXPECT_FALSE(f.sweeper->collapse_into_single_sink(s));
    EXPECT_EQ(driver_of(y, DB_DATA_A), s);
    EXPECT_EQ(y->get_output_term_by_type(DB_COMB_OUT, 0)->get_lutmask().get_value(), 0x9696u);
}

TEST(RuveNetlistSweeper4Lut, CollapseSetsBit29OfASinkWithoutCarry) {
    SWEEP_FIXTURE f(AND_INTO_XOR2, 12);
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NODE* y = f.node("y");
    // The sink reads its third position from the carry input, which it does
    // not use: its function does not change.
    y->clear_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
    f.reference_node("y")->clear_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
    ASSERT_TRUE(f.same_function());
    EXPECT_GE(f.sweeper->run(), 2);
    EXPECT_TRUE(y->test_bit(CDB_ATOM_BIT_DATAC_IS_DATA));
    EXPECT_EQ(f.node("s"), nullptr);
    EXPECT_TRUE(f.same_function());
}

// n = NOT a feeds y = n AND b; made by hand (in both netlists) an
// arithmetic cell: D tied high, carry n AND b into the carry input of z, which
// reads it in its third position (z = c XOR carry).
const char* const INVERTER_INTO_ADDER =
    ".model t\n.inputs a b c\n.outputs y z\n"
    ".names a n\n0 1\n"
    ".names n b y\n11 1\n"
    ".names c z\n1 1\n.end\n";

void make_adder(CDB_ATOM_NETLIST* netlist) {
    CDB_ATOM_NODE* y = SWEEP_FIXTURE::find(netlist, "y");
    CDB_ATOM_NODE* z = SWEEP_FIXTURE::find(netlist, "z");
    y->add_input_term(DB_DATA_D)->set_vcc();
    ruve_test::connect(y, DB_CARRY_OUT, z, DB_CARRY_IN);
    y->set_carry_lutmask(CDB_LUTMASK(4, 0x8888), true);
    z->clear_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
    z->set_lutmask(CDB_LUTMASK(4, 0x5A5A), true);
}

TEST(RuveNetlistSweeper4Lut, ArithmeticSinkKeepsItsTiedDataD) {
    SWEEP_FIXTURE f(INVERTER_INTO_ADDER, 12);
    ASSERT_TRUE(f.ok());
    make_adder(f.netlist());
    make_adder(f.reference.get());
    ASSERT_TRUE(f.same_function());
    CDB_ATOM_NODE* y = f.node("y");
    ASSERT_TRUE(f.api->get_fsyn_net_util()->is_in_arithmetic_mode(y));
    EXPECT_TRUE(f.sweeper->collapse_into_multiple_sinks(f.node("n")));
    EXPECT_NE(driver_of(y, DB_DATA_A), f.node("n"));
    CDB_ATOM_ITERM* d = y->get_input_term_by_type(DB_DATA_D, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->is_vcc());
    EXPECT_TRUE(f.same_function());
}

TEST(RuveNetlistSweeper4Lut, ChainCellStaysAfterPlacementAndGoesBefore) {
    struct CASE {
        int flow;
        bool removed;
    };
    for (const CASE& c : {CASE{4, false}, CASE{1, true}}) {
        SCOPED_TRACE(c.flow);
        SWEEP_FIXTURE f(AND_INTO_XOR, 12);
        ASSERT_TRUE(f.ok());
        // head (read by y) feeds the carry input of tail, whose outputs drive
        // nothing.
        CDB_ATOM_NODE* head = CDB_ATOM_NODE::create_node(12, CDB_ATOM_BASIC_COMB);
        ruve_test::add_atom(f.netlist(), head, "sweep|head", DB_COMB_OUT);
        CDB_ATOM_NODE* tail = CDB_ATOM_NODE::create_node(12, CDB_ATOM_BASIC_COMB);
        ruve_test::add_atom(f.netlist(), tail, "sweep|tail", DB_COMB_OUT);
        ruve_test::connect(head, DB_CARRY_OUT, tail, DB_CARRY_IN);
        ruve_test::connect(head, DB_COMB_OUT, f.node("y"), DB_DATA_D);
        RUVE_EXPERT* expert = f.api->get_fsyn_expert();
        expert->set_fsyn_running(e_fsyn_flow(c.flow), true);
        const size_t before = f.size();
        EXPECT_EQ(f.sweeper->remove_nodes(), c.removed ? 1 : 0);
        EXPECT_EQ(f.size(), before - (c.removed ? 1 : 0));
        EXPECT_EQ(ruve_test::SWEEP_FIXTURE::find(f.netlist(), "sweep|head") != nullptr, true);
        expert->set_fsyn_running(e_fsyn_flow(c.flow), false);
    }
}

}  // namespace
