// Simulator: MAC and RAM blocks as word-level operations (packed registers,
// modes, memories), their refusals, sim_compare over a MAC, and their levels
// in sim_unit_delay_depth.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "suite/cut/cut.h"
#include "suite/sim/sim_depth.h"
#include "tests/suite/sim/sim_test_util.h"

namespace {

using sim_test::BUILDER;

// ---------------------------------------------------------------------------
// Helpers: words of pins

// Input pins <name>0 .. <name>(width-1).
std::vector<CDB_ATOM_OTERM*> input_word(BUILDER& b, const std::string& name, int width) {
    std::vector<CDB_ATOM_OTERM*> bits;
    for (int i = 0; i < width; ++i) bits.push_back(b.input(name + std::to_string(i)));
    return bits;
}

// Terms (port, i) of n driven by bits[i].
void drive_word(CDB_ATOM_NODE* n, DB_INPUT_PORT_TYPE port, const std::vector<CDB_ATOM_OTERM*>& bits) {
    for (size_t i = 0; i < bits.size(); ++i) {
        CDB_ATOM_ITERM* t = n->add_input_term(port, static_cast<unsigned short>(i));
        ASSERT_NE(t, nullptr);
        t->insert_fanin(bits[i]);
    }
}

// Output pins <name>0 .. reading the terms (port, 0 .. width-1) of n.
void output_word(BUILDER& b, CDB_ATOM_NODE* n, DB_OUTPUT_PORT_TYPE port, const std::string& name, int width) {
    for (int i = 0; i < width; ++i) {
        CDB_ATOM_OTERM* o = n->add_output_term(port, static_cast<unsigned short>(i));
        ASSERT_NE(o, nullptr);
        b.output(name + std::to_string(i), o);
    }
}

void set_word(SIM_NETLIST_SIMULATOR& sim, const std::string& name, int width, unsigned value) {
    for (int i = 0; i < width; ++i) {
        const int k = sim.find_input(name + std::to_string(i));
        ASSERT_GE(k, 0) << name << i;
        sim.set_input(size_t(k), ((value >> i) & 1u) != 0);
    }
}

void set_bit(SIM_NETLIST_SIMULATOR& sim, const std::string& name, bool value) {
    const int k = sim.find_input(name);
    ASSERT_GE(k, 0) << name;
    sim.set_input(size_t(k), value);
}

unsigned get_word(const SIM_NETLIST_SIMULATOR& sim, const std::string& name, int width) {
    unsigned value = 0;
    for (int i = 0; i < width; ++i) {
        const int k = sim.find_output(name + std::to_string(i));
        EXPECT_GE(k, 0) << name << i;
        if (k >= 0 && sim.get_output(size_t(k))) value |= 1u << i;
    }
    return value;
}

std::unique_ptr<SIM_NETLIST_SIMULATOR> compile(const CDB_ATOM_NETLIST& nl) {
    std::string err;
    auto sim = SIM_NETLIST_SIMULATOR::create(nl, &err);
    EXPECT_TRUE(sim) << err;
    return sim;
}

std::string refusal(const CDB_ATOM_NETLIST& nl) {
    std::string err;
    EXPECT_FALSE(SIM_NETLIST_SIMULATOR::create(nl, &err));
    return err;
}

// A stimulus of two input words x and y and up to three control pins per
// cycle, with up to two output words expected before the edge.
struct STIMULUS {
    const char* x;
    const char* y;
    int width;
    const char* controls[3];  // null: not driven
    const char* out;
    const char* out2;         // null: none
    int out_width;
};

struct STEP {
    unsigned x, y;
    bool c[3];
    unsigned out, out2;
};

void run_steps(SIM_NETLIST_SIMULATOR& sim, const STIMULUS& s, const std::vector<STEP>& steps) {
    int cycle = 0;
    for (const STEP& step : steps) {
        set_word(sim, s.x, s.width, step.x);
        set_word(sim, s.y, s.width, step.y);
        for (int k = 0; k < 3; ++k)
            if (s.controls[k]) set_bit(sim, s.controls[k], step.c[k]);
        sim.evaluate();
        EXPECT_EQ(get_word(sim, s.out, s.out_width), step.out) << "cycle " << cycle;
        if (s.out2) {
            EXPECT_EQ(get_word(sim, s.out2, s.out_width), step.out2) << "cycle " << cycle;
        }
        sim.clock();
        ++cycle;
    }
}

// ---------------------------------------------------------------------------
// MAC_MULT

// Register stages of a MAC port: clock slots (-1: not registered).
struct MULT_CASE {
    const char* what;
    int input_clock;     // DB_DATA_A and DB_DATA_B
    int pipeline_clock;  // DB_DATA_A and DB_DATA_B
    int output_clock;    // DB_DATA_OUT
    int latency;         // cycles from the operands to the product
};

// A 4 x 4 multiplier from pins a*, b* into pins y0..y7.
CDB_ATOM_NODE* build_mult(BUILDER& b, const MULT_CASE& c) {
    auto* mac = b.atom<CDB_ATOM_MAC_MULT>("mult");
    drive_word(mac, DB_DATA_A, input_word(b, "a", 4));
    drive_word(mac, DB_DATA_B, input_word(b, "b", 4));
    BUILDER::drive(mac, DB_CLOCK, b.input("clk"));
    for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B}) {
        CUT_MAC_UTIL::set_input_port_clock(mac, port, c.input_clock);
        CUT_MAC_UTIL::set_pipeline_clock(mac, port, c.pipeline_clock);
    }
    CUT_MAC_UTIL::set_output_port_clock(mac, DB_DATA_OUT, c.output_clock);
    output_word(b, mac, DB_DATA_OUT, "y", 8);
    return mac;
}

