// The stand-in placer's first step, pack (host/ruve_host_place.h): the
// netlist's atoms collected and sorted into kinds, the logic cells put into
// LAB clusters in the depth-first post-order of their combinational fanin
// cones by the LAB rule (host/ruve_host_lab.h), and the clusters of
// registers only merged into the clusters with LUTs beside them.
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

namespace {

bool is_carry_input(int port) {
    return port == DB_CARRY_IN || port == DB_CIN0 || port == DB_CIN1 || port == DB_SHARE_IN;
}
bool is_carry_output(int port) {
    return port == DB_CARRY_OUT || port == DB_COUT0 || port == DB_COUT1 || port == DB_SHARE_OUT;
}

}  // namespace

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
