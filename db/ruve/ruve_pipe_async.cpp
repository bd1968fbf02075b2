/*
 * Shortens the long nets that drive asynchronous inputs, such as clears, by putting registers
 * between a synchronization register and its destinations. The work is split over two flows that
 * share two process-wide containers: the early flow's pass scans the netlist and keeps critical,
 * pipelineable drivers in async_sources, and the late flow's do_iter takes them out again, worst
 * slack first. For one signal, do_pipelining finds the source register, works out how far one
 * register can reach, removes a clock buffer in between, builds a tree of registers over the
 * placed destinations, and then a chain from the tree back to the source. The tree grows from the
 * destinations towards the source, so the source's current fanouts are the input of the next
 * stage. Report entries gather on the way and become a table in fini_algo, provided the result was
 * not undone.
 */
#include "db/ruve/ruve_pipe_async.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_parameter_keys.h"
#include "db/ruve/ruve_msgs.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_timing.h"
#include "db/ruve/ruve_working_files.h"
#include "suite/cdb/cdb_netlist.h"
#include "suite/cfg/cfg.h"
#include "suite/cmp/cmp.h"
#include "suite/dev/dev.h"
#include "suite/hdb/hdb.h"
#include "suite/mem/mem.h"
#include "suite/rdb/rdb.h"

// Lives outside the algorithm object because the early flow's object fills it and the late flow's
// object drains it. Entries hold atom ids and ports, not pointers, so do_iter resolves them again
// and drops those that no longer lead to an output.
std::set<PIPE_ASYNC_OTERM> async_sources;
// Appended to by the scan (0 stages, with a note saying why a signal was refused) and by
// do_pipelining (stages and registers, empty note). It too outlives the object, until
// clear_report_entries empties it.
std::list<PIPE_ASYNC_REPORT_ENTRY> async_signal_report_entries;

namespace {

// Port types the scan and the edits name.
constexpr DB_INPUT_PORT_TYPE PORT_ASYNCH_DATA = DB_INPUT_PORT_TYPE(0);
// Scanned as a destination in its own right for family 51 alone. It is not in the list of
// asynchronous port types, so as a fanout it passes through its own test in
// are_all_fanouts_asynchronous.
constexpr DB_INPUT_PORT_TYPE PORT_ASYNCH_LOAD = DB_INPUT_PORT_TYPE(1);
constexpr DB_INPUT_PORT_TYPE PORT_CLEAR = DB_INPUT_PORT_TYPE(5);
constexpr DB_INPUT_PORT_TYPE PORT_CLOCK = DB_INPUT_PORT_TYPE(6);
constexpr DB_INPUT_PORT_TYPE PORT_ENABLE = DB_INPUT_PORT_TYPE(7);
constexpr DB_INPUT_PORT_TYPE PORT_OBUF_IN = DB_INPUT_PORT_TYPE(8);
constexpr DB_INPUT_PORT_TYPE PORT_DATA_A = DB_INPUT_PORT_TYPE(11);
// The register data input of the supported families other than 51, which uses PORT_DATA_A; see
// init_reg_data_in_port.
constexpr DB_INPUT_PORT_TYPE PORT_REG_DATA = DB_INPUT_PORT_TYPE(18);
constexpr DB_INPUT_PORT_TYPE PORT_CLKBUF_IN = DB_INPUT_PORT_TYPE(68);
constexpr DB_OUTPUT_PORT_TYPE PORT_REG_OUT = DB_OUTPUT_PORT_TYPE(9);
// Stands for "no particular port": the current source port before a choice is made, and the port
// given in lookups that go by atom id.
constexpr DB_OUTPUT_PORT_TYPE PORT_NONE = DB_OUTPUT_PORT_TYPE(6155);
// The global type the synchronization register's clock input must have for its output to be
// pipelined.
constexpr int GLOBAL_SIGNAL = 4;
constexpr e_AMM_ATOM_MOD_OPS MOD_PIPELINE = 13;

// The same codes appear in the switch of create_pipeline_register. A family added here alone would
// pass the scan and then get an internal error and no register when its signals are pipelined.
bool is_supported_family_code(int family) {
    switch (family) {
        case 6: case 12: case 13: case 27: case 38: case 39: case 43: case 45: case 46: case 51: return true;
        default: return false;
    }
}

// Attaches a child message; the parent owns it from then on.
void attach(MSG_BASE* parent, MSG_BASE* child) {
    // With no parent the child is neither attached nor freed, so it stays with the caller.
    if (!parent || !child) return;
    mem_track_release(child);
    parent->add_child(child);
}

// The message is gone on return, so the caller must drop its own pointer: fini_algo sets it to
// null and post_pending_warnings clears its list.
void post_and_free(MSG_BASE* message) {
    if (!message) return;
    message->post();
    mem_delete_wrapper(message);
}

// The per-instance integer assignment, read as a decimal integer; false when absent.
bool read_int_assignment(HDB_INSTANCE_NAME* name, int acf, long* value) {
    // A null name counts as an absent assignment, and *value is then left as the caller set it.
    HDB_INT_OPTION* option = name ? HDB_INT_OPTION::get_int_option(name, acf) : nullptr;
    if (!option) return false;
    *value = std::strtol(option->get_value_str_for_internal_read().c_str(), nullptr, 10);
    // True means present, not well formed: text without leading digits reads as 0. The two readers
    // of ACF_SETTING_703 treat 0 differently: the scan takes it as "pipeline this signal" (>= 0),
    // while init_pass_parameters ignores it as a reach (> 0).
    return true;
}

std::string hpath(HDB_INSTANCE_NAME* name) { return name ? name->get_hpath_to_root() : std::string(); }

}  // namespace

// ---------------------------------------------------------------------------
// Construction and the algorithm hooks
// ---------------------------------------------------------------------------

