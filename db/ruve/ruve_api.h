// RUVE_API: the per-expert netlist-access layer.
//
// Every algorithm and service of the engine is constructed with a RUVE_API*
// and reaches the netlist, the host environment and the per-run services
// through it.  The expert creates exactly one API (RUVE_API(expert, env)) and
// deletes it in its destructor.  The constructor creates the per-run services
// in a fixed order (timing layer, change log, edit wrapper, net utility, run
// statistics, QoR statistics, region map, instance-assignment manager, part
// model, node tracker, timing initialisation, cluster map, remux node set);
// the destructor releases them in the reverse-dependency order of its body.
//
// This header declares the members and the operations of construction,
// settings, compiler options and log rules, family and device predicates,
// the random-number generator and test-string scrambling.  The atom edits,
// netlist states, don't-touch rules, timing refresh, placement and device
// queries are added by their own parts of the engine.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_id_table.h"
#include "suite/cdb/cdb_types.h"
#include "suite/dev/dev.h"
#include "suite/hdb/hdb.h"
#include "suite/vtl/vtl_hash.h"
#include "suite/vtl/vtl_hash_lite.h"

// Kind of modification asked about by the don't-touch queries (as the
// environment declares it).
typedef int e_AMM_ATOM_MOD_OPS;

// Plain records of the device queries (LAB lines and positions).
// A LAB line: a node group of the LAB input-mux interface and the position
// within it.
struct RUVE_LINE {
    int group = -1;
    int index = -1;
};

// A logic-element position; the sub-location is compared with the element
// index of a RUVE_LAB_PORT.
struct RUVE_LOCATION {
    int x = -1;
    int y = -1;
    int sub_location = -1;
};

// The target of a logic-element input-mux node: element index and input port
// (both -1 when the node's alias does not parse).
struct RUVE_LAB_PORT {
    int element_index = -1;
    DB_INPUT_PORT_TYPE port = static_cast<DB_INPUT_PORT_TYPE>(-1);
};

class BPM_BOUNDARY_PORT_MANAGER;
class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class CDB_CHIP_DB_ENTRY;
class CDB_RE_NODE;
class CUT_ATOM_DORREL_LEGALIZER;
class FIO_PATH;
class RUVE_CDB_INTERFACE;
class RUVE_CHIP_MAP;
class RUVE_CLUSTER_MAP;
class RUVE_ENV;
class RUVE_EXPERT;
class RUVE_INST_ASGN_MGR;
class RUVE_LOG;
class RUVE_NET_UTIL;
class RUVE_NT;
class RUVE_QOR_STAT_MGR;
class RUVE_REGION_MAP;
class RUVE_SAVE_RESTORE_SNAPSHOT;
class RUVE_STATS_MGR;
class RUVE_TIMING;
struct RUVE_LOC;

// Bounds of the estimated delay of one connection (sink id, source id).
struct RUVE_DELAY_BOUND_CACHE_ENTRY {
    int min_delay = 0;
    int max_delay = 0;
    bool has_min = false;
    bool has_max = false;
};

// Kind of modification passed to the don't-touch queries (as in ruve_env.h).
typedef int e_AMM_ATOM_MOD_OPS;

// Slack ratio of every input terminal, keyed by (node id, port type, index)
// (RUVE_CANONICAL_ITERM of ruve_net_util.h).
class RUVE_CANONICAL_ITERM;
struct RUVE_CANONICAL_ITERM_VTL_OPS;
typedef VTL_HASH<RUVE_CANONICAL_ITERM, double, RUVE_CANONICAL_ITERM_VTL_OPS> RUVE_ITERM_SLACK_RATIO_TABLE;

