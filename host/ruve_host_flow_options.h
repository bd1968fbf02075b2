// The compile settings a job of the stand-in fitter hands to the engine's
// flow selection: the test string (setting 671), the effort level (733), the
// six optimisation switches (696, 697, 699, 700, 701, 702) and configuration
// switches.  The checks run before anything is loaded and name the bad text.
#pragma once

#include <functional>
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
// The requests of `settings` a compile of `family` (with or without the
// cluster-retry flow) will not carry out, one "warning: ..." line each: every
// optimisation whose algorithms no flow runs ("--optimize NAME will not run:
// <why>"), in the order asked, then the test string's parts that will not
// run (ruve_host_test_string_parts_not_run), then an effort that changes no
// run at all: one whose plan every effort, and none, gives too ("--effort E
// has no effect: <why>"; the default effort on a family whose efforts differ
// names nothing).  Read from the engine's own account of what its
// family scripts run (ruve_expert_user_option_plan), so that the lines follow
// the scripts.
std::vector<std::string> ruve_host_optimizations_not_run(const RUVE_HOST_FLOW_SETTINGS& settings, int family,
                                                         bool cluster_retry);
// The parts of test string `text` whose flow a compile of `family` (with or
// without the cluster-retry flow) does not run, one "warning: the test
// string's PART part 'TEXT' will not run: <why>" line each, in the order
// written: the cluster-retry part without `cluster_retry`, and a part whose
// flow the family's expert does not enable for a test string
// (ruve_expert_test_string_flows: neither clustering part on family 27, not
// the late part on family 51).  Empty parts name nothing; none for a text
// the checks below refuse.  ruve_host_optimizations_not_run gives these too,
// after the --optimize lines.
std::vector<std::string> ruve_host_test_string_parts_not_run(const std::string& text, int family, bool cluster_retry);
// The optimisations of `settings` that a compile of `family` (with or
// without the cluster-retry flow) runs: those ruve_host_optimizations_not_run
// names no line for, in the order asked.  The others are not handed to the
// engine: an item no flow runs would still choose the engine's flow for
// the items it was given (on family 27 any of four drops the plain
// compile's LUT-input reordering).  All of them with a test string, which
// chooses the runs itself.
std::vector<int> ruve_host_optimizations_to_run(const RUVE_HOST_FLOW_SETTINGS& settings, int family,
                                                bool cluster_retry);
// "note: --optimize A,B ran and changed nothing" naming, in the order
// asked, each optimisation of `settings` whose algorithms ran (`ran`, asked
// with the mask of the algorithm ids the family enables for it) and none of
// whose runs kept its result (`kept`, the same); "" for none and with a
// test string.
std::string ruve_host_optimizations_unchanged(const RUVE_HOST_FLOW_SETTINGS& settings, int family,
                                              const std::function<bool(unsigned)>& ran,
                                              const std::function<bool(unsigned)>& kept);
