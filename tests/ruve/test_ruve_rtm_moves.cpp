// Skew-driven retiming: register moves across LUTs and carry chains, the
// power-up values of the registers they insert, and how a move is carried
// out.  Every move that changes the netlist is checked against the netlist
// before it by simulation from power-up (seeds 1 and 2) and by the netlist
// check (registers left without fanout wait for the sweep).
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ruve/ruve_rtm_test_support.h"

using namespace ruve_rtm_test;

namespace {

typedef std::vector<std::string> LINES;

// The source atom of a term's connection, or null.
CDB_ATOM_NODE* moves_source_of(CDB_ATOM_ITERM* iterm) {
    return iterm && iterm->get_source() ? iterm->get_source()->get_my_node() : nullptr;
}

// Puts an inverting (or buffering) wire LUT `name` between `reg` and the
// input `port` of `cell`.
CDB_ATOM_NODE* wire_between(RTM_MODEL& m, const std::string& reg, const std::string& cell, DB_INPUT_PORT_TYPE port,
                            const std::string& name, uint64_t mask = INVERTER) {
    CDB_ATOM_NODE* wire = m.comb(name, mask);
    m.link(reg, name, DB_DATA_A);
    m.link(name, cell, port);
    return wire;
}

// ---- Moves across one cell ----

struct RTM_MOVE_CASE {
    const char* name;
    void (*scene)(RTM_MODEL&);
    bool forward;
    const char* reg;
    int committed;
    LINES failures;
};

void no_change(RTM_MODEL&) {}
void second_input_constant(RTM_MODEL& m) { m.in("n", DB_DATA_B)->set_vcc(); }
void different_enables(RTM_MODEL& m) {
    m.link("k", "ra", DB_CLOCK_ENABLE);
    m.link("e", "rb", DB_CLOCK_ENABLE);
}
// n drives rn directly and r2 through a wire LUT.
void inverting_wire_after(RTM_MODEL& m) {
    m.reg("r2");
    m.comb("inv", INVERTER);
    m.link("n", "inv", DB_DATA_A);
    m.link("inv", "r2", DB_REGIN);
    m.link("r2", "y~comb", DB_DATA_B);
}
void buffer_wire_after(RTM_MODEL& m) {
    inverting_wire_after(m);
    m.set_mask("inv", BUFFER);
}
// n also drives r2 through a wire LUT that drives z's second input too.
void shared_wire_after(RTM_MODEL& m) {
    buffer_wire_after(m);
    m.link("inv", "z~comb", DB_DATA_B);
}
// n also feeds the enable of r2: r2 does not follow n.
void register_enable_after(RTM_MODEL& m) {
    m.reg("r2");
    m.link("d", "r2", DB_REGIN);
    m.link("n", "r2", DB_CLOCK_ENABLE);
    m.link("r2", "y~comb", DB_DATA_B);
}
// ra reaches n through a buffer that y reads too: bypassing ra there would
// take it from y as well.
void shared_wire_before(RTM_MODEL& m) {
    m.comb("buf", BUFFER);
    m.link("ra", "buf", DB_DATA_A);
    m.link("buf", "n", DB_DATA_A);
    m.link("buf", "y~comb", DB_DATA_B);
}
// ra also feeds two further ANDs: t1 of ra and rb, t2 of ra and the pin c.
void three_fanouts(RTM_MODEL& m) {
    for (const char* name : {"t1", "t2"}) {
        m.comb(name, AND2);
        m.link("ra", name, DB_DATA_A);
        m.link(std::string(name) == "t1" ? "rb" : "c", name, DB_DATA_B);
        m.link(name, std::string(name) == "t1" ? "z~comb" : "y~comb", DB_DATA_C);
    }
    m.set_mask("z~comb", 0x8080808080808080ull);
    m.set_mask("y~comb", 0x8080808080808080ull);
    m.critical({"t1", "t2"});
}
// A cell outside any chain with its comb and sum outputs in use.
void both_outputs(RTM_MODEL& m) {
    m.atom("n")->set_lutmask(CDB_LUTMASK(6, stored_arithmetic(6, 0x0000CCCC0000AAAAull)), false);
    m.reg("rs");
    ruve_test::connect(m.atom("n"), DB_SUM_OUT, m.atom("rs"), DB_REGIN);
    m.link("rs", "y~comb", DB_DATA_B);
}
// A multiplier drives rn's data input; it is critical.
void multiplier_source(RTM_MODEL& m) {
    CDB_ATOM_NODE* mult =
        ruve_test::add_atom(m.netlist(), CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_MAC_MULT"), "mult", DB_DATA_OUT);
    m.adopt(mult);
    ruve_test::connect(m.atom("a"), DB_PIN_OUT, mult, DB_DATA_A);
    m.link("mult", "rn", DB_REGIN);
    m.critical({"mult"});
}
// The MAC atom forms a multiply/accumulate slice: no register crosses it.
void complex_slice_of(RTM_MODEL& m, CDB_ATOM_NODE* mac) {
    RUVE_RTM_MAC_SLICE slice;
    if (mac->is_mac_out())
        slice.m_mac_out = mac;
    else
        slice.m_mac_mults.push_back(mac);
    slice.m_mode = 1;
    m.rtm->m_mac_slices.push_back(slice);
}
// ra feeds a critical multiplier of a multiply/accumulate slice (n is not
// critical): no register moves into it.
void multiplier_after(RTM_MODEL& m) {
    CDB_ATOM_NODE* mult =
        ruve_test::add_atom(m.netlist(), CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_MAC_MULT"), "mult", DB_DATA_OUT);
    m.adopt(mult);
    ruve_test::connect(m.atom("ra"), DB_REG_OUT, mult, DB_DATA_A);
    m.rtm->m_critical_nodes.clear();
    m.critical({"mult"});
    complex_slice_of(m, mult);
}
// A critical MAC_OUT of a multiply/accumulate slice drives rn's data input.
void mac_out_source(RTM_MODEL& m) {
    CDB_ATOM_NODE* mac =
        ruve_test::add_atom(m.netlist(), CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_MAC_OUT"), "mac", DB_DATA_OUT);
    m.adopt(mac);
    ruve_test::connect(m.atom("a"), DB_PIN_OUT, mac, DB_DATA_A);
    m.link("mac", "rn", DB_REGIN);
    m.critical({"mac"});
    complex_slice_of(m, mac);
}
// rn reads ra directly: a register is never critical.
void register_source(RTM_MODEL& m) {
    m.link("ra", "rn", DB_REGIN);
    m.rtm->store_node_if_critical(m.atom("ra"));
}

TEST(RuveRtmMoves, OneOperationPerCellEachCommittedOrDropped) {
    const RTM_MOVE_CASE cases[] = {
        {"forward across an AND", no_change, true, "ra", 1, {}},
        {"backward across an AND", no_change, false, "rn", 1, {}},
        {"three critical fanouts, one fed by a pin", three_fanouts, true, "ra", 2, {"NO_REG_ON_INPUT"}},
        {"second input tied to a constant", second_input_constant, true, "ra", 0, {"NO_REG_ON_INPUT"}},
        {"registers with different enables", different_enables, true, "ra", 0, {"REG_INCOMPATIBLE_SIGNALS"}},
        {"direct and behind an inverting wire LUT", inverting_wire_after, false, "rn", 0, {"BAD_IC"}},
        {"direct and behind a buffer", buffer_wire_after, false, "rn", 1, {}},
        {"a wire LUT with two fanouts between", shared_wire_after, false, "rn", 0, {"NO_REG_ON_OUTPUT"}},
        {"a register fed at its enable", register_enable_after, false, "rn", 0, {"NO_REG_ON_OUTPUT"}},
        {"a register behind a wire LUT read elsewhere", shared_wire_before, true, "rb", 0, {"NO_REG_ON_INPUT"}},
        {"both outputs of a cell outside chains, forward", both_outputs, true, "ra", 0, {"MULTI_OUTPUTS"}},
        {"both outputs of a cell outside chains, backward", both_outputs, false, "rn", 0, {"MULTI_OUTPUTS"}},
        {"a critical multiplier as data source", multiplier_source, false, "rn", 0, {"NO RETIMEABLE FANOUT"}},
        {"a register as data source", register_source, false, "rn", 0, {}},
        {"into a multiplier of a complex slice", multiplier_after, true, "ra", 0, {"UNRETIMEABLE MAC MULT"}},
        {"out of a MAC_OUT of a complex slice", mac_out_source, false, "rn", 0, {"UNRETIMEABLE MAC OUT"}},
    };
    for (const RTM_MOVE_CASE& c : cases) {
        SCOPED_TRACE(c.name);
        RTM_MODEL m;
        ASSERT_TRUE(m.ok());
        m.critical({"n"});
        c.scene(m);
        m.snapshot();
        const std::string before = m.text();
        const int committed = c.forward ? m.forward(c.reg) : m.backward(c.reg);
        EXPECT_EQ(committed, c.committed);
        EXPECT_EQ(m.failures(), c.failures);
        EXPECT_EQ(m.internal_errors(), LINES());
        if (committed == 0) {
            EXPECT_EQ(m.text(), before) << "a dropped operation changed the netlist";
            EXPECT_TRUE(m.rtm->m_retimed_nodes.empty());
        } else {
            EXPECT_EQ(static_cast<int>(m.rtm->m_retimed_nodes.size()), committed);
            m.expect_equivalent(c.name);
        }
    }
}

TEST(RuveRtmMoves, RefusedRegistersAndSplitCandidatesAreQueued) {
    {
        RTM_MODEL m;
        ASSERT_TRUE(m.ok());
        m.critical({"n"});
        different_enables(m);
        EXPECT_EQ(m.forward("ra"), 0);
        EXPECT_EQ(m.rtm->m_registers_to_demux, (std::set<int>{m.atom("ra")->get_id(), m.atom("rb")->get_id()}));
        EXPECT_EQ(m.lines_with("Adding register to demux: "), 2);
    }
    {
        // rn and r2 behind n with different enables: n is split, not demuxed.
        RTM_MODEL m;
        ASSERT_TRUE(m.ok());
        m.critical({"n"});
        buffer_wire_after(m);
        m.link("k", "r2", DB_CLOCK_ENABLE);
        EXPECT_EQ(m.backward("rn"), 0);
        EXPECT_EQ(m.failures(), LINES{"REG_INCOMPATIBLE_SIGNALS"});
        EXPECT_EQ(m.rtm->m_nodes_to_split, std::set<int>{m.atom("n")->get_id()});
        EXPECT_EQ(m.lines_with("Adding node to split: "), 1);
    }
    {
        // A data source outside the critical set: no operation at all.
        RTM_MODEL m;
        ASSERT_TRUE(m.ok());
        EXPECT_EQ(m.backward("rn"), 0);
        EXPECT_EQ(m.forward("ra"), 0);
        EXPECT_EQ(m.lines_with("Trying"), 0);
        EXPECT_EQ(m.failures(), LINES());
    }
}

// `count` arithmetic cells linked by their carries, cell i reading ra on A
// and rb on B, each sum registered by s<i> into y's input B (the last) or
// a fresh sink.
std::vector<CDB_ATOM_NODE*> add_chain(RTM_MODEL& m, int count, uint64_t natural_mask) {
    std::vector<CDB_ATOM_NODE*> cells;
    for (int i = 0; i < count; ++i) {
        const std::string name = "ch" + std::to_string(i);
        CDB_ATOM_NODE* cell = m.comb(name, 0);
        cell->set_lutmask(CDB_LUTMASK(6, stored_arithmetic(6, natural_mask)), false);
        if (i > 0) ruve_test::connect(cells.back(), DB_CARRY_OUT, cell, DB_CARRY_IN);
        m.link("ra", name, DB_DATA_A);
        m.link("rb", name, DB_DATA_B);
        CDB_ATOM_NODE* reg = m.reg("s" + std::to_string(i));
        ruve_test::connect(cell, DB_SUM_OUT, reg, DB_REGIN);
        CDB_ATOM_NODE* sink = m.comb("sink" + std::to_string(i), XOR2);
        ruve_test::connect(reg, DB_REG_OUT, sink, DB_DATA_A);
        m.link("e", "sink" + std::to_string(i), DB_DATA_B);
        ruve_test::connect(sink, DB_COMB_OUT, m.atom("y~comb"), DB_INPUT_PORT_TYPE(DB_DATA_C + i));
        cells.push_back(cell);
    }
    m.set_mask("y~comb", 0x6996966996696996ull);
    return cells;
}

// F half A, G half not B: sum A ^ B ^ carry-in, carry the majority.
const uint64_t MOVES_FULL_ADDER = 0x000033330000AAAAull;

TEST(RuveRtmMoves, CarryChainsMoveAsOneOperation) {
    {
        RTM_MODEL m;
        ASSERT_TRUE(m.ok());
        const std::vector<CDB_ATOM_NODE*> chain = add_chain(m, 2, MOVES_FULL_ADDER);
        m.critical({"ch0", "ch1"});
        m.snapshot();
        EXPECT_EQ(m.backward("s1"), 1);
        EXPECT_EQ(m.rtm->m_processed_carry_chains, std::set<int>{chain[0]->get_id()});
        // Another cell of the chain in the same iteration.
        EXPECT_EQ(m.backward("s0"), 0);
        EXPECT_EQ(m.failures(), LINES{"ALREADY PROCESSED CARRY CHAIN"});
        EXPECT_EQ(m.internal_errors(), LINES());
        m.expect_equivalent("backward across a two-cell chain");
    }
    {
        // A first operation that fails still marks the chain.
        RTM_MODEL m;
        ASSERT_TRUE(m.ok());
        add_chain(m, 2, MOVES_FULL_ADDER);
        m.critical({"ch0", "ch1"});
        m.link("k", "s0", DB_CLOCK_ENABLE);
        EXPECT_EQ(m.backward("s1"), 0);
        EXPECT_EQ(m.backward("s0"), 0);
        EXPECT_EQ(m.failures(), (LINES{"REG_INCOMPATIBLE_SIGNALS", "ALREADY PROCESSED CARRY CHAIN"}));
    }
}

// ---- Power-up values ----

RUVE_RTM_REG_INITIAL_CONDITION_ENUM inserted_ic(RUVE_RTM_OP* op, CDB_ATOM_ITERM* iterm) {
    RUVE_RTM_REG* reg = op->get_reg_from_iterm(iterm);
    return reg ? reg->get_initial_condition() : RUVE_RTM_REG_IC_UNDEFINED;
}

struct FORWARD_IC_CASE {
    const char* name;
    bool a_inverted;
    bool b_inverted;
    RUVE_RTM_REG_INITIAL_CONDITION_ENUM expected;
};

TEST(RuveRtmInitialConditions, ForwardAcrossAndThroughInvertingWires) {
    const FORWARD_IC_CASE cases[] = {
        {"two plain registers", false, false, RUVE_RTM_REG_IC_LOW},
        {"one behind an inverting wire LUT", false, true, RUVE_RTM_REG_IC_LOW},
        {"both behind inverting wire LUTs", true, true, RUVE_RTM_REG_IC_HIGH},
    };
    for (const FORWARD_IC_CASE& c : cases) {
        SCOPED_TRACE(c.name);
        RTM_MODEL m;
        ASSERT_TRUE(m.ok());
        if (c.a_inverted) wire_between(m, "ra", "n", DB_DATA_A, "inv_a");
        if (c.b_inverted) wire_between(m, "rb", "n", DB_DATA_B, "inv_b");
        m.critical({"n"});
        m.snapshot();
        // The plan (a register behind a wire LUT does not drive n itself,
        // so the plan is built and committed here as a move would).
        RUVE_RTM_OP* op = mem_new_wrapper<RUVE_RTM_OP>(__FILE__, m.move("ra", RUVE_RTM_MOVE_FORWARD));
        m.rtm->build_retiming_fwd_comb_operation(op, m.atom("n"));
        ASSERT_TRUE(op->is_legal()) << RUVE_RTM_OP_FAILURE_string[op->get_failure_code()];
        RUVE_RTM_REG* out = op->get_reg_from_oterm(m.out("n"));
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->get_initial_condition(), c.expected);
        // Committed: each wire LUT reads its register's data source.
        EXPECT_TRUE(m.rtm->commit_retiming_operation(op));
        for (const char* wire : {"inv_a", "inv_b"}) {
            if (!ruve_timing_test::atom_named(m.netlist(), wire)) continue;
            EXPECT_EQ(moves_source_of(m.in(wire, DB_DATA_A)), m.atom(std::string(wire) == "inv_a" ? "a" : "b"));
        }
        EXPECT_EQ(m.new_cells_with_mask(stored(6, INVERTER)), c.expected == RUVE_RTM_REG_IC_HIGH ? 2 : 0);
        EXPECT_EQ(m.internal_errors(), LINES());
        m.expect_equivalent(c.name);
    }
}

TEST(RuveRtmInitialConditions, BackwardSearch) {
    {
        // NAND to a register powering up 0: 00, 10, 01 fail, 11 is taken;
        // both new registers are inverter, register, inverter.
        RTM_MODEL m;
        ASSERT_TRUE(m.ok());
        m.set_mask("n", NAND2);
        m.critical({"n"});
        m.snapshot();
        RUVE_RTM_OP op(m.move("rn", RUVE_RTM_MOVE_BACKWARD));
        m.rtm->build_retiming_bwd_comb_operation(&op, m.atom("n"));
        ASSERT_TRUE(op.is_legal());
        EXPECT_EQ(inserted_ic(&op, m.in("n", DB_DATA_A)), RUVE_RTM_REG_IC_HIGH);
        EXPECT_EQ(inserted_ic(&op, m.in("n", DB_DATA_B)), RUVE_RTM_REG_IC_HIGH);
        m.rtm->m_processed_carry_chains.clear();
        EXPECT_EQ(m.backward("rn"), 1);
        EXPECT_EQ(m.new_cells_with_mask(stored(6, INVERTER)), 4);
        m.expect_equivalent("NAND backward");
    }
    {
        // The second NAND input tied to VCC is held at 1 and gets no register.
        RTM_MODEL m;
        ASSERT_TRUE(m.ok());
        m.set_mask("n", NAND2);
        m.in("n", DB_DATA_B)->set_vcc();
        m.critical({"n"});
        m.snapshot();
        EXPECT_EQ(m.backward("rn"), 1);
        EXPECT_TRUE(m.in("n", DB_DATA_B)->is_vcc());
        EXPECT_EQ(m.new_cells_with_mask(stored(6, INVERTER)), 2);
        EXPECT_EQ(m.internal_errors(), LINES());
        m.expect_equivalent("NAND with a VCC input");
    }
    {
        // XOR of one signal on both inputs cannot give 1.
        RTM_MODEL m;
        ASSERT_TRUE(m.ok());
        m.set_mask("n", XOR2);
        m.link("ra", "n", DB_DATA_B);
        RUVE_RTM_OP op(m.move("rn", RUVE_RTM_MOVE_BACKWARD));
        op.set_ic_for_node(m.atom("n"), RUVE_RTM_REG_IC_HIGH);
        int carry = -1, share = -1;
        EXPECT_FALSE(m.rtm->compute_initial_condition_for_bwd_generic_carry_chain_pair(&op, m.atom("n"), nullptr, 0,
                                                                                      0, &carry, &share));
        // The whole move: XNOR of one signal cannot give rn's 0; the move
        // fails and changes nothing.
        m.set_mask("n", ~XOR2);
        m.critical({"n"});
        const std::string before = m.text();
        EXPECT_EQ(m.backward("rn"), 0);
        EXPECT_EQ(m.failures(), LINES{"BAD_IC"});
        EXPECT_EQ(m.text(), before);
    }
    {
        // A LUT without an entry takes the first candidate: all inputs 0.
        RTM_MODEL m;
        ASSERT_TRUE(m.ok());
        m.set_mask("n", NAND2);
        RUVE_RTM_OP op(m.move("rn", RUVE_RTM_MOVE_BACKWARD));
        for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B}) {
            RUVE_RTM_REG* reg = op.get_template_reg()->get_clone();
            reg->set_add_on_iterm(m.in("n", port));
            op.add_reg_to_insert(reg);
        }
        EXPECT_TRUE(m.rtm->compute_initial_condition_for_bwd_generic_carry_chain_pair(&op, m.atom("n"), nullptr, 0, 0,
                                                                                     nullptr, nullptr));
        EXPECT_EQ(inserted_ic(&op, m.in("n", DB_DATA_A)), RUVE_RTM_REG_IC_LOW);
        EXPECT_EQ(inserted_ic(&op, m.in("n", DB_DATA_B)), RUVE_RTM_REG_IC_LOW);
        // An input vector outside the six inputs is refused.
        int value = -1;
        m.rtm->compute_output_value(m.atom("n"), 64, 0, 0, &value, nullptr, nullptr);
        EXPECT_EQ(value, -1);
        EXPECT_EQ(m.internal_errors(), LINES{"index >= 0 && index < (1 << m_retimeable_iterms.size())"});
    }
}

TEST(RuveRtmInitialConditions, ArithmeticCells) {
    RTM_MODEL m;
    ASSERT_TRUE(m.ok());
    // F0 = A, F1 = B: with the share input open the share term is not F1 at
    // (A, B, C, F); connected, the share-in given.
    const std::vector<CDB_ATOM_NODE*> chain = add_chain(m, 3, 0x0000CCCC0000AAAAull);
    struct ROW {
        int cell;
        int index;
        int share_in;
        int value;
    } rows[] = {
        {0, 0, 1, 1},  // 0 + not F1(0) = 1
        {0, 2, 0, 0},  // 0 + not 1 = 0
        {0, 3, 0, 1},  // 1 + 0 = 1
        {0, 1, 0, 0},  // 1 + 1 = 2: sum bit 0
    };
    for (const ROW& r : rows) {
        int value = -1, carry = -1, share = -1;
        m.rtm->compute_output_value(chain[size_t(r.cell)], r.index, 0, r.share_in, &value, &carry, &share);
        EXPECT_EQ(value, r.value) << r.index;
    }
    ruve_test::connect(chain[0], DB_SHARE_OUT, chain[1], DB_SHARE_IN);
    for (int share_in : {0, 1}) {
        int value = -1;
        m.rtm->compute_output_value(chain[1], 0, 0, share_in, &value, nullptr, nullptr);
        EXPECT_EQ(value, share_in);
    }
    // Three cells in pair mode: the search covers them all.
    RUVE_RTM_OP op(m.move("s2", RUVE_RTM_MOVE_BACKWARD));
    m.rtm->m_critical_nodes.insert(chain[1]->get_id());
    m.rtm->build_retiming_bwd_comb_operation(&op, chain[1]);
    ASSERT_TRUE(op.is_legal()) << RUVE_RTM_OP_FAILURE_string[op.get_failure_code()];
    EXPECT_EQ(op.get_regs_to_insert().size(), 6u);
    for (const RUVE_RTM_REG* reg : op.get_regs_to_insert()) EXPECT_NE(reg->get_initial_condition(), RUVE_RTM_REG_IC_UNDEFINED);
    EXPECT_EQ(m.internal_errors(), LINES());
}

TEST(RuveRtmInitialConditions, LoneArithmeticCellTakesTheSum) {
    // n outside any chain uses only its sum: F0 = A, F1 = 0, so at all
    // inputs 0 the sum is 1 (the share term is not F1) while the whole
    // mask's entry is 0.
    RTM_MODEL m;
    ASSERT_TRUE(m.ok());
    m.atom("n")->set_lutmask(CDB_LUTMASK(6, stored_arithmetic(6, 0x000000000000AAAAull)), false);
    m.reg("rs");
    ruve_test::connect(m.atom("n"), DB_SUM_OUT, m.atom("rs"), DB_REGIN);
    m.link("rs", "z~comb", DB_DATA_A);
    m.link("a", "rn", DB_REGIN);
    m.critical({"n"});
    m.snapshot();
    RUVE_RTM_OP op(m.move("ra", RUVE_RTM_MOVE_FORWARD));
    m.rtm->build_retiming_fwd_comb_operation(&op, m.atom("n"));
    ASSERT_TRUE(op.is_legal()) << RUVE_RTM_OP_FAILURE_string[op.get_failure_code()];
    RUVE_RTM_REG* out = op.get_reg_from_oterm(m.atom("n")->get_output_term_by_type(DB_SUM_OUT, 0));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->get_initial_condition(), RUVE_RTM_REG_IC_HIGH);
    m.rtm->m_processed_carry_chains.clear();
    EXPECT_EQ(m.forward("ra"), 1);
    EXPECT_EQ(m.internal_errors(), LINES());
    m.expect_equivalent("forward across a lone arithmetic cell");
}

