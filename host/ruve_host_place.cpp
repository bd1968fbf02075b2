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
#include "host/ruve_host_env.h"
#include "host/ruve_host_lab.h"
#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"
#include "suite/dev/dev.h"

namespace {

enum ATOM_KIND { KIND_NONE, KIND_LUT, KIND_REG, KIND_PIN, KIND_CLKBUF, KIND_PAD_OTHER, KIND_RAM, KIND_MAC_MULT, KIND_MAC_OUT };

bool is_carry_input(int port) {
    return port == DB_CARRY_IN || port == DB_CIN0 || port == DB_CIN1 || port == DB_SHARE_IN;
}
bool is_carry_output(int port) {
    return port == DB_CARRY_OUT || port == DB_COUT0 || port == DB_COUT1 || port == DB_SHARE_OUT;
}

// The LAB slot kind of a logic cell: a register (on a family whose registers
// are atoms of their own) or a LUT-type cell.
int logic_kind(const CDB_ATOM_NODE* node, const RUVE_HOST_LAB_LAYOUT& layout) {
    return layout.is_register_cell(node) ? KIND_REG : KIND_LUT;
}

// The LAB locations of a grid in serpentine order: LAB columns from x = 1
// up, rising y in one column and falling y in the next.
// The LAB locations `clusters` clusters take at the placement's fill of at
// most 80 %: the grid sizing asks for them, and the placement spreads the
// clusters over as many, so that the cells the engine adds find free slots
// beside their clusters.
long labs_at_fill(long clusters) { return (5 * clusters + 3) / 4; }

std::vector<std::pair<int, int>> serpentine_labs(const DKSM_PLACE_INFO* grid) {
    const int nx = grid->get_width();
    const int ny = grid->get_height();
    std::vector<std::pair<int, int>> labs;
    int lab_column = 0;
    for (int x = 1; x < nx - 1; ++x) {
        if (grid->get_block_kind(x, 1) != DEV_BLOCK_LAB) continue;
        for (int k = 1; k < ny - 1; ++k) {
            const int y = lab_column % 2 == 0 ? k : ny - 1 - k;
            if (grid->get_block_kind(x, y) == DEV_BLOCK_LAB) labs.emplace_back(x, y);
        }
        ++lab_column;
    }
    return labs;
}

struct RECT {
    int xmin, xmax, ymin, ymax;
    bool operator<(const RECT& o) const {
        return std::tie(xmin, xmax, ymin, ymax) < std::tie(o.xmin, o.xmax, o.ymin, o.ymax);
    }
};

std::string grid_text(int nx, int ny) { return std::to_string(nx) + " x " + std::to_string(ny); }

// The advice that ends a message of what does not fit, for the smallest
// side that holds the netlist; empty when none does (0).
std::string grid_advice(int side) {
    return side > 0 ? ": give --grid " + std::to_string(side) + " or more" : std::string();
}

}  // namespace

long long ruve_host_memory_bits(const CDB_ATOM_NODE* ram) {
    return static_cast<long long>(CUT_RAM_UTIL::get_logical_width(ram, CDB_RAM_PORT_A)) *
           CUT_RAM_UTIL::get_logical_depth(ram, CDB_RAM_PORT_A);
}

struct RUVE_HOST_PLACER::IMPL {
    int family;
    CDB_ATOM_NETLIST* netlist;
    RUVE_HOST_LAB_LAYOUT layout;
    bool has_layout = false;
    bool packed = false;
    bool placed = false;

    // Atoms in node-list order.
    std::vector<CDB_ATOM_NODE*> atoms;
    std::vector<int> kind;
    RUVE_ID_TABLE<int> index_of_id;  // atom id -> position, for the atoms present
    // Per logic cell: combinational fanin (positions, port order) and the
    // distinct drivers of its inputs (for LUT-type cells), both as ranges of
    // the flat arrays.
    std::vector<int> fanin_begin, fanin;
    std::vector<int> drivers_begin;
    std::vector<const CDB_ATOM_OTERM*> drivers;
    // Per LUT-type cell: the distinct sources of its connected data inputs
    // (what its ALE's shared inputs carry).
    std::vector<int> data_sources_begin;
    std::vector<const CDB_ATOM_OTERM*> data_sources;
    std::vector<int> data_lut;  // register: position of the LUT driving its data input, -1
    std::vector<int> key;       // constraint rectangle (index into rects + 1), 0 for none
    std::vector<RECT> rects;

    // Packing results.
    std::vector<int> cluster, lut_slot, sub;
    std::vector<int> cluster_key, cluster_first;
    std::vector<int> cluster_luts_used;
    std::vector<int> cluster_high;  // 1 + the highest LUT slot in use
    std::vector<RUVE_HOST_LAB> cluster_labs;  // while packing: the LAB each cluster fills

    // Placement results (per atom): x, y, sub-location, global id.
    std::vector<int> px, py, psub;
    std::vector<long> pgid;
    long placed_atoms = 0;
    int labs_in_use = 0;
    int grid_nx = 0, grid_ny = 0;

