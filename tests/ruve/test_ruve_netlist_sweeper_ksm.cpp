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

const char* const AND_INTO_XOR_KSM = ruve_test::and_into_xor_blif();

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
        SWEEP_FIXTURE f(AND_INTO_XOR_KSM, 51);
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
        SWEEP_FIXTURE f(AND_INTO_XOR_KSM, 51);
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
    SWEEP_FIXTURE f(AND_INTO_XOR_KSM, 51);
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
    SWEEP_FIXTURE f(AND_INTO_XOR_KSM, 51);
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

namespace {

// y = q AND a, where q is the register of a cell whose LUT loads a (or the
// constant 0 with "0") on clock clk.
std::string register_and_blif(bool zero_lut) {
    return std::string(".model t\n.inputs a clk\n.outputs y\n") + (zero_lut ? ".names z\n" : ".names a z\n1 1\n") +
           ".latch z q re clk 0\n.names q a y\n11 1\n.end\n";
}

// The cell whose register output is named `name`.
CDB_ATOM_NODE* register_cell(const CDB_ATOM_NETLIST* netlist, const std::string& name) {
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
        const CDB_ATOM_OTERM* q = (*it)->get_output_term_by_type(DB_REG_OUT, 0);
        if (q && q->get_instance_name() && q->get_instance_name()->get_hpath_to_root() == name) return *it;
    }
    return nullptr;
}

enum TIE { KSM_TIE_GND, KSM_TIE_VCC };

struct CONTROL {
    DB_INPUT_PORT_TYPE port;
    TIE tie;
};

// The register output reads as constant 0 exactly when no 1 can ever show on
// it: not at power-up (high; don't-care counts as low), not through the
// asynchronous load, which beats the synchronous clear and load.
struct REGISTER_CONSTANT_CASE {
    const char* what;
    bool zero_lut;
    CDB_POWER_UP_ENUM power_up;
    std::vector<CONTROL> controls;
    bool constant;
};

const std::vector<CONTROL> ASYNCH_LOAD_ON = {{DB_ASYNCH_LOAD, KSM_TIE_VCC}, {DB_ASYNCH_DATA, KSM_TIE_VCC}};

std::vector<CONTROL> with(std::vector<CONTROL> controls, const std::vector<CONTROL>& more) {
    controls.insert(controls.end(), more.begin(), more.end());
    return controls;
}

const REGISTER_CONSTANT_CASE REGISTER_CONSTANT_CASES[] = {
    {"a register loading data", false, CDB_POWER_UP_LOW, {}, false},
    {"clear tied to GND", false, CDB_POWER_UP_LOW, {{DB_CLEAR, KSM_TIE_GND}}, true},
    {"clear tied to GND at power-up high", false, CDB_POWER_UP_HIGH, {{DB_CLEAR, KSM_TIE_GND}}, true},
    {"clear tied to GND beats the asynchronous load", false, CDB_POWER_UP_LOW,
     with({{DB_CLEAR, KSM_TIE_GND}}, ASYNCH_LOAD_ON), true},
    {"sclr tied to VCC at power-up low", false, CDB_POWER_UP_LOW, {{DB_SYNCH_CLEAR, KSM_TIE_VCC}}, true},
    {"sclr tied to VCC at power-up don't care", false, CDB_POWER_UP_DONT_CARE, {{DB_SYNCH_CLEAR, KSM_TIE_VCC}}, true},
    {"sclr tied to VCC at power-up high", false, CDB_POWER_UP_HIGH, {{DB_SYNCH_CLEAR, KSM_TIE_VCC}}, false},
    {"sclr tied to VCC with the asynchronous load on", false, CDB_POWER_UP_LOW,
     with({{DB_SYNCH_CLEAR, KSM_TIE_VCC}}, ASYNCH_LOAD_ON), false},
    {"sclr tied to VCC, asynchronous data tied to GND", false, CDB_POWER_UP_LOW,
     {{DB_SYNCH_CLEAR, KSM_TIE_VCC}, {DB_ASYNCH_LOAD, KSM_TIE_VCC}, {DB_ASYNCH_DATA, KSM_TIE_GND}}, true},
    {"sload tied to VCC with sdata tied to GND", false, CDB_POWER_UP_LOW,
     {{DB_SYNCH_LOAD, KSM_TIE_VCC}, {DB_SYNCH_DATA, KSM_TIE_GND}}, true},
    {"sload tied to VCC with sdata tied to GND, asynchronous load on", false, CDB_POWER_UP_LOW,
     with({{DB_SYNCH_LOAD, KSM_TIE_VCC}, {DB_SYNCH_DATA, KSM_TIE_GND}}, ASYNCH_LOAD_ON), false},
    {"sload tied to VCC with sdata tied to VCC", false, CDB_POWER_UP_LOW,
     {{DB_SYNCH_LOAD, KSM_TIE_VCC}, {DB_SYNCH_DATA, KSM_TIE_VCC}}, false},
    {"mask 0", true, CDB_POWER_UP_LOW, {}, true},
    {"mask 0 at power-up unknown", true, CDB_POWER_UP_UNKNOWN, {}, true},
    {"mask 0 with the asynchronous load on", true, CDB_POWER_UP_LOW, ASYNCH_LOAD_ON, false},
    {"mask 0 at power-up high", true, CDB_POWER_UP_HIGH, {}, false},
    {"mask 0 at power-up high with the enable tied to GND", true, CDB_POWER_UP_HIGH, {{DB_CLOCK_ENABLE, KSM_TIE_GND}},
     false},
};

