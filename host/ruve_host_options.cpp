#include "host/ruve_host_options.h"

#include "db/ruve/ruve_version.h"

namespace {

// "6, 12, ..., 51": the families the engine supports.
std::string supported_family_list() {
    std::string list;
    for (int family : ruve_supported_families()) list += (list.empty() ? "" : ", ") + std::to_string(family);
    return list;
}

}  // namespace

const std::vector<RUVE_HOST_OPTION>& ruve_host_options() {
    static const std::vector<RUVE_HOST_OPTION> options = {
        {"--family", "N", "device family code (" + supported_family_list() + ")"},
        {"--blif", "FILE",
         "import a BLIF netlist (plain or gzip-compressed)"},
        {"--netlist", "FILE",
         "load a netlist file"},
        {"--save", "FILE",
         "save the netlist to a netlist file (the program's own format, plain text; not a .blif or .gz name)"},
        {"--seed", "N",
         "seed of the stand-in host (0 to 100000, default 1)"},
        {"--measures", "",
         "print the engine's resource measures after its summary"},
        {"--dup-sets", "",
         "print the groups of duplicate outputs after the summary"},
        {"--timing", "",
         "analyse timing and print worst slack, fmax and the slack-ratio histogram"},
        {"--period", "PS",
         "default clock period of the timing analysis (positive integer ps)"},
        {"--delay-model", "M",
         "delay model of the timing analysis: 'unit' or a delay settings file"},
        {"--ite", "",
         "with --timing: analyse once more through the incremental timing estimator and\n"
         "print its domains, domain groups and figure of merit, for example\n"
         "physopt_run --family 27 --blif ../shared/bench/mcnc_elliptic_k6.blif.gz --timing\n"
         "--delay-model unit --ite"},
        {"--ite-check", "N",
         "with --timing --ite: make N seeded delay edits, each estimated, then compare the\n"
         "estimator with a full analysis, for example\n"
         "physopt_run --family 27 --blif ../shared/bench/mcnc_elliptic_k6.blif.gz --timing\n"
         "--period 10000 --delay-model unit --ite --ite-check 20"},
        {"--bounds", "",
         "print the retiming and BDD lower bounds of the figure of merit"},
        {"--place", "",
         "place the netlist on the device before the summary"},
        {"--project", "DIR",
         "write the run as a project into DIR (manifest, stage 1 as loaded, stage 2\n"
         "placed at the end) for the Tcl package; needs '--place' or '--compile'"},
        {"--grid", "N",
         "place on an N x N grid (4 to 4096) instead of the smallest that fits"},
        {"--edits", "N",
         "try N seeded edits (0 to 100000) through the engine; \"edits:\" counts those made"},
        {"--log", "FILE",
         "write the change log of the edits to FILE (families 6 and 27)"},
        {"--register-edits", "N",
         "make N seeded register edits (0 to 100000; controls from new pins, inactive\n"
         "loads, unused synchronous data, power-up high, inverted data) and save the netlist"},
        {"--sweep", "",
         "place the netlist, sweep it once and print the counts after the sweep"},
        {"--test-string", "T",
         "the engine's test string (compiler setting 671)"},
        {"--effort", "E",
         "physical-synthesis effort: normal, fast or extra"},
        {"--optimize", "LIST",
         "retiming,resynthesis,replication,resplitting,ram,pipelining (any of them)"},
        {"--cfg", "NAME=VAL",
         "set a configuration switch the engine or host reads (repeatable; one value per switch)"},
        {"--replay", "FILE",
         "replay the partner family's change log FILE onto the netlist (families 6 and 27)"},
        {"--compile", "",
         "run the stand-in fitter's compile through the engine's flows"},
        {"--read-log", "FILE",
         "compile with the partner family's change log FILE replayed in flow 1 (--replay\n"
         "replays the log without a compile, a job of its own)"},
        {"--cluster-retry", "",
         "the compile retries clustering once (flow 3, placement again)"},
        {"--back-annotate", "",
         "the compile routes the placed netlist and writes fsyn_delays.txt (flow 6)"},
        {"--migration", "F",
         "the device's migration partner family (a compile without --read-log)"},
        {"--measure", "",
         "the compile prints fom, depth, registers and LUTs before and after it, the depth\n"
         "bound of retiming, and checks the result against the input by simulation"},
        {"--trace", "",
         "print the engine's trace lines (\"trace: ...\") during a compile"},
        {"--retime", "P",
         "retime in the late flow: --compile --measure --test-string \"RTM(P)\" (with\n"
         "RESTORE_NETLIST=1 unless P sets it: a worse result puts the input back); P is a\n"
         "colon-separated parameter list without ';', '|', '(' or ')' (may be empty);\n"
         "family 51, which runs no late flow, retimes in the post-clustering flow after\n"
         "placement (--test-string \"|RTM(P)|\")"},
        {"--ram-map", "P",
         "logic-to-RAM mapping in the fit-early flow: --compile --measure --test-string\n"
         "\"RAM_MAP(P)|\"; P as for --retime (not with '--migration' or '--read-log': the\n"
         "change log cannot rebuild the RAMs; not families 27 and 51); a measured compile prints\n"
         "memories_created: and one mif: line per Memory Initialization File written"},
        {"--async-reset", "PIN",
         "add a reset synchronizer fed by a new input pin PIN, its global buffer\n"
         "driving the clear of every register whose clear is free (a measured compile\n"
         "then prints clear_slack_before: and clear_slack_after:)"},
        {"--assign", "PATH:ACF=VALUE",
         "set per-instance setting ACF (703, 704 or 705) on the instance of\n"
         "full path PATH; 704 takes ON or OFF, the others a decimal integer (repeatable,\n"
         "one value per PATH:ACF); the pipeline registers 705 asks for, added over all\n"
         "its assignments, at most 84480 (the registers of the largest device, VY120)"},
        {"--pipe-async", "P",
         "asynchronous-signal pipelining: --compile --measure --test-string\n"
         "\"PIPE_ASYNC(P)|PIPE_ASYNC(P)\"; P as for --retime"},
        {"--pipeline", "P",
         "user pipelining (family 46): --compile --measure --test-string \"|PIPELINE(P)\""},
    };
    return options;
}

std::string ruve_host_usage() {
    std::string text =
        "usage: physopt_run [--family N (--blif FILE | --netlist FILE) [--save FILE] [--seed N] [--measures]\n"
        "                   [--place [--grid N]]]\n";
    const std::string indent(18, ' ');
    for (const RUVE_HOST_OPTION& o : ruve_host_options()) {
        std::string head = "  " + o.name + (o.argument.empty() ? "" : " " + o.argument);
        head += head.size() < indent.size() ? std::string(indent.size() - head.size(), ' ') : std::string("  ");
        std::string what = o.what;
        for (size_t at = what.find('\n'); at != std::string::npos; at = what.find('\n', at + 1 + indent.size()))
            what.insert(at + 1, indent);
        text += head + what + "\n";
    }
    text +=
        "Without options: print the version and the supported families and retime the embedded example\n"
        "(family 27) as --delay-model unit --period 2000 --retime \"\" would.\n";
    return text;
}
