/*
 * Replicates timing-critical logic cells so that a critical sink is driven by a copy nearer to it
 * or inside its own cluster. The regular flow orders the input terminals with the driver side
 * first, derives a score threshold, counts LAB usage and then processes the records in order, so
 * that slack gained upstream is known when a downstream terminal is judged. The post-clustering
 * flow takes cells from a queue by criticality and copies them into the clusters they feed.
 * Records, delay memo and LAB counts are members shared by the regular flow's steps, which
 * therefore depend on the order in run_regular_flow. Family subclasses answer the device-dependent
 * questions.
 */
#include "db/ruve/ruve_rep.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <cstdio>
#include <map>
#include <queue>
#include <utility>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_cluster_map.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_parameter_keys.h"
#include "db/ruve/ruve_timing.h"
#include "db/ruve/ruve_working_files.h"
#include "suite/cdb/cdb.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"

namespace {

// Input port types of the routing choke-point rows and of the I/O output enable.
const int PORT_OE = 20;
const int PORT_CONTROL_REG = 18;
const int PORT_DDIO_OUT_A = 546;
const int PORT_DDIO_OUT_B = 547;
const int PORT_DELAY_CHAIN = 539;
const int PORT_OBUF = 565;
// Output port types of a combinational and of a registered logic-cell output.
const int OUT_COMBOUT = 8;
const int OUT_REGOUT = 9;

// The predicates every LUT family shares.
bool lut_or_register(RUVE_NET_UTIL* net_util, CDB_ATOM_NODE* node) {
    // Without a net util no register passes, so a family built on this test then treats LUTs alone
    // as logic cells.
    if (!node) return false;
    return node->is_lcell_comb() || (net_util && net_util->is_ff(node));
}

// A true answer ends the backward walk in expansion_of and sets m_source_is_registered, which
// keeps input-side gains from passing through a register.
bool used_as_registered_output(CDB_ATOM_OTERM* oterm) {
    return oterm && oterm->is_used_as(DB_OUTPUT_PORT_TYPE(OUT_REGOUT));
}

// Looks at the port type, not at the usage as used_as_registered_output does. Any other output of
// a cell, and a null one, is refused as a source for duplication.
bool logic_cell_output(CDB_ATOM_OTERM* oterm) {
    if (!oterm) return false;
    const int port = int(oterm->get_port_type());
    return port == OUT_COMBOUT || port == OUT_REGOUT;
}

// The lists hold plain port numbers, so the comparison is made on ints. A port missing from a
// family's list is treated as an ordinary input by the LAB cost model.
bool port_in(DB_INPUT_PORT_TYPE port, std::initializer_list<int> ports) {
    for (int p : ports)
        if (int(port) == p) return true;
    return false;
}

// The ports the packing test compares: LUT input 13, register input 29.
const int PACK_LUT_PORT = 13;
const int PACK_REG_PORT = 29;

// Connected: driven by an output or tied to a constant.
bool is_connected_term(const CDB_ATOM_ITERM* iterm) { return iterm && (iterm->get_source() || iterm->is_tied()); }

// Slacks are kept within +-1,000,000,000 ps.
const long long SLACK_LIMIT = 1000000000LL;

// The family whose delays depend on the driver's strength.
const int DRIVE_STRENGTH_FAMILY = 27;

// Two clamped values add up to at most 2,000,000,000 and still fit a 32-bit int, but three do not.
// Callers therefore sum in long long and clamp the result once at the end.
int clamp_slack(long long slack) {
    if (slack > SLACK_LIMIT) return int(SLACK_LIMIT);
    if (slack < -SLACK_LIMIT) return int(-SLACK_LIMIT);
    return int(slack);
}

// Sorting key of the ordering: most critical first, ties by the terminals'
// deterministic order.
struct ITERM_BY_SR {
    CDB_ATOM_ITERM* iterm;
    double slack_ratio;
    bool operator<(const ITERM_BY_SR& other) const {
        // The exact comparison is deliberate in effect: a tolerance would make equality
        // non-transitive, and std::stable_sort needs a strict weak ordering. A ratio of 0.2 sorts
        // before 0.9.
        if (slack_ratio != other.slack_ratio) return slack_ratio < other.slack_ratio;
        return deterministic_less(iterm, other.iterm);
    }
};

// The terminals by criticality (a stable sort, so terminals that compare
// equal keep their order and none is lost).
std::vector<CDB_ATOM_ITERM*> by_criticality(RUVE_TIMING* timing, const std::vector<CDB_ATOM_ITERM*>& iterms) {
    std::vector<ITERM_BY_SR> keys;
    keys.reserve(iterms.size());
    // The ratio is read once per terminal and kept in the key, so the timing engine is not asked
    // again during comparisons. Without timing each key is 0.0 and the terminals' deterministic
    // order alone decides.
    for (CDB_ATOM_ITERM* iterm : iterms)
        keys.push_back({iterm, timing ? timing->get_slack_ratio_of_connection(iterm) : 0.0});
    std::stable_sort(keys.begin(), keys.end());
    std::vector<CDB_ATOM_ITERM*> out;
    out.reserve(keys.size());
    for (const ITERM_BY_SR& key : keys) out.push_back(key.iterm);
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and parameters
// ---------------------------------------------------------------------------

RUVE_REP::RUVE_REP(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters, bool with_registers)
    : RUVE_ALGORITHM_BASE(api, parameters),
      m_net_util(api ? api->get_fsyn_net_util() : nullptr),
      m_with_registers(with_registers),
      m_min_slack_gain(0),
      m_min_score(0.0),
      m_max_x(0),
      m_max_y(0),
      m_num_operations(0),
      m_source_is_registered(false),
      m_lab_x(0),
      m_lab_y(0),
      m_pc_lab_size(16),
      m_pc_attempted(0),
      m_pc_failed_common_inputs(0),
      m_pc_failed_lab_full(0),
      m_pc_failed_strict_check(0),
      m_pc_failed_not_plain_lcell(0),
      m_pc_success(0) {
    // Without a chip map the chip is 0 x 0: the post-clustering flow needs
    // none, and the regular flow finds no feasible region.
    RUVE_CHIP_MAP* chip_map = api ? api->get_fsyn_chip_map() : nullptr;
    if (chip_map) {
        m_max_x = chip_map->get_width();
        m_max_y = chip_map->get_height();
    }
    RUVE_DEBUG.msg(100, "max chip size x, y: %d, %d", m_max_x, m_max_y);

    // Reads the parameters with tracing on, so constructing the object logs the values in use.
    // Without an API the family code handed over is -1.
    m_params = ruve_rep_params(api ? api->get_base_family_code() : -1, parameters, true);
}

RUVE_REP::~RUVE_REP() {
    // Records an iteration left behind (the iteration normally frees them).
    free_iterms();
}

// Collects the REP settings into one value object. The function is free of the class, so the
// settings can be read without building a RUVE_REP, and silently when `trace` is false.
RUVE_REP_PARAMS ruve_rep_params(int family, const RUVE_ALGORITHM_PARAMETERS* parameters, bool trace) {
    const RUVE_PARAMETER_READER keys("REP", parameters, family);
    auto say = [trace](int level, const char* format, auto... values) {
        if (trace) RUVE_DEBUG.msg(level, format, values...);
    };
    RUVE_REP_PARAMS p;
    p.max_moves = keys.integer("MM");
    say(100, "parameter max moves = %d", p.max_moves);
    p.min_le_usage = keys.integer("LM");
    say(100, "parameter min LE usage = %d", p.min_le_usage);
    p.le_usage_penalty = keys.real("LP");
    say(100, "parameter LE usage penalty = %f", p.le_usage_penalty);
    p.min_lab_input_usage = keys.integer("IM");
    say(100, "parameter min lab input usage = %d", p.min_lab_input_usage);
    p.lab_input_usage_penalty = keys.real("IP");
    say(100, "parameter lab input usage penalty = %f", p.lab_input_usage_penalty);
    p.lab_wide_input_penalty = keys.real("WP");
    say(100, "parameter lab wide input penalty = %f", p.lab_wide_input_penalty);

    p.post_clustering_mode = keys.flag("PC_MODE");
    if (p.post_clustering_mode) say(2, "REP is running in POST CLUSTERING MODE ! ! !");
    p.pc_max_ops = keys.integer("PC_MAX_OPS");
    // A negative limit means no limit, while 0 makes run_post_clustering_flow stop before it takes
    // the first node from its queue.
    if (p.pc_max_ops < 0) {
        say(2, "PC REP: max operations per iteration: INFINITY");
    } else {
        say(2, "PC REP: max operations per iteration: %d", p.pc_max_ops);
    }
    // A value that is not a finite number leaves the default.
    p.pc_max_lab_usage = keys.real("PC_MAX_LAB_USAGE");
    // A NaN must not get through: in pc_can_node_go_to_cluster it would fail both range
    // comparisons and reach the conversion to int, which is undefined for NaN. The replacement is
    // read through a second reader built without user parameters.
    if (!std::isfinite(p.pc_max_lab_usage)) {
        say(0, "PC REP: warning: PC_MAX_LAB_USAGE=%s ignored (not a finite number)", keys.raw("PC_MAX_LAB_USAGE").c_str());
        p.pc_max_lab_usage = RUVE_PARAMETER_READER("REP", nullptr, family).real("PC_MAX_LAB_USAGE");
    }
    say(2, "PC REP: max LAB usage: %f", p.pc_max_lab_usage);
    p.pc_strict_checks = keys.flag("PC_STRICT_CHECKS");
    say(2, "PC REP STRICT CHECKS are set to %s", p.pc_strict_checks ? "TRUE" : "FALSE");
    return p;
}

std::string RUVE_REP::get_gui_name() {
    return m_with_registers ? "logic and register replication" : "logic replication";
}

// ---------------------------------------------------------------------------
// Checks and names
// ---------------------------------------------------------------------------

bool RUVE_REP::drives_oe_of_io(CDB_ATOM_OTERM* oterm) {
    // Ends at the first matching sink. find_good_duplication leaves an output alone when this
    // returns true.
    if (!oterm) return false;
    for (CDB_ATOM_ITERM* fanout = oterm->get_first_fanout(); fanout; fanout = fanout->get_next_fanout()) {
        CDB_ATOM_NODE* sink = fanout->get_my_node();
        // Both tests must hold: the same port type on an atom that is no I/O does not count, nor
        // does a different input of an I/O.
        if (sink && sink->is_io() && fanout->is_used_as(DB_INPUT_PORT_TYPE(PORT_OE))) return true;
    }
    return false;
}

// The second parameter is ignored; the terminal's global type alone decides. A refused destination
// is not duplicated for, while a refused function input merely keeps the location -1 in
// prep_duplication.
bool RUVE_REP::is_simple_iterm(CDB_ATOM_ITERM* iterm, CDB_ATOM_NODE*) {
    if (!iterm) {
        RUVE_INTERNAL_ERROR("iterm");
        return false;
    }
    const int global = iterm->get_global_type();
    return global == 0 || global == 2;
}

// Yields an empty string for a node without an instance name, so callers can print the result
// unchecked. A null node is reported as well.
std::string RUVE_REP::get_name(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return std::string();
    }
    HDB_INSTANCE_NAME* name = node->get_instance_name();
    return name ? name->get_hpath_to_root() : std::string();
}

std::string RUVE_REP::get_name(CDB_ATOM_OTERM* oterm) {
    if (!oterm) {
        RUVE_INTERNAL_ERROR("oterm");
        return std::string();
    }
    HDB_INSTANCE_NAME* name = oterm->get_instance_name();
    return name ? name->get_hpath_to_root() : std::string();
}

// Builds the node's name followed by the port number, so a terminal on port type 13 ends in
// ":port-13".
std::string RUVE_REP::get_name(CDB_ATOM_ITERM* iterm) {
    if (!iterm) {
        RUVE_INTERNAL_ERROR("iterm");
        return std::string();
    }
    CDB_ATOM_NODE* node = iterm->get_my_node();
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return std::string();
    }
    return get_name(node) + ":port-" + std::to_string(int(iterm->get_port_type()));
}

