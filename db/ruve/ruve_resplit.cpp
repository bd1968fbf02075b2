/*
 * Moves sinks between duplicate outputs to gain slack, in two passes chosen by the number that
 * init_pass stores and do_iter acts on. Both passes fetch the duplicate sets, ask should_execute
 * whether the run is worthwhile, and collect the movable fanouts in order of slack ratio. They
 * then choose a target for each fanout, by distance in pass 0 and by a load estimate in pass 1,
 * and hand the change to move_fanout, which edits the netlist and books the atoms. Cell positions
 * come from get_physical_location, so both choices depend on whether a pre-placement flow is
 * running.
 */
#include "db/ruve/ruve_resplit.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_parameter_keys.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"

// A missing api or net util is reported here and nothing more, so both passes test m_net_util,
// m_api and m_timing again and return 0 moves when one of them is null.
RUVE_RESPLIT::RUVE_RESPLIT(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_ALGORITHM_BASE(api, parameters),
      m_net_util(nullptr),
      m_pass(0),
      m_aggressive(false),
      m_bypass_constraint_check(false) {
    RUVE_DEBUG.msg(100, "RUVE_RESPLIT Created.");
    // AGG turns the aggressive choice on whatever its value says.
    if (RUVE_PARAMETER_READER("RESPLIT", parameters).given("AGG")) m_aggressive = true;
    m_bypass_constraint_check = cfg_is_on("fsyn_resplit_bypass_constraint_check");
    RUVE_DEBUG.msg(100, "aggressive: %d", m_aggressive ? 1 : 0);
    m_net_util = api ? api->get_fsyn_net_util() : nullptr;
    if (!m_net_util) RUVE_INTERNAL_ERROR("m_net_util");
    init_behavior();
}

RUVE_RESPLIT::~RUVE_RESPLIT() { RUVE_DEBUG.msg(100, "RUVE_RESPLIT Destroyed"); }

void RUVE_RESPLIT::init_behavior() { set_xicp_modify_dest_node_on_modify_edge(true); }

// The pass number selects the branch in resplit_duplicate_fanout; the two reference parameters
// keep the values the caller gave them.
void RUVE_RESPLIT::init_pass(int pass, int&, int&) {
    m_pass = pass;
}

// Finds the lowest slack ratio over the fanouts of sets with two or more outputs. It starts from
// 1.0 and stays there when there is no such fanout or no timing. With a cutoff of 0.05, a minimum
// of 0.05 or 0.04 runs in every flow, while 0.30 is turned down in the late flow and accepted
// elsewhere.
bool RUVE_RESPLIT::should_execute(const RUVE_OTERM_SET_SET& dup_sets) {
    const double cutoff = cfg_get_real_value("fsyn_cutoff_resplit_msr");
    double minimum = 1.0;
    for (const RUVE_OTERM_SET& set : dup_sets) {
        if (set.size() <= 1) continue;
        for (CDB_ATOM_OTERM* oterm : set) {
            if (!oterm) continue;
            for (CDB_ATOM_ITERM* fanout = oterm->get_first_fanout(); fanout; fanout = fanout->get_next_fanout())
                if (m_timing) minimum = std::min(minimum, m_timing->get_slack_ratio_of_connection(fanout));
        }
    }
    RUVE_DEBUG.msg(1, "RESPLIT CUTOFF: minimum slack ratio is %f", minimum);
    if (minimum <= cutoff) return true;
    RUVE_EXPERT* expert = m_api ? m_api->get_fsyn_expert() : nullptr;
    if (expert && expert->is_fsyn_running(LATE_FSYN_FLOW)) {
        RUVE_DEBUG.msg(1, "RESPLIT CUTOFF: Will not execute (exceeds minimum slack ratio of %f)", cutoff);
        return false;
    }
    return true;
}

// While a pre-placement flow runs, all cells appear at (0, 0). Distances in the interlab pass are
// then all 0, so its search settles on the first output of the set, and the intralab pass sees
// every fanout as internal and all copies as one location.
void RUVE_RESPLIT::get_physical_location(CDB_ATOM_NODE* node, int* x, int* y) {
    RUVE_EXPERT* expert = m_api ? m_api->get_fsyn_expert() : nullptr;
    if (expert && expert->is_fsyn_running_pre_placement_fsyn()) {
        *x = 0;
        *y = 0;
        return;
    }
    *x = -1;
    *y = -1;
    // Both coordinates hold -1 before this call, so without an api the caller reads (-1, -1) and
    // not unset values.
    if (m_api) m_api->get_atom_physical_location(node, x, y);
}

// ---------------------------------------------------------------------------
// Iteration
// ---------------------------------------------------------------------------

bool RUVE_ITERM_SR::operator<(const RUVE_ITERM_SR& other) const {
    // The second key matters for more than order: std::set drops an element that compares equal,
    // so with the ratio alone two fanouts of ratio 0.25 would collapse into one and the other
    // would not be moved.
    if (slack_ratio != other.slack_ratio) return slack_ratio < other.slack_ratio;
    return deterministic_less(iterm, other.iterm);
}

int RUVE_RESPLIT::do_iter() { return resplit_duplicate_fanout(); }

int RUVE_RESPLIT::resplit_duplicate_fanout() {
    switch (m_pass) {
        case 0: return resplit_interlab_duplicate_fanout();
        case 1: {
            const int moves = resplit_intralab_duplicate_fanout();
            // The rest of the run refreshes with the lowest effort.
            m_effort = 0.0f;
            return moves;
        }
        default: return 0;
    }
}

// The rule binds only when both outputs are register outputs; if either is something else the pair
// passes at once. The reference is also tested against itself when the passes walk the set, so an
// unconnected register reference rejects every register output of its set, itself included.
bool RUVE_RESPLIT::passes_pairing_rule(CDB_ATOM_OTERM* reference, CDB_ATOM_OTERM* oterm) {
    if (!reference || !oterm) {
        RUVE_INTERNAL_ERROR("oterm_a && oterm_b");
        return false;
    }
    if (!reference->is_used_as(DB_REG_OUT) || !oterm->is_used_as(DB_REG_OUT)) return true;
    if (!RUVE_NET_UTIL::is_connected(reference) || !RUVE_NET_UTIL::is_connected(oterm)) return false;
    // The bypass skips only the constraint question; the connection test above has already been
    // applied.
    if (m_bypass_constraint_check) return true;
    // Any answer other than 2 rejects the pair, and so does a missing api.
    return m_api && m_api->all_oterm_timing_constraints_can_be_merged(reference, oterm) == 2;
}

void RUVE_RESPLIT::location_of(CDB_ATOM_OTERM* oterm, int* x, int* y) {
    get_physical_location(oterm->get_my_node(), x, y);
}

void RUVE_RESPLIT::location_of(CDB_ATOM_ITERM* iterm, int* x, int* y) {
    get_physical_location(iterm->get_my_node(), x, y);
}

// All netlist edits of both passes go through here. Callers must have finished walking the fanout
// list that holds the sink, because the edit takes the sink out of its source's list while
// get_next_fanout would still be following it.
void RUVE_RESPLIT::move_fanout(CDB_ATOM_ITERM* iterm, CDB_ATOM_OTERM* target, CDB_ATOM_NODE* merge_first,
                               CDB_ATOM_NODE* merge_second) {
    // The sink must leave its old source before it joins the new one, since an input has a single
    // source.
    m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(target, iterm);
    m_api->modify_atom(target->get_my_node());
    m_api->modify_atom(iterm->get_my_node());
    // Registers are merged only when sink and target cells are both flip-flops; for other pairs
    // the two modify_atom calls are the whole booking.
    if (m_net_util->is_ff(merge_first) && m_net_util->is_ff(merge_second))
        m_api->merge_register_atoms(merge_first, merge_second);
    m_api->fsyn_debug_checkpoint(__FILE__, __LINE__, true);
}

// Each set is handled in three steps: collect the fanouts of the outputs that pass the pairing
// rule, plan a target for each, then apply the moves. A set is left alone unless one of its
// connections has slack under the guardband.
int RUVE_RESPLIT::resplit_interlab_duplicate_fanout() {
    if (!m_net_util || !m_api || !m_timing) return 0;
    const RUVE_OTERM_SET_SET dup_sets = m_net_util->get_duplicate_oterm_sets(true);
    RUVE_DEBUG.msg(1, "<<< RESPLIT performing interlab fanout splitting! >>>");
    RUVE_DEBUG.msg(100, "DUP_SETS: %d", static_cast<int>(dup_sets.size()));
    if (!should_execute(dup_sets)) return 0;
    const int guardband = m_timing->get_absolute_guardband_slack();
    int operations = 0;
    for (const RUVE_OTERM_SET& set : dup_sets) {
        if (set.size() <= 1) continue;
        CDB_ATOM_OTERM* reference = *set.begin();
        RUVE_DEBUG.msg(100, "DUP_SET %s", m_net_util->get_name(reference).c_str());
        double min_slack_ratio = 1.0;
        bool urgent = false;
        RUVE_ITERM_SR_SET fanouts;
        for (CDB_ATOM_OTERM* oterm : set) {
            if (!passes_pairing_rule(reference, oterm)) continue;
            int x = 0, y = 0;
            location_of(oterm, &x, &y);
            RUVE_DEBUG.msg(100, "        (%d, %d) - %s", x, y, m_net_util->get_name(oterm).c_str());
            for (CDB_ATOM_ITERM* fanout = oterm->get_first_fanout(); fanout; fanout = fanout->get_next_fanout()) {
                const double ratio = m_timing->get_slack_ratio_of_connection(fanout);
                min_slack_ratio = std::min(min_slack_ratio, ratio);
                if (m_timing->get_slack_of_connection(fanout) < guardband) urgent = true;
                CDB_ATOM_NODE* cell = fanout->get_my_node();
                // A sink inside a chain stays where it is, but its slack has already been counted
                // above, so it can still make the set urgent.
                if (m_net_util->is_lcell(cell) && m_net_util->is_lcell_part_of_a_chain(cell)) continue;
                fanouts.insert(RUVE_ITERM_SR{fanout, ratio});
                int fx = 0, fy = 0;
                location_of(fanout, &fx, &fy);
                RUVE_DEBUG.msg(100, "        - %5lf at (%d, %d)", ratio, fx, fy);
            }
        }
        // Sets whose worst slack ratio is below zero are skipped as well, so the pass works on
        // sets that are tight but have no negative ratio.
        if (!urgent || min_slack_ratio < 0.0) continue;

        // Plan every move first, so that the plan does not see its own edits.
        std::vector<std::pair<CDB_ATOM_ITERM*, CDB_ATOM_OTERM*> > moves;
        for (const RUVE_ITERM_SR& entry : fanouts) {
            int fx = 0, fy = 0;
            location_of(entry.iterm, &fx, &fy);
            CDB_ATOM_OTERM* chosen = reference;
            if (!m_aggressive) {
                // The distance is the Manhattan one, and -1 marks that no candidate has been seen.
                // A sink at (5, 5) is 3 away from an output at (4, 3) and 5 away from one at (8,
                // 7), so it goes to the first. On a tie the earlier output in set order wins,
                // because only a smaller distance replaces it.
                int best = -1;
                for (CDB_ATOM_OTERM* oterm : set) {
                    int cx = 0, cy = 0;
                    location_of(oterm, &cx, &cy);
                    const int distance = std::abs(fx - cx) + std::abs(fy - cy);
                    if (best < 0 || distance < best) {
                        best = distance;
                        chosen = oterm;
                    }
                }
            }
            CDB_ATOM_OTERM* present = entry.iterm->get_source();
            // A fanout that already hangs on the chosen output is neither edited nor counted.
            if (chosen == present) continue;
            int px = -1, py = -1, cx = 0, cy = 0;
            if (present) location_of(present, &px, &py);
            location_of(chosen, &cx, &cy);
            RUVE_DEBUG.msg(100, "re-connected iterm at (%d, %d) from (%d, %d) to (%d, %d)", fx, fy, px, py, cx, cy);
            moves.push_back(std::make_pair(entry.iterm, chosen));
        }
        for (const auto& move : moves) {
            move_fanout(move.first, move.second, move.second->get_my_node(), move.first->get_my_node());
            ++operations;
        }
    }
    return operations;
}

// Copies at the same location form a group, and the fanouts of the whole group are dealt out again
// to its first output, its second, or both. The split is chosen by comparing estimated slack after
// load, with fanouts sorted so that the most critical ones come first.
int RUVE_RESPLIT::resplit_intralab_duplicate_fanout() {
    if (!m_net_util || !m_api || !m_timing) return 0;
    const RUVE_OTERM_SET_SET dup_sets = m_net_util->get_duplicate_oterm_sets(false);
    RUVE_DEBUG.msg(1, ">>> RESPLIT performing intralab fanout splitting! <<<");
    RUVE_DEBUG.msg(100, "DUP_SETS: %d", static_cast<int>(dup_sets.size()));
    if (!should_execute(dup_sets)) return 0;
    const int guardband = m_timing->get_absolute_guardband_slack();
    // The load-delay model: 20 ps per fanout on a driver.
    const int per_fanout = 20;
    int operations = 0;
    for (const RUVE_OTERM_SET& set : dup_sets) {
        if (set.size() <= 1) continue;
        CDB_ATOM_OTERM* reference = *set.begin();
        RUVE_OTERM_SET grouped;
        for (CDB_ATOM_OTERM* a : set) {
            // Outputs already placed in a group are skipped, so each output belongs to one group
            // at most. With A and C at (3, 4) and B at (5, 1), A opens the group {A, C}; B finds
            // no partner, its group stays empty and it is passed over.
            if (grouped.count(a) || !passes_pairing_rule(reference, a)) continue;
            int ax = 0, ay = 0;
            location_of(a, &ax, &ay);
            RUVE_ITERM_SR_SET internal, external;
            bool urgent = false;
            RUVE_OTERM_SET group;
            const auto collect = [&](CDB_ATOM_OTERM* oterm) {
                for (CDB_ATOM_ITERM* fanout = oterm->get_first_fanout(); fanout; fanout = fanout->get_next_fanout()) {
                    const int slack = m_timing->get_slack_of_connection(fanout);
                    if (slack < guardband) urgent = true;
                    CDB_ATOM_NODE* cell = fanout->get_my_node();
                    if (m_net_util->is_lcell(cell) && m_net_util->is_lcell_part_of_a_chain(cell)) continue;
                    const double ratio = m_timing->get_slack_ratio_of_connection(fanout);
                    // A sink at the group's own location is internal and any other is external.
                    // The two are kept apart because the external ones later move together as one
                    // block.
                    int fx = 0, fy = 0;
                    location_of(fanout, &fx, &fy);
                    (fx == ax && fy == ay ? internal : external).insert(RUVE_ITERM_SR{fanout, ratio});
                    RUVE_DEBUG.msg(100, "           - %5lf (%d) at (%d, %d)", ratio, slack, fx, fy);
                }
            };
            for (CDB_ATOM_OTERM* b : set) {
                if (b == a || grouped.count(b) || !passes_pairing_rule(reference, b)) continue;
                int bx = 0, by = 0;
                location_of(b, &bx, &by);
                if (bx != ax || by != ay) continue;
                // The group is opened only when a partner is found, so a group that is not empty
                // has at least two outputs. The choice of a second driver below relies on this.
                if (group.empty()) {
                    group.insert(a);
                    grouped.insert(a);
                    RUVE_DEBUG.msg(100, "(%3d, %3d) %s", ax, ay, m_net_util->get_name(a).c_str());
                    collect(a);
                }
                group.insert(b);
                grouped.insert(b);
                RUVE_DEBUG.msg(100, "           %s", m_net_util->get_name(b).c_str());
                collect(b);
            }
            // A lone output leaves urgent false and ends here. So does a group whose fanouts all
            // sit in chains, since nothing in it can be moved.
            if (!urgent || (internal.empty() && external.empty())) continue;

            const int n_int = static_cast<int>(internal.size());
            const int n_ext = static_cast<int>(external.size());
            int min_slack = 1048576;
            for (const RUVE_ITERM_SR_SET* fanouts : {&internal, &external}) {
                for (const RUVE_ITERM_SR& entry : *fanouts) {
                    int fx = 0, fy = 0;
                    location_of(entry.iterm, &fx, &fy);
                    RUVE_DEBUG.msg(100, fanouts == &internal ? "ITERM_TO_MOVE: (%d, %d) %f"
                                                             : "EXTERNAL_ITERM_TO_MOVE: (%d, %d) %f",
                                   fx, fy, entry.slack_ratio);
                    min_slack = std::min(min_slack, m_timing->get_slack_of_connection(entry.iterm));
                }
            }
            const int e = n_ext > 0 ? 1 : 0;
            const int one_cost = min_slack - (n_int + 1 + e) * per_fanout;
            RUVE_DEBUG.msg(100, "ONE_COST: %d", one_cost);
            // The most critical external fanout marks, among the internal
            // ones, where the whole external set moves.
            CDB_ATOM_ITERM* external_mark = e ? external.begin()->iterm : nullptr;
            if (e) internal.insert(*external.begin());
            const int n = n_int + e;
            std::vector<CDB_ATOM_ITERM*> entries;
            for (const RUVE_ITERM_SR& entry : internal) entries.push_back(entry.iterm);
            int best_cost = one_cost;
            int best_split = 0;
            // Split k gives the first k entries to driver 1 and the rest to driver 2, and the
            // worse side counts. Take three internal fanouts, no external ones, a lowest slack of
            // 100 and a slack of 200 on the second entry. One driver costs 100 - 4 * 20 = 20. For
            // k = 1 the sides are 100 - 3 * 20 = 40 and 200 - 4 * 20 = 120, so the split scores 40
            // and wins.
            for (int k = 1; k < n; ++k) {
                const int first = min_slack - (k + 2) * per_fanout;
                const int second = m_timing->get_slack_of_connection(entries[k]) - (n - k + 2 + e) * per_fanout;
                RUVE_DEBUG.msg(100, "TWO_COST %d: %d %d", k, first, second);
                const int cost = std::min(first, second);
                if (cost > best_cost) {
                    best_cost = cost;
                    best_split = k;
                }
            }
            RUVE_DEBUG.msg(100, "BEST_COST: %d (%d)", best_cost, best_split);

            // Driver 1 is the group's first output, driver 2 its second.
            auto driver = group.begin();
            int driver_number = 1;
            // With no split all entries go to the second output of the group, not to the first.
            if (best_split == 0) {
                ++driver;
                driver_number = 2;
            }
            if (driver == group.end()) {
                RUVE_INTERNAL_ERROR("target_oterm");
                continue;
            }
            int count = 0;
            for (CDB_ATOM_ITERM* iterm : entries) {
                CDB_ATOM_OTERM* target = *driver;
                if (iterm == external_mark) {
                    for (const RUVE_ITERM_SR& entry : external) {
                        RUVE_DEBUG.msg(100, "Connect external iterm to %d", driver_number);
                        move_fanout(entry.iterm, target, entry.iterm->get_my_node(), target->get_my_node());
                        ++operations;
                    }
                } else {
                    RUVE_DEBUG.msg(100, "Connect iterm to %d", driver_number);
                    move_fanout(iterm, target, iterm->get_my_node(), target->get_my_node());
                    ++operations;
                }
                // The count starts at 1 on the first entry, so a split of 0 is not met and the
                // driver stays. With a split of 2, the third entry is the first one to reach
                // driver 2.
                if (++count == best_split) {
                    ++driver;
                    driver_number = 2;
                    if (driver == group.end()) {
                        RUVE_INTERNAL_ERROR("target_oterm");
                        break;
                    }
                }
            }
        }
    }
    return operations;
}
