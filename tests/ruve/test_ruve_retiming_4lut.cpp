// The 4-input-LUT retiming class on family 12: its push predicates, the
// planning of new registers, register removal and insertion, the one-input
// and constant LUTs, and the demultiplexing LUTs.  Every edit is checked by
// simulation against the netlist before it.
#include <climits>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_nt.h"
#include "db/ruve/ruve_remux.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cdbio/cdbio.h"
#include "suite/cut/cut.h"
#include "suite/sim/sim.h"
#include "tests/ruve/ruve_retiming_test_support.h"

using namespace ruve_test;
using namespace ruve_retiming_test;
using ruve_algorithm_test::PLACED;
using ruve_algorithm_test::count_lines_containing;

namespace {

// Four registered inputs into one 4-input LUT n (AND4), registered into q;
// y = q xor e (so that every value of q shows), z reads rd.
const char* const FOUR_INPUT_BLIF =
    ".model four\n.inputs a b c d e clk\n.outputs y z\n"
    ".latch a ra re clk 0\n.latch b rb re clk 0\n.latch c rc re clk 0\n.latch d rd re clk 0\n"
    ".names ra rb rc rd n\n1111 1\n"
    ".latch n q re clk 0\n"
    ".names q e y\n10 1\n01 1\n"
    ".names rd e z\n10 1\n.end\n";

// A family-12 netlist placed with its engine and a sorrin-style retiming
// object.
struct FIXTURE : FAMILY_FIXTURE<RUVE_RETIMING_SZR_STYLE> {
    explicit FIXTURE(const char* blif) : FAMILY_FIXTURE(12, blif) {}
    // Ties a LUT or register input to VCC or GND.
    void tie(CDB_ATOM_ITERM* iterm, bool vcc) {
        if (vcc)
            iterm->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_VCC);
        else
            iterm->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_GND);
    }
    // The first LUT input that register `reg` drives.
    CDB_ATOM_ITERM* reader(const std::string& reg) const {
        CDB_ATOM_OTERM* regout = out(reg, DB_REG_OUT);
        for (CDB_ATOM_ITERM* t = regout ? regout->get_first_fanout() : nullptr; t; t = t->get_next_fanout())
            if (t->get_my_node()->is_lcell_comb()) return t;
        return nullptr;
    }
    // The planned registers of the current plan: (input port, clear_low).
    std::vector<std::pair<int, bool>> planned() const {
        std::vector<std::pair<int, bool>> out;
        for (const RETIME_ITERM& ri : rtm->m_tmp_reg_iterms_2)
            out.push_back(std::make_pair(int(ri.iterm->get_port_type()), ri.reg.clear_low));
        std::sort(out.begin(), out.end());
        return out;
    }
    // A backward move of register `reg` across the cell feeding it, planned
    // and committed as the push engine does, the orphan deleted.
    bool backward_move(const std::string& cell, const std::string& reg) {
        rtm->m_retime_backwards = true;
        rtm->init_retiming_move();
        RETIME_REG r = rtm->get_reg_at_node(atom(reg));
        rtm->m_nt_sources.push_back(RUVE_NT_NODE_ID(atom(reg)->get_id(), 0));
        bool carry_low = true, share_low = true;
        if (!rtm->backward_push_create_regs(atom(cell), r, &carry_low, &share_low)) return false;
        rtm->m_regs_to_remove.insert(atom(reg));
        for (const RETIME_ITERM& ri : rtm->m_tmp_reg_iterms_2) {
            rtm->m_new_reg_iterms_2.insert(ri);
            rtm->m_reg_iterms.insert(ri.iterm);
        }
        rtm->fini_retiming_move();
        CDB_ATOM_NODE* old = atom(reg);
        if (old && !old->get_output_term_by_type(DB_REG_OUT, 0)->has_fanout()) rtm->delete_register(old);
        return true;
    }
    // A forward move of the registers feeding `cell` across it.
    bool forward_move(const std::string& cell) {
        rtm->m_retime_backwards = false;
        rtm->init_retiming_move();
        RETIME_REG r;
        bool first = true;
        for (DB_INPUT_PORT_TYPE p : {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D}) {
            CDB_ATOM_ITERM* iterm = in(cell, p);
            if (!iterm || !iterm->get_source()) continue;
            RETIME_REG got;
            if (!rtm->forward_push_get_reg(iterm, &got)) return false;
            rtm->m_nt_sources.push_back(RUVE_NT_NODE_ID(iterm->get_source()->get_my_node()->get_id(), 0));
            if (first) r = got;
            first = false;
        }
        bool carry_low = true, share_low = true;
        if (!rtm->forward_push_create_regs(atom(cell), r, &carry_low, &share_low)) return false;
        rtm->fini_retiming_move();
        return true;
    }

};

std::string first_error(const MSG_CAPTURE& capture) {
    return capture.internal_errors().empty() ? std::string() : capture.internal_errors().front().condition;
}

// ---------------------------------------------------------------------------
// Predicates
// ---------------------------------------------------------------------------

TEST(RuveRetiming4Lut, InverterAndWireLutPolarity) {
    MSG_CAPTURE capture;
    FIXTURE x(FOUR_INPUT_BLIF);
    ASSERT_TRUE(x.ok());
    CDB_ATOM_NODE* n = x.atom("n");
    for (DB_INPUT_PORT_TYPE p : {DB_DATA_B, DB_DATA_C, DB_DATA_D}) x.rtm->disconnect(n->get_input_term_by_type(p));
    struct ROW {
        uint64_t mask;
        bool inverter;
    } rows[] = {{0x5555, true}, {0xAAAA, false}, {0xFFFF, true}};
    for (const ROW& row : rows) {
        x.set_mask("n", row.mask);
        EXPECT_EQ(x.rtm->is_inverter(n), row.inverter) << std::hex << row.mask;
        EXPECT_EQ(x.rtm->is_retime_possible(n), !row.inverter) << std::hex << row.mask;
        EXPECT_EQ(x.rtm->is_wire_lut_inverting(n), row.inverter) << std::hex << row.mask;
    }
    // The same one-input LUT in a carry chain is no inverter.
    x.set_mask("n", 0x5555);
    CDB_ATOM_NODE* next = make_comb(x.netlist, 12, "chain_next");
    connect(n, DB_CARRY_OUT, next, DB_CARRY_IN);
    EXPECT_FALSE(x.rtm->is_inverter(n));
    // A register behind a wire LUT: clear_low says whether the LUT inverts.
    RETIME_REG reg;
    x.set_mask("n", 0xAAAA);
    x.rtm->disconnect(next->get_input_term_by_type(DB_CARRY_IN));
    CDB_ATOM_OTERM* regout = x.rtm->backward_push_get_reg(x.in("q", DB_REGIN), &reg, true);
    EXPECT_EQ(regout, x.out("q", DB_REG_OUT));
    CDB_ATOM_ITERM* into_n = n->get_input_term_by_type(DB_DATA_A);
    // Through the wire LUT n, whose only fanout is q's data input.
    regout = x.rtm->backward_push_get_reg(into_n, &reg, true);
    EXPECT_EQ(regout, x.out("q", DB_REG_OUT));
    EXPECT_TRUE(reg.clear_low);
    x.set_mask("n", 0x5555);
    regout = x.rtm->backward_push_get_reg(into_n, &reg, true);
    EXPECT_EQ(regout, x.out("q", DB_REG_OUT));
    EXPECT_FALSE(reg.clear_low);
    EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
}

