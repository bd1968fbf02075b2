// The cluster map: clusters of atoms (the host's preferred clustering) and the
// atom-to-cluster map.
//
// This file holds only what the host environment and the netlist-access layer
// need so far (construction, copy, membership queries); the placement
// subsystem completes it.
#pragma once

#include <map>
#include <set>
#include <vector>

class CDB_ATOM_NODE;
class RUVE_API;

// Names of the cluster node types.
extern const char* const RUVE_CLUSTER_MAP_NODE_TYPE_NAME[3];

class RUVE_CLUSTER_MAP_CLUSTER {
public:
    explicit RUVE_CLUSTER_MAP_CLUSTER(int id) : m_id(id) {}
    void add_node(int atom_id, int ale);
    int get_id() const { return m_id; }
    const std::set<int>& get_atom_ids() const { return m_atom_ids; }

private:
    int m_id;
    std::set<int> m_atom_ids;
    std::map<int, int> m_ale_of_atom;
};

class RUVE_CLUSTER_MAP {
public:
    explicit RUVE_CLUSTER_MAP(RUVE_API* api);
    RUVE_CLUSTER_MAP(const RUVE_CLUSTER_MAP& other);
    ~RUVE_CLUSTER_MAP();
    RUVE_CLUSTER_MAP& operator=(const RUVE_CLUSTER_MAP&) = delete;

    // Adds the atom to cluster `cluster` (created on first use) at ALE `ale`.
    void add_node_to_cluster(CDB_ATOM_NODE* node, int cluster, int ale);
    // The atom's cluster id, or -1.
    int get_cluster_of_node(CDB_ATOM_NODE* node) const;
    bool are_nodes_in_same_cluster(CDB_ATOM_NODE* node_1, CDB_ATOM_NODE* node_2) const;
    // The clusters in ascending cluster id.
    std::vector<const RUVE_CLUSTER_MAP_CLUSTER*> get_vector_of_clusters() const;

private:
    RUVE_API* m_fsyn_api;
    std::map<int, RUVE_CLUSTER_MAP_CLUSTER> m_clusters;
    std::map<int, int> m_cluster_of_atom;
};
