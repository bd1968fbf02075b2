// Resynthesis by Boolean division: the iteration's thresholds, area bounds,
// stage slack ratio, acceptance and guard band; cone expansion (variables,
// constants, limits); building without a node factory and without a LAB.
#include <gtest/gtest.h>

#include <algorithm>

#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_resyn.h"
#include "suite/cfg/cfg.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_resyn_test_support.h"
#include "tests/scoped_temp_cwd.h"

using physopt_test::SCOPED_TEMP_CWD;
using ruve_resyn_test::CONE;
using ruve_resyn_test::RESYN_OBJECT;
using ruve_resyn_test::TIMED_ENGINE;

namespace {

bool iteration_has_line(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// Reads 0 for a node without a combinational output and also for a LUT output that nothing uses,
// which is why the tests below give their LUTs a register to drive.
uint64_t iteration_mask_of(const CDB_ATOM_NODE* node) {
    const CDB_ATOM_OTERM* out = node->get_output_term_by_type(DB_COMB_OUT, 0);
    return out ? out->get_lutmask().get_value() : 0;
}

// The names of the cells driving `node`'s data inputs ("new" for a cell the
// resynthesis made).
std::string iteration_readers(CDB_ATOM_NODE* node, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        CDB_ATOM_ITERM* t = node->get_input_term_by_type(DB_INPUT_PORT_TYPE(DB_DATA_A + i), 0);
        // A missing or unconnected pin leaves this null and reads "open", so a name is taken just
        // from a real driver.
        CDB_ATOM_NODE* src = t && t->get_source() ? t->get_source()->get_my_node() : nullptr;
        std::string name = src ? src->get_instance_name()->get_hpath_to_root() : "open";
        // When there is no '|', npos + 1 wraps to 0 and the name is kept whole.
        name = name.substr(name.rfind('|') + 1);
        text += (i ? " " : "") + (name.find("_RESYN") != std::string::npos ? std::string("new") : name);
    }
    return text;
}

// Keeps the whole path, not just the last part, and adds "_reg": "top|p" becomes "top|p_reg". It
// names the register behind a LUT, so two LUTs with different paths get different registers.
std::string leaf_name(CDB_ATOM_NODE* node) { return node->get_instance_name()->get_hpath_to_root() + "_reg"; }

// Finds cells by the "_RESYN" mark in their path and returns them in netlist order. Names given by
// a fixture must therefore not contain that mark.
std::vector<CDB_ATOM_NODE*> new_cells(CDB_ATOM_NETLIST* netlist) {
    std::vector<CDB_ATOM_NODE*> cells;
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
        if ((*it)->get_instance_name()->get_hpath_to_root().find("_RESYN") != std::string::npos) cells.push_back(*it);
    return cells;
}

// A register feeding `count` buffer LUTs l0 .. l<count-1>, each into a
// register; the edge into l<i> gets ratio i / count and slack -1000.
struct FAN {
    // The build callback fills `inputs` in the order of i, and the constructor body then sets the
    // edges through those pointers. The callback is run from the body and not from an initialiser,
    // so `inputs` is already constructed when it is appended to.
    explicit FAN(int count) : count(count) {
        timed = std::make_unique<TIMED_ENGINE>(12, [&](CDB_ATOM_NETLIST* netlist) {
            using namespace ruve_test;
            CDB_ATOM_NODE* clock = make_comb(netlist, 12, "top|clk");
            CDB_ATOM_NODE* src = make_ff(netlist, 12, "top|src");
            connect(clock, DB_COMB_OUT, src, DB_CLOCK);
            for (int i = 0; i < count; ++i) {
                CDB_ATOM_NODE* lut = make_comb(netlist, 12, "top|l" + std::to_string(i));
                // 0xAAAA sets the minterms with A = 1, so the LUT passes A on and ignores its
                // other pins.
                lut->set_lutmask(CDB_LUTMASK(4, 0xAAAA), false);
                lut->set_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
                inputs.push_back(connect(src, DB_REG_OUT, lut, DB_DATA_A));
                CDB_ATOM_NODE* reg = make_ff(netlist, 12, "top|o" + std::to_string(i));
                connect(clock, DB_COMB_OUT, reg, DB_CLOCK);
                connect(lut, DB_COMB_OUT, reg, DB_REGIN);
            }
        });
        // The edges stay unset when the engine is not usable, so a test must check timed->ok
        // before it relies on the ratios.
        if (!timed->ok) return;
        // With 100 buffers the ratios run from 0.00 to 0.99 in steps of 0.01. The casts matter: an
        // integer division would give 0 for each edge.
        for (int i = 0; i < count; ++i) timed->set_edge(inputs[size_t(i)], -1000, float(i) / float(count));
    }
    int count;
    std::unique_ptr<TIMED_ENGINE> timed;
    // Points into the netlist built for `timed`; index i is the data input of l<i>.
    std::vector<CDB_ATOM_ITERM*> inputs;
};

// The threshold and area bound lines of iterations 0 .. n-1 of a pass.
std::vector<std::string> resyn_iteration_lines(RUVE_API* api, const std::string& text, int n) {
    // The threshold and the bound are read back from the trace text, so the full trace has to be
    // on before the iterations run.
    CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
    ruve_test::TRACE_CAPTURE trace;
    RESYN_OBJECT object(api, text);
    object.init_pass();
    // The pass length must be set before the first iteration, because thresholds and bounds are
    // spread from their begin to their end value over the n steps.
    object.resyn->set_num_iterations_for_test(n);
    for (int i = 0; i < n; ++i) {
        // The index picks the step within the pass: with n = 3, iteration 1 lands halfway between
        // the two ends.
        object.resyn->set_iteration_for_test(i);
        object.resyn->do_iter();
    }
    std::vector<std::string> lines = trace.lines_starting_with("using a slack ratio threshold of ");
    // Bound lines are appended after all threshold lines, each group in iteration order, so the
    // expected lists must be grouped the same way.
    for (const std::string& line : trace.lines_starting_with("using an area bound of ")) lines.push_back(line);
    return lines;
}

}  // namespace