RUVE_PIPE_ASYNC::RUVE_PIPE_ASYNC(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_ALGORITHM_BASE(api, parameters),
      m_net_util(nullptr),
      m_nx(0),
      m_ny(0),
      m_is_family_supported(false),
      m_state(3),
      m_pipeline_register_reach(0),
      m_global_demotion(false),
      m_slack_threshold(250),
      m_reg_data_in_port(PORT_REG_DATA),
      m_curr_source_id(-1),
      m_curr_source_port(PORT_NONE),
      m_pipe_stage(0),
      m_total_registers(0),
      m_msg_i_late_fsyn_info(nullptr),
      m_msg_i_late_fsyn_current_signal(nullptr) {
    RUVE_DEBUG.msg(100, "RUVE_PIPE_ASYNC Created.");
    m_net_util = m_api ? m_api->get_fsyn_net_util() : nullptr;
    RUVE_CHECK(m_net_util);
    // The family's data input for the registers (init_algo sets it again).
    if (m_api && m_api->get_base_family_code() == 51) m_reg_data_in_port = PORT_DATA_A;
    // Only a late-flow object gets a current source, chip dimensions, a board and the info
    // message. In the early flow m_nx and m_ny stay 0 and m_curr_async_source stays null, which
    // the scan does not need.
    if (is_late_flow_running()) {
        m_curr_async_source.reset(new ASYNC_SOURCE());
        RUVE_CHIP_MAP* chip_map = m_api->get_fsyn_chip_map();
        if (RUVE_CHECK(chip_map)) {
            m_nx = chip_map->get_width();
            m_ny = chip_map->get_height();
        }
        // One flat entry per chip location, indexed by board_entry as x * m_ny + y. A 40 by 30
        // chip gives 1200 entries, and a negative dimension counts as 0. The vector keeps this
        // size from here on, so pointers to its entries stay good while a stage is built.
        m_placement_board.assign(size_t(std::max(m_nx, 0)) * size_t(std::max(m_ny, 0)), PLACEMENT_BOARD_ENTRY());
        // The other families leave the map empty, so add_to_effective_clique_if_necessary returns
        // false for their nodes and the clique steps of the covering do nothing.
        if (m_api->get_base_family_code() == 27) initialize_potential_node_id_to_clique_map();
        // Collects one child message per pipelined signal. fini_algo posts it; if that does not
        // happen, the destructor frees it.
        m_msg_i_late_fsyn_info = MSG_RUVE::I::FSYN_LATE_FSYN_ASYNC_PIPELINING_INFO();
        RUVE_CHECK(m_msg_i_late_fsyn_info);
    }
    m_behavior.timing_mode = 0;
}

RUVE_PIPE_ASYNC::~RUVE_PIPE_ASYNC() {
    // Holds just the warnings that were queued and not posted, since post_pending_warnings empties
    // the list after freeing its messages. Without that clear they would be freed twice.
    for (MSG_W* warning : m_pending_warnings) mem_delete_wrapper(warning);
    mem_delete_wrapper(m_msg_i_late_fsyn_info);
    RUVE_DEBUG.msg(100, "RUVE_PIPE_ASYNC Destroyed");
}

// Destroying an algorithm object leaves both containers filled, so state from one netlist has to
// be dropped through this call before another is worked on.
void RUVE_PIPE_ASYNC::clear_process_state() {
    async_sources.clear();
    clear_report_entries();
}

// Leaves async_sources alone, so undoing a result does not touch signals still waiting there.
void RUVE_PIPE_ASYNC::clear_report_entries() { async_signal_report_entries.clear(); }

// A missing API or expert counts as "not running". do_iter returns at once in that case, and the
// constructor skips the late-flow setup.
bool RUVE_PIPE_ASYNC::is_late_flow_running() const {
    return m_api && m_api->get_fsyn_expert() && m_api->get_fsyn_expert()->is_fsyn_running(LATE_FSYN_FLOW);
}

bool RUVE_PIPE_ASYNC::is_early_flow_running() const {
    return m_api && m_api->get_fsyn_expert() && m_api->get_fsyn_expert()->is_fsyn_running_early_fsyn();
}

// Runs before the first pass. It reads the slack threshold and fills the family-dependent port
// settings that the scan and the register builders rely on.
void RUVE_PIPE_ASYNC::init_algo(int& np, e_ALGO_BOOL& icp_at_end, double& fom, e_ALGO_BOOL& restore_netlist) {
    fill_common_key_defaults(np, icp_at_end, fom, restore_netlist);
    // Replaces the constructor's 250. The test in the scan is "worst slack above the threshold",
    // so with 250 a signal at 300 is left out and one at exactly 250 still counts as critical.
    m_slack_threshold = cfg_get_int_value("fsyn_pipe_async_slack_threshold");
    m_is_family_supported = m_api && is_supported_family_code(m_api->get_base_family_code());
    if (!m_is_family_supported) RUVE_DEBUG.msg(1, "Asynchronous Pipelining unsupported for this family!");
    // For an unsupported family this call and the next report an internal error and return. The
    // list of asynchronous ports is then empty, and do_iter stops at m_is_family_supported.
    init_asynchronous_port_types();
    init_reg_data_in_port();
    if (!is_early_flow_running() && !is_late_flow_running())
        RUVE_INTERNAL_ERROR("m_fsyn_api->get_fsyn_expert()->is_fsyn_running( LATE_FSYN_FLOW )");
    np = 1;  // one pass whatever NP says
}

// The early flow does its whole work here: state 0 then makes do_iter return 0. In the late flow
// state 1 lets do_iter run on the set the early flow left behind, which is why the set is cleared
// in the early branch alone.
void RUVE_PIPE_ASYNC::init_pass(int, int&, int&) {
    if (is_early_flow_running()) {
        async_sources.clear();
        find_asynchronous_signals();
        m_state = 0;
    } else {
        m_state = 1;
    }
}

// The report says what the netlist holds: a run whose pipelining was undone
// (no room for its registers, or no better) reports nothing, and its
// entries name registers that are gone.
void RUVE_PIPE_ASYNC::result_undone() {
    if (!m_pipelined) return;
    // fini_algo writes the table only while this flag is set, so an undo has to arrive before
    // fini_algo to suppress it.
    m_pipelined = false;
    clear_report_entries();
}

// The flag is reset after the table is written, so a second call writes no second table. The info
// message exists in late-flow objects only and is set to null once posted, which keeps the
// destructor from freeing it again.
void RUVE_PIPE_ASYNC::fini_algo() {
    if (m_pipelined) write_report();
    m_pipelined = false;
    if (!m_msg_i_late_fsyn_info) return;
    post_and_free(m_msg_i_late_fsyn_info);
    m_msg_i_late_fsyn_info = nullptr;
}

void RUVE_PIPE_ASYNC::init_asynchronous_port_types() {
    // Cleared first, so that a repeated init_algo does not add the ports twice.
    m_async_port_types.clear();
    if (!m_api || !is_supported_family_code(m_api->get_base_family_code())) {
        RUVE_INTERNAL_ERROR("init_asynchronous_port_types() unsupported for this family!");
        return;
    }
    // 5 is PORT_CLEAR. PORT_ASYNCH_LOAD (1) is left out on purpose of this list's users: a load
    // input counts as asynchronous only when its data is constant, which
    // are_all_fanouts_asynchronous tests itself.
    for (int port : {5, 70, 396, 397, 398, 399, 36, 37}) m_async_port_types.push_back(DB_INPUT_PORT_TYPE(port));
}

void RUVE_PIPE_ASYNC::init_reg_data_in_port() {
    if (!m_api || !is_supported_family_code(m_api->get_base_family_code())) {
        RUVE_INTERNAL_ERROR("init_reg_data_in_port() unsupported for this family!");
        return;
    }
    // In family 51 a register's data enters through the cell's LUT, so the driver goes to data
    // input A, and create_pipeline_register_ksm sets a mask that passes that input on.
    m_reg_data_in_port = m_api->get_base_family_code() == 51 ? PORT_DATA_A : PORT_REG_DATA;
}

// Depends on init_asynchronous_port_types having run: with an empty list no port counts as
// asynchronous.
bool RUVE_PIPE_ASYNC::is_port_type_asynchronous(DB_INPUT_PORT_TYPE port) const {
    return std::find(m_async_port_types.begin(), m_async_port_types.end(), port) != m_async_port_types.end();
}

// True for a logic cell that holds a register, also when it holds a LUT beside it. Callers that
// need the registered output therefore test the output's usage (PORT_REG_OUT) as well.
bool RUVE_PIPE_ASYNC::is_ff_node(CDB_ATOM_NODE* node) const {
    return node && m_net_util && m_net_util->is_lcell(node) && m_net_util->is_register_present(node);
}

// ---------------------------------------------------------------------------
// The kept set and its query
// ---------------------------------------------------------------------------

bool RUVE_PIPE_ASYNC::static_is_critical_asynchronous_source(CDB_ATOM_OTERM* src_oterm) {
    // Answers from the set as it stands now: true between the early scan and the moment do_iter
    // takes the signal out, false for a null output.
    if (!RUVE_CHECK(src_oterm)) return false;
    CDB_ATOM_NODE* node = src_oterm->get_my_node();
    if (!node || async_sources.count(PIPE_ASYNC_OTERM{node->get_id(), PORT_NONE}) == 0) return false;
    const std::string text = hpath(src_oterm->get_instance_name());
    RUVE_DEBUG.msg(100, "static_is_critical_asynchronous_source(): returning true to {%s}", text.c_str());
    return true;
}

// ---------------------------------------------------------------------------
// Evaluation
// ---------------------------------------------------------------------------

void RUVE_PIPE_ASYNC::find_asynchronous_signals() {
    const int family = m_api ? m_api->get_base_family_code() : 0;
    if (!is_supported_family_code(family)) {
        RUVE_INTERNAL_ERROR("find_asynchronous_signals() unsupported for this family!");
        return;
    }
    // Both scans add to the same async_sources, but each judges its drivers afresh with its own
    // set of seen ones.
    find_asynchronous_signals(PORT_CLEAR);
    if (family == 51) find_asynchronous_signals(PORT_ASYNCH_LOAD);
}

// Walks from the destinations to the drivers: each candidate cell with a connected `port` input
// leads to one driver, which is judged at its first appearance. The tests run in a fixed order:
// forced by the user or critical by slack, then pipelineable in structure, then free of a location
// constraint. The first that fails decides the note in the report.
void RUVE_PIPE_ASYNC::find_asynchronous_signals(DB_INPUT_PORT_TYPE port) {
    if (!RUVE_CHECK(m_netlist) || !RUVE_CHECK(m_net_util)) return;
    const int family = m_api->get_base_family_code();
    std::set<PIPE_ASYNC_OTERM> seen;
    MSG_I* parent = MSG_RUVE::I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_INFO();
    if (!RUVE_CHECK(parent)) return;
    RUVE_TIMING* timing = m_api->get_fsyn_timing();
    (void)timing;

    // The netlist may not change during the scan; take the node order once.
    std::vector<CDB_ATOM_NODE*> nodes;
    for (CDB_ATOM_NODE* node : *m_netlist) nodes.push_back(node);

    for (CDB_ATOM_NODE* node : nodes) {
        if (!node) continue;
        // Outside family 51 the multiplier and output blocks of the MACs also have inputs worth
        // following, not just registers.
        const bool candidate = is_ff_node(node) || (family != 51 && (node->is_mac_mult() || node->is_mac_out()));
        if (!candidate) continue;
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port, 0);
        // An input without a driver has no net to pipeline.
        if (!iterm || !iterm->is_connected() || !iterm->get_source()) continue;
        CDB_ATOM_OTERM* src = iterm->get_source();
        CDB_ATOM_NODE* src_node = src->get_my_node();
        if (!RUVE_CHECK(src_node)) continue;
        // Built from ids rather than pointers because it goes into async_sources and is read again
        // in the late flow.
        const PIPE_ASYNC_OTERM key{src_node->get_id(), src->get_any_usage_as()};

        // The constraint looked for is on the destination cell, not on the driver. One constrained
        // destination is enough to rule out the whole signal.
        bool constrained = false;
        if (family != 27) {
            const bool asks = family == 51 ? node->is_lcell() : (node->is_lcell_comb() || m_net_util->is_ff(node));
            RUVE_ENV* env = m_api->get_ruve_env();
            if (asks && env) {
                int x1 = -1, x2 = -1, y1 = -1, y2 = -1;
                // Only whether there is a constraint matters; the four bounds are not used
                // further.
                constrained = env->get_lcell_loc_constraint(node, &x1, &x2, &y1, &y2);
            }
        }
        const std::string src_name = m_net_util->get_name(src);

        // Makes the outcome independent of the node order. Say a register drives a free cell A and
        // a constrained cell B. Met as A, B, the signal is kept at A and taken out here at B. Met
        // as B, A, it is refused at B, and A finds it seen but not kept, so nothing changes and no
        // second entry is made.
        if (seen.count(key)) {
            if (constrained && async_sources.count(key)) {
                async_sources.erase(key);
                RUVE_DEBUG.msg(2,
                               "fsyn_asynchronous_signals(): signal <%s> is being removed from signal set because of "
                               "location constraint",
                               src_name.c_str());
                create_report_entry(src, 0, 0, "Skipping asynchronous signal because of location constraint");
            }
            continue;
        }
        // Marked before the verdict, so a refused driver is not judged and reported again for its
        // next destination.
        seen.insert(key);

        MSG_I* signal_msg = MSG_RUVE::I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_CHECKING_SIGNAL(src_name.c_str());
        attach(parent, signal_msg);
        long forced_value = -1;
        // A value of 0 or more forces the signal past the slack test alone. The structure and
        // location tests below still apply.
        const bool forced = read_int_assignment(src->get_instance_name(), ACF_SETTING_703, &forced_value) &&
                            forced_value >= 0;
        if (forced) {
            RUVE_DEBUG.msg(2, "fsyn_asynchronous_signals(): signal <%s> forced to be pipelined by ACF assignemnt",
                           src_name.c_str());
            attach(signal_msg, MSG_RUVE::I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_USER_REQUESTED());
        }
        // The worst slack over the driver's whole fanout, not just over the destinations this scan
        // looks at.
        const int worst_slack = get_net_slack(src);
        // Skipped for a forced signal and, through the switch, for all signals. A signal that
        // passes is marked critical in the messages; one with too much slack gets its note and is
        // dropped before the costlier walk over its fanouts.
        if (!cfg_is_on("fsyn_pipe_async_skip_timing_checks") && !forced) {
            if (worst_slack > m_slack_threshold) {
                attach(signal_msg, MSG_RUVE::I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_NON_CRITICAL_SIGNAL());
                RUVE_DEBUG.msg(100, "find_asynchronous_signals(): found asynchronous source...but it does not require "
                                    "pipelining");
                RUVE_DEBUG.msg(100, "worst_slack = %d - threshold = %d", worst_slack, m_slack_threshold);
                create_report_entry(src, 0, 0, "Asynchronous signal does not require pipelining");
                continue;
            }
            attach(signal_msg, MSG_RUVE::I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_CRITICAL_SIGNAL());
        }
        // Tested before `constrained`, so a signal that fails both is reported as not
        // pipelineable.
        if (!is_asynchronous_signal_pipelineable(src, signal_msg)) {
            RUVE_DEBUG.msg(100, "find_asynchronous_signals(): found asynchronous source...but it is not pipelineable");
            create_report_entry(src, 0, 0, "Asynchronous signal was not pipelineable");
        } else if (constrained) {
            RUVE_DEBUG.msg(2,
                           "fsyn_asynchronous_signals(): signal <%s> is not being pipelined because of location "
                           "constraint",
                           src_name.c_str());
            create_report_entry(src, 0, 0, "Skipping asynchronous signal because of location constraint");
        } else {
            attach(signal_msg, MSG_RUVE::I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_SIGNAL_WILL_BE_PIPELINED());
            async_sources.insert(key);
        }
    }

    RUVE_DEBUG.msg(1, "Asynchronous Pipelining: found %d asynchronous sources of which %d can be be pipelined",
                   int(seen.size()), int(async_sources.size()));
    attach(parent,
           MSG_RUVE::I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_FOUND_SIGNALS(int(seen.size()), int(async_sources.size())));
    // The parent goes out first with the messages attached to it. The warnings queued while the
    // signals were checked follow as messages of their own.
    post_and_free(parent);
    post_pending_warnings();
}

void RUVE_PIPE_ASYNC::post_pending_warnings() {
    for (MSG_W* warning : m_pending_warnings) post_and_free(warning);
    // The messages were freed in the loop, so the pointers must not stay for the destructor to
    // free.
    m_pending_warnings.clear();
}

