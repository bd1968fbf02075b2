/*
 * Sets up and scores a register retiming run, and answers whether registers may be combined or
 * moved. The constructor settles which kinds of moves are on from the family, the parameters and
 * the switches. init_algo then prepares the run: it fixes the figure-of-merit bound that the
 * closeness test and find_dynamic_srt use, finds the clock crossings and starts the marking of new
 * output terms, which fini_algo ends. Register descriptions are read from the netlist by
 * get_reg_at_node and compared by reg_compatible, which replaces an output term made during the
 * run by its recorded parent.
 */
#include "db/ruve/ruve_retiming.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_fanout_filter.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_node_factory.h"
#include "db/ruve/ruve_nt.h"
#include "db/ruve/ruve_opt_skew.h"
#include "db/ruve/ruve_parameter_keys.h"
#include "db/ruve/ruve_remux.h"
#include "db/ruve/ruve_timing.h"
#include "db/ruve/ruve_working_files.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/mem/mem.h"
#include "suite/tdb/tdb.h"

namespace {

const char* enabled_text(bool on) { return on ? "ENABLED" : "DISABLED"; }

// The base family code of the API (0 without one).
int family_of(RUVE_API* api) { return api ? api->get_base_family_code() : 0; }

}  // namespace

// INT32_MIN has only its top bit set, so this tests the single mark that output terms get while a
// run is active. Null counts as not new.
bool ruve_retiming_is_new_oterm(const CDB_ATOM_OTERM* oterm) {
    return oterm && (oterm->get_status_word() & INT32_MIN) != 0;
}

// ---------------------------------------------------------------------------
// Value types
// ---------------------------------------------------------------------------

bool RETIME_ITERM_LESS::operator()(const RETIME_ITERM& a, const RETIME_ITERM& b) const {
    // Terms are grouped by clear_low first, those with it set in front, and then by the id of the
    // driving node.
    if (a.reg.clear_low != b.reg.clear_low) return a.reg.clear_low;
    const CDB_ATOM_OTERM* source_a = a.iterm ? a.iterm->get_source() : nullptr;
    const CDB_ATOM_OTERM* source_b = b.iterm ? b.iterm->get_source() : nullptr;
    const CDB_ATOM_NODE* driver_a = source_a ? source_a->get_my_node() : nullptr;
    const CDB_ATOM_NODE* driver_b = source_b ? source_b->get_my_node() : nullptr;
    if (driver_a && driver_b) {
        const unsigned id_a = static_cast<unsigned>(driver_a->get_id());
        const unsigned id_b = static_cast<unsigned>(driver_b->get_id());
        if (id_a != id_b) return id_a < id_b;
        // Slack decides only between terms with the same driver, the larger slack first. Equal
        // slacks and terms without a driver fall through to deterministic_less. Ids are used
        // rather than addresses, so that the order does not vary from run to run.
        if (a.slack != b.slack) return a.slack > b.slack;
    }
    return deterministic_less(a.iterm, b.iterm);
}

bool RETIME_MAC_INPUT_UNPACK::operator<(const RETIME_MAC_INPUT_UNPACK& other) const {
    // A missing mac takes id -1, which lets null entries be compared without being dereferenced.
    // The port separates entries of the same mac.
    const int id = mac ? mac->get_id() : -1;
    const int other_id = other.mac ? other.mac->get_id() : -1;
    if (id != other_id) return id < other_id;
    return port < other.port;
}

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

RUVE_PARAMETER_READER RUVE_RETIMING::keys() const { return RUVE_PARAMETER_READER("RTM", m_parameters); }