// ---------------------------------------------------------------------------
// Iteration
// ---------------------------------------------------------------------------

TEST(RuveResynIteration, ThresholdsAndAreaBoundsOverThePass) {
    SCOPED_TEMP_CWD cwd(true);
    // With the skew off, the thresholds come out as the ratios FAN wrote, so an edge at 0.12 can
    // be expected as 0.120.
    CFG_SCOPED_OVERRIDE identity_map("fsyn_use_sr_skew", "off");
    MSG_CAPTURE capture;
    FAN fan(100);
    ASSERT_TRUE(fan.timed->ok);
    RUVE_API* api = fan.timed->api;
    // 101 logic cells (the clock LUT reads 1.0): index fraction x 101.
    const std::string t = "using a slack ratio threshold of ";
    const std::string a = "using an area bound of ";
    // AFRB and AFRE are the begin and end fractions. 0.12 x 101 is 12.12, and index 12 of the
    // sorted ratios holds 0.12; halfway, 0.09 x 101 is 9.09, and index 9 holds 0.09. ABB and ABE
    // bound the area in the same way: from 0 to 4 over three iterations gives 0, 2, 4. A pass of
    // one iteration uses the begin values, so ABB=3 with ABE=4 gives 3.
    const struct {
        std::string text;
        int n;
        std::vector<std::string> lines;
    } cases[] = {
        {"AFRB=0.12:AFRE=0.06:ABE=2", 3, {t + "0.120", t + "0.090", t + "0.060", a + "0", a + "1", a + "2"}},
        {"AFRB=0.12:AFRE=0.06:ABE=4", 3, {t + "0.120", t + "0.090", t + "0.060", a + "0", a + "2", a + "4"}},
        {"AFRB=0.12:AFRE=0.06:ABB=3:ABE=4", 1, {t + "0.120", a + "3"}},
        {"ASRN=1.0:ASRX=1.0", 1, {t + "1.000", a + "0"}},
        // User fractions outside 0 .. 1 take the ends of the sorted list.
        {"AFRB=1.0", 1, {t + "1.000", a + "0"}},
        {"AFRB=7.5", 1, {t + "1.000", a + "0"}},
        {"AFRB=-0.5", 1, {t + "0.000", a + "0"}},
        // The minimum wins when the clamps cross.
        {"AFRB=0.5:ASRX=0.2:ASRN=0.3", 1, {t + "0.300", a + "0"}},
    };
    // The cases share one netlist, but each runs with a new RESYN_OBJECT made from its own text.
    for (const auto& c : cases) EXPECT_EQ(resyn_iteration_lines(api, c.text, c.n), c.lines) << c.text;
    EXPECT_TRUE(capture.internal_errors().empty());
}

// Runs the same two roots with the guard band switched on and off. Both edges have ratio 0.0 and
// so count as critical; just their slack tells them apart.
TEST(RuveResynIteration, GuardBandSkipsRootsWithEnoughSlack) {
    SCOPED_TEMP_CWD cwd(true);
    CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
    FAN fan(2);
    ASSERT_TRUE(fan.timed->ok);
    fan.timed->set_edge(fan.inputs[0], 3000, 0.0f);  // critical, but 3000 ps >= GBSL 2500
    fan.timed->set_edge(fan.inputs[1], -10, 0.0f);
    for (const char* on : {"on", "off"}) {
        CFG_SCOPED_OVERRIDE guard("fsyn_resyn_use_guardband_slack", on);
        ruve_test::TRACE_CAPTURE trace;
        RESYN_OBJECT object(fan.timed->api, "ASRN=1.0:ASRX=1.0");
        object.init_pass();
        // The band is 2500 in both runs: the option decides whether it is applied, not how wide it
        // is.
        EXPECT_EQ(object.resyn->get_guardband_slack(), 2500);
        object.resyn->do_iter();
        const std::vector<std::string> lines = trace.lines();
        // Both sides are booleans: l0 must appear in the trace exactly when the guard band is off,
        // while l1 with its negative slack is tried either way.
        EXPECT_EQ(iteration_has_line(lines, "resynthesis at top|l0"), std::string(on) == "off") << on;
        EXPECT_TRUE(iteration_has_line(lines, "resynthesis at top|l1")) << on;
    }
}

