// physopt_run's jobs: the netlist read (or the embedded example), then the
// one job the options name (place, compile, edits, register edits, sweep,
// replay, or the summary with its timing, bounds and measures), chosen by
// run_netlist_job.
#include "host/ruve_host_job_options.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_opt_skew.h"
#include "db/ruve/ruve_pipeline.h"
#include "db/ruve/ruve_timing.h"
#include "db/ruve/ruve_timing_ite.h"
#include "db/ruve/ruve_version.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_flow_options.h"
#include "host/ruve_host_log_flow.h"
#include "host/ruve_host_measure.h"
#include "host/ruve_host_options.h"
#include "host/ruve_host_place.h"
#include "host/ruve_host_register_edits.h"
#include "host/ruve_host_replay.h"
#include "host/ruve_host_reset.h"
#include "host/ruve_host_sweep.h"
#include "suite/blif/blif.h"
#include "suite/blif/blif_import.h"
#include "suite/cdbio/cdbio.h"
#include "suite/fio/fio.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"

namespace physopt_run {

// The embedded example, run when the program is given no options: a state
// bit that goes round a loop of two registers, with all four LUT levels of
// the loop (each LUT mixes three inputs into the state) in front of the
// first register and none between the two.  Two 4-input LUTs in a row read
// seven signals, so no 6-input LUT can take the place of two levels: only
// moving a register into the chain shortens it, and the loop's two
// registers allow two levels per clock cycle (its retiming bound).
const char* const k_example_blif =
    ".model example_pipeline\n"
    ".inputs clk x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 x10 x11\n"
    ".outputs y\n"
    ".names y x0 x1 x2 n1\n"
    "1--- 1\n-11- 1\n---1 1\n"
    ".names n1 x3 x4 x5 n2\n"
    "11-- 1\n1-1- 1\n-1-1 1\n"
    ".names n2 x6 x7 x8 n3\n"
    "1--1 1\n-11- 1\n"
    ".names n3 x9 x10 x11 n4\n"
    "11-- 1\n1-1- 1\n-1-1 1\n"
    ".latch n4 s re clk 0\n"
    ".latch s y re clk 0\n"
    ".end\n";
const int k_example_family = 27;
// The example's clock period under the unit-delay preset (1000 ps a LUT
// level): its retiming bound of two levels.
const int k_example_period = 2000;

// The instance name of full path `path` that an atom or an output of the
// netlist carries; null when none does.
HDB_INSTANCE_NAME* instance_of(const CDB_ATOM_NETLIST& netlist, const std::string& path) {
    for (CDB_ATOM_NODE* node : netlist) {
        if (!node) continue;
        if (node->get_instance_name() && node->get_instance_name()->get_hpath_to_root() == path)
            return node->get_instance_name();
        for (CDB_ATOM_OTERM* o : node->get_output_terms())
            if (o && o->get_instance_name() && o->get_instance_name()->get_hpath_to_root() == path)
                return o->get_instance_name();
    }
    return nullptr;
}

// The pipeline registers the 705 assignments ask for in all, as the engine
// inserts them: the assignment's count for every register of the family's
// register type that carries the instance name.  "" when at most
// ruve_host_max_pipeline_registers(), else the reason.
std::string check_pipeline_registers(const CDB_ATOM_NETLIST& netlist,
                                     const std::vector<RUVE_HOST_COMPILE_JOB::ASSIGNMENT>& assignments) {
    long long registers = 0;
    for (const RUVE_HOST_COMPILE_JOB::ASSIGNMENT& a : assignments) {
        const long long count = a.acf == 705 ? RUVE_PIPELINE::requested_registers(a.value) : 0;
        const HDB_INSTANCE_NAME* name = count > 0 ? instance_of(netlist, a.path) : nullptr;
        if (!name) continue;
        long long carriers = 0;
        for (const CDB_ATOM_NODE* node : netlist)
            if (node && node->get_instance_name() == name &&
                RUVE_PIPELINE::extends_register_type(int(node->get_atom_type())))
                ++carriers;
        registers += count * carriers;
        if (registers > ruve_host_max_pipeline_registers())
            return "the 705 assignments ask for more than " + std::to_string(ruve_host_max_pipeline_registers()) +
                   " pipeline registers in all (" + std::to_string(carriers) + " registers carry '" + a.path +
                   "', each given " + a.value + "): at most " + std::to_string(ruve_host_max_pipeline_registers()) +
                   ", what one device holds";
    }
    return std::string();
}

// Netlist files of the compiler database, refused at the atom's line when
// they hold a netlist fault.  Every atom of a loaded netlist must be of a
// class the family uses: a family-neutral class (family code 0) or one of
// the class families the BLIF importer builds the family from.
std::unique_ptr<CDB_ATOM_NETLIST> load_netlist_file(const std::string& path, int family, std::string* error) {
    CDB_NETLIST_FILE_EXTRAS extras;
    extras.refuse_netlist_faults = true;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = cdb_load_netlist(path, error, &extras);
    if (!netlist) return nullptr;
    // The files saved with it beside it are its own, or the load says so.
    if (!ruve_host_check_companions(path, extras.companions, stdout, error)) return nullptr;
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
        const CDB_ATOM_NODE* node = *it;
        int f = node->get_family();
        if (!blif_import_family_uses_class_family(family, f)) {
            *error = path + ": atom " + std::to_string(node->get_id()) + " is a " + node->get_class_name() +
                     " of family " + std::to_string(f) + ", which family " + std::to_string(family) + " does not use";
            return nullptr;
        }
    }
    return netlist;
}

