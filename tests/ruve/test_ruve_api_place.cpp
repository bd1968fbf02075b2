// The netlist-access layer's resource measures (device and netlist counts,
// overuse, back annotation, locked post-fit partitions, third-party names)
// and its placement queries (chip map, locations, LUTRAM blocks, clusters,
// locked-location estimates, the ICP stress test), with the expert's host
// entries for locations and clusters.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_cluster_map.h"
#include "db/ruve/ruve_expert.h"
#include "suite/bpm/bpm.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/cut/cut.h"
#include "suite/dev/dev.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"
#include "tests/ruve/ruve_place_test_support.h"
#include "tests/ruve/ruve_test_support.h"

namespace {

using ruve_test::connect;
using ruve_test::make_comb;
using ruve_test::make_ff;

using ruve_test::box;
using ruve_test::COMPILE;
using ruve_test::FLOW_FLAGS;
using ruve_test::loc;
using ruve_test::same_loc;

// ---------------------------------------------------------------------------
// Resource usage and admission measures
// ---------------------------------------------------------------------------

TEST(RuveApiMeasures, OveruseOfLogicCellsAndRegisters) {
    // Family 27: logic cells of type 320, registers of type 322.
    struct CASE {
        // Given to both measures, logic cells and registers, so each row is tried on the two of
        // them.
        double ratio;
        int device_count;  // -1: the host cannot count the type
        int netlist_count;
        bool overused;
    };
    const CASE cases[] = {
        {0.5, 1000, 500, false}, {0.5, 1000, 501, true},  {-1.0, 1000, 900, false}, {0.0, 1000, 900, false},
        {0.5, 0, 1, false},      {0.5, -1, 2, true},      {0.5, -1, 1, false},      {0.95, 10, 10, true},
        {1e300, 10, 10, false},
    };
    // The limit is ratio times device count and must be exceeded: with 0.5 and 1000, 500 cells are
    // within it and 501 are not. A ratio of 0 or below switches the measure off, and so does a
    // device count of 0. With 1e300 the product lies far beyond an int and the answer must still
    // be no. When the count fails, 2 cells are too many and 1 is not.
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.ratio) + " " + std::to_string(c.device_count) + " " +
                     std::to_string(c.netlist_count));
        MSG_CAPTURE capture;
        COMPILE compile(27);
        // As many logic cells as registers, and below the same device count for both types, let
        // one expected value serve both measures.
        compile.add_combs(c.netlist_count);
        compile.add_ffs(c.netlist_count);
        RUVE_API* api = compile.build();
        ASSERT_NE(api, nullptr);
        compile.env()->m_element_counts[320] = c.device_count;
        compile.env()->m_element_counts[322] = c.device_count;
        api->set_le_overuse_ratio(c.ratio);
        api->set_ff_overuse_ratio(c.ratio);
        EXPECT_EQ(api->get_number_of_les_in_netlist(), c.netlist_count);
        EXPECT_EQ(api->get_number_of_ffs_in_netlist(), c.netlist_count);
        EXPECT_EQ(api->are_les_overused(), c.overused);
        EXPECT_EQ(api->are_ffs_overused(), c.overused);
        // A failed count is reported once for each measure. The netlist counts asked above do not
        // add to it, because they do not need the device.
        const int failed = c.device_count < 0 ? 1 : 0;
        EXPECT_EQ(capture.internal_error_count("Error: get number of LEs failed!"), failed);
        EXPECT_EQ(capture.internal_error_count("Error: get number of FFs failed!"), failed);
    }
}

TEST(RuveApiMeasures, FakeDeviceIsNeverOverused) {
    CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
    COMPILE compile(27);
    compile.add_combs(5);
    compile.add_ffs(5);
    RUVE_API* api = compile.build();
    ASSERT_NE(api, nullptr);
    ruve_test::TRACE_CAPTURE trace;
    compile.env()->m_element_counts[320] = 1;
    compile.env()->m_element_counts[322] = 1;
    // No ratio was set, so the default applies: 5 cells against 0.95 times 1 element. This first
    // yes proves that the counts are too high, so the later no can come only from the fake-device
    // flag.
    EXPECT_TRUE(api->are_les_overused());
    EXPECT_EQ(trace.lines_starting_with("LE overuse triggered (0.950000)!").size(), 1u);
    compile.env()->m_fake_auto_device = true;
    EXPECT_FALSE(api->are_les_overused());
    EXPECT_FALSE(api->are_ffs_overused());
    // The skip is traced once for each measure, with the name of the measure in the line, so the
    // two are counted apart.
    EXPECT_EQ(trace.lines_starting_with("Skipping are_les_overused check because we don't have a real device.").size(),
              1u);
    EXPECT_EQ(trace.lines_starting_with("Skipping are_ffs_overused check because we don't have a real device.").size(),
              1u);
}

