/*
 * Collects figures about optimization flows and algorithm runs and appends them as CSV rows to a
 * log file. The values live in one class-wide table that the first live manager allocates and
 * owns; setters and dumps of another manager do nothing. A begin call records the starting figure
 * of merit and CPU time, the matching end call turns them into final figure, gain and elapsed
 * seconds, and both write the rows whose scope bits match the event. Writing a row resets its
 * value, so starting figures needed later are also kept in members. Algorithm runs may lie inside
 * a flow, but two runs or two flows must not overlap, because they would share the same starting
 * values.
 */
#include "db/ruve/ruve_qor_stats.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_id_table.h"
#include "db/ruve/ruve_timing.h"
#include "db/ruve/ruve_working_files.h"
#include "suite/cdb/cdb.h"
#include "suite/gen/gen.h"
#include "suite/mem/mem.h"

// The columns are name, id, scope bits, type and value. Rows must stand in id order, because the
// table is indexed by id. Scopes are sums of the bits below: 21 = 1 + 4 + 16 is written at the
// begin of a run, an early flow and a late flow, 42 = 2 + 8 + 32 at their ends, and 40 = 8 + 32 at
// flow ends only. The value pointers are null until a manager allocates them.
RUVE_QOR_STAT RUVE_QOR_STAT_MGR::m_stats[RUVE_QOR_STAT_MAX] = {
    {"Initial FOM", 0, 21, RUVE_QOR_STAT_TYPE_DELAY, nullptr},
    {"Final FOM", 1, 42, RUVE_QOR_STAT_TYPE_DELAY, nullptr},
    {"FOM Gain", 2, 42, RUVE_QOR_STAT_TYPE_DOUBLE, nullptr},
    {"CDB Nodes", 3, 4, RUVE_QOR_STAT_TYPE_INT, nullptr},
    {"DONT_TOUCH[DUP] Nodes", 4, 4, RUVE_QOR_STAT_TYPE_DOUBLE, nullptr},
    {"DONT_TOUCH[RET] Nodes", 5, 4, RUVE_QOR_STAT_TYPE_DOUBLE, nullptr},
    {"DONT_TOUCH Nodes", 6, 4, RUVE_QOR_STAT_TYPE_DOUBLE, nullptr},
    {"Nodes Added", 7, 2, RUVE_QOR_STAT_TYPE_INT, nullptr},
    {"Nodes Deleted", 8, 2, RUVE_QOR_STAT_TYPE_INT, nullptr},
    {"Nodes Modified", 9, 2, RUVE_QOR_STAT_TYPE_INT, nullptr},
    {"Timing Analysis Calls", 10, 2, RUVE_QOR_STAT_TYPE_INT, nullptr},
    {"Post ICP Calls", 11, 2, RUVE_QOR_STAT_TYPE_INT, nullptr},
    {"ICP Calls", 12, 2, RUVE_QOR_STAT_TYPE_INT, nullptr},
    {"ICP Failures", 13, 2, RUVE_QOR_STAT_TYPE_INT, nullptr},
    {"Total Time in Algorithm", 14, 2, RUVE_QOR_STAT_TYPE_DOUBLE, nullptr},
    {"Timing Analysis Time", 15, 2, RUVE_QOR_STAT_TYPE_DOUBLE, nullptr},
    {"ICP Time", 16, 2, RUVE_QOR_STAT_TYPE_DOUBLE, nullptr},
    {"Post ICP Time", 17, 2, RUVE_QOR_STAT_TYPE_DOUBLE, nullptr},
    {"Total Flow Time", 18, 40, RUVE_QOR_STAT_TYPE_DOUBLE, nullptr},
    {"Critical Nodes (SR < 0.01)", 19, 4, RUVE_QOR_STAT_TYPE_DOUBLE, nullptr},
    {"Critical Nodes (SR < 0.05)", 20, 4, RUVE_QOR_STAT_TYPE_DOUBLE, nullptr},
    {"Critical Nodes (SR < 0.1)", 21, 4, RUVE_QOR_STAT_TYPE_DOUBLE, nullptr},
    {"Critical Nodes (SR < 0.5)", 22, 4, RUVE_QOR_STAT_TYPE_DOUBLE, nullptr},
};

RUVE_QOR_STAT_MGR* RUVE_QOR_STAT_MGR::m_stats_owner = nullptr;

