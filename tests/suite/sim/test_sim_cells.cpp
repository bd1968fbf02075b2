// Simulator: cell semantics on small hand-built netlists (registers, ties,
// inversion, mask orders, carry chains, kesmin cells) and sim_compare.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/suite/sim/sim_test_util.h"

namespace {

using sim_test::BUILDER;

// Returns null when the netlist is refused. A function with a return value cannot use ASSERT, so
// the reason is only recorded here and each caller must ASSERT_TRUE the result before it
// dereferences it.
std::unique_ptr<SIM_NETLIST_SIMULATOR> compile_cells(const CDB_ATOM_NETLIST& nl) {
    std::string err;
    auto sim = SIM_NETLIST_SIMULATOR::create(nl, &err);
    EXPECT_TRUE(sim) << err;
    return sim;
}

// Only the inputs named in the map are written. The ASSERT leaves this helper alone, not the
// calling test, so after an unknown name the test goes on with the remaining inputs unwritten.
void set(SIM_NETLIST_SIMULATOR& sim, const std::map<std::string, int>& values) {
    for (const auto& v : values) {
        int i = sim.find_input(v.first);
        ASSERT_GE(i, 0) << v.first;
        sim.set_input(size_t(i), v.second != 0);
    }
}

// Reads the value settled by the last evaluate(), so call that first. An unknown name fails the
// test and reads as false instead of indexing with -1.
bool out(const SIM_NETLIST_SIMULATOR& sim, const std::string& name) {
    int i = sim.find_output(name);
    EXPECT_GE(i, 0) << name;
    return i >= 0 && sim.get_output(size_t(i));
}

// ---------------------------------------------------------------------------
// Registers

struct REG_STEP {
    // Input values by pin name. They are applied before evaluate(), so an asynchronous control
    // shows in this step's q and a synchronous one in the next step's.
    std::map<std::string, int> in;
    int q;  // expected output in this cycle, before the clock edge
};

struct REG_CASE {
    const char* what;
    bool belvick;  // BLV register (has ASYNCH_DATA); else a dorrel register
    CDB_POWER_UP_ENUM power_up;
    // Connects the register's inputs. It has to create an input pin for each name used in the
    // steps, since set() asserts that the name exists.
    std::function<void(BUILDER&, CDB_ATOM_NODE*)> wire;
    std::vector<REG_STEP> steps;
};

// Each row gets its own netlist with one register, then its steps run in order. In the first row
// the power-up 1 is seen in cycle 0, the d=0 of cycle 0 in cycle 1, the d=1 of cycle 1 in cycle 2,
// and so on: q is d one cycle late.
TEST(SimRegisters, ControlsFollowTheirPriorities) {
    const auto T = CDB_ATOM_ITERM::CONNECT_VCC;
    const auto F = CDB_ATOM_ITERM::CONNECT_GND;
    const REG_CASE cases[] = {
        {"power-up high, then the data", false, CDB_POWER_UP_HIGH,
         [](BUILDER& b, CDB_ATOM_NODE* r) { BUILDER::drive(r, DB_REGIN, b.input("d")); },
         {{{{"d", 0}}, 1}, {{{"d", 1}}, 0}, {{{"d", 0}}, 1}, {{{"d", 0}}, 0}}},
        {"power-up don't care reads 0", false, CDB_POWER_UP_DONT_CARE,
         [T](BUILDER&, CDB_ATOM_NODE* r) { BUILDER::tie(r, DB_REGIN, T); },
         {{{}, 0}, {{}, 1}}},
        {"clock enable holds", false, CDB_POWER_UP_LOW,
         [](BUILDER& b, CDB_ATOM_NODE* r) {
             // The edge of cycle 0 has d=1 but ena=0, so cycle 1 still reads 0. Cycle 1 loads the
             // 1, cycle 2 offers d=0 with ena=0 and is ignored, and cycle 3 loads the 0 that cycle
             // 4 reads.
             BUILDER::drive(r, DB_REGIN, b.input("d"));
             BUILDER::drive(r, DB_CLOCK_ENABLE, b.input("ena"));
         },
         {{{{"d", 1}, {"ena", 0}}, 0},
          {{{"d", 1}, {"ena", 1}}, 0},
          {{{"d", 0}, {"ena", 0}}, 1},
          {{{"d", 0}, {"ena", 1}}, 1},
          {{{"d", 0}, {"ena", 1}}, 0}}},
        {"sync clear before sync load before data", false, CDB_POWER_UP_LOW,
         [](BUILDER& b, CDB_ATOM_NODE* r) {
             // The sources disagree wherever priority matters. Cycle 1 has d=0, sd=1, sl=1 and
             // yields 1, cycle 2 has d=1, sd=0, sl=1 and yields 0, and cycle 3 has data, sync data
             // and load all at 1 with sc=1 and still yields 0.
             BUILDER::drive(r, DB_REGIN, b.input("d"));
             BUILDER::drive(r, DB_SYNCH_DATA, b.input("sd"));
             BUILDER::drive(r, DB_SYNCH_LOAD, b.input("sl"));
             BUILDER::drive(r, DB_SYNCH_CLEAR, b.input("sc"));
         },
         {{{{"d", 1}, {"sd", 0}, {"sl", 0}, {"sc", 0}}, 0},
          {{{"d", 0}, {"sd", 1}, {"sl", 1}, {"sc", 0}}, 1},
          {{{"d", 1}, {"sd", 0}, {"sl", 1}, {"sc", 0}}, 1},
          {{{"d", 1}, {"sd", 1}, {"sl", 1}, {"sc", 1}}, 0},
          {{{"d", 1}, {"sd", 0}, {"sl", 0}, {"sc", 0}}, 0},
          {{{"d", 0}, {"sd", 0}, {"sl", 0}, {"sc", 0}}, 1}}},
        {"sync clear waits for the enable", false, CDB_POWER_UP_LOW,
         [T](BUILDER& b, CDB_ATOM_NODE* r) {
             // With the data tied to 1, only the clear can bring q back to 0. In cycle 1 sc=1
             // meets ena=0 and the 1 survives into cycle 2; there sc=1 meets ena=1, and cycle 3
             // reads 0.
             BUILDER::tie(r, DB_REGIN, T);
             BUILDER::drive(r, DB_CLOCK_ENABLE, b.input("ena"));
             BUILDER::drive(r, DB_SYNCH_CLEAR, b.input("sc"));
         },
         {{{{"ena", 1}, {"sc", 0}}, 0}, {{{"ena", 0}, {"sc", 1}}, 1}, {{{"ena", 1}, {"sc", 1}}, 1}, {{{"ena", 0}}, 0}}},
        {"async clear (active low) acts at once and beats the enable", false, CDB_POWER_UP_LOW,
         [](BUILDER& b, CDB_ATOM_NODE* r) {
             // The 1 loaded at the end of cycle 0 is not seen in cycle 1, because clr=0 forces q
             // to 0 before any edge and although ena=0. Cycle 2 releases clr with ena=0 and still
             // reads 0, so the stored state was cleared, not just the output hidden.
             BUILDER::drive(r, DB_REGIN, b.input("d"));
             BUILDER::drive(r, DB_CLOCK_ENABLE, b.input("ena"));
             BUILDER::drive(r, DB_CLEAR, b.input("clr"));
         },
         {{{{"d", 1}, {"ena", 1}, {"clr", 1}}, 0},
          {{{"d", 1}, {"ena", 0}, {"clr", 0}}, 0},
          {{{"d", 1}, {"ena", 0}, {"clr", 1}}, 0},
          {{{"d", 1}, {"ena", 1}, {"clr", 1}}, 0},
          {{{"d", 1}, {"ena", 1}, {"clr", 1}}, 1}}},
        {"async clear driven through an inverted input clears on a 1", false, CDB_POWER_UP_HIGH,
         [](BUILDER& b, CDB_ATOM_NODE* r) {
             BUILDER::drive(r, DB_REGIN, b.input("d"));
             // The last argument inverts the connection, so rst=1 arrives as the active 0. Cycle 2
             // still reads 0 with rst back at 0: the d=1 present at the edge of cycle 1 was not
             // loaded while the clear was active.
             BUILDER::drive(r, DB_CLEAR, b.input("rst"), true);
         },
         {{{{"d", 1}, {"rst", 0}}, 1},
          {{{"d", 1}, {"rst", 1}}, 0},
          {{{"d", 1}, {"rst", 0}}, 0},
          {{{"d", 0}, {"rst", 0}}, 1}}},
        {"open async clear reads its default (1): never cleared", false, CDB_POWER_UP_HIGH,
         [](BUILDER& b, CDB_ATOM_NODE* r) {
             BUILDER::drive(r, DB_REGIN, b.input("d"));
             // An input term that exists without a signal is a different netlist from one with no
             // term at all. If it read as 0, the active-low clear would hold q at 0 from cycle 0.
             BUILDER::term(r, DB_CLEAR);  // exists, unconnected
         },
         {{{{"d", 0}}, 1}, {{{"d", 1}}, 0}, {{{"d", 1}}, 1}}},
        {"async clear tied VCC never clears", false, CDB_POWER_UP_HIGH,
         [T](BUILDER& b, CDB_ATOM_NODE* r) {
             BUILDER::drive(r, DB_REGIN, b.input("d"));
             BUILDER::tie(r, DB_CLEAR, T);
         },
         {{{{"d", 0}}, 1}, {{{"d", 1}}, 0}, {{{"d", 1}}, 1}}},
        {"async clear tied GND keeps the register at 0", false, CDB_POWER_UP_HIGH,
         [F](BUILDER& b, CDB_ATOM_NODE* r) {
             BUILDER::drive(r, DB_REGIN, b.input("d"));
             // A constant 0 on the active-low clear wins over the power-up value too, so even
             // cycle 0 reads 0 in spite of CDB_POWER_UP_HIGH.
             BUILDER::tie(r, DB_CLEAR, F);
         },
         {{{{"d", 1}}, 0}, {{{"d", 1}}, 0}, {{{"d", 1}}, 0}}},
        {"sync clear stays active high: tied VCC clears at each edge", false, CDB_POWER_UP_HIGH,
         [T](BUILDER& b, CDB_ATOM_NODE* r) {
             BUILDER::drive(r, DB_REGIN, b.input("d"));
             // The same tie as on the asynchronous clear has the opposite effect here. Cycle 0
             // still shows the power-up 1, because a synchronous clear needs an edge, and later
             // cycles read 0 although d=1.
             BUILDER::tie(r, DB_SYNCH_CLEAR, T);
         },
         {{{{"d", 1}}, 1}, {{{"d", 1}}, 0}, {{{"d", 1}}, 0}}},
        {"async load of the async data; clear first", true, CDB_POWER_UP_LOW,
         [](BUILDER& b, CDB_ATOM_NODE* r) {
             // Cycle 0 shows ad=1 at once, and cycle 1 keeps it, so the d=0 at the edge between
             // them was not loaded while al=1. In cycle 3 both al=1 with ad=1 and clr=0 are active
             // and q is 0: the clear wins.
             BUILDER::drive(r, DB_REGIN, b.input("d"));
             BUILDER::drive(r, DB_ASYNCH_LOAD, b.input("al"));
             BUILDER::drive(r, DB_ASYNCH_DATA, b.input("ad"));
             BUILDER::drive(r, DB_CLEAR, b.input("clr"));
         },
         {{{{"d", 0}, {"al", 1}, {"ad", 1}, {"clr", 1}}, 1},
          {{{"d", 0}, {"al", 0}, {"ad", 0}, {"clr", 1}}, 1},
          {{{"d", 1}, {"al", 0}, {"ad", 0}, {"clr", 1}}, 0},
          {{{"d", 1}, {"al", 1}, {"ad", 1}, {"clr", 0}}, 0},
          {{{"d", 1}, {"al", 0}, {"ad", 0}, {"clr", 1}}, 0}}},
        {"inverted data, enable tied VCC", false, CDB_POWER_UP_LOW,
         [T](BUILDER& b, CDB_ATOM_NODE* r) {
             // Only the data path is inverted: d=1 in cycle 0 stores 0, and d=0 in cycle 1 stores
             // the 1 read in cycle 2.
             BUILDER::drive(r, DB_REGIN, b.input("d"), true);
             BUILDER::tie(r, DB_CLOCK_ENABLE, T);
         },
         {{{{"d", 1}}, 0}, {{{"d", 0}}, 0}, {{{"d", 0}}, 1}}},
        {"enable tied GND holds the power-up value", false, CDB_POWER_UP_HIGH,
         [F](BUILDER& b, CDB_ATOM_NODE* r) {
             BUILDER::drive(r, DB_REGIN, b.input("d"));
             BUILDER::tie(r, DB_CLOCK_ENABLE, F);
         },
         {{{{"d", 0}}, 1}, {{{"d", 0}}, 1}, {{{"d", 1}}, 1}}},
        {"open enable reads its default (1)", false, CDB_POWER_UP_LOW,
         [T](BUILDER&, CDB_ATOM_NODE* r) {
             // The data is tied to 1 and the power-up value is 0, so the 1 expected in cycle 1 can
             // only come from an enabled edge.
             BUILDER::tie(r, DB_REGIN, T);
             BUILDER::term(r, DB_CLOCK_ENABLE);  // exists, unconnected
         },
         {{{}, 0}, {{}, 1}}},
        {"sync load tied VCC loads the sync data", false, CDB_POWER_UP_LOW,
         [T](BUILDER& b, CDB_ATOM_NODE* r) {
             // The first edge decides the case: d=1 and sd=0 leave 0, so the sync data was taken
             // and not the data input.
             BUILDER::drive(r, DB_REGIN, b.input("d"));
             BUILDER::drive(r, DB_SYNCH_DATA, b.input("sd"));
             BUILDER::tie(r, DB_SYNCH_LOAD, T);
         },
         {{{{"d", 1}, {"sd", 0}}, 0}, {{{"d", 1}, {"sd", 1}}, 0}, {{{"d", 0}, {"sd", 0}}, 1}}},
    };
    for (const REG_CASE& c : cases) {
        SCOPED_TRACE(c.what);
        BUILDER b;
        // The two atom types are unrelated pointer types to the conditional operator, so each
        // branch is cast to the common base.
        CDB_ATOM_NODE* r = c.belvick ? static_cast<CDB_ATOM_NODE*>(b.atom<CDB_ATOM_BLV_LCELL_FF>("r", false))
                                     : static_cast<CDB_ATOM_NODE*>(b.atom<CDB_ATOM_DORREL_LCELL_FF>("r", false));
        r->set_power_up(c.power_up);
        // All wiring has to be done before compile_cells, which builds the simulator from the
        // netlist as it then stands. No row connects DB_CLOCK; the loop below steps the register
        // with clock().
        c.wire(b, r);
        b.output("q", BUILDER::out(r, DB_REG_OUT));
        auto sim = compile_cells(b.netlist());
        ASSERT_TRUE(sim);
        for (size_t t = 0; t < c.steps.size(); ++t) {
            set(*sim, c.steps[t].in);
            // The order is set, evaluate, read, clock. Reading after clock() would check the state
            // of the next cycle against this step's q.
            sim->evaluate();
            EXPECT_EQ(out(*sim, "q"), c.steps[t].q != 0) << "cycle " << t;
            sim->clock();
        }
    }
}

// ---------------------------------------------------------------------------
// LUT cells: mask order, ties, inversion, unconnected inputs

// A 2-input AND cell of a family with y = LUT(a, second input).
struct LUT_CASE {
    const char* what;
    // Selects the cell type in and_cell; any number other than 6 and 12 takes the default branch
    // there.
    int family;
    std::function<void(BUILDER&, CDB_ATOM_NODE*)> wire;  // drives DATA_B (A is "a")
    // Both results are indexed by the value the LUT sees on A, after any inversion. For an AND the
    // first is 0 in each case, and the second equals the value read on B.
    int y_when_a0;
    int y_when_a1;
};

// Builds the same function, A AND B, with a mask written in each cell type's own entry order. The
// inputs C to F do not matter, because each mask repeats one hex digit.
CDB_ATOM_NODE* and_cell(BUILDER& b, int family) {
    switch (family) {
        case 6: {
            auto* n = b.atom<CDB_ATOM_BLV_LCELL_COMB>("y_cell", false);
            // In mirrored order inputs i read entry 63 - i. A=B=1 makes the low two bits of i 11
            // and those of the entry 00, so bit 0 of each hex digit is set, giving 1 where the
            // natural order has 8.
            n->set_lutmask(CDB_LUTMASK(6, 0x1111111111111111ull), false);  // mirrored a & b
            return n;
        }
        case 12: {
            auto* n = b.atom<CDB_ATOM_POMA_LCELL_COMB>("y_cell", false);
            n->set_lutmask(CDB_LUTMASK(4, 0x8888), false);
            // With this bit clear, C would be taken from the carry-in instead of DB_DATA_C.
            n->set_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
            return n;
        }
        default: {
            auto* n = b.atom<CDB_ATOM_DORREL_LCELL_COMB>("y_cell", false);
            n->set_lutmask(CDB_LUTMASK(6, 0x8888888888888888ull), false);
            return n;
        }
    }
}

TEST(SimLuts, TiesInversionAndDefaultsInEveryMaskOrder) {
    std::vector<LUT_CASE> cases;
    // Each way of feeding B is repeated for every family, so a default or a tie that is applied
    // before or after the mirroring in the wrong way would show in one family and not in another.
    for (int family : {6, 12, 27}) {
        cases.push_back({"B tied VCC", family,
                         [](BUILDER&, CDB_ATOM_NODE* n) { BUILDER::tie(n, DB_DATA_B, CDB_ATOM_ITERM::CONNECT_VCC); }, 0,
                         1});
        cases.push_back({"B tied GND", family,
                         [](BUILDER&, CDB_ATOM_NODE* n) { BUILDER::tie(n, DB_DATA_B, CDB_ATOM_ITERM::CONNECT_GND); }, 0,
                         0});
        cases.push_back({"B tied with the invert flag set by hand", family,
                         [](BUILDER&, CDB_ATOM_NODE* n) {
                             // The constant 1 with the invert flag has to read as 0, so the AND
                             // output stays 0 for both values of a.
                             CDB_ATOM_ITERM* t = BUILDER::tie(n, DB_DATA_B, CDB_ATOM_ITERM::CONNECT_VCC);
                             t->set_invert();  // a connected, sourceless input with invert set is GND
                         },
                         0, 0});
        cases.push_back({"B from an inverted VCC-driven signal", family,
                         [](BUILDER& b, CDB_ATOM_NODE* n) {
                             // This 1 comes from a real driving cell, a LUT with all 64 entries
                             // set and no inputs, and not from a tie. The inversion then sits on a
                             // connection that has a source, the other path to the same 0.
                             CDB_ATOM_NODE* one = b.atom<CDB_ATOM_DORREL_LCELL_COMB>("one", false);
                             one->set_lutmask(CDB_LUTMASK(6, ~0ull), false);
                             BUILDER::drive(n, DB_DATA_B, BUILDER::out(one, DB_COMB_OUT), true);
                         },
                         0, 0});
        // No term is created for B at all here, while the next case creates one and leaves it
        // unconnected; both have to read 0.
        cases.push_back({"B absent reads the default (0)", family, [](BUILDER&, CDB_ATOM_NODE*) {}, 0, 0});
        cases.push_back({"B open reads the default (0)", family,
                         [](BUILDER&, CDB_ATOM_NODE* n) { BUILDER::term(n, DB_DATA_B); }, 0, 0});
    }
    for (const LUT_CASE& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", family " + std::to_string(c.family));
        // Inverting A as well shows that the handling of B is independent of it and that an
        // inverted input pin works in each mask order.
        for (bool invert_a : {false, true}) {
            BUILDER b;
            CDB_ATOM_NODE* n = and_cell(b, c.family);
            BUILDER::drive(n, DB_DATA_A, b.input("a"), invert_a);
            c.wire(b, n);
            b.output("y", BUILDER::out(n, DB_COMB_OUT));
            auto sim = compile_cells(b.netlist());
            ASSERT_TRUE(sim);
            for (int a = 0; a < 2; ++a) {
                set(*sim, {{"a", a}});
                sim->evaluate();
                // The expectation follows the LUT's view of A: with invert_a set, a=0 is seen as 1
                // and selects y_when_a1.
                int seen_a = invert_a ? 1 - a : a;
                EXPECT_EQ(out(*sim, "y"), (seen_a ? c.y_when_a1 : c.y_when_a0) != 0) << "a=" << a << " inv=" << invert_a;
            }
        }
    }
}

