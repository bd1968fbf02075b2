// The expert: the object the host holds for one compile and calls at each
// point of its flow.  RUVE_EXPERT_INTERFACE is the abstract face the host
// sees; RUVE_EXPERT implements it for the supported families (its family
// subclasses live in ruve_expert_<family>); RUVE_EXPERT_NOP
// (ruve_expert_nop.h) serves every other family and does nothing.
//
// RUVE_EXPERT decides at construction which flows run, with which kind of
// work queue and which algorithms (flow admission), refuses compiles that
// cannot take physical synthesis, parses test and tune strings into queued
// algorithm runs and executes its run queue through the algorithm driver,
// with statistics around every run.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "db/ruve/ruve_algorithm_base.h"
#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_net_util.h"
#include "suite/vtl/vtl_hash.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class RUVE_ENV;
class RUVE_API;
class RUVE_NODE_FACTORY;
class RUVE_TIMING;
class RUVE_ZORVATH;

// Flows of a compile.
enum e_fsyn_flow {
    SYN_EARLY_FSYN_FLOW = 0,
    FIT_EARLY_FSYN_FLOW = 1,
    POST_CLUSTERING_FSYN_FLOW = 2,
    CLUSTER_RETRY_FSYN_FLOW = 3,
    LATE_FSYN_FLOW = 4,
    POST_ROUTE_FSYN_FLOW = 5,
    BACK_ANNOTATION_FSYN_FLOW = 6,
    NUM_FSYN_FLOWS = 7
};

// The kind of work queue the flow bodies build.
enum e_fsyn_flow_type {
    FSYN_USER_OPTION_FLOW = 0,
    FSYN_TEST_STRING_FLOW = 1,
    FSYN_REPLAY_LOG_FLOW = 2,
    FSYN_NETLIST_SWEEPER_FLOW = 3,
    FSYN_DEFAULT_LIR_FLOW = 4,
    FSYN_TUNE_STRING_FLOW = 5,
    FSYN_FLAT_FLOW = 6
};

// The algorithm ids, as test strings, change logs and instance assignments
// number them; RUVE_EXPERT::s_FSYN_ALGORITHM_SHORT_NAMES holds their short
// names in this order.  Id 3 (REG_PACK) names no algorithm class.
enum FSYN_ALGORITHM {
    FSYN_ALGO_RTM = 0,
    FSYN_ALGO_REMUX = 1,
    FSYN_ALGO_RWR = 2,
    FSYN_ALGO_REG_PACK = 3,
    FSYN_ALGO_REP = 4,
    FSYN_ALGO_TEST = 5,
    FSYN_ALGO_REG_UNPACK = 6,
    FSYN_ALGO_BDD_SYN = 7,
    FSYN_ALGO_RAM_MAP = 8,
    FSYN_ALGO_PIPE_ASYNC = 9,
    FSYN_ALGO_RESPLIT = 10,
    FSYN_ALGO_LIR = 11,
    FSYN_ALGO_INV_PUSH = 12,
    FSYN_ALGO_RESYN = 13,
    FSYN_ALGO_SAVE_RESTORE = 14,
    FSYN_ALGO_UTIL = 15,
    FSYN_ALGO_MANUAL = 16,
    FSYN_ALGO_PIPELINE = 17,
};

// Number of algorithm ids (0 to 17); the id ALGORITHM_END stands for no algorithm.
constexpr int NUM_FSYN_ALGORITHMS = FSYN_ALGO_PIPELINE + 1;
constexpr int ALGORITHM_END = NUM_FSYN_ALGORITHMS;

// One queued algorithm run.
struct e_fsyn_algorithm_run {
    int m_algorithm = ALGORITHM_END;
    RUVE_ALGORITHM_PARAMETERS m_parameters;
};

// The host's cluster-retry state; only the value 2 has a meaning to the engine
// (flow 3 never runs while it is set).
typedef int FSYN_VPR_RETRY_STATE;

class RUVE_EXPERT_INTERFACE {
public:
    RUVE_EXPERT_INTERFACE() = default;
    RUVE_EXPERT_INTERFACE(const RUVE_EXPERT_INTERFACE&) = delete;
    RUVE_EXPERT_INTERFACE& operator=(const RUVE_EXPERT_INTERFACE&) = delete;