namespace {

// Scope bits: the events a statistic is written at.
constexpr int SCOPE_ALGO_BEGIN = 1;
constexpr int SCOPE_ALGO_END = 2;
constexpr int SCOPE_EARLY_BEGIN = 4;
constexpr int SCOPE_EARLY_END = 8;
constexpr int SCOPE_LATE_BEGIN = 16;
constexpr int SCOPE_LATE_END = 32;

// Modification operations the census asks the host about.
constexpr e_AMM_ATOM_MOD_OPS OP_DUPLICATION = 7;
constexpr e_AMM_ATOM_MOD_OPS OP_RETIMING = 5;

// The slack-ratio thresholds of the census, with their statistics.
const double s_critical_thresholds[] = {0.01, 0.05, 0.1, 0.5};
// Entry t belongs to threshold t above. begin_early_fsyn also fixes the count at four, in its
// counter array and its loops, so a new threshold has to be added there as well.
const RUVE_QOR_STAT_ENUM s_critical_stats[] = {RUVE_QOR_STAT_CRITICAL_NODES_001, RUVE_QOR_STAT_CRITICAL_NODES_005,
                                               RUVE_QOR_STAT_CRITICAL_NODES_01, RUVE_QOR_STAT_CRITICAL_NODES_05};

// The value of statistic `id` when it exists and has type `type`; null after
// reporting a bad id, a missing value or another type.
template <class T>
T* checked_value(RUVE_QOR_STAT_ENUM id, RUVE_QOR_STAT_TYPE_ENUM type) {
    // The range test comes first because id indexes the table next.
    if (id < 0 || id >= RUVE_QOR_STAT_MAX) {
        RUVE_INTERNAL_ERROR("id >= 0 && id < RUVE_QOR_STAT_MAX");
        return nullptr;
    }
    const RUVE_QOR_STAT& stat = RUVE_QOR_STAT_MGR::m_stats[id];
    // The pointer is null while no owning manager lives, which the static getters can meet.
    if (!stat.m_data) {
        RUVE_INTERNAL_ERROR("m_stats[id].m_data");
        return nullptr;
    }
    // The storage is untyped, so this test is what makes the cast below valid. INT and DELAY are
    // both stored as int but still count as different types: get_int_stat on a DELAY statistic
    // reports an error and answers 0.
    if (stat.m_type != type) {
        if (type == RUVE_QOR_STAT_TYPE_INT)
            RUVE_INTERNAL_ERROR("m_stats[id].m_type == RUVE_QOR_STAT_TYPE_INT");
        else if (type == RUVE_QOR_STAT_TYPE_DOUBLE)
            RUVE_INTERNAL_ERROR("m_stats[id].m_type == RUVE_QOR_STAT_TYPE_DOUBLE");
        else
            RUVE_INTERNAL_ERROR("m_stats[id].m_type == RUVE_QOR_STAT_TYPE_DELAY");
        return nullptr;
    }
    return static_cast<T*>(stat.m_data);
}

// 100 x count / total, 0 for an empty netlist.
double percentage(int count, int total) { return total == 0 ? 0.0 : 100.0 * count / static_cast<double>(total); }

}  // namespace