// The stage ratio is the step in slack ratio per unit of slack between the most critical input and
// the next distinct one, scaled by SSD. The first case works out as (0.3 - 0.1) / (300 - 100) x
// 500 = 0.5.
TEST(RuveResynIteration, StageSlackRatio) {
    SCOPED_TEMP_CWD cwd(true);
    CFG_SCOPED_OVERRIDE identity_map("fsyn_use_sr_skew", "off");
    CDB_ATOM_NODE* lut = nullptr;
    std::vector<CDB_ATOM_ITERM*> in;
    TIMED_ENGINE timed(12, [&](CDB_ATOM_NETLIST* netlist) {
        using namespace ruve_test;
        lut = make_comb(netlist, 12, "top|lut");
        for (int i = 0; i < 3; ++i)
            in.push_back(connect(make_ff(netlist, 12, "top|r" + std::to_string(i)), DB_REG_OUT, lut,
                                 DB_INPUT_PORT_TYPE(DB_DATA_A + i)));
    });
    ASSERT_TRUE(timed.ok);
    RESYN_OBJECT object(timed.api, "SSD=500");
    // r0 to r2 and s0 to s2 are the ratios and slacks on pins A to C. The cases that expect 0.0
    // have no usable second point: 0.204 is just 0.004 above 0.2, ratios of 0.9 and more are not
    // used, and a slack that falls from 300 to 100 would give a negative slope.
    const struct {
        const char* name;
        int inputs;
        float r0, r1, r2;
        int s0, s1, s2;
        double stage;
    } cases[] = {
        {"two ratios", 3, 0.1f, 0.3f, 0.3f, 100, 300, 300, 0.5},
        {"equal ratios", 3, 0.2f, 0.2f, 0.2f, 100, 300, 300, 0.0},
        {"within 0.005", 3, 0.2f, 0.204f, 0.204f, 100, 300, 300, 0.0},
        {"c at 0.9", 3, 0.9f, 0.95f, 0.95f, 100, 300, 300, 0.0},
        {"b above 0.9", 3, 0.1f, 0.95f, 0.95f, 100, 300, 300, 0.0},
        {"slack not growing", 3, 0.1f, 0.3f, 0.3f, 300, 100, 100, 0.0},
    };
    for (const auto& c : cases) {
        timed.set_edge(in[0], c.s0, c.r0);
        timed.set_edge(in[1], c.s1, c.r1);
        timed.set_edge(in[2], c.s2, c.r2);
        // The tolerance covers float rounding, since ratios such as 0.1f are not exact once
        // widened to double.
        EXPECT_NEAR(object.resyn->compute_stage_sr(lut), c.stage, 1e-6) << c.name;
    }
    // A single connected data input: no second ratio.
    lut->get_input_term_by_type(DB_DATA_B, 0)->disconnect_from_source(CDB_NET_ITERM::CONNECT_OPEN);
    lut->get_input_term_by_type(DB_DATA_C, 0)->disconnect_from_source(CDB_NET_ITERM::CONNECT_OPEN);
    timed.set_edge(in[0], 100, 0.1f);
    EXPECT_EQ(object.resyn->compute_stage_sr(lut), 0.0);
}

// Calls the acceptance rule directly, without an iteration, so the figures it weighs are set by
// hand: the old solution (ratio 0.2, area OA = 3), the noise, the threshold, the area bound, the
// mode and the cone area.
TEST(RuveResynIteration, AcceptanceMargins) {
    auto timed = std::make_unique<TIMED_ENGINE>(
        12, [](CDB_ATOM_NETLIST* netlist) { ruve_timing_test::CHAIN chain(netlist, 12, "top|"); });
    ASSERT_TRUE(timed->ok);
    RESYN_OBJECT object(timed->api, "");
    RUVE_RESYN* r = object.resyn;
    RESYN_SOLN solution;
    solution.sr = 0.2;
    solution.area = 3.0;
    // The object is handed a pointer to a local that is destroyed before the object is, so the
    // test sets it back to null at the end.
    r->set_cur_soln(&solution);
    r->set_noise_sr(0.02);
    // Wide enough that the bound decides none of the cases in the table; the last check lowers it
    // to 0 for that purpose.
    r->set_area_bound(10);
    r->set_sr_threshold(0.25);
    // A small step past a limit, because meeting the limit is not enough: a ratio of 0.22 is just
    // at the noise, 0.221 is beyond it.
    const double eps = 0.001;
    // In timing mode a gain beyond the noise wins even with A = 7 against OA = 3. At the noise
    // itself the area must fall by more than 0.005, so A = 2 passes and A = 2.995 does not. Losing
    // the noise in timing is refused even with A = 2. In area mode the ratio must exceed 0.25 and
    // the area must fall as well.
    const struct {
        bool timing;
        double g;
        double cone;  // A = 1 + 1 + cone with one divisor
        bool accept;
    } cases[] = {
        {true, 0.2 + 0.02 + eps, 5.0, true},    // timing gain beyond the noise
        {true, 0.2 + 0.02, 0.0, true},          // at the noise: only through area (A 2 < OA 3)
        {true, 0.2 + 0.02, 0.995, false},       // A = OA - 0.005
        {true, 0.2 + 0.02, 1.0, false},         // A = OA
        {true, 0.2 - 0.02, 0.0, false},         // timing lost by the noise
        {false, 0.25, 0.0, false},              // area mode: g must exceed the threshold
        {false, 0.25 + eps, 0.0, true},
        {false, 0.9, 1.0, false},               // A = OA
    };
    for (const auto& c : cases) {
        r->set_timing_driven(c.timing);
        r->set_cone_area(c.cone);
        EXPECT_EQ(r->has_area_or_timing_improved(1, c.g, false), c.accept) << c.timing << " " << c.g << " " << c.cone;
    }
    r->set_cone_area(0.0);
    r->set_timing_driven(true);
    r->set_area_bound(0);  // one new LUT over a bound of 0
    // A ratio of 0.9 would pass on timing alone, so this refusal comes from the bound.
    EXPECT_FALSE(r->has_area_or_timing_improved(1, 0.9, false));
    r->set_cur_soln(nullptr);
}

