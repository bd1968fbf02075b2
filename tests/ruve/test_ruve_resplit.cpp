// Fanout resplitting: construction, parameters and pass defaults, the
// admission cutoff and the location query.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_resplit.h"
#include "suite/cfg/cfg.h"
#include "tests/ruve/ruve_rep_test_support.h"

namespace {

using rep_test::ORDER_WORLD;
using ruve_test::connect;
using ruve_test::error_texts;
using ruve_test::make_comb;
using ruve_test::make_ff;
using ruve_test::TRACE_CAPTURE;

TEST(RuveResplitFrame, ConstructionParametersAndDefaults) {
    struct ROW {
        const char* parameters;
        const char* bypass;
        bool aggressive;
        bool bypassed;
    };
    // Giving AGG turns the aggressive mode on with 0 as well as with 1; the mode is off only in
    // the row that leaves it out.
    const ROW rows[] = {
        {"", nullptr, false, false},
        {"AGG=0", nullptr, true, false},
        {"AGG=1", "on", true, true},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.parameters);
        MSG_CAPTURE capture;
        CFG_SCOPED_OVERRIDE bypass("fsyn_resplit_bypass_constraint_check", row.bypass);
        ORDER_WORLD w(12);
        make_comb(w.nl(), 12, "r|lut");
        w.start(false);
        // The resplitter gets a pointer to this object, so it is declared first and therefore
        // destroyed last.
        RUVE_ALGORITHM_PARAMETERS parameters;
        parameters.read_parameters_from_string(row.parameters);
        TRACE_CAPTURE trace;
        std::unique_ptr<RUVE_RESPLIT> resplit(new RUVE_RESPLIT(w.api, &parameters));
        EXPECT_EQ(resplit->is_aggressive(), row.aggressive);
        EXPECT_EQ(resplit->get_bypass_constraint_check(), row.bypassed);
        EXPECT_TRUE(resplit->xicp_modify_dest_node_on_modify_edge());
        EXPECT_FALSE(resplit->is_placeholder());
        EXPECT_EQ(resplit->get_shortname(), "RESPLIT");
        EXPECT_EQ(resplit->get_gui_name(), "fanout splitting");
        // The starting values differ from every expected one, so an output that the calls leave
        // unwritten shows up as a mismatch.
        int np = -1, icp = -1, restore = -1, ni = -1, hci = -1;
        double fom = -1.0;
        resplit->init_algo(np, icp, fom, restore);
        resplit->start_pass(2, ni, hci);
        // One comparison covers both calls: the first four values come from init_algo, the two
        // tens from start_pass.
        EXPECT_EQ(std::vector<double>({double(np), double(icp), fom, double(restore), double(ni), double(hci)}),
                  std::vector<double>({1, 0, 0.0, 1, 10, 10}));
        EXPECT_EQ(resplit->get_pass(), 2);
        // The object is destroyed before the trace is read, because the destructor's line is part
        // of the expected text.
        resplit.reset();
        // After the base's parameter lines.
        std::vector<std::string> lines = trace.lines();
        // If the creation line is absent, find returns end() and everything is erased, so the
        // comparison below fails cleanly.
        lines.erase(lines.begin(), std::find(lines.begin(), lines.end(), "RUVE_RESPLIT Created."));
        EXPECT_EQ(lines, (std::vector<std::string>{"RUVE_RESPLIT Created.",
                                                           "aggressive: " + std::to_string(row.aggressive ? 1 : 0),
                                                           "RUVE_RESPLIT Destroyed"}));
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
    }
}

// Two copies a1 and a2 of one function, each driving a register.
struct COPIES : ORDER_WORLD {
    COPIES() : ORDER_WORLD(12) {
        CDB_ATOM_NODE* clk = make_comb(nl(), 12, "d|clk");
        a1 = make_comb(nl(), 12, "d|a1");
        a2 = make_comb(nl(), 12, "d|a2");
        CDB_ATOM_NODE* r1 = make_ff(nl(), 12, "d|r1");
        CDB_ATOM_NODE* r2 = make_ff(nl(), 12, "d|r2");
        clocks = {connect(clk, DB_COMB_OUT, r1, DB_CLOCK), connect(clk, DB_COMB_OUT, r2, DB_CLOCK)};
        // Each copy drives just one register, so the minimum ratio for the pair depends on t1 and
        // t2 alone.
        t1 = connect(a1, DB_COMB_OUT, r1, DB_REGIN);
        t2 = connect(a2, DB_COMB_OUT, r2, DB_REGIN);
        start();
        // The clocks get the lowest ratio, 0.0, but their driver is in no set. If they were
        // counted, the minimum would drop to 0 in every row.
        for (CDB_ATOM_ITERM* c : clocks) set(c, 1000, 0.0);
        resplit.reset(new RUVE_RESPLIT(api, nullptr));
    }
    // Without pair the result holds one set with a single output, so there is no second copy to
    // move a fanout to.
    RUVE_OTERM_SET_SET sets(bool pair) {
        RUVE_OTERM_SET set;
        set.insert(a1->get_output_term_by_type(DB_COMB_OUT));
        if (pair) set.insert(a2->get_output_term_by_type(DB_COMB_OUT));
        RUVE_OTERM_SET_SET out;
        out.insert(set);
        return out;
    }
    CDB_ATOM_NODE *a1, *a2;
    std::vector<CDB_ATOM_ITERM*> clocks;
    CDB_ATOM_ITERM *t1, *t2;
    std::unique_ptr<RUVE_RESPLIT> resplit;
};

