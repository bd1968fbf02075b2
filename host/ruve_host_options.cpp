/*
 * Keeps the command-line options as one table of rows and derives both value checking and help
 * text from it. The table is built on the first call of ruve_host_options, and some of its texts
 * are composed at that moment from the engine's family list and the device table. The lookups by
 * name and by id scan that same table and hand out its rows, not copies. A row's low and high
 * serve both parse_value and the "%r" of its text, so the printed range is the accepted one.
 * ruve_host_usage expands every row through help_text and lays the results out in columns.
 */
#include "host/ruve_host_options.h"

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "db/ruve/ruve_version.h"
#include "suite/dev/dev.h"

namespace {

// The most a count option (--seed, --edits, ...) takes.
constexpr long k_max_count = 100000;

// The real part of the device table with the most logic elements (the first
// of equals), and that count.
std::pair<DEV_PART_ENUM, long long> largest_part() {
    // The count starts at 0 and the part at DEV_PART_INVALID, so a table without a part of at
    // least one logic element yields exactly this pair, and both public callers then report the
    // invalid part.
    std::pair<DEV_PART_ENUM, long long> best(DEV_PART_INVALID, 0);
    for (DEV_PART_ENUM part : DEV_PART_MANAGER::get_all_parts()) {
        int nx = 0, ny = 0;
        DEV_PART_MANAGER::get_part_grid(part, &nx, &ny);
        // Widening nx first makes the whole product 64-bit, as the multiplication runs from left
        // to right. In a 32-bit int, a 4096 x 4096 grid with 128 elements per LAB would already
        // overflow (2147483648).
        const long long les =
            static_cast<long long>(nx) * ny * DEV_PART_MANAGER::get_les_per_lab(DEV_PART_MANAGER::get_family_of(part));
        // The strict comparison is what keeps the first of equal parts; with >= the last one would
        // win, and the part named in the help of --assign could change.
        if (les > best.second) best = {part, les};
    }
    return best;
}

// "6, 12, ..., 51": the families the engine supports.
std::string supported_family_list() {
    std::string list;
    // The separator goes in front of every entry but the first, told by the list still being
    // empty: 6 gives "6", then 12 gives "6, 12".
    for (int family : ruve_supported_families()) list += (list.empty() ? "" : ", ") + std::to_string(family);
    return list;
}

}  // namespace