// ---------------------------------------------------------------------------
// Cone expansion
// ---------------------------------------------------------------------------

TEST(RuveResynExpansion, VariablesConstantsAndOpenInputs) {
    SCOPED_TEMP_CWD cwd(true);
    MSG_CAPTURE capture;
    // Three pins of `lut` carry constants and one has a real driver, so its expanded function can
    // be just x, its inverse or a constant. `twice` reads x on two pins.
    CDB_ATOM_NODE *lut = nullptr, *twice = nullptr, *x = nullptr;
    TIMED_ENGINE timed(12, [&](CDB_ATOM_NETLIST* netlist) {
        using namespace ruve_test;
        x = make_ff(netlist, 12, "top|x");
        lut = make_comb(netlist, 12, "top|lut");
        // A: GND tie (invert set), B: VCC tie, C: open term, D: x.
        lut->add_input_term(DB_DATA_A)->set_gnd();
        lut->add_input_term(DB_DATA_B)->set_vcc();
        // The term exists but has no source; its expansion must give the constant 0.
        lut->add_input_term(DB_DATA_C);
        connect(x, DB_REG_OUT, lut, DB_DATA_D);
        twice = make_comb(netlist, 12, "top|twice");
        connect(x, DB_REG_OUT, twice, DB_DATA_A);
        connect(x, DB_REG_OUT, twice, DB_DATA_B);
        // 0x8888 sets the minterms where A and B are both 1. As both pins read x, the function
        // comes down to x itself.
        twice->set_lutmask(CDB_LUTMASK(4, 0x8888), false);
        // Outputs in use: an unused LUT output reads mask 0.
        connect(lut, DB_COMB_OUT, make_ff(netlist, 12, "top|o1"), DB_REGIN);
        connect(twice, DB_COMB_OUT, make_ff(netlist, 12, "top|o2"), DB_REGIN);
    });
    ASSERT_TRUE(timed.ok);
    RESYN_OBJECT object(timed.api, "");
    RUVE_RESYN* r = object.resyn;
    BDD_VBDD_MGR* m = r->get_bdd_mgr();
    // Minterm bit j: A = bit 0, B = bit 1, C = bit 2, D = bit 3.
    auto mask_for = [](bool (*f)(int, int, int, int)) {
        // Evaluates the function on all 16 pin assignments and sets one bit for each that holds;
        // "A" alone gives 0xAAAA.
        uint64_t mask = 0;
        for (int j = 0; j < 16; ++j)
            if (f(j & 1, (j >> 1) & 1, (j >> 2) & 1, (j >> 3) & 1)) mask |= uint64_t(1) << j;
        return mask;
    };
    // The expected values follow from putting in A = 0, B = 1 and C = 0: "A | (B & D)" becomes D,
    // "B & !D" becomes !D, and "B" becomes true.
    const struct {
        const char* name;
        bool (*f)(int, int, int, int);
        bool is_d, is_not_d, is_true, is_false;
    } cases[] = {
        {"A | (B & D)", [](int a, int b, int, int d) { return a || (b && d); }, true, false, false, false},
        {"A | D", [](int a, int, int, int d) { return a || d; }, true, false, false, false},
        {"B & !D", [](int, int b, int, int d) { return b && !d; }, false, true, false, false},
        // An open input reads 0 at its pin, as the simulator reads it.
        {"C & D (C open reads 0)", [](int, int, int c, int d) { return c && d; }, false, false, false, true},
        {"!C & D (C open reads 0)", [](int, int, int c, int d) { return !c && d; }, true, false, false, false},
        {"A", [](int a, int, int, int) { return a != 0; }, false, false, false, true},
        {"B", [](int, int b, int, int) { return b != 0; }, false, false, true, false},
    };
    for (const auto& c : cases) {
        // One LUT serves all cases, so the mask has to be written before the expansion reads it.
        lut->set_lutmask(CDB_LUTMASK(4, mask_for(c.f)), false);
        const BDD_VBDD f = r->expand_node(lut, 0.0, false, -1);
        // The variable for x is made even when the mask ignores D, as in the cases "A" and "B",
        // whose functions are constant.
        ASSERT_EQ(r->get_vars().size(), 1u) << c.name;
        const BDD_VBDD d = m->ithvar(0);
        // BDDs of one manager are canonical, so this compares the functions themselves and not the
        // way they were composed.
        EXPECT_EQ(f == d, c.is_d) << c.name;
        EXPECT_EQ(f == !d, c.is_not_d) << c.name;
        EXPECT_EQ(f == m->true_bdd(), c.is_true) << c.name;
        EXPECT_EQ(f == m->false_bdd(), c.is_false) << c.name;
        // Empties the table, so that the next case again finds a single variable, with index 0.
        r->free_vars();
    }
    // Two inputs from one driver through one boundary port: one variable.
    const BDD_VBDD f = r->expand_node(twice, 0.0, false, -1);
    ASSERT_EQ(r->get_vars().size(), 1u);
    // The shared variable still counts both pins that read it.
    EXPECT_EQ(r->get_vars()[0]->cone_fanout_count, 2);
    EXPECT_TRUE(f == m->ithvar(0));
    // A second path keeps the larger gain and the smaller ratio.
    RESYN_VAR candidate = *r->get_vars()[0];
    // The copy keeps the identity of the existing variable, so alloc_input_var merges into that
    // entry and adds none. The first call brings the larger gain and the smaller ratio, the second
    // the opposite; a plain overwrite would leave 0.1 and 0.9.
    candidate.sr_to_base = 0.3;
    candidate.slack_ratio = -0.5;
    r->alloc_input_var(candidate);
    candidate.sr_to_base = 0.1;
    candidate.slack_ratio = 0.9;
    RESYN_VAR* v = r->alloc_input_var(candidate);
    EXPECT_EQ(r->get_vars().size(), 1u);
    EXPECT_EQ(v->sr_to_base, 0.3);
    EXPECT_EQ(v->slack_ratio, -0.5);
    // Two pins from the expansion plus one for each of the two calls. The count of 2 copied into
    // `candidate` is not added.
    EXPECT_EQ(v->cone_fanout_count, 4);
    r->free_vars();
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveResynExpansion, NoExpansionAndConstantRoot) {
    SCOPED_TEMP_CWD cwd(true);
    CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
    CFG_SCOPED_OVERRIDE identity_map("fsyn_use_sr_skew", "off");
    {
        ruve_test::TRACE_CAPTURE trace;
        CONE cone(12);
        ASSERT_TRUE(cone.timed->ok);
        // ME=0 allows no expansion, so each root is worked on with its own inputs as the
        // variables.
        RESYN_OBJECT object(cone.api(), "ME=0:ASRN=1.0:ASRX=1.0:SSD=400");
        object.init_pass();
        EXPECT_EQ(object.resyn->do_iter(), 0);  // AND(D, p, q) fits and gains nothing
        const std::vector<std::string> lines = trace.lines();
        // One line for D and one for R, since both are tried as roots.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "expanded: 0"), 2);
        EXPECT_TRUE(trace.lines_starting_with("expansion 1 {").empty());
        EXPECT_EQ(iteration_readers(cone.r, 3), "D p q");
    }
    {
        ruve_test::TRACE_CAPTURE trace;
        CONE cone(12);
        ASSERT_TRUE(cone.timed->ok);
        // With mask 0 the root is false whatever its inputs read, although it is still connected
        // to D, p and q.
        cone.r->set_lutmask(CDB_LUTMASK(4, 0), false);
        RESYN_OBJECT object(cone.api(), "ASRN=1.0:ASRX=1.0:SSD=400");
        object.init_pass();
        EXPECT_EQ(object.resyn->do_iter(), 1);
        // F is false: no support, g is 1.0.
        EXPECT_EQ(trace.lines_starting_with("improved timing 0.000 -> 1.000").size(), 1u);
        EXPECT_EQ(iteration_mask_of(cone.r), 0u);
        // A constant needs no inputs, so the build must leave all four pins of R open.
        EXPECT_EQ(iteration_readers(cone.r, 4), "open open open open");
    }
}