TEST(SimLuts, SixInputIndexAndExtendedMode) {
    // Every entry of a random 6-input mask in both orders: y = entry (inputs).
    const uint64_t mask = 0x9E3779B97F4A7C15ull;
    for (bool mirrored : {false, true}) {
        BUILDER b;
        // The first cell type reads its mask in mirrored order, the second in natural order; the
        // mask itself is the same for both, so the expected bits differ.
        CDB_ATOM_NODE* n = mirrored ? static_cast<CDB_ATOM_NODE*>(b.atom<CDB_ATOM_VEXAN_LCELL_COMB>("c", false))
                                    : static_cast<CDB_ATOM_NODE*>(b.atom<CDB_ATOM_DORREL_LCELL_COMB>("c", false));
        const char* in_names[6] = {"a", "b", "c", "d", "e", "f"};
        // Relies on DB_DATA_A to DB_DATA_F being consecutive enum values, so that input k is bit k
        // of the entry index.
        for (int k = 0; k < 6; ++k) BUILDER::drive(n, DB_INPUT_PORT_TYPE(DB_DATA_A + k), b.input(in_names[k]));
        n->set_lutmask(CDB_LUTMASK(6, mask), false);
        b.output("y", BUILDER::out(n, DB_COMB_OUT));
        auto sim = compile_cells(b.netlist());
        ASSERT_TRUE(sim);
        for (int i = 0; i < 64; ++i) {
            std::map<std::string, int> v;
            for (int k = 0; k < 6; ++k) v[in_names[k]] = (i >> k) & 1;
            set(*sim, v);
            sim->evaluate();
            // For i = 5 the natural order reads entry 5 of the mask, which is 0, and the mirrored
            // order reads entry 58, which is 1.
            int entry = mirrored ? 63 - i : i;
            EXPECT_EQ(out(*sim, "y"), ((mask >> entry) & 1) != 0) << "mirrored " << mirrored << " i " << i;
        }
    }
    // Extended mode (G connected): dorrel E=1, F=0 reads quarter 1 with G in
    // C's place; the mirrored rule with the same E, F reads quarter 2 with C.
    for (bool mirrored : {false, true}) {
        BUILDER b;
        CDB_ATOM_NODE* n = mirrored ? static_cast<CDB_ATOM_NODE*>(b.atom<CDB_ATOM_BLV_LCELL_COMB>("c", false))
                                    : static_cast<CDB_ATOM_NODE*>(b.atom<CDB_ATOM_DORREL_LCELL_COMB>("c", false));
        BUILDER::drive(n, DB_DATA_C, b.input("c"));
        // Connecting G is what switches the cell to extended mode; no separate mode bit is set.
        BUILDER::drive(n, DB_DATA_G, b.input("g"));
        BUILDER::tie(n, DB_DATA_E, CDB_ATOM_ITERM::CONNECT_VCC);
        BUILDER::tie(n, DB_DATA_F, CDB_ATOM_ITERM::CONNECT_GND);
        // Quarter q holds "X" (entry index bit 2) in the family's order.
        uint64_t x_natural = 0xF0F0, x_mirrored = 0x0F0F;
        // Quarter 1 starts at bit 16 and quarter 2 at bit 32. The other three quarters stay 0, so
        // a read from the wrong one gives a constant 0 and fails as soon as a 1 is expected.
        uint64_t m = mirrored ? (x_mirrored << 32) : (x_natural << 16);
        n->set_lutmask(CDB_LUTMASK(6, m), false);
        b.output("y", BUILDER::out(n, DB_COMB_OUT));
        auto sim = compile_cells(b.netlist());
        ASSERT_TRUE(sim);
        for (int c = 0; c < 2; ++c)
            for (int g = 0; g < 2; ++g) {
                set(*sim, {{"c", c}, {"g", g}});
                sim->evaluate();
                // Running all four combinations also proves that the other input is ignored: y
                // follows g whatever c is in natural order, and c whatever g is in mirrored order.
                EXPECT_EQ(out(*sim, "y"), (mirrored ? c : g) != 0) << "mirrored " << mirrored << " c " << c << " g " << g;
            }
    }
}

