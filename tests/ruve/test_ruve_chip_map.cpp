// The chip map: location ids, recording and moving atoms, LAB counts, ALE
// partners after and before placement, copies, resets, dumps, and the
// neutral answers of a map without maps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_expert.h"
#include "suite/cdb/cdb.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_place_test_support.h"
#include "tests/ruve/ruve_test_support.h"

namespace {

using ruve_test::COMPILE;
using ruve_test::connect;
using ruve_test::loc;
using ruve_test::same_loc;
using ruve_test::SCOPED_FLOW;
using ruve_test::TRACE_CAPTURE;

int count_lines(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

TEST(RuveChipMapGrid, LocationIdsConvertBothWays) {
    COMPILE compile(12);
    RUVE_API* api = compile.build();
    ASSERT_NE(api, nullptr);
    MSG_CAPTURE capture;
    RUVE_CHIP_MAP map(api, 5, 10);
    EXPECT_EQ(map.convert_location_to_location_id(loc(3, 7, 4, 9)), 37);
    EXPECT_TRUE(same_loc(map.convert_location_id_to_location(37), loc(3, 7, -1, -1)));
    EXPECT_TRUE(same_loc(map.convert_location_id_to_location(0), loc(0, 0)));
    EXPECT_TRUE(same_loc(map.convert_location_id_to_location(49), loc(4, 9)));
    const struct {
        int x, y;
        bool inside;
    } cases[] = {{0, 0, true}, {4, 9, true}, {5, 0, false}, {0, 10, false}, {-1, 3, false}, {2, -1, false}};
    for (const auto& c : cases) EXPECT_EQ(map.verify_location(loc(c.x, c.y, 99)), c.inside) << c.x << "," << c.y;
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveChipMapGrid, RecordingMovingAndReading) {
    COMPILE compile(12);
    std::vector<CDB_ATOM_NODE*> combs = compile.add_combs(3);
    std::vector<CDB_ATOM_NODE*> ffs = compile.add_ffs(2);
    RUVE_API* api = compile.build();
    ASSERT_NE(api, nullptr);
    MSG_CAPTURE capture;
    TRACE_CAPTURE trace;
    RUVE_CHIP_MAP map(api, 8, 6);
    const int a = combs[0]->get_id(), b = combs[1]->get_id(), c = combs[2]->get_id();
    const int r = ffs[0]->get_id(), s = ffs[1]->get_id();

    // Recording twice leaves the atom only in the second LAB; the first LAB's
    // table stays, empty, and is not in use.
    map.set_node_location(a, loc(1, 1, 0, 7));
    map.set_node_location(a, loc(2, 3, 4, 8));
    EXPECT_TRUE(map.get_vector_of_node_ids_at_location(loc(1, 1)).empty());
    EXPECT_EQ(map.get_vector_of_node_ids_at_location(loc(2, 3)), std::vector<int>{a});
    EXPECT_EQ(map.get_number_labs_in_use(), 1);

    // Two atoms at one sub-location are both kept; the smaller id is found.
    map.set_node_location(c, loc(2, 3, 1));
    map.set_node_location(b, loc(2, 3, 1));
    map.set_node_location(r, loc(2, 3, 5));
    map.set_node_location(s, loc(4, 4, 0));
    EXPECT_EQ(map.get_node_id_at_specific_location(loc(2, 3, 1)), std::min(b, c));
    EXPECT_EQ(map.get_node_id_at_specific_location(loc(2, 3, 2)), -1);
    EXPECT_EQ(map.get_node_id_at_specific_location(loc(0, 0, 0)), -1);  // no LAB table
    EXPECT_EQ(map.get_number_of_nodes_at_location(loc(2, 3, 9)), 4);
    EXPECT_EQ(map.get_number_of_comb_nodes_at_location(loc(2, 3)), 3);
    EXPECT_EQ(map.get_number_of_ff_nodes_at_location(loc(2, 3)), 1);
    EXPECT_EQ(map.get_number_of_ff_nodes_at_location(loc(4, 4)), 1);
    EXPECT_EQ(map.get_number_of_nodes_at_location(loc(5, 5)), 0);
    EXPECT_EQ(map.get_number_labs_in_use(), 2);

    // The reference atom's complete record, sub-location and index included.
    map.set_node_location_as_same(s, a);
    RUVE_LOC got;
    EXPECT_TRUE(map.get_node_location(s, &got));
    EXPECT_TRUE(same_loc(got, loc(2, 3, 4, 8)));
    EXPECT_EQ(map.get_number_labs_in_use(), 1);
    EXPECT_TRUE(capture.internal_errors().empty());

    // Field-wise forms.
    int x = 0, y = 0, sub = 0, saved = 0;
    EXPECT_TRUE(map.get_node_location(a, &x, &y));
    EXPECT_EQ(std::vector<int>({x, y}), std::vector<int>({2, 3}));
    EXPECT_TRUE(map.get_node_location(a, &x, &y, &sub));
    EXPECT_EQ(sub, 4);
    EXPECT_TRUE(map.get_node_location(a, &x, &y, &sub, &saved));
    EXPECT_EQ(saved, 8);

    // An atom the map does not hold: false, every field -1, a warning line
    // from the field-wise form only.
    got = loc(1, 2, 3, 4);
    EXPECT_FALSE(map.get_node_location(9999, &got));
    EXPECT_TRUE(same_loc(got, RUVE_LOC()));
    EXPECT_FALSE(map.get_node_location(9999, &x, &y, &sub));
    EXPECT_EQ(std::vector<int>({x, y, sub}), std::vector<int>({-1, -1, -1}));
    EXPECT_EQ(count_lines(trace.lines(), "Warning - could not find location for node id 9999"), 1);

    // A reference atom without a location changes nothing.
    map.set_node_location_as_same(a, 9999);
    EXPECT_EQ(capture.internal_error_count("Error - could not find reference node location"), 1);
    EXPECT_TRUE(map.get_node_location(a, &got));
    EXPECT_TRUE(same_loc(got, loc(2, 3, 4, 8)));

    // Sub-location -1 answers at once, with a warning line.
    EXPECT_EQ(map.get_node_id_at_specific_location(loc(2, 3, -1)), -1);
    EXPECT_EQ(count_lines(trace.lines(), "Warning - cannot get node at specific location with invalid sub location"),
              1);

    // Removing answers whether there was a location; the LAB table stays.
    EXPECT_TRUE(map.remove_node_location(a));
    EXPECT_FALSE(map.remove_node_location(a));
    EXPECT_FALSE(map.get_node_location(a, &got));
    EXPECT_EQ(capture.internal_errors().size(), 1u);
}

TEST(RuveChipMapGrid, VectorOfNodeIdsAppends) {
    COMPILE compile(12);
    RUVE_API* api = compile.build();
    ASSERT_NE(api, nullptr);
    MSG_CAPTURE capture;
    RUVE_CHIP_MAP map(api, 4, 4);
    map.set_node_location(30, loc(1, 1));
    map.set_node_location(20, loc(1, 1));
    map.set_node_location(40, loc(2, 2));
    map.remove_node_location(40);  // (2, 2) keeps an empty table
    std::vector<int> ids;
    EXPECT_FALSE(map.get_vector_of_node_ids_at_location(loc(2, 2), &ids));  // empty table
    EXPECT_FALSE(map.get_vector_of_node_ids_at_location(loc(3, 3), &ids));  // no table
    EXPECT_TRUE(ids.empty());
    ids = {7};
    EXPECT_FALSE(map.get_vector_of_node_ids_at_location(loc(3, 3), &ids));
    EXPECT_TRUE(map.get_vector_of_node_ids_at_location(loc(2, 2), &ids));  // holds 7 afterwards
    EXPECT_TRUE(map.get_vector_of_node_ids_at_location(loc(1, 1), &ids));
    EXPECT_EQ(ids, (std::vector<int>{7, 20, 30}));
    EXPECT_TRUE(capture.internal_errors().empty());
    EXPECT_FALSE(map.get_vector_of_node_ids_at_location(loc(1, 1), nullptr));
    EXPECT_EQ(capture.internal_error_count("nodes_in_lab"), 1);
}

TEST(RuveChipMapGrid, CountsOfFamily51AreEveryAtom) {
    COMPILE compile(51);
    std::vector<CDB_ATOM_NODE*> cells = compile.add_combs(3);
    RUVE_API* api = compile.build();
    ASSERT_NE(api, nullptr);
    MSG_CAPTURE capture;
    RUVE_CHIP_MAP map(api, 4, 4);
    for (size_t i = 0; i < cells.size(); ++i) map.set_node_location(cells[i]->get_id(), loc(1, 2, int(i)));
    map.set_node_location(4242, loc(1, 2, 5));  // an id without an atom counts too
    EXPECT_EQ(map.get_number_of_nodes_at_location(loc(1, 2)), 4);
    EXPECT_EQ(map.get_number_of_comb_nodes_at_location(loc(1, 2)), 4);
    EXPECT_EQ(map.get_number_of_ff_nodes_at_location(loc(1, 2)), 4);
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveChipMapGrid, CountOfAnIdWithoutAtomIsReported) {
    COMPILE compile(12);
    std::vector<CDB_ATOM_NODE*> combs = compile.add_combs(1);
    RUVE_API* api = compile.build();
    ASSERT_NE(api, nullptr);
    MSG_CAPTURE capture;
    RUVE_CHIP_MAP map(api, 4, 4);
    map.set_node_location(combs[0]->get_id(), loc(1, 1, 0));
    map.set_node_location(4242, loc(1, 1, 1));
    EXPECT_EQ(map.get_number_of_comb_nodes_at_location(loc(1, 1)), 1);
    EXPECT_EQ(capture.internal_error_count("node"), 1);
    // Outside the grid: reported, and the LAB of the location id is counted.
    EXPECT_EQ(map.get_number_of_nodes_at_location(loc(0, 5)), 2);
    EXPECT_EQ(capture.internal_error_count("verify_location( location )"), 1);
}

// ---------------------------------------------------------------------------
// ALE partners
// ---------------------------------------------------------------------------

// A LAB of family 12 (ALE size 4) whose sub-locations 0 .. 11 each hold one
// logic cell.
struct FULL_LAB {
    COMPILE compile{12};
    std::vector<int> at_sub;  // atom id per sub-location
    RUVE_API* api = nullptr;
    FULL_LAB() {
        std::vector<CDB_ATOM_NODE*> cells = compile.add_combs(6, "lab|c");
        std::vector<CDB_ATOM_NODE*> ffs = compile.add_ffs(6, "lab|r");
        cells.insert(cells.end(), ffs.begin(), ffs.end());
        api = compile.build();
        for (CDB_ATOM_NODE* cell : cells) at_sub.push_back(cell->get_id());
    }
};

TEST(RuveChipMapAle, PartnersAfterPlacementFollowTheTables) {
    FULL_LAB lab;
    ASSERT_NE(lab.api, nullptr);
    MSG_CAPTURE capture;
    TRACE_CAPTURE trace;
    RUVE_CHIP_MAP map(lab.api, 4, 4);
    ASSERT_EQ(map.get_cells_per_ale(), 4);
    for (size_t sub = 0; sub < lab.at_sub.size(); ++sub) map.set_node_location(lab.at_sub[sub], loc(2, 1, int(sub)));
    const struct {
        int sub, lut_sub, ff_sub;
    } cases[] = {{0, 2, 1}, {1, 0, 3}, {2, 0, 3}, {3, 2, 1}, {9, 8, 11}, {4, 6, 5}, {11, 10, 9}};
    for (const auto& c : cases) {
        const int atom = lab.at_sub[size_t(c.sub)];
        EXPECT_EQ(map.get_node_id_of_lut_in_same_ale(atom), lab.at_sub[size_t(c.lut_sub)]) << c.sub;
        EXPECT_EQ(map.get_node_id_of_ff_in_same_ale(atom), lab.at_sub[size_t(c.ff_sub)]) << c.sub;
    }
    const std::vector<std::string> lines = trace.lines();
    EXPECT_EQ(count_lines(lines, "location sub_loc 9 gets ale index 2 and ale subloc 1"), 2);
    EXPECT_EQ(count_lines(lines, "find lut sub loc 0"), 3);  // sub-locations 1, 2 and 9
    EXPECT_EQ(count_lines(lines, "find ff sub loc 3"), 3);   // sub-locations 1, 2 and 9
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveChipMapAle, PartnerQueriesThatCannotBeAnswered) {
    FULL_LAB lab;
    ASSERT_NE(lab.api, nullptr);
    MSG_CAPTURE capture;
    TRACE_CAPTURE trace;
    RUVE_CHIP_MAP map(lab.api, 4, 4);
    map.set_node_location(lab.at_sub[0], loc(1, 1, 0));
    map.set_node_location(lab.at_sub[1], loc(1, 1));  // no sub-location
    // lab.at_sub[3] has no location; the partner sub-location 2 is empty.
    EXPECT_EQ(map.get_node_id_of_lut_in_same_ale(lab.at_sub[0]), -1);
    EXPECT_EQ(map.get_node_id_of_lut_in_same_ale(lab.at_sub[1]), -1);
    EXPECT_EQ(map.get_node_id_of_ff_in_same_ale(lab.at_sub[3]), -1);
    EXPECT_EQ(map.get_node_id_of_lut_in_same_ale(4242), -1);  // no atom
    const std::vector<std::string> lines = trace.lines();
    EXPECT_EQ(count_lines(lines, "Warning - cannot query ale clustering without an exact sublocation for the "
                                 "reference node"),
              1);
    EXPECT_EQ(count_lines(lines, "Warning - cannot query ale clustering without a valid location for the "
                                 "reference node"),
              1);
    EXPECT_EQ(count_lines(lines, "Warning - cannot query ale clustering for non-lcell nodes"), 1);
    EXPECT_EQ(count_lines(lines, "node id at find lut sub loc -1"), 3);
    EXPECT_EQ(count_lines(lines, "node id at find ff sub loc -1"), 1);
    EXPECT_TRUE(capture.internal_errors().empty());

    // A map built while a pre-placement flow ran has no tables: asked after
    // the flow, the query is reported and answers -1.
    std::unique_ptr<RUVE_CHIP_MAP> early;
    {
        SCOPED_FLOW flow(lab.api->get_fsyn_expert(), 2);
        early.reset(new RUVE_CHIP_MAP(lab.api, 4, 4));
    }
    EXPECT_EQ(early->get_ale_table_cells(), 0);
    early->set_node_location(lab.at_sub[0], loc(1, 1, 0));
    early->set_node_location(lab.at_sub[2], loc(1, 1, 0));
    EXPECT_EQ(early->get_node_id_of_lut_in_same_ale(lab.at_sub[0]), -1);
    EXPECT_EQ(early->get_node_id_of_ff_in_same_ale(lab.at_sub[0]), -1);
    EXPECT_EQ(capture.internal_error_count("m_lut_in_same_ale_mapping"), 1);
    EXPECT_EQ(capture.internal_error_count("m_ff_in_same_ale_mapping"), 1);
}

TEST(RuveChipMapAle, Family43HasNoRegisterPartner) {
    COMPILE compile(12);
    std::vector<CDB_ATOM_NODE*> cells = compile.add_combs(4);
    RUVE_API* api = compile.build();
    ASSERT_NE(api, nullptr);
    const int saved = api->m_base_family;
    api->m_base_family = 43;
    MSG_CAPTURE capture;
    {
        RUVE_CHIP_MAP map(api, 4, 4);
        EXPECT_EQ(map.get_cells_per_ale(), 6);
        for (size_t i = 0; i < cells.size(); ++i) map.set_node_location(cells[i]->get_id(), loc(0, 0, int(i) + 6));
        for (CDB_ATOM_NODE* cell : cells) EXPECT_EQ(map.get_node_id_of_ff_in_same_ale(cell->get_id()), -1);
        // Sub-location 7 (ALE 1, index 1) has its LUT at index 0: sub-location 6.
        EXPECT_EQ(map.get_node_id_of_lut_in_same_ale(cells[1]->get_id()), cells[0]->get_id());
    }
    api->m_base_family = saved;
    EXPECT_EQ(capture.internal_error_count("find_ff_ale_sub_loc != RUVE_OPEN"), 4);
    EXPECT_EQ(capture.internal_errors().size(), 4u);
}

TEST(RuveChipMapAle, CarryChainNeighboursBeforePlacement) {
    COMPILE compile(6);
    std::vector<CDB_ATOM_NODE*> cells = compile.add_combs(6);
    // Five cells in a chain; the third link goes through the share ports.
    connect(cells[0], DB_CARRY_OUT, cells[1], DB_CARRY_IN);
    connect(cells[1], DB_CARRY_OUT, cells[2], DB_CARRY_IN);
    connect(cells[2], DB_SHARE_OUT, cells[3], DB_SHARE_IN);
    connect(cells[3], DB_CARRY_OUT, cells[4], DB_CARRY_IN);
    RUVE_API* api = compile.build();
    ASSERT_NE(api, nullptr);
    MSG_CAPTURE capture;
    RUVE_CHIP_MAP map(api, 4, 4);  // no location is needed
    const int expected[] = {1, 0, 3, 2, -1, -1};
    for (int flow = 0; flow < 4; ++flow) {
        SCOPED_FLOW running(api->get_fsyn_expert(), flow);
        for (size_t i = 0; i < cells.size(); ++i) {
            const int want = expected[i] < 0 ? -1 : cells[size_t(expected[i])]->get_id();
            EXPECT_EQ(map.get_node_id_of_lut_in_same_ale(cells[i]->get_id()), want) << "flow " << flow << " cell " << i;
            EXPECT_EQ(map.get_node_id_of_ff_in_same_ale(cells[i]->get_id()), -1);
        }
    }
    EXPECT_TRUE(capture.internal_errors().empty());
}

// ---------------------------------------------------------------------------
// Copies, resets, dumps
// ---------------------------------------------------------------------------

TEST(RuveChipMapState, ResetCopyAndDump) {
    COMPILE compile(12);
    std::vector<CDB_ATOM_NODE*> cells = compile.add_combs(3);
    RUVE_API* api = compile.build();
    ASSERT_NE(api, nullptr);
    MSG_CAPTURE capture;
    RUVE_CHIP_MAP map(api, 5, 4);
    TRACE_CAPTURE trace;
    const int a = cells[0]->get_id(), b = cells[1]->get_id(), c = cells[2]->get_id();
    map.set_node_location(b, loc(3, 2, 1, 0x1f));
    map.set_node_location(a, loc(3, 2, 0));
    map.set_node_location(c, loc(0, 1, 2));
    map.set_node_location(c, loc(1, 0, 2));  // (0, 1) keeps an empty table
    map.dump();
    const std::vector<std::string> expected = {
        "Dumping RUVE_CHIP_MAP:",
        "\t LAB[0,1]",
        "\t LAB[1,0]",
        "\t\t node " + std::to_string(c) + " (1,0,2) ffffffff",
        "\t LAB[3,2]",
        "\t\t node " + std::to_string(a) + " (3,2,0) ffffffff",
        "\t\t node " + std::to_string(b) + " (3,2,1) 0000001f",
    };
    EXPECT_EQ(trace.lines(), expected);

    // A copy holds the same records, made from the non-empty tables only, and
    // stays apart from the original.
    RUVE_CHIP_MAP copy(map);
    map.remove_node_location(a);
    RUVE_LOC got;
    EXPECT_TRUE(copy.get_node_location(a, &got));
    EXPECT_TRUE(same_loc(got, loc(3, 2, 0)));
    EXPECT_EQ(copy.get_lab_capacity(), map.get_lab_capacity());
    EXPECT_EQ(copy.get_number_labs_in_use(), 2);

    // A reset keeps the tables but no atom; a copy made afterwards has none.
    map.reset_chip_map();
    EXPECT_EQ(map.get_number_labs_in_use(), 0);
    EXPECT_EQ(map.get_num_located_nodes(), 0);
    EXPECT_FALSE(map.get_node_location(b, &got));
    RUVE_CHIP_MAP after_reset(map);
    TRACE_CAPTURE second;
    map.dump_chip_map();
    EXPECT_EQ(second.lines().size(), 4u);  // the title and three empty LABs
    TRACE_CAPTURE third;
    after_reset.dump_chip_map();
    EXPECT_EQ(third.lines(), std::vector<std::string>{"Dumping RUVE_CHIP_MAP:"});
    after_reset.dump_lab_map(nullptr);
    EXPECT_EQ(capture.internal_error_count("lab_map"), 1);
    EXPECT_EQ(capture.internal_errors().size(), 1u);
}

TEST(RuveChipMapState, CopyKeepsAndReportsLocationsOutsideTheGrid) {
    COMPILE compile(12);
    RUVE_API* api = compile.build();
    ASSERT_NE(api, nullptr);
    MSG_CAPTURE capture;
    RUVE_CHIP_MAP map(api, 4, 4);
    map.set_node_location(5, loc(9, 1, 2));
    map.set_node_location(3, loc(1, 1, 0));
    EXPECT_EQ(capture.internal_error_count("verify_location( location )"), 1);
    RUVE_CHIP_MAP copy(map);
    EXPECT_EQ(capture.internal_error_count("verify_location( location )"), 2);
    RUVE_LOC got;
    EXPECT_TRUE(copy.get_node_location(5, &got));
    EXPECT_TRUE(same_loc(got, loc(9, 1, 2)));
    EXPECT_EQ(copy.get_vector_of_node_ids_at_location(loc(1, 1)), std::vector<int>{3});
    EXPECT_EQ(copy.get_num_located_nodes(), 2);
}

// What a map answers: its dump (LAB tables and records) and, per atom, the
// location, the LAB's atoms and the count of located atoms.
std::vector<std::string> answers_of(const RUVE_CHIP_MAP& map, const std::vector<int>& ids) {
    TRACE_CAPTURE trace;
    map.dump();
    std::vector<std::string> out = trace.lines();
    for (int id : ids) {
        RUVE_LOC got;
        std::string line = std::to_string(id) + ":";
        if (map.get_node_location(id, &got)) {
            line += std::to_string(got.x_loc) + "," + std::to_string(got.y_loc) + "," + std::to_string(got.sub_loc) + " [";
            for (int other : map.get_vector_of_node_ids_at_location(got)) line += std::to_string(other) + " ";
            line += "]";
        }
        out.push_back(line);
    }
    out.push_back(std::to_string(map.get_num_located_nodes()) + " " + std::to_string(map.get_number_labs_in_use()));
    return out;
}

// Assigning a map over another, whatever the target held (the same records,
// more, others, another grid, none), answers as a copy of the source does;
// the source keeps its own records.
TEST(RuveChipMapState, AssignAnswersAsACopy) {
    COMPILE compile(12);
    RUVE_API* api = compile.build();
    ASSERT_NE(api, nullptr);
    MSG_CAPTURE capture;
    RUVE_CHIP_MAP source(api, 5, 4);
    source.set_node_location(7, loc(3, 2, 1, 0x1f));
    source.set_node_location(3, loc(3, 2, 0));
    source.set_node_location(9, loc(0, 1, 2));
    source.set_node_location(9, loc(1, 0, 2));  // (0, 1) keeps an empty table
    source.set_node_location(12, loc(4, 3, 0));
    const std::vector<int> ids = {1, 3, 7, 9, 12, 20};
    const std::vector<std::string> source_answers = answers_of(source, ids);
    struct TARGET {
        int nx, ny;
        std::vector<std::pair<int, RUVE_LOC>> records;
    };
    const TARGET targets[] = {
        {5, 4, {}},
        {5, 4, {{7, loc(3, 2, 1, 0x1f)}, {3, loc(3, 2, 0)}, {9, loc(1, 0, 2)}, {12, loc(4, 3, 0)}}},
        {5, 4, {{1, loc(0, 0, 0)}, {3, loc(3, 2, 3)}, {9, loc(2, 2, 1)}, {20, loc(4, 3, 1)}, {7, loc(0, 1, 0)}}},
        {8, 8, {{1, loc(7, 7, 0)}, {12, loc(6, 1, 0)}}},
    };
    for (const TARGET& t : targets) {
        SCOPED_TRACE(t.records.size());
        RUVE_CHIP_MAP map(api, t.nx, t.ny);
        for (const auto& r : t.records) map.set_node_location(r.first, r.second);
        map.assign(source);
        RUVE_CHIP_MAP copy(source);
        EXPECT_EQ(answers_of(map, ids), answers_of(copy, ids));
        EXPECT_EQ(map.get_lab_capacity(), copy.get_lab_capacity());
        map.remove_node_location(3);
        map.set_node_location(20, loc(3, 2, 2));
        EXPECT_EQ(answers_of(source, ids), source_answers);
    }
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveChipMapState, MapsOfTheApiAreMadeOnceByTheConstructor) {
    COMPILE compile(12);
    RUVE_API* api = compile.build();
    ASSERT_NE(api, nullptr);
    MSG_CAPTURE capture;
    api->init_chip_map(0);
    api->init_chip_map(1);
    ASSERT_NE(api->get_fsyn_chip_map(), nullptr);
    EXPECT_TRUE(api->get_fsyn_chip_map()->is_allocated());
    EXPECT_TRUE(capture.internal_errors().empty());
    // Asking for the maps again reports them and replaces them, empty.
    api->get_fsyn_chip_map()->alloc_and_init_chip_map();
    EXPECT_EQ(capture.internal_error_count("m_atom_id_to_lab_map == NULL"), 1);
    EXPECT_EQ(capture.internal_error_count("m_location_id_to_lab_map == NULL"), 1);
    EXPECT_EQ(api->get_fsyn_chip_map()->get_num_located_nodes(), 0);
}

// A chip map of a family without a geometry has no maps: after its report
// every query answers its neutral value and every write is ignored.
TEST(RuveChipMapState, UnsupportedFamilyAnswersNeutrally) {
    COMPILE compile(12);
    std::vector<CDB_ATOM_NODE*> cells = compile.add_combs(1);
    RUVE_API* api = compile.build();
    ASSERT_NE(api, nullptr);
    const int saved = api->m_base_family;
    api->m_base_family = 28;
    MSG_CAPTURE capture;
    RUVE_CHIP_MAP map(api, 4, 4);
    const int id = cells[0]->get_id();
    map.set_node_location(id, loc(1, 1, 0));
    map.set_node_location_as_same(id, id);
    RUVE_LOC got = loc(1, 1, 1, 1);
    int x = 5, y = 5;
    std::vector<int> ids;
    EXPECT_FALSE(map.get_node_location(id, &got));
    EXPECT_TRUE(same_loc(got, RUVE_LOC()));
    EXPECT_FALSE(map.get_node_location(id, &x, &y));
    EXPECT_EQ(x + y, -2);
    EXPECT_FALSE(map.remove_node_location(id));
    EXPECT_EQ(map.get_node_id_at_specific_location(loc(1, 1, 0)), -1);
    EXPECT_EQ(map.get_number_of_nodes_at_location(loc(1, 1)), 0);
    EXPECT_EQ(map.get_number_of_comb_nodes_at_location(loc(1, 1)), 0);
    EXPECT_EQ(map.get_number_of_ff_nodes_at_location(loc(1, 1)), 0);
    EXPECT_FALSE(map.get_vector_of_node_ids_at_location(loc(1, 1), &ids));
    EXPECT_EQ(map.get_number_labs_in_use(), 0);
    EXPECT_EQ(map.get_node_id_of_lut_in_same_ale(id), -1);
    EXPECT_EQ(map.get_node_id_of_ff_in_same_ale(id), -1);
    map.reset_chip_map();
    RUVE_CHIP_MAP copy(map);
    EXPECT_FALSE(copy.is_allocated());
    map.dump();
    api->m_base_family = saved;
    EXPECT_EQ(capture.internal_errors().size(),
              static_cast<size_t>(capture.internal_error_count("m_atom_id_to_lab_map")) +
                  capture.internal_error_count("Error - could not find reference node location"));
    EXPECT_GE(capture.internal_error_count("m_atom_id_to_lab_map"), 14);
}

}  // namespace

namespace {

// Every question answered two ways must agree: the atom's location and the
// ids listed at its LAB.
void expect_located(const RUVE_CHIP_MAP& map, int id, int x, int y, const char* what) {
    RUVE_LOC got;
    ASSERT_TRUE(map.get_node_location(id, &got)) << what << ": atom " << id;
    EXPECT_TRUE(ruve_test::same_loc(got, ruve_test::loc(x, y, got.sub_loc, got.saved_info_index))) << what;
    std::vector<int> ids;
    map.get_vector_of_node_ids_at_location(ruve_test::loc(x, y), &ids);
    EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << what << ": atom " << id;
}

}  // namespace

// Moves, removals, resets and copies keep the direct indexes of atoms and
// LABs equal to the ordered maps, also for ids recorded out of order, a huge
// id and a location outside the grid.
TEST(RuveChipMapGrid, DirectIndexesFollowEveryChange) {
    COMPILE compile(12);
    RUVE_API* api = compile.build();
    ASSERT_NE(api, nullptr);
    MSG_CAPTURE capture;
    RUVE_CHIP_MAP map(api, 4, 4);
    const int huge = 2000000000;
    map.set_node_location(7, ruve_test::loc(1, 1, 0));
    map.set_node_location(3, ruve_test::loc(2, 2, 0));
    map.set_node_location(huge, ruve_test::loc(3, 3, 0));
    expect_located(map, 7, 1, 1, "first record");
    expect_located(map, 3, 2, 2, "out of order");
    expect_located(map, huge, 3, 3, "huge id");
    map.set_node_location(7, ruve_test::loc(0, 3, 1));  // a move
    expect_located(map, 7, 0, 3, "moved");
    std::vector<int> ids;
    map.get_vector_of_node_ids_at_location(ruve_test::loc(1, 1), &ids);
    EXPECT_TRUE(ids.empty());
    RUVE_CHIP_MAP copy(map);
    EXPECT_TRUE(map.remove_node_location(3));
    RUVE_LOC got;
    EXPECT_FALSE(map.get_node_location(3, &got));
    EXPECT_FALSE(map.remove_node_location(3));
    expect_located(copy, 3, 2, 2, "copy before the removal");
    expect_located(copy, 7, 0, 3, "copy");
    expect_located(copy, huge, 3, 3, "copy, huge id");
    EXPECT_FALSE(map.get_node_location(100, &got));  // never recorded, beyond the index
    EXPECT_FALSE(map.get_node_location(-5, &got));
    EXPECT_TRUE(capture.internal_errors().empty());
    map.reset_chip_map();
    EXPECT_FALSE(map.get_node_location(7, &got));
    EXPECT_FALSE(map.get_node_location(huge, &got));
    map.set_node_location(7, ruve_test::loc(2, 1, 0));
    expect_located(map, 7, 2, 1, "after the reset");
    // Outside the grid: reported, stored, and found again.
    map.set_node_location(9, ruve_test::loc(6, 1, 0));
    EXPECT_EQ(capture.internal_error_count("verify_location( location )"), 1);
    EXPECT_TRUE(map.get_node_location(9, &got));
    EXPECT_EQ(got.x_loc, 6);
}

namespace {

// The count of located atoms follows every record, move, removal, reset,
// copy and assignment, for ids in the atom table and for ids outside it (a
// negative one, one past the table's bound), which are found, moved and
// forgotten the same way.
TEST(RuveChipMapGrid, LocatedCountCoversIdsInsideAndOutsideTheTable) {
    COMPILE compile(12);
    RUVE_API* api = compile.build();
    ASSERT_NE(api, nullptr);
    MSG_CAPTURE capture;
    const int negative = -7;
    const int past_table = 1 << 24;
    RUVE_CHIP_MAP map(api, 4, 4);
    struct STEP {
        const char* what;
        int id;
        bool remove;  // else record at (x, y)
        int x, y;
        int located;  // count after the step
    } steps[] = {
        {"first in the table", 5, false, 1, 1, 1},
        {"negative id", negative, false, 1, 1, 2},
        {"id past the table", past_table, false, 2, 2, 3},
        {"move in the table", 5, false, 3, 3, 3},
        {"move of the negative id", negative, false, 0, 2, 3},
        {"move of the id past the table", past_table, false, 3, 3, 3},
        {"removal past the table", past_table, true, 0, 0, 2},
        {"second removal changes nothing", past_table, true, 0, 0, 2},
        {"removal of an id never recorded", 9, true, 0, 0, 2},
        {"record again", past_table, false, 1, 2, 3},
    };
    for (const STEP& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.remove)
            map.remove_node_location(s.id);
        else
            map.set_node_location(s.id, ruve_test::loc(s.x, s.y, 0));
        EXPECT_EQ(map.get_num_located_nodes(), s.located);
        if (!s.remove) expect_located(map, s.id, s.x, s.y, s.what);
    }
    EXPECT_EQ(map.get_vector_of_node_ids_at_location(ruve_test::loc(3, 3)), std::vector<int>{5});
    EXPECT_EQ(map.get_vector_of_node_ids_at_location(ruve_test::loc(1, 1)), std::vector<int>{});

