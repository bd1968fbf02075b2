// Devices of any grid size: the same rules as the part table's grids, the
// size limits and the grid-capacity counts.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "suite/dev/dev.h"

namespace {

// Builds devices from an explicit width and height and checks them in three ways: against the
// table-built device of the same part, against the column rules worked out location by location,
// and against the counts that dev_get_grid_capacity derives from the size alone. fingerprint
// flattens a device into one vector so that two devices can be compared at once. The tests that go
// through DMGR_UTILITY change the process-wide current device, and this guard destroys it on every
// way out of the test.
struct GRID_DEVICE_GUARD {
    ~GRID_DEVICE_GUARD() { DMGR_UTILITY::destroy_device(); }
};

// Every slot's element type and global id, and every LAB's routing ids, of a
// device in location order.
std::vector<long> fingerprint(DEV_DEVICE* device) {
    std::vector<long> out;
    DKSM_PLACE_INFO* place = device->get_place_info();
    DKSM_ROUTE_INFO* route = device->get_die_info()->get_dksm_die_info()->get_route_info();
    for (int x = 0; x < place->get_width(); ++x) {
        for (int y = 0; y < place->get_height(); ++y) {
            out.push_back(place->get_block_kind(x, y));
            for (int z = 0; z < place->get_num_slots(x, y); ++z) {
                out.push_back(place->get_element_type(x, y, z));
                out.push_back(static_cast<long>(place->get_global_id(0, x, y, z)));
            }
            // Locations without a LAB add the illegal id here, so each location contributes this
            // entry whatever its block kind.
            out.push_back(static_cast<long>(route->get_global_id(DEV_ELEMENT_LAB_LINE, x, y, 0, 0)));
        }
    }
    return out;
}

}  // namespace

// The table's size given explicitly builds the very device of the part.
TEST(DevGridSize, TableSizeGivesTheSameDevice) {
    for (DEV_PART_ENUM part : {DEV_PART_BV20, DEV_PART_DZ20, DEV_PART_VX25, DEV_PART_VY30, DEV_PART_KS5}) {
        SCOPED_TRACE(DEV_PART_MANAGER::get_part_name(part));
        int nx = 0, ny = 0;
        ASSERT_TRUE(DEV_PART_MANAGER::get_part_grid(part, &nx, &ny));
        std::unique_ptr<DEV_DEVICE> table = DEV_DEVICE::create(part);
        std::unique_ptr<DEV_DEVICE> sized = DEV_DEVICE::create(part, nx, ny);
        ASSERT_NE(sized, nullptr);
        // A single comparison covers kinds, types and ids. Because ids are numbered in sequence,
        // one extra slot would also shift the ids that follow it.
        EXPECT_EQ(fingerprint(sized.get()), fingerprint(table.get()));
        EXPECT_EQ(sized->get_part(), part);
        EXPECT_EQ(sized->get_les_per_lab(), table->get_les_per_lab());
    }
    // Starts at -1 to show that a refused query writes 0 to both outputs instead of leaving them
    // alone.
    int nx = -1, ny = -1;
    EXPECT_FALSE(DEV_PART_MANAGER::get_part_grid(DEV_PART_GENERIC, &nx, &ny));
    EXPECT_EQ(nx, 0);
    EXPECT_EQ(ny, 0);
}