// A set of atom ids marked one by one and cleared all at once: a bit per id
// answers the lookups (a bit rather than a byte: the marks of every atom of
// a large netlist stay in the first-level cache), the ids in ascending order
// are made on demand.
class RUVE_ATOM_ID_MARKS {
public:
    RUVE_ATOM_ID_MARKS() = default;
    // Room from the start for `capacity` marks of ids below `capacity`.
    explicit RUVE_ATOM_ID_MARKS(size_t capacity)
        : m_flags((capacity + BITS - 1) / BITS, 0), m_initial_capacity(capacity) {
        m_ids.reserve(capacity);
    }
    // False when `id` was marked already.
    bool insert(unsigned id) {
        if (id >= DENSE_LIMIT) return m_sparse.insert(id).second;
        const size_t word = id / BITS;
        const uint64_t bit = uint64_t(1) << (id % BITS);
        if (word >= m_flags.size()) m_flags.resize(std::max<size_t>(word + 1, m_flags.size() * 2), 0);
        if (m_flags[word] & bit) return false;
        m_flags[word] |= bit;
        m_ids.push_back(id);
        return true;
    }
    size_t count(unsigned id) const {
        if (id >= DENSE_LIMIT) return m_sparse.count(id);
        const size_t word = id / BITS;
        return word < m_flags.size() && (m_flags[word] >> (id % BITS)) & 1 ? 1 : 0;
    }
    size_t size() const { return m_ids.size() + m_sparse.size(); }
    bool empty() const { return size() == 0; }
    void clear() {
        // Every set bit is the mark of a listed id: the listed ids' words
        // cleared whole leave every word clear.
        for (unsigned id : m_ids) m_flags[id / BITS] = 0;
        m_ids.clear();
        m_sparse.clear();
    }
    // Empties the set and gives back the storage it grew: the set is as
    // constructed.
    void release() { *this = RUVE_ATOM_ID_MARKS(m_initial_capacity); }
    // Marks held and ids answered (below id_range()) without growing.
    size_t capacity() const { return m_ids.capacity(); }
    size_t id_range() const { return m_flags.capacity() * BITS; }
    // The marked ids, ascending.
    std::vector<unsigned> sorted() const {
        std::vector<unsigned> ids(m_ids);
        std::sort(ids.begin(), ids.end());
        ids.insert(ids.end(), m_sparse.begin(), m_sparse.end());
        return ids;
    }

private:
    // Ids from here on (never given out in practice) are kept in the tree.
    static constexpr unsigned DENSE_LIMIT = 1u << 26;
    static constexpr unsigned BITS = 64;
    std::vector<uint64_t> m_flags;
    std::vector<unsigned> m_ids;  // in marking order
    std::set<unsigned> m_sparse;
    size_t m_initial_capacity = 0;
};

// The atoms changed since the last incremental placement: RUVE_ATOM_ID_MARKS
// under the int ids the API uses (a negative id, never given out, lands in
// the marks' tree), made with room for 48 entries.  Snapshots keep the ids
// as a hash set.
class RUVE_ATOM_ID_SET {
public:
    static constexpr size_t INITIAL_CAPACITY = 48;

    void insert(int id) { m_marks.insert(static_cast<unsigned>(id)); }
    bool exists(int id) const { return m_marks.count(static_cast<unsigned>(id)) != 0; }
    size_t size() const { return m_marks.size(); }
    void clear() { m_marks.clear(); }
    // Empty, with only the storage it was made with.
    void release() { m_marks.release(); }
    size_t capacity() const { return m_marks.capacity(); }
    size_t id_range() const { return m_marks.id_range(); }
    VTL_HASH_SET_LITE<int> ids() const {
        VTL_HASH_SET_LITE<int> ids;
        for (unsigned id : m_marks.sorted()) ids.insert(static_cast<int>(id));
        return ids;
    }
    RUVE_ATOM_ID_SET& operator=(const VTL_HASH_SET_LITE<int>& ids) {
        m_marks.clear();
        for (int id : ids) m_marks.insert(static_cast<unsigned>(id));
        return *this;
    }

private:
    RUVE_ATOM_ID_MARKS m_marks{INITIAL_CAPACITY};
};

// Coordinates gathered from an atom's locked neighbours.
struct RUVE_XY_CNT {
    int x_sum = 0;
    int y_sum = 0;
    int count = 0;
};

class RUVE_API {
public:
    RUVE_API(RUVE_EXPERT* expert, RUVE_ENV* env);
    ~RUVE_API();
    RUVE_API(const RUVE_API&) = delete;
    RUVE_API& operator=(const RUVE_API&) = delete;

    // ---- Guarded accessors: report the member's name when it is null and
    // return it anyway.  The first two are inline here, so that the factory
    // and the algorithms that use them report this header. ----
    RUVE_NET_UTIL* get_fsyn_net_util() const {
        if (!m_fsyn_net_util) RUVE_INTERNAL_ERROR("m_fsyn_net_util");
        return m_fsyn_net_util;
    }
    RUVE_CDB_INTERFACE* get_fsyn_cdb_interface() const {
        if (!m_fsyn_cdb_interface) RUVE_INTERNAL_ERROR("m_fsyn_cdb_interface");
        return m_fsyn_cdb_interface;
    }
    RUVE_NT* get_fsyn_nt() const;
    RUVE_TIMING* get_fsyn_timing() const;