TEST(RuveRetiming4Lut, RegisterComplexity) {
    MSG_CAPTURE capture;
    FIXTURE x(FOUR_INPUT_BLIF);
    ASSERT_TRUE(x.ok());
    CDB_ATOM_NODE* q = x.atom("q");
    EXPECT_FALSE(x.rtm->is_register_complex(q, true));
    CDB_ATOM_ITERM* sload = q->add_input_term(DB_SYNCH_LOAD);
    ASSERT_NE(sload, nullptr);
    struct ROW {
        const char* what;
        int sload;  // 0 VCC, 1 GND, 2 driven by logic
        bool complex;
    } rows[] = {{"sload tied to VCC", 0, false}, {"sload tied to GND", 1, false}, {"sload driven", 2, true}};
    for (const ROW& row : rows) {
        if (row.sload == 2)
            sload->insert_fanin(x.out("n", DB_COMB_OUT));
        else
            x.tie(sload, row.sload == 0);
        EXPECT_EQ(x.rtm->is_register_complex(q, true), row.complex) << row.what;
    }
    x.tie(sload, false);
    // A clock of global kind 9 counts only with side-clock retiming.
    x.in("q", DB_CLOCK)->set_global_type(9);
    EXPECT_TRUE(x.rtm->is_register_complex(q, true));
    x.rtm->m_retime_side_clocks = true;
    EXPECT_FALSE(x.rtm->is_register_complex(q, true));
    x.in("q", DB_CLOCK)->set_global_type(0);
    // A register that powers up high cannot be rebuilt by a move.
    q->set_power_up(CDB_POWER_UP_HIGH);
    EXPECT_TRUE(x.rtm->is_register_complex(q, true));
    q->set_power_up(CDB_POWER_UP_DONT_CARE);
    EXPECT_FALSE(x.rtm->is_register_complex(q, true));
    EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
}

TEST(RuveRetiming4Lut, FaninConesStopAtDepthFourAndAtRegisters) {
    MSG_CAPTURE capture;
    FIXTURE x(".model cone\n.inputs a b clk\n.outputs y\n.latch a ra re clk 0\n"
              ".names ra b l1\n11 1\n.names l1 b l2\n11 1\n.names l2 b l3\n11 1\n.names l3 b l4\n11 1\n"
              ".names l4 b l5\n11 1\n.names l5 b l6\n11 1\n.names l6 b y\n11 1\n.end\n");
    ASSERT_TRUE(x.ok());
    NODE_SET deep;
    x.rtm->insert_non_crit_fanins(x.atom("l5"), DB_DATA_A, &deep, 4);
    EXPECT_TRUE(deep.empty());
    NODE_SET cone;
    x.rtm->insert_non_crit_fanins(x.atom("l6"), DB_DATA_A, &cone, 0);
    // l5 at depth 0 down to l2 at depth 3; l1 would be depth 4.
    std::vector<std::string> names;
    for (CDB_ATOM_NODE* node : cone) names.push_back(leaf_of(node));
    EXPECT_EQ(names, (std::vector<std::string>{"l5", "l4", "l3", "l2"}));
    NODE_SET shallow;
    x.rtm->insert_non_crit_fanins(x.atom("l1"), DB_DATA_A, &shallow, 0);
    EXPECT_TRUE(shallow.empty());  // the register ra ends the cone
    EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
}

TEST(RuveRetiming4Lut, SlackThresholdsOfTheRegisterTest) {
    MSG_CAPTURE capture;
    FIXTURE x(FOUR_INPUT_BLIF);
    ASSERT_TRUE(x.ok());
    ruve_test::TRACE_CAPTURE trace;
    RUVE_TIMING* timing = x.f->api->get_fsyn_timing();
    TDB_EDGE* in_edge = ruve_timing_test::edge_into(timing, x.in("q", DB_REGIN));
    TDB_EDGE* out_edge = ruve_timing_test::edge_into(timing, x.out("q", DB_REG_OUT)->get_first_fanout());
    ASSERT_NE(in_edge, nullptr);
    ASSERT_NE(out_edge, nullptr);
    struct ROW {
        bool backwards;
        float in_ratio, out_ratio;
        bool use_threshold;
        bool expected;
        const char* line;
    } rows[] = {
        {false, 0.2f, 0.5f, true, true, "[forward pushing]"},   // input at the threshold
        {false, 0.1f, 0.05f, true, true, nullptr},              // below it: the ratios decide
        {false, 0.1f, 0.5f, true, false, nullptr},
        {true, 0.9f, 0.2f, true, false, "[backward pushing]"},  // output at the threshold
        {true, 0.9f, 0.1f, true, true, nullptr},
        {true, 0.9f, 0.5f, false, true, nullptr},               // without the threshold
    };
    for (const ROW& row : rows) {
        x.rtm->m_retime_backwards = row.backwards;
        in_edge->set_slack_ratio(row.in_ratio);
        out_edge->set_slack_ratio(row.out_ratio);
        const size_t before = trace.lines().size();
        EXPECT_EQ(x.rtm->oslack_less_islack(x.atom("q"), 0.0, row.use_threshold), row.expected)
            << row.in_ratio << " " << row.out_ratio;
        const std::vector<std::string> lines = trace.lines();
        bool written = false;
        for (size_t i = before; i < lines.size(); ++i)
            if (row.line && lines[i].find(row.line) != std::string::npos) written = true;
        EXPECT_EQ(written, row.line != nullptr) << row.in_ratio << " " << row.out_ratio;
    }
    EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
}

TEST(RuveRetiming4Lut, ForwardPushRefusals) {
    MSG_CAPTURE capture;
    FIXTURE x(FOUR_INPUT_BLIF);
    ASSERT_TRUE(x.ok());
    ruve_test::TRACE_CAPTURE trace;
    RETIME_REG reg;
    EXPECT_TRUE(x.rtm->forward_push_get_reg(x.in("n", DB_DATA_D), &reg));
    // An arithmetic cell (its carry output used) reads its D half only when
    // D is tied high.
    CDB_ATOM_NODE* next = make_comb(x.netlist, 12, "chain_next");
    connect(x.atom("n"), DB_CARRY_OUT, next, DB_CARRY_IN);
    EXPECT_FALSE(x.rtm->forward_push_get_reg(x.in("n", DB_DATA_D), &reg));
    EXPECT_TRUE(traced(trace, "FP: NO VCC ON ARITHMETIC DATAD INPUT"));
    x.rtm->disconnect(next->get_input_term_by_type(DB_CARRY_IN));
    // A register whose clear its own output drives is never pushed forward.
    connect(x.atom("ra"), DB_REG_OUT, x.atom("ra"), DB_CLEAR);
    EXPECT_FALSE(x.rtm->forward_push_get_reg(x.in("n", DB_DATA_A), &reg));
    // A driven input with an inversion mark refuses.
    x.in("n", DB_DATA_B)->set_invert();
    EXPECT_FALSE(x.rtm->forward_push_get_reg(x.in("n", DB_DATA_B), &reg));
    EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
}