    int id_to_index(int id) const {
        const int* index = index_of_id.find(id);
        return index ? *index : -1;
    }
    int index_of(const CDB_ATOM_NODE* node) const { return node ? id_to_index(node->get_id()) : -1; }
    // Logic cell `c` (a position) as its LAB sees it.
    RUVE_HOST_LAB_CELL lab_cell(int c) const {
        RUVE_HOST_LAB_CELL cell;
        cell.node = atoms[static_cast<size_t>(c)];
        cell.key = c;
        cell.is_register = kind[static_cast<size_t>(c)] == KIND_REG;
        cell.drivers = drivers.data() + drivers_begin[static_cast<size_t>(c)];
        cell.num_drivers = drivers_begin[static_cast<size_t>(c) + 1] - drivers_begin[static_cast<size_t>(c)];
        cell.sources = data_sources.data() + data_sources_begin[static_cast<size_t>(c)];
        cell.num_sources = data_sources_begin[static_cast<size_t>(c) + 1] - data_sources_begin[static_cast<size_t>(c)];
        return cell;
    }
    bool is_logic(int i) const { return kind[i] == KIND_LUT || kind[i] == KIND_REG; }

    void collect();
    void pack_cells(const std::vector<int>& order);
    void merge_register_clusters();
    std::vector<int> cone_order() const;
    bool fits(int nx, int ny, bool with_headroom, std::string* error) const;
    int side_to_hold(int side) const;
    std::string way_out(int side) const;
    long assign_ram_blocks(const int free_blocks[3], std::vector<int>* block_type, std::vector<int>* first_of) const;
};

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
// Pack
// ---------------------------------------------------------------------------

void RUVE_HOST_PLACER::IMPL::collect() {
    atoms.clear();
    kind.clear();
    for (CDB_ATOM_NODE* node : *netlist) atoms.push_back(node);
    const int n = static_cast<int>(atoms.size());
    index_of_id.clear();
    kind.assign(n, KIND_NONE);
    for (int i = 0; i < n; ++i) {
        CDB_ATOM_NODE* node = atoms[i];
        if (node->get_id() >= 0) index_of_id[node->get_id()] = i;
        int k = KIND_PAD_OTHER;
        if (node->is_lcell())
            k = logic_kind(node, layout);
        else if (node->is_pin())
            k = KIND_PIN;
        else if (node->is_clkbuf())
            k = KIND_CLKBUF;
        else if (node->is_ram())
            k = KIND_RAM;
        else if (node->is_mac_mult())
            k = KIND_MAC_MULT;
        else if (node->is_mac_out())
            k = KIND_MAC_OUT;
        else if (node->is_boundary_port())
            k = KIND_NONE;
        kind[i] = k;
    }

    fanin_begin.assign(n + 1, 0);
    fanin.clear();
    drivers_begin.assign(n + 1, 0);
    drivers.clear();
    data_sources_begin.assign(n + 1, 0);
    data_sources.clear();
    data_lut.assign(n, -1);
    std::vector<const CDB_ATOM_ITERM*> inputs;
    RUVE_HOST_LAB_CELL_LISTS lists(&layout);
    for (int i = 0; i < n; ++i) {
        fanin_begin[i] = static_cast<int>(fanin.size());
        drivers_begin[i] = static_cast<int>(drivers.size());
        data_sources_begin[i] = static_cast<int>(data_sources.size());
        if (!is_logic(i)) continue;
        lists.append(atoms[i], &drivers, &data_sources);
        ruve_host_inputs_in_port_order(atoms[i], &inputs);
        for (const CDB_ATOM_ITERM* t : inputs) {
            const CDB_ATOM_OTERM* src = t->get_source();
            if (!src || !t->is_connected()) continue;
            const CDB_ATOM_NODE* driver = src->get_my_node();
            const int d = index_of(driver);
            if (d < 0) continue;
            const bool combinational = kind[d] == KIND_LUT && !driver->is_output_registered(src);
            if (combinational) fanin.push_back(d);
            if (kind[i] == KIND_REG && t->get_port_type() == DB_REGIN && combinational && data_lut[i] < 0)
                data_lut[i] = d;
        }
    }
    fanin_begin[n] = static_cast<int>(fanin.size());
    drivers_begin[n] = static_cast<int>(drivers.size());
    data_sources_begin[n] = static_cast<int>(data_sources.size());
}