// The staged outputs of a job whose work ended with `status`: renamed over
// their targets when it succeeded, else left unwritten.
int commit_outputs(int status, CDB_OUTPUT_FILES* outputs) {
    std::string error;
    if (status != 0) return status;
    if (outputs->commit(&error)) return 0;
    std::fprintf(stderr, "physopt_run: %s\n", error.c_str());
    return 1;
}

void print_counts(const CDB_ATOM_NETLIST& netlist) { ruve_host_print_atom_counts(netlist, stdout, ""); }

// The engine's resource measures, one "name: value" line each.  The logic
// cell and register counts are those of the family's cell types, the same
// atoms as "luts:" and "registers:" above, except in family 51, whose one
// cell type (a logic cell with its register) both counts.
void print_measures(RUVE_HOST_ENV*, RUVE_API* api, FILE* out) {
    std::fprintf(out, "les_in_netlist: %d\n", api->get_number_of_les_in_netlist());
    std::fprintf(out, "ffs_in_netlist: %d\n", api->get_number_of_ffs_in_netlist());
    std::fprintf(out, "early_vslots: %d\n", api->get_number_of_early_vslots());
    std::fprintf(out, "back_annotated_fraction: %.6f\n", api->calculate_precentage_of_back_annotated_le_atoms());
    if (api->check_atom_netlist())
        std::fprintf(out, "check_atom_netlist: ok\n");
    else
        std::fprintf(out, "check_atom_netlist: %d\n", api->get_check_atom_netlist_findings());
    // One complete timing analysis of the early estimates (no flow runs here,
    // so the refresh and annotation are called directly), then the mean move
    // of the slack ratios under four seeded perturbations.
    RUVE_TIMING* timing = api->get_fsyn_timing();
    timing->refresh_tdb_netlist(false, true);
    timing->annotate_estimated_delays_on_tdb(false, api->use_locked_location_estimates());
    std::fprintf(out, "timing_stability: %.6f\n", api->get_timing_stability());
}

// --dup-sets: the groups of two or more outputs with equivalent canonical
// forms and the outputs in them.
void print_dup_sets(RUVE_HOST_ENV*, RUVE_API* api, FILE* out) {
    size_t groups = 0;
    size_t outputs = 0;
    for (const RUVE_OTERM_SET& group : api->get_fsyn_net_util()->get_duplicate_oterm_sets(false)) {
        if (group.size() < 2) continue;
        ++groups;
        outputs += group.size();
    }
    std::fprintf(out, "dup_groups: %zu\n", groups);
    std::fprintf(out, "dup_outputs: %zu\n", outputs);
}