TEST(RuveApiMeasures, ElementTypesOfTheFamilyTable) {
    // Families 38 and 45 share the logic-cell type and differ in registers.
    struct CASE {
        int family;
        // The key under which the host's element count is stored for the family.
        int le_type;
        int ff_type;
    };
    const CASE cases[] = {{38, 152, 133}, {45, 152, 153}, {6, 0, 1}, {12, 2, 3}, {43, 190, 191}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.family);
        MSG_CAPTURE capture;
        COMPILE compile(c.family);
        compile.add_combs(3);
        compile.add_ffs(2);
        RUVE_API* api = compile.build();
        ASSERT_NE(api, nullptr);
        // The two counts differ, and so do the numbers of atoms, 3 and 2. An answer taken from the
        // wrong type would therefore show up as the other value.
        compile.env()->m_element_counts[c.le_type] = 70;
        compile.env()->m_element_counts[c.ff_type] = 80;
        EXPECT_EQ(api->get_number_of_les_on_device(), 70);
        EXPECT_EQ(api->get_number_of_ffs_on_device(), 80);
        EXPECT_EQ(api->get_number_of_ffs_in_netlist(), 2);
        EXPECT_EQ(api->get_number_of_les_in_netlist(), 3);
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

TEST(RuveApiMeasures, UnknownFamilyTypeIsReported) {
    COMPILE compile(27);
    RUVE_API* api = compile.build();
    ASSERT_NE(api, nullptr);
    MSG_CAPTURE capture;
    // The family is overwritten in the finished API, since the compile itself is made with a
    // family that is supported. The old value goes back before the compile is torn down.
    const int saved = api->m_base_family;
    api->m_base_family = 28;
    EXPECT_EQ(api->get_number_of_les_in_netlist(), 0);
    EXPECT_EQ(api->get_number_of_ffs_in_netlist(), 0);
    api->m_base_family = saved;
    // Each of the two calls reports twice: once that the family is not supported, and once through
    // its own check of the element type. That gives 2 for the shared text and 1 for each check.
    EXPECT_EQ(capture.internal_error_count("Family not supported by this function"), 2);
    EXPECT_EQ(capture.internal_error_count("device_le_type != CDB_MAXIMUM_WYSIWYG_TYPE_ENUM"), 1);
    EXPECT_EQ(capture.internal_error_count("device_ff_type != CDB_MAXIMUM_WYSIWYG_TYPE_ENUM"), 1);
}

TEST(RuveApiMeasures, EarlyVirtualSlotsAndMacs) {
    {
        COMPILE compile(27);
        RUVE_API* api = compile.build();
        ASSERT_NE(api, nullptr);
        // An empty netlist still needs one slot, the 1 in the formula of 1 plus the input terms.
        EXPECT_EQ(api->get_number_of_early_vslots(), 1);
        EXPECT_EQ(api->get_number_of_macs_in_netlist(), 0);
    }
    COMPILE compile(27);
    std::vector<CDB_ATOM_NODE*> c = compile.add_combs(3);
    connect(c[0], DB_COMB_OUT, c[2], DB_DATA_A);
    connect(c[1], DB_COMB_OUT, c[2], DB_DATA_B);
    connect(c[1], DB_COMB_OUT, c[0], DB_DATA_A);
    CDB_ATOM_NODE* mult = CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_MAC_MULT");
    ruve_test::add_atom(compile.netlist(), mult, "top|mult", DB_DATA_OUT);
    CDB_ATOM_NODE* out = CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_MAC_OUT");
    ruve_test::add_atom(compile.netlist(), out, "top|macout", DB_DATA_OUT);
    RUVE_API* api = compile.build();
    ASSERT_NE(api, nullptr);
    int terms = 0;
    // The expected number is counted from the netlist and not written down, because the MAC atoms
    // may bring input terms of their own. Empty slots in the list of inputs are skipped. The three
    // connections made above guarantee at least 3.
    for (CDB_ATOM_NODE* node : *compile.netlist())
        for (CDB_ATOM_ITERM* iterm : node->get_input_terms())
            if (iterm) ++terms;
    EXPECT_GE(terms, 3);
    EXPECT_EQ(api->get_number_of_early_vslots(), 1 + terms);
    // The multiplier and the output block count separately, though they are not connected here.
    EXPECT_EQ(api->get_number_of_macs_in_netlist(), 2);
}

TEST(RuveApiMeasures, BackAnnotatedFraction) {
    MSG_CAPTURE capture;
    {
        // No cells: 0 / 1.
        COMPILE compile(6);
        RUVE_API* api = compile.build();
        ASSERT_NE(api, nullptr);
        // The count of cells is replaced by 1 when it is zero, so an empty netlist gives 0 and not
        // the result of dividing by zero.
        EXPECT_EQ(api->calculate_precentage_of_back_annotated_le_atoms(), 0.0);
    }
    {
        COMPILE compile(6);
        std::vector<CDB_ATOM_NODE*> combs = compile.add_combs(3);
        std::vector<CDB_ATOM_NODE*> ffs = compile.add_ffs(3);
        RUVE_API* api = compile.build();
        ASSERT_NE(api, nullptr);
        // One combinational cell and one register are marked, so the fraction is right only if
        // both kinds enter the sum: 2 of 6.
        compile.env()->set_back_annotated(combs[1]->get_id(), true);
        compile.env()->set_back_annotated(ffs[2]->get_id(), true);
        EXPECT_TRUE(api->lcell_is_back_annotated(combs[1]));
        EXPECT_FALSE(api->lcell_is_back_annotated(combs[0]));
        // The expected value is divided in float and then widened, as the result is. A third
        // computed in double differs from it by about 1e-8, which EXPECT_DOUBLE_EQ would not
        // accept.
        EXPECT_DOUBLE_EQ(api->calculate_precentage_of_back_annotated_le_atoms(), double(2.0f / 6.0f));
    }
    {
        // Family 27 never asks the host.
        COMPILE compile(27);
        std::vector<CDB_ATOM_NODE*> combs = compile.add_combs(2);
        RUVE_API* api = compile.build();
        ASSERT_NE(api, nullptr);
        // The host does hold a mark for this atom. The false answers below show that it is not
        // used for this family.
        compile.env()->set_back_annotated(combs[0]->get_id(), true);
        EXPECT_FALSE(api->lcell_is_back_annotated(combs[0]));
        EXPECT_EQ(api->calculate_precentage_of_back_annotated_le_atoms(), 0.0);
    }
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveApiMeasures, ThirdPartySynthesisNeedsSixNames) {
    for (int named : {5, 6}) {
        SCOPED_TRACE(named);
        COMPILE compile(27);
        compile.add_combs(named, "top|u__Zx");
        // Names without the pattern, which must not count: with 5 matching names the netlist has 9
        // atoms and still falls short of six.
        compile.add_combs(4, "top|plain");
        RUVE_API* api = compile.build();
        ASSERT_NE(api, nullptr);
        EXPECT_EQ(api->is_netlist_from_third_party_synthesis(), named == 6);
        // The decision was already made while the API was built. Making it again must start from
        // zero, for a count carried over would turn 5 into 10 and pass the threshold.
        api->determine_if_netlist_is_from_third_party_synthesis();
        EXPECT_EQ(api->is_netlist_from_third_party_synthesis(), named == 6);
    }
}

TEST(RuveApiMeasures, LockedPostFitAtomsNeedAManagerAndMoreThanSixtyPercent) {
    struct CASE {
        bool manager;
        int locked;
        bool expected;
    };
    const CASE cases[] = {{false, 100, false}, {true, 61, true}, {true, 59, false}, {true, 60, false}};
    // There are 100 atoms, so the number locked is also the percentage: 61 is enough, and exactly
    // 60 is not. The first row locks all 100 without a manager and must still give false.
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.locked);
        BPM_BOUNDARY_PORT_MANAGER manager;
        if (c.manager) bpm_set_active_boundary_port_manager(&manager);
        {
            // The compile lives in an inner block, so it is gone before the manager is uninstalled
            // and then destroyed.
            COMPILE compile(27);
            std::vector<CDB_ATOM_NODE*> nodes = compile.add_combs(100);
            RUVE_API* api = compile.build();
            ASSERT_NE(api, nullptr);
            for (int i = 0; i < c.locked; ++i) compile.env()->protect_atom(nodes[static_cast<size_t>(i)]->get_id(), 23);
            EXPECT_EQ(api->too_many_zic_post_fit_atoms(), c.expected);
        }
        bpm_set_active_boundary_port_manager(nullptr);
    }
}

// ---------------------------------------------------------------------------
// Chip map
// ---------------------------------------------------------------------------

