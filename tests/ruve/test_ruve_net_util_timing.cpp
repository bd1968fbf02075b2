// Net utilities: the timing-driven queries (critical inputs and their
// ranking, unique inputs, clock polarity, critical-path traceback, the
// slack-ratio distribution) and the inverter-bubble slacks.  Slacks, slack
// ratios and cell delays are written on the analyser's edges after a refresh.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_inv_push.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_timing.h"
#include "host/ruve_host_compile.h"
#include "suite/cdb/cdb.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"
#include "tests/ruve/ruve_test_support.h"

namespace {

using ruve_test::api_of;
using ruve_test::connect;
using ruve_test::error_texts;
using ruve_test::make_comb;
using ruve_test::make_ff;

// The engine over a compile whose netlist the test built, with a refreshed
// and analysed timing netlist.
struct TIMED {
    explicit TIMED(RUVE_HOST_COMPILE* compile) {
        env = compile->create_env();
        api = api_of(env);
        timing = api ? api->get_fsyn_timing() : nullptr;
        nu = api ? api->get_fsyn_net_util() : nullptr;
        if (timing && timing->refresh_tdb_netlist(false, true)) timing->perform_timing_analysis();
    }
    // The analyser's edge of the connection into iterm.
    TDB_EDGE* edge(const CDB_ATOM_ITERM* iterm) const {
        return timing && timing->m_tdc_utility ? timing->m_tdc_utility->find_connection_edge(iterm) : nullptr;
    }
    // Writes the slack ratio of the connection into iterm; false without an edge.
    bool ratio(const CDB_ATOM_ITERM* iterm, float value) const {
        TDB_EDGE* e = edge(iterm);
        if (e) e->set_slack_ratio(value);
        return e != nullptr;
    }
    // Writes the slack and the cell delay of the connection into iterm.
    bool slack_and_delay(const CDB_ATOM_ITERM* iterm, int slack, int delay) const {
        TDB_EDGE* e = edge(iterm);
        if (!e) return false;
        e->set_slack(slack);
        e->set_delay(TDB_DELAY_CELL, delay);
        return true;
    }
    // Every connection edge gets this ratio.
    void all_ratios(float value) const {
        for (TDB_EDGE* e : *timing->get_tdb_netlist()->get_vec_of_edges())
            if (e && e->is_for_tdc()) e->set_slack_ratio(value);
    }
    RUVE_HOST_ENV* env = nullptr;
    RUVE_API* api = nullptr;
    RUVE_TIMING* timing = nullptr;
    RUVE_NET_UTIL* nu = nullptr;
};

std::string port_list(const std::vector<DB_INPUT_PORT_TYPE>& ports) {
    std::string out;
    for (DB_INPUT_PORT_TYPE p : ports) out += std::to_string(static_cast<int>(p)) + " ";
    return out;
}

// ---------------------------------------------------------------------------
// Critical inputs
// ---------------------------------------------------------------------------

struct RANK_CASE {
    int family;
    std::vector<DB_INPUT_PORT_TYPE> with_unconnected;
    std::vector<DB_INPUT_PORT_TYPE> without_unconnected;
};

// A (0.5), B open, C (0.2), D (0.5): connected inputs by ratio, then the open
// ones in port order, then nothing (5147).
TEST(RuveNetUtilTiming, RanksAndFindsTheCriticalInput) {
    const DB_INPUT_PORT_TYPE none = DB_MAX_INPUT_PORT_TYPE;
    const RANK_CASE cases[] = {
        {12, {DB_DATA_C, DB_DATA_A, DB_DATA_D, DB_DATA_B}, {DB_DATA_C, DB_DATA_A, DB_DATA_D, none}},
        {27,
         {DB_DATA_C, DB_DATA_A, DB_DATA_D, DB_DATA_B, DB_DATA_E, DB_DATA_F},
         {DB_DATA_C, DB_DATA_A, DB_DATA_D, none, none, none}},
    };
    for (const RANK_CASE& c : cases) {
        SCOPED_TRACE("family " + std::to_string(c.family));
        MSG_CAPTURE capture;
        RUVE_HOST_COMPILE compile(c.family, nullptr);
        CDB_ATOM_NETLIST* nl = compile.get_netlist();
        CDB_ATOM_NODE* lut = make_comb(nl, c.family, "rk|lut");
        CDB_ATOM_NODE* src = make_comb(nl, c.family, "rk|src");
        CDB_ATOM_NODE* other = make_comb(nl, c.family, "rk|other");
        CDB_ATOM_ITERM* a = connect(src, DB_COMB_OUT, lut, DB_DATA_A);
        lut->add_input_term(DB_DATA_B);  // present, open
        CDB_ATOM_ITERM* in_c = connect(other, DB_COMB_OUT, lut, DB_DATA_C);
        CDB_ATOM_ITERM* d = connect(src, DB_COMB_OUT, lut, DB_DATA_D);
        TIMED t(&compile);
        ASSERT_NE(t.nu, nullptr);
        ASSERT_TRUE(t.ratio(a, 0.5f) && t.ratio(in_c, 0.2f) && t.ratio(d, 0.5f));

        const size_t n = static_cast<size_t>(t.nu->get_max_lut_inputs());
        ASSERT_EQ(n, c.with_unconnected.size());
        std::vector<DB_INPUT_PORT_TYPE> order(n + 1, DB_INPUT_PORT_TYPE(-7));  // one guard entry
        t.nu->rank_inputs_by_criticality(order.data(), lut, true);
        EXPECT_EQ(port_list(order), port_list(c.with_unconnected) + "-7 ");
        t.nu->rank_inputs_by_criticality(order.data(), lut, false);
        EXPECT_EQ(port_list(order), port_list(c.without_unconnected) + "-7 ");
        EXPECT_EQ(t.nu->find_critical_input(lut), DB_DATA_C);

        // A tie goes to the first port; nothing below 1.0 is no input at all.
        t.ratio(in_c, 0.5f);
        EXPECT_EQ(t.nu->find_critical_input(lut), DB_DATA_A);
        t.all_ratios(1.0f);
        EXPECT_EQ(t.nu->find_critical_input(lut), none);
        EXPECT_TRUE(capture.internal_errors().empty());

        EXPECT_EQ(t.nu->find_critical_input(nullptr), none);
        t.nu->rank_inputs_by_criticality(nullptr, lut, true);
        EXPECT_EQ(error_texts(capture), (std::vector<std::string>{"node", "order"}));
    }
}

// ---------------------------------------------------------------------------
// Unique inputs
// ---------------------------------------------------------------------------

// p reads s1 s2 s3 s4 (and s7 on E in 6-input families), q reads s3 s4 s5
// s6; t reads a VCC tie and s1.
TEST(RuveNetUtilTiming, CountsUniqueInputSignals) {
    for (int family : {12, 27}) {
        SCOPED_TRACE("family " + std::to_string(family));
        MSG_CAPTURE capture;
        RUVE_HOST_COMPILE compile(family, nullptr);
        CDB_ATOM_NETLIST* nl = compile.get_netlist();
        std::vector<CDB_ATOM_NODE*> s;
        for (int i = 0; i <= 7; ++i) s.push_back(make_comb(nl, family, "uq|s" + std::to_string(i)));
        CDB_ATOM_NODE* p = make_comb(nl, family, "uq|p");
        CDB_ATOM_NODE* q = make_comb(nl, family, "uq|q");
        CDB_ATOM_NODE* tied = make_comb(nl, family, "uq|t");
        for (int i = 0; i < 4; ++i) {
            connect(s[static_cast<size_t>(1 + i)], DB_COMB_OUT, p, DB_INPUT_PORT_TYPE(DB_DATA_A + i));
            connect(s[static_cast<size_t>(3 + i)], DB_COMB_OUT, q, DB_INPUT_PORT_TYPE(DB_DATA_A + i));
        }
        const bool six = family == 27;
        if (six) connect(s[7], DB_COMB_OUT, p, DB_DATA_E);
        tied->add_input_term(DB_DATA_A)->set_vcc();
        connect(s[1], DB_COMB_OUT, tied, DB_DATA_B);
        TIMED t(&compile);
        ASSERT_NE(t.nu, nullptr);

        EXPECT_EQ(t.nu->count_number_of_unique_inputs(p, q), six ? 7 : 6);
        EXPECT_EQ(t.nu->count_number_of_unique_inputs(q, q), 4);
        EXPECT_EQ(t.nu->count_number_of_unique_inputs(nullptr, tied), 1);
        EXPECT_EQ(t.nu->count_number_of_unique_inputs(nullptr, nullptr), 0);
        EXPECT_EQ(t.nu->count_number_of_unique_inputs_in_carry_chain(p, q, false), 5);
        EXPECT_EQ(t.nu->count_number_of_unique_inputs_in_carry_chain(p, q, true), 6);
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

// ---------------------------------------------------------------------------
// Clock polarity
// ---------------------------------------------------------------------------

TEST(RuveNetUtilTiming, ClocksAreInvertedWhenOneSourceFeedsBothPolarities) {
    for (bool invert : {false, true}) {
        SCOPED_TRACE(invert ? "one inverted clock input" : "all plain");
        MSG_CAPTURE capture;
        RUVE_HOST_COMPILE compile(12, nullptr);
        CDB_ATOM_NETLIST* nl = compile.get_netlist();
        CDB_ATOM_NODE* clk = make_comb(nl, 12, "ck|clk");
        CDB_ATOM_NODE* other_clk = make_comb(nl, 12, "ck|clk2");
        CDB_ATOM_NODE* r1 = make_ff(nl, 12, "ck|r1");
        CDB_ATOM_NODE* r2 = make_ff(nl, 12, "ck|r2");
        CDB_ATOM_NODE* r3 = make_ff(nl, 12, "ck|r3");
        CDB_ATOM_NODE* unclocked = make_ff(nl, 12, "ck|r4");
        connect(clk, DB_COMB_OUT, r1, DB_CLOCK);
        connect(other_clk, DB_COMB_OUT, r3, DB_CLOCK)->set_invert();  // alone on its source
        connect(clk, DB_COMB_OUT, r2, DB_CLOCK)->set_inverted(invert);
        unclocked->add_input_term(DB_CLOCK);
        TIMED t(&compile);
        ASSERT_NE(t.nu, nullptr);
        EXPECT_EQ(t.nu->clocks_are_inverted(), invert);
        // The register without a clock source is reported and skipped (the
        // walk ends at the first answer of true).
        EXPECT_EQ(capture.internal_error_count("clock_oterm"), invert ? 0 : 1);
    }
}

// ---------------------------------------------------------------------------
// Critical-path traceback
// ---------------------------------------------------------------------------

// R1 -> L1 -> L2 -> L3 on DB_DATA_A (ratios 0.1); L3.B comes from the
// register R0 (0.9); L3's carry-in comes from X (0.05), which its comb output
// does not depend on in a 6-input cell.
struct TRACE_FIXTURE {
    explicit TRACE_FIXTURE(int family) : compile(family, nullptr) {
        CDB_ATOM_NETLIST* nl = compile.get_netlist();
        r0 = make_ff(nl, family, "cp|r0");
        r1 = make_ff(nl, family, "cp|r1");
        l1 = make_comb(nl, family, "cp|l1");
        l2 = make_comb(nl, family, "cp|l2");
        l3 = make_comb(nl, family, "cp|l3");
        x = make_comb(nl, family, "cp|x");
        into_l1 = connect(r1, DB_REG_OUT, l1, DB_DATA_A);
        into_l2 = connect(l1, DB_COMB_OUT, l2, DB_DATA_A);
        into_l3 = connect(l2, DB_COMB_OUT, l3, DB_DATA_A);
        side = connect(r0, DB_REG_OUT, l3, DB_DATA_B);
        carry = connect(x, DB_COMB_OUT, l3, DB_CARRY_IN);
        t.reset(new TIMED(&compile));
    }
    bool set_ratios() const {
        return t->ratio(into_l1, 0.1f) && t->ratio(into_l2, 0.1f) && t->ratio(into_l3, 0.1f) &&
               t->ratio(side, 0.9f) && t->ratio(carry, 0.05f);
    }
    std::vector<int> fresh_counts() const {
        return std::vector<int>(static_cast<size_t>(t->api->get_max_atom_id() + 1), 0);
    }
    RUVE_HOST_COMPILE compile;
    CDB_ATOM_NODE *r0, *r1, *l1, *l2, *l3, *x;
    CDB_ATOM_ITERM *into_l1, *into_l2, *into_l3, *side, *carry;
    std::unique_ptr<TIMED> t;
};

TEST(RuveNetUtilTiming, TracebackCountsEachAtomOnTheCriticalPathOnce) {
    MSG_CAPTURE capture;
    TRACE_FIXTURE f(27);
    ASSERT_NE(f.t->nu, nullptr);
    ASSERT_TRUE(f.set_ratios());
    CDB_ATOM_OTERM* sink = f.l3->get_output_term_by_type(DB_COMB_OUT);

    std::vector<int> counts = f.fresh_counts();
    f.t->nu->cp_traceback(sink, 0.5, &counts);
    std::vector<int> expected = f.fresh_counts();
    for (CDB_ATOM_NODE* n : {f.l2, f.l1, f.r1}) expected[static_cast<size_t>(n->get_id())] = 1;
    EXPECT_EQ(counts, expected);
    // A second walk adds to the counts.
    f.t->nu->cp_traceback(sink, 0.5, &counts);
    EXPECT_EQ(counts[static_cast<size_t>(f.l1->get_id())], 2);

    // Nothing below the threshold: nothing counted.
    counts = f.fresh_counts();
    f.t->nu->cp_traceback(sink, 0.05, &counts);
    EXPECT_EQ(counts, f.fresh_counts());
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveNetUtilTiming, TracebackRefusesShortCountsAndMissingArguments) {
    MSG_CAPTURE capture;
    TRACE_FIXTURE f(27);
    ASSERT_TRUE(f.set_ratios());
    CDB_ATOM_OTERM* sink = f.l3->get_output_term_by_type(DB_COMB_OUT);
    // One entry too few: reported, and nothing is written.
    std::vector<int> counts(static_cast<size_t>(f.t->api->get_max_atom_id()), 0);
    const std::vector<int> before = counts;
    f.t->nu->cp_traceback(sink, 0.5, &counts);
    EXPECT_EQ(counts, before);
    f.t->nu->cp_traceback(nullptr, 0.5, &counts);
    f.t->nu->cp_traceback(sink, 0.5, nullptr);
    EXPECT_EQ(error_texts(capture),
              (std::vector<std::string>{"(int)cpcount_vector_ptr->size() > m_fsyn_api->get_max_atom_id()",
                                        "sink_oterm && cpcount_vector_ptr", "sink_oterm && cpcount_vector_ptr"}));
}

// Two cells that feed each other: a walk from one reaches the other and then
// itself, and stops there.
TEST(RuveNetUtilTiming, TracebackAroundALoopCountsNoAtomTwice) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(27, nullptr);
    CDB_ATOM_NETLIST* nl = compile.get_netlist();
    CDB_ATOM_NODE* a = make_comb(nl, 27, "lp|a");
    CDB_ATOM_NODE* b = make_comb(nl, 27, "lp|b");
    CDB_ATOM_ITERM* into_a = connect(b, DB_COMB_OUT, a, DB_DATA_A);
    CDB_ATOM_ITERM* into_b = connect(a, DB_COMB_OUT, b, DB_DATA_A);
    TIMED t(&compile);
    ASSERT_NE(t.nu, nullptr);
    if (!t.edge(into_a) || !t.edge(into_b)) GTEST_SKIP() << "the analyser breaks the loop";
    ASSERT_TRUE(t.ratio(into_a, 0.1f) && t.ratio(into_b, 0.1f));
    std::vector<int> counts(static_cast<size_t>(t.api->get_max_atom_id() + 1), 0);
    t.nu->cp_traceback(a->get_output_term_by_type(DB_COMB_OUT), 0.5, &counts);
    EXPECT_EQ(counts[static_cast<size_t>(a->get_id())], 1);
    EXPECT_EQ(counts[static_cast<size_t>(b->get_id())], 1);
}

// ---------------------------------------------------------------------------
// Slack-ratio distribution
// ---------------------------------------------------------------------------

TEST(RuveNetUtilTiming, SlackRatioDistributionPerBin) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(12, nullptr);
    CDB_ATOM_NETLIST* nl = compile.get_netlist();
    CDB_ATOM_NODE* sink = make_comb(nl, 12, "sr|sink");
    std::vector<CDB_ATOM_ITERM*> into;
    for (int i = 0; i < 3; ++i)
        into.push_back(connect(make_comb(nl, 12, "sr|s" + std::to_string(i)), DB_COMB_OUT, sink,
                               DB_INPUT_PORT_TYPE(DB_DATA_A + i)));
    TIMED t(&compile);
    ASSERT_NE(t.nu, nullptr);
    ASSERT_TRUE(t.ratio(into[0], 0.05f) && t.ratio(into[1], 0.95f) && t.ratio(into[2], 1.0f));

    std::vector<double> v{42.0};  // emptied first
    t.nu->compute_slack_ratio_distribution(10, &v, 0);
    std::vector<double> expected(10, 0.0);
    expected[0] = 0.1;
    expected[9] = 0.2;
    EXPECT_EQ(v, expected);
    // Bit 0 of the flags leaves the ratio 1.0 out.
    t.nu->compute_slack_ratio_distribution(10, &v, 1);
    expected[9] = 0.1;
    EXPECT_EQ(v, expected);
    t.nu->compute_slack_ratio_distribution(1, &v, 0);
    EXPECT_EQ(v, std::vector<double>{3.0});
    EXPECT_TRUE(capture.internal_errors().empty());

    t.nu->compute_slack_ratio_distribution(10, nullptr, 0);
    v = {1.0};
    t.nu->compute_slack_ratio_distribution(0, &v, 0);
    EXPECT_EQ(v, std::vector<double>{1.0});
    EXPECT_EQ(error_texts(capture), (std::vector<std::string>{"values", "number_of_bins > 0"}));
}

// In an invalid timing mode every ratio reads -1: its bin lies below 0 and
// the connection is not counted anywhere.
TEST(RuveNetUtilTiming, SlackRatioDistributionSkipsBinsBelowZero) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(12, nullptr);
    CDB_ATOM_NETLIST* nl = compile.get_netlist();
    CDB_ATOM_NODE* sink = make_comb(nl, 12, "neg|sink");
    connect(make_comb(nl, 12, "neg|s0"), DB_COMB_OUT, sink, DB_DATA_A);
    TIMED t(&compile);
    ASSERT_NE(t.nu, nullptr);
    t.timing->set_timing_mode(static_cast<RUVE_TIMING_MODE>(7));
    std::vector<double> v;
    t.nu->compute_slack_ratio_distribution(4, &v, 0);
    EXPECT_EQ(v, std::vector<double>(4, 0.0));
    EXPECT_GE(capture.internal_error_count("Invalid timing mode"), 1);
}