TEST(RuveResplitAdmission, CutoffOnTheMinimumSlackRatio) {
    struct ROW {
        const char* name;
        bool pair;      // a set of two copies (else one lone output)
        double ratio;   // of t2 (t1 at 0.5)
        const char* cutoff;
        e_fsyn_flow flow;
        bool admitted;
        bool refusal_line;
    };
    // The default cutoff is 0.05: a minimum of 0.01 is admitted and 0.3 is refused, until the
    // cutoff is raised to 0.4. With cutoff 1 the minimum is min(0.5, 1.0) = 0.5. A lone output is
    // skipped, which leaves the minimum at 1.0; the late flow then refuses, while the early flow
    // runs regardless of the cutoff.
    const ROW rows[] = {
        {"no set of two, late flow", false, 0.01, nullptr, LATE_FSYN_FLOW, false, true},
        {"no set of two, early flow", false, 0.01, nullptr, FIT_EARLY_FSYN_FLOW, true, false},
        {"critical copy", true, 0.01, nullptr, LATE_FSYN_FLOW, true, false},
        {"non-critical copies", true, 0.3, nullptr, LATE_FSYN_FLOW, false, true},
        {"cutoff 1", true, 1.0, "1", LATE_FSYN_FLOW, true, false},
        {"cutoff 0.4", true, 0.3, "0.4", LATE_FSYN_FLOW, true, false},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        CFG_SCOPED_OVERRIDE cutoff("fsyn_cutoff_resplit_msr", row.cutoff);
        COPIES w;
        // The late flow is switched off first, so that the early row does not run with both flows
        // set.
        w.engine->flow(LATE_FSYN_FLOW, false);
        w.engine->flow(row.flow, true);
        w.set(w.t1, 100, 0.5);
        w.set(w.t2, 100, row.ratio);
        const double m = row.pair ? std::min(w.engine->timing->get_slack_ratio_of_connection(w.t2),
                                             w.engine->timing->get_slack_ratio_of_connection(w.t1))
                                  : 1.0;
        TRACE_CAPTURE trace;
        EXPECT_EQ(w.resplit->should_execute(w.sets(row.pair)), row.admitted);
        char line[128];
        std::snprintf(line, sizeof line, "RESPLIT CUTOFF: minimum slack ratio is %f", m);
        // The minimum is traced in each row, admitted or not; a refusal adds a second line.
        std::vector<std::string> want = {line};
        if (row.refusal_line)
            want.push_back("RESPLIT CUTOFF: Will not execute (exceeds minimum slack ratio of 0.050000)");
        EXPECT_EQ(trace.lines_starting_with("RESPLIT CUTOFF"), want);
    }
    // A minimum equal to the cutoff runs.
    COPIES w;
    w.engine->flow(LATE_FSYN_FLOW, true);
    w.set(w.t1, 100, 0.05);
    w.set(w.t2, 100, 0.5);
    char exact[64];
    // Seventeen significant digits carry a double through text unchanged. A shorter form could
    // round the cutoff below the minimum and turn equality into a refusal.
    std::snprintf(exact, sizeof exact, "%.17g", w.engine->timing->get_slack_ratio_of_connection(w.t1));
    CFG_SCOPED_OVERRIDE cutoff("fsyn_cutoff_resplit_msr", exact);
    EXPECT_TRUE(w.resplit->should_execute(w.sets(true)));
}

TEST(RuveResplitAdmission, LocationsBeforeAndAfterPlacement) {
    COPIES w;
    RUVE_LOC location;
    location.x_loc = 4;
    location.y_loc = 2;
    location.sub_loc = 3;
    w.api->get_fsyn_chip_map()->set_node_location(w.a1->get_id(), location);
    // The value -5 matches neither the stored location nor the zeros expected later, so it shows
    // whether the call wrote its outputs.
    int x = -5, y = -5;
    w.resplit->get_physical_location(w.a1, &x, &y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(4, 2));
    // The chip map still holds (4, 2) for a1 during these flows, so the zeros come from the flow
    // and not from an absent location.
    for (e_fsyn_flow flow : {SYN_EARLY_FSYN_FLOW, FIT_EARLY_FSYN_FLOW, POST_CLUSTERING_FSYN_FLOW, CLUSTER_RETRY_FSYN_FLOW}) {
        w.engine->flow(flow, true);
        x = y = -5;
        w.resplit->get_physical_location(w.a1, &x, &y);
        EXPECT_EQ(std::make_pair(x, y), std::make_pair(0, 0)) << flow;
        // Each flow is switched off before the next is tried, so that each one alone has to
        // produce the zeros.
        w.engine->flow(flow, false);
    }
}

}  // namespace
