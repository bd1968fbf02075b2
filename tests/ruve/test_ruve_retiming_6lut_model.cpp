// The 6-input-LUT retiming model on family 27 (natural masks) and family 6
// (mirrored masks): which cells and registers a push may take, the power-up
// values of the registers a push plans, register removal and the
// demultiplexing queue.  Every move that changes the netlist is simulated
// against the netlist before it and passes the netlist check.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cdbio/cdbio.h"
#include "suite/cfg/cfg.h"
#include "suite/cut/cut.h"
#include "suite/sim/sim.h"
#include "tests/ruve/ruve_bench_test_support.h"
#include "tests/ruve/ruve_log_spy.h"
#include "tests/ruve/ruve_retiming_6lut_test_support.h"
#include "tests/ruve/ruve_retiming_test_support.h"
#include "tests/ruve/ruve_timing_test_support.h"
#include "tests/scoped_temp_cwd.h"

using namespace ruve_test;
using namespace ruve_retiming_test;
using namespace ruve_retiming_6lut_test;


// ---------------------------------------------------------------------------
// Cells that may be crossed
// ---------------------------------------------------------------------------

TEST(RuveRetiming6LutModel, RetimableCellsByTheirOutputs) {
    // A fresh model per family keeps the edits below from leaking from one family into the other;
    // the trace scope names the family when a check fails.
    for (int family : FAMILIES) {
        SCOPED_TRACE(family);
        MODEL m(family);
        ASSERT_TRUE(m.ok());
        CDB_ATOM_NODE* n = m.atom("n");
        // is_retime_possible judges the cell for the direction this flag gives, so the same cell
        // is asked again after each flip.
        m.rt()->m_retime_backwards = false;
        EXPECT_TRUE(m.rt()->is_retime_possible(n));
        // Both the combinational and the sum output used: never.
        CDB_ATOM_NODE* sink = make_comb(m.netlist(), family, "sum_sink");
        ASSERT_TRUE(n->get_output_term_by_type(DB_SUM_OUT, 0) || n->add_output_term(DB_SUM_OUT, 0)) << "sum";
        CDB_ATOM_ITERM* sum_reader = connect(n, DB_SUM_OUT, sink, DB_DATA_A);
        ASSERT_TRUE(sum_reader && sum_reader->get_source()) << "sum";
        EXPECT_FALSE(m.rt()->is_retime_possible(n));
        m.rt()->m_retime_backwards = true;
        EXPECT_FALSE(m.rt()->is_retime_possible(n));
        // Only the reader goes; the sum output term stays on the cell. The forward check that
        // turns true again below therefore shows that an output term without fanout does not count
        // as used.
        sum_reader->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
        // No fanout at all: forward yes; backward only once the push holds
        // its register.
        m.in("rn", DB_REGIN)->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
        m.rt()->m_retime_backwards = false;
        EXPECT_TRUE(m.rt()->is_retime_possible(n));
        m.rt()->m_retime_backwards = true;
        m.rt()->m_push_reg_valid = false;
        EXPECT_FALSE(m.rt()->is_retime_possible(n));
        m.rt()->m_push_reg_valid = true;
        EXPECT_TRUE(m.rt()->is_retime_possible(n));
        // An inverter is never crossed.
        m.rt()->disconnect(m.in("n", DB_DATA_B));
        // With B open, A is the one input left of the two. 0x5555... has a 1 where address bit 0
        // is 0, which is NOT A; 0xAAAA... below has a 1 where that bit is 1, which is A itself.
        m.set_mask("n", 0x5555555555555555ull);
        EXPECT_TRUE(m.rt()->is_inverter(n));
        EXPECT_FALSE(m.rt()->is_retime_possible(n));
        // A buffer has one input too but may be crossed, so it is the inversion and not the input
        // count that refuses. The push is still backward with its register held, as set above.
        m.set_mask("n", 0xAAAAAAAAAAAAAAAAull);
        EXPECT_FALSE(m.rt()->is_inverter(n));
        EXPECT_TRUE(m.rt()->is_retime_possible(n));
        EXPECT_EQ(m.internal_errors(), std::vector<std::string>());
    }
}

TEST(RuveRetiming6LutModel, ConstantAnswers) {
    MODEL m(27);
    ASSERT_TRUE(m.ok());
    CDB_ATOM_NODE* n = m.atom("n");
    int count = 0;
    DB_INPUT_PORT_TYPE ports[16];
    // The count comes back through the pointer and the ports in order from A to G; the array has
    // room for 16, but only the first seven entries have a meaning here.
    m.rt()->set_ports_number_and_names(n, &count, ports);
    ASSERT_EQ(count, 7);
    EXPECT_EQ(ports[0], DB_DATA_A);
    EXPECT_EQ(ports[6], DB_DATA_G);
    EXPECT_FALSE(m.rt()->has_embedded_kesmin_reg(n));
    EXPECT_EQ(m.rt()->get_belvick_sumout(n), nullptr);
    CDB_ATOM_OTERM* sum = n->add_output_term(DB_SUM_OUT, 0);
    // The getter finds the term as soon as it exists, with no reader attached to it.
    EXPECT_EQ(m.rt()->get_belvick_sumout(n), sum);
    EXPECT_EQ(m.internal_errors(), std::vector<std::string>());
    // A missing count pointer is reported as an internal error under the parameter's own name
    // instead of being written through. The list was empty just before, so the single entry
    // belongs to this call.
    m.rt()->set_ports_number_and_names(n, nullptr, ports);
    EXPECT_EQ(m.internal_errors(), std::vector<std::string>{"num_forward_push_ports_ret"});
}

// ---------------------------------------------------------------------------
// The registers a push takes
// ---------------------------------------------------------------------------

