// The stand-in fitter's placer: packing per family, carry chains, location
// constraints, failures that write nothing, determinism, the hand-over to the
// engine and the environment's device answers; benchmark netlists placed
// for several families.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_ram_map_util.h"
#include "db/ruve/ruve_version.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_env.h"
#include "host/ruve_host_lab.h"
#include "host/ruve_host_place.h"
#include "suite/blif/blif.h"
#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/dev/dev.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"
#include "tests/ruve/ruve_ram_map_test_support.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/scoped_temp_cwd.h"
#include "tests/test_support.h"

namespace {

using ruve_test::connect;
using ruve_test::make_comb;

// A registered design of `stages` LUTs of `k` inputs: stage j reads the
// inputs and earlier registers, and each LUT feeds one register; every
// fourth register also drives an output pin.
std::string pipeline_blif(int stages, int k) {
    std::string s = ".model pipe\n.inputs clk";
    for (int i = 0; i < 8; ++i) s += " i" + std::to_string(i);
    s += "\n.outputs";
    for (int j = 0; j < stages; j += 4) s += " o" + std::to_string(j);
    s += "\n";
    for (int j = 0; j < stages; ++j) {
        s += ".names";
        for (int t = 0; t < k; ++t) {
            const int from = j - 1 - t * 3;
            s += from >= 0 ? " q" + std::to_string(from) : " i" + std::to_string((j + t) % 8);
        }
        s += " n" + std::to_string(j) + "\n" + std::string(k, '1') + " 1\n";
        s += ".latch n" + std::to_string(j) + " q" + std::to_string(j) + " re clk 0\n";
    }
    for (int j = 0; j < stages; j += 4) s += ".names q" + std::to_string(j) + " o" + std::to_string(j) + "\n1 1\n";
    return s + ".end\n";
}

std::unique_ptr<CDB_ATOM_NETLIST> import_text(const std::string& text, int family) {
    BLIF_ERROR error;
    std::unique_ptr<BLIF_DESIGN> design = blif_read_text(text, "pipe.blif", BLIF_READ_OPTIONS{}, &error);
    if (!design) {
        ADD_FAILURE() << error.to_string();
        return nullptr;
    }
    return ruve_test::import_design(*design, family);
}

// One placement through the steps a job takes: pack, size, the compile on
// that grid, place and hand over.
struct PLACED {
    std::unique_ptr<RUVE_HOST_COMPILE> compile;
    std::unique_ptr<RUVE_HOST_PLACER> placer;
    RUVE_HOST_ENV* env = nullptr;
    int grid = 0;
    std::string error;
};

void place_netlist(int family, std::unique_ptr<CDB_ATOM_NETLIST> netlist, PLACED* p, int fixed_grid = 0) {
    CDB_ATOM_NETLIST* raw = netlist.get();
    p->placer.reset(new RUVE_HOST_PLACER(family, raw));
    ASSERT_TRUE(p->placer->pack(nullptr, &p->error)) << p->error;
    p->grid = p->placer->size_grid(fixed_grid, &p->error);
    ASSERT_GT(p->grid, 0) << p->error;
    p->compile.reset(new RUVE_HOST_COMPILE(family, netlist.release(), p->grid));
    p->env = p->compile->create_env();
    ASSERT_TRUE(p->placer->place(&p->error)) << p->error;
    ASSERT_TRUE(p->placer->hand_over(p->env, &p->error)) << p->error;
}

bool is_lut_type(const CDB_ATOM_NODE* n) { return n->is_lcell_comb() || n->is_lcell_hsadder() || n->is_ksm_lcell(); }

struct LAB_USE {
    RUVE_LOC location;  // one logic cell of the LAB, as the chip map has it
    // Cells the chip map's counting queries do not tell apart: high-speed
    // adders and kesmin cells (whose LAB the queries count whole).
    int other_luts = 0;
    bool has_comb_or_register = false;
    std::vector<std::pair<const CDB_ATOM_NODE*, int>> cells;  // with their sub-locations
};

// What every placement must satisfy (see the header of the placer).
void check_placement(int family, const PLACED& p) {
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    ASSERT_NE(device, nullptr);
    DEV_DIE_INFO* die = device->get_die_info();
    DKSM_PLACE_INFO* grid = device->get_place_info();
    EXPECT_EQ(p.env->get_chip_width(), p.grid);
    EXPECT_EQ(p.env->get_chip_height(), p.grid);
    RUVE_EXPERT* expert = dynamic_cast<RUVE_EXPERT*>(p.env->get_fsyn_expert());
    ASSERT_NE(expert, nullptr);
    RUVE_CHIP_MAP* chip_map = expert->get_fsyn_api()->get_fsyn_chip_map();
    ASSERT_NE(chip_map, nullptr);
    EXPECT_EQ(chip_map->get_width(), p.grid);
    const int ale = p.placer->get_ale_size();
    RUVE_HOST_LAB_LAYOUT layout;
    ASSERT_TRUE(ruve_host_lab_layout(family, &layout));
    const TDC_DELAY_MODEL model = TDC_DELAY_MODEL::for_family(family);

    std::map<std::pair<int, int>, LAB_USE> labs;
    for (CDB_ATOM_NODE* n : *p.compile->get_netlist()) {
        const int gid = n->get_location_index();
        DEV_LOCATION loc;
        if (n->is_lcell() || n->is_pin()) {
            ASSERT_GE(gid, 1) << n->get_id();
            ASSERT_TRUE(die->get_location_of_gid(static_cast<DEV_GID>(gid), &loc));
        } else {
            continue;
        }
        const int x = loc[DEV_LOCATION_X], y = loc[DEV_LOCATION_Y], z = loc[DEV_LOCATION_SUB_LOC];
        ASSERT_TRUE(x >= 0 && y >= 0 && x < p.grid && y < p.grid);
        const int element = grid->get_element_type(x, y, z);
        int ex = -1, ey = -1, esub = -1, egid = -1;
        EXPECT_TRUE(expert->get_atoms_preferred_location(n->get_id(), &ex, &ey, &esub, &egid));
        EXPECT_EQ(std::make_tuple(ex, ey, esub, egid), std::make_tuple(x, y, z, gid));
        int ax = -1, ay = -1;
        EXPECT_TRUE(TDC_DELAY_MODEL::get_atom_xy(n, &ax, &ay));
        EXPECT_EQ(std::make_pair(ax, ay), std::make_pair(x, y));
        if (n->is_pin()) {
            EXPECT_EQ(element, DEV_ELEMENT_IO_PAD) << n->get_id();
            EXPECT_EQ(p.env->get_location_element(x, y, z), DEV_ELEMENT_IO_PAD);
            continue;
        }
        EXPECT_TRUE(element == DEV_ELEMENT_LE_COMB || element == DEV_ELEMENT_MLAB_CELL) << element;
        EXPECT_EQ(z, p.placer->get_sub_location_of(n->get_id()));
        EXPECT_EQ(expert->get_atom_preferred_cluster(n->get_id()), p.placer->get_cluster_of(n->get_id()));
        LAB_USE& lab = labs[{x, y}];
        RUVE_LOC cell;
        EXPECT_TRUE(chip_map->get_node_location(n->get_id(), &cell)) << n->get_id();
        EXPECT_EQ(std::make_tuple(cell.x_loc, cell.y_loc, cell.sub_loc), std::make_tuple(x, y, z)) << n->get_id();
        lab.location = cell;
        if (n->is_lcell_comb() || n->is_ff())
            lab.has_comb_or_register = true;
        else if (is_lut_type(n))
            ++lab.other_luts;
        lab.cells.emplace_back(n, z);
        // The analyser's interconnect of data connections comes from the
        // locations.
        for (const CDB_ATOM_ITERM* t : n->get_input_terms()) {
            const CDB_ATOM_NODE* src = t && t->get_source() ? t->get_source()->get_my_node() : nullptr;
            if (!src || !src->is_lcell() || TDC_DELAY_MODEL::is_clock_input(t)) continue;
            int sx = -1, sy = -1;
            ASSERT_TRUE(TDC_DELAY_MODEL::get_atom_xy(src, &sx, &sy));
            EXPECT_EQ(model.get_interconnect_delay(t), PLDM::get_delay(family, sx, sy, x, y));
        }
    }
    EXPECT_EQ(static_cast<int>(labs.size()), p.placer->get_labs_in_use());
    // The chip map counts the LABs holding a combinational cell or a register.
    int comb_or_register_labs = 0;
    for (const auto& entry : labs) {
        const RUVE_LOC& at = entry.second.location;
        comb_or_register_labs += entry.second.has_comb_or_register;
        const int atoms = chip_map->get_number_of_nodes_at_location(at);
        int luts = chip_map->get_number_of_comb_nodes_at_location(at);
        int registers = chip_map->get_number_of_ff_nodes_at_location(at);
        if (family == 51) {
            // Both queries count the whole LAB of kesmin cells.
            EXPECT_EQ(luts, atoms);
            EXPECT_EQ(registers, atoms);
            luts = atoms;
            registers = 0;
        } else {
            EXPECT_EQ(luts + registers + entry.second.other_luts, atoms) << at.x_loc << "," << at.y_loc;
            luts += entry.second.other_luts;
        }
        EXPECT_GE(atoms, 1) << at.x_loc << "," << at.y_loc;
        EXPECT_LE(luts, p.placer->get_luts_per_lab()) << at.x_loc << "," << at.y_loc;
        EXPECT_LE(registers, p.placer->get_registers_per_lab()) << at.x_loc << "," << at.y_loc;
        // Each cell on a slot of its kind, one cell a slot, and the LAB
        // lines carry the drivers from outside the LAB.
        RUVE_HOST_LAB lab(&layout);
        RUVE_HOST_LAB_CELL_LISTS lists(&layout);
        for (const auto& cell : entry.second.cells) {
            const int slot = layout.slot_of_sub(layout.is_register_cell(cell.first), cell.second);
            ASSERT_GE(slot, 0) << cell.first->get_id();
            ASSERT_TRUE(lab.is_free(slot)) << cell.first->get_id();
            lab.take(slot, lists.describe(cell.first, cell.first->get_id()));
        }
        EXPECT_LE(lab.lines(), RUVE_HOST_LAB_LINES) << at.x_loc << "," << at.y_loc;
    }
    EXPECT_EQ(chip_map->get_number_labs_in_use(), comb_or_register_labs);
    // The two LUTs of an ALE keep their data-input sources within the
    // family's shared limit (the rule the rewiring's ALE check reads).
    if (const int limit = cdb_family_ale_data_sources(family)) {
        for (CDB_ATOM_NODE* n : *p.compile->get_netlist()) {
            if (!n->is_lcell_comb()) continue;
            const int partner = chip_map->get_node_id_of_lut_in_same_ale(n->get_id());
            if (partner < 0) continue;
            std::vector<const CDB_ATOM_OTERM*> sources;
            cdb_add_data_input_sources(n, cdb_family_lut_inputs(family), &sources);
            cdb_add_data_input_sources(p.env->get_atom_from_int_id(partner), cdb_family_lut_inputs(family), &sources);
            EXPECT_LE(static_cast<int>(sources.size()), limit) << "LUT " << n->get_id() << " and " << partner;
        }
    }
    // A LUT that feeds the data input of exactly one register shares its ALE
    // with it (the chip map's ALE partner on families 6 and 12), or, in
    // family 27, its location.
    for (CDB_ATOM_NODE* n : *p.compile->get_netlist()) {
        if (!n->is_lcell_comb()) continue;
        const CDB_ATOM_OTERM* out = n->get_output_term_by_type(DB_COMB_OUT);
        std::vector<const CDB_ATOM_NODE*> regs;
        for (const CDB_ATOM_ITERM* f = out ? out->get_first_fanout() : nullptr; f; f = f->get_next_fanout())
            if (f->get_port_type() == DB_REGIN && f->get_my_node()->is_ff()) regs.push_back(f->get_my_node());
        if (regs.size() != 1) continue;
        if (family == 6 || family == 12) {
            EXPECT_EQ(chip_map->get_node_id_of_ff_in_same_ale(n->get_id()), regs[0]->get_id()) << "LUT " << n->get_id();
            continue;
        }
        RUVE_LOC a, b;
        ASSERT_TRUE(chip_map->get_node_location(n->get_id(), &a));
        ASSERT_TRUE(chip_map->get_node_location(regs[0]->get_id(), &b));
        if (family == 27)
            EXPECT_EQ(std::make_tuple(a.x_loc, a.y_loc, a.sub_loc), std::make_tuple(b.x_loc, b.y_loc, b.sub_loc))
                << "LUT " << n->get_id() << " register " << regs[0]->get_id();
        else
            EXPECT_EQ(std::make_tuple(a.x_loc, a.y_loc, a.sub_loc / ale),
                      std::make_tuple(b.x_loc, b.y_loc, b.sub_loc / ale))
                << "LUT " << n->get_id() << " register " << regs[0]->get_id();
    }
}

// Locations in node-list order: (x, y, sub-location) of every atom.
std::vector<std::tuple<int, int, int>> locations_of(const CDB_ATOM_NETLIST& netlist) {
    std::vector<std::tuple<int, int, int>> out;
    DEV_DIE_INFO* die = DMGR_UTILITY::get_current_device()->get_die_info();
    for (const CDB_ATOM_NODE* n : netlist) {
        DEV_LOCATION loc;
        if (n->get_location_index() >= 0) die->get_location_of_gid(static_cast<DEV_GID>(n->get_location_index()), &loc);
        out.emplace_back(loc[DEV_LOCATION_X], loc[DEV_LOCATION_Y], loc[DEV_LOCATION_SUB_LOC]);
    }
    return out;
}

}  // namespace

