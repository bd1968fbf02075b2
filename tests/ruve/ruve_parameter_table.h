// What the engine's key table says an algorithm reads when a key is not
// given, for the tests that compare it with what an algorithm built for a
// family holds.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_parameter_keys.h"

namespace ruve_test {

// The number the row (algorithm, key) gives `family`: its default, or the
// family's own of its "(F: V; ...)" list.
inline double table_default(const char* algorithm, const char* key, int family) {
    const RUVE_PARAMETER_KEY* row = ruve_find_parameter_key(algorithm, key);
    double value = 0.0;
    if (!row || !ruve_parameter_default(*row, family, &value))
        ADD_FAILURE() << algorithm << " " << key << ": no row with a number for a default";
    return value;
}

// The keys of the algorithm's own rows whose default is a number.
inline std::vector<std::string> keys_with_number_defaults(const char* algorithm) {
    std::vector<std::string> keys;
    double value = 0.0;
    for (const RUVE_PARAMETER_KEY& row : ruve_parameter_keys())
        if (!std::strcmp(row.algorithm, algorithm) && row.kind != RUVE_PARAMETER_TEXT &&
            ruve_parameter_default(row, -1, &value))
            keys.push_back(row.key);
    return keys;
}

}  // namespace ruve_test