    RUVE_EXPERT* get_fsyn_expert() const { return m_fsyn_expert; }
    RUVE_ENV* get_ruve_env() const { return m_ruve_env; }
    RUVE_LOG* get_fsyn_log() const { return m_fsyn_log; }
    // Whether this compile's final change log was started (the first
    // RUVE_LOG::print_final_log of the compile starts it afresh, later ones
    // append); kept here, not in the log, since a restored state's log
    // replaces the live one.
    bool is_final_log_started() const { return m_final_log_started; }
    void set_final_log_started() { m_final_log_started = true; }
    RUVE_STATS_MGR* get_fsyn_stats_mgr() const { return m_fsyn_stats_mgr; }
    RUVE_QOR_STAT_MGR* get_fsyn_qor_stat_mgr() const { return m_fsyn_qor_stat_mgr; }
    RUVE_REGION_MAP* get_fsyn_region_map() const { return m_fsyn_region_map; }
    RUVE_CLUSTER_MAP* get_fsyn_cluster_map() const { return m_fsyn_cluster_map; }
    RUVE_CHIP_MAP* get_fsyn_chip_map() const { return m_fsyn_chip_map; }
    RUVE_INST_ASGN_MGR* get_fsyn_inst_asgn_mgr() const { return m_fsyn_inst_asgn_mgr; }
    PLDM* get_pldm() const { return m_pldm; }
    int get_base_family_code() const { return m_base_family; }

    // ---- Settings. ----
    bool is_netlist_sweeper_enabled() const { return m_netlist_sweeper_enabled; }
    void disable_netlist_sweeper();
    bool fsyn_use_zorvath() const { return m_use_zorvath; }
    bool fsyn_zorvath_dump_netlist_after_every_iteration() const {
        return m_use_zorvath && m_zorvath_dump_every_iteration;
    }
    bool fsyn_zv_dump_algorithm_netlists() const { return m_use_zorvath && m_zorvath_dump_algorithm_netlists; }
    bool fsyn_zv_dump_post_route_netlist() const { return m_use_zorvath && m_zorvath_dump_post_route_netlist; }
    bool is_netlist_from_third_party_synthesis() const { return m_netlist_from_third_party_synthesis; }
    bool is_qor_stats_dump_on() const { return m_dump_qor_stats; }

    // ---- Compiler options and log settings. ----
    bool get_csf_option_bool(ACF_VARIABLE_TYPE_ENUM id);
    int get_csf_option_int(ACF_VARIABLE_TYPE_ENUM id);
    int get_csf_option_enum(ACF_VARIABLE_TYPE_ENUM id);
    std::string get_csf_option_string(ACF_VARIABLE_TYPE_ENUM id);
    bool get_csf_instance_option_bool(HDB_INSTANCE_NAME* name, ACF_VARIABLE_TYPE_ENUM id);
    int get_csf_instance_option_int(HDB_INSTANCE_NAME* name, ACF_VARIABLE_TYPE_ENUM id);
    std::string get_atom_name(CDB_ATOM_NODE* atom);
    // The change-log rules of the migration pair (families 6 and 27) and the
    // read-log setting (option 698).
    bool is_fsyn_write_log_required();
    bool is_fsyn_read_log_required();
    bool is_fsyn_log_required();

    // ---- Family and device predicates. ----
    static bool is_structured_asic_family(DEV_FAMILY_ENUM family);
    bool are_lut_inputs_active_low() const;
    bool are_lut_inputs_active_high() const;
    bool is_lutram_family() const;
    bool is_comb_or_ff(CDB_ATOM_NODE* node);
    bool neither_registered_nor_in_carry_chain(const CDB_ATOM_NODE* node);
    bool is_ff_for_retiming_lb_fom(const CDB_ATOM_NODE* node) const;
    bool does_atom_touch_combout_cout_node(CDB_ATOM_NODE* node);
    bool is_node_driven_by_locally_routed_clock(CDB_ATOM_NODE* node, bool count_type_9);
    bool is_in_migration_chain(DEV_FAMILY_ENUM family);
    bool is_in_belvick_migration_chain();
    bool is_in_dorrel_migration_chain();
    bool is_in_vexan_migration_chain();
    bool is_in_mxx_migration_chain();

    // ---- Identity accessors. ----
    int get_device_enum() const { return m_device_enum; }
    int get_internal_family_code();
    DEV_PART_ENUM get_part_code();
    CDB_ATOM_NETLIST* get_atom_netlist() const { return m_atom_netlist; }
    int get_max_atom_id();
    CDB_ATOM_NODE* get_atom_from_int_id(int id);
    CDB_CHIP_DB_ENTRY* get_chip_db_entry();
    std::string get_project_name();
    FIO_PATH get_project_path();

    // ---- Random numbers: one 64-bit state seeded from the host's seed. ----
    uint64_t random_int();
    double random_dbl();
    static double max_random_dbl() { return 4294967296.0; }