// Two runs on the same cone must end with the same function. With MV=8 a further expansion is
// tried and taken back when the variables run out; with ME=1 it is not tried at all. Variables or
// gains left over from the dropped step would show up as different timing, inputs or masks.
TEST(RuveResynExpansion, RejectedExpansionLeavesTheTableAsBefore) {
    SCOPED_TEMP_CWD cwd(true);
    CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
    CFG_SCOPED_OVERRIDE identity_map("fsyn_use_sr_skew", "off");
    // Holds text and numbers instead of node pointers, because the cone and its netlist are gone
    // once `run` returns.
    struct RESULT {
        std::vector<std::string> improved, cutting;
        std::string r_inputs, cell_inputs;
        uint64_t r_mask = 0, cell_mask = 0;
        bool hit_max = false, and_of_all = false;
    };
    auto run = [](const std::string& text) {
        RESULT result;
        ruve_test::TRACE_CAPTURE trace;
        MSG_CAPTURE capture;
        CONE cone(12, 0, true);
        EXPECT_TRUE(cone.timed->ok);
        RESYN_OBJECT object(cone.api(), "ASRN=1.0:ASRX=1.0:SSD=400:" + text);
        object.init_pass();
        EXPECT_EQ(object.resyn->do_iter(), 1) << text;
        result.improved = trace.lines_starting_with("improved ");
        result.cutting = trace.lines_starting_with("cutting path");
        result.hit_max = !trace.lines_starting_with("hit max vars.").empty();
        result.r_inputs = iteration_readers(cone.r, 4);
        result.r_mask = iteration_mask_of(cone.r);
        const std::vector<CDB_ATOM_NODE*> cells = new_cells(cone.api()->get_atom_netlist());
        // The ASSERT macros of gtest return without a value, so they cannot be used in a lambda
        // that returns RESULT. This check lets the run go on, and the test for an empty list
        // guards cells[0].
        EXPECT_EQ(cells.size(), 1u) << text;
        if (!cells.empty()) {
            result.cell_inputs = iteration_readers(cells[0], 4);
            result.cell_mask = iteration_mask_of(cells[0]);
        }
        result.and_of_all = cone.r_is_and_of_all();
        EXPECT_TRUE(capture.internal_errors().empty()) << text;
        return result;
    };
    const RESULT rejected = run("MV=8");
    const RESULT one = run("ME=1");
    // Shows that the two runs took different routes; without that, equal results would prove
    // nothing about the rollback.
    EXPECT_TRUE(rejected.hit_max);
    EXPECT_FALSE(one.hit_max);
    EXPECT_EQ(rejected.improved, one.improved);
    // The area counts p, a LUT the kept function still reads.
    EXPECT_EQ(rejected.improved, std::vector<std::string>{"improved timing 0.000 -> 0.075, area 3.000 -> 3.000"});
    EXPECT_TRUE(rejected.cutting.empty());
    EXPECT_EQ(rejected.r_inputs, one.r_inputs);
    // The absolute text is checked for one run; the equality above carries it over to the other.
    EXPECT_EQ(rejected.r_inputs, "p q crit new");
    EXPECT_EQ(rejected.r_mask, one.r_mask);
    EXPECT_EQ(rejected.cell_inputs, one.cell_inputs);
    EXPECT_EQ(rejected.cell_mask, one.cell_mask);
    EXPECT_TRUE(rejected.and_of_all);
}

