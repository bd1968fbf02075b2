// Which inputs a cell's outputs read combinationally (the cell's rule in
// CDB_ATOM_NODE), and the unit-delay depth that walks the netlist by it.
#include <string>

#include <gtest/gtest.h>

#include "suite/sim/sim_depth.h"
#include "tests/suite/sim/sim_test_util.h"

namespace {

using sim_test::BUILDER;

enum CELL_KIND { FOUR_INPUT, KESMIN, SIX_INPUT };

CDB_ATOM_NODE* make_cell(BUILDER& b, CELL_KIND kind, const std::string& name) {
    switch (kind) {
        case FOUR_INPUT: return b.atom<CDB_ATOM_POMA_LCELL_COMB>(name);
        case KESMIN: return b.atom<CDB_ATOM_KSM_LCELL>(name);
        default: return b.atom<CDB_ATOM_BLV_LCELL_COMB>(name);
    }
}

struct LUT_C_CASE {
    const char* what;
    CELL_KIND kind;
    unsigned bits;  // atom bits set on the cell
    DB_INPUT_PORT_TYPE c;
};

// C of each family by its mode bits; A, B and D never move.
TEST(SimCellReads, LutInputCFollowsTheModeBits) {
    const unsigned DATA = 1u << CDB_ATOM_BIT_DATAC_IS_DATA, CIN = 1u << CDB_ATOM_BIT_DATAC_IS_CIN,
                   QFBK = 1u << CDB_ATOM_BIT_QFBK;
    const LUT_C_CASE cases[] = {
        {"4-input, bit 29 set", FOUR_INPUT, DATA, DB_DATA_C},
        {"4-input, bit 29 clear", FOUR_INPUT, 0, DB_CARRY_IN},
        {"kesmin, bit 28 clear", KESMIN, DATA, DB_DATA_C},
        {"kesmin, bit 28 set", KESMIN, DATA | CIN, DB_CARRY_IN},
        {"kesmin qfbk", KESMIN, DATA | QFBK, DB_MAX_INPUT_PORT_TYPE},
        {"kesmin qfbk, bit 28 set", KESMIN, DATA | QFBK | CIN, DB_CARRY_IN},
        {"6-input", SIX_INPUT, 0, DB_DATA_C},
    };
    for (const LUT_C_CASE& c : cases) {
        SCOPED_TRACE(c.what);
        BUILDER b;
        CDB_ATOM_NODE* n = make_cell(b, c.kind, "n");
        for (int bit = 0; bit < 32; ++bit)
            if (c.bits & (1u << bit)) n->set_bit(CDB_ATOM_BITS_ENUM(bit));
        EXPECT_EQ(n->get_lut_input_port(0), DB_DATA_A);
        EXPECT_EQ(n->get_lut_input_port(1), DB_DATA_B);
        EXPECT_EQ(n->get_lut_input_port(2), c.c);
        EXPECT_EQ(n->get_lut_input_port(3), DB_DATA_D);
        EXPECT_EQ(n->get_lut_input_port(n->get_lut_input_count()), DB_MAX_INPUT_PORT_TYPE);
    }
}

// The 6-input G reads its term only in extended mode (G connected).
TEST(SimCellReads, SixInputGOnlyWhenConnected) {
    BUILDER b;
    CDB_ATOM_NODE* n = make_cell(b, SIX_INPUT, "n");
    EXPECT_EQ(n->get_lut_input_port(6), DB_MAX_INPUT_PORT_TYPE);
    BUILDER::drive(n, DB_DATA_G, b.input("g"));
    EXPECT_EQ(n->get_lut_input_port(6), DB_DATA_G);
}

// A kesmin cell's register inputs reach its LUT only through the register
// state, but the asynchronous ones reach the visible register output.
TEST(SimCellReads, KesminRegisterInputsFeedNoLogic) {
    BUILDER b;
    CDB_ATOM_NODE* k = make_cell(b, KESMIN, "k");
    k->set_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
    CDB_ATOM_ITERM* a = BUILDER::drive(k, DB_DATA_A, b.input("a"));
    CDB_ATOM_ITERM* sdata = BUILDER::drive(k, DB_SYNCH_DATA, b.input("s"));
    CDB_ATOM_ITERM* ena = BUILDER::drive(k, DB_CLOCK_ENABLE, b.input("e"));
    CDB_ATOM_ITERM* adata = BUILDER::drive(k, DB_ASYNCH_DATA, b.input("d"));
    EXPECT_TRUE(k->does_iterm_feed_logic_output(a));
    for (const CDB_ATOM_ITERM* t : {sdata, ena, adata}) EXPECT_FALSE(k->does_iterm_feed_logic_output(t));
    EXPECT_TRUE(k->does_iterm_feed_oterm_combinationally(adata, DB_REG_OUT));
    EXPECT_FALSE(k->does_iterm_feed_oterm_combinationally(sdata, DB_REG_OUT));
    // In qfbk mode the LUT reads the register's visible value in C's place.
    k->set_bit(CDB_ATOM_BIT_QFBK);
    EXPECT_TRUE(k->does_iterm_feed_logic_output(adata));
    EXPECT_FALSE(k->does_iterm_feed_logic_output(sdata));
}

struct LOOP_CASE {
    const char* what;
    CELL_KIND kind;
    bool c_is_data;             // the mode bits have C read DB_DATA_C
    DB_INPUT_PORT_TYPE back;    // the cell's own output comes back on this port
    bool loop;
};

// A cell's output fed back into one of its own inputs is a combinational
// loop only where the cell's logic reads that input.
TEST(SimCellReads, DepthWalkFollowsTheCellsReads) {
    const LOOP_CASE cases[] = {
        {"4-input, C read", FOUR_INPUT, true, DB_DATA_C, true},
        {"4-input, C on the open carry-in", FOUR_INPUT, false, DB_DATA_C, false},
        {"kesmin, C read", KESMIN, true, DB_DATA_C, true},
        {"kesmin, C on the open carry-in", KESMIN, false, DB_DATA_C, false},
        {"kesmin, synchronous data without a register", KESMIN, true, DB_SYNCH_DATA, false},
        {"kesmin, enable without a register", KESMIN, true, DB_CLOCK_ENABLE, false},
    };
    for (const LOOP_CASE& c : cases) {
        SCOPED_TRACE(c.what);
        BUILDER b;
        CDB_ATOM_NODE* n = make_cell(b, c.kind, "n");
        // (A kesmin mask write sets bit 28 from its flag.)
        n->set_lutmask(CDB_LUTMASK(4, 0x6996), false);
        if (c.kind == KESMIN || c.c_is_data) n->set_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
        if (c.kind == KESMIN && !c.c_is_data) n->set_bit(CDB_ATOM_BIT_DATAC_IS_CIN);
        BUILDER::drive(n, DB_DATA_A, b.input("a"));
        BUILDER::drive(n, DB_DATA_B, b.input("b"));
        BUILDER::drive(n, DB_DATA_D, b.input("d"));
        CDB_ATOM_OTERM* comb = BUILDER::out(n, DB_COMB_OUT);
        BUILDER::drive(n, c.back, comb);
        b.output("y", comb);
        std::string err;
        auto d = sim_unit_delay_depth(b.netlist(), &err);
        EXPECT_EQ(!d, c.loop) << err;
        if (c.loop) {
            EXPECT_NE(err.find("combinational loop"), std::string::npos) << err;
        } else if (d) {
            EXPECT_EQ(d->pi_to_po, 1);
        }
    }
}

// The data and controls of a kesmin register end their paths at the
// register: no LUT level is added for them.
TEST(SimCellReads, KesminRegisterDataEndsAtTheRegister) {
    for (DB_INPUT_PORT_TYPE port : {DB_SYNCH_DATA, DB_CLOCK_ENABLE, DB_DATA_A}) {
        SCOPED_TRACE(cdb_input_port_name(port));
        BUILDER b;
        auto* gate = b.atom<CDB_ATOM_KSM_LCELL>("gate");
        gate->set_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
        gate->set_lutmask(CDB_LUTMASK(4, 0x5555), false);
        BUILDER::drive(gate, DB_DATA_A, b.input("x"));
        auto* k = b.atom<CDB_ATOM_KSM_LCELL>("k");
        k->set_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
        k->set_lutmask(CDB_LUTMASK(4, 0xAAAA), false);
        if (port != DB_DATA_A) BUILDER::drive(k, DB_DATA_A, b.input("a"));
        BUILDER::drive(k, DB_SYNCH_LOAD, b.input("l"));
        BUILDER::drive(k, port, BUILDER::out(gate, DB_COMB_OUT));
        BUILDER::drive(k, DB_CLOCK, b.input("clk"));
        CDB_ATOM_OTERM* q = BUILDER::out(k, DB_REG_OUT);
        k->set_register_output(q);
        b.output("q", q);
        std::string err;
        auto d = sim_unit_delay_depth(b.netlist(), &err);
        ASSERT_TRUE(d) << err;
        // Through the gate alone, or through the gate and k's LUT.
        EXPECT_EQ(d->pi_to_ff, port == DB_DATA_A ? 2 : 1);
    }
}

}  // namespace
