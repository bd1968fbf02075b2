// The checks of one physopt_run job's options against each other and the
// files they name, before anything is loaded: the short forms resolved,
// requests outside their job and clashing options refused, the files'
// identities and the working files, the analyser's settings, the project's
// folder.
#include "host/ruve_host_job_options.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "db/ruve/ruve_family_factory.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_flow_options.h"
#include "host/ruve_host_options.h"
#include "host/ruve_host_working_files.h"
#include "suite/blif/blif_import.h"
#include "suite/cdbio/cdbio.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/fio/fio.h"
#include "suite/tdb/tdb.h"

namespace physopt_run {

// Refuses a run two of whose files are one file (the same device and inode
// when it exists, else the same resolved path): an output would replace an
// input or another output.  `files` holds each option with its path.
int refuse_same_files(const std::vector<std::pair<const char*, std::string>>& files) {
    std::vector<std::string> ids;
    for (const auto& file : files) ids.push_back(FIO_FILE_SYSTEM::file_identity(file.second));
    for (size_t i = 0; i < files.size(); ++i)
        for (size_t k = 0; k < i; ++k)
            if (ids[i] == ids[k])
                return usage_error("'" + std::string(files[i].first) + " " + cdb_message_token(files[i].second) +
                                   "' names the same file as '" + files[k].first + " " +
                                   cdb_message_token(files[k].second) + "'");
    return -1;
}

// Refuses a run one of whose files is a working file of its job (the
// table of host/ruve_host_working_files.h), and hands the files to the
// engine's writers of working files (through the job's file set), which
// never write or remove one of them.
int refuse_working_files(const std::vector<std::pair<const char*, std::string>>& files, JOB& job) {
    const RUN_OPTIONS& opt = job.opt;
    const int jobs = (opt.compile || opt.read_log ? RUVE_HOST_WORKING_COMPILE : 0) |
                     (opt.measures ? RUVE_HOST_WORKING_MEASURES : 0) |
                     (opt.edits >= 0 || !opt.log.empty() ? RUVE_HOST_WORKING_LOG : 0);
    const std::string error = ruve_host_check_working_files(files, jobs, job.name.name());
    if (!error.empty()) return usage_error(error);
    std::vector<std::string> paths;
    for (const auto& file : files) paths.push_back(file.second);
    job.files.set(paths);
    return -1;
}

// The analyser's settings of the whole job; exit status 2 (usage) or 1 (a
// malformed delay settings file), -1 to go on.
int apply_timing_settings(const TIMING_OPTIONS& t, bool job_analyses_timing) {
    if (t.ite && !t.timing) return usage_error(named(RUVE_HOST_OPT_ITE) + " needs " + named(RUVE_HOST_OPT_TIMING));
    if (t.ite_check > 0 && !t.ite)
        return usage_error(named(RUVE_HOST_OPT_ITE_CHECK) + " needs " +
                           named_together({RUVE_HOST_OPT_TIMING, RUVE_HOST_OPT_ITE}));
    if (!t.timing && !job_analyses_timing && (t.period >= 0 || !t.delay_model.empty()))
        return usage_error(all_of({RUVE_HOST_OPT_PERIOD, RUVE_HOST_OPT_DELAY_MODEL}) +
                           " need a job that analyses timing (" +
                           one_of({RUVE_HOST_OPT_TIMING, RUVE_HOST_OPT_BOUNDS, RUVE_HOST_OPT_PLACE}) + ")");
    TDC_ACCESSORIES* accessories = tdc_get_accessories();
    if (t.period >= 0) accessories->get_clock_requirements().set_default_period(static_cast<int>(t.period));
    if (t.delay_model == "unit") {
        accessories->set_delay_model(TDC_DELAY_MODEL::unit_delay());
    } else if (!t.delay_model.empty()) {
        TDC_DELAY_MODEL model;
        std::string error;
        // A missing file may be a misspelt preset: name the option and the
        // preset rather than only the file.
        struct stat st;
        if (::stat(t.delay_model.c_str(), &st) != 0 && errno == ENOENT) {
            std::fprintf(stderr, "physopt_run: %s %s: not 'unit' and no such file\n", name_of(RUVE_HOST_OPT_DELAY_MODEL),
                         quoted(t.delay_model.c_str()).c_str());
            return 1;
        }
        if (!model.load_file(t.delay_model, &error)) {
            std::fprintf(stderr, "physopt_run: %s\n", error.c_str());
            return 1;
        }
        accessories->set_delay_model(model);
    }
    return -1;
}

// The manual operations files a compile's MANUAL items read (with the
// switch fsyn_read_manual_ops_file on), checked as every input file is before
// anything is loaded: -1 go on, 1 when one cannot be read (named).
// The manual operations files a compile reads: the test string's MANUAL
// items, then those of the tune strings (their items separated by ',');
// none unless the switch turns reading them on.
std::vector<std::string> manual_ops_files(const RUN_OPTIONS& opt) {
    std::vector<std::string> files;
    if (!opt.compile || !cfg_is_on("fsyn_read_manual_ops_file")) return files;
    if (opt.flow.has_test_string) files = ruve_host_manual_ops_files(opt.flow.test_string);
    for (const std::string& name : ruve_host_tune_string_names()) {
        std::string tune = cfg_get_value(name.c_str());
        std::replace(tune.begin(), tune.end(), ',', ';');
        for (const std::string& file : ruve_host_manual_ops_files(tune)) files.push_back(file);
    }
    return files;
}

// Whether the input at `path` can be read, checked before anything is
// loaded: a regular file is opened and closed again, a pipe is checked by
// kind only (an open would wait for its writer and take what the reader
// later needs).  False with *what filled as FIO_FILE_SYSTEM::open_input
// fills it ("cannot open: <reason>", "is a directory", ...).
bool input_readable(const std::string& path, std::string* what) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) return true;
    const int fd = FIO_FILE_SYSTEM::open_input(path, what);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