RUVE_QOR_STAT_MGR::RUVE_QOR_STAT_MGR(RUVE_API* api)
    : m_algo_initial_fom(0), m_flow_initial_fom(0), m_fsyn_api(api) {
    RUVE_DEBUG.msg(100, "Constructed %s", "RUVE_QOR_STAT_MGR");
    // The values are class-wide: a second live manager would replace the
    // first one's storage, and its destructor free it under the first.
    if (m_stats_owner) {
        RUVE_INTERNAL_ERROR("m_stats_owner == NULL");
        // Leaving here keeps m_stats_owner on the first manager and this one's log file closed.
        // owns_stats() is then false for this object, which turns its setters, dumps and begin and
        // end calls into no-ops.
        return;
    }
    m_stats_owner = this;
    for (int i = 0; i < RUVE_QOR_STAT_MAX; ++i) {
        RUVE_QOR_STAT& stat = m_stats[i];
        // Lookups by enum value depend on this match between row position and id.
        if ((int)m_stats[i].m_id != i) RUVE_INTERNAL_ERROR("(int)m_stats[i].m_id == i");
        switch (stat.m_type) {
            case RUVE_QOR_STAT_TYPE_INT:
            case RUVE_QOR_STAT_TYPE_DELAY:
                stat.m_data = mem_new_wrapper<int>(__FILE__, 0);
                break;
            case RUVE_QOR_STAT_TYPE_DOUBLE:
                stat.m_data = mem_new_wrapper<double>(__FILE__, 0.0);
                break;
            // An unknown type allocates nothing, so the null test after the switch reports the row
            // as well.
            default:
                RUVE_INTERNAL_ERROR("Unsupported RUVE_QOR_STAT_TYPE.");
                break;
        }
        if (!m_stats[i].m_data) RUVE_INTERNAL_ERROR("m_stats[i].m_data");
    }
    const std::string file_name = ruve_working_file_name(RUVE_WF_QOR_STATS);
    if (RUVE_CHECK_OUTPUT_FILE(file_name.c_str())) {
        // Append mode keeps the rows of earlier runs. If the file is not opened, the statistics
        // still work: output to a closed stream only sets its error state, and the dumps go on
        // resetting values.
        m_logfile.open(file_name, std::ios::out | std::ios::app);
        if (!m_logfile.is_open()) RUVE_INTERNAL_ERROR("m_logfile.is_open()");
    }
}

RUVE_QOR_STAT_MGR::~RUVE_QOR_STAT_MGR() {
    // A manager that was refused ownership must not free values that the owner still uses.
    if (owns_stats()) {
        m_logfile.close();
        for (int i = 0; i < RUVE_QOR_STAT_MAX; ++i) {
            RUVE_QOR_STAT& stat = m_stats[i];
            if (!m_stats[i].m_data) {
                RUVE_INTERNAL_ERROR("m_stats[i].m_data");
                continue;
            }
            // The value has to be deleted through the type it was allocated with, so these cases
            // must mirror those in the constructor.
            switch (stat.m_type) {
                case RUVE_QOR_STAT_TYPE_INT:
                case RUVE_QOR_STAT_TYPE_DELAY:
                    mem_delete_wrapper(static_cast<int*>(stat.m_data));
                    break;
                case RUVE_QOR_STAT_TYPE_DOUBLE:
                    mem_delete_wrapper(static_cast<double*>(stat.m_data));
                    break;
                default:
                    RUVE_INTERNAL_ERROR("Unsupported RUVE_QOR_STAT_TYPE.");
                    break;
            }
            // Clearing the pointer lets a later static read report a missing value instead of
            // reading freed memory.
            stat.m_data = nullptr;
        }
        // Giving up ownership allows a manager made later to allocate the table afresh.
        m_stats_owner = nullptr;
    }
    RUVE_DEBUG.msg(100, "Destroyed %s", "RUVE_QOR_STAT_MGR");
}

// ---- Value access.  Only the owning manager changes values. ----

int RUVE_QOR_STAT_MGR::get_int_stat(RUVE_QOR_STAT_ENUM id) {
    // Being static, the getters need no manager object and read the current owner's values.
    const int* value = checked_value<int>(id, RUVE_QOR_STAT_TYPE_INT);
    return value ? *value : 0;
}

void RUVE_QOR_STAT_MGR::set_int_stat(RUVE_QOR_STAT_ENUM id, int value) {
    if (!owns_stats()) return;
    if (int* stored = checked_value<int>(id, RUVE_QOR_STAT_TYPE_INT)) *stored = value;
}

void RUVE_QOR_STAT_MGR::increment_int_stat(RUVE_QOR_STAT_ENUM id) {
    if (!owns_stats()) return;
    if (int* stored = checked_value<int>(id, RUVE_QOR_STAT_TYPE_INT)) ++*stored;
}

double RUVE_QOR_STAT_MGR::get_double_stat(RUVE_QOR_STAT_ENUM id) {
    const double* value = checked_value<double>(id, RUVE_QOR_STAT_TYPE_DOUBLE);
    return value ? *value : 0.0;
}

void RUVE_QOR_STAT_MGR::set_double_stat(RUVE_QOR_STAT_ENUM id, double value) {
    if (!owns_stats()) return;
    if (double* stored = checked_value<double>(id, RUVE_QOR_STAT_TYPE_DOUBLE)) *stored = value;
}

