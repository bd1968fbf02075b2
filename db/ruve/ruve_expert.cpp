#include "db/ruve/ruve_expert.h"

#include "db/ruve/ruve_algorithm_base.h"
#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_cluster_map.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_family_factory.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_log.h"
#include "suite/logdb/logdb.h"
#include "db/ruve/ruve_node_factory.h"
#include "db/ruve/ruve_save_restore.h"
#include "db/ruve/ruve_zorvath.h"
#include "suite/cfg/cfg.h"
#include "suite/mem/mem.h"

const char* const RUVE_EXPERT::s_FSYN_ALGORITHM_SHORT_NAMES[NUM_FSYN_ALGORITHMS + 1] = {
    "RTM",    "REMUX",   "RWR", "REG_PACK", "REP",          "TEST", "REG_UNPACK", "BDD_SYN", "RAM_MAP", "PIPE_ASYNC",
    "RESPLIT", "LIR",    "INV_PUSH", "RESYN", "SAVE_RESTORE", "UTIL", "MANUAL",     "PIPELINE", ""};

int RUVE_EXPERT::m_instantiation = 0;
bool RUVE_EXPERT::m_TOO_MANY_BA_NODES_issued = false;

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
    if (cfg_is_on("fsyn_debug_msg_full", false))
        level = 100;
    else if (cfg_is_on("fsyn_debug_msg", false))
        level = 2;
    ruve_msg_debug("Initializing RUVE DEBUG with level %d, vdebug %d, fstream %d", level, 1, level > 1 ? 1 : 0);
    RUVE_DEBUG.m_level = level;
    RUVE_DEBUG.m_use_vdebug = true;
    RUVE_DEBUG.m_use_fstream = level > 1;
    RUVE_DEBUG.m_enabled = true;

    m_fsyn_api = mem_new_wrapper<RUVE_API>(__FILE__, this, env);
    if (!m_fsyn_api) RUVE_INTERNAL_ERROR("m_fsyn_api");

    m_fsyn_timing = m_fsyn_api ? m_fsyn_api->get_fsyn_timing() : nullptr;
    if (!m_fsyn_timing) RUVE_INTERNAL_ERROR("m_fsyn_timing");

    // The viewer link, inert unless the viewer is switched on.
    m_fsyn_zorvath = mem_new_wrapper<RUVE_ZORVATH>(__FILE__, m_fsyn_api);
    if (m_fsyn_zorvath)
        m_fsyn_zorvath->init();
    else
        RUVE_INTERNAL_ERROR("m_fsyn_zorvath");

    if (m_fsyn_api && m_fsyn_api->is_fsyn_write_log_required()) {
        RUVE_LOG* log = m_fsyn_api->get_fsyn_log();
        if (!log)
            RUVE_INTERNAL_ERROR("m_fsyn_log");
        else if (log->get_log_file())
            log->get_log_file()->init(true);
    }

    m_dump_instance_assignments = cfg_is_on("fsyn_dump_instance_assignments", false);
    m_use_experimental_icp = cfg_is_on("fsyn_enable_experimental_icp", false);
    m_use_tolma = cfg_is_on("fsyn_enable_tolma", false);
}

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

void RUVE_EXPERT::set_fsyn_running(e_fsyn_flow flow, bool running) {
    if (is_valid_flow(flow)) m_fsyn_flow_is_running[flow] = running;
}

RUVE_EXPERT_INTERFACE* RUVE_EXPERT::allocate_new_expert(RUVE_ENV* env) { return RUVE_FAMILY_FACTORY::create_expert(env); }

void RUVE_EXPERT::set_active_node_factory(RUVE_NODE_FACTORY* factory) {
    if (m_active_node_factory && m_active_node_factory != factory) mem_delete_wrapper(m_active_node_factory);
    m_active_node_factory = factory;
}

bool RUVE_EXPERT::is_valid_flow(int flow) {
    if (flow >= 0 && flow < NUM_FSYN_FLOWS) return true;
    RUVE_INTERNAL_ERROR("fsyn_flow_id >= 0 && fsyn_flow_id < NUM_FSYN_FLOWS");
    return false;
}

// The flow bodies come with the flow-control subsystem; until then no flow
// is enabled and a call runs nothing.
bool RUVE_EXPERT::do_physical_synthesis(e_fsyn_flow flow) {
    if (!is_valid_flow(flow)) return false;
    m_fsyn_flow_has_run[flow] = true;
    return false;
}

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

bool RUVE_EXPERT::is_fsyn_running_pre_placement_fsyn() const {
    for (int f = 0; f < 4; ++f)
        if (m_fsyn_flow_is_running[f]) return true;
    return false;
}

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
    if (will_fsyn_run(LATE_FSYN_FLOW) || will_fsyn_run(SYN_EARLY_FSYN_FLOW) || will_fsyn_run(FIT_EARLY_FSYN_FLOW) ||
        will_fsyn_run(CLUSTER_RETRY_FSYN_FLOW)) {
        if (m_fsyn_api) m_fsyn_api->init_chip_map(0);
    }
}

