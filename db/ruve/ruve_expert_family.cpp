/*
 * Holds the tables that decide, per device family, which algorithms the user options enable and
 * which script of runs each flow queues. Options travel as a bit set: one table turns them into
 * enabled algorithms, the flow functions turn them into enabled flows, and a lookup by family,
 * script kind, effort and retiming yields a script that is queued on an expert. The plan function
 * combines the same pieces to work out what a compile may run without running it. Other helpers
 * replay a change log and compare slack ratios. Some functions take a family number such as 27 and
 * others a family bit; the two must not be mixed.
 */
#include "db/ruve/ruve_expert_family.h"

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_inst_asgn_mgr.h"
#include "db/ruve/ruve_log.h"
#include "db/ruve/ruve_msgs.h"
#include "suite/hdb/hdb.h"
#include "suite/logdb/logdb.h"
#include "suite/mem/mem.h"
#include "suite/cfg/cfg.h"

namespace {

// Option bits: bit k stands for instance-assignment kind k.
const int REPLICATION = 1 << RUVE_INST_ASGN_REGISTER_REPLICATION;
// The mask column of the rule table repeats these option sets as plain numbers, for example 4
// beside retiming, 32 beside resynthesis and 48 beside resynthesis with resplitting. Whoever
// changes an option set in a row has to look at its mask too.
const int LOGIC_TO_RAM = 1 << RUVE_INST_ASGN_LOGIC_TO_RAM;
const int RETIMING = 1 << RUVE_INST_ASGN_REGISTER_RETIMING;
const int ASYNC_PIPELINING = 1 << RUVE_INST_ASGN_ASYNC_SIGNAL_PIPELINING;
const int RESPLITTING = 1 << RUVE_INST_ASGN_FANOUT_RESPLITTING;
const int RESYNTHESIS = 1 << RUVE_INST_ASGN_COMB_RESYNTHESIS;

// Rows that use this set apply to a new family only once its bit is added here.
const int ALL_FAMILIES = RUVE_EXPERT_FAMILY_BLV | RUVE_EXPERT_FAMILY_POMA | RUVE_EXPERT_FAMILY_SZR |
                         RUVE_EXPERT_FAMILY_DZL | RUVE_EXPERT_FAMILY_VEXAN_STYLE | RUVE_EXPERT_FAMILY_KSM;
// The families with logic-to-RAM mapping and the wide fanout resplitting.
const int RAM_FAMILIES =
    RUVE_EXPERT_FAMILY_BLV | RUVE_EXPERT_FAMILY_POMA | RUVE_EXPERT_FAMILY_SZR | RUVE_EXPERT_FAMILY_VEXAN_STYLE;
// The families that keep the best netlist with the save/restore algorithm.
const int SAVE_RESTORE_FAMILIES = RUVE_EXPERT_FAMILY_BLV | RUVE_EXPERT_FAMILY_POMA | RUVE_EXPERT_FAMILY_SZR;

// Says how a row's option set is tested. One shared option is enough; a row does not ask for its
// whole set.
enum ALGORITHM_CONDITION {
    ANY_OPTION,                  // enabled when any option of `options` is set
    ANY_OPTION_AND_UNPACK_SWITCH,  // the same, and "fsyn_reg_unpack_for_all_families" is on
    ALWAYS
};

// One row of the algorithm table: for the families in the last column, it says when the algorithm
// is on and which mask goes with it. The mask is stored even when the algorithm ends up off.
struct ALGORITHM_RULE {
    int algorithm_id;
    ALGORITHM_CONDITION condition;
    int options;
    int mask;
    int families;
};

// Rows in algorithm id order; an id listed twice has disjoint family columns.
const ALGORITHM_RULE ALGORITHM_TABLE[] = {
    {0, ANY_OPTION, RETIMING, 4, ALL_FAMILIES},                                                      // RTM
    {2, ANY_OPTION, RESYNTHESIS, 32, ALL_FAMILIES},                                                  // RWR
    {4, ANY_OPTION, REPLICATION | RESYNTHESIS, 33, ALL_FAMILIES},                                    // REP
    {6, ANY_OPTION_AND_UNPACK_SWITCH, REPLICATION | RETIMING, 5, ALL_FAMILIES & ~RUVE_EXPERT_FAMILY_KSM},  // REG_UNPACK
    {6, ANY_OPTION, REPLICATION | RETIMING, 5, RUVE_EXPERT_FAMILY_KSM},                              // REG_UNPACK
    {7, ANY_OPTION, RESYNTHESIS, 32, ALL_FAMILIES},                                                  // BDD_SYN
    {8, ANY_OPTION, LOGIC_TO_RAM, 2, RAM_FAMILIES},                                                  // RAM_MAP
    {9, ANY_OPTION, ASYNC_PIPELINING, 8, ALL_FAMILIES},                                              // PIPE_ASYNC
    {10, ANY_OPTION, RESYNTHESIS | RESPLITTING, 48, RAM_FAMILIES},                                   // RESPLIT
    {10, ANY_OPTION, RESYNTHESIS, 32, RUVE_EXPERT_FAMILY_DZL | RUVE_EXPERT_FAMILY_KSM},              // RESPLIT
    {11, ANY_OPTION, RESYNTHESIS, 32, RUVE_EXPERT_FAMILY_DZL},                                       // LIR
    {12, ANY_OPTION, RESYNTHESIS, 32, RUVE_EXPERT_FAMILY_DZL},                                       // INV_PUSH
    {13, ANY_OPTION, RESYNTHESIS, 32, ALL_FAMILIES},                                                 // RESYN
    {14, ALWAYS, 0, 0, SAVE_RESTORE_FAMILIES},                                                       // SAVE_RESTORE
};

}  // namespace

// The arguments are six bools in a row, so the compiler cannot catch two that are swapped. Their
// order is replication, logic-to-RAM, retiming, async pipelining, resplitting, resynthesis.
int ruve_expert_option_bits(bool register_replication, bool logic_to_ram, bool register_retiming,
                            bool async_signal_pipelining, bool fanout_resplitting, bool combinational_resynthesis) {
    return (register_replication ? REPLICATION : 0) | (logic_to_ram ? LOGIC_TO_RAM : 0) |
           (register_retiming ? RETIMING : 0) | (async_signal_pipelining ? ASYNC_PIPELINING : 0) |
           (fanout_resplitting ? RESPLITTING : 0) | (combinational_resynthesis ? RESYNTHESIS : 0);
}

