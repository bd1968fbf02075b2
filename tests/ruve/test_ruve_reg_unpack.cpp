// Register unpacking: the candidate tests per family, the record they fill,
// the local-optimisation operations and the unpacking of a belvick-style
// register.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_reg_unpack.h"
#include "tests/ruve/ruve_rep_test_support.h"

namespace {

using rep_test::ORDER_WORLD;
using ruve_test::connect;
using ruve_test::error_texts;
using ruve_test::make_comb;
using ruve_test::make_ff;
using ruve_test::TRACE_CAPTURE;

// A belvick register r fed on input 18 by LUT d, which also drives `other`;
// r drives `sink` unless told otherwise.  SRT 0.25.
struct BLV_WORLD : ORDER_WORLD {
    explicit BLV_WORLD(bool with_fanout) : ORDER_WORLD(6) {
        clk = make_comb(nl(), 6, "u|clk");
        d = make_comb(nl(), 6, "u|d");
        r = make_ff(nl(), 6, "u|r");
        other = make_ff(nl(), 6, "u|other");
        clocks = {connect(clk, DB_COMB_OUT, r, DB_CLOCK), connect(clk, DB_COMB_OUT, other, DB_CLOCK)};
        into_r = connect(d, DB_COMB_OUT, r, DB_REGIN);
        into_other = connect(d, DB_COMB_OUT, other, DB_REGIN);
        if (with_fanout) out = connect(r, DB_REG_OUT, make_comb(nl(), 6, "u|sink"), DB_DATA_A);
        start();
        for (CDB_ATOM_ITERM* t : {clocks[0], clocks[1], into_r, into_other}) set(t, 500, 0.8);
        if (out) set(out, 500, 0.8);
        place(r, 3, 4);
        unpack.reset(new RUVE_REG_UNPACK(api, nullptr));
        int ni = -1, hci = -1;
        unpack->init_pass(0, ni, hci);
    }
    CDB_ATOM_NODE *clk, *d, *r, *other;
    std::vector<CDB_ATOM_ITERM*> clocks;
    CDB_ATOM_ITERM *into_r, *into_other, *out = nullptr;
    std::unique_ptr<RUVE_REG_UNPACK> unpack;
};

TEST(RuveRegUnpackCandidates, BelvickStyleRegisters) {
    struct ROW {
        const char* name;
        bool with_fanout;
        double other_ratio;  // of d -> other
        double out_ratio;    // of r -> sink
        bool dont_touch;
        bool candidate;
    };
    const ROW rows[] = {
        {"another sink of the input-18 signal is critical", true, 0.1, 0.8, false, true},
        {"nothing critical", true, 0.8, 0.8, false, false},
        {"no critical input and no fanout", false, 0.8, 0.8, false, false},
        {"a fanout at SRT does not count", true, 0.8, 0.25, false, false},
        {"a critical fanout", true, 0.8, 0.1, false, true},
        {"don't touch for 7", true, 0.1, 0.1, true, false},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        MSG_CAPTURE capture;
        BLV_WORLD w(row.with_fanout);
        w.set(w.into_other, 100, row.other_ratio);
        if (w.out) w.set(w.out, 100, row.out_ratio);
        if (row.dont_touch) w.engine->env->protect_atom(w.r->get_id(), 7);
        RUVE_UNPACK record;
        EXPECT_EQ(w.unpack->can_node_be_unpacked(w.r, &record), row.candidate);
        if (!row.dont_touch) {
            EXPECT_EQ(record.node, w.r);
            EXPECT_EQ(std::vector<int>({record.reg_x, record.reg_y, record.comb_x, record.comb_y}),
                      std::vector<int>({3, 4, 3, 4}));
            EXPECT_EQ(record.improvement, INT_MAX);
        }
        // The local-optimisation record.
        RUVE_BASE_OPTIMIZATION_INFO* info = w.unpack->evaluate_local_optimization(w.into_r);
        EXPECT_EQ(info != nullptr, row.candidate);
        if (info) {
            EXPECT_EQ(info->improvement, 250);
            w.unpack->cleanup_local_optimization(info);
        }
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    }
}

TEST(RuveRegUnpackCandidates, UnpackingKeepsTheRegisterWithoutItsPlace) {
    MSG_CAPTURE capture;
    BLV_WORLD w(true);
    RUVE_LOC packed;
    packed.x_loc = 3;
    packed.y_loc = 4;
    packed.sub_loc = 5;
    packed.saved_info_index = 2;
    w.api->get_fsyn_chip_map()->set_node_location(w.r->get_id(), packed);
    RUVE_UNPACK record;
    record.node = w.r;
    record.reg_x = 3;
    record.reg_y = 4;
    TRACE_CAPTURE trace;
    w.unpack->unpack_belvick_node(record);
    RUVE_LOC now;
    ASSERT_TRUE(w.api->get_fsyn_chip_map()->get_node_location(w.r->get_id(), &now));
    EXPECT_EQ(std::vector<int>({now.x_loc, now.y_loc, now.sub_loc, now.saved_info_index}),
              std::vector<int>({3, 4, -1, -1}));
    EXPECT_EQ(trace.lines_starting_with(".unpacking"), (std::vector<std::string>{".unpacking {u|r}"}));
    EXPECT_EQ(trace.lines_starting_with("Modifying node u|r").size(), 1u);
    w.unpack->cleanup_local_optimization(nullptr);
    EXPECT_EQ(error_texts(capture), (std::vector<std::string>{"opt_info"}));
}

TEST(RuveRegUnpackCandidates, KesminCellsAndUnsupportedFamilies) {
    struct ROW {
        const char* name;
        bool qfbk;
        bool reg_out;
        double comb_ratio;  // of the LUT output's fanout
        double lut_ratio;   // of the LUT's data input
        int carry;  // 1: carry input used, 2: carry output used
        bool candidate;
    };
    const ROW rows[] = {
        {"qfbk cell without a register output", true, false, 0.1, 0.1, 0, true},
        {"qfbk cell whose LUT inputs are not critical", true, false, 0.1, 0.8, 0, false},
        {"a fanout at SRT counts", false, true, 0.25, 0.8, 0, true},
        {"nothing critical", false, true, 0.8, 0.8, 0, false},
        {"carry input used", false, true, 0.1, 0.8, 1, false},
        {"carry output used", false, true, 0.1, 0.8, 2, false},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        MSG_CAPTURE capture;
        ORDER_WORLD w(51);
        CDB_ATOM_NODE* clk = make_comb(w.nl(), 51, "k|clk");
        CDB_ATOM_NODE* src = make_comb(w.nl(), 51, "k|src");
        CDB_ATOM_NODE* cell = make_comb(w.nl(), 51, "k|cell");
        CDB_ATOM_NODE* sink = make_comb(w.nl(), 51, "k|sink");
        std::vector<CDB_ATOM_ITERM*> others = {connect(src, DB_COMB_OUT, cell, DB_DATA_A)};
        CDB_ATOM_ITERM* comb_fanout = connect(cell, DB_COMB_OUT, sink, DB_DATA_A);
        if (row.reg_out) {
            others.push_back(connect(clk, DB_COMB_OUT, cell, DB_CLOCK));
            others.push_back(connect(cell, DB_REG_OUT, make_comb(w.nl(), 51, "k|reg_sink"), DB_DATA_B));
        }
        if (row.carry == 1) connect(make_comb(w.nl(), 51, "k|carry"), DB_CARRY_OUT, cell, DB_CARRY_IN);
        if (row.carry == 2) connect(cell, DB_CARRY_OUT, make_comb(w.nl(), 51, "k|carry"), DB_CARRY_IN);
        if (row.qfbk) cell->set_bit(CDB_ATOM_BIT_QFBK);
        w.start();
        for (CDB_ATOM_ITERM* t : others) w.set(t, 500, 0.8);
        w.set(others[0], 500, row.lut_ratio);
        w.set(comb_fanout, 100, row.comb_ratio);
        w.place(cell, 2, 2);
        w.place(sink, 5, 2);
        for (CDB_ATOM_NODE* n : *w.nl())
            if (n != cell && n != sink) w.place(n, 1, 1);
        RUVE_REG_UNPACK unpack(w.api, nullptr);
        int ni = -1, hci = -1;
        unpack.init_pass(0, ni, hci);
        RUVE_UNPACK record;
        EXPECT_EQ(unpack.can_node_be_unpacked(cell, &record), row.candidate);
        if (row.candidate) {
            EXPECT_EQ(std::vector<int>({record.reg_x, record.reg_y, record.comb_x, record.comb_y}),
                      std::vector<int>({2, 2, 2, 2}));
        }
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    }
    // Family 27: every cell is refused.
    MSG_CAPTURE capture;
    ORDER_WORLD w(27);
    CDB_ATOM_NODE* reg = make_ff(w.nl(), 27, "z|r");
    w.start(false);
    RUVE_REG_UNPACK unpack(w.api, nullptr);
    RUVE_UNPACK record;
    EXPECT_FALSE(unpack.can_node_be_unpacked(reg, &record));
    EXPECT_EQ(error_texts(capture), (std::vector<std::string>{"Unsupported family"}));
}

}  // namespace