// ---------------------------------------------------------------------------
// Carry chains

// 2-bit ripple adder s = a + b (s2 the carry out) of two arithmetic cells.
TEST(SimCarry, SixInputArithmeticInBothOrders) {
    // Two cells are chained through their carry pins, and the same adder is built in both mask
    // orders.
    for (bool mirrored : {false, true}) {
        BUILDER b;
        CDB_ATOM_OTERM* a[2] = {b.input("a0"), b.input("a1")};
        CDB_ATOM_OTERM* bb[2] = {b.input("b0"), b.input("b1")};
        // sum = p + CIN + (1 - q): p = A (F0), q = NOT B (F1, read with F in D's place).
        auto rev16 = [](uint64_t h) {
            // Moves entry i to entry 15 - i within one 16-bit half, so 0xAAAA becomes 0x5555 and
            // 0x3333 becomes 0xCCCC.
            uint64_t r = 0;
            for (int i = 0; i < 16; ++i)
                if ((h >> i) & 1) r |= uint64_t(1) << (15 - i);
            return r;
        };
        uint64_t f0 = 0xAAAA, f1 = 0x3333;
        // Each half is mirrored within itself only; F0 keeps its place in the low bits and F1 its
        // place from bit 32, as the shift below shows.
        if (mirrored) f0 = rev16(f0), f1 = rev16(f1);
        CDB_ATOM_NODE* cell[2];
        for (int i = 0; i < 2; ++i) {
            std::string nm = "add" + std::to_string(i);
            cell[i] = mirrored ? static_cast<CDB_ATOM_NODE*>(b.atom<CDB_ATOM_BLV_LCELL_COMB>(nm, false))
                               : static_cast<CDB_ATOM_NODE*>(b.atom<CDB_ATOM_DORREL_LCELL_COMB>(nm, false));
            BUILDER::drive(cell[i], DB_DATA_A, a[i]);
            BUILDER::drive(cell[i], DB_DATA_B, bb[i]);
            cell[i]->set_lutmask(CDB_LUTMASK(6, (f1 << 32) | f0), false);
        }
        // The chain starts with carry 0. With a=1 and b=1 in cell 0, p=1 and q=0, so the total is
        // 1 + 0 + 1 = 2: sum 0 and carry 1.
        BUILDER::tie(cell[0], DB_CARRY_IN, CDB_ATOM_ITERM::CONNECT_GND);
        BUILDER::drive(cell[1], DB_CARRY_IN, BUILDER::out(cell[0], DB_CARRY_OUT));
        b.output("s0", BUILDER::out(cell[0], DB_SUM_OUT));
        b.output("s1", BUILDER::out(cell[1], DB_SUM_OUT));
        b.output("s2", BUILDER::out(cell[1], DB_CARRY_OUT));
        auto sim = compile_cells(b.netlist());
        ASSERT_TRUE(sim);
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 4; ++y) {
                set(*sim, {{"a0", x & 1}, {"a1", x >> 1}, {"b0", y & 1}, {"b1", y >> 1}});
                sim->evaluate();
                // The three bools are weighted as bits. For 3+3 cell 0 gives sum 0 and carry 1,
                // cell 1 totals 3 and gives sum 1 and carry 1, so s = 0 + 2 + 4 = 6.
                int s = out(*sim, "s0") + 2 * out(*sim, "s1") + 4 * out(*sim, "s2");
                EXPECT_EQ(s, x + y) << "mirrored " << mirrored << " " << x << "+" << y;
            }
    }
}