TEST(SimMacMult, ProductAppearsAfterItsRegisterStages) {
    const MULT_CASE cases[] = {
        {"no registers", -1, -1, -1, 0},
        {"input registers", 0, -1, -1, 1},
        {"input and output registers", 0, -1, 0, 2},
        {"input, pipeline and output registers", 0, 0, 0, 3},
        {"output register only", -1, -1, 2, 1},
    };
    for (const MULT_CASE& c : cases) {
        SCOPED_TRACE(c.what);
        BUILDER b;
        build_mult(b, c);
        auto sim = compile(b.netlist());
        ASSERT_TRUE(sim);
        // The operands 5 and 3 in cycle 0 only; 0 x 0 afterwards.
        for (int cycle = 0; cycle < 5; ++cycle) {
            set_word(*sim, "a", 4, cycle == 0 ? 5 : 0);
            set_word(*sim, "b", 4, cycle == 0 ? 3 : 0);
            sim->evaluate();
            EXPECT_EQ(get_word(*sim, "y", 8), cycle == c.latency ? 15u : 0u) << "cycle " << cycle;
            sim->clock();
        }
    }
}

TEST(SimMacMult, FullWidthProductAndMissingBits) {
    // 15 x 15 = 225 fills all eight output bits; a ninth output bit beyond
    // the product reads 0, and a missing operand bit reads 0.
    BUILDER b;
    auto* mac = b.atom<CDB_ATOM_MAC_MULT>("mult");
    drive_word(mac, DB_DATA_A, input_word(b, "a", 4));
    drive_word(mac, DB_DATA_B, input_word(b, "b", 4));
    output_word(b, mac, DB_DATA_OUT, "y", 9);
    auto sim = compile(b.netlist());
    ASSERT_TRUE(sim);
    set_word(*sim, "a", 4, 15);
    set_word(*sim, "b", 4, 15);
    sim->evaluate();
    EXPECT_EQ(get_word(*sim, "y", 9), 225u);

    // Width 6 set on DB_DATA_B: the two bits without terms read 0.
    CUT_MAC_UTIL::set_input_port_width(mac, DB_DATA_B, 6);
    sim = compile(b.netlist());
    ASSERT_TRUE(sim);
    set_word(*sim, "a", 4, 7);
    set_word(*sim, "b", 4, 9);
    sim->evaluate();
    EXPECT_EQ(get_word(*sim, "y", 9), 63u);
}

TEST(SimMacRegisters, EnableAndActiveLowClearOfTheirSlots) {
    // Input registers on clock slot 1 (enable term 1) and clear slot 2
    // (clear term 2); terms of the other slots are driven to show that only
    // the slot's own terms act.
    BUILDER b;
    auto* mac = b.atom<CDB_ATOM_MAC_MULT>("mult");
    drive_word(mac, DB_DATA_A, input_word(b, "a", 4));
    drive_word(mac, DB_DATA_B, input_word(b, "b", 4));
    mac->add_input_term(DB_CLOCK_ENABLE, 0)->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_GND);
    mac->add_input_term(DB_CLOCK_ENABLE, 1)->insert_fanin(b.input("ena"));
    mac->add_input_term(DB_CLEAR, 0)->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_GND);
    mac->add_input_term(DB_CLEAR, 2)->insert_fanin(b.input("clr_n"));
    for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B}) {
        CUT_MAC_UTIL::set_input_port_clock(mac, port, 1);
        CUT_MAC_UTIL::set_input_port_clear(mac, port, 2);
    }
    output_word(b, mac, DB_DATA_OUT, "y", 8);
    auto sim = compile(b.netlist());
    ASSERT_TRUE(sim);
    // a, b, (ena, clr_n), y.
    run_steps(*sim, {"a", "b", 4, {"ena", "clr_n", nullptr}, "y", nullptr, 8},
              {
                  {5, 3, {false, true}, 0, 0},   // not enabled: stays at power-up 0
                  {5, 3, {true, true}, 0, 0},    // loads 5 and 3 at this edge
                  {2, 2, {false, true}, 15, 0},  // holds
                  {2, 2, {false, false}, 0, 0},  // cleared at once, asynchronously
                  {2, 2, {true, true}, 0, 0},    // loads 2 and 2
                  {0, 0, {false, true}, 4, 0},
              });
}