// Scales chip coordinates to bin coordinates in place with integer division; compute_lab_xy must
// have set the grid size first. With 45 columns and 4 bins, x = 11 gives 44 / 45 = 0, x = 12 gives
// 48 / 45 = 1 and x = 44 gives 176 / 45 = 3, so a column inside the chip cannot land beyond the
// last bin.
void RUVE_REP::convert_to_lab_coords(int* x, int* y) {
    // A chip without columns or rows has a single bin.
    *x = m_max_x > 0 ? *x * m_lab_x / m_max_x : 0;
    *y = m_max_y > 0 ? *y * m_lab_y / m_max_y : 0;
}

// ---------------------------------------------------------------------------
// Family layers
// ---------------------------------------------------------------------------

bool RUVE_REP_4LUT::drives_routing_choke_point(CDB_ATOM_OTERM*) { return false; }
bool RUVE_REP_4LUT::is_logic_cell(CDB_ATOM_NODE* node) { return lut_or_register(m_net_util, node); }
bool RUVE_REP_4LUT::is_registered_out(CDB_ATOM_OTERM* oterm) { return used_as_registered_output(oterm); }
// These ports take part in the extra penalty of illegality_cost. The other families extend this
// list, so a port added here does not reach them.
bool RUVE_REP_4LUT::is_labwide_signal(DB_INPUT_PORT_TYPE port) { return port_in(port, {5, 6, 7, 28, 30}); }
bool RUVE_REP_4LUT::is_duplicable_oterm(CDB_ATOM_OTERM* oterm) { return logic_cell_output(oterm); }
// One bin per chip location: with equal sizes convert_to_lab_coords returns its input unchanged. A
// 0 x 0 chip gives an empty grid, in which bin_index finds nothing.
void RUVE_REP_4LUT::compute_lab_xy() {
    m_lab_x = m_max_x;
    m_lab_y = m_max_y;
}

bool RUVE_REP_6LUT::drives_routing_choke_point(CDB_ATOM_OTERM*) { return false; }
bool RUVE_REP_6LUT::is_logic_cell(CDB_ATOM_NODE* node) { return lut_or_register(m_net_util, node); }
bool RUVE_REP_6LUT::is_registered_out(CDB_ATOM_OTERM* oterm) { return used_as_registered_output(oterm); }
// The 4LUT list with port 1 added.
bool RUVE_REP_6LUT::is_labwide_signal(DB_INPUT_PORT_TYPE port) { return port_in(port, {1, 5, 6, 7, 28, 30}); }
bool RUVE_REP_6LUT::is_duplicable_oterm(CDB_ATOM_OTERM* oterm) { return logic_cell_output(oterm); }
void RUVE_REP_6LUT::compute_lab_xy() {
    m_lab_x = m_max_x;
    m_lab_y = m_max_y;
}

bool RUVE_REP_KSM::drives_routing_choke_point(CDB_ATOM_OTERM*) { return false; }
// This family asks the atom directly and needs no net util, unlike the LUT families that test for
// LUT and register separately.
bool RUVE_REP_KSM::is_logic_cell(CDB_ATOM_NODE* node) { return node && node->is_lcell(); }
bool RUVE_REP_KSM::is_registered_out(CDB_ATOM_OTERM* oterm) { return used_as_registered_output(oterm); }
// The 6LUT list with port 165 added.
bool RUVE_REP_KSM::is_labwide_signal(DB_INPUT_PORT_TYPE port) { return port_in(port, {1, 5, 6, 7, 28, 30, 165}); }
bool RUVE_REP_KSM::is_duplicable_oterm(CDB_ATOM_OTERM* oterm) { return logic_cell_output(oterm); }
void RUVE_REP_KSM::compute_lab_xy() {
    m_lab_x = m_max_x;
    m_lab_y = m_max_y;
}

// ---------------------------------------------------------------------------
// Family classes
// ---------------------------------------------------------------------------

RUVE_REP_BLV::RUVE_REP_BLV(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters, bool with_registers)
    : RUVE_REP_6LUT(api, parameters, with_registers) {}

RUVE_REP_SZR_STYLE::RUVE_REP_SZR_STYLE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters, bool with_registers)
    : RUVE_REP_4LUT(api, parameters, with_registers) {}

RUVE_REP_DZL::RUVE_REP_DZL(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters, bool with_registers)
    : RUVE_REP_6LUT(api, parameters, with_registers) {}

void RUVE_REP_DZL::compute_lab_xy() {
    // Bins of ten LABs; a chip narrower than ten LABs still has one bin, so
    // the grid is never empty.
    m_lab_x = m_max_x / 10 > 1 ? m_max_x / 10 : 1;
    // A height of 45 gives 4 rows of bins, and a height of 7 gives 1.
    m_lab_y = m_max_y / 10 > 1 ? m_max_y / 10 : 1;
}

RUVE_REP_VEXAN_STYLE::RUVE_REP_VEXAN_STYLE(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters,
                                           bool with_registers)
    : RUVE_REP_6LUT(api, parameters, with_registers) {}

// Compares each sink with a list of patterns made of atom kind, port, location element and mode,
// and stops at the first match. A match makes find_good_duplication keep the output as it is; the
// trace line tells which pattern was hit.
bool RUVE_REP_VEXAN_STYLE::drives_routing_choke_point(CDB_ATOM_OTERM* oterm) {
    if (!oterm) return false;
    RUVE_CHIP_MAP* chip_map = m_api ? m_api->get_fsyn_chip_map() : nullptr;
    for (CDB_ATOM_ITERM* fanout = oterm->get_first_fanout(); fanout; fanout = fanout->get_next_fanout()) {
        CDB_ATOM_NODE* sink = fanout->get_my_node();
        if (!sink) continue;
        const int port = int(fanout->get_port_type());
        const int mode = sink->get_mode_code();
        RUVE_LOC location;
        // Without an allocated chip map the location keeps its default-constructed values, and the
        // element below is looked up for those.
        if (chip_map && chip_map->is_allocated()) chip_map->get_node_location(sink->get_id(), &location);
        const int element = m_api->get_location_element(location.x_loc, location.y_loc, location.sub_loc);
        const char* failed = nullptr;
        if (sink->is_ddio_oe() && port == PORT_OE && element == 633) {
            failed = "  Failed router choke-point test for DDIO_OE blocks.";
        } else if (sink->is_ddio_out() && (port == PORT_DDIO_OUT_A || port == PORT_DDIO_OUT_B) &&
                   (element == 599 || element == 602 || element == 703) && mode == 439) {
            failed = "  Failed router choke-point test for DDIO_OUT blocks.";
        } else if (sink->is_delay_chain() && port == PORT_DELAY_CHAIN && element == 625 && (mode == 451 || mode == 455)) {
            failed = "  Failed router choke-point test for DELAY_CHAIN blocks.";
        } else if (sink->is_output_buffer() && port == PORT_OBUF) {
            // Neither element nor mode matters here: an output buffer reached through this port is
            // enough.
            failed = "  Failed router choke-point test for OBUF blocks.";
        } else if (sink->is_control_reg() && port == PORT_CONTROL_REG && element == 633) {
            failed = "  Failed router choke-point test for CONTROL_REG blocks.";
        } else if (sink->is_output_phase_alignment()) {
            // The broadest pattern: a sink of this kind matches whatever its port, element or
            // mode.
            failed = "  Failed router choke-point test for OUTPUT_PHASE_ALIGNMENT blocks.";
        }
        if (failed) {
            RUVE_DEBUG.msg(100, "%s", failed);
            return true;
        }
    }
    return false;
}

RUVE_REP_KSM::RUVE_REP_KSM(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters, bool with_registers)
    : RUVE_REP(api, parameters, with_registers) {}

// ---------------------------------------------------------------------------
// Order of input terminals
// ---------------------------------------------------------------------------

std::vector<CDB_ATOM_ITERM*> RUVE_REP::function_inputs(CDB_ATOM_OTERM* oterm) {
    // The inputs come back in the node's own order; expansion_of sorts them, while
    // determine_iterm_fn_inputs takes them as they are. An output without a node yields an empty
    // list.
    std::vector<CDB_ATOM_ITERM*> inputs;
    CDB_ATOM_NODE* node = oterm ? oterm->get_my_node() : nullptr;
    if (!node) return inputs;
    for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
        // An empty usage range means that the terminal is not used, so it cannot limit the slack
        // of the output.
        if (!iterm || iterm->begin_usage() == iterm->end_usage()) continue;
        // The dependency is tested per output. Without it, an input that serves just another
        // output of the same atom would pull down the worst slack and hide a gain.
        if (node->does_oterm_depend_on_iterm(oterm, iterm)) inputs.push_back(iterm);
    }
    return inputs;
}

std::vector<CDB_ATOM_ITERM*> RUVE_REP::expansion_of(CDB_ATOM_ITERM* iterm) {
    // An empty result ends the backward walk. That happens at an undriven terminal, at a driver
    // that is no logic cell and at a register output, where a new timing path begins.
    CDB_ATOM_OTERM* source = iterm ? iterm->get_source() : nullptr;
    CDB_ATOM_NODE* node = source ? source->get_my_node() : nullptr;
    if (!node || !is_logic_cell(node) || is_registered_out(source)) return std::vector<CDB_ATOM_ITERM*>();
    return by_criticality(m_timing, function_inputs(source));
}

