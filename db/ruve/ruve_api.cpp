#include "db/ruve/ruve_api.h"

#include <climits>
#include <cstdlib>

#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_cluster_map.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_family_factory.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_inst_asgn_mgr.h"
#include "db/ruve/ruve_log_blv.h"
#include "db/ruve/ruve_log_dzl.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_nt.h"
#include "db/ruve/ruve_qor_stats.h"
#include "db/ruve/ruve_remux.h"
#include "db/ruve/ruve_stats.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/cmp/cmp.h"
#include "suite/fio/fio.h"
#include "suite/mem/mem.h"

// ---------------------------------------------------------------------------
// Construction and destruction
// ---------------------------------------------------------------------------

RUVE_API::RUVE_API(RUVE_EXPERT* expert, RUVE_ENV* env)
    : m_fsyn_expert(expert),
      m_fsyn_chip_map(nullptr),
      m_fsyn_cluster_map(nullptr),
      m_fsyn_net_util(nullptr),
      m_fsyn_stats_mgr(nullptr),
      m_fsyn_qor_stat_mgr(nullptr),
      m_fsyn_region_map(nullptr),
      m_fsyn_cdb_interface(nullptr),
      m_atom_legalizer(nullptr),
      m_ruve_env(env),
      m_dev_device(nullptr),
      m_dev_die_info(nullptr),
      m_dksm_die_info(nullptr),
      m_dksm_route_info(nullptr),
      m_dksm_place_info(nullptr),
      m_fsyn_inst_asgn_mgr(nullptr),
      m_atom_netlist(nullptr),
      m_netlist_change_flags(0),
      m_enable_netlist_dump(false),
      m_use_legacy_fom(false),
      m_dump_qor_stats(false),
      m_enable_debug_checkpoints(false),
      m_debug_checkpoint_stop_late(false),
      m_netlist_sweeper_enabled(true),
      m_debug_checkpoint_count(0),
      m_debug_checkpoint_stop_count(0),
      m_debug_checkpoint_state_id(-1),
      m_internal_family(0),
      m_base_family(0),
      m_device_enum(0),
      m_total_icp_time(0),
      m_early_timing_scale(1.0),
      m_early_timing_weight(1.0),
      m_min_used_elements_for_overuse(1),
      m_early_timing_unit_delay(0),
      m_device_mx_info(nullptr),
      m_fsyn_log(nullptr),
      m_fsyn_nt(nullptr),
      m_pldm(nullptr),
      m_disable_cz_timing(false),
      m_fsyn_timing(nullptr),
      m_vexan_lutram_locations(nullptr),
      m_use_zorvath(false),
      m_zorvath_dump_every_iteration(false),
      m_zorvath_dump_algorithm_netlists(false),
      m_zorvath_dump_post_route_netlist(false),
      m_le_overuse_ratio(0.95),
      m_ff_overuse_ratio(0.95),
      m_netlist_from_third_party_synthesis(false),
      m_random_state(0) {
    // Seed and netlist.
    if (!env) {
        RUVE_INTERNAL_ERROR("ruve_env");
    } else {
        m_random_state = static_cast<uint64_t>(static_cast<int64_t>(env->get_seed()));
        m_atom_netlist = env->get_atom_netlist();
        if (!m_atom_netlist) RUVE_INTERNAL_ERROR("Error!  Could not get the atom netlist!");
    }

    // Family.
    if (!m_ruve_env) {
        RUVE_INTERNAL_ERROR("m_ruve_env");
    } else {
        m_base_family = m_ruve_env->get_base_family_code();
        RUVE_ASSERT(m_base_family != DEV_FAMILY_INVALID);
    }

    // The timing layer comes first; it is initialised only near the end.
    m_fsyn_timing = mem_new_wrapper<RUVE_TIMING>(__FILE__, this);
    RUVE_ASSERT(m_fsyn_timing);

    // Device code of the current device.
    DEV_DEVICE* current_device = DMGR_UTILITY::get_current_device();
    if (RUVE_CHECK(current_device)) {
        DEV_BASIC_INFO* dev_basic_info = current_device->get_basic_info();
        if (RUVE_CHECK(dev_basic_info)) {
            m_device_enum = dev_basic_info->get_device_enum();
            RUVE_ASSERT(m_device_enum != DEV_DEVICE_INVALID);
        }
    }

    // Change log (families 6 and 27, when a log is written or read).
    if (is_fsyn_write_log_required() || is_fsyn_read_log_required()) {
        if (m_base_family == DEV_FAMILY_BELVICK)
            m_fsyn_log = mem_new_wrapper<RUVE_LOG_BLV>(__FILE__, this);
        else if (m_base_family == DEV_FAMILY_DORREL)
            m_fsyn_log = mem_new_wrapper<RUVE_LOG_DZL>(__FILE__, this);
    }

    // Edit wrapper: it logs only while a log is written.
    const bool write_log = is_fsyn_write_log_required() && m_fsyn_log != nullptr;
    m_fsyn_cdb_interface = mem_new_wrapper<RUVE_CDB_INTERFACE>(__FILE__, write_log, write_log ? m_fsyn_log : nullptr);

    // Net utility.
    m_fsyn_net_util = RUVE_FAMILY_FACTORY::create_net_util(m_atom_netlist, this);
    if (m_fsyn_log) m_fsyn_log->set_net_util(m_fsyn_net_util);

    m_fsyn_stats_mgr = mem_new_wrapper<RUVE_STATS_MGR>(__FILE__, this);

    if (cfg_is_on("fsyn_dump_qor_stats", false)) {
        m_fsyn_qor_stat_mgr = mem_new_wrapper<RUVE_QOR_STAT_MGR>(__FILE__, this);
        RUVE_ASSERT(m_fsyn_qor_stat_mgr);
        m_dump_qor_stats = m_fsyn_qor_stat_mgr != nullptr;
    }

    m_fsyn_region_map = mem_new_wrapper<RUVE_REGION_MAP>(__FILE__, env, this);

    // Instance assignments (the manager itself reads the disabling switch).
    m_fsyn_inst_asgn_mgr = mem_new_wrapper<RUVE_INST_ASGN_MGR>(__FILE__, this);
    m_fsyn_inst_asgn_mgr->init();

    determine_if_netlist_is_from_third_party_synthesis();

    m_enable_netlist_dump = cfg_is_on("fsyn_enable_netlist_dump", false);
    m_use_legacy_fom = cfg_is_on("fsyn_use_legacy_fom", false);
    if (m_use_legacy_fom) RUVE_DEBUG.msg(1, "FSYN is using LEGACY FOM");
    m_enable_debug_checkpoints = cfg_is_on("fsyn_enable_debug_checkpoints", false);
    m_debug_checkpoint_stop_late = cfg_is_on("fsyn_debug_checkpoint_stop_late", false);
    m_debug_checkpoint_stop_count = cfg_get_int_value("fsyn_debug_checkpoint_stop_count", 0);

    // Part model.
    if (!m_ruve_env) {
        RUVE_INTERNAL_ERROR("m_ruve_env");
    } else {
        const DEV_PART_ENUM part = get_part_code();
        if (PLDM::is_part_supported(part))
            m_pldm = mem_new_wrapper<PLDM>(__FILE__, part);
        else
            RUVE_DEBUG.msg(1, "WARNING: Not instantiating PLDM for this family!!!");
    }

    m_disable_cz_timing = cfg_is_on("fsyn_disable_cz_timing", false);

    m_fsyn_nt = mem_new_wrapper<RUVE_NT>(__FILE__);

    // Viewer switches: the dump switches count only while the viewer is on.
    m_use_zorvath = cfg_is_on("fsyn_enable_zorvath", false);
    if (m_use_zorvath) {
        RUVE_DEBUG.msg(1, "Zorvath is enabled.");
        m_zorvath_dump_every_iteration = cfg_is_on("fsyn_dump_zorvath_netlist_after_every_iteration", false);
        if (m_zorvath_dump_every_iteration) RUVE_DEBUG.msg(1, "Zorvath dumps enabled for every iteration.");
        m_zorvath_dump_algorithm_netlists = cfg_is_on("fsyn_zorvath_dump_algorithm_netlists", false);
        if (m_zorvath_dump_algorithm_netlists) RUVE_DEBUG.msg(1, "Zorvath dumps enabled for every algorithm.");
        m_zorvath_dump_post_route_netlist = cfg_is_on("fsyn_zorvath_dump_post_route_netlist", false);
        if (m_zorvath_dump_post_route_netlist) RUVE_DEBUG.msg(1, "Zorvath dump enabled for post routing netlist.");
    }

    // Overuse ratio: a decimal number; an empty or non-numeric text reads 0
    // and keeps the default.
    const std::string overuse_ratio_text = cfg_get_value("fsyn_overuse_ratio");
    const double overuse_ratio = std::strtod(overuse_ratio_text.c_str(), nullptr);
    if (overuse_ratio != 0.0) {
        RUVE_DEBUG.msg(1, "FSYN is setting overuse ratio to %f", overuse_ratio);
        m_le_overuse_ratio = overuse_ratio;
        m_ff_overuse_ratio = overuse_ratio;
    }

    if (m_fsyn_expert && m_fsyn_expert->use_experimental_icp())
        RUVE_DEBUG.msg(1, "FSYN is using xICP");
    else
        RUVE_DEBUG.msg(1, "FSYN is using old ICP");

    m_fsyn_timing->initialize();

    if (m_fsyn_cluster_map) mem_delete_wrapper(m_fsyn_cluster_map);
    m_fsyn_cluster_map = mem_new_wrapper<RUVE_CLUSTER_MAP>(__FILE__, this);
    RUVE_ASSERT(m_fsyn_cluster_map);

    // Only one API exists at a time; a set left by another is replaced.
    if (RUVE_REMUX::m_demuxed_nodes) mem_delete_wrapper(RUVE_REMUX::m_demuxed_nodes);
    RUVE_REMUX::m_demuxed_nodes = mem_new_wrapper<std::set<int>>(__FILE__);
}

