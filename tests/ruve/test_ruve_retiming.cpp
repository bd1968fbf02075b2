// The retiming class: construction from parameters and switches, the driver
// hooks, register identity and compatibility.
#include <climits>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_opt_skew.h"
#include "db/ruve/ruve_remux.h"
#include "db/ruve/ruve_retiming_blv_style.h"
#include "db/ruve/ruve_retiming_dzl.h"
#include "db/ruve/ruve_retiming_ksm.h"
#include "db/ruve/ruve_retiming_szr_style.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cfg/cfg.h"
#include "suite/tdb/tdb.h"
#include "tests/ruve/ruve_retiming_test_support.h"
#include "tests/test_support.h"

using namespace ruve_test;
using namespace ruve_retiming_test;
using ruve_algorithm_test::PLACED;
using ruve_timing_test::ENGINE;

namespace {

// An engine over an empty netlist of `family`, with the late flow running.
struct EMPTY_ENGINE {
    explicit EMPTY_ENGINE(int family) : compile(family, nullptr), engine(&compile) {
        engine.flow(LATE_FSYN_FLOW, true);
    }
    // The engine is built from the address of compile, so compile must stay declared first: it is
    // then constructed earlier and destroyed later.
    RUVE_HOST_COMPILE compile;
    ENGINE engine;
};

// ---- Construction ----

struct PARAMETER_CASE {
    // Parameters are written as NAME=value, joined by colons where there are several.
    const char* text;
    bool greedy;
    bool skew;
    int max_age;
    const char* line;  // a trace line the construction writes, "" for none
};

TEST(RuveRetiming, ParametersAndDefaults) {
    // Each row sets at most one parameter, so the other columns also confirm the defaults. ALG is
    // searched for GREEDY anywhere in its value: XGREEDYX turns the greedy algorithm on, GREED
    // does not. SKEW_RTM=2 leaves skew mode off, while the value 1 in the next test turns it on.
    const PARAMETER_CASE cases[] = {
        {"", false, false, 0, "lut rotation delay: 283 ps"},
        {"ALG=GREEDY", true, false, 0, "RTM greedy algorithm is on"},
        {"ALG=XGREEDYX", true, false, 0, "RTM greedy algorithm is on"},
        {"ALG=GREED", false, false, 0, ""},
        {"SKEW_RTM=2", false, false, 0, ""},
        {"MAX_AGE=3", false, false, 3, "Maximum register age set to 3"},
        {"GI=5", false, false, 0, "Greedy iters set to 5"},
    };
    for (const PARAMETER_CASE& c : cases) {
        SCOPED_TRACE(c.text);
        CFG_SCOPED_OVERRIDE full("fsyn_debug_msg_full", "on");
        MSG_CAPTURE capture;
        EMPTY_ENGINE e(12);
        // The capture starts once the engine is up, so the lines checked below come from
        // constructing the retiming object and not from the setup.
        TRACE_CAPTURE trace;
        RETIMING<RUVE_RETIMING_SZR_STYLE> r(e.engine.api, c.text);
        EXPECT_EQ(r->is_greedy(), c.greedy);
        EXPECT_EQ(r->is_skew_mode(), c.skew);
        // The skew optimiser exists exactly when skew mode is on, so code that reads it must first
        // ask for the mode or check for null.
        EXPECT_EQ(r->get_opt_skew() == nullptr, !c.skew);
        EXPECT_EQ(r->m_max_register_age, c.max_age);
        // No row sets these parameters, so the same defaults must hold in all of them.
        EXPECT_DOUBLE_EQ(r->m_param_beta, 0.3);
        EXPECT_DOUBLE_EQ(r->m_param_alpha, 0.249);
        EXPECT_DOUBLE_EQ(r->m_param_exit, 20.0);
        EXPECT_EQ(r->m_param_min_passes, 4);
        EXPECT_EQ(r->m_skew_threshold, 100);
        EXPECT_EQ(r->m_close_margin, 100);
        EXPECT_EQ(r->m_greedy_iterations, std::string(c.text) == "GI=5" ? 5 : 0);
        EXPECT_TRUE(r->get_behavior().xicp_modify_dest_node_on_modify_edge);
        EXPECT_TRUE(r->get_behavior().xicp_run_init_virtual_icp_tan);
        EXPECT_EQ(r->get_shortname(), "RTM");
        EXPECT_EQ(r->get_gui_name(), "register retiming");
        // A row with an empty line has nothing to look for in the trace; its effect is checked
        // through the getters alone.
        if (*c.line) {
            EXPECT_TRUE(traced(trace, c.line)) << c.line;
        }
        // GREED has no trace line of its own, so the check here is that the greedy line is absent.
        if (std::string(c.text) == "ALG=GREED") {
            EXPECT_FALSE(traced(trace, "RTM greedy algorithm is on"));
        }
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

TEST(RuveRetiming, SkewModeBuildsTheOptimiser) {
    CFG_SCOPED_OVERRIDE full("fsyn_debug_msg_full", "on");
    EMPTY_ENGINE e(12);
    TRACE_CAPTURE trace;
    // The values differ from the defaults of 0.249, 20, 0.3 and 4 passes, so an optimiser built
    // with the defaults would fail the checks below.
    RETIMING<RUVE_RETIMING_SZR_STYLE> r(e.engine.api, "SKEW_RTM=1:PALPHA=0.5:PEXIT=10:PBETA=0.2:SMINPASS=2");
    ASSERT_TRUE(r->is_skew_mode());
    ASSERT_NE(r->get_opt_skew(), nullptr);
    EXPECT_DOUBLE_EQ(r->get_opt_skew()->get_lb_alpha(), 0.5);
    EXPECT_DOUBLE_EQ(r->get_opt_skew()->get_lb_exit(), 10.0);
    EXPECT_DOUBLE_EQ(r->get_opt_skew()->get_demux_beta(), 0.2);
    EXPECT_EQ(r->get_opt_skew()->get_min_passes(), 2);
    EXPECT_TRUE(traced(trace, "* Retiming running in SKEW mode *"));
    EXPECT_TRUE(traced(trace, "*********************************"));
    EXPECT_TRUE(traced(trace, "Skew threshold = 100"));
    // Alpha, exit and beta are handed to the api as well as to the optimiser, so both places must
    // agree after construction.
    EXPECT_DOUBLE_EQ(e.engine.api->get_retiming_alpha(), 0.5);
    EXPECT_DOUBLE_EQ(e.engine.api->get_retiming_exit(), 10.0);
    EXPECT_DOUBLE_EQ(e.engine.api->get_retiming_beta(), 0.2);
}

// The three flags are expected values read back through separate getters. They do not follow from
// each other: family 43 has MAC retiming off and forward pushes on.
struct MAC_CASE {
    int family;
    e_fsyn_flow flow;
    const char* switch_on;  // "" for none
    bool mac;
    bool forward;
    bool sload_demux;
};

TEST(RuveRetiming, MacAndSloadSettingsByFamilyAndFlow) {
    // In the early flow MAC retiming is on except for family 43, and forward pushes are off for
    // 38, 45 and 46. The late flow turns MAC retiming off, and family 38 then reports forward
    // pushes as on. Each of the last four rows sets one switch and changes one flag against the
    // row with the same family and flow.
    const MAC_CASE cases[] = {
        {6, FIT_EARLY_FSYN_FLOW, "", true, true, true},
        {12, FIT_EARLY_FSYN_FLOW, "", true, true, false},
        {13, FIT_EARLY_FSYN_FLOW, "", true, true, false},
        {27, FIT_EARLY_FSYN_FLOW, "", true, true, false},
        {39, FIT_EARLY_FSYN_FLOW, "", true, true, false},
        {51, FIT_EARLY_FSYN_FLOW, "", true, true, false},
        {38, FIT_EARLY_FSYN_FLOW, "", true, false, true},
        {45, FIT_EARLY_FSYN_FLOW, "", true, false, true},
        {46, FIT_EARLY_FSYN_FLOW, "", true, false, true},
        {43, FIT_EARLY_FSYN_FLOW, "", false, true, true},
        {12, LATE_FSYN_FLOW, "", false, true, false},
        {38, LATE_FSYN_FLOW, "", false, true, true},
        {12, LATE_FSYN_FLOW, "fsyn_enable_late_mac_retiming", true, true, false},
        {12, FIT_EARLY_FSYN_FLOW, "fsyn_disable_mac_retiming", false, true, false},
        {6, FIT_EARLY_FSYN_FLOW, "fsyn_disable_sload_demuxing", true, true, false},
        {12, FIT_EARLY_FSYN_FLOW, "fsyn_disable_mac_retiming_fwd_pushes", true, false, false},
    };
    for (const MAC_CASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.family) + " " + std::to_string(c.flow) + " " + c.switch_on);
        CFG_SCOPED_OVERRIDE full("fsyn_debug_msg_full", "on");
        // The override object needs some name in every row, so rows without a switch set one that
        // stands for no setting.
        CFG_SCOPED_OVERRIDE sw(*c.switch_on ? c.switch_on : "fsyn_unused_switch", "on");
        RUVE_HOST_COMPILE compile(c.family, nullptr);
        ENGINE engine(&compile);
        // The late flow is switched off before the row's flow is switched on, so that the settings
        // come from the row's flow alone.
        engine.flow(LATE_FSYN_FLOW, false);
        engine.flow(c.flow, true);
        TRACE_CAPTURE trace;
        RUVE_ALGORITHM_PARAMETERS parameters;
        // The helper picks the retiming class by family. The parameters stay empty, so what
        // differs between rows comes from family, flow and switch.
        std::unique_ptr<RUVE_RETIMING> algo(make_retiming_leaf(c.family, engine.api, &parameters));
        RUVE_RETIMING* rtm = algo.get();
        EXPECT_EQ(rtm->is_mac_retiming_enabled(), c.mac);
        EXPECT_EQ(rtm->are_mac_fwd_pushes_enabled(), c.forward);
        // Backward pushes stay on in every row, also where MAC retiming as a whole is off.
        EXPECT_TRUE(rtm->are_mac_back_pushes_enabled());
        EXPECT_EQ(rtm->is_sload_demuxing_enabled(), c.sload_demux);
        EXPECT_TRUE(traced(trace, std::string("MAC_RETIMING is ") + (c.mac ? "ENABLED" : "DISABLED")));
        EXPECT_TRUE(traced(trace, std::string("sload demuxing is ") + (c.sload_demux ? "ENABLED" : "DISABLED")));
        EXPECT_TRUE(traced(trace, std::string("MAC_RETIMING FORWARD PUSHES are ") + (c.forward ? "ENABLED" : "DISABLED")));
        EXPECT_TRUE(traced(trace, "MAC_RETIMING BACKWARD PUSHES are is ENABLED"));
        // This line is written for family 43 outside the late flow, so a row of any other family
        // fails if it shows up.
        EXPECT_EQ(traced(trace, "PV MAC RETIMING support to be added!"), c.family == 43 && c.flow != LATE_FSYN_FLOW);
    }
}

// The element is the index given to the timing layer's delay query. The last input is D for a
// 4-input LUT and F for a 6-input one, and it also selects the expected LUT size.
struct ROTATION_CASE {
    int family;
    const char* parameters;
    int element;  // -1: no query
    DB_INPUT_PORT_TYPE last_input;
    int rotation;  // -1: computed from the device tables
    int max_slack;  // -1: computed
};

TEST(RuveRetiming, RotationDelayPerFamily) {
    // The slack limit is the rotation delay times a factor, 4 unless RF gives another: 283 * 4 =
    // 1132 and 302 * 4 = 1208. With RF=2.5 the product 707.5 is cut to 707. Family 27 has no
    // rotation delay, so its limit is 0 too.
    const ROTATION_CASE cases[] = {
        {12, "", 7, DB_DATA_D, 283, 1132},
        {12, "RF=2.5", 7, DB_DATA_D, 283, 707},
        {13, "", 7, DB_DATA_D, 302, 1208},
        {27, "", -1, DB_DATA_F, 0, 0},
        {6, "", 503, DB_DATA_F, -1, -1},
        {51, "", 7, DB_DATA_D, -1, -1},
    };
    for (const ROTATION_CASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.family) + " " + c.parameters);
        CFG_SCOPED_OVERRIDE full("fsyn_debug_msg_full", "on");
        MSG_CAPTURE capture;
        EMPTY_ENGINE e(c.family);
        TRACE_CAPTURE trace;
        RUVE_ALGORITHM_PARAMETERS parameters;
        parameters.read_parameters_from_string(c.parameters);
        std::unique_ptr<RUVE_RETIMING> rtm(make_retiming_leaf(c.family, e.engine.api, &parameters));
        int rotation = c.rotation;
        // The rotation delay is what a signal gains by moving from input A to the last input, that
        // is the delay from A to the output less the delay from the last input.
        if (rotation < 0)
            rotation = e.engine.timing->get_internal_delay(c.element, DB_DATA_A, DB_COMB_OUT) -
                       e.engine.timing->get_internal_delay(c.element, c.last_input, DB_COMB_OUT);
        // The product is formed in float and cut towards zero, as the 707 of the RF=2.5 row shows.
        const int max_slack = c.max_slack >= 0 ? c.max_slack : static_cast<int>(static_cast<float>(rotation) * 4.0f);
        EXPECT_EQ(rtm->get_lut_rotation_delay(), rotation);
        EXPECT_EQ(rtm->get_max_critical_slack(), max_slack);
        EXPECT_TRUE(traced(trace, "lut rotation delay: " + std::to_string(rotation) + " ps"));
        EXPECT_TRUE(traced(trace, "max critical slack: " + std::to_string(max_slack) + " ps"));
        EXPECT_TRUE(traced(trace, "RTM avg vs min slack threshold: 50.000000"));
        // A LUT with n inputs has 2^n mask bits: 16 for four inputs, 64 for six.
        EXPECT_EQ(rtm->get_num_lut_inputs(), c.last_input == DB_DATA_D ? 4 : 6);
        EXPECT_EQ(rtm->get_num_lutmask_bits(), c.last_input == DB_DATA_D ? 16 : 64);
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

TEST(RuveRetiming, NullNodeFactoryIsReported) {
    for (int family : {12, 6}) {
        MSG_CAPTURE capture;
        EMPTY_ENGINE e(family);
        // The factory is removed after the engine is set up and before the retiming object is
        // built, because the constructor is what checks it.
        e.engine.expert->set_active_node_factory(nullptr);
        RUVE_ALGORITHM_PARAMETERS parameters;
        std::unique_ptr<RUVE_RETIMING> rtm(make_retiming_leaf(family, e.engine.api, &parameters));
        // The whole list is compared, so the report must come exactly once.
        EXPECT_EQ(error_texts(capture), std::vector<std::string>{"A valid node factory is required!"});
        // The constructor goes on after the report, and the LUT size is still set by family.
        EXPECT_EQ(rtm->get_num_lut_inputs(), family == 12 ? 4 : 6);
    }
}

// ---- Driver hooks ----

TEST(RuveRetiming, InitAlgoFillsDefaults) {
    // The flow decides the default for the ICP at the end, while family and parameters decide
    // whether the lower bound is used.
    struct CASE {
        int family;
        const char* parameters;
        e_fsyn_flow flow;
        int icp_at_end;
        bool bound;  // m_lb_fom is the timing layer's bound
    };
    // The ICP at the end defaults to 1 in the late flow and to 0 in both early flows. The bound is
    // left at 0 by NO_LB=1, by skew mode and for family 27.
    const CASE cases[] = {
        {12, "", LATE_FSYN_FLOW, 1, true},
        {12, "", FIT_EARLY_FSYN_FLOW, 0, true},
        {12, "", SYN_EARLY_FSYN_FLOW, 0, true},
        {12, "NO_LB=1", LATE_FSYN_FLOW, 1, false},
        {12, "SKEW_RTM=1", LATE_FSYN_FLOW, 1, false},
        {27, "", LATE_FSYN_FLOW, 1, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.family) + " " + c.parameters);
        CFG_SCOPED_OVERRIDE full("fsyn_debug_msg_full", "on");
        EMPTY_ENGINE e(c.family);
        // EMPTY_ENGINE has already started the late flow, so it is stopped before the row's flow
        // begins.
        e.engine.flow(LATE_FSYN_FLOW, false);
        e.engine.flow(c.flow, true);
        TRACE_CAPTURE trace;
        RUVE_ALGORITHM_PARAMETERS parameters;
        parameters.read_parameters_from_string(c.parameters);
        std::unique_ptr<RUVE_RETIMING> rtm(make_retiming_leaf(c.family, e.engine.api, &parameters));
        ASSERT_NE(RUVE_REMUX::m_demuxed_nodes, nullptr);
        // The map is shared by all retiming objects through a static pointer. One entry is put in
        // so that the clearing in init_algo can be seen.
        RUVE_REMUX::m_demuxed_nodes->insert(5);
        // The run flag is forced off first, so finding it on afterwards is the work of init_algo.
        CDB_ATOM_OTERM::set_run_active(false);
        // A value of -1 means "not given", and init_algo replaces it with the default; the second
        // call below shows that other values are left alone.
        int np = -1, icp = -1, restore = -1;
        double fom = -1.0;
        rtm->init_algo(np, icp, fom, restore);
        EXPECT_EQ(np, 4);
        EXPECT_EQ(icp, c.icp_at_end);
        EXPECT_DOUBLE_EQ(fom, 1e-10);
        EXPECT_EQ(restore, 0);
        // Where no bound is used, both the stored value and the trace line must say 0.
        const int bound = c.bound ? e.engine.timing->get_retiming_lb_fom() : 0;
        EXPECT_EQ(rtm->get_lb_fom(), bound);
        EXPECT_TRUE(traced(trace, "** Retiming LB FOM = " + std::to_string(bound)));
        EXPECT_TRUE(traced(trace, "REMUX: clearing map"));
        EXPECT_TRUE(RUVE_REMUX::m_demuxed_nodes->empty());
        EXPECT_TRUE(CDB_ATOM_OTERM::is_run_active());
        // Given values stay.
        np = 2;
        icp = 0;
        fom = 3.0;
        restore = 1;
        rtm->init_algo(np, icp, fom, restore);
        EXPECT_EQ(np, 2);
        EXPECT_EQ(icp, 0);
        EXPECT_DOUBLE_EQ(fom, 3.0);
        EXPECT_EQ(restore, 1);
        // Destroying the object ends the run even though fini_algo was never called, so the static
        // run flag does not stay on for the next row.
        rtm.reset();
        EXPECT_FALSE(CDB_ATOM_OTERM::is_run_active());
    }
}

