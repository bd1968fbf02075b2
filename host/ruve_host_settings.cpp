#include "host/ruve_host_settings.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "db/ruve/ruve_algorithm_base.h"
#include "db/ruve/ruve_expert.h"
#include "suite/hdb/hdb.h"

namespace {

// One row a line, in name order: docs/reference.md shows the rows as they
// stand here, and tests/host/check_reference.sh reads them line by line (a
// row must stay on one line, its texts free of '"' and '|').  A default is
// the one at the switch's point of use; "unset" for a text the code only
// reads when it is given.
const std::vector<RUVE_HOST_SWITCH> k_switches = {
    {"FSYN_PRINT_ATOM_MOD_STATS_FOR_DUPLICATION", "on/off", "off", "trace the atoms each duplication added and removed"},
    {"FSYN_PRINT_ATOM_MOD_STATS_FOR_RETIMING", "on/off", "off", "trace the atoms each retiming added and removed"},
    {"FSYN_PRINT_ATOM_MOD_STATS_VERBOSE", "on/off", "off", "those traces name every atom"},
    {"fsyn_blp_multiplier", "real", "unset", "a positive value scales the effort of the incremental placement"},
    {"fsyn_check_atom_locations", "on/off", "off", "after each algorithm, an internal error when a placed netlist has an atom without a location"},
    {"fsyn_cutoff_resplit_msr", "real", "0.05", "late flow: resplitting runs only when a duplicated output drives a connection at or below this slack ratio"},
    {"fsyn_cutoff_resyn_msr", "real", "0.05", "late flow: resynthesis builds nothing when the worst slack ratio its solutions start from is at least this"},
    {"fsyn_debug_checkpoint_stop_count", "integer", "0", "with debug checkpoints: the engine stops editing once this many have counted"},
    {"fsyn_debug_checkpoint_stop_late", "on/off", "off", "with debug checkpoints: count them in the late flow, which then stays on"},
    {"fsyn_debug_mode", "on/off", "off", "check the netlist after each netlist sweep"},
    {"fsyn_debug_msg", "on/off", "off", "write the engine's trace to `fsyn_debug_dump.txt` (level 2)"},
    {"fsyn_debug_msg_full", "on/off", "off", "the same, at the full trace level (100)"},
    {"fsyn_disable_cz_timing", "on/off", "off", "early analyses do not bound delays by locked locations"},
    {"fsyn_disable_experimental_icp", "on/off", "off", "families 6, 12, 13, 27, 39: no experimental incremental placement (on by default)"},
    {"fsyn_disable_fit_fsyn", "on/off", "off", "turn off every flow that runs in the fitter"},
    {"fsyn_disable_fsyn_in_flat_flow", "on/off", "off", "no physical synthesis in a flat compile"},
    {"fsyn_disable_fsyn_instance_assignments", "on/off", "off", "ignore the per-instance optimisation assignments"},
    {"fsyn_disable_ia2t", "on/off", "off", "no incremental timing analysis: every refresh rebuilds the timing netlist"},
    {"fsyn_disable_late_fsyn", "on/off", "off", "turn off the late flow"},
    {"fsyn_disable_lir_after_migration", "on/off", "off", "family 27: no LUT-input reordering after a replayed change log"},
    {"fsyn_disable_lir_in_flat_flow", "on/off", "off", "no LUT-input reordering in family 27's flat fit-early flow"},
    {"fsyn_disable_location_copying", "on/off", "off", "retiming does not copy locations to registers of side clocks"},
    {"fsyn_disable_mac_retiming", "on/off", "off", "retiming moves no register through a MAC block"},
    {"fsyn_disable_mac_retiming_back_pushes", "on/off", "off", "retiming pushes no register backward through a MAC block"},
    {"fsyn_disable_mac_retiming_fwd_pushes", "on/off", "off", "retiming pushes no register forward through a MAC block"},
    {"fsyn_disable_netlist_sweeper", "on/off", "off", "no netlist sweep after the algorithms' iterations"},
    {"fsyn_disable_node_collapser", "on/off", "off", "the netlist sweeper collapses no nodes"},
    {"fsyn_disable_sload_demuxing", "on/off", "off", "retiming does not demultiplex synchronous loads"},
    {"fsyn_disable_tolma", "on/off", "off", "families 6, 12, 13, 38, 39, 43, 45, 46: time with the host's analyser instead of the estimator"},
    {"fsyn_do_last_timing_analysis_on_mode_switch", "on/off", "off", "annotate the estimated delays again when the timing mode switches back"},
    {"fsyn_dump_drc_tracking", "on/off", "off", "the synchronizer check writes its tracking files"},
    {"fsyn_dump_instance_assignments", "on/off", "off", "trace the instance assignments before each run"},
    {"fsyn_dump_node_tracking", "on/off", "off", "retiming writes `fsyn_node_tracking_<N>.txt`"},
    {"fsyn_dump_qor_stats", "on/off", "off", "write each run's QoR figures to `fsyn_qor_stats.csv`"},
    {"fsyn_dump_zorvath_netlist_after_every_iteration", "on/off", "off", "with the viewer link: send the netlist after every iteration"},
    {"fsyn_early_area_compensation", "on/off", "off", "scale the early delay model by the growth of the design"},
    {"fsyn_enable_debug_checkpoints", "on/off", "off", "count debug checkpoints (and turn the late flow off)"},
    {"fsyn_enable_experimental_icp", "on/off", "off", "family 51: the experimental incremental placement"},
    {"fsyn_enable_ite", "on/off", "off", "the incremental timing estimator in the algorithms"},
    {"fsyn_enable_iter_netlist_dump", "on/off", "off", "with netlist dumps: dump the netlist around every iteration"},
    {"fsyn_enable_late_mac_retiming", "on/off", "off", "retime through MAC blocks in the late flow"},
    {"fsyn_enable_netlist_dump", "on/off", "off", "dump the netlist before and after each algorithm"},
    {"fsyn_enable_new_retiming", "on/off", "off", "family 6: the new retiming (MAC moves and wire LUTs)"},
    {"fsyn_enable_ram_retiming", "on/off", "off", "retime out of a RAM's output register"},
    {"fsyn_enable_sload_push", "on/off", "off", "retiming pushes registers with a synchronous load"},
    {"fsyn_enable_tdb_netlist_dump", "on/off", "off", "dump the timing netlist"},
    {"fsyn_enable_timing_snapshots", "on/off", "off", "restore a saved netlist with its timing instead of analysing it again"},
    {"fsyn_enable_tolma", "on/off", "off", "families 27 and 51: time with the estimator"},
    {"fsyn_enable_zorvath", "on/off", "off", "link to the external viewer"},
    {"fsyn_fail_if_icp_fails", "on/off", "off", "an internal error when an incremental placement fails"},
    {"fsyn_fix_tdb_netlist_for_virtual_nodes", "on/off", "off", "give the timing netlist's virtual nodes their timing again"},
    {"fsyn_for_density", "on/off", "off", "families 6, 12, 13, 38, 39, 43, 45, 46: resplitting and logic-to-RAM mapping in the fit-early flow"},
    {"fsyn_force_init_full_icp", "on/off", "off", "a full incremental placement at the start of the clustering flows"},
    {"fsyn_force_restore", "on/off", "off", "save the state before each algorithm and restore it after (a test of the restore)"},
    {"fsyn_ite_debug_compute_sr_lr_r2", "on/off", "off", "trace the estimator's regression fits"},
    {"fsyn_ite_debug_dump_domain_info", "on/off", "off", "trace the estimator's clock domains"},
    {"fsyn_ite_debug_dump_tdb_netlists", "on/off", "off", "the estimator dumps the timing netlists it analyses"},
    {"fsyn_ite_debug_filter", "on/off", "off", "keep the two switches above from tracing"},
    {"fsyn_ite_debug_full", "on/off", "off", "the estimator's full trace"},
    {"fsyn_ite_do_sr_compare", "on/off", "off", "compare each estimation with a full analysis (trace line)"},
    {"fsyn_ite_do_sr_compare_detail", "on/off", "off", "that comparison connection by connection"},
    {"fsyn_lir_return_zero_operations", "on/off", "off", "LUT-input reordering reports no operations (it still rewires)"},
    {"fsyn_magic_decoder_ring", "on/off", "off", "trace the signed form of a plain test string, and the parts of a signed one"},
    {"fsyn_manual_after_cluster_retry", "on/off", "off", "run the manual algorithm after the cluster-retry flow's runs"},
    {"fsyn_manual_after_early", "on/off", "off", "run the manual algorithm after the early flow's runs"},
    {"fsyn_manual_after_late", "on/off", "off", "run the manual algorithm after the late flow's runs"},
    {"fsyn_netlist_sweeper", "on/off", "off", "run the family's netlist sweeper before the algorithms"},
    {"fsyn_overuse_ratio", "real", "0.95", "the share of the device's LEs and registers above which they count as overused"},
    {"fsyn_pipe_async_dump_all_non_async_fanouts", "on/off", "off", "asynchronous pipelining writes the fanouts that are not asynchronous"},
    {"fsyn_pipe_async_register_reach", "integer", "0", "the pipeline registers' reach, over the computed one (0: computed)"},
    {"fsyn_pipe_async_skip_timing_checks", "on/off", "off", "pipeline an asynchronous signal without its timing checks"},
    {"fsyn_pipe_async_slack_threshold", "integer", "250", "the slack in ps below which an asynchronous signal is pipelined"},
    {"fsyn_print_slack_ratio_histogram", "on/off", "off", "trace a slack-ratio histogram after each analysis"},
    {"fsyn_ram_map_debug", "on/off", "off", "the logic-to-RAM mapping's debug trace (read when the library loads)"},
    {"fsyn_ram_map_use_aggressive_srt", "on/off", "off", "logic-to-RAM mapping takes every connection as critical (SRT 0.0)"},
    {"fsyn_read_backannotated_delays", "on/off", "off", "the early delay model reads `fsyn_delays.txt`"},
    {"fsyn_read_manual_ops_file", "on/off", "off", "the manual algorithm plays a script of operations"},
    {"fsyn_redirect_zv_to_file", "on/off", "off", "record the viewer link to `zorvath_session.zv` instead"},
    {"fsyn_reg_unpack_for_all_families", "on/off", "off", "register unpacking in the scripts of every family"},
    {"fsyn_remux_dont_check_criticality", "on/off", "off", "remuxing does not require a critical data input"},
    {"fsyn_resplit_bypass_constraint_check", "on/off", "off", "resplitting skips its constraint check"},
    {"fsyn_resyn_do_everything", "on/off", "off", "resynthesis takes every solution (a test: it hurts the result)"},
    {"fsyn_resyn_dump_dot", "on/off", "off", "resynthesis writes `resynth.dot`"},
    {"fsyn_resyn_use_guardband_slack", "on/off", "on", "resynthesis keeps the timing's guardband slack"},
    {"fsyn_retime_side_clocks", "on/off", "off", "retime registers of clocks other than the main one"},
    {"fsyn_shift_reg_opts", "on/off", "on", "shorten shift registers held in RAM"},
    {"fsyn_stress_icp", "real", "unset", "a ratio 0 to 1: drop that share of preferred locations (a test of the placement)"},
    {"fsyn_tolma_dump_timing", "on/off", "off", "the estimator dumps its timing data"},
    {"fsyn_tune_dont_repslit", "on/off", "off", "families 38, 43, 45, 46 at the overuse cutoff: one run of its script only"},
    {"fsyn_tune_fast_threshold", "real", "unset", "the late tune flow's slack-ratio change below which the fast string runs"},
    {"fsyn_tune_slow_threshold", "real", "unset", "the change above which the normal-late string runs"},
    {"fsyn_tune_stability_threshold", "on/off", "off", "family 51: take the stability threshold from the next switch"},
    {"fsyn_tune_stability_threshold_value", "real", "0.038", "family 51: the early model's stability above which the early flow is skipped"},
    {"fsyn_tune_strings", "on/off", "off", "run the tune strings instead of the family's scripts"},
    {"fsyn_tune_work_string_early", "items", "unset", "the tune string of the early flow (items separated by `,`)"},
    {"fsyn_tune_work_string_extra", "items", "unset", "the late tune string at effort extra"},
    {"fsyn_tune_work_string_fast", "items", "unset", "the late tune string at effort fast, or when the slack ratios moved little"},
    {"fsyn_tune_work_string_normal", "items", "unset", "the late tune string otherwise"},
    {"fsyn_tune_work_string_normal_late", "items", "unset", "the late tune string when the slack ratios moved much"},
    {"fsyn_use_drc", "on/off", "off", "the synchronizer check around each flow"},
    {"fsyn_use_late_fsyn_overuse_cutoff", "on/off", "on", "families 38, 43, 45, 46: the overuse cutoff of the late flow"},
    {"fsyn_use_legacy_fom", "on/off", "off", "the legacy figure of merit"},
    {"fsyn_use_new_timing_flow", "on/off", "off", "the early flows switch the estimator on and off per algorithm"},
    {"fsyn_use_routing_estimate", "on/off", "off", "refresh timing with the routing estimate before the late flow"},
    {"fsyn_use_seed", "on/off", "on", "the early delay model uses the placer's seed"},
    {"fsyn_use_smart_tainting", "on/off", "on", "the timing layer re-times only what an edit touched"},
    {"fsyn_use_sr_skew", "on/off", "on", "skew the slack ratios by the family's factor"},
    {"fsyn_zorvath_dump_algorithm_netlists", "on/off", "off", "with the viewer link: send the netlist before and after each run"},
    {"fsyn_zorvath_dump_post_route_netlist", "on/off", "off", "with the viewer link: send the netlist after routing"},
    {"ntcl_debug", "on/off", "off", "the Tcl binding echoes each script line to standard error"},
    {"pellon3_ram_allows_extra_ce", "on/off", "off", "logic-to-RAM mapping leaves the RAMs' enables as they are"},
    {"ssyn_fsyn", "on/off", "on", "off: the early flow runs in the fitter, not in synthesis"},
    {"very_late_fsyn", "on/off", "off", "the post-route flow does nothing (no post-route viewer dump)"},
    {"vid_debug_ini", "on/off", "off", "check the boundary ports after each edit"},
    {"zeko_disable_fit_fsyn", "on/off", "on", "no fitter flows when the host's fast recompile is on"},
};

// The keys of the algorithm driver (every algorithm), then each algorithm's
// own, one row a line as above.  "the algorithm's": the class default of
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

bool reads_key(const char* algorithm, const std::string& key) {
    for (const RUVE_HOST_PARAMETER_KEY& k : k_parameter_keys)
        if (k.key == key && (!std::strcmp(k.algorithm, "*") || !std::strcmp(k.algorithm, algorithm))) return true;
    return false;
}

}  // namespace

const std::vector<RUVE_HOST_SWITCH>& ruve_host_switches() { return k_switches; }

const std::vector<RUVE_HOST_PARAMETER_KEY>& ruve_host_parameter_keys() { return k_parameter_keys; }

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
    std::vector<std::string> names;
    for (const RUVE_HOST_SWITCH& s : k_switches) {
        if (name == s.name) return std::string();
        names.push_back(s.name);
    }
    return "unknown switch " + shown_name(name) + "; did you mean " + ruve_host_nearest_name(name, names) + "?";
}

std::string ruve_host_check_parameter_keys(int algorithm, const std::string& parameters) {
    if (algorithm < 0 || algorithm >= NUM_FSYN_ALGORITHMS) return std::string();
    const char* short_name = RUVE_EXPERT::s_FSYN_ALGORITHM_SHORT_NAMES[algorithm];
    RUVE_ALGORITHM_PARAMETERS read;
    read.read_parameters_from_string(parameters);
    for (const auto& key_value : read.get_parameters()) {
        const std::string& key = key_value.first;
        if (reads_key(short_name, key)) continue;
        std::vector<std::string> keys;
        std::string others;
        for (const RUVE_HOST_PARAMETER_KEY& k : k_parameter_keys) {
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