    // ---- Test-string scrambling ("FSYN Optimization Signature"). ----
    std::string encrypt_string(std::string plain);
    std::string decrypt_string(std::string signature);
    bool is_string_encrypted(std::string text);
    int convert_hex_to_number(char x);
    char convert_number_to_hex(int x);
    // Whether `signature` is a signed string that decrypt_string reads
    // without a complaint (the prefix, more than eight characters, upper-case
    // hexadecimal digits and a matching checksum): the host's check of a
    // test string before any engine exists.
    static bool is_signature_valid(const std::string& signature);
    // The text a valid signed string carries (what decrypt_string returns),
    // into *text; false, *text untouched, when is_signature_valid is false.
    static bool decode_valid_signature(const std::string& signature, std::string* text);

    // ---- Hooks the environment and the expert use; their parts of the
    // engine complete them. ----
    // Creates the chip map over the host's grid (replacing any present).
    void init_chip_map(int flags);
    // Replaces the chip map by one built now (in the geometry of the flow
    // running now: after placement once no pre-placement flow runs) that
    // holds every location the old map held for an atom of the netlist.
    void init_chip_map_keeping_locations();
    // Records that `node` changed (null: the whole netlist).
    void notify_api_that_netlist_has_been_modified(CDB_ATOM_NODE* node);
    // The API's copies kept with a numbered netlist state.
    void save_current_state(RUVE_SAVE_RESTORE_SNAPSHOT* snapshot);
    // Every restore of a state comes through here, and drops the
    // back-annotated delays (they name input terms the restore freed).
    void restore_current_state(RUVE_SAVE_RESTORE_SNAPSHOT* snapshot);
    // Frees the copies and returns the snapshot (null for a null snapshot).
    RUVE_SAVE_RESTORE_SNAPSHOT* clear_current_state(RUVE_SAVE_RESTORE_SNAPSHOT* snapshot);
    bool is_atom_modified_for_icp(int atom_id) const;

    // ---- Atom edits: the bookkeeping after a change of whole atoms (the
    // caller or the host makes the netlist change itself).  Every edit is
    // reported to the host's change table, the change log, the statistics,
    // the viewer counters, the timing marks, the incremental-placement list,
    // the region counters and the chip map, in a fixed order. ----
    // Books a newly created atom made from old_node (action: the host's
    // change-table code; port: the duplicated output, 6155 for none).
    void insert_atom(CDB_ATOM_NODE* new_node, CDB_ATOM_NODE* old_node, RUVE_RDB_TABLE_ACTION_ENUM action,
                     DB_OUTPUT_PORT_TYPE port, bool copy_location_constraints, int* partition_id);
    // Books an atom and hands it to the host, which removes it.
    void delete_atom(CDB_ATOM_NODE* node);
    // Books a change inside an atom.
    void modify_atom(CDB_ATOM_NODE* node);
    // Books that two registers became one (nothing unless both are registers
    // and different atoms).
    void merge_register_atoms(CDB_ATOM_NODE* kept, CDB_ATOM_NODE* other);
    // Has the host copy `node` for its output `port`; null when it makes no copy.
    CDB_ATOM_NODE* duplicate_oterm(CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port, bool copy_timing);
    // Books a change of the connection into iterm.
    void modify_edge(CDB_ATOM_ITERM* iterm, bool disconnected);
    // An input term is about to be freed: every engine table kept by it
    // drops it now, while it can still be read.
    void forget_input_term(CDB_ATOM_ITERM* iterm);
    // The new atom takes the old atom's hierarchy and partition (the given
    // partition wins when there is one).
    void copy_atom_hierarchy_and_partition_info(CDB_ATOM_NODE* new_node, CDB_ATOM_NODE* old_node, int* partition_id);
    // Timing assignments of one output copied to another; always true.
    bool copy_oterm_timing_assignment(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to);
    // The same by instance names (not while the incremental estimator is in use).
    bool copy_oterm_timing_assignment(HDB_INSTANCE_NAME* from, HDB_INSTANCE_NAME* to);
    // 2 when the host's timing assignments of both outputs are compatible, else 5.
    int all_oterm_timing_constraints_can_be_merged(CDB_ATOM_OTERM* oterm_a, CDB_ATOM_OTERM* oterm_b);
    // Tells the viewer link that an algorithm looked at the atom.
    void consider_atom(CDB_ATOM_NODE* node);
    void clear_list_of_atoms_modified_for_icp();

