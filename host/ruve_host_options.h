// physopt_run's options: the one table of them, which the parser reads,
// --help prints and docs/physopt_run.md describes (a test fails when the
// page lacks an option of the table or names one it does not hold).
#pragma once

#include <string>
#include <vector>

// One per row of the table: the parser dispatches on it, so an option
// exists only while its row does (a test checks that every id has one row).
enum RUVE_HOST_OPTION_ID : int {
    RUVE_HOST_OPT_FAMILY,
    RUVE_HOST_OPT_BLIF,
    RUVE_HOST_OPT_NETLIST,
    RUVE_HOST_OPT_SAVE,
    RUVE_HOST_OPT_SEED,
    RUVE_HOST_OPT_MEASURES,
    RUVE_HOST_OPT_DUP_SETS,
    RUVE_HOST_OPT_TIMING,
    RUVE_HOST_OPT_PERIOD,
    RUVE_HOST_OPT_DELAY_MODEL,
    RUVE_HOST_OPT_ITE,
    RUVE_HOST_OPT_ITE_CHECK,
    RUVE_HOST_OPT_BOUNDS,
    RUVE_HOST_OPT_PLACE,
    RUVE_HOST_OPT_PROJECT,
    RUVE_HOST_OPT_GRID,
    RUVE_HOST_OPT_EDITS,
    RUVE_HOST_OPT_LOG,
    RUVE_HOST_OPT_REGISTER_EDITS,
    RUVE_HOST_OPT_SWEEP,
    RUVE_HOST_OPT_TEST_STRING,
    RUVE_HOST_OPT_EFFORT,
    RUVE_HOST_OPT_OPTIMIZE,
    RUVE_HOST_OPT_CFG,
    RUVE_HOST_OPT_REPLAY,
    RUVE_HOST_OPT_COMPILE,
    RUVE_HOST_OPT_READ_LOG,
    RUVE_HOST_OPT_CLUSTER_RETRY,
    RUVE_HOST_OPT_BACK_ANNOTATE,
    RUVE_HOST_OPT_MIGRATION,
    RUVE_HOST_OPT_MEASURE,
    RUVE_HOST_OPT_TRACE,
    RUVE_HOST_OPT_RETIME,
    RUVE_HOST_OPT_RAM_MAP,
    RUVE_HOST_OPT_ASYNC_RESET,
    RUVE_HOST_OPT_ASSIGN,
    RUVE_HOST_OPT_PIPE_ASYNC,
    RUVE_HOST_OPT_PIPELINE,
    RUVE_HOST_OPT_COUNT  // not an option: the number of ids
};

struct RUVE_HOST_OPTION {
    RUVE_HOST_OPTION_ID id;
    std::string name;      // "--family"
    std::string argument;  // "N"; empty for an option that takes none
    // What --help says of it; each '\n' starts a continuation line.  "%r"
    // stands for the range ("4 to 4096") and "%d" for the default.
    std::string what;
    // The values a numeric option takes (low to high; none when high < low)
    // and its value when not given (none when has_default is false).
    long low = 0;
    long high = -1;
    bool has_default = false;
    long default_value = 0;

    bool has_range() const { return low <= high; }
    // "4 to 4096"; "" without a range.
    std::string range_text() const;
    // `what` with the range and the default filled in.
    std::string help_text() const;
    // Whether `value` is a decimal integer within the range (*out set).
    bool parse_value(const char* value, long* out) const;
};

// Every option in the order --help lists them (--help itself aside).
const std::vector<RUVE_HOST_OPTION>& ruve_host_options();

// The row of option `name` ("--grid"); null for a name the table lacks.
const RUVE_HOST_OPTION* ruve_host_find_option(const char* name);

// The row of `id` (every id has one).
const RUVE_HOST_OPTION& ruve_host_option(RUVE_HOST_OPTION_ID id);

// The most pipeline registers the 705 assignments of a run may ask for, all
// of them together: the logic elements of the largest part of the device
// table (its grid times its family's LEs per LAB), each of which holds one
// register.  More could not fit on any device, and a chain of up to INT_MAX
// registers would exhaust the memory first.
long long ruve_host_max_pipeline_registers();
// The part ruve_host_max_pipeline_registers counts ("VY120").
std::string ruve_host_largest_part_name();

// The --help text: the usage lines, one entry per option of the table (the
// name and argument in a column of 16, or followed by two spaces when longer;
// continuation lines under the text), and what the program does without
// options.
std::string ruve_host_usage();
