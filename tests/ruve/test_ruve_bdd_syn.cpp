// BDD-cut decomposition: construction and parameters per family, the
// framework hooks, the family operations, the iteration's ramps and scores,
// the cone bookkeeping, cut selection and re-encoding, the rebuild of LUTs
// and the dorrel mask legality.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "db/ruve/ruve_legalizer.h"
#include "suite/bpm/bpm.h"
#include "suite/cut/cut.h"
#include "tests/ruve/ruve_bdd_syn_test_support.h"
#include "tests/ruve/ruve_log_spy.h"

namespace {

using namespace ruve_bdd_syn_test;
using ruve_test::error_texts;
using ruve_test::SCOPED_TEMP_CWD;
using ruve_test::TRACE_CAPTURE;

// Each alias pairs the probe with one family operation class, and the tests below create it on a
// matching netlist: SZR with family 12, BLV with 6, DZL with 27 and KSM with 51. Through the probe
// the tests read and write engine state such as m_iteration, m_slack_bound and m_oterms directly,
// so single steps run without a whole pass.
typedef PROBE<RUVE_BDD_SYN_SZR_STYLE> SZR;
typedef PROBE<RUVE_BDD_SYN_BLV_STYLE> BLV;
typedef PROBE<RUVE_BDD_SYN_DZL> DZL;
typedef PROBE<RUVE_BDD_SYN_KSM> KSM;

// The analyser's "static timing analysis is running" answer, restored.
struct SCOPED_STA_RUNNING {
    explicit SCOPED_STA_RUNNING(bool on) { tdc_get_accessories()->set_sta_running(on); }
    // The destructor writes true whatever the flag was before, because the other tests run with
    // the analysis reported as running. Nested guards would therefore not bring back an outer
    // false.
    ~SCOPED_STA_RUNNING() { tdc_get_accessories()->set_sta_running(true); }
};

// ---------------------------------------------------------------------------
// Construction, parameters and hooks
// ---------------------------------------------------------------------------

TEST(RuveBddSynFrame, EmptyStringGivesTheDefaultsAndTheirTrace) {
    struct CASE {
        int family;
        const char* family_line;
        int ports;
    };
    const CASE cases[] = {{6, "family: belvick_style", 6}, {12, "family: sorrin", 4}, {27, "family: dorrel", 6},
                          {51, "family: kesmin", 4}};
    // Every family gets its own working directory, netlist and engine, so nothing written by one
    // case can reach the next.
    for (const CASE& c : cases) {
        SCOPED_TRACE("family " + std::to_string(c.family));
        SCOPED_TEMP_CWD cwd;
        MSG_CAPTURE capture;
        TIMED t(c.family);
        ASSERT_TRUE(t.ok);
        RUVE_TIMING* timing = t.engine.timing;
        RUVE_NET_UTIL* net_util = t.engine.api->get_fsyn_net_util();
        RUVE_ALGORITHM_PARAMETERS parameters;
        // The capture has to exist before the algorithm is built, since the constructor itself
        // writes the lines under test.
        TRACE_CAPTURE trace;
        std::unique_ptr<RUVE_BDD_SYN> algo(make_probe(c.family, t.engine.api, &parameters));
        const std::vector<std::string> lines = trace.lines();
        // The lower-bound line comes ahead of the created line, so the comparison is anchored at
        // the created line and not at the start of the trace.
        const auto created = std::find(lines.begin(), lines.end(), "RUVE_BDD_SYN created.");
        ASSERT_NE(created, lines.end()) << joined(lines);
        const auto lb = std::find_if(lines.begin(), lines.end(),
                                     [](const std::string& l) { return l.rfind("BDD_SYN LB FOM = ", 0) == 0; });
        // The dorrel family computes no lower bound at construction: it writes no line for it and
        // the value stays 0.
        if (c.family == 27) {
            EXPECT_EQ(lb, lines.end());
            EXPECT_EQ(algo->get_lb_fom(), 0);
        } else {
            // This also guards the next line: had the search found nothing, lb would be the end
            // iterator, which is not less than created, and the test would stop before
            // dereferencing it.
            ASSERT_LT(lb, created);
            EXPECT_EQ(*lb, "BDD_SYN LB FOM = " + std::to_string(algo->get_lb_fom()));
        }
        // The LUT delay estimate per family; the kesmin weights use integer division.
        int lut_delay;
        // The fast logic level delay stays 0 in every family but kesmin, where it is the internal
        // LAB delay plus the cell delay from port 14.
        int fast = 0;
        if (c.family == 51) {
            // The weights 6, 12, 22 and 60 add up to 100, so this is a weighted mean over ports 11
            // to 14, cut to a whole number before the factor 2.5 is applied. With all four delays
            // at 101, w is 101 and the estimate 252, from 252.5. Dividing in floating point
            // instead could differ from the engine by a few ps.
            const int w = (6 * timing->get_internal_delay(7, 11, 8) + 12 * timing->get_internal_delay(7, 12, 8) +
                           22 * timing->get_internal_delay(7, 13, 8) + 60 * timing->get_internal_delay(7, 14, 8)) /
                          100;
            lut_delay = static_cast<int>(2.5 * w);
            fast = net_util->compute_lab_internal_delay() + timing->get_internal_delay(7, 14, 8);
        } else if (c.family == 27) {
            lut_delay = static_cast<int>(2.5 * timing->get_dorrel_internal_delay());
        } else {
            lut_delay = static_cast<int>(2.5 * timing->get_internal_delay(503, 14, 8));
        }
        const int routing = net_util->compute_lab_to_lab_delay();
        const std::vector<std::string> expected = {
            "RUVE_BDD_SYN created.",
            c.family_line,
            "max iterations: 4",
            "slack ratio bgn: 0.180000",
            "slack ratio end: 0.060000",
            "max bdd nodes: 32",
            "max bdd vars: 16",
            "max expansions: 8",
            "slack ratio factor: 4.000000",
            "area accept bgn: 1.010000",
            "area accept end: 2.510000",
            "max lut size: " + std::to_string(c.ports),
            "average routing delay: " + std::to_string(routing) + " ps",
            "average lut delay: " + std::to_string(lut_delay) + " ps",
            "avg logic level delay: " + std::to_string(lut_delay + routing) + " ps",
            "fast logic level delay: " + std::to_string(fast) + " ps",
        };
        // Without this check the range built on the next line could run past the end of the
        // captured trace.
        ASSERT_GE(static_cast<size_t>(lines.end() - created), expected.size());
        EXPECT_EQ(std::vector<std::string>(created, created + static_cast<long>(expected.size())), expected);
        EXPECT_GT(lut_delay, 0);
        EXPECT_EQ(algo->get_avg_lut_delay(), lut_delay);
        EXPECT_EQ(algo->get_num_data_ports(), c.ports);
        for (int i = 0; i < c.ports; ++i) EXPECT_EQ(algo->get_data_port(i), DB_DATA_A + i);
        EXPECT_FALSE(algo->is_rtm_aware());
        EXPECT_EQ(algo->get_shortname(), "BDD_SYN");
        EXPECT_EQ(algo->get_gui_name(), "combinational resynthesis using functional decomposition");
        EXPECT_FALSE(algo->is_placeholder());
        EXPECT_TRUE(error_texts(capture).empty()) << error_texts(capture).front();
        // The algorithm is destroyed by hand while the trace capture is still alive; left to the
        // end of the scope, the closing line could not be checked here.
        algo.reset();
        EXPECT_EQ(trace.lines().back(), "RUVE_BDD_SYN Destroyed");
    }
}

// The estimates in the other tests are multiples of these device delays. A zero from the device
// data would still let the trace comparison agree with itself, since both sides read the same
// delays, so their sign is checked here for further families too.
TEST(RuveBddSynFrame, DeviceDelaysOfTheEstimatesArePositive) {
    for (int family : {6, 12, 13, 38, 39, 43, 45, 46}) {
        TIMED t(family);
        ASSERT_TRUE(t.ok);
        EXPECT_GT(t.engine.timing->get_internal_delay(503, 14, 8), 0) << family;
    }
    {
        TIMED t(51);
        ASSERT_TRUE(t.ok);
        for (int port = 11; port <= 14; ++port) EXPECT_GT(t.engine.timing->get_internal_delay(7, port, 8), 0) << port;
    }
    TIMED t(27);
    ASSERT_TRUE(t.ok);
    EXPECT_GT(t.engine.timing->get_dorrel_internal_delay(), 0);
}

// I, the iteration count, is held to as many as NI may ask for.
TEST(RuveBddSynFrame, IterationCountLimit) {
    SCOPED_TEMP_CWD cwd;
    TIMED t(12);
    ASSERT_TRUE(t.ok);
    // The limit is inclusive: 10000 passes without a warning and 10001 is brought down to 10000
    // with one. 99999999999 does not fit a 32-bit int and must still end at the limit, not at a
    // wrapped value. The limit has no lower side, so -5 goes through unchanged.
    const struct {
        const char* text;
        int iterations;
        bool warned;
    } cases[] = {{"I=3", 3, false},          {"I=10000", 10000, false},    {"I=10001", 10000, true},
                 {"I=100000000", 10000, true}, {"I=99999999999", 10000, true}, {"I=-5", -5, false}};
    for (const auto& k : cases) {
        RUVE_ALGORITHM_PARAMETERS parameters;
        parameters.read_parameters_from_string(k.text);
        TRACE_CAPTURE trace;
        SZR algo(t.engine.api, &parameters);
        EXPECT_EQ(algo.get_max_iterations(), k.iterations) << k.text;
        // The warning repeats the parameter as it was typed, "I=" included, so an overflowing
        // number shows up in full and not as a converted value.
        const std::string warning = std::string("Warning - BDD_SYN iterations ") + k.text + " out of range: 10000 used";
        EXPECT_EQ(count_lines(trace.lines(), warning), k.warned ? 1 : 0) << k.text;
    }
}

// Explicit parameters must replace every default, and the framework hooks must fill in only what
// the caller left unset. The -1 values stand for unset, and init_algo and start_pass take their
// arguments by reference and write the defaults into them.
TEST(RuveBddSynFrame, ParametersRetimingAwareModeAndFrameworkDefaults) {
    SCOPED_TEMP_CWD cwd;
    TIMED t(12);
    ASSERT_TRUE(t.ok);
    {
        RUVE_ALGORITHM_PARAMETERS parameters;
        // Each value differs from its default, so a parameter that is not read shows up.
        // RTM_AWARE=2 must leave the retiming-aware mode off; the value 1 further down turns it
        // on.
        parameters.read_parameters_from_string("I=7:SRB=0.3:SRE=0.1:MN=40:MV=12:ME=3:SRF=2.5:AAB=1.2:AAE=3:RTM_AWARE=2");
        TRACE_CAPTURE trace;
        SZR algo(t.engine.api, &parameters);
        EXPECT_EQ(algo.get_max_iterations(), 7);
        EXPECT_DOUBLE_EQ(algo.get_sr_bgn(), 0.3);
        EXPECT_DOUBLE_EQ(algo.get_sr_end(), 0.1);
        EXPECT_EQ(algo.get_max_bdd_nodes(), 40);
        EXPECT_EQ(algo.get_max_bdd_vars(), 12);
        EXPECT_EQ(algo.get_max_expansions(), 3);
        EXPECT_DOUBLE_EQ(algo.get_sr_factor(), 2.5);
        EXPECT_DOUBLE_EQ(algo.get_area_accept_bgn(), 1.2);
        EXPECT_DOUBLE_EQ(algo.get_area_accept_end(), 3.0);
        EXPECT_FALSE(algo.is_rtm_aware());
        EXPECT_EQ(count_lines(trace.lines(), "* Running in RETIMING AWARE MODE *"), 0);
        int np = -1, ni = -1, hci = -1;
        e_ALGO_BOOL icp = -1, restore = -1;
        double fom = -1.0;
        algo.init_algo(np, icp, fom, restore);
        EXPECT_EQ(np, 1);
        EXPECT_EQ(icp, 0);
        EXPECT_EQ(fom, 0.0);
        EXPECT_EQ(restore, 1);
        // A leftover iteration number of 3 shows that start_pass sets the count back to 0;
        // otherwise the ramps of a second pass would begin part way along.
        algo.m_iteration = 3;
        algo.start_pass(0, ni, hci);
        // Both counts were -1, so ni takes the 7 from I=7 and hci then takes the same number.
        EXPECT_EQ(ni, 7);
        EXPECT_EQ(hci, 7);
        EXPECT_EQ(algo.get_iteration(), 0);
        // Values the string gave stay.
        np = 3, icp = 1, fom = 5.0, restore = 0, ni = 2, hci = -1;
        algo.init_algo(np, icp, fom, restore);
        // Here ni is already 2 and stays 2 in spite of I=7, while hci is still -1 and follows ni
        // to 2, not the parameter.
        algo.start_pass(1, ni, hci);
        EXPECT_EQ(std::vector<double>({double(np), double(icp), fom, double(restore), double(ni), double(hci)}),
                  std::vector<double>({3, 1, 5.0, 0, 2, 2}));
    }
    RUVE_ALGORITHM_PARAMETERS parameters;
    parameters.read_parameters_from_string("RTM_AWARE=1");
    TRACE_CAPTURE trace;
    SZR algo(t.engine.api, &parameters);
    EXPECT_TRUE(algo.is_rtm_aware());
    EXPECT_TRUE(has_in_order(trace.lines(), {"**********************************", "* Running in RETIMING AWARE MODE *",
                                             "**********************************", "RUVE_BDD_SYN created."}));
}

// The test reports whether the figure of merit is so near its lower bound that more work would
// gain little. It is switched off while the timing analysis runs, which is the state the first
// block meets, so the guard that turns the flag off comes after it.
TEST(RuveBddSynFrame, LowerBoundTest) {
    SCOPED_TEMP_CWD cwd;
    {
        TIMED t(12);
        ASSERT_TRUE(t.ok);
        RUVE_ALGORITHM_PARAMETERS parameters;
        SZR algo(t.engine.api, &parameters);
        {
            TRACE_CAPTURE trace;
            EXPECT_FALSE(algo.is_current_fom_close_to_optimal());
            EXPECT_EQ(trace.lines(), std::vector<std::string>{"LB TEST: DISABLED, STA is running"});
        }
        SCOPED_STA_RUNNING sta(false);
        const int fom = t.engine.timing->get_figure_of_merit(true);
        // The gap has to be more than 50: a bound 50 below the current figure answers no, one 51
        // below answers yes.
        algo.m_lb_fom = fom - 50;
        EXPECT_FALSE(algo.is_current_fom_close_to_optimal());
        algo.m_lb_fom = fom - 51;
        EXPECT_TRUE(algo.is_current_fom_close_to_optimal());
    }
    TIMED t(27);
    ASSERT_TRUE(t.ok);
    RUVE_ALGORITHM_PARAMETERS parameters;
    SCOPED_STA_RUNNING sta(false);
    DZL algo(t.engine.api, &parameters);
    // A bound this far below the current figure would pass the gap test in the 4-LUT case above,
    // yet the dorrel object still answers no, so its unset bound of 0 cannot end a run early.
    algo.m_lb_fom = -100000000;
    EXPECT_FALSE(algo.is_current_fom_close_to_optimal());
}

TEST(RuveBddSynFrame, KesminPortsAndRegisterFeedback) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    TIMED t(51);
    ASSERT_TRUE(t.ok);
    RUVE_ALGORITHM_PARAMETERS parameters;
    KSM algo(t.engine.api, &parameters);
    CDB_ATOM_NODE* cell = t.chain.lut;
    EXPECT_EQ(algo.set_available_ports(cell), 4);
    // A register output wired to the synchronous data input costs the cell one LUT port, so the
    // count drops from 4 to 3.
    ruve_test::connect(t.chain.first, DB_REG_OUT, cell, DB_SYNCH_DATA);
    EXPECT_EQ(algo.set_available_ports(cell), 3);
    // Three ports move the third input whatever the mode; register-feedback
    // mode is undone whatever the port count (with 4 ports the rebuilt cell
    // may put a function input on DATA_C, which that mode keeps for the
    // register).
    const uint64_t bits = cell->get_bits();
    // The answer depends on the port count alone, true for 3 and false for 4, while the change of
    // mode depends on the feedback flag alone. The four rows cross both conditions to keep them
    // apart.
    const struct {
        int ports;
        bool qfbk;
        bool answer;
    } cases[] = {{4, false, false}, {3, false, true}, {3, true, true}, {4, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.ports) + (c.qfbk ? " ports, register feedback" : " ports"));
        // set_dont_use_c edits the cell's flags, so every case starts again from the saved bits
        // and does not inherit the mode the case before left.
        cell->set_bits(bits);
        if (c.qfbk) {
            cell->set_bit(CDB_ATOM_BIT_QFBK);
            cell->clear_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
        }
        EXPECT_EQ(algo.is_a_kesmin_qfbk_node(cell), c.qfbk);
        EXPECT_EQ(algo.set_dont_use_c(cell, c.ports), c.answer);
        if (c.qfbk) {
            EXPECT_FALSE(cell->test_bit(CDB_ATOM_BIT_QFBK));
            EXPECT_TRUE(cell->test_bit(CDB_ATOM_BIT_DATAC_IS_DATA));
        } else {
            // A cell outside register-feedback mode must keep all its flags, also when the answer
            // is true.
            EXPECT_EQ(cell->get_bits(), bits);
        }
    }
    EXPECT_TRUE(error_texts(capture).empty());
}