RUVE_API::~RUVE_API() {
    if (m_fsyn_chip_map) {
        m_fsyn_chip_map->free_chip_map();
        mem_delete_wrapper(m_fsyn_chip_map);
        m_fsyn_chip_map = nullptr;
    }
    mem_delete_wrapper(m_fsyn_cluster_map);
    m_fsyn_cluster_map = nullptr;
    mem_delete_wrapper(m_fsyn_net_util);
    m_fsyn_net_util = nullptr;
    mem_delete_wrapper(m_fsyn_log);
    m_fsyn_log = nullptr;
    mem_delete_wrapper(m_fsyn_cdb_interface);
    m_fsyn_cdb_interface = nullptr;
    // The suite's atom legalizer is created on first use by the device part of
    // the API, which also releases it; nothing creates one yet.
    m_atom_legalizer = nullptr;
    if (m_fsyn_nt) m_fsyn_nt->clear();
    mem_delete_wrapper(m_fsyn_nt);
    m_fsyn_nt = nullptr;

    if (!m_fsyn_region_map) RUVE_INTERNAL_ERROR("m_fsyn_region_map");
    mem_delete_wrapper(m_fsyn_region_map);
    m_fsyn_region_map = nullptr;

    mem_delete_wrapper(m_fsyn_qor_stat_mgr);
    m_fsyn_qor_stat_mgr = nullptr;
    mem_delete_wrapper(m_fsyn_stats_mgr);
    m_fsyn_stats_mgr = nullptr;
    mem_delete_wrapper(m_fsyn_inst_asgn_mgr);
    m_fsyn_inst_asgn_mgr = nullptr;
    mem_delete_wrapper(m_pldm);
    m_pldm = nullptr;
    mem_delete_wrapper(m_fsyn_timing);
    m_fsyn_timing = nullptr;

    m_ruve_env = nullptr;
    mem_delete_wrapper(RUVE_REMUX::m_demuxed_nodes);
    RUVE_REMUX::m_demuxed_nodes = nullptr;

    m_delay_bound_cache.clear();
    m_locked_location_estimates.clear();
    m_atoms_modified_for_icp.clear(false, false);
}

