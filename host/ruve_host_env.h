// The stand-in fitter's environment: RUVE_HOST_ENV implements every pure
// operation of RUVE_ENV over the suite's netlist database, with settable
// policies for tests (don't-touch per atom and operation, preserved nodes,
// constraints, regions, incremental-placement results, grid and device data)
// and recorders for the calls the engine makes (progress, change-table rows,
// early-netlist save steps, synchronisation and partition updates, ...).
//
// Atom bookkeeping is real: add_atom puts the atom into the netlist,
// remove_atom takes it out and frees it, duplicate_atom makes a copy of the
// same class with the same mask, bits and input connections.
//
// RUVE_HOST_SAVE_RESTORE_MGR is the host's stack of netlist snapshots; the
// environment creates one, installs it and deletes it.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <typeinfo>
#include <utility>
#include <vector>

#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_id_table.h"
#include "db/ruve/ruve_save_restore_mgr.h"

class RUVE_ALGORITHM_BASE;
class RUVE_EXPERT;
class RUVE_HOST_INCREMENTAL_PLACER;
class TDC_UTILITY;

// The host's snapshot stack: a new snapshot is numbered with its position.
class RUVE_HOST_SAVE_RESTORE_MGR : public RUVE_SAVE_RESTORE_MGR {
public:
    RUVE_SAVE_RESTORE_SNAPSHOT* push_new_snapshot() override;
};

// Registers the suite module "rimport" (entry
// "bpm_drl_get_active_boundary_port_manager") in the loader registry.  It is
// a base of RUVE_HOST_ENV placed before RUVE_ENV, so the module exists when
// the environment's constructor loads it.
class RUVE_HOST_MODULES {
public:
    RUVE_HOST_MODULES();
    static void register_modules();
};

// One change-table row (add_to_rdb_table).
struct RUVE_HOST_RDB_ROW {
    int atom_id = -1;
    int other_atom_id = -1;  // -1 when none
    RUVE_RDB_TABLE_ACTION_ENUM action = RUVE_RDB_TABLE_ACTION_NEW;
    int port = 0;
    bool operator==(const RUVE_HOST_RDB_ROW& o) const {
        return atom_id == o.atom_id && other_atom_id == o.other_atom_id && action == o.action && port == o.port;
    }
};

// The record of copy_oterm_timing_assignment calls: the (to, from) full
// paths of every call, in call order, read like a vector of path pairs.  The
// engine copies assignments for every register it moves, so a call keeps the
// two names and their paths are made when the record is first read; a name
// lives as long as its manager and never changes its path, so the paths
// read then are those of the call.  A null name reads as "".
class RUVE_HOST_TIMING_ASSIGNMENT_COPIES {
public:
    typedef std::pair<std::string, std::string> ENTRY;
    typedef std::vector<ENTRY>::const_iterator const_iterator;
    typedef const_iterator iterator;
    typedef ENTRY value_type;

    void add(const HDB_INSTANCE_NAME* to, const HDB_INSTANCE_NAME* from) { m_pending.emplace_back(to, from); }
    size_t size() const { return m_paths.size() + m_pending.size(); }
    bool empty() const { return m_paths.empty() && m_pending.empty(); }
    void clear() {
        m_paths.clear();
        m_pending.clear();
    }
    // Every record as paths.
    const std::vector<ENTRY>& paths() const;
    const ENTRY& operator[](size_t i) const { return paths()[i]; }
    const_iterator begin() const { return paths().begin(); }
    const_iterator end() const { return paths().end(); }
    friend bool operator==(const RUVE_HOST_TIMING_ASSIGNMENT_COPIES& a, const std::vector<ENTRY>& b) {
        return a.paths() == b;
    }
    friend bool operator!=(const RUVE_HOST_TIMING_ASSIGNMENT_COPIES& a, const std::vector<ENTRY>& b) {
        return !(a == b);
    }

private:
    mutable std::vector<ENTRY> m_paths;
    mutable std::vector<std::pair<const HDB_INSTANCE_NAME*, const HDB_INSTANCE_NAME*>> m_pending;
};

// Arguments of one incremental-placement step.
struct RUVE_HOST_ICP_CALL {
    bool do_icp = false;
    bool do_post_icp = false;
    float effort = 0.0f;
    bool end_of_flow = false;
    bool use_routing_estimate = false;
    bool reg_pack = false;
    bool post_clustering = false;
    // The numeric locale's name while the step ran (setlocale(LC_NUMERIC)).
    std::string numeric_locale;
};

