#include "db/ruve/ruve_log_dzl.h"

#include "db/ruve/ruve_global.h"

RUVE_LOG_DZL::RUVE_LOG_DZL(RUVE_API* api) : RUVE_LOG(api) {
    open_part_file();
    RUVE_DEBUG.msg(100, "Constructed %s", "RUVE_LOG_DZL");
}

RUVE_LOG_DZL::RUVE_LOG_DZL(RUVE_LOG_DZL& other, RUVE_API* api) : RUVE_LOG(other, api) { open_part_file(); }

RUVE_LOG_DZL::~RUVE_LOG_DZL() { RUVE_DEBUG.msg(100, "Destroyed %s", "RUVE_LOG_DZL"); }
