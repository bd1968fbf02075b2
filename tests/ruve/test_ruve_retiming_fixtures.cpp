// Register retiming end to end on small hand-built family-12 fixtures placed
// and analysed with unit delays: the sorrin-style class moves registers
// across a LUT chain, a ripple adder and demultiplexed enables, honours the
// per-instance retiming assignment, follows the skew optimiser's queue and
// leaves MAC blocks alone.  Every run that changes the netlist is checked by
// simulation from power-up against the netlist before it.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_inst_asgn_mgr.h"
#include "db/ruve/ruve_opt_skew.h"
#include "suite/cut/cut.h"
#include "suite/hdb/hdb.h"
#include "suite/sim/sim_depth.h"
#include "tests/ruve/ruve_retiming_test_support.h"
#include "tests/scoped_temp_cwd.h"

using namespace ruve_test;
using namespace ruve_retiming_test;

namespace {

// The sorrin-style class over the fixture's engine, its parameters kept
// alive beside it.
struct SORRIN {
    SORRIN(PLACED_FIXTURE& f, const std::string& text = std::string()) {
        if (!text.empty()) parameters.read_parameters_from_string(text);
        rtm.reset(new RUVE_RETIMING_SZR_STYLE(f.placed->api, &parameters));
    }
    // The hooks the driver calls before the first iteration of `pass`.
    void start_pass(int pass) {
        int ni = -1, hci = -1;
        rtm->start_pass(pass, ni, hci);
    }
    RUVE_RETIMING_SZR_STYLE* operator->() const { return rtm.get(); }
    RUVE_ALGORITHM_PARAMETERS parameters;
    std::unique_ptr<RUVE_RETIMING_SZR_STYLE> rtm;
};

// What every test here runs in: its own working directory (the runs write
// netlist states and check files), its messages captured, the full trace on.
struct SCENE {
    SCENE() : full("fsyn_debug_msg_full", "on") {}
    void expect_no_internal_errors() const {
        const std::vector<std::string> errors = error_texts(capture);
        EXPECT_TRUE(errors.empty()) << errors.front();
    }
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    CFG_SCOPED_OVERRIDE full;
};

int count_registers(const CDB_ATOM_NETLIST& netlist) {
    int n = 0;
    for (CDB_ATOM_NODE* node : netlist)
        if (node->is_ff()) ++n;
    return n;
}

// The atom driving input `port` of `node`, null when none.
CDB_ATOM_NODE* driver(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    CDB_ATOM_ITERM* iterm = node ? node->get_input_term_by_type(port, 0) : nullptr;
    return iterm && iterm->get_source() ? iterm->get_source()->get_my_node() : nullptr;
}

// The trace lines from the one that starts with `first` up to (not
// including) the next line starting with `next_prefix`.
std::vector<std::string> trace_section(const TRACE_CAPTURE& trace, const std::string& first,
                                       const std::string& next_prefix) {
    std::vector<std::string> out;
    bool inside = false;
    for (const std::string& line : trace.lines()) {
        if (inside && line.compare(0, next_prefix.size(), next_prefix) == 0) break;
        if (!inside && line.compare(0, first.size(), first) == 0) inside = true;
        if (inside) out.push_back(line);
    }
    return out;
}

bool section_has(const std::vector<std::string>& section, const std::string& text) {
    for (const std::string& line : section)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Fixture A: four LUT levels between two register ranks
// ---------------------------------------------------------------------------

TEST(RuveRetimingFixtures, FixtureAFirstBackwardIteration) {
    SCENE scene;
    PLACED_FIXTURE f(FIXTURE_A, 3000);
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(ff_depth(*f.netlist()), 4);
    EXPECT_EQ(f.fom(), -1000);
    std::unique_ptr<CDB_ATOM_NETLIST> reference = copy_of(*f.netlist());
    CDB_ATOM_NODE* r1 = f.atom("r1");
    CDB_ATOM_NODE* l4 = f.atom("l4");
    ASSERT_TRUE(r1 && l4);
    EXPECT_EQ(l4->get_lutmask(0).get_value() & 0xFFFF, 0x6666u);
    const int r1_id = r1->get_id();

    TRACE_CAPTURE trace;
    SORRIN rtm(f);
    rtm.start_pass(0);
    ASSERT_TRUE(rtm->m_retime_backwards);
    EXPECT_EQ(rtm->do_iter(), 2);
    EXPECT_TRUE(traced(trace, "RTM circuit modifications: 2"));
    // l1 .. l3 feed no register; l4's register moves to its two inputs.
    const std::vector<std::string> pushes = trace.lines_starting_with("backward_push (): l");
    ASSERT_GE(pushes.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(pushes.begin(), pushes.begin() + 4),
              (std::vector<std::string>{"backward_push (): l1", "backward_push (): l2", "backward_push (): l3",
                                        "backward_push (): l4"}));
    EXPECT_TRUE(traced(trace, "backward_push (): success"));
    EXPECT_EQ(f.atom("r1"), nullptr);
    EXPECT_EQ(f.placed->api->get_atom_from_int_id(r1_id), nullptr);
    for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B}) {
        CDB_ATOM_NODE* reg = driver(l4, port);
        ASSERT_NE(reg, nullptr) << port;
        EXPECT_TRUE(reg->is_ff()) << port;
        // Clearing low: no inverter on either side.
        CDB_ATOM_NODE* fed_by = driver(reg, DB_REGIN);
        ASSERT_NE(fed_by, nullptr);
        EXPECT_TRUE(fed_by == f.atom("l3") || fed_by == f.atom("r0b")) << leaf_of(fed_by);
    }
    EXPECT_EQ(count_registers(*f.netlist()), count_registers(*reference) + 1);
    f.analyse();
    EXPECT_EQ(ff_depth(*f.netlist()), 3);
    EXPECT_EQ(f.fom(), 0);
    expect_equivalent(*reference, *f.netlist(), "first backward iteration");
    scene.expect_no_internal_errors();
}