    // The host's entry points, in slot order, then the destructor.
    virtual bool do_physical_synthesis(e_fsyn_flow flow) = 0;
    virtual bool will_fsyn_run(e_fsyn_flow flow) = 0;
    virtual bool has_fsyn_run(e_fsyn_flow flow) = 0;
    virtual bool will_fsyn_pipeline_net(CDB_ATOM_OTERM* oterm) = 0;
    virtual void save_early_netlist_incase_vpr_fails() = 0;
    virtual void restore_early_netlist() = 0;
    virtual void discard_early_netlist() = 0;
    virtual bool is_fsyn_running_in_migration_replay_log_mode() = 0;
    virtual bool get_init_info_for_ble_dup_struct_from_sap(int a, int b, int* c, int* d, int* e, int* f, int g) = 0;
    virtual bool load_ble_dup_struct(int* a, int* b, int** c, int d) = 0;
    virtual void reset_fsyn_chip_map() = 0;
    virtual void clear_fsyn_rdb_table() = 0;
    virtual void clear_fsyn_log() = 0;
    virtual void reset_fsyn_cluster_map() = 0;
    virtual void set_atom_preferred_cluster(int atom_id, int cluster, int ale) = 0;
    virtual int get_atom_preferred_cluster(int atom_id) = 0;
    virtual int get_clustered_companion_node(int atom_id) = 0;
    virtual void set_atoms_preferred_location(int atom_id, int x, int y, int sub, int saved_info_index) = 0;
    virtual bool get_atoms_preferred_location(int atom_id, int* x, int* y, int* sub, int* saved_info_index) = 0;
    virtual void fix_tdb_netlist_for_virtual_nodes() = 0;
    virtual void set_vpr_retry_state(FSYN_VPR_RETRY_STATE state) = 0;
    virtual FSYN_VPR_RETRY_STATE get_vpr_retry_state() = 0;
    virtual bool is_atom_modified_for_icp(int atom_id) = 0;
    virtual ~RUVE_EXPERT_INTERFACE() = default;
};

class RUVE_EXPERT : public RUVE_EXPERT_INTERFACE {
public:
    // Sets up the debug trace, creates the expert's one RUVE_API, caches its
    // timing object, creates and initialises the viewer link and, when the
    // change log is written, initialises its file.  The family constructors
    // then choose the flows and algorithms.
    explicit RUVE_EXPERT(RUVE_ENV* env);

    // ---- Host entry points (slot order). ----
    bool do_physical_synthesis(e_fsyn_flow flow) override;
    bool will_fsyn_run(e_fsyn_flow flow) override;
    bool has_fsyn_run(e_fsyn_flow flow) override;
    bool will_fsyn_pipeline_net(CDB_ATOM_OTERM* oterm) override;
    void save_early_netlist_incase_vpr_fails() override;
    void restore_early_netlist() override;
    void discard_early_netlist() override;
    // False when the read-log setting is exactly "OFF"; otherwise true for
    // base families 6 and 27.
    bool is_fsyn_running_in_migration_replay_log_mode() override;
    bool get_init_info_for_ble_dup_struct_from_sap(int a, int b, int* c, int* d, int* e, int* f, int g) override;
    bool load_ble_dup_struct(int* a, int* b, int** c, int d) override;
    void reset_fsyn_chip_map() override;
    void clear_fsyn_rdb_table() override;
    void clear_fsyn_log() override;
    void reset_fsyn_cluster_map() override;
    void set_atom_preferred_cluster(int atom_id, int cluster, int ale) override;
    int get_atom_preferred_cluster(int atom_id) override;
    int get_clustered_companion_node(int atom_id) override;
    void set_atoms_preferred_location(int atom_id, int x, int y, int sub, int saved_info_index) override;
    bool get_atoms_preferred_location(int atom_id, int* x, int* y, int* sub, int* saved_info_index) override;
    void fix_tdb_netlist_for_virtual_nodes() override;
    void set_vpr_retry_state(FSYN_VPR_RETRY_STATE state) override;
    FSYN_VPR_RETRY_STATE get_vpr_retry_state() override;
    bool is_atom_modified_for_icp(int atom_id) override;
    // Deletes the node factory, the viewer link and the API, in that order.
    ~RUVE_EXPERT() override;

