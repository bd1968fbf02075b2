#include "host/ruve_host_flow_options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "db/ruve/ruve_algorithm_base.h"
#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_expert_family.h"
#include "db/ruve/ruve_family_factory.h"
#include "db/ruve/ruve_manual.h"
#include "db/ruve/ruve_rep.h"
#include "db/ruve/ruve_save_restore.h"
#include "db/ruve/ruve_parameter_keys.h"
#include "host/ruve_host_settings.h"
#include "suite/cfg/cfg.h"
#include "suite/hdb/hdb.h"

std::string ruve_host_parse_effort(const std::string& text, int* effort) {
    static const struct {
        const char* word;
        int value;
    } efforts[] = {{"normal", ACF_ENUM_VALUE_NORMAL}, {"fast", ACF_ENUM_VALUE_FAST}, {"extra", ACF_ENUM_VALUE_EXTRA}};
    for (const auto& e : efforts)
        if (text == e.word) {
            *effort = e.value;
            return std::string();
        }
    return "invalid effort '" + text + "' (normal, fast or extra)";
}

namespace {

// The optimisations by name, with their compiler setting and the bit of the
// engine's option set.
const struct OPTIMIZATION_NAME {
    int setting;
    const char* name;
    int option_bit;
} k_optimization_names[] = {
    {ACF_REGISTER_RETIMING, "retiming", ruve_expert_option_bits(false, false, true, false, false, false)},
    {ACF_COMB_RESYNTHESIS, "resynthesis", ruve_expert_option_bits(false, false, false, false, false, true)},
    {ACF_REGISTER_REPLICATION, "replication", ruve_expert_option_bits(true, false, false, false, false, false)},
    {ACF_FANOUT_RESPLITTING, "resplitting", ruve_expert_option_bits(false, false, false, false, true, false)},
    {ACF_LOGIC_TO_RAM, "ram", ruve_expert_option_bits(false, true, false, false, false, false)},
    {ACF_ASYNC_PIPELINING, "pipelining", ruve_expert_option_bits(false, false, false, true, false, false)},
};

int option_bits_of(const std::vector<int>& settings) {
    int bits = 0;
    for (int setting : settings)
        for (const OPTIMIZATION_NAME& n : k_optimization_names)
            if (n.setting == setting) bits |= n.option_bit;
    return bits;
}

const char* effort_word(int effort) {
    return effort == ACF_ENUM_VALUE_FAST ? "fast" : effort == ACF_ENUM_VALUE_EXTRA ? "extra" : "normal";
}

}  // namespace