TEST(RuveChipMap, ConfigurationByFamilyAndFlow) {
    struct CASE {
        int family;
        int capacity;
        int cells_per_ale;
        int table_cells;
    };
    const CASE cases[] = {{6, 32, 4, 4},  {12, 32, 4, 4}, {13, 32, 4, 4}, {39, 32, 4, 4}, {38, 40, 4, 4},
                          {45, 40, 4, 4}, {46, 40, 4, 4}, {27, 1, 4, 4},  {43, 60, 6, 6}, {51, 10, 1, 0}};
    // One compile serves all the families. A chip map takes its configuration from m_base_family
    // when it is constructed, so changing that field between maps is enough.
    COMPILE compile(27);
    RUVE_API* api = compile.build();
    ASSERT_NE(api, nullptr);
    const int saved = api->m_base_family;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.family);
        api->m_base_family = c.family;
        RUVE_CHIP_MAP map(api, 6, 5);
        EXPECT_EQ(map.get_lab_capacity(), c.capacity);
        EXPECT_EQ(map.get_cells_per_ale(), c.cells_per_ale);
        EXPECT_EQ(map.get_ale_table_cells(), c.table_cells);
        EXPECT_TRUE(map.has_atom_id_to_lab_map());
        // Each of the four flows is switched on alone and off again. While one runs, a new map has
        // capacity 1 and one cell per ALE for each family in the table, whatever it has otherwise.
        for (int flow = 0; flow < 4; ++flow) {
            FLOW_FLAGS::set_running(compile.expert(), flow, true);
            RUVE_CHIP_MAP early(api, 6, 5);
            EXPECT_EQ(early.get_lab_capacity(), 1);
            EXPECT_EQ(early.get_cells_per_ale(), 1);
            FLOW_FLAGS::set_running(compile.expert(), flow, false);
        }
    }
    // Capturing starts after the supported families, so the counts below belong to the unsupported
    // one.
    MSG_CAPTURE capture;
    api->m_base_family = 28;
    {
        RUVE_CHIP_MAP map(api, 6, 5);
        EXPECT_FALSE(map.has_atom_id_to_lab_map());
        map.alloc_and_init_chip_map();
        map.set_node_location(1, loc(1, 1));
        EXPECT_EQ(map.get_num_located_nodes(), 0);
        map.clear_all_locations();
    }
    api->m_base_family = saved;
    // The map is already destroyed and the family restored here. The message and the reports stay
    // readable because capture holds them.
    const std::vector<std::string> lines = ruve_test::ruve_debug_lines(capture);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "RUVE_CHIP_MAP: Unsupported base family...FSYN will not be run."),
              lines.end());
    // Without maps every write and reset is reported and changes nothing.
    EXPECT_EQ(capture.internal_error_count("lab_map"), 0);
    EXPECT_EQ(capture.internal_error_count("m_atom_id_to_lab_map"), 2);
}

TEST(RuveChipMap, LocationsPerLabCopiesAndResets) {
    COMPILE compile(12);
    std::vector<CDB_ATOM_NODE*> nodes = compile.add_combs(6);
    RUVE_API* api = compile.build();
    ASSERT_NE(api, nullptr);
    MSG_CAPTURE capture;
    compile.env()->m_chip_width = 8;
    compile.env()->m_chip_height = 6;
    api->init_chip_map(0);
    RUVE_CHIP_MAP* map = api->get_fsyn_chip_map();
    ASSERT_NE(map, nullptr);
    int nx = 0, ny = 0;
    api->get_nx_and_ny(&nx, &ny);
    EXPECT_EQ(nx, 8);
    EXPECT_EQ(ny, 6);
    // LAB ids run along y first: x times the height plus y, here 22 for (3, 4). Using the width of
    // 8 as the factor would give 28.
    EXPECT_EQ(map->get_lab_id(3, 4), 3 * 6 + 4);

    map->set_node_location(30, loc(3, 4, 2, 7));
    map->set_node_location(10, loc(3, 4, 0));
    map->set_node_location(20, loc(3, 4, 1));
    map->set_node_location(40, loc(1, 1));
    // The atoms went in as 30, 10, 20 and come back in ascending id. The sub-location is not part
    // of the lookup: the three sit at 2, 0 and 1 and are found under one LAB.
    EXPECT_EQ(map->get_vector_of_node_ids_at_location(loc(3, 4)), (std::vector<int>{10, 20, 30}));
    // Moving an atom takes it out of its old LAB.
    map->set_node_location(20, loc(1, 1, 5));
    EXPECT_EQ(map->get_vector_of_node_ids_at_location(loc(3, 4)), (std::vector<int>{10, 30}));
    // Atom 20 arrived after 40 and still stands before it, so the order is kept when atoms move as
    // well.
    EXPECT_EQ(map->get_vector_of_node_ids_at_location(loc(1, 1)), (std::vector<int>{20, 40}));
    RUVE_LOC got;
    EXPECT_TRUE(map->get_node_location(30, &got));
    EXPECT_TRUE(same_loc(got, loc(3, 4, 2, 7)));
    EXPECT_FALSE(map->get_node_location(99, &got));
    // A failed lookup also resets the output, so the location of atom 30 read just before does not
    // linger in it.
    EXPECT_TRUE(same_loc(got, RUVE_LOC()));
    EXPECT_EQ(map->get_node_id_of_lut_in_same_ale(10), -1);
    EXPECT_TRUE(capture.internal_errors().empty());

    // Outside the grid: reported, and stored as given; reading it back
    // reports it again.
    map->set_node_location(10, loc(8, 0));
    map->set_node_location(11, loc(0, -1));
    EXPECT_TRUE(map->get_vector_of_node_ids_at_location(loc(0, 6)).empty());
    // One report each for x equal to the width 8, for y of -1, and for the question about y equal
    // to the height 6.
    EXPECT_EQ(capture.internal_error_count("verify_location( location )"), 3);
    EXPECT_TRUE(map->get_node_location(10, &got));
    EXPECT_EQ(got.x_loc, 8);
    EXPECT_TRUE(map->get_node_location(11, &got));
    EXPECT_EQ(got.y_loc, -1);
    EXPECT_EQ(capture.internal_error_count("Error - retrieved invalid location"), 2);
    // Brings atom 10 back inside the grid and drops 11, so the steps below work on valid places.
    // Leaving the bad places raises no further report, as the total at the end shows.
    map->set_node_location(10, loc(3, 4, 0));
    EXPECT_TRUE(map->remove_node_location(11));

    // A copy holds the same locations and stays apart from the original.
    RUVE_CHIP_MAP copy(*map);
    // The copy was taken while atoms 10, 20, 30 and 40 had places. Taking 30 out of the original
    // must leave the copy's four as they are.
    map->remove_node_location(30);
    map->remove_node_location(30);  // no location: nothing happens
    EXPECT_FALSE(map->get_node_location(30, &got));
    // Ids in the direct table and outside it (negative, very large) are
    // forgotten alike: the count, the atom's place and its LAB's list.
    for (int id : {77, -7, (1 << 24) + 5}) {
        SCOPED_TRACE(id);
        const int located = map->get_num_located_nodes();
        map->set_node_location(id, loc(3, 4, 1));
        // Compared with the number read before the write, because other atoms still have places in
        // the map.
        EXPECT_EQ(map->get_num_located_nodes(), located + 1);
        EXPECT_TRUE(map->remove_node_location(id));
        EXPECT_EQ(map->get_num_located_nodes(), located);
        EXPECT_FALSE(map->get_node_location(id, &got));
        const std::vector<int> there = map->get_vector_of_node_ids_at_location(loc(3, 4, 1));
        // The LAB may hold other atoms, so the list is searched for this id and not expected to be
        // empty. An id left behind would name an atom that has no location any more.
        EXPECT_EQ(std::count(there.begin(), there.end(), id), 0);
        // A second removal answers false and must not lower the count again.
        EXPECT_FALSE(map->remove_node_location(id));
        EXPECT_EQ(map->get_num_located_nodes(), located);
    }
    EXPECT_TRUE(copy.get_node_location(30, &got));
    EXPECT_TRUE(same_loc(got, loc(3, 4, 2, 7)));
    EXPECT_EQ(copy.get_num_located_nodes(), 4);
    EXPECT_EQ(copy.get_lab_capacity(), map->get_lab_capacity());

    // The host's reset empties every LAB.
    compile.expert()->reset_fsyn_chip_map();
    // The pointer taken before the reset is used here, so the reset has to empty the map in place.
    // After init_chip_map below, the pointer is fetched again.
    EXPECT_EQ(map->get_num_located_nodes(), 0);
    EXPECT_TRUE(map->get_vector_of_node_ids_at_location(loc(1, 1)).empty());
    EXPECT_EQ(copy.get_num_located_nodes(), 4);

    // init_chip_map(non-zero) puts every atom at {0, 0, 0, -1}.
    api->init_chip_map(1);
    map = api->get_fsyn_chip_map();
    EXPECT_EQ(map->get_num_located_nodes(), static_cast<int>(nodes.size()));
    EXPECT_TRUE(map->get_node_location(nodes[3]->get_id(), &got));
    // The saved sub-location is -1, and the atoms share one LAB and one sub-location, so these are
    // starting values and not a placement.
    EXPECT_TRUE(same_loc(got, loc(0, 0, 0, -1)));
    api->init_chip_map(0);
    EXPECT_EQ(api->get_fsyn_chip_map()->get_num_located_nodes(), 0);
    // Three invalid places written or asked for and two read back make five. None of the copying,
    // removing and resetting in between adds to them.
    EXPECT_EQ(capture.internal_errors().size(), 5u);
}