// ---------------------------------------------------------------------------
// Guarded accessors and settings
// ---------------------------------------------------------------------------

RUVE_NET_UTIL* RUVE_API::get_fsyn_net_util() const {
    if (!m_fsyn_net_util) RUVE_INTERNAL_ERROR("m_fsyn_net_util");
    return m_fsyn_net_util;
}

RUVE_CDB_INTERFACE* RUVE_API::get_fsyn_cdb_interface() const {
    if (!m_fsyn_cdb_interface) RUVE_INTERNAL_ERROR("m_fsyn_cdb_interface");
    return m_fsyn_cdb_interface;
}

RUVE_NT* RUVE_API::get_fsyn_nt() const {
    if (!m_fsyn_nt) RUVE_INTERNAL_ERROR("m_fsyn_nt");
    return m_fsyn_nt;
}

RUVE_TIMING* RUVE_API::get_fsyn_timing() const {
    if (!m_fsyn_timing) RUVE_INTERNAL_ERROR("m_fsyn_timing");
    return m_fsyn_timing;
}

void RUVE_API::disable_netlist_sweeper() {
    RUVE_DEBUG.msg(1, "Disabling the netlist sweeper");
    m_netlist_sweeper_enabled = false;
}

void RUVE_API::determine_if_netlist_is_from_third_party_synthesis() {
    m_netlist_from_third_party_synthesis = false;
    if (!RUVE_CHECK(m_atom_netlist)) return;
    if (!m_fsyn_net_util) return;
    int count = 0;
    for (auto it = m_atom_netlist->begin_node_list(); it != m_atom_netlist->end_node_list(); ++it) {
        CDB_ATOM_NODE* node = *it;
        if (!RUVE_CHECK(node)) continue;
        if (m_fsyn_net_util->get_name(node).find("__Z") != std::string::npos) ++count;
    }
    m_netlist_from_third_party_synthesis = count > 5;
}