// The initialisers call keys(), which reads m_parameters, so the base class has to be constructed
// first. The body then applies the family rules, the switches and the skew and greedy options in
// that order.
RUVE_RETIMING::RUVE_RETIMING(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_ALGORITHM_BASE(api, parameters),
      m_param_alpha(keys().real("PALPHA")),
      m_param_exit(keys().real("PEXIT")),
      m_param_beta(keys().real("PBETA")),
      m_param_min_passes(keys().integer("SMINPASS")),
      m_move_register_age(-1),
      m_max_register_age(keys().integer("MAX_AGE")),
      m_saved_iterm_inverted(false),
      m_rotation_factor(static_cast<float>(keys().real("RF"))),
      m_trade(keys().real("TRADE")),
      m_lut_rotation_delay(0),
      m_max_critical_slack(0),
      m_greedy(false),
      m_mac_retiming_enabled(false),
      m_mac_fwd_pushes_enabled(true),
      m_mac_back_pushes_enabled(true),
      m_push_slack_margin(0.05),
      m_retime_backwards(true),
      m_nodes_created(0),
      m_nodes_deleted(0),
      m_push_reg_valid(false),
      m_net_util(nullptr),
      m_num_lut_inputs(4),
      m_num_lutmask_bits(16),
      m_no_change_yet(true),
      m_lb_fom(0),
      m_close_margin(keys().integer("PCLOSE")),
      m_no_lb(keys().flag("NO_LB")),
      m_sload_push(false),
      m_retime_side_clocks(false),
      m_no_location_copying(false),
      m_ram_retiming_enabled(false),
      m_fsyn_nt_op_type(RUVE_NT_TYPE_MAX),
      m_skew_mode(false),
      m_skew_threshold(keys().integer("STHR")),
      m_opt_skew(nullptr),
      m_sload_demuxing(false),
      m_greedy_iterations(keys().integer("GI")) {
    // 2. The net utility.
    if (!api)
        RUVE_INTERNAL_ERROR("fsyn_api");
    else
        m_net_util = api->m_fsyn_net_util;
    // A missing net utility is reported but does not stop construction, so later methods test the
    // pointer again before using it.
    if (!m_net_util) RUVE_INTERNAL_ERROR("m_net_util");

    // 4, 5. MAC retiming and synchronous-load demultiplexing by family.
    const int family = family_of(api);
    RUVE_EXPERT* expert = api ? api->get_fsyn_expert() : nullptr;
    const bool pre_placement = expert && expert->is_fsyn_running_pre_placement_fsyn();
    // MAC retiming is considered only before placement, unless the switch also allows it later. In
    // other cases the flag keeps its initial false, whatever the family.
    if (pre_placement || cfg_is_on("fsyn_enable_late_mac_retiming")) {
        switch (family) {
            case 6:
            case 12:
            case 13:
            case 27:
            case 39:
            case 51:
                m_mac_retiming_enabled = true;
                break;
            case 38:
            case 45:
            case 46:
                m_mac_retiming_enabled = true;
                // These families keep backward pushes only.
                m_mac_fwd_pushes_enabled = false;
                break;
            case 43:
                RUVE_DEBUG.msg(1, "PV MAC RETIMING support to be added!");
                break;
            default:
                RUVE_DEBUG.msg(100, "MAC_RETIMING is unsupported family for this family");
                break;
        }
    }
    if (family == 6 || family == 38 || family == 43 || family == 45 || family == 46) m_sload_demuxing = true;

    // 6. Switches.
    if (cfg_is_on("fsyn_enable_sload_push")) {
        m_sload_push = true;
        RUVE_DEBUG.msg(100, "SLOAD Push is enabled!");
    }
    // The disabling switches are read after the family rules, so they win over them. They can only
    // turn a feature off: an unsupported family stays off with or without them.
    if (cfg_is_on("fsyn_disable_sload_demuxing")) m_sload_demuxing = false;
    if (cfg_is_on("fsyn_disable_mac_retiming")) m_mac_retiming_enabled = false;
    if (cfg_is_on("fsyn_disable_mac_retiming_back_pushes")) m_mac_back_pushes_enabled = false;
    if (cfg_is_on("fsyn_disable_mac_retiming_fwd_pushes")) m_mac_fwd_pushes_enabled = false;

    // 7.
    RUVE_DEBUG.msg(100, "sload demuxing is %s", enabled_text(m_sload_demuxing));
    RUVE_DEBUG.msg(100, "MAC_RETIMING is %s", enabled_text(m_mac_retiming_enabled));
    RUVE_DEBUG.msg(100, "MAC_RETIMING BACKWARD PUSHES are is %s", enabled_text(m_mac_back_pushes_enabled));
    RUVE_DEBUG.msg(100, "MAC_RETIMING FORWARD PUSHES are %s", enabled_text(m_mac_fwd_pushes_enabled));

    // 8.
    m_ram_retiming_enabled = cfg_is_on("fsyn_enable_ram_retiming");

    // 9. Parameters (read in the member initialisers: an absent key or an
    // empty value leaves the key table's default) and switches.
    if (api) api->set_retiming_settings(m_param_alpha, m_param_exit, m_param_beta);
    // given() only decides whether the value is logged. The value itself was already read in the
    // initialisers, default or not.
    if (keys().given("MAX_AGE")) RUVE_DEBUG.msg(1, "Maximum register age set to %d", m_max_register_age);
    if (keys().given("GI")) RUVE_DEBUG.msg(1, "Greedy iters set to %d", m_greedy_iterations);
    m_retime_side_clocks = cfg_is_on("fsyn_retime_side_clocks");
    if (m_retime_side_clocks) RUVE_DEBUG.msg(100, "Retiming of side clocks enabled!");
    m_no_location_copying = cfg_is_on("fsyn_disable_location_copying");
    if (m_no_location_copying) RUVE_DEBUG.msg(100, "Copying of locations for side clocks disabled!");

    // 10. Skew mode.
    if (keys().flag("SKEW_RTM")) {
        m_skew_mode = true;
        RUVE_DEBUG.msg(1, "*********************************");
        RUVE_DEBUG.msg(1, "* Retiming running in SKEW mode *");
        RUVE_DEBUG.msg(1, "*********************************");
        RUVE_DEBUG.msg(1, "Skew threshold = %d", m_skew_threshold);
        // The skew optimiser belongs to this object, which deletes it in the destructor. It
        // receives the same alpha, exit, beta and pass settings as the retiming itself.
        m_opt_skew = mem_new_wrapper<RUVE_OPT_SKEW>(__FILE__, api);
        if (!m_opt_skew) {
            RUVE_INTERNAL_ERROR("m_opt_skew");
        } else {
            m_opt_skew->set_lb_alpha(m_param_alpha);
            m_opt_skew->set_lb_exit(m_param_exit);
            m_opt_skew->set_demux_beta(m_param_beta);
            m_opt_skew->set_min_passes(m_param_min_passes);
        }
    }
    const std::string value = keys().raw("ALG");
    // The word may stand anywhere in the value. It has six letters, so the length test never
    // refuses a value that contains it.
    if (value.size() > 5 && value.find("GREEDY") != std::string::npos) {
        m_greedy = true;
        RUVE_DEBUG.msg(2, "RTM greedy algorithm is on");
    }
    init_behavior();
}

RUVE_RETIMING::~RUVE_RETIMING() {
    // Ends the marking of new output terms even when the object goes away without fini_algo having
    // run.
    CDB_ATOM_OTERM::set_run_active(false);
    if (m_opt_skew) mem_delete_wrapper(m_opt_skew);
    m_opt_skew = nullptr;
}

void RUVE_RETIMING::init_behavior() {
    m_behavior.xicp_modify_dest_node_on_modify_edge = true;
    m_behavior.xicp_run_init_virtual_icp_tan = true;
}

void RUVE_RETIMING::init_family_constants(const char* creation_line, int element, DB_INPUT_PORT_TYPE last_input,
                                          int num_lut_inputs) {
    RUVE_DEBUG.msg(2, "%s", creation_line);
    // The rotation delay is what a signal gains by moving from input A to the last input: 450 ps
    // through A and 150 ps through the last give 300 ps. A negative element, or no timing object,
    // leaves it at 0.
    m_lut_rotation_delay = 0;
    if (element >= 0 && RUVE_CHECK(m_timing))
        m_lut_rotation_delay = m_timing->get_internal_delay(element, DB_DATA_A, DB_COMB_OUT) -
                               m_timing->get_internal_delay(element, last_input, DB_COMB_OUT);
    RUVE_DEBUG.msg(2, "lut rotation delay: %d ps", m_lut_rotation_delay);
    // The product is cut to whole picoseconds: 301 ps with a factor of 0.5 gives 150. A rotation
    // delay of 0 makes this limit 0 too.
    m_max_critical_slack = static_cast<int>(static_cast<float>(m_lut_rotation_delay) * m_rotation_factor);
    RUVE_DEBUG.msg(2, "max critical slack: %d ps", m_max_critical_slack);
    RUVE_DEBUG.msg(2, "RTM avg vs min slack threshold: %f", m_trade);
    m_num_lut_inputs = num_lut_inputs;
    // A LUT mask has one bit for each input combination, so 4 inputs give 16 bits and 6 give 64.
    m_num_lutmask_bits = 1 << num_lut_inputs;
}

// Goes through the expert for the active factory at each call. A missing one is reported and null
// is returned, so callers must still test the result.
RUVE_NODE_FACTORY* RUVE_RETIMING::required_node_factory() {
    RUVE_EXPERT* expert = m_api ? m_api->get_fsyn_expert() : nullptr;
    RUVE_NODE_FACTORY* factory = expert ? expert->get_active_node_factory() : nullptr;
    if (!factory) RUVE_INTERNAL_ERROR("A valid node factory is required!");
    return factory;
}

// ---------------------------------------------------------------------------
// Driver hooks
// ---------------------------------------------------------------------------

void RUVE_RETIMING::init_algo(int& np, e_ALGO_BOOL& icp_at_end, double& fom, e_ALGO_BOOL& restore_netlist) {
    // fini_algo reads this flag to decide whether the closing timing analysis and incremental
    // placement still have to run.
    m_no_change_yet = true;
    fill_common_key_defaults(np, icp_at_end, fom, restore_netlist);
    // -1 means that the defaults left the choice open. An early run then gets 0 and any other run
    // 1, also when there is no expert to ask.
    if (icp_at_end == -1) {
        RUVE_EXPERT* expert = m_api ? m_api->get_fsyn_expert() : nullptr;
        icp_at_end = expert && expert->is_fsyn_running_early_fsyn() ? 0 : 1;
    }

    // In these cases no bound is taken from timing. The 0 is still used by find_dynamic_srt, which
    // adds its margin to it.
    if (family_of(m_api) == 27 || m_skew_mode || m_no_lb)
        m_lb_fom = 0;
    else
        m_lb_fom = RUVE_CHECK(m_timing) ? m_timing->get_retiming_lb_fom() : 0;
    RUVE_DEBUG.msg(1, "** Retiming LB FOM = %d", m_lb_fom);

    // Drops the demultiplexed nodes remembered from before this run.
    RUVE_REMUX::clear_demuxed_nodes();
    // is_retiming_dont_touch depends on this search, so it has to come before any register is
    // tested for moving.
    m_clock_crossings.find(m_netlist);
    // Output terms made from now on carry the new-output mark.
    CDB_ATOM_OTERM::set_run_active(true);
}

// Even passes move registers backwards and odd passes forwards, so pass 0 starts backwards.
void RUVE_RETIMING::set_pass_direction(int pass) { m_retime_backwards = pass % 2 == 0; }

// Scores the netlist as the figure of merit plus m_trade times an average over the input terms.
// Each term with slack ratio r adds 1 - (1 - r)^8, which is 0 at r = 0, about 0.996 at r = 0.5 and
// 1 at r = 1. Ratios close to 0 therefore pull the average down far more than middling ones.
double RUVE_RETIMING::evaluate_netlist() {
    if (!RUVE_CHECK(m_timing) || !RUVE_CHECK(m_netlist)) return 0.0;
    double sum = 0.0;
    // Starting at 1 keeps the final division defined when the netlist has no input terms. The
    // divisor is thus the number of terms plus one.
    long long count = 1;
    // Nothing changes the flows or the timing mode during the walk, which
    // asks about every input term once: the index reads them all first.
    RUVE_TIMING::SLACK_RATIO_READER ratios(m_timing);
    ratios.prepare_reading_every_term(m_netlist);
    // The answers are taken from the index a batch of terms at a time, the
    // reads of a batch in flight together, and the terms themselves are not
    // visited (a term the index does not answer at once is asked as usual).
    // Each batch is summed in walk order, as term by term.
    constexpr size_t BATCH = 256;
    TDC_TERM_READ terms[BATCH];
    double answers[BATCH];
    size_t batched = 0;
    auto sum_batch = [&]() {
        ratios.peek(terms, batched, answers);
        int from_index = 0;
        for (size_t i = 0; i < batched; ++i) {
            double ratio = answers[i];
            // NaN marks a term that the index could not answer. It is asked for singly and left
            // out of the index count.
            if (std::isnan(ratio))
                ratio = ratios.get(const_cast<CDB_ATOM_ITERM*>(terms[i].iterm));
            else
                ++from_index;
            const double complement = 1.0 - ratio;
            // Three squarings give the eighth power: a complement of 0.5 becomes 0.25, then
            // 0.0625, then 0.00390625.
            const double c2 = complement * complement;
            const double c4 = c2 * c2;
            sum += 1.0 - c4 * c4;
            ++count;
        }
        ratios.count_index_reads(from_index);
        batched = 0;
    };
    for (CDB_ATOM_NODE* node : *m_netlist) {
        const CDB_ITERM_TABLE& inputs = node->get_input_terms();
        for (size_t pos = 0; pos < inputs.size(); ++pos) {
            if (!inputs[pos]) continue;
            // The node id and the pin position travel with the term, so the reader does not have
            // to visit the term to find them. The batch is emptied as soon as it is full, which
            // keeps the index inside the arrays.
            terms[batched++] = TDC_TERM_READ{inputs[pos], node->get_id(), static_cast<int>(pos)};
            if (batched == BATCH) sum_batch();
        }
    }
    // Adds the terms left over from the last full batch, up to 255 of them, which would otherwise
    // be missing from the sum.
    sum_batch();
    return static_cast<double>(m_timing->get_figure_of_merit(false)) + m_trade * sum / static_cast<double>(count);
}

// Tells whether the current figure of merit is within m_close_margin of the bound from init_algo,
// so init_algo must have run first. The answer is false whenever the test does not apply: while
// STA runs, with NO_LB set, for family 27 or without a timing object.
bool RUVE_RETIMING::is_current_fom_close_to_optimal() {
    TDC_ACCESSORIES* accessories = tdc_get_accessories();
    if (accessories && accessories->is_sta_running()) {
        RUVE_DEBUG.msg(2, "LB TEST: DISABLED, STA is running");
        return false;
    }
    if (m_no_lb) {
        RUVE_DEBUG.msg(2, "LB TEST: DISABLED");
        return false;
    }
    if (family_of(m_api) != 27 && RUVE_CHECK(m_timing)) {
        // With a bound of -500 and a margin of 50 the limit is -550: a figure of merit of -540
        // counts as close, while -550 and -560 do not. The cast comes before the subtraction, so
        // it is done in the wider type.
        const long long bound = static_cast<long long>(m_lb_fom) - m_close_margin;
        if (bound < m_timing->get_figure_of_merit(true)) {
            RUVE_DEBUG.msg(2, "LB TEST: FOM close to optimal = %s", "TRUE");
            return true;
        }
    }
    RUVE_DEBUG.msg(2, "LB TEST: FOM close to optimal = %s", "FALSE");
    return false;
}

void RUVE_RETIMING::fini_algo() {
    if (cfg_is_on("fsyn_dump_node_tracking")) {
        const std::string file_name = ruve_working_file_name(RUVE_WF_NODE_TRACKING, {std::to_string(m_algo_id)});
        RUVE_DEBUG.msg(2, "Dumping NODE TRACK info to file < %s >", file_name.c_str());
        // Asked of the API each time: a restored state replaces the tracker.
        RUVE_NT* tracker = m_api ? m_api->m_fsyn_nt : nullptr;
        if (!tracker) {
            RUVE_INTERNAL_ERROR("m_fsyn_nt");
        } else {
            // Opened and closed again only to learn whether the file can be written. The tracker
            // opens it by name itself, and a failed probe skips the dump.
            std::FILE* probe = RUVE_OPEN_OUTPUT_FILE(file_name.c_str(), false, "fp");
            if (probe) {
                std::fclose(probe);
                tracker->dump_ops_and_nodes(file_name);
            }
        }
    }
    // The flag is still set when nothing has cleared it since init_algo, so timing and placement
    // are brought up to date here once. It is cleared even if that step fails, after the failure
    // has been reported.
    if (m_no_change_yet) {
        const bool icp_ok =
            m_api && m_api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(
                         false, false, 1.0f, false, true, false);
        if (!icp_ok) RUVE_INTERNAL_ERROR("icp_ok");
        m_no_change_yet = false;
    }
    // Output terms made after this point no longer carry the new-output mark.
    CDB_ATOM_OTERM::set_run_active(false);
}

// Returns the largest slack ratio below 1.0 among the connections whose slack is under the bound
// plus 100. With ratios of 0.05, 0.30 and 1.0 on such connections the result is 0.30. It never
// falls below 0.01, which is also the answer when no connection qualifies.
double RUVE_RETIMING::find_dynamic_srt() {
    double result = 0.01;
    if (!RUVE_CHECK(m_timing) || !RUVE_CHECK(m_netlist)) return result;
    const long long bound = static_cast<long long>(m_lb_fom) + 100;
    for (CDB_ATOM_NODE* node : *m_netlist) {
        for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
            // Open and tied pins have no source and so no connection to measure.
            if (!iterm || !iterm->get_source()) continue;
            // The slack test comes first, so the ratio is asked for only on connections under the
            // bound.
            if (m_timing->get_slack_of_connection(iterm) >= bound) continue;
            const double ratio = m_timing->get_slack_ratio_of_connection(iterm);
            if (ratio < 1.0 && ratio > result) result = ratio;
        }
    }
    return result;
}