// Takes a family bit and writes just the slots that have a row for that family. Ids 1, 3 and 5
// have no row at all, so the caller must set both arrays to a known state first.
void ruve_expert_write_algorithm_table(int family, int option_bits, bool (&enabled)[NUM_FSYN_ALGORITHMS],
                                       int (&masks)[NUM_FSYN_ALGORITHMS]) {
    for (const ALGORITHM_RULE& rule : ALGORITHM_TABLE) {
        if (!(rule.families & family)) continue;
        bool on = true;
        // A row marked ALWAYS has an empty option set, so testing its options would switch it off;
        // it skips the test and stays on.
        if (rule.condition != ALWAYS) on = (option_bits & rule.options) != 0;
        if (on && rule.condition == ANY_OPTION_AND_UNPACK_SWITCH)
            on = cfg_is_on("fsyn_reg_unpack_for_all_families");
        // A plain assignment, not an OR: if two rows with the same id matched one family, the
        // later row would overwrite the earlier. This is why the family columns of a repeated id
        // must not overlap.
        enabled[rule.algorithm_id] = on;
        masks[rule.algorithm_id] = rule.mask;
    }
}

// True for the four listed flows; any other value, including the post-clustering flow, gives
// false.
bool ruve_expert_flat_flow_runs_queue(e_fsyn_flow flow) {
    switch (flow) {
        case SYN_EARLY_FSYN_FLOW:
        case FIT_EARLY_FSYN_FLOW:
        case CLUSTER_RETRY_FSYN_FLOW:
        case LATE_FSYN_FLOW:
            return true;
        default:
            return false;
    }
}

// ---------------------------------------------------------------------------
// Run scripts
// ---------------------------------------------------------------------------