TEST(SimCarry, SharedArithmeticAddsThreeOperands) {
    // Cell 0 adds a0 + b0 + c0 in shared mode: its F1 half gives the share
    // out (the majority of a, b, c read with D), its sum p + CIN + SI where
    // SI comes from a cell that produces a0 ^ b0 ^ c0 ... kept small: one
    // shared cell whose share-in is an input.
    BUILDER b;
    CDB_ATOM_NODE* n = b.atom<CDB_ATOM_DORREL_LCELL_COMB>("sh", false);
    BUILDER::drive(n, DB_DATA_A, b.input("a"));
    BUILDER::drive(n, DB_DATA_B, b.input("b"));
    // Carry-in and share-in are ordinary input pins here, so the loop can reach all 16
    // combinations without a second cell.
    BUILDER::drive(n, DB_CARRY_IN, b.input("cin"));
    BUILDER::drive(n, DB_SHARE_IN, b.input("si"));
    // p = A XOR B (F0), r = A AND B (F1 read with D).
    n->set_lutmask(CDB_LUTMASK(6, (uint64_t(0x8888) << 32) | 0x6666), false);
    b.output("sum", BUILDER::out(n, DB_SUM_OUT));
    b.output("cout", BUILDER::out(n, DB_CARRY_OUT));
    b.output("sout", BUILDER::out(n, DB_SHARE_OUT));
    auto sim = compile_cells(b.netlist());
    ASSERT_TRUE(sim);
    for (int i = 0; i < 16; ++i) {
        int a = i & 1, bv = (i >> 1) & 1, cin = (i >> 2) & 1, si = (i >> 3) & 1;
        set(*sim, {{"a", a}, {"b", bv}, {"cin", cin}, {"si", si}});
        sim->evaluate();
        // The share out is not part of this total. For i = 15, p = 1 XOR 1 = 0 and cin = si = 1,
        // so the total is 2: sum 0 and carry 1, while sout is 1 from a AND b.
        int total = (a ^ bv) + cin + si;
        EXPECT_EQ(out(*sim, "sum"), (total & 1) != 0) << i;
        EXPECT_EQ(out(*sim, "cout"), total >= 2) << i;
        EXPECT_EQ(out(*sim, "sout"), (a & bv) != 0) << i;
    }
}