// ---------------------------------------------------------------------------
// MAC_OUT

// A MAC_OUT over four 4-bit pin words A..D into pins y0..y7.
CDB_ATOM_NODE* build_mac_out(BUILDER& b, int mode) {
    auto* mac = b.atom<CDB_ATOM_MAC_OUT>("mout");
    static_cast<CDB_ATOM_MAC*>(mac)->set_mode(mode);
    drive_word(mac, DB_DATA_A, input_word(b, "a", 4));
    drive_word(mac, DB_DATA_B, input_word(b, "b", 4));
    drive_word(mac, DB_DATA_C, input_word(b, "c", 4));
    drive_word(mac, DB_DATA_D, input_word(b, "d", 4));
    output_word(b, mac, DB_DATA_OUT, "y", 8);
    return mac;
}

void set_operands(SIM_NETLIST_SIMULATOR& sim, unsigned a, unsigned b, unsigned c, unsigned d) {
    set_word(sim, "a", 4, a);
    set_word(sim, "b", 4, b);
    set_word(sim, "c", 4, c);
    set_word(sim, "d", 4, d);
}

TEST(SimMacOut, ModesAddTheirPorts) {
    struct MODE_CASE {
        int mode;
        unsigned y;
    };
    // A = 9, B = 6, C = 2, D = 1.
    const MODE_CASE cases[] = {{0, 9}, {3, 15}, {5, 18}, {7, 15}};
    for (const MODE_CASE& c : cases) {
        SCOPED_TRACE(c.mode);
        BUILDER b;
        build_mac_out(b, c.mode);
        auto sim = compile(b.netlist());
        ASSERT_TRUE(sim);
        set_operands(*sim, 9, 6, 2, 1);
        sim->evaluate();
        EXPECT_EQ(get_word(*sim, "y", 8), c.y);
        // The largest sum carries into bit 5.
        set_operands(*sim, 15, 15, 15, 15);
        sim->evaluate();
        EXPECT_EQ(get_word(*sim, "y", 8), c.mode == 0 ? 15u : c.mode == 5 ? 60u : 30u);
    }
}

TEST(SimMacOut, ComplexAndUnnamedModesAreRefusedNamingTheAtom) {
    for (int mode : {1, 2, 4, 6, 8, 9}) {
        SCOPED_TRACE(mode);
        BUILDER b;
        build_mac_out(b, mode);
        const std::string err = refusal(b.netlist());
        EXPECT_NE(err.find("CDB_ATOM_MAC_OUT mout"), std::string::npos) << err;
        EXPECT_NE(err.find("mode " + std::to_string(mode)), std::string::npos) << err;
    }
    // Unused, the same atom is no obstacle.
    BUILDER b;
    auto* mac = b.atom<CDB_ATOM_MAC_OUT>("mout");
    static_cast<CDB_ATOM_MAC*>(mac)->set_mode(1);
    drive_word(mac, DB_DATA_A, input_word(b, "a", 4));
    mac->add_output_term(DB_DATA_OUT, 0);
    b.output("y", b.input("x"));
    EXPECT_TRUE(compile(b.netlist()));
}

TEST(SimMacOut, PipelineStageAndInvertedBitsAfterTheOutputRegister) {
    BUILDER b;
    CDB_ATOM_NODE* mac = build_mac_out(b, 3);
    // A passes its input and its pipeline register (two cycles); B is
    // unregistered; the output register adds one to both.
    CUT_MAC_UTIL::set_input_port_clock(mac, DB_DATA_A, 0);
    CUT_MAC_UTIL::set_pipeline_clock(mac, DB_DATA_A, 3);
    CUT_MAC_UTIL::set_output_port_clock(mac, DB_DATA_OUT, 0);
    CUT_MAC_UTIL::set_output_prog_invert(mac, DB_DATA_OUT, 0, true);
    CUT_MAC_UTIL::set_output_prog_invert(mac, DB_DATA_OUT, 3, true);
    auto sim = compile(b.netlist());
    CUT_MAC_UTIL::set_output_prog_invert(mac, DB_DATA_OUT, 0, false);
    CUT_MAC_UTIL::set_output_prog_invert(mac, DB_DATA_OUT, 3, false);
    ASSERT_TRUE(sim);
    // (a, b) per cycle; the sum of a from cycle t-3 and b from t-1.
    const unsigned a[] = {9, 0, 0, 0, 0};
    const unsigned bv[] = {0, 0, 6, 0, 0};
    const unsigned expected[] = {0, 0, 0, 15, 0};
    for (int t = 0; t < 5; ++t) {
        set_operands(*sim, a[t], bv[t], 0, 0);
        sim->evaluate();
        // Bits 0 and 3 read the complement (of the register's power-up 0 too).
        EXPECT_EQ(get_word(*sim, "y", 8), expected[t] ^ 0x9u) << "cycle " << t;
        sim->clock();
    }
}

