/*
 * Decides which physical-synthesis flows and algorithms may run in a compile, queues and runs
 * them, and answers host calls about locations, clusters, virtual nodes, the early netlist and
 * delays. find_and_set_which_algorithms_are_to_run picks one flow type from the settings, fills
 * the per-flow and per-algorithm flags, and lets check_if_fsyn_flow_can_be_run veto them. After
 * that, a test string, a tune string or insert_algorithm fills m_algorithm_runs, and run_flow
 * drains it in order. build_and_run_algorithm creates an algorithm object, while
 * run_single_algorithm drives and frees it. These steps share the flag arrays, the run queue and
 * the API object, so the admission step has to come before any run.
 */
#include "db/ruve/ruve_expert.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "db/ruve/ruve_algorithm_base.h"
#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_cluster_map.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_expert_family.h"
#include "db/ruve/ruve_family_factory.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_inst_asgn_mgr.h"
#include "db/ruve/ruve_log.h"
#include "db/ruve/ruve_msgs.h"
#include "db/ruve/ruve_netlist_sweeper.h"
#include "db/ruve/ruve_node_factory.h"
#include "db/ruve/ruve_pipe_async.h"
#include "db/ruve/ruve_qor_stats.h"
#include "db/ruve/ruve_save_restore.h"
#include "db/ruve/ruve_stats.h"
#include "db/ruve/ruve_timing.h"
#include "db/ruve/ruve_working_files.h"
#include "db/ruve/ruve_zorvath.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/cmp/cmp.h"
#include "suite/gen/gen.h"
#include "suite/hdb/hdb.h"
#include "suite/logdb/logdb.h"
#include "suite/mem/mem.h"
#include "suite/tdb/tdb.h"

// Indexed by algorithm id, with one spare slot holding an empty name. Test and tune strings are
// matched against these names, and code below uses bare numbers in the same order: 8 is RAM_MAP, 9
// is PIPE_ASYNC, 10 is RESPLIT and 11 is LIR. Moving an entry changes what those numbers select.
const char* const RUVE_EXPERT::s_FSYN_ALGORITHM_SHORT_NAMES[NUM_FSYN_ALGORITHMS + 1] = {
    "RTM",    "REMUX",   "RWR", "REG_PACK", "REP",          "TEST", "REG_UNPACK", "BDD_SYN", "RAM_MAP", "PIPE_ASYNC",
    "RESPLIT", "LIR",    "INV_PUSH", "RESYN", "SAVE_RESTORE", "UTIL", "MANUAL",     "PIPELINE", ""};

int RUVE_EXPERT::m_instantiation = 0;
// Static, so the warning about too many back-annotated nodes is posted once per process even when
// several experts are created one after another.
bool RUVE_EXPERT::m_TOO_MANY_BA_NODES_issued = false;

// Builds the helpers in dependency order: trace settings, the API, the timing object fetched from
// the API, then the viewer link built on the API. A missing helper is reported and the code
// carries on, which is why the other methods test these pointers before use.
RUVE_EXPERT::RUVE_EXPERT(RUVE_ENV* env)
    : m_vpr_retry_state(0),
      m_fsyn_api(nullptr),
      m_fsyn_timing(nullptr),
      m_ruve_env(env),
      m_active_node_factory(nullptr),
      m_current_algorithm(nullptr),
      m_opt_combinational_resynthesis(false),
      m_opt_fanout_resplitting(false),
      m_opt_logic_to_ram(false),
      m_opt_async_signal_pipelining(false),
      m_opt_register_replication(false),
      m_opt_register_retiming(false),
      m_acf_physical_synthesis_effort(0),
      m_use_netlist_sweeper(false),
      m_use_tune_strings(false),
      m_optimize_for_density(false),
      m_flow_type(FSYN_USER_OPTION_FLOW),
      m_dump_instance_assignments(false),
      m_early_netlist_state(-1),
      m_use_experimental_icp(false),
      m_use_tolma(false),
      m_flat_flow(false),
      m_fsyn_zorvath(nullptr),
      m_iterm_slack_ratios(61) {
    // The flag arrays are not covered by the initialiser list, so they are cleared here before any
    // helper gets hold of this object.
    for (int a = 0; a < NUM_FSYN_ALGORITHMS; ++a) {
        m_algorithm_list[a] = false;
        m_algorithm_inst_asgn_mask[a] = 0;
    }
    for (int f = 0; f < NUM_FSYN_FLOWS; ++f) {
        m_fsyn_flow_is_enabled[f] = false;
        m_fsyn_flow_is_running[f] = false;
        m_fsyn_flow_has_run[f] = false;
    }
    if (!env) RUVE_INTERNAL_ERROR("m_ruve_env");
    ++m_instantiation;
    ruve_msg_debug("Creating RUVE_EXPERT");

    // The trace is set before the API exists so that its constructor's lines
    // follow the configured threshold.
    int level = 1;
    // The full switch wins when both are on: full gives 100, the plain switch gives 2, neither
    // gives 1. The file stream is used from level 2 upward.
    if (cfg_is_on("fsyn_debug_msg_full"))
        level = 100;
    else if (cfg_is_on("fsyn_debug_msg"))
        level = 2;
    ruve_msg_debug("Initializing RUVE DEBUG with level %d, vdebug %d, fstream %d", level, 1, level > 1 ? 1 : 0);
    RUVE_DEBUG.m_level = level;
    RUVE_DEBUG.m_use_vdebug = true;
    RUVE_DEBUG.m_use_fstream = level > 1;
    RUVE_DEBUG.m_enabled = true;

    // The API receives this object while its constructor is still running. A virtual call made
    // through that pointer now would reach this class and not a derived expert.
    m_fsyn_api = mem_new_wrapper<RUVE_API>(__FILE__, this, env);
    if (!m_fsyn_api) RUVE_INTERNAL_ERROR("m_fsyn_api");

    // Borrowed from the API: the destructor does not free it, and the pointer is of no use once
    // the API is gone.
    m_fsyn_timing = m_fsyn_api ? m_fsyn_api->get_fsyn_timing() : nullptr;
    if (!m_fsyn_timing) RUVE_INTERNAL_ERROR("m_fsyn_timing");

    // The viewer link, inert unless the viewer is switched on.
    m_fsyn_zorvath = mem_new_wrapper<RUVE_ZORVATH>(__FILE__, m_fsyn_api);
    if (m_fsyn_zorvath)
        m_fsyn_zorvath->init();
    else
        RUVE_INTERNAL_ERROR("m_fsyn_zorvath");

    // The log is fetched and its file initialised here, before any flow runs, and just when the
    // API says that a log has to be written.
    if (m_fsyn_api && m_fsyn_api->is_fsyn_write_log_required()) {
        RUVE_LOG* log = m_fsyn_api->get_fsyn_log();
        if (!log)
            RUVE_INTERNAL_ERROR("m_fsyn_log");
        else if (log->get_log_file())
            log->get_log_file()->init(true);
    }

    m_dump_instance_assignments = cfg_is_on("fsyn_dump_instance_assignments");
    m_use_experimental_icp = cfg_is_on("fsyn_enable_experimental_icp");
    m_use_tolma = cfg_is_on("fsyn_enable_tolma");
}

// Sorts base families into three groups: those where the experimental mode cannot be switched off,
// those where it is on until switched off, and the rest, where it must be asked for.
RUVE_EXPERT::e_xicp_rule RUVE_EXPERT::experimental_icp_rule(int family) {
    switch (family) {
        case 6: case 12: case 13: case 27: case 39: return XICP_BY_DEFAULT;
        case 38: case 43: case 45: case 46: return XICP_ALWAYS;
        default: return XICP_BY_SWITCH;
    }
}

// Combines the family rule with the matching switch. With no switches set, family 38 and family 6
// give true and family 51 gives false; setting fsyn_disable_experimental_icp turns family 6 to
// false but leaves 38 at true.
bool RUVE_EXPERT::uses_experimental_icp(int family) {
    switch (experimental_icp_rule(family)) {
        case XICP_ALWAYS: return true;
        case XICP_BY_DEFAULT: return !cfg_is_on("fsyn_disable_experimental_icp");
        case XICP_BY_SWITCH: break;
    }
    return cfg_is_on("fsyn_enable_experimental_icp");
}

// Tears down in reverse order of dependence. The viewer link was built on the API, and the
// save/restore cleanup takes the API as its argument, so both steps must come before the API is
// deleted.
RUVE_EXPERT::~RUVE_EXPERT() {
    if (m_active_node_factory) {
        mem_delete_wrapper(m_active_node_factory);
        m_active_node_factory = nullptr;
    }
    if (RUVE_CHECK(m_fsyn_zorvath)) {
        m_fsyn_zorvath->free();
        mem_delete_wrapper(m_fsyn_zorvath);
        m_fsyn_zorvath = nullptr;
    }
    // The save/restore algorithm's entries name states of this compile's
    // environment, which clears them; a later compile must not see them.
    RUVE_SAVE_RESTORE::cleanup_netlists(m_fsyn_api);
    if (RUVE_CHECK(m_fsyn_api)) {
        mem_delete_wrapper(m_fsyn_api);
        m_fsyn_api = nullptr;
    }
    ruve_msg_debug("Destroyed RUVE_EXPERT");
    m_virtual_nodes.clear();
    m_iterm_slack_ratios.clear();
    m_algorithm_runs.clear();
}

RUVE_ZORVATH* RUVE_EXPERT::get_fsyn_zorvath() const {
    if (!m_fsyn_zorvath) RUVE_INTERNAL_ERROR("m_fsyn_zorvath");
    return m_fsyn_zorvath;
}

// An index outside the flow range is reported by is_valid_flow and then ignored, so the array is
// not written out of bounds.
void RUVE_EXPERT::set_fsyn_running(e_fsyn_flow flow, bool running) {
    if (is_valid_flow(flow)) m_fsyn_flow_is_running[flow] = running;
}

