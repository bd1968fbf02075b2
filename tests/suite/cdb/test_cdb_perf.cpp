// Size and speed: a 100k-atom netlist is built, walked, checked and freed in
// well under a second in a release build (the time is printed); removing the
// fanouts of a large net one by one stays linear.
#include "suite/cdb/cdb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// The steady clock does not jump when the system time is changed, so the difference cannot come
// out negative. The result is in seconds, as a double.
double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

TEST(CdbPerf, HundredThousandAtomsBuildWalkVerifyFree) {
    const int kLuts = 60000, kRegs = 40000;
    // A fixed seed gives the same netlist on each run, so the printed times can be compared.
    std::mt19937 rng(12345);
    auto t0 = std::chrono::steady_clock::now();
    CDB_ATOM_NETLIST* nl = new CDB_ATOM_NETLIST();
    std::vector<CDB_ATOM_OTERM*> drivers;
    drivers.reserve(kLuts + kRegs);
    std::vector<CDB_ATOM_NODE*> luts;
    luts.reserve(kLuts);
    // Registers first (their outputs feed the LUTs), then LUTs of 4-6 inputs.
    std::vector<CDB_ATOM_NODE*> regs;
    // This loop fills drivers[0] to drivers[kRegs - 1] with register outputs. The LUT loop appends
    // after them, and the closing loop relies on that split. The data and clock inputs stay open
    // until the LUTs exist.
    for (int i = 0; i < kRegs; ++i) {
        CDB_ATOM_NODE* r = new CDB_ATOM_DORREL_LCELL_FF(false);
        r->add_input_term(DB_REGIN);
        r->add_input_term(DB_CLOCK);
        r->add_input_term(DB_CLOCK_ENABLE)->set_vcc();
        drivers.push_back(r->add_output_term(DB_REG_OUT));
        nl->add_atom(r);
        regs.push_back(r);
    }
    for (int i = 0; i < kLuts; ++i) {
        CDB_ATOM_NODE* n = new CDB_ATOM_DORREL_LCELL_COMB(false);
        // rng() % 3 is 0, 1 or 2, so a LUT gets 4, 5 or 6 inputs, DB_DATA_A onwards.
        int k = 4 + int(rng() % 3);
        for (int j = 0; j < k; ++j) {
            CDB_ATOM_ITERM* t = n->add_input_term(DB_INPUT_PORT_TYPE(DB_DATA_A + j));
            // The LUT's own output is pushed only after this loop, so it can read registers and
            // earlier LUTs but never itself. That keeps the logic between registers free of loops.
            t->insert_fanin(drivers[rng() % drivers.size()]);
        }
        n->set_lutmask(CDB_LUTMASK(6, 0x6996966996696996ull), false);
        drivers.push_back(n->add_output_term(DB_COMB_OUT));
        nl->add_atom(n);
    }
    // With all drivers present, the data inputs can be closed. The index kRegs + rng() % kLuts
    // lies between 40000 and 99999, so it picks a LUT output.
    for (CDB_ATOM_NODE* r : regs) {
        r->get_input_term_by_type(DB_REGIN)->insert_fanin(drivers[kRegs + rng() % kLuts]);
        r->get_input_term_by_type(DB_CLOCK)->insert_fanin(drivers[0]);  // one big clock net
    }
    double build = seconds_since(t0);

    auto t1 = std::chrono::steady_clock::now();
    // The same links are counted from both ends: along the driver's fanout list, and by asking the
    // input for its source. A link recorded on one side only makes the two counts differ.
    long fanouts = 0, connected_inputs = 0;
    for (auto it = nl->begin_node_list(); it != nl->end_node_list(); ++it) {
        CDB_ATOM_NODE* n = *it;
        for (CDB_ATOM_OTERM* o : n->get_output_terms())
            if (o)
                for (CDB_ATOM_ITERM* t = o->get_first_fanout(); t; t = t->get_next_fanout()) ++fanouts;
        for (CDB_ATOM_ITERM* t : n->get_input_terms())
            if (t && t->get_source()) ++connected_inputs;
    }
    double walk = seconds_since(t1);
    EXPECT_EQ(fanouts, connected_inputs);
    EXPECT_EQ(nl->size(), size_t(kLuts + kRegs));

    auto t2 = std::chrono::steady_clock::now();
    EXPECT_TRUE(nl->verify().empty());
    double verify = seconds_since(t2);

    auto t3 = std::chrono::steady_clock::now();
    // The pointers kept in regs and drivers dangle from here on, so nothing below may use them.
    delete nl;
    double free_time = seconds_since(t3);
    std::printf("100k atoms: build %.3f s, walk %.3f s, verify %.3f s, free %.3f s\n", build, walk, verify, free_time);
    // Generous bound so that debug and sanitizer builds pass too.
    EXPECT_LT(build + walk + verify + free_time, 20.0);
}

TEST(CdbPerf, RemovingThousandsOfFanoutsIsLinear) {
    const int kFanouts = 50000;
    CDB_ATOM_NETLIST nl;
    CDB_ATOM_NODE* src = new CDB_ATOM_DORREL_LCELL_COMB(false);
    CDB_ATOM_OTERM* o = src->add_output_term(DB_COMB_OUT);
    nl.add_atom(src);
    std::vector<CDB_ATOM_ITERM*> sinks;
    for (int i = 0; i < kFanouts; ++i) {
        CDB_ATOM_NODE* n = new CDB_ATOM_DORREL_LCELL_FF(false);
        sinks.push_back(n->add_input_term(DB_CLOCK));
        sinks.back()->insert_fanin(o);
        nl.add_atom(n);
    }
    std::mt19937 rng(7);
    // Shuffling makes the removals hit the middle of the fanout list, not just its ends, where
    // even a simple list would be quick.
    std::shuffle(sinks.begin(), sinks.end(), rng);
    auto t0 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < sinks.size(); ++i) {
        sinks[i]->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
        // The count is sampled at i = 0, 10000 and so on up to 40000. At i = 10000, 10001 sinks
        // are gone and 39999 must remain.
        if (i % 10000 == 0) {
            EXPECT_EQ(o->get_number_of_fanout(), int(sinks.size() - i - 1));
        }
    }
    double t = seconds_since(t0);
    std::printf("removing %d fanouts: %.4f s\n", kFanouts, t);
    EXPECT_FALSE(o->has_fanout());
    // If a removal searched the list from its head, 50000 removals would visit roughly 600 million
    // links. Linear removal stays far below this bound.
    EXPECT_LT(t, 2.0);
    EXPECT_TRUE(nl.verify().empty());
}

}  // namespace