// The set puts the highest score first, so the most critical node is taken first. Equal scores
// fall back to the lower atom id, which keeps the order the same from run to run and keeps the set
// from dropping the second of two nodes with equal scores.
TEST(RuveBddSynFrame, CriticalNodesOrderByScoreThenAtomId) {
    TIMED t(12);
    ASSERT_TRUE(t.ok);
    std::set<BDD_SYN_NODE, BDD_SYN_NODE_LESS> nodes;
    // The two registers are sorted by id here instead of assuming which was created first. The one
    // with the higher id is inserted first, so insertion order cannot produce the expected result.
    CDB_ATOM_NODE* low = t.chain.first->get_id() < t.chain.last->get_id() ? t.chain.first : t.chain.last;
    CDB_ATOM_NODE* high = low == t.chain.first ? t.chain.last : t.chain.first;
    nodes.insert({high, 0.5, 4});
    nodes.insert({t.chain.lut, 0.9, 4});
    nodes.insert({low, 0.5, 4});
    std::vector<CDB_ATOM_NODE*> order;
    for (const BDD_SYN_NODE& n : nodes) order.push_back(n.node);
    EXPECT_EQ(order, (std::vector<CDB_ATOM_NODE*>{t.chain.lut, low, high}));
    // A null node is reported whatever the scores.
    BDD_SYN_NODE_LESS less;
    const struct {
        BDD_SYN_NODE a, b;
    } nulls[] = {{{nullptr, 0.5, 4}, {low, 0.5, 4}}, {{nullptr, 0.9, 4}, {low, 0.5, 4}}, {{low, 0.9, 4}, {nullptr, 0.5, 4}}};
    for (const auto& c : nulls) {
        MSG_CAPTURE capture;
        // The comparison answers false when either node is null. In the second and third rows the
        // scores differ, so a check made only on a tie would miss them.
        EXPECT_FALSE(less(c.a, c.b));
        EXPECT_EQ(error_texts(capture), std::vector<std::string>{"node_a && node_b"});
    }
}

