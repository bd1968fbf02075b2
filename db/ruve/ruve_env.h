// RUVE_ENV: the single boundary between the engine and the compiler that
// hosts it.
//
// The host derives a class from RUVE_ENV, implements its pure virtual
// operations (netlist bookkeeping, device geometry, placement regions, timing
// hooks, progress, netlist-state copies) and constructs one instance per
// compile from its compiler facade and the index of the chip-database entry to
// optimise.  The environment binds the facade, the chip entry, its atom
// netlist and both family codes; loads the boundary-port module "rimport";
// owns the expert (created lazily through the family factory); keeps the stack
// of numbered netlist states; and publishes itself in RUVE_ENV::s_env.
//
// The virtual operations are declared in their slot order (the destructor
// takes slots 0 and 1, every other operation the slot given in its comment).
// 61 of the 83 slots are pure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "suite/cdb/cdb.h"
#include "suite/dev/dev.h"
#include "suite/hdb/hdb.h"

class CMP_FACADE;
class BPM_BOUNDARY_PORT_MANAGER;
class RUVE_TIMING;
class RUVE_EXPERT_INTERFACE;
class RUVE_SAVE_RESTORE_MGR;
class TDC_UTILITY;

// The engine's state of one compile, kept across the engines the host builds
// for it (its timing measures and the compile's own each build one).  A
// compile starts where its state is made: every member starts at its start
// value in this one place, so that nothing an earlier compile of the process
// left reaches the next.  Each RUVE_ENV has one of its own; a host that
// builds several engines for one compile hands them one to share
// (RUVE_ENV::share_compile_state).
struct RUVE_COMPILE_STATE {
    // Set by the first failure of a viewer transport (ruve_zorvath_interface.h):
    // the transports made later in the compile start failed.
    bool viewer_lost = false;
    // The deadline of each transfer to the viewer's socket (and the
    // connect's limit), in milliseconds (at least 1), for the sockets opened
    // from then on; the engine's default (30 s, RUVE_ZV_DEFAULT_SEND_TIMEOUT_MS)
    // unless a test shortens it.
    int viewer_send_timeout_ms = 30000;
    // The memory-initialisation files the RAM mapping wrote in this compile:
    // the next one takes this number, so that a compile names its files as it
    // would alone, whatever compiles ran before it in the process.
    int ram_mif_files = 0;
    // Whether the first of those files made their folder ("db/"): it goes
    // again when the files the mapping did not keep were all it held.
    bool ram_mif_folder_made = false;
};

// Action code of a row of the host's change table (add_to_rdb_table).
enum RUVE_RDB_TABLE_ACTION_ENUM {
    RUVE_RDB_TABLE_ACTION_NEW = 0,
    RUVE_RDB_TABLE_ACTION_DELETED = 1,
    RUVE_RDB_TABLE_ACTION_MODIFIED = 2,
    RUVE_RDB_TABLE_ACTION_DUPLICATE = 3,
    RUVE_RDB_TABLE_ACTION_RETIMED = 4,
    RUVE_RDB_TABLE_ACTION_PIPELINE = 5,
    RUVE_RDB_TABLE_ACTION_MERGED = 6
};

// Kinds of modification passed to the host's don't-touch queries.  The values
// are the host's; the engine passes them through by number.
typedef int e_AMM_ATOM_MOD_OPS;
constexpr e_AMM_ATOM_MOD_OPS AMM_OP_FITTER_FSYN_REMOVE = 8;

// Result of one incremental-placement step of the host, returned by value:
// [0] status (1 = success), [1] and [2] not read by the engine, [3] first host
// time in seconds, [4] second host time in seconds.
struct RUVE_ICP_STEP_RESULT {
    int32_t m_values[5];
};

// The device part as the host reports it; its first word is the part code.
struct RUVE_PART_RECORD {
    DEV_PART_ENUM m_part;
};