// ---------------------------------------------------------------------------
// Compiler options and log settings
// ---------------------------------------------------------------------------

// The compile-wide option interface, null without an environment or facade.
static HDB_OPTION_INTERFACE* compile_option_interface(RUVE_ENV* env) {
    if (!env) {
        RUVE_INTERNAL_ERROR("m_ruve_env");
        return nullptr;
    }
    CMP_FACADE* cmp = env->get_cmp();
    return cmp ? cmp->get_option_interface() : nullptr;
}

// Base-10 text as strtol reads it; values beyond int saturate.
static int read_decimal(const std::string& text) {
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

bool RUVE_API::get_csf_option_bool(ACF_VARIABLE_TYPE_ENUM id) {
    HDB_BOOL_OPTION* option = HDB_BOOL_OPTION::get_bool_option(compile_option_interface(m_ruve_env), id);
    return option ? option->parse_on_off_value() : false;
}

int RUVE_API::get_csf_option_int(ACF_VARIABLE_TYPE_ENUM id) {
    HDB_INT_OPTION* option = HDB_INT_OPTION::get_int_option(compile_option_interface(m_ruve_env), id);
    return option ? read_decimal(option->get_value_str_for_internal_read()) : 0;
}

int RUVE_API::get_csf_option_enum(ACF_VARIABLE_TYPE_ENUM id) {
    HDB_ENUM_OPTION* option = HDB_ENUM_OPTION::get_enum_option(compile_option_interface(m_ruve_env), id);
    return option ? option->get_value_enum() : 0;
}

std::string RUVE_API::get_csf_option_string(ACF_VARIABLE_TYPE_ENUM id) {
    HDB_STRING_OPTION* option = HDB_STRING_OPTION::get_string_option(compile_option_interface(m_ruve_env), id);
    return option ? option->get_string_value() : std::string();
}

bool RUVE_API::get_csf_instance_option_bool(HDB_INSTANCE_NAME* name, ACF_VARIABLE_TYPE_ENUM id) {
    if (!name) RUVE_INTERNAL_ERROR("inst_name");
    HDB_BOOL_OPTION* option = HDB_BOOL_OPTION::get_bool_option(name, id);
    return option ? option->parse_on_off_value() : false;
}

int RUVE_API::get_csf_instance_option_int(HDB_INSTANCE_NAME* name, ACF_VARIABLE_TYPE_ENUM id) {
    if (!name) RUVE_INTERNAL_ERROR("inst_name");
    HDB_INT_OPTION* option = HDB_INT_OPTION::get_int_option(name, id);
    return option ? read_decimal(option->get_value_str_for_internal_read()) : -1;
}

std::string RUVE_API::get_atom_name(CDB_ATOM_NODE* atom) {
    if (!RUVE_CHECK(m_ruve_env)) return std::string();
    if (!RUVE_CHECK(atom)) return std::string();
    return m_ruve_env->get_atom_name(atom->get_id());
}

bool RUVE_API::is_read_log_setting_off() { return get_csf_option_string(ACF_READ_LOG_FILE) == "OFF"; }

bool RUVE_API::is_fsyn_write_log_required() {
    // The family test comes first: other families never read the option.
    const bool in_pair = (m_base_family == DEV_FAMILY_BELVICK && is_in_migration_chain(DEV_FAMILY_DORREL)) ||
                         (m_base_family == DEV_FAMILY_DORREL && is_in_migration_chain(DEV_FAMILY_BELVICK));
    return in_pair && is_read_log_setting_off();
}

bool RUVE_API::is_fsyn_read_log_required() {
    if (m_base_family != DEV_FAMILY_BELVICK && m_base_family != DEV_FAMILY_DORREL) return false;
    return !is_read_log_setting_off();
}

bool RUVE_API::is_fsyn_log_required() { return is_fsyn_write_log_required() || is_fsyn_read_log_required(); }

// ---------------------------------------------------------------------------
// Family and device predicates
// ---------------------------------------------------------------------------

bool RUVE_API::is_structured_asic_family(DEV_FAMILY_ENUM family) { return family == 27 || family == 28; }

bool RUVE_API::are_lut_inputs_active_low() const {
    switch (m_base_family) {
        case 6: case 38: case 43: case 45: case 46:
            return true;
        default:
            return false;
    }
}

bool RUVE_API::are_lut_inputs_active_high() const { return !are_lut_inputs_active_low(); }

bool RUVE_API::is_lutram_family() const {
    switch (m_base_family) {
        case 38: case 43: case 45: case 46:
            return true;
        default:
            return false;
    }
}

bool RUVE_API::is_comb_or_ff(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return false;
    if (m_base_family == DEV_FAMILY_KESMIN) return node->is_lcell();
    if (node->is_lcell_comb()) return true;
    RUVE_NET_UTIL* net_util = get_fsyn_net_util();
    return net_util && net_util->is_ff(node);
}

bool RUVE_API::neither_registered_nor_in_carry_chain(const CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return false;
    switch (m_base_family) {
        case 6: case 12: case 13: case 38: case 39: case 43: case 45: case 46:
            if (!node->is_lcell_comb()) return false;
            break;
        case 51:
            if (!node->is_lcell()) return false;
            break;
        default:
            RUVE_INTERNAL_ERROR("Unsupported family");
            return false;
    }
    RUVE_NET_UTIL* net_util = get_fsyn_net_util();
    if (!net_util) return false;
    return !net_util->is_lcell_part_of_a_carry_chain(node);
}

bool RUVE_API::is_ff_for_retiming_lb_fom(const CDB_ATOM_NODE* node) const {
    if (!RUVE_CHECK(node)) return false;
    switch (m_base_family) {
        case 6: case 13:
            return node->is_lcell_ff();
        case 12: case 38: case 39: case 43: case 45: case 46:
            return node->is_ff();
        case 51:
            return node->is_lcell();
        default:
            return false;
    }
}

// A logic cell whose combinational output is used together with its sum or
// carry output.
static bool touches_combout_and_cout(const CDB_ATOM_NODE* node) {
    if (!node || !node->is_lcell_comb()) return false;
    if (!RUVE_NET_UTIL::is_connected(node->get_output_term_by_type(DB_COMB_OUT))) return false;
    return RUVE_NET_UTIL::is_connected(node->get_output_term_by_type(DB_SUM_OUT)) ||
           RUVE_NET_UTIL::is_connected(node->get_output_term_by_type(DB_CARRY_OUT));
}

bool RUVE_API::does_atom_touch_combout_cout_node(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return false;
    if (touches_combout_and_cout(node)) return true;
    for (CDB_ATOM_OTERM* oterm : node->get_output_terms()) {
        if (!oterm || !oterm->has_fanout()) continue;
        for (CDB_ATOM_ITERM* fanout = oterm->get_first_fanout(); fanout; fanout = fanout->get_next_fanout())
            if (touches_combout_and_cout(fanout->get_my_node())) return true;
    }
    return false;
}

bool RUVE_API::is_node_driven_by_locally_routed_clock(CDB_ATOM_NODE* node, bool count_type_9) {
    if (!RUVE_CHECK(node)) return false;
    for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
        if (!iterm || !iterm->is_connected()) continue;
        const int global_type = iterm->get_global_type();
        if (global_type == 0 || global_type == 2 || global_type == 4) continue;
        if (global_type == 9 && !count_type_9) continue;
        return true;
    }
    return false;
}

