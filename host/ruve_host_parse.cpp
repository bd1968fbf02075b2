// physopt_run's parser: the command line of one job into its options, one
// handler an option of the table (host/ruve_host_options.h), chosen by the
// row's id; and the refusals, which name the options by their rows.
#include "host/ruve_host_job_options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_version.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_flow_options.h"
#include "host/ruve_host_options.h"
#include "host/ruve_host_settings.h"
#include "suite/cdbio/cdbio.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"

namespace physopt_run {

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
// "'--family N'": the option with the name of its argument, as the help writes it.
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

// ---- The timing options (--timing, --period, --delay-model, --ite, --ite-check) ----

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

// ---- The run as a project (--project DIR).

// --project: 1 taken (*dir set), 2 a usage error (reported).
int parse_project_option(const RUVE_HOST_OPTION& row, int argc, char** argv, int* i, std::string* dir) {
    if (*i + 1 >= argc || !*argv[*i + 1]) return usage_error("option " + named(row) + " needs a folder");
    if (!dir->empty()) return usage_error("option " + named(row) + " is given twice");
    *dir = argv[++*i];
    return 1;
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

}  // namespace physopt_run

using namespace physopt_run;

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
