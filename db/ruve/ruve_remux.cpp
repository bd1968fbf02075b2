#include "db/ruve/ruve_remux.h"

#include "db/ruve/ruve_global.h"
#include "suite/cdb/cdb.h"
#include "suite/mem/mem.h"

std::set<int>* RUVE_REMUX::m_demuxed_nodes = nullptr;

void RUVE_REMUX::initialize() {
    // A set left behind by an earlier owner is freed, not leaked.
    free();
    m_demuxed_nodes = mem_new_wrapper<std::set<int>>(__FILE__);
}

void RUVE_REMUX::free() {
    if (!m_demuxed_nodes) return;
    mem_delete_wrapper(m_demuxed_nodes);
    m_demuxed_nodes = nullptr;
}

void RUVE_REMUX::clear_demuxed_nodes() {
    if (!m_demuxed_nodes) {
        RUVE_INTERNAL_ERROR("m_demuxed_nodes");
        return;
    }
    RUVE_DEBUG.msg(2, "REMUX: clearing map");
    m_demuxed_nodes->clear();
}

void RUVE_REMUX::add_demuxed_node(int node_id) {
    if (!m_demuxed_nodes) {
        RUVE_INTERNAL_ERROR("m_demuxed_nodes");
        return;
    }
    if (m_demuxed_nodes->count(node_id)) RUVE_INTERNAL_ERROR("m_demuxed_nodes->find(node_id) == m_demuxed_nodes->end()");
    RUVE_DEBUG.msg(100, "REMUX: adding mux < %d >", node_id);
    m_demuxed_nodes->insert(node_id);
}

bool RUVE_REMUX::is_a_demuxed_node(CDB_ATOM_NODE* node) {
    if (!m_demuxed_nodes) {
        RUVE_INTERNAL_ERROR("m_demuxed_nodes");
        return false;
    }
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    return m_demuxed_nodes->count(node->get_id()) != 0;
}