    // ---- Don't-touch rules: whether an atom or output may be changed by a
    // kind of modification (the host's checker, full regions, virtual nodes,
    // the replayable change log, the instance assignments; the first rule
    // that answers decides). ----
    bool is_atom_dont_touch(int atom_id, e_AMM_ATOM_MOD_OPS op);
    bool is_oterm_dont_touch(CDB_ATOM_OTERM* oterm, e_AMM_ATOM_MOD_OPS op);
    // Refreshes timing and prepares the host's checker; false when the
    // refresh fails.
    bool init_dont_touch_code();
    void initialize_post_routing_dont_touch_code(bool run_timing);
    // Traces how many atoms, logic cells and registers the host protects for op.
    void print_dont_touch_stats(e_AMM_ATOM_MOD_OPS op);

    // ---- Connection delay bounds. ----
    // The estimated delay of the connection into `iterm`, clamped into the
    // bounds its atoms' location constraints allow (computed once per pair
    // of atoms and cached for the API's life).
    int set_delay_bound(int delay, CDB_ATOM_ITERM* iterm);

    // ---- Timing refresh and incremental placement. ----
    // Brings placement and timing up to date after netlist changes: inside
    // the engine before placement exists, else through the host's
    // incremental placement step and timing analysis.  True when timing is
    // up to date and, for an ICP request, the host step succeeded.
    bool do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(bool do_icp, bool do_post_icp,
                                                                                  float effort, bool end_of_flow,
                                                                                  bool use_routing_estimate,
                                                                                  bool reg_pack);
    // Maps `percent` of the engine's work onto the host's progress window.
    void report_fitter_status(int percent) const;
    // Placer delay estimate (ps) between two locations; 0 before placement.
    int get_placer_approximate_delay(int x1, int y1, int x2, int y2, int drive_strength);
    int get_placer_approximate_delay(RUVE_LOC from, RUVE_LOC to, int drive_strength);
    int early_timing_dist_to_delay(double distance);
    // Drive strengths (base family 27 only; -1 elsewhere).
    int get_oterm_drive_strength(CDB_ATOM_OTERM* oterm);
    int get_node_drive_strength(CDB_ATOM_NODE* node);
    // Slack ratio of every connection, by input term.
    void populate_weighted_avg_sr_diff_hash(VTL_HASH<CDB_ATOM_ITERM*, double>& table);
    // Weighted average move of the slack ratios against `table`, the weight
    // (1 - min(old, new))^8 favouring critical connections; 0/0 (not a
    // number) when every weight is 0.  A term missing from the table is
    // added with 0.0.
    double get_weighted_avg_sr_diff(VTL_HASH<CDB_ATOM_ITERM*, double>& table);

    // ---- Slack ratios keyed by canonical input terms (node id, port type,
    // index): the same walk and formula as the pointer-keyed forms, for
    // tables that must outlive netlist states, which recreate every term. ----
    void populate_weighted_avg_sr_diff_hash(RUVE_ITERM_SLACK_RATIO_TABLE& table);
    double get_weighted_avg_sr_diff(RUVE_ITERM_SLACK_RATIO_TABLE& table);
    // How far the slack ratios move when the early delay estimates are
    // perturbed at random (mean over four perturbed analyses).
    double get_timing_stability();
    // The early analyses bound delays by locked locations: the switch
    // "fsyn_disable_cz_timing" is off and the device has a part model.
    bool use_locked_location_estimates() const { return !m_disable_cz_timing && m_pldm != nullptr; }
    // Host timing analyses and ICP steps of the process (never reset by the
    // engine); the setter is for tests that need a known count.
    static int get_num_timing_anals() { return num_timing_anals; }
    static void set_num_timing_anals_for_testing(int count) { num_timing_anals = count; }

    // ---- Netlist states and host copies (ruve_api_states.cpp). ----
    // save_current_state keeps the engine's half of a state (chip map,
    // cluster map, a closed copy of the change log while the live log rolls
    // over to a new part file, the running algorithm's statistics, the node
    // tracker, every atom's chip entry and, with experimental incremental
    // placement, the ICP list and the adjustment factors); restore puts a
    // copy of each back; clear frees them (not the chip entries).
    // Saves a state through the environment; its number (-1 on failure).
    int save_netlist();
    // Goes back to state `saveid` and discards it; true.
    bool restore_netlist(int saveid);
    void discard_netlist(int saveid);
    // With a written log: the final log "db/<revision>.cmp.psl" starts again
    // from the mapping-stage log "db/<revision>.map.psl".
    void clear_fsyn_log();
    // The edit wrapper stops logging for good.
    void disable_log_operations();
    void clear_fsyn_rdb_table();
    void flush_fsyn_rdb_table();

