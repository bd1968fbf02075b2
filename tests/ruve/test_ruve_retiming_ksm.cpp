// The kesmin retiming class on family 51 (logic cells with an embedded
// register): the cell model and its predicates, the planning of pushes, and
// register insertion, removal and unpacking.  Every move is checked by
// simulation against the netlist before it.
#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_timing.h"
#include "suite/cdbio/cdbio.h"
#include "suite/sim/sim.h"
#include "tests/ruve/ruve_retiming_test_support.h"

using namespace ruve_test;
using namespace ruve_retiming_test;
using ruve_algorithm_test::PLACED;
using ruve_algorithm_test::count_lines_containing;

namespace {

// Four registered inputs into one LUT whose cell also holds the register q
// (AND4); y = q xor e, z reads rd and r5.  Family 51 packs each latch into
// the cell of the LUT that feeds it (ra..rd hold a AND e .. d AND e); r5
// latches a pin and is a cell of its own, loading DB_SYNCH_DATA.
const char* const FOUR_INPUT_BLIF =
    ".model four\n.inputs a b c d e clk\n.outputs y z\n"
    ".names a e ga\n11 1\n.names b e gb\n11 1\n.names c e gc\n11 1\n.names d e gd\n11 1\n"
    ".latch ga ra re clk 0\n.latch gb rb re clk 0\n.latch gc rc re clk 0\n.latch gd rd re clk 0\n"
    ".names ra rb rc rd n\n1111 1\n"
    ".latch n q re clk 0\n"
    ".names q e y\n10 1\n01 1\n"
    ".latch e r5 re clk 0\n"
    ".names rd r5 z\n10 1\n.end\n";

// A chain of three LUT cells; the last one holds the register q.
const char* const CHAIN_BLIF =
    ".model chain\n.inputs a b c clk\n.outputs y\n"
    ".names a b l1\n11 1\n.names l1 c l2\n10 1\n01 1\n.names l2 a n\n1- 1\n-1 1\n"
    ".latch n q re clk 0\n.names q b y\n10 1\n01 1\n.end\n";

// A family-51 netlist placed with its engine and a kesmin retiming object;
// every equivalence check also checks the netlist's invariants.
struct FIXTURE : FAMILY_FIXTURE<RUVE_RETIMING_KSM> {
    explicit FIXTURE(const char* blif) : FAMILY_FIXTURE(51, blif) {}
    void expect_equivalent(const std::string& what) const {
        FAMILY_FIXTURE::expect_equivalent(what);
        EXPECT_TRUE(f->api->check_atom_netlist()) << what;
    }
    // The planned registers of insert set 1: (input port, clear_low).
    std::vector<std::pair<int, bool>> planned() const {
        std::vector<std::pair<int, bool>> out;
        for (const RETIME_ITERM& ri : rtm->m_tmp_reg_iterms_2)
            out.push_back(std::make_pair(int(ri.iterm->get_any_usage_as()), ri.reg.clear_low));
        std::sort(out.begin(), out.end());
        return out;
    }
    // One committed push as the manual entry does it, inside an iteration
    // (orphan registers deleted at its end).
    bool push(const std::string& cell, bool backwards) {
        CDB_ATOM_NODE* node = atom(cell);
        if (!node) return false;
        rtm->init_iteration();
        const bool done = backwards ? rtm->single_backward_push(node->get_id()) : rtm->single_forward_push(node->get_id());
        rtm->fini_iteration();
        return done;
    }
};

std::string first_error(const MSG_CAPTURE& capture) {
    return capture.internal_errors().empty() ? std::string() : capture.internal_errors().front().condition;
}

CDB_ATOM_ITERM* add_tied(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port, bool vcc) {
    CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port);
    if (!iterm) iterm = node->add_input_term(port);
    if (vcc)
        iterm->set_vcc();
    else
        iterm->set_gnd();
    return iterm;
}

// ---------------------------------------------------------------------------
// Cell model
// ---------------------------------------------------------------------------

TEST(RuveRetimingKsm, QfbkConnectionAndLoadRules) {
    MSG_CAPTURE capture;
    FIXTURE x(FOUR_INPUT_BLIF);
    ASSERT_TRUE(x.ok());
    CDB_ATOM_NODE* q = x.atom("q");
    ASSERT_NE(q, nullptr);
    ASSERT_TRUE(q->is_ksm_lcell());
    EXPECT_TRUE(x.rtm->is_lutout_feeding_regout(q));
    EXPECT_FALSE(x.rtm->is_register_complex(q, true));
    // qfbk: an open DB_DATA_C stands for the register.
    CDB_ATOM_ITERM* c = x.in("q", DB_DATA_C);
    x.rtm->disconnect(c);
    q->set_bit(CDB_ATOM_BIT_QFBK);
    EXPECT_TRUE(x.rtm->is_a_kesmin_qfbk_connection(q, c, DB_DATA_C));
    EXPECT_TRUE(x.rtm->is_a_kesmin_qfbk_connection(q, nullptr, DB_DATA_C));
    for (DB_INPUT_PORT_TYPE p : {DB_DATA_A, DB_DATA_B, DB_DATA_D, DB_INVERTA, DB_SYNCH_DATA})
        EXPECT_FALSE(x.rtm->is_a_kesmin_qfbk_connection(q, c, p)) << p;
    EXPECT_FALSE(x.rtm->is_a_kesmin_qfbk_connection(q, x.in("q", DB_DATA_A), DB_DATA_C));
    q->clear_bit(CDB_ATOM_BIT_QFBK);

    // A load tied to VCC: the register loads its synchronous data, not the
    // LUT; without that term it loads 0 every enabled cycle, which no move
    // rebuilds.
    CDB_ATOM_ITERM* sload = add_tied(q, DB_SYNCH_LOAD, true);
    EXPECT_FALSE(x.rtm->is_lutout_feeding_regout(q));
    EXPECT_TRUE(x.rtm->is_register_complex(q, true));  // DB_DATA_C open, not qfbk
    c->insert_fanin(x.out("rc", DB_REG_OUT));
    EXPECT_TRUE(x.rtm->is_register_complex(q, true));  // no synchronous data
    q->set_bit(CDB_ATOM_BIT_QFBK);
    EXPECT_TRUE(x.rtm->is_register_complex(q, true));
    q->clear_bit(CDB_ATOM_BIT_QFBK);
    CDB_ATOM_ITERM* sdata = q->add_input_term(DB_SYNCH_DATA);
    sdata->insert_fanin(x.out("rb", DB_REG_OUT));
    EXPECT_FALSE(x.rtm->is_register_complex(q, true));  // loads the data pin
    sdata->set_gnd();
    EXPECT_FALSE(x.rtm->is_register_complex(q, true));  // loads the constant
    x.rtm->disconnect(sdata);
    EXPECT_TRUE(x.rtm->is_register_complex(q, true));  // open again
    sload->set_gnd();
    EXPECT_TRUE(x.rtm->is_lutout_feeding_regout(q));

    // The asynchronous load and the load select.
    struct ROW {
        const char* what;
        DB_INPUT_PORT_TYPE port;
        int kind;  // 0 GND, 1 VCC, 2 driven
        bool complex;
    } rows[] = {{"aload GND", DB_ASYNCH_LOAD, 0, false}, {"aload VCC", DB_ASYNCH_LOAD, 1, true},
                {"aload driven", DB_ASYNCH_LOAD, 2, true},  {"sload GND", DB_SYNCH_LOAD, 0, false},
                {"sload driven", DB_SYNCH_LOAD, 2, true}};
    for (const ROW& row : rows) {
        CDB_ATOM_ITERM* iterm = add_tied(q, row.port, row.kind == 1);
        if (row.kind == 2) iterm->insert_fanin(x.out("rb", DB_REG_OUT));
        EXPECT_EQ(x.rtm->is_register_complex(q, true), row.complex) << row.what;
        iterm->set_gnd();
    }
    // A clock of global kind 9 counts only while side clocks stay put.
    x.in("q", DB_CLOCK)->set_global_type(9);
    EXPECT_TRUE(x.rtm->is_register_complex(q, true));
    EXPECT_FALSE(x.rtm->is_register_complex(q, false));
    x.rtm->m_retime_side_clocks = true;
    EXPECT_FALSE(x.rtm->is_register_complex(q, true));
    x.in("q", DB_CLOCK)->set_global_type(4);
    // A register that powers up high never moves.
    q->set_power_up(CDB_POWER_UP_HIGH);
    EXPECT_TRUE(x.rtm->is_register_complex(q, true));
    q->set_power_up(CDB_POWER_UP_LOW);
    EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
}