// ---------------------------------------------------------------------------
// Inverter-bubble slacks
// ---------------------------------------------------------------------------

// Bubble b drives s1.A and s2.B, source x drives s1.C and s2.A, source y
// drives b.A.  Slacks and cell delays in the order s1.A, s1.C, s2.A, s2.B, b.A.
struct BUBBLE_FIXTURE {
    BUBBLE_FIXTURE() : compile(27, nullptr) {
        CDB_ATOM_NETLIST* nl = compile.get_netlist();
        y = make_comb(nl, 27, "ib|y");
        x = make_comb(nl, 27, "ib|x");
        b = make_comb(nl, 27, "ib|b");
        s1 = make_comb(nl, 27, "ib|s1");
        s2 = make_comb(nl, 27, "ib|s2");
        inputs[0] = connect(b, DB_COMB_OUT, s1, DB_DATA_A);
        inputs[1] = connect(x, DB_COMB_OUT, s1, DB_DATA_C);
        inputs[2] = connect(x, DB_COMB_OUT, s2, DB_DATA_A);
        inputs[3] = connect(b, DB_COMB_OUT, s2, DB_DATA_B);
        inputs[4] = connect(y, DB_COMB_OUT, b, DB_DATA_A);
        t.reset(new TIMED(&compile));
        if (t->api) {
            op.reset(new RUVE_INV_BUB_OP(b->get_id(), t->api));
            op->m_sink_node_ids = {s2->get_id(), s1->get_id()};
        }
    }
    bool set(const int (&slacks)[5], const int (&delays)[5]) const {
        bool ok = true;
        for (int i = 0; i < 5; ++i) ok = t->slack_and_delay(inputs[i], slacks[i], delays[i]) && ok;
        return ok;
    }
    int key_value(const RUVE_INV_BUB_SLACK_MAP& map, CDB_ATOM_NODE* node) const {
        const auto it = map.find(RUVE_CANONICAL_OTERM(node->get_output_term_by_type(DB_COMB_OUT)));
        return it == map.end() ? -1 : it->second;
    }
    // The map as "b x y" values (-1 for a missing entry).
    std::vector<int> values(const RUVE_INV_BUB_SLACK_MAP& map) const {
        return {key_value(map, b), key_value(map, x), key_value(map, y)};
    }
    RUVE_HOST_COMPILE compile;
    CDB_ATOM_NODE *y, *x, *b, *s1, *s2;
    CDB_ATOM_ITERM* inputs[5];
    std::unique_ptr<TIMED> t;
    std::unique_ptr<RUVE_INV_BUB_OP> op;
};

