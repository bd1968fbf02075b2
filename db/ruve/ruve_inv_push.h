// Inverter pushing (algorithm id 12, dorrel only).
//
// The algorithm class holds only what the host environment and the
// netlist-access layer need so far (construction through the family
// factory); its own subsystem completes it later.  The candidate record
// RUVE_INV_BUB_OP with its slack measurement is complete.
#pragma once

#include <map>
#include <set>

#include "db/ruve/ruve_algorithm_base.h"
#include "db/ruve/ruve_net_util.h"

class RUVE_INV_PUSH : public RUVE_ALGORITHM_BASE {
public:
    // A placeholder until its subsystem lands (the run queue skips it).
    RUVE_INV_PUSH(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) : RUVE_ALGORITHM_BASE(api, parameters) {
        mark_placeholder();
    }
};

// Slacks (ps) per driving output; 2147483647 stands for a missing slack.
typedef std::map<RUVE_CANONICAL_OTERM, int> RUVE_INV_BUB_SLACK_MAP;

// One candidate push: the LUT cell whose output polarity changes (the
// bubble) and the fanout cells whose masks change with it (the sinks).
class RUVE_INV_BUB_OP {
public:
    RUVE_INV_BUB_OP(int bubble_node_id, RUVE_API* api) : m_bubble_node_id(bubble_node_id), m_fsyn_api(api) {}

    // Measures the slacks around the candidate at the sinks' LUT data inputs
    // A .. F (level 1) and at the bubble's own (level 2), one entry per
    // driving output, and returns the worst slack found.
    // The first call (both reference maps empty) writes the current
    // connection slacks into out and records, per driving output, slack plus
    // cell delay (level 1) and slack plus cell delay plus the largest sink
    // delay through the bubble's output (level 2).  A later call writes the
    // proposed slacks into out: each reference value less the cell delays of
    // that moment.  Sums and differences saturate at the int range; an input
    // without a legal cell delay is left out.
    int fill_slacks(RUVE_INV_BUB_SLACK_MAP& out);

    int m_bubble_node_id;
    std::set<int> m_sink_node_ids;
    RUVE_API* m_fsyn_api;
    int m_worst_slack = 2147483647;
    RUVE_INV_BUB_SLACK_MAP m_slack_map;
    RUVE_INV_BUB_SLACK_MAP m_l1_ref_slack_map;
    RUVE_INV_BUB_SLACK_MAP m_l2_ref_slack_map;
};
