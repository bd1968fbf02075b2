// The stand-in placer (host/ruve_host_place.h) apart from its packing
// (ruve_host_pack.cpp) and its hand-over (ruve_host_place_hand_over.cpp),
// the check of a placed result (ruve_host_placed_check.cpp) and the
// incremental placement (ruve_host_incremental_place.cpp): the
// placer's object and its family questions, the memories' block types, the
// grid sizing, the placement onto the current device, the results and the
// wirelength.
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

long long ruve_host_memory_bits(const CDB_ATOM_NODE* ram) {
    return static_cast<long long>(CUT_RAM_UTIL::get_logical_width(ram, CDB_RAM_PORT_A)) *
           CUT_RAM_UTIL::get_logical_depth(ram, CDB_RAM_PORT_A);
}

// The block type of each memory by the device's rule, the memories taken in
// node-list order from `free_blocks` (small, medium, large): the RAM atoms
// of one logical memory share its block, and a RAM atom without one is a
// memory of its own.  Per atom index: *block_type the type, or
// DEV_ELEMENT_INVALID when no block is left for the memory, and *first_of
// the index of the memory's first atom (-1 for an atom that is no RAM).
// Returns the number of memories.  The sizing (fits) and the placement
// (place) both read it, so the blocks one counts are the blocks the other
// gives.
long RUVE_HOST_PLACER::IMPL::assign_ram_blocks(const int free_blocks[3], std::vector<int>* block_type,
                                                std::vector<int>* first_of) const {
    int left[3] = {free_blocks[0], free_blocks[1], free_blocks[2]};
    block_type->assign(atoms.size(), DEV_ELEMENT_INVALID);
    first_of->assign(atoms.size(), -1);
    std::map<const HDB_INSTANCE_NAME*, int> first_of_memory;
    long memories = 0;
    for (size_t i = 0; i < atoms.size(); ++i) {
        if (kind[i] != KIND_RAM) continue;
        const HDB_INSTANCE_NAME* memory = CUT_RAM_UTIL::get_logical_name(atoms[i]);
        if (memory) {
            auto found = first_of_memory.emplace(memory, static_cast<int>(i));
            if (!found.second) {
                const int first = found.first->second;
                (*first_of)[i] = first;
                (*block_type)[i] = (*block_type)[static_cast<size_t>(first)];
                continue;
            }
        }
        ++memories;
        (*first_of)[i] = static_cast<int>(i);
        const int type = dev_ram_block_type_for(family, ruve_host_memory_bits(atoms[i]), left);
        (*block_type)[i] = type;
        if (type != DEV_ELEMENT_INVALID) --left[type - DEV_ELEMENT_RAM_SMALL];
    }
    return memories;
}

RUVE_HOST_PLACER::RUVE_HOST_PLACER(int family, CDB_ATOM_NETLIST* netlist) : m_impl(new IMPL()) {
    m_impl->family = family;
    m_impl->netlist = netlist;
    m_impl->has_layout = ruve_host_lab_layout(family, &m_impl->layout);
}

RUVE_HOST_PLACER::~RUVE_HOST_PLACER() = default;

bool RUVE_HOST_PLACER::is_family_supported(int family) {
    RUVE_HOST_LAB_LAYOUT l;
    return ruve_host_lab_layout(family, &l);
}

long RUVE_HOST_PLACER::get_logic_capacity(int family, int nx, int ny, int element_kind) {
    return ruve_host_lab_logic_capacity(family, dev_get_grid_capacity(nx, ny).lab_locations, element_kind);
}

int RUVE_HOST_PLACER::get_minimum_grid_size(int family) {
    if (!is_family_supported(family)) return 0;
    const std::vector<DEV_PART_ENUM> parts = DEV_PART_MANAGER::get_parts_of_family(family);
    int nx = 0, ny = 0;
    if (parts.empty() || !DEV_PART_MANAGER::get_part_grid(parts.front(), &nx, &ny)) return 0;
    return std::max(DEV_MIN_GRID_SIZE, std::max(nx, ny));
}