// ---------------------------------------------------------------------------
// Building
// ---------------------------------------------------------------------------

TEST(RuveResynBuild, WithoutNodeFactoryOnlyOneLutSolutionsAreBuilt) {
    SCOPED_TEMP_CWD cwd(true);
    CFG_SCOPED_OVERRIDE identity_map("fsyn_use_sr_skew", "off");
    // Four inputs on D need a second LUT and therefore a new cell; two inputs fit into R alone.
    for (int d_inputs : {4, 2}) {
        MSG_CAPTURE capture;
        CONE cone(12, d_inputs);
        ASSERT_TRUE(cone.timed->ok);
        // New cells come from the factory, so without one just the solutions that rewire an
        // existing root can be built.
        cone.timed->engine->expert->set_active_node_factory(nullptr);
        const uint64_t r_mask = iteration_mask_of(cone.r);
        RESYN_OBJECT object(cone.api(), "ASRN=1.0:ASRX=1.0:SSD=400");
        object.init_pass();
        if (d_inputs == 4) {
            // The root is given up with a single internal error, and its mask and inputs stay as
            // they were, so no half-built result is left behind.
            EXPECT_EQ(object.resyn->do_iter(), 0);
            EXPECT_EQ(capture.internal_error_count("No valid node factory!"), 1);
            EXPECT_EQ(iteration_mask_of(cone.r), r_mask);
            EXPECT_EQ(iteration_readers(cone.r, 3), "D p q");
        } else {
            // This solution needs no new cell, so the absent factory raises no error.
            EXPECT_EQ(object.resyn->do_iter(), 1);
            EXPECT_TRUE(capture.internal_errors().empty());
            EXPECT_EQ(iteration_readers(cone.r, 4), "p q crit x1");
        }
    }
}

TEST(RuveResynBuild, LocationOfNewCellsByFlow) {
    SCOPED_TEMP_CWD cwd(true);
    CFG_SCOPED_OVERRIDE identity_map("fsyn_use_sr_skew", "off");
    // `errors` is how often the check for an open location is reported, and `located` tells
    // whether the new cell ends up at R's place.
    const struct {
        const char* name;
        int flow;  // -1: none
        bool locate_r;
        int errors;
        bool located;
    } cases[] = {
        {"late flow, root in a LAB", LATE_FSYN_FLOW, true, 0, true},
        {"late flow, root without LAB", LATE_FSYN_FLOW, false, 1, false},
        {"no flow, root without LAB", -1, false, 1, false},
        // Before placement the chip map may already hold locations (flow 0
        // records them): a new cell then takes its root's, so that a later
        // algorithm of the same compile finds every atom located.
        {"early flow", FIT_EARLY_FSYN_FLOW, true, 0, true},
        {"post-clustering flow", POST_CLUSTERING_FSYN_FLOW, true, 0, true},
    };
    for (const auto& c : cases) {
        MSG_CAPTURE capture;
        // The last argument decides whether R has a location that the new cell can take over.
        CONE cone(12, 0, false, c.locate_r);
        ASSERT_TRUE(cone.timed->ok);
        // The flow is switched on before the resynthesis object is made and off again at the end
        // of the loop body; -1 leaves it untouched.
        if (c.flow >= 0) cone.timed->engine->flow(e_fsyn_flow(c.flow), true);
        RESYN_OBJECT object(cone.api(), "ASRN=1.0:ASRX=1.0:SSD=400:GBSL=0");
        object.init_pass();
        // The root is built in each case: a root without a location causes an internal error, but
        // it does not stop the build.
        EXPECT_EQ(object.resyn->do_iter(), 1) << c.name;
        EXPECT_EQ(capture.internal_error_count("x_loc != RUVE_OPEN && y_loc != RUVE_OPEN"), c.errors) << c.name;
        const std::vector<CDB_ATOM_NODE*> cells = new_cells(cone.api()->get_atom_netlist());
        ASSERT_EQ(cells.size(), 1u) << c.name;
        int x = -1, y = -1;
        const bool found = cone.api()->get_fsyn_chip_map()->get_node_location(cells[0]->get_id(), &x, &y);
        // Being found is not enough; the cell must lie at (1, 1), the place of its root.
        EXPECT_EQ(found && x == 1 && y == 1, c.located) << c.name;
        if (c.flow >= 0) cone.timed->engine->flow(e_fsyn_flow(c.flow), false);
    }
}

