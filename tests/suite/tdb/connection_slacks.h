// Slack and slack ratio of the connection into each input term of a timing
// netlist, keyed by (atom id, port, index): edge ids differ between two timing
// netlists of one atom netlist, so tests compare them by this key.
#pragma once

#include <map>
#include <tuple>
#include <utility>

#include "suite/cdb/cdb.h"
#include "suite/tdb/tdb.h"

using CONNECTION_SLACKS = std::map<std::tuple<int, int, int>, std::pair<int, float>>;

inline CONNECTION_SLACKS connection_slacks(const TDB_NETLIST& tdb) {
    CONNECTION_SLACKS m;
    for (TDB_EDGE* e : tdb.get_edge_storage()) {
        if (!e || !e->is_for_tdc() || !e->get_iterm()) continue;
        const CDB_ATOM_ITERM* t = e->get_iterm();
        m[std::make_tuple(t->get_my_node()->get_id(), int(t->get_port_type()), int(t->get_unordered_index()))] = {
            e->get_slack(), e->get_slack_ratio()};
    }
    return m;
}