TEST(RuveRetiming, InitPassPerFamily) {
    struct CASE {
        int family;
        const char* parameters;
        double srt[4];
    };
    // Family 51 keeps 0.21 and family 6 keeps 0.125 through all passes, while 12 and 27 drop to
    // 0.05 from pass 2 on. SRT replaces the threshold in the first two passes for family 12, but
    // in all four for family 6.
    const CASE cases[] = {
        {51, "", {0.21, 0.21, 0.21, 0.21}},
        {6, "", {0.125, 0.125, 0.125, 0.125}},
        {27, "", {0.125, 0.125, 0.05, 0.05}},
        {12, "", {0.125, 0.125, 0.05, 0.05}},
        {12, "SRT=0.3", {0.3, 0.3, 0.05, 0.05}},
        {6, "SRT=0.3", {0.3, 0.3, 0.3, 0.3}},
    };
    // These defaults depend on the pass number and not on the family: only pass 1 raises the first
    // count to 48, and the second falls from 8 to 2 from pass 2 on.
    const int expected_ni[4] = {16, 48, 16, 16};
    const int expected_hci[4] = {8, 8, 2, 2};
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.family) + " " + c.parameters);
        EMPTY_ENGINE e(c.family);
        RUVE_ALGORITHM_PARAMETERS parameters;
        parameters.read_parameters_from_string(c.parameters);
        std::unique_ptr<RUVE_RETIMING> rtm(make_retiming_leaf(c.family, e.engine.api, &parameters));
        for (int pass = 0; pass < 4; ++pass) {
            // As in init_algo, -1 asks start_pass for its default.
            int ni = -1, hci = -1;
            rtm->start_pass(pass, ni, hci);
            // Even passes push registers backwards and odd passes forwards, so passes 0 and 2 go
            // backwards.
            EXPECT_EQ(rtm->retime_backwards(), pass % 2 == 0) << pass;
            EXPECT_EQ(ni, expected_ni[pass]) << pass;
            EXPECT_EQ(hci, expected_hci[pass]) << pass;
            EXPECT_DOUBLE_EQ(rtm->get_slack_ratio_threshold(), c.srt[pass]) << pass;
            // The same pass is started again with given counts, which must come back unchanged.
            ni = 3;
            hci = 5;
            rtm->start_pass(pass, ni, hci);
            EXPECT_EQ(ni, 3);
            EXPECT_EQ(hci, 5);
        }
    }
}

