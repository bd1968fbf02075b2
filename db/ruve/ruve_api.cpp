/*
 * Builds and tears down the object that ties the atom netlist to its helpers, and answers
 * questions about the compile options, the family and the device. The constructor takes seed,
 * netlist and family code from the environment, then creates the helpers in dependency order:
 * change log, edit wrapper, net utility, later the timing start-up and the cluster map. Later
 * methods branch on the stored family code or follow device pointers fetched on first use and then
 * kept. Signature coding, the chip map, change notification and slack-ratio comparison work beside
 * these. Checks report an internal error and go on, so methods carry their own fallback returns.
 */
#include "db/ruve/ruve_api.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>
#include <string>
#include <utility>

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
#include "db/ruve/ruve_pipe_async.h"
#include "db/ruve/ruve_qor_stats.h"
#include "db/ruve/ruve_ram_map.h"
#include "db/ruve/ruve_remux.h"
#include "db/ruve/ruve_stats.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/cmp/cmp.h"
#include "suite/cut/cut.h"
#include "suite/dev/dev.h"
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
      m_le_overuse_ratio(cfg_get_real_default("fsyn_overuse_ratio")),
      m_ff_overuse_ratio(cfg_get_real_default("fsyn_overuse_ratio")),
      m_netlist_from_third_party_synthesis(false),
      m_random_state(0) {
    // Seed and netlist.
    if (!env) {
        // The error does not end construction: without an environment the seed state stays 0, the
        // netlist stays null and the family code stays 0, and the later steps run on those values.
        RUVE_INTERNAL_ERROR("ruve_env");
    } else {
        // The cast through a signed 64-bit value extends the sign, so a negative seed becomes a
        // large state: -1 gives 2^64 - 1. Equal seeds give equal random sequences.
        m_random_state = static_cast<uint64_t>(static_cast<int64_t>(env->get_seed()));
        m_atom_netlist = env->get_atom_netlist();
        if (!m_atom_netlist) RUVE_INTERNAL_ERROR("Error!  Could not get the atom netlist!");
    }

    // Family.
    if (!m_ruve_env) {
        RUVE_INTERNAL_ERROR("m_ruve_env");
    } else {
        // The family code has to be known this early because the log tests, the choice of log
        // class and the family predicates further down all read it.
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
        // The log tests hold only for these two families, so for other families the log pointer
        // stays null and later code has to test it before use.
        if (m_base_family == DEV_FAMILY_BELVICK)
            m_fsyn_log = mem_new_wrapper<RUVE_LOG_BLV>(__FILE__, this);
        else if (m_base_family == DEV_FAMILY_DORREL)
            m_fsyn_log = mem_new_wrapper<RUVE_LOG_DZL>(__FILE__, this);
    }

    // Edit wrapper: it logs only while a log is written.
    const bool write_log = is_fsyn_write_log_required() && m_fsyn_log != nullptr;
    // When a log is only read, the log object exists but the wrapper still gets false and null, so
    // edits made during that run are not written back into the log being read.
    m_fsyn_cdb_interface = mem_new_wrapper<RUVE_CDB_INTERFACE>(__FILE__, write_log, write_log ? m_fsyn_log : nullptr);

    // Net utility.
    m_fsyn_net_util = RUVE_FAMILY_FACTORY::create_net_util(m_atom_netlist, this);
    // The log is built before the net utility, because the edit wrapper created in between needs
    // the log pointer; the utility is therefore handed to the log afterwards.
    if (m_fsyn_log) m_fsyn_log->set_net_util(m_fsyn_net_util);

    m_fsyn_stats_mgr = mem_new_wrapper<RUVE_STATS_MGR>(__FILE__, this);

    if (cfg_is_on("fsyn_dump_qor_stats")) {
        m_fsyn_qor_stat_mgr = mem_new_wrapper<RUVE_QOR_STAT_MGR>(__FILE__, this);
        RUVE_ASSERT(m_fsyn_qor_stat_mgr);
        // The flag follows the pointer, so code that tests the flag may use the manager without a
        // second test.
        m_dump_qor_stats = m_fsyn_qor_stat_mgr != nullptr;
    }

    m_fsyn_region_map = mem_new_wrapper<RUVE_REGION_MAP>(__FILE__, env, this);

    // Instance assignments (the manager itself reads the disabling switch).
    m_fsyn_inst_asgn_mgr = mem_new_wrapper<RUVE_INST_ASGN_MGR>(__FILE__, this);
    m_fsyn_inst_asgn_mgr->init();

    // This needs both the netlist and the net utility; called before the utility exists it would
    // leave the answer at false.
    determine_if_netlist_is_from_third_party_synthesis();

    m_enable_netlist_dump = cfg_is_on("fsyn_enable_netlist_dump");
    m_use_legacy_fom = cfg_is_on("fsyn_use_legacy_fom");
    if (m_use_legacy_fom) RUVE_DEBUG.msg(1, "FSYN is using LEGACY FOM");
    m_enable_debug_checkpoints = cfg_is_on("fsyn_enable_debug_checkpoints");
    m_debug_checkpoint_stop_late = cfg_is_on("fsyn_debug_checkpoint_stop_late");
    m_debug_checkpoint_stop_count = cfg_get_int_value("fsyn_debug_checkpoint_stop_count");

    // Part model.
    if (!m_ruve_env) {
        RUVE_INTERNAL_ERROR("m_ruve_env");
    } else {
        const DEV_PART_ENUM part = get_part_code();
        // For an unsupported part the model pointer stays null and only a debug message is given,
        // so users of the model have to allow for its absence.
        if (PLDM::is_part_supported(part))
            m_pldm = mem_new_wrapper<PLDM>(__FILE__, part);
        else
            RUVE_DEBUG.msg(1, "WARNING: Not instantiating PLDM for this family!!!");
    }

    m_disable_cz_timing = cfg_is_on("fsyn_disable_cz_timing");

    m_fsyn_nt = mem_new_wrapper<RUVE_NT>(__FILE__);

    // Viewer switches: the dump switches count only while the viewer is on.
    m_use_zorvath = cfg_is_on("fsyn_enable_zorvath");
    if (m_use_zorvath) {
        RUVE_DEBUG.msg(1, "Zorvath is enabled.");
        m_zorvath_dump_every_iteration = cfg_is_on("fsyn_dump_zorvath_netlist_after_every_iteration");
        if (m_zorvath_dump_every_iteration) RUVE_DEBUG.msg(1, "Zorvath dumps enabled for every iteration.");
        m_zorvath_dump_algorithm_netlists = cfg_is_on("fsyn_zorvath_dump_algorithm_netlists");
        if (m_zorvath_dump_algorithm_netlists) RUVE_DEBUG.msg(1, "Zorvath dumps enabled for every algorithm.");
        m_zorvath_dump_post_route_netlist = cfg_is_on("fsyn_zorvath_dump_post_route_netlist");
        if (m_zorvath_dump_post_route_netlist) RUVE_DEBUG.msg(1, "Zorvath dump enabled for post routing netlist.");
    }

    // Overuse ratio (the switch's row gives the default both start from): 0
    // keeps the default, another number is taken.
    const double overuse_ratio = cfg_get_real_value("fsyn_overuse_ratio");
    // Both ratios begin at the same default and are replaced together, so they are equal when
    // construction ends. With a default of 1.0, for example, a setting of 0 leaves both at 1.0 and
    // a setting of 1.2 moves both to 1.2.
    if (overuse_ratio != 0.0 && overuse_ratio != m_le_overuse_ratio) {
        RUVE_DEBUG.msg(1, "FSYN is setting overuse ratio to %f", overuse_ratio);
        m_le_overuse_ratio = overuse_ratio;
        m_ff_overuse_ratio = overuse_ratio;
    }

    if (m_fsyn_expert && m_fsyn_expert->use_experimental_icp())
        RUVE_DEBUG.msg(1, "FSYN is using xICP");
    else
        RUVE_DEBUG.msg(1, "FSYN is using old ICP");

    // The timing layer was given this object when it was still mostly empty. Its initialisation
    // waits until the net utility, the part model and the option flags are set. The cluster map
    // and the chip map have not been made by this constructor yet, so the initialisation must not
    // count on them.
    m_fsyn_timing->initialize();

    // The pointer starts out null, so there is something to delete only if a call made earlier
    // during construction has already installed a map.
    if (m_fsyn_cluster_map) mem_delete_wrapper(m_fsyn_cluster_map);
    m_fsyn_cluster_map = mem_new_wrapper<RUVE_CLUSTER_MAP>(__FILE__, this);
    RUVE_ASSERT(m_fsyn_cluster_map);

    // Only one API exists at a time; a set left by another is replaced.
    RUVE_REMUX::initialize();
    // The pipelining report of a compile names that compile's signals only.
    RUVE_PIPE_ASYNC::clear_report_entries();
}