// A small registered design for every family: every rule of a placement,
// and the grid is the smallest square of at least the first part's size.
TEST(RuveHostPlace, EveryFamilyPlacesASmallDesign) {
    for (int family : ruve_supported_families()) {
        SCOPED_TRACE("family " + std::to_string(family));
        MSG_CAPTURE capture;
        const int k = family == 12 || family == 13 || family == 39 || family == 51 ? 4 : 6;
        PLACED p;
        place_netlist(family, import_text(pipeline_blif(300, k), family), &p);
        if (HasFatalFailure()) return;
        EXPECT_GE(p.grid, RUVE_HOST_PLACER::get_minimum_grid_size(family));
        EXPECT_EQ(p.placer->get_num_placed_atoms(), static_cast<long>(p.compile->get_netlist()->size()));
        check_placement(family, p);
        EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors().front().condition;
    }
}

// Sizing: family 27 holds one LUT and one register per LAB; 375 LUTs (300
// stages and 75 output buffers) with their registers need 375 LABs, 469 at
// 80 % fill, which the first part's 16 x 16 grid lacks.
TEST(RuveHostPlace, GridGrowsWithTheNetlist) {
    PLACED p;
    place_netlist(27, import_text(pipeline_blif(300, 6), 27), &p);
    if (HasFatalFailure()) return;
    EXPECT_EQ(p.placer->get_num_clusters(), 375);
    const long needed = (5L * 375 + 3) / 4;
    EXPECT_GE(dev_get_grid_capacity(p.grid, p.grid).lab_locations, needed);
    EXPECT_LT(dev_get_grid_capacity(p.grid - 1, p.grid - 1).lab_locations, needed);
}

