/*
 * Keeps track of how many LUTs and registers fall into each placement region, either a locked
 * rectangle or a floating region known by an id. RUVE_REGION_MAP::initialize creates one region
 * per distinct constraint, enters it in a tree of rectangles and in a map keyed by coordinates,
 * and drops regions without capacity. Lookups take candidates from the tree in the late flow, by
 * position, or from the map before it, by constraint; is_node_in_region then confirms each one.
 * Region ids start at 1 and are positions in m_regions plus one, so the list, the tree and the map
 * must be rebuilt together.
 */
#include "db/ruve/ruve_region_map.h"

#include <algorithm>
#include <climits>
#include <set>
#include <string>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_global.h"
#include "suite/cdb/cdb.h"
#include "suite/mem/mem.h"
#include "suite/vtl/vtl_support.h"

namespace {

// The whole plane: the root of the segment tree and the key of floating regions.
constexpr int PLANE_MAX = INT_MAX;

// Bounds a piece of a split leaf is made of: the leaf's own bounds, the
// rectangle's bounds, and the rectangle's bounds moved one step outward.
enum SPLIT_BOUND { S1, T1, S2, T2, XMIN, YMIN, XMAX, YMAX, XMIN_M1, YMIN_M1, XMAX_P1, YMAX_P1 };

// Corners are given as names of bounds, in the order x1, y1, x2, y2, and both corners belong to
// the piece. This lets one table serve all coordinates.
struct SPLIT_PIECE {
    SPLIT_BOUND x1, y1, x2, y2;
};

// Pieces of a leaf that a rectangle covers in part, per side code (8: the
// rectangle reaches the leaf's left side, 4: its bottom, 2: its right, 1: its
// top).  The pieces outside the rectangle come first; the last piece is the
// intersection.
struct SPLIT_RULE {
    // Includes the intersection, so the piece at num_pieces - 1 is the one that receives the
    // region id.
    int num_pieces;
    SPLIT_PIECE pieces[5];
};

// The pieces of a rule must cover the leaf without overlap. For code 0, leaf (0,0)-(9,9) and
// rectangle (3,4)-(6,7) give (0,4)-(2,9), (3,8)-(9,9), (7,0)-(9,7), (0,0)-(6,3) and the
// intersection: 18 + 14 + 24 + 28 + 16 = 100 cells. Code 15, full cover, has no entry because
// intersect handles it earlier.
const SPLIT_RULE SPLIT_TABLE[15] = {
    /* 0 */ {5, {{S1, YMIN, XMIN_M1, T2}, {XMIN, YMAX_P1, S2, T2}, {XMAX_P1, T1, S2, YMAX},
                 {S1, T1, XMAX, YMIN_M1}, {XMIN, YMIN, XMAX, YMAX}}},
    /* 1 */ {4, {{S1, T1, XMIN_M1, T2}, {XMIN, T1, XMAX, YMIN_M1}, {XMAX_P1, T1, S2, T2}, {XMIN, YMIN, XMAX, T2}}},
    /* 2 */ {4, {{S1, T1, S2, YMIN_M1}, {S1, YMIN, XMIN_M1, YMAX}, {S1, YMAX_P1, S2, T2}, {XMIN, YMIN, S2, YMAX}}},
    /* 3 */ {3, {{S1, T1, XMIN_M1, T2}, {XMIN, T1, S2, YMIN_M1}, {XMIN, YMIN, S2, T2}}},
    /* 4 */ {4, {{S1, T1, XMIN_M1, T2}, {XMIN, YMAX_P1, XMAX, T2}, {XMAX_P1, T1, S2, T2}, {XMIN, T1, XMAX, YMAX}}},
    /* 5 */ {3, {{S1, T1, XMIN_M1, T2}, {XMAX_P1, T1, S2, T2}, {XMIN, T1, XMAX, T2}}},
    /* 6 */ {3, {{S1, T1, XMIN_M1, T2}, {XMIN, YMAX_P1, S2, T2}, {XMIN, T1, S2, YMAX}}},
    /* 7 */ {2, {{S1, T1, XMIN_M1, T2}, {XMIN, T1, S2, T2}}},
    /* 8 */ {4, {{S1, T1, S2, YMIN_M1}, {XMAX_P1, YMIN, S2, YMAX}, {S1, YMAX_P1, S2, T2}, {S1, YMIN, XMAX, YMAX}}},
    /* 9 */ {3, {{S1, T1, S2, YMIN_M1}, {XMAX_P1, YMIN, S2, T2}, {S1, YMIN, XMAX, T2}}},
    /* 10 */ {3, {{S1, T1, S2, YMIN_M1}, {S1, YMAX_P1, S2, T2}, {S1, YMIN, S2, YMAX}}},
    /* 11 */ {2, {{S1, T1, S2, YMIN_M1}, {S1, YMIN, S2, T2}}},
    /* 12 */ {3, {{XMAX_P1, T1, S2, T2}, {S1, YMAX_P1, XMAX, T2}, {S1, T1, XMAX, YMAX}}},
    /* 13 */ {2, {{XMAX_P1, T1, S2, T2}, {S1, T1, XMAX, T2}}},
    /* 14 */ {2, {{S1, YMAX_P1, S2, T2}, {S1, T1, S2, YMAX}}},
};

// LUTs per LAB of a base family; 0 for a family that builds no regions.
int luts_per_lab_of_family(int base_family) {
    // The value is multiplied by the LAB count, so 0 gives every region of that family no capacity
    // and initialize discards it.
    switch (base_family) {
        case 6: case 12: case 13: case 39:
            return 16;
        case 7: case 38: case 45: case 46: case 43:
            return 20;
        case 27:
            return 1;
        case 51:
            return 10;
        default:
            return 0;
    }
}

// In family 51 each node counts as a LUT, so the register counter stays at 0 there. The node must
// not be null; the callers check it first.
bool counts_as_lut(RUVE_API* api, CDB_ATOM_NODE* node) {
    return (api && api->get_base_family_code() == 51) || node->is_lcell_comb();
}

// The atom's (x, y) in the API's chip map, (-1, -1) without one.
void chip_map_position(RUVE_API* api, CDB_ATOM_NODE* node, int* x, int* y) {
    *x = RUVE_OPEN;
    *y = RUVE_OPEN;
    RUVE_CHIP_MAP* chip_map = api ? api->get_fsyn_chip_map() : nullptr;
    if (!RUVE_CHECK(chip_map)) return;
    chip_map->get_node_location(node->get_id(), x, y);
}

}  // namespace

