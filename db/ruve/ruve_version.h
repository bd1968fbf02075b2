// Version and family support of the engine library.
#pragma once

#include <vector>

// Version text of the physopt library ("major.minor.patch").
const char* ruve_version();
// Base family codes (DEV_FAMILY_ENUM values) that have their own expert; every
// other family runs the no-operation expert.
const std::vector<int>& ruve_supported_families();