TEST(RuveRetiming6LutModel, ForwardPushRefusals) {
    for (int family : FAMILIES) {
        SCOPED_TRACE(family);
        MODEL m(family);
        ASSERT_TRUE(m.ok());
        RETIME_REG reg;
        CDB_ATOM_ITERM* into_a = m.in("n", DB_DATA_A);
        // A successful call also books its result: the register goes into m_tmp_regs_to_remove and
        // the input into m_reconnect_iterms. A second request for the same register, as when two
        // inputs of a cell share it, still answers true and only notes that it was booked.
        EXPECT_TRUE(m.rt()->forward_push_get_reg(into_a, &reg));
        EXPECT_TRUE(m.rt()->m_tmp_regs_to_remove.contains(m.atom("ra")));
        EXPECT_TRUE(m.rt()->m_reconnect_iterms.count(into_a));
        EXPECT_TRUE(m.rt()->forward_push_get_reg(into_a, &reg));
        EXPECT_TRUE(m.traced("FP: Already Deleted"));
        m.rt()->init_retiming_move();

        // A live synchronous load.
        m.in("ra", DB_SYNCH_LOAD)->insert_fanin(m.out("kb~comb"));
        m.in("ra", DB_SYNCH_DATA)->insert_fanin(m.out("kb~comb"));
        // The 6-LUT class pushes it into a plain LUT with load pushing on;
        // the dorrel leaf never does.
        const char* const complex_line = family == 27 ? "FP: REG-COMPLEX" : "FP: REG-COMPLEX on chain";
        m.rt()->m_sload_push = false;
        // The mark limits the count to lines written after it. traced() looks at the trace without
        // such a mark, so checks that expect the same text more than once count from a mark.
        size_t from = m.trace_mark();
        EXPECT_FALSE(m.rt()->is_forward_push_get_reg_possible(into_a));
        EXPECT_EQ(m.lines_since(from, complex_line), 1);
        m.rt()->m_sload_push = true;
        // Family 6 gives true and family 27 false here; with load pushing off, just above, both
        // refuse with one line of their own wording.
        EXPECT_EQ(m.rt()->is_forward_push_get_reg_possible(into_a), family != 27);
        // ... but not into a carry-chain cell.
        CDB_ATOM_NODE* next = m.chain_after("n", "chain_next");
        from = m.trace_mark();
        EXPECT_FALSE(m.rt()->is_forward_push_get_reg_possible(into_a));
        EXPECT_EQ(m.lines_since(from, complex_line), 1);
        // The chain link and the load are undone before the next case, so that each later refusal
        // has one cause.
        next->get_input_term_by_type(DB_CARRY_IN, 0)->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
        m.in("ra", DB_SYNCH_LOAD)->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
        m.in("ra", DB_SYNCH_DATA)->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);

        // A constant data input: refused without a line.
        CDB_ATOM_OTERM* a_pin = m.in("ra", DB_REGIN)->get_source();
        for (bool vcc : {true, false}) {
            if (vcc)
                m.in("ra", DB_REGIN)->set_vcc();
            else
                m.in("ra", DB_REGIN)->set_gnd();
            // The prefix covers the wording of all the forward refusals checked in this test, so a
            // zero count means that none of them was given as the reason.
            from = m.trace_mark();
            EXPECT_FALSE(m.rt()->is_forward_push_get_reg_possible(into_a));
            EXPECT_EQ(m.lines_since(from, "FP:"), 0);
        }
        // Polarity is cleared before the driver returns, because a tie to a constant may leave the
        // input inverted. The check that follows proves that ra is a plain, movable register
        // again.
        m.in("ra", DB_REGIN)->set_inverted(false);
        m.in("ra", DB_REGIN)->insert_fanin(a_pin);
        EXPECT_TRUE(m.rt()->is_forward_push_get_reg_possible(into_a));

        // Powered up high, an inverted input, a register behind a LUT.
        m.atom("ra")->set_power_up(CDB_POWER_UP_HIGH);
        EXPECT_FALSE(m.rt()->is_forward_push_get_reg_possible(into_a));
        // Each property is put back before the next one is changed; otherwise a later refusal
        // could come from an earlier edit.
        m.atom("ra")->set_power_up(CDB_POWER_UP_DONT_CARE);
        into_a->set_inverted(true);
        EXPECT_FALSE(m.rt()->is_forward_push_get_reg_possible(into_a));
        into_a->set_inverted(false);
        from = m.trace_mark();
        EXPECT_FALSE(m.rt()->is_forward_push_get_reg_possible(m.in("z~comb", DB_DATA_B)));
        EXPECT_EQ(m.lines_since(from, "FP: NON-LCELL"), 1);
        from = m.trace_mark();
        // rw's data input is driven by the LUT w through its combinational output, so there is no
        // register output to take, which the line names as the reason.
        EXPECT_FALSE(m.rt()->is_forward_push_get_reg_possible(m.in("rw", DB_REGIN)));
        EXPECT_EQ(m.lines_since(from, "FP: NON_REGOUT"), 1);
        // m_regs_to_remove is filled by hand here. A register in it is already spoken for and may
        // not be taken a second time; the set is cleared again so that it does not hide the reason
        // of the last refusal.
        m.rt()->m_regs_to_remove.insert(m.atom("ra"));
        EXPECT_FALSE(m.rt()->is_forward_push_get_reg_possible(into_a));
        EXPECT_TRUE(m.traced("FP: DELETE-SET"));
        m.rt()->m_regs_to_remove.clear();

        // A register whose enable its own output drives never moves.
        connect(m.atom("ra"), DB_REG_OUT, m.atom("ra"), DB_CLOCK_ENABLE);
        EXPECT_TRUE(m.rt()->has_self_control_loop(m.atom("ra")));
        EXPECT_FALSE(m.rt()->is_forward_push_get_reg_possible(into_a));
        // Asked at its own data input, a register normally answers with its own output, as the
        // wire LUT test below shows for rw. The enable loop turns that into null, so the backward
        // direction refuses too.
        EXPECT_EQ(m.rt()->backward_push_get_reg(m.in("ra", DB_REGIN), &reg, true), nullptr);
        EXPECT_EQ(m.internal_errors(), std::vector<std::string>());
    }
}

TEST(RuveRetiming6LutModel, RegisterBehindAWireLut) {
    for (int family : FAMILIES) {
        SCOPED_TRACE(family);
        MODEL m(family);
        ASSERT_TRUE(m.ok());
        RETIME_REG reg;
        CDB_ATOM_ITERM* into_w = m.in("w", DB_DATA_A);
        const struct {
            uint64_t natural;
            bool clear_low;
        } rows[] = {{0xAAAAAAAAAAAAAAAAull, true}, {0x5555555555555555ull, false}};
        for (const auto& row : rows) {
            m.set_mask("w", row.natural);
            // The field starts with the opposite of the expected value, so a call that returns the
            // register but forgets to fill in clear_low fails the check below.
            reg.clear_low = !row.clear_low;
            // The question is put at w's input, yet the answer is the output of the register
            // behind w. With the mask 0x5555... w inverts: rw powering up at 0 equals a register
            // in front of w powering up at 1, hence clear_low false. With 0xAAAA... the value
            // passes unchanged.
            EXPECT_EQ(m.rt()->backward_push_get_reg(into_w, &reg, true), m.out("rw"));
            EXPECT_EQ(reg.clear_low, row.clear_low) << std::hex << row.natural;
            EXPECT_EQ(m.rt()->is_wire_lut_inverting(m.atom("w")), !row.clear_low);
        }
        // The register read directly, and a LUT with two fanouts.
        EXPECT_EQ(m.rt()->backward_push_get_reg(m.in("rw", DB_REGIN), &reg, true), m.out("rw"));
        // Once y reads w as well, rw no longer stands on every path out of w, so it cannot
        // represent a register in front of w.
        connect(m.atom("w"), DB_COMB_OUT, m.atom("y~comb"), DB_DATA_C);
        EXPECT_EQ(m.rt()->backward_push_get_reg(into_w, &reg, true), nullptr);
        EXPECT_EQ(m.internal_errors(), std::vector<std::string>());
    }
}