// ---------------------------------------------------------------------------
// RUVE_REGION_SEGMENT
// ---------------------------------------------------------------------------

RUVE_REGION_SEGMENT::RUVE_REGION_SEGMENT(int x1, int y1, int x2, int y2, int region_id)
    : m_x1(x1), m_y1(y1), m_x2(x2), m_y2(y2), m_region_id(region_id) {
    // Id 0 stands for background and is not listed, so a lookup returns only real region ids.
    if (region_id > 0) m_region_ids.push_back(region_id);
}

RUVE_REGION_SEGMENT::~RUVE_REGION_SEGMENT() = default;

// A negative id marks a segment that has been split, so it is raised to 0 to make sure a new child
// starts as a leaf.
void RUVE_REGION_SEGMENT::addchild(int x1, int y1, int x2, int y2, int region_id) {
    m_children.emplace_back(new RUVE_REGION_SEGMENT(x1, y1, x2, y2, std::max(region_id, 0)));
}

// Adds a rectangle to the tree. A segment outside it is skipped, one fully covered takes the id, a
// split one passes the call on to its children, and a leaf covered in part is split. All bounds
// are inclusive, so rectangles that share only an edge coordinate still intersect.
void RUVE_REGION_SEGMENT::intersect(int xmin, int ymin, int xmax, int ymax, int region_id) {
    if (m_x2 < xmin || m_x1 > xmax || m_y2 < ymin || m_y1 > ymax) return;
    // For leaf (0,0)-(9,9) and rectangle (3,0)-(20,5), the bottom (4) and right (2) sides are
    // reached, so the code is 6. Its rule gives (0,0)-(2,9), (3,6)-(9,9) and the intersection
    // (3,0)-(9,5).
    const int code = (m_x1 >= xmin ? 8 : 0) | (m_y1 >= ymin ? 4 : 0) | (xmax >= m_x2 ? 2 : 0) | (ymax >= m_y2 ? 1 : 0);
    if (code == 15) {
        // The id is kept at this level even if the segment has children. That avoids visiting
        // them, and identify still finds it because it collects ids on the way down.
        m_region_ids.push_back(region_id);
        return;
    }
    if (m_region_id < 0) {
        for (std::unique_ptr<RUVE_REGION_SEGMENT>& child : m_children)
            child->intersect(xmin, ymin, xmax, ymax, region_id);
        return;
    }
    // A bound moved outward only occurs for a side of the rectangle strictly
    // inside the leaf, so it never overflows.
    const int bound[] = {m_x1, m_y1, m_x2, m_y2, xmin, ymin, xmax, ymax, xmin - (code & 8 ? 0 : 1),
                         ymin - (code & 4 ? 0 : 1), xmax + (code & 2 ? 0 : 1), ymax + (code & 1 ? 0 : 1)};
    const SPLIT_RULE& rule = SPLIT_TABLE[code];
    for (int i = 0; i < rule.num_pieces; ++i) {
        const SPLIT_PIECE& p = rule.pieces[i];
        // Only the intersection gets the new id. Ids the leaf already had are not copied to the
        // pieces; they stay on this segment and hold for all of them.
        addchild(bound[p.x1], bound[p.y1], bound[p.x2], bound[p.y2], i + 1 == rule.num_pieces ? region_id : 0);
    }
    // From here on the segment counts as split, and intersect and identify descend into its
    // children.
    m_region_id = -1;
}