// A register whose own output drives one of its controls is never moved.
// With many readers of the output the answer is kept between questions: each
// edit of the loop below must still change it, and a question asked again
// without an edit must give the same answer.
TEST(RuveRetiming4Lut, SelfControlLoopFollowsEveryEditOfTheRegister) {
    MSG_CAPTURE capture;
    for (int readers : {0, 40}) {
        FIXTURE x(FOUR_INPUT_BLIF);
        ASSERT_TRUE(x.ok());
        CDB_ATOM_NODE* ra = x.atom("ra");
        const std::string with = " with " + std::to_string(readers) + " extra readers";
        expect_self_loop_steps(x.rtm.get(), x.netlist, 12, ra, readers,
                               {
                                   {"no loop", DB_MAX_INPUT_PORT_TYPE, false, false},
                                   {"own output drives its clear", DB_CLEAR, true, true},
                                   {"clear disconnected again", DB_CLEAR, false, false},
                                   {"own output drives its enable", DB_CLOCK_ENABLE, true, true},
                                   {"own output drives its clear too", DB_CLEAR, true, true},
                                   {"enable disconnected, clear kept", DB_CLOCK_ENABLE, false, true},
                                   {"clear disconnected: no loop left", DB_CLEAR, false, false},
                               },
                               with);
        // A loop made by moving the register's readers onto its output at
        // once (the inputs change their source without being reconnected one
        // by one).
        CDB_ATOM_NODE* rb = x.atom("rb");
        connect(rb, DB_REG_OUT, ra, DB_SYNCH_CLEAR);
        EXPECT_FALSE(x.rtm->has_self_control_loop(ra)) << with;
        ra->get_output_term_by_type(DB_REG_OUT)->adopt_fanouts(rb->get_output_term_by_type(DB_REG_OUT), false);
        EXPECT_TRUE(x.rtm->has_self_control_loop(ra)) << "after adopting rb's readers" << with;
    }
    EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
}

// ---------------------------------------------------------------------------
// Planning and the moves
// ---------------------------------------------------------------------------

TEST(RuveRetiming4Lut, BackwardInitialConditions) {
    MSG_CAPTURE capture;
    FIXTURE x(FOUR_INPUT_BLIF);
    ASSERT_TRUE(x.ok());
    ruve_test::TRACE_CAPTURE trace;
    typedef std::vector<std::pair<int, bool>> PLAN;
    const PLAN all_high = {{DB_DATA_A, false}, {DB_DATA_B, false}, {DB_DATA_C, false}, {DB_DATA_D, false}};
    const PLAN all_low = {{DB_DATA_A, true}, {DB_DATA_B, true}, {DB_DATA_C, true}, {DB_DATA_D, true}};
    struct ROW {
        const char* what;
        uint64_t mask;
        bool clear_low;
        int tie_c;  // -1 none, 0 GND, 1 VCC
        bool ok;
        PLAN plan;
    } rows[] = {
        {"AND4, register clearing high: IC 15", 0x8000, false, -1, true, all_high},
        {"AND4, register clearing low: IC 0", 0x8000, true, -1, true, all_low},
        {"constant 1, register clearing low", 0xFFFF, true, -1, false, {}},
        {"VCC-tied C whose bit is 1 gets no register", 0x8000, false, 1, true,
         {{DB_DATA_A, false}, {DB_DATA_B, false}, {DB_DATA_D, false}}},
        {"GND-tied C whose bit is 1 gets one", 0x8000, false, 0, true, all_high},
        {"GND-tied C whose bit is 0 gets none", 0x6666, true, 0, true,
         {{DB_DATA_A, true}, {DB_DATA_B, true}, {DB_DATA_D, true}}},
    };
    for (const ROW& row : rows) {
        if (row.tie_c >= 0) x.tie(x.in("n", DB_DATA_C), row.tie_c == 1);
        x.set_mask("n", row.mask);
        x.rtm->init_retiming_move();
        RETIME_REG reg;
        reg.clear_low = row.clear_low;
        const int failures = count_lines_containing(trace, "FAILED IC {");
        EXPECT_EQ(x.rtm->backward_push_create_regs_normal_mode(x.atom("n"), reg), row.ok) << row.what;
        EXPECT_EQ(x.planned(), row.plan) << row.what;
        EXPECT_EQ(count_lines_containing(trace, "FAILED IC {") - failures, row.ok ? 0 : 1) << row.what;
    }
    // A driven input with an inversion mark cannot take a register.
    FIXTURE y(FOUR_INPUT_BLIF);
    ASSERT_TRUE(y.ok());
    y.in("n", DB_DATA_B)->set_invert();
    RETIME_REG reg;
    EXPECT_FALSE(y.rtm->backward_push_create_regs_normal_mode(y.atom("n"), reg));
    EXPECT_TRUE(y.planned().empty());
    EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
}

TEST(RuveRetiming4Lut, MovesKeepTheCircuit) {
    MSG_CAPTURE capture;
    // Each cell mask with a backward and a forward move; masks whose output
    // at power-up is 1 need registers seen inverted (inverters both sides).
    struct ROW {
        uint64_t mask;
        bool backward;
    } rows[] = {{0x8000, true}, {0x7FFF, true}, {0x6996, true}, {0x8000, false}, {0x7FFF, false}, {0x9669, false}};
    for (const ROW& row : rows) {
        FIXTURE x(FOUR_INPUT_BLIF);
        ASSERT_TRUE(x.ok());
        x.set_mask("n", row.mask);
        x.snapshot();
        if (row.backward) {
            ASSERT_TRUE(x.backward_move("n", "q")) << std::hex << row.mask;
            EXPECT_EQ(x.atom("q"), nullptr);
        } else {
            ASSERT_TRUE(x.forward_move("n")) << std::hex << row.mask;
            EXPECT_FALSE(x.out("ra", DB_REG_OUT)->has_fanout());
        }
        x.expect_equivalent(std::string(row.backward ? "backward " : "forward ") + std::to_string(row.mask));
    }
    EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
}

namespace {

// Scenes of a backward push across n: edits of q's inputs, with or without
// a wire LUT w (a buffer, or an inverter) put between n and q.
void wire_lut_before_q(FIXTURE& x, uint64_t mask) {
    CDB_ATOM_NODE* n = x.atom("n");
    CDB_ATOM_NODE* w = make_comb(x.netlist, 12, "w");
    w->set_lutmask(CDB_LUTMASK(4, mask), false);
    x.f->api->get_fsyn_chip_map()->set_node_location_as_same(w->get_id(), n->get_id());
    if (!w->get_chip_db_entry()) w->set_chip_db_entry(n->get_chip_db_entry());
    x.rtm->m_valid_nodes.insert(w);
    connect(n, DB_COMB_OUT, w, DB_DATA_A);
    x.in("q", DB_REGIN)->insert_fanin(x.out("w", DB_COMB_OUT));
}
void buffer_before_q(FIXTURE& x) { wire_lut_before_q(x, 0xAAAA); }
// q loads rb whatever reaches its data input.
void q_loads_rb(FIXTURE& x) {
    x.tie(x.atom("q")->add_input_term(DB_SYNCH_LOAD), true);
    x.atom("q")->add_input_term(DB_SYNCH_DATA)->insert_fanin(x.out("rb", DB_REG_OUT));
}
void q_data_inverted(FIXTURE& x) { x.in("q", DB_REGIN)->set_invert(); }

struct BACKWARD_PUSH_ROW {
    const char* what;
    std::vector<void (*)(FIXTURE&)> scene;  // edits, in order
    bool moves;
};

}  // namespace

