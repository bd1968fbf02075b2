/*
 * Holds the tables of the parameter keys the algorithms take and of the default values of the
 * common ones, and answers questions about them. Defaults are kept as text, and one small parser,
 * pick_listed_value, turns "V (F: V; F, F: V)" into the value for a family or a pass; the default
 * lookups go through it. The two fill functions replace arguments still at -1 with the table's
 * values. The reader methods at the end first check that a key is declared with the kind asked
 * for, take the table's default, and then let a given text override it. The tables are constant,
 * so no call changes what a later one sees.
 */
#include "db/ruve/ruve_parameter_keys.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_manual.h"
#include "suite/cfg/cfg.h"

namespace {

// Kinds and ranges of the rows below.
#define COUNT RUVE_PARAMETER_INTEGER, 0, 10000, true      // the driver's passes or iterations; more would run for ever
// Each of these macros supplies four neighbouring fields of a row: the kind, the low and high
// bounds, and whether -1 means "not given". COUNT and this one therefore differ in the last field
// alone: with COUNT a value of -1 falls back to the default, here it is out of range.
#define ITERATIONS RUVE_PARAMETER_INTEGER, 0, 10000, false // an algorithm's own count, with a default of its own
#define FLAG RUVE_PARAMETER_INTEGER, 0, 1, false          // read as "1 or not"
// The full int range stands for "no bound": ruve_parameter_takes compares the bounds with exactly
// these two values to word its text, so a row with one end narrowed is described by its numbers
// instead.
#define INTEGER RUVE_PARAMETER_INTEGER, INT_MIN, INT_MAX, false
// Infinite bounds let the range test pass for any finite number; a text that overflows to infinity
// is refused earlier, by the isfinite test in ruve_check_parameter_value.
#define REAL RUVE_PARAMETER_REAL, -HUGE_VAL, HUGE_VAL, false
#define RATIO RUVE_PARAMETER_REAL, 0, 1, false            // a slack ratio, a share or a probability
#define RATIO_OR_UNSET RUVE_PARAMETER_REAL, 0, 1, true    // the same, -1 for "not given"
// The zero bounds of the text and word kinds are placeholders: ruve_check_parameter_value and
// ruve_parameter_takes return for these kinds before they look at a bound.
#define TEXT RUVE_PARAMETER_TEXT, 0, 0, false
#define WORD RUVE_PARAMETER_WORD, 0, 0, false

// One row a key.  A default that is a plain number is the value the
// algorithm reads when the key is not given, and so is one followed by the
// families that have their own, "V (F: V; F, F: V)" (ruve_parameter_default
// reads both); a word key's default is one of its words in the same form, or
// "none" when the key has no value then; any other default names what the
// code computes ("the algorithm's": the class default of the common keys, in
// the next table; "off" and "unset": not given).  A default shown as a value
// is one the key takes.  The texts stay free of '|', which the reference
// page's tables use.
const std::vector<RUVE_PARAMETER_KEY> k_keys = {
    {"*", "NP", COUNT, "the algorithm's", "count 0 to 10000", "passes"},
    {"*", "NI", COUNT, "the algorithm's", "count 0 to 10000", "iterations a pass"},
    {"*", "HCI", COUNT, "the algorithm's", "count 0 to 10000", "iterations in a row without gain that end a pass"},
    {"*", "HC_CUT", INTEGER, "off", "integer", "from this iteration on, one without gain ends the pass"},
    {"*", "FOM", REAL, "the algorithm's", "real, or SMALL_DOUBLE (1e-10)", "the least gain of the figure of merit an iteration keeps"},
    {"*", "RESTORE_NETLIST", FLAG, "the algorithm's", "0 or 1", "1: put the first netlist back when the result is not better"},
    {"*", "ICP_AT_END", FLAG, "the algorithm's", "0 or 1", "1: incremental placement after the last iteration only"},
    {"*", "SRT", RATIO_OR_UNSET, "the algorithm's", "slack ratio 0 to 1", "slack-ratio threshold of the critical part"},
    {"*", "SRT_PER", RATIO_OR_UNSET, "off", "share 0 to 1", "the threshold as the share of the most critical connections (without SRT)"},
    {"*", "EFFORT", REAL, "1.0", "real", "scales the work of the run's placements"},
    {"*", "REG_PACK", FLAG, "0", "0 or 1", "1: pack registers in the last placement"},
    {"RTM", "SKEW_RTM", FLAG, "0", "0 or 1", "1: the skew-driven retiming (skew optimiser, then demux and split passes)"},
    {"RTM", "NO_LB", FLAG, "0", "0 or 1", "1: no retiming lower bound of the figure of merit"},
    {"RTM", "PALPHA", REAL, "0.249", "real", "the lower bound's step (skew mode: the skew optimiser's)"},
    {"RTM", "PEXIT", REAL, "20.0", "real", "the lower bound's exit margin"},
    {"RTM", "PBETA", REAL, "0.3", "real", "the demux pass's share (skew mode)"},
    {"RTM", "SMINPASS", INTEGER, "4", "integer", "the skew optimiser's least number of passes"},
    {"RTM", "STHR", INTEGER, "100", "integer", "the skew threshold in ps"},
    {"RTM", "PCLOSE", INTEGER, "100", "integer", "the margin in ps within which a path counts as close to critical"},
    {"RTM", "MAX_AGE", INTEGER, "0", "integer", "the most moves of one register (0: no limit)"},
    {"RTM", "GI", INTEGER, "0", "integer", "greedy iterations"},
    {"RTM", "ALG", WORD, "none", "GREEDY", "the greedy push order"},
    {"RTM", "RF", REAL, "4.0", "real", "the rotation factor: the largest critical slack in LUT rotation delays"},
    {"RTM", "TRADE", REAL, "50.0", "real", "the threshold between average and worst slack"},
    {"RWR", "ALG", WORD, "GREEDY (12, 13, 39, 51: RECURSIVE)", "GREEDY or RECURSIVE", "the swap search"},
    {"RWR", "CF", REAL, "10.0", "real", "the criticality exponent of a swap's score"},
    {"RWR", "OF", REAL, "0.9", "real", "the weight of the worst connection's gain in a swap's score"},
    {"RWR", "RTM_AWARE", FLAG, "0", "0 or 1", "1: retiming-aware rewiring"},
    {"REP", "MM", INTEGER, "100", "integer", "the most moves an iteration"},
    {"REP", "LM", INTEGER, "25 (27: 8; 51: 10)", "integer", "the LE usage of a LAB above which a move is penalised"},
    {"REP", "LP", REAL, "0.8 (27: 1.0; 51: 0.3)", "real", "the penalty factor per LE above that usage"},
    {"REP", "IM", INTEGER, "30 (27: 16; 51: 20)", "integer", "the LAB input usage above which a move is penalised"},
    {"REP", "IP", REAL, "0.9 (27: 1.0; 51: 0.7)", "real", "the penalty factor per input above that usage"},
    {"REP", "WP", REAL, "0.6 (27: 1.0)", "real", "the penalty factor of a LAB's wide inputs"},
    {"REP", "PC_MODE", FLAG, "0", "0 or 1", "1: replicate into the clusters (post-clustering part only)"},
    {"REP", "PC_MAX_OPS", INTEGER, "-1", "integer", "the most operations an iteration in that mode (-1: no limit)"},
    {"REP", "PC_MAX_LAB_USAGE", REAL, "1.0", "real", "the LAB usage that mode may reach"},
    {"REP", "PC_STRICT_CHECKS", FLAG, "0", "0 or 1", "1: that mode's strict legality checks"},
    {"BDD_SYN", "I", ITERATIONS, "4", "count 0 to 10000", "iterations (and NI when NI is not given)"},
    {"BDD_SYN", "SRB", RATIO, "0.18", "slack ratio", "the critical slack ratio of the first iteration"},
    {"BDD_SYN", "SRE", RATIO, "0.06", "slack ratio", "the critical slack ratio of the last iteration"},
    {"BDD_SYN", "MN", INTEGER, "32", "integer", "the most BDD nodes of a cut"},
    {"BDD_SYN", "MV", INTEGER, "16", "integer", "the most BDD variables of a cut"},
    {"BDD_SYN", "ME", INTEGER, "8", "integer", "the most expansions of a cut"},
    {"BDD_SYN", "SRF", REAL, "4.0", "real", "the exponent of a cut's largest criticality in its score"},
    {"BDD_SYN", "AAB", REAL, "1.01", "real", "the area growth accepted at the first iteration"},
    {"BDD_SYN", "AAE", REAL, "2.51", "real", "the area growth accepted at the last iteration"},
    {"BDD_SYN", "RTM_AWARE", FLAG, "0", "0 or 1", "1: retiming-aware decomposition"},
    {"RESPLIT", "AGG", TEXT, "unset", "any value", "given: the aggressive choice of fanouts"},
    {"RESYN", "SSD", REAL, "the LUT stage delay", "real, ps", "the delay of one LUT stage"},
    {"RESYN", "SSR", RATIO, "0.1", "slack ratio", "the default slack ratio of a stage"},
    {"RESYN", "DFR", REAL, "0.66", "real", "the duplication factor"},
    {"RESYN", "NFR", REAL, "0.2", "real", "the noise factor"},
    {"RESYN", "AFRB", REAL, "0.12 (13: 0.16; 38, 43, 45, 46: 0.2)", "real", "the area-timing trade-off factor at the first iteration"},
    {"RESYN", "AFRE", REAL, "0.06 (13: 0.08; 38, 43, 45, 46: 0.1)", "real", "the area-timing trade-off factor at the last iteration"},
    {"RESYN", "ASRN", RATIO, "0.0", "slack ratio", "the least slack ratio of the area-timing trade-off"},
    {"RESYN", "ASRX", RATIO, "1.0 (6, 46: 0.33)", "slack ratio", "the largest slack ratio of the area-timing trade-off"},
    {"RESYN", "GBSL", INTEGER, "the timing's guardband slack", "integer, ps", "the guardband slack"},
    {"RESYN", "ME", INTEGER, "20", "integer", "the most expansions"},
    {"RESYN", "MV", INTEGER, "15", "integer", "the most variables during an expansion"},
    {"RESYN", "ML", INTEGER, "5000", "integer", "the most literals during an expansion"},
    {"RESYN", "KSRB", INTEGER, "5", "integer", "the knock-out variable base"},
    {"RESYN", "KSRM0", REAL, "5", "real", "the first knock-out variable multiplier"},
    {"RESYN", "KSRM1", REAL, "20", "real", "the second knock-out variable multiplier"},
    {"RESYN", "ABB", INTEGER, "0", "integer", "the area bound at the first iteration"},
    {"RESYN", "ABE", INTEGER, "2 (12, 13, 39, 51: 4)", "integer", "the area bound at the last iteration"},
    {"RESYN", "RTM_AWARE", FLAG, "0", "0 or 1", "1: retiming-aware resynthesis"},
    {"SAVE_RESTORE", "BEST", FLAG, "0", "0 or 1", "1: restore the best netlist an earlier run of the same flow saved; 0: save this one"},
    {"UTIL", "CHECK_PROJECT", TEXT, "unset", "project name", "post an error when the project has another name"},
    {"UTIL", "DUMP_TIMING", TEXT, "unset", "any value", "given: dump the timing"},
    {"UTIL", "KILL", TEXT, "unset", "any value", "given: end the process after the run"},
    {"UTIL", "RAND_SEED", INTEGER, "1", "integer", "the seed of its random choices"},
    {"UTIL", "REG_TEST_LATCH_LEG", TEXT, "unset", "any value", "given: the latch legalizer's test (families 6 and 27)"},
    {"UTIL", "REG_TEST_MIG_LATCH", TEXT, "unset", "any value", "given: migrate every latch"},
    {"UTIL", "LLT_RAND_NUM_MOVES", FLAG, "1", "0 or 1", "latch test: a random number of moves a latch"},
    {"UTIL", "LLT_NUM_MOVES", INTEGER, "8", "integer", "latch test: moves a latch"},
    {"UTIL", "LLT_DEFAULT_NO_OPS", FLAG, "0", "0 or 1", "latch test: 1 sets the five probabilities below to 0"},
    {"UTIL", "LLT_PROB_PORT_SWAP", RATIO, "1.0", "probability", "latch test: swap ports"},
    {"UTIL", "LLT_PROB_CLR_REMOVE", RATIO, "0.1", "probability", "latch test: remove the clear"},
    {"UTIL", "LLT_PROB_PRS_REMOVE", RATIO, "0.1", "probability", "latch test: remove the preset"},
    {"UTIL", "LLT_PROB_DATA_EN_REMOVE", RATIO, "0.1", "probability", "latch test: remove the data enable"},
    {"UTIL", "LLT_PROB_DOM_SWITCH", RATIO, "0.1", "probability", "latch test: switch the dominance"},
    {"UTIL", "BREAK", INTEGER, "0", "integer", "break the function of this many nodes (a test of the simulation check)"},
    {"UTIL", "BREAK_DONT_TOUCH", TEXT, "unset", "any value", "given: break some don't-touch rules"},
    {"MANUAL", "FILE", TEXT, RUVE_MANUAL_OPS_FILE, "file name", "the script of operations (with fsyn_read_manual_ops_file)"},
};

#undef COUNT
#undef ITERATIONS
#undef FLAG
#undef INTEGER
#undef REAL
#undef RATIO
#undef RATIO_OR_UNSET
#undef TEXT
#undef WORD

// The defaults of NP, ICP_AT_END, FOM and RESTORE_NETLIST that each
// algorithm's init_algo fills in when neither the test string nor the
// flow's script gives them (-1: the algorithm decides or leaves it unset),
// and the rules of NI, HCI and SRT that the driver fills in before each
// pass.  RTM's ICP_AT_END is 0 in an early flow and 1 otherwise; PIPE_ASYNC
// runs one pass whatever NP says.  RTM's NI and HCI are by pass (the first
// pass backwards is the long one), its SRT by family (51: the kesmin
// retiming's), and the 4-input-LUT and family-27 retimings narrow the
// threshold from pass 2 on.
const std::vector<RUVE_COMMON_KEY_DEFAULTS> k_common_defaults = {
    {"RTM", 4, -1, 1e-10, 0, "16 (1: 48)", "2 (0, 1: 8)", "0.125 (51: 0.21)", "- (12, 13, 27, 39: 0.05)"},
    {"RTM (new)", 4, 1, 1e-10, 0, "16 (1: 48)", "2 (0, 1: 8)", "0.125", "-"},
    {"REMUX", 1, 0, 0.0, 1, "1", "= NI", "0.125", "-"},
    {"RWR", 1, 1, 0.0, 1, "8", "= NI", "0.19", "-"},
    {"REP", 1, 0, 0.0, 1, "2", "= NI", "0.125", "-"},
    {"TEST", 1, 0, 0.0, 1, "10", "= NI", "0.125", "-"},
    {"REG_UNPACK", 1, 0, 0.0, 1, "1", "= NI", "0.25", "-"},
    {"BDD_SYN", 1, 0, 0.0, 1, "I", "= NI", "-", "-"},
    {"RAM_MAP", 1, 0, 0.0, 1, "10", "= NI", "0.125 (fsyn_ram_map_use_aggressive_srt: 0.0)", "-"},
    {"PIPE_ASYNC", 1, 1, -99999.0, 0, "1", "= NI", "0.125", "-"},
    {"RESPLIT", 1, 0, 0.0, 1, "10", "= NI", "0.125", "-"},
    {"LIR", 1, 0, 0.0, 1, "10", "= NI", "0.125", "-"},
    {"INV_PUSH", 5, 0, 0.0, 1, "2", "= NI", "0.125", "-"},
    {"RESYN", 1, 0, 0.0, 1, "3", "= NI", "0.125", "-"},
    {"SAVE_RESTORE", 1, 0, -999999.0, 1, "1", "= NI", "-", "-"},
    {"UTIL", 1, 0, -999999.0, 1, "1", "= NI", "0.125", "-"},
    {"MANUAL", 1, 0, -99999.0, 0, "99999", "99999", "-", "-"},
    {"PIPELINE", 1, 0, -1000000.0, 1, "1", "= NI", "0.125", "-"},
};

// "-" then digits, and for a real at most one "." among them: no blanks, no
// "+", no exponent, nothing after the number.
bool is_plain_decimal(const std::string& value, bool real) {
    // The sign is skipped only when something follows it. A lone "-" stays in the scan and is
    // refused there as a character that is neither digit nor point.
    size_t at = value.size() > 1 && value[0] == '-' ? 1 : 0;
    bool digit = false, point = false;
    for (; at < value.size(); ++at) {
        const char c = value[at];
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c == '.' && real && !point)
            point = true;
        else
            return false;
    }
    // At least one digit must have been seen, which refuses the empty text, "." and "-.". For a
    // real, ".5" and "5." both pass.
    return digit;
}