TEST(RuveRetimingFixtures, FixtureAThroughTheDriver) {
    SCENE scene;
    CFG_SCOPED_OVERRIDE no_xicp("fsyn_disable_experimental_icp", "on");
    PLACED_FIXTURE f(FIXTURE_A, 3000);
    ASSERT_TRUE(f.ok());
    std::unique_ptr<CDB_ATOM_NETLIST> reference = copy_of(*f.netlist());
    ASSERT_TRUE(f.placed->api->check_atom_netlist());
    SORRIN rtm(f);
    EXPECT_EQ(rtm->work(), 1);
    EXPECT_FALSE(CDB_ATOM_OTERM::is_run_active());
    EXPECT_GT(rtm->m_nodes_created, 0);
    f.analyse();
    EXPECT_LE(ff_depth(*f.netlist()), 3);
    EXPECT_GE(f.fom(), 0);
    expect_equivalent(*reference, *f.netlist(), "after work", 2000);
    EXPECT_TRUE(f.placed->api->check_atom_netlist());
    scene.expect_no_internal_errors();
}

// ---------------------------------------------------------------------------
// Fixture B: a 4-bit ripple adder on four arithmetic cells
// ---------------------------------------------------------------------------

// Registered operands a and b, the sum cells s0..s3 (each reading its
// operand pair on A and B), registered sums.  The cells are turned into a
// carry chain after placement.
const char* const FIXTURE_B = R"(.model fixb
.inputs clk a0 a1 a2 a3 b0 b1 b2 b3
.outputs q0 q1 q2 q3
.latch a0 ra0 re clk 0
.latch a1 ra1 re clk 0
.latch a2 ra2 re clk 0
.latch a3 ra3 re clk 0
.latch b0 rb0 re clk 0
.latch b1 rb1 re clk 0
.latch b2 rb2 re clk 0
.latch b3 rb3 re clk 0
.names ra0 rb0 s0
10 1
01 1
.names ra1 rb1 s1
10 1
01 1
.names ra2 rb2 s2
10 1
01 1
.names ra3 rb3 s3
10 1
01 1
.latch s0 q0 re clk 0
.latch s1 q1 re clk 0
.latch s2 q2 re clk 0
.latch s3 q3 re clk 0
.end
)";

enum CARRY_IN { CARRY_IN_OPEN, CARRY_IN_VCC, CARRY_IN_LOGIC };

// Fixture B placed, its cells chained: carry-in in C's place, DATA_D tied
// to VCC, sum 0x9696 (cell 0: `first_sum`), carry 0xE8E8 on the three
// carry outputs that feed the next cell.
struct ADDER {
    ADDER(uint64_t first_sum, CARRY_IN carry_in) : f(FIXTURE_B, 3000) {
        if (!f.ok()) return;
        for (int i = 0; i < 4; ++i) {
            cells[i] = f.atom("s" + std::to_string(i));
            if (!cells[i]) return;
        }
        for (int i = 0; i < 4; ++i) {
            CDB_ATOM_NODE* cell = cells[i];
            cell->clear_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
            CDB_ATOM_ITERM* d = cell->get_input_term_by_type(DB_DATA_D);
            if (!d) d = cell->add_input_term(DB_DATA_D);
            d->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_VCC);
            cell->set_lutmask(CDB_LUTMASK(4, i == 0 ? first_sum : 0x9696), false);
            if (i > 0) {
                connect(cells[i - 1], DB_CARRY_OUT, cell, DB_CARRY_IN);
                cells[i - 1]->get_output_term_by_type(DB_CARRY_OUT)->set_carry_lutmask(CDB_LUTMASK(4, 0xE8E8));
            }
        }
        if (carry_in == CARRY_IN_VCC) {
            cells[0]->add_input_term(DB_CARRY_IN)->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_VCC);
        } else if (carry_in == CARRY_IN_LOGIC) {
            // ra0 and rb0 through an AND gate into the first carry-in.
            CDB_ATOM_NODE* gate = make_comb(f.netlist(), 12, "cin_gate");
            connect(f.atom("ra0"), DB_REG_OUT, gate, DB_DATA_A);
            connect(f.atom("rb0"), DB_REG_OUT, gate, DB_DATA_B);
            gate->set_lutmask(CDB_LUTMASK(4, 0x8888), false);
            connect(gate, DB_COMB_OUT, cells[0], DB_CARRY_IN);
        }
        f.analyse();
        reference = copy_of(*f.netlist());
    }
    bool ok() const { return f.ok() && cells[3] && reference; }

    PLACED_FIXTURE f;
    CDB_ATOM_NODE* cells[4] = {nullptr, nullptr, nullptr, nullptr};
    std::unique_ptr<CDB_ATOM_NETLIST> reference;
};

