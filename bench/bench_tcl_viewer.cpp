// The Tcl package's viewer-file path on a placed project: loading the
// post-fit database, one timing analysis and writing the viewer file with
// placement and timing.  The project is the folder named by
// PHYSOPT_TCL_BENCH_PROJECT, by default vga_lcd_project in the working
// directory, made with
//   physopt_run --family 6 --blif ../shared/bench/vga_lcd_k6.blif.gz --place --project vga_lcd_project
// The case is skipped with a message when the project is missing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "db/ruve/ruve_tcl_utility.h"
#include "suite/cdb/cdb.h"
#include "suite/cmp/cmp.h"
#include "suite/dev/dev.h"
#include "suite/pjc/pjc.h"
#include "tests/scoped_temp_cwd.h"

namespace {

void BM_tcl_viewer_file(benchmark::State& state) {
    const char* env = std::getenv("PHYSOPT_TCL_BENCH_PROJECT");
    std::string error;
    // Absolute: the viewer files are written in a temporary folder.
    const std::string dir = std::filesystem::absolute(env ? env : "vga_lcd_project").string();
    MEM_MRC_HANDLE_TO<PJC_PROJECT> project = PJC_PROJECT::open(dir, &error);
    if (!project) {
        state.SkipWithError(("no project (see the file's comment): " + error).c_str());
        return;
    }
    PJC_PROJECT::set_current_project(project);
    physopt_test::SCOPED_TEMP_CWD cwd(true);
    long atoms = 0;
    for (auto _ : state) {
        CMP_FACADE* raw = nullptr;
        RUVE_TCL_UTILITY::create_facade(&raw);
        std::unique_ptr<CMP_FACADE> facade(raw);
        CDB_CHIP_DB_ENTRY* entry = nullptr;
        if (RUVE_TCL_UTILITY::load_db_and_initialize_facade(facade.get(), &entry, false) != 0 ||
            RUVE_TCL_UTILITY::create_device(entry) != 0) {
            state.SkipWithError("the project's post-fit database does not load");
            break;
        }
        RUVE_TCL_ZV_TIMING_INFO timing;
        RUVE_TCL_ZV_PLACEMENT_INFO placement;
        timing.perform_timing_analysis(facade.get(), entry->get_atom_netlist(), false);
        placement.init(DMGR_UTILITY::get_current_device());
        CSU_ZORVATH<CSU_ATOM_NETLIST_TYPES> writer;
        writer.attach_location_info(&placement);
        writer.attach_timing_info(&timing);
        if (!writer.dump_netlist("bench", entry->get_atom_netlist(), entry->get_base_family_enum())) {
            state.SkipWithError(writer.get_last_error().c_str());
            break;
        }
        atoms = 0;
        for (auto* atom : *entry->get_atom_netlist()) atoms += atom ? 1 : 0;
    }
    state.counters["atoms"] = static_cast<double>(atoms);
    PJC_PROJECT::set_current_project(MEM_MRC_HANDLE_TO<PJC_PROJECT>());
}
BENCHMARK(BM_tcl_viewer_file)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
