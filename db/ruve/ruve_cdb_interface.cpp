#include "db/ruve/ruve_cdb_interface.h"

#include "db/ruve/ruve_global.h"

RUVE_CDB_INTERFACE::RUVE_CDB_INTERFACE(bool logging, RUVE_LOG* log)
    : m_logging(logging && log != nullptr), m_log(logging ? log : nullptr) {
    RUVE_DEBUG.msg(100, "Constructed %s", "RUVE_CDB_INTERFACE");
}

RUVE_CDB_INTERFACE::~RUVE_CDB_INTERFACE() { RUVE_DEBUG.msg(100, "Destroyed %s", "RUVE_CDB_INTERFACE"); }
