#include "host/ruve_host_run.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_family_factory.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_opt_skew.h"
#include "db/ruve/ruve_pipeline.h"
#include "db/ruve/ruve_timing.h"
#include "db/ruve/ruve_timing_ite.h"
#include "db/ruve/ruve_version.h"
#include "db/ruve/ruve_zorvath_interface.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_flow_options.h"
#include "host/ruve_host_job_options.h"
#include "host/ruve_host_place.h"
#include "host/ruve_host_project.h"
#include "host/ruve_host_replay.h"
#include "host/ruve_host_reset.h"
#include "host/ruve_host_settings.h"
#include "host/ruve_host_signals.h"
#include "host/ruve_host_log_flow.h"
#include "host/ruve_host_measure.h"
#include "host/ruve_host_options.h"
#include "host/ruve_host_register_edits.h"
#include "host/ruve_host_sweep.h"
#include "host/ruve_host_working_files.h"
#include "suite/blif/blif.h"
#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/fio/fio.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"
#include "suite/sim/sim.h"
#include "suite/tdb/tdb.h"

namespace {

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

// One job of the command line, from its parse to its end: its options and
// what it holds while it runs.  Every job makes its own; nothing of it
// outlives the job.
struct JOB {
    JOB();
    ~JOB();
    JOB(const JOB&) = delete;
    JOB& operator=(const JOB&) = delete;