// Appends the ids of each segment on the path to the point, outermost first, so the result is not
// sorted. Children do not overlap, so at most one continues the path. A node without a position,
// (-1, -1), lies outside a root that starts at (0, 0) and yields nothing.
void RUVE_REGION_SEGMENT::identify(int x, int y, std::vector<int>& region_ids) const {
    if (x < m_x1 || x > m_x2 || y < m_y1 || y > m_y2) return;
    region_ids.insert(region_ids.end(), m_region_ids.begin(), m_region_ids.end());
    if (m_region_id >= 0) return;
    for (const std::unique_ptr<RUVE_REGION_SEGMENT>& child : m_children) child->identify(x, y, region_ids);
}

std::vector<int> RUVE_REGION_SEGMENT::identify(int x, int y) const {
    std::vector<int> region_ids;
    identify(x, y, region_ids);
    return region_ids;
}

void RUVE_REGION_SEGMENT::dump(int indent) const {
    // The clamp keeps the width from going negative, which the cast to size_t would turn into a
    // huge length, and limits the prefix for deep trees.
    const std::string prefix(static_cast<size_t>(std::min(std::max(indent, 0), 1023)), ' ');
    RUVE_DEBUG.msg(0, "%sregion %d (%d,%d)-(%d,%d)", prefix.c_str(), m_region_id, m_x1, m_y1, m_x2, m_y2);
    for (int id : m_region_ids) RUVE_DEBUG.msg(0, "%s- %d", prefix.c_str(), id);
    if (m_region_id >= 0) return;
    for (const std::unique_ptr<RUVE_REGION_SEGMENT>& child : m_children) child->dump(indent + 1);
}

// ---------------------------------------------------------------------------
// RUVE_REGION
// ---------------------------------------------------------------------------

RUVE_REGION::RUVE_REGION(RUVE_ENV* env, RUVE_API* api)
    : m_max_ffs(-1),
      m_max_luts(-1),
      m_num_ffs(0),
      m_num_luts(0),
      m_ruve_env(env),
      m_fsyn_api(api),
      m_luts_per_lab(luts_per_lab_of_family(api ? api->get_base_family_code() : 0)) {}

RUVE_REGION::~RUVE_REGION() = default;

// Membership is not tested here; the caller must have asked is_node_in_region first.
void RUVE_REGION::add_node_to_region(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return;
    if (counts_as_lut(m_fsyn_api, node))
        ++m_num_luts;
    else
        ++m_num_ffs;
}

// The exact reverse of add_node_to_region, with no lower limit at zero. The counters stay right
// only if each removal follows an addition of the same node.
void RUVE_REGION::remove_node_from_region(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return;
    if (counts_as_lut(m_fsyn_api, node))
        --m_num_luts;
    else
        --m_num_ffs;
}