    const std::vector<int> ids = {negative, 5, past_table, 9};
    RUVE_CHIP_MAP copy(map);
    EXPECT_EQ(copy.get_num_located_nodes(), 3);
    expect_located(copy, negative, 0, 2, "copy, negative id");
    expect_located(copy, 5, 3, 3, "copy");
    expect_located(copy, past_table, 1, 2, "copy, id past the table");
    // A target holding other atoms, also outside the table, answers as the copy.
    RUVE_CHIP_MAP target(api, 4, 4);
    target.set_node_location(-3, ruve_test::loc(2, 0, 0));
    target.set_node_location(past_table + 1, ruve_test::loc(2, 0, 0));
    target.set_node_location(9, ruve_test::loc(2, 0, 0));
    target.assign(map);
    EXPECT_EQ(answers_of(target, {negative, 5, past_table, 9, -3, past_table + 1}),
              answers_of(copy, {negative, 5, past_table, 9, -3, past_table + 1}));
    EXPECT_EQ(target.get_num_located_nodes(), 3);

    map.reset_chip_map();
    EXPECT_EQ(map.get_num_located_nodes(), 0);
    RUVE_LOC got;
    for (int id : ids) EXPECT_FALSE(map.get_node_location(id, &got)) << id;
    EXPECT_EQ(copy.get_num_located_nodes(), 3);
    EXPECT_TRUE(capture.internal_errors().empty());
}

}  // namespace

