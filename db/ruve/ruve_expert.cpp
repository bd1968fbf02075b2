#include "db/ruve/ruve_expert.h"

#include "db/ruve/ruve_algorithm_base.h"
#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_cluster_map.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_family_factory.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_node_factory.h"
#include "db/ruve/ruve_save_restore.h"
#include "db/ruve/ruve_zorvath.h"
#include "suite/cfg/cfg.h"
#include "suite/mem/mem.h"

const char* const RUVE_EXPERT::s_FSYN_ALGORITHM_SHORT_NAMES[19] = {
    "RTM",    "REMUX",   "RWR", "REG_PACK", "REP",          "TEST", "REG_UNPACK", "BDD_SYN", "RAM_MAP", "PIPE_ASYNC",
    "RESPLIT", "LIR",    "INV_PUSH", "RESYN", "SAVE_RESTORE", "UTIL", "MANUAL",     "PIPELINE", ""};

int RUVE_EXPERT::m_instantiation = 0;

static const char* const NOP_INVALID_OPERATION = "ERROR - Invalid operation called for RUVE_EXPERT_NOP.";

RUVE_EXPERT::RUVE_EXPERT(RUVE_ENV* env)
    : m_ruve_env(env),
      m_fsyn_api(nullptr),
      m_active_node_factory(nullptr),
      m_current_algorithm(nullptr),
      m_fsyn_zorvath(nullptr),
      m_flat_flow(false),
      m_use_experimental_icp(false),
      m_use_tolma(false),
      m_vpr_retry_state(0) {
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

    // The viewer link, inert unless the viewer is switched on.
    m_fsyn_zorvath = mem_new_wrapper<RUVE_ZORVATH>(__FILE__, m_fsyn_api);
    m_fsyn_zorvath->init();

    m_use_experimental_icp = cfg_is_on("fsyn_enable_experimental_icp", false);
    m_use_tolma = cfg_is_on("fsyn_enable_tolma", false);
}

RUVE_EXPERT::~RUVE_EXPERT() {
    if (m_active_node_factory) {
        mem_delete_wrapper(m_active_node_factory);
        m_active_node_factory = nullptr;
    }
    if (m_fsyn_zorvath) {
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

void RUVE_EXPERT::find_and_set_which_algorithms_are_to_run() {}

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
bool RUVE_EXPERT::is_fsyn_running_in_migration_replay_log_mode() { return false; }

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

bool RUVE_EXPERT::run_single_algorithm(RUVE_ALGORITHM_BASE* algorithm) {
    if (!algorithm) return false;
    m_current_algorithm = algorithm;
    // The algorithm driver (passes, iterations) comes with the flow-control
    // subsystem; the object is released as the caller expects.
    m_current_algorithm = nullptr;
    mem_delete_wrapper(algorithm);
    return true;
}

// ---- RUVE_EXPERT_NOP ----

RUVE_EXPERT_NOP::RUVE_EXPERT_NOP() {
    ruve_msg_debug("***************************************************************");
    ruve_msg_debug("*                                                             *");
    ruve_msg_debug("*  WARNING: FSYN is not supported for this family.            *");
    ruve_msg_debug("*           The no-operation RUVE_EXPERT_NOP has been used.   *");
    ruve_msg_debug("*                                                             *");
    ruve_msg_debug("***************************************************************");
}

bool RUVE_EXPERT_NOP::do_physical_synthesis(e_fsyn_flow flow) {
    if (flow == POST_ROUTE_FSYN_FLOW && cfg_is_on("fsyn_zorvath_dump_post_route_netlist", false) &&
        !cfg_is_on("very_late_fsyn", false)) {
        RUVE_DEBUG.msg(0, "WARNING - Zorvath is not supported for the fitter in this family.");
        RUVE_DEBUG.msg(0, "Post route netlist dump aborted.");
        return false;
    }
    RUVE_INTERNAL_ERROR(NOP_INVALID_OPERATION);
    return false;
}

void RUVE_EXPERT_NOP::save_early_netlist_incase_vpr_fails() { RUVE_INTERNAL_ERROR(NOP_INVALID_OPERATION); }
void RUVE_EXPERT_NOP::restore_early_netlist() { RUVE_INTERNAL_ERROR(NOP_INVALID_OPERATION); }
void RUVE_EXPERT_NOP::discard_early_netlist() { RUVE_INTERNAL_ERROR(NOP_INVALID_OPERATION); }

bool RUVE_EXPERT_NOP::is_fsyn_running_in_migration_replay_log_mode() {
    RUVE_INTERNAL_ERROR(NOP_INVALID_OPERATION);
    return false;
}

bool RUVE_EXPERT_NOP::get_init_info_for_ble_dup_struct_from_sap(int, int, int*, int*, int*, int*, int) {
    RUVE_INTERNAL_ERROR(NOP_INVALID_OPERATION);
    return false;
}

bool RUVE_EXPERT_NOP::load_ble_dup_struct(int*, int*, int**, int) {
    RUVE_INTERNAL_ERROR(NOP_INVALID_OPERATION);
    return false;
}

void RUVE_EXPERT_NOP::reset_fsyn_chip_map() { RUVE_INTERNAL_ERROR(NOP_INVALID_OPERATION); }
void RUVE_EXPERT_NOP::clear_fsyn_rdb_table() { RUVE_INTERNAL_ERROR(NOP_INVALID_OPERATION); }
void RUVE_EXPERT_NOP::clear_fsyn_log() { RUVE_INTERNAL_ERROR(NOP_INVALID_OPERATION); }
void RUVE_EXPERT_NOP::reset_fsyn_cluster_map() { RUVE_INTERNAL_ERROR(NOP_INVALID_OPERATION); }
void RUVE_EXPERT_NOP::set_atom_preferred_cluster(int, int, int) { RUVE_INTERNAL_ERROR(NOP_INVALID_OPERATION); }

int RUVE_EXPERT_NOP::get_atom_preferred_cluster(int) {
    RUVE_INTERNAL_ERROR(NOP_INVALID_OPERATION);
    return 0;
}

int RUVE_EXPERT_NOP::get_clustered_companion_node(int) {
    RUVE_INTERNAL_ERROR(NOP_INVALID_OPERATION);
    return 0;
}

void RUVE_EXPERT_NOP::set_atoms_preferred_location(int, int, int, int, int) {
    RUVE_INTERNAL_ERROR(NOP_INVALID_OPERATION);
}

bool RUVE_EXPERT_NOP::get_atoms_preferred_location(int, int*, int*, int*, int*) {
    RUVE_INTERNAL_ERROR(NOP_INVALID_OPERATION);
    return false;
}

void RUVE_EXPERT_NOP::fix_tdb_netlist_for_virtual_nodes() { RUVE_INTERNAL_ERROR(NOP_INVALID_OPERATION); }

bool RUVE_EXPERT_NOP::run_fsyn_flat_flow(e_fsyn_flow) {
    RUVE_INTERNAL_ERROR(NOP_INVALID_OPERATION);
    return false;
}

bool RUVE_EXPERT_NOP::is_flat_flow_enabled() {
    RUVE_INTERNAL_ERROR(NOP_INVALID_OPERATION);
    return false;
}