// Every connection edge of the timing netlist at ratio 1.0, the two given
// inputs at 0 and 0.5; returns the number of input terms of the netlist.
int set_two_ratios(RUVE_TIMING* timing, CDB_ATOM_NETLIST* netlist, CDB_ATOM_ITERM* zero, CDB_ATOM_ITERM* half) {
    int terms = 0;
    for (CDB_ATOM_NODE* node : *netlist)
        for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
            // Empty slots are skipped, but a term without a timing edge still counts. The test
            // below expects such a term to weigh as much as one with ratio 1.
            if (!iterm) continue;
            ++terms;
            if (TDB_EDGE* edge = ruve_timing_test::edge_into(timing, iterm)) edge->set_slack_ratio(1.0f);
        }
    // The two special ratios are written after the sweep, because the sweep has set these edges to
    // 1.0 as well.
    if (TDB_EDGE* edge = ruve_timing_test::edge_into(timing, zero)) edge->set_slack_ratio(0.0f);
    if (TDB_EDGE* edge = ruve_timing_test::edge_into(timing, half)) edge->set_slack_ratio(0.5f);
    return terms;
}

// A connection with slack ratio r weighs 1 - (1 - r)^8: 1 at ratio 1, 0 at ratio 0, and 1 - 1/256
// = 0.99609375 at 0.5. The weights are summed, divided by the number of terms plus one, multiplied
// by the default trade of 50 and added to the timing figure of merit.
TEST(RuveRetiming, EvaluateNetlistWeighsCriticality) {
    MSG_CAPTURE capture;
    PLACED f;
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NODE* lut = f.lut();
    ASSERT_NE(lut, nullptr);
    CDB_ATOM_ITERM* a = lut->get_input_term_by_type(DB_DATA_A);
    CDB_ATOM_ITERM* b = lut->get_input_term_by_type(DB_DATA_B);
    // Without an edge the ratio could not be set and the term would weigh 1, so the expected sum
    // would be wrong; both edges are required first.
    ASSERT_NE(ruve_timing_test::edge_into(f.api->get_fsyn_timing(), a), nullptr);
    ASSERT_NE(ruve_timing_test::edge_into(f.api->get_fsyn_timing(), b), nullptr);
    const int n = set_two_ratios(f.api->get_fsyn_timing(), f.compile->get_netlist(), a, b);
    const double fom = f.api->get_fsyn_timing()->get_figure_of_merit(false);
    RETIMING<RUVE_RETIMING_SZR_STYLE> r(f.api, "");
    // Of n terms, n - 2 weigh 1, the zero term adds nothing and the half term adds 0.99609375.
    EXPECT_NEAR(r->evaluate_netlist(), fom + 50.0 * (n - 2 + 0.99609375) / (n + 1), 1e-9);
    // With a trade of 0 the criticality part vanishes and the timing figure must come back
    // exactly.
    RETIMING<RUVE_RETIMING_SZR_STYLE> no_trade(f.api, "TRADE=0");
    EXPECT_DOUBLE_EQ(no_trade->evaluate_netlist(), fom);
}