// A location-constraint rectangle.
struct RUVE_HOST_BOX {
    int xmin = -1;
    int xmax = -1;
    int ymin = -1;
    int ymax = -1;
};

class RUVE_HOST_ENV : private RUVE_HOST_MODULES, public RUVE_ENV {
public:
    // Builds the environment over chip entry `chip_db_index` of the facade's
    // compile and installs a snapshot manager of its own.  Names the engine
    // makes lie below the netlist's own top level, else below `root_name`
    // ("": the facade's project name).
    RUVE_HOST_ENV(CMP_FACADE* cmp, int chip_db_index, const std::string& root_name = std::string());
    // Frees the expert (while the host's parts still exist), the snapshots'
    // states, the snapshot manager, the constant nodes' bookkeeping and the
    // delay-calculator utility.
    ~RUVE_HOST_ENV() override;

    // ---- RUVE_ENV pure operations, in slot order ----
    void init_tdc_utility(RUVE_TIMING* timing, bool f1, bool f2, bool f3, bool f4, bool f5, bool f6) override;
    void free_tdc_utility() override;
    std::string get_atom_name(int atom_id) override;
    CDB_ATOM_NODE* get_atom_from_int_id(int atom_id) override;
    int get_max_atom_id() override;
    void add_atom(CDB_ATOM_NODE* atom, bool flag) override;
    void remove_atom(CDB_ATOM_NODE* atom) override;
    CDB_ATOM_NODE* duplicate_atom(CDB_ATOM_NODE* atom, DB_OUTPUT_PORT_TYPE port, int a, int b, int c) override;
    void copy_atom_location_constraints(CDB_ATOM_NODE* from, CDB_ATOM_NODE* to, int a, int b) override;
    void clear_atom_constraints(CDB_ATOM_NODE* atom) override;
    bool is_fake_auto_device() override { return m_fake_auto_device; }
    int get_chip_width() override;
    int get_chip_height() override;
    int get_number_of_elements_on_device(int element_kind) override;
    int get_location_element(int x, int y, int z) override;
    void report_progress(int percent) override { m_progress.push_back(percent); }
    bool is_tdc_on() override { return m_tdc_on; }
    bool is_fast_fit_on() override { return m_fast_fit_on; }
    void host_reserved_27() override { record("host_reserved_27"); }
    void taint_all() override;
    void host_reserved_29() override {}
    // The host reads the engine's ids; it adds none.  The engine calls this
    // with an empty list after every edit: nothing to read then, and that
    // answer needs no stack frame.
    void get_taint_change_set(std::vector<int>& changed_atom_ids) override {
        if (!changed_atom_ids.empty()) take_changed_atoms(changed_atom_ids);
    }
    void host_reserved_31() override {}
    void force_timing_rebuild() override;
    bool is_reusing_post_fit_netlist() override { return m_reusing_post_fit_netlist; }
    void init_atom_modification_manager(TDC_UTILITY* utility) override;
    bool cannot_modify_atom(int atom_id, e_AMM_ATOM_MOD_OPS op) override;
    bool is_atom_change_allowed(int atom_id, e_AMM_ATOM_MOD_OPS op, int a, int* reason, int b, int c) override;
    bool is_oterm_change_allowed(CDB_ATOM_OTERM* oterm, e_AMM_ATOM_MOD_OPS op, int a, int b, int c, int d) override;
    void save_early_fsyn_netlist_step3() override { record("save_early_fsyn_netlist_step3"); }
    void save_early_fsyn_netlist_step2() override { record("save_early_fsyn_netlist_step2"); }
    bool is_fsyn_tune_enabled() override { return m_fsyn_tune_enabled; }
    void save_early_fsyn_netlist_step1() override { record("save_early_fsyn_netlist_step1"); }
    bool lcell_is_back_annotated(CDB_ATOM_NODE* atom) override;
    bool add_node_to_corralite_region(CDB_ATOM_NODE* atom, int region_id) override;
    int add_new_floating_autosized_cz_region(const std::string& name) override;
    int get_node_corralite_region(CDB_ATOM_NODE* atom) override;
    bool get_lcell_loc_constraint(CDB_ATOM_NODE* atom, int* xmin, int* xmax, int* ymin, int* ymax) override;
    bool merge_region_constraints(CDB_ATOM_NODE* kept, std::vector<CDB_ATOM_NODE*>& merged) override;
    int get_region_size(int region_id) override;
    bool is_node_preserved(CDB_ATOM_NODE* atom) override;
    // The stand-in has no cell inside a black box: a black-box output is
    // driven by the black box itself, its own atom type and output port.
    void get_blackbox_source(CDB_ATOM_OTERM* oterm, CDB_ATOM_TYPE* type, DB_OUTPUT_PORT_TYPE* usage) override;
    CDB_ATOM_NODE* get_constant_node(int partition_id) override;
    CDB_ATOM_NODE* get_partition_constant_node(int partition_id) override;
    void prepare_constant_node() override;
    RUVE_ICP_STEP_RESULT run_incremental_placement_step(bool do_icp, bool do_post_icp, float effort, bool end_of_flow,
                                                        bool use_routing_estimate, bool reg_pack,
                                                        bool post_clustering) override;
    float get_placer_approximate_delay(int x1, int y1, int x2, int y2, int drive_strength) override;
    void get_fsyn_progress_range(int* start, int* end) override;
    int get_oterm_drive_strength(CDB_ATOM_OTERM* oterm) override;
    void init_host_library() override { record("init_host_library"); }
    void sync_after_fsyn() override { record("sync_after_fsyn"); }
    int get_figure_of_merit() override;
    void update_partition_boundary_info() override { record("update_partition_boundary_info"); }
    void restore_state(int state_id) override;
    void add_to_rdb_table(CDB_ATOM_NODE* atom, CDB_ATOM_NODE* other, RUVE_RDB_TABLE_ACTION_ENUM action,
                          DB_OUTPUT_PORT_TYPE port) override;
    void clear_fsyn_rdb_table() override;
    void flush_fsyn_rdb_table() override { record("flush_fsyn_rdb_table"); }
    bool are_rams_compatible(int atom_id, int other_atom_id) override;
    int get_ram_block_capacity(int element_type, int atom_id) override;
    bool get_tolma_sync_flag() override { return m_tolma_sync_flag; }
    RUVE_PART_RECORD get_part() override;
    bool is_timing_netlist_valid() override { return m_timing_netlist_valid; }
    void copy_oterm_timing_assignment(HDB_INSTANCE_NAME* to, HDB_INSTANCE_NAME* from) override;
    int get_seed() override { return m_seed; }
    bool is_zeko_enabled() override { return m_zeko_enabled; }