const std::vector<RUVE_HOST_OPTION>& ruve_host_options() {
    // Built once and never changed, so pointers and references to its rows stay valid for the rest
    // of the run. Rows that stop after their text keep the struct's defaults, low 0 and high -1,
    // which means no range. The initializer calls ruve_host_max_pipeline_registers and
    // ruve_host_largest_part_name; neither may come to use this table, since re-entering the
    // initialization of a local static is undefined.
    static const std::vector<RUVE_HOST_OPTION> options = {
        {RUVE_HOST_OPT_FAMILY, "--family", "N", "device family code (" + supported_family_list() + ")"},
        {RUVE_HOST_OPT_BLIF, "--blif", "FILE",
         "import a BLIF netlist (plain or gzip-compressed)"},
        {RUVE_HOST_OPT_NETLIST, "--netlist", "FILE",
         "load a netlist file"},
        {RUVE_HOST_OPT_SAVE, "--save", "FILE",
         "save the netlist to a netlist file (the program's own format, plain text; not a .blif or .gz name)"},
        {RUVE_HOST_OPT_SEED, "--seed", "N",
         "seed of the stand-in host (%r, default %d)", 0, k_max_count, true, 1},
        {RUVE_HOST_OPT_MEASURES, "--measures", "",
         "print the engine's resource measures after its summary"},
        {RUVE_HOST_OPT_DUP_SETS, "--dup-sets", "",
         "print the groups of duplicate outputs after the summary"},
        {RUVE_HOST_OPT_TIMING, "--timing", "",
         "analyse timing and print worst slack, fmax and the slack-ratio histogram"},
        {RUVE_HOST_OPT_PERIOD, "--period", "PS",
         "default clock period of the timing analysis (positive integer ps)"},
        {RUVE_HOST_OPT_DELAY_MODEL, "--delay-model", "M",
         "delay model of the timing analysis: 'unit' or a delay settings file"},
        {RUVE_HOST_OPT_ITE, "--ite", "",
         "with --timing: analyse once more through the incremental timing estimator and\n"
         "print its domains, domain groups and figure of merit, for example\n"
         "physopt_run --family 27 --blif ../shared/bench/mcnc_elliptic_k6.blif.gz --timing\n"
         "--delay-model unit --ite"},
        {RUVE_HOST_OPT_ITE_CHECK, "--ite-check", "N",
         "with --timing --ite: make N seeded delay edits (%r), each estimated, then\n"
         "compare the estimator with a full analysis, for example\n"
         "physopt_run --family 27 --blif ../shared/bench/mcnc_elliptic_k6.blif.gz --timing\n"
         "--period 10000 --delay-model unit --ite --ite-check 20", 1, k_max_count},
        {RUVE_HOST_OPT_BOUNDS, "--bounds", "",
         "print the retiming and BDD lower bounds of the figure of merit"},
        {RUVE_HOST_OPT_PLACE, "--place", "",
         "place the netlist on the device before the summary"},
        {RUVE_HOST_OPT_PROJECT, "--project", "DIR",
         "write the run as a project into DIR (manifest, stage 1 as loaded, stage 2\n"
         "placed at the end) for the Tcl package; needs '--place' or '--compile'"},
        {RUVE_HOST_OPT_GRID, "--grid", "N",
         "place on an N x N grid (%r) instead of the smallest that fits", DEV_MIN_GRID_SIZE, DEV_MAX_GRID_SIZE},
        {RUVE_HOST_OPT_EDITS, "--edits", "N",
         "try N seeded edits (%r) through the engine; \"edits:\" counts those made", 0, k_max_count},
        {RUVE_HOST_OPT_LOG, "--log", "FILE",
         "write the change log of the edits to FILE (families 6 and 27)"},
        {RUVE_HOST_OPT_REGISTER_EDITS, "--register-edits", "N",
         "make N seeded register edits (%r; controls from new pins, inactive\n"
         "loads, unused synchronous data, power-up high, inverted data) and save the netlist", 0, k_max_count},
        {RUVE_HOST_OPT_SWEEP, "--sweep", "",
         "place the netlist, sweep it once and print the counts after the sweep"},
        {RUVE_HOST_OPT_TEST_STRING, "--test-string", "T",
         "the engine's test string (compiler setting 671)"},
        {RUVE_HOST_OPT_EFFORT, "--effort", "E",
         "physical-synthesis effort: normal, fast or extra"},
        {RUVE_HOST_OPT_OPTIMIZE, "--optimize", "LIST",
         "retiming,resynthesis,replication,resplitting,ram,pipelining (any of them)"},
        {RUVE_HOST_OPT_CFG, "--cfg", "NAME=VAL",
         "set a configuration switch the engine or host reads (repeatable; one value per switch)"},
        {RUVE_HOST_OPT_REPLAY, "--replay", "FILE",
         "replay the partner family's change log FILE onto the netlist (families 6 and 27)"},
        {RUVE_HOST_OPT_COMPILE, "--compile", "",
         "run the stand-in fitter's compile through the engine's flows"},
        {RUVE_HOST_OPT_READ_LOG, "--read-log", "FILE",
         "compile with the partner family's change log FILE replayed in flow 1 (--replay\n"
         "replays the log without a compile, a job of its own)"},
        {RUVE_HOST_OPT_CLUSTER_RETRY, "--cluster-retry", "",
         "the compile retries clustering once (flow 3, placement again)"},
        {RUVE_HOST_OPT_BACK_ANNOTATE, "--back-annotate", "",
         "the compile routes the placed netlist and writes fsyn_delays.txt (flow 6)"},
        {RUVE_HOST_OPT_MIGRATION, "--migration", "F",
         "the device's migration partner family (a compile without --read-log)"},
        {RUVE_HOST_OPT_MEASURE, "--measure", "",
         "the compile prints fom, depth, registers and LUTs before and after it, the depth\n"
         "bound of retiming, and checks the result against the input by simulation"},
        {RUVE_HOST_OPT_TRACE, "--trace", "",
         "print the engine's trace lines (\"trace: ...\") during a compile"},
        {RUVE_HOST_OPT_RETIME, "--retime", "P",
         "retime in the late flow: --compile --measure --test-string \"RTM(P)\" (with\n"
         "RESTORE_NETLIST=1 unless P sets it: a worse result puts the input back); P is a\n"
         "colon-separated parameter list without ';', '|', '(' or ')' (may be empty);\n"
         "family 51, which runs no late flow, retimes in the post-clustering flow after\n"
         "placement (--test-string \"|RTM(P)|\")"},
        {RUVE_HOST_OPT_RAM_MAP, "--ram-map", "P",
         "logic-to-RAM mapping in the fit-early flow: --compile --measure --test-string\n"
         "\"RAM_MAP(P)|\"; P as for --retime (not with '--migration' or '--read-log': the\n"
         "change log cannot rebuild the RAMs; not families 27 and 51); a measured compile prints\n"
         "memories_created: and one mif: line per Memory Initialization File written"},
        {RUVE_HOST_OPT_ASYNC_RESET, "--async-reset", "PIN",
         "add a reset synchronizer fed by a new input pin PIN, its global buffer\n"
         "driving the clear of every register whose clear is free (a measured compile\n"
         "then prints clear_slack_before: and clear_slack_after:)"},
        {RUVE_HOST_OPT_ASSIGN, "--assign", "PATH:ACF=VALUE",
         "set per-instance setting ACF (703, 704 or 705) on the instance of\n"
         "full path PATH; 704 takes ON or OFF, the others a decimal integer (repeatable,\n"
         "one value per PATH:ACF); the pipeline registers 705 asks for, added over all\n"
         "its assignments, at most " + std::to_string(ruve_host_max_pipeline_registers()) +
             " (the registers of the largest device, " + ruve_host_largest_part_name() + ")"},
        {RUVE_HOST_OPT_PIPE_ASYNC, "--pipe-async", "P",
         "asynchronous-signal pipelining: --compile --measure --test-string\n"
         "\"PIPE_ASYNC(P)|PIPE_ASYNC(P)\"; P as for --retime"},
        {RUVE_HOST_OPT_PIPELINE, "--pipeline", "P",
         "user pipelining (family 46): --compile --measure --test-string \"|PIPELINE(P)\""},
    };
    return options;
}