    // ---- Netlist checks, dumps and debug checkpoints (ruve_api_checks.cpp). ----
    // Writes the findings of the consistency check to
    // "fsyn_check_atom_netlist.txt" in the working directory, one line each:
    // the netlist's list of faults and notes (suite/cdb/cdb_netlist_faults.h,
    // whose faults the loader refuses) on every atom, and a note on every
    // logic cell without fanout that no algorithm protects; true when there
    // is none.
    bool check_atom_netlist();
    // Number of findings of the last check_atom_netlist (0 before any).
    int get_check_atom_netlist_findings() const { return m_check_atom_netlist_findings; }
    // True when no two outputs with fanout have the same hierarchical name.
    bool oterm_names_are_valid();
    // Netlist dumps (switch "fsyn_enable_netlist_dump"): revision or project
    // name followed by the suffix.
    void dump_current_atom_netlist(const char* suffix);
    void dump_atom_netlist(const char* suffix, CDB_ATOM_NETLIST* netlist);
    // Counts one debug checkpoint; true when it is the one that stops the run.
    bool fsyn_debug_checkpoint(const char* file, int line, bool allow_in_dorrel);
    bool fsyn_debug_stopped();
    // The state saved at the stopping checkpoint (-1 when none was saved).
    int get_fsyn_debug_checkpoint_netlist();

    // ---- Boundary ports and partitions (ruve_api_partitions.cpp). ----
    // Every answer comes from the environment's boundary-port manager; without
    // one the design has no partitions and each member answers its default.
    BPM_BOUNDARY_PORT_MANAGER* get_boundary_port_manager();
    int get_num_partitions();
    int get_num_boundary_ports();
    bool is_input_boundary_port_id(int id);
    int get_boundary_port_id(CDB_ATOM_ITERM* iterm);
    int get_boundary_port_id(CDB_ATOM_OTERM* oterm);
    int get_partition_id(CDB_ATOM_NODE* atom);
    int get_partition_id(CDB_ATOM_OTERM* oterm);
    std::string get_partition_name(int partition);
    std::string get_partition_name(CDB_ATOM_NODE* atom);
    std::string get_boundary_port_name(int id);
    std::string get_boundary_port_name(CDB_ATOM_ITERM* iterm);
    // Logged boundary-port edits (through the edit wrapper, only with a manager).
    void use_m_fsyn_cdb_interface_set_boundary_port_id(CDB_ATOM_ITERM* iterm, int id);
    void move_boundary_port_id(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to);
    void ignore_bp_info_for_partition(int partition);
    void create_internal_ports_for_transferred_connections(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to);
    bool push_input_pin_to_top(CDB_ATOM_NODE* atom);
    // The manager's consistency, asked only with the switch "vid_debug_ini".
    bool check_bp_info();
    // True when every partition keeps its placed netlist from an earlier fit
    // and holds an atom protected for op 23.
    bool are_all_partitions_locked_post_fit();
    void update_partition_boundary_info();

    // ---- Device elements and routing lines. ----
    // Device objects, cached on first use (the device database owns them).
    DEV_DEVICE* get_dev_device();
    DEV_DIE_INFO* get_dev_die_info();
    DKSM_DIE_INFO* get_dksm_die_info();
    DKSM_ROUTE_INFO* get_dksm_route_info();
    DKSM_PLACE_INFO* get_dksm_place_info();
    DEV_MX_INFO* get_device_mx_info();
    // The API's atom legalizer, created on first use for the base family.
    CUT_ATOM_DORREL_LEGALIZER* get_atom_legalizer();
    // Global ids and elements.
    DEV_GID get_global_id_of_placement_element(int x, int y, int z, DEV_ELEMENT_ENUM dev_element);
    DEV_GID get_global_id_of_routing_element(int x, int y, int index, DEV_ELEMENT_ENUM dev_element);
    const DKSM_ROUTE_ELEMENT* get_dksm_route_element_from_gid(unsigned gid);
    bool get_dev_location_from_gid(unsigned gid, DEV_LOCATION* location);
    int get_re_node_gid(CDB_RE_NODE* re_node);
    // Routing lines.
    static void parse_leim_alias(const std::string& alias, RUVE_LAB_PORT* lab_port);
    void get_port_connections_on_line(RUVE_LINE* line, RUVE_LOCATION* location,
                                      std::vector<DB_INPUT_PORT_TYPE>* port_type_vector_ret);
    bool does_line_connect_to_port(RUVE_LINE* line, RUVE_LOCATION* location, DB_INPUT_PORT_TYPE port);
    // Moldex cell ids (dorrel).
    void set_mx_id(CDB_ATOM_NODE* node, int id);
    int get_stored_mx_id(CDB_ATOM_NODE* node);
    int get_mx_id_from_atom_properties(CDB_ATOM_NODE* node);
    int get_cell_record_type_from_mx_id(int id);
    int get_cell_record_type_from_node(CDB_ATOM_NODE* node);
    bool is_belvick_lcell_a_legal_dorrel_lcell(CDB_ATOM_NODE* node);
    // Primitive types of the base family's combinational cell and register.
    CDB_WYSIWYG_TYPE comb_wysiwyg_type_for_device() const;
    CDB_WYSIWYG_TYPE ff_wysiwyg_type_for_device() const;

