// Device grid, global ids, die information, LAB interfaces, migration and the
// device manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "suite/dev/dev.h"
#include "suite/msg/msg.h"

namespace {

// Creates devices and checks that separate queries agree: ids against coordinates, slot types
// against column rules worked out again here, totals against slots counted one by one, and LAB
// line connections against the nodes they point to. Apart from the manager test, which uses the
// process-wide current device and clears it through a guard, each device belongs to a unique_ptr
// in its test. Several tests change a setting and read it back, so the order of their steps
// matters. all_parts walks the numeric range from DEV_PART_BV20 to DEV_PART_KS20 and therefore
// needs part values without gaps.
std::vector<DEV_PART_ENUM> all_parts() {
    std::vector<DEV_PART_ENUM> parts;
    for (int p = DEV_PART_BV20; p <= DEV_PART_KS20; ++p) parts.push_back(static_cast<DEV_PART_ENUM>(p));
    return parts;
}

// Families 7, 28 and 29 have parts too but are not in this list, so the LAB interface test does
// not run for them.
const int SUPPORTED_FAMILIES[] = {6, 12, 13, 27, 38, 39, 43, 45, 46, 51};

// Restores "no current device" after a test that creates one.
struct CURRENT_DEVICE_GUARD {
    // Being a destructor, this also runs when a fatal assertion leaves the test early, so the
    // device cannot leak into the next test.
    ~CURRENT_DEVICE_GUARD() { DMGR_UTILITY::destroy_device(); }
};

}  // namespace

TEST(DevParts, EveryFamilyHasASmallAndALargePart) {
    for (int family : {6, 7, 12, 13, 27, 28, 29, 38, 39, 43, 45, 46, 51}) {
        std::vector<DEV_PART_ENUM> parts = DEV_PART_MANAGER::get_parts_of_family(family);
        ASSERT_EQ(parts.size(), 2u) << family;
        for (DEV_PART_ENUM p : parts) {
            EXPECT_EQ(DEV_PART_MANAGER::get_family_of(p), family);
            EXPECT_TRUE(DEV_PART_MANAGER::is_valid_part(p));
            EXPECT_STRNE(DEV_PART_MANAGER::get_part_name(p), "");
        }
        // get_parts_of_family lists the small part first. Sizes are compared as width times
        // height, so the two parts may share one side length.
        std::unique_ptr<DEV_DEVICE> small = DEV_DEVICE::create(parts[0]);
        std::unique_ptr<DEV_DEVICE> large = DEV_DEVICE::create(parts[1]);
        EXPECT_LT(small->get_place_info()->get_width() * small->get_place_info()->get_height(),
                  large->get_place_info()->get_width() * large->get_place_info()->get_height())
            << family;
    }
    // The two enumerators that name no real part and a raw value outside the table are treated
    // alike: invalid family, not valid, and a null device instead of an error.
    for (DEV_PART_ENUM p : {DEV_PART_INVALID, DEV_PART_GENERIC, static_cast<DEV_PART_ENUM>(999)}) {
        EXPECT_EQ(DEV_PART_MANAGER::get_family_of(p), DEV_FAMILY_INVALID);
        EXPECT_FALSE(DEV_PART_MANAGER::is_valid_part(p));
        EXPECT_EQ(DEV_DEVICE::create(p), nullptr);
    }
    // A family without parts gives an empty list, so callers that index the result must check its
    // size first.
    EXPECT_TRUE(DEV_PART_MANAGER::get_parts_of_family(47).empty());
}

TEST(DevParts, DebugStringsNameTheFamilies) {
    EXPECT_STREQ(dstr_get_debug_string(DEV_FAMILY_KESMIN), "KESMIN");
    EXPECT_STREQ(dstr_get_debug_string(DEV_FAMILY_KESMIN_II), "KESMIN II");
    EXPECT_STREQ(dstr_get_debug_string(DEV_FAMILY_DORREL), "DORREL");
    EXPECT_STREQ(dstr_get_debug_string(0), "UNKNOWN FAMILY");
    EXPECT_STREQ(dstr_get_debug_string(12345), "UNKNOWN FAMILY");
    // The set drops duplicates, so 16 names from 16 families mean that no two share a string. At
    // most one of them could then be the UNKNOWN FAMILY fallback.
    std::set<std::string> names;
    for (int f : {6, 7, 12, 13, 27, 28, 29, 37, 38, 39, 43, 45, 46, 47, 48, 51}) names.insert(dstr_get_debug_string(f));
    EXPECT_EQ(names.size(), 16u);
}