    using RUVE_ENV::restore_state;

    // ---- Settable policies and device data (defaults let physical synthesis run) ----
    int m_seed = 1;
    // No real part was chosen (the overuse checks then answer false).
    bool m_fake_auto_device = false;
    bool m_zeko_enabled = false;
    bool m_tdc_on = true;
    bool m_fast_fit_on = false;
    bool m_reusing_post_fit_netlist = false;
    bool m_fsyn_tune_enabled = false;
    bool m_timing_netlist_valid = false;
    bool m_tolma_sync_flag = false;
    bool m_merge_region_constraints_result = true;
    int m_chip_width = 10;
    int m_chip_height = 10;
    int m_progress_start = 10;
    int m_progress_end = 60;
    // The part get_part reports: DEV_PART_INVALID means the current device's part.
    DEV_PART_ENUM m_part = DEV_PART_INVALID;
    // Element counts per element kind (a kind not listed answers -1).
    std::map<int, int> m_element_counts;  // set counts win over the grid-sized default
    // Element type per grid location (x, y, z); other locations inside the
    // grid answer m_default_location_element, outside -1.
    std::map<std::tuple<int, int, int>, int> m_location_elements;
    int m_default_location_element = 503;
    // Incremental placement: the status and the two host times returned.
    int m_icp_status = 1;
    int m_icp_time_1 = 0;
    int m_icp_time_2 = 0;
    // Steps with do_icp set fail (status 0) while this is set; the others
    // answer m_icp_status.
    bool m_fail_icp_steps = false;
    // Placing steps that failed for want of room (their algorithms were
    // undone), and what the one of the largest need needed (the grid it
    // advises, 0 when a larger grid would not help): the job names it.
    int m_steps_without_room = 0;
    int m_without_room_side = 0;
    std::string m_without_room_text;
    // The algorithm run the engine's expert is in now (null between runs
    // and while no expert exists; none is made for the question).
    RUVE_ALGORITHM_BASE* running_algorithm() const;
    // RAM block capacity per element type (others: 1) and incompatible RAM pairs.
    std::map<int, int> m_ram_block_capacity;
    std::set<std::pair<int, int>> m_incompatible_rams;