// Expects to be called once per terminal, which m_visited_iterms ensures for the ordering. A
// second record for the same terminal would sit in m_iterms, while look-ups by terminal still
// found the first.
void RUVE_REP::add_iterm_record(CDB_ATOM_ITERM* iterm) {
    REP_ITERM* record = new REP_ITERM();
    record->processed = false;
    record->iterm = iterm;
    record->slack = clamp_slack(m_timing ? m_timing->get_slack_of_connection(iterm) : 0);
    record->slack_ratio = m_timing ? m_timing->get_slack_ratio_of_connection(iterm) : 0.0;
    record->slack_gain = 0;
    // The set finds records by their terminal, so `iterm` must be filled in before the insertion.
    // The set merely indexes; m_iterms owns the records and free_iterms deletes them through it.
    m_iterms_by_ptr.insert(record);
    m_iterms.push_back(record);
}

// Emits records in post-order. For a root whose driver has inputs p and q, the records appear as
// p, q, root, each preceded by whatever lies behind it. The stack lives on the heap, so a long
// combinational path does not deepen the call stack.
void RUVE_REP::walk_iterms(CDB_ATOM_ITERM* root, bool expand_only) {
    // Depth first as the recursion would go: a frame holds a terminal and
    // the function inputs of its driver still to place; the terminal's
    // record follows them.  A terminal already visited (placed or on the
    // current path, which cuts a combinational loop) is skipped.
    struct FRAME {
        CDB_ATOM_ITERM* iterm;
        std::vector<CDB_ATOM_ITERM*> inputs;
        size_t next;
    };
    std::vector<FRAME> stack;
    // The root is not marked as visited here; torder_iterms_rec has done that already, so a loop
    // that leads back to the root cannot place it twice.
    stack.push_back(FRAME{root, expansion_of(root), 0});
    while (!stack.empty()) {
        FRAME& top = stack.back();
        if (top.next < top.inputs.size()) {
            CDB_ATOM_ITERM* input = top.inputs[top.next++];
            if (!m_visited_iterms.insert(input).second) continue;
            std::vector<CDB_ATOM_ITERM*> inputs = expansion_of(input);
            stack.push_back(FRAME{input, std::move(inputs), 0});
            // The push may have moved the vector's storage, which leaves `top` dangling. The loop
            // must therefore start over and fetch the reference again before using it.
            continue;
        }
        // Copied out because the pop destroys the frame that `top` refers to.
        CDB_ATOM_ITERM* done = top.iterm;
        stack.pop_back();
        // After the pop an empty stack means that the finished terminal was the root, which is the
        // one record that expand-only mode leaves out.
        if (!expand_only || !stack.empty()) add_iterm_record(done);
    }
}

void RUVE_REP::torder_iterms_rec(CDB_ATOM_ITERM* iterm) {
    // Testing and marking are one step. torder_iterms offers each terminal of the netlist as a
    // root, and the ones already placed behind an earlier root drop out here.
    if (!iterm || !m_visited_iterms.insert(iterm).second) return;
    walk_iterms(iterm, false);
}

// Places the terminals behind this one without placing the terminal itself, and leaves
// m_visited_iterms filled.
void RUVE_REP::expand_iterms_rec(CDB_ATOM_ITERM* iterm) { walk_iterms(iterm, true); }

// Fills m_iterms so that, apart from cut loops, the inputs of a combinational driver come before
// the terminals it drives. process_iterm relies on this: it reads the gains of the function
// inputs, which must be final by then. Roots are taken by criticality, so the critical paths are
// ordered first.
void RUVE_REP::torder_iterms() {
    std::vector<CDB_ATOM_ITERM*> all;
    if (m_netlist) {
        for (auto it = m_netlist->begin_node_list(); it != m_netlist->end_node_list(); ++it) {
            if (!*it) continue;
            for (CDB_ATOM_ITERM* iterm : (*it)->get_input_terms())
                if (iterm) all.push_back(iterm);
        }
    }
    for (CDB_ATOM_ITERM* iterm : by_criticality(m_timing, all)) torder_iterms_rec(iterm);
    // Marks left behind would make the next iteration skip these terminals and give them no
    // record.
    m_visited_iterms.clear();
}

// Sets the context for judging one connection: the records of the driver's function inputs in
// m_fn_inputs and whether the driver is a register output. It appends, so m_fn_inputs must be
// empty on entry; process_iterm empties it after each record.
void RUVE_REP::determine_iterm_fn_inputs(CDB_ATOM_ITERM* iterm) {
    if (!iterm) {
        RUVE_INTERNAL_ERROR("iterm != NULL");
        return;
    }
    // A driver that is no logic cell is no register output either, so no
    // connection inherits the flag of the one before.
    m_source_is_registered = false;
    CDB_ATOM_OTERM* source = iterm->get_source();
    CDB_ATOM_NODE* node = source ? source->get_my_node() : nullptr;
    if (!node || !is_logic_cell(node)) return;
    m_source_is_registered = is_registered_out(source);
    // The inputs of a register are gathered as well. They pass no gain on, but their sources still
    // shape the search region, the LAB cost and the slack test of a register copy.
    for (CDB_ATOM_ITERM* input : function_inputs(source)) {
        // A search key with just the terminal set; the other fields play no part in the look-up.
        REP_ITERM key;
        key.iterm = input;
        auto found = m_iterms_by_ptr.find(&key);
        // torder_iterms places a record for each terminal in the netlist, so a miss means that the
        // two have drifted apart. The input is reported and left out.
        if (found == m_iterms_by_ptr.end()) {
            RUVE_INTERNAL_ERROR("find_idx != m_iterms_by_ptr.end ()");
            continue;
        }
        m_fn_inputs.push_back(*found);
    }
}

// Releases the records through their owner m_iterms. The index set and m_fn_inputs point to the
// same records and must be emptied with it. A repeated call, as from the destructor, finds nothing
// left to delete.
void RUVE_REP::free_iterms() {
    for (REP_ITERM* record : m_iterms) delete record;
    m_iterms_by_ptr.clear();
    std::vector<REP_ITERM*>().swap(m_iterms);
    m_fn_inputs.clear();
}

// ---------------------------------------------------------------------------
// LAB usage statistics
// ---------------------------------------------------------------------------

int RUVE_REP::bin_index(int bx, int by) const {
    if (bx < 0 || by < 0 || bx >= m_lab_x || by >= m_lab_y) return -1;
    // Bins are stored column by column: in a grid of 4 x 3 bins, bin (2, 1) has the index 2 * 3 +
    // 1 = 7. The product is formed in 64 bits.
    const long long index = (long long)bx * m_lab_y + by;
    // The grid size outlives the counters: after free_lab_stats the vectors are empty while
    // m_lab_x and m_lab_y keep their values. This test turns such a query into -1 instead of a
    // read past the end.
    if (index >= (long long)m_lab_le_count.size() || index >= (long long)m_lab_input_count.size()) return -1;
    return int(index);
}

int RUVE_REP::get_lab_le_count(int bx, int by) const {
    // -1 tells a place outside the grid from a bin that is merely empty.
    const int index = bin_index(bx, by);
    return index < 0 ? -1 : m_lab_le_count[index];
}

int RUVE_REP::get_lab_input_count(int bx, int by) const {
    const int index = bin_index(bx, by);
    return index < 0 ? -1 : m_lab_input_count[index];
}

bool RUVE_REP::node_bin(CDB_ATOM_NODE* node, int* bx, int* by) {
    int x = -1, y = -1;
    location_of(node, &x, &y);
    // An atom without a location leaves the outputs untouched. One that is located but outside the
    // grid still gets its coordinates written, so callers must go by the return value.
    if (x < 0 || y < 0) return false;
    convert_to_lab_coords(&x, &y);
    *bx = x;
    *by = y;
    return bin_index(x, y) >= 0;
}

void RUVE_REP::gather_lab_stats() {
    // Must come first: the sizes it sets determine the length of the counters and how node_bin
    // maps locations.
    compute_lab_xy();
    // A grid with a zero side gets empty counters, and bin_index then answers -1 for each request.
    const size_t cells = m_lab_x > 0 && m_lab_y > 0 ? size_t(m_lab_x) * size_t(m_lab_y) : 0;
    m_lab_input_count.assign(cells, 0);
    m_lab_le_count.assign(cells, 0);
    // The two sets are emptied here, not in free_lab_stats, so they keep their content between
    // iterations until the next gathering.
    m_lab_inputs.clear();
    m_lab_wide_inputs.clear();
    if (!m_netlist) return;
    for (auto it = m_netlist->begin_node_list(); it != m_netlist->end_node_list(); ++it)
        if (*it) update_lab_stats(*it);
}

// Adds one atom to its bin. gather_lab_stats calls it for the whole netlist, and duplicate_node
// calls it for each new copy so that later cost estimates see the bin filling up.
void RUVE_REP::update_lab_stats(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return;
    }
    // An atom without a location (or outside the grid) is in no bin.
    int bx = -1, by = -1;
    if (!node_bin(node, &bx, &by)) return;
    const int index = bin_index(bx, by);
    m_lab_le_count[index] += 1;
    for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
        if (!iterm) continue;
        const DB_INPUT_PORT_TYPE port = iterm->get_port_type();
        if (is_labwide_signal(port)) m_lab_wide_inputs.insert(REP_LAB_WIDE_INPUT{bx, by, port});
        CDB_ATOM_OTERM* source = iterm->get_source();
        if (!source) continue;
        // A source without a location lies outside every bin.
        int sx = -1, sy = -1;
        // A signal produced in the same bin takes up no LAB input.
        if (node_bin(source->get_my_node(), &sx, &sy) && sx == bx && sy == by) continue;
        // The source is counted once per bin: one output feeding three terminals in a bin adds a
        // single LAB input, with a sink_count of 3.
        auto inserted = m_lab_inputs.insert(REP_LAB_INPUT{source, bx, by, 1});
        if (inserted.second) {
            m_lab_input_count[index] += 1;
        } else {
            // The element is changed while it sits in the set, so sink_count must stay out of the
            // set's comparison; illegality_cost also looks entries up with a count of 0.
            inserted.first->sink_count += 1;
        }
    }
}

void RUVE_REP::dump_lab_stats() {
    for (int bx = 0; bx < m_lab_x; ++bx) {
        for (int by = 0; by < m_lab_y; ++by) {
            const int index = bin_index(bx, by);
            if (index < 0) continue;
            RUVE_DEBUG.msg(100, "at (%d, %d): LEs = %d, inputs = %d", bx, by, m_lab_le_count[index],
                           m_lab_input_count[index]);
        }
    }
}

void RUVE_REP::free_lab_stats() {
    // Swapping with an empty vector gives the memory back, which clear() would not have to do.
    std::vector<int>().swap(m_lab_input_count);
    std::vector<int>().swap(m_lab_le_count);
}

// ---------------------------------------------------------------------------
// Cost model
// ---------------------------------------------------------------------------

