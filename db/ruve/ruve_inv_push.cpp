#include "db/ruve/ruve_inv_push.h"

#include <algorithm>
#include <climits>
#include <string>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cdb/cdb.h"

namespace {

// A 64-bit sum or difference of slacks and delays, saturated into int.
int saturate(long long value) {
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
    bool first;
    RUVE_INV_BUB_SLACK_MAP* out;
    int worst;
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
            const RUVE_CANONICAL_OTERM key(source);
            int slack;
            if (first) {
                slack = timing->get_slack_of_connection(iterm);
            } else {
                const auto found = reference->find(key);
                if (found == reference->end()) continue;
                slack = found->second;
            }
            const int delay = timing->get_dorrel_internal_delay(iterm);
            if (!is_legal_delay(delay)) continue;
            const int extra = level_two ? largest_sink_delay : 0;
            const bool has_slack = slack != INT_MAX;
            if (first) {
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
    pass.first = m_l1_ref_slack_map.empty() && m_l2_ref_slack_map.empty();
    pass.out = &out;
    pass.worst = INT_MAX;
    pass.largest_sink_delay = 0;

    CDB_ATOM_NODE* bubble = m_fsyn_api->get_atom_from_int_id(m_bubble_node_id);
    pass.bubble_out = bubble ? bubble->get_output_term_by_type(DB_COMB_OUT, 0) : nullptr;
    if (!pass.bubble_out) {
        RUVE_DEBUG.msg(100, "WORST SLACK is %d", INT_MAX);
        return INT_MAX;
    }

    for (int sink_id : m_sink_node_ids) {
        CDB_ATOM_NODE* sink = m_fsyn_api->get_atom_from_int_id(sink_id);
        if (sink) pass.visit(sink, &m_l1_ref_slack_map, false);
    }
    pass.visit(bubble, &m_l2_ref_slack_map, true);

    RUVE_DEBUG.msg(100, "WORST SLACK is %d", pass.worst);
    return pass.worst;
}