    // ---- Operations the expert adds (slot order). ----
    // Chooses the flow type, the flows and the algorithms from the settings,
    // the test string and the switches, then runs the admission check (the
    // dorrel expert has its own selection).
    virtual void find_and_set_which_algorithms_are_to_run();
    // The family's answers and scripts (every family class gives them).
    virtual bool is_flat_flow_enabled() = 0;
    virtual void set_algorithms_to_run() = 0;
    // Base: internal error "The replay log flow is being used with an incorrect family", false.
    virtual bool run_fsyn_replay_log_flow();
    virtual void run_fsyn_flat_flow(e_fsyn_flow flow) = 0;
    virtual void run_fsyn_user_option_flow_for_cluster_retry_fsyn() = 0;
    virtual void run_fsyn_user_option_flow_for_syn_early_fsyn() = 0;
    virtual void run_fsyn_user_option_flow_for_fit_early_fsyn() = 0;
    virtual void run_fsyn_user_option_flow_for_late_fsyn() = 0;
    virtual void run_fsyn_user_option_flow_for_late_fsyn_after_successful_early() = 0;
    // Base: internal error "This function should never be called for this family", false.
    virtual bool check_if_log_file_exists();
    // Base: true.
    virtual bool tune_stability_threshold();
    // One sweep with the family's netlist sweeper.
    virtual void run_netlist_sweeper();
    // Builds the family's algorithm object for the id and runs it
    // (run_single_algorithm); false when its driver failed.
    virtual bool run_algorithm(int algorithm_id, RUVE_ALGORITHM_PARAMETERS& parameters) = 0;

    // ---- Flow execution (ruve_expert_flow.cpp). ----
    // The flow bodies; each returns true except the early flow under the
    // replay flow type, which returns the replay's result.
    bool early_fsyn_flow(e_fsyn_flow flow);
    bool post_clustering_fsyn_flow();
    bool cluster_retry_fsyn_flow();
    bool late_fsyn_flow();
    // Queues the family's user-option script of the flow and runs the queue.
    void run_fsyn_user_option_flow(e_fsyn_flow flow);
    // The fit-early flow without optimisation (slack ratios only); true.
    bool early_fsyn_esr_only_flow(e_fsyn_flow flow);
    // One LUT-input-reordering run, then the host's sync.
    void run_fsyn_default_lir_flow();
    // "fitting" for the cluster-retry flow, "speed" for every other flow.
    static std::string get_target_for_flow(e_fsyn_flow flow);

    // ---- Delay back-annotation. ----
    // Writes "fsyn_delays.txt"; the result of closing it.
    int back_annotate_delays();
    // The routed interconnect delay into the terminal in picoseconds, 0 when
    // it has no routed path.
    int get_interconnection_delay_on_iterm(CDB_ATOM_ITERM* iterm);

    // ---- Host hints. ----
    // The host's three steps of saving the early netlist, with their traces.
    void save_early_fsyn_netlist();

    // ---- Construction and flow-state queries. ----
    // The family's expert for the environment's base family (or the no-op
    // expert); the caller owns it.
    static RUVE_EXPERT_INTERFACE* allocate_new_expert(RUVE_ENV* env);
    bool is_fsyn_running(e_fsyn_flow flow);
    bool is_fsyn_running_early_fsyn() const;
    bool is_fsyn_running_pre_placement_fsyn() const;
    bool is_fsyn_running_on_a_flat_flow() const { return m_flat_flow; }
    bool can_any_fsyn_flow_run() const;
    bool can_any_fitter_fsyn_flow_run() const;
    void disable_all_fsyn_flows();
    void disable_all_fitter_fsyn_flows();
    static bool is_early_fsyn_flow(e_fsyn_flow flow) { return flow < 2; }
    static bool is_pre_placement_fsyn_flow(e_fsyn_flow flow) { return flow < 4; }
    // Whether the expert of base family `family` runs experimental incremental
    // placement (xICP), by the switches now set: families 6, 12, 13, 27 and
    // 39 unless "fsyn_disable_experimental_icp" is on, always 38, 43, 45 and
    // 46, and any other only with "fsyn_enable_experimental_icp".  The family
    // constructors set their flag from it; the host checks a test string by it.
    static bool uses_experimental_icp(int family);
    // Families whose fanout-resplitting and logic-to-RAM options use the
    // cluster-retry flow and that take the density override (the host names
    // the requests that will not run by it).
    static bool is_resplit_family(int family);
    // How xICP comes on for base family `family`: always, by default (a
    // switch turns it off), or only by the switch that turns it on.
    enum e_xicp_rule { XICP_ALWAYS, XICP_BY_DEFAULT, XICP_BY_SWITCH };
    static e_xicp_rule experimental_icp_rule(int family);
    bool is_device_supported_by_fsyn() const;