RUVE_EXPERT_INTERFACE* RUVE_EXPERT::allocate_new_expert(RUVE_ENV* env) { return RUVE_FAMILY_FACTORY::create_expert(env); }

// Takes ownership: the factory held before is freed, and the destructor frees the last one.
// Setting the same pointer again must not delete it, hence the comparison. Passing null releases
// the current factory.
void RUVE_EXPERT::set_active_node_factory(RUVE_NODE_FACTORY* factory) {
    if (m_active_node_factory && m_active_node_factory != factory) mem_delete_wrapper(m_active_node_factory);
    m_active_node_factory = factory;
}

// Shared range guard for the flow arrays. It reports a bad index and returns false, so callers can
// leave before they index.
bool RUVE_EXPERT::is_valid_flow(int flow) {
    if (flow >= 0 && flow < NUM_FSYN_FLOWS) return true;
    RUVE_INTERNAL_ERROR("fsyn_flow_id >= 0 && fsyn_flow_id < NUM_FSYN_FLOWS");
    return false;
}

// Enabled is not quite enough for the cluster-retry flow: while the retry state is 2 it answers
// false, whatever its flag says. is_fsyn_flow_enabled reads the bare flag without this exception.
bool RUVE_EXPERT::will_fsyn_run(e_fsyn_flow flow) {
    if (!is_valid_flow(flow)) return false;
    if (flow == CLUSTER_RETRY_FSYN_FLOW && get_vpr_retry_state() == 2) return false;
    return m_fsyn_flow_is_enabled[flow];
}

bool RUVE_EXPERT::has_fsyn_run(e_fsyn_flow flow) {
    if (!is_valid_flow(flow)) return false;
    return m_fsyn_flow_has_run[flow];
}

bool RUVE_EXPERT::is_fsyn_running(e_fsyn_flow flow) {
    if (!is_valid_flow(flow)) return false;
    return m_fsyn_flow_is_running[flow];
}

bool RUVE_EXPERT::is_fsyn_running_early_fsyn() const {
    return m_fsyn_flow_is_running[SYN_EARLY_FSYN_FLOW] || m_fsyn_flow_is_running[FIT_EARLY_FSYN_FLOW];
}

// Covers flow indexes 0 to 3, so the answer depends on the numeric order of e_fsyn_flow. The range
// loops in the next four methods depend on it in the same way.
bool RUVE_EXPERT::is_fsyn_running_pre_placement_fsyn() const {
    for (int f = 0; f < 4; ++f)
        if (m_fsyn_flow_is_running[f]) return true;
    return false;
}

// Looks at flows 0 to 4, the same range that disable_all_fsyn_flows clears. The fitter pair below
// uses 1 to 6 and leaves flow 0 alone.
bool RUVE_EXPERT::can_any_fsyn_flow_run() const {
    for (int f = 0; f <= 4; ++f)
        if (m_fsyn_flow_is_enabled[f]) return true;
    return false;
}

bool RUVE_EXPERT::can_any_fitter_fsyn_flow_run() const {
    for (int f = 1; f <= 6; ++f)
        if (m_fsyn_flow_is_enabled[f]) return true;
    return false;
}

void RUVE_EXPERT::disable_all_fsyn_flows() {
    for (int f = 0; f <= 4; ++f) m_fsyn_flow_is_enabled[f] = false;
}

void RUVE_EXPERT::disable_all_fitter_fsyn_flows() {
    for (int f = 1; f <= 6; ++f) m_fsyn_flow_is_enabled[f] = false;
}

// This list is the first gate for admission: for a family outside it,
// find_and_set_which_algorithms_are_to_run leaves with the flows it has just cleared and reads no
// options.
bool RUVE_EXPERT::is_device_supported_by_fsyn() const {
    if (!m_fsyn_api) return false;
    switch (m_fsyn_api->m_base_family) {
        case 6: case 12: case 13: case 27: case 38: case 39: case 43: case 45: case 46: case 51:
            return true;
        default:
            return false;
    }
}

void RUVE_EXPERT::init_chip_map_if_needed() {
    // Goes through will_fsyn_run and not the raw flags, so a cluster-retry flow blocked by its
    // retry state does not cause a chip map to be built on its own.
    if (will_fsyn_run(LATE_FSYN_FLOW) || will_fsyn_run(SYN_EARLY_FSYN_FLOW) || will_fsyn_run(FIT_EARLY_FSYN_FLOW) ||
        will_fsyn_run(CLUSTER_RETRY_FSYN_FLOW)) {
        if (m_fsyn_api) m_fsyn_api->init_chip_map(0);
    }
}

bool RUVE_EXPERT::get_init_info_for_ble_dup_struct_from_sap(int, int, int*, int*, int*, int*, int) {
    RUVE_INTERNAL_ERROR("Function not supported by this family");
    return false;
}

bool RUVE_EXPERT::load_ble_dup_struct(int*, int*, int**, int) {
    RUVE_INTERNAL_ERROR("Function not supported by this family");
    return false;
}

// ---- Host entries for locations and clusters. ----

// The chip-map hints need the API's chip map (built when a flow is enabled);
// without one they report "chip_map" and do nothing.
void RUVE_EXPERT::reset_fsyn_chip_map() {
    RUVE_CHIP_MAP* chip_map = m_fsyn_api ? m_fsyn_api->get_fsyn_chip_map() : nullptr;
    if (!RUVE_CHECK(chip_map)) return;
    chip_map->reset_chip_map();
}

void RUVE_EXPERT::clear_fsyn_rdb_table() {
    if (RUVE_CHECK(m_ruve_env)) m_ruve_env->clear_fsyn_rdb_table();
}

void RUVE_EXPERT::clear_fsyn_log() {
    if (RUVE_CHECK(m_fsyn_api)) m_fsyn_api->clear_fsyn_log();
}
void RUVE_EXPERT::reset_fsyn_cluster_map() {
    if (RUVE_CHECK(m_fsyn_api)) m_fsyn_api->init_cluster_map();
}

// The atom of a host id, reporting "node" and "atom_node" when it is missing.
static CDB_ATOM_NODE* atom_of_host_id(RUVE_API* api, int atom_id) {
    // A null API gives a null node, so callers that got a node back may use the API pointer
    // without testing it again.
    CDB_ATOM_NODE* node = api ? api->get_atom_from_int_id(atom_id) : nullptr;
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        RUVE_INTERNAL_ERROR("atom_node");
    }
    return node;
}

void RUVE_EXPERT::set_atom_preferred_cluster(int atom_id, int cluster, int ale) {
    CDB_ATOM_NODE* node = atom_of_host_id(m_fsyn_api, atom_id);
    if (node) m_fsyn_api->set_atom_preferred_cluster(node, cluster, ale);
}

int RUVE_EXPERT::get_atom_preferred_cluster(int atom_id) {
    CDB_ATOM_NODE* node = atom_of_host_id(m_fsyn_api, atom_id);
    // -1 stands for a missing atom here, as it does for a missing cluster map in the companion
    // query below.
    return node ? m_fsyn_api->get_atom_preferred_cluster(node) : -1;
}

int RUVE_EXPERT::get_clustered_companion_node(int atom_id) {
    RUVE_CLUSTER_MAP* cluster_map = m_fsyn_api ? m_fsyn_api->get_fsyn_cluster_map() : nullptr;
    if (!RUVE_CHECK(cluster_map)) return -1;
    return cluster_map->get_companion_node(atom_id, true);
}

void RUVE_EXPERT::set_atoms_preferred_location(int atom_id, int x, int y, int sub, int saved_info_index) {
    RUVE_CHIP_MAP* chip_map = m_fsyn_api ? m_fsyn_api->get_fsyn_chip_map() : nullptr;
    if (!RUVE_CHECK(chip_map)) return;
    RUVE_LOC location;
    location.x_loc = x;
    location.y_loc = y;
    location.sub_loc = sub;
    location.saved_info_index = saved_info_index;
    chip_map->set_node_location(atom_id, location);
}

bool RUVE_EXPERT::get_atoms_preferred_location(int atom_id, int* x, int* y, int* sub, int* saved_info_index) {
    RUVE_CHIP_MAP* chip_map = m_fsyn_api ? m_fsyn_api->get_fsyn_chip_map() : nullptr;
    if (chip_map) return chip_map->get_node_location(atom_id, x, y, sub, saved_info_index);
    RUVE_INTERNAL_ERROR("chip_map");
    // Without a chip map the caller still gets defined values: each output that was passed is set
    // to -1, and null outputs are skipped.
    for (int* output : {x, y, sub, saved_info_index})
        if (output) *output = -1;
    return false;
}

void RUVE_EXPERT::save_early_fsyn_netlist() {
    RUVE_DEBUG.msg(1, "SAVING NETLIST for EARLY_FSYN");
    if (RUVE_CHECK(m_ruve_env)) {
        m_ruve_env->save_early_fsyn_netlist_step1();
        m_ruve_env->save_early_fsyn_netlist_step2();
        m_ruve_env->save_early_fsyn_netlist_step3();
    }
    RUVE_DEBUG.msg(1, "DONE SAVING NETLIST for EARLY_FSYN");
}
void RUVE_EXPERT::set_vpr_retry_state(FSYN_VPR_RETRY_STATE state) { m_vpr_retry_state = state; }
FSYN_VPR_RETRY_STATE RUVE_EXPERT::get_vpr_retry_state() { return m_vpr_retry_state; }

bool RUVE_EXPERT::is_atom_modified_for_icp(int atom_id) {
    return m_fsyn_api ? m_fsyn_api->is_atom_modified_for_icp(atom_id) : false;
}

void RUVE_EXPERT::add_virtual_node(int atom_id) {
    RUVE_DEBUG.msg(100, "Adding virtual node <%d> to set", atom_id);
    // The set keeps atom ids and not pointers, so an entry may outlive its atom.
    // fix_tdb_netlist_for_virtual_nodes looks each id up again and skips those that no longer
    // resolve.
    m_virtual_nodes.insert(atom_id);
}

