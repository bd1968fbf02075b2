// The 6-input-LUT sweeper rules, slot by slot on small netlists: the
// arithmetic constant fold, the constant readings of LUT masks and ties, the
// merged input list and its limits, the normal and arithmetic collapses
// (checked against the simulator), tie values in the evaluation, the
// inverted-input refusal, the free-input counts without placement, and the
// dorrel legalization.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_family_factory.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_netlist_sweeper_blv_style.h"
#include "db/ruve/ruve_netlist_sweeper_dzl.h"
#include "suite/cdb/cdb.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"
#include "suite/sim/sim.h"
#include "tests/ruve/ruve_place_test_support.h"
#include "tests/ruve/ruve_sweeper_6lut_test_support.h"
#include "tests/ruve/ruve_test_support.h"

namespace {

using ruve_test::connect;
using ruve_test::error_texts;
using ruve_test::loc;
using ruve_test::SCOPED_FLOW;
using ruve_sweep6_test::fn_and_ab;
using ruve_sweep6_test::fn_buf_a;
using ruve_sweep6_test::fn_maj_abc;
using ruve_sweep6_test::fn_or_abc;
using ruve_sweep6_test::fn_xor_ab;
using ruve_sweep6_test::mask_of;
using ruve_sweep6_test::mirrored;
using ruve_sweep6_test::NET;

typedef std::vector<std::string> TEXTS;

// ---------------------------------------------------------------------------
// Slot 19: constant folded into an arithmetic mask
// ---------------------------------------------------------------------------

TEST(RuveNetlistSweeper6Lut, ArithmeticConstantFoldRewritesOnlyTheHalvesTheInputReads) {
    RUVE_NETLIST_SWEEPER_BLV_STYLE sweeper(nullptr, nullptr, nullptr, nullptr, 6);
    const unsigned long long mask = 0x1234567890ABCDEFull;  // F0 = 0xCDEF, F1 = 0x5678
    const struct {
        int input;
        int constant;
        bool shared;
        unsigned long long expected;
    } cases[] = {
        {4, 1, false, 0x000056780000CDEFull},  // datae: halves unchanged, the rest cleared
        {5, 0, false, 0x000078780000CDEFull},  // dataf: F1 only
        {5, 1, false, 0x000056560000CDEFull},
        {3, 1, false, 0x000056780000CDCDull},  // datad, not shared: F0 only
        {3, 1, true, 0x000056560000CDCDull},   // datad, shared: both
        {0, 0, false, 0x0000FCF00000CFCFull},  // dataa: both halves at position 0
        {2, 1, true, 0x000055770000CCEEull},   // datac: both halves at position 2
    };
    MSG_CAPTURE capture;
    for (const auto& c : cases) {
        unsigned long long value = mask;
        sweeper.collapse_constant_into_node_for_arithmetic_mode_node(&value, c.input, c.constant, c.shared);
        EXPECT_EQ(value, c.expected) << std::hex << "input " << c.input << " constant " << c.constant;
    }
    EXPECT_EQ(error_texts(capture), TEXTS());

    // A constant that is not 0 or 1 and an input outside the LUT are refused.
    unsigned long long value = mask;
    sweeper.collapse_constant_into_node_for_arithmetic_mode_node(&value, 1, 2, false);
    sweeper.collapse_constant_into_node_for_arithmetic_mode_node(&value, 6, 1, false);
    EXPECT_EQ(error_texts(capture), (TEXTS{"(constant == 1) || (constant == 0)", "(constant == 1) || (constant == 0)",
                                           "(input >= 0) && (input < m_max_lut_inputs)"}));

    // The dorrel sweeper never folds into an arithmetic cell.
    RUVE_NETLIST_SWEEPER_DZL dorrel(nullptr, nullptr, nullptr, nullptr, 6);
    MSG_CAPTURE dorrel_capture;
    value = mask;
    dorrel.collapse_constant_into_node_for_arithmetic_mode_node(&value, 0, 1, false);
    EXPECT_EQ(value, mask);
    EXPECT_EQ(error_texts(dorrel_capture), TEXTS{"This function is not supported for Moldex II"});
}

// ---------------------------------------------------------------------------
// Slots 22, 17, 18: constants
// ---------------------------------------------------------------------------

TEST(RuveNetlistSweeper6Lut, ConstantMaskReadingIsReversedBetweenTheFamilies) {
    RUVE_NETLIST_SWEEPER_BLV_STYLE belvick(nullptr, nullptr, nullptr, nullptr, 6);
    RUVE_NETLIST_SWEEPER_DZL dorrel(nullptr, nullptr, nullptr, nullptr, 6);
    const struct {
        unsigned long long mask;
        bool constant;
        int belvick_value;
        int dorrel_value;
    } cases[] = {{0ull, true, 1, 0},
                 {~0ull, true, 0, 1},
                 {0xFFFFull, false, 7, 7},  // a 4-input constant one is no 6-input constant
                 {0x8000000000000000ull, false, 7, 7},
                 {0x7FFFFFFFFFFFFFFFull, false, 7, 7}};
    for (const auto& c : cases) {
        int b = 7;
        int d = 7;
        EXPECT_EQ(belvick.check_lutmask_for_constant(c.mask, &b), c.constant) << std::hex << c.mask;
        EXPECT_EQ(dorrel.check_lutmask_for_constant(c.mask, &d), c.constant) << std::hex << c.mask;
        EXPECT_EQ(b, c.belvick_value) << std::hex << c.mask;
        EXPECT_EQ(d, c.dorrel_value) << std::hex << c.mask;
    }
}

// Input A of a sink read by slot 17, for one kind of driver.
enum DRIVER { TIE_VCC, TIE_GND, LUT_ZERO, LUT_ONES, LUT_ZERO_INVERTED, LUT_AND, LUT_ZERO_EXTENDED, IO_PIN };

struct CONSTANT_CASE {
    int family;
    DRIVER driver;
    bool constant;
    int value;
};

TEST(RuveNetlistSweeper6Lut, InputsDrivenByConstantsInMaskIndexTerms) {
    const CONSTANT_CASE cases[] = {
        // Ties read with the logical answers: on a mirrored data port a raw
        // VCC tie is what the mask index sees as 0.
        {6, TIE_VCC, true, 0},
        {6, TIE_GND, true, 1},
        {27, TIE_VCC, true, 1},
        {27, TIE_GND, true, 0},
        {6, LUT_ZERO, true, 1},
        {6, LUT_ONES, true, 0},
        {27, LUT_ZERO, true, 0},
        {27, LUT_ONES, true, 1},
        {43, LUT_ZERO, true, 1},
        // A driven input with its invert flag set is not folded.
        {6, LUT_ZERO_INVERTED, false, -1},
        {27, LUT_ZERO_INVERTED, false, -1},
        {6, LUT_AND, false, -1},
        {27, LUT_ZERO_EXTENDED, false, -1},
        // An I/O atom (the only kind that may carry bit 41) is never a constant driver.
        {6, IO_PIN, false, -1},
        {27, IO_PIN, false, -1},
    };
    for (const CONSTANT_CASE& c : cases) {
        const std::string where = std::to_string(c.family) + " / driver " + std::to_string(c.driver);
        NET net(c.family);
        CDB_ATOM_NODE* sink = net.lut("sink", fn_and_ab);
        net.output("o", NET::out(sink));
        CDB_ATOM_ITERM* a = nullptr;
        switch (c.driver) {
            case TIE_VCC: a = NET::tie(sink, 0, true); break;
            case TIE_GND: a = NET::tie(sink, 0, false); break;
            case IO_PIN: {
                CDB_ATOM_OTERM* in = net.input("x");
                in->get_my_node()->set_bit(CDB_ATOM_BIT_VIRTUAL_IO);
                a = NET::drive(sink, 0, in);
                break;
            }
            default: {
                const unsigned long long mask =
                    c.driver == LUT_ONES ? ~0ull : (c.driver == LUT_AND ? mask_of(c.family, fn_and_ab) : 0ull);
                CDB_ATOM_NODE* driver = net.lut("k", mask);
                if (c.driver == LUT_ZERO_EXTENDED) NET::tie(driver, 6, true);
                a = NET::drive(sink, 0, NET::out(driver));
                if (c.driver == LUT_ZERO_INVERTED) a->set_invert();
            }
        }
        ASSERT_NE(net.build(), nullptr) << where;
        MSG_CAPTURE capture;
        int value = 7;
        EXPECT_EQ(net.sweeper->is_iterm_driven_by_constant(a, &value), c.constant) << where;
        EXPECT_EQ(value, c.value) << where;
        EXPECT_EQ(error_texts(capture), TEXTS()) << where;
    }
}

TEST(RuveNetlistSweeper6Lut, DriverWithVirtualIoBitIsNeverAConstantWhereTheBitIsLegal) {
    // The bit is legal only on I/O atoms; a LUT cell carrying it raw (as a
    // file may hold it) is read by its mask like any other.
    NET net(6);
    CDB_ATOM_NODE* k = net.lut("k", 0ull);
    CDB_ATOM_NODE* sink = net.lut("sink", fn_and_ab);
    CDB_ATOM_ITERM* a = NET::drive(sink, 0, NET::out(k));
    net.output("o", NET::out(sink));
    k->set_bits(k->get_bits() | (1ull << CDB_ATOM_BIT_VIRTUAL_IO));
    ASSERT_NE(net.build(), nullptr);
    unsigned long long mask = 1;
    EXPECT_TRUE(net.sweeper->is_oterm_supported_by_constant_propagator_as_driver(NET::out(k), &mask));
    EXPECT_EQ(mask, 0ull);
    int value = 7;
    EXPECT_TRUE(net.sweeper->is_iterm_driven_by_constant(a, &value));
    EXPECT_EQ(value, 1);
}

// ---------------------------------------------------------------------------
// Slot 14: tie values in the evaluation
// ---------------------------------------------------------------------------

// The sink's mask over its own ports, B fed by b_driver: slot 14 and the
// sink's evaluator for the 64 combinations, indexed with the polarity query
// as the normal collapse does.
unsigned long long fold(NET& net, CDB_ATOM_NODE* source, CDB_ATOM_NODE* sink, CDB_ATOM_OTERM* b_driver) {
    CDB_ATOM_OTERM* reordered[9] = {};
    reordered[1] = b_driver;
    int values[9] = {};
    unsigned long long mask = 0;
    for (int i = 0; i < 64; ++i) {
        net.sweeper->calculate_collapsed_node_output_for_specific_input_value(source, sink, i, reordered, values);
        const int v = net.nu()->compute_combout_of_lut(sink, values);
        int n = i;
        for (int j = 0; j < 6; ++j)
            if (!sink->get_lut_input_polarity(static_cast<DB_INPUT_PORT_TYPE>(DB_DATA_A + j))) n ^= 1 << j;
        if (v == 1) mask |= 1ull << n;
    }
    return mask;
}

// The cofactor of a 64-bit mask at index bit p with value c.
unsigned long long cofactor(unsigned long long mask, int p, int c) {
    unsigned long long out = 0;
    for (int k = 0; k < 64; ++k) {
        const int from = c ? (k | (1 << p)) : (k & ~(1 << p));
        out |= ((mask >> from) & 1ull) << k;
    }
    return out;
}

struct TIE_CASE {
    int family;
    DRIVER driver;  // of the sink's DB_DATA_A
    unsigned long long expected;
};

TEST(RuveNetlistSweeper6Lut, TiedAndConstantDrivenInputsFoldWithTheirElectricalLevel) {
    const TIE_CASE cases[] = {
        {6, TIE_VCC, 0x3333333333333333ull},  // AND with A = 1: the function of B
        {6, TIE_GND, 0ull},
        {6, LUT_ZERO, 0ull},  // an all-zero belvick LUT drives 0
        {6, LUT_ONES, 0x3333333333333333ull},
        {27, TIE_VCC, 0xCCCCCCCCCCCCCCCCull},
        {27, TIE_GND, 0ull},
        {27, LUT_ZERO, 0ull},
        {27, LUT_ONES, 0xCCCCCCCCCCCCCCCCull},
        {45, TIE_VCC, 0x3333333333333333ull},
    };
    for (const TIE_CASE& c : cases) {
        const std::string where = std::to_string(c.family) + " / driver " + std::to_string(c.driver);
        NET net(c.family);
        CDB_ATOM_NODE* sink = net.lut("sink", fn_and_ab);
        EXPECT_EQ(mask_of(c.family, fn_and_ab), c.family == 27 ? 0x8888888888888888ull : 0x1111111111111111ull);
        CDB_ATOM_OTERM* b = net.input("b");
        NET::drive(sink, 1, b);
        net.output("o", NET::out(sink));
        CDB_ATOM_NODE* source = nullptr;
        CDB_ATOM_ITERM* a = nullptr;
        if (c.driver == TIE_VCC || c.driver == TIE_GND) {
            a = NET::tie(sink, 0, c.driver == TIE_VCC);
            source = net.lut("other", fn_buf_a);  // any source: it feeds nothing of the sink
            NET::drive(source, 0, b);
            net.output("other_o", NET::out(source));
        } else {
            source = net.lut("k", c.driver == LUT_ONES ? ~0ull : 0ull);
            a = NET::drive(sink, 0, NET::out(source));
        }
        ASSERT_NE(net.build(), nullptr) << where;
        MSG_CAPTURE capture;
        const unsigned long long folded = fold(net, source, sink, b);
        EXPECT_EQ(folded, c.expected) << where << std::hex << " got " << folded;
        EXPECT_EQ(error_texts(capture), TEXTS()) << where;

        // Slot 17's mask-index constant cofactored into the mask gives the same.
        int constant = -1;
        ASSERT_TRUE(net.sweeper->is_iterm_driven_by_constant(a, &constant)) << where;
        EXPECT_EQ(cofactor(mask_of(c.family, fn_and_ab), 0, constant), c.expected) << where;

        // The simulator of the unchanged netlist agrees for both values of B.
        const std::vector<std::vector<bool>> rows = net.truth_table();
        ASSERT_EQ(rows.size(), 2u) << where;
        for (int bv = 0; bv < 2; ++bv) {
            const int s = 2 * bv;
            const int bit = static_cast<int>((folded >> (mirrored(c.family) ? 63 - s : s)) & 1ull);
            EXPECT_EQ(rows[size_t(bv)][0], bit == 1) << where << " b " << bv;
        }
    }
}

// ---------------------------------------------------------------------------
// Slot 9: the merged input list
// ---------------------------------------------------------------------------

TEST(RuveNetlistSweeper6Lut, InputListSharesDriversAndRefusesASeventhOrAnInversionConflict) {
    NET net(6);
    const std::vector<CDB_ATOM_OTERM*> x = net.inputs_named("x", 7);
    // source reads x0, x1, x2; sink reads the source, x0 (shared) and x3 .. x6.
    CDB_ATOM_NODE* source = net.lut("source", fn_maj_abc);
    for (int j = 0; j < 3; ++j) NET::drive(source, j, x[size_t(j)]);
    CDB_ATOM_NODE* sink = net.lut("sink", fn_or_abc);
    NET::drive(sink, 0, NET::out(source));
    NET::drive(sink, 1, x[0]);
    NET::drive(sink, 2, x[3]);
    net.output("o", NET::out(sink));
    // five: reads x0 .. x4 twice over (x1 on two ports).
    CDB_ATOM_NODE* wide = net.lut("wide", fn_or_abc);
    for (int j = 0; j < 5; ++j) NET::drive(wide, j, x[size_t(j)]);
    NET::drive(wide, 5, x[1]);
    net.output("o2", NET::out(wide));
    ASSERT_NE(net.build(), nullptr);
    MSG_CAPTURE capture;

    std::vector<CDB_ATOM_OTERM*> list;
    ITERM_FLAGS flags[9];
    ASSERT_TRUE(net.sweeper->build_input_list(source, list, -1, flags));
    ASSERT_TRUE(net.sweeper->build_input_list(sink, list, source->get_id(), flags));
    EXPECT_EQ(list, (std::vector<CDB_ATOM_OTERM*>{x[0], x[1], x[2], x[3]}));

    // A normal cell reading one driver on two ports lists it once.
    std::vector<CDB_ATOM_OTERM*> wide_list;
    ITERM_FLAGS wide_flags[9];
    ASSERT_TRUE(net.sweeper->build_input_list(wide, wide_list, -1, wide_flags));
    EXPECT_EQ(wide_list.size(), 5u);

    // One more distinct driver than six is refused, whatever the LUT size says.
    std::vector<CDB_ATOM_OTERM*> seven = {x[5], x[6]};
    ITERM_FLAGS seven_flags[9];
    EXPECT_FALSE(net.sweeper->build_input_list(wide, seven, -1, seven_flags));
    std::vector<CDB_ATOM_OTERM*> six = {x[5]};
    ITERM_FLAGS six_flags[9];
    EXPECT_TRUE(net.sweeper->build_input_list(wide, six, -1, six_flags));
    EXPECT_EQ(six.size(), 6u);

    // The same driver reaching the merged cell inverted once is refused.
    sink->get_input_term_by_type(DB_DATA_B)->set_invert();
    list.clear();
    ITERM_FLAGS flags2[9];
    ASSERT_TRUE(net.sweeper->build_input_list(source, list, -1, flags2));
    EXPECT_FALSE(net.sweeper->build_input_list(sink, list, source->get_id(), flags2));
    EXPECT_EQ(error_texts(capture), TEXTS());
}

// The single-sink rule asks the input count first for a LUT pair: a source
// whose only fanout is the data input of a block that is no LUT cell, or a
// pair of more than six distinct inputs, is refused without a report and
// left as it was; a pair that fits still collapses.
TEST(RuveNetlistSweeper6Lut, SingleSinkRuleRefusesBlocksAndWidePairsQuietly) {
    for (int family : {6, 38, 46}) {
        const std::string where = std::to_string(family);
        NET net(family);
        const std::vector<CDB_ATOM_OTERM*> x = net.inputs_named("x", 7);
        // to_mac: read by a MAC's data input only.
        CDB_ATOM_NODE* to_mac = net.lut("to_mac", fn_buf_a);
        NET::drive(to_mac, 0, x[0]);
        CDB_ATOM_NODE* mac = CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_MAC_MULT");
        ASSERT_NE(mac, nullptr);
        mac->setup();
        mac->set_instance_name(hdb_get_current_name_mgr()->get_or_create_name("top|mac"));
        net.netlist()->add_atom(mac);
        mac->add_input_term(DB_DATA_A)->insert_fanin(NET::out(to_mac));
        // wide_source (x0 .. x2) into wide_sink (x3 .. x6): seven inputs.
        CDB_ATOM_NODE* wide_source = net.lut("wide_source", fn_maj_abc);
        for (int j = 0; j < 3; ++j) NET::drive(wide_source, j, x[size_t(j)]);
        CDB_ATOM_NODE* wide_sink = net.lut("wide_sink", fn_or_abc);
        NET::drive(wide_sink, 0, NET::out(wide_source));
        for (int j = 0; j < 4; ++j) NET::drive(wide_sink, j + 1, x[size_t(3 + j)]);
        net.output("o1", NET::out(wide_sink));
        // fits: and(x0, x1) into or(it, x2, x3).
        CDB_ATOM_NODE* source = net.lut("source", fn_and_ab, x[0], x[1]);
        CDB_ATOM_NODE* sink = net.lut("sink", fn_or_abc);
        NET::drive(sink, 0, NET::out(source));
        NET::drive(sink, 1, x[2]);
        NET::drive(sink, 2, x[3]);
        net.output("o2", NET::out(sink));
        ASSERT_NE(net.build(), nullptr) << where;
        const std::vector<std::vector<bool>> before = net.truth_table();
        MSG_CAPTURE capture;
        EXPECT_FALSE(net.sweeper->collapse_into_single_sink(to_mac)) << where;
        EXPECT_EQ(mac->get_input_term_by_type(DB_DATA_A)->get_source(), NET::out(to_mac)) << where;
        EXPECT_FALSE(net.sweeper->collapse_into_single_sink(wide_source)) << where;
        EXPECT_EQ(wide_sink->get_input_term_by_type(DB_DATA_A)->get_source(), NET::out(wide_source)) << where;
        EXPECT_TRUE(net.sweeper->collapse_into_single_sink(source)) << where;
        EXPECT_FALSE(NET::out(source)->has_fanout()) << where;
        EXPECT_EQ(net.truth_table(), before) << where;
        EXPECT_EQ(error_texts(capture), TEXTS()) << where;
    }
}

TEST(RuveNetlistSweeper6Lut, DorrelMergeIsLimitedToFourDistinctInputs) {
    for (int sink_own_inputs : {2, 3}) {
        NET net(27);
        const std::vector<CDB_ATOM_OTERM*> x = net.inputs_named("x", 5);
        CDB_ATOM_NODE* source = net.lut("source", fn_or_abc);
        for (int j = 0; j < 2; ++j) NET::drive(source, j, x[size_t(j)]);
        CDB_ATOM_NODE* sink = net.lut("sink", fn_or_abc);
        CDB_ATOM_ITERM* fanout = NET::drive(sink, 0, NET::out(source));
        for (int j = 0; j < sink_own_inputs; ++j) NET::drive(sink, j + 1, x[size_t(2 + j)]);
        net.output("o", NET::out(sink));
        ASSERT_NE(net.build(), nullptr);
        MSG_CAPTURE capture;
        const bool four = sink_own_inputs == 2;
        EXPECT_TRUE(net.sweeper->is_source_node_collapsable(source));
        EXPECT_TRUE(net.sweeper->is_sink_iterm_collapsable_general_checks(source, fanout));
        EXPECT_TRUE(net.sweeper->is_sink_iterm_collapsable_normal_mode(source, fanout));
        EXPECT_EQ(net.sweeper->is_sink_iterm_collapsable_check_inputs_availability(source, fanout), four)
            << sink_own_inputs;
        EXPECT_EQ(error_texts(capture), TEXTS());
    }
}

// ---------------------------------------------------------------------------
// Slots 4-8: collapse checks
// ---------------------------------------------------------------------------

TEST(RuveNetlistSweeper6Lut, SourceAndSinkChecksPerFamily) {
    for (int family : {6, 27}) {
        NET net(family);
        CDB_ATOM_OTERM* p = net.input("p");
        // sum_only: only its sum output is used (a collapsible source for the
        // belvick-style families only).
        CDB_ATOM_NODE* sum_only = net.lut("sum_only", fn_buf_a);
        NET::drive(sum_only, 0, p);
        CDB_ATOM_NODE* s1 = net.lut("s1", fn_buf_a);
        NET::drive(s1, 0, NET::out(sum_only, DB_SUM_OUT));
        net.output("o1", NET::out(s1));
        // extended: DB_DATA_G connected.
        CDB_ATOM_NODE* extended = net.lut("extended", fn_buf_a);
        NET::drive(extended, 0, p);
        NET::tie(extended, 6, true);
        net.output("o2", NET::out(extended));
        // plain source feeding a sink through an inverted and a plain term.
        CDB_ATOM_NODE* source = net.lut("source", fn_buf_a);
        NET::drive(source, 0, p);
        CDB_ATOM_NODE* sink_inv = net.lut("sink_inv", fn_and_ab);
        CDB_ATOM_ITERM* inverted = NET::drive(sink_inv, 0, NET::out(source));
        inverted->set_invert();
        NET::drive(sink_inv, 1, p);
        net.output("o3", NET::out(sink_inv));
        CDB_ATOM_NODE* sink = net.lut("sink", fn_and_ab);
        CDB_ATOM_ITERM* plain = NET::drive(sink, 0, NET::out(source));
        net.output("o4", NET::out(sink));
        ASSERT_NE(net.build(), nullptr);
        MSG_CAPTURE capture;
        const bool belvick = family != 27;
        const std::string where = std::to_string(family);
        EXPECT_EQ(net.sweeper->is_source_node_collapsable(sum_only), belvick) << where;
        EXPECT_FALSE(net.sweeper->is_source_node_collapsable(extended)) << where;
        EXPECT_TRUE(net.sweeper->is_source_node_collapsable(source)) << where;
        EXPECT_FALSE(net.sweeper->is_sink_iterm_collapsable_general_checks(source, inverted)) << where;
        EXPECT_TRUE(net.sweeper->is_sink_iterm_collapsable_general_checks(source, plain)) << where;
        EXPECT_TRUE(net.sweeper->is_sink_iterm_collapsable_normal_mode(source, plain)) << where;
        EXPECT_FALSE(net.sweeper->is_sink_iterm_collapsable_arithmetic_mode(source, plain)) << where;
        EXPECT_EQ(error_texts(capture), TEXTS()) << where;
    }
}

// ---------------------------------------------------------------------------
// Slots 11-14: collapses checked against the simulator
// ---------------------------------------------------------------------------

TEST(RuveNetlistSweeper6Lut, NormalCollapseKeepsTheFunctionWithTiesAndSharedDrivers) {
    for (int family : {6, 27, 38}) {
        for (bool with_tie : {false, true}) {
            const std::string where = std::to_string(family) + (with_tie ? " tie" : "");
            NET net(family);
            CDB_ATOM_OTERM* a = net.input("a");
            CDB_ATOM_OTERM* b = net.input("b");
            CDB_ATOM_OTERM* c = net.input("c");
            CDB_ATOM_NODE* source = net.lut("source", fn_and_ab, a, b);
            // sink = majority(source, b, c), or with its C input tied to VCC
            // and c moved to D (then majority of source and b with 1: OR).
            CDB_ATOM_NODE* sink = net.lut("sink", fn_maj_abc);
            CDB_ATOM_ITERM* fanout = NET::drive(sink, 0, NET::out(source));
            NET::drive(sink, 1, b);
            if (with_tie) {
                NET::tie(sink, 2, true);
                NET::drive(sink, 3, c);
            } else {
                NET::drive(sink, 2, c);
            }
            net.output("o", NET::out(sink));
            ASSERT_NE(net.build(), nullptr) << where;
            const std::vector<std::vector<bool>> before = net.truth_table();
            MSG_CAPTURE capture;
            ASSERT_TRUE(net.sweeper->is_sink_iterm_collapsable_check_inputs_availability(source, fanout)) << where;
            ASSERT_TRUE(net.collapse(source, sink)) << where;
            EXPECT_EQ(net.truth_table(), before) << where;
            EXPECT_FALSE(NET::out(source)->has_fanout()) << where;
            // The merged inputs sit on the first ports in list order.
            EXPECT_EQ(sink->get_input_term_by_type(DB_DATA_A)->get_source(), a) << where;
            EXPECT_EQ(sink->get_input_term_by_type(DB_DATA_B)->get_source(), b) << where;
            EXPECT_EQ(error_texts(capture), TEXTS()) << where;
        }
    }
}

TEST(RuveNetlistSweeper6Lut, SourceUsedOnlyThroughItsSumOutputCollapsesWithItsSumFunction) {
    NET net(6);
    CDB_ATOM_OTERM* a = net.input("a");
    CDB_ATOM_OTERM* b = net.input("b");
    CDB_ATOM_OTERM* c = net.input("c");
    // An adder cell without a carry input: its sum is evaluated with carry 0.
    CDB_ATOM_NODE* source = net.lut("source", 0x0000F0F00000C3A5ull);
    NET::drive(source, 0, a);
    NET::drive(source, 1, b);
    CDB_ATOM_NODE* sink = net.lut("sink", fn_xor_ab);
    CDB_ATOM_ITERM* fanout = NET::drive(sink, 0, NET::out(source, DB_SUM_OUT));
    NET::drive(sink, 1, c);
    net.output("o", NET::out(sink));
    ASSERT_NE(net.build(), nullptr);
    const std::vector<std::vector<bool>> before = net.truth_table();
    MSG_CAPTURE capture;
    ASSERT_TRUE(net.sweeper->is_source_node_collapsable(source));
    ASSERT_TRUE(net.sweeper->is_sink_iterm_collapsable_general_checks(source, fanout));
    ASSERT_TRUE(net.sweeper->is_sink_iterm_collapsable_check_inputs_availability(source, fanout));
    ASSERT_TRUE(net.collapse(source, sink));
    EXPECT_EQ(net.truth_table(), before);
    EXPECT_FALSE(NET::out(source, DB_SUM_OUT)->has_fanout());
    EXPECT_EQ(error_texts(capture), TEXTS());
}

// An arithmetic sink (sum output to a primary output, carry output into the
// next chain cell) whose port `fed` (and dataf with both_d_and_f) is driven by
// the source.
struct ARITH {
    explicit ARITH(int family, int source_inputs, bool d_and_f) : net(family) {
        x = net.inputs_named("x", 4);
        source = net.lut("source", source_inputs == 1 ? fn_buf_a : fn_xor_ab);
        NET::drive(source, 0, x[3]);
        if (source_inputs == 2) NET::drive(source, 1, x[2]);
        // Halves of no structure, with junk in the bits arithmetic cells ignore.
        sink = net.lut("sink", 0xA5A5C3E1B00F6A9Dull);
        if (d_and_f) {
            fanout = NET::drive(sink, 3, NET::out(source));
            NET::drive(sink, 5, NET::out(source));
            NET::drive(sink, 0, x[0]);
        } else {
            fanout = NET::drive(sink, 0, NET::out(source));
            NET::drive(sink, 1, x[0]);
            NET::drive(sink, 3, x[1]);
            NET::drive(sink, 5, x[1]);
        }
        next = net.lut("next", 0x00005A5A0000C3C3ull);
        connect(sink, DB_CARRY_OUT, next, DB_CARRY_IN);
        NET::drive(next, 0, x[0]);
        net.output("sum", NET::out(sink, DB_SUM_OUT));
        net.output("next_sum", NET::out(next, DB_SUM_OUT));
    }
    NET net;
    std::vector<CDB_ATOM_OTERM*> x;
    CDB_ATOM_NODE* source = nullptr;
    CDB_ATOM_NODE* sink = nullptr;
    CDB_ATOM_NODE* next = nullptr;
    CDB_ATOM_ITERM* fanout = nullptr;
};

TEST(RuveNetlistSweeper6Lut, BelvickArithmeticCollapseKeepsTheSumsAndClearsTheUnusedBits) {
    for (bool d_and_f : {false, true}) {
        const std::string where = d_and_f ? "datad and dataf" : "dataa";
        ARITH f(6, 1, d_and_f);
        ASSERT_NE(f.net.build(), nullptr) << where;
        const std::vector<std::vector<bool>> before = f.net.truth_table();
        MSG_CAPTURE capture;
        EXPECT_TRUE(f.net.sweeper->is_sink_iterm_collapsable_arithmetic_mode(f.source, f.fanout)) << where;
        EXPECT_TRUE(f.net.sweeper->is_an_belvick_carry_chain_node(f.sink)) << where;
        ASSERT_TRUE(f.net.sweeper->is_sink_iterm_collapsable_check_inputs_availability(f.source, f.fanout)) << where;
        ASSERT_TRUE(f.net.collapse(f.source, f.sink)) << where;
        EXPECT_EQ(f.net.truth_table(), before) << where;
        EXPECT_EQ(f.sink->get_lutmask_value() & 0xFFFF0000FFFF0000ull, 0ull) << where;
        if (d_and_f) {
            // The single source input feeds both datad and dataf.
            EXPECT_EQ(f.sink->get_input_term_by_type(DB_DATA_D)->get_source(), f.x[3]) << where;
            EXPECT_EQ(f.sink->get_input_term_by_type(DB_DATA_F)->get_source(), f.x[3]) << where;
        }
        EXPECT_EQ(error_texts(capture), TEXTS()) << where;
    }
}

TEST(RuveNetlistSweeper6Lut, SourceOnDatadAndDatafMergesOnlyWithExactlyOneInput) {
    ARITH f(6, 2, true);
    ASSERT_NE(f.net.build(), nullptr);
    MSG_CAPTURE capture;
    EXPECT_FALSE(f.net.sweeper->is_sink_iterm_collapsable_check_inputs_availability(f.source, f.fanout));
    std::vector<CDB_ATOM_OTERM*> list;
    ITERM_FLAGS flags[9];
    ASSERT_TRUE(f.net.sweeper->build_input_list(f.source, list, -1, flags));
    EXPECT_EQ(list.size(), 2u);
    EXPECT_FALSE(f.net.sweeper->build_input_list(f.sink, list, f.source->get_id(), flags));
    EXPECT_EQ(error_texts(capture), TEXTS());
}

TEST(RuveNetlistSweeper6Lut, ArithmeticSinkTakesSeveralSourceInputsOnlyAfterPlacementWithRoom) {
    // A two-input source into an arithmetic sink: no chip map means no room
    // in the LAB (the count is 0, nothing dereferenced); in a pre-placement
    // flow at most one input is allowed.
    ARITH f(6, 2, false);
    ASSERT_NE(f.net.build(), nullptr);
    MSG_CAPTURE capture;
    ASSERT_EQ(f.net.api->get_fsyn_chip_map(), nullptr);
    EXPECT_EQ(f.net.sweeper->get_number_of_free_lab_inputs(f.sink), 0);
    // dataa freed by the collapse, datac open: two, the ALE has no partner.
    EXPECT_EQ(f.net.sweeper->get_number_of_free_normal_arithmetic_inputs(f.sink, f.fanout, false), 2);
    EXPECT_FALSE(f.net.sweeper->is_sink_iterm_collapsable_check_inputs_availability(f.source, f.fanout));
    {
        SCOPED_FLOW flow(f.net.api->get_fsyn_expert(), 1);
        EXPECT_FALSE(f.net.sweeper->is_sink_iterm_collapsable_check_inputs_availability(f.source, f.fanout));
    }
    EXPECT_EQ(error_texts(capture), TEXTS());

    // With a chip map: a sink without a location is reported and counts 0;
    // placed, the LAB's distinct sources are counted against 36.
    f.net.api->init_chip_map(0);
    RUVE_CHIP_MAP* map = f.net.api->get_fsyn_chip_map();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(f.net.sweeper->get_number_of_free_lab_inputs(f.sink), 0);
    EXPECT_EQ(error_texts(capture), TEXTS{"verify_location( location )"});
    map->set_node_location(f.sink->get_id(), loc(0, 0, 0));
    map->set_node_location(f.source->get_id(), loc(0, 0, 1));
    // sink: source, x0, x1; source: x3, x2.
    EXPECT_EQ(f.net.sweeper->get_number_of_free_lab_inputs(f.sink), 36 - 5);
    EXPECT_TRUE(f.net.sweeper->is_sink_iterm_collapsable_check_inputs_availability(f.source, f.fanout));
}

// ---------------------------------------------------------------------------
// Slots 16, 21 and the dorrel legalization
// ---------------------------------------------------------------------------

TEST(RuveNetlistSweeper6Lut, PropagatorAndRemoverSupportPerFamilyAndFlow) {
    for (int family : {6, 27}) {
        const std::string where = std::to_string(family);
        ARITH f(family, 1, false);
        CDB_ATOM_NODE* extended = f.net.lut("extended", fn_buf_a);
        NET::tie(extended, 6, true);
        f.net.output("ext_o", NET::out(extended));
        ASSERT_NE(f.net.build(), nullptr) << where;
        MSG_CAPTURE capture;
        const bool belvick = family != 27;
        unsigned long long mask = 0;
        EXPECT_EQ(f.net.sweeper->is_node_supported_by_constant_propagator_as_sink(f.sink, &mask), belvick) << where;
        if (belvick) {
            EXPECT_EQ(mask, 0x0000C3E100006A9Dull) << where;  // the two halves of the stored mask
        }
        EXPECT_FALSE(f.net.sweeper->is_node_supported_by_constant_propagator_as_sink(extended, &mask)) << where;
        EXPECT_TRUE(f.net.sweeper->is_node_supported_by_constant_propagator_as_sink(f.source, &mask)) << where;
        // An extended-mode cell is left to the remover after placement only
        // in the belvick-style families.
        EXPECT_EQ(f.net.sweeper->is_node_supported_by_node_remover(extended), !belvick) << where;
        {
            SCOPED_FLOW flow(f.net.api->get_fsyn_expert(), 1);
            EXPECT_TRUE(f.net.sweeper->is_node_supported_by_node_remover(extended)) << where;
        }
        EXPECT_TRUE(f.net.sweeper->is_node_supported_by_node_remover(f.sink)) << where;
        EXPECT_FALSE(f.net.sweeper->is_a_kesmin_qfbk_node(f.sink)) << where;
        EXPECT_EQ(error_texts(capture), TEXTS()) << where;
    }
}

TEST(RuveNetlistSweeper6Lut, DorrelLegalizationRunsTheLegalizerAndSyncsTheHost) {
    NET net(27);
    CDB_ATOM_OTERM* a = net.input("a");
    CDB_ATOM_NODE* cell = net.lut("cell", fn_buf_a);
    NET::drive(cell, 0, a);
    net.output("o", NET::out(cell));
    ASSERT_NE(net.build(), nullptr);
    const std::vector<std::vector<bool>> before = net.truth_table();
    const int syncs = net.compile.env()->count_calls("sync_after_fsyn");
    MSG_CAPTURE capture;
    EXPECT_GE(net.sweeper->legalize_netlist(), 0);
    EXPECT_EQ(net.compile.env()->count_calls("sync_after_fsyn"), syncs + 1);
    EXPECT_EQ(net.truth_table(), before);
    EXPECT_EQ(error_texts(capture), TEXTS());

    // The belvick-style sweeper has nothing to legalize and tells no one.
    NET blv(6);
    ASSERT_NE(blv.build(), nullptr);
    const int blv_syncs = blv.compile.env()->count_calls("sync_after_fsyn");
    EXPECT_EQ(blv.sweeper->legalize_netlist(), 0);
    EXPECT_EQ(blv.compile.env()->count_calls("sync_after_fsyn"), blv_syncs);
}

}  // namespace
