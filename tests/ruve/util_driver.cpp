// Test-harness driver program: imports a BLIF design for a family, breaks
// 200 LUTs with the harness (BREAK=200) and replaces the first LUT whose
// combinational output alone has fanout, protected for the don't-touch
// violation, by a copy.  It leaves in the working directory the final
// netlist "edited.cdb" and the engine's trace "trace.txt", and prints one
// line of figures.  Two runs in separate processes must leave the same bytes
// (tests/ruve/run_util_driver.sh).
//
//   util_driver DESIGN FAMILY
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "suite/cdbio/cdbio.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_util_test_support.h"

int main(int argc, char** argv) {
    char* end = nullptr;
    const long family = argc == 3 ? std::strtol(argv[2], &end, 10) : -1;
    if (argc != 3 || !*argv[2] || *end || family < 0 || family > 1000) {
        std::fprintf(stderr, "usage: util_driver DESIGN FAMILY\n");
        return 2;
    }
    MSG_CAPTURE capture;
    int status = 0;
    {
        ruve_util_test::UTIL_COMPILE f(int(family), std::string(), argv[1]);
        if (!f.ok()) {
            std::fprintf(stderr, "util_driver: %s: cannot be imported for family %ld\n", argv[1], family);
            return 1;
        }
        CDB_ATOM_NODE* protected_lut = ruve_util_test::first_lut_with_comb_fanout_only(f.api);
        if (protected_lut) f.env->protect_oterm(protected_lut->get_output_term_by_type(DB_COMB_OUT), 34);
        int swapped = 0;
        std::vector<std::string> lines;
        {
            ruve_test::TRACE_CAPTURE trace;
            {
                ruve_util_test::UTIL_RUN run(f.api, "BREAK=200:BREAK_DONT_TOUCH=1");
                swapped = run.util->break_circuit();
                run.util->recreate_dont_touch_node();
            }
            lines = trace.lines();
        }
        std::ofstream out("trace.txt");
        for (const std::string& line : lines) out << line << '\n';
        out.close();
        std::string error;
        if (!out || !cdb_save_netlist(*f.netlist(), "edited.cdb", &error)) {
            std::fprintf(stderr, "util_driver: %s\n", error.empty() ? "trace.txt not written" : error.c_str());
            return 1;
        }
        std::printf("swapped %d, atoms %zu, trace lines %zu\n", swapped, f.netlist()->size(), lines.size());
    }
    for (const MSG_INTERNAL_ERROR_RECORD& r : capture.internal_errors()) {
        std::fprintf(stderr, "util_driver: internal error: %s\n", r.condition.c_str());
        status = 1;
    }
    return status;
}