// Deletes the helpers this object made; the timing layer, created first, goes last among them. The
// environment, the expert, the netlist and the cached device objects are borrowed and are not
// deleted. Pointers are nulled as their targets go, so that code run by a later deletion sees null
// instead of a dangling pointer.
RUVE_API::~RUVE_API() {
    free_vexan_lutram_locations();
    if (m_fsyn_chip_map) {
        // The map's contents are released by a separate call before the map object is deleted,
        // here as in the other places that drop a chip map.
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
    mem_delete_wrapper(m_atom_legalizer);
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
    // The remultiplexing set is static and not a member of this object. Deleting one API while
    // another is alive would take the set away from the survivor as well.
    RUVE_REMUX::free();

    m_delay_bound_cache.clear();
    m_locked_location_estimates.clear();
    m_atoms_modified_for_icp.clear();
}

// ---------------------------------------------------------------------------
// Guarded accessors and settings
// ---------------------------------------------------------------------------

RUVE_NT* RUVE_API::get_fsyn_nt() const {
    if (!m_fsyn_nt) RUVE_INTERNAL_ERROR("m_fsyn_nt");
    return m_fsyn_nt;
}

// A missing timing layer is reported, but the null pointer is still returned, so callers that can
// run without timing test the result, as the slack-ratio functions at the end do.
RUVE_TIMING* RUVE_API::get_fsyn_timing() const {
    if (!m_fsyn_timing) RUVE_INTERNAL_ERROR("m_fsyn_timing");
    return m_fsyn_timing;
}

void RUVE_API::disable_netlist_sweeper() {
    RUVE_DEBUG.msg(1, "Disabling the netlist sweeper");
    m_netlist_sweeper_enabled = false;
}

// Guesses the netlist's origin from its names: it counts the atoms whose name contains "__Z"
// anywhere and says yes above five. Five such atoms give false and six give true; an atom counts
// once however often the text occurs in its name. Without a netlist or net utility the answer is
// false.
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
    // A missing environment is an internal error, while a missing facade quietly yields null.
    if (!env) {
        RUVE_INTERNAL_ERROR("m_ruve_env");
        return nullptr;
    }
    CMP_FACADE* cmp = env->get_cmp();
    return cmp ? cmp->get_option_interface() : nullptr;
}