    // ---- Resource usage and admission measures. ----
    // Device counts of the family's logic-cell and register types (-1 when
    // the host cannot count them).
    int get_number_of_les_on_device();
    int get_number_of_ffs_on_device();
    // Netlist counts of the same types, and of MAC blocks.
    int get_number_of_les_in_netlist();
    int get_number_of_ffs_in_netlist();
    int get_number_of_macs_in_netlist();
    // More cells of the type in the netlist than ratio x device count.
    bool are_les_overused();
    bool are_ffs_overused();
    void set_le_overuse_ratio(double ratio) { m_le_overuse_ratio = ratio; }
    void set_ff_overuse_ratio(double ratio) { m_ff_overuse_ratio = ratio; }
    // 1 + the number of input terms of all atoms.
    int get_number_of_early_vslots();
    bool lcell_is_back_annotated(CDB_ATOM_NODE* node);
    // Fraction (0 to 1) of the logic cells and registers with back-annotated
    // placement; 0 in family 27.
    double calculate_precentage_of_back_annotated_le_atoms();
    // With a boundary-port manager: more than 60% of the atoms are protected
    // for modification kind 23 (locked by a post-fit partition).
    bool too_many_zic_post_fit_atoms();
    // Sets the third-party-synthesis flag: more than five atom names hold "__Z".
    void determine_if_netlist_is_from_third_party_synthesis();

    // ---- Locations, clusters and placement regions. ----
    // init_chip_map(flags) above rebuilds the chip map over the host's grid; a
    // non-zero argument then puts every atom at {0, 0, 0, -1}.
    void get_nx_and_ny(int* nx, int* ny);
    // The host's chip width and height; returns the height.
    int get_chip_size(int* width, int* height);
    int get_location_element(const int& x, const int& y, const int& z);
    // The placed atom's device location (x, y, LE index or slot).
    void get_node_location(CDB_ATOM_NODE* node, RUVE_LOCATION* location);
    // x and y of the atom's chip-map location (MAC blocks through their
    // placement block); -1 without one.  The third output is never written.
    void get_atom_physical_location(CDB_ATOM_NODE* node, int* x, int* y, int* z);
    void get_atom_physical_location(CDB_ATOM_NODE* node, int* x, int* y);
    bool can_lcell_go_to_location(const int& x, const int& y);
    void init_vexan_lutram_locations();
    void free_vexan_lutram_locations();
    // Rebuilds the chip map with one LAB position per cluster.
    void download_cluster_information_onto_chip_map();
    bool get_lcell_loc_constraint(CDB_ATOM_NODE* node, int* x1, int* x2, int* y1, int* y2);
    // Estimated locations of registers next to location-constrained
    // registers; `locked` gets the ids of the constrained atoms.
    void alloc_locked_location_estimates(RUVE_ID_SET& locked);
    void free_locked_location_estimates();
    void init_cluster_map();
    void set_atom_preferred_cluster(CDB_ATOM_NODE* node, int cluster, int ale);
    int get_atom_preferred_cluster(CDB_ATOM_NODE* node);
    bool are_nodes_in_same_cluster(CDB_ATOM_NODE* node_a, CDB_ATOM_NODE* node_b);
    void set_node_corralite_region(CDB_ATOM_NODE* node, int czn_id);
    bool add_node_to_corralite_region(CDB_ATOM_NODE* node, int czn_id);
    int add_new_floating_autosized_cz_region(std::string name);
    // "fsyn_stress_icp": removes every n-th logic cell's chip-map location.
    void remove_pref_locs_to_stress_test_icp();