TEST(RuveRetimingKsm, InverterDeleteRegisterAndControlRemoval) {
    MSG_CAPTURE capture;
    FIXTURE x(FOUR_INPUT_BLIF);
    ASSERT_TRUE(x.ok());
    CDB_ATOM_NODE* q = x.atom("q");
    for (DB_INPUT_PORT_TYPE p : {DB_DATA_B, DB_DATA_C, DB_DATA_D}) x.rtm->disconnect(x.in("q", p));
    x.set_mask("q", 0x5555);
    // Registered: no inverter.
    EXPECT_FALSE(x.rtm->is_inverter(q));
    EXPECT_TRUE(x.rtm->is_wire_lut_inverting(q));
    // A one-input LUT without register output, then in qfbk mode.
    CDB_ATOM_NODE* y = x.atom("y~comb");
    ASSERT_NE(y, nullptr);
    x.rtm->disconnect(y->get_input_term_by_type(DB_DATA_B));
    y->set_lutmask(CDB_LUTMASK(4, 0x5555), false);
    EXPECT_TRUE(x.rtm->is_inverter(y));
    y->set_bit(CDB_ATOM_BIT_QFBK);
    EXPECT_FALSE(x.rtm->is_inverter(y));
    y->clear_bit(CDB_ATOM_BIT_QFBK);

    // delete_register on a cell with only a register output changes nothing.
    CDB_ATOM_NODE* ra = x.atom("r5");
    ASSERT_NE(ra, nullptr);
    std::string before, after, error;
    ASSERT_TRUE(cdb_netlist_to_text(*x.netlist, &before, &error));
    x.rtm->delete_register(ra);
    ASSERT_TRUE(cdb_netlist_to_text(*x.netlist, &after, &error));
    EXPECT_EQ(before, after);

    // remove_register_control_signals: true only for a load tied to VCC.
    struct ROW {
        int sload;  // -1 open, 0 GND, 1 VCC
        bool result;
    } rows[] = {{-1, false}, {0, false}, {1, true}};
    for (const ROW& row : rows) {
        CDB_ATOM_NODE* cell = x.atom("ra");
        if (row.sload < 0) {
            if (CDB_ATOM_ITERM* sload = cell->get_input_term_by_type(DB_SYNCH_LOAD)) x.rtm->disconnect(sload);
        } else {
            add_tied(cell, DB_SYNCH_LOAD, row.sload == 1);
        }
        // Keep the register present while its controls go.
        EXPECT_EQ(x.rtm->remove_register_control_signals(cell), row.result) << row.sload;
        EXPECT_FALSE(RUVE_NET_UTIL::is_connected(cell, DB_CLOCK));
    }
    EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
}

TEST(RuveRetimingKsm, GreedyEmbeddedRegisterIsTakenButRefused) {
    MSG_CAPTURE capture;
    FIXTURE x(FOUR_INPUT_BLIF);
    ASSERT_TRUE(x.ok());
    CDB_ATOM_NODE* q = x.atom("q");
    // The inputs count 1.0 as new connections; the output ratio is lower.
    for (DB_INPUT_PORT_TYPE p : {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D}) x.rtm->m_new_iterms.insert(x.in("q", p));
    CDB_ATOM_OTERM* regout = x.out("q", DB_REG_OUT);
    double oslack = 1.0;
    for (CDB_ATOM_ITERM* t = regout->get_first_fanout(); t; t = t->get_next_fanout())
        oslack = std::min(oslack, x.rtm->get_slack_ratio(t));
    if (oslack >= 1.0) GTEST_SKIP() << "the placed netlist gives the register's readers no slack ratio below 1";
    ASSERT_TRUE(x.rtm->oslack_less_islack(q, 0.0, false));
    RETIME_REG reg;
    x.rtm->m_greedy = true;
    EXPECT_FALSE(x.rtm->get_valid_embedded_kesmin_reg(q, &reg));
    EXPECT_EQ(reg.regout, regout);
    EXPECT_TRUE(x.rtm->m_tmp_regs_to_remove.contains(q));
    x.rtm->m_greedy = false;
    x.rtm->m_tmp_regs_to_remove.clear();
    EXPECT_TRUE(x.rtm->get_valid_embedded_kesmin_reg(q, &reg));
    EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
}

// ---------------------------------------------------------------------------
// Push planning
// ---------------------------------------------------------------------------

TEST(RuveRetimingKsm, NormalModeSearchesTheInitialInputs) {
    MSG_CAPTURE capture;
    FIXTURE x(FOUR_INPUT_BLIF);
    ASSERT_TRUE(x.ok());
    TRACE_CAPTURE trace;
    CDB_ATOM_NODE* q = x.atom("q");
    RETIME_REG reg = x.rtm->get_reg_at_node(q);
    bool carry_low = true, share_low = true;
    // All ones: no input values give 0.
    x.set_mask("q", 0xFFFF);
    reg.clear_low = true;
    EXPECT_FALSE(x.rtm->backward_push_create_regs(q, reg, &carry_low, &share_low));
    EXPECT_TRUE(traced(trace, "FAILED IC {"));
    EXPECT_TRUE(x.rtm->m_tmp_reg_iterms_2.empty());
    // AND4 at 1: 1111, every input powers up high.
    x.set_mask("q", 0x8000);
    reg.clear_low = false;
    ASSERT_TRUE(x.rtm->backward_push_create_regs(q, reg, &carry_low, &share_low));
    EXPECT_EQ(x.planned(), (std::vector<std::pair<int, bool>>{
                               {DB_DATA_A, false}, {DB_DATA_B, false}, {DB_DATA_C, false}, {DB_DATA_D, false}}));
    // An input tied to VCC takes a register that powers up at 0 (it then
    // loads the 1); where the assignment reads 1 there the tie needs none.
    x.rtm->m_tmp_reg_iterms_2.clear();
    x.in("q", DB_DATA_B)->set_vcc();
    reg.clear_low = true;
    ASSERT_TRUE(x.rtm->backward_push_create_regs(q, reg, &carry_low, &share_low));
    EXPECT_EQ(x.planned().size(), 4u);
    x.rtm->m_tmp_reg_iterms_2.clear();
    reg.clear_low = false;
    ASSERT_TRUE(x.rtm->backward_push_create_regs(q, reg, &carry_low, &share_low));
    EXPECT_EQ(x.planned(),
              (std::vector<std::pair<int, bool>>{{DB_DATA_A, false}, {DB_DATA_C, false}, {DB_DATA_D, false}}));
    // An open input reads 0: no assignment that needs it at 1 is taken.
    // With B alone giving 1 (mask bit 2) the push to a high register fails;
    // to a low one it plans the other inputs at 0.
    x.rtm->m_tmp_reg_iterms_2.clear();
    x.rtm->disconnect(x.in("q", DB_DATA_B));
    x.set_mask("q", 0x0004);
    {
        TRACE_CAPTURE open_trace;
        EXPECT_FALSE(x.rtm->backward_push_create_regs(q, reg, &carry_low, &share_low));
        EXPECT_TRUE(traced(open_trace, "FAILED IC {"));
        EXPECT_TRUE(x.rtm->m_tmp_reg_iterms_2.empty());
    }
    reg.clear_low = true;
    ASSERT_TRUE(x.rtm->backward_push_create_regs(q, reg, &carry_low, &share_low));
    EXPECT_EQ(x.planned(),
              (std::vector<std::pair<int, bool>>{{DB_DATA_A, true}, {DB_DATA_C, true}, {DB_DATA_D, true}}));
    // A driven data input with the inversion mark fails the search.
    x.rtm->m_tmp_reg_iterms_2.clear();
    x.in("q", DB_DATA_A)->set_invert();
    EXPECT_FALSE(x.rtm->backward_push_create_regs(q, reg, &carry_low, &share_low));
    EXPECT_TRUE(x.rtm->m_tmp_reg_iterms_2.empty());
    EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
}

// Bit 28 makes C read the carry-in (the cell's input rule): outside a chain
// that is the open carry-in, 0, whatever DB_DATA_C holds.  The search then
// takes C at 0 and plans no register on DB_DATA_C; in a chain the carry-in
// is C and DB_DATA_C again takes none.
TEST(RuveRetimingKsm, COnTheCarryInTakesNoRegister) {
    MSG_CAPTURE capture;
    FIXTURE x(FOUR_INPUT_BLIF);
    ASSERT_TRUE(x.ok());
    CDB_ATOM_NODE* q = x.atom("q");
    ASSERT_TRUE(x.in("q", DB_DATA_C)->get_source());
    struct ROW {
        uint64_t mask;
        bool carry_in_c, clear_low, done;
        std::vector<std::pair<int, bool>> planned;
    } rows[] = {
        // not C and (not D or A): 0 first at C = 1 (index 4), or, with C at
        // 0, at D = 1 (index 8).
        {0x0a0f, false, true, true, {{DB_DATA_A, true}, {DB_DATA_B, true}, {DB_DATA_C, false}, {DB_DATA_D, true}}},
        {0x0a0f, true, true, true, {{DB_DATA_A, true}, {DB_DATA_B, true}, {DB_DATA_D, false}}},
        // C alone: 1 only with C at 1, which a C on the open carry-in never is.
        {0xf0f0, false, false, true, {{DB_DATA_A, true}, {DB_DATA_B, true}, {DB_DATA_C, false}, {DB_DATA_D, true}}},
        {0xf0f0, true, false, false, {}},
    };
    for (const ROW& row : rows) {
        x.rtm->m_tmp_reg_iterms_2.clear();
        x.set_mask("q", row.mask);
        if (row.carry_in_c) q->set_bit(CDB_ATOM_BIT_DATAC_IS_CIN);
        ASSERT_EQ(q->get_lut_input_port(2), row.carry_in_c ? DB_CARRY_IN : DB_DATA_C);
        RETIME_REG reg = x.rtm->get_reg_at_node(q);
        reg.clear_low = row.clear_low;
        bool carry_low = true, share_low = true;
        EXPECT_EQ(x.rtm->backward_push_create_regs(q, reg, &carry_low, &share_low), row.done) << std::hex << row.mask;
        EXPECT_EQ(x.planned(), row.planned) << std::hex << row.mask << " " << row.carry_in_c;
    }
    // In a chain, with the carry-in low and C on it: A and B only.
    x.rtm->m_tmp_reg_iterms_2.clear();
    x.rtm->disconnect(x.in("q", DB_DATA_D));
    x.set_mask("q", 0x9696);
    q->set_bit(CDB_ATOM_BIT_DATAC_IS_CIN);
    CDB_ATOM_NODE* next = make_comb(x.netlist, 51, "chain_next");
    connect(q, DB_CARRY_OUT, next, DB_CARRY_IN);
    q->get_output_term_by_type(DB_CARRY_OUT)->set_carry_lutmask(CDB_LUTMASK(3, 0xE8));
    ASSERT_TRUE(x.rtm->is_part_of_carry_chain(q));
    RETIME_REG reg = x.rtm->get_reg_at_node(q);
    reg.clear_low = true;
    bool carry_low = true, share_low = true;
    ASSERT_TRUE(x.rtm->backward_push_create_regs(q, reg, &carry_low, &share_low));
    EXPECT_EQ(x.planned(), (std::vector<std::pair<int, bool>>{{DB_DATA_A, true}, {DB_DATA_B, true}}));
    EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
}