// Accepts one shape: a register output whose fanouts are asynchronous, either directly or through
// one clock buffer. The register must be clocked by a global signal and neither output may be
// marked don't touch. `parent` may be null; the reasons are then only traced.
bool RUVE_PIPE_ASYNC::is_asynchronous_signal_pipelineable(CDB_ATOM_OTERM* src, MSG_I* parent) {
    if (!RUVE_CHECK(src)) return false;
    CDB_ATOM_NODE* node = src->get_my_node();
    if (!RUVE_CHECK(node)) return false;
    const char* const refuse = "is_asynchronous_signal_pipelineable(): will not pipeline asynchronous signal.";
    // A buffer is checked on its own output first. Then src and node move back to whatever drives
    // it, and the register test below runs on that. A buffer fed by another buffer, a pin or plain
    // logic ends at "no synchronization register".
    if (node->is_clkbuf()) {
        if (m_api->is_oterm_dont_touch(src, MOD_PIPELINE)) {
            if (parent) attach(parent, MSG_RUVE::I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_DONT_TOUCH());
            RUVE_DEBUG.msg(100, "is_asynchronous_signal_pipelineable(): synchronization register is marked don't touch.");
            RUVE_DEBUG.msg(100, "%s", refuse);
            return false;
        }
        if (!are_all_fanouts_asynchronous(src, parent)) {
            RUVE_DEBUG.msg(100, "is_asynchronous_signal_pipelineable(): buffer doesn't exclusively fanout to ASYNC "
                                "iterms");
            RUVE_DEBUG.msg(100, "%s", refuse);
            return false;
        }
        CDB_ATOM_ITERM* buffer_in = node->get_input_term_by_type(PORT_CLKBUF_IN, 0);
        if (!RUVE_CHECK(buffer_in)) return false;
        src = buffer_in->get_source();
        if (!RUVE_CHECK(src)) return false;
        node = src->get_my_node();
        if (!RUVE_CHECK(node)) return false;
    }
    // The usage test matters for a cell that holds a LUT and a register: its LUT output is not a
    // synchronized signal, even though the cell contains a register.
    if (is_ff_node(node) && src->is_used_as(PORT_REG_OUT)) {
        // The new registers are put on this same clock by connect_pipeline_clock and may end up
        // far apart on the chip, so the clock has to be a global one.
        CDB_ATOM_ITERM* clock = node->get_input_term_by_type(PORT_CLOCK, 0);
        if (!clock || clock->get_global_type() != GLOBAL_SIGNAL) {
            if (parent) attach(parent, MSG_RUVE::I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_NOT_GCLK());
            return false;
        }
        if (m_api->is_oterm_dont_touch(src, MOD_PIPELINE)) {
            if (parent) attach(parent, MSG_RUVE::I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_DONT_TOUCH());
            RUVE_DEBUG.msg(100, "is_asynchronous_signal_pipelineable(): synchronization register is marked don't touch.");
            RUVE_DEBUG.msg(100, "%s", refuse);
            return false;
        }
        // For a signal that came through a buffer this checks the register's other fanouts too;
        // the buffer's own input is accepted there.
        if (are_all_fanouts_asynchronous(src, parent)) return true;
        RUVE_DEBUG.msg(100, "is_asynchronous_signal_pipelineable(): synch register doesn't exclusively fanout to ASYNC "
                            "iterms");
        RUVE_DEBUG.msg(100, "%s", refuse);
        return false;
    }
    if (parent) attach(parent, MSG_RUVE::I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_NO_SYNC_REGISTER());
    RUVE_DEBUG.msg(100, "is_asynchronous_signal_pipelineable(): no synchronization register found.");
    RUVE_DEBUG.msg(100, "%s", refuse);
    return false;
}

// Turns a signal name into a file name: characters outside letters, digits, "_", "." and "-"
// become "_", a pair of dots becomes "__", and the result is cut at 200 characters. For example
// "top|rst..n" gives "top_rst__n".
std::string RUVE_PIPE_ASYNC::dump_file_name(const std::string& signal_name) {
    std::string name;
    name.reserve(signal_name.size());
    for (char c : signal_name) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                          c == '.' || c == '-';
        name.push_back(kept ? c : '_');
    }
    // Replacing a pair keeps the length and removes two dots, so the search ends. With three dots
    // the last one stays: "a...b" becomes "a__.b".
    for (size_t at = name.find(".."); at != std::string::npos; at = name.find("..", at)) name.replace(at, 2, "__");
    if (name.size() > 200) name.resize(200);
    return ruve_working_file_name(RUVE_WF_PIPE_ASYNC_FANOUTS, {name});
}

// Whether the fanouts of `src` may be delayed together. True also for an output without fanouts.
// When one fails, the result is false and the failing node is named in a child message of
// `parent`.
bool RUVE_PIPE_ASYNC::are_all_fanouts_asynchronous(CDB_ATOM_OTERM* src, MSG_I* parent) {
    if (!RUVE_CHECK(src)) return false;
    const std::string src_name = m_net_util->get_name(src);
    HDB_INSTANCE_NAME* name = src->get_instance_name();
    HDB_BOOL_OPTION* check_off = name ? HDB_BOOL_OPTION::get_bool_option(name, ACF_SETTING_704) : nullptr;
    // The user can vouch for the destinations, which skips the whole check. The warning is queued
    // rather than posted, because the caller is still building its message tree.
    if (check_off && check_off->parse_on_off_value()) {
        MSG_W* warning = MSG_RUVE::W::FSYN_ASYNC_PIPELINING_DISABLE_DESTINATION_CHECK(src_name.c_str());
        if (RUVE_CHECK(warning)) m_pending_warnings.push_back(warning);
        return true;
    }
    const bool dump = cfg_is_on("fsyn_pipe_async_dump_all_non_async_fanouts");
    bool result = true;
    FILE* fp = nullptr;
    bool tried_open = false;
    for (CDB_ATOM_ITERM* fanout : src->get_fanouts()) {
        // Normally the first failure settles the answer. With the dump switch on the walk goes on,
        // so that the file and the messages list the other failing nodes as well.
        if (!result && !dump) break;
        CDB_ATOM_NODE* node = fanout->get_my_node();
        if (!node) continue;
        // A clock buffer is not a destination itself. Its own fanouts are not followed from here;
        // is_asynchronous_signal_pipelineable checks them when the scan arrives through the
        // buffer.
        if (fanout->is_used_as(PORT_CLKBUF_IN)) continue;
        // This and the next test let the signal leave the chip through an output pin or an output
        // buffer without counting as synchronous use.
        if (fanout->is_used_as(PORT_REG_DATA) && node->is_pin()) continue;
        if (fanout->is_used_as(PORT_OBUF_IN) && node->is_output_buffer()) continue;
        // Loading a constant is no more than a set or a clear, so such a load input is accepted.
        // With real data, or no data input found, it goes on to the usage test, which does not
        // list this port, and fails.
        if (fanout->is_used_as(PORT_ASYNCH_LOAD) && is_ff_node(node)) {
            CDB_ATOM_ITERM* data = node->get_input_term_by_type(PORT_ASYNCH_DATA, 0);
            if (data && (data->is_tied() || is_iterm_fed_by_constant_node(data))) continue;
        }
        bool asynchronous = false;
        // An input may carry several usages; one asynchronous usage is enough.
        for (const uint16_t* u = fanout->begin_usage(); u != fanout->end_usage(); ++u)
            if (is_port_type_asynchronous(DB_INPUT_PORT_TYPE(*u))) asynchronous = true;
        if (asynchronous) continue;

        RUVE_DEBUG.msg(100, "Non asynchronous fanout: node <%d>", node->get_id());
        const std::string node_name = m_net_util->get_name(node);
        if (dump) {
            // The file is opened at the first failing node, so a signal that passes leaves no
            // file. The flag keeps a failed open from being tried again for the next node.
            if (!tried_open) {
                tried_open = true;
                fp = RUVE_OPEN_OUTPUT_FILE(dump_file_name(src_name), false, "fp");
                if (fp)
                    std::fprintf(fp, "# List of nodes failing the asynchronous input test for reset signal < %s > \n",
                                 src_name.c_str());
            }
            if (fp) std::fprintf(fp, "%s \n", node_name.c_str());
        }
        result = false;
        if (parent) attach(parent, MSG_RUVE::I::FSYN_EARLY_FSYN_ASYNC_PIPELINING_ILLEGAL_FANOUT_SIGNAL(node_name.c_str()));
    }
    if (fp) std::fclose(fp);
    return result;
}

// True when the input is driven by a LUT whose output does not depend on its inputs. The caller
// has already tested for an input tied directly, so this catches constants built from logic.
bool RUVE_PIPE_ASYNC::is_iterm_fed_by_constant_node(CDB_ATOM_ITERM* iterm) {
    if (!iterm || !iterm->get_source()) return false;
    CDB_ATOM_NODE* driver = iterm->get_source()->get_my_node();
    // A LUT: a combinational cell, or the LUT output of a kesmin cell (which
    // holds its LUT and its register in one atom).
    const bool lut = driver && (driver->is_lcell_comb() ||
                                (driver->is_ksm_lcell() && iterm->get_source()->is_used_as(DB_OUTPUT_PORT_TYPE(8))));
    if (!lut) return false;
    // All zeros or all ones over the bits the mask uses: a 4-input mask
    // holds 16 of the 64.
    const unsigned long long mask = m_net_util->get_lutmask(driver);
    // The width is needed because of the unused upper bits: a 4-input LUT that is constantly one
    // holds 0xFFFF, which is not ~0ULL but is all ones over its 16 bits.
    const CDB_LUTMASK width = driver->get_lutmask(0);
    return mask == 0ULL || mask == ~0ULL || CDB_LUTMASK(width.get_num_inputs(), mask).is_gnd() ||
           CDB_LUTMASK(width.get_num_inputs(), mask).is_vcc();
}

// The smallest slack over the connections to the fanouts. Without timing data or without fanouts
// it stays RUVE_PIPE_ASYNC_INFINITY.
int RUVE_PIPE_ASYNC::get_net_slack(CDB_ATOM_OTERM* src) {
    int worst = RUVE_PIPE_ASYNC_INFINITY;
    RUVE_TIMING* timing = m_api ? m_api->get_fsyn_timing() : nullptr;
    if (!src || !timing) return worst;
    for (CDB_ATOM_ITERM* fanout : src->get_fanouts()) worst = std::min(worst, timing->get_slack_of_connection(fanout));
    return worst;
}

// ---------------------------------------------------------------------------
// Report
// ---------------------------------------------------------------------------

void RUVE_PIPE_ASYNC::create_report_entry(CDB_ATOM_OTERM* oterm, int stages, int registers, const std::string& note) {
    // Adds the entry at the end of the list, where record_chain expects to find it.
    if (!RUVE_CHECK(oterm) || !RUVE_CHECK(oterm->get_my_node())) return;
    async_signal_report_entries.push_back(
        PIPE_ASYNC_REPORT_ENTRY{oterm->get_my_node()->get_id(), oterm->get_any_usage_as(), stages, registers, note});
}

// The pipeline registers of the current source and the clock buffer
// demoted for it, kept with the entry just made for the source.
void RUVE_PIPE_ASYNC::record_chain(int demoted_buffer) {
    // Works on the last entry, so it must be called right after create_report_entry for the same
    // signal, and before m_pipe_regs is cleared for the next one. Positions whose register could
    // not be created have no node and are left out.
    if (async_signal_report_entries.empty()) return;
    PIPE_ASYNC_REPORT_ENTRY& entry = async_signal_report_entries.back();
    for (int stage = 0; stage < m_pipe_stage && size_t(stage) < m_pipe_regs.size(); ++stage)
        for (const PIPE_REG& reg : m_pipe_regs[size_t(stage)])
            if (reg.node) entry.pipeline_registers.push_back(reg.node->get_id());
    entry.demoted_buffer = demoted_buffer;
}

// Turns the entries around, from a pipeline register to the atoms it stems from. An entry for atom
// 12 with demoted buffer 40 and registers 91 and 92 gives 91: {12, 40} and 92: {12, 40}. Refused
// signals have no registers and so add nothing.
std::map<int, std::vector<int>> RUVE_PIPE_ASYNC::pipeline_register_sources() {
    std::map<int, std::vector<int>> sources;
    for (const PIPE_ASYNC_REPORT_ENTRY& entry : async_signal_report_entries)
        for (int reg : entry.pipeline_registers) {
            std::vector<int>& own = sources[reg];
            own.push_back(entry.atom_id);
            if (entry.demoted_buffer >= 0) own.push_back(entry.demoted_buffer);
        }
    return sources;
}

