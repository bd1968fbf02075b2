#include "db/ruve/ruve_remux.h"

std::set<int>* RUVE_REMUX::m_demuxed_nodes = nullptr;
