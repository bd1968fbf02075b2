// What the stand-in placer's steps share (host/ruve_host_place.h): the kinds
// of atoms it tells apart, the LAB locations of a grid in serpentine order,
// the fill the sizing and the placement read, the texts of a grid, and the
// placer's state (RUVE_HOST_PLACER::IMPL) that pack, size, place and hand
// over fill in turn.  Only the placer's own files include it.
#pragma once

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "db/ruve/ruve_id_table.h"
#include "host/ruve_host_lab.h"
#include "host/ruve_host_place.h"
#include "suite/cdb/cdb.h"
#include "suite/dev/dev.h"

namespace ruve_host_placer_parts {

enum ATOM_KIND { KIND_NONE, KIND_LUT, KIND_REG, KIND_PIN, KIND_CLKBUF, KIND_PAD_OTHER, KIND_RAM, KIND_MAC_MULT, KIND_MAC_OUT };

// The LAB slot kind of a logic cell: a register (on a family whose registers
// are atoms of their own) or a LUT-type cell.
inline int logic_kind(const CDB_ATOM_NODE* node, const RUVE_HOST_LAB_LAYOUT& layout) {
    return layout.is_register_cell(node) ? KIND_REG : KIND_LUT;
}

// The LAB locations of a grid in serpentine order: LAB columns from x = 1
// up, rising y in one column and falling y in the next.
// The LAB locations `clusters` clusters take at the placement's fill of at
// most 80 %: the grid sizing asks for them, and the placement spreads the
// clusters over as many, so that the cells the engine adds find free slots
// beside their clusters.
inline long labs_at_fill(long clusters) { return (5 * clusters + 3) / 4; }

inline std::vector<std::pair<int, int>> serpentine_labs(const DKSM_PLACE_INFO* grid) {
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

inline std::string grid_text(int nx, int ny) { return std::to_string(nx) + " x " + std::to_string(ny); }

inline std::string grid_advice(int side) { return ruve_host_grid_advice(side); }

}  // namespace ruve_host_placer_parts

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
    std::vector<ruve_host_placer_parts::RECT> rects;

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
        cell.is_register = kind[static_cast<size_t>(c)] == ruve_host_placer_parts::KIND_REG;
        cell.drivers = drivers.data() + drivers_begin[static_cast<size_t>(c)];
        cell.num_drivers = drivers_begin[static_cast<size_t>(c) + 1] - drivers_begin[static_cast<size_t>(c)];
        cell.sources = data_sources.data() + data_sources_begin[static_cast<size_t>(c)];
        cell.num_sources = data_sources_begin[static_cast<size_t>(c) + 1] - data_sources_begin[static_cast<size_t>(c)];
        return cell;
    }
    bool is_logic(int i) const { return kind[i] == ruve_host_placer_parts::KIND_LUT || kind[i] == ruve_host_placer_parts::KIND_REG; }

    void collect();
    void pack_cells(const std::vector<int>& order);
    void merge_register_clusters();
    std::vector<int> cone_order() const;
    bool fits(int nx, int ny, bool with_headroom, std::string* error) const;
    int side_to_hold(int side) const;
    std::string way_out(int side) const;
    long assign_ram_blocks(const int free_blocks[3], std::vector<int>* block_type, std::vector<int>* first_of) const;
};