// The figure of merit reads the index a batch of terms at a time: on frisc
// (many batches), with slack ratios spread over the connections and a few
// buffers inserted since the analysis, the result is the term-by-term walk's
// to the bit, with as many reads counted.
TEST(RuveRetiming, EvaluateNetlistInBatchesAsTermByTerm) {
    MSG_CAPTURE capture;
    PHYSOPT_REQUIRE_BENCH_FILE(path, "mcnc_frisc_k4.blif.gz");
    PLACED f(12, path);
    ASSERT_TRUE(f.ok());
    RUVE_TIMING* timing = f.api->get_fsyn_timing();
    CDB_ATOM_NETLIST* netlist = f.compile->get_netlist();
    // The fixed seed gives the same ratios on every run. They run from 0 to 1 in steps of 0.001.
    std::mt19937 random(5);
    for (CDB_ATOM_NODE* node : *netlist)
        for (CDB_ATOM_ITERM* iterm : node->get_input_terms())
            if (TDB_EDGE* edge = iterm ? ruve_timing_test::edge_into(timing, iterm) : nullptr)
                edge->set_slack_ratio(static_cast<float>(random() % 1001) / 1000.0f);
    // A weight far above the figure of merit, so that the last bits of the
    // sum show in the result.
    const double trade = 1e12;
    // The text must give the same weight as the trade constant, which the reference walk below
    // uses.
    RETIMING<RUVE_RETIMING_SZR_STYLE> r(f.api, "TRADE=1e12");
    // The walk term by term, as each term is asked on its own.
    auto term_by_term = [&]() {
        double sum = 0.0;
        // Counting starts at 1, so the divisor is the number of terms plus one and is never 0,
        // even for an empty netlist.
        long long count = 1;
        RUVE_TIMING::SLACK_RATIO_READER ratios(timing);
        // The reader is made anew on each call, so it starts from the netlist as it stands, with
        // the buffers added so far.
        ratios.prepare_reading_every_term(netlist);
        for (CDB_ATOM_NODE* node : *netlist)
            for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
                if (!iterm) continue;
                const double complement = 1.0 - ratios.get(iterm);
                // Three squarings give the eighth power. The results are compared to the last bit,
                // so the operations and their order matter here: another way to form the power
                // could round differently.
                const double c2 = complement * complement;
                const double c4 = c2 * c2;
                sum += 1.0 - c4 * c4;
                ++count;
            }
        return static_cast<double>(timing->get_figure_of_merit(false)) + trade * sum / static_cast<double>(count);
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The call counter only runs on, so each walk is measured as a difference: first the
        // batched reads, then what the single walk has added on top of them.
        const int before = timing->m_tdc_utility->get_slack_ratio_calls();
        const double batched = r->evaluate_netlist();
        const int batched_reads = timing->m_tdc_utility->get_slack_ratio_calls() - before;
        const double single = term_by_term();
        // This is an exact comparison on purpose; a tolerance would hide a changed order of
        // summing.
        EXPECT_EQ(batched, single);
        EXPECT_EQ(batched_reads, timing->m_tdc_utility->get_slack_ratio_calls() - before - batched_reads);
        // A walk that read few or no terms could still agree with the other one; the minimum shows
        // that the netlist is large enough to fill batches.
        EXPECT_GT(batched_reads, 2000);
        // Buffers on a few connections, not analysed.
        for (int k = 0; k < 3; ++k) {
            // The buffers go in after the comparison, so round 0 runs without any, round 1 with
            // three and round 2 with six. The number in the name runs from 0 to 8 and keeps the
            // names distinct.
            CDB_ATOM_ITERM* iterm = ruve_timing_test::most_critical_connection(timing, netlist);
            ASSERT_NE(iterm, nullptr);
            ruve_timing_test::insert_buffer_lut(f.api, iterm, 12, "eval_buf_" + std::to_string(round * 3 + k));
        }
    }
}