TEST(SimCarry, FourInputCarryMaskAndCarryInInCsPlace) {
    BUILDER b;
    CDB_ATOM_OTERM* a[2] = {b.input("a0"), b.input("a1")};
    CDB_ATOM_OTERM* bb[2] = {b.input("b0"), b.input("b1")};
    CDB_ATOM_NODE* cell[2];
    for (int i = 0; i < 2; ++i) {
        // This cell type has a separate carry mask, and its sum leaves on DB_COMB_OUT as an
        // ordinary LUT result. The carry-in replaces C in the sum mask, so the mode bit that
        // selects DB_DATA_C must stay clear.
        cell[i] = b.atom<CDB_ATOM_POMA_LCELL_COMB>("add" + std::to_string(i), false);
        BUILDER::drive(cell[i], DB_DATA_A, a[i]);
        BUILDER::drive(cell[i], DB_DATA_B, bb[i]);
        // Bit 29 clear: the LUT reads the carry-in in C's place.
        cell[i]->set_lutmask(CDB_LUTMASK(4, 0x9696), false);   // A ^ B ^ C
        // The entries with at least two of the three inputs set are 3, 5, 6 and 7, which is 0xE8.
        // For 1+1 cell 0 reads entry 3: sum 0 and carry 1. Cell 1 then reads entry 4: sum 1 and
        // carry 0, so the result is 2.
        cell[i]->set_carry_lutmask(CDB_LUTMASK(4, 0xE8), false);  // majority(A, B, CIN)
    }
    BUILDER::tie(cell[0], DB_CARRY_IN, CDB_ATOM_ITERM::CONNECT_GND);
    BUILDER::drive(cell[1], DB_CARRY_IN, BUILDER::out(cell[0], DB_CARRY_OUT));
    b.output("s0", BUILDER::out(cell[0], DB_COMB_OUT));
    b.output("s1", BUILDER::out(cell[1], DB_COMB_OUT));
    b.output("s2", BUILDER::out(cell[1], DB_CARRY_OUT));
    auto sim = compile_cells(b.netlist());
    ASSERT_TRUE(sim);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y) {
            set(*sim, {{"a0", x & 1}, {"a1", x >> 1}, {"b0", y & 1}, {"b1", y >> 1}});
            sim->evaluate();
            int s = out(*sim, "s0") + 2 * out(*sim, "s1") + 4 * out(*sim, "s2");
            EXPECT_EQ(s, x + y) << x << "+" << y;
        }
}

