#include "host/ruve_host_settings.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "db/ruve/ruve_algorithm_base.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_parameter_keys.h"
#include "suite/hdb/hdb.h"

namespace {

std::string upper(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Levenshtein distance, one row at a time.
size_t edit_distance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// A name as a message shows it: quoted when it is empty or holds anything
// but letters, digits and '_' (the engine's parser makes keys such as "x:B"
// from an item without "=").
std::string shown_name(const std::string& name) {
    const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
    return plain ? name : "'" + name + "'";
}

}  // namespace

std::vector<const CFG_SWITCH*> ruve_host_switches() { return cfg_switches(); }

const std::vector<RUVE_HOST_PARAMETER_KEY>& ruve_host_parameter_keys() { return ruve_parameter_keys(); }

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

const RUVE_HOST_ASSIGNMENT_SETTING* ruve_host_assignment_setting(const std::string& acf) {
    for (const RUVE_HOST_ASSIGNMENT_SETTING& s : ruve_host_assignment_settings())
        if (acf == std::to_string(s.acf)) return &s;
    return nullptr;
}

std::string ruve_host_assignment_setting_numbers() {
    const std::vector<RUVE_HOST_ASSIGNMENT_SETTING>& settings = ruve_host_assignment_settings();
    std::string text;
    for (size_t i = 0; i < settings.size(); ++i)
        text += (i == 0 ? "" : i + 1 == settings.size() ? " or " : ", ") + std::to_string(settings[i].acf);
    return text;
}

std::string ruve_host_nearest_name(const std::string& name, const std::vector<std::string>& candidates) {
    const std::string folded = upper(name);
    std::string best;
    // (distance without case, -(common start), distance with case): the
    // smallest wins, the first in order among equals.
    long best_rank[3] = {0, 0, 0};
    for (const std::string& candidate : candidates) {
        const std::string other = upper(candidate);
        long prefix = 0;
        while (prefix < long(std::min(folded.size(), other.size())) && folded[prefix] == other[prefix]) ++prefix;
        const long rank[3] = {long(edit_distance(folded, other)), -prefix, long(edit_distance(name, candidate))};
        if (best.empty() || std::lexicographical_compare(rank, rank + 3, best_rank, best_rank + 3)) {
            best = candidate;
            std::copy(rank, rank + 3, best_rank);
        }
    }
    return best;
}

std::string ruve_host_check_switch_name(const std::string& name) {
    if (cfg_find_switch(name)) return std::string();
    std::vector<std::string> names;
    for (const CFG_SWITCH* s : cfg_switches()) names.push_back(s->name);
    return "unknown switch " + shown_name(name) + "; did you mean " + ruve_host_nearest_name(name, names) + "?";
}

std::string ruve_host_check_switch_value(const std::string& name, const std::string& value) {
    const CFG_SWITCH* sw = cfg_find_switch(name);
    const std::string problem = sw ? cfg_check_value(*sw, value) : std::string();
    return problem.empty() ? problem : "--cfg " + name + ": " + problem;
}

std::string ruve_host_check_parameter_keys(int algorithm, const std::string& parameters) {
    if (algorithm < 0 || algorithm >= NUM_FSYN_ALGORITHMS) return std::string();
    const char* short_name = RUVE_EXPERT::s_FSYN_ALGORITHM_SHORT_NAMES[algorithm];
    RUVE_ALGORITHM_PARAMETERS read;
    read.read_parameters_from_string(parameters);
    for (const auto& key_value : read.get_parameters()) {
        const std::string& key = key_value.first;
        if (ruve_find_parameter_key(short_name, key)) continue;
        std::vector<std::string> keys;
        std::string others;
        for (const RUVE_HOST_PARAMETER_KEY& k : ruve_parameter_keys()) {
            if (!std::strcmp(k.algorithm, "*") || !std::strcmp(k.algorithm, short_name))
                keys.push_back(k.key);
            else if (k.key == key)
                others += std::string(others.empty() ? "" : ", ") + k.algorithm;
        }
        return "unknown key " + shown_name(key) + " for " + short_name +
               (others.empty() ? std::string()
                               : " (" + others + (others.find(',') == std::string::npos ? " reads it)" : " read it)")) +
               "; did you mean " +
               ruve_host_nearest_name(key, keys) + "?";
    }
    return std::string();
}
