// The stand-in fitter's incremental placement (RUVE_HOST_INCREMENTAL_PLACER,
// host/ruve_host_place.h): the LAB tables of the current device and the
// placement of the logic cells the engine's chip map moved, by the LAB rule
// (host/ruve_host_lab.h), with the RAM atoms that follow their memory.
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
