// Netlist sweeper, 4-input-LUT rules: the collapse of a 2-input AND into a
// 3-input XOR (inputs, mask, atom bit 29), its refusal with the carry input
// connected, and the remover's treatment of chain cells by flow.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_netlist_sweeper_4lut.h"
#include "host/ruve_host_env.h"
#include "suite/cdb/cdb.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_sweeper_test_support.h"

namespace {

using ruve_test::SWEEP_FIXTURE;

const char* const AND_INTO_XOR_4LUT = ruve_test::and_into_xor_blif();

// s = a AND b feeds A of y = s XOR c (two inputs: C is unused).
const char* const AND_INTO_XOR2 =
    ".model t\n.inputs a b c\n.outputs y\n"
    ".names a b s\n11 1\n"
    ".names s c y\n10 1\n01 1\n.end\n";

CDB_ATOM_NODE* sweeper_driver_of(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    CDB_ATOM_ITERM* t = node->get_input_term_by_type(port, 0);
    return t && t->get_source() ? t->get_source()->get_my_node() : nullptr;
}

TEST(RuveNetlistSweeper4Lut, AndCollapsesIntoXor) {
    for (int family : {12, 13, 39}) {
        SCOPED_TRACE(family);
        SWEEP_FIXTURE f(AND_INTO_XOR_4LUT, family);
        ASSERT_TRUE(f.ok());
        CDB_ATOM_NODE* s = f.node("s");
        CDB_ATOM_NODE* y = f.node("y");
        ASSERT_EQ(s->get_output_term_by_type(DB_COMB_OUT, 0)->get_lutmask().get_value(), 0x8888u);
        ASSERT_EQ(y->get_output_term_by_type(DB_COMB_OUT, 0)->get_lutmask().get_value(), 0x9696u);
        CDB_ATOM_NODE* a = sweeper_driver_of(s, DB_DATA_A);
        CDB_ATOM_NODE* b = sweeper_driver_of(s, DB_DATA_B);
        CDB_ATOM_NODE* c = sweeper_driver_of(y, DB_DATA_B);
        CDB_ATOM_NODE* d = sweeper_driver_of(y, DB_DATA_C);

        EXPECT_TRUE(f.sweeper->collapse_into_single_sink(s));
        EXPECT_EQ(sweeper_driver_of(y, DB_DATA_A), a);
        EXPECT_EQ(sweeper_driver_of(y, DB_DATA_B), b);
        EXPECT_EQ(sweeper_driver_of(y, DB_DATA_C), c);
        EXPECT_EQ(sweeper_driver_of(y, DB_DATA_D), d);
        EXPECT_EQ(y->get_output_term_by_type(DB_COMB_OUT, 0)->get_lutmask().get_value(), 0x8778u);
        EXPECT_TRUE(y->test_bit(CDB_ATOM_BIT_DATAC_IS_DATA));
        EXPECT_FALSE(cdb_is_connected(s->get_output_term_by_type(DB_COMB_OUT, 0)));
        EXPECT_TRUE(f.same_function());
    }
}

TEST(RuveNetlistSweeper4Lut, ConnectedCarryInputRefusesTheFourthInput) {
    SWEEP_FIXTURE f(AND_INTO_XOR_4LUT, 12);
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NODE* s = f.node("s");
    CDB_ATOM_NODE* y = f.node("y");
    // Another cell's carry output drives y's carry input.
    CDB_ATOM_NODE* carry = CDB_ATOM_NODE::create_node(12, CDB_ATOM_BASIC_COMB);
    ruve_test::add_atom(f.netlist(), carry, "sweep|carry", DB_COMB_OUT);
    ruve_test::connect(carry, DB_CARRY_OUT, y, DB_CARRY_IN);
    EXPECT_FALSE(f.sweeper->collapse_into_single_sink(s));
    EXPECT_EQ(sweeper_driver_of(y, DB_DATA_A), s);
    EXPECT_EQ(y->get_output_term_by_type(DB_COMB_OUT, 0)->get_lutmask().get_value(), 0x9696u);
}

TEST(RuveNetlistSweeper4Lut, CollapseSetsBit29OfASinkWithoutCarry) {
    SWEEP_FIXTURE f(AND_INTO_XOR2, 12);
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NODE* y = f.node("y");
    // The sink reads its third position from the carry input, which it does
    // not use: its function does not change.
    y->clear_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
    f.reference_node("y")->clear_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
    ASSERT_TRUE(f.same_function());
    EXPECT_GE(f.sweeper->run(), 2);
    EXPECT_TRUE(y->test_bit(CDB_ATOM_BIT_DATAC_IS_DATA));
    EXPECT_EQ(f.node("s"), nullptr);
    EXPECT_TRUE(f.same_function());
}

// n = NOT a feeds y = n AND b; made by hand (in both netlists) an
// arithmetic cell: D tied high, carry n AND b into the carry input of z, which
// reads it in its third position (z = c XOR carry).
const char* const INVERTER_INTO_ADDER =
    ".model t\n.inputs a b c\n.outputs y z\n"
    ".names a n\n0 1\n"
    ".names n b y\n11 1\n"
    ".names c z\n1 1\n.end\n";

void sweeper_make_adder(CDB_ATOM_NETLIST* netlist) {
    CDB_ATOM_NODE* y = SWEEP_FIXTURE::find(netlist, "y");
    CDB_ATOM_NODE* z = SWEEP_FIXTURE::find(netlist, "z");
    y->add_input_term(DB_DATA_D)->set_vcc();
    ruve_test::connect(y, DB_CARRY_OUT, z, DB_CARRY_IN);
    y->set_carry_lutmask(CDB_LUTMASK(4, 0x8888), true);
    z->clear_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
    z->set_lutmask(CDB_LUTMASK(4, 0x5A5A), true);
}

TEST(RuveNetlistSweeper4Lut, ArithmeticSinkKeepsItsTiedDataD) {
    SWEEP_FIXTURE f(INVERTER_INTO_ADDER, 12);
    ASSERT_TRUE(f.ok());
    sweeper_make_adder(f.netlist());
    sweeper_make_adder(f.reference.get());
    ASSERT_TRUE(f.same_function());
    CDB_ATOM_NODE* y = f.node("y");
    ASSERT_TRUE(f.api->get_fsyn_net_util()->is_in_arithmetic_mode(y));
    EXPECT_TRUE(f.sweeper->collapse_into_multiple_sinks(f.node("n")));
    EXPECT_NE(sweeper_driver_of(y, DB_DATA_A), f.node("n"));
    CDB_ATOM_ITERM* d = y->get_input_term_by_type(DB_DATA_D, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->is_vcc());
    EXPECT_TRUE(f.same_function());
}

TEST(RuveNetlistSweeper4Lut, ChainCellStaysAfterPlacementAndGoesBefore) {
    struct CASE {
        int flow;
        bool removed;
    };
    for (const CASE& c : {CASE{4, false}, CASE{1, true}}) {
        SCOPED_TRACE(c.flow);
        SWEEP_FIXTURE f(AND_INTO_XOR_4LUT, 12);
        ASSERT_TRUE(f.ok());
        // head (read by y) feeds the carry input of tail, whose outputs drive
        // nothing.
        CDB_ATOM_NODE* head = CDB_ATOM_NODE::create_node(12, CDB_ATOM_BASIC_COMB);
        ruve_test::add_atom(f.netlist(), head, "sweep|head", DB_COMB_OUT);
        CDB_ATOM_NODE* tail = CDB_ATOM_NODE::create_node(12, CDB_ATOM_BASIC_COMB);
        ruve_test::add_atom(f.netlist(), tail, "sweep|tail", DB_COMB_OUT);
        ruve_test::connect(head, DB_CARRY_OUT, tail, DB_CARRY_IN);
        ruve_test::connect(head, DB_COMB_OUT, f.node("y"), DB_DATA_D);
        RUVE_EXPERT* expert = f.api->get_fsyn_expert();
        expert->set_fsyn_running(e_fsyn_flow(c.flow), true);
        const size_t before = f.size();
        EXPECT_EQ(f.sweeper->remove_nodes(), c.removed ? 1 : 0);
        EXPECT_EQ(f.size(), before - (c.removed ? 1 : 0));
        EXPECT_EQ(ruve_test::SWEEP_FIXTURE::find(f.netlist(), "sweep|head") != nullptr, true);
        expert->set_fsyn_running(e_fsyn_flow(c.flow), false);
    }
}

// The operation the propagator asks don't-touch for.
constexpr e_AMM_ATOM_MOD_OPS k_constant_propagation_op = 7;

// The 4-input sweeper with the plain orders: in the propagator the
// don't-touch query before the constant test, the fold from the first LUT
// input, every input's driver read (no list of constant drivers); in the
// single-sink rule the input count last.
class PLAIN_ORDER_4LUT_SWEEPER : public RUVE_NETLIST_SWEEPER_4LUT {
public:
    explicit PLAIN_ORDER_4LUT_SWEEPER(RUVE_API* api)
        : RUVE_NETLIST_SWEEPER_4LUT(api, api->get_fsyn_cdb_interface(), api->get_atom_netlist(),
                                    api->get_fsyn_net_util(), 4) {
        m_quiet_constant_test = false;
        m_constant_drivers_by_mask = false;
        m_quiet_inputs_check = false;
    }
};

// Twelve LUTs of four inputs over eight primary inputs and the LUTs before
// them, random sparse functions (many fold to a constant once inputs are tied).
// Narrow: two or three inputs each and only the last four LUTs as outputs,
// so that many LUTs feed one other LUT and may be collapsed into it.
std::string random_lut_blif(std::mt19937* rng, bool narrow = false) {
    std::string blif = ".model t\n.inputs a b c d e f g h\n.outputs";
    for (int n = narrow ? 8 : 0; n < 12; ++n) blif += " n" + std::to_string(n);
    blif += "\n";
    std::vector<std::string> signals = {"a", "b", "c", "d", "e", "f", "g", "h"};
    for (int n = 0; n < 12; ++n) {
        const size_t width = narrow ? 2 + (*rng)() % 2 : 4;
        std::vector<std::string> inputs;
        while (inputs.size() < width) {
            const std::string& s = signals[(*rng)() % signals.size()];
            if (std::find(inputs.begin(), inputs.end(), s) == inputs.end()) inputs.push_back(s);
        }
        blif += ".names";
        for (const std::string& s : inputs) blif += " " + s;
        blif += " n" + std::to_string(n) + "\n";
        for (int row = 0, rows = 1 + int((*rng)() % 3); row < rows; ++row) {
            for (size_t k = 0; k < width; ++k) blif += "01-"[(*rng)() % 3];
            blif += " 1\n";
        }
        signals.push_back("n" + std::to_string(n));
    }
    return blif + ".end\n";
}

// Runs `step` (fixture, sweeper, output lines) on the netlist of `blif`
// twice, once with the family's sweeper and once with the plain orders, and
// expects the same lines and the function kept.
template <typename STEP>
void expect_plain_order_result(const std::string& blif, STEP step) {
    std::vector<std::string> results[2];
    for (int plain = 0; plain < 2; ++plain) {
        SWEEP_FIXTURE f(blif, 12);
        ASSERT_TRUE(f.ok());
        std::unique_ptr<RUVE_NETLIST_SWEEPER> sweeper;
        if (plain) sweeper.reset(new PLAIN_ORDER_4LUT_SWEEPER(f.api));
        step(f, plain ? sweeper.get() : f.sweeper.get(), &results[plain]);
        EXPECT_TRUE(f.same_function());
    }
    EXPECT_EQ(results[0], results[1]);
}

// The propagator asks the 4-input constant test before the don't-touch
// query and reads only the drivers it listed as constant: random ties and
// protected atoms (cells that fold to a constant feed later cells) give the
// same folds, masks, inputs and trace as the plain order.
TEST(RuveNetlistSweeper4Lut, PropagatorOrderGivesThePlainResult) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 design_rng(seed);
        expect_plain_order_result(random_lut_blif(&design_rng), [seed](SWEEP_FIXTURE& f, RUVE_NETLIST_SWEEPER* s,
                                                                       std::vector<std::string>* lines) {
            // The same ties and protections in both netlists (same atoms in
            // the same order).
            std::mt19937 rng(seed * 7919u);
            for (int n = 0; n < 12; ++n) {
                CDB_ATOM_NODE* node = f.node("n" + std::to_string(n));
                CDB_ATOM_NODE* reference = f.reference_node("n" + std::to_string(n));
                ASSERT_NE(node, nullptr);
                ASSERT_NE(reference, nullptr);
                for (int i = 0; i < 4; ++i) {
                    const unsigned r = rng() % 8;
                    for (CDB_ATOM_NODE* m : {node, reference}) {
                        CDB_ATOM_ITERM* t = m->get_input_term_by_type(DB_INPUT_PORT_TYPE(DB_DATA_A + i), 0);
                        if (!t || r > 1) continue;
                        if (r == 0)
                            t->set_vcc();
                        else
                            t->set_gnd();
                    }
                }
                if (rng() % 3 == 0) f.env->protect_atom(node->get_id(), k_constant_propagation_op);
            }
            ruve_test::TRACE_CAPTURE trace;
            std::vector<std::string>& out = *lines;
            out.push_back("propagated " + std::to_string(s->propagate_constants()));
            for (const std::string& line : trace.lines_starting_with("Collapsing input"))
                out.push_back(line.substr(0, line.find(" for atom")) + line.substr(line.find(". ")));
            for (int n = 0; n < 12; ++n) {
                CDB_ATOM_NODE* node = f.node("n" + std::to_string(n));
                std::string line = "n" + std::to_string(n) + " mask " +
                                   std::to_string(node->get_output_term_by_type(DB_COMB_OUT, 0)->get_lutmask().get_value());
                for (int i = 0; i < 4; ++i)
                    if (node->get_input_term_by_type(DB_INPUT_PORT_TYPE(DB_DATA_A + i), 0)) line += " " + std::to_string(i);
                out.push_back(line);
            }
        });
    }
}

