// Helpers shared by the benchmarks.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <string>

// The path of a benchmark netlist in PHYSOPT_BENCH_DIR (the environment
// variable, else the folder the build names); empty when it is absent.
inline std::string bench_path(const std::string& name) {
    const char* env = std::getenv("PHYSOPT_BENCH_DIR");
    const std::string path = std::string(env && *env ? env : PHYSOPT_BENCH_DIR) + "/" + name;
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? path : std::string();
}