// Every placement slot and every routing element has exactly one global id;
// the ids are 1..N without gaps, and each id maps back to where it came from.
TEST(DevGrid, GlobalIdsRoundTripOverEveryDevice) {
    for (DEV_PART_ENUM part : all_parts()) {
        SCOPED_TRACE(DEV_PART_MANAGER::get_part_name(part));
        std::unique_ptr<DEV_DEVICE> device = DEV_DEVICE::create(part);
        DEV_DIE_INFO* die = device->get_die_info();
        DKSM_PLACE_INFO* place = die->get_dksm_die_info()->get_place_info();
        DKSM_ROUTE_INFO* route = die->get_dksm_die_info()->get_route_info();
        const int nx = place->get_width();
        const int ny = place->get_height();
        std::vector<char> seen(1, 1);  // gid 0 names nothing
        // The highest id is not known beforehand, so the table grows on demand. A skipped id stays
        // 0 and an id used twice reaches 2; both fail the check for exactly 1 after the loops.
        auto mark = [&seen](DEV_GID gid) {
            if (gid >= seen.size()) seen.resize(gid + 1, 0);
            ++seen[gid];
        };
        DEV_LOCATION loc;
        for (int x = 0; x < nx; ++x) {
            for (int y = 0; y < ny; ++y) {
                for (int z = 0; z < place->get_num_slots(x, y); ++z) {
                    // Element type 0 asks for the slot whatever its type is. Asking with the
                    // slot's own type must lead to the same id.
                    DEV_GID gid = place->get_global_id(0, x, y, z);
                    ASSERT_NE(gid, DEV_ILLEGAL_GID);
                    ASSERT_EQ(place->get_global_id(static_cast<DEV_ELEMENT_ENUM>(place->get_element_type(x, y, z)),
                                                   x, y, z),
                              gid);
                    mark(gid);
                    ASSERT_TRUE(die->get_location_of_gid(gid, &loc));
                    ASSERT_EQ(loc[DEV_LOCATION_X], x);
                    ASSERT_EQ(loc[DEV_LOCATION_Y], y);
                    ASSERT_EQ(loc[DEV_LOCATION_SUB_LOC], z);
                    // Slots and routing elements share one number range, so a slot's id must not
                    // name a routing element. The routing loop below checks the other direction.
                    ASSERT_EQ(route->get_route_element(gid), nullptr);
                }
                // This is one past the last slot. In a corner, which has no slots, it probes slot
                // 0.
                EXPECT_EQ(place->get_global_id(0, x, y, place->get_num_slots(x, y)), DEV_ILLEGAL_GID);
                // Routing elements are walked at LAB locations only; anywhere else a LAB line must
                // have no id. If ids were handed out there after all, they would show up as gaps
                // in seen.
                if (place->get_block_kind(x, y) != DEV_BLOCK_LAB) {
                    EXPECT_EQ(route->get_global_id(DEV_ELEMENT_LAB_LINE, x, y, 0, 0), DEV_ILLEGAL_GID);
                    continue;
                }
                for (DEV_ELEMENT_ENUM e : {DEV_ELEMENT_LE_BUFFER, DEV_ELEMENT_LOCAL, DEV_ELEMENT_LAB_LINE}) {
                    // The count depends on the element kind and not on the location, so every LAB
                    // has the same n and index n is the first illegal one.
                    const int n = route->get_num_route_elements(e);
                    ASSERT_GT(n, 0);
                    for (int i = 0; i < n; ++i) {
                        DEV_GID gid = route->get_global_id(e, x, y, 0, i);
                        ASSERT_NE(gid, DEV_ILLEGAL_GID);
                        mark(gid);
                        const DKSM_ROUTE_ELEMENT* re = route->get_route_element(gid);
                        ASSERT_NE(re, nullptr);
                        ASSERT_EQ(re->get_global_id(), gid);
                        ASSERT_EQ(re->get_element(), e);
                        ASSERT_EQ(re->get_x(), x);
                        ASSERT_EQ(re->get_y(), y);
                        ASSERT_EQ(re->get_index(), i);
                        ASSERT_EQ(route->get_route_element(gid), re);  // one object per id
                        ASSERT_TRUE(die->get_location_of_gid(gid, &loc));
                        ASSERT_EQ(loc[DEV_LOCATION_X], x);
                        ASSERT_EQ(loc[DEV_LOCATION_Y], y);
                        ASSERT_EQ(loc[DEV_LOCATION_SUB_LOC], i);
                        ASSERT_EQ(place->get_place_block(gid), nullptr);
                    }
                    EXPECT_EQ(route->get_global_id(e, x, y, 0, n), DEV_ILLEGAL_GID);
                    EXPECT_EQ(route->get_global_id(e, x, y, 1, 0), DEV_ILLEGAL_GID);
                }
            }
        }
        for (DEV_GID gid = 1; gid < seen.size(); ++gid) ASSERT_EQ(seen[gid], 1) << "gid " << gid;
        // With ids 1..N marked, seen has N + 1 entries, so its size is the first id that names
        // nothing.
        const DEV_GID past = static_cast<DEV_GID>(seen.size());
        EXPECT_FALSE(die->get_location_of_gid(past, &loc));
        // A failed lookup also resets the result: loc still held the last location found in the
        // loops and must not keep it.
        EXPECT_EQ(loc[DEV_LOCATION_X], -1);
        EXPECT_FALSE(die->get_location_of_gid(DEV_ILLEGAL_GID, &loc));
        EXPECT_EQ(route->get_route_element(past), nullptr);
        EXPECT_EQ(place->get_place_block(past), nullptr);
        // Id 1 is valid, so the null result pointer alone must cause the refusal.
        EXPECT_FALSE(die->get_location_of_gid(1, nullptr));
    }
}

