// Inverter pushing (algorithm id 12, dorrel only).
//
// A push complements the mask of a critical LUT and inverts, in every LUT it
// feeds, the input it drives, so that the netlist computes the same function
// with other masks (a dorrel cell's delay depends on the function it holds).
// A push is made only when every new mask is legal by rotation.  The pushes
// of the first iteration of a pass are recorded with the slacks around them;
// the next iteration compares those with the slacks after timing, returns to
// the saved netlist and makes again only the pushes judged good.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/ruve/ruve_algorithm_base.h"
#include "db/ruve/ruve_legalizer.h"
#include "db/ruve/ruve_net_util.h"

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

class RUVE_INV_PUSH : public RUVE_ALGORITHM_BASE {
public:
    RUVE_INV_PUSH(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);
    ~RUVE_INV_PUSH() override;

    std::string get_shortname() override { return "INV_PUSH"; }
    const char* key_defaults_row() override { return "INV_PUSH"; }
    void init_pass(int pass, int& ni, int& hci) override;
    // The number of LUT masks written.
    int do_iter() override;

    // Ids of the LUTs to push, most critical first.
    std::vector<int> get_critical_nodes();
    // One push; the number of masks written (0: refused, nothing written).
    // Without redo the push is recorded for judgement.
    int inverter_push(CDB_ATOM_NODE* node, bool redo);
    // The mask with LUT input `input` (0-5) inverted.
    unsigned long long invert_input_on_lutmask(unsigned long long mask, int input);
    // -1 when the new slacks are better (sorted, worst first), 1 when worse,
    // 0 when equal.
    int compare_slack_map(RUVE_INV_BUB_SLACK_MAP& old_slacks, RUVE_INV_BUB_SLACK_MAP& new_slacks);

    const std::vector<RUVE_INV_BUB_OP*>& get_bub_ops() const { return m_bub_ops; }
    const std::set<int>& get_touched_ids() const { return m_touched_ids; }
    const std::set<int>& get_evaluated_ids() const { return m_evaluated_ids; }
    int get_save_id() const { return m_save_id; }
    int get_pass() const { return m_pass; }

private:
    // Frees what a push iteration left (the saved state without restoring
    // it, and the records); nothing when no state is held.
    void release_push_state();

    RUVE_NET_UTIL* m_net_util;
    RUVE_LEGALIZER m_legalizer;
    int m_iteration;
    int m_pass;
    int m_save_id;
    std::vector<RUVE_INV_BUB_OP*> m_bub_ops;
    std::set<int> m_touched_ids;
    std::set<int> m_evaluated_ids;
    RUVE_CDB_INTERFACE* m_cdb_interface;
};