// Writes the entries as a table into the report's current folder. Ids are turned back into atoms
// at this point, after the netlist edits, so an entry whose atom or output is gone has no row.
void RUVE_PIPE_ASYNC::write_report() {
    RUVE_ENV* env = m_api ? m_api->get_ruve_env() : nullptr;
    CMP_FACADE* cmp = env ? env->get_cmp() : nullptr;
    RDB_REPORT* report = cmp ? cmp->get_report() : nullptr;
    RDB_FOLDER* results_folder = report ? report->get_current_folder() : nullptr;
    if (!RUVE_CHECK(results_folder != NULL)) {
        RUVE_INTERNAL_ERROR("target_folder != NULL");
        return;
    }
    RDB_FOLDER* target_folder = results_folder;
    RDB_TABLE_OBJECT* table_object = rdb_create_table(target_folder->get_name() + " " + RDB_PIPE_ASYNC_STATS);
    if (!RUVE_CHECK(table_object)) return;
    table_object->set_last_cmp_flp_location_available(true);
    // The order of the headings has to match the order in which the elements are added to the rows
    // below: net, stages, registers, note.
    RDB_TABLE_ROW* table_row =
        rdb_create_row({RDB_PIPE_ASYNC_NET, RDB_PIPE_ASYNC_STAGES, RDB_PIPE_ASYNC_REGISTERS, RDB_PIPE_ASYNC_NOTE});
    if (RUVE_CHECK(table_row != NULL)) table_object->add_row(table_row);
    for (const PIPE_ASYNC_REPORT_ENTRY& entry : async_signal_report_entries) {
        CDB_ATOM_NODE* node = m_api->get_atom_from_int_id(entry.atom_id);
        CDB_ATOM_OTERM* oterm = node ? node->get_output_term_by_type(entry.port, 0) : nullptr;
        if (!oterm) continue;
        RDB_TABLE_ROW* row = new RDB_TABLE_ROW();
        row->add_element(new RDB_TABLE_INAME_ELEMENT(oterm->get_instance_name()));
        row->add_element(new RDB_TABLE_INT_ELEMENT(entry.stages));
        row->add_element(new RDB_TABLE_INT_ELEMENT(entry.registers));
        row->add_element(new RDB_TABLE_STRING_ELEMENT(entry.note));
        table_object->add_row(row);
    }
    // A table of this name already in the folder is the same table written twice.
    RDB_OBJECT* existing = target_folder->find_object(table_object->get_name());
    if (existing && rdb_object_exists_in_folder(target_folder, existing))
        RUVE_INTERNAL_ERROR("!rdb_object_exists_in_folder( target_folder, table_object )");
    // The folder takes the table over when it accepts it; a refused table still belongs to this
    // method and is freed here.
    if (!target_folder->add_object(table_object)) delete table_object;
}

// ---------------------------------------------------------------------------
// Execution
// ---------------------------------------------------------------------------

int RUVE_PIPE_ASYNC::do_iter() {
    // Returns the number of netlist changes, counting registers inserted and buffers removed.
    // States 0 (the scan has run) and 3 (idle or finished) mean there is nothing to do; init_pass
    // sets state 1 for the late flow.
    if (!m_is_family_supported || m_state == 0 || m_state == 3 || !is_late_flow_running()) return 0;
    if (m_api->get_base_family_code() == 51) {
        // Drops entries whose atom or output has vanished since the scan before the main loop's
        // checks look at them.
        for (auto it = async_sources.begin(); it != async_sources.end();) {
            CDB_ATOM_NODE* node = m_api->get_atom_from_int_id(it->atom_id);
            if (!node || !node->get_output_term_by_type(it->port, 0))
                it = async_sources.erase(it);
            else
                ++it;
        }
    }
    int result = 0;
    bool pipelined = false;
    // One signal per turn. The slacks are read again in each turn because pipelining one signal
    // changes the netlist, and with it possibly the order of the rest.
    while (!async_sources.empty()) {
        m_state = 3;
        int best = RUVE_PIPE_ASYNC_INFINITY;
        bool chosen = false;
        // Without timing the slack of an entry stays at RUVE_PIPE_ASYNC_INFINITY, which is not
        // below `best`, so nothing is chosen and the set is emptied below.
        RUVE_TIMING* timing = m_api->get_fsyn_timing();
        for (auto it = async_sources.begin(); it != async_sources.end();) {
            CDB_ATOM_NODE* node = m_api->get_atom_from_int_id(it->atom_id);
            CDB_ATOM_OTERM* oterm = node ? node->get_output_term_by_type(it->port, 0) : nullptr;
            // An entry that can never be chosen is dropped, so that the loop ends.
            if (!RUVE_CHECK(oterm != NULL) || !RUVE_CHECK(oterm->has_fanout())) {
                it = async_sources.erase(it);
                continue;
            }
            int worst = RUVE_PIPE_ASYNC_INFINITY;
            if (timing)
                for (CDB_ATOM_ITERM* fanout : oterm->get_fanouts())
                    worst = std::min(worst, timing->get_slack_of_connection(fanout));
            // Ties keep the entry met first (the smaller atom id).
            if (worst < best) {
                m_curr_source_id = it->atom_id;
                m_curr_source_port = it->port;
                best = worst;
                chosen = true;
            }
            ++it;
        }
        if (!chosen) {
            // Nothing left can be chosen: the rest is dropped.
            async_sources.clear();
            break;
        }
        // Must come before do_pipelining: demoting a buffer deletes its atom and points
        // m_curr_source_id at the register, after which the entries of the same signal could no
        // longer be found from the buffer.
        erase_signal_of(m_curr_source_id);
        // Stages and counts belong to one signal; leftovers would show up in its report entry and
        // get its timing assignments.
        m_total_registers = 0;
        m_pipe_stage = 0;
        m_pipe_regs.clear();
        // do_pipelining works in state 1 only and leaves state 3 behind, so it is set anew for
        // each signal.
        m_state = 1;
        result += do_pipelining();
        pipelined = true;
    }
    // The table is written once the run ends (fini_algo), also when the
    // kept set's last entries were dropped rather than pipelined; a run
    // that pipelined nothing writes none.
    if (pipelined) m_pipelined = true;
    return result;
}

// The chosen entry and the entries of the same signal: a register and the
// global clock buffers it drives are one signal, whichever of them was
// kept.  Pipelining the register's output takes every destination (the
// buffers' inputs with the direct clears); demoting a buffer moves its
// fanouts onto the register first.  Either way the other entries would
// pipeline the signal a second time behind the new registers.
void RUVE_PIPE_ASYNC::erase_signal_of(int atom_id) {
    async_sources.erase(PIPE_ASYNC_OTERM{atom_id, PORT_NONE});
    CDB_ATOM_NODE* node = m_api->get_atom_from_int_id(atom_id);
    if (!node) return;
    CDB_ATOM_OTERM* out = node->get_output_term_by_type(PORT_REG_OUT, 0);
    // From a buffer the common point is the register in front of it, so `out` becomes the driver
    // of the buffer's input. With register 7 driving buffers 20 and 21 and buffer 20 chosen, the
    // code asks to erase 20, then 7, then both buffers met among the fanouts of 7.
    if (node->is_clkbuf()) {
        CDB_ATOM_ITERM* input = node->get_input_term_by_type(PORT_CLKBUF_IN, 0);
        out = input ? input->get_source() : nullptr;
    }
    // When something other than a register output drives the signal, there are no related entries
    // to look for.
    if (!out || !out->get_my_node() || !out->is_used_as(PORT_REG_OUT)) return;
    async_sources.erase(PIPE_ASYNC_OTERM{out->get_my_node()->get_id(), PORT_NONE});
    for (CDB_ATOM_ITERM* fanout : out->get_fanouts()) {
        CDB_ATOM_NODE* reader = fanout->get_my_node();
        if (reader && reader->is_clkbuf() && fanout->is_used_as(PORT_CLKBUF_IN))
            async_sources.erase(PIPE_ASYNC_OTERM{reader->get_id(), PORT_NONE});
    }
}

// Pipelines the signal in m_curr_source_id and m_curr_source_port. The order matters: the reach is
// set while the net is still unchanged, the buffer is removed so that the destinations hang on the
// register, the tree gathers them behind one register, and the chain bridges what is left up to
// the source.
int RUVE_PIPE_ASYNC::do_pipelining() {
    if (m_state != 1) return 0;
    if (!RUVE_CHECK(m_curr_async_source)) return 0;
    setup_curr_async_source();
    RUVE_CHECK(m_msg_i_late_fsyn_info);
    ASYNC_SOURCE* source = m_curr_async_source.get();
    // setup_curr_async_source sets this output last, after its checks, so null means the source
    // did not have the expected shape. Nothing has been edited at this point.
    if (!RUVE_CHECK(m_curr_async_source->sync_reg_oterm)) {
        m_state = 3;
        return 0;
    }
    const std::string name = m_net_util->get_name(source->sync_reg_oterm);
    m_msg_i_late_fsyn_current_signal = MSG_RUVE::I::FSYN_LATE_FSYN_ASYNC_PIPELINING_CURRENT_SIGNAL(name.c_str());
    MSG_I* current = m_msg_i_late_fsyn_current_signal;
    RUVE_DEBUG.msg(1, "Asynchronous Pipelining: Pipelining asynchronous signal {%s}", name.c_str());
    // Runs before demote_global, so the target period is measured on the net with its clock buffer
    // still in place.
    init_pass_parameters();

    // Saved now because demote_global deletes the buffer and clears the pointer; record_chain
    // needs the id afterwards.
    const int demoted_buffer = source->clock_buf ? source->clock_buf->get_id() : -1;
    // A removed buffer counts as one change in the result but not in m_total_registers, which is
    // what the report shows.
    int result = demote_global(source) ? 1 : 0;

    const int tree = create_pipeline_register_tree();
    // The chain starts from the location of the tree's last register, so that register has to be
    // at its final place before the chain is measured.
    legalize_pipe_regs();
    m_total_registers += tree;
    result += tree;
    RUVE_DEBUG.msg(1, "Asynchronous Pipelining: pipe stage %d (TREE): inserted %d registers", m_pipe_stage, tree);

    // Without a tree over unplaced destinations they stay on the source
    // with the placed ones: no chain either, so that all keep one depth.
    const bool unplaced_on_source = tree == 0 && !m_unplaced_dst_regs.empty();
    if (!unplaced_on_source && RUVE_CHECK(m_curr_async_source->sync_reg)) {
        const int chain = insert_pipeline_register_chain();
        // Goes over the tree's stages again as well; registers on a location the chip accepts are
        // left alone.
        legalize_pipe_regs();
        m_total_registers += chain;
        result += chain;
        RUVE_DEBUG.msg(1, "Asynchronous Pipelining: pipe stage %d (CHAIN): inserted %d registers", m_pipe_stage, chain);
    }
    m_state = 3;
    // Needs the finished stages, since it visits the registers of both the tree and the chain.
    create_timing_assignments();
    create_report_entry(source->sync_reg_oterm, m_pipe_stage, m_total_registers, "");
    record_chain(demoted_buffer);
    RUVE_DEBUG.msg(1, "Asynchronous Pipelining Finished for net {%s}", name.c_str());
    RUVE_DEBUG.msg(1, "Asynchronous Pipelining Stats: %d pipe stages", m_pipe_stage);
    RUVE_DEBUG.msg(1, "Asynchronous Pipelining Stats: %d registers", m_total_registers);
    // Attached while `current` is still in hand: the next step gives it to the info message, or
    // frees it, and the member pointer is then cleared.
    attach(current, MSG_RUVE::I::FSYN_LATE_FSYN_ASYNC_PIPELINING_REGISTERS_AND_STAGES(m_total_registers, m_pipe_stage));
    if (m_msg_i_late_fsyn_info)
        attach(m_msg_i_late_fsyn_info, current);
    else
        mem_delete_wrapper(current);
    m_msg_i_late_fsyn_current_signal = nullptr;
    return result;
}