TEST(RuveBddSynFrame, InputResetAndFourLutMaskWrite) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    for (int family : {6, 12}) {
        TIMED t(family);
        ASSERT_TRUE(t.ok);
        ruve_test::SCOPED_SPY_WRAPPER spy(t.engine.api);
        RUVE_ALGORITHM_PARAMETERS parameters;
        std::unique_ptr<RUVE_BDD_SYN> algo(make_probe(family, t.engine.api, &parameters));
        CDB_ATOM_ITERM* iterm = t.chain.into_lut;
        // Inversion, global type and delay chain are all set first, so that the reset has
        // something to undo in each; a plain input would pass even if the reset did nothing.
        iterm->set_invert();
        iterm->set_global_type(3);
        iterm->set_connected_to_delay_chain(static_cast<DB_DELAY_CHAIN_TYPE>(8), true);
        // The recorded calls are dropped here so that the count below covers the reset alone and
        // not the construction or the set-up.
        spy.spy()->calls.clear();
        algo->reset_and_disconnect_iterm(iterm, 0);
        EXPECT_FALSE(iterm->is_inverted());
        EXPECT_EQ(iterm->get_global_type(), 0);
        EXPECT_FALSE(iterm->is_connected_to_delay_chain(static_cast<DB_DELAY_CHAIN_TYPE>(8)));
        EXPECT_FALSE(iterm->is_connected());
        EXPECT_EQ(t.engine.api->get_boundary_port_id(iterm), -1);
        std::vector<std::string> entries;
        for (const auto& call : spy.spy()->calls)
            if (call.name == "log_clear_invert" || call.name == "log_set_global")
                entries.push_back(call.name + (call.name == "log_set_global" ? " " + call.args : ""));
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0], "log_clear_invert");
        // The arguments of the recorded call end with the new global type, so the last two
        // characters show that 0 was logged and not the old type 3.
        EXPECT_EQ(entries[1].substr(entries[1].size() - 2), " 0") << entries[1];
    }
    // The 4-LUT cell reads data input C as data before its mask is written
    // (an unlogged flag edit: the change log has no record for it).
    TIMED t(12);
    ASSERT_TRUE(t.ok);
    RUVE_ALGORITHM_PARAMETERS parameters;
    SZR algo(t.engine.api, &parameters);
    CDB_ATOM_NODE* lut = t.chain.lut;
    lut->clear_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
    // Bit i of the mask is the output for input value i, with input A as the lowest bit. A and B
    // are both high for 3, 7, 11 and 15, which gives 0x8888, a function that ignores C and D.
    algo.set_lut_mask(lut, CDB_LUTMASK(4, 0x8888));
    EXPECT_TRUE(lut->test_bit(CDB_ATOM_BIT_DATAC_IS_DATA));
    EXPECT_EQ(lut->get_lutmask(0).get_value(), 0x8888u);
    EXPECT_TRUE(error_texts(capture).empty()) << error_texts(capture).front();
}

