// The incremental timing estimator on hand-made timing netlists and
// sub-domain records: its domains, slack ratios and figure of merit, its
// change tracking and its entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_timing.h"
#include "db/ruve/ruve_timing_ite.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"
#include "suite/vtl/vtl_support.h"
#include "tests/ruve/ruve_bench_test_support.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/ruve/ruve_timing_ite_test_access.h"
#include "tests/ruve/ruve_timing_test_support.h"
#include "tests/scoped_temp_cwd.h"

namespace {

using ITE_ACCESS = RUVE_TIMING_ITE_TEST_ACCESS;
using ruve_test::make_comb;
using ruve_test::make_ff;
using ruve_timing_test::ENGINE;
using ite_test::RECORD_COPY;
using ite_test::analyse_with_records;
using ite_test::fom_of;

// One edge's entry in a hand-made sub-domain record. The tests fill it by position as {edge id,
// slack, slack ratio}, so {1, -40, 0.2f} is edge 1 with a slack of -40 and a raw ratio of 0.2;
// reordering the fields would silently change every table in these tests that is written this way.
struct EDGE_ROW {
    int edge;
    int slack;
    // The raw ratio as the analyser would hand it over, so it need not lie between 0 and 1: tests
    // below pass values under 0, over 1 and NaN.
    float ratio;
};

// Builds one analyser record on the heap and leaves it with the caller. The group key is a label
// that ties neighbouring records together, not a group index, and the id is expected to equal the
// record's position in the list, because the domain build compares the two and reports a
// difference.
std::unique_ptr<TDC_SUB_DOMAIN_TIMING_DATA> ite_record(int type, int group_key, unsigned id, bool io, bool inter_clock,
                                                   const std::vector<EDGE_ROW>& rows, int requirement = 10000) {
    std::unique_ptr<TDC_SUB_DOMAIN_TIMING_DATA> r(new TDC_SUB_DOMAIN_TIMING_DATA());
    r->m_type = type;
    r->m_group_key = group_key;
    r->m_sub_domain_id = id;
    r->m_io = io;
    r->m_inter_clock = inter_clock;
    // The default is good enough wherever slacks are written by hand. A test that checks computed
    // required times has to pass its own value, as PATH does with 1000.
    r->m_requirement = requirement;
    for (const EDGE_ROW& row : rows) {
        TDC_EDGE_TIMING_DATA d;
        d.m_slack = row.slack;
        d.m_slack_ratio = row.ratio;
        r->m_edge_timing_data.set(row.edge, d);
    }
    return r;
}

// Registers r1, r2, r3 and a LUT between r1 and r2, with a hand-made timing
// netlist installed in the analyser:
//   edge 0: r1 -> lut      edge 1: lut -> r2      edge 2: r1 -> r3
//   edge 3: r3 -> r2       edge 4: lone -> r2 (a non-keeper without fanin)
struct ITE_FIXTURE {
    // The order matters: the atoms are connected before the engine is made, the timing netlist is
    // filled and handed to the analyser next, and the estimator is made and attached last, when
    // the netlist it works on is in place. The edit, copy and lookup tests all use the atoms and
    // nodes kept here by pointer.
    explicit ITE_FIXTURE(bool trace_full = false) : compile(27, nullptr) {
        CDB_ATOM_NETLIST* nl = compile.get_netlist();
        r1 = make_ff(nl, 27, "ite|r1");
        r2 = make_ff(nl, 27, "ite|r2");
        r3 = make_ff(nl, 27, "ite|r3");
        lut = make_comb(nl, 27, "ite|lut");
        ruve_test::connect(r1, DB_REG_OUT, lut, DB_DATA_A);
        ruve_test::connect(lut, DB_COMB_OUT, r2, DB_REGIN);
        ruve_test::connect(r1, DB_REG_OUT, r3, DB_REGIN);
        // r2's DB_REGIN is already driven by the LUT, so the path from r3 enters r2 on another
        // input port.
        ruve_test::connect(r3, DB_REG_OUT, r2, DB_DATA_A);
        e.reset(new ENGINE(&compile));
        std::unique_ptr<TDB_NETLIST> tdb(new TDB_NETLIST());
        n_r1 = reg_node(tdb.get(), r1, "r1");
        n_r2 = reg_node(tdb.get(), r2, "r2");
        n_r3 = reg_node(tdb.get(), r3, "r3");
        // The LUT's node has an output terminal but no register flag, so it is not a keeper; walks
        // towards a keeper have to go on through it to r1.
        n_lut = tdb->create_node(lut->get_id(), TDB_NODE_FLAG_OTERM, "lut");
        tdb->set_node_oterm(n_lut, lut->get_output_term_by_type(DB_COMB_OUT));
        // The lone node carries the LUT's atom id but has neither a terminal nor a fanin. It is
        // the dead end that the keeper walk and the terminal lookups are tried on.
        n_lone = tdb->create_node(lut->get_id(), 0, "lone");
        // The position in this vector equals the edge id, counted from 0 in creation order. Tests
        // rely on it both ways: they write ids 0 to 4 in records and reach the same edges as
        // f.edges[id], so a new fixture edge belongs at the end.
        edges.push_back(tdb->create_edge(n_r1, n_lut, TDB_FANIN_GROUP, true));
        edges.push_back(tdb->create_edge(n_lut, n_r2, TDB_KEEPER_INPUTS, true));
        edges.push_back(tdb->create_edge(n_r1, n_r3, TDB_KEEPER_INPUTS, true));
        edges.push_back(tdb->create_edge(n_r3, n_r2, TDB_KEEPER_INPUTS, true));
        edges.push_back(tdb->create_edge(n_lone, n_r2, TDB_KEEPER_INPUTS, true));
        // Ownership goes to the analyser's accessories, but the netlist object itself stays where
        // it is, so the node and edge pointers taken above remain usable until the destructor
        // drops it.
        tdc_get_accessories()->set_tdb_netlist(std::move(tdb));
        // The override ends with the constructor, so the switch is in force just while the
        // estimator is made and attached. A test that wants estimator trace lines must therefore
        // ask for them through the constructor argument; setting the switch later comes too late
        // for this object.
        CFG_SCOPED_OVERRIDE full("fsyn_ite_debug_full", trace_full ? "on" : "off");
        ite.reset(new RUVE_TIMING_ITE(e->api));
        // Lets the estimator take up the netlist installed above. Tests that add nodes or edges
        // and then put them into records attach once more before they build the domains.
        ITE_ACCESS::attach(*ite);
    }
    // The estimator goes first, while the nodes and edges it points to still exist; dropping the
    // netlist before it would leave it with dangling pointers during its own teardown.
    ~ITE_FIXTURE() {
        ite.reset();
        tdc_get_accessories()->drop_tdb_netlist();
    }
    // A register node carries the atom's id and its DB_REG_OUT terminal, and the register flag
    // makes it a keeper. It is static and takes the netlist as an argument so that a test can also
    // make a second node for a terminal that already has one, as a rebuild would.
    static TDB_NODE* reg_node(TDB_NETLIST* tdb, CDB_ATOM_NODE* atom, const char* name) {
        TDB_NODE* n = tdb->create_node(atom->get_id(), TDB_NODE_FLAG_OTERM | TDB_NODE_FLAG_REG, name);
        tdb->set_node_oterm(n, atom->get_output_term_by_type(DB_REG_OUT));
        return n;
    }
    // Runs the two build steps without a timing analysis. The estimator is shown raw pointers
    // while the caller keeps the records. The domains come first because the edge map names them
    // by index: an edge found in domain 1 alone maps to 1, one found in several maps to the shared
    // mark.
    void build(std::vector<std::unique_ptr<TDC_SUB_DOMAIN_TIMING_DATA>>& owned) {
        std::vector<TDC_SUB_DOMAIN_TIMING_DATA*> view;
        for (auto& r : owned) view.push_back(r.get());
        ite->build_domains(&view);
        ite->build_edge_domains();
    }
    // Terminals are identified by atom id, port type and index, not by pointer, so a key can still
    // be written down after its atom has been deleted or rebuilt.
    RUVE_TIMING_ITE_OTERM_INFO key(CDB_ATOM_NODE* atom, DB_OUTPUT_PORT_TYPE port) const {
        return RUVE_TIMING_ITE_OTERM_INFO{atom->get_id(), port, 0};
    }
    CDB_ATOM_OTERM* reg_out(CDB_ATOM_NODE* atom) const { return atom->get_output_term_by_type(DB_REG_OUT); }

