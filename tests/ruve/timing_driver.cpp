// Timing-layer driver: imports a BLIF design for a family, places it with the
// host's placer and runs the timing layer through one sequence -- a full
// refresh and analysis, the early delay model, four edits each followed by
// an incremental refresh and an analysis, a snapshot saved and restored, and
// the back-annotation chain of the late flow (delays from the placement,
// adjustment factors, the re-annotated analysis; for families with a
// distance model) -- with the engine's trace
// at full detail and every analysed timing netlist dumped.  It leaves in the
// working directory the trace "fsyn_debug_dump.txt", the dumps
// "ruve_tdb_dump_<n>" and "ruve_tdb_final", and prints one line per step.
// Two runs in separate processes must leave the same bytes
// (tests/ruve/run_timing_driver.sh).
//
//   timing_driver DESIGN FAMILY
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_timing.h"
#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"
#include "tests/ruve/ruve_timing_test_support.h"

namespace {

using ruve_timing_test::ENGINE;

bool parse_family(const char* text, int* family) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < 0 || v > 1000) return false;
    *family = static_cast<int>(v);
    return true;
}

void report(ENGINE& e, const char* step) {
    std::printf("%s: fom %d\n", step, e.timing->get_figure_of_merit(false));
}

void refresh_and_analyse(ENGINE& e, const char* step) {
    if (!e.timing->refresh_tdb_netlist(true, true)) std::printf("%s: refresh refused\n", step);
    e.timing->perform_timing_analysis();
    report(e, step);
}

}  // namespace

int main(int argc, char** argv) {
    int family = 0;
    if (argc != 3 || !parse_family(argv[2], &family)) {
        std::fprintf(stderr, "usage: timing_driver DESIGN FAMILY\n");
        return 2;
    }
    BLIF_ERROR error;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = blif_import_file(argv[1], family, &error);
    if (!netlist) {
        std::fprintf(stderr, "timing_driver: %s\n", error.to_string().c_str());
        return 1;
    }
    cfg_set_value("fsyn_debug_msg_full", "on");
    cfg_set_value("fsyn_enable_tdb_netlist_dump", "on");
    cfg_set_value("fsyn_print_slack_ratio_histogram", "on");
    tdc_get_accessories()->set_delay_model(TDC_DELAY_MODEL::for_family(family));
    MSG_CAPTURE capture;

    ruve_timing_test::PLACED_ENGINE placed;
    std::string place_error;
    if (!placed.place(family, std::move(netlist), &place_error)) {
        std::fprintf(stderr, "timing_driver: %s\n", place_error.c_str());
        return 1;
    }
    ENGINE& e = *placed.engine;
    CDB_ATOM_NETLIST* nl = placed.compile->get_netlist();
    if (!e.timing->refresh_tdb_netlist(false, true)) {
        std::fprintf(stderr, "timing_driver: the first refresh was refused\n");
        return 1;
    }
    e.timing->perform_timing_analysis();
    e.timing->print_slack_ratio_histogram();
    report(e, "full");

    e.flow(FIT_EARLY_FSYN_FLOW, true);
    e.timing->do_complete_timing_analysis(false);
    e.flow(FIT_EARLY_FSYN_FLOW, false);
    report(e, "early");
    e.timing->set_next_refresh_must_be_full();
    refresh_and_analyse(e, "placed");

    std::vector<CDB_ATOM_NODE*> luts, registers;
    for (auto it = nl->begin_node_list(); it != nl->end_node_list(); ++it) {
        if ((*it)->is_lcell_comb() && (*it)->get_output_term_by_type(DB_COMB_OUT)) luts.push_back(*it);
        if ((*it)->is_ff() && (*it)->get_output_term_by_type(DB_REG_OUT)) registers.push_back(*it);
    }
    if (luts.size() < 10 || registers.size() < 2) {
        std::fprintf(stderr, "timing_driver: the design needs 10 LUTs and 2 registers\n");
        return 1;
    }
    CDB_ATOM_ITERM* critical = ruve_timing_test::most_critical_connection(e.timing, nl);
    if (critical) {
        ruve_timing_test::insert_buffer_lut(e.api, critical, family, "top|driver_buffer");
        refresh_and_analyse(e, "buffer");
    }
    for (CDB_ATOM_ITERM* iterm : luts[5]->get_input_terms())
        if (iterm && iterm->get_source() && iterm->get_source()->get_my_node() != luts[1]) {
            ruve_timing_test::reconnect(e.api, iterm, luts[1]->get_output_term_by_type(DB_COMB_OUT));
            refresh_and_analyse(e, "reconnect");
            break;
        }
    if (ruve_timing_test::duplicate_register(e.api, registers[1])) refresh_and_analyse(e, "duplicate");
    ruve_timing_test::delete_lut_after_moving_fanouts(e.api, luts[7], luts[2]->get_output_term_by_type(DB_COMB_OUT));
    refresh_and_analyse(e, "delete");

    e.timing->save_timing_snapshot();
    for (TDB_EDGE* edge : *e.timing->get_tdb_netlist()->get_vec_of_edges())
        if (edge && edge->is_for_tdc()) edge->set_ic_delay_all(edge->get_max_ic_delay() + 100);
    e.timing->perform_timing_analysis();
    report(e, "slower");
    e.timing->restore_timing_snapshot(0);
    report(e, "restored");
    e.timing->discard_all_timing_snapshots();

    e.flow(LATE_FSYN_FLOW, true);
    refresh_and_analyse(e, "late");
    if (e.api->get_pldm()) {
        e.timing->create_adjustment_factors_for_pelk_analysis();
        e.timing->virtual_icp_tan_by_pelk();
        report(e, "back-annotated");
    } else {
        std::printf("back-annotated: no distance model\n");
    }
    e.timing->dump_estimated_delay_from_tdb();
    e.timing->dump_tdb_netlist("ruve_tdb_final");
    e.timing->print_slack_ratio_histogram();
    RUVE_DEBUG.close_file();
    for (const MSG_INTERNAL_ERROR_RECORD& r : capture.internal_errors())
        std::fprintf(stderr, "timing_driver: internal error: %s\n", r.condition.c_str());
    return capture.internal_errors().empty() ? 0 : 1;
}