// Warnings and errors the libraries post while a netlist is read (a BLIF
// file's combinational loop, ...) go to the standard error; a warning starts
// "warning: " as every other warning of the program does.
void print_posted_message(const MSG_RECORD& r) {
    if (r.severity == MSG_SEVERITY_ERROR)
        std::fprintf(stderr, "physopt_run: error: %s\n", r.text.c_str());
    else if (r.severity == MSG_SEVERITY_WARNING)
        std::fprintf(stderr, "warning: %s\n", r.text.c_str());
}

// The file the netlist was read from (the clock settings sit beside it).
const std::string& netlist_path(const RUN_OPTIONS& opt) { return opt.blif.empty() ? opt.netlist : opt.blif; }

std::unique_ptr<CDB_ATOM_NETLIST> read_netlist(JOB& job) {
    const RUN_OPTIONS& opt = job.opt;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist;
    if (opt.example) {
        job.activity = "importing the embedded example";
        BLIF_ERROR err;
        std::unique_ptr<BLIF_DESIGN> design = blif_read_text(k_example_blif, "example.blif", BLIF_READ_OPTIONS{}, &err);
        if (design) netlist = blif_import_design(*design, opt.family, &err);
        if (!netlist) std::fprintf(stderr, "physopt_run: %s\n", err.to_string().c_str());
    } else if (!opt.blif.empty()) {
        job.activity = "reading " + opt.blif;
        BLIF_ERROR err;
        std::vector<std::string> unread;
        netlist = blif_import_file(opt.blif, opt.family, &err, nullptr, &unread);
        if (!netlist) std::fprintf(stderr, "physopt_run: %s\n", err.to_string().c_str());
        for (const std::string& line : unread) std::printf("note: %s\n", line.c_str());
    } else {
        job.activity = "reading " + opt.netlist;
        std::string err;
        netlist = load_netlist_file(opt.netlist, opt.family, &err);
        if (!netlist) std::fprintf(stderr, "physopt_run: %s\n", err.c_str());
    }
    // A netlist fault (suite/cdb/cdb_netlist_faults.h: a carry connection no
    // chain can hold, a qfbk cell without its terms, ...) is refused here,
    // before any job: the engine's walks meet none of them.  A netlist file
    // with one was refused at its line already; this catches imports.
    if (netlist) {
        const std::string fault = cdb_netlist_fault(*netlist);
        if (!fault.empty()) {
            const std::string file = opt.example ? std::string("example.blif") : netlist_path(opt);
            std::fprintf(stderr, "physopt_run: %s: %s\n", file.c_str(), fault.c_str());
            netlist.reset();
        }
    }
    return netlist;
}

// ---- Timing report (--timing, --ite, --ite-check) ----

// --ite-check: seeded delay edits on connection edges (100 to 500 ps either
// way, the sink marked as the skew optimiser marks it), each estimated; then
// one comparison against a full analysis, and the full analysis's figure of
// merit by the estimator's own formula.
void run_ite_check(RUVE_API* api, RUVE_TIMING_ITE* ite, long checks, FILE* out) {
    RUVE_TIMING* timing = api->get_fsyn_timing();
    struct CONNECTION {
        CDB_ATOM_ITERM* iterm;
        TDB_EDGE* edge;
    };
    std::vector<CONNECTION> connections;
    for (CDB_ATOM_NODE* node : *api->get_atom_netlist())
        for (CDB_ATOM_ITERM* iterm : node->get_input_terms())
            if (iterm && iterm->get_source())
                if (TDB_EDGE* edge = timing->m_tdc_utility ? timing->m_tdc_utility->find_connection_edge(iterm) : nullptr)
                    connections.push_back({iterm, edge});
    long edits = 0;
    for (; edits < checks && !connections.empty(); ++edits) {
        const CONNECTION& c = connections[api->random_int() % connections.size()];
        const int size = 100 + static_cast<int>(api->random_int() % 401);
        const int delta = api->random_int() % 2 ? size : -size;
        for (TDB_MAXMIN mm : {TDB_MAX, TDB_MIN})
            for (int t = 0; t < 2; ++t) {
                const int now = c.edge->get_delay(TDB_DELAY_IC, mm, t);
                c.edge->get_delay_record()->set_delay(TDB_DELAY_IC, mm, t, now + delta < 0 ? 0 : now + delta);
            }
        ite->mark_node_for_analysis(c.iterm->get_my_node(), false);
        ite->perform_timing_estimation();
    }
    const double ite_fom = ite->m_figure_of_merit;
    ite->do_sr_compare_against_full_timing_analysis();
    const RUVE_TIMING_ITE_SR_COMPARE_SUMMARY& s = ite->get_last_sr_compare_summary();
    std::fprintf(out, "ite check edits: %ld\n", edits);
    std::fprintf(out, "ite check slack differences: %d / %d\n", s.m_num_slack_diffs, s.m_num_edges);
    std::fprintf(out, "ite check max slack difference: %lld\n", s.m_max_slack_diff);
    std::fprintf(out, "ite check ratio differences: %d / %d\n", s.m_num_sr_diffs, s.m_num_edges);
    std::fprintf(out, "ite fom: %.4f\n", ite_fom);
    ite->perform_full_timing_analysis();
    std::fprintf(out, "full fom: %.4f\n", ite->m_figure_of_merit);
}