// Fills the current source from the chosen entry. A clock buffer is stepped over to the register
// or pin in front of it, and both are remembered.
void RUVE_PIPE_ASYNC::setup_curr_async_source() {
    ASYNC_SOURCE* source = m_curr_async_source.get();
    // Cleared first, so that an early return leaves sync_reg_oterm null and does not show the
    // previous signal's atoms.
    source->sync_reg = nullptr;
    source->sync_reg_oterm = nullptr;
    source->clock_buf = nullptr;
    source->clock_buf_oterm = nullptr;
    source->source_oterm = nullptr;
    CDB_ATOM_NODE* node = m_api->get_atom_from_int_id(m_curr_source_id);
    CDB_ATOM_OTERM* curr_oterm = node ? node->get_output_term_by_type(m_curr_source_port, 0) : nullptr;
    if (!RUVE_CHECK(curr_oterm)) return;
    if (node->is_clkbuf()) {
        CDB_ATOM_ITERM* clk_buf_iterm = node->get_input_term_by_type(PORT_CLKBUF_IN, 0);
        if (!RUVE_CHECK(clk_buf_iterm)) return;
        source->clock_buf_oterm = curr_oterm;
        source->clock_buf = node;
        curr_oterm = clk_buf_iterm->get_source();
        if (!RUVE_CHECK(curr_oterm)) return;
    }
    CDB_ATOM_NODE* curr_node = curr_oterm->get_my_node();
    if (!RUVE_CHECK(curr_node)) return;
    // With a buffer, this looks at the buffer's driver, not at the chosen output itself.
    if (!RUVE_CHECK(curr_oterm->get_any_usage_as() == ::DB_REG_OUT)) return;
    if (!RUVE_CHECK(is_ff_node(curr_node) || curr_node->is_pin())) return;
    source->sync_reg_oterm = curr_oterm;
    source->sync_reg = curr_node;
    // The output that feeds the destinations at this moment: the buffer's while there is one, else
    // the register's. demote_global moves it to the register once the buffer is gone.
    source->source_oterm = source->clock_buf_oterm ? source->clock_buf_oterm : source->sync_reg_oterm;
}

// The tightest time available to an asynchronous fanout of `oterm`: path delay plus slack, plus
// the delay before `oterm` given by the caller. With extra 200, delay 1800 and slack 500 a fanout
// allows 2500; the smallest such sum is returned, or INT_MAX when no fanout has usable timing.
int RUVE_PIPE_ASYNC::find_longest_period(CDB_ATOM_OTERM* oterm, int extra_delay) {
    RUVE_TIMING* timing = m_api->get_fsyn_timing();
    long long best = LLONG_MAX;
    if (!oterm || !timing) return INT_MAX;
    for (CDB_ATOM_ITERM* fanout : oterm->get_fanouts()) {
        bool asynchronous = false;
        for (const uint16_t* u = fanout->begin_usage(); u != fanout->end_usage(); ++u)
            if (is_port_type_asynchronous(DB_INPUT_PORT_TYPE(*u))) asynchronous = true;
        if (!asynchronous || !fanout->get_my_node()) continue;
        bool found = false;
        int delay = 0;
        // The path is measured through the destination to its outputs, and the longest one counts.
        // INT_MAX marks an output that cannot be reached and is passed over.
        for (CDB_ATOM_OTERM* out : fanout->get_my_node()->get_output_terms()) {
            if (!out) continue;
            const int d = timing->get_oterm_to_oterm_delay(oterm, out);
            if (d == INT_MAX) continue;
            if (!found || d > delay) delay = d;
            found = true;
        }
        if (!found) continue;
        const int slack = timing->get_slack_of_connection(fanout);
        if (slack == INT_MAX) continue;
        // Summed in 64 bits: a large slack must not overflow.
        best = std::min(best, (long long)extra_delay + delay + slack);
    }
    if (best == LLONG_MAX) return INT_MAX;
    // Brings the 64-bit sum back into int range from above, so a huge slack ends as INT_MAX.
    return int(std::min<long long>(best, INT_MAX));
}

// The period the reach is computed from. It falls back to 2500 whenever the source, its fanouts or
// their timing give no number.
int RUVE_PIPE_ASYNC::get_target_period() {
    CDB_ATOM_OTERM* src_oterm = m_curr_async_source ? m_curr_async_source->source_oterm : nullptr;
    if (!RUVE_CHECK(src_oterm)) return 2500;
    CDB_ATOM_NODE* node = src_oterm->get_my_node();
    CDB_ATOM_NODE* src_reg = node;
    int extra = 0;
    // find_longest_period measures from the buffer's output, so the stretch from the register to
    // the buffer is added here. The largest finite delay to one of the buffer's outputs is taken.
    if (node && node->is_clkbuf()) {
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(PORT_CLKBUF_IN, 0);
        if (!RUVE_CHECK(iterm)) return 2500;
        CDB_ATOM_OTERM* oterm = iterm->get_source();
        if (!RUVE_CHECK(oterm)) return 2500;
        src_reg = oterm->get_my_node();
        if (!RUVE_CHECK(src_reg)) return 2500;
        // No finite delay through the buffer counts as 0.
        RUVE_TIMING* timing = m_api->get_fsyn_timing();
        CDB_ATOM_OTERM* reg_out = src_reg->get_output_term_by_type(PORT_REG_OUT, 0);
        if (timing && reg_out)
            for (CDB_ATOM_OTERM* out : node->get_output_terms()) {
                if (!out) continue;
                const int d = timing->get_oterm_to_oterm_delay(reg_out, out);
                if (d != INT_MAX) extra = std::max(extra, d);
            }
    }
    RUVE_CHECK(is_ff_node(src_reg));
    if (!src_oterm->has_fanout()) return 2500;
    const int period = find_longest_period(src_oterm, extra);
    return period == INT_MAX ? 2500 : period;
}

// The greatest distance n one register can cover within the period, taking the slower of the
// horizontal and the vertical direction. It tries long distances first and stops at the first that
// fits; a delay equal to the period does not fit. On a 40 by 30 chip it starts at 27, so the
// farthest coordinate asked for is 28, still on the chip.
int RUVE_PIPE_ASYNC::get_register_reach(double period) {
    int n = std::min(m_nx, m_ny) - 3;
    // On a very small chip this hands back 0 or less, which init_pass_parameters raises to 1.
    if (n <= 0) return n;
    PLDM* pldm = m_api->get_pldm();
    if (!RUVE_CHECK(pldm)) return 0;
    for (; n >= 1; --n) {
        const int delay = std::max(pldm->get_point_to_point_delay(1, 1, 1, n + 1),
                                   pldm->get_point_to_point_delay(1, 1, n + 1, 1));
        RUVE_CHECK(delay >= 0);
        if (period > delay) return n;
    }
    return 0;
}

// The same search with the placer's delay estimate, which depends on a drive strength; that of the
// first flip-flop in the netlist stands for the registers to come. Without a flip-flop the result
// is 0.
int RUVE_PIPE_ASYNC::get_register_reach_for_dorrel(double period) {
    CDB_ATOM_NODE* reference = nullptr;
    for (CDB_ATOM_NODE* node : *m_netlist)
        if (node && m_net_util->is_ff(node)) {
            reference = node;
            break;
        }
    if (!reference) return 0;
    const int drive = m_api->get_node_drive_strength(reference);
    int n = std::min(m_nx, m_ny) - 3;
    if (n <= 0) return 12;
    for (; n >= 1; --n) {
        const int delay = std::max(m_api->get_placer_approximate_delay(1, 1, 1, n + 1, drive),
                                   m_api->get_placer_approximate_delay(1, 1, n + 1, 1, drive));
        RUVE_CHECK(delay >= 0);
        // The result is at least 12 for this family: a fit at 9 gives 12, one at 15 gives 15.
        if (period > delay) return n > 11 ? n : 12;
    }
    return 12;
}

// Settles the reach for the current signal. The computed value gives way to a positive assignment
// on the synchronization register, and that to a positive switch value. Computed 14, assigned 8
// and switch 0 give 8; with the switch at 5 the result is 5.
void RUVE_PIPE_ASYNC::init_pass_parameters() {
    const int target = get_target_period();
    const double period = double(target);
    int reach = m_api->get_internal_family_code() == 27 ? get_register_reach_for_dorrel(period)
                                                        : get_register_reach(period);
    CDB_ATOM_NODE* sync_node = m_curr_async_source->sync_reg;
    long user_reach = 0;
    if (sync_node && read_int_assignment(sync_node->get_instance_name(), ACF_SETTING_703, &user_reach) &&
        user_reach > 0) {
        // The assignment is read as a long and limited here, as a value beyond int would otherwise
        // change in the conversion.
        const int value = int(std::min<long>(user_reach, INT_MAX));
        attach(m_msg_i_late_fsyn_current_signal,
               MSG_RUVE::I::FSYN_LATE_FSYN_ASYNC_PIPELINING_OVERRIDDEN_REGISTER_REACH(reach, value));
        reach = value;
    } else {
        attach(m_msg_i_late_fsyn_current_signal, MSG_RUVE::I::FSYN_LATE_FSYN_ASYNC_PIPELINING_REGISTER_REACH(reach));
    }
    m_global_demotion = true;
    const int switch_reach = cfg_get_int_value("fsyn_pipe_async_register_reach");
    if (switch_reach > 0) {
        reach = switch_reach;
        RUVE_DEBUG.msg(1, "Asynchronous Pipelining: pipeline register reach overriden to %d", reach);
    }
    // The reach must be at least 1: insert_pipeline_register_chain moves by it in a loop, and with
    // a step of 0 that loop would not end.
    if (reach <= 0) {
        RUVE_DEBUG.msg(1, "Asynchronous Pipelining: Warning: Pipeline register reach was too small...resetting to 1 !!!");
        reach = 1;
    }
    m_pipeline_register_reach = reach;
    const std::string target_name = sync_node ? hpath(sync_node->get_instance_name()) : std::string();
    RUVE_DEBUG.msg(1, "Asynchronous Pipelining: target node = %s", target_name.c_str());
    RUVE_DEBUG.msg(1, "Asynchronous Pipelining: target period = %d (with %f margin = %f)", target, 1.0, period);
    RUVE_DEBUG.msg(1, "Asynchronous Pipelining: pipeline register reach = %d", reach);
    RUVE_DEBUG.msg(1, "Asynchronous Pipelining: Global demotions are %s", "ON");
}

// Gives -1, -1 when the node is null or the chip map knows no location for it; board_entry turns
// those coordinates into null.
void RUVE_PIPE_ASYNC::chip_map_location(CDB_ATOM_NODE* node, int* x, int* y) const {
    *x = -1;
    *y = -1;
    RUVE_CHIP_MAP* chip_map = m_api ? m_api->get_fsyn_chip_map() : nullptr;
    RUVE_LOC location;
    if (node && chip_map && chip_map->get_node_location(node->get_id(), &location)) {
        *x = location.x_loc;
        *y = location.y_loc;
    }
}

// The one place that maps coordinates to the board. With m_ny = 30, (2, 5) is entry 65. Null for a
// location outside the chip, which is also how create_pipeline_register_tree tells destinations
// without a place.
PLACEMENT_BOARD_ENTRY* RUVE_PIPE_ASYNC::board_entry(int x, int y) {
    if (x < 0 || y < 0 || x >= m_nx || y >= m_ny) return nullptr;
    const size_t at = size_t(x) * size_t(m_ny) + size_t(y);
    return at < m_placement_board.size() ? &m_placement_board[at] : nullptr;
}