// ---------------------------------------------------------------------------
// Size
// ---------------------------------------------------------------------------

bool RUVE_HOST_PLACER::IMPL::fits(int nx, int ny, bool with_headroom, std::string* error) const {
    const DEV_GRID_CAPACITY cap = dev_get_grid_capacity(nx, ny);
    long pads = 0, mults = 0, outs = 0;
    for (int k : kind) {
        pads += k == KIND_PIN || k == KIND_CLKBUF || k == KIND_PAD_OTHER;
        mults += k == KIND_MAC_MULT;
        outs += k == KIND_MAC_OUT;
    }
    // Each memory a block by the device's rule, as place() gives them.
    int free_blocks[3];
    for (int type = 0; type < 3; ++type)
        free_blocks[type] = static_cast<int>(std::min<long>(cap.ram_blocks[type], INT_MAX));
    std::vector<int> block_type, first_of;
    const long rams = assign_ram_blocks(free_blocks, &block_type, &first_of);
    const CDB_ATOM_NODE* no_block = nullptr;
    for (size_t i = 0; i < atoms.size() && !no_block; ++i)
        if (first_of[i] == static_cast<int>(i) && block_type[i] == DEV_ELEMENT_INVALID) no_block = atoms[i];
    const long long no_block_bits = no_block ? ruve_host_memory_bits(no_block) : 0;
    const long clusters = static_cast<long>(cluster_key.size());
    // At most 80 % of the LAB locations filled when the size is chosen.
    const long labs_needed = with_headroom ? labs_at_fill(clusters) : clusters;
    std::string text;
    if (labs_needed > cap.lab_locations)
        text = std::to_string(labs_needed) + " LABs needed, the " + grid_text(nx, ny) + " grid has " +
               std::to_string(cap.lab_locations) + " LAB locations";
    else if (pads > cap.pad_slots())
        text = std::to_string(pads) + " pad slots needed (pins, clock buffers and other pad atoms), the " +
               grid_text(nx, ny) + " grid has " + std::to_string(cap.pad_slots()) + " pad slots";
    else if (rams > cap.ram_locations)
        text = std::to_string(rams) + " RAM blocks needed, the " + grid_text(nx, ny) + " grid has " +
               std::to_string(cap.ram_locations) + " RAM slots";
    else if (no_block)
        text = "no RAM block left for atom " + std::to_string(no_block->get_id()) + " (" +
               std::to_string(no_block_bits) + " bits): the " + grid_text(nx, ny) + " grid has " +
               std::to_string(cap.ram_blocks[0]) + " small, " + std::to_string(cap.ram_blocks[1]) + " medium and " +
               std::to_string(cap.ram_blocks[2]) + " large RAM blocks for " + std::to_string(rams) + " memories";
    else if (mults > cap.mac_mult_slots())
        text = std::to_string(mults) + " MAC multipliers needed, the " + grid_text(nx, ny) + " grid has " +
               std::to_string(cap.mac_mult_slots()) + " multiplier slots";
    else if (outs > cap.mac_out_slots())
        text = std::to_string(outs) + " MAC outputs needed, the " + grid_text(nx, ny) + " grid has " +
               std::to_string(cap.mac_out_slots()) + " MAC output slots";
    if (text.empty()) return true;
    if (error) *error = "placement: " + text + way_out(nx);
    return false;
}