// The depth-first post-order of the combinational fanin cones (see the header).
std::vector<int> RUVE_HOST_PLACER::IMPL::cone_order() const {
    const int n = static_cast<int>(atoms.size());
    std::vector<int> order;
    order.reserve(n);
    std::vector<char> visited(n, 0);
    std::vector<std::pair<int, int>> stack;
    auto visit_cone = [&](int root) {
        if (visited[root]) return;
        visited[root] = 1;
        stack.emplace_back(root, fanin_begin[root]);
        while (!stack.empty()) {
            std::pair<int, int>& top = stack.back();
            if (top.second < fanin_begin[top.first + 1]) {
                const int w = fanin[top.second++];
                if (!visited[w]) {
                    visited[w] = 1;
                    stack.emplace_back(w, fanin_begin[w]);
                }
            } else {
                order.push_back(top.first);
                stack.pop_back();
            }
        }
    };
    std::vector<const CDB_ATOM_ITERM*> inputs;
    // Primary outputs: the cones of the pins' inputs.
    for (int i = 0; i < n; ++i) {
        if (kind[i] != KIND_PIN) continue;
        ruve_host_inputs_in_port_order(atoms[i], &inputs);
        for (const CDB_ATOM_ITERM* t : inputs) {
            const CDB_ATOM_OTERM* src = t->get_source();
            if (!src) continue;
            const int d = index_of(src->get_my_node());
            if (d >= 0 && kind[d] == KIND_LUT && !src->get_my_node()->is_output_registered(src)) visit_cone(d);
        }
    }
    // Registers (and kesmin cells with their register), each after its cone.
    for (int i = 0; i < n; ++i) {
        const bool reg = kind[i] == KIND_REG ||
                         (kind[i] == KIND_LUT && atoms[i]->is_ksm_lcell() && atoms[i]->get_output_term_by_type(DB_REG_OUT));
        if (!reg || visited[i]) continue;
        visited[i] = 1;
        for (int k = fanin_begin[i]; k < fanin_begin[i + 1]; ++k) visit_cone(fanin[k]);
        order.push_back(i);
    }
    for (int i = 0; i < n; ++i)
        if (is_logic(i) && !visited[i]) order.push_back(i);
    return order;
}