// "%g" keeps six significant digits and would print the int limits as -2.14748e+09 and
// 2.14748e+09, so these two are spelled out. Smaller bounds such as 10000 come out in full.
std::string number_text(double value) {
    if (value == INT_MIN) return "-2147483648";
    if (value == INT_MAX) return "2147483647";
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// A switch name: lower-case letters, digits and '_', a letter first.
bool is_switch_name(const std::string& code) {
    // The letter in front keeps a switch name distinct from a decimal code, so rule_value can tell
    // by is_plain_decimal which of the two it holds.
    if (code.empty() || code[0] < 'a' || code[0] > 'z') return false;
    return code.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string::npos;
}

// "B" or "B (C: V; C, C: V)": *value is the V of the last entry one of
// whose codes `matches` takes, else B.  Codes are plain decimal integers
// (and switch names where `names`); B and every V must satisfy `valid`.
// False when the text is not in that form.
bool pick_listed_value(const std::string& text, bool names, const std::function<bool(const std::string&)>& valid,
                       const std::function<bool(const std::string&)>& matches, std::string* value) {
    // Without a list `open` is npos, and substr(0, npos) takes the whole text as the base value.
    const size_t open = text.find(" (");
    std::string picked = text.substr(0, open);
    // The base is checked before the list is looked at. This is how a default in words, such as
    // "off" or "the algorithm's", is told from a number: it fails `valid` here and the caller gets
    // false.
    if (!valid(picked)) return false;
    if (open != std::string::npos) {
        if (text.back() != ')') return false;
        // Cuts off " (" in front and ")" behind. For "0.8 (27: 1.0; 51: 0.3)", 22 characters with
        // `open` at 3, this takes 16 characters from position 5: "27: 1.0; 51: 0.3".
        const std::string list = text.substr(open + 2, text.size() - open - 3);
        size_t from = 0;
        for (;;) {
            // find gives npos after the last separator; min turns that into the end of the list,
            // so the last entry needs no case of its own.
            const size_t end = std::min(list.find("; ", from), list.size());
            const std::string entry = list.substr(from, end - from);
            const size_t colon = entry.find(": ");
            // A malformed entry fails the whole text even when its codes would not match, so an
            // error in a table row shows for any family and not just for the one it names.
            if (colon == std::string::npos || !valid(entry.substr(colon + 2))) return false;
            size_t at = 0;
            for (;;) {
                // The search for a comma is capped at the colon, so the last code of an entry ends
                // there. In "0, 1: 8" the colon is at 4: the first round takes "0" up to the comma
                // at 1, the next starts at 3 and takes "1" up to the colon, which ends the loop.
                const size_t comma = std::min(entry.find(", ", at), colon);
                const std::string code = entry.substr(at, comma - at);
                if (!is_plain_decimal(code, false) && !(names && is_switch_name(code))) return false;
                // No early exit on a match: the remaining codes and entries are still checked for
                // form, and a later match replaces an earlier one. "2 (0, 1: 8)" gives 8 for codes
                // 0 and 1, and 2 for any other.
                if (matches(code)) picked = entry.substr(colon + 2);
                if (comma == colon) break;
                at = comma + 2;
            }
            // Tested before `from` moves on, since there is no separator to step over after the
            // last entry.
            if (end == list.size()) break;
            from = end + 2;
        }
    }
    *value = picked;
    // Reached only when the whole text was well formed; on a false return the caller's *value is
    // as it was.
    return true;
}

// The words a word key takes: its `values` text, "A or B" or "A".
std::vector<std::string> key_words(const RUVE_PARAMETER_KEY& row) {
    // Splits at " or ", stepping over its four characters: "GREEDY or RECURSIVE" gives two words,
    // "GREEDY" one. The text shown to the user is thus also the list that values are checked
    // against, and rewording it changes what a key takes.
    std::vector<std::string> words;
    const std::string values = row.values;
    size_t from = 0;
    for (;;) {
        const size_t end = std::min(values.find(" or ", from), values.size());
        words.push_back(values.substr(from, end - from));
        if (end == values.size()) break;
        from = end + 4;
    }
    return words;
}

// Lets a point through for integer keys as well; whether a default is whole is up to the table's
// rows.
bool is_number_text(const std::string& text) { return is_plain_decimal(text, true); }

// A code that is this integer.
std::function<bool(const std::string&)> code_is(int number) {
    // The number is captured by copy because the returned function outlives this call. The decimal
    // test comes first since atoi gives 0 for a text that is no number, which would match code 0.
    // A family of -1 matches none of the listed codes, so the base value is picked.
    return [number](const std::string& code) { return is_plain_decimal(code, false) && std::atoi(code.c_str()) == number; };
}

}  // namespace