namespace {

// A multiplier "mult" whose DB_DATA_A bit 0 reads register "ra"; that input.
CDB_ATOM_ITERM* add_multiplier_read_from_ra(MODEL* m, CDB_ATOM_NODE** mac_out = nullptr) {
    CDB_ATOM_NODE* mac =
        add_atom(m->netlist(), CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_MAC_MULT"), "mult", DB_DATA_OUT);
    CDB_ATOM_ITERM* a0 = mac->add_input_term(DB_DATA_A, 0);
    // If the term could not be made, the multiplier stays unconnected and null is returned;
    // callers must check for that before they use the input.
    if (a0) a0->insert_fanin(m->out("ra"));
    if (mac_out) *mac_out = mac;
    return a0;
}

}  // namespace

TEST(RuveRetiming6LutModel, MacInputRegisterAgainstTheMinimalModel) {
    MODEL m(27);
    ASSERT_TRUE(m.ok());
    // Without this switch the multiplier's input would not get the MAC check whose trace lines are
    // expected below.
    m.rt()->m_mac_retiming_enabled = true;
    CDB_ATOM_NODE* mac = nullptr;
    CDB_ATOM_ITERM* a0 = add_multiplier_read_from_ra(&m, &mac);
    ASSERT_NE(a0, nullptr);
    RETIME_REG reg;
    // Each row breaks one condition. Mode 8 is tried with a registered input, so the missing
    // register cannot be the cause there; mode 0 is tried with an unregistered one.
    const struct {
        int mode;
        bool registered;
        const char* line;
    } rows[] = {
        {8, true, "MAC_6LUT: backward_push_get_reg is failing because of DYNAMIC mode"},
        {0, false, "MAC_6LUT: backward_push_get_reg is failing because MAC input has no register"},
    };
    for (const auto& row : rows) {
        static_cast<CDB_ATOM_MAC*>(mac)->set_mode(row.mode);
        // The port's clock index tells whether the input is registered: -1 means it has no
        // register, 1 gives it one.
        CUT_MAC_UTIL::set_input_port_clock(mac, DB_DATA_A, row.registered ? 1 : -1);
        EXPECT_EQ(m.rt()->backward_push_get_reg(a0, &reg, true), nullptr) << row.line;
        EXPECT_TRUE(m.traced(row.line));
    }
    EXPECT_EQ(m.internal_errors(), std::vector<std::string>());
}

// find_reusable_register skips the fanouts backward_push_never_gets_reg
// names: on every input of the model such a fanout gets no register from
// backward_push_get_reg, and the skipped call would have written no trace
// line and reported nothing.  A wire LUT's input and a register's data input
// are kept, as is a multiplier input while MAC retiming is on (its check
// writes trace lines).
TEST(RuveRetiming6LutModel, SkippedFanoutsHoldNoRegister) {
    for (int family : FAMILIES) {
        SCOPED_TRACE(family);
        MODEL m(family);
        ASSERT_TRUE(m.ok());
        m.rt()->m_mac_retiming_enabled = true;
        CDB_ATOM_ITERM* a0 = add_multiplier_read_from_ra(&m);
        ASSERT_NE(a0, nullptr);
        EXPECT_FALSE(m.rt()->backward_push_never_gets_reg(a0));
        EXPECT_FALSE(m.rt()->backward_push_never_gets_reg(m.in("w", DB_DATA_A)));
        EXPECT_FALSE(m.rt()->backward_push_never_gets_reg(m.in("rw", DB_REGIN)));
        // The inputs are gathered before any of them is asked; empty slots of a cell's term list
        // are left out.
        std::vector<CDB_ATOM_ITERM*> inputs;
        for (CDB_ATOM_NODE* node : *m.netlist())
            for (CDB_ATOM_ITERM* iterm : node->get_input_terms())
                if (iterm) inputs.push_back(iterm);
        int skipped = 0;
        for (CDB_ATOM_ITERM* iterm : inputs) {
            // The promise runs one way. An input that is not skipped may still yield no register,
            // so nothing is checked for it.
            if (!m.rt()->backward_push_never_gets_reg(iterm)) continue;
            ++skipped;
            const std::string where = "atom " + std::to_string(iterm->get_my_node()->get_id()) + " port " +
                                      std::to_string(static_cast<int>(iterm->get_port_type()));
            const size_t from = m.trace_mark();
            // A new record for each input, so nothing found for one can be mistaken for the result
            // of the next.
            RETIME_REG reg;
            EXPECT_EQ(m.rt()->backward_push_get_reg(iterm, &reg, true), nullptr) << where;
            EXPECT_EQ(m.lines_since(from, ""), 0) << where;
        }
        // Guards against passing with nothing tested: if no input were ever skipped, the loop
        // above would check nothing.
        EXPECT_GT(skipped, 0);
        EXPECT_EQ(m.internal_errors(), std::vector<std::string>());
    }
}

namespace {

// The register search of a backward push and its refusal by control drivers
// (protected in the engine).
struct REUSE_ACCESS : RUVE_RETIMING {
    // Naming the protected member through the derived class is what makes taking its address
    // legal. The resulting pointer belongs to the base class, so it can be applied to an engine of
    // either family; no REUSE_ACCESS object is ever created.
    static CDB_ATOM_OTERM* find(RUVE_RETIMING* rt, CDB_ATOM_ITERM* iterm, const RETIME_REG& reg) {
        return (rt->*(&REUSE_ACCESS::find_reusable_register))(iterm, reg, false);
    }
    static bool refuses(RUVE_RETIMING* rt, CDB_ATOM_ITERM* fanout, const RETIME_REG& reg) {
        return (rt->*(&REUSE_ACCESS::lends_no_compatible_register))(fanout, reg);
    }
};

}  // namespace

// find_reusable_register refuses a register whose clock, enable or clears
// have other drivers without asking backward_push_get_reg, where that call is
// silent, and tries the fanouts of a source of eight or more from a list
// kept across edits.  ra feeds n, a multiplier (MAC retiming on: its check
// writes trace lines), a wire LUT wa in front of a register on ra's clock,
// then eight registers.  Seeded edits: a control input of one of the eight
// gets another driver, ra itself, the register's own output, opens, is tied
// or inverted; a register's data input moves between ra and rb; wa reads a
// second signal or not.  After each, for a register like one of the eight:
// every fanout of ra the refusal names gets no compatible register from the
// full check, which writes nothing, and the search answers the same through
// the list, with and without the refusal, as the plain walk does.
TEST(RuveRetiming6LutModel, ReuseSearchShortcutsAnswerAsThePlainWalk) {
    // The four control inputs that the edits below may change. A lent register has to match the
    // wanted one in these signals, so changing them moves registers in and out of compatibility.
    const DB_INPUT_PORT_TYPE ports[] = {DB_CLOCK, DB_CLOCK_ENABLE, DB_CLEAR, DB_SYNCH_CLEAR};
    for (int family : FAMILIES) {
        SCOPED_TRACE(family);
        MODEL m(family);
        ASSERT_TRUE(m.ok());
        m.rt()->m_mac_retiming_enabled = true;
        ASSERT_NE(add_multiplier_read_from_ra(&m), nullptr);
        CDB_ATOM_NODE* wire = make_comb(m.netlist(), family, "wa");
        connect(m.atom("ra"), DB_REG_OUT, wire, DB_DATA_A);
        // The mask is A, so wa passes ra unchanged and its register rwa can be found behind it as
        // if it read ra directly.
        m.set_mask("wa", 0xAAAAAAAAAAAAAAAAull);
        m.adopt(wire);
        m.register_output(wire, DB_COMB_OUT, "rwa");
        std::vector<CDB_ATOM_NODE*> regs;
        // With n, the multiplier and wa, ra starts with eleven data readers, above the limit of
        // eight from which the list is used. Edits can cross that limit: with four of these
        // registers moved to rb and no control input reading ra, seven are left.
        for (int i = 0; i < 8; ++i)
            regs.push_back(m.register_output(m.atom("ra"), DB_REG_OUT, "r" + std::to_string(i)));
        // ra's own clock comes first, so a random edit can also give a register back a clock that
        // matches. The last entry lets ra drive a control input, which adds fanouts to the very
        // source being searched.
        const std::vector<CDB_ATOM_OTERM*> drivers = {m.in("ra", DB_CLOCK)->get_source(), m.out("kb"), m.out("rb"),
                                                      m.out("ra")};
        // The search starts from this input and looks among the other fanouts of its source. No
        // edit below touches n, so the pointer and its source stay valid for all steps.
        CDB_ATOM_ITERM* into_n = m.in("n", DB_DATA_A);
        ASSERT_EQ(into_n->get_source(), m.out("ra"));
        // Both switches are set on each call, so the three searches of a step differ only in the
        // shortcuts they use and not in what an earlier call left behind.
        auto find = [&](bool lists, bool refusal, const RETIME_REG& reg) {
            m.rt()->m_never_gets_reg_follows_stamps = lists;
            m.rt()->m_names_quiet_reg_nodes = refusal;
            return REUSE_ACCESS::find(m.rt(), into_n, reg);
        };
        // The seed is the family number and the generator's sequence is fixed by the C++ standard,
        // so a failing step can be repeated exactly.
        std::mt19937 random{static_cast<unsigned>(family)};
        int refused = 0, reused = 0;
        // Edits are not undone between steps. They pile up, which tests the kept list against a
        // netlist that drifts away from its starting state.
        for (int step = 0; step < 300; ++step) {
            CDB_ATOM_NODE* r = regs[random() % regs.size()];
            CDB_ATOM_ITERM* t = m.in(leaf_of(r), ports[random() % 4]);
            switch (random() % 8) {
                case 0: t->insert_fanin(drivers[random() % drivers.size()]); break;
                // The register then controls itself, the kind of loop that has_self_control_loop
                // looks for on the enable.
                case 1: t->insert_fanin(r->get_output_term_by_type(DB_REG_OUT, 0)); break;
                case 2: t->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN); break;
                case 3: t->set_gnd(); break;
                case 4: t->set_vcc(); break;
                case 5: t->set_inverted(!t->is_inverted()); break;
                case 6: {
                    CDB_ATOM_ITERM* data = m.in(leaf_of(r), DB_REGIN);
                    // Toggles the data input between the two sources. Moving to rb takes the
                    // register out of ra's fanouts and moving back adds it again, so the list must
                    // notice both a lost and a new fanout.
                    data->insert_fanin(data->get_source() == m.out("ra") ? m.out("rb") : m.out("ra"));
                    break;
                }
                default: {
                    // wa's mask depends on A alone, so connecting B changes no value in the
                    // circuit. It changes only how many inputs are connected, and with that
                    // whether wa still counts as a wire LUT.
                    CDB_ATOM_ITERM* b = m.in("wa", DB_DATA_B);
                    if (b->get_source())
                        b->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
                    else
                        b->insert_fanin(m.out("kb"));
                    break;
                }
            }
            // The wanted register is read after the edit, from any of the eight, including the one
            // just changed or one that now reads rb. It thus carries whatever odd controls have
            // built up so far.
            const RETIME_REG reg = m.rt()->get_reg_at_node(regs[random() % regs.size()]);
            for (CDB_ATOM_ITERM* fanout = m.out("ra")->get_first_fanout(); fanout; fanout = fanout->get_next_fanout()) {
                // As with the skipped fanouts, only a refusal makes a promise; a fanout that is
                // not refused goes on to the full check in the search and is not judged here.
                if (!REUSE_ACCESS::refuses(m.rt(), fanout, reg)) continue;
                ++refused;
                const size_t from = m.trace_mark();
                RETIME_REG found;
                CDB_ATOM_OTERM* candidate = m.rt()->backward_push_get_reg(fanout, &found, false);
                // The full check may still find a register. The refusal claims only that it would
                // not be compatible, so a candidate with other controls is no contradiction.
                EXPECT_FALSE(candidate && m.rt()->reg_compatible(reg, found))
                    << step << " " << leaf_of(fanout->get_my_node());
                EXPECT_EQ(m.lines_since(from, ""), 0) << step;
            }
            // The reference answer: both shortcuts off. The two searches after it add first the
            // list and then the refusal, so a mismatch shows which of them changed the result.
            CDB_ATOM_OTERM* plain = find(false, false, reg);
            EXPECT_EQ(find(true, false, reg), plain) << step;
            EXPECT_EQ(find(true, true, reg), plain) << step;
            // Counts the steps in which a register was really found; agreement on null alone would
            // prove little.
            if (plain) ++reused;
        }
        // Shows that the list was built and used at some point, so the comparison did not run
        // through the plain walk alone.
        EXPECT_TRUE(m.rt()->m_reuse_fanouts && m.rt()->m_reuse_fanouts->is_started());
        EXPECT_GT(refused, 0);
        EXPECT_GT(reused, 0);
        EXPECT_EQ(m.internal_errors(), std::vector<std::string>());
    }
}