namespace {

// The scripts name the algorithms by their short names.
constexpr int RTM = FSYN_ALGO_RTM, RWR = FSYN_ALGO_RWR, REP = FSYN_ALGO_REP, REG_UNPACK = FSYN_ALGO_REG_UNPACK,
              BDD_SYN = FSYN_ALGO_BDD_SYN, RAM_MAP = FSYN_ALGO_RAM_MAP, PIPE_ASYNC = FSYN_ALGO_PIPE_ASYNC,
              RESPLIT = FSYN_ALGO_RESPLIT, LIR = FSYN_ALGO_LIR, INV_PUSH = FSYN_ALGO_INV_PUSH, RESYN = FSYN_ALGO_RESYN;
// Ends every script. The loops that walk a script have no length to go by and stop only at this
// entry, so a script without it would be read past its end. The null parameters are not used,
// since the loops stop before reading them.
const RUVE_SCRIPT_RUN END = {ALGORITHM_END, nullptr};

// Early scripts of poma and vexan style.
const RUVE_SCRIPT_RUN POMA_EARLY_NORMAL[] = {{RTM, "SKEW_RTM=1:NP=1:NI=5:HCI=5:NO_LB=1"}, {RESYN, ""}, END};
const RUVE_SCRIPT_RUN POMA_EARLY_FAST[] = {
    {RTM, "NO_LB=1:NI=5:SKEW_RTM=1:HCI=5:NP=1:SRT=0.125"}, {RESYN, "ASR=0.20:NI=3:HCI=2:AB=4:DSR=0.03"}, END};
// Shared with vexan style. Retiming runs a second time after resynthesis with the same parameters,
// so it works on the logic that resynthesis leaves behind.
const RUVE_SCRIPT_RUN POMA_EARLY_EXTRA[] = {{RTM, "SKEW_RTM=1:NP=1:NI=15:HCI=15:NO_LB=1:HC_CUT=8:MAX_AGE=4"},
                                            {RESYN, "MV=12:ML=10000"},
                                            {RTM, "SKEW_RTM=1:NP=1:NI=15:HCI=15:NO_LB=1:HC_CUT=8:MAX_AGE=4"},
                                            END};
// The first retiming run carries an SRT value and the second does not; otherwise the two have the
// same parameters.
const RUVE_SCRIPT_RUN VEXAN_EARLY_NORMAL[] = {{RTM, "SKEW_RTM=1:NP=1:NI=10:HCI=10:NO_LB=1:HC_CUT=4:MAX_AGE=4:SRT=0.200"},
                                              {RESYN, ""},
                                              {RTM, "SKEW_RTM=1:NP=1:NI=10:HCI=10:NO_LB=1:HC_CUT=4:MAX_AGE=4"},
                                              {RESYN, ""},
                                              END};
// SRT is given twice; the parameter parser keeps the first value.
const RUVE_SCRIPT_RUN VEXAN_EARLY_FAST[] = {
    {RTM, "NO_LB=1:NI=10:SKEW_RTM=1:HCI=10:NP=1:SRT=0.125:HC_CUT=4:MAX_AGE=4:SRT=0.200"},
    {RESYN, "ASR=0.12:NI=4:HCI=4:AB=4:DSR=0.015"},
    END};

// Fit-early scripts.
const RUVE_SCRIPT_RUN SZR_FIT_EARLY_NORMAL[] = {
    {PIPE_ASYNC, ""}, {RTM, "SKEW_RTM=1:NP=1:NI=5:HCI=5:NO_LB=1"}, {RESYN, ""}, END};
const RUVE_SCRIPT_RUN SZR_FIT_EARLY_FAST[] = {{PIPE_ASYNC, ""},
                                              {RTM, "NO_LB=1:NI=5:SKEW_RTM=1:HCI=5:NP=1:SRT=0.125"},
                                              {RESYN, "ASR=0.20:NI=3:HCI=2:AB=4:DSR=0.03"},
                                              END};
const RUVE_SCRIPT_RUN SZR_FIT_EARLY_EXTRA[] = {{PIPE_ASYNC, ""},
                                               {RTM, "NO_LB=1:NI=10:SKEW_RTM=1:HCI=10:NP=1:SRT=0.125"},
                                               {RESYN, "MV=12:ML=10000"},
                                               {RTM, "NO_LB=1:NI=10:SKEW_RTM=1:HCI=10:NP=1:SRT=0.125"},
                                               END};
// Normal and fast share the order pipelining, retiming, resynthesis and differ in parameters; the
// extra script adds a second retiming at the end.
const RUVE_SCRIPT_RUN BLV_FIT_EARLY_NORMAL[] = {
    {PIPE_ASYNC, ""}, {RTM, "SKEW_RTM=1:NP=1:NI=10:HCI=10:NO_LB=1:HC_CUT=4:MAX_AGE=4"}, {RESYN, ""}, END};
const RUVE_SCRIPT_RUN BLV_FIT_EARLY_FAST[] = {{PIPE_ASYNC, ""},
                                              {RTM, "NO_LB=1:NI=10:SKEW_RTM=1:HCI=10:NP=1:SRT=0.125:HC_CUT=4:MAX_AGE=4"},
                                              {RESYN, "ASR=0.12:NI=4:HCI=4:AB=4:DSR=0.015"},
                                              END};
const RUVE_SCRIPT_RUN BLV_FIT_EARLY_EXTRA[] = {{PIPE_ASYNC, ""},
                                               {RTM, "SKEW_RTM=1:NP=1:NI=15:HCI=15:NO_LB=1:HC_CUT=8:MAX_AGE=4"},
                                               {RESYN, "MV=12:ML=10000"},
                                               {RTM, "SKEW_RTM=1:NP=1:NI=15:HCI=15:NO_LB=1:HC_CUT=8:MAX_AGE=4"},
                                               END};
// Used for every effort of this family. Two retiming runs come before each of the two resynthesis
// runs, and the parameters change from run to run.
const RUVE_SCRIPT_RUN KSM_FIT_EARLY[] = {{RTM, "NP=2:SRT=0.15:NI=8:HCI=4"}, {RTM, "NP=2:SRT=0.075:NI=15:HCI=2"},
                                         {RESYN, ""},
                                         {RTM, "NP=3:SRT=0.125:NI=9:HCI=2"}, {RTM, "NP=3:SRT=0.05:NI=8:HCI=2"},
                                         {RESYN, ""},
                                         END};
// Used for every effort. The reordering and inverter pushing come last, after both retiming runs
// and resynthesis, so they see the netlist those have finished with.
const RUVE_SCRIPT_RUN DZL_FIT_EARLY[] = {{PIPE_ASYNC, ""}, {RTM, ""}, {RESYN, ""}, {RTM, "HCI=2"},
                                         {LIR, "NP=1:NI=1"}, {INV_PUSH, "NP=5:SRT=0.20"}, END};

// Cluster-retry script (every effort).
const RUVE_SCRIPT_RUN CLUSTER_RETRY[] = {
    {RESPLIT, "NI=2:NP=2:AGG=1:FOM=-50000"}, {RAM_MAP, "NI=1:FOM=-50000"}, {RESPLIT, "NI=2:NP=2:AGG=1:FOM=-50000"}, END};

// Late scripts.
const RUVE_SCRIPT_RUN POMA_LATE_NORMAL[] = {{PIPE_ASYNC, "EFFORT=0.4"},
                                            {RTM, "SKEW_RTM=1:NP=1:NI=5:HCI=5:NO_LB=1:REG_PACK=1"},
                                            {RESYN, ""},
                                            {REP, "NP=1:NI=1"},
                                            END};
// Leaves out the replication run that ends the normal script and lowers the pipelining EFFORT from
// 0.4 to 0.1. The szr family uses this row as well.
const RUVE_SCRIPT_RUN POMA_LATE_FAST[] = {
    {PIPE_ASYNC, "EFFORT=0.1"}, {RTM, "SKEW_RTM=1:NP=1:NI=5:HCI=5:NO_LB=1:REG_PACK=1"}, {RESYN, ""}, END};
const RUVE_SCRIPT_RUN POMA_LATE_EXTRA[] = {
    {PIPE_ASYNC, "EFFORT=0.4"},
    {RTM, "SKEW_RTM=1:NP=1:NI=15:HCI=15:NO_LB=1:REG_PACK=1:HC_CUT=8:MAX_AGE=4:EFFORT=0.5"},
    {RESYN, "MV=12:ML=10000:EFFORT=0.5"},
    {REP, "NP=1:NI=4:EFFORT=0.4"},
    END};
// Serves both the late and the late-after-early flow of szr, so an edit here changes both.
const RUVE_SCRIPT_RUN SZR_LATE_EXTRA[] = {{PIPE_ASYNC, "EFFORT=0.4"},
                                          {RTM, "SKEW_RTM=1:NP=1:NI=10:HCI=10:NO_LB=1:REG_PACK=1"},
                                          {RESYN, "MV=12:ML=10000:EFFORT=0.5"},
                                          {REP, "NP=1:NI=4:EFFORT=0.4"},
                                          {RESPLIT, "NI=2:NP=2:EFFORT=0.5"},
                                          END};
const RUVE_SCRIPT_RUN BLV_LATE_NORMAL[] = {
    {PIPE_ASYNC, "EFFORT=0.4"},
    {RTM, "SKEW_RTM=1:NP=1:NI=10:HCI=10:NO_LB=1:REG_PACK=1:HC_CUT=4:MAX_AGE=4:EFFORT=0.5"},
    {RESYN, "EFFORT=0.5"},
    {REP, "NP=1:NI=1:EFFORT=0.5"},
    {RESPLIT, "NI=2:NP=2:EFFORT=0.2"},
    END};
const RUVE_SCRIPT_RUN BLV_LATE_FAST[] = {{PIPE_ASYNC, "EFFORT=0.4"},
                                         {RTM, "SKEW_RTM=1:NP=1:NI=10:HCI=10:NO_LB=1:REG_PACK=1:HC_CUT=4:MAX_AGE=4"},
                                         {RESYN, ""},
                                         END};
// Four uses share this script: late and late-after-early, for blv and for vexan style.
const RUVE_SCRIPT_RUN BLV_LATE_EXTRA[] = {
    {PIPE_ASYNC, "EFFORT=0.4"},
    {RTM, "SKEW_RTM=1:NP=1:NI=15:HCI=15:NO_LB=1:REG_PACK=1:HC_CUT=8:MAX_AGE=4:EFFORT=0.5"},
    {RESYN, "MV=12:ML=10000:EFFORT=0.5"},
    {REP, "NP=1:NI=4:EFFORT=0.4"},
    {RESPLIT, "NI=2:NP=2:EFFORT=0.5"},
    END};
const RUVE_SCRIPT_RUN VEXAN_LATE_NORMAL[] = {
    {PIPE_ASYNC, "EFFORT=0.4"}, {RESYN, "EFFORT=0.5"}, {REP, "NP=1:NI=1:EFFORT=0.5"}, END};
const RUVE_SCRIPT_RUN KSM_LATE_NORMAL[] = {{PIPE_ASYNC, "EFFORT=0.4"}, {RTM, ""}, {RWR, ""},
                                           {REP, "NI=3:EFFORT=0.175"},
                                           {REG_UNPACK, ""},
                                           {RWR, "NI=2:EFFORT=1.5"},
                                           {RESPLIT, "NP=2:NI=1:EFFORT=0.2"},
                                           END};
// The sequence of retiming, rewriting, replication and unpacking runs twice; a third pass starts
// with retiming and rewriting and then ends in resplitting. The second and third retiming runs use
// the greedy algorithm.
const RUVE_SCRIPT_RUN KSM_LATE_EXTRA[] = {{PIPE_ASYNC, "EFFORT=0.6"},
                                          {RTM, "EFFORT=0.75"},
                                          {RWR, "NI=2:EFFORT=0.1725:ICP_AT_END=0"},
                                          {REP, "NI=4:EFFORT=0.25"},
                                          {REG_UNPACK, "EFFORT=0.75"},
                                          {RTM, "ALG=GREEDY:NI=4:EFFORT=0.75"},
                                          {RWR, "NI=2:EFFORT=0.1725:ICP_AT_END=0"},
                                          {REP, "NI=2:EFFORT=0.25"},
                                          {REG_UNPACK, "EFFORT=0.1"},
                                          {RTM, "ALG=GREEDY:NI=4:EFFORT=0.1"},
                                          {RWR, "NI=2:EFFORT=0.1725:ICP_AT_END=0"},
                                          {RESPLIT, "NI=2:NP=2:EFFORT=0.2"},
                                          END};
// This script and the next are the two fast late choices; the lookup picks one by whether retiming
// is on, and replication takes the place of retiming when it is off.
const RUVE_SCRIPT_RUN KSM_LATE_FAST_RETIMING[] = {{PIPE_ASYNC, "EFFORT=0.1"}, {RTM, "EFFORT=0.625:NI=6"}, END};
const RUVE_SCRIPT_RUN KSM_LATE_FAST_NO_RETIMING[] = {{PIPE_ASYNC, "EFFORT=0.1"}, {REP, "NI=4:EFFORT=0.125"}, END};
// Also dorrel's late-after-early script and the vexan-style overuse cutoff.
const RUVE_SCRIPT_RUN PIPE_ASYNC_ONLY[] = {{PIPE_ASYNC, "EFFORT=0.4"}, END};

// Late-after-early scripts (the others are late scripts of the table above).
const RUVE_SCRIPT_RUN FAST_PIPE_ASYNC_ONLY[] = {{PIPE_ASYNC, "EFFORT=0.1"}, END};
const RUVE_SCRIPT_RUN SZR_LATE_AFTER_EARLY_NORMAL[] = {{PIPE_ASYNC, "EFFORT=0.4"},
                                                       {RTM, "SKEW_RTM=1:NP=1:NI=5:HCI=5:NO_LB=1:REG_PACK=1"},
                                                       {RESYN, ""},
                                                       {REP, "NP=1:NI=1"},
                                                       {RESPLIT, "NI=2:NP=2:EFFORT=0.2"},
                                                       END};
const RUVE_SCRIPT_RUN VEXAN_LATE_AFTER_EARLY_NORMAL[] = {
    {PIPE_ASYNC, "EFFORT=0.4"},
    {RTM, "SKEW_RTM=1:NP=1:NI=10:HCI=10:NO_LB=1:REG_PACK=1:HC_CUT=4:MAX_AGE=4:EFFORT=0.5"},
    {REP, "NP=1:NI=1:EFFORT=0.5"},
    END};
const RUVE_SCRIPT_RUN VEXAN_LATE_AFTER_EARLY_FAST[] = {{PIPE_ASYNC, "EFFORT=0.4"}, {REP, "NP=1:NI=1:EFFORT=0.5"}, END};
const RUVE_SCRIPT_RUN KSM_LATE_AFTER_EARLY_NORMAL[] = {{PIPE_ASYNC, "EFFORT=0.4"},
                                                       {BDD_SYN, "I=1:SRB=0.15:SRE=0.06:AAB=1.34:AAE=1.67"},
                                                       {REP, "NI=2:EFFORT=0.4"},
                                                       {REG_UNPACK, ""},
                                                       END};
const RUVE_SCRIPT_RUN KSM_LATE_AFTER_EARLY_FAST[] = {
    {PIPE_ASYNC, "EFFORT=0.1"}, {REP, "EFFORT=0.125:NI=1"}, {RESPLIT, "EFFORT=0.2:NI=1:NP=2"}, END};

// The vexan-style overuse cutoff: the pipelining run, then (unless
// "fsyn_tune_dont_repslit") the resplitting run.
const RUVE_SCRIPT_RUN VEXAN_OVERUSE_CUTOFF[] = {{PIPE_ASYNC, "EFFORT=0.4"}, {RESPLIT, "NI=2:NP=1:EFFORT=0.2"}, END};

// Returned when no row matches. It holds only the end marker, so callers can walk the result
// without a null check and simply queue nothing.
const RUVE_SCRIPT_RUN EMPTY_SCRIPT[] = {END};

// The pipelining run poma and vexan style queue first in the fit-early flow,
// and the LUT-input reordering dorrel runs on its own before its fit-early
// script when resynthesis enabled it.
const RUVE_SCRIPT_RUN FIT_EARLY_PIPELINING[] = {{PIPE_ASYNC, ""}, END};
// Used by the flow plan only. The dorrel expert queues this run from its own constant, so the two
// must be kept equal or the plan will describe something other than what runs.
const RUVE_SCRIPT_RUN DZL_LIR_FIRST[] = {{LIR, "NP=1:NI=1"}, END};

// Short forms of the family bits, to keep the table rows on one line.
const int BLV = RUVE_EXPERT_FAMILY_BLV, POMA = RUVE_EXPERT_FAMILY_POMA, SZR = RUVE_EXPERT_FAMILY_SZR,
          DZL = RUVE_EXPERT_FAMILY_DZL, VEXAN = RUVE_EXPERT_FAMILY_VEXAN_STYLE, KSM = RUVE_EXPERT_FAMILY_KSM;
// Lies outside the effort values the lookup compares with, which is why the effort column is an
// int and not the enum.
const int ANY_EFFORT = -1;
// EITHER ignores the retiming option; the other two make a row match only when the caller's
// retiming flag agrees.
enum RETIMING_CONDITION { EITHER, WITH_RETIMING, WITHOUT_RETIMING };

// One row of the script table. The families column may hold several bits, so that families can
// share a script.
struct SCRIPT_ROW {
    int families;
    RUVE_SCRIPT_KIND kind;
    int effort;  // a RUVE_SCRIPT_EFFORT or ANY_EFFORT
    RETIMING_CONDITION retiming;
    const RUVE_SCRIPT_RUN* runs;
};

// Every script of every family; the first matching row wins.
const SCRIPT_ROW SCRIPT_TABLE[] = {
    {POMA, RUVE_SCRIPT_EARLY, RUVE_SCRIPT_NORMAL, EITHER, POMA_EARLY_NORMAL},
    {POMA, RUVE_SCRIPT_EARLY, RUVE_SCRIPT_FAST, EITHER, POMA_EARLY_FAST},
    {POMA | VEXAN, RUVE_SCRIPT_EARLY, RUVE_SCRIPT_EXTRA, EITHER, POMA_EARLY_EXTRA},
    {VEXAN, RUVE_SCRIPT_EARLY, RUVE_SCRIPT_NORMAL, EITHER, VEXAN_EARLY_NORMAL},
    {VEXAN, RUVE_SCRIPT_EARLY, RUVE_SCRIPT_FAST, EITHER, VEXAN_EARLY_FAST},

    {SZR, RUVE_SCRIPT_FIT_EARLY, RUVE_SCRIPT_NORMAL, EITHER, SZR_FIT_EARLY_NORMAL},
    {SZR, RUVE_SCRIPT_FIT_EARLY, RUVE_SCRIPT_FAST, EITHER, SZR_FIT_EARLY_FAST},
    {SZR, RUVE_SCRIPT_FIT_EARLY, RUVE_SCRIPT_EXTRA, EITHER, SZR_FIT_EARLY_EXTRA},
    {BLV, RUVE_SCRIPT_FIT_EARLY, RUVE_SCRIPT_NORMAL, EITHER, BLV_FIT_EARLY_NORMAL},
    {BLV, RUVE_SCRIPT_FIT_EARLY, RUVE_SCRIPT_FAST, EITHER, BLV_FIT_EARLY_FAST},
    {BLV, RUVE_SCRIPT_FIT_EARLY, RUVE_SCRIPT_EXTRA, EITHER, BLV_FIT_EARLY_EXTRA},
    {KSM, RUVE_SCRIPT_FIT_EARLY, ANY_EFFORT, EITHER, KSM_FIT_EARLY},
    {DZL, RUVE_SCRIPT_FIT_EARLY, ANY_EFFORT, EITHER, DZL_FIT_EARLY},

    {BLV | POMA | SZR | VEXAN, RUVE_SCRIPT_CLUSTER_RETRY, ANY_EFFORT, EITHER, CLUSTER_RETRY},

    {POMA | SZR, RUVE_SCRIPT_LATE, RUVE_SCRIPT_NORMAL, EITHER, POMA_LATE_NORMAL},
    {POMA | SZR, RUVE_SCRIPT_LATE, RUVE_SCRIPT_FAST, EITHER, POMA_LATE_FAST},
    {POMA, RUVE_SCRIPT_LATE, RUVE_SCRIPT_EXTRA, EITHER, POMA_LATE_EXTRA},
    {SZR, RUVE_SCRIPT_LATE, RUVE_SCRIPT_EXTRA, EITHER, SZR_LATE_EXTRA},
    {BLV, RUVE_SCRIPT_LATE, RUVE_SCRIPT_NORMAL, EITHER, BLV_LATE_NORMAL},
    {BLV | VEXAN, RUVE_SCRIPT_LATE, RUVE_SCRIPT_FAST, EITHER, BLV_LATE_FAST},
    {BLV | VEXAN, RUVE_SCRIPT_LATE, RUVE_SCRIPT_EXTRA, EITHER, BLV_LATE_EXTRA},
    {VEXAN, RUVE_SCRIPT_LATE, RUVE_SCRIPT_NORMAL, EITHER, VEXAN_LATE_NORMAL},
    {KSM, RUVE_SCRIPT_LATE, RUVE_SCRIPT_NORMAL, EITHER, KSM_LATE_NORMAL},
    {KSM, RUVE_SCRIPT_LATE, RUVE_SCRIPT_EXTRA, EITHER, KSM_LATE_EXTRA},
    {KSM, RUVE_SCRIPT_LATE, RUVE_SCRIPT_FAST, WITH_RETIMING, KSM_LATE_FAST_RETIMING},
    {KSM, RUVE_SCRIPT_LATE, RUVE_SCRIPT_FAST, WITHOUT_RETIMING, KSM_LATE_FAST_NO_RETIMING},
    {DZL, RUVE_SCRIPT_LATE, ANY_EFFORT, EITHER, PIPE_ASYNC_ONLY},

    {POMA, RUVE_SCRIPT_LATE_AFTER_EARLY, RUVE_SCRIPT_NORMAL, EITHER, POMA_LATE_NORMAL},
    {POMA | SZR, RUVE_SCRIPT_LATE_AFTER_EARLY, RUVE_SCRIPT_FAST, EITHER, FAST_PIPE_ASYNC_ONLY},
    {POMA, RUVE_SCRIPT_LATE_AFTER_EARLY, RUVE_SCRIPT_EXTRA, EITHER, POMA_LATE_EXTRA},
    {SZR, RUVE_SCRIPT_LATE_AFTER_EARLY, RUVE_SCRIPT_NORMAL, EITHER, SZR_LATE_AFTER_EARLY_NORMAL},
    {SZR, RUVE_SCRIPT_LATE_AFTER_EARLY, RUVE_SCRIPT_EXTRA, EITHER, SZR_LATE_EXTRA},
    {BLV, RUVE_SCRIPT_LATE_AFTER_EARLY, RUVE_SCRIPT_NORMAL, EITHER, BLV_LATE_NORMAL},
    {BLV, RUVE_SCRIPT_LATE_AFTER_EARLY, RUVE_SCRIPT_FAST, EITHER, PIPE_ASYNC_ONLY},
    {BLV | VEXAN, RUVE_SCRIPT_LATE_AFTER_EARLY, RUVE_SCRIPT_EXTRA, EITHER, BLV_LATE_EXTRA},
    {VEXAN, RUVE_SCRIPT_LATE_AFTER_EARLY, RUVE_SCRIPT_NORMAL, EITHER, VEXAN_LATE_AFTER_EARLY_NORMAL},
    {VEXAN, RUVE_SCRIPT_LATE_AFTER_EARLY, RUVE_SCRIPT_FAST, EITHER, VEXAN_LATE_AFTER_EARLY_FAST},
    {KSM, RUVE_SCRIPT_LATE_AFTER_EARLY, RUVE_SCRIPT_NORMAL, EITHER, KSM_LATE_AFTER_EARLY_NORMAL},
    {KSM, RUVE_SCRIPT_LATE_AFTER_EARLY, RUVE_SCRIPT_FAST, EITHER, KSM_LATE_AFTER_EARLY_FAST},
    {KSM, RUVE_SCRIPT_LATE_AFTER_EARLY, RUVE_SCRIPT_EXTRA, EITHER, KSM_LATE_EXTRA},
    {DZL, RUVE_SCRIPT_LATE_AFTER_EARLY, ANY_EFFORT, EITHER, PIPE_ASYNC_ONLY},

    {VEXAN, RUVE_SCRIPT_OVERUSE_CUTOFF, ANY_EFFORT, EITHER, VEXAN_OVERUSE_CUTOFF},
};

// These names go into the user's message about a log file that is not present.
const char* const BELVICK_DEVICE = "Pellon II";
const char* const DORREL_DEVICE = "Moldex II";

}  // namespace