// The capacity is left as it is, so a recount does not have to size the region again.
void RUVE_REGION::clear_region() {
    m_num_luts = 0;
    m_num_ffs = 0;
}

// LUTs and registers get the same limit. A value of -1 means not yet computed and makes
// ensure_capacity compute it on demand.
void RUVE_REGION::set_capacity(int capacity) {
    m_max_luts = capacity;
    m_max_ffs = capacity;
}

void RUVE_REGION::ensure_capacity() {
    if (m_max_luts == -1) set_capacity(compute_max_luts_in_region());
}

// Adds both limits, so a region of three LABs with 16 LUTs each has the size 48 + 48 = 96, not 48.
int RUVE_REGION::get_region_size() {
    ensure_capacity();
    return m_max_luts + m_max_ffs;
}

// Needs a capacity that is already known and not zero, since -1 or 0 would give a meaningless
// quotient. Unlike get_region_size, this const method cannot compute it.
double RUVE_REGION::get_fraction_of_luts_used() const {
    return static_cast<double>(m_num_luts) / static_cast<double>(m_max_luts);
}

double RUVE_REGION::get_fraction_of_ffs_used() const {
    return static_cast<double>(m_num_ffs) / static_cast<double>(m_max_ffs);
}

void RUVE_REGION::dump_counters() {
    // Must come first, because the two fractions below divide by the limits it fills in.
    ensure_capacity();
    RUVE_DEBUG.msg(100, "Contains %d  luts and %d registers out of a possible %d elements", m_num_luts, m_num_ffs,
                   m_max_luts + m_max_ffs);
    RUVE_DEBUG.msg(100, "Fraction of luts used is %g", get_fraction_of_luts_used());
    RUVE_DEBUG.msg(100, "Fraction of ffs used is %g", get_fraction_of_ffs_used());
    RUVE_DEBUG.msg(100, "\n\n");
}

// Without an API or an expert the answer is false, which sends is_node_in_region down the
// constraint comparison.
bool RUVE_REGION::is_late_flow_running() const {
    RUVE_EXPERT* expert = m_fsyn_api ? m_fsyn_api->get_fsyn_expert() : nullptr;
    return expert && expert->is_fsyn_running(LATE_FSYN_FLOW);
}

// ---------------------------------------------------------------------------
// RUVE_REGION_LOCKED
// ---------------------------------------------------------------------------

RUVE_REGION_LOCKED::RUVE_REGION_LOCKED(RUVE_ENV* env, RUVE_API* api)
    : RUVE_REGION(env, api), m_xmin(RUVE_OPEN), m_xmax(RUVE_OPEN), m_ymin(RUVE_OPEN), m_ymax(RUVE_OPEN) {}

// The arguments come as both x bounds and then both y bounds, whereas the segment tree and the
// coordinate key take corner by corner. Mixing up the two orders still compiles.
void RUVE_REGION_LOCKED::set_region(int xmin, int xmax, int ymin, int ymax) {
    if (!(xmin != RUVE_OPEN && xmax != RUVE_OPEN && ymin != RUVE_OPEN && ymax != RUVE_OPEN))
        RUVE_INTERNAL_ERROR("xmin != RUVE_OPEN && xmax != RUVE_OPEN && ymin != RUVE_OPEN && ymax != RUVE_OPEN");
    m_xmin = xmin;
    m_xmax = xmax;
    m_ymin = ymin;
    m_ymax = ymax;
    clear_region();
    // The old capacity belongs to the old rectangle, so it is marked unknown and computed again at
    // the next request.
    set_capacity(-1);
}

// Computes the capacity anew even when one is stored, and returns the LUT limit alone, half of
// what get_region_size reports.
int RUVE_REGION_LOCKED::update_region_size() {
    if (!(m_xmin != RUVE_OPEN && m_xmax != RUVE_OPEN && m_ymin != RUVE_OPEN && m_ymax != RUVE_OPEN))
        RUVE_INTERNAL_ERROR("m_xmin != RUVE_OPEN && m_xmax != RUVE_OPEN && m_ymin != RUVE_OPEN && m_ymax != RUVE_OPEN");
    set_capacity(compute_max_luts_in_region());
    return m_max_luts;
}