// ---------------------------------------------------------------------------
// Criticality, fanin cones and the slack test
// ---------------------------------------------------------------------------

TEST(RuveRetiming6LutModel, FaninConeOfFiveLevels) {
    for (int family : FAMILIES) {
        SCOPED_TRACE(family);
        // A chain of eight ANDs, l1 to l7 and then y, deeper than the walk may go, so that the
        // place where it stops can be seen.
        MODEL m(family,
                ".model cone\n.inputs a b clk\n.outputs y\n.latch a ra re clk 0\n"
                ".names ra b l1\n11 1\n.names l1 b l2\n11 1\n.names l2 b l3\n11 1\n.names l3 b l4\n11 1\n"
                ".names l4 b l5\n11 1\n.names l5 b l6\n11 1\n.names l6 b l7\n11 1\n.names l7 b y\n11 1\n.end\n");
        ASSERT_TRUE(m.ok());
        NODE_SET cone;
        // The last argument is the level to start from. Levels 0 to 4 take one cell each: l7, l6,
        // l5, l4 and l3. At level 5 the walk stops, so l2 and l1 stay out.
        m.rt()->insert_non_crit_fanins(m.atom("y~comb"), DB_DATA_A, &cone, 0);
        std::vector<std::string> names;
        for (CDB_ATOM_NODE* node : cone) names.push_back(leaf_of(node));
        EXPECT_EQ(names, (std::vector<std::string>{"l7", "l6", "l5", "l4", "l3"}));
        NODE_SET deep;
        // Started at level 5, the walk is already at its limit and adds not even l7, the direct
        // driver.
        m.rt()->insert_non_crit_fanins(m.atom("y~comb"), DB_DATA_A, &deep, 5);
        EXPECT_TRUE(deep.empty());
        EXPECT_EQ(m.internal_errors(), std::vector<std::string>());
    }
}