// The rows stay in place for the life of the program, so references and pointers to them, such as
// those ruve_find_parameter_key returns, may be kept.
const std::vector<RUVE_PARAMETER_KEY>& ruve_parameter_keys() { return k_keys; }

// A row of the algorithm itself wins at once, wherever it stands in the table; a "*" row is only
// remembered and returned when the scan finds no closer one. The algorithm matters because keys
// repeat: ME defaults to 8 for BDD_SYN and to 20 for RESYN. Null means the key is not declared for
// this algorithm.
const RUVE_PARAMETER_KEY* ruve_find_parameter_key(const std::string& algorithm, const std::string& key) {
    const RUVE_PARAMETER_KEY* common = nullptr;
    for (const RUVE_PARAMETER_KEY& row : k_keys) {
        if (key != row.key) continue;
        if (algorithm == row.algorithm) return &row;
        if (!std::strcmp(row.algorithm, "*")) common = &row;
    }
    return common;
}

// Words the accepted values from the row's own kind and bounds, so the text follows the table. A
// COUNT row gives "a plain decimal 0 to 10000, or -1 for the default".
std::string ruve_parameter_takes(const RUVE_PARAMETER_KEY& row) {
    if (row.kind == RUVE_PARAMETER_TEXT) return "any text";
    if (row.kind == RUVE_PARAMETER_WORD) {
        return row.values;
    }
    const bool real = row.kind == RUVE_PARAMETER_REAL;
    std::string takes;
    // Integers only: a real row from 0 to 1 is a ratio and takes the values in between, so it
    // falls through to the wording with both bounds.
    if (!real && row.low == 0 && row.high == 1)
        takes = "0 or 1";
    else if (row.low == (real ? -HUGE_VAL : INT_MIN) && row.high == (real ? HUGE_VAL : INT_MAX))
        takes = real ? "a plain decimal" : "a plain decimal integer (-2147483648 to 2147483647)";
    else
        takes = "a plain decimal " + number_text(row.low) + " to " + number_text(row.high);
    if (!std::strcmp(row.key, "FOM")) takes += ", or SMALL_DOUBLE";
    if (row.minus_one_unset) takes += ", or -1 for the default";
    return takes;
}

