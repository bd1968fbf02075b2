#include "db/ruve/ruve_zorvath.h"

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_global.h"

RUVE_ZORVATH::RUVE_ZORVATH(RUVE_API* api)
    : m_enabled(api ? api->fsyn_use_zorvath() : false),
      m_fsyn_api(api),
      m_fsyn_timing(api ? api->m_fsyn_timing : nullptr),
      m_net_util(api ? api->m_fsyn_net_util : nullptr),
      m_cdb_interface(api ? api->m_fsyn_cdb_interface : nullptr) {
    if (!m_fsyn_api) RUVE_INTERNAL_ERROR("m_fsyn_api");
    if (!m_net_util) RUVE_INTERNAL_ERROR("m_net_util");
    if (!m_cdb_interface) RUVE_INTERNAL_ERROR("m_cdb_interface");
    if (!m_fsyn_timing) RUVE_INTERNAL_ERROR("m_fsyn_timing");
}

void RUVE_ZORVATH::init() {
    if (!m_enabled) return;
    RUVE_DEBUG.msg(1, "RUVE_ZORVATH: the viewer is not available on this platform.");
}

void RUVE_ZORVATH::free() {}

void RUVE_ZORVATH::pause(const char* label) { m_pause_labels.push_back(label ? label : ""); }

void RUVE_ZORVATH::consider_atom(int atom_id) {
    if (m_enabled) ++m_considered_count[atom_id];
}

void RUVE_ZORVATH::modify_atom(int atom_id) {
    if (m_enabled) ++m_modified_count[atom_id];
}

int RUVE_ZORVATH::get_considered_count(int atom_id) const {
    auto it = m_considered_count.find(atom_id);
    return it == m_considered_count.end() ? 0 : it->second;
}

int RUVE_ZORVATH::get_modified_count(int atom_id) const {
    auto it = m_modified_count.find(atom_id);
    return it == m_modified_count.end() ? 0 : it->second;
}