// ---------------------------------------------------------------------------
// Iteration and cone bookkeeping
// ---------------------------------------------------------------------------

TEST(RuveBddSynIteration, RampsOverTheIterations) {
    struct CASE {
        const char* parameters;
        std::vector<double> sr;
        std::vector<double> area;
    };
    const CASE cases[] = {
        {"", {0.18, 0.14, 0.10, 0.06}, {1.01, 1.51, 2.01, 2.51}},
        // One iteration has no ramp: the begin values hold.
        {"I=1:SRB=0.15:SRE=0.06:AAB=1.34:AAE=1.67", {0.15, 0.15, 0.15, 0.15}, {1.34, 1.34, 1.34, 1.34}},
        {"I=1", {0.18, 0.18, 0.18, 0.18}, {1.01, 1.01, 1.01, 1.01}},
    };
    TIMED t(12);
    ASSERT_TRUE(t.ok);
    for (const CASE& c : cases) {
        RUVE_ALGORITHM_PARAMETERS parameters;
        parameters.read_parameters_from_string(c.parameters);
        SZR algo(t.engine.api, &parameters);
        for (int i = 0; i < 4; ++i) {
            algo.m_iteration = i;
            algo.compute_ramps();
            EXPECT_NEAR(algo.get_sr_curr(), c.sr[i], 1e-12) << c.parameters << " " << i;
            EXPECT_NEAR(algo.get_area_accept_curr(), c.area[i], 1e-12) << c.parameters << " " << i;
        }
    }
}

TEST(RuveBddSynIteration, CriticalityScores) {
    TIMED t(12);
    ASSERT_TRUE(t.ok);
    RUVE_ALGORITHM_PARAMETERS parameters;
    SZR algo(t.engine.api, &parameters);
    // Criticalities are 1 - slack ratio.
    EXPECT_NEAR(algo.criticality_score({1.0, 0.5}, 4, false), 0.635, 1e-12);
    // Setting the flag lowers the score of the same two values from 0.635 to 0.51.
    EXPECT_NEAR(algo.criticality_score({1.0, 0.5}, 4, true), 0.51, 1e-12);
    // Two equal values of 0.9 score less than half as much as 1.0 with 0.5, although their sum is
    // larger: the score favours a node with one input that stands out, not one whose inputs are
    // all alike.
    EXPECT_NEAR(algo.criticality_score({0.9, 0.9}, 4, false), 0.301806, 1e-12);
}

// Routing estimates: the average without locations, 0 without a source, the
// placer's estimate between located cells (with the drive strength in the
// dorrel family).
template <class ALGO>
void check_delays(int family) {
    MSG_CAPTURE capture;
    TIMED t(family);
    ASSERT_TRUE(t.ok);
    RUVE_API* api = t.engine.api;
    RUVE_ALGORITHM_PARAMETERS parameters;
    ALGO algo(api, &parameters);
    CDB_ATOM_OTERM* from = t.chain.first->get_output_term_by_type(DB_REG_OUT);
    // The chip map exists but holds no locations yet, so the first call has to fall back to the
    // average instead of reading a position that was never set.
    api->init_chip_map(0);
    EXPECT_EQ(algo.get_delay(from, t.chain.lut), algo.get_avg_routing_delay());
    EXPECT_EQ(algo.get_delay(nullptr, t.chain.lut), 0);
    api->get_fsyn_chip_map()->set_node_location(t.chain.first->get_id(), RUVE_LOC{1, 1, 0, -1});
    api->get_fsyn_chip_map()->set_node_location(t.chain.lut->get_id(), RUVE_LOC{2, 3, 0, -1});
    // The drive strength matters to the placer's estimate in the dorrel family only; the other
    // family must pass -1.
    const int drive = family == 27 ? api->get_oterm_drive_strength(from) : -1;
    EXPECT_EQ(algo.get_delay(from, t.chain.lut), api->get_placer_approximate_delay(1, 1, 2, 3, drive));
    EXPECT_TRUE(error_texts(capture).empty());
    // The null target comes last, after the check that no error was raised so far, so the list
    // below holds this one error and nothing else.
    algo.get_delay(from, nullptr);
    EXPECT_EQ(error_texts(capture), std::vector<std::string>{"node_to"});
}

TEST(RuveBddSynIteration, RoutingEstimatesSupportSlackAndReferencedRecords) {
    SCOPED_TEMP_CWD cwd;
    check_delays<SZR>(12);
    check_delays<DZL>(27);
    TIMED t(12);
    ASSERT_TRUE(t.ok);
    RUVE_ALGORITHM_PARAMETERS parameters;
    SZR algo(t.engine.api, &parameters);
    {
        TRACE_CAPTURE trace;
        // A constant function depends on no input, so there is no least slack to take. The result
        // is a very large slack, which keeps the constant from ever looking critical, together
        // with a warning in the trace.
        EXPECT_EQ(algo.bdd_support_slack(algo.get_bdd_mgr()->true_bdd()), 1000000000);
        EXPECT_EQ(trace.lines(), std::vector<std::string>{"  warning: no support set!"});
    }
    // A record referenced again keeps its fields until its LUT is expanded.
    CDB_ATOM_OTERM* oterm = t.chain.first->get_output_term_by_type(DB_REG_OUT);
    RUVE_NET_UTIL::ITERM_FLAGS flags;
    BDD_SYN_OTERM* rec = algo.alloc_syn_oterm(oterm, -1, 0.1, 100, 200, 300, true, flags, 0, false, false);
    EXPECT_EQ(rec->fanout_count, 2);  // the LUT's inputs A and B
    // The second reference returns the same record and ignores the new numbers 1, 2 and 3, but it
    // raises the fanout count inside the cone from 1 to 2.
    EXPECT_EQ(algo.alloc_syn_oterm(oterm, -1, 0.2, 1, 2, 3, true, flags, 0, false, false), rec);
    EXPECT_EQ(std::vector<int>({rec->init_slack, rec->curr_slack, rec->path_delay, rec->cone_fanout_count}),
              std::vector<int>({100, 200, 300, 2}));
    // A count of 0 stands for a record whose LUT has been expanded away. The next reference then
    // refills the fields with 7, 8 and 9 and starts counting at 1 again.
    rec->cone_fanout_count = 0;
    EXPECT_EQ(algo.alloc_syn_oterm(oterm, -1, 0.3, 7, 8, 9, true, flags, 0, false, false), rec);
    EXPECT_EQ(std::vector<int>({rec->init_slack, rec->curr_slack, rec->path_delay, rec->cone_fanout_count}),
              std::vector<int>({7, 8, 9, 1}));
    EXPECT_DOUBLE_EQ(rec->slack_ratio, 0.3);
    // Constant ties of the two kinds are two variables.
    BDD_SYN_OTERM* vcc = algo.alloc_syn_oterm(nullptr, -1, 0.5, 0, 0, 0, true, flags, 0, true, false);
    BDD_SYN_OTERM* gnd = algo.alloc_syn_oterm(nullptr, -1, 0.5, 0, 0, 0, true, flags, 0, false, true);
    EXPECT_NE(vcc, gnd);
    EXPECT_EQ(algo.m_oterms.size(), 3u);
}

