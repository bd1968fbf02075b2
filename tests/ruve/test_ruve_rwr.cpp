// Local rewiring: the classes, their parameters and family rules, and the
// swap search with its score on a pair of cascaded LUTs.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_parameter_keys.h"
#include "db/ruve/ruve_rwr_blv_style.h"
#include "db/ruve/ruve_rwr_dzl.h"
#include "db/ruve/ruve_rwr_ksm.h"
#include "db/ruve/ruve_rwr_szr_style.h"
#include "suite/cfg/cfg.h"
#include "tests/ruve/ruve_rwr_test_support.h"

namespace {

using ruve_test::connect;
using ruve_test::error_texts;
using ruve_test::make_comb;
using ruve_test::make_ff;
using ruve_test::TRACE_CAPTURE;

using rwr_test::lut_inputs;
using rwr_test::make_rwr;
using rwr_test::PAIR;
using rwr_test::stored_mask;

// ---------------------------------------------------------------------------
// Classes and parameters
// ---------------------------------------------------------------------------

// The search kind the key table's ALG row gives a family.
static RUVE_ALG_TYPE table_alg_type(int family) {
    // A missing table row, or a default word other than RECURSIVE, counts as greedy.
    const RUVE_PARAMETER_KEY* alg = ruve_find_parameter_key("RWR", "ALG");
    return alg && ruve_parameter_default_word(*alg, family) == "RECURSIVE" ? RUVE_ALG_RECURSIVE : RUVE_ALG_GREEDY;
}

// A class is built for each listed family without parameters, so what is read back are its
// built-in values and the delays it works out from the timing engine.
TEST(RuveRwrFrame, FamilyClassesTable) {
    struct ROW {
        int family;
        int inputs;
        int chart;
        int lab_limit;
    };
    // The chart size is two to the power of the LUT input count: 16 for four inputs and 64 for
    // six. The LAB limit is separate from it, as families 12 and 51 share the first two values and
    // differ in the third.
    const ROW rows[] = {
        {12, 4, 16, 13},
        {51, 4, 16, 8},
        {27, 6, 64, 13},
        {6, 6, 64, 13},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.family);
        MSG_CAPTURE capture;
        RUVE_HOST_COMPILE compile(row.family, nullptr);
        make_comb(compile.get_netlist(), row.family, "t|lut");
        ruve_timing_test::ENGINE engine(&compile);
        // The capture has to exist before the object, because the constructor writes the lines
        // that are checked below.
        TRACE_CAPTURE trace;
        std::unique_ptr<RUVE_RWR> rwr = make_rwr(row.family, engine.api, nullptr);
        // The search kind is the key table's ALG default for the family.
        EXPECT_EQ(rwr->get_alg_type(), table_alg_type(row.family));
        EXPECT_EQ(rwr->get_num_lut_inputs(), row.inputs);
        EXPECT_EQ(rwr->get_chart_size(), row.chart);
        EXPECT_EQ(rwr->get_lab_lut_limit(), row.lab_limit);
        EXPECT_EQ(rwr->get_shortname(), "RWR");
        EXPECT_FALSE(rwr->is_placeholder());
        EXPECT_EQ(rwr->get_gui_name(), "local logic rewiring");
        EXPECT_DOUBLE_EQ(rwr->get_criticality_exponent(), 10.0);
        EXPECT_DOUBLE_EQ(rwr->get_worst_gain_weight(), 0.9);
        EXPECT_FALSE(rwr->is_retiming_aware());
        // The duplication delay is what a connection loses when it leaves the LAB: the LAB-to-LAB
        // delay minus the delay inside one LAB.
        const int dup = engine.api->get_fsyn_net_util()->compute_lab_to_lab_delay() -
                        engine.api->get_fsyn_net_util()->compute_lab_internal_delay();
        EXPECT_EQ(rwr->get_duplication_delay(), dup);
        std::vector<std::string> lines = trace.lines();
        // Whatever was traced before the creation message is dropped. If that message were
        // missing, the whole list would be erased and the comparison below would fail.
        lines.erase(lines.begin(), std::find(lines.begin(), lines.end(), "creating a RUVE_RWR class"));
        EXPECT_EQ(lines,
                  (std::vector<std::string>{"creating a RUVE_RWR class", "duplication delay: " + std::to_string(dup) + " ps",
                                            "lut rotation delay: " + std::to_string(rwr->get_lut_rotation_delay()) + " ps",
                                            "lut level delay: " + std::to_string(rwr->get_lut_level_delay()) + " ps"}));
        EXPECT_GT(rwr->get_lut_level_delay(), 0);
        // The object is destroyed while the trace is still capturing, so that the destructor's
        // line can be checked as the last one.
        rwr.reset();
        EXPECT_EQ(trace.lines().back(), "destroying a RUVE_RWR class");
        // GoogleTest evaluates the streamed message just when the check fails, so front() is not
        // reached on an empty list.
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    }
}