int RUVE_REP::drive_strength_of(CDB_ATOM_OTERM* oterm) {
    // Other families get -1, which travels unchanged into the delay queries and the memo key, so
    // their delays depend on the coordinates alone.
    if (!m_api || !oterm || m_api->get_base_family_code() != DRIVE_STRENGTH_FAMILY) return -1;
    return m_api->get_oterm_drive_strength(oterm);
}

void RUVE_REP::location_of(CDB_ATOM_NODE* node, int* x, int* y) {
    // The chip map's location: it exists in every flow, while the API's
    // physical location may not be asked for before placement (flows 0-3).
    *x = -1;
    *y = -1;
    // Both outputs are already -1 at this point, so each early return below reports an unknown
    // location. Callers test for negative values instead of a status.
    RUVE_CHIP_MAP* chip_map = m_api ? m_api->get_fsyn_chip_map() : nullptr;
    if (!node || !chip_map) return;
    RUVE_LOC location;
    if (!chip_map->get_node_location(node->get_id(), &location)) return;
    *x = location.x_loc;
    *y = location.y_loc;
}

void RUVE_REP::physical_location_of(CDB_ATOM_NODE* node, int* x, int* y) {
    RUVE_EXPERT* expert = m_api ? m_api->get_fsyn_expert() : nullptr;
    // Before placement the chip map stands in for the physical location. Afterwards the API is
    // asked, so this answer may differ from location_of for the same atom.
    if (!m_api || (expert && expert->is_fsyn_running_pre_placement_fsyn())) {
        location_of(node, x, y);
        return;
    }
    *x = -1;
    *y = -1;
    if (node) m_api->get_atom_physical_location(node, x, y);
}

// Asks the API for a delay and stores it when the memo is on. An unknown coordinate, marked by -1,
// or a missing API counts as zero delay.
int RUVE_REP::delay_not_remembered(int x1, int y1, int x2, int y2, int drive_strength) {
    if (x1 == -1 || y1 == -1 || x2 == -1 || y2 == -1 || !m_api) return 0;
    uint64_t key = 0;
    // Some arguments may have no key; such a delay is asked for each time and never stored.
    if (!m_delay_memo_on || !delay_memo_key(x1, y1, x2, y2, drive_strength, &key))
        return m_api->get_placer_approximate_delay(x1, y1, x2, y2, drive_strength);
    // A delay that came with an internal error is asked again next time,
    // so that the report repeats as before.
    const size_t reports = MSG_INTERNAL_ERROR::reports().size();
    const int delay = m_api->get_placer_approximate_delay(x1, y1, x2, y2, drive_strength);
    if (MSG_INTERNAL_ERROR::reports().size() != reports) return delay;
    // Each key has one home slot, so two keys sharing it displace each other; that costs a
    // repeated query, never a wrong delay, because the key is stored along with the value. Key 0
    // marks an unused slot, so the count rises just when an empty slot is filled, and
    // delay_memo_key must not produce 0 for a real request.
    DELAY_SLOT& slot = m_delay_memo[delay_memo_home(key)];
    if (slot.key == 0) ++m_delay_memo_count;
    slot.key = key;
    slot.delay = delay;
    return delay;
}

// Drops the stored delays in both directions: switching on starts from empty slots, and switching
// off also returns the memory.
void RUVE_REP::set_delay_memo_on(bool on) {
    m_delay_memo_on = on;
    m_delay_memo_count = 0;
    if (on)
        m_delay_memo.assign(DELAY_MEMO_SLOTS, DELAY_SLOT());
    else
        std::vector<DELAY_SLOT>().swap(m_delay_memo);
}

// Derives both thresholds from how much the delays of critical connections differ. Delays of 100,
// 200 and 300 have the average 200 and the mean absolute deviation 200 / 3 = 66.7, so m_min_score
// becomes 34.3 and m_min_slack_gain 34. The records of torder_iterms must exist already.
void RUVE_REP::compute_min_score() {
    std::vector<double> delays;
    for (REP_ITERM* record : m_iterms) {
        // Written as a negated comparison so that a ratio that is not a number is skipped too.
        if (!(record->slack_ratio < m_slack_ratio_threshold)) continue;
        CDB_ATOM_ITERM* iterm = record->iterm;
        CDB_ATOM_OTERM* source = iterm ? iterm->get_source() : nullptr;
        CDB_ATOM_NODE* sink = iterm ? iterm->get_my_node() : nullptr;
        if (!source || !sink) continue;
        int sx, sy, tx, ty;
        location_of(source->get_my_node(), &sx, &sy);
        location_of(sink, &tx, &ty);
        delays.push_back(double(delay_fr_to(sx, sy, tx, ty, drive_strength_of(source))));
    }
    // With no critical connection to measure there would be a division by zero. The thresholds are
    // set so high that an ordinary gain cannot reach them.
    if (delays.empty()) {
        m_min_slack_gain = 1000000;
        m_min_score = 1000000.0;
        return;
    }
    double sum = 0.0;
    for (double d : delays) sum += d;
    const double avg = sum / double(delays.size());
    RUVE_DEBUG.msg(100, "avg point-to-point delay: %f", avg);
    double spread = 0.0;
    for (double d : delays) spread += std::fabs(d - avg);
    const double dev = spread / double(delays.size());
    RUVE_DEBUG.msg(100, "avg delay deviation: %f", dev);
    // The added 1.0 keeps the threshold above zero even when all the delays are equal.
    m_min_score = 0.5 * dev + 1.0;
    m_min_slack_gain = clamp_slack((long long)m_min_score);
}

// Records the present state as the baseline for duplication_score: where the driver and the sink
// are, the delay between them, and for each function input its source's location and its delay to
// the driver's present place.
void RUVE_REP::prep_duplication(CDB_ATOM_NODE* node, CDB_ATOM_OTERM* oterm, CDB_ATOM_NODE* sink_node, int* node_x,
                                int* node_y, int* sink_x, int* sink_y, int* delay, int* drive_strength) {
    location_of(node, node_x, node_y);
    location_of(sink_node, sink_x, sink_y);
    if (!oterm) RUVE_INTERNAL_ERROR("oterm");
    *drive_strength = oterm ? drive_strength_of(oterm) : -1;
    *delay = delay_fr_to(*node_x, *node_y, *sink_x, *sink_y, *drive_strength);
    for (REP_ITERM* record : m_fn_inputs) {
        // A record can be a function input of several connections, so values left by an earlier
        // one must be wiped before the checks below can skip the rest.
        record->src_x = -1;
        record->src_y = -1;
        record->src_delay = 0;
        record->drive_strength = 0;
        CDB_ATOM_ITERM* iterm = record->iterm;
        if (!iterm) {
            RUVE_INTERNAL_ERROR("iterm");
            continue;
        }
        CDB_ATOM_OTERM* source = iterm->get_source();
        // An input that is not simple or has no driver keeps the location -1 and therefore does
        // not stretch the region in duplication_limits.
        if (!is_simple_iterm(iterm, node) || !source || !source->get_my_node()) continue;
        location_of(source->get_my_node(), &record->src_x, &record->src_y);
        record->drive_strength = drive_strength_of(source);
        record->src_delay = delay_fr_to(record->src_x, record->src_y, *node_x, *node_y, record->drive_strength);
    }
}

// Works out how much of the gain won at the driver's inputs arrives at its output; the worst input
// decides. With slacks 100 and 120 and gains 50 and 0, the worst total is min(150, 120) = 120 and
// the worst slack was 100, so 20 of the 50 arrive. Nothing passes through a register.
int RUVE_REP::determine_slack_delta() {
    if (m_source_is_registered || m_fn_inputs.empty()) return 0;
    long long min_total = SLACK_LIMIT;
    long long min_slack = SLACK_LIMIT;
    for (REP_ITERM* record : m_fn_inputs) {
        min_total = std::min(min_total, (long long)record->slack + record->slack_gain);
        min_slack = std::min(min_slack, (long long)record->slack);
    }
    return clamp_slack(min_total - min_slack);
}

// Spans the box around the sink and the located sources of the function inputs, with a margin of
// one. A sink at (10, 5) with sources at (7, 5) and (12, 9) gives columns 6 to 13 and rows 4 to 10
// on a chip large enough.
void RUVE_REP::duplication_limits(int x, int y, int* xmin, int* ymin, int* xmax, int* ymax) {
    *xmin = *xmax = x;
    *ymin = *ymax = y;
    for (REP_ITERM* record : m_fn_inputs) {
        if (record->src_x < 0 || record->src_y < 0) continue;
        *xmin = std::min(*xmin, record->src_x);
        *xmax = std::max(*xmax, record->src_x);
        *ymin = std::min(*ymin, record->src_y);
        *ymax = std::max(*ymax, record->src_y);
    }
    // One more on each side inside the chip: a low bound drops only from
    // above 0 (a destination without location stays at -1 and is refused),
    // a high bound rises only from below the last column or row.
    if (*xmin > 0) *xmin -= 1;
    if (*ymin > 0) *ymin -= 1;
    if (*xmax < m_max_x - 1) *xmax += 1;
    if (*ymax < m_max_y - 1) *ymax += 1;
}

// Pulls the box into the cell's location constraint; a bound of -1 means there is none. Both ends
// are clamped against each bound, so a box entirely outside shrinks to the edge of the allowed
// area and is not turned inside out: columns 2 to 4 with a lower bound of 10 become 10 to 10.
void RUVE_REP::apply_region_constraints(CDB_ATOM_NODE* node, int* xmin, int* ymin, int* xmax, int* ymax) {
    int cx_min = -1, cx_max = -1, cy_min = -1, cy_max = -1;
    if (!m_api) return;
    m_api->get_lcell_loc_constraint(node, &cx_min, &cx_max, &cy_min, &cy_max);
    if (cx_min != -1) {
        *xmin = std::max(*xmin, cx_min);
        *xmax = std::max(*xmax, cx_min);
    }
    if (cx_max != -1) {
        *xmin = std::min(*xmin, cx_max);
        *xmax = std::min(*xmax, cx_max);
    }
    if (cy_min != -1) {
        *ymin = std::max(*ymin, cy_min);
        *ymax = std::max(*ymax, cy_min);
    }
    if (cy_max != -1) {
        *ymin = std::min(*ymin, cy_max);
        *ymax = std::min(*ymax, cy_max);
    }
}

