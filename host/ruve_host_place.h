// The stand-in fitter's placer: a deterministic placement of an atom netlist
// onto the current device, in four steps.
//
//   pack       from the netlist and the family alone (no device needed):
//              logic cells go into LAB clusters in a depth-first post-order
//              of the combinational fanin cones (primary outputs' cones first,
//              then each register after its cone, both in node-list order,
//              inputs in port order; cells not reached follow in node-list
//              order).  A cluster takes the family's LUT and register
//              sub-locations (table in ruve_host_lab.h), at most 36
//              distinct drivers from outside the cluster of its
//              combinational cells' inputs (its LAB lines), carry chains in
//              consecutive LUT sub-locations, and only atoms of one
//              location-constraint rectangle.  A cell goes into the newest
//              of the last 8 clusters opened for its rectangle that takes
//              it, else into a new one.  A register whose data input a LUT
//              drives takes a register sub-location paired with that LUT, in
//              whichever cluster the LUT is; registers left in clusters
//              without LUTs then move to free register slots of the nearest
//              clusters with LUTs.  So the packing fills the LAB slots that
//              get_logic_capacity reports to the engine.
//   size       the smallest square grid, at least the family's first part's
//              larger side, whose LAB locations hold the clusters at a fill of
//              at most 80 %, whose pad slots hold the pins, clock buffers and
//              other pad atoms, whose RAM blocks hold the memories (each
//              logical memory, or RAM atom without one, a block by the
//              device's rule dev_ram_block_type_for, as place gives them)
//              and whose DSP slots hold the MAC atoms; or a fixed size,
//              which must hold them all.
//   place      onto the current device: clusters in serpentine order of the
//              LAB columns (constrained clusters first, each on the first free
//              LAB location inside its rectangle; the others spread evenly
//              over the first free locations that hold them at 80 % fill, so
//              that free LABs lie among them for the cells the engine adds),
//              pins on the free pad slot
//              nearest the first logic cell they connect to, clock buffers
//              nearest their driver, RAM atoms on the first free block of
//              the type that rule gives their memory (the rule by which the
//              engine's logic-to-RAM map counts the blocks its memories
//              take), MAC atoms on their slots, other
//              pad atoms on the first free pad slots.  Every placed atom gets
//              the global id of its slot as its location index; all others
//              get -1.  On failure nothing is written.
//   hand over  to the engine of a host environment: the environment answers
//              from the device grid, the API gets a chip map (and a cluster
//              map) when it has none, every placed atom's location and every
//              logic cell's cluster go through the expert's host entries.
//
// Everything is ordered by node-list position, atom id and port; the work is
// O(N log N) in the atoms.
#pragma once

#include <memory>
#include <string>
#include <vector>

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class RUVE_CHIP_MAP;
class RUVE_ENV;
class RUVE_HOST_ENV;

class RUVE_HOST_PLACER {
public:
    // The netlist stays the caller's; it must not change between the steps.
    RUVE_HOST_PLACER(int family, CDB_ATOM_NETLIST* netlist);
    ~RUVE_HOST_PLACER();
    RUVE_HOST_PLACER(const RUVE_HOST_PLACER&) = delete;
    RUVE_HOST_PLACER& operator=(const RUVE_HOST_PLACER&) = delete;

    // Families with a cluster layout: 6, 12, 13, 27, 38, 39, 43, 45, 46, 51.
    static bool is_family_supported(int family);
    // The smallest grid side of a family: the larger side of its first part
    // (0 for a family without a layout or parts).
    static int get_minimum_grid_size(int family);
    // The device's logic capacity as the engine asks for it, by the WYSIWYG
    // type of the family's LUT cell or register: the LUT (or register)
    // sub-locations of every LAB location of an nx x ny grid (registers held
    // in the LUT cell count as LUTs).  -1 for another element kind and for a
    // family without a layout.
    static long get_logic_capacity(int family, int nx, int ny, int element_kind);

    // Packs the logic cells; `constraints` (may be null) answers the atoms'
    // location-constraint rectangles.  False, with `error`, for a family
    // without a layout.
    bool pack(RUVE_ENV* constraints, std::string* error);
    // The grid side: the smallest that holds the netlist (fixed_size 0), or
    // fixed_size when it holds it.  0, with `error` naming what does not fit,
    // otherwise (also for a fixed size outside 4 .. 4096).
    int size_grid(int fixed_size, std::string* error);
    // Places onto the current device (any grid the device has).  False, with
    // `error`, and no atom changed, when something does not fit.
    bool place(std::string* error);
    // Hands the placement to the environment's engine (see above).  False,
    // with `error`, before a successful place.
    bool hand_over(RUVE_HOST_ENV* env, std::string* error);
    // pack (constraints from `env`), place and hand over on the environment's
    // current device.
    bool run(RUVE_HOST_ENV* env, std::string* error);

    // ---- Results ----
    int get_num_clusters() const;
    // After pack: the smallest square grid side above `side` that holds the
    // netlist as size_grid sizes it (the clusters at the placement's fill,
    // at least the family's smallest side), 0 when none up to the largest
    // does.  The grid a refusal or a note advises.
    int get_grid_to_hold(int side) const;
    // After pack: whether an nx x ny grid holds the netlist as size_grid
    // sizes it.
    bool holds_at_fill(int nx, int ny) const;
    // Distinct LAB locations holding a cluster after place.
    int get_labs_in_use() const;
    // Atoms with a location after place.
    long get_num_placed_atoms() const;
    // Cluster (fill order) and sub-location of a logic cell after pack; -1
    // for other atoms and unknown ids.
    int get_cluster_of(int atom_id) const;
    int get_sub_location_of(int atom_id) const;
    // LUT and register sub-locations per LAB and cells per ALE of the family
    // (0 for a family without a layout).
    int get_luts_per_lab() const;
    int get_registers_per_lab() const;
    int get_ale_size() const;