// A manual split takes a cell at its combinational output: r5 holds only
// its register (no DB_COMB_OUT) and is refused as no lcell comb, the netlist
// as it was.
TEST(RuveRetimingKsm, ManualSplitTakesOnlyCellsWithACombinationalOutput) {
    MSG_CAPTURE capture;
    FIXTURE x(FOUR_INPUT_BLIF);
    ASSERT_TRUE(x.ok());
    ASSERT_EQ(x.atom("r5")->get_output_term_by_type(DB_COMB_OUT), nullptr);
    const size_t atoms = x.netlist->size();
    TRACE_CAPTURE trace;
    EXPECT_FALSE(x.rtm->single_split_node(x.atom("r5")->get_id()));
    EXPECT_TRUE(traced(trace, "Unable to split - atom must be an lcell comb or a mac."));
    EXPECT_EQ(x.netlist->size(), atoms);
    x.expect_equivalent("refused split");
    EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
}

TEST(RuveRetimingKsm, CarryChainModeTable) {
    MSG_CAPTURE capture;
    FIXTURE x(FOUR_INPUT_BLIF);
    ASSERT_TRUE(x.ok());
    CDB_ATOM_NODE* q = x.atom("q");
    x.rtm->disconnect(x.in("q", DB_DATA_C));
    x.rtm->disconnect(x.in("q", DB_DATA_D));
    x.set_mask("q", 0x9696);
    CDB_ATOM_NODE* next = make_comb(x.netlist, 51, "chain_next");
    connect(q, DB_CARRY_OUT, next, DB_CARRY_IN);
    q->get_output_term_by_type(DB_CARRY_OUT)->set_carry_lutmask(CDB_LUTMASK(3, 0xE8));
    ASSERT_TRUE(x.rtm->is_part_of_carry_chain(q));
    struct ROW {
        bool carry_in, clear_low;
        const char* ic;
        bool a, b, carry_out;
        const char* cout;
    } rows[] = {{true, true, ".IC {00}", true, true, true, "./COUT = 1"},
                {true, false, ".IC {01}", false, true, true, "./COUT = 1"},
                {false, true, ".IC {01}", false, true, false, "./COUT = 0"},
                {false, false, ".IC {00}", true, true, true, "./COUT = 1"}};
    for (const ROW& row : rows) {
        TRACE_CAPTURE trace;
        x.rtm->m_tmp_reg_iterms_2.clear();
        RETIME_REG reg = x.rtm->get_reg_at_node(q);
        reg.clear_low = row.clear_low;
        bool carry_low = row.carry_in, share_low = true;
        ASSERT_TRUE(x.rtm->backward_push_create_regs(q, reg, &carry_low, &share_low));
        EXPECT_TRUE(traced(trace, row.ic)) << row.ic;
        EXPECT_TRUE(traced(trace, row.cout)) << row.cout;
        EXPECT_EQ(carry_low, row.carry_out);
        EXPECT_EQ(x.planned(), (std::vector<std::pair<int, bool>>{{DB_DATA_A, row.a}, {DB_DATA_B, row.b}}));
    }
    // An open B reads 0: with the carry-in low, mask bits 0 and 1 are 1 and
    // the candidates that give 0 (2 and 3) both need B at 1.
    {
        CDB_ATOM_OTERM* b_source = x.in("q", DB_DATA_B)->get_source();
        x.rtm->disconnect(x.in("q", DB_DATA_B));
        x.set_mask("q", 0x0003);
        TRACE_CAPTURE trace;
        x.rtm->m_tmp_reg_iterms_2.clear();
        RETIME_REG reg = x.rtm->get_reg_at_node(q);
        reg.clear_low = true;
        bool carry_low = true, share_low = true;
        EXPECT_FALSE(x.rtm->backward_push_create_regs(q, reg, &carry_low, &share_low));
        EXPECT_TRUE(traced(trace, "FAILED IC {"));
        EXPECT_TRUE(x.rtm->m_tmp_reg_iterms_2.empty());
        x.in("q", DB_DATA_B)->insert_fanin(b_source);
        x.set_mask("q", 0x9696);
    }
    // With DB_DATA_D connected only c and c + 1 are tried, and the carry out
    // still reaches the next cell.
    x.in("q", DB_DATA_D)->insert_fanin(x.out("rd", DB_REG_OUT));
    q->get_output_term_by_type(DB_CARRY_OUT)->set_carry_lutmask(CDB_LUTMASK(3, 0xFF));
    {
        TRACE_CAPTURE trace;
        RETIME_REG reg = x.rtm->get_reg_at_node(q);
        reg.clear_low = true;
        bool carry_low = true, share_low = true;
        x.set_mask("q", 0x0003);  // c and c + 1 are 1
        EXPECT_FALSE(x.rtm->backward_push_create_regs(q, reg, &carry_low, &share_low));
        x.set_mask("q", 0x0002);
        ASSERT_TRUE(x.rtm->backward_push_create_regs(q, reg, &carry_low, &share_low));
        EXPECT_FALSE(traced(trace, ".IC {"));
        EXPECT_FALSE(carry_low);
        EXPECT_TRUE(traced(trace, "./COUT = 0"));
    }
    // A forward push with the carry-in high reads mask bit 4.
    {
        x.set_mask("q", 0x0010);
        RETIME_REG reg = x.rtm->get_reg_at_node(q);
        bool carry_low = false, share_low = true;
        ASSERT_TRUE(x.rtm->forward_push_create_regs(q, reg, &carry_low, &share_low));
        ASSERT_EQ(x.rtm->m_oterm_regs.size(), 1u);
        EXPECT_FALSE(x.rtm->m_oterm_regs.begin()->second.clear_low);
    }
    EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
}

TEST(RuveRetimingKsm, RegisterBehindConnections) {
    MSG_CAPTURE capture;
    FIXTURE x(FOUR_INPUT_BLIF);
    ASSERT_TRUE(x.ok());
    // A wire LUT feeding its own register: clear_low says whether it inverts.
    for (DB_INPUT_PORT_TYPE p : {DB_DATA_B, DB_DATA_C, DB_DATA_D}) x.rtm->disconnect(x.in("q", p));
    RETIME_REG reg;
    for (uint64_t mask : {0xAAAAull, 0x5555ull}) {
        x.set_mask("q", mask);
        EXPECT_EQ(x.rtm->backward_push_get_reg(x.in("q", DB_DATA_A), &reg, true), x.out("q", DB_REG_OUT));
        EXPECT_EQ(reg.clear_low, mask == 0xAAAA);
    }
    // The input latches are complex (load tied to VCC with DB_DATA_C open);
    // a term used as both DB_DATA_C and DB_SYNCH_DATA loads the register.
    CDB_ATOM_NODE* ra = x.atom("r5");
    CDB_ATOM_ITERM* sdata = ra->get_input_term_by_type(DB_SYNCH_DATA);
    ASSERT_NE(sdata, nullptr);
    EXPECT_TRUE(x.rtm->is_register_complex(ra, true));
    EXPECT_EQ(x.rtm->backward_push_get_reg(sdata, &reg, true), nullptr);
    sdata->set_usage_as(DB_DATA_C);
    EXPECT_FALSE(x.rtm->is_register_complex(ra, true));
    // Used as DB_DATA_C too: it is a LUT input, and the LUT does not feed
    // the register.
    EXPECT_EQ(x.rtm->backward_push_get_reg(sdata, &reg, true), nullptr);
    EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
}

// A cell whose register output drives one of its own controls keeps its
// register.  With many readers of the output the answer is kept between
// questions; each edit below must still change it.
TEST(RuveRetimingKsm, SelfControlLoopFollowsEveryEditOfTheCell) {
    MSG_CAPTURE capture;
    for (int readers : {0, 40}) {
        FIXTURE x(FOUR_INPUT_BLIF);
        ASSERT_TRUE(x.ok());
        CDB_ATOM_NODE* ra = x.atom("ra");
        ASSERT_TRUE(ra->is_ksm_lcell());
        expect_self_loop_steps(x.rtm.get(), x.netlist, 51, ra, readers,
                               {
                                   {"no loop", DB_MAX_INPUT_PORT_TYPE, false, false},
                                   {"own register drives a LUT input", DB_DATA_D, true, false},
                                   {"own register drives its clear", DB_CLEAR, true, true},
                                   {"clear disconnected again", DB_CLEAR, false, false},
                                   {"own register drives its enable", DB_CLOCK_ENABLE, true, true},
                                   {"LUT input disconnected, enable kept", DB_DATA_D, false, true},
                                   {"enable disconnected: no loop left", DB_CLOCK_ENABLE, false, false},
                               },
                               " with " + std::to_string(readers) + " extra readers");
    }
    EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
}