TEST(RuveRetiming6LutModel, SlackTestOfARegister) {
    // rn has one connection in and two out, so its output side needs a choice between two slack
    // ratios.
    MODEL m(27, ".model s\n.inputs a c d clk\n.outputs z v\n.latch a ra re clk 0\n.names ra n\n1 1\n"
                ".latch n rn re clk 0\n.names rn c z\n11 1\n.names rn d v\n11 1\n.end\n");
    ASSERT_TRUE(m.ok());
    RUVE_TIMING* timing = m.placed->api->get_fsyn_timing();
    CDB_ATOM_OTERM* rn = m.out("rn");
    ASSERT_EQ(rn->get_number_of_fanout(), 2);
    TDB_EDGE* in_edge = ruve_timing_test::edge_into(timing, m.in("rn", DB_REGIN));
    TDB_EDGE* out1 = ruve_timing_test::edge_into(timing, rn->get_first_fanout());
    TDB_EDGE* out2 = ruve_timing_test::edge_into(timing, rn->get_first_fanout()->get_next_fanout());
    ASSERT_TRUE(in_edge && out1 && out2);
    // The ratios are set by hand so that the smaller output ratio, 0.3, has to decide. Adding the
    // margin 0.05 gives 0.35, below the input's 0.4; with the average or the larger output ratio
    // the first answer would be false.
    in_edge->set_slack_ratio(0.4f);
    out1->set_slack_ratio(0.3f);
    out2->set_slack_ratio(0.5f);
    CDB_ATOM_NODE* reg = m.atom("rn");
    EXPECT_TRUE(m.rt()->oslack_less_islack(reg, 0.05, false));  // 0.4 > 0.35
    // 0.3 + 0.15 = 0.45 is above the input's 0.4, so the larger margin turns the answer.
    EXPECT_FALSE(m.rt()->oslack_less_islack(reg, 0.15, false));
    // With the last argument true, the critical threshold is asked before the ratios are compared.
    // At 0.125 neither side is below it; backward this means false, even though the same margin
    // gave true above.
    BASE_ACCESS::srt(m.rt()) = 0.125;
    m.rt()->m_retime_backwards = true;
    EXPECT_FALSE(m.rt()->oslack_less_islack(reg, 0.05, true));
    EXPECT_TRUE(m.traced("oslack_less_islack () [backward pushing]: output slack ratio is not below threshold, "
                              "so returning FALSE regardless of actual slack ratios"));
    // The forward direction looks at the input side, 0.4 against 0.125, and answers true. The
    // comparison of ratios would also give true here, so the trace line is what shows that the
    // threshold decided.
    m.rt()->m_retime_backwards = false;
    EXPECT_TRUE(m.rt()->oslack_less_islack(reg, 0.05, true));
    EXPECT_TRUE(m.traced("[forward pushing]: input slack ratio is not below threshold"));
    // An output ratio equal to the threshold: false backward, whatever the ratios.
    m.rt()->m_retime_backwards = true;
    // The float literal gives exactly the value stored on the edge, so this is a true tie. The
    // input ratio of 0.9 would win the comparison easily, so the false below can come only from
    // the threshold.
    BASE_ACCESS::srt(m.rt()) = 0.3f;
    in_edge->set_slack_ratio(0.9f);
    EXPECT_FALSE(m.rt()->oslack_less_islack(reg, 0.0, true));
    // Now 0.3 is below the threshold and the ratios are compared: 0.9 is above 0.3, so the answer
    // is true.
    BASE_ACCESS::srt(m.rt()) = 0.31;
    EXPECT_TRUE(m.rt()->oslack_less_islack(reg, 0.0, true));
    EXPECT_EQ(m.internal_errors(), std::vector<std::string>());
}

TEST(RuveRetiming6LutModel, CriticalInputs) {
    MODEL m(27);
    ASSERT_TRUE(m.ok());
    RUVE_TIMING* timing = m.placed->api->get_fsyn_timing();
    CDB_ATOM_NODE* n = m.atom("n");
    TDB_EDGE* a_edge = ruve_timing_test::edge_into(timing, m.in("n", DB_DATA_A));
    TDB_EDGE* b_edge = ruve_timing_test::edge_into(timing, m.in("n", DB_DATA_B));
    ASSERT_TRUE(a_edge && b_edge);
    // Connections count as critical below this ratio: 0.5 on both inputs does not reach it, while
    // 0.1 on B alone is enough to mark the whole cell.
    BASE_ACCESS::srt(m.rt()) = 0.2;
    a_edge->set_slack_ratio(0.5f);
    b_edge->set_slack_ratio(0.5f);
    EXPECT_FALSE(m.rt()->has_critical_inputs(n));
    b_edge->set_slack_ratio(0.1f);
    EXPECT_TRUE(m.rt()->has_critical_inputs(n));
    // A critical G alone does not count (with threshold 1 every
    // connection is critical).
    CDB_ATOM_OTERM* source = m.in("n", DB_DATA_B)->get_source();
    m.in("n", DB_DATA_A)->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
    m.in("n", DB_DATA_B)->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
    CDB_ATOM_ITERM* g_term = n->add_input_term(DB_DATA_G);
    ASSERT_NE(g_term, nullptr);
    g_term->insert_fanin(source);
    // The new connections have no ratio set by hand, so the threshold is raised instead. The check
    // on G shows that it is critical by itself, which leaves its port as the reason why the cell
    // is not.
    BASE_ACCESS::srt(m.rt()) = 1.0;
    EXPECT_TRUE(m.rt()->is_connected_and_critical(n, DB_DATA_G));
    EXPECT_FALSE(m.rt()->has_critical_inputs(n));
    m.in("n", DB_DATA_F)->insert_fanin(source);
    EXPECT_TRUE(m.rt()->has_critical_inputs(n));
    EXPECT_EQ(m.internal_errors(), std::vector<std::string>());
}

// ---------------------------------------------------------------------------
// Power-up values of a backward push outside carry chains
// ---------------------------------------------------------------------------

