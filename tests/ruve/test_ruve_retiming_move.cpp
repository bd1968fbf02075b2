// The retiming move: commit order, node tracking, criticality and mobility
// queries, and the netlist primitives, through a leaf whose family
// operations are scripted.
#include <climits>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_nt.h"
#include "db/ruve/ruve_opt_skew.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cdbio/cdbio.h"
#include "suite/cfg/cfg.h"
#include "suite/hdb/hdb.h"
#include "suite/tdb/tdb.h"
#include "tests/ruve/ruve_retiming_test_support.h"
#include "tests/test_support.h"

using namespace ruve_test;
using namespace ruve_retiming_test;
using ruve_algorithm_test::PLACED;

namespace {

// Drives a retiming algorithm by hand and checks what each step leaves behind. A typical test
// builds a PLACED compile, adds a few atoms, wraps the fixture's API in this type and reaches the
// algorithm through `->`. A move runs in a fixed order: init_retiming_move empties its state, the
// test fills the containers, and fini_retiming_move commits them. The scripted leaf writes the
// family operations it is asked for as text into `calls` and finds the register behind a fanout in
// `regs_behind`, so order can be compared as strings. MSG_CAPTURE gathers internal errors, which a
// test compares with none or with an exact list of assertion texts.
typedef RETIMING<SCRIPTED_RETIMING> SCRIPTED;

// The instance setting that keeps a clock enable out of logic.
const int CLOCK_ENABLE_DEMUX_ASSIGNMENT_FOR_TESTS = 373;

// Turns the netlist into text so that two states can be compared as plain strings. A failed
// conversion is reported as a test failure but does not stop the caller, which then gets whatever
// text was produced.
std::string saved(CDB_ATOM_NETLIST* netlist) {
    std::string text, error;
    EXPECT_TRUE(cdb_netlist_to_text(*netlist, &text, &error)) << error;
    return text;
}

// A register r (clocked by `clk`) feeding input A of LUT `name`.
struct REG_INTO_LUT {
    // The register is named after the LUT with "_r" added, which is why a commit log reads "remove
    // x_r" for the register but "insert x" for the LUT's input. `clk` must already have a
    // DB_COMB_OUT output.
    REG_INTO_LUT(CDB_ATOM_NETLIST* netlist, CDB_ATOM_NODE* clk, const std::string& name) {
        reg = make_ff(netlist, 12, name + "_r");
        lut = make_comb(netlist, 12, name);
        connect(clk, DB_COMB_OUT, reg, DB_CLOCK);
        iterm = connect(reg, DB_REG_OUT, lut, DB_DATA_A);
    }
    CDB_ATOM_NODE* reg;
    CDB_ATOM_NODE* lut;
    // The LUT input fed by the register. The move's containers hold input terms, not atoms, so
    // this is what tests put into them.
    CDB_ATOM_ITERM* iterm;
};

// A backward commit runs in three stages: registers to remove, then the first set of new register
// inputs, then the second set. Within a stage the order of insertion holds.
TEST(RuveRetimingMove, BackwardCommitOrder) {
    MSG_CAPTURE capture;
    PLACED f;
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NETLIST* netlist = f.compile->get_netlist();
    CDB_ATOM_NODE* clk = make_comb(netlist, 12, "mv_clk");
    REG_INTO_LUT x(netlist, clk, "x"), y(netlist, clk, "y"), z(netlist, clk, "z"), w(netlist, clk, "w");
    SCRIPTED r(f.api, "");
    r->init_retiming_move();
    r->m_retime_backwards = true;
    // y goes in before x although x was made first, so the expected "remove y_r", "remove x_r" can
    // only come from insertion order and not from sorting by name or id.
    r->m_regs_to_remove.insert(y.reg);
    r->m_regs_to_remove.insert(x.reg);
    RETIME_ITERM rx, ry, rz;
    rx.iterm = x.iterm;
    ry.iterm = y.iterm;
    rz.iterm = z.iterm;
    r->m_new_reg_iterms_1.insert(rx);
    r->m_new_reg_iterms_2.insert(ry);
    r->m_new_reg_iterms_2.insert(rz);
    for (CDB_ATOM_ITERM* t : {x.iterm, y.iterm, z.iterm}) r->m_reg_iterms.insert(t);
    // The forward containers are not used by a backward move.
    r->m_reconnect_iterms.insert(w.iterm);
    r->fini_retiming_move();
    const std::vector<std::string> expected = {"remove y_r", "remove x_r", "insert x listed", "insert y listed",
                                               "insert z listed"};
    EXPECT_EQ(r->calls, expected);
    // x came through m_new_reg_iterms_1 and keeps its place in m_reg_iterms. y and z came through
    // m_new_reg_iterms_2 and are dropped from it by the commit, although the log shows them as
    // still listed when they were inserted.
    EXPECT_TRUE(r->m_reg_iterms.contains(x.iterm));
    EXPECT_FALSE(r->m_reg_iterms.contains(y.iterm));
    EXPECT_FALSE(r->m_reg_iterms.contains(z.iterm));
    EXPECT_TRUE(capture.internal_errors().empty());
}

// A forward commit handles all reconnections before it handles the entries of m_oterm_regs. The
// log holds exactly four calls, so the register in m_regs_to_remove causes no "remove" call here.
TEST(RuveRetimingMove, ForwardCommitReconnectsFirst) {
    MSG_CAPTURE capture;
    PLACED f;
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NETLIST* netlist = f.compile->get_netlist();
    CDB_ATOM_NODE* clk = make_comb(netlist, 12, "mv_clk");
    REG_INTO_LUT x(netlist, clk, "x"), y(netlist, clk, "y");
    SCRIPTED r(f.api, "");
    r->init_retiming_move();
    r->m_retime_backwards = false;
    r->m_oterm_regs[x.lut->get_output_term_by_type(DB_COMB_OUT)] = RETIME_REG();
    r->m_reconnect_iterms.insert(x.iterm);
    r->m_oterm_regs[y.lut->get_output_term_by_type(DB_COMB_OUT)] = RETIME_REG();
    r->m_reconnect_iterms.insert(y.iterm);
    r->m_regs_to_remove.insert(x.reg);
    r->fini_retiming_move();
    ASSERT_EQ(r->calls.size(), 4u);
    // rfind with start position 0 can match only at the very beginning, so a result of 0 means the
    // call starts with this word. Only the kind of each call is checked, not which of the two
    // inputs or outputs came first within its kind.
    EXPECT_EQ(r->calls[0].rfind("reconnect", 0), 0u);
    EXPECT_EQ(r->calls[1].rfind("reconnect", 0), 0u);
    EXPECT_EQ(r->calls[2].rfind("oterm", 0), 0u);
    EXPECT_EQ(r->calls[3].rfind("oterm", 0), 0u);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// With nothing put into the containers, a commit in either direction must make no family call and
// leave the netlist's text identical. The same algorithm object is used for both directions, so
// the first empty move must not disturb the second either.
TEST(RuveRetimingMove, EmptyMoveChangesNothing) {
    MSG_CAPTURE capture;
    PLACED f;
    ASSERT_TRUE(f.ok());
    SCRIPTED r(f.api, "");
    const std::string before = saved(f.compile->get_netlist());
    for (bool backwards : {true, false}) {
        r->init_retiming_move();
        r->m_retime_backwards = backwards;
        r->fini_retiming_move();
    }
    EXPECT_TRUE(r->calls.empty());
    EXPECT_EQ(saved(f.compile->get_netlist()), before);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// The operation name: a new move starts unnamed whatever the last one left
// (names that share a start with the unnamed mark included), and a named
// move reads "<what> across <id>" for any id and any length of <what>.
TEST(RuveRetimingMove, OperationNames) {
    MSG_CAPTURE capture;
    PLACED f;
    ASSERT_TRUE(f.ok());
    SCRIPTED r(f.api, "");
    for (const char* left : {"BWD RTM across <7>", "NOP", "NOPEX", "nope", "", "NOPE"}) {
        r->m_nt_operation_name = left;
        r->init_retiming_move();
        EXPECT_EQ(r->m_nt_operation_name, "NOPE") << "left: " << left;
    }
    // Eighty characters, so that a name cut to a short fixed length would show up as a mismatch.
    const std::string long_what(80, 'W');
    struct CASE {
        std::string what;
        int id;
        std::string expected;
    };
    // INT_MIN is among the ids because its positive counterpart does not fit in an int: a
    // conversion that first negates the number would go wrong on it. The empty name still yields
    // the separator, giving " across <2147483647>" with its leading space.
    const CASE cases[] = {
        {"BWD RTM", 0, "BWD RTM across <0>"},
        {"FWD RTM", 123456, "FWD RTM across <123456>"},
        {"PUSHFORWARD MAC OUTPUT", -5, "PUSHFORWARD MAC OUTPUT across <-5>"},
        {"X", INT_MIN, "X across <-2147483648>"},
        {"", INT_MAX, " across <2147483647>"},
        {long_what, 42, long_what + " across <42>"},
    };
    for (const CASE& c : cases) {
        r->set_operation_name(c.what.c_str(), c.id);
        EXPECT_EQ(r->m_nt_operation_name, c.expected);
    }
    EXPECT_TRUE(capture.internal_errors().empty());
}

// Covers two things in turn. First, init_retiming_move must clear what an earlier move left in the
// containers, the source list and the register age. Then log_multiple_source_operation must write
// one operation that carries all the sources together.
TEST(RuveRetimingMove, InitEmptiesTheMoveAndLogsSources) {
    MSG_CAPTURE capture;
    SCOPED_TEMP_CWD cwd;
    PLACED f;
    ASSERT_TRUE(f.ok());
    SCRIPTED r(f.api, "");
    CDB_ATOM_NODE* lut = f.lut();
    r->m_regs_to_remove.insert(lut);
    r->m_inverted_nodes.insert(lut);
    r->m_nt_sources.push_back(RUVE_NT_NODE_ID(3, 0));
    r->m_move_register_age = 5;
    r->init_retiming_move();
    EXPECT_TRUE(r->m_regs_to_remove.empty());
    EXPECT_TRUE(r->m_inverted_nodes.empty());
    EXPECT_TRUE(r->m_nt_sources.empty());
    EXPECT_EQ(r->m_nt_operation_name, "NOPE");
    // RUVE_NT_TYPE_MAX marks that the move has chosen no type of its own. While it stands, the
    // type passed to the log call is used, as the first logged line below shows.
    EXPECT_EQ(r->m_fsyn_nt_op_type, RUVE_NT_TYPE_MAX);
    EXPECT_EQ(r->m_move_register_age, -1);

    // The sources are set only now because init_retiming_move has just emptied the list.
    r->m_nt_sources = {RUVE_NT_NODE_ID(3, 0), RUVE_NT_NODE_ID(4, 0)};
    r->log_multiple_source_operation(lut, RUVE_NT_TYPE_SPLIT);
    // A type set on the move wins over the one passed in: the next call again passes
    // RUVE_NT_TYPE_SPLIT, yet the second line must show RUVE_NT_TYPE_PACK_INPUT.
    r->m_fsyn_nt_op_type = RUVE_NT_TYPE_PACK_INPUT;
    r->log_multiple_source_operation(lut, RUVE_NT_TYPE_SPLIT);
    // The dump goes into the temporary working directory made at the top of the test, and is read
    // back line by line. Only lines that start with "OP (" are kept.
    f.api->get_fsyn_nt()->dump_ops_and_nodes("ops.txt");
    std::ifstream in("ops.txt");
    std::vector<std::string> ops;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("OP (", 0) == 0) ops.push_back(line);
    ASSERT_GE(ops.size(), 2u);
    const std::string dst = "DST( " + std::to_string(lut->get_id()) + " )";
    // The last two operations are the two logged above. Counting from the end keeps the check
    // independent of operations logged before them.
    const std::string& first = ops[ops.size() - 2];
    const std::string& second = ops.back();
    EXPECT_NE(first.find("SRC( 3  4 )"), std::string::npos) << first;
    EXPECT_NE(first.find(dst), std::string::npos) << first;
    EXPECT_NE(first.find("{NOPE}"), std::string::npos) << first;
    EXPECT_NE(first.find(RUVE_NT_OP_TYPE_STRING[RUVE_NT_TYPE_SPLIT]), std::string::npos) << first;
    EXPECT_NE(second.find(RUVE_NT_OP_TYPE_STRING[RUVE_NT_TYPE_PACK_INPUT]), std::string::npos) << second;
    EXPECT_TRUE(capture.internal_errors().empty());
}

// Sets every connection edge's ratio and slack.
void set_all_edges(RUVE_TIMING* timing, CDB_ATOM_NETLIST* netlist, float ratio, int slack) {
    for (CDB_ATOM_NODE* node : *netlist)
        for (CDB_ATOM_ITERM* iterm : node->get_input_terms())
            if (TDB_EDGE* edge = ruve_timing_test::edge_into(timing, iterm)) {
                // Ratio and slack are written separately and need not agree with each other, so a
                // test can choose each one freely. An input with no timing edge is passed over.
                edge->set_slack_ratio(ratio);
                edge->set_slack(slack);
            }
}

// root -> b, c (in that order) -> d, and d -> root (a loop); built before
// the fixture's analysis so that every connection has an edge.
const char* diamond_blif() {
    // root is the AND of i and q, b copies root, c inverts it, and d is the AND of b and c. The
    // latch stores d into q, which feeds root again, so the loop closes through a register. Naming
    // b before c gives root's fanouts the order the sort test relies on.
    return ".model diamond\n.inputs i clk\n.outputs o\n"
           ".names i q root\n11 1\n"
           ".names root b\n1 1\n"
           ".names root c\n0 1\n"
           ".names b c d\n11 1\n"
           ".latch d q re clk 0\n"
           ".names d o\n1 1\n.end\n";
}

// Walks from root alone, first with no connection critical enough to follow and then with all of
// them critical, and checks the finishing order and that no atom appears twice.
TEST(RuveRetimingMove, TopologicalSort) {
    MSG_CAPTURE capture;
    SCOPED_TEMP_CWD cwd;
    { std::ofstream("diamond.blif") << diamond_blif(); }
    PLACED f(12, "diamond.blif");
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NETLIST* netlist = f.compile->get_netlist();
    RUVE_TIMING* timing = f.api->get_fsyn_timing();
    CDB_ATOM_NODE* root = ruve_timing_test::atom_named(netlist, "root");
    ASSERT_NE(root, nullptr);
    SCRIPTED r(f.api, "SRT=0.2");
    // Both tables are reset before each walk, because an atom still marked from the last walk
    // would not be entered again. The state table is indexed by atom id, so it needs the highest
    // id plus one entries. Names are joined with a space on both sides so that searching for " b "
    // finds the whole name only.
    auto sorted = [&]() {
        r->m_topo_order.clear();
        r->m_topo_state.assign(static_cast<size_t>(f.api->get_max_atom_id()) + 1, 0);
        r->do_topological_sort(root);
        std::string out = " ";
        for (CDB_ATOM_NODE* node : r->get_topo_order()) out += leaf_of(node) + " ";
        return out;
    };
    // 0.9 is above the threshold of 0.2, so no connection out of root is followed and root stands
    // alone.
    set_all_edges(timing, netlist, 0.9f, 1000);
    EXPECT_EQ(sorted(), " root ");
    // 0.1 is within the threshold, so every connection that has an edge is followed. The walk goes
    // root, b, d and on through the register back to root, which is already being walked and is
    // not entered again. d therefore finishes first, then b. When c is reached d is already done,
    // so c finishes next and root last.
    set_all_edges(timing, netlist, 0.1f, 1000);
    const std::string all = sorted();
    // Recursive post-order in fanout order: d's cone, then b, then c, then root.
    EXPECT_LT(all.find(" d "), all.find(" b ")) << all;
    EXPECT_LT(all.find(" b "), all.find(" c ")) << all;
    // " root " is six characters long with its two spaces, so this compares the very end of the
    // list.
    EXPECT_EQ(all.substr(all.size() - 6), " root ") << all;
    // Each atom once, also through the register loop back to root.
    std::istringstream words(all);
    std::vector<std::string> seen;
    for (std::string w; words >> w;) {
        EXPECT_EQ(std::count(seen.begin(), seen.end(), w), 0) << w;
        seen.push_back(w);
    }
    EXPECT_TRUE(capture.internal_errors().empty());
}

// A netlist whose ids start far above zero (a process that built and freed
// other netlists before): the sort's tables cover the netlist's id range
// only, and the order is that of a walk from every atom.  An atom below the
// range, walked afterwards, moves the table's start down and keeps every
// state the sort left.
TEST(RuveRetimingMove, SortTablesCoverTheNetlistsIdRange) {
    // Raises the global id counter by two million before building, so that a table indexed by
    // plain id would be far larger than one that starts near the netlist's lowest id.
    MSG_CAPTURE capture;
    SCOPED_TEMP_CWD cwd;
    { std::ofstream("diamond.blif") << diamond_blif(); }
    // The counter is put back at the end of the test. The inner block makes sure that the fixture
    // and its atoms are gone by then, so ids handed out again do not clash with live atoms of this
    // test.
    const int first_id = CDB_ATOM_NODE::s_next_id;
    CDB_ATOM_NODE::s_next_id = first_id + 2000000;
    {
        PLACED f(12, "diamond.blif");
        ASSERT_TRUE(f.ok());
        CDB_ATOM_NETLIST* netlist = f.compile->get_netlist();
        ASSERT_GE(netlist->get_min_atom_id(), first_id + 2000000);
        set_all_edges(f.api->get_fsyn_timing(), netlist, 0.1f, 1000);
        SCRIPTED r(f.api, "SRT=0.2");
        r->sort_netlist_topologically();
        // A table by plain id would need more than two million entries here. Fewer than 1000 shows
        // that it starts near the netlist's own ids.
        EXPECT_LT(r->m_topo_state.size(), 1000u);
        // Taken as a copy, because the algorithm's own list is cleared and rebuilt below.
        const std::vector<CDB_ATOM_NODE*> order = r->get_topo_order();
        EXPECT_EQ(order.size(), netlist->size());
        // The same order from walks over a table by plain id.
        r->m_topo_base = 0;
        // An atom's slot is its id minus m_topo_base, so base and table must be changed together.
        // With base 0 the slot is the id itself and the table must reach the highest id.
        r->m_topo_state.assign(static_cast<size_t>(f.api->get_max_atom_id()) + 1, 0);
        r->m_topo_order.clear();
        for (CDB_ATOM_NODE* node : *netlist)
            if (r->m_topo_state[static_cast<size_t>(node->get_id())] == 0) r->do_topological_sort(node);
        EXPECT_EQ(r->get_topo_order(), order);

        // Sorts again to get back the compact table and its raised base, which the plain walk
        // above had replaced.
        r->sort_netlist_topologically();
        const int base = r->m_topo_base;
        ASSERT_GT(base, 10);
        CDB_ATOM_NETLIST side;
        CDB_ATOM_NODE* below = make_comb(&side, 12, "below");
        // The atom is taken out of its netlist before it gets a new id, and goes back into the
        // same netlist at the end of the block.
        ASSERT_TRUE(side.remove_atom(below));
        // The new id lies seven below the first slot: with a base of 2000100 it would be 2000093,
        // which the current table cannot hold. The walk has to extend the table downwards and
        // shift the existing states along with it.
        ASSERT_TRUE(below->assign_id(base - 7));
        r->do_topological_sort(below);
        EXPECT_EQ(r->m_topo_base, base - 7);
        // The added atom has no fanouts, so the walk from it adds just that atom, at the end of
        // the order. The order grows by exactly one.
        EXPECT_EQ(r->get_topo_order().back(), below);
        EXPECT_EQ(r->get_topo_order().size(), netlist->size() + 1);
        EXPECT_EQ(r->topo_state_of(base - 7), 2);
        // topo_state_of takes an atom id, not a slot, so these reads go through the moved base.
        // State 2 means finished. If the old entries had not been shifted by seven, some atoms
        // would now show another atom's state.
        for (CDB_ATOM_NODE* node : *netlist) EXPECT_EQ(r->topo_state_of(node->get_id()), 2) << leaf_of(node);
        // Gives the atom back to the netlist it was made in before that netlist goes out of scope.
        side.add_atom(below);
    }
    CDB_ATOM_NODE::s_next_id = first_id;
    EXPECT_TRUE(capture.internal_errors().empty());
}

// Writes one edge's slack again: the index's remembered values go stale.
void touch_one_edge(RUVE_TIMING* timing, CDB_ATOM_NETLIST* netlist) {
    for (CDB_ATOM_NODE* node : *netlist)
        for (CDB_ATOM_ITERM* iterm : node->get_input_terms())
            if (TDB_EDGE* edge = ruve_timing_test::edge_into(timing, iterm)) {
                // The edge gets the slack it already had. The write itself makes the remembered
                // values stale, while no timing value changes, so an order computed before this
                // call is still the right answer after it.
                edge->set_slack(edge->get_slack());
                return;
            }
}

// The post-order of a recursive walk: fanouts in output and fanout order,
// into atoms not met yet over connections at most `srt` critical.
void recursive_post_order(CDB_ATOM_NODE* node, RUVE_RETIMING* r, double srt, std::vector<int>* state,
                          std::vector<int>* order) {
    (*state)[static_cast<size_t>(node->get_id())] = 1;
    // States are 0 for not met, 1 for being walked and 2 for finished. The atom was set to 1
    // before this loop, so a connection that leads back to it finds a state other than 0 and the
    // recursion ends even on loops.
    for (CDB_ATOM_OTERM* oterm : node->get_output_terms()) {
        if (!oterm) continue;
        // Fanouts are taken as they stand in the linked list, and the order of the result depends
        // on that. A ratio exactly equal to `srt` is followed.
        for (CDB_ATOM_ITERM* fanout = oterm->get_first_fanout(); fanout; fanout = fanout->get_next_fanout()) {
            CDB_ATOM_NODE* next = fanout->get_my_node();
            if (next && (*state)[static_cast<size_t>(next->get_id())] == 0 && r->get_slack_ratio(fanout) <= srt)
                recursive_post_order(next, r, srt, state, order);
        }
    }
    (*state)[static_cast<size_t>(node->get_id())] = 2;
    // The atom is added only after all its fanouts have been dealt with, so it stands behind each
    // atom that was entered from it.
    order->push_back(node->get_id());
}

// Sorting from every atom not reached yet, as an iteration starts, gives the
// recursive walk's order on a real netlist with a mix of critical and
// non-critical connections (loops included), at several thresholds.
TEST(RuveRetimingMove, TopologicalSortMatchesRecursiveWalk) {
    PHYSOPT_REQUIRE_BENCH_FILE(path, "mcnc_frisc_k4.blif.gz");
    MSG_CAPTURE capture;
    PLACED f(12, path);
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NETLIST* netlist = f.compile->get_netlist();
    RUVE_TIMING* timing = f.api->get_fsyn_timing();
    // Ratios spread over [0, 1) by a fixed pattern of the atom id and port.
    for (CDB_ATOM_NODE* node : *netlist)
        for (CDB_ATOM_ITERM* iterm : node->get_input_terms())
            if (TDB_EDGE* edge = ruve_timing_test::edge_into(timing, iterm)) {
                // Unsigned arithmetic wraps around without harm, so the pattern is the same on
                // each run for the same ids. For atom id 1 at position 0, h is 2654435761, h >> 8
                // is 10368889, and the remainder by 1000 is 889, giving a ratio of 0.889: followed
                // at a threshold of 1.0 but not at 0.5.
                const unsigned h = static_cast<unsigned>(node->get_id()) * 2654435761u + iterm->get_position() * 97u;
                edge->set_slack_ratio(static_cast<float>((h >> 8) % 1000) / 1000.0f);
                edge->set_slack(1000);
            }
    const size_t ids = static_cast<size_t>(f.api->get_max_atom_id()) + 1;
    for (const char* srt : {"0.125", "0.5", "1.0"}) {
        SCRIPTED r(f.api, std::string("SRT=") + srt);
        // The threshold is read back from the algorithm instead of being parsed again here, so
        // both walks compare against the very same double.
        const double threshold = r->get_slack_ratio_threshold();
        std::vector<int> state(ids, 0);
        std::vector<int> expected;
        for (CDB_ATOM_NODE* node : *netlist)
            if (state[static_cast<size_t>(node->get_id())] == 0)
                recursive_post_order(node, r.algo.get(), threshold, &state, &expected);
        r->m_topo_state.assign(ids, 0);
        r->m_topo_order.clear();
        for (CDB_ATOM_NODE* node : *netlist)
            if (r->m_topo_state[static_cast<size_t>(node->get_id())] == 0) r->do_topological_sort(node);
        std::vector<int> sorted;
        for (CDB_ATOM_NODE* node : r->get_topo_order()) sorted.push_back(node->get_id());
        EXPECT_EQ(sorted, expected) << "SRT " << srt;
        // Walks start from every atom not reached yet, so each atom of the list must appear,
        // whatever the threshold cuts off.
        EXPECT_EQ(sorted.size(), static_cast<size_t>(netlist->size())) << "SRT " << srt;
        // The whole-netlist sort reads each atom's ratios once from the index
        // before walking: the same order, and again after a slack write made
        // every remembered value stale.
        for (int pass = 0; pass < 2; ++pass) {
            // The second pass repeats the sort after the remembered values went stale. The
            // expected order does not change, because the timing values themselves did not.
            if (pass == 1) touch_one_edge(timing, netlist);
            r->sort_netlist_topologically();
            std::vector<int> whole;
            for (CDB_ATOM_NODE* node : r->get_topo_order()) whole.push_back(node->get_id());
            EXPECT_EQ(whole, expected) << "SRT " << srt << " pass " << pass;
        }
    }
    EXPECT_TRUE(capture.internal_errors().empty());
}

// The critical-cell search right after the netlist sort answers as it does
// from the timing itself: with the timing the sort read, and with every
// connection made non-critical after the sort (what the sort read is stale
// then).
TEST(RuveRetimingMove, CriticalCellsAfterTheSortMatchFreshReads) {
    PHYSOPT_REQUIRE_BENCH_FILE(path, "mcnc_frisc_k4.blif.gz");
    MSG_CAPTURE capture;
    PLACED f(12, path);
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NETLIST* netlist = f.compile->get_netlist();
    RUVE_TIMING* timing = f.api->get_fsyn_timing();
    // Ratios spread over [0, 1) by a fixed pattern of the atom id and port,
    // or all near 1.
    auto set_ratios = [&](bool all_slack) {
        // Writes every edge anew. With all_slack set, each ratio becomes 0.99, above the threshold
        // of 0.5 used below, so no connection counts as critical.
        for (CDB_ATOM_NODE* node : *netlist)
            for (CDB_ATOM_ITERM* iterm : node->get_input_terms())
                if (TDB_EDGE* edge = ruve_timing_test::edge_into(timing, iterm)) {
                    const unsigned h =
                        static_cast<unsigned>(node->get_id()) * 2654435761u + iterm->get_position() * 97u;
                    edge->set_slack_ratio(all_slack ? 0.99f : static_cast<float>((h >> 8) % 1000) / 1000.0f);
                    edge->set_slack(1000);
                }
    };
    // Keeps the set's own order, which is the order of insertion, so comparing two such lists also
    // checks that the atoms were found in the same sequence.
    auto ids_of = [](const NODE_SET& set) {
        std::vector<int> ids;
        for (CDB_ATOM_NODE* node : set) ids.push_back(node->get_id());
        return ids;
    };
    struct CASE {
        const char* name;
        bool slack_after_sort;
    };
    for (const CASE& c : {CASE{"timing as sorted", false}, CASE{"all slack after the sort", true}}) {
        SCOPED_TRACE(c.name);
        SCRIPTED r(f.api, "SRT=0.5");
        set_ratios(false);
        // The sort records verdicts on the ratios it reads, and the search that follows may use
        // them in place of new reads. That is sound only while the timing is the one the sort saw,
        // which the second case puts to the test.
        r->sort_netlist_topologically();
        if (c.slack_after_sort) set_ratios(true);
        const std::vector<int> found = ids_of(r->find_critical_nodes());
        // The same search by an algorithm that has not sorted: every ratio
        // read from the timing.
        SCRIPTED fresh_reader(f.api, "SRT=0.5");
        // This object gets the order but has never sorted, so it has no recorded verdicts to use.
        // Handing over the same order is what makes the two result lists comparable element by
        // element.
        fresh_reader->m_topo_order = r->get_topo_order();
        const std::vector<int> fresh = ids_of(fresh_reader->find_critical_nodes());
        EXPECT_EQ(found, fresh);
        // Also guards against an empty comparison: with the mixed ratios the search has to find
        // something, and with all ratios at 0.99 it has to find nothing.
        EXPECT_EQ(fresh.empty(), c.slack_after_sort);
        // The part below switches the sort's verdicts on by hand. In this case they date from
        // before the ratios were rewritten, so they could not be expected to agree with the
        // timing.
        if (c.slack_after_sort) continue;
        // Every atom asked about several port lists, with the sort's verdicts
        // in use as the search uses them and from the timing alone: a verdict
        // at a port outside the list (a register's data input when its
        // controls are asked) must not count.
        const std::vector<std::vector<DB_INPUT_PORT_TYPE>> lists = {
            {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D, DB_CARRY_IN},
            {DB_CLOCK_ENABLE, DB_SYNCH_CLEAR},
            {DB_REGIN},
            {DB_DATA_C},
            {DB_DATA_D, DB_DATA_A}};
        // Makes any_connected_and_critical answer from the recorded verdicts, and is cleared again
        // after the loop. fresh_reader leaves its flag alone and answers from the timing.
        r->m_sorted_ratios_in_use = true;
        int critical = 0;
        for (CDB_ATOM_NODE* node : *netlist)
            for (const std::vector<DB_INPUT_PORT_TYPE>& list : lists) {
                const int count = static_cast<int>(list.size());
                const bool sorted = r->any_connected_and_critical(node, list.data(), count);
                ASSERT_EQ(sorted, fresh_reader->any_connected_and_critical(node, list.data(), count))
                    << "atom " << node->get_id() << " list of " << count << " from " << list.front();
                critical += sorted ? 1 : 0;
            }
        r->m_sorted_ratios_in_use = false;
        // At least one answer must be positive, or the loop would have compared nothing but false
        // with false.
        EXPECT_GT(critical, 0);
    }
    EXPECT_TRUE(capture.internal_errors().empty());
}

// What a netlist sort leaves: the order (atom ids), the verdicts it kept and
// the ratio reads it counted at the timing utility.
struct SORTED {
    std::vector<int> order;
    // One 64-bit word for each atom, indexed by plain atom id whatever base the algorithm's own
    // table uses.
    std::vector<uint64_t> verdicts;
    // The reads made by this sort alone, taken as the difference of a running counter.
    int reads = 0;
};

// Collects the result right after a sort. The caller must have sampled the read counter before the
// sort started and passes that value in.
SORTED sorted_by(RUVE_RETIMING* r, RUVE_TIMING* timing, int reads_before) {
    SORTED s;
    for (CDB_ATOM_NODE* node : r->get_topo_order()) s.order.push_back(node->get_id());
    // By plain id, whatever id the table starts at.
    s.verdicts.assign(static_cast<size_t>(r->m_sorted_ratios_base), 0);
    // The padding lines up tables with different bases. With a base of 100 and three verdicts the
    // result has 103 entries, the first 100 of them zero, and can be compared with a table that
    // starts at 0 and ends at id 102.
    s.verdicts.insert(s.verdicts.end(), r->m_sorted_ratios.begin(), r->m_sorted_ratios.end());
    s.reads = timing->m_tdc_utility->get_slack_ratio_calls() - reads_before;
    return s;
}

// The netlist sort made of the plain walks: do_topological_sort from every
// atom not reached yet, in node list order, the verdicts kept as the sort
// keeps them.
SORTED plain_sort(RUVE_RETIMING* r, RUVE_API* api, RUVE_TIMING* timing, CDB_ATOM_NETLIST* netlist) {
    // Sampled before anything else, so that reads made while preparing the walk are counted too.
    const int reads_before = timing->m_tdc_utility->get_slack_ratio_calls();
    // Both tables are indexed by plain id here. The two bases are set to 0 together, and the
    // verdict table below is given the same size as the state table.
    r->m_topo_base = 0;
    r->m_sorted_ratios_base = 0;
    r->m_topo_state.assign(static_cast<size_t>(api->get_max_atom_id()) + 1, 0);
    r->m_topo_order.clear();
    RUVE_TIMING::SLACK_RATIO_READER(timing).prepare_walk(netlist);
    r->m_sorted_ratios.assign(r->m_topo_state.size(), 0);
    // Verdicts are kept only while this is on. It is turned off after the walks so that later
    // questions do not write into the table.
    r->m_sorted_ratios_recording = true;
    {
        // The reader is declared before the scope that hands it to the algorithm. Destruction runs
        // in reverse, so the scope ends first, while the reader it was given still exists.
        RUVE_TIMING::SLACK_RATIO_READER reader(timing);
        RUVE_RETIMING::WALK_READER_SCOPE scope(&r->m_walk_reader, &reader);
        for (CDB_ATOM_NODE* node : *netlist) {
            const size_t id = static_cast<size_t>(node->get_id());
            // An id beyond the end of the table counts as not reached. The check has to come
            // first, since indexing with such an id would read outside the vector.
            if (id >= r->m_topo_state.size() || r->m_topo_state[id] == 0) r->do_topological_sort(node);
        }
    }
    r->m_sorted_ratios_recording = false;
    return sorted_by(r, timing, reads_before);
}

// The netlist sort walks the fanouts it gathered beforehand, with the ratios
// the timing index holds read ahead of the walk; the plain walks read each
// fanout as they reach it.  Through random edits (connections moved, LUTs
// added and deleted, ratios redrawn, some inputs new to the iteration, the
// index's values stale, an atom out of the node list) both give the same
// order, keep the same verdicts and count the same reads, at several
// thresholds.
TEST(RuveRetimingMove, GatheredSortMatchesThePlainWalksThroughRandomEdits) {
    // Each round edits the netlist, redraws the ratios and then runs both sorts at three
    // thresholds from the same starting state. Order, verdicts and number of reads must all agree,
    // so a gathered sort that gives the right order at the cost of extra reads fails as well.
    PHYSOPT_REQUIRE_BENCH_FILE(path, "mcnc_frisc_k4.blif.gz");
    MSG_CAPTURE capture;
    PLACED f(12, path);
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NETLIST* netlist = f.compile->get_netlist();
    RUVE_TIMING* timing = f.api->get_fsyn_timing();
    // A fixed seed makes the sequence of edits the same on each run. Numbers are reduced by a
    // plain remainder, which gives the same result with any standard library, unlike the standard
    // distributions. The argument of `below` must not be 0.
    std::mt19937 random(45);
    auto below = [&random](size_t n) { return static_cast<size_t>(random() % n); };
    // The LUTs of the netlist now, in node list order.
    auto luts = [&] {
        std::vector<CDB_ATOM_NODE*> found;
        for (CDB_ATOM_NODE* node : *netlist)
            if (node->is_lcell_comb() && node->get_output_term_by_type(DB_COMB_OUT)) found.push_back(node);
        return found;
    };
    auto connected_inputs = [](CDB_ATOM_NODE* node) {
        std::vector<CDB_ATOM_ITERM*> found;
        for (CDB_ATOM_ITERM* iterm : node->get_input_terms())
            if (iterm && iterm->get_source()) found.push_back(iterm);
        return found;
    };
    // Ratios from a few fixed values (ties at the thresholds included) and
    // from the whole range.
    auto draw_ratios = [&] {
        // Three of these equal the thresholds used below and are exact in both float and double,
        // so the comparison meets true ties. About one draw in four takes a fixed value. The
        // others run from 0.000 to 1.000 in steps of 0.001.
        const float fixed[] = {0.0f, 0.125f, 0.5f, 1.0f};
        for (CDB_ATOM_NODE* node : *netlist)
            for (CDB_ATOM_ITERM* iterm : node->get_input_terms())
                if (TDB_EDGE* edge = ruve_timing_test::edge_into(timing, iterm))
                    edge->set_slack_ratio(random() % 4 == 0 ? fixed[below(4)]
                                                            : static_cast<float>(below(1001)) / 1000.0f);
    };
    int named = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Every value the index holds stale, or some of them read again
        // since (the walk takes those from the index and asks for the rest).
        const bool stale_values = round % 4 == 1;
        // Over the twelve rounds the values are made stale in rounds 1, 5 and 9, and some are read
        // again in round 5 only. Round 6, with the unlisted atom, is not one of the stale rounds.
        const bool some_read_again = round % 8 == 5;
        const bool unlisted_atom = round == 6;
        // Edits.
        for (int edit = 0; edit < 20; ++edit) {
            // The list is built anew for every edit, since the previous one may have added a LUT
            // or deleted one that an older list still points to.
            const std::vector<CDB_ATOM_NODE*> cells = luts();
            ASSERT_GT(cells.size(), 10u);
            CDB_ATOM_NODE* cell = cells[below(cells.size())];
            CDB_ATOM_OTERM* to = cells[below(cells.size())]->get_output_term_by_type(DB_COMB_OUT);
            // Half of the draws move a connection, a quarter add a LUT and a quarter delete one. A
            // moved connection may close a loop, which the walks must cope with.
            switch (random() % 4) {
                case 0:
                case 1: {
                    const std::vector<CDB_ATOM_ITERM*> inputs = connected_inputs(cell);
                    if (!inputs.empty()) ruve_timing_test::reconnect(f.api, inputs[below(inputs.size())], to);
                    break;
                }
                case 2: {
                    // The running number keeps the names distinct across all rounds, not just
                    // within one.
                    CDB_ATOM_NODE* lut = make_comb(netlist, 12, "gathered_sort_" + std::to_string(named++));
                    connect(cells[below(cells.size())], DB_COMB_OUT, lut, DB_DATA_A);
                    connect(cells[below(cells.size())], DB_COMB_OUT, lut, DB_DATA_B);
                    // Hooks the new LUT into the existing logic by making it the driver of one of
                    // the chosen cell's inputs, so that the walks can pass through it.
                    const std::vector<CDB_ATOM_ITERM*> inputs = connected_inputs(cell);
                    if (!inputs.empty())
                        ruve_timing_test::reconnect(f.api, inputs[below(inputs.size())],
                                                    lut->get_output_term_by_type(DB_COMB_OUT));
                    // A second output with fanouts of its own: the walk
                    // takes the outputs from the last.
                    connect(lut, DB_CARRY_OUT, cells[below(cells.size())], DB_CARRY_IN);
                    connect(lut, DB_CARRY_OUT, cells[below(cells.size())], DB_CARRY_IN);
                    break;
                }
                // The cell can be deleted only if its fanouts have another output to go to. The
                // target is drawn independently and may be the cell's own output, in which case
                // this edit does nothing.
                default:
                    if (cell->get_output_term_by_type(DB_COMB_OUT) != to)
                        ruve_timing_test::delete_lut_after_moving_fanouts(f.api, cell, to);
                    break;
            }
        }
        // An atom taken out of the node list keeps its connections: the plain
        // walks reach it through its fanin.
        CDB_ATOM_NODE* outside = nullptr;
        if (unlisted_atom) {
            const std::vector<CDB_ATOM_NODE*> cells = luts();
            outside = make_comb(netlist, 12, "gathered_sort_outside");
            connect(cells[0], DB_COMB_OUT, outside, DB_DATA_A);
            connect(outside, DB_COMB_OUT, cells[1], DB_DATA_F);
            ASSERT_TRUE(netlist->remove_atom(outside));
        }
        // Ratios can be set only on edges that exist, so the timing netlist is brought up to date
        // with the edits before they are drawn.
        ASSERT_TRUE(timing->refresh_tdb_netlist(false, true));
        draw_ratios();
        for (const char* srt : {"0.125", "0.5", "1.0"}) {
            SCOPED_TRACE(std::string("SRT ") + srt);
            SCRIPTED r(f.api, std::string("SRT=") + srt);
            // Some fanouts are new to the iteration (read as 1.0).
            for (CDB_ATOM_NODE* cell : luts())
                for (CDB_ATOM_ITERM* iterm : connected_inputs(cell))
                    if (random() % 16 == 0) r->m_new_iterms.insert(iterm);
            // The inputs to read again are chosen once per threshold and used before both sorts.
            // Drawing them anew each time would give the two sorts different sets of stale values
            // and make their read counts incomparable.
            std::vector<CDB_ATOM_ITERM*> read_again;
            if (some_read_again)
                for (CDB_ATOM_NODE* cell : luts())
                    for (CDB_ATOM_ITERM* iterm : connected_inputs(cell))
                        if (random() % 32 == 0) read_again.push_back(iterm);
            // Called before each of the two sorts. The first one reads ratios itself, so without a
            // second call the other would start with a different index and could count fewer
            // reads.
            auto make_values_stale = [&] {
                if (!stale_values) return;
                touch_one_edge(timing, netlist);
                for (CDB_ATOM_ITERM* iterm : read_again) timing->get_slack_ratio_of_connection(iterm);
            };
            make_values_stale();
            const SORTED plain = plain_sort(r.algo.get(), f.api, timing, netlist);
            make_values_stale();
            // Sampled after the values were made stale, so the reads done there are not charged to
            // the sort.
            const int reads_before = timing->m_tdc_utility->get_slack_ratio_calls();
            r->sort_netlist_topologically();
            const SORTED gathered = sorted_by(r.algo.get(), timing, reads_before);
            // The gathering covers every round but the one with an atom out
            // of the list.
            EXPECT_EQ(r->m_topo_link_count == 0, unlisted_atom);
            EXPECT_EQ(gathered.order, plain.order);
            EXPECT_EQ(gathered.verdicts, plain.verdicts);
            EXPECT_EQ(gathered.reads, plain.reads);
            // Shows that the compared counts are real and not both zero.
            EXPECT_GT(plain.reads, 0);
        }
        // Put back only after all thresholds have run, since each of them needs the atom off the
        // list. From the next round on it is an ordinary LUT that edits may pick.
        if (outside) {
            ASSERT_TRUE(netlist->add_atom(outside));
        }
    }
    EXPECT_TRUE(capture.internal_errors().empty());
}

// The netlist sort and the critical-cell search each read the ratios through
// one reader made as they start; a question asked after them reads the timing
// as it is then (here the bend of ratios before placement, switched on after
// the walks).
TEST(RuveRetimingMove, CriticalQuestionAfterTheWalksReadsTheFlowsOfNow) {
    // Finds a ratio that changes when a flow is switched on, sets the threshold between the two
    // values, and then asks the same question before and after each switch.
    MSG_CAPTURE capture;
    PLACED f;
    ASSERT_TRUE(f.ok());
    RUVE_TIMING* timing = f.api->get_fsyn_timing();
    RUVE_EXPERT* expert = f.api->get_fsyn_expert();
    CDB_ATOM_NODE* lut = f.lut();
    CDB_ATOM_ITERM* a = lut->get_input_term_by_type(DB_DATA_A);
    ASSERT_NE(ruve_timing_test::edge_into(timing, a), nullptr);
    set_all_edges(timing, f.compile->get_netlist(), 0.5f, 5000);
    const e_fsyn_flow early = static_cast<e_fsyn_flow>(0);
    const double placed = timing->get_slack_ratio_of_connection(a);
    // Switching the flow on bends the ratio downwards without any edge being written, so a check
    // for changed edges alone would not notice it.
    expert->set_fsyn_running(early, true);
    const double bent = timing->get_slack_ratio_of_connection(a);
    expert->set_fsyn_running(early, false);
    // The gap has to be wide enough for the midpoint to separate the two values. If they were 0.5
    // and 0.3, the threshold would be 0.4: 0.3 is critical and 0.5 is not. to_string keeps six
    // decimals, and that rounding is tiny beside half of a gap of 0.01.
    ASSERT_LT(bent, placed - 0.01);
    // A threshold between the two: the input is critical only with the bend.
    SCRIPTED r(f.api, "SRT=" + std::to_string((bent + placed) / 2));
    r->sort_netlist_topologically();
    r->find_critical_nodes();
    EXPECT_FALSE(r->is_connected_and_critical(lut, DB_DATA_A));
    expert->set_fsyn_running(early, true);
    EXPECT_TRUE(r->is_connected_and_critical(lut, DB_DATA_A));
    // The reverse direction: the walks now run with the flow on and the question comes after it is
    // off. An answer taken from the walks' reader would still say critical.
    r->sort_netlist_topologically();
    r->find_critical_nodes();
    expert->set_fsyn_running(early, false);
    EXPECT_FALSE(r->is_connected_and_critical(lut, DB_DATA_A));
    EXPECT_TRUE(capture.internal_errors().empty());
}

// Asks for slack, ratio and criticality of one input under changing conditions: an ordinary edge,
// an input new to the iteration, a port without a connection, extreme slacks and a port number out
// of range.
TEST(RuveRetimingMove, SlackQueries) {
    MSG_CAPTURE capture;
    PLACED f;
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NETLIST* netlist = f.compile->get_netlist();
    RUVE_TIMING* timing = f.api->get_fsyn_timing();
    CDB_ATOM_NODE* lut = f.lut();
    CDB_ATOM_ITERM* a = lut->get_input_term_by_type(DB_DATA_A);
    ASSERT_NE(ruve_timing_test::edge_into(timing, a), nullptr);
    set_all_edges(timing, netlist, 0.5f, 5000);
    SCRIPTED r(f.api, "SRT=0.6");
    EXPECT_EQ(r->get_slack(a), 5000);
    EXPECT_DOUBLE_EQ(r->get_slack_ratio(a), 0.5);
    EXPECT_TRUE(r->is_connected_and_critical(lut, DB_DATA_A));
    // An input marked as new no longer answers from its edge. It reports a fixed slack of 566 and
    // a ratio of 1.0, which is above the threshold of 0.6, so the input that was critical a moment
    // ago stops being so. Erasing the mark below restores the edge's values.
    r->m_new_iterms.insert(a);
    EXPECT_EQ(r->get_slack(a), 566);
    EXPECT_DOUBLE_EQ(r->get_slack_ratio(a), 1.0);
    EXPECT_FALSE(r->is_connected_and_critical(lut, DB_DATA_A));
    r->m_new_iterms.erase(a);
    // A port with no connection is not critical. It must return false without an internal error.
    EXPECT_FALSE(r->is_connected_and_critical(lut, DB_DATA_G));
    EXPECT_DOUBLE_EQ(r->get_slack_ratio(nullptr), 1.0);

    // Smallest slack 400, guard band 500 (late flow, family 12).
    ruve_timing_test::edge_into(timing, a)->set_slack(400);
    EXPECT_EQ(timing->get_absolute_guardband_slack(), 500);
    // The flag decides whether the guard band counts. With it, the slack of 400 lies within 500
    // and the atom is critical. Without it, a positive slack of 400 is not.
    EXPECT_TRUE(r->is_node_critical_by_slack(lut, true));
    EXPECT_FALSE(r->is_node_critical_by_slack(lut, false));
    // Every slack INT_MAX: no wrap-around with the guard band.
    set_all_edges(timing, netlist, 1.0f, INT_MAX);
    EXPECT_FALSE(r->is_node_critical_by_slack(lut, true));
    // An atom with no connected input has no slack to judge by, and must not come out as critical.
    CDB_ATOM_NODE* lonely = make_comb(netlist, 12, "mv_lonely");
    EXPECT_FALSE(r->is_node_critical_by_slack(lonely, true));
    // A port number outside the enum returns false and reports the range assertion, the only error
    // this test expects.
    EXPECT_FALSE(r->is_connected_and_critical(lut, static_cast<DB_INPUT_PORT_TYPE>(-1)));
    EXPECT_EQ(error_texts(capture),
              std::vector<std::string>{"port_type >= 0 && port_type < DB_MAX_INPUT_PORT_TYPE"});
}

// The moved register shares its driver with `sibling` and its sink with `feeder`. After a move,
// the reduced backward mobility of the first and the reduced forward mobility of the second must
// be back at 1.0, but only in skew mode.
TEST(RuveRetimingMove, UpdateMobilityInSkewMode) {
    MSG_CAPTURE capture;
    PLACED f;
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NETLIST* netlist = f.compile->get_netlist();
    CDB_ATOM_NODE* clk = make_comb(netlist, 12, "mv_clk");
    CDB_ATOM_NODE* src = make_comb(netlist, 12, "mv_src");
    CDB_ATOM_NODE* moved = make_ff(netlist, 12, "mv_moved");
    CDB_ATOM_NODE* sibling = make_ff(netlist, 12, "mv_sibling");
    CDB_ATOM_NODE* sink = make_comb(netlist, 12, "mv_sink");
    CDB_ATOM_NODE* feeder = make_ff(netlist, 12, "mv_feeder");
    for (CDB_ATOM_NODE* reg : {moved, sibling, feeder}) connect(clk, DB_COMB_OUT, reg, DB_CLOCK);
    connect(src, DB_COMB_OUT, moved, DB_REGIN);
    connect(src, DB_COMB_OUT, sibling, DB_REGIN);
    connect(moved, DB_REG_OUT, sink, DB_DATA_A);
    connect(feeder, DB_REG_OUT, sink, DB_DATA_B);
    for (bool skew : {true, false}) {
        SCOPED_TRACE(skew);
        SCRIPTED r(f.api, skew ? "SKEW_RTM=1" : "");
        // With skew off, the reduced values are kept in an optimiser made by the test, so the same
        // checks can be written for both modes.
        RUVE_OPT_SKEW own(f.api);
        RUVE_OPT_SKEW* opt = skew ? r->get_opt_skew() : &own;
        ASSERT_NE(opt, nullptr);
        opt->reduce_bwd_mobility(sibling, 0.2);
        opt->reduce_fwd_mobility(feeder, 0.2);
        r->update_mobility(moved);
        if (skew) {
            EXPECT_DOUBLE_EQ(opt->get_bwd_mobility(sibling), 1.0);
            EXPECT_DOUBLE_EQ(opt->get_fwd_mobility(feeder), 1.0);
        } else {
            EXPECT_DOUBLE_EQ(opt->get_bwd_mobility(sibling), 0.2);
            EXPECT_DOUBLE_EQ(opt->get_fwd_mobility(feeder), 0.2);
        }
    }
    EXPECT_TRUE(capture.internal_errors().empty());
}

// Each case sets which registers are marked as removed or new and what the scripted slack answers
// are, then checks the verdict and the register that was filled in.
TEST(RuveRetimingMove, FirstFanoutRegisterOfABackwardPush) {
    // The test looks for a debug message in the trace, so full debug messages are switched on for
    // its duration.
    CFG_SCOPED_OVERRIDE full("fsyn_debug_msg_full", "on");
    MSG_CAPTURE capture;
    PLACED f;
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NETLIST* netlist = f.compile->get_netlist();
    CDB_ATOM_NODE* clk = make_comb(netlist, 12, "mv_clk");
    CDB_ATOM_NODE* cell = make_comb(netlist, 12, "mv_cell");
    std::vector<CDB_ATOM_NODE*> regs;
    std::vector<CDB_ATOM_ITERM*> fanouts;
    for (int i = 0; i < 3; ++i) {
        regs.push_back(make_ff(netlist, 12, "mv_r" + std::to_string(i)));
        connect(clk, DB_COMB_OUT, regs.back(), DB_CLOCK);
        fanouts.push_back(connect(cell, DB_COMB_OUT, regs.back(), DB_REGIN));
    }
    CDB_ATOM_OTERM* out = cell->get_output_term_by_type(DB_COMB_OUT);
    // `taken` is checked even where `result` is false: the register looked at last is handed back
    // also when the push is refused.
    struct CASE {
        bool remove_first;
        bool new_second;
        bool greedy;
        bool check_slack;
        bool oslack_below;
        bool oslack_below_greedy;
        bool result;
        int taken;  // index of the register whose identity was read last
    };
    // In the second case r0 is to be removed and r1 is new, so both are passed over and r2 is
    // taken. In the third the slack check refuses r0. The fifth runs the GREEDY algorithm, which
    // refuses on its own slack answer although check_slack is false.
    const CASE cases[] = {
        {false, false, false, false, false, false, true, 0},
        {true, true, false, false, false, false, true, 2},
        {false, false, false, true, true, false, false, 0},
        {false, false, false, true, false, false, true, 0},
        {false, false, true, false, false, true, false, 0},
        {false, false, true, false, false, false, true, 0},
    };
    for (const CASE& c : cases) {
        SCRIPTED r(f.api, c.greedy ? "ALG=GREEDY" : "");
        TRACE_CAPTURE trace;
        // Tells the scripted leaf which register stands behind each fanout. It is filled for every
        // case because the algorithm object is new each time.
        for (size_t i = 0; i < regs.size(); ++i) r->regs_behind[fanouts[i]] = r->get_reg_at_node(regs[i]);
        if (c.remove_first) r->m_regs_to_remove.insert(regs[0]);
        if (c.new_second) r->m_new_registers.insert(regs[1]);
        r->oslack_below = c.oslack_below;
        r->oslack_below_greedy = c.oslack_below_greedy;
        RETIME_REG reg;
        EXPECT_EQ(r->backward_push_get_first_fanout_reg_at_oterm(out, &reg, c.check_slack), c.result);
        EXPECT_EQ(reg.regout, regs[static_cast<size_t>(c.taken)]->get_output_term_by_type(DB_REG_OUT));
        // The message belongs to the check_slack refusal alone. The refusal under GREEDY in the
        // fifth case must not print it.
        EXPECT_EQ(traced(trace, "MAC: Not enough output slack on register to warrant backward push"),
                  c.check_slack && c.oslack_below);
    }
    SCRIPTED r(f.api, "");
    RETIME_REG reg;
    // A null output returns false quietly: the check below allows no internal error.
    EXPECT_FALSE(r->backward_push_get_first_fanout_reg_at_oterm(nullptr, &reg, false));
    EXPECT_TRUE(capture.internal_errors().empty());
}

// ---- Netlist primitives ----

TEST(RuveRetimingMove, CreateNodeKeepsOffTheBorder) {
    // A new atom is placed where its reference atom is, except that a position on the outer rows
    // or columns is moved one step inwards.
    MSG_CAPTURE capture;
    PLACED f;
    ASSERT_TRUE(f.ok());
    RUVE_CHIP_MAP* chip_map = f.api->get_fsyn_chip_map();
    ASSERT_NE(chip_map, nullptr);
    const int w = chip_map->get_width();
    const int h = chip_map->get_height();
    // The smallest allowed size still keeps the fixed points inside: at 7 the border coordinates
    // are 0 and 6, so 3 and 5 are interior.
    ASSERT_GE(w, 7);
    ASSERT_GE(h, 7);
    CDB_ATOM_NODE* ref = f.lut();
    // Each row holds the reference x and y followed by the expected x and y. The first four lie on
    // one border each, and only the coordinate on the border changes, for instance from w - 1 to w
    // - 2. The last is interior and stays as it is.
    const int xy[5][4] = {{0, 3, 1, 3}, {w - 1, 3, w - 2, 3}, {3, 0, 3, 1}, {3, h - 1, 3, h - 2}, {5, 5, 5, 5}};
    SCRIPTED r(f.api, "");
    for (const auto& c : xy) {
        RUVE_LOC loc;
        loc.x_loc = c[0];
        loc.y_loc = c[1];
        // Set so that the check below can tell a copied sub-location from an unset one: the new
        // atom must get -1, not 2.
        loc.sub_loc = 2;
        chip_map->set_node_location(ref->get_id(), loc);
        // Made without a netlist, because adding it is the job of create_node. The atom count
        // taken before the call must rise by one.
        CDB_ATOM_NODE* made = make_comb(nullptr, 12, "mv_made" + std::to_string(c[0]) + "_" + std::to_string(c[1]));
        const size_t rows = f.env->m_rdb_rows.size();
        const size_t atoms = f.compile->get_netlist()->size();
        r->create_node(ref, made);
        RUVE_LOC got;
        ASSERT_TRUE(chip_map->get_node_location(made->get_id(), &got));
        EXPECT_EQ(got.x_loc, c[2]);
        EXPECT_EQ(got.y_loc, c[3]);
        EXPECT_EQ(got.sub_loc, -1);
        EXPECT_EQ(f.compile->get_netlist()->size(), atoms + 1);
        ASSERT_EQ(f.env->m_rdb_rows.size(), rows + 1);
        EXPECT_EQ(f.env->m_rdb_rows.back().action, RUVE_RDB_TABLE_ACTION_RETIMED);
        EXPECT_TRUE(r->m_valid_nodes.contains(made));
    }
    EXPECT_EQ(r->m_nodes_created, 5);
    EXPECT_TRUE(capture.internal_errors().empty());
    // Null arguments insert nothing.
    const size_t atoms = f.compile->get_netlist()->size();
    // Either argument being null stops the call before anything is inserted, and each reports its
    // own assertion, in the order of these two calls.
    r->create_node(ref, nullptr);
    r->create_node(nullptr, make_comb(nullptr, 12, "mv_orphan"));
    EXPECT_EQ(f.compile->get_netlist()->size(), atoms);
    EXPECT_EQ(error_texts(capture), (std::vector<std::string>{"new_node", "loc_node"}));
}

// The atom was not made through create_node, so it is not in m_valid_nodes. That is reported as an
// internal error, but the deletion is carried out and counted all the same.
TEST(RuveRetimingMove, DeleteNodeOutsideTheValidSet) {
    MSG_CAPTURE capture;
    PLACED f;
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NODE* lonely = make_comb(f.compile->get_netlist(), 12, "mv_lonely");
    // Read before the deletion, because the atom must not be touched through its pointer
    // afterwards.
    const int id = lonely->get_id();
    SCRIPTED r(f.api, "");
    r->delete_node(lonely);
    EXPECT_EQ(f.compile->get_netlist()->get_atom(id), nullptr);
    EXPECT_EQ(r->m_nodes_deleted, 1);
    EXPECT_EQ(error_texts(capture), std::vector<std::string>{"m_valid_nodes.find(node)"});
}

// The fanout `t` starts out driven by s_cell. adopt_fanout connects it to whatever drives s_cell's
// input `s`, as if the cell were bypassed, and must carry over inversion, global type and delay
// chain while leaving `s` unchanged.
TEST(RuveRetimingMove, AdoptFanout) {
    MSG_CAPTURE capture;
    PLACED f;
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NETLIST* netlist = f.compile->get_netlist();
    CDB_ATOM_NODE* src = make_comb(netlist, 12, "mv_src");
    CDB_ATOM_NODE* s_cell = make_comb(netlist, 12, "mv_s");
    CDB_ATOM_NODE* f_cell = make_comb(netlist, 12, "mv_f");
    enum SOURCE { DRIVEN, GND, VCC };
    struct CASE {
        SOURCE source;
        bool s_inverted;
        bool f_inverted;
        bool expect_inverted;
    };
    // With a real driver the inversions combine: two cancel out and a single one remains. With a
    // constant, the fanout's own inversion makes no difference: GND ends as inverted and VCC as
    // not inverted. s_inverted is applied only in the driven cases.
    const CASE cases[] = {
        {DRIVEN, true, true, false}, {DRIVEN, true, false, true}, {DRIVEN, false, true, true},
        {GND, true, false, true},    {GND, true, true, true},     {VCC, false, true, false},
        {VCC, false, false, false},
    };
    SCRIPTED r(f.api, "");
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.source) + std::to_string(c.s_inverted) + std::to_string(c.f_inverted));
        CDB_ATOM_ITERM* s = s_cell->get_input_term_by_type(DB_DATA_A);
        if (!s) s = s_cell->add_input_term(DB_DATA_A);
        CDB_ATOM_ITERM* t = f_cell->get_input_term_by_type(DB_DATA_A);
        if (!t) t = f_cell->add_input_term(DB_DATA_A);
        if (c.source == DRIVEN) {
            s->insert_fanin(src->get_output_term_by_type(DB_COMB_OUT));
            s->set_inverted(c.s_inverted);
            // These values differ from the ones the clean-up below restores, so the comparisons
            // with `t` would notice if they were not copied.
            s->set_global_type(3);
            s->set_delay_chain_index(DB_PAD_TO_CORE, 2);
            s->set_connected_to_delay_chain(DB_PAD_TO_CORE, true);
            s->set_user_delay_chain(DB_PAD_TO_CORE, true);
        } else if (c.source == GND) {
            s->set_gnd();
        } else {
            s->set_vcc();
        }
        t->insert_fanin(s_cell->get_output_term_by_type(DB_COMB_OUT));
        t->set_inverted(c.f_inverted);
        // Taken just before the call, since set_gnd and set_vcc may have settled the inversion
        // themselves.
        const bool s_was_inverted = s->is_inverted();
        r->adopt_fanout(s, t);
        EXPECT_EQ(t->is_inverted(), c.expect_inverted);
        EXPECT_EQ(t->get_source(), c.source == DRIVEN ? src->get_output_term_by_type(DB_COMB_OUT) : nullptr);
        EXPECT_EQ(t->is_gnd(), c.source == GND);
        EXPECT_EQ(t->is_vcc(), c.source == VCC);
        EXPECT_EQ(t->get_global_type(), s->get_global_type());
        EXPECT_TRUE(t->get_delay_chain(DB_PAD_TO_CORE) == s->get_delay_chain(DB_PAD_TO_CORE));
        // The source term stays as it was.
        EXPECT_EQ(s->is_inverted(), s_was_inverted);
        EXPECT_EQ(s->get_source(), c.source == DRIVEN ? src->get_output_term_by_type(DB_COMB_OUT) : nullptr);
        // The same two terms serve all cases, so `s` is returned to an open, plain state for the
        // next one. `t` needs no such step, as it is connected and set afresh at the top of the
        // loop.
        s->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
        s->set_inverted(false);
        s->set_global_type(0);
        s->reset_delay_chain(DB_PAD_TO_CORE);
    }
    r->adopt_fanout(nullptr, f_cell->get_input_term_by_type(DB_DATA_A));
    EXPECT_EQ(error_texts(capture), std::vector<std::string>{"siterm"});
}