TEST(SimMacOut, InvertedBitWithoutOutputRegister) {
    BUILDER b;
    CDB_ATOM_NODE* mac = build_mac_out(b, 3);
    CUT_MAC_UTIL::set_output_prog_invert(mac, DB_DATA_OUT, 1, true);
    auto sim = compile(b.netlist());
    CUT_MAC_UTIL::set_output_prog_invert(mac, DB_DATA_OUT, 1, false);
    ASSERT_TRUE(sim);
    set_operands(*sim, 9, 6, 0, 0);
    sim->evaluate();
    EXPECT_EQ(get_word(*sim, "y", 8), 15u ^ 2u);
}

// Two multipliers into a mode-3 MAC_OUT with a registered output; the
// multipliers' registers (one enable for both) sit on their inputs when
// `packed_inputs`, else on their outputs: the same values either way.
void build_slice(BUILDER& b, bool packed_inputs) {
    CDB_ATOM_OTERM* clk = b.input("clk");
    CDB_ATOM_OTERM* ena = b.input("ena");
    CDB_ATOM_NODE* mults[2];
    for (int m = 0; m < 2; ++m) {
        const std::string k = std::to_string(m);
        auto* mult = b.atom<CDB_ATOM_MAC_MULT>("mult" + k);
        static_cast<CDB_ATOM_MAC*>(mult)->set_mode(3);
        drive_word(mult, DB_DATA_A, input_word(b, "a" + k + "_", 4));
        drive_word(mult, DB_DATA_B, input_word(b, "b" + k + "_", 4));
        mult->add_input_term(DB_CLOCK, 0)->insert_fanin(clk);
        mult->add_input_term(DB_CLOCK_ENABLE, 0)->insert_fanin(ena);
        for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B})
            CUT_MAC_UTIL::set_input_port_clock(mult, port, packed_inputs ? 0 : -1);
        CUT_MAC_UTIL::set_output_port_clock(mult, DB_DATA_OUT, packed_inputs ? -1 : 0);
        for (int i = 0; i < 8; ++i) mult->add_output_term(DB_DATA_OUT, static_cast<unsigned short>(i));
        mults[m] = mult;
    }
    auto* out = b.atom<CDB_ATOM_MAC_OUT>("mout");
    static_cast<CDB_ATOM_MAC*>(out)->set_mode(3);
    for (int m = 0; m < 2; ++m)
        for (int i = 0; i < 8; ++i)
            out->add_input_term(m == 0 ? DB_DATA_A : DB_DATA_B, static_cast<unsigned short>(i))
                ->insert_fanin(mults[m]->get_output_term_by_type(DB_DATA_OUT, i));
    out->add_input_term(DB_CLOCK, 0)->insert_fanin(clk);
    CUT_MAC_UTIL::set_output_port_clock(out, DB_DATA_OUT, 0);
    output_word(b, out, DB_DATA_OUT, "y", 9);
}

TEST(SimMacCompare, EqualSlicesAgreeAndAMovedStageDoesNot) {
    BUILDER a, b, c;
    build_slice(a, true);
    build_slice(b, true);
    EXPECT_FALSE(sim_compare(a.netlist(), b.netlist(), 1000, 1));
    EXPECT_FALSE(sim_compare(a.netlist(), b.netlist(), 1000, 2));
    // Registers moved from the multipliers' inputs to their outputs: the same
    // values while the enable holds nothing back (an enable stalls both
    // alike), so the random enable keeps them equal too.
    build_slice(c, false);
    EXPECT_FALSE(sim_compare(a.netlist(), c.netlist(), 1000, 1));
    // One stage fewer on a multiplier is seen.
    CDB_ATOM_NODE* mult = nullptr;
    for (CDB_ATOM_NODE* n : c.netlist())
        if (n->is_mac_mult() && !mult) mult = n;
    ASSERT_NE(mult, nullptr);
    CUT_MAC_UTIL::set_output_port_clock(mult, DB_DATA_OUT, -1);
    auto m = sim_compare(a.netlist(), c.netlist(), 1000, 1);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, SIM_MISMATCH::VALUE);
}