namespace {

// A copy and an assigned map record their atoms in their own LAB tables:
// moving (inside a LAB and to another), removing and recording atoms again
// in either leaves the source as it was, and every answer of the edited map
// follows the edits, the record read back and the LAB lists alike.
TEST(RuveChipMapState, EditsOfACopyOrAnAssignedMapStayInThatMap) {
    COMPILE compile(12);
    RUVE_API* api = compile.build();
    ASSERT_NE(api, nullptr);
    MSG_CAPTURE capture;
    const int past_table = 1 << 24;
    RUVE_CHIP_MAP source(api, 4, 4);
    source.set_node_location(5, ruve_test::loc(1, 1, 0, 11));
    source.set_node_location(6, ruve_test::loc(1, 1, 1));
    source.set_node_location(8, ruve_test::loc(2, 2, 0));
    source.set_node_location(past_table, ruve_test::loc(1, 1, 2));
    const std::vector<int> ids = {5, 6, 8, 9, past_table};
    // The answers about the atoms (the dump also lists LAB tables left empty).
    auto atom_answers = [&ids](const RUVE_CHIP_MAP& map) {
        const std::vector<std::string> all = answers_of(map, ids);
        return std::vector<std::string>(all.end() - static_cast<long>(ids.size()) - 1, all.end());
    };
    const std::vector<std::string> source_answers = atom_answers(source);
    const std::vector<std::string> source_dump_and_answers = answers_of(source, ids);

    RUVE_CHIP_MAP copy(source);
    // The target's own table of LAB (1, 1) is overwritten in place.
    RUVE_CHIP_MAP assigned(api, 4, 4);
    assigned.set_node_location(6, ruve_test::loc(1, 1, 3));
    assigned.set_node_location(7, ruve_test::loc(1, 1, 3));
    assigned.assign(source);
    for (RUVE_CHIP_MAP* edited : {&copy, &assigned}) {
        SCOPED_TRACE(edited == &copy ? "copy" : "assigned");
        edited->set_node_location(5, ruve_test::loc(1, 1, 3, 12));  // same LAB, new record
        edited->set_node_location(6, ruve_test::loc(3, 3, 0));
        edited->set_node_location(past_table, ruve_test::loc(3, 3, 1));
        EXPECT_TRUE(edited->remove_node_location(8));
        edited->set_node_location(9, ruve_test::loc(2, 2, 1));
        RUVE_LOC got;
        ASSERT_TRUE(edited->get_node_location(5, &got));
        EXPECT_TRUE(ruve_test::same_loc(got, ruve_test::loc(1, 1, 3, 12)));
        EXPECT_EQ(edited->get_node_id_at_specific_location(ruve_test::loc(1, 1, 3)), 5);
        EXPECT_EQ(edited->get_node_id_at_specific_location(ruve_test::loc(1, 1, 0)), -1);
        EXPECT_EQ(edited->get_vector_of_node_ids_at_location(ruve_test::loc(1, 1)), std::vector<int>{5});
        EXPECT_EQ(edited->get_vector_of_node_ids_at_location(ruve_test::loc(3, 3)), (std::vector<int>{6, past_table}));
        EXPECT_EQ(edited->get_vector_of_node_ids_at_location(ruve_test::loc(2, 2)), std::vector<int>{9});
        EXPECT_FALSE(edited->get_node_location(8, &got));
        EXPECT_EQ(edited->get_num_located_nodes(), 4);
        // Back where the source has it: the same answers as the source's.
        edited->remove_node_location(9);
        edited->set_node_location(8, ruve_test::loc(2, 2, 0));
        edited->set_node_location(6, ruve_test::loc(1, 1, 1));
        edited->set_node_location(5, ruve_test::loc(1, 1, 0, 11));
        edited->set_node_location(past_table, ruve_test::loc(1, 1, 2));
        EXPECT_EQ(atom_answers(*edited), source_answers);
    }
    EXPECT_EQ(answers_of(source, ids), source_dump_and_answers);
    EXPECT_EQ(source.get_num_located_nodes(), 4);
    EXPECT_TRUE(capture.internal_errors().empty());
}

}  // namespace