// A backward push across n takes q only where q loads what n's output
// carries to it: not a register whose load tied to VCC makes it load its
// synchronous data, nor one whose data input (or the wire LUT's input in
// front of it) carries the inversion mark.  Each push is checked against the
// netlist before it; a push that moves names q (not the wire LUT) as the
// register it took in the node tracking.
TEST(RuveRetiming4Lut, BackwardPushTakesOnlyARegisterLoadingTheCell) {
    MSG_CAPTURE capture;
    const BACKWARD_PUSH_ROW rows[] = {
        {"plain register", {}, true},
        {"load tied to VCC", {q_loads_rb}, false},
        {"inverted data input", {q_data_inverted}, false},
        {"behind a buffer LUT", {buffer_before_q}, true},
        {"behind an inverting wire LUT", {[](FIXTURE& x) { wire_lut_before_q(x, 0x5555); }}, true},
        {"behind a buffer LUT, load tied to VCC", {buffer_before_q, q_loads_rb}, false},
        {"behind a buffer LUT, inverted data input", {buffer_before_q, q_data_inverted}, false},
        {"behind a buffer LUT with an inverted input",
         {buffer_before_q, [](FIXTURE& x) { x.in("w", DB_DATA_A)->set_invert(); }},
         false},
    };
    for (const BACKWARD_PUSH_ROW& row : rows) {
        SCOPED_TRACE(row.what);
        FIXTURE x(FOUR_INPUT_BLIF);
        ASSERT_TRUE(x.ok());
        for (void (*edit)(FIXTURE&) : row.scene) edit(x);
        x.snapshot();
        const int q = x.atom("q")->get_id();
        CDB_ATOM_NODE* w = x.atom("w");
        x.rtm->init_iteration();
        EXPECT_EQ(x.rtm->single_backward_push(x.atom("n")->get_id()), row.moves);
        if (row.moves) {
            std::vector<RUVE_NT_NODE_ID> sources = {RUVE_NT_NODE_ID(q, 0)};
            EXPECT_EQ(x.rtm->m_nt_sources, sources);
            const std::vector<RUVE_NT_OPERATION>& ops = x.f->api->get_fsyn_nt()->get_impl()->m_operations;
            ASSERT_FALSE(ops.empty());
            EXPECT_EQ(ops.back().m_node_ids[0], sources);
            x.f->api->get_fsyn_nt()->dump_ops_and_nodes("tracking.txt");
            std::ifstream dump("tracking.txt");
            const std::string text((std::istreambuf_iterator<char>(dump)), std::istreambuf_iterator<char>());
            EXPECT_NE(text.find("SRC( " + std::to_string(q) + " )"), std::string::npos) << text;
            if (w) {
                EXPECT_EQ(text.find("SRC( " + std::to_string(w->get_id()) + " )"), std::string::npos) << text;
            }
        }
        x.rtm->fini_iteration();
        EXPECT_EQ(x.atom("q") == nullptr, row.moves);
        x.expect_equivalent(row.what);
    }
    EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
}

// ra loads VCC and n's input from rb is tied to VCC; n's LUT is A xnor B
// over ra's and rb's inputs.  A backward push across n plans ra's input at
// 1 and the VCC term at 0 (n reads 0 at power-up, as q does): a register
// powering up low, then loading 1, made while ra still drives n.  ra holds
// that value only when it powers up low.
TEST(RuveRetiming4Lut, BackwardPushReusesOnlyARegisterThatHoldsOne) {
    MSG_CAPTURE capture;
    for (bool high : {false, true}) {
        SCOPED_TRACE(high ? "ra powering up high" : "ra powering up low");
        FIXTURE x(FOUR_INPUT_BLIF);
        ASSERT_TRUE(x.ok());
        CDB_ATOM_NODE* n = x.atom("n");
        x.tie(x.in("ra", DB_REGIN), true);
        if (high) x.atom("ra")->set_power_up(CDB_POWER_UP_HIGH);
        uint64_t mask = 0;
        DB_INPUT_PORT_TYPE a_port = DB_MAX_INPUT_PORT_TYPE, b_port = DB_MAX_INPUT_PORT_TYPE;
        for (DB_INPUT_PORT_TYPE p : {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D}) {
            CDB_ATOM_ITERM* input = n->get_input_term_by_type(p);
            if (input && input->get_source() == x.out("ra", DB_REG_OUT)) a_port = p;
            if (input && input->get_source() == x.out("rb", DB_REG_OUT)) b_port = p;
        }
        ASSERT_NE(a_port, DB_MAX_INPUT_PORT_TYPE);
        ASSERT_NE(b_port, DB_MAX_INPUT_PORT_TYPE);
        x.tie(x.in("n", b_port), true);
        for (int i = 0; i < 16; ++i)
            if (((i >> (a_port - DB_DATA_A)) & 1) == ((i >> (b_port - DB_DATA_A)) & 1)) mask |= uint64_t(1) << i;
        x.set_mask("n", mask);
        x.snapshot();
        x.rtm->init_iteration();
        ASSERT_TRUE(x.rtm->single_backward_push(n->get_id()));
        x.rtm->fini_iteration();
        x.expect_equivalent("backward across n");
    }
    EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
}

TEST(RuveRetiming4Lut, ForwardPlanReadsTheOutputAtPowerUp) {
    MSG_CAPTURE capture;
    FIXTURE x(FOUR_INPUT_BLIF);
    ASSERT_TRUE(x.ok());
    struct ROW {
        uint64_t mask;
        bool tie_b;
        bool clear_low;
    } rows[] = {{0x8000, false, true}, {0x7FFF, false, false}, {0x0004, false, true},
                // B tied high: the output at power-up is bit 2, not bit 0.
                {0x0004, true, false}};
    for (const ROW& row : rows) {
        if (row.tie_b) x.tie(x.in("n", DB_DATA_B), true);
        x.set_mask("n", row.mask);
        x.rtm->init_retiming_move();
        bool carry_low = true, share_low = true;
        ASSERT_TRUE(x.rtm->forward_push_create_regs(x.atom("n"), RETIME_REG(), &carry_low, &share_low));
        ASSERT_EQ(x.rtm->m_oterm_regs.size(), 1u);
        EXPECT_EQ(x.rtm->m_oterm_regs.begin()->second.clear_low, row.clear_low) << std::hex << row.mask;
        EXPECT_TRUE(carry_low);  // no carry output: the next cell's carry is low
    }
    EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
}