TEST(SimMacRefusals, ObservableOutputsAndWidePorts) {
    {
        // The observable output of a packed input register carries timing
        // only: with fanout, the netlist is refused.
        BUILDER b;
        auto* mac = b.atom<CDB_ATOM_MAC_MULT>("mult");
        drive_word(mac, DB_DATA_A, input_word(b, "a", 1));
        CUT_MAC_UTIL::set_input_port_clock(mac, DB_DATA_A, 0);
        output_word(b, mac, DB_DATA_OUT, "y", 1);
        b.output("obs", mac->add_output_term(CUT_MAC_UTIL::get_observable_port_type(DB_DATA_A, false, false), 0));
        const std::string err = refusal(b.netlist());
        EXPECT_NE(err.find("CDB_ATOM_MAC_MULT mult"), std::string::npos) << err;
        EXPECT_NE(err.find("is not simulated"), std::string::npos) << err;
    }
    {
        BUILDER b;
        auto* mac = b.atom<CDB_ATOM_MAC_MULT>("mult");
        CUT_MAC_UTIL::set_input_port_width(mac, DB_DATA_B, 37);
        output_word(b, mac, DB_DATA_OUT, "y", 1);
        const std::string err = refusal(b.netlist());
        EXPECT_NE(err.find("CDB_ATOM_MAC_MULT mult"), std::string::npos) << err;
        EXPECT_NE(err.find("36"), std::string::npos) << err;
    }
    {
        BUILDER b;
        auto* mac = b.atom<CDB_ATOM_MAC_MULT>("mult");
        b.output("y", mac->add_output_term(DB_DATA_OUT, 72));
        const std::string err = refusal(b.netlist());
        EXPECT_NE(err.find("72"), std::string::npos) << err;
    }
}

// ---------------------------------------------------------------------------
// RAM

// A RAM with a 4-bit address and 4-bit words on port 0, from pins ad*, d*,
// we, ce, clr into pins <out>0..3.
CDB_ATOM_RAM* build_ram(BUILDER& b, const std::string& name, const CDB_RAM_FLAG_SET& flags, const std::string& out,
                         const std::vector<CDB_ATOM_OTERM*>& address, const std::vector<CDB_ATOM_OTERM*>& data,
                         CDB_ATOM_OTERM* we, CDB_ATOM_OTERM* ce, CDB_ATOM_OTERM* clr) {
    auto* ram = b.atom<CDB_ATOM_BLV_EC>(name, nullptr, std::string(), flags);
    ram->set_address_width(4, CDB_RAM_PORT_A);
    ram->set_data_width(4, CDB_RAM_PORT_A);
    ram->set_physical_port_clock(DB_RAM_CLOCK_A, CDB_RAM_PORT_A);
    ram->set_physical_port_clear(DB_RAM_CLEAR_A, CDB_RAM_PORT_A);
    drive_word(ram, DB_RAM_ADDRESS_A, address);
    drive_word(ram, DB_RAM_DATA_IN_A, data);
    BUILDER::drive(ram, DB_RAM_WRITE_ENABLE_A, we);
    BUILDER::drive(ram, DB_RAM_CLOCK_ENABLE, ce);
    BUILDER::drive(ram, DB_RAM_CLEAR_A, clr);
    output_word(b, ram, DB_RAM_DATA_OUT_A, out, 4);
    return ram;
}

// Two such RAMs on the same pins: ram_q with `q_flags` into q*, ram_r with
// `r_flags` into r* (by default ram_q unregistered, ram_r with flag 9).
std::pair<CDB_ATOM_RAM*, CDB_ATOM_RAM*> build_ram_pair(BUILDER& b,
                                                       const CDB_RAM_FLAG_SET& q_flags = cdb_make_ram_flags({21}),
                                                       const CDB_RAM_FLAG_SET& r_flags = cdb_make_ram_flags({9, 21})) {
    auto address = input_word(b, "ad", 4);
    auto data = input_word(b, "d", 4);
    CDB_ATOM_OTERM* we = b.input("we");
    CDB_ATOM_OTERM* ce = b.input("ce");
    CDB_ATOM_OTERM* clr = b.input("clr");
    return {build_ram(b, "ram_q", q_flags, "q", address, data, we, ce, clr),
            build_ram(b, "ram_r", r_flags, "r", address, data, we, ce, clr)};
}

// Address ad*, data d*, (we, ce, clr); the unregistered output q* and the
// registered output r*.
const STIMULUS RAM_PINS = {"ad", "d", 4, {"we", "ce", "clr"}, "q", "r", 4};

TEST(SimRam, WriteThenReadThroughBothOutputKinds) {
    BUILDER b;
    build_ram_pair(b);
    auto sim = compile(b.netlist());
    ASSERT_TRUE(sim);
    run_steps(*sim, RAM_PINS,
              {
                  {3, 0xA, {true, true, false}, 0, 0},       // writes 0xA at 3, samples 3
                  {3, 0x5, {false, true, false}, 0xA, 0},    // the word at 3, next cycle
                  {3, 0x5, {false, true, false}, 0xA, 0xA},  // registered, one cycle later
                  {3, 0x5, {false, true, true}, 0xA, 0},     // the clear (active high) acts at once
                  {7, 0x5, {true, false, false}, 0xA, 0},    // clock enable 0: no write, no sample
                  {7, 0x5, {false, true, false}, 0xA, 0xA},
                  {0, 0x0, {false, true, false}, 0, 0xA},    // address 7 was never written
                  {0, 0x0, {false, true, false}, 0, 0},
              });
}