bool RUVE_REGION_LOCKED::operator==(RUVE_REGION& other) {
    // The type is checked before the cast, which is valid only for another locked region. Counters
    // and capacity play no part in equality.
    if (other.get_region_type() != 0) return false;
    const RUVE_REGION_LOCKED& o = static_cast<const RUVE_REGION_LOCKED&>(other);
    return m_xmin == o.m_xmin && m_xmax == o.m_xmax && m_ymin == o.m_ymin && m_ymax == o.m_ymax;
}

int RUVE_REGION_LOCKED::compute_max_luts_in_region() {
    if (!RUVE_CHECK(m_ruve_env)) return 0;
    // Cells outside the grid hold no LAB element, so the rectangle is clamped
    // to the grid first: a whole-plane constraint costs one grid walk.
    const int x_lo = std::max(m_xmin, 0);
    const int y_lo = std::max(m_ymin, 0);
    // The last valid column is width - 1: on a chip 40 wide, an m_xmax of 50 becomes 39. For a
    // rectangle entirely off the grid the upper bound ends up below the lower one, the loops do
    // not run and the result is 0.
    const int x_hi = std::min(m_xmax, m_ruve_env->get_chip_width() - 1);
    const int y_hi = std::min(m_ymax, m_ruve_env->get_chip_height() - 1);
    int luts = 0;
    for (int x = x_lo; x <= x_hi; ++x) {
        for (int y = y_lo; y <= y_hi; ++y) {
            // The grid is asked once per (x, y), so each matching position adds the LUTs of one
            // LAB. Three matches in a family with 16 LUTs per LAB give 48.
            switch (m_ruve_env->get_location_element(x, y, 0)) {
                case 7: case 503: case 592: case 593:
                    luts += m_luts_per_lab;
                    break;
                default:
                    break;
            }
        }
    }
    return luts;
}

// The test depends on the flow. Before the late flow a node belongs here if its constraint is
// exactly this rectangle; in the late flow its placed position must lie inside, edges included. In
// both cases a node without a location constraint is not a member, wherever it is placed.
bool RUVE_REGION_LOCKED::is_node_in_region(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_ruve_env)) return false;
    int xmin = RUVE_OPEN, xmax = RUVE_OPEN, ymin = RUVE_OPEN, ymax = RUVE_OPEN;
    if (!m_ruve_env->get_lcell_loc_constraint(node, &xmin, &xmax, &ymin, &ymax)) return false;
    if (!is_late_flow_running()) {
        RUVE_EXPERT* expert = m_fsyn_api ? m_fsyn_api->get_fsyn_expert() : nullptr;
        if (!(expert && expert->is_fsyn_running_pre_placement_fsyn()))
            RUVE_INTERNAL_ERROR("m_fsyn_api->get_fsyn_expert()->is_fsyn_running_pre_placement_fsyn()");
        // Equality is required, not containment: a node constrained to x 0 to 5 is not in a region
        // spanning x 0 to 9, even with equal y bounds.
        return xmin == m_xmin && xmax == m_xmax && ymin == m_ymin && ymax == m_ymax;
    }
    int x = RUVE_OPEN, y = RUVE_OPEN;
    chip_map_position(m_fsyn_api, node, &x, &y);
    return m_xmin <= x && x <= m_xmax && m_ymin <= y && y <= m_ymax;
}

void RUVE_REGION_LOCKED::dump() {
    RUVE_DEBUG.msg(100, "/////////LOCKED REGION/////////");
    RUVE_DEBUG.msg(100, "Opposite corners at (%d,%d) - (%d,%d)", m_xmin, m_ymin, m_xmax, m_ymax);
    dump_counters();
}

// ---------------------------------------------------------------------------
// RUVE_REGION_FLOATING
// ---------------------------------------------------------------------------

RUVE_REGION_FLOATING::RUVE_REGION_FLOATING(RUVE_ENV* env, RUVE_API* api)
    : RUVE_REGION(env, api), m_region_id(RUVE_OPEN) {}

// The id must be stored before the capacity is computed, as compute_max_luts_in_region reads it.
// The size is fixed here at once, where a locked region waits until it is asked.
void RUVE_REGION_FLOATING::set_region(int region_id) {
    clear_region();
    m_region_id = region_id;
    set_capacity(compute_max_luts_in_region());
}