TEST(RuveRetiming4Lut, CarryChainCells) {
    MSG_CAPTURE capture;
    FIXTURE x(FOUR_INPUT_BLIF);
    ASSERT_TRUE(x.ok());
    ruve_test::TRACE_CAPTURE trace;
    CDB_ATOM_NODE* n = x.atom("n");
    // n becomes the first cell of a two-cell chain: carry-in in C's place,
    // sum 0x9696 (A xor B xor CIN), carry 0xE8 (majority).
    n->clear_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
    x.rtm->disconnect(x.in("n", DB_DATA_C));
    x.tie(x.in("n", DB_DATA_D), true);
    x.set_mask("n", 0x9696);
    CDB_ATOM_NODE* next = make_comb(x.netlist, 12, "chain_next");
    connect(n, DB_CARRY_OUT, next, DB_CARRY_IN);
    n->get_output_term_by_type(DB_CARRY_OUT)->set_carry_lutmask(CDB_LUTMASK(4, 0xE8E8));
    EXPECT_EQ(x.rtm->get_carrymask_value(n), 0xE8E8u);
    struct ROW {
        bool carry_low_in;
        bool clear_low;
        const char* ic;
        bool carry_low_out;
    } rows[] = {{true, true, ".IC {00}", true},  // 0 + 0 + 0: sum 0, carry 0
                {true, false, ".IC {01}", true},  // 1 + 0 + 0: sum 1, carry 0
                {false, true, ".IC {01}", false},  // 1 + 0 + 1: sum 0, carry 1
                {false, false, ".IC {00}", true}};  // 0 + 0 + 1: sum 1, carry 0
    for (const ROW& row : rows) {
        x.rtm->init_retiming_move();
        RETIME_REG reg;
        reg.clear_low = row.clear_low;
        bool carry_low = row.carry_low_in;
        EXPECT_TRUE(x.rtm->backward_push_create_regs_carry_chain_mode(n, reg, &carry_low));
        EXPECT_TRUE(traced(trace, row.ic)) << row.ic;
        EXPECT_EQ(carry_low, row.carry_low_out) << row.ic;
        EXPECT_EQ(x.planned().size(), 2u);
    }
    // Without a connected carry output the next cell's carry is low.
    x.rtm->disconnect(next->get_input_term_by_type(DB_CARRY_IN));
    bool carry_low = false;
    RETIME_REG reg;
    EXPECT_TRUE(x.rtm->backward_push_create_regs_carry_chain_mode(n, reg, &carry_low));
    EXPECT_TRUE(carry_low);
    // A D driven by logic (or open) is outside the cell's model.
    x.in("n", DB_DATA_D)->insert_fanin(x.out("rd", DB_REG_OUT));
    x.rtm->init_retiming_move();
    EXPECT_FALSE(x.rtm->backward_push_create_regs_carry_chain_mode(n, reg, &carry_low));
    EXPECT_TRUE(x.planned().empty());
    EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
}

// ---------------------------------------------------------------------------
// Removal and demultiplexing queue
// ---------------------------------------------------------------------------

TEST(RuveRetiming4Lut, RegisterRemoval) {
    MSG_CAPTURE capture;
    {
        // A register loading GND: its fanouts are tied to GND; it stays.
        FIXTURE x(FOUR_INPUT_BLIF);
        ASSERT_TRUE(x.ok());
        x.tie(x.in("q", DB_REGIN), false);
        x.snapshot();
        CDB_ATOM_ITERM* y = x.reader("q");
        ASSERT_NE(y, nullptr);
        x.rtm->use_m_fsyn_cdb_interface_remove_register(x.atom("q"));
        EXPECT_TRUE(y->is_gnd());
        EXPECT_NE(x.atom("q"), nullptr);
        EXPECT_FALSE(x.rtm->m_removed_registers.count(x.atom("q")));
        x.expect_equivalent("GND register removed");
    }
    {
        // A register with a load tied to VCC is bypassed through its load data.
        FIXTURE x(FOUR_INPUT_BLIF);
        ASSERT_TRUE(x.ok());
        CDB_ATOM_ITERM* sload = x.atom("q")->add_input_term(DB_SYNCH_LOAD);
        x.tie(sload, true);
        CDB_ATOM_ITERM* sdata = x.atom("q")->add_input_term(DB_SYNCH_DATA);
        sdata->insert_fanin(x.out("ra", DB_REG_OUT));
        CDB_ATOM_ITERM* y = x.reader("q");
        ASSERT_NE(y, nullptr);
        x.rtm->use_m_fsyn_cdb_interface_remove_register(x.atom("q"));
        EXPECT_EQ(y->get_source(), x.out("ra", DB_REG_OUT));
        EXPECT_TRUE(x.rtm->m_removed_registers.count(x.atom("q")));
    }
    {
        // A register bypassed through its data input leaves none of its
        // other inputs connected (a load data without a load, an
        // asynchronous load tied inactive).
        FIXTURE x(FOUR_INPUT_BLIF);
        ASSERT_TRUE(x.ok());
        CDB_ATOM_NODE* q = x.atom("q");
        CDB_ATOM_OTERM* source = x.in("q", DB_REGIN)->get_source();
        CDB_ATOM_ITERM* sdata = q->add_input_term(DB_SYNCH_DATA);
        sdata->insert_fanin(x.out("ra", DB_REG_OUT));
        CDB_ATOM_ITERM* aload = q->add_input_term(DB_ASYNCH_LOAD);
        x.tie(aload, false);
        CDB_ATOM_ITERM* y = x.reader("q");
        ASSERT_NE(y, nullptr);
        x.rtm->use_m_fsyn_cdb_interface_remove_register(q);
        EXPECT_EQ(y->get_source(), source);
        EXPECT_FALSE(sdata->is_connected());
        EXPECT_FALSE(aload->is_connected());
    }
    EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
}

TEST(RuveRetiming4Lut, DemuxQueueAtTheGuardBand) {
    MSG_CAPTURE capture;
    FIXTURE x(FOUR_INPUT_BLIF);
    ASSERT_TRUE(x.ok());
    RUVE_TIMING* timing = x.f->api->get_fsyn_timing();
    const int guardband = timing->get_absolute_guardband_slack();
    CDB_ATOM_NODE* q = x.atom("q");
    CDB_ATOM_ITERM* enable = q->add_input_term(DB_CLOCK_ENABLE);
    enable->insert_fanin(x.out("rb", DB_REG_OUT));
    // A new analysis gives the enable its connection.
    x.f->api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(false, false, 1.0f, false, false,
                                                                                      false);
    // Every connection of q at slack s; the enable at one slack ratio, the
    // other connections at another: queued only within the guard band with
    // a critical enable and a data input that is not critical.
    struct ROW {
        long long slack;
        float enable_ratio;
        float other_ratio;
        bool queued;
    } rows[] = {{guardband, 0.1f, 0.9f, true},      {guardband + 1, 0.1f, 0.9f, false},
                {INT_MAX, 0.1f, 0.9f, false},       {guardband, 0.1f, 0.1f, false},
                {guardband, 0.9f, 0.9f, false},     {guardband + 1, 0.9f, 0.1f, false}};
    for (const ROW& row : rows) {
        x.rtm->m_nodes_to_demux.clear();
        std::vector<CDB_ATOM_ITERM*> terms = {x.in("q", DB_REGIN), x.reader("q"), enable};
        for (CDB_ATOM_ITERM* t : terms) {
            TDB_EDGE* edge = ruve_timing_test::edge_into(timing, t);
            if (!edge) continue;
            edge->set_slack(static_cast<int>(row.slack));
            edge->set_slack_ratio(t == enable ? row.enable_ratio : row.other_ratio);
        }
        if (!ruve_timing_test::edge_into(timing, enable)) GTEST_SKIP() << "no timing edge for a new enable";
        x.rtm->insert_node_to_demux(q);
        EXPECT_EQ(x.rtm->m_nodes_to_demux.contains(q), row.queued)
            << row.slack << " " << row.enable_ratio << " " << row.other_ratio;
    }
    EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
}