// The pair above with word 5 = 0x6 and word 0 = 0x9 in both contents
// (content bit w * 4 + b), compiled.
std::unique_ptr<SIM_NETLIST_SIMULATOR> compile_ram_pair_with_content(BUILDER& b) {
    const auto rams = build_ram_pair(b);
    VTL_BOOL_VECTOR content(64);
    content.set(5 * 4 + 1, true);
    content.set(5 * 4 + 2, true);
    content.set(0, true);
    content.set(3, true);
    rams.first->set_content(content);
    rams.second->set_content(content);
    return compile(b.netlist());
}

TEST(SimRam, ContentFillsTheMemoryAtEveryPowerUp) {
    BUILDER b;
    auto sim = compile_ram_pair_with_content(b);
    ASSERT_TRUE(sim);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        sim->power_up();
        run_steps(*sim, RAM_PINS,
                  {
                      {5, 0xF, {false, true, false}, 0, 0},     // nothing read before the first enabled edge
                      {5, 0xF, {true, true, false}, 0x6, 0},    // overwrites word 5 with 0xF
                      {5, 0x0, {false, true, false}, 0xF, 0x6},
                      {0, 0x0, {false, true, false}, 0xF, 0xF},
                      {0, 0x0, {false, true, false}, 0x9, 0xF},
                  });
    }
}

TEST(SimRam, ReadsZeroFromPowerUpUntilTheFirstEnabledEdge) {
    BUILDER b;
    auto sim = compile_ram_pair_with_content(b);
    ASSERT_TRUE(sim);
    run_steps(*sim, RAM_PINS,
              {
                  {0, 0x0, {false, false, false}, 0, 0},  // edges with the clock enable at 0 read nothing
                  {0, 0x0, {false, false, false}, 0, 0},
                  {0, 0x0, {false, true, false}, 0, 0},
                  {0, 0x0, {false, false, false}, 0x9, 0},  // r's register has no enable
                  {0, 0x0, {false, false, false}, 0x9, 0x9},
              });
}

TEST(SimRam, ClearResetsTheReadOnlyWithFlag20) {
    // ram_q has flag 20, ram_r (unregistered too) has not: the clear resets
    // ram_q's read while it is 1 and until the next enabled edge after it.
    BUILDER b;
    build_ram_pair(b, cdb_make_ram_flags({20, 21}), cdb_make_ram_flags({21}));
    auto sim = compile(b.netlist());
    ASSERT_TRUE(sim);
    run_steps(*sim, RAM_PINS,
              {
                  {3, 0xA, {true, true, false}, 0, 0},       // writes 0xA at 3
                  {3, 0x0, {false, true, false}, 0xA, 0xA},
                  {3, 0x0, {false, false, true}, 0, 0xA},    // at once, also without an enabled edge
                  {3, 0x0, {false, false, false}, 0, 0xA},   // until the next enabled edge
                  {3, 0x0, {false, true, false}, 0, 0xA},
                  {3, 0x0, {false, true, true}, 0, 0xA},     // an enabled edge under the clear reads 0
                  {3, 0x0, {false, true, false}, 0, 0xA},
                  {3, 0x0, {false, false, false}, 0xA, 0xA},
              });
}

// A RAM whose ports A and B (16 x 4 each) share one clock enable: A from
// pins a*, da*, wa into qa*, B from b*, db*, wb into qb*.
struct DUAL_STEP {
    unsigned address_a, data_a;
    bool write_a;
    unsigned address_b, data_b;
    bool write_b;
    unsigned qa, qb;  // read before the edge
};

