#include "db/ruve/ruve_expert_family.h"

#include "db/ruve/ruve_inst_asgn_mgr.h"
#include "suite/cfg/cfg.h"

namespace {

// Option bits: bit k stands for instance-assignment kind k.
const int REPLICATION = 1 << RUVE_INST_ASGN_REGISTER_REPLICATION;
const int LOGIC_TO_RAM = 1 << RUVE_INST_ASGN_LOGIC_TO_RAM;
const int RETIMING = 1 << RUVE_INST_ASGN_REGISTER_RETIMING;
const int ASYNC_PIPELINING = 1 << RUVE_INST_ASGN_ASYNC_SIGNAL_PIPELINING;
const int RESPLITTING = 1 << RUVE_INST_ASGN_FANOUT_RESPLITTING;
const int RESYNTHESIS = 1 << RUVE_INST_ASGN_COMB_RESYNTHESIS;

const int ALL_FAMILIES = RUVE_EXPERT_FAMILY_BLV | RUVE_EXPERT_FAMILY_POMA | RUVE_EXPERT_FAMILY_SZR |
                         RUVE_EXPERT_FAMILY_DZL | RUVE_EXPERT_FAMILY_VEXAN_STYLE | RUVE_EXPERT_FAMILY_KSM;
// The families with logic-to-RAM mapping and the wide fanout resplitting.
const int RAM_FAMILIES =
    RUVE_EXPERT_FAMILY_BLV | RUVE_EXPERT_FAMILY_POMA | RUVE_EXPERT_FAMILY_SZR | RUVE_EXPERT_FAMILY_VEXAN_STYLE;
// The families that keep the best netlist with the save/restore algorithm.
const int SAVE_RESTORE_FAMILIES = RUVE_EXPERT_FAMILY_BLV | RUVE_EXPERT_FAMILY_POMA | RUVE_EXPERT_FAMILY_SZR;

enum ALGORITHM_CONDITION {
    ANY_OPTION,                  // enabled when any option of `options` is set
    ANY_OPTION_AND_UNPACK_SWITCH,  // the same, and "fsyn_reg_unpack_for_all_families" is on
    ALWAYS
};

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

int ruve_expert_option_bits(bool register_replication, bool logic_to_ram, bool register_retiming,
                            bool async_signal_pipelining, bool fanout_resplitting, bool combinational_resynthesis) {
    return (register_replication ? REPLICATION : 0) | (logic_to_ram ? LOGIC_TO_RAM : 0) |
           (register_retiming ? RETIMING : 0) | (async_signal_pipelining ? ASYNC_PIPELINING : 0) |
           (fanout_resplitting ? RESPLITTING : 0) | (combinational_resynthesis ? RESYNTHESIS : 0);
}

void ruve_expert_write_algorithm_table(int family, int option_bits, bool (&enabled)[NUM_FSYN_ALGORITHMS],
                                       int (&masks)[NUM_FSYN_ALGORITHMS]) {
    for (const ALGORITHM_RULE& rule : ALGORITHM_TABLE) {
        if (!(rule.families & family)) continue;
        bool on = true;
        if (rule.condition != ALWAYS) on = (option_bits & rule.options) != 0;
        if (on && rule.condition == ANY_OPTION_AND_UNPACK_SWITCH)
            on = cfg_is_on("fsyn_reg_unpack_for_all_families", false);
        enabled[rule.algorithm_id] = on;
        masks[rule.algorithm_id] = rule.mask;
    }
}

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
