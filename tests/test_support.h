// Helpers shared by the test programs.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace physopt_test {

// Folder of the shared benchmark netlists: $PHYSOPT_BENCH_DIR, else the
// folder beside the checkout.  Empty when neither exists.
inline std::string bench_dir() {
    const char* env = std::getenv("PHYSOPT_BENCH_DIR");
    std::string dir = env && *env ? env : PHYSOPT_BENCH_DIR;
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
    return dir;
}

// Full path of a benchmark file, or "" when it is absent.
inline std::string bench_file(const std::string& name) {
    std::string dir = bench_dir();
    if (dir.empty()) return "";
    std::string path = dir + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return "";
    return path;
}

// The bytes of a file ("" when it cannot be read).
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes `bytes` to a file, replacing it.
inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

}  // namespace physopt_test

// Skip the current test when a benchmark netlist is absent.
#define PHYSOPT_REQUIRE_BENCH_FILE(var, name)                                              \
    std::string var = physopt_test::bench_file(name);                                     \
    if (var.empty()) GTEST_SKIP() << "benchmark netlist " << (name) << " not found (set PHYSOPT_BENCH_DIR)"