// Rebuilds the destination list from the present fanouts of source_oterm. As a tree stage puts its
// registers between the source and the old destinations, the next call finds those registers as
// the new destinations. With on_board set, they are also entered on the board, which the caller
// must have reset, or those of the last stage would still be there.
int RUVE_PIPE_ASYNC::find_all_dest_regs(ASYNC_SOURCE* source, bool on_board) {
    source->dst_regs.clear();
    // Effective cliques describe the current destinations, which differ from stage to stage.
    m_effective_node_id_to_clique_map.clear();
    if (source->source_oterm)
        for (CDB_ATOM_ITERM* fanout : source->source_oterm->get_fanouts()) {
            CDB_ATOM_NODE* node = fanout->get_my_node();
            if (!node) continue;
            add_to_effective_clique_if_necessary(node);
            // One record per input, not per node, since it is the inputs that are reconnected
            // later.
            REG_NODE reg{node, fanout, fanout->get_any_usage_as(), -1, -1};
            m_api->get_atom_physical_location(node, &reg.x, &reg.y);
            if (on_board) {
                // Destinations without a placed location stay off the board.
                if (PLACEMENT_BOARD_ENTRY* entry = board_entry(reg.x, reg.y)) {
                    entry->destinations.push_back(reg);
                    entry->has_destination = true;
                }
            }
            source->dst_regs.push_back(reg);
        }
    RUVE_DEBUG.msg(100, "find_all_dest_regs(): inserted %d nodes", int(source->dst_regs.size()));
    RUVE_CHECK(m_curr_async_source->dst_regs.size() != 0);
    return int(source->dst_regs.size());
}

// Groups a MAC output block with the multipliers that drive it, so that their asynchronous inputs
// can be given to the same pipeline register. The members share one set through the map: an output
// 10 fed by multipliers 11 and 12 gives {10, 11, 12} under the three ids.
void RUVE_PIPE_ASYNC::initialize_potential_node_id_to_clique_map() {
    RUVE_DEBUG.msg(100, "Building potential cliques...");
    int count = 0;
    if (!m_netlist) return;
    for (CDB_ATOM_NODE* node : *m_netlist) {
        if (!node || !node->is_mac_out()) continue;
        CLIQUE clique = std::make_shared<std::set<int>>();
        RUVE_DEBUG.msg(100, "   NEW CLIQUE %p", static_cast<void*>(clique.get()));
        clique->insert(node->get_id());
        m_potential_node_id_to_clique_map[node->get_id()] = clique;
        RUVE_DEBUG.msg(100, "      added node < %d >", node->get_id());
        for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
            CDB_ATOM_OTERM* src = iterm ? iterm->get_source() : nullptr;
            CDB_ATOM_NODE* driver = src ? src->get_my_node() : nullptr;
            if (!driver || !driver->is_mac_mult()) continue;
            clique->insert(driver->get_id());
            m_potential_node_id_to_clique_map[driver->get_id()] = clique;
            RUVE_DEBUG.msg(100, "      added node < %d >", driver->get_id());
        }
        ++count;
    }
    RUVE_DEBUG.msg(2, "Created < %d > potential cliques", count);
}

// Keeps, out of a potential clique, the members that really are destinations of the signal. For
// {10, 11, 12} with 11 and 12 as destinations, 11 starts the set {11}, and 12 then finds it
// through the potential clique and joins: {11, 12}. False for a node in no potential clique.
bool RUVE_PIPE_ASYNC::add_to_effective_clique_if_necessary(CDB_ATOM_NODE* node) {
    auto potential = m_potential_node_id_to_clique_map.find(node->get_id());
    if (potential == m_potential_node_id_to_clique_map.end()) return false;
    for (int member : *potential->second) {
        auto effective = m_effective_node_id_to_clique_map.find(member);
        if (effective == m_effective_node_id_to_clique_map.end()) continue;
        effective->second->insert(node->get_id());
        RUVE_DEBUG.msg(100, "   Added node < %d > to Effective CLIQUE: < %p >", node->get_id(),
                       static_cast<void*>(effective->second.get()));
        return true;
    }
    CLIQUE clique = std::make_shared<std::set<int>>();
    clique->insert(node->get_id());
    m_effective_node_id_to_clique_map[node->get_id()] = clique;
    RUVE_DEBUG.msg(100, "Created new Effective CLIQUE: < %p >", static_cast<void*>(clique.get()));
    RUVE_DEBUG.msg(100, "   Added node < %d > to Effective CLIQUE: < %p >", node->get_id(),
                   static_cast<void*>(clique.get()));
    return true;
}

// Starts as an inverted box, so the first placed destination sets all four sides. If none is
// placed it stays inverted; create_pipeline_register_tree returns before using it in that case.
REGION_BOX RUVE_PIPE_ASYNC::get_bounding_box_around_dst_regs(ASYNC_SOURCE* source) {
    REGION_BOX box{RUVE_PIPE_ASYNC_INFINITY, -1, RUVE_PIPE_ASYNC_INFINITY, -1};
    for (const REG_NODE& reg : source->dst_regs) {
        if (reg.x < 0 || reg.y < 0) continue;  // not placed: not part of the box
        box.min_x = std::min(box.min_x, reg.x);
        box.max_x = std::max(box.max_x, reg.x);
        box.min_y = std::min(box.min_y, reg.y);
        box.max_y = std::max(box.max_y, reg.y);
    }
    RUVE_DEBUG.msg(100, "get_bounding_box_around_dst_regs(): (min_x, min_y) = (%d, %d)", box.min_x, box.min_y);
    RUVE_DEBUG.msg(100, "get_bounding_box_around_dst_regs(): (max_x, max_y) = (%d, %d)", box.max_x, box.max_y);
    return box;
}

// Takes one reach off both ends of the longer side, x when the sides are equal, or collapses that
// side to its middle when it is shorter than two reaches. With a reach of 10, x from 0 to 50
// becomes 10 to 40, and x from 0 to 15 becomes 7. Repeated over the stages, the box closes in on a
// single point, where one register is enough.
REGION_BOX RUVE_PIPE_ASYNC::shrink_bounding_box(REGION_BOX box) {
    const int r = m_pipeline_register_reach;
    const int width = box.max_x - box.min_x;
    const int height = box.max_y - box.min_y;
    if (width < height) {
        if (height < 2 * r)
            box.min_y = box.max_y = (box.min_y + box.max_y) / 2;
        else {
            box.min_y += r;
            box.max_y -= r;
        }
    } else {
        if (width < 2 * r)
            box.min_x = box.max_x = (box.min_x + box.max_x) / 2;
        else {
            box.min_x += r;
            box.max_x -= r;
        }
    }
    RUVE_DEBUG.msg(100, "shrink_bounding_box(): bounding box now:");
    RUVE_DEBUG.msg(100, "\t(min_x, min_y) = (%d, %d)", box.min_x, box.min_y);
    RUVE_DEBUG.msg(100, "\t(max_x, max_y) = (%d, %d)", box.max_x, box.max_y);
    return box;
}

int RUVE_PIPE_ASYNC::manhattan_distance(int x1, int y1, int x2, int y2) { return std::abs(x1 - x2) + std::abs(y1 - y2); }

// Has to run before the destinations of a stage are entered: a `covered` mark from the stage
// before would hide the new destination at that location.
void RUVE_PIPE_ASYNC::reset_placement_board() {
    for (PLACEMENT_BOARD_ENTRY& entry : m_placement_board) {
        entry.has_destination = false;
        entry.covered = false;
        entry.destinations.clear();
    }
}

// Lays candidates in a staggered lattice: rows one reach apart, two reaches between neighbours,
// odd rows shifted by one reach. That leaves no gap for registers whose reach is a diamond. The
// loops run one reach past the box and the overshoot is pulled back to its edge: with reach 4 and
// x from 0 to 10, even rows get 0 and 8, odd rows 4 and 10. Candidates that coincide do no harm,
// as the first one takes the destinations and the other is dropped.
void RUVE_PIPE_ASYNC::place_initial_pipe_regs(REGION_BOX box) {
    const int r = std::max(m_pipeline_register_reach, 1);
    open_stage();
    std::vector<PIPE_REG>& stage = m_pipe_regs[size_t(m_pipe_stage)];
    int row = 0;
    for (int y = box.min_y; y <= box.max_y + r; y += r, ++row)
        for (int x = (row % 2 == 0) ? box.min_x : box.min_x + r; x <= box.max_x + r; x += 2 * r)
            stage.push_back(PIPE_REG{std::min(x, box.max_x), std::min(y, box.max_y), {}, 0, nullptr});
}

// Orders the candidates by distance from the given point, the centre of the box, so that central
// registers pick their destinations first.
void RUVE_PIPE_ASYNC::sort_pipe_regs_by_distance(int x, int y) {
    std::vector<PIPE_REG>& stage = m_pipe_regs[size_t(m_pipe_stage)];
    for (PIPE_REG& reg : stage) reg.distance = manhattan_distance(x, y, reg.x, reg.y);
    // Stable, so that equal distances keep the lattice order.
    std::stable_sort(stage.begin(), stage.end(),
                     [](const PIPE_REG& a, const PIPE_REG& b) { return a.distance < b.distance; });
}

// Gives each placed destination to one candidate and drops the candidates left without any. Five
// sweeps lower the number of destinations a register must gain from 4 to 0, so that well-filled
// registers are chosen first. A register takes everything uncovered within its reach at once, so
// it is counted only once. `expected` is the number of destinations on the board; the return value
// is the number of registers kept.
int RUVE_PIPE_ASYNC::assign_pipe_regs_children(int expected) {
    const int r = m_pipeline_register_reach;
    std::vector<PIPE_REG>& stage = m_pipe_regs[size_t(m_pipe_stage)];
    int covered = 0;
    int used = 0;
    for (int threshold : {4, 3, 2, 1, 0}) {
        std::vector<PIPE_REG> kept;
        for (PIPE_REG& reg : stage) {
            std::vector<PLACEMENT_BOARD_ENTRY*> entries;
            size_t candidates = 0;
            for (int i = std::max(0, reg.x - r); i <= std::min(m_nx - 1, reg.x + r); ++i) {
                // The reach is a Manhattan distance, so the rows allowed shrink with the column's
                // offset: with r = 3, a column 2 away leaves 1 row up and down.
                const int rest = r - std::abs(i - reg.x);
                for (int j = std::max(0, reg.y - rest); j <= std::min(m_ny - 1, reg.y + rest); ++j) {
                    PLACEMENT_BOARD_ENTRY* entry = board_entry(i, j);
                    if (!entry || !entry->has_destination || entry->covered) continue;
                    entries.push_back(entry);
                    candidates += entry->destinations.size();
                }
            }
            // A candidate on a location that cannot take a logic cell is passed over until the
            // last sweep. There it is accepted, so that destinations no other register reaches are
            // still covered; legalize_pipe_regs moves it afterwards.
            if (candidates > 0 && int(candidates) >= threshold &&
                (threshold == 0 || m_api->can_lcell_go_to_location(reg.x, reg.y))) {
                // Collected first and handled after the loop over the entries, one time per
                // clique, even if several of its members were found.
                std::vector<CLIQUE> cliques;
                for (PLACEMENT_BOARD_ENTRY* entry : entries) {
                    for (const REG_NODE& child : entry->destinations) {
                        reg.children.push_back(child);
                        ++covered;
                        auto found = m_effective_node_id_to_clique_map.find(child.node->get_id());
                        if (found != m_effective_node_id_to_clique_map.end() &&
                            std::find(cliques.begin(), cliques.end(), found->second) == cliques.end())
                            cliques.push_back(found->second);
                    }
                    // Marked at once, so the candidates after this one, and the clique step below,
                    // do not hand out the same destinations again.
                    entry->covered = true;
                }
                // Brings in the rest of a clique, even from beyond the register's reach: keeping
                // the blocks together comes before distance. Everything on the member's location
                // goes along, since `covered` applies to the whole entry.
                for (const CLIQUE& clique : cliques)
                    for (int member : *clique) {
                        CDB_ATOM_NODE* node = m_api->get_atom_from_int_id(member);
                        int mx = -1, my = -1;
                        chip_map_location(node, &mx, &my);
                        PLACEMENT_BOARD_ENTRY* entry = board_entry(mx, my);
                        if (!entry || !entry->has_destination || entry->covered) continue;
                        for (const REG_NODE& child : entry->destinations) {
                            reg.children.push_back(child);
                            ++covered;
                        }
                        entry->covered = true;
                    }
                ++used;
            } else if (candidates == 0 && reg.children.empty()) {
                continue;  // nothing to drive: the register goes
            }
            // Registers with children stay for the later sweeps, as do those with candidates but
            // too few for this threshold. `reg` is moved from here and must not be used after this
            // line.
            kept.push_back(std::move(reg));
        }
        stage.swap(kept);
    }
    RUVE_CHECK(covered == expected);
    RUVE_DEBUG.msg(100, "assign_pipe_regs_children(): %d pipe registers were used to cover %d children", used, covered);
    return used;
}