TEST(RuveChipMap, ExpertHostEntriesForLocationsAndClusters) {
    COMPILE compile(12);
    std::vector<CDB_ATOM_NODE*> nodes = compile.add_combs(3);
    RUVE_API* api = compile.build();
    ASSERT_NE(api, nullptr);
    RUVE_EXPERT* expert = compile.expert();
    MSG_CAPTURE capture;
    int x = 0, y = 0, sub = 0, saved = 0;
    // No chip map yet.
    expert->set_atoms_preferred_location(nodes[0]->get_id(), 2, 3, 1, 4);
    EXPECT_EQ(capture.internal_error_count("chip_map"), 1);
    EXPECT_FALSE(expert->get_atoms_preferred_location(nodes[0]->get_id(), &x, &y, &sub, &saved));
    EXPECT_EQ(x, -1);

    api->init_chip_map(0);
    expert->set_atoms_preferred_location(nodes[0]->get_id(), 2, 3, 1, 4);
    EXPECT_TRUE(expert->get_atoms_preferred_location(nodes[0]->get_id(), &x, &y, &sub, &saved));
    EXPECT_EQ(std::vector<int>({x, y, sub, saved}), std::vector<int>({2, 3, 1, 4}));
    EXPECT_FALSE(expert->get_atoms_preferred_location(nodes[1]->get_id(), &x, &y, &sub, &saved));
    // The outputs still held 2, 3, 1 and 4 from the query before. A failed query must overwrite
    // the four of them.
    EXPECT_EQ(std::vector<int>({x, y, sub, saved}), std::vector<int>({-1, -1, -1, -1}));

    // Clusters by host id.
    EXPECT_EQ(expert->get_atom_preferred_cluster(nodes[0]->get_id()), -1);
    EXPECT_EQ(expert->get_atom_preferred_cluster(nodes[1]->get_id()), -1);
    // Both atoms answer -1, yet they are not in the same cluster: having no cluster does not count
    // as sharing one.
    EXPECT_FALSE(api->are_nodes_in_same_cluster(nodes[0], nodes[1]));
    expert->set_atom_preferred_cluster(nodes[0]->get_id(), 7, 0);
    expert->set_atom_preferred_cluster(nodes[1]->get_id(), 7, 1);
    expert->set_atom_preferred_cluster(nodes[2]->get_id(), 3, 0);
    EXPECT_EQ(expert->get_atom_preferred_cluster(nodes[1]->get_id()), 7);
    EXPECT_TRUE(api->are_nodes_in_same_cluster(nodes[0], nodes[1]));
    EXPECT_FALSE(api->are_nodes_in_same_cluster(nodes[0], nodes[2]));
    const size_t errors_before = capture.internal_errors().size();
    expert->set_atom_preferred_cluster(12345, 1, 0);
    EXPECT_EQ(expert->get_atom_preferred_cluster(12345), -1);
    EXPECT_EQ(capture.internal_error_count("atom_node"), 2);
    // The set and the get for an unknown id raise two reports each, one of them under "atom_node".
    // Hence 2 for that condition and 4 more in total.
    EXPECT_EQ(capture.internal_errors().size(), errors_before + 4);
    // The host's reset gives an empty cluster map.
    expert->reset_fsyn_cluster_map();
    EXPECT_EQ(api->get_atom_preferred_cluster(nodes[0]), -1);
    // Both atoms were in cluster 7 before the reset, so a map that had kept its contents would
    // answer true here.
    EXPECT_FALSE(api->are_nodes_in_same_cluster(nodes[0], nodes[1]));
}

TEST(RuveChipMap, NodeLocationFromTheDevice) {
    COMPILE compile(12);
    std::vector<CDB_ATOM_NODE*> nodes = compile.add_combs(1);
    RUVE_API* api = compile.build();
    ASSERT_NE(api, nullptr);
    MSG_CAPTURE capture;
    const DEV_GID gid = api->get_global_id_of_placement_element(1, 1, 2, DEV_ELEMENT_LE_COMB);
    ASSERT_NE(gid, DEV_ILLEGAL_GID);
    // The atom is placed through its device index, and no chip map is made, so the location found
    // below can come only from the device.
    nodes[0]->set_location_index(static_cast<int>(gid));
    DEV_LOCATION dev_location;
    ASSERT_TRUE(api->get_dev_location_from_gid(gid, &dev_location));
    RUVE_LOCATION location;
    api->get_node_location(nodes[0], &location);
    EXPECT_EQ(location.x, 1);
    EXPECT_EQ(location.y, 1);
    // The sub-location is the LE index if the device gives one, and the general sub-location if
    // the LE index is -1.
    const int expected_sub = dev_location[DEV_LOCATION_LE_INDEX] != -1 ? dev_location[DEV_LOCATION_LE_INDEX]
                                                                        : dev_location[DEV_LOCATION_SUB_LOC];
    EXPECT_EQ(location.sub_location, expected_sub);
    EXPECT_TRUE(capture.internal_errors().empty());
    // Each null argument is reported under its own parameter name.
    api->get_node_location(nullptr, &location);
    api->get_node_location(nodes[0], nullptr);
    EXPECT_EQ(capture.internal_error_count("node"), 1);
    EXPECT_EQ(capture.internal_error_count("location_ret"), 1);
    int width = 0, height = 0;
    // The height is returned as well as written through the pointer.
    EXPECT_EQ(api->get_chip_size(&width, &height), compile.env()->m_chip_height);
    EXPECT_EQ(width, compile.env()->m_chip_width);
}