// The smallest square side above `side`, and at least the side the grid
// sizing starts from, that holds the netlist as the sizing holds it (the
// clusters at the placement's fill): the grid the program picks itself when
// that is above `side`, so that the cells an optimisation adds find room.  0
// when no side up to the largest holds it.
int RUVE_HOST_PLACER::IMPL::side_to_hold(int side) const {
    int lo = std::max(side + 1, std::max(DEV_MIN_GRID_SIZE, get_minimum_grid_size(family)));
    int hi = DEV_MAX_GRID_SIZE;
    if (lo > hi || !fits(hi, hi, true, nullptr)) return 0;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (fits(mid, mid, true, nullptr))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// side_to_hold as the advice that ends a message of what does not fit;
// empty when no side holds the netlist.
std::string RUVE_HOST_PLACER::IMPL::way_out(int side) const {
    return grid_advice(side_to_hold(side));
}

int RUVE_HOST_PLACER::size_grid(int fixed_size, std::string* error) {
    IMPL& d = *m_impl;
    if (!d.packed) {
        if (error) *error = "placement: nothing packed";
        return 0;
    }
    if (fixed_size != 0) {
        if (fixed_size < DEV_MIN_GRID_SIZE || fixed_size > DEV_MAX_GRID_SIZE) {
            if (error)
                *error = "placement: grid size " + std::to_string(fixed_size) + " is outside " +
                         std::to_string(DEV_MIN_GRID_SIZE) + " to " + std::to_string(DEV_MAX_GRID_SIZE);
            return 0;
        }
        return d.fits(fixed_size, fixed_size, false, error) ? fixed_size : 0;
    }
    // Every capacity grows with the side: the smallest side that fits.
    int lo = std::max(DEV_MIN_GRID_SIZE, get_minimum_grid_size(d.family));
    int hi = DEV_MAX_GRID_SIZE;
    if (!d.fits(hi, hi, true, error)) return 0;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (d.fits(mid, mid, true, nullptr))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// ---------------------------------------------------------------------------
// Place
// ---------------------------------------------------------------------------

namespace {

// The free pad slots of the I/O ring, ordered around the ring: bottom row
// left to right, right column upwards, top row right to left, left column
// downwards; within a location pad 0 before pad 1.  Keys are ring position x
// 2 + pad.
class PAD_RING {
public:
    PAD_RING(DKSM_PLACE_INFO* grid) : m_nx(grid->get_width()), m_ny(grid->get_height()) {
        const int w = m_nx - 2, h = m_ny - 2;
        m_side_begin[0] = 0;
        m_side_begin[1] = w;
        m_side_begin[2] = w + h;
        m_side_begin[3] = 2 * w + h;
        m_side_begin[4] = 2 * w + 2 * h;
        for (int pos = 0; pos < m_side_begin[4]; ++pos) {
            int x, y;
            location(pos, &x, &y);
            for (int z = 0; z < 2; ++z)
                if (grid->get_element_type(x, y, z) == DEV_ELEMENT_IO_PAD) m_free.insert(2 * pos + z);
        }
    }
    bool empty() const { return m_free.empty(); }
    void location(int pos, int* x, int* y) const {
        const int w = m_nx - 2, h = m_ny - 2;
        if (pos < w) {
            *x = 1 + pos;
            *y = 0;
        } else if (pos < w + h) {
            *x = m_nx - 1;
            *y = 1 + (pos - w);
        } else if (pos < 2 * w + h) {
            *x = m_nx - 2 - (pos - w - h);
            *y = m_ny - 1;
        } else {
            *x = 0;
            *y = m_ny - 2 - (pos - 2 * w - h);
        }
    }
    // Takes the first free slot in ring order; false when none is left.
    bool take_first(int* x, int* y, int* z) {
        if (m_free.empty()) return false;
        return take(*m_free.begin(), x, y, z);
    }
    // Takes the free slot nearest (x0, y0) (Manhattan; ties by ring order).
    bool take_nearest(int x0, int y0, int* x, int* y, int* z) {
        if (m_free.empty()) return false;
        const int cx = std::min(std::max(x0, 1), m_nx - 2);
        const int cy = std::min(std::max(y0, 1), m_ny - 2);
        const int w = m_nx - 2, h = m_ny - 2;
        // The ring position nearest (x0, y0) on each side.
        const int projection[4] = {cx - 1, w + cy - 1, w + h + (m_nx - 2 - cx), 2 * w + h + (m_ny - 2 - cy)};
        int best_key = -1;
        long best_distance = 0;
        auto consider = [&](int key) {
            int lx, ly;
            location(key / 2, &lx, &ly);
            const long distance = std::labs(static_cast<long>(lx) - x0) + std::labs(static_cast<long>(ly) - y0);
            if (best_key < 0 || distance < best_distance || (distance == best_distance && key < best_key)) {
                best_key = key;
                best_distance = distance;
            }
        };
        for (int side = 0; side < 4; ++side) {
            const int first = 2 * m_side_begin[side];
            const int end = 2 * m_side_begin[side + 1];
            auto it = m_free.lower_bound(2 * projection[side]);
            if (it != m_free.end() && *it < end) consider(*it);
            if (it != m_free.begin()) {
                const int before = *std::prev(it);
                // The lower pad of that location first.
                if (before >= first) consider(*m_free.lower_bound(2 * (before / 2)));
            }
        }
        return take(best_key, x, y, z);
    }

private:
    bool take(int key, int* x, int* y, int* z) {
        m_free.erase(key);
        location(key / 2, x, y);
        *z = key % 2;
        return true;
    }
    int m_nx, m_ny;
    int m_side_begin[5];
    std::set<int> m_free;
};

}  // namespace

bool RUVE_HOST_PLACER::place(std::string* error) {
    IMPL& d = *m_impl;
    d.placed = false;
    auto fail = [error](const std::string& text) {
        if (error) *error = "placement: " + text;
        return false;
    };
    if (!d.packed) return fail("nothing packed");
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    DEV_DIE_INFO* die = device ? device->get_die_info() : nullptr;
    if (!die) {
        // A grid whose tables did not fit says so ("out of memory ...").
        const std::string& why = DMGR_UTILITY::get_create_error();
        return fail(why.empty() ? std::string("no device") : why);
    }
    DKSM_PLACE_INFO* grid = die->get_dksm_die_info()->get_place_info();
    const int nx = grid->get_width();
    const int ny = grid->get_height();
    const int n = static_cast<int>(d.atoms.size());
    const int clusters = static_cast<int>(d.cluster_key.size());

    const std::vector<std::pair<int, int>> labs = serpentine_labs(grid);
    if (clusters > static_cast<int>(labs.size()))
        return fail(std::to_string(clusters) + " LABs needed, the " + grid_text(nx, ny) + " grid has " +
                    std::to_string(labs.size()) + " LAB locations" + d.way_out(std::max(nx, ny)));
    if (!labs.empty() && grid->get_num_slots(labs[0].first, labs[0].second) < d.layout.le_slots)
        return fail("the device's LABs have " + std::to_string(grid->get_num_slots(labs[0].first, labs[0].second)) +
                    " logic-element slots, the family's clusters need " + std::to_string(d.layout.le_slots));

    // Clusters onto LAB locations: constrained ones first, each on the first
    // free location of its rectangle; then the others in order, spread
    // evenly over the first free locations that hold them at the fill of
    // labs_at_fill (one in five left free where the grid has room), so that
    // the free slots lie among the clusters rather than after the last.
    std::vector<int> cluster_lab(clusters, -1);
    std::vector<char> taken(labs.size(), 0);
    std::vector<size_t> cursor(d.rects.size() + 1, 0);
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<size_t> spread;  // pass 1: the free locations, in order
        long unconstrained = 0, next = 0;
        if (pass == 1) {
            for (size_t i = 0; i < labs.size(); ++i)
                if (!taken[i]) spread.push_back(i);
            for (int cl = 0; cl < clusters; ++cl) unconstrained += d.cluster_key[cl] == 0;
            if (unconstrained > static_cast<long>(spread.size()))
                return fail("no LAB location left for cluster " + std::to_string(clusters - 1));
            spread.resize(static_cast<size_t>(std::min<long>(static_cast<long>(spread.size()),
                                                             labs_at_fill(unconstrained))));
        }
        for (int cl = 0; cl < clusters; ++cl) {
            const int k = d.cluster_key[cl];
            if ((pass == 0) != (k > 0)) continue;
            size_t& i = cursor[k];
            if (k > 0) {
                const RECT& r = d.rects[static_cast<size_t>(k - 1)];
                while (i < labs.size() && (taken[i] || labs[i].first < r.xmin || labs[i].first > r.xmax ||
                                           labs[i].second < r.ymin || labs[i].second > r.ymax))
                    ++i;
                if (i == labs.size()) {
                    const CDB_ATOM_NODE* first = d.atoms[d.cluster_first[cl]];
                    return fail("no free LAB location in the rectangle x " + std::to_string(r.xmin) + ".." +
                                std::to_string(r.xmax) + ", y " + std::to_string(r.ymin) + ".." +
                                std::to_string(r.ymax) + " of the " + grid_text(nx, ny) + " grid (atom " +
                                std::to_string(first->get_id()) + ")");
                }
            } else {
                // The j-th of U clusters on free location j * S / U of the S
                // spread over: distinct and in order, since S >= U.
                i = spread[static_cast<size_t>(next * static_cast<long>(spread.size()) / unconstrained)];
                ++next;
            }
            taken[i] = 1;
            cluster_lab[cl] = static_cast<int>(i);
        }
    }

    std::vector<int> px(n, -1), py(n, -1), psub(n, -1);
    std::vector<long> pgid(n, -1);
    auto put = [&](int i, int x, int y, int z) {
        const DEV_GID gid = grid->get_global_id(0, x, y, z);
        if (gid == DEV_ILLEGAL_GID) return false;
        px[i] = x;
        py[i] = y;
        psub[i] = z;
        pgid[i] = static_cast<long>(gid);
        return true;
    };
    for (int i = 0; i < n; ++i) {
        if (!d.is_logic(i) || d.cluster[i] < 0) continue;
        const std::pair<int, int>& lab = labs[static_cast<size_t>(cluster_lab[d.cluster[i]])];
        if (!put(i, lab.first, lab.second, d.sub[i]))
            return fail("LAB (" + std::to_string(lab.first) + ", " + std::to_string(lab.second) + ") has no slot " +
                        std::to_string(d.sub[i]));
    }

    // Pins nearest the first logic cell they connect to, then clock buffers
    // nearest their driver, then the other pad atoms in ring order.
    PAD_RING ring(grid);
    auto no_pad = [&](int i) {
        return fail("no pad slot left for atom " + std::to_string(d.atoms[i]->get_id()) + " on the " +
                    grid_text(nx, ny) + " grid");
    };
    std::vector<const CDB_ATOM_ITERM*> inputs;
    for (int i = 0; i < n; ++i) {
        if (d.kind[i] != KIND_PIN) continue;
        int ref = -1;
        ruve_host_inputs_in_port_order(d.atoms[i], &inputs);
        for (const CDB_ATOM_ITERM* t : inputs) {
            const int s = t->get_source() ? d.index_of(t->get_source()->get_my_node()) : -1;
            if (s >= 0 && d.is_logic(s)) {
                ref = s;
                break;
            }
        }
        for (const CDB_ATOM_OTERM* o : d.atoms[i]->get_output_terms()) {
            for (const CDB_ATOM_ITERM* f = o ? o->get_first_fanout() : nullptr; f && ref < 0; f = f->get_next_fanout()) {
                const int s = d.index_of(f->get_my_node());
                if (s >= 0 && d.is_logic(s)) ref = s;
            }
        }
        int x, y, z;
        const bool ok = ref >= 0 ? ring.take_nearest(px[ref], py[ref], &x, &y, &z) : ring.take_first(&x, &y, &z);
        if (!ok || !put(i, x, y, z)) return no_pad(i);
    }
    for (int i = 0; i < n; ++i) {
        if (d.kind[i] != KIND_CLKBUF) continue;
        int ref = -1;
        ruve_host_inputs_in_port_order(d.atoms[i], &inputs);
        for (const CDB_ATOM_ITERM* t : inputs) {
            const int s = t->get_source() ? d.index_of(t->get_source()->get_my_node()) : -1;
            if (s >= 0 && px[s] >= 0) {
                ref = s;
                break;
            }
        }
        int x, y, z;
        const bool ok = ref >= 0 ? ring.take_nearest(px[ref], py[ref], &x, &y, &z) : ring.take_first(&x, &y, &z);
        if (!ok || !put(i, x, y, z)) return no_pad(i);
    }
    for (int i = 0; i < n; ++i) {
        if (d.kind[i] != KIND_PAD_OTHER) continue;
        int x, y, z;
        if (!ring.take_first(&x, &y, &z) || !put(i, x, y, z)) return no_pad(i);
    }

    // RAM and MAC atoms on their slots, in global-id order.
    struct SLOT {
        int x, y, z;
    };
    std::vector<SLOT> ram_slots, mult_slots, out_slots;
    for (int x = 1; x < nx - 1; ++x) {
        for (int y = 1; y < ny - 1; ++y) {
            const DEV_BLOCK_KIND block = grid->get_block_kind(x, y);
            if (block != DEV_BLOCK_RAM && block != DEV_BLOCK_DSP) continue;
            for (int z = 0; z < grid->get_num_slots(x, y); ++z) {
                const int t = grid->get_element_type(x, y, z);
                if (t >= DEV_ELEMENT_RAM_SMALL && t <= DEV_ELEMENT_RAM_LARGE) ram_slots.push_back({x, y, z});
                if (t == DEV_ELEMENT_MAC_MULT) mult_slots.push_back({x, y, z});
                if (t == DEV_ELEMENT_MAC_OUT) out_slots.push_back({x, y, z});
            }
        }
    }
    size_t next_mult = 0, next_out = 0;
    // The RAM atoms of one logical memory share one slot: the next free
    // one of the block type the device's rule gives the memory's bits (the
    // smallest type whose block holds them and has a free block), the rule
    // by which the logic-to-RAM map counts the blocks its memories take.
    std::vector<size_t> slots_of_type[3];  // indexes into ram_slots, in order
    for (size_t s = 0; s < ram_slots.size(); ++s) {
        const SLOT& slot = ram_slots[s];
        slots_of_type[grid->get_element_type(slot.x, slot.y, slot.z) - DEV_ELEMENT_RAM_SMALL].push_back(s);
    }
    const int free_blocks[3] = {static_cast<int>(slots_of_type[0].size()), static_cast<int>(slots_of_type[1].size()),
                                static_cast<int>(slots_of_type[2].size())};
    std::vector<int> block_type, first_of;
    d.assign_ram_blocks(free_blocks, &block_type, &first_of);
    size_t next_of_type[3] = {0, 0, 0};
    std::vector<size_t> slot_of(static_cast<size_t>(n), ram_slots.size());
    for (int i = 0; i < n; ++i) {
        if (d.kind[i] != KIND_RAM) continue;
        const int first = first_of[static_cast<size_t>(i)];
        if (first == i) {
            const int type = block_type[static_cast<size_t>(i)];
            if (type == DEV_ELEMENT_INVALID)
                return fail("no RAM slot left for atom " + std::to_string(d.atoms[i]->get_id()) + " (" +
                            std::to_string(ruve_host_memory_bits(d.atoms[i])) + " bits) on the " +
                            grid_text(nx, ny) + " grid");
            const int t = type - DEV_ELEMENT_RAM_SMALL;
            slot_of[static_cast<size_t>(i)] = slots_of_type[t][next_of_type[t]++];
        } else {
            slot_of[static_cast<size_t>(i)] = slot_of[static_cast<size_t>(first)];
        }
        const SLOT& s = ram_slots[slot_of[static_cast<size_t>(i)]];
        if (!put(i, s.x, s.y, s.z)) return fail("no RAM slot");
    }
    for (int i = 0; i < n; ++i) {
        std::vector<SLOT>* slots = nullptr;
        size_t* next = nullptr;
        const char* what = nullptr;
        if (d.kind[i] == KIND_MAC_MULT) {
            slots = &mult_slots, next = &next_mult, what = "MAC multiplier";
        } else if (d.kind[i] == KIND_MAC_OUT) {
            slots = &out_slots, next = &next_out, what = "MAC output";
        } else {
            continue;
        }
        if (*next >= slots->size())
            return fail(std::string("no ") + what + " slot left for atom " + std::to_string(d.atoms[i]->get_id()) +
                        " on the " + grid_text(nx, ny) + " grid");
        const SLOT& s = (*slots)[(*next)++];
        if (!put(i, s.x, s.y, s.z)) return fail(std::string("no ") + what + " slot");
    }

    // Everything fits: write the locations.
    d.placed_atoms = 0;
    for (int i = 0; i < n; ++i) {
        d.atoms[i]->set_location_index(static_cast<int>(pgid[i]));
        d.placed_atoms += pgid[i] >= 0;
    }
    d.px.swap(px);
    d.py.swap(py);
    d.psub.swap(psub);
    d.pgid.swap(pgid);
    d.labs_in_use = clusters;
    d.grid_nx = nx;
    d.grid_ny = ny;
    d.placed = true;
    return true;
}

// ---------------------------------------------------------------------------
// Results
// ---------------------------------------------------------------------------

int RUVE_HOST_PLACER::get_grid_to_hold(int side) const { return m_impl->packed ? m_impl->side_to_hold(side) : 0; }

bool RUVE_HOST_PLACER::holds_at_fill(int nx, int ny) const {
    return m_impl->packed && m_impl->fits(nx, ny, true, nullptr);
}

int RUVE_HOST_PLACER::get_num_clusters() const { return static_cast<int>(m_impl->cluster_key.size()); }
int RUVE_HOST_PLACER::get_labs_in_use() const { return m_impl->placed ? m_impl->labs_in_use : 0; }
long RUVE_HOST_PLACER::get_num_placed_atoms() const { return m_impl->placed ? m_impl->placed_atoms : 0; }

int RUVE_HOST_PLACER::get_cluster_of(int atom_id) const {
    const int i = m_impl->packed ? m_impl->id_to_index(atom_id) : -1;
    return i < 0 ? -1 : m_impl->cluster[static_cast<size_t>(i)];
}

int RUVE_HOST_PLACER::get_sub_location_of(int atom_id) const {
    const int i = m_impl->packed ? m_impl->id_to_index(atom_id) : -1;
    return i < 0 ? -1 : m_impl->sub[static_cast<size_t>(i)];
}

int RUVE_HOST_PLACER::get_luts_per_lab() const { return static_cast<int>(m_impl->layout.lut_sub.size()); }
int RUVE_HOST_PLACER::get_registers_per_lab() const { return static_cast<int>(m_impl->layout.reg_sub.size()); }
int RUVE_HOST_PLACER::get_ale_size() const { return m_impl->has_layout ? m_impl->layout.ale_size : 0; }

long long RUVE_HOST_PLACER::compute_wirelength(const CDB_ATOM_NETLIST& netlist) {
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    DEV_DIE_INFO* die = device ? device->get_die_info() : nullptr;
    if (!die) return 0;
    auto xy = [die](const CDB_ATOM_NODE* node, int* x, int* y) {
        if (!node || node->get_location_index() < 0) return false;
        DEV_LOCATION location;
        if (!die->get_location_of_gid(static_cast<DEV_GID>(node->get_location_index()), &location)) return false;
        *x = location[DEV_LOCATION_X];
        *y = location[DEV_LOCATION_Y];
        return true;
    };
    long long total = 0;
    for (const CDB_ATOM_NODE* node : netlist) {
        int dx, dy;
        if (!xy(node, &dx, &dy)) continue;
        for (const CDB_ATOM_OTERM* o : node->get_output_terms()) {
            if (!o || !o->has_fanout()) continue;
            int xmin = dx, xmax = dx, ymin = dy, ymax = dy;
            for (const CDB_ATOM_ITERM* f = o->get_first_fanout(); f; f = f->get_next_fanout()) {
                int x, y;
                if (!xy(f->get_my_node(), &x, &y)) continue;
                xmin = std::min(xmin, x);
                xmax = std::max(xmax, x);
                ymin = std::min(ymin, y);
                ymax = std::max(ymax, y);
            }
            total += (xmax - xmin) + (ymax - ymin);
        }
    }
    return total;
}
