// Helpers shared by the benchmarks.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_timing.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_env.h"
#include "host/ruve_host_place.h"
#include "host/ruve_host_reset.h"
#include "suite/cfg/cfg.h"
#include "suite/blif/blif.h"
#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/hdb/hdb.h"
#include "suite/tdb/tdb.h"
#include "tests/scoped_temp_cwd.h"

// The instance names of one benchmark case: a name manager of its own, made
// current while the case lives.  A host compiles one design per process; a
// benchmark binary runs many cases in one, and without this every case after
// the first would carry the names of all earlier ones (each netlist state
// saved and restored walks all names of the manager).  Declare it before the
// netlist and the compile, so it outlives every atom naming one of its names.
class BENCH_CASE_NAMES {
public:
    BENCH_CASE_NAMES() { hdb_set_current_name_mgr(&m_names); }
    ~BENCH_CASE_NAMES() { hdb_set_current_name_mgr(nullptr); }
    BENCH_CASE_NAMES(const BENCH_CASE_NAMES&) = delete;
    BENCH_CASE_NAMES& operator=(const BENCH_CASE_NAMES&) = delete;

private:
    HDB_NAME_MGR m_names;
};

// The path of a benchmark netlist in PHYSOPT_BENCH_DIR (the environment
// variable, else the folder the build names); empty when it is absent.
inline std::string bench_path(const std::string& name) {
    const char* env = std::getenv("PHYSOPT_BENCH_DIR");
    const std::string path = std::string(env && *env ? env : PHYSOPT_BENCH_DIR) + "/" + name;
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? path : std::string();
}

// The benchmark netlist `file` imported for `family`; null after marking the
// benchmark skipped when the file is absent or does not import.
inline std::unique_ptr<CDB_ATOM_NETLIST> bench_import(benchmark::State& state, const std::string& file, int family) {
    const std::string path = bench_path(file);
    if (path.empty()) {
        state.SkipWithError((file + " not found (set PHYSOPT_BENCH_DIR)").c_str());
        return nullptr;
    }
    BLIF_ERROR error;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = blif_import_file(path, family, &error);
    if (!netlist) state.SkipWithError(error.to_string().c_str());
    return netlist;
}

// The BLIF text of `copies` copies of the model, every net but the latch
// clocks prefixed "c<k>_".
inline std::string bench_replicated_text(const BLIF_MODEL& model, int copies) {
    std::set<int> clocks;
    for (const BLIF_LATCH& latch : model.latches)
        if (latch.control >= 0) clocks.insert(latch.control);
    auto net = [&model, &clocks](int index, int copy) {
        const std::string& name = model.nets[static_cast<size_t>(index)].name;
        return clocks.count(index) ? name : "c" + std::to_string(copy) + "_" + name;
    };
    std::ostringstream out;
    out << ".model " << model.name << "_x" << copies << "\n.inputs";
    for (int clock : clocks) out << " " << model.nets[static_cast<size_t>(clock)].name;
    for (int copy = 0; copy < copies; ++copy)
        for (int input : model.inputs)
            if (!clocks.count(input)) out << " " << net(input, copy);
    out << "\n.outputs";
    for (int copy = 0; copy < copies; ++copy)
        for (int output : model.outputs) out << " " << net(output, copy);
    out << "\n";
    for (int copy = 0; copy < copies; ++copy) {
        for (const BLIF_NAMES& names : model.names) {
            out << ".names";
            for (int input : names.inputs) out << " " << net(input, copy);
            out << " " << net(names.output, copy) << "\n";
            for (const BLIF_CUBE& cube : names.cubes) {
                for (size_t k = 0; k < names.inputs.size(); ++k)
                    out << (((cube.care >> k) & 1u) == 0 ? '-' : (((cube.value >> k) & 1u) != 0 ? '1' : '0'));
                out << (names.inputs.empty() ? "" : " ") << (names.onset ? "1" : "0") << "\n";
            }
        }
        for (const BLIF_LATCH& latch : model.latches) {
            out << ".latch " << net(latch.input, copy) << " " << net(latch.output, copy);
            if (latch.control >= 0) out << " re " << model.nets[static_cast<size_t>(latch.control)].name;
            out << " " << latch.init << "\n";
        }
    }
    out << ".end\n";
    return out.str();
}

// frisc, or frisc x `copies`, imported for `family`; null after skipping.
inline std::unique_ptr<CDB_ATOM_NETLIST> bench_import_frisc(benchmark::State& state, int copies, int family) {
    const std::string path = bench_path("mcnc_frisc_k4.blif.gz");
    if (path.empty()) {
        state.SkipWithError("mcnc_frisc_k4.blif.gz not found (set PHYSOPT_BENCH_DIR)");
        return nullptr;
    }
    BLIF_ERROR error;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist;
    if (copies == 1) {
        netlist = blif_import_file(path, family, &error);
    } else {
        std::unique_ptr<BLIF_DESIGN> design = blif_read_file(path, BLIF_READ_OPTIONS(), &error);
        std::unique_ptr<BLIF_DESIGN> copied =
            design ? blif_read_text(bench_replicated_text(design->models.front(), copies), "frisc_x.blif",
                                    BLIF_READ_OPTIONS(), &error)
                   : nullptr;
        if (copied) netlist = blif_import_design(*copied, family, &error);
    }
    if (!netlist) state.SkipWithError(error.to_string().c_str());
    return netlist;
}