// The ".IC" and "./COUT" lines of the trace, in order.
std::vector<std::string> ic_lines(const TRACE_CAPTURE& trace) {
    std::vector<std::string> out;
    for (const std::string& line : trace.lines())
        if (line.rfind(".IC {", 0) == 0 || line.rfind("./COUT", 0) == 0) out.push_back(line);
    return out;
}

TEST(RuveRetimingFixtures, FixtureBRippleAdderBackwardPush) {
    struct CASE {
        const char* what;
        uint64_t first_sum;
        CARRY_IN carry_in;
        std::vector<std::string> lines;
    };
    const CASE cases[] = {
        {"open carry-in",
         0x9696,
         CARRY_IN_OPEN,
         {".IC {00}", "./COUT = 1", ".IC {00}", "./COUT = 1", ".IC {00}", "./COUT = 1", ".IC {00}", "./COUT = 1"}},
        // The first sum complemented: its register's value 0 needs A = 1.
        {"complemented first sum",
         0x6969,
         CARRY_IN_OPEN,
         {".IC {01}", "./COUT = 1", ".IC {00}", "./COUT = 1", ".IC {00}", "./COUT = 1", ".IC {00}", "./COUT = 1"}},
        // Carry high from the start: A = 1 keeps each sum 0 and the carry 1.
        {"carry-in tied to VCC",
         0x9696,
         CARRY_IN_VCC,
         {".IC {01}", "./COUT = 0", ".IC {01}", "./COUT = 0", ".IC {01}", "./COUT = 0", ".IC {01}", "./COUT = 1"}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        SCENE scene;
        ADDER x(c.first_sum, c.carry_in);
        ASSERT_TRUE(x.ok());
        EXPECT_EQ(ff_depth(*x.f.netlist()), 4);
        TRACE_CAPTURE trace;
        SORRIN rtm(x.f);
        rtm.start_pass(0);
        rtm->init_iteration();
        ASSERT_TRUE(rtm->backward_push(x.cells[0], false));
        EXPECT_EQ(ic_lines(trace), c.lines);
        EXPECT_EQ(rtm->fini_iteration(), 4);  // the four sum registers, orphans now
        for (int i = 0; i < 4; ++i) EXPECT_EQ(x.f.atom("q" + std::to_string(i)), nullptr) << i;
        // Eight operand inputs, each behind a new register (through an
        // inverter pair where the register holds the complement).
        for (int i = 0; i < 4; ++i)
            for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B}) {
                CDB_ATOM_NODE* in = driver(x.cells[i], port);
                ASSERT_NE(in, nullptr);
                const bool high = in->is_lcell_comb();
                if (high) {
                    EXPECT_EQ(in->get_lutmask(0).get_value() & 0xFFFF, 0x5555u);
                    CDB_ATOM_NODE* reg = driver(in, DB_DATA_A);
                    ASSERT_NE(reg, nullptr);
                    ASSERT_TRUE(reg->is_ff());
                    CDB_ATOM_NODE* inverter = driver(reg, DB_REGIN);
                    ASSERT_NE(inverter, nullptr);
                    EXPECT_TRUE(inverter->is_lcell_comb());
                    EXPECT_EQ(inverter->get_lutmask(0).get_value() & 0xFFFF, 0x5555u);
                } else {
                    EXPECT_TRUE(in->is_ff()) << leaf_of(in);
                }
                const bool expect_high = port == DB_DATA_A && (c.carry_in == CARRY_IN_VCC || (i == 0 && c.first_sum == 0x6969));
                EXPECT_EQ(high, expect_high) << "cell " << i << " port " << port;
            }
        expect_equivalent(*x.reference, *x.f.netlist(), c.what);
        scene.expect_no_internal_errors();
    }
}

// A carry-in driven by logic has no known power-up value: the chain's push
// plans nothing and the netlist stays as it was.
TEST(RuveRetimingFixtures, FixtureBCarryInDrivenByLogicFailsThePush) {
    SCENE scene;
    ADDER x(0x9696, CARRY_IN_LOGIC);
    ASSERT_TRUE(x.ok());
    const std::string before = saved_text(*x.f.netlist());
    TRACE_CAPTURE trace;
    SORRIN rtm(x.f);
    rtm.start_pass(0);
    rtm->init_iteration();
    EXPECT_FALSE(rtm->backward_push(x.cells[0], false));
    EXPECT_TRUE(ic_lines(trace).empty());
    EXPECT_EQ(saved_text(*x.f.netlist()), before);
    // A whole iteration leaves the sum registers in place.
    rtm->do_iter();
    for (int i = 0; i < 4; ++i) EXPECT_NE(x.f.atom("q" + std::to_string(i)), nullptr) << i;
    expect_equivalent(*x.reference, *x.f.netlist(), "driven carry-in");
    scene.expect_no_internal_errors();
}

