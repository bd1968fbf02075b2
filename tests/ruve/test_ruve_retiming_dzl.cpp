// The two 6-LUT retiming leaves: the wire-LUT polarity of each family, the
// dorrel leaf's forward pushes through wire LUTs, its carry-chain power-up
// search, the high-speed adder, and the input sharing of an arithmetic pair
// with the sub-location reset after a register went between two packed
// cells.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_chip_map.h"
#include "tests/ruve/ruve_retiming_6lut_test_support.h"
#include "tests/ruve/ruve_retiming_test_support.h"

using namespace ruve_test;
using namespace ruve_retiming_test;
using namespace ruve_retiming_6lut_test;

namespace {

RUVE_RETIMING_DZL* dzl(MODEL& m) { return dynamic_cast<RUVE_RETIMING_DZL*>(m.rt()); }

}  // namespace

// ---------------------------------------------------------------------------
// Wire LUTs and inverters
// ---------------------------------------------------------------------------

TEST(RuveRetimingDzl, InverterPolarityByFamily) {
    for (int family : FAMILIES) {
        SCOPED_TRACE(family);
        MODEL m(family);
        ASSERT_TRUE(m.ok());
        CDB_ATOM_NODE* w = m.atom("w");
        // The stored masks: bit 0 set inverts on dorrel, bit 0 clear on belvick.
        const struct {
            uint64_t stored;
            bool inverter;
        } rows[] = {
            {0x5555555555555555ull, family == 27},
            {0xAAAAAAAAAAAAAAAAull, family == 6},
        };
        for (const auto& row : rows) {
            w->set_lutmask(CDB_LUTMASK(6, row.stored), false);
            EXPECT_EQ(m.rt()->is_inverter(w), row.inverter) << std::hex << row.stored;
            EXPECT_EQ(m.rt()->is_wire_lut_inverting(w), row.inverter) << std::hex << row.stored;
        }
        // Two inputs, or a carry-chain cell: never an inverter.
        w->set_lutmask(CDB_LUTMASK(6, family == 27 ? 0x5555555555555555ull : 0xAAAAAAAAAAAAAAAAull), false);
        CDB_ATOM_ITERM* second = connect(m.atom("kb~comb"), DB_COMB_OUT, w, DB_DATA_B);
        EXPECT_FALSE(m.rt()->is_inverter(w));
        second->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
        EXPECT_TRUE(m.rt()->is_inverter(w));
        m.chain_after("w", "chain_next");
        EXPECT_FALSE(m.rt()->is_inverter(w));
        EXPECT_EQ(m.internal_errors(), std::vector<std::string>());
    }
}