// Builds the tree from the destinations up. A stage covers the source's present fanouts with
// registers, and those become the fanouts for the next stage, until one register is left. Nine
// destinations covered by 3 registers and those by 1 give 4 registers in 2 stages. Returns the
// number of registers; m_pipe_stage grows by the stages built.
int RUVE_PIPE_ASYNC::create_pipeline_register_tree() {
    ASYNC_SOURCE* source = m_curr_async_source.get();
    find_all_dest_regs(source, false);
    REGION_BOX box = get_bounding_box_around_dst_regs(source);
    m_unplaced_dst_regs.clear();
    int placed = 0;
    for (const REG_NODE& reg : source->dst_regs) {
        if (board_entry(reg.x, reg.y))
            ++placed;
        else
            m_unplaced_dst_regs.push_back(reg);
    }
    if (!m_unplaced_dst_regs.empty()) RUVE_INTERNAL_ERROR("dst_regs without location");
    if (source->dst_regs.empty()) RUVE_INTERNAL_ERROR("num_pipe_regs == 1");
    // With a single placed destination there is nothing to gather; the chain can serve it
    // directly.
    if (placed < 2) return 0;
    int n = placed;
    int registers = 0;
    bool first_stage = true;
    while (n > 1) {
        // The order is fixed: clear the board, enter the current destinations, lay out the
        // candidates, sort them, and only then hand out the destinations.
        reset_placement_board();
        find_all_dest_regs(source, true);
        open_stage();
        place_initial_pipe_regs(box);
        sort_pipe_regs_by_distance((box.min_x + box.max_x) / 2, (box.min_y + box.max_y) / 2);
        // Goes in as the number of destinations on the board (the placed ones in the first stage,
        // the registers of the last stage after that) and comes out as the number of registers of
        // this stage.
        n = assign_pipe_regs_children(n);
        std::vector<PIPE_REG>& stage = m_pipe_regs[size_t(m_pipe_stage)];
        RUVE_CHECK((unsigned int)n == stage.size());
        RUVE_CHECK(n >= 1);
        // Once the box is a point, the candidates lie on that point, and one of them should have
        // taken everything.
        if (box.min_x == box.max_x && box.min_y == box.max_y && n != 1) RUVE_INTERNAL_ERROR("num_pipe_regs == 1");
        box = shrink_bounding_box(box);
        for (PIPE_REG& reg : stage) {
            // The children's inputs are what moves from the source to the new register; the source
            // keeps the register's data input in their place.
            std::vector<CDB_ATOM_ITERM*> inputs;
            for (const REG_NODE& child : reg.children) inputs.push_back(child.iterm);
            if (first_stage) {
                // The unplaced destinations go behind the first register of
                // the first stage, so that they keep the same depth.
                for (const REG_NODE& child : m_unplaced_dst_regs) inputs.push_back(child.iterm);
                first_stage = false;
            }
            reg.node = create_pipeline_register(source->source_oterm, inputs, reg.x, reg.y);
        }
        registers += n;
        ++m_pipe_stage;
    }
    return registers;
}

// Bridges the way from the synchronization register to its one remaining fanout. It builds
// backwards: a new register goes between the source and the current target, and its data input is
// the next target. Returns the number of registers, 0 when the distance is within one reach.
int RUVE_PIPE_ASYNC::insert_pipeline_register_chain() {
    const int r = m_pipeline_register_reach;
    CDB_ATOM_OTERM* src_oterm = m_curr_async_source->sync_reg_oterm;
    if (!RUVE_CHECK(src_oterm)) return 0;
    // Normally true after the tree, whose last stage is one register, or for a single destination.
    // With more fanouts a chain on one of them would give the destinations different depths.
    if (!RUVE_CHECK(src_oterm->get_number_of_fanout() == 1)) return 0;
    CDB_ATOM_ITERM* dst_iterm = src_oterm->get_first_fanout();
    if (!RUVE_CHECK(dst_iterm->get_source() == src_oterm)) return 0;
    CDB_ATOM_NODE* src_node = src_oterm->get_my_node();
    if (!RUVE_CHECK(is_ff_node(src_node))) return 0;
    int sx, sy, dx, dy;
    chip_map_location(src_node, &sx, &sy);
    chip_map_location(dst_iterm->get_my_node(), &dx, &dy);
    RUVE_DEBUG.msg(100, "insert_pipeline_register_chain(): need chain from (%d, %d) to (%d %d)", sx, sy, dx, dy);
    if (manhattan_distance(sx, sy, dx, dy) <= r) {
        RUVE_DEBUG.msg(100, "insert_pipeline_register_chain(): no pipeline registers required.");
        return 0;
    }
    // The steps lead from the destination to the source, hence the negative sign when the source
    // has the smaller coordinate.
    const int step_x = sx < dx ? -r : r;
    const int step_y = sy < dy ? -r : r;
    int x = dx, y = dy;
    CDB_ATOM_ITERM* target = dst_iterm;
    int built = 0;
    auto build = [&](int at_x, int at_y) -> bool {
        CDB_ATOM_NODE* reg = create_pipeline_register(src_oterm, {target}, at_x, at_y);
        if (!reg) return false;
        target = reg->get_input_term_by_type(m_reg_data_in_port, 0);
        // A chain register is a stage by itself, as it adds one clock of delay for everything
        // behind it.
        open_stage();
        m_pipe_regs[size_t(m_pipe_stage)].push_back(PIPE_REG{at_x, at_y, {}, 0, reg});
        ++m_pipe_stage;
        ++built;
        return target != nullptr;
    };
    // X first, then Y. A step is taken only while at least one reach remains, so it does not pass
    // the source. With reach 10, the source at (5, 5) and the destination at (38, 17), the
    // registers go to (28, 17), (18, 17), (8, 17) and (8, 7); the last is 3 and 2 away from the
    // source, and both loops stop.
    while (std::abs(x - sx) >= r) {
        x += step_x;
        // Registers already built stay in the netlist, so their count is returned when one fails.
        if (!build(x, dy)) return built;
        RUVE_DEBUG.msg(100, "insert_pipeline_register_chain(): X direction...got to (%d, %d)", x, dy);
    }
    if (std::abs(x - sx) > r) RUVE_INTERNAL_ERROR("(x_target_offset >= 0) && (x_target_offset <= m_pipeline_register_reach)");
    while (std::abs(y - sy) >= r) {
        y += step_y;
        if (!build(x, y)) return built;
        RUVE_DEBUG.msg(100, "insert_pipeline_register_chain(): Y direction...got to (%d, %d)", x, y);
    }
    return built;
}