void RUVE_EXPERT::remove_virtual_node(int atom_id) {
    RUVE_DEBUG.msg(100, "Removing virtual node <%d> from set", atom_id);
    m_virtual_nodes.erase(atom_id);
}

bool RUVE_EXPERT::is_virtual_node(CDB_ATOM_NODE* node) const {
    if (!RUVE_CHECK(node)) return false;
    return m_virtual_nodes.count(node->get_id()) != 0;
}

// ---- Base hooks. ----

bool RUVE_EXPERT::run_fsyn_replay_log_flow() {
    RUVE_INTERNAL_ERROR("The replay log flow is being used with an incorrect family");
    return false;
}

bool RUVE_EXPERT::check_if_log_file_exists() {
    RUVE_INTERNAL_ERROR("This function should never be called for this family");
    return false;
}

bool RUVE_EXPERT::tune_stability_threshold() { return true; }

// ---- Accessors. ----

const char* RUVE_EXPERT::get_flow_type_name(e_fsyn_flow_type type) {
    // The order must match e_fsyn_flow_type, with FSYN_FLAT_FLOW last, because the enum value is
    // the index. Values outside the range give an empty string.
    static const char* const names[] = {"FSYN_USER_OPTION_FLOW",     "FSYN_TEST_STRING_FLOW", "FSYN_REPLAY_LOG_FLOW",
                                        "FSYN_NETLIST_SWEEPER_FLOW", "FSYN_DEFAULT_LIR_FLOW", "FSYN_TUNE_STRING_FLOW",
                                        "FSYN_FLAT_FLOW"};
    if (type < 0 || type > FSYN_FLAT_FLOW) return "";
    return names[type];
}

// Unlike will_fsyn_run, this query takes an index outside the range quietly and answers false
// without an error report.
bool RUVE_EXPERT::is_fsyn_flow_enabled(e_fsyn_flow flow) const {
    return flow >= 0 && flow < NUM_FSYN_FLOWS && m_fsyn_flow_is_enabled[flow];
}

bool RUVE_EXPERT::is_algorithm_enabled(int algorithm_id) const {
    return algorithm_id >= 0 && algorithm_id < NUM_FSYN_ALGORITHMS && m_algorithm_list[algorithm_id];
}

int RUVE_EXPERT::get_algorithm_inst_asgn_mask(int algorithm_id) const {
    // An unknown id yields mask 0, the same value that run_flow installs once its queue is empty.
    return algorithm_id >= 0 && algorithm_id < NUM_FSYN_ALGORITHMS ? m_algorithm_inst_asgn_mask[algorithm_id] : 0;
}

void RUVE_EXPERT::enable_all_algorithms() {
    for (int a = 0; a < NUM_FSYN_ALGORITHMS; ++a) m_algorithm_list[a] = true;
}

// ---- Flow admission. ----

// The option boolean of a setting: on by the compiler setting, or else by a
// per-instance assignment of the same kind on some output terminal.
static bool read_option_boolean(RUVE_API* api, ACF_VARIABLE_TYPE_ENUM setting, RUVE_INSTANCE_ASSIGNMENT_ENUM kind) {
    // Either source is enough. With the compiler setting off, one matching instance assignment
    // still turns the option on for the whole compile; with no assignment manager the setting
    // alone decides.
    if (api->get_csf_option_bool(setting)) return true;
    RUVE_INST_ASGN_MGR* manager = api->get_fsyn_inst_asgn_mgr();
    return manager && manager->is_instance_assignment_on(kind);
}

bool RUVE_EXPERT::is_resplit_family(int family) {
    switch (family) {
        case 6: case 12: case 13: case 38: case 39: case 43: case 45: case 46:
            return true;
        default:
            return false;
    }
}

// Chooses one flow type by precedence: replay log, test string, user options, netlist sweeper,
// tune strings, flat flow. A later source is not looked at once an earlier one applies. After
// that, the blocks below remove or add flows, and the final check may veto what is left. The order
// of these stages matters, since each works on flags the previous one left.
void RUVE_EXPERT::find_and_set_which_algorithms_are_to_run() {
    // The flags are cleared before the support test, so an early return cannot leave flows enabled
    // from an earlier call.
    for (int f = 0; f <= LATE_FSYN_FLOW; ++f) m_fsyn_flow_is_enabled[f] = false;
    if (!m_fsyn_api || !is_device_supported_by_fsyn()) return;
    const int family = m_fsyn_api->get_base_family_code();

    // The reads have no side effect; they follow the order of the settings table.
    m_opt_async_signal_pipelining =
        read_option_boolean(m_fsyn_api, ACF_ASYNC_PIPELINING, RUVE_INST_ASGN_ASYNC_SIGNAL_PIPELINING);
    m_opt_register_replication =
        read_option_boolean(m_fsyn_api, ACF_REGISTER_REPLICATION, RUVE_INST_ASGN_REGISTER_REPLICATION);
    m_opt_register_retiming = read_option_boolean(m_fsyn_api, ACF_REGISTER_RETIMING, RUVE_INST_ASGN_REGISTER_RETIMING);
    m_opt_combinational_resynthesis =
        read_option_boolean(m_fsyn_api, ACF_COMB_RESYNTHESIS, RUVE_INST_ASGN_COMB_RESYNTHESIS);
    m_opt_fanout_resplitting =
        read_option_boolean(m_fsyn_api, ACF_FANOUT_RESPLITTING, RUVE_INST_ASGN_FANOUT_RESPLITTING);
    m_opt_logic_to_ram = read_option_boolean(m_fsyn_api, ACF_LOGIC_TO_RAM, RUVE_INST_ASGN_LOGIC_TO_RAM);
    m_acf_physical_synthesis_effort = m_fsyn_api->get_csf_option_enum(ACF_EFFORT);

    const std::string read_log = m_fsyn_api->get_csf_option_string(ACF_READ_LOG_FILE);
    // The setting counts just for families 6 and 27, and OFF means no log. For other families the
    // field is empty, so a log name given there cannot select the replay flow.
    m_acf_physical_synthesis_read_log = (family == 6 || family == 27) && read_log != "OFF" ? read_log : std::string();
    m_acf_fsyn_test_string = m_fsyn_api->get_csf_option_string(ACF_TEST_STRING);
    m_use_netlist_sweeper = cfg_is_on("fsyn_netlist_sweeper");
    m_use_tune_strings = cfg_is_on("fsyn_tune_strings");
    m_optimize_for_density = cfg_is_on("fsyn_for_density");

    // Early synthesis has two possible places, and this call picks one of them.
    // run_fsyn_test_string_flow asks the same question, so the early part of a test string is
    // queued in the place that was enabled here.
    const e_fsyn_flow early = static_cast<e_fsyn_flow>(RUVE_ENV::where_does_early_fsyn_run(m_ruve_env ? m_ruve_env->get_cmp() : nullptr));
    const bool any_option = m_opt_combinational_resynthesis || m_opt_fanout_resplitting || m_opt_logic_to_ram ||
                            m_opt_async_signal_pipelining || m_opt_register_replication || m_opt_register_retiming;
    if (!m_acf_physical_synthesis_read_log.empty()) {
        m_flow_type = FSYN_REPLAY_LOG_FLOW;
        // Replay enables the fitter's early flow alone, and the check at the end spares it the
        // vetoes for tdc being off and for fast-fit.
        m_fsyn_flow_is_enabled[FIT_EARLY_FSYN_FLOW] = true;
    } else if (!m_acf_fsyn_test_string.empty()) {
        m_flow_type = FSYN_TEST_STRING_FLOW;
        decode_and_parse_test_string();
        // One rule, which the host's check of a test string reads as well.
        ruve_expert_test_string_flows(family, !m_test_string_early.empty(), !m_test_string_post_clustering.empty(),
                                      !m_test_string_cluster_retry.empty(), !m_test_string_late.empty(), early,
                                      m_fsyn_flow_is_enabled);
        // A test string names its algorithms itself, so all are enabled; otherwise run_flow would
        // report an error for each queued algorithm whose flag is off.
        enable_all_algorithms();
    } else if (any_option) {
        m_flow_type = FSYN_USER_OPTION_FLOW;
        // One rule, which the host's "will not run" lines read as well.
        ruve_expert_user_option_flows(
            family,
            ruve_expert_option_bits(m_opt_register_replication, m_opt_logic_to_ram, m_opt_register_retiming,
                                    m_opt_async_signal_pipelining, m_opt_fanout_resplitting,
                                    m_opt_combinational_resynthesis),
            early, m_fsyn_flow_is_enabled);
        set_algorithms_to_run();
    } else if (m_use_netlist_sweeper) {
        m_flow_type = FSYN_NETLIST_SWEEPER_FLOW;
        m_fsyn_flow_is_enabled[SYN_EARLY_FSYN_FLOW] = true;
        m_fsyn_flow_is_enabled[FIT_EARLY_FSYN_FLOW] = true;
    } else if (m_use_tune_strings) {
        m_flow_type = FSYN_TUNE_STRING_FLOW;
        m_fsyn_flow_is_enabled[SYN_EARLY_FSYN_FLOW] = true;
        m_fsyn_flow_is_enabled[FIT_EARLY_FSYN_FLOW] = true;
        m_fsyn_flow_is_enabled[LATE_FSYN_FLOW] = true;
        enable_all_algorithms();
    } else if (is_flat_flow_enabled() && !cfg_is_on("fsyn_disable_fsyn_in_flat_flow")) {
        RUVE_DEBUG.msg(1, "Warning: FSYN will be run on a FLAT compile ! ! ! ");
        m_flow_type = FSYN_FLAT_FLOW;
        enable_all_algorithms();
    }

    static const DEV_FAMILY_ENUM migration_families[] = {static_cast<DEV_FAMILY_ENUM>(28), static_cast<DEV_FAMILY_ENUM>(29),
                                                         static_cast<DEV_FAMILY_ENUM>(46), static_cast<DEV_FAMILY_ENUM>(45),
                                                         static_cast<DEV_FAMILY_ENUM>(7)};
    // One partner from the list in the migration chain is enough to turn off these three flows, so
    // the search stops at the first match. Other flows keep their flags.
    for (DEV_FAMILY_ENUM partner : migration_families) {
        if (!m_fsyn_api->is_in_migration_chain(partner)) continue;
        RUVE_DEBUG.msg(1, "Disabling FIT-EARLY, CLUSTER-RETRY, and LATE, because PLIII <-> MXX migration is selected.");
        m_fsyn_flow_is_enabled[FIT_EARLY_FSYN_FLOW] = false;
        m_fsyn_flow_is_enabled[CLUSTER_RETRY_FSYN_FLOW] = false;
        m_fsyn_flow_is_enabled[LATE_FSYN_FLOW] = false;
        break;
    }
    // This family passes the support test and may run the other flows, but not the late one,
    // whatever the chosen flow type enabled.
    if (m_ruve_env && m_ruve_env->get_base_family_code() == 51) {
        RUVE_DEBUG.msg(1, "Disabling LATE for Pellon");
        m_fsyn_flow_is_enabled[LATE_FSYN_FLOW] = false;
    }
    // Comes after the migration block, so density optimisation turns the fitter's early flow on
    // even if that block turned it off. It also sets the flow type to user options and adds
    // RESPLIT and RAM_MAP to the algorithms already chosen. The switches below can still turn the
    // flow off again.
    if (m_optimize_for_density && is_resplit_family(family)) {
        m_flow_type = FSYN_USER_OPTION_FLOW;
        m_fsyn_flow_is_enabled[FIT_EARLY_FSYN_FLOW] = true;
        m_algorithm_list[10] = true;
        m_algorithm_list[8] = true;
    }
    // With debug checkpoints on, the late flow is dropped unless the stop-late switch is on as
    // well.
    if (cfg_is_on("fsyn_enable_debug_checkpoints") && !cfg_is_on("fsyn_debug_checkpoint_stop_late"))
        m_fsyn_flow_is_enabled[LATE_FSYN_FLOW] = false;
    if (cfg_is_on("fsyn_disable_late_fsyn")) {
        m_fsyn_flow_is_enabled[LATE_FSYN_FLOW] = false;
        RUVE_DEBUG.msg(1, "Warning: Late FSYN disabled by INI.  This will negatively impact QoR (I hope).");
    }
    if (cfg_is_on("fsyn_disable_fit_fsyn")) {
        // Clears flows 1 to 6, so flow 0 keeps its flag and can still run.
        disable_all_fitter_fsyn_flows();
        RUVE_DEBUG.msg(1, "Warning: Fit-FSYN disabled by INI.  This will negatively impact QoR (I hope).");
    }
    // Must stay last: it judges the flags as the rules above have left them and clears them where
    // the state of the compile forbids a run. Its return value is not needed here because the
    // flags carry the outcome.
    check_if_fsyn_flow_can_be_run();
}