void RUVE_QOR_STAT_MGR::accumulate_double_stat(RUVE_QOR_STAT_ENUM id, double value) {
    if (!owns_stats()) return;
    // Calls add up until the statistic is dumped, which sets it back to 0.
    if (double* stored = checked_value<double>(id, RUVE_QOR_STAT_TYPE_DOUBLE)) *stored += value;
}

int RUVE_QOR_STAT_MGR::get_delay_stat(RUVE_QOR_STAT_ENUM id) {
    const int* value = checked_value<int>(id, RUVE_QOR_STAT_TYPE_DELAY);
    return value ? *value : 0;
}

void RUVE_QOR_STAT_MGR::set_delay_stat(RUVE_QOR_STAT_ENUM id, int value) {
    if (!owns_stats()) return;
    if (int* stored = checked_value<int>(id, RUVE_QOR_STAT_TYPE_DELAY)) *stored = value;
}

// ---- The CSV lines ----

void RUVE_QOR_STAT_MGR::dump_stat(RUVE_QOR_STAT_ENUM id) {
    if (!owns_stats()) return;
    if (id < 0 || id >= RUVE_QOR_STAT_MAX) {
        RUVE_INTERNAL_ERROR("id >= 0 && id < RUVE_QOR_STAT_MAX");
        return;
    }
    RUVE_QOR_STAT& stat = m_stats[id];
    if (!stat.m_data) {
        RUVE_INTERNAL_ERROR("m_stats[id].m_data");
        return;
    }
    // A row looks like "Late,PIPELINE(2),Nodes Added,5,INT"; rows of the flow itself have an empty
    // second field. Fields are not quoted, so a comma in a label or statistic name would shift the
    // columns.
    m_logfile << m_flow_name << ',' << m_algo_name << ',' << stat.m_name << ',';
    switch (stat.m_type) {
        // The reset after writing makes a counter cover only the time since its last row, so one
        // run's count does not leak into the next. It also means a value must be read before it is
        // dumped.
        case RUVE_QOR_STAT_TYPE_INT:
            m_logfile << *static_cast<int*>(stat.m_data) << ",INT\n";
            *static_cast<int*>(stat.m_data) = 0;
            break;
        case RUVE_QOR_STAT_TYPE_DELAY:
            m_logfile << *static_cast<int*>(stat.m_data) << ",DLY\n";
            *static_cast<int*>(stat.m_data) = 0;
            break;
        case RUVE_QOR_STAT_TYPE_DOUBLE:
            m_logfile << *static_cast<double*>(stat.m_data) << ",DBL\n";
            *static_cast<double*>(stat.m_data) = 0.0;
            break;
        default:
            RUVE_INTERNAL_ERROR("Unsupported RUVE_QOR_STAT_TYPE.");
            break;
    }
    // Every line reaches the file at once, so that the rows survive a compile
    // that stops before the manager is destroyed.
    m_logfile.flush();
}

void RUVE_QOR_STAT_MGR::dump_stats(int scope) {
    if (!owns_stats()) return;
    // One shared bit is enough: scope 2 selects a row with scope 42, while scope 1 does not.
    for (int id = 0; id < RUVE_QOR_STAT_MAX; ++id)
        if (m_stats[id].m_scope & scope) dump_stat(static_cast<RUVE_QOR_STAT_ENUM>(id));
}

// ---- Algorithm runs and flows ----

RUVE_TIMING* RUVE_QOR_STAT_MGR::checked_timing() const {
    // The callers return when they get null, so without a timing layer no labels change and no
    // rows are written.
    if (!m_fsyn_api) {
        RUVE_INTERNAL_ERROR("m_fsyn_api");
        return nullptr;
    }
    RUVE_TIMING* fsyn_timing = m_fsyn_api->get_fsyn_timing();
    if (!fsyn_timing) RUVE_INTERNAL_ERROR("fsyn_timing");
    return fsyn_timing;
}