// Moves registers from locations that cannot take a logic cell to a nearby one that can. It looks
// along the eight directions at growing distance and takes the first hit: for (10, 10) it tries
// (10, 11), (10, 9), (11, 10), (9, 10), then the diagonals, then the same at distance 2.
void RUVE_PIPE_ASYNC::legalize_pipe_regs() {
    static const int directions[8][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    RUVE_CHIP_MAP* chip_map = m_api->get_fsyn_chip_map();
    // The longer side of the chip: from that distance on, no direction can still end on the chip.
    const int limit = std::max(m_nx, m_ny);
    for (int stage = 0; stage < m_pipe_stage && stage < int(m_pipe_regs.size()); ++stage)
        for (PIPE_REG& reg : m_pipe_regs[size_t(stage)]) {
            if (m_api->can_lcell_go_to_location(reg.x, reg.y)) continue;
            bool moved = false;
            for (int distance = 1; !moved; ++distance) {
                for (const auto& d : directions) {
                    const int nx = reg.x + distance * d[0];
                    const int ny = reg.y + distance * d[1];
                    if (nx < 0 || ny < 0 || nx >= m_nx || ny >= m_ny || !m_api->can_lcell_go_to_location(nx, ny))
                        continue;
                    RUVE_DEBUG.msg(100, "legalize_pipe_regs(): adjusting pipeline register from (%d %d) to (%d %d)",
                                   reg.x, reg.y, nx, ny);
                    reg.x = nx;
                    reg.y = ny;
                    // The node was given its wished-for location when it was created, so the chip
                    // map has to follow the move. The chain reads its end points from there.
                    if (reg.node && chip_map) {
                        RUVE_LOC location;
                        location.x_loc = nx;
                        location.y_loc = ny;
                        location.sub_loc = -1;
                        location.saved_info_index = -1;
                        chip_map->set_node_location(reg.node->get_id(), location);
                    }
                    moved = true;
                    break;
                }
                // The search ends once the radius has passed the whole chip;
                // the register then stays where it is.
                if (!moved && distance + 1 >= limit) {
                    RUVE_INTERNAL_ERROR("(distance < m_nx) || (distance < m_ny)");
                    break;
                }
            }
        }
}

// ---------------------------------------------------------------------------
// Netlist edits
// ---------------------------------------------------------------------------

CDB_ATOM_NODE* RUVE_PIPE_ASYNC::create_pipeline_register(CDB_ATOM_OTERM* driver,
                                                         const std::vector<CDB_ATOM_ITERM*>& inputs, int x, int y) {
    // Chooses the builder for the family: 51 needs a cell whose LUT passes the data through, the
    // others a plain register. A null result leaves the position without a node, which the later
    // steps skip.
    switch (m_api->get_base_family_code()) {
        case 6: case 12: case 13: case 27: case 38: case 39: case 43: case 45: case 46:
            return create_pipeline_register_blv(driver, inputs, x, y);
        case 51: return create_pipeline_register_ksm(driver, inputs, x, y);
        default: RUVE_INTERNAL_ERROR("init_asynchronous_port_types() unsupported for this family!"); return nullptr;
    }
}

// The synchronization register's clock input: the clock-buffer input of a
// pin, the clock input of a register; null without a current source.
CDB_ATOM_ITERM* RUVE_PIPE_ASYNC::sync_clock_iterm() const {
    CDB_ATOM_NODE* sync = m_curr_async_source ? m_curr_async_source->sync_reg : nullptr;
    return sync ? sync->get_input_term_by_type(sync->is_pin() ? PORT_CLKBUF_IN : PORT_CLOCK, 0) : nullptr;
}

// Puts `reg` on the clock of the synchronization register, so that the stages run in the same
// clock domain. The register must have its clock input already; both builders create it first.
bool RUVE_PIPE_ASYNC::connect_pipeline_clock(CDB_ATOM_NODE* reg) {
    CDB_ATOM_NODE* sync = m_curr_async_source ? m_curr_async_source->sync_reg : nullptr;
    if (!RUVE_CHECK(sync)) return false;
    CDB_ATOM_ITERM* clock = sync_clock_iterm();
    CDB_ATOM_OTERM* clock_src = clock ? clock->get_source() : nullptr;
    if (!RUVE_CHECK(clock_src)) return false;
    CDB_ATOM_ITERM* reg_clock = reg->get_input_term_by_type(PORT_CLOCK, 0);
    if (!RUVE_CHECK(reg_clock)) return false;
    // Carries the settings of the synchronization register's clock input over to the new one
    // before the net is connected.
    RUVE_NET_UTIL::ITERM_FLAGS flags;
    m_net_util->set_iterm_flags(flags, clock);
    m_net_util->restore_iterm_flags(flags, reg_clock);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(clock_src, reg_clock);
    return true;
}

// Moves the given inputs from `driver` to the register's output and returns how many were moved.
// An input with another source than `driver` is left where it is and not counted.
int RUVE_PIPE_ASYNC::move_inputs_to_register(CDB_ATOM_OTERM* driver, const std::vector<CDB_ATOM_ITERM*>& inputs,
                                             CDB_ATOM_OTERM* reg_out) {
    int count = 0;
    for (CDB_ATOM_ITERM* curr_iterm : inputs) {
        if (!RUVE_CHECK(curr_iterm->get_source() == driver)) continue;
        m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(curr_iterm, CDB_NET_ITERM::CONNECT_OPEN);
        m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(reg_out, curr_iterm);
        // The input may come from a clock buffer's net; its new driver is an ordinary register
        // output, so the global type is set to 0.
        if (curr_iterm->get_global_type() != 0)
            m_cdb_interface->fsyn_set_global(curr_iterm, CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM(0));
        ++count;
    }
    return count;
}

CDB_ATOM_NODE* RUVE_PIPE_ASYNC::create_pipeline_register_blv(CDB_ATOM_OTERM* driver,
                                                             const std::vector<CDB_ATOM_ITERM*>& inputs, int x, int y) {
    if (!RUVE_CHECK(driver) || !RUVE_CHECK(m_cdb_interface)) return nullptr;
    CDB_ATOM_NODE* model = driver->get_my_node();
    // The clock source is checked first: without it no register is built.
    CDB_ATOM_ITERM* sync_clock = sync_clock_iterm();
    if (!sync_clock || !sync_clock->get_source()) {
        RUVE_INTERNAL_ERROR("clock_src");
        return nullptr;
    }
    CDB_ATOM_NODE* reg = m_net_util->create_ff_node(model, nullptr);
    if (!RUVE_CHECK(reg)) return nullptr;
    // Every pipeline register powers up low, like the reference delay line.
    reg->set_power_up(CDB_POWER_UP_ENUM(0));
    CDB_ATOM_ITERM* data = m_net_util->create_iterm(reg, m_reg_data_in_port);
    m_net_util->create_iterm(reg, PORT_CLOCK);
    CDB_ATOM_OTERM* reg_out = m_net_util->create_oterm(model, reg, PORT_REG_OUT, nullptr);
    // Only this family gets a clear input here, tied to vcc.
    if (m_api->get_base_family_code() == 27) {
        CDB_ATOM_ITERM* clear = m_net_util->create_iterm(reg, PORT_CLEAR);
        if (clear) m_cdb_interface->fsyn_set_vcc(clear);
    }
    connect_pipeline_clock(reg);
    // The driver is connected to the new register before its old fanouts move. The data input is
    // not among `inputs`, so it stays on the driver.
    if (data) {
        m_cdb_interface->fsyn_clear_global(data);
        m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(driver, data);
    }
    const int count = reg_out ? move_inputs_to_register(driver, inputs, reg_out) : 0;
    RUVE_DEBUG.msg(100, "create_pipeline_register_blv(): creating pipeline register for %d registers", count);
    RUVE_CHIP_MAP* chip_map = m_api->get_fsyn_chip_map();
    // Negative coordinates mean no location is known; the register then stays without an entry in
    // the chip map.
    if (chip_map && x >= 0 && y >= 0) {
        RUVE_LOC location;
        location.x_loc = x;
        location.y_loc = y;
        location.sub_loc = -1;
        location.saved_info_index = -1;
        chip_map->set_node_location(reg->get_id(), location);
    }
    // Announced after the register is wired and placed, with `model` as the atom it derives from.
    m_api->insert_atom(reg, model, RUVE_RDB_TABLE_ACTION_PIPELINE, PORT_NONE, true, nullptr);
    RUVE_DEBUG.msg(100, "create_pipeline_register_blv(): register created at (%d, %d)!!", x, y);
    return reg;
}

// The counterpart for family 51, whose cell holds a LUT and a register. Beside the steps of the
// other builder it names the register, sets the LUT to pass the data, ties the clear input to vcc
// and tells the API that the netlist has changed.
CDB_ATOM_NODE* RUVE_PIPE_ASYNC::create_pipeline_register_ksm(CDB_ATOM_OTERM* driver,
                                                             const std::vector<CDB_ATOM_ITERM*>& inputs, int x, int y) {
    if (!RUVE_CHECK(driver) || !RUVE_CHECK(m_cdb_interface)) return nullptr;
    CDB_ATOM_NODE* model = driver->get_my_node();
    CDB_ATOM_ITERM* sync_clock = sync_clock_iterm();
    if (!sync_clock || !sync_clock->get_source()) {
        RUVE_INTERNAL_ERROR("clock_src");
        return nullptr;
    }
    CDB_ATOM_NODE* reg = m_net_util->create_node(model);
    if (!RUVE_CHECK(reg)) return nullptr;
    reg->set_power_up(CDB_POWER_UP_ENUM(0));
    CDB_ATOM_ITERM* data = m_net_util->create_iterm(reg, m_reg_data_in_port);
    m_net_util->create_iterm(reg, PORT_CLOCK);
    CDB_ATOM_ITERM* clear = m_net_util->create_iterm(reg, PORT_CLEAR);
    CDB_ATOM_OTERM* reg_out = m_net_util->create_oterm(model, reg, PORT_REG_OUT, nullptr);
    if (CDB_ATOM_KSM_LCELL* cell = dynamic_cast<CDB_ATOM_KSM_LCELL*>(reg)) {
        // Two edits the change log has no record for (the wrapper reports
        // each while a log is written).
        if (reg_out) {
            m_cdb_interface->fsyn_set_ksm_register_name(cell, reg_out->get_instance_name());
            m_cdb_interface->fsyn_set_ksm_register_output(cell, reg_out);
        }
    }
    // In 0xAAAA the bits with an odd index are set, so the output follows the lowest input and
    // ignores the other three. The LUT thereby hands the driver's signal to the register
    // unchanged.
    m_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(reg, CDB_LUTMASK(4, 0xAAAAULL), false);
    connect_pipeline_clock(reg);
    if (data) {
        m_cdb_interface->fsyn_clear_global(data);
        m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(driver, data);
    }
    if (clear) {
        m_cdb_interface->fsyn_clear_global(clear);
        m_cdb_interface->fsyn_set_vcc(clear);
    }
    const int count = reg_out ? move_inputs_to_register(driver, inputs, reg_out) : 0;
    RUVE_DEBUG.msg(100, "create_pipeline_register_ksm(): creating pipeline register for %d registers", count);
    RUVE_CHIP_MAP* chip_map = m_api->get_fsyn_chip_map();
    if (chip_map && x >= 0 && y >= 0) {
        RUVE_LOC location;
        location.x_loc = x;
        location.y_loc = y;
        location.sub_loc = -1;
        location.saved_info_index = -1;
        chip_map->set_node_location(reg->get_id(), location);
    }
    m_api->insert_atom(reg, model, RUVE_RDB_TABLE_ACTION_PIPELINE, PORT_NONE, true, nullptr);
    m_api->notify_api_that_netlist_has_been_modified(nullptr);
    RUVE_DEBUG.msg(100, "create_pipeline_register_ksm(): register created at (%d, %d)!!", x, y);
    return reg;
}

// Removes the clock buffer of the current source and puts its fanouts straight on the register in
// front of it. Returns false, with no edit made, when there is no buffer or its input has no
// source.
bool RUVE_PIPE_ASYNC::demote_global(ASYNC_SOURCE* source) {
    if (!source || !source->clock_buf) return false;
    find_all_dest_regs(source, false);
    const std::string buffer_name = m_net_util->get_name(source->clock_buf_oterm);
    MSG_W* msg_w_demoting_global = MSG_RUVE::W::FSYN_DEMOTING_GLOBAL_SIGNAL(buffer_name.c_str());
    // The current signal's message takes the warning over; if it cannot, the warning is freed
    // here.
    if (RUVE_CHECK(msg_w_demoting_global) && RUVE_CHECK(m_msg_i_late_fsyn_current_signal))
        attach(m_msg_i_late_fsyn_current_signal, msg_w_demoting_global);
    else
        mem_delete_wrapper(msg_w_demoting_global);
    RUVE_DEBUG.msg(100, "demote_global(): demoting clock buffer {%s}", buffer_name.c_str());
    CDB_ATOM_ITERM* clk_buf_iterm = source->clock_buf->get_input_term_by_type(PORT_CLKBUF_IN, 0);
    if (!RUVE_CHECK(clk_buf_iterm)) return false;
    // Read before the buffer's input is disconnected, since the link to the register is lost with
    // that.
    CDB_ATOM_OTERM* new_src_oterm = clk_buf_iterm->get_source();
    if (!RUVE_CHECK(new_src_oterm)) return false;
    m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(clk_buf_iterm, CDB_NET_ITERM::CONNECT_OPEN);
    // Takes the first fanout until none is left, because disconnecting one changes the list that a
    // plain loop would be walking over.
    while (CDB_ATOM_ITERM* fanout = source->clock_buf_oterm->get_first_fanout()) {
        m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(fanout, CDB_NET_ITERM::CONNECT_OPEN);
        m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(new_src_oterm, fanout);
        if (fanout->get_global_type() != 0)
            m_cdb_interface->fsyn_set_global(fanout, CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM(0));
    }
    // Comes last, when the buffer has neither a source nor fanouts. The pointers to it are then
    // cleared, and the register becomes the source the tree starts from.
    m_api->delete_atom(source->clock_buf);
    source->clock_buf = nullptr;
    source->clock_buf_oterm = nullptr;
    source->source_oterm = source->sync_reg_oterm;
    if (new_src_oterm->get_my_node()) m_curr_source_id = new_src_oterm->get_my_node()->get_id();
    m_curr_source_port = new_src_oterm->get_any_usage_as();
    RUVE_DEBUG.msg(100, "demote_global(): clock buffer was removed");
    return true;
}

// Copies the timing assignment of the source to the outputs of the pipeline registers, which now
// drive what the source drove before. After a demotion the source is the register, not the removed
// buffer.
void RUVE_PIPE_ASYNC::create_timing_assignments() {
    CDB_ATOM_OTERM* source = m_curr_async_source ? m_curr_async_source->source_oterm : nullptr;
    if (!source) return;
    for (int stage = 0; stage < m_pipe_stage && stage < int(m_pipe_regs.size()); ++stage)
        for (const PIPE_REG& reg : m_pipe_regs[size_t(stage)]) {
            CDB_ATOM_OTERM* out = reg.node ? reg.node->get_output_term_by_type(PORT_REG_OUT, 0) : nullptr;
            if (out) m_api->copy_oterm_timing_assignment(source, out);
        }
}
