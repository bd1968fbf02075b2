// The compile settings a job of the stand-in fitter hands to the engine's
// flow selection: the test string (setting 671), the effort level (733), the
// six optimisation switches (696, 697, 699, 700, 701, 702) and configuration
// switches.  The checks run before anything is loaded and name the bad text.
#pragma once

#include <string>
#include <utility>
#include <vector>

class HDB_CMP_ACTION_PT_INSTANCE;
class RUVE_EXPERT;

struct RUVE_HOST_FLOW_SETTINGS {
    bool has_test_string = false;
    std::string test_string;
    int effort = 0;                   // 0: not given
    std::vector<int> optimizations;   // compiler settings to turn on
    std::vector<std::pair<std::string, std::string>> switches;  // in the order given
};

// Each returns "" when the text is good, else the message naming it.
// "normal", "fast" or "extra" -> 65, 81, 177.
std::string ruve_host_parse_effort(const std::string& text, int* effort);
// Comma-separated names: retiming, resynthesis, replication, resplitting, ram, pipelining.
std::string ruve_host_parse_optimizations(const std::string& text, std::vector<int>* settings);
// NAME=VALUE with a non-empty NAME.
std::string ruve_host_parse_switch(const std::string& text, std::pair<std::string, std::string>* name_value);
// The most passes or iterations (NP, NI, HCI) a test string item may ask for.
constexpr int RUVE_HOST_MAX_ALGORITHM_COUNT = 10000;
// At most three "|"; every item NAME or NAME(PARAMETERS) with NAME a short
// algorithm name, parameters free of "(", ")" and ";" with NP, NI and HCI at
// most RUVE_HOST_MAX_ALGORITHM_COUNT ("... out of range"), an item without
// parentheses only last in its part.  A signature (text beginning "FSYN")
// is checked by the next one.
std::string ruve_host_check_test_string(const std::string& text);
// The checks that need the family, once the test string passed the one
// above: a signed string whose signature the engine would find invalid, and
// an item whose algorithm the family's factory does not build.
std::string ruve_host_check_test_string_for_family(const std::string& text, int family);

// ---- The retiming short form (--retime PARAMS) ----
// The test string of one register-retiming run in the late flow,
// "RTM(PARAMS)" (PARAMS may be empty), into *test_string; "" when PARAMS is
// good, else the message naming it (PARAMS holding ";", "|", "(" or ")",
// which would add items, parts or nesting to the test string).
std::string ruve_host_retime_test_string(const std::string& params, std::string* test_string);
// The test string of physopt_run --ram-map PARAMS, "RAM_MAP(PARAMS)|": the
// logic-to-RAM mapping in the fit-early flow.  PARAMS as for --retime; ""
// when it is fine (test_string set), else the reason.
std::string ruve_host_ram_map_test_string(const std::string& params, std::string* test_string);
// The test string that runs the retiming test string `test_string` (one
// part, as above) after placement for `family`: in the late flow (the text
// unchanged) for every family but 51, whose engine keeps its late flow off;
// for 51 in the post-clustering flow, which the stand-in fitter runs right
// after its placement ("|TEXT|": early | post-clustering | late).
std::string ruve_host_retime_test_string_for_family(int family, const std::string& test_string);

// The settings every compile of the process starts with (the command-line
// job's); the switches are set at once.
void ruve_host_set_flow_settings(const RUVE_HOST_FLOW_SETTINGS& settings);
// Writes the settings into a compile's action-point instance.
void ruve_host_apply_flow_settings(HDB_CMP_ACTION_PT_INSTANCE* instance);

// The engine summary's selection lines: the flow ids enabled, ascending
// ("none" without any), and the enabled algorithms as SHORT(mask) in id order.
std::string ruve_host_flows_enabled(const RUVE_EXPERT* expert);
std::string ruve_host_algorithms_enabled(const RUVE_EXPERT* expert);