// Parameter strings are parsed and handed to the constructor, and the values read back show which
// texts are accepted, which fall back to a default and which are ignored.
TEST(RuveRwrFrame, ParametersAndDefaults) {
    struct ROW {
        int family;
        const char* parameters;
        RUVE_ALG_TYPE kind;
        double cf;
        bool rtm_aware;
    };
    // RECURSIVE is recognised inside a longer word and wins over GREEDY. FAST is not recognised
    // and leaves the family's default, recursive for 12 and greedy for 27. A CF that is not a
    // number reads as 0.0 and does not restore the default of 10. RTM_AWARE=1 turns the mode on,
    // while 2 leaves it off.
    const ROW rows[] = {
        {51, "ALG=GREEDY", RUVE_ALG_GREEDY, 10.0, false},
        {6, "ALG=RECURSIVE", RUVE_ALG_RECURSIVE, 10.0, false},
        {27, "ALG=xRECURSIVExGREEDY", RUVE_ALG_RECURSIVE, 10.0, false},
        {12, "ALG=FAST", RUVE_ALG_RECURSIVE, 10.0, false},
        {27, "ALG=FAST:CF=abc", RUVE_ALG_GREEDY, 0.0, false},
        {12, "CF=2.5:RTM_AWARE=2", RUVE_ALG_RECURSIVE, 2.5, false},
        {12, "RTM_AWARE=1", RUVE_ALG_RECURSIVE, 10.0, true},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.parameters);
        RUVE_HOST_COMPILE compile(row.family, nullptr);
        make_comb(compile.get_netlist(), row.family, "t|lut");
        ruve_timing_test::ENGINE engine(&compile);
        RUVE_ALGORITHM_PARAMETERS parameters;
        parameters.read_parameters_from_string(row.parameters);
        TRACE_CAPTURE trace;
        std::unique_ptr<RUVE_RWR> rwr = make_rwr(row.family, engine.api, &parameters);
        EXPECT_EQ(rwr->get_alg_type(), row.kind);
        EXPECT_DOUBLE_EQ(rwr->get_criticality_exponent(), row.cf);
        EXPECT_EQ(rwr->is_retiming_aware(), row.rtm_aware);
        // The banner consists of the trace lines that begin with an asterisk, so other constructor
        // output does not disturb the comparison.
        const std::vector<std::string> banner = trace.lines_starting_with("*");
        if (row.rtm_aware) {
            EXPECT_EQ(banner, (std::vector<std::string>{"**********************************",
                                                        "* Running in RETIMING AWARE MODE *",
                                                        "**********************************"}));
        } else {
            EXPECT_TRUE(banner.empty());
        }
    }
}

// The caps grow with the number of atoms and do not drop to zero. The expected values match 1024 /
// 8 + 1 = 129 swaps and 1024 / 128 + 1 = 9 duplications, while 7 atoms give 0 + 1 for both.
TEST(RuveRwrFrame, CapsFollowTheNetlistSizeAndDefaultsFillOnlyUnsetValues) {
    struct ROW {
        int atoms;
        int max_swaps;
        int max_dups;
    };
    for (const ROW& row : {ROW{7, 1, 1}, ROW{1024, 129, 9}}) {
        RUVE_HOST_COMPILE compile(12, nullptr);
        for (int i = 0; i < row.atoms; ++i) make_comb(compile.get_netlist(), 12, "t|lut" + std::to_string(i));
        ruve_timing_test::ENGINE engine(&compile);
        RUVE_RWR_SZR_STYLE rwr(engine.api, nullptr);
        EXPECT_EQ(rwr.get_max_swaps(), row.max_swaps);
        EXPECT_EQ(rwr.get_max_dups(), row.max_dups);
        // The defaults are checked on the small netlist alone. The large one serves just for the
        // caps.
        if (row.atoms != 7) continue;

        // A value of -1 marks a setting as unset. init_algo() and start_pass() take the variables
        // by reference and write their defaults into them.
        int np = -1, icp = -1, restore = -1, ni = -1, hci = -1;
        double fom = -1.0;
        rwr.init_algo(np, icp, fom, restore);
        rwr.start_pass(0, ni, hci);
        // All six settings are packed into one vector of doubles, in the order np, icp, fom,
        // restore, ni, hci, so that a mismatch shows them together.
        EXPECT_EQ(std::vector<double>({double(np), double(icp), fom, double(restore), double(ni), double(hci)}),
                  std::vector<double>({1, 1, 0.0, 1, 8, 8}));
        EXPECT_DOUBLE_EQ(rwr.get_slack_ratio_threshold(), 0.19);
        // Zero is a value in its own right: icp and restore are 0 here and must come back as 0,
        // not as the default of 1.
        np = 3, icp = 0, restore = 0, ni = 2, hci = 5, fom = 7.0;
        rwr.init_algo(np, icp, fom, restore);
        rwr.start_pass(1, ni, hci);
        EXPECT_EQ(std::vector<double>({double(np), double(icp), fom, double(restore), double(ni), double(hci)}),
                  std::vector<double>({3, 0, 7.0, 0, 2, 5}));
    }
}