// Ages are kept by node id, not in the node. A null node is reported and nothing is stored.
void RUVE_RETIMING::set_register_age(CDB_ATOM_NODE* node, int age) {
    if (!RUVE_CHECK(node)) return;
    m_register_ages[node->get_id()] = age;
}

// A null node is reported and reads as age 0.
int RUVE_RETIMING::get_register_age(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return 0;
    return m_register_ages[node->get_id()];
}

// ---------------------------------------------------------------------------
// Registers and compatibility
// ---------------------------------------------------------------------------

namespace {

// Every field of a signal from a connected input term.
RETIME_REG_SIGNAL signal_from_iterm(RUVE_API* api, CDB_ATOM_ITERM* iterm) {
    RETIME_REG_SIGNAL signal;
    signal.source = iterm->get_source();
    signal.is_gnd = iterm->is_gnd();
    signal.is_vcc = iterm->is_vcc();
    signal.global_type = iterm->get_global_type();
    signal.inverted = iterm->is_inverted();
    // The four delay chain fields all describe the pad-to-core chain. They are carried along with
    // the signal but play no part in reg_compatible_signal.
    signal.connected_to_delay_chain = iterm->is_connected_to_delay_chain(DB_PAD_TO_CORE);
    signal.use_delay_chain = iterm->use_delay_chain(DB_PAD_TO_CORE);
    signal.has_user_delay_chain = iterm->has_user_delay_chain(DB_PAD_TO_CORE);
    signal.delay_chain_index = iterm->get_delay_chain_index(DB_PAD_TO_CORE);
    // Without an API the boundary port is -1, so such signals still compare equal on this field.
    signal.boundary_port_id = api ? api->get_boundary_port_id(iterm) : -1;
    return signal;
}

// The signal at the node's `port` (none when the port is open), for a node
// that holds a register or is a RAM (`register_or_ram`; reported when not).
RETIME_REG_SIGNAL register_signal(RUVE_API* api, CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port, bool register_or_ram) {
    // The report does not end the call: the port is still read, and the caller gets whatever
    // signal is there.
    if (!register_or_ram) RUVE_INTERNAL_ERROR("node->is_ram() || m_net_util->is_register_present(node)");
    CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port, 0);
    if (!iterm || !iterm->is_connected()) return RETIME_REG_SIGNAL();
    return signal_from_iterm(api, iterm);
}