// Maps the stored setting to a script effort. The value 0 counts as normal, which covers a dorrel
// compile with no settings object and the fixed 0 that blv passes for cluster retry. An unknown
// value raises an internal error and then falls back to extra.
RUVE_SCRIPT_EFFORT ruve_script_effort(int value) {
    switch (value) {
        case 0:
        case ACF_ENUM_VALUE_NORMAL:
            return RUVE_SCRIPT_NORMAL;
        case ACF_ENUM_VALUE_FAST:
            return RUVE_SCRIPT_FAST;
        case ACF_ENUM_VALUE_EXTRA:
            return RUVE_SCRIPT_EXTRA;
        default:
            RUVE_INTERNAL_ERROR("m_acf_physical_synthesis_effort == ACF_ENUM_VALUE_EXTRA");
            return RUVE_SCRIPT_EXTRA;
    }
}

// Takes a family bit, not a family number: 27 would be read as a set of several bits and match the
// wrong rows. For ksm, late, fast and no retiming, the scan passes over the rows of other efforts,
// then over the WITH_RETIMING row, and returns KSM_LATE_FAST_NO_RETIMING.
const RUVE_SCRIPT_RUN* ruve_expert_script(int family, RUVE_SCRIPT_KIND kind, RUVE_SCRIPT_EFFORT effort,
                                          bool retiming) {
    for (const SCRIPT_ROW& row : SCRIPT_TABLE) {
        if (!(row.families & family) || row.kind != kind) continue;
        if (row.effort != ANY_EFFORT && row.effort != effort) continue;
        if (row.retiming == WITH_RETIMING && !retiming) continue;
        if (row.retiming == WITHOUT_RETIMING && retiming) continue;
        return row.runs;
    }
    // Reached for combinations with no row, such as cluster retry for ksm or dzl, or the early
    // kind for blv.
    return EMPTY_SCRIPT;
}

