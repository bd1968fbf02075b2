/*
 * Decides which setting names and values the host accepts, and words the message for one it
 * refuses. Parameter keys and the numbered per-instance settings come from tables here, a key's
 * row being tied to one algorithm or to "*" for the common ones; switches come from suite/cfg. The
 * check functions share a convention: an empty string means nothing to report, anything else is
 * the finished message. When a name is refused, they gather the acceptable names and let
 * ruve_host_nearest_name rank them by edit distance for the suggestion. The tables stay constant
 * once built, so the calls need no particular order.
 */
#include "host/ruve_host_settings.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "db/ruve/ruve_algorithm_base.h"
#include "db/ruve/ruve_expert.h"
#include "suite/hdb/hdb.h"

namespace {

// The keys of the algorithm driver (every algorithm), then each algorithm's
// own, one row a line.  "the algorithm's": the class default of
// the algorithm (its init_algo and init_pass, which the flows' scripts
// override); the values are those the engine reads, within the limits the
// host's check of a test string applies.
const std::vector<RUVE_HOST_PARAMETER_KEY> k_parameter_keys = {
    {"*", "NP", "the algorithm's", "count 0 to 10000", "passes"},
    {"*", "NI", "the algorithm's", "count 0 to 10000", "iterations a pass"},
    {"*", "HCI", "the algorithm's", "count 0 to 10000", "iterations in a row without gain that end a pass"},
    {"*", "HC_CUT", "off", "integer", "from this iteration on, one without gain ends the pass"},
    {"*", "FOM", "the algorithm's", "real, or SMALL_DOUBLE (1e-10)", "the least gain of the figure of merit an iteration keeps"},
    {"*", "RESTORE_NETLIST", "the algorithm's", "0 or 1", "1: put the first netlist back when the result is not better"},
    {"*", "ICP_AT_END", "the algorithm's", "0 or 1", "1: incremental placement after the last iteration only"},
    {"*", "SRT", "the algorithm's", "slack ratio 0 to 1", "slack-ratio threshold of the critical part"},
    {"*", "SRT_PER", "off", "share 0 to 1", "the threshold as the share of the most critical connections (without SRT)"},
    {"*", "EFFORT", "1.0", "real", "scales the work of the run's placements"},
    {"*", "REG_PACK", "0", "0 or 1", "1: pack registers in the last placement"},
    {"RTM", "SKEW_RTM", "0", "0 or 1", "1: the skew-driven retiming (skew optimiser, then demux and split passes)"},
    {"RTM", "NO_LB", "0", "0 or 1", "1: no retiming lower bound of the figure of merit"},
    {"RTM", "PALPHA", "0.249", "real", "the lower bound's step (skew mode: the skew optimiser's)"},
    {"RTM", "PEXIT", "20.0", "real", "the lower bound's exit margin"},
    {"RTM", "PBETA", "0.3", "real", "the demux pass's share (skew mode)"},
    {"RTM", "SMINPASS", "4", "integer", "the skew optimiser's least number of passes"},
    {"RTM", "STHR", "100", "integer", "the skew threshold in ps"},
    {"RTM", "PCLOSE", "100", "integer", "the margin in ps within which a path counts as close to critical"},
    {"RTM", "MAX_AGE", "0", "integer", "the most moves of one register (0: no limit)"},
    {"RTM", "GI", "0", "integer", "greedy iterations"},
    {"RTM", "ALG", "off", "text holding GREEDY", "the greedy push order"},
    {"RTM", "RF", "4.0", "real", "the rotation factor: the largest critical slack in LUT rotation delays"},
    {"RTM", "TRADE", "50.0", "real", "the threshold between average and worst slack"},
    {"RWR", "ALG", "GREEDY (4-input LUTs: RECURSIVE)", "text holding GREEDY or RECURSIVE", "the swap search"},
    {"RWR", "CF", "10.0", "real", "the criticality exponent of a swap's score"},
    {"RWR", "OF", "0.9", "real", "the weight of the worst connection's gain in a swap's score"},
    {"RWR", "RTM_AWARE", "0", "0 or 1", "1: retiming-aware rewiring"},
    {"REP", "MM", "100", "integer", "the most moves an iteration"},
    {"REP", "LM", "25 (27: 8; 51: 10)", "integer", "the LE usage of a LAB above which a move is penalised"},
    {"REP", "LP", "0.8 (27: 1.0; 51: 0.3)", "real", "the penalty factor per LE above that usage"},
    {"REP", "IM", "30 (27: 16; 51: 20)", "integer", "the LAB input usage above which a move is penalised"},
    {"REP", "IP", "0.9 (27: 1.0; 51: 0.7)", "real", "the penalty factor per input above that usage"},
    {"REP", "WP", "0.6 (27: 1.0)", "real", "the penalty factor of a LAB's wide inputs"},
    {"REP", "PC_MODE", "0", "0 or 1", "1: replicate into the clusters (post-clustering part only)"},
    {"REP", "PC_MAX_OPS", "-1", "integer", "the most operations an iteration in that mode (-1: no limit)"},
    {"REP", "PC_MAX_LAB_USAGE", "1.0", "real", "the LAB usage that mode may reach"},
    {"REP", "PC_STRICT_CHECKS", "0", "0 or 1", "1: that mode's strict legality checks"},
    {"BDD_SYN", "I", "4", "count 0 to 10000", "iterations (and NI when NI is not given)"},
    {"BDD_SYN", "SRB", "0.18", "slack ratio", "the critical slack ratio of the first iteration"},
    {"BDD_SYN", "SRE", "0.06", "slack ratio", "the critical slack ratio of the last iteration"},
    {"BDD_SYN", "MN", "32", "integer", "the most BDD nodes of a cut"},
    {"BDD_SYN", "MV", "16", "integer", "the most BDD variables of a cut"},
    {"BDD_SYN", "ME", "8", "integer", "the most expansions of a cut"},
    {"BDD_SYN", "SRF", "4.0", "real", "the exponent of a cut's largest criticality in its score"},
    {"BDD_SYN", "AAB", "1.01", "real", "the area growth accepted at the first iteration"},
    {"BDD_SYN", "AAE", "2.51", "real", "the area growth accepted at the last iteration"},
    {"BDD_SYN", "RTM_AWARE", "0", "0 or 1", "1: retiming-aware decomposition"},
    {"RESPLIT", "AGG", "unset", "any value", "given: the aggressive choice of fanouts"},
    {"RESYN", "SSD", "the LUT stage delay", "real, ps", "the delay of one LUT stage"},
    {"RESYN", "SSR", "0.1", "slack ratio", "the default slack ratio of a stage"},
    {"RESYN", "DFR", "0.66", "real", "the duplication factor"},
    {"RESYN", "NFR", "0.2", "real", "the noise factor"},
    {"RESYN", "AFRB", "0.12 (13: 0.16; 38, 43, 45, 46: 0.2)", "real", "the area-timing trade-off factor at the first iteration"},
    {"RESYN", "AFRE", "0.06 (13: 0.08; 38, 43, 45, 46: 0.1)", "real", "the area-timing trade-off factor at the last iteration"},
    {"RESYN", "ASRN", "0.0", "slack ratio", "the least slack ratio of the area-timing trade-off"},
    {"RESYN", "ASRX", "1.0 (6, 46: 0.33)", "slack ratio", "the largest slack ratio of the area-timing trade-off"},
    {"RESYN", "GBSL", "the timing's guardband slack", "integer, ps", "the guardband slack"},
    {"RESYN", "ME", "20", "integer", "the most expansions"},
    {"RESYN", "MV", "15", "integer", "the most variables during an expansion"},
    {"RESYN", "ML", "5000", "integer", "the most literals during an expansion"},
    {"RESYN", "KSRB", "5", "integer", "the knock-out variable base"},
    {"RESYN", "KSRM0", "5", "real", "the first knock-out variable multiplier"},
    {"RESYN", "KSRM1", "20", "real", "the second knock-out variable multiplier"},
    {"RESYN", "ABB", "0", "integer", "the area bound at the first iteration"},
    {"RESYN", "ABE", "2 (12, 13, 39, 51: 4)", "integer", "the area bound at the last iteration"},
    {"RESYN", "RTM_AWARE", "0", "0 or 1", "1: retiming-aware resynthesis"},
    {"SAVE_RESTORE", "BEST", "0", "0 or 1", "1: restore the best netlist an earlier run saved; 0: save this one"},
    {"UTIL", "CHECK_PROJECT", "unset", "project name", "post an error when the project has another name"},
    {"UTIL", "DUMP_TIMING", "unset", "any value", "given: dump the timing"},
    {"UTIL", "KILL", "unset", "any value", "given: end the process after the run"},
    {"UTIL", "RAND_SEED", "1", "integer", "the seed of its random choices"},
    {"UTIL", "REG_TEST_LATCH_LEG", "unset", "any value", "given: the latch legalizer's test (families 6 and 27)"},
    {"UTIL", "REG_TEST_MIG_LATCH", "unset", "any value", "given: migrate every latch"},
    {"UTIL", "LLT_RAND_NUM_MOVES", "1", "0 or 1", "latch test: a random number of moves a latch"},
    {"UTIL", "LLT_NUM_MOVES", "8", "integer", "latch test: moves a latch"},
    {"UTIL", "LLT_DEFAULT_NO_OPS", "0", "0 or 1", "latch test: 1 sets the five probabilities below to 0"},
    {"UTIL", "LLT_PROB_PORT_SWAP", "1.0", "probability", "latch test: swap ports"},
    {"UTIL", "LLT_PROB_CLR_REMOVE", "0.1", "probability", "latch test: remove the clear"},
    {"UTIL", "LLT_PROB_PRS_REMOVE", "0.1", "probability", "latch test: remove the preset"},
    {"UTIL", "LLT_PROB_DATA_EN_REMOVE", "0.1", "probability", "latch test: remove the data enable"},
    {"UTIL", "LLT_PROB_DOM_SWITCH", "0.1", "probability", "latch test: switch the dominance"},
    {"UTIL", "BREAK", "0", "integer", "break the function of this many nodes (a test of the simulation check)"},
    {"UTIL", "BREAK_DONT_TOUCH", "unset", "any value", "given: break some don't-touch rules"},
    {"MANUAL", "FILE", "fsyn_manual.txt", "file name", "the script of operations (with fsyn_read_manual_ops_file)"},
};

// Folds one character at a time, so the result has the length of the input. The cast to unsigned
// char is needed because std::toupper is undefined for negative values other than EOF, which a
// plain char outside ASCII can be.
std::string upper(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Levenshtein distance, one row at a time.
size_t edit_distance(const std::string& a, const std::string& b) {
    // After pass i, row[j] is the distance between the first i characters of `a` and the first j
    // of `b`. The extra element stands for the empty start of `b`.
    std::vector<size_t> row(b.size() + 1);
    // Before any character of `a` is taken, reaching j characters of `b` costs j insertions.
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    // For "NP" against "NI" the row goes from 0 1 2 to 1 0 1 after "N" and to 2 1 1 after "P", so
    // the distance is 1.
    for (size_t i = 1; i <= a.size(); ++i) {
        // Keeps the previous row's value one column to the left, which the writes to `row` are
        // about to destroy.
        size_t diagonal = row[0];
        // Turning i characters into none costs i deletions.
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // Saved before the next line overwrites it: it is the diagonal value of the following
            // column.
            const size_t above = row[j];
            // The three choices are dropping a character of `a`, inserting one of `b`, and pairing
            // the two, which is free when they are equal. At this point row[j] still belongs to
            // the previous pass while row[j - 1] already belongs to this one.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    // With an empty `a` the loop does not run and this is still the initial b.size().
    return row[b.size()];
}

// A name as a message shows it: quoted when it is empty or holds anything
// but letters, digits and '_' (the engine's parser makes keys such as "x:B"
// from an item without "=").
std::string shown_name(const std::string& name) {
    // The test for empty comes first because std::all_of is true for an empty range, which would
    // let an empty name through unquoted.
    const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
    return plain ? name : "'" + name + "'";
}

// A key counts when its row is common or belongs to this algorithm: "NP" is read by every
// algorithm, "ALG" by RTM and RWR but not by REP. The comparison is exact, including case.
bool reads_key(const char* algorithm, const std::string& key) {
    for (const RUVE_HOST_PARAMETER_KEY& k : k_parameter_keys)
        if (k.key == key && (!std::strcmp(k.algorithm, "*") || !std::strcmp(k.algorithm, algorithm))) return true;
    return false;
}

}  // namespace

// The caller gets its own list, but the elements point at the switches themselves, not at copies.
std::vector<const CFG_SWITCH*> ruve_host_switches() { return cfg_switches(); }

// The table is a namespace-scope vector filled during static initialisation, so another file's
// static initialiser must not count on its rows being there yet.
const std::vector<RUVE_HOST_PARAMETER_KEY>& ruve_host_parameter_keys() { return k_parameter_keys; }

// The list is built at the first call and lives until the program ends, so references and element
// pointers handed out stay valid. Its order is also the order in which
// ruve_host_assignment_setting_numbers prints the numbers.
const std::vector<RUVE_HOST_ASSIGNMENT_SETTING>& ruve_host_assignment_settings() {
    // 703: asynchronous-signal pipelining forces a signal whose source carries
    // it (>= 0) and takes a synchronizer's value (> 0) as its register reach;
    // 704: ON on a signal's source skips the check that every reader is an
    // asynchronous input; 705: user pipelining puts N registers behind each
    // register that carries it.
    static const std::vector<RUVE_HOST_ASSIGNMENT_SETTING> settings = {
        {ACF_SETTING_703, false, "PIPE_ASYNC"},
        {ACF_SETTING_704, true, "PIPE_ASYNC"},
        {ACF_USER_PIPELINING, false, "PIPELINE"},
    };
    return settings;
}

// Matches the written form instead of parsing it, so "0703", "+703" or a digit string too long for
// an int simply finds nothing. The pointer returned refers into the static list and must not be
// freed.
const RUVE_HOST_ASSIGNMENT_SETTING* ruve_host_assignment_setting(const std::string& acf) {
    for (const RUVE_HOST_ASSIGNMENT_SETTING& s : ruve_host_assignment_settings())
        if (acf == std::to_string(s.acf)) return &s;
    return nullptr;
}

std::string ruve_host_assignment_setting_numbers() {
    const std::vector<RUVE_HOST_ASSIGNMENT_SETTING>& settings = ruve_host_assignment_settings();
    std::string text;
    // The test for the first element precedes the one for the last, so a list of one gets no
    // separator. With three settings the separators are "", ", " and " or ".
    for (size_t i = 0; i < settings.size(); ++i)
        text += (i == 0 ? "" : i + 1 == settings.size() ? " or " : ", ") + std::to_string(settings[i].acf);
    return text;
}

std::string ruve_host_nearest_name(const std::string& name, const std::vector<std::string>& candidates) {
    // Folded once, since each candidate is compared with the same name.
    const std::string folded = upper(name);
    std::string best;
    // (distance without case, -(common start), distance with case): the
    // smallest wins, the first in order among equals.
    long best_rank[3] = {0, 0, 0};
    for (const std::string& candidate : candidates) {
        const std::string other = upper(candidate);
        // Signed, because it is negated in the rank below: a longer common start has to give a
        // smaller number.
        long prefix = 0;
        while (prefix < long(std::min(folded.size(), other.size())) && folded[prefix] == other[prefix]) ++prefix;
        // For "np", the candidate "NP" ranks {0, -2, 2} and "NI" ranks {1, -1, 2}, so "NP" wins on
        // the first number and the other two are not consulted.
        const long rank[3] = {long(edit_distance(folded, other)), -prefix, long(edit_distance(name, candidate))};
        // An empty `best` means no candidate has been taken yet, so the zeros in best_rank are not
        // compared against. After that the comparison is strict, which leaves the earlier
        // candidate in place on a tie.
        if (best.empty() || std::lexicographical_compare(rank, rank + 3, best_rank, best_rank + 3)) {
            best = candidate;
            std::copy(rank, rank + 3, best_rank);
        }
    }
    return best;
}

// The list of names is put together only after the lookup fails, so a known switch costs just the
// lookup.
std::string ruve_host_check_switch_name(const std::string& name) {
    if (cfg_find_switch(name)) return std::string();
    std::vector<std::string> names;
    for (const CFG_SWITCH* s : cfg_switches()) names.push_back(s->name);
    return "unknown switch " + shown_name(name) + "; did you mean " + ruve_host_nearest_name(name, names) + "?";
}

// An unknown name gives "" here, the same as a fitting value, so this result alone does not show
// that the switch exists; ruve_host_check_switch_name reports that case.
std::string ruve_host_check_switch_value(const std::string& name, const std::string& value) {
    const CFG_SWITCH* sw = cfg_find_switch(name);
    const std::string problem = sw ? cfg_check_value(*sw, value) : std::string();
    return problem.empty() ? problem : "--cfg " + name + ": " + problem;
}

// Looks at keys only, not at their values. It stops at the first unknown key, so a string with
// several needs one call per correction to bring them all out.
std::string ruve_host_check_parameter_keys(int algorithm, const std::string& parameters) {
    // Must come before the short name is looked up, since the number indexes that array. An
    // algorithm out of range therefore yields "" without its keys having been examined.
    if (algorithm < 0 || algorithm >= NUM_FSYN_ALGORITHMS) return std::string();
    const char* short_name = RUVE_EXPERT::s_FSYN_ALGORITHM_SHORT_NAMES[algorithm];
    RUVE_ALGORITHM_PARAMETERS read;
    // Splitting with the engine's parser means the keys judged here are the ones an algorithm
    // would be given, including odd ones made from a malformed item.
    read.read_parameters_from_string(parameters);
    for (const auto& key_value : read.get_parameters()) {
        const std::string& key = key_value.first;
        if (reads_key(short_name, key)) continue;
        std::vector<std::string> keys;
        std::string others;
        // One pass sorts the table two ways: rows this algorithm reads become candidates for the
        // suggestion, and a row of another algorithm with the same key adds that algorithm to
        // `others`. The common rows always qualify, so `keys` is never empty and there is always a
        // name to suggest.
        for (const RUVE_HOST_PARAMETER_KEY& k : k_parameter_keys) {
            if (!std::strcmp(k.algorithm, "*") || !std::strcmp(k.algorithm, short_name))
                keys.push_back(k.key);
            else if (k.key == key)
                others += std::string(others.empty() ? "" : ", ") + k.algorithm;
        }
        // A comma in `others` shows that it holds more than one algorithm and selects the plural
        // verb. "MM" given to RTM yields "unknown key MM for RTM (REP reads it); did you mean
        // NP?", while "ALG" given to REP names "RTM, RWR" and says "read it".
        return "unknown key " + shown_name(key) + " for " + short_name +
               (others.empty() ? std::string()
                               : " (" + others + (others.find(',') == std::string::npos ? " reads it)" : " read it)")) +
               "; did you mean " +
               ruve_host_nearest_name(key, keys) + "?";
    }
    return std::string();
}
