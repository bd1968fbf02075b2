// The simulator on kesmin cells whose one input term serves two ports.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "tests/suite/sim/sim_test_util.h"

namespace {

using sim_test::BUILDER;

// A term used both as DB_DATA_C and as DB_SYNCH_DATA is read under both
// ports: the LUT (NOT C) and the register's load data see the same signal.
TEST(SimKesmin, OneTermAsLutInputCAndLoadData) {
    for (bool in_data_slot : {false, true}) {
        SCOPED_TRACE(in_data_slot ? "term in the DB_DATA_C slot" : "term in the DB_SYNCH_DATA slot");
        BUILDER b;
        CDB_ATOM_OTERM* x = b.input("x");
        CDB_ATOM_OTERM* s = b.input("s");
        auto* k = b.atom<CDB_ATOM_KSM_LCELL>("k");
        k->set_lutmask(CDB_LUTMASK(4, 0x0F0F), false);
        k->set_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
        CDB_ATOM_ITERM* t = BUILDER::drive(k, in_data_slot ? DB_DATA_C : DB_SYNCH_DATA, x);
        t->set_usage_as(in_data_slot ? DB_SYNCH_DATA : DB_DATA_C);
        BUILDER::drive(k, DB_SYNCH_LOAD, s);
        CDB_ATOM_OTERM* q = BUILDER::out(k, DB_REG_OUT);
        k->set_register_output(q);
        b.output("q", q);
        b.output("c", BUILDER::out(k, DB_COMB_OUT));
        std::string err;
        auto sim = SIM_NETLIST_SIMULATOR::create(b.netlist(), &err);
        ASSERT_TRUE(sim) << err;
        const int xs[] = {1, 0, 1, 1, 0, 0};
        const int ss[] = {1, 1, 0, 1, 0, 1};
        bool state = false;
        for (int step = 0; step < 6; ++step) {
            sim->set_input(size_t(sim->find_input("x")), xs[step] != 0);
            sim->set_input(size_t(sim->find_input("s")), ss[step] != 0);
            sim->evaluate();
            EXPECT_EQ(sim->get_output(size_t(sim->find_output("c"))), xs[step] == 0) << step;
            EXPECT_EQ(sim->get_output(size_t(sim->find_output("q"))), state) << step;
            // Load 1: the data pin; load 0: the LUT.
            state = ss[step] ? xs[step] != 0 : xs[step] == 0;
            sim->clock();
        }
    }
}

}  // namespace