TEST(RuveInvBubOp, FirstCallRecordsThenLaterCallProposes) {
    MSG_CAPTURE capture;
    BUBBLE_FIXTURE f;
    ASSERT_NE(f.op, nullptr);
    ASSERT_TRUE(f.set({300, 200, 250, 500, 100}, {120, 80, 100, 150, 60}));
    EXPECT_EQ(f.op->fill_slacks(f.op->m_slack_map), 100);
    EXPECT_EQ(f.values(f.op->m_slack_map), (std::vector<int>{300, 200, 100}));
    EXPECT_EQ(f.values(f.op->m_l1_ref_slack_map), (std::vector<int>{420, 280, -1}));
    EXPECT_EQ(f.values(f.op->m_l2_ref_slack_map), (std::vector<int>{-1, -1, 310}));

    // Later: the reference values less the delays of now; level 2 subtracts
    // this call's largest sink delay through b (160, not 150).
    ASSERT_TRUE(f.set({300, 200, 250, 500, 100}, {130, 90, 110, 160, 70}));
    RUVE_INV_BUB_SLACK_MAP proposed;
    EXPECT_EQ(f.op->fill_slacks(proposed), 80);
    EXPECT_EQ(f.values(proposed), (std::vector<int>{260, 170, 80}));
    EXPECT_EQ(f.values(f.op->m_l1_ref_slack_map), (std::vector<int>{420, 280, -1}));
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveInvBubOp, MissingSlacksAndMissingBubble) {
    MSG_CAPTURE capture;
    BUBBLE_FIXTURE f;
    ASSERT_NE(f.op, nullptr);
    const int none = TDB_NO_SLACK;
    ASSERT_TRUE(f.set({none, none, none, none, none}, {120, 80, 100, 150, 60}));
    EXPECT_EQ(f.op->fill_slacks(f.op->m_slack_map), INT_MAX);
    EXPECT_TRUE(f.op->m_slack_map.empty());
    EXPECT_TRUE(f.op->m_l1_ref_slack_map.empty());
    EXPECT_TRUE(f.op->m_l2_ref_slack_map.empty());

    // An id without an atom as the bubble: nothing is touched.
    RUVE_INV_BUB_OP lost(f.t->api->get_max_atom_id() + 100, f.t->api);
    lost.m_sink_node_ids = {f.s1->get_id()};
    RUVE_INV_BUB_SLACK_MAP out;
    EXPECT_EQ(lost.fill_slacks(out), INT_MAX);
    EXPECT_TRUE(out.empty() && lost.m_l1_ref_slack_map.empty());
    // A sink id without an atom is skipped.
    ASSERT_TRUE(f.set({300, 200, 250, 500, 100}, {120, 80, 100, 150, 60}));
    f.op->m_sink_node_ids.insert(f.t->api->get_max_atom_id() + 100);
    EXPECT_EQ(f.op->fill_slacks(f.op->m_slack_map), 100);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// Sums saturate instead of wrapping, and an input without a legal cell delay
// takes no part (also not in the largest sink delay).
TEST(RuveInvBubOp, SaturatesAndSkipsIllegalDelays) {
    for (int illegal : {CDB_ILLEGAL_TSM_DELAY, INT_MAX}) {
        SCOPED_TRACE(illegal);
        MSG_CAPTURE capture;
        BUBBLE_FIXTURE f;
        ASSERT_NE(f.op, nullptr);
        // s2.A's delay (130, from x) is larger than any through b.
        ASSERT_TRUE(f.set({2147483600, 200, 250, 500, 100}, {120, 80, 130, illegal, 60}));
        EXPECT_EQ(f.op->fill_slacks(f.op->m_slack_map), 100);
        // b: s1.A gives the saturated 2147483647; s2.B takes no part.
        EXPECT_EQ(f.values(f.op->m_l1_ref_slack_map), (std::vector<int>{INT_MAX, 280, -1}));
        EXPECT_EQ(f.values(f.op->m_slack_map), (std::vector<int>{2147483600, 200, 100}));
        // Level 2 adds the largest legal sink delay through b: 120, not 130.
        EXPECT_EQ(f.values(f.op->m_l2_ref_slack_map), (std::vector<int>{-1, -1, 280}));

        // Later: b's reference is the missing-slack mark, so b gets no
        // proposal; a large negative slack saturates at INT_MIN.
        ASSERT_TRUE(f.set({0, 0, 0, 0, 0}, {120, 80, 100, 150, INT_MAX - 1}));
        f.op->m_l2_ref_slack_map.begin()->second = INT_MIN + 5;
        RUVE_INV_BUB_SLACK_MAP proposed;
        EXPECT_EQ(f.op->fill_slacks(proposed), INT_MIN);
        EXPECT_EQ(f.values(proposed), (std::vector<int>{-1, 180, INT_MIN}));
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

}  // namespace