bool RUVE_API::is_in_migration_chain(DEV_FAMILY_ENUM family) {
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (!device) return false;
    DEV_MIGRATION_INFO* migration_info = device->get_migration_info();
    if (!migration_info) return false;
    const int count = migration_info->get_number_of_migratable_parts();
    bool found = false;
    for (int i = 0; i < count; ++i)
        if (DEV_PART_MANAGER::get_family_of(migration_info->get_part_enum_of(i)) == family) found = true;
    return found;
}

bool RUVE_API::is_in_belvick_migration_chain() { return is_in_migration_chain(DEV_FAMILY_BELVICK); }

bool RUVE_API::is_in_dorrel_migration_chain() { return is_in_migration_chain(DEV_FAMILY_DORREL); }

bool RUVE_API::is_in_vexan_migration_chain() {
    return is_in_migration_chain(DEV_FAMILY_VEXAN_IV) || is_in_migration_chain(DEV_FAMILY_VEXAN_III) ||
           is_in_migration_chain(DEV_FAMILY_VEXAN_LITE);
}

bool RUVE_API::is_in_mxx_migration_chain() {
    return is_in_migration_chain(DEV_FAMILY_MXX) || is_in_migration_chain(DEV_FAMILY_MXX_II);
}

// ---------------------------------------------------------------------------
// Identity accessors
// ---------------------------------------------------------------------------

