// Register remuxing (algorithm id 1).
//
// This file holds only what the host environment and the netlist-access layer
// need so far (construction through the family factory); its own subsystem
// completes it later.
#pragma once

#include <set>

#include "db/ruve/ruve_algorithm_base.h"

class CDB_ATOM_NODE;

class RUVE_REMUX : public RUVE_ALGORITHM_BASE {
public:
    RUVE_REMUX(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters) : RUVE_ALGORITHM_BASE(api, parameters) {
        mark_placeholder();  // until its subsystem lands (the run queue skips it)
    }

    // Atom ids demuxed by retiming and consumed by remuxing; created empty by
    // the netlist-access layer's constructor, deleted and nulled by its
    // destructor.
    static std::set<int>* m_demuxed_nodes;

    // Makes a new empty set (a set left by an earlier owner is freed first).
    static void initialize();
    // Deletes the set and nulls the pointer; nothing without a set.
    static void free();

    // Empties the set (trace "REMUX: clearing map"); a missing set is an
    // internal error.
    static void clear_demuxed_nodes();

    // Records the atom id of a demultiplexing LUT (trace "REMUX: adding mux
    // < %d >"); a missing set or an id already present is an internal error,
    // and the set keeps one entry.
    static void add_demuxed_node(int node_id);
    // Whether the node's atom id is in the set; false (reported) without a
    // set or for a null node.
    static bool is_a_demuxed_node(CDB_ATOM_NODE* node);
};