// ---------------------------------------------------------------------------
// Family rules
// ---------------------------------------------------------------------------

std::vector<int> offered(RUVE_RWR& rwr, CDB_ATOM_NODE* node) {
    // Six slots are enough for the LUT inputs A to F. The call fills the first n of them and
    // returns n. In the expected lists the port numbers 11 to 16 stand for A to F.
    DB_INPUT_PORT_TYPE ports[6];
    const int n = rwr.inputs_feeding_lutout_only(node, ports);
    return std::vector<int>(ports, ports + n);
}

// The lists are compared as vectors, so the order in which the inputs are offered counts as well
// as the selection. Connections are added step by step to one pair, and a later check builds on
// the earlier ones.
TEST(RuveRwrFamilyRules, InputsOfferedToTheSearch) {
    // 6-LUT in extended mode: no DATAC; a chain cell offers nothing.
    {
        PAIR f(6);
        std::unique_ptr<RUVE_RWR> rwr = f.rwr();
        EXPECT_EQ(offered(*rwr, f.node_b), (std::vector<int>{11, 12, 13, 14, 15, 16}));
        EXPECT_FALSE(rwr->is_belvick_atom_dont_touch(f.node_b));
        // Connecting DATAG puts node_b in extended mode. C (13) disappears from the offer, and the
        // cell as a whole becomes don't-touch, which also covers its combinational output.
        connect(f.z, DB_REG_OUT, f.node_b, DB_DATA_G);
        EXPECT_EQ(offered(*rwr, f.node_b), (std::vector<int>{11, 12, 14, 15, 16}));
        EXPECT_FALSE(rwr->is_rewirable(f.node_b));
        EXPECT_TRUE(rwr->is_belvick_atom_dont_touch(f.node_b));
        EXPECT_FALSE(rwr->is_oterm_comb_out_not_marked_as_dont_touch(f.node_b->get_output_term_by_type(DB_COMB_OUT)));
        // A connected carry-in makes node_a a chain cell, which must neither give up inputs nor be
        // moved.
        connect(f.z, DB_REG_OUT, f.node_a, DB_CARRY_IN);
        EXPECT_TRUE(offered(*rwr, f.node_a).empty());
        EXPECT_FALSE(rwr->is_lcell_movable(f.node_a));
    }
    {
        PAIR f(12);
        std::unique_ptr<RUVE_RWR> rwr = f.rwr();
        EXPECT_EQ(offered(*rwr, f.node_b), (std::vector<int>{11, 12, 13, 14}));
        // A C on the open carry-in reads no DB_DATA_C signal to move.
        f.node_b->clear_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
        EXPECT_EQ(offered(*rwr, f.node_b), (std::vector<int>{11, 12, 14}));
        // With the carry-in connected the cell belongs to a chain, so the three inputs still
        // offered a moment ago are withdrawn too.
        connect(f.z, DB_REG_OUT, f.node_b, DB_CARRY_IN);
        EXPECT_TRUE(offered(*rwr, f.node_b).empty());
    }
    // Kesmin: INVERTA connected, carry-out unused: B, D, then C while DATAC
    // reaches only the LUT.
    {
        PAIR f(51);
        std::unique_ptr<RUVE_RWR_KSM> rwr(new RUVE_RWR_KSM(f.api, nullptr));
        // INVERTA takes A (11) out of the offer, and C comes last in what remains.
        connect(f.z, DB_REG_OUT, f.node_b, DB_INVERTA);
        EXPECT_TRUE(rwr->is_inverta_connected(f.node_b));
        EXPECT_EQ(offered(*rwr, f.node_b), (std::vector<int>{12, 14, 13}));
        // Synchronous data in use means that DATAC no longer serves the LUT alone. Moving a signal
        // off C would then affect the register as well, so 13 is dropped.
        connect(f.y, DB_REG_OUT, f.node_b, DB_SYNCH_DATA);
        EXPECT_FALSE(rwr->is_datac_feeding_lutout_only(f.node_b));
        EXPECT_EQ(offered(*rwr, f.node_b), (std::vector<int>{12, 14}));
        EXPECT_FALSE(rwr->is_datac_cin(f.node_b));
    }
}