class RUVE_ENV {
public:
    // Binds the facade, the chip entry `chip_db_index`, its atom netlist and
    // the family codes, loads the boundary-port module and sets s_env.
    RUVE_ENV(CMP_FACADE* cmp, int chip_db_index);
    RUVE_ENV(const RUVE_ENV&) = delete;
    RUVE_ENV& operator=(const RUVE_ENV&) = delete;

    // Slots 0, 1: deletes the expert if there is one, then clears s_env.
    virtual ~RUVE_ENV();

    // 2: builds the host's delay-calculator utility into `timing->m_tdc_utility`
    // (or leaves it null).
    virtual void init_tdc_utility(RUVE_TIMING* timing, bool f1, bool f2, bool f3, bool f4, bool f5, bool f6) = 0;
    // 3
    virtual CDB_ATOM_NETLIST* get_atom_netlist();
    // 4: the active boundary-port manager, null without partitions.
    virtual BPM_BOUNDARY_PORT_MANAGER* get_boundary_port_manager();
    // 5
    virtual CMP_FACADE* get_cmp();
    // 6: releases the delay-calculator utility (right before a rebuild).
    virtual void free_tdc_utility() = 0;
    // 7: printable name of an atom.
    virtual std::string get_atom_name(int atom_id) = 0;
    // 8: the atom with that id, null for unknown or deleted ids.
    virtual CDB_ATOM_NODE* get_atom_from_int_id(int atom_id) = 0;
    // 9: upper bound of atom ids (arrays indexed by id are sized from it + 1).
    virtual int get_max_atom_id() = 0;
    // 10: the host records an atom the engine inserted.
    virtual void add_atom(CDB_ATOM_NODE* atom, bool flag) = 0;
    // 11: takes the atom out of the host's records and the netlist; the only
    // removal path of the engine.
    virtual void remove_atom(CDB_ATOM_NODE* atom) = 0;
    // 12: a copy of `atom` for output duplication (null on failure); not yet
    // in the netlist's node list.
    virtual CDB_ATOM_NODE* duplicate_atom(CDB_ATOM_NODE* atom, DB_OUTPUT_PORT_TYPE port, int a, int b, int c) = 0;
    // 13
    virtual void copy_atom_location_constraints(CDB_ATOM_NODE* from, CDB_ATOM_NODE* to, int a, int b) = 0;
    // 14
    virtual void clear_atom_constraints(CDB_ATOM_NODE* atom) = 0;
    // 15: no real device chosen.
    virtual bool is_fake_auto_device();
    // 16, 17: device grid.
    virtual int get_chip_width() = 0;
    virtual int get_chip_height() = 0;
    // 18: count of placement elements of a kind (a CDB_WYSIWYG_TYPE); -1 on failure.
    virtual int get_number_of_elements_on_device(int element_kind) = 0;
    // 19: element type at a grid location.
    virtual int get_location_element(int x, int y, int z) = 0;
    // 20, 21
    virtual int get_internal_family_code();
    virtual int get_base_family_code();
    // 22
    virtual CDB_CHIP_DB_ENTRY* get_chip_db_entry();
    // 23: the facade's name string.
    virtual std::string get_project_name();
    // 24
    virtual void report_progress(int percent) = 0;
    // 25, 26
    virtual bool is_tdc_on() = 0;
    virtual bool is_fast_fit_on() = 0;
    // 27: reserved for the host.
    virtual void host_reserved_27() = 0;
    // 28: the whole netlist changed.
    virtual void taint_all() = 0;
    // 29: reserved for the host; never called by the engine.
    virtual void host_reserved_29() = 0;
    // 30: the engine hands the ids of changed atoms; the host reads them.
    virtual void get_taint_change_set(std::vector<int>& changed_atom_ids) = 0;
    // 31: reserved for the host; never called by the engine.
    virtual void host_reserved_31() = 0;
    // 32
    virtual void force_timing_rebuild() = 0;
    // 33
    virtual bool is_reusing_post_fit_netlist() = 0;
    // 34: prepares the host's don't-touch checks.
    virtual void init_atom_modification_manager(TDC_UTILITY* utility) = 0;
    // 35
    virtual bool cannot_modify_atom(int atom_id, e_AMM_ATOM_MOD_OPS op) = 0;
    // 36: false when the host protects the atom, with two reason words
    // written through `reason` when it is given.
    virtual bool is_atom_change_allowed(int atom_id, e_AMM_ATOM_MOD_OPS op, int a, int* reason, int b, int c) = 0;
    // 37
    virtual bool is_oterm_change_allowed(CDB_ATOM_OTERM* oterm, e_AMM_ATOM_MOD_OPS op, int a, int b, int c, int d) = 0;
    // 38, 39: steps of the early-netlist save (called step1, step2, step3).
    virtual void save_early_fsyn_netlist_step3() = 0;
    virtual void save_early_fsyn_netlist_step2() = 0;
    // 40
    virtual bool is_fsyn_tune_enabled() = 0;
    // 41
    virtual void save_early_fsyn_netlist_step1() = 0;
    // 42: the expert, created on first request through the family factory.
    virtual RUVE_EXPERT_INTERFACE* get_fsyn_expert();
    // 43: deletes the expert and clears m_fsyn_expert.
    virtual void free_fsyn_expert();
    // 44
    virtual bool lcell_is_back_annotated(CDB_ATOM_NODE* atom) = 0;
    // 45: adds an atom to a user placement region.
    virtual bool add_node_to_corralite_region(CDB_ATOM_NODE* atom, int region_id) = 0;
    // 46: id of a new floating, auto-sized region.
    virtual int add_new_floating_autosized_cz_region(const std::string& name) = 0;
    // 47: region id of an atom, -1 for none.
    virtual int get_node_corralite_region(CDB_ATOM_NODE* atom) = 0;
    // 48: true with the bounds when the cell has a location constraint.
    virtual bool get_lcell_loc_constraint(CDB_ATOM_NODE* atom, int* xmin, int* xmax, int* ymin, int* ymax) = 0;
    // 49
    virtual bool merge_region_constraints(CDB_ATOM_NODE* kept, std::vector<CDB_ATOM_NODE*>& merged) = 0;
    // 50
    virtual int get_region_size(int region_id) = 0;
    // 51: the node remover keeps the atom.
    virtual bool is_node_preserved(CDB_ATOM_NODE* atom) = 0;
    // 52, 53, 54: the constant-driver atom.
    virtual CDB_ATOM_NODE* get_constant_node(int partition_id) = 0;
    virtual CDB_ATOM_NODE* get_partition_constant_node(int partition_id) = 0;
    virtual void prepare_constant_node() = 0;
    // 55, 56: the type and port that really drive a boundary port or a
    // black-box output; the engine's bodies report that they are missing.
    virtual void get_boundary_port_source(CDB_ATOM_BOUNDARY_PORT* port, CDB_ATOM_TYPE* type,
                                          DB_OUTPUT_PORT_TYPE* usage);
    virtual void get_blackbox_source(CDB_ATOM_OTERM* oterm, CDB_ATOM_TYPE* type, DB_OUTPUT_PORT_TYPE* usage);
    // 57
    virtual bool is_stitched_node(int atom_id);
    // 58: the host's incremental placement inside the timing refresh.
    virtual RUVE_ICP_STEP_RESULT run_incremental_placement_step(bool do_icp, bool do_post_icp, float effort,
                                                                bool end_of_flow, bool use_routing_estimate,
                                                                bool reg_pack, bool post_clustering) = 0;
    // 59: delay estimate in seconds.
    virtual float get_placer_approximate_delay(int x1, int y1, int x2, int y2, int drive_strength) = 0;
    // 60: the progress window in percent.
    virtual void get_fsyn_progress_range(int* start, int* end) = 0;
    // 61
    virtual int get_oterm_drive_strength(CDB_ATOM_OTERM* oterm) = 0;
    // 62, 63
    virtual void init_host_library() = 0;
    virtual void sync_after_fsyn() = 0;
    // 64: the host's figure of merit for one timing mode.
    virtual int get_figure_of_merit() = 0;
    // 65
    virtual void update_partition_boundary_info() = 0;
    // 66: saves a numbered netlist state; -1 on failure (the disk copy could
    // not be written: nothing of it stays, and the snapshot keeps its place
    // as a cleared state).
    virtual int save_state();
    // 67: restores a numbered state (the host calls the two-argument form).
    virtual void restore_state(int state_id) = 0;
    // 68: clears a numbered state.
    virtual void clear_state(int state_id);
    // 69: records an atom change for the host's change report.
    virtual void add_to_rdb_table(CDB_ATOM_NODE* atom, CDB_ATOM_NODE* other, RUVE_RDB_TABLE_ACTION_ENUM action,
                                  DB_OUTPUT_PORT_TYPE port) = 0;
    // 70, 71
    virtual void clear_fsyn_rdb_table() = 0;
    virtual void flush_fsyn_rdb_table() = 0;
    // 72, 73
    virtual bool are_rams_compatible(int atom_id, int other_atom_id) = 0;
    virtual int get_ram_block_capacity(int element_type, int atom_id) = 0;
    // 74
    virtual int get_current_partition_id();
    // 75
    virtual bool get_tolma_sync_flag() = 0;
    // 76
    virtual RUVE_PART_RECORD get_part() = 0;
    // 77
    virtual bool is_timing_netlist_valid() = 0;
    // 78: note the argument order (to, from).
    virtual void copy_oterm_timing_assignment(HDB_INSTANCE_NAME* to, HDB_INSTANCE_NAME* from) = 0;
    // 79: the placement seed; the engine's body reports that it is missing.
    virtual int get_seed();
    // 80: the engine's body reports that it is missing.
    virtual bool is_zeko_enabled();
    // 81, 82: hooks of restore_state (called last and first).
    virtual void post_restore_state();
    virtual void pre_restore_state();