void RUVE_HOST_PLACER::IMPL::pack_cells(const std::vector<int>& order) {
    const int n = static_cast<int>(atoms.size());
    const int nluts = static_cast<int>(layout.lut_sub.size());
    const int nregs = static_cast<int>(layout.reg_sub.size());
    cluster.assign(n, -1);
    lut_slot.assign(n, -1);
    sub.assign(n, -1);
    cluster_key.clear();
    cluster_first.clear();
    cluster_luts_used.clear();
    cluster_high.clear();
    cluster_labs.clear();

    // Carry chains: a LUT-type cell's first carry input (port order) driven
    // by another LUT-type cell's carry output links the two; a cell that two
    // cells claim keeps the first (node-list order) as its successor.
    std::vector<int> pred(n, -1), succ(n, -1);
    std::vector<const CDB_ATOM_ITERM*> inputs;
    for (int i = 0; i < n; ++i) {
        if (kind[i] != KIND_LUT) continue;
        ruve_host_inputs_in_port_order(atoms[i], &inputs);
        for (const CDB_ATOM_ITERM* t : inputs) {
            const CDB_ATOM_OTERM* src = t->get_source();
            if (!src || !is_carry_input(t->get_port_type()) || !is_carry_output(src->get_port_type())) continue;
            const int d = index_of(src->get_my_node());
            if (d < 0 || d == i || kind[d] != KIND_LUT) continue;
            if (succ[d] < 0) {
                pred[i] = d;
                succ[d] = i;
            }
            break;
        }
    }
    std::vector<int> chain_head(n, -1);
    for (int i = 0; i < n; ++i) {
        if (pred[i] >= 0 || succ[i] < 0) continue;
        for (int c = i; c >= 0; c = succ[c]) chain_head[c] = i;
    }

    // Registers still to come per LUT: their paired sub-locations stay free
    // for them.
    std::vector<int> pending(n, 0);
    for (int i = 0; i < n; ++i)
        if (data_lut[i] >= 0) ++pending[data_lut[i]];

    // The clusters of each constraint rectangle (key 0: none) that may still
    // take cells, newest first: at most OPEN_CLUSTERS of them, so that a cell
    // that does not fit the newest cluster fills a recent one's free slots
    // before a new cluster is opened, and constrained atoms met between
    // others still fill their clusters.  Each cluster's LAB answers what it
    // takes.
    const size_t OPEN_CLUSTERS = 8;
    std::vector<std::vector<int>> open_of_key(rects.size() + 1);
    int current = -1;
    auto open_cluster = [&](int k, int first) {
        cluster_key.push_back(k);
        cluster_first.push_back(first);
        cluster_luts_used.push_back(0);
        cluster_high.push_back(0);
        cluster_labs.emplace_back(&layout);
        current = static_cast<int>(cluster_key.size()) - 1;
        std::vector<int>& open = open_of_key[static_cast<size_t>(k)];
        open.insert(open.begin(), current);
        if (open.size() > OPEN_CLUSTERS) open.pop_back();
    };
    // The open clusters of key `k`, newest first.
    auto candidates = [&](int k) -> const std::vector<int>& { return open_of_key[static_cast<size_t>(k)]; };
    auto lab = [&](int cl) -> RUVE_HOST_LAB& { return cluster_labs[static_cast<size_t>(cl)]; };
    auto occupant = [&](int cl, int lut) { return lab(cl).occupant(lut); };
    auto reg_is_taken = [&](int cl, int s) { return !lab(cl).is_free(nluts + s); };
    // Whether some register sub-location paired with LUT slot `lut` is free.
    auto has_free_pair = [&](int cl, int lut) {
        for (int s = 0; s < nregs; ++s)
            if (layout.reg_lut[static_cast<size_t>(s)] == lut && !reg_is_taken(cl, s)) return true;
        return false;
    };
    auto ale_fits = [&](int cl, int j, int c) { return lab(cl).ale_accepts(j, lab_cell(c)); };
    // The LUT slot of `c` in cluster `cl`, -1 when it has none: chain cells
    // take the slot after the highest one in use (so a chain runs through
    // consecutive slots); a LUT whose register is still to come takes a free
    // slot with a free register beside it; any other LUT the first free
    // slot, preferring one whose registers are gone.  A slot whose ALE
    // partner would bring the pair's data-input sources past the family's
    // shared limit is passed over, except by a chain's later cells (their
    // partner is the chain cell before them).
    auto lut_slot_for = [&](int cl, int c, bool chain) {
        if (cl < 0) return -1;
        if (chain) {
            const int j = cluster_high[cl];
            if (j >= nluts) return -1;
            return c == chain_head[c] && !ale_fits(cl, j, c) ? -1 : j;
        }
        int any = -1;
        for (int j = 0; j < nluts; ++j) {
            if (occupant(cl, j) >= 0 || !ale_fits(cl, j, c)) continue;
            const bool pair = has_free_pair(cl, j);
            if (pending[c] > 0 ? pair : !pair) return j;
            if (any < 0) any = j;
        }
        return pending[c] > 0 && nregs > 0 ? -1 : any;
    };
    auto drivers_fit = [&](int cl, int c) { return lab(cl).lines_accept(lab_cell(c)); };
    auto pack_lut = [&](int c, bool chain, bool chain_start) {
        int cl = -1, slot = -1;
        // A chain's later cells stay in the cluster of the cell before them.
        if (chain && !chain_start) {
            if (current >= 0 && cluster_key[current] == key[c] && drivers_fit(current, c))
                slot = lut_slot_for(current, c, true), cl = current;
        } else {
            for (int candidate : candidates(key[c])) {
                if (!drivers_fit(candidate, c)) continue;
                slot = lut_slot_for(candidate, c, chain);
                if (slot >= 0) {
                    cl = candidate;
                    break;
                }
            }
        }
        if (slot < 0) {
            open_cluster(key[c], c);
            cl = current;
            slot = lut_slot_for(cl, c, chain);
            if (slot < 0) slot = 0;
        }
        current = cl;
        lab(cl).take(slot, lab_cell(c));
        ++cluster_luts_used[cl];
        cluster_high[cl] = std::max(cluster_high[cl], slot + 1);
        cluster[c] = cl;
        lut_slot[c] = slot;
        sub[c] = layout.lut_sub[static_cast<size_t>(slot)];
    };
    auto take_register = [&](int r, int cl, int slot) {
        lab(cl).take(nluts + slot, lab_cell(r));
        cluster[r] = cl;
        sub[r] = layout.reg_sub[static_cast<size_t>(slot)];
        if (data_lut[r] >= 0) --pending[data_lut[r]];
    };
    // A free register slot of `cl` that no later register of its LUT waits
    // for; -1 when none.
    auto free_unreserved_slot = [&](int cl) {
        for (int s = 0; s < nregs; ++s) {
            if (reg_is_taken(cl, s)) continue;
            const int lut = occupant(cl, layout.reg_lut[static_cast<size_t>(s)]);
            if (lut < 0 || pending[lut] == 0) return s;
        }
        return -1;
    };
    auto pack_register = [&](int r) {
        const int lut = data_lut[r];
        if (lut >= 0 && cluster[lut] >= 0 && cluster_key[cluster[lut]] == key[r]) {
            const int cl = cluster[lut];
            for (int s = 0; s < nregs; ++s) {
                if (layout.reg_lut[static_cast<size_t>(s)] != lut_slot[lut] || reg_is_taken(cl, s)) continue;
                take_register(r, cl, s);
                return;
            }
        }
        for (int candidate : candidates(key[r])) {
            const int slot = free_unreserved_slot(candidate);
            if (slot < 0) continue;
            take_register(r, candidate, slot);
            return;
        }
        open_cluster(key[r], r);
        take_register(r, current, 0);
    };

    for (int c : order) {
        if (cluster[c] >= 0) continue;
        if (kind[c] == KIND_REG) {
            pack_register(c);
        } else if (chain_head[c] >= 0) {
            for (int m = chain_head[c]; m >= 0; m = succ[m])
                if (cluster[m] < 0) pack_lut(m, true, m == chain_head[c]);
        } else {
            pack_lut(c, false, false);
        }
    }
    merge_register_clusters();
}