bool RUVE_REGION_FLOATING::operator==(RUVE_REGION& other) {
    return other.get_region_type() == 1 && static_cast<const RUVE_REGION_FLOATING&>(other).m_region_id == m_region_id;
}

int RUVE_REGION_FLOATING::compute_max_luts_in_region() {
    if (!RUVE_CHECK(m_ruve_env)) return 0;
    // The environment gives the region size, which is scaled by the LUTs per LAB; a size of 5 with
    // 20 LUTs per LAB gives 100.
    return m_ruve_env->get_region_size(m_region_id) * m_luts_per_lab;
}

// Membership rests on the region id of the node, not on its position, so the test is the same in
// every flow.
bool RUVE_REGION_FLOATING::is_node_in_region(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_ruve_env)) return false;
    return m_ruve_env->get_node_corralite_region(node) == m_region_id;
}

void RUVE_REGION_FLOATING::dump() {
    RUVE_DEBUG.msg(100, "/////////Floating REGION/////////");
    RUVE_DEBUG.msg(100, "Floating Region with id %d", m_region_id);
    dump_counters();
}

// Compares field by field, so (0,0)-(5,5) sorts before (0,1)-(2,2) because ymin decides first. All
// four fields must take part, or the map and set that use this order would treat different
// rectangles as one key.
bool RUVE_REGION_COORDINATES::operator<(const RUVE_REGION_COORDINATES& other) const {
    if (xmin != other.xmin) return xmin < other.xmin;
    if (ymin != other.ymin) return ymin < other.ymin;
    if (xmax != other.xmax) return xmax < other.xmax;
    return ymax < other.ymax;
}

// ---------------------------------------------------------------------------
// RUVE_REGION_MAP
// ---------------------------------------------------------------------------

RUVE_REGION_MAP::RUVE_REGION_MAP(RUVE_ENV* env, RUVE_API* api) : m_ruve_env(env), m_fsyn_api(api) {
    RUVE_DEBUG.msg(100, "Constructed %s", "RUVE_REGION_MAP");
}

RUVE_REGION_MAP::~RUVE_REGION_MAP() {
    free_region_map();
    RUVE_DEBUG.msg(100, "Destroyed %s", "RUVE_REGION_MAP");
}

// The map owns its regions and they are released here. The tree and the coordinate map refer to
// them by id and are not changed, so a caller that refills m_regions has to reset those as well.
void RUVE_REGION_MAP::delete_regions() {
    for (RUVE_REGION* region : m_regions) {
        if (!region) RUVE_INTERNAL_ERROR("region");
        mem_delete_wrapper(region);
    }
    m_regions.clear();
}

