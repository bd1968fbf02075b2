#include "host/ruve_host_flow_options.h"

#include <cerrno>
#include <cstdlib>

#include "db/ruve/ruve_algorithm_base.h"
#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_family_factory.h"
#include "suite/cfg/cfg.h"
#include "suite/hdb/hdb.h"

static RUVE_HOST_FLOW_SETTINGS g_flow_settings;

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

std::string ruve_host_parse_optimizations(const std::string& text, std::vector<int>* settings) {
    static const struct {
        const char* name;
        int setting;
    } names[] = {{"retiming", ACF_REGISTER_RETIMING},     {"resynthesis", ACF_COMB_RESYNTHESIS},
                 {"replication", ACF_REGISTER_REPLICATION}, {"resplitting", ACF_FANOUT_RESPLITTING},
                 {"ram", ACF_LOGIC_TO_RAM},               {"pipelining", ACF_ASYNC_PIPELINING}};
    const std::string usage = " (a comma-separated list of retiming, resynthesis, replication, resplitting, ram, pipelining)";
    if (text.empty()) return "empty optimisation list" + usage;
    settings->clear();
    size_t from = 0;
    for (;;) {
        const size_t comma = text.find(',', from);
        const std::string name = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        int setting = -1;
        for (const auto& n : names)
            if (name == n.name) setting = n.setting;
        if (setting < 0) return "invalid optimisation '" + name + "'" + usage;
        settings->push_back(setting);
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return std::string();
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

// The counts of passes and iterations a parameter list may ask for: a larger
// one would keep a run going for ever.
static std::string check_counts(const std::string& parameters) {
    RUVE_ALGORITHM_PARAMETERS read;
    read.read_parameters_from_string(parameters);
    for (const char* key : {"NP", "NI", "HCI"}) {
        const std::string value = read.get_parameter_value(key);
        errno = 0;
        const long long n = std::strtoll(value.c_str(), nullptr, 10);
        if (errno == ERANGE || n > RUVE_HOST_MAX_ALGORITHM_COUNT)
            return std::string(key) + "=" + value + " out of range: at most " +
                   std::to_string(RUVE_HOST_MAX_ALGORITHM_COUNT);
    }
    return std::string();
}

// One ";"-separated item; `last` when no ";" follows it in its part.
static std::string check_item(const std::string& item, bool last) {
    const std::string bad = "invalid test string item '" + item + "'";
    const size_t open = item.find('(');
    if (open == std::string::npos) {
        if (!is_short_name(trim(item))) return bad + " (not an algorithm short name)";
        if (!last) return bad + " (an item without parameters must be the last of its part)";
        return std::string();
    }
    if (!is_short_name(trim(item.substr(0, open)))) return bad + " (not an algorithm short name)";
    if (item.back() != ')') return bad + " (NAME(PARAMETERS) ends with ')')";
    const std::string parameters = item.substr(open + 1, item.size() - open - 2);
    if (parameters.find_first_of("()") != std::string::npos) return bad + " (parameters without '(' and ')')";
    const std::string counts = check_counts(parameters);
    if (!counts.empty()) return bad + " (" + counts + ")";
    return std::string();
}

std::string ruve_host_check_test_string(const std::string& text) {
    if (text.compare(0, 4, "FSYN") == 0) return std::string();
    size_t pipes = 0;
    for (char c : text) pipes += c == '|';
    if (pipes > 3) return "invalid test string '" + text + "' (more than three '|')";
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
    return std::string();
}

std::string ruve_host_check_test_string_for_family(const std::string& text, int family) {
    if (text.compare(0, 4, "FSYN") == 0) {
        if (!RUVE_API::is_signature_valid(text))
            return "invalid test string '" + text + "' (a signed string whose signature is invalid)";
        return std::string();
    }
    size_t from = 0;
    for (;;) {
        const size_t end = text.find_first_of(";|", from);
        const std::string item = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
        const int id = algorithm_of(trim(item.substr(0, item.find('('))));
        if (id >= 0 && !RUVE_FAMILY_FACTORY::builds_algorithm(family, id))
            return "invalid test string item '" + item + "' (family " + std::to_string(family) + " has no " +
                   RUVE_EXPERT::s_FSYN_ALGORITHM_SHORT_NAMES[id] + ")";
        if (end == std::string::npos) break;
        from = end + 1;
    }
    return std::string();
}

std::string ruve_host_retime_test_string(const std::string& params, std::string* test_string) {
    const size_t bad = params.find_first_of(";|()");
    if (bad != std::string::npos)
        return "invalid retiming parameters '" + params + "' (no '" + params[bad] +
               "': a colon-separated list such as NI=5:NP=1)";
    const std::string text = "RTM(" + params + ")";
    const std::string error = ruve_host_check_test_string(text);
    if (!error.empty()) return error;
    *test_string = text;
    return std::string();
}

std::string ruve_host_ram_map_test_string(const std::string& params, std::string* test_string) {
    const size_t bad = params.find_first_of(";|()");
    if (bad != std::string::npos)
        return "invalid RAM-map parameters '" + params + "' (no '" + params[bad] +
               "': a colon-separated list such as NI=1:FOM=-50000)";
    const std::string text = "RAM_MAP(" + params + ")|";
    const std::string error = ruve_host_check_test_string(text);
    if (!error.empty()) return error;
    *test_string = text;
    return std::string();
}

std::string ruve_host_retime_test_string_for_family(int family, const std::string& test_string) {
    return family == 51 ? "|" + test_string + "|" : test_string;
}

void ruve_host_set_flow_settings(const RUVE_HOST_FLOW_SETTINGS& settings) {
    g_flow_settings = settings;
    for (const auto& name_value : settings.switches) cfg_set_value(name_value.first, name_value.second);
}

void ruve_host_apply_flow_settings(HDB_CMP_ACTION_PT_INSTANCE* instance) {
    if (!instance) return;
    if (g_flow_settings.has_test_string) instance->set_string_option(ACF_TEST_STRING, g_flow_settings.test_string);
    if (g_flow_settings.effort) instance->set_enum_option(ACF_EFFORT, g_flow_settings.effort);
    for (int setting : g_flow_settings.optimizations) instance->set_bool_option(setting, true);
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