// ---------------------------------------------------------------------------
// Insertion, one-input and constant LUTs
// ---------------------------------------------------------------------------

uint64_t driver_mask(const CDB_ATOM_ITERM* iterm) {
    const CDB_ATOM_NODE* node = iterm && iterm->get_source() ? iterm->get_source()->get_my_node() : nullptr;
    return node ? node->get_lutmask_value() : ~uint64_t(0);
}

TEST(RuveRetiming4Lut, OneInputAndConstantLuts) {
    MSG_CAPTURE capture;
    FIXTURE x(FOUR_INPUT_BLIF);
    ASSERT_TRUE(x.ok());
    CDB_ATOM_ITERM* ya = x.reader("q");
    CDB_ATOM_ITERM* za = x.in("n", DB_DATA_D);
    ASSERT_NE(ya, nullptr);
    ASSERT_NE(za, nullptr);
    CDB_ATOM_NODE* buffer = x.rtm->create_buffer(ya);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->get_lutmask_value(), 0xAAAAu);
    x.expect_equivalent("buffer");
    x.rtm->create_inverter(za);
    EXPECT_EQ(driver_mask(za), 0x5555u);
    x.rtm->create_inverter(za);
    x.expect_equivalent("two inverters");
    for (bool value : {true, false}) {
        CDB_ATOM_NODE* sink = make_comb(nullptr, 12, value ? "k1" : "k0");
        CDB_ATOM_ITERM* t = sink->add_input_term(DB_DATA_A);
        x.rtm->create_constant_node(x.atom("n"), t, value);
        EXPECT_EQ(driver_mask(t), value ? 0xFFFFu : 0x0000u);
        x.rtm->disconnect(t);
        mem_delete_wrapper(sink);
    }
    // A constant input takes the other constant; no LUT is made.
    const size_t atoms = x.netlist->size();
    for (bool vcc : {false, true}) {
        x.tie(x.in("n", DB_DATA_C), vcc);
        x.rtm->invert_iterm(x.in("n", DB_DATA_C));
        EXPECT_EQ(x.in("n", DB_DATA_C)->is_vcc(), !vcc);
        EXPECT_EQ(x.in("n", DB_DATA_C)->is_gnd(), vcc);
    }
    EXPECT_EQ(x.netlist->size(), atoms);
    EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
}

TEST(RuveRetiming4Lut, RegisterReuseAcrossRegions) {
    MSG_CAPTURE capture;
    // ra feeds n and also a second register r2 with the same controls: a
    // register in front of n's A may reuse r2 unless their regions differ.
    FIXTURE x(".model reuse\n.inputs a b c d e clk\n.outputs y z w\n"
              ".latch a ra re clk 0\n.latch b rb re clk 0\n.latch c rc re clk 0\n.latch d rd re clk 0\n"
              ".names ra rb rc rd n\n1111 1\n.latch n q re clk 0\n"
              ".names q e y\n11 1\n.names rd e z\n10 1\n"
              ".latch ra r2 re clk 0\n.names r2 e w\n11 1\n.end\n");
    ASSERT_TRUE(x.ok());
    ruve_test::TRACE_CAPTURE trace;
    RUVE_ENV* env = x.f->api->get_ruve_env();
    for (bool same_region : {true, false}) {
        FIXTURE& y = x;
        RETIME_ITERM ri;
        ri.iterm = y.in("n", DB_DATA_A);
        ri.reg = y.rtm->get_reg_at_node(y.atom("q"));
        if (!same_region) {
            ri.reg.region = 7;
            env->add_node_to_corralite_region(y.atom("r2"), 3);
        }
        y.rtm->init_retiming_move();
        y.rtm->m_nt_sources.push_back(RUVE_NT_NODE_ID(y.atom("q")->get_id(), 0));
        const size_t atoms = y.netlist->size();
        y.rtm->insert_register(ri);
        CDB_ATOM_NODE* reg = ri.iterm->get_source()->get_my_node();
        if (same_region) {
            EXPECT_EQ(reg, y.atom("r2"));
            EXPECT_EQ(y.netlist->size(), atoms);
            // Back to ra for the second case.
            y.rtm->disconnect(ri.iterm);
            ri.iterm->insert_fanin(y.out("ra", DB_REG_OUT));
        } else {
            EXPECT_NE(reg, y.atom("r2"));
            EXPECT_TRUE(y.f->api->get_fsyn_net_util()->is_ff(reg));
            EXPECT_TRUE(traced(trace, "because CZN is different"));
            EXPECT_NE(y.reader("r2"), nullptr);
        }
    }
    EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
}

