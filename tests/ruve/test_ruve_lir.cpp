// LUT input reordering: the sets of symmetric inputs of a LUT, checked
// against a brute-force search, the per-pin data of one set, and the
// iteration that moves the most critical signal of a set onto its fastest
// pin (the built-in dorrel model: A 415, B 385, C 325, D 265 ps).
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_lir.h"
#include "suite/cdbio/cdbio.h"
#include "suite/cfg/cfg.h"
#include "suite/cut/cut.h"
#include "suite/sim/sim.h"
#include "tests/scoped_temp_cwd.h"
#include "tests/ruve/ruve_lutmask_test_support.h"
#include "tests/ruve/ruve_timing_test_support.h"
#include "tests/test_support.h"

namespace {

using ruve_test::connect;
using ruve_test::make_comb;
using ruve_test::make_ff;

// A dorrel LUT fed by registers on inputs A, B and (after the analysis) D,
// with an undriven term on C, and its engine.
struct LUT_FIXTURE {
    LUT_FIXTURE() : compile(27, nullptr) {
        CDB_ATOM_NETLIST* nl = compile.get_netlist();
        CDB_ATOM_NODE* clk = make_comb(nl, 27, "lir|clk");
        lut = make_comb(nl, 27, "lir|lut");
        CDB_ATOM_NODE* out = make_ff(nl, 27, "lir|out");
        for (int k = 0; k < 2; ++k) {
            regs[k] = make_ff(nl, 27, "lir|r" + std::to_string(k));
            connect(clk, DB_COMB_OUT, regs[k], DB_CLOCK);
            connect(regs[k], DB_REG_OUT, lut, DB_INPUT_PORT_TYPE(DB_DATA_A + k));
        }
        late = make_ff(nl, 27, "lir|late");
        connect(clk, DB_COMB_OUT, out, DB_CLOCK);
        connect(clk, DB_COMB_OUT, late, DB_CLOCK);
        connect(lut, DB_COMB_OUT, out, DB_REGIN);
        lut->add_input_term(DB_DATA_C);
        engine.reset(new ruve_timing_test::ENGINE(&compile));
        engine->api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(false, false, 1.0f, false,
                                                                                               false, false);
        lir.reset(new RUVE_LIR(engine->api, nullptr));
    }
    // The sets of the LUT for a natural 64-bit mask.
    std::vector<std::set<int>> sets_of(uint64_t mask) {
        lut->set_lutmask(CDB_LUTMASK(6, mask), false);
        RUVE_LIR::EQUIVALENCE_SET_LIST list;
        lir->build_equivalence_set_list(lut, &list);
        std::vector<std::set<int>> out;
        for (const RUVE_LIR::EQUIVALENCE_SET* s : list) out.push_back(*s);
        lir->free_equivalence_set_list_elements(&list);
        EXPECT_TRUE(list.empty());
        return out;
    }
    RUVE_HOST_COMPILE compile;
    std::unique_ptr<ruve_timing_test::ENGINE> engine;
    std::unique_ptr<RUVE_LIR> lir;
    CDB_ATOM_NODE* lut;
    CDB_ATOM_NODE* regs[2];
    CDB_ATOM_NODE* late;
};

// The classes of two or more mutually symmetric inputs the function depends
// on, ordered by smallest member, found by trying every pair.
std::vector<std::set<int>> brute_force_sets(uint64_t mask) {
    const CDB_LUTMASK m(6, mask);
    std::vector<std::set<int>> out;
    std::set<int> placed;
    for (int i = 0; i < 6; ++i) {
        if (m.is_independent_of(i) || placed.count(i)) continue;
        std::set<int> cls{i};
        for (int j = i + 1; j < 6; ++j) {
            CDB_LUTMASK swapped = m;
            swapped.switch_inputs(i, j);
            if (!m.is_independent_of(j) && swapped == m) cls.insert(j);
        }
        if (cls.size() < 2) continue;
        placed.insert(cls.begin(), cls.end());
        out.push_back(cls);
    }
    return out;
}

using ruve_lutmask_test::widen;

// A natural mask from a function of the six input values.
template <class F>
uint64_t mask_of(F f) {
    uint64_t mask = 0;
    for (int v = 0; v < 64; ++v) {
        int x[6];
        for (int k = 0; k < 6; ++k) x[k] = (v >> k) & 1;
        if (f(x)) mask |= uint64_t(1) << v;
    }
    return mask;
}

TEST(RuveLirEquivalence, EquivalenceSetsOfSixInputMasks) {
    LUT_FIXTURE f;
    struct ROW {
        const char* what;
        uint64_t mask;
        std::vector<std::set<int>> sets;
    };
    const ROW rows[] = {
        {"AND of 0 and 1", mask_of([](int* x) { return x[0] & x[1]; }), {{0, 1}}},
        {"input 3 only", mask_of([](int* x) { return x[3]; }), {}},
        {"XOR of 0, 2, 5", mask_of([](int* x) { return x[0] ^ x[2] ^ x[5]; }), {{0, 2, 5}}},
        {"0~1 and 2~3", mask_of([](int* x) { return (x[0] & x[1]) ^ (x[2] | x[3]); }), {{0, 1}, {2, 3}}},
    };
    for (const ROW& row : rows) EXPECT_EQ(f.sets_of(row.mask), row.sets) << row.what;
}

TEST(RuveLirEquivalence, EveryFunctionMatchesTheBruteForceClasses) {
    LUT_FIXTURE f;
    for (uint64_t pattern = 0; pattern < 65536; ++pattern) {
        const uint64_t mask = widen(pattern);
        ASSERT_EQ(f.sets_of(mask), brute_force_sets(mask)) << std::hex << mask;
    }
    std::mt19937_64 rng(2);
    for (int n = 0; n < 10000; ++n) {
        // Random masks rarely have a symmetry: half are symmetrised in a random pair.
        uint64_t mask = rng();
        if (n % 2) {
            CDB_LUTMASK m(6, mask);
            const int a = int(rng() % 6);
            const int b = (a + 1 + int(rng() % 5)) % 6;
            CDB_LUTMASK swapped = m;
            swapped.switch_inputs(a, b);
            mask = m.get_value() & swapped.get_value();
        }
        ASSERT_EQ(f.sets_of(mask), brute_force_sets(mask)) << std::hex << mask;
    }
}

TEST(RuveLirEquivalence, TraceOfTheMask) {
    LUT_FIXTURE f;
    ruve_test::TRACE_CAPTURE trace;
    f.sets_of(0x8000000000000001ull);
    EXPECT_EQ(trace.lines_starting_with("Processing"),
              std::vector<std::string>{"Processing NODE <" + std::to_string(f.lut->get_id()) +
                                       ">: 8000.0000.0000.0001"});
}

TEST(RuveLirEquivalence, DatabaseOfASet) {
    LUT_FIXTURE f;
    // DATAD is driven after the analysis: the timing netlist has no path through it.
    connect(f.late, DB_REG_OUT, f.lut, DB_DATA_D);
    MSG_CAPTURE capture;
    ruve_test::TRACE_CAPTURE trace;
    RUVE_LIR::EQUIVALENCE_SET set{0, 1, 2, 3};
    std::vector<INPUT_VS_DELAY> delays;
    std::vector<INPUT_VS_SLACK_RATIO> ratios;
    RUVE_LIR::PORT_TO_OTERM_MAP drivers;
    RUVE_LIR::PORT_TO_FLAGS_MAP flags;
    f.lir->build_equivalence_set_database(f.lut, &set, &delays, &ratios, &drivers, &flags);
    EXPECT_TRUE(capture.internal_errors().empty());
    std::vector<int> delay_ports, ratio_ports;
    for (const INPUT_VS_DELAY& d : delays) {
        delay_ports.push_back(d.port);
        EXPECT_NE(d.delay, INT_MAX);
    }
    for (const INPUT_VS_SLACK_RATIO& r : ratios) ratio_ports.push_back(r.port);
    EXPECT_EQ(delay_ports, (std::vector<int>{DB_DATA_A, DB_DATA_B}));
    EXPECT_EQ(ratio_ports, delay_ports);
    EXPECT_EQ(drivers.size(), 2u);
    EXPECT_EQ(drivers[DB_DATA_A], f.regs[0]->get_output_term_by_type(DB_REG_OUT));
    EXPECT_EQ(flags.size(), 2u);
    EXPECT_EQ(trace.lines_starting_with("Warning"),
              std::vector<std::string>{"Warning: can't compute delay on node <" + std::to_string(f.lut->get_id()) +
                                       "> iterm <3>"});

    // Missing arguments and an index outside 0-5 are reported.
    RUVE_LIR::EQUIVALENCE_SET bad{7};
    f.lir->build_equivalence_set_database(f.lut, &bad, &delays, &ratios, &drivers, &flags);
    f.lir->build_equivalence_set_database(nullptr, &set, nullptr, &ratios, &drivers, &flags);
    EXPECT_EQ(ruve_test::error_texts(capture),
              (std::vector<std::string>{"port_index >= 0 && port_index < input_number", "node", "input_delay_list"}));
    EXPECT_EQ(delays.size(), 2u);
}

TEST(RuveLirEquivalence, ClassAndDefaults) {
    LUT_FIXTURE f;
    EXPECT_EQ(f.lir->get_shortname(), "LIR");
    EXPECT_EQ(f.lir->get_gui_name(), "LIR");
    EXPECT_FALSE(f.lir->is_placeholder());
    int np = -1, icp = -1, restore = -1, ni = -1, hci = -1;
    double fom = -1.0;
    f.lir->init_algo(np, icp, fom, restore);
    f.lir->start_pass(0, ni, hci);
    EXPECT_EQ(std::vector<double>({double(np), double(icp), fom, double(restore), double(ni), double(hci)}),
              std::vector<double>({1, 0, 0.0, 1, 10, 10}));
    EXPECT_DOUBLE_EQ(f.lir->get_slack_ratio_threshold(), 0.125);
    ruve_test::TRACE_CAPTURE trace;
    f.lir.reset();
    EXPECT_EQ(trace.lines(), std::vector<std::string>{"RUVE_LIR Destroyed"});
}

// ---------------------------------------------------------------------------
// The iteration
// ---------------------------------------------------------------------------

// A dorrel LUT L feeding register "out", its inputs `driven` (indexes) fed by
// registers r<k>, analysed with the built-in model; masks in natural order.
// `late`: inputs whose register drives them through a buffer LUT, so that
// their signal arrives one LUT later; `unit`: the analyser's unit-delay
// preset (every pin 1000 ps) in place of the built-in model.
struct FLOW_FIXTURE {
    FLOW_FIXTURE(uint64_t mask, const std::vector<int>& driven, const std::vector<int>& terms = {},
                 const std::vector<int>& late = {}, bool unit = false)
        : compile(27, nullptr) {
        // The analyser's start state: the family's built-in delay model.
        tdc_get_accessories()->reset();
        if (unit) unit_delays.reset(new ruve_timing_test::UNIT_DELAY_ANALYSER(10000));
        CDB_ATOM_NETLIST* nl = compile.get_netlist();
        CDB_ATOM_NODE* clk = make_comb(nl, 27, "lirf|clk");
        lut = make_comb(nl, 27, "lirf|lut");
        CDB_ATOM_NODE* out = make_ff(nl, 27, "lirf|out");
        connect(clk, DB_COMB_OUT, out, DB_CLOCK);
        connect(lut, DB_COMB_OUT, out, DB_REGIN);
        for (int k : driven) {
            regs[k] = make_ff(nl, 27, "lirf|r" + std::to_string(k));
            connect(clk, DB_COMB_OUT, regs[k], DB_CLOCK);
            sources[k] = regs[k];
            if (std::count(late.begin(), late.end(), k)) {
                sources[k] = make_comb(nl, 27, "lirf|buf" + std::to_string(k));
                sources[k]->set_lutmask(CDB_LUTMASK(6, 0xAAAAAAAAAAAAAAAAull), false);
                connect(regs[k], DB_REG_OUT, sources[k], DB_DATA_A);
            }
            connect(sources[k], sources[k] == regs[k] ? DB_REG_OUT : DB_COMB_OUT, lut,
                    DB_INPUT_PORT_TYPE(DB_DATA_A + k));
        }
        for (int k : terms) lut->add_input_term(DB_INPUT_PORT_TYPE(DB_DATA_A + k));
        lut->set_lutmask(CDB_LUTMASK(6, mask), false);
        engine.reset(new ruve_timing_test::ENGINE(&compile));
        analyse();
        lir.reset(new RUVE_LIR(engine->api, nullptr));
        int ni = -1, hci = -1;
        lir->start_pass(0, ni, hci);
    }
    void analyse() {
        engine->api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(false, false, 1.0f, false,
                                                                                               false, false);
    }
    CDB_ATOM_ITERM* input(int k) const { return lut->get_input_term_by_type(DB_INPUT_PORT_TYPE(DB_DATA_A + k), 0); }
    void set_ratio(int k, float ratio) {
        TDB_EDGE* edge = ruve_timing_test::edge_into(engine->timing, input(k));
        ASSERT_NE(edge, nullptr) << k;
        edge->set_slack_ratio(ratio);
    }
    // The register driving input k (null when none).
    CDB_ATOM_NODE* driver(int k) const {
        CDB_ATOM_ITERM* iterm = input(k);
        return iterm && iterm->get_source() ? iterm->get_source()->get_my_node() : nullptr;
    }
    std::string remaps(const ruve_test::TRACE_CAPTURE& trace) const {
        std::string out;
        for (const std::string& line : trace.lines_starting_with("      Remapping")) out += line + "\n";
        return out;
    }
    std::string text() const {
        std::string out, error;
        EXPECT_TRUE(cdb_netlist_to_text(*compile.get_netlist(), &out, &error)) << error;
        return out;
    }
    physopt_test::SCOPED_TEMP_CWD cwd;
    std::unique_ptr<ruve_timing_test::UNIT_DELAY_ANALYSER> unit_delays;
    RUVE_HOST_COMPILE compile;
    std::unique_ptr<ruve_timing_test::ENGINE> engine;
    std::unique_ptr<RUVE_LIR> lir;
    CDB_ATOM_NODE* lut;
    CDB_ATOM_NODE* regs[6] = {};
    CDB_ATOM_NODE* sources[6] = {};  // the node driving input k at the start
};

const uint64_t AND_AB = 0x8888888888888888ull;
const uint64_t XOR_ACD = mask_of([](int* x) { return x[0] ^ x[2] ^ x[3]; });

TEST(RuveLirFlow, TheCriticalSignalTakesTheFasterPinAndItsPathGains) {
    FLOW_FIXTURE f(AND_AB, {0, 1});
    MSG_CAPTURE capture;
    CDB_ATOM_NODE* x = f.regs[0];
    CDB_ATOM_NODE* y = f.regs[1];
    f.input(1)->set_invert();  // y's flag travels with it
    f.set_ratio(0, 0.05f);
    f.set_ratio(1, 0.5f);
    const int slack_before = f.engine->timing->get_slack_of_connection(f.input(0));
    ruve_test::TRACE_CAPTURE trace;
    EXPECT_EQ(f.lir->do_iter(), 1);
    EXPECT_EQ(f.driver(0), y);
    EXPECT_EQ(f.driver(1), x);
    EXPECT_TRUE(f.input(0)->is_inverted());
    EXPECT_FALSE(f.input(1)->is_inverted());
    EXPECT_EQ(f.lut->get_lutmask().get_value(), AND_AB);
    EXPECT_EQ(f.remaps(trace),
              "      Remapping oterm (0)  to -> (1) ( SR [0.050000] -> DELAY [385] )\n"
              "      Remapping oterm (1)  to -> (0) ( SR [0.500000] -> DELAY [415] )\n");
    f.analyse();
    EXPECT_EQ(f.engine->timing->get_slack_of_connection(f.input(1)) - slack_before, 415 - 385);
    EXPECT_TRUE(capture.internal_errors().empty()) << ruve_test::error_texts(capture).front();
}

TEST(RuveLirFlow, ThreeSymmetricInputsArePermutedByCriticality) {
    struct ROW {
        float a, c, d;
        int count;
        const char* remaps;
        int on_a, on_c, on_d;  // the register index now on A, C and D
    };
    const ROW rows[] = {
        {0.05f, 0.3f, 0.5f, 1,
         "      Remapping oterm (0)  to -> (3) ( SR [0.050000] -> DELAY [265] )\n"
         "      Remapping oterm (3)  to -> (0) ( SR [0.500000] -> DELAY [415] )\n",
         3, 2, 0},
        {0.5f, 0.3f, 0.05f, 0, "", 0, 2, 3},
    };
    for (const ROW& row : rows) {
        FLOW_FIXTURE f(XOR_ACD, {0, 2, 3});
        f.set_ratio(0, row.a);
        f.set_ratio(2, row.c);
        f.set_ratio(3, row.d);
        ruve_test::TRACE_CAPTURE trace;
        EXPECT_EQ(f.lir->do_iter(), row.count);
        EXPECT_EQ(trace.lines_starting_with("   Equivalence"),
                  (std::vector<std::string>{"   Equivalence: 0 <-> 2", "   Equivalence: 0 <-> 3",
                                            "   Equivalence: 2 <-> 3"}));
        EXPECT_EQ(f.remaps(trace), row.remaps);
        EXPECT_EQ(f.driver(0), f.regs[row.on_a]);
        EXPECT_EQ(f.driver(2), f.regs[row.on_c]);
        EXPECT_EQ(f.driver(3), f.regs[row.on_d]);
        EXPECT_EQ(f.lut->get_lutmask().get_value(), XOR_ACD);
    }
}

// Iterations with a fresh analysis before each: signals that arrive together
// (registers of one clock) have slack ratios that differ by the gap between
// their pins, yet none moves; a signal one LUT later goes to the fastest pin
// in the first iteration, and the next iterations rewire nothing.  Under the
// unit-delay preset every pin is as fast as another and nothing moves.  The
// switch makes the count 0 while the rewiring still happens.  Each result
// simulates like the netlist before the first iteration.
TEST(RuveLirFlow, TiedSignalsStayAndTwoIterationsConverge) {
    struct ROW {
        const char* what;
        uint64_t mask;
        std::vector<int> late;
        bool unit;
        const char* zero;
        int counts[3];
        int on[4];  // the index of the source on pins A to D after the iterations (-1: none)
    };
    const ROW rows[] = {
        {"AND of two registers of one clock", AND_AB, {}, false, "off", {0, 0, 0}, {0, 1, -1, -1}},
        {"XOR of three registers of one clock", XOR_ACD, {}, false, "off", {0, 0, 0}, {0, -1, 2, 3}},
        // The late signal takes D; D's signal, the faster of the two tied
        // ones, takes C and C's takes A.
        {"XOR with a late signal on the slowest pin", XOR_ACD, {0}, false, "off", {1, 0, 0}, {2, -1, 3, 0}},
        {"the switch", XOR_ACD, {0}, false, "on", {0, 0, 0}, {2, -1, 3, 0}},
        {"unit preset, AND with a late signal on B", AND_AB, {1}, true, "off", {0, 0, 0}, {0, 1, -1, -1}},
        {"unit preset, XOR of three", XOR_ACD, {}, true, "off", {0, 0, 0}, {0, -1, 2, 3}},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.what);
        CFG_SCOPED_OVERRIDE switch_("fsyn_lir_return_zero_operations", row.zero);
        const std::vector<int> driven = row.mask == AND_AB ? std::vector<int>{0, 1} : std::vector<int>{0, 2, 3};
        FLOW_FIXTURE f(row.mask, driven, {}, row.late, row.unit);
        std::string error;
        std::unique_ptr<CDB_ATOM_NETLIST> before = cdb_netlist_from_text(f.text(), "before", &error);
        ASSERT_TRUE(before) << error;
        MSG_CAPTURE capture;
        for (int iteration = 0; iteration < 3; ++iteration) {
            if (iteration > 0) f.analyse();
            ruve_test::TRACE_CAPTURE trace;
            EXPECT_EQ(f.lir->do_iter(), row.counts[iteration]) << iteration;
            if (row.counts[iteration] == 0 && !std::strcmp(row.zero, "off")) {
                EXPECT_EQ(f.remaps(trace), "") << iteration;
            }
        }
        for (int pin = 0; pin < 4; ++pin)
            EXPECT_EQ(f.driver(pin), row.on[pin] < 0 ? nullptr : f.sources[row.on[pin]]) << pin;
        EXPECT_EQ(f.lut->get_lutmask().get_value(), row.mask);
        for (uint64_t seed : {1u, 2u}) {
            const std::optional<SIM_MISMATCH> m = sim_compare(*before, *f.compile.get_netlist(), 500, seed);
            EXPECT_FALSE(m.has_value()) << "seed " << seed << ": " << m->text;
        }
        EXPECT_TRUE(capture.internal_errors().empty()) << ruve_test::error_texts(capture).front();
    }
}

