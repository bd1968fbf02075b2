// physopt_run's parser against its option table: every row's option is
// taken into the job's options (and changes them), and its refusals name
// the option by the row.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/ruve_host_job_options.h"
#include "host/ruve_host_options.h"
#include "host/ruve_host_run.h"
#include "tests/scoped_temp_cwd.h"

namespace {

// Every field of the parsed options, one "name=value" a line: two parses
// that differ in any field differ here.
std::string parsed_options_text(const RUN_OPTIONS& o) {
    // New fields of RUN_OPTIONS have to be added here by hand. A field left out is invisible to
    // the comparisons below, so an option that sets only that field would look as if it changed
    // nothing.
    std::ostringstream t;
    // A flag that comes with a test string is written as flag, colon, string, so that an option
    // given with an empty string still shows through its flag.
    t << "family=" << o.family << "\nblif=" << o.blif << "\nnetlist=" << o.netlist << "\nsave=" << o.save
      << "\nexample=" << o.example << "\nseed=" << o.seed << "\nmeasures=" << o.measures << "\ndup_sets=" << o.dup_sets
      << "\nplace=" << o.place << "\ngrid=" << o.grid << "\nedits=" << o.edits << "\nlog=" << o.log
      << "\nregister_edits=" << o.register_edits << "\nreplay=" << o.replay << "\nsweep=" << o.sweep
      << "\ncompile=" << o.compile << "\ncluster_retry=" << o.cluster_retry << "\nback_annotate=" << o.back_annotate
      << "\nmigration=" << o.migration << "\nread_log=" << o.read_log << "\nmeasure=" << o.measure
      << "\ntrace=" << o.trace << "\nretime=" << o.retime << ":" << o.retime_test_string << "\nram_map=" << o.ram_map
      << ":" << o.ram_map_test_string << "\nasync_reset=" << o.async_reset << "\npipe_async=" << o.pipe_async
      << "\npipeline=" << o.pipeline << ":" << o.pipe_test_string << "\ntiming=" << o.timing.timing << ","
      << o.timing.period << "," << o.timing.delay_model << "," << o.timing.ite << "," << o.timing.ite_check
      << "\nbounds=" << o.bounds << "\nproject=" << o.project_dir << "\ntest_string=" << o.flow.has_test_string << ":"
      << o.flow.test_string << "\neffort=" << o.flow.effort << "\noptimizations=" << o.flow.optimizations.size();
    // The count stands before the numbers, each led by a comma: optimizations 3 and 5 are written
    // as "optimizations=2,3,5", and none as "optimizations=0".
    for (int s : o.flow.optimizations) t << "," << s;
    t << "\nswitches=";
    for (const auto& s : o.flow.switches) t << s.first << "=" << s.second << ";";
    t << "\nassignments=";
    for (const auto& a : o.assignments) t << a.path << ":" << a.acf << "=" << a.value << ";";
    // These tell that an option was given apart from the value it left, so a value equal to the
    // default can still change the text. The three stand side by side without a separator, in the
    // order effort, test string, optimize.
    t << "\ngiven=" << o.effort_given << o.test_string_given << o.optimize_given << "\n";
    return t.str();
}

// A value each option that takes one accepts, and a second one that differs
// from it (a repeatable option refuses it for the same switch or path).
const std::map<std::string, std::pair<std::string, std::string>>& option_values() {
    // The first value has to differ from the default, or the option alone would not change the
    // parse: --seed takes 3 because its default is 1. --cfg and --assign keep the same switch or
    // path in both values, since only that makes the second one a repeat. Options with like
    // arguments share a value on purpose (NI=2 for --retime, --pipe-async and --pipeline), so
    // their parses must differ by more than the value.
    static const std::map<std::string, std::pair<std::string, std::string>> values = {
        {"--family", {"12", "27"}},
        {"--blif", {"a.blif", "b.blif"}},
        {"--netlist", {"a.cdb", "b.cdb"}},
        {"--save", {"out.cdb", "other.cdb"}},
        {"--seed", {"3", "4"}},
        {"--period", {"1000", "2000"}},
        {"--delay-model", {"unit", "delays.txt"}},
        {"--ite-check", {"5", "6"}},
        {"--project", {"project", "other"}},
        {"--grid", {"10", "12"}},
        {"--edits", {"5", "6"}},
        {"--log", {"a.psl", "b.psl"}},
        {"--register-edits", {"3", "4"}},
        {"--test-string", {"RTM(NI=1)", "RWR(NI=1)"}},
        {"--effort", {"fast", "extra"}},
        {"--optimize", {"retiming", "resynthesis"}},
        {"--cfg", {"fsyn_debug_mode=on", "fsyn_debug_mode=off"}},
        {"--replay", {"a.psl", "b.psl"}},
        {"--read-log", {"a.psl", "b.psl"}},
        {"--migration", {"6", "27"}},
        {"--retime", {"NI=2", "NI=3"}},
        {"--ram-map", {"NI=1", "NI=2"}},
        {"--async-reset", {"rst", "clr"}},
        {"--assign", {"top/a:704=ON", "top/a:704=OFF"}},
        {"--pipe-async", {"NI=2", "NI=3"}},
        {"--pipeline", {"NI=2", "NI=3"}},
    };
    return values;
}

// What one call of the parser gave back, kept as plain values so that a test can compare two
// command lines after their options are gone.
struct PARSED_LINE {
    // -1 for a line the parser takes, 2 for one it refuses.
    int status;
    // Filled after a refusal too; it then holds whatever the parser had stored by that point.
    std::string parsed;  // parsed_job_text
    // The parser's fourth argument, false before the call. Given alone, every option of the table
    // sets it except --trace.
    bool any;
    std::string errors;  // standard error
};

// Takes its words by value because the parser wants writable char pointers, which here point into
// this copy. Nothing of the result refers to the copy, so it may end with the call.
PARSED_LINE parse_line(std::vector<std::string> words) {
    // The program name goes in before the pointers are taken: an insertion moves the strings and
    // would leave earlier pointers dangling.
    words.insert(words.begin(), "physopt_run");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    RUN_OPTIONS options;
    bool any = false;
    // gtest allows one capture of standard error at a time, so parse_line can't be called while a
    // caller holds a capture of its own.
    testing::internal::CaptureStderr();
    const int status = ruve_host_parse_options(int(argv.size()), argv.data(), &options, &any);
    // The capture ends here, before any check of the caller runs, and the next call can start a
    // new one.
    return {status, parsed_options_text(options), any, testing::internal::GetCapturedStderr()};
}

// The words of option `row` given once: its name and, where it takes one,
// the first (or second) value of the table above.
std::vector<std::string> option_words(const RUVE_HOST_OPTION& row, bool second = false) {
    // An option without an argument gives the same single word whatever `second` says; giving it
    // twice simply repeats the word.
    std::vector<std::string> words = {row.name};
    if (!row.argument.empty()) {
        const auto it = option_values().find(row.name);
        // A row without an entry in the value table yields its bare name, which the parser would
        // refuse for the missing value. EveryRowChangesTheParsedJob asserts that the entry exists,
        // so a new option that takes a value needs one in option_values.
        if (it != option_values().end()) words.push_back(second ? it->second.second : it->second.first);
    }
    return words;
}

// Every row's option, given alone, is taken and changes the parsed job: a
// row whose handler is missing or takes the option into nothing fails here.
TEST(RuveHostParse, EveryRowChangesTheParsedJob) {
    // The parse of a line with the program name alone, the baseline each option has to differ
    // from.
    const std::string nothing = parse_line({}).parsed;
    std::map<std::string, std::string> seen;  // what each option parses to
    for (const RUVE_HOST_OPTION& row : ruve_host_options()) {
        if (!row.argument.empty()) {
            // An assertion that ends the test, as going on would parse the option without its
            // value and report a refusal instead of the gap in the table.
            ASSERT_TRUE(option_values().count(row.name)) << "no value for " << row.name << " in this test";
        }
        const PARSED_LINE once = parse_line(option_words(row));
        EXPECT_EQ(once.status, -1) << row.name << ": " << once.errors;
        EXPECT_EQ(once.errors, "") << row.name;
        EXPECT_NE(once.parsed, nothing) << row.name << " does not change the parsed job";
        EXPECT_EQ(once.any, row.id != RUVE_HOST_OPT_TRACE) << row.name;
        seen[row.name] = once.parsed;
    }
    // No two options parse alike (the two ways of naming a log differ in
    // whether the compile replays it).
    std::map<std::string, std::string> by_parse;
    // Turns the map round, from parse text to option name, so that a second option with the same
    // text fails to go in. emplace then returns the entry already there, which lets the message
    // name both. Names come in sorted order: were the two log options alike, it would say that
    // --replay parses as --read-log does.
    for (const auto& s : seen) {
        const auto other = by_parse.emplace(s.second, s.first);
        EXPECT_TRUE(other.second) << s.first << " parses as " << other.first->second << " does";
    }
}

// Given twice (a repeatable option with another value for the same switch or
// path), every option is refused by its row's name.
TEST(RuveHostParse, EveryRowGivenTwiceIsRefusedByItsName) {
    for (const RUVE_HOST_OPTION& row : ruve_host_options()) {
        std::vector<std::string> words = option_words(row);
        // For --seed this makes "--seed 3 --seed 4", for --cfg the same switch first on, then off.
        for (const std::string& w : option_words(row, true)) words.push_back(w);
        const PARSED_LINE twice = parse_line(words);
        EXPECT_EQ(twice.status, 2) << row.name;
        // The two ways of naming a log are refused alike.
        const bool log = row.id == RUVE_HOST_OPT_REPLAY || row.id == RUVE_HOST_OPT_READ_LOG;
        // For --seed the text is "physopt_run: option '--seed' is given twice"; for either log
        // option it names --read-log first and --replay in brackets, whichever was repeated.
        const std::string said =
            "physopt_run: option " +
            (log ? "'" + ruve_host_option(RUVE_HOST_OPT_READ_LOG).name + "' (or '" +
                       ruve_host_option(RUVE_HOST_OPT_REPLAY).name + "')"
                 : "'" + row.name + "'") +
            " is given twice";
        // Only the beginning is compared, so the message may go on after these words. substr stops
        // at the end of a shorter message, which then fails the comparison without throwing.
        EXPECT_EQ(twice.errors.substr(0, said.size()), said) << twice.errors;
    }
}

// Without its value, every option that takes one is refused by its name.
TEST(RuveHostParse, EveryRowWithoutItsValueIsRefusedByItsName) {
    for (const RUVE_HOST_OPTION& row : ruve_host_options()) {
        if (row.argument.empty()) continue;
        // The name is the last word of the line, so there is no following word that could be taken
        // for its value.
        const PARSED_LINE bare = parse_line({row.name});
        EXPECT_EQ(bare.status, 2) << row.name;
        // The text stops before the kind of value, which differs from row to row.
        const std::string said = "physopt_run: option '" + row.name + "' needs a ";
        EXPECT_EQ(bare.errors.substr(0, said.size()), said) << bare.errors;
        EXPECT_NE(bare.errors.find("\nphysopt_run --help for every option\n"), std::string::npos) << bare.errors;
    }
}

// The refusals of options that do not go together, as the program writes
// them (the first line; the second points to --help): each names the
// options of the table involved.  No file is read before these refusals.
TEST(RuveHostParse, RefusalsOfOptionsTogetherNameThem) {
    // The folder is a temporary one and no in.blif is made in it: a job that got as far as reading
    // its netlist would end with another message than the one expected.
    physopt_test::SCOPED_TEMP_CWD cwd;
    const std::vector<std::string> job = {"--family", "12", "--blif", "in.blif"};
    // Family 27 is in the migration pair and 12 is not. With 12, "--replay x" is already refused
    // for its family; the cases behind that check need 27 to be reached.
    const std::vector<std::string> job27 = {"--family", "27", "--blif", "in.blif"};
    const struct {
        // Most rows refer to job or job27 above, which have to outlive the array. The rows with {}
        // bind to an empty temporary that lives as long as the array, because the braces
        // initialise the reference directly.
        const std::vector<std::string>& netlist;
        std::vector<std::string> words;
        // Without the program's prefix and the closing line on --help, which the comparison below
        // adds.
        const char* said;
    } cases[] = {
        {{}, {"--blif", "in.blif"}, "a netlist job needs '--family N'"},
        {{}, {"--family", "12"}, "give exactly one of '--blif FILE' and '--netlist FILE'"},
        {job, {"--ite"}, "'--ite' needs '--timing'"},
        {job, {"--ite-check", "3", "--timing"}, "'--ite-check' needs '--timing --ite'"},
        {job, {"--period", "100"},
         "'--period' and '--delay-model' need a job that analyses timing ('--timing', '--bounds' or '--place')"},
        {job, {"--trace"},
         "'--cluster-retry', '--back-annotate', '--migration', '--measure' and '--trace' need '--compile' or "
         "'--read-log'"},
        {job, {"--effort", "fast"}, "'--optimize', '--effort' and '--test-string' need '--compile'"},
        {job, {"--compile", "--migration", "6", "--read-log", "x"},
         "'--migration' is not for a compile that reads a log ('--read-log')"},
        {job, {"--read-log", "x", "--optimize", "retiming", "--effort", "fast"},
         "'--effort', '--optimize': not for a compile that reads a log ('--read-log'): the replay flow runs alone, "
         "and nothing else of the compile"},
        {job, {"--replay", "x"}, "--read-log (--replay) needs family 6 or 27 (the migration pair)"},
        {job27, {"--replay", "x", "--log", "y"},
         "'--read-log' (--replay) is a job of its own: not with '--log' or '--edits'"},
        {job27, {"--read-log", "OFF"}, "'--read-log OFF' names no log (OFF is the read-log setting's off value)"},
        {job27, {"--replay", "x", "--measures"},
         "'--read-log' (--replay) is a job of its own: not with '--measures', '--dup-sets', '--timing', '--bounds' "
         "or '--sweep'"},
        {job, {"--compile", "--place"},
         "the compile ('--compile', '--read-log') is a job of its own: not with '--place', '--sweep', '--edits', "
         "'--log', '--measures', '--dup-sets', '--timing' or '--bounds'"},
        {job, {"--register-edits", "1", "--place"},
         "'--register-edits' is a job of its own: not with '--compile', '--read-log', '--replay', '--edits', "
         "'--log', '--place', '--sweep', '--measures', '--dup-sets', '--timing', '--bounds' or '--project'"},
        {job, {"--grid", "10"}, "option '--grid' needs '--place', '--sweep', '--compile' or '--read-log'"},
        {job, {"--sweep", "--place"}, "'--sweep' places the netlist itself: not with '--place'"},
        {job, {"--log", "x"}, "--log needs family 6 or 27 (the migration pair)"},
        {job, {"--edits", "3", "--measures"},
         "'--edits' and '--log' make a job of their own: not with '--place', '--measures', '--dup-sets', "
         "'--timing', '--bounds' or '--sweep'"},
        {job, {"--project", "p"}, "option '--project' needs '--place' or '--compile'"},
        {job, {"--ram-map", "", "--retime", ""},
         "'--ram-map' sets the test string: not with '--retime', '--pipe-async' or '--pipeline'"},
        {job, {"--ram-map", "", "--test-string", "RTM()"}, "'--ram-map' sets the test string: not with '--test-string'"},
        {job, {"--ram-map", "", "--migration", "6"},
         "'--ram-map' is not for a compile with a change log: not with '--migration' or '--read-log'"},
        {job27, {"--ram-map", ""}, "'--ram-map' needs a family with logic-to-RAM mapping (not 27)"},
        {job, {"--retime", "", "--test-string", "RTM()"}, "'--retime' sets the test string: not with '--test-string'"},
        {job, {"--pipe-async", "", "--pipeline", ""}, "'--pipe-async' and '--pipeline' are one compile each: not together"},
        {job, {"--pipe-async", "", "--retime", ""}, "'--pipe-async' sets the test string: not with '--retime'"},
        {job, {"--pipeline", "", "--test-string", "RTM()"}, "'--pipeline' sets the test string: not with '--test-string'"},
        {job, {"--pipeline", ""}, "'--pipeline' needs family 46"},
        {job, {"--save", "out.cdb", "--log", "out.cdb"}, "'--save out.cdb' names the same file as '--log out.cdb'"},
        {job, {"--save", "out.cdb", "--delay-model", "out.cdb.clocks", "--timing"},
         "'the clock file of --save out.cdb.clocks' names the same file as '--delay-model out.cdb.clocks'"},
        {job, {"--save", "out.cdb", "--delay-model", "out.cdb.1.mif", "--timing"},
         "'--delay-model out.cdb.1.mif' names a memory file of '--save out.cdb' (<save>.<n>.mif)"},
    };
    // A match ends at the first character that is no small letter or hyphen, so quotes, spaces and
    // values stay out: "'--save out.cdb'" gives --save.
    const std::regex option_name("--[a-z][a-z-]*");
    for (const auto& c : cases) {
        std::vector<std::string> words = {"physopt_run"};
        words.insert(words.end(), c.netlist.begin(), c.netlist.end());
        words.insert(words.end(), c.words.begin(), c.words.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(&w[0]);
        // Standard output is captured only to keep it out of the test's own; its text is dropped
        // below.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // Runs the whole program and not the parser alone, so a refusal counts wherever in the run
        // it is made.
        const int status = ruve_host_run(int(argv.size()), argv.data());
        const std::string errors = testing::internal::GetCapturedStderr();
        // Ends the capture before the checks, as gtest reports failures on standard output and
        // they would be swallowed with the rest.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 2) << c.said;
        // The whole of standard error has to match, so a further warning or a second refusal fails
        // the case too.
        EXPECT_EQ(errors, "physopt_run: " + std::string(c.said) + "\nphysopt_run --help for every option\n");
        // Every option a refusal names is a row of the table.
        const std::string said = c.said;
        // The iterator points into `said`, which is why the text is held in a named string and not
        // a temporary. "'--ite-check' needs '--timing --ite'" gives three lookups: --ite-check,
        // --timing and --ite. The lookup takes full names only, so a shortened or renamed option
        // in a message is found out here.
        for (std::sregex_iterator it(said.begin(), said.end(), option_name), end; it != end; ++it)
            EXPECT_NE(ruve_host_find_option(it->str().c_str()), nullptr) << it->str() << " in " << said;
    }
}

}  // namespace