// Whether a plain compile of `family` (no test string, no optimisation)
// reorders LUT inputs: family 27's fit-early flow, unless a switch in force
// disables it or chooses another flow.
bool ruve_host_plain_compile_reorders_lut_inputs(int family);
// The note of a compile that `option` (--retime, --optimize) makes run
// without the plain compile's LUT-input reordering; "" on a family whose
// plain compile does not reorder.
std::string ruve_host_lut_reordering_note(int family, const char* option);
// Whether the retiming of `test_string` (the "RTM(P)" of
// ruve_host_retime_test_string) puts its input back when it ends worse:
// RESTORE_NETLIST=1, which the short form adds unless P sets it.
bool ruve_host_retime_restores_input(const std::string& test_string);
// The line of a --pipeline compile whose 705 assignments ask for
// `pipeline_registers` registers in all: "" when some are asked for, else
// the warning that the pipelining has nothing to do.
std::string ruve_host_pipeline_not_run(long long pipeline_registers);
// NAME=VALUE with a non-empty NAME.
std::string ruve_host_parse_switch(const std::string& text, std::pair<std::string, std::string>* name_value);
// At most three "|"; every item NAME or NAME(PARAMETERS) with NAME a short
// algorithm name, parameters free of "(", ")" and ";", each value of a key
// the algorithm reads of the kind and range of the engine's key table
// (ruve_check_parameter_value: "KEY=VALUE not a plain decimal: WHAT IT
// TAKES" for the form, "KEY=VALUE out of range: WHAT IT TAKES" past the
// bounds; NP,
// NI, HCI and BDD_SYN's I at most 10000, the 0-or-1 keys 0 or 1, integers
// plain decimals that fit an int, reals plain decimals, the slack ratios,
// shares and probabilities 0 to 1), and
// the first SAVE_RESTORE without BEST=1; an item without parentheses only
// last in its part.  A signed string (text beginning "FSYN") needs a valid
// signature and is decoded, and what it reads is checked as above.
std::string ruve_host_check_test_string(const std::string& text);
// The checks above and those that need the family: an item whose algorithm
// the family's factory does not build or that cannot run on the family
// (RUVE_FAMILY_FACTORY::builds_algorithm, runs_algorithm), an item in the
// post-clustering part where the family's expert runs that flow and places
// with xICP (RUVE_EXPERT::uses_experimental_icp, by the switches set now;
// the family-27 expert never runs it), REP anywhere but in the late part (it
// reads the placement) or, with PC_MODE=1, anywhere but in the
// post-clustering part, and PIPE_ASYNC in the post-clustering or cluster
// retry part (it runs in the early and the late flow); and SAVE_RESTORE(BEST=1)
// with no save before it in a part whose flow runs (the cluster-retry part
// only with `cluster_retry`, and a part only where the family's expert
// enables its flow for a test string, ruve_expert_test_string_flows: neither
// clustering part on family 27, not the late part on family 51).
std::string ruve_host_check_test_string_for_family(const std::string& text, int family, bool cluster_retry = false);
// The parameter keys of a test string that the checks above accept: every
// key of an item must be one its algorithm reads (the table of
// host/ruve_host_settings.h), else "item 'TEXT': unknown key ..." for the
// first item, in run order, with one that is not (a signed string named as
// above).  The engine itself ignores such a key.
std::string ruve_host_check_test_string_keys(const std::string& text);
// A tune work string given as a switch (fsyn_tune_work_string_early, _fast,
// _normal, _normal_late, _extra): not empty, no "|", its ","-separated items
// checked as a test string part; "" for any other switch.  The one for the
// family adds the family's checks, the early string in the early flow and
// the others in the late flow.
std::string ruve_host_check_tune_string(const std::string& name, const std::string& value);
std::string ruve_host_check_tune_string_for_family(const std::string& name, const std::string& value, int family);
// The keys of a tune string's items, as ruve_host_check_test_string_keys
// checks those of a test string; "" for any other switch.
std::string ruve_host_check_tune_string_keys(const std::string& name, const std::string& value);
// The tune strings the engine will read, taken from the configuration as
// it finally stands (whatever source set them: --cfg, the environment, a
// settings file), each checked for `family`; and, when `tune_flow_runs` (the
// compile runs the tune-string flow: fsyn_tune_strings on, no test string,
// no log, no --optimize and no sweeper), the early string the flow reads
// must be given.  "" when all is well, else the reason naming the switch.
std::string ruve_host_check_configured_tune_strings(int family, bool tune_flow_runs);
// The names of the tune work strings.
const std::vector<std::string>& ruve_host_tune_string_names();
// The manual operations files the MANUAL items of a test string read when
// the switch fsyn_read_manual_ops_file is on, in run order (FILE, else
// the engine's RUVE_MANUAL_OPS_FILE); none for a text the checks above refuse.
std::vector<std::string> ruve_host_manual_ops_files(const std::string& text);

// ---- The retiming short form (--retime PARAMS) ----
// PARAMS of a physopt_run option that runs one algorithm (id `algorithm`):
// a colon-separated list without ";", "|", "(" or ")", which would add
// items, parts or nesting to the test string ("invalid WHAT parameters
// '...' (no ';': a colon-separated list such as EXAMPLE)"), whose keys the
// algorithm reads ("OPTION: unknown key ..."); "" when it is fine.
std::string ruve_host_check_option_params(const char* option, const char* what, int algorithm,
                                          const std::string& params, const char* example);
// The test string of one register-retiming run in the late flow,
// "RTM(PARAMS)" (PARAMS may be empty; "RESTORE_NETLIST=1:" goes in front
// unless PARAMS gives RESTORE_NETLIST a value), into *test_string; "" when PARAMS is
// good, else the message naming it (PARAMS holding ";", "|", "(" or ")",
// which would add items, parts or nesting to the test string, or a key
// retiming does not read: "--retime: unknown key ...").
std::string ruve_host_retime_test_string(const std::string& params, std::string* test_string);
// The test string of physopt_run --ram-map PARAMS, "RAM_MAP(PARAMS)|": the
// logic-to-RAM mapping in the fit-early flow.  PARAMS as for --retime (a
// key RAM_MAP does not read: "--ram-map: unknown key ..."); "" when it is
// fine (test_string set), else the reason.
std::string ruve_host_ram_map_test_string(const std::string& params, std::string* test_string);
// The test string that runs the retiming test string `test_string` (one
// part, as above) after placement for `family`: in the late flow (the text
// unchanged) for every family but 51, whose engine keeps its late flow off;
// for 51 in the post-clustering flow, which the stand-in fitter runs right
// after its placement ("|TEXT|": early | post-clustering | late).
std::string ruve_host_retime_test_string_for_family(int family, const std::string& test_string);

// Sets the settings' switches as the command line's (they win over the
// environment and any settings file).
void ruve_host_set_command_line_switches(const RUVE_HOST_FLOW_SETTINGS& settings);
// Writes the test string, effort and optimisations into a compile's
// action-point instance, before its engine is built.
void ruve_host_apply_flow_settings(const RUVE_HOST_FLOW_SETTINGS& settings, HDB_CMP_ACTION_PT_INSTANCE* instance);

// The engine summary's selection lines: the flow ids enabled, ascending
// ("none" without any), and the enabled algorithms as SHORT(mask) in id order.
std::string ruve_host_flows_enabled(const RUVE_EXPERT* expert);
std::string ruve_host_algorithms_enabled(const RUVE_EXPERT* expert);