    // ---- Flow admission. ----
    // Switches flows off (with the user's warnings) when the compile cannot
    // take physical synthesis; true when the enabled flows may run.
    bool check_if_fsyn_flow_can_be_run();
    // Posts the error of a failed change-log replay.
    void print_log_error();

    // ---- Run queue. ----
    // Runs the queued runs in order, then empties the queue.
    void run_flow();
    // Runs one algorithm object (null: nothing, true) and deletes it; the
    // driver's result.  The viewer's breakpoint labels name the run by
    // `algorithm_id` when given (the queue's runs), else by the count of runs.
    bool run_single_algorithm(RUVE_ALGORITHM_BASE* algorithm, int algorithm_id = -1);

    // ---- Test and tune strings. ----
    void decode_and_parse_test_string();
    void parse_test_string();
    // Takes the first item off `part`; its algorithm id (ALGORITHM_END when
    // the part is empty or the name unknown) and parameter text.
    int extract_algorithm(std::string* part, std::string* parameters);
    // Queues every item of the part (enabled or not).
    void extract_test_string(std::string part);
    void run_fsyn_test_string_flow(e_fsyn_flow flow);
    void run_fsyn_tune_string_flow(e_fsyn_flow flow);
    // Queues one run when the algorithm is enabled.
    void insert_algorithm(int algorithm_id, std::string parameters);

    // ---- Virtual nodes (atom ids the host marked virtual). ----
    void add_virtual_node(int atom_id);
    void remove_virtual_node(int atom_id);
    void clear_virtual_nodes() { m_virtual_nodes.clear(); }
    bool is_virtual_node(CDB_ATOM_NODE* node) const;

    // ---- Accessors. ----
    RUVE_API* get_fsyn_api() const { return m_fsyn_api; }
    RUVE_TIMING* get_fsyn_timing() const { return m_fsyn_timing; }
    RUVE_ENV* get_ruve_env() const { return m_ruve_env; }
    RUVE_NODE_FACTORY* get_active_node_factory() const { return m_active_node_factory; }
    // Takes ownership of `factory` (deleting any previous one).
    void set_active_node_factory(RUVE_NODE_FACTORY* factory);
    RUVE_ALGORITHM_BASE* get_current_algorithm() const { return m_current_algorithm; }
    bool use_experimental_icp() const { return m_use_experimental_icp; }
    bool use_tolma() const { return m_use_tolma; }
    // The viewer link (created with the expert; "m_fsyn_zorvath" when missing).
    RUVE_ZORVATH* get_fsyn_zorvath() const;
    e_fsyn_flow_type get_flow_type() const { return m_flow_type; }
    // The enumerator's name ("FSYN_USER_OPTION_FLOW" ...); "" out of range.
    static const char* get_flow_type_name(e_fsyn_flow_type type);
    // The flow's enabled flag as set (without the retry-state rule of will_fsyn_run).
    bool is_fsyn_flow_enabled(e_fsyn_flow flow) const;
    bool is_algorithm_enabled(int algorithm_id) const;
    int get_algorithm_inst_asgn_mask(int algorithm_id) const;
    const std::vector<e_fsyn_algorithm_run>& get_algorithm_runs() const { return m_algorithm_runs; }
    int get_acf_physical_synthesis_effort() const { return m_acf_physical_synthesis_effort; }
    const std::string& get_acf_fsyn_test_string() const { return m_acf_fsyn_test_string; }
    const std::string& get_acf_physical_synthesis_read_log() const { return m_acf_physical_synthesis_read_log; }
    const std::string& get_test_string_early() const { return m_test_string_early; }
    const std::string& get_test_string_cluster_retry() const { return m_test_string_cluster_retry; }
    const std::string& get_test_string_post_clustering() const { return m_test_string_post_clustering; }
    const std::string& get_test_string_late() const { return m_test_string_late; }
    RUVE_ITERM_SLACK_RATIO_TABLE& get_iterm_slack_ratios() { return m_iterm_slack_ratios; }
    int get_early_netlist_state() const { return m_early_netlist_state; }

    // ---- Test settings: the flow bodies and the algorithm driver set these
    // themselves while they run. ----
    void set_fsyn_running(e_fsyn_flow flow, bool running);
    void set_current_algorithm(RUVE_ALGORITHM_BASE* algorithm) { m_current_algorithm = algorithm; }