// Expects no tree to be present, so free_region_map has to run before a second call. The tree
// starts as one background leaf over the whole plane. Counters remain at zero until set_regions or
// add_node_to_regions fills them.
void RUVE_REGION_MAP::initialize(CDB_ATOM_NETLIST* netlist) {
    VTL_PROFILER profiler("RUVE", "RUVE_REGION_MAP::initialize", __LINE__, true);
    if (m_root_segment) RUVE_INTERNAL_ERROR("m_root_segment == NULL");
    m_root_segment.reset(new RUVE_REGION_SEGMENT(0, 0, PLANE_MAX, PLANE_MAX, 0));
    delete_regions();
    m_region_ids_by_coordinates.clear();
    // This family gets an empty region list, and the lookups return early on that.
    if (!m_fsyn_api || m_fsyn_api->get_base_family_code() == 27) return;
    if (!RUVE_CHECK(netlist) || !RUVE_CHECK(m_ruve_env)) return;

    // Rectangles known to hold no LAB element and floating ids already looked
    // at: each is sized once.
    std::set<RUVE_REGION_COORDINATES> empty_rectangles;
    std::set<int> seen_floating_ids;
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
        CDB_ATOM_NODE* node = *it;
        if (!node) continue;
        int xmin = RUVE_OPEN, xmax = RUVE_OPEN, ymin = RUVE_OPEN, ymax = RUVE_OPEN;
        if (m_ruve_env->get_lcell_loc_constraint(node, &xmin, &xmax, &ymin, &ymax)) {
            const RUVE_REGION_COORDINATES key{xmin, ymin, xmax, ymax};
            // A hit does not yet prove that the locked region exists. Floating regions are stored
            // under the whole-plane key, so a constraint covering the whole plane can meet them
            // there; only an id of type 0 counts.
            auto known = m_region_ids_by_coordinates.find(key);
            bool exists = false;
            if (known != m_region_ids_by_coordinates.end()) {
                for (int id : known->second)
                    exists = exists || m_regions[static_cast<size_t>(id - 1)]->get_region_type() == 0;
            }
            if (exists || empty_rectangles.count(key)) continue;
            RUVE_REGION_LOCKED* region = mem_new_wrapper<RUVE_REGION_LOCKED>(__FILE__, m_ruve_env, m_fsyn_api);
            region->set_region(xmin, xmax, ymin, ymax);
            // A rectangle without capacity is remembered before its region is deleted, so other
            // nodes with the same constraint do not repeat the grid walk.
            if (region->update_region_size() == 0) {
                empty_rectangles.insert(key);
                mem_delete_wrapper(region);
                continue;
            }
            add_region(region, xmin, ymin, xmax, ymax);
            // A node with a location constraint is done here, and its floating region, if it has
            // one, is not looked at.
            continue;
        }
        const int region_id = m_ruve_env->get_node_corralite_region(node);
        // The id is recorded before the region is sized, so a floating region that turns out empty
        // is not built again for the next node.
        if (region_id == -1 || !seen_floating_ids.insert(region_id).second) continue;
        RUVE_REGION_FLOATING* region = mem_new_wrapper<RUVE_REGION_FLOATING>(__FILE__, m_ruve_env, m_fsyn_api);
        region->set_region(region_id);
        if (region->get_region_size() == 0) {
            mem_delete_wrapper(region);
            continue;
        }
        // A floating region has no fixed place, so it covers the plane. A lookup by position
        // therefore returns it for any placed node, and is_node_in_region sorts out those that do
        // not belong.
        add_region(region, 0, 0, PLANE_MAX, PLANE_MAX);
    }
}

// Takes over the region and enters it in all three structures. The id is the list size after the
// push, so the first region gets 1 and 0 stays free for background.
void RUVE_REGION_MAP::add_region(RUVE_REGION* region, int xmin, int ymin, int xmax, int ymax) {
    if (!RUVE_CHECK(region)) return;
    m_regions.push_back(region);
    const int id = static_cast<int>(m_regions.size());
    if (RUVE_CHECK(m_root_segment)) m_root_segment->intersect(xmin, ymin, xmax, ymax, id);
    m_region_ids_by_coordinates[RUVE_REGION_COORDINATES{xmin, ymin, xmax, ymax}].push_back(id);
}

bool RUVE_REGION_MAP::does_region_exist(RUVE_REGION* region) {
    if (!RUVE_CHECK(region)) return false;
    for (RUVE_REGION* existing : m_regions)
        if (existing && existing->get_region_type() == region->get_region_type() && *existing == *region) return true;
    return false;
}

// Appends 0-based indexes to region_indexes without clearing it, so a caller that reuses the
// vector must empty it. The lookup only narrows the choice, and check_and_add_regions makes the
// final decision.
void RUVE_REGION_MAP::get_regions_for_node_fast(CDB_ATOM_NODE* node, std::vector<int>& region_indexes) {
    if (m_regions.empty() || !RUVE_CHECK(node)) return;
    std::vector<int> candidate_ids;
    RUVE_EXPERT* expert = m_fsyn_api ? m_fsyn_api->get_fsyn_expert() : nullptr;
    if (expert && expert->is_fsyn_running(LATE_FSYN_FLOW)) {
        int x = RUVE_OPEN, y = RUVE_OPEN;
        chip_map_position(m_fsyn_api, node, &x, &y);
        // The point query returns whatever regions cover this position, including floating ones
        // the node has nothing to do with.
        if (m_root_segment) m_root_segment->identify(x, y, candidate_ids);
    } else if (RUVE_CHECK(m_ruve_env)) {
        int xmin = RUVE_OPEN, xmax = RUVE_OPEN, ymin = RUVE_OPEN, ymax = RUVE_OPEN;
        if (m_ruve_env->get_lcell_loc_constraint(node, &xmin, &xmax, &ymin, &ymax)) {
            auto it = m_region_ids_by_coordinates.find(RUVE_REGION_COORDINATES{xmin, ymin, xmax, ymax});
            // The ids are copied, so the stored list stays as it is. Before the late flow a node
            // without a constraint, or with one whose region was dropped as empty, has no
            // candidates.
            if (it != m_region_ids_by_coordinates.end()) candidate_ids = it->second;
        }
    }
    check_and_add_regions(node, candidate_ids, region_indexes);
}