// An empty result means the value is accepted, otherwise it is the reason for the refusal. Free
// text is accepted whatever it holds, and a word must match one of the row's words exactly, case
// included.
std::string ruve_check_parameter_value(const RUVE_PARAMETER_KEY& row, const std::string& value) {
    if (row.kind == RUVE_PARAMETER_TEXT) return std::string();
    if (row.kind == RUVE_PARAMETER_WORD) {
        const std::vector<std::string> words = key_words(row);
        if (std::find(words.begin(), words.end(), value) != words.end()) return std::string();
        return "not a word the key takes: " + ruve_parameter_takes(row);
    }
    // Has to come before the decimal test, which would refuse the letters of this one named value.
    if (!std::strcmp(row.key, "FOM") && value == "SMALL_DOUBLE") return std::string();
    const bool real = row.kind == RUVE_PARAMETER_REAL;
    if (!is_plain_decimal(value, real))
        return std::string(real ? "not a plain decimal: " : "not a plain decimal integer: ") + ruve_parameter_takes(row);
    // The conversions set errno on a range error but do not clear it on success, so a value left
    // by an earlier call would otherwise be taken for a failure here.
    errno = 0;
    // An integer is parsed as long long so that a number past the int range arrives intact:
    // 3000000000 is then found not to fit, instead of wrapping to a value that might pass.
    const double number = real ? std::strtod(value.c_str(), nullptr) : double(std::strtoll(value.c_str(), nullptr, 10));
    const bool fits = errno == 0 && std::isfinite(number) && (real || (number >= INT_MIN && number <= INT_MAX));
    // The number, not its text: "-1.0" and "-01" are the marker too.
    if (fits && row.minus_one_unset && number == -1.0) return std::string();
    // Both bounds are inclusive. `fits` is tested again because a number that failed to convert
    // may have been replaced by a limit value and must not be judged by it.
    if (fits && number >= row.low && number <= row.high) return std::string();
    // A count past its bound, written plainly, is told its bound alone.
    const bool digits = value.size() <= 18 && value.find_first_not_of("0123456789") == std::string::npos;
    // The value has at most 18 digits, so it fits a long long, and has no sign; with a low bound
    // of 0 or more it can then only be too large. 20000 for a COUNT key gives "out of range: at
    // most 10000". The test high > 1 leaves flags to the general text, which names both values, "0
    // or 1".
    if (!real && digits && row.low >= 0 && row.high > 1 && row.high < INT_MAX) return "out of range: at most " + number_text(row.high);
    return "out of range: " + ruve_parameter_takes(row);
}