TEST(RuveRetiming, CloseToOptimalTest) {
    MSG_CAPTURE capture;
    // The unit-delay analyser is set up before the fixture, so that the fixture's netlist is
    // analysed with it.
    ruve_timing_test::UNIT_DELAY_ANALYSER unit_delays(3000);
    PLACED f;
    ASSERT_TRUE(f.ok());
    RUVE_TIMING* timing = f.api->get_fsyn_timing();
    TDC_CLOCK_REQUIREMENTS& clocks = tdc_get_accessories()->get_clock_requirements();
    ASSERT_TRUE(timing->refresh_tdb_netlist(false, true));
    timing->perform_timing_analysis();
    // The clock period that puts the figure of merit (period minus the
    // worst path) at `fom`.
    auto set_fom = [&](int fom) {
        // The worst path does not depend on the period, so moving the period moves the figure of
        // merit by the same amount. With a period of 3000 and a figure of -200, asking for 401
        // gives 3000 + 200 + 401 = 3601, and the path of 3200 then leaves 401. The new period
        // takes effect only after the refresh and the analysis below.
        clocks.set_default_period(clocks.get_default_period() - timing->get_figure_of_merit(true) + fom);
        EXPECT_TRUE(timing->refresh_tdb_netlist(false, true));
        timing->perform_timing_analysis();
        return timing->get_figure_of_merit(true);
    };
    struct CASE {
        const char* parameters;
        bool sta_running;
        int fom;
        bool close;
    };
    // Bound 500 and margin 100.
    const CASE cases[] = {
        {"", false, 401, true},
        {"", false, 400, false},
        {"", true, 401, false},
        {"NO_LB=1", false, 401, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.parameters) + " FOM " + std::to_string(c.fom));
        // The rows sit on either side of the limit by 1, so the period must have produced exactly
        // the figure asked for.
        ASSERT_EQ(set_fom(c.fom), c.fom);
        // The flag is set in every row, so no row depends on what the one before it left.
        tdc_get_accessories()->set_sta_running(c.sta_running);
        RETIMING<RUVE_RETIMING_SZR_STYLE> r(f.api, c.parameters);
        // init_algo is not called here, so the bound is written directly.
        r->m_lb_fom = 500;
        r->m_close_margin = 100;
        EXPECT_EQ(r->is_current_fom_close_to_optimal(), c.close);
    }
}

TEST(RuveRetiming, DorrelIsNeverCloseToOptimal) {
    EMPTY_ENGINE e(27);
    // The flag is off so that a running timing analysis cannot be the reason for the answer.
    tdc_get_accessories()->set_sta_running(false);
    RETIMING<RUVE_RETIMING_DZL> r(e.engine.api, "");
    r->m_lb_fom = 1000000;
    EXPECT_FALSE(r->is_current_fom_close_to_optimal());
    // The flag is held by the accessories and not by the engine or the retiming object, so the
    // test sets it to true again itself.
    tdc_get_accessories()->set_sta_running(true);
}