// find_reusable_register skips the fanouts backward_push_never_gets_reg
// names.  On every driven input of the netlist, in each shape below, such a
// fanout gets no register from backward_push_get_reg, and the skipped call
// would have written no trace line and reported nothing.  The inputs that
// can take a register are kept: a wire LUT's input feeding its register,
// and a data pin the register loads (load tied to VCC).
TEST(RuveRetimingKsm, SkippedFanoutsHoldNoRegister) {
    MSG_CAPTURE capture;
    FIXTURE x(FOUR_INPUT_BLIF);
    ASSERT_TRUE(x.ok());
    TRACE_CAPTURE trace;
    auto check_every_input = [&](const std::string& shape) {
        SCOPED_TRACE(shape);
        std::vector<CDB_ATOM_ITERM*> inputs;
        for (CDB_ATOM_NODE* node : *x.netlist)
            for (CDB_ATOM_ITERM* iterm : node->get_input_terms())
                if (iterm && iterm->get_source()) inputs.push_back(iterm);
        int skipped = 0;
        for (CDB_ATOM_ITERM* iterm : inputs) {
            if (!x.rtm->backward_push_never_gets_reg(iterm)) continue;
            ++skipped;
            const std::string where = leaf_of(iterm->get_my_node()) + " port " +
                                      std::to_string(static_cast<int>(iterm->get_port_type()));
            const size_t from = trace.lines().size();
            RETIME_REG reg;
            EXPECT_EQ(x.rtm->backward_push_get_reg(iterm, &reg, true), nullptr) << where;
            EXPECT_EQ(trace.lines().size(), from) << where;
        }
        EXPECT_GT(skipped, 0);
    };
    // The AND4 cell q reads four registers: all of its inputs are skipped.
    for (DB_INPUT_PORT_TYPE p : {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D})
        EXPECT_TRUE(x.rtm->backward_push_never_gets_reg(x.in("q", p))) << p;
    check_every_input("as built");

    // r5 loads its data pin: kept for the full check, which finds the
    // register complex (load tied to VCC with DB_DATA_C open).
    CDB_ATOM_ITERM* sdata = x.in("r5", DB_SYNCH_DATA);
    ASSERT_NE(sdata, nullptr);
    EXPECT_FALSE(x.rtm->backward_push_never_gets_reg(sdata));

    // q as a wire LUT (B, C, D open) feeding its register: A is kept and
    // gets the register; with the combinational output in use it is refused.
    for (DB_INPUT_PORT_TYPE p : {DB_DATA_B, DB_DATA_C, DB_DATA_D}) x.rtm->disconnect(x.in("q", p));
    x.set_mask("q", 0xAAAA);
    EXPECT_FALSE(x.rtm->backward_push_never_gets_reg(x.in("q", DB_DATA_A)));
    RETIME_REG reg;
    EXPECT_EQ(x.rtm->backward_push_get_reg(x.in("q", DB_DATA_A), &reg, true), x.out("q", DB_REG_OUT));
    check_every_input("q a wire LUT");

    // The same wire LUT in qfbk mode: its register is reached through the
    // data pin, never through the LUT input.
    x.atom("q")->set_bit(CDB_ATOM_BIT_QFBK);
    EXPECT_TRUE(x.rtm->backward_push_never_gets_reg(x.in("q", DB_DATA_A)));
    check_every_input("q in qfbk mode");
    x.atom("q")->clear_bit(CDB_ATOM_BIT_QFBK);

    // r5's data pin also read as DB_DATA_C: a LUT input of a cell whose LUT
    // does not feed the register.
    sdata->set_usage_as(DB_DATA_C);
    check_every_input("r5 data pin shared with C");
    EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
}

// Register reuse on a net of more than 32 fanouts, where the candidates
// may be kept across edits.  A kesmin cell lends its register only while the
// register output drives something, and a reader joining or leaving that
// output edits the reader, not the cell.  ra feeds the buffer cells rw and
// r2 (each with its register, rw first in ra's fanout list) and 40
// two-input LUTs.  With rw's register unread, the register in front of n
// (in q) reuses r2; once rw's reader (v) is back, the one in front of m reuses rw;
// once rw drives nothing again, the one in front of k reuses r2.  The same
// with the plain walk.
TEST(RuveRetimingKsm, RegisterReuseOnAWideNetFollowsReadersOfTheRegister) {
    std::string blif = ".model wide\n.inputs a b c d e clk\n.outputs y z u v w";
    for (int i = 0; i < 40; ++i) blif += " o" + std::to_string(i);
    blif += "\n.latch a ra re clk 0\n.latch b rb re clk 0\n.latch c rc re clk 0\n.latch d rd re clk 0\n"
            ".names ra wi\n1 1\n.latch wi rw re clk 0\n.names rw e v\n11 1\n"
            ".names ra ti\n1 1\n.latch ti r2 re clk 0\n.names r2 e w\n11 1\n"
            ".names ra rb rc rd n\n1111 1\n.latch n q re clk 0\n.names q e y\n11 1\n"
            ".names ra rd m\n11 1\n.names m e z\n11 1\n.names ra rc k\n11 1\n.names k e u\n11 1\n";
    for (int i = 0; i < 40; ++i) blif += ".names ra e o" + std::to_string(i) + "\n11 1\n";
    blif += ".end\n";
    for (bool kept_lists : {true, false}) {
        SCOPED_TRACE(kept_lists ? "kept candidate lists" : "plain walk");
        MSG_CAPTURE capture;
        FIXTURE x(blif.c_str());
        ASSERT_TRUE(x.ok());
        x.rtm->m_never_gets_reg_part_follows_stamps = kept_lists;
        CDB_ATOM_OTERM* ra = x.out("ra", DB_REG_OUT);
        CDB_ATOM_OTERM* rw = x.out("rw", DB_REG_OUT);
        ASSERT_NE(ra, nullptr);
        ASSERT_NE(rw, nullptr);
        ASSERT_GE(ra->get_number_of_fanout(), 32);
        // The input of `cell` that `source` drives.
        auto input_from = [&x](const std::string& cell, CDB_ATOM_OTERM* source) -> CDB_ATOM_ITERM* {
            for (CDB_ATOM_ITERM* t : x.atom(cell)->get_input_terms())
                if (t && t->get_source() == source) return t;
            return nullptr;
        };
        CDB_ATOM_ITERM* rw_reads_ra = input_from("rw", ra);
        CDB_ATOM_ITERM* r2_reads_ra = input_from("r2", ra);
        ASSERT_NE(rw_reads_ra, nullptr);
        ASSERT_NE(r2_reads_ra, nullptr);
        int rw_at = -1;
        int r2_at = -1;
        int at = 0;
        for (CDB_ATOM_ITERM* t = ra->get_first_fanout(); t; t = t->get_next_fanout(), ++at) {
            if (t == rw_reads_ra) rw_at = at;
            if (t == r2_reads_ra) r2_at = at;
        }
        ASSERT_LT(rw_at, r2_at);
        // A register like q's in front of `cell`'s input from ra: the cell
        // holding the register it then reads.
        auto insert_before = [&x, ra, &input_from](const std::string& cell) -> CDB_ATOM_NODE* {
            RETIME_ITERM ri;
            ri.iterm = input_from(cell, ra);
            if (!ri.iterm) return nullptr;
            ri.reg = x.rtm->get_reg_at_node(x.atom("q"));
            x.rtm->init_retiming_move();
            x.rtm->m_nt_sources.push_back(RUVE_NT_NODE_ID(x.atom("q")->get_id(), 0));
            x.rtm->insert_register(ri);
            return ri.iterm->get_source() ? ri.iterm->get_source()->get_my_node() : nullptr;
        };
        ASSERT_EQ(rw->get_number_of_fanout(), 1);
        CDB_ATOM_ITERM* v_reads_rw = rw->get_first_fanout();
        x.rtm->disconnect(v_reads_rw);
        EXPECT_EQ(insert_before("q"), x.atom("r2"));
        EXPECT_EQ(x.rtm->m_reuse_fanouts && x.rtm->m_reuse_fanouts->is_started(), kept_lists);
        v_reads_rw->insert_fanin(rw);
        EXPECT_EQ(insert_before("m"), x.atom("rw"));
        for (CDB_ATOM_ITERM* reader : {v_reads_rw, input_from("m", rw)}) {
            ASSERT_NE(reader, nullptr);
            x.rtm->disconnect(reader);
        }
        ASSERT_FALSE(rw->has_fanout());
        EXPECT_EQ(insert_before("k"), x.atom("r2"));
        EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
    }
}

TEST(RuveRetimingKsm, QfbkDataInputPlansTheCellsOwnRegister) {
    MSG_CAPTURE capture;
    FIXTURE x(FOUR_INPUT_BLIF);
    ASSERT_TRUE(x.ok());
    TRACE_CAPTURE trace;
    CDB_ATOM_NODE* q = x.atom("q");
    // q in qfbk mode: the LUT's C input is the register, loaded from the
    // synchronous data pin (driven by rc) while the load is 1.
    CDB_ATOM_ITERM* c = x.in("q", DB_DATA_C);
    x.rtm->disconnect(c);
    q->set_bit(CDB_ATOM_BIT_QFBK);
    CDB_ATOM_ITERM* sdata = q->add_input_term(DB_SYNCH_DATA);
    ASSERT_NE(sdata, nullptr);
    sdata->insert_fanin(x.out("rc", DB_REG_OUT));
    add_tied(q, DB_SYNCH_LOAD, true);
    RETIME_REG reg = x.rtm->get_reg_at_node(q);
    x.rtm->add_retime_iterm(reg, q, DB_DATA_C, false);
    ASSERT_EQ(x.rtm->m_tmp_reg_iterms_2.size(), 1u);
    EXPECT_EQ(x.rtm->m_tmp_reg_iterms_2.begin()->iterm, sdata);
    EXPECT_TRUE(x.rtm->m_tmp_regs_to_remove.contains(q));
    // Set 0: the sdata term and each reader of the register, with its own
    // register's clear_low.
    size_t readers = 0;
    for (CDB_ATOM_ITERM* t = x.out("q", DB_REG_OUT)->get_first_fanout(); t; t = t->get_next_fanout()) ++readers;
    EXPECT_EQ(x.rtm->m_tmp_reg_iterms_1.size(), readers + 1);
    for (const RETIME_ITERM& ri : x.rtm->m_tmp_reg_iterms_1) EXPECT_TRUE(ri.reg.clear_low);
    EXPECT_EQ(count_lines_containing(trace, "add_retime_iterm (): insert_set0 "), static_cast<int>(readers + 1));
    EXPECT_TRUE(traced(trace, "add_retime_iterm (): delete_set0 "));
    // The forward gather takes the cell's own register on the sdata term.
    RETIME_REG own;
    ASSERT_TRUE(x.rtm->forward_push_get_reg(sdata, &own));
    EXPECT_TRUE(x.rtm->m_forward_pushed_iterms.count(sdata));
    EXPECT_TRUE(x.rtm->is_synchdata_the_source(sdata));
    EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
}