// A carry chain given in scrambled node order runs through consecutive LUT
// sub-locations in chain order, continuing in the next cluster: arithmetic
// cells (family 6), high-speed adders (27, one per LAB) and kesmin cells (51).
TEST(RuveHostPlace, CarryChainTakesConsecutiveLutSlots) {
    const struct {
        int family;
        const char* class_name;
        DB_OUTPUT_PORT_TYPE carry_out;
        DB_INPUT_PORT_TYPE carry_in;
        DB_OUTPUT_PORT_TYPE out;
    } cases[] = {{6, "CDB_ATOM_BLV_LCELL_COMB", DB_CARRY_OUT, DB_CARRY_IN, DB_COMB_OUT},
                 {27, "CDB_ATOM_DORREL_LCELL_HSADDER", DB_COUT1, DB_CIN0, DB_SUM_OUT0},
                 {51, "CDB_ATOM_KSM_LCELL", DB_CARRY_OUT, DB_CARRY_IN, DB_COMB_OUT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.class_name);
        MSG_CAPTURE capture;
        std::unique_ptr<CDB_ATOM_NETLIST> netlist(new CDB_ATOM_NETLIST());
        const int length = 37;
        std::vector<CDB_ATOM_NODE*> chain(length);
        for (int k = 0; k < length; ++k) {
            const int i = (k * 11) % length;
            chain[i] = ruve_test::add_atom(netlist.get(), CDB_ATOM_NODE::create_by_class_name(c.class_name),
                                           "top|c" + std::to_string(i), c.out);
        }
        CDB_ATOM_NODE* other = ruve_test::add_atom(netlist.get(), CDB_ATOM_NODE::create_by_class_name(c.class_name),
                                                   "top|other", c.out);
        for (int i = 0; i + 1 < length; ++i) connect(chain[i], c.carry_out, chain[i + 1], c.carry_in);
        connect(other, c.out, chain[5], DB_DATA_A);
        PLACED p;
        place_netlist(c.family, std::move(netlist), &p);
        if (HasFatalFailure()) return;
        const int luts = p.placer->get_luts_per_lab();
        auto ordinal = [&](const CDB_ATOM_NODE* n) {
            // Family 6: LUT sub-locations 4k and 4k + 2 are LUT slots 2k and 2k + 1.
            const int sub = p.placer->get_sub_location_of(n->get_id());
            return p.placer->get_cluster_of(n->get_id()) * luts + (c.family == 6 ? sub / 2 : sub);
        };
        for (int i = 0; i + 1 < length; ++i) EXPECT_EQ(ordinal(chain[i + 1]), ordinal(chain[i]) + 1) << i;
        check_placement(c.family, p);
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

// Constrained atoms share LABs only with atoms of the same rectangle, each
// cluster on a LAB inside it; a rectangle without LAB room fails, names it,
// and leaves every location as it was.
TEST(RuveHostPlace, LocationConstraints) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(12, import_text(pipeline_blif(200, 4), 12).release(), 20);
    RUVE_HOST_ENV* env = compile.create_env();
    std::vector<CDB_ATOM_NODE*> cells;
    for (CDB_ATOM_NODE* n : *compile.get_netlist())
        if (n->is_lcell()) cells.push_back(n);
    ASSERT_GT(cells.size(), 100u);
    const RUVE_HOST_BOX box_a{5, 6, 10, 12};   // xmin, xmax, ymin, ymax
    const RUVE_HOST_BOX box_b{12, 13, 2, 5};
    std::map<int, int> rect_of;  // atom id -> 1 (a), 2 (b)
    for (size_t i = 0; i < cells.size(); i += 3) {
        const int which = i % 2 == 0 ? 1 : 2;
        env->set_location_constraint(cells[i]->get_id(), which == 1 ? box_a : box_b);
        rect_of[cells[i]->get_id()] = which;
    }
    RUVE_HOST_PLACER placer(12, compile.get_netlist());
    std::string error;
    ASSERT_TRUE(placer.run(env, &error)) << error;
    DEV_DIE_INFO* die = DMGR_UTILITY::get_current_device()->get_die_info();
    std::map<std::pair<int, int>, std::set<int>> rects_in_lab;
    for (CDB_ATOM_NODE* n : cells) {
        DEV_LOCATION loc;
        ASSERT_TRUE(die->get_location_of_gid(static_cast<DEV_GID>(n->get_location_index()), &loc));
        const int x = loc[DEV_LOCATION_X], y = loc[DEV_LOCATION_Y];
        auto it = rect_of.find(n->get_id());
        const int which = it == rect_of.end() ? 0 : it->second;
        rects_in_lab[{x, y}].insert(which);
        if (which == 1) {
            EXPECT_TRUE(x >= 5 && x <= 6 && y >= 10 && y <= 12) << x << "," << y;
        } else if (which == 2) {
            EXPECT_TRUE(x >= 12 && x <= 13 && y >= 2 && y <= 5) << x << "," << y;
        }
    }
    for (const auto& entry : rects_in_lab) EXPECT_EQ(entry.second.size(), 1u);
    EXPECT_TRUE(capture.internal_errors().empty());

    // Column 10 holds RAM blocks: no room for a cluster.
    for (CDB_ATOM_NODE* n : *compile.get_netlist()) n->set_location_index(-1);
    env->set_location_constraint(cells[0]->get_id(), RUVE_HOST_BOX{10, 10, 0, 19});
    RUVE_HOST_PLACER refused(12, compile.get_netlist());
    EXPECT_FALSE(refused.run(env, &error));
    EXPECT_NE(error.find("placement: no free LAB location in the rectangle x 10..10, y 0..19"), std::string::npos)
        << error;
    for (CDB_ATOM_NODE* n : *compile.get_netlist()) EXPECT_EQ(n->get_location_index(), -1);
    EXPECT_EQ(refused.get_num_placed_atoms(), 0);
}

// A fixed grid too small names the LABs needed, those the grid has and the
// grid the program picks itself (the clusters at the placement's fill, at
// least the family's smallest side), and places nothing; sizes outside
// 4 .. 4096 are refused.
TEST(RuveHostPlace, FailuresNameWhatDoesNotFit) {
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = import_text(pipeline_blif(40, 6), 27);
    RUVE_HOST_PLACER placer(27, netlist.get());
    std::string error;
    ASSERT_TRUE(placer.pack(nullptr, &error));
    // 50 clusters: the 10 x 10 grid has 44 LAB locations, the 11 x 11 one 54.
    ASSERT_EQ(placer.get_num_clusters(), 50);
    EXPECT_EQ(placer.size_grid(10, &error), 0);
    EXPECT_EQ(placer.size_grid(11, &error), 11);
    // Not the exact fit (11): what the grid sizing picks, so that the cells
    // a job adds find room.
    const int own = placer.size_grid(0, &error);
    EXPECT_EQ(own, std::max(RUVE_HOST_PLACER::get_minimum_grid_size(27), 12));
    const std::string way_out = ": give --grid " + std::to_string(own) + " or more";
    EXPECT_EQ(placer.size_grid(4, &error), 0);
    EXPECT_EQ(error, "placement: " + std::to_string(placer.get_num_clusters()) +
                         " LABs needed, the 4 x 4 grid has 4 LAB locations" + way_out);
    EXPECT_EQ(placer.size_grid(3, &error), 0);
    EXPECT_EQ(error, "placement: grid size 3 is outside 4 to 4096");
    EXPECT_EQ(placer.size_grid(4097, &error), 0);

    // The device is smaller than the netlist: place refuses and writes nothing.
    RUVE_HOST_COMPILE compile(27, netlist.release(), 5);
    EXPECT_FALSE(placer.place(&error));
    EXPECT_EQ(error, "placement: " + std::to_string(placer.get_num_clusters()) +
                         " LABs needed, the 5 x 5 grid has 6 LAB locations" + way_out);
    for (const CDB_ATOM_NODE* n : *compile.get_netlist()) EXPECT_EQ(n->get_location_index(), -1);
    EXPECT_FALSE(placer.hand_over(compile.create_env(), &error));
    EXPECT_EQ(error, "placement: nothing placed");

    RUVE_HOST_PLACER unknown(7, compile.get_netlist());
    EXPECT_FALSE(unknown.pack(nullptr, &error));
    EXPECT_EQ(error, "placement: family 7 has no cluster layout");
}

// The same netlist gives the same locations, however often it is placed.
TEST(RuveHostPlace, Deterministic) {
    for (int family : {6, 43, 51}) {
        SCOPED_TRACE("family " + std::to_string(family));
        const int k = family == 51 ? 4 : 6;
        PLACED first;
        place_netlist(family, import_text(pipeline_blif(120, k), family), &first);
        if (HasFatalFailure()) return;
        const auto a = locations_of(*first.compile->get_netlist());
        first = PLACED();
        PLACED second;
        place_netlist(family, import_text(pipeline_blif(120, k), family), &second);
        if (HasFatalFailure()) return;
        EXPECT_EQ(locations_of(*second.compile->get_netlist()), a);
        // Placing again over the placed netlist changes nothing either.
        std::string error;
        ASSERT_TRUE(second.placer->run(second.env, &error)) << error;
        EXPECT_EQ(locations_of(*second.compile->get_netlist()), a);
    }
}

// The environment answers from the device only after use_device_grid, and a
// test's own entries still win.
TEST(RuveHostPlace, EnvironmentAnswersFromTheDeviceGrid) {
    RUVE_HOST_COMPILE compile(6, nullptr, 30);
    RUVE_HOST_ENV* env = compile.create_env();
    EXPECT_EQ(env->get_chip_width(), 10);
    EXPECT_EQ(env->get_location_element(0, 5, 0), 503);
    EXPECT_EQ(env->get_location_element(12, 5, 0), -1);
    env->use_device_grid();
    DKSM_PLACE_INFO* grid = DMGR_UTILITY::get_current_device()->get_place_info();
    EXPECT_EQ(env->get_chip_width(), 30);
    EXPECT_EQ(env->get_chip_height(), 30);
    const struct {
        int x, y, z, element;
    } cases[] = {{0, 0, 0, -1},  {0, 5, 0, 112},  {0, 5, 1, 112},  {0, 5, 2, 633},  {0, 5, 3, 599}, {5, 0, 3, 602},
                 {0, 5, 4, 703}, {0, 5, 5, 625},  {1, 1, 0, 503},  {1, 1, 31, 503}, {1, 1, 32, -1}, {3, 1, 0, 256},
                 {10, 1, 0, 257}, {8, 1, 0, 160}, {8, 1, 2, 161},  {30, 5, 0, -1},  {-1, 5, 0, -1}, {29, 29, 0, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(env->get_location_element(c.x, c.y, c.z), c.element) << c.x << "," << c.y << "," << c.z;
    EXPECT_EQ(env->get_number_of_elements_on_device(DEV_ELEMENT_IO_PAD), grid->get_num_element(DEV_ELEMENT_IO_PAD));
    EXPECT_EQ(env->get_number_of_elements_on_device(DEV_ELEMENT_LE_COMB), grid->get_num_element(DEV_ELEMENT_LE_COMB));
    env->m_location_elements[std::make_tuple(1, 1, 0)] = 999;
    env->m_element_counts[DEV_ELEMENT_IO_PAD] = 7;
    EXPECT_EQ(env->get_location_element(1, 1, 0), 999);
    EXPECT_EQ(env->get_number_of_elements_on_device(DEV_ELEMENT_IO_PAD), 7);
}

// The saved text of a netlist (its id counters included).
static std::string netlist_text(const CDB_ATOM_NETLIST& netlist) {
    std::string text, error;
    EXPECT_TRUE(cdb_netlist_to_text(netlist, &text, &error)) << error;
    return text;
}

// A compile whose device was sized for its netlist knows the device's logic
// capacity from the start: the engine asks by the family's LUT-cell and
// register types and gets the LAB slots of that kind on the grid (before the
// placement, whose grid geometry the environment takes only at hand-over,
// and after it); a compile on the default device keeps the settable answer.
TEST(RuveHostPlace, SizedCompileCountsTheLogicSlotsOfItsDevice) {
    const struct {
        int family, luts, registers;
    } cases[] = {{6, 16, 16},  {12, 16, 16}, {13, 16, 16}, {27, 1, 1},   {38, 20, 20},
                 {39, 16, 16}, {43, 20, 40}, {45, 20, 20}, {46, 20, 20}, {51, 10, 10}};
    const long labs = dev_get_grid_capacity(30, 30).lab_locations;
    ASSERT_GT(labs, 0);
    for (const auto& c : cases) {
        RUVE_HOST_COMPILE compile(c.family, nullptr, 30);
        RUVE_HOST_ENV* env = compile.create_env();
        RUVE_EXPERT* expert = dynamic_cast<RUVE_EXPERT*>(env->get_fsyn_expert());
        ASSERT_NE(expert, nullptr) << c.family;
        RUVE_API* api = expert->get_fsyn_api();
        const std::string before = netlist_text(*compile.get_netlist());
        EXPECT_EQ(env->get_chip_width(), 10) << c.family;
        for (bool placed : {false, true}) {
            if (placed) env->use_device_grid();
            EXPECT_EQ(api->get_number_of_les_on_device(), labs * c.luts) << c.family << " placed " << placed;
            EXPECT_EQ(api->get_number_of_ffs_on_device(), labs * c.registers) << c.family << " placed " << placed;
        }
        // Other element kinds answer the grid's own count; asking made no atom.
        EXPECT_EQ(env->get_number_of_elements_on_device(DEV_ELEMENT_IO_PAD),
                  DMGR_UTILITY::get_current_device()->get_place_info()->get_num_element(DEV_ELEMENT_IO_PAD));
        EXPECT_EQ(netlist_text(*compile.get_netlist()), before) << c.family;
    }
    RUVE_HOST_COMPILE unsized(12, nullptr);
    RUVE_HOST_ENV* env = unsized.create_env();
    ASSERT_NE(dynamic_cast<RUVE_EXPERT*>(env->get_fsyn_expert()), nullptr);
    EXPECT_EQ(env->get_number_of_elements_on_device(2), 10 * 10 * DMGR_UTILITY::get_current_device()->get_les_per_lab());
}

// `luts` LUTs in a chain (each the XOR of an input and the LUT before) and
// `registers` registers in a shift chain from another input: registers that
// no LUT feeds, so that they fill the LABs' free register slots.
std::string luts_and_registers_blif(int luts, int registers) {
    std::string s = ".model fill\n.inputs clk";
    for (int i = 0; i < 8; ++i) s += " i" + std::to_string(i);
    s += "\n.outputs l" + std::to_string(luts - 1) + " r" + std::to_string(registers - 1) + "\n";
    std::string previous = "i0";
    for (int j = 0; j < luts; ++j) {
        const std::string out = "l" + std::to_string(j);
        s += ".names " + previous + " i" + std::to_string(1 + j % 7) + " " + out + "\n10 1\n01 1\n";
        previous = out;
    }
    previous = "i0";
    for (int j = 0; j < registers; ++j) {
        const std::string out = "r" + std::to_string(j);
        s += ".latch " + previous + " " + out + " re clk 0\n";
        previous = out;
    }
    return s + ".end\n";
}

// The engine and the placer count one device: on every family, the largest
// netlist the engine's overuse checks admit on a grid (its LUTs and
// registers each at the engine's overuse ratio in force of the LAB slots the
// host reports) is placed on that grid, and one LUT or register more trips
// the check.  A change of the slots the host reports or of the placer's
// packing alone, or an engine ratio above what the placer fills, fails here.
TEST(RuveHostPlace, EngineAdmitsWhatThePlacerFills) {
    const int side = 16;
    for (int family : ruve_supported_families()) {
        SCOPED_TRACE("family " + std::to_string(family));
        int les = 0, ffs = 0;
        double le_ratio = 0.0, ff_ratio = 0.0;  // the engine's ratios in force
        {
            RUVE_HOST_COMPILE empty(family, nullptr, side);
            RUVE_HOST_ENV* env = empty.create_env();
            RUVE_EXPERT* expert = dynamic_cast<RUVE_EXPERT*>(env->get_fsyn_expert());
            ASSERT_NE(expert, nullptr);
            RUVE_API* api = expert->get_fsyn_api();
            les = api->get_number_of_les_on_device();
            ffs = api->get_number_of_ffs_on_device();
            le_ratio = api->m_le_overuse_ratio;
            ff_ratio = api->m_ff_overuse_ratio;
        }
        ASSERT_GT(le_ratio, 0.0);
        ASSERT_GT(ff_ratio, 0.0);
        const bool one_kind = family == 51;  // LUT and register are one cell type
        const int le_limit = static_cast<int>(le_ratio * les), ff_limit = static_cast<int>(ff_ratio * ffs);
        const int registers = one_kind ? le_limit / 3 : ff_limit;
        const int luts = one_kind ? le_limit - registers : le_limit;
        struct CASE {
            int luts, registers;
            bool les_overused, ffs_overused;
        } cases[] = {{luts, registers, false, false},
                     {luts + 1, registers, true, one_kind},
                     {luts, registers + 1, one_kind, true}};
        for (const CASE& c : cases) {
            SCOPED_TRACE(std::to_string(c.luts) + " LUTs, " + std::to_string(c.registers) + " registers");
            PLACED p;
            std::unique_ptr<CDB_ATOM_NETLIST> netlist = import_text(luts_and_registers_blif(c.luts, c.registers), family);
            ASSERT_NE(netlist, nullptr);
            if (!c.les_overused && !c.ffs_overused) {
                place_netlist(family, std::move(netlist), &p, side);
                if (HasFatalFailure()) return;
                check_placement(family, p);
            } else {
                p.compile.reset(new RUVE_HOST_COMPILE(family, netlist.release(), side));
                p.env = p.compile->create_env();
            }
            RUVE_EXPERT* expert = dynamic_cast<RUVE_EXPERT*>(p.env->get_fsyn_expert());
            ASSERT_NE(expert, nullptr);
            RUVE_API* api = expert->get_fsyn_api();
            EXPECT_EQ(api->get_number_of_les_on_device(), les);
            EXPECT_EQ(api->are_les_overused(), c.les_overused) << api->get_number_of_les_in_netlist() << " of " << les;
            EXPECT_EQ(api->are_ffs_overused(), c.ffs_overused) << api->get_number_of_ffs_in_netlist() << " of " << ffs;
        }
    }
}

// Benchmark netlists for several families (frisc for family 12 only under
// the sanitizers): every location inside the grid and the rules above;
// clusters shuffled over the same LABs give a longer wirelength.
TEST(RuveHostPlace, BenchNetlists) {
    const struct {
        const char* file;
        int family;
    } jobs[] = {{"mcnc_frisc_k4.blif.gz", 12}, {"mcnc_frisc_k4.blif.gz", 51}, {"sha1_k6.blif.gz", 6},
                {"sha1_k6.blif.gz", 27},       {"mcnc_elliptic_k6.blif.gz", 43}, {"vga_lcd_k6.blif.gz", 6}};
#ifdef PHYSOPT_TEST_SANITIZED
    const size_t count = 1;  // one small netlist under the sanitizers
#else
    const size_t count = sizeof(jobs) / sizeof(jobs[0]);
#endif
    for (size_t j = 0; j < count; ++j) {
        const auto& job = jobs[j];
        PHYSOPT_REQUIRE_BENCH_FILE_IN_LOOP(path, job.file);
        SCOPED_TRACE(std::string(job.file) + " family " + std::to_string(job.family));
        BLIF_ERROR blif_error;
        std::unique_ptr<CDB_ATOM_NETLIST> netlist = blif_import_file(path, job.family, &blif_error);
        ASSERT_NE(netlist, nullptr) << blif_error.to_string();
        MSG_CAPTURE capture;
        PLACED p;
        place_netlist(job.family, std::move(netlist), &p);
        if (HasFatalFailure()) return;
        check_placement(job.family, p);
        EXPECT_TRUE(capture.internal_errors().empty());

        // The same clusters on the same LABs in a shuffled order.
        CDB_ATOM_NETLIST& placed = *p.compile->get_netlist();
        const long long wirelength = RUVE_HOST_PLACER::compute_wirelength(placed);
        DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
        DKSM_PLACE_INFO* grid = device->get_place_info();
        std::vector<std::pair<int, int>> labs;
        std::map<std::pair<int, int>, size_t> index;
        for (const auto& loc : locations_of(placed)) {
            const std::pair<int, int> xy(std::get<0>(loc), std::get<1>(loc));
            if (grid->get_block_kind(xy.first, xy.second) == DEV_BLOCK_LAB && !index.count(xy)) {
                index[xy] = labs.size();
                labs.push_back(xy);
            }
        }
        std::vector<std::pair<int, int>> shuffled = labs;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
        const auto before = locations_of(placed);
        size_t i = 0;
        for (CDB_ATOM_NODE* n : placed) {
            const auto& loc = before[i++];
            const std::pair<int, int> xy(std::get<0>(loc), std::get<1>(loc));
            auto it = index.find(xy);
            if (it == index.end()) continue;
            const std::pair<int, int>& to = shuffled[it->second];
            n->set_location_index(static_cast<int>(grid->get_global_id(0, to.first, to.second, std::get<2>(loc))));
        }
        EXPECT_LT(wirelength, RUVE_HOST_PLACER::compute_wirelength(placed));
    }
}

// After placement the analyser reads the locations: moving the sink of the
// worst connection to the grid's far corner, through the host and the chip
// map, lowers the worst slack.
TEST(RuveHostPlace, AnalyserSeesAMovedAtom) {
    MSG_CAPTURE capture;
    PLACED p;
    place_netlist(6, import_text(pipeline_blif(300, 6), 6), &p);
    if (HasFatalFailure()) return;
    auto analyse = [&p]() {
        p.env->init_tdc_utility(nullptr, false, false, true, false, false, false);
        p.env->get_tdc_utility()->analyze(false);
        return p.env->get_tdc_utility()->get_legacy_figure_of_merit();
    };
    const int before = analyse();
    TDC_UTILITY* utility = p.env->get_tdc_utility();
    CDB_ATOM_NODE* worst = nullptr;
    int worst_slack = 0;
    for (CDB_ATOM_NODE* n : *p.compile->get_netlist()) {
        if (!n->is_lcell()) continue;
        for (const CDB_ATOM_ITERM* t : n->get_input_terms()) {
            if (!t || !t->get_source() || !t->get_source()->get_my_node()->is_lcell()) continue;
            const int slack = utility->get_slack_of_connection(n, t->get_port_type(), t->get_unordered_index());
            if (!worst || slack < worst_slack) {
                worst = n;
                worst_slack = slack;
            }
        }
    }
    ASSERT_NE(worst, nullptr);
    EXPECT_EQ(worst_slack, before);
    // The LAB corner farthest from the atom's neighbours.
    std::vector<std::pair<int, int>> neighbours;
    for (const CDB_ATOM_ITERM* t : worst->get_input_terms()) {
        int x, y;
        if (t && t->get_source() && TDC_DELAY_MODEL::get_atom_xy(t->get_source()->get_my_node(), &x, &y))
            neighbours.emplace_back(x, y);
    }
    for (const CDB_ATOM_OTERM* o : worst->get_output_terms()) {
        for (const CDB_ATOM_ITERM* f = o ? o->get_first_fanout() : nullptr; f; f = f->get_next_fanout()) {
            int x, y;
            if (TDC_DELAY_MODEL::get_atom_xy(f->get_my_node(), &x, &y)) neighbours.emplace_back(x, y);
        }
    }
    const int g = p.grid;
    std::pair<int, int> corner;
    long best = -1;
    for (const std::pair<int, int>& c : {std::make_pair(1, 1), std::make_pair(1, g - 2), std::make_pair(g - 2, 1),
                                         std::make_pair(g - 2, g - 2)}) {
        long distance = 0;
        for (const auto& nb : neighbours) distance += std::abs(nb.first - c.first) + std::abs(nb.second - c.second);
        if (distance > best) {
            best = distance;
            corner = c;
        }
    }
    DKSM_PLACE_INFO* grid = DMGR_UTILITY::get_current_device()->get_place_info();
    ASSERT_EQ(grid->get_block_kind(corner.first, corner.second), DEV_BLOCK_LAB);
    const int sub = p.placer->get_sub_location_of(worst->get_id());
    const int gid = static_cast<int>(grid->get_global_id(0, corner.first, corner.second, sub));
    worst->set_location_index(gid);
    RUVE_EXPERT* expert = dynamic_cast<RUVE_EXPERT*>(p.env->get_fsyn_expert());
    expert->set_atoms_preferred_location(worst->get_id(), corner.first, corner.second, sub, gid);
    RUVE_LOC loc;
    ASSERT_TRUE(expert->get_fsyn_api()->get_fsyn_chip_map()->get_node_location(worst->get_id(), &loc));
    EXPECT_EQ(std::make_pair(loc.x_loc, loc.y_loc), corner);
    EXPECT_LT(analyse(), before);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// Pins on the pad slot nearest their logic cell (a pin without one on the
// first free slot of the ring), a clock buffer nearest its pin, RAM and MAC
// atoms on their slots, a black box on a pad slot.
TEST(RuveHostPlace, PadRamAndDspAtoms) {
    MSG_CAPTURE capture;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist(new CDB_ATOM_NETLIST());
    CDB_ATOM_NETLIST* nl = netlist.get();
    auto make = [nl](const char* class_name, const std::string& name, DB_OUTPUT_PORT_TYPE out) {
        return ruve_test::add_atom(nl, CDB_ATOM_NODE::create_by_class_name(class_name), name, out);
    };
    CDB_ATOM_NODE* in = make("CDB_ATOM_PIN", "in", DB_PIN_OUT);
    CDB_ATOM_NODE* clk = make("CDB_ATOM_PIN", "clk", DB_PIN_OUT);
    CDB_ATOM_NODE* buffer = make("CDB_ATOM_CLKBUF", "clkbuf", DB_CLKBUF_OUT);
    CDB_ATOM_NODE* lut = make_comb(nl, 12, "lut");
    CDB_ATOM_NODE* reg = ruve_test::make_ff(nl, 12, "reg");
    CDB_ATOM_NODE* out = make("CDB_ATOM_PIN", "out", DB_PIN_OUT);
    CDB_ATOM_NODE* ram = make("CDB_ATOM_POMA_EC", "ram", DB_RAM_DATA_OUT_A);
    CDB_ATOM_NODE* mult = make("CDB_ATOM_MAC_MULT", "mult", DB_DATA_OUT);
    CDB_ATOM_NODE* mac_out = make("CDB_ATOM_MAC_OUT", "mac_out", DB_DATA_OUT);
    CDB_ATOM_NODE* box = make("CDB_ATOM_BLACK_BOX", "box", DB_DATA_OUT);
    connect(in, DB_PIN_OUT, lut, DB_DATA_A);
    connect(clk, DB_PIN_OUT, buffer, DB_CLKBUF_IN);
    connect(buffer, DB_CLKBUF_OUT, reg, DB_CLOCK);
    connect(lut, DB_COMB_OUT, reg, DB_REGIN);
    connect(reg, DB_REG_OUT, out, DB_IO_DATAIN);
    PLACED p;
    place_netlist(12, std::move(netlist), &p);
    if (HasFatalFailure()) return;
    DKSM_PLACE_INFO* grid = DMGR_UTILITY::get_current_device()->get_place_info();
    DEV_DIE_INFO* die = DMGR_UTILITY::get_current_device()->get_die_info();
    auto where = [die](const CDB_ATOM_NODE* n) {
        DEV_LOCATION loc;
        EXPECT_TRUE(die->get_location_of_gid(static_cast<DEV_GID>(n->get_location_index()), &loc)) << n->get_id();
        return std::make_tuple(loc[DEV_LOCATION_X], loc[DEV_LOCATION_Y], loc[DEV_LOCATION_SUB_LOC]);
    };
    auto element = [&](const CDB_ATOM_NODE* n) {
        const auto loc = where(n);
        return grid->get_element_type(std::get<0>(loc), std::get<1>(loc), std::get<2>(loc));
    };
    for (const CDB_ATOM_NODE* n : {in, clk, buffer, out, box}) EXPECT_EQ(element(n), DEV_ELEMENT_IO_PAD);
    EXPECT_GE(element(ram), DEV_ELEMENT_RAM_SMALL);
    EXPECT_LE(element(ram), DEV_ELEMENT_RAM_LARGE);
    EXPECT_EQ(element(mult), DEV_ELEMENT_MAC_MULT);
    EXPECT_EQ(element(mac_out), DEV_ELEMENT_MAC_OUT);
    // The nearest I/O location of a cell at (x, y) is min(x, y, nx - 1 - x,
    // ny - 1 - y) away.
    const auto cell = where(lut);
    const int cx = std::get<0>(cell), cy = std::get<1>(cell), g = p.grid;
    const int nearest = std::min(std::min(cx, cy), std::min(g - 1 - cx, g - 1 - cy));
    for (const CDB_ATOM_NODE* pin : {in, out}) {
        const auto loc = where(pin);
        EXPECT_EQ(std::abs(std::get<0>(loc) - cx) + std::abs(std::get<1>(loc) - cy), nearest) << pin->get_id();
    }
    // The clock pin (no logic cell) took the second pad of the first ring
    // location; its buffer the next location.
    EXPECT_EQ(where(clk), std::make_tuple(1, 0, 1));
    EXPECT_EQ(where(buffer), std::make_tuple(2, 0, 0));
    EXPECT_EQ(p.placer->get_num_placed_atoms(), 10);
    check_placement(12, p);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// The RAM atoms of one logical memory share one slot, of the smallest
// element type whose block holds the memory; another memory takes a slot of
// its own; the grid is sized by memories.
TEST(RuveHostPlace, RamSlicesOfOneMemoryShareASlot) {
    MSG_CAPTURE capture;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist(new CDB_ATOM_NETLIST());
    CDB_ATOM_NETLIST* nl = netlist.get();
    HDB_NAME_MGR* names = hdb_get_current_name_mgr();
    // Four slices of a 16 x 4 memory (64 bits: a small block), two of a
    // 1024 x 8 memory (8192 bits: a medium block in family 12).
    auto slice = [&](const std::string& memory, int k, int width, int depth) {
        CDB_ATOM_NODE* ram = ruve_test::add_atom(nl, CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_POMA_EC"),
                                                 memory + "_" + std::to_string(k), DB_RAM_DATA_OUT_A);
        CDB_ATOM_RAM* r = dynamic_cast<CDB_ATOM_RAM*>(ram);
        EXPECT_NE(r, nullptr);
        if (!r) return ram;
        r->set_logical_name(names->get_or_create_name(memory));
        r->set_logical_width(width, CDB_RAM_PORT_A);
        r->set_logical_depth(depth, CDB_RAM_PORT_A);
        return ram;
    };
    std::vector<CDB_ATOM_NODE*> small, medium;
    for (int k = 0; k < 4; ++k) small.push_back(slice("rom", k, 4, 16));
    for (int k = 0; k < 2; ++k) medium.push_back(slice("table", k, 8, 1024));
    CDB_ATOM_NODE* in = ruve_test::add_atom(nl, CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_PIN"), "in", DB_PIN_OUT);
    CDB_ATOM_NODE* lut = make_comb(nl, 12, "lut");
    connect(in, DB_PIN_OUT, lut, DB_DATA_A);
    PLACED p;
    place_netlist(12, std::move(netlist), &p);
    if (HasFatalFailure()) return;
    DKSM_PLACE_INFO* grid = DMGR_UTILITY::get_current_device()->get_place_info();
    DEV_DIE_INFO* die = DMGR_UTILITY::get_current_device()->get_die_info();
    auto element = [&](const CDB_ATOM_NODE* n) {
        DEV_LOCATION loc;
        EXPECT_TRUE(die->get_location_of_gid(static_cast<DEV_GID>(n->get_location_index()), &loc)) << n->get_id();
        return grid->get_element_type(loc[DEV_LOCATION_X], loc[DEV_LOCATION_Y], loc[DEV_LOCATION_SUB_LOC]);
    };
    for (const CDB_ATOM_NODE* n : small) {
        EXPECT_EQ(n->get_location_index(), small[0]->get_location_index());
        EXPECT_EQ(element(n), DEV_ELEMENT_RAM_SMALL);
    }
    for (const CDB_ATOM_NODE* n : medium) {
        EXPECT_EQ(n->get_location_index(), medium[0]->get_location_index());
        EXPECT_EQ(element(n), DEV_ELEMENT_RAM_MEDIUM);
    }
    EXPECT_NE(small[0]->get_location_index(), medium[0]->get_location_index());

    // After the placement the incremental step puts a new slice of a placed
    // memory on that memory's slot; a slice of a memory without a slot
    // stays unplaced.
    ASSERT_TRUE(p.env->is_host_placement_armed());
    CDB_ATOM_NODE* late = slice("rom", 4, 4, 16);
    CDB_ATOM_NODE* lone = slice("fresh", 0, 4, 16);
    ASSERT_EQ(late->get_location_index(), -1);
    p.env->run_incremental_placement_step(false, false, 1.0f, false, false, false, false);
    EXPECT_EQ(late->get_location_index(), small[0]->get_location_index());
    EXPECT_EQ(lone->get_location_index(), -1);
    EXPECT_TRUE(capture.internal_errors().empty());
}

namespace {

// The logic-to-RAM map's counts of free small, medium and large blocks.
std::vector<int> ram_counts(const ruve_ram_map_test::SCOPED_RAM_MAP_UTIL& map) {
    return {map->get_ram_count(0), map->get_ram_count(1), map->get_ram_count(2)};
}

}  // namespace

// The logic-to-RAM map counts the blocks the placer gives: on every family
// with RAM blocks, memories take, in order, the block types the map's count
// takes for their bits (a memory spills to a larger type when its own is
// full); the map's recount of the placed netlist leaves free the blocks the
// placer left free (RAMs without a logical memory each a memory of its
// own), also when the memories spill until one block type alone is left;
// and the last memory, which no free block holds, is the one the map does
// not count, before or after the recount, and the placer refuses.  A change of the placer's choice,
// of the map's count of a new memory or of its recount of the memories in
// the netlist alone fails here.
TEST(RuveHostPlace, RamMapCountsTheBlocksThePlacerGives) {
    const int side = 16;
    struct MEMORY {
        const char* name;  // "" for a RAM without a logical memory
        int slices, width;
        int depth;         // in medium blocks when negative
    };
    struct CASE {
        const char* what;
        int blocks[3];  // small, medium, large
        std::vector<MEMORY> memories;
    } cases[] = {
        {"spills", {1, 1, 2},
         {{"m_small", 4, 4, 128},   // 512 bits: the small block
          {"m_spill", 2, 2, 64},    // no small block left: the medium one
          {"m_last", 1, 1, 2},      // no small or medium block left: a large one
          {"m_large", 1, 4, -1},    // four medium blocks: the other large one
          {"m_none", 1, 1, 2}}},    // nothing left
        {"sizes", {3, 3, 3},
         {{"m_small", 4, 4, 128},   // a small block
          {"", 1, 1, 16},           // a small block
          {"", 1, 2, -1},           // twice a medium block: a large one
          {"m_medium", 1, 1, -1},   // a medium block
          {"m_large", 2, 2, -2},    // four medium blocks: a large one
          {"m_none", 1, 5, -1}}},   // more bits than any block holds
        // Memories of more than one type spill until one block type alone is
        // left: a recount that gives up at a full type, instead of going on
        // to the larger ones, leaves nothing free where the placer left the
        // large blocks.
        {"one type left", {1, 1, 3},
         {{"m_small", 2, 4, 128},   // the small block
          {"m_spill", 1, 1, 16},    // no small block left: the medium one
          {"m_medium", 1, 1, -1},   // no medium block left: a large one
          {"m_none", 1, 5, -1}}},   // two large blocks left, none holds it
        {"large blocks only", {0, 0, 3},
         {{"m_small", 1, 1, 16},    // a large block
          {"", 1, 1, -1},           // a large block
          {"m_none", 1, 5, -1}}},   // one large block left, it does not hold it
    };
    for (int family : {6, 12, 13, 38, 39, 43, 45, 46}) {
        const long long medium = dev_ram_block_bits(family, DEV_ELEMENT_RAM_MEDIUM);
        for (const CASE& c : cases) {
            SCOPED_TRACE("family " + std::to_string(family) + ", " + c.what);
            MSG_CAPTURE capture;
            const int count = static_cast<int>(c.memories.size());
            auto depth = [&](const MEMORY& m) { return static_cast<int>(m.depth < 0 ? -m.depth * medium : m.depth); };
            auto bits = [&](const MEMORY& m) { return static_cast<long long>(m.width) * depth(m); };
            // The blocks the map's count takes for the memories in turn.
            std::vector<int> counted;
            {
                RUVE_HOST_COMPILE empty(family, nullptr, side);
                ASSERT_TRUE(ruve_ram_map_test::set_ram_slots(c.blocks[0], c.blocks[1], c.blocks[2], true));
                RUVE_API* api = ruve_test::api_of(empty.create_env());
                ASSERT_NE(api, nullptr);
                ruve_ram_map_test::SCOPED_RAM_MAP_UTIL map(api);
                ASSERT_NE(map.util, nullptr);
                map->initialize();
                EXPECT_EQ(ram_counts(map), (std::vector<int>{c.blocks[0], c.blocks[1], c.blocks[2]}));
                for (const MEMORY& m : c.memories) {
                    const int type = map->map_memory(bits(m));
                    counted.push_back(type < 0 ? DEV_ELEMENT_INVALID : DEV_ELEMENT_RAM_SMALL + type);
                }
            }
            ASSERT_EQ(counted.back(), DEV_ELEMENT_INVALID);
            // The placer's blocks for the same memories: all but the last
            // placed, then with the last the placement refused.
            for (const bool with_last : {false, true}) {
                std::unique_ptr<CDB_ATOM_NETLIST> netlist(new CDB_ATOM_NETLIST());
                CDB_ATOM_NETLIST* nl = netlist.get();
                std::vector<std::vector<CDB_ATOM_NODE*>> slices(static_cast<size_t>(count));
                for (int i = 0; i < count - (with_last ? 0 : 1); ++i) {
                    const MEMORY& m = c.memories[static_cast<size_t>(i)];
                    for (int k = 0; k < m.slices; ++k) {
                        CDB_ATOM_NODE* ram = ruve_test::add_atom(
                            nl, CDB_ATOM_NODE::create_node(family, CDB_ATOM_BASIC_RAM),
                            "rb|" + std::to_string(i) + "_" + std::to_string(k), DB_RAM_DATA_OUT_A);
                        CDB_ATOM_RAM* r = dynamic_cast<CDB_ATOM_RAM*>(ram);
                        ASSERT_NE(r, nullptr);
                        if (*m.name) r->set_logical_name(hdb_get_current_name_mgr()->get_or_create_name(m.name));
                        r->set_logical_width(m.width, CDB_RAM_PORT_A);
                        r->set_logical_depth(depth(m), CDB_RAM_PORT_A);
                        slices[static_cast<size_t>(i)].push_back(ram);
                    }
                }
                CDB_ATOM_NODE* in =
                    ruve_test::add_atom(nl, CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_PIN"), "in", DB_PIN_OUT);
                connect(in, DB_PIN_OUT, make_comb(nl, family, "lut"), DB_DATA_A);
                RUVE_HOST_PLACER placer(family, nl);
                std::string error;
                ASSERT_TRUE(placer.pack(nullptr, &error)) << error;
                RUVE_HOST_COMPILE compile(family, netlist.release(), side);
                ASSERT_TRUE(ruve_ram_map_test::set_ram_slots(c.blocks[0], c.blocks[1], c.blocks[2], true));
                RUVE_HOST_ENV* env = compile.create_env();
                if (with_last) {
                    EXPECT_FALSE(placer.place(&error));
                    EXPECT_EQ(error, "placement: no RAM slot left for atom " +
                                         std::to_string(slices.back()[0]->get_id()) + " (" +
                                         std::to_string(bits(c.memories.back())) + " bits) on the 16 x 16 grid");
                    continue;
                }
                ASSERT_TRUE(placer.place(&error)) << error;
                ASSERT_TRUE(placer.hand_over(env, &error)) << error;
                DKSM_PLACE_INFO* grid = DMGR_UTILITY::get_current_device()->get_place_info();
                DEV_DIE_INFO* die = DMGR_UTILITY::get_current_device()->get_die_info();
                std::vector<int> left(c.blocks, c.blocks + 3);
                for (int i = 0; i + 1 < count; ++i) {
                    SCOPED_TRACE("memory " + std::to_string(i));
                    const std::vector<CDB_ATOM_NODE*>& memory = slices[static_cast<size_t>(i)];
                    for (const CDB_ATOM_NODE* slice : memory)
                        EXPECT_EQ(slice->get_location_index(), memory[0]->get_location_index()) << "one block a memory";
                    DEV_LOCATION loc;
                    ASSERT_TRUE(die->get_location_of_gid(static_cast<DEV_GID>(memory[0]->get_location_index()), &loc));
                    const int type =
                        grid->get_element_type(loc[DEV_LOCATION_X], loc[DEV_LOCATION_Y], loc[DEV_LOCATION_SUB_LOC]);
                    ASSERT_EQ(type, counted[static_cast<size_t>(i)]);
                    --left[static_cast<size_t>(type - DEV_ELEMENT_RAM_SMALL)];
                }
                // The map's recount of the placed memories: the blocks left.
                RUVE_API* api = ruve_test::api_of(env);
                ASSERT_NE(api, nullptr);
                ruve_ram_map_test::SCOPED_RAM_MAP_UTIL map(api);
                ASSERT_NE(map.util, nullptr);
                map->initialize();
                EXPECT_EQ(ram_counts(map), left);
                // The recounted map takes no block for the memory the placer
                // refuses.
                EXPECT_EQ(map->block_type_for(bits(c.memories.back())), -1);
            }
            EXPECT_TRUE(capture.internal_errors().empty());
        }
    }
}

// The grid is sized by the blocks the memories take: 15 memories of a
// medium block each on family 12 do not fit the 16 x 16 grid, whose 28 RAM
// slots are 14 small and 14 medium blocks, and the message names the way
// out; the 17 x 17 grid holds them, and the sized grid is that one.
TEST(RuveHostPlace, GridIsSizedByTheBlocksTheMemoriesTake) {
    MSG_CAPTURE capture;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist(new CDB_ATOM_NETLIST());
    CDB_ATOM_NETLIST* nl = netlist.get();
    CDB_ATOM_NODE* last = nullptr;
    for (int i = 0; i < 15; ++i) {
        last = ruve_test::add_atom(nl, CDB_ATOM_NODE::create_node(12, CDB_ATOM_BASIC_RAM), "gs|" + std::to_string(i),
                                   DB_RAM_DATA_OUT_A);
        CDB_ATOM_RAM* r = dynamic_cast<CDB_ATOM_RAM*>(last);
        ASSERT_NE(r, nullptr);
        r->set_logical_name(hdb_get_current_name_mgr()->get_or_create_name("gs|memory" + std::to_string(i)));
        r->set_logical_width(1, CDB_RAM_PORT_A);
        r->set_logical_depth(8192, CDB_RAM_PORT_A);
    }
    CDB_ATOM_NODE* in = ruve_test::add_atom(nl, CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_PIN"), "in", DB_PIN_OUT);
    connect(in, DB_PIN_OUT, make_comb(nl, 12, "lut"), DB_DATA_A);
    RUVE_HOST_PLACER placer(12, nl);
    std::string error;
    ASSERT_TRUE(placer.pack(nullptr, &error)) << error;
    EXPECT_EQ(placer.size_grid(16, &error), 0);
    EXPECT_EQ(error, "placement: no RAM block left for atom " + std::to_string(last->get_id()) +
                         " (8192 bits): the 16 x 16 grid has 14 small, 14 medium and 0 large RAM blocks for 15 "
                         "memories: give --grid 17 or more");
    EXPECT_EQ(placer.size_grid(17, &error), 17);
    EXPECT_EQ(placer.size_grid(0, &error), 17);
    PLACED p;
    place_netlist(12, std::move(netlist), &p);
    if (HasFatalFailure()) return;
    EXPECT_EQ(p.grid, 17);
    EXPECT_TRUE(capture.internal_errors().empty());
}

namespace {

// While the post-clustering flow runs, the engine rebuilds its chip map from
// the clusters alone; the stand-in's incremental step of that flow gives a
// pin and an atom the engine added the place they had (other steps do not),
// and leaves the clustered atoms where the rebuild put them.
TEST(RuveHostPlace, PostClusteringStepKeepsLocationsOutsideClusters) {
    PLACED p;
    place_netlist(51, import_text(".model m\n.inputs a b clk\n.outputs y\n.names a b n\n11 1\n.latch n y re clk 0\n.end\n", 51),
                  &p);
    ASSERT_NE(p.env, nullptr);
    RUVE_EXPERT* expert = dynamic_cast<RUVE_EXPERT*>(p.env->get_fsyn_expert());
    ASSERT_NE(expert, nullptr);
    RUVE_API* api = expert->get_fsyn_api();
    CDB_ATOM_NETLIST* netlist = p.compile->get_netlist();
    CDB_ATOM_NODE* pin = nullptr;
    CDB_ATOM_NODE* cell = nullptr;
    for (CDB_ATOM_NODE* node : *netlist) {
        if (!pin && dynamic_cast<CDB_ATOM_PIN*>(node)) pin = node;
        if (!cell && node->is_ksm_lcell()) cell = node;
    }
    ASSERT_TRUE(pin && cell);
    RUVE_LOC pin_location;
    ASSERT_TRUE(api->get_fsyn_chip_map()->get_node_location(pin->get_id(), &pin_location));
    // The engine places a new atom before it hands it over.
    CDB_ATOM_NODE* added = ruve_test::make_comb(nullptr, 51, "added");
    RUVE_LOC there;
    there.x_loc = 2;
    there.y_loc = 3;
    api->get_fsyn_chip_map()->set_node_location(added->get_id(), there);
    p.env->add_atom(added, false);

    MSG_CAPTURE capture;
    api->download_cluster_information_onto_chip_map();
    RUVE_LOC clustered;
    ASSERT_TRUE(api->get_fsyn_chip_map()->get_node_location(cell->get_id(), &clustered));
    RUVE_LOC location;
    EXPECT_FALSE(api->get_fsyn_chip_map()->get_node_location(pin->get_id(), &location));
    p.env->run_incremental_placement_step(false, false, 1.0f, false, false, false, false);
    EXPECT_FALSE(api->get_fsyn_chip_map()->get_node_location(pin->get_id(), &location));
    EXPECT_FALSE(api->get_fsyn_chip_map()->get_node_location(added->get_id(), &location));
    p.env->run_incremental_placement_step(false, false, 1.0f, false, false, false, true);
    ASSERT_TRUE(api->get_fsyn_chip_map()->get_node_location(pin->get_id(), &location));
    EXPECT_EQ(location.x_loc, pin_location.x_loc);
    EXPECT_EQ(location.y_loc, pin_location.y_loc);
    ASSERT_TRUE(api->get_fsyn_chip_map()->get_node_location(added->get_id(), &location));
    EXPECT_EQ(location.x_loc, 2);
    EXPECT_EQ(location.y_loc, 3);
    ASSERT_TRUE(api->get_fsyn_chip_map()->get_node_location(cell->get_id(), &location));
    EXPECT_EQ(location.x_loc, clustered.x_loc);
    EXPECT_EQ(location.y_loc, clustered.y_loc);
    EXPECT_TRUE(capture.internal_errors().empty());
}

}  // namespace

namespace {

// A placement a test gives on a 30 x 30 family-6 device, written as the
// placer's hand-over writes one: each atom's location index the global id
// of its slot, its chip-map location the slot's, then the device grid and
// the kept locations (which arm the incremental placement).  LAB columns of
// that grid: every x but 3, 10, 17, 24 (RAM) and 8, 19 (DSP); the serpentine
// order rises in x = 1, 4, 6, 9, 12, ... and falls in x = 2, 5, 7, 11, 13, ...
struct GIVEN_PLACEMENT {
    std::unique_ptr<RUVE_HOST_COMPILE> compile;
    RUVE_HOST_ENV* env = nullptr;
    RUVE_EXPERT* expert = nullptr;
    RUVE_CHIP_MAP* chip_map = nullptr;
    DKSM_PLACE_INFO* grid = nullptr;

    void build(std::unique_ptr<CDB_ATOM_NETLIST> netlist) {
        compile.reset(new RUVE_HOST_COMPILE(6, netlist.release(), 30));
        env = compile->create_env();
        expert = dynamic_cast<RUVE_EXPERT*>(env->get_fsyn_expert());
        ASSERT_NE(expert, nullptr);
        env->use_device_grid();
        RUVE_API* api = expert->get_fsyn_api();
        if (!api->get_fsyn_chip_map() || api->get_fsyn_chip_map()->get_width() != 30) api->init_chip_map(0);
        chip_map = api->get_fsyn_chip_map();
        grid = DMGR_UTILITY::get_current_device()->get_place_info();
    }
    int gid(int x, int y, int sub) const { return static_cast<int>(grid->get_global_id(0, x, y, sub)); }
    void put(CDB_ATOM_NODE* atom, int x, int y, int sub) const {
        atom->set_location_index(gid(x, y, sub));
        expert->set_atoms_preferred_location(atom->get_id(), x, y, sub, gid(x, y, sub));
    }
    void arm() const { env->keep_atom_locations(); }
    // A copy the engine makes: the chip map's location first, then the atom
    // handed over (sub -2: no chip-map location).
    CDB_ATOM_NODE* copy(CDB_ATOM_NODE* of, DB_OUTPUT_PORT_TYPE port, int x, int y, int sub) const {
        CDB_ATOM_NODE* atom = env->duplicate_atom(of, port, 0, 0, 0);
        if (sub >= -1) expert->set_atoms_preferred_location(atom->get_id(), x, y, sub, -1);
        env->add_atom(atom, false);
        return atom;
    }
    // A step asked to place, not the flow's closing one; its status.
    int step(bool do_icp = true, bool end_of_flow = false) const {
        return env->run_incremental_placement_step(do_icp, false, 1.0f, end_of_flow, false, false, false).m_values[0];
    }
    // (x, y, sub) of the atom's location index; all -1 when it has none.
    std::tuple<int, int, int> host(const CDB_ATOM_NODE* atom) const {
        DEV_LOCATION loc;
        if (atom->get_location_index() < 0 ||
            !DMGR_UTILITY::get_current_device()->get_die_info()->get_location_of_gid(
                static_cast<DEV_GID>(atom->get_location_index()), &loc))
            return std::make_tuple(-1, -1, -1);
        return std::make_tuple(loc[DEV_LOCATION_X], loc[DEV_LOCATION_Y], loc[DEV_LOCATION_SUB_LOC]);
    }
    std::tuple<int, int, int, int> on_chip_map(const CDB_ATOM_NODE* atom) const {
        int x = -1, y = -1, sub = -1, saved = -1;
        expert->get_atoms_preferred_location(atom->get_id(), &x, &y, &sub, &saved);
        return std::make_tuple(x, y, sub, saved);
    }
};

}  // namespace

// The incremental step after a test-given placement: a copy lands on its
// chip-map slot when free and of its kind, else on the first free slot of
// its kind in that LAB, else in the nearest LAB with room (ties in the
// serpentine order); an (x, y) without a LAB counts as full.  The location
// index is the slot's global id, and the chip map gets the placement back.
// LAB (12, 5) holds LUTs on sub-locations 0 and 2 and a register on 1; a
// full LAB has all 16 LUT slots taken, (11, 5) is full in one row.
TEST(RuveHostPlace, IncrementalStepPlacesCopiesOnFreeSlots) {
    physopt_test::SCOPED_TEMP_CWD cwd;
    const struct {
        const char* name;
        int x, y, sub;  // the copy's chip-map location
        bool full;      // (12, 5) and (11, 5) full of LUTs
        std::tuple<int, int, int> expected;
    } cases[] = {
        {"free sub-location", 12, 5, 6, false, std::make_tuple(12, 5, 6)},
        {"sub-location taken", 12, 5, 2, false, std::make_tuple(12, 5, 4)},
        {"register sub-location", 12, 5, 3, false, std::make_tuple(12, 5, 4)},
        {"sub-location -1", 12, 5, -1, false, std::make_tuple(12, 5, 4)},
        {"full LAB: nearest, rising column first", 12, 5, 4, true, std::make_tuple(12, 4, 0)},
        {"RAM column: nearest LAB, serpentine tie", 10, 5, 0, false, std::make_tuple(9, 5, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MSG_CAPTURE capture;
        std::unique_ptr<CDB_ATOM_NETLIST> netlist(new CDB_ATOM_NETLIST());
        std::vector<CDB_ATOM_NODE*> luts;
        for (int i = 0; i < (c.full ? 32 : 2); ++i) luts.push_back(make_comb(netlist.get(), 6, "l" + std::to_string(i)));
        CDB_ATOM_NODE* reg = ruve_test::make_ff(netlist.get(), 6, "r");
        connect(luts[0], DB_COMB_OUT, reg, DB_REGIN);
        GIVEN_PLACEMENT g;
        g.build(std::move(netlist));
        if (HasFatalFailure()) return;
        // LUT slot j of a LAB is sub-location 4 (j / 2) + 2 (j % 2).
        for (size_t i = 0; i < luts.size(); ++i) {
            const int j = static_cast<int>(i % 16);
            g.put(luts[i], i < 16 ? 12 : 11, 5, 4 * (j / 2) + 2 * (j % 2));
        }
        g.put(reg, 12, 5, 1);
        g.arm();
        CDB_ATOM_NODE* copy = g.copy(luts[0], DB_COMB_OUT, c.x, c.y, c.sub);
        const auto before = g.host(luts[1]);
        g.step();
        EXPECT_EQ(g.host(copy), c.expected);
        const int x = std::get<0>(c.expected), y = std::get<1>(c.expected), sub = std::get<2>(c.expected);
        EXPECT_EQ(copy->get_location_index(), g.gid(x, y, sub));
        EXPECT_EQ(g.on_chip_map(copy), std::make_tuple(x, y, sub, g.gid(x, y, sub)));
        // Placed atoms stay; a second step changes nothing.
        EXPECT_EQ(g.host(luts[1]), before);
        EXPECT_EQ(g.host(reg), std::make_tuple(12, 5, 1));
        g.step();
        EXPECT_EQ(g.host(copy), c.expected);
        EXPECT_EQ(g.env->m_icp_calls.size(), 2u);
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

// On a device whose LUT slots are all taken a LUT copy keeps no slot (the
// search for room finds none), while a register copy still lands on its
// chip-map slot; once a LUT is deleted, the next step moves the waiting copy
// to the one slot that frees, however far.
TEST(RuveHostPlace, IncrementalStepOnADeviceFullOfLuts) {
    physopt_test::SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist(new CDB_ATOM_NETLIST());
    CDB_ATOM_NODE* reg = ruve_test::make_ff(netlist.get(), 6, "r");
    // 16 LUTs for each of the 22 x 28 LABs.
    std::vector<CDB_ATOM_NODE*> luts;
    for (int i = 0; i < 16 * 22 * 28; ++i) luts.push_back(make_comb(netlist.get(), 6, "l" + std::to_string(i)));
    GIVEN_PLACEMENT g;
    g.build(std::move(netlist));
    if (HasFatalFailure()) return;
    // Every LUT slot of every LAB (LUT slot j is sub-location 4 (j / 2) + 2 (j % 2)).
    size_t next = 0;
    for (int x = 1; x < g.grid->get_width() - 1; ++x)
        for (int y = 1; y < g.grid->get_height() - 1; ++y) {
            if (g.grid->get_block_kind(x, y) != DEV_BLOCK_LAB) continue;
            for (int j = 0; j < 16 && next < luts.size(); ++j) g.put(luts[next++], x, y, 4 * (j / 2) + 2 * (j % 2));
        }
    ASSERT_EQ(next, luts.size());
    ASSERT_EQ(g.host(luts.back()), std::make_tuple(28, 28, 30));
    g.put(reg, 12, 5, 1);
    g.arm();
    CDB_ATOM_NODE* lut_copy = g.copy(luts[0], DB_COMB_OUT, 12, 5, 0);
    CDB_ATOM_NODE* reg_copy = g.copy(reg, DB_REG_OUT, 12, 5, 3);
    // A step asked to place fails while the copy has no slot, but for the
    // flow's closing step (the job checks its result) and a step that only
    // times; each attempts the copy again.  A step that fails stops at the
    // LUT copy (the lower id): the register copy gets its slot from the
    // first step that does not fail, and keeps it.
    const struct {
        bool do_icp, end_of_flow;
        int status;
        bool reg_copy_placed;
    } steps[] = {{true, false, 0, false}, {true, true, 1, true}, {false, false, 1, true}, {true, false, 0, true}};
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.do_icp ? "placing" : "timing") + (s.end_of_flow ? ", closing" : ""));
        EXPECT_EQ(g.step(s.do_icp, s.end_of_flow), s.status);
        EXPECT_EQ(lut_copy->get_location_index(), -1);
        if (s.reg_copy_placed)
            EXPECT_EQ(g.host(reg_copy), std::make_tuple(12, 5, 3));
        else
            EXPECT_EQ(reg_copy->get_location_index(), -1);
        EXPECT_EQ(g.host(reg), std::make_tuple(12, 5, 1));
    }
    // The result does not fit the grid, and the message names the grid the
    // sizing picks for it (617 clusters at the placement's fill: 772 LABs),
    // not the exact fit (31).
    std::string why;
    int side = -1;
    EXPECT_FALSE(ruve_host_check_placed_result(6, g.compile->get_netlist(), "the compile", &why, &side));
    EXPECT_EQ(why, "the compile grew the design to 617 LABs, the 30 x 30 grid has 616: give --grid 35 or more");
    EXPECT_EQ(side, 35);
    // The last LUT (the far corner of the grid) leaves: the waiting copy goes there.
    const auto freed = g.host(luts.back());
    g.env->remove_atom(luts.back());
    EXPECT_EQ(g.step(), 1);
    EXPECT_EQ(g.host(lut_copy), freed);
    EXPECT_TRUE(ruve_host_check_placed_result(6, g.compile->get_netlist(), "the compile", &why));
    EXPECT_TRUE(capture.internal_errors().empty());
}

// A LAB takes a cell by the packing's rule, LAB lines included: LAB (12, 5)
// holds six LUTs (one per ALE) whose 36 inputs come from 36 registers in
// other LABs, all its lines.  A cell the chip map puts there stays when its
// drivers already have a line or are in the LAB, and goes to the nearest
// LAB otherwise ((11, 5), first of the LABs one away).  A placed netlist
// with a cell not yet placed packs into a small share of its grid: a larger
// grid would not help, and the message names the cell, no grid.
TEST(RuveHostPlace, IncrementalStepKeepsTheLabLines) {
    physopt_test::SCOPED_TEMP_CWD cwd;
    const struct {
        const char* name;
        std::vector<int> drivers;  // registers 0 .. 35 on lines, 36 not; -1: the first LUT of the LAB
        bool stays;
    } cases[] = {
        {"drivers on lines", {0, 7, 35}, true},
        {"a driver inside the LAB", {-1, 3}, true},
        {"a 37th driver", {0, 36}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MSG_CAPTURE capture;
        std::unique_ptr<CDB_ATOM_NETLIST> netlist(new CDB_ATOM_NETLIST());
        std::vector<CDB_ATOM_NODE*> regs, luts;
        for (int i = 0; i < 37; ++i) regs.push_back(ruve_test::make_ff(netlist.get(), 6, "r" + std::to_string(i)));
        const DB_INPUT_PORT_TYPE data[6] = {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D, DB_DATA_E, DB_DATA_F};
        for (int i = 0; i < 6; ++i) {
            luts.push_back(make_comb(netlist.get(), 6, "l" + std::to_string(i)));
            for (int k = 0; k < 6; ++k) connect(regs[static_cast<size_t>(6 * i + k)], DB_REG_OUT, luts.back(), data[k]);
        }
        CDB_ATOM_NODE* cell = make_comb(netlist.get(), 6, "cell");
        for (size_t k = 0; k < c.drivers.size(); ++k) {
            if (c.drivers[k] < 0)
                connect(luts[0], DB_COMB_OUT, cell, data[k]);
            else
                connect(regs[static_cast<size_t>(c.drivers[k])], DB_REG_OUT, cell, data[k]);
        }
        GIVEN_PLACEMENT g;
        g.build(std::move(netlist));
        if (HasFatalFailure()) return;
        // LUT slot 2k (sub-location 4k): one LUT per ALE; the registers in
        // the register slots of (13, 5), (14, 5) and (15, 5).
        for (int i = 0; i < 6; ++i) g.put(luts[static_cast<size_t>(i)], 12, 5, 4 * i);
        for (int i = 0; i < 37; ++i) {
            const int k = i % 16;
            g.put(regs[static_cast<size_t>(i)], 13 + i / 16, 5, 4 * (k / 2) + (k % 2 ? 3 : 1));
        }
        g.expert->set_atoms_preferred_location(cell->get_id(), 12, 5, 24, -1);
        g.arm();
        std::string why;
        int side = -1;
        EXPECT_FALSE(ruve_host_check_placed_result(6, g.compile->get_netlist(), "the compile", &why, &side));
        EXPECT_EQ(why, "the compile left 1 logic cell without a slot on the 30 x 30 grid, which holds the design (the "
                       "design packs into 3 of its 616 LABs): the first is atom " +
                           std::to_string(cell->get_id()) + " \"cell\"");
        EXPECT_EQ(side, 0);
        EXPECT_EQ(g.step(), 1);
        if (c.stays)
            EXPECT_EQ(g.host(cell), std::make_tuple(12, 5, 24));
        else
            EXPECT_EQ(g.host(cell), std::make_tuple(11, 5, 0));
        EXPECT_TRUE(ruve_host_check_placed_result(6, g.compile->get_netlist(), "the compile", &why));
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

// A register the chip map gives sub-location -1 leaves the slot paired with
// its LUT when the LAB has another, and takes it when that is the only one;
// a deleted atom's slot is free again; an atom without a chip-map location
// keeps none; before a placement a step only records the call.
TEST(RuveHostPlace, IncrementalStepRegistersDeletionsAndRecords) {
    physopt_test::SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    for (bool only_paired_slot_free : {false, true}) {
        SCOPED_TRACE(only_paired_slot_free ? "only the paired slot free" : "other register slots free");
        std::unique_ptr<CDB_ATOM_NETLIST> netlist(new CDB_ATOM_NETLIST());
        CDB_ATOM_NODE* lut = make_comb(netlist.get(), 6, "l");
        CDB_ATOM_NODE* reg = ruve_test::make_ff(netlist.get(), 6, "r");
        connect(lut, DB_COMB_OUT, reg, DB_REGIN);
        std::vector<CDB_ATOM_NODE*> others;
        for (int i = 0; i < (only_paired_slot_free ? 15 : 1); ++i)
            others.push_back(ruve_test::make_ff(netlist.get(), 6, "o" + std::to_string(i)));
        GIVEN_PLACEMENT g;
        g.build(std::move(netlist));
        if (HasFatalFailure()) return;
        g.put(lut, 12, 5, 0);
        g.put(reg, 12, 5, 1);
        // Register sub-locations 4k + 1 and 4k + 3 but 1: the first others.
        for (size_t i = 0; i < others.size(); ++i) {
            const int k = static_cast<int>(i) + 1;  // register slot k of 16
            g.put(others[i], 12, 5, 4 * (k / 2) + (k % 2 ? 3 : 1));
        }
        g.arm();
        g.expert->set_atoms_preferred_location(reg->get_id(), 12, 5, -1, -1);
        g.step();
        EXPECT_EQ(g.host(reg), std::make_tuple(12, 5, only_paired_slot_free ? 1 : 5));
        EXPECT_EQ(g.host(lut), std::make_tuple(12, 5, 0));
        EXPECT_EQ(std::get<2>(g.on_chip_map(reg)), std::get<2>(g.host(reg)));
    }

    // Deletion and atoms without a chip-map location.
    std::unique_ptr<CDB_ATOM_NETLIST> netlist(new CDB_ATOM_NETLIST());
    CDB_ATOM_NODE* a = make_comb(netlist.get(), 6, "a");
    CDB_ATOM_NODE* b = make_comb(netlist.get(), 6, "b");
    GIVEN_PLACEMENT g;
    g.build(std::move(netlist));
    if (HasFatalFailure()) return;
    g.put(a, 12, 5, 0);
    g.put(b, 12, 5, 2);
    g.arm();
    g.env->remove_atom(b);
    CDB_ATOM_NODE* copy = g.copy(a, DB_COMB_OUT, 12, 5, 2);
    CDB_ATOM_NODE* unmapped = g.copy(a, DB_COMB_OUT, 0, 0, -2);
    g.step();
    EXPECT_EQ(g.host(copy), std::make_tuple(12, 5, 2));
    EXPECT_EQ(unmapped->get_location_index(), -1);
    int x = 0, y = 0, sub = 0, saved = 0;
    EXPECT_FALSE(g.expert->get_atoms_preferred_location(unmapped->get_id(), &x, &y, &sub, &saved));

    // Without a placement handed over the step places nothing.
    std::unique_ptr<CDB_ATOM_NETLIST> plain(new CDB_ATOM_NETLIST());
    CDB_ATOM_NODE* c = make_comb(plain.get(), 6, "c");
    RUVE_HOST_COMPILE compile(6, plain.release(), 30);
    RUVE_HOST_ENV* env = compile.create_env();
    RUVE_EXPERT* expert = dynamic_cast<RUVE_EXPERT*>(env->get_fsyn_expert());
    ASSERT_NE(expert, nullptr);
    expert->get_fsyn_api()->init_chip_map(0);
    env->keep_atom_locations();
    EXPECT_FALSE(env->is_host_placement_armed());
    CDB_ATOM_NODE* d = env->duplicate_atom(c, DB_COMB_OUT, 0, 0, 0);
    expert->set_atoms_preferred_location(d->get_id(), 2, 5, 0, -1);
    env->add_atom(d, false);
    env->run_incremental_placement_step(true, false, 1.0f, false, false, false, false);
    EXPECT_EQ(d->get_location_index(), -1);
    EXPECT_EQ(env->m_icp_calls.size(), 1u);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// The LUTs of the LAB of the first LUT in node-list order, at (*lx, *ly),
// and a copy of each added with that LAB as its preferred location.
void copy_luts_of_first_lab(const PLACED& p, RUVE_EXPERT* expert, int* lx, int* ly, std::vector<CDB_ATOM_NODE*>* luts,
                            std::vector<CDB_ATOM_NODE*>* copies) {
    *lx = *ly = -1;
    for (CDB_ATOM_NODE* n : *p.compile->get_netlist()) {
        if (!n->is_lcell_comb()) continue;
        int x, y;
        ASSERT_TRUE(TDC_DELAY_MODEL::get_atom_xy(n, &x, &y));
        if (*lx < 0) *lx = x, *ly = y;
        if (x == *lx && y == *ly) luts->push_back(n);
    }
    for (CDB_ATOM_NODE* lut : *luts) {
        CDB_ATOM_NODE* copy = p.env->duplicate_atom(lut, DB_COMB_OUT, 0, 0, 0);
        expert->set_atoms_preferred_location(copy->get_id(), *lx, *ly, -1, -1);
        p.env->add_atom(copy, false);
        copies->push_back(copy);
    }
}

// Copies of six-input LUTs sent to a full-ish LAB of family 6 take only
// LUT slots whose ALE partner keeps the pair within the eight shared
// data-input sources, as the packing does; the others spill.
TEST(RuveHostPlace, IncrementalStepKeepsTheAleSourceLimit) {
    physopt_test::SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    PLACED p;
    place_netlist(6, import_text(pipeline_blif(300, 6), 6), &p);
    if (HasFatalFailure()) return;
    RUVE_EXPERT* expert = dynamic_cast<RUVE_EXPERT*>(p.env->get_fsyn_expert());
    ASSERT_NE(expert, nullptr);
    RUVE_CHIP_MAP* chip_map = expert->get_fsyn_api()->get_fsyn_chip_map();
    std::vector<CDB_ATOM_NODE*> luts, copies;
    int lx = -1, ly = -1;
    copy_luts_of_first_lab(p, expert, &lx, &ly, &luts, &copies);
    if (HasFatalFailure()) return;
    ASSERT_LT(luts.size(), 16u);  // free LUT slots in the LAB
    p.env->run_incremental_placement_step(false, false, 1.0f, false, false, false, false);
    int spilled = 0;
    for (CDB_ATOM_NODE* copy : copies) {
        int x, y;
        ASSERT_TRUE(TDC_DELAY_MODEL::get_atom_xy(copy, &x, &y));
        spilled += x != lx || y != ly;
    }
    EXPECT_GT(spilled, 0);
    for (CDB_ATOM_NODE* n : *p.compile->get_netlist()) {
        if (!n->is_lcell_comb()) continue;
        const int partner = chip_map->get_node_id_of_lut_in_same_ale(n->get_id());
        if (partner < 0) continue;
        std::vector<const CDB_ATOM_OTERM*> sources;
        cdb_add_data_input_sources(n, 6, &sources);
        cdb_add_data_input_sources(p.env->get_atom_from_int_id(partner), 6, &sources);
        EXPECT_LE(sources.size(), 8u) << "LUT " << n->get_id() << " and " << partner;
    }
    EXPECT_TRUE(capture.internal_errors().empty());
}

// After the compile's placement: copies of every LUT of a LAB, given their
// original's LAB, fill its free LUT slots with the global ids the placer
// gives, then spill to the nearest LABs; the chip map and the analyser see
// them.  The worst connection's sink moved by the chip map alone to a far
// LAB is moved by the next step, whose analysis reports the worse slack.
TEST(RuveHostPlace, IncrementalStepAfterTheCompilesPlacement) {
    physopt_test::SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    PLACED p;
    // LUTs of three inputs: any two keep within the ALE's eight shared
    // sources, so every free LUT slot takes a copy.
    place_netlist(6, import_text(pipeline_blif(300, 3), 6), &p);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(p.env->is_host_placement_armed());
    RUVE_EXPERT* expert = dynamic_cast<RUVE_EXPERT*>(p.env->get_fsyn_expert());
    DKSM_PLACE_INFO* grid = DMGR_UTILITY::get_current_device()->get_place_info();
    DEV_DIE_INFO* die = DMGR_UTILITY::get_current_device()->get_die_info();
    const TDC_DELAY_MODEL model = TDC_DELAY_MODEL::for_family(6);
    std::vector<CDB_ATOM_NODE*> luts, copies;
    int lx = -1, ly = -1;
    copy_luts_of_first_lab(p, expert, &lx, &ly, &luts, &copies);
    if (HasFatalFailure()) return;
    ASSERT_GT(luts.size(), 8u);
    const int free_slots = 16 - static_cast<int>(luts.size());
    p.env->run_incremental_placement_step(false, false, 1.0f, false, false, false, false);
    // One logic cell per slot.
    std::set<int> gids;
    for (CDB_ATOM_NODE* n : *p.compile->get_netlist()) {
        if (n->get_location_index() >= 0 && n->is_lcell()) {
            EXPECT_TRUE(gids.insert(n->get_location_index()).second);
        }
    }
    int last_distance = 0;
    for (size_t i = 0; i < copies.size(); ++i) {
        const CDB_ATOM_NODE* copy = copies[i];
        DEV_LOCATION loc;
        ASSERT_TRUE(die->get_location_of_gid(static_cast<DEV_GID>(copy->get_location_index()), &loc)) << i;
        const int x = loc[DEV_LOCATION_X], y = loc[DEV_LOCATION_Y], z = loc[DEV_LOCATION_SUB_LOC];
        EXPECT_EQ(z % 2, 0) << i;  // a LUT sub-location
        EXPECT_EQ(copy->get_location_index(), static_cast<int>(grid->get_global_id(0, x, y, z)));
        // Spilled copies go to LABs ever farther as the near ones fill.
        const int distance = std::abs(x - lx) + std::abs(y - ly);
        if (static_cast<int>(i) < free_slots) {
            EXPECT_EQ(distance, 0) << i;
        } else {
            EXPECT_GE(distance, std::max(1, last_distance)) << i;
            last_distance = distance;
        }
        int ex, ey, esub, egid;
        EXPECT_TRUE(expert->get_atoms_preferred_location(copy->get_id(), &ex, &ey, &esub, &egid));
        EXPECT_EQ(std::make_tuple(ex, ey, esub, egid), std::make_tuple(x, y, z, copy->get_location_index()));
        for (const CDB_ATOM_ITERM* t : copy->get_input_terms()) {
            int sx, sy;
            if (t && t->get_source() && TDC_DELAY_MODEL::get_atom_xy(t->get_source()->get_my_node(), &sx, &sy)) {
                EXPECT_EQ(model.get_interconnect_delay(t), PLDM::get_delay(6, sx, sy, x, y));
            }
        }
    }

    // A sink moved far away by the chip map alone.
    p.env->init_tdc_utility(nullptr, false, false, true, false, false, false);
    p.env->get_tdc_utility()->analyze(false);
    const int before = p.env->get_tdc_utility()->get_legacy_figure_of_merit();
    CDB_ATOM_NODE* sink = nullptr;
    const CDB_ATOM_NODE* source = nullptr;
    int worst = 0;
    for (CDB_ATOM_NODE* n : *p.compile->get_netlist()) {
        if (!n->is_lcell_comb()) continue;
        for (const CDB_ATOM_ITERM* t : n->get_input_terms()) {
            if (!t || !t->get_source() || !t->get_source()->get_my_node()->is_lcell()) continue;
            const int slack =
                p.env->get_tdc_utility()->get_slack_of_connection(n, t->get_port_type(), t->get_unordered_index());
            if (!sink || slack < worst) sink = n, source = t->get_source()->get_my_node(), worst = slack;
        }
    }
    ASSERT_NE(sink, nullptr);
    int sx, sy;
    ASSERT_TRUE(TDC_DELAY_MODEL::get_atom_xy(source, &sx, &sy));
    // The corner LAB farthest from the source of the worst connection.
    const int far_x = sx < p.grid / 2 ? p.grid - 2 : 1, far_y = sy < p.grid / 2 ? p.grid - 2 : 1;
    expert->set_atoms_preferred_location(sink->get_id(), far_x, far_y, -1, -1);
    p.env->run_incremental_placement_step(false, false, 1.0f, false, false, false, false);
    int nx, ny;
    ASSERT_TRUE(TDC_DELAY_MODEL::get_atom_xy(sink, &nx, &ny));
    EXPECT_LE(std::abs(nx - far_x) + std::abs(ny - far_y), 1);
    EXPECT_LT(p.env->get_tdc_utility()->get_legacy_figure_of_merit(), before);
    EXPECT_TRUE(capture.internal_errors().empty());
}
