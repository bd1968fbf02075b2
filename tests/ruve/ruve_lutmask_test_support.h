// Helpers of the LUT-mask tests (rewiring chart, remuxing, input
// reordering): mask conversions and one placed engine per family.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "tests/ruve/ruve_algorithm_test_support.h"

namespace ruve_lutmask_test {

// The mask with entry i moved to 63 - i (natural <-> mirrored order).
inline uint64_t mirror(uint64_t mask) {
    uint64_t out = 0;
    for (int v = 0; v < 64; ++v)
        if ((mask >> v) & 1u) out |= uint64_t(1) << (63 - v);
    return out;
}

// A function of inputs 0-3 (16 bits, natural order) over six inputs.
inline uint64_t widen(uint64_t pattern16) { return pattern16 * 0x0001000100010001ull; }

// A placed engine of the family, kept for the whole process: tests read its
// family code, net utility and delays.
inline RUVE_API* api_of_family(int family) {
    static std::map<int, std::unique_ptr<ruve_algorithm_test::PLACED>>* engines =
        new std::map<int, std::unique_ptr<ruve_algorithm_test::PLACED>>();
    std::unique_ptr<ruve_algorithm_test::PLACED>& placed = (*engines)[family];
    if (!placed) placed.reset(new ruve_algorithm_test::PLACED(family));
    return placed->api;
}

}  // namespace ruve_lutmask_test