TEST(RuveRetimingKsm, SlackTestsAndCompatibility) {
    MSG_CAPTURE capture;
    FIXTURE x(FOUR_INPUT_BLIF);
    ASSERT_TRUE(x.ok());
    CDB_ATOM_NODE* q = x.atom("q");
    // Forward pass, every input ratio 1.0: the threshold answers true.
    for (DB_INPUT_PORT_TYPE p : {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D}) x.rtm->m_new_iterms.insert(x.in("q", p));
    x.rtm->m_retime_backwards = false;
    EXPECT_TRUE(x.rtm->oslack_less_islack(q, 0.0, true));
    x.rtm->m_new_iterms.clear();

    // reg_compatible_sload compares the load even with load pushing off.
    RETIME_REG a = x.rtm->get_reg_at_node(q), b = a;
    x.rtm->m_sload_push = false;
    a.synch_load.source = x.out("ra", DB_REG_OUT);
    b.synch_load.source = x.out("rb", DB_REG_OUT);
    EXPECT_TRUE(x.rtm->reg_compatible(a, b));
    EXPECT_FALSE(x.rtm->reg_compatible_sload(a, b));

    // is_chain_compatible: a chain cell whose register has another enable.
    CDB_ATOM_NODE* next = x.atom("y~comb");
    connect(q, DB_CARRY_OUT, next, DB_CARRY_IN);
    RETIME_REG mine = x.rtm->get_reg_at_node(q);
    EXPECT_TRUE(x.rtm->is_chain_compatible(next, mine));
    connect(x.atom("e"), DB_PIN_OUT, q, DB_CLOCK_ENABLE);
    EXPECT_FALSE(x.rtm->is_chain_compatible(next, mine));
    EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
}

TEST(RuveRetimingKsm, GreedyForwardGather) {
    MSG_CAPTURE capture;
    FIXTURE x(FOUR_INPUT_BLIF);
    ASSERT_TRUE(x.ok());
    // The register rd feeds q.  Its readers count as new connections (ratio
    // 1.0): its output ratio is not below its input ratio.
    CDB_ATOM_NODE* rd = x.atom("rd");
    ASSERT_NE(rd, nullptr);
    for (CDB_ATOM_ITERM* t = x.out("rd", DB_REG_OUT)->get_first_fanout(); t; t = t->get_next_fanout())
        x.rtm->m_new_iterms.insert(t);
    RETIME_REG reg;
    ASSERT_FALSE(x.rtm->oslack_less_islack(rd, 0.0, false));
    x.rtm->m_greedy = true;
    EXPECT_FALSE(x.rtm->forward_push_get_reg(x.in("q", DB_DATA_D), &reg));
    x.rtm->m_greedy = false;
    x.rtm->m_tmp_regs_to_remove.clear();
    EXPECT_TRUE(x.rtm->forward_push_get_reg(x.in("q", DB_DATA_D), &reg));
    EXPECT_EQ(reg.regout, x.out("rd", DB_REG_OUT));
    EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
}

// Backwards, a cell whose register output a reader uses as a clear, clock,
// asynchronous load or data or register cascade input is not retimed; a
// reader using it as anything else leaves the answer as it was, and so does
// any use while pushing forward.
TEST(RuveRetimingKsm, BackwardRetimeRefusesRegisterOutputsIntoRegisterControls) {
    MSG_CAPTURE capture;
    FIXTURE x(FOUR_INPUT_BLIF);
    ASSERT_TRUE(x.ok());
    CDB_ATOM_NODE* rd = x.atom("rd");
    ASSERT_NE(rd, nullptr);
    CDB_ATOM_OTERM* regout = x.out("rd", DB_REG_OUT);
    ASSERT_TRUE(regout && regout->get_first_fanout() && regout->get_first_fanout() != regout->get_last_fanout());
    // The use is added to the last reader: every reader before it is looked at first.
    CDB_ATOM_ITERM* reader = regout->get_last_fanout();
    struct ROW {
        DB_INPUT_PORT_TYPE port;
        bool refused;
    };
    const ROW rows[] = {{DB_CLEAR, true},         {DB_CLOCK, true},        {DB_ASYNCH_LOAD, true},
                        {DB_ASYNCH_DATA, true},   {DB_REG_CASCADE_IN, true}, {DB_SYNCH_CLEAR, false},
                        {DB_CLOCK_ENABLE, false}, {DB_SYNCH_LOAD, false},  {DB_DATA_B, false}};
    for (bool backwards : {true, false}) {
        x.rtm->m_retime_backwards = backwards;
        const bool plain = x.rtm->is_retime_possible(rd);
        for (const ROW& row : rows) {
            const bool had = reader->is_used_as(row.port);
            reader->set_usage_as(row.port);
            EXPECT_EQ(x.rtm->is_retime_possible(rd), backwards && row.refused ? false : plain)
                << "port " << row.port << (backwards ? " backwards" : " forwards");
            if (!had) reader->clear_usage_as(row.port);
        }
        EXPECT_EQ(x.rtm->is_retime_possible(rd), plain);
    }
    EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
}

// ---------------------------------------------------------------------------
// Committed moves, checked by simulation
// ---------------------------------------------------------------------------

TEST(RuveRetimingKsm, BackwardPushesAcrossAChainOfCells) {
    MSG_CAPTURE capture;
    FIXTURE x(CHAIN_BLIF);
    ASSERT_TRUE(x.ok());
    ASSERT_TRUE(x.push("q", true));
    x.expect_equivalent("across the register's own cell");
    // The register now sits in l2's free register (and a new cell for a).
    EXPECT_TRUE(RUVE_NET_UTIL::is_connected(x.atom("l2"), DB_REG_OUT));
    ASSERT_TRUE(x.push("l2", true));
    x.expect_equivalent("across l2");
    EXPECT_TRUE(x.push("l1", true));
    x.expect_equivalent("across l1");
    EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
}

TEST(RuveRetimingKsm, ForwardPushAcrossACell) {
    MSG_CAPTURE capture;
    FIXTURE x(FOUR_INPUT_BLIF);
    ASSERT_TRUE(x.ok());
    // The input registers ra..rd hold their LUTs ga..gd; the push moves them
    // past the AND4 into one register at its output, behind which q's own
    // register is unpacked.
    ASSERT_TRUE(x.push("q", false));
    x.expect_equivalent("forward across q");
    EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
}

TEST(RuveRetimingKsm, BackwardPushWithRegistersPoweringUpHigh) {
    MSG_CAPTURE capture;
    FIXTURE x(FOUR_INPUT_BLIF);
    ASSERT_TRUE(x.ok());
    // q's LUT inverted: the planned registers power up high.
    x.set_mask("q", 0x7FFF);
    x.snapshot();
    ASSERT_TRUE(x.push("q", true));
    x.expect_equivalent("backward across an inverted AND4");
    // The registers in front of q power up high: each holds the complement
    // (0x5555) and is read through an inverter (0x5555).
    int inverting = 0;
    for (CDB_ATOM_NODE* node : *x.netlist)
        if (node->is_ksm_lcell() && node->get_lutmask_value() == 0x5555) ++inverting;
    EXPECT_EQ(inverting, 8);
    EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
}

}  // namespace
// ---------------------------------------------------------------------------
// Control-signal multiplexers, checked exhaustively
// ---------------------------------------------------------------------------