// A cluster that holds registers only (registers that found no slot in the
// clusters open when they came) gives its registers to the free register
// slots of the clusters with LUTs of its constraint rectangle, the nearest
// cluster (fill order) first, ties to the earlier one; clusters left empty
// go and the others keep their order.  So the LABs a netlist needs are what
// its LUTs need while the registers find free slots beside them.
void RUVE_HOST_PLACER::IMPL::merge_register_clusters() {
    const int nluts = static_cast<int>(layout.lut_sub.size());
    const int nregs = static_cast<int>(layout.reg_sub.size());
    const int clusters = static_cast<int>(cluster_key.size());
    if (nregs == 0 || clusters == 0) {
        cluster_labs.clear();
        return;
    }
    auto lab = [&](int cl) -> RUVE_HOST_LAB& { return cluster_labs[static_cast<size_t>(cl)]; };
    auto reg_is_taken = [&](int cl, int s) { return !lab(cl).is_free(nluts + s); };
    std::vector<std::set<int>> with_room(rects.size() + 1);
    std::vector<int> free_regs(static_cast<size_t>(clusters), 0);
    for (int cl = 0; cl < clusters; ++cl) {
        for (int s = 0; s < nregs; ++s) free_regs[cl] += !reg_is_taken(cl, s);
        if (cluster_luts_used[cl] > 0 && free_regs[cl] > 0) with_room[cluster_key[cl]].insert(cl);
    }
    const int n = static_cast<int>(atoms.size());
    std::vector<int> count(static_cast<size_t>(clusters), 0);
    for (int i = 0; i < n; ++i) {
        if (cluster[i] < 0 || kind[i] != KIND_REG || cluster_luts_used[cluster[i]] > 0) {
            if (cluster[i] >= 0) ++count[cluster[i]];
            continue;
        }
        std::set<int>& room = with_room[cluster_key[cluster[i]]];
        if (room.empty()) {
            ++count[cluster[i]];
            continue;
        }
        const int from = cluster[i];
        auto after = room.lower_bound(from);
        int to = after != room.end() ? *after : -1;
        if (after != room.begin() && (to < 0 || from - *std::prev(after) <= to - from)) to = *std::prev(after);
        int slot = 0;
        while (reg_is_taken(to, slot)) ++slot;
        for (int s = 0; s < nregs; ++s)
            if (layout.reg_sub[static_cast<size_t>(s)] == sub[i]) lab(from).leave(nluts + s);
        lab(to).take(nluts + slot, lab_cell(i));
        cluster[i] = to;
        sub[i] = layout.reg_sub[static_cast<size_t>(slot)];
        ++count[to];
        if (--free_regs[to] == 0) room.erase(to);
    }
    // Drop the clusters left empty; each kept cluster's first atom (the one
    // a placement failure names) is then its first in node-list order.
    std::vector<int> renumber(static_cast<size_t>(clusters), -1);
    int kept = 0;
    for (int cl = 0; cl < clusters; ++cl) {
        if (count[cl] == 0) continue;
        renumber[cl] = kept;
        cluster_key[kept] = cluster_key[cl];
        cluster_luts_used[kept] = cluster_luts_used[cl];
        cluster_high[kept] = cluster_high[cl];
        cluster_first[kept] = -1;
        ++kept;
    }
    cluster_key.resize(kept);
    cluster_luts_used.resize(kept);
    cluster_high.resize(kept);
    cluster_first.resize(kept);
    // The clusters' LABs served the packing only.
    cluster_labs.clear();
    for (int i = 0; i < n; ++i) {
        if (cluster[i] < 0) continue;
        cluster[i] = renumber[cluster[i]];
        if (cluster_first[cluster[i]] < 0) cluster_first[cluster[i]] = i;
    }
}