// Follows one control port through three signals: none, a driven one and a constant. The term is
// created when first needed and then reused.
TEST(RuveRetimingMove, InsertRegisterNewSignal) {
    MSG_CAPTURE capture;
    PLACED f;
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NETLIST* netlist = f.compile->get_netlist();
    CDB_ATOM_NODE* reg = make_ff(netlist, 12, "mv_reg");
    CDB_ATOM_NODE* src = make_comb(netlist, 12, "mv_src");
    SCRIPTED r(f.api, "");
    // A default signal has neither source nor constant, so not even an empty term is added.
    r->insert_register_new_signal(reg, RETIME_REG_SIGNAL(), DB_CLOCK_ENABLE, 0);
    EXPECT_EQ(reg->get_input_term_by_type(DB_CLOCK_ENABLE), nullptr);
    RETIME_REG_SIGNAL driven;
    driven.source = src->get_output_term_by_type(DB_COMB_OUT);
    driven.inverted = true;
    driven.global_type = 2;
    r->insert_register_new_signal(reg, driven, DB_CLOCK_ENABLE, 0);
    CDB_ATOM_ITERM* enable = reg->get_input_term_by_type(DB_CLOCK_ENABLE);
    ASSERT_NE(enable, nullptr);
    EXPECT_EQ(enable->get_source(), driven.source);
    EXPECT_TRUE(enable->is_inverted());
    EXPECT_EQ(enable->get_global_type(), 2);
    EXPECT_TRUE(r->m_new_iterms.contains(enable));
    RETIME_REG_SIGNAL gnd;
    gnd.is_gnd = true;
    gnd.inverted = true;
    // Tying the existing term to ground has to detach it from its old driver, whose fanout count
    // drops to 0.
    r->insert_register_new_signal(reg, gnd, DB_CLOCK_ENABLE, 0);
    EXPECT_TRUE(enable->is_gnd());
    EXPECT_EQ(driven.source->get_number_of_fanout(), 0);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// get_next_lutmask_index steps through all input combinations, ordered first by the number of ones
// and then by value. It starts from -1 and ends by returning false with the index at the number of
// combinations, 16 for four inputs.
TEST(RuveRetimingMove, LutmaskIndexWalk) {
    MSG_CAPTURE capture;
    PLACED f;
    ASSERT_TRUE(f.ok());
    SCRIPTED r(f.api, "");
    std::vector<int> seen;
    int index = -1;
    while (r->get_next_lutmask_index(&index)) seen.push_back(index);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 4, 8, 3, 5, 6, 9, 10, 12, 7, 11, 13, 14, 15}));
    EXPECT_EQ(index, 16);
    // Six inputs give 2^6 = 64 combinations. The order is checked by rule here: each index has
    // more ones than the one before it, or as many ones and a larger value. The step from 32 to 3,
    // for example, goes from one to two ones.
    r->m_num_lut_inputs = 6;
    seen.clear();
    index = -1;
    while (r->get_next_lutmask_index(&index)) seen.push_back(index);
    ASSERT_EQ(seen.size(), 64u);
    EXPECT_EQ(index, 64);
    for (size_t i = 1; i < seen.size(); ++i) {
        const int ones_prev = r->count_number_of_ones(seen[i - 1]);
        const int ones = r->count_number_of_ones(seen[i]);
        EXPECT_TRUE(ones_prev < ones || (ones_prev == ones && seen[i - 1] < seen[i])) << i;
    }
    EXPECT_FALSE(r->get_next_lutmask_index(nullptr));
    EXPECT_EQ(error_texts(capture), std::vector<std::string>{"current_index"});
}

