// Algorithm driver program: imports a BLIF design for a family, places it
// with the host's placer and runs the LUT-copying test algorithm through the
// driver's work() ("NP=2:NI=4:HCI=2", late flow, the sweeper on; families 6
// and 27 write a change log, the partner family in the migration chain).  It
// leaves in the working directory the final netlist "edited.cdb" and, in
// "parts/", every change-log part file as it stood after the run, and prints
// one line of figures.  Two runs in separate processes must leave the same
// bytes (tests/ruve/run_algorithm_edit_driver.sh).
//
//   algorithm_edit_driver DESIGN FAMILY
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "suite/cdbio/cdbio.h"
#include "suite/cfg/cfg.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_algorithm_test_support.h"
#include "tests/ruve/ruve_edit_algorithm_support.h"

namespace {

bool parse_family(const char* text, int* family) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < 0 || v > 1000) return false;
    *family = static_cast<int>(v);
    return true;
}

// Copies every "*.kas" file of db/ into parts/ (name order); false with a
// message on failure.
bool copy_part_files(int* copied) {
    namespace fs = std::filesystem;
    std::error_code error;
    std::vector<fs::path> parts;
    if (fs::is_directory("db", error))
        for (const auto& entry : fs::directory_iterator("db", error))
            if (entry.path().extension() == ".kas") parts.push_back(entry.path());
    std::sort(parts.begin(), parts.end());
    fs::create_directory("parts", error);
    for (const fs::path& part : parts) {
        fs::copy_file(part, fs::path("parts") / part.filename(), fs::copy_options::overwrite_existing, error);
        if (error) {
            std::fprintf(stderr, "algorithm_edit_driver: %s: %s\n", part.string().c_str(), error.message().c_str());
            return false;
        }
    }
    *copied = static_cast<int>(parts.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int family = 0;
    if (argc != 3 || !parse_family(argv[2], &family)) {
        std::fprintf(stderr, "usage: algorithm_edit_driver DESIGN FAMILY\n");
        return 2;
    }
    cfg_set_value("fsyn_disable_experimental_icp", "on");
    MSG_CAPTURE capture;
    int status = 0;
    {
        ruve_algorithm_test::PLACED f(family, argv[1], family == 6 || family == 27);
        if (!f.ok()) {
            std::fprintf(stderr, "algorithm_edit_driver: %s: cannot be placed for family %d\n", argv[1], family);
            return 1;
        }
        const size_t atoms = f.compile->get_netlist()->size();
        RUVE_ALGORITHM_PARAMETERS p;
        p.read_parameters_from_string("NP=2:NI=4:HCI=2");
        ruve_algorithm_test::EDIT algorithm(f.api, &p);
        const auto start = std::chrono::steady_clock::now();
        algorithm.work();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::string error;
        if (!cdb_save_netlist(*f.compile->get_netlist(), "edited.cdb", &error)) {
            std::fprintf(stderr, "algorithm_edit_driver: %s\n", error.c_str());
            return 1;
        }
        int parts = 0;
        if (!copy_part_files(&parts)) return 1;
        if (f.live_states() != 0 || ruve_algorithm_test::state_files_in_cwd() != 0) {
            std::fprintf(stderr, "algorithm_edit_driver: a netlist state is left\n");
            status = 1;
        }
        // Seconds go to stderr: the standard output is compared between runs.
        std::printf("atoms %zu, LUTs copied %d, sinks moved %d, atoms after %zu, part files %d\n", atoms,
                    algorithm.m_copied_luts, algorithm.m_moved_sinks, f.compile->get_netlist()->size(), parts);
        std::fprintf(stderr, "work seconds %.2f\n", seconds);
    }
    for (const MSG_INTERNAL_ERROR_RECORD& r : capture.internal_errors()) {
        std::fprintf(stderr, "algorithm_edit_driver: internal error: %s\n", r.condition.c_str());
        status = 1;
    }
    return status;
}
