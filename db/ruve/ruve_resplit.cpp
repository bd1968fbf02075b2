#include "db/ruve/ruve_resplit.h"

#include <algorithm>
#include <cstdlib>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"

RUVE_RESPLIT::RUVE_RESPLIT(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_ALGORITHM_BASE(api, parameters),
      m_net_util(nullptr),
      m_pass(0),
      m_aggressive(false),
      m_bypass_constraint_check(false) {
    // The iteration comes with the resplitting flows; until then the run
    // queue skips the class.
    mark_placeholder();
    RUVE_DEBUG.msg(100, "RUVE_RESPLIT Created.");
    // AGG turns the aggressive choice on whatever its value says.
    if (parameters && !parameters->get_parameter_value("AGG").empty()) m_aggressive = true;
    m_bypass_constraint_check = cfg_is_on("fsyn_resplit_bypass_constraint_check", false);
    RUVE_DEBUG.msg(100, "aggressive: %d", m_aggressive ? 1 : 0);
    m_net_util = api ? api->get_fsyn_net_util() : nullptr;
    if (!m_net_util) RUVE_INTERNAL_ERROR("m_net_util");
    init_behavior();
}

RUVE_RESPLIT::~RUVE_RESPLIT() { RUVE_DEBUG.msg(100, "RUVE_RESPLIT Destroyed"); }

void RUVE_RESPLIT::init_behavior() { set_xicp_modify_dest_node_on_modify_edge(true); }

void RUVE_RESPLIT::init_algo(int& np, e_ALGO_BOOL& icp_at_end, double& fom, e_ALGO_BOOL& restore_netlist) {
    if (np == -1) np = 1;
    if (icp_at_end == -1) icp_at_end = 0;
    if (fom == -1.0) fom = 0.0;
    if (restore_netlist == -1) restore_netlist = 1;
}

void RUVE_RESPLIT::init_pass(int pass, int& ni, int& hci) {
    if (ni == -1) ni = 10;
    if (hci == -1) hci = ni;
    if (m_slack_ratio_threshold == -1.0) m_slack_ratio_threshold = 0.125;
    m_pass = pass;
}

bool RUVE_RESPLIT::should_execute(const RUVE_OTERM_SET_SET& dup_sets) {
    const std::string setting = cfg_get_value("fsyn_cutoff_resplit_msr");
    const double cutoff = setting.empty() ? 0.05 : std::strtod(setting.c_str(), nullptr);
    double minimum = 1.0;
    for (const RUVE_OTERM_SET& set : dup_sets) {
        if (set.size() <= 1) continue;
        for (CDB_ATOM_OTERM* oterm : set) {
            if (!oterm) continue;
            for (CDB_ATOM_ITERM* fanout = oterm->get_first_fanout(); fanout; fanout = fanout->get_next_fanout())
                if (m_timing) minimum = std::min(minimum, m_timing->get_slack_ratio_of_connection(fanout));
        }
    }
    RUVE_DEBUG.msg(1, "RESPLIT CUTOFF: minimum slack ratio is %f", minimum);
    if (minimum <= cutoff) return true;
    RUVE_EXPERT* expert = m_api ? m_api->get_fsyn_expert() : nullptr;
    if (expert && expert->is_fsyn_running(LATE_FSYN_FLOW)) {
        RUVE_DEBUG.msg(1, "RESPLIT CUTOFF: Will not execute (exceeds minimum slack ratio of %f)", cutoff);
        return false;
    }
    return true;
}

void RUVE_RESPLIT::get_physical_location(CDB_ATOM_NODE* node, int* x, int* y) {
    RUVE_EXPERT* expert = m_api ? m_api->get_fsyn_expert() : nullptr;
    if (expert && expert->is_fsyn_running_pre_placement_fsyn()) {
        *x = 0;
        *y = 0;
        return;
    }
    *x = -1;
    *y = -1;
    if (m_api) m_api->get_atom_physical_location(node, x, y);
}