// Worst slack, fmax over the clock-to-clock sub-domains and the histogram of
// one analysis through the timing layer (TDC mode, no flow running).
void print_timing(const TIMING_OPTIONS& t, RUVE_API* api, FILE* out) {
    RUVE_TIMING* timing = api->get_fsyn_timing();
    TDC_ACCESSORIES* accessories = tdc_get_accessories();
    accessories->set_sub_domain_data_collection(true);
    timing->refresh_tdb_netlist(false, true);
    timing->perform_timing_analysis();
    accessories->set_sub_domain_data_collection(false);
    const int worst_slack = timing->get_figure_of_merit(false);
    ruve_host_print_slack("worst slack", worst_slack, out);
    double fmax = -1.0;
    for (const TDC_SUB_DOMAIN_TIMING_DATA* d : *accessories->get_sub_domain_timing_data()) {
        if (!d || d->m_type != TDC_SUB_DOMAIN_CLOCK || d->m_io || d->m_worst_slack == TDB_NO_SLACK) continue;
        const long long path = static_cast<long long>(d->m_requirement) - d->m_worst_slack;
        if (path <= 0) continue;
        const double mhz = 1000000.0 / static_cast<double>(path);
        if (fmax < 0.0 || mhz < fmax) fmax = mhz;
    }
    if (fmax < 0.0)
        std::fprintf(out, "fmax: none\n");
    else
        std::fprintf(out, "fmax: %.2f\n", fmax);
    for (const std::string& line : timing->get_slack_ratio_histogram_lines()) std::fprintf(out, "%s\n", line.c_str());
    accessories->release_sub_domain_timing_data();
    if (t.ite) {
        // The estimator's first analysis is a full one: its domains are the
        // analyser's sub-domains, its figure of merit the estimator's own.
        timing->set_use_incremental_timing_estimation(true);
        timing->perform_timing_analysis_if_required(true);
        const RUVE_TIMING_ITE* ite = timing->get_itest();
        std::fprintf(out, "ite domains: %d\n", ite ? ite->get_num_domains() : 0);
        std::fprintf(out, "ite domain groups: %d\n", ite ? ite->get_num_domain_groups() : 0);
        std::fprintf(out, "ite fom: %.4f\n", ite ? ite->m_figure_of_merit : 0.0);
        if (t.ite_check > 0 && timing->get_itest()) run_ite_check(api, timing->get_itest(), t.ite_check, out);
        timing->set_use_incremental_timing_estimation(false);
    }
}
// ---- end of the timing report ----

// ---- Lower bounds of the figure of merit (--bounds) ----