TEST(SimRam, PortsShareOneMemory) {
    BUILDER b;
    auto* ram = b.atom<CDB_ATOM_BLV_EC>("ram", nullptr, std::string(), cdb_make_ram_flags({21}),
                                        cdb_make_ram_flags({21}));
    for (CDB_RAM_PORT_ENUM port : {CDB_RAM_PORT_A, CDB_RAM_PORT_B}) {
        ram->set_address_width(4, port);
        ram->set_data_width(4, port);
    }
    drive_word(ram, DB_RAM_ADDRESS_A, input_word(b, "a", 4));
    drive_word(ram, DB_RAM_DATA_IN_A, input_word(b, "da", 4));
    BUILDER::drive(ram, DB_RAM_WRITE_ENABLE_A, b.input("wa"));
    drive_word(ram, DB_RAM_ADDRESS_B, input_word(b, "b", 4));
    drive_word(ram, DB_RAM_DATA_IN_B, input_word(b, "db", 4));
    BUILDER::drive(ram, DB_RAM_WRITE_ENABLE_B, b.input("wb"));
    BUILDER::drive(ram, DB_RAM_CLOCK_ENABLE, b.input("ce"));
    output_word(b, ram, DB_RAM_DATA_OUT_A, "qa", 4);
    output_word(b, ram, DB_RAM_DATA_OUT_B, "qb", 4);
    auto sim = compile(b.netlist());
    ASSERT_TRUE(sim);
    const DUAL_STEP steps[] = {
        {3, 0xA, true, 0, 0x0, false, 0, 0},        // A writes 0xA at 3
        {3, 0x0, false, 3, 0x0, false, 0xA, 0},     // B reads it at a later edge
        {3, 0x5, true, 3, 0x0, false, 0xA, 0xA},    // one edge: A writes, B reads
        {3, 0xC, true, 3, 0x3, true, 0x5, 0xA},     // A reads its new word, B the old one; both write
        {3, 0x0, false, 3, 0x0, false, 0xC, 0x3},   // each reads its own write
        {3, 0x0, false, 3, 0x0, false, 0x3, 0x3},   // port B's value stands
    };
    set_bit(*sim, "ce", true);
    int cycle = 0;
    for (const DUAL_STEP& step : steps) {
        set_word(*sim, "a", 4, step.address_a);
        set_word(*sim, "da", 4, step.data_a);
        set_bit(*sim, "wa", step.write_a);
        set_word(*sim, "b", 4, step.address_b);
        set_word(*sim, "db", 4, step.data_b);
        set_bit(*sim, "wb", step.write_b);
        sim->evaluate();
        EXPECT_EQ(get_word(*sim, "qa", 4), step.qa) << "cycle " << cycle;
        EXPECT_EQ(get_word(*sim, "qb", 4), step.qb) << "cycle " << cycle;
        sim->clock();
        ++cycle;
    }
}

TEST(SimRam, PortsAndRefusals) {
    {
        // Port 1 reads output 41 from its own address and the B write port;
        // an enable on the physical clock enable holds its output register.
        BUILDER b;
        auto* ram = b.atom<CDB_ATOM_BLV_EC>("ram", nullptr, std::string(), cdb_make_ram_flags({}),
                                            cdb_make_ram_flags({9}));
        ram->set_address_width(2, CDB_RAM_PORT_B);
        ram->set_data_width(2, CDB_RAM_PORT_B);
        ram->set_physical_port_enable(DB_RAM_READ_ENABLE_B, CDB_RAM_PORT_B);
        drive_word(ram, DB_RAM_ADDRESS_B, input_word(b, "ad", 2));
        drive_word(ram, DB_RAM_DATA_IN_B, input_word(b, "d", 2));
        BUILDER::drive(ram, DB_RAM_WRITE_ENABLE_B, b.input("we"));
        BUILDER::drive(ram, DB_RAM_READ_ENABLE_B, b.input("oe"));
        output_word(b, ram, DB_RAM_DATA_OUT_B, "r", 2);
        auto sim = compile(b.netlist());
        ASSERT_TRUE(sim);
        run_steps(*sim, {"ad", "d", 2, {"we", "oe", nullptr}, "r", nullptr, 2},
                  {
                      {2, 3, {true, true}, 0, 0},
                      {2, 0, {false, false}, 0, 0},  // reads 3 now, the register holds
                      {2, 0, {false, true}, 0, 0},   // loads 3 at this edge
                      {1, 0, {false, true}, 3, 0},
                  });
    }
    {
        BUILDER b;
        auto* ram = b.atom<CDB_ATOM_BLV_EC>("wide", nullptr, std::string(), cdb_make_ram_flags({}));
        ram->set_address_width(17, CDB_RAM_PORT_A);
        output_word(b, ram, DB_RAM_DATA_OUT_A, "q", 1);
        const std::string err = refusal(b.netlist());
        EXPECT_NE(err.find("wide"), std::string::npos) << err;
        EXPECT_NE(err.find("16"), std::string::npos) << err;
        // Unused, the same atom is no obstacle.
        BUILDER c;
        auto* unused = c.atom<CDB_ATOM_BLV_EC>("wide", nullptr, std::string(), cdb_make_ram_flags({}));
        unused->set_address_width(17, CDB_RAM_PORT_A);
        unused->add_output_term(DB_RAM_DATA_OUT_A, 0);
        c.output("y", c.input("x"));
        EXPECT_TRUE(compile(c.netlist()));
    }
}

// ---------------------------------------------------------------------------
// Unit-delay depth

// pin -> LUT -> MAC_MULT (both ports) -> LUT -> pin, with the given stages.
struct DEPTH_CASE {
    const char* what;
    int input_clock, pipeline_clock, output_clock;
    SIM_UNIT_DELAY_DEPTH depth;
};

CDB_ATOM_NODE* buffer_lut(BUILDER& b, const std::string& name, CDB_ATOM_OTERM* src) {
    auto* lut = b.atom<CDB_ATOM_BLV_LCELL_COMB>(name);
    lut->set_lutmask(CDB_LUTMASK(6, 0xAAAAAAAAAAAAAAAAull), false);
    BUILDER::drive(lut, DB_DATA_A, src);
    return lut;
}