TEST(DevGrid, OutOfGridQueriesNameNothing) {
    std::unique_ptr<DEV_DEVICE> device = DEV_DEVICE::create(DEV_PART_BV20);
    DKSM_PLACE_INFO* place = device->get_place_info();
    const int nx = place->get_width();
    const int ny = place->get_height();
    // In order: x and y below their range, x and y one past it, a negative slot at a valid
    // location, and a corner that lies in the grid but has no slots.
    const int cases[][3] = {{-1, 1, 0}, {1, -1, 0}, {nx, 1, 0}, {1, ny, 0}, {1, 1, -1}, {0, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(place->get_element_type(c[0], c[1], c[2]), DEV_ELEMENT_INVALID);
        EXPECT_EQ(place->get_global_id(0, c[0], c[1], c[2]), DEV_ILLEGAL_GID);
        EXPECT_EQ(place->get_global_id(DEV_ELEMENT_LE_COMB, c[0], c[1], c[2]), DEV_ILLEGAL_GID);
        // Writing follows the same limits as reading: a place without a slot is refused and not
        // created.
        EXPECT_FALSE(place->set_element_type(c[0], c[1], c[2], DEV_ELEMENT_LE));
    }
    EXPECT_EQ(place->get_global_id(1, 1, 1, 0), DEV_ILLEGAL_GID);  // only die 0
    EXPECT_EQ(place->get_block_kind(0, 0), DEV_BLOCK_NONE);
    EXPECT_EQ(place->get_block_kind(-3, 2), DEV_BLOCK_NONE);
}

// The layout the header documents: I/O ring with choke elements, RAM columns
// cycling through the block types, DSP columns, LABs of LE_COMB, LUTRAM-capable
// LAB columns in LUTRAM families.
TEST(DevGrid, ElementTypesPerLocation) {
    for (DEV_PART_ENUM part : all_parts()) {
        SCOPED_TRACE(DEV_PART_MANAGER::get_part_name(part));
        std::unique_ptr<DEV_DEVICE> device = DEV_DEVICE::create(part);
        DKSM_PLACE_INFO* place = device->get_place_info();
        const int nx = place->get_width();
        const int ny = place->get_height();
        const int family = device->get_base_family();
        const bool lutram = family == 38 || family == 43 || family == 45 || family == 46;
        std::map<int, int> counted;
        int ram_columns = 0;
        int lab_columns = 0;
        for (int x = 0; x < nx; ++x) {
            const bool interior_x = x > 0 && x < nx - 1;
            // RAM takes precedence where both column patterns match. For x = 52, 52 % 7 is 3 and
            // 52 % 11 is 8, so such a column counts as RAM and not as DSP.
            const bool ram = interior_x && x % 7 == 3;
            const bool dsp = interior_x && !ram && x % 11 == 8;
            int ram_type = 0;
            static const int RAM_TYPES[] = {256, 257, 256, 258};
            // The cycle counts RAM columns, not x. In a grid wide enough, columns 3, 10, 17 and 24
            // get 256, 257, 256 and 258, and the fifth starts over with 256.
            if (ram) ram_type = RAM_TYPES[ram_columns++ % 4];
            // This must be read before lab_columns advances on the next line. x = 1 is LAB column
            // 0 and plain, x = 2 is column 1 and LUTRAM-capable. x = 3 is RAM and not counted, so
            // x = 4 and 5 are columns 2 and 3, and x = 6 is column 4, the next LUTRAM-capable one.
            const bool mlab = interior_x && !ram && !dsp && lutram && lab_columns % 3 == 1;
            if (interior_x && !ram && !dsp) ++lab_columns;
            for (int y = 0; y < ny; ++y) {
                const bool edge_x = x == 0 || x == nx - 1;
                const bool edge_y = y == 0 || y == ny - 1;
                std::vector<int> expected;
                // Corners leave expected empty, which demands a slot count of 0.
                if (edge_x && edge_y) {
                } else if (edge_x || edge_y) {
                    // Five of the six slots are the same around the ring. The fourth is 599 where
                    // x is at an edge and 602 where y is.
                    expected = {112, 112, 633, edge_x ? 599 : 602, 703, 625};
                } else if (ram) {
                    expected = {ram_type};
                } else if (dsp) {
                    expected = {160, 160, 161};
                } else {
                    // A LAB has one slot per LE, and all slots of a column share one type, since
                    // mlab depends on x alone.
                    expected.assign(device->get_les_per_lab(), mlab ? 593 : 503);
                }
                ASSERT_EQ(place->get_num_slots(x, y), static_cast<int>(expected.size())) << x << "," << y;
                for (int z = 0; z < static_cast<int>(expected.size()); ++z) {
                    ASSERT_EQ(place->get_element_type(x, y, z), expected[z]) << x << "," << y << "," << z;
                    ++counted[expected[z]];
                }
                const char* name = edge_x && edge_y ? "" : edge_x || edge_y ? "IO" : ram ? "RAM" : dsp ? "DSP" : "LAB";
                // Both interface kinds, 0 and 1, carry the block's name; a corner has an empty
                // one.
                EXPECT_EQ(place->get_blk_interfaces_info()->get_interface_name(0, x, y), name);
                EXPECT_EQ(place->get_blk_interfaces_info()->get_interface_name(1, x, y), name);
            }
        }
        EXPECT_GE(ram_columns, 1);
        // The device's own totals must equal the slots met in the walk. Types that never occurred
        // are not in the map, so the checks below cover those that may be absent.
        for (const auto& c : counted) EXPECT_EQ(place->get_num_element(c.first), c.second) << c.first;
        // Small parts have fewer than four RAM columns and so no large RAM.
        EXPECT_GT(place->get_num_element(256), 0);
        // The cycle brings 257 with the second RAM column and 258 with the fourth, so each
        // comparison demands the type from that column count on and its absence below it.
        EXPECT_EQ(place->get_num_element(257) > 0, ram_columns >= 2);
        EXPECT_EQ(place->get_num_element(258) > 0, ram_columns >= 4);
        EXPECT_EQ(place->get_num_element(593) > 0, lutram);
        // An unknown type has a count of 0.
        EXPECT_EQ(place->get_num_element(9999), 0);
    }
}

TEST(DevGrid, ChangedElementTypesKeepGlobalIds) {
    std::unique_ptr<DEV_DEVICE> device = DEV_DEVICE::create(DEV_PART_VX25);
    DKSM_PLACE_INFO* place = device->get_place_info();
    // (1, 1) is a plain LAB, (2, 1) LUTRAM-capable in this part.
    ASSERT_EQ(place->get_element_type(1, 1, 0), 503);
    ASSERT_EQ(place->get_element_type(2, 1, 0), 593);
    // A LUTRAM-capable slot can be used as plain logic, so LE_COMB and MLAB_CELL both find it
    // under the same id. The type of a RAM block does not.
    const DEV_GID mlab_gid = place->get_global_id(0, 2, 1, 5);
    EXPECT_EQ(place->get_global_id(DEV_ELEMENT_LE_COMB, 2, 1, 5), mlab_gid);
    EXPECT_EQ(place->get_global_id(DEV_ELEMENT_MLAB_CELL, 2, 1, 5), mlab_gid);
    EXPECT_EQ(place->get_global_id(DEV_ELEMENT_RAM_SMALL, 2, 1, 5), DEV_ILLEGAL_GID);

    const int les = device->get_les_per_lab();
    const int lab_cells = place->get_num_element(503);
    const DEV_GID gid = place->get_global_id(0, 1, 1, 3);
    // Ids belong to the slot and not to its type. Retyping must leave gid as it is, or ids stored
    // earlier would point elsewhere.
    ASSERT_TRUE(place->set_location_element_type(1, 1, DEV_ELEMENT_IO_DDIO_OE));
    EXPECT_EQ(place->get_element_type(1, 1, les - 1), 633);
    // Totals follow each change at once. With the 40 LEs of a LAB in this part, retyping the
    // location takes 40 off the count, and turning slot 3 back below adds 1.
    EXPECT_EQ(place->get_num_element(503), lab_cells - les);
    EXPECT_EQ(place->get_global_id(0, 1, 1, 3), gid);
    EXPECT_EQ(place->get_global_id(DEV_ELEMENT_IO_DDIO_OE, 1, 1, 3), gid);
    EXPECT_EQ(place->get_global_id(DEV_ELEMENT_LE_COMB, 1, 1, 3), gid);  // the type it was made with
    ASSERT_TRUE(place->set_element_type(1, 1, 3, 503));
    EXPECT_EQ(place->get_num_element(503), lab_cells - les + 1);
    EXPECT_FALSE(place->set_location_element_type(0, 0, 503));  // empty corner
}

TEST(DevGrid, LocationsOfLogicElementsAndOthers) {
    std::unique_ptr<DEV_DEVICE> device = DEV_DEVICE::create(DEV_PART_BV20);
    DEV_DIE_INFO* die = device->get_die_info();
    DKSM_PLACE_INFO* place = die->get_dksm_die_info()->get_place_info();
    DKSM_ROUTE_INFO* route = die->get_dksm_die_info()->get_route_info();
    // Pins down the layout the rest relies on: x = 3 is the first RAM column, and x = 5 fits
    // neither the RAM nor the DSP pattern.
    ASSERT_EQ(place->get_block_kind(3, 2), DEV_BLOCK_RAM);
    ASSERT_EQ(place->get_block_kind(5, 4), DEV_BLOCK_LAB);
    DEV_LOCATION loc;
    ASSERT_TRUE(die->get_location_of_gid(place->get_global_id(DEV_ELEMENT_LE_COMB, 5, 4, 7), &loc));
    EXPECT_EQ(loc[DEV_LOCATION_SUB_LOC], 7);
    // For a logic element slot, the LE index equals the slot number.
    EXPECT_EQ(loc[DEV_LOCATION_LE_INDEX], 7);
    ASSERT_TRUE(die->get_location_of_gid(place->get_global_id(DEV_ELEMENT_RAM_SMALL, 3, 2, 0), &loc));
    EXPECT_EQ(loc[DEV_LOCATION_X], 3);
    EXPECT_EQ(loc[DEV_LOCATION_SUB_LOC], 0);
    // A RAM slot belongs to no LE, so its LE index is -1 and not 0, which would name the first LE.
    EXPECT_EQ(loc[DEV_LOCATION_LE_INDEX], -1);
    ASSERT_TRUE(die->get_location_of_gid(route->get_global_id(DEV_ELEMENT_LE_BUFFER, 5, 4, 0, 9), &loc));
    // An LE buffer is a routing element, yet it has an LE index, equal to its own index. The LOCAL
    // line below has none.
    EXPECT_EQ(loc[DEV_LOCATION_LE_INDEX], 9);
    ASSERT_TRUE(die->get_location_of_gid(route->get_global_id(DEV_ELEMENT_LOCAL, 5, 4, 0, 2), &loc));
    EXPECT_EQ(loc[DEV_LOCATION_SUB_LOC], 2);
    EXPECT_EQ(loc[DEV_LOCATION_LE_INDEX], -1);
    // Coordinates the die information does not fill, and indices out of range.
    EXPECT_EQ(loc[0], -1);
    EXPECT_EQ(loc[16], -1);
    EXPECT_EQ(loc[-1], -1);
    EXPECT_EQ(loc[DEV_LOCATION_COUNT], -1);
    // Reading an index out of range gives -1, as above. Writing one is a caller's mistake and
    // raises exactly one internal error.
    MSG_CAPTURE capture;
    loc.set(DEV_LOCATION_COUNT, 3);
    EXPECT_EQ(capture.internal_errors().size(), 1u);
}

// A DSP block spans four rows; every slot of it reports the block's first row.
TEST(DevGrid, DspSlotsReportTheirBlockOrigin) {
    std::unique_ptr<DEV_DEVICE> device = DEV_DEVICE::create(DEV_PART_BV80);
    DKSM_PLACE_INFO* place = device->get_place_info();
    const int ny = place->get_height();
    // Column 8 is the first DSP column, as 8 % 11 is 8 and 8 % 7 is not 3.
    ASSERT_EQ(place->get_block_kind(8, 5), DEV_BLOCK_DSP);
    for (int y = 1; y < ny - 1; ++y) {
        for (int z = 0; z < 3; ++z) {
            const DKSM_PLACE_BLOCK* block = place->get_place_block(place->get_global_id(0, 8, y, z));
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(block->get_block_kind(), DEV_BLOCK_DSP);
            EXPECT_EQ(block->get_x(), 8);
            // Row 0 belongs to the I/O ring, so blocks start at rows 1, 5, 9 and so on. For y = 7
            // the integer division gives 1 + 4 * (6 / 4) = 5.
            EXPECT_EQ(block->get_y(), 1 + 4 * ((y - 1) / 4)) << y;
            // The last block is cut short by the I/O row at ny - 1. With ny = 12, a block starting
            // at row 9 would have min(4, 12 - 1 - 9) = 2 rows.
            EXPECT_EQ(block->get_height(), std::min(4, ny - 1 - block->get_y()));
        }
    }
    // A LAB covers a single location, so its origin is the location asked for.
    const DKSM_PLACE_BLOCK* lab = place->get_place_block(place->get_global_id(0, 5, 6, 2));
    ASSERT_NE(lab, nullptr);
    EXPECT_EQ(lab->get_block_kind(), DEV_BLOCK_LAB);
    EXPECT_EQ(lab->get_x(), 5);
    EXPECT_EQ(lab->get_y(), 6);
}

// LAB interfaces: LEIM aliases "<pair>_<letter>", LIM lines that reach some LE
// pairs and not others, spare lines without connections, and every connection
// pointing at an existing LEIM node.
TEST(DevLabInterface, LinesReachSomeInputsOfSomeElements) {
    for (int family : SUPPORTED_FAMILIES) {
        SCOPED_TRACE(family);
        std::unique_ptr<DEV_DEVICE> device = DEV_DEVICE::create(DEV_PART_MANAGER::get_parts_of_family(family)[0]);
        DKSM_ROUTE_INFO* route = device->get_die_info()->get_dksm_die_info()->get_route_info();
        // Kind 0 gives the LIM lines and kind 1 the LEIM nodes. Other kinds, and blocks without
        // such an interface, give null, so callers have to check.
        const DKSM_BLOCK_INTERFACE* lim = route->get_block_interface(0, "LAB");
        const DKSM_BLOCK_INTERFACE* leim = route->get_block_interface(1, "LAB");
        ASSERT_NE(lim, nullptr);
        ASSERT_NE(leim, nullptr);
        EXPECT_EQ(route->get_block_interface(0, "RAM"), nullptr);
        EXPECT_EQ(route->get_block_interface(2, "LAB"), nullptr);

        const int letters = device->get_lut_size();
        // Two LEs form a pair. A LAB with a single LE would give 1 / 2 = 0, and the max turns that
        // into one pair.
        const int pairs = std::max(1, device->get_les_per_lab() / 2);
        ASSERT_EQ(leim->get_num_node_groups(), letters);
        for (int g = 0; g < letters; ++g) {
            const auto& nodes = leim->get_node_group(g);
            ASSERT_EQ(static_cast<int>(nodes.size()), pairs);
            // The group number selects the letter and the position in the group selects the pair,
            // so node 3 of group 1 has the alias 3_B.
            for (int p = 0; p < pairs; ++p)
                EXPECT_EQ(nodes[p]->get_alias(), std::to_string(p) + "_" + static_cast<char>('A' + g));
            // Addresses are compared, so lookup by name must return the very same group and not an
            // equal copy.
            EXPECT_EQ(&leim->get_node_group(leim->get_node_group_name(g)), &nodes);
        }
        ASSERT_EQ(lim->get_num_node_groups(), 3);
        int lab_lines = 0;
        for (int g = 0; g < 3; ++g) {
            for (const DKSM_INTERFACE_NODE* line : lim->get_node_group(g)) {
                ++lab_lines;
                // Group 2 holds the spare lines. They must stay unconnected and are left out of
                // the reach checks below.
                if (g == 2) {
                    EXPECT_TRUE(line->get_connections().empty());
                    continue;
                }
                std::set<int> reached_pairs;
                for (const DKSM_INTERFACE_CONNECTION& c : line->get_connections()) {
                    // A connection names its target by group and index. The index is the position
                    // in that letter's group and hence the LE pair, which is why it is collected
                    // as a pair below.
                    ASSERT_LT(c.index, static_cast<int>(leim->get_node_group(c.group).size()));
                    EXPECT_EQ(c.group_name, leim->get_node_group_name(c.group));
                    EXPECT_EQ(&leim->get_node_group(c.group_name), &leim->get_node_group(c.group));
                    reached_pairs.insert(c.index);
                }
                // The set drops repeated pairs, so equal sizes show that no line reaches two
                // inputs of the same pair.
                EXPECT_EQ(reached_pairs.size(), line->get_connections().size());  // one input per pair
                // With one or two pairs, partial reach is not demanded. From three pairs on, a
                // line must reach at least one pair and miss at least one.
                if (pairs >= 3) {
                    EXPECT_FALSE(reached_pairs.empty());
                    EXPECT_LT(static_cast<int>(reached_pairs.size()), pairs);
                }
            }
        }
        // lab_lines advances before the spare group is skipped, so spare lines count too, and the
        // total must match the routing elements that have ids.
        EXPECT_EQ(lab_lines, route->get_num_route_elements(DEV_ELEMENT_LAB_LINE));
        // An unknown group number or name gives an empty group, so loops over the result simply do
        // nothing.
        EXPECT_TRUE(lim->get_node_group(7).empty());
        EXPECT_TRUE(lim->get_node_group("NO_SUCH_GROUP").empty());
    }
}

// The chain holds only what was selected: nothing for a new device (not even
// its own family's parts), then the partner family's parts after any
// explicitly given ones.
TEST(DevMigration, PartnerFamilyJoinsTheMigrationList) {
    std::unique_ptr<DEV_DEVICE> device = DEV_DEVICE::create(DEV_PART_BV20);
    // Reads the chain afresh on each call, so it shows the state after the latest setter. Missing
    // migration information gives an empty set.
    auto families = [&device]() {
        std::set<int> f;
        DEV_MIGRATION_INFO* m = device->get_migration_info();
        for (int i = 0; m && i < m->get_number_of_migratable_parts(); ++i)
            f.insert(DEV_PART_MANAGER::get_family_of(m->get_part_enum_of(i)));
        return f;
    };
    ASSERT_NE(device->get_migration_info(), nullptr);
    EXPECT_EQ(device->get_migration_info()->get_number_of_migratable_parts(), 0);
    EXPECT_EQ(device->get_migration_partner_family(), 0);
    device->set_migration_partner_family(DEV_FAMILY_DORREL);
    EXPECT_EQ(families(), std::set<int>({27}));
    const std::vector<DEV_PART_ENUM> own = DEV_PART_MANAGER::get_parts_of_family(DEV_FAMILY_BELVICK);
    ASSERT_FALSE(own.empty());
    device->set_migration_parts({own.front()});
    // The device's own family 6 appears now because its part was given explicitly; the partner's
    // parts stay in the chain.
    EXPECT_EQ(families(), std::set<int>({6, 27}));
    EXPECT_EQ(device->get_migration_info()->get_part_enum_of(0), own.front());  // given parts come first
    // The explicit list and the partner family are kept apart: clearing the list leaves the
    // partner's parts, and only resetting the partner to 0 as well empties the chain.
    device->set_migration_parts({});
    EXPECT_EQ(families(), std::set<int>({27}));
    device->set_migration_partner_family(0);
    EXPECT_EQ(device->get_migration_info()->get_number_of_migratable_parts(), 0);
    device->set_migration_info_available(false);
    EXPECT_EQ(device->get_migration_info(), nullptr);

    MSG_CAPTURE capture;
    device->set_migration_info_available(true);
    // The chain is empty at this point, so even index 0 is out of range. It gives DEV_PART_INVALID
    // together with one internal error.
    EXPECT_EQ(device->get_migration_info()->get_part_enum_of(0), DEV_PART_INVALID);
    EXPECT_EQ(capture.internal_errors().size(), 1u);
}

TEST(DevBasicInfo, DeviceEnumAndTheEnableFixupFlag) {
    std::unique_ptr<DEV_DEVICE> a = DEV_DEVICE::create(DEV_PART_BV20);
    std::unique_ptr<DEV_DEVICE> b = DEV_DEVICE::create(DEV_PART_BV80);
    DEV_BASIC_INFO* info = a->get_basic_info();
    EXPECT_NE(info->get_device_enum(), DEV_DEVICE_INVALID);
    EXPECT_NE(info->get_device_enum(), b->get_basic_info()->get_device_enum());
    // Starts as the opposite of the expected value, so the check below proves that the call wrote
    // it.
    bool value = true;
    EXPECT_TRUE(info->get_bool_data(DEV_BASIC_INFO_BOOL_RAM_NEEDS_ENABLE_FIXUP, &value));
    EXPECT_FALSE(value);
    info->set_bool_data(DEV_BASIC_INFO_BOOL_RAM_NEEDS_ENABLE_FIXUP, true);
    EXPECT_TRUE(info->get_bool_data(DEV_BASIC_INFO_BOOL_RAM_NEEDS_ENABLE_FIXUP, &value));
    EXPECT_TRUE(value);
    // The return value tells whether the flag is known, and the output tells its state. Clearing
    // makes the flag unknown, which differs from the known false at the start.
    info->clear_bool_data(DEV_BASIC_INFO_BOOL_RAM_NEEDS_ENABLE_FIXUP);
    EXPECT_FALSE(info->get_bool_data(DEV_BASIC_INFO_BOOL_RAM_NEEDS_ENABLE_FIXUP, &value));
    // Indices without data are reported as unknown, just like a cleared flag.
    EXPECT_FALSE(info->get_bool_data(static_cast<DEV_BASIC_INFO_BOOL_DATA_ENUM>(3), &value));
    EXPECT_FALSE(info->get_bool_data(static_cast<DEV_BASIC_INFO_BOOL_DATA_ENUM>(1000), &value));
    info->set_device_enum(0);
    EXPECT_EQ(info->get_device_enum(), DEV_DEVICE_INVALID);
}

TEST(DevDevice, OptionalPartsCanBeSwitchedOff) {
    std::unique_ptr<DEV_DEVICE> belvick = DEV_DEVICE::create(DEV_PART_BV20);
    std::unique_ptr<DEV_DEVICE> poma = DEV_DEVICE::create(DEV_PART_PM10);
    EXPECT_NE(belvick->get_mx_info(), nullptr);
    EXPECT_EQ(poma->get_mx_info(), nullptr);
    // The temporary device lives until the end of this statement, so its pointer may be compared
    // here but must not be kept.
    EXPECT_NE(DEV_DEVICE::create(DEV_PART_DZ20)->get_mx_info(), nullptr);
    poma->set_mx_info_available(true);
    // The switch decides whether the data is handed out; get_mx_data reaches it directly.
    EXPECT_EQ(poma->get_mx_info(), poma->get_mx_data());

    DEV_DIE_INFO* die = belvick->get_die_info();
    ASSERT_NE(die, nullptr);
    // Switching off hides the die information without discarding it: the same pointer must come
    // back when it is switched on again.
    belvick->set_die_info_available(false);
    EXPECT_EQ(belvick->get_die_info(), nullptr);
    EXPECT_EQ(belvick->get_place_info()->get_width(), 14);  // set-up still reaches the grid
    belvick->set_die_info_available(true);
    EXPECT_EQ(belvick->get_die_info(), die);

    EXPECT_EQ(belvick->get_internal_family(), DEV_FAMILY_BELVICK);
    // The internal family can be overridden on its own. The base family still tells what the
    // device was created as.
    belvick->set_internal_family(DEV_FAMILY_KESMIN_II);
    EXPECT_EQ(belvick->get_internal_family(), DEV_FAMILY_KESMIN_II);
    EXPECT_EQ(belvick->get_base_family(), DEV_FAMILY_BELVICK);
}

TEST(DevDieInfo, DataKindsLoadAndUnload) {
    std::unique_ptr<DEV_DEVICE> device = DEV_DEVICE::create(DEV_PART_SR8);
    DEV_DIE_INFO* die = device->get_die_info();
    // Creating a device does not load placement data; it takes an explicit load_data call, and
    // unload_data returns to this state.
    EXPECT_FALSE(die->is_data_loaded(DEV_DIE_INFO_DATA_PLACEMENT));
    EXPECT_TRUE(die->load_data(DEV_DIE_INFO_DATA_PLACEMENT));
    EXPECT_TRUE(die->is_data_loaded(DEV_DIE_INFO_DATA_PLACEMENT));
    EXPECT_FALSE(die->is_data_loaded(0));
    die->unload_data(DEV_DIE_INFO_DATA_PLACEMENT);
    EXPECT_FALSE(die->is_data_loaded(DEV_DIE_INFO_DATA_PLACEMENT));
    // Kinds outside the known range are refused by the return value, and asking for their state
    // gives false.
    EXPECT_FALSE(die->load_data(5));
    EXPECT_FALSE(die->load_data(-1));
    EXPECT_FALSE(die->is_data_loaded(99));
}

TEST(DevManager, CurrentDeviceLifecycle) {
    CURRENT_DEVICE_GUARD guard;
    // Starts from a known state, whatever an earlier test in the same process left behind.
    DMGR_UTILITY::destroy_device();
    EXPECT_EQ(DMGR_UTILITY::get_current_device(), nullptr);
    // Without a current device, timing queries fail through their results, false and null.
    EXPECT_FALSE(DMGR_UTILITY::load_timing_info());
    EXPECT_EQ(DMGR_UTILITY::retrieve_dtm_root_node(0), nullptr);

    ASSERT_TRUE(DMGR_UTILITY::create_device(DEV_PART_VX25));
    DEV_DEVICE* first = DMGR_UTILITY::get_current_device();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->get_part(), DEV_PART_VX25);
    // Timing information does not come with the device and has to be loaded in a separate step.
    EXPECT_FALSE(DMGR_UTILITY::is_timing_info_loaded());
    EXPECT_TRUE(DMGR_UTILITY::load_timing_info());
    EXPECT_TRUE(DMGR_UTILITY::is_timing_info_loaded());

    // A bad part changes nothing.
    EXPECT_FALSE(DMGR_UTILITY::create_device(DEV_PART_GENERIC));
    EXPECT_FALSE(DMGR_UTILITY::create_device(DEV_PART_INVALID));
    EXPECT_EQ(DMGR_UTILITY::get_current_device(), first);
    EXPECT_TRUE(DMGR_UTILITY::is_timing_info_loaded());

    DTM_ROOT_NODE* root = DMGR_UTILITY::retrieve_dtm_root_node(0);
    ASSERT_NE(root, nullptr);
    // The value is found by its whole key. Changing just the second number or just the last one
    // misses the entry, and a miss reads as 0.0 rather than as an error.
    EXPECT_DOUBLE_EQ(root->get_value(668, 170, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0.96);
    EXPECT_DOUBLE_EQ(root->get_value(668, 171, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0.0);
    EXPECT_DOUBLE_EQ(root->get_value(668, 170, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1), 0.0);
    EXPECT_EQ(DMGR_UTILITY::retrieve_dtm_root_node(1), nullptr);

    ASSERT_TRUE(DMGR_UTILITY::create_device(DEV_PART_KS5));
    EXPECT_EQ(DMGR_UTILITY::get_current_device()->get_base_family(), DEV_FAMILY_KESMIN);
    // The loaded state belongs to the device, so replacing the device resets it even though it was
    // loaded before.
    EXPECT_FALSE(DMGR_UTILITY::is_timing_info_loaded());
    // The root node is available here without a call to load_timing_info. The same key gives 1.35
    // instead of 0.96, so the values follow the current device.
    EXPECT_DOUBLE_EQ(DMGR_UTILITY::retrieve_dtm_root_node(0)->get_value(668, 170, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
                     1.35);
    // The guard calls this once more at the end of the test, so destroying must also work when
    // there is no current device.
    DMGR_UTILITY::destroy_device();
    EXPECT_EQ(DMGR_UTILITY::get_current_device(), nullptr);
}