// A dorrel forward push across y~comb = w & rb, where the wire LUT w reads
// the register ra.
TEST(RuveRetimingDzl, ForwardPushThroughAWireLut) {
    const struct {
        const char* what;
        uint64_t w_mask;
        bool clear_low;
        bool warning;
    } rows[] = {
        {"buffer", 0xAAAAAAAAAAAAAAAAull, true, true},
        {"inverter", 0x5555555555555555ull, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        MODEL m(27);
        ASSERT_TRUE(m.ok());
        m.set_mask("w", row.w_mask);
        // y~comb = w & rb, w reads ra.
        m.in("y~comb", DB_DATA_A)->insert_fanin(m.out("w"));
        m.in("y~comb", DB_DATA_B)->insert_fanin(m.out("rb"));
        m.in("w", DB_DATA_A)->insert_fanin(m.out("ra"));
        m.snapshot();
        RETIME_REG reg;
        CDB_ATOM_ITERM* into_y = m.in("y~comb", DB_DATA_A);
        ASSERT_TRUE(m.rt()->forward_push_get_reg(into_y, &reg));
        EXPECT_EQ(reg.clear_low, row.clear_low);
        EXPECT_EQ(m.traced("Warning: input is_wire_lut but not is_wire_lut_inverting!"), row.warning);
        EXPECT_TRUE(m.rt()->m_tmp_regs_to_remove.contains(m.atom("ra")));
        // The input's value at power-up: 1 behind the inverter.
        m.rt()->m_oterm_regs.clear();
        bool carry_low = true, share_low = true;
        ASSERT_TRUE(m.rt()->forward_push_create_regs(m.atom("y~comb"), reg, &carry_low, &share_low));
        ASSERT_EQ(m.rt()->m_oterm_regs.size(), 1u);
        EXPECT_TRUE(m.rt()->m_oterm_regs.begin()->second.clear_low);  // AND with rb = 0
        // The whole move.
        ASSERT_TRUE(m.forward_move("y~comb"));
        EXPECT_TRUE(m.traced("through wire"));
        m.expect_equivalent(row.what);
        EXPECT_EQ(m.internal_errors(), std::vector<std::string>());
    }
}

TEST(RuveRetimingDzl, DirectRegisterYieldsClearLow) {
    MODEL m(27);
    ASSERT_TRUE(m.ok());
    m.rt()->m_inverted_nodes.insert(m.atom("ra"));
    RETIME_REG reg;
    ASSERT_TRUE(m.rt()->forward_push_get_reg(m.in("n", DB_DATA_A), &reg));
    EXPECT_TRUE(reg.clear_low);
    EXPECT_EQ(m.internal_errors(), std::vector<std::string>());
}

TEST(RuveRetimingDzl, InverterEvaluatesAsOne) {
    MODEL m(27);
    ASSERT_TRUE(m.ok());
    // n = ra & inv(rb): at power-up 0 & 1.
    m.set_mask("w", 0x5555555555555555ull);
    m.in("w", DB_DATA_A)->insert_fanin(m.out("rb"));
    m.in("n", DB_DATA_B)->insert_fanin(m.out("w"));
    m.set_mask("n", 0x8888888888888888ull);  // A & B: 0 & 1 at power-up
    m.rt()->m_oterm_regs.clear();
    RETIME_REG reg;
    bool carry_low = true, share_low = true;
    ASSERT_TRUE(m.rt()->forward_push_create_regs(m.atom("n"), reg, &carry_low, &share_low));
    ASSERT_EQ(m.rt()->m_oterm_regs.size(), 1u);
    EXPECT_TRUE(m.rt()->m_oterm_regs.begin()->second.clear_low);
    m.set_mask("n", 0x4444444444444444ull);  // !A & B: 1 at power-up
    m.rt()->m_oterm_regs.clear();
    ASSERT_TRUE(m.rt()->forward_push_create_regs(m.atom("n"), reg, &carry_low, &share_low));
    EXPECT_FALSE(m.rt()->m_oterm_regs.begin()->second.clear_low);
    EXPECT_EQ(m.internal_errors(), std::vector<std::string>());
}

TEST(RuveRetimingDzl, CarryChainCellWithUsedCombOutput) {
    for (int family : FAMILIES) {
        SCOPED_TRACE(family);
        MODEL m(family);
        ASSERT_TRUE(m.ok());
        CDB_ATOM_NODE* n = m.atom("n");
        m.chain_after("n", "chain_next");
        RETIME_REG reg;
        bool carry_low = true, share_low = true;
        // The dorrel leaf pushes on; the 6-LUT class refuses.
        EXPECT_EQ(m.rt()->forward_push_create_regs(n, reg, &carry_low, &share_low), family == 27);
        EXPECT_EQ(m.internal_errors(), std::vector<std::string>());
    }
}

TEST(RuveRetimingDzl, ConnectThroughAnInvertingWireLutKeepsTheInputFlags) {
    MODEL m(27);
    ASSERT_TRUE(m.ok());
    m.set_mask("w", 0x5555555555555555ull);
    m.in("w", DB_DATA_A)->insert_fanin(m.out("ra"));
    CDB_ATOM_ITERM* into_y = m.in("y~comb", DB_DATA_A);
    into_y->insert_fanin(m.out("w"));
    into_y->set_global_type(2);
    m.rt()->connect_to_reg_source(into_y);
    CDB_ATOM_NODE* inverter = into_y->get_source() ? into_y->get_source()->get_my_node() : nullptr;
    ASSERT_NE(inverter, nullptr);
    EXPECT_TRUE(m.rt()->is_inverter(inverter));
    EXPECT_EQ(inverter->get_input_term_by_type(DB_DATA_A, 0)->get_source(), m.in("ra", DB_REGIN)->get_source());
    EXPECT_EQ(into_y->get_global_type(), 2);
    EXPECT_EQ(m.internal_errors(), std::vector<std::string>());
}

// ---------------------------------------------------------------------------
// The dorrel carry-chain search
// ---------------------------------------------------------------------------

TEST(RuveRetimingDzl, CarryChainPowerUpSearch) {
    MODEL m(27);
    ASSERT_TRUE(m.ok());
    CDB_ATOM_NODE* n = m.atom("n");
    m.chain_after("n", "chain_next");
    RETIME_REG reg;
    reg.clear_low = false;
    // F = 0x0002, G = 0xFFFF: i = 1 (A = 1) gives sum 1, carry 0, share 1.
    n->set_lutmask(CDB_LUTMASK(6, 0x0000FFFF00000002ull), false);
    bool carry_low = true, share_low = true;
    ASSERT_TRUE(dzl(m)->backward_push_create_regs_carry_chain_mode(n, reg, &carry_low, &share_low));
    EXPECT_EQ(m.planned(), (std::vector<std::pair<int, bool>>{{DB_DATA_A, false}, {DB_DATA_B, true}}));
    EXPECT_TRUE(carry_low);
    EXPECT_FALSE(share_low);
    // F = 0, G all ones: the sum is never 1.
    m.rt()->m_tmp_reg_iterms_2.clear();
    n->set_lutmask(CDB_LUTMASK(6, 0x0000FFFF00000000ull), false);
    carry_low = true;
    share_low = false;
    EXPECT_FALSE(dzl(m)->backward_push_create_regs_carry_chain_mode(n, reg, &carry_low, &share_low));
    EXPECT_TRUE(m.traced("1. FAILED IC {"));
    EXPECT_TRUE(carry_low);
    EXPECT_FALSE(share_low);
    EXPECT_TRUE(m.planned().empty());
    // Done already: nothing planned, success.
    m.rt()->m_carry_chain_done_nodes.insert(n);
    EXPECT_TRUE(dzl(m)->backward_push_create_regs_carry_chain_mode(n, reg, &carry_low, &share_low));
    EXPECT_TRUE(m.planned().empty());
    m.rt()->m_carry_chain_done_nodes.clear();
    EXPECT_EQ(m.internal_errors(), std::vector<std::string>());
    // A used E is outside the search (a chain cell the loader takes): the
    // push fails and the cell is left alone, no internal error.
    n->set_lutmask(CDB_LUTMASK(6, 0x0000FFFF00000002ull), false);
    m.in("n", DB_DATA_E)->insert_fanin(m.out("kb~comb"));
    const size_t mark = m.trace_mark();
    EXPECT_FALSE(dzl(m)->backward_push_create_regs_carry_chain_mode(n, reg, &carry_low, &share_low));
    EXPECT_EQ(m.internal_errors(), std::vector<std::string>());
    EXPECT_EQ(m.lines_since(mark, "FAILED IC {"), 1);
    EXPECT_EQ(m.lines_since(mark, "1. FAILED IC {"), 0);
    EXPECT_TRUE(m.planned().empty());
}

TEST(RuveRetimingDzl, SingleCellSearchesOfBothClasses) {
    MODEL m(27);
    ASSERT_TRUE(m.ok());
    CDB_ATOM_NODE* n = m.atom("n");
    n->set_lutmask(CDB_LUTMASK(6, 0x0000FFFF00000001ull), false);
    // Inputs A to D driven (C and D by kb): every one can take a register.
    CDB_ATOM_ITERM* d = m.in("n", DB_DATA_D);
    m.in("n", DB_DATA_C)->insert_fanin(m.out("kb~comb"));
    d->insert_fanin(m.out("kb~comb"));
    int carry = -1, share = -1;
    EXPECT_EQ(m.rt()->get_index_for_unshared_ale(n, 0, 0, false, &carry, &share), 15);
    EXPECT_EQ(carry, 0);
    EXPECT_EQ(share, 1);
    EXPECT_EQ(m.rt()->get_index_for_unshared_ale(n, 0, 0, true, &carry, &share), 0);
    EXPECT_EQ(dzl(m)->get_index_for_initial_state(n, 0, 0, false, &carry, &share), 0);
    EXPECT_EQ(dzl(m)->get_index_for_initial_state(n, 0, 0, true, &carry, &share), 1);
    // An unconnected input reads 0 at power-up: with D open the sum 1 of the
    // 6-LUT search (all of A to D at 1) is out of reach.
    d->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
    EXPECT_EQ(m.rt()->get_index_for_unshared_ale(n, 0, 0, false, &carry, &share), -1);
    EXPECT_EQ(dzl(m)->get_index_for_initial_state(n, 0, 0, false, &carry, &share), 0);
    d->insert_fanin(m.out("kb~comb"));
    // Shared arithmetic with carry-in and share-in 1: every index carries out.
    n->add_input_term(DB_SHARE_IN)->set_vcc();
    for (bool clear_low : {true, false}) {
        const int index = m.rt()->get_index_for_unshared_ale(n, 1, 1, clear_low, &carry, &share);
        EXPECT_GE(index, 0);
        EXPECT_EQ(carry, 1);
        EXPECT_GE(dzl(m)->get_index_for_initial_state(n, 1, 1, clear_low, &carry, &share), 0);
        EXPECT_EQ(carry, 1);
    }
    EXPECT_EQ(m.internal_errors(), std::vector<std::string>());
}

// ---------------------------------------------------------------------------
// High-speed adders
// ---------------------------------------------------------------------------

TEST(RuveRetimingDzl, HighSpeedAdder) {
    MODEL m(27);
    ASSERT_TRUE(m.ok());
    // The sums read by z~comb and y~comb.
    CDB_ATOM_NODE* adder = add_adder(m, nullptr);
    connect(adder, DB_SUM_OUT0, m.atom("z~comb"), DB_DATA_C);
    connect(adder, DB_SUM_OUT1, m.atom("y~comb"), DB_DATA_C);
    ASSERT_TRUE(m.rt()->m_net_util->is_lcell_hsadder(adder));
    int count = 0;
    DB_INPUT_PORT_TYPE ports[16];
    m.rt()->set_ports_number_and_names(adder, &count, ports);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(m.rt()->get_belvick_sumout(adder), adder->get_output_term_by_type(DB_SUM_OUT0, 0));
    EXPECT_EQ(m.rt()->get_hsadder_sumout1(adder), adder->get_output_term_by_type(DB_SUM_OUT1, 0));
    EXPECT_EQ(m.rt()->get_hsadder_sumout1(m.atom("n")), nullptr);
    m.rt()->m_retime_backwards = false;
    EXPECT_TRUE(m.rt()->is_retime_possible(adder));

    // Forward: all inputs 0 with carry-in low.
    RETIME_REG reg;
    bool carry_low = true, share_low = true;
    ASSERT_TRUE(m.rt()->forward_push_create_regs(adder, reg, &carry_low, &share_low));
    ASSERT_EQ(m.rt()->m_oterm_regs.size(), 2u);
    for (const auto& planned : m.rt()->m_oterm_regs) EXPECT_TRUE(planned.second.clear_low);
    EXPECT_TRUE(carry_low);
    // C tied to VCC: sum1 powers up 1.
    m.rt()->m_oterm_regs.clear();
    adder->get_input_term_by_type(DB_DATA_C, 0)->set_vcc();
    ASSERT_TRUE(m.rt()->forward_push_create_regs(adder, reg, &carry_low, &share_low));
    EXPECT_FALSE(m.rt()->m_oterm_regs[adder->get_output_term_by_type(DB_SUM_OUT1, 0)].clear_low);
    adder->get_input_term_by_type(DB_DATA_C, 0)->insert_fanin(m.out("kb~comb"));
    adder->get_input_term_by_type(DB_DATA_D, 0)->insert_fanin(m.out("kb~comb"));
    adder->get_input_term_by_type(DB_DATA_D, 0)->set_inverted(false);  // the GND tie's mark

    // Backward: (clear_low true, alt_clear_low false) plans A 0, B 0, C 1, D 0.
    reg.clear_low = true;
    reg.alt_clear_low = false;
    carry_low = true;
    ASSERT_TRUE(m.rt()->backward_push_create_regs(adder, reg, &carry_low, &share_low));
    EXPECT_EQ(m.planned(), (std::vector<std::pair<int, bool>>{
                               {DB_DATA_A, true}, {DB_DATA_B, true}, {DB_DATA_C, false}, {DB_DATA_D, true}}));
    EXPECT_TRUE(carry_low);
    // Carry-in high: the search does not hold.
    m.rt()->m_tmp_reg_iterms_2.clear();
    carry_low = false;
    EXPECT_FALSE(m.rt()->backward_push_create_regs(adder, reg, &carry_low, &share_low));
    EXPECT_TRUE(m.traced("FAILED IC {"));
    EXPECT_TRUE(m.planned().empty());
    // A missing input that must be 1.
    carry_low = true;
    adder->get_input_term_by_type(DB_DATA_C, 0)->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
    EXPECT_FALSE(m.rt()->backward_push_create_regs(adder, reg, &carry_low, &share_low));
    EXPECT_TRUE(m.planned().empty());
    EXPECT_EQ(m.internal_errors(), std::vector<std::string>());
}

// ---------------------------------------------------------------------------
// Arithmetic pairs and packing
// ---------------------------------------------------------------------------

TEST(RuveRetimingDzl, PairSearch) {
    for (int family : FAMILIES) {
        SCOPED_TRACE(family);
        MODEL m(family);
        ASSERT_TRUE(m.ok());
        CDB_ATOM_NODE* first = make_comb(m.netlist(), family, "pair_first");
        CDB_ATOM_NODE* second = make_comb(m.netlist(), family, "pair_second");
        connect(first, DB_CARRY_OUT, second, DB_CARRY_IN);
        int carry = -1, share = -1, index1 = 0, index2 = 0;
        // No common input and no used sum or combinational output: the very
        // first candidate.
        EXPECT_EQ(m.rt()->get_index_for_shared_ale(first->get_id(), second->get_id(), 0, 0, true, false, &carry,
                                                   &share, &index1, &index2),
                  0);
        EXPECT_EQ(index1, 0);
        EXPECT_EQ(index2, 0);
        // Still no common input; the second cell's combinational output used
        // and the AND of its six inputs: the first candidate with its half of
        // w all ones (w = 4032) holds; a constant-0 second cell exhausts all
        // 4,096 candidates.
        // The second cell's six inputs are driven by kb (first has none).
        CDB_ATOM_ITERM* reader = connect(second, DB_COMB_OUT, m.atom("y~comb"), DB_DATA_D);
        for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D, DB_DATA_E, DB_DATA_F})
            connect(m.atom("kb~comb"), DB_COMB_OUT, second, port);
        second->set_lutmask(CDB_LUTMASK(6, stored(family, 0x8000000000000000ull)), false);
        EXPECT_EQ(m.rt()->get_index_for_shared_ale(first->get_id(), second->get_id(), 0, 0, false, false, &carry,
                                                   &share, &index1, &index2),
                  0);
        EXPECT_EQ(index1, 0);
        EXPECT_EQ(index2, 63);
        // An open input reads 0 at power-up: the AND cannot be 1.
        CDB_ATOM_ITERM* f_input = second->get_input_term_by_type(DB_DATA_F, 0);
        f_input->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
        EXPECT_EQ(m.rt()->get_index_for_shared_ale(first->get_id(), second->get_id(), 0, 0, false, false, &carry,
                                                   &share, &index1, &index2),
                  -1);
        f_input->insert_fanin(m.out("kb~comb"));
        second->set_lutmask(CDB_LUTMASK(6, 0), false);
        EXPECT_EQ(m.rt()->get_index_for_shared_ale(first->get_id(), second->get_id(), 0, 0, false, false, &carry,
                                                   &share, &index1, &index2),
                  -1);
        EXPECT_EQ(index2, -1);
        reader->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
        // Two node1 inputs read the one driver of node2's A: the counts differ.
        connect(m.atom("ra"), DB_REG_OUT, first, DB_DATA_A);
        connect(m.atom("ra"), DB_REG_OUT, first, DB_DATA_B);
        connect(m.atom("ra"), DB_REG_OUT, second, DB_DATA_A);
        EXPECT_EQ(m.rt()->get_index_for_shared_ale(first->get_id(), second->get_id(), 0, 0, true, true, &carry,
                                                   &share, &index1, &index2),
                  -1);
        EXPECT_EQ(index1, -1);
        EXPECT_EQ(index2, -1);
        // One shared input A; second's sum = its A (mask reads A in both
        // halves), wanted 1: the shared A is 1 on both cells.
        first->get_input_term_by_type(DB_DATA_B, 0)->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
        connect(second, DB_SUM_OUT, m.atom("z~comb"), DB_DATA_C);
        second->set_lutmask(CDB_LUTMASK(6, stored(family, 0x0000FFFF0000AAAAull)), false);
        const int got = m.rt()->get_index_for_shared_ale(first->get_id(), second->get_id(), 0, 0, true, false,
                                                         &carry, &share, &index1, &index2);
        EXPECT_EQ(got, index1);
        if (got >= 0) {
            EXPECT_EQ(index1 & 1, index2 & 1);
        }
        EXPECT_EQ(m.internal_errors(), std::vector<std::string>());
    }
}