void RUVE_QOR_STAT_MGR::set_final_figures(RUVE_TIMING* fsyn_timing, int initial, RUVE_QOR_STAT_ENUM time_id) {
    const int final_fom = fsyn_timing->get_figure_of_merit(false);
    // For a flow this replaces the figure of the last algorithm run, whose own row was written
    // when that run ended.
    set_delay_stat(RUVE_QOR_STAT_FINAL_FOM, final_fom);
    // In double: the difference of two figures, times 100, overflows an int.
    const double gain = initial == 0 ? 0.0
                                     : 100.0 * (static_cast<double>(final_fom) - static_cast<double>(initial)) /
                                           std::fabs(static_cast<double>(initial));
    // Dividing by the magnitude of the initial figure makes a rise positive even when the figures
    // are negative: from -200 to -150 the gain is 100 x 50 / 200 = 25 percent. An initial figure
    // of 0 has no ratio and gives 0.
    set_double_stat(RUVE_QOR_STAT_FOM_GAIN, gain);
    // Until now the statistic held the start time, so a start at 12.5 s and an end at 20.0 s leave
    // 7.5. This works only if the statistic is not dumped between begin and end, since a dump
    // would reset the start to 0.
    set_double_stat(time_id, gen_get_sec_cpu() - get_double_stat(time_id));
}

void RUVE_QOR_STAT_MGR::begin_algo(const std::string& short_name, int number) {
    if (!owns_stats()) return;
    RUVE_TIMING* fsyn_timing = checked_timing();
    if (!fsyn_timing) return;
    // Run 3 of an algorithm named PIPELINE is labelled "PIPELINE(3)".
    m_algo_name = short_name + "(" + std::to_string(number) + ")";
    // The member keeps the figure for end_algo, because the dump below resets the statistic to 0.
    m_algo_initial_fom = fsyn_timing->get_figure_of_merit(false);
    set_delay_stat(RUVE_QOR_STAT_INITIAL_FOM, m_algo_initial_fom);
    // This statistic has scope 2 only, so the begin dump leaves the start time in place.
    set_double_stat(RUVE_QOR_STAT_TOTAL_ALGO_TIME, gen_get_sec_cpu());
    dump_stats(SCOPE_ALGO_BEGIN);
}

void RUVE_QOR_STAT_MGR::end_algo() {
    if (!owns_stats()) return;
    RUVE_TIMING* fsyn_timing = checked_timing();
    if (!fsyn_timing) return;
    set_final_figures(fsyn_timing, m_algo_initial_fom, RUVE_QOR_STAT_TOTAL_ALGO_TIME);
    dump_stats(SCOPE_ALGO_END);
}

// The callers have already checked ownership and that fsyn_timing is not null.
void RUVE_QOR_STAT_MGR::begin_flow(RUVE_TIMING* fsyn_timing, const char* flow_name) {
    m_flow_name = flow_name;
    // Rows of the flow itself carry no algorithm label, so one left by an earlier run is removed.
    m_algo_name.clear();
    // Kept apart from m_algo_initial_fom, which algorithm runs inside the flow overwrite.
    m_flow_initial_fom = fsyn_timing->get_figure_of_merit(false);
    set_delay_stat(RUVE_QOR_STAT_INITIAL_FOM, m_flow_initial_fom);
    // With scope 40 the start time outlasts the dumps of the algorithm runs inside the flow.
    set_double_stat(RUVE_QOR_STAT_TOTAL_FLOW_TIME, gen_get_sec_cpu());
}

void RUVE_QOR_STAT_MGR::end_flow(int scope) {
    if (!owns_stats()) return;
    RUVE_TIMING* fsyn_timing = checked_timing();
    if (!fsyn_timing) return;
    // Runs inside the flow leave their label behind; it must not appear on the flow's closing
    // rows.
    m_algo_name.clear();
    set_final_figures(fsyn_timing, m_flow_initial_fom, RUVE_QOR_STAT_TOTAL_FLOW_TIME);
    dump_stats(scope);
}