void RUVE_REGION_MAP::check_and_add_regions(CDB_ATOM_NODE* node, std::vector<int>& candidate_ids,
                                            std::vector<int>& region_indexes) {
    for (int id : candidate_ids) {
        // Ids are checked against the list because they come from separate structures. Valid ones
        // run from 1 to the list size.
        if (id < 1 || id > static_cast<int>(m_regions.size()) || !m_regions[static_cast<size_t>(id - 1)]) {
            RUVE_INTERNAL_ERROR("region");
            continue;
        }
        // Turns the 1-based id into a 0-based index: id 3 is reported as 2.
        if (m_regions[static_cast<size_t>(id - 1)]->is_node_in_region(node)) region_indexes.push_back(id - 1);
    }
}

bool RUVE_REGION_MAP::is_node_in_full_region(CDB_ATOM_NODE* node) {
    std::vector<int> region_indexes;
    get_regions_for_node_fast(node, region_indexes);
    return false;
}

// Goes through all regions instead of using the fast lookup, so the cost grows with the number of
// regions.
void RUVE_REGION_MAP::add_node_to_regions(CDB_ATOM_NODE* node) {
    apply_to_regions_of_node(node, &RUVE_REGION::add_node_to_region);
}

// Membership is judged at the time of the call. Remove a node before its position or constraint
// changes, or the region that counted it will not be found and keeps it in its counter.
void RUVE_REGION_MAP::remove_node_from_regions(CDB_ATOM_NODE* node) {
    apply_to_regions_of_node(node, &RUVE_REGION::remove_node_from_region);
}

// Adding and removing share this walk, so both use the same membership test. A node may be counted
// in several regions, for instance in overlapping rectangles.
void RUVE_REGION_MAP::apply_to_regions_of_node(CDB_ATOM_NODE* node, void (RUVE_REGION::*count)(CDB_ATOM_NODE*)) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return;
    }
    for (RUVE_REGION* region : m_regions)
        if (region && region->is_node_in_region(node)) (region->*count)(node);
}

// Recounts everything from the netlist. The counters are cleared first, so repeated calls give the
// same totals instead of adding up.
void RUVE_REGION_MAP::set_regions(CDB_ATOM_NETLIST* netlist) {
    empty_regions();
    if (m_regions.empty() || !RUVE_CHECK(netlist)) return;
    std::vector<int> region_indexes;
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
        CDB_ATOM_NODE* node = *it;
        if (!node) continue;
        // The vector is reused for all nodes, and the lookup appends to it, so without this each
        // node would also be counted in the regions of those before it.
        region_indexes.clear();
        get_regions_for_node_fast(node, region_indexes);
        for (int index : region_indexes) m_regions[static_cast<size_t>(index)]->add_node_to_region(node);
    }
}

void RUVE_REGION_MAP::empty_regions() {
    for (RUVE_REGION* region : m_regions)
        if (region) region->clear_region();
}

// Leaves the tree and the coordinate map in place. Lookups stop early on the empty list, so the
// old ids in them are not followed.
void RUVE_REGION_MAP::clear_all_regions() { delete_regions(); }

// Drops the regions together with the two structures that hold their ids, which is the state
// initialize expects.
void RUVE_REGION_MAP::free_region_map() {
    delete_regions();
    m_region_ids_by_coordinates.clear();
    m_root_segment.reset();
}

void RUVE_REGION_MAP::dump() {
    RUVE_DEBUG.msg(100, "Printing fsyn region map:");
    for (RUVE_REGION* region : m_regions)
        if (region) region->dump();
}