// Queues the runs in script order, up to the end marker or max_runs, whichever comes first; a
// negative max_runs means no limit. With max_runs 1, the overuse-cutoff script gives its
// pipelining run and leaves out resplitting.
void ruve_expert_queue_script(RUVE_EXPERT* expert, const RUVE_SCRIPT_RUN* runs, int max_runs) {
    if (!RUVE_CHECK(expert) || !RUVE_CHECK(runs)) return;
    for (int i = 0; runs[i].algorithm != ALGORITHM_END && (max_runs < 0 || i < max_runs); ++i)
        expert->insert_algorithm(runs[i].algorithm, runs[i].parameters);
}

// Takes the raw effort setting and converts it, so callers can pass their member straight in. It
// gives no retiming flag, so the lookup uses its default.
void ruve_expert_queue_script_for_effort(RUVE_EXPERT* expert, int family, RUVE_SCRIPT_KIND kind, int effort_setting) {
    ruve_expert_queue_script(expert, ruve_expert_script(family, kind, ruve_script_effort(effort_setting)));
}

bool ruve_expert_late_slack_ratio_test(RUVE_EXPERT* expert, int* effort, double lower, double upper) {
    RUVE_API* api = expert ? expert->get_fsyn_api() : nullptr;
    if (!RUVE_CHECK(api) || !RUVE_CHECK(effort)) return false;
    const double d = api->get_weighted_avg_sr_diff(expert->get_iterm_slack_ratios());
    if (d < lower && *effort == ACF_ENUM_VALUE_NORMAL) {
        *effort = ACF_ENUM_VALUE_FAST;
    } else if (d > upper && *effort == ACF_ENUM_VALUE_NORMAL) {
        expert->run_fsyn_user_option_flow_for_late_fsyn();
        return true;
    }
    return false;
}