// False, with *value untouched, when the row's default is not a number, as with "off" or "unset".
// For "0.12 (13: 0.16; 38, 43, 45, 46: 0.2)" family 38 gets 0.2, family 13 gets 0.16 and family 6
// the base 0.12.
bool ruve_parameter_default(const RUVE_PARAMETER_KEY& row, int family, double* value) {
    std::string picked;
    if (!pick_listed_value(row.default_value, false, is_number_text, code_is(family), &picked)) return false;
    *value = std::strtod(picked.c_str(), nullptr);
    return true;
}

// Empty when the key is not a word key or has no default word: "none" is not among the row's
// words, so it fails the check on the base. RWR's ALG gives RECURSIVE for family 39 and GREEDY for
// a family not listed.
std::string ruve_parameter_default_word(const RUVE_PARAMETER_KEY& row, int family) {
    if (row.kind != RUVE_PARAMETER_WORD) return std::string();
    const std::vector<std::string> words = key_words(row);
    auto is_word = [&words](const std::string& text) { return std::find(words.begin(), words.end(), text) != words.end(); };
    std::string picked;
    if (!pick_listed_value(row.default_value, false, is_word, code_is(family), &picked)) return std::string();
    return picked;
}

const std::vector<RUVE_COMMON_KEY_DEFAULTS>& ruve_common_key_defaults() { return k_common_defaults; }