// Sets `signal` (left as made, empty, when the port is open) to the signal at
// the node's `port`, as register_signal gives it for a register or a RAM.
// Most control ports of a register are open: they cost one load here.
inline void fill_register_signal(RUVE_API* api, const CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port,
                                 RETIME_REG_SIGNAL* signal) {
    CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port, 0);
    if (iterm && iterm->is_connected()) *signal = signal_from_iterm(api, iterm);
}

}  // namespace

RETIME_REG_SIGNAL RUVE_RETIMING::get_reg_signal_at_node(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return RETIME_REG_SIGNAL();
    }
    return register_signal(m_api, node, port,
                           node->is_ram() || (m_net_util && m_net_util->is_register_present(node)));
}

// This overload reads a single MAC input pin. An open pin gives an empty signal before the node is
// looked at, and a node of another kind is reported but its signal is still returned.
RETIME_REG_SIGNAL RUVE_RETIMING::get_reg_signal_at_node(CDB_ATOM_ITERM* iterm) {
    if (!iterm || !iterm->is_connected()) return RETIME_REG_SIGNAL();
    CDB_ATOM_NODE* node = iterm->get_my_node();
    if (!node || !(node->is_mac_mult() || node->is_mac_out()))
        RUVE_INTERNAL_ERROR("iterm->get_my_node()->is_mac_mult() || iterm->get_my_node()->is_mac_out()");
    return signal_from_iterm(m_api, iterm);
}