// Register reuse on a net of more than 32 fanouts, where the candidates
// may be kept across edits: ra feeds 40 two-input LUTs, then the registers
// r2 and r3.  A register in front of n's A reuses r2; once o5 keeps only its
// input from ra and becomes a wire LUT in front of r5 (early in ra's fanout
// list, before r2 and r3), the next register, in front of m's A, reuses r5.
// The same with the plain walk.
TEST(RuveRetiming4Lut, RegisterReuseOnAWideNetFollowsEdits) {
    std::string blif = ".model wide\n.inputs a b c d e clk\n.outputs y z w v u";
    for (int i = 0; i < 40; ++i)
        if (i != 5) blif += " o" + std::to_string(i);
    blif += "\n.latch a ra re clk 0\n.latch b rb re clk 0\n.latch c rc re clk 0\n.latch d rd re clk 0\n"
            ".names ra rb rc rd n\n1111 1\n.latch n q re clk 0\n.names q e y\n11 1\n"
            ".names ra rd m\n11 1\n.names m e z\n11 1\n";
    for (int i = 0; i < 40; ++i) blif += ".names ra e o" + std::to_string(i) + "\n11 1\n";
    blif += ".latch o5 r5 re clk 0\n.names r5 e v\n11 1\n.latch ra r2 re clk 0\n.names r2 e w\n11 1\n"
            ".latch ra r3 re clk 0\n.names r3 e u\n11 1\n.end\n";
    for (bool kept_lists : {true, false}) {
        SCOPED_TRACE(kept_lists ? "kept candidate lists" : "plain walk");
        MSG_CAPTURE capture;
        FIXTURE x(blif.c_str());
        ASSERT_TRUE(x.ok());
        x.rtm->m_never_gets_reg_follows_stamps = kept_lists;
        CDB_ATOM_OTERM* ra = x.out("ra", DB_REG_OUT);
        ASSERT_GE(ra->get_number_of_fanout(), 32);
        // The input of `cell` that ra drives, given a register like q's.
        auto insert_before = [&x, ra](const std::string& cell) -> CDB_ATOM_NODE* {
            RETIME_ITERM ri;
            for (CDB_ATOM_ITERM* t : x.atom(cell)->get_input_terms())
                if (t && t->get_source() == ra) ri.iterm = t;
            if (!ri.iterm) return nullptr;
            ri.reg = x.rtm->get_reg_at_node(x.atom("q"));
            x.rtm->init_retiming_move();
            x.rtm->m_nt_sources.push_back(RUVE_NT_NODE_ID(x.atom("q")->get_id(), 0));
            x.rtm->insert_register(ri);
            return ri.iterm->get_source() ? ri.iterm->get_source()->get_my_node() : nullptr;
        };
        const size_t atoms = x.netlist->size();
        EXPECT_EQ(insert_before("n"), x.atom("r2"));
        EXPECT_EQ(x.rtm->m_reuse_fanouts && x.rtm->m_reuse_fanouts->is_started(), kept_lists);
        // o5 keeps its input from ra only and passes it on.
        CDB_ATOM_NODE* o5 = x.atom("o5");
        int ra_slot = -1;
        for (int k = 0; k < 4; ++k) {
            CDB_ATOM_ITERM* t = o5->get_input_term_by_type(DB_INPUT_PORT_TYPE(DB_DATA_A + k), 0);
            if (!t) continue;
            if (t->get_source() == ra)
                ra_slot = k;
            else
                x.rtm->disconnect(t);
        }
        ASSERT_GE(ra_slot, 0);
        uint64_t buffer = 0;
        for (int index = 0; index < 16; ++index)
            if ((index >> ra_slot) & 1) buffer |= uint64_t(1) << index;
        x.set_mask("o5", buffer);
        EXPECT_EQ(insert_before("m"), x.atom("r5"));
        EXPECT_EQ(x.netlist->size(), atoms);
        EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
    }
}

// ---------------------------------------------------------------------------
// Demultiplexing LUTs
// ---------------------------------------------------------------------------

TEST(RuveRetiming4Lut, ControlAndLoadLuts) {
    MSG_CAPTURE capture;
    // Control states: -1 none, 0 tied to GND, 1 tied to VCC, 2 driven, 3
    // driven and inverted.  A clear or load tied to GND is inactive: it is
    // opened, and a register left with no active control gets no LUT (mask
    // 0 below: its data input still reads n).  A clear tied to VCC reaches
    // the LUT as a constant.
    struct ROW {
        const char* what;
        int enable;
        int sclear;
        int sload;
        bool built;
        uint64_t mask;
        std::vector<int> inputs;
    } rows[] = {
        {"sclr only", -1, 2, -1, true, 0x00AA, {DB_DATA_A, DB_DATA_D}},
        {"enable and sclr", 2, 2, -1, true, 0x0CAC, {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D}},
        {"enable only", 2, -1, -1, true, 0xACAC, {DB_DATA_A, DB_DATA_B, DB_DATA_C}},
        {"enable tied to GND", 0, -1, -1, true, 0xACAC, {DB_DATA_A, DB_DATA_B, DB_DATA_C}},
        {"live load and enable", 2, -1, 2, true, 0xCACA, {DB_DATA_A, DB_DATA_B, DB_DATA_C}},
        {"live inverted load", -1, -1, 3, true, 0xACAC, {DB_DATA_A, DB_DATA_B, DB_DATA_C}},
        {"sclr tied to GND", -1, 0, -1, true, 0, {}},
        {"sclr tied to VCC", -1, 1, -1, true, 0x00AA, {DB_DATA_A, DB_DATA_D}},
        {"enable and sclr tied to GND", 2, 0, -1, true, 0xACAC, {DB_DATA_A, DB_DATA_B, DB_DATA_C}},
        {"enable and sclr tied to VCC", 2, 1, -1, true, 0x0CAC, {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D}},
        {"enable tied to VCC and sclr tied to GND", 1, 0, -1, true, 0, {}},
        {"GND load and sclr tied to GND", -1, 0, 0, true, 0, {}},
        {"GND load and sclr tied to VCC", -1, 1, 0, true, 0x00AA, {DB_DATA_A, DB_DATA_D}},
        {"live load and sclr tied to GND", -1, 0, 2, true, 0xCACA, {DB_DATA_A, DB_DATA_B, DB_DATA_C}},
        {"live load and sclr tied to VCC", -1, 1, 2, true, 0xCACA, {DB_DATA_A, DB_DATA_B, DB_DATA_C}},
    };
    for (const ROW& row : rows) {
        FIXTURE x(FOUR_INPUT_BLIF);
        ASSERT_TRUE(x.ok());
        CDB_ATOM_NODE* q = x.atom("q");
        auto set_control = [&x](CDB_ATOM_ITERM* iterm, int state, const char* driver) {
            if (state == 0 || state == 1)
                x.tie(iterm, state == 1);
            else
                iterm->insert_fanin(x.out(driver, DB_REG_OUT));
            if (state == 3) iterm->set_invert();
        };
        if (row.enable >= 0) set_control(q->add_input_term(DB_CLOCK_ENABLE), row.enable, "rb");
        if (row.sclear >= 0) set_control(q->add_input_term(DB_SYNCH_CLEAR), row.sclear, "rc");
        if (row.sload >= 0) {
            set_control(q->add_input_term(DB_SYNCH_LOAD), row.sload, "rd");
            if (row.sload >= 2) q->add_input_term(DB_SYNCH_DATA)->insert_fanin(x.out("ra", DB_REG_OUT));
        }
        x.snapshot();
        const size_t atoms_before = x.netlist->size();
        x.rtm->m_nodes_to_demux.insert(q);
        const int count = x.rtm->demux_nodes();
        EXPECT_EQ(count, row.built ? 1 : 0) << row.what;
        CDB_ATOM_ITERM* data_in = x.in("q", DB_REGIN);
        CDB_ATOM_NODE* lut = data_in->get_source() ? data_in->get_source()->get_my_node() : nullptr;
        ASSERT_NE(lut, nullptr) << row.what;
        if (row.mask == 0) {
            // No active control: the tied terms opened, no LUT made.
            EXPECT_EQ(lut, x.atom("n")) << row.what;
            EXPECT_EQ(x.netlist->size(), atoms_before) << row.what;
            for (DB_INPUT_PORT_TYPE port : {DB_CLOCK_ENABLE, DB_SYNCH_CLEAR, DB_SYNCH_LOAD}) {
                CDB_ATOM_ITERM* control = q->get_input_term_by_type(port, 0);
                EXPECT_FALSE(RUVE_NET_UTIL::is_connected(control)) << row.what << " " << port;
                if (control) {
                    EXPECT_FALSE(control->is_inverted()) << row.what << " " << port;
                }
            }
        } else {
            EXPECT_EQ(lut->get_lutmask_value(), row.mask) << row.what;
            std::vector<int> inputs;
            for (CDB_ATOM_ITERM* t : lut->get_input_terms())
                if (t && t->is_connected()) inputs.push_back(t->get_port_type());
            std::sort(inputs.begin(), inputs.end());
            EXPECT_EQ(inputs, row.inputs) << row.what;
            EXPECT_FALSE(RUVE_REMUX::m_demuxed_nodes && RUVE_REMUX::m_demuxed_nodes->count(lut->get_id())) << row.what;
        }
        x.expect_equivalent(row.what);
    }
    EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
}