    // Sum over the netlist's nets (outputs with fanout) of the half-perimeter
    // of the placed driver's and sinks' locations on the current device;
    // atoms without a location do not count.
    static long long compute_wirelength(const CDB_ATOM_NETLIST& netlist);

private:
    struct IMPL;
    std::unique_ptr<IMPL> m_impl;
};

// The stand-in fitter's incremental placement, behind the host
// environment's incremental-placement step once a placement was handed over:
// it follows the engine's chip map with the placer's LAB slots.  Each call
// takes the LAB logic cells (LUT-type cells and registers) that have a
// chip-map location and either no host location (location index), a host
// LAB other than the chip map's (x, y), or chip-map sub-location -1; their
// old slots are freed first, then each is placed, in ascending atom id:
//   - in the chip map's LAB: on the chip map's sub-location when that slot is
//     free and of the atom's kind, else on the first free slot of its kind
//     (fill order of the family's layout); a register at sub-location -1
//     takes a slot not paired with the LUT it was paired with when the LAB
//     has one;
//   - a full LAB, or an (x, y) that is no LAB: the first free slot of the
//     kind in the nearest LAB that has one (Manhattan distance, ties in the
//     placer's serpentine order of the LABs).
// A LAB takes a cell by the packing's rule, RUVE_HOST_LAB's (ruve_host_lab.h):
// a free slot of the cell's kind, at most 36 distinct drivers from outside
// the LAB of its LUT-type cells' inputs (its LAB lines) once the cell is in,
// and for a LUT slot the two LUTs of its ALE within the family's shared limit
// of data-input sources.
// The atom gets the global id of its slot as its location index, as the
// placer gives placed atoms.  Atoms without a chip-map location, other atoms
// (pads, RAM and MAC blocks) and atoms that find no LAB to take them keep
// what they have; the call counts the logic cells left so.  Slots are taken from the netlist's location indices at each call,
// so a deleted atom's slot is free.  The work is one pass over the atoms
// (each held cell enters its LAB at the cost of its fanin) plus, per atom
// placed, a search whose every LAB asked costs the atom's fanin.
class RUVE_HOST_INCREMENTAL_PLACER {
public:
    explicit RUVE_HOST_INCREMENTAL_PLACER(int family);
    ~RUVE_HOST_INCREMENTAL_PLACER();
    RUVE_HOST_INCREMENTAL_PLACER(const RUVE_HOST_INCREMENTAL_PLACER&) = delete;
    RUVE_HOST_INCREMENTAL_PLACER& operator=(const RUVE_HOST_INCREMENTAL_PLACER&) = delete;

    struct PLACEMENT {
        CDB_ATOM_NODE* atom = nullptr;
        int x = -1;
        int y = -1;
        int sub = -1;
        int gid = -1;
    };
    // Places on the current device (see above) and writes the location
    // indices; `placed` gets the placements in ascending atom id.  Returns
    // the logic cells with a chip-map location that no LAB took (0 when
    // every one has its slot).  With `stop_at_unplaced` (a step that fails
    // when a cell finds no slot) the call ends at the first such cell: it
    // returns 1, and the cells after it keep what they have.  Nothing
    // happens (0) without a device, a chip map or a layout for the family.
    int place(CDB_ATOM_NETLIST* netlist, const RUVE_CHIP_MAP* chip_map, std::vector<PLACEMENT>* placed,
              bool stop_at_unplaced = false);

private:
    struct IMPL;
    std::unique_ptr<IMPL> m_impl;
};

// Whether every logic cell of a placed netlist has a location (index) on
// the current device.  False, with `error`, otherwise.  When the grid is the
// cause (the grid sizing would not pick it for the netlist: its clusters at
// the placement's fill, its pads or blocks do not fit), the message names
// the grid the sizing would pick above it, in *advised_side too: "<job>
// grew the design to <N> LABs, the <W> x <H> grid has <M>: give --grid <S>
// or more", or, when the netlist packs into the grid's LABs, "<job> left <K>
// logic cells without a slot on the <W> x <H> grid (the design packs into
// <N> of its <M> LABs): give --grid <S> or more".  Otherwise a larger grid
// would not help, *advised_side is 0 and the message names the cells: "<job>
// left <K> logic cells without a slot on the <W> x <H> grid, which holds the
// design (the design packs into <N> of its <M> LABs): the first is atom <id>
// "<name>"" (the lowest id).  The netlist is not changed.
bool ruve_host_check_placed_result(int family, CDB_ATOM_NETLIST* netlist, const char* job, std::string* error,
                                   int* advised_side = nullptr);

// The advice that ends a message of what does not fit, for the smallest
// side that holds the netlist (": give --grid S or more"); empty when none
// does (0).
std::string ruve_host_grid_advice(int side);

// The bits of the logical memory of a RAM atom (port A's width x depth), by
// which the device's rule gives the memory its block.
long long ruve_host_memory_bits(const CDB_ATOM_NODE* ram);
