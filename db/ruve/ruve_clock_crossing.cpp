// Registers at a clock-domain crossing, found in one pass (see the header).
#include "db/ruve/ruve_clock_crossing.h"

#include <unordered_map>
#include <vector>

#include "suite/cdb/cdb_netlist.h"

namespace {

// The clocks a walk meets: none, one (`clock`) or several.
struct CLOCK_REACH {
    enum STATE : char { NONE, ONE, SEVERAL };
    STATE state = NONE;
    const CDB_ATOM_OTERM* clock = nullptr;

    // Adds what `other` met; true when this changed.
    bool join(const CLOCK_REACH& other) {
        if (other.state == NONE || state == SEVERAL) return false;
        if (state == NONE) {
            *this = other;
            return true;
        }
        if (other.state == ONE && other.clock == clock) return false;
        state = SEVERAL;
        clock = nullptr;
        return true;
    }
    // Whether a clock other than `own` was met.
    bool meets_other_than(const CDB_ATOM_OTERM* own) const {
        return state == SEVERAL || (state == ONE && clock != own);
    }
};

// The output that drives an element's clock, null when its clock is open.
const CDB_ATOM_OTERM* clock_driver_of(const CDB_ATOM_NODE* node) {
    const CDB_ATOM_ITERM* clock = node->get_input_term_by_type(DB_CLOCK, 0);
    return clock && clock->is_connected() ? clock->get_source() : nullptr;
}

// A LUT cell (not a clock buffer) passes a walk on; every other element
// ends it.
bool walks_through(const CDB_ATOM_NODE* node) { return node->is_lcell_comb() && !node->is_clkbuf(); }

CLOCK_REACH own_clock_reach(const CDB_ATOM_NODE* node) {
    CLOCK_REACH reach;
    if (const CDB_ATOM_OTERM* clock = clock_driver_of(node)) {
        reach.state = CLOCK_REACH::ONE;
        reach.clock = clock;
    }
    return reach;
}

// A connected input other than a clock, and its source's atom.
const CDB_ATOM_NODE* data_source_node(const CDB_ATOM_ITERM* in) {
    if (!in || !in->is_connected() || in->is_used_as(DB_CLOCK)) return nullptr;
    const CDB_ATOM_OTERM* source = in->get_source();
    return source ? source->get_my_node() : nullptr;
}

}  // namespace

void RUVE_CLOCK_CROSSINGS::find(const CDB_ATOM_NETLIST* netlist) {
    m_at_crossing.clear();
    if (!netlist || netlist->empty()) return;
    // Atom ids can lie far apart: the walk numbers the atoms in netlist order.
    std::unordered_map<int, size_t> position;
    position.reserve(netlist->size());
    for (const CDB_ATOM_NODE* node : *netlist) position.emplace(node->get_id(), position.size());
    const size_t span = position.size();
    // An atom outside the netlist (none should be reached) ends a walk: its
    // slot, the last, stays at no clock.
    const size_t outside = span;
    auto index = [&position, outside](const CDB_ATOM_NODE* node) {
        const auto found = position.find(node->get_id());
        return found == position.end() ? outside : found->second;
    };

    // One clock met by the whole netlist: nothing crosses.
    const CDB_ATOM_OTERM* first_clock = nullptr;
    bool several_clocks = false;
    for (const CDB_ATOM_NODE* node : *netlist) {
        const CDB_ATOM_OTERM* clock = clock_driver_of(node);
        if (!clock) continue;
        if (!first_clock) first_clock = clock;
        if (clock != first_clock) several_clocks = true;
    }
    if (!several_clocks) return;

    // ahead[n]: the clocks met walking forward from element n when a walk
    // reaches it: its own clock, and through its LUT output what that
    // output reaches.  behind[n]: the same walking backward through its
    // inputs other than the clock.  Each rises at most twice, so the
    // propagation is linear in the terms.
    std::vector<CLOCK_REACH> ahead(span + 1), behind(span + 1);
    std::vector<const CDB_ATOM_NODE*> ahead_queue, behind_queue;
    for (const CDB_ATOM_NODE* node : *netlist) {
        const CLOCK_REACH own = own_clock_reach(node);
        ahead[index(node)] = own;
        behind[index(node)] = own;
        if (own.state != CLOCK_REACH::NONE) {
            ahead_queue.push_back(node);
            behind_queue.push_back(node);
        }
    }
    // A change of ahead[x] reaches the LUT cells whose LUT output x reads.
    while (!ahead_queue.empty()) {
        const CDB_ATOM_NODE* node = ahead_queue.back();
        ahead_queue.pop_back();
        const CLOCK_REACH reach = ahead[index(node)];
        for (auto it = node->begin_input_terms(); it != node->end_input_terms(); ++it) {
            const CDB_ATOM_NODE* driver = data_source_node(*it);
            if (!driver || !walks_through(driver) || !(*it)->get_source()->is_used_as(DB_COMB_OUT)) continue;
            const size_t at = index(driver);
            if (at != outside && ahead[at].join(reach)) ahead_queue.push_back(driver);
        }
    }
    // A change of behind[s] reaches the LUT cells that read s.
    while (!behind_queue.empty()) {
        const CDB_ATOM_NODE* node = behind_queue.back();
        behind_queue.pop_back();
        const CLOCK_REACH reach = behind[index(node)];
        for (auto out = node->begin_output_terms(); out != node->end_output_terms(); ++out) {
            if (!*out) continue;
            for (const CDB_ATOM_ITERM* fanout = (*out)->get_first_fanout(); fanout; fanout = fanout->get_next_fanout()) {
                const CDB_ATOM_NODE* reader = fanout->get_my_node();
                if (!reader || fanout->is_used_as(DB_CLOCK) || !walks_through(reader)) continue;
                const size_t at = index(reader);
                if (at != outside && behind[at].join(reach)) behind_queue.push_back(reader);
            }
        }
    }

    for (const CDB_ATOM_NODE* reg : *netlist) {
        const CDB_ATOM_OTERM* own = clock_driver_of(reg);
        const CDB_ATOM_OTERM* regout = own ? reg->get_output_term_by_type(DB_REG_OUT, 0) : nullptr;
        if (!regout) continue;
        CLOCK_REACH met;
        for (const CDB_ATOM_ITERM* fanout = regout->get_first_fanout(); fanout; fanout = fanout->get_next_fanout()) {
            const CDB_ATOM_NODE* reader = fanout->get_my_node();
            if (reader && !fanout->is_used_as(DB_CLOCK)) met.join(ahead[index(reader)]);
        }
        for (auto it = reg->begin_input_terms(); it != reg->end_input_terms(); ++it) {
            const CDB_ATOM_NODE* source = data_source_node(*it);
            if (source && source != reg) met.join(behind[index(source)]);
        }
        if (met.meets_other_than(own)) m_at_crossing.insert(reg->get_id());
    }
}

bool RUVE_CLOCK_CROSSINGS::is_at_crossing(const CDB_ATOM_NODE* reg) const {
    return reg && m_at_crossing.count(reg->get_id()) > 0;
}
