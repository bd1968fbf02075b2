// Placement model: the cluster map, how the host's clustering packed logic
// cells into clusters (LABs) and ALEs, which outside signals feed each
// cluster, and which LUT/register pairs the engine forced into one packing.
//
// A passive record: it never edits the netlist and never asks the host.  The
// API owns one map and every netlist state a copy of it.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "suite/cdb/cdb_types.h"

class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class RUVE_API;

// Kind of a cluster member.
enum RUVE_CLUSTER_MAP_NODE_TYPE {
    RUVE_CLUSTER_MAP_NODE_TYPE_UNDEF = 0,
    RUVE_CLUSTER_MAP_NODE_TYPE_COMB = 1,
    RUVE_CLUSTER_MAP_NODE_TYPE_FF = 2
};

// Names of the cluster node types, indexed by the type: "UNDEF", "COMB", "FF".
extern const char* const RUVE_CLUSTER_MAP_NODE_TYPE_NAME[3];

// One outside signal feeding a cluster: the driving atom, the port type its
// output is used as, and how many inputs of the cluster's atoms it drives.
class RUVE_CLUSTER_MAP_SOURCE {
public:
    RUVE_CLUSTER_MAP_SOURCE(int id, DB_OUTPUT_PORT_TYPE type);
    // The driver of an output term ("oterm" for none, "node" for a term
    // without an atom).
    explicit RUVE_CLUSTER_MAP_SOURCE(CDB_ATOM_OTERM* oterm);
    RUVE_CLUSTER_MAP_SOURCE(const RUVE_CLUSTER_MAP_SOURCE& other) = default;
    RUVE_CLUSTER_MAP_SOURCE& operator=(const RUVE_CLUSTER_MAP_SOURCE&) = delete;

    int get_id() const { return m_id; }
    DB_OUTPUT_PORT_TYPE get_output_type() const { return m_output_type; }
    int get_connections() const { return m_connections; }
    void set_connections(int connections) { m_connections = connections; }
    // Same driver and output type; connections do not count.
    bool operator==(const RUVE_CLUSTER_MAP_SOURCE& other) const;
    // `spaces` blanks, then "(id - output type)".
    std::string to_string(int spaces) const;

private:
    int m_id;
    DB_OUTPUT_PORT_TYPE m_output_type;
    int m_connections;
};

// Orders source records by driving atom id, then output type.  Transparent,
// so that a set of records can be searched with a key record of any constness.
struct RUVE_CLUSTER_MAP_SOURCE_LESS {
    typedef void is_transparent;
    bool operator()(const RUVE_CLUSTER_MAP_SOURCE* a, const RUVE_CLUSTER_MAP_SOURCE* b) const;
};

typedef std::set<RUVE_CLUSTER_MAP_SOURCE*, RUVE_CLUSTER_MAP_SOURCE_LESS> RUVE_CLUSTER_MAP_SOURCE_SET;

// One cluster: its atoms with their types and ALE ids, and its outside
// sources (records owned by the cluster, plain heap objects since a cluster
// holds many; a driver inside the cluster has none).
class RUVE_CLUSTER_MAP_CLUSTER {
public:
    explicit RUVE_CLUSTER_MAP_CLUSTER(int cluster_id);
    // A deep copy: every source record is copied.
    RUVE_CLUSTER_MAP_CLUSTER(const RUVE_CLUSTER_MAP_CLUSTER& other);
    ~RUVE_CLUSTER_MAP_CLUSTER();
    RUVE_CLUSTER_MAP_CLUSTER& operator=(const RUVE_CLUSTER_MAP_CLUSTER&) = delete;
    // Makes this cluster a copy of `other`, reusing its own set and map
    // entries and its source records where their keys match.
    void assign(const RUVE_CLUSTER_MAP_CLUSTER& other);

    // Adds the atom with its ALE id and counts its sources; false (nothing
    // changes) when it is a member already.
    bool add_node(CDB_ATOM_NODE* node, int ale_id);
    // Takes the atom out and uncounts its sources; false when not a member.
    bool remove_node(CDB_ATOM_NODE* node);
    // Uncounts one connection of the record's (id, output type); false when
    // the cluster has no such record.
    bool remove_source(RUVE_CLUSTER_MAP_SOURCE* source);

    bool is_node_in_cluster(CDB_ATOM_NODE* node) const;
    bool does_oterm_feed_cluster(CDB_ATOM_OTERM* oterm) const;
    // Whether an input of the atom is driven by the record's (id, output type).
    bool does_source_feed_node(RUVE_CLUSTER_MAP_SOURCE* source, CDB_ATOM_NODE* node) const;
    int get_ale_id_of_node(int atom_id) const;
    // The lowest other member with the atom's ALE id, -1 when none.
    int get_companion_node(int atom_id) const;

