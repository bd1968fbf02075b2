/*
 * Moves inversions across timing-critical LUTs in two steps, a trial and a judgement, both driven
 * by do_iter. After init_pass, the first iteration saves the netlist, pushes the nodes
 * get_critical_nodes ranks and keeps a RUVE_INV_BUB_OP with reference slacks for each push. The
 * second iteration needs timing refreshed in between: it measures each record again, restores the
 * saved netlist and replays the pushes that did not get worse. m_touched_ids keeps the pushes of
 * one iteration from changing the same LUT twice, and m_evaluated_ids keeps judged nodes out of
 * later passes.
 */
#include "db/ruve/ruve_inv_push.h"

#include <algorithm>
#include <climits>
#include <string>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_parameter_keys.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cdb/cdb.h"

namespace {

// A 64-bit sum or difference of slacks and delays, saturated into int.
int saturate(long long value) {
    // Clamping matters because INT_MAX means "no slack": INT_MAX + 300 must stay INT_MAX, while a
    // wrapped sum would be negative and look like the worst slack of all.
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// A cell delay the analyser could compute (not the illegal mark, not "no path").
bool is_legal_delay(int delay) { return delay != CDB_ILLEGAL_TSM_DELAY && delay != INT_MAX; }

// One measuring pass of fill_slacks over the LUT data inputs A .. F of a cell.
struct INV_BUB_SLACK_PASS {
    RUVE_TIMING* timing;
    RUVE_NET_UTIL* net_util;
    const CDB_ATOM_OTERM* bubble_out;
    // True while the references are being recorded, false when they are being turned into proposed
    // slacks.
    bool first;
    RUVE_INV_BUB_SLACK_MAP* out;
    int worst;
    // Grows during the level 1 visits and is read at level 2, so the sinks must be visited before
    // the bubble.
    int largest_sink_delay;

    std::string name_of(const CDB_ATOM_OTERM* oterm) const {
        return net_util ? net_util->get_name(oterm) : std::string();
    }

    // Level 1 (a sink, level_two false) or level 2 (the bubble itself,
    // which adds the largest sink delay measured so far in this call).
    void visit(CDB_ATOM_NODE* node, RUVE_INV_BUB_SLACK_MAP* reference, bool level_two) {
        for (int port = DB_DATA_A; port <= DB_DATA_F; ++port) {
            CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(DB_INPUT_PORT_TYPE(port), 0);
            const CDB_ATOM_OTERM* source = iterm ? iterm->get_source() : nullptr;
            if (!source) continue;
            // Inputs fed by the same driver share one key, and the maps keep the smallest value
            // for it.
            const RUVE_CANONICAL_OTERM key(source);
            int slack;
            if (first) {
                // Connection slacks are read only in the first call. Later calls start from the
                // stored reference, so just the cell delays are taken afresh.
                slack = timing->get_slack_of_connection(iterm);
            } else {
                const auto found = reference->find(key);
                // A driver without a reference has nothing to compare with. Skipping it here also
                // keeps its delay out of largest_sink_delay.
                if (found == reference->end()) continue;
                slack = found->second;
            }
            const int delay = timing->get_dorrel_internal_delay(iterm);
            if (!is_legal_delay(delay)) continue;
            const int extra = level_two ? largest_sink_delay : 0;
            const bool has_slack = slack != INT_MAX;
            if (first) {
                // The reference is the slack with the cell delays taken out. At level 2, slack 50,
                // delay 120 and sink delay 80 give 250; if the delays later fall to 90 and 70, the
                // proposed slack is 250 - 90 - 70 = 90, a gain of 40.
                const int value = saturate(static_cast<long long>(slack) + delay + extra);
                const auto ref = reference->find(key);
                if (has_slack && (ref == reference->end() || value < ref->second)) {
                    if (level_two)
                        RUVE_DEBUG.msg(100, "L2 Slack for %s set to %d (%d + %d + %d)", name_of(source).c_str(), value,
                                       slack, delay, extra);
                    else
                        RUVE_DEBUG.msg(100, "L1 Slack for %s set to %d (%d + %d)", name_of(source).c_str(), value,
                                       slack, delay);
                    (*reference)[key] = value;
                }
                // Both levels write into the same out map, unlike the references, so a driver met
                // at both levels keeps the smaller of its two slacks.
                const auto old = out->find(key);
                if (has_slack && (old == out->end() || slack < old->second)) {
                    RUVE_DEBUG.msg(100, "   OLD Slack for %s set to %d", name_of(source).c_str(), slack);
                    (*out)[key] = slack;
                }
                worst = std::min(worst, slack);
            } else {
                const int proposed = saturate(static_cast<long long>(slack) - delay - extra);
                const auto old = out->find(key);
                if (has_slack && (old == out->end() || proposed < old->second)) {
                    if (level_two)
                        RUVE_DEBUG.msg(100, "Proposed Slack for %s set to %d (%d - %d - %d)", name_of(source).c_str(),
                                       proposed, slack, delay, extra);
                    else
                        RUVE_DEBUG.msg(100, "Proposed Slack for %s set to %d (%d - %d)", name_of(source).c_str(),
                                       proposed, slack, delay);
                    (*out)[key] = proposed;
                }
                worst = std::min(worst, proposed);
            }
            // Only inputs driven by the bubble count, since level 2 follows the path through the
            // bubble's output into a sink. The largest delay stands for the slowest such sink.
            if (!level_two && source == bubble_out && delay > largest_sink_delay) largest_sink_delay = delay;
        }
    }
};

}  // namespace

int RUVE_INV_BUB_OP::fill_slacks(RUVE_INV_BUB_SLACK_MAP& out) {
    if (!RUVE_CHECK(m_fsyn_api)) return INT_MAX;
    RUVE_TIMING* fsyn_timing = m_fsyn_api->get_fsyn_timing();
    if (!RUVE_CHECK(fsyn_timing)) return INT_MAX;

    INV_BUB_SLACK_PASS pass;
    pass.timing = fsyn_timing;
    pass.net_util = m_fsyn_api->m_fsyn_net_util;
    // Decided by the maps and not by a call counter: if the first call recorded no reference at
    // all, the next one is treated as a first call again.
    pass.first = m_l1_ref_slack_map.empty() && m_l2_ref_slack_map.empty();
    pass.out = &out;
    pass.worst = INT_MAX;
    pass.largest_sink_delay = 0;

    CDB_ATOM_NODE* bubble = m_fsyn_api->get_atom_from_int_id(m_bubble_node_id);
    pass.bubble_out = bubble ? bubble->get_output_term_by_type(DB_COMB_OUT, 0) : nullptr;
    // Without the bubble's output there is no path to measure, so out and the references stay as
    // they were and the result is the "no slack" value.
    if (!pass.bubble_out) {
        RUVE_DEBUG.msg(100, "WORST SLACK is %d", INT_MAX);
        return INT_MAX;
    }

    for (int sink_id : m_sink_node_ids) {
        CDB_ATOM_NODE* sink = m_fsyn_api->get_atom_from_int_id(sink_id);
        if (sink) pass.visit(sink, &m_l1_ref_slack_map, false);
    }
    // Comes after the sink loop because it adds the largest sink delay found there.
    pass.visit(bubble, &m_l2_ref_slack_map, true);

    RUVE_DEBUG.msg(100, "WORST SLACK is %d", pass.worst);
    return pass.worst;
}

// ---------------------------------------------------------------------------
// The algorithm
// ---------------------------------------------------------------------------

namespace {

// Operation codes of the don't-touch queries: a LUT output's polarity, and
// a LUT mask change.
const int DONT_TOUCH_OUTPUT = 7;
const int DONT_TOUCH_MASK = 10;

// Relies on DB_DATA_A to DB_DATA_F being consecutive, as does the subtraction in inverter_push
// that turns a port into a LUT input number from 0 to 5.
bool is_data_port(int port) { return port >= DB_DATA_A && port <= DB_DATA_F; }

// A 64-bit mask printed in full.
unsigned long long as_ull(unsigned long long mask) { return mask; }

}  // namespace

// m_save_id starts at -1, the mark for "no saved netlist"; release_push_state and do_iter act on a
// saved state only when the id is 0 or more.
RUVE_INV_PUSH::RUVE_INV_PUSH(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_ALGORITHM_BASE(api, parameters),
      m_net_util(nullptr),
      m_legalizer(api),
      m_iteration(0),
      m_pass(0),
      m_save_id(-1),
      m_cdb_interface(nullptr) {
    RUVE_DEBUG.msg(100, "RUVE_INV_PUSH Created.");
    m_net_util = api ? api->get_fsyn_net_util() : nullptr;
    if (!m_net_util) RUVE_INTERNAL_ERROR("m_net_util");
    m_cdb_interface = api ? api->get_fsyn_cdb_interface() : nullptr;
    if (!m_cdb_interface) RUVE_INTERNAL_ERROR("m_cdb_interface");
}

RUVE_INV_PUSH::~RUVE_INV_PUSH() {
    RUVE_DEBUG.msg(100, "RUVE_INV_PUSH Destroyed");
    // Frees the records and the saved netlist of a push iteration that was never judged.
    release_push_state();
}

void RUVE_INV_PUSH::release_push_state() {
    // The driver has already judged the netlist the push iteration left, so
    // the saved state is dropped, not restored.
    if (m_save_id >= 0 && m_api) m_api->discard_netlist(m_save_id);
    m_save_id = -1;
    // The records are owned by this list. Emptying it right after the deletes makes a second call
    // harmless.
    for (RUVE_INV_BUB_OP* op : m_bub_ops) delete op;
    std::vector<RUVE_INV_BUB_OP*>().swap(m_bub_ops);
}

void RUVE_INV_PUSH::init_pass(int pass, int&, int&) {
    // A pass that ended right after its push iteration leaves its state.
    release_push_state();
    // Makes the next do_iter a push iteration. m_evaluated_ids is left alone, so a node judged in
    // an earlier pass is not tried again.
    m_iteration = 0;
    m_pass = pass;
}

std::vector<int> RUVE_INV_PUSH::get_critical_nodes() {
    // The limit tightens with each pass: for a ratio threshold of 0.5, pass 0 accepts ratios below
    // 0.5, pass 2 below 3 * 0.5 / 5 = 0.3, and pass 5 below 0.
    const double threshold = (5 - m_pass) * m_slack_ratio_threshold / 5;
    std::vector<std::pair<double, int>> records;
    if (!m_netlist || !m_net_util) return std::vector<int>();
    for (auto it = m_netlist->begin_node_list(); it != m_netlist->end_node_list(); ++it) {
        CDB_ATOM_NODE* node = *it;
        if (!node) {
            RUVE_INTERNAL_ERROR("node");
            continue;
        }
        if (!node->is_lcell_comb() || m_net_util->is_in_extended_mode(node) ||
            m_net_util->is_lcell_part_of_a_carry_chain(node))
            continue;
        CDB_ATOM_OTERM* oterm = node->get_output_term_by_type(DB_COMB_OUT);
        if (!oterm) {
            RUVE_INTERNAL_ERROR("oterm");
            continue;
        }
        // Without a fanout there is no LUT to absorb the inversion.
        if (!oterm->has_fanout()) continue;
        for (int port = DB_DATA_A; port <= DB_DATA_F; ++port) {
            CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(DB_INPUT_PORT_TYPE(port));
            if (!iterm || !iterm->is_connected()) continue;
            // Without timing every input counts as ratio 1.0, which is critical only under a
            // threshold above 1.
            const double ratio = m_timing ? m_timing->get_slack_ratio_of_connection(iterm) : 1.0;
            if (!(ratio < threshold)) continue;
            // Every fanout must be able to absorb the inversion in its own mask. A single sink
            // that is not a plain LUT, or that is reached on something other than a data input,
            // rules the node out, because its input would see the wrong polarity.
            bool fanouts_ok = true;
            for (CDB_ATOM_ITERM* fanout = oterm->get_first_fanout(); fanout; fanout = fanout->get_next_fanout()) {
                CDB_ATOM_NODE* sink = fanout->get_my_node();
                if (!sink) {
                    RUVE_INTERNAL_ERROR("fanout_iterm && fanout_iterm->get_my_node()");
                    fanouts_ok = false;
                    break;
                }
                CDB_ATOM_OTERM* sink_out = sink->get_output_term_by_type(DB_COMB_OUT);
                if (!sink->is_lcell_comb() || !is_data_port(fanout->get_any_usage_as()) ||
                    m_net_util->is_in_extended_mode(sink) || m_net_util->is_lcell_part_of_a_carry_chain(sink) ||
                    !sink_out || !sink_out->has_fanout()) {
                    fanouts_ok = false;
                    break;
                }
            }
            if (fanouts_ok) {
                records.emplace_back(ratio, node->get_id());
                // One input below the threshold is enough, and leaving the loop keeps the node
                // from being listed twice.
                break;
            }
        }
    }
    // Equal ratios fall back to the atom id, so the order is the same from run to run.
    std::sort(records.begin(), records.end());
    std::vector<int> ids;
    for (size_t i = 0; i < records.size(); ++i) {
        RUVE_DEBUG.msg(100, "crit_node[%d] = (%f, %d)", int(i), records[i].first, records[i].second);
        ids.push_back(records[i].second);
    }
    return ids;
}

// Inverting an input swaps the mask bits whose indices differ only in that input. For A AND B,
// mask 0x8, inverting input 0 swaps bits 3 and 2 and gives 0x4, true for A = 0 and B = 1. Applying
// it twice gives the first mask back, and an input outside 0-5 leaves the mask unchanged.
unsigned long long RUVE_INV_PUSH::invert_input_on_lutmask(unsigned long long mask, int input) {
    if (input < 0 || input > 5) return mask;
    const int step = 1 << input;
    for (int i = 1; i < 64; ++i) {
        // Each pair is handled once, from its higher index, so no swap is undone later in the
        // loop.
        if (!(i & step)) continue;
        const unsigned long long a = (mask >> i) & 1ull;
        const unsigned long long b = (mask >> (i - step)) & 1ull;
        // Flipping both bits when they differ is the swap; equal bits need no change.
        if (a != b) mask ^= (1ull << i) | (1ull << (i - step));
    }
    return mask;
}

// Works in two phases: all new masks are first collected and tested in a local map, and writing
// starts only once no fanout has refused. An early return therefore leaves the netlist unchanged,
// with no LUT inverted and its sinks uncorrected.
int RUVE_INV_PUSH::inverter_push(CDB_ATOM_NODE* node, bool redo) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return 0;
    }
    RUVE_DEBUG.msg(100, "Trying inverter push of node %d", node->get_id());
    if (!node->is_lcell_comb()) {
        RUVE_INTERNAL_ERROR("node->is_lcell_comb()");
        return 0;
    }
    CDB_ATOM_OTERM* oterm = node->get_output_term_by_type(DB_COMB_OUT);
    if (!oterm) {
        RUVE_INTERNAL_ERROR("oterm");
        return 0;
    }
    // An earlier push of this iteration has already changed this LUT's mask.
    if (m_touched_ids.count(node->get_id())) {
        RUVE_DEBUG.msg(100, "Already touched...");
        return 0;
    }
    if (m_api->is_oterm_dont_touch(oterm, DONT_TOUCH_OUTPUT)) {
        RUVE_DEBUG.msg(100, "Don't touch...");
        return 0;
    }
    const unsigned long long lm = m_net_util->get_lutmask(node);
    const unsigned long long nm = ~lm;
    RUVE_DEBUG.msg(100, "Node %d", node->get_id());
    RUVE_DEBUG.msg(100, "      - LM: %llX", as_ull(lm));
    RUVE_DEBUG.msg(100, "      - NM: %llX", as_ull(nm));
    if (!m_legalizer.is_lutmask_legal_by_rotation(nm)) {
        RUVE_DEBUG.msg(100, "      x Not legal!");
        return 0;
    }
    // New masks by atom, in the atoms' deterministic order.
    std::map<CDB_ATOM_NODE*, unsigned long long, DETERMINISTIC_LESS<CDB_ATOM_NODE*>> masks;
    // The bubble goes in first, so if it feeds itself, the input inversion is applied to the
    // complemented mask and not to the old one.
    masks[node] = nm;
    for (CDB_ATOM_ITERM* fanout = oterm->get_first_fanout(); fanout; fanout = fanout->get_next_fanout()) {
        CDB_ATOM_NODE* sink = fanout->get_my_node();
        if (!sink) {
            RUVE_INTERNAL_ERROR("fanout_node");
            return 0;
        }
        if (!sink->is_lcell_comb()) {
            RUVE_INTERNAL_ERROR("fanout_node->is_lcell_comb()");
            return 0;
        }
        const int usage = int(fanout->get_any_usage_as());
        if (!is_data_port(usage)) {
            RUVE_INTERNAL_ERROR("fanout_input_type >= ::DB_DATA_A && fanout_input_type <= ::DB_DATA_F");
            return 0;
        }
        // A sink fed on two inputs appears twice among the fanouts, and its second inversion must
        // build on the first. For A XOR B, mask 0x6, inverting A gives 0x9 and then inverting B
        // gives 0x6 again; starting over from the stored mask would leave 0x9.
        auto known = masks.find(sink);
        const unsigned long long old_mask = known != masks.end() ? known->second : m_net_util->get_lutmask(sink);
        const unsigned long long new_mask = invert_input_on_lutmask(old_mask, usage - DB_DATA_A);
        const char letter = char('A' + (usage - DB_DATA_A));
        RUVE_DEBUG.msg(100, "          + LM: %llX (DATA_%c)", as_ull(old_mask), letter);
        RUVE_DEBUG.msg(100, "          + NM: %llX (DATA_%c)", as_ull(new_mask), letter);
        // Sharing a sink with an earlier push would tie the two together, and one could no longer
        // be replayed without the other after the restore.
        if (m_touched_ids.count(sink->get_id())) return 0;
        if (m_api->is_atom_dont_touch(sink->get_id(), DONT_TOUCH_MASK)) {
            RUVE_DEBUG.msg(100, "           x don't touch!");
            return 0;
        }
        if (!m_legalizer.is_lutmask_legal_by_rotation(new_mask)) {
            RUVE_DEBUG.msg(100, "           x Not legal!");
            return 0;
        }
        masks[sink] = new_mask;
    }
    // A replayed push has already been judged, so it gets no record.
    RUVE_INV_BUB_OP* op = redo ? nullptr : new RUVE_INV_BUB_OP(node->get_id(), m_api);
    m_touched_ids.insert(node->get_id());
    int written = 0;
    for (const auto& entry : masks) {
        CDB_LUTMASK mask;
        mask.set_value(6, entry.second);
        m_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(entry.first, mask, false);
        m_api->modify_atom(entry.first);
        m_touched_ids.insert(entry.first->get_id());
        if (op) op->m_sink_node_ids.insert(entry.first->get_id());
        // Counts distinct LUTs, the bubble included: a bubble with three separate sinks gives 4.
        ++written;
    }
    if (op) {
        // Needs the complete sink set, so it follows the loop. Being the first call for this
        // record, it fills the reference maps as well as m_slack_map, which do_iter later compares
        // against.
        op->m_worst_slack = op->fill_slacks(op->m_slack_map);
        m_bub_ops.push_back(op);
    }
    return written;
}

