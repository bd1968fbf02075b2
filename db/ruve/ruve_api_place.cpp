// RUVE_API: resource usage and admission measures, and locations, clusters
// and placement regions.
//
// The measures count atoms of the family's logic-cell and register types in
// the netlist and on the device (the host counts the device), and answer the
// flows' admission questions (overuse, back annotation, locked post-fit
// partitions).  The placement half builds the chip map from the host's grid,
// reads atoms' locations, tests where a logic cell may go, derives location
// estimates for registers next to constrained ones and passes clusters,
// locations and region membership between the engine and the host.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_timing.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_cluster_map.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_net_util.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/cut/cut.h"
#include "suite/dev/dev.h"
#include "suite/mem/mem.h"
#include "suite/tdb/tdb.h"

namespace {

// The element types of the base family's logic cell and register when they
// are known; a device or netlist count of an unknown type is not attempted.
bool is_known_type(CDB_WYSIWYG_TYPE type) { return type != CDB_MAXIMUM_WYSIWYG_TYPE_ENUM; }

// Number of atoms of `type` in the netlist (empty entries skipped).
int count_atoms_of_type(CDB_ATOM_NETLIST* netlist, CDB_WYSIWYG_TYPE type) {
    // A null netlist counts as empty, so the callers above this helper need no test of their own.
    if (!netlist) return 0;
    int count = 0;
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
        if (*it && (*it)->get_wysiwyg_type() == type) ++count;
    return count;
}

// The expert's "a pre-placement flow (0 to 3) is running".
bool pre_placement_flow_running(RUVE_API* api) {
    // Without an expert the answer is false, so callers behave as if no such flow were running.
    RUVE_EXPERT* expert = api->get_fsyn_expert();
    return expert && expert->is_fsyn_running_pre_placement_fsyn();
}

// The overuse rule shared by logic cells and registers: more than `ratio` of
// the device's elements used, for netlist counts above `min_used`.  The limit
// is ratio x device count truncated toward zero; it is compared in double
// precision, so a large ratio cannot overflow.
bool is_overused(double ratio, int device_count, int netlist_count, int min_used) {
    // The threshold itself is still allowed: with min_used 100, a netlist of 100 elements is not
    // overused, whatever the ratio.
    if (netlist_count <= min_used) return false;
    // For ratio 0.85 and 1001 device elements the product 850.85 becomes 850: a netlist count of
    // 850 passes, 851 is overuse.
    const double limit = std::trunc(ratio * static_cast<double>(device_count));
    // A zero or negative ratio turns the rule off. The test is written as a negated comparison so
    // that a NaN ratio, for which the limit comparison is false too, also ends here.
    if (limit >= static_cast<double>(netlist_count) || !(ratio > 0.0)) return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Resource usage and admission measures
// ---------------------------------------------------------------------------

int RUVE_API::get_number_of_les_on_device() {
    // The result -1 stands for "no count", both for a missing environment and for a host count
    // that failed; only the second goes on to the message below.
    if (!RUVE_CHECK(m_ruve_env)) return -1;
    const int count = m_ruve_env->get_number_of_elements_on_device(comb_wysiwyg_type_for_device());
    if (count == -1) RUVE_INTERNAL_ERROR("Error: get number of LEs failed!");
    return count;
}

int RUVE_API::get_number_of_ffs_on_device() {
    if (!RUVE_CHECK(m_ruve_env)) return -1;
    const int count = m_ruve_env->get_number_of_elements_on_device(ff_wysiwyg_type_for_device());
    if (count == -1) RUVE_INTERNAL_ERROR("Error: get number of FFs failed!");
    return count;
}

// Counts against the device's logic-cell type, so the number can be compared with
// get_number_of_les_on_device. The type is tested again after the assertion: an unknown type gives
// 0 and the netlist is not walked.
int RUVE_API::get_number_of_les_in_netlist() {
    const CDB_WYSIWYG_TYPE device_le_type = comb_wysiwyg_type_for_device();
    RUVE_ASSERT(device_le_type != CDB_MAXIMUM_WYSIWYG_TYPE_ENUM);
    return is_known_type(device_le_type) ? count_atoms_of_type(m_atom_netlist, device_le_type) : 0;
}

// Register twin of the count above, with the same rule that an unknown type gives 0.
int RUVE_API::get_number_of_ffs_in_netlist() {
    const CDB_WYSIWYG_TYPE device_ff_type = ff_wysiwyg_type_for_device();
    RUVE_ASSERT(device_ff_type != CDB_MAXIMUM_WYSIWYG_TYPE_ENUM);
    return is_known_type(device_ff_type) ? count_atoms_of_type(m_atom_netlist, device_ff_type) : 0;
}

// Outputs and multipliers are counted as separate atoms: one MAC output fed by two multipliers
// adds 3. No device type is consulted, unlike in the two counts above.
int RUVE_API::get_number_of_macs_in_netlist() {
    if (!m_atom_netlist) return 0;
    int count = 0;
    for (auto it = m_atom_netlist->begin_node_list(); it != m_atom_netlist->end_node_list(); ++it)
        if (*it && ((*it)->is_mac_out() || (*it)->is_mac_mult())) ++count;
    return count;
}

namespace {

// The texts and counts of one overuse check (logic cells or registers).
struct RUVE_OVERUSE_CHECK {
    // Logged in place of a result when the device is a fake auto device.
    const char* skip_line;
    // Used directly as the format of the debug message, so it must take exactly one double, the
    // ratio.
    const char* trigger_format;
    // Members are held as pointers so that one routine can run both checks; they are called on the
    // API object handed to run_overuse_check.
    int (RUVE_API::*device_count)();
    int (RUVE_API::*netlist_count)();
};

const RUVE_OVERUSE_CHECK k_le_overuse = {
    "Skipping are_les_overused check because we don't have a real device.", "LE overuse triggered (%f)!",
    &RUVE_API::get_number_of_les_on_device, &RUVE_API::get_number_of_les_in_netlist};
const RUVE_OVERUSE_CHECK k_ff_overuse = {
    "Skipping are_ffs_overused check because we don't have a real device.", "FF overuse triggered (%f)!",
    &RUVE_API::get_number_of_ffs_on_device, &RUVE_API::get_number_of_ffs_in_netlist};

// Takes both counts anew on each call, which walks the whole netlist, and leaves the decision to
// is_overused. False means either "not overused" or "not checked".
bool run_overuse_check(RUVE_API* api, const RUVE_OVERUSE_CHECK& check, double ratio) {
    RUVE_ENV* env = api->get_ruve_env();
    // A fake auto device has no real capacity to compare with, so the check ends before anything
    // is counted. A null environment falls through, and the device count then reports it.
    if (env && env->is_fake_auto_device()) {
        RUVE_DEBUG.msg(2, "%s", check.skip_line);
        return false;
    }
    const int device_count = (api->*check.device_count)();
    const int netlist_count = (api->*check.netlist_count)();
    if (!is_overused(ratio, device_count, netlist_count, api->m_min_used_elements_for_overuse)) return false;
    // The number printed is the configured ratio, not the share of the device in use.
    RUVE_DEBUG.msg(2, check.trigger_format, ratio);
    return true;
}

}  // namespace

bool RUVE_API::are_les_overused() { return run_overuse_check(this, k_le_overuse, m_le_overuse_ratio); }

bool RUVE_API::are_ffs_overused() { return run_overuse_check(this, k_ff_overuse, m_ff_overuse_ratio); }

// Adds up the connected input terms of all atoms, starting from 1, so the result is at least 1
// even without a netlist. Two atoms with 3 and 4 input terms give 8.
int RUVE_API::get_number_of_early_vslots() {
    int vslots = 1;
    if (m_atom_netlist) {
        for (auto it = m_atom_netlist->begin_node_list(); it != m_atom_netlist->end_node_list(); ++it) {
            if (!*it) continue;
            for (CDB_ATOM_ITERM* iterm : (*it)->get_input_terms())
                if (iterm) ++vslots;
        }
    }
    RUVE_DEBUG.msg(100, "early vslots: %d", vslots);
    return vslots;
}

// The family test comes first, so for DEV_FAMILY_DORREL the answer is false without a look at the
// node, even a null one.
bool RUVE_API::lcell_is_back_annotated(CDB_ATOM_NODE* node) {
    if (m_base_family == DEV_FAMILY_DORREL) return false;
    if (!RUVE_CHECK(node)) return false;
    // Only a report: the host is still asked about an atom of another kind.
    if (!is_comb_or_ff(node)) RUVE_INTERNAL_ERROR("is_comb_or_ff(atom)");
    if (!RUVE_CHECK(m_ruve_env)) return false;
    return m_ruve_env->lcell_is_back_annotated(node);
}

// Returns a fraction from 0 to 1, not a percentage: 25 back-annotated atoms among 200 logic cells
// and registers give 0.125. Atoms of other kinds count on neither side, and for DEV_FAMILY_DORREL
// the result is 0.
double RUVE_API::calculate_precentage_of_back_annotated_le_atoms() {
    int total = 0;
    int back = 0;
    if (m_atom_netlist) {
        for (auto it = m_atom_netlist->begin_node_list(); it != m_atom_netlist->end_node_list(); ++it) {
            CDB_ATOM_NODE* atom_node = *it;
            if (!RUVE_CHECK(atom_node)) continue;
            if (!is_comb_or_ff(atom_node)) continue;
            ++total;
            if (m_base_family != DEV_FAMILY_DORREL && lcell_is_back_annotated(atom_node)) ++back;
        }
    }
    // With no logic cells or registers the division is 0 / 1, which gives 0 instead of NaN.
    const float divisor = total == 0 ? 1.0f : static_cast<float>(total);
    return static_cast<double>(static_cast<float>(back) / divisor);
}

// True when more than 60 percent of the netlist's atoms, of whatever kind, are locked: 601 of 1000
// is too many, 600 is not. Without a boundary port manager the question is not examined and the
// answer is false.
bool RUVE_API::too_many_zic_post_fit_atoms() {
    if (!m_ruve_env || !m_ruve_env->get_boundary_port_manager()) return false;
    int count = 0;
    int locked = 0;
    if (m_atom_netlist) {
        for (auto it = m_atom_netlist->begin_node_list(); it != m_atom_netlist->end_node_list(); ++it) {
            CDB_ATOM_NODE* atom_node = *it;
            if (!RUVE_CHECK(atom_node)) continue;
            ++count;
            if (is_atom_dont_touch(atom_node->get_id(), 23)) ++locked;
        }
    }
    // An empty netlist gives 0 / 1 and so stays under the limit.
    const float divisor = count == 0 ? 1.0f : static_cast<float>(count);
    return static_cast<float>(locked) / divisor > 0.6f;
}

// ---------------------------------------------------------------------------
// Chip map and device locations
// ---------------------------------------------------------------------------

void RUVE_API::get_nx_and_ny(int* nx, int* ny) {
    // When there is no chip map the outputs keep the caller's values, so callers should set them
    // beforehand. Either pointer may be null.
    if (!RUVE_CHECK(m_fsyn_chip_map)) return;
    if (nx) *nx = m_fsyn_chip_map->get_width();
    if (ny) *ny = m_fsyn_chip_map->get_height();
}

// Asks the host, not the engine's chip map as get_nx_and_ny does, so it works before a chip map
// exists. The return value is the height; -1 means there is no environment, and then neither
// output is written.
int RUVE_API::get_chip_size(int* width, int* height) {
    if (!RUVE_CHECK(m_ruve_env)) return -1;
    const int chip_width = m_ruve_env->get_chip_width();
    const int chip_height = m_ruve_env->get_chip_height();
    if (width) *width = chip_width;
    if (height) *height = chip_height;
    return chip_height;
}

// Returns the host's element type code for the location, which can_lcell_go_to_location sorts into
// allowed and refused; -1 means there is no environment.
int RUVE_API::get_location_element(const int& x, const int& y, const int& z) {
    if (!RUVE_CHECK(m_ruve_env)) return -1;
    return m_ruve_env->get_location_element(x, y, z);
}

void RUVE_API::get_node_location(CDB_ATOM_NODE* node, RUVE_LOCATION* location) {
    // Both arguments are examined before the return, so a call with two null pointers reports
    // both.
    const bool node_ok = RUVE_CHECK(node);
    const bool location_ok = location != nullptr;
    if (!location_ok) RUVE_INTERNAL_ERROR("location_ret");
    if (!node_ok || !location_ok) return;
    DEV_LOCATION dev_location;
    // The position comes from the location index stored in the atom, not from the chip map, so it
    // can differ from what get_atom_physical_location returns.
    get_dev_location_from_gid(static_cast<unsigned>(node->get_location_index()), &dev_location);
    location->x = dev_location[DEV_LOCATION_X];
    location->y = dev_location[DEV_LOCATION_Y];
    location->sub_location = dev_location[DEV_LOCATION_LE_INDEX];
    // The logic-element index is preferred; only when it is -1 does the general sub-location take
    // its place.
    if (location->sub_location == -1) location->sub_location = dev_location[DEV_LOCATION_SUB_LOC];
}

// Reads the engine's placement from the chip map and then corrects it for MAC atoms, whose own
// entry is not the position to report. The third output is never written.
void RUVE_API::get_atom_physical_location(CDB_ATOM_NODE* node, int* x, int* y, int* /*z*/) {
    // Chip map locations are not expected to be asked for this early; the call is reported but
    // still answered.
    if (pre_placement_flow_running(this)) RUVE_INTERNAL_ERROR("!pre_placement_fsyn");
    if (!RUVE_CHECK(node)) return;
    RUVE_LOC location;
    // Without a chip map, the values of a default-constructed RUVE_LOC are carried on to the
    // outputs.
    if (m_fsyn_chip_map) m_fsyn_chip_map->get_node_location(node->get_id(), &location);
    int px = location.x_loc;
    int py = location.y_loc;
    if (!is_structured_asic_family(static_cast<DEV_FAMILY_ENUM>(m_base_family))) {
        // A MAC block reports the location of the placement block holding it.
        if ((node->is_mac_mult() || node->is_mac_out()) && location.sub_loc != -1) {
            DKSM_PLACE_INFO* place_info = get_dksm_place_info();
            // Stays null when the placement data is missing; px and py then keep the chip map's
            // position.
            const DKSM_PLACE_BLOCK* block = nullptr;
            if (RUVE_CHECK(place_info))
                block = place_info->get_place_block(place_info->get_global_id(0, px, py, location.sub_loc));
            if (RUVE_CHECK(block)) {
                px = block->get_x();
                py = block->get_y();
            }
        }
    } else if (node->is_mac_mult()) {
        // A MAC multiplier sits where its MAC output is placed.
        CDB_ATOM_NODE* mac_out = CUT_MAC_UTIL::get_mac_out_from_mac_mult(node);
        // The multiplier's own position is replaced in every case, so if its output is not found
        // the result is a default-constructed location.
        RUVE_LOC out_location;
        if (RUVE_CHECK(mac_out) && m_fsyn_chip_map) m_fsyn_chip_map->get_node_location(mac_out->get_id(), &out_location);
        px = out_location.x_loc;
        py = out_location.y_loc;
    }
    if (x) *x = px;
    if (y) *y = py;
}

void RUVE_API::get_atom_physical_location(CDB_ATOM_NODE* node, int* x, int* y) {
    get_atom_physical_location(node, x, y, nullptr);
}

bool RUVE_API::can_lcell_go_to_location(const int& x, const int& y) {
    // Answered before the host is asked: while such a flow runs, every location is accepted, even
    // one outside the grid.
    if (pre_placement_flow_running(this)) return true;
    // Only position z = 0 is probed; its type decides for the whole x, y location.
    const int element_type = get_location_element(x, y, 0);
    switch (element_type) {
        case 7: case 503: case 504: case 592:
            return true;
        case 593: {
            // A block that can hold LUTRAM: free unless a LUTRAM atom sits there.
            init_vexan_lutram_locations();
            // No table could be built, for want of a chip map or of a grid with a positive size.
            // The block then counts as free.
            if (!m_vexan_lutram_locations) return true;
            const int nx = m_vexan_lutram_columns;
            const int ny = m_vexan_lutram_rows;
            // Both coordinates are checked before the return, so each one out of range gets its
            // own report. The limits are those of the table, not of the current chip map.
            const bool x_ok = RUVE_CHECK(x >= 0 && x < nx);
            const bool y_ok = RUVE_CHECK(y >= 0 && y < ny);
            if (!x_ok || !y_ok) return false;
            return m_vexan_lutram_locations[x][y] == 0;
        }
        default:
            // One more accepted type; all others, including the -1 of a missing environment, are
            // refused.
            return element_type == 542;
    }
}

// Builds the table on first use and keeps it. LUTRAM atoms placed or moved later do not show until
// free_vexan_lutram_locations has dropped the table and it is built again.
void RUVE_API::init_vexan_lutram_locations() {
    if (m_vexan_lutram_locations) return;
    if (!RUVE_CHECK(m_fsyn_chip_map)) return;
    const int nx = m_fsyn_chip_map->get_width();
    const int ny = m_fsyn_chip_map->get_height();
    // The pointer stays null here, so the next call tries again.
    if (nx <= 0 || ny <= 0) return;
    m_vexan_lutram_locations = new unsigned char*[static_cast<size_t>(nx)];
    // One array for each column, indexed [x][y]. The trailing parentheses set every entry to zero,
    // meaning "no LUTRAM here".
    for (int i = 0; i < nx; ++i) m_vexan_lutram_locations[i] = new unsigned char[static_cast<size_t>(ny)]();
    // The size is stored before the early return below, since the bounds checks and the freeing
    // depend on it even when there is no netlist.
    m_vexan_lutram_columns = nx;
    m_vexan_lutram_rows = ny;
    if (!m_atom_netlist) return;
    for (auto it = m_atom_netlist->begin_node_list(); it != m_atom_netlist->end_node_list(); ++it) {
        CDB_ATOM_NODE* node = *it;
        if (!node || !node->is_lutram()) continue;
        RUVE_LOC location;
        if (!m_fsyn_chip_map->get_node_location(node->get_id(), &location)) continue;
        const int x = location.x_loc;
        const int y = location.y_loc;
        // Negative coordinates are skipped silently, whereas those beyond the far edges are
        // reported below.
        if (x < 0 || y < 0) continue;
        // A location outside the table is reported and left out.
        const bool x_ok = RUVE_CHECK(x >= 0 && x < nx);
        const bool y_ok = RUVE_CHECK(y >= 0 && y < ny);
        if (x_ok && y_ok) m_vexan_lutram_locations[x][y] = 1;
    }
}

void RUVE_API::free_vexan_lutram_locations() {
    if (!m_vexan_lutram_locations) return;
    // The table has the size of the chip map it was built for (kept beside it:
    // the chip map may have been rebuilt since).
    for (int i = 0; i < m_vexan_lutram_columns; ++i) delete[] m_vexan_lutram_locations[i];
    delete[] m_vexan_lutram_locations;
    // Resetting the pointer is what makes init_vexan_lutram_locations build a new table on its
    // next call.
    m_vexan_lutram_locations = nullptr;
    m_vexan_lutram_columns = 0;
    m_vexan_lutram_rows = 0;
}

// Gives the clusters provisional places in the order of the cluster map, one LAB each, without
// regard to what the LAB can hold. An empty cluster uses up a LAB as well.
void RUVE_API::download_cluster_information_onto_chip_map() {
    if (!m_fsyn_cluster_map) return;
    RUVE_DEBUG.msg(2, "Dowloading Clustering info onto the Chip Map");
    // Must come before the size is read, so that the limits below belong to the map this call
    // leaves behind.
    init_chip_map(0);
    if (!RUVE_CHECK(m_fsyn_chip_map)) return;
    const int nx = m_fsyn_chip_map->get_width();
    const int ny = m_fsyn_chip_map->get_height();
    // Each cluster gets its own LAB inside the border: x = 1 .. nx - 2 on the
    // rows y = 1 .. ny - 2.  When the rows are used up the remaining clusters
    // stay unplaced.
    int x = 1;
    int y = 1;
    // A grid narrower or lower than 3 has nothing inside its border, so the first cluster is
    // already one too many.
    bool rows_used_up = nx < 3 || ny < 3;
    for (const RUVE_CLUSTER_MAP_CLUSTER* cluster : m_fsyn_cluster_map->get_vector_of_clusters()) {
        if (!RUVE_CHECK(cluster)) continue;
        // Tested at the start of a cluster and not after the last placement, so clusters that fill
        // the grid exactly cause no report. A 5 by 4 grid takes six clusters; the seventh is
        // reported and ends the loop.
        if (rows_used_up) {
            RUVE_INTERNAL_ERROR("y < ny - 1 || (y == ny - 1 && x == 1)");
            return;
        }
        // Only x and y are set, so all atoms of the cluster share one location and no particular
        // place within the LAB is chosen.
        RUVE_LOC location;
        location.x_loc = x;
        location.y_loc = y;
        for (int atom_id : cluster->get_atom_ids()) m_fsyn_chip_map->set_node_location(atom_id, location);
        ++x;
        // With nx = 5 and ny = 4, x runs over 1, 2, 3; reaching 4 starts row 2, and the end of
        // that row makes y = 3, which marks the rows as used up.
        if (x >= nx - 1) {
            ++y;
            x = 1;
            rows_used_up = y >= ny - 1;
        }
    }
}

// False covers "no constraint", an atom of another kind and a family without this query. Callers
// that only want the yes or no pass null for all four outputs, as alloc_locked_location_estimates
// does.
bool RUVE_API::get_lcell_loc_constraint(CDB_ATOM_NODE* node, int* x1, int* x2, int* y1, int* y2) {
    if (m_base_family == DEV_FAMILY_DORREL) return false;
    if (!is_comb_or_ff(node)) return false;
    if (!RUVE_CHECK(m_ruve_env)) return false;
    return m_ruve_env->get_lcell_loc_constraint(node, x1, x2, y1, y2);
}

// Fills `locked` with the ids of the constrained logic cells and registers, then gives each
// register that shares a timing edge with a constrained register a running sum of box corners.
// Dividing the sums by the count gives the estimated position. free_locked_location_estimates must
// run before the next call, because the table has to be empty at the start.
void RUVE_API::alloc_locked_location_estimates(RUVE_ID_SET& locked) {
    // Through the timing layer: it rebuilds a timing netlist left from atoms
    // that are gone.
    TDB_NETLIST* tdb_netlist = m_fsyn_timing ? m_fsyn_timing->get_tdb_netlist() : nullptr;
    if (!RUVE_CHECK(tdb_netlist != NULL)) return;
    // The timing netlist can exist without its edge vector, which is therefore created on demand.
    if (!tdb_netlist->get_vec_of_edges()) {
        RUVE_DEBUG.msg(100, "Recreating the TDB_NETLIST vector of edges.\n");
        tdb_netlist->create_vec_of_edges();
    }
    std::vector<TDB_EDGE*>* tdb_vec_of_edges = tdb_netlist->get_vec_of_edges();
    if (!RUVE_CHECK(tdb_vec_of_edges != NULL)) return;

    // Both tables hold entries only for the atoms that have one: their size
    // follows the netlist, not its largest id.
    RUVE_ASSERT(m_locked_location_estimates.empty());
    locked.clear();
    if (m_atom_netlist) {
        for (auto it = m_atom_netlist->begin_node_list(); it != m_atom_netlist->end_node_list(); ++it) {
            CDB_ATOM_NODE* node = *it;
            if (!RUVE_CHECK(node)) continue;
            // Null outputs: here only the existence of a constraint matters, and the box itself is
            // read later in add_box.
            const bool constrained = m_base_family != DEV_FAMILY_DORREL && is_comb_or_ff(node) &&
                                     get_lcell_loc_constraint(node, nullptr, nullptr, nullptr, nullptr);
            if (constrained) locked.insert(node->get_id());
        }
    }

    // Adds the corners of `from`'s constraint box to `to`'s estimate.
    const auto add_box = [this](CDB_ATOM_NODE* from, CDB_ATOM_NODE* to) {
        int x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        if (!get_lcell_loc_constraint(from, &x1, &x2, &y1, &y2)) return;
        // Looked up only after the constraint was found, so an atom gets no entry with a count of
        // zero from here.
        RUVE_XY_CNT& estimate = m_locked_location_estimates[to->get_id()];
        // Both corners go in, which is why the count rises by 2. A box with x 2 to 6 and y 3 to 3
        // adds 8, 6 and 2, and its average is the centre (4, 3).
        estimate.x_sum += x1 + x2;
        estimate.y_sum += y1 + y2;
        estimate.count += 2;
    };
    RUVE_NET_UTIL* net_util = get_fsyn_net_util();
    // `locked` is already complete at this point; only the estimates stay empty.
    if (!net_util) return;
    for (TDB_EDGE* edge : *tdb_vec_of_edges) {
        if (!edge || !edge->is_for_tdc()) continue;
        CDB_ATOM_ITERM* iterm = edge->get_iterm();
        // An input term without a source has no atom at its other end to take or give an estimate.
        if (!iterm || !iterm->get_source()) continue;
        CDB_ATOM_NODE* sink = iterm->get_my_node();
        CDB_ATOM_NODE* source = iterm->get_source()->get_my_node();
        if (!sink || !source) continue;
        if (!net_util->is_ff(sink) || !net_util->is_ff(source)) continue;
        // Works in both directions, so two constrained registers each receive the other's box. The
        // sum grows once per edge: a pair joined by several edges weighs more in the average.
        if (locked.contains(sink->get_id())) add_box(sink, source);
        if (locked.contains(source->get_id())) add_box(source, sink);
    }
}

void RUVE_API::free_locked_location_estimates() { m_locked_location_estimates = RUVE_ID_TABLE<RUVE_XY_CNT>(); }

// ---------------------------------------------------------------------------
// Clusters
// ---------------------------------------------------------------------------

void RUVE_API::init_cluster_map() {
    // The old map goes first, and with it all cluster assignments made so far.
    mem_delete_wrapper(m_fsyn_cluster_map);
    m_fsyn_cluster_map = mem_new_wrapper<RUVE_CLUSTER_MAP>(__FILE__, this);
    if (!m_fsyn_cluster_map) RUVE_INTERNAL_ERROR("m_fsyn_cluster_map");
}

void RUVE_API::set_atom_preferred_cluster(CDB_ATOM_NODE* node, int cluster, int ale) {
    if (!node) {
        RUVE_INTERNAL_ERROR("atom_node");
        return;
    }
    // Without a cluster map the preference is dropped silently; init_cluster_map has to come first
    // for it to be kept.
    if (m_fsyn_cluster_map) m_fsyn_cluster_map->add_node_to_cluster(node, cluster, ale);
}

// Returns -1 for a null node, which is reported, and for a missing cluster map, which is not.
int RUVE_API::get_atom_preferred_cluster(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("atom_node");
        return -1;
    }
    return m_fsyn_cluster_map ? m_fsyn_cluster_map->get_cluster_of_node(node) : -1;
}

bool RUVE_API::are_nodes_in_same_cluster(CDB_ATOM_NODE* node_a, CDB_ATOM_NODE* node_b) {
    // Without a map no two nodes share a cluster. Null nodes are still reported here; with a map
    // they are passed on to it unchecked.
    if (!m_fsyn_cluster_map) {
        if (!node_a) RUVE_INTERNAL_ERROR("node_1");
        if (!node_b) RUVE_INTERNAL_ERROR("node_2");
        return false;
    }
    return m_fsyn_cluster_map->are_nodes_in_same_cluster(node_a, node_b);
}

// ---------------------------------------------------------------------------
// Corralite regions
// ---------------------------------------------------------------------------

void RUVE_API::set_node_corralite_region(CDB_ATOM_NODE* node, int czn_id) {
    // The atom joins a region by taking over the location constraints of a cell already in it. The
    // value -1 is refused as a region, before the node's constraints are touched.
    if (czn_id == -1) {
        RUVE_INTERNAL_ERROR("czn_id != -1");
        return;
    }
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_ruve_env)) return;
    RUVE_NET_UTIL* net_util = get_fsyn_net_util();
    // The last logic cell or register of the region, in netlist order.
    CDB_ATOM_NODE* reference = nullptr;
    if (m_atom_netlist) {
        for (auto it = m_atom_netlist->begin_node_list(); it != m_atom_netlist->end_node_list(); ++it) {
            CDB_ATOM_NODE* atom = *it;
            if (!atom) continue;
            const bool cell = atom->is_lcell() || (net_util && net_util->is_ff(atom)) || atom->is_lcell_comb();
            if (cell && m_ruve_env->get_node_corralite_region(atom) == czn_id) reference = atom;
        }
    }
    // The old constraints are dropped before it is known whether a reference was found, so with an
    // empty region the node ends up without them.
    m_ruve_env->clear_atom_constraints(node);
    if (!reference) {
        RUVE_DEBUG.msg(100, "Warning: was unable to set node corralite region...leaving region open");
        return;
    }
    m_ruve_env->copy_atom_location_constraints(reference, node, 0, 0);
}

