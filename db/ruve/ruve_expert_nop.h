// The expert of a family without physical synthesis: every flow entry does
// nothing, the harmless queries answer false or 0 and every other entry is an
// internal error.
#pragma once

#include "db/ruve/ruve_expert.h"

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
