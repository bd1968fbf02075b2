// The skew optimiser on small inline netlists: the skew passes over the
// analyser on the pipeline P1 (gains, restore, exits, the priority queue),
// mobilities and the queue order, slack ratios, carry-chain rules and their
// caches, the estimator's clock offsets, and the answers after a missing
// object.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <queue>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_opt_skew.h"
#include "db/ruve/ruve_shift_reg_manager.h"
#include "db/ruve/ruve_timing.h"
#include "db/ruve/ruve_timing_ite.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/cut/cut.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"
#include "suite/tolma/tolma.h"
#include "tests/ruve/ruve_skew_test_support.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/ruve/ruve_timing_test_support.h"

namespace {

using ruve_skew_test::P1_BLIF;
using ruve_skew_test::PIPELINE;
using ruve_skew_test::clock_input;
using ruve_timing_test::edge_into;

constexpr int P1_FAMILY = 12;
constexpr int P1_PERIOD = 4000;

// The steps of the passes, read off the pass trace lines (the worst step:
// on P1 only r2 moves).
std::vector<int> pass_steps(const ruve_test::TRACE_CAPTURE& trace) {
    std::vector<int> out;
    for (const std::string& line : trace.lines()) {
        const size_t at = line.find("clock_off(worst) = ");
        if (line.find("pass=") == std::string::npos || at == std::string::npos) continue;
        out.push_back(std::atoi(line.c_str() + at + 19));
    }
    return out;
}

// The skew of atom `id` in a skew map (CDB_ILLEGAL_TSM_DELAY: none).
int skew_in_map(const std::vector<RUVE_ATOM_SKEW>& map, int id) {
    for (const RUVE_ATOM_SKEW& entry : map)
        if (entry.id == id) return entry.skew;
    return CDB_ILLEGAL_TSM_DELAY;
}

// Every atom but the three registers has no skew; the map lists them by id.
void expect_only_registers_have_skews(const PIPELINE& p, const std::vector<RUVE_ATOM_SKEW>& map, int r1, int r2,
                                      int r3) {
    for (size_t i = 0; i < map.size(); ++i) {
        const int id = map[i].id;
        if (i > 0) {
            EXPECT_LT(map[i - 1].id, id);
        }
        if (id == p.r1->get_id())
            EXPECT_EQ(map[i].skew, r1);
        else if (id == p.r2->get_id())
            EXPECT_EQ(map[i].skew, r2);
        else if (id == p.r3->get_id())
            EXPECT_EQ(map[i].skew, r3);
        else
            ADD_FAILURE() << "atom " << id << " has skew " << map[i].skew;
    }
    EXPECT_EQ(map.size(), 3u);
}

// ---------------------------------------------------------------------------
// P1: the passes over the analyser
// ---------------------------------------------------------------------------

// P1 analysed, with the full trace and the messages captured.
struct TRACED_P1 {
    CFG_SCOPED_OVERRIDE full_trace{"fsyn_debug_msg_full", "on"};
    MSG_CAPTURE capture;
    ruve_test::TRACE_CAPTURE trace;
    PIPELINE p{P1_BLIF, P1_FAMILY, P1_PERIOD};
};

TEST(RuveOptSkewP1, FixtureSlacks) {
    MSG_CAPTURE capture;
    PIPELINE p(P1_BLIF, P1_FAMILY, P1_PERIOD);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.fom(), -1000);
    RUVE_TIMING* t = p.timing();
    EXPECT_EQ(t->get_slack_of_connection(p.r2->get_input_term_by_type(DB_REGIN)), -1000);
    EXPECT_EQ(t->get_slack_of_connection(p.r3->get_input_term_by_type(DB_REGIN)), 3000);
    EXPECT_DOUBLE_EQ(t->get_slack_ratio_of_connection(p.r3->get_input_term_by_type(DB_REGIN)), 0.75);
    EXPECT_DOUBLE_EQ(t->get_slack_ratio_of_connection(p.r1->get_input_term_by_type(DB_REGIN)), 1.0);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// The calls on P1: gain, restore, single pass and a don't-touch register
// output for operation 5.  R1 and R3 never move (their pin side has ratio
// 1.0).  NO_CHECK leaves a figure out of a row.
constexpr int NO_CHECK = INT_MIN;

TEST(RuveOptSkewP1, CallRows) {
    const struct {
        const char* what;
        double alpha;  // 0: the default gain 10
        bool restore;
        bool single_pass;
        bool dont_touch_r2;
        int result;
        std::vector<int> steps;  // the worst step of each pass; empty: none
        int passes;
        int r2_clock;  // R2's clock edge delay afterwards
        int r2_skew;
        int fom;  // afterwards
    } rows[] = {
        {"gain 1, restore", 1.0, true, false, false, 651, {750, 562, 229, 110, 71}, 6, 0, 1722, -1000},
        {"gain 1, no restore", 1.0, false, false, false, 651, {750, 562, 229, 110, 71}, NO_CHECK, 1722, 1722, 722},
        // Pass 3 sees -4500 < -1000 - 10: phase 0 ends after passes 0-3.
        {"default gain", 0.0, false, false, false, -1000, {7500}, 5, 7500, 7500, -4500},
        // The gain is reset to 10 before the pass; no analysis runs.
        {"single pass", 1.0, false, true, false, -1000, {}, 2, 7500, 7500, NO_CHECK},
        {"don't-touch R2", 1.0, false, false, true, -1000, {}, NO_CHECK, 0, 0, -1000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TRACED_P1 f;
        PIPELINE& p = f.p;
        ASSERT_TRUE(p.ok());
        if (row.dont_touch_r2) {
            p.engine->env->protect_oterm(p.r2->get_output_term_by_type(DB_REG_OUT), 5);
            p.engine->env->protect_oterm(p.r1->get_output_term_by_type(DB_REG_OUT), 6);  // another operation
        }
        RUVE_OPT_SKEW skew(p.api());
        if (row.alpha != 0.0) {
            EXPECT_EQ(skew.set_lb_alpha(row.alpha), &skew);
        }
        EXPECT_EQ(skew.compute_optimal_skews(0.3, row.restore, row.single_pass), row.result);
        if (!row.single_pass) {
            EXPECT_EQ(pass_steps(f.trace), row.steps);
        }
        if (row.passes != NO_CHECK) {
            EXPECT_EQ(skew.get_last_pass_count(), row.passes);
        }
        EXPECT_EQ(p.clock_delay(p.r1), 0);
        EXPECT_EQ(p.clock_delay(p.r2), row.r2_clock);
        EXPECT_EQ(p.clock_delay(p.r3), 0);
        EXPECT_EQ(skew.get_skew_for_node(p.r2), row.r2_skew);
        if (row.fom != NO_CHECK) {
            EXPECT_EQ(p.fom(), row.fom);
        }
        EXPECT_TRUE(f.capture.internal_errors().empty());
    }
}

TEST(RuveOptSkewP1, GainOneWithRestoreTracesTheSkewsAndQueuesTheMiddleRegisterFirst) {
    TRACED_P1 f;
    const PIPELINE& p = f.p;
    const ruve_test::TRACE_CAPTURE& trace = f.trace;
    ASSERT_TRUE(p.ok());
    RUVE_OPT_SKEW skew(p.api());
    skew.set_lb_alpha(1.0);
    EXPECT_EQ(skew.compute_optimal_skews(0.3, true, false), 651);
    EXPECT_EQ(trace.lines_starting_with("*pass=003").size(), 1u);
    expect_only_registers_have_skews(p, skew.get_skew_map(), 0, 1722, 0);
    EXPECT_EQ(trace.lines_starting_with("lb_ret_params(alpha=1.000000, exit=20.000000, beta=0.300000)").size(), 1u);
    EXPECT_EQ(trace.lines_starting_with("NODE <" + std::to_string(p.r2->get_id()) + "> : skew <1722>").size(), 1u);
    EXPECT_EQ(trace.lines_starting_with("NUMBER OF NODES: 3").size(), 1u);
    EXPECT_TRUE(f.capture.internal_errors().empty());

    // The queue: r2 first, then the two registers of skew 0 by descending id.
    skew.build_priority_queue(0.3);
    ASSERT_EQ(skew.priority_queue_size(), 3);
    CDB_ATOM_NODE* first_zero = p.r1->get_id() > p.r3->get_id() ? p.r1 : p.r3;
    CDB_ATOM_NODE* second_zero = first_zero == p.r1 ? p.r3 : p.r1;
    const struct {
        CDB_ATOM_NODE* node;
        int skew;
        bool critical;
    } expected[] = {{p.r2, 1722, true}, {first_zero, 0, first_zero == p.r1}, {second_zero, 0, second_zero == p.r1}};
    for (const auto& e : expected) {
        const RUVE_NODE_SKEW top = skew.priority_queue_top();
        EXPECT_EQ(top.node, e.node);
        EXPECT_EQ(top.skew, e.skew);
        EXPECT_EQ(top.is_ram, 0);
        EXPECT_EQ(top.is_critical, e.critical);
        skew.priority_queue_pop();
    }
    EXPECT_EQ(skew.priority_queue_size(), 0);
    skew.priority_queue_pop();  // empty: nothing happens
    EXPECT_EQ(skew.priority_queue_size(), 0);
    // Twice in a row gives the same queue.
    skew.build_priority_queue(0.3);
    skew.build_priority_queue(0.3);
    EXPECT_EQ(skew.priority_queue_size(), 3);
    EXPECT_EQ(skew.priority_queue_top().node, p.r2);
    skew.priority_queue_clear();
    EXPECT_EQ(skew.priority_queue_size(), 0);
}

TEST(RuveOptSkewP1, SinglePassResetsTheGainAndRunsNoAnalysis) {
    TRACED_P1 f;
    const PIPELINE& p = f.p;
    const ruve_test::TRACE_CAPTURE& trace = f.trace;
    ASSERT_TRUE(p.ok());
    RUVE_OPT_SKEW skew(p.api());
    skew.set_lb_alpha(1.0);
    const size_t analyses = trace.lines_starting_with("TAN Parameters:").size();
    EXPECT_EQ(skew.compute_optimal_skews(0.3, false, true), -1000);
    EXPECT_EQ(skew.get_lb_alpha(), 10.0);
    EXPECT_EQ(trace.lines_starting_with("lb_ret_params(alpha=1.000000").size(), 1u);  // traced before the reset
    EXPECT_EQ(trace.lines_starting_with("TAN Parameters:").size(), analyses);

    // With restore: the balancing pass, then the initial delays, F0.
    RUVE_OPT_SKEW again(p.api());
    EXPECT_EQ(again.compute_optimal_skews(0.3, true, true), p.fom());
    EXPECT_EQ(p.clock_delay(p.r2), 7500);  // its initial delay in this call
    EXPECT_TRUE(f.capture.internal_errors().empty());
}

// The two exits of phase 0.  Gain 4010.5 / 750 moves r2 by 4010 (or 4011) in
// pass 0; a forward mobility near 0 stops every later (negative) step, so the
// figure at pass 3 is -1010 (-1011): 10 (11) below F0.
TEST(RuveOptSkewP1, ExitsByFigureOfMeritAndByAverageStep) {
    const struct {
        double alpha;
        int expected_passes;
        const char* what;
    } cases[] = {{4010.5 / 750.0, 6, "10 below F0 goes on"}, {4011.5 / 750.0, 5, "11 below F0 ends phase 0"}};
    for (const auto& c : cases) {
        MSG_CAPTURE capture;
        PIPELINE p(P1_BLIF, P1_FAMILY, P1_PERIOD);
        ASSERT_TRUE(p.ok());
        RUVE_OPT_SKEW skew(p.api());
        skew.set_lb_alpha(c.alpha);
        skew.reduce_fwd_mobility(p.r2, 1e-9);
        EXPECT_EQ(skew.compute_optimal_skews(0.3, false, false), -1000) << c.what;
        EXPECT_EQ(skew.get_last_pass_count(), c.expected_passes) << c.what;
        EXPECT_TRUE(capture.internal_errors().empty());
    }
    // Average step below the exit from pass 1 on.
    MSG_CAPTURE capture;
    PIPELINE p(P1_BLIF, P1_FAMILY, P1_PERIOD);
    ASSERT_TRUE(p.ok());
    RUVE_OPT_SKEW skew(p.api());
    EXPECT_EQ(skew.set_lb_alpha(1.0)->set_lb_exit(1000.0)->set_min_passes(1), &skew);
    skew.compute_optimal_skews(0.3, true, false);
    EXPECT_EQ(skew.get_last_pass_count(), 3);  // passes 0 and 1, then phase 1
    EXPECT_EQ(skew.get_skew_for_node(p.r2), 750 + 562);
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveOptSkewP1, HugeGainStaysInsideTheIntRange) {
    MSG_CAPTURE capture;
    PIPELINE p(P1_BLIF, P1_FAMILY, P1_PERIOD);
    ASSERT_TRUE(p.ok());
    RUVE_OPT_SKEW skew(p.api());
    skew.set_lb_alpha(1e12)->set_min_passes(0);
    skew.compute_optimal_skews(0.3, true, false);
    EXPECT_GT(skew.get_skew_for_node(p.r2), 1000000000);
    EXPECT_EQ(p.clock_delay(p.r2), 0);
    EXPECT_EQ(p.fom(), -1000);
}

TEST(RuveOptSkewP1, IncrementalEstimatorHearsOfChangedClockEdgesOnly) {
    MSG_CAPTURE capture;
    PIPELINE p(P1_BLIF, P1_FAMILY, P1_PERIOD);
    ASSERT_TRUE(p.ok());
    p.timing()->set_use_incremental_timing_estimation(true);
    RUVE_TIMING_ITE* ite = p.timing()->get_itest();
    ASSERT_NE(ite, nullptr);
    RUVE_OPT_SKEW skew(p.api());
    skew.set_lb_alpha(1.0);
    skew.compute_optimal_skews(0.3, false, true);  // one pass, no analysis
    EXPECT_EQ(ite->get_marked_atoms().size(), 1u);
    EXPECT_TRUE(ite->get_marked_atoms().exists(p.r2->get_id()));
    EXPECT_TRUE(ite->get_deleted_atoms().empty());
    p.timing()->set_use_incremental_timing_estimation(false);
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveOptSkewP1, RamOutsideAShiftRegisterGetsNoSkew) {
    // Before placement a RAM could be skewed, but only one in a verified
    // shift register, and this one has no address counter.
    MSG_CAPTURE capture;
    PIPELINE p(P1_BLIF, P1_FAMILY, P1_PERIOD);
    ASSERT_TRUE(p.ok());
    CDB_ATOM_NODE* ram = CDB_ATOM_NODE::create_node(P1_FAMILY, CDB_ATOM_BASIC_RAM);
    ASSERT_NE(ram, nullptr);
    ruve_test::add_atom(p.compile->get_netlist(), ram, "ram", DB_RAM_DATA_OUT_A);
    CDB_ATOM_OTERM* clock = clock_input(p.r1)->get_source();
    ram->add_input_term(DB_RAM_CLOCK_A)->insert_fanin(clock);
    ruve_test::connect(p.r2, DB_REG_OUT, ram, DB_RAM_DATA_IN_A);
    p.timing()->refresh_tdb_netlist(false, true);
    p.timing()->perform_timing_analysis();
    p.engine->flow(FIT_EARLY_FSYN_FLOW, true);
    RUVE_OPT_SKEW skew(p.api());
    skew.compute_optimal_skews(0.3, true, false);
    ASSERT_NE(skew.get_shift_reg_manager(), nullptr);
    ASSERT_LE(ram->get_id(), skew.get_skew_map_last_id());
    EXPECT_EQ(skew_in_map(skew.get_skew_map(), ram->get_id()), CDB_ILLEGAL_TSM_DELAY);
    skew.build_priority_queue(0.3);
    EXPECT_EQ(skew.priority_queue_size(), 3);
    for (; skew.priority_queue_size() > 0; skew.priority_queue_pop()) EXPECT_NE(skew.priority_queue_top().node, ram);
    p.engine->flow(FIT_EARLY_FSYN_FLOW, false);
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveOptSkewP1, RamOfAVerifiedShiftRegisterGetsASkew) {
    // The RAM takes r2's data at addresses of a 2-bit counter clocked with
    // the pipeline: a verified shift register of length 4, skewed before
    // placement and taken from the heap before every register.
    MSG_CAPTURE capture;
    PIPELINE p(P1_BLIF, P1_FAMILY, P1_PERIOD);
    ASSERT_TRUE(p.ok());
    CDB_ATOM_NETLIST* netlist = p.compile->get_netlist();
    CDB_ATOM_OTERM* clock = clock_input(p.r1)->get_source();
    CDB_ATOM_NODE* ram = ruve_test::add_atom(netlist, CDB_ATOM_NODE::create_node(P1_FAMILY, CDB_ATOM_BASIC_RAM), "ram",
                                             DB_RAM_DATA_OUT_B);
    ram->add_input_term(DB_RAM_CLOCK_A)->insert_fanin(clock);
    ram->add_input_term(DB_RAM_WRITE_ENABLE_A)->set_vcc();
    ram->add_input_term(DB_RAM_READ_ENABLE_B)->set_vcc();
    static_cast<CDB_ATOM_RAM*>(ram)->set_physical_port_clock(DB_RAM_CLOCK_A, CDB_RAM_PORT_B);
    ruve_test::connect(p.r2, DB_REG_OUT, ram, DB_RAM_DATA_IN_A);
    // c0 toggles, c1 takes c1 XOR c0 (4-input masks, natural order).
    const unsigned long long masks[2] = {0x5555, 0x6666};
    CDB_ATOM_NODE* bits[2];
    for (int j = 0; j < 2; ++j) {
        bits[j] = ruve_test::make_ff(netlist, P1_FAMILY, "c" + std::to_string(j));
        bits[j]->add_input_term(DB_CLOCK)->insert_fanin(clock);
    }
    for (int j = 0; j < 2; ++j) {
        CDB_ATOM_NODE* next = ruve_test::make_comb(netlist, P1_FAMILY, "n" + std::to_string(j));
        ruve_test::connect(bits[0], DB_REG_OUT, next, DB_DATA_A);
        ruve_test::connect(bits[1], DB_REG_OUT, next, DB_DATA_B);
        next->set_lutmask(CDB_LUTMASK(4, masks[j]), false);
        ruve_test::connect(next, DB_COMB_OUT, bits[j], DB_REGIN);
        ruve_test::connect(bits[j], DB_REG_OUT, ram, DB_RAM_ADDRESS_A, (unsigned short)j);
        ruve_test::connect(bits[j], DB_REG_OUT, ram, DB_RAM_ADDRESS_B, (unsigned short)j);
    }
    p.timing()->refresh_tdb_netlist(false, true);
    p.timing()->perform_timing_analysis();
    p.engine->flow(FIT_EARLY_FSYN_FLOW, true);
    RUVE_OPT_SKEW skew(p.api());
    skew.compute_optimal_skews(0.3, true, false);
    ASSERT_NE(skew.get_shift_reg_manager(), nullptr);
    EXPECT_EQ(skew.get_shift_reg_manager()->get_node_shift_register_id(ram), 1);
    ASSERT_LE(ram->get_id(), skew.get_skew_map_last_id());
    EXPECT_NE(skew_in_map(skew.get_skew_map(), ram->get_id()), CDB_ILLEGAL_TSM_DELAY);
    skew.build_priority_queue(0.3);
    ASSERT_GT(skew.priority_queue_size(), 0);
    EXPECT_EQ(skew.priority_queue_top().node, ram);
    p.engine->flow(FIT_EARLY_FSYN_FLOW, false);
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveOptSkewP1, KesminRegistersAreNotSkewed) {
    MSG_CAPTURE capture;
    PIPELINE p(P1_BLIF, 51, P1_PERIOD);
    ASSERT_NE(p.engine, nullptr);
    ASSERT_NE(p.timing(), nullptr);
    RUVE_OPT_SKEW skew(p.api());
    skew.compute_optimal_skews(0.3, true, false);
    EXPECT_TRUE(skew.get_skew_map().empty());
    skew.build_priority_queue(0.3);
    EXPECT_EQ(skew.priority_queue_size(), 0);
}

// ---------------------------------------------------------------------------
// State: mobilities, queue order, the shift-register manager
// ---------------------------------------------------------------------------

TEST(RuveOptSkewState, Mobilities) {
    MSG_CAPTURE capture;
    PIPELINE p(P1_BLIF, P1_FAMILY, P1_PERIOD);
    ASSERT_TRUE(p.ok());
    RUVE_OPT_SKEW skew(p.api());
    EXPECT_EQ(skew.get_fwd_mobility(p.r1), 1.0);
    EXPECT_EQ(skew.reduce_fwd_mobility(p.r1, 0.2), 0.2);  // no entry was made by the lookup
    EXPECT_DOUBLE_EQ(skew.reduce_fwd_mobility(p.r1, 0.2), 0.04);
    EXPECT_DOUBLE_EQ(skew.get_fwd_mobility(p.r1), 0.04);
    EXPECT_EQ(skew.get_bwd_mobility(p.r1), 1.0);
    EXPECT_DOUBLE_EQ(skew.reduce_bwd_mobility(p.r2), 0.9);
    EXPECT_DOUBLE_EQ(skew.reduce_bwd_mobility(p.r2), 0.81);
    EXPECT_EQ(skew.reset_bwd_mobility(p.r2), 1.0);
    EXPECT_EQ(skew.get_bwd_mobility(p.r2), 1.0);
    skew.reduce_bwd_mobility(p.r3, 0.5);
    skew.reset_all_mobilities();
    for (CDB_ATOM_NODE* reg : {p.r1, p.r2, p.r3}) {
        EXPECT_EQ(skew.get_fwd_mobility(reg), 1.0);
        EXPECT_EQ(skew.get_bwd_mobility(reg), 1.0);
    }
    EXPECT_TRUE(capture.internal_errors().empty());
    EXPECT_EQ(skew.get_bwd_mobility(nullptr), 1.0);
    EXPECT_EQ(skew.reduce_fwd_mobility(nullptr, 0.5), 1.0);
    EXPECT_EQ(capture.internal_error_count("node"), 2);

    // A mobility scales the steps in its direction: r2 moves later (backward).
    skew.set_lb_alpha(1.0);
    skew.reduce_bwd_mobility(p.r2, 0.5);
    skew.compute_optimal_skews(0.3, false, true);
    EXPECT_EQ(p.clock_delay(p.r2), 3750);  // trunc(750 x 10) x 0.5 (the single pass resets the gain)
}

TEST(RuveOptSkewState, QueueOrderRamFirstThenLargerSkewThenLargerId) {
    ruve_test::DETACHED_ATOMS atoms;
    CDB_ATOM_NODE* ram_a = atoms.make("CDB_ATOM_PELLONV_RAM");
    CDB_ATOM_NODE* ram_b = atoms.make("CDB_ATOM_PELLONV_RAM");
    CDB_ATOM_NODE* logic = atoms.make("CDB_ATOM_DORREL_LCELL_FF");
    CDB_ATOM_NODE* low = atoms.make("CDB_ATOM_DORREL_LCELL_FF");
    CDB_ATOM_NODE* high = atoms.make("CDB_ATOM_DORREL_LCELL_FF");
    ASSERT_TRUE(ram_a && ram_b && logic && low && high);
    ASSERT_TRUE(ram_a->is_ram());
    const struct {
        std::vector<RUVE_NODE_SKEW> elements;
        std::vector<CDB_ATOM_NODE*> order;
    } cases[] = {
        {{{logic, 500, 0, false}, {ram_a, -30, 1, false}, {ram_b, 20, 1, false}}, {ram_a, ram_b, logic}},
        {{{low, 40, 0, false}, {high, -40, 0, false}}, {high, low}},
        {{{high, -40, 0, false}, {low, 40, 0, false}}, {high, low}},
    };
    for (const auto& c : cases) {
        std::priority_queue<RUVE_NODE_SKEW> heap(c.elements.begin(), c.elements.end());
        std::vector<CDB_ATOM_NODE*> order;
        for (; !heap.empty(); heap.pop()) order.push_back(heap.top().node);
        EXPECT_EQ(order, c.order);
    }
    // |INT_MIN + 1| does not overflow.
    EXPECT_TRUE((RUVE_NODE_SKEW{low, 5, 0, false}) < (RUVE_NODE_SKEW{low, CDB_ILLEGAL_TSM_DELAY, 0, false}));
}

// The skew map by atom id, for ids inside the dense table and past it (up to
// 2^30 - 1): set_skew_for_node's skews listed by increasing id whatever the
// order they came in, and answered one by one; the ratio caches cover the
// ids it added.  A computation while the largest atom id is 2^30 - 1 keeps
// only the netlist's registers (and memory for them, not for every id).
TEST(RuveOptSkewState, SkewMapByIdInsideAndPastTheTable) {
    // The large ids given below must not carry over into later tests.
    struct NEXT_ID_GUARD {
        int saved = CDB_ATOM_NODE::s_next_id;
        ~NEXT_ID_GUARD() { CDB_ATOM_NODE::s_next_id = saved; }
    } next_id_guard;
    MSG_CAPTURE capture;
    PIPELINE p(P1_BLIF, P1_FAMILY, P1_PERIOD);
    ASSERT_TRUE(p.ok());
    RUVE_OPT_SKEW skew(p.api());
    EXPECT_EQ(skew.get_skew_map_last_id(), -1);
    EXPECT_TRUE(skew.get_skew_map().empty());

    const int largest = 1073741823;
    const RUVE_ATOM_SKEW given[] = {
        {largest, -40},
        {4096, 7},
        {RUVE_ID_TABLE_LIMIT + 5, 0},
        {4095, 12},
        {RUVE_ID_TABLE_LIMIT - 1, 300},
        {4097, CDB_ILLEGAL_TSM_DELAY},  // no skew: not listed
    };
    const std::vector<RUVE_ATOM_SKEW> listed = {
        {4095, 12}, {4096, 7}, {RUVE_ID_TABLE_LIMIT - 1, 300}, {RUVE_ID_TABLE_LIMIT + 5, 0}, {largest, -40}};
    ruve_test::DETACHED_ATOMS atoms;
    std::vector<CDB_ATOM_NODE*> nodes;
    for (const RUVE_ATOM_SKEW& g : given) {
        CDB_ATOM_NODE* node = atoms.make("CDB_ATOM_DORREL_LCELL_FF");
        ASSERT_NE(node, nullptr);
        ASSERT_TRUE(node->assign_id(g.id));
        skew.set_skew_for_node(node, g.skew);
        nodes.push_back(node);
    }
    EXPECT_EQ(skew.get_skew_map_last_id(), largest);
    EXPECT_TRUE(skew.get_skew_map() == listed);
    for (size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(skew.get_skew_for_node(nodes[i]), given[i].skew) << given[i].id;
    EXPECT_EQ(capture.internal_error_count("m_node_to_skew_map[node->get_id()] != CDB_ILLEGAL_TSM_DELAY"), 1);
    EXPECT_DOUBLE_EQ(skew.get_input_slack_ratio(p.r3), 0.75);
    EXPECT_EQ(capture.internal_error_count("node->get_id() < m_input_sr_map.size()"), 0);
    // A later skew of an atom replaces its entry.
    skew.set_skew_for_node(nodes[1], -7);
    EXPECT_EQ(skew.get_skew_for_node(nodes[1]), -7);
    EXPECT_EQ(skew.get_skew_map().size(), listed.size());

    const int max_atom_id = p.api()->get_max_atom_id();
    ASSERT_GE(max_atom_id, largest);
    skew.set_lb_alpha(1.0);
    skew.compute_optimal_skews(0.3, true, false);
    EXPECT_EQ(skew.get_skew_map_last_id(), max_atom_id);
    expect_only_registers_have_skews(p, skew.get_skew_map(), 0, 1722, 0);
    EXPECT_EQ(skew.get_skew_for_node(nodes[0]), CDB_ILLEGAL_TSM_DELAY);
    EXPECT_EQ(capture.internal_error_count("m_node_to_skew_map[node->get_id()] != CDB_ILLEGAL_TSM_DELAY"), 2);
    EXPECT_EQ(capture.internal_errors().size(), 2u);
}

TEST(RuveOptSkewState, FreshOptimiserAndShiftRegisterManager) {
    MSG_CAPTURE capture;
    {
        PIPELINE p(P1_BLIF, P1_FAMILY, P1_PERIOD);
        ASSERT_TRUE(p.ok());
        RUVE_OPT_SKEW skew(p.api());
        EXPECT_EQ(skew.priority_queue_size(), 0);
        EXPECT_EQ(skew.get_shift_reg_manager(), nullptr);
        EXPECT_EQ(skew.get_lb_alpha(), 10.0);
        EXPECT_EQ(skew.get_lb_exit(), 20.0);
        EXPECT_EQ(skew.get_demux_beta(), 0.3);
        EXPECT_EQ(skew.get_min_passes(), 4);
        EXPECT_EQ(skew.get_mobility_rate(), 0.9);
        skew.build_priority_queue(0.3);  // empty skew map
        EXPECT_EQ(skew.priority_queue_size(), 0);
        // Family 12 makes and initialises a manager; with the switch off it goes.
        skew.compute_optimal_skews(0.3, true, true);
        ASSERT_NE(skew.get_shift_reg_manager(), nullptr);
        EXPECT_TRUE(skew.get_shift_reg_manager()->is_initialized());
        CFG_SCOPED_OVERRIDE off("fsyn_shift_reg_opts", "off");
        skew.compute_optimal_skews(0.3, true, true);
        EXPECT_EQ(skew.get_shift_reg_manager(), nullptr);
    }
    EXPECT_TRUE(capture.internal_errors().empty());

    // The manager alone: 0 for a RAM, the two preconditions reported.
    RUVE_HOST_COMPILE compile(12, nullptr);
    ruve_timing_test::ENGINE e(&compile);
    ruve_test::DETACHED_ATOMS atoms;
    CDB_ATOM_NODE* ram = atoms.make("CDB_ATOM_PELLONV_RAM");
    CDB_ATOM_NODE* ff = atoms.make("CDB_ATOM_DORREL_LCELL_FF");
    RUVE_SHIFT_REG_MANAGER manager(e.api);
    EXPECT_EQ(manager.get_node_shift_register_id(ram), 0);
    EXPECT_EQ(capture.internal_error_count("m_initialized"), 1);
    manager.initialize();
    EXPECT_EQ(manager.get_node_shift_register_id(ram), 0);
    EXPECT_EQ(manager.get_node_shift_register_id(ff), 0);
    EXPECT_EQ(capture.internal_error_count("node->is_ram()"), 1);
    EXPECT_EQ(capture.internal_errors().size(), 2u);
}

// ---------------------------------------------------------------------------
// Slack ratios and beneficial skews
// ---------------------------------------------------------------------------

TEST(RuveOptSkewRatios, BeneficialSkewFormula) {
    const struct {
        double in, out, t;
        int skew;
    } cases[] = {
        {0.1, 0.5, 0.2, 236},  {0.1, 0.5, 0.1, 0},     {0.5, 0.1, 0.2, -236}, {0.0, 0.75, 0.3, 750},
        {0.1, 1.0, 0.9, 0},    {1.0, 0.1, 0.9, 0},     {0.2, 0.2, 0.9, 0},    {0.0, 0.0, 0.3, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RUVE_OPT_SKEW::beneficial_skew_of_ratios(c.in, c.out, c.t), c.skew) << c.in << " " << c.out << " " << c.t;
}

TEST(RuveOptSkewRatios, RegisterRatiosAreCachedWithinAPass) {
    MSG_CAPTURE capture;
    PIPELINE p(P1_BLIF, P1_FAMILY, P1_PERIOD);
    ASSERT_TRUE(p.ok());
    RUVE_OPT_SKEW skew(p.api());
    TDB_EDGE* into_r3 = edge_into(p.timing(), p.r3->get_input_term_by_type(DB_REGIN));
    ASSERT_NE(into_r3, nullptr);

    // Before any computation the caches hold nothing: computed, not cached.
    EXPECT_DOUBLE_EQ(skew.get_input_slack_ratio(p.r3), 0.75);
    into_r3->set_slack_ratio(0.5f);
    EXPECT_DOUBLE_EQ(skew.get_input_slack_ratio(p.r3), 0.5);
    EXPECT_EQ(capture.internal_error_count("node->get_id() < m_input_sr_map.size()"), 2);

    // Sized by a computation: the first answer stays until the next pass.
    skew.compute_optimal_skews(0.3, true, true);
    EXPECT_DOUBLE_EQ(skew.get_input_slack_ratio(p.r3), 0.5);
    into_r3->set_slack_ratio(0.25f);
    EXPECT_DOUBLE_EQ(skew.get_input_slack_ratio(p.r3), 0.5);
    EXPECT_DOUBLE_EQ(skew.get_output_slack_ratio(p.r1), 0.0);
    EXPECT_DOUBLE_EQ(skew.get_output_slack_ratio(p.r3), 1.0);  // the output pin
    EXPECT_EQ(capture.internal_errors().size(), 2u);

    // A register that drives nothing: output ratio 1.0, skew 0, not critical.
    CDB_ATOM_NODE* lone = ruve_test::make_ff(p.compile->get_netlist(), P1_FAMILY, "lone");
    ruve_test::connect(p.r2, DB_REG_OUT, lone, DB_REGIN);
    EXPECT_EQ(skew.get_beneficial_skew(lone, 0.9), 0);
    EXPECT_EQ(capture.internal_error_count("node->get_id() < m_output_sr_map.size()"), 1);
}

TEST(RuveOptSkewRatios, KesminRegisterInputsByCascadeInput) {
    // A kesmin cell packs the LUT of a and b with the register r; the
    // register's input ratio counts the LUT inputs unless its cascade input
    // is connected.
    const char* text = ".model k\n.inputs clk a b\n.outputs r\n.names a b n\n11 1\n.latch n r re clk 0\n.end\n";
    for (bool cascade : {false, true}) {
        MSG_CAPTURE capture;
        PIPELINE p(text, 51, 1000);
        ASSERT_NE(p.engine, nullptr);
        CDB_ATOM_NODE* r = ruve_skew_test::find_register(p.compile->get_netlist(), "r");
        ASSERT_NE(r, nullptr);
        CDB_ATOM_ITERM* data_a = r->get_input_term_by_type(DB_DATA_A);
        ASSERT_NE(data_a, nullptr);
        if (cascade) {
            CDB_ATOM_NODE* feeder = ruve_test::make_ff(p.compile->get_netlist(), 51, "feeder");
            ruve_test::connect(feeder, DB_REG_OUT, r, DB_REG_CASCADE_IN);
            p.timing()->refresh_tdb_netlist(false, true);
            p.timing()->perform_timing_analysis();
        }
        TDB_EDGE* edge = edge_into(p.timing(), data_a);
        ASSERT_NE(edge, nullptr);
        edge->set_slack_ratio(0.0f);
        const double lut_input = p.timing()->get_slack_ratio_of_connection(data_a);
        ASSERT_LT(lut_input, 0.5);
        RUVE_OPT_SKEW skew(p.api());
        const double ratio = skew.get_input_slack_ratio(r);
        if (cascade)
            EXPECT_GT(ratio, lut_input);
        else
            EXPECT_DOUBLE_EQ(ratio, lut_input);
    }
}

// A family-6 fixture for the carry-chain rules: chain c1 -> c2 (carry out
// into carry in), c1's sum output feeds register r, c2's sum output register
// q; registers p and p2 feed the chain's data inputs.
struct CHAIN_FIXTURE {
    explicit CHAIN_FIXTURE(ruve_timing_test::UNIT_DELAY_ANALYSER*) {
        compile.reset(new RUVE_HOST_COMPILE(6, nullptr));
        CDB_ATOM_NETLIST* n = compile->get_netlist();
        clk = ruve_test::make_comb(n, 6, "top|clk");
        src = ruve_test::make_comb(n, 6, "top|src");
        c1 = ruve_test::make_comb(n, 6, "top|c1");
        c2 = ruve_test::make_comb(n, 6, "top|c2");
        r = reg(n, "top|r");
        q = reg(n, "top|q");
        p = reg(n, "top|p");
        p2 = reg(n, "top|p2");
        ruve_test::connect(c1, DB_CARRY_OUT, c2, DB_CARRY_IN);
        r_in = ruve_test::connect(c1, DB_SUM_OUT, r, DB_REGIN);
        q_in = ruve_test::connect(c2, DB_SUM_OUT, q, DB_REGIN);
        r_out = sink(n, r, "top|rs");
        q_out = sink(n, q, "top|qs");
        p_in = ruve_test::connect(src, DB_COMB_OUT, p, DB_REGIN);
        p2_in = ruve_test::connect(src, DB_COMB_OUT, p2, DB_REGIN);
        p_out = ruve_test::connect(p, DB_REG_OUT, c1, DB_DATA_A);
        p2_out = ruve_test::connect(p2, DB_REG_OUT, c2, DB_DATA_A);
        e.reset(new ruve_timing_test::ENGINE(compile.get()));
        e->timing->refresh_tdb_netlist(false, true);
        e->timing->perform_timing_analysis();
    }
    CDB_ATOM_NODE* reg(CDB_ATOM_NETLIST* n, const char* name) {
        CDB_ATOM_NODE* f = ruve_test::make_ff(n, 6, name);
        ruve_test::connect(clk, DB_COMB_OUT, f, DB_CLOCK);
        return f;
    }
    CDB_ATOM_ITERM* sink(CDB_ATOM_NETLIST* n, CDB_ATOM_NODE* from, const char* name) {
        return ruve_test::connect(from, DB_REG_OUT, ruve_test::make_comb(n, 6, name), DB_DATA_A);
    }
    void set(CDB_ATOM_ITERM* iterm, float raw) { edge_into(e->timing, iterm)->set_slack_ratio(raw); }
    double ratio(CDB_ATOM_ITERM* iterm) { return e->timing->get_slack_ratio_of_connection(iterm); }

    std::unique_ptr<RUVE_HOST_COMPILE> compile;
    std::unique_ptr<ruve_timing_test::ENGINE> e;
    CDB_ATOM_NODE *clk, *src, *c1, *c2, *r, *q, *p, *p2;
    CDB_ATOM_ITERM *r_in, *q_in, *r_out, *q_out, *p_in, *p2_in, *p_out, *p2_out;
};

TEST(RuveOptSkewRatios, CarryChainRules) {
    enum JUDGE { OWN, CHAIN_FED, CHAIN_FEEDING };
    const struct {
        const char* what;
        CDB_ATOM_NODE* CHAIN_FIXTURE::*node;
        float r_in, r_out, q_in, q_out, p_in, p_out, p2_in, p2_out;
        JUDGE judge;
    } cases[] = {
        {"rule 1, chain IN < OUT: own ratios", &CHAIN_FIXTURE::r, 0.2f, 0.6f, 0.1f, 0.3f, 1, 1, 1, 1, OWN},
        {"rule 1, chain IN = OUT: chain ratios, skew 0", &CHAIN_FIXTURE::r, 0.2f, 0.6f, 0.1f, 0.1f, 1, 1, 1, 1, CHAIN_FED},
        {"rule 1, IN > OUT, feeds no chain: own ratios", &CHAIN_FIXTURE::r, 0.5f, 0.6f, 0.4f, 0.1f, 1, 1, 1, 1, OWN},
        {"rule 2, chain OUT > IN: own ratios", &CHAIN_FIXTURE::p, 1, 1, 1, 1, 0.1f, 0.5f, 0.2f, 0.4f, OWN},
        {"rule 2, chain OUT <= IN: chain ratios", &CHAIN_FIXTURE::p, 1, 1, 1, 1, 0.1f, 0.5f, 0.3f, 0.05f, CHAIN_FEEDING},
    };
    for (const auto& c : cases) {
        MSG_CAPTURE capture;
        ruve_timing_test::UNIT_DELAY_ANALYSER delays(10000);
        CHAIN_FIXTURE f(&delays);
        ASSERT_TRUE(f.e->timing);
        f.set(f.r_in, c.r_in);
        f.set(f.r_out, c.r_out);
        f.set(f.q_in, c.q_in);
        f.set(f.q_out, c.q_out);
        f.set(f.p_in, c.p_in);
        f.set(f.p_out, c.p_out);
        f.set(f.p2_in, c.p2_in);
        f.set(f.p2_out, c.p2_out);
        CDB_ATOM_NODE* node = f.*c.node;
        double in = 0.0, out = 0.0;
        switch (c.judge) {
            case OWN:
                in = f.ratio(node == f.r ? f.r_in : f.p_in);
                out = f.ratio(node == f.r ? f.r_out : f.p_out);
                break;
            case CHAIN_FED:
                in = std::min(f.ratio(f.r_in), f.ratio(f.q_in));
                out = std::min(f.ratio(f.r_out), f.ratio(f.q_out));
                break;
            case CHAIN_FEEDING:
                in = std::min(f.ratio(f.p_in), f.ratio(f.p2_in));
                out = std::min(f.ratio(f.p_out), f.ratio(f.p2_out));
                break;
        }
        RUVE_OPT_SKEW skew(f.e->api);
        const int expected = RUVE_OPT_SKEW::beneficial_skew_of_ratios(in, out, 0.95);
        EXPECT_EQ(skew.get_beneficial_skew(node, 0.95), expected) << c.what;
        if (c.judge != CHAIN_FED) {
            EXPECT_NE(expected, 0) << c.what;
        }
    }
}

// ---------------------------------------------------------------------------
// The estimator
// ---------------------------------------------------------------------------

// P1 for family 6 in the early flow, where the timing layer runs on the
// estimator.
struct ESTIMATED_P1 {
    // `extend` adds to P1 before the early flow starts (the estimator reads
    // the netlist when the flow starts).
    explicit ESTIMATED_P1(void (*extend)(PIPELINE*) = nullptr) : p(P1_BLIF, 6, P1_PERIOD) {
        if (!p.ok()) return;
        if (extend) extend(&p);
        p.engine->flow(FIT_EARLY_FSYN_FLOW, true);
        p.timing()->on_flow_start(FIT_EARLY_FSYN_FLOW);
        p.timing()->refresh_tdb_netlist(true, true);
        p.timing()->perform_timing_analysis();
    }
    ~ESTIMATED_P1() {
        if (p.ok()) p.timing()->on_flow_end(FIT_EARLY_FSYN_FLOW);
    }
    TOLMA_ESTIMATOR* tolma() const { return p.timing()->get_tolma(); }
    std::vector<int> offsets(CDB_ATOM_NODE* reg) const {
        int out[4];
        tolma()->get_clock_offset_of_register(reg->get_output_term_by_type(DB_REG_OUT), out);
        return std::vector<int>(out, out + 4);
    }
    PIPELINE p;
};

TEST(RuveOptSkewEstimator, OffsetsFollowTheSkewsAndRestoreClearsThem) {
    MSG_CAPTURE capture;
    ESTIMATED_P1 e;
    ASSERT_TRUE(e.p.ok());
    ASSERT_EQ(e.p.timing()->get_timing_mode(), RUVE_TIMING_MODE_TOLMA);
    ASSERT_NE(e.tolma(), nullptr);
    const int f0 = e.p.fom();
    ASSERT_LT(f0, 0);
    RUVE_OPT_SKEW skew(e.p.api());
    skew.set_lb_alpha(1.0);
    EXPECT_GE(skew.compute_optimal_skews(0.3, false, false), f0);
    const int r2_skew = skew.get_skew_for_node(e.p.r2);
    EXPECT_GT(r2_skew, 0);
    for (CDB_ATOM_NODE* reg : {e.p.r1, e.p.r2, e.p.r3}) {
        const int s = skew.get_skew_for_node(reg);
        EXPECT_EQ(e.offsets(reg), (std::vector<int>{s, s, s, s}));
    }
    // The estimator holds the offsets: its figure is the skewed one.
    EXPECT_GT(e.p.fom(), f0);

    // With restore nothing remains, whatever the estimator held before.
    RUVE_OPT_SKEW again(e.p.api());
    again.set_lb_alpha(1.0);
    again.compute_optimal_skews(0.3, true, false);
    EXPECT_EQ(e.tolma()->get_number_of_clock_offsets(), 0);
    EXPECT_EQ(e.p.fom(), f0);  // the last estimation ran without offsets
    // No atom is marked for the incremental estimator.
    e.p.timing()->set_use_incremental_timing_estimation(true);
    ASSERT_NE(e.p.timing()->get_itest(), nullptr);
    RUVE_OPT_SKEW third(e.p.api());
    third.compute_optimal_skews(0.3, true, true);
    EXPECT_GT(third.get_skew_for_node(e.p.r2), 0);
    EXPECT_EQ(e.tolma()->get_number_of_clock_offsets(), 0);
    EXPECT_TRUE(e.p.timing()->get_itest()->get_marked_atoms().empty());
    e.p.timing()->set_use_incremental_timing_estimation(false);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// The passes over the estimator keep each register's classification and
// don't-touch answer for one computation only: a register protected between
// two computations of one optimiser gets no skew in the second.
TEST(RuveOptSkewEstimator, DontTouchAnswersLastOneComputation) {
    MSG_CAPTURE capture;
    ESTIMATED_P1 e;
    ASSERT_TRUE(e.p.ok());
    ASSERT_EQ(e.p.timing()->get_timing_mode(), RUVE_TIMING_MODE_TOLMA);
    RUVE_OPT_SKEW skew(e.p.api());
    skew.set_lb_alpha(1.0);
    skew.compute_optimal_skews(0.3, true, false);
    EXPECT_GT(skew.get_skew_for_node(e.p.r2), 0);
    e.p.engine->env->protect_oterm(e.p.r2->get_output_term_by_type(DB_REG_OUT), 5);
    skew.compute_optimal_skews(0.3, true, false);
    EXPECT_EQ(skew.get_skew_for_node(e.p.r2), 0);
    EXPECT_EQ(e.tolma()->get_number_of_clock_offsets(), 0);
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveOptSkewEstimator, RamOffsetSplit) {
    const struct {
        int total;
        int in[4];
        int out[4];
    } cases[] = {
        {-25, {0, 0, 0, 0}, {0, 0, -25, -25}},
        {40, {40, 40, 0, 0}, {0, 0, 0, 0}},
        {0, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        int in[4];
        int out[4];
        RUVE_OPT_SKEW::get_ram_clock_offsets(c.total, in, out);
        EXPECT_EQ(std::vector<int>(in, in + 4), std::vector<int>(c.in, c.in + 4)) << c.total;
        EXPECT_EQ(std::vector<int>(out, out + 4), std::vector<int>(c.out, c.out + 4)) << c.total;
    }
}

// Clock slots of the MAC's data inputs A and B and of its data output, set
// before the early flow starts: the block is timed by its registration.
struct MAC_SLOTS {
    int a = CUT_MAC_NO_CLOCK;
    int b = CUT_MAC_NO_CLOCK;
    int out = CUT_MAC_NO_CLOCK;
};
MAC_SLOTS g_mac_slots;

// A MAC block "mac" with two clock inputs (slots 0 and 1) between the
// critical path into R2 (data inputs A and B) and R3's path (data output into
// the LUT before R3), with the observable outputs of both data inputs, its
// ports registered on the slots of g_mac_slots.
void add_mac_to_p1(PIPELINE* p) {
    CDB_ATOM_NODE* mac = ruve_timing_test::add_mac_out(p->compile->get_netlist(), "mac");
    if (!mac) return;
    CDB_ATOM_OTERM* clock = clock_input(p->r2)->get_source();
    for (unsigned short k = 0; k < 2; ++k)
        ruve_test::connect(clock->get_my_node(), clock->get_port_type(), mac, DB_CLOCK, k);
    CDB_ATOM_NODE* before_r2 = p->r2->get_input_term_by_type(DB_REGIN)->get_source()->get_my_node();
    CDB_ATOM_NODE* before_r3 = p->r3->get_input_term_by_type(DB_REGIN)->get_source()->get_my_node();
    ruve_test::connect(before_r2, DB_COMB_OUT, mac, DB_DATA_A);
    ruve_test::connect(before_r2, DB_COMB_OUT, mac, DB_DATA_B);
    ruve_test::connect(mac, DB_DATA_OUT, before_r3, DB_DATA_B);
    for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B})
        mac->add_output_term(CUT_MAC_UTIL::get_observable_port_type(port, false, false), 0, mac->get_instance_name());
    CUT_MAC_UTIL::set_input_port_clock(mac, DB_DATA_A, g_mac_slots.a);
    CUT_MAC_UTIL::set_input_port_clock(mac, DB_DATA_B, g_mac_slots.b);
    CUT_MAC_UTIL::set_output_port_clock(mac, DB_DATA_OUT, g_mac_slots.out);
}

// In one pass each clock input of the MAC steps it by the same amount s2
// (the ratios do not change within a pass), so its skew is 2 x s2, and each
// step goes to the observable outputs of the data inputs and to the data
// output whose clock slot is that input's index: a port on slot 0 or 1 holds
// s2 in all four values, a port on an unconnected slot or an unregistered
// port holds nothing.
TEST(RuveOptSkewEstimator, MacStepsGoToThePortsClockedByEachClockInput) {
    const struct {
        int a;  // clock slot of data input A
        int b;  // clock slot of data input B
        int out;  // clock slot of the data output
    } cases[] = {
        {0, 1, 1},
        {1, 0, 0},
        {0, 0, 2},
        {CUT_MAC_NO_CLOCK, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "slots A " << c.a << " B " << c.b << " out " << c.out);
        MSG_CAPTURE capture;
        g_mac_slots = {c.a, c.b, c.out};
        ESTIMATED_P1 e(&add_mac_to_p1);
        ASSERT_TRUE(e.p.ok());
        CDB_ATOM_NODE* mac = ruve_timing_test::atom_named(e.p.compile->get_netlist(), "mac");
        ASSERT_NE(mac, nullptr);
        CDB_ATOM_OTERM* data_a =
            mac->get_output_term_by_type(CUT_MAC_UTIL::get_observable_port_type(DB_DATA_A, false, false));
        CDB_ATOM_OTERM* data_b =
            mac->get_output_term_by_type(CUT_MAC_UTIL::get_observable_port_type(DB_DATA_B, false, false));
        CDB_ATOM_OTERM* data_out = mac->get_output_term_by_type(DB_DATA_OUT);
        ASSERT_TRUE(data_a && data_b && data_out);

        RUVE_OPT_SKEW skew(e.p.api());
        skew.set_lb_alpha(1.0);
        skew.compute_optimal_skews(0.3, false, true);
        const int total = skew.get_skew_for_node(mac);
        ASSERT_GT(total, 0);  // input ratio below the output ratio: a later clock
        ASSERT_EQ(total % 2, 0);
        const int s2 = total / 2;
        const struct {
            CDB_ATOM_OTERM* term;
            int slot;
        } ports[] = {{data_a, c.a}, {data_b, c.b}, {data_out, c.out}};
        for (const auto& port : ports) {
            const bool stepped = port.slot == 0 || port.slot == 1;
            const int v = stepped ? s2 : 0;
            int out[4];
            EXPECT_EQ(e.tolma()->get_clock_offset_of_register(port.term, out), stepped) << port.slot;
            EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{v, v, v, v})) << port.slot;
        }
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

TEST(RuveOptSkewEstimator, MissingEstimatorTouchesNothing) {
    MSG_CAPTURE capture;
    PIPELINE p(P1_BLIF, P1_FAMILY, P1_PERIOD);
    ASSERT_TRUE(p.ok());
    RUVE_OPT_SKEW skew(p.api());
    EXPECT_EQ(skew.compute_optimal_skews_tolma(0.3, false, false), 2147483647);
    EXPECT_EQ(capture.internal_error_count("tolma != NULL"), 1);
    EXPECT_EQ(p.clock_delay(p.r2), 0);
}

// ---------------------------------------------------------------------------
// Missing objects and stale atoms
// ---------------------------------------------------------------------------

TEST(RuveOptSkewFaults, NullApiAnswersNeutralValues) {
    MSG_CAPTURE capture;
    ruve_test::DETACHED_ATOMS atoms;
    CDB_ATOM_NODE* ff = atoms.make("CDB_ATOM_DORREL_LCELL_FF");
    RUVE_OPT_SKEW skew(nullptr);
    EXPECT_EQ(ruve_test::error_texts(capture), std::vector<std::string>{"m_fsyn_api"});
    EXPECT_EQ(skew.compute_optimal_skews(0.3, true, false), 2147483647);
    EXPECT_EQ(skew.get_beneficial_skew(ff, 0.3), 0);
    EXPECT_EQ(skew.get_input_slack_ratio(ff), 1.0);
    EXPECT_FALSE(skew.is_node_critical(ff, 0.3));
    skew.build_priority_queue(0.3);
    EXPECT_EQ(skew.priority_queue_size(), 0);
    EXPECT_EQ(capture.internal_error_count("m_fsyn_timing"), 1);
}

TEST(RuveOptSkewFaults, NullNodeAndStaleAtoms) {
    MSG_CAPTURE capture;
    PIPELINE p(P1_BLIF, P1_FAMILY, P1_PERIOD);
    ASSERT_TRUE(p.ok());
    RUVE_OPT_SKEW skew(p.api());
    EXPECT_EQ(skew.get_input_slack_ratio(nullptr), 1.0);
    EXPECT_EQ(skew.get_output_slack_ratio_for_macs(nullptr), 1.0);
    EXPECT_EQ(skew.get_beneficial_skew(nullptr, 0.3), 0);
    EXPECT_FALSE(skew.is_node_critical(nullptr, 0.3));
    EXPECT_EQ(skew.get_skew_for_node(nullptr), CDB_ILLEGAL_TSM_DELAY);
    EXPECT_EQ(capture.internal_error_count("node"), 5);

    skew.compute_optimal_skews(0.3, true, true);
    // A LUT has no skew: reported, answered all the same.
    CDB_ATOM_ITERM* into_r2 = p.r2->get_input_term_by_type(DB_REGIN);
    CDB_ATOM_NODE* lut = into_r2->get_source()->get_my_node();
    EXPECT_EQ(skew.get_skew_for_node(lut), CDB_ILLEGAL_TSM_DELAY);
    EXPECT_EQ(capture.internal_error_count("m_node_to_skew_map[node->get_id()] != CDB_ILLEGAL_TSM_DELAY"), 1);
    // A register made after the computation: no read past the map.
    CDB_ATOM_NODE* late = ruve_test::make_ff(p.compile->get_netlist(), P1_FAMILY, "late");
    ASSERT_GT(late->get_id(), skew.get_skew_map_last_id());
    EXPECT_EQ(skew.get_skew_for_node(late), CDB_ILLEGAL_TSM_DELAY);
    EXPECT_EQ(capture.internal_error_count("node->get_id() < (int) m_node_to_skew_map.size()"), 1);
    // A register without output term 9: output ratio 1.0.
    EXPECT_EQ(skew.get_output_slack_ratio(lut), 1.0);
    EXPECT_EQ(capture.internal_error_count("regout"), 1);
}

TEST(RuveOptSkewFaults, QueueSkipsAtomsDeletedSinceTheComputation) {
    MSG_CAPTURE capture;
    PIPELINE p(P1_BLIF, P1_FAMILY, P1_PERIOD);
    ASSERT_TRUE(p.ok());
    RUVE_OPT_SKEW skew(p.api());
    skew.set_lb_alpha(1.0);
    skew.compute_optimal_skews(0.3, true, false);
    p.compile->get_netlist()->delete_atom(p.r3);
    skew.build_priority_queue(0.3);
    ASSERT_EQ(skew.priority_queue_size(), 2);
    EXPECT_EQ(skew.priority_queue_top().node, p.r2);
    skew.priority_queue_pop();
    EXPECT_EQ(skew.priority_queue_top().node, p.r1);
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveOptSkewFaults, MissingTimingNetlistTouchesNoDelay) {
    MSG_CAPTURE capture;
    PIPELINE p(P1_BLIF, P1_FAMILY, P1_PERIOD);
    ASSERT_TRUE(p.ok());
    tdc_get_accessories()->drop_tdb_netlist();
    RUVE_OPT_SKEW skew(p.api());
    EXPECT_EQ(skew.compute_optimal_skews(0.3, false, false), -1000);  // F0
    EXPECT_EQ(capture.internal_error_count("tdb_netlist != NULL"), 1);
}

}  // namespace