void set_up_register(CDB_ATOM_NODE* cell, const REGISTER_CONSTANT_CASE& c) {
    cell->set_power_up(c.power_up);
    for (const CONTROL& control : c.controls) {
        CDB_ATOM_ITERM* term = cell->get_input_term_by_type(control.port, 0);
        if (!term) term = cell->add_input_term(control.port);
        ASSERT_NE(term, nullptr) << cdb_input_port_name(control.port);
        if (control.tie == KSM_TIE_VCC)
            term->set_vcc();
        else
            term->set_gnd();
    }
}

}  // namespace

TEST(RuveNetlistSweeperKsm, RegisterOutputReadsConstantOnlyWhenNoOneCanShow) {
    for (const REGISTER_CONSTANT_CASE& c : REGISTER_CONSTANT_CASES) {
        SCOPED_TRACE(c.what);
        MSG_CAPTURE capture;
        SWEEP_FIXTURE f(register_and_blif(c.zero_lut), 51);
        ASSERT_TRUE(f.ok());
        CDB_ATOM_NODE* q = register_cell(f.netlist(), "q");
        CDB_ATOM_NODE* reference_q = register_cell(f.reference.get(), "q");
        ASSERT_NE(q, nullptr);
        ASSERT_NE(reference_q, nullptr);
        EXPECT_EQ(q->get_lutmask_value() & 0xFFFF, c.zero_lut ? 0u : 0xAAAAu);
        set_up_register(q, c);
        set_up_register(reference_q, c);

        const CDB_ATOM_OTERM* q_out = q->get_output_term_by_type(DB_REG_OUT, 0);
        CDB_ATOM_ITERM* read = nullptr;
        for (CDB_ATOM_ITERM* term : f.node("y")->get_input_terms())
            if (term && term->get_source() == q_out) read = term;
        ASSERT_NE(read, nullptr);
        int constant = -1;
        EXPECT_EQ(f.sweeper->is_iterm_driven_by_constant(read, &constant), c.constant);
        EXPECT_EQ(constant, c.constant ? 0 : -1);

        f.sweeper->run();
        // The sweep folded the register output into y exactly when it is
        // constant; in every case the circuit is the same, from power-up on.
        bool y_reads_q = false;
        if (CDB_ATOM_NODE* y = f.node("y"))
            for (CDB_ATOM_ITERM* term : y->get_input_terms())
                if (term && term->get_source() && term->get_source()->get_instance_name() &&
                    term->get_source()->get_instance_name()->get_hpath_to_root() == "q")
                    y_reads_q = true;
        EXPECT_EQ(y_reads_q, !c.constant);
        for (uint64_t seed : {1u, 7u, 23u, 99u}) {
            std::optional<SIM_MISMATCH> mismatch = sim_compare(*f.reference, *f.netlist(), 40, seed);
            EXPECT_FALSE(mismatch) << "seed " << seed << ": " << mismatch->text;
        }
        EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors().front().condition;
    }
}