void RUVE_QOR_STAT_MGR::begin_early_fsyn(bool is_synthesis_early) {
    if (!owns_stats()) return;
    RUVE_TIMING* fsyn_timing = checked_timing();
    if (!fsyn_timing) return;
    RUVE_ENV* ruve_env = m_fsyn_api->get_ruve_env();
    if (!ruve_env) {
        RUVE_INTERNAL_ERROR("ruve_env");
        return;
    }
    CDB_ATOM_NETLIST* atom_netlist = ruve_env->get_atom_netlist();
    if (!atom_netlist) {
        RUVE_INTERNAL_ERROR("atom_netlist");
        return;
    }
    // Begun only after all the checks, so that a failure above leaves the earlier labels and start
    // values unchanged.
    begin_flow(fsyn_timing, is_synthesis_early ? "SYN-Early" : "FIT-Early");

    // The node census: atoms, those the host forbids to duplicate or retime,
    // and those whose worst output slack ratio (the smallest ratio of any
    // connection an output of the atom drives, 1.0 without fanout) lies
    // below each threshold.  The worst ratios are gathered walking every
    // atom's own inputs and charging each connection to its source atom:
    // the same connections as the atoms' fanout lists, read with the
    // locality of the node list (a fanout walk jumps across the netlist).
    // An atom without an entry has the ratio 1.0.
    RUVE_ID_TABLE<double> worst;
    for (CDB_ATOM_NODE* node : *atom_netlist) {
        if (!node) continue;
        for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
            CDB_ATOM_OTERM* source = iterm ? iterm->get_source() : nullptr;
            CDB_ATOM_NODE* driver = source ? source->get_my_node() : nullptr;
            // Undriven inputs have no atom to charge, and drivers with a negative id are left out
            // of the table.
            if (!driver || driver->get_id() < 0) continue;
            const double ratio = fsyn_timing->get_slack_ratio_of_connection(iterm);
            // A ratio of 1.0 or more equals or exceeds the default and cannot lower the result, so
            // it needs no entry. The negated test also drops a NaN.
            if (!(ratio < 1.0)) continue;
            // Keeps the minimum per driver: connections with ratios 0.3, 0.04 and 1.2 leave 0.04.
            double* entry = worst.find(driver->get_id());
            if (!entry)
                worst[driver->get_id()] = ratio;
            else if (ratio < *entry)
                *entry = ratio;
        }
    }
    int atoms = 0, dup = 0, ret = 0, dont_touch = 0;
    int critical[4] = {0, 0, 0, 0};
    for (CDB_ATOM_NODE* node : *atom_netlist) {
        if (!node) continue;
        ++atoms;
        const bool no_dup = ruve_env->cannot_modify_atom(node->get_id(), OP_DUPLICATION);
        const bool no_ret = ruve_env->cannot_modify_atom(node->get_id(), OP_RETIMING);
        dup += no_dup;
        ret += no_ret;
        // An atom barred from both operations counts once here, so this total can be smaller than
        // dup + ret.
        dont_touch += no_dup || no_ret;
        const int id = node->get_id();
        const double* found = worst.find(id);
        const double node_worst = found ? *found : 1.0;
        // The counts are cumulative: a worst ratio of 0.04 counts below 0.05, 0.1 and 0.5 but not
        // below 0.01. A ratio equal to a threshold does not count.
        for (int t = 0; t < 4; ++t) critical[t] += node_worst < s_critical_thresholds[t];
    }
    set_int_stat(RUVE_QOR_STAT_CDB_NODES, atoms);
    // Shares of all atoms in percent, hence the DOUBLE type: 5 of 200 atoms give 2.5.
    set_double_stat(RUVE_QOR_STAT_DONT_TOUCH_DUP_NODES, percentage(dup, atoms));
    set_double_stat(RUVE_QOR_STAT_DONT_TOUCH_RET_NODES, percentage(ret, atoms));
    set_double_stat(RUVE_QOR_STAT_DONT_TOUCH_NODES, percentage(dont_touch, atoms));
    for (int t = 0; t < 4; ++t) set_double_stat(s_critical_stats[t], percentage(critical[t], atoms));
    // Writes the census rows together with the initial figure that begin_flow stored.
    dump_stats(SCOPE_EARLY_BEGIN);
}

void RUVE_QOR_STAT_MGR::end_early_fsyn() { end_flow(SCOPE_EARLY_END); }

void RUVE_QOR_STAT_MGR::begin_late_fsyn() {
    if (!owns_stats()) return;
    RUVE_TIMING* fsyn_timing = checked_timing();
    if (!fsyn_timing) return;
    // The late flow takes no node census.
    begin_flow(fsyn_timing, "Late");
    // Only the initial figure has this scope bit, so a late flow opens with a single row.
    dump_stats(SCOPE_LATE_BEGIN);
}

void RUVE_QOR_STAT_MGR::end_late_fsyn() { end_flow(SCOPE_LATE_END); }
