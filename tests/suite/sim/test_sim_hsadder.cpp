// Simulator: the dorrel high-speed adder (two chained full adders) against
// plain arithmetic, with ties, inversion and open inputs.
#include <string>

#include <gtest/gtest.h>

#include "tests/suite/sim/sim_test_util.h"

namespace {

using sim_test::BUILDER;

int read(const SIM_NETLIST_SIMULATOR& sim, const char* name) {
    int i = sim.find_output(name);
    EXPECT_GE(i, 0) << name;
    return i >= 0 && sim.get_output(size_t(i)) ? 1 : 0;
}

// Every output of an adder on five inputs; 104 is driven too, and must not
// change anything.
TEST(SimHsadder, AddsTwoTwoBitOperandsWithCarryIn) {
    BUILDER b;
    CDB_ATOM_NODE* adder = b.atom<CDB_ATOM_DORREL_LCELL_HSADDER>("hs", false);
    const char* in_names[5] = {"a", "b", "c", "d", "cin"};
    const DB_INPUT_PORT_TYPE ports[5] = {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D, DB_CIN0};
    for (int k = 0; k < 5; ++k) BUILDER::drive(adder, ports[k], b.input(in_names[k]));
    BUILDER::drive(adder, DB_CIN1, b.input("other_carry"));
    b.output("s0", BUILDER::out(adder, DB_SUM_OUT0));
    b.output("s1", BUILDER::out(adder, DB_SUM_OUT1));
    b.output("mid", BUILDER::out(adder, DB_COUT1));
    b.output("cout", BUILDER::out(adder, DB_COUT0));
    std::string err;
    auto sim = SIM_NETLIST_SIMULATOR::create(b.netlist(), &err);
    ASSERT_TRUE(sim) << err;
    for (int v = 0; v < 64; ++v) {
        for (int k = 0; k < 5; ++k) sim->set_input(size_t(sim->find_input(in_names[k])), (v >> k) & 1);
        sim->set_input(size_t(sim->find_input("other_carry")), (v >> 5) & 1);
        sim->evaluate();
        const int a = v & 1, bb = (v >> 1) & 1, c = (v >> 2) & 1, d = (v >> 3) & 1, cin = (v >> 4) & 1;
        const int low = a + bb + cin;
        const int high = c + d + low / 2;
        EXPECT_EQ(read(*sim, "s0"), low & 1) << v;
        EXPECT_EQ(read(*sim, "mid"), low / 2) << v;
        EXPECT_EQ(read(*sim, "s1"), high & 1) << v;
        EXPECT_EQ(read(*sim, "cout"), high / 2) << v;
    }
}

// Open data inputs and an open carry read 0; a tie reads its constant; an
// inverted input reads the complement of its source.
TEST(SimHsadder, OpenTiedAndInvertedInputs) {
    BUILDER b;
    CDB_ATOM_NODE* adder = b.atom<CDB_ATOM_DORREL_LCELL_HSADDER>("hs", false);
    BUILDER::drive(adder, DB_DATA_A, b.input("x"), true);
    BUILDER::tie(adder, DB_DATA_C, CDB_ATOM_ITERM::CONNECT_VCC);
    BUILDER::term(adder, DB_DATA_D);  // present, open
    b.output("s0", BUILDER::out(adder, DB_SUM_OUT0));
    b.output("s1", BUILDER::out(adder, DB_SUM_OUT1));
    b.output("cout", BUILDER::out(adder, DB_COUT0));
    std::string err;
    auto sim = SIM_NETLIST_SIMULATOR::create(b.netlist(), &err);
    ASSERT_TRUE(sim) << err;
    for (int x = 0; x < 2; ++x) {
        sim->set_input(size_t(sim->find_input("x")), x != 0);
        sim->evaluate();
        // A = !x, B = 0, c = 0; C = 1, D = 0.
        EXPECT_EQ(read(*sim, "s0"), 1 - x);
        EXPECT_EQ(read(*sim, "s1"), 1);
        EXPECT_EQ(read(*sim, "cout"), 0);
    }
}

}  // namespace
