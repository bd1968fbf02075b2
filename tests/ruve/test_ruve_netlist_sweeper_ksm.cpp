// Netlist sweeper, kesmin rules: the single-output removals of a cell that
// holds a LUT and a register (qfbk mode left on comb-output loss, the data C
// pin shared with the register's data), and the collapse checks.
#include <gtest/gtest.h>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_netlist_sweeper_ksm.h"
#include "suite/cdb/cdb.h"
#include "tests/ruve/ruve_sweeper_test_support.h"

namespace {

using ruve_test::SWEEP_FIXTURE;

const char* const AND_INTO_XOR = ruve_test::and_into_xor_blif();

CDB_ATOM_NODE* add_cell(SWEEP_FIXTURE& f, const char* name) {
    return ruve_test::add_atom(f.netlist(), CDB_ATOM_NODE::create_node(51, CDB_ATOM_BASIC_COMB), name, DB_COMB_OUT);
}

TEST(RuveNetlistSweeperKsm, QfbkCellLosingItsCombOutputLeavesQfbk) {
    struct CASE {
        bool carry_in_term;
        CDB_ATOM_BITS_ENUM set_bit;
        CDB_ATOM_BITS_ENUM clear_bit;
    };
    const CASE cases[] = {{true, CDB_ATOM_BIT_DATAC_IS_CIN, CDB_ATOM_BIT_DATAC_IS_DATA},
                          {false, CDB_ATOM_BIT_DATAC_IS_DATA, CDB_ATOM_BIT_DATAC_IS_CIN}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.carry_in_term);
        SWEEP_FIXTURE f(AND_INTO_XOR, 51);
        ASSERT_TRUE(f.ok());
        // q: qfbk, a lonely register (synchronous load tied high), its
        // register output read by y, its comb output by nothing.
        CDB_ATOM_NODE* q = add_cell(f, "sweep|q");
        q->set_bit(CDB_ATOM_BIT_QFBK);
        q->clear_bit(CDB_ATOM_BIT_DATAC_IS_CIN);
        q->clear_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
        q->set_lutmask(CDB_LUTMASK(4, 0x00F0), false);
        ASSERT_NE(q->add_input_term(DB_SYNCH_LOAD), nullptr);
        q->get_input_term_by_type(DB_SYNCH_LOAD, 0)->set_vcc();
        if (c.carry_in_term) {
            ASSERT_NE(q->add_input_term(DB_CARRY_IN), nullptr);
        }
        ruve_test::connect(q, DB_REG_OUT, f.node("y"), DB_DATA_D);
        ruve_test::connect(f.node("s"), DB_COMB_OUT, q, DB_DATA_A);

        EXPECT_EQ(f.sweeper->remove_nodes(), 1);
        EXPECT_EQ(q->get_output_term_by_type(DB_COMB_OUT, 0), nullptr);
        EXPECT_NE(q->get_output_term_by_type(DB_REG_OUT, 0), nullptr);
        EXPECT_FALSE(q->test_bit(CDB_ATOM_BIT_QFBK));
        EXPECT_TRUE(q->test_bit(c.set_bit));
        EXPECT_FALSE(q->test_bit(c.clear_bit));
        // The LUT does not feed the register: it is emptied.
        EXPECT_EQ(q->get_lutmask_value() & 0xFFFF, 0u);
        EXPECT_FALSE(RUVE_NET_UTIL::is_connected(q->get_input_term_by_type(DB_DATA_A, 0)));
    }
}