// ---- Carrying out ----

TEST(RuveRtmCommit, InsertionAndRemoval) {
    {
        // An inverted LUT input: the inversion moves into an inverter in
        // front of the new register.
        RTM_MODEL m;
        ASSERT_TRUE(m.ok());
        m.in("n", DB_DATA_A)->set_invert();
        m.set_mask("n", AND2);
        m.critical({"n"});
        m.snapshot();
        EXPECT_EQ(m.backward("rn"), 1);
        CDB_ATOM_ITERM* a = m.in("n", DB_DATA_A);
        EXPECT_FALSE(a->is_inverted());
        CDB_ATOM_NODE* reg = moves_source_of(a);
        ASSERT_TRUE(reg && reg->is_lcell_ff());
        CDB_ATOM_NODE* inverter = moves_source_of(reg->get_input_term_by_type(DB_REGIN, 0));
        ASSERT_TRUE(inverter && inverter->is_lcell_comb());
        EXPECT_EQ(moves_source_of(inverter->get_input_term_by_type(DB_DATA_A, 0)), m.atom("ra"));
        m.expect_equivalent("inverted input");
    }
    {
        // rb's data input tied to VCC: its bypassed input reads a new
        // constant-1 cell.  ra keeps its other fanout.
        RTM_MODEL m;
        ASSERT_TRUE(m.ok());
        m.in("rb", DB_REGIN)->set_vcc();
        m.link("ra", "y~comb", DB_DATA_B);
        m.critical({"n"});
        m.snapshot();
        EXPECT_EQ(m.forward("ra"), 1);
        EXPECT_EQ(m.new_cells_with_mask(~uint64_t(0)), 1);
        EXPECT_EQ(moves_source_of(m.in("y~comb", DB_DATA_B)), m.atom("ra"));
        EXPECT_EQ(m.out("ra")->get_number_of_fanout(), 1);
        EXPECT_EQ(m.lines_with("Created constant node < "), 1);
        m.expect_equivalent("VCC data input");
    }
    {
        // The new registers carry rn's controls with their inversions, but an
        // enable tied to VCC is left untied.
        RTM_MODEL m;
        ASSERT_TRUE(m.ok());
        m.in("rn", DB_CLOCK_ENABLE)->set_vcc();
        m.link("k", "rn", DB_SYNCH_CLEAR);
        m.in("rn", DB_SYNCH_CLEAR)->set_invert();
        m.critical({"n"});
        m.snapshot();
        EXPECT_EQ(m.backward("rn"), 1);
        for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B}) {
            CDB_ATOM_NODE* reg = moves_source_of(m.in("n", port));
            ASSERT_TRUE(reg && reg->is_lcell_ff());
            EXPECT_EQ(reg->get_power_up(), CDB_POWER_UP_LOW);
            CDB_ATOM_ITERM* sclr = reg->get_input_term_by_type(DB_SYNCH_CLEAR, 0);
            ASSERT_NE(sclr, nullptr);
            EXPECT_EQ(moves_source_of(sclr), m.atom("k"));
            EXPECT_TRUE(sclr->is_inverted());
            CDB_ATOM_ITERM* ena = reg->get_input_term_by_type(DB_CLOCK_ENABLE, 0);
            EXPECT_FALSE(ena && ena->is_connected());
            EXPECT_EQ(moves_source_of(reg->get_input_term_by_type(DB_CLOCK, 0)), moves_source_of(m.in("rn", DB_CLOCK)));
        }
        m.expect_equivalent("controls");
    }
}

