// What the six family experts (ruve_expert_{blv,poma,szr,dzl,vexan_style,ksm})
// share: the table of algorithms each family enables from the six option
// booleans, with the instance-assignment mask of each, and the overrides that
// are alike in every family, declared through one list.
#pragma once

#include <string>
#include <vector>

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

// The five user-option scripts, declared for the family's own definitions.
#define RUVE_EXPERT_FAMILY_SCRIPTS                                         \
    void run_fsyn_user_option_flow_for_cluster_retry_fsyn() override;     \
    void run_fsyn_user_option_flow_for_syn_early_fsyn() override;         \
    void run_fsyn_user_option_flow_for_fit_early_fsyn() override;         \
    void run_fsyn_user_option_flow_for_late_fsyn() override;              \
    void run_fsyn_user_option_flow_for_late_fsyn_after_successful_early() override;

// Five scripts that queue nothing, for test experts.
#define RUVE_EXPERT_FAMILY_EMPTY_SCRIPTS                                   \
    void run_fsyn_user_option_flow_for_cluster_retry_fsyn() override {}   \
    void run_fsyn_user_option_flow_for_syn_early_fsyn() override {}       \
    void run_fsyn_user_option_flow_for_fit_early_fsyn() override {}       \
    void run_fsyn_user_option_flow_for_late_fsyn() override {}            \
    void run_fsyn_user_option_flow_for_late_fsyn_after_successful_early() override {}

// ---- Run scripts ----
// A script is a fixed list of algorithm runs that a family queues for a flow
// (insert_algorithm drops the runs of algorithms the options left disabled).
// Every script of every family is a row of one table in
// ruve_expert_family.cpp; the family classes only choose the row.

// One run of a script: the algorithm id and its parameter text.  A script
// ends with {ALGORITHM_END, nullptr}.
struct RUVE_SCRIPT_RUN {
    int algorithm;
    const char* parameters;
};

enum RUVE_SCRIPT_KIND {
    RUVE_SCRIPT_EARLY,             // the early script of poma and vexan style
    RUVE_SCRIPT_FIT_EARLY,         // the fit-early script of the other families
    RUVE_SCRIPT_CLUSTER_RETRY,     // also the density prelude of the fit-early flow
    RUVE_SCRIPT_LATE,              // run when the timing moved too much since the early flow
    RUVE_SCRIPT_LATE_AFTER_EARLY,  // the late flow's usual script
    RUVE_SCRIPT_OVERUSE_CUTOFF     // vexan style: the short late script of an overused device
};

// Effort levels; a script row for any effort matches each of them.
enum RUVE_SCRIPT_EFFORT { RUVE_SCRIPT_NORMAL = 0, RUVE_SCRIPT_FAST = 1, RUVE_SCRIPT_EXTRA = 2 };

// The effort level of the setting's value: 0 (absent) and 65 normal, 81 fast,
// 177 extra; any other value reports the internal error and takes extra.
RUVE_SCRIPT_EFFORT ruve_script_effort(int value);

// The runs of the family's (a RUVE_EXPERT_FAMILY_BIT) script of that kind and
// effort; `retiming` chooses between the rows that depend on the retiming
// option (kesmin's fast late script).  An empty script when the table has no
// such row.
const RUVE_SCRIPT_RUN* ruve_expert_script(int family, RUVE_SCRIPT_KIND kind, RUVE_SCRIPT_EFFORT effort,
                                          bool retiming = false);

// Queues the first `max_runs` runs of the script (all with -1) through
// insert_algorithm.
void ruve_expert_queue_script(RUVE_EXPERT* expert, const RUVE_SCRIPT_RUN* runs, int max_runs = -1);

// Queues the family's script of that kind for the effort setting's value
// (read with ruve_script_effort).
void ruve_expert_queue_script_for_effort(RUVE_EXPERT* expert, int family, RUVE_SCRIPT_KIND kind, int effort_setting);

// The slack-ratio test of the late flow: d = the weighted change of the slack
// ratios since the early flow (the expert's table, which gains the terms it
// lacked).  Below `lower` a normal effort (65) becomes fast (81) in `effort`,
// for the rest of the compile; else above `upper` a normal effort hands over
// to the expert's late script, which is queued, and the answer is true.  Both
// comparisons are strict, so a d that is not a number (every weight 0)
// changes nothing.
bool ruve_expert_late_slack_ratio_test(RUVE_EXPERT* expert, int* effort, double lower, double upper);
// The same with the family's bounds (a RUVE_EXPERT_FAMILY_BIT): 0 and 1 for
// belvick, poma and sizer, 0.12 and 1 for vexan style, 0.15 and 0.7 for
// kesmin.  A change d lies in [0, 1], so bounds 0 and 1 never act.
bool ruve_expert_late_slack_ratio_test(RUVE_EXPERT* expert, int* effort, int family);
void ruve_expert_late_slack_ratio_bounds(int family, double* lower, double* upper);