    // Don't-touch policies: protected (atom id, op) pairs with their two
    // reason words; forbidden (atom id, op) for cannot_modify_atom; protected
    // outputs by (atom id, port type, index, op).
    void protect_atom(int atom_id, e_AMM_ATOM_MOD_OPS op, int reason0 = 1, int reason1 = 0);
    void forbid_atom_modification(int atom_id, e_AMM_ATOM_MOD_OPS op) { m_cannot_modify.insert({atom_id, op}); }
    void protect_oterm(const CDB_ATOM_OTERM* oterm, e_AMM_ATOM_MOD_OPS op);
    // ---- Device answers (the placement calls use_device_grid) ----
    // From the call on, the grid size, the element type of a slot and the
    // element counts come from the current device (its placement grid; the
    // family's LUT-cell and register types count the placer's LAB slots of
    // their kind); entries in m_location_elements and m_element_counts still
    // win.  Before it, and without a device, the settable answers above stay.
    void use_device_grid() { m_use_device_grid = true; }
    bool is_using_device_grid() const { return m_use_device_grid; }
    // Only the element counts come from the current device's grid from this
    // call on: a compile whose device was sized for its netlist knows the
    // device's capacity before the placement (the early flows' overuse checks
    // read it), while the grid size and the slot types stay as above until
    // the placement calls use_device_grid.
    void count_elements_on_device_grid() { m_count_on_device_grid = true; }

    // Per-atom settings.
    void set_back_annotated(int atom_id, bool on);
    void set_preserved(int atom_id, bool on);
    void set_location_constraint(int atom_id, const RUVE_HOST_BOX& box) { m_constraints[atom_id] = box; }
    void set_region_of(int atom_id, int region_id) { m_region_of[atom_id] = region_id; }
    void set_region_size(int region_id, int size) { m_region_sizes[region_id] = size; }
    void set_drive_strength(const CDB_ATOM_OTERM* oterm, int strength);

    // ---- Placer estimate (get_placer_approximate_delay) ----
    // By default the family's distance model with the interconnect of the
    // delay model in force (PLDM::get_params_in_force), answered in seconds
    // through PLDM::ps_to_seconds.  A test may answer with parameters of its own
    // (still through ps_to_seconds, so the engine's conversion gives the
    // picoseconds back) or with a fixed raw answer in seconds; the last
    // setter called wins, and the reset returns to the default.
    void set_placer_delay_params(const PLDM_DELAY_PARAMS& params);
    void set_raw_placer_delay(float seconds);
    void reset_placer_delay();

    // ---- Recorders ----
    // Names of the calls recorded, in order (host_reserved_27, the early-netlist
    // save steps, sync_after_fsyn, init_host_library, the rdb table calls,
    // update_partition_boundary_info, taint_all, force_timing_rebuild,
    // init_atom_modification_manager, init/free_tdc_utility).
    std::vector<std::string> m_calls;
    std::vector<int> m_progress;
    // Every edit adds a row and a run adds tens of thousands: kept in blocks,
    // so that a row is never copied again as the table grows.
    std::deque<RUVE_HOST_RDB_ROW> m_rdb_rows;
    std::vector<RUVE_HOST_ICP_CALL> m_icp_calls;
    // Atom ids whose copies duplicate_atom refuses (answers null, changes nothing).
    std::set<int> m_refused_duplicates;
    // Flags of every init_tdc_utility call.
    std::vector<std::vector<bool>> m_tdc_init_flags;
    // Ids handed over by get_taint_change_set, in the order received.
    std::vector<int> m_taint_ids;
    // Keeps a non-empty list handed over by get_taint_change_set.
    void take_changed_atoms(const std::vector<int>& changed_atom_ids);
    // (to, from) full paths of copy_oterm_timing_assignment.
    RUVE_HOST_TIMING_ASSIGNMENT_COPIES m_timing_assignment_copies;
    // Set by taint_all and force_timing_rebuild; cleared by the next rebuild.
    bool m_full_rebuild_pending = true;
    // Number of atoms added / removed through the bookkeeping slots.
    int m_atoms_added = 0;
    int m_atoms_removed = 0;

    // Number of calls recorded under `name`.
    int count_calls(const std::string& name) const;

