// The region segment tree (splits, point lookups, dumps) and the region map
// (regions built from the host's constraints, capacities, membership in and
// out of the late flow, recounts).

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <tuple>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_region_map.h"
#include "host/ruve_host_env.h"
#include "suite/cdb/cdb.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_place_test_support.h"
#include "tests/ruve/ruve_test_support.h"

namespace {

using ruve_test::box;
using ruve_test::COMPILE;
using ruve_test::loc;
using ruve_test::SCOPED_FLOW;
using ruve_test::TRACE_CAPTURE;

typedef std::vector<int> IDS;

// A segment's rectangle and creation id, for comparisons.
std::tuple<int, int, int, int, int> shape(const RUVE_REGION_SEGMENT& s) {
    // The creation id is part of the tuple, so a segment with the right corners but the wrong id
    // still fails a comparison.
    return std::make_tuple(s.get_x1(), s.get_y1(), s.get_x2(), s.get_y2(), s.get_region_id());
}

// Both ends are inclusive, as in the segments themselves: a segment with x1 equal to x2 is one
// column wide, and neighbours must differ by one to avoid sharing a column.
bool contains(const RUVE_REGION_SEGMENT& s, int x, int y) {
    return s.get_x1() <= x && x <= s.get_x2() && s.get_y1() <= y && y <= s.get_y2();
}

// The rectangle index as plain tuples.
std::vector<std::tuple<int, int, int, int, IDS>> index_of(const RUVE_REGION_MAP& map) {
    // The tuple order is xmin, ymin, xmax, ymax, while the constraint helpers take xmin, xmax,
    // ymin, ymax. The constraint (2, 3, 4, 6) therefore shows up here as {2, 4, 3, 6}. Entries
    // keep the iteration order of the map's index.
    std::vector<std::tuple<int, int, int, int, IDS>> out;
    for (const auto& entry : map.get_region_ids_by_coordinates())
        out.emplace_back(entry.first.xmin, entry.first.ymin, entry.first.xmax, entry.first.ymax, entry.second);
    return out;
}

// ---------------------------------------------------------------------------
// Segment tree
// ---------------------------------------------------------------------------

TEST(RuveRegionSegment, RegionInsideTheRootSplitsItIntoAPinwheel) {
    RUVE_REGION_SEGMENT root(0, 0, 99, 99, 0);
    root.intersect(10, 10, 20, 20, 1);
    // A split segment gives up its own id and becomes -1; the ids now sit on the children.
    EXPECT_EQ(root.get_region_id(), -1);
    EXPECT_TRUE(root.get_region_ids().empty());
    // The four strips turn around the centre without overlap. In unit cells they hold 900, 7110,
    // 1659 and 210, and the centre holds 121, which adds up to the 10000 of the root. The strips
    // carry id 0, meaning no region, and the centre comes last.
    const std::vector<std::tuple<int, int, int, int, int>> expected = {
        {0, 10, 9, 99, 0}, {10, 21, 99, 99, 0}, {21, 0, 99, 20, 0}, {0, 0, 20, 9, 0}, {10, 10, 20, 20, 1}};
    ASSERT_EQ(root.get_children().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(shape(*root.get_children()[i]), expected[i]) << i;
    EXPECT_EQ(root.get_children()[4]->get_region_ids(), IDS{1});
    EXPECT_EQ(root.identify(15, 15), IDS{1});
    EXPECT_EQ(root.identify(5, 50), IDS{});
    EXPECT_EQ(root.identify(100, 50), IDS{});  // outside the root

    // A rectangle that misses changes nothing.
    root.intersect(200, 200, 300, 300, 9);
    EXPECT_EQ(root.get_children().size(), 5u);
    EXPECT_EQ(root.identify(15, 15), IDS{1});

    // The whole plane only goes on the root, and comes first.
    RUVE_REGION_SEGMENT copy_root(0, 0, 99, 99, 0);
    copy_root.intersect(10, 10, 20, 20, 1);
    // A rectangle that covers a segment completely adds its id to that segment's own list and
    // leaves the children alone. A lookup reports the parent's ids before those of the child,
    // hence {2, 1} although 2 was inserted later.
    copy_root.intersect(0, 0, INT_MAX, INT_MAX, 2);
    EXPECT_EQ(copy_root.get_region_ids(), IDS{2});
    EXPECT_EQ(copy_root.identify(15, 15), (IDS{2, 1}));
    EXPECT_EQ(copy_root.identify(50, 50), IDS{2});

    // An overlapping rectangle splits the children it covers in part and goes
    // whole on those it covers.
    root.intersect(15, 15, 30, 30, 4);
    EXPECT_EQ(root.identify(18, 18), (IDS{1, 4}));
    EXPECT_EQ(root.identify(25, 25), IDS{4});
    EXPECT_EQ(root.identify(14, 14), IDS{1});
    EXPECT_EQ(root.identify(31, 31), IDS{});
    EXPECT_EQ(root.get_children()[4]->get_region_id(), -1);
}

TEST(RuveRegionSegment, WholePlaneRootAndChildIds) {
    RUVE_REGION_SEGMENT root(0, 0, INT_MAX, INT_MAX, 0);
    root.intersect(0, 0, INT_MAX, INT_MAX, 3);
    EXPECT_EQ(root.get_region_ids(), IDS{3});
    // An exact cover does not split, so the creation id stays 0 while the id list holds 3. The two
    // are separate pieces of state.
    EXPECT_EQ(root.get_region_id(), 0);
    EXPECT_TRUE(root.get_children().empty());
    EXPECT_EQ(root.identify(0, 0), IDS{3});
    EXPECT_EQ(root.identify(INT_MAX, INT_MAX), IDS{3});
    EXPECT_EQ(root.identify(-1, 0), IDS{});

    // Rectangles reaching the largest int split without overflow.
    RUVE_REGION_SEGMENT plane(0, 0, INT_MAX, INT_MAX, 0);
    // The rectangle ends at INT_MAX, so a strip beginning at xmax + 1 would overflow; the split
    // has to notice that the side is reached before it computes that bound. The second rectangle
    // does the same in y.
    plane.intersect(5, 5, INT_MAX, 10, 1);
    plane.intersect(0, INT_MAX - 1, 3, INT_MAX, 2);
    EXPECT_EQ(plane.identify(INT_MAX, 7), IDS{1});
    EXPECT_EQ(plane.identify(1, INT_MAX), IDS{2});
    EXPECT_EQ(plane.identify(4, INT_MAX), IDS{});

    RUVE_REGION_SEGMENT leaf(0, 0, 9, 9, 0);
    // An id that is not positive is stored as 0 with an empty list, so -5 means no region. A
    // positive id seeds the list, and the constructor follows the same rule for 7 below.
    leaf.addchild(1, 2, 3, 4, -5);
    leaf.addchild(1, 2, 3, 4, 6);
    EXPECT_EQ(leaf.get_children()[0]->get_region_id(), 0);
    EXPECT_TRUE(leaf.get_children()[0]->get_region_ids().empty());
    EXPECT_EQ(leaf.get_children()[1]->get_region_ids(), IDS{6});
    RUVE_REGION_SEGMENT with_id(0, 0, 9, 9, 7);
    EXPECT_EQ(with_id.get_region_ids(), IDS{7});
}

// Every side code: the leaf (10, 10)-(20, 20) and a rectangle that reaches
// or passes each side whose bit is set and stops strictly inside otherwise.
// The children must tile the leaf, the last one being the intersection.
TEST(RuveRegionSegment, EverySplitCodeTilesTheLeaf) {
    // A set bit removes the strip on its side, so the count is 5 less the number of set bits: code
    // 0 gives 5 and code 7 gives 2. Code 15 would cover the whole leaf and cause no split, so the
    // loop stops at 14.
    const int pieces[15] = {5, 4, 4, 3, 4, 3, 3, 2, 4, 3, 3, 2, 3, 2, 2};
    for (int code = 0; code < 15; ++code) {
        SCOPED_TRACE(code);
        // Bits 8, 4, 2 and 1 stand for xmin, ymin, xmax and ymax. The set values pass the leaf on
        // three sides and meet it exactly at ymax = 20. Code 9 gives (5, 12)-(17, 20), which clips
        // to (10, 12)-(17, 20) and leaves a strip on the right and one below.
        const int xmin = code & 8 ? 5 : 13, ymin = code & 4 ? 8 : 12;
        const int xmax = code & 2 ? 25 : 17, ymax = code & 1 ? 20 : 16;
        RUVE_REGION_SEGMENT leaf(10, 10, 20, 20, 0);
        leaf.intersect(xmin, ymin, xmax, ymax, 7);
        ASSERT_EQ(leaf.get_children().size(), size_t(pieces[code]));
        const RUVE_REGION_SEGMENT& last = *leaf.get_children().back();
        EXPECT_EQ(shape(last), std::make_tuple(std::max(xmin, 10), std::max(ymin, 10), std::min(xmax, 20),
                                               std::min(ymax, 20), 7));
        for (const auto& child : leaf.get_children()) {
            // An inverted rectangle would hold no points and so escape the tiling check below; it
            // is ruled out here.
            EXPECT_LE(child->get_x1(), child->get_x2());
            EXPECT_LE(child->get_y1(), child->get_y2());
        }
        for (int x = 10; x <= 20; ++x) {
            for (int y = 10; y <= 20; ++y) {
                // Counting the holders of each of the 121 points finds both kinds of error: 0 is a
                // gap between the children and 2 is an overlap.
                int holders = 0;
                for (const auto& child : leaf.get_children()) holders += contains(*child, x, y);
                EXPECT_EQ(holders, 1) << x << "," << y;
                const bool inside = x >= xmin && x <= xmax && y >= ymin && y <= ymax;
                EXPECT_EQ(leaf.identify(x, y), inside ? IDS{7} : IDS{}) << x << "," << y;
            }
        }
    }
}

TEST(RuveRegionSegment, DumpIndentsOneBlankPerLevel) {
    TRACE_CAPTURE trace;
    RUVE_REGION_SEGMENT root(0, 0, 9, 9, 0);
    root.intersect(0, 0, 4, 9, 2);
    // This covers the root exactly, so 5 goes on the root's own list although the root is already
    // split, and its line still shows region -1. The strip without a region prints no id line of
    // its own.
    root.intersect(0, 0, 9, 9, 5);
    root.dump(0);
    const std::vector<std::string> expected = {"region -1 (0,0)-(9,9)", "- 5", " region 0 (5,0)-(9,9)",
                                               " region 2 (0,0)-(4,9)", " - 2"};
    EXPECT_EQ(trace.lines(), expected);
}

// ---------------------------------------------------------------------------
// Region map
// ---------------------------------------------------------------------------

// A compile of `family` with `count` logic cells and registers each, a
// 10 x 10 grid of LAB elements.
struct REGION_COMPILE {
    COMPILE compile;
    std::vector<CDB_ATOM_NODE*> cells;
    RUVE_API* api = nullptr;
    RUVE_REGION_MAP* map = nullptr;
    // The atoms have to be added before build. Cells 0 to count - 1 are LUTs and the next count
    // cells are registers, an order the tests rely on when they expect LUT or register counts. If
    // build fails, both api and map stay null, which the tests assert on first.
    REGION_COMPILE(int family, int count) : compile(family) {
        cells = compile.add_combs(count);
        std::vector<CDB_ATOM_NODE*> ffs = compile.add_ffs(count);
        cells.insert(cells.end(), ffs.begin(), ffs.end());
        api = compile.build();
        if (api) map = api->get_fsyn_region_map();
    }
    RUVE_HOST_ENV* env() const { return compile.env(); }
    void constrain(size_t cell, int xmin, int xmax, int ymin, int ymax) {
        env()->set_location_constraint(cells[cell]->get_id(), box(xmin, xmax, ymin, ymax));
    }
    // The result holds zero-based indexes into get_regions(), one less than the region ids found
    // in the segment tree and in the rectangle index.
    std::vector<int> regions_of(size_t cell) {
        std::vector<int> indexes;
        map->get_regions_for_node_fast(cells[cell], indexes);
        return indexes;
    }
};

TEST(RuveRegionMap, RegionsFromConstraintsInFirstMeetOrder) {
    REGION_COMPILE r(12, 4);
    ASSERT_NE(r.map, nullptr);
    MSG_CAPTURE capture;
    r.constrain(1, 2, 3, 4, 6);  // region id 1: 2 x 3 LABs
    r.constrain(2, 2, 3, 4, 6);  // the same rectangle
    r.constrain(4, 0, 0, 0, 0);  // region id 2: one LAB
    r.env()->set_region_of(r.cells[3]->get_id(), 11);  // region id 3: floating
    r.env()->set_region_size(11, 5);
    r.env()->set_region_of(r.cells[5]->get_id(), 12);  // size 0: no region
    r.constrain(6, 50, 60, 50, 60);                     // outside the grid: no LAB element
    r.env()->set_region_of(r.cells[7]->get_id(), 11);  // constrained atoms never name a floating region
    r.constrain(7, 0, 0, 0, 0);
    r.map->initialize(r.compile.netlist());
    // Ids in the order the first atom of each region is met.
    std::vector<RUVE_REGION*>& regions = r.map->get_regions();
    // Cell 3 comes before cell 4 in the netlist, so the floating region takes id 2 and the single
    // LAB at the origin takes id 3.
    ASSERT_EQ(regions.size(), 3u);
    EXPECT_EQ(regions[0]->get_region_type(), 0);
    // The size adds LUT and register places: 6 LABs of 16 LUTs and 16 registers make 192. The
    // floating region takes its LAB count from the host, 5, and so holds 160.
    EXPECT_EQ(regions[0]->get_region_size(), 2 * 6 * 16);
    EXPECT_EQ(regions[1]->get_region_type(), 1);
    EXPECT_EQ(regions[1]->get_region_size(), 2 * 5 * 16);
    EXPECT_EQ(regions[2]->get_region_type(), 0);
    EXPECT_EQ(regions[2]->get_region_size(), 2 * 16);
    // The floating region is entered under the whole plane because it has no rectangle of its own.
    // That puts its id on the root of the tree, which is why each lookup inside the grid below
    // starts with 2.
    const std::vector<std::tuple<int, int, int, int, IDS>> index = {
        {0, 0, 0, 0, IDS{3}}, {0, 0, INT_MAX, INT_MAX, IDS{2}}, {2, 4, 3, 6, IDS{1}}};
    EXPECT_EQ(index_of(*r.map), index);
    ASSERT_NE(r.map->get_root_segment(), nullptr);
    EXPECT_EQ(r.map->get_root_segment()->identify(2, 5), (IDS{2, 1}));
    EXPECT_EQ(r.map->get_root_segment()->identify(0, 0), (IDS{2, 3}));
    EXPECT_TRUE(r.map->does_region_exist(regions[2]));

    // Outside the late flow: by the constraint rectangle, indexes = ids - 1.
    {
        SCOPED_FLOW flow(r.api->get_fsyn_expert(), 1);
        EXPECT_EQ(r.regions_of(1), IDS{0});
        EXPECT_EQ(r.regions_of(2), IDS{0});
        EXPECT_EQ(r.regions_of(4), IDS{2});
        EXPECT_EQ(r.regions_of(3), IDS{});  // floating: not found outside the late flow
        EXPECT_EQ(r.regions_of(0), IDS{});
        // The recount goes through the same membership query as above, so the floating region
        // stays at zero in this flow although cell 3 names it.
        r.map->set_regions(r.compile.netlist());
        EXPECT_EQ(regions[0]->get_num_luts(), 2);  // cells 1 and 2
        EXPECT_EQ(regions[0]->get_num_ffs(), 0);
        EXPECT_EQ(regions[2]->get_num_ffs(), 2);  // cells 4 and 7 are registers
        EXPECT_EQ(regions[1]->get_num_luts() + regions[1]->get_num_ffs(), 0);
        EXPECT_FALSE(r.map->is_node_in_full_region(r.cells[4]));
    }
    EXPECT_TRUE(capture.internal_errors().empty());

    // Freed and built again: the same regions, ids and keys, each id once.
    r.map->free_region_map();
    EXPECT_TRUE(r.map->get_regions().empty());
    EXPECT_EQ(r.map->get_root_segment(), nullptr);
    EXPECT_TRUE(index_of(*r.map).empty());
    // Numbering starts again at 1 after a release; if it went on from 3, the stored index would no
    // longer match.
    r.map->initialize(r.compile.netlist());
    EXPECT_EQ(index_of(*r.map), index);
    EXPECT_EQ(r.map->get_regions().size(), 3u);
    // The call still gives a correct map: the old regions are dropped before the build, so no id
    // is listed twice. The clean error check comes earlier because this error is deliberate.
    r.map->initialize(r.compile.netlist());  // without a release: reported, rebuilt
    EXPECT_EQ(capture.internal_error_count("m_root_segment == NULL"), 1);
    EXPECT_EQ(index_of(*r.map), index);
}

TEST(RuveRegionMap, LateFlowMembershipByChipMapLocation) {
    REGION_COMPILE r(12, 3);
    ASSERT_NE(r.map, nullptr);
    MSG_CAPTURE capture;
    r.constrain(0, 2, 4, 2, 4);  // region 1
    r.constrain(1, 6, 8, 6, 8);  // region 2
    r.env()->set_region_of(r.cells[2]->get_id(), 4);
    r.env()->set_region_size(4, 1);  // region 3, floating
    r.map->initialize(r.compile.netlist());
    ASSERT_EQ(r.map->get_regions().size(), 3u);
    // The chip map has to be initialised before it is fetched and filled, since membership in the
    // late flow depends on the locations stored in it.
    r.api->init_chip_map(0);
    RUVE_CHIP_MAP* chip_map = r.api->get_fsyn_chip_map();
    ASSERT_NE(chip_map, nullptr);
    chip_map->set_node_location(r.cells[0]->get_id(), loc(7, 7, 0));  // constrained to 1, placed in 2
    chip_map->set_node_location(r.cells[1]->get_id(), loc(0, 0, 0));
    chip_map->set_node_location(r.cells[2]->get_id(), loc(3, 3, 0));
    chip_map->set_node_location(r.cells[3]->get_id(), loc(7, 7, 1));  // no constraint
    SCOPED_FLOW flow(r.api->get_fsyn_expert(), 4);
    // The placement decides, not the rectangle the atom was constrained to: (7, 7) lies in the
    // second region, so index 1 is returned although the constraint names the first.
    EXPECT_EQ(r.regions_of(0), IDS{1});
    EXPECT_EQ(r.regions_of(1), IDS{});
    EXPECT_EQ(r.regions_of(2), IDS{2});  // the floating region, wherever it is
    EXPECT_EQ(r.regions_of(3), IDS{});
    EXPECT_EQ(r.regions_of(4), IDS{});   // no location: no candidate
    r.map->set_regions(r.compile.netlist());
    EXPECT_EQ(r.map->get_regions()[1]->get_num_luts(), 1);
    EXPECT_EQ(r.map->get_regions()[0]->get_num_luts() + r.map->get_regions()[0]->get_num_ffs(), 0);
    // The counters follow edits between recounts.
    r.map->add_node_to_regions(r.cells[0]);
    EXPECT_EQ(r.map->get_regions()[1]->get_num_luts(), 2);
    r.map->remove_node_from_regions(r.cells[0]);
    // A null node is reported as an internal error and leaves the counters as they were.
    r.map->remove_node_from_regions(nullptr);
    EXPECT_EQ(r.map->get_regions()[1]->get_num_luts(), 1);
    EXPECT_EQ(capture.internal_error_count("node"), 1);
    EXPECT_EQ(capture.internal_errors().size(), 1u);
}

TEST(RuveRegionMap, FamiliesCapacitiesAndHostConstraints) {
    {
        // Family 27 has no regions.
        REGION_COMPILE r(27, 1);
        ASSERT_NE(r.map, nullptr);
        r.constrain(0, 1, 2, 1, 2);
        r.map->initialize(r.compile.netlist());
        EXPECT_TRUE(r.map->get_regions().empty());
        EXPECT_EQ(r.regions_of(0), IDS{});
    }
    {
        // Family 51: every counted atom is a LUT.
        REGION_COMPILE r(51, 2);
        ASSERT_NE(r.map, nullptr);
        for (size_t i = 0; i < r.cells.size(); ++i) r.constrain(i, 1, 1, 1, 1);
        r.map->initialize(r.compile.netlist());
        ASSERT_EQ(r.map->get_regions().size(), 1u);
        // A LAB counts for 10 LUTs and 10 registers in this family, against 16 of each in family
        // 12.
        EXPECT_EQ(r.map->get_regions()[0]->get_region_size(), 2 * 10);
        SCOPED_FLOW flow(r.api->get_fsyn_expert(), 0);
        r.map->set_regions(r.compile.netlist());
        EXPECT_EQ(r.map->get_regions()[0]->get_num_luts(), 4);
        EXPECT_EQ(r.map->get_regions()[0]->get_num_ffs(), 0);
    }
    {
        // Only LAB element types count; a whole-plane constraint counts the
        // grid once and comes back at once.
        REGION_COMPILE r(12, 3);
        ASSERT_NE(r.map, nullptr);
        r.env()->m_location_elements[std::make_tuple(5, 5, 0)] = 112;
        r.env()->m_location_elements[std::make_tuple(5, 6, 0)] = 7;
        r.env()->m_location_elements[std::make_tuple(6, 5, 0)] = 592;
        r.env()->m_location_elements[std::make_tuple(6, 6, 0)] = 160;
        r.env()->m_location_elements[std::make_tuple(7, 7, 0)] = 160;
        r.constrain(0, 5, 6, 5, 6);
        r.constrain(1, 0, INT_MAX, 0, INT_MAX);
        r.constrain(2, 7, 7, 7, 7);  // no LAB element: no region
        r.map->initialize(r.compile.netlist());
        ASSERT_EQ(r.map->get_regions().size(), 2u);
        EXPECT_EQ(r.map->get_regions()[0]->get_region_size(), 2 * 2 * 16);
        // Three of the 100 grid positions have an element that does not count: (6, 6), (7, 7) and
        // one of the four under the first constraint. The INT_MAX bounds must be cut to the grid,
        // giving 97 LABs and a size of 3104.
        EXPECT_EQ(r.map->get_regions()[1]->get_region_size(), 2 * (100 - 3) * 16);
    }
}

TEST(RuveRegionMap, RegionObjectsCompareCountAndDump) {
    REGION_COMPILE r(12, 1);
    ASSERT_NE(r.api, nullptr);
    MSG_CAPTURE capture;
    RUVE_REGION_LOCKED a(r.env(), r.api), b(r.env(), r.api);
    RUVE_REGION_FLOATING f(r.env(), r.api), g(r.env(), r.api);
    a.set_region(1, 2, 3, 4);
    b.set_region(1, 2, 3, 5);
    r.env()->set_region_size(9, 2);
    f.set_region(9);
    g.set_region(9);
    EXPECT_FALSE(a == b);
    b.set_region(1, 2, 3, 4);
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(f == g);
    // Regions of different kinds compare unequal from either side, so the comparison has to look
    // at the type before the contents.
    EXPECT_FALSE(a == f);
    EXPECT_FALSE(f == a);
    a.add_node_to_region(r.cells[0]);
    a.add_node_to_region(r.cells[1]);
    a.add_node_to_region(r.cells[1]);
    EXPECT_EQ(a.get_region_size(), 2 * 2 * 2 * 16);
    // The fractions are taken against half of the region size: 4 LABs give 128 places, 64 of them
    // LUTs, and the one LUT fills 1/64. The register was added twice and counts twice.
    EXPECT_DOUBLE_EQ(a.get_fraction_of_luts_used(), 1.0 / 64);
    EXPECT_DOUBLE_EQ(a.get_fraction_of_ffs_used(), 2.0 / 64);
    EXPECT_FALSE(a.is_region_full());
    a.remove_node_from_region(r.cells[0]);
    a.remove_node_from_region(r.cells[0]);
    EXPECT_EQ(a.get_num_luts(), -1);  // no lower limit
    // Clearing resets the counters but keeps the rectangle; the dump below still shows the corners
    // and the 128 places.
    a.clear_region();
    EXPECT_EQ(a.get_num_luts() + a.get_num_ffs(), 0);
    b.set_region(-1, 2, 3, 4);
    EXPECT_EQ(capture.internal_error_count(
                  "xmin != RUVE_OPEN && xmax != RUVE_OPEN && ymin != RUVE_OPEN && ymax != RUVE_OPEN"),
              1);

    TRACE_CAPTURE trace;
    a.add_node_to_region(r.cells[0]);
    a.dump();
    f.dump();
    const std::vector<std::string> expected = {
        "/////////LOCKED REGION/////////",
        "Opposite corners at (1,3) - (2,4)",
        "Contains 1  luts and 0 registers out of a possible 128 elements",
        "Fraction of luts used is 0.015625",
        "Fraction of ffs used is 0",
        "",
        "",
        "",
        "/////////Floating REGION/////////",
        "Floating Region with id 9",
        "Contains 0  luts and 0 registers out of a possible 64 elements",
        "Fraction of luts used is 0",
        "Fraction of ffs used is 0",
        "",
        "",
        "",
    };
    EXPECT_EQ(trace.lines(), expected);
}

}  // namespace