// Posts a user message and frees it.
template <class MESSAGE>
static void post_and_free(MESSAGE* message) {
    // Message factories may return null, which is accepted. The message belongs to the caller, so
    // it is deleted once it has been posted.
    if (!message) return;
    message->post();
    mem_delete_wrapper(message);
}

// Applies the vetoes that depend on the state of the compile. Three local flags carry the outcome:
// result says whether the chosen flows may run, pipelining_allowed whether asynchronous pipelining
// alone may still run, and fast_recompile whether just the fitter flows must go. The tests do not
// return early, so several reasons can be logged in one call.
bool RUVE_EXPERT::check_if_fsyn_flow_can_be_run() {
    bool result = false;
    bool pipelining_allowed = false;
    bool quiet = false;
    bool fast_recompile = false;
    CMP_FACADE* cmp = m_ruve_env ? m_ruve_env->get_cmp() : nullptr;

    if (can_any_fsyn_flow_run()) {
        result = true;
        pipelining_allowed = true;
        // Checking I/Os is no real fit, so the run is refused, and quiet holds back the user
        // warnings of the later tests, which would add nothing for this mode.
        if (cmp && cmp->is_check_io_only()) {
            RUVE_DEBUG.msg(1, "Fitter is running in Check I/O's only mode.  FSYN will not be run.");
            result = pipelining_allowed = false;
            quiet = true;
        }
        // With a boundary port manager, the lock state of the partitions decides and the
        // back-annotation ratio is not computed. The two tests are alternatives.
        if (m_ruve_env && m_ruve_env->get_boundary_port_manager()) {
            if (m_fsyn_api && m_fsyn_api->are_all_partitions_locked_post_fit()) {
                RUVE_DEBUG.msg(1, "All partitions are locked post-fit!  FSYN will not be run");
                result = pipelining_allowed = false;
            }
        } else if (m_fsyn_api) {
            const int family = m_fsyn_api->get_base_family_code();
            int counted = 0;
            int back_annotated = 0;
            CDB_ATOM_NETLIST* netlist = m_fsyn_api->get_atom_netlist();
            if (netlist) {
                for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
                    CDB_ATOM_NODE* atom_node = *it;
                    if (!RUVE_CHECK(atom_node)) continue;
                    if (!m_fsyn_api->is_comb_or_ff(atom_node)) continue;
                    ++counted;
                    // Family 27 is left out of the count, so its ratio stays 0 and this veto does
                    // not apply to it.
                    if (family != 27 && m_fsyn_api->lcell_is_back_annotated(atom_node)) ++back_annotated;
                }
            }
            // A netlist without combinational or register atoms would divide by zero; using 1
            // makes the ratio 0 and lets the run go on.
            const double ratio = static_cast<double>(back_annotated) / (counted ? counted : 1);
            RUVE_DEBUG.msg(1, "%3.2f%%%% nodes are back annotated!", 100.0 * ratio);
            // The limit is strict: 800 of 1000 atoms still passes, while 900 of 1000 gives 0.9 and
            // is refused with 90 in the message. Only result is cleared, so asynchronous
            // pipelining may still be kept further down.
            if (ratio > 0.8) {
                const int percent = static_cast<int>(100.0 * ratio + 0.5);
                RUVE_DEBUG.msg(1, "%d%%%% nodes are back annotated!  That is too many!  FSYN will not be run", percent);
                // The flag is set with the first post, so later refusals for this reason reach
                // just the debug trace.
                if (!quiet && !m_TOO_MANY_BA_NODES_issued) {
                    post_and_free(MSG_RUVE::W::FSYN_CANNOT_RUN_TOO_MANY_BA_NODES(percent, 80));
                    m_TOO_MANY_BA_NODES_issued = true;
                }
                result = false;
            }
        }
        // A replay log is exempt from this test, and from the fast-fit test below, because its
        // field is then not empty.
        if (m_ruve_env && !m_ruve_env->is_tdc_on() && m_acf_physical_synthesis_read_log.empty()) {
            RUVE_DEBUG.msg(1, "FSYN detects tdc is not on.  FSYN will not be run.");
            if (!quiet) post_and_free(MSG_RUVE::W::CANNOT_RUN_FSYN_WHEN_TDC_IS_OFF());
            result = pipelining_allowed = false;
        }
        // This veto has no exemption for a replay log: reusing a post-fit netlist stops that flow
        // too.
        if (m_ruve_env && m_ruve_env->is_reusing_post_fit_netlist()) {
            RUVE_DEBUG.msg(1, "FSYN detects re-using post-fitting netlists (Lumevane, incremental Glintwire, ECO). FSYN will not be run.");
            if (!quiet) post_and_free(MSG_RUVE::W::CANNOT_RUN_FSYN_WHEN_USING_POST_FITTING_NETLISTS());
            result = pipelining_allowed = false;
        }
        if (m_ruve_env && m_ruve_env->is_fast_fit_on() && m_acf_physical_synthesis_read_log.empty()) {
            RUVE_DEBUG.msg(1, "FSYN detects that fast-fit is on.  FSYN will not be run.");
            if (!quiet) post_and_free(MSG_RUVE::W::CANNOT_RUN_FSYN_WHEN_FAST_FIT_IS_ON());
            result = pipelining_allowed = false;
        }
        // Touches the fitter flows alone. result keeps its value, so a flow with index 0 can still
        // run, while the fallback to pipelining is ruled out.
        if (can_any_fitter_fsyn_flow_run() && m_ruve_env && m_ruve_env->is_zeko_enabled() &&
            cfg_is_on("zeko_disable_fit_fsyn")) {
            RUVE_DEBUG.msg(1, "FSYN detects that ZEKO is on.  Fitter FSYN will not be run.");
            post_and_free(MSG_RUVE::I::RUVE_TURN_OFF_FIT_FSYN_FOR_ZEKO());
            fast_recompile = true;
            pipelining_allowed = false;
        }

        // Settles the three flags. If the run is allowed, at most the fitter flows are removed. If
        // it is refused but pipelining may go on, the algorithm list shrinks to that one entry and
        // the flow flags stay. Otherwise the flows are switched off.
        if (result) {
            if (fast_recompile) disable_all_fitter_fsyn_flows();
        } else if (pipelining_allowed && m_algorithm_list[FSYN_ALGO_PIPE_ASYNC] && m_flow_type == FSYN_USER_OPTION_FLOW) {
            // Every other algorithm is turned off, so insert_algorithm drops requests for them and
            // the still enabled flows can queue pipelining alone.
            for (int a = 0; a < NUM_FSYN_ALGORITHMS; ++a) m_algorithm_list[a] = a == FSYN_ALGO_PIPE_ASYNC;
            result = true;
        } else {
            disable_all_fsyn_flows();
            // The call above clears flows 0 to 4; this one adds 5 and 6, which belong to the
            // fitter range.
            if (fast_recompile) disable_all_fitter_fsyn_flows();
        }
    } else {
        // can_any_fsyn_flow_run looks at flows 0 to 4, so a flag set just for a higher flow would
        // be left over; the whole array is cleared here.
        for (int f = 0; f < NUM_FSYN_FLOWS; ++f) m_fsyn_flow_is_enabled[f] = false;
    }

    // A restricted compile keeps PIPE_ASYNC (9) and LIR (11) if they were enabled and drops the
    // rest. Flow flags and the return value do not change, so a flow may start and find nothing it
    // is allowed to queue.
    if (cmp && cmp->is_restricted_compile()) {
        for (int a = 0; a < NUM_FSYN_ALGORITHMS; ++a)
            if (a != 9 && a != 11) m_algorithm_list[a] = false;
    }
    RUVE_DEBUG.msg(1, "FSYN FLOW can%s be run.", result ? "" : "not");
    return result;
}