// Works in place, and an argument that is not -1 counts as given and is kept. A -1 in the row is
// copied like any other value, so for RTM icp_at_end stays -1 after the call while np becomes 4. A
// name that has no row posts the internal error and leaves the arguments alone.
void ruve_fill_common_key_defaults(const char* algorithm, int& np, e_ALGO_BOOL& icp_at_end, double& fom,
                                   e_ALGO_BOOL& restore_netlist) {
    for (const RUVE_COMMON_KEY_DEFAULTS& row : k_common_defaults) {
        if (std::strcmp(row.algorithm, algorithm)) continue;
        if (np == -1) np = row.np;
        if (icp_at_end == -1) icp_at_end = row.icp_at_end;
        if (fom == -1.0) fom = row.fom;
        if (restore_netlist == -1) restore_netlist = row.restore_netlist;
        return;
    }
    RUVE_INTERNAL_ERROR("no defaults of the common keys for this algorithm");
}

namespace {

// The number a rule gives the code `code` (a pass or a family), switches
// on where the rule names one; false for "-".  A rule not in its form is
// an internal error (the table's test keeps that from happening).
bool rule_value(const char* rule, bool names, int code, double* value) {
    // "-" is let through as a value so that a rule can have no base and still list exceptions; it
    // is sorted out after the pick.
    auto number_or_none = [](const std::string& text) { return text == "-" || is_plain_decimal(text, true); };
    // A code that is not a number is a switch name and matches when that switch is on, whatever
    // `code` is. Names get this far only when `names` is set, because pick_listed_value refuses
    // them otherwise.
    auto matches = [code](const std::string& c) {
        return is_plain_decimal(c, false) ? std::atoi(c.c_str()) == code : cfg_is_on(c.c_str());
    };
    std::string picked;
    if (!pick_listed_value(rule, names, number_or_none, matches, &picked)) {
        RUVE_DEBUG.msg(0, "Error: the default rule \"%s\" is not in the table's form", rule);
        RUVE_INTERNAL_ERROR("a default rule of NI, HCI or SRT not in the table's form");
        return false;
    }
    // Tests the picked value, not the rule: "- (12, 13, 27, 39: 0.05)" gives 0.05 for family 27,
    // and false for family 6, whose caller then keeps what it had.
    if (picked == "-") return false;
    *value = std::strtod(picked.c_str(), nullptr);
    return true;
}

}  // namespace