// Whether C reads the carry-in is the cell's input rule on 4-input cells
// (bit 29 puts C on DB_DATA_C; without it C reads the carry-in, connected or
// open), and asking writes no bit.
TEST(RuveRwrFamilyRules, DatacCarryInIsTheInputRuleOnA4Lut) {
    // The answer is the opposite of the bit in all four combinations, and connecting the carry-in
    // makes no difference to it.
    struct ROW {
        bool datac_is_data, carry_in_connected, answer;
    } rows[] = {{true, false, false}, {true, true, false}, {false, false, true}, {false, true, true}};
    for (const ROW& row : rows) {
        SCOPED_TRACE(std::to_string(row.datac_is_data) + std::to_string(row.carry_in_connected));
        PAIR f(12);
        std::unique_ptr<RUVE_RWR> rwr = f.rwr();
        MSG_CAPTURE capture;
        if (!row.datac_is_data) f.node_b->clear_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
        if (row.carry_in_connected) connect(f.z, DB_REG_OUT, f.node_b, DB_CARRY_IN);
        // The bits are saved after the row's own edits, and the question is asked twice, so a
        // write by the first call would show in the second answer or in the final comparison.
        const uint64_t bits = f.node_b->get_bits();
        EXPECT_EQ(rwr->is_datac_cin(f.node_b), row.answer);
        EXPECT_EQ(rwr->is_datac_cin(f.node_b), row.answer);
        EXPECT_EQ(f.node_b->get_bits(), bits);
        // LUT input 2 counts from zero and is therefore C. The cell's own port rule has to agree
        // with the answer of the rewiring class.
        EXPECT_EQ(f.node_b->get_lut_input_port(2), row.answer ? DB_CARRY_IN : DB_DATA_C);
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

// Port criticality is decided by the slack ratio. A, fed by node_a, is critical here, while B is
// not.
TEST(RuveRwrFamilyRules, CriticalPortsOnSixInputLuts) {
    PAIR f(27);
    std::unique_ptr<RUVE_RWR> rwr = f.rwr();
    // No term on DATAF: ratio 1.0, so never critical below an SRT of 1.0.
    EXPECT_EQ(f.node_b->get_input_term_by_type(DB_DATA_F), nullptr);
    EXPECT_DOUBLE_EQ(rwr->get_slack_ratio(f.node_b, DB_DATA_F), 1.0);
    // A port without a term reports a huge slack along with the ratio of 1.0, so it cannot limit a
    // comparison that looks for the smallest slack.
    EXPECT_EQ(rwr->get_slack(f.node_b, DB_DATA_F), 1000000000);
    EXPECT_TRUE(rwr->is_a_non_critical_belvick_port(f.node_b, DB_DATA_F));
    EXPECT_TRUE(rwr->is_a_critical_belvick_port(f.node_b, DB_DATA_A));
    EXPECT_FALSE(rwr->is_a_critical_belvick_port(f.node_b, DB_DATA_B));
    // The dorrel class has no DATAG rule.
    connect(f.z, DB_REG_OUT, f.node_b, DB_DATA_G);
    // The same DATAG connection makes the cell don't-touch in family 6. Here it must not.
    EXPECT_FALSE(rwr->is_belvick_atom_dont_touch(f.node_b));
}

// ---------------------------------------------------------------------------
// Swap search
// ---------------------------------------------------------------------------

std::vector<int> ports_of(const DB_INPUT_PORT_TYPE* ports, int n) { return std::vector<int>(ports, ports + n); }

// Moving x from node_a to node_b lets the critical signal skip a LUT and the wire between the two.
// The test checks the chosen ports, the rewritten masks, the delay saved and the score.
TEST(RuveRwrSwapSearch, BestSwapOnTheAndPair) {
    struct ROW {
        int family;
        int level_delay;  // the LUT level delay L
        std::vector<int> ports_a;
        std::vector<int> ports_b;
        uint64_t mask_a;
        uint64_t mask_b;
        double weight;  // score / improvement
    };
    const double w95 = std::pow(0.95, 10);
    // In family 12, x and y move to C and D, so 0xC000 is B, C and D together, and node_a becomes
    // constant 0. In family 27, x moves to F: 0xCCCC passes y through node_a, and the 8 pattern in
    // the upper half is A, B and F together. The family 6 masks are those of family 27 in mirrored
    // bit order.
    const ROW rows[] = {
        {12, 820, {11, 12}, {13, 14}, 0x0000, 0xC000, w95 + 0.1 * std::pow(0.6, 10)},
        {27, 502, {11}, {16}, 0xCCCCCCCCCCCCCCCCull, 0x8888888800000000ull, w95},
        {6, 278, {11}, {16}, 0x3333333333333333ull, 0x0000000011111111ull, w95},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.family);
        MSG_CAPTURE capture;
        PAIR f(row.family);
        std::unique_ptr<RUVE_RWR> rwr = f.rwr();
        // f + L: the placer's delay inside one LAB and one LUT level, below
        // the 1,900 ps between x's and y's slacks, so x stays the worst input.
        ASSERT_EQ(rwr->get_lut_level_delay(), row.level_delay);
        // This is the time x saves: the wire from node_a to node_b plus one LUT level.
        const int f_plus_l = rwr->get_placement_delay(f.node_a, f.node_b, f.a_b->get_source()) + row.level_delay;
        ASSERT_GT(f_plus_l, row.level_delay);
        ASSERT_LT(f_plus_l, 1900);
        RUVE_RWR_SWAP swap;
        std::memset(&swap, 0, sizeof swap);
        // The row for the 4-input family exercises the recursive search, the two 6-input rows the
        // greedy one. Both fill the same record.
        const bool found = row.family == 12 ? rwr->find_best_swap(f.node_b, &swap)
                                            : rwr->find_best_swap_greedy_version(f.node_b, &swap);
        ASSERT_TRUE(found);
        EXPECT_EQ(swap.node_a, f.node_a);
        EXPECT_EQ(swap.node_b, f.node_b);
        EXPECT_EQ(swap.port_ab, DB_DATA_A);
        EXPECT_EQ(swap.iterm_ab, f.a_b);
        EXPECT_FALSE(swap.duplicate);
        EXPECT_EQ(swap.min_gain, 0);
        EXPECT_EQ(ports_of(swap.ports_a, swap.num_swaps), row.ports_a);
        EXPECT_EQ(ports_of(swap.ports_b, swap.num_swaps), row.ports_b);
        EXPECT_EQ(swap.new_mask_a, row.mask_a);
        EXPECT_EQ(swap.new_mask_b, row.mask_b);
        EXPECT_EQ(swap.improvement, f_plus_l);
        const double x_weight = std::pow(1.0 - f.ratio(f.x_a), 10);
        const double y_weight = row.family == 12 ? std::pow(1.0 - f.ratio(f.y_a), 10) : 0.0;
        // With the worst gain weighted 0.9, equal gains for x and y give 0.9 x + 0.1 (x + y),
        // which is x + 0.1 y. The exponent of 10 makes y count for little: 0.95 to the tenth is
        // about 0.599, and 0.6 to the tenth is about 0.006.
        EXPECT_NEAR(swap.score, (x_weight + 0.1 * y_weight) * f_plus_l, 1e-6 * swap.score);
        // The weights of the scenario where the timing layer reads the ratios back as set.
        if (std::fabs(f.ratio(f.x_a) - 0.05) < 1e-6) {
            EXPECT_NEAR(swap.score / f_plus_l, row.weight, 1e-6);
        }
        EXPECT_TRUE(capture.internal_errors().empty());

        // The local-optimisation protocol hands out the recursive search's swap.
        RUVE_BASE_OPTIMIZATION_INFO* info = rwr->evaluate_local_optimization(f.a_b);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(static_cast<RUVE_RWR_SWAP*>(info)->node_a, f.node_a);
        EXPECT_GT(info->improvement, 0);
        rwr->cleanup_local_optimization(info);
    }
}

TEST(RuveRwrSwapSearch, RefusedCandidatesLeaveTheCallersRecord) {
    MSG_CAPTURE capture;
    PAIR f(6);
    std::unique_ptr<RUVE_RWR> rwr = f.rwr();
    RUVE_RWR_SWAP swap;
    // The pattern makes any write visible, even one of zero. Both records are handled as raw
    // bytes, so that padding takes part in the final memcmp on equal terms.
    std::memset(&swap, 0x5A, sizeof swap);
    RUVE_RWR_SWAP before;
    std::memcpy(&before, &swap, sizeof swap);
    connect(f.z, DB_REG_OUT, f.node_b, DB_DATA_G);  // don't-touch node_b
    EXPECT_FALSE(rwr->find_best_swap(f.node_b, &swap));
    EXPECT_FALSE(rwr->find_best_swap_greedy_version(f.node_b, &swap));
    EXPECT_EQ(std::memcmp(&swap, &before, sizeof swap), 0);
    EXPECT_EQ(rwr->evaluate_local_optimization(f.z_b), nullptr);

    // A null argument is reported as an internal error under the parameter's name. The list below
    // holds just these two entries, which also shows that the refusals above reported nothing.
    EXPECT_EQ(rwr->evaluate_local_optimization(nullptr), nullptr);
    rwr->cleanup_local_optimization(nullptr);
    EXPECT_EQ(error_texts(capture), (std::vector<std::string>{"local_iterm", "opt_info"}));
}

TEST(RuveRwrSwapSearch, DriversThatCannotBeRewired) {
    {
        // node_b's critical input comes from a register.
        PAIR f(12);
        std::unique_ptr<RUVE_RWR> rwr = f.rwr();
        // z's connection gets the low ratio in spite of its larger slack, and the one from node_a
        // gets the high ratio in spite of its small slack. The ratio therefore makes z the
        // critical input, and z comes from a register, which has no inputs to swap.
        f.set(f.z_b, 5000, 0.01);
        f.set(f.a_b, 50, 0.5);
        RUVE_RWR_SWAP swap;
        EXPECT_FALSE(rwr->find_best_swap(f.node_b, &swap));
        // A new record starts with a null node_a, and a refused search must leave it that way.
        EXPECT_EQ(swap.node_a, nullptr);
    }
    for (int family : {12, 27}) {
        // The LUT driver's combinational output is don't-touch for rewiring.
        PAIR f(family);
        std::unique_ptr<RUVE_RWR> rwr = f.rwr();
        // The protection sits on node_a's output. node_b itself stays rewirable, so the refusal
        // comes from the driver.
        f.engine->env->protect_oterm(f.a_b->get_source(), 7);
        RUVE_RWR_SWAP swap;
        EXPECT_FALSE(rwr->find_best_swap(f.node_b, &swap)) << family;
        EXPECT_FALSE(rwr->find_best_swap_greedy_version(f.node_b, &swap)) << family;
    }
}

// Exchanging a signal with itself, or one open input with another, changes nothing. Such a swap
// gets a small negative score, which ranks it below a swap with a real gain.
TEST(RuveRwrSwapSearch, SwapsOfOneSignalAreWorthless) {
    PAIR f(12);
    std::unique_ptr<RUVE_RWR> rwr = f.rwr();
    connect(f.x, DB_REG_OUT, f.node_b, DB_DATA_C);
    RUVE_RWR_SWAP swap;
    std::memset(&swap, 0, sizeof swap);
    // evaluate_swap() does no searching of its own. The two nodes, the connecting port, the number
    // of swaps and the port pairs have to be filled in first.
    swap.node_a = f.node_a;
    swap.node_b = f.node_b;
    swap.port_ab = DB_DATA_A;
    swap.num_swaps = 1;
    swap.ports_a[0] = DB_DATA_A;  // x
    swap.ports_b[0] = DB_DATA_C;  // x again
    rwr->evaluate_swap(&swap);
    EXPECT_DOUBLE_EQ(swap.score, -0.01);
    swap.ports_a[0] = DB_DATA_C;  // two unconnected terms
    swap.ports_b[0] = DB_DATA_D;
    rwr->evaluate_swap(&swap);
    EXPECT_DOUBLE_EQ(swap.score, -0.01);
}

// x drives node_a's A, plain or inverted; node_b reads x on C and D as
// each row says (-1: not at all, 0: plain, 1: inverted).  The first port pair
// reading x alike is the common input; none gives (6, 6).
TEST(RuveRwrSwapSearch, CommonInputsReadTheSignalAlike) {
    // The common inputs are positions in the port arrays, so 0 is A and 2 and 3 are C and D. In
    // the last row C is passed over because its inversion differs from that on node_a, and the
    // match on D gives 3.
    struct ROW {
        const char* what;
        bool a_inverted;
        int on_c, on_d;
        int common_a, common_b;
    };
    const ROW rows[] = {
        {"plain on both LUTs", false, 0, -1, 0, 2},
        {"inverted on both LUTs", true, 1, -1, 0, 2},
        {"inverted on node_a only", true, 0, -1, 6, 6},
        {"inverted on node_b only", false, 1, -1, 6, 6},
        {"inverted on node_b's C, plain on its D", false, 1, 0, 0, 3},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.what);
        MSG_CAPTURE capture;
        PAIR f(12);
        std::unique_ptr<RUVE_RWR> rwr = f.rwr();
        f.x_a->set_inverted(row.a_inverted);
        // connect() returns the new term, so the inversion is set on this one connection and does
        // not affect other readers of x.
        if (row.on_c >= 0) connect(f.x, DB_REG_OUT, f.node_b, DB_DATA_C)->set_inverted(row.on_c == 1);
        if (row.on_d >= 0) connect(f.x, DB_REG_OUT, f.node_b, DB_DATA_D)->set_inverted(row.on_d == 1);
        DB_INPUT_PORT_TYPE ports_a[] = {DB_DATA_A, DB_DATA_B};
        DB_INPUT_PORT_TYPE ports_b[] = {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D};
        // Starting from -1 shows that both results are written even when there is no common input.
        int common_a = -1, common_b = -1;
        rwr->find_common_inputs(f.node_a, f.node_b, 2, ports_a, 4, ports_b, &common_a, &common_b);
        EXPECT_EQ(common_a, row.common_a);
        EXPECT_EQ(common_b, row.common_b);
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

// The second fanout of node_a forces a copy when the swap rewires it. The minimum gain is then the
// price of that copy, which depends on the room in the LAB and on the slack of the other fanout.
TEST(RuveRwrSwapSearch, MinimumGainOfADuplicatedDriver) {
    PAIR f(6, true);
    std::unique_ptr<RUVE_RWR> rwr = f.rwr();
    CDB_ATOM_ITERM* second = f.other_iterm;
    RUVE_RWR_SWAP swap;
    std::memset(&swap, 0, sizeof swap);
    swap.node_a = f.node_a;
    swap.node_b = f.node_b;
    swap.iterm_ab = f.a_b;
    // The flag has to be set before the minimum gain is calculated further down, since the gain
    // charges for a duplicated driver.
    rwr->determine_duplicate(&swap);
    EXPECT_TRUE(swap.duplicate);

    RUVE_CHIP_MAP* map = f.api->get_fsyn_chip_map();
    const int dup = rwr->get_duplication_delay();
    ASSERT_GT(dup, 0);
    // LUTs in the driver's LAB: 3 now (clock, node_a, node_b); fill to 12, then 13.
    std::vector<CDB_ATOM_NODE*> fillers;
    // Three LUTs are already in the LAB, so ten fillers bring it to 13, which is the LAB limit of
    // this family.
    for (int i = 0; i < 10; ++i) {
        CDB_ATOM_NODE* lut = make_comb(f.compile.get_netlist(), 6, "rw|fill" + std::to_string(i));
        map->set_node_location(lut->get_id(), RUVE_LOC{1, 1, 20 + i, -1});
        fillers.push_back(lut);
    }
    struct ROW {
        int luts;
        int other_slack;
        int slack_ab;
        int min_gain;
    };
    // At 12 LUTs the copy still fits and costs nothing. At 13 the other fanout may lose the
    // duplication delay: a slack of 100 + dup drops to 100, which still equals slack_ab, so the
    // gain is 0. With one picosecond less it drops to 99, and the swap must earn dup.
    const ROW rows[] = {
        {12, 0, 100, 0},
        {13, 0, 100, dup},              // the other fanout would lose the delay
        {13, 100 + dup, 100, 0},        // it keeps slack_ab after losing it
        {13, 100 + dup - 1, 100, dup},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(std::to_string(row.luts) + " " + std::to_string(row.other_slack));
        // The last filler is taken out before a row and put back for the count of 13, so the
        // result does not depend on the order of the rows.
        map->remove_node_location(fillers.back()->get_id());
        if (row.luts == 13) map->set_node_location(fillers.back()->get_id(), RUVE_LOC{1, 1, 40, -1});
        ASSERT_EQ(map->get_number_of_comb_nodes_at_location(RUVE_LOC{1, 1, 0, -1}), row.luts);
        f.set(second, row.other_slack, 0.5);
        swap.slack_ab = row.slack_ab;
        rwr->calculate_min_gain(&swap);
        EXPECT_EQ(swap.min_gain, row.min_gain);
    }
}

TEST(RuveRwrSwapSearch, DuplicationRaisesTheMinimumGainAboveFivePercent) {
    struct ROW {
        double ratio;
        int min_gain;  // 0: the computed gain of a small LAB
    };
    // The two ratios lie on either side of 0.05. Above it a duplicating swap carries the fixed
    // minimum of 50000, below it the calculated value is kept, which is 0 here.
    for (const ROW& row : {ROW{0.1, 50000}, ROW{0.04, 0}}) {
        PAIR f(12, true);
        std::unique_ptr<RUVE_RWR> rwr = f.rwr();
        f.set(f.a_b, 50, row.ratio);
        RUVE_RWR_SWAP swap;
        // Moving both x and y leaves node_a no scored input to charge.
        ASSERT_TRUE(rwr->find_best_swap(f.node_b, &swap)) << row.ratio;
        EXPECT_TRUE(swap.duplicate);
        EXPECT_EQ(swap.min_gain, row.min_gain);
    }
}

// The belvick class with node_b's ALE at a given count of distinct inputs.
class ALE_RWR : public RUVE_RWR_BLV_STYLE {
public:
    // The count is pinned for node_b alone, and other nodes keep the real count of the base class.
    // This brings the ALE to its limit without building a full one. The node pointer is borrowed
    // from the pair.
    ALE_RWR(RUVE_API* api, CDB_ATOM_NODE* node_b, int count) : RUVE_RWR_BLV_STYLE(api, nullptr), m_node_b(node_b), m_count(count) {}
    int get_num_inputs_in_ale(CDB_ATOM_NODE* node) override {
        return node == m_node_b ? m_count : RUVE_RWR_BLV_STYLE::get_num_inputs_in_ale(node);
    }

private:
    CDB_ATOM_NODE* m_node_b;
    int m_count;
};

TEST(RuveRwrSwapSearch, GreedySearchKeepsAlesAtEightInputs) {
    // The same pair serves both rows, since the search proposes a swap and leaves the netlist as
    // it is. Just the pretended input count differs.
    PAIR f(6);
    struct ROW {
        int ale_inputs;
        bool found;
    };
    // At 7, x moving onto node_b's free DATAF makes 8: allowed.  At 8 every
    // free input of node_b would add a ninth, and the counts those pairs
    // added stay for the level, so even x <-> z (no new input) is skipped.
    for (const ROW& row : {ROW{7, true}, ROW{8, false}}) {
        ALE_RWR rwr(f.api, f.node_b, row.ale_inputs);
        int ni = -1, hci = -1;
        rwr.start_pass(0, ni, hci);
        RUVE_RWR_SWAP swap;
        EXPECT_EQ(rwr.find_best_swap_greedy_version(f.node_b, &swap), row.found) << row.ale_inputs;
        if (row.found) {
            EXPECT_EQ(ports_of(swap.ports_b, swap.num_swaps), std::vector<int>{DB_DATA_F});
        }
    }
}

// The order puts the higher score first, then the lower id of node_a, then the lower id of node_b.
// Without the tie-breaks the set would treat different swaps of equal score as duplicates and lose
// them.
TEST(RuveRwrSwapSearch, SwapOrder) {
    PAIR f(12);
    RUVE_RWR_SWAP a, b, c;
    std::memset(&a, 0, sizeof a);
    b = a;
    c = a;
    a.score = b.score = c.score = 5.0;
    a.node_a = f.x, a.node_b = f.node_b;
    b.node_a = f.y, b.node_b = f.node_a;
    c.node_a = f.x, c.node_b = f.node_a;
    std::set<RUVE_RWR_SWAP, RUVE_RWR_SWAP_ORDER> swaps;
    // The insertion order differs from the sorted order, so the result below comes from the
    // comparison and not from the sequence of calls.
    EXPECT_TRUE(swaps.insert(b).second);
    EXPECT_TRUE(swaps.insert(a).second);
    EXPECT_TRUE(swaps.insert(c).second);
    RUVE_RWR_SWAP equal = a;
    // The improvement is not part of the key, so a record that differs in nothing else is refused
    // as a duplicate.
    equal.improvement = 99;
    EXPECT_FALSE(swaps.insert(equal).second);
    RUVE_RWR_SWAP better = b;
    // The score is part of the key. The improved record is therefore added beside the old one and
    // does not replace it, which is why y with node_a appears twice in the expected order.
    better.score = 6.0;
    swaps.insert(better);
    std::vector<std::pair<int, int>> order;
    for (const RUVE_RWR_SWAP& s : swaps) order.push_back({s.node_a->get_id(), s.node_b->get_id()});
    const int x = f.x->get_id(), y = f.y->get_id();
    // The expected order relies on these id relations, so they are checked first.
    ASSERT_LT(x, y);
    ASSERT_LT(f.node_a->get_id(), f.node_b->get_id());
    EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{y, f.node_a->get_id()},
                                                        {x, f.node_a->get_id()},
                                                        {x, f.node_b->get_id()},
                                                        {y, f.node_a->get_id()}}));
}

}  // namespace