// Collects what reg_compatible needs to know about a register: its control signals, clear
// polarity, output term and region. Open ports leave their signal empty. A null node is reported
// and gives an empty description.
RETIME_REG RUVE_RETIMING::get_reg_at_node(CDB_ATOM_NODE* node) {
    RETIME_REG reg;
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return reg;
    }
    // The register test is asked once: get_reg_signal_at_node would ask it
    // again for each signal (and report the same failure each time).
    const bool present = m_net_util && m_net_util->is_register_present(node);
    if (!present) RUVE_INTERNAL_ERROR("m_net_util->is_register_present(node)");
    if (present || node->is_ram()) {
        fill_register_signal(m_api, node, DB_CLEAR, &reg.clear);
        fill_register_signal(m_api, node, DB_SYNCH_CLEAR, &reg.synch_clear);
        fill_register_signal(m_api, node, DB_SYNCH_LOAD, &reg.synch_load);
        fill_register_signal(m_api, node, DB_CLOCK, &reg.clock);
        fill_register_signal(m_api, node, DB_CLOCK_ENABLE, &reg.clock_enable);
    } else {
        // Each signal reports the node that is neither.
        auto signal = [&](DB_INPUT_PORT_TYPE port) { return register_signal(m_api, node, port, false); };
        reg.clear = signal(DB_CLEAR);
        reg.synch_clear = signal(DB_SYNCH_CLEAR);
        reg.synch_load = signal(DB_SYNCH_LOAD);
        reg.clock = signal(DB_CLOCK);
        reg.clock_enable = signal(DB_CLOCK_ENABLE);
    }
    // The clear counts as active low unless the node is recorded in m_inverted_nodes.
    // reg_compatible_clear and the ordering of RETIME_ITERM both look at this field.
    reg.clear_low = !m_inverted_nodes.contains(node);
    reg.regout = node->get_output_term_by_type(DB_REG_OUT, 0);
    // A node without a register output gets a null name, and reg_compatible then has no output
    // constraint to compare.
    reg.regout_name = reg.regout ? reg.regout->get_instance_name() : nullptr;
    RUVE_ENV* env = m_api ? m_api->get_ruve_env() : nullptr;
    // -1 stands for no region when there is no environment to ask.
    reg.region = env ? env->get_node_corralite_region(node) : -1;
    return reg;
}