// A kesmin root in register-feedback mode: the feedback record of the root's
// own expansion starts from the lowest slack (none of its inputs has more),
// not from the bound the node before left behind.
TEST(RuveBddSynIteration, RegisterFeedbackRootIgnoresAStaleSlackBound) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    TIMED t(51);
    ASSERT_TRUE(t.ok);
    CDB_ATOM_NODE* cell = t.chain.lut;
    t.chain.into_lut->disconnect_from_source(CDB_NET_ITERM::CONNECT_OPEN);
    t.chain.into_lut_b->disconnect_from_source(CDB_NET_ITERM::CONNECT_OPEN);
    if (!cell->get_output_term_by_type(DB_REG_OUT)) cell->add_output_term(DB_REG_OUT, 0, cell->get_instance_name());
    cell->set_bit(CDB_ATOM_BIT_QFBK);
    // The mask 0xF0F0 is high exactly where bit 2 of the input value is set, so with A and B open
    // the cell's result depends on its own register and on nothing else.
    cell->set_lutmask(CDB_LUTMASK(4, 0xF0F0), false);  // the output is input C: the register
    RUVE_ALGORITHM_PARAMETERS parameters;
    KSM algo(t.engine.api, &parameters);
    algo.m_slack_bound = 5000;  // left by an earlier node
    // The bound starts from a slack of -1000000000, adds the fast level delay, and takes off the
    // average routing delay, plus 1. The stale 5000 does not appear in the sum, so a bound that
    // still carried it would fail the comparison of the trace line.
    const long long expected = static_cast<long long>(algo.get_fast_level_delay()) - 1000000000 -
                               algo.get_avg_routing_delay() + 1;
    TRACE_CAPTURE trace;
    EXPECT_FALSE(algo.resynthesize_node({cell, 1.0, 4}));
    EXPECT_TRUE(has_in_order(trace.lines(), {"  slack bound: " + std::to_string(expected), "  expanded: 0",
                                             "  not attempting resynthesis."}))
        << joined(trace.lines());
    EXPECT_TRUE(error_texts(capture).empty()) << error_texts(capture).front();
}

// A LUT fed by a D with one more fanout: expanding D duplicates it only while
// its slack is within half a logic level of the bound.
TEST(RuveBddSynIteration, DuplicationAndNoExpansion) {
    // In the critical case the decomposition counts as succeeded, but its area ratio of 1.5 is
    // over the limit and the result is thrown away. In the other case nothing is expanded, so no
    // decomposition is tried. Both must leave the netlist as it was.
    struct CASE {
        bool d_critical;
        std::vector<std::string> lines;
    };
    const CASE cases[] = {
        {true, {"  expanding 0 {", "  expanded: 1", "  duplicated: 1", "  decomp area ratio: 1.500000",
                "  area exceeds limits, rejecting.", "decomp tried: 1", "decomp succeeded: 1"}},
        {false, {"  expanded: 0", "  duplicated: 0", "  not attempting resynthesis.", "decomp tried: 0",
                 "decomp succeeded: 0"}},
    };
    for (const CASE& c : cases) {
        SCOPED_TEMP_CWD cwd;
        MSG_CAPTURE capture;
        CONE cone(12, 2);
        ASSERT_NE(cone.api, nullptr);
        // A second fanout of D.
        CDB_ATOM_NODE* other = ruve_test::make_ff(cone.netlist, 12, "top|other");
        // The register keeps needing D's output, so taking D into the cone of r cannot remove D;
        // its logic would exist twice.
        ruve_test::connect(cone.d, DB_COMB_OUT, other, DB_REGIN);
        cone.api->get_fsyn_chip_map()->set_node_location(other->get_id(), RUVE_LOC{1, 1, RUVE_OPEN, RUVE_OPEN});
        RUVE_ALGORITHM_PARAMETERS parameters;
        SZR algo(cone.api, &parameters);
        // The slacks of the whole cone are written first and the two inputs below are overwritten
        // afterwards; the other way round the special values would be lost.
        cone.write_slacks();
        if (!c.d_critical) {
            // p is the least slack: D stays 21000 ps above the bound.
            cone.set(cone.d_into_r, 20000, 0.0);
            cone.set(cone.r->get_input_term_by_type(DB_DATA_B), -1000, 0.75);
        }
        const std::string before = cone.fingerprint();
        TRACE_CAPTURE trace;
        algo.do_iter();
        EXPECT_TRUE(has_in_order(trace.lines(), c.lines)) << joined(trace.lines());
        EXPECT_EQ(cone.fingerprint(), before);
        EXPECT_TRUE(error_texts(capture).empty());
    }
}

TEST(RuveBddSynIteration, UnreadConeInputIsRedundantWithBoundaryPorts) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    // The manager is declared before the guard that installs it, so it is destroyed after the
    // guard and outlives its use.
    BPM_BOUNDARY_PORT_MANAGER bpm;
    ruve_test::SCOPED_BPM installed(&bpm);
    CONE cone(12, 2);
    ASSERT_NE(cone.api, nullptr);
    // D's mask ignores x3 (input D of the cell).
    cone.d->set_lutmask(CDB_LUTMASK(4, 0x8080), false);
    RUVE_ALGORITHM_PARAMETERS parameters;
    SZR algo(cone.api, &parameters);
    cone.write_slacks();
    const std::string before = cone.fingerprint();
    TRACE_CAPTURE trace;
    // With a boundary port manager installed the node is skipped when a cone input turns out
    // redundant: the iteration returns 0 and the netlist keeps the connection.
    EXPECT_EQ(algo.do_iter(), 0);
    EXPECT_TRUE(has_in_order(trace.lines(), {"  redundant signal: top|x3 ",
                                             "  there are redundant signals. skipping because of vid."}))
        << joined(trace.lines());
    EXPECT_EQ(cone.fingerprint(), before);
}

// ---------------------------------------------------------------------------
// Cut selection and decomposition
// ---------------------------------------------------------------------------