// A grid larger than any part's: I/O ring with two pads per location, RAM
// and DSP columns, LUTRAM columns, the family's LE slots, ids without gaps
// that read back as their coordinates, and the capacity counts agree.
TEST(DevGridSize, LargeGridFollowsTheRules) {
    GRID_DEVICE_GUARD guard;
    ASSERT_TRUE(DMGR_UTILITY::create_device(DEV_PART_VX25, 70, 50));
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    DKSM_PLACE_INFO* place = device->get_place_info();
    DEV_DIE_INFO* die = device->get_die_info();
    ASSERT_EQ(place->get_width(), 70);
    ASSERT_EQ(place->get_height(), 50);
    // Filled by walking the grid and compared below with the capacity calculated without a device.
    DEV_GRID_CAPACITY counted;
    std::vector<int> ram_types;
    // Slot ids start at 1 and follow x, then y, then z without a gap. Routing ids therefore cannot
    // lie between them.
    DEV_GID expected = 1;
    for (int x = 0; x < 70; ++x) {
        for (int y = 0; y < 50; ++y) {
            const bool edge_x = x == 0 || x == 69, edge_y = y == 0 || y == 49;
            const DEV_BLOCK_KIND kind = place->get_block_kind(x, y);
            if (edge_x && edge_y) {
                EXPECT_EQ(kind, DEV_BLOCK_NONE);
                EXPECT_EQ(place->get_element_type(x, y, 0), DEV_ELEMENT_INVALID);
            } else if (edge_x || edge_y) {
                EXPECT_EQ(kind, DEV_BLOCK_IO);
                EXPECT_EQ(place->get_element_type(x, y, 0), DEV_ELEMENT_IO_PAD);
                EXPECT_EQ(place->get_element_type(x, y, 1), DEV_ELEMENT_IO_PAD);
                ++counted.io_locations;
            } else if (x % 7 == 3) {
                EXPECT_EQ(kind, DEV_BLOCK_RAM);
                // One sample per RAM column, taken in the first row inside the ring, records the
                // order of the types across the grid.
                if (y == 1) ram_types.push_back(place->get_element_type(x, y, 0));
                ++counted.ram_locations;
            } else if (x % 11 == 8) {
                // Reached only when the RAM test has failed: x = 8, 19, 30, 41 and 63 are DSP
                // columns, while x = 52 fits both patterns and is RAM.
                EXPECT_EQ(kind, DEV_BLOCK_DSP);
                ++counted.dsp_locations;
            } else {
                EXPECT_EQ(kind, DEV_BLOCK_LAB);
                EXPECT_EQ(place->get_num_slots(x, y), 40);
                ++counted.lab_locations;
            }
            for (int z = 0; z < place->get_num_slots(x, y); ++z) {
                const DEV_GID gid = place->get_global_id(0, x, y, z);
                // expected advances once per slot. The assertion is fatal because one wrong id
                // would make all later ones fail too.
                ASSERT_EQ(gid, expected++);
                DEV_LOCATION loc;
                ASSERT_TRUE(die->get_location_of_gid(gid, &loc));
                EXPECT_EQ(loc[DEV_LOCATION_X], x);
                EXPECT_EQ(loc[DEV_LOCATION_Y], y);
                EXPECT_EQ(loc[DEV_LOCATION_SUB_LOC], z);
            }
        }
    }
    const DEV_GRID_CAPACITY cap = dev_get_grid_capacity(70, 50);
    EXPECT_EQ(cap.lab_locations, counted.lab_locations);
    EXPECT_EQ(cap.ram_locations, counted.ram_locations);
    // The three RAM block types have consecutive element values from DEV_ELEMENT_RAM_SMALL on, in
    // the order of the ram_blocks array.
    for (int type = 0; type < 3; ++type)
        EXPECT_EQ(cap.ram_blocks[type], place->get_num_element(DEV_ELEMENT_RAM_SMALL + type)) << type;
    EXPECT_EQ(cap.dsp_locations, counted.dsp_locations);
    EXPECT_EQ(cap.io_locations, counted.io_locations);
    EXPECT_EQ(cap.pad_slots(), place->get_num_element(DEV_ELEMENT_IO_PAD));
    EXPECT_EQ(cap.mac_mult_slots(), place->get_num_element(DEV_ELEMENT_MAC_MULT));
    EXPECT_EQ(cap.mac_out_slots(), place->get_num_element(DEV_ELEMENT_MAC_OUT));
    // LUTRAM-capable cells are counted under a type of their own, so both totals together make up
    // the 40 slots of each LAB.
    EXPECT_EQ(cap.lab_locations * 40,
              place->get_num_element(DEV_ELEMENT_LE_COMB) + place->get_num_element(DEV_ELEMENT_MLAB_CELL));
    EXPECT_GT(place->get_num_element(DEV_ELEMENT_MLAB_CELL), 0);  // vexan has LUTRAM columns
    // RAM columns lie at x = 3, 10, 17 and so on up to 66, ten in all, so the cycle of four runs
    // twice and then begins again with two more.
    const std::vector<int> cycle = {256, 257, 256, 258, 256, 257, 256, 258, 256, 257};
    EXPECT_EQ(ram_types, cycle);
}

// Sides outside 4 .. 4096 and parts that are no real parts give no device,
// and the current device stays; the smallest grid works.
TEST(DevGridSize, LimitsKeepTheCurrentDevice) {
    GRID_DEVICE_GUARD guard;
    ASSERT_TRUE(DMGR_UTILITY::create_device(DEV_PART_PM10));
    DEV_DEVICE* before = DMGR_UTILITY::get_current_device();
    // Each side is tried just below 4 and just above 4096, then come zero and a negative side. The
    // last three rows have a good size, so the part alone must cause the refusal.
    const struct {
        DEV_PART_ENUM part;
        int nx, ny;
    } refused[] = {{DEV_PART_PM10, 3, 10},    {DEV_PART_PM10, 10, 3},     {DEV_PART_PM10, 4097, 10},
                   {DEV_PART_PM10, 10, 4097}, {DEV_PART_PM10, 0, 0},      {DEV_PART_PM10, -5, 10},
                   {DEV_PART_GENERIC, 10, 10}, {DEV_PART_INVALID, 10, 10}, {static_cast<DEV_PART_ENUM>(999), 10, 10}};
    for (const auto& r : refused) {
        EXPECT_FALSE(DMGR_UTILITY::create_device(r.part, r.nx, r.ny)) << r.nx << " x " << r.ny;
        EXPECT_EQ(DEV_DEVICE::create(r.part, r.nx, r.ny), nullptr);
        // The same pointer shows that a refused request leaves the old device in place and does
        // not rebuild it.
        EXPECT_EQ(DMGR_UTILITY::get_current_device(), before);
    }
    // A size below the limit gives zero counts and no error.
    const DEV_GRID_CAPACITY none = dev_get_grid_capacity(3, 3);
    EXPECT_EQ(none.lab_locations + none.io_locations + none.ram_locations + none.dsp_locations, 0);

    ASSERT_TRUE(DMGR_UTILITY::create_device(DEV_PART_DZ20, 4, 4));
    DKSM_PLACE_INFO* place = DMGR_UTILITY::get_current_device()->get_place_info();
    EXPECT_EQ(place->get_width(), 4);
    // Inside the ring only x = 1 and 2 remain. The first RAM column would be x = 3, which is the
    // I/O edge here, so all four inner locations are LABs.
    EXPECT_EQ(place->get_block_kind(1, 1), DEV_BLOCK_LAB);
    EXPECT_EQ(place->get_block_kind(2, 2), DEV_BLOCK_LAB);
    EXPECT_EQ(place->get_num_slots(1, 1), 1);  // one LE per dorrel LAB
    // Of the 12 border locations 4 are empty corners, which leaves 8 with two pads each, so 16.
    EXPECT_EQ(place->get_num_element(DEV_ELEMENT_IO_PAD), 16);
    EXPECT_EQ(dev_get_grid_capacity(4, 4).lab_locations, 4);
    EXPECT_FALSE(DMGR_UTILITY::is_timing_info_loaded());
}