// The single-sink rule asks the 4-input count before the source and sink
// tests: random netlists with protected cells (either end of a collapse) and
// one inverted term give the same collapses, masks and inputs as the plain
// order, and no internal error.
TEST(RuveNetlistSweeper4Lut, CollapserOrderGivesThePlainResult) {
    constexpr e_AMM_ATOM_MOD_OPS k_collapse_op = 11;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 design_rng(seed);
        expect_plain_order_result(random_lut_blif(&design_rng, true), [seed](SWEEP_FIXTURE& f,
                                                                             RUVE_NETLIST_SWEEPER* s,
                                                                             std::vector<std::string>* lines) {
            std::mt19937 rng(seed * 104729u);
            for (int n = 0; n < 12; ++n) {
                CDB_ATOM_NODE* node = f.node("n" + std::to_string(n));
                ASSERT_NE(node, nullptr);
                if (rng() % 4 == 0) f.env->protect_atom(node->get_id(), k_collapse_op);
                CDB_ATOM_ITERM* a = node->get_input_term_by_type(DB_DATA_A, 0);
                if (rng() % 6 == 0 && a && a->get_source()) {
                    a->set_invert();
                    f.reference_node("n" + std::to_string(n))->get_input_term_by_type(DB_DATA_A, 0)->set_invert();
                }
            }
            MSG_CAPTURE capture;
            std::vector<std::string>& out = *lines;
            out.push_back("operations " + std::to_string(s->run()));
            out.push_back("internal errors " + std::to_string(capture.internal_errors().size()));
            for (int n = 0; n < 12; ++n) {
                const std::string name = "n" + std::to_string(n);
                CDB_ATOM_NODE* node = f.node(name);
                std::string line = name + (node ? "" : " removed");
                if (node) {
                    line += " mask " + std::to_string(node->get_lutmask(0).get_value());
                    for (int i = 0; i < 4; ++i) {
                        const CDB_ATOM_ITERM* t = node->get_input_term_by_type(DB_INPUT_PORT_TYPE(DB_DATA_A + i), 0);
                        const CDB_ATOM_OTERM* d = t ? t->get_source() : nullptr;
                        line += " " + (d && d->get_instance_name() ? d->get_instance_name()->get_hpath_to_root()
                                                                   : std::string(t ? "tie" : "-"));
                    }
                }
                out.push_back(line);
            }
        });
    }
}