bool RUVE_HOST_PLACER::pack(RUVE_ENV* constraints, std::string* error) {
    IMPL& d = *m_impl;
    d.packed = false;
    d.placed = false;
    if (!d.has_layout) {
        if (error) *error = "placement: family " + std::to_string(d.family) + " has no cluster layout";
        return false;
    }
    if (!d.netlist) {
        if (error) *error = "placement: no netlist";
        return false;
    }
    d.collect();
    const int n = static_cast<int>(d.atoms.size());
    d.key.assign(n, 0);
    d.rects.clear();
    if (constraints) {
        std::map<RECT, int> keys;
        for (int i = 0; i < n; ++i) {
            if (!d.is_logic(i)) continue;
            RECT r{-1, -1, -1, -1};
            if (!constraints->get_lcell_loc_constraint(d.atoms[i], &r.xmin, &r.xmax, &r.ymin, &r.ymax)) continue;
            auto it = keys.find(r);
            if (it == keys.end()) {
                d.rects.push_back(r);
                it = keys.emplace(r, static_cast<int>(d.rects.size())).first;
            }
            d.key[i] = it->second;
        }
    }
    d.pack_cells(d.cone_order());
    d.packed = true;
    return true;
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
// Hand over
// ---------------------------------------------------------------------------

bool RUVE_HOST_PLACER::hand_over(RUVE_HOST_ENV* env, std::string* error) {
    IMPL& d = *m_impl;
    auto fail = [error](const std::string& text) {
        if (error) *error = "placement: " + text;
        return false;
    };
    if (!d.placed) return fail("nothing placed");
    if (!env) return fail("no host environment");
    env->use_device_grid();
    RUVE_EXPERT* expert = dynamic_cast<RUVE_EXPERT*>(env->get_fsyn_expert());
    RUVE_API* api = expert ? expert->get_fsyn_api() : nullptr;
    if (!api) return fail("the engine has no expert for family " + std::to_string(d.family));
    // The chip map of the device's grid (a flow may have made one for another
    // grid before the placement existed).
    RUVE_CHIP_MAP* chip_map = api->get_fsyn_chip_map();
    if (!chip_map || chip_map->get_width() != d.grid_nx || chip_map->get_height() != d.grid_ny) api->init_chip_map(0);
    if (!api->get_fsyn_cluster_map()) expert->reset_fsyn_cluster_map();
    const int n = static_cast<int>(d.atoms.size());
    for (int i = 0; i < n; ++i) {
        if (d.pgid[i] < 0) continue;
        const int id = d.atoms[i]->get_id();
        expert->set_atoms_preferred_location(id, d.px[i], d.py[i], d.psub[i], static_cast<int>(d.pgid[i]));
        if (d.is_logic(i) && d.cluster[i] >= 0)
            expert->set_atom_preferred_cluster(id, d.cluster[i], d.sub[i] / d.layout.ale_size);
    }
    env->keep_atom_locations();
    return true;
}

bool RUVE_HOST_PLACER::run(RUVE_HOST_ENV* env, std::string* error) {
    return pack(env, error) && place(error) && hand_over(env, error);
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

// ---------------------------------------------------------------------------
// The placed result
// ---------------------------------------------------------------------------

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

// ---------------------------------------------------------------------------
// Incremental placement
// ---------------------------------------------------------------------------

struct RUVE_HOST_INCREMENTAL_PLACER::IMPL {
    int family = 0;
    RUVE_HOST_LAB_LAYOUT layout;
    bool has_layout = false;
    int nluts = 0, nregs = 0;  // slots per LAB: LUT slots, then register slots

    // The device the tables below were made for.
    const DKSM_PLACE_INFO* grid = nullptr;
    int nx = 0, ny = 0;
    std::vector<std::pair<int, int>> labs;  // serpentine order
    std::vector<int> lab_of_xy;             // x * ny + y -> LAB index, -1 for none
    // Global id -> LAB index and sub-location, for LAB slots.
    std::vector<int> gid_lab, gid_sub;

    // Per call: every LAB of the device with the cells on its slots (atom
    // ids as their keys), and the LABs with a free slot of each kind: a full
    // device answers the nearest-LAB search at once instead of after every
    // ring.
    std::vector<RUVE_HOST_LAB> lab_state;
    size_t labs_with_free_lut = 0, labs_with_free_reg = 0;
    RUVE_HOST_LAB_CELL_LISTS lists{&layout};

    struct PENDING {
        CDB_ATOM_NODE* atom;
        int kind;
        RUVE_LOC location;
        int paired_lut;  // register: id of the LUT its old slot was paired with, -1
    };
    std::vector<PENDING> pending;

    bool prepare_device();
    int lab_at(int x, int y) const {
        return x >= 0 && y >= 0 && x < nx && y < ny ? lab_of_xy[static_cast<size_t>(x) * ny + y] : -1;
    }
    int slot_of_sub(int kind, int sub) const { return layout.slot_of_sub(kind == KIND_REG, sub); }
    RUVE_HOST_LAB& lab_of(int lab) { return lab_state[static_cast<size_t>(lab)]; }
    size_t& labs_with_room(bool registers) { return registers ? labs_with_free_reg : labs_with_free_lut; }
    void take(int lab, int slot, const RUVE_HOST_LAB_CELL& cell) {
        RUVE_HOST_LAB& l = lab_of(lab);
        l.take(slot, cell);
        if (l.free_slots(cell.is_register) == 0) --labs_with_room(cell.is_register);
    }
    // The nearest LAB to (x0, y0) with a free slot of the cell's kind that
    // takes it (Manhattan distance, ties by serpentine index), and that slot
    // in *slot; -1 when none has one.  A LAB is asked only when it has a
    // free slot of the kind, and a question costs the cell's fanin.
    int nearest_lab_with_room(int x0, int y0, const RUVE_HOST_LAB_CELL& cell, int* slot) {
        if (labs_with_room(cell.is_register) == 0) return -1;
        const int max_distance = nx + ny;
        for (int d = 0; d <= max_distance; ++d) {
            int best = -1;
            for (int dx = -d; dx <= d; ++dx) {
                const int rest = d - std::abs(dx);
                for (int sign = -1; sign <= 1; sign += 2) {
                    const int lab = lab_at(x0 + dx, y0 + sign * rest);
                    if (lab >= 0 && (best < 0 || lab < best)) {
                        const int free_slot = lab_of(lab).first_slot_for(cell);
                        if (free_slot >= 0) best = lab, *slot = free_slot;
                    }
                    if (rest == 0) break;
                }
            }
            if (best >= 0) return best;
        }
        return -1;
    }
};

RUVE_HOST_INCREMENTAL_PLACER::RUVE_HOST_INCREMENTAL_PLACER(int family) : m_impl(new IMPL()) {
    IMPL& d = *m_impl;
    d.family = family;
    d.has_layout = ruve_host_lab_layout(family, &d.layout);
    d.nluts = d.layout.luts();
    d.nregs = d.layout.registers();
}

RUVE_HOST_INCREMENTAL_PLACER::~RUVE_HOST_INCREMENTAL_PLACER() = default;

// The LAB tables of the current device, made again when the device changed.
bool RUVE_HOST_INCREMENTAL_PLACER::IMPL::prepare_device() {
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    const DKSM_PLACE_INFO* current = device ? device->get_place_info() : nullptr;
    if (!current) return false;
    if (current == grid && current->get_width() == nx && current->get_height() == ny) return true;
    grid = current;
    nx = current->get_width();
    ny = current->get_height();
    labs = serpentine_labs(current);
    lab_of_xy.assign(static_cast<size_t>(nx) * ny, -1);
    gid_lab.clear();
    gid_sub.clear();
    for (size_t i = 0; i < labs.size(); ++i) {
        const int x = labs[i].first, y = labs[i].second;
        lab_of_xy[static_cast<size_t>(x) * ny + y] = static_cast<int>(i);
        for (int z = 0; z < current->get_num_slots(x, y); ++z) {
            const DEV_GID gid = current->get_global_id(0, x, y, z);
            if (gid == DEV_ILLEGAL_GID) continue;
            if (gid_lab.size() <= gid) {
                gid_lab.resize(static_cast<size_t>(gid) + 1, -1);
                gid_sub.resize(static_cast<size_t>(gid) + 1, -1);
            }
            gid_lab[gid] = static_cast<int>(i);
            gid_sub[gid] = z;
        }
    }
    return true;
}

int RUVE_HOST_INCREMENTAL_PLACER::place(CDB_ATOM_NETLIST* netlist, const RUVE_CHIP_MAP* chip_map,
                                        std::vector<PLACEMENT>* placed, bool stop_at_unplaced) {
    IMPL& d = *m_impl;
    if (placed) placed->clear();
    if (!netlist || !chip_map || !d.has_layout || !d.prepare_device()) return 0;
    const size_t nlabs = d.labs.size();
    if (d.lab_state.size() > nlabs) d.lab_state.resize(nlabs, RUVE_HOST_LAB(&d.layout));
    for (RUVE_HOST_LAB& lab : d.lab_state) lab.clear();
    while (d.lab_state.size() < nlabs) d.lab_state.emplace_back(&d.layout);
    d.labs_with_free_lut = d.nluts > 0 ? nlabs : 0;
    d.labs_with_free_reg = d.nregs > 0 ? nlabs : 0;
    d.pending.clear();

    // The host slot of a logic cell: LAB and slot, false when its location
    // index is no LAB slot of its kind.
    auto host_slot = [&d](const CDB_ATOM_NODE* atom, int kind, int* lab, int* slot) {
        const int gid = atom->get_location_index();
        if (gid < 0 || static_cast<size_t>(gid) >= d.gid_lab.size() || d.gid_lab[static_cast<size_t>(gid)] < 0)
            return false;
        *lab = d.gid_lab[static_cast<size_t>(gid)];
        *slot = d.slot_of_sub(kind, d.gid_sub[static_cast<size_t>(gid)]);
        return *slot >= 0;
    };

    // One pass: atoms that stay hold their slots; the others wait, their
    // old slots free.  A waiting register remembers the LUT slot it was
    // paired with, and the LUT on it (waiting or not) is the one it leaves.
    std::vector<int> old_pair;                                          // per waiting atom: LAB * LUTs + LUT slot
    std::vector<int> host_lut(nlabs * static_cast<size_t>(d.nluts), -1);  // LUT slot -> atom id
    for (CDB_ATOM_NODE* atom : *netlist) {
        if (!atom || !atom->is_lcell()) continue;
        const int kind = logic_kind(atom, d.layout);
        int lab = -1, slot = -1;
        const bool on_host = host_slot(atom, kind, &lab, &slot);
        if (on_host && kind == KIND_LUT && host_lut[static_cast<size_t>(lab) * d.nluts + slot] < 0)
            host_lut[static_cast<size_t>(lab) * d.nluts + slot] = atom->get_id();
        RUVE_LOC location;
        const bool on_map = chip_map->get_node_location(atom->get_id(), &location);
        const bool moves = on_map && (!on_host || d.labs[static_cast<size_t>(lab)].first != location.x_loc ||
                                      d.labs[static_cast<size_t>(lab)].second != location.y_loc ||
                                      location.sub_loc < 0);
        if (moves) {
            d.pending.push_back(IMPL::PENDING{atom, kind, location, -1});
            old_pair.push_back(on_host && kind == KIND_REG
                                   ? lab * d.nluts + d.layout.reg_lut[static_cast<size_t>(slot - d.nluts)]
                                   : -1);
        } else if (on_host && d.lab_of(lab).is_free(slot)) {
            d.take(lab, slot, d.lists.describe(atom, atom->get_id()));
        }
    }
    for (size_t i = 0; i < d.pending.size(); ++i)
        if (old_pair[i] >= 0) d.pending[i].paired_lut = host_lut[static_cast<size_t>(old_pair[i])];
    std::stable_sort(d.pending.begin(), d.pending.end(), [](const IMPL::PENDING& a, const IMPL::PENDING& b) {
        return a.atom->get_id() < b.atom->get_id();
    });

    int unplaced = 0;
    for (const IMPL::PENDING& p : d.pending) {
        const RUVE_HOST_LAB_CELL cell = d.lists.describe(p.atom, p.atom->get_id());
        int lab = d.lab_at(p.location.x_loc, p.location.y_loc);
        int slot = -1;
        // Every slot of the chip map's LAB asks the same lines: once.
        if (lab >= 0 && d.lab_of(lab).free_slots(cell.is_register) > 0 && d.lab_of(lab).lines_accept(cell)) {
            const RUVE_HOST_LAB& here = d.lab_of(lab);
            const int wanted = d.slot_of_sub(p.kind, p.location.sub_loc);
            if (here.slot_accepts(wanted, cell)) slot = wanted;
            if (slot < 0 && p.kind == KIND_REG && p.location.sub_loc < 0 && p.paired_lut >= 0) {
                // Not beside the LUT it was paired with, when that LUT is here.
                int avoid = -1;
                for (int j = 0; j < d.nluts && avoid < 0; ++j)
                    if (here.occupant(j) == p.paired_lut) avoid = j;
                slot = here.first_free_slot(cell, avoid);
            }
            if (slot < 0) slot = here.first_free_slot(cell);
        }
        if (slot < 0) {
            lab = d.nearest_lab_with_room(p.location.x_loc, p.location.y_loc, cell, &slot);
            if (lab < 0) {
                // No LAB takes it: the atom keeps what it has, and the
                // caller hears of it.
                ++unplaced;
                if (stop_at_unplaced) break;
                continue;
            }
        }
        d.take(lab, slot, cell);
        PLACEMENT placement;
        placement.atom = p.atom;
        placement.x = d.labs[static_cast<size_t>(lab)].first;
        placement.y = d.labs[static_cast<size_t>(lab)].second;
        placement.sub = d.layout.sub_of_slot(slot);
        placement.gid = static_cast<int>(d.grid->get_global_id(0, placement.x, placement.y, placement.sub));
        p.atom->set_location_index(placement.gid);
        if (placed) placed->push_back(placement);
    }

    // The RAM atoms of one logical memory share one block: a RAM atom
    // without a slot takes the slot of its memory when another atom of that
    // memory has one.  (Lookups only: the map is never walked.)
    std::map<const HDB_INSTANCE_NAME*, int> memory_gid;
    std::vector<CDB_ATOM_NODE*> unplaced_rams;
    for (CDB_ATOM_NODE* atom : *netlist) {
        if (!atom || !atom->is_ram()) continue;
        const HDB_INSTANCE_NAME* memory = CUT_RAM_UTIL::get_logical_name(atom);
        if (!memory) continue;
        if (atom->get_location_index() >= 0)
            memory_gid.emplace(memory, atom->get_location_index());
        else
            unplaced_rams.push_back(atom);
    }
    std::sort(unplaced_rams.begin(), unplaced_rams.end(),
              [](const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b) { return a->get_id() < b->get_id(); });
    DEV_DIE_INFO* die = DMGR_UTILITY::get_current_device()->get_die_info();
    for (CDB_ATOM_NODE* atom : unplaced_rams) {
        const auto shared = memory_gid.find(CUT_RAM_UTIL::get_logical_name(atom));
        DEV_LOCATION loc;
        if (shared == memory_gid.end() || !die ||
            !die->get_location_of_gid(static_cast<DEV_GID>(shared->second), &loc))
            continue;
        PLACEMENT placement;
        placement.atom = atom;
        placement.x = loc[DEV_LOCATION_X];
        placement.y = loc[DEV_LOCATION_Y];
        placement.sub = loc[DEV_LOCATION_SUB_LOC];
        placement.gid = shared->second;
        atom->set_location_index(placement.gid);
        if (placed) placed->push_back(placement);
    }
    return unplaced;
}