TEST(SimDepthBlocks, MacArithmeticIsOneLevelBetweenItsStages) {
    const DEPTH_CASE cases[] = {
        {"no registers", -1, -1, -1, {-1, -1, -1, 3}},
        {"input registers", 0, -1, -1, {-1, 1, 2, -1}},
        {"input and output registers", 0, -1, 0, {1, 1, 1, -1}},
        {"input and pipeline registers", 0, 1, -1, {0, 1, 2, -1}},
        {"output register", -1, -1, 0, {-1, 2, 1, -1}},
    };
    for (const DEPTH_CASE& c : cases) {
        SCOPED_TRACE(c.what);
        BUILDER b;
        CDB_ATOM_NODE* in = buffer_lut(b, "in", b.input("x"));
        auto* mac = b.atom<CDB_ATOM_MAC_MULT>("mult");
        for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B}) {
            BUILDER::drive(mac, port, BUILDER::out(in, DB_COMB_OUT));
            CUT_MAC_UTIL::set_input_port_clock(mac, port, c.input_clock);
            CUT_MAC_UTIL::set_pipeline_clock(mac, port, c.pipeline_clock);
        }
        BUILDER::drive(mac, DB_CLOCK, b.input("clk"));
        CUT_MAC_UTIL::set_output_port_clock(mac, DB_DATA_OUT, c.output_clock);
        CDB_ATOM_NODE* out = buffer_lut(b, "out", BUILDER::out(mac, DB_DATA_OUT));
        b.output("y", BUILDER::out(out, DB_COMB_OUT));
        std::string err;
        auto d = sim_unit_delay_depth(b.netlist(), &err);
        ASSERT_TRUE(d) << err;
        EXPECT_EQ(d->ff_to_ff, c.depth.ff_to_ff);
        EXPECT_EQ(d->pi_to_ff, c.depth.pi_to_ff);
        EXPECT_EQ(d->ff_to_po, c.depth.ff_to_po);
        EXPECT_EQ(d->pi_to_po, c.depth.pi_to_po);
    }
}

TEST(SimDepthBlocks, LoopsThroughAMacCountOnlyWhenUnregistered) {
    for (bool registered : {false, true}) {
        SCOPED_TRACE(registered);
        BUILDER b;
        auto* mac = b.atom<CDB_ATOM_MAC_MULT>("mult");
        CDB_ATOM_NODE* lut = buffer_lut(b, "back", BUILDER::out(mac, DB_DATA_OUT));
        BUILDER::drive(mac, DB_DATA_A, BUILDER::out(lut, DB_COMB_OUT));
        BUILDER::drive(mac, DB_DATA_B, b.input("x"));
        CUT_MAC_UTIL::set_input_port_clock(mac, DB_DATA_A, registered ? 0 : -1);
        b.output("y", BUILDER::out(lut, DB_COMB_OUT));
        std::string err;
        auto d = sim_unit_delay_depth(b.netlist(), &err);
        EXPECT_EQ(bool(d), registered) << err;
        if (!registered) {
            EXPECT_NE(err.find("combinational loop"), std::string::npos) << err;
        } else {
            EXPECT_EQ(d->ff_to_ff, 2);  // arithmetic and LUT back into the register
            EXPECT_EQ(d->pi_to_po, 2);  // x through the arithmetic and the LUT
        }
        // The simulator agrees about the loop.
        std::string sim_err;
        EXPECT_EQ(bool(SIM_NETLIST_SIMULATOR::create(b.netlist(), &sim_err)), registered) << sim_err;
    }
}

TEST(SimDepthBlocks, RamReadIsOneLevelAfterItsAddressRegister) {
    for (bool registered : {false, true}) {
        SCOPED_TRACE(registered);
        BUILDER b;
        CDB_ATOM_NODE* in = buffer_lut(b, "in", b.input("x"));
        auto* ram = b.atom<CDB_ATOM_BLV_EC>("ram", nullptr, std::string(),
                                            registered ? cdb_make_ram_flags({9}) : cdb_make_ram_flags({}));
        ram->set_address_width(1, CDB_RAM_PORT_A);
        BUILDER::drive(ram, DB_RAM_ADDRESS_A, BUILDER::out(in, DB_COMB_OUT));
        BUILDER::drive(ram, DB_RAM_CLOCK_A, b.input("clk"));
        CDB_ATOM_NODE* out = buffer_lut(b, "out", BUILDER::out(ram, DB_RAM_DATA_OUT_A));
        b.output("y", BUILDER::out(out, DB_COMB_OUT));
        std::string err;
        auto d = sim_unit_delay_depth(b.netlist(), &err);
        ASSERT_TRUE(d) << err;
        EXPECT_EQ(d->pi_to_ff, 1);
        EXPECT_EQ(d->ff_to_ff, registered ? 1 : -1);
        EXPECT_EQ(d->ff_to_po, registered ? 1 : 2);
        EXPECT_EQ(d->pi_to_po, -1);
    }
}

}  // namespace
