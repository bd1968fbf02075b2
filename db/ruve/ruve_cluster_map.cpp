#include "db/ruve/ruve_cluster_map.h"

#include "db/ruve/ruve_global.h"
#include "suite/cdb/cdb.h"

const char* const RUVE_CLUSTER_MAP_NODE_TYPE_NAME[3] = {"UNDEF", "COMB", "FF"};

void RUVE_CLUSTER_MAP_CLUSTER::add_node(int atom_id, int ale) {
    m_atom_ids.insert(atom_id);
    m_ale_of_atom[atom_id] = ale;
}

RUVE_CLUSTER_MAP::RUVE_CLUSTER_MAP(RUVE_API* api) : m_fsyn_api(api) {
    RUVE_DEBUG.msg(100, "Constructed %s", "RUVE_CLUSTER_MAP");
}

RUVE_CLUSTER_MAP::RUVE_CLUSTER_MAP(const RUVE_CLUSTER_MAP& other)
    : m_fsyn_api(other.m_fsyn_api), m_clusters(other.m_clusters), m_cluster_of_atom(other.m_cluster_of_atom) {}

RUVE_CLUSTER_MAP::~RUVE_CLUSTER_MAP() { RUVE_DEBUG.msg(100, "Destroyed %s", "RUVE_CLUSTER_MAP"); }

void RUVE_CLUSTER_MAP::add_node_to_cluster(CDB_ATOM_NODE* node, int cluster, int ale) {
    if (!RUVE_CHECK(node)) return;
    auto it = m_clusters.find(cluster);
    if (it == m_clusters.end()) it = m_clusters.emplace(cluster, RUVE_CLUSTER_MAP_CLUSTER(cluster)).first;
    it->second.add_node(node->get_id(), ale);
    m_cluster_of_atom[node->get_id()] = cluster;
}

int RUVE_CLUSTER_MAP::get_cluster_of_node(CDB_ATOM_NODE* node) const {
    if (!RUVE_CHECK(node)) return -1;
    auto it = m_cluster_of_atom.find(node->get_id());
    return it == m_cluster_of_atom.end() ? -1 : it->second;
}

bool RUVE_CLUSTER_MAP::are_nodes_in_same_cluster(CDB_ATOM_NODE* node_1, CDB_ATOM_NODE* node_2) const {
    if (!RUVE_CHECK(node_1)) return false;
    if (!RUVE_CHECK(node_2)) return false;
    auto a = m_cluster_of_atom.find(node_1->get_id());
    auto b = m_cluster_of_atom.find(node_2->get_id());
    if (a == m_cluster_of_atom.end() || b == m_cluster_of_atom.end()) return false;
    return a->second == b->second;
}

std::vector<const RUVE_CLUSTER_MAP_CLUSTER*> RUVE_CLUSTER_MAP::get_vector_of_clusters() const {
    std::vector<const RUVE_CLUSTER_MAP_CLUSTER*> clusters;
    for (const auto& entry : m_clusters) clusters.push_back(&entry.second);
    return clusters;
}