bool RUVE_EXPERT::will_fsyn_pipeline_net(CDB_ATOM_OTERM*) { return false; }
void RUVE_EXPERT::save_early_netlist_incase_vpr_fails() {}
void RUVE_EXPERT::restore_early_netlist() {}
void RUVE_EXPERT::discard_early_netlist() {}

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
    for (int* output : {x, y, sub, saved_info_index})
        if (output) *output = -1;
    return false;
}

void RUVE_EXPERT::fix_tdb_netlist_for_virtual_nodes() {}
void RUVE_EXPERT::set_vpr_retry_state(FSYN_VPR_RETRY_STATE state) { m_vpr_retry_state = state; }
FSYN_VPR_RETRY_STATE RUVE_EXPERT::get_vpr_retry_state() { return m_vpr_retry_state; }

bool RUVE_EXPERT::is_atom_modified_for_icp(int atom_id) {
    return m_fsyn_api ? m_fsyn_api->is_atom_modified_for_icp(atom_id) : false;
}

void RUVE_EXPERT::add_virtual_node(int atom_id) {
    RUVE_DEBUG.msg(100, "Adding virtual node <%d> to set", atom_id);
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

// ---- Family slots: the family classes override these. ----

bool RUVE_EXPERT::is_flat_flow_enabled() { return false; }
void RUVE_EXPERT::set_algorithms_to_run() {}
void RUVE_EXPERT::run_fsyn_flat_flow(e_fsyn_flow) {}
void RUVE_EXPERT::run_fsyn_user_option_flow_for_cluster_retry_fsyn() {}
void RUVE_EXPERT::run_fsyn_user_option_flow_for_syn_early_fsyn() {}
void RUVE_EXPERT::run_fsyn_user_option_flow_for_fit_early_fsyn() {}
void RUVE_EXPERT::run_fsyn_user_option_flow_for_late_fsyn() {}
void RUVE_EXPERT::run_fsyn_user_option_flow_for_late_fsyn_after_successful_early() {}

bool RUVE_EXPERT::run_algorithm(int algorithm_id, RUVE_ALGORITHM_PARAMETERS& parameters) {
    return build_and_run_algorithm(algorithm_id, parameters);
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
    static const char* const names[] = {"FSYN_USER_OPTION_FLOW",     "FSYN_TEST_STRING_FLOW", "FSYN_REPLAY_LOG_FLOW",
                                        "FSYN_NETLIST_SWEEPER_FLOW", "FSYN_DEFAULT_LIR_FLOW", "FSYN_TUNE_STRING_FLOW",
                                        "FSYN_FLAT_FLOW"};
    if (type < 0 || type > FSYN_FLAT_FLOW) return "";
    return names[type];
}

bool RUVE_EXPERT::is_fsyn_flow_enabled(e_fsyn_flow flow) const {
    return flow >= 0 && flow < NUM_FSYN_FLOWS && m_fsyn_flow_is_enabled[flow];
}

bool RUVE_EXPERT::is_algorithm_enabled(int algorithm_id) const {
    return algorithm_id >= 0 && algorithm_id < NUM_FSYN_ALGORITHMS && m_algorithm_list[algorithm_id];
}

int RUVE_EXPERT::get_algorithm_inst_asgn_mask(int algorithm_id) const {
    return algorithm_id >= 0 && algorithm_id < NUM_FSYN_ALGORITHMS ? m_algorithm_inst_asgn_mask[algorithm_id] : 0;
}

void RUVE_EXPERT::enable_all_algorithms() {
    for (int a = 0; a < NUM_FSYN_ALGORITHMS; ++a) m_algorithm_list[a] = true;
}

// ---- Flow admission (to be completed). ----

void RUVE_EXPERT::find_and_set_which_algorithms_are_to_run() {}
bool RUVE_EXPERT::check_if_fsyn_flow_can_be_run() { return false; }
bool RUVE_EXPERT::is_fsyn_running_in_migration_replay_log_mode() { return false; }
void RUVE_EXPERT::print_log_error() {}

// ---- Run queue (to be completed). ----

void RUVE_EXPERT::run_flow() { m_algorithm_runs.clear(); }

bool RUVE_EXPERT::run_single_algorithm(RUVE_ALGORITHM_BASE* algorithm) {
    if (!algorithm) return true;
    m_current_algorithm = algorithm;
    m_current_algorithm = nullptr;
    mem_delete_wrapper(algorithm);
    return true;
}

void RUVE_EXPERT::run_netlist_sweeper() {}

bool RUVE_EXPERT::build_and_run_algorithm(int algorithm_id, RUVE_ALGORITHM_PARAMETERS& parameters) {
    return run_single_algorithm(RUVE_FAMILY_FACTORY::create_algorithm(m_fsyn_api, algorithm_id, parameters));
}

// ---- Test and tune strings (to be completed). ----

void RUVE_EXPERT::decode_and_parse_test_string() {}
void RUVE_EXPERT::parse_test_string() {}
int RUVE_EXPERT::extract_algorithm(std::string*, std::string*) { return ALGORITHM_END; }
void RUVE_EXPERT::extract_test_string(std::string) {}
void RUVE_EXPERT::run_fsyn_test_string_flow(e_fsyn_flow) {}
void RUVE_EXPERT::run_fsyn_tune_string_flow(e_fsyn_flow) {}
void RUVE_EXPERT::insert_algorithm(int, std::string) {}
