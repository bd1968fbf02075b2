// Helpers of the algorithm-driver tests: a small family-12 netlist placed by
// the stand-in placer with its engine, the late flow running and xICP off,
// and queries of the environment's netlist states and of the posted messages.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_algorithm_base.h"
#include "db/ruve/ruve_save_restore_mgr.h"
#include "host/ruve_host_place.h"
#include "suite/blif/blif_import.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "tests/ruve/ruve_timing_test_support.h"

namespace ruve_algorithm_test {

// Two LUT levels, a register, two outputs.
inline const char* small_blif() {
    return ".model small\n"
           ".inputs a b c d clk\n"
           ".outputs y z\n"
           ".names a b n1\n11 1\n"
           ".names n1 c n2\n10 1\n"
           ".latch n2 q re clk 0\n"
           ".names q d y\n01 1\n"
           ".names n1 q z\n1- 1\n"
           ".end\n";
}

// Extends the expert's test access to the flat-flow flag.
struct EXPERT_ACCESS : RUVE_EXPERT {
    static void set_flat(RUVE_EXPERT* expert, bool on) { expert->*(&EXPERT_ACCESS::m_flat_flow) = on; }
};

// The small netlist of `family`, placed and handed to a fresh engine, with
// only the flows given running (default: the late flow) and xICP off.
struct PLACED {
    // `blif_file` (plain or .gz) instead of the small netlist when given.
    // With write_log (families 6 and 27), the compile writes a change log
    // (the partner family in the migration chain, the read-log setting "OFF").
    // The engine works for `compile_state` when given (the compile's own
    // otherwise).  The grid is the smallest that holds the netlist, or
    // grid_size x grid_size when given.
    explicit PLACED(int family = 12, const std::string& blif_file = std::string(), bool write_log = false,
                    RUVE_COMPILE_STATE* compile_state = nullptr, int grid_size = 0)
        : PLACED(family, import(family, blif_file), write_log, compile_state, grid_size) {}
    // A netlist of `family` imported by the caller (null: a failure was added).
    PLACED(int family, std::unique_ptr<CDB_ATOM_NETLIST> netlist, bool write_log,
           RUVE_COMPILE_STATE* compile_state = nullptr, int grid_size = 0) {
        if (!netlist) return;
        RUVE_HOST_PLACER placer(family, netlist.get());
        std::string error;
        const int grid = placer.pack(nullptr, &error) ? placer.size_grid(grid_size, &error) : 0;
        if (grid == 0) {
            ADD_FAILURE() << error;
            return;
        }
        compile.reset(new RUVE_HOST_COMPILE(family, netlist.release(), grid));
        if (write_log) {
            DMGR_UTILITY::get_current_device()->set_migration_partner_family(family == 27 ? 6 : 27);
            compile->get_action_point_instance()->set_string_option(ACF_READ_LOG_FILE, "OFF");
        }
        compile->share_compile_state(compile_state);
        env = compile->create_env();
        api = ruve_test::api_of(env);
        expert = api ? api->get_fsyn_expert() : nullptr;
        if (!expert) {
            ADD_FAILURE() << "no engine";
            return;
        }
        if (!placer.place(&error) || !placer.hand_over(env, &error)) {
            ADD_FAILURE() << error;
            return;
        }
        ruve_timing_test::EXPERT_FLAGS::set_xicp(expert, false);
        ruve_timing_test::EXPERT_FLAGS::set_running(expert, LATE_FSYN_FLOW, true);
        // The first LUT in netlist order is the one the scripted tests write.
        for (CDB_ATOM_NODE* node : *compile->get_netlist())
            if (node->is_lcell_comb() || node->is_ksm_lcell()) {
                lut_name = node->get_instance_name() ? node->get_instance_name()->get_hpath_to_root() : "";
                break;
            }
        // Timing as the host analysed it after placement.
        api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(false, false, 1.0f, false,
                                                                                      false, false);
        env->m_icp_calls.clear();
    }
    bool ok() const { return expert != nullptr && !lut_name.empty(); }
    // `blif_file`, or the small netlist; null (a failure added) on an error.
    static std::unique_ptr<CDB_ATOM_NETLIST> import(int family, const std::string& blif_file) {
        // The built-in netlist is imported from memory: tests run as parallel
        // processes in one directory, so a shared scratch file would race.
        BLIF_ERROR blif_error;
        std::unique_ptr<CDB_ATOM_NETLIST> netlist;
        if (blif_file.empty()) {
            std::unique_ptr<BLIF_DESIGN> design =
                blif_read_text(small_blif(), "small.blif", BLIF_READ_OPTIONS(), &blif_error);
            if (design) netlist = blif_import_design(*design, family, &blif_error);
        } else {
            netlist = blif_import_file(blif_file, family, &blif_error);
        }
        if (!netlist) ADD_FAILURE() << blif_error.to_string();
        return netlist;
    }
    void flow(e_fsyn_flow f, bool on) { ruve_timing_test::EXPERT_FLAGS::set_running(expert, f, on); }