    // Members are destroyed in reverse order, so the engine, which points at this compile, goes
    // before it.
    RUVE_HOST_COMPILE compile;
    std::unique_ptr<ENGINE> e;
    std::unique_ptr<RUVE_TIMING_ITE> ite;
    CDB_ATOM_NODE* r1;
    CDB_ATOM_NODE* r2;
    CDB_ATOM_NODE* r3;
    CDB_ATOM_NODE* lut;
    TDB_NODE* n_r1;
    TDB_NODE* n_r2;
    TDB_NODE* n_r3;
    TDB_NODE* n_lut;
    TDB_NODE* n_lone;
    std::vector<TDB_EDGE*> edges;
};

using ITE_RECORDS = std::vector<std::unique_ptr<TDC_SUB_DOMAIN_TIMING_DATA>>;

// ---------------------------------------------------------------------------
// Domains
// ---------------------------------------------------------------------------

TEST(RuveTimingIteDomains, GroupsKeepersSlacksAndTheEdgeDomainMap) {
    // Four records are built and compared by hand. The capture is made before the fixture, so a
    // report raised while the fixture is set up also fails the closing check for no internal
    // errors.
    MSG_CAPTURE capture;
    ITE_FIXTURE f;
    ITE_RECORDS records;
    // Group keys 5, 5, 7, 5: a key that comes back opens a new group.
    records.push_back(ite_record(0, 5, 0, false, false, {{0, 120, 0.3f}, {1, -40, 0.2f}, {3, 120, 0.5f}}));
    // An io domain with edges 2 and 3. Edge 2's NaN must neither become a bound nor drop the edge,
    // and edge 3 also lies in domain 0, which makes it shared.
    records.push_back(ite_record(1, 5, 1, true, false, {{2, 300, NAN}, {3, 500, 0.9f}}));
    records.push_back(ite_record(0, 7, 2, false, false, {}));
    records.push_back(ite_record(2, 5, 3, true, false, {{3, 700, 0.8f}}));
    f.build(records);
    ASSERT_EQ(f.ite->get_num_domains(), 4);
    // Groups are runs of equal keys among neighbours: 5, 5 is group 0, 7 is group 1 and the last 5
    // is group 2. Sorting or hashing the keys would give two groups here.
    EXPECT_EQ(f.ite->get_num_domain_groups(), 3);
    std::vector<int> groups;
    for (int d = 0; d < 4; ++d) groups.push_back(f.ite->get_domain(d)->m_domain_group);
    EXPECT_EQ(groups, (std::vector<int>{0, 0, 1, 2}));

    const RUVE_TIMING_ITE_DOMAIN_INFO* core = f.ite->get_domain(0);
    // The least of 120, -40 and 120. The ratios 0.3, 0.2 and 0.5 give the raw bounds 0.2 and 0.5,
    // and as none of them leaves the range 0 to 1, the least domain ratio is the raw 0.2
    // unchanged.
    EXPECT_EQ(core->m_min_slack, -40);
    EXPECT_FLOAT_EQ(core->m_min_raw_sr, 0.2f);
    EXPECT_FLOAT_EQ(core->m_max_raw_sr, 0.5f);
    EXPECT_FLOAT_EQ(core->m_min_domain_sr, 0.2f);
    EXPECT_TRUE(core->m_do_analysis);
    // Two edges into r2 (120 and -40): its worst input slack is -40.
    EXPECT_EQ(ITE_ACCESS::worst_input(*f.ite, 0, f.n_r2->get_id()), -40);
    // In domain 0 r1 drives edge 0 alone, with a slack of 120. Its other fanout, edge 2, belongs
    // to domain 1 and must not enter this value, since worst slacks are kept per domain and node.
    EXPECT_EQ(ITE_ACCESS::worst_output(*f.ite, 0, f.n_r1->get_id()), 120);
    // Keepers of a core domain start and end its paths.
    EXPECT_EQ(ITE_ACCESS::keeper_type(*f.ite, 0, f.n_r1->get_id()), DKT_BOTH);
    // r2 does nothing but end edges in this domain and is still marked as both, because a core
    // domain does not tell its starting keepers from its ending ones. The io domain below does.
    EXPECT_EQ(ITE_ACCESS::keeper_type(*f.ite, 0, f.n_r2->get_id()), DKT_BOTH);
    EXPECT_EQ(ITE_ACCESS::keeper_of(*f.ite, 0, f.key(f.r1, DB_REG_OUT)), f.n_r1->get_id());
    // The io domain: r1 only starts its edge, r2 only ends one, r3 does both.
    EXPECT_EQ(ITE_ACCESS::keeper_type(*f.ite, 1, f.n_r1->get_id()), DKT_SRC);
    EXPECT_EQ(ITE_ACCESS::keeper_type(*f.ite, 1, f.n_r2->get_id()), DKT_DST);
    // Edge 2 ends at r3 and edge 3 starts there, so the two flags are joined in one entry.
    EXPECT_EQ(ITE_ACCESS::keeper_type(*f.ite, 1, f.n_r3->get_id()), DKT_SRC | DKT_DST);
    // A NaN ratio is a member with a record but leaves both bounds.
    const RUVE_TIMING_ITE_DOMAIN_INFO* io = f.ite->get_domain(1);
    EXPECT_TRUE(io->m_edges.exists(2));
    ASSERT_NE(ITE_ACCESS::record(*f.ite, 1, 2), nullptr);
    EXPECT_FLOAT_EQ(io->m_min_raw_sr, 0.9f);
    // Edge 3's 0.9 is the one usable ratio, so the lower and the upper bound coincide. A NaN let
    // into either comparison could stick there or hide later values.
    EXPECT_FLOAT_EQ(io->m_max_raw_sr, 0.9f);
    // An empty edge table.
    const RUVE_TIMING_ITE_DOMAIN_INFO* empty = f.ite->get_domain(2);
    // These are the starting values of the searches, left as they were because no edge was seen:
    // the minima sit at their high end and the maximum at 0. A maximum below the minimum is
    // therefore the normal picture of an empty domain.
    EXPECT_EQ(empty->m_min_slack, INT_MAX);
    EXPECT_EQ(empty->m_min_raw_sr, 1.0f);
    EXPECT_EQ(empty->m_min_domain_sr, 1.0f);
    EXPECT_EQ(empty->m_max_raw_sr, 0.0f);

    // Edge 3 lies in domains 0, 1 and 3; the others in one; edge 4 in none.
    const std::vector<int>& map = f.ite->get_edge_domain_vec();
    // Indexed by edge id: edges 0 and 1 lie in domain 0 alone, edge 2 in domain 1 alone. For edge
    // 3 the entry is just a mark, and the set of its domains has to be looked up in the shared
    // edge hash.
    EXPECT_EQ(map, (std::vector<int>{0, 0, 1, EDGE_DOMAIN_SHARED, EDGE_DOMAIN_NONE}));
    const RUVE_BIT_VECTOR* shared = f.ite->get_shared_edge_hash().lookup(3);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->to_string(), "[ 0 1 3 ]");
    // An edge with a single domain takes no entry in the hash, so edge 3 is its one member.
    EXPECT_EQ(f.ite->get_shared_edge_hash().size(), 1u);
    // Core clock domains per group: group 2 is all io.
    EXPECT_EQ(f.ite->get_domain_group_clock_domains(0)->m_domain_ids[0], 0);
    // The list of a group's core clock domains ends at the first INVALID_DOMAIN_ID. Domain 1 is in
    // group 0 as well but is an io domain, so the list holds domain 0 and stops.
    EXPECT_EQ(f.ite->get_domain_group_clock_domains(0)->m_domain_ids[1], INVALID_DOMAIN_ID);
    // Domain 2 has no edges and is listed all the same; what counts is that it is a core domain of
    // its group.
    EXPECT_EQ(f.ite->get_domain_group_clock_domains(1)->m_domain_ids[0], 2);
    EXPECT_EQ(f.ite->get_domain_group_clock_domains(2)->m_domain_ids[0], INVALID_DOMAIN_ID);
    // Edge 3 lies in three domains, yet domain 3's group has no core clock domain for it to be
    // shared among. Lying in several domains and being shared among the core clocks of a group are
    // different questions.
    EXPECT_FALSE(f.ite->is_edge_shared_among_domain_group_clocks(&ITE_ACCESS::domain(*f.ite, 3), 3));
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveTimingIteDomains, SharedEdgesNoRecordsAndHasMoreThanOneDomain) {
    MSG_CAPTURE capture;
    {
        // The inner block ends this fixture, and with it its netlist, before the next one installs
        // its own.
        ITE_FIXTURE f;
        ITE_RECORDS none;
        f.build(none);
        EXPECT_EQ(f.ite->get_num_domains(), 0);
        EXPECT_EQ(f.ite->get_num_domain_groups(), 0);
        // The edge map covers every edge id of the netlist even without domains, so a lookup by id
        // needs no size check for the fixture's five edges.
        EXPECT_EQ(f.ite->get_edge_domain_vec(), std::vector<int>(5, EDGE_DOMAIN_NONE));
    }
    ITE_FIXTURE f;
    ITE_RECORDS records;
    // Edge 0 goes to domains 0 and 2 and edge 2 to domains 1 and 3. All four records share one key
    // and are core domains, which fills a group's list of clock domains to its limit without a
    // report.
    records.push_back(ite_record(0, 1, 0, false, false, {{0, 10, 0.5f}}));
    records.push_back(ite_record(0, 1, 1, false, false, {{2, 20, 0.5f}}));
    records.push_back(ite_record(0, 1, 2, false, false, {{0, 30, 0.5f}}));
    records.push_back(ite_record(0, 1, 3, false, false, {{2, 40, 0.5f}}));
    f.build(records);
    EXPECT_EQ(f.ite->get_edge_domain_vec()[2], EDGE_DOMAIN_SHARED);
    // A copy, so that the later comparison shows whether the search for a second set bit leaves
    // the vector it is given as it was.
    RUVE_BIT_VECTOR bits = *f.ite->get_shared_edge_hash().lookup(2);
    EXPECT_EQ(bits.to_string(), "[ 1 3 ]");
    int first = -1;
    EXPECT_TRUE(has_more_than_one_domain(bits, first));
    // The second argument returns the first set bit, and it is written whatever the answer is: 1
    // for bits 1 and 3, 2 for the single bit 2, and 4, the vector's size, when no bit is set. A
    // caller must therefore not use it as a domain id before ruling out the empty set.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(bits.to_string(), "[ 1 3 ]");
    RUVE_BIT_VECTOR none(4, false, nullptr);
    EXPECT_FALSE(has_more_than_one_domain(none, first));
    EXPECT_EQ(first, 4);
    RUVE_BIT_VECTOR one(4, false, nullptr);
    one.set(2);
    EXPECT_FALSE(has_more_than_one_domain(one, first));
    EXPECT_EQ(first, 2);
    // Four core clock domains of one group share edge 2 between 1 and 3.
    EXPECT_TRUE(f.ite->is_edge_shared_among_domain_group_clocks(&ITE_ACCESS::domain(*f.ite, 1), 2));
    // Edge 4 lies in no domain at all, so there is no set to look into and the answer is plainly
    // no.
    EXPECT_FALSE(f.ite->is_edge_shared_among_domain_group_clocks(&ITE_ACCESS::domain(*f.ite, 1), 4));
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveTimingIteDomains, ReportsOfTheBuildSkipTheElement) {
    MSG_CAPTURE capture;
    ITE_FIXTURE f;
    ITE_RECORDS records;
    // Five core domains under one key, one more than a group's list can hold. The fifth, domain 4,
    // is reported and left off the list, while the domain itself is still built.
    for (unsigned i = 0; i < 5; ++i) records.push_back(ite_record(0, 9, i, false, false, {{0, 10, 0.5f}}));
    // This single record triggers two reports: its id is 7 at position 5, and edge 99 does not
    // exist in the netlist. Its edge 1 is kept.
    records.push_back(ite_record(1, 9, 7, true, false, {{1, 10, 0.5f}, {99, 10, 0.5f}}));  // id 5 expected
    f.build(records);
    EXPECT_EQ(capture.internal_error_count("num_clock_domains < FSYN_TIMING_ITE_MAX_DOMAIN_GROUP_CLOCK_DOMAINS"), 1);
    const int* ids = f.ite->get_domain_group_clock_domains(0)->m_domain_ids;
    // The ids 0 to 3 stay in place; the fifth domain neither overwrites one of them nor runs past
    // the end of the list.
    EXPECT_EQ(std::vector<int>(ids, ids + 4), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(capture.internal_error_count("domain_info->m_id == (int) sub_domain_data->m_sub_domain_id"), 1);
    // An edge id without an edge is left out of the domain.
    EXPECT_EQ(capture.internal_error_count("edge != NULL"), 1);
    EXPECT_FALSE(f.ite->get_domain(5)->m_edges.exists(99));
    // A non-keeper without fanin: the walk answers null after its report.
    EXPECT_EQ(f.ite->get_keeper_from_oterm_node(f.n_lone), nullptr);
    // The lone node is no keeper, so the walk wants exactly one fanin edge to follow, and it has
    // none.
    EXPECT_EQ(capture.internal_error_count("keeper->fanin_edges_size() == 1"), 1);
    // The LUT's node walks back to r1, a keeper of another atom.
    EXPECT_EQ(f.ite->get_keeper_from_oterm_node(f.n_lut), nullptr);
    // The walk from the LUT's node does reach a keeper, r1, but that belongs to another atom than
    // the node asked about, so the result is withheld.
    EXPECT_EQ(capture.internal_error_count("keeper->get_atom_id() == node->get_atom_id()"), 1);
    // A keeper is its own answer; no step back is taken, although r3 does have a fanin edge.
    EXPECT_EQ(f.ite->get_keeper_from_oterm_node(f.n_r3), f.n_r3);
    // Three reports from the build and two from the walks. The total catches a report that none of
    // the counts by text would notice.
    EXPECT_EQ(capture.internal_errors().size(), 5u);
}

TEST(RuveTimingIteDomains, TerminalLookups) {
    MSG_CAPTURE capture;
    ITE_FIXTURE f;
    EXPECT_EQ(f.ite->get_oterm_from_keeper_node(f.n_r1), f.reg_out(f.r1));
    // A depth of 1 looks at the node's own terminal and goes no further.
    EXPECT_EQ(f.ite->get_oterm_from_node(f.n_lut, 1), f.lut->get_output_term_by_type(DB_COMB_OUT));
    // With a depth of 2 the nodes beside it are asked as well. The lone node's one neighbour is
    // r2, whose atom is a different one, so its terminal does not count and nothing is found. No
    // report is made for that.
    EXPECT_EQ(f.ite->get_oterm_from_node(f.n_lone, 2), nullptr);
    EXPECT_EQ(f.ite->get_iterm_from_node(f.n_lut, 2), nullptr);
    // Out of r1 into the LUT: r1's own terminal; into r2 from the LUT: none.
    EXPECT_EQ(f.ite->get_keeper_oterm_from_edge(f.edges[0]), f.reg_out(f.r1));
    EXPECT_EQ(f.ite->get_keeper_iterm_from_edge(f.edges[3]), nullptr);  // source is a keeper
    EXPECT_TRUE(capture.internal_errors().empty());
    EXPECT_EQ(f.ite->get_keeper_oterm_from_edge(f.edges[1]), nullptr);  // the LUT is no keeper
    EXPECT_EQ(f.ite->get_keeper_iterm_from_edge(f.edges[0]), nullptr);  // nor as a destination
    // The two edge lookups differ from the node lookups here: they require a keeper at the proper
    // end of the edge, the source for the output and the destination for the input, and report it
    // when there is none.
    EXPECT_EQ(capture.internal_error_count("keeper->is_keeper()"), 2);
}

// ---------------------------------------------------------------------------
// Slack ratios and figure of merit
// ---------------------------------------------------------------------------

TEST(RuveTimingIteFom, ClipAndRewardOfOneSlack) {
    // NaN is taken as 1.0, the uncritical end, not as 0. An ordinary pair of comparisons would let
    // NaN through, so this row guards the explicit handling.
    const struct {
        float sr;
        float clipped;
    } clips[] = {{-0.5f, 0.0f}, {0.0f, 0.0f}, {0.25f, 0.25f}, {1.0f, 1.0f}, {3.0f, 1.0f}, {NAN, 1.0f}};
    for (const auto& c : clips)
        EXPECT_EQ(RUVE_TIMING_ITE::clip_slack_ratio_to_legal_value(c.sr), c.clipped) << c.sr;
    // The rows fit a reward that flattens in steps: slope 1 below 0, 1/2 up to 250, 1/4 up to 500,
    // 1/16 up to 2000 and 1/256 beyond. For 300 that is 125 + 50/4 = 137.5, for 1000 it is 187.5 +
    // 500/16 = 218.75, and for 2256 it is 281.25 + 256/256 = 282.25. Negative slack counts in
    // full.
    const struct {
        int slack;
        double fom;
    } rewards[] = {{-100, -100}, {0, 0}, {100, 50}, {250, 125}, {300, 137.5},
                   {500, 187.5}, {1000, 218.75}, {2000, 281.25}, {2256, 282.25}};
    for (const auto& r : rewards)
        EXPECT_DOUBLE_EQ(RUVE_TIMING_ITE::compute_figure_of_merit_from_wc_slack(r.slack), r.fom) << r.slack;
}

TEST(RuveTimingIteFom, TighteningStretchesTheDomainRatios) {
    MSG_CAPTURE capture;
    ITE_FIXTURE f;
    ITE_RECORDS records;
    records.push_back(ite_record(0, 1, 0, false, false, {{0, 10, 0.2f}, {1, 10, 0.6f}, {2, 10, 1.0f}, {3, 10, 0.1f}}));
    f.build(records);
    // The least domain ratio is 0.2 here; edge 3's 0.1 clips to 0.
    ITE_ACCESS::domain(*f.ite, 0).m_min_domain_sr = 0.2f;
    // Takes the least domain ratio over all domains as g and stretches the range from g to 1 onto
    // 0 to 1, clipping the result.
    f.ite->tighten_slack_ratios();
    EXPECT_FLOAT_EQ(f.ite->get_global_min_domain_sr(), 0.2f);
    // With g = 0.2 a ratio s becomes (s - 0.2) / 0.8: 0.2 gives 0, 0.6 gives 0.5 and 1.0 stays
    // 1.0. Edge 3's 0.1 would give -0.125 and is clipped to 0.
    const float expected[] = {0.0f, 0.5f, 1.0f, 0.0f};
    for (int e = 0; e < 4; ++e) EXPECT_NEAR(ITE_ACCESS::record(*f.ite, 0, e)->m_tightened_sr, expected[e], 1e-6) << e;

    // g = 0 and g = 1: every tightened ratio is its domain ratio.
    for (float g : {0.0f, 1.0f}) {
        // At g = 0 the stretch changes nothing by itself. At g = 1 its divisor 1 - g would be 0,
        // so the ratios have to be passed through instead of computed.
        ITE_ACCESS::domain(*f.ite, 0).m_min_domain_sr = g;
        f.ite->tighten_slack_ratios();
        for (int e = 0; e < 4; ++e)
            EXPECT_EQ(ITE_ACCESS::record(*f.ite, 0, e)->m_tightened_sr, ITE_ACCESS::record(*f.ite, 0, e)->m_domain_sr)
                << g << " " << e;
    }
    ITE_FIXTURE none;
    ITE_RECORDS no_records;
    none.build(no_records);
    none.ite->tighten_slack_ratios();
    // Without a domain the search for the least ratio keeps its starting value of 1.0, the same
    // case in which ratios are passed through.
    EXPECT_EQ(none.ite->get_global_min_domain_sr(), 1.0f);
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveTimingIteFom, AnnotationTakesTheWorstOfASharedEdge) {
    MSG_CAPTURE capture;
    ITE_FIXTURE f;
    ITE_RECORDS records;
    records.push_back(ite_record(0, 1, 0, false, false, {{3, 120, 0.4f}, {0, 50, 0.3f}}));
    records.push_back(ite_record(0, 2, 1, false, false, {{3, -30, 0.7f}}));
    f.build(records);
    // The tightened ratios are written by hand so that the test depends on the annotation step
    // alone and not on the stretching before it.
    ITE_ACCESS::record(*f.ite, 0, 3)->m_tightened_sr = 0.4f;
    ITE_ACCESS::record(*f.ite, 1, 3)->m_tightened_sr = 0.7f;
    ITE_ACCESS::record(*f.ite, 0, 0)->m_tightened_sr = 0.3f;
    f.ite->annotate_slacks_and_slack_ratios(true);
    // For a shared edge the slack and the ratio are minimised separately: -30 comes from domain 1
    // and 0.4 from domain 0. The pair on the edge need not belong to any single domain.
    EXPECT_EQ(f.edges[3]->get_slack(), -30);
    EXPECT_FLOAT_EQ(f.edges[3]->get_slack_ratio(), 0.4f);
    EXPECT_EQ(f.edges[0]->get_slack(), 50);
    EXPECT_FLOAT_EQ(f.edges[0]->get_slack_ratio(), 0.3f);
    EXPECT_EQ(f.edges[4]->get_slack(), TDB_NO_SLACK);  // in no domain: never written
    EXPECT_TRUE(capture.internal_errors().empty());
}

// An edge marked shared without a set of domains is reported once, with the
// trace off (the fast sweep) and on; the other edges are written as usual.
TEST(RuveTimingIteFom, SharedEdgeWithoutDomainSetIsReportedOnce) {
    for (bool trace_full : {false, true}) {
        SCOPED_TRACE(trace_full ? "traced" : "fast");
        MSG_CAPTURE capture;
        // The trace switch also selects the way edges are written back, so both ways are run and
        // must give the same report and the same result.
        ITE_FIXTURE f(trace_full);
        ITE_RECORDS records;
        records.push_back(ite_record(0, 1, 0, false, false, {{3, 120, 0.4f}, {0, 50, 0.3f}}));
        records.push_back(ite_record(0, 2, 1, false, false, {{3, -30, 0.7f}}));
        f.build(records);
        ASSERT_EQ(ITE_ACCESS::edge_domains(*f.ite)[3], EDGE_DOMAIN_SHARED);
        ITE_ACCESS::edge_domains(*f.ite)[0] = EDGE_DOMAIN_SHARED;  // in no set of domains
        f.ite->annotate_slacks_and_slack_ratios(true);
        EXPECT_EQ(capture.internal_error_count("m_shared_edge_hash.exists( shared_edge_id )"), 1);
        // The broken entry of edge 0 must not stop the sweep: edge 3 comes after it and still gets
        // the lesser of 120 and -30.
        EXPECT_EQ(f.edges[3]->get_slack(), -30);
    }
}

TEST(RuveTimingIteFom, FigureOfMeritOverGroupsAndIoCategories) {
    MSG_CAPTURE capture;
    ITE_FIXTURE f(true);
    ruve_test::TRACE_CAPTURE trace;  // after the engine, which sets the trace up
    ITE_RECORDS records;
    // Domain 0's worst slack is -50, which counts in full. Edge 1's 300 has no effect, as one
    // worst slack stands for the whole domain.
    records.push_back(ite_record(0, 1, 0, false, false, {{0, -50, 0.1f}, {1, 300, 0.5f}}));
    // A slack of 400 is worth 125 + 150/4 = 162.5.
    records.push_back(ite_record(0, 2, 1, false, false, {{2, 400, 0.6f}}));
    // An io domain with a slack of 100 is worth 50. It shares its key with the core domain before
    // it but is added as an io category of its own.
    records.push_back(ite_record(1, 2, 2, true, false, {{3, 100, 0.6f}}));
    // Domains that add nothing: no record, and records without a known slack.
    records.push_back(ite_record(2, 2, 3, true, false, {}));
    records.push_back(ite_record(3, 2, 4, true, false, {{4, INT_MAX, 1.0f}}));
    records.push_back(ite_record(0, 3, 5, false, false, {}));
    f.build(records);
    // Computes the figure from the least slacks of the domains. A domain whose least slack is
    // INT_MAX must be left out, because the reward formula would otherwise pay it for a slack
    // nobody knows.
    f.ite->update_figure_of_merit();
    EXPECT_DOUBLE_EQ(f.ite->m_figure_of_merit, 162.5);  // -50 + 162.5 + 50
    EXPECT_EQ(trace.lines_starting_with("iTEst:    FOM TCO domains = "),
              (std::vector<std::string>{"iTEst:    FOM TCO domains = 0.000000"}));
    EXPECT_EQ(trace.lines_starting_with("iTEst:    final FOM = "),
              (std::vector<std::string>{"iTEst:    final FOM = 162.500000"}));
    EXPECT_TRUE(capture.internal_errors().empty());

    ITE_ACCESS::domain(*f.ite, 2).m_type = 4;  // the TSU domain no longer counts
    f.ite->update_figure_of_merit();
    // An unknown type is reported and skipped: the sum loses that domain's 50 and is -50 + 162.5 =
    // 112.5. The second call also shows that the figure is computed afresh, not added to the old
    // one.
    EXPECT_EQ(capture.internal_error_count("ERROR: Unsupported domain type."), 1);
    EXPECT_DOUBLE_EQ(f.ite->m_figure_of_merit, 112.5);
}

// ---------------------------------------------------------------------------
// Change tracking
// ---------------------------------------------------------------------------

TEST(RuveTimingIteTracking, MarksAndDeletesByAtomId) {
    MSG_CAPTURE capture;
    ITE_FIXTURE f(true);
    ruve_test::TRACE_CAPTURE trace;  // after the engine, which sets the trace up
    // Marking the same atom twice leaves one entry, since the sets are keyed by atom id.
    f.ite->mark_node_for_analysis(f.r1, false);
    f.ite->mark_node_for_analysis(f.r1, false);
    EXPECT_EQ(f.ite->get_marked_atoms().size(), 1u);
    f.ite->mark_node_for_analysis(f.r1, true);  // marked, then deleted: moves
    EXPECT_TRUE(f.ite->get_marked_atoms().empty());
    EXPECT_TRUE(f.ite->get_deleted_atoms().exists(f.r1->get_id()));
    // A delete is final for the id: a later mark must not bring it back, or the next estimation
    // would look for an atom that is gone.
    f.ite->mark_node_for_analysis(f.r1, false);  // after the delete: nothing
    EXPECT_TRUE(f.ite->get_marked_atoms().empty());
    EXPECT_EQ(f.ite->get_deleted_atoms().size(), 1u);
    EXPECT_EQ(trace.lines_starting_with("iTEst: not marking node " + std::to_string(f.r1->get_id())).size(), 1u);
    // The two marks and the delete each write this line; the refused call writes the other one.
    EXPECT_EQ(trace.lines_starting_with("iTEst: marking node ").size(), 3u);
    f.ite->mark_node_for_analysis(nullptr, false);
    EXPECT_EQ(capture.internal_error_count("node != NULL"), 1);
    // A copy needs both of its terminals. With either missing it is reported and nothing is
    // queued, so the later update has no half-filled record to deal with.
    f.ite->track_copy_oterm_timing_assignment(nullptr, f.reg_out(f.r2));
    f.ite->track_copy_oterm_timing_assignment(f.reg_out(f.r2), nullptr);
    EXPECT_EQ(capture.internal_error_count("src_oterm != NULL"), 1);
    EXPECT_EQ(capture.internal_error_count("new_oterm != NULL"), 1);
    EXPECT_TRUE(f.ite->get_oterm_copy_infos().empty());
}

TEST(RuveTimingIteTracking, CopyChainsCollapseOntoTheFirstSourceInReportOrder) {
    MSG_CAPTURE capture;
    struct ORDER {
        bool a_to_b_first;
        int c_maps_to;  // 0: r1 (A), 1: r2 (B)
    } orders[] = {{true, 0}, {false, 1}};
    // No domains are built here, so the map of copies is all the update can change. It takes the
    // queued copies in the order in which they were reported, and the two orders below give
    // different maps.
    for (const ORDER& order : orders) {
        ITE_FIXTURE f;
        CDB_ATOM_OTERM* a = f.reg_out(f.r1);
        CDB_ATOM_OTERM* b = f.reg_out(f.r2);
        CDB_ATOM_OTERM* c = f.reg_out(f.r3);
        if (order.a_to_b_first) {
            // Once b is known as a copy of a, the report that c copies b is resolved through the
            // map, and c points straight at a.
            f.ite->track_copy_oterm_timing_assignment(a, b);
            f.ite->track_copy_oterm_timing_assignment(b, c);
        } else {
            // Here c is entered as a copy of b while b still has no source. Entering b as a copy
            // of a afterwards does not revisit c, so c keeps pointing at b.
            f.ite->track_copy_oterm_timing_assignment(b, c);
            f.ite->track_copy_oterm_timing_assignment(a, b);
        }
        f.ite->update_domain_information_from_copied_oterms();
        // The queue is consumed by the update, so a second call would not apply the same copies
        // again.
        EXPECT_TRUE(f.ite->get_oterm_copy_infos().empty());
        // The const is cast away for the sake of lookup; the test reads through this reference and
        // changes nothing.
        auto& map = const_cast<RUVE_SIMPLE_HASH<RUVE_TIMING_ITE_OTERM_INFO, RUVE_TIMING_ITE_OTERM_INFO,
                                                RUVE_TIMING_ITE_OTERM_INFO_HASH_FUNCS>&>(f.ite->get_copied_oterm_hash());
        ASSERT_NE(map.lookup(f.key(f.r2, DB_REG_OUT)), nullptr);
        EXPECT_EQ(*map.lookup(f.key(f.r2, DB_REG_OUT)), f.key(f.r1, DB_REG_OUT));
        EXPECT_EQ(*map.lookup(f.key(f.r3, DB_REG_OUT)),
                  order.c_maps_to == 0 ? f.key(f.r1, DB_REG_OUT) : f.key(f.r2, DB_REG_OUT));
    }
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveTimingIteTracking, CopiesAddTheNewKeeperWithTheSourceType) {
    MSG_CAPTURE capture;
    ITE_FIXTURE f;
    ITE_RECORDS records;
    // An io domain: r1 starts edge 2, r2 ends edge 3 (from r3, which starts it).
    records.push_back(ite_record(1, 1, 0, true, false, {{2, 10, 0.5f}, {3, 20, 0.5f}}));
    f.build(records);
    // Remembered so the rows can tell an entry that was added from one that was replaced.
    const unsigned keys_before = ITE_ACCESS::num_oterm_keys(*f.ite, 0);
    // Confirms the starting point: before any copy r2 merely ends a path in this io domain.
    ASSERT_EQ(ITE_ACCESS::keeper_type(*f.ite, 0, f.n_r2->get_id()), DKT_DST);

    struct ROW {
        const char* what;
        CDB_ATOM_NODE* from;
        CDB_ATOM_NODE* to;
        int to_type;            // the new keeper's type afterwards (0: none)
        unsigned added_keys;    // new terminal keys in the domain
    } rows[] = {
        // The new keeper already had a type: it takes the source's.
        {"r1 -> r2", nullptr, nullptr, DKT_SRC, 0},
        // The same copy again adds no second entry.
        {"r1 -> r2 again", nullptr, nullptr, DKT_SRC, 0},
    };
    // Both rows copy r1's assignment onto r2; the atoms are known just at run time, so they are
    // filled in here.
    rows[0].from = rows[1].from = f.r1;
    rows[0].to = rows[1].to = f.r2;
    for (const ROW& row : rows) {
        f.ite->track_copy_oterm_timing_assignment(f.reg_out(row.from), f.reg_out(row.to));
        f.ite->update_domain_information_from_copied_oterms();
        // The type is replaced, not joined: r2 goes from DKT_DST to the DKT_SRC of r1, and does
        // not end up with both flags.
        EXPECT_EQ(ITE_ACCESS::keeper_type(*f.ite, 0, f.n_r2->get_id()), row.to_type) << row.what;
        EXPECT_EQ(ITE_ACCESS::num_oterm_keys(*f.ite, 0), keys_before + row.added_keys) << row.what;
        EXPECT_EQ(ITE_ACCESS::keeper_of(*f.ite, 0, f.key(f.r2, DB_REG_OUT)), f.n_r2->get_id()) << row.what;
    }
    // A source in no domain (the LUT): only the map changes.
    f.ite->track_copy_oterm_timing_assignment(f.lut->get_output_term_by_type(DB_COMB_OUT), f.reg_out(f.r2));
    f.ite->update_domain_information_from_copied_oterms();
    // The LUT's terminal has no keeper in the domain, so there is no type to hand on, and r2 keeps
    // what the earlier copy gave it.
    EXPECT_EQ(ITE_ACCESS::keeper_type(*f.ite, 0, f.n_r2->get_id()), DKT_SRC);
    EXPECT_EQ(ITE_ACCESS::num_oterm_keys(*f.ite, 0), keys_before);
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveTimingIteTracking, CopyToADeletedAtomChangesOnlyTheMap) {
    MSG_CAPTURE capture;
    ITE_FIXTURE f;
    ITE_RECORDS records;
    records.push_back(ite_record(0, 1, 0, false, false, {{2, 10, 0.5f}}));
    f.build(records);
    // Made after the timing netlist, so this atom has no timing node. The copy can be recorded by
    // its id and port all the same.
    CDB_ATOM_NODE* doomed = make_ff(f.compile.get_netlist(), 27, "ite|doomed");
    // Read before the deletion, as the pointer is dead afterwards.
    const int doomed_id = doomed->get_id();
    f.ite->track_copy_oterm_timing_assignment(f.reg_out(f.r1), doomed->get_output_term_by_type(DB_REG_OUT));
    f.compile.get_netlist()->delete_atom(doomed);
    // The queued copy now names an atom that no longer exists. The update must cope with the
    // failed lookup quietly: the map still learns the pair, but no keeper can be added.
    f.ite->update_domain_information_from_copied_oterms();
    auto& map = const_cast<RUVE_SIMPLE_HASH<RUVE_TIMING_ITE_OTERM_INFO, RUVE_TIMING_ITE_OTERM_INFO,
                                            RUVE_TIMING_ITE_OTERM_INFO_HASH_FUNCS>&>(f.ite->get_copied_oterm_hash());
    EXPECT_NE(map.lookup(RUVE_TIMING_ITE_OTERM_INFO{doomed_id, DB_REG_OUT, 0}), nullptr);
    // Edge 2 runs from r1 to r3, and those two terminals are the domain's keys. A third would mean
    // the deleted atom had been given a keeper.
    EXPECT_EQ(ITE_ACCESS::num_oterm_keys(*f.ite, 0), 2u);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// ---------------------------------------------------------------------------
// The object and its entry points
// ---------------------------------------------------------------------------

TEST(RuveTimingIteObject, ConstructionSwitchesAndTransientChecks) {
    MSG_CAPTURE capture;
    ITE_FIXTURE f;
    EXPECT_TRUE(capture.internal_errors().empty());
    {
        // The constructor looks at this switch, so the override has to be in place before the
        // object is made. The object is still constructed after the report.
        CFG_SCOPED_OVERRIDE off("fsyn_disable_ia2t", "on");
        RUVE_TIMING_ITE ite(f.e->api);
    }
    EXPECT_EQ(capture.internal_error_count(
                  "!!! ERROR: iTEst cannot be used if iA2T is disabled (set fsyn_disable_ia2t=off) !!!"),
              1);
    // A null api is reported and the object is still made and destroyed in the ordinary way;
    // nothing else is called on it here.
    RUVE_TIMING_ITE orphan(nullptr);
    EXPECT_EQ(capture.internal_error_count("fsyn_api != NULL"), 1);

    // A transient field left filled: the reports in their order.
    ITE_ACCESS::fill_transient(*f.ite);
    // The constructor reports above are already in the list, so the new ones are counted from
    // here.
    const size_t before = capture.internal_errors().size();
    f.ite->check_transient_data_structures_are_cleared();
    ASSERT_EQ(capture.internal_errors().size(), before + 3);
    EXPECT_EQ(capture.internal_errors()[before].condition, "m_domain_bit_vec_pool == NULL");
    EXPECT_EQ(capture.internal_errors()[before + 1].condition, "m_forward_visited_nodes.size() == 0");
    EXPECT_EQ(capture.internal_errors()[before + 2].condition, "m_edge_timing_data_array == NULL");
    // Removes what was put in for the check, so the estimator is not torn down with it.
    ITE_ACCESS::drop_transient(*f.ite);
}

TEST(RuveTimingIteObject, NodeListTakesTheRegisterBehindABuffer) {
    MSG_CAPTURE capture;
    ITE_FIXTURE f;
    // The LUT's output node has one fanin edge, from r1's keeper.
    f.ite->mark_node_for_analysis(f.lut, false);
    // A register is taken as it stands, while the LUT marked before it is replaced by the keeper
    // behind its single fanin edge.
    f.ite->mark_node_for_analysis(f.r3, false);
    f.ite->build_list_of_tdb_nodes_for_analysis();
    std::vector<int> ids;
    for (TDB_NODE* n : f.ite->get_nodes_for_analysis()) ids.push_back(n->get_id());
    std::vector<int> expected = {f.n_r1->get_id(), f.n_r3->get_id()};
    // The marks are kept in a hash and its order is no promise, so both lists are sorted before
    // they are compared.
    std::sort(ids.begin(), ids.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected);
    // The list must have been emptied since the last build. A second build without the cleanup is
    // reported, which would expose a caller that forgot the cleanup between two estimations.
    f.ite->build_list_of_tdb_nodes_for_analysis();
    EXPECT_EQ(capture.internal_error_count("m_nodes_for_analysis.size() == 0"), 1);
    // Clears the node list and the marks together; dropping one and keeping the other would either
    // lose edits or time them twice.
    f.ite->post_timing_estimation_cleanup();
    EXPECT_TRUE(f.ite->get_nodes_for_analysis().empty());
    EXPECT_TRUE(f.ite->get_marked_atoms().empty());
    EXPECT_EQ(capture.internal_errors().size(), 1u);
}


// A register -> LUT -> register chain analysed by the host analyser through
// the timing layer with the estimator on (TDC mode: no flow running).
struct ANALYSED_CHAIN {
    // The latch information is set before the engine is made, so the engine sees the LUT as a
    // latch from the beginning. The chain is built in the compile's netlist, which is why the
    // compile is declared first.
    explicit ANALYSED_CHAIN(bool latch = false) : compile(27, nullptr), chain(compile.get_netlist(), 27, "top|ite_") {
        if (latch) chain.lut->set_latch_info(CDB_ATOM_LATCH_INFO());
        e.reset(new ENGINE(&compile));
    }
    // Switches the estimator on and runs its first (full) analysis.
    RUVE_TIMING_ITE* start() {
        return ite_test::start_estimator(e->timing);
    }
    RUVE_HOST_COMPILE compile;
    ruve_timing_test::CHAIN chain;
    std::unique_ptr<ENGINE> e;
};

// The domains of an estimator, as text: what two analyses must agree on.
std::string ite_describe(const RUVE_TIMING_ITE* ite) {
    // Joins the counts, the figure of merit and each domain's type, group, least slack and edge
    // ids into one string. The figure is written with six decimals, so smaller differences do not
    // show, and the edge ids come in the container's own order, so that order has to agree too.
    std::string out = std::to_string(ite->get_num_domains()) + "/" + std::to_string(ite->get_num_domain_groups()) +
                      " fom " + std::to_string(ite->m_figure_of_merit);
    for (int d = 0; d < ite->get_num_domains(); ++d) {
        const RUVE_TIMING_ITE_DOMAIN_INFO* domain = ite->get_domain(d);
        out += " | " + std::to_string(domain->m_type) + " g" + std::to_string(domain->m_domain_group) + " min " +
               std::to_string(domain->m_min_slack) + " edges";
        for (auto it = domain->m_edges.begin(); it != domain->m_edges.end(); ++it) out += " " + std::to_string(it.key());
    }
    return out;
}

TEST(RuveTimingIteObject, FullAnalysesOfAnUnchangedNetlistAgreeAndOpenTheirSections) {
    MSG_CAPTURE capture;
    ANALYSED_CHAIN a;
    // Reset before the estimator starts, so that the counts below belong to its first analysis and
    // nothing else.
    VTL_PROFILER::reset_counts();
    RUVE_TIMING_ITE* ite = a.start();
    ASSERT_NE(ite, nullptr);
    // Without this the loop over the domains further down could pass by doing nothing.
    ASSERT_GT(ite->get_num_domains(), 0);
    // The layer's figure is the estimator's, truncated.
    EXPECT_EQ(a.e->timing->get_figure_of_merit(false), static_cast<int>(ite->m_figure_of_merit));
    for (const char* label : {"fsyn_ite_perform_full_timing_analysis", "fsyn_ite_the_full_timing_analysis",
                              "fsyn_ite_build_domains", "fsyn_ite_build_edge_domains", "fsyn_ite_tighten_slack_ratios",
                              "fsyn_ite_update_figure_of_merit"})
        EXPECT_EQ(VTL_PROFILER::get_count(label), 1) << label;
    // Every domain's least slack and its records are the analyser's.
    for (int d = 0; d < ite->get_num_domains(); ++d) {
        const RUVE_TIMING_ITE_DOMAIN_INFO* domain = ite->get_domain(d);
        // The domain build sets this flag, as the first domain test shows, and a finished analysis
        // has to clear it again. Left set, it would mark the domain as still waiting for work.
        EXPECT_FALSE(domain->m_do_analysis);
        // Membership and slack records are two containers that must cover the same edges, as code
        // that walks one looks into the other.
        EXPECT_EQ(domain->m_edges.size(), domain->m_edge_slack_ratios.size());
    }
    const std::string first = ite_describe(ite);
    // The argument forces a full analysis although nothing has changed. The counts were not reset
    // in between, so the section opened by both analyses now stands at 2.
    a.e->timing->perform_timing_analysis_if_required(true);
    EXPECT_EQ(ite_describe(ite), first);
    EXPECT_EQ(VTL_PROFILER::get_count("fsyn_ite_perform_full_timing_analysis"), 2);
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveTimingIteObject, EstimationRetimesWithoutAFullAnalysisAndEmptiesTheSets) {
    MSG_CAPTURE capture;
    ANALYSED_CHAIN a;
    RUVE_TIMING_ITE* ite = a.start();
    ASSERT_NE(ite, nullptr);
    const std::string analysed = ite_describe(ite);
    ruve_test::TRACE_CAPTURE trace;
    // Reset after the first full analysis, which lets the check for zero full analyses below mean
    // that the estimation did not fall back to one.
    VTL_PROFILER::reset_counts();
    // The netlist itself is not edited. Marking the LUT makes the estimator take its paths out and
    // time them again, and the result has to come back to the very same description.
    ite->mark_node_for_analysis(a.chain.lut, false);
    ite->track_copy_oterm_timing_assignment(a.chain.first->get_output_term_by_type(DB_REG_OUT),
                                            a.chain.last->get_output_term_by_type(DB_REG_OUT));
    EXPECT_TRUE(ite->perform_timing_estimation());
    EXPECT_EQ(trace.lines_starting_with("iTEst: timing_estimation: "),
              (std::vector<std::string>{"iTEst: timing_estimation: starting", "iTEst: timing_estimation: complete"}));
    for (const char* label :
         {"fsyn_ite_perform_timing_estimation", "fsyn_ite_update_domain_information_from_copied_oterms",
          "fsyn_ite_build_list_of_tdb_nodes_for_analysis", "fsyn_ite_update_new_nodes_and_edges",
          "fsyn_ite_prepare_for_timing_estimation", "fsyn_ite_do_timing_estimation",
          "fsyn_ite_post_timing_estimation_cleanup"})
        EXPECT_EQ(VTL_PROFILER::get_count(label), 1) << label;
    EXPECT_EQ(VTL_PROFILER::get_count("fsyn_ite_perform_full_timing_analysis"), 0);
    EXPECT_TRUE(ite->get_marked_atoms().empty());
    EXPECT_TRUE(ite->get_oterm_copy_infos().empty());
    // The least slacks, the figure of merit and the edges of every domain are as they were:
    // re-timing an unchanged cell has to reproduce the analyser's values.
    EXPECT_EQ(ite_describe(ite), analysed);
    // Edits pending when the estimator goes: nothing is reported.
    ite->mark_node_for_analysis(a.chain.last, true);
    ite->track_copy_oterm_timing_assignment(a.chain.first->get_output_term_by_type(DB_REG_OUT),
                                            a.chain.last->get_output_term_by_type(DB_REG_OUT));
    // Switches the estimator off with a mark and a copy still waiting. Dropping pending edits is
    // allowed at this point and must not raise the checks for leftover data.
    a.e->timing->set_use_incremental_timing_estimation(false);
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveTimingIteObject, MarkedLatchMakesTheEstimationFallBack) {
    MSG_CAPTURE capture;
    ANALYSED_CHAIN a(true);
    RUVE_TIMING_ITE* ite = a.start();
    ASSERT_NE(ite, nullptr);
    ruve_test::TRACE_CAPTURE trace;
    // The chain's LUT was made a latch, and timing through a latch is left to the full analysis.
    ite->mark_node_for_analysis(a.chain.lut, false);
    ite->mark_node_for_analysis(a.chain.first, true);
    // False tells the caller that no new slacks were computed, so it has to run the full analysis
    // instead.
    EXPECT_FALSE(ite->perform_timing_estimation());
    EXPECT_EQ(trace.lines_starting_with("iTEst: timing_estimation: "),
              (std::vector<std::string>{"iTEst: timing_estimation: starting",
                                        "iTEst: timing_estimation: aborting (latch analysis needed)"}));
    // The sets are emptied on this early way out too. Otherwise the edits would still be there
    // after the full analysis that takes them into account.
    EXPECT_TRUE(ite->get_marked_atoms().empty());
    EXPECT_TRUE(ite->get_deleted_atoms().empty());
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveTimingIteObject, FilterKeepsTheDetailOutButNotTheProgressLines) {
    MSG_CAPTURE capture;
    ANALYSED_CHAIN a;
    // Unlike the fixture's override these stay in force for the whole test, so the start, the
    // analysis and the estimation all run under them. The detail trace and the dumps are asked
    // for, and the filter must hold the detail back.
    CFG_SCOPED_OVERRIDE full("fsyn_ite_debug_full", "on");
    CFG_SCOPED_OVERRIDE filter("fsyn_ite_debug_filter", "on");
    CFG_SCOPED_OVERRIDE dumps("fsyn_ite_debug_dump_tdb_netlists", "on");
    RUVE_TIMING_ITE* ite = a.start();
    ASSERT_NE(ite, nullptr);
    ruve_test::TRACE_CAPTURE trace;
    a.e->timing->perform_timing_analysis_if_required(true);
    // Both kinds of run are traced: a forced full analysis first, then an estimation of a marked
    // cell.
    ite->mark_node_for_analysis(a.chain.lut, false);
    ite->perform_timing_estimation();
    EXPECT_EQ(trace.lines_starting_with("iTEst: full_timing_analysis: "),
              (std::vector<std::string>{"iTEst: full_timing_analysis: starting",
                                        "iTEst: full_timing_analysis: complete"}));
    EXPECT_EQ(trace.lines_starting_with("iTEst: timing_estimation: "),
              (std::vector<std::string>{"iTEst: timing_estimation: starting", "iTEst: timing_estimation: complete"}));
    // Counts estimator lines that are neither progress lines nor the statistics heading. Any such
    // line means that some trace statement does not ask the filter.
    size_t detail = 0;
    for (const std::string& line : trace.lines())
        if (line.compare(0, 6, "iTEst:") == 0 && line.find("full_timing_analysis") == std::string::npos &&
            line.find("timing_estimation") == std::string::npos &&
            line != "iTEst: timing estimation statistics")  // written whatever the trace switches say
            ++detail;
    EXPECT_EQ(detail, 0u);
    EXPECT_TRUE(capture.internal_errors().empty());
}


TEST(RuveTimingIteTracking, CopyIsFoundAgainOnAnAtomRebuiltByARestore) {
    physopt_test::SCOPED_TEMP_CWD cwd(true);  // netlist states go to the working directory
    ASSERT_TRUE(cwd.ok());
    MSG_CAPTURE capture;
    ANALYSED_CHAIN a;
    RUVE_TIMING_ITE* ite = a.start();
    ASSERT_NE(ite, nullptr);
    // The ids are noted because the atom objects do not survive the restore; from then on the
    // pointers held by the chain must not be followed.
    const int first_id = a.chain.first->get_id();
    const int last_id = a.chain.last->get_id();
    // The state is saved before the copy is tracked, so the restore rebuilds the atoms while the
    // estimator still holds the queued copy.
    const int state = a.e->api->save_netlist();
    ASSERT_GE(state, 0);
    ite->track_copy_oterm_timing_assignment(a.chain.first->get_output_term_by_type(DB_REG_OUT),
                                            a.chain.last->get_output_term_by_type(DB_REG_OUT));
    // Kept to compare addresses after the restore, and not dereferenced again.
    const CDB_ATOM_NODE* before = a.chain.last;
    ASSERT_TRUE(a.e->api->restore_netlist(state));
    CDB_ATOM_NODE* last = a.e->api->get_atom_from_int_id(last_id);
    ASSERT_NE(last, nullptr);
    EXPECT_NE(last, before);  // a new atom object under the same id
    ASSERT_TRUE(a.e->timing->refresh_tdb_netlist(false, true));
    // The queued copy names atom ids and ports, so it can be matched with the rebuilt atom. This
    // comes after the refresh, because the timing node for the new terminal has to exist before a
    // keeper can be entered for it.
    ite->update_domain_information_from_copied_oterms();
    TDB_NETLIST* tdb = tdc_get_accessories()->get_tdb_netlist();
    TDB_NODE* last_node = tdb->get_tdb_node_from_oterm(last->get_output_term_by_type(DB_REG_OUT));
    ASSERT_NE(last_node, nullptr);
    int found = 0;
    for (int d = 0; d < ite->get_num_domains(); ++d) {
        const int src = ITE_ACCESS::keeper_of(*ite, d, RUVE_TIMING_ITE_OTERM_INFO{first_id, DB_REG_OUT, 0});
        // keeper_of answers below 0 when the domain does not know the terminal. Such a domain has
        // nothing to hand on, and the count of the others at the end keeps the loop from passing
        // empty.
        if (src < 0) continue;
        ++found;
        EXPECT_EQ(ITE_ACCESS::keeper_of(*ite, d, RUVE_TIMING_ITE_OTERM_INFO{last_id, DB_REG_OUT, 0}), last_node->get_id());
        EXPECT_EQ(ITE_ACCESS::keeper_type(*ite, d, last_node->get_id()), ITE_ACCESS::keeper_type(*ite, d, src));
    }
    EXPECT_GT(found, 0);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// ---------------------------------------------------------------------------
// The benchmark netlists (unit delays, default period, TDC mode)
// ---------------------------------------------------------------------------

struct ITE_BENCH_CASE {
    // The benchmark's file name, which the tests also compare to leave single cases out.
    const char* file;
    int family;
    int domains;  // -1: as many as the analyser's records
    // Looked at just when the domain count is given, like the figure of merit; -1 fills the place
    // otherwise.
    int groups;
    double fom;   // NAN: the formula over the records, computed here
};

const ITE_BENCH_CASE ITE_BENCH_CASES[] = {
    {"mcnc_elliptic_k6.blif.gz", 27, 4, 2, 906.25},
    {"sha1_k6.blif.gz", 27, 3, 1, -6390.625},
    {"mcnc_frisc_k4.blif.gz", 12, 4, 2, -22382.8125},
    {"vga_lcd_k6.blif.gz", 27, -1, -1, NAN},
};

// Leaves the two cases named below out of a sanitized build. The comparison is by file name, so
// renaming a table row must be followed here.
bool ite_bench_selected(const ITE_BENCH_CASE& c) {
#ifdef PHYSOPT_TEST_SANITIZED
    return std::string(c.file) != "vga_lcd_k6.blif.gz" && std::string(c.file) != "sha1_k6.blif.gz";
#else
    (void)c;
    return true;
#endif
}

TEST(RuveTimingIteBench, DomainsEqualTheAnalysersRecordsAndTheFigureOfMeritFollows) {
    // Counts the netlists that could be loaded. A missing file passes over its case, and the test
    // is reported as skipped if none was found, which keeps an absent benchmark directory from
    // looking like a success.
    int ran = 0;
    for (const ITE_BENCH_CASE& c : ITE_BENCH_CASES) {
        if (!ite_bench_selected(c)) continue;
        ruve_timing_test::UNIT_DELAY_ANALYSER unit(0);
        MSG_CAPTURE capture;
        std::unique_ptr<CDB_ATOM_NETLIST> netlist = ruve_timing_test::load_bench(c.file, c.family);
        if (!netlist) continue;
        ++ran;
        // The compile takes over the netlist from the smart pointer, so it must not be released a
        // second time here.
        RUVE_HOST_COMPILE compile(c.family, netlist.release());
        ENGINE e(&compile);
        ASSERT_TRUE(e.timing->refresh_tdb_netlist(false, true)) << c.file;
        // Copies of the analyser's records are taken before the estimator is switched on. They are
        // the reference that everything below is compared with, independent of whatever the
        // estimator does afterwards.
        const std::vector<RECORD_COPY> records = analyse_with_records(e.timing);
        e.timing->set_use_incremental_timing_estimation(true);
        e.timing->perform_timing_analysis_if_required(true);
        RUVE_TIMING_ITE* ite = e.timing->get_itest();
        ASSERT_NE(ite, nullptr);
        ASSERT_EQ(ite->get_num_domains(), static_cast<int>(records.size())) << c.file;
        if (c.domains >= 0) {
            EXPECT_EQ(ite->get_num_domains(), c.domains) << c.file;
            EXPECT_EQ(ite->get_num_domain_groups(), c.groups) << c.file;
            EXPECT_DOUBLE_EQ(ite->m_figure_of_merit, c.fom) << c.file;
        }
        EXPECT_DOUBLE_EQ(ite->m_figure_of_merit, fom_of(records)) << c.file;
        // The layer's integer is cut towards zero, not rounded: -6390.625 becomes -6390.
        EXPECT_EQ(e.timing->get_figure_of_merit(false), static_cast<int>(ite->m_figure_of_merit)) << c.file;

        TDB_NETLIST* tdb = tdc_get_accessories()->get_tdb_netlist();
        for (int d = 0; d < ite->get_num_domains(); ++d) {
            const RECORD_COPY& r = records[static_cast<size_t>(d)];
            const RUVE_TIMING_ITE_DOMAIN_INFO* domain = ite->get_domain(d);
            EXPECT_EQ(domain->m_min_slack, r.worst_slack) << c.file << " domain " << d;
            EXPECT_EQ(domain->m_edges.size(), r.edges.size()) << c.file << " domain " << d;
            // The worst slacks per node are worked out again from the copied records: the least
            // slack over the edges that enter a node, and over those that leave it.
            std::map<int, int> worst_in, worst_out;
            size_t mismatches = 0;
            for (const auto& entry : r.edges) {
                const RUVE_TIMING_ITE_EDGE_SLACK_RATIOS* rec = ITE_ACCESS::record(*ite, d, entry.first);
                const float ratio = entry.second.m_slack_ratio;
                // A NaN does not equal itself, so two NaN ratios need their own test to count as a
                // match. Mismatches are counted and checked once per domain, which keeps a broken
                // run on a large netlist from printing a failure per edge.
                if (!rec || rec->m_slack != entry.second.m_slack ||
                    !(rec->m_raw_sr == ratio || (std::isnan(rec->m_raw_sr) && std::isnan(ratio))))
                    ++mismatches;
                const TDB_EDGE* edge = tdb->find_edge(entry.first);
                ASSERT_NE(edge, nullptr);
                const int from = edge->get_from_node()->get_id();
                const int to = edge->get_to_node()->get_id();
                if (!worst_out.count(from) || worst_out[from] > entry.second.m_slack) worst_out[from] = entry.second.m_slack;
                if (!worst_in.count(to) || worst_in[to] > entry.second.m_slack) worst_in[to] = entry.second.m_slack;
            }
            EXPECT_EQ(mismatches, 0u) << c.file << " domain " << d;
            size_t slack_mismatches = 0;
            // Each unequal comparison adds 1. Every node touched by an edge of the domain is
            // compared, on its input and on its output side.
            for (const auto& w : worst_in) slack_mismatches += ITE_ACCESS::worst_input(*ite, d, w.first) != w.second;
            for (const auto& w : worst_out) slack_mismatches += ITE_ACCESS::worst_output(*ite, d, w.first) != w.second;
            EXPECT_EQ(slack_mismatches, 0u) << c.file << " domain " << d;
        }
        e.timing->set_use_incremental_timing_estimation(false);
        // The streamed text is evaluated just when the expectation fails, and then the list holds
        // at least one entry, so reading element 0 is in order.
        EXPECT_TRUE(capture.internal_errors().empty()) << c.file << ": " << capture.internal_errors()[0].condition;
    }
    if (ran == 0) GTEST_SKIP() << "benchmark netlists not found (set PHYSOPT_BENCH_DIR)";
}

TEST(RuveTimingIteBench, EditsReachTheTrackingAndTheNextAnalysisConsumesThem) {
    for (const ITE_BENCH_CASE& c : ITE_BENCH_CASES) {
        if (c.domains < 0 || std::string(c.file) == "sha1_k6.blif.gz") continue;  // elliptic and frisc
        ruve_timing_test::UNIT_DELAY_ANALYSER unit(0);
        MSG_CAPTURE capture;
        std::unique_ptr<CDB_ATOM_NETLIST> netlist = ruve_timing_test::load_bench(c.file, c.family);
        // In contrast to the test above, a missing file ends the whole test here, because the skip
        // returns from it.
        if (!netlist) GTEST_SKIP() << "benchmark netlists not found (set PHYSOPT_BENCH_DIR)";
        RUVE_HOST_COMPILE compile(c.family, netlist.release());
        ENGINE e(&compile);
        RUVE_TIMING_ITE* ite = ite_test::start_estimator(e.timing);
        ASSERT_NE(ite, nullptr);
        CDB_ATOM_NETLIST* nl = compile.get_netlist();
        // The first register with a fanout and the first LUT input with a source.
        CDB_ATOM_NODE* reg = nullptr;
        CDB_ATOM_ITERM* input = nullptr;
        // One sweep finds both edit targets, each the first match in the atom list, so the same
        // netlist gives the same edit in every run.
        for (auto it = nl->begin_node_list(); it != nl->end_node_list(); ++it) {
            CDB_ATOM_OTERM* q = (*it)->get_output_term_by_type(DB_REG_OUT);
            if (!reg && q && q->has_fanout()) reg = *it;
            for (CDB_ATOM_ITERM* t : (*it)->get_input_terms())
                if (!input && t && t->get_source() && t->get_port_type() == DB_DATA_A) input = t;
        }
        ASSERT_NE(reg, nullptr);
        ASSERT_NE(input, nullptr);
        CDB_ATOM_NODE* sink = input->get_my_node();
        CDB_ATOM_NODE* source = input->get_source()->get_my_node();
        // Changing a connection alters the timing on both of its sides, so the atom of the input
        // and the atom that drives it are marked.
        e.api->modify_edge(input, true);
        EXPECT_TRUE(ite->get_marked_atoms().exists(sink->get_id())) << c.file;
        EXPECT_TRUE(ite->get_marked_atoms().exists(source->get_id())) << c.file;
        // A duplicated register: a copy record, the copy marked.
        CDB_ATOM_NODE* copy = e.api->duplicate_oterm(reg, DB_REG_OUT, true);
        ASSERT_NE(copy, nullptr);
        // The duplicate exists already; booking it as inserted is what queues the copy record,
        // with the original as the source, and marks the new atom.
        e.api->insert_atom(copy, reg, RUVE_RDB_TABLE_ACTION_DUPLICATE, DB_REG_OUT, true, nullptr);
        ASSERT_EQ(ite->get_oterm_copy_infos().size(), 1u);
        EXPECT_EQ(ite->get_oterm_copy_infos()[0].m_src_oterm_info, (RUVE_TIMING_ITE_OTERM_INFO{reg->get_id(), DB_REG_OUT, 0}));
        EXPECT_EQ(ite->get_oterm_copy_infos()[0].m_new_oterm_info, (RUVE_TIMING_ITE_OTERM_INFO{copy->get_id(), DB_REG_OUT, 0}));
        EXPECT_TRUE(ite->get_marked_atoms().exists(copy->get_id())) << c.file;
        // A copy of the LUT booked and deleted again: deleted, no longer marked.
        CDB_ATOM_NODE* extra = e.api->duplicate_oterm(sink, DB_COMB_OUT, false);
        ASSERT_NE(extra, nullptr);
        // A second duplicate, this time of the LUT, is booked in order to be deleted again before
        // any analysis has seen it.
        e.api->insert_atom(extra, sink, RUVE_RDB_TABLE_ACTION_DUPLICATE, DB_COMB_OUT, false, nullptr);
        EXPECT_TRUE(ite->get_marked_atoms().exists(extra->get_id()));
        // Read before the deletion, since the sets are asked by id and the pointer can no longer
        // be used.
        const int extra_id = extra->get_id();
        e.api->delete_atom(extra);
        EXPECT_TRUE(ite->get_deleted_atoms().exists(extra_id));
        // The id must have moved from one set to the other. An id in both would be timed as a
        // changed atom that no longer exists.
        EXPECT_FALSE(ite->get_marked_atoms().exists(extra_id));

        // After the host's refresh the copy's keeper joins every domain of
        // the register, with the register's type there.
        ASSERT_TRUE(e.timing->refresh_tdb_netlist(true, true));
        // Called directly, not through an analysis, so that the keeper tables can be looked at
        // before the estimation runs.
        ite->update_domain_information_from_copied_oterms();
        EXPECT_TRUE(ite->get_oterm_copy_infos().empty());
        TDB_NETLIST* tdb = tdc_get_accessories()->get_tdb_netlist();
        TDB_NODE* reg_node = tdb->get_tdb_node_from_oterm(reg->get_output_term_by_type(DB_REG_OUT));
        TDB_NODE* copy_node = tdb->get_tdb_node_from_oterm(copy->get_output_term_by_type(DB_REG_OUT));
        ASSERT_NE(reg_node, nullptr);
        ASSERT_NE(copy_node, nullptr);
        int domains_of_reg = 0;
        for (int d = 0; d < ite->get_num_domains(); ++d) {
            const int reg_keeper = ITE_ACCESS::keeper_of(*ite, d, RUVE_TIMING_ITE_OTERM_INFO{reg->get_id(), DB_REG_OUT, 0});
            const int copy_keeper = ITE_ACCESS::keeper_of(*ite, d, RUVE_TIMING_ITE_OTERM_INFO{copy->get_id(), DB_REG_OUT, 0});
            // Where the register is unknown the copy must be unknown as well; a copy joins exactly
            // the domains of its source and no further ones.
            if (reg_keeper < 0) {
                EXPECT_EQ(copy_keeper, -1) << c.file << " domain " << d;
                continue;
            }
            ++domains_of_reg;
            EXPECT_EQ(copy_keeper, copy_node->get_id()) << c.file << " domain " << d;
            EXPECT_EQ(ITE_ACCESS::keeper_type(*ite, d, copy_node->get_id()), ITE_ACCESS::keeper_type(*ite, d, reg_keeper))
                << c.file << " domain " << d;
        }
        // The register was chosen for having a fanout, and it has to lie in some domain for the
        // comparison above to have meant anything.
        EXPECT_GT(domains_of_reg, 0) << c.file;

        // The next analysis consumes the edits in an estimation.
        ruve_test::TRACE_CAPTURE trace;
        // Without the force argument the layer may use the estimator. The trace line below proves
        // that it did so and that the estimation ran to its end.
        e.timing->perform_timing_analysis_if_required(false);
        EXPECT_TRUE(ite->get_marked_atoms().empty());
        EXPECT_TRUE(ite->get_deleted_atoms().empty());
        EXPECT_TRUE(ite->get_oterm_copy_infos().empty());
        EXPECT_EQ(trace.lines_starting_with("iTEst: timing_estimation: complete").size(), 1u);
        EXPECT_EQ(e.timing->get_figure_of_merit(false), static_cast<int>(ite->m_figure_of_merit));
        e.timing->set_use_incremental_timing_estimation(false);
        EXPECT_TRUE(capture.internal_errors().empty()) << c.file << ": " << capture.internal_errors()[0].condition;
    }
}

// ---------------------------------------------------------------------------
// Regression
// ---------------------------------------------------------------------------

TEST(RuveTimingIteRegression, FitAdjustmentsAndReadiness) {
    // Each row gives the slacks and ratios of one domain and the straight line expected through
    // them. For the first, ratios 0.1, 0.2 and 0.3 at slacks 0, 100 and 200 give slope 0.001 and
    // intercept 0.1, with nothing left over. The other rows have no spread in slack or no usable
    // ratio, where the usual formula would divide by 0.
    const struct {
        const char* name;
        std::vector<EDGE_ROW> rows;
        float slope;
        float intercept;  // NaN: expected NaN
        std::vector<float> adjusts;  // by row
        int reports;  // of the NaN fit
        // The share of the spread that the line explains. With one slack and ratios 0.2 and 0.4
        // the line is the mean 0.3 and explains nothing, hence 0. With no spread at all, as for a
        // single edge, or with nothing usable, it reads 1.
        float r2;
    } cases[] = {
        {"line", {{0, 0, 0.1f}, {1, 100, 0.2f}, {2, 200, 0.3f}}, 0.001f, 0.1f, {0.0f, 0.0f, 0.0f}, 0, 1.0f},
        {"one slack", {{0, 50, 0.2f}, {1, 50, 0.4f}}, 0.0f, 0.3f, {-0.1f, 0.1f}, 0, 0.0f},
        {"one edge", {{3, 70, 0.25f}}, 0.0f, 0.25f, {0.0f}, 0, 1.0f},
        {"all NaN", {{0, 10, NAN}, {1, 20, NAN}}, 0.0f, NAN, {NAN, NAN}, 1, 1.0f},
    };
    for (const auto& c : cases) {
        MSG_CAPTURE capture;
        ITE_FIXTURE f(true);
        ruve_test::TRACE_CAPTURE trace;
        ITE_RECORDS records;
        records.push_back(ite_record(0, 0, 0, false, false, c.rows));
        f.build(records);
        RUVE_TIMING_ITE_DOMAIN_INFO& domain = ITE_ACCESS::domain(*f.ite, 0);
        // Fits the line and then stores for each edge how far its raw ratio lies off it. At slack
        // 50 the line gives 0.3, so 0.2 is stored as -0.1 and 0.4 as +0.1. A later slack can then
        // be turned into a ratio as line plus adjustment.
        f.ite->prepare_domain_for_estimation(&domain);
        EXPECT_TRUE(domain.m_ready_for_estimation) << c.name;
        EXPECT_NEAR(domain.m_sr_lr_slope, c.slope, 1e-6) << c.name;
        // The NaN rows need isnan, because a comparison within a tolerance fails for NaN whatever
        // is expected.
        if (std::isnan(c.intercept))
            EXPECT_TRUE(std::isnan(domain.m_sr_lr_intercept)) << c.name;
        else
            EXPECT_NEAR(domain.m_sr_lr_intercept, c.intercept, 1e-6) << c.name;
        for (size_t i = 0; i < c.rows.size(); ++i) {
            const float adjust = ITE_ACCESS::record(*f.ite, 0, c.rows[i].edge)->m_raw_sr_adjust;
            if (std::isnan(c.adjusts[i]))
                EXPECT_TRUE(std::isnan(adjust)) << c.name;
            else
                EXPECT_NEAR(adjust, c.adjusts[i], 1e-6) << c.name << " row " << i;
        }
        EXPECT_EQ(capture.internal_error_count("iTEst: SR LR approximation not computed correctly"), c.reports) << c.name;
        EXPECT_EQ(trace.lines_starting_with("iTEst: WARNING! SR LR approximation in domain").size(),
                  static_cast<size_t>(c.reports))
            << c.name;
        EXPECT_NEAR(f.ite->compute_sr_lr_r2_for_domain(&domain), c.r2, 1e-5) << c.name;
        // A second preparation is reported.
        f.ite->prepare_domain_for_estimation(&domain);
        EXPECT_EQ(capture.internal_error_count("!domain_info->m_ready_for_estimation"), 1) << c.name;
    }
}

TEST(RuveTimingIteRegression, SharedCoreEdgesFitOnAllAndIoDomainsOnEveryEdge) {
    MSG_CAPTURE capture;
    ITE_FIXTURE f(true);
    ITE_RECORDS records;
    // Domains 0 and 1: core clock domains of one group; every edge of 1 is in
    // 0, and its three points lie off one line.
    records.push_back(ite_record(0, 5, 0, false, false,
                                 {{0, 0, 0.1f}, {1, 100, 0.2f}, {2, 300, 0.9f}, {3, 200, 0.6f}}));
    // The mean slack is 100 and the mean ratio 0.4, so the slope is 70 / 20000 = 0.0035 and the
    // intercept 0.4 - 0.35 = 0.05. Three points off a line make a wrong choice of edges visible in
    // both values.
    records.push_back(ite_record(0, 5, 1, false, false, {{0, 0, 0.0f}, {1, 100, 0.5f}, {3, 200, 0.7f}}));
    // Both edges also lie in the two core domains of the group. An io domain uses its edges
    // regardless, which is what the trace line with 2 of 2 shows.
    records.push_back(ite_record(1, 5, 2, true, false, {{0, 0, 0.2f}, {1, 100, 0.4f}}));
    f.build(records);
    ruve_test::TRACE_CAPTURE trace;
    // For a core domain the fit prefers edges that no other core clock of the group shares. Domain
    // 0 has one, edge 2, and uses it alone; domain 1 has none and has to fall back to all three of
    // its edges.
    f.ite->compute_sr_lr_params_for_domains();
    EXPECT_EQ(trace.lines_starting_with("iTEst: domain 0 sr lr approx using SOME edges (1 / 4 edges)").size(), 1u);
    EXPECT_EQ(trace.lines_starting_with("iTEst: domain 1 sr lr approx using ALL edges (3 / 3 edges)").size(), 1u);
    EXPECT_EQ(trace.lines_starting_with("iTEst: domain 2 sr lr approx using SOME edges (2 / 2 edges)").size(), 1u);
    EXPECT_NEAR(f.ite->get_domain(1)->m_sr_lr_slope, 0.0035f, 1e-6);
    EXPECT_NEAR(f.ite->get_domain(1)->m_sr_lr_intercept, 0.05f, 1e-6);
    // R-squared looks at SOME edges only: none in domain 1, so 1.0 (over ALL
    // it would be 0.245 / 0.26).
    EXPECT_FLOAT_EQ(f.ite->compute_sr_lr_r2_for_domain(&ITE_ACCESS::domain(*f.ite, 1)), 1.0f);
    // The fit of all domains sets neither the adjustments nor the ready flag.
    EXPECT_FALSE(f.ite->get_domain(0)->m_ready_for_estimation);

    // The limits start at 0 and 1 and can just be widened: -0.2 and 1.3 move them, while 0.4 and
    // 0.6 lie inside and leave them. The least ratio is a separate result and is 0.4 in that
    // second row, not the lower limit 0.
    const struct {
        std::vector<float> ratios;
        float lower, upper, least;
    } limits[] = {{{-0.2f, 0.5f, 1.3f}, -0.2f, 1.3f, -0.2f}, {{0.4f, 0.6f}, 0.0f, 1.0f, 0.4f}};
    for (const auto& l : limits) {
        ITE_RECORDS one;
        std::vector<EDGE_ROW> rows;
        for (size_t i = 0; i < l.ratios.size(); ++i) rows.push_back({static_cast<int>(i), 0, l.ratios[i]});
        one.push_back(ite_record(0, 0, 0, false, false, rows));
        ITE_FIXTURE g;
        g.build(one);
        float lower = 0, upper = 0, least = 0;
        g.ite->determine_domain_raw_slack_ratio_limits(&ITE_ACCESS::domain(*g.ite, 0), lower, upper, least);
        EXPECT_FLOAT_EQ(lower, l.lower);
        EXPECT_FLOAT_EQ(upper, l.upper);
        EXPECT_FLOAT_EQ(least, l.least);
    }
    EXPECT_TRUE(capture.internal_errors().empty());
}

// ---------------------------------------------------------------------------
// Domains of new edges
// ---------------------------------------------------------------------------

// New edges made after the domains were built, as a rebuild leaves them.
struct NEW_EDGES {
    // Picks up the netlist that the analyser holds at this moment, so it has to be made after the
    // fixture whose edges it extends.
    explicit NEW_EDGES(ITE_FIXTURE& fixture) : f(fixture), tdb(tdc_get_accessories()->get_tdb_netlist()) {}
    // A bare node: no atom, no terminal and not a keeper, so walks pass through it.
    TDB_NODE* node(const char* name) { return tdb->create_node(-1, 0, name); }
    // The edge's group depends on its target, as in the fixture: inputs of a keeper are kept apart
    // from ordinary fanin.
    TDB_EDGE* edge(TDB_NODE* from, TDB_NODE* to) {
        return tdb->create_edge(from, to, to->is_keeper() ? TDB_KEEPER_INPUTS : TDB_FANIN_GROUP, true);
    }
    // Takes the netlist's bounds, the new edges undetermined.
    void open() {
        // The sizes have to be taken after the last new edge, since the edge map is indexed by
        // edge id. resize fills just the added entries with the undetermined mark and leaves the
        // known edges as the build set them. The pool serves the domain sets of the walk, and
        // tests that open it drop it again at the end.
        ITE_ACCESS::set_id_bounds(*f.ite, tdb->get_node_id_bound(), tdb->get_edge_id_bound());
        ITE_ACCESS::edge_domains(*f.ite).resize(static_cast<size_t>(tdb->get_edge_id_bound()), EDGE_DOMAIN_UNKNOWN);
        ITE_ACCESS::make_domain_pool(*f.ite);
    }
    // Writes a keeper's role in a domain directly, so a case can set up any mixture of starting
    // and ending without inventing records for it.
    void type(int d, TDB_NODE* keeper, int t) { ITE_ACCESS::domain(*f.ite, d).m_keeper_types.get(keeper->get_id()) = t; }
    // Turns an edge's place into text, so that a single comparison covers the mark, the set of
    // domains and where the set lives. The word pooled would appear if a stored set still belonged
    // to the pool, which is dropped after the estimation; the expected texts do without it.
    std::string domains_of(TDB_EDGE* e) {
        const int v = f.ite->get_edge_domain_vec()[static_cast<size_t>(e->get_id())];
        if (v == EDGE_DOMAIN_NONE) return "none";
        if (v == EDGE_DOMAIN_UNKNOWN) return "unknown";
        if (v != EDGE_DOMAIN_SHARED) return std::to_string(v);
        const RUVE_BIT_VECTOR* set = f.ite->get_shared_edge_hash().lookup(e->get_id());
        return set ? "shared " + set->to_string() + (set->get_pool() ? " pooled" : "") : "shared ?";
    }
    ITE_FIXTURE& f;
    TDB_NETLIST* tdb;
};

TEST(RuveTimingIteNewEdges, DomainsLaunchedUpstreamAndCapturedDownstream) {
    // Six empty domains; edge 4 (lone -> r2) shared by 1 and 2, edge 0 (r1 -> lut) in 5.
    auto build = [](ITE_FIXTURE& f) {
        // Every domain has a key and so a group of its own. Domains 0, 3 and 4 stay without edges
        // and get their roles from the individual cases.
        ITE_RECORDS records;
        for (unsigned d = 0; d < 6; ++d) {
            std::vector<EDGE_ROW> rows;
            if (d == 1 || d == 2) rows.push_back({4, 100, 0.5f});
            if (d == 5) rows.push_back({0, 100, 0.5f});
            records.push_back(ite_record(0, static_cast<int>(d), d, false, false, rows));
        }
        f.build(records);
    };
    const struct {
        const char* name;
        std::function<std::vector<TDB_EDGE*>(NEW_EDGES&)> make;  // the edges to check; the first is determined
        std::vector<std::string> expected;
    } cases[] = {
        {"src 2 / dst 3 to dst 2 and 3",
         [](NEW_EDGES& n) {
             // r1 starts paths in domain 2 and just ends them in 3. r3 ends paths in both, but
             // domain 3 has nothing launched at r1, so the new edge belongs to 2 alone.
             n.type(2, n.f.n_r1, DKT_SRC);
             n.type(3, n.f.n_r1, DKT_DST);
             n.type(2, n.f.n_r3, DKT_DST);
             n.type(3, n.f.n_r3, DKT_DST);
             return std::vector<TDB_EDGE*>{n.edge(n.f.n_r1, n.f.n_r3)};
         },
         {"2"}},
        {"no common domain",
         [](NEW_EDGES& n) {
             // Launched in domain 1 and captured in domain 2 have nothing in common. The edge is
             // settled as being in no domain, which is a result and not the undetermined mark.
             n.type(1, n.f.n_r1, DKT_SRC);
             n.type(2, n.f.n_r3, DKT_DST);
             return std::vector<TDB_EDGE*>{n.edge(n.f.n_r1, n.f.n_r3)};
         },
         {"none"}},
        {"chain of three",
         [](NEW_EDGES& n) {
             // Domains 1 and 2 start at r1, 2 and 4 end at r3, and what is common is 2. Neither x
             // nor y is a keeper, so the walk has to run through both to find the far end.
             n.type(1, n.f.n_r1, DKT_SRC);
             n.type(2, n.f.n_r1, DKT_SRC);
             n.type(2, n.f.n_r3, DKT_DST);
             n.type(4, n.f.n_r3, DKT_DST);
             TDB_NODE* x = n.node("x");
             TDB_NODE* y = n.node("y");
             return std::vector<TDB_EDGE*>{n.edge(n.f.n_r1, x), n.edge(x, y), n.edge(y, n.f.n_r3)};
         },
         {"2", "2", "2"}},
        {"chain into a shared edge",
         [](NEW_EDGES& n) {
             // The chain does not end at a new keeper but meets edge 4, which is already known as
             // shared by 1 and 2. Its stored set stands for everything downstream, and r1 starts
             // paths in both.
             n.type(1, n.f.n_r1, DKT_SRC);
             n.type(2, n.f.n_r1, DKT_SRC);
             TDB_NODE* x = n.node("x");
             TDB_NODE* y = n.node("y");
             return std::vector<TDB_EDGE*>{n.edge(n.f.n_r1, x), n.edge(x, y), n.edge(y, n.f.n_lone)};
         },
         {"shared [ 1 2 ]", "shared [ 1 2 ]", "shared [ 1 2 ]"}},
        {"known input in 5",
         [](NEW_EDGES& n) {
             // The upstream side is read from edge 0, which enters the LUT and lies in domain 5,
             // without going back to r1.
             n.type(5, n.f.n_r3, DKT_BOTH);
             return std::vector<TDB_EDGE*>{n.edge(n.f.n_lut, n.f.n_r3)};
         },
         {"5"}},
    };
    for (const auto& c : cases) {
        MSG_CAPTURE capture;
        ITE_FIXTURE f;
        build(f);
        NEW_EDGES n(f);
        std::vector<TDB_EDGE*> edges = c.make(n);
        n.open();
        // Just the first edge is asked for. The others on the way are settled by the same walk,
        // which is why all of them are compared afterwards.
        f.ite->determine_edge_domains(edges.front());
        std::vector<std::string> got;
        for (TDB_EDGE* e : edges) got.push_back(n.domains_of(e));
        EXPECT_EQ(got, c.expected) << c.name;
        // Settled edges return at once.
        f.ite->determine_edge_domains(edges.back());
        EXPECT_EQ(n.domains_of(edges.back()), c.expected.back()) << c.name;
        EXPECT_TRUE(capture.internal_errors().empty()) << c.name << ": " << capture.internal_errors()[0].condition;
        ITE_ACCESS::drop_transient(*f.ite);
    }
}

TEST(RuveTimingIteNewEdges, CombinationalCycleEndsInNoDomainAfterTheReport) {
    MSG_CAPTURE capture;
    ITE_FIXTURE f;
    ITE_RECORDS records;
    records.push_back(ite_record(0, 0, 0, false, false, {{0, 100, 0.5f}}));
    f.build(records);
    NEW_EDGES n(f);
    // Two bare nodes that feed each other, with no keeper on either side. The walk comes back to
    // the edge it started from while that one is still undetermined.
    TDB_NODE* p = n.node("p");
    TDB_NODE* q = n.node("q");
    TDB_EDGE* pq = n.edge(p, q);
    TDB_EDGE* qp = n.edge(q, p);
    n.open();
    f.ite->determine_edge_domains(pq);
    // The walk must end instead of going round for ever, and both edges have to leave the
    // undetermined state, as later steps index domains by this value.
    EXPECT_EQ(capture.internal_error_count("m_edge_domain_vec[edge_id] != EDGE_DOMAIN_UNKNOWN"), 1);
    EXPECT_EQ(n.domains_of(pq), "none");
    EXPECT_EQ(n.domains_of(qp), "none");
    ITE_ACCESS::drop_transient(*f.ite);
}

// ---------------------------------------------------------------------------
// Incremental domain update
// ---------------------------------------------------------------------------

TEST(RuveTimingIteUpdate, NewVanishedAndInconsistentEdges) {
    MSG_CAPTURE capture;
    ITE_FIXTURE f(true);
    ITE_RECORDS records;
    // Edge 0 (r1 -> lut) shared {0, 1}, edge 1 (lut -> r2) in 1 only; edge 3 shared {0, 1}.
    records.push_back(ite_record(0, 0, 0, false, false, {{0, 100, 0.5f}, {3, 300, 0.7f}}));
    // Domain 1 has the LUT's output edge as well, domain 0 just its input. That difference at the
    // LUT is what the update has to repair.
    records.push_back(ite_record(0, 1, 1, false, false, {{0, 100, 0.5f}, {1, 100, 0.5f}, {3, 300, 0.7f}}));
    f.build(records);
    NEW_EDGES n(f);
    // The roles are set by hand so that both registers start and end paths in both domains, which
    // puts the new edge from r1 to r3 into both.
    n.type(0, f.n_r1, DKT_BOTH);
    n.type(1, f.n_r1, DKT_BOTH);
    n.type(0, f.n_r3, DKT_BOTH);
    n.type(1, f.n_r3, DKT_BOTH);
    TDB_EDGE* fresh = n.edge(f.n_r1, f.n_r3);    // shared {0, 1}
    TDB_EDGE* gone = n.edge(f.n_r3, f.n_lone);  // vanishes in the same batch
    const int gone_id = gone->get_id();
    // The id was handed out and is empty again before the update runs. Such a gap in the new id
    // range must be passed over as an edge in no domain.
    n.tdb->delete_edge(gone);
    n.tdb->delete_edge(f.edges[3]);  // a vanished shared edge
    ITE_ACCESS::make_domain_pool(*f.ite);
    // The LUT is the changed node: its fanin carries {0, 1}, its fanout {1}.
    ITE_ACCESS::set_nodes_for_analysis(*f.ite, {f.n_lut});
    ruve_test::TRACE_CAPTURE trace;
    // Brings the domains in line with the changed netlist: new edge ids get their domains,
    // vanished edges are taken out of all tables, and a changed node whose fanin and fanout
    // disagree about a domain is put right. Here open is not called, because the update extends
    // the edge map itself.
    ASSERT_TRUE(ITE_ACCESS::update(*f.ite));
    EXPECT_EQ(n.domains_of(fresh), "shared [ 0 1 ]");
    for (int d : {0, 1}) {
        ASSERT_NE(ITE_ACCESS::record(*f.ite, d, fresh->get_id()), nullptr);
        // A new edge is entered with a slack nobody knows yet. INT_MAX leaves every minimum as it
        // is until the estimation has timed the edge.
        EXPECT_EQ(ITE_ACCESS::record(*f.ite, d, fresh->get_id())->m_slack, INT_MAX);
        EXPECT_FALSE(f.ite->get_domain(d)->m_edges.exists(3));
    }
    EXPECT_FALSE(f.ite->get_shared_edge_hash().exists(3));
    // Both places have to be cleaned for a vanished shared edge: the set in the hash and the mark
    // in the map. A mark without a set is what the annotation reports as an error.
    EXPECT_EQ(f.ite->get_edge_domain_vec()[3], EDGE_DOMAIN_NONE);
    EXPECT_EQ(trace.lines_starting_with("iTEst:    new edge " + std::to_string(gone_id) + " is in no domain").size(), 1u);
    // Domain 0 leaves the LUT's input edge, which stays shared with one bit.
    EXPECT_EQ(n.domains_of(f.edges[0]), "shared [ 1 ]");
    // Domain 0 arrives at the LUT by edge 0 but has no edge leaving it, so no path of that domain
    // runs through and the edge is taken out.
    EXPECT_FALSE(f.ite->get_domain(0)->m_edges.exists(0));
    EXPECT_TRUE(f.ite->get_domain(0)->m_ready_for_estimation);  // prepared before the change
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors()[0].condition;
    ITE_ACCESS::drop_transient(*f.ite);
}

TEST(RuveTimingIteUpdate, ShrinkingBoundsAndNewLatchEdgesStopTheUpdate) {
    {
        MSG_CAPTURE capture;
        ITE_FIXTURE f;
        ITE_RECORDS records;
        records.push_back(ite_record(0, 0, 0, false, false, {{0, 100, 0.5f}}));
        f.build(records);
        // Claims 100 ids of each kind although the netlist has far fewer. Seen from the estimator
        // the ids have shrunk, so its tables no longer match the netlist and the update gives up
        // with a report.
        ITE_ACCESS::set_id_bounds(*f.ite, 100, 100);
        ITE_ACCESS::make_domain_pool(*f.ite);
        EXPECT_FALSE(ITE_ACCESS::update(*f.ite));
        EXPECT_EQ(capture.internal_error_count("node and edge id bounds never decrease"), 1);
        ITE_ACCESS::drop_transient(*f.ite);
    }
    {
        MSG_CAPTURE capture;
        ITE_FIXTURE f;
        ITE_RECORDS records;
        records.push_back(ite_record(0, 0, 0, false, false, {{0, 100, 0.5f}}));
        f.build(records);
        NEW_EDGES n(f);
        TDB_NODE* latch = n.tdb->create_node(-1, TDB_NODE_FLAG_LATCH, "latch");
        TDB_EDGE* into_latch = n.edge(f.n_r1, latch);
        // Made after the edge into the latch and not connected with it, to show that the update
        // stops at the latch and leaves the rest undetermined.
        TDB_EDGE* later = n.edge(f.n_r1, f.n_r3);
        ITE_ACCESS::make_domain_pool(*f.ite);
        // The answer is true even so, as the netlist is consistent. The need to fall back is told
        // through the separate flag, which callers have to ask for as well.
        EXPECT_TRUE(ITE_ACCESS::update(*f.ite));
        EXPECT_TRUE(f.ite->get_latch_analysis_needed());
        EXPECT_EQ(f.ite->get_edge_domain_vec()[static_cast<size_t>(into_latch->get_id())], EDGE_DOMAIN_UNKNOWN);
        EXPECT_EQ(f.ite->get_edge_domain_vec()[static_cast<size_t>(later->get_id())], EDGE_DOMAIN_UNKNOWN);
        // The new latch node stands for no terminal.
        EXPECT_EQ(capture.internal_error_count("oterm != NULL"), 1);
        EXPECT_EQ(capture.internal_errors().size(), 1u);
        ITE_ACCESS::drop_transient(*f.ite);
    }
}

// ---------------------------------------------------------------------------
// Analysis sets and slack preparation
// ---------------------------------------------------------------------------

TEST(RuveTimingItePreparation, ChangedCellTakesItsPathsOutOfTheStoredSlacks) {
    MSG_CAPTURE capture;
    ITE_FIXTURE f;
    // r1 -> c -> x -> r2 and r3 -> x, with c the changed cell; edge 0 and 1
    // of the fixture (r1 -> lut -> r2) in a second domain.
    NEW_EDGES n(f);
    TDB_NODE* c = n.node("c");
    TDB_NODE* x = n.node("x");
    TDB_EDGE* r1_c = n.edge(f.n_r1, c);
    TDB_EDGE* c_x = n.edge(c, x);
    TDB_EDGE* r3_x = n.edge(f.n_r3, x);
    TDB_EDGE* x_r2 = n.edge(x, f.n_r2);
    // The fixture attached before these nodes and edges existed. Attaching again lets the tables
    // cover the new ids before the records below use them.
    ITE_ACCESS::attach(*f.ite);
    ITE_RECORDS records;
    records.push_back(ite_record(0, 0, 0, false, false,
                             {{r1_c->get_id(), -50, 0.1f}, {c_x->get_id(), -50, 0.1f}, {r3_x->get_id(), 20, 0.3f},
                              {x_r2->get_id(), -50, 0.1f}}));
    records.push_back(ite_record(0, 1, 1, false, false, {{0, 100, 0.5f}, {1, 100, 0.5f}}));
    f.build(records);
    // The pool is needed by the walks that collect the analysis sets; the cleanup at the end of
    // the test takes it away again.
    ITE_ACCESS::make_domain_pool(*f.ite);
    ITE_ACCESS::set_nodes_for_analysis(*f.ite, {c, f.n_lut});
    // Collects for each domain the edges on paths through changed nodes, and then removes the
    // influence of those paths from the stored slacks. What remains in a record is what the
    // unchanged paths alone would give, ready to be lowered by the new timing.
    f.ite->prepare_for_timing_estimation();
    const RUVE_TIMING_ITE_DOMAIN_INFO* d0 = f.ite->get_domain(0);
    const RUVE_TIMING_ITE_DOMAIN_INFO* d1 = f.ite->get_domain(1);
    // The analysis sets: each changed node in its own domain only.
    EXPECT_TRUE(d0->m_analysis_start_nodes.exists(c));
    EXPECT_FALSE(d0->m_analysis_start_nodes.exists(f.n_lut));
    EXPECT_TRUE(d1->m_analysis_start_nodes.exists(f.n_lut));
    EXPECT_EQ(d0->m_analysis_edges.size(), 3u);  // r1 -> c -> x -> r2; r3 -> x is not on a path through c
    // The edge from r3 is left out of the sets but not ignored: its stored slack of 20 is the
    // limit that x rises to.
    EXPECT_FALSE(d0->m_analysis_edges.exists(r3_x));
    EXPECT_TRUE(d0->m_analysis_src_keepers.exists(f.n_r1));
    EXPECT_EQ(d0->m_analysis_src_keepers.size(), 1u);
    // Edges next to the changed cell know no slack; x rises from -50 to 20
    // once c -> x is out, and so does its output.
    EXPECT_EQ(ITE_ACCESS::record(*f.ite, 0, r1_c->get_id())->m_slack, INT_MAX);
    // Both edges touch the changed cell, so every path over them changes and no old slack can be
    // kept.
    EXPECT_EQ(ITE_ACCESS::record(*f.ite, 0, c_x->get_id())->m_slack, INT_MAX);
    EXPECT_EQ(ITE_ACCESS::record(*f.ite, 0, x_r2->get_id())->m_slack, 20);
    EXPECT_EQ(ITE_ACCESS::record(*f.ite, 0, r3_x->get_id())->m_slack, 20);  // not an analysis edge
    // The least input of x was -50 through c and is 20 through r3 once c is out. The rise of 70 is
    // carried on to the output edge, -50 + 70 = 20.
    EXPECT_EQ(ITE_ACCESS::worst_input(*f.ite, 0, x->get_id()), 20);
    // A -> C -> B with C changed and no other record there: all INT_MAX.
    EXPECT_EQ(ITE_ACCESS::record(*f.ite, 1, 0)->m_slack, INT_MAX);
    EXPECT_EQ(ITE_ACCESS::record(*f.ite, 1, 1)->m_slack, INT_MAX);
    // With the changed LUT as the sole way from r1 to r2 in this domain no unchanged path is left,
    // so the worst slacks of all three nodes are unknown as well.
    EXPECT_EQ(ITE_ACCESS::worst_output(*f.ite, 1, f.n_r1->get_id()), INT_MAX);
    EXPECT_EQ(ITE_ACCESS::worst_output(*f.ite, 1, f.n_lut->get_id()), INT_MAX);
    EXPECT_EQ(ITE_ACCESS::worst_input(*f.ite, 1, f.n_lut->get_id()), INT_MAX);
    EXPECT_EQ(ITE_ACCESS::worst_input(*f.ite, 1, f.n_r2->get_id()), INT_MAX);
    EXPECT_TRUE(d0->m_ready_for_estimation);
    f.ite->post_timing_estimation_cleanup();
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors()[0].condition;
}

TEST(RuveTimingIteAnalysisSets, MergingPathsAreWalkedOnceAndNoDomainEdgesNever) {
    MSG_CAPTURE capture;
    ITE_FIXTURE f;
    // a -> m and b -> m merge; m -> y -> z -> r2 downstream; m -> w has no domain.
    NEW_EDGES n(f);
    TDB_NODE* a = n.node("a");
    TDB_NODE* b = n.node("b");
    TDB_NODE* m = n.node("m");
    TDB_NODE* y = n.node("y");
    TDB_NODE* z = n.node("z");
    TDB_NODE* w = n.node("w");
    // Seven edges in one domain. The two paths from r1 and r3 join at m and run on together to r2,
    // so the part after m could be walked twice.
    std::vector<TDB_EDGE*> e = {n.edge(f.n_r1, a), n.edge(f.n_r3, b), n.edge(a, m), n.edge(b, m),
                                n.edge(m, y),      n.edge(y, z),      n.edge(z, f.n_r2)};
    // Left out of the record on purpose, so the walk finds it as a fanout of m that belongs to no
    // domain.
    TDB_EDGE* none = n.edge(m, w);
    ITE_ACCESS::attach(*f.ite);
    std::vector<EDGE_ROW> rows;
    for (TDB_EDGE* edge : e) rows.push_back({edge->get_id(), 100, 0.5f});
    ITE_RECORDS records;
    records.push_back(ite_record(0, 0, 0, false, false, rows));
    f.build(records);
    ITE_ACCESS::make_domain_pool(*f.ite);
    ITE_ACCESS::set_nodes_for_analysis(*f.ite, {a, b});
    const long long before = f.ite->get_num_traversal_steps();
    f.ite->prepare_for_timing_estimation();
    // a: backward a (1), forward a, m, y, z (4); b: backward b (1), forward b
    // and m (2), which a's walk already covered with domain 0.
    EXPECT_EQ(f.ite->get_num_traversal_steps() - before, 8);
    // Walking on from m a second time would cost two more steps, for y and z, and make 10 instead
    // of 8. Stopping there must lose nothing: all seven edges are in the analysis set.
    EXPECT_EQ(f.ite->get_domain(0)->m_analysis_edges.size(), e.size());
    EXPECT_FALSE(f.ite->get_domain(0)->m_analysis_edges.exists(none));
    f.ite->post_timing_estimation_cleanup();
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors()[0].condition;
}

// launch -> c -> capture in one core domain (requirement 1000 ps), edges of
// 100 and 200 ps, c the changed node.  Registers (the fixture's r1 and r2)
// have clock edges from a node g: 40 ps at TDB_MAX and 10 at TDB_MIN into
// r1, 60 and 25 into r2; pins stand for r3's and the LUT's terminals.
struct PATH {
    // Builds the path and its domain in one go and keeps the nodes and edges by pointer, so it
    // must not be used after its fixture. Passing TDB_ILLEGAL_DELAY leaves the register delay
    // unset.
    PATH(ITE_FIXTURE& f, bool registers, int tco, int tsu) {
        NEW_EDGES n(f);
        if (registers) {
            launch = f.n_r1;
            capture = f.n_r2;
            TDB_NODE* g = n.node("g");
            const struct {
                TDB_NODE* reg;
                int max, min;
            } clocks[] = {{launch, 40, 10}, {capture, 60, 25}};
            for (const auto& c : clocks) {
                TDB_EDGE* clock = n.tdb->create_edge(g, c.reg, TDB_FANIN_GROUP, true);
                // Both transitions get the same value, so the expected times do not depend on
                // which of them a path uses. The two corners differ, which shows in the result
                // whether launch and capture each read the right one.
                for (int t = 0; t < 2; ++t) {
                    clock->get_delay_record()->set_delay(TDB_DELAY_IC, TDB_MAX, t, c.max);
                    clock->get_delay_record()->set_delay(TDB_DELAY_IC, TDB_MIN, t, c.min);
                }
            }
            if (tco != TDB_ILLEGAL_DELAY) launch->set_tco_delay(tco);
            if (tsu != TDB_ILLEGAL_DELAY) capture->set_tsu_delay(tsu);
        } else {
            // Pins instead of registers: they have no clock input and no register delays.
            // Terminals of r3 and the LUT are borrowed because a keeper needs one to be found by.
            launch = n.tdb->create_node(f.r3->get_id(), TDB_NODE_FLAG_OTERM | TDB_NODE_FLAG_PIN, "pin_in");
            n.tdb->set_node_oterm(launch, f.reg_out(f.r3));
            capture = n.tdb->create_node(f.lut->get_id(), TDB_NODE_FLAG_OTERM | TDB_NODE_FLAG_PIN, "pin_out");
            n.tdb->set_node_oterm(capture, f.lut->get_output_term_by_type(DB_COMB_OUT));
        }
        c = n.node("c");
        in = n.edge(launch, c);
        out = n.edge(c, capture);
        in->get_delay_record()->set_delay(TDB_DELAY_IC, 100);
        out->get_delay_record()->set_delay(TDB_DELAY_IC, 200);
        // Comes after the last node and edge, so the estimator's tables have room for them when
        // the record is built.
        ITE_ACCESS::attach(*f.ite);
        ITE_RECORDS records;
        records.push_back(ite_record(0, 0, 0, false, false, {{in->get_id(), 0, 0.5f}, {out->get_id(), 0, 0.5f}}, 1000));
        f.build(records);
    }
    TDB_NODE* launch;
    TDB_NODE* capture;
    TDB_NODE* c;
    TDB_EDGE* in;
    TDB_EDGE* out;
};

TEST(RuveTimingIteEstimation, LaunchAndCaptureTimesOfRegistersAndPins) {
    const struct {
        const char* name;
        bool registers;
        int tco, tsu;
        // Arrival is taken at the end of an edge and required time at its start. For the registers
        // launch is 70 + 40 = 110, so arrivals are 210 and 410; capture is 1000 + 25 - 30 = 995,
        // so required times are 795 and 695. The slack is 995 - 410 = 585 on either edge: 695 +
        // 100 - 210 and 795 + 200 - 410.
        int in_arrival, in_required, out_arrival, out_required, slack;
    } cases[] = {
        // Launch: tco 70 + clock 40 (TDB_MAX); capture: 1000 + clock 25 (TDB_MIN) - tsu 30.
        {"registers", true, 70, 30, 210, 695, 410, 795, 585},
        // A register delay the netlist does not know counts 0, as in the analyser.
        {"registers without tco and tsu", true, TDB_ILLEGAL_DELAY, TDB_ILLEGAL_DELAY, 140, 725, 340, 825, 685},
        // Pins: 0 and the requirement.
        {"pins", false, 0, 0, 100, 700, 300, 800, 700},
    };
    for (const auto& c : cases) {
        MSG_CAPTURE capture;
        ITE_FIXTURE f(true);
        PATH p(f, c.registers, c.tco, c.tsu);
        ruve_test::TRACE_CAPTURE trace;
        ASSERT_TRUE(ITE_ACCESS::estimate_from(*f.ite, {p.c})) << c.name;
        // Both edges of the path take the path slack.
        EXPECT_EQ(ITE_ACCESS::record(*f.ite, 0, p.in->get_id())->m_slack, c.slack) << c.name;
        EXPECT_EQ(ITE_ACCESS::record(*f.ite, 0, p.out->get_id())->m_slack, c.slack) << c.name;
        // Builds the start of the trace line for one edge. The comma at the end is part of it, so
        // a slack of 585 does not also match a longer number. The calculated and the actual slack
        // agree because this is the edge's only path.
        auto times = [&](TDB_EDGE* e, int arrival, int required) {
            return "iTEst: edge " + std::to_string(e->get_id()) + ", arrival time = " + std::to_string(arrival) +
                   ", required time = " + std::to_string(required) + ", calculated slack = " +
                   std::to_string(c.slack) + ", actual edge slack = " + std::to_string(c.slack) + ",";
        };
        EXPECT_EQ(trace.lines_starting_with(times(p.in, c.in_arrival, c.in_required)).size(), 1u) << c.name;
        EXPECT_EQ(trace.lines_starting_with(times(p.out, c.out_arrival, c.out_required)).size(), 1u) << c.name;
        EXPECT_TRUE(capture.internal_errors().empty()) << c.name << ": " << capture.internal_errors()[0].condition;
    }
}

TEST(RuveTimingIteEstimation, StatisticsAreWrittenAtLevelTwoWithTheTraceOff) {
    for (int level : {2, 1}) {
        MSG_CAPTURE capture;
        ITE_FIXTURE f;  // estimator trace off
        PATH p(f, false, 0, 0);
        ruve_test::TRACE_CAPTURE trace;
        // Set after the capture, so it is the level in force while the estimation runs. The
        // statistics depend on this level and not on the estimator's own trace switch, which is
        // off here.
        RUVE_DEBUG.m_level = level;
        ASSERT_TRUE(ITE_ACCESS::estimate_from(*f.ite, {p.c}));
        // The statistics are given relative to the number of edge ids, which is not the number of
        // edges in a domain, so it is asked for and not written as a constant.
        const std::string ids = std::to_string(f.ite->get_num_edge_ids());
        const std::vector<std::string> expected = {"iTEst: timing estimation statistics",
                                                   "          domains analyzed: 1 / 1",
                                                   "          source keepers: 1",
                                                   "          marked edges: 2 / " + ids,
                                                   "          analyzed edges: 2 / " + ids};
        EXPECT_EQ(trace.lines(), level == 2 ? expected : std::vector<std::string>()) << level;
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

TEST(RuveTimingIteEstimation, RawRatiosRescaleTheDomainOnlyBelowZero) {
    // A value no computation here can produce. Finding it afterwards proves that the edge was left
    // alone, which a plausible ratio could not.
    const float untouched = -7.0f;  // a domain ratio not recomputed keeps it
    const struct {
        const char* name;
        std::vector<float> raw;        // edges 0 to 3
        std::vector<int> analysed;     // the analysis edges
        bool all_modified;
        float min_raw, max_raw;
        std::vector<float> domain_sr;
    } cases[] = {
        {"within [0, 1]", {0.25f, 0.5f, 0.75f, 0.1f}, {0, 1}, false, 0.0f, 1.0f, {0.25f, 0.5f, untouched, untouched}},
        {"below 0", {-0.25f, 0.5f, 0.75f, 0.1f}, {0}, true, -0.25f, 1.0f, {0.0f, 0.6f, 0.8f, 0.28f}},
        {"1.0 or more, NaN", {1.0f, 1.5f, NAN, 0.5f}, {0, 1, 2, 3}, true, 0.0f, 1.5f, {1.0f, 1.0f, 1.0f, 0.5f}},
    };
    for (const auto& c : cases) {
        MSG_CAPTURE capture;
        ITE_FIXTURE f;
        ITE_RECORDS records;
        records.push_back(ite_record(0, 0, 0, false, false, {{0, 10, 0.5f}, {1, 10, 0.5f}, {2, 10, 0.5f}, {3, 10, 0.5f}}));
        f.build(records);
        RUVE_TIMING_ITE_DOMAIN_INFO& domain = ITE_ACCESS::domain(*f.ite, 0);
        // The bounds are set to 0 and 1, so the raw ratios written below are what has to widen
        // them.
        domain.m_min_raw_sr = 0.0f;
        domain.m_max_raw_sr = 1.0f;
        domain.m_do_analysis = true;
        // Just the analysis edges have new raw ratios to look at. In the first case edges 2 and 3
        // are not among them and keep the marker value.
        for (int e : c.analysed) domain.m_analysis_edges.insert(f.edges[static_cast<size_t>(e)]);
        for (int e = 0; e < 4; ++e) {
            ITE_ACCESS::record(*f.ite, 0, e)->m_raw_sr = c.raw[static_cast<size_t>(e)];
            ITE_ACCESS::record(*f.ite, 0, e)->m_domain_sr = untouched;
        }
        // With a least raw ratio of -0.25 a ratio r becomes (r + 0.25) / 1.25, so 0.5 gives 0.6
        // and 0.1 gives 0.28, and this holds for every edge of the domain because the scale itself
        // has moved. A bound above 1 does not squeeze the others: 0.5 stays 0.5 beside 1.5, which
        // becomes 1.0, as does NaN.
        f.ite->compute_domain_slack_ratios(&domain);
        EXPECT_EQ(domain.m_all_edges_modified, c.all_modified) << c.name;
        EXPECT_EQ(domain.m_min_raw_sr, c.min_raw) << c.name;
        EXPECT_EQ(domain.m_max_raw_sr, c.max_raw) << c.name;
        for (int e = 0; e < 4; ++e) {
            const float got = ITE_ACCESS::record(*f.ite, 0, e)->m_domain_sr;
            const float want = c.domain_sr[static_cast<size_t>(e)];
            if (want == 1.0f || want == untouched)
                EXPECT_EQ(got, want) << c.name << " edge " << e;  // exactly
            else
                EXPECT_NEAR(got, want, 1e-6) << c.name << " edge " << e;
        }
        f.ite->post_timing_estimation_cleanup();
        EXPECT_TRUE(capture.internal_errors().empty()) << c.name;
    }
}

TEST(RuveTimingIteEstimation, ClockDelayTakesTheLargestFanInAtBothCorners) {
    MSG_CAPTURE capture;
    ITE_FIXTURE f;
    NEW_EDGES n(f);
    TDB_NODE* g1 = n.node("g1");
    TDB_NODE* g2 = n.node("g2");
    TDB_NODE* k = n.node("k");
    // The short form without a corner sets the delay for both corners, which is why both readings
    // below are 150.
    n.tdb->create_edge(g1, k, TDB_FANIN_GROUP, true)->get_delay_record()->set_delay(TDB_DELAY_IC, 100);
    n.tdb->create_edge(g2, k, TDB_FANIN_GROUP, true)->get_delay_record()->set_delay(TDB_DELAY_IC, 150);
    n.tdb->create_edge(k, f.n_r1, TDB_FANIN_GROUP, true);
    // Of 100 and 150 at k the larger counts, and it does so for TDB_MIN as well: the corner
    // selects which delays are read and not whether the least or the greatest input wins.
    EXPECT_EQ(f.ite->get_clock_delay_to_reg(f.n_r1, TDB_MAX), 150);
    EXPECT_EQ(f.ite->get_clock_delay_to_reg(f.n_r1, TDB_MIN), 150);
    // A register without a clock input is reported and reads 0.
    EXPECT_EQ(f.ite->get_clock_delay_to_reg(f.n_r3, TDB_MAX), 0);
    EXPECT_EQ(capture.internal_error_count("node->get_num_of_clkin() == 1"), 1);
    f.ite->post_timing_estimation_cleanup();
    EXPECT_EQ(capture.internal_errors().size(), 1u);
}

TEST(RuveTimingIteAnalysisSets, KeeperThatStartsAndEndsPathsIsListedOnBothSides) {
    MSG_CAPTURE capture;
    ITE_FIXTURE f;
    // r1 -> a -> r3 -> b -> r2: r3 ends the first path and starts the second.
    NEW_EDGES n(f);
    TDB_NODE* a = n.node("a");
    TDB_NODE* b = n.node("b");
    std::vector<TDB_EDGE*> e = {n.edge(f.n_r1, a), n.edge(a, f.n_r3), n.edge(f.n_r3, b), n.edge(b, f.n_r2)};
    ITE_ACCESS::attach(*f.ite);
    // Starts and edges are given by hand, so the ordering is tested without the walks that
    // normally collect them.
    RUVE_TIMING_ITE::NODE_SET starts;
    starts.insert(f.n_r1);
    starts.insert(f.n_r3);
    RUVE_TIMING_ITE::EDGE_SET edges;
    for (TDB_EDGE* edge : e) edges.insert(edge);
    std::vector<TDB_NODE*> order;
    // Runs beside the order list, with one flag per entry telling which side of the node is meant.
    // A keeper that ends one path and starts another is two separate places in the order, and the
    // flag is what tells them apart.
    VTL_BOOL_VECTOR input_side;
    f.ite->compute_reverse_node_topological_order(starts, edges, order, input_side);
    std::vector<std::pair<TDB_NODE*, bool>> got;
    for (size_t i = 0; i < order.size(); ++i) got.emplace_back(order[i], input_side[static_cast<unsigned>(i)]);
    // Each start's walk in the start set's order; r3 reached from a is
    // listed on its input side, r3 as a start on its output side.
    const std::vector<std::pair<TDB_NODE*, bool>> from_r1 = {{f.n_r3, true}, {a, false}, {f.n_r1, false}};
    const std::vector<std::pair<TDB_NODE*, bool>> from_r3 = {{f.n_r2, true}, {b, false}, {f.n_r3, false}};
    // The set's order is not fixed, so the expected list begins with whichever start comes first.
    // Within one walk the order is fixed: a node comes after everything it leads to, so the far
    // keeper is first and the start last.
    std::vector<std::pair<TDB_NODE*, bool>> expected = starts.begin().key() == f.n_r1 ? from_r1 : from_r3;
    const auto& second = starts.begin().key() == f.n_r1 ? from_r3 : from_r1;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveTimingIteAnalysisSets, LatchOnAWalkAsksForTheFallBack) {
    const struct {
        const char* name;
        bool downstream;  // the latch after c, else before it
    } cases[] = {{"latch downstream", true}, {"latch upstream", false}};
    for (const auto& c : cases) {
        MSG_CAPTURE capture;
        ITE_FIXTURE f;
        NEW_EDGES n(f);
        // This latch stands for a terminal of r3, so there is no report about a missing one, in
        // contrast to the latch in the update test.
        TDB_NODE* latch = n.tdb->create_node(f.r3->get_id(), TDB_NODE_FLAG_OTERM | TDB_NODE_FLAG_LATCH, "latch");
        n.tdb->set_node_oterm(latch, f.reg_out(f.r3));
        TDB_NODE* x = n.node("c");
        // The latch ends the path in one case and starts it in the other, so the forward and the
        // backward walk from the changed node each meet it once.
        std::vector<TDB_EDGE*> e = c.downstream ? std::vector<TDB_EDGE*>{n.edge(f.n_r1, x), n.edge(x, latch)}
                                                : std::vector<TDB_EDGE*>{n.edge(latch, x), n.edge(x, f.n_r2)};
        ITE_ACCESS::attach(*f.ite);
        ITE_RECORDS records;
        records.push_back(ite_record(0, 0, 0, false, false, {{e[0]->get_id(), 10, 0.5f}, {e[1]->get_id(), 10, 0.5f}}));
        f.build(records);
        ITE_ACCESS::make_domain_pool(*f.ite);
        ITE_ACCESS::set_nodes_for_analysis(*f.ite, {x});
        f.ite->prepare_for_timing_estimation();
        // Just the request is recorded here. The preparation itself runs to its end and the caller
        // has to look at the flag before it goes on to time anything.
        EXPECT_TRUE(f.ite->get_latch_analysis_needed()) << c.name;
        f.ite->post_timing_estimation_cleanup();
        EXPECT_TRUE(capture.internal_errors().empty()) << c.name << ": " << capture.internal_errors()[0].condition;
    }
}

TEST(RuveTimingItePreparation, KeeperAdjustsItsInputsOnlyOnItsInputSideAndRecordlessEdgesCountNowhere) {
    // r1 -> r3 (edge 2, slack 100) and r3 -> r2 (edge 3, slack 200), both
    // analysis edges; the steps on r3 with a delta of 40.
    const struct {
        // The backward step acts on the edges entering a node and the forward step on those
        // leaving it. At a keeper these belong to different paths, so the backward step may act
        // just on the input side and the forward step just on the output side. That gives 140 and
        // 240 in the matching rows and no change in the others.
        const char* name;
        bool forward;
        bool input_side;
        int edge2, edge3;
    } cases[] = {
        {"backward, input side", false, true, 140, 200},
        {"backward, output side", false, false, 100, 200},
        {"forward, output side", true, false, 100, 240},
        {"forward, input side", true, true, 100, 200},
    };
    for (const auto& c : cases) {
        MSG_CAPTURE capture;
        ITE_FIXTURE f;
        ITE_RECORDS records;
        records.push_back(ite_record(0, 0, 0, false, false, {{2, 100, 0.5f}, {3, 200, 0.5f}}));
        f.build(records);
        RUVE_TIMING_ITE_DOMAIN_INFO& domain = ITE_ACCESS::domain(*f.ite, 0);
        domain.m_do_analysis = true;
        domain.m_analysis_edges.insert(f.edges[2]);
        domain.m_analysis_edges.insert(f.edges[3]);
        // A variable and not a constant, because the step can hand a new delta back through it, as
        // the last part of this test shows.
        int delta = 40;
        if (c.forward)
            f.ite->process_node_forward_slack_preparation_adjustment(&domain, f.n_r3, c.input_side, delta);
        else
            f.ite->process_node_backward_slack_preparation_adjustment(&domain, f.n_r3, c.input_side, delta);
        EXPECT_EQ(ITE_ACCESS::record(*f.ite, 0, 2)->m_slack, c.edge2) << c.name;
        EXPECT_EQ(ITE_ACCESS::record(*f.ite, 0, 3)->m_slack, c.edge3) << c.name;
        f.ite->post_timing_estimation_cleanup();
        EXPECT_TRUE(capture.internal_errors().empty()) << c.name;
    }
    // r1 -> x (slack 30) and r3 -> x (no record in the domain), x -> r2
    // (slack 10); x's stored worst input slack is 10.  The edge without a
    // record is no input minimum: x rises by 20.
    MSG_CAPTURE capture;
    ITE_FIXTURE f;
    NEW_EDGES n(f);
    TDB_NODE* x = n.node("x");
    TDB_EDGE* from_r1 = n.edge(f.n_r1, x);
    // This edge gets no record below, so its slack in this domain is unknown to the step and must
    // not be read as a minimum.
    n.edge(f.n_r3, x);
    TDB_EDGE* to_r2 = n.edge(x, f.n_r2);
    ITE_ACCESS::attach(*f.ite);
    ITE_RECORDS records;
    records.push_back(ite_record(0, 0, 0, false, false, {{from_r1->get_id(), 30, 0.5f}, {to_r2->get_id(), 10, 0.5f}}));
    f.build(records);
    RUVE_TIMING_ITE_DOMAIN_INFO& domain = ITE_ACCESS::domain(*f.ite, 0);
    domain.m_do_analysis = true;
    // The analysis set and the stored worst slack are written by hand, since the step is called
    // alone, without the preparation that would supply them.
    domain.m_analysis_edges.insert(to_r2);
    domain.m_worst_case_input_slacks.get(x->get_id()) = 10;
    int delta = 0;
    f.ite->process_node_forward_slack_preparation_adjustment(&domain, x, false, delta);
    // The least input slack with a record is 30 and the stored one 10, so the delta is 20. It is
    // returned for the nodes further on and added to the output edge, 10 + 20 = 30.
    EXPECT_EQ(delta, 20);
    EXPECT_EQ(ITE_ACCESS::record(*f.ite, 0, to_r2->get_id())->m_slack, 30);
    f.ite->post_timing_estimation_cleanup();
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors()[0].condition;
}

TEST(RuveTimingIteUpdate, NewKeeperTakesItsSourcesTypeUnlessItHasOne) {
    const struct {
        const char* name;
        int preset;  // the new keeper's type before the update (0: none)
        int expected;
    } cases[] = {{"no type yet", 0, DKT_BOTH}, {"a type already", DKT_SRC, DKT_SRC}};
    for (const auto& c : cases) {
        MSG_CAPTURE capture;
        ITE_FIXTURE f;
        ITE_RECORDS records;
        records.push_back(ite_record(0, 0, 0, false, false, {{0, 100, 0.5f}, {1, 100, 0.5f}}));
        f.build(records);
        // The source's role, which the new node is expected to take over.
        ASSERT_EQ(ITE_ACCESS::keeper_type(*f.ite, 0, f.n_r1->get_id()), DKT_BOTH);
        // A new keeper node for r1's terminal, as a rebuild makes it.
        NEW_EDGES n(f);
        TDB_NODE* fresh = ITE_FIXTURE::reg_node(n.tdb, f.r1, "r1_rebuilt");
        // With a role already entered, as a tracked copy would do it, the update must leave it
        // alone and not replace it by the one found through the terminal.
        if (c.preset) ITE_ACCESS::domain(*f.ite, 0).m_keeper_types.get(fresh->get_id()) = c.preset;
        ITE_ACCESS::make_domain_pool(*f.ite);
        // The new node is found by its id lying beyond the known bounds, and r1's role is found
        // through the terminal that both nodes stand for.
        ASSERT_TRUE(ITE_ACCESS::update(*f.ite)) << c.name;
        EXPECT_EQ(ITE_ACCESS::keeper_type(*f.ite, 0, fresh->get_id()), c.expected) << c.name;
        ITE_ACCESS::drop_transient(*f.ite);
        EXPECT_TRUE(capture.internal_errors().empty()) << c.name << ": " << capture.internal_errors()[0].condition;
    }
}

// Nodes of one atom without terminals of their own, as a cell's timing
// netlist has them between its input and output terminals: the lookups walk
// to the nodes of the same atom beside them (one step), never to another
// atom's.  Atom w: its input node (w's DATA_A) -> a bare node -> its output
// node (w's COMB_OUT); a bare node of r3's atom between w's input and output
// nodes; a keeper without a terminal of its own feeding both bare nodes.
TEST(RuveTimingIteDomains, TerminalLookupsWalkToNodesOfTheSameAtom) {
    MSG_CAPTURE capture;
    ITE_FIXTURE f;
    CDB_ATOM_NODE* w = make_comb(f.compile.get_netlist(), 27, "ite|w");
    // The real connections are needed for the terminals: w_in comes from this one, and the next
    // one gives w's output a user.
    CDB_ATOM_ITERM* w_in = ruve_test::connect(f.r1, DB_REG_OUT, w, DB_DATA_A);
    ASSERT_NE(ruve_test::connect(w, DB_COMB_OUT, f.r3, DB_SYNCH_DATA), nullptr);
    CDB_ATOM_OTERM* w_out = w->get_output_term_by_type(DB_COMB_OUT);
    ASSERT_NE(w_in, nullptr);
    NEW_EDGES n(f);
    TDB_NODE* in = n.tdb->create_node(w->get_id(), TDB_NODE_FLAG_ITERM, "w_in");
    n.tdb->set_node_iterm(in, w_in);
    TDB_NODE* bare = n.tdb->create_node(w->get_id(), 0, "w_bare");
    TDB_NODE* out = n.tdb->create_node(w->get_id(), TDB_NODE_FLAG_OTERM, "w_out");
    n.tdb->set_node_oterm(out, w_out);
    TDB_NODE* other = n.tdb->create_node(f.r3->get_id(), 0, "r3_bare");
    // It has the register flag but no terminal set, so a lookup at this keeper has to go on to the
    // node beside it.
    TDB_NODE* keeper = n.tdb->create_node(f.r2->get_id(), TDB_NODE_FLAG_REG, "r2_no_terminal");
    n.edge(f.n_r1, in);
    n.edge(in, bare);
    n.edge(bare, out);
    n.edge(in, other);
    n.edge(other, out);
    TDB_EDGE* bare_into_keeper = n.edge(bare, f.n_r2);
    TDB_EDGE* other_into_keeper = n.edge(other, f.n_r2);
    TDB_EDGE* keeper_to_bare = n.edge(keeper, bare);
    TDB_EDGE* keeper_to_other = n.edge(keeper, other);
    // Names the four lookups so that one table can drive them all. The node rows use node and
    // depth and leave the edge null, the edge rows the other way round.
    enum LOOKUP { ITERM_OF_NODE, OTERM_OF_NODE, KEEPER_ITERM_OF_EDGE, KEEPER_OTERM_OF_EDGE };
    const struct {
        const char* name;
        LOOKUP lookup;
        TDB_NODE* node;
        unsigned depth;
        TDB_EDGE* edge;
        // Untyped, as the rows expect an input terminal, an output terminal or nothing. The
        // comparison is by address, so it has to be the very terminal and not an equal one.
        const void* expected;
    } cases[] = {
        {"input of a bare node: its atom's input node's", ITERM_OF_NODE, bare, 2, nullptr, w_in},
        {"output of a bare node: its atom's output node's", OTERM_OF_NODE, bare, 2, nullptr, w_out},
        {"depth 1: the own terminal only", ITERM_OF_NODE, bare, 1, nullptr, nullptr},
        {"depth 1, output: the own terminal only", OTERM_OF_NODE, bare, 1, nullptr, nullptr},
        {"fan-in of another atom is not walked", ITERM_OF_NODE, other, 2, nullptr, nullptr},
        {"fan-out of another atom is not walked", OTERM_OF_NODE, other, 2, nullptr, nullptr},
        {"into a keeper from a bare node: the input beside it", KEEPER_ITERM_OF_EDGE, nullptr, 0, bare_into_keeper, w_in},
        {"into a keeper from another atom's bare node: none", KEEPER_ITERM_OF_EDGE, nullptr, 0, other_into_keeper,
         nullptr},
        {"out of a keeper without a terminal: the output beside", KEEPER_OTERM_OF_EDGE, nullptr, 0, keeper_to_bare,
         w_out},
        {"out of a keeper into another atom's bare node: none", KEEPER_OTERM_OF_EDGE, nullptr, 0, keeper_to_other,
         nullptr},
    };
    for (const auto& c : cases) {
        const void* found = nullptr;
        switch (c.lookup) {
            case ITERM_OF_NODE: found = f.ite->get_iterm_from_node(c.node, c.depth); break;
            case OTERM_OF_NODE: found = f.ite->get_oterm_from_node(c.node, c.depth); break;
            case KEEPER_ITERM_OF_EDGE: found = f.ite->get_keeper_iterm_from_edge(c.edge); break;
            case KEEPER_OTERM_OF_EDGE: found = f.ite->get_keeper_oterm_from_edge(c.edge); break;
        }
        EXPECT_EQ(found, c.expected) << c.name;
    }
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors()[0].condition;
}

// An atom's first output terminal that leads to no keeper is passed over
// and the next one asked, which reaches r3 through a node with r3 as its only
// fan-in: the first one's node is a non-keeper without a single fan-in, or a
// keeper whose terminal has no fanout (a terminal without fanout is passed
// over whatever its node).
TEST(RuveTimingIteSkew, FirstTerminalWithoutAKeeperIsPassedOver) {
    for (const bool unused_first : {false, true}) {
        SCOPED_TRACE(unused_first ? "a keeper behind a terminal without fanout" : "no keeper");
        MSG_CAPTURE capture;
        ITE_FIXTURE f;
        CDB_ATOM_NODE* two = make_comb(f.compile.get_netlist(), 27, "ite|two");
        // Connected in one of the two cases, because whether the first terminal has a fanout is
        // the very point in which they differ.
        if (!unused_first) ruve_test::connect(two, DB_COMB_OUT, f.r3, DB_SYNCH_DATA);
        ruve_test::connect(two, DB_SUM_OUT, f.r2, DB_SYNCH_DATA);
        CDB_ATOM_OTERM* first = two->get_output_terms()[0];
        ASSERT_NE(first, nullptr);
        // The test depends on this terminal being the first to be asked, so the order is checked
        // before anything is built on it.
        ASSERT_EQ(first->get_port_type(), DB_COMB_OUT);
        ASSERT_EQ(first->has_fanout(), !unused_first);
        NEW_EDGES n(f);
        // With the register flag the first node would be an acceptable keeper. The expected trace
        // then shows that a terminal without fanout is dropped before its node is looked at.
        const unsigned flags = TDB_NODE_FLAG_OTERM | (unused_first ? TDB_NODE_FLAG_REG : 0u);
        TDB_NODE* comb = n.tdb->create_node(two->get_id(), flags, "two_comb");
        n.tdb->set_node_oterm(comb, first);
        if (!unused_first) n.edge(comb, f.n_r3);
        TDB_NODE* sum = n.tdb->create_node(two->get_id(), TDB_NODE_FLAG_OTERM, "two_sum");
        n.tdb->set_node_oterm(sum, two->get_output_term_by_type(DB_SUM_OUT));
        // The single fanin edge that leads from the second terminal's node back to r3.
        n.edge(f.n_r3, sum);
        ruve_test::TRACE_CAPTURE trace;
        // No domains were built, so there are no slack lines to weigh against each other and the
        // skew is 0. Which keeper was used is therefore read from the trace.
        EXPECT_EQ(f.ite->get_beneficial_skew(two), 0);
        EXPECT_EQ(trace.lines_starting_with("Calculating skew for node " + std::to_string(two->get_id())).size(), 1u);
        // r3's fanouts: to r2 and to the sum node.
        EXPECT_EQ(trace.lines_starting_with("  Processing oterm").size(), 2u);
        EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors()[0].condition;
    }
}

// Two intersections with the same least slack ratio: the earlier one in the
// list order (input lines, then output lines by fanout edge and domain id)
// gives the skew.  r3's new data input lies in domain 0, whose line is flat
// at 0.5; its output edge to r2 lies in domains 1 and 2 with the same slope
// and constants 1.03125 and 2.59375: both meet the flat line at 0.5, at skews
// 68 and 268 (values exact in binary).
TEST(RuveTimingIteSkew, TiesKeepTheEarlierIntersection) {
    MSG_CAPTURE capture;
    ITE_FIXTURE f;
    const int r3_to_r2 = f.edges[3]->get_id();
    ITE_RECORDS records;
    records.push_back(ite_record(0, 1, 0, false, false, {{0, 0, 0.5f}}));
    // The ratio is the value of the line at the record's slack: 0.25 + 100 / 128 = 1.03125, and
    // for the next record 0.25 + 300 / 128 = 2.59375. The same edge is in both domains, so it
    // gives two output lines.
    records.push_back(ite_record(0, 2, 1, false, false, {{r3_to_r2, 100, 1.03125f}}));
    records.push_back(ite_record(0, 3, 2, false, false, {{r3_to_r2, 300, 2.59375f}}));
    f.build(records);
    NEW_EDGES n(f);
    CDB_ATOM_ITERM* data = f.r3->get_input_term_by_type(DB_REGIN);
    ASSERT_NE(data, nullptr);
    TDB_NODE* data_node = n.tdb->create_node(f.r3->get_id(), TDB_NODE_FLAG_ITERM, "r3_data");
    n.tdb->set_node_iterm(data_node, data);
    // Made after the domains, so no record covers it. It is given one by hand below.
    TDB_EDGE* into_r3 = n.edge(data_node, f.n_r3);
    RUVE_TIMING_ITE_EDGE_SLACK_RATIOS flat;
    flat.m_slack = 0;
    flat.m_raw_sr = 0.5f;
    flat.m_raw_sr_adjust = 0.0f;
    // The domain's table now points at a local variable. The entry has to be erased before the
    // test ends, since the local goes away before the fixture and its estimator do.
    ITE_ACCESS::domain(*f.ite, 0).m_edge_slack_ratios.get(into_r3->get_id()) = &flat;
    // A slope of 1/128 keeps all the values exact in binary, so the two meeting ratios are truly
    // equal and not just close. With rounding, one would be a little lower and the tie would not
    // be tested.
    const float slopes[] = {0.0f, 0.0078125f, 0.0078125f};
    const float intercepts[] = {0.5f, 0.25f, 0.25f};
    for (int d = 0; d < 3; ++d) {
        ITE_ACCESS::domain(*f.ite, d).m_sr_lr_slope = slopes[d];
        ITE_ACCESS::domain(*f.ite, d).m_sr_lr_intercept = intercepts[d];
        if (d > 0) ITE_ACCESS::record(*f.ite, d, r3_to_r2)->m_raw_sr_adjust = 0.0f;
    }
    ruve_test::TRACE_CAPTURE trace;
    // Skew takes slack from the output side, so the first line falls from 1.03125 to 0.5 after
    // 0.53125 * 128 = 68 and the second after 2.09375 * 128 = 268. Both meet at the same ratio and
    // the earlier one in the list stays, which needs a strict comparison when a better one is
    // looked for.
    EXPECT_EQ(f.ite->get_beneficial_skew(f.n_r3), 68);
    EXPECT_EQ(trace.lines_starting_with("intersect at SR=0.500000, skew=68.000000").size(), 1u);
    EXPECT_EQ(trace.lines_starting_with("intersect at SR=0.500000, skew=268.000000").size(), 1u);
    EXPECT_EQ(trace.lines_starting_with("returning skew of 68 (from min_sr = 0.500000)").size(), 1u);
    // Takes the pointer to the local record out again while it is still valid.
    ITE_ACCESS::domain(*f.ite, 0).m_edge_slack_ratios.erase(into_r3->get_id());
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors()[0].condition;
}

}  // namespace