// Reads the setting from the API and not from the field filled during admission, so the answer
// does not depend on whether the flows have been chosen yet.
bool RUVE_EXPERT::is_fsyn_running_in_migration_replay_log_mode() {
    if (!m_fsyn_api) return false;
    if (m_fsyn_api->get_csf_option_string(ACF_READ_LOG_FILE) == "OFF") return false;
    const int family = m_fsyn_api->get_base_family_code();
    return family == 27 || family == 6;
}

// The two supported families get the same message with its two names in opposite order. Any other
// family is reported as an internal error and then handled like family 6.
void RUVE_EXPERT::print_log_error() {
    const int family = m_fsyn_api ? m_fsyn_api->get_base_family_code() : 0;
    if (family == 27) {
        post_and_free(MSG_RUVE::E::FSYN_READ_LOG_IS_UNSUCCESSFUL("Pellon II", "Moldex II"));
        return;
    }
    if (family != 6) RUVE_INTERNAL_ERROR("m_fsyn_api->get_base_family_code() == DEV_FAMILY_BELVICK");
    post_and_free(MSG_RUVE::E::FSYN_READ_LOG_IS_UNSUCCESSFUL("Moldex II", "Pellon II"));
}

// ---- Run queue. ----

// Installs the instance-assignment mask of the next run (0 between flows).
static void install_inst_asgn_mask(RUVE_API* api, int mask) {
    // The manager filters its assignments by this mask, so it has to be in place before an
    // algorithm asks for them. Without a manager just the trace line is written.
    RUVE_DEBUG.msg(1, "Setting instance assignment flag mask to 0x%X.", static_cast<unsigned>(mask));
    RUVE_INST_ASGN_MGR* manager = api ? api->get_fsyn_inst_asgn_mgr() : nullptr;
    if (manager) manager->set_flag_mask(static_cast<unsigned>(mask));
}

// Drains the queue in the order of insertion. Each run gets its own assignment mask first. A
// failed algorithm is reported but does not stop the ones behind it.
void RUVE_EXPERT::run_flow() {
    // Runs may queue further runs (a script inside a run); walk by index.
    for (size_t i = 0; i < m_algorithm_runs.size(); ++i) {
        const int algorithm_id = m_algorithm_runs[i].m_algorithm;
        // A copy and not a reference: a run that queues more runs can make the vector reallocate,
        // which would leave a reference into it dangling.
        RUVE_ALGORITHM_PARAMETERS parameters = m_algorithm_runs[i].m_parameters;
        if (algorithm_id < 0 || algorithm_id >= NUM_FSYN_ALGORITHMS) {
            RUVE_INTERNAL_ERROR("alg_run.m_algorithm >= 0 && alg_run.m_algorithm < ALGORITHM_END");
            continue;
        }
        install_inst_asgn_mask(m_fsyn_api, m_algorithm_inst_asgn_mask[algorithm_id]);
        if (m_dump_instance_assignments && m_fsyn_api && m_fsyn_api->get_fsyn_inst_asgn_mgr())
            m_fsyn_api->get_fsyn_inst_asgn_mgr()->dump_assignments();
        // A disabled algorithm in the queue is reported, yet it still runs. insert_algorithm
        // filters such entries beforehand; extract_test_string does not.
        if (!m_algorithm_list[algorithm_id]) RUVE_INTERNAL_ERROR("m_algorithm_list[alg_run.m_algorithm]");
        if (!run_algorithm(algorithm_id, parameters)) {
            RUVE_DEBUG.msg(0, "Algorithm %s failed.", s_FSYN_ALGORITHM_SHORT_NAMES[algorithm_id]);
            RUVE_INTERNAL_ERROR("Error - algorithm failed!");
        }
    }
    // Swapping with an empty vector releases the memory as well as the entries, so the next flow
    // starts with an empty queue.
    std::vector<e_fsyn_algorithm_run>().swap(m_algorithm_runs);
    install_inst_asgn_mask(m_fsyn_api, 0);
}

// Refreshes timing after a mode change or a forced restore.
static void refresh_timing(RUVE_API* api) {
    if (!api) return;
    // Both callers leave the timing data out of date: one has changed the timing mode, the other
    // has put an older netlist back.
    const bool icp_ok =
        api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(false, false, 1.0f, false, false, false);
    if (!icp_ok) RUVE_INTERNAL_ERROR("icp_ok");
}

// The viewer label of an algorithm run ("PRE-" / "POST-" + name + "(n)").
static std::string viewer_label(const char* prefix, const std::string& name, int number) {
    // Example: prefix PRE-, name RTM and number 0 give PRE-RTM(0). A name of more than 25
    // characters is replaced by a fixed text, which loses the number as well.
    if (name.size() > 25) return "ALGO_SHORT_NAME_TOO_LONG";
    return std::string(prefix) + name + "(" + std::to_string(number) + ")";
}

// The check the tests switch on after every algorithm of a compile
// (fsyn_check_atom_locations): once the flow's chip map holds locations,
// every atom of the netlist has one, so an algorithm that makes an atom has
// placed it (the next one may place a register beside it).  One internal
// error names the algorithm, how many atoms lack a location and the first
// of them in netlist order.
static void check_every_atom_is_located(RUVE_API* api, const std::string& algorithm) {
    RUVE_CHIP_MAP* chip_map = api ? api->get_fsyn_chip_map() : nullptr;
    CDB_ATOM_NETLIST* netlist = api ? api->get_atom_netlist() : nullptr;
    // A chip map without any located node means that locations are not in use yet; without this
    // exit, every atom would count as missing.
    if (!chip_map || !netlist || chip_map->get_num_located_nodes() == 0) return;
    int missing = 0;
    int first = -1;
    for (CDB_ATOM_NODE* atom : *netlist) {
        RUVE_LOC location;
        // Being known to the map is not enough: an entry whose x or y is still open counts as
        // missing too.
        if (chip_map->get_node_location(atom->get_id(), &location) && location.x_loc != RUVE_OPEN &&
            location.y_loc != RUVE_OPEN)
            continue;
        // The post-increment makes the test true for the first missing atom alone, so first keeps
        // its id while the count goes on.
        if (missing++ == 0) first = atom->get_id();
    }
    if (missing == 0) return;
    const std::string text = "every atom has a chip-map location after " + algorithm + " (" +
                             std::to_string(missing) + " without, the first atom " + std::to_string(first) + ")";
    ruve_report_internal_error(text.c_str(), __FILE__, __LINE__);
}

// Drives one algorithm from start to end: timing mode, viewer and statistics brackets, an optional
// saved state, work(), checks, deletion. It takes ownership of the object, so callers must not use
// the pointer afterwards. The result is true when work() returns a nonzero value.
bool RUVE_EXPERT::run_single_algorithm(RUVE_ALGORITHM_BASE* algorithm, int algorithm_id) {
    m_current_algorithm = algorithm;
    // No object means nothing to do, and that counts as success; build_and_run_algorithm relies on
    // this for skipped placeholders.
    if (!algorithm) return true;

    if (m_fsyn_timing) {
        // -1 means that the algorithm has no wish, so the default mode is used. That also undoes a
        // mode which the algorithm before it had asked for.
        const int requested = algorithm->get_behavior().timing_mode;
        const int mode = requested == -1 ? m_fsyn_timing->get_default_timing_mode() : requested;
        // The refresh is costly, so it is done just when the mode really changed.
        if (m_fsyn_timing->set_timing_mode(static_cast<RUVE_TIMING_MODE>(mode))) {
            RUVE_DEBUG.msg(2, "Timing mode changed - refreshing timing data structures.");
            refresh_timing(m_fsyn_api);
        }
    }

    const std::string short_name = algorithm->get_shortname();
    // Read once before work(), so the statistics and the viewer labels use one number even if the
    // counter moves while the algorithm runs.
    const int number = RUVE_ALGORITHM_BASE::m_algo_id;
    // The viewer's labels name the algorithm by its id when the queue gave it.
    const int label_number = algorithm_id >= 0 ? algorithm_id : number;
    const bool viewer_dumps = m_fsyn_api && m_fsyn_api->fsyn_zv_dump_algorithm_netlists() && m_fsyn_zorvath;
    if (viewer_dumps) m_fsyn_zorvath->pause(viewer_label("PRE-", short_name, label_number).c_str());
    RUVE_QOR_STAT_MGR* qor = m_fsyn_api && m_fsyn_api->is_qor_stats_dump_on() ? m_fsyn_api->get_fsyn_qor_stat_mgr() : nullptr;
    // Opened before the algorithm's statistics and closed after them, so the two records stay
    // nested.
    if (qor) qor->begin_algo(short_name, number);

    RUVE_STATS_MGR* stats = m_fsyn_api ? m_fsyn_api->get_fsyn_stats_mgr() : nullptr;
    if (stats) stats->start_algo_stats(short_name);
    // With this switch the algorithm does its full work and is then undone: the state is saved
    // before, put back after, and freed. The switch is read once, so both halves agree.
    const bool force_restore = cfg_is_on("fsyn_force_restore");
    int saved_state = -1;
    if (force_restore && m_ruve_env) {
        RUVE_DEBUG.msg(1, "Saving Present State...");
        const double start = gen_get_sec_cpu();
        saved_state = m_ruve_env->save_state();
        RUVE_DEBUG.msg(1, "Total CPU time to save state = %i secs", static_cast<int>(gen_get_sec_cpu() - start));
        if (saved_state == -1) RUVE_INTERNAL_ERROR("fsyn_expert_init_netlist != RUVE_OPEN");
    }
    // work() reports success as an integer. The consistency check that follows is limited to
    // successful runs.
    const bool result = algorithm->work() != 0;
    if (result && m_fsyn_api && !m_fsyn_api->check_bp_info()) RUVE_INTERNAL_ERROR("m_fsyn_api->check_bp_info()");
    if (force_restore && m_ruve_env) {
        const double start = gen_get_sec_cpu();
        // When the save failed there is nothing to go back to, so the algorithm's changes stay and
        // the error is reported.
        if (saved_state < 0) {
            RUVE_INTERNAL_ERROR("saveid >= 0");
        } else {
            m_ruve_env->restore_state(saved_state, HDB_ACTION_PT_INSTANCE::PDB_FILE_TYPE_DEFAULT);
            m_ruve_env->clear_state(saved_state);
        }
        RUVE_DEBUG.msg(1, "Total CPU time to restore netlist = %i secs", static_cast<int>(gen_get_sec_cpu() - start));
        // Timing was computed for the netlist the algorithm had produced, so it has to be rebuilt
        // for the restored one.
        refresh_timing(m_fsyn_api);
    }
    // Comes after a forced restore, so with both switches on it judges the restored netlist and
    // not the algorithm's result.
    if (cfg_is_on("fsyn_check_atom_locations")) check_every_atom_is_located(m_fsyn_api, short_name);
    if (stats) stats->end_algo_stats();

    if (qor) qor->end_algo();
    if (viewer_dumps) m_fsyn_zorvath->pause(viewer_label("POST-", short_name, label_number).c_str());
    // The PRE and POST labels, the statistics and the checks use the name copied earlier, so the
    // object can go as soon as they are done.
    mem_delete_wrapper(algorithm);
    m_current_algorithm = nullptr;
    return result;
}

