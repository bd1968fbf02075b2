#include "db/ruve/ruve_remux.h"

#include "db/ruve/ruve_global.h"

std::set<int>* RUVE_REMUX::m_demuxed_nodes = nullptr;

void RUVE_REMUX::clear_demuxed_nodes() {
    if (!m_demuxed_nodes) {
        RUVE_INTERNAL_ERROR("m_demuxed_nodes");
        return;
    }
    RUVE_DEBUG.msg(2, "REMUX: clearing map");
    m_demuxed_nodes->clear();
}