std::string ruve_host_parse_optimizations(const std::string& text, std::vector<int>* settings) {
    const std::string usage = " (a comma-separated list of retiming, resynthesis, replication, resplitting, ram, pipelining)";
    if (text.empty()) return "empty optimisation list" + usage;
    settings->clear();
    size_t from = 0;
    for (;;) {
        const size_t comma = text.find(',', from);
        const std::string name = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        int setting = -1;
        for (const OPTIMIZATION_NAME& n : k_optimization_names)
            if (name == n.name) setting = n.setting;
        if (setting < 0) return "invalid optimisation '" + name + "'" + usage;
        settings->push_back(setting);
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return std::string();
}


std::vector<std::string> ruve_host_optimizations_not_run(const RUVE_HOST_FLOW_SETTINGS& settings, int family,
                                                         bool cluster_retry) {
    std::vector<std::string> lines;
    // What the family expert's scripts run for the options asked, flow by
    // flow: the cluster-retry flow only when the compile retries clustering.
    const RUVE_FLOW_PLAN plan = ruve_expert_user_option_plan(family, option_bits_of(settings.optimizations),
                                                             settings.effort);
    unsigned runs = 0, retry_only = 0;
    for (int f = 0; f < NUM_FSYN_FLOWS; ++f) {
        if (!plan.enabled[f]) continue;
        if (f == CLUSTER_RETRY_FSYN_FLOW && !cluster_retry)
            retry_only |= plan.algorithms[f];
        else
            runs |= plan.algorithms[f];
    }
    const std::string family_text = "the family-" + std::to_string(family) + " expert";
    for (int setting : settings.optimizations) {
        for (const OPTIMIZATION_NAME& n : k_optimization_names) {
            if (n.setting != setting) continue;
            const std::string what = std::string("warning: --optimize ") + n.name + " will not run: ";
            // The algorithms this item turns on, of which one must run.
            const unsigned item = ruve_expert_enabled_algorithms(family, n.option_bit);
            if (settings.has_test_string)
                lines.push_back(what + "the test string chooses the runs of this compile");
            else if (!item)
                lines.push_back(what + family_text + " enables no algorithm for it");
            else if (!(item & runs) && (item & retry_only))
                lines.push_back(what + "it runs only in the cluster-retry flow: add --cluster-retry");
            else if (!(item & runs))
                lines.push_back(what + "no flow of " + family_text + " runs it");
        }
    }
    // Items that will not run are not handed to the engine: with none
    // left, the compile is the plain one.
    if (!settings.has_test_string && !settings.optimizations.empty() && lines.size() == settings.optimizations.size())
        lines.push_back("warning: no item of --optimize runs on family " + std::to_string(family) +
                        ": the compile runs as without --optimize");
    if (settings.has_test_string)
        for (const std::string& line : ruve_host_test_string_parts_not_run(settings.test_string, family, cluster_retry))
            lines.push_back(line);
    if (settings.effort) {
        const std::string what = std::string("warning: --effort ") + effort_word(settings.effort) + " has no effect: ";
        // No effect only when every effort, and none given, queues the
        // scripts the given one does: an effort whose plan is the default's
        // while another effort's differs is the default, which names nothing.
        bool same = !settings.has_test_string;
        for (int other : {0, int(ACF_ENUM_VALUE_NORMAL), int(ACF_ENUM_VALUE_FAST), int(ACF_ENUM_VALUE_EXTRA)}) {
            if (!same) break;
            const RUVE_FLOW_PLAN at = ruve_expert_user_option_plan(family, option_bits_of(settings.optimizations), other);
            for (int f = 0; f < NUM_FSYN_FLOWS; ++f) same = same && plan.scripts[f] == at.scripts[f];
        }
        if (settings.has_test_string)
            lines.push_back(what + "the test string chooses the runs of this compile");
        else if (same && settings.optimizations.empty())
            lines.push_back(what + "it chooses among the runs --optimize asks for, and none is asked for");
        else if (same)
            lines.push_back(what + family_text + " runs the same scripts at every effort");
    }
    return lines;
}

std::vector<int> ruve_host_optimizations_to_run(const RUVE_HOST_FLOW_SETTINGS& settings, int family,
                                                bool cluster_retry) {
    if (settings.has_test_string) return settings.optimizations;
    std::vector<int> kept;
    for (int setting : settings.optimizations) {
        RUVE_HOST_FLOW_SETTINGS one = settings;
        one.optimizations.assign(1, setting);
        one.effort = 0;
        if (ruve_host_optimizations_not_run(one, family, cluster_retry).empty()) kept.push_back(setting);
    }
    return kept;
}

std::string ruve_host_optimizations_unchanged(const RUVE_HOST_FLOW_SETTINGS& settings, int family,
                                              const std::function<bool(unsigned)>& ran,
                                              const std::function<bool(unsigned)>& kept) {
    if (settings.has_test_string) return std::string();
    std::string names;
    for (int setting : settings.optimizations)
        for (const OPTIMIZATION_NAME& n : k_optimization_names) {
            if (n.setting != setting) continue;
            const unsigned algorithms = ruve_expert_enabled_algorithms(family, n.option_bit);
            if (algorithms && ran(algorithms) && !kept(algorithms)) names += (names.empty() ? "" : ",") + std::string(n.name);
        }
    return names.empty() ? names : "note: --optimize " + names + " ran and changed nothing";
}

bool ruve_host_plain_compile_reorders_lut_inputs(int family) {
    // The family whose engine has LUT-input reordering (27) runs it in the
    // plain compile's flat fit-early flow, unless a switch disables that
    // flow or chooses another flow for a compile that asks for nothing.
    return RUVE_FAMILY_FACTORY::builds_algorithm(family, FSYN_ALGO_LIR) && !cfg_is_on("fsyn_disable_lir_in_flat_flow") &&
           !cfg_is_on("fsyn_netlist_sweeper") && !cfg_is_on("fsyn_tune_strings");
}

std::string ruve_host_lut_reordering_note(int family, const char* option) {
    if (!ruve_host_plain_compile_reorders_lut_inputs(family)) return std::string();
    return "note: a plain compile of family " + std::to_string(family) +
           " reorders LUT inputs in its fit-early flow; this compile, with " + option +
           ", runs without the reordering (compare --compile --measure alone)";
}

std::string ruve_host_pipeline_not_run(long long pipeline_registers) {
    if (pipeline_registers > 0) return std::string();
    return "warning: --pipeline has nothing to do: no instance asks for registers (give --assign PATH:705=N)";
}

std::string ruve_host_parse_switch(const std::string& text, std::pair<std::string, std::string>* name_value) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos) return "invalid switch '" + text + "' (NAME=VALUE)";
    if (equals == 0) return "invalid switch '" + text + "' (empty name)";
    *name_value = std::make_pair(text.substr(0, equals), text.substr(equals + 1));
    return std::string();
}