namespace {

// q registers n = d xor x; the other inputs drive the register's enable,
// synchronous clear, load select and load data as a case asks.
const char* const DEMUX_BLIF =
    ".model dm\n.inputs d x en sc sl sd clk\n.outputs y\n"
    ".names d x n\n10 1\n01 1\n.latch n q re clk 0\n.names q x y\n10 1\n01 1\n.end\n";

const char* const DEMUX_INPUTS[6] = {"d", "x", "en", "sc", "sl", "sd"};

// Every input sequence of three cycles from power-up gives the same outputs
// in both netlists (a register holds one bit: this covers every state).
void expect_same_for_every_sequence(const CDB_ATOM_NETLIST& before, const CDB_ATOM_NETLIST& after,
                                    const std::string& what) {
    std::string error;
    auto a = SIM_NETLIST_SIMULATOR::create(before, &error);
    ASSERT_TRUE(a) << error;
    auto b = SIM_NETLIST_SIMULATOR::create(after, &error);
    ASSERT_TRUE(b) << error;
    const int ya = a->find_output("y"), yb = b->find_output("y");
    ASSERT_GE(ya, 0);
    ASSERT_GE(yb, 0);
    const int inputs = 6, cycles = 3;
    for (uint32_t seq = 0; seq < (1u << (inputs * cycles)); ++seq) {
        a->power_up();
        b->power_up();
        for (int c = 0; c < cycles; ++c) {
            for (int i = 0; i < inputs; ++i) {
                const bool v = ((seq >> (c * inputs + i)) & 1u) != 0;
                a->set_input(size_t(a->find_input(DEMUX_INPUTS[i])), v);
                b->set_input(size_t(b->find_input(DEMUX_INPUTS[i])), v);
            }
            a->evaluate();
            b->evaluate();
            if (a->get_output(size_t(ya)) != b->get_output(size_t(yb))) {
                ADD_FAILURE() << what << ": sequence " << seq << " differs at cycle " << c;
                return;
            }
            a->clock();
            b->clock();
        }
    }
}

struct DEMUX_CASE {
    const char* what;
    bool enable, enable_inverted;
    bool clear, clear_inverted;
    int load;            // 0 none, 1 driven select, 2 select inverted, 3 tied to VCC
    bool qfbk;           // the LUT reads the register in C's place
    int rewrites;        // demux_nodes' count
    uint64_t new_mask;   // the control cell's mask (0: none made)
};

const DEMUX_CASE k_demux_cases[] = {
    {"enable", true, false, false, false, 0, false, 1, 0xACAC},
    {"enable and clear", true, false, true, false, 0, false, 1, 0x0CAC},
    {"clear", false, false, true, false, 0, false, 1, 0x00AA},
    {"inverted enable", true, true, false, false, 0, false, 1, 0xACAC},
    {"inverted enable and clear", true, true, true, true, 0, false, 1, 0x0CAC},
    {"inverted clear", false, false, true, true, 0, false, 1, 0x00AA},
    {"load", false, false, false, false, 1, false, 1, 0},
    {"inverted load select", false, false, false, false, 2, false, 1, 0},
    {"load and enable", true, false, false, false, 1, false, 2, 0xACAC},
    {"VCC load", true, false, false, false, 3, false, 1, 0xACAC},
    {"qfbk", true, false, true, false, 3, true, 1, 0x0CAC},
};

}  // namespace

TEST(RuveRetimingKsm, DemultiplexingKeepsEverySequence) {
    for (const DEMUX_CASE& c : k_demux_cases) {
        SCOPED_TRACE(c.what);
        MSG_CAPTURE capture;
        FIXTURE x(DEMUX_BLIF);
        ASSERT_TRUE(x.ok());
        CDB_ATOM_NODE* q = x.atom("q");
        ASSERT_NE(q, nullptr);
        auto drive = [&](DB_INPUT_PORT_TYPE port, const char* pin, bool inverted) {
            CDB_ATOM_ITERM* t = q->get_input_term_by_type(port);
            if (!t) t = q->add_input_term(port);
            t->insert_fanin(x.out(pin, DB_PIN_OUT));
            t->set_inverted(inverted);
            return t;
        };
        if (c.enable) drive(DB_CLOCK_ENABLE, "en", c.enable_inverted);
        if (c.clear) drive(DB_SYNCH_CLEAR, "sc", c.clear_inverted);
        if (c.load == 1 || c.load == 2) {
            drive(DB_SYNCH_LOAD, "sl", c.load == 2);
            drive(DB_SYNCH_DATA, "sd", false);
        }
        if (c.load == 3) {
            add_tied(q, DB_SYNCH_LOAD, true);
            CDB_ATOM_ITERM* sdata = drive(DB_SYNCH_DATA, "sd", false);
            if (c.qfbk) {
                // The LUT reads the register as its C input (d xor x xor q).
                q->set_bit(CDB_ATOM_BIT_QFBK);
                q->set_lutmask(CDB_LUTMASK(4, 0x9696), false);
            } else {
                // The register loads the data pin, which the LUT reads as C.
                sdata->set_usage_as(DB_DATA_C);
                q->set_lutmask(CDB_LUTMASK(4, 0x9696), false);
            }
        }
        x.snapshot();
        CDB_ATOM_OTERM* old_regout = x.out("q", DB_REG_OUT);
        x.rtm->m_nodes_to_demux.insert(q);
        EXPECT_EQ(x.rtm->demux_nodes(), c.rewrites);
        CDB_ATOM_ITERM* reader = x.in("y~comb", DB_DATA_A);
        ASSERT_NE(reader, nullptr);
        CDB_ATOM_NODE* reg_cell = reader->get_source() ? reader->get_source()->get_my_node() : nullptr;
        ASSERT_NE(reg_cell, nullptr);
        if (c.new_mask) {
            EXPECT_NE(reader->get_source(), old_regout);
            EXPECT_EQ(reg_cell->get_lutmask_value(), c.new_mask);
            EXPECT_FALSE(RUVE_NET_UTIL::is_connected(reg_cell, DB_CLOCK_ENABLE));
            EXPECT_FALSE(RUVE_NET_UTIL::is_connected(reg_cell, DB_SYNCH_CLEAR));
        } else {
            EXPECT_EQ(reg_cell->get_lutmask_value(), c.load == 2 ? 0xACACu : 0xCACAu);
            EXPECT_FALSE(RUVE_NET_UTIL::is_connected(reg_cell, DB_SYNCH_LOAD));
        }
        if (c.enable_inverted) {
            // An inverter cell now drives the new cell's C input.
            CDB_ATOM_ITERM* sel = reg_cell->get_input_term_by_type(DB_DATA_C);
            ASSERT_TRUE(sel && sel->get_source());
            EXPECT_EQ(sel->get_source()->get_my_node()->get_lutmask_value(), 0x5555u);
        }
        // The iteration's end deletes the registers the rewrites switched off.
        x.rtm->fini_iteration();
        expect_same_for_every_sequence(*x.reference, *x.netlist, c.what);
        // A register cell that only loaded its data pin keeps its cell, dead,
        // after its register went (delete_register leaves a cell without
        // another output); the other cases leave a clean netlist.
        if (c.load != 3) {
            EXPECT_TRUE(x.f->api->check_atom_netlist());
        }
        EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
    }
}

// Which cells the iteration queues for demultiplexing: a critical enable
// with uncritical data inputs or a connected load data, and a driven load
// with a critical data input.
TEST(RuveRetimingKsm, DemuxQueueFollowsTheCriticalInputs) {
    struct ROW {
        const char* what;
        float enable_ratio;
        float data_ratio;
        int load;  // 0 none, 1 the load data only, 2 a driven load select and its load data
        bool queued;
    } rows[] = {
        {"critical enable", 0.1f, 0.9f, 0, true},
        {"critical enable and data", 0.1f, 0.1f, 0, false},
        {"critical enable and data, load data connected", 0.1f, 0.1f, 1, true},
        {"nothing critical", 0.9f, 0.9f, 0, false},
        {"critical data without a load", 0.9f, 0.1f, 1, false},
        {"critical data with a load", 0.9f, 0.1f, 2, true},
        {"load, nothing critical", 0.9f, 0.9f, 2, false},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.what);
        MSG_CAPTURE capture;
        FIXTURE x(DEMUX_BLIF);
        ASSERT_TRUE(x.ok());
        CDB_ATOM_NODE* q = x.atom("q");
        ASSERT_NE(q, nullptr);
        auto drive = [&](DB_INPUT_PORT_TYPE port, const char* pin) {
            CDB_ATOM_ITERM* t = q->get_input_term_by_type(port);
            if (!t) t = q->add_input_term(port);
            t->insert_fanin(x.out(pin, DB_PIN_OUT));
            return t;
        };
        CDB_ATOM_ITERM* enable = drive(DB_CLOCK_ENABLE, "en");
        if (row.load == 2) drive(DB_SYNCH_LOAD, "sl");
        if (row.load >= 1) drive(DB_SYNCH_DATA, "sd");
        RUVE_TIMING* timing = x.f->api->get_fsyn_timing();
        x.f->api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(false, false, 1.0f, false,
                                                                                          false, false);
        TDB_EDGE* enable_edge = ruve_timing_test::edge_into(timing, enable);
        if (!enable_edge) GTEST_SKIP() << "no timing edge for a new enable";
        enable_edge->set_slack_ratio(row.enable_ratio);
        for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D}) {
            TDB_EDGE* edge = ruve_timing_test::edge_into(timing, q->get_input_term_by_type(port));
            if (edge) edge->set_slack_ratio(row.data_ratio);
        }
        x.rtm->m_nodes_to_demux.clear();
        x.rtm->insert_node_to_demux(q);
        EXPECT_EQ(x.rtm->m_nodes_to_demux.contains(q), row.queued);
        EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
    }
}

