// Placement model: the user's placement regions and the region map.
//
// A locked region is a fixed rectangle of LABs, a floating region is known
// only by the host's region id and size.  The region map builds one region
// object per distinct region at the start of a flow, counts the LUTs and
// registers each holds, and finds an atom's regions through a segment tree
// (during the late flow, by the atom's chip-map position) or an index by
// rectangle (in every other flow, by the atom's host constraint).
#pragma once

#include <map>
#include <memory>
#include <vector>

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class RUVE_API;
class RUVE_ENV;

// ---------------------------------------------------------------------------
// Region segment tree
// ---------------------------------------------------------------------------

// A rectangle of the plane (bounds inclusive) that region rectangles split
// into disjoint pieces.  A region id on a segment applies to every point of
// it, children included, so a point's regions are the ids on its path from
// the root.
class RUVE_REGION_SEGMENT {
public:
    // A leaf; a positive region id is also its first covering id.
    RUVE_REGION_SEGMENT(int x1, int y1, int x2, int y2, int region_id);
    ~RUVE_REGION_SEGMENT();
    RUVE_REGION_SEGMENT(const RUVE_REGION_SEGMENT&) = delete;
    RUVE_REGION_SEGMENT& operator=(const RUVE_REGION_SEGMENT&) = delete;

    // Appends a child leaf (a negative region id becomes 0).
    void addchild(int x1, int y1, int x2, int y2, int region_id);
    // Enters the region rectangle (xmin, ymin)-(xmax, ymax): the id goes on
    // every maximal segment it covers whole; leaves it covers in part split.
    void intersect(int xmin, int ymin, int xmax, int ymax, int region_id);
    // Appends the ids that apply to the point, root first.
    void identify(int x, int y, std::vector<int>& region_ids) const;
    std::vector<int> identify(int x, int y) const;
    // Trace (level 0) of the subtree, one blank of indent per level.
    void dump(int indent) const;

    const std::vector<std::unique_ptr<RUVE_REGION_SEGMENT>>& get_children() const { return m_children; }
    const std::vector<int>& get_region_ids() const { return m_region_ids; }
    // The id the segment was made with; -1 once it is split.
    int get_region_id() const { return m_region_id; }
    int get_x1() const { return m_x1; }
    int get_y1() const { return m_y1; }
    int get_x2() const { return m_x2; }
    int get_y2() const { return m_y2; }

private:
    std::vector<std::unique_ptr<RUVE_REGION_SEGMENT>> m_children;
    std::vector<int> m_region_ids;
    int m_x1;
    int m_y1;
    int m_x2;
    int m_y2;
    int m_region_id;
};

// ---------------------------------------------------------------------------
// Placement regions
// ---------------------------------------------------------------------------

// A placement region with its fill counters and capacity.
class RUVE_REGION {
public:
    virtual ~RUVE_REGION();
    // 0 for a locked region, 1 for a floating one.
    virtual int get_region_type() = 0;
    virtual bool operator==(RUVE_REGION& other) = 0;
    // LUT capacity of the region.
    virtual int compute_max_luts_in_region() = 0;
    virtual bool is_node_in_region(CDB_ATOM_NODE* node) = 0;
    // Trace (level 100) of the region and its counters.
    virtual void dump() = 0;

    // Counts the atom as a LUT (family 51, or a combinational cell) or as a
    // register; membership is not checked.
    void add_node_to_region(CDB_ATOM_NODE* node);
    void remove_node_from_region(CDB_ATOM_NODE* node);
    void clear_region();
    int get_num_luts() const { return m_num_luts; }
    int get_num_ffs() const { return m_num_ffs; }
    // LUT plus register capacity, computed on first use.
    int get_region_size();
    bool is_region_full() const { return false; }
    double get_fraction_of_luts_used() const;
    double get_fraction_of_ffs_used() const;

protected:
    RUVE_REGION(RUVE_ENV* env, RUVE_API* api);
    // Computes the capacity when it is unset.
    void ensure_capacity();
    // Stores the capacity in both capacity fields.
    void set_capacity(int capacity);
    // The counter lines shared by both dumps.
    void dump_counters();
    bool is_late_flow_running() const;

    int m_max_ffs;
    int m_max_luts;
    int m_num_ffs;
    int m_num_luts;
    RUVE_ENV* m_ruve_env;
    RUVE_API* m_fsyn_api;
    int m_luts_per_lab;
};

// A fixed rectangle of LABs (inclusive bounds, RUVE_OPEN while unset).
class RUVE_REGION_LOCKED : public RUVE_REGION {
public:
    RUVE_REGION_LOCKED(RUVE_ENV* env, RUVE_API* api);
    // Note the argument order.  Counters to 0, capacity unset.
    void set_region(int xmin, int xmax, int ymin, int ymax);
    // Computes and stores the capacity.
    int update_region_size();

