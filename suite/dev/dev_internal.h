// Internal tables of the device database: per-family data, the part table
// and the grid of a device.  Not part of the public interface (dev.h).
#pragma once

#include <vector>

#include "suite/dev/dev.h"

// Everything the device database knows of a family.
struct DEV_FAMILY_DATA {
    int family;
    const char* name;        // debug string
    int lut_size;            // LUT inputs
    int les_per_lab;         // logic-element slots per LAB
    bool has_lutram;         // every third LAB column is LUTRAM-capable
    bool has_mx_info;        // Moldex data available by default
    bool pldm_supported;     // parts of the family have a part model
    PLDM_DELAY_PARAMS pldm;  // distance model
    int timing_scale_pct;    // cell delays relative to the reference family
};

// The family's data; a neutral default entry (family 0) for unknown codes.
const DEV_FAMILY_DATA& dev_get_family_data(int family);

struct DEV_PART_DATA {
    DEV_PART_ENUM part;
    const char* name;
    int family;
    int nx;
    int ny;
};

// Null for codes that are no real part.
const DEV_PART_DATA* dev_get_part_data(DEV_PART_ENUM part);

// The grid and the element tables of one device.
struct DEV_DEVICE_DATA {
    int family = 0;
    int nx = 0;
    int ny = 0;
    int les_per_lab = 0;
    int lut_size = 0;
    // LAB interface sizes: LE pairs, LAB lines per line group, local lines.
    int le_pairs = 0;
    int lines_per_group = 0;
    int spare_lines = 2;
    int local_lines = 0;

    // Per location (x * ny + y).
    std::vector<DEV_BLOCK_KIND> block_kind;
    std::vector<unsigned> first_slot;   // size locations + 1
    std::vector<unsigned> first_route;  // size locations + 1
    std::vector<int> block_of_location; // index into blocks, -1 for none
    std::vector<DKSM_PLACE_BLOCK> blocks;

    // Per placement slot.
    std::vector<int> slot_type;       // current element type
    std::vector<int> slot_base_type;  // element type when the device was made
    std::map<int, int> type_count;    // current type -> number of slots

    int num_locations() const { return nx * ny; }
    bool in_grid(int x, int y) const { return x >= 0 && y >= 0 && x < nx && y < ny; }
    int location(int x, int y) const { return x * ny + y; }
    unsigned num_slots() const { return first_slot.empty() ? 0u : first_slot.back(); }
    unsigned num_routes() const { return first_route.empty() ? 0u : first_route.back(); }
    int lab_lines() const { return 2 * lines_per_group + spare_lines; }
    int routes_per_lab() const { return les_per_lab + local_lines + lab_lines(); }
    // Slot index of (x, y, z), or -1.
    long slot_index(int x, int y, int z) const;

    // The grid of `part`'s family with nx x ny locations.
    void build(const DEV_PART_DATA& part, int nx, int ny, const DEV_FAMILY_DATA& family);
};
