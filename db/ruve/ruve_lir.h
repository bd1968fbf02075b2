// LUT input reordering (algorithm id 11, dorrel only): the sets of inputs a
// LUT treats alike, the per-pin data of one set and the rewiring.  Within a
// set of mutually symmetric inputs any signal may sit on any pin, so the most
// critical signal can take the fastest pin; the LUT mask never changes.
#pragma once

#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/ruve/ruve_algorithm_base.h"
#include "db/ruve/ruve_net_util.h"
#include "suite/cdb/cdb_types.h"

class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;

// How critical a signal is, whichever pin it sits on: its connection's slack
// ratio with the delay of the pin it sits on now added back to the slack (the
// ratio it would have on a zero-delay pin).  Two signals that arrive together
// have the same key on any pins, so a set already in place maps onto itself.

// A pin of a set, its delay to the LUT output (ps) and the key of the signal
// on it now.
struct INPUT_VS_DELAY {
    DB_INPUT_PORT_TYPE port;
    int delay;
    double key;
};
// Fastest pin first; equal delays by the key of the signal on them, more
// critical first, then by port, lower first.
struct INPUT_VS_DELAY_COMPARE {
    bool operator()(const INPUT_VS_DELAY& a, const INPUT_VS_DELAY& b) const {
        if (a.delay != b.delay) return a.delay < b.delay;
        return a.key != b.key ? a.key < b.key : a.port < b.port;
    }
};

// A signal of a set: the pin it sits on now, its connection's slack ratio,
// that pin's delay and its key.
struct INPUT_VS_SLACK_RATIO {
    DB_INPUT_PORT_TYPE port;
    double slack_ratio;
    int delay;
    double key;
};
// Most critical signal first by key; equal keys by the delay of the pin the
// signal sits on now, faster first, then by port, lower first.
struct INPUT_VS_SLACK_RATIO_COMPARE {
    bool operator()(const INPUT_VS_SLACK_RATIO& a, const INPUT_VS_SLACK_RATIO& b) const {
        if (a.key != b.key) return a.key < b.key;
        return a.delay != b.delay ? a.delay < b.delay : a.port < b.port;
    }
};

class RUVE_LIR : public RUVE_ALGORITHM_BASE {
public:
    // A set of symmetric input indices (0-5, ascending) and the list of a
    // LUT's sets in creation order; the list's user frees the sets with
    // free_equivalence_set_list_elements.
    typedef std::set<int> EQUIVALENCE_SET;
    typedef std::list<EQUIVALENCE_SET*> EQUIVALENCE_SET_LIST;
    typedef std::map<DB_INPUT_PORT_TYPE, CDB_ATOM_OTERM*> PORT_TO_OTERM_MAP;
    typedef std::map<DB_INPUT_PORT_TYPE, RUVE_NET_UTIL::ITERM_FLAGS> PORT_TO_FLAGS_MAP;

    RUVE_LIR(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters);
    ~RUVE_LIR() override;

    std::string get_shortname() override { return "LIR"; }
    const char* key_defaults_row() override { return "LIR"; }
    // One pass over the LUTs: within each set of symmetric inputs the most
    // critical signal moves to the fastest pin.  Returns the LUTs rewired (0
    // with "fsyn_lir_return_zero_operations", which still rewires).
    int do_iter() override;

    // Reassigns the signals of one set; true when an input was reconnected.
    bool rewire_equivalence_set(CDB_ATOM_NODE* node, EQUIVALENCE_SET* equivalence_set);
    // Every set of the list in order; the OR of the results.
    bool rewire_equivalence_set_list(CDB_ATOM_NODE* node, EQUIVALENCE_SET_LIST* equivalence_set_list);

    // Appends the node's sets of symmetric inputs (inputs the function does
    // not depend on never join a set).
    void build_equivalence_set_list(CDB_ATOM_NODE* node, EQUIVALENCE_SET_LIST* equivalence_set_list);
    // Records that inputs a and b are symmetric: b joins the first set
    // holding a, else {a, b} is appended.
    void add_to_equivalence_set_list(int a, int b, EQUIVALENCE_SET_LIST* equivalence_set_list);
    // The delay, ratio, key, driver and flags of each driven pin of the set
    // whose delay can be computed; both vectors list the same ports in order.
    void build_equivalence_set_database(CDB_ATOM_NODE* node, EQUIVALENCE_SET* equivalence_set,
                                        std::vector<INPUT_VS_DELAY>* input_delay_list,
                                        std::vector<INPUT_VS_SLACK_RATIO>* input_slack_ratio_list,
                                        PORT_TO_OTERM_MAP* port_to_oterm_map, PORT_TO_FLAGS_MAP* port_to_flags_map);
    // Deletes every set of the list and empties it.
    void free_equivalence_set_list_elements(EQUIVALENCE_SET_LIST* equivalence_set_list);

protected:
    RUVE_NET_UTIL* m_net_util;  // not owned
};