int check_manual_ops_files(const RUN_OPTIONS& opt) {
    for (const std::string& file : manual_ops_files(opt)) {
        std::string what;
        if (!input_readable(file, &what)) {
            std::fprintf(stderr, "physopt_run: MANUAL manual operations file %s: %s\n", quoted(file.c_str()).c_str(),
                         what.c_str());
            return 1;
        }
    }
    return -1;
}

// The change log of --replay and --read-log, checked as the netlist is
// (missing, a folder, not readable: exit 1 naming it) before it is loaded;
// a log that opens but does not replay is the engine's to report.
int check_replayed_log(const RUN_OPTIONS& opt) {
    if (opt.replay.empty()) return -1;
    std::string what;
    if (input_readable(opt.replay, &what)) return -1;
    std::fprintf(stderr, "physopt_run: %s %s: %s\n", name_of(opt.read_log ? RUVE_HOST_OPT_READ_LOG : RUVE_HOST_OPT_REPLAY),
                 cdb_message_token(opt.replay).c_str(), what.c_str());
    return 1;
}

// Checked once the job is known, before anything is loaded: -1 go on, else
// the exit status (2 usage, 1 a folder that cannot be made or written).
int check_project_option(JOB& job, bool place_job, bool compile_job) {
    if (job.opt.project_dir.empty()) return -1;
    if (!place_job && !compile_job)
        return usage_error("option " + named(RUVE_HOST_OPT_PROJECT) + " needs " +
                           one_of({RUVE_HOST_OPT_PLACE, RUVE_HOST_OPT_COMPILE}));
    std::string error;
    if (!job.project.prepare(job.opt.project_dir, &error)) {
        std::fprintf(stderr, "physopt_run: %s\n", error.c_str());
        return 1;
    }
    return -1;
}