// ---------------------------------------------------------------------------
// Kesmin cells

TEST(SimKesmin, QfbkCascadeAndLonelyRegister) {
    BUILDER b;
    CDB_ATOM_OTERM* d = b.input("d");
    // qfbk: the LUT reads its own register in C's place; NOT C toggles.
    auto* t = b.atom<CDB_ATOM_KSM_LCELL>("toggle");
    // 0x0F0F has a 1 in the entries whose C bit is 0, so the LUT is NOT C whatever A, B and D are.
    t->set_lutmask(CDB_LUTMASK(4, 0x0F0F), false);
    t->set_bit(CDB_ATOM_BIT_QFBK);
    b.output("t", BUILDER::out(t, DB_REG_OUT));
    // The LUT output is the value the register takes at the next edge, so it is the opposite of t
    // in every cycle.
    b.output("tc", BUILDER::out(t, DB_COMB_OUT));
    // Register cascade: the register loads input 166, not the LUT.
    auto* c = b.atom<CDB_ATOM_KSM_LCELL>("cascade");
    // The LUT is a constant 1, so any 0 on this register after the first edge shows that it took
    // the cascade input instead.
    c->set_lutmask(CDB_LUTMASK(4, 0xFFFF), false);
    BUILDER::drive(c, DB_REG_CASCADE_IN, d, true);
    b.output("c", BUILDER::out(c, DB_REG_OUT));
    // A register alone: synchronous load tied high loads the synchronous data.
    auto* r = b.atom<CDB_ATOM_KSM_LCELL>("alone");
    r->set_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
    BUILDER::drive(r, DB_SYNCH_DATA, d);
    // The load is tied high on an otherwise unconnected term, so the register takes d at each edge
    // although its LUT has no mask set by the test.
    BUILDER::term(r, DB_SYNCH_LOAD)->set_logical_vcc();
    // The power-up 1 makes cycle 0 distinguishable from a register that starts at 0.
    r->set_power_up(CDB_POWER_UP_HIGH);
    b.output("r", BUILDER::out(r, DB_REG_OUT));
    auto sim = compile_cells(b.netlist());
    ASSERT_TRUE(sim);
    const int d_seq[] = {1, 0, 0, 1, 1};
    // There is no earlier d in cycle 0; the checks for k = 0 are decided without this value.
    int prev_d = -1;
    for (int k = 0; k < 5; ++k) {
        set(*sim, {{"d", d_seq[k]}});
        sim->evaluate();
        EXPECT_EQ(out(*sim, "t"), (k & 1) != 0) << k;
        EXPECT_EQ(out(*sim, "tc"), (k & 1) == 0) << k;
        // The cascade connection is inverted, so c is NOT d one cycle late, and r is d one cycle
        // late. For d = 1 0 0 1 1, c reads 0 0 1 1 0 and r reads 1 1 0 0 1.
        EXPECT_EQ(out(*sim, "c"), k > 0 && prev_d == 0) << k;
        EXPECT_EQ(out(*sim, "r"), k == 0 ? true : prev_d == 1) << k;
        // Updated only after the checks, since the registers still show what they loaded at the
        // previous edge.
        prev_d = d_seq[k];
        sim->clock();
    }
}