// Source, constants, global type, inversion and boundary port must all agree. Two signals from one
// driver still clash when just one of them is inverted, while a difference in the delay chain
// fields alone is ignored.
bool RUVE_RETIMING::reg_compatible_signal(const RETIME_REG_SIGNAL& a, const RETIME_REG_SIGNAL& b) {
    return a.source == b.source && a.is_gnd == b.is_gnd && a.is_vcc == b.is_vcc && a.global_type == b.global_type &&
           a.inverted == b.inverted && a.boundary_port_id == b.boundary_port_id;
}

// A cheap early test that compares drivers only and builds no description of reg_node. True means
// that reg_compatible would fail on the same port; false proves nothing, since inversion, global
// type and the other fields are not looked at. Synchronous load is left out because reg_compatible
// compares it only in some cases. reg_node must not be null.
bool RUVE_RETIMING::control_drivers_differ(const RETIME_REG& reg, const CDB_ATOM_NODE* reg_node) const {
    // A signal's driver as get_reg_at_node reads it: none for an open port.
    auto driver = [reg_node](DB_INPUT_PORT_TYPE port) -> const CDB_ATOM_OTERM* {
        const CDB_ATOM_ITERM* iterm = reg_node->get_input_term_by_type(port, 0);
        return iterm && iterm->is_connected() ? iterm->get_source() : nullptr;
    };
    // The clock first: registers of other clock domains are the common case.
    return driver(DB_CLOCK) != reg.clock.source || driver(DB_CLOCK_ENABLE) != reg.clock_enable.source ||
           driver(DB_CLEAR) != reg.clear.source || driver(DB_SYNCH_CLEAR) != reg.synch_clear.source;
}

