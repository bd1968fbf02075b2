// The cluster map: members, source counting, forced packings, companions,
// deep copies, printing, and the expert's host hints for clusters and
// locations.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_cluster_map.h"
#include "db/ruve/ruve_expert.h"
#include "suite/cdb/cdb.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_place_test_support.h"
#include "tests/ruve/ruve_test_support.h"

namespace {

using ruve_test::COMPILE;
using ruve_test::connect;
using ruve_test::TRACE_CAPTURE;

typedef std::vector<std::string> LINES;

// The source records of a cluster as text.
LINES sources_of(const RUVE_CLUSTER_MAP_CLUSTER& cluster) {
    LINES out;
    // The record's own text holds only the driver id and output type, so the connection count is
    // appended. Atom 12 feeding two inputs from output type 8 reads "(12 - 8)x2".
    for (const RUVE_CLUSTER_MAP_SOURCE* source : cluster.get_sources())
        out.push_back(source->to_string(0) + "x" + std::to_string(source->get_connections()));
    return out;
}

// Builds the expected text in the form sources_of returns. The types are passed as plain numbers:
// 8 is DB_COMB_OUT, and in the netlist below the carry output of d0 shows up as 0 and the register
// output of r0 as 9.
std::string record(const CDB_ATOM_NODE* node, int type, int connections) {
    return "(" + std::to_string(node->get_id()) + " - " + std::to_string(type) + ")x" + std::to_string(connections);
}

// Live tracked allocations made by the cluster map's source file.
long cluster_map_allocations() {
    long live = 0;
    for (const auto& entry : mem_live_allocations()) {
        const std::string& file = entry.first;
        const std::string name = "ruve_cluster_map.cpp";
        // Only the end of the path is compared, so the directory the file was compiled from does
        // not matter. The size check has to come first: for a shorter path the subtraction would
        // wrap around and compare would throw.
        if (file.size() >= name.size() && file.compare(file.size() - name.size(), name.size(), name) == 0)
            live += entry.second;
    }
    return live;
}

// Family 6: outside drivers d0 (also on its carry output), d1; LUTs l0, l1;
// registers r0, r1 fed by l0 and l1.
struct NETLIST {
    COMPILE compile{6};
    CDB_ATOM_NODE *d0, *d1, *l0, *l1, *r0, *r1;
    // Stays null until build() has run at the end of the constructor. Each test asserts on it
    // before use, because a fatal gtest assertion cannot be placed in a constructor.
    RUVE_API* api = nullptr;
    NETLIST() {
        std::vector<CDB_ATOM_NODE*> c = compile.add_combs(4, "top|c");
        std::vector<CDB_ATOM_NODE*> r = compile.add_ffs(2, "top|r");
        d0 = c[0], d1 = c[1], l0 = c[2], l1 = c[3], r0 = r[0], r1 = r[1];
        connect(d0, DB_COMB_OUT, l0, DB_DATA_A);
        connect(d0, DB_COMB_OUT, l0, DB_DATA_B);  // one driver on two inputs
        connect(d1, DB_COMB_OUT, l0, DB_DATA_C);
        connect(d0, DB_CARRY_OUT, l1, DB_CARRY_IN);
        connect(d0, DB_COMB_OUT, l1, DB_DATA_A);
        connect(l0, DB_COMB_OUT, r0, DB_REGIN);
        connect(l1, DB_COMB_OUT, r1, DB_REGIN);
        // Closes the path l0 -> r0 -> l1, so l1 has a register among its drivers. Whether that
        // register shows up as a source depends on r0 being a member of the same cluster.
        connect(r0, DB_REG_OUT, l1, DB_DATA_B);
        api = compile.build();
    }
};

// ---------------------------------------------------------------------------
// Clusters and their sources
// ---------------------------------------------------------------------------

TEST(RuveClusterMap, SourcesAreCountedPerDriverAndOutputType) {
    NETLIST n;
    ASSERT_NE(n.api, nullptr);
    MSG_CAPTURE capture;
    RUVE_CLUSTER_MAP_CLUSTER cluster(5);
    EXPECT_TRUE(cluster.add_node(n.l0, 0));
    // l0 reads d0 on DB_DATA_A and DB_DATA_B and d1 on DB_DATA_C, which gives one record with 2
    // connections and one with 1.
    EXPECT_EQ(sources_of(cluster), (LINES{record(n.d0, 8, 2), record(n.d1, 8, 1)}));
    EXPECT_FALSE(cluster.add_node(n.l0, 3));  // a member already: nothing changes
    // The refused second add asked for ALE 3. The member keeps ALE 0, and its inputs are not
    // counted again, which would have given 4 and 2.
    EXPECT_EQ(cluster.get_ale_id_of_node(n.l0->get_id()), 0);
    EXPECT_EQ(sources_of(cluster), (LINES{record(n.d0, 8, 2), record(n.d1, 8, 1)}));

    // The register l0 drives brings no record; l1 is fed by d0 through two
    // output types (two records, in port order) and by r0, a member.
    EXPECT_TRUE(cluster.add_node(n.r0, 0));
    EXPECT_TRUE(cluster.add_node(n.l1, 1));
    // l1 reads d0 once more through DB_COMB_OUT, so that record goes from 2 to 3, and once through
    // DB_CARRY_OUT, which opens a record of its own with 1.
    EXPECT_EQ(sources_of(cluster), (LINES{record(n.d0, 0, 1), record(n.d0, 8, 3), record(n.d1, 8, 1)}));
    EXPECT_EQ(cluster.number_of_nodes(), 3);
    EXPECT_EQ(cluster.number_of_sources(), 3);
    EXPECT_EQ(cluster.number_of_nodes_comb(), 2);
    EXPECT_EQ(cluster.number_of_nodes_ff(), 1);
    EXPECT_TRUE(cluster.does_oterm_feed_cluster(n.d1->get_output_term_by_type(DB_COMB_OUT)));
    // r0 does drive l1 inside the cluster, but as r0 is itself a member its output is no source.
    // Only drivers outside the cluster count as feeding it.
    EXPECT_FALSE(cluster.does_oterm_feed_cluster(n.r0->get_output_term_by_type(DB_REG_OUT)));

    // Adding a driver of members drops the records of its outputs.
    EXPECT_TRUE(cluster.add_node(n.d0, 2));
    // Both records of d0, the carry one with 1 and the combinational one with 3, go in one step
    // whatever their counts. d0 has no connected inputs of its own, so nothing is added in
    // exchange.
    EXPECT_EQ(sources_of(cluster), LINES{record(n.d1, 8, 1)});

    // Removing uncounts the member's inputs; internal drivers do not come back.
    EXPECT_TRUE(cluster.remove_node(n.l0));
    EXPECT_FALSE(cluster.remove_node(n.l0));
    // Taking out l0 lowers d1 from 1 to 0, and a record at 0 is erased. l0 now lies outside and
    // still drives the member r0, yet it gets no record.
    EXPECT_TRUE(sources_of(cluster).empty());
    // The ids do not come back in the order of adding: r0 was added before l1, and l1 before d0.
    EXPECT_EQ(cluster.get_vector_of_node_ids(), (std::vector<int>{n.d0->get_id(), n.l1->get_id(), n.r0->get_id()}));
    EXPECT_TRUE(capture.internal_errors().empty());
}

// Checks that a source built by the caller is matched to the cluster's records by driver id and
// output type, not by address. Each removal takes off a single connection, and the record
// disappears with the last one. Asking whether a source feeds a node looks at the wiring alone,
// without regard to membership. The null cases come last, after the check that the valid calls
// reported nothing.
TEST(RuveClusterMap, RemovingSourcesAndFeedingNodes) {
    NETLIST n;
    ASSERT_NE(n.api, nullptr);
    MSG_CAPTURE capture;
    RUVE_CLUSTER_MAP_CLUSTER cluster(1);
    cluster.add_node(n.l0, 0);
    RUVE_CLUSTER_MAP_SOURCE d0(n.d0->get_output_term_by_type(DB_COMB_OUT));
    // The second way to build a source, from an id and an output type. It differs from d0 only in
    // the type, so it must not match the DB_COMB_OUT record.
    RUVE_CLUSTER_MAP_SOURCE d0_carry(n.d0->get_id(), DB_CARRY_OUT);
    EXPECT_EQ(d0.get_connections(), 1);
    EXPECT_TRUE(cluster.does_source_feed_node(&d0, n.l0));
    EXPECT_FALSE(cluster.does_source_feed_node(&d0_carry, n.l0));
    // l1 was never added to this cluster. The answer is still true because d0 drives its
    // DB_CARRY_IN.
    EXPECT_TRUE(cluster.does_source_feed_node(&d0_carry, n.l1));
    // The local object carries a count of 1 while the cluster's record stands at 2. The cluster
    // lowers its own record, so a second call is needed before the record is gone.
    EXPECT_TRUE(cluster.remove_source(&d0));  // 2 -> 1
    EXPECT_EQ(sources_of(cluster), (LINES{record(n.d0, 8, 1), record(n.d1, 8, 1)}));
    EXPECT_TRUE(cluster.remove_source(&d0));  // removed
    EXPECT_FALSE(cluster.remove_source(&d0));
    // No member reads the carry output, so the cluster never had a record for it. That is answered
    // with false and not reported as an error.
    EXPECT_FALSE(cluster.remove_source(&d0_carry));
    EXPECT_EQ(sources_of(cluster), LINES{record(n.d1, 8, 1)});
    EXPECT_TRUE(capture.internal_errors().empty());
    // A null output term is reported from the constructor itself, before the object is used for
    // anything.
    RUVE_CLUSTER_MAP_SOURCE none(nullptr);
    EXPECT_FALSE(cluster.remove_source(nullptr));
    EXPECT_EQ(capture.internal_error_count("oterm"), 1);
    EXPECT_EQ(capture.internal_error_count("source"), 1);
}

TEST(RuveClusterMap, RecordText) {
    MSG_CAPTURE capture;
    const RUVE_CLUSTER_MAP_SOURCE source(12, DB_COMB_OUT);
    EXPECT_EQ(source.to_string(0), "(12 - 8)");
    EXPECT_EQ(source.to_string(3), "   (12 - 8)");
    // 99 is the largest indent accepted. The record text "(12 - 8)" is 8 characters long, so the
    // total is 107.
    EXPECT_EQ(source.to_string(99).size(), 99u + 8u);
    EXPECT_TRUE(capture.internal_errors().empty());
    // 100 and -1 lie just outside the accepted range of 0 to 99. Each reports the same check once,
    // hence the count of 2.
    source.to_string(100);
    source.to_string(-1);
    EXPECT_EQ(capture.internal_error_count("spaces >= 0 && spaces < 100"), 2);
    EXPECT_TRUE(source == RUVE_CLUSTER_MAP_SOURCE(12, DB_COMB_OUT));
    EXPECT_FALSE(source == RUVE_CLUSTER_MAP_SOURCE(12, DB_CARRY_OUT));
}

TEST(RuveClusterMap, MembershipAlesAndCompanions) {
    NETLIST n;
    ASSERT_NE(n.api, nullptr);
    MSG_CAPTURE capture;
    RUVE_CLUSTER_MAP map(n.api);
    map.add_node_to_cluster(n.l0, 7, 0);
    map.add_node_to_cluster(n.r0, 7, 0);
    // An ALE id of -1 places the atom in the cluster without an ALE. l1 and r1 share that value
    // but are not treated as sharing an ALE.
    map.add_node_to_cluster(n.l1, 7, -1);
    map.add_node_to_cluster(n.r1, 7, -1);
    map.add_node_to_cluster(n.d0, 3, 4);
    EXPECT_EQ(map.get_cluster_of_node(n.l0), 7);
    EXPECT_EQ(map.get_cluster_of_node(n.d1), -1);
    EXPECT_TRUE(map.are_nodes_in_same_cluster(n.l0, n.r1));
    EXPECT_FALSE(map.are_nodes_in_same_cluster(n.l0, n.d0));
    // An atom without a cluster is not in the same cluster even as itself. Two lookups that both
    // give -1 must not pass for a match.
    EXPECT_FALSE(map.are_nodes_in_same_cluster(n.d1, n.d1));
    EXPECT_EQ(map.get_ale_id_of_node(n.d0), 4);
    EXPECT_EQ(map.get_ale_id_of_node(n.d1->get_id()), -1);
    EXPECT_EQ(map.get_cluster_size(7), 4);
    EXPECT_EQ(map.get_vector_of_node_ids_in_cluster(3), std::vector<int>{n.d0->get_id()});
    ASSERT_EQ(map.get_vector_of_clusters().size(), 2u);
    // Clusters are listed by ascending id and not by creation: cluster 7 was made first, but
    // cluster 3 comes at index 0.
    EXPECT_EQ(map.get_vector_of_clusters()[0]->get_id(), 3);
    EXPECT_TRUE(map.does_oterm_feed_cluster(n.d1->get_output_term_by_type(DB_COMB_OUT), 7));

    // ALE companions: the other member of the ALE; an ALE id of -1 has none.
    EXPECT_EQ(map.get_companion_node(n.l0->get_id(), false), n.r0->get_id());
    EXPECT_EQ(map.get_companion_node(n.r0->get_id(), false), n.l0->get_id());
    EXPECT_EQ(map.get_companion_node(n.l1->get_id(), false), -1);
    // d0 has a real ALE, 4, but is alone in it. d1 in the next check is in no cluster at all. Both
    // cases give -1 without a report.
    EXPECT_EQ(map.get_companion_node(n.d0->get_id(), false), -1);
    EXPECT_EQ(map.get_companion_node(n.d1->get_id(), false), -1);

    // Forced pairs in either argument order; the clusters do not count.
    EXPECT_EQ(map.get_companion_node(n.l0->get_id(), true), -1);
    map.force_packing(n.r1, n.l0);
    map.force_packing(n.l1, n.r0);
    EXPECT_EQ(map.get_companion_node(n.l0->get_id(), true), n.r1->get_id());
    EXPECT_EQ(map.get_companion_node(n.r1->get_id(), true), n.l0->get_id());
    EXPECT_EQ(map.get_companion_node(n.r0->get_id(), true), n.l1->get_id());
    EXPECT_EQ(map.get_companion_node(n.l1->get_id(), true), n.r0->get_id());
    EXPECT_EQ(map.get_companion_node(n.d0->get_id(), true), -1);
    EXPECT_TRUE(capture.internal_errors().empty());

    // Pairing a LUT twice, or two cells of one kind, is reported.
    map.force_packing(n.l0, n.r0);
    EXPECT_EQ(capture.internal_error_count(
                  "m_ff_to_lut_register_packing_map.find(ff_id) == m_ff_to_lut_register_packing_map.end()"),
              1);
    EXPECT_EQ(capture.internal_error_count(
                  "m_lut_to_ff_register_packing_map.find(lut_id) == m_lut_to_ff_register_packing_map.end()"),
              1);
    // The kind of the first atom decides what the second must be. With a LUT first the register
    // check fails, with a register first the LUT check fails, and a null first atom is reported
    // before either.
    map.force_packing(n.l0, n.l1);
    map.force_packing(n.r0, n.r1);
    map.force_packing(nullptr, n.r1);
    EXPECT_EQ(capture.internal_error_count("node_2->is_lcell_ff()"), 1);
    EXPECT_EQ(capture.internal_error_count("node_2->is_lcell_comb()"), 1);
    EXPECT_EQ(capture.internal_error_count("node_1"), 1);
}

TEST(RuveClusterMap, RemovingAnAtomAndMissingClusters) {
    NETLIST n;
    ASSERT_NE(n.api, nullptr);
    MSG_CAPTURE capture;
    RUVE_CLUSTER_MAP map(n.api);
    map.add_node_to_cluster(n.l0, 7, 0);
    map.add_node_to_cluster(n.r0, 7, 0);
    EXPECT_TRUE(map.remove_node(n.r0));
    EXPECT_EQ(map.get_cluster_of_node(n.r0), -1);
    // With r0 gone, l0 is the only atom left in ALE 0, so it loses its companion although nothing
    // about l0 itself was changed.
    EXPECT_EQ(map.get_companion_node(n.l0->get_id(), false), -1);
    EXPECT_EQ(map.get_companion_node(n.r0->get_id(), false), -1);
    // A repeated removal and the removal of an atom that was never added both return false without
    // a report, so callers need not check membership first.
    EXPECT_FALSE(map.remove_node(n.r0));
    EXPECT_FALSE(map.remove_node(n.d1));
    EXPECT_EQ(map.get_cluster_size(7), 1);
    EXPECT_TRUE(capture.internal_errors().empty());

    // A cluster id that does not exist answers the neutral value.
    EXPECT_EQ(map.get_cluster_size(8), 0);
    EXPECT_TRUE(map.get_vector_of_node_ids_in_cluster(8).empty());
    EXPECT_FALSE(map.does_oterm_feed_cluster(n.d0->get_output_term_by_type(DB_COMB_OUT), 8));
    EXPECT_EQ(map.get_ale_id_of_node(n.r0), -1);  // mapped to -1: no such cluster
    // One report for each of the four queries above. An atom that was never added does not report
    // on an ALE query, whereas the removed r0 does, since its entry remains with cluster -1.
    EXPECT_EQ(capture.internal_error_count("m_clusters.find(cluster_id) != m_clusters.end()"), 4);
    map.add_node_to_cluster(nullptr, 7, 0);
    EXPECT_EQ(capture.internal_error_count("node"), 1);
}

TEST(RuveClusterMap, DeepCopyAndRelease) {
    // Taken before the netlist exists, because its API holds a cluster map of its own. The inner
    // block destroys the netlist and both maps before the count is taken again.
    const long before = cluster_map_allocations();
    {
        NETLIST n;
        ASSERT_NE(n.api, nullptr);
        MSG_CAPTURE capture;
        RUVE_CLUSTER_MAP* original = mem_new_wrapper<RUVE_CLUSTER_MAP>(__FILE__, n.api);
        original->add_node_to_cluster(n.l0, 1, 0);
        original->force_packing(n.l0, n.r0);
        RUVE_CLUSTER_MAP* copy = mem_new_wrapper<RUVE_CLUSTER_MAP>(__FILE__, *original);
        copy->add_node_to_cluster(n.l1, 1, 1);
        copy->add_node_to_cluster(n.d1, 2, 0);
        copy->force_packing(n.l1, n.r1);
        // The copy now has l1 in cluster 1, a new cluster 2 and a second forced pair. Had the copy
        // shared any of this with the original, the checks on the original would see 2 members, 2
        // clusters or a companion for l1.
        EXPECT_EQ(original->get_cluster_size(1), 1);
        EXPECT_EQ(original->get_vector_of_clusters().size(), 1u);
        EXPECT_EQ(sources_of(*original->get_vector_of_clusters()[0]), (LINES{record(n.d0, 8, 2), record(n.d1, 8, 1)}));
        EXPECT_EQ(original->get_companion_node(n.l1->get_id(), true), -1);
        EXPECT_EQ(copy->get_cluster_size(1), 2);
        EXPECT_EQ(copy->get_companion_node(n.r0->get_id(), true), n.l0->get_id());
        // The original goes first on purpose. The checks that follow read the copy's members and
        // source records, which must not depend on it.
        mem_delete_wrapper(original);
        EXPECT_EQ(copy->get_cluster_size(1), 2);
        // Cluster 1 of the copy holds l0 and l1. r0 is not a member here, so its output to l1
        // counts as an outside source. d1 sits in cluster 2, which is still outside cluster 1, and
        // keeps its record.
        EXPECT_EQ(sources_of(*copy->get_vector_of_clusters()[0]),
                  (LINES{record(n.d0, 0, 1), record(n.d0, 8, 3), record(n.d1, 8, 1), record(n.r0, 9, 1)}));
        copy->remove_node(n.l0);
        copy->free();
        EXPECT_TRUE(copy->get_vector_of_clusters().empty());
        EXPECT_EQ(copy->get_cluster_of_node(n.l1), -1);
        EXPECT_EQ(copy->get_companion_node(n.l1->get_id(), true), n.r1->get_id());  // forced pairs stay
        // The map can be used again after free(). This also leaves a cluster behind for the
        // destructor to release, which the final allocation count covers.
        copy->add_node_to_cluster(n.l0, 4, 0);
        mem_delete_wrapper(copy);
        EXPECT_TRUE(capture.internal_errors().empty());
    }
    EXPECT_EQ(cluster_map_allocations(), before);
}

// The whole content of a map as text: its dump, and every atom's cluster,
// ALE and forced companion.
std::string content_of(const RUVE_CLUSTER_MAP& map, const NETLIST& n, const char* file) {
    map.dump(file);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    // The dump shows neither forced pairs nor connection counts; the pairs are added here. An atom
    // 5 in cluster 1, ALE 0, forced with atom 9 gives "5:1/0/9", and one that is unmapped and
    // unpaired gives "5:-1/-1/-1".
    for (CDB_ATOM_NODE* node : {n.d0, n.d1, n.l0, n.l1, n.r0, n.r1})
        text << node->get_id() << ":" << map.get_cluster_of_node(node) << "/" << map.get_ale_id_of_node(node) << "/"
             << map.get_companion_node(node->get_id(), true) << "\n";
    return text.str();
}

// Assigning a map over another, whatever the target held, leaves what a copy
// of the source holds, and frees what it no longer needs.
TEST(RuveClusterMap, AssignEqualsCopy) {
    enum TARGET { EMPTY, SAME, SUPERSET, OTHER_SOURCES, DISJOINT, SOURCE_EMPTY };
    const long before = cluster_map_allocations();
    for (TARGET target : {EMPTY, SAME, SUPERSET, OTHER_SOURCES, DISJOINT, SOURCE_EMPTY}) {
        SCOPED_TRACE(static_cast<int>(target));
        NETLIST n;
        ASSERT_NE(n.api, nullptr);
        MSG_CAPTURE capture;
        // content_of writes its files under relative names, so the test moves to a temporary
        // directory first.
        ruve_test::SCOPED_TEMP_CWD cwd;
        ASSERT_TRUE(cwd.ok());
        RUVE_CLUSTER_MAP source(n.api);
        if (target != SOURCE_EMPTY) {
            source.add_node_to_cluster(n.l0, 1, 0);
            source.add_node_to_cluster(n.r0, 1, 0);
            source.add_node_to_cluster(n.l1, 3, 1);
            source.force_packing(n.l1, n.r1);
        }
        RUVE_CLUSTER_MAP* map = mem_new_wrapper<RUVE_CLUSTER_MAP>(__FILE__, n.api);
        switch (target) {
            case SAME:
                // The target gets the source's content here and again in the common assignment
                // below, so the second one finds nothing to change.
                map->assign(source);
                break;
            case SUPERSET:  // more atoms, more sources and a cluster more
                map->add_node_to_cluster(n.l0, 1, 0);
                // As a member, d1 has no source record in the target's cluster 1. In the source it
                // is outside and feeds l0, so the assignment must bring that record back as well
                // as drop the member. Clusters 2 and 4 have no counterpart and must go.
                map->add_node_to_cluster(n.d1, 1, 2);
                map->add_node_to_cluster(n.r1, 2, 0);
                map->add_node_to_cluster(n.l1, 3, 1);
                map->add_node_to_cluster(n.d0, 4, 0);
                break;
            case OTHER_SOURCES:  // same ids, other members and ALEs
                // l1 and r0 sit in the opposite clusters to the source, so the ids 1 and 3 match
                // while the contents do not. The forced pair of l0 and r0 must give way to that of
                // l1 and r1.
                map->add_node_to_cluster(n.l1, 1, 2);
                map->add_node_to_cluster(n.r0, 3, 0);
                map->force_packing(n.l0, n.r0);
                break;
            case DISJOINT:
            case SOURCE_EMPTY:
                // Cluster ids 0, 2 and 5 do not occur in the source, which has 1 and 3 or none.
                // Nothing can be reused, and with an empty source the assignment has to clear the
                // target.
                map->add_node_to_cluster(n.d0, 0, 0);
                map->add_node_to_cluster(n.d1, 2, 0);
                map->add_node_to_cluster(n.r1, 5, 1);
                break;
            case EMPTY:
                break;
        }
        map->assign(source);
        RUVE_CLUSTER_MAP copy(source);
        // The texts are taken before l0 is removed below. Afterwards the ALE query for l0 would
        // report an error and spoil the check for none.
        EXPECT_EQ(content_of(*map, n, "assigned.txt"), content_of(copy, n, "copied.txt"));
        // Edits after the assignment stay in the target.
        map->remove_node(n.l0);
        EXPECT_EQ(source.get_cluster_of_node(n.l0), target == SOURCE_EMPTY ? -1 : 1);
        mem_delete_wrapper(map);
        EXPECT_TRUE(capture.internal_errors().empty());
    }
    EXPECT_EQ(cluster_map_allocations(), before);
}

// A copy (or an assignment) and its source never see each other's later
// changes, whichever of the two changes, by any change of the map; the
// cluster objects of the unchanged one stay where they were.
TEST(RuveClusterMap, CopiesKeepTheirContentWhenEitherSideChanges) {
    enum EDIT { ADD, ADD_TO_NEW_CLUSTER, REMOVE, REMOVE_UNMAPPED, FORCE, FREE };
    enum HOW { COPY, ASSIGN };
    const long before = cluster_map_allocations();
    for (HOW how : {COPY, ASSIGN})
        for (bool edit_source : {true, false})
            for (EDIT edit : {ADD, ADD_TO_NEW_CLUSTER, REMOVE, REMOVE_UNMAPPED, FORCE, FREE}) {
                SCOPED_TRACE(std::to_string(how) + (edit_source ? " source " : " copy ") + std::to_string(edit));
                NETLIST n;
                ASSERT_NE(n.api, nullptr);
                MSG_CAPTURE capture;
                ruve_test::SCOPED_TEMP_CWD cwd;
                ASSERT_TRUE(cwd.ok());
                RUVE_CLUSTER_MAP* source = mem_new_wrapper<RUVE_CLUSTER_MAP>(__FILE__, n.api);
                source->add_node_to_cluster(n.l0, 1, 0);
                source->add_node_to_cluster(n.r0, 1, 0);
                source->add_node_to_cluster(n.l1, 3, 1);
                source->force_packing(n.l0, n.r0);
                RUVE_CLUSTER_MAP* copy = nullptr;
                if (how == COPY) {
                    copy = mem_new_wrapper<RUVE_CLUSTER_MAP>(__FILE__, *source);
                } else {
                    copy = mem_new_wrapper<RUVE_CLUSTER_MAP>(__FILE__, n.api);
                    // Gives the target a cluster the source lacks, so the assignment has to
                    // replace something and does not merely fill an empty map.
                    copy->add_node_to_cluster(n.d1, 2, 0);
                    copy->assign(*source);
                }
                const std::string content = content_of(*source, n, "before.txt");
                ASSERT_EQ(content_of(*copy, n, "copy.txt"), content);

                RUVE_CLUSTER_MAP* edited = edit_source ? source : copy;
                RUVE_CLUSTER_MAP* other = edit_source ? copy : source;
                // These are the addresses of the cluster objects before the edit. The later
                // comparison of the two vectors is by pointer, so it fails if the untouched map
                // rebuilt its clusters, even with equal content.
                const std::vector<const RUVE_CLUSTER_MAP_CLUSTER*> other_clusters = other->get_vector_of_clusters();
                switch (edit) {
                    case ADD: edited->add_node_to_cluster(n.d0, 1, 2); break;
                    case ADD_TO_NEW_CLUSTER: edited->add_node_to_cluster(n.d0, 9, 0); break;
                    case REMOVE: EXPECT_TRUE(edited->remove_node(n.l0)); break;
                    case REMOVE_UNMAPPED: EXPECT_FALSE(edited->remove_node(n.d0)); break;
                    case FORCE: edited->force_packing(n.l1, n.r1); break;
                    case FREE: edited->free(); break;
                }
                EXPECT_EQ(content_of(*other, n, "other.txt"), content);
                EXPECT_EQ(other->get_vector_of_clusters(), other_clusters);
                // The text may stay equal only when the removed atom was not in the map. This
                // guards against an edit that does nothing, which would let the check on the other
                // map pass without proving anything.
                EXPECT_EQ(content_of(*edited, n, "edited.txt") == content, edit == REMOVE_UNMAPPED);
                switch (edit) {
                    case ADD: EXPECT_EQ(edited->get_cluster_size(1), 3); break;
                    case ADD_TO_NEW_CLUSTER: EXPECT_EQ(edited->get_cluster_of_node(n.d0), 9); break;
                    case REMOVE:
                        EXPECT_EQ(edited->get_cluster_of_node(n.l0), -1);
                        // Cluster 1 held l0 and r0, so one member is left and the cluster itself
                        // remains.
                        EXPECT_EQ(edited->get_cluster_size(1), 1);
                        break;
                    case REMOVE_UNMAPPED: break;
                    case FORCE: EXPECT_EQ(edited->get_companion_node(n.r1->get_id(), true), n.l1->get_id()); break;
                    case FREE:
                        EXPECT_TRUE(edited->get_vector_of_clusters().empty());
                        // The pair of l0 and r0 was forced before the copy was made. It survives
                        // free(), which clears clusters and memberships only.
                        EXPECT_EQ(edited->get_companion_node(n.r0->get_id(), true), n.l0->get_id());
                        break;
                }
                // Either one may go first; what is left stays intact.
                mem_delete_wrapper(edited);
                EXPECT_EQ(content_of(*other, n, "left.txt"), content);
                mem_delete_wrapper(other);
                // Only the ALE query of the removed atom (mapped to cluster -1)
                // of the edited map's content reports.
                EXPECT_EQ(capture.internal_errors().size(), edit == REMOVE ? 1u : 0u);
            }
    EXPECT_EQ(cluster_map_allocations(), before);
}

TEST(RuveClusterMap, PrintAndDump) {
    NETLIST n;
    ASSERT_NE(n.api, nullptr);
    MSG_CAPTURE capture;
    RUVE_CLUSTER_MAP map(n.api);
    map.add_node_to_cluster(n.l0, 7, 0);
    map.add_node_to_cluster(n.r0, 7, 0);
    map.add_node_to_cluster(n.d1, 2, -1);
    const std::string l0 = std::to_string(n.l0->get_id()), r0 = std::to_string(n.r0->get_id());
    const std::string d0 = std::to_string(n.d0->get_id()), d1 = std::to_string(n.d1->get_id());
    const std::string cluster_7 =
        " ---------------\n - CLUSTER: 7 - (COMB: 1 - FF: 1) \n ---------------\n"
        " ---------\n - NODES -\n ---------\n"
        "   " + l0 + " (COMB) (ale_id: 0) \n   " + r0 + " (FF) (ale_id: 0) \n"
        " -----------\n - SOURCES -\n -----------\n"
        "   (" + d0 + " - 8)\n   (" + d1 + " - 8)\n";
    ruve_test::SCOPED_TEMP_CWD cwd;
    ASSERT_TRUE(cwd.ok());
    map.dump("clusters.txt");
    std::ifstream in("clusters.txt");
    std::stringstream text;
    text << in.rdbuf();
    // Only the tail is compared, because the dump goes by ascending cluster id and cluster 7
    // therefore comes after cluster 2.
    EXPECT_EQ(text.str().substr(text.str().size() - cluster_7.size()), cluster_7);
    // The first line is a space, 15 dashes and a line break, 17 characters, so the heading of
    // cluster 2 must start at offset 17. Its atom d1 is a LUT with no connected inputs.
    EXPECT_EQ(text.str().find(" - CLUSTER: 2 - (COMB: 1 - FF: 0) \n"), 17u);

    TRACE_CAPTURE trace;
    // With a null file the text goes to the trace output. Index 1 is cluster 7, after cluster 2,
    // and the captured lines lack the trailing space that the dumped ones have.
    map.get_vector_of_clusters()[1]->print(nullptr);
    const LINES expected = {" ---------------", " - CLUSTER: 7 - (COMB: 1 - FF: 1)", " ---------------", " ---------",
                            " - NODES -",        " ---------",         "   " + l0 + " (COMB) (ale_id: 0)",
                            "   " + r0 + " (FF) (ale_id: 0)", " -----------", " - SOURCES -", " -----------",
                            "   (" + d0 + " - 8)", "   (" + d1 + " - 8)"};
    EXPECT_EQ(trace.lines(), expected);
    EXPECT_TRUE(capture.internal_errors().empty());
    // The folder does not exist, so the file cannot be opened. That is reported once, after the
    // check that everything before it was silent.
    map.dump("no_such_folder/clusters.txt");
    EXPECT_EQ(capture.internal_error_count("fp"), 1);
}

// ---------------------------------------------------------------------------
// The expert's host hints
// ---------------------------------------------------------------------------

TEST(RuveExpertHints, ClusterHints) {
    NETLIST n;
    ASSERT_NE(n.api, nullptr);
    RUVE_EXPERT* expert = n.api->get_fsyn_expert();
    MSG_CAPTURE capture;
    const int l0 = n.l0->get_id(), r0 = n.r0->get_id();
    expert->set_atom_preferred_cluster(l0, 7, 0);
    expert->set_atom_preferred_cluster(r0, 7, 0);
    EXPECT_EQ(expert->get_atom_preferred_cluster(l0), 7);
    // The companion is the forced partner, not the ALE partner.
    EXPECT_EQ(expert->get_clustered_companion_node(l0), -1);
    // The pair is set on the API's own map and is seen through the expert at once, since the
    // expert's cluster hints work on that same map.
    n.api->get_fsyn_cluster_map()->force_packing(n.r1, n.l0);
    EXPECT_EQ(expert->get_clustered_companion_node(l0), n.r1->get_id());
    EXPECT_EQ(expert->get_clustered_companion_node(n.r1->get_id()), l0);
    // The reset removes the forced pairs too, unlike free() on the map, which keeps them.
    expert->reset_fsyn_cluster_map();
    EXPECT_EQ(expert->get_atom_preferred_cluster(l0), -1);
    EXPECT_EQ(expert->get_clustered_companion_node(l0), -1);
    EXPECT_TRUE(capture.internal_errors().empty());

    // Without a cluster map only the companion query reports it.
    mem_delete_wrapper(n.api->m_fsyn_cluster_map);
    // The pointer must be cleared after the delete, because the expert's calls below detect the
    // absent map by it being null.
    n.api->m_fsyn_cluster_map = nullptr;
    expert->set_atom_preferred_cluster(l0, 7, 0);
    EXPECT_EQ(expert->get_atom_preferred_cluster(l0), -1);
    EXPECT_TRUE(capture.internal_errors().empty());
    EXPECT_EQ(expert->get_clustered_companion_node(l0), -1);
    EXPECT_EQ(capture.internal_error_count("cluster_map"), 1);
    EXPECT_EQ(capture.internal_errors().size(), 1u);
    // Puts a cluster map back, so that the API is torn down with one in place, as it was built.
    n.api->init_cluster_map();
}

TEST(RuveExpertHints, LocationHints) {
    NETLIST n;
    ASSERT_NE(n.api, nullptr);
    RUVE_EXPERT* expert = n.api->get_fsyn_expert();
    MSG_CAPTURE capture;
    const int l0 = n.l0->get_id();
    // The start values are 0, so finding -1 after the failed query shows that it writes all four
    // outputs even when it returns false.
    int x = 0, y = 0, sub = 0, saved = 0;

    // Without a chip map: each hint reports it and does nothing.
    ASSERT_EQ(n.api->get_fsyn_chip_map(), nullptr);
    expert->set_atoms_preferred_location(l0, 1, 2, 3, 4);
    expert->reset_fsyn_chip_map();
    EXPECT_FALSE(expert->get_atoms_preferred_location(l0, &x, &y, &sub, &saved));
    EXPECT_EQ(std::vector<int>({x, y, sub, saved}), std::vector<int>({-1, -1, -1, -1}));
    EXPECT_EQ(capture.internal_error_count("chip_map"), 3);
    EXPECT_EQ(capture.internal_errors().size(), 3u);

    n.api->init_chip_map(0);
    expert->set_atoms_preferred_location(l0, 1, 2, 3, 4);
    expert->set_atoms_preferred_location(l0, 5, 6, 7, 8);  // the second replaces the first
    EXPECT_TRUE(expert->get_atoms_preferred_location(l0, &x, &y, &sub, &saved));
    EXPECT_EQ(std::vector<int>({x, y, sub, saved}), std::vector<int>({5, 6, 7, 8}));
    // An atom has one preferred location. The second hint must also take it out of the node list
    // at (1, 2), not just store (5, 6) for the atom.
    EXPECT_EQ(n.api->get_fsyn_chip_map()->get_vector_of_node_ids_at_location(ruve_test::loc(1, 2)),
              std::vector<int>{});
    expert->reset_fsyn_chip_map();
    // The chip map still exists after the reset, only without locations, so this returns false
    // with no report. Compare the first query above, where the missing map was reported.
    EXPECT_FALSE(expert->get_atoms_preferred_location(l0, &x, &y, &sub, &saved));
    EXPECT_EQ(x, -1);
    EXPECT_FALSE(expert->get_atoms_preferred_location(-1, &x, &y, &sub, &saved));
    EXPECT_FALSE(expert->get_atoms_preferred_location(l0, &x, &y, nullptr, &saved));
    EXPECT_EQ(capture.internal_error_count("node_id != RUVE_OPEN"), 1);
    EXPECT_EQ(capture.internal_error_count("x_loc_ptr && y_loc_ptr && sub_loc_ptr && saved_info_index_ptr"), 1);
    // Three reports from the calls without a chip map, one for the node id -1 and one for the null
    // output pointer make 5. The ordinary calls in between added none.
    EXPECT_EQ(capture.internal_errors().size(), 5u);
}

}  // namespace