// NI and HCI rules are looked up by pass and SRT rules by family. For RTM pass 1 this gives ni 48
// and hci 8, pass 2 gives 16 and 2. `parameters` is read only when ni is -1 and the NI rule names
// a key.
void ruve_fill_pass_key_defaults(const char* algorithm, const RUVE_ALGORITHM_PARAMETERS* parameters, int family,
                                 int pass, int& ni, int& hci, double& srt) {
    for (const RUVE_COMMON_KEY_DEFAULTS& row : k_common_defaults) {
        if (std::strcmp(row.algorithm, algorithm)) continue;
        double value = 0.0;
        if (ni == -1) {
            // An NI rule may be the name of another key instead of a number: BDD_SYN's is "I", so
            // ni becomes the given I, limited to the row's upper bound, or I's default of 4. A
            // rule such as "16 (1: 48)" is no key, so the lookup gives null and the text is read
            // as a rule.
            if (ruve_find_parameter_key(algorithm, row.ni) && std::strcmp(row.ni, "-"))
                ni = RUVE_PARAMETER_READER(algorithm, parameters, family).capped_integer(row.ni);
            else if (rule_value(row.ni, false, pass, &value))
                ni = static_cast<int>(value);
        }
        // Must follow the NI step: "= NI" copies ni as it stands by now, whether the caller gave
        // it or it was just filled in.
        if (hci == -1) {
            if (!std::strcmp(row.hci, "= NI"))
                hci = ni;
            else if (rule_value(row.hci, false, pass, &value))
                hci = static_cast<int>(value);
        }
        // With "-" as the rule, as for BDD_SYN, srt stays -1.0 and remains recognisable as unset.
        if (srt == -1.0 && rule_value(row.srt, true, family, &value)) srt = value;
        // Unlike the line before, this does not ask whether srt was given: from pass 2 on a late
        // rule that has a value for the family replaces it. For RTM and family 39 the threshold
        // becomes 0.05.
        if (pass >= 2 && rule_value(row.late_srt, false, family, &value)) srt = value;
        return;
    }
    RUVE_INTERNAL_ERROR("no defaults of the common keys for this algorithm");
}

// Null parameters are enough because ni is not -1, so no reader is created, and pass 0 keeps the
// late rule out. RTM gives 0.21 for family 51 and 0.125 for another; -1.0 comes back when the
// algorithm's rule is "-".
double ruve_first_pass_slack_ratio_threshold(const char* algorithm, int family) {
    int ni = 0, hci = 0;  // not -1: only SRT is filled
    double srt = -1.0;
    ruve_fill_pass_key_defaults(algorithm, nullptr, family, 0, ni, hci, srt);
    return srt;
}

// ---------------------------------------------------------------------------
// Reads
// ---------------------------------------------------------------------------

const RUVE_PARAMETER_KEY* RUVE_PARAMETER_READER::row(const char* key, RUVE_PARAMETER_KIND kind) const {
    // Null is the answer for both an undeclared key and a wrong kind, each after its error, and
    // the read methods test for it before they use the row. In the undeclared case it is `found`
    // itself that is null at the final return.
    const RUVE_PARAMETER_KEY* found = ruve_find_parameter_key(m_algorithm, key);
    if (!found) {
        RUVE_DEBUG.msg(0, "Error: %s reads the parameter key %s, which the key table does not declare for it",
                       m_algorithm, key);
        RUVE_INTERNAL_ERROR("a parameter key read outside the key table");
    } else if (found->kind != kind) {
        RUVE_DEBUG.msg(0, "Error: %s reads the parameter key %s as another kind than the key table declares",
                       m_algorithm, key);
        RUVE_INTERNAL_ERROR("a parameter key read as another kind than its row");
        return nullptr;
    }
    return found;
}

// Checks that the key is declared but not its kind, so it serves keys of any kind. Without a
// parameter set the text is empty, which the read methods take as "not given".
std::string RUVE_PARAMETER_READER::raw(const char* key) const {
    if (!ruve_find_parameter_key(m_algorithm, key)) {
        RUVE_DEBUG.msg(0, "Error: %s reads the parameter key %s, which the key table does not declare for it",
                       m_algorithm, key);
        RUVE_INTERNAL_ERROR("a parameter key read outside the key table");
        return std::string();
    }
    return m_parameters ? m_parameters->get_parameter_value(key) : std::string();
}

// True only when *value was written. Callers therefore put their default in *value first and may
// ignore the result. What is checked here is the int range and the -1 marker, not the row's own
// bounds.
bool RUVE_PARAMETER_READER::read(const char* key, int* value) const {
    const RUVE_PARAMETER_KEY* found = row(key, RUVE_PARAMETER_INTEGER);
    if (!found) return false;
    const std::string text = raw(key);
    if (text.empty()) return false;
    // A number past the int range would wrap (-2147483649 is no
    // 2147483647): the value stays as it was.
    errno = 0;
    // Parsed wider than int, so that the test below sees the true number; beyond long long, ERANGE
    // reports it.
    const long long n = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || n < INT_MIN || n > INT_MAX) {
        RUVE_DEBUG.msg(0, "Warning: parameter value %s=%s does not fit an int: %d is kept", key, text.c_str(), *value);
        return false;
    }
    // -1 where the row takes it for "not given" is read so.
    if (found->minus_one_unset && n == -1) return false;
    *value = static_cast<int>(n);
    return true;
}