bool RUVE_RETIMING::is_retiming_dont_touch(CDB_ATOM_OTERM* oterm) {
    if (m_api->is_oterm_dont_touch(oterm, RETIMING_MOD_OP)) return true;
    // A register output is also held in place when its node lies at a clock crossing, as found by
    // init_algo.
    return oterm && oterm->is_used_as(DB_REG_OUT) && m_clock_crossings.is_at_crossing(oterm->get_my_node());
}

// Returns a reference, so that a caller can read the parent or set it. Asking about an unknown
// term adds it with a null parent, and an existing parent is left as it is.
CDB_ATOM_OTERM*& RUVE_RETIMING::parent_entry(CDB_ATOM_OTERM* oterm) {
    return m_regout_parent.emplace(oterm, nullptr).first->second;
}

// Two registers can be combined only if clear, synchronous clear, clock and clock enable all match
// and the timing constraints on their outputs can be merged. Clear polarity is not compared here;
// reg_compatible_clear adds that.
bool RUVE_RETIMING::reg_compatible(const RETIME_REG& a, const RETIME_REG& b) {
    if (!reg_compatible_signal(a.clear, b.clear) || !reg_compatible_signal(a.synch_clear, b.synch_clear) ||
        !reg_compatible_signal(a.clock, b.clock) || !reg_compatible_signal(a.clock_enable, b.clock_enable))
        return false;
    // Synchronous load matters only when its push is on and both registers have a driven load. If
    // one of them has none, the difference is accepted.
    if (m_sload_push && a.synch_load.source && b.synch_load.source &&
        !reg_compatible_signal(a.synch_load, b.synch_load))
        return false;
    // An output made during the run is judged by the constraints of its parent: a new term made
    // from q is compared as q. When either side has no output, or no parent recorded, there is no
    // constraint to clash and the registers are compatible.
    CDB_ATOM_OTERM* oterm_a = ruve_retiming_is_new_oterm(a.regout) ? parent_entry(a.regout) : a.regout;
    CDB_ATOM_OTERM* oterm_b = ruve_retiming_is_new_oterm(b.regout) ? parent_entry(b.regout) : b.regout;
    if (!oterm_a || !oterm_b) return true;
    // Only the answer 2 lets the constraints merge; any other answer, or a missing API, keeps the
    // registers apart.
    return m_api && m_api->all_oterm_timing_constraints_can_be_merged(oterm_a, oterm_b) == 2;
}