// Gives the factor that scales a score by how crowded the target bin would become. 1.0 leaves the
// score alone, and each exceeded limit multiplies in its penalty. It works on the estimate alone
// and changes no counter.
double RUVE_REP::illegality_cost(int x, int y) {
    // A target outside the grid (or without a location) reads no bin.
    if (x < 0 || y < 0) return 1.0;
    int bx = x, by = y;
    convert_to_lab_coords(&bx, &by);
    const int index = bin_index(bx, by);
    if (index < 0) return 1.0;
    // The copy itself is the additional cell.
    const int les = m_lab_le_count[index] + 1;
    int inputs = m_lab_input_count[index];
    double f = 1.0;
    for (REP_ITERM* record : m_fn_inputs) {
        CDB_ATOM_ITERM* iterm = record->iterm;
        if (!iterm) {
            RUVE_INTERNAL_ERROR("iterm");
            continue;
        }
        CDB_ATOM_OTERM* source = iterm->get_source();
        if (!source) continue;
        int sx = -1, sy = -1;
        // An input produced in the target bin needs no LAB input there.
        if (node_bin(source->get_my_node(), &sx, &sy) && sx == bx && sy == by) continue;
        // A signal that already enters the bin is shared by the copy and costs nothing, neither as
        // an input nor as a lab-wide signal.
        if (m_lab_inputs.count(REP_LAB_INPUT{source, bx, by, 0})) continue;
        inputs += 1;
        const DB_INPUT_PORT_TYPE port = iterm->get_port_type();
        // The penalty applies when a signal new to the bin arrives on a lab-wide port that some
        // atom in the bin already uses, since the two would compete for it.
        if (is_labwide_signal(port) && m_lab_wide_inputs.count(REP_LAB_WIDE_INPUT{bx, by, port}))
            f *= m_params.lab_wide_input_penalty;
    }
    // The penalty grows with each cell above the limit. With a limit of 8 and a penalty of 0.9, a
    // bin that would hold 10 cells scales the score by 0.9 * 0.9 = 0.81.
    if (les > m_params.min_le_usage) f *= std::pow(m_params.le_usage_penalty, double(les - m_params.min_le_usage));
    if (inputs > m_params.min_lab_input_usage) f *= std::pow(m_params.lab_input_usage_penalty, double(inputs - m_params.min_lab_input_usage));
    return f;
}

// Rates a copy at (x, y); 0.0 means no use. Take one input with slack 100, no gain and delay 300
// that becomes 350: it offers 50, a change of -50. If the delay to the sink falls from 400 to 150,
// the gain is -50 + 250 = 200, and without an inherited gain the score is 200 times the LAB
// factor.
double RUVE_REP::duplication_score(int x, int y, int sink_x, int sink_y, int delay, int drive_strength, int gain_in,
                                   int slack, int* gain_out) {
    // Sums in 64 bits, clamped like slacks: slacks near the limits and
    // their gains would overflow an int.
    long long worst_new = SLACK_LIMIT;
    long long worst_slack = SLACK_LIMIT;
    if (!m_fn_inputs.empty()) {
        // The minimum must start above any possible sum, which can exceed SLACK_LIMIT before
        // clamping. Without inputs both values stay at the limit, so their difference adds
        // nothing.
        worst_new = LLONG_MAX;
        worst_slack = LLONG_MAX;
        for (REP_ITERM* record : m_fn_inputs) {
            const int new_delay = delay_fr_to(record->src_x, record->src_y, x, y, record->drive_strength);
            const long long offered =
                (long long)record->slack_gain + record->slack + record->src_delay - new_delay;
            worst_new = std::min(worst_new, offered);
            worst_slack = std::min(worst_slack, (long long)record->slack);
        }
    }
    const long long h = clamp_slack(worst_new);
    const long long l = clamp_slack(worst_slack);
    // For a register the input side ends at its own data input, so just the shortened output
    // connection counts as gain.
    const long long gain = (m_source_is_registered ? 0 : h - l) + delay - delay_fr_to(x, y, sink_x, sink_y, drive_strength);
    const int g = clamp_slack(gain);
    // Written before the refusals below, so the value is meaningful to the caller just together
    // with a positive score.
    if (gain_out) *gain_out = g;
    // What the copy adds beyond the gain that reaches the sink without it.
    const long long improvement = (long long)g - gain_in;
    if (improvement <= m_min_slack_gain) return 0.0;
    // The input side of a register copy is a path of its own. The copy is refused when moving it
    // would leave that path with less slack than the connection being improved has now.
    if (m_source_is_registered && h < slack) return 0.0;
    return illegality_cost(x, y) * double(improvement);
}

// ---------------------------------------------------------------------------
// Post-clustering packing checks
// ---------------------------------------------------------------------------

double RUVE_REP::pc_get_oterm_criticality(CDB_ATOM_OTERM* oterm) {
    if (!oterm) {
        RUVE_INTERNAL_ERROR("oterm");
        return 0.0;
    }
    if (!m_timing) {
        RUVE_INTERNAL_ERROR("fsyn_timing");
        return 0.0;
    }
    // The most critical sink decides: slack ratios of 0.9 and 0.3 give 0.7. Starting at 0.0 keeps
    // a ratio above 1 from making the result negative.
    double criticality = 0.0;
    for (CDB_ATOM_ITERM* fanout = oterm->get_first_fanout(); fanout; fanout = fanout->get_next_fanout())
        criticality = std::max(criticality, 1.0 - m_timing->get_slack_ratio_of_connection(fanout));
    return criticality;
}

double RUVE_REP::pc_get_node_criticality(CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return 0.0;
    }
    CDB_ATOM_OTERM* oterm =
        node->get_output_term_by_type(DB_OUTPUT_PORT_TYPE(node->is_lcell_comb() ? OUT_COMBOUT : OUT_REGOUT));
    // An output that drives nothing has no timing to improve and goes to the end of the queue.
    if (!oterm || !oterm->has_fanout()) return 0.0;
    return pc_get_oterm_criticality(oterm);
}

// Tells whether a LUT and a register can share an ALE, judged by the single pair of ports named
// above: they conflict when both are connected to different things.
bool RUVE_REP::pc_are_nodes_packable(CDB_ATOM_NODE* comb_node, CDB_ATOM_NODE* ff_node) {
    if (!comb_node) RUVE_INTERNAL_ERROR("comb_node");
    if (!ff_node) RUVE_INTERNAL_ERROR("ff_node");
    if (!comb_node || !ff_node) return false;
    if (!comb_node->is_lcell_comb()) RUVE_INTERNAL_ERROR("comb_node->is_lcell_comb()");
    if (!ff_node->is_lcell_ff()) RUVE_INTERNAL_ERROR("ff_node->is_lcell_ff()");
    CDB_ATOM_ITERM* l = comb_node->get_input_term_by_type(DB_INPUT_PORT_TYPE(PACK_LUT_PORT), 0);
    CDB_ATOM_ITERM* r = ff_node->get_input_term_by_type(DB_INPUT_PORT_TYPE(PACK_REG_PORT), 0);
    if (!is_connected_term(r) || !is_connected_term(l)) return true;
    // Comparing sources is not enough: two tied terminals may both lack a source while one is at
    // VCC and the other at GND.
    return l->get_source() == r->get_source() && l->is_vcc() == r->is_vcc() && l->is_gnd() == r->is_gnd();
}

void RUVE_REP::pc_get_cluster_composition(int cluster_id, int* num_comb_ret, int* num_ff_ret) {
    if (!num_comb_ret) RUVE_INTERNAL_ERROR("num_comb_ret");
    if (!num_ff_ret) RUVE_INTERNAL_ERROR("num_ff_ret");
    if (!num_comb_ret || !num_ff_ret) return;
    *num_comb_ret = 0;
    *num_ff_ret = 0;
    RUVE_CLUSTER_MAP* cluster_map = m_api ? m_api->get_fsyn_cluster_map() : nullptr;
    if (!cluster_map) {
        RUVE_INTERNAL_ERROR("cluster_map");
        return;
    }
    // Atoms that are neither LUT nor register are passed over and do not use up the LAB's
    // capacity.
    for (int id : cluster_map->get_vector_of_node_ids_in_cluster(cluster_id)) {
        CDB_ATOM_NODE* node = m_api->get_atom_from_int_id(id);
        if (!node) {
            RUVE_INTERNAL_ERROR("node");
            continue;
        }
        if (node->is_lcell_comb()) {
            *num_comb_ret += 1;
        } else if (node->is_lcell_ff()) {
            *num_ff_ret += 1;
        }
    }
}

// Lays the atoms of a cluster out by ALE: index i of both vectors describes one ALE, with an atom
// id or -1 in each. The caller must supply vectors of m_pc_lab_size entries filled with -1.
void RUVE_REP::pc_build_lab_map(int cluster_id, std::vector<int>* lab_combs, std::vector<int>* lab_ffs) {
    if (!lab_combs) RUVE_INTERNAL_ERROR("lab_combs");
    if (!lab_ffs) RUVE_INTERNAL_ERROR("lab_ffs");
    if (!lab_combs || !lab_ffs) return;
    const bool combs_ok = lab_combs->size() == (unsigned)m_pc_lab_size;
    const bool ffs_ok = lab_ffs->size() == (unsigned)m_pc_lab_size;
    if (!combs_ok) RUVE_INTERNAL_ERROR("lab_combs->size() == (unsigned)m_pc_lab_size");
    if (!ffs_ok) RUVE_INTERNAL_ERROR("lab_ffs->size() == (unsigned)m_pc_lab_size");
    if (!combs_ok || !ffs_ok) return;
    RUVE_CLUSTER_MAP* cluster_map = m_api ? m_api->get_fsyn_cluster_map() : nullptr;
    if (!cluster_map) {
        RUVE_INTERNAL_ERROR("cluster_map");
        return;
    }
    int next_position = 0;
    std::map<int, int> position_of_ale;
    for (int id : cluster_map->get_vector_of_node_ids_in_cluster(cluster_id)) {
        CDB_ATOM_NODE* local_node = m_api->get_atom_from_int_id(id);
        if (!local_node) {
            RUVE_INTERNAL_ERROR("local_node");
            continue;
        }
        int local_ale_id;
        // The ALE id is asked for just when the map knows a cluster for the atom; otherwise the
        // atom counts as having none.
        const int ale = cluster_map->get_cluster_of_node(id) >= 0 ? cluster_map->get_ale_id_of_node(id) : -1;
        if (ale >= 0) {
            auto found = position_of_ale.find(ale);
            if (found != position_of_ale.end()) {
                local_ale_id = found->second;
            } else {
                // Positions follow first appearance, not the ALE number: atoms in ALEs 7, 3 and 7
                // get the positions 0, 1 and 0, which puts the first and third together. An atom
                // without an ALE takes a position to itself.
                local_ale_id = next_position++;
                position_of_ale[ale] = local_ale_id;
            }
        } else {
            local_ale_id = next_position++;
        }
        // A position outside the LAB or a taken slot records nothing.
        if (!(local_ale_id >= 0 && local_ale_id < m_pc_lab_size)) {
            RUVE_INTERNAL_ERROR("local_ale_id >= 0 && local_ale_id < m_pc_lab_size");
            continue;
        }
        if (local_node->is_lcell_comb()) {
            if ((*lab_combs)[local_ale_id] != -1) {
                RUVE_INTERNAL_ERROR("(*lab_combs)[local_ale_id] == -1");
                continue;
            }
            (*lab_combs)[local_ale_id] = id;
        } else {
            if (!local_node->is_lcell_ff()) {
                RUVE_INTERNAL_ERROR("local_node->is_lcell_ff()");
                continue;
            }
            if ((*lab_ffs)[local_ale_id] != -1) {
                RUVE_INTERNAL_ERROR("(*lab_ffs)[local_ale_id] == -1");
                continue;
            }
            (*lab_ffs)[local_ale_id] = id;
        }
    }
}