TEST(RuveRetimingDzl, SubLocationReset) {
    MODEL m(27);
    ASSERT_TRUE(m.ok());
    RUVE_CHIP_MAP* map = m.placed->api->get_fsyn_chip_map();
    ASSERT_NE(map, nullptr);
    CDB_ATOM_NODE* source = m.atom("n");
    CDB_ATOM_NODE* reader = m.atom("z~comb");
    auto place = [map](CDB_ATOM_NODE* node, int sub) {
        RUVE_LOC loc;
        loc.x_loc = 3;
        loc.y_loc = 4;
        loc.sub_loc = sub;
        map->set_node_location(node->get_id(), loc);
    };
    auto sub_of = [map](CDB_ATOM_NODE* node) {
        RUVE_LOC loc;
        map->get_node_location(node->get_id(), &loc);
        return loc.sub_loc;
    };
    // The register rn now stands between n and z~comb (reads rn).
    CDB_ATOM_OTERM* reg_out = m.out("rn");
    CDB_ATOM_OTERM* source_out = m.out("n");
    const struct {
        const char* what;
        int source_sub, reader_sub;
        bool reset;
    } rows[] = {
        {"same ALE, other sub-location", 2, 3, true},
        {"same sub-location", 2, 2, false},
        {"neighbouring ALE", 2, 4, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        place(source, row.source_sub);
        place(reader, row.reader_sub);
        m.rt()->reset_sublocs_of_disconnected_packings(reg_out, source_out);
        EXPECT_EQ(sub_of(reader), row.reset ? RUVE_OPEN : row.reader_sub);
        EXPECT_EQ(sub_of(source), row.reset ? RUVE_OPEN : row.source_sub);
    }
    EXPECT_TRUE(m.traced("Resetting sublocation of previously packed nodes"));
    // A chain LUT keeps its sub-location; its partner loses it.
    m.chain_after("n", "chain_next");
    place(source, 2);
    place(reader, 3);
    m.rt()->reset_sublocs_of_disconnected_packings(reg_out, source_out);
    EXPECT_EQ(sub_of(source), 2);
    EXPECT_EQ(sub_of(reader), RUVE_OPEN);
    EXPECT_EQ(m.internal_errors(), std::vector<std::string>());
}

// Four dorrel cells chained (each A + B + carry-in from ra and rb, the first
// carry-in open), each sum registered into the readers z~comb and y~comb:
// one backward push of the chain, asked of its last cell, moves the four
// registers onto the cells' inputs and keeps the circuit.
TEST(RuveRetimingDzl, FourCellCarryChainBackwardPush) {
    UNIT_DELAY_MODEL fixture(27);
    MODEL& m = fixture.m;
    ASSERT_TRUE(m.ok());
    // F half A, G half not B: sum A ^ B ^ carry-in, carry the majority.
    const std::vector<CDB_ATOM_NODE*> cells = add_chain(m, 4, 0x000033330000AAAAull);
    m.snapshot();
    analysed_fom(m);
    m.rt()->init_iteration();
    EXPECT_TRUE(m.rt()->single_backward_push(cells[3]->get_id()));
    m.rt()->fini_iteration();
    // The sums feed the readers directly; every cell input reads a register
    // that the push put there.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const CDB_ATOM_ITERM* reader =
            m.atom(i % 2 ? "y~comb" : "z~comb")->get_input_term_by_type(i < 2 ? DB_DATA_C : DB_DATA_D, 0);
        ASSERT_TRUE(reader && reader->get_source());
        EXPECT_EQ(reader->get_source()->get_my_node(), cells[i]);
        for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B}) {
            const CDB_ATOM_ITERM* input = cells[i]->get_input_term_by_type(port, 0);
            ASSERT_TRUE(input && input->get_source());
            EXPECT_TRUE(m.rt()->m_new_registers.contains(input->get_source()->get_my_node())) << port;
        }
    }
    m.expect_equivalent("four-cell chain");
    EXPECT_EQ(m.internal_errors(), std::vector<std::string>());
}

