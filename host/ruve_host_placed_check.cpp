// The check of a placed result (host/ruve_host_place.h): the logic cells a
// job left without a location, and the advice that says whether a larger
// grid (the one the placer would size for the result) or nothing helps.
#include "host/ruve_host_place.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <map>
#include <set>
#include <tuple>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_id_table.h"
#include "host/ruve_host_lab.h"
#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"
#include "suite/dev/dev.h"
#include "host/ruve_host_placer_parts.h"

using namespace ruve_host_placer_parts;

std::string ruve_host_grid_advice(int side) {
    return side > 0 ? ": give --grid " + std::to_string(side) + " or more" : std::string();
}

bool ruve_host_check_placed_result(int family, CDB_ATOM_NETLIST* netlist, const char* job, std::string* error,
                                   int* advised_side) {
    if (advised_side) *advised_side = 0;
    if (!netlist) return true;
    long unplaced = 0;
    const CDB_ATOM_NODE* first = nullptr;
    for (const CDB_ATOM_NODE* node : *netlist) {
        if (!node || !node->is_lcell() || node->get_location_index() >= 0) continue;
        ++unplaced;
        if (!first || node->get_id() < first->get_id()) first = node;
    }
    if (unplaced == 0) return true;
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    const DKSM_PLACE_INFO* grid = device ? device->get_place_info() : nullptr;
    const int nx = grid ? grid->get_width() : 0;
    const int ny = grid ? grid->get_height() : 0;
    const long labs = dev_get_grid_capacity(nx, ny).lab_locations;
    RUVE_HOST_PLACER placer(family, netlist);
    std::string why;
    const bool packed = placer.pack(nullptr, &why);
    const long clusters = packed ? placer.get_num_clusters() : 0;
    const std::string cells = std::to_string(unplaced) + " logic cell" + (unplaced == 1 ? "" : "s");
    const std::string packs =
        "the design packs into " + std::to_string(clusters) + " of its " + std::to_string(labs) + " LABs";
    // The grid is the cause when the program would not pick it for this
    // netlist: the advice is the grid it would pick.
    if (packed && !placer.holds_at_fill(nx, ny)) {
        const int side = placer.get_grid_to_hold(std::max(nx, ny));
        if (advised_side) *advised_side = side;
        if (clusters > labs)
            *error = std::string(job) + " grew the design to " + std::to_string(clusters) + " LABs, the " +
                     grid_text(nx, ny) + " grid has " + std::to_string(labs) + grid_advice(side);
        else
            *error = std::string(job) + " left " + cells + " without a slot on the " + grid_text(nx, ny) +
                     " grid (" + packs + ")" + grid_advice(side);
        return false;
    }
    // Else a larger grid would not help: name the cells.
    *error = std::string(job) + " left " + cells + " without a slot on the " + grid_text(nx, ny) +
             " grid, which holds the design (" + (packed ? packs : why) + "): the first is " +
             CDB_ATOM_LABELS().label(*first);
    return false;
}