// Base-10 text as strtol reads it; values beyond int saturate.
static int read_decimal(const std::string& text) {
    // Reading stops at the first character that is not a digit: "12ab" gives 12 and text without
    // leading digits gives 0, which cannot be told from a real 0. Where long is as wide as int,
    // strtol itself saturates and the two tests below do not fire.
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// The four compile-wide readers share one pattern: look up the typed option, then fall back to a
// neutral value when it is absent, here false, and 0, 0 and the empty string in the others. A
// caller cannot tell an absent option from one set to that value.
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

// An absent option gives -1 here, not the 0 of the compile-wide reader, so a caller can tell "not
// set on this instance" from an explicit 0. An option set to -1 still looks absent.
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

// The comparison is exact and case-sensitive: text other than "OFF", including that of an option
// that is absent, counts as a request to read a log.
bool RUVE_API::is_read_log_setting_off() { return get_csf_option_string(ACF_READ_LOG_FILE) == "OFF"; }

// A log is written when the compile is for one of the two paired families, the other one is in the
// device's migration chain, and the read-log setting is "OFF".
bool RUVE_API::is_fsyn_write_log_required() {
    // The family test comes first: other families never read the option.
    const bool in_pair = (m_base_family == DEV_FAMILY_BELVICK && is_in_migration_chain(DEV_FAMILY_DORREL)) ||
                         (m_base_family == DEV_FAMILY_DORREL && is_in_migration_chain(DEV_FAMILY_BELVICK));
    return in_pair && is_read_log_setting_off();
}

// Reading and writing exclude each other, since writing needs the setting to be "OFF" and reading
// needs it not to be. Reading does not ask for the migration chain, so a device without a partner
// part can still read a log.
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

// Defined as the complement, so a family that the active-low list does not name counts as active
// high. A new family with active-low inputs has to be added to that list.
bool RUVE_API::are_lut_inputs_active_high() const { return !are_lut_inputs_active_low(); }

// The same families as in the active-low list, except that 6 is left out; the two lists are kept
// separately and have to be edited separately.
bool RUVE_API::is_lutram_family() const {
    switch (m_base_family) {
        case 38: case 43: case 45: case 46:
            return true;
        default:
            return false;
    }
}

// In the KESMIN family the plain logic-cell test decides alone. Elsewhere the combinational test
// comes first, and the net utility is asked only for atoms that fail it.
bool RUVE_API::is_comb_or_ff(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return false;
    if (m_base_family == DEV_FAMILY_KESMIN) return node->is_lcell();
    if (node->is_lcell_comb()) return true;
    RUVE_NET_UTIL* net_util = get_fsyn_net_util();
    return net_util && net_util->is_ff(node);
}

// For the combinational-cell families the cell type settles the register half of the question, and
// only the carry chain is left to the net utility. A family outside the lists is an internal error
// and gives false, so supporting a new family means adding it here.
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

// The register test depends on the family: 6 and 13 ask for the logic-cell flip-flop, the middle
// group for a plain flip-flop, and in 51 a logic cell qualifies. Unlike the carry-chain test
// above, an unknown family gives false without an error.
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
// The sum and carry outputs are asked first: most cells have neither, and the
// don't-touch sweep asks this of every fanout of every atom.
static bool touches_combout_and_cout(const CDB_ATOM_NODE* node) {
    if (!node || !node->is_lcell_comb()) return false;
    if (!RUVE_NET_UTIL::is_connected(node->get_output_term_by_type(DB_SUM_OUT)) &&
        !RUVE_NET_UTIL::is_connected(node->get_output_term_by_type(DB_CARRY_OUT)))
        return false;
    return RUVE_NET_UTIL::is_connected(node->get_output_term_by_type(DB_COMB_OUT));
}

// Looks at the atom itself and then one step downstream, at the atom behind each input its outputs
// drive; the atoms that drive it are not examined. The walk ends at the first hit, so the full
// cost, one test per fanout, falls on atoms that touch no such cell.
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

// True as soon as one connected input has a global type outside 0, 2 and 4, with 9 counted only on
// request. An atom whose inputs have types 0, 2 and 9 gives false when count_type_9 is false and
// true when it is true; an atom without connected inputs gives false.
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

// Maps each migratable part of the current device to its family and looks for the given one. A
// missing device or missing migration data means "not in the chain" and is not reported. Nothing
// is cached, so each call walks the whole part list again.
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

// Without an environment this returns -1 and does not report an error, so a loop running from 0 up
// to the returned id does nothing.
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
    // Both random functions advance the same state, so a sequence depends on how calls to them are
    // mixed, and adding one call shifts what follows. The product wraps modulo 2^64. From state 0
    // the first two values are 1 and 2891336454.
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

// Writes the prefix, then two hex digits per character and four digits of checksum. Each character
// is added to a running chain value modulo 256, and the chain, not the character, is written. For
// "A" (0x41) the chain goes from 0xA5 to 0xE6 and the sum is 0x0041, so the result is
// "FSYNE60041". Equal characters thus usually encode differently depending on what precedes them.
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
    // Emits the 16-bit sum from the highest digit to the lowest, the order in which the decoder
    // compares it.
    for (int shift = 12; shift >= 0; shift -= 4) out += convert_number_to_hex(static_cast<int>((sum >> shift) & 0xFu));
    return out;
}

namespace {

// The text a signature of more than eight characters carries, its digits read
// by `hex`; *checksum_misses receives how many of the last four digits do not
// match its checksum.
template <typename HEX>
std::string decode_signature(const std::string& signature, HEX hex, int* checksum_misses) {
    const size_t length = signature.size();
    std::string out;
    unsigned previous = RUVE_SIGNATURE_INITIAL_CHAIN;
    unsigned sum = 0;
    // The length is unsigned, so fewer than eight characters would make the bound wrap to a huge
    // number and run off the string; both callers turn away eight or fewer first. Four of the
    // eight are the prefix and four the checksum.
    for (size_t i = 0; i < length - 8; i += 2) {
        // With an odd payload the last pair's second digit is the first
        // checksum digit (index length - 4): still inside the string.
        const unsigned c = static_cast<unsigned>(hex(signature[4 + i]) * 16 + hex(signature[5 + i])) & 0xFFu;
        // Undoes the chaining by subtracting the preceding coded byte modulo 256. For "FSYNE60041"
        // the first byte is 0xE6, and 0xE6 - 0xA5 gives 0x41, which is "A". The next step
        // subtracts 0xE6, the coded byte, and not the decoded 0x41.
        const unsigned p = (c - previous) & 0xFFu;
        out += static_cast<char>(p);
        sum = (sum + p) & 0xFFFFu;
        previous = c;
    }
    *checksum_misses = 0;
    for (int k = 0; k < 4; ++k) {
        const unsigned digit = (sum >> (12 - 4 * k)) & 0xFu;
        // Compares characters rather than numbers, so the checksum needs no call to the digit
        // reader and a character that is no digit counts as a miss. Digit 10 becomes 65, which is
        // "A".
        if (signature[length - 4 + k] != static_cast<char>(digit <= 9 ? digit + 48 : digit + 55)) ++*checksum_misses;
    }
    return out;
}

}  // namespace