bool RUVE_API::add_node_to_corralite_region(CDB_ATOM_NODE* node, int czn_id) {
    // Pending netlist changes are reported, but the request still goes to the host.
    if (m_netlist_change_flags != 0)
        RUVE_INTERNAL_ERROR("Netlist must be up to date with REZIR before nodes can be added to CZ regions!");
    if (!RUVE_CHECK(m_ruve_env)) return false;
    const bool added = m_ruve_env->add_node_to_corralite_region(node, czn_id);
    // Reported on each call that reaches the host, also when the node was added; the host's answer
    // is still returned.
    RUVE_INTERNAL_ERROR("This function should not be used");
    return added;
}

int RUVE_API::add_new_floating_autosized_cz_region(std::string name) {
    if (!RUVE_CHECK(m_ruve_env)) return -1;
    const int region_id = m_ruve_env->add_new_floating_autosized_cz_region(name);
    // As above, the region has been requested by the time this is reported, and its id is still
    // returned.
    RUVE_INTERNAL_ERROR("this function should not be used");
    return region_id;
}

// ---------------------------------------------------------------------------
// ICP stress test
// ---------------------------------------------------------------------------

void RUVE_API::remove_pref_locs_to_stress_test_icp() {
    // Unset (NaN): no stress.  A number is limited to 0..1 (below 0 gives 0,
    // above 1 gives 1); 0 removes nothing.
    const double given = cfg_get_real_value("fsyn_stress_icp");
    // The NaN test must precede the clamping below, which would turn an unset value into a number.
    if (std::isnan(given) || !m_fsyn_chip_map) return;
    const double ratio = std::min(1.0, std::max(0.0, given));
    RUVE_DEBUG.msg(1, "FSYN_STRESS_ICP: ratio %g in force (given %g)", ratio, given);
    if (!(ratio > 0.0)) return;
    // A tiny ratio gives a period beyond every netlist size.
    const double inverse = 1.0 / ratio;
    // The cap matters because converting a double beyond the int range is undefined. Truncation
    // rounds the removal rate up: ratio 0.4 gives 2.5 and so period 2, removing every second
    // location instead of two in five.
    const int period = inverse >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(inverse);
    RUVE_DEBUG.msg(100, "FSYN_STRESS_ICP is going to remove every %dth pref loc to provide more entertainment for icp!",
                   period);
    int removed = 0;
    int count = 0;
    if (m_atom_netlist) {
        for (auto it = m_atom_netlist->begin_node_list(); it != m_atom_netlist->end_node_list(); ++it) {
            CDB_ATOM_NODE* atom = *it;
            // Only atoms that answer to is_lcell are counted; all others keep their locations and
            // do not advance the period.
            if (!atom || !atom->is_lcell()) continue;
            // With period 3 the third, sixth and ninth logic cells lose their locations; with
            // period 1, from ratio 1, every one does.
            if (++count < period) continue;
            m_fsyn_chip_map->remove_node_location(atom->get_id());
            // Counts the removal calls, without testing whether the atom had a location.
            ++removed;
            count = 0;
        }
    }
    RUVE_DEBUG.msg(100, "FSYN_STRESS_ICP removed %d pref locations!", removed);
}