    int get_id() const { return m_cluster_id; }
    int number_of_nodes() const { return static_cast<int>(m_nodes.size()); }
    int number_of_sources() const { return static_cast<int>(m_sources.size()); }
    int number_of_nodes_of_type(RUVE_CLUSTER_MAP_NODE_TYPE type) const;
    int number_of_nodes_comb() const { return number_of_nodes_of_type(RUVE_CLUSTER_MAP_NODE_TYPE_COMB); }
    int number_of_nodes_ff() const { return number_of_nodes_of_type(RUVE_CLUSTER_MAP_NODE_TYPE_FF); }
    std::vector<int> get_vector_of_node_ids() const;
    // The member atom ids, ascending.
    const std::set<int>& get_atom_ids() const { return m_nodes; }
    const RUVE_CLUSTER_MAP_SOURCE_SET& get_sources() const { return m_sources; }
    // The cluster's members and sources to `file`, or to the trace (level 2)
    // when it is null.
    void print(FILE* file) const;

private:
    // Uncounts one connection of the stored record with the key of `key`;
    // false when there is none.
    bool uncount_source(const RUVE_CLUSTER_MAP_SOURCE& key);

    int m_cluster_id;
    std::set<int> m_nodes;
    RUVE_CLUSTER_MAP_SOURCE_SET m_sources;
    std::map<int, RUVE_CLUSTER_MAP_NODE_TYPE> m_node_types;
    std::map<int, int> m_node_id_to_ale_id_map;
};

class RUVE_CLUSTER_MAP {
public:
    explicit RUVE_CLUSTER_MAP(RUVE_API* api);
    // A copy: nothing is shared but the API and the atoms the ids name, as
    // far as anyone can tell.  The clusters are shared with `other` until
    // either map changes (a netlist state is saved at every improvement,
    // while the clusters only change when a placement hands them over).
    RUVE_CLUSTER_MAP(const RUVE_CLUSTER_MAP& other);
    ~RUVE_CLUSTER_MAP();
    RUVE_CLUSTER_MAP& operator=(const RUVE_CLUSTER_MAP&) = delete;
    // Makes this map equal to what the copy constructor would make of
    // `other` (sharing its clusters until either map changes).
    void assign(const RUVE_CLUSTER_MAP& other);

    // Deletes every cluster and the atom-to-cluster map; the forced pairs stay.
    void free();
    // Adds the atom to the cluster (created on first use) at the ALE and maps
    // the atom to the cluster.
    void add_node_to_cluster(CDB_ATOM_NODE* node, int cluster_id, int ale_id);
    // Takes the atom out of its cluster and maps it to -1; the cluster's answer.
    bool remove_node(CDB_ATOM_NODE* node);
    // Records that a LUT and a register share one packing (either order).
    void force_packing(CDB_ATOM_NODE* node_1, CDB_ATOM_NODE* node_2);
    bool are_nodes_in_same_cluster(CDB_ATOM_NODE* node_1, CDB_ATOM_NODE* node_2) const;
    // The atom's cluster id, or -1.
    int get_cluster_of_node(CDB_ATOM_NODE* node) const;
    int get_cluster_of_node(int atom_id) const;
    int get_ale_id_of_node(CDB_ATOM_NODE* node) const;
    int get_ale_id_of_node(int atom_id) const;
    // The forced partner (forced true) or the ALE companion; -1 for none.
    int get_companion_node(int atom_id, bool forced) const;
    bool does_oterm_feed_cluster(CDB_ATOM_OTERM* oterm, int cluster_id) const;
    int get_cluster_size(int cluster_id) const;
    // The clusters in ascending cluster id (owned by the map; valid until
    // the map changes or goes).
    std::vector<const RUVE_CLUSTER_MAP_CLUSTER*> get_vector_of_clusters() const;
    std::vector<int> get_vector_of_node_ids_in_cluster(int cluster_id) const;
    // Every cluster to the file at `path` (replaced), or to the trace when
    // the path is null.
    void dump(const char* path) const;

private:
    // What a map holds, shared by copies of the map until one of them
    // changes it (see own_content).
    struct CONTENT {
        std::map<int, int> node_id_to_cluster_id_map;
        std::map<int, RUVE_CLUSTER_MAP_CLUSTER*> clusters;  // owned
        std::map<int, int> ff_to_lut_register_packing_map;
        std::map<int, int> lut_to_ff_register_packing_map;

        CONTENT() = default;
        // A deep copy: every cluster is copied.
        CONTENT(const CONTENT& other);
        ~CONTENT();
        CONTENT& operator=(const CONTENT&) = delete;
        // Deletes every cluster.
        void delete_clusters();
    };

    const CONTENT& content() const { return *m_content; }
    // The content for a change: a deep copy of its own first when another
    // map shares it.
    CONTENT& own_content();

    // The cluster of an id; null after reporting a missing one.
    const RUVE_CLUSTER_MAP_CLUSTER* find_cluster(int cluster_id) const;

    RUVE_API* m_fsyn_api;
    std::shared_ptr<CONTENT> m_content;  // never null
};