void RUVE_EXPERT::run_netlist_sweeper() {
    RUVE_NETLIST_SWEEPER* netlist_sweeper = RUVE_FAMILY_FACTORY::create_netlist_sweeper(m_fsyn_api);
    if (!netlist_sweeper) {
        RUVE_INTERNAL_ERROR("netlist_sweeper != NULL");
        return;
    }
    const int operations = netlist_sweeper->run();
    RUVE_DEBUG.msg(1, "Netlist sweeper performed %d operations", operations);
    mem_delete_wrapper(netlist_sweeper);
}

// The factory picks the class for this family and id. A placeholder is deleted and replaced by
// null, which run_single_algorithm accepts as success, so a queue that names such an algorithm
// goes on without an error.
bool RUVE_EXPERT::build_and_run_algorithm(int algorithm_id, RUVE_ALGORITHM_PARAMETERS& parameters) {
    RUVE_ALGORITHM_BASE* algorithm = RUVE_FAMILY_FACTORY::create_algorithm(m_fsyn_api, algorithm_id, parameters);
    if (algorithm && algorithm->is_placeholder()) {
        // The class of an optimisation this build does not have: driving it
        // would only save and restore states for nothing.
        mem_delete_wrapper(algorithm);
        algorithm = nullptr;
        const char* name = algorithm_id >= 0 && algorithm_id < NUM_FSYN_ALGORITHMS
                               ? s_FSYN_ALGORITHM_SHORT_NAMES[algorithm_id]
                               : "";
        RUVE_DEBUG.msg(1, "Algorithm %s is not available in this build; run skipped", name);
    }
    return run_single_algorithm(algorithm, algorithm_id);
}

// ---- Test and tune strings. ----

void RUVE_EXPERT::decode_and_parse_test_string() {
    if (m_acf_fsyn_test_string.empty()) RUVE_INTERNAL_ERROR("m_acf_fsyn_test_string != \"\"");
    const std::string setting = m_acf_fsyn_test_string;
    const bool show_signature = cfg_is_on("fsyn_magic_decoder_ring");
    // A value that starts with FSYN is taken as an encoded signature and decoded first; anything
    // else is parsed as it stands.
    const bool is_signature = m_acf_fsyn_test_string.compare(0, 4, "FSYN") == 0;
    if (is_signature) {
        RUVE_DEBUG.msg(1, "FSYN Optimization Signature = %s", m_acf_fsyn_test_string.c_str());
        if (m_fsyn_api) m_acf_fsyn_test_string = m_fsyn_api->decrypt_string(m_acf_fsyn_test_string);
    } else if (show_signature && m_fsyn_api) {
        RUVE_DEBUG.msg(1, "FSYN Optimization Signature = %s", m_fsyn_api->encrypt_string(m_acf_fsyn_test_string).c_str());
    }
    parse_test_string();
    // The parts of an encoded string are traced just when the switch is on, so by default the log
    // shows the signature and not what it contains.
    if (!is_signature || show_signature) {
        RUVE_DEBUG.msg(1, "FSYN EARLY = %s", m_test_string_early.c_str());
        RUVE_DEBUG.msg(1, "FSYN CLUSTER RETRY = %s", m_test_string_cluster_retry.c_str());
        RUVE_DEBUG.msg(1, "FSYN POST CLUSTERING = %s", m_test_string_post_clustering.c_str());
        RUVE_DEBUG.msg(1, "FSYN LATE  = %s", m_test_string_late.c_str());
    }
    // Restoring the setting lets a second call decode it again from the start, and later readers
    // see what the user gave.
    m_acf_fsyn_test_string = setting;
}

// Splits the text at the pipes, and the number of pipes decides what each part means: none is
// late; a|b is early and late; a|b|c is early, post-clustering and late; a|b|c|d is early, cluster
// retry, post-clustering and late. Parts may be empty.
void RUVE_EXPERT::parse_test_string() {
    const std::string& text = m_acf_fsyn_test_string;
    size_t pipes[3];
    int num_pipes = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '|') continue;
        // Three positions are stored at most. A fourth pipe is reported and stays inside the late
        // part as an ordinary character.
        if (num_pipes < 3)
            pipes[num_pipes++] = i;
        else
            RUVE_INTERNAL_ERROR("Too many pipe characters in the FSYN string!");
    }
    m_test_string_early.clear();
    m_test_string_post_clustering.clear();
    switch (num_pipes) {
        case 0:
            m_test_string_late = text;
            break;
        case 1:
            m_test_string_early = text.substr(0, pipes[0]);
            m_test_string_late = text.substr(pipes[0] + 1);
            break;
        case 2:
            m_test_string_early = text.substr(0, pipes[0]);
            // For ab|cd|ef the pipes are at 2 and 5, so this part starts at 3 and has 5 - 2 - 1 =
            // 2 characters, giving cd. The extra 1 leaves out the pipe itself.
            m_test_string_post_clustering = text.substr(pipes[0] + 1, pipes[1] - pipes[0] - 1);
            m_test_string_late = text.substr(pipes[1] + 1);
            break;
        default:
            m_test_string_early = text.substr(0, pipes[0]);
            m_test_string_cluster_retry = text.substr(pipes[0] + 1, pipes[1] - pipes[0] - 1);
            m_test_string_post_clustering = text.substr(pipes[1] + 1, pipes[2] - pipes[1] - 1);
            m_test_string_late = text.substr(pipes[2] + 1);
            break;
    }
}

// text.substr(from, length) with a signed length: a negative length (an item
// with ";" before "(", or none of them) gives the empty text.
static std::string clamped_substr(const std::string& text, long from, long length) {
    if (from < 0) from = 0;
    // A start beyond the text is caught here because std::string::substr would throw; a length
    // that is too long is cut by substr itself.
    if (length <= 0 || from >= static_cast<long>(text.size())) return std::string();
    return text.substr(static_cast<size_t>(from), static_cast<size_t>(length));
}

// Takes the first item off the text and returns its id. For RTM(a=1);REP(b=2), the first call
// returns the id of RTM with a=1 and leaves REP(b=2); the second returns that of REP with b=2 and
// leaves the text empty; the third returns ALGORITHM_END. part is changed in place, which is what
// makes the caller's loop end.
int RUVE_EXPERT::extract_algorithm(std::string* part, std::string* parameters) {
    if (!part || part->empty()) return ALGORITHM_END;
    const size_t open = part->find('(');
    const size_t semi = part->find(';');
    const std::string name =
        RUVE_ALGORITHM_PARAMETERS::trim_spaces(open == std::string::npos ? *part : part->substr(0, open));
    // The parameter text starts after "(" (at 0 without one) and loses the
    // one character before its end, meant to be the ")".
    const long start = open == std::string::npos ? 0 : static_cast<long>(open) + 1;
    if (semi == std::string::npos) {
        // For REP(b=2) the size is 8 and the start is 4, so the length is 8 - 1 - 4 = 3, which
        // takes b=2 and leaves out the closing bracket.
        const long length = static_cast<long>(part->size()) - 1 - start;
        if (parameters) *parameters = clamped_substr(*part, start, length);
        part->clear();
    } else {
        const long length = static_cast<long>(semi) - 1 - start;
        if (parameters) *parameters = clamped_substr(*part, start, length);
        *part = part->substr(semi + 1);
    }
    // The comparison is exact and case-sensitive, after the name has been trimmed.
    for (int id = 0; id < NUM_FSYN_ALGORITHMS; ++id)
        if (name == s_FSYN_ALGORITHM_SHORT_NAMES[id]) return id;
    // An unknown name gives the same value as the end of the text, so the items behind it are not
    // read either; the ones queued before it stay.
    RUVE_INTERNAL_ERROR("ret_val != ALGORITHM_END");
    return ALGORITHM_END;
}