    // ---- Locations kept across the post-clustering flow ----
    // While the post-clustering flow runs, every timing refresh rebuilds the
    // engine's chip map from the clusters alone, so atoms outside every
    // cluster (pins, and the atoms the engine adds in that flow) would lose
    // the place they had.  Like a fitter that keeps placed atoms where they
    // are, the stand-in remembers the location of every atom when it hands a
    // placement over and of every atom the engine adds, and each incremental
    // step of that flow gives an atom the rebuild left without a location the
    // one remembered for it.
    // Remembers the chip-map location of every atom of the netlist.  Called
    // while the environment answers from the device grid (a placement was
    // handed over, by the placer or by a test alike), it also arms the
    // incremental placement: from then on every incremental step, whatever
    // its flags, places the logic cells the chip map puts elsewhere than
    // their host slot, or that have none, on the placer's slots
    // (RUVE_HOST_INCREMENTAL_PLACER), gives each its slot's global id as its
    // location index, writes the placement back into the chip map and keeps
    // it.  A step asked to place (do_icp) that is not the flow's
    // closing one (end_of_flow) fails (status 0) when a logic cell is left
    // without a slot, so that the engine goes back to the netlist it started
    // the algorithm from.  Before that a step places nothing.
    void keep_atom_locations();
    bool is_host_placement_armed() const { return m_host_placement != nullptr; }
    // Atoms without a chip-map location get their remembered one; returns how many.
    int restore_kept_atom_locations();
    TDC_UTILITY* get_tdc_utility() const { return m_tdc_utility; }
    RUVE_HOST_SAVE_RESTORE_MGR* get_snapshot_manager() const { return m_snapshot_manager.get(); }

private:
    void record(const std::string& name) { m_calls.push_back(name); }
    void forget_atom(int atom_id);
    CDB_ATOM_NODE* make_constant_node(int partition_id);

    typedef std::tuple<int, int, int, int> OTERM_OP_KEY;  // atom id, port type, index, op
    static OTERM_OP_KEY key_of(const CDB_ATOM_OTERM* oterm, int op);

    // Remembers the atom's chip-map location, when it has one.
    void keep_atom_location(const CDB_ATOM_NODE* atom);
    // The engine's chip map, when there is one.  The expert's engine class
    // is looked up once per expert object and kind (every atom the engine
    // adds asks), not with a cast per atom.
    RUVE_CHIP_MAP* engine_chip_map();
    const RUVE_EXPERT_INTERFACE* m_looked_up_expert = nullptr;
    const std::type_info* m_looked_up_expert_type = nullptr;
    RUVE_EXPERT* m_engine_expert = nullptr;

    // Places what the chip map moved or added (armed placement only);
    // returns how many atoms were placed, *unplaced the logic cells no LAB
    // took (with `stop_at_unplaced`, 1 at the first such cell, where the
    // placing ends).
    int place_incrementally(bool stop_at_unplaced, int* unplaced);
    std::unique_ptr<RUVE_HOST_INCREMENTAL_PLACER> m_host_placement;

    std::unique_ptr<RUVE_HOST_SAVE_RESTORE_MGR> m_snapshot_manager;
    // Remembered locations by atom id.
    RUVE_ID_TABLE<RUVE_LOC> m_kept_locations;
    TDC_UTILITY* m_tdc_utility = nullptr;  // owned
    std::map<std::pair<int, int>, std::pair<int, int>> m_protected_atoms;
    std::set<std::pair<int, int>> m_cannot_modify;
    std::set<OTERM_OP_KEY> m_protected_oterms;
    std::set<int> m_back_annotated;
    std::set<int> m_preserved;
    std::map<int, RUVE_HOST_BOX> m_constraints;
    std::map<int, int> m_region_of;
    std::map<int, int> m_region_sizes;
    int m_next_region_id = 1;
    std::map<std::tuple<int, int, int>, int> m_drive_strengths;
    enum PLACER_DELAY_SOURCE { PLACER_DELAY_FAMILY, PLACER_DELAY_PARAMS, PLACER_DELAY_RAW };
    PLACER_DELAY_SOURCE m_placer_delay_source = PLACER_DELAY_FAMILY;
    PLDM_DELAY_PARAMS m_placer_delay_params;
    float m_raw_placer_delay = 0.0f;
    // The parameters in force for the family's estimate, asked for once per
    // family and version of what is in force (PLDM::get_params_in_force_version)
    // instead of at every estimate.
    struct PARAMS_IN_FORCE {
        bool valid = false;
        unsigned long version = 0;
        int family = 0;
        PLDM_DELAY_PARAMS params;
    };
    PARAMS_IN_FORCE m_params_in_force;
    const PLDM_DELAY_PARAMS& placer_params_in_force(int family) {
        const PARAMS_IN_FORCE& kept = m_params_in_force;
        if (kept.valid && kept.version == PLDM::get_params_in_force_version() && kept.family == family)
            return kept.params;
        return ask_placer_params_in_force(family);
    }
    const PLDM_DELAY_PARAMS& ask_placer_params_in_force(int family);
    bool m_use_device_grid = false;
    bool m_count_on_device_grid = false;
    std::map<int, CDB_ATOM_NODE*> m_constant_nodes;  // partition -> constant driver (in the netlist)
};