// The count is the number of different groups among the given fanouts, minus one. Registers that
// match share a group, and so do fanouts with no register.
TEST(RuveRetimingMove, CountSplitNodes) {
    MSG_CAPTURE capture;
    PLACED f;
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NETLIST* netlist = f.compile->get_netlist();
    CDB_ATOM_NODE* clk = make_comb(netlist, 12, "mv_clk");
    CDB_ATOM_NODE* clk2 = make_comb(netlist, 12, "mv_clk2");
    CDB_ATOM_NODE* cell = make_comb(netlist, 12, "mv_cell");
    std::vector<CDB_ATOM_ITERM*> fanouts;
    SCRIPTED r(f.api, "");
    for (int i = 0; i < 4; ++i) {
        CDB_ATOM_NODE* reg = make_ff(netlist, 12, "mv_r" + std::to_string(i));
        // Only register 1 gets the other clock, so it cannot share a group with registers 0, 2 and
        // 3.
        connect(i == 1 ? clk2 : clk, DB_COMB_OUT, reg, DB_CLOCK);
        fanouts.push_back(connect(cell, DB_COMB_OUT, reg, DB_REGIN));
        r->regs_behind[fanouts.back()] = r->get_reg_at_node(reg);
    }
    CDB_ATOM_ITERM* plain = connect(cell, DB_COMB_OUT, make_comb(netlist, 12, "mv_plain"), DB_DATA_A);
    EXPECT_EQ(r->count_split_nodes({}), 0);
    EXPECT_EQ(r->count_split_nodes({fanouts[0], fanouts[2], fanouts[3]}), 0);
    // Register 0, register 1 and the plain fanout form three groups, hence two splits. In the next
    // line the plain fanout given twice is one group and register 0 another, hence one split.
    EXPECT_EQ(r->count_split_nodes({fanouts[0], fanouts[1], plain}), 2);
    EXPECT_EQ(r->count_split_nodes({plain, plain, fanouts[0]}), 1);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// Outputs made in the current iteration remember the output they came from, and the root is found
// by following these links up to one that is not new.
TEST(RuveRetimingMove, RegisterOutputParentTree) {
    MSG_CAPTURE capture;
    PLACED f;
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NETLIST* netlist = f.compile->get_netlist();
    CDB_ATOM_NODE* old_reg = make_ff(netlist, 12, "mv_old");
    // Outputs made while a run is active count as new for the current iteration. mv_old was made
    // before this point, so it does not.
    CDB_ATOM_OTERM::set_run_active(true);
    CDB_ATOM_OTERM::begin_new_iteration();
    CDB_ATOM_NODE* made_1 = make_ff(netlist, 12, "mv_made1");
    CDB_ATOM_NODE* made_2 = make_ff(netlist, 12, "mv_made2");
    CDB_ATOM_NODE* made_3 = make_ff(netlist, 12, "mv_made3");
    CDB_ATOM_OTERM::set_run_active(false);
    CDB_ATOM_OTERM* old_out = old_reg->get_output_term_by_type(DB_REG_OUT);
    CDB_ATOM_OTERM* out_1 = made_1->get_output_term_by_type(DB_REG_OUT);
    CDB_ATOM_OTERM* out_2 = made_2->get_output_term_by_type(DB_REG_OUT);
    CDB_ATOM_OTERM* out_3 = made_3->get_output_term_by_type(DB_REG_OUT);
    ASSERT_TRUE(ruve_retiming_is_new_oterm(out_1));
    ASSERT_FALSE(ruve_retiming_is_new_oterm(old_out));
    SCRIPTED r(f.api, "");
    r->set_parent_regout(out_3, out_2);  // marked parent without an entry
    EXPECT_EQ(r->get_root_regout(out_3), nullptr);
    r->set_parent_regout(out_1, old_out);
    EXPECT_EQ(r->get_root_regout(out_1), old_out);
    r->set_parent_regout(out_2, out_1);
    // The search takes two steps here, from out_2 to out_1 and from there to old_out.
    EXPECT_EQ(r->get_root_regout(out_2), old_out);
    EXPECT_EQ(r->get_root_regout(old_out), old_out);
    // An output that is not new gets no parent. Storing this one would also close a circle between
    // old_out and out_1.
    r->set_parent_regout(old_out, out_1);
    EXPECT_EQ(r->m_regout_parent.count(old_out), 0u);
    // A later iteration: the outputs are no longer new.
    CDB_ATOM_OTERM::begin_new_iteration();
    // out_3 still has an entry that leads to out_2, but it is no longer new, so it is its own
    // root. Before the new iteration the same question gave null.
    EXPECT_EQ(r->get_root_regout(out_3), out_3);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// Inverting a group of fanouts of one output must share a single inverter, while a MAC multiplier
// input takes the inversion on its own.
TEST(RuveRetimingMove, InvertTerms) {
    MSG_CAPTURE capture;
    PLACED f;
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NETLIST* netlist = f.compile->get_netlist();
    CDB_ATOM_NODE* src = make_comb(netlist, 12, "mv_src");
    std::vector<CDB_ATOM_ITERM*> fanouts;
    for (int i = 0; i < 3; ++i)
        fanouts.push_back(connect(src, DB_COMB_OUT, make_comb(netlist, 12, "mv_sink" + std::to_string(i)), DB_DATA_A));
    // The three fanouts differ on purpose: the first is plain, the second already inverted and the
    // third carries a global type.
    fanouts[1]->set_invert();
    fanouts[2]->set_global_type(2);
    RUVE_LOC loc;
    loc.x_loc = 2;
    loc.y_loc = 2;
    for (CDB_ATOM_ITERM* t : fanouts) f.api->get_fsyn_chip_map()->set_node_location(t->get_my_node()->get_id(), loc);
    SCRIPTED r(f.api, "");
    r->invert_iterms(src->get_output_term_by_type(DB_COMB_OUT), &fanouts);
    EXPECT_EQ(r->inverters, 1);
    CDB_ATOM_OTERM* inverted = fanouts[0]->get_source();
    ASSERT_NE(inverted, nullptr);
    EXPECT_NE(inverted, src->get_output_term_by_type(DB_COMB_OUT));
    EXPECT_EQ(fanouts[1]->get_source(), inverted);
    EXPECT_EQ(fanouts[2]->get_source(), inverted);
    // The existing inversion stays on the term, since the new inverter already supplies the
    // change. The third fanout loses its global type, as it is now driven by ordinary logic.
    EXPECT_TRUE(fanouts[1]->is_inverted());
    EXPECT_FALSE(fanouts[2]->is_inverted());
    EXPECT_EQ(fanouts[2]->get_global_type(), 0);

    // A MAC multiplier input toggles its bit and gets no inverter.
    CDB_ATOM_NODE* mult = CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_MAC_MULT");
    ASSERT_NE(mult, nullptr);
    add_atom(netlist, mult, "mv_mult", DB_DATA_OUT);
    CDB_ATOM_ITERM* mac_in = connect(src, DB_COMB_OUT, mult, DB_DATA_A);
    ASSERT_NE(mac_in, nullptr);
    // Two calls bring the bit back to where it was, and the number of inverters made stays at 1.
    r->invert_iterm(mac_in);
    EXPECT_TRUE(mac_in->is_inverted());
    r->invert_iterm(mac_in);
    EXPECT_FALSE(mac_in->is_inverted());
    EXPECT_EQ(r->inverters, 1);
    r->invert_iterm(nullptr);
    EXPECT_EQ(error_texts(capture), std::vector<std::string>{"iterm"});
}

// Checks the message for each way out: an unknown id, an atom that is not a register, and a
// register for which nothing could be done.
TEST(RuveRetimingMove, SingleDemuxMessages) {
    CFG_SCOPED_OVERRIDE full("fsyn_debug_msg_full", "on");
    MSG_CAPTURE capture;
    PLACED f;
    ASSERT_TRUE(f.ok());
    SCRIPTED r(f.api, "");
    TRACE_CAPTURE trace;
    const int absent = absent_atom_id();
    EXPECT_FALSE(r->single_demux(absent));
    EXPECT_TRUE(traced(trace, "Attempting a single demux on atom " + std::to_string(absent) + "."));
    EXPECT_TRUE(traced(trace, "Atom not found."));
    EXPECT_FALSE(r->single_demux(f.lut()->get_id()));
    EXPECT_TRUE(traced(trace, "Unable to demux - atom must be a register."));
    CDB_ATOM_NODE* reg = nullptr;
    for (CDB_ATOM_NODE* node : *f.compile->get_netlist())
        if (node->is_ff()) reg = node;
    ASSERT_NE(reg, nullptr);
    // The call returns false because no operation was performed, yet the register was accepted and
    // remains in m_nodes_to_demux.
    EXPECT_FALSE(r->single_demux(reg->get_id()));
    EXPECT_TRUE(traced(trace, "0 operations performed."));
    EXPECT_TRUE(r->m_nodes_to_demux.contains(reg));
}

// Steps one register through the states of its clock enable: no term, an open term, a LUT source
// and a pin source. A register without a driven enable counts as demuxable.
TEST(RuveRetimingMove, ClockEnableDemuxable) {
    MSG_CAPTURE capture;
    PLACED f;
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NETLIST* netlist = f.compile->get_netlist();
    CDB_ATOM_NODE* pin = nullptr;
    for (CDB_ATOM_NODE* node : *netlist)
        if (node->is_pin() && node->get_output_term_by_type(DB_PADOUT)) pin = node;
    ASSERT_NE(pin, nullptr);
    SCRIPTED r(f.api, "");
    CDB_ATOM_NODE* reg = make_ff(netlist, 12, "mv_reg");
    EXPECT_TRUE(r->is_clock_enable_demuxable(reg));  // no enable term
    CDB_ATOM_ITERM* enable = reg->add_input_term(DB_CLOCK_ENABLE);
    EXPECT_TRUE(r->is_clock_enable_demuxable(reg));  // no source
    CDB_ATOM_NODE* cell = make_comb(netlist, 12, "mv_ce");
    enable->insert_fanin(cell->get_output_term_by_type(DB_COMB_OUT));
    EXPECT_TRUE(r->is_clock_enable_demuxable(reg));
    HDB_INSTANCE_NAME* cell_name = cell->get_instance_name();
    // The setting is read from the name of the atom that drives the enable, not from the register.
    // True forbids the demux, and an explicit false acts like no setting.
    cell_name->set_bool_option(CLOCK_ENABLE_DEMUX_ASSIGNMENT_FOR_TESTS, true);
    EXPECT_FALSE(r->is_clock_enable_demuxable(reg));
    cell_name->set_bool_option(CLOCK_ENABLE_DEMUX_ASSIGNMENT_FOR_TESTS, false);
    EXPECT_TRUE(r->is_clock_enable_demuxable(reg));
    // A pin source: its DB_PADOUT term's setting decides by its negation.
    CDB_ATOM_OTERM* padout = pin->get_output_term_by_type(DB_PADOUT);
    enable->insert_fanin(padout);
    HDB_INSTANCE_NAME* named = hdb_get_current_name_mgr()->get_or_create_name("mv_padout_name");
    CDB_ATOM_OTERM* pad_source = padout;
    HDB_INSTANCE_NAME* old_name = pad_source->get_instance_name();
    EXPECT_TRUE(r->is_clock_enable_demuxable(reg));
    pin->get_instance_name()->set_bool_option(CLOCK_ENABLE_DEMUX_ASSIGNMENT_FOR_TESTS, true);
    EXPECT_FALSE(r->is_clock_enable_demuxable(reg));
    pin->get_instance_name()->set_bool_option(CLOCK_ENABLE_DEMUX_ASSIGNMENT_FOR_TESTS, false);
    // Now the output term has a name of its own with an explicit false, and the answer must still
    // be demuxable. The old name is put back at the end, so the pin leaves the test as it came.
    pad_source->set_instance_name(named);
    named->set_bool_option(CLOCK_ENABLE_DEMUX_ASSIGNMENT_FOR_TESTS, false);
    EXPECT_TRUE(r->is_clock_enable_demuxable(reg));
    pad_source->set_instance_name(old_name);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// Goes through the rules in order of preference: the term's own cell, its driver, a neighbour
// through another input, a neighbour through a fanout, and finally a cell from the netlist. Each
// step uses a term for which the earlier rules give nothing.
TEST(RuveRetimingMove, FindLocationNodeRules) {
    MSG_CAPTURE capture;
    PLACED f;
    ASSERT_TRUE(f.ok());
    CDB_ATOM_NETLIST* netlist = f.compile->get_netlist();
    SCRIPTED r(f.api, "");
    CDB_ATOM_NODE* lut = f.lut();
    // 1. The term's own logic cell.
    EXPECT_EQ(r->find_location_node(lut->get_input_term_by_type(DB_DATA_A)), lut);
    // 2. Its driver: a pin input driven by a LUT.
    CDB_ATOM_NODE* out_pin = nullptr;
    for (CDB_ATOM_NODE* node : *netlist)
        if (node->is_pin() && node->get_input_term_by_type(DB_IO_DATAIN) &&
            node->get_input_term_by_type(DB_IO_DATAIN)->get_source())
            out_pin = node;
    ASSERT_NE(out_pin, nullptr);
    CDB_ATOM_ITERM* pin_in = out_pin->get_input_term_by_type(DB_IO_DATAIN);
    EXPECT_EQ(r->find_location_node(pin_in), pin_in->get_source()->get_my_node());
    // 3, 4: an open input of a pin whose other input / fanout is a logic cell.
    CDB_ATOM_ITERM* open = out_pin->add_input_term(DB_OE);
    ASSERT_NE(open, nullptr);
    // The added term has no driver and its atom is a pin, so the first two rules do not apply. The
    // cell that drives the pin's other input is the answer.
    EXPECT_EQ(r->find_location_node(open), pin_in->get_source()->get_my_node());
    CDB_ATOM_NODE* in_pin = nullptr;
    for (CDB_ATOM_NODE* node : *netlist)
        if (node->is_pin() && node->get_output_term_by_type(DB_PIN_OUT) &&
            node->get_output_term_by_type(DB_PIN_OUT)->has_fanout() &&
            f.api->get_fsyn_net_util()->is_lcell(node->get_output_term_by_type(DB_PIN_OUT)->get_first_fanout()->get_my_node()))
            in_pin = node;
    ASSERT_NE(in_pin, nullptr);
    CDB_ATOM_ITERM* in_open = in_pin->add_input_term(DB_OE);
    ASSERT_NE(in_open, nullptr);
    EXPECT_EQ(r->find_location_node(in_open),
              in_pin->get_output_term_by_type(DB_PIN_OUT)->get_first_fanout()->get_my_node());
    // 5, 6: a lonely pin finds the netlist's first logic cell.
    CDB_ATOM_NODE* lonely = CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_PIN");
    ASSERT_NE(lonely, nullptr);
    add_atom(netlist, lonely, "mv_lonely_pin", DB_PADOUT);
    CDB_ATOM_ITERM* lonely_in = lonely->add_input_term(DB_OE);
    // The first logic cell in list order is worked out separately here, because the result depends
    // on that order.
    CDB_ATOM_NODE* first_cell = nullptr;
    for (CDB_ATOM_NODE* node : *netlist)
        if (node->is_lcell()) {
            first_cell = node;
            break;
        }
    EXPECT_EQ(r->find_location_node(lonely_in), first_cell);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// The netlist holds a single pin and no logic cell, so every rule comes up empty and the term's
// own atom is returned in place of null.
TEST(RuveRetimingMove, LonelyNetlistLocationFallsBackToTheTermsNode) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(12, nullptr);
    ruve_timing_test::ENGINE engine(&compile);
    CDB_ATOM_NODE* pin = CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_PIN");
    ASSERT_NE(pin, nullptr);
    add_atom(compile.get_netlist(), pin, "mv_only_pin", DB_PADOUT);
    CDB_ATOM_ITERM* in = pin->add_input_term(DB_OE);
    ASSERT_NE(in, nullptr);
    SCRIPTED r(engine.api, "");
    EXPECT_EQ(r->find_location_node(in), pin);
}

}  // namespace

namespace {

// The set behaves as a list without duplicates: iteration follows insertion, and an atom that was
// erased and inserted again moves to the end. After the first five steps the order is 0, 1, 3, 4,
// 2, and erasing 0 leaves 1, 3, 4, 2.
TEST(RuveRetimingMove, NodeSetEraseKeepsOrder) {
    DETACHED_ATOMS atoms;
    std::vector<CDB_ATOM_NODE*> nodes;
    for (int i = 0; i < 5; ++i) nodes.push_back(atoms.make("CDB_ATOM_DORREL_LCELL_COMB"));
    NODE_SET set;
    for (CDB_ATOM_NODE* node : nodes) set.insert(node);
    set.insert(nodes[0]);  // already present: stays first
    set.erase(nodes[2]);
    set.erase(nodes[2]);  // not a member: nothing
    set.insert(nodes[2]);  // back at the end
    // The copy is made before nodes[0] is erased and must still contain it afterwards, so the two
    // sets may not share their contents.
    NODE_SET copy = set;
    set.erase(nodes[0]);
    const std::vector<CDB_ATOM_NODE*> order(set.begin(), set.end());
    EXPECT_EQ(order, (std::vector<CDB_ATOM_NODE*>{nodes[1], nodes[3], nodes[4], nodes[2]}));
    EXPECT_FALSE(set.contains(nodes[0]));
    EXPECT_EQ(set.size(), 4u);
    const std::vector<CDB_ATOM_NODE*> copied(copy.begin(), copy.end());
    EXPECT_EQ(copied, (std::vector<CDB_ATOM_NODE*>{nodes[0], nodes[1], nodes[3], nodes[4], nodes[2]}));
    // nodes[2] stands behind the erased atom, so looking it up must still work after the members
    // have closed up.
    copy.erase(nodes[4]);
    EXPECT_TRUE(copy.contains(nodes[2]));
    EXPECT_FALSE(copy.contains(nodes[4]));
    copy.clear();
    EXPECT_TRUE(copy.empty());
    EXPECT_FALSE(copy.contains(nodes[1]));
}

}  // namespace