const RUVE_HOST_OPTION* ruve_host_find_option(const char* name) {
    // The loop variable must be a reference, because the address returned has to point into the
    // table and not at a copy that dies with the loop. Names match whole, so "--ite" does not find
    // "--ite-check". A null name must not be passed, as it is compared with a std::string.
    for (const RUVE_HOST_OPTION& o : ruve_host_options())
        if (o.name == name) return &o;
    return nullptr;
}

const RUVE_HOST_OPTION& ruve_host_option(RUVE_HOST_OPTION_ID id) {
    // Searching by id instead of indexing with it leaves the row order free to follow the help
    // listing. RUVE_HOST_OPT_COUNT has no row and ends in the abort.
    for (const RUVE_HOST_OPTION& o : ruve_host_options())
        if (o.id == id) return o;
    // Every id has its row (tests/host checks it); reaching here is a table
    // edited without its id.
    std::abort();
}

// Goes through the device table again on each call. The name below comes from the same search, so
// count and name belong to the same part.
long long ruve_host_max_pipeline_registers() { return largest_part().second; }

std::string ruve_host_largest_part_name() { return DEV_PART_MANAGER::get_part_name(largest_part().first); }

std::string RUVE_HOST_OPTION::range_text() const {
    return has_range() ? std::to_string(low) + " to " + std::to_string(high) : std::string();
}

std::string RUVE_HOST_OPTION::help_text() const {
    std::string text = what;
    // A lone '%' at the very end of the text has no letter after it and ends the loop unchanged.
    // For --seed, "(%r, default %d)" becomes "(0 to 100000, default 1)".
    for (size_t at = text.find('%'); at != std::string::npos && at + 1 < text.size(); at = text.find('%', at)) {
        // In a row without a range, "%r" becomes nothing. Any other pair is replaced by itself and
        // so stays as written.
        const std::string fill = text[at + 1] == 'r'   ? range_text()
                                 : text[at + 1] == 'd' ? std::to_string(default_value)
                                                       : text.substr(at, 2);
        text.replace(at, 2, fill);
        // Continuing behind the filled-in text keeps it from being scanned again; without this
        // step an unknown pair, replaced by itself, would be found forever.
        at += fill.size();
    }
    return text;
}

bool RUVE_HOST_OPTION::parse_value(const char* value, long* out) const {
    // An empty string needs its own test: strtol would return 0 and leave end on the terminator,
    // which the check below would take for a valid 0.
    if (!value || !*value) return false;
    // strtol sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would reject a good number.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(value, &end, 10);
    // Text after the digits ("12x") or no digits at all leaves end before the terminator. A row
    // without a range refuses every number, since each is either below 0 or above -1; its option
    // has to be parsed another way. On failure *out keeps its old value.
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    *out = v;
    return true;
}

std::string ruve_host_usage() {
    // These synopsis lines are written by hand, not drawn from the table, so a renamed option has
    // to be changed here too.
    std::string text =
        "usage: physopt_run [--family N (--blif FILE | --netlist FILE) [--save FILE] [--seed N] [--measures]\n"
        "                   [--place [--grid N]]]\n";
    // Two leading spaces plus the column of 16.
    const std::string indent(18, ' ');
    for (const RUVE_HOST_OPTION& o : ruve_host_options()) {
        std::string head = "  " + o.name + (o.argument.empty() ? "" : " " + o.argument);
        // "  --family N" has 12 characters and gets 6 spaces, while "  --register-edits N" has 20
        // and gets two. The size test also guards the subtraction, which is unsigned and would
        // wrap to a huge count for a longer head.
        head += head.size() < indent.size() ? std::string(indent.size() - head.size(), ' ') : std::string("  ");
        std::string what = o.help_text();
        // Works on the expanded copy, so the table keeps its bare newlines. The next search starts
        // just behind the inserted indent, where a directly following newline is still found.
        for (size_t at = what.find('\n'); at != std::string::npos; at = what.find('\n', at + 1 + indent.size()))
            what.insert(at + 1, indent);
        text += head + what + "\n";
    }
    // Also fixed text: it has to follow by hand when the run without options changes its family,
    // period or delay model.
    text +=
        "Without options: print the version and the supported families and retime the embedded example\n"
        "(family 27) as --delay-model unit --period 2000 --retime \"\" would.\n";
    return text;
}
