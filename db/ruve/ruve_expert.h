// The expert: the object the host holds for one compile and calls at each
// point of its flow.  RUVE_EXPERT_INTERFACE is the abstract face the host
// sees; RUVE_EXPERT implements it for the supported families (its family
// subclasses live in ruve_expert_<family>); RUVE_EXPERT_NOP serves every other
// family and does nothing.
//
// This file holds only what the host environment and the netlist-access layer
// need so far: construction and destruction of the expert with its API and
// active node factory, the trace set-up, the flow-state flags and their
// queries, virtual nodes and the no-op expert.  The flow-control subsystem
// completes it (flow bodies, admission, scripts, cluster and location hints).
#pragma once

#include <set>
#include <string>

class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class RUVE_ENV;
class RUVE_API;
class RUVE_NODE_FACTORY;
class RUVE_ALGORITHM_BASE;
class RUVE_ALGORITHM_PARAMETERS;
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

// The host's cluster-retry state; only the value 2 has a meaning to the engine
// (flow 3 never runs while it is set).
typedef int FSYN_VPR_RETRY_STATE;

class RUVE_EXPERT_INTERFACE {
public:
    RUVE_EXPERT_INTERFACE() = default;
    virtual ~RUVE_EXPERT_INTERFACE() = default;
    RUVE_EXPERT_INTERFACE(const RUVE_EXPERT_INTERFACE&) = delete;
    RUVE_EXPERT_INTERFACE& operator=(const RUVE_EXPERT_INTERFACE&) = delete;

    // The host's entry points, in slot order.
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
};

class RUVE_EXPERT : public RUVE_EXPERT_INTERFACE {
public:
    // Sets up the debug trace, then creates the expert's one RUVE_API.
    explicit RUVE_EXPERT(RUVE_ENV* env);
    // Deletes the node factory, then the API (which frees its services).
    ~RUVE_EXPERT() override;

    // The family's expert for the environment's base family (or the no-op
    // expert); the caller owns it.
    static RUVE_EXPERT_INTERFACE* allocate_new_expert(RUVE_ENV* env);

    bool do_physical_synthesis(e_fsyn_flow flow) override;
    bool will_fsyn_run(e_fsyn_flow flow) override;
    bool has_fsyn_run(e_fsyn_flow flow) override;
    bool will_fsyn_pipeline_net(CDB_ATOM_OTERM* oterm) override;
    void save_early_netlist_incase_vpr_fails() override;
    void restore_early_netlist() override;
    void discard_early_netlist() override;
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

    // Chooses the flows and algorithms that will run (the dorrel expert has
    // its own selection).
    virtual void find_and_set_which_algorithms_are_to_run();

    // Flow-state queries.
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
    bool is_device_supported_by_fsyn() const;

    // Virtual nodes (atom ids the host marked virtual).
    void add_virtual_node(int atom_id);
    void remove_virtual_node(int atom_id);
    void clear_virtual_nodes() { m_virtual_nodes.clear(); }
    bool is_virtual_node(CDB_ATOM_NODE* node) const;

    // Runs one algorithm object and deletes it; a null algorithm runs nothing.
    bool run_single_algorithm(RUVE_ALGORITHM_BASE* algorithm);

    RUVE_API* get_fsyn_api() const { return m_fsyn_api; }
    RUVE_ENV* get_ruve_env() const { return m_ruve_env; }
    RUVE_NODE_FACTORY* get_active_node_factory() const { return m_active_node_factory; }
    // Takes ownership of `factory` (deleting any previous one).
    void set_active_node_factory(RUVE_NODE_FACTORY* factory);
    RUVE_ALGORITHM_BASE* get_current_algorithm() const { return m_current_algorithm; }
    bool use_experimental_icp() const { return m_use_experimental_icp; }
    // The viewer link (created with the expert; "m_fsyn_zorvath" when missing).
    RUVE_ZORVATH* get_fsyn_zorvath() const;

    // ---- Test settings: the flow bodies and the algorithm driver set these
    // themselves while they run. ----
    void set_fsyn_running(e_fsyn_flow flow, bool running);
    void set_current_algorithm(RUVE_ALGORITHM_BASE* algorithm) { m_current_algorithm = algorithm; }
    bool use_tolma() const { return m_use_tolma; }

    // Short names of the 18 algorithm ids, then "".
    static const char* const s_FSYN_ALGORITHM_SHORT_NAMES[19];
    // Experts constructed in the process.
    static int m_instantiation;

protected:
    // Selects the flows: the flow-control subsystem fills this in; until then
    // no flow is enabled.
    void set_flow_enabled(e_fsyn_flow flow, bool enabled) { m_fsyn_flow_is_enabled[flow] = enabled; }
    // The chip map, initialised when a flow that needs it will run (4, 0, 1 or 3).
    void init_chip_map_if_needed();

    RUVE_ENV* m_ruve_env;
    RUVE_API* m_fsyn_api;  // owned
    RUVE_NODE_FACTORY* m_active_node_factory;  // owned
    RUVE_ALGORITHM_BASE* m_current_algorithm;  // not owned
    RUVE_ZORVATH* m_fsyn_zorvath;  // owned
    bool m_fsyn_flow_is_enabled[NUM_FSYN_FLOWS];
    bool m_fsyn_flow_is_running[NUM_FSYN_FLOWS];
    bool m_fsyn_flow_has_run[NUM_FSYN_FLOWS];
    bool m_flat_flow;
    bool m_use_experimental_icp;
    bool m_use_tolma;
    FSYN_VPR_RETRY_STATE m_vpr_retry_state;
    std::set<int> m_virtual_nodes;

private:
    static bool is_valid_flow(int flow);
};

// The expert of a family without physical synthesis: every flow entry does nothing.
class RUVE_EXPERT_NOP : public RUVE_EXPERT_INTERFACE {
public:
    // Writes the six-line banner saying that the family is not supported.
    RUVE_EXPERT_NOP();
    ~RUVE_EXPERT_NOP() override = default;

    bool do_physical_synthesis(e_fsyn_flow flow) override;
    bool will_fsyn_run(e_fsyn_flow) override { return false; }
    bool has_fsyn_run(e_fsyn_flow) override { return false; }
    bool will_fsyn_pipeline_net(CDB_ATOM_OTERM*) override { return false; }
    void save_early_netlist_incase_vpr_fails() override;
    void restore_early_netlist() override;
    void discard_early_netlist() override;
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
    void set_vpr_retry_state(FSYN_VPR_RETRY_STATE) override {}
    FSYN_VPR_RETRY_STATE get_vpr_retry_state() override { return 0; }
    bool is_atom_modified_for_icp(int) override { return false; }

    bool run_fsyn_flat_flow(e_fsyn_flow flow);
    bool is_flat_flow_enabled();
};