// The API of the engine that a new environment of the compile builds; null
// after marking the benchmark skipped when the family has no engine.
inline RUVE_API* bench_engine_api(benchmark::State& state, RUVE_HOST_COMPILE& compile) {
    RUVE_HOST_ENV* env = compile.create_env();
    RUVE_EXPERT* expert = env ? dynamic_cast<RUVE_EXPERT*>(env->get_fsyn_expert()) : nullptr;
    RUVE_API* api = expert ? expert->get_fsyn_api() : nullptr;
    if (!api) state.SkipWithError("no engine for this family");
    return api;
}

// The temporary working directory of a benchmark that makes netlist states
// or a change log (they are written to the working directory): removed with
// its contents when the benchmark ends.
class BENCH_TEMP_CWD : public physopt_test::SCOPED_TEMP_CWD {
public:
    BENCH_TEMP_CWD() : SCOPED_TEMP_CWD(true) {}
};

// A benchmark netlist packed and placed by the stand-in placer on the
// smallest grid that fits, with its engine built (experimental incremental
// placement off: the host analyses timing) and the host's analysis after
// placement.  Settings the engine must see at construction are overridden by
// the caller around the call.
struct BENCH_PLACED_DESIGN {
    std::unique_ptr<RUVE_HOST_COMPILE> compile;
    RUVE_API* api = nullptr;
};

// False after marking the benchmark skipped.  `prepare` (when given) edits
// the imported netlist before it is placed.
inline bool bench_place_netlist(benchmark::State& state, std::unique_ptr<CDB_ATOM_NETLIST> netlist, int family,
                                BENCH_PLACED_DESIGN* design);
inline bool bench_place_design(benchmark::State& state, const std::string& file, int family,
                               BENCH_PLACED_DESIGN* design,
                               const std::function<void(CDB_ATOM_NETLIST*)>& prepare = nullptr) {
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = bench_import(state, file, family);
    if (!netlist) return false;
    if (prepare) prepare(netlist.get());
    return bench_place_netlist(state, std::move(netlist), family, design);
}

// The same for a netlist the caller imported (null: already skipped).
inline bool bench_place_netlist(benchmark::State& state, std::unique_ptr<CDB_ATOM_NETLIST> netlist, int family,
                                BENCH_PLACED_DESIGN* design) {
    if (!netlist) return false;
    RUVE_HOST_PLACER placer(family, netlist.get());
    std::string error;
    const int grid = placer.pack(nullptr, &error) ? placer.size_grid(0, &error) : 0;
    if (grid == 0) {
        state.SkipWithError(error.c_str());
        return false;
    }
    design->compile.reset(new RUVE_HOST_COMPILE(family, netlist.release(), grid));
    {
        CFG_SCOPED_OVERRIDE no_xicp("fsyn_disable_experimental_icp", "on");
        design->api = bench_engine_api(state, *design->compile);
    }
    if (!design->api) return false;
    if (!placer.place(&error) || !placer.hand_over(design->compile->get_env(), &error)) {
        state.SkipWithError(error.c_str());
        return false;
    }
    design->api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(false, false, 1.0f, false,
                                                                                         false, false);
    return true;
}

// vga_lcd_k6 in family 6 with an asynchronous reset pin "rst_n" added to
// every register, placed as above.
inline bool bench_place_vga_lcd_with_reset(benchmark::State& state, BENCH_PLACED_DESIGN* design) {
    return bench_place_design(state, "vga_lcd_k6.blif.gz", 6, design, [](CDB_ATOM_NETLIST* netlist) {
        std::string error;
        ruve_host_add_async_reset(netlist, 6, "rst_n", &error);
    });
}

// bench_place_design with the late flow running and the clock period at the
// design's worst data-path delay (the analysis redone), so that the critical
// connections are those of the worst paths.
inline bool bench_set_period_at_worst_path(BENCH_PLACED_DESIGN* design, e_fsyn_flow flow = LATE_FSYN_FLOW);
inline bool bench_place_design_at_worst_path(benchmark::State& state, const std::string& file, int family,
                                             BENCH_PLACED_DESIGN* design) {
    return bench_place_design(state, file, family, design) && bench_set_period_at_worst_path(design);
}

// The same for a netlist the caller imported (null: already skipped).
inline bool bench_place_netlist_at_worst_path(benchmark::State& state, std::unique_ptr<CDB_ATOM_NETLIST> netlist,
                                              int family, BENCH_PLACED_DESIGN* design) {
    return bench_place_netlist(state, std::move(netlist), family, design) && bench_set_period_at_worst_path(design);
}

// Starts `flow` on a placed design and sets the clock period to its worst
// data-path delay as that flow's analysis sees it (the post-clustering flow
// times clusters, not placed wires: its worst path is far shorter), the
// analysis redone.
inline bool bench_set_period_at_worst_path(BENCH_PLACED_DESIGN* design, e_fsyn_flow flow) {
    design->api->get_fsyn_expert()->set_fsyn_running(flow, true);
    design->api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(false, false, 1.0f, false,
                                                                                         false, false);
    RUVE_TIMING* timing = design->api->get_fsyn_timing();
    TDC_CLOCK_REQUIREMENTS& clocks = tdc_get_accessories()->get_clock_requirements();
    clocks.set_default_period(clocks.get_default_period() - timing->get_figure_of_merit(true));
    design->api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(false, false, 1.0f, false,
                                                                                         false, false);
    return true;
}