TEST(RuveBddSynCut, BitCounts) {
    // The count is the base-2 logarithm rounded up, with pairs of rows on both sides of the powers
    // of two, such as 8 giving 3 and 9 giving 4. The exception is 1, which gives 1 and not 0.
    const std::pair<int, int> table[] = {{1, 1},  {2, 1},  {3, 2},  {4, 2},  {5, 3},  {8, 3},   {9, 4},
                                         {16, 4}, {17, 5}, {32, 5}, {33, 6}, {64, 6}, {65, 7}, {128, 7}};
    for (const auto& row : table) EXPECT_EQ(RUVE_BDD_SYN::bit_count(row.first), row.second) << row.first;
    MSG_CAPTURE capture;
    RUVE_BDD_SYN::bit_count(0);
    RUVE_BDD_SYN::bit_count(129);
    EXPECT_EQ(error_texts(capture), (std::vector<std::string>{"Can't compute log(0)",
                                                               "Can't compute log() of a value greater than 128"}));
}

// f over the top `top` variables: path p (the value of x0 .. x(top-1), x0
// the lowest bit) leads to g[min(p, g.size() - 1)].
BDD_VBDD paths_to(BDD_VBDD_MGR* mgr, int top, const std::vector<BDD_VBDD>& g) {
    BDD_VBDD f = mgr->false_bdd();
    // The cubes of different paths exclude each other, so the function follows exactly one entry
    // of g for each setting of the top variables. With top 2 and three entries, paths 0, 1 and 2
    // reach g[0], g[1] and g[2], and path 3 shares g[2].
    for (int p = 0; p < (1 << top); ++p) {
        BDD_VBDD cube = mgr->true_bdd();
        for (int v = 0; v < top; ++v) cube &= (p >> v) & 1 ? mgr->ithvar(v) : mgr->nithvar(v);
        f |= cube & g[std::min<size_t>(p, g.size() - 1)];
    }
    return f;
}

// The minterms of variables first .. first + width - 1, count of them.
std::vector<BDD_VBDD> minterms(BDD_VBDD_MGR* mgr, int first, int width, int count) {
    std::vector<BDD_VBDD> out;
    for (int j = 0; j < count; ++j) {
        BDD_VBDD cube = mgr->true_bdd();
        // Bit v of j decides whether variable first + v appears plain or inverted. With first 3,
        // width 3 and j 5 (binary 101) the cube is x3, not x4, x5. The cubes are all different, so
        // each one becomes a separate cut node.
        for (int v = 0; v < width; ++v) cube &= (j >> v) & 1 ? mgr->ithvar(first + v) : mgr->nithvar(first + v);
        out.push_back(cube);
    }
    return out;
}

TEST(RuveBddSynCut, CutLevelChoice) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    TIMED t(6);
    ASSERT_TRUE(t.ok);
    RUVE_ALGORITHM_PARAMETERS parameters;
    BLV blv(t.engine.api, &parameters);
    BDD_VBDD_MGR* mgr = blv.get_bdd_mgr();
    {
        // Two cut nodes at level 2: one encoding variable, one variable less.
        blv.add_inputs(3);
        // Below level 2 the function is either constant true, when x0 and x1 are both high, or x2.
        // One new variable holding x0 and x1 tells the two apart, so the support falls from three
        // variables to two.
        BDD_VBDD f = (blv.var(0) & blv.var(1)) | blv.var(2);
        TRACE_CAPTURE trace;
        EXPECT_EQ(blv.bdd_pick_cut_level(f, 3, 2, 2), 2);
        EXPECT_TRUE(has_in_order(trace.lines(), {"  cut size 2: 2", "  best cut: 2"}));
        BDD_VBDD g = blv.bdd_perform_cut(f, 2);
        EXPECT_EQ(g.support_size(), 2);
        EXPECT_EQ(blv.m_oterms.size(), 4u);
        EXPECT_EQ(blv.m_oterms[3]->bdd, blv.var(0) & blv.var(1));
        blv.delete_oterms();
    }
    // Three or four cut nodes at level 2 save nothing.
    for (int nodes : {3, 4}) {
        blv.add_inputs(6);
        std::vector<BDD_VBDD> g = {blv.var(2), blv.var(3), blv.var(4), blv.var(5)};
        g.resize(static_cast<size_t>(nodes));
        TRACE_CAPTURE trace;
        // Telling three or four nodes apart takes two bits, as many as the two variables above the
        // cut, so the support would not shrink and level 0, no cut, is the answer.
        EXPECT_EQ(blv.bdd_pick_cut_level(paths_to(mgr, 2, g), 6, 2, 6), 0) << nodes;
        EXPECT_EQ(trace.lines().front(), "  cut size 2: " + std::to_string(nodes));
        blv.delete_oterms();
    }
    // At level 6, 31 or 32 cut nodes (plus 2) need 6 bits in a belvick-style
    // object; a dorrel object encodes 31 in 5 bits.
    TIMED d(27);
    ASSERT_TRUE(d.ok);
    DZL dzl(d.engine.api, &parameters);
    for (int nodes : {31, 32}) {
        // Variables 0 to 5 lie above the cut and 6 to 10 below it, 11 in all. The 64 paths share
        // the given nodes, the later ones all ending at the last. For 31 nodes the two extra give
        // 33, hence 6 bits, which replace six variables by six.
        BDD_VBDD f = paths_to(mgr, 6, minterms(mgr, 6, 5, nodes));
        TRACE_CAPTURE trace;
        EXPECT_EQ(blv.bdd_pick_cut_level(f, 11, 6, 6), 0) << nodes;
        EXPECT_TRUE(has_in_order(trace.lines(), {"  cut size 6: " + std::to_string(nodes), "  best cut: 0"}));
    }
    BDD_VBDD_MGR* dmgr = dzl.get_bdd_mgr();
    // The function is built anew from the dorrel object's manager, because a BDD may only be used
    // with the manager that made it. Here 31 nodes take 5 bits in place of six variables, so the
    // cut saves one.
    BDD_VBDD f = paths_to(dmgr, 6, minterms(dmgr, 6, 5, 31));
    EXPECT_EQ(dzl.bdd_pick_cut_level(f, 11, 6, 6), 6);
    EXPECT_TRUE(error_texts(capture).empty()) << error_texts(capture).front();
}

TEST(RuveBddSynCut, FiveCutNodesCodesPastTheLastSelectIt) {
    TIMED t(6);
    ASSERT_TRUE(t.ok);
    RUVE_ALGORITHM_PARAMETERS parameters;
    BLV algo(t.engine.api, &parameters);
    BDD_VBDD_MGR* mgr = algo.get_bdd_mgr();
    algo.add_inputs(6);
    BDD_VBDD f = paths_to(mgr, 3, minterms(mgr, 3, 3, 5));
    std::vector<BDD_VBDD> g;
    // The expected nodes are read back in the order get_cut_nodes lists them, since the codes
    // follow that order and not necessarily the order of the minterms.
    f.get_cut_nodes(3, &g);
    ASSERT_EQ(g.size(), 5u);
    BDD_VBDD cut = algo.bdd_perform_cut(f, 3);
    ASSERT_EQ(algo.m_oterms.size(), 9u);  // three encoding variables 6, 7, 8
    for (int code = 0; code < 8; ++code) {
        BDD_VBDD cube = mgr->true_bdd();
        // The cube fixes all three encoding variables, bit t2 of the code on variable 6 + t2, so
        // constraining the cut function with it leaves just the node that the code selects. Five
        // nodes use codes 0 to 4; codes 5, 6 and 7 must give the last node.
        for (int t2 = 0; t2 < 3; ++t2) cube &= (code >> t2) & 1 ? algo.var(6 + t2) : !algo.var(6 + t2);
        EXPECT_EQ(cut.Constrain(cube), g[std::min(code, 4)]) << code;
    }
}

