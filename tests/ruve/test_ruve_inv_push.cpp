// Inverter pushing: mask arithmetic, the slack comparison, the critical
// LUTs per pass, one push with its records and refusals, and the pair of
// push and judging iterations with the state they hold, and whole runs of
// the driver.
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_inv_push.h"
#include "db/ruve/ruve_save_restore_mgr.h"
#include "suite/cut/cut.h"
#include "tests/ruve/ruve_rep_test_support.h"

namespace {

using rep_test::ORDER_WORLD;
using ruve_test::connect;
using ruve_test::error_texts;
using ruve_test::make_comb;
using ruve_test::make_ff;
using ruve_test::TRACE_CAPTURE;

const unsigned long long NAND = 0x7777777777777777ull;
const unsigned long long AND = 0x8888888888888888ull;
const unsigned long long OR = 0xEEEEEEEEEEEEEEEEull;

TEST(RuveInvPushMasks, InvertingAnInputPermutesTheMask) {
    ORDER_WORLD w(27);
    make_comb(w.nl(), 27, "m|lut");
    w.start(false);
    std::unique_ptr<RUVE_INV_PUSH> push(new RUVE_INV_PUSH(w.api, nullptr));
    EXPECT_EQ(push->invert_input_on_lutmask(AND, 0), 0x4444444444444444ull);
    EXPECT_EQ(push->invert_input_on_lutmask(AND, 1), 0x2222222222222222ull);
    EXPECT_EQ(push->invert_input_on_lutmask(AND, 5), AND);
    std::mt19937_64 rng(7);
    for (int n = 0; n < 10000; ++n) {
        const unsigned long long mask = rng();
        for (int k = 0; k < 6; ++k) {
            const unsigned long long inverted = push->invert_input_on_lutmask(mask, k);
            // Entry i of the new mask is entry i with bit k flipped of the old.
            for (int i = 0; i < 64; i += 13)
                ASSERT_EQ((inverted >> i) & 1u, (mask >> (i ^ (1 << k))) & 1u) << n << " input " << k;
            ASSERT_EQ(push->invert_input_on_lutmask(inverted, k), mask);
        }
    }
}

TEST(RuveInvPushMasks, SlackListsComparedWorstFirst) {
    struct ROW {
        std::vector<int> old_slacks;
        std::vector<int> new_slacks;
        int expected;
    };
    const ROW rows[] = {
        {{5, 0}, {0, 5}, 0},   {{0, 5}, {0, 7}, -1}, {{0, 7}, {0, 5}, 1},
        {{0, 5}, {0}, 1},      {{0}, {0, 5}, -1},    {{}, {}, 0},
        {{-3, 9}, {-4, 100}, 1},
    };
    ORDER_WORLD w(27);
    make_comb(w.nl(), 27, "m|lut");
    w.start(false);
    RUVE_INV_PUSH push(w.api, nullptr);
    std::vector<CDB_ATOM_NODE*> keys;
    for (int i = 0; i < 3; ++i) keys.push_back(make_comb(w.nl(), 27, "m|k" + std::to_string(i)));
    for (const ROW& row : rows) {
        RUVE_INV_BUB_SLACK_MAP old_map, new_map;
        for (size_t i = 0; i < row.old_slacks.size(); ++i)
            old_map[RUVE_CANONICAL_OTERM(keys[i]->get_output_term_by_type(DB_COMB_OUT))] = row.old_slacks[i];
        for (size_t i = 0; i < row.new_slacks.size(); ++i)
            new_map[RUVE_CANONICAL_OTERM(keys[i]->get_output_term_by_type(DB_COMB_OUT))] = row.new_slacks[i];
        EXPECT_EQ(push.compare_slack_map(old_map, new_map), row.expected);
    }
}

// The mask with its inputs rotated by r positions (input q on q - r).
unsigned long long rotated(unsigned long long mask, int r) {
    unsigned long long out = 0;
    for (int v = 0; v < 64; ++v) {
        int w = 0;
        for (int q = 0; q < 6; ++q)
            if ((v >> q) & 1) w |= 1 << ((q - r + 6) % 6);
        if ((mask >> v) & 1u) out |= 1ull << w;
    }
    return out;
}

// Makes the mask illegal by rotation: every rotation of it is rejected.
void reject_every_rotation(RUVE_API* api, unsigned long long mask) {
    for (int r = 0; r < 6; ++r) api->get_atom_legalizer()->add_rejected_lutmask(rotated(mask, r));
}

// R1, R2 -> L (NAND) -> F1 = AND(L, R3), F2 = AND or OR(L, R4) -> R5, R6.
struct PUSH_WORLD : ORDER_WORLD {
    explicit PUSH_WORLD(unsigned long long f2_mask = AND, bool f1_twice = false) : ORDER_WORLD(27) {
        clk = make_comb(nl(), 27, "p|clk");
        std::vector<CDB_ATOM_NODE*> r;
        for (int i = 1; i <= 6; ++i) {
            r.push_back(make_ff(nl(), 27, "p|r" + std::to_string(i)));
            terms.push_back(connect(clk, DB_COMB_OUT, r.back(), DB_CLOCK));
        }
        l = make_comb(nl(), 27, "p|l");
        f1 = make_comb(nl(), 27, "p|f1");
        f2 = make_comb(nl(), 27, "p|f2");
        l_a = connect(r[0], DB_REG_OUT, l, DB_DATA_A);
        terms.push_back(connect(r[1], DB_REG_OUT, l, DB_DATA_B));
        terms.push_back(connect(l, DB_COMB_OUT, f1, DB_DATA_A));
        terms.push_back(f1_twice ? connect(l, DB_COMB_OUT, f1, DB_DATA_B) : connect(r[2], DB_REG_OUT, f1, DB_DATA_B));
        terms.push_back(connect(l, DB_COMB_OUT, f2, DB_DATA_A));
        terms.push_back(connect(r[3], DB_REG_OUT, f2, DB_DATA_B));
        terms.push_back(connect(f1, DB_COMB_OUT, r[4], DB_REGIN));
        terms.push_back(connect(f2, DB_COMB_OUT, r[5], DB_REGIN));
        l->set_lutmask(CDB_LUTMASK(6, NAND), false);
        f1->set_lutmask(CDB_LUTMASK(6, AND), false);
        f2->set_lutmask(CDB_LUTMASK(6, f2_mask), false);
        start();
        set(l_a, 10, 0.0);
        for (CDB_ATOM_ITERM* t : terms) set(t, 10, 0.5);
        push.reset(new RUVE_INV_PUSH(api, nullptr));
        int ni = -1, hci = -1;
        push->start_pass(0, ni, hci);
    }
    unsigned long long mask(CDB_ATOM_NODE* node) const { return api->get_fsyn_net_util()->get_lutmask(node); }
    // The masks of L, F1 and F2 looked up by id (a restore replaces atoms).
    std::vector<unsigned long long> masks_by_id(const std::vector<int>& ids) const {
        std::vector<unsigned long long> out;
        for (int id : ids) {
            CDB_ATOM_NODE* node = api->get_atom_from_int_id(id);
            out.push_back(node ? mask(node) : 0);
        }
        return out;
    }
    CDB_ATOM_NODE *clk, *l, *f1, *f2;
    CDB_ATOM_ITERM* l_a;
    std::vector<CDB_ATOM_ITERM*> terms;
    std::unique_ptr<RUVE_INV_PUSH> push;
};

TEST(RuveInvPushCandidates, CriticalLutsPerPass) {
    MSG_CAPTURE capture;
    PUSH_WORLD w;
    EXPECT_FALSE(w.push->is_placeholder());
    EXPECT_EQ(w.push->get_shortname(), "INV_PUSH");
    int np = -1, icp = -1, restore = -1;
    double fom = -1.0;
    w.push->init_algo(np, icp, fom, restore);
    EXPECT_EQ(std::vector<double>({double(np), double(icp), fom, double(restore)}), std::vector<double>({5, 0, 0.0, 1}));
    // Only L: F1 and F2 feed registers.
    EXPECT_EQ(w.push->get_critical_nodes(), std::vector<int>{w.l->get_id()});

    w.set(w.l_a, 10, 0.09);
    const double r = w.engine->timing->get_slack_ratio_of_connection(w.l_a);
    ASSERT_GT(r, 0.075);
    ASSERT_LT(r, 0.1);
    for (int pass = 0; pass < 5; ++pass) {
        int ni = -1, hci = -1;
        w.push->start_pass(pass, ni, hci);
        EXPECT_EQ(ni, 2);
        EXPECT_EQ(w.push->get_critical_nodes().size(), pass <= 1 ? 1u : 0u) << pass;
    }
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

TEST(RuveInvPushPush, OnePushChangesTheLutAndItsFanouts) {
    MSG_CAPTURE capture;
    PUSH_WORLD w;
    TRACE_CAPTURE trace;
    EXPECT_EQ(w.push->inverter_push(w.l, false), 3);
    EXPECT_EQ(w.mask(w.l), AND);
    EXPECT_EQ(w.mask(w.f1), 0x4444444444444444ull);
    EXPECT_EQ(w.mask(w.f2), 0x4444444444444444ull);
    ASSERT_EQ(w.push->get_bub_ops().size(), 1u);
    EXPECT_EQ(w.push->get_bub_ops()[0]->m_bubble_node_id, w.l->get_id());
    EXPECT_EQ(w.push->get_bub_ops()[0]->m_sink_node_ids,
              (std::set<int>{w.l->get_id(), w.f1->get_id(), w.f2->get_id()}));
    EXPECT_EQ(trace.lines_starting_with("      - LM"), (std::vector<std::string>{"      - LM: 7777777777777777"}));
    EXPECT_EQ(trace.lines_starting_with("      - NM"), (std::vector<std::string>{"      - NM: 8888888888888888"}));
    // The fanout is touched now.
    EXPECT_EQ(w.push->inverter_push(w.f1, false), 0);
    EXPECT_EQ(trace.lines_starting_with("Already").size(), 1u);
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

TEST(RuveInvPushPush, BothInputsOfATwiceFedLutAndRefusedMasks) {
    {
        PUSH_WORLD w(AND, true);
        EXPECT_EQ(w.push->inverter_push(w.l, true), 3);
        EXPECT_EQ(w.mask(w.f1), 0x1111111111111111ull);
        EXPECT_TRUE(w.push->get_bub_ops().empty());  // redo keeps no record
    }
    for (unsigned long long rejected : {AND, 0x4444444444444444ull}) {
        SCOPED_TRACE(rejected);
        PUSH_WORLD w;
        reject_every_rotation(w.api, rejected);
        TRACE_CAPTURE trace;
        EXPECT_EQ(w.push->inverter_push(w.l, false), 0);
        EXPECT_EQ(std::vector<unsigned long long>({w.mask(w.l), w.mask(w.f1), w.mask(w.f2)}),
                  std::vector<unsigned long long>({NAND, AND, AND}));
        EXPECT_TRUE(w.push->get_bub_ops().empty());
        EXPECT_TRUE(w.push->get_touched_ids().empty());
        EXPECT_EQ(trace.lines_starting_with(rejected == AND ? "      x Not legal!" : "           x Not legal!").size(), 1u);
    }
}

TEST(RuveInvPushIterations, JudgingRestoresAndStateIsReleased) {
    MSG_CAPTURE capture;
    ruve_test::SCOPED_TEMP_CWD cwd;
    PUSH_WORLD w(OR);
    const int l_id = w.l->get_id();
    // Push iteration: the state is saved and the push recorded.
    EXPECT_EQ(w.push->do_iter(), 3);
    EXPECT_GE(w.push->get_save_id(), 0);
    // Judging with the slacks unchanged: good, so the saved netlist comes
    // back and the push is made again.
    TRACE_CAPTURE trace;
    EXPECT_EQ(w.push->do_iter(), 3);
    EXPECT_EQ(trace.lines_starting_with("Good! Do").size(), 1u);
    EXPECT_EQ(w.push->get_save_id(), -1);
    EXPECT_TRUE(w.push->get_bub_ops().empty());
    EXPECT_EQ(w.push->get_evaluated_ids(), std::set<int>{l_id});
    // A third iteration finds nothing to judge and releases nothing.
    EXPECT_EQ(w.push->do_iter(), 0);
    // The next pass: L was judged and is not pushed again.
    int ni = -1, hci = -1;
    w.push->start_pass(1, ni, hci);
    EXPECT_EQ(w.push->do_iter(), 0);
    // A pass ending after its push iteration: the next pass (or the end)
    // drops the saved state without restoring it.
    w.push->start_pass(2, ni, hci);
    EXPECT_EQ(w.push->get_save_id(), -1);
    w.push.reset();
    for (const auto& entry : std::filesystem::directory_iterator("."))
        EXPECT_NE(entry.path().filename().string().rfind("ruve_atom_save_restore_", 0), 0u) << entry.path();
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

TEST(RuveInvPushIterations, APassEndingAfterItsPushIterationLeavesNoState) {
    MSG_CAPTURE capture;
    ruve_test::SCOPED_TEMP_CWD cwd;
    {
        PUSH_WORLD w;
        EXPECT_EQ(w.push->do_iter(), 3);
        EXPECT_GE(w.push->get_save_id(), 0);
        // The pushes stay (the driver has judged that netlist already).
        w.push.reset();
        EXPECT_EQ(w.mask(w.l), AND);
    }
    for (const auto& entry : std::filesystem::directory_iterator("."))
        EXPECT_NE(entry.path().filename().string().rfind("ruve_atom_save_restore_", 0), 0u) << entry.path();
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

// The family-27 model with LUTs high at all-zero inputs 80 ps slower.
TDC_DELAY_MODEL inverting_output_model() {
    TDC_DELAY_MODEL model;
    std::string error;
    EXPECT_TRUE(model.load_text(TDC_DELAY_MODEL::get_builtin_settings(27) + "cell lut inverting_output 80\n", "f27", &error))
        << error;
    return model;
}

TEST(RuveInvPushIterations, PushesThatSpeedUpThePathAreKeptOthersUndone) {
    struct ROW {
        const char* name;
        unsigned long long f2;
        bool good;
        std::vector<unsigned long long> after;  // L, F1, F2 after judging
    };
    const ROW rows[] = {
        {"AND fanouts", AND, true, {AND, 0x4444444444444444ull, 0x4444444444444444ull}},
        {"an OR fanout", OR, false, {NAND, AND, OR}},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        MSG_CAPTURE capture;
        ruve_test::SCOPED_TEMP_CWD cwd;
        ruve_timing_test::UNIT_DELAY_ANALYSER analyser(100, inverting_output_model());
        PUSH_WORLD w(row.f2);
        const std::vector<int> ids = {w.l->get_id(), w.f1->get_id(), w.f2->get_id()};
        ASSERT_TRUE(ruve_timing_test::analyse(*w.engine));
        EXPECT_EQ(w.push->get_critical_nodes(), std::vector<int>{w.l->get_id()});
        EXPECT_EQ(w.push->do_iter(), 3);
        ASSERT_TRUE(ruve_timing_test::analyse(*w.engine));
        TRACE_CAPTURE trace;
        w.push->do_iter();
        EXPECT_EQ(trace.lines_starting_with("Good! Do").size(), row.good ? 1u : 0u);
        EXPECT_EQ(trace.lines_starting_with("BAD! Don't do").size(), row.good ? 0u : 1u);
        EXPECT_EQ(w.masks_by_id(ids), row.after);
        EXPECT_EQ(w.push->get_evaluated_ids(), std::set<int>{ids[0]});
        EXPECT_EQ(w.push->get_save_id(), -1);
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    }
}

// The driver's whole run (NP 5, NI 2) on the AND fanouts with the clock at
// the worst path: L's push is judged good in pass 0 and kept, the path is
// 80 ps faster, and F1 and F2 (register fanout) are never tried.
TEST(RuveInvPushRuns, TheDriverKeepsAGoodPushAndTheFasterPath) {
    MSG_CAPTURE capture;
    ruve_test::SCOPED_TEMP_CWD cwd;
    ruve_timing_test::UNIT_DELAY_ANALYSER analyser(100, inverting_output_model());
    PUSH_WORLD w;
    const std::vector<int> ids = {w.l->get_id(), w.f1->get_id(), w.f2->get_id()};
    ASSERT_TRUE(ruve_timing_test::analyse(*w.engine));
    TDC_CLOCK_REQUIREMENTS& clocks = tdc_get_accessories()->get_clock_requirements();
    clocks.set_default_period(clocks.get_default_period() - int(w.engine->timing->get_figure_of_merit(true)));
    ASSERT_TRUE(ruve_timing_test::analyse(*w.engine));
    ASSERT_EQ(w.engine->timing->get_figure_of_merit(true), 0.0);
    RUVE_ALGORITHM_PARAMETERS parameters;
    w.push.reset(new RUVE_INV_PUSH(w.api, &parameters));
    TRACE_CAPTURE trace;
    EXPECT_EQ(w.push->work(), 1);
    EXPECT_EQ(w.masks_by_id(ids), (std::vector<unsigned long long>{AND, 0x4444444444444444ull, 0x4444444444444444ull}));
    EXPECT_GT(w.push->get_best_fom(), w.push->get_init_fom());
    // The worst slack: 0 before (the clock at the worst path), 80 after.
    ASSERT_TRUE(ruve_timing_test::analyse(*w.engine));
    EXPECT_EQ(w.engine->timing->get_figure_of_merit(true), 80.0);
    EXPECT_EQ(trace.lines_starting_with("Good! Do"), (std::vector<std::string>{"Good! Do " + std::to_string(ids[0]) + "..."}));
    EXPECT_TRUE(trace.lines_starting_with("BAD!").empty());
    EXPECT_EQ(w.push->get_evaluated_ids(), std::set<int>{ids[0]});
    for (int id : {ids[1], ids[2]})
        EXPECT_TRUE(trace.lines_starting_with("Trying inverter push of node " + std::to_string(id)).empty()) << id;
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

// Runs whose passes end right after the push iteration (NI 1) or judge
// twice (NI 3): no netlist state is left, on the host or on disk, and no
// state is released twice.
TEST(RuveInvPushRuns, NoStateIsLeftWithOneOrThreeIterations) {
    for (const char* string : {"NI=1", "NI=3", "NP=2:NI=1", "NP=2:NI=3"}) {
        SCOPED_TRACE(string);
        MSG_CAPTURE capture;
        ruve_test::SCOPED_TEMP_CWD cwd;
        ruve_timing_test::UNIT_DELAY_ANALYSER analyser(100, inverting_output_model());
        PUSH_WORLD w;
        ASSERT_TRUE(ruve_timing_test::analyse(*w.engine));
        RUVE_ALGORITHM_PARAMETERS parameters;
        parameters.read_parameters_from_string(string);
        w.push.reset(new RUVE_INV_PUSH(w.api, &parameters));
        EXPECT_EQ(w.push->work(), 1);
        w.push.reset();
        int live = 0;
        for (RUVE_SAVE_RESTORE_SNAPSHOT* snapshot : w.engine->env->get_snapshot_manager()->m_snapshots_stack)
            if (snapshot && snapshot->m_id >= 0) ++live;
        EXPECT_EQ(live, 0);
        for (const auto& entry : std::filesystem::directory_iterator("."))
            EXPECT_NE(entry.path().filename().string().rfind("ruve_atom_save_restore_", 0), 0u) << entry.path();
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    }
}

// R -> A -> B -> C -> register, A and B both pushable: whichever goes first
// wins; the second is refused, with "Already touched..." only when it is the
// fanout LUT (its own id was touched), silently when it is the driver (its
// fanout was touched).
TEST(RuveInvPushPush, TwoChainedLutsInOneIteration) {
    for (bool driver_first : {true, false}) {
        SCOPED_TRACE(driver_first ? "driver first" : "fanout first");
        MSG_CAPTURE capture;
        ORDER_WORLD w(27);
        CDB_ATOM_NODE* clk = make_comb(w.nl(), 27, "c|clk");
        CDB_ATOM_NODE* r1 = make_ff(w.nl(), 27, "c|r1");
        CDB_ATOM_NODE* r2 = make_ff(w.nl(), 27, "c|r2");
        CDB_ATOM_NODE* a = make_comb(w.nl(), 27, "c|a");
        CDB_ATOM_NODE* b = make_comb(w.nl(), 27, "c|b");
        CDB_ATOM_NODE* c = make_comb(w.nl(), 27, "c|c");
        connect(clk, DB_COMB_OUT, r1, DB_CLOCK);
        connect(clk, DB_COMB_OUT, r2, DB_CLOCK);
        connect(r1, DB_REG_OUT, a, DB_DATA_A);
        connect(a, DB_COMB_OUT, b, DB_DATA_A);
        connect(b, DB_COMB_OUT, c, DB_DATA_A);
        connect(c, DB_COMB_OUT, r2, DB_REGIN);
        for (CDB_ATOM_NODE* lut : {a, b, c}) lut->set_lutmask(CDB_LUTMASK(6, AND), false);
        w.start(false);
        RUVE_INV_PUSH push(w.api, nullptr);
        TRACE_CAPTURE trace;
        CDB_ATOM_NODE* first = driver_first ? a : b;
        CDB_ATOM_NODE* second = driver_first ? b : a;
        EXPECT_EQ(push.inverter_push(first, true), 2);
        EXPECT_EQ(push.inverter_push(second, true), 0);
        EXPECT_EQ(trace.lines_starting_with("Already touched...").size(), driver_first ? 1u : 0u);
        // Only the first push's masks changed.
        const unsigned long long a_mask = w.api->get_fsyn_net_util()->get_lutmask(a);
        const unsigned long long c_mask = w.api->get_fsyn_net_util()->get_lutmask(c);
        EXPECT_EQ(a_mask, driver_first ? ~AND : AND);
        EXPECT_EQ(c_mask, driver_first ? AND : 0x4444444444444444ull);
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    }
}

}  // namespace