    // The job's instance names (the current name manager while it runs) and
    // its atom and term ids, which it gives back when it ends: a job names
    // and numbers its netlist as it does alone, whatever ran before it.
    // First, so that they outlive everything else of the job.
    HDB_SCOPED_NAME_MGR names;
    CDB_SCOPED_ID_COUNTERS ids;
    RUN_OPTIONS opt;
    // What the job is doing, for the message when memory runs out.
    std::string activity = "starting";
    // --project's writer (active once the folder is prepared).
    RUVE_HOST_PROJECT_WRITER project;
    // The job's input and output files, which the engine's writers of
    // working files keep away from; cleared with the job.
    FIO_JOB_FILES files;
};


// --assign PATH:ACF=VALUE; "" when it is fine, else the reason.
std::string parse_assignment(const std::string& text, RUVE_HOST_COMPILE_JOB::ASSIGNMENT* out) {
    const size_t colon = text.rfind(':');
    const size_t equals = colon == std::string::npos ? std::string::npos : text.find('=', colon);
    if (colon == std::string::npos || colon == 0 || equals == std::string::npos)
        return "invalid assignment '" + text + "' (PATH:ACF=VALUE)";
    const std::string acf = text.substr(colon + 1, equals - colon - 1);
    const std::string value = text.substr(equals + 1);
    const RUVE_HOST_ASSIGNMENT_SETTING* setting = ruve_host_assignment_setting(acf);
    if (!setting)
        return "invalid assignment '" + text + "' (the setting must be " + ruve_host_assignment_setting_numbers() + ")";
    if (setting->on_off) {
        if (value != "ON" && value != "OFF") return "invalid assignment '" + text + "' (" + acf + " takes ON or OFF)";
    } else {
        size_t digits = value.size() > 0 && value[0] == '-' ? 1 : 0;
        bool number = value.size() > digits && value.size() - digits <= 10;
        for (size_t i = digits; number && i < value.size(); ++i) number = value[i] >= '0' && value[i] <= '9';
        if (number) {
            const long long v = std::atoll(value.c_str());
            number = v >= INT_MIN && v <= INT_MAX;
        }
        if (!number) return "invalid assignment '" + text + "' (the value must be a decimal integer)";
    }
    if (acf == "705" && std::atoll(value.c_str()) > ruve_host_max_pipeline_registers())
        return "invalid assignment '" + text + "' (705 asks for more pipeline registers than one device holds: at most " +
               std::to_string(ruve_host_max_pipeline_registers()) + ")";
    out->path = text.substr(0, colon);
    out->acf = std::atoi(acf.c_str());
    out->value = value;
    return std::string();
}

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

// An option value as a message echoes it (a long one cut).
std::string quoted(const char* text) { return "'" + cdb_message_token(text) + "'"; }

// Option names as the refusals write them, read from the table's rows:
// "--grid", "'--grid'", "'--timing --ite'", "'--a', '--b' or '--c'" and
// "'--a' and '--b'".
const char* name_of(RUVE_HOST_OPTION_ID id) { return ruve_host_option(id).name.c_str(); }
std::string named(const RUVE_HOST_OPTION& row) { return "'" + row.name + "'"; }
std::string named(RUVE_HOST_OPTION_ID id) { return named(ruve_host_option(id)); }
std::string named_together(std::initializer_list<RUVE_HOST_OPTION_ID> ids) {
    std::string text;
    for (RUVE_HOST_OPTION_ID id : ids) text += (text.empty() ? "" : " ") + ruve_host_option(id).name;
    return "'" + text + "'";
}
std::string named_list(std::initializer_list<RUVE_HOST_OPTION_ID> ids, const char* last) {
    std::string text;
    size_t k = 0;
    for (RUVE_HOST_OPTION_ID id : ids) {
        text += (k == 0 ? "" : k + 1 == ids.size() ? last : ", ") + named(id);
        ++k;
    }
    return text;
}
// "'--family N'": the option with its argument's placeholder.
std::string with_argument(RUVE_HOST_OPTION_ID id) {
    const RUVE_HOST_OPTION& row = ruve_host_option(id);
    return "'" + row.name + (row.argument.empty() ? "" : " " + row.argument) + "'";
}
std::string one_of(std::initializer_list<RUVE_HOST_OPTION_ID> ids) { return named_list(ids, " or "); }
std::string all_of(std::initializer_list<RUVE_HOST_OPTION_ID> ids) { return named_list(ids, " and "); }

// The one line that says what is wrong, and where the options are listed.
int usage_error(const std::string& text) {
    std::fprintf(stderr, "physopt_run: %s\nphysopt_run --help for every option\n", text.c_str());
    return 2;
}

// A text in lower case ("POMA II" -> "poma ii").
std::string lower_case(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// "6 belvick, 12 poma, ...": the families physopt_run takes, by code and name.
std::string family_list() {
    std::string list;
    for (int family : ruve_supported_families())
        list += (list.empty() ? "" : ", ") + std::to_string(family) + " " + lower_case(dstr_get_debug_string(family));
    return list;
}

// The refusal of a --family value that is no code physopt_run takes: the
// codes with their names, and the code of a family given by its name.
int family_error(const char* value) {
    const std::string families = " (the families: " + family_list() + ")";
    for (int family : ruve_supported_families()) {
        if (lower_case(dstr_get_debug_string(family)) == lower_case(value))
            return usage_error("invalid family " + quoted(value) + ": give its code, '" + name_of(RUVE_HOST_OPT_FAMILY) +
                               " " + std::to_string(family) + "'" + families);
    }
    int code = 0;
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(value, &end, 10);
    if (*value && !*end && !errno && number >= INT_MIN && number <= INT_MAX) code = static_cast<int>(number);
    if (end != value && !*end) return usage_error("family " + std::to_string(code) + " is not supported" + families);
    return usage_error("invalid family " + quoted(value) + families);
}

// The refusal of an unknown option; "--name=value" of an option of the table
// says how to write it.
int unknown_option_error(const char* option) {
    const char* equals = std::strchr(option, '=');
    if (equals && !std::strncmp(option, "--", 2)) {
        const std::string name(option, equals);
        for (const RUVE_HOST_OPTION& known : ruve_host_options()) {
            if (known.name != name) continue;
            if (known.argument.empty())
                return usage_error("unknown option " + quoted(option) + ": " + quoted(name.c_str()) + " takes no value");
            const std::string value = equals[1] ? std::string(equals + 1) : std::string("\"\"");
            return usage_error("unknown option " + quoted(option) + ": write " + quoted((name + " " + value).c_str()) +
                               " (the value after a space)");
        }
    }
    return usage_error("unknown option " + quoted(option));
}

// Whether `path` ends with `tail` (a lower-case suffix), in any case.
bool has_suffix_any_case(const std::string& path, const std::string& tail) {
    if (path.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        const char c = path[path.size() - tail.size() + i];
        if (static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != tail[i]) return false;
    }
    return true;
}

// A name a user would take for a BLIF file: the program saves its own
// netlist format only, so such a save is refused rather than misnamed.
bool is_blif_name(const std::string& path) {
    return has_suffix_any_case(path, ".blif") || has_suffix_any_case(path, ".blif.gz");
}

// A name a user would take for gzip data: the save writes plain text, so such
// a name is refused rather than given to text.
bool is_gzip_name(const std::string& path) { return has_suffix_any_case(path, ".gz"); }

bool parse_int(const char* s, int* out) {
    if (!s || !*s) return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (errno != 0 || *end != '\0' || v < 0 || v > 100000) return false;
    *out = int(v);
    return true;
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

// The revision name of the run's compile (RUVE_HOST_COMPILE's default),
// which names the engine's change-log files and the project's stage files.
const char* const k_revision = "physopt";

// Refuses a run one of whose files is a working file of its job (the
// table of host/ruve_host_working_files.h), and hands the files to the
// engine's writers of working files (through the job's file set), which
// never write or remove one of them.
int refuse_working_files(const std::vector<std::pair<const char*, std::string>>& files, JOB& job) {
    const RUN_OPTIONS& opt = job.opt;
    const int jobs = (opt.compile || opt.read_log ? RUVE_HOST_WORKING_COMPILE : 0) |
                     (opt.measures ? RUVE_HOST_WORKING_MEASURES : 0) |
                     (opt.edits >= 0 || !opt.log.empty() ? RUVE_HOST_WORKING_LOG : 0);
    const std::string error = ruve_host_check_working_files(files, jobs, k_revision);
    if (!error.empty()) return usage_error(error);
    std::vector<std::string> paths;
    for (const auto& file : files) paths.push_back(file.second);
    job.files.set(paths);
    return -1;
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

// ---- Timing report (--timing, --period, --delay-model) ----

// The timing options' values (--period, --delay-model, --ite-check) into
// *timing: 1 taken, 2 a usage error (reported).  --timing and --ite are
// flags (parse_flag).
int parse_ite_check(const RUVE_HOST_OPTION& row, int argc, char** argv, int* i, TIMING_OPTIONS* timing) {
    if (timing->ite_check > 0) return usage_error("option " + named(row) + " is given twice");
    if (*i + 1 >= argc) return usage_error("option " + named(row) + " needs a value");
    const char* value = argv[++*i];
    if (!row.parse_value(value, &timing->ite_check))
        return usage_error("invalid edit count " + quoted(value) + " (" + row.range_text() + ")");
    return 1;
}

int parse_period(const RUVE_HOST_OPTION& row, int argc, char** argv, int* i, TIMING_OPTIONS* timing) {
    if (*i + 1 >= argc) return usage_error("option " + named(row) + " needs a value");
    const char* value = argv[++*i];
    if (timing->period >= 0) return usage_error("option " + named(row) + " is given twice");
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(value, &end, 10);
    if (!*value || *end || errno || v <= 0 || v > 2147483647L)
        return usage_error("invalid period " + quoted(value) + " (a positive integer of ps)");
    timing->period = v;
    return 1;
}

int parse_delay_model(const RUVE_HOST_OPTION& row, int argc, char** argv, int* i, TIMING_OPTIONS* timing) {
    if (*i + 1 >= argc) return usage_error("option " + named(row) + " needs a value");
    const char* value = argv[++*i];
    if (!timing->delay_model.empty()) return usage_error("option " + named(row) + " is given twice");
    if (!*value) return usage_error("option " + named(row) + " needs 'unit' or a file name");
    timing->delay_model = value;
    return 1;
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

// ---- Flow selection settings: --test-string, --effort, --optimize, --cfg.

// Whether two values of switch `name` that its checks accepted mean the
// same, as the engine reads them (cfg_same_value).
bool same_switch_value(const std::string& name, const std::string& a, const std::string& b) {
    if (a == b) return true;
    const CFG_SWITCH* sw = cfg_find_switch(name);
    return sw && cfg_same_value(*sw, a, b);
}

// --test-string, --effort and --optimize, each given once: the value read
// by `read` ("" or the refusal) into the job's flow settings; *given set once
// it is taken.  1 taken, 2 a usage error (reported).
int parse_flow_value(const RUVE_HOST_OPTION& row, int argc, char** argv, int* i, bool* given,
                     const std::function<std::string(const std::string&)>& read) {
    if (*i + 1 >= argc) return usage_error("option " + named(row) + " needs a value");
    const std::string value = argv[++*i];
    if (*given) return usage_error("option " + named(row) + " is given twice");
    const std::string error = read(value);
    if (!error.empty()) return usage_error(error);
    *given = true;
    return 1;
}

// A key or switch the engine does not read is named with the option.
int parse_test_string(const RUVE_HOST_OPTION& row, int argc, char** argv, int* i, RUN_OPTIONS* options) {
    RUN_OPTIONS& opt = *options;
    const int status = parse_flow_value(row, argc, argv, i, &opt.flow.has_test_string, [&](const std::string& value) {
        std::string error = ruve_host_check_test_string(value);
        if (error.empty()) {
            error = ruve_host_check_test_string_keys(value);
            if (!error.empty()) error = row.name + ": " + error;
        }
        opt.flow.test_string = value;
        return error;
    });
    if (status == 1) opt.test_string_given = true;
    return status;
}

int parse_effort(const RUVE_HOST_OPTION& row, int argc, char** argv, int* i, RUN_OPTIONS* options) {
    RUVE_HOST_FLOW_SETTINGS& flow = options->flow;
    return parse_flow_value(row, argc, argv, i, &options->effort_given,
                            [&flow](const std::string& value) { return ruve_host_parse_effort(value, &flow.effort); });
}

int parse_optimize(const RUVE_HOST_OPTION& row, int argc, char** argv, int* i, RUN_OPTIONS* options) {
    RUVE_HOST_FLOW_SETTINGS& flow = options->flow;
    return parse_flow_value(row, argc, argv, i, &options->optimize_given, [&flow](const std::string& value) {
        return ruve_host_parse_optimizations(value, &flow.optimizations);
    });
}

// --cfg NAME=VALUE, repeatable with one value per switch.
int parse_cfg(const RUVE_HOST_OPTION& row, int argc, char** argv, int* i, RUN_OPTIONS* options) {
    RUN_OPTIONS& opt = *options;
    if (*i + 1 >= argc) return usage_error("option " + named(row) + " needs a value");
    const std::string value = argv[++*i];
    std::pair<std::string, std::string> name_value;
    std::string error = ruve_host_parse_switch(value, &name_value);
    if (error.empty()) {
        error = ruve_host_check_switch_name(name_value.first);
        if (!error.empty()) error = row.name + ": " + error;
    }
    if (error.empty()) error = ruve_host_check_switch_value(name_value.first, name_value.second);
    if (error.empty()) error = ruve_host_check_tune_string(name_value.first, name_value.second);
    if (error.empty()) {
        error = ruve_host_check_tune_string_keys(name_value.first, name_value.second);
        if (!error.empty()) error = row.name + " " + name_value.first + ": " + error;
    }
    // One value per switch: a second of another value is refused, one of
    // the same value adds nothing.
    bool repeated = false;
    for (const auto& earlier : opt.flow.switches) {
        if (!error.empty() || earlier.first != name_value.first) continue;
        if (!same_switch_value(name_value.first, earlier.second, name_value.second))
            error = "option " + named(row) + " is given twice for " + name_value.first + ": " +
                    quoted(earlier.second.c_str()) + " and " + quoted(name_value.second.c_str());
        repeated = true;
    }
    if (!repeated) opt.flow.switches.push_back(name_value);
    if (!error.empty()) return usage_error(error);
    return 1;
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

// ---- The run as a project (--project DIR).

// --project: 1 taken (*dir set), 2 a usage error (reported).
int parse_project_option(const RUVE_HOST_OPTION& row, int argc, char** argv, int* i, std::string* dir) {
    if (*i + 1 >= argc || !*argv[*i + 1]) return usage_error("option " + named(row) + " needs a folder");
    if (!dir->empty()) return usage_error("option " + named(row) + " is given twice");
    *dir = argv[++*i];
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

// ---- The job's start state ----

// The job running now (null between jobs), for the out-of-memory message of
// the last resort below, which no stack frame of the job reaches.
const JOB* g_running_job = nullptr;

// Every job starts from the program's start state, whatever a job before it
// in the same process left (a host that runs jobs one after another), and
// leaves it so: the configuration switches, the internal errors raised and
// the analyser's settings.  The rest of the job's state is the job's own
// (its names and ids among it: JOB::names, JOB::ids).
void clear_process_settings() {
    cfg_clear_all();
    MSG_INTERNAL_ERROR::clear();
    tdc_get_accessories()->reset();
}

JOB::JOB() {
    clear_process_settings();
    g_running_job = this;
}

JOB::~JOB() {
    if (g_running_job == this) g_running_job = nullptr;
    clear_process_settings();
}

// ---- Parsing the command line into the job's options ----

// The option handlers: each takes its option at argv[*i] (and its value,
// moving *i past it) into the job's options, 1 taken, 2 a usage error
// (reported).  parse_option chooses one by the row's id.

// A flag: taken once.
int parse_flag(const RUVE_HOST_OPTION& row, bool* flag) {
    if (*flag) return usage_error("option " + named(row) + " is given twice");
    *flag = true;
    return 1;
}

// A file name of an input or output (--blif, --netlist, --save, --log);
// `refusal` ("" or why not) judges a name that is given.
int parse_file(const RUVE_HOST_OPTION& row, int argc, char** argv, int* i, std::string* file,
               std::string (*refusal)(const RUVE_HOST_OPTION& row, const char* name) = nullptr) {
    if (*i + 1 >= argc) return usage_error("option " + named(row) + " needs a value");
    const char* value = argv[++*i];
    if (!file->empty()) return usage_error("option " + named(row) + " is given twice");
    if (!*value) return usage_error("option " + named(row) + " needs a file name");
    const std::string refused = refusal ? refusal(row, value) : std::string();
    if (!refused.empty()) return usage_error(refused);
    *file = value;
    return 1;
}

// A --save name that is a BLIF or gzip name: the save writes the program's
// own plain netlist text only.
std::string save_name_refusal(const RUVE_HOST_OPTION& row, const char* name) {
    if (is_blif_name(name))
        return row.name + " " + quoted(name) + ": the program saves its own netlist format only, not BLIF (name it .cdb)";
    if (is_gzip_name(name))
        return row.name + " " + quoted(name) + ": the program saves plain netlist text only, not gzip (name it .cdb)";
    return std::string();
}

// --replay and --read-log: the change log (one of them, once); --read-log
// also makes the compile replay it.
int parse_log(const RUVE_HOST_OPTION& row, int argc, char** argv, int* i, RUN_OPTIONS* options) {
    RUN_OPTIONS& opt = *options;
    if (*i + 1 >= argc) return usage_error("option " + named(row) + " needs a value");
    const char* value = argv[++*i];
    if (row.id == RUVE_HOST_OPT_READ_LOG) opt.read_log = true;
    if (!opt.replay.empty())
        return usage_error("option " + named(RUVE_HOST_OPT_READ_LOG) + " (or " + named(RUVE_HOST_OPT_REPLAY) +
                           ") is given twice");
    if (!*value) return usage_error("option " + named(row) + " needs a file name");
    opt.replay = value;
    return 1;
}

// A count of the row's range (--seed, --edits, --register-edits), taken once;
// `invalid` names it in the refusal of a value out of range.
int parse_count(const RUVE_HOST_OPTION& row, int argc, char** argv, int* i, const char* invalid, int* count) {
    if (*i + 1 >= argc) return usage_error("option " + named(row) + " needs a value");
    const char* value = argv[++*i];
    if (*count >= 0) return usage_error("option " + named(row) + " is given twice");
    long parsed = 0;
    if (!row.parse_value(value, &parsed)) return usage_error(std::string(invalid) + " " + quoted(value));
    *count = static_cast<int>(parsed);
    return 1;
}

int parse_family(const RUVE_HOST_OPTION& row, int argc, char** argv, int* i, int* family) {
    if (*i + 1 >= argc) return usage_error("option " + named(row) + " needs a value");
    const char* value = argv[++*i];
    if (*family >= 0) return usage_error("option " + named(row) + " is given twice");
    if (!parse_int(value, family)) return family_error(value);
    return 1;
}

int parse_migration(const RUVE_HOST_OPTION& row, int argc, char** argv, int* i, int* migration) {
    if (*i + 1 >= argc) return usage_error("option " + named(row) + " needs a value");
    if (*migration >= 0) return usage_error("option " + named(row) + " is given twice");
    const char* value = argv[++*i];
    if (!parse_int(value, migration)) return usage_error("invalid migration family " + quoted(value));
    return 1;
}

int parse_grid(const RUVE_HOST_OPTION& row, int argc, char** argv, int* i, int* grid) {
    if (*i + 1 >= argc) return usage_error("option " + named(row) + " needs a value");
    if (*grid >= 0) return usage_error("option " + named(row) + " is given twice");
    const char* value = argv[++*i];
    long parsed = 0;
    if (!row.parse_value(value, &parsed))
        return usage_error("invalid grid size " + quoted(value) + " (" + row.range_text() + ")");
    *grid = static_cast<int>(parsed);
    return 1;
}

// A short form's parameters (--retime, --ram-map, --pipe-async,
// --pipeline), taken once: `read` checks them and writes the test string
// they stand for ("" or the refusal).
int parse_short_form(const RUVE_HOST_OPTION& row, int argc, char** argv, int* i, bool* given,
                     const std::function<std::string(const std::string&)>& read) {
    if (*i + 1 >= argc) return usage_error("option " + named(row) + " needs a value (the parameters, may be empty)");
    if (*given) return usage_error("option " + named(row) + " is given twice");
    const std::string error = read(argv[++*i]);
    if (!error.empty()) return usage_error(error);
    *given = true;
    return 1;
}

// --pipe-async and --pipeline: the pipelining test string of the parameters.
int parse_pipelining(const RUVE_HOST_OPTION& row, int argc, char** argv, int* i, RUN_OPTIONS* options) {
    RUN_OPTIONS& opt = *options;
    const bool async = row.id == RUVE_HOST_OPT_PIPE_ASYNC;
    return parse_short_form(row, argc, argv, i, async ? &opt.pipe_async : &opt.pipeline, [&](const std::string& params) {
        const std::string error =
            ruve_host_check_option_params(row.name.c_str(), async ? "asynchronous-pipelining" : "pipelining",
                                          async ? FSYN_ALGO_PIPE_ASYNC : FSYN_ALGO_PIPELINE, params, "NI=5:NP=1");
        if (error.empty())
            opt.pipe_test_string =
                async ? "PIPE_ASYNC(" + params + ")|PIPE_ASYNC(" + params + ")" : "|PIPELINE(" + params + ")";
        return error;
    });
}

int parse_async_reset(const RUVE_HOST_OPTION& row, int argc, char** argv, int* i, std::string* pin) {
    if (*i + 1 >= argc) return usage_error("option " + named(row) + " needs a value (the pin name)");
    if (!pin->empty()) return usage_error("option " + named(row) + " is given twice");
    *pin = argv[++*i];
    if (pin->empty()) return usage_error("option " + named(row) + " needs a pin name");
    return 1;
}

// --assign, repeatable with one value per PATH:ACF.
int parse_assign(const RUVE_HOST_OPTION& row, int argc, char** argv, int* i,
                 std::vector<RUVE_HOST_COMPILE_JOB::ASSIGNMENT>* assignments) {
    if (*i + 1 >= argc) return usage_error("option " + named(row) + " needs a value (PATH:ACF=VALUE)");
    RUVE_HOST_COMPILE_JOB::ASSIGNMENT assignment;
    const std::string error = parse_assignment(argv[++*i], &assignment);
    if (!error.empty()) return usage_error(error);
    // One value per assignment: the same PATH:ACF again with another value
    // is refused, with the same value it adds nothing.
    for (const RUVE_HOST_COMPILE_JOB::ASSIGNMENT& earlier : *assignments) {
        if (earlier.path != assignment.path || earlier.acf != assignment.acf) continue;
        const bool same = earlier.value == assignment.value ||
                          (!ruve_host_assignment_setting(std::to_string(assignment.acf))->on_off &&
                           std::atoll(earlier.value.c_str()) == std::atoll(assignment.value.c_str()));
        if (!same)
            return usage_error("option " + named(row) + " is given twice for " + assignment.path + ":" +
                               std::to_string(assignment.acf) + ": " + quoted(earlier.value.c_str()) + " and " +
                               quoted(assignment.value.c_str()));
        return 1;
    }
    assignments->push_back(assignment);
    long long registers = 0;
    for (const RUVE_HOST_COMPILE_JOB::ASSIGNMENT& earlier : *assignments)
        if (earlier.acf == 705) registers += std::max(0LL, std::atoll(earlier.value.c_str()));
    if (registers > ruve_host_max_pipeline_registers())
        return usage_error("invalid assignment " + quoted(argv[*i]) + " (the 705 assignments ask for " +
                           std::to_string(registers) + " pipeline registers in all: at most " +
                           std::to_string(ruve_host_max_pipeline_registers()) + ", what one device holds)");
    return 1;
}

// Option `row` of the table at argv[*i] (and its value): 1 taken, 2 a usage
// error (reported).  One case an id and no default: the compiler names an
// id left without its handler.
int parse_option(const RUVE_HOST_OPTION& row, int argc, char** argv, int* i, RUN_OPTIONS* options) {
    RUN_OPTIONS& opt = *options;
    switch (row.id) {
        case RUVE_HOST_OPT_FAMILY: return parse_family(row, argc, argv, i, &opt.family);
        case RUVE_HOST_OPT_BLIF: return parse_file(row, argc, argv, i, &opt.blif);
        case RUVE_HOST_OPT_NETLIST: return parse_file(row, argc, argv, i, &opt.netlist);
        case RUVE_HOST_OPT_SAVE: return parse_file(row, argc, argv, i, &opt.save, save_name_refusal);
        case RUVE_HOST_OPT_SEED: return parse_count(row, argc, argv, i, "invalid seed", &opt.seed);
        case RUVE_HOST_OPT_MEASURES: return parse_flag(row, &opt.measures);
        case RUVE_HOST_OPT_DUP_SETS: return parse_flag(row, &opt.dup_sets);
        case RUVE_HOST_OPT_TIMING: return parse_flag(row, &opt.timing.timing);
        case RUVE_HOST_OPT_PERIOD: return parse_period(row, argc, argv, i, &opt.timing);
        case RUVE_HOST_OPT_DELAY_MODEL: return parse_delay_model(row, argc, argv, i, &opt.timing);
        case RUVE_HOST_OPT_ITE: return parse_flag(row, &opt.timing.ite);
        case RUVE_HOST_OPT_ITE_CHECK: return parse_ite_check(row, argc, argv, i, &opt.timing);
        case RUVE_HOST_OPT_BOUNDS: return parse_flag(row, &opt.bounds);
        case RUVE_HOST_OPT_PLACE: return parse_flag(row, &opt.place);
        case RUVE_HOST_OPT_PROJECT: return parse_project_option(row, argc, argv, i, &opt.project_dir);
        case RUVE_HOST_OPT_GRID: return parse_grid(row, argc, argv, i, &opt.grid);
        case RUVE_HOST_OPT_EDITS: return parse_count(row, argc, argv, i, "invalid number of edits", &opt.edits);
        case RUVE_HOST_OPT_LOG: return parse_file(row, argc, argv, i, &opt.log);
        case RUVE_HOST_OPT_REGISTER_EDITS:
            return parse_count(row, argc, argv, i, "invalid number of edits", &opt.register_edits);
        case RUVE_HOST_OPT_SWEEP: return parse_flag(row, &opt.sweep);
        case RUVE_HOST_OPT_TEST_STRING: return parse_test_string(row, argc, argv, i, &opt);
        case RUVE_HOST_OPT_EFFORT: return parse_effort(row, argc, argv, i, &opt);
        case RUVE_HOST_OPT_OPTIMIZE: return parse_optimize(row, argc, argv, i, &opt);
        case RUVE_HOST_OPT_CFG: return parse_cfg(row, argc, argv, i, &opt);
        case RUVE_HOST_OPT_REPLAY: return parse_log(row, argc, argv, i, &opt);
        case RUVE_HOST_OPT_COMPILE: return parse_flag(row, &opt.compile);
        case RUVE_HOST_OPT_READ_LOG: return parse_log(row, argc, argv, i, &opt);
        case RUVE_HOST_OPT_CLUSTER_RETRY: return parse_flag(row, &opt.cluster_retry);
        case RUVE_HOST_OPT_BACK_ANNOTATE: return parse_flag(row, &opt.back_annotate);
        case RUVE_HOST_OPT_MIGRATION: return parse_migration(row, argc, argv, i, &opt.migration);
        case RUVE_HOST_OPT_MEASURE: return parse_flag(row, &opt.measure);
        case RUVE_HOST_OPT_TRACE: return parse_flag(row, &opt.trace);
        case RUVE_HOST_OPT_RETIME:
            return parse_short_form(row, argc, argv, i, &opt.retime, [&opt](const std::string& params) {
                return ruve_host_retime_test_string(params, &opt.retime_test_string);
            });
        case RUVE_HOST_OPT_RAM_MAP:
            return parse_short_form(row, argc, argv, i, &opt.ram_map, [&opt](const std::string& params) {
                return ruve_host_ram_map_test_string(params, &opt.ram_map_test_string);
            });
        case RUVE_HOST_OPT_ASYNC_RESET: return parse_async_reset(row, argc, argv, i, &opt.async_reset);
        case RUVE_HOST_OPT_ASSIGN: return parse_assign(row, argc, argv, i, &opt.assignments);
        case RUVE_HOST_OPT_PIPE_ASYNC: return parse_pipelining(row, argc, argv, i, &opt);
        case RUVE_HOST_OPT_PIPELINE: return parse_pipelining(row, argc, argv, i, &opt);
        case RUVE_HOST_OPT_COUNT: break;
    }
    return unknown_option_error(row.name.c_str());
}

}  // namespace

int ruve_host_parse_options(int argc, char** argv, RUN_OPTIONS* options, bool* any_option) {
    RUN_OPTIONS& opt = *options;
    bool any = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::printf("%s", ruve_host_usage().c_str());
            return 0;
        }
        // Only an option of the table runs.
        const RUVE_HOST_OPTION* row = ruve_host_find_option(argv[i]);
        if (!row) return unknown_option_error(argv[i]);
        if (parse_option(*row, argc, argv, &i, &opt) != 1) return 2;
        // --trace alone still runs the example.
        if (row->id != RUVE_HOST_OPT_TRACE) any = true;
    }
    *any_option = any;
    return -1;
}

namespace {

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
    return -1;
}

// One job of the command line, start to end: parse, check, the job.
int run_job(JOB& job, int argc, char** argv) {
    RUN_OPTIONS& opt = job.opt;
    bool any = false;
    const int parsed = ruve_host_parse_options(argc, argv, &opt, &any);
    if (parsed >= 0) return parsed;
    if (!any) choose_example(&opt);
    const int short_forms = resolve_short_forms(&opt);
    if (short_forms >= 0) return short_forms;
    if (opt.example) {
        const int timing_status = apply_timing_settings(opt.timing, true);
        if (timing_status >= 0) return timing_status;
        ruve_host_set_command_line_switches(opt.flow);
        return run_netlist_job(job);
    }
    const int checked = check_options(job);
    if (checked >= 0) return checked;
    return run_netlist_job(job);
}

// Prints each distinct internal error (condition, file, line) once, in the
// order first raised, with its count.
void report_internal_errors() {
    std::vector<std::pair<const MSG_INTERNAL_ERROR_RECORD*, int>> seen;
    for (const MSG_INTERNAL_ERROR_RECORD& r : MSG_INTERNAL_ERROR::reports()) {
        auto same = [&r](const std::pair<const MSG_INTERNAL_ERROR_RECORD*, int>& e) {
            return e.first->condition == r.condition && e.first->file == r.file && e.first->line == r.line;
        };
        auto it = std::find_if(seen.begin(), seen.end(), same);
        if (it == seen.end()) seen.emplace_back(&r, 1); else ++it->second;
    }
    for (const auto& e : seen)
        std::fprintf(stderr, "internal error: %s (%s:%d), %d time%s\n", e.first->condition.c_str(),
                     e.first->file.c_str(), e.first->line, e.second, e.second == 1 ? "" : "s");
}

// Memory held back for the end of a job that ran out: the first failed
// allocation frees it, so that the destructors that run while the failure
// unwinds the job (and the message) can still allocate.
char* g_memory_reserve = nullptr;
constexpr size_t k_memory_reserve_bytes = size_t(4) << 20;

void out_of_memory() {
    if (!g_memory_reserve) throw std::bad_alloc();
    delete[] g_memory_reserve;
    g_memory_reserve = nullptr;
    throw std::bad_alloc();
}

// The last resort: an allocation failure that escapes where no exception
// may pass (a destructor, a function that must not throw) ends the program
// as main's own handler would, with the message and status 1, not with an
// abort.
[[noreturn]] void terminate_on_failure() {
    if (std::exception_ptr failure = std::current_exception()) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "physopt_run: out of memory while %s\n",
                         g_running_job ? g_running_job->activity.c_str() : "starting");
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(1);
        } catch (...) {
        }
    }
    std::abort();
}

// The job, start to end, and its exit status; *stopped when a stop signal
// unwound it (everything it made is gone when this returns).
int run_and_report(int argc, char** argv, bool* stopped) {
    JOB job;
    try {
        const int status = run_job(job, argc, argv);
        // A run that finished with its outputs written but raised internal
        // errors on the way says so by its status, and lists on stderr each
        // failed check once, with the number of times it failed.
        if (status != 0 || MSG_INTERNAL_ERROR::reports().empty()) return status;
        report_internal_errors();
        return 3;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "physopt_run: out of memory while %s\n", job.activity.c_str());
        return 1;
    } catch (const FIO_STOPPED&) {
        *stopped = true;
        return 1;
    }
}

}  // namespace

int ruve_host_run(int argc, char** argv) {
    // Out of memory anywhere ends the job with a message and status 1; the
    // netlist file a save replaces is written in full or not at all.  The
    // reserve is kept from an earlier job of the same process.
    if (!g_memory_reserve) g_memory_reserve = new char[k_memory_reserve_bytes];
    // Touched, so that the pages are really held.
    std::memset(g_memory_reserve, 0, k_memory_reserve_bytes);
    std::set_new_handler(out_of_memory);
    std::set_terminate(terminate_on_failure);
    // SIGTERM, SIGINT and SIGHUP stop the job through its failure path, and
    // the process then dies by the signal (host/ruve_host_signals.h).
    RUVE_HOST_STOP_SIGNALS signals;
    bool stopped = false;
    const int status = run_and_report(argc, argv, &stopped);
    return signals.finish(status, stopped);
}