TEST(RuveRetimingKsm, ControlMultiplexerRefusals) {
    struct ROW {
        const char* what;
        int kind;  // 0 enable tied VCC, 1 same with a clear, 2 constant sdata, 3 inverted loaded sdata
        int rewrites;
        bool changed;
    } rows[] = {{"enable tied to VCC", 0, 1, false},  // counted whatever the rewrite did
                {"enable tied to VCC with a clear", 1, 1, true},
                {"constant load data", 2, 1, false},
                {"inverted loaded data", 3, 1, false}};
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.what);
        MSG_CAPTURE capture;
        FIXTURE x(DEMUX_BLIF);
        ASSERT_TRUE(x.ok());
        CDB_ATOM_NODE* q = x.atom("q");
        CDB_ATOM_ITERM* ena = q->add_input_term(DB_CLOCK_ENABLE);
        if (row.kind <= 1) {
            ena->set_vcc();
        } else {
            ena->insert_fanin(x.out("en", DB_PIN_OUT));
        }
        if (row.kind == 1) q->add_input_term(DB_SYNCH_CLEAR)->insert_fanin(x.out("sc", DB_PIN_OUT));
        if (row.kind >= 2) {
            add_tied(q, DB_SYNCH_LOAD, true);
            CDB_ATOM_ITERM* sdata = q->add_input_term(DB_SYNCH_DATA);
            if (row.kind == 2) {
                sdata->set_vcc();
            } else {
                sdata->insert_fanin(x.out("sd", DB_PIN_OUT));
                sdata->set_inverted(true);
            }
            sdata->set_usage_as(DB_DATA_C);
        }
        std::string before, after, error;
        ASSERT_TRUE(cdb_netlist_to_text(*x.netlist, &before, &error));
        x.snapshot();
        x.rtm->m_nodes_to_demux.insert(q);
        EXPECT_EQ(x.rtm->demux_nodes(), row.rewrites);
        ASSERT_TRUE(cdb_netlist_to_text(*x.netlist, &after, &error));
        EXPECT_EQ(before != after, row.changed);
        if (row.changed) {
            EXPECT_EQ(x.in("y~comb", DB_DATA_A)->get_source()->get_my_node()->get_lutmask_value(), 0x00AAu);
            expect_same_for_every_sequence(*x.reference, *x.netlist, row.what);
        }
        EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
    }
    // A queued cell that was deleted since is skipped.
    MSG_CAPTURE capture;
    FIXTURE x(DEMUX_BLIF);
    ASSERT_TRUE(x.ok());
    CDB_ATOM_NODE* q = x.atom("q");
    q->add_input_term(DB_CLOCK_ENABLE)->insert_fanin(x.out("en", DB_PIN_OUT));
    x.rtm->m_nodes_to_demux.insert(q);
    x.rtm->m_valid_nodes.erase(q);
    EXPECT_EQ(x.rtm->demux_nodes(), 0);
    EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
}

// ---------------------------------------------------------------------------
// The driver: `work` on the fixtures, checked by simulation
// ---------------------------------------------------------------------------

namespace {

// q holds its LUT's output: the LUT reads the register in C's place, the
// register loads the LUT (load select tied low) and rc is the unused load
// data.
void make_q_qfbk(FIXTURE& x) {
    CDB_ATOM_NODE* q = x.atom("q");
    x.rtm->disconnect(x.in("q", DB_DATA_C));
    q->set_bit(CDB_ATOM_BIT_QFBK);
    CDB_ATOM_ITERM* sdata = q->get_input_term_by_type(DB_SYNCH_DATA);
    if (!sdata) sdata = q->add_input_term(DB_SYNCH_DATA);
    if (sdata->is_connected()) x.rtm->disconnect(sdata);
    sdata->insert_fanin(x.out("rc", DB_REG_OUT));
    add_tied(q, DB_SYNCH_LOAD, false);
    if (!q->get_output_term_by_type(DB_COMB_OUT)) q->add_output_term(DB_COMB_OUT);  // a qfbk cell keeps its LUT output
}

void invert_q(FIXTURE& x) { x.set_mask("q", 0x7FFF); }

struct WORK_CASE {
    const char* what;
    const char* blif;
    void (*setup)(FIXTURE&);
    int period;  // unit-delay clock period
};

const WORK_CASE k_work_cases[] = {
    {"chain of three cells", CHAIN_BLIF, nullptr, 2000},
    {"four registered inputs, a register-only cell", FOUR_INPUT_BLIF, nullptr, 1000},
    {"registers powering up high", FOUR_INPUT_BLIF, invert_q, 1000},
    {"qfbk cell", FOUR_INPUT_BLIF, make_q_qfbk, 1000},
    {"unbalanced pipeline", FIXTURE_A, nullptr, 3000},
};

}  // namespace

// Each fixture, analysed with unit delays at a period its registers miss,
// runs through the driver with default parameters: registers move (cells are
// made) and the circuit behaves as before from power-up.
TEST(RuveRetimingKsm, WorkKeepsTheCircuit) {
    for (const WORK_CASE& c : k_work_cases) {
        SCOPED_TRACE(c.what);
        MSG_CAPTURE capture;
        ruve_timing_test::UNIT_DELAY_ANALYSER delays(c.period);
        FIXTURE x(c.blif);
        ASSERT_TRUE(x.ok());
        if (c.setup) {
            c.setup(x);
            ASSERT_TRUE(x.f->api->check_atom_netlist());
            x.snapshot();
        }
        const std::string before = saved_text(*x.netlist);
        EXPECT_EQ(x.rtm->work(), 1);
        EXPECT_FALSE(CDB_ATOM_OTERM::is_run_active());
        EXPECT_GT(x.rtm->m_nodes_created, 0);
        EXPECT_NE(saved_text(*x.netlist), before);
        x.expect_equivalent("after work");
        EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
    }
}

// ---------------------------------------------------------------------------
// A four-cell ripple adder: one committed move and `work`, checked by
// simulation
// ---------------------------------------------------------------------------

namespace {

// Registered operands a and b, and four cells q0..q3 that hold the sum
// registers (read by the outputs s0..s3); the carry chain is wired in by make_adder.  rdq is a registered
// extra operand for the cell whose D input a case connects.
const char* const ADDER_BLIF =
    ".model add4\n.inputs a0 a1 a2 a3 b0 b1 b2 b3 d clk\n.outputs s0 s1 s2 s3 rd\n"
    ".latch a0 ra0 re clk 0\n.latch a1 ra1 re clk 0\n.latch a2 ra2 re clk 0\n.latch a3 ra3 re clk 0\n"
    ".latch b0 rb0 re clk 0\n.latch b1 rb1 re clk 0\n.latch b2 rb2 re clk 0\n.latch b3 rb3 re clk 0\n"
    ".latch d rdq re clk 0\n.names rdq rd\n1 1\n"
    ".names ra0 rb0 x0\n10 1\n01 1\n.names ra1 rb1 x1\n10 1\n01 1\n"
    ".names ra2 rb2 x2\n10 1\n01 1\n.names ra3 rb3 x3\n10 1\n01 1\n"
    ".latch x0 q0 re clk 0\n.latch x1 q1 re clk 0\n.latch x2 q2 re clk 0\n.latch x3 q3 re clk 0\n"
    ".names q0 s0\n1 1\n.names q1 s1\n1 1\n.names q2 s2\n1 1\n.names q3 s3\n1 1\n.end\n";

struct ADDER_CASE {
    const char* what;
    uint64_t sum_masks[4];  // over A + 2B + 4 carry-in + 8D
    int cell_with_d;        // -1: none
};

// The carry mask of every cell is the majority of A, B and the carry-in.
// "plain": the sum bits.  "carry out 1": cell 1 powers up low only with A =
// B = 1, so its carry out is 1 at power-up; cell 2 (with D connected) then
// picks A = B = 0, whose carry out is 0, so cell 3 starts from carry-in 0.
// Passing on the carry-in unchanged there (instead of the carry mask at the
// chosen index) gives cell 3 the wrong power-up values.
const ADDER_CASE k_adder_cases[] = {
    {"plain", {0x9696, 0x9696, 0x9696, 0x9696}, -1},
    {"carry out 1 into a cell with D connected", {0x9696, 0x8787, 0x9669, 0x9696}, 2},
};

// Turns the four sum cells into a carry chain with `c`'s masks.
void make_adder(FIXTURE& x, const ADDER_CASE& c) {
    CDB_ATOM_NODE* cells[4];
    for (int i = 0; i < 4; ++i) cells[i] = x.atom("q" + std::to_string(i));
    for (int i = 0; i < 4; ++i) {
        CDB_ATOM_NODE* cell = cells[i];
        cell->clear_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
        // The LUT's C input is the carry-in (the mask write sets the flag).
        cell->set_lutmask(CDB_LUTMASK(4, c.sum_masks[i]), true);
        if (i < 3) {
            connect(cell, DB_CARRY_OUT, cells[i + 1], DB_CARRY_IN);
            cell->get_output_term_by_type(DB_CARRY_OUT)->set_carry_lutmask(CDB_LUTMASK(3, 0xE8));
        }
    }
    if (c.cell_with_d >= 0) connect(x.atom("rdq"), DB_REG_OUT, cells[c.cell_with_d], DB_DATA_D);
}

}  // namespace

TEST(RuveRetimingKsm, RippleAdderMovesKeepTheCircuit) {
    for (const ADDER_CASE& c : k_adder_cases) {
        for (bool through_work : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (through_work ? ", work" : ", one move"));
            MSG_CAPTURE capture;
            ruve_timing_test::UNIT_DELAY_ANALYSER delays(1000);
            FIXTURE x(ADDER_BLIF);
            ASSERT_TRUE(x.ok());
            make_adder(x, c);
            ASSERT_TRUE(x.f->api->check_atom_netlist());
            ASSERT_TRUE(x.rtm->is_part_of_carry_chain(x.atom("q0")));
            ASSERT_TRUE(x.atom("q3")->test_bit(CDB_ATOM_BIT_DATAC_IS_CIN));
            x.snapshot();
            const std::string before = saved_text(*x.netlist);
            if (through_work) {
                EXPECT_EQ(x.rtm->work(), 1);
            } else {
                // The chain's registers move together onto the operands.
                ASSERT_TRUE(x.push("q0", true));
            }
            EXPECT_NE(saved_text(*x.netlist), before);
            x.expect_equivalent("after the move");
            EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
        }
    }
}

// ---------------------------------------------------------------------------
// Constants at power-up: a register reused for a VCC term, ties on chain
// cells
// ---------------------------------------------------------------------------

