// Fanout resplitting: the interlab and intralab passes on two copies of one
// function with register fanouts placed where each row says, in the late
// flow, with slacks and ratios written on the timing edges.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_resplit.h"
#include "host/ruve_host_place.h"
#include "suite/blif/blif_import.h"
#include "suite/cdbio/cdbio.h"
#include "suite/cfg/cfg.h"
#include "suite/sim/sim.h"
#include "tests/ruve/ruve_timing_test_support.h"

namespace {

using ruve_test::error_texts;
using ruve_test::SCOPED_TEMP_CWD;
using ruve_test::TRACE_CAPTURE;

// One fanout register: the copy driving it first (0 or 1), its LAB, and its
// connection's slack and ratio.
struct FANOUT {
    int driver;
    int x, y;
    int slack;
    double ratio;
};

// Copies c0 and c1 of one function (AND(ra, rb), or with `registers` two
// registers loading input a), c0 with the larger atom id, so that it is the
// first output of its duplicate set (sets run in descending id order), at LABs (x0, y0) and (x1, y1), and the fanout
// registers q0, q1, ... as listed, every one a primary output.  Placed on a
// 30 x 30 grid by the host's placer, the LABs of the copies and fanouts then
// written into the chip map; placer estimate 50 ps + 100 ps per LAB step;
// late flow; every other connection ratio 1.0 and slack 5000.
struct MOVE_COPIES {
    // `before_analysis` (when given) edits the placed netlist before the analysis.
    MOVE_COPIES(const std::vector<FANOUT>& fanouts_in, int x0, int y0, int x1, int y1, bool registers = false,
           const char* parameter_string = "", const std::function<void(MOVE_COPIES*)>& before_analysis = nullptr)
        : fanouts(fanouts_in) {
        std::ostringstream blif;
        blif << ".model copies\n.inputs a b clk\n.outputs";
        for (size_t i = 0; i < fanouts.size(); ++i) blif << " q" << i;
        blif << "\n";
        if (registers) {
            blif << ".latch a c1 re clk 0\n.latch a c0 re clk 0\n";
        } else {
            blif << ".latch a ra re clk 0\n.latch b rb re clk 0\n";
            blif << ".names ra rb c1\n11 1\n.names ra rb c0\n11 1\n";
        }
        for (size_t i = 0; i < fanouts.size(); ++i)
            blif << ".latch c" << fanouts[i].driver << " q" << i << " re clk 0\n";
        blif << ".end\n";
        BLIF_ERROR error;
        std::unique_ptr<BLIF_DESIGN> design = blif_read_text(blif.str(), "copies.blif", BLIF_READ_OPTIONS(), &error);
        std::unique_ptr<CDB_ATOM_NETLIST> netlist;
        if (design) netlist = blif_import_design(*design, 6, &error);
        if (!netlist) {
            ADD_FAILURE() << error.to_string();
            return;
        }
        std::string text;
        placed.placer.reset(new RUVE_HOST_PLACER(6, netlist.get()));
        const int grid = placed.placer->pack(nullptr, &text) ? placed.placer->size_grid(30, &text) : 0;
        if (grid == 0) {
            ADD_FAILURE() << text;
            return;
        }
        placed.compile.reset(new RUVE_HOST_COMPILE(6, netlist.release(), grid));
        placed.engine.reset(new ruve_timing_test::ENGINE(placed.compile.get()));
        if (!placed.placer->place(&text) || !placed.placer->hand_over(placed.engine->env, &text)) {
            ADD_FAILURE() << text;
            return;
        }
        engine()->flow(LATE_FSYN_FLOW, true);
        engine()->env->set_placer_delay_params({50, 100, 0, 0});
        if (before_analysis) before_analysis(this);
        api()->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(false, false, 1.0f, false,
                                                                                        false, false);
        copy[0] = atom("c0");
        copy[1] = atom("c1");
        for (size_t i = 0; i < fanouts.size(); ++i) {
            CDB_ATOM_NODE* q = atom("q" + std::to_string(i));
            sinks.push_back(q ? q->get_input_term_by_type(DB_REGIN, 0) : nullptr);
        }
        if (!copy[0] || !copy[1] || sinks.empty()) return;
        for (CDB_ATOM_NODE* node : *nl())
            for (CDB_ATOM_ITERM* iterm : node->get_input_terms())
                if (iterm && iterm->get_source()) set(iterm, 5000, 1.0);
        place(copy[0], x0, y0);
        place(copy[1], x1, y1);
        for (size_t i = 0; i < fanouts.size(); ++i) {
            place(sinks[i]->get_my_node(), fanouts[i].x, fanouts[i].y);
            set(sinks[i], fanouts[i].slack, fanouts[i].ratio);
        }
        std::string before_text, io_error;
        if (!cdb_netlist_to_text(*nl(), &before_text, &io_error)) ADD_FAILURE() << io_error;
        before = cdb_netlist_from_text(before_text, "before", &io_error);
        if (!before) ADD_FAILURE() << io_error;
        atoms_before = nl()->size();
        parameters.read_parameters_from_string(parameter_string);
        resplit.reset(new RUVE_RESPLIT(api(), &parameters));
    }
    bool ok() const { return resplit != nullptr && before != nullptr; }
    ruve_timing_test::ENGINE* engine() const { return placed.engine.get(); }
    RUVE_API* api() const { return engine()->api; }
    CDB_ATOM_NETLIST* nl() const { return placed.compile->get_netlist(); }
    // The logic cell or register named `leaf` (not the pin of that name).
    CDB_ATOM_NODE* atom(const std::string& leaf) const {
        for (CDB_ATOM_NODE* node : *nl()) {
            const std::string name = node->get_instance_name() ? node->get_instance_name()->get_leaf() : "";
            if ((name == leaf || name == leaf + "~reg") && (node->is_lcell_comb() || node->is_ff())) return node;
        }
        ADD_FAILURE() << "no atom " << leaf;
        return nullptr;
    }
    void place(CDB_ATOM_NODE* node, int x, int y) {
        RUVE_LOC location;
        location.x_loc = x;
        location.y_loc = y;
        location.sub_loc = next_sub++;
        api()->get_fsyn_chip_map()->set_node_location(node->get_id(), location);
    }
    void set(CDB_ATOM_ITERM* iterm, int slack, double ratio) {
        TDB_EDGE* edge = ruve_timing_test::edge_into(engine()->timing, iterm);
        if (!edge) return;  // clock connections have no data edge
        edge->set_slack(slack);
        edge->set_slack_ratio(float(ratio));
    }
    // One pass (its number given to init_pass), returning do_iter's result.
    int run_pass(int pass) {
        int ni = -1, hci = -1;
        resplit->start_pass(pass, ni, hci);
        return resplit->do_iter();
    }
    // Which copy drives each fanout (-1: another output).
    std::vector<int> drivers() const {
        std::vector<int> out;
        for (CDB_ATOM_ITERM* sink : sinks) {
            CDB_ATOM_NODE* source = sink->get_source() ? sink->get_source()->get_my_node() : nullptr;
            out.push_back(source == copy[0] ? 0 : source == copy[1] ? 1 : -1);
        }
        return out;
    }
    // The placer estimate summed over the fanout connections.
    int fanout_delay() const {
        RUVE_CHIP_MAP* map = api()->get_fsyn_chip_map();
        int total = 0;
        for (CDB_ATOM_ITERM* sink : sinks) {
            RUVE_LOC from, to;
            map->get_node_location(sink->get_source()->get_my_node()->get_id(), &from);
            map->get_node_location(sink->get_my_node()->get_id(), &to);
            total += api()->get_placer_approximate_delay(from.x_loc, from.y_loc, to.x_loc, to.y_loc, -1);
        }
        return total;
    }
    void expect_equivalent() const {
        for (uint64_t seed : {1u, 2u}) {
            const std::optional<SIM_MISMATCH> m = sim_compare(*before, *nl(), 1000, seed);
            EXPECT_FALSE(m.has_value()) << "seed " << seed << ": " << m->text;
        }
    }
    // The merge rows of the host's change table, as (kept, other) atom ids.
    std::vector<std::pair<int, int>> merges() const {
        std::vector<std::pair<int, int>> out;
        for (const RUVE_HOST_RDB_ROW& row : engine()->env->m_rdb_rows)
            if (row.action == RUVE_RDB_TABLE_ACTION_MERGED) out.push_back({row.atom_id, row.other_atom_id});
        return out;
    }

