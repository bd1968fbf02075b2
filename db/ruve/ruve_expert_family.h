// What the six family experts (ruve_expert_{blv,poma,szr,dzl,vexan_style,ksm})
// share: the table of algorithms each family enables from the six option
// booleans, with the instance-assignment mask of each, and the overrides that
// are alike in every family, declared through one list.
#pragma once

#include "db/ruve/ruve_expert.h"

// One bit per family expert class, for the family column of the algorithm table.
enum RUVE_EXPERT_FAMILY_BIT {
    RUVE_EXPERT_FAMILY_BLV = 1,
    RUVE_EXPERT_FAMILY_POMA = 2,
    RUVE_EXPERT_FAMILY_SZR = 4,
    RUVE_EXPERT_FAMILY_DZL = 8,
    RUVE_EXPERT_FAMILY_VEXAN_STYLE = 16,
    RUVE_EXPERT_FAMILY_KSM = 32
};

// The six option booleans as a set over the instance-assignment kinds, the
// same bits the masks use: 1 replication, 2 logic to RAM, 4 retiming,
// 8 asynchronous pipelining, 16 fanout resplitting, 32 combinational
// resynthesis.
int ruve_expert_option_bits(bool register_replication, bool logic_to_ram, bool register_retiming,
                            bool async_signal_pipelining, bool fanout_resplitting, bool combinational_resynthesis);

// Writes the enabled flag and the mask of every algorithm the table lists for
// `family` (a RUVE_EXPERT_FAMILY_BIT) from the option set; entries the table
// does not list for the family keep their values.
void ruve_expert_write_algorithm_table(int family, int option_bits, bool (&enabled)[NUM_FSYN_ALGORITHMS],
                                       int (&masks)[NUM_FSYN_ALGORITHMS]);

// Whether a flat compile's queue runs in `flow` (0, 1, 3 and 4; not 2, 5, 6).
bool ruve_expert_flat_flow_runs_queue(e_fsyn_flow flow);

// The overrides every family class makes alike, for the public section of a
// family class; FAMILY is its RUVE_EXPERT_FAMILY_BIT.  No family compiles flat
// netlists; a flat compile's queue is run in the flows that take one; an
// algorithm is built by the family factory and run once.
#define RUVE_EXPERT_FAMILY_SLOTS(FAMILY)                                                                          \
    bool is_flat_flow_enabled() override { return false; }                                                        \
    void set_algorithms_to_run() override {                                                                       \
        ruve_expert_write_algorithm_table(                                                                        \
            FAMILY,                                                                                               \
            ruve_expert_option_bits(m_opt_register_replication, m_opt_logic_to_ram, m_opt_register_retiming,      \
                                    m_opt_async_signal_pipelining, m_opt_fanout_resplitting,                      \
                                    m_opt_combinational_resynthesis),                                             \
            m_algorithm_list, m_algorithm_inst_asgn_mask);                                                        \
    }                                                                                                             \
    void run_fsyn_flat_flow(e_fsyn_flow flow) override {                                                          \
        if (ruve_expert_flat_flow_runs_queue(flow)) run_flow();                                                   \
    }                                                                                                             \
    bool run_algorithm(int algorithm_id, RUVE_ALGORITHM_PARAMETERS& parameters) override {                        \
        return build_and_run_algorithm(algorithm_id, parameters);                                                 \
    }

// The five user-option scripts, queueing nothing until the family's run
// scripts take their place.
#define RUVE_EXPERT_FAMILY_EMPTY_SCRIPTS                                   \
    void run_fsyn_user_option_flow_for_cluster_retry_fsyn() override {}   \
    void run_fsyn_user_option_flow_for_syn_early_fsyn() override {}       \
    void run_fsyn_user_option_flow_for_fit_early_fsyn() override {}       \
    void run_fsyn_user_option_flow_for_late_fsyn() override {}            \
    void run_fsyn_user_option_flow_for_late_fsyn_after_successful_early() override {}