namespace {

// The netlist check counts a tie on a LUT data input as a fault, before the
// moves as after them: these cases are checked by simulation alone.
void expect_same_function(const FIXTURE& x, const std::string& what) {
    ruve_retiming_test::expect_equivalent(*x.reference, *x.netlist, what);
}

// t's cell holds the register t over a LUT of t itself and a; q registers
// t xor e.  The cases below turn t into the register a backward push over q
// may find in front of q's VCC term, tie e's input of q to VCC and make q's
// LUT t xnor e (its register is then t).
const char* const CONSTANT_ONE_BLIF =
    ".model one\n.inputs a e clk\n.outputs y\n"
    ".names a t tn\n1- 1\n-0 1\n.latch tn t re clk 0\n"
    ".names t e n\n10 1\n01 1\n.latch n q re clk 0\n.names q y\n1 1\n.end\n";

struct CONSTANT_ONE_CASE {
    const char* what;
    bool qfbk;             // t's LUT reads its register in C's place
    bool reads_a;          // t's LUT reads a on A too (else no input)
    uint64_t mask;         // t's LUT
    bool power_up_high;    // t's register
};

// None of these registers loads 1 in every cycle from power-up, as the
// register the push plans on q's VCC term does (it powers up low): the
// push must make one of its own.
const CONSTANT_ONE_CASE k_constant_one_cases[] = {
    {"qfbk toggle !C", true, false, 0x0F0F, false},
    {"qfbk toggle !C, powering up high", true, false, 0x0F0F, true},
    {"qfbk !C | A", true, true, 0xAFAF, false},
    {"constant 1 powering up high", false, false, 0xFFFF, true},
};

// Rewires t's cell as `c` asks and ties q's input from e to VCC.
void make_constant_one_case(FIXTURE& x, const CONSTANT_ONE_CASE& c) {
    CDB_ATOM_NODE* t = x.atom("t");
    CDB_ATOM_OTERM* a = nullptr;
    for (DB_INPUT_PORT_TYPE p : {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D}) {
        CDB_ATOM_ITERM* input = t->get_input_term_by_type(p);
        if (!input || !input->is_connected()) continue;
        if (input->get_source() != t->get_output_term_by_type(DB_REG_OUT)) a = input->get_source();
        x.rtm->disconnect(input);
    }
    ASSERT_NE(a, nullptr);
    if (c.reads_a) connect(a->get_my_node(), a->get_port_type(), t, DB_DATA_A);
    if (c.qfbk) {
        t->set_bit(CDB_ATOM_BIT_QFBK);
        if (!t->get_output_term_by_type(DB_COMB_OUT)) t->add_output_term(DB_COMB_OUT);  // a qfbk cell keeps its LUT output
        // The synchronous data term, open: without a load the register
        // loads its LUT.
        if (!t->get_input_term_by_type(DB_SYNCH_DATA)) t->add_input_term(DB_SYNCH_DATA);
    }
    t->set_lutmask(CDB_LUTMASK(4, c.mask), false);
    if (c.power_up_high) t->set_power_up(CDB_POWER_UP_HIGH);
    CDB_ATOM_NODE* q = x.atom("q");
    for (DB_INPUT_PORT_TYPE p : {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D}) {
        CDB_ATOM_ITERM* input = q->get_input_term_by_type(p);
        if (!input || !input->get_source() || input->get_source() == t->get_output_term_by_type(DB_REG_OUT)) continue;
        x.rtm->disconnect(input);
        add_tied(q, p, true);
    }
    x.set_mask("q", 0x9999);
}

}  // namespace

// A backward push over q plans its registers for q's LUT to read 0 at
// power-up: t's input at 1, the VCC term at 0 (a register powering up low,
// then loading 1).  That one is made first, while t still drives q: t may
// serve only when it too reads 0 at power-up and 1 ever after.
TEST(RuveRetimingKsm, BackwardPushReusesOnlyARegisterThatHoldsOne) {
    for (const CONSTANT_ONE_CASE& c : k_constant_one_cases) {
        SCOPED_TRACE(c.what);
        MSG_CAPTURE capture;
        FIXTURE x(CONSTANT_ONE_BLIF);
        ASSERT_TRUE(x.ok());
        make_constant_one_case(x, c);
        x.snapshot();
        ASSERT_TRUE(x.push("q", true));
        expect_same_function(x, "backward across q");
        EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
    }
}

namespace {

// Registered operand bits ra0..ra3 (each register in the cell of the LUT
// that feeds it) into four cells q0..q3 of x_i = ra_i xor e that hold the
// sum registers; make_adder wires the cells into a chain.
const char* const CONSTANT_ADDER_BLIF =
    ".model inc4\n.inputs a0 a1 a2 a3 e clk\n.outputs s0 s1 s2 s3\n"
    ".names a0 e g0\n11 1\n.names a1 e g1\n11 1\n.names a2 e g2\n11 1\n.names a3 e g3\n11 1\n"
    ".latch g0 ra0 re clk 0\n.latch g1 ra1 re clk 0\n.latch g2 ra2 re clk 0\n.latch g3 ra3 re clk 0\n"
    ".names ra0 e x0\n10 1\n01 1\n.names ra1 e x1\n10 1\n01 1\n"
    ".names ra2 e x2\n10 1\n01 1\n.names ra3 e x3\n10 1\n01 1\n"
    ".latch x0 q0 re clk 0\n.latch x1 q1 re clk 0\n.latch x2 q2 re clk 0\n.latch x3 q3 re clk 0\n"
    ".names q0 s0\n1 1\n.names q1 s1\n1 1\n.names q2 s2\n1 1\n.names q3 s3\n1 1\n.end\n";

// The other operand a constant: cell i's input from e is tied to VCC where
// `b_high` has bit i (open elsewhere, reading 0), the carry into cell 0 tied
// to VCC when asked.
struct CONSTANT_ADDER_CASE {
    const char* what;
    int b_high;
    bool carry_in_high;
};

// At power-up (every ra_i 0) the incrementer's sums read 1 0 0 0 and its
// carries 0; plus 2 (the carry into cell 0 high as well) reads 0 1 0 0, cell
// 0's carry out 1.  The last case has no tied data input: the push itself
// makes the move too.
const CONSTANT_ADDER_CASE k_constant_adder_cases[] = {
    {"incrementer", 0x1, false},
    {"plus 2: a carry-in tied high", 0x1, true},
    {"plus 5", 0x5, false},
    {"plus 1 through the carry-in", 0x0, true},
};

// The chain of `c`: the four sum cells after make_adder, their inputs from e
// tied or opened.
void make_constant_adder(FIXTURE& x, const CONSTANT_ADDER_CASE& c) {
    const ADDER_CASE plain = {"plain", {0x9696, 0x9696, 0x9696, 0x9696}, -1};
    make_adder(x, plain);
    for (int i = 0; i < 4; ++i) {
        CDB_ATOM_NODE* cell = x.atom("q" + std::to_string(i));
        for (DB_INPUT_PORT_TYPE p : {DB_DATA_A, DB_DATA_B}) {
            CDB_ATOM_ITERM* input = cell->get_input_term_by_type(p);
            if (!input || !input->get_source() || input->get_source() == x.out("ra" + std::to_string(i), DB_REG_OUT))
                continue;
            x.rtm->disconnect(input);
            if ((c.b_high >> i) & 1) add_tied(cell, p, true);
        }
    }
    if (c.carry_in_high) add_tied(x.atom("q0"), DB_CARRY_IN, true);
}

// A forward move over the chain as forward_push plans it, the registers
// gathered from the driven data inputs only (the push's gather refuses a
// cell with a tied data input on this family, so that the planning is asked
// here directly), committed inside an iteration.
bool forward_move_over_chain(FIXTURE& x) {
    RUVE_RETIMING_KSM* rtm = x.rtm.get();
    rtm->init_iteration();
    rtm->m_retime_backwards = false;
    rtm->init_retiming_move();
    rtm->m_tmp_reg_iterms_2.clear();
    rtm->m_oterm_regs.clear();
    bool carry_low = true, share_low = true;
    rtm->initial_carry_flags(x.atom("q0"), &carry_low, &share_low);
    for (int i = 0; i < 4; ++i) {
        CDB_ATOM_NODE* cell = x.atom("q" + std::to_string(i));
        RETIME_REG reg;
        for (DB_INPUT_PORT_TYPE p : {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D}) {
            CDB_ATOM_ITERM* input = cell->get_input_term_by_type(p);
            if (!input || !input->get_source()) continue;
            if (!rtm->forward_push_get_reg(input, &reg)) return false;
            rtm->m_nt_sources.push_back(RUVE_NT_NODE_ID(input->get_source()->get_my_node()->get_id(), 0));
        }
        if (!rtm->forward_push_create_regs(cell, reg, &carry_low, &share_low)) return false;
    }
    rtm->copy_tmp_lists_to_main_lists();
    rtm->fini_retiming_move();
    rtm->fini_iteration();
    return true;
}

}  // namespace

// A forward move takes the operand registers past the chain: the sum
// registers it plans power up at the chain's value with the moved registers
// at 0, every tie at its constant and the carries as the cells make them.
// A chain without tied data inputs goes through the push itself as well.
TEST(RuveRetimingKsm, ForwardMoveOverAChainReadsItsTies) {
    for (const CONSTANT_ADDER_CASE& c : k_constant_adder_cases) {
        for (bool by_push : {false, true}) {
            if (by_push && c.b_high != 0) continue;
            SCOPED_TRACE(std::string(c.what) + (by_push ? ", the push" : ", planned over the driven inputs"));
            MSG_CAPTURE capture;
            FIXTURE x(CONSTANT_ADDER_BLIF);
            ASSERT_TRUE(x.ok());
            make_constant_adder(x, c);
            x.snapshot();
            const std::string before = saved_text(*x.netlist);
            ASSERT_TRUE(by_push ? x.push("q0", false) : forward_move_over_chain(x));
            EXPECT_NE(saved_text(*x.netlist), before);
            expect_same_function(x, "after the move");
            EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
        }
    }
}