TEST(RuveRetiming4Lut, RegistersLeftAloneByTheControlLut) {
    MSG_CAPTURE capture;
    FIXTURE x(FOUR_INPUT_BLIF);
    ASSERT_TRUE(x.ok());
    CDB_ATOM_NODE* q = x.atom("q");
    q->add_input_term(DB_CLOCK_ENABLE)->insert_fanin(x.out("rb", DB_REG_OUT));
    const size_t atoms = x.netlist->size();
    // An open data input.
    x.rtm->disconnect(x.in("q", DB_REGIN));
    EXPECT_FALSE(x.rtm->create_mux_for_control_signals(q));
    x.in("q", DB_REGIN)->insert_fanin(x.out("n", DB_COMB_OUT));
    // An enable tied high with nothing else to rebuild.
    x.tie(x.in("q", DB_CLOCK_ENABLE), true);
    EXPECT_FALSE(x.rtm->create_mux_for_control_signals(q));
    EXPECT_EQ(x.netlist->size(), atoms);
    EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
}

// ---------------------------------------------------------------------------
// MAC multipliers
// ---------------------------------------------------------------------------

TEST(RuveRetiming4Lut, ScanNeighboursAndOutputInversion) {
    MSG_CAPTURE capture;
    CDB_ATOM_NETLIST netlist;
    CDB_ATOM_NODE* m1 = add_atom(&netlist, CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_MAC_MULT"), "m1", DB_DATA_OUT);
    CDB_ATOM_NODE* m2 = add_atom(&netlist, CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_MAC_MULT"), "m2", DB_DATA_OUT);
    static_cast<CDB_ATOM_MAC*>(m2)->set_scan_in_id(m1->get_id());
    EXPECT_EQ(CUT_MAC_UTIL::get_scan_in_mult(m2, DB_DATA_A), m1);
    EXPECT_EQ(CUT_MAC_UTIL::get_scan_in_mult(m2, DB_DATA_B), nullptr);
    EXPECT_EQ(CUT_MAC_UTIL::get_scan_out_mult(m2, DB_DATA_A), nullptr);
    EXPECT_FALSE(CUT_MAC_UTIL::is_output_prog_invert(m1, DB_DATA_OUT, 3));
    CUT_MAC_UTIL::set_output_prog_invert(m1, DB_DATA_OUT, 3, true);
    EXPECT_TRUE(CUT_MAC_UTIL::is_output_prog_invert(m1, DB_DATA_OUT, 3));
    EXPECT_FALSE(CUT_MAC_UTIL::is_output_prog_invert(m1, DB_DATA_OUT, 2));
    CUT_MAC_UTIL::set_output_prog_invert(m1, DB_DATA_OUT, 3, false);
    EXPECT_FALSE(CUT_MAC_UTIL::is_output_prog_invert(m1, DB_DATA_OUT, 3));
    EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
}

TEST(RuveRetiming4Lut, PackedMacInputRegisters) {
    MSG_CAPTURE capture;
    FIXTURE x(FOUR_INPUT_BLIF);
    ASSERT_TRUE(x.ok());
    ruve_test::TRACE_CAPTURE trace;
    x.rtm->m_mac_retiming_enabled = true;
    CDB_ATOM_NODE* mac = add_atom(x.netlist, CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_MAC_MULT"), "mult",
                                  DB_DATA_OUT);
    CDB_ATOM_NODE* other = add_atom(x.netlist, CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_MAC_MULT"), "mult2",
                                    DB_DATA_OUT);
    CDB_ATOM_ITERM* a0 = mac->add_input_term(DB_DATA_A, 0);
    ASSERT_NE(a0, nullptr);
    a0->insert_fanin(x.out("ra", DB_REG_OUT));
    const DB_OUTPUT_PORT_TYPE observable = CUT_MAC_UTIL::get_observable_port_type(DB_DATA_A, false, false);
    CDB_ATOM_OTERM* shown = mac->add_output_term(observable, 0);
    CDB_ATOM_ITERM* clock1 = mac->add_input_term(DB_CLOCK, 1);
    CDB_ATOM_ITERM* enable1 = mac->add_input_term(DB_CLOCK_ENABLE, 1);
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(clock1, nullptr);
    ASSERT_NE(enable1, nullptr);
    clock1->insert_fanin(x.in("q", DB_CLOCK)->get_source());
    enable1->insert_fanin(x.out("rb", DB_REG_OUT));
    RETIME_REG reg;
    struct ROW {
        const char* what;
        int mode;
        bool scan;
        bool registered;
        const char* line;
    } rows[] = {
        {"dynamic mode", 8, false, true, "because of DYNAMIC mode"},
        {"scan neighbour", 0, true, true, "because of SCAN chains"},
        {"no register", 0, false, false, "because MAC input has no register"},
    };
    for (const ROW& row : rows) {
        static_cast<CDB_ATOM_MAC*>(mac)->set_mode(row.mode);
        static_cast<CDB_ATOM_MAC*>(mac)->set_scan_in_id(row.scan ? other->get_id() : -1);
        CUT_MAC_UTIL::set_input_port_clock(mac, DB_DATA_A, row.registered ? 1 : -1);
        EXPECT_EQ(x.rtm->backward_push_get_reg(a0, &reg, true), nullptr) << row.what;
        EXPECT_TRUE(traced(trace, row.line)) << row.what;
    }
    static_cast<CDB_ATOM_MAC*>(mac)->set_mode(0);
    static_cast<CDB_ATOM_MAC*>(mac)->set_scan_in_id(-1);
    CUT_MAC_UTIL::set_input_port_clock(mac, DB_DATA_A, 1);
    CUT_MAC_UTIL::set_input_port_clear(mac, DB_DATA_A, -1);
    a0->set_invert();
    EXPECT_EQ(x.rtm->backward_push_get_reg(a0, &reg, true), shown);
    EXPECT_TRUE(traced(trace, "is actually returning a register {"));
    EXPECT_EQ(reg.clock.source, clock1->get_source());
    EXPECT_EQ(reg.clock_enable.source, x.out("rb", DB_REG_OUT));
    EXPECT_EQ(reg.clear.source, nullptr);
    EXPECT_FALSE(reg.clear.is_gnd || reg.clear.is_vcc);
    EXPECT_FALSE(reg.clear_low);
    EXPECT_EQ(reg.regout, shown);
    EXPECT_TRUE(capture.internal_errors().empty()) << first_error(capture);
}

}  // namespace