// Expects a family bit. The default bounds 0 and 1 switch the test off for the families not named
// here, as long as the change stays between them.
void ruve_expert_late_slack_ratio_bounds(int family, double* lower, double* upper) {
    *lower = family == VEXAN ? 0.12 : family == KSM ? 0.15 : 0.0;
    *upper = family == KSM ? 0.7 : 1.0;
}

// The overload for callers that know just their family bit: it looks up the bounds and passes them
// to the test above.
bool ruve_expert_late_slack_ratio_test(RUVE_EXPERT* expert, int* effort, int family) {
    double lower = 0.0, upper = 1.0;
    ruve_expert_late_slack_ratio_bounds(family, &lower, &upper);
    return ruve_expert_late_slack_ratio_test(expert, effort, lower, upper);
}

// Without an expert or an environment, a null settings object is passed on and the environment's
// static function decides. Only a result of 0 means synthesis; any other value means the fitter.
e_fsyn_flow ruve_expert_where_does_early_fsyn_run(RUVE_EXPERT* expert) {
    RUVE_ENV* env = expert ? expert->get_ruve_env() : nullptr;
    const int where = RUVE_ENV::where_does_early_fsyn_run(env ? env->get_cmp() : nullptr);
    return where == 0 ? SYN_EARLY_FSYN_FLOW : FIT_EARLY_FSYN_FLOW;
}

// The script constant is private to this file, so the experts that start their fit-early flow with
// pipelining reach it through this function.
void ruve_expert_queue_fit_early_pipelining(RUVE_EXPERT* expert) {
    if (RUVE_CHECK(expert)) ruve_expert_queue_script(expert, FIT_EARLY_PIPELINING);
}

const char* ruve_expert_belvick_device_name() { return BELVICK_DEVICE; }
const char* ruve_expert_dorrel_device_name() { return DORREL_DEVICE; }

// The first name is the device being compiled and the second the one whose compile wrote the log;
// the two experts pass them in opposite order. Without a log object the function raises an
// internal error and returns false with no user message.
bool ruve_expert_check_log_file(RUVE_API* api, const char* device, const char* original_device) {
    RUVE_LOG* log = api ? api->get_fsyn_log() : nullptr;
    if (!log) {
        RUVE_INTERNAL_ERROR("m_fsyn_log");
        return false;
    }
    if (!log->get_log_file()) {
        // No return here: a log without a file object falls through to the same message as a file
        // that does not exist.
        RUVE_INTERNAL_ERROR("m_log_file");
    } else if (log->get_log_file()->file_exists()) {
        return true;
    }
    MSG_E* message = MSG_RUVE::E::FSYN_LOG_FILE_NOT_PRESENT(device, original_device);
    if (message) {
        // Posting does not end the message's life, so it is deleted here afterwards.
        message->post();
        mem_delete_wrapper(message);
    }
    return false;
}