TEST(RuveRetiming6LutModel, BackwardPatternsByNumberOfOnes) {
    const int A = DB_DATA_A, B = DB_DATA_B, E = DB_DATA_E, G = DB_DATA_G;
    // The new registers must make n output rn's power-up value. AND gives 0 with A = B = 0, but 1
    // only with both at 1; NOT A gives 0 with A at 1 while B stays 0; a constant 1 can never give
    // 0. Where B is tied to GND but must start at 1, it takes a register that powers up high and
    // then loads 0; where it must start at 0, the tie is enough.
    const struct {
        const char* what;
        uint64_t natural;
        bool clear_low;
        int tie_b;  // -1 driven, 0 GND, 1 VCC, 2 open
        // The masks of these rows do not depend on E or G, so both get registers that power up low
        // whatever value is asked of A and B.
        bool extended;  // E and G driven as well
        bool ok;
        // Port and clear_low for each planned register, in the order planned() returns them; a
        // port that needs no register is absent.
        std::vector<std::pair<int, bool>> plan;
    } rows[] = {
        {"AND, clear low", 0x8888888888888888ull, true, -1, false, true, {{A, true}, {B, true}}},
        {"AND, clear high", 0x8888888888888888ull, false, -1, false, true, {{A, false}, {B, false}}},
        {"NOT A, clear low", 0x5555555555555555ull, true, -1, false, true, {{A, false}, {B, true}}},
        {"constant 1", ~uint64_t(0), true, -1, false, false, {}},
        {"B, B tied to GND", 0xCCCCCCCCCCCCCCCCull, false, 0, false, true, {{A, true}, {B, false}}},
        {"AND, B tied to GND", 0x8888888888888888ull, true, 0, false, true, {{A, true}}},
        {"AND, B tied to VCC, clear high", 0x8888888888888888ull, false, 1, false, true, {{A, false}}},
        // An open input reads 0 and takes no register.
        {"B, B open, clear high", 0xCCCCCCCCCCCCCCCCull, false, 2, false, false, {}},
        {"A or B, B open, clear high", 0xEEEEEEEEEEEEEEEEull, false, 2, false, true, {{A, false}}},
        {"AND, B open, clear low", 0x8888888888888888ull, true, 2, false, true, {{A, true}}},
        {"AND, extended mode, clear low", 0x8888888888888888ull, true, -1, true, true,
         {{A, true}, {B, true}, {E, true}, {G, true}}},
        {"AND, extended mode, clear high", 0x8888888888888888ull, false, -1, true, true,
         {{A, false}, {B, false}, {E, true}, {G, true}}},
    };
    for (int family : FAMILIES) {
        for (const auto& row : rows) {
            SCOPED_TRACE(testing::Message() << family << " " << row.what);
            MODEL m(family);
            ASSERT_TRUE(m.ok());
            m.set_mask("n", row.natural);
            if (row.tie_b == 0) m.in("n", DB_DATA_B)->set_gnd();
            if (row.tie_b == 1) m.in("n", DB_DATA_B)->set_vcc();
            if (row.tie_b == 2) m.rt()->disconnect(m.in("n", DB_DATA_B));
            if (row.extended) {
                m.in("n", DB_DATA_E)->insert_fanin(m.out("kb~comb"));
                m.in("n", DB_DATA_G)->insert_fanin(m.out("kb~comb"));
            }
            // Taken after the mask and the ties are in place, so the later simulation compares the
            // move alone and not the setup of the row.
            m.snapshot();
            RETIME_REG reg = m.rt()->get_reg_at_node(m.atom("rn"));
            // Only the copy handed to the planner changes; rn in the netlist keeps its own
            // power-up value. That is enough to test the plan for both values.
            reg.clear_low = row.clear_low;
            EXPECT_EQ(m.rt()->backward_push_create_regs_normal_mode(m.atom("n"), reg), row.ok);
            EXPECT_EQ(m.planned(), row.plan);
            // The failure line has to appear exactly when the search fails, so a plan that
            // succeeds must not have logged it either.
            EXPECT_EQ(m.traced("2. FAILED IC {"), !row.ok);
            EXPECT_EQ(m.internal_errors(), std::vector<std::string>());
            // The move itself, for the register that really powers up low.
            if (row.ok && row.clear_low) {
                EXPECT_TRUE(m.backward_move("n", "rn"));
                m.expect_equivalent(row.what);
            }
        }
    }
}

TEST(RuveRetiming6LutModel, BackwardSearchRefusesAnInvertedDrivenInput) {
    MODEL m(6);
    ASSERT_TRUE(m.ok());
    m.in("n", DB_DATA_A)->set_inverted(true);
    RETIME_REG reg = m.rt()->get_reg_at_node(m.atom("rn"));
    EXPECT_FALSE(m.rt()->backward_push_create_regs_normal_mode(m.atom("n"), reg));
    EXPECT_TRUE(m.traced("2. FAILED IC {"));
    // The refusal leaves no half-made plan that a later step could carry out.
    EXPECT_TRUE(m.planned().empty());
    EXPECT_EQ(m.internal_errors(), std::vector<std::string>());
}

// ---------------------------------------------------------------------------
// Forward pushes
// ---------------------------------------------------------------------------

TEST(RuveRetiming6LutModel, ForwardMovesKeepTheCircuit) {
    // ra and rb power up low, so the new register takes the mask's bit 0. For AND, 0x8888..., that
    // bit is 0 and the register powers up low; for NOR, 0x1111..., it is 1 and the register would
    // have to power up high.
    const struct {
        const char* what;
        uint64_t natural;
        bool clear_low;
    } rows[] = {
        {"AND", 0x8888888888888888ull, true},
        {"NOR", 0x1111111111111111ull, false},
    };
    for (int family : FAMILIES) {
        for (const auto& row : rows) {
            SCOPED_TRACE(testing::Message() << family << " " << row.what);
            MODEL m(family);
            ASSERT_TRUE(m.ok());
            m.set_mask("n", row.natural);
            m.snapshot();
            // The netlist check must be silent before the move, otherwise a later complaint could
            // not be blamed on the move.
            EXPECT_TRUE(m.clean_before);
            ASSERT_TRUE(m.forward_move("n"));
            // A register that powers up low sits right after n.
            CDB_ATOM_OTERM* n_out = m.out("n");
            ASSERT_EQ(n_out->get_number_of_fanout(), 1);
            CDB_ATOM_NODE* reg = n_out->get_first_fanout()->get_my_node();
            if (row.clear_low) {
                EXPECT_TRUE(m.rt()->m_new_registers.contains(reg));
            }
            m.expect_equivalent(row.what);
            EXPECT_EQ(m.internal_errors(), std::vector<std::string>());
        }
    }
}