// Searches for a half-used ALE whose occupant can share it with the node and returns that ALE's
// id, or -1. A completely empty ALE is not offered.
int RUVE_REP::pc_find_packable_ale(CDB_ATOM_NODE* node, std::vector<int>* lab_combs, std::vector<int>* lab_ffs) {
    if (!node) RUVE_INTERNAL_ERROR("node");
    if (!lab_combs) RUVE_INTERNAL_ERROR("lab_combs");
    if (!lab_ffs) RUVE_INTERNAL_ERROR("lab_ffs");
    if (!node || !lab_combs || !lab_ffs) return -1;
    RUVE_CLUSTER_MAP* cluster_map = m_api ? m_api->get_fsyn_cluster_map() : nullptr;
    if (!cluster_map) {
        RUVE_INTERNAL_ERROR("cluster_map");
        return -1;
    }
    const bool is_comb = node->is_lcell_comb();
    if (!is_comb && !node->is_lcell_ff()) {
        RUVE_INTERNAL_ERROR("node->is_lcell_ff()");
        return -1;
    }
    // The shortest of the three lengths bounds the loop, so vectors of another size are not read
    // past their end.
    const size_t positions = std::min({size_t(m_pc_lab_size > 0 ? m_pc_lab_size : 0), lab_combs->size(), lab_ffs->size()});
    for (size_t i = 0; i < positions; ++i) {
        const int comb_id = (*lab_combs)[i];
        const int ff_id = (*lab_ffs)[i];
        // A position qualifies when it holds only the other kind of atom.
        const int partner_id = is_comb ? ff_id : comb_id;
        const int own_slot = is_comb ? comb_id : ff_id;
        if (own_slot != -1 || partner_id == -1) continue;
        CDB_ATOM_NODE* packable_node = m_api->get_atom_from_int_id(partner_id);
        if (!packable_node) {
            RUVE_INTERNAL_ERROR("packable_node");
            continue;
        }
        CDB_ATOM_NODE* comb = is_comb ? node : packable_node;
        CDB_ATOM_NODE* ff = is_comb ? packable_node : node;
        if (!pc_are_nodes_packable(comb, ff)) continue;
        RUVE_DEBUG.msg(2, "   found packable pair: <%d> <-> <%d>", comb->get_id(), ff->get_id());
        const int ale = cluster_map->get_cluster_of_node(partner_id) >= 0 ? cluster_map->get_ale_id_of_node(partner_id)
                                                                          : -1;
        // A partner that fits but has no ALE id gives no usable target, so the search goes on.
        if (ale != -1) return ale;
    }
    return -1;
}

// Builds the layout anew on each call, because each copy added to a cluster changes it.
int RUVE_REP::pc_check_ale_availability(CDB_ATOM_NODE* node, int cluster_id) {
    std::vector<int> lab_combs(size_t(m_pc_lab_size > 0 ? m_pc_lab_size : 0), -1);
    std::vector<int> lab_ffs(lab_combs.size(), -1);
    pc_build_lab_map(cluster_id, &lab_combs, &lab_ffs);
    return pc_find_packable_ale(node, &lab_combs, &lab_ffs);
}