// The short forms (--ram-map, --retime, --pipe-async, --pipeline) turned
// into the measured compile with the test string they stand for: -1 go on,
// else 2 (a usage error, reported).
int resolve_short_forms(RUN_OPTIONS* options) {
    RUN_OPTIONS& opt = *options;
    if (opt.ram_map) {
        if (opt.retime || opt.pipe_async || opt.pipeline)
            return usage_error(named(RUVE_HOST_OPT_RAM_MAP) + " sets the test string: not with " +
                               one_of({RUVE_HOST_OPT_RETIME, RUVE_HOST_OPT_PIPE_ASYNC, RUVE_HOST_OPT_PIPELINE}));
        if (opt.flow.has_test_string)
            return usage_error(named(RUVE_HOST_OPT_RAM_MAP) + " sets the test string: not with " +
                               named(RUVE_HOST_OPT_TEST_STRING));
        // A replay could not rebuild the RAMs the mapping makes.
        if (opt.migration >= 0 || !opt.replay.empty())
            return usage_error(named(RUVE_HOST_OPT_RAM_MAP) + " is not for a compile with a change log: not with " +
                               one_of({RUVE_HOST_OPT_MIGRATION, RUVE_HOST_OPT_READ_LOG}));
        // The families whose engine maps logic to RAM (not 27 or 51).
        if (opt.family >= 0 && blif_import_supports_family(opt.family) &&
            !RUVE_FAMILY_FACTORY::runs_algorithm(opt.family, 8))
            return usage_error(named(RUVE_HOST_OPT_RAM_MAP) + " needs a family with logic-to-RAM mapping (not " +
                               std::to_string(opt.family) + ")");
        opt.flow.has_test_string = true;
        opt.flow.test_string = opt.ram_map_test_string;
        opt.compile = opt.measure = true;
    }
    if (opt.retime) {
        // The short form names the test string itself.
        if (opt.flow.has_test_string)
            return usage_error(named(RUVE_HOST_OPT_RETIME) + " sets the test string: not with " +
                               named(RUVE_HOST_OPT_TEST_STRING));
        opt.flow.has_test_string = true;
        opt.flow.test_string = ruve_host_retime_test_string_for_family(opt.family, opt.retime_test_string);
        opt.compile = opt.measure = true;
    }
    if (opt.pipe_async || opt.pipeline) {
        const std::string option = named(opt.pipe_async ? RUVE_HOST_OPT_PIPE_ASYNC : RUVE_HOST_OPT_PIPELINE);
        if (opt.pipe_async && opt.pipeline)
            return usage_error(all_of({RUVE_HOST_OPT_PIPE_ASYNC, RUVE_HOST_OPT_PIPELINE}) +
                               " are one compile each: not together");
        if (opt.retime) return usage_error(option + " sets the test string: not with " + named(RUVE_HOST_OPT_RETIME));
        if (opt.flow.has_test_string)
            return usage_error(option + " sets the test string: not with " + named(RUVE_HOST_OPT_TEST_STRING));
        if (opt.pipeline && opt.family != 46) return usage_error(named(RUVE_HOST_OPT_PIPELINE) + " needs family 46");
        opt.flow.has_test_string = true;
        opt.flow.test_string = opt.pipe_test_string;
        opt.compile = opt.measure = true;
    }
    return -1;
}

// The test string and the tune strings as the engine will read them (every
// source applied, the switches set) checked for the job's family: "" when
// they are fine, else the reason.
std::string check_flow_settings(const RUN_OPTIONS& opt) {
    if (opt.flow.has_test_string) {
        const std::string error = ruve_host_check_test_string_for_family(opt.flow.test_string, opt.family, opt.cluster_retry);
        if (!error.empty()) return error;
    }
    const bool tune_flow = opt.compile && !opt.read_log && !opt.flow.has_test_string && !opt.optimize_given &&
                           cfg_is_on("fsyn_tune_strings") && !cfg_is_on("fsyn_netlist_sweeper");
    return ruve_host_check_configured_tune_strings(opt.family, tune_flow);
}