// Where the early script of poma and vexan style runs: the flow
// (SYN_EARLY_FSYN_FLOW or FIT_EARLY_FSYN_FLOW) RUVE_ENV::where_does_early_fsyn_run
// answers for the environment's compiler facade.
e_fsyn_flow ruve_expert_where_does_early_fsyn_run(RUVE_EXPERT* expert);

// The asynchronous-pipelining run (default parameters) that the fit-early
// script of poma and vexan style queues before its early script.
void ruve_expert_queue_fit_early_pipelining(RUVE_EXPERT* expert);

// The base family's part names for the migration-log messages.
const char* ruve_expert_belvick_device_name();
const char* ruve_expert_dorrel_device_name();

// The log-file check of the migration-replay families: true when the change
// log's file exists; else posts the missing-file error naming `device` (the
// one compiled now) and `original_device` and returns false.
bool ruve_expert_check_log_file(RUVE_API* api, const char* device, const char* original_device);

// The first steps of the replay-log flow of belvick and dorrel: the log's
// file is named after the read-log setting, checked (check_if_log_file_exists
// of the expert) and replayed.  On a missing file or a failed replay the
// read-log failure is posted and false returned.
bool ruve_expert_replay_change_log(RUVE_EXPERT* expert, const std::string& read_log);

// The boundary-port check of the replay flow ("m_fsyn_api->check_bp_info()"
// when it fails).
void ruve_expert_check_boundary_ports(RUVE_API* api);

// ---- What a compile's user-option flows run ----
// Whether the early script of base family `family` can run in synthesis
// (flow 0; RUVE_ENV::where_does_early_fsyn_run chooses it when the timing
// analyser runs there): on the families whose analyser may run there,
// unless "ssyn_fsyn" is off.  Else it runs in the fitter (flow 1).
bool ruve_expert_early_flow_can_run_in_synthesis(int family);

// The expert class of a device family code (the family factory's choice) as
// a RUVE_EXPERT_FAMILY_BIT; 0 for a family without a physical-synthesis
// expert.
int ruve_expert_family_bit(int family);

// Whether the expert class `family_bit` (a RUVE_EXPERT_FAMILY_BIT) times
// with the estimator (TOLMA) unless "fsyn_disable_tolma" is on (belvick,
// poma, sizer and vexan style), rather than only when "fsyn_enable_tolma" is
// on (the others).
bool ruve_expert_estimator_by_default(int family_bit);
// Whether the expert class times with the estimator, by the switches now set
// (the family experts set their flag from it).
bool ruve_expert_uses_estimator(int family_bit);

// The flows the expert of device family `family` enables for a compile that
// takes the user-option flow with the options `option_bits`
// (ruve_expert_option_bits), the early script in `early` (SYN_EARLY or
// FIT_EARLY): the late flow for pipelining, replication, resynthesis or
// retiming, the fit-early flow for pipelining, both early flows for
// resynthesis or retiming, the cluster-retry flow for resplitting or
// logic-to-RAM on the resplit families; family 27's expert reads neither of
// the last two options and runs its early script in the fit-early flow.
// Family 51 runs no late flow.  The experts' flow admission enables exactly
// these; the switches that turn flows off later are not applied here.
void ruve_expert_user_option_flows(int family, int option_bits, e_fsyn_flow early, bool (&enabled)[NUM_FSYN_FLOWS]);

// The flows the expert of device family `family` enables for a compile that
// takes the test-string flow, given which parts of the string are not empty:
// the flow of each such part, the early part's in `early` (SYN_EARLY or
// FIT_EARLY; the family-27 expert takes it in the fit-early flow).  The
// family-27 expert runs neither clustering flow; family 51 runs no late flow.
// As above, the switches that turn flows off later are not applied here, nor
// the retry state the cluster-retry flow waits for.
void ruve_expert_test_string_flows(int family, bool early_part, bool post_clustering_part, bool cluster_retry_part,
                                   bool late_part, e_fsyn_flow early, bool (&enabled)[NUM_FSYN_FLOWS]);

// What a compile that takes the user-option flow may run, flow by flow:
// the scripts the family's expert queues in each flow it enables, every
// choice it makes on the netlist's own figures included (where the early
// script runs, the late flow's slack-ratio test either way, the vexan-style
// overuse cutoff, the density prelude when "fsyn_for_density" is on), and
// the algorithms of their runs that the options enable (insert_algorithm
// drops the others), as bit k for algorithm id k.  An algorithm no flow
// lists never runs in such a compile; two efforts whose plans list the same
// scripts run alike.
struct RUVE_FLOW_PLAN {
    bool enabled[NUM_FSYN_FLOWS] = {};
    std::vector<const RUVE_SCRIPT_RUN*> scripts[NUM_FSYN_FLOWS];
    unsigned algorithms[NUM_FSYN_FLOWS] = {};
};
RUVE_FLOW_PLAN ruve_expert_user_option_plan(int family, int option_bits, int effort_setting);

// The algorithms (bit k for id k) the family's table enables for the
// options `option_bits`.
unsigned ruve_expert_enabled_algorithms(int family, int option_bits);