int RUVE_API::get_internal_family_code() {
    if (m_internal_family == DEV_FAMILY_INVALID) {
        if (!RUVE_CHECK(m_ruve_env)) return DEV_FAMILY_INVALID;
        // A code of 0 is kept as it came, so the host is asked again next time.
        m_internal_family = m_ruve_env->get_internal_family_code();
        RUVE_ASSERT(m_internal_family != DEV_FAMILY_INVALID);
    }
    return m_internal_family;
}

DEV_PART_ENUM RUVE_API::get_part_code() {
    if (!RUVE_CHECK(m_ruve_env)) return DEV_PART_INVALID;
    return m_ruve_env->get_part().m_part;
}

int RUVE_API::get_max_atom_id() { return m_ruve_env ? m_ruve_env->get_max_atom_id() : -1; }

CDB_ATOM_NODE* RUVE_API::get_atom_from_int_id(int id) {
    if (!RUVE_CHECK(m_ruve_env)) return nullptr;
    return m_ruve_env->get_atom_from_int_id(id);
}

CDB_CHIP_DB_ENTRY* RUVE_API::get_chip_db_entry() { return m_ruve_env ? m_ruve_env->get_chip_db_entry() : nullptr; }

std::string RUVE_API::get_project_name() {
    if (!RUVE_CHECK(m_ruve_env)) return std::string();
    return m_ruve_env->get_project_name();
}

FIO_PATH RUVE_API::get_project_path() {
    if (!RUVE_CHECK(m_ruve_env)) return FIO_PATH();
    CMP_FACADE* cmp = m_ruve_env->get_cmp();
    if (!cmp) return FIO_PATH();
    return FIO_PATH(cmp->get_project_path().fullpath());
}

// ---------------------------------------------------------------------------
// Random numbers
// ---------------------------------------------------------------------------

uint64_t RUVE_API::random_int() {
    m_random_state = m_random_state * 2891336453ULL + 1ULL;
    return m_random_state;
}

double RUVE_API::random_dbl() {
    m_random_state = m_random_state * 2891336453ULL + 1ULL;
    return static_cast<double>(m_random_state) * (1.0 / 4294967296.0);
}

// ---------------------------------------------------------------------------
// Test-string scrambling
// ---------------------------------------------------------------------------

// The chaining value both directions start from.
static const unsigned RUVE_SIGNATURE_INITIAL_CHAIN = 0xA5;
static const char* const RUVE_SIGNATURE_PREFIX = "FSYN";

std::string RUVE_API::encrypt_string(std::string plain) {
    std::string out = RUVE_SIGNATURE_PREFIX;
    unsigned chain = RUVE_SIGNATURE_INITIAL_CHAIN;
    unsigned sum = 0;
    for (unsigned char p : plain) {
        chain = (chain + p) & 0xFFu;
        out += convert_number_to_hex(static_cast<int>(chain >> 4));
        out += convert_number_to_hex(static_cast<int>(chain & 0xFu));
        sum = (sum + p) & 0xFFFFu;
    }
    for (int shift = 12; shift >= 0; shift -= 4) out += convert_number_to_hex(static_cast<int>((sum >> shift) & 0xFu));
    return out;
}