// Pin C of the root also carries synchronous data for the register, so the build may not hand it
// to another LUT input. The solution is put together by hand and built directly, which keeps
// expansion and division out of the test.
TEST(RuveResynBuild, KesminRootWithRegisterDataKeepsDataInputC) {
    SCOPED_TEMP_CWD cwd(true);
    MSG_CAPTURE capture;
    CDB_ATOM_NODE *root = nullptr, *p = nullptr, *q = nullptr, *y = nullptr, *old = nullptr;
    TIMED_ENGINE timed(51, [&](CDB_ATOM_NETLIST* netlist) {
        using namespace ruve_test;
        p = make_comb(netlist, 51, "top|p");
        q = make_comb(netlist, 51, "top|q");
        y = make_comb(netlist, 51, "top|y");
        old = make_comb(netlist, 51, "top|old");
        root = make_comb(netlist, 51, "top|root");
        // `old` starts on A, B and C. The build has to replace it on A and B but keep it on C.
        for (int i = 0; i < 3; ++i) connect(old, DB_COMB_OUT, root, DB_INPUT_PORT_TYPE(DB_DATA_A + i));
        root->get_input_term_by_type(DB_DATA_C, 0)->set_usage_as(DB_SYNCH_DATA);
        // Each LUT output gets a register to drive, because the mask of an unused output would
        // read 0 in the checks.
        for (CDB_ATOM_NODE* n : {p, q, y, root}) connect(n, DB_COMB_OUT, make_ff(netlist, 51, leaf_name(n)), DB_REGIN);
    });
    ASSERT_TRUE(timed.ok);
    RESYN_OBJECT object(timed.api, "");
    RUVE_RESYN* r = object.resyn;
    RESYN_SOLN solution;
    solution.root = root;
    // The order of insertion fixes the indices that `support` refers to: p is 0, q is 1 and y is
    // 2.
    for (CDB_ATOM_NODE* n : {p, q, y}) {
        RESYN_SOLN_INPUT input;
        input.oterm = n->get_output_term_by_type(DB_COMB_OUT, 0);
        solution.inputs.push_back(input);
    }
    RESYN_SOLN_LUT lut;
    lut.support = {0, 1, 2};
    lut.mask = 0x8080;  // AND of inputs 0 .. 2
    solution.luts.push_back(lut);
    // Four data pins less C, which the synchronous data occupies.
    EXPECT_EQ(r->count_available_ports(root), 3);
    r->create_output_node(&solution, 0, root);
    EXPECT_EQ(iteration_readers(root, 4), "p q old y");
    // The third input skips C and lands on D, so the mask has to be permuted with it. 0x8080 is
    // the AND of A, B and C; the AND of A, B and D holds at minterms 11 and 15, which gives
    // 0x8800.
    EXPECT_EQ(iteration_mask_of(root), 0x8800u);
    CDB_ATOM_ITERM* c = root->get_input_term_by_type(DB_SYNCH_DATA, 0);
    ASSERT_NE(c, nullptr);
    // The term survives for its synchronous data but gives up its use as a LUT input, so the
    // register data still comes from `old`.
    EXPECT_FALSE(c->is_used_as(DB_DATA_C));
    EXPECT_EQ(c->get_source()->get_my_node(), old);
    EXPECT_TRUE(capture.internal_errors().empty()) << ruve_test::error_texts(capture).front();
}

// Attributes of the old connections must not stick to pins that get a new source, while those of
// an input that is kept have to move along with it.
TEST(RuveResynBuild, RootInputsAreResetAndSavedFlagsReapplied) {
    SCOPED_TEMP_CWD cwd(true);
    CFG_SCOPED_OVERRIDE identity_map("fsyn_use_sr_skew", "off");
    MSG_CAPTURE capture;
    CONE cone(12);
    ASSERT_TRUE(cone.timed->ok);
    cone.r->add_input_term(DB_DATA_D)->set_gnd();  // inverted tie
    CDB_ATOM_ITERM* q_term = cone.r->get_input_term_by_type(DB_DATA_C, 0);
    // Both flags describe the connection from q, which sits on C now and on B after the rewiring.
    q_term->set_global_type(2);
    q_term->set_connected_to_delay_chain(DB_PAD_TO_CORE, true);
    RESYN_OBJECT object(cone.api(), "ASRN=1.0:ASRX=1.0:SSD=400");
    object.init_pass();
    EXPECT_EQ(object.resyn->do_iter(), 1);
    EXPECT_EQ(iteration_readers(cone.r, 4), "p q crit new");
    // B alone carries the flags, because q moved there. C had them before and now reads crit, so
    // it must show the defaults.
    const struct {
        DB_INPUT_PORT_TYPE port;
        int global;
        bool chain;
    } expected[] = {{DB_DATA_A, 0, false}, {DB_DATA_B, 2, true}, {DB_DATA_C, 0, false}, {DB_DATA_D, 0, false}};
    for (const auto& e : expected) {
        CDB_ATOM_ITERM* t = cone.r->get_input_term_by_type(e.port, 0);
        ASSERT_NE(t, nullptr);
        // D was an inverted tie before; an inversion left on it would flip the signal of the new
        // cell.
        EXPECT_FALSE(t->is_inverted()) << e.port;
        EXPECT_EQ(t->get_global_type(), e.global) << e.port;
        EXPECT_EQ(t->is_connected_to_delay_chain(DB_PAD_TO_CORE), e.chain) << e.port;
    }
    EXPECT_TRUE(cone.r_is_and_of_all());
    EXPECT_TRUE(capture.internal_errors().empty()) << ruve_test::error_texts(capture).front();
}