    int get_region_type() override { return 0; }
    bool operator==(RUVE_REGION& other) override;
    // LUTs per LAB for every LAB element of the rectangle, clamped to the grid.
    int compute_max_luts_in_region() override;
    // During the late flow: a constrained atom placed inside the rectangle.
    // Otherwise: an atom whose constraint rectangle is this one.
    bool is_node_in_region(CDB_ATOM_NODE* node) override;
    void dump() override;

    int get_xmin() const { return m_xmin; }
    int get_xmax() const { return m_xmax; }
    int get_ymin() const { return m_ymin; }
    int get_ymax() const { return m_ymax; }

private:
    int m_xmin;
    int m_xmax;
    int m_ymin;
    int m_ymax;
};

// A region known by the host's region id and size.
class RUVE_REGION_FLOATING : public RUVE_REGION {
public:
    RUVE_REGION_FLOATING(RUVE_ENV* env, RUVE_API* api);
    // Counters to 0, the id stored, the capacity computed.
    void set_region(int region_id);

    int get_region_type() override { return 1; }
    bool operator==(RUVE_REGION& other) override;
    // The host's region size times LUTs per LAB.
    int compute_max_luts_in_region() override;
    // Whether the host puts the atom in this region.
    bool is_node_in_region(CDB_ATOM_NODE* node) override;
    void dump() override;

    int get_id() const { return m_region_id; }

private:
    int m_region_id;
};

// The key of a region rectangle, ordered by xmin, ymin, xmax, ymax.
struct RUVE_REGION_COORDINATES {
    int xmin;
    int ymin;
    int xmax;
    int ymax;
    bool operator<(const RUVE_REGION_COORDINATES& other) const;
};

// ---------------------------------------------------------------------------
// Region map
// ---------------------------------------------------------------------------

// The regions of the current flow.  Region ids start at 1 (the tree and the
// rectangle index hold them); region indexes start at 0 (positions in
// m_regions; the per-atom answers hold them).
class RUVE_REGION_MAP {
public:
    RUVE_REGION_MAP(RUVE_ENV* env, RUVE_API* api);
    ~RUVE_REGION_MAP();
    RUVE_REGION_MAP(const RUVE_REGION_MAP&) = delete;
    RUVE_REGION_MAP& operator=(const RUVE_REGION_MAP&) = delete;

    // Builds the regions of the netlist's atoms, in the order their first
    // atom is met (family 27 has none).
    void initialize(CDB_ATOM_NETLIST* netlist);
    // Takes ownership of the region; its id is the new number of regions.
    void add_region(RUVE_REGION* region, int xmin, int ymin, int xmax, int ymax);
    bool does_region_exist(RUVE_REGION* region);
    // Appends the indexes of the regions holding the atom.
    void get_regions_for_node_fast(CDB_ATOM_NODE* node, std::vector<int>& region_indexes);
    // Appends id - 1 for each candidate id whose region holds the atom.
    void check_and_add_regions(CDB_ATOM_NODE* node, std::vector<int>& candidate_ids,
                               std::vector<int>& region_indexes);
    // False for every atom.
    bool is_node_in_full_region(CDB_ATOM_NODE* node);
    // Counts the atom in (or out of) every region holding it.
    void add_node_to_regions(CDB_ATOM_NODE* node);
    void remove_node_from_regions(CDB_ATOM_NODE* node);
    // Recounts every region over the netlist.
    void set_regions(CDB_ATOM_NETLIST* netlist);
    // Counters of every region to 0.
    void empty_regions();
    // Deletes the regions; the tree and the rectangle index stay.
    void clear_all_regions();
    // Deletes the regions, the rectangle index and the tree.
    void free_region_map();
    void dump();

    std::vector<RUVE_REGION*>& get_regions() { return m_regions; }
    const RUVE_REGION_SEGMENT* get_root_segment() const { return m_root_segment.get(); }
    const std::map<RUVE_REGION_COORDINATES, std::vector<int>>& get_region_ids_by_coordinates() const {
        return m_region_ids_by_coordinates;
    }

private:
    void delete_regions();
    // Counts the atom in or out (`count`) of every region holding it, in order.
    void apply_to_regions_of_node(CDB_ATOM_NODE* node, void (RUVE_REGION::*count)(CDB_ATOM_NODE*));

    std::vector<RUVE_REGION*> m_regions;  // owned
    RUVE_ENV* m_ruve_env;
    RUVE_API* m_fsyn_api;
    std::unique_ptr<RUVE_REGION_SEGMENT> m_root_segment;
    std::map<RUVE_REGION_COORDINATES, std::vector<int>> m_region_ids_by_coordinates;
};