// ---------------------------------------------------------------------------
// Refusals and sim_compare

TEST(SimCompile, RefusesWhatItDoesNotModel) {
    {
        BUILDER b;
        auto* n = b.atom<CDB_ATOM_DORREL_LCELL_COMB>("loop", false);
        // The mask is NOT A and the output drives A, so no value of y satisfies the cell.
        n->set_lutmask(CDB_LUTMASK(6, 0x5555555555555555ull), false);
        BUILDER::drive(n, DB_DATA_A, BUILDER::out(n, DB_COMB_OUT));
        b.output("y", BUILDER::out(n, DB_COMB_OUT));
        std::string err;
        EXPECT_FALSE(SIM_NETLIST_SIMULATOR::create(b.netlist(), &err));
        EXPECT_NE(err.find("combinational loop"), std::string::npos) << err;
        EXPECT_NE(err.find("loop"), std::string::npos);
    }
    {
        // An atom of a kind the simulator does not model (MAC and RAM
        // blocks are modelled: tests/suite/sim/test_sim_blocks.cpp).
        BUILDER b;
        auto* pll = b.atom<CDB_ATOM_PLL>("pll");
        // The output has to exist and reach a pin, because the atom is refused only when something
        // uses it.
        CDB_ATOM_OTERM* o = pll->add_output_term(DB_DATA_OUT, 0);
        ASSERT_TRUE(o);
        b.output("y", o);
        std::string err;
        EXPECT_FALSE(SIM_NETLIST_SIMULATOR::create(b.netlist(), &err));
        // The message names both the atom type and the atom, so the user can find it in the
        // netlist.
        EXPECT_NE(err.find("CDB_ATOM_PLL pll"), std::string::npos) << err;
        // Unconnected, the same atom is no obstacle.
    }
    {
        BUILDER b;
        auto* k = b.atom<CDB_ATOM_KSM_LCELL>("k");
        // The cell type itself is supported; it is this connected input that makes the simulator
        // refuse it, and the message must name the port.
        BUILDER::drive(k, DB_INVERTA, b.input("x"));
        b.output("y", BUILDER::out(k, DB_COMB_OUT));
        std::string err;
        EXPECT_FALSE(SIM_NETLIST_SIMULATOR::create(b.netlist(), &err));
        EXPECT_NE(err.find("INVERTA"), std::string::npos) << err;
    }
}