// The reporting form: a wrong prefix raises an error, as does each mismatching checksum digit, yet
// the decoded text is still returned. Only a signature of eight characters or fewer gives the
// empty string. Code that needs a yes or no without errors being raised uses is_signature_valid or
// decode_valid_signature.
std::string RUVE_API::decrypt_string(std::string signature) {
    if (signature.size() <= 8) {
        // No payload and no checksum can be read: nothing is decoded.
        RUVE_INTERNAL_ERROR("FSYN Optimization Signature is invalid -- too short!");
        return std::string();
    }
    if (!is_string_encrypted(signature)) RUVE_INTERNAL_ERROR("FSYN Optimization Signature is invalid -- too short!");
    int checksum_misses = 0;
    const std::string out =
        decode_signature(signature, [this](char x) { return convert_hex_to_number(x); }, &checksum_misses);
    for (int k = 0; k < checksum_misses; ++k) RUVE_INTERNAL_ERROR("FSYN Optimization Signature is invalid -- bad checksum!");
    return out;
}

bool RUVE_API::is_signature_valid(const std::string& signature) {
    std::string text;
    return decode_valid_signature(signature, &text);
}

// The silent form: length, prefix, digits and checksum must all pass before *text is written, so
// on false the caller's string is unchanged. Digits are upper case only.
bool RUVE_API::decode_valid_signature(const std::string& signature, std::string* text) {
    if (signature.size() <= 8 || signature.compare(0, 4, RUVE_SIGNATURE_PREFIX) != 0) return false;
    for (size_t i = 4; i < signature.size(); ++i)
        if (!((signature[i] >= '0' && signature[i] <= '9') || (signature[i] >= 'A' && signature[i] <= 'F'))) return false;
    int checksum_misses = 0;
    // The digits were checked above, so this reader needs no range test and cannot raise the error
    // that convert_hex_to_number would.
    std::string decoded =
        decode_signature(signature, [](char x) { return x <= '9' ? x - '0' : x - 55; }, &checksum_misses);
    if (checksum_misses != 0) return false;
    *text = std::move(decoded);
    return true;
}

bool RUVE_API::is_string_encrypted(std::string text) {
    return text.size() >= 4 && text.compare(0, 4, RUVE_SIGNATURE_PREFIX) == 0;
}

// Accepts the digits that convert_number_to_hex produces, upper case only: "F" is 70 and gives 15.
// A lower-case letter raises the internal error.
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

void RUVE_API::init_chip_map(int reset_locations) {
    if (!RUVE_CHECK(m_ruve_env)) return;
    // An existing map is dropped together with the locations in it;
    // init_chip_map_keeping_locations is the way to rebuild the map without losing them.
    if (m_fsyn_chip_map) {
        m_fsyn_chip_map->free_chip_map();
        mem_delete_wrapper(m_fsyn_chip_map);
    }
    m_fsyn_chip_map =
        mem_new_wrapper<RUVE_CHIP_MAP>(__FILE__, this, m_ruve_env->get_chip_width(), m_ruve_env->get_chip_height());
    // With 0 the new map is left as constructed, without locations set here; the keeping variant
    // depends on this, as it fills them in itself.
    if (reset_locations == 0 || !m_atom_netlist) return;
    // Every atom at {0, 0, 0, -1}, in netlist order.
    RUVE_LOC origin;
    // Only three fields are assigned here; the -1 in the fourth has to come from the default
    // construction of RUVE_LOC.
    origin.x_loc = 0;
    origin.y_loc = 0;
    origin.sub_loc = 0;
    for (auto it = m_atom_netlist->begin_node_list(); it != m_atom_netlist->end_node_list(); ++it)
        if (*it) m_fsyn_chip_map->set_node_location((*it)->get_id(), origin);
}

// Builds a fresh map and copies the atoms' locations over from the old one. If the new map cannot
// be made because the environment is missing, the old one is still freed and the object is left
// without a chip map. If either map is not allocated, nothing is copied.
void RUVE_API::init_chip_map_keeping_locations() {
    RUVE_CHIP_MAP* old_map = m_fsyn_chip_map;
    // The member is cleared so that init_chip_map finds no map to free; otherwise the old
    // locations would be gone before they could be copied.
    m_fsyn_chip_map = nullptr;
    init_chip_map(0);
    if (old_map && m_fsyn_chip_map && m_atom_netlist && old_map->is_allocated() &&
        m_fsyn_chip_map->is_allocated()) {
        for (auto it = m_atom_netlist->begin_node_list(); it != m_atom_netlist->end_node_list(); ++it) {
            RUVE_LOC location;
            // An atom the old map has no location for is skipped and stays unset in the new map,
            // instead of receiving a made-up position.
            if (*it && old_map->get_node_location((*it)->get_id(), &location))
                m_fsyn_chip_map->set_node_location((*it)->get_id(), location);
        }
    }
    if (old_map) {
        old_map->free_chip_map();
        mem_delete_wrapper(old_map);
    }
}