TEST(RuveRetiming6LutModel, ForwardPlanAlongACarryChain) {
    for (int family : FAMILIES) {
        SCOPED_TRACE(family);
        MODEL m(family);
        ASSERT_TRUE(m.ok());
        CDB_ATOM_NODE* first = m.atom("n");
        CDB_ATOM_NODE* second = m.chain_after("n", "chain_second");
        // Gives the second cell's sum a reader, so that the push has a used output to plan a
        // register for.
        connect(second, DB_SUM_OUT, m.atom("z~comb"), DB_DATA_C);
        // first: sum and carry out 1 for all-zero inputs (the second operand
        // is the complement of G's bit 0); second: sum = carry-in.
        first->set_lutmask(CDB_LUTMASK(6, 0x0000000000000001ull), false);
        second->set_lutmask(CDB_LUTMASK(6, 0x0000FFFF00000000ull), false);
        RETIME_REG reg;
        // Power-up values of the carry and share signals, handed from one chain cell to the next
        // by pointer; true stands for 0.
        bool carry_low = true, share_low = true;
        // n's own combinational output is used: the 6-LUT class refuses (the
        // dorrel leaf pushes on).
        EXPECT_EQ(m.rt()->forward_push_create_regs(first, reg, &carry_low, &share_low), family == 27);
        EXPECT_EQ(m.traced("WARNING: forward push aborted due to combout and carry chain"), family != 27);
        // Both positions the second cell reads from the first.
        for (bool carry_in_low : {true, false}) {
            // Earlier plans are dropped so that the size check below counts this call alone. The
            // two flags are set again as well, since the call gets pointers to them and may change
            // them.
            m.rt()->m_oterm_regs.clear();
            carry_low = carry_in_low;
            share_low = true;
            EXPECT_TRUE(m.rt()->forward_push_create_regs(second, reg, &carry_low, &share_low));
            ASSERT_EQ(m.rt()->m_oterm_regs.size(), 1u);
            const RETIME_REG& planned = m.rt()->m_oterm_regs.begin()->second;
            // All inputs at 0 stand for input registers that power up low; only the carry-in
            // follows the case being tried.
            int values[RUVE_NET_UTIL::LUT_VALUE_COUNT] = {0};
            values[RUVE_NET_UTIL::LUT_VALUE_CIN] = carry_in_low ? 0 : 1;
            const int sum = m.rt()->m_net_util->compute_sumout_of_lut(second, values);
            // The expected value is computed from the mask the cell holds instead of being written
            // down, so the check fits both mask orders. Carry-in 0 gives sum 0 and a low register,
            // carry-in 1 gives sum 1 and a high one.
            EXPECT_EQ(planned.clear_low, sum == 0) << carry_in_low;
        }
        EXPECT_EQ(m.internal_errors(), std::vector<std::string>());
    }
}

// ---------------------------------------------------------------------------
// Register removal
// ---------------------------------------------------------------------------

TEST(RuveRetiming6LutModel, RemovalTakesTheLoadDataWhenTheLoadIsAlwaysOn) {
    for (int family : FAMILIES) {
        SCOPED_TRACE(family);
        MODEL m(family);
        ASSERT_TRUE(m.ok());
        // With the load tied to VCC, rn takes its load data at each clock edge and never its
        // normal data input. Its readers must therefore move to kb~comb and not to n.
        m.in("rn", DB_SYNCH_LOAD)->set_vcc();
        m.in("rn", DB_SYNCH_DATA)->insert_fanin(m.out("kb~comb"));
        CDB_ATOM_NODE* rn = m.atom("rn");
        m.rt()->use_m_fsyn_cdb_interface_remove_register(rn);
        EXPECT_EQ(m.in("z~comb", DB_DATA_A)->get_source(), m.out("kb~comb"));
        EXPECT_TRUE(m.rt()->m_removed_registers.count(rn));
        // The register is not freed yet, but its inputs are already released, which lets
        // delete_register take it as an orphan.
        EXPECT_FALSE(rn->get_input_term_by_type(DB_SYNCH_LOAD, 0)->is_connected());
        // The orphan goes with every working set (the removed registers
        // are asked by id: the freed register is not read).
        m.rt()->m_nodes_to_demux.insert(rn);
        // The id is read while the register still exists.
        const int rn_id = rn->get_id();
        m.rt()->delete_register(rn);
        EXPECT_FALSE(m.rt()->m_nodes_to_demux.contains(rn));
        EXPECT_FALSE(m.rt()->m_removed_registers.contains_id(rn_id));
        EXPECT_EQ(m.internal_errors(), std::vector<std::string>());
    }
}

TEST(RuveRetiming6LutModel, RemovalOfAConstantRegisterTiesItsFanouts) {
    MODEL m(6);
    ASSERT_TRUE(m.ok());
    RUVE_LOG_SPY spy;
    RUVE_CDB_INTERFACE logging(true, &spy);
    // The engine's interface is swapped for one that reports to the spy. The local one is
    // destroyed before the model, so the saved pointer must be put back before the test ends or
    // the engine would keep a dangling one.
    RUVE_CDB_INTERFACE* saved = BASE_ACCESS::cdb_interface(m.rt());
    BASE_ACCESS::cdb_interface(m.rt()) = &logging;
    // rn loads VCC and feeds z's A (a LUT) and rw's data input.
    m.in("rn", DB_REGIN)->set_vcc();
    CDB_ATOM_ITERM* lut_input = m.in("z~comb", DB_DATA_A);
    CDB_ATOM_ITERM* reg_input = m.in("rw", DB_REGIN);
    // rn now has two readers of different kinds, a LUT input and a register data input, whose ties
    // are logged differently.
    reg_input->insert_fanin(m.out("rn"));
    CDB_ATOM_NODE* rn = m.atom("rn");
    m.rt()->use_m_fsyn_cdb_interface_remove_register(rn);
    BASE_ACCESS::cdb_interface(m.rt()) = saved;
    EXPECT_TRUE(lut_input->is_vcc());
    EXPECT_TRUE(reg_input->is_vcc());
    // Unlike the removal with load data above, a register that turns into a constant is not
    // entered among the removed registers.
    EXPECT_FALSE(m.rt()->m_removed_registers.count(rn));
    std::vector<std::string> ties;
    for (const RUVE_LOG_SPY::CALL& call : spy.calls)
        if (call.name.rfind("log_add_connection:", 0) == 0) ties.push_back(call.name);
    // The LUT input (polarity false) is logged as the GND it reads, the
    // register input as VCC.
    std::sort(ties.begin(), ties.end());
    EXPECT_EQ(ties, (std::vector<std::string>{"log_add_connection:GND", "log_add_connection:VCC"}));
    EXPECT_EQ(m.internal_errors(), std::vector<std::string>());
}

// ---------------------------------------------------------------------------
// The demultiplexing queue
// ---------------------------------------------------------------------------

TEST(RuveRetiming6LutModel, DemuxQueue) {
    for (int family : FAMILIES) {
        SCOPED_TRACE(family);
        MODEL m(family);
        ASSERT_TRUE(m.ok());
        CDB_ATOM_NODE* rn = m.atom("rn");
        m.in("rn", DB_CLOCK_ENABLE)->insert_fanin(m.out("kb~comb"));
        // Taken with the enable connected, so the simulation at the end compares the demultiplexed
        // register with one that really has an enable.
        m.snapshot();
        // Threshold 1: every connection is critical, the data input too.
        BASE_ACCESS::srt(m.rt()) = 1.0;
        m.rt()->insert_node_to_demux(rn);
        EXPECT_FALSE(m.rt()->m_nodes_to_demux.contains(rn));
        // Only the enable critical.
        m.rt()->m_new_iterms.insert(m.in("rn", DB_REGIN));
        m.rt()->insert_node_to_demux(rn);
        EXPECT_TRUE(m.rt()->m_nodes_to_demux.contains(rn));
        EXPECT_TRUE(m.traced("Inserted node " + std::to_string(rn->get_id()) + " to be demuxed"));
        m.rt()->m_new_iterms.clear();
        // Queued but no longer valid: skipped.
        m.rt()->m_valid_nodes.erase(rn);
        // The result counts the registers handled. The node is passed over but stays in the queue:
        // the next call finds it without a second insertion once it is valid again.
        EXPECT_EQ(m.rt()->demux_nodes(), 0);
        EXPECT_TRUE(m.traced("Running the Demuxa"));
        m.rt()->m_valid_nodes.insert(rn);
        EXPECT_EQ(m.rt()->demux_nodes(), 1);
        EXPECT_TRUE(m.traced("DEMUXING {"));
        // The enable is gone while the circuit must still behave the same, so holding the old
        // value has moved into the logic in front of the data input.
        EXPECT_FALSE(m.in("rn", DB_CLOCK_ENABLE)->is_connected());
        m.expect_equivalent("demultiplexed enable");
        EXPECT_EQ(m.internal_errors(), std::vector<std::string>());
    }
}