// The manual backward push of a middle cell pushes the chain from its head.
TEST(RuveRetimingFixtures, FixtureBSingleBackwardPushOfAMiddleCell) {
    SCENE scene;
    ADDER x(0x9696, CARRY_IN_OPEN);
    ASSERT_TRUE(x.ok());
    TRACE_CAPTURE trace;
    SORRIN rtm(x.f);
    rtm.start_pass(1);
    rtm->init_iteration();
    EXPECT_TRUE(rtm->single_backward_push(x.cells[2]->get_id()));
    EXPECT_TRUE(traced(trace, "backward_push (): s0"));
    EXPECT_EQ(ic_lines(trace).size(), 8u);
    EXPECT_TRUE(traced(trace, "1 operations performed."));
    rtm->fini_iteration();
    expect_equivalent(*x.reference, *x.f.netlist(), "single backward push");
    scene.expect_no_internal_errors();
}

// ---------------------------------------------------------------------------
// Fixture C: registers on two enables into one critical LUT
// ---------------------------------------------------------------------------

// ra, rb on enable e1 and rc, rd on enable e2 (added after placement) into
// n = AND4, then three more levels to q.
const char* const FIXTURE_C = R"(.model fixc
.inputs clk a b c d e1in e2in
.outputs z
.latch a ra re clk 0
.latch b rb re clk 0
.latch c rc re clk 0
.latch d rd re clk 0
.latch e1in e1 re clk 0
.latch e2in e2 re clk 0
.names ra rb rc rd n
1111 1
.names n m1
0 1
.names m1 rb m2
10 1
01 1
.names m2 rc m3
10 1
01 1
.latch m3 z re clk 0
.end
)";

TEST(RuveRetimingFixtures, FixtureCDemultiplexedEnablesLetTheForwardPushThrough) {
    SCENE scene;
    PLACED_FIXTURE f(FIXTURE_C, 3000);
    ASSERT_TRUE(f.ok());
    const char* const regs[] = {"ra", "rb", "rc", "rd"};
    for (int i = 0; i < 4; ++i) connect(f.atom(i < 2 ? "e1" : "e2"), DB_REG_OUT, f.atom(regs[i]), DB_CLOCK_ENABLE);
    f.analyse();
    std::unique_ptr<CDB_ATOM_NETLIST> reference = copy_of(*f.netlist());
    CDB_ATOM_NODE* n = f.atom("n");
    ASSERT_NE(n, nullptr);
    SORRIN rtm(f);
    rtm.start_pass(1);
    ASSERT_FALSE(rtm->m_retime_backwards);
    {
        TRACE_CAPTURE trace;
        rtm->do_iter();
        EXPECT_TRUE(traced(trace, "forward_push (): n"));
        for (const char* reg : regs) {
            CDB_ATOM_NODE* atom = f.atom(reg);
            ASSERT_NE(atom, nullptr);
            EXPECT_TRUE(traced(trace, "Inserted node " + std::to_string(atom->get_id()) + " to be demuxed")) << reg;
            // The enable went into a control LUT in front of the data input.
            EXPECT_FALSE(RUVE_NET_UTIL::is_connected(atom, DB_CLOCK_ENABLE)) << reg;
            CDB_ATOM_NODE* mux = driver(atom, DB_REGIN);
            ASSERT_NE(mux, nullptr) << reg;
            EXPECT_EQ(mux->get_lutmask(0).get_value() & 0xFFFF, 0xACACu) << reg;
            EXPECT_EQ(driver(n, static_cast<DB_INPUT_PORT_TYPE>(DB_DATA_A + (reg[1] - 'a'))), atom) << reg;
        }
        EXPECT_EQ(rtm->m_nodes_created, 4);
    }
    expect_equivalent(*reference, *f.netlist(), "demultiplexed");
    f.analyse();
    {
        TRACE_CAPTURE trace;
        EXPECT_GT(rtm->do_iter(), 0);
        // The outcome line of n's push.
        const std::vector<std::string> lines = trace.lines();
        auto at = std::find(lines.begin(), lines.end(), std::string("forward_push (): n"));
        at = std::find_if(at, lines.end(), [](const std::string& line) { return line.rfind("forward_push(): ", 0) == 0; });
        ASSERT_NE(at, lines.end());
        EXPECT_EQ(*at, "forward_push(): success");
        // n now reads the control LUTs and feeds a new register.
        for (int i = 0; i < 4; ++i) {
            CDB_ATOM_NODE* mux = driver(n, static_cast<DB_INPUT_PORT_TYPE>(DB_DATA_A + i));
            ASSERT_NE(mux, nullptr);
            EXPECT_TRUE(mux->is_lcell_comb()) << i;
        }
    }
    expect_equivalent(*reference, *f.netlist(), "pushed forward");
    scene.expect_no_internal_errors();
}

// ---------------------------------------------------------------------------
// The per-instance retiming assignment
// ---------------------------------------------------------------------------

// Two copies of fixture A, prefixed p and q.
std::string two_pipelines() {
    std::string text = ".model twin\n.inputs clk pa pb qa qb\n.outputs pz qz\n";
    for (const char* x : {"p", "q"}) {
        const std::string s(x);
        text += ".latch " + s + "a " + s + "r0a re clk 0\n.latch " + s + "b " + s + "r0b re clk 0\n";
        text += ".names " + s + "r0a " + s + "r0b " + s + "l1\n11 1\n";
        text += ".names " + s + "l1 " + s + "r0b " + s + "l2\n10 1\n01 1\n";
        text += ".names " + s + "l2 " + s + "r0a " + s + "l3\n10 1\n01 1\n";
        text += ".names " + s + "l3 " + s + "r0b " + s + "l4\n10 1\n01 1\n";
        text += ".latch " + s + "l4 " + s + "r1 re clk 0\n";
        text += ".names " + s + "r1 " + s + "r0a " + s + "l5\n10 1\n01 1\n";
        text += ".latch " + s + "l5 " + s + "z re clk 0\n";
    }
    return text + ".end\n";
}

