#include "db/ruve/ruve_timing_ite.h"

#include "db/ruve/ruve_global.h"

RUVE_TIMING_ITE::RUVE_TIMING_ITE(RUVE_API* api) : m_fsyn_api(api) {
    if (!api) RUVE_INTERNAL_ERROR("m_fsyn_api");
}

void RUVE_TIMING_ITE::track_copy_oterm_timing_assignment(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to) {
    m_tracked_copies.emplace_back(from, to);
}