// ---------------------------------------------------------------------------
// Four LUT levels between two register ranks, analysed with unit delays
// ---------------------------------------------------------------------------

namespace {

}  // namespace

// The XOR masks read the same in both orders; the AND of l1 is mirrored on
// family 6.  The first backward iteration moves r1 onto l4's two inputs.
TEST(RuveRetiming6LutModel, FixtureAFirstBackwardIteration) {
    for (int family : FAMILIES) {
        SCOPED_TRACE(family);
        UNIT_DELAY_MODEL fixture(family, FIXTURE_A);
        MODEL& m = fixture.m;
        ASSERT_TRUE(m.ok());
        CDB_ATOM_NODE* l4 = m.atom("l4");
        ASSERT_NE(l4, nullptr);
        // Checks the starting masks first: 0x6666... is A XOR B, while the AND goes through
        // stored(), which gives the mask in the family's own order.
        EXPECT_EQ(l4->get_lutmask(0).get_value(), 0x6666666666666666ull);
        EXPECT_EQ(m.atom("l1")->get_lutmask(0).get_value(), stored(family, 0x8888888888888888ull));
        EXPECT_EQ(ff_depth(*m.netlist()), 4);
        // Four levels give -1000 and the three levels after the move give 0, so one level too many
        // costs 1000 here.
        EXPECT_EQ(analysed_fom(m), -1000);
        int ni = -1, hci = -1;
        m.rt()->start_pass(0, ni, hci);
        // The counts and positions below hold only for a backward pass, so the test stops if the
        // pass starts in the other direction.
        ASSERT_TRUE(m.rt()->m_retime_backwards);
        EXPECT_EQ(m.rt()->do_iter(), 2);
        EXPECT_EQ(ruve_timing_test::atom_named(m.netlist(), "r1"), nullptr);
        for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B}) {
            CDB_ATOM_ITERM* input = l4->get_input_term_by_type(port, 0);
            CDB_ATOM_NODE* reg = input && input->get_source() ? input->get_source()->get_my_node() : nullptr;
            ASSERT_NE(reg, nullptr) << port;
            EXPECT_TRUE(reg->is_ff()) << port;
            // XOR gives 0 for 0,0 and for 1,1. Neither register may power up high, so the pattern
            // with the fewest ones must have been chosen, and no input needs an inversion to make
            // up for it.
            EXPECT_NE(reg->get_power_up(), CDB_POWER_UP_HIGH) << port;
            EXPECT_FALSE(input->is_inverted()) << port;
        }
        EXPECT_EQ(ff_depth(*m.netlist()), 3);
        EXPECT_EQ(analysed_fom(m), 0);
        m.expect_equivalent("first backward iteration");
        EXPECT_EQ(m.internal_errors(), std::vector<std::string>());
    }
}

TEST(RuveRetiming6LutModel, FixtureAThroughTheDriver) {
    CFG_SCOPED_OVERRIDE no_xicp("fsyn_disable_experimental_icp", "on");
    for (int family : FAMILIES) {
        SCOPED_TRACE(family);
        UNIT_DELAY_MODEL fixture(family, FIXTURE_A);
        MODEL& m = fixture.m;
        ASSERT_TRUE(m.ok());
        // The whole driver may go on after the first iteration, so the depth and slack below are
        // checked as limits and not as exact values.
        EXPECT_EQ(m.rt()->work(), 1);
        EXPECT_GT(m.rt()->m_nodes_created, 0);
        EXPECT_LE(ff_depth(*m.netlist()), 3);
        EXPECT_GE(analysed_fom(m), 0);
        m.expect_equivalent("run through the driver");
        EXPECT_EQ(m.internal_errors(), std::vector<std::string>());
    }
}

// ---------------------------------------------------------------------------
// A default run through the driver on a benchmark netlist
// ---------------------------------------------------------------------------

TEST(RuveRetiming6LutModel, RunOnEllipticKeepsTheCircuit) {
#ifdef PHYSOPT_TEST_SANITIZED
    GTEST_SKIP() << "benchmark run";
#endif
    CFG_SCOPED_OVERRIDE no_xicp("fsyn_disable_experimental_icp", "on");
    CFG_SCOPED_OVERRIDE no_sweep("fsyn_disable_netlist_sweeper", "on");
    const std::string path = physopt_test::bench_file("mcnc_elliptic_k6.blif.gz");
    // A missing benchmark file skips the test instead of failing it, so the suite can run without
    // the netlists.
    if (path.empty()) GTEST_SKIP() << "benchmark netlists not found (set PHYSOPT_BENCH_DIR)";
    for (int family : FAMILIES) {
        SCOPED_TRACE(family);
        // Files the run writes to the current directory end up in a temporary one, separate for
        // each family.
        SCOPED_TEMP_CWD cwd(true);
        MSG_CAPTURE capture;
        // A second copy of the same netlist, loaded before the run, because the engine edits its
        // own copy in place and leaves nothing to compare with.
        std::unique_ptr<CDB_ATOM_NETLIST> reference = ruve_timing_test::load_bench("mcnc_elliptic_k6.blif.gz", family);
        ASSERT_NE(reference, nullptr);
        PLACED f(family, path);
        ASSERT_TRUE(f.ok());
        // Declared before the engine, which is given its address, so the parameters outlive it.
        RUVE_ALGORITHM_PARAMETERS parameters;
        std::unique_ptr<RUVE_RETIMING> rtm(make_retiming_leaf(family, f.api, &parameters));
        EXPECT_EQ(rtm->work(), 1);
        for (uint64_t seed : {1u, 2u}) {
            auto mismatch = sim_compare(*reference, *f.compile->get_netlist(), 1000, seed);
            // The message is built only when the check fails, which means only when there is a
            // mismatch; its text is never read from an empty result.
            EXPECT_FALSE(mismatch.has_value()) << "seed " << seed << ": " << mismatch->text;
        }
        // Stored in the test report under a name for each family; no check depends on it.
        RecordProperty("cells_created_" + std::to_string(family), rtm->m_nodes_created);
        EXPECT_EQ(errors(capture), std::vector<std::string>());
    }
}
