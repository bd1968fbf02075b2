// Helpers of the tests on the benchmark netlists: which netlists this build
// reads, and their import.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "tests/test_support.h"

namespace ruve_timing_test {

// Whether the benchmark netlist `file` is read in this build: the sanitizer
// build reads frisc only.
inline bool bench_selected(const char* file) {
#ifdef PHYSOPT_TEST_SANITIZED
    return std::string(file) == "mcnc_frisc_k4.blif.gz";
#else
    (void)file;
    return true;
#endif
}

// The benchmark netlist `file` imported for `family`; null when the file is
// absent (the test skips it) or the import fails (a test failure).
inline std::unique_ptr<CDB_ATOM_NETLIST> load_bench(const char* file, int family) {
    const std::string path = physopt_test::bench_file(file);
    if (path.empty()) return nullptr;
    BLIF_ERROR error;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = blif_import_file(path, family, &error);
    if (!netlist) ADD_FAILURE() << file << ": " << error.to_string();
    return netlist;
}

}  // namespace ruve_timing_test
