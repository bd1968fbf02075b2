// Command-line arguments of the test driver programs in tests/host.
#pragma once

#include <cstdlib>

namespace driver_args {

// A decimal integer from low to high, the whole argument.
inline bool parse_number(const char* text, int low, int high, int* value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < low || v > high) return false;
    *value = static_cast<int>(v);
    return true;
}

}  // namespace driver_args