// Per-instance options live in the process-wide name manager: cleared when
// the test ends.
struct SCOPED_OPTION {
    SCOPED_OPTION(const std::string& instance, int setting, bool on)
        : name(hdb_get_current_name_mgr()->get_or_create_name(instance)) {
        name->set_bool_option(setting, on);
    }
    ~SCOPED_OPTION() { name->clear_options(); }
    SCOPED_OPTION(const SCOPED_OPTION&) = delete;
    SCOPED_OPTION& operator=(const SCOPED_OPTION&) = delete;
    HDB_INSTANCE_NAME* name;
};

// Setting 701 off; the assignment turns retiming on for the register
// output of q's r1 and, in the second row, for the output of the cell that
// r1 moves across (a cell whose output is dont-touch blocks the push).  Only
// q's r1 can then move; p keeps every register where it was.
TEST(RuveRetimingFixtures, InstanceAssignmentMovesOnlyItsRegister) {
    struct CASE {
        const char* what;
        std::vector<const char*> instances;
        bool q_moves;
    };
    const CASE cases[] = {
        {"the register only", {"qr1"}, false},
        {"the register and the cell it crosses", {"qr1", "ql4"}, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        SCENE scene;
        CFG_SCOPED_OVERRIDE no_xicp("fsyn_disable_experimental_icp", "on");
        std::vector<std::unique_ptr<SCOPED_OPTION>> options;
        for (const char* instance : c.instances)
            options.emplace_back(new SCOPED_OPTION(instance, ACF_REGISTER_RETIMING, true));
        const std::string text = two_pipelines();
        PLACED_FIXTURE f(text.c_str(), 3000);
        ASSERT_TRUE(f.ok());
        RUVE_INST_ASGN_MGR* manager = f.placed->api->get_fsyn_inst_asgn_mgr();
        ASSERT_NE(manager, nullptr);
        ASSERT_TRUE(manager->is_active());
        EXPECT_TRUE(manager->is_instance_assignment_on(RUVE_INST_ASGN_REGISTER_RETIMING));
        // The run queue installs retiming's mask before the run.
        manager->set_flag_mask(1u << RUVE_INST_ASGN_REGISTER_RETIMING);
        std::unique_ptr<CDB_ATOM_NETLIST> reference = copy_of(*f.netlist());
        const std::string before = saved_text(*f.netlist());
        std::vector<std::pair<std::string, CDB_ATOM_NODE*>> p_side;
        for (const char* reg : {"pr0a", "pr0b", "pr1", "pz"}) p_side.push_back({reg, driver(f.atom(reg), DB_REGIN)});
        ASSERT_NE(f.atom("qr1"), nullptr);
        SORRIN rtm(f);
        EXPECT_EQ(rtm->work(), 1);
        EXPECT_EQ(f.atom("qr1") == nullptr, c.q_moves);
        if (!c.q_moves) {
            EXPECT_EQ(saved_text(*f.netlist()), before);
        }
        for (const auto& entry : p_side) {
            CDB_ATOM_NODE* reg = f.atom(entry.first);
            ASSERT_NE(reg, nullptr) << entry.first;
            EXPECT_EQ(driver(reg, DB_REGIN), entry.second) << entry.first;
        }
        // Every register that is not one of p's reads a q-side cell or pin.
        for (CDB_ATOM_NODE* node : *f.netlist()) {
            if (!node->is_ff() || leaf_of(node)[0] == 'p') continue;
            CDB_ATOM_NODE* in = driver(node, DB_REGIN);
            ASSERT_NE(in, nullptr);
            EXPECT_NE(leaf_of(in)[0], 'p') << leaf_of(node) << " reads " << leaf_of(in);
        }
        expect_equivalent(*reference, *f.netlist(), "instance assignment");
        scene.expect_no_internal_errors();
    }
}

// ---------------------------------------------------------------------------
// The skew-driven iteration over the optimiser's queue
// ---------------------------------------------------------------------------

// Register r, one level behind pin a, feeds c1, c2 and c3, each followed by
// three more levels to register zk: r's output side is critical and its
// input side is not, so its skew is negative (forward).  c1 and c3 are
// buffers r alone feeds; c2 also reads pin t, so a forward push across it
// has an unregistered input and fails.
const char* const FAN_OUT_FIXTURE = R"(.model fan
.inputs clk a t
.outputs z1 z2 z3
.names a g
1 1
.latch g r re clk 0
.names r c1
1 1
.names r t c2
10 1
01 1
.names r c3
1 1
.names c1 d11
1 1
.names d11 d12
1 1
.names d12 d13
1 1
.latch d13 z1 re clk 0
.names c2 d21
1 1
.names d21 d22
1 1
.names d22 d23
1 1
.latch d23 z2 re clk 0
.names c3 d31
1 1
.names d31 d32
1 1
.names d32 d33
1 1
.latch d33 z3 re clk 0
.end
)";