namespace {

// Atom ids on both sides of the index's block edges, in blocks far apart
// with none made between them, and one id never recorded inside a made
// block: recording, moving, removing, copying, assigning over a map that
// holds atoms in blocks the source never made, and resetting all answer as
// for ids next to each other.
TEST(RuveChipMapGrid, IdsAcrossIndexBlocksAndGaps) {
    COMPILE compile(12);
    RUVE_API* api = compile.build();
    ASSERT_NE(api, nullptr);
    MSG_CAPTURE capture;
    const std::vector<int> recorded = {0, 4095, 4096, 8191, 40000, 12287};
    const int unrecorded = 4097;
    RUVE_CHIP_MAP map(api, 4, 4);
    for (size_t k = 0; k < recorded.size(); ++k)
        map.set_node_location(recorded[k], ruve_test::loc(int(k % 4), int(k / 4), 0));
    EXPECT_EQ(map.get_num_located_nodes(), static_cast<int>(recorded.size()));
    RUVE_LOC got;
    EXPECT_FALSE(map.get_node_location(unrecorded, &got));
    EXPECT_FALSE(map.remove_node_location(unrecorded));
    // A move to another LAB and a removal at a block edge.
    map.set_node_location(4096, ruve_test::loc(3, 3, 0));
    EXPECT_TRUE(map.remove_node_location(4095));
    EXPECT_FALSE(map.get_node_location(4095, &got));
    expect_located(map, 4096, 3, 3, "moved at a block edge");
    EXPECT_EQ(map.get_num_located_nodes(), static_cast<int>(recorded.size()) - 1);

    std::vector<int> asked = recorded;
    asked.push_back(unrecorded);
    asked.push_back(20000);
    // The answers about the atoms (the dump also lists LAB tables left empty).
    auto atom_answers = [&asked](const RUVE_CHIP_MAP& m) {
        const std::vector<std::string> all = answers_of(m, asked);
        return std::vector<std::string>(all.end() - static_cast<long>(asked.size()) - 1, all.end());
    };
    RUVE_CHIP_MAP copy(map);
    EXPECT_EQ(atom_answers(copy), atom_answers(map));
    RUVE_CHIP_MAP target(api, 4, 4);
    target.set_node_location(20000, ruve_test::loc(2, 1, 0));
    target.set_node_location(4095, ruve_test::loc(2, 1, 1));
    target.assign(map);
    EXPECT_FALSE(target.get_node_location(20000, &got));
    EXPECT_EQ(atom_answers(target), atom_answers(map));
    EXPECT_EQ(target.get_num_located_nodes(), map.get_num_located_nodes());

    target.reset_chip_map();
    EXPECT_EQ(target.get_num_located_nodes(), 0);
    for (int id : asked) EXPECT_FALSE(target.get_node_location(id, &got)) << id;
    target.set_node_location(40000, ruve_test::loc(1, 1, 0));
    expect_located(target, 40000, 1, 1, "recorded again after the reset");
    EXPECT_EQ(target.get_num_located_nodes(), 1);
    EXPECT_EQ(copy.get_num_located_nodes(), map.get_num_located_nodes());
    EXPECT_TRUE(capture.internal_errors().empty());
}

}  // namespace