// Two adders chained through the carry (the second's carry-in reads the
// first's carry out), their sums XORed by z~comb and y~comb: the registers
// ra and rb move forward across the first; a forward move asked of the
// second (whatever it finds to move) keeps the circuit too.
TEST(RuveRetimingDzl, ForwardMovesAcrossChainedAdders) {
    UNIT_DELAY_MODEL fixture(27);
    MODEL& m = fixture.m;
    ASSERT_TRUE(m.ok());
    CDB_ATOM_NODE* adders[2] = {add_adder(m, nullptr, "adder0"), add_adder(m, m.out("kb~comb"), "adder1")};
    connect(adders[0], DB_COUT0, adders[1], DB_CIN0);
    const char* readers[2] = {"z~comb", "y~comb"};
    for (int i = 0; i < 2; ++i) {
        connect(adders[i], DB_SUM_OUT0, m.atom(readers[i]), DB_DATA_C);
        connect(adders[i], DB_SUM_OUT1, m.atom(readers[i]), DB_DATA_D);
        m.set_mask(readers[i], 0x6996699669966996ull);
        m.adopt(adders[i]);
    }
    m.snapshot();
    analysed_fom(m);
    EXPECT_TRUE(m.forward_move("adder0"));
    m.expect_equivalent("first adder");
    m.forward_move("adder1");
    m.expect_equivalent("second adder");
    EXPECT_EQ(m.internal_errors(), std::vector<std::string>());
}