// The files the job names, each with its option, inputs first (the clock
// settings read beside the netlist among them).
std::vector<std::pair<const char*, std::string>> run_files(const RUN_OPTIONS& opt) {
    std::vector<std::pair<const char*, std::string>> files;
    if (!opt.blif.empty()) files.emplace_back(name_of(RUVE_HOST_OPT_BLIF), opt.blif);
    if (!opt.netlist.empty()) files.emplace_back(name_of(RUVE_HOST_OPT_NETLIST), opt.netlist);
    if (!opt.replay.empty())
        files.emplace_back(name_of(opt.read_log ? RUVE_HOST_OPT_READ_LOG : RUVE_HOST_OPT_REPLAY), opt.replay);
    if (!opt.timing.delay_model.empty() && opt.timing.delay_model != "unit")
        files.emplace_back(name_of(RUVE_HOST_OPT_DELAY_MODEL), opt.timing.delay_model);
    // The manual operations files are inputs too (each once, however many
    // items name it): no output may replace one.
    std::set<std::string> manual;
    for (const std::string& file : manual_ops_files(opt))
        if (manual.insert(FIO_FILE_SYSTEM::file_identity(file)).second)
            files.emplace_back("the manual operations file", file);
    if (!opt.log.empty()) files.emplace_back(name_of(RUVE_HOST_OPT_LOG), opt.log);
    if (!opt.save.empty()) files.emplace_back(name_of(RUVE_HOST_OPT_SAVE), opt.save);
    // The clock file a save writes beside it is an output too.
    static const std::string clock_file = std::string("the clock file of ") + name_of(RUVE_HOST_OPT_SAVE);
    if (!opt.save.empty()) files.emplace_back(clock_file.c_str(), ruve_host_saved_clocks_path(opt.save));
    const std::string clocks = TDC_CLOCK_REQUIREMENTS::settings_path_for_netlist(netlist_path(opt));
    if (FIO_FILE_SYSTEM::exists(clocks)) files.emplace(files.begin() + 1, "the clock settings", clocks);
    return files;
}