// Register rx loads pin b, its enable is four levels behind register ra and
// its output one level before pin y: the input side is critical, so its skew
// is positive (backward).  The test ties its data input to GND.
const char* const ENABLE_FIXTURE = R"(.model en
.inputs clk a b
.outputs y
.latch a ra re clk 0
.names ra e1
1 1
.names e1 e2
1 1
.names e2 e3
1 1
.names e3 e4
1 1
.latch b rx re clk 0
.names rx b y
10 1
01 1
.end
)";

// The trace lines of register `reg`'s queue entry (from its NODE line to
// the next entry's).
std::vector<std::string> entry_section(const TRACE_CAPTURE& trace, CDB_ATOM_NODE* reg) {
    return trace_section(trace, "   NODE <" + std::to_string(reg->get_id()) + "> SKEW <", "   NODE <");
}

// The skew the entry's NODE line shows; INT_MIN without one.
int traced_skew(const std::vector<std::string>& section) {
    if (section.empty()) return INT_MIN;
    const size_t at = section[0].find("SKEW <");
    return at == std::string::npos ? INT_MIN : std::atoi(section[0].c_str() + at + 6);
}

// One skew iteration as do_iter runs it, without the finishing steps (which
// would demultiplex what the iteration queued).
int skew_iteration(SORRIN& rtm) {
    rtm->init_iteration();
    NODE_SET critical = rtm->find_critical_nodes();
    return rtm->run_opt_skew_iteration(&critical);
}

// The threshold STHR against r's own skew: equal retimes, one above does not.
TEST(RuveRetimingFixtures, SkewThresholdIsInclusive) {
    int skew = 0;
    {
        SCENE scene;
        PLACED_FIXTURE f(FAN_OUT_FIXTURE, 3000);
        ASSERT_TRUE(f.ok());
        TRACE_CAPTURE trace;
        SORRIN rtm(f, "SKEW_RTM=1:STHR=1");
        rtm.start_pass(0);
        skew_iteration(rtm);
        skew = traced_skew(entry_section(trace, f.atom("r")));
        ASSERT_NE(skew, INT_MIN);
        ASSERT_LT(skew, -1);
        scene.expect_no_internal_errors();
    }
    struct CASE {
        int threshold;
        bool retimed;
    };
    const CASE cases[] = {{-skew, true}, {-skew + 1, false}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.threshold);
        SCENE scene;
        PLACED_FIXTURE f(FAN_OUT_FIXTURE, 3000);
        ASSERT_TRUE(f.ok());
        TRACE_CAPTURE trace;
        SORRIN rtm(f, "SKEW_RTM=1:STHR=" + std::to_string(c.threshold));
        EXPECT_EQ(rtm->m_skew_threshold, c.threshold);
        rtm.start_pass(0);
        skew_iteration(rtm);
        const std::vector<std::string> section = entry_section(trace, f.atom("r"));
        EXPECT_EQ(traced_skew(section), skew);
        EXPECT_EQ(section_has(section, "Retiming forward"), c.retimed);
        EXPECT_EQ(section_has(section, "Skew too little. Not retiming."), !c.retimed);
        scene.expect_no_internal_errors();
    }
}

// A negative skew tries every cell the register feeds, also after a
// success, and a success keeps the register's mobility.
TEST(RuveRetimingFixtures, SkewForwardTriesEveryCriticalFanout) {
    SCENE scene;
    PLACED_FIXTURE f(FAN_OUT_FIXTURE, 3000);
    ASSERT_TRUE(f.ok());
    std::unique_ptr<CDB_ATOM_NETLIST> reference = copy_of(*f.netlist());
    CDB_ATOM_NODE* r = f.atom("r");
    ASSERT_NE(r, nullptr);
    const int c1 = f.atom("c1")->get_id(), c2 = f.atom("c2")->get_id(), c3 = f.atom("c3")->get_id();
    TRACE_CAPTURE trace;
    SORRIN rtm(f, "SKEW_RTM=1:STHR=1");
    rtm.start_pass(0);
    EXPECT_EQ(skew_iteration(rtm), 2);
    const std::vector<std::string> section = entry_section(trace, r);
    std::vector<std::string> pushes;
    for (const std::string& line : section)
        if (line.rfind("   OPT SKEW PUSH: ", 0) == 0) pushes.push_back(line.substr(18));
    EXPECT_EQ(pushes, (std::vector<std::string>{std::to_string(c1), std::to_string(c2), std::to_string(c3)}));
    EXPECT_FALSE(section_has(section, "Reducing FWD mobility"));
    EXPECT_DOUBLE_EQ(rtm->get_opt_skew()->get_fwd_mobility(r), 1.0);
    EXPECT_TRUE(rtm->m_nodes_to_demux.empty() || !rtm->m_nodes_to_demux.contains(r));
    // r now feeds c2 only; c1 and c3 feed new registers.
    ASSERT_EQ(r->get_output_term_by_type(DB_REG_OUT)->get_number_of_fanout(), 1);
    EXPECT_EQ(r->get_output_term_by_type(DB_REG_OUT)->get_first_fanout()->get_my_node(), f.atom("c2"));
    rtm->fini_iteration();
    expect_equivalent(*reference, *f.netlist(), "forward skew pushes");
    scene.expect_no_internal_errors();
}