// Checks the gain that a driver's own resynthesis may claim for its output. D reads E through the
// critical edge, so taking E into D removes that edge and brings a large gain, which one of the
// two families limits.
TEST(RuveResynIteration, DriverGainIsCappedInTheVexanStyleFamilies) {
    SCOPED_TEMP_CWD cwd(true);
    CFG_SCOPED_OVERRIDE identity_map("fsyn_use_sr_skew", "off");
    // Both families get the same connections, ratios and slacks, so a different gain comes from
    // the family alone.
    for (int family : {45, 6}) {
        SCOPED_TRACE("family " + std::to_string(family));
        MSG_CAPTURE capture;
        CDB_ATOM_NODE *e = nullptr, *d = nullptr;
        std::vector<CDB_ATOM_ITERM*> e_in, x_in;
        CDB_ATOM_ITERM* e_into_d = nullptr;
        TIMED_ENGINE timed(family, [&](CDB_ATOM_NETLIST* netlist) {
            using namespace ruve_test;
            e = make_comb(netlist, family, "top|E");
            d = make_comb(netlist, family, "top|D");
            for (int i = 0; i < 4; ++i)
                e_in.push_back(connect(make_ff(netlist, family, "top|e" + std::to_string(i)), DB_REG_OUT, e,
                                       DB_INPUT_PORT_TYPE(DB_DATA_A + i)));
            e_into_d = connect(e, DB_COMB_OUT, d, DB_DATA_A);
            for (int i = 1; i < 4; ++i)
                x_in.push_back(connect(make_ff(netlist, family, "top|x" + std::to_string(i)), DB_REG_OUT, d,
                                       DB_INPUT_PORT_TYPE(DB_DATA_A + i)));
            connect(d, DB_COMB_OUT, make_ff(netlist, family, "top|out"), DB_REGIN);
            // The mask is built for each family, since the place of an AND in it depends on
            // whether the LUT pins are inverted.
            e->set_lutmask(CDB_LUTMASK(6, ruve_resyn_test::and_mask(family, 4)), false);
            d->set_lutmask(CDB_LUTMASK(6, ruve_resyn_test::and_mask(family, 4)), false);
        });
        ASSERT_TRUE(timed.ok);
        // The edge from E into D has ratio 0.0, the inputs of E have 0.3 and the other inputs of D
        // 0.75. Once E is absorbed, the worst input ratio of the cone is 0.3 instead of 0.0.
        for (CDB_ATOM_ITERM* t : e_in) timed.set_edge(t, 1000, 0.3f);
        for (CDB_ATOM_ITERM* t : x_in) timed.set_edge(t, 3000, 0.75f);
        timed.set_edge(e_into_d, -1000, 0.0f);
        RESYN_OBJECT object(timed.api, "SSD=400");
        RUVE_RESYN* r = object.resyn;
        // The solution is computed without do_iter, so the threshold, the area bound and the
        // iteration data have to be set up here first. The data is freed again below, after the
        // record has been read.
        r->set_sr_threshold(1.0);
        r->set_area_bound(2);
        r->alloc_iteration_data();
        const RESYN_OTERM* record = r->compute_solutions_oterm(d->get_output_term_by_type(DB_COMB_OUT, 0));
        // Family 45 must report a gain of 0.05, whatever the larger step in ratio would allow;
        // family 6 must keep more than 0.2 of it.
        ASSERT_NE(record, nullptr);
        // D's own resynthesis takes E in: its inputs move from 0.0 to 0.3 and more.
        if (family == 45)
            EXPECT_NEAR(record->new_sr - record->sr, 0.05, 1e-9);
        else
            EXPECT_GT(record->new_sr - record->sr, 0.2);
        r->free_iteration_data();
        EXPECT_TRUE(capture.internal_errors().empty()) << ruve_test::error_texts(capture).front();
    }
}

// D has to be tried before R: once R is rebuilt over crit and the new cell, D has no fanout left.
TEST(RuveResynBuild, SingleNodeEntryResynthesizesAndBuildsOneRoot) {
    SCOPED_TEMP_CWD cwd(true);
    CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
    CFG_SCOPED_OVERRIDE identity_map("fsyn_use_sr_skew", "off");
    ruve_test::TRACE_CAPTURE trace;
    MSG_CAPTURE capture;
    CONE cone(12);
    ASSERT_TRUE(cone.timed->ok);
    RESYN_OBJECT object(cone.api(), "SSD=400");
    // D alone gains nothing: refused, the netlist unchanged.
    const uint64_t d_mask = iteration_mask_of(cone.d);
    // A refusal returns false and must leave the netlist alone, which the checks of D's mask and
    // of R's inputs confirm.
    EXPECT_FALSE(object.resyn->resynthesize_single_node(cone.d->get_id()));
    EXPECT_TRUE(iteration_has_line(trace.lines(), "Resyn operation failed."));
    EXPECT_EQ(iteration_mask_of(cone.d), d_mask);
    EXPECT_EQ(iteration_readers(cone.r, 3), "D p q");
    EXPECT_TRUE(object.resyn->resynthesize_single_node(cone.r->get_id()));
    // Fetched again after the second call, because the lines read earlier cover just the attempt
    // on D.
    const std::vector<std::string> lines = trace.lines();
    EXPECT_TRUE(iteration_has_line(lines, "Attempting to resynthesize node " + std::to_string(cone.r->get_id()) + "."));
    EXPECT_TRUE(iteration_has_line(lines, "Resynthesis operation succeeded, performing timing analysis."));
    EXPECT_TRUE(iteration_has_line(lines, "Success!"));
    // The single node entry ends with the same inputs on R as a whole iteration does on this cone.
    EXPECT_EQ(iteration_readers(cone.r, 4), "p q crit new");
    EXPECT_TRUE(cone.r_is_and_of_all());
    EXPECT_TRUE(capture.internal_errors().empty()) << ruve_test::error_texts(capture).front();
}