// ---------------------------------------------------------------------------
// Logic-cell placement test and LUTRAM blocks
// ---------------------------------------------------------------------------

TEST(RuveApiPlace, LogicCellLocationsByElementType) {
    COMPILE compile(45);
    CDB_ATOM_NODE* ram = CDB_ATOM_NODE::create_node(45, CDB_ATOM_BASIC_RAM);
    ASSERT_NE(ram, nullptr);
    ram->setup();
    // Only this RAM is marked as LUTRAM. The other one, made the same way and also placed, shows
    // that a plain RAM does not block a logic cell.
    static_cast<CDB_ATOM_RAM*>(ram)->set_lutram(true);
    compile.netlist()->add_atom(ram);
    CDB_ATOM_NODE* plain_ram = CDB_ATOM_NODE::create_node(45, CDB_ATOM_BASIC_RAM);
    plain_ram->setup();
    compile.netlist()->add_atom(plain_ram);
    RUVE_API* api = compile.build();
    ASSERT_NE(api, nullptr);
    ASSERT_TRUE(ram->is_lutram());
    api->init_chip_map(0);
    api->get_fsyn_chip_map()->set_node_location(ram->get_id(), loc(3, 4, 0));
    api->get_fsyn_chip_map()->set_node_location(plain_ram->get_id(), loc(6, 6, 0));
    RUVE_HOST_ENV* env = compile.env();
    struct CASE {
        int x;
        int y;
        int element;
        bool allowed;
    };
    const CASE cases[] = {{3, 4, 593, false}, {3, 5, 593, true}, {6, 6, 593, true}, {2, 2, 542, true},
                          {2, 3, 100, false}, {2, 4, 7, true},   {2, 5, 503, true}, {2, 6, 504, true},
                          {2, 7, 592, true}};
    // The host is asked for the element at sub-location 0. For element 593 the answer also depends
    // on what sits there: (3, 4) holds the LUTRAM and is refused, (3, 5) is empty and (6, 6) holds
    // the plain RAM, so both are allowed.
    for (const CASE& c : cases) env->m_location_elements[std::make_tuple(c.x, c.y, 0)] = c.element;
    MSG_CAPTURE capture;
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(api->can_lcell_go_to_location(c.x, c.y), c.allowed);
    }
    // The table is built once and not updated when atoms move.
    api->get_fsyn_chip_map()->set_node_location(ram->get_id(), loc(3, 5, 0));
    // The LUTRAM has moved on to (3, 5), but the table built by the first question still holds (3,
    // 4). Code that moves such atoms must free the table to get current answers.
    EXPECT_FALSE(api->can_lcell_go_to_location(3, 4));
    api->free_vexan_lutram_locations();
    // This must be checked before the next question, because that question builds the table again,
    // now with (3, 5) in it.
    EXPECT_EQ(api->m_vexan_lutram_locations, nullptr);
    EXPECT_TRUE(api->can_lcell_go_to_location(3, 4));
    EXPECT_FALSE(api->can_lcell_go_to_location(3, 5));
    // Every answer is yes while a pre-placement flow runs.
    for (int flow = 0; flow < 4; ++flow) {
        FLOW_FLAGS::set_running(compile.expert(), flow, true);
        // Even the place of the LUTRAM and the element refused in the table are allowed now.
        for (const CASE& c : cases) EXPECT_TRUE(api->can_lcell_go_to_location(c.x, c.y));
        FLOW_FLAGS::set_running(compile.expert(), flow, false);
    }
    EXPECT_TRUE(capture.internal_errors().empty());
    // A 593 location outside the table is reported and refused.
    env->m_location_elements[std::make_tuple(40, 4, 0)] = 593;
    // 40 lies beyond the width of the grid. The range check comes before the table is read, which
    // would otherwise be indexed past its end.
    EXPECT_FALSE(api->can_lcell_go_to_location(40, 4));
    EXPECT_EQ(capture.internal_error_count("x >= 0 && x < nx"), 1);
}

// ---------------------------------------------------------------------------
// Clusters onto the chip map
// ---------------------------------------------------------------------------

TEST(RuveApiPlace, ClustersGetOneLabEachInsideTheBorder) {
    struct CASE {
        int nx;
        int ny;
        // Two atoms are made for each cluster, so this also sets the size of the netlist.
        int clusters;
        int placed;
        // Reports that clusters were left over when the positions ran out: at most one, however
        // many are left.
        int end_errors;
        int last_x;  // location of the last placed cluster
        int last_y;
    };
    const CASE cases[] = {
        {10, 10, 17, 17, 0, 1, 3},  // 8 per row: the 17th at (1, 3)
        {10, 10, 64, 64, 0, 8, 8},  // every position used
        {10, 10, 65, 64, 1, 8, 8},  // one too many: left unplaced
        {4, 4, 6, 4, 1, 2, 2},      {2, 10, 3, 0, 1, -1, -1}, {10, 2, 3, 0, 1, -1, -1},
        {10, 10, 0, 0, 0, -1, -1},
    };
    // Only positions from 1 to n - 2 in each direction are used. A grid of 10 by 10 gives 8 by 8,
    // or 64 places; 4 by 4 gives 4; and a side of 2 leaves none. The 17th cluster follows two full
    // rows of 8 and lands at (1, 3).
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.nx) + "x" + std::to_string(c.ny) + " " + std::to_string(c.clusters));
        COMPILE compile(12);
        std::vector<CDB_ATOM_NODE*> nodes = compile.add_combs(2 * c.clusters);
        RUVE_API* api = compile.build();
        ASSERT_NE(api, nullptr);
        compile.env()->m_chip_width = c.nx;
        compile.env()->m_chip_height = c.ny;
        // Cluster k holds atoms 2k and 2k+1; cluster ids descend with k to show
        // that clusters go in ascending id.
        for (int k = 0; k < c.clusters; ++k) {
            api->set_atom_preferred_cluster(nodes[static_cast<size_t>(2 * k)], 1000 - k, 0);
            api->set_atom_preferred_cluster(nodes[static_cast<size_t>(2 * k + 1)], 1000 - k, 1);
        }
        MSG_CAPTURE capture;
        // No chip map was made before. The download creates it with the grid size set on the host
        // above.
        api->download_cluster_information_onto_chip_map();
        RUVE_CHIP_MAP* map = api->get_fsyn_chip_map();
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->get_num_located_nodes(), 2 * c.placed);
        // After 64 clusters on a grid of 10 the next free position is (1, 9), which the second
        // half of the condition accepts: exactly full is no error. The 65th cluster finds no place
        // and causes the single report.
        EXPECT_EQ(capture.internal_error_count("y < ny - 1 || (y == ny - 1 && x == 1)"), c.end_errors);
        EXPECT_EQ(capture.internal_errors().size(), static_cast<size_t>(c.end_errors));
        if (c.placed == 0) continue;
        // The lowest cluster id is the last one made.
        RUVE_LOC first;
        ASSERT_TRUE(map->get_node_location(nodes[static_cast<size_t>(2 * (c.clusters - 1))]->get_id(), &first));
        EXPECT_TRUE(same_loc(first, loc(1, 1)));
        RUVE_LOC last;
        // Ids are 1000 - k and go in ascending order, so the largest k is placed first. For 65
        // clusters and 64 places the last one placed is k = 1, and k = 0 with id 1000 is left out.
        const int k_last = c.clusters - c.placed;
        ASSERT_TRUE(map->get_node_location(nodes[static_cast<size_t>(2 * k_last + 1)]->get_id(), &last));
        EXPECT_EQ(last.x_loc, c.last_x);
        EXPECT_EQ(last.y_loc, c.last_y);
        // Both atoms of the cluster are in the LAB, and no atom of another cluster is.
        EXPECT_EQ(map->get_vector_of_node_ids_at_location(last).size(), 2u);
    }
}