// A positive skew on a register whose data input has no source: no cell to
// push, the backward mobility falls by the rate each time.
TEST(RuveRetimingFixtures, SkewBackwardWithoutADataSourceLosesMobility) {
    SCENE scene;
    PLACED_FIXTURE f(ENABLE_FIXTURE, 3000);
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NODE* rx = f.atom("rx");
    ASSERT_NE(rx, nullptr);
    rx->get_input_term_by_type(DB_REGIN)->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_GND);
    connect(f.atom("e4"), DB_COMB_OUT, rx, DB_CLOCK_ENABLE);
    f.analyse();
    const std::string before = saved_text(*f.netlist());
    SORRIN rtm(f, "SKEW_RTM=1:STHR=1");
    rtm.start_pass(0);
    const char* const expected[] = {"0.20", "0.04"};
    for (const char* mobility : expected) {
        SCOPED_TRACE(mobility);
        TRACE_CAPTURE trace;
        EXPECT_EQ(skew_iteration(rtm), 0);
        const std::vector<std::string> section = entry_section(trace, rx);
        EXPECT_GT(traced_skew(section), 0);
        EXPECT_TRUE(section_has(section, "Retiming backward"));
        EXPECT_FALSE(section_has(section, "OPT SKEW PUSH"));
        EXPECT_TRUE(section_has(section, "Reducing BWD mobility on node <" + std::to_string(rx->get_id()) + "> to <" +
                                             mobility + "> (rate = 0.20)"));
    }
    EXPECT_DOUBLE_EQ(rtm->get_opt_skew()->get_bwd_mobility(rx), 0.2 * 0.2);
    EXPECT_EQ(saved_text(*f.netlist()), before);
    scene.expect_no_internal_errors();
}

// With load demultiplexing on, a register that could not move and has a
// connected load-data input is queued.
TEST(RuveRetimingFixtures, SkewFailureQueuesARegisterWithLoadData) {
    SCENE scene;
    PLACED_FIXTURE f(FAN_OUT_FIXTURE, 3000);
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NODE* r = f.atom("r");
    ASSERT_NE(r, nullptr);
    // c1 and c3 read pin t as well: no push can move r.
    CDB_ATOM_OTERM* t = driver(f.atom("c2"), DB_DATA_B)->get_output_term_by_type(DB_PIN_OUT);
    ASSERT_NE(t, nullptr);
    for (const char* cell : {"c1", "c3"}) {
        f.atom(cell)->add_input_term(DB_DATA_B)->insert_fanin(t);
        f.atom(cell)->set_lutmask(CDB_LUTMASK(4, 0x6666), false);
    }
    r->add_input_term(DB_SYNCH_DATA)->insert_fanin(f.atom("g")->get_output_term_by_type(DB_COMB_OUT));
    f.analyse();
    TRACE_CAPTURE trace;
    SORRIN rtm(f, "SKEW_RTM=1:STHR=1");
    rtm->m_sload_demuxing = true;
    rtm.start_pass(0);
    EXPECT_EQ(skew_iteration(rtm), 0);
    const std::vector<std::string> section = entry_section(trace, r);
    EXPECT_TRUE(section_has(section, "Retiming forward"));
    EXPECT_TRUE(section_has(section, "Inserted node " + std::to_string(r->get_id()) +
                                         " to be demuxed (SLOAD connected, failed fwd push)"));
    EXPECT_TRUE(section_has(section, "Reducing FWD mobility on node <" + std::to_string(r->get_id()) + "> to <0.20>"));
    EXPECT_TRUE(rtm->m_nodes_to_demux.contains(r));
    scene.expect_no_internal_errors();
}

// ---------------------------------------------------------------------------
// MAC blocks
// ---------------------------------------------------------------------------

// x1, x2, x3, xo from pins into the two multipliers' registered data ports,
// the mode-3 MAC_OUT (registered output) into y1, y2, y3, z and a pin: every
// critical path runs through the MAC block.  The output xo and the input e
// only carry the chains through the import; the MAC block replaces them.
const char* const MAC_FIXTURE = R"(.model macs
.inputs clk a b c d e
.outputs xo z
.names a b x1
11 1
.names x1 c x2
10 1
01 1
.names x2 d x3
10 1
01 1
.names x3 a xo
10 1
01 1
.names e y1
1 1
.names y1 a y2
10 1
01 1
.names y2 b y3
10 1
01 1
.names y3 c z
10 1
01 1
.end
)";

// A multiplier or the MAC_OUT with one registered bit on each given input
// port (clock slot 1 on `clock`; a multiplier's with the register's
// observable output) and its data output.
CDB_ATOM_NODE* add_mac(CDB_ATOM_NETLIST* netlist, const char* kind, const std::string& name,
                       std::vector<DB_INPUT_PORT_TYPE> ports, CDB_ATOM_OTERM* clock, int mode) {
    CDB_ATOM_NODE* mac = add_atom(netlist, CDB_ATOM_NODE::create_by_class_name(kind), name, DB_DATA_OUT);
    if (!mac) return nullptr;
    static_cast<CDB_ATOM_MAC*>(mac)->set_mode(mode);
    CDB_ATOM_ITERM* clock1 = mac->add_input_term(DB_CLOCK, 1);
    clock1->insert_fanin(clock);
    for (DB_INPUT_PORT_TYPE port : ports) {
        mac->add_input_term(port, 0);
        CUT_MAC_UTIL::set_input_port_clock(mac, port, 1);
        // A multiplier's packed input register shows its output.
        if (mac->is_mac_mult()) mac->add_output_term(CUT_MAC_UTIL::get_observable_port_type(port, false, false), 0);
    }
    return mac;
}

