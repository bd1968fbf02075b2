// Resynthesis by Boolean division: parameters and defaults, family
// operations, interval covers and their cache, masks, division weights and
// bounds, and the single-node entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <set>

#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_resyn_4lut.h"
#include "db/ruve/ruve_resyn_blv_style.h"
#include "db/ruve/ruve_resyn_dzl.h"
#include "db/ruve/ruve_resyn_ksm.h"
#include "db/ruve/ruve_resyn_szr_style.h"
#include "db/ruve/ruve_version.h"
#include "suite/cfg/cfg.h"
#include "suite/cut/cut.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_log_spy.h"
#include "tests/ruve/ruve_parameter_table.h"
#include "tests/ruve/ruve_resyn_test_support.h"
#include "tests/scoped_temp_cwd.h"

using physopt_test::SCOPED_TEMP_CWD;
using ruve_resyn_test::RESYN_OBJECT;
using ruve_resyn_test::TIMED_ENGINE;

namespace {

// Compares whole lines, not substrings, so a trace message must match to the last character. Tests
// that need just a prefix use lines_starting_with instead.
bool has_line(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// A timed engine over a register -> LUT -> register chain.
std::unique_ptr<TIMED_ENGINE> chain_engine(int family) {
    // The builder captures the family by value, so the closure does not depend on the lifetime of
    // chain_engine's parameter.
    return std::make_unique<TIMED_ENGINE>(
        family, [family](CDB_ATOM_NETLIST* netlist) { ruve_timing_test::CHAIN chain(netlist, family, "top|"); });
}

// The value a RESYN holds for each key of the table with a number default:
// the guard below and the comparison read this one list.
using RESYN_GETTER = std::function<double(const RUVE_RESYN*)>;
// Integer and flag getters are cast to double so that one signature serves the whole list and each
// value compares directly with the table's number. The list is a function-local static: it is
// built on the first call, and the returned reference stays valid for later tests.
const std::vector<std::pair<std::string, RESYN_GETTER>>& resyn_keys_held() {
    static const std::vector<std::pair<std::string, RESYN_GETTER>> held = {
        {"DFR", [](const RUVE_RESYN* r) { return r->get_duplicate_fr(); }},
        {"NFR", [](const RUVE_RESYN* r) { return r->get_noise_fr(); }},
        {"AFRB", [](const RUVE_RESYN* r) { return r->get_tradeoff_fr_bgn(); }},
        {"AFRE", [](const RUVE_RESYN* r) { return r->get_tradeoff_fr_end(); }},
        {"ASRN", [](const RUVE_RESYN* r) { return r->get_tradeoff_sr_min(); }},
        {"ASRX", [](const RUVE_RESYN* r) { return r->get_tradeoff_sr_max(); }},
        {"ME", [](const RUVE_RESYN* r) { return double(r->get_max_expansions()); }},
        {"MV", [](const RUVE_RESYN* r) { return double(r->get_max_vars()); }},
        {"ML", [](const RUVE_RESYN* r) { return double(r->get_max_literals()); }},
        {"KSRB", [](const RUVE_RESYN* r) { return double(r->get_knock_var_base()); }},
        {"KSRM0", [](const RUVE_RESYN* r) { return r->get_knock_var_mult0(); }},
        {"KSRM1", [](const RUVE_RESYN* r) { return r->get_knock_var_mult1(); }},
        {"ABB", [](const RUVE_RESYN* r) { return double(r->get_area_bound_bgn()); }},
        {"ABE", [](const RUVE_RESYN* r) { return double(r->get_area_bound_end()); }},
        {"SSR", [](const RUVE_RESYN* r) { return r->get_default_stage_sr(); }},
        {"RTM_AWARE", [](const RUVE_RESYN* r) { return r->is_rtm_aware() ? 1.0 : 0.0; }},
    };
    return held;
}

}  // namespace

// ---------------------------------------------------------------------------
// Frame and parameters
// ---------------------------------------------------------------------------

TEST(RuveResynFrame, TheFamilyRowComparesEveryKeyWithANumberDefault) {
    // The check runs in one direction: a key with a number default in the table but no getter
    // above fails here. An extra getter is not noticed by this test.
    std::set<std::string> compared;
    for (const auto& key : resyn_keys_held()) compared.insert(key.first);
    for (const std::string& key : ruve_test::keys_with_number_defaults("RESYN"))
        EXPECT_TRUE(compared.count(key)) << "RESYN " << key << ": a row EmptyParameterStringGivesTheFamilyRow does not compare";
}

// Each family's RESYN holds what the key table gives the family when no key
// is given ("2 (12, 13, 39, 51: 4)": 4 on family 12).
TEST(RuveResynFrame, EmptyParameterStringGivesTheFamilyRow) {
    struct ROW {
        int family;
        int ports;
    };
    std::vector<ROW> rows;
    // Rows come from the supported-family list, so a family added there is tested without an edit
    // here. It is expected to have 6 data ports unless it is also named in this condition;
    // families 12, 13, 39 and 51 expect 4.
    for (int family : ruve_supported_families())
        rows.push_back({family, family == 12 || family == 13 || family == 39 || family == 51 ? 4 : 6});
    for (const auto& row : rows) {
        SCOPED_TRACE("family " + std::to_string(row.family));
        SCOPED_TEMP_CWD cwd(true);
        MSG_CAPTURE capture;
        auto engine = chain_engine(row.family);
        // A fatal assertion leaves the whole test function, so a family whose engine cannot be
        // built also ends the check of the families after it.
        ASSERT_TRUE(engine->ok);
        RESYN_OBJECT object(engine->api, "");
        ASSERT_NE(object.resyn, nullptr);
        RUVE_RESYN* r = object.resyn;
        for (const auto& key : resyn_keys_held())
            EXPECT_DOUBLE_EQ(key.second(r), ruve_test::table_default("RESYN", key.first.c_str(), row.family))
                << "RESYN " << key.first;
        EXPECT_EQ(r->get_num_data_ports(), row.ports);
        EXPECT_FALSE(r->is_placeholder());
        // Each starting value differs from the result expected below, including the two zeros (icp
        // and fom), so an output that init_algo or start_pass leaves unwritten fails the test.
        int np = -1, ni = -1, hci = -1;
        e_ALGO_BOOL icp = -1, restore = -1;
        double fom = -1.0;
        r->init_algo(np, icp, fom, restore);
        r->start_pass(0, ni, hci);
        EXPECT_EQ(np, 1);
        EXPECT_EQ(ni, 3);
        EXPECT_EQ(hci, 3);
        EXPECT_EQ(restore, 1);
        EXPECT_EQ(icp, 0);
        EXPECT_EQ(fom, 0.0);
        EXPECT_EQ(r->get_slack_ratio_threshold(), 0.125);
        EXPECT_EQ(r->get_shortname(), "RESYN");
        EXPECT_EQ(r->get_gui_name(), "combinational resynthesis using boolean division");
        EXPECT_TRUE(r->use_incremental_timing_estimation());
        EXPECT_TRUE(r->xicp_modify_dest_node_on_modify_edge());
        // The device arcs the stage delay reads exist: no "lut_delay >= 0".
        EXPECT_TRUE(capture.internal_errors().empty()) << ruve_test::error_texts(capture).front();
    }
}

// Checks the device arcs one by one, so a missing or zero delay is reported with its family and
// port instead of showing up later as a wrong stage delay. The first loop builds a fresh engine
// for each of its 8 * 4 = 32 combinations.
TEST(RuveResynFrame, DeviceDelaysOfTheStageDelayArePositive) {
    for (int family : {6, 12, 13, 38, 39, 43, 45, 46})
        for (int port = 13; port <= 16; ++port) {
            auto engine = chain_engine(family);
            ASSERT_TRUE(engine->ok);
            EXPECT_GT(engine->engine->timing->get_internal_delay(503, port, DB_COMB_OUT), 0)
                << "family " << family << " port " << port;
        }
    // Family 51 is queried apart from the loop above because it takes a different first argument
    // and just the ports 13 and 14.
    for (int port : {13, 14}) {
        auto engine = chain_engine(51);
        EXPECT_GT(engine->engine->timing->get_internal_delay(7, port, DB_COMB_OUT), 0) << "port " << port;
    }
    // Family 27 answers through its own accessor, which takes no port, so one positive value is
    // enough here.
    auto dorrel = chain_engine(27);
    EXPECT_GT(dorrel->engine->timing->get_dorrel_internal_delay(), 0);
}

TEST(RuveResynFrame, BelvickStageDelayWithoutInterconnectIsTheWeightedLutDelay) {
    MSG_CAPTURE capture;
    auto engine = chain_engine(6);
    ASSERT_TRUE(engine->ok);
    int avg = -1, comb_avg = -1;
    engine->engine->timing->get_annotated_ic_delays(&avg, &comb_avg);
    // Precondition of the comparison below: the expected value has no interconnect term, so it can
    // match only while the average combinational interconnect delay is 0. A chain that gave
    // another average must stop here rather than fail on the formula.
    ASSERT_EQ(comb_avg, 0);
    RESYN_OBJECT object(engine->api, "");
    RUVE_TIMING* t = engine->engine->timing;
    // Port 15 weighs four times as much as port 16. With delays of 100 and 200 the result would be
    // (4 * 100 + 200) / 5 = 120. The factor 4.0 keeps the division in floating point, so no
    // fraction is lost.
    EXPECT_DOUBLE_EQ(object.resyn->get_stage_delay(),
                     (4.0 * t->get_internal_delay(503, 15, DB_COMB_OUT) + t->get_internal_delay(503, 16, DB_COMB_OUT)) / 5);
}

TEST(RuveResynFrame, ParameterKeysAndModes) {
    SCOPED_TEMP_CWD cwd(true);
    CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
    ruve_test::TRACE_CAPTURE trace;
    auto engine = chain_engine(12);
    ASSERT_TRUE(engine->ok);
    {
        // Keys are written as NAME=value and joined by colons. SSD replaces the computed stage
        // delay outright, and the change is traced with three decimals, which the exact line match
        // below relies on.
        RESYN_OBJECT object(engine->api, "KSRM0=2.5:SSD=250:SRT=-1.0");
        EXPECT_EQ(object.resyn->get_knock_var_mult0(), 2.5);
        EXPECT_EQ(object.resyn->get_stage_delay(), 250.0);
        EXPECT_TRUE(has_line(trace.lines(), "stage delay changed to 250.000"));
        // The threshold is read after the pass has been set up. With SRT=-1.0 in the string it
        // still reads 0.125, the same value an empty parameter string gives, so the negative
        // number is not taken over.
        object.init_pass();
        EXPECT_EQ(object.resyn->get_slack_ratio_threshold(), 0.125);
    }
    // Of these four strings, the value 1 alone turns the mode on. A 2, an empty value and a
    // missing key all leave it off, so the key is not a test for "non-zero" or "present".
    const struct {
        const char* text;
        bool on;
    } modes[] = {{"RTM_AWARE=2", false}, {"RTM_AWARE=", false}, {"", false}, {"RTM_AWARE=1", true}};
    for (const auto& mode : modes) {
        // The capture must exist before the object, because the banner is written while the object
        // is being constructed. A new capture per mode also starts the line counts at zero.
        ruve_test::TRACE_CAPTURE banner;
        RESYN_OBJECT object(engine->api, mode.text);
        EXPECT_EQ(object.resyn->is_rtm_aware(), mode.on) << mode.text;
        EXPECT_EQ(banner.lines_starting_with("* Running in RETIMING AWARE MODE *").size(), mode.on ? 1u : 0u);
        // The banner is a title between two rows of asterisks. The title begins with one asterisk
        // and a space, so it does not match this prefix and the count is 2, not 3.
        EXPECT_EQ(banner.lines_starting_with("**********************************").size(), mode.on ? 2u : 0u);
    }
    {
        // Set before the object is created and init_algo is called, so that both see the option.
        // The given area bounds then read back ten times larger (1 becomes 10, 2 becomes 20), both
        // slack ratio limits become 1.0, and the figure of merit starts at a huge negative number
        // instead of the usual 0.
        CFG_SCOPED_OVERRIDE everything("fsyn_resyn_do_everything", "on");
        ruve_test::TRACE_CAPTURE lines;
        RESYN_OBJECT object(engine->api, "ABB=1:ABE=2");
        int np = -1;
        e_ALGO_BOOL icp = -1, restore = -1;
        double fom = -1.0;
        object.resyn->init_algo(np, icp, fom, restore);
        EXPECT_EQ(object.resyn->get_area_bound_bgn(), 10);
        EXPECT_EQ(object.resyn->get_area_bound_end(), 20);
        EXPECT_EQ(object.resyn->get_tradeoff_sr_min(), 1.0);
        EXPECT_EQ(object.resyn->get_tradeoff_sr_max(), 1.0);
        EXPECT_EQ(fom, -99999999.0);
        EXPECT_TRUE(has_line(lines.lines(), "Putting resyn in 'do everything' mode."));
        EXPECT_TRUE(has_line(lines.lines(), "WARNING: This will almost certainly hurt QoR!"));
    }
}

// The label is the ratio times 100, cut to an integer and held within 0 to 99: 0.505 gives 50,
// 0.075 gives 7, and 1.0 would give 100 but is held at 99. The 1e300 cases require the limits to
// be applied before the conversion, since converting a double that does not fit an int is
// undefined in C++.
TEST(RuveResynFrame, SlackRatioLabels) {
    const struct {
        double sr;
        int label;
    } cases[] = {{1.0, 99}, {0.999, 99}, {0.505, 50}, {-0.2, 0}, {0.075, 7}, {25.0, 99}, {-1e300, 0}, {1e300, 99}};
    for (const auto& c : cases) EXPECT_EQ(RUVE_RESYN::sr_to_2int(c.sr), c.label) << c.sr;
}

// The hit ratio is traced when a RESYN object is destroyed, so both objects live in inner blocks
// that close before the trace is read.
TEST(RuveResynFrame, CacheHitLineOnlyAfterLookups) {
    CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
    ruve_test::TRACE_CAPTURE trace;
    auto engine = chain_engine(12);
    ASSERT_TRUE(engine->ok);
    { RESYN_OBJECT idle(engine->api, ""); }
    // Without a lookup there is no ratio to form (it would be 0 / 0), so the line must be missing
    // altogether rather than show a zero.
    EXPECT_TRUE(trace.lines_starting_with("cache hit:").empty());
    {
        RESYN_OBJECT used(engine->api, "");
        BDD_VBDD_MGR* m = used.resyn->get_bdd_mgr();
        int cubes = 0, literals = 0;
        // The first call makes three lookups, none of them a hit, and the second makes one that
        // hits. That is 1 hit in 4 lookups, hence 0.25.
        used.resyn->div_cover_icof(m->ithvar(0), m->ithvar(0), &cubes, &literals);
        used.resyn->div_cover_icof(m->ithvar(0), m->ithvar(0), &cubes, &literals);
    }
    // [x, x] looks up itself and its two cofactors; the repeat is a hit.
    EXPECT_EQ(trace.lines_starting_with("cache hit:"), std::vector<std::string>{"cache hit: 0.25"});
}

// ---------------------------------------------------------------------------
// Covers, cache slots and masks
// ---------------------------------------------------------------------------

TEST(RuveResynCover, IntervalCoversWithCubesAndLiterals) {
    auto engine = chain_engine(12);
    ASSERT_TRUE(engine->ok);
    RESYN_OBJECT object(engine->api, "");
    RUVE_RESYN* r = object.resyn;
    BDD_VBDD_MGR* m = r->get_bdd_mgr();
    const BDD_VBDD x = m->ithvar(0), y = m->ithvar(1);
    // A cover may be any function between lower and upper, and the freedom in between is what
    // saves literals: [x & y, x] is covered by x with 1 literal, while the exact [x & y] needs 2.
    // The constant true counts as one cube without literals, the constant false as no cube at all.
    // x ^ y needs two cubes of two literals each, so 4.
    const struct {
        const char* name;
        BDD_VBDD lower, upper, cover;
        int cubes, literals;
    } cases[] = {
        {"[false, x]", m->false_bdd(), x, m->false_bdd(), 0, 0},
        {"[x, true]", x, m->true_bdd(), m->true_bdd(), 1, 0},
        {"[x, x]", x, x, x, 1, 1},
        {"[x | y]", x | y, x | y, x | y, 2, 2},
        {"[x & y]", x & y, x & y, x & y, 1, 2},
        {"[x & y, x]", x & y, x, x, 1, 1},
        {"[x ^ y]", x ^ y, x ^ y, x ^ y, 2, 4},
    };
    for (const auto& c : cases) {
        // The first round computes the cover, the second asks for the same interval again. Cubes
        // and literals are reset to -1 in both rounds, so a cache hit has to deliver the two
        // counts as well as the function.
        for (int round = 0; round < 2; ++round) {
            const int hits = r->get_cache_hits();
            int cubes = -1, literals = -1;
            const BDD_VBDD cover = r->div_cover_icof(c.lower, c.upper, &cubes, &literals);
            EXPECT_TRUE(cover == c.cover) << c.name;
            EXPECT_EQ(cubes, c.cubes) << c.name;
            EXPECT_EQ(literals, c.literals) << c.name;
            // The repeated request is answered from the cache.
            if (round == 1) {
                // The count rises by exactly one: the hit at the top answers the request, and no
                // cofactor is looked up again. This also holds for [false, x], whose cover is
                // constant. Hits are not checked in the first round, because all cases share one
                // cache and an earlier case may already have stored a sub-interval.
                EXPECT_EQ(r->get_cache_hits(), hits + 1) << c.name;
            }
        }
    }
}

// The fixed pairs pin the hash values themselves; the loop then checks the range at the extremes
// of int. A remainder in C++ takes the sign of the dividend, so a negative sum or product must not
// reach the table as a plain remainder, or the index would fall before its start.
TEST(RuveResynCover, CacheSlotStaysInTheTable) {
    EXPECT_EQ(RUVE_RESYN::div_cover_cache_slot(2147483647, 5), 7429);
    EXPECT_EQ(RUVE_RESYN::div_cover_cache_slot(123456, 654321), 8105);
    EXPECT_EQ(RUVE_RESYN::div_cover_cache_slot(0, 1), 1);
    // The smallest int is written as -2147483647 - 1 because the literal 2147483648 does not fit
    // an int. Its negation does not fit either, so it is the hard case for code that drops the
    // sign.
    for (int id : {-1, -2147483647 - 1, 2147483647}) {
        const int slot = RUVE_RESYN::div_cover_cache_slot(id, id);
        EXPECT_GE(slot, 0);
        EXPECT_LT(slot, RUVE_RESYN::COVER_CACHE_SIZE);
    }
}

// In a mask, bit j holds the function's value for the input combination j, with input 0 as the
// lowest bit of j. Family 12 yields 16-bit masks, families 27 and 6 yield 64-bit ones, and in
// family 6 the inputs arrive inverted, which mirrors the pattern.
TEST(RuveResynCover, MasksFromBdds) {
    for (int family : {12, 27, 6}) {
        auto engine = chain_engine(family);
        ASSERT_TRUE(engine->ok);
        RESYN_OBJECT object(engine->api, "");
        RUVE_RESYN* r = object.resyn;
        BDD_VBDD_MGR* m = r->get_bdd_mgr();
        const bool inverted = family == 6;
        const bool six = family != 12;
        // The position of a variable in the list is the LUT input it is placed on, so {3} puts
        // variable 3 on input 0. The value starts at zero, because bits are set in what the caller
        // passes in.
        auto mask = [&](const BDD_VBDD& f, const std::vector<int>& vars) {
            uint64_t value = 0;
            r->create_mask_rec(f, vars, 0, &value, 0);
            return value;
        };
        SCOPED_TRACE("family " + std::to_string(family));
        if (!six) {
            // Input 0 is 1 at the odd positions, so each group of four bits reads 1010, or A.
            // Unused inputs do not matter, and the group repeats across the mask.
            EXPECT_EQ(mask(m->ithvar(0), {0}), 0xAAAAu);
            EXPECT_EQ(mask(m->true_bdd(), {}), 0xFFFFu);
        } else {
            EXPECT_EQ(mask(m->true_bdd(), {}), ~uint64_t(0));
            // Both inputs are 1 at position 3 of each group of four, which gives 8. With inverted
            // inputs the same case arrives as position 0, which gives 1. For the single variable
            // below, A turns into 5 in the same way.
            EXPECT_EQ(mask(m->ithvar(0) & m->ithvar(1), {0, 1}),
                      inverted ? 0x1111111111111111ull : 0x8888888888888888ull);
            EXPECT_EQ(mask(m->ithvar(0), {0}), inverted ? 0x5555555555555555ull : 0xAAAAAAAAAAAAAAAAull);
        }
        EXPECT_EQ(mask(m->false_bdd(), {}), 0u);
        // A variable that is not the function's top input repeats the pattern.
        EXPECT_EQ(mask(m->ithvar(3), {3}), mask(m->ithvar(0), {0}));
    }
}

// ---------------------------------------------------------------------------
// Division
// ---------------------------------------------------------------------------

TEST(RuveResynDivision, AreaLowerBoundAndKnockWeights) {
    auto engine = chain_engine(12);
    ASSERT_TRUE(engine->ok);
    {
        RESYN_OBJECT object(engine->api, "KSRB=5:KSRM0=5:KSRM1=20");
        RUVE_RESYN* r = object.resyn;
        r->get_div_data()->available_ports = 4;
        // With 4 ports the argument is m + 7: 8 gives 1, 9 to 11 give 2, and 12 to 14 give 3. The
        // bound thus grows by one for every three more in this range, one less than the number of
        // ports.
        const int expected[] = {1, 2, 2, 2, 3, 3, 3};
        for (int m = 1; m <= 7; ++m) EXPECT_EQ(r->div_area_lower_bound(m + 4 + 4 - 1), expected[m - 1]) << m;
        // Small arguments do not take the bound below 1.
        EXPECT_EQ(r->div_area_lower_bound(4), 1);
        r->set_stage_sr(0.1);
        r->set_root_sr(0.0);
        r->set_timing_driven(true);
        // The values follow 5 + 20 * (1 - (o - root) / (5 * stage)), with the bracket held within
        // 0 to 1. Here 5 * 0.1 = 0.5 is the scale: o = 0.125 gives 5 + 20 * 0.75 = 20, and o =
        // 0.25 gives 15. From 0.5 upwards just the base 5 is left, and a ratio below the root's
        // stays at the full 25.
        const struct {
            double o;
            int weight;
        } weights[] = {{0.0, 25}, {0.125, 20}, {0.25, 15}, {0.5, 5}, {0.9, 5}, {-0.3, 25}};
        for (const auto& w : weights) EXPECT_EQ(r->div_knock_weight(w.o), w.weight) << w.o;
        r->set_timing_driven(false);
        // Outside timing-driven mode the ratio is ignored: the same 0.0 that weighed 25 above now
        // gives the base weight 5.
        EXPECT_EQ(r->div_knock_weight(0.0), 5);
    }
    {
        // KSRM0 0: the limit of the timing term as its scale tends to 0.
        RESYN_OBJECT object(engine->api, "KSRB=5:KSRM0=0:KSRM1=20");
        RUVE_RESYN* r = object.resyn;
        r->set_stage_sr(0.1);
        r->set_root_sr(0.0);
        r->set_timing_driven(true);
        // With a scale of 0 the slope becomes a step: a ratio equal to the root's gets the full 5
        // + 20, and any positive distance, such as 0.2, gets the base alone. The formula must not
        // divide by the scale here, since 0 / 0 has no usable value.
        EXPECT_EQ(r->div_knock_weight(0.0), 25);
        EXPECT_EQ(r->div_knock_weight(0.2), 5);
    }
}

TEST(RuveResynDivision, AreaModeWithoutBaseWeightFindsNoDivisorUnlessTheCoverFits) {
    auto engine = chain_engine(12);
    ASSERT_TRUE(engine->ok);
    // In area mode the weight of a variable is the base weight alone, so KSRB=0 makes all the
    // weights zero and removing a variable gains nothing by itself.
    RESYN_OBJECT object(engine->api, "KSRB=0");
    RUVE_RESYN* r = object.resyn;
    BDD_VBDD_MGR* m = r->get_bdd_mgr();
    r->set_timing_driven(false);
    RESYN_DIV_DATA* d = r->get_div_data();
    d->available_ports = 3;
    for (int vars : {5, 4}) {
        BDD_VBDD f = m->true_bdd();
        for (int i = 0; i < vars; ++i) f &= m->ithvar(i);
        int cubes = 0;
        // Equal bounds leave no freedom, so the cover has to be the function itself.
        // div_knock_vars takes no function argument and works on this shared record, so bounds,
        // cover and literal count must all be refreshed for the same function before the call. The
        // AND gives one cube with as many literals as it has variables.
        d->lower = d->upper = f;
        d->cover = r->div_cover_icof(f, f, &cubes, &d->literals);
        int cost = -1;
        const BDD_VBDD divisor = r->div_knock_vars(&cost);
        if (vars == 5) {
            // Five variables are too many for the whole cover to serve, and zero weights offer no
            // other gain, so the reported saving is 0. The starting value -1 shows that the 0 was
            // really written.
            EXPECT_EQ(cost, 0);
        } else {
            // The whole cover is the divisor: its saving is kept while
            // trimming moves variables out of it.
            EXPECT_EQ(cost, 3);
            EXPECT_LT(divisor.support_size(), 4);
        }
    }
    // Starts at 0 so that the 1.0 expected below must have been written by the call.
    double sr = 0;
    r->div_timing(m->ithvar(0), &sr);  // no variable table: every ratio reads 1.0
    EXPECT_EQ(sr, 1.0);
}

// ---------------------------------------------------------------------------
// Family operations
// ---------------------------------------------------------------------------

TEST(RuveResynFamily, KesminPortsFeedbackAndDataInputC) {
    SCOPED_TEMP_CWD cwd(true);
    MSG_CAPTURE capture;
    // Declared outside the builder because it assigns them by reference; the checks after the
    // engine is built use the same atoms.
    CDB_ATOM_NODE *plain = nullptr, *sdata = nullptr, *qfbk = nullptr, *src = nullptr;
    TIMED_ENGINE engine(51, [&](CDB_ATOM_NETLIST* netlist) {
        src = ruve_test::make_comb(netlist, 51, "top|src");
        plain = ruve_test::make_comb(netlist, 51, "top|plain");
        sdata = ruve_test::make_comb(netlist, 51, "top|sdata");
        qfbk = ruve_test::make_comb(netlist, 51, "top|qfbk");
        ruve_test::connect(src, DB_COMB_OUT, plain, DB_DATA_A);
        ruve_test::connect(src, DB_COMB_OUT, sdata, DB_DATA_A);
        CDB_ATOM_ITERM* c = ruve_test::connect(src, DB_COMB_OUT, sdata, DB_DATA_C);
        // This one terminal now serves two purposes, LUT input C and the register's synchronous
        // data. The disconnect checks further down depend on that double use.
        c->set_usage_as(DB_SYNCH_DATA);
        ruve_test::connect(src, DB_COMB_OUT, qfbk, DB_DATA_A);
        qfbk->set_bit(CDB_ATOM_BIT_QFBK);
    });
    ASSERT_TRUE(engine.ok);
    RESYN_OBJECT object(engine.api, "");
    RUVE_RESYN* r = object.resyn;
    ASSERT_NE(dynamic_cast<RUVE_RESYN_KSM*>(r), nullptr);
    EXPECT_EQ(r->count_available_ports(plain), 4);
    // Input C is taken by the register's data, which leaves 3 of the 4 ports for logic.
    EXPECT_EQ(r->count_available_ports(sdata), 3);
    EXPECT_TRUE(r->set_dont_use_c(sdata, 3));
    // Must be asked before set_dont_use_c, which clears the feedback bit on this node and so
    // changes the answer's basis.
    EXPECT_TRUE(r->is_qfbk_node(qfbk));
    // The call has a side effect besides its result: for the feedback node it frees input C by
    // clearing the feedback bit and marking C as data, then reports that C may be used.
    EXPECT_FALSE(r->set_dont_use_c(qfbk, 4));
    EXPECT_FALSE(qfbk->test_bit(CDB_ATOM_BIT_QFBK));
    EXPECT_TRUE(qfbk->test_bit(CDB_ATOM_BIT_DATAC_IS_DATA));
    // Data input C that also carries the register's data keeps its source.
    CDB_ATOM_ITERM* c = sdata->get_input_term_by_type(DB_DATA_C, 0);
    // Removes the LUT's use of the terminal and nothing more. Dropping the source as well would
    // cut off the register's data, which comes through the same terminal.
    r->disconnect_iterm(c, 2);
    EXPECT_TRUE(c->get_source() != nullptr);
    EXPECT_FALSE(c->is_used_as(DB_DATA_C));
    EXPECT_TRUE(c->is_used_as(DB_SYNCH_DATA));
    CDB_ATOM_ITERM* a = sdata->get_input_term_by_type(DB_DATA_A, 0);
    // Input A has no second use, so here the connection itself goes away.
    r->disconnect_iterm(a, 1);
    EXPECT_EQ(a->get_source(), nullptr);
    // The text after << is evaluated only when the expectation fails, so front() is not called
    // while there are no errors.
    EXPECT_TRUE(capture.internal_errors().empty()) << ruve_test::error_texts(capture).front();
}

TEST(RuveResynFamily, RootsByClass) {
    const int families[] = {12, 27, 6};
    for (int family : families) {
        SCOPED_TRACE("family " + std::to_string(family));
        SCOPED_TEMP_CWD cwd(true);
        CDB_ATOM_NODE *plain = nullptr, *extended = nullptr, *carry = nullptr, *latch = nullptr, *reg = nullptr,
                      *src = nullptr, *inverted = nullptr;
        TIMED_ENGINE engine(family, [&](CDB_ATOM_NETLIST* netlist) {
            using namespace ruve_test;
            src = make_comb(netlist, family, "top|src");
            reg = make_ff(netlist, family, "top|reg");
            plain = make_comb(netlist, family, "top|plain");
            extended = make_comb(netlist, family, "top|extended");
            carry = make_comb(netlist, family, "top|carry");
            latch = make_comb(netlist, family, "top|latch");
            inverted = make_comb(netlist, family, "top|inverted");
            // All five combinational atoms get a driven input A, so they differ only in the
            // feature added afterwards. The inversion below also needs this terminal to exist
            // first.
            for (CDB_ATOM_NODE* n : {plain, extended, carry, latch, inverted}) connect(src, DB_COMB_OUT, n, DB_DATA_A);
            // Input G is left out for family 12, where this atom stays an ordinary LUT and is not
            // checked.
            if (family != 12) connect(src, DB_COMB_OUT, extended, DB_DATA_G);
            connect(src, DB_COMB_OUT, carry, DB_CARRY_IN);
            inverted->get_input_term_by_type(DB_DATA_A, 0)->set_invert();
            CDB_ATOM_LATCH_INFO info;
            info.set_full_latch_info(DB_DATA_A, DB_MAX_INPUT_PORT_TYPE, DB_DATA_B, DB_MAX_INPUT_PORT_TYPE,
                                     DB_COMB_OUT, CDB_LATCH_ENABLE_MODE_ENUM(1));
            cut_set_atom_latch_info(latch, &info);
        });
        ASSERT_TRUE(engine.ok);
        RESYN_OBJECT object(engine.api, "");
        RUVE_RESYN* r = object.resyn;
        // Two questions of different strictness: whether the atom holds a LUT of the right kind,
        // and whether it can also be the root of a resynthesis. The inverted atom passes the first
        // and fails the second, as does the extended one in family 27.
        EXPECT_TRUE(r->contains_resynth_lut(plain));
        EXPECT_TRUE(r->can_be_resynth_root(plain));
        EXPECT_FALSE(r->contains_resynth_lut(reg));
        EXPECT_FALSE(r->contains_resynth_lut(carry));
        // The dorrel class does not test latches.
        EXPECT_EQ(r->contains_resynth_lut(latch), family == 27);
        if (family != 12) {
            EXPECT_EQ(r->contains_resynth_lut(extended), family == 27);
            EXPECT_FALSE(r->can_be_resynth_root(extended));  // input G is not modelled
        }
        EXPECT_TRUE(r->contains_resynth_lut(inverted));
        EXPECT_FALSE(r->can_be_resynth_root(inverted));  // an inverted driven input is not modelled
        EXPECT_EQ(r->are_lut_inputs_inverted(), family == 6);
    }
}

TEST(RuveResynFamily, DorrelLegalityAsksTheLegalizerFromFiveInputs) {
    auto engine = chain_engine(27);
    ASSERT_TRUE(engine->ok);
    RESYN_OBJECT object(engine->api, "");
    RUVE_RESYN* r = object.resyn;
    BDD_VBDD_MGR* m = r->get_bdd_mgr();
    BDD_VBDD four = m->true_bdd(), five = m->true_bdd();
    // At this point five holds just variable 4, since the loop sends variables 0 to 3 into four.
    // The next line joins them into the AND of all five.
    for (int i = 0; i < 5; ++i) (i < 4 ? four : five) &= m->ithvar(i);
    five &= four;
    CUT_ATOM_DORREL_LEGALIZER* legalizer = engine->api->get_atom_legalizer();
    legalizer->add_rejected_lutmask(0x8000800080008000ull);  // AND of inputs 0 .. 3 as a 6-input mask
    // Accepted although exactly this mask was registered as rejected, which shows that the
    // legalizer is not consulted for four inputs. The five-input function is accepted next because
    // its mask is not refused yet.
    EXPECT_TRUE(r->is_fn_legal_for_lut(four, {0, 1, 2, 3}));
    EXPECT_TRUE(r->is_fn_legal_for_lut(five, {0, 1, 2, 3, 4}));
    uint64_t mask = 0;
    r->create_mask_rec(five, {0, 1, 2, 3, 4}, 0, &mask, 0);
    // Every rotation of the inputs (input q on port q - rot) refused.
    for (int rot = 0; rot < 6; ++rot) {
        // Moves each set bit of the mask to the position it has after the inputs are rotated;
        // adding 6 keeps the remainder from going negative. The mask has bits 31 and 63 set. For
        // rot = 1, input 0 goes to port 5 and inputs 1 to 4 to ports 0 to 3, so bit 31 moves to 32
        // + 15 = 47 while bit 63 stays.
        uint64_t rotated = 0;
        for (int j = 0; j < 64; ++j) {
            int to = 0;
            for (int q = 0; q < 6; ++q)
                if ((j >> q) & 1) to |= 1 << ((q - rot + 6) % 6);
            if ((mask >> j) & 1) rotated |= uint64_t(1) << to;
        }
        legalizer->add_rejected_lutmask(rotated);
    }
    // Rotation 0 is among the six registered masks, so neither the plain placement nor a rotated
    // one is left to accept.
    EXPECT_FALSE(r->is_fn_legal_for_lut(five, {0, 1, 2, 3, 4}));
}

TEST(RuveResynFamily, FourLutFlagResetIsAnUnloggedBitEdit) {
    auto engine = chain_engine(12);
    ASSERT_TRUE(engine->ok);
    CDB_ATOM_NODE* lut = ruve_timing_test::atom_named(engine->api->get_atom_netlist(), "lut");
    ASSERT_NE(lut, nullptr);
    {
        MSG_CAPTURE capture;
        RESYN_OBJECT object(engine->api, "");
        // Cleared by hand first, so that finding the bit set afterwards proves reset_lut_flags did
        // it.
        lut->clear_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
        object.resyn->reset_lut_flags(lut);
        EXPECT_TRUE(lut->test_bit(CDB_ATOM_BIT_DATAC_IS_DATA));
        EXPECT_TRUE(capture.internal_errors().empty());
    }
    RUVE_CDB_INTERFACE* saved = engine->api->m_fsyn_cdb_interface;
    ruve_test::RUVE_LOG_SPY spy(engine->api);
    RUVE_CDB_INTERFACE logging(true, &spy);
    // The engine now points at an object on this test's stack. The original pointer has to be put
    // back before that object dies, because the engine was declared earlier and is destroyed
    // later. The checks in between are EXPECTs, which do not leave the function, so the restore is
    // reached even when one fails.
    engine->api->m_fsyn_cdb_interface = &logging;
    {
        MSG_CAPTURE capture;
        RESYN_OBJECT object(engine->api, "");
        lut->clear_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
        object.resyn->reset_lut_flags(lut);
        EXPECT_TRUE(lut->test_bit(CDB_ATOM_BIT_DATAC_IS_DATA));
        EXPECT_EQ(capture.internal_error_count("This function is not yet implemented and should never have to be logged"),
                  1);
    }
    engine->api->m_fsyn_cdb_interface = saved;
}

// ---------------------------------------------------------------------------
// Single-node entry
// ---------------------------------------------------------------------------

TEST(RuveResynSingleNode, UnknownIdAndRegisterAreRefused) {
    CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
    ruve_test::TRACE_CAPTURE trace;
    MSG_CAPTURE capture;
    auto engine = chain_engine(12);
    ASSERT_TRUE(engine->ok);
    CDB_ATOM_NODE* reg = ruve_timing_test::atom_named(engine->api->get_atom_netlist(), "r1");
    ASSERT_NE(reg, nullptr);
    RESYN_OBJECT object(engine->api, "");
    // Neither refusal is an internal error: an unknown id and an unsuitable atom return false and
    // leave a trace line. The two messages differ, so both calls can share one capture.
    EXPECT_FALSE(object.resyn->resynthesize_single_node(987654));
    EXPECT_TRUE(has_line(trace.lines(), "Atom not found."));
    // This id does belong to an atom, so the lookup succeeds and it is the node checks that refuse
    // the register.
    EXPECT_FALSE(object.resyn->resynthesize_single_node(reg->get_id()));
    EXPECT_TRUE(has_line(trace.lines(), "Unable to resynthesize. Node checks failed."));
    EXPECT_TRUE(capture.internal_errors().empty());
}