    std::vector<FANOUT> fanouts;
    ruve_timing_test::PLACED_ENGINE placed;
    CDB_ATOM_NODE* copy[2] = {nullptr, nullptr};
    std::vector<CDB_ATOM_ITERM*> sinks;
    std::unique_ptr<CDB_ATOM_NETLIST> before;
    size_t atoms_before = 0;
    RUVE_ALGORITHM_PARAMETERS parameters;
    std::unique_ptr<RUVE_RESPLIT> resplit;
    int next_sub = 0;
};

// Four fanouts at (3, 2) on c1 at (26, 2) and four at (25, 2) on c0 at (2, 2).
std::vector<FANOUT> crossed(int slack, double ratio) {
    std::vector<FANOUT> out;
    for (int i = 0; i < 4; ++i) out.push_back({1, 3, 2, slack, ratio});
    for (int i = 0; i < 4; ++i) out.push_back({0, 25, 2, slack, ratio});
    return out;
}

bool moves_has_line(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

TEST(RuveResplitMoves, InterlabMovesEachFanoutToTheNearestCopy) {
    SCOPED_TEMP_CWD cwd(true);
    MSG_CAPTURE capture;
    CFG_SCOPED_OVERRIDE skew("fsyn_use_sr_skew", "off");
    MOVE_COPIES w(crossed(-100, 0.02), 2, 2, 26, 2);
    ASSERT_TRUE(w.ok());
    EXPECT_FALSE(w.resplit->is_placeholder());
    EXPECT_EQ(w.fanout_delay(), 18800);
    TRACE_CAPTURE trace;
    EXPECT_EQ(w.run_pass(0), 8);
    EXPECT_EQ(w.drivers(), (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(w.fanout_delay(), 1200);
    EXPECT_EQ(w.nl()->size(), w.atoms_before);
    const std::vector<std::string> lines = trace.lines();
    EXPECT_TRUE(moves_has_line(lines, "re-connected iterm at (3, 2) from (26, 2) to (2, 2)"));
    EXPECT_TRUE(moves_has_line(lines, "re-connected iterm at (25, 2) from (2, 2) to (26, 2)"));
    EXPECT_TRUE(moves_has_line(lines, "<<< RESPLIT performing interlab fanout splitting! >>>"));
    // LUT copies: no register pair, no merge.
    EXPECT_TRUE(w.merges().empty());
    w.expect_equivalent();
    // Every fanout now sits on its nearest copy.
    EXPECT_EQ(w.run_pass(0), 0);
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

TEST(RuveResplitMoves, FirstCopyTakesEveryFanoutWhenAggressiveOrBeforePlacement) {
    struct ROW {
        const char* name;
        const char* parameters;
        bool early_flow;
    };
    const ROW rows[] = {{"AGG=0", "AGG=0", false}, {"flow 1", "", true}};
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        SCOPED_TEMP_CWD cwd(true);
        CFG_SCOPED_OVERRIDE skew("fsyn_use_sr_skew", "off");
        MOVE_COPIES w(crossed(-100, 0.02), 2, 2, 26, 2, false, row.parameters);
        ASSERT_TRUE(w.ok());
        if (row.early_flow) {
            w.engine()->flow(LATE_FSYN_FLOW, false);
            w.engine()->flow(FIT_EARLY_FSYN_FLOW, true);
        }
        // c0 is the set's first output.
        ASSERT_GT(w.copy[0]->get_id(), w.copy[1]->get_id());
        EXPECT_EQ(w.run_pass(0), 4);
        EXPECT_EQ(w.drivers(), std::vector<int>(8, 0));
        w.expect_equivalent();
    }
}

TEST(RuveResplitMoves, CutoffAndGuardBand) {
    struct ROW {
        const char* name;
        int slack;
        double ratio;
        const char* cutoff;
        int moves;
        bool refusal_line;
    };
    const ROW rows[] = {
        {"ratios above the cutoff", -100, 0.06, nullptr, 0, true},
        {"cutoff raised to 0.1", -100, 0.06, "0.1", 8, false},
        {"slacks above the guard band", 600, 0.02, nullptr, 0, false},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        SCOPED_TEMP_CWD cwd(true);
        CFG_SCOPED_OVERRIDE skew("fsyn_use_sr_skew", "off");
        CFG_SCOPED_OVERRIDE cutoff("fsyn_cutoff_resplit_msr", row.cutoff);
        MOVE_COPIES w(crossed(row.slack, row.ratio), 2, 2, 26, 2);
        ASSERT_TRUE(w.ok());
        TRACE_CAPTURE trace;
        EXPECT_EQ(w.run_pass(0), row.moves);
        const std::vector<std::string> refusals =
            trace.lines_starting_with("RESPLIT CUTOFF: Will not execute (exceeds minimum slack ratio of");
        EXPECT_EQ(refusals.size(), row.refusal_line ? 1u : 0u);
        if (row.refusal_line) {
            EXPECT_EQ(refusals.front(), "RESPLIT CUTOFF: Will not execute (exceeds minimum slack ratio of 0.050000)");
        }
        if (row.moves) w.expect_equivalent();
    }
}

TEST(RuveResplitMoves, ChainFanoutStaysButMakesItsSetUrgent) {
    SCOPED_TEMP_CWD cwd(true);
    MSG_CAPTURE capture;
    CFG_SCOPED_OVERRIDE skew("fsyn_use_sr_skew", "off");
    // The register fanouts are above the guard band; a LUT on a carry chain,
    // fed by c1 next to c0, is below it.
    CDB_ATOM_ITERM* chain_input = nullptr;
    MOVE_COPIES w(crossed(600, 0.02), 2, 2, 26, 2, false, "", [&chain_input](MOVE_COPIES* c) {
        CDB_ATOM_NODE* chained = ruve_test::make_comb(c->nl(), 6, "chained");
        CDB_ATOM_NODE* carry = ruve_test::make_comb(c->nl(), 6, "carry");
        chain_input = ruve_test::connect(c->atom("c1"), DB_COMB_OUT, chained, DB_DATA_A);
        ruve_test::connect(carry, DB_CARRY_OUT, chained, DB_CARRY_IN);
        c->api()->get_fsyn_chip_map()->set_node_location(chained->get_id(), RUVE_LOC{3, 2, 40, -1});
    });
    ASSERT_TRUE(w.ok());
    ASSERT_NE(chain_input, nullptr);
    w.set(chain_input, -100, 0.02);
    EXPECT_EQ(w.run_pass(0), 8);
    EXPECT_EQ(w.drivers(), (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(chain_input->get_source()->get_my_node(), w.copy[1]);
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

TEST(RuveResplitMoves, IntralabSharesTheLoadBetweenAtMostTwoCopies) {
    struct ROW {
        const char* name;
        std::vector<FANOUT> fanouts;  // all start on c0
        std::vector<std::string> traces;
        std::vector<std::string> absent;
        int moves;
        std::vector<int> drivers;
    };
    const ROW rows[] = {
        {"one internal fanout",
         {{0, 5, 5, 100, 0.01}},
         {"ONE_COST: 60", "BEST_COST: 60 (0)", "Connect iterm to 2"},
         {"TWO_COST 1:"},
         1,
         {1}},
        {"two internal fanouts",
         {{0, 5, 5, 100, 0.01}, {0, 5, 5, 300, 0.03}},
         {"ONE_COST: 40", "TWO_COST 1: 40 240", "BEST_COST: 40 (0)"},
         {},
         2,
         {1, 1}},
        {"three internal fanouts",
         {{0, 5, 5, 100, 0.01}, {0, 5, 5, 200, 0.02}, {0, 5, 5, 300, 0.03}},
         {"ONE_COST: 20", "TWO_COST 1: 40 120", "TWO_COST 2: 20 240", "BEST_COST: 40 (1)", "Connect iterm to 1"},
         {},
         3,
         {0, 1, 1}},
        {"an external fanout of lower ratio",
         {{0, 5, 5, 100, 0.02}, {0, 9, 9, 50, 0.01}},
         {"ONE_COST: -10", "TWO_COST 1: -10 20", "BEST_COST: -10 (0)", "Connect external iterm to 2"},
         {},
         2,
         {1, 1}},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        SCOPED_TEMP_CWD cwd(true);
        MSG_CAPTURE capture;
        CFG_SCOPED_OVERRIDE skew("fsyn_use_sr_skew", "off");
        MOVE_COPIES w(row.fanouts, 5, 5, 5, 5);
        ASSERT_TRUE(w.ok());
        TRACE_CAPTURE trace;
        EXPECT_EQ(w.run_pass(1), row.moves);
        EXPECT_EQ(w.drivers(), row.drivers);
        const std::vector<std::string> lines = trace.lines();
        for (const std::string& line : row.traces) EXPECT_TRUE(moves_has_line(lines, line)) << line;
        for (const std::string& part : row.absent)
            EXPECT_TRUE(trace.lines_starting_with(part).empty()) << part;
        EXPECT_TRUE(moves_has_line(lines, ">>> RESPLIT performing intralab fanout splitting! <<<"));
        EXPECT_FLOAT_EQ(w.resplit->get_effort(), 0.0f);
        w.expect_equivalent();
        EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
        // Passes beyond the second do nothing.
        EXPECT_EQ(w.run_pass(2), 0);
    }
}

TEST(RuveResplitMoves, RegisterCopiesPairingAndMerges) {
    struct ROW {
        const char* name;
        bool incompatible;  // the host cannot merge the copies' timing constraints
        const char* bypass;
        int moves;
    };
    // c1's own fanouts are passed over with it; c0's still move to c1.
    const ROW rows[] = {
        {"compatible", false, nullptr, 8},
        {"incompatible", true, nullptr, 4},
        {"incompatible, check bypassed", true, "on", 8},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        SCOPED_TEMP_CWD cwd(true);
        CFG_SCOPED_OVERRIDE skew("fsyn_use_sr_skew", "off");
        CFG_SCOPED_OVERRIDE bypass("fsyn_resplit_bypass_constraint_check", row.bypass);
        MOVE_COPIES w(crossed(-100, 0.02), 2, 2, 26, 2, true);
        ASSERT_TRUE(w.ok());
        if (row.incompatible)
            tdc_get_accessories()->mark_oterm_timing_constraints_incompatible(
                w.copy[0]->get_output_term_by_type(DB_REG_OUT), w.copy[1]->get_output_term_by_type(DB_REG_OUT));
        w.engine()->env->m_rdb_rows.clear();
        EXPECT_EQ(w.run_pass(0), row.moves);
        // Pass 0 records (new driver, fanout).
        std::vector<std::pair<int, int>> want;
        for (size_t i = 0; i < w.sinks.size(); ++i) {
            const bool moved = row.moves == 8 || w.fanouts[i].driver == 0;
            if (moved) want.push_back({w.copy[1 - w.fanouts[i].driver]->get_id(), w.sinks[i]->get_my_node_id()});
        }
        std::sort(want.begin(), want.end(), [&](const std::pair<int, int>& a, const std::pair<int, int>& b) {
            return a.second < b.second;
        });
        std::vector<std::pair<int, int>> got = w.merges();
        std::sort(got.begin(), got.end(),
                  [](const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.second < b.second; });
        EXPECT_EQ(got, want);
        w.expect_equivalent();
        tdc_get_accessories()->clear_oterm_timing_constraint_marks();
    }
    // Pass 1 records (fanout, target), also for a fanout already on the
    // target.  (A register copy without fanout would be passed over.)
    SCOPED_TEMP_CWD cwd(true);
    CFG_SCOPED_OVERRIDE skew("fsyn_use_sr_skew", "off");
    MOVE_COPIES w({{0, 5, 5, 100, 0.01}, {1, 5, 5, 300, 0.03}}, 5, 5, 5, 5, true);
    ASSERT_TRUE(w.ok());
    w.engine()->env->m_rdb_rows.clear();
    EXPECT_EQ(w.run_pass(1), 2);
    EXPECT_EQ(w.drivers(), (std::vector<int>{1, 1}));
    EXPECT_EQ(w.merges(), (std::vector<std::pair<int, int>>{{w.sinks[0]->get_my_node_id(), w.copy[1]->get_id()},
                                                             {w.sinks[1]->get_my_node_id(), w.copy[1]->get_id()}}));
    w.expect_equivalent();
}

}  // namespace