// Records what kind of change an edit made. Bit 1 of the flags stands for a logic cell without a
// register and bit 2 for anything else, and the bits add up over calls. A null node means the
// extent of the change is unknown, which makes this much costlier than naming the atom.
void RUVE_API::notify_api_that_netlist_has_been_modified(CDB_ATOM_NODE* node) {
    if (!m_fsyn_net_util) RUVE_INTERNAL_ERROR("m_fsyn_net_util");
    if (node) {
        // Once both kinds of change are flagged, the kind of this atom adds
        // nothing (the two questions have no other effect).
        if ((m_netlist_change_flags & 3) != 3) {
            // Without a net utility the test fails and the change is flagged as the second kind.
            if (m_fsyn_net_util && m_fsyn_net_util->is_lcell(node) && !m_fsyn_net_util->is_register_present(node))
                m_netlist_change_flags |= 1;
            else
                m_netlist_change_flags |= 2;
        }
    } else {
        // For an unknown change the whole netlist is tainted and the next timing refresh is forced
        // to be full, since an incremental refresh would have no atom to start from.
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

bool RUVE_API::is_atom_modified_for_icp(int atom_id) const { return m_atoms_modified_for_icp.exists(atom_id); }

// ---- Device elements and routing lines. ----
//
// Questions about the target device rather than the netlist: the suite's
// device-data objects (cached on first use), global element ids, the LUT
// inputs a LAB line reaches, the Moldex migration cell ids and record types
// of dorrel atoms, and the primitive types of the family's cells.  Read-only
// with respect to the netlist, except set_mx_id; nothing here is logged.
//
// Every check is an internal error after which the operation goes on; a null
// argument, a missing device object or an index outside its node group that
// a check has reported is not used further.

namespace {

// The die information of the API, reporting the first missing link of the
// chain device -> die info.
DEV_DIE_INFO* die_info_reporting_links(RUVE_API* api) {
    // Once the pointer is cached the checks are skipped. The cache is not tied to the current
    // device, so a change of device during the life of this object would go unnoticed here.
    if (api->m_dev_die_info) return api->m_dev_die_info;
    DEV_DEVICE* dev_device = api->get_dev_device();
    if (!RUVE_CHECK(dev_device)) return nullptr;
    DEV_DIE_INFO* dev_die_info = api->get_dev_die_info();
    if (!RUVE_CHECK(dev_die_info)) return nullptr;
    return dev_die_info;
}

// The DKSM die information, reporting the first missing link of the chain
// device -> die info -> DKSM die info.
DKSM_DIE_INFO* dksm_die_info_reporting_links(RUVE_API* api) {
    if (api->m_dksm_die_info) return api->m_dksm_die_info;
    // The die information is asked for first, so a break early in the chain is reported once, at
    // its first missing link. The getter called below repeats this step but then finds the pointer
    // cached.
    if (!die_info_reporting_links(api)) return nullptr;
    DKSM_DIE_INFO* dksm_die_info = api->get_dksm_die_info();
    if (!RUVE_CHECK(dksm_die_info)) return nullptr;
    return dksm_die_info;
}

// The LEIM node's element index and port, appended when the element is the
// one at the location.
void append_port_of_leim_node(const DKSM_INTERFACE_NODE* leim_interface_node, const RUVE_LOCATION* location,
                              std::vector<DB_INPUT_PORT_TYPE>* ports) {
    RUVE_LAB_PORT lab_port;
    RUVE_API::parse_leim_alias(leim_interface_node->get_alias(), &lab_port);
    // An input node belongs to one logic element of the block, so a connection that leads to a
    // different element is dropped here without a message.
    if (lab_port.element_index == location->sub_location) ports->push_back(lab_port.port);
}

}  // namespace

// ---------------------------------------------------------------------------
// Device objects
// ---------------------------------------------------------------------------

DEV_DEVICE* RUVE_API::get_dev_device() {
    if (!m_dev_device) m_dev_device = DMGR_UTILITY::get_current_device();
    return m_dev_device;
}

DEV_DIE_INFO* RUVE_API::get_dev_die_info() {
    // Only a non-null pointer counts as cached: after a failure the next call goes through the
    // lookup again and reports again.
    if (!m_dev_die_info) {
        DEV_DEVICE* dev_device = get_dev_device();
        if (!RUVE_CHECK(dev_device)) return nullptr;
        m_dev_die_info = dev_device->get_die_info();
    }
    return m_dev_die_info;
}

DKSM_DIE_INFO* RUVE_API::get_dksm_die_info() {
    if (!m_dksm_die_info) {
        DEV_DIE_INFO* dev_die_info = die_info_reporting_links(this);
        if (!dev_die_info) return nullptr;
        m_dksm_die_info = dev_die_info->get_dksm_die_info();
    }
    return m_dksm_die_info;
}

DKSM_ROUTE_INFO* RUVE_API::get_dksm_route_info() {
    if (!m_dksm_route_info) {
        DKSM_DIE_INFO* dksm_die_info = dksm_die_info_reporting_links(this);
        if (!dksm_die_info) return nullptr;
        m_dksm_route_info = dksm_die_info->get_route_info();
    }
    return m_dksm_route_info;
}

DKSM_PLACE_INFO* RUVE_API::get_dksm_place_info() {
    if (!m_dksm_place_info) {
        DKSM_DIE_INFO* dksm_die_info = dksm_die_info_reporting_links(this);
        if (!dksm_die_info) return nullptr;
        m_dksm_place_info = dksm_die_info->get_place_info();
    }
    return m_dksm_place_info;
}

DEV_MX_INFO* RUVE_API::get_device_mx_info() {
    if (!m_device_mx_info) {
        DEV_DEVICE* current_device = DMGR_UTILITY::get_current_device();
        if (!RUVE_CHECK(current_device)) return nullptr;
        m_device_mx_info = current_device->get_mx_info();
        RUVE_ASSERT(m_device_mx_info);
    }
    return m_device_mx_info;
}

// Created on first use because only the cell-id functions need it. Unlike the device objects
// around it, this one is owned here and the destructor deletes it.
CUT_ATOM_DORREL_LEGALIZER* RUVE_API::get_atom_legalizer() {
    if (!m_atom_legalizer) {
        m_atom_legalizer = mem_new_wrapper<CUT_ATOM_DORREL_LEGALIZER>(__FILE__, m_base_family, false);
        RUVE_ASSERT(m_atom_legalizer);
    }
    return m_atom_legalizer;
}

// ---------------------------------------------------------------------------
// Global ids and elements
// ---------------------------------------------------------------------------

DEV_GID RUVE_API::get_global_id_of_placement_element(int x, int y, int z, DEV_ELEMENT_ENUM dev_element) {
    RUVE_ASSERT(dev_element == DEV_ELEMENT_LE_COMB);
    DKSM_PLACE_INFO* dksm_place_info = get_dksm_place_info();
    if (!RUVE_CHECK(dksm_place_info)) return DEV_ILLEGAL_GID;
    return dksm_place_info->get_global_id(dev_element, x, y, z);
}

DEV_GID RUVE_API::get_global_id_of_routing_element(int x, int y, int index, DEV_ELEMENT_ENUM dev_element) {
    RUVE_ASSERT(dev_element == DEV_ELEMENT_LE_BUFFER || dev_element == DEV_ELEMENT_LOCAL ||
                dev_element == DEV_ELEMENT_LAB_LINE);
    DKSM_ROUTE_INFO* dksm_route_info = get_dksm_route_info();
    if (!RUVE_CHECK(dksm_route_info)) return DEV_ILLEGAL_GID;
    return dksm_route_info->get_global_id(dev_element, x, y, 0, index);
}

const DKSM_ROUTE_ELEMENT* RUVE_API::get_dksm_route_element_from_gid(unsigned gid) {
    DKSM_ROUTE_INFO* dksm_route_info = get_dksm_route_info();
    if (!RUVE_CHECK(dksm_route_info)) return nullptr;
    return dksm_route_info->get_route_element(gid);
}

bool RUVE_API::get_dev_location_from_gid(unsigned gid, DEV_LOCATION* location) {
    DEV_DIE_INFO* dev_die_info = get_dev_die_info();
    if (!RUVE_CHECK(dev_die_info)) return false;
    return dev_die_info->get_location_of_gid(gid, location);
}

// A routing node names its element either directly by global id or through an object that holds
// the id. A null node, a null object and an unknown kind all give -1, and only the null node is
// reported.
int RUVE_API::get_re_node_gid(CDB_RE_NODE* re_node) {
    if (!RUVE_CHECK(re_node)) return -1;
    switch (re_node->get_element_kind()) {
    case CDB_RE_NODE::ELEMENT_GID: return re_node->get_element_gid();
    case CDB_RE_NODE::ELEMENT_OBJECT: {
        const CDB_RE_OBJECT* element = re_node->get_element_object();
        return element ? element->get_global_id() : -1;
    }
    default: return -1;
    }
}

// ---------------------------------------------------------------------------
// Routing lines
// ---------------------------------------------------------------------------

void RUVE_API::parse_leim_alias(const std::string& alias, RUVE_LAB_PORT* lab_port) {
    if (!RUVE_CHECK(lab_port)) return;
    // The invalid values are written before parsing starts, so an alias that does not fit the
    // pattern leaves both fields at -1 rather than at what the caller had there.
    lab_port->element_index = -1;
    lab_port->port = static_cast<DB_INPUT_PORT_TYPE>(-1);

    // "<prefix>_<suffix>": the prefix ends at the first underscore; later
    // underscores are dropped from the suffix.
    const size_t underscore = alias.find('_');
    // Without an underscore the prefix is the whole alias and the suffix stays empty, so the
    // length test below rejects it.
    const std::string prefix = alias.substr(0, underscore);
    std::string suffix;
    if (underscore != std::string::npos)
        for (size_t i = underscore + 1; i < alias.size(); ++i)
            if (alias[i] != '_') suffix += alias[i];
    // Exactly one character may remain: "3_A" and "3__A" are accepted, while "3_AB" and "3_" are
    // not.
    if (suffix.size() != 1) return;

    // The pair number as strtol reads it (0 without digits), kept within the
    // range where twice its value is an int.
    const long long pair = std::strtoll(prefix.c_str(), nullptr, 10);
    const long long bounded = std::max<long long>(INT_MIN / 2, std::min<long long>(INT_MAX / 2, pair));
    // Aliases number pairs of elements, so the index is twice the pair number. "3_A" gives element
    // 6 and, as "A" is 65, port 65 - 54 = 11.
    lab_port->element_index = static_cast<int>(2 * bounded);
    // "A" .. "G" give DB_DATA_A .. DB_DATA_G (11 .. 17).
    lab_port->port = static_cast<DB_INPUT_PORT_TYPE>(static_cast<unsigned char>(suffix[0]) - 54);
}

// Finds which inputs of the logic element at the location a LAB line can reach. The line picks a
// node in the LAB input mux, each connection of that node leads to a node of the element input
// mux, and that node's alias names the element and port. Ports are appended to the caller's
// vector, which is not cleared, so old entries remain and a port reached twice appears twice.
void RUVE_API::get_port_connections_on_line(RUVE_LINE* line, RUVE_LOCATION* location,
                                            std::vector<DB_INPUT_PORT_TYPE>* port_type_vector_ret) {
    // The three results are kept apart so that each null argument is reported; a single combined
    // condition would stop at the first.
    const bool line_ok = RUVE_CHECK(line);
    const bool location_ok = RUVE_CHECK(location);
    const bool ports_ok = RUVE_CHECK(port_type_vector_ret);
    if (!line_ok || !location_ok || !ports_ok) return;

    DKSM_ROUTE_INFO* dksm_route_info = get_dksm_route_info();
    if (!RUVE_CHECK(dksm_route_info)) return;
    DKSM_PLACE_INFO* dksm_place_info = get_dksm_place_info();
    if (!RUVE_CHECK(dksm_place_info)) return;
    const DKSM_BLK_INTERFACES_INFO* dksm_blk_interfaces_info = dksm_place_info->get_blk_interfaces_info();
    if (!RUVE_CHECK(dksm_blk_interfaces_info)) return;

    // The LAB input mux (kind 0) and the logic-element input mux (kind 1) of
    // the block at the location.
    const std::string lim_interface_name = dksm_blk_interfaces_info->get_interface_name(0, location->x, location->y);
    const std::string leim_interface_name =
        dksm_blk_interfaces_info->get_interface_name(1, location->x, location->y);
    RUVE_ASSERT(lim_interface_name == "LAB");
    RUVE_ASSERT(leim_interface_name == "LAB");
    const DKSM_BLOCK_INTERFACE* lim_interface = dksm_route_info->get_block_interface(0, lim_interface_name);
    const DKSM_BLOCK_INTERFACE* leim_interface = dksm_route_info->get_block_interface(1, leim_interface_name);
    const bool lim_ok = RUVE_CHECK(lim_interface);
    const bool leim_ok = RUVE_CHECK(leim_interface);
    if (!lim_ok || !leim_ok) return;

    const std::vector<const DKSM_INTERFACE_NODE*>& lim_node_group = lim_interface->get_node_group(line->group);
    const int line_index = line->index;
    // A bad line index ends the search, because nothing can be followed from it. A bad index in a
    // connection further down skips only that connection.
    if (line_index < 0 || !(line_index < (int)lim_node_group.size())) {
        RUVE_INTERNAL_ERROR("line_index < (int)lim_node_group.size()");
        return;
    }
    const DKSM_INTERFACE_NODE* lim_interface_node = lim_node_group[static_cast<size_t>(line_index)];
    if (!RUVE_CHECK(lim_interface_node)) return;

    for (const DKSM_INTERFACE_CONNECTION& connection : lim_interface_node->get_connections()) {
        const std::vector<const DKSM_INTERFACE_NODE*>& leim_node_group =
            leim_interface->get_node_group(connection.group);
        const int leim_index = connection.index;
        if (leim_index < 0 || !(leim_index < (int)leim_node_group.size())) {
            RUVE_INTERNAL_ERROR("leim_index < (int)leim_node_group.size()");
            continue;
        }
        const DKSM_INTERFACE_NODE* leim_interface_node = leim_node_group[static_cast<size_t>(leim_index)];
        if (!RUVE_CHECK(leim_interface_node != NULL)) continue;
        append_port_of_leim_node(leim_interface_node, location, port_type_vector_ret);
    }
}

// Starts from an empty vector, so a lookup that fails on the way finds no ports and gives false.
// False therefore means either "not connected" or "could not be determined", with the error report
// as the only difference.
bool RUVE_API::does_line_connect_to_port(RUVE_LINE* line, RUVE_LOCATION* location, DB_INPUT_PORT_TYPE port) {
    const bool line_ok = RUVE_CHECK(line);
    const bool location_ok = RUVE_CHECK(location);
    if (!line_ok || !location_ok) return false;
    std::vector<DB_INPUT_PORT_TYPE> ports;
    get_port_connections_on_line(line, location, &ports);
    return std::find(ports.begin(), ports.end(), port) != ports.end();
}

// ---------------------------------------------------------------------------
// Moldex cell ids (dorrel)
// ---------------------------------------------------------------------------

void RUVE_API::set_mx_id(CDB_ATOM_NODE* node, int id) {
    const bool node_ok = RUVE_CHECK(node);
    RUVE_ASSERT(get_base_family_code() == DEV_FAMILY_DORREL);
    if (!node_ok) return;
    CUT_ATOM_DORREL_LEGALIZER* legalizer = get_atom_legalizer();
    if (legalizer) legalizer->set_mx_id(node, id);
}

// Returns the id recorded for the atom with the legalizer, while get_mx_id_from_atom_properties
// below has the id worked out from the atom as it is now. After an edit the two may differ until
// set_mx_id is called.
int RUVE_API::get_stored_mx_id(CDB_ATOM_NODE* node) {
    const bool node_ok = RUVE_CHECK(node);
    RUVE_ASSERT(get_base_family_code() == DEV_FAMILY_DORREL);
    if (!node_ok) return DEV_ILLEGAL_MX_ID;
    CUT_ATOM_DORREL_LEGALIZER* legalizer = get_atom_legalizer();
    return legalizer ? legalizer->get_stored_mx_id(node) : DEV_ILLEGAL_MX_ID;
}

int RUVE_API::get_mx_id_from_atom_properties(CDB_ATOM_NODE* node) {
    const bool node_ok = RUVE_CHECK(node);
    RUVE_ASSERT(get_base_family_code() == DEV_FAMILY_DORREL);
    if (!node_ok) return DEV_ILLEGAL_MX_ID;
    RUVE_ASSERT(node->is_lcell_comb() || node->is_lcell_ff());
    CUT_ATOM_DORREL_LEGALIZER* legalizer = get_atom_legalizer();
    return legalizer ? legalizer->get_mx_id_from_atom_properties(node) : DEV_ILLEGAL_MX_ID;
}

int RUVE_API::get_cell_record_type_from_mx_id(int id) {
    RUVE_ASSERT(get_base_family_code() == DEV_FAMILY_DORREL);
    // The illegal id is a normal answer of the lookups above, so it is turned into -1 here without
    // an error and without asking the device.
    if (id == DEV_ILLEGAL_MX_ID) return -1;
    DEV_MX_INFO* device_mx_info = get_device_mx_info();
    if (!RUVE_CHECK(device_mx_info)) return -1;
    return device_mx_info->get_cell_record_type(id);
}

int RUVE_API::get_cell_record_type_from_node(CDB_ATOM_NODE* node) {
    RUVE_ASSERT(get_base_family_code() == DEV_FAMILY_DORREL);
    RUVE_ASSERT(node);
    // The stored-id lookup makes the same two checks again.
    const int id = get_stored_mx_id(node);
    DEV_MX_INFO* device_mx_info = get_device_mx_info();
    if (!RUVE_CHECK(device_mx_info)) return -1;
    return device_mx_info->get_cell_record_type(id);
}

// Asks whether the atom's present properties correspond to a dorrel cell id; having none means it
// is not legal there. It calls the legalizer directly because get_mx_id_from_atom_properties of
// this class asserts the dorrel family, while this question is asked in a belvick compile.
bool RUVE_API::is_belvick_lcell_a_legal_dorrel_lcell(CDB_ATOM_NODE* node) {
    RUVE_ASSERT(get_base_family_code() == DEV_FAMILY_BELVICK);
    if (!RUVE_CHECK(node)) return false;
    RUVE_ASSERT(node->is_lcell_comb());
    CUT_ATOM_DORREL_LEGALIZER* legalizer = get_atom_legalizer();
    return legalizer && legalizer->get_mx_id_from_atom_properties(node) != DEV_ILLEGAL_MX_ID;
}

// ---------------------------------------------------------------------------
// Primitive types
// ---------------------------------------------------------------------------

CDB_WYSIWYG_TYPE RUVE_API::comb_wysiwyg_type_for_device() const {
    switch (m_base_family) {
    case 6: return CDB_WYSIWYG_TYPE(0);
    case 12:
    case 39: return CDB_WYSIWYG_TYPE(2);
    case 13: return CDB_WYSIWYG_TYPE(307);
    case 27: return CDB_WYSIWYG_TYPE(320);
    case 38: return CDB_WYSIWYG_TYPE(152);
    case 43: return CDB_WYSIWYG_TYPE(190);
    case 45: return CDB_WYSIWYG_TYPE(152);
    case 46: return CDB_WYSIWYG_TYPE(236);
    case 51: return CDB_WYSIWYG_TYPE(10);
    default:
        // The maximum enum value is returned as "no type"; callers must not create an atom with
        // it.
        RUVE_INTERNAL_ERROR("Family not supported by this function");
        return CDB_MAXIMUM_WYSIWYG_TYPE_ENUM;
    }
}

CDB_WYSIWYG_TYPE RUVE_API::ff_wysiwyg_type_for_device() const {
    // Keep this table in step with the combinational one. Family 51 has type 10 in both, so there
    // the type does not tell the two uses apart, and families 38 and 45 share combinational type
    // 152 but have register types 133 and 153.
    switch (m_base_family) {
    case 6: return CDB_WYSIWYG_TYPE(1);
    case 12:
    case 39: return CDB_WYSIWYG_TYPE(3);
    case 13: return CDB_WYSIWYG_TYPE(308);
    case 27: return CDB_WYSIWYG_TYPE(322);
    case 38: return CDB_WYSIWYG_TYPE(133);
    case 43: return CDB_WYSIWYG_TYPE(191);
    case 45: return CDB_WYSIWYG_TYPE(153);
    case 46: return CDB_WYSIWYG_TYPE(237);
    case 51: return CDB_WYSIWYG_TYPE(10);
    default:
        RUVE_INTERNAL_ERROR("Family not supported by this function");
        return CDB_MAXIMUM_WYSIWYG_TYPE_ENUM;
    }
}


// ---- Slack-ratio tables: the walk and the formula shared by the
// pointer-keyed and the canonical-keyed forms. ----

// Every non-null input term of every atom, in netlist order.
template <class VISIT>
static void for_each_connection(CDB_ATOM_NETLIST* atom_netlist, VISIT visit) {
    // Filling and comparing both go through this one walk, so they visit connections by the same
    // rule and in the same order.
    for (auto it = atom_netlist->begin_node_list(); it != atom_netlist->end_node_list(); ++it) {
        for (CDB_ATOM_ITERM* iterm : (*it)->get_input_terms())
            if (iterm) visit(iterm);
    }
}

template <class TABLE, class KEY_OF>
static void populate_sr_table(RUVE_API* api, TABLE& table, KEY_OF key_of) {
    // Clearing comes before the checks, so if the netlist or the timing layer is missing the
    // caller gets an empty table and not ratios from an earlier fill.
    table.clear();
    CDB_ATOM_NETLIST* atom_netlist = api->get_atom_netlist();
    if (!RUVE_CHECK(atom_netlist)) return;
    RUVE_TIMING* timing = api->get_fsyn_timing();
    if (!timing) return;
    for_each_connection(atom_netlist, [&](CDB_ATOM_ITERM* iterm) {
        table[key_of(iterm)] = timing->get_slack_ratio_of_connection(iterm);
    });
}

template <class TABLE, class KEY_OF>
static double weighted_sr_diff(RUVE_API* api, TABLE& table, KEY_OF key_of) {
    double weight_sum = 0.0;
    double diff_sum = 0.0;
    CDB_ATOM_NETLIST* atom_netlist = api->get_atom_netlist();
    RUVE_TIMING* timing = api->get_fsyn_timing();
    // With the netlist or timing missing both sums stay 0 and the result is not a number, which
    // cannot be mistaken for "nothing changed". Comparisons with it are false, so callers have to
    // test for it.
    if (RUVE_CHECK(atom_netlist) && timing) {
        for_each_connection(atom_netlist, [&](CDB_ATOM_ITERM* iterm) {
            const double old_sr = table[key_of(iterm)];
            const double new_sr = timing->get_slack_ratio_of_connection(iterm);
            // The lower of the two ratios sets the weight, so a connection counts as critical if
            // it was so before or after the change.
            const double most_critical = new_sr < old_sr ? new_sr : old_sr;
            // The eighth power fades out connections with slack to spare: ratio 0 weighs 1, 0.5
            // weighs about 0.004, 1 weighs nothing, and -1 weighs 256.
            const double weight = std::pow(1.0 - most_critical, 8);
            weight_sum += weight;
            diff_sum += weight * std::fabs(old_sr - new_sr);
        });
    }
    // 0/0 when no connection weighs anything: not a number.
    if (weight_sum == 0.0) return std::numeric_limits<double>::quiet_NaN();
    return diff_sum / weight_sum;
}

// A pointer key is good only while the input term object exists, so a table keyed this way must
// not be carried across the deletion of atoms.
static CDB_ATOM_ITERM* iterm_itself(CDB_ATOM_ITERM* iterm) { return iterm; }
static RUVE_CANONICAL_ITERM canonical_iterm(CDB_ATOM_ITERM* iterm) { return RUVE_CANONICAL_ITERM(iterm); }

// Call this before the edits and get_weighted_avg_sr_diff after the next timing refresh, with the
// same table. The comparison only reads the timing layer and does not refresh it.
void RUVE_API::populate_weighted_avg_sr_diff_hash(VTL_HASH<CDB_ATOM_ITERM*, double>& table) {
    populate_sr_table(this, table, iterm_itself);
}

double RUVE_API::get_weighted_avg_sr_diff(VTL_HASH<CDB_ATOM_ITERM*, double>& table) {
    return weighted_sr_diff(this, table, iterm_itself);
}

void RUVE_API::populate_weighted_avg_sr_diff_hash(RUVE_ITERM_SLACK_RATIO_TABLE& table) {
    populate_sr_table(this, table, canonical_iterm);
}

// The canonical form of the comparison; its table has to come from the canonical fill above, and
// the formula is the same.
double RUVE_API::get_weighted_avg_sr_diff(RUVE_ITERM_SLACK_RATIO_TABLE& table) {
    return weighted_sr_diff(this, table, canonical_iterm);
}