    // The scripted LUT, looked up by name each time (a restore replaces atoms).
    CDB_ATOM_NODE* lut() const {
        for (CDB_ATOM_NODE* node : *compile->get_netlist())
            if (node->get_instance_name() && node->get_instance_name()->get_hpath_to_root() == lut_name) return node;
        return nullptr;
    }
    uint64_t lut_mask() const {
        CDB_ATOM_NODE* node = lut();
        return node ? node->get_lutmask(0).get_value() : ~uint64_t(0);
    }

    // Netlist states of the environment still held (m_id >= 0).
    int live_states() const {
        int live = 0;
        for (RUVE_SAVE_RESTORE_SNAPSHOT* s : env->get_snapshot_manager()->m_snapshots_stack)
            if (s && s->m_id >= 0) ++live;
        return live;
    }

    std::unique_ptr<RUVE_HOST_COMPILE> compile;
    RUVE_HOST_ENV* env = nullptr;
    RUVE_API* api = nullptr;
    RUVE_EXPERT* expert = nullptr;
    std::string lut_name;
};

// Sets the default clock period to the placed netlist's worst data-path
// delay (worst slack 0) and has the host analyse it again; the analyser's
// process-wide settings go back to the start state when this ends (declare
// it before the netlist it times).
struct CLOCK_AT_WORST_PATH {
    void set(RUVE_API* api) {
        TDC_CLOCK_REQUIREMENTS& clocks = tdc_get_accessories()->get_clock_requirements();
        clocks.set_default_period(clocks.get_default_period() - api->get_fsyn_timing()->get_figure_of_merit(true));
        api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(false, false, 1.0f, false, false,
                                                                                      false);
    }
    ~CLOCK_AT_WORST_PATH() { tdc_get_accessories()->reset(); }
};

// Files of netlist states left in the working directory.
inline int state_files_in_cwd() {
    int files = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(".", error))
        if (entry.path().filename().string().rfind("ruve_atom_save_restore_", 0) == 0) ++files;
    return files;
}

// The posted messages with the id, in order.
inline std::vector<MSG_RECORD> messages_with_id(const MSG_CAPTURE& capture, const std::string& id) {
    std::vector<MSG_RECORD> out;
    for (const MSG_RECORD& r : capture.messages())
        if (r.id == id) out.push_back(r);
    return out;
}

// The integer arguments of a message (text arguments as -1).
inline std::vector<long long> int_args(const MSG_RECORD& r) {
    std::vector<long long> out;
    for (const MSG_ARG& a : r.args) out.push_back(a.is_int ? a.int_value : -1);
    return out;
}

// Trace lines containing `part`.
inline int count_lines_containing(const ruve_test::TRACE_CAPTURE& trace, const std::string& part) {
    int n = 0;
    for (const std::string& line : trace.lines())
        if (line.find(part) != std::string::npos) ++n;
    return n;
}

}  // namespace ruve_algorithm_test