std::string RUVE_API::decrypt_string(std::string signature) {
    const size_t length = signature.size();
    if (length <= 8) {
        // No payload and no checksum can be read: nothing is decoded.
        RUVE_INTERNAL_ERROR("FSYN Optimization Signature is invalid -- too short!");
        return std::string();
    }
    if (!is_string_encrypted(signature)) RUVE_INTERNAL_ERROR("FSYN Optimization Signature is invalid -- too short!");

    std::string out;
    unsigned previous = RUVE_SIGNATURE_INITIAL_CHAIN;
    unsigned sum = 0;
    for (size_t i = 0; i < length - 8; i += 2) {
        // With an odd payload the last pair's second digit is the first
        // checksum digit (index length - 4): still inside the string.
        const unsigned c = static_cast<unsigned>(convert_hex_to_number(signature[4 + i]) * 16 +
                                                 convert_hex_to_number(signature[5 + i])) & 0xFFu;
        const unsigned p = (c - previous) & 0xFFu;
        out += static_cast<char>(p);
        sum = (sum + p) & 0xFFFFu;
        previous = c;
    }
    for (int k = 0; k < 4; ++k) {
        const int shift = 12 - 4 * k;
        if (signature[length - 4 + k] != convert_number_to_hex(static_cast<int>((sum >> shift) & 0xFu)))
            RUVE_INTERNAL_ERROR("FSYN Optimization Signature is invalid -- bad checksum!");
    }
    return out;
}

bool RUVE_API::is_string_encrypted(std::string text) {
    return text.size() >= 4 && text.compare(0, 4, RUVE_SIGNATURE_PREFIX) == 0;
}

int RUVE_API::convert_hex_to_number(char x) {
    if (x >= '0' && x <= '9') return x - '0';
    if (!(x >= 'A' && x <= 'F')) RUVE_INTERNAL_ERROR("x >= '0' && x <= '9' || x >= 'A' && x <= 'F'");
    return x - 55;
}

char RUVE_API::convert_number_to_hex(int x) {
    if (!(x >= 0 && x <= 15)) RUVE_INTERNAL_ERROR("x >= 0 && x <= 15");
    return static_cast<char>(x <= 9 ? x + 48 : x + 55);
}

// ---------------------------------------------------------------------------
// Hooks completed by other parts of the engine
// ---------------------------------------------------------------------------

void RUVE_API::init_chip_map(int /*flags*/) {
    if (!RUVE_CHECK(m_ruve_env)) return;
    if (m_fsyn_chip_map) {
        m_fsyn_chip_map->free_chip_map();
        mem_delete_wrapper(m_fsyn_chip_map);
    }
    m_fsyn_chip_map =
        mem_new_wrapper<RUVE_CHIP_MAP>(__FILE__, this, m_ruve_env->get_chip_width(), m_ruve_env->get_chip_height());
    m_fsyn_chip_map->alloc_and_init_chip_map();
}

void RUVE_API::notify_api_that_netlist_has_been_modified(CDB_ATOM_NODE* node) {
    if (!m_fsyn_net_util) RUVE_INTERNAL_ERROR("m_fsyn_net_util");
    if (node) {
        if (m_fsyn_net_util && m_fsyn_net_util->is_lcell(node) && !m_fsyn_net_util->is_register_present(node))
            m_netlist_change_flags |= 1;
        else
            m_netlist_change_flags |= 2;
    } else {
        m_netlist_change_flags |= 2;
        if (m_ruve_env) m_ruve_env->taint_all();
        RUVE_DEBUG.msg(1, "WARNING: Full taint in FSYN.");
        if (RUVE_CHECK(m_fsyn_timing)) m_fsyn_timing->set_next_refresh_must_be_full();
    }
    if (m_ruve_env) {
        std::vector<int> changed;
        m_ruve_env->get_taint_change_set(changed);
    }
}

void RUVE_API::save_current_state(RUVE_SAVE_RESTORE_SNAPSHOT* /*snapshot*/) {}

void RUVE_API::restore_current_state(RUVE_SAVE_RESTORE_SNAPSHOT* /*snapshot*/) {}

void RUVE_API::clear_current_state(RUVE_SAVE_RESTORE_SNAPSHOT* /*snapshot*/) {}

bool RUVE_API::is_atom_modified_for_icp(int atom_id) const { return m_atoms_modified_for_icp.exists(atom_id); }