// s = a AND b feeds A of y, an arithmetic cell whose D is driven (not tied
// high): the sink test refuses it before the input count, whose list of
// such a cell would report the driven D.
TEST(RuveNetlistSweeper4Lut, ArithmeticSinkWithDrivenDataDIsRefusedQuietly) {
    SWEEP_FIXTURE f(".model t\n.inputs a b c d e g\n.outputs y z\n"
                    ".names a b s\n11 1\n"
                    ".names s c d e y\n1111 1\n"
                    ".names g z\n1 1\n.end\n",
                    12);
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NODE* y = f.node("y");
    ASSERT_NE(y, nullptr);
    ASSERT_NE(y->get_input_term_by_type(DB_DATA_D, 0), nullptr);
    ruve_test::connect(y, DB_CARRY_OUT, f.node("z"), DB_CARRY_IN);
    ASSERT_TRUE(f.api->get_fsyn_net_util()->is_in_arithmetic_mode(y));
    MSG_CAPTURE capture;
    EXPECT_FALSE(f.sweeper->collapse_into_single_sink(f.node("s")));
    EXPECT_EQ(f.sweeper->collapse_nodes(true), 0);
    EXPECT_EQ(sweeper_driver_of(y, DB_DATA_A), f.node("s"));
    EXPECT_TRUE(capture.internal_errors().empty()) << ruve_test::error_texts(capture).front();
}

}  // namespace