// Appends to m_algorithm_runs without clearing it and without looking at the enabled flags. The
// text is passed by value because extract_algorithm consumes it.
void RUVE_EXPERT::extract_test_string(std::string part) {
    std::string parameters;
    for (;;) {
        const int id = extract_algorithm(&part, &parameters);
        if (id == ALGORITHM_END) break;
        e_fsyn_algorithm_run run;
        run.m_algorithm = id;
        run.m_parameters.read_parameters_from_string(parameters);
        m_algorithm_runs.push_back(run);
    }
}

// Picks the part of the test string that belongs to this flow, queues its algorithms and runs
// them. An empty part queues nothing, and run_flow then handles just what was in the queue
// already.
void RUVE_EXPERT::run_fsyn_test_string_flow(e_fsyn_flow flow) {
    RUVE_DEBUG.msg(1, "Physical Synthesis running in Test String Mode");
    std::string part;
    if (flow == SYN_EARLY_FSYN_FLOW || flow == FIT_EARLY_FSYN_FLOW) {
        const int early = RUVE_ENV::where_does_early_fsyn_run(m_ruve_env ? m_ruve_env->get_cmp() : nullptr);
        // Both early flows can reach this point, but just the one chosen for early synthesis gets
        // the text; for the other the part stays empty, so the algorithms do not run twice.
        if (static_cast<int>(flow) == early) part = m_test_string_early;
    } else if (flow == POST_CLUSTERING_FSYN_FLOW) {
        part = m_test_string_post_clustering;
    } else if (flow == CLUSTER_RETRY_FSYN_FLOW) {
        part = m_test_string_cluster_retry;
    } else {
        if (flow != LATE_FSYN_FLOW) RUVE_INTERNAL_ERROR("fsyn_flow_id == LATE_FSYN_FLOW");
        part = m_test_string_late;
        // The estimate must be in the timing data before the algorithms of the late part start to
        // use it.
        if (cfg_is_on("fsyn_use_routing_estimate") && m_fsyn_api)
            m_fsyn_api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(false, false, 1.0f, false,
                                                                                               true, false);
    }
    extract_test_string(part);
    run_flow();
}

// Takes its text from the configuration. The early flows use one fixed entry; the late flow
// chooses by effort and by how the slack ratios compare with two thresholds. Where neither case
// applies the text stays empty and nothing is added to the queue.
void RUVE_EXPERT::run_fsyn_tune_string_flow(e_fsyn_flow flow) {
    std::string text;
    if (flow == SYN_EARLY_FSYN_FLOW || flow == FIT_EARLY_FSYN_FLOW) {
        text = cfg_get_value("fsyn_tune_work_string_early");
        if (text.empty()) RUVE_INTERNAL_ERROR("test_string.length()");
        RUVE_DEBUG.msg(1, "FSYN TUNE: Running early string %s", text.c_str());
    } else if (flow == LATE_FSYN_FLOW && will_fsyn_run(FIT_EARLY_FSYN_FLOW) && m_ruve_env &&
               m_ruve_env->is_fsyn_tune_enabled() && m_fsyn_api) {
        // The measure is based on the slack ratios kept in this expert; below it is compared with
        // the fast and slow thresholds.
        const double d = m_fsyn_api->get_weighted_avg_sr_diff(m_iterm_slack_ratios);
        RUVE_DEBUG.msg(1, "FSYN TUNE: Enabled!");
        // Both "unset" by default: NaN until given (a value that is no
        // number keeps that, with a warning).
        const double fast = cfg_get_real_value("fsyn_tune_fast_threshold");
        const double slow = cfg_get_real_value("fsyn_tune_slow_threshold");
        // Comparisons with NaN are false, so after this report an unset threshold cannot select
        // the fast or the normal_late entry.
        if (std::isnan(fast) || std::isnan(slow))
            RUVE_INTERNAL_ERROR("fast_threshold_string.length() && slow_threshold_string.length()");
        RUVE_DEBUG.msg(1, "FSYN TUNE: Thresholds are (%f, %f)", fast, slow);
        const int effort = m_acf_physical_synthesis_effort;
        // With normal effort and thresholds 0.1 and 0.3, a measure of 0.05 picks the fast entry,
        // 0.5 picks normal_late, and 0.2 keeps normal. Fast effort and extra effort pick their own
        // entries whatever the measure is.
        const char* chosen = "fsyn_tune_work_string_normal";
        if ((fast > d && effort == ACF_ENUM_VALUE_NORMAL) || effort == ACF_ENUM_VALUE_FAST)
            chosen = "fsyn_tune_work_string_fast";
        else if (d > slow && effort == ACF_ENUM_VALUE_NORMAL)
            chosen = "fsyn_tune_work_string_normal_late";
        else if (effort == ACF_ENUM_VALUE_EXTRA)
            chosen = "fsyn_tune_work_string_extra";
        text = cfg_get_value(chosen);
        if (text.empty()) RUVE_INTERNAL_ERROR("test_string.length()");
        RUVE_DEBUG.msg(1, "FSYN TUNE: Running late string %s", text.c_str());
    }
    // extract_algorithm separates items at semicolons, while these entries use commas. Commas
    // inside brackets are changed too, so a parameter list here cannot contain one.
    for (char& c : text)
        if (c == ',') c = ';';
    extract_test_string(text);
    run_flow();
}

void RUVE_EXPERT::insert_algorithm(int algorithm_id, std::string parameters) {
    // A disabled or unknown algorithm is dropped without a message, so callers can ask for
    // everything they would like and let the admission result decide.
    if (!is_algorithm_enabled(algorithm_id)) return;
    e_fsyn_algorithm_run run;
    run.m_algorithm = algorithm_id;
    run.m_parameters.read_parameters_from_string(parameters);
    m_algorithm_runs.push_back(run);
}

// ---- Host hints: pipelining query, virtual-node timing, the early netlist. ----

bool RUVE_EXPERT::will_fsyn_pipeline_net(CDB_ATOM_OTERM* src_oterm) {
    if (!src_oterm) {
        RUVE_INTERNAL_ERROR("src_oterm");
        return false;
    }
    // Pipelining runs when its algorithm is enabled, or when a test string
    // asks for it in both its late and its early part.
    const bool pipelining = m_algorithm_list[9] || (m_test_string_late.find("PIPE_ASYNC") != std::string::npos &&
                                                     m_test_string_early.find("PIPE_ASYNC") != std::string::npos);
    if (!pipelining) return false;
    // A static query, so the host can ask before any pipelining object exists. The answer is
    // whether this terminal is critical as an asynchronous source.
    return RUVE_PIPE_ASYNC::static_is_critical_asynchronous_source(src_oterm);
}

// Sets the cell and interconnect delays on the edges into each virtual node to zero, so that
// timing does not charge for these atoms. It does nothing unless its switch is on.
void RUVE_EXPERT::fix_tdb_netlist_for_virtual_nodes() {
    if (!cfg_is_on("fsyn_fix_tdb_netlist_for_virtual_nodes")) return;
    if (!m_virtual_nodes.empty()) RUVE_DEBUG.msg(1, "Fixing timing for virtual nodes");
    for (int atom_id : m_virtual_nodes) {
        RUVE_DEBUG.msg(100, "   Fixing timing on virtual node <%d>", atom_id);
        TDB_NETLIST* tdb_netlist = m_fsyn_timing ? m_fsyn_timing->get_tdb_netlist() : nullptr;
        if (!tdb_netlist) {
            RUVE_INTERNAL_ERROR("tdb_netlist");
            continue;
        }
        CDB_ATOM_NODE* node = m_fsyn_api ? m_fsyn_api->get_atom_from_int_id(atom_id) : nullptr;
        // The atom may have left the netlist since its id was recorded, which is no error.
        if (!node) continue;
        int edges_modified = 0;
        for (CDB_ATOM_OTERM* oterm : node->get_output_terms()) {
            if (!oterm) continue;
            TDB_NODE* tdb_node = tdb_netlist->get_tdb_node_from_oterm(oterm);
            if (!tdb_node) continue;
            // The iterator walks the fan-in lists of the timing node that stands for this output,
            // so the edges changed are the ones leading to it.
            for (TDB_EDGE_COMPOUND_ITER it(tdb_node, TDB_ALL_FANIN_LISTS); it.is_valid(); ++it) {
                TDB_EDGE* edge = it.get_edge();
                if (!edge) {
                    RUVE_INTERNAL_ERROR("tdb_edge");
                    continue;
                }
                TDB_DELAY* delay = edge->get_delay_record();
                if (!delay) {
                    RUVE_INTERNAL_ERROR("delay");
                    continue;
                }
                delay->set_delay(TDB_DELAY_CELL, 0);
                delay->set_delay(TDB_DELAY_IC, 0);
                ++edges_modified;
            }
        }
        RUVE_DEBUG.msg(100, "      Edges modified: %d", edges_modified);
    }
}

// The environment of the expert's API, reporting "m_fsyn_api" or "m_ruve_env"
// when one of them is missing.
static RUVE_ENV* hint_env(RUVE_API* api) {
    if (!api) {
        RUVE_INTERNAL_ERROR("m_fsyn_api");
        return nullptr;
    }
    // A missing environment is reported here, and null goes back to the caller, which makes its
    // own test.
    if (!api->get_ruve_env()) RUVE_INTERNAL_ERROR("m_ruve_env");
    return api->get_ruve_env();
}

// Frees the held early-netlist state, if any; the id becomes -1.
static void clear_early_netlist_state(RUVE_ENV* env, int* state) {
    // -1 means that no state is held, 0 and above is a held state, and a lower value is an error.
    // Without an environment the id is forgotten and nothing is freed.
    if (*state == -1) return;
    if (*state < 0)
        RUVE_INTERNAL_ERROR("saveid >= 0");
    else if (env)
        env->clear_state(*state);
    *state = -1;
}