// y = a & b, q = register of y; the order in which pins are made varies.
void build_and_reg(BUILDER& b, bool inputs_reversed, uint64_t mask) {
    // Declared ahead of the branch so that only the creation order of the pins varies; names and
    // wiring are the same in both cases.
    CDB_ATOM_OTERM* in_a = nullptr;
    CDB_ATOM_OTERM* in_b = nullptr;
    if (inputs_reversed) {
        in_b = b.input("b");
        in_a = b.input("a");
    } else {
        in_a = b.input("a");
        in_b = b.input("b");
    }
    auto* y = b.atom<CDB_ATOM_DORREL_LCELL_COMB>("y_cell", false);
    BUILDER::drive(y, DB_DATA_A, in_a);
    BUILDER::drive(y, DB_DATA_B, in_b);
    y->set_lutmask(CDB_LUTMASK(6, mask), false);
    auto* q = b.atom<CDB_ATOM_DORREL_LCELL_FF>("q_reg", false);
    // The register samples y directly, so a wrong y is visible on q only one cycle later.
    BUILDER::drive(q, DB_REGIN, BUILDER::out(y, DB_COMB_OUT));
    b.output("y", BUILDER::out(y, DB_COMB_OUT));
    b.output("q", BUILDER::out(q, DB_REG_OUT));
}

TEST(SimCompare, FindsTheFirstDifference) {
    BUILDER a, b, c, d;
    build_and_reg(a, false, 0x8888888888888888ull);
    build_and_reg(b, true, 0x8888888888888888ull);   // same logic, other pin order
    build_and_reg(c, false, 0xEEEEEEEEEEEEEEEEull);  // OR instead of AND
    build_and_reg(d, false, 0x8888888888888888ull);
    // An empty result means no difference in 200 cycles with seed 7. The two netlists create their
    // pins in opposite order, so pins have to be matched by name and not by position.
    EXPECT_FALSE(sim_compare(a.netlist(), b.netlist(), 200, 7));
    auto m = sim_compare(a.netlist(), c.netlist(), 200, 7);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, SIM_MISMATCH::VALUE);
    EXPECT_EQ(m->output, "y");  // y differs one cycle before q
    EXPECT_NE(m->value_a, m->value_b);
    // The reported cycle is the first where a and b differ in the stimulus.
    long expected = -1;
    // AND and OR agree when a equals b and differ otherwise, so the first cycle with unequal
    // stimulus is the first mismatch on y. The stimulus depends on seed, input name and cycle,
    // which lets the test work it out without a simulator.
    for (long t = 0; t < 200 && expected < 0; ++t)
        if (sim_stimulus_value(7, "a", uint64_t(t)) != sim_stimulus_value(7, "b", uint64_t(t))) expected = t;
    EXPECT_EQ(m->cycle, expected);
    EXPECT_NE(m->text.find("output 'y'"), std::string::npos) << m->text;
    // Same seed, same answer.
    auto again = sim_compare(a.netlist(), c.netlist(), 200, 7);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->cycle, m->cycle);
    // A missing output is a structural difference.
    d.output("extra", BUILDER::out(d.netlist().get_first_node(), DB_PIN_OUT));
    auto s = sim_compare(a.netlist(), d.netlist(), 10, 7);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->kind, SIM_MISMATCH::STRUCTURE);
    EXPECT_NE(s->text.find("'extra'"), std::string::npos) << s->text;
}

// A simulator made once stands for its netlist in several comparisons, after
// the netlist is gone: each starts again from power-up.
TEST(SimCompare, SimulatorOutlivesItsNetlistAndStartsEachCompareAtPowerUp) {
    BUILDER same, other;
    build_and_reg(same, true, 0x8888888888888888ull);
    build_and_reg(other, false, 0xEEEEEEEEEEEEEEEEull);
    std::unique_ptr<SIM_NETLIST_SIMULATOR> reference;
    std::optional<SIM_MISMATCH> expected;
    {
        BUILDER a;
        build_and_reg(a, false, 0x8888888888888888ull);
        // The reference answer is taken from the netlist-to-netlist form while a still exists; the
        // comparisons below must reproduce it exactly.
        expected = sim_compare(a.netlist(), other.netlist(), 200, 7);
        reference = compile_cells(a.netlist());
        ASSERT_TRUE(reference);
        // Has to come before the end of this block, where a and its netlist are destroyed while
        // the simulator lives on.
        reference->forget_netlist();
    }
    ASSERT_TRUE(expected);
    // Runs that leave the registers loaded, then the comparisons.
    for (int round = 0; round < 2; ++round) {
        EXPECT_FALSE(sim_compare(*reference, same.netlist(), 200, 7));
        auto m = sim_compare(*reference, other.netlist(), 200, 7);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->kind, expected->kind);
        EXPECT_EQ(m->cycle, expected->cycle);
        EXPECT_EQ(m->output, expected->output);
        // Equal text means the whole report, names included, can be produced without the netlist
        // the simulator was made from.
        EXPECT_EQ(m->text, expected->text);
    }
    // A netlist b the simulator refuses is named as such.
    BUILDER loop;
    auto* n = loop.atom<CDB_ATOM_DORREL_LCELL_COMB>("loop", false);
    // An inverter feeding itself, which the simulator refuses to compile. The reference was
    // compiled long before, so the refusal can only concern the second argument.
    n->set_lutmask(CDB_LUTMASK(6, 0x5555555555555555ull), false);
    BUILDER::drive(n, DB_DATA_A, BUILDER::out(n, DB_COMB_OUT));
    loop.output("y", BUILDER::out(n, DB_COMB_OUT));
    auto s = sim_compare(*reference, loop.netlist(), 10, 7);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->kind, SIM_MISMATCH::STRUCTURE);
    // The length 35 is that of the literal prefix and has to change with it. The check stops after
    // CDB_, so the rest of the reason is left open.
    EXPECT_EQ(s->text.compare(0, 35, "netlist b cannot be simulated: CDB_"), 0) << s->text;
}

}  // namespace