// The checks of a job's options against each other and the files it names,
// before anything is loaded; the switches are set (the family's checks read
// some of them), the analyser's settings made and the project's folder
// prepared on the way.  -1 to go on, else the exit status.
int check_options(JOB& job) {
    RUN_OPTIONS& opt = job.opt;
    if (opt.family < 0) return usage_error("a netlist job needs " + with_argument(RUVE_HOST_OPT_FAMILY));
    if (!blif_import_supports_family(opt.family)) return family_error(std::to_string(opt.family).c_str());
    if (opt.blif.empty() == opt.netlist.empty())
        return usage_error("give exactly one of " + with_argument(RUVE_HOST_OPT_BLIF) + " and " +
                           with_argument(RUVE_HOST_OPT_NETLIST));
    // The switches first: the family's checks read some of them.
    ruve_host_set_command_line_switches(opt.flow);
    const std::string flow_error = check_flow_settings(opt);
    if (!flow_error.empty()) return usage_error(flow_error);
    // No two of the run's files may be one file.
    std::vector<std::pair<const char*, std::string>> files = run_files(opt);
    const int same_files = refuse_same_files(files);
    if (same_files >= 0) return same_files;
    // Nor one of the memory files a save writes beside it (their number is
    // known only when the netlist is saved).
    for (const auto& file : files)
        if (ruve_host_is_saved_memory_file(opt.save, file.second))
            return usage_error("'" + std::string(file.first) + " " + cdb_message_token(file.second) +
                               "' names a memory file of '" + name_of(RUVE_HOST_OPT_SAVE) + " " + cdb_message_token(opt.save) +
                               "' (<save>.<n>.mif)");
    if (opt.register_edits >= 0 &&
        (opt.compile || opt.read_log || !opt.replay.empty() || opt.edits >= 0 || !opt.log.empty() || opt.place ||
         opt.sweep || opt.measures || opt.dup_sets || opt.timing.timing || opt.bounds || !opt.project_dir.empty()))
        return usage_error(named(RUVE_HOST_OPT_REGISTER_EDITS) + " is a job of its own: not with " +
                           one_of({RUVE_HOST_OPT_COMPILE, RUVE_HOST_OPT_READ_LOG, RUVE_HOST_OPT_REPLAY,
                                   RUVE_HOST_OPT_EDITS, RUVE_HOST_OPT_LOG, RUVE_HOST_OPT_PLACE, RUVE_HOST_OPT_SWEEP,
                                   RUVE_HOST_OPT_MEASURES, RUVE_HOST_OPT_DUP_SETS, RUVE_HOST_OPT_TIMING,
                                   RUVE_HOST_OPT_BOUNDS, RUVE_HOST_OPT_PROJECT}));
    // No file of the run may be one the engine or the host writes or
    // deletes in the working folder.
    const int working_files = refuse_working_files(files, job);
    if (working_files >= 0) return working_files;
    // A compile replays the log of --read-log in flow 1.
    const bool replaying = opt.read_log;
    if ((opt.cluster_retry || opt.back_annotate || opt.migration >= 0 || opt.measure || opt.trace) && !opt.compile &&
        !replaying)
        return usage_error(all_of({RUVE_HOST_OPT_CLUSTER_RETRY, RUVE_HOST_OPT_BACK_ANNOTATE, RUVE_HOST_OPT_MIGRATION,
                                   RUVE_HOST_OPT_MEASURE, RUVE_HOST_OPT_TRACE}) +
                           " need " + one_of({RUVE_HOST_OPT_COMPILE, RUVE_HOST_OPT_READ_LOG}));
    // A compile that replays a log runs the replay flow alone: the requests
    // that choose the other flows' runs would do nothing.
    if (replaying) {
        std::string requests;
        for (const auto& given : {std::make_pair(opt.test_string_given, RUVE_HOST_OPT_TEST_STRING),
                                  std::make_pair(opt.effort_given, RUVE_HOST_OPT_EFFORT),
                                  std::make_pair(opt.optimize_given, RUVE_HOST_OPT_OPTIMIZE),
                                  std::make_pair(opt.retime, RUVE_HOST_OPT_RETIME),
                                  std::make_pair(opt.pipe_async, RUVE_HOST_OPT_PIPE_ASYNC),
                                  std::make_pair(opt.pipeline, RUVE_HOST_OPT_PIPELINE),
                                  std::make_pair(!opt.async_reset.empty(), RUVE_HOST_OPT_ASYNC_RESET)})
            if (given.first) requests += (requests.empty() ? "" : ", ") + named(given.second);
        if (!requests.empty())
            return usage_error(requests + ": not for a compile that reads a log (" + named(RUVE_HOST_OPT_READ_LOG) +
                               "): the replay flow runs alone, and nothing else of the compile");
    }
    if ((opt.flow.has_test_string || opt.effort_given || opt.optimize_given) && !opt.compile && !replaying)
        return usage_error(all_of({RUVE_HOST_OPT_OPTIMIZE, RUVE_HOST_OPT_EFFORT, RUVE_HOST_OPT_TEST_STRING}) + " need " +
                           named(RUVE_HOST_OPT_COMPILE));
    if (opt.migration >= 0 && replaying)
        return usage_error(named(RUVE_HOST_OPT_MIGRATION) + " is not for a compile that reads a log (" +
                           named(RUVE_HOST_OPT_READ_LOG) + ")");
    if (opt.migration >= 0 && DEV_PART_MANAGER::get_parts_of_family(opt.migration).empty())
        return usage_error("migration family " + std::to_string(opt.migration) + " has no part");
    if (DEV_PART_MANAGER::get_parts_of_family(opt.family).empty())
        return usage_error("family " + std::to_string(opt.family) + " has no part");
    if (!opt.replay.empty()) {
        // The two options name the log alike: "'--read-log' (--replay)".
        const std::string replay = std::string(" (") + name_of(RUVE_HOST_OPT_REPLAY) + ")";
        if (opt.family != 6 && opt.family != 27)
            return usage_error(name_of(RUVE_HOST_OPT_READ_LOG) + replay + " needs family 6 or 27 (the migration pair)");
        if (!opt.log.empty() || opt.edits >= 0)
            return usage_error(named(RUVE_HOST_OPT_READ_LOG) + replay + " is a job of its own: not with " +
                               one_of({RUVE_HOST_OPT_LOG, RUVE_HOST_OPT_EDITS}));
        if (opt.replay == "OFF")
            return usage_error("'" + std::string(name_of(RUVE_HOST_OPT_READ_LOG)) +
                               " OFF' names no log (OFF is the read-log setting's off value)");
        if (opt.measures || opt.dup_sets || opt.timing.timing || opt.bounds || opt.sweep)
            return usage_error(named(RUVE_HOST_OPT_READ_LOG) + replay + " is a job of its own: not with " +
                               one_of({RUVE_HOST_OPT_MEASURES, RUVE_HOST_OPT_DUP_SETS, RUVE_HOST_OPT_TIMING,
                                       RUVE_HOST_OPT_BOUNDS, RUVE_HOST_OPT_SWEEP}));
    }
    if ((opt.compile || replaying) && (opt.place || opt.sweep || opt.edits >= 0 || !opt.log.empty() || opt.measures ||
                                       opt.dup_sets || opt.timing.timing || opt.bounds))
        return usage_error("the compile (" + named(RUVE_HOST_OPT_COMPILE) + ", " + named(RUVE_HOST_OPT_READ_LOG) +
                           ") is a job of its own: not with " +
                           one_of({RUVE_HOST_OPT_PLACE, RUVE_HOST_OPT_SWEEP, RUVE_HOST_OPT_EDITS, RUVE_HOST_OPT_LOG,
                                   RUVE_HOST_OPT_MEASURES, RUVE_HOST_OPT_DUP_SETS, RUVE_HOST_OPT_TIMING,
                                   RUVE_HOST_OPT_BOUNDS}));
    const int timing_status = apply_timing_settings(opt.timing, opt.place || opt.bounds || opt.compile || replaying);
    if (timing_status >= 0) return timing_status;
    if (opt.grid >= 0 && !opt.place && !opt.sweep && !opt.compile && !replaying)
        return usage_error("option " + named(RUVE_HOST_OPT_GRID) + " needs " +
                           one_of({RUVE_HOST_OPT_PLACE, RUVE_HOST_OPT_SWEEP, RUVE_HOST_OPT_COMPILE, RUVE_HOST_OPT_READ_LOG}));
    if (opt.sweep && opt.place)
        return usage_error(named(RUVE_HOST_OPT_SWEEP) + " places the netlist itself: not with " +
                           named(RUVE_HOST_OPT_PLACE));
    if (!opt.log.empty() && opt.family != 6 && opt.family != 27)
        return usage_error(std::string(name_of(RUVE_HOST_OPT_LOG)) + " needs family 6 or 27 (the migration pair)");
    if ((opt.edits >= 0 || !opt.log.empty()) &&
        (opt.place || opt.measures || opt.dup_sets || opt.timing.timing || opt.bounds || opt.sweep))
        return usage_error(all_of({RUVE_HOST_OPT_EDITS, RUVE_HOST_OPT_LOG}) + " make a job of their own: not with " +
                           one_of({RUVE_HOST_OPT_PLACE, RUVE_HOST_OPT_MEASURES, RUVE_HOST_OPT_DUP_SETS,
                                   RUVE_HOST_OPT_TIMING, RUVE_HOST_OPT_BOUNDS, RUVE_HOST_OPT_SWEEP}));
    const int project_status = check_project_option(job, opt.place && opt.replay.empty(), opt.compile);
    if (project_status >= 0) return project_status;
    const int manual_status = check_manual_ops_files(opt);
    if (manual_status >= 0) return manual_status;
    const int log_status = check_replayed_log(opt);
    if (log_status >= 0) return log_status;
    if (job.project.is_active()) {
        // The project's manifest and stage files, once its folder is made
        // (so that every name of them resolves): none may be a file of the
        // run.
        for (const std::string& path : job.project.files(k_revision)) files.emplace(files.begin(), "the project's file", path);
        int project_files = refuse_same_files(files);
        if (project_files < 0) project_files = refuse_working_files(files, job);
        if (project_files >= 0) return project_files;
    }
    // A job that shares its folder with another running job names its
    // change logs after the name it took (said once every check has passed:
    // a refused job prints nothing on standard output).
    if (job.name.name() != k_revision && (opt.compile || opt.read_log || opt.edits >= 0 || !opt.log.empty()))
        std::printf("note: another job running in this folder holds the name %s: this job's change logs are "
                    "db/%s.cmp.psl and db/%s<N>.kas\n",
                    k_revision, job.name.name().c_str(), job.name.name().c_str());
    return -1;
}

}  // namespace physopt_run