bool RUVE_RETIMING::reg_compatible_clear(const RETIME_REG& a, const RETIME_REG& b) {
    return reg_compatible(a, b) && a.clear_low == b.clear_low;
}

namespace {

// The control inputs tested by illegal_secondary_signal_configuration. Synchronous load is not
// among them.
const DB_INPUT_PORT_TYPE SECONDARY_PORTS[] = {DB_CLOCK, DB_CLOCK_ENABLE, DB_CLEAR, DB_SYNCH_CLEAR};

// The node driving the node's input of `port` (index 0), or null.
const CDB_ATOM_NODE* driver_of(const CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    const CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port, 0);
    const CDB_ATOM_OTERM* source = iterm ? iterm->get_source() : nullptr;
    return source ? source->get_my_node() : nullptr;
}

}  // namespace

// True when one of the two cells drives a clock, clock enable, clear or synchronous clear of the
// other. If node's output is the clock enable of src_node, for example, the pair is illegal. Cells
// that are not both logic cells are never refused, and a null argument is reported and gives
// false.
bool RUVE_RETIMING::illegal_secondary_signal_configuration(CDB_ATOM_NODE* node, CDB_ATOM_NODE* src_node) {
    // Both checks run before either result is used, so two null arguments give two reports.
    const bool node_ok = RUVE_CHECK(node);
    const bool src_ok = RUVE_CHECK(src_node);
    if (!node_ok || !src_ok || !RUVE_CHECK(m_net_util)) return false;
    if (!m_net_util->is_lcell(node) || !m_net_util->is_lcell(src_node)) return false;
    bool illegal = false;
    // A cell without a LUT (a register cell) is on no carry chain.
    if (m_net_util->is_lut(node) && m_net_util->is_lcell_part_of_a_carry_chain(node)) {
        CDB_ATOM_NODE* head = node;
        // Walks back to the first cell of the chain. The test against node ends the walk if the
        // chain closes on itself.
        for (CDB_ATOM_NODE* prev = m_net_util->prev_node_in_chain(head); prev && prev != node;
             prev = m_net_util->prev_node_in_chain(prev))
            head = prev;
        // A chain is tested as a whole: src_node is illegal if any member drives one of its
        // control inputs, even when node itself does not.
        for (CDB_ATOM_NODE* member = head; member; member = m_net_util->next_node_in_chain(member)) {
            for (DB_INPUT_PORT_TYPE port : SECONDARY_PORTS)
                if (driver_of(src_node, port) == member || driver_of(node, port) == src_node) illegal = true;
            // Ends the walk on a closed chain, which has no null at its end.
            if (m_net_util->next_node_in_chain(member) == head) break;
        }
    } else {
        // Outside a chain only the two cells themselves are compared, in both directions.
        for (DB_INPUT_PORT_TYPE port : SECONDARY_PORTS)
            if (driver_of(src_node, port) == node || driver_of(node, port) == src_node) illegal = true;
    }
    return illegal;
}