    // ---- Non-virtual operations. ----

    // The engine's part of restoring a numbered state.  When the disk copy
    // cannot be read the netlist and the engine's half stay as they are (the
    // failure is reported); both hooks are still called.
    void restore_state(int state_id, HDB_ACTION_PT_INSTANCE::PDB_FILE_TYPE file_type);
    // Clears every state on the stack; without a snapshot manager or states
    // it does nothing.
    void clear_all_states();
    // The flow in which the early flow runs: 0 (synthesis-early) or 1 (fit-early).
    static int where_does_early_fsyn_run(CMP_FACADE* cmp);

    // The most recently constructed environment; null after its destruction.
    static RUVE_ENV* s_env;

    // The state of the compile this engine works for: the environment's own
    // unless the host shares one, before the expert is built.
    RUVE_COMPILE_STATE* get_compile_state() const { return m_compile_state; }
    void share_compile_state(RUVE_COMPILE_STATE* state) { m_compile_state = state ? state : &m_own_compile_state; }

    // Members, in declaration order.
    CMP_FACADE* m_cmp;
    CDB_ATOM_NETLIST* m_atom_netlist;
    BPM_BOUNDARY_PORT_MANAGER* m_boundary_port_manager;
    CDB_CHIP_DB_ENTRY* m_chip_db_entry;
    RUVE_EXPERT_INTERFACE* m_fsyn_expert;  // owned
    RUVE_SAVE_RESTORE_MGR* m_save_restore_mgr;  // the host's; never deleted here
    int m_chip_db_index;
    int m_internal_family;
    int m_base_family;
    int m_current_partition_id;

private:
    RUVE_COMPILE_STATE m_own_compile_state;
    RUVE_COMPILE_STATE* m_compile_state = &m_own_compile_state;

    // The snapshot at `state_id`, checked against the stack; null after a report.
    class RUVE_SAVE_RESTORE_SNAPSHOT* find_snapshot(int state_id);
    class RUVE_API* get_expert_api();
};