TEST(RuveBddSynCut, CutScore) {
    TIMED t(6);
    ASSERT_TRUE(t.ok);
    RUVE_ALGORITHM_PARAMETERS parameters;
    BLV algo(t.engine.api, &parameters);
    algo.m_slack_bound = 0;
    algo.m_curr_level_delay = 1000;
    algo.add_inputs(5, {2000, 500, 800, 0});
    // (x0 xor x1) and (x2 ? x3 x4 : !x3 !x4): 10 nodes, 2 cut nodes at level
    // 2, 3 at level 3.
    BDD_VBDD f = (algo.var(0) ^ algo.var(1)) &
                 algo.var(2).Ite(algo.var(3) & algo.var(4), (!algo.var(3)) & (!algo.var(4)));
    // The figures in the expected score rest on this BDD size and on the cut sizes checked next.
    // If the BDD were built differently, the test would stop here and not at an unexplained score.
    ASSERT_EQ(f.size(), 10);
    std::vector<BDD_VBDD> cut;
    f.get_cut_nodes(2, &cut);
    ASSERT_EQ(cut.size(), 2u);
    f.get_cut_nodes(3, &cut);
    ASSERT_EQ(cut.size(), 3u);
    // cap 1500; margins 1500, 500, 800; S = 2000 + 2800 = 4800.
    EXPECT_NEAR(algo.bdd_cut_score(f, 3, 3), 10.0 * 25.0 / 4800.0, 1e-12);
    EXPECT_NEAR(algo.bdd_cut_score(f, 3, 3), 0.0520833, 1e-7);
    // No margin at all: no finite cost.
    algo.m_slack_bound = 2000;
    // With every slack equal to the bound all margins are 0 and the divisor vanishes. The cost
    // must come out as infinity, so that such a cut loses to any with a finite cost.
    for (BDD_SYN_OTERM* rec : algo.m_oterms) rec->curr_slack = 2000;
    EXPECT_EQ(algo.bdd_cut_score(f, 3, 3), std::numeric_limits<double>::infinity());
}

TEST(RuveBddSynCut, FittingSupportNeedsNoCut) {
    TIMED t(12);
    ASSERT_TRUE(t.ok);
    RUVE_ALGORITHM_PARAMETERS parameters;
    SZR algo(t.engine.api, &parameters);
    algo.add_inputs(2, {300, 200});
    BDD_VBDD f = algo.var(0) & algo.var(1);
    TRACE_CAPTURE trace;
    // Two variables fit a 4-input LUT, so the function goes into a single new record without any
    // cut. Its slack is the lower of 300 and 200, and its output term stays null because no cell
    // has been built yet.
    EXPECT_TRUE(algo.bdd_resynthesis(f, 4));
    EXPECT_EQ(trace.lines(), (std::vector<std::string>{"  final slack ratio: 0.500000", "  final init slack: 200",
                                                       "  final curr slack: 200"}));
    ASSERT_EQ(algo.m_oterms.size(), 3u);
    EXPECT_EQ(algo.m_oterms[2]->bdd, f);
    EXPECT_EQ(algo.m_oterms[2]->oterm, nullptr);
}

// ---------------------------------------------------------------------------
// Rebuilding the netlist
// ---------------------------------------------------------------------------

TEST(RuveBddSynRebuild, EncodingLutOfTwoVariablesOnAFourLutFamily) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    TIMED t(12);
    ASSERT_TRUE(t.ok);
    RUVE_API* api = t.engine.api;
    api->init_chip_map(0);
    api->get_fsyn_chip_map()->set_node_location(t.chain.lut->get_id(), RUVE_LOC{2, 2, 0, -1});
    RUVE_ALGORITHM_PARAMETERS parameters;
    SZR algo(api, &parameters);
    RUVE_NET_UTIL::ITERM_FLAGS flags;
    CDB_ATOM_OTERM* a = t.chain.first->get_output_term_by_type(DB_REG_OUT);
    CDB_ATOM_OTERM* b = t.chain.last->get_output_term_by_type(DB_REG_OUT);
    algo.alloc_syn_oterm(a, -1, 0.5, 0, 0, 0, true, flags, 0, false, false);
    algo.alloc_syn_oterm(b, -1, 0.5, 0, 0, 0, true, flags, 0, false, false);
    BDD_SYN_OTERM* rec = mem_new_wrapper<BDD_SYN_OTERM>(__FILE__);
    // The index matches the place the record takes in m_oterms, after the two inputs at 0 and 1.
    rec->index = 2;
    rec->bdd = algo.var(0) & algo.var(1);
    algo.m_oterms.push_back(rec);
    TRACE_CAPTURE trace;
    algo.create_node_for_var(rec, t.chain.lut);
    ASSERT_NE(rec->oterm, nullptr);
    CDB_ATOM_NODE* cell = rec->oterm->get_my_node();
    EXPECT_EQ(cell->get_input_term_by_type(DB_DATA_A)->get_source(), a);
    EXPECT_EQ(cell->get_input_term_by_type(DB_DATA_B)->get_source(), b);
    EXPECT_EQ(cell->get_input_term_by_type(DB_DATA_C), nullptr);
    EXPECT_EQ(cell->get_lutmask(0).get_value(), 0x8888u);
    EXPECT_TRUE(cell->test_bit(CDB_ATOM_BIT_DATAC_IS_DATA));
    const std::string name = cell->get_instance_name()->get_hpath_to_root();
    EXPECT_EQ(name.rfind("top|lut_BDD", 0), 0u) << name;
    EXPECT_EQ(rec->oterm->get_instance_name()->get_hpath_to_root().rfind(name + "_BDD", 0), 0u);
    EXPECT_EQ(t.compile.get_netlist()->get_atom(cell->get_id()), cell);
    RUVE_LOC loc;
    ASSERT_TRUE(api->get_fsyn_chip_map()->get_node_location(cell->get_id(), &loc));
    // The new cell takes over the location of the LUT it was made for, so later routing estimates
    // have a position to work with.
    EXPECT_EQ(std::make_pair(loc.x_loc, loc.y_loc), std::make_pair(2, 2));
    EXPECT_TRUE(has_in_order(trace.lines(), {"  lut input 0: var 0, name top|r1", "  lut input 1: var 1, name top|r2"}))
        << joined(trace.lines());
    EXPECT_TRUE(error_texts(capture).empty()) << error_texts(capture).front();
}