namespace {

// A plain model of a chip map: the record of each located atom by id, and
// the location ids of the LABs that have a table (made when an atom is
// recorded there, kept when it runs empty, left out of a copy when empty).
// It also counts the reports the maps must make on the way.
struct CHIP_MAP_REPORTS {
    int verify = 0;         // "verify_location( location )"
    int invalid_reads = 0;  // "Error - retrieved invalid location"
    int missing_labs = 0;   // "lab_map"
};

struct CHIP_MAP_MODEL {
    int nx = 0, ny = 0;
    std::map<int, RUVE_LOC> atoms;
    std::set<int> tables;
    CHIP_MAP_REPORTS* reports = nullptr;  // shared by the models of a test

    int lab_of(const RUVE_LOC& l) const { return l.x_loc * ny + l.y_loc; }
    bool inside(const RUVE_LOC& l) const { return l.x_loc >= 0 && l.x_loc < nx && l.y_loc >= 0 && l.y_loc < ny; }
    void set(int id, const RUVE_LOC& l) {
        if (!inside(l)) ++reports->verify;
        atoms[id] = l;
        tables.insert(lab_of(l));
    }
    // What a copy (or a map assigned from this one) holds.
    void as_copy() {
        tables.clear();
        for (const auto& a : atoms) {
            if (!inside(a.second)) ++reports->verify;
            tables.insert(lab_of(a.second));
        }
    }
    std::vector<int> ids_at(int lab) const {
        std::vector<int> ids;
        for (const auto& a : atoms)
            if (lab_of(a.second) == lab) ids.push_back(a.first);
        return ids;
    }
    int smallest_at(int lab, int sub) const {
        for (const auto& a : atoms)
            if (lab_of(a.second) == lab && a.second.sub_loc == sub) return a.first;
        return -1;
    }
    std::vector<std::string> dump() const {
        std::vector<std::string> lines = {"Dumping RUVE_CHIP_MAP:"};
        char line[128];
        for (int lab : tables) {
            std::snprintf(line, sizeof line, "\t LAB[%d,%d]", lab / ny, lab % ny);
            lines.push_back(line);
            for (int id : ids_at(lab)) {
                const RUVE_LOC& l = atoms.at(id);
                std::snprintf(line, sizeof line, "\t\t node %d (%d,%d,%d) %08x", id, l.x_loc, l.y_loc, l.sub_loc,
                              static_cast<unsigned>(l.saved_info_index));
                lines.push_back(line);
            }
        }
        return lines;
    }
};

// Every answer of the map against the model: each atom's record, the count,
// and per LAB inside the grid the listed ids, the count and the atom at each
// sub-location; the tables of two LABs outside the grid through get_lab.
void expect_as_model(const RUVE_CHIP_MAP& map, CHIP_MAP_MODEL* model, const std::vector<int>& ids,
                     const std::vector<int>& far_labs, int subs) {
    for (int id : ids) {
        RUVE_LOC got;
        const auto it = model->atoms.find(id);
        ASSERT_EQ(map.get_node_location(id, &got), it != model->atoms.end()) << "atom " << id;
        ASSERT_TRUE(same_loc(got, it == model->atoms.end() ? RUVE_LOC() : it->second)) << "atom " << id;
        if (it != model->atoms.end() && !model->inside(it->second)) ++model->reports->invalid_reads;
    }
    ASSERT_EQ(map.get_num_located_nodes(), static_cast<int>(model->atoms.size()));
    for (int x = 0; x < model->nx; ++x) {
        for (int y = 0; y < model->ny; ++y) {
            const int lab = x * model->ny + y;
            const std::vector<int> want = model->ids_at(lab);
            std::vector<int> got;
            ASSERT_EQ(map.get_vector_of_node_ids_at_location(loc(x, y), &got), !want.empty()) << "LAB " << lab;
            ASSERT_EQ(got, want) << "LAB " << lab;
            ASSERT_EQ(map.get_number_of_nodes_at_location(loc(x, y)), static_cast<int>(want.size())) << "LAB " << lab;
            for (int sub = 0; sub < subs; ++sub)
                ASSERT_EQ(map.get_node_id_at_specific_location(loc(x, y, sub)), model->smallest_at(lab, sub))
                    << "LAB " << lab << " sub " << sub;
        }
    }
    for (int lab : far_labs) {
        const RUVE_CHIP_MAP_LAB* table = map.get_lab(lab);
        ASSERT_EQ(table != nullptr, model->tables.count(lab) == 1) << "LAB " << lab;
        if (!table) {
            ++model->reports->missing_labs;
            continue;
        }
        std::vector<int> got;
        for (const RUVE_CHIP_MAP_LAB::ENTRY& entry : *table) got.push_back(entry.id);
        ASSERT_EQ(got, model->ids_at(lab)) << "LAB " << lab;
    }
}

}  // namespace