bool RUVE_REP::pc_can_node_go_to_cluster(CDB_ATOM_NODE* node, int cluster_id, int* ale_id_ret, bool strict) {
    if (!ale_id_ret) {
        RUVE_INTERNAL_ERROR("ale_id_ret");
        return false;
    }
    *ale_id_ret = -1;
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    int num_comb = 0, num_ff = 0;
    pc_get_cluster_composition(cluster_id, &num_comb, &num_ff);
    // LAB size x usage, truncated toward zero, in double and clamped to the
    // int range: a huge usage means no cap rather than an overflow.
    const double product = std::trunc(double(m_pc_lab_size) * m_params.pc_max_lab_usage);
    const int cap = product >= double(INT_MAX)   ? INT_MAX
                    : product <= double(INT_MIN) ? INT_MIN
                                                 : int(product);
    // Starts as true so that an atom that is neither kind is refused.
    bool full = true;
    if (node->is_lcell_comb()) {
        full = num_comb >= cap;
    } else if (node->is_lcell_ff()) {
        full = num_ff >= cap;
    }
    if (full) {
        m_pc_failed_lab_full += 1;
        RUVE_DEBUG.msg(2, "   FAILURE: LAB full!");
        return false;
    }
    // Without strict checks the ALE stays -1, and pc_duplicate_node hands that on to the cluster
    // map.
    if (!strict) return true;
    *ale_id_ret = pc_check_ale_availability(node, cluster_id);
    if (*ale_id_ret == -1) {
        m_pc_failed_strict_check += 1;
        RUVE_DEBUG.msg(2, "   FAILURE: Strict checks!");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Regular flow
// ---------------------------------------------------------------------------

int RUVE_REP::do_iter() { return m_params.post_clustering_mode ? run_post_clustering_flow() : run_regular_flow(); }

// Runs one pass of the regular flow. The records must exist before compute_min_score reads them,
// and both thresholds and LAB counts before the first record is judged. The delay memo is on from
// before the first delay query until the end of the pass.
int RUVE_REP::run_regular_flow() {
    m_num_operations = 0;
    m_num_candidates_tried = 0;
    set_delay_memo_on(true);
    torder_iterms();
    compute_min_score();
    gather_lab_stats();
    // By index: a duplication marks later records processed, and the
    // records themselves never move.
    for (size_t i = 0; i < m_iterms.size(); ++i) {
        REP_ITERM* record = m_iterms[i];
        if (!record->processed) process_iterm(record);
    }
    // The gains stored in the records are valid for this pass; the next one builds new records
    // from the current slacks.
    free_iterms();
    free_lab_stats();
    set_delay_memo_on(false);
    return m_num_operations;
}

// Settles one record. Whether or not a copy is made, slack_gain receives a value, and the
// terminals further along read it through determine_slack_delta.
void RUVE_REP::process_iterm(REP_ITERM* record) {
    determine_iterm_fn_inputs(record->iterm);
    const int inherited_gain = determine_slack_delta();
    // Non-critical connections just pass their inherited gain along. Register outputs are
    // considered for copying when the object was built to replicate registers.
    if (record->slack_ratio < m_slack_ratio_threshold && (!m_source_is_registered || m_with_registers))
        record->slack_gain = find_good_duplication(record->iterm, inherited_gain, record->slack);
    else
        record->slack_gain = inherited_gain;
    record->processed = true;
    // determine_iterm_fn_inputs appends, so inputs left here would be taken for those of the next
    // connection.
    std::vector<REP_ITERM*>().swap(m_fn_inputs);
}

// Looks for the best place for a copy of the terminal's driver and makes the copy when it pays.
// Returns the gain the terminal then has; each refusal returns the inherited gain unchanged, so
// the result can be stored without asking what happened.
int RUVE_REP::find_good_duplication(CDB_ATOM_ITERM* iterm, int inherited_gain, int slack) {
    if (!iterm) {
        RUVE_INTERNAL_ERROR("iterm");
        return inherited_gain;
    }
    RUVE_DEBUG.msg(100, "attempting to find duplication for: %s", get_name(iterm).c_str());
    CDB_ATOM_NODE* dst_node = iterm->get_my_node();
    if (!dst_node) {
        RUVE_INTERNAL_ERROR("dst_node != NULL");
        return inherited_gain;
    }
    // The refusals, in this order.
    if (!is_simple_iterm(iterm, dst_node)) return inherited_gain;
    CDB_ATOM_OTERM* oterm = iterm->get_source();
    CDB_ATOM_NODE* src_node = oterm ? oterm->get_my_node() : nullptr;
    if (!src_node) return inherited_gain;
    if (!is_logic_cell(src_node)) return inherited_gain;
    if (m_net_util && m_net_util->is_lcell_part_of_a_chain(src_node)) return inherited_gain;
    if (m_api && m_api->is_oterm_dont_touch(oterm, 7)) return inherited_gain;
    if (!is_duplicable_oterm(oterm)) return inherited_gain;
    if (drives_oe_of_io(oterm)) return inherited_gain;
    if (drives_routing_choke_point(oterm)) return inherited_gain;

    int sx, sy, dx, dy, old_out_delay, drive_strength;
    prep_duplication(src_node, oterm, dst_node, &sx, &sy, &dx, &dy, &old_out_delay, &drive_strength);

    int xlo, ylo, xhi, yhi;
    // The box is built around the sink, not the driver, because the copy is to serve the sink. The
    // constraints applied next are those of the driver, which the copy is made from.
    duplication_limits(dx, dy, &xlo, &ylo, &xhi, &yhi);
    apply_region_constraints(src_node, &xlo, &ylo, &xhi, &yhi);
    // A negative bound means that the sink has no location, so there is nothing to aim for.
    if (xlo < 0 || ylo < 0) return inherited_gain;

    // The candidates: every cell of the region column by column, or the
    // destination, the inputs' locations and evenly spaced region cells.
    const long long width = (long long)xhi - xlo + 1;
    const long long height = (long long)yhi - ylo + 1;
    const long long area = width * height;
    std::vector<std::pair<int, int>> candidates;
    double scaling = 1.0;
    auto region_cell = [&](long long index) {
        // Turns a running number into a cell. With the corner at (6, 4) and a height of 7, index 9
        // is column 6 + 1 = 7 and row 4 + 2 = 6.
        return std::make_pair(int(xlo + index / height), int(ylo + index % height));
    };
    if (area <= m_params.max_moves) {
        for (long long j = 0; j < area; ++j) candidates.push_back(region_cell(j));
    } else {
        // Spreads max_moves samples over the region. An area of 56 with 20 moves gives a step of
        // 2.8 and the indices 0, 2, 5, 8 and so on; the last is floor(19 * 2.8) = 53, still
        // inside.
        scaling = double(area) / double(m_params.max_moves);
        candidates.emplace_back(dx, dy);
        // Inputs without a location add (-1, -1) here, which the evaluation loop skips.
        for (REP_ITERM* record : m_fn_inputs) candidates.emplace_back(record->src_x, record->src_y);
        for (int k = 0; k < m_params.max_moves; ++k) candidates.push_back(region_cell((long long)std::floor(k * scaling)));
    }
    RUVE_DEBUG.msg(100, "feasible region: (%d, %d) (%d, %d)", xlo, ylo, xhi, yhi);
    RUVE_DEBUG.msg(100, "trying %d moves, scaling %f", int(candidates.size()), scaling);

    double best_score = 0.0;
    // Starting at the driver's own place means that a search without a winner fails the final test
    // by itself.
    int best_x = sx, best_y = sy;
    int result = inherited_gain;
    for (const std::pair<int, int>& candidate : candidates) {
        const int x = candidate.first, y = candidate.second;
        if (x < 0 || y < 0) continue;
        if (!m_api || !m_api->can_lcell_go_to_location(x, y)) continue;
        m_num_candidates_tried += 1;
        int gain = 0;
        const double score =
            duplication_score(x, y, dx, dy, old_out_delay, drive_strength, inherited_gain, slack, &gain);
        // The strict comparison keeps the earlier candidate on a tie, so the result depends on the
        // order in which candidates were added.
        if (score > best_score) {
            best_score = score;
            best_x = x;
            best_y = y;
            result = gain;
            RUVE_DEBUG.msg(100, "curr duplication score, slack delta: %f, %d", score, clamp_slack((long long)gain - inherited_gain));
        }
    }
    if (best_score > 0.0)
        RUVE_DEBUG.msg(100, "final duplication score, slack delta: %f, %d", best_score,
                       clamp_slack((long long)result - inherited_gain));
    // The improvement has already passed m_min_slack_gain, but the LAB factor can shrink the score
    // again: 50 in a crowded bin with a factor of 0.5 scores 25, below a threshold of 34.3. A copy
    // on top of the driver is refused as well.
    if (!(best_score > m_min_score) || (best_x == sx && best_y == sy)) return inherited_gain;

    RUVE_DEBUG.msg(100, "%s", m_source_is_registered ? "performing register duplication" : "performing combintl duplication");
    if (sx == dx && sy == dy) RUVE_DEBUG.msg(100, "same src/dst but duplicating anyway: (%d, %d)", sx, sy);
    if (!duplicate_node(src_node, iterm, best_x, best_y, result)) return inherited_gain;
    m_num_operations += 1;
    return result;
}

// Makes the copy, places it and moves the sinks over. Returns 1 when a copy was made and 0
// otherwise, in which case the netlist connections are as before.
int RUVE_REP::duplicate_node(CDB_ATOM_NODE* src, CDB_ATOM_ITERM* iterm, int x, int y, int gain) {
    CDB_ATOM_OTERM* oterm_old = iterm ? iterm->get_source() : nullptr;
    if (!oterm_old) {
        RUVE_INTERNAL_ERROR("oterm_old != NULL");
        return 0;
    }
    if (!src || !m_api) return 0;
    const DB_OUTPUT_PORT_TYPE port = oterm_old->get_port_type();
    CDB_ATOM_NODE* copy = m_api->duplicate_oterm(src, port, true);
    if (!copy) return 0;
    m_api->insert_atom(copy, src, RUVE_RDB_TABLE_ACTION_DUPLICATE, port, true, nullptr);
    RUVE_CHIP_MAP* chip_map = m_api->get_fsyn_chip_map();
    if (chip_map) {
        RUVE_LOC location;
        location.x_loc = x;
        location.y_loc = y;
        // Just the column and row were chosen; the position within them and the saved information
        // are marked with -1.
        location.sub_loc = -1;
        location.saved_info_index = -1;
        chip_map->set_node_location(copy->get_id(), location);
    }
    adopt_similar_iterms(oterm_old, copy->get_output_term_by_type(port), iterm, gain);
    // Lets the copy count in its bin at once, so the remaining connections of this pass see the
    // bin fuller.
    update_lab_stats(copy);
    return 1;
}

// Moves the sink and the other sinks of the old output at the same location to the copy, so one
// copy serves them together and no second one is sought for a neighbour.
void RUVE_REP::adopt_similar_iterms(CDB_ATOM_OTERM* old_oterm, CDB_ATOM_OTERM* new_oterm, CDB_ATOM_ITERM* iterm,
                                    int gain) {
    if (!old_oterm || !new_oterm || !iterm) {
        RUVE_INTERNAL_ERROR("oterm_old && oterm_new && iterm");
        return;
    }
    CDB_ATOM_NODE* ref_node = iterm->get_my_node();
    if (!ref_node) {
        RUVE_INTERNAL_ERROR("ref_node");
        return;
    }
    int rx = -1, ry = -1;
    physical_location_of(ref_node, &rx, &ry);
    // Collected first, because disconnecting a terminal changes the fanout list that the loop
    // walks.
    std::vector<CDB_ATOM_ITERM*> adopted;
    for (CDB_ATOM_ITERM* fanout = old_oterm->get_first_fanout(); fanout; fanout = fanout->get_next_fanout()) {
        int x = -1, y = -1;
        if (fanout->get_my_node()) physical_location_of(fanout->get_my_node(), &x, &y);
        if (x == rx && y == ry) adopted.push_back(fanout);
    }
    for (CDB_ATOM_ITERM* fanout : adopted) {
        RUVE_DEBUG.msg(100, "adopting iterm: %s", get_name(fanout).c_str());
        // The flags are read while the old connection still exists and written back after the new
        // one is made, so they carry over the reconnection.
        RUVE_NET_UTIL::ITERM_FLAGS flags;
        if (m_net_util) m_net_util->set_iterm_flags(flags, fanout);
        REP_ITERM key;
        key.iterm = fanout;
        auto found = m_iterms_by_ptr.find(&key);
        // Marking the record keeps the main loop from looking for another copy for a sink that has
        // just been served, and its new gain becomes visible to terminals further along.
        if (found != m_iterms_by_ptr.end()) {
            (*found)->processed = true;
            (*found)->slack_gain = gain;
        }
        if (!m_net_util) continue;
        m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(fanout, CDB_NET_ITERM::CONNECT_OPEN);
        m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(new_oterm, fanout);
        m_net_util->restore_iterm_flags(flags, fanout);
    }
}

// ---------------------------------------------------------------------------
// Post-clustering flow
// ---------------------------------------------------------------------------

bool RUVE_REP_CANDIDATE_LESS::operator()(const RUVE_REP_CANDIDATE& a, const RUVE_REP_CANDIDATE& b) const {
    // std::priority_queue hands out the greatest element, so the most critical node comes first
    // and, among equals, the one with the higher id. The id makes the order independent of pointer
    // values.
    if (a.criticality != b.criticality) return a.criticality < b.criticality;
    return a.node->get_id() < b.node->get_id();
}

namespace {

// The output a post-clustering copy duplicates: the combinational output of
// a LUT, else the register output.
DB_OUTPUT_PORT_TYPE pc_port_of(CDB_ATOM_NODE* node) {
    return DB_OUTPUT_PORT_TYPE(node->is_lcell_comb() ? OUT_COMBOUT : OUT_REGOUT);
}

}  // namespace

// Runs one pass of the post-clustering flow and returns the number of copies made. The queue is
// filled before the first copy, so copies made in this pass are not candidates themselves. The
// cluster map is dumped before and after for comparison.
int RUVE_REP::run_post_clustering_flow() {
    RUVE_EXPERT* expert = m_api ? m_api->get_fsyn_expert() : nullptr;
    if (!expert || !expert->is_fsyn_running(POST_CLUSTERING_FSYN_FLOW)) {
        // A reported check is not gone past: nothing is written or changed.
        RUVE_INTERNAL_ERROR("m_fsyn_api->get_fsyn_expert()->is_fsyn_running(POST_CLUSTERING_FSYN_FLOW)");
        return 0;
    }
    RUVE_CLUSTER_MAP* cluster_map = m_api->get_fsyn_cluster_map();
    std::string path =
        ruve_working_file_name(RUVE_WF_CLUSTER_MAP_BEFORE, {std::to_string(m_pass), std::to_string(m_iter)});
    if (cluster_map) cluster_map->dump(path.c_str());
    if (!m_netlist) RUVE_INTERNAL_ERROR("m_atom_netlist");
    // The counters describe a single pass; they are printed at its end.
    m_pc_attempted = 0;
    m_pc_failed_common_inputs = 0;
    m_pc_failed_lab_full = 0;
    m_pc_failed_strict_check = 0;
    m_pc_failed_not_plain_lcell = 0;
    m_pc_success = 0;

    std::priority_queue<RUVE_REP_CANDIDATE, std::vector<RUVE_REP_CANDIDATE>, RUVE_REP_CANDIDATE_LESS> queue;
    if (m_netlist) {
        for (auto it = m_netlist->begin_node_list(); it != m_netlist->end_node_list(); ++it) {
            CDB_ATOM_NODE* node = *it;
            if (!node) {
                RUVE_INTERNAL_ERROR("node");
                continue;
            }
            if (!node->is_lcell_comb() && !node->is_lcell_ff()) continue;
            if (!m_timing) RUVE_INTERNAL_ERROR("m_fsyn_timing");
            RUVE_REP_CANDIDATE candidate;
            candidate.node = node;
            candidate.criticality = m_timing ? pc_get_node_criticality(node) : 0.0;
            queue.push(candidate);
        }
    }
    RUVE_DEBUG.msg(2, "PC: NODES IN QUEUE: %d", int(queue.size()));

    int ops = 0;
    m_num_candidates_tried = 0;
    bool stop = m_params.pc_max_ops == 0;
    while (!queue.empty() && !stop) {
        // Taken by value, because the pop destroys the element that top() refers to.
        const RUVE_REP_CANDIDATE candidate = queue.top();
        queue.pop();
        // The rest of the queue is no more critical.
        if (!(candidate.criticality > 1.0 - m_slack_ratio_threshold)) break;
        RUVE_DEBUG.msg(2, "PC: CONSIDERING NODE <%d> criticality <%f>", candidate.node->get_id(),
                       candidate.criticality);
        if (!candidate.node->is_lcell_comb() && !candidate.node->is_lcell_ff())
            RUVE_INTERNAL_ERROR("candidate.node->is_lcell_comb() || candidate.node->is_lcell_ff()");
        m_num_candidates_tried += 1;
        ops += pc_duplicate(candidate.node);
        // The limit is looked at between nodes, and one node can be copied into several clusters:
        // with a limit of 5 and 4 copies made, a node that yields 3 ends the pass at 7.
        if (m_params.pc_max_ops >= 1 && ops >= m_params.pc_max_ops) stop = true;
    }
    if (ops == m_params.pc_max_ops)
        RUVE_DEBUG.msg(2, "Warning: PC_REP early exit. Hit max operations per iteration (%d)", ops);
    RUVE_DEBUG.msg(2, "PC REP STATS");
    RUVE_DEBUG.msg(2, "------------");
    RUVE_DEBUG.msg(2, "   Attempted: %d", m_pc_attempted);
    RUVE_DEBUG.msg(2, "   Success: %d", m_pc_success);
    RUVE_DEBUG.msg(2, "   Failed (common inputs): %d", m_pc_failed_common_inputs);
    RUVE_DEBUG.msg(2, "   Failed (LAB full): %d", m_pc_failed_lab_full);
    RUVE_DEBUG.msg(2, "   Failed (strict check): %d", m_pc_failed_strict_check);
    RUVE_DEBUG.msg(2, "   Failed (not plain lcell): %d", m_pc_failed_not_plain_lcell);
    RUVE_DEBUG.msg(2, "------------");
    path = ruve_working_file_name(RUVE_WF_CLUSTER_MAP_AFTER, {std::to_string(m_pass), std::to_string(m_iter)});
    cluster_map = m_api->get_fsyn_cluster_map();
    if (cluster_map) cluster_map->dump(path.c_str());
    return ops;
}

// Tries to copy one node into each other cluster that it feeds and returns the number of copies
// made.
int RUVE_REP::pc_duplicate(CDB_ATOM_NODE* src) {
    if (!src) {
        RUVE_INTERNAL_ERROR("src_node");
        return 0;
    }
    if (!src->is_lcell_comb() && !src->is_lcell_ff()) {
        RUVE_INTERNAL_ERROR("src_node->is_lcell_comb() || src_node->is_lcell_ff()");
        return 0;
    }
    // LUTs in arithmetic mode or in a carry chain are counted as attempts and refused before any
    // cluster is looked at.
    if (src->is_lcell_comb() && m_net_util &&
        (m_net_util->is_in_arithmetic_mode(src) || m_net_util->is_lcell_part_of_a_carry_chain(src))) {
        m_pc_attempted += 1;
        m_pc_failed_not_plain_lcell += 1;
        return 0;
    }
    RUVE_CLUSTER_MAP* cluster_map = m_api ? m_api->get_fsyn_cluster_map() : nullptr;
    const int src_cluster = cluster_map ? cluster_map->get_cluster_of_node(src) : -1;
    if (src_cluster < 0) RUVE_INTERNAL_ERROR("src_cluster >= 0");

    // The plan: one op per fanout input in another cluster.
    std::vector<RUVE_REP_OP> ops;
    for (CDB_ATOM_OTERM* oterm : src->get_output_terms()) {
        if (!oterm) continue;
        for (CDB_ATOM_ITERM* fanout = oterm->get_first_fanout(); fanout; fanout = fanout->get_next_fanout()) {
            CDB_ATOM_NODE* dst = fanout->get_my_node();
            if (!dst) {
                RUVE_INTERNAL_ERROR("dst_node");
                continue;
            }
            if (!dst->is_lcell_comb() && !dst->is_lcell_ff()) continue;
            const int dst_cluster = cluster_map ? cluster_map->get_cluster_of_node(dst) : -1;
            if (dst_cluster < 0) {
                RUVE_INTERNAL_ERROR("dst_cluster >= 0");
                continue;
            }
            // Sinks in the source's own cluster stay with the source.
            if (dst_cluster != src_cluster) ops.push_back(RUVE_REP_OP{src, src_cluster, dst, dst_cluster});
        }
    }

    int made = 0;
    // A copy takes over all the sinks in its cluster, so further entries for that cluster have
    // nothing left to do. Sinks in the clusters 4, 4 and 9 give three entries but at most two
    // copies.
    std::set<int> done;
    for (const RUVE_REP_OP& op : ops) {
        if (done.count(op.dst_cluster)) {
            RUVE_DEBUG.msg(2, "   NODE <%d> already duplicated in cluster <%d>", src->get_id(), op.dst_cluster);
            continue;
        }
        // Only a copy made closes the cluster; a later op may try again.
        if (pc_duplicate_operation(op.src_node, op.src_cluster, op.dst_node, op.dst_cluster)) {
            made += 1;
            done.insert(op.dst_cluster);
        }
    }
    return made;
}

// Tests one planned copy and carries it out. The tests change no netlist or cluster data, just the
// statistics, and run in the order shared inputs, LAB space, ALE.
bool RUVE_REP::pc_duplicate_operation(CDB_ATOM_NODE* src, int src_cluster, CDB_ATOM_NODE* dst, int dst_cluster) {
    if (!src) RUVE_INTERNAL_ERROR("src_node");
    if (!dst) RUVE_INTERNAL_ERROR("dst_node");
    if (src_cluster < 0) RUVE_INTERNAL_ERROR("src_cluster >= 0");
    if (dst_cluster < 0) RUVE_INTERNAL_ERROR("dst_cluster >= 0");
    if (!src || !dst || src_cluster < 0 || dst_cluster < 0) return false;
    RUVE_DEBUG.msg(2, "   CANDIDATE OPERATION: <%d> (%d) [ %s ] -> <%d> (%d) [ %s ]", src->get_id(), src_cluster,
                   src->is_lcell_comb() ? "COMB" : "FF", dst->get_id(), dst_cluster,
                   dst->is_lcell_comb() ? "COMB" : "FF");
    RUVE_CLUSTER_MAP* cluster_map = m_api ? m_api->get_fsyn_cluster_map() : nullptr;
    if (!cluster_map) {
        RUVE_INTERNAL_ERROR("cluster_map");
        return false;
    }
    m_pc_attempted += 1;
    // Every driver of the source's inputs must enter the cluster already.
    for (CDB_ATOM_ITERM* iterm : src->get_input_terms()) {
        CDB_ATOM_OTERM* source = iterm ? iterm->get_source() : nullptr;
        if (!source) continue;
        CDB_ATOM_NODE* driver = source->get_my_node();
        RUVE_DEBUG.msg(2, "   SOURCE <%d , %d>", driver ? driver->get_id() : -1, int(source->get_any_usage_as()));
        // A copy whose inputs all reach the cluster already needs no additional cluster input. A
        // single missing signal ends the attempt; undriven inputs do not matter.
        if (cluster_map->does_oterm_feed_cluster(source, dst_cluster)) {
            RUVE_DEBUG.msg(2, "      Common");
            continue;
        }
        RUVE_DEBUG.msg(2, "      NOT Common");
        RUVE_DEBUG.msg(2, "   FAILURE: common inputs!");
        m_pc_failed_common_inputs += 1;
        return false;
    }
    int ale = -1;
    if (!pc_can_node_go_to_cluster(src, dst_cluster, &ale, m_params.pc_strict_checks)) return false;
    RUVE_DEBUG.msg(2, "   SUCCESS!");
    if (!pc_duplicate_node(src, dst_cluster, ale)) return false;
    // Counted after the copy exists, so a copy that the API declined does not show up as a
    // success.
    m_pc_success += 1;
    return true;
}

// Creates the copy in the netlist, moves the cluster's sinks to it and then enters it in the
// cluster map. `ale` may be -1 when no particular ALE was chosen.
bool RUVE_REP::pc_duplicate_node(CDB_ATOM_NODE* src, int cluster, int ale) {
    if (!src) {
        RUVE_INTERNAL_ERROR("src_node");
        return false;
    }
    RUVE_CLUSTER_MAP* cluster_map = m_api ? m_api->get_fsyn_cluster_map() : nullptr;
    if (!cluster_map) {
        RUVE_INTERNAL_ERROR("cluster_map");
        return false;
    }
    RUVE_DEBUG.msg(2, "   DUPLICATING NODE <%d> to cluster <%d> ale <%d>", src->get_id(), cluster, ale);
    if (!src->is_lcell_comb() && !src->is_lcell_ff()) RUVE_INTERNAL_ERROR("src_node->is_lcell_ff()");
    const DB_OUTPUT_PORT_TYPE port = pc_port_of(src);
    CDB_ATOM_NODE* copy = m_api->duplicate_oterm(src, port, true);
    // A copy the host refuses leaves everything as it was.
    if (!copy) return false;
    RUVE_DEBUG.msg(2, "   CREATED NEW NODE <%d>", copy->get_id());
    m_api->insert_atom(copy, src, RUVE_RDB_TABLE_ACTION_DUPLICATE, port, true, nullptr);
    pc_adopt_fanouts(src, copy, port, cluster);
    cluster_map->add_node_to_cluster(copy, cluster, ale);
    // Asked after the copy has joined the cluster, since its partner depends on where it was put.
    // A negative id means that it has none; otherwise the two are packed together.
    const int companion = cluster_map->get_companion_node(copy->get_id(), false);
    if (companion >= 0) {
        CDB_ATOM_NODE* partner = m_api->get_atom_from_int_id(companion);
        if (!partner)
            RUVE_INTERNAL_ERROR("companion_node");
        else
            cluster_map->force_packing(copy, partner);
    }
    return true;
}

// Connects the sinks in `cluster` to the copy; sinks elsewhere keep the original driver. Both
// nodes are expected to have the output `port`, and nothing moves if one of them lacks it.
void RUVE_REP::pc_adopt_fanouts(CDB_ATOM_NODE* src, CDB_ATOM_NODE* new_node, DB_OUTPUT_PORT_TYPE port, int cluster) {
    if (!src) RUVE_INTERNAL_ERROR("src_node");
    if (!new_node) RUVE_INTERNAL_ERROR("new_node");
    if (!src || !new_node) return;
    CDB_ATOM_OTERM* src_oterm = src->get_output_term_by_type(port);
    CDB_ATOM_OTERM* new_oterm = new_node->get_output_term_by_type(port);
    if (!src_oterm) RUVE_INTERNAL_ERROR("src_oterm");
    if (!new_oterm) RUVE_INTERNAL_ERROR("new_oterm");
    RUVE_CLUSTER_MAP* cluster_map = m_api ? m_api->get_fsyn_cluster_map() : nullptr;
    if (!src_oterm || !new_oterm || !cluster_map || !m_net_util) return;
    // Gathered before anything is moved, because a disconnect changes the list being walked.
    std::vector<CDB_ATOM_ITERM*> moving;
    for (CDB_ATOM_ITERM* fanout = src_oterm->get_first_fanout(); fanout; fanout = fanout->get_next_fanout()) {
        CDB_ATOM_NODE* dst = fanout->get_my_node();
        if (!dst) {
            RUVE_INTERNAL_ERROR("dst_node");
            continue;
        }
        if (cluster_map->get_cluster_of_node(dst) == cluster) moving.push_back(fanout);
    }
    for (CDB_ATOM_ITERM* iterm : moving) {
        CDB_ATOM_NODE* dst = iterm->get_my_node();
        // Confirms that the terminal still hangs on the original output, so that a connection made
        // elsewhere in the meantime is not torn down.
        if (iterm->get_source() != src_oterm) {
            RUVE_INTERNAL_ERROR("iterm->get_source() == src_oterm");
            continue;
        }
        m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
        m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(new_oterm, iterm);
        RUVE_DEBUG.msg(2, "      CONNECTING node <%d> to node <%d> in cluster <%d>", new_node->get_id(), dst->get_id(),
                       cluster);
    }
}