// Same contract as the integer read: *value changes only on true. For SRT and SRT_PER, -1 is the
// "not given" marker, so a threshold of -1.0 never reaches the caller through here.
bool RUVE_PARAMETER_READER::read(const char* key, double* value) const {
    const RUVE_PARAMETER_KEY* found = row(key, RUVE_PARAMETER_REAL);
    if (!found) return false;
    const std::string text = raw(key);
    if (text.empty()) return false;
    const double number = std::strtod(text.c_str(), nullptr);
    if (found->minus_one_unset && number == -1.0) return false;
    *value = number;
    return true;
}

// Goes through the double read, so the kind check and the -1 marker apply here too, and narrows to
// float only after a successful read.
bool RUVE_PARAMETER_READER::read(const char* key, float* value) const {
    double real = *value;
    if (!read(key, &real)) return false;
    *value = static_cast<float>(real);
    return true;
}

bool RUVE_PARAMETER_READER::read(const char* key, bool* value) const {
    const RUVE_PARAMETER_KEY* found = row(key, RUVE_PARAMETER_INTEGER);
    if (!found) return false;
    // A wider row must not be read this way: with a count, 2 and 3 would both silently turn into
    // false.
    if (found->low != 0 || found->high != 1) {
        RUVE_INTERNAL_ERROR("a parameter key read as 0 or 1 whose row takes other values");
        return false;
    }
    // Seeded from *value because the integer read names the number it keeps in its warning about a
    // value that does not fit.
    int number = *value ? 1 : 0;
    if (!read(key, &number)) return false;
    *value = number == 1;
    return true;
}

// `found` must not be null; callers get it from row() and return early if it is. Once the default
// has parsed as a number, a "(" in it can only open a family list, so finding one is enough to
// tell that the family matters. After that error the base value is still returned.
double RUVE_PARAMETER_READER::table_default(const RUVE_PARAMETER_KEY* found) const {
    double value = 0.0;
    if (!ruve_parameter_default(*found, m_family, &value)) {
        RUVE_INTERNAL_ERROR("a parameter key read with the table's default, which is not a number");
        return 0.0;
    }
    // A default of its own for some families needs the family to be known.
    if (m_family < 0 && std::strchr(found->default_value, '(')) {
        RUVE_DEBUG.msg(0, "Error: %s reads the default of %s, which depends on the family, without a family",
                       m_algorithm, found->key);
        RUVE_INTERNAL_ERROR("a family's default read without the family");
    }
    return value;
}

// The default goes in first and read() overwrites it only for a usable given value, so a missing,
// marked or oversized one leaves the default. REP's LM without a given value is 8 for family 27,
// 10 for 51 and 25 otherwise.
int RUVE_PARAMETER_READER::integer(const char* key) const {
    const RUVE_PARAMETER_KEY* found = row(key, RUVE_PARAMETER_INTEGER);
    if (!found) return 0;
    int value = static_cast<int>(table_default(found));
    read(key, &value);
    return value;
}

// Works as integer() does, without the cast: REP's LP is 0.3 for family 51 unless the key is
// given.
double RUVE_PARAMETER_READER::real(const char* key) const {
    const RUVE_PARAMETER_KEY* found = row(key, RUVE_PARAMETER_REAL);
    if (!found) return 0.0;
    double value = table_default(found);
    read(key, &value);
    return value;
}

// Differs from integer() in holding a given value to the row's upper bound: I=20000 returns 10000
// and sets *capped. The flag is cleared first, so it is defined on each return path, and it may be
// null.
int RUVE_PARAMETER_READER::capped_integer(const char* key, bool* capped) const {
    if (capped) *capped = false;
    const RUVE_PARAMETER_KEY* found = row(key, RUVE_PARAMETER_INTEGER);
    if (!found) return 0;
    const std::string text = raw(key);
    // strtol returns its largest value on overflow, so a number with far too many digits still
    // compares above a bound like 10000 and is capped, where integer() would drop it for the
    // default.
    if (!text.empty() && std::strtol(text.c_str(), nullptr, 10) > found->high) {
        if (capped) *capped = true;
        return static_cast<int>(found->high);
    }
    return integer(key);
}

// Gives the table's word alone and does not look at a given value. A key whose default is "none",
// such as RTM's ALG, ends in the internal error and an empty word, so ask only for keys that have
// a default word.
std::string RUVE_PARAMETER_READER::default_word(const char* key) const {
    const RUVE_PARAMETER_KEY* found = row(key, RUVE_PARAMETER_WORD);
    if (!found) return std::string();
    const std::string word = ruve_parameter_default_word(*found, m_family);
    if (word.empty()) RUVE_INTERNAL_ERROR("a word key read with the table's default, which is no word list");
    if (m_family < 0 && std::strchr(found->default_value, '(')) {
        RUVE_DEBUG.msg(0, "Error: %s reads the default of %s, which depends on the family, without a family",
                       m_algorithm, found->key);
        RUVE_INTERNAL_ERROR("a family's default read without the family");
    }
    return word;
}

// A given value other than 1 reads as false, in line with the bool read; without one, the row's
// default decides, true when it is 1.
bool RUVE_PARAMETER_READER::flag(const char* key) const {
    const RUVE_PARAMETER_KEY* found = row(key, RUVE_PARAMETER_INTEGER);
    if (!found) return false;
    bool value = table_default(found) == 1.0;
    read(key, &value);
    return value;
}