TEST(RuveRtmCommit, NewRegistersStandForRegistersOfTheIterationStart) {
    // ra, rb -> n -> z (rn taken out) -> rz -> pin z.  rz moves back across
    // z, then the new register on z's A input moves back across n: its new
    // registers' root is rz's output.
    RTM_MODEL m;
    ASSERT_TRUE(m.ok());
    m.link("n", "z~comb", DB_DATA_A);
    CDB_ATOM_NODE* rz = m.reg("rz");
    CDB_ATOM_OTERM* zout = m.out("z~comb");
    for (CDB_ATOM_ITERM* fanout : zout->get_fanouts()) {
        fanout->disconnect_from_source(CDB_NET_ITERM::CONNECT_OPEN);
        fanout->insert_fanin(rz->get_output_term_by_type(DB_REG_OUT, 0));
    }
    m.link("z~comb", "rz", DB_REGIN);
    m.set_mask("z~comb", AND2);
    m.critical({"n", "z~comb"});
    m.snapshot();
    ASSERT_EQ(m.backward("rz"), 1);
    CDB_ATOM_NODE* q = moves_source_of(m.in("z~comb", DB_DATA_A));
    ASSERT_TRUE(q && q->is_lcell_ff());
    CDB_ATOM_OTERM* q_out = q->get_output_term_by_type(DB_REG_OUT, 0);
    EXPECT_TRUE(q_out->is_new());
    EXPECT_EQ(m.rtm->get_root_regout(q_out), rz->get_output_term_by_type(DB_REG_OUT, 0));
    ASSERT_EQ(m.backward(q->get_instance_name()->get_leaf()), 1);
    CDB_ATOM_NODE* q2 = moves_source_of(m.in("n", DB_DATA_A));
    ASSERT_TRUE(q2 && q2->is_lcell_ff());
    EXPECT_EQ(m.rtm->get_root_regout(q2->get_output_term_by_type(DB_REG_OUT, 0)),
              rz->get_output_term_by_type(DB_REG_OUT, 0));
    EXPECT_EQ(m.rtm->get_root_regout(m.out("ra")), m.out("ra"));
    EXPECT_EQ(m.internal_errors(), LINES());
    m.expect_equivalent("two backward moves");
}

}  // namespace