TEST(RuveLirFlow, CellsAndInputsLeftAlone) {
    // One driven input of a symmetric pair: nothing to permute.
    {
        FLOW_FIXTURE f(AND_AB, {1}, {0});
        f.set_ratio(1, 0.01f);
        EXPECT_EQ(f.lir->do_iter(), 0);
        EXPECT_EQ(f.driver(1), f.regs[1]);
        EXPECT_EQ(f.driver(0), nullptr);
    }
    // An open input of a symmetric set (no term: its pin reads 0) takes no
    // signal: it keeps its pin, and the two driven ones are still ordered.
    {
        FLOW_FIXTURE f(XOR_ACD, {0, 2});
        ASSERT_EQ(f.input(3), nullptr);
        MSG_CAPTURE capture;
        f.set_ratio(0, 0.05f);
        f.set_ratio(2, 0.5f);
        EXPECT_EQ(f.lir->do_iter(), 1);
        EXPECT_EQ(f.driver(2), f.regs[0]);
        EXPECT_EQ(f.driver(0), f.regs[2]);
        EXPECT_EQ(f.input(3), nullptr);
        EXPECT_EQ(f.lut->get_lutmask().get_value(), XOR_ACD);
        EXPECT_TRUE(capture.internal_errors().empty()) << ruve_test::error_texts(capture).front();
    }
    // An input driven after the analysis has no delay: it is left out, and
    // the other two of the set are still ordered.
    {
        FLOW_FIXTURE f(XOR_ACD, {0, 2});
        CDB_ATOM_NODE* late = make_ff(f.compile.get_netlist(), 27, "lirf|late");
        connect(late, DB_REG_OUT, f.lut, DB_DATA_D);
        f.set_ratio(0, 0.05f);
        f.set_ratio(2, 0.5f);
        ruve_test::TRACE_CAPTURE trace;
        EXPECT_EQ(f.lir->do_iter(), 1);
        EXPECT_EQ(trace.lines_starting_with("Warning"),
                  std::vector<std::string>{"Warning: can't compute delay on node <" + std::to_string(f.lut->get_id()) +
                                           "> iterm <3>"});
        EXPECT_EQ(f.driver(2), f.regs[0]);
        EXPECT_EQ(f.driver(3), late);
    }
    // Without fanout, or as a latch, the LUT is not even looked at.
    for (bool latch : {false, true}) {
        FLOW_FIXTURE f(AND_AB, {0, 1});
        f.set_ratio(0, 0.05f);
        f.set_ratio(1, 0.5f);
        if (latch) {
            CDB_ATOM_LATCH_INFO info;
            info.set_full_latch_info(DB_MAX_INPUT_PORT_TYPE, DB_MAX_INPUT_PORT_TYPE, DB_MAX_INPUT_PORT_TYPE,
                                     DB_MAX_INPUT_PORT_TYPE, DB_COMB_OUT, CDB_LATCH_ENABLE_MODE_NONE);
            cut_set_atom_latch_info(f.lut, &info);
        } else {
            f.lut->get_output_term_by_type(DB_COMB_OUT)->get_first_fanout()->disconnect_from_source(
                CDB_NET_ITERM::CONNECT_OPEN);
        }
        ruve_test::TRACE_CAPTURE trace;
        EXPECT_EQ(f.lir->do_iter(), 0) << latch;
        EXPECT_TRUE(trace.lines_starting_with("Processing NODE <" + std::to_string(f.lut->get_id()) + ">").empty())
            << latch;
        EXPECT_EQ(f.driver(0), f.regs[0]);
    }
}

}  // namespace
