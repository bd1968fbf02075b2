/*
 * Supplies the library's version text, which a build definition can override, and its supported
 * family codes.
 */
#include "db/ruve/ruve_version.h"

#ifndef PHYSOPT_VERSION
#define PHYSOPT_VERSION "0.0.0"
#endif

const char* ruve_version() { return PHYSOPT_VERSION; }

const std::vector<int>& ruve_supported_families() {
    static const std::vector<int> families = {6, 12, 13, 27, 38, 39, 43, 45, 46, 51};
    return families;
}