// Random records, moves (inside a LAB and between LABs), removals, resets,
// saved copies and restores by assignment, against the plain model after
// every step.  The ids come new and ascending (as made atoms do) or from
// anywhere in a pool (ids in three blocks of the atom table, a negative id
// and ids past the table); one LAB takes most atoms, more than a small array holds;
// some locations lie outside the grid, on LABs of their own or on a LAB
// inside it by location id.
TEST(RuveChipMapState, RandomEditsCopiesAndRestoresAnswerAsAPlainModel) {
    COMPILE compile(12);
    RUVE_API* api = compile.build();
    ASSERT_NE(api, nullptr);
    MSG_CAPTURE capture;
    const int nx = 3, ny = 4, subs = 12;
    std::vector<int> ids;
    // Ascending: ids in three blocks of the place table, the edges of the
    // first one included, then ids outside the table.
    for (int id = 0; id < 250; ++id) ids.push_back(id);
    for (int id : {4095, 4096}) ids.push_back(id);
    for (int id = 8192; id < 8240; ++id) ids.push_back(id);
    for (int id : {-5, 1 << 24, (1 << 24) + 7}) ids.push_back(id);
    // Outside the grid: two LABs of their own (location ids -3 and 16) and
    // two location ids inside it (10 and 3).
    const RUVE_LOC outside[] = {loc(-1, 1), loc(nx + 1, 0), loc(1, ny + 2), loc(1, -1)};
    const std::vector<int> far_labs = {-3, 16};

    auto live = std::make_unique<RUVE_CHIP_MAP>(api, nx, ny);
    CHIP_MAP_REPORTS reports;
    CHIP_MAP_MODEL model;
    model.nx = nx;
    model.ny = ny;
    model.reports = &reports;
    std::unique_ptr<RUVE_CHIP_MAP> saved;
    CHIP_MAP_MODEL saved_model;
    std::mt19937 random(12345);
    auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    int fresh = 0;
    for (int step = 0; step < 4000; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const int what = below(100);
        if (what < 55) {
            const int id = below(10) < 3 ? ids[std::min(size_t(fresh++), ids.size() - 1)] : ids[size_t(below(int(ids.size())))];
            RUVE_LOC l;
            if (below(100) < 8) {
                l = outside[below(4)];
            } else if (below(100) < 45) {
                l = loc(1, 1);
            } else {
                l = loc(below(nx), below(ny));
            }
            l.sub_loc = below(subs);
            l.saved_info_index = below(3) - 1;
            live->set_node_location(id, l);
            model.set(id, l);
        } else if (what < 80) {
            const int id = ids[size_t(below(int(ids.size())))];
            ASSERT_EQ(live->remove_node_location(id), model.atoms.erase(id) == 1);
        } else if (what < 84) {
            saved = std::make_unique<RUVE_CHIP_MAP>(*live);
            saved_model = model;
            saved_model.as_copy();
        } else if (what < 88 && saved) {
            // The saved map has not changed; the live one takes it over.
            expect_as_model(*saved, &saved_model, ids, far_labs, subs);
            live->assign(*saved);
            model = saved_model;
            model.as_copy();
        } else if (what < 90) {
            live = std::make_unique<RUVE_CHIP_MAP>(*live);
            model.as_copy();
        } else if (what < 91 && below(8) == 0) {
            live->reset_chip_map();
            model.atoms.clear();
        }
        expect_as_model(*live, &model, ids, far_labs, subs);
        if (HasFatalFailure()) return;
        if (step % 100 == 0 || step == 3999) {
            TRACE_CAPTURE trace;
            live->dump();
            ASSERT_EQ(trace.lines(), model.dump());
        }
    }
    EXPECT_EQ(capture.internal_error_count("verify_location( location )"), reports.verify);
    EXPECT_EQ(capture.internal_error_count("Error - retrieved invalid location"), reports.invalid_reads);
    EXPECT_EQ(capture.internal_error_count("lab_map"), reports.missing_labs);
    EXPECT_EQ(capture.internal_errors().size(),
              static_cast<size_t>(reports.verify + reports.invalid_reads + reports.missing_labs));
}