// Slacks are compared by rank, not by driver, and the first difference from the worst end decides.
// Old -50, 10 against new -40, -5 returns -1, because -40 beats -50 whatever follows. When one
// list is a prefix of the other, the shorter counts as the smaller.
int RUVE_INV_PUSH::compare_slack_map(RUVE_INV_BUB_SLACK_MAP& old_slacks, RUVE_INV_BUB_SLACK_MAP& new_slacks) {
    std::vector<int> old_list, new_list;
    for (const auto& entry : old_slacks) old_list.push_back(entry.second);
    for (const auto& entry : new_slacks) new_list.push_back(entry.second);
    std::sort(old_list.begin(), old_list.end());
    std::sort(new_list.begin(), new_list.end());
    for (size_t i = 0; i < old_list.size(); ++i) RUVE_DEBUG.msg(100, "slack_vec1[%d] = %d", int(i), old_list[i]);
    for (size_t i = 0; i < new_list.size(); ++i) RUVE_DEBUG.msg(100, "slack_vec2[%d] = %d", int(i), new_list[i]);
    if (old_list < new_list) return -1;
    if (new_list < old_list) return 1;
    return 0;
}

int RUVE_INV_PUSH::do_iter() {
    int result = 0;
    // Touched atoms matter within one iteration only. If the marks survived, the replay would
    // refuse the very pushes it has to make again.
    m_touched_ids.clear();
    if (m_iteration == 0) {
        // Has to run before the save, which overwrites m_save_id and would lose track of a state
        // still held.
        release_push_state();
        // Taken before the first push, so that restoring it undoes all of them together.
        m_save_id = m_api->save_netlist();
        for (int id : get_critical_nodes()) {
            CDB_ATOM_NODE* node = m_api->get_atom_from_int_id(id);
            if (!node || m_evaluated_ids.count(id)) continue;
            result += inverter_push(node, false);
            m_api->fsyn_debug_checkpoint(__FILE__, __LINE__, true);
        }
    } else {
        std::set<int> good_ids;
        // Read now because the list is emptied before the value is used.
        const bool judged = !m_bub_ops.empty();
        for (RUVE_INV_BUB_OP* op : m_bub_ops) {
            if (!op) {
                RUVE_INTERNAL_ERROR("bub_op");
                continue;
            }
            RUVE_INV_BUB_SLACK_MAP now;
            // The reference maps are filled by now, so this yields proposed slacks. It has to run
            // while the pushed masks are still in place, before the restore below.
            const int figure = op->fill_slacks(now);
            RUVE_DEBUG.msg(100, "new vs old, %d vs %d", figure, op->m_worst_slack);
            const int c = compare_slack_map(op->m_slack_map, now);
            // Equal slacks also count as good, so a push that changes no slack is kept.
            if (c <= 0) {
                RUVE_DEBUG.msg(100, "Good! Do %d...", op->m_bubble_node_id);
                m_evaluated_ids.insert(op->m_bubble_node_id);
                good_ids.insert(op->m_bubble_node_id);
            } else {
                RUVE_DEBUG.msg(100, "BAD! Don't do %d...", op->m_bubble_node_id);
                // Rejected nodes are marked just like accepted ones, so neither is tried again in
                // a later pass.
                m_evaluated_ids.insert(op->m_bubble_node_id);
            }
            delete op;
        }
        std::vector<RUVE_INV_BUB_OP*>().swap(m_bub_ops);
        // Back to the saved netlist whenever pushes were judged; only the
        // good ones are made again (none: a plain restore).
        if (judged && m_save_id >= 0) {
            m_api->restore_netlist(m_save_id);
            // Cleared so that release_push_state does not later discard an id that has already
            // been restored.
            m_save_id = -1;
            // Replays in ascending id order, not by criticality. The accepted pushes changed no
            // LUT in common, so none of them finds its atoms touched by another.
            for (int id : good_ids) {
                CDB_ATOM_NODE* node = m_api->get_atom_from_int_id(id);
                if (!node) continue;
                result += inverter_push(node, true);
                m_api->fsyn_debug_checkpoint(__FILE__, __LINE__, true);
            }
        } else {
            // No push was recorded, so the netlist needs no restoring and the saved state is
            // simply dropped. Iterations after the judging one also end here and return 0.
            release_push_state();
        }
    }
    ++m_iteration;
    // In a judging iteration this counts only the masks written by the replay, so it is 0 when
    // every push was rejected.
    return result;
}