// Points the log at the requested file, checks that it exists and replays it. An empty name raises
// an internal error but does not return early; the result still depends on the check and the
// replay.
bool ruve_expert_replay_change_log(RUVE_EXPERT* expert, const std::string& read_log) {
    if (!RUVE_CHECK(expert)) return false;
    if (read_log.empty()) RUVE_INTERNAL_ERROR("m_acf_physical_synthesis_read_log != \"\"");
    RUVE_API* api = expert->get_fsyn_api();
    RUVE_LOG* log = api ? api->get_fsyn_log() : nullptr;
    if (!log)
        RUVE_INTERNAL_ERROR("m_fsyn_log");
    else if (log->get_log_file())
        log->get_log_file()->set_file_name(read_log);
    bool ok = false;
    // The file name must be set before this check, because the check looks at the log's file. The
    // check runs even when log is null, and the null test after it guards the replay call. The
    // operations are replayed as fit-early ones.
    if (expert->check_if_log_file_exists() && log) ok = log->reproduce_log_operations(FIT_EARLY_FSYN_FLOW);
    // Covers a failed check as well as a failed replay, so a missing file gets this report on top
    // of the message from the check.
    if (!ok) expert->print_log_error();
    return ok;
}

// Raises an internal error on a mismatch but returns nothing, so a caller cannot branch on the
// outcome.
void ruve_expert_check_boundary_ports(RUVE_API* api) {
    if (RUVE_CHECK(api) && !api->check_bp_info()) RUVE_INTERNAL_ERROR("m_fsyn_api->check_bp_info()");
}

// ---------------------------------------------------------------------------
// What a compile's user-option flows run
// ---------------------------------------------------------------------------

bool ruve_expert_early_flow_can_run_in_synthesis(int family) {
    // Works on family numbers. For the listed families the switch "ssyn_fsyn" decides; the others
    // cannot run the early flow in synthesis whatever the switch says.
    switch (family) {
        case 12: case 28: case 29: case 38: case 39: case 43: case 45: case 46:
            return cfg_is_on("ssyn_fsyn");
        default:
            return false;
    }
}

// Turns a family number into the bit the tables use; several numbers can share one bit, as 12 and
// 39 do. A number with no bit, such as 28, gives 0, and the callers below then enable and plan
// nothing.
int ruve_expert_family_bit(int family) {
    switch (family) {
        case 6: return BLV;
        case 12: case 39: return POMA;
        case 13: return SZR;
        case 27: return DZL;
        case 38: case 43: case 45: case 46: return VEXAN;
        case 51: return KSM;
        default: return 0;
    }
}

bool ruve_expert_estimator_by_default(int family_bit) { return (family_bit & (BLV | POMA | SZR | VEXAN)) != 0; }

// The default picks which switch is read: the four families above have the estimator unless
// "fsyn_disable_tolma" is on, while dzl and ksm have it only if "fsyn_enable_tolma" is on. The
// other switch has no effect on a family.
bool ruve_expert_uses_estimator(int family_bit) {
    return ruve_expert_estimator_by_default(family_bit) ? !cfg_is_on("fsyn_disable_tolma") : cfg_is_on("fsyn_enable_tolma");
}

// The dorrel expert reads neither the resplitting nor the logic-to-RAM option.
static int options_read(int family, int option_bits) {
    // Dropping the bits here keeps the flow, algorithm and plan functions in step: for family 27,
    // logic-to-RAM alone counts as no option at all.
    return family == 27 ? option_bits & ~(RESPLITTING | LOGIC_TO_RAM) : option_bits;
}

// Works out the flows from the options and overwrites every flag. For family 6, async pipelining
// alone gives fit-early and late. For family 12 with early set to synthesis, retiming gives
// synthesis-early, fit-early and late.
void ruve_expert_user_option_flows(int family, int option_bits, e_fsyn_flow early, bool (&enabled)[NUM_FSYN_FLOWS]) {
    for (bool& flow : enabled) flow = false;
    option_bits = options_read(family, option_bits);
    if (family == 27) early = FIT_EARLY_FSYN_FLOW;
    if (option_bits & (ASYNC_PIPELINING | REPLICATION | RESYNTHESIS | RETIMING)) enabled[LATE_FSYN_FLOW] = true;
    if (option_bits & ASYNC_PIPELINING) enabled[FIT_EARLY_FSYN_FLOW] = true;
    if (option_bits & (RESYNTHESIS | RETIMING)) {
        // The fit-early flow is turned on as well when the early script runs in synthesis, so both
        // flags can be set at once.
        enabled[early] = true;
        enabled[FIT_EARLY_FSYN_FLOW] = true;
    }
    if ((option_bits & (RESPLITTING | LOGIC_TO_RAM)) && family != 27 && RUVE_EXPERT::is_resplit_family(family))
        enabled[CLUSTER_RETRY_FSYN_FLOW] = true;
    // Has to stay after the tests above, since it cancels the late flag they may have set.
    // Replication alone therefore leaves family 51 with no flow.
    if (family == 51) enabled[LATE_FSYN_FLOW] = false;
}

// Each part of the test string enables its own flow. Unlike with user options, an early part sent
// to synthesis does not also enable the fit-early flow. Family 27 drops the post-clustering and
// cluster-retry parts, and family 51 the late part.
void ruve_expert_test_string_flows(int family, bool early_part, bool post_clustering_part, bool cluster_retry_part,
                                   bool late_part, e_fsyn_flow early, bool (&enabled)[NUM_FSYN_FLOWS]) {
    for (bool& flow : enabled) flow = false;
    const bool dorrel = family == 27;
    if (dorrel) early = FIT_EARLY_FSYN_FLOW;
    enabled[early] = early_part;
    enabled[POST_CLUSTERING_FSYN_FLOW] = post_clustering_part && !dorrel;
    enabled[CLUSTER_RETRY_FSYN_FLOW] = cluster_retry_part && !dorrel;
    enabled[LATE_FSYN_FLOW] = late_part && family != 51;
}

// Returns a set in which bit a stands for algorithm id a, so the ids must fit in an unsigned. For
// family 27 with resynthesis alone, the table turns on ids 2, 4, 7, 10, 11, 12 and 13. A family
// without a bit gives 0.
unsigned ruve_expert_enabled_algorithms(int family, int option_bits) {
    // Zeroed because the table writer leaves alone the ids that have no row for the family.
    bool enabled[NUM_FSYN_ALGORITHMS] = {};
    int masks[NUM_FSYN_ALGORITHMS] = {};
    const int bit = ruve_expert_family_bit(family);
    if (bit) ruve_expert_write_algorithm_table(bit, options_read(family, option_bits), enabled, masks);
    unsigned algorithms = 0;
    for (int a = 0; a < NUM_FSYN_ALGORITHMS; ++a)
        if (enabled[a]) algorithms |= 1u << a;
    return algorithms;
}