static std::string trim(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The algorithm id of a short name, -1 for none.
static int algorithm_of(const std::string& name) {
    for (int id = 0; id < NUM_FSYN_ALGORITHMS; ++id)
        if (name == RUVE_EXPERT::s_FSYN_ALGORITHM_SHORT_NAMES[id]) return id;
    return -1;
}
static bool is_short_name(const std::string& name) { return algorithm_of(name) >= 0; }

// A text as a message quotes it: bytes outside printable ASCII (a decoded
// signed string may hold any) as \xNN.
static std::string printable(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

// The values of the keys the algorithm reads, by the engine's key table
// (db/ruve/ruve_parameter_keys.h): each of its kind and within its range,
// "KEY=VALUE out of range: WHAT IT TAKES" (or "not a plain decimal: ...")
// for the first that is not, in the parser's key order.  A key the algorithm does not read is left to the key
// check.
static std::string check_values(int algorithm, const std::string& parameters) {
    RUVE_ALGORITHM_PARAMETERS read;
    read.read_parameters_from_string(parameters);
    const char* name = RUVE_EXPERT::s_FSYN_ALGORITHM_SHORT_NAMES[algorithm];
    for (const auto& key_value : read.get_parameters()) {
        const RUVE_PARAMETER_KEY* row = ruve_find_parameter_key(name, key_value.first);
        if (!row || key_value.second.empty()) continue;
        const std::string why = ruve_check_parameter_value(*row, key_value.second);
        if (!why.empty()) return key_value.first + "=" + key_value.second + " " + why;
    }
    return std::string();
}

// One ";"-separated item; `last` when no ";" follows it in its part.
static std::string check_item(const std::string& item, bool last) {
    const std::string bad = "invalid test string item '" + printable(item) + "'";
    const size_t open = item.find('(');
    if (open == std::string::npos) {
        if (!is_short_name(trim(item))) return bad + " (not an algorithm short name)";
        if (!last) return bad + " (an item without parameters must be the last of its part)";
        return std::string();
    }
    const int algorithm = algorithm_of(trim(item.substr(0, open)));
    if (algorithm < 0) return bad + " (not an algorithm short name)";
    if (item.back() != ')') return bad + " (NAME(PARAMETERS) ends with ')')";
    const std::string parameters = item.substr(open + 1, item.size() - open - 2);
    if (parameters.find_first_of("()") != std::string::npos) return bad + " (parameters without '(' and ')')";
    const std::string values = check_values(algorithm, parameters);
    if (!values.empty()) return bad + " (" + values + ")";
    return std::string();
}

namespace {

// The flow a part of a test string runs in.
enum PART_FLOW { PART_EARLY, PART_POST_CLUSTERING, PART_CLUSTER_RETRY, PART_LATE };

// The flow a part runs in, and its name in messages.
struct PART_FLOW_INFO {
    e_fsyn_flow flow;
    const char* name;
};
const PART_FLOW_INFO& part_flow_info(PART_FLOW part) {
    static const PART_FLOW_INFO flows[] = {{FIT_EARLY_FSYN_FLOW, "early"},
                                           {POST_CLUSTERING_FSYN_FLOW, "post-clustering"},
                                           {CLUSTER_RETRY_FSYN_FLOW, "cluster-retry"},
                                           {LATE_FSYN_FLOW, "late"}};
    return flows[part];
}

struct ITEM {
    std::string text;
    int algorithm;
    std::string parameters;
    PART_FLOW flow;
};

struct PART {
    PART_FLOW flow;
    std::string text;
};

// The parts of a plain test string (one whose syntax passed: at most three
// "|") in the order written, each with its flow, split as the engine splits
// them: "L", "E|L", "E|P|L", "E|R|P|L".
std::vector<PART> parts_of(const std::string& text) {
    std::vector<std::string> texts;
    size_t from = 0;
    for (;;) {
        const size_t bar = text.find('|', from);
        texts.push_back(text.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
        if (bar == std::string::npos) break;
        from = bar + 1;
    }
    static const PART_FLOW flows_of[4][4] = {{PART_LATE},
                                             {PART_EARLY, PART_LATE},
                                             {PART_EARLY, PART_POST_CLUSTERING, PART_LATE},
                                             {PART_EARLY, PART_CLUSTER_RETRY, PART_POST_CLUSTERING, PART_LATE}};
    std::vector<PART> parts;
    for (size_t p = 0; p < texts.size() && p < 4; ++p) parts.push_back(PART{flows_of[texts.size() - 1][p], texts[p]});
    return parts;
}

// The items of a plain test string (as above) in the order the flows run
// them: early, post-clustering, cluster retry, late.
std::vector<ITEM> items_in_run_order(const std::string& text) {
    const std::vector<PART> parts = parts_of(text);
    std::vector<ITEM> items;
    for (PART_FLOW flow : {PART_EARLY, PART_POST_CLUSTERING, PART_CLUSTER_RETRY, PART_LATE}) {
        for (const PART& written : parts) {
            if (written.flow != flow) continue;
            const std::string& part = written.text;
            size_t at = 0;
            while (at < part.size()) {
                const size_t semi = part.find(';', at);
                const std::string item = part.substr(at, semi == std::string::npos ? std::string::npos : semi - at);
                const size_t open = item.find('(');
                const std::string parameters =
                    open == std::string::npos ? std::string() : item.substr(open + 1, item.size() - open - 2);
                items.push_back(ITEM{item, algorithm_of(trim(item.substr(0, open))), parameters, flow});
                if (semi == std::string::npos) break;
                at = semi + 1;
            }
        }
    }
    return items;
}

}  // namespace

// Why the flow of a part does not run for `family` ("" when it runs): the
// cluster-retry part only in a compile with --cluster-retry, and a part only
// where the family's expert enables its flow for a test string
// (ruve_expert_test_string_flows).  `family` < 0: every part runs (the check
// before the family is known).
static std::string why_part_does_not_run(PART_FLOW part, int family, bool cluster_retry) {
    if (family < 0) return std::string();
    if (part == PART_CLUSTER_RETRY && !cluster_retry) return "the cluster-retry part runs only with --cluster-retry";
    const PART_FLOW_INFO& info = part_flow_info(part);
    bool enabled[NUM_FSYN_FLOWS];
    ruve_expert_test_string_flows(family, part == PART_EARLY, part == PART_POST_CLUSTERING, part == PART_CLUSTER_RETRY,
                                  part == PART_LATE, info.flow, enabled);
    if (enabled[info.flow]) return std::string();
    return "family " + std::to_string(family) + " runs no " + info.name + " flow";
}

// SAVE_RESTORE(BEST=1) restores the best of the netlists earlier runs of the
// algorithm saved in the same flow: it needs an earlier SAVE_RESTORE of its
// own part that saves one (the engine reports "!m_best" with none, and
// forgets the states of another flow, whose netlist was clustered or placed
// since).  A run with no pass or no iteration (NP=0 or NI=0) saves nothing
// and does not count, nor does one in a part whose flow does not run; a
// BEST=1 in such a part is not checked (`family` < 0: the check before the
// family is known, where a save of any part counts).
static std::string check_save_restore_order(const std::vector<ITEM>& items, int family = -1,
                                            bool cluster_retry = false) {
    bool saved[4] = {false, false, false, false};
    std::string skipped;  // why the first save that does not run does not
    int other_part = -1;  // the part of a save that runs, when not the BEST=1's
    for (const ITEM& item : items) {
        if (item.algorithm != FSYN_ALGO_SAVE_RESTORE) continue;
        // The keys as the engine reads them (BEST=01 is BEST=1, NP=-1 the
        // class default).
        RUVE_ALGORITHM_PARAMETERS given;
        given.read_parameters_from_string(item.parameters);
        const RUVE_PARAMETER_READER read("SAVE_RESTORE", &given);
        const bool best = RUVE_SAVE_RESTORE::restores_best(&given);
        const std::string not_run = why_part_does_not_run(item.flow, family, cluster_retry);
        // Before the family is known, every part may run and a save of any
        // part counts: only what every family refuses is refused then.
        const bool counted = family < 0 ? saved[0] || saved[1] || saved[2] || saved[3] : saved[item.flow];
        if (best && !counted && not_run.empty()) {
            for (int part = 0; part < 4; ++part)
                if (saved[part] && part != item.flow) other_part = part;
            std::string why;
            if (!skipped.empty()) why = "; the one before it does not run: " + skipped;
            else if (other_part >= 0)
                why = std::string("; the one before it saves in the ") + part_flow_info(PART_FLOW(other_part)).name + " part's flow, " +
                      "and a flow restores only the netlists it saved itself";
            return "invalid test string item '" + printable(item.text) +
                   "' (BEST=1 restores a netlist an earlier SAVE_RESTORE saved: none before it saves one, and one "
                   "with NP=0 or NI=0 saves nothing" + why + ")";
        }
        int np = -1, ni = -1;
        read.read("NP", &np);
        read.read("NI", &ni);
        const bool saves_nothing = np == 0 || ni == 0;
        if (best || saves_nothing) continue;
        if (not_run.empty())
            saved[item.flow] = true;
        else if (skipped.empty())
            skipped = not_run;
    }
    return std::string();
}

// The check of a test string without a signature; when it passes and
// `items` is given, its items in run order go there.
static std::string check_plain(const std::string& text, std::vector<ITEM>* items = nullptr) {
    size_t pipes = 0;
    for (char c : text) pipes += c == '|';
    if (pipes > 3) return "invalid test string '" + printable(text) + "' (more than three '|')";
    size_t part_start = 0;
    for (;;) {
        const size_t part_end = text.find('|', part_start);
        const std::string part =
            text.substr(part_start, part_end == std::string::npos ? std::string::npos : part_end - part_start);
        size_t from = 0;
        while (from < part.size()) {
            const size_t semi = part.find(';', from);
            const std::string item = part.substr(from, semi == std::string::npos ? std::string::npos : semi - from);
            const std::string error = check_item(item, semi == std::string::npos);
            if (!error.empty()) return error;
            if (semi == std::string::npos) break;
            from = semi + 1;
        }
        if (part_end == std::string::npos) break;
        part_start = part_end + 1;
    }
    std::vector<ITEM> ordered = items_in_run_order(text);
    const std::string error = check_save_restore_order(ordered);
    if (error.empty() && items) *items = std::move(ordered);
    return error;
}

static bool is_signed(const std::string& text) { return text.compare(0, 4, "FSYN") == 0; }

// The plain text of a test string: a signed one decoded (false with *error
// when its signature is invalid).
static bool plain_form(const std::string& text, std::string* plain, std::string* error) {
    if (!is_signed(text)) {
        *plain = text;
        return true;
    }
    if (RUVE_API::decode_valid_signature(text, plain)) return true;
    *error = "invalid test string '" + printable(text) + "' (a signed string whose signature is invalid)";
    return false;
}

// An error about the plain form of `text`, naming the signed string as well.
static std::string naming_signed(const std::string& text, const std::string& plain, const std::string& error) {
    if (error.empty() || !is_signed(text)) return error;
    return "signed test string '" + printable(text) + "' reads '" + printable(plain) + "': " + error;
}

std::string ruve_host_check_test_string(const std::string& text) {
    std::string plain, error;
    if (!plain_form(text, &plain, &error)) return error;
    return naming_signed(text, plain, check_plain(plain));
}

// What the engine refuses of an item for `family` in its flow: an algorithm
// the family's factory does not build or that cannot run on the family, an
// item in the post-clustering flow of a family that places with xICP,
// register replication before placement, and asynchronous-signal pipelining
// in the two clustering flows.
static std::string check_item_for_family(const ITEM& item, int family) {
    if (item.algorithm < 0) return std::string();
    const std::string bad = "invalid test string item '" + printable(item.text) + "' (";
    const std::string name = RUVE_EXPERT::s_FSYN_ALGORITHM_SHORT_NAMES[item.algorithm];
    const std::string family_text = "family " + std::to_string(family);
    if (!RUVE_FAMILY_FACTORY::builds_algorithm(family, item.algorithm)) return bad + family_text + " has no " + name + ")";
    if (!RUVE_FAMILY_FACTORY::runs_algorithm(family, item.algorithm))
        return bad + name + " does not run on " + family_text + ")";
    // The family-27 expert never runs the post-clustering flow.
    if (item.flow == PART_POST_CLUSTERING && family != 27 && RUVE_EXPERT::uses_experimental_icp(family)) {
        const RUVE_EXPERT::e_xicp_rule rule = RUVE_EXPERT::experimental_icp_rule(family);
        const bool always = rule == RUVE_EXPERT::XICP_ALWAYS;
        const bool by_default = rule == RUVE_EXPERT::XICP_BY_DEFAULT;
        return bad + "the post-clustering flow does not run with the experimental incremental placement of " +
               family_text +
               (always ? std::string()
                       : by_default ? std::string("; --cfg fsyn_disable_experimental_icp=on turns it off")
                                    : std::string(", which --cfg fsyn_enable_experimental_icp=on turned on")) +
               ")";
    }
    if (item.algorithm == FSYN_ALGO_REP) {
        // PC_MODE=1 replicates into the clusters, in the post-clustering
        // flow only; the regular flow reads the chip map before placement
        // and the placement after it, so it runs in every part.
        RUVE_ALGORITHM_PARAMETERS given;
        given.read_parameters_from_string(item.parameters);
        if (ruve_rep_params(family, &given).post_clustering_mode && item.flow != PART_POST_CLUSTERING)
            return bad + name + " with PC_MODE=1 runs in the post-clustering flow only, the middle part of three)";
    }
    if (item.algorithm == FSYN_ALGO_UTIL && family != 6 && family != 27) {
        // The latch legalizer's test reads the device's migration latches,
        // which only the migration pair's devices describe.
        RUVE_ALGORITHM_PARAMETERS given;
        given.read_parameters_from_string(item.parameters);
        if (RUVE_PARAMETER_READER("UTIL", &given).given("REG_TEST_LATCH_LEG"))
            return bad + name + " with REG_TEST_LATCH_LEG runs on families 6 and 27 only)";
    }
    if ((item.flow == PART_POST_CLUSTERING || item.flow == PART_CLUSTER_RETRY) && item.algorithm == FSYN_ALGO_PIPE_ASYNC)
        return bad + name + " runs in the early and the late flow only, the first and the last part)";
    return std::string();
}

std::string ruve_host_check_test_string_for_family(const std::string& text, int family, bool cluster_retry) {
    std::string plain, error;
    if (!plain_form(text, &plain, &error)) return error;
    std::vector<ITEM> items;
    error = check_plain(plain, &items);
    if (error.empty())
        for (const ITEM& item : items) {
            error = check_item_for_family(item, family);
            if (!error.empty()) break;
        }
    if (error.empty()) error = check_save_restore_order(items, family, cluster_retry);
    return naming_signed(text, plain, error);
}

std::vector<std::string> ruve_host_test_string_parts_not_run(const std::string& text, int family, bool cluster_retry) {
    std::vector<std::string> lines;
    std::string plain, error;
    if (!plain_form(text, &plain, &error) || !check_plain(plain).empty()) return lines;
    for (const PART& part : parts_of(plain)) {
        if (part.text.empty()) continue;
        const std::string why = why_part_does_not_run(part.flow, family, cluster_retry);
        if (!why.empty())
            lines.push_back(std::string("warning: the test string's ") + part_flow_info(part.flow).name + " part '" +
                            printable(part.text) + "' will not run: " + why);
    }
    return lines;
}

// The keys of the items of a plain test string whose syntax passed.
static std::string check_keys_plain(const std::string& text) {
    std::vector<ITEM> items;
    if (!check_plain(text, &items).empty()) return std::string();
    for (const ITEM& item : items) {
        const std::string error = ruve_host_check_parameter_keys(item.algorithm, item.parameters);
        if (!error.empty()) return "item '" + printable(item.text) + "': " + error;
    }
    return std::string();
}

std::string ruve_host_check_test_string_keys(const std::string& text) {
    std::string plain, error;
    if (!plain_form(text, &plain, &error)) return std::string();
    return naming_signed(text, plain, check_keys_plain(plain));
}

// ---- Tune strings ----

static bool is_tune_string(const std::string& name, bool* early) {
    *early = name == "fsyn_tune_work_string_early";
    return *early || name == "fsyn_tune_work_string_fast" || name == "fsyn_tune_work_string_normal" ||
           name == "fsyn_tune_work_string_normal_late" || name == "fsyn_tune_work_string_extra";
}

// A tune string as the engine reads it: "," separates the items; the whole
// text is one part, of the early flow for the early string and of the late
// flow for the others.
static std::string tune_items(const std::string& value) {
    std::string text = value;
    for (char& c : text)
        if (c == ',') c = ';';
    return text;
}

static std::string check_tune(const std::string& name, const std::string& value, int family) {
    bool early = false;
    if (!is_tune_string(name, &early)) return std::string();
    const std::string bad = "invalid tune string " + name + "='" + printable(value) + "'";
    if (value.empty()) return bad + " (empty: a tune string names at least one item)";
    if (value.find('|') != std::string::npos) return bad + " (no '|': a tune string is one part, its items separated by ',')";
    const std::string text = tune_items(value);
    std::vector<ITEM> items;
    std::string error = check_plain(text, &items);
    if (error.empty() && family >= 0)
        for (ITEM& item : items) {
            item.flow = early ? PART_EARLY : PART_LATE;
            error = check_item_for_family(item, family);
            if (!error.empty()) break;
        }
    return error.empty() ? error : bad + ": " + error;
}

std::string ruve_host_check_tune_string(const std::string& name, const std::string& value) {
    return check_tune(name, value, -1);
}

std::string ruve_host_check_tune_string_for_family(const std::string& name, const std::string& value, int family) {
    return check_tune(name, value, family);
}

std::string ruve_host_check_tune_string_keys(const std::string& name, const std::string& value) {
    bool early = false;
    if (!is_tune_string(name, &early)) return std::string();
    return check_keys_plain(tune_items(value));
}

const std::vector<std::string>& ruve_host_tune_string_names() {
    static const std::vector<std::string> names = {"fsyn_tune_work_string_early", "fsyn_tune_work_string_fast",
                                                   "fsyn_tune_work_string_normal", "fsyn_tune_work_string_normal_late",
                                                   "fsyn_tune_work_string_extra"};
    return names;
}

std::string ruve_host_check_configured_tune_strings(int family, bool tune_flow_runs) {
    for (const std::string& name : ruve_host_tune_string_names()) {
        const std::string value = cfg_get_value(name.c_str());
        if (value.empty()) continue;
        const std::string error = check_tune(name, value, family);
        if (!error.empty()) return error;
    }
    // The stand-in host runs the early flows only (it never enables the late
    // tune flow): the early string is the one read.
    if (tune_flow_runs && cfg_get_value("fsyn_tune_work_string_early").empty())
        return "the switch fsyn_tune_strings is on, but the switch fsyn_tune_work_string_early (the tune string the "
               "early flow runs) is not set: give it with --cfg fsyn_tune_work_string_early=ITEMS";
    return std::string();
}

std::vector<std::string> ruve_host_manual_ops_files(const std::string& text) {
    std::vector<std::string> files;
    std::string plain, error;
    std::vector<ITEM> items;
    if (!plain_form(text, &plain, &error) || !check_plain(plain, &items).empty()) return files;
    for (const ITEM& item : items) {
        if (item.algorithm != FSYN_ALGO_MANUAL) continue;
        RUVE_ALGORITHM_PARAMETERS given;
        given.read_parameters_from_string(item.parameters);
        const std::string file = RUVE_PARAMETER_READER("MANUAL", &given).raw("FILE");
        files.push_back(file.empty() ? RUVE_MANUAL_OPS_FILE : file);
    }
    return files;
}

std::string ruve_host_check_option_params(const char* option, const char* what, int algorithm,
                                          const std::string& params, const char* example) {
    const size_t bad = params.find_first_of(";|()");
    if (bad != std::string::npos)
        return std::string("invalid ") + what + " parameters '" + params + "' (no '" + params[bad] +
               "': a colon-separated list such as " + example + ")";
    const std::string keys = ruve_host_check_parameter_keys(algorithm, params);
    return keys.empty() ? keys : std::string(option) + ": " + keys;
}

std::string ruve_host_retime_test_string(const std::string& params, std::string* test_string) {
    const std::string bad = ruve_host_check_option_params("--retime", "retiming", FSYN_ALGO_RTM, params, "NI=5:NP=1");
    if (!bad.empty()) return bad;
    // A retiming asked for on its own keeps its result only when it is no
    // worse than the input: RESTORE_NETLIST=1 unless the parameters set it
    // (an empty value sets nothing).  Put first, the item cannot run into a
    // last parameter without "=" (the engine's parser would read
    // "NI:RESTORE_NETLIST" as one key).
    RUVE_ALGORITHM_PARAMETERS given;
    given.read_parameters_from_string(params);
    const bool restore_given = RUVE_PARAMETER_READER("RTM", &given).given("RESTORE_NETLIST");
    const std::string text =
        "RTM(" + (restore_given ? params : params.empty() ? "RESTORE_NETLIST=1" : "RESTORE_NETLIST=1:" + params) + ")";
    const std::string error = ruve_host_check_test_string(text);
    if (!error.empty()) return error;
    *test_string = text;
    return std::string();
}

bool ruve_host_retime_restores_input(const std::string& test_string) {
    // "RTM(P)" as ruve_host_retime_test_string writes it.
    const size_t open = test_string.find('('), close = test_string.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    RUVE_ALGORITHM_PARAMETERS given;
    given.read_parameters_from_string(test_string.substr(open + 1, close - open - 1));
    const RUVE_PARAMETER_READER reader("RTM", &given);
    bool restore = true;
    reader.read("RESTORE_NETLIST", &restore);
    return restore;
}

std::string ruve_host_ram_map_test_string(const std::string& params, std::string* test_string) {
    const std::string bad =
        ruve_host_check_option_params("--ram-map", "RAM-map", FSYN_ALGO_RAM_MAP, params, "NI=1:FOM=-50000");
    if (!bad.empty()) return bad;
    const std::string text = "RAM_MAP(" + params + ")|";
    const std::string error = ruve_host_check_test_string(text);
    if (!error.empty()) return error;
    *test_string = text;
    return std::string();
}

std::string ruve_host_retime_test_string_for_family(int family, const std::string& test_string) {
    return family == 51 ? "|" + test_string + "|" : test_string;
}

void ruve_host_set_command_line_switches(const RUVE_HOST_FLOW_SETTINGS& settings) {
    for (const auto& name_value : settings.switches) cfg_set_command_line_value(name_value.first, name_value.second);
}

void ruve_host_apply_flow_settings(const RUVE_HOST_FLOW_SETTINGS& settings, HDB_CMP_ACTION_PT_INSTANCE* instance) {
    if (!instance) return;
    if (settings.has_test_string) instance->set_string_option(ACF_TEST_STRING, settings.test_string);
    if (settings.effort) instance->set_enum_option(ACF_EFFORT, settings.effort);
    for (int setting : settings.optimizations) instance->set_bool_option(setting, true);
}

std::string ruve_host_flows_enabled(const RUVE_EXPERT* expert) {
    std::string out;
    for (int f = 0; f < NUM_FSYN_FLOWS; ++f)
        if (expert->is_fsyn_flow_enabled(static_cast<e_fsyn_flow>(f))) out += (out.empty() ? "" : " ") + std::to_string(f);
    return out.empty() ? "none" : out;
}

std::string ruve_host_algorithms_enabled(const RUVE_EXPERT* expert) {
    std::string out;
    for (int a = 0; a < NUM_FSYN_ALGORITHMS; ++a) {
        if (!expert->is_algorithm_enabled(a)) continue;
        if (!out.empty()) out += " ";
        out += std::string(RUVE_EXPERT::s_FSYN_ALGORITHM_SHORT_NAMES[a]) + "(" +
               std::to_string(expert->get_algorithm_inst_asgn_mask(a)) + ")";
    }
    return out.empty() ? "none" : out;
}