// ---------------------------------------------------------------------------
// ICP stress test
// ---------------------------------------------------------------------------

TEST(RuveApiPlace, StressTestRemovesEveryNthLogicCellLocation) {
    struct CASE {
        const char* setting;
        // Atoms are removed at a whole-numbered step, not by rounding the product. A ratio of 0.3
        // gives 1 / 0.3 = 3.33, so a step of 3, which takes 4 of the 12; 0.5 takes each second
        // one, or 6. With 1e-300 the step is far larger than the netlist and nothing goes.
        int removed;
        const char* trace;  // the ratio in force, as the trace gives it ("": no line)
    };
    // 12 logic cells (combs and registers) and one pin.  A ratio is limited
    // to 0..1 ("2" acts as 1, "-3" as 0); unset or no number: no stress.
    const CASE cases[] = {{"0.25", 3, "ratio 0.25 in force (given 0.25)"},
                          {"2", 12, "ratio 1 in force (given 2)"},
                          {"1", 12, "ratio 1 in force (given 1)"},
                          {"0.5", 6, "ratio 0.5 in force (given 0.5)"},
                          {"0", 0, "ratio 0 in force (given 0)"},
                          {"-3", 0, "ratio 0 in force (given -3)"},
                          {"", 0, ""},
                          {"nan", 0, ""},
                          {"1e-300", 0, "ratio 1e-300 in force (given 1e-300)"},
                          {"0.3", 4, "ratio 0.3 in force (given 0.3)"},
                          {"1.5", 12, "ratio 1 in force (given 1.5)"},
                          {"1e9", 12, "ratio 1 in force (given 1e+09)"}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.setting);
        CFG_SCOPED_OVERRIDE stress("fsyn_stress_icp", c.setting);
        COMPILE compile(12);
        compile.add_combs(6);
        compile.add_ffs(6);
        RUVE_API* api = compile.build();
        ASSERT_NE(api, nullptr);
        MSG_CAPTURE capture;
        api->remove_pref_locs_to_stress_test_icp();  // no chip map: nothing
        // A non-zero argument gives each atom a place, so there is something to remove from the
        // start.
        api->init_chip_map(1);
        const int located = api->get_fsyn_chip_map()->get_num_located_nodes();
        // Only lines written after this point are searched, so a trace left by earlier steps
        // cannot be taken for this run's.
        const size_t lines = capture.debug_lines().size();
        api->remove_pref_locs_to_stress_test_icp();
        // The removed atoms are counted as a difference, which does not depend on how many atoms
        // the netlist holds besides the logic cells.
        EXPECT_EQ(located - api->get_fsyn_chip_map()->get_num_located_nodes(), c.removed);
        std::string trace;
        for (size_t i = lines; i < capture.debug_lines().size(); ++i)
            if (capture.debug_lines()[i].text.find("FSYN_STRESS_ICP: ") == 0)
                trace = capture.debug_lines()[i].text.substr(std::string("FSYN_STRESS_ICP: ").size());
        EXPECT_EQ(trace, c.trace);
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

// ---------------------------------------------------------------------------
// Locked-location estimates
// ---------------------------------------------------------------------------

// Installs a timing netlist with one connection edge per connected input of
// the atoms given, and removes it at the end.
class SCOPED_TIMING_NETLIST {
public:
    // tdb_nodes runs parallel to atoms, so index i names the same atom in both. Edges go from the
    // driver j to the receiver i. An input whose driver is not among the given atoms gets no edge.
    explicit SCOPED_TIMING_NETLIST(const std::vector<CDB_ATOM_NODE*>& atoms, bool with_edge_vector) {
        std::unique_ptr<TDB_NETLIST> tdb(new TDB_NETLIST());
        std::vector<TDB_NODE*> tdb_nodes;
        for (CDB_ATOM_NODE* atom : atoms) tdb_nodes.push_back(tdb->create_node(atom->get_id(), 0, "n"));
        for (size_t i = 0; i < atoms.size(); ++i) {
            for (CDB_ATOM_ITERM* iterm : atoms[i]->get_input_terms()) {
                if (!iterm || !iterm->get_source()) continue;
                for (size_t j = 0; j < atoms.size(); ++j)
                    if (atoms[j] == iterm->get_source()->get_my_node())
                        tdb->create_edge(tdb_nodes[j], tdb_nodes[i], TDB_FANIN_GROUP, true, iterm);
            }
        }
        // Discards the vector of edges but keeps the nodes and edges themselves, which makes the
        // code under test build the vector again.
        if (!with_edge_vector) tdb->discard_vec_of_edges();
        // Ownership passes to the global accessories, so the destructor drops the netlist there
        // and this class keeps no pointer.
        tdc_get_accessories()->set_tdb_netlist(std::move(tdb));
    }
    ~SCOPED_TIMING_NETLIST() { tdc_get_accessories()->drop_tdb_netlist(); }
    // A copy would drop the installed netlist a second time, possibly one that was installed
    // later.
    SCOPED_TIMING_NETLIST(const SCOPED_TIMING_NETLIST&) = delete;
    SCOPED_TIMING_NETLIST& operator=(const SCOPED_TIMING_NETLIST&) = delete;
};

TEST(RuveApiPlace, LockedLocationEstimatesFromNeighbourBoxes) {
    CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
    COMPILE compile(12);
    std::vector<CDB_ATOM_NODE*> ffs = compile.add_ffs(4);
    std::vector<CDB_ATOM_NODE*> combs = compile.add_combs(1);
    // ffs[0] (locked) -> ffs[1]; ffs[2] (locked) -> ffs[3] (locked); ffs[0] -> comb.
    connect(ffs[0], DB_REG_OUT, ffs[1], DB_SYNCH_DATA);
    connect(ffs[2], DB_REG_OUT, ffs[3], DB_SYNCH_DATA);
    connect(ffs[0], DB_REG_OUT, combs[0], DB_DATA_A);
    RUVE_API* api = compile.build();
    ASSERT_NE(api, nullptr);
    // The corners are given as x1, x2, y1, y2, so this box covers x from 2 to 4 and y from 6 to 8.
    const RUVE_HOST_BOX box0 = box(2, 4, 6, 8);
    const RUVE_HOST_BOX box2 = box(1, 1, 5, 9);
    const RUVE_HOST_BOX box3 = box(7, 9, 0, 2);
    compile.env()->set_location_constraint(ffs[0]->get_id(), box0);
    compile.env()->set_location_constraint(ffs[2]->get_id(), box2);
    compile.env()->set_location_constraint(ffs[3]->get_id(), box3);
    // No vector of edges is supplied, so the trace line about creating it again is expected once.
    SCOPED_TIMING_NETLIST timing({ffs[0], ffs[1], ffs[2], ffs[3], combs[0]}, false);
    ruve_test::TRACE_CAPTURE trace;
    MSG_CAPTURE capture;
    RUVE_ID_SET locked;
    // Fills two results: the set of atoms with a location constraint, and the sums kept in the API
    // for their neighbours.
    api->alloc_locked_location_estimates(locked);
    EXPECT_EQ(trace.lines_starting_with("Recreating the TDB_NETLIST vector of edges.").size(), 1u);
    EXPECT_EQ(locked.size(), 3u);
    EXPECT_TRUE(locked.contains(ffs[0]->get_id()));
    EXPECT_FALSE(locked.contains(ffs[1]->get_id()));
    EXPECT_TRUE(locked.contains(ffs[3]->get_id()));
    // An atom without an entry reads as zeros, so the expectations below do not distinguish a
    // missing entry from an empty one.
    const auto estimate = [api](CDB_ATOM_NODE* node) {
        const RUVE_XY_CNT* found = api->m_locked_location_estimates.find(node->get_id());
        const RUVE_XY_CNT e = found ? *found : RUVE_XY_CNT();
        return std::vector<int>({e.x_sum, e.y_sum, e.count});
    };
    // Each locked neighbour adds both corners of its box. For ffs[0] that is 2 + 4 = 6 in x and 6
    // + 8 = 14 in y with a count of 2, so dividing gives the middle of the box.
    EXPECT_EQ(estimate(ffs[1]), std::vector<int>({6, 14, 2}));  // the estimate (3, 7)
    EXPECT_EQ(estimate(ffs[0]), std::vector<int>({0, 0, 0}));
    EXPECT_EQ(estimate(ffs[3]), std::vector<int>({2, 14, 2}));
    // This atom drives ffs[3] and receives that atom's box, 7 + 9 and 0 + 2, so estimates go
    // against the direction of an edge as well as along it. Being locked itself does not keep an
    // atom from getting one.
    EXPECT_EQ(estimate(ffs[2]), std::vector<int>({16, 2, 2}));
    // Driven by the locked ffs[0] and still without an estimate: the sums are gathered for
    // registers, not for combinational cells.
    EXPECT_EQ(estimate(combs[0]), std::vector<int>({0, 0, 0}));
    EXPECT_TRUE(capture.internal_errors().empty());
    // A second allocation without freeing is reported.
    api->alloc_locked_location_estimates(locked);
    // The estimates have to be freed before they are allocated again, or the sums of two runs
    // could mix.
    EXPECT_EQ(capture.internal_error_count("m_locked_location_estimates.empty()"), 1);
    api->free_locked_location_estimates();
    EXPECT_TRUE(api->m_locked_location_estimates.empty());
}

TEST(RuveApiPlace, LockedLocationEstimatesNeedATimingNetlist) {
    COMPILE compile(12);
    compile.add_ffs(2);
    RUVE_API* api = compile.build();
    ASSERT_NE(api, nullptr);
    // Another test may have installed a timing netlist in the global accessories, so it is dropped
    // to make sure that there is none.
    tdc_get_accessories()->drop_tdb_netlist();
    MSG_CAPTURE capture;
    RUVE_ID_SET locked;
    api->alloc_locked_location_estimates(locked);
    EXPECT_EQ(capture.internal_error_count("tdb_netlist != NULL"), 1);
    EXPECT_TRUE(locked.empty());
    EXPECT_TRUE(api->m_locked_location_estimates.empty());
}

TEST(RuveApiPlace, LocationConstraintsOfLogicCellsOnly) {
    COMPILE compile(12);
    std::vector<CDB_ATOM_NODE*> ffs = compile.add_ffs(1);
    CDB_ATOM_NODE* ram = CDB_ATOM_NODE::create_node(12, CDB_ATOM_BASIC_RAM);
    ram->setup();
    compile.netlist()->add_atom(ram);
    RUVE_API* api = compile.build();
    ASSERT_NE(api, nullptr);
    const RUVE_HOST_BOX box_1234 = box(1, 2, 3, 4);
    compile.env()->set_location_constraint(ffs[0]->get_id(), box_1234);
    // The RAM gets the same box as the register, so the two different answers can come only from
    // the kind of atom.
    compile.env()->set_location_constraint(ram->get_id(), box_1234);
    int x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    EXPECT_TRUE(api->get_lcell_loc_constraint(ffs[0], &x1, &x2, &y1, &y2));
    EXPECT_EQ(std::vector<int>({x1, x2, y1, y2}), std::vector<int>({1, 2, 3, 4}));
    EXPECT_FALSE(api->get_lcell_loc_constraint(ram, &x1, &x2, &y1, &y2));
}

// ---------------------------------------------------------------------------
// Physical locations
// ---------------------------------------------------------------------------

TEST(RuveApiPlace, MacMultiplierOfTheStructuredFamilyAnswersWithItsOutput) {
    COMPILE compile(27);
    std::vector<CDB_ATOM_NODE*> combs = compile.add_combs(1);
    CDB_ATOM_NODE* mult = CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_MAC_MULT");
    ruve_test::add_atom(compile.netlist(), mult, "top|mult", DB_DATA_OUT);
    CDB_ATOM_NODE* out = CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_MAC_OUT");
    ruve_test::add_atom(compile.netlist(), out, "top|macout", DB_DATA_OUT);
    connect(mult, DB_DATA_OUT, out, DB_DATA_A);
    RUVE_API* api = compile.build();
    ASSERT_NE(api, nullptr);
    // The multiplier's answer depends on this pairing, which comes from the connection made above.
    // If it failed, the locations below would say nothing about the rule.
    ASSERT_EQ(CUT_MAC_UTIL::get_mac_out_from_mac_mult(mult), out);
    MSG_CAPTURE capture;
    int x = 0, y = 0;
    // No chip map: -1.
    api->get_atom_physical_location(combs[0], &x, &y);
    EXPECT_EQ(std::vector<int>({x, y}), std::vector<int>({-1, -1}));
    api->init_chip_map(0);
    RUVE_CHIP_MAP* map = api->get_fsyn_chip_map();
    map->set_node_location(combs[0]->get_id(), loc(2, 3, 0));
    map->set_node_location(mult->get_id(), loc(4, 4, 0));
    map->set_node_location(out->get_id(), loc(5, 6, 1));
    int z = 77;
    api->get_atom_physical_location(combs[0], &x, &y, &z);
    EXPECT_EQ(std::vector<int>({x, y, z}), std::vector<int>({2, 3, 77}));  // the third output stays
    // The multiplier has its own entry at (4, 4), but the location of its output block, (5, 6), is
    // the answer.
    api->get_atom_physical_location(mult, &x, &y);
    EXPECT_EQ(std::vector<int>({x, y}), std::vector<int>({5, 6}));
    map->remove_node_location(out->get_id());
    api->get_atom_physical_location(mult, &x, &y);
    // There is no falling back to the multiplier's own entry, which is still in the map.
    EXPECT_EQ(std::vector<int>({x, y}), std::vector<int>({-1, -1}));
    EXPECT_TRUE(capture.internal_errors().empty());
    // Asked during a pre-placement flow: reported, and answered.
    FLOW_FLAGS::set_running(compile.expert(), 2, true);
    api->get_atom_physical_location(combs[0], &x, &y);
    FLOW_FLAGS::set_running(compile.expert(), 2, false);
    // The report does not suppress the answer. The flow flag is already off again here, so a
    // failure does not leave it set.
    EXPECT_EQ(std::vector<int>({x, y}), std::vector<int>({2, 3}));
    EXPECT_EQ(capture.internal_error_count("!pre_placement_fsyn"), 1);
}

TEST(RuveApiPlace, MacBlockOfOtherFamiliesAnswersWithItsPlacementBlock) {
    COMPILE compile(12);
    CDB_ATOM_NODE* out = CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_MAC_OUT");
    ruve_test::add_atom(compile.netlist(), out, "top|macout", DB_DATA_OUT);
    RUVE_API* api = compile.build();
    ASSERT_NE(api, nullptr);
    DKSM_PLACE_INFO* place_info = api->get_dksm_place_info();
    ASSERT_NE(place_info, nullptr);
    // A slot of a block taller than one row: its block reports the block's own
    // location.
    int bx = -1, by = -1, bz = -1;
    // Looks for a slot whose block gives a different origin from the coordinates used to find it.
    // Only such a slot can show that the answer comes from the block and not from the chip map.
    // The test on bx ends both loops at the first hit.
    for (int xx = 0; xx < place_info->get_width() && bx < 0; ++xx)
        for (int yy = 0; yy < place_info->get_height() && bx < 0; ++yy) {
            if (place_info->get_num_slots(xx, yy) == 0) continue;
            const DKSM_PLACE_BLOCK* block = place_info->get_place_block(place_info->get_global_id(0, xx, yy, 0));
            if (block && (block->get_x() != xx || block->get_y() != yy)) {
                bx = xx;
                by = yy;
                bz = 0;
            }
        }
    // What is found depends on the device data, so a device without such a block skips the test
    // and does not fail it.
    if (bx < 0) GTEST_SKIP() << "the device has no block taller than one row";
    const DKSM_PLACE_BLOCK* block = place_info->get_place_block(place_info->get_global_id(0, bx, by, bz));
    api->init_chip_map(0);
    // The chip map takes its size from the host, which need not cover the whole device. A place
    // outside would be reported as invalid and spoil the error check.
    if (bx >= api->get_fsyn_chip_map()->get_width() || by >= api->get_fsyn_chip_map()->get_height())
        GTEST_SKIP() << "the block lies outside the host's grid";
    MSG_CAPTURE capture;
    api->get_fsyn_chip_map()->set_node_location(out->get_id(), loc(bx, by, bz));
    int x = 0, y = 0;
    api->get_atom_physical_location(out, &x, &y);
    // The chip map holds (bx, by), and at least one coordinate of the block's origin differs from
    // it.
    EXPECT_EQ(x, block->get_x());
    EXPECT_EQ(y, block->get_y());
    // Without a sub-location the chip-map location stands.
    api->get_fsyn_chip_map()->set_node_location(out->get_id(), loc(bx, by, -1));
    // With a sub-location of -1 no slot can be named, so no block is looked up.
    api->get_atom_physical_location(out, &x, &y);
    EXPECT_EQ(std::vector<int>({x, y}), std::vector<int>({bx, by}));
    EXPECT_TRUE(capture.internal_errors().empty());
}

// ---------------------------------------------------------------------------
// Corralite regions
// ---------------------------------------------------------------------------

TEST(RuveApiPlace, CorraliteRegions) {
    CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
    COMPILE compile(12);
    std::vector<CDB_ATOM_NODE*> combs = compile.add_combs(4);
    RUVE_API* api = compile.build();
    ASSERT_NE(api, nullptr);
    RUVE_HOST_ENV* env = compile.env();
    const RUVE_HOST_BOX box_a = box(1, 2, 1, 2);
    const RUVE_HOST_BOX box_b = box(1, 5, 1, 2);
    env->set_region_of(combs[0]->get_id(), 4);
    env->set_region_of(combs[1]->get_id(), 4);
    env->set_location_constraint(combs[0]->get_id(), box_a);
    // The two members differ in x2 alone, 2 against 5. The x2 of the constraint that combs[2]
    // receives thus tells which member it was copied from.
    env->set_location_constraint(combs[1]->get_id(), box_b);
    // This atom starts with a constraint, so the later false answer shows that the old one was
    // removed and not merely that none was added.
    env->set_location_constraint(combs[3]->get_id(), box_a);
    ruve_test::TRACE_CAPTURE trace;
    MSG_CAPTURE capture;
    // The last region member in netlist order is the reference.
    api->set_node_corralite_region(combs[2], 4);
    int x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    ASSERT_TRUE(api->get_lcell_loc_constraint(combs[2], &x1, &x2, &y1, &y2));
    EXPECT_EQ(x2, 5);
    // A region without members leaves the node open.
    api->set_node_corralite_region(combs[3], 9);
    EXPECT_FALSE(api->get_lcell_loc_constraint(combs[3], &x1, &x2, &y1, &y2));
    EXPECT_EQ(trace.lines_starting_with("Warning: was unable to set node corralite region...leaving region open").size(),
              1u);
    EXPECT_TRUE(capture.internal_errors().empty());
    api->set_node_corralite_region(combs[3], -1);
    // An id of -1 is reported as a broken precondition, unlike a region that just has no members,
    // which gives a trace warning and no error.
    EXPECT_EQ(capture.internal_error_count("czn_id != -1"), 1);
    // The two host calls that should not be used are reported after the call.
    api->add_node_to_corralite_region(combs[3], 4);
    EXPECT_EQ(capture.internal_error_count("This function should not be used"), 1);
    // The change flags are still zero here, so the netlist counts as up to date and the second
    // message must stay out.
    EXPECT_EQ(capture.internal_error_count("Netlist must be up to date with REZIR before nodes can be added to CZ regions!"),
              0);
    // Any pending change makes the same call give this further report. The flags are cleared right
    // after it, so the calls that follow see an unchanged netlist.
    api->m_netlist_change_flags = 1;
    api->add_node_to_corralite_region(combs[3], 4);
    api->m_netlist_change_flags = 0;
    EXPECT_EQ(capture.internal_error_count("Netlist must be up to date with REZIR before nodes can be added to CZ regions!"),
              1);
    const int region = api->add_new_floating_autosized_cz_region("r");
    EXPECT_GE(region, 0);
    // The text is matched by case: this message starts with a small letter and is counted apart
    // from the one for adding a node. The call is reported but still returns a usable region id.
    EXPECT_EQ(capture.internal_error_count("this function should not be used"), 1);
}

}  // namespace