// Lists what a compile with these options may run, as enabled flows, scripts and algorithms per
// flow. Where the outcome depends on something known only during the compile, such as measured
// slack, it includes the alternatives, so the plan can hold more than one real compile runs.
RUVE_FLOW_PLAN ruve_expert_user_option_plan(int family, int option_bits, int effort_setting) {
    RUVE_FLOW_PLAN plan;
    const int bit = ruve_expert_family_bit(family);
    // Tests the options after the dorrel filter. It also comes before the density switch, so that
    // switch alone plans nothing.
    if (!bit || !options_read(family, option_bits)) return plan;
    // The early script runs in synthesis when the timing analyser runs
    // there, else in the fitter: either may happen.
    bool in_fitter[NUM_FSYN_FLOWS], in_synthesis[NUM_FSYN_FLOWS];
    ruve_expert_user_option_flows(family, option_bits, FIT_EARLY_FSYN_FLOW, in_fitter);
    ruve_expert_user_option_flows(family, option_bits, SYN_EARLY_FSYN_FLOW, in_synthesis);
    const bool may_run_in_synthesis = ruve_expert_early_flow_can_run_in_synthesis(family);
    // A flow counts as enabled if either placement of the early script enables it, but the
    // synthesis result counts only for a family that can run the early flow there.
    for (int f = 0; f < NUM_FSYN_FLOWS; ++f) plan.enabled[f] = in_fitter[f] || (may_run_in_synthesis && in_synthesis[f]);
    unsigned algorithms = ruve_expert_enabled_algorithms(family, option_bits);
    const bool density = family != 27 && RUVE_EXPERT::is_resplit_family(family) && cfg_is_on("fsyn_for_density");
    // The density switch puts the cluster-retry script at the head of the fit-early flow. Its
    // resplitting and RAM mapping are added here because the options may not have enabled them,
    // and the filter at the end would then remove them.
    if (density) {
        plan.enabled[FIT_EARLY_FSYN_FLOW] = true;
        algorithms |= 1u << RESPLIT | 1u << RAM_MAP;
    }

    const RUVE_SCRIPT_EFFORT effort = ruve_script_effort(effort_setting);
    // The late flow's slack-ratio test acts on a normal effort only: it
    // takes the fast late-after-early script, or hands over to the late one.
    const bool slack_test = effort_setting == ACF_ENUM_VALUE_NORMAL;
    double lower = 0.0, upper = 1.0;
    ruve_expert_late_slack_ratio_bounds(bit, &lower, &upper);
    // Adds scripts without looking at whether the flow is enabled; the loop at the end clears the
    // lists of disabled flows.
    auto add = [&plan, bit](e_fsyn_flow flow, RUVE_SCRIPT_KIND kind, RUVE_SCRIPT_EFFORT e, bool retiming = false) {
        plan.scripts[flow].push_back(ruve_expert_script(bit, kind, e, retiming));
    };
    std::vector<const RUVE_SCRIPT_RUN*>& fit_early = plan.scripts[FIT_EARLY_FSYN_FLOW];
    // The order of the calls is the order in which the experts queue: density work first, then
    // pipelining or reordering, then the family's main script.
    switch (bit) {
        case BLV:
        case SZR:
            if (density) add(FIT_EARLY_FSYN_FLOW, RUVE_SCRIPT_CLUSTER_RETRY, RUVE_SCRIPT_NORMAL);
            add(FIT_EARLY_FSYN_FLOW, RUVE_SCRIPT_FIT_EARLY, effort);
            break;
        case POMA:
        case VEXAN:
            if (density) add(FIT_EARLY_FSYN_FLOW, RUVE_SCRIPT_CLUSTER_RETRY, RUVE_SCRIPT_NORMAL);
            fit_early.push_back(FIT_EARLY_PIPELINING);
            add(FIT_EARLY_FSYN_FLOW, RUVE_SCRIPT_EARLY, effort);
            // The early script goes into both lists, since it runs in synthesis or in the fitter.
            // The synthesis list gets no separate pipelining run.
            if (may_run_in_synthesis) add(SYN_EARLY_FSYN_FLOW, RUVE_SCRIPT_EARLY, effort);
            break;
        case DZL:
            fit_early.push_back(DZL_LIR_FIRST);
            add(FIT_EARLY_FSYN_FLOW, RUVE_SCRIPT_FIT_EARLY, RUVE_SCRIPT_NORMAL);
            break;
        case KSM:
            add(FIT_EARLY_FSYN_FLOW, RUVE_SCRIPT_FIT_EARLY, RUVE_SCRIPT_NORMAL);
            break;
        default:
            break;
    }
    // The two excluded families have no cluster-retry row, and the lookup would add an empty
    // script.
    if (bit != DZL && bit != KSM) add(CLUSTER_RETRY_FSYN_FLOW, RUVE_SCRIPT_CLUSTER_RETRY, RUVE_SCRIPT_NORMAL);
    if (bit == DZL) {
        // No effort or slack alternatives are needed for dorrel: its late and late-after-early
        // rows lead to the same pipelining script at any effort.
        add(LATE_FSYN_FLOW, RUVE_SCRIPT_LATE_AFTER_EARLY, RUVE_SCRIPT_NORMAL);
    } else {
        add(LATE_FSYN_FLOW, RUVE_SCRIPT_LATE_AFTER_EARLY, effort);
        // A change lies in [0, 1]: bounds 0 and 1 never act.
        if (slack_test && lower > 0.0) add(LATE_FSYN_FLOW, RUVE_SCRIPT_LATE_AFTER_EARLY, RUVE_SCRIPT_FAST);
        // Stands for the case where the test hands over to the full late script. That script can
        // depend on retiming, so the option is passed along.
        if (slack_test && upper < 1.0)
            add(LATE_FSYN_FLOW, RUVE_SCRIPT_LATE, RUVE_SCRIPT_NORMAL, (option_bits & RETIMING) != 0);
        // The raw setting must be normal or fast; extra and 0 do not get the cutoff script.
        const bool cutoff_effort = effort_setting == ACF_ENUM_VALUE_NORMAL || effort_setting == ACF_ENUM_VALUE_FAST;
        if (bit == VEXAN && cutoff_effort && cfg_is_on("fsyn_use_late_fsyn_overuse_cutoff"))
            add(LATE_FSYN_FLOW, RUVE_SCRIPT_OVERUSE_CUTOFF, RUVE_SCRIPT_NORMAL);
    }
    // Clears the scripts of disabled flows, then collects for the others the algorithms that are
    // both in a script and enabled. For family 6 with async pipelining alone at normal effort, the
    // fit-early script lists pipelining, retiming and resynthesis, but only pipelining is
    // recorded. Save/restore is enabled for that family too, yet it is not recorded because no
    // script names it.
    for (int f = 0; f < NUM_FSYN_FLOWS; ++f) {
        if (!plan.enabled[f]) {
            plan.scripts[f].clear();
            continue;
        }
        for (const RUVE_SCRIPT_RUN* runs : plan.scripts[f])
            for (int i = 0; runs[i].algorithm != ALGORITHM_END; ++i)
                if (algorithms & (1u << runs[i].algorithm)) plan.algorithms[f] |= 1u << runs[i].algorithm;
    }
    return plan;
}