    // ---- Members, in declaration order. ----
    RUVE_EXPERT* m_fsyn_expert;
    RUVE_CHIP_MAP* m_fsyn_chip_map;
    RUVE_CLUSTER_MAP* m_fsyn_cluster_map;
    RUVE_NET_UTIL* m_fsyn_net_util;
    RUVE_STATS_MGR* m_fsyn_stats_mgr;
    RUVE_QOR_STAT_MGR* m_fsyn_qor_stat_mgr;
    RUVE_REGION_MAP* m_fsyn_region_map;
    RUVE_CDB_INTERFACE* m_fsyn_cdb_interface;
    CUT_ATOM_DORREL_LEGALIZER* m_atom_legalizer;
    RUVE_ENV* m_ruve_env;
    DEV_DEVICE* m_dev_device;
    DEV_DIE_INFO* m_dev_die_info;
    DKSM_DIE_INFO* m_dksm_die_info;
    DKSM_ROUTE_INFO* m_dksm_route_info;
    DKSM_PLACE_INFO* m_dksm_place_info;
    RUVE_INST_ASGN_MGR* m_fsyn_inst_asgn_mgr;
    CDB_ATOM_NETLIST* m_atom_netlist;
    int m_netlist_change_flags;
    bool m_enable_netlist_dump;
    bool m_use_legacy_fom;
    bool m_dump_qor_stats;
    bool m_enable_debug_checkpoints;
    bool m_debug_checkpoint_stop_late;
    bool m_netlist_sweeper_enabled;
    int m_debug_checkpoint_count;
    int m_debug_checkpoint_stop_count;
    int m_debug_checkpoint_state_id;
    RUVE_ATOM_ID_SET m_atoms_modified_for_icp;
    int m_internal_family;
    int m_base_family;
    int m_device_enum;
    int m_total_icp_time;
    double m_early_timing_scale;
    double m_early_timing_weight;
    int m_min_used_elements_for_overuse;
    int m_early_timing_unit_delay;
    DEV_MX_INFO* m_device_mx_info;
    RUVE_LOG* m_fsyn_log;
    bool m_final_log_started = false;
    RUVE_NT* m_fsyn_nt;
    PLDM* m_pldm;
    RUVE_ID_TABLE<RUVE_XY_CNT> m_locked_location_estimates;  // by atom id
    std::map<std::pair<int, int>, RUVE_DELAY_BOUND_CACHE_ENTRY> m_delay_bound_cache;
    bool m_disable_cz_timing;
    RUVE_TIMING* m_fsyn_timing;
    unsigned char** m_vexan_lutram_locations;
    bool m_use_zorvath;
    bool m_zorvath_dump_every_iteration;
    bool m_zorvath_dump_algorithm_netlists;
    bool m_zorvath_dump_post_route_netlist;
    double m_le_overuse_ratio;
    double m_ff_overuse_ratio;
    bool m_netlist_from_third_party_synthesis;
    uint64_t m_random_state;
    // Size of m_vexan_lutram_locations: nx arrays of ny bytes.
    int m_vexan_lutram_columns = 0;
    int m_vexan_lutram_rows = 0;

    // ---- Retiming settings: alpha, exit value and beta of the retiming
    // run's skew optimiser, written by the retiming constructor from PALPHA,
    // PEXIT and PBETA. ----
    void set_retiming_settings(double alpha, double exit_value, double beta) {
        m_retiming_alpha = alpha;
        m_retiming_exit = exit_value;
        m_retiming_beta = beta;
    }
    double get_retiming_alpha() const { return m_retiming_alpha; }
    double get_retiming_exit() const { return m_retiming_exit; }
    double get_retiming_beta() const { return m_retiming_beta; }
    double m_retiming_alpha = 0.0;
    double m_retiming_exit = 0.0;
    double m_retiming_beta = 0.0;

private:
    // Calls that reached the host's timing analysis or ICP, process-wide.
    static int num_timing_anals;
    // Index of m_delay_bound_cache by sink atom id: the first entry of each
    // sink (end() for none), so that a lookup walks only the few entries of
    // one sink.  It reflects the cache while m_delay_bound_indexed equals
    // the cache's size (entries are only ever added through set_delay_bound)
    // and is rebuilt otherwise.
    typedef std::map<std::pair<int, int>, RUVE_DELAY_BOUND_CACHE_ENTRY> DELAY_BOUND_CACHE;
    std::vector<DELAY_BOUND_CACHE::iterator> m_delay_bound_by_sink;
    size_t m_delay_bound_indexed = 0;
    DELAY_BOUND_CACHE::iterator find_delay_bound(const std::pair<int, int>& key);
    DELAY_BOUND_CACHE::iterator add_delay_bound(const std::pair<int, int>& key,
                                                const RUVE_DELAY_BOUND_CACHE_ENTRY& entry);

    // The compiler facade's revision name ("" without environment or facade).
    std::string get_revision_name();
    // Builds a chip map with the configuration and the locations of `from`.
    RUVE_CHIP_MAP* copy_chip_map(RUVE_CHIP_MAP* from);

    int m_check_atom_netlist_findings = 0;
    // The read-log setting is exactly "OFF".
    bool is_read_log_setting_off();
};