// The two bounds over the analysis of --timing (run here without it, when
// `analysed` is false).
void print_bounds(bool analysed, RUVE_API* api, FILE* out) {
    RUVE_TIMING* timing = api->get_fsyn_timing();
    if (!analysed) {
        timing->refresh_tdb_netlist(false, true);
        timing->perform_timing_analysis();
    }
    const auto start = std::chrono::steady_clock::now();
    const int retiming_bound = timing->get_retiming_lb_fom();
    ruve_host_print_slack("retiming lb fom", retiming_bound, out);
    // A family without LUTs whose delays the BDD bound could move (the
    // engine's BDD synthesis skips the bound there): none, as fmax is printed.
    if (!RUVE_TIMING::has_bdd_syn_lb_fom(api->get_base_family_code()))
        std::fprintf(out, "bdd lb fom: none\n");
    else {
        const int bdd_bound = timing->get_bdd_syn_lb_fom();
        ruve_host_print_slack("bdd lb fom", bdd_bound, out);
    }
    {
        RUVE_OPT_SKEW skew(api);
        const int skew_fom = skew.compute_optimal_skews(0.3, true, false);
        ruve_host_print_slack("optimal skew fom", skew_fom, out);
    }
    std::fprintf(out, "bounds seconds: %.3f\n",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}
// ---- end of the lower bounds ----

// The engine summary's settings of the job: the host's seed and the reports
// printed after the summary, in the order measures, duplicate outputs, timing.
RUVE_HOST_SUMMARY_SETTINGS summary_settings(const RUN_OPTIONS& opt) {
    RUVE_HOST_SUMMARY_SETTINGS settings;
    if (opt.seed >= 0) settings.seed = opt.seed;
    settings.flow = opt.flow;
    if (!opt.measures && !opt.dup_sets && !opt.timing.timing && !opt.bounds) return settings;
    const TIMING_OPTIONS timing = opt.timing;
    const bool measures = opt.measures, dup_sets = opt.dup_sets, bounds = opt.bounds;
    settings.print_after_summary = [=](RUVE_HOST_ENV* env, RUVE_API* api, FILE* out) {
        if (measures) print_measures(env, api, out);
        if (dup_sets) print_dup_sets(env, api, out);
        if (timing.timing) print_timing(timing, api, out);
        if (bounds) print_bounds(timing.timing, api, out);
    };
    return settings;
}

// ---- Placement (--place) ----

// One analysis of the current netlist with a fresh timing netlist: the
// legacy figure of merit.
int analyse_figure_of_merit(RUVE_HOST_ENV* env) {
    env->init_tdc_utility(nullptr, false, false, true, false, false, false);
    TDC_UTILITY* utility = env->get_tdc_utility();
    if (!utility) return 2147483647;
    utility->analyze(false);
    return utility->get_legacy_figure_of_merit();
}

// Places the netlist on one compile for every step of the job, prints the
// placement's figures, saves the placed netlist and prints the summary.
int run_place_job(JOB& job, std::unique_ptr<CDB_ATOM_NETLIST> netlist) {
    const RUN_OPTIONS& opt = job.opt;
    const RUVE_HOST_SUMMARY_SETTINGS settings = summary_settings(opt);
    job.activity = "placing the netlist";
    const auto start = std::chrono::steady_clock::now();
    RUVE_HOST_PLACER placer(opt.family, netlist.get());
    std::string err;
    const int grid = placer.pack(nullptr, &err) ? placer.size_grid(opt.grid_in_force(), &err) : 0;
    if (grid == 0) {
        std::fprintf(stderr, "physopt_run: %s\n", err.c_str());
        return 1;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    RUVE_HOST_COMPILE compile(opt.family, netlist.release(), grid);
    RUVE_HOST_ENV* env = compile.create_env();
    env->m_seed = settings.seed;
    TDC_ACCESSORIES* accessories = tdc_get_accessories();
    if (!accessories->has_delay_model()) accessories->set_delay_model(TDC_DELAY_MODEL::for_family(opt.family));
    RUVE_HOST_RUN_CLOCKS run_clocks;
    if (!ruve_host_load_clocks(netlist_path(opt), opt.timing.period, *compile.get_netlist(), stdout, true, &run_clocks,
                               &err)) {
        std::fprintf(stderr, "physopt_run: %s\n", err.c_str());
        return 1;
    }
    const int fom_before = analyse_figure_of_merit(env);
    FIO_STOP::poll("place");
    const auto place_start = std::chrono::steady_clock::now();
    if (!placer.place(&err) || !placer.hand_over(env, &err)) {
        std::fprintf(stderr, "physopt_run: %s\n", err.c_str());
        return 1;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - place_start).count();
    CDB_ATOM_NETLIST* placed = compile.get_netlist();
    std::printf("grid: %d x %d\n", env->get_chip_width(), env->get_chip_height());
    std::printf("labs in use: %d\n", placer.get_labs_in_use());
    std::printf("placed atoms: %ld\n", placer.get_num_placed_atoms());
    std::printf("wirelength: %lld\n", RUVE_HOST_PLACER::compute_wirelength(*placed));
    ruve_host_print_slack("fom before placement", fom_before, stdout);
    const int fom_after = analyse_figure_of_merit(env);
    ruve_host_print_slack("fom after placement", fom_after, stdout);
    std::printf("place seconds: %.3f\n", seconds);
    CDB_OUTPUT_FILES outputs;
    if (!opt.save.empty()) {
        job.activity = "saving " + opt.save;
        const int staged = ruve_host_stage_save(*placed, opt.save, run_clocks, &outputs, &err);
        if (staged != 0) {
            std::fprintf(stderr, "physopt_run: %s\n", err.c_str());
            return staged;
        }
    }
    std::fflush(stdout);
    job.activity = "building the engine";
    const int status = ruve_host_print_engine_summary(compile, stdout, settings);
    // The project's stage 2 is the netlist at the end of the run; --save is
    // renamed into place only once the project is written.  A stop is seen
    // before that, not between the two.
    FIO_STOP::poll("commit");
    FIO_STOP_DEFERRED committing;
    if (status == 0 && job.project.is_active() && !job.project.write(compile, &err)) {
        std::fprintf(stderr, "physopt_run: %s\n", err.c_str());
        return 1;
    }
    return commit_outputs(status, &outputs);
}

// ---- The compile (--compile, --read-log) ----
int run_compile_job(JOB& job, std::unique_ptr<CDB_ATOM_NETLIST> netlist) {
    const RUN_OPTIONS& opt = job.opt;
    RUVE_HOST_COMPILE_JOB compile;
    compile.family = opt.family;
    compile.seed = opt.seed_in_force();
    compile.grid = opt.grid_in_force();
    compile.netlist_path = netlist_path(opt);
    if (!opt.timing.delay_model.empty())
        compile.delay_model = std::make_shared<const TDC_DELAY_MODEL>(*tdc_get_accessories()->get_delay_model());
    compile.period = opt.timing.period;
    compile.flow = opt.flow;
    compile.read_log = opt.replay;
    compile.migration = opt.migration;
    compile.cluster_retry = opt.cluster_retry;
    compile.back_annotate = opt.back_annotate;
    compile.save_file = opt.save;
    compile.measure = opt.measure;
    compile.trace = opt.trace;
    compile.clear_slack = opt.pipe_async || opt.pipeline || !opt.async_reset.empty();
    compile.user_pipeline_reference = opt.pipeline;
    compile.assignments = opt.assignments;
    if (job.project.is_active()) compile.project = &job.project;
    for (const std::string& line : ruve_host_optimizations_not_run(opt.flow, opt.family, opt.cluster_retry))
        std::printf("%s\n", line.c_str());
    // The engine gets the items that run; --retime keeps the input placed
    // when its result ends below it (unless its parameters keep a worse
    // result), and a job that leaves out the plain compile's LUT-input
    // reordering says so.
    compile.flow.optimizations = ruve_host_optimizations_to_run(opt.flow, opt.family, opt.cluster_retry);
    if (opt.retime && ruve_host_retime_restores_input(opt.retime_test_string)) compile.keep_input_when_worse = "--retime";
    const char* optimizing = opt.retime ? "--retime" : !compile.flow.optimizations.empty() ? "--optimize" : nullptr;
    const std::string reordering = optimizing ? ruve_host_lut_reordering_note(opt.family, optimizing) : std::string();
    if (!reordering.empty()) std::printf("%s\n", reordering.c_str());
    if (opt.pipeline) {
        long long registers = 0;
        for (const RUVE_HOST_COMPILE_JOB::ASSIGNMENT& a : opt.assignments)
            if (a.acf == 705) registers += std::max(0LL, std::atoll(a.value.c_str()));
        const std::string line = ruve_host_pipeline_not_run(registers);
        if (!line.empty()) std::printf("%s\n", line.c_str());
    }
    job.activity = "compiling";
    return ruve_host_run_compile_job(netlist.release(), compile, stdout);
}

// ---- The jobs that neither compile nor place ----

// The clock requirements of a job that is not a compile or a placement,
// read when it times the netlist (--timing, --bounds: the note of a missing
// clock file printed) or saves it (its clock file carries them).  False,
// the reason printed, for a clock file the run cannot use.
bool load_job_clocks(const RUN_OPTIONS& opt, const CDB_ATOM_NETLIST& netlist, RUVE_HOST_RUN_CLOCKS* used) {
    const bool timed = opt.timing.timing || opt.bounds;
    if (!timed && opt.save.empty()) return true;
    std::string err;
    if (ruve_host_load_clocks(netlist_path(opt), opt.timing.period, netlist, stdout, timed, used, &err)) return true;
    std::fprintf(stderr, "physopt_run: %s\n", err.c_str());
    return false;
}

// --register-edits N: the engine is not built.
int run_register_edit_job(JOB& job, std::unique_ptr<CDB_ATOM_NETLIST> netlist) {
    const RUN_OPTIONS& opt = job.opt;
    job.activity = "editing the registers";
    RUVE_HOST_REGISTER_EDIT_JOB edits;
    edits.family = opt.family;
    edits.seed = opt.seed_in_force();
    edits.edits = opt.register_edits;
    edits.save_file = opt.save;
    if (!load_job_clocks(opt, *netlist, &edits.clocks)) return 1;
    return ruve_host_run_register_edit_job(netlist.get(), edits, stdout);
}

// --sweep: the swept netlist is saved after the sweep.
int run_sweep_job(JOB& job, std::unique_ptr<CDB_ATOM_NETLIST> netlist) {
    const RUN_OPTIONS& opt = job.opt;
    job.activity = "sweeping the netlist";
    std::fflush(stdout);
    RUVE_HOST_SWEEP_JOB sweep;
    sweep.family = opt.family;
    sweep.grid = opt.grid_in_force();
    sweep.save_file = opt.save;
    if (!load_job_clocks(opt, *netlist, &sweep.clocks)) return 1;
    return ruve_host_run_sweep_job(netlist.release(), sweep, summary_settings(opt), stdout);
}

// --replay: the replayed netlist is saved after the replay.
int run_replay_job(JOB& job, std::unique_ptr<CDB_ATOM_NETLIST> netlist) {
    const RUN_OPTIONS& opt = job.opt;
    job.activity = "replaying " + opt.replay;
    std::fflush(stdout);
    RUVE_HOST_REPLAY_JOB replay;
    replay.family = opt.family;
    replay.seed = opt.seed_in_force();
    replay.log_file = opt.replay;
    replay.save_file = opt.save;
    replay.place = opt.place;
    replay.grid = opt.grid_in_force();
    if (!load_job_clocks(opt, *netlist, &replay.clocks)) return 1;
    msg_set_handler(print_posted_message);
    const int status = ruve_host_run_replay_job(netlist.release(), replay, stdout);
    msg_set_handler(nullptr);
    return status;
}

// --edits, --log: the edited netlist is saved after the edits.
int run_edit_job(JOB& job, std::unique_ptr<CDB_ATOM_NETLIST> netlist) {
    const RUN_OPTIONS& opt = job.opt;
    job.activity = "editing the netlist";
    RUVE_HOST_EDIT_JOB edits;
    edits.family = opt.family;
    edits.seed = opt.seed_in_force();
    edits.edits = opt.edits >= 0 ? opt.edits : 0;
    edits.log_file = opt.log;
    edits.save_file = opt.save;
    if (!load_job_clocks(opt, *netlist, &edits.clocks)) return 1;
    return ruve_host_run_edit_job(netlist.release(), edits, stdout);
}

// The engine summary, with the reports asked for after it; the netlist is
// saved as loaded.
int run_summary_job(JOB& job, std::unique_ptr<CDB_ATOM_NETLIST> netlist) {
    const RUN_OPTIONS& opt = job.opt;
    // The timing reports analyse at the clock periods the compile would use;
    // a save carries them in its clock file.
    RUVE_HOST_RUN_CLOCKS run_clocks;
    if (!opt.example && !load_job_clocks(opt, *netlist, &run_clocks)) return 1;
    std::string err;
    CDB_OUTPUT_FILES outputs;
    if (!opt.save.empty()) {
        job.activity = "saving " + opt.save;
        const int staged = ruve_host_stage_save(*netlist, opt.save, run_clocks, &outputs, &err);
        if (staged != 0) {
            std::fprintf(stderr, "physopt_run: %s\n", err.c_str());
            return staged;
        }
    }
    std::fflush(stdout);
    job.activity = "building the engine";
    const RUVE_HOST_SUMMARY_SETTINGS settings = summary_settings(opt);
    return commit_outputs(ruve_host_print_engine_summary(opt.family, netlist.release(), stdout, settings), &outputs);
}

// Loads the netlist, makes the edits every job starts from (the reset
// synchronizer, the per-instance settings), prints its counts and runs the
// job the options name.
int run_netlist_job(JOB& job) {
    const RUN_OPTIONS& opt = job.opt;
    msg_set_handler(print_posted_message);
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = read_netlist(job);
    msg_set_handler(nullptr);
    if (!netlist) return 1;
    FIO_STOP::poll("read");
    if (!opt.async_reset.empty()) {
        std::string error;
        const int connected = ruve_host_add_async_reset(netlist.get(), opt.family, opt.async_reset, &error);
        if (connected < 0) {
            std::fprintf(stderr, "physopt_run: --async-reset: %s\n", error.c_str());
            return 1;
        }
        std::printf("async_reset: %s registers %d\n", opt.async_reset.c_str(), connected);
    }
    // Per-instance settings go on before any flow; an unknown path stops the run.
    for (const RUVE_HOST_COMPILE_JOB::ASSIGNMENT& a : opt.assignments) {
        HDB_INSTANCE_NAME* name = instance_of(*netlist, a.path);
        if (!name) {
            std::fprintf(stderr, "physopt_run: --assign: no instance '%s' in the netlist\n", a.path.c_str());
            return 1;
        }
        if (a.acf == ACF_SETTING_704)
            name->set_bool_option(a.acf, a.value == "ON");
        else
            name->set_int_option(a.acf, std::atoi(a.value.c_str()));
    }
    const std::string pipeline_error = check_pipeline_registers(*netlist, opt.assignments);
    if (!pipeline_error.empty()) {
        std::fprintf(stderr, "physopt_run: --assign: %s\n", pipeline_error.c_str());
        return 2;
    }
    print_counts(*netlist);
    // A placement holds only on the grid it was made for, which a netlist
    // file does not record; --place places, saves and summarises on its own.
    for (CDB_ATOM_NODE* node : *netlist) node->set_location_index(-1);
    std::string project_error;
    if (job.project.is_active() && !job.project.keep_loaded_netlist(*netlist, &project_error)) {
        std::fprintf(stderr, "physopt_run: %s\n", project_error.c_str());
        return 1;
    }
    if (opt.register_edits >= 0) return run_register_edit_job(job, std::move(netlist));
    if (opt.compile || opt.read_log) return run_compile_job(job, std::move(netlist));
    if (opt.place && opt.replay.empty()) return run_place_job(job, std::move(netlist));
    if (opt.sweep) return run_sweep_job(job, std::move(netlist));
    if (!opt.replay.empty()) return run_replay_job(job, std::move(netlist));
    if (opt.edits >= 0 || !opt.log.empty()) return run_edit_job(job, std::move(netlist));
    return run_summary_job(job, std::move(netlist));
}

// No options: the embedded example, retimed as --delay-model unit --period
// 2000 --retime "" would (a measured compile with the default retiming
// parameters), after the version and the supported families.
void choose_example(RUN_OPTIONS* options) {
    RUN_OPTIONS& opt = *options;
    std::printf("physopt %s\n", ruve_version());
    std::printf("families:");
    for (int f : ruve_supported_families()) std::printf(" %d", f);
    std::printf("\n");
    std::printf("example: %s\n", "example_pipeline");
    opt.family = k_example_family;
    opt.example = true;
    opt.retime = true;
    ruve_host_retime_test_string("", &opt.retime_test_string);
    opt.timing.delay_model = "unit";
    opt.timing.period = k_example_period;
}

}  // namespace physopt_run