    // Short names of the 18 algorithm ids, then "".
    static const char* const s_FSYN_ALGORITHM_SHORT_NAMES[NUM_FSYN_ALGORITHMS + 1];
    // Experts constructed in the process.
    static int m_instantiation;
    // The too-many-back-annotated-cells warning has been posted in this process.
    static bool m_TOO_MANY_BA_NODES_issued;

protected:
    void set_flow_enabled(e_fsyn_flow flow, bool enabled) { m_fsyn_flow_is_enabled[flow] = enabled; }
    // The chip map, initialised when a flow that needs it will run (4, 0, 1 or 3).
    void init_chip_map_if_needed();
    // What every family's run_algorithm does: builds the object through the
    // family factory, skips an algorithm not available in this build (its
    // minimal placeholder class) and runs it with run_single_algorithm.
    bool build_and_run_algorithm(int algorithm_id, RUVE_ALGORITHM_PARAMETERS& parameters);
    // Enables all 18 algorithms.
    void enable_all_algorithms();

    // ---- Members, in declaration order. ----
    FSYN_VPR_RETRY_STATE m_vpr_retry_state;
    RUVE_API* m_fsyn_api;  // owned
    RUVE_TIMING* m_fsyn_timing;  // the API's, not owned
    RUVE_ENV* m_ruve_env;  // not owned
    RUVE_NODE_FACTORY* m_active_node_factory;  // owned
    RUVE_ALGORITHM_BASE* m_current_algorithm;  // not owned
    bool m_opt_combinational_resynthesis;
    bool m_opt_fanout_resplitting;
    bool m_opt_logic_to_ram;
    bool m_opt_async_signal_pipelining;
    bool m_opt_register_replication;
    bool m_opt_register_retiming;
    int m_acf_physical_synthesis_effort;
    std::string m_acf_fsyn_test_string;
    std::string m_test_string_late;
    std::string m_test_string_early;
    std::string m_test_string_post_clustering;
    std::string m_test_string_cluster_retry;
    std::string m_acf_physical_synthesis_read_log;
    bool m_use_netlist_sweeper;
    bool m_use_tune_strings;
    bool m_optimize_for_density;
    e_fsyn_flow_type m_flow_type;
    // The run queue; its count is the vector's size.
    std::vector<e_fsyn_algorithm_run> m_algorithm_runs;
    bool m_algorithm_list[NUM_FSYN_ALGORITHMS];
    int m_algorithm_inst_asgn_mask[NUM_FSYN_ALGORITHMS];
    bool m_dump_instance_assignments;
    bool m_fsyn_flow_is_enabled[NUM_FSYN_FLOWS];
    bool m_fsyn_flow_is_running[NUM_FSYN_FLOWS];
    bool m_fsyn_flow_has_run[NUM_FSYN_FLOWS];
    int m_early_netlist_state;
    bool m_use_experimental_icp;
    bool m_use_tolma;
    bool m_flat_flow;
    RUVE_ZORVATH* m_fsyn_zorvath;  // owned
    RUVE_ITERM_SLACK_RATIO_TABLE m_iterm_slack_ratios;
    std::set<int> m_virtual_nodes;

private:
    static bool is_valid_flow(int flow);

    // ---- Steps of the flow frame and bodies (ruve_expert_flow.cpp). ----
    // Steps 16 to 20 of the frame for an admitted flow: timing refresh, the
    // per-flow preparation, the body, the change-log finish; the result.
    bool run_admitted_flow(e_fsyn_flow flow);
    // The resets after the late flow: chip map, node tracker, timing
    // adjustments and the slack-ratio table.
    void reset_after_late_flow();
    // The API's timing refresh with incremental placement at effort 1.0.
    bool icp(bool do_icp, bool do_post_icp, bool end_of_flow, bool use_routing_estimate);
    // Refills m_iterm_slack_ratios from every input terminal of the netlist.
    void fill_iterm_slack_ratios();
    // The queue of the post-clustering, cluster-retry and late flows by flow type.
    void run_flow_queue_by_type(e_fsyn_flow flow);
    // The shared body of the post-clustering and cluster-retry flows.
    bool run_clustering_flow(e_fsyn_flow flow);
    // Reports the late flow's progress at `fraction` of the host's window.
    void report_late_progress(double fraction);
    // Queues the manual algorithm when the switch is on.
    void queue_manual_run(const char* switch_name, const char* trace);
};