TEST(RuveNetlistSweeperKsm, RegisterOutputLossKeepsASharedDataPin) {
    for (bool shared : {true, false}) {
        SCOPED_TRACE(shared);
        SWEEP_FIXTURE f(AND_INTO_XOR, 51);
        ASSERT_TRUE(f.ok());
        // r: its comb output read by y, its register output by nothing; its
        // register data comes from s, on the data C pin when shared.
        CDB_ATOM_NODE* r = add_cell(f, "sweep|r");
        ruve_test::connect(r, DB_COMB_OUT, f.node("y"), DB_DATA_D);
        ASSERT_NE(r->add_output_term(DB_REG_OUT), nullptr);
        ruve_test::connect(f.node("s"), DB_COMB_OUT, r, DB_DATA_A);
        CDB_ATOM_ITERM* data = nullptr;
        if (shared) {
            data = ruve_test::connect(f.node("s"), DB_COMB_OUT, r, DB_DATA_C);
            data->set_usage_as(DB_SYNCH_DATA);
        } else {
            data = ruve_test::connect(f.node("s"), DB_COMB_OUT, r, DB_SYNCH_DATA);
        }
        ASSERT_NE(data, nullptr);
        r->set_lutmask(CDB_LUTMASK(4, 0xAAAA), false);

        EXPECT_EQ(f.sweeper->remove_nodes(), 1);
        EXPECT_EQ(r->get_output_term_by_type(DB_REG_OUT, 0), nullptr);
        EXPECT_NE(r->get_output_term_by_type(DB_COMB_OUT, 0), nullptr);
        CDB_ATOM_ITERM* c = r->get_input_term_by_type(DB_DATA_C, 0);
        if (shared) {
            ASSERT_NE(c, nullptr);
            EXPECT_TRUE(c->is_connected());
            EXPECT_FALSE(c->is_used_as(DB_SYNCH_DATA));
        } else {
            EXPECT_EQ(r->get_input_term_by_type(DB_SYNCH_DATA, 0), nullptr);
        }
    }
}

TEST(RuveNetlistSweeperKsm, SinkWhoseSynchronousDataIsTheSourceIsRefused) {
    SWEEP_FIXTURE f(AND_INTO_XOR, 51);
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NODE* s = f.node("s");
    CDB_ATOM_NODE* y = f.node("y");
    CDB_ATOM_ITERM* term = y->get_input_term_by_type(DB_DATA_A, 0);
    CDB_ATOM_ITERM* synch = ruve_test::connect(s, DB_COMB_OUT, y, DB_SYNCH_DATA);
    ASSERT_NE(synch, nullptr);
    EXPECT_FALSE(f.sweeper->is_sink_iterm_collapsable_general_checks(s, term));
    synch->disconnect_from_source(CDB_NET_ITERM::CONNECT_OPEN);
    EXPECT_TRUE(f.sweeper->is_sink_iterm_collapsable_general_checks(s, term));
    // A qfbk source is never collapsed.
    s->set_bit(CDB_ATOM_BIT_QFBK);
    EXPECT_FALSE(f.sweeper->is_source_node_collapsable(s));
}

// A source cell whose LUT reads data C through its register's data pin (a
// term of port DB_SYNCH_DATA used as DB_DATA_C, as a removed register
// leaves it) collapses into its sink with that input's value: s = a AND b
// AND c, read by y.
TEST(RuveNetlistSweeperKsm, SourceReadingCThroughTheDataPinCollapses) {
    MSG_CAPTURE capture;
    SWEEP_FIXTURE f(AND_INTO_XOR, 51);
    ASSERT_TRUE(f.ok());
    auto read_c_on_the_data_pin = [](CDB_ATOM_NODE* s, CDB_ATOM_NODE* y) {
        CDB_ATOM_ITERM* pin = s->add_input_term(DB_SYNCH_DATA);
        pin->insert_fanin(y->get_input_term_by_type(DB_DATA_B, 0)->get_source());
        pin->set_usage_as(DB_DATA_C);
        pin->clear_usage_as(DB_SYNCH_DATA);
        s->set_lutmask(CDB_LUTMASK(4, 0x8080), false);
    };
    read_c_on_the_data_pin(f.node("s"), f.node("y"));
    read_c_on_the_data_pin(f.reference_node("s"), f.reference_node("y"));
    ASSERT_TRUE(f.same_function());
    EXPECT_TRUE(f.sweeper->collapse_source_into_sink(f.node("s"), f.node("y")));
    EXPECT_TRUE(f.same_function());
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors().front().condition;
}

}  // namespace