TEST(RuveRetimingFixtures, MacSliceRunMovesTheOutputRegisterEquivalently) {
    SCENE scene;
    CFG_SCOPED_OVERRIDE no_xicp("fsyn_disable_experimental_icp", "on");
    CFG_SCOPED_OVERRIDE no_sweep("fsyn_disable_netlist_sweeper", "on");
    CFG_SCOPED_OVERRIDE late_mac("fsyn_enable_late_mac_retiming", "on");
    PLACED_FIXTURE f(MAC_FIXTURE, 3000);
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NETLIST* netlist = f.netlist();
    CDB_ATOM_OTERM* clock = nullptr;
    for (CDB_ATOM_NODE* node : *netlist)
        if (leaf_of(node) == "clk") clock = node->get_output_term_by_type(DB_PIN_OUT);
    ASSERT_NE(clock, nullptr);
    CDB_ATOM_NODE* m1 = add_mac(netlist, "CDB_ATOM_MAC_MULT", "m1", {DB_DATA_A, DB_DATA_B}, clock, 3);
    CDB_ATOM_NODE* m2 = add_mac(netlist, "CDB_ATOM_MAC_MULT", "m2", {DB_DATA_A, DB_DATA_B}, clock, 3);
    CDB_ATOM_NODE* out = add_mac(netlist, "CDB_ATOM_MAC_OUT", "mout", {DB_DATA_A, DB_DATA_B}, clock, 3);
    ASSERT_TRUE(m1 && m2 && out);
    // The blocks belong to the compile as the imported atoms do.
    // They stand where x1 stands, so that a register taken out of them gets a place.
    RUVE_LOC x1_loc;
    RUVE_CHIP_MAP* chip_map = f.placed->api->get_fsyn_chip_map();
    ASSERT_TRUE(chip_map && chip_map->get_node_location(f.atom("x1")->get_id(), &x1_loc));
    for (CDB_ATOM_NODE* mac : {m1, m2, out}) {
        mac->set_chip_db_entry(f.atom("x1")->get_chip_db_entry());
        chip_map->set_node_location(mac->get_id(), x1_loc);
    }
    CUT_MAC_UTIL::set_output_port_clock(out, DB_DATA_OUT, 1);
    // The x chain's last cell feeds only the multipliers' registered ports
    // (a LUT beside them would make the cell a split candidate); the MAC_OUT
    // feeds y1.
    CDB_ATOM_NODE* x4 = f.atom("xo~comb");
    ASSERT_NE(x4, nullptr);
    for (CDB_ATOM_ITERM* fanout : x4->get_output_term_by_type(DB_COMB_OUT)->get_fanouts())
        fanout->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
    m1->get_input_term_by_type(DB_DATA_A)->insert_fanin(x4->get_output_term_by_type(DB_COMB_OUT));
    m1->get_input_term_by_type(DB_DATA_B)->insert_fanin(x4->get_output_term_by_type(DB_COMB_OUT));
    m2->get_input_term_by_type(DB_DATA_A)->insert_fanin(x4->get_output_term_by_type(DB_COMB_OUT));
    m2->get_input_term_by_type(DB_DATA_B)->insert_fanin(x4->get_output_term_by_type(DB_COMB_OUT));
    out->get_input_term_by_type(DB_DATA_A)->insert_fanin(m1->get_output_term_by_type(DB_DATA_OUT));
    out->get_input_term_by_type(DB_DATA_B)->insert_fanin(m2->get_output_term_by_type(DB_DATA_OUT));
    CDB_ATOM_ITERM* y1_in = f.atom("y1")->get_input_term_by_type(DB_DATA_A);
    y1_in->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
    y1_in->insert_fanin(out->get_output_term_by_type(DB_DATA_OUT));
    f.analyse();
    EXPECT_LT(f.fom(), 0);
    const std::string before = saved_text(*netlist);

    TRACE_CAPTURE trace;
    SORRIN rtm(f);
    ASSERT_TRUE(rtm->is_mac_retiming_enabled());
    EXPECT_EQ(rtm->work(), 1);
    // The MAC_OUT is a forward candidate: its packed output register is
    // taken into the fabric and moves on across y1.  The result computes
    // what the netlist before computed.
    EXPECT_TRUE(traced(trace, "MAC: attempting to retime {mout}"));
    EXPECT_NE(saved_text(*netlist), before);
    std::string error;
    std::unique_ptr<CDB_ATOM_NETLIST> reference = cdb_netlist_from_text(before, "before", &error);
    ASSERT_NE(reference, nullptr) << error;
    expect_equivalent(*reference, *netlist, "MAC slice run");
    scene.expect_no_internal_errors();
}

}  // namespace
