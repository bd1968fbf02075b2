// The cluster flow of logic-to-RAM mapping (see ruve_ram_map_flow.h).
#include "db/ruve/ruve_ram_map_flow.h"