TEST(RuveBddSynRebuild, KesminRootWithThreePortsAndAConstantInput) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    TIMED t(51);
    ASSERT_TRUE(t.ok);
    RUVE_API* api = t.engine.api;
    RUVE_ALGORITHM_PARAMETERS parameters;
    KSM algo(api, &parameters);
    CDB_ATOM_NODE* root = t.chain.lut;
    CDB_ATOM_OTERM* a = t.chain.first->get_output_term_by_type(DB_REG_OUT);
    CDB_ATOM_OTERM* b = t.chain.last->get_output_term_by_type(DB_REG_OUT);
    RUVE_NET_UTIL::ITERM_FLAGS plain;
    // The constant came from a LUT input with a global type: it is restored.
    RUVE_NET_UTIL::ITERM_FLAGS global(false, static_cast<CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM>(3), false, false, false, 0);
    algo.alloc_syn_oterm(a, -1, 0.5, 0, 0, 0, true, plain, 0, false, false);
    algo.alloc_syn_oterm(b, -1, 0.5, 0, 0, 0, true, plain, 0, false, false);
    algo.alloc_syn_oterm(nullptr, -1, 0.5, 0, 0, 0, true, global, 0, true, false);
    BDD_SYN_OTERM* out = mem_new_wrapper<BDD_SYN_OTERM>(__FILE__);
    out->index = 3;
    out->bdd = algo.var(0) & algo.var(1) & !algo.var(2);
    algo.m_oterms.push_back(out);
    CDB_ATOM_OTERM* root_out = root->get_output_term_by_type(DB_COMB_OUT);
    ASSERT_NE(root_out, nullptr);
    // The fanout list is copied before the rebuild, to show afterwards that the sinks still hang
    // on the same output term in the same order.
    const std::vector<CDB_ATOM_ITERM*> fanouts = root_out->get_fanouts();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(root_out, nullptr);
    TRACE_CAPTURE trace;
    algo.create_output_node(out, root, 3);
    // The third variable goes to port 14; the mask has inputs 2 and 3 exchanged.
    ASSERT_NE(root->get_input_term_by_type(DB_DATA_A), nullptr);
    ASSERT_NE(root->get_input_term_by_type(DB_DATA_B), nullptr);
    EXPECT_EQ(root->get_input_term_by_type(DB_DATA_A)->get_source(), a);
    EXPECT_EQ(root->get_input_term_by_type(DB_DATA_B)->get_source(), b);
    CDB_ATOM_ITERM* c = root->get_input_term_by_type(DB_DATA_C);
    EXPECT_TRUE(c == nullptr || !c->is_connected());
    CDB_ATOM_ITERM* d = root->get_input_term_by_type(DB_DATA_D);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->is_vcc());
    EXPECT_EQ(d->get_global_type(), 3);
    // The function is A and B and not the third variable. With that variable on D, the highest
    // bit, the mask is high for 0011 and 0111, bits 3 and 7, which is 0x0088; left on C it would
    // be 0x0808. The VCC tie is kept as an ordinary input and not folded into the mask.
    EXPECT_EQ(root->get_lutmask(0).get_value(), 0x0088u);
    EXPECT_TRUE(has_in_order(trace.lines(), {"  lut input 2: var 2, VCC"}));
    // The root keeps its output and its fanout.
    EXPECT_EQ(root->get_output_term_by_type(DB_COMB_OUT), root_out);
    EXPECT_EQ(root_out->get_fanouts(), fanouts);
    EXPECT_TRUE(error_texts(capture).empty()) << error_texts(capture).front();
}

// ---------------------------------------------------------------------------
// Dorrel mask legality
// ---------------------------------------------------------------------------

// The legalizer refuses the mask under every cyclic rotation of the inputs.
void reject_every_rotation(CUT_ATOM_DORREL_LEGALIZER* legalizer, uint64_t mask) {
    // A rejected mask stands for one order of the inputs only, and the engine may assign variables
    // to ports in another. For rotation r, input q moves to position (q - r + 6) mod 6, so with r
    // = 1 input 0 goes to 5 and input 1 to 0. The 6-input AND has only bit 63 set and maps to
    // itself each time.
    for (int r = 0; r < 6; ++r) {
        uint64_t rotated = 0;
        for (int m = 0; m < 64; ++m) {
            if (!((mask >> m) & 1)) continue;
            int moved = 0;
            for (int q = 0; q < 6; ++q)
                if ((m >> q) & 1) moved |= 1 << ((q - r + 6) % 6);
            rotated |= uint64_t(1) << moved;
        }
        legalizer->add_rejected_lutmask(rotated);
    }
}

TEST(RuveBddSynDorrel, LegalityOfFunctionsCutsAndWrittenMasks) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    TIMED t(27);
    ASSERT_TRUE(t.ok);
    CUT_ATOM_DORREL_LEGALIZER* legalizer = t.engine.api->get_atom_legalizer();
    RUVE_ALGORITHM_PARAMETERS parameters;
    DZL algo(t.engine.api, &parameters);
    algo.add_inputs(7);
    BDD_VBDD and4 = algo.var(0) & algo.var(1) & algo.var(2) & algo.var(3);
    BDD_VBDD and5 = and4 & algo.var(4);
    reject_every_rotation(legalizer, 0x8000800080008000ull);  // the 4-input AND
    reject_every_rotation(legalizer, 0x8000000080000000ull);  // the 5-input AND
    reject_every_rotation(legalizer, 0x8000000000000000ull);  // the 6-input AND
    {
        TRACE_CAPTURE trace;
        // The 4-input AND has been rejected above and still counts as legal, because the legalizer
        // is not consulted for a function this small. The 5-input AND is consulted and refused,
        // with its mask in the trace.
        EXPECT_TRUE(algo.is_bdd_legal_for_lut(and4));  // not asked
        EXPECT_FALSE(algo.is_bdd_legal_for_lut(and5));
        EXPECT_EQ(trace.lines(),
                  std::vector<std::string>{"VYK_DEBUG: PROPOSED Lutmask 8000000080000000 created by BDD_SYN is non-legal!"});
    }
    {
        // A single cut node: no encoding; the rest is tested only when it fits.
        BDD_VBDD f = algo.var(2) & algo.var(3) & algo.var(4) & algo.var(5) & algo.var(6);
        EXPECT_TRUE(algo.is_bdd_cut_legal(f, 2, false));
        // The flag adds the test of what remains below the cut. That remainder is the 5-input AND
        // of x2 to x6, one of the rejected functions, so the same cut is now refused.
        EXPECT_FALSE(algo.is_bdd_cut_legal(f, 2, true));
    }
    {
        // Legal encoding x0 x1; the rest x2 .. x6 and the new variable is the
        // 6-input AND.
        BDD_VBDD f = algo.var(0) & algo.var(1) & algo.var(2) & algo.var(3) & algo.var(4) & algo.var(5) & algo.var(6);
        EXPECT_TRUE(algo.is_bdd_cut_legal(f, 2, false));
        EXPECT_FALSE(algo.is_bdd_cut_legal(f, 2, true));
        // The legality test must leave no trial encoding variable behind: only the seven inputs
        // remain, so the variable numbering of a real cut is not shifted.
        EXPECT_EQ(algo.m_oterms.size(), 7u);
    }
    {
        TRACE_CAPTURE trace;
        CDB_ATOM_NODE* lut = t.chain.lut;
        // When a mask is written the legalizer's refusal gives a warning and no more: the mask
        // goes into the cell all the same, so the legality tests have to come before this point.
        algo.set_lut_mask(lut, CDB_LUTMASK(6, 0x8000000000000000ull));
        EXPECT_EQ(trace.lines().front(), "Warning: Lutmask 8000000000000000 on " + std::to_string(lut->get_id()) +
                                             " created by BDD_SYN is non-legal!");
        EXPECT_EQ(lut->get_lutmask(0).get_value(), 0x8000000000000000ull);
    }
    EXPECT_TRUE(error_texts(capture).empty()) << error_texts(capture).front();
}

}  // namespace