TEST(RuveRetimingDzl, BackwardMoveAcrossAnAdderKeepsTheCircuit) {
    for (bool second_high : {false, true}) {
        SCOPED_TRACE(second_high);
        MODEL m(27);
        ASSERT_TRUE(m.ok());
        // adder(ra, rb, kb, GND): sum0 registered by rs into z~comb (now
        // A ^ B ^ C), sum1 registered by rt into y~comb.
        CDB_ATOM_NODE* adder = add_adder(m, m.out("kb~comb"));
        CDB_ATOM_OTERM* clock = m.in("ra", DB_CLOCK)->get_source();
        CDB_ATOM_NODE* regs[2] = {make_ff(m.netlist(), 27, "rs"), make_ff(m.netlist(), 27, "rt")};
        const DB_OUTPUT_PORT_TYPE sums[2] = {DB_SUM_OUT0, DB_SUM_OUT1};
        const char* readers[2] = {"z~comb", "y~comb"};
        for (int i = 0; i < 2; ++i) {
            connect(adder, sums[i], regs[i], DB_REGIN);
            regs[i]->add_input_term(DB_CLOCK)->insert_fanin(clock);
            connect(regs[i], DB_REG_OUT, m.atom(readers[i]), DB_DATA_C);
            m.set_mask(readers[i], 0x9696969696969696ull);
            m.rt()->m_valid_nodes.insert(regs[i]);
        }
        m.rt()->m_valid_nodes.insert(adder);
        // The new atoms stand where n stands.
        RUVE_CHIP_MAP* map = m.placed->api->get_fsyn_chip_map();
        for (CDB_ATOM_NODE* node : {adder, regs[0], regs[1]})
            map->set_node_location_as_same(node->get_id(), m.atom("n")->get_id());
        // rt holding the complement powers up high as seen by y~comb.
        if (second_high) regs[1]->get_output_term_by_type(DB_REG_OUT, 0)->get_first_fanout()->set_inverted(true);
        m.snapshot();
        m.rt()->m_retime_backwards = true;
        m.rt()->init_retiming_move();
        RETIME_REG reg = m.rt()->get_reg_at_node(regs[0]);
        reg.alt_clear_low = true;
        bool carry_low = true, share_low = true;
        ASSERT_TRUE(m.rt()->backward_push_create_regs(adder, reg, &carry_low, &share_low));
        m.rt()->m_tmp_regs_to_remove.insert(regs[0]);
        m.rt()->m_tmp_regs_to_remove.insert(regs[1]);
        m.rt()->m_nt_sources.push_back(RUVE_NT_NODE_ID(regs[0]->get_id(), 0));
        m.rt()->copy_tmp_lists_to_main_lists();
        m.rt()->fini_retiming_move();
        for (CDB_ATOM_NODE* old : regs)
            if (!old->get_output_term_by_type(DB_REG_OUT, 0)->has_fanout()) m.rt()->delete_register(old);
        m.expect_equivalent("adder");
        EXPECT_EQ(m.internal_errors(), std::vector<std::string>());
    }
}
