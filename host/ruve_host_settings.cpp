#include "host/ruve_host_settings.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "db/ruve/ruve_algorithm_base.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_parameter_keys.h"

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

const std::vector<RUVE_HOST_SWITCH>& ruve_host_switches() { return k_switches; }

const std::vector<RUVE_HOST_PARAMETER_KEY>& ruve_host_parameter_keys() { return ruve_parameter_keys(); }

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