void RUVE_EXPERT::save_early_netlist_incase_vpr_fails() {
    RUVE_ENV* env = hint_env(m_fsyn_api);
    if (!env) return;
    // Only one state is held: an earlier one that was neither restored nor
    // discarded would otherwise keep its disk copies until the end.
    clear_early_netlist_state(env, &m_early_netlist_state);
    RUVE_DEBUG.msg(1, "Saving Present State...");
    const double start = gen_get_sec_cpu();
    const int state = env->save_state();
    RUVE_DEBUG.msg(1, "Total CPU time to save state = %i secs", static_cast<int>(gen_get_sec_cpu() - start));
    // If saving gave -1, nothing is held, and a later restore or discard has nothing to do.
    m_early_netlist_state = state;
}

// Goes back to the netlist saved by save_early_netlist_incase_vpr_fails. The state is freed right
// after its use, so one save serves one restore; a second call finds -1 and changes nothing.
void RUVE_EXPERT::restore_early_netlist() {
    RUVE_ENV* env = hint_env(m_fsyn_api);
    if (env && m_early_netlist_state >= 0) {
        const double start = gen_get_sec_cpu();
        env->restore_state(m_early_netlist_state);
        env->clear_state(m_early_netlist_state);
        RUVE_DEBUG.msg(1, "Total CPU time to restore netlist = %i secs", static_cast<int>(gen_get_sec_cpu() - start));
        // The restore replaced the netlist, so the timing netlist has to be brought in line before
        // anyone reads it.
        if (RUVE_CHECK(m_fsyn_timing)) m_fsyn_timing->refresh_tdb_netlist(false, true);
        // The restored netlist is the one from before early synthesis in the fitter, and this
        // keeps that flow from being run on it again.
        m_fsyn_flow_is_enabled[FIT_EARLY_FSYN_FLOW] = false;
    } else if (m_early_netlist_state < -1) {
        RUVE_INTERNAL_ERROR("saveid >= 0");
    }
    // Done on every path, so a bad id or a missing environment does not leave a stale state
    // behind.
    m_early_netlist_state = -1;
}

void RUVE_EXPERT::discard_early_netlist() {
    RUVE_ENV* env = hint_env(m_fsyn_api);
    clear_early_netlist_state(env, &m_early_netlist_state);
}

// ---- Delay back-annotation. ----

namespace {

// The delay file's lines, gathered in a buffer and written in large blocks:
// one connection line is "%d ( %d %d ) -> %d ( %d %d ) = %d\n".
class RUVE_DELAY_LINE_WRITER {
public:
    explicit RUVE_DELAY_LINE_WRITER(FILE* fp) : m_fp(fp) {}
    // Writes what is left in the buffer. The writer must therefore be destroyed before its file is
    // closed.
    ~RUVE_DELAY_LINE_WRITER() { flush(); }
    RUVE_DELAY_LINE_WRITER(const RUVE_DELAY_LINE_WRITER&) = delete;
    RUVE_DELAY_LINE_WRITER& operator=(const RUVE_DELAY_LINE_WRITER&) = delete;

    void line(int from_atom, int from_port, int from_index, int to_atom, int to_port, int to_index, int delay) {
        // Room for seven ints of at most 11 characters and 20 characters of
        // separators, with some to spare.
        if (sizeof(m_buffer) - m_used < 128) flush();
        put(from_atom);
        text(" ( ");
        put(from_port);
        text(" ");
        put(from_index);
        text(" ) -> ");
        put(to_atom);
        text(" ( ");
        put(to_port);
        text(" ");
        put(to_index);
        text(" ) = ");
        put(delay);
        text("\n");
    }

    void flush() {
        if (m_used > 0) std::fwrite(m_buffer, 1, m_used, m_fp);
        // The fill level is reset even when nothing was written, so the buffer can be reused at
        // once.
        m_used = 0;
    }

private:
    void put(int value) {
        // to_chars adds no terminator and ignores the locale. Its end pointer gives the new fill
        // level directly.
        const std::to_chars_result r = std::to_chars(m_buffer + m_used, m_buffer + sizeof(m_buffer), value);
        m_used = static_cast<size_t>(r.ptr - m_buffer);
    }
    template <size_t N>
    void text(const char (&s)[N]) {
        // N counts the terminating zero of the literal, which must not go into the file, hence N -
        // 1.
        std::memcpy(m_buffer + m_used, s, N - 1);
        m_used += N - 1;
    }

    FILE* m_fp;
    size_t m_used = 0;
    char m_buffer[1 << 16];
};

}  // namespace

// Writes one line for each connected input in the netlist. Source atom 12, port 0, index 1 driving
// atom 40, port 3, index 0 with a delay of 250 gives 12 ( 0 1 ) -> 40 ( 3 0 ) = 250. Returns 0 on
// success, or EOF when the netlist or the file is missing or closing fails.
int RUVE_EXPERT::back_annotate_delays() {
    CDB_ATOM_NETLIST* netlist = m_fsyn_api ? m_fsyn_api->get_atom_netlist() : nullptr;
    if (!netlist) {
        RUVE_INTERNAL_ERROR("atom_netlist");
        return EOF;
    }
    FILE* fp = RUVE_OPEN_OUTPUT_FILE(ruve_working_file_name(RUVE_WF_DELAYS).c_str(), false, "fp");
    if (!fp) return EOF;
    {
        // The writer lives on the heap because its buffer takes 64 KB. The enclosing block ends
        // its life, and so flushes it, before fclose below.
        std::unique_ptr<RUVE_DELAY_LINE_WRITER> out(new RUVE_DELAY_LINE_WRITER(fp));
        for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
            CDB_ATOM_NODE* dest_node = *it;
            if (!dest_node) {
                RUVE_INTERNAL_ERROR("dest_node");
                continue;
            }
            for (CDB_ATOM_ITERM* iterm : dest_node->get_input_terms()) {
                if (!iterm || !iterm->is_connected()) continue;
                CDB_ATOM_OTERM* source = iterm->get_source();
                // Inputs without a usable source are left out with no message, since a line needs
                // both ends.
                if (!source || !source->get_my_node()) continue;
                out->line(source->get_my_node()->get_id(), static_cast<int>(source->get_any_usage_as()),
                          static_cast<int>(source->get_index()), dest_node->get_id(),
                          static_cast<int>(iterm->get_any_usage_as()), static_cast<int>(iterm->get_unordered_index()),
                          get_interconnection_delay_on_iterm(iterm));
            }
        }
    }
    return std::fclose(fp);
}

namespace {

// The routing nodes a path walk has met: a short list kept in place,
// searched linearly, that becomes an ordered set once paths get long.
class RUVE_RE_NODES_MET {
public:
    // False when the node was met before.
    bool insert(const CDB_RE_NODE* node) {
        // The first 32 nodes are compared one by one, which needs no allocation for short paths.
        // Once the list is full, this branch is not taken again.
        if (m_count < SHORT) {
            for (size_t i = 0; i < m_count; ++i)
                if (m_list[i] == node) return false;
            m_list[m_count++] = node;
            return true;
        }
        // An empty set means that the list has not been moved yet. The move happens once, with the
        // 33rd lookup, and afterwards the set holds at least those 32 nodes, so this test stays
        // false.
        if (m_set.empty()) m_set.insert(m_list, m_list + m_count);
        return m_set.insert(node).second;
    }

private:
    static const size_t SHORT = 32;
    const CDB_RE_NODE* m_list[SHORT];
    size_t m_count = 0;
    std::set<const CDB_RE_NODE*> m_set;
};

}  // namespace

// Sums the routing delay from an input back to the end of its path. It starts at the routing input
// that matches the atom input and then follows the single input of each routing node upstream.
// Missing routing data at the start gives 0; a break further up gives the sum so far.
int RUVE_EXPERT::get_interconnection_delay_on_iterm(CDB_ATOM_ITERM* iterm) {
    if (!iterm || !iterm->is_connected()) {
        RUVE_INTERNAL_ERROR("iterm && iterm->is_connected()");
        return 0;
    }
    CDB_ATOM_NODE* node = iterm->get_my_node();
    CDB_TIMING_MANAGER* tapi_manager = node ? node->get_timing_manager() : cdb_get_timing_manager();
    if (!tapi_manager) {
        RUVE_INTERNAL_ERROR("tapi_manager");
        return 0;
    }
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return 0;
    }
    if (!node->get_routing_element()) {
        RUVE_INTERNAL_ERROR("re_node");
        return 0;
    }
    CDB_RE_ITERM* re_iterm = iterm->get_equivalent_re_iterm();
    CDB_RE_OTERM* re_source = re_iterm ? re_iterm->get_source() : nullptr;
    CDB_RE_NODE* re_node = re_source ? re_source->get_node() : nullptr;
    // An input with no routed source has no interconnect to measure, which is taken as 0 and not
    // as an error.
    if (!re_node) return 0;

    // The first hop, into the atom input itself. With 120 here and two further nodes adding 300
    // and 80, the result is 500.
    int delay = tapi_manager->get_delay(re_iterm, iterm);
    // Host data could hold a cycle; a node met twice ends the walk with the
    // delay summed so far.
    RUVE_RE_NODES_MET met;
    // The end node itself adds nothing; a path whose first node is already the end returns the
    // first hop alone.
    while (!re_node->is_end_of_path()) {
        if (!met.insert(re_node)) {
            RUVE_INTERNAL_ERROR("re_node path has no end");
            break;
        }
        CDB_RE_ITERM* wire_iterm = re_node->get_single_iterm();
        if (!RUVE_CHECK(wire_iterm)) break;
        // The atom input is passed along with every hop, so each delay is asked for on behalf of
        // the same destination.
        delay += tapi_manager->get_delay(wire_iterm, iterm);
        CDB_RE_OTERM* wire_source = wire_iterm->get_source();
        if (!RUVE_CHECK(wire_source)) break;
        re_node = wire_source->get_node();
        if (!RUVE_CHECK(re_node)) break;
    }
    return delay;
}