// fini_algo asks for one timing refresh, an ICP call with placement off, when no move has been
// made. After a change it makes no such call. In both cases it ends the run and writes the node
// tracking file.
TEST(RuveRetiming, FiniAlgoRefreshesOnlyAfterNoChange) {
    CFG_SCOPED_OVERRIDE no_xicp("fsyn_disable_experimental_icp", "on");
    CFG_SCOPED_OVERRIDE dump("fsyn_dump_node_tracking", "on");
    // This switch shows up again as use_routing_estimate in the recorded call.
    CFG_SCOPED_OVERRIDE estimate("fsyn_use_routing_estimate", "on");
    // The tracking file is written to the current directory, so the test moves to a temporary one.
    SCOPED_TEMP_CWD cwd;
    for (bool changed : {false, true}) {
        SCOPED_TRACE(changed);
        MSG_CAPTURE capture;
        PLACED f;
        ASSERT_TRUE(f.ok());
        // Calls made while the fixture was set up are dropped, so the list holds only those of the
        // retiming.
        f.env->m_icp_calls.clear();
        RETIMING<RUVE_RETIMING_SZR_STYLE> r(f.api, "");
        int np = -1, icp = -1, restore = -1;
        double fom = -1.0;
        r->init_algo(np, icp, fom, restore);
        // Clearing the flag by hand stands for a move having been made; init_algo is called first,
        // as it prepares the run.
        if (changed) r->m_no_change_yet = false;
        r->fini_algo();
        if (changed) {
            EXPECT_TRUE(f.env->m_icp_calls.empty());
        } else {
            // The size is asserted because the next line reads the first element.
            ASSERT_EQ(f.env->m_icp_calls.size(), 1u);
            const RUVE_HOST_ICP_CALL& call = f.env->m_icp_calls[0];
            EXPECT_FALSE(call.do_icp);
            EXPECT_FALSE(call.do_post_icp);
            EXPECT_FLOAT_EQ(call.effort, 1.0f);
            EXPECT_FALSE(call.end_of_flow);
            EXPECT_TRUE(call.use_routing_estimate);
            EXPECT_FALSE(call.reg_pack);
        }
        // The flag ends up false in both rows, so after fini_algo it no longer tells whether a
        // move was made.
        EXPECT_FALSE(r->m_no_change_yet);
        EXPECT_FALSE(CDB_ATOM_OTERM::is_run_active());
        // The file name carries the static algorithm id, which is read after the run so that it
        // matches the file just written.
        std::ifstream dumped("fsyn_node_tracking_" + std::to_string(RUVE_ALGORITHM_BASE::m_algo_id) + ".txt");
        EXPECT_TRUE(dumped.good());
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

TEST(RuveRetiming, DynamicSrtAndRegisterAges) {
    MSG_CAPTURE capture;
    PLACED f;
    ASSERT_TRUE(f.ok());
    RUVE_TIMING* timing = f.api->get_fsyn_timing();
    CDB_ATOM_NODE* lut = f.lut();
    ASSERT_NE(lut, nullptr);
    std::vector<TDB_EDGE*> edges;
    for (CDB_ATOM_NODE* node : *f.compile->get_netlist())
        for (CDB_ATOM_ITERM* iterm : node->get_input_terms())
            if (TDB_EDGE* edge = ruve_timing_test::edge_into(timing, iterm)) {
                // Every edge starts with a large slack and a high ratio, so that only the edges
                // changed below can count as critical.
                edge->set_slack(100000);
                edge->set_slack_ratio(0.95f);
                edges.push_back(edge);
            }
    ASSERT_GE(edges.size(), 3u);
    RETIMING<RUVE_RETIMING_SZR_STYLE> r(f.api, "");
    // The bound is set to 0 so that the slack limit in this test is a plain 100.
    r->m_lb_fom = 0;
    // With no edge under the limit the threshold falls back to 0.01.
    EXPECT_DOUBLE_EQ(r->find_dynamic_srt(), 0.01);
    // Of the slacks -50, 99 and 100, the first two lie under the limit of 100 and the third does
    // not. The threshold is the largest ratio among those under it, max(0.3, 0.7) = 0.7; the 0.9
    // at slack 100 is left out.
    edges[0]->set_slack(-50);
    edges[0]->set_slack_ratio(0.3f);
    edges[1]->set_slack(99);
    edges[1]->set_slack_ratio(0.7f);
    edges[2]->set_slack(100);
    edges[2]->set_slack_ratio(0.9f);
    EXPECT_NEAR(r->find_dynamic_srt(), 0.7, 1e-6);

    // Asking for the age of an unknown register gives 0 and also adds an entry, as the count on
    // the next line shows.
    EXPECT_EQ(r->get_register_age(lut), 0);
    EXPECT_EQ(r->m_register_ages.count(lut->get_id()), 1u);
    r->set_register_age(lut, 3);
    EXPECT_EQ(r->get_register_age(lut), 3);
    // The reset removes the entries themselves and does not just set the ages to 0.
    r->reset_register_ages();
    EXPECT_TRUE(r->m_register_ages.empty());
}

// The age table by atom id: ids inside and outside the table, growth past
// the table's end (also on both sides of a block boundary), and a clear that
// must not let an old age come back.
TEST(RuveRetimingAges, TableKeepsAgesByIdAndForgetsThemOnClear) {
    RETIME_REGISTER_AGES ages;
    // The ids 4095 and 4096 lie on the two sides of a block boundary, and 12287 is the last id of
    // a block of 4096. A negative id and the pair around 1 << 24 cover the ends of the range.
    const int ids[] = {0, 7, 5000, -1, 1 << 24, (1 << 24) - 1, 4095, 4096, 12287};
    for (int id : ids) EXPECT_EQ(ages.find(id), nullptr) << id;
    int age = 1;
    // Each id gets its own age, 1 to 9, so two ids sharing a slot would be noticed.
    for (int id : ids) ages[id] = age++;
    EXPECT_FALSE(ages.empty());
    age = 1;
    for (int id : ids) {
        ASSERT_NE(ages.find(id), nullptr) << id;
        EXPECT_EQ(*ages.find(id), age++) << id;
        EXPECT_EQ(ages.count(id), 1u) << id;
    }
    // The id 8 lies next to the used id 7, so its storage may exist already; count must still say
    // that it was never added.
    EXPECT_EQ(ages.count(8), 0u);
    EXPECT_EQ(ages[8], 0);  // added at 0
    EXPECT_EQ(ages.count(8), 1u);
    ages.clear();
    EXPECT_TRUE(ages.empty());
    for (int id : ids) {
        EXPECT_EQ(ages.count(id), 0u) << id;
        // Reading through the brackets adds the id again at 0, which is why the table is no longer
        // empty at the end.
        EXPECT_EQ(ages[id], 0) << id;  // not the age before the clear
    }
    EXPECT_FALSE(ages.empty());
}

// ---- Registers and compatibility ----

TEST(RuveRetiming, RetimeItermOrder) {
    // The order compares clear_low first, with true in front, then the id of the driving atom
    // upwards, then the slack downwards. Terms without a source are left to deterministic_less.
    DETACHED_ATOMS atoms;
    std::vector<CDB_ATOM_NODE*> nodes;
    for (int i = 0; i < 14; ++i) nodes.push_back(atoms.make("CDB_ATOM_DORREL_LCELL_COMB"));
    // nodes[k] has atom id k + 1.
    CDB_ATOM_ITERM* from7 = atoms.link(nodes[6], DB_COMB_OUT, nodes[12], DB_DATA_A);
    // The higher id drives the second input, so order by id and order by input agree here; from7_b
    // adds a second term with the same driver as from7.
    CDB_ATOM_ITERM* from12 = atoms.link(nodes[11], DB_COMB_OUT, nodes[12], DB_DATA_B);
    CDB_ATOM_ITERM* from7_b = atoms.link(nodes[6], DB_COMB_OUT, nodes[13], DB_DATA_A);
    CDB_ATOM_ITERM* open_a = atoms.input(nodes[0], DB_DATA_A);
    CDB_ATOM_ITERM* open_b = atoms.input(nodes[1], DB_DATA_A);
    auto ri = [](CDB_ATOM_ITERM* iterm, int slack, bool clear_low) {
        RETIME_ITERM r;
        r.iterm = iterm;
        r.slack = slack;
        r.reg.clear_low = clear_low;
        return r;
    };
    RETIME_ITERM_LESS less;
    // clear_low wins over the id: atom 12 comes before atom 7 because its register has clear_low
    // set.
    EXPECT_TRUE(less(ri(from12, 0, true), ri(from7, 0, false)));
    EXPECT_FALSE(less(ri(from7, 0, false), ri(from12, 0, true)));
    EXPECT_TRUE(less(ri(from7, 0, true), ri(from12, 0, true)));
    // Both terms are driven by atom 7, so the slack decides and 300 goes before 100.
    EXPECT_TRUE(less(ri(from7_b, 300, true), ri(from7, 100, true)));
    EXPECT_FALSE(less(ri(from7, 100, true), ri(from7_b, 300, true)));
    EXPECT_EQ(less(ri(open_a, 0, true), ri(open_b, 0, true)), deterministic_less(open_a, open_b));
    RETIME_ITERM_SET set;
    // The second insert equals the first under the order, so the set keeps one of them. The term
    // from atom 7 then stands first by its lower id, although its slack differs from the other's.
    set.insert(ri(from7, 100, true));
    set.insert(ri(from7, 100, true));
    set.insert(ri(from12, 5, true));
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(set.begin()->iterm, from7);
}

// Two registers on one clock, with names, in the fixture's netlist.
struct REG_PAIR {
    // The registers share a clock and have no other control signals connected, so they are
    // compatible until a test changes one. The pointers refer to cells in the fixture's netlist,
    // so the fixture must outlive this struct.
    explicit REG_PAIR(PLACED& f) {
        CDB_ATOM_NETLIST* netlist = f.compile->get_netlist();
        clock = make_comb(netlist, 12, "rt_clk");
        a = make_ff(netlist, 12, "rt_a");
        b = make_ff(netlist, 12, "rt_b");
        c = make_ff(netlist, 12, "rt_c");
        for (CDB_ATOM_NODE* r : {a, b, c}) connect(clock, DB_COMB_OUT, r, DB_CLOCK);
    }
    CDB_ATOM_NODE* clock;
    CDB_ATOM_NODE* a;
    CDB_ATOM_NODE* b;
    CDB_ATOM_NODE* c;
};

TEST(RuveRetiming, RegisterCompatibility) {
    MSG_CAPTURE capture;
    PLACED f;
    ASSERT_TRUE(f.ok());
    REG_PAIR p(f);
    RETIMING<RUVE_RETIMING_SZR_STYLE> r(f.api, "");
    // The identities are copies, so the changes below alter one copy and leave the netlist as it
    // is.
    const RETIME_REG a = r->get_reg_at_node(p.a);
    const RETIME_REG b = r->get_reg_at_node(p.b);
    EXPECT_TRUE(r->reg_compatible(a, b));

    // An inverted control signal makes two registers incompatible, but a different delay chain
    // setting on the same clock does not.
    RETIME_REG inverted_clear = b;
    inverted_clear.clear.inverted = true;
    EXPECT_FALSE(r->reg_compatible(a, inverted_clear));
    RETIME_REG delayed_clock = b;
    delayed_clock.clock.use_delay_chain = true;
    delayed_clock.clock.delay_chain_index = 3;
    EXPECT_TRUE(r->reg_compatible(a, delayed_clock));

    // A synchronous load on one side only is compatible with either setting of m_sload_push. Two
    // different load sources are compatible while it is off and incompatible while it is on.
    RETIME_REG load_1 = a, load_2 = b;
    load_1.synch_load.source = p.clock->get_output_term_by_type(DB_COMB_OUT);
    for (bool push : {false, true}) {
        r->m_sload_push = push;
        EXPECT_TRUE(r->reg_compatible(load_1, b)) << push;
        load_2.synch_load.source = p.c->get_output_term_by_type(DB_REG_OUT);
        EXPECT_EQ(r->reg_compatible(load_1, load_2), !push) << push;
        // The source is removed again, so the next round also starts with a load on one side only.
        load_2.synch_load.source = nullptr;
    }
    r->m_sload_push = false;

    // Marked incompatible by the analyser; a copy of c answers as c.
    tdc_get_accessories()->mark_oterm_timing_constraints_incompatible(a.regout, b.regout);
    EXPECT_FALSE(r->reg_compatible(a, b));
    const RETIME_REG c = r->get_reg_at_node(p.c);
    EXPECT_TRUE(r->reg_compatible(a, c));
    // The copied assignment makes c stand for b, so the mark between a and b now applies to c as
    // well, though c itself was never marked.
    f.api->copy_oterm_timing_assignment(b.regout, c.regout);
    EXPECT_FALSE(r->reg_compatible(a, c));
    // The marks are held outside the registers, so they are cleared before the next part sets its
    // own.
    tdc_get_accessories()->clear_oterm_timing_constraint_marks();

    // A made output without a parent is compatible once the signals match.
    CDB_ATOM_OTERM::set_run_active(true);
    // The register must be made while the run is active and an iteration has begun, otherwise its
    // output would not count as new. The run is switched off again once its identity has been
    // read.
    CDB_ATOM_OTERM::begin_new_iteration();
    CDB_ATOM_NODE* made = make_ff(f.compile->get_netlist(), 12, "rt_made");
    connect(p.clock, DB_COMB_OUT, made, DB_CLOCK);
    const RETIME_REG m = r->get_reg_at_node(made);
    CDB_ATOM_OTERM::set_run_active(false);
    ASSERT_TRUE(ruve_retiming_is_new_oterm(m.regout));
    tdc_get_accessories()->mark_oterm_timing_constraints_incompatible(a.regout, m.regout);
    // The mark between a and the new output is not applied, since the output has no parent whose
    // constraints it could take over.
    EXPECT_TRUE(r->reg_compatible(a, m));
    // The query leaves an entry for the new output in the parent map.
    EXPECT_EQ(r->m_regout_parent.count(m.regout), 1u);
    // Being new does not excuse a register from the signal comparison: the inverted clear still
    // decides.
    EXPECT_FALSE(r->reg_compatible(inverted_clear, m));
    tdc_get_accessories()->clear_oterm_timing_constraint_marks();

    // clear_low: a register in m_inverted_nodes against its copy.
    r->m_inverted_nodes.insert(p.a);
    // The identity a was read before the node was put into m_inverted_nodes, so the two differ in
    // clear_low alone. reg_compatible ignores that difference, while reg_compatible_clear does
    // not.
    const RETIME_REG inverted = r->get_reg_at_node(p.a);
    EXPECT_FALSE(inverted.clear_low);
    EXPECT_TRUE(r->reg_compatible(inverted, a));
    EXPECT_FALSE(r->reg_compatible_clear(inverted, a));
    EXPECT_TRUE(r->reg_compatible_clear(a, a));
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

TEST(RuveRetiming, GetRegAtNodeReadsItsPorts) {
    MSG_CAPTURE capture;
    PLACED f;
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NETLIST* netlist = f.compile->get_netlist();
    CDB_ATOM_NODE* reg = make_ff(netlist, 12, "rt_reg");
    // Each port gets its own driver, so two ports read in the wrong order would show. The signals
    // array below must keep the same order as this list.
    const DB_INPUT_PORT_TYPE ports[] = {DB_CLEAR, DB_SYNCH_CLEAR, DB_SYNCH_LOAD, DB_CLOCK, DB_CLOCK_ENABLE};
    std::vector<CDB_ATOM_NODE*> drivers;
    for (DB_INPUT_PORT_TYPE port : ports) {
        drivers.push_back(make_comb(netlist, 12, "rt_drv" + std::to_string(port)));
        connect(drivers.back(), DB_COMB_OUT, reg, port);
    }
    // Only the clear is inverted, so the check on the clock shows that inversion is kept per port.
    reg->get_input_term_by_type(DB_CLEAR)->set_invert();
    f.env->set_region_of(reg->get_id(), 4);
    RETIMING<RUVE_RETIMING_SZR_STYLE> r(f.api, "");
    const RETIME_REG got = r->get_reg_at_node(reg);
    const RETIME_REG_SIGNAL* signals[] = {&got.clear, &got.synch_clear, &got.synch_load, &got.clock, &got.clock_enable};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(signals[i]->source, drivers[static_cast<size_t>(i)]->get_output_term_by_type(DB_COMB_OUT)) << i;
    EXPECT_TRUE(got.clear.inverted);
    EXPECT_FALSE(got.clock.inverted);
    EXPECT_EQ(got.regout, reg->get_output_term_by_type(DB_REG_OUT));
    EXPECT_EQ(got.regout_name, got.regout->get_instance_name());
    EXPECT_EQ(got.region, 4);
    // clear_low stays true although the clear input is inverted: it depends on m_inverted_nodes
    // and not on the port.
    EXPECT_TRUE(got.clear_low);
    EXPECT_TRUE(capture.internal_errors().empty());
    // A null node gives the default identity after the report.
    const RETIME_REG none = r->get_reg_at_node(nullptr);
    EXPECT_EQ(none.regout, nullptr);
    EXPECT_EQ(none.clock.source, nullptr);
    EXPECT_EQ(error_texts(capture), std::vector<std::string>{"node"});
}

// Every field of get_reg_at_node's signals is the one the per-port reading
// gives, whatever state each control port is in: absent, driven, driven
// and inverted, left open after a connection, or tied.
TEST(RuveRetiming, GetRegAtNodeMatchesPortReadings) {
    // STATES is not a state but their number, used as the loop limit and as the divisor below.
    enum PORT_STATE { ABSENT, DRIVEN, INVERTED, OPENED, TIED_VCC, TIED_GND, STATES };
    const DB_INPUT_PORT_TYPE ports[] = {DB_CLEAR, DB_SYNCH_CLEAR, DB_SYNCH_LOAD, DB_CLOCK, DB_CLOCK_ENABLE};
    MSG_CAPTURE capture;
    PLACED f;
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NETLIST* netlist = f.compile->get_netlist();
    CDB_ATOM_NODE* driver = make_comb(netlist, 12, "rt_port_drv");
    RETIMING<RUVE_RETIMING_SZR_STYLE> r(f.api, "");
    // Each register gives the ports states shifted by its number, so that
    // every port meets every state.
    for (int shift = 0; shift < STATES; ++shift) {
        CDB_ATOM_NODE* reg = make_ff(netlist, 12, "rt_port_reg" + std::to_string(shift));
        // The state of port i is (i + shift) % 6. The clock, port 3, is open in register 0, tied
        // to VCC in register 1 and absent in register 3.
        for (int i = 0; i < 5; ++i) {
            const PORT_STATE state = PORT_STATE((i + shift) % STATES);
            if (state == ABSENT) continue;
            // The opened and tied ports are connected first too, because the input term is needed
            // before its state can be changed; an absent port is skipped and never gets one.
            connect(driver, DB_COMB_OUT, reg, ports[i]);
            CDB_ATOM_ITERM* iterm = reg->get_input_term_by_type(ports[i]);
            ASSERT_NE(iterm, nullptr);
            if (state == INVERTED) iterm->set_invert();
            if (state == OPENED) iterm->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
            if (state == TIED_VCC) iterm->set_vcc();
            if (state == TIED_GND) iterm->set_gnd();
        }
        const RETIME_REG got = r->get_reg_at_node(reg);
        const RETIME_REG_SIGNAL* signals[] = {&got.clear, &got.synch_clear, &got.synch_load, &got.clock,
                                              &got.clock_enable};
        for (int i = 0; i < 5; ++i) {
            // The per-port method gives the reference, and every field is compared with the signal
            // that get_reg_at_node has filled in.
            const RETIME_REG_SIGNAL want = r->get_reg_signal_at_node(reg, ports[i]);
            const RETIME_REG_SIGNAL& have = *signals[i];
            const std::string where = "register " + std::to_string(shift) + " port " + std::to_string(i);
            EXPECT_EQ(have.source, want.source) << where;
            EXPECT_EQ(have.is_gnd, want.is_gnd) << where;
            EXPECT_EQ(have.is_vcc, want.is_vcc) << where;
            EXPECT_EQ(have.global_type, want.global_type) << where;
            EXPECT_EQ(have.inverted, want.inverted) << where;
            EXPECT_EQ(have.connected_to_delay_chain, want.connected_to_delay_chain) << where;
            EXPECT_EQ(have.use_delay_chain, want.use_delay_chain) << where;
            EXPECT_EQ(have.has_user_delay_chain, want.has_user_delay_chain) << where;
            EXPECT_EQ(have.delay_chain_index, want.delay_chain_index) << where;
            EXPECT_EQ(have.boundary_port_id, want.boundary_port_id) << where;
        }
        // The states read as meant: a driven port has its source, the
        // others none.
        const PORT_STATE clock_state = PORT_STATE((3 + shift) % STATES);
        // Two readings that are wrong in the same way would agree above, so the clock is also
        // checked against the state it was given.
        EXPECT_EQ(got.clock.source != nullptr, clock_state == DRIVEN || clock_state == INVERTED) << shift;
        EXPECT_EQ(got.clock.is_vcc, clock_state == TIED_VCC) << shift;
    }
    EXPECT_TRUE(capture.internal_errors().empty());
    // A cell holding no register: each signal reports it, after the
    // register test's own report, as the per-port reading does.
    const RETIME_REG none = r->get_reg_at_node(driver);
    EXPECT_EQ(none.clock.source, nullptr);
    // The register test reports once and each of the five control signals once, which makes six.
    EXPECT_EQ(capture.internal_errors().size(), 6u);
}

// The configuration is illegal when a logic cell, or another cell of its carry chain, drives a
// control input of the register. The answer must not depend on the order of the two arguments.
TEST(RuveRetiming, IllegalSecondarySignalConfiguration) {
    MSG_CAPTURE capture;
    PLACED f;
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NETLIST* netlist = f.compile->get_netlist();
    CDB_ATOM_NODE* cell = make_comb(netlist, 12, "rt_cell");
    CDB_ATOM_NODE* reg = make_ff(netlist, 12, "rt_reg");
    CDB_ATOM_NODE* other = make_ff(netlist, 12, "rt_other");
    connect(cell, DB_COMB_OUT, reg, DB_CLOCK_ENABLE);
    RETIMING<RUVE_RETIMING_SZR_STYLE> r(f.api, "");
    EXPECT_TRUE(r->illegal_secondary_signal_configuration(cell, reg));
    EXPECT_TRUE(r->illegal_secondary_signal_configuration(reg, cell));
    // The other register has no connection from the cell, so the pair is allowed.
    EXPECT_FALSE(r->illegal_secondary_signal_configuration(cell, other));
    // A carry chain: its tail drives the clear of `victim`; asked from the head.
    CDB_ATOM_NODE* head = make_comb(netlist, 12, "rt_head");
    CDB_ATOM_NODE* tail = make_comb(netlist, 12, "rt_tail");
    // The head reaches the victim only through the chain: its carry goes to the tail, and the
    // tail's output drives the clear. The query must therefore look at the whole chain and not
    // just at the cell it is given.
    connect(head, DB_CARRY_OUT, tail, DB_CARRY_IN);
    connect(tail, DB_COMB_OUT, make_comb(netlist, 12, "rt_sink"), DB_DATA_A);
    CDB_ATOM_NODE* victim = make_ff(netlist, 12, "rt_victim");
    connect(tail, DB_COMB_OUT, victim, DB_CLEAR);
    EXPECT_TRUE(r->illegal_secondary_signal_configuration(head, victim));
    EXPECT_FALSE(r->illegal_secondary_signal_configuration(head, other));
    // Not a logic cell.
    CDB_ATOM_NODE* pin = nullptr;
    // Any pin will do, and the loop simply keeps the last one it meets.
    for (CDB_ATOM_NODE* node : *netlist)
        if (node->is_pin()) pin = node;
    ASSERT_NE(pin, nullptr);
    EXPECT_FALSE(r->illegal_secondary_signal_configuration(pin, reg));
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

}  // namespace
