// Logic-to-RAM mapping: the process-wide switch of its extra debug lines.
#include "db/ruve/ruve_ram_map.h"

#include "suite/cfg/cfg.h"

bool RUVE_RAM_MAP_DEBUG = cfg_is_on("fsyn_ram_map_debug", false);

int RUVE_RAM_MAP::m_static_cluster_count = 0;
