// The engine's configuration switches, declared once: name, kind, default,
// one line of help and, where a switch has one, its range.  The engine's
// reads (cfg_is_on, cfg_get_int_value, cfg_get_real_value, cfg_get_value)
// take their defaults from these rows, the host checks a user's --cfg
// values against them, and docs/reference.md lists them row for row (a test
// compares the page with the registered tables).  A help text that concerns
// some families only names them from the predicate the engine decides by,
// so that the text follows the code.
#include "db/ruve/ruve_switches.h"

#include <deque>
#include <map>
#include <vector>

#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_expert_family.h"
#include "db/ruve/ruve_family_factory.h"
#include "db/ruve/ruve_version.h"
#include "suite/cfg/cfg.h"

// Filters the supported families through the predicate and joins the accepted numbers into a
// phrase that fits in the middle of a sentence. The phrase has no space or punctuation at either
// end, because for_families puts it directly between the two halves of a help text, where it may
// be followed by a colon or by an apostrophe and an s.
std::string ruve_families_text(RUVE_FAMILY_PREDICATE takes) {
    std::vector<int> families;
    // The numbers keep the order in which ruve_supported_families() gives them, as nothing is
    // sorted here, and a family outside that list is not named even if the predicate would accept
    // it. The help texts are built while k_engine_table is initialised at priority 101, so the
    // list and the predicates must work before the ordinary globals of other source files have
    // been constructed.
    for (int family : ruve_supported_families())
        if (takes(family)) families.push_back(family);
    // The test for one family below would choose the plural word for zero families and leave it
    // with no number after it. Returning an empty string instead makes for_families simply drop
    // its marker and keep the rest of the help text.
    if (families.empty()) return std::string();
    std::string text = families.size() == 1 ? "family " : "families ";
    for (size_t i = 0; i < families.size(); ++i) {
        // The separator goes in front of every number but the first, so none has to be removed at
        // the end. Its form depends on the total count and not on the position: with 27 and 51, i
        // = 1 adds " and ", while with 6, 12 and 13 both i = 1 and i = 2 add a comma and a space,
        // so a longer list has no "and" before its last number.
        if (i > 0) text += families.size() == 2 ? " and " : ", ";
        text += std::to_string(families[i]);
    }
    return text;
}

namespace {

// The predicates the help texts name families by.
bool xicp_by_default(int family) { return RUVE_EXPERT::experimental_icp_rule(family) == RUVE_EXPERT::XICP_BY_DEFAULT; }
// Tests the same rule as xicp_by_default against a different value, so no family can appear in the
// help of both fsyn_disable_experimental_icp and fsyn_enable_experimental_icp. A family whose rule
// has neither value is named by neither row.
bool xicp_by_switch(int family) { return RUVE_EXPERT::experimental_icp_rule(family) == RUVE_EXPERT::XICP_BY_SWITCH; }
// The default is looked up by the expert's family bit and not by the family number, so the number
// has to be converted first. Families that share a bit get the same answer and are therefore named
// together.
bool estimator_by_default(int family) { return ruve_expert_estimator_by_default(ruve_expert_family_bit(family)); }
// Written as the negation of estimator_by_default so that the two rows cannot drift apart: each
// supported family is named by exactly one of fsyn_disable_tolma and fsyn_enable_tolma. If the
// default accepts 27 and rejects 51, the first row names 27 and the second names 51.
bool estimator_by_switch(int family) { return !estimator_by_default(family); }
// The families whose expert is of the class FAMILY_BIT (the switch is read
// by that expert's code).
template <int FAMILY_BIT>
bool expert_is(int family) {
    // This is a test for equality and not a mask test. A template argument that combined several
    // bits would match only a family whose value is that same combination, not the families of the
    // single bits. The bit is a template parameter because a predicate receives nothing but the
    // family number, so each instantiation carries its own bit and can be passed as a
    // RUVE_FAMILY_PREDICATE.
    return ruve_expert_family_bit(family) == FAMILY_BIT;
}

// The predicate of each row written by for_families, by switch name.
std::map<std::string, RUVE_FAMILY_PREDICATE>& family_predicates() {
    // The map is local to the function so that it is constructed on first use. The first use can
    // come from the initialiser of k_engine_table, which runs before the globals of default
    // priority; a map at namespace scope would then be written to before its own constructor had
    // run.
    static std::map<std::string, RUVE_FAMILY_PREDICATE> predicates;
    return predicates;
}

// A row whose help names the families `families` takes where `text` has
// "{families}" ("family 27", "families 27 and 51", "families 6, 12, 13").
CFG_SWITCH for_families(const char* name, CFG_KIND kind, const char* default_value, RUVE_FAMILY_PREDICATE families,
                        const std::string& text) {
    // A deque leaves its existing elements where they are when push_back adds another. In a
    // vector, growth would move the strings, and the pointers already taken from short ones, whose
    // characters are usually kept inside the string object, would dangle. The static lifetime
    // matters as well, since the rows go on using these texts after this function has returned.
    static std::deque<std::string> texts;  // the rows point into it
    const std::string marker = "{families}";
    const size_t at = text.find(marker);
    // Only the first marker is replaced, and a text without one is kept unchanged. In "no
    // LUT-input reordering in {families}'s flat fit-early flow" the marker is found at 27 and is
    // 10 characters long, so the text up to 27 is kept, the families follow, and the rest resumes
    // at 37 with the apostrophe. If family 27 alone is accepted, the middle reads "in family 27's
    // flat".
    texts.push_back(at == std::string::npos ? text
                                            : text.substr(0, at) + ruve_families_text(families) +
                                                  text.substr(at + marker.size()));
    // The predicate is recorded as a side effect of building the row, so the map is complete only
    // once engine_switches() has built all of its rows. A second row with the same name would
    // replace the predicate of the first without notice.
    family_predicates()[name] = families;
    // The pointer is taken from the string stored in the deque and not from the parameter `text`,
    // which is gone once the row has been built.
    return {name, kind, default_value, texts.back().c_str()};
}

// In name order.  A default is what the engine does when the switch is not
// set; "unset" for a switch the engine acts on only when it is given.
const std::vector<CFG_SWITCH>& engine_switches() {
    // Built once, on the first call, and from top to bottom. While that is going on, no predicate
    // may lead back into this function, for instance through ruve_switch_families, because
    // entering the initialisation of a static again from within itself is undefined. The order of
    // the rows also carries meaning: some help texts refer to their neighbours, such as "the same,
    // at the full trace level" or "from the next switch", so a row put between them changes what
    // they say. A row that concerns certain families only has to go through for_families, or
    // ruve_switch_families answers null for it. Defaults are written as text for every kind, "250"
    // for an integer and "0.05" for a real.
    static const std::vector<CFG_SWITCH> rows = {
        {"FSYN_PRINT_ATOM_MOD_STATS_FOR_DUPLICATION", CFG_KIND::ON_OFF, "off", "trace the atoms each duplication added and removed"},
        {"FSYN_PRINT_ATOM_MOD_STATS_FOR_RETIMING", CFG_KIND::ON_OFF, "off", "trace the atoms each retiming added and removed"},
        {"FSYN_PRINT_ATOM_MOD_STATS_VERBOSE", CFG_KIND::ON_OFF, "off", "those traces name every atom"},
        {"fsyn_blp_multiplier", CFG_KIND::REAL, "unset", "a positive value scales the effort of the incremental placement"},
        {"fsyn_check_atom_locations", CFG_KIND::ON_OFF, "off", "after each algorithm, an internal error when the chip map holds locations and an atom of the netlist has none (every atom the engine makes is recorded: a RAM slice in the LAB of the cell it replaces, with no sub-location)"},
        {"fsyn_cutoff_resplit_msr", CFG_KIND::REAL, "0.05", "late flow: resplitting runs only when a duplicated output drives a connection at or below this slack ratio (1 or more: always)"},
        {"fsyn_cutoff_resyn_msr", CFG_KIND::REAL, "0.05", "late flow: resynthesis builds nothing when the worst slack ratio its solutions start from is at least this (above 1: it always builds)"},
        {"fsyn_debug_checkpoint_stop_count", CFG_KIND::INTEGER, "0", "with debug checkpoints: the engine stops editing once this many have counted"},
        {"fsyn_debug_checkpoint_stop_late", CFG_KIND::ON_OFF, "off", "with debug checkpoints: count them in the late flow, which then stays on"},
        {"fsyn_debug_mode", CFG_KIND::ON_OFF, "off", "check the netlist after each netlist sweep"},
        {"fsyn_debug_msg", CFG_KIND::ON_OFF, "off", "write the engine's trace to `fsyn_debug_dump.txt` (level 2)"},
        {"fsyn_debug_msg_full", CFG_KIND::ON_OFF, "off", "the same, at the full trace level (100)"},
        {"fsyn_disable_cz_timing", CFG_KIND::ON_OFF, "off", "early analyses do not bound delays by locked locations"},
        for_families("fsyn_disable_experimental_icp", CFG_KIND::ON_OFF, "off", xicp_by_default,
                     "{families}: no experimental incremental placement (on by default)"),
        {"fsyn_disable_fit_fsyn", CFG_KIND::ON_OFF, "off", "turn off every flow that runs in the fitter"},
        {"fsyn_disable_fsyn_in_flat_flow", CFG_KIND::ON_OFF, "off", "no physical synthesis in a flat compile"},
        {"fsyn_disable_fsyn_instance_assignments", CFG_KIND::ON_OFF, "off", "ignore the per-instance optimisation assignments"},
        {"fsyn_disable_ia2t", CFG_KIND::ON_OFF, "off", "no incremental timing analysis: every refresh rebuilds the timing netlist"},
        {"fsyn_disable_late_fsyn", CFG_KIND::ON_OFF, "off", "turn off the late flow"},
        for_families("fsyn_disable_lir_after_migration", CFG_KIND::ON_OFF, "off", expert_is<RUVE_EXPERT_FAMILY_DZL>,
                     "{families}: no LUT-input reordering after a replayed change log"),
        for_families("fsyn_disable_lir_in_flat_flow", CFG_KIND::ON_OFF, "off", expert_is<RUVE_EXPERT_FAMILY_DZL>,
                     "no LUT-input reordering in {families}'s flat fit-early flow"),
        {"fsyn_disable_location_copying", CFG_KIND::ON_OFF, "off", "retiming does not copy locations to registers of side clocks"},
        {"fsyn_disable_mac_retiming", CFG_KIND::ON_OFF, "off", "retiming moves no register through a MAC block"},
        {"fsyn_disable_mac_retiming_back_pushes", CFG_KIND::ON_OFF, "off", "retiming pushes no register backward through a MAC block"},
        {"fsyn_disable_mac_retiming_fwd_pushes", CFG_KIND::ON_OFF, "off", "retiming pushes no register forward through a MAC block"},
        {"fsyn_disable_netlist_sweeper", CFG_KIND::ON_OFF, "off", "no netlist sweep after the algorithms' iterations"},
        {"fsyn_disable_node_collapser", CFG_KIND::ON_OFF, "off", "the netlist sweeper collapses no nodes"},
        {"fsyn_disable_sload_demuxing", CFG_KIND::ON_OFF, "off", "retiming does not demultiplex synchronous loads"},
        for_families("fsyn_disable_tolma", CFG_KIND::ON_OFF, "off", estimator_by_default,
                     "{families}: time with the host's analyser instead of the estimator"),
        {"fsyn_do_last_timing_analysis_on_mode_switch", CFG_KIND::ON_OFF, "off", "annotate the estimated delays again when the timing mode switches back"},
        {"fsyn_dump_drc_tracking", CFG_KIND::ON_OFF, "off", "the synchronizer check writes its tracking files"},
        {"fsyn_dump_instance_assignments", CFG_KIND::ON_OFF, "off", "trace the instance assignments before each run"},
        {"fsyn_dump_node_tracking", CFG_KIND::ON_OFF, "off", "retiming writes `fsyn_node_tracking_<N>.txt`"},
        {"fsyn_dump_qor_stats", CFG_KIND::ON_OFF, "off", "write each run's QoR figures to `fsyn_qor_stats.csv`"},
        {"fsyn_dump_zorvath_netlist_after_every_iteration", CFG_KIND::ON_OFF, "off", "with the viewer link: send the netlist after every iteration"},
        {"fsyn_early_area_compensation", CFG_KIND::ON_OFF, "off", "scale the early delay model by the growth of the design"},
        {"fsyn_enable_debug_checkpoints", CFG_KIND::ON_OFF, "off", "count debug checkpoints (and turn the late flow off)"},
        for_families("fsyn_enable_experimental_icp", CFG_KIND::ON_OFF, "off", xicp_by_switch,
                     "{families}: the experimental incremental placement"),
        {"fsyn_enable_ite", CFG_KIND::ON_OFF, "off", "the incremental timing estimator in the algorithms"},
        {"fsyn_enable_iter_netlist_dump", CFG_KIND::ON_OFF, "off", "with netlist dumps: dump the netlist around every iteration"},
        {"fsyn_enable_late_mac_retiming", CFG_KIND::ON_OFF, "off", "retime through MAC blocks in the late flow"},
        {"fsyn_enable_netlist_dump", CFG_KIND::ON_OFF, "off", "dump the netlist before and after each algorithm"},
        for_families("fsyn_enable_new_retiming", CFG_KIND::ON_OFF, "off", RUVE_FAMILY_FACTORY::takes_new_retiming,
                     "{families}: the new retiming (MAC moves and wire LUTs)"),
        {"fsyn_enable_ram_retiming", CFG_KIND::ON_OFF, "off", "retime out of a RAM's output register"},
        {"fsyn_enable_sload_push", CFG_KIND::ON_OFF, "off", "retiming pushes registers with a synchronous load"},
        {"fsyn_enable_tdb_netlist_dump", CFG_KIND::ON_OFF, "off", "dump the timing netlist"},
        {"fsyn_enable_timing_snapshots", CFG_KIND::ON_OFF, "off", "restore a saved netlist with its timing instead of analysing it again"},
        for_families("fsyn_enable_tolma", CFG_KIND::ON_OFF, "off", estimator_by_switch,
                     "{families}: time with the estimator"),
        {"fsyn_enable_zorvath", CFG_KIND::ON_OFF, "off", "link to the external viewer"},
        {"fsyn_fail_if_icp_fails", CFG_KIND::ON_OFF, "off", "an internal error when an incremental placement fails"},
        {"fsyn_fix_tdb_netlist_for_virtual_nodes", CFG_KIND::ON_OFF, "off", "give the timing netlist's virtual nodes their timing again"},
        for_families("fsyn_for_density", CFG_KIND::ON_OFF, "off", RUVE_EXPERT::is_resplit_family,
                     "{families}: resplitting and logic-to-RAM mapping in the fit-early flow"),
        {"fsyn_force_init_full_icp", CFG_KIND::ON_OFF, "off", "a full incremental placement at the start of the clustering flows"},
        {"fsyn_force_restore", CFG_KIND::ON_OFF, "off", "save the state before each algorithm and restore it after (a test of the restore)"},
        {"fsyn_ite_debug_compute_sr_lr_r2", CFG_KIND::ON_OFF, "off", "trace the estimator's regression fits"},
        {"fsyn_ite_debug_dump_domain_info", CFG_KIND::ON_OFF, "off", "trace the estimator's clock domains"},
        {"fsyn_ite_debug_dump_tdb_netlists", CFG_KIND::ON_OFF, "off", "the estimator dumps the timing netlists it analyses"},
        {"fsyn_ite_debug_filter", CFG_KIND::ON_OFF, "off", "keep the two switches above from tracing"},
        {"fsyn_ite_debug_full", CFG_KIND::ON_OFF, "off", "the estimator's full trace"},
        {"fsyn_ite_do_sr_compare", CFG_KIND::ON_OFF, "off", "compare each estimation with a full analysis (trace line)"},
        {"fsyn_ite_do_sr_compare_detail", CFG_KIND::ON_OFF, "off", "that comparison connection by connection"},
        {"fsyn_lir_return_zero_operations", CFG_KIND::ON_OFF, "off", "LUT-input reordering reports no operations (it still rewires)"},
        {"fsyn_magic_decoder_ring", CFG_KIND::ON_OFF, "off", "trace the signed form of a plain test string, and the parts of a signed one"},
        {"fsyn_manual_after_cluster_retry", CFG_KIND::ON_OFF, "off", "run the manual algorithm after the cluster-retry flow's runs"},
        {"fsyn_manual_after_early", CFG_KIND::ON_OFF, "off", "run the manual algorithm after the early flow's runs"},
        {"fsyn_manual_after_late", CFG_KIND::ON_OFF, "off", "run the manual algorithm after the late flow's runs"},
        {"fsyn_netlist_sweeper", CFG_KIND::ON_OFF, "off", "run the family's netlist sweeper before the algorithms"},
        {"fsyn_overuse_ratio", CFG_KIND::REAL, "0.95", "the share of the device's LEs and registers above which they count as overused: 0 keeps the default, another number is taken (the cluster-retry flow sets -1: no overuse check)"},
        {"fsyn_pipe_async_dump_all_non_async_fanouts", CFG_KIND::ON_OFF, "off", "asynchronous pipelining writes the fanouts that are not asynchronous"},
        {"fsyn_pipe_async_register_reach", CFG_KIND::INTEGER, "0", "the pipeline registers' reach, over the computed one (0: computed)"},
        {"fsyn_pipe_async_skip_timing_checks", CFG_KIND::ON_OFF, "off", "pipeline an asynchronous signal without its timing checks"},
        {"fsyn_pipe_async_slack_threshold", CFG_KIND::INTEGER, "250", "the slack in ps below which an asynchronous signal is pipelined"},
        {"fsyn_print_slack_ratio_histogram", CFG_KIND::ON_OFF, "off", "trace a slack-ratio histogram after each analysis"},
        {"fsyn_ram_map_debug", CFG_KIND::ON_OFF, "off", "the logic-to-RAM mapping's debug trace (read when the library loads)"},
        {"fsyn_ram_map_use_aggressive_srt", CFG_KIND::ON_OFF, "off", "logic-to-RAM mapping takes every connection as critical (SRT 0.0)"},
        {"fsyn_read_backannotated_delays", CFG_KIND::ON_OFF, "off", "the early delay model reads `fsyn_delays.txt`"},
        {"fsyn_read_manual_ops_file", CFG_KIND::ON_OFF, "off", "the manual algorithm plays a script of operations"},
        {"fsyn_redirect_zv_to_file", CFG_KIND::ON_OFF, "off", "record the viewer link to `zorvath_session.zv` instead"},
        {"fsyn_reg_unpack_for_all_families", CFG_KIND::ON_OFF, "off", "register unpacking in the scripts of every family"},
        {"fsyn_remux_dont_check_criticality", CFG_KIND::ON_OFF, "off", "remuxing does not require a critical data input"},
        {"fsyn_resplit_bypass_constraint_check", CFG_KIND::ON_OFF, "off", "resplitting skips its constraint check"},
        {"fsyn_resyn_do_everything", CFG_KIND::ON_OFF, "off", "resynthesis takes every solution (a test: it hurts the result)"},
        {"fsyn_resyn_dump_dot", CFG_KIND::ON_OFF, "off", "resynthesis writes `resynth.dot`"},
        {"fsyn_resyn_use_guardband_slack", CFG_KIND::ON_OFF, "on", "resynthesis keeps the timing's guardband slack"},
        {"fsyn_retime_side_clocks", CFG_KIND::ON_OFF, "off", "retime registers of clocks other than the main one"},
        {"fsyn_shift_reg_opts", CFG_KIND::ON_OFF, "on", "shorten shift registers held in RAM"},
        {"fsyn_stress_icp", CFG_KIND::REAL, "unset", "drop that share of preferred locations (a test of the placement), limited to 0..1: below 0 gives 0 (none), above 1 gives 1 (all)"},
        {"fsyn_tolma_dump_timing", CFG_KIND::ON_OFF, "off", "the estimator dumps its timing data"},
        for_families("fsyn_tune_dont_repslit", CFG_KIND::ON_OFF, "off", expert_is<RUVE_EXPERT_FAMILY_VEXAN_STYLE>,
                     "{families} at the overuse cutoff: one run of its script only"),
        {"fsyn_tune_fast_threshold", CFG_KIND::REAL, "unset", "the late tune flow's slack-ratio change below which the fast string runs"},
        {"fsyn_tune_slow_threshold", CFG_KIND::REAL, "unset", "the change above which the normal-late string runs"},
        for_families("fsyn_tune_stability_threshold", CFG_KIND::ON_OFF, "off", expert_is<RUVE_EXPERT_FAMILY_KSM>,
                     "{families}: take the stability threshold from the next switch"),
        for_families("fsyn_tune_stability_threshold_value", CFG_KIND::REAL, "0.038", expert_is<RUVE_EXPERT_FAMILY_KSM>,
                     "{families}: the early model's stability above which the early flow is skipped"),
        {"fsyn_tune_strings", CFG_KIND::ON_OFF, "off", "run the tune strings instead of the family's scripts"},
        {"fsyn_tune_work_string_early", CFG_KIND::ITEMS, "unset", "the tune string of the early flow (items separated by `,`)"},
        {"fsyn_tune_work_string_extra", CFG_KIND::ITEMS, "unset", "the late tune string at effort extra"},
        {"fsyn_tune_work_string_fast", CFG_KIND::ITEMS, "unset", "the late tune string at effort fast, or when the slack ratios moved little"},
        {"fsyn_tune_work_string_normal", CFG_KIND::ITEMS, "unset", "the late tune string otherwise"},
        {"fsyn_tune_work_string_normal_late", CFG_KIND::ITEMS, "unset", "the late tune string when the slack ratios moved much"},
        {"fsyn_use_drc", CFG_KIND::ON_OFF, "off", "the synchronizer check around each flow"},
        for_families("fsyn_use_late_fsyn_overuse_cutoff", CFG_KIND::ON_OFF, "on", expert_is<RUVE_EXPERT_FAMILY_VEXAN_STYLE>,
                     "{families}: the overuse cutoff of the late flow"),
        {"fsyn_use_legacy_fom", CFG_KIND::ON_OFF, "off", "the legacy figure of merit"},
        {"fsyn_use_new_timing_flow", CFG_KIND::ON_OFF, "off", "the early flows switch the estimator on and off per algorithm"},
        {"fsyn_use_routing_estimate", CFG_KIND::ON_OFF, "off", "refresh timing with the routing estimate before the late flow"},
        {"fsyn_use_seed", CFG_KIND::ON_OFF, "on", "the early delay model uses the placer's seed"},
        {"fsyn_use_smart_tainting", CFG_KIND::ON_OFF, "on", "the timing layer re-times only what an edit touched"},
        {"fsyn_use_sr_skew", CFG_KIND::ON_OFF, "on", "skew the slack ratios by the family's factor"},
        {"fsyn_zorvath_dump_algorithm_netlists", CFG_KIND::ON_OFF, "off", "with the viewer link: send the netlist before and after each run"},
        {"fsyn_zorvath_dump_post_route_netlist", CFG_KIND::ON_OFF, "off", "with the viewer link: send the netlist after routing"},
        {"pellon3_ram_allows_extra_ce", CFG_KIND::ON_OFF, "off", "logic-to-RAM mapping leaves the RAMs' enables as they are"},
        {"ssyn_fsyn", CFG_KIND::ON_OFF, "on", "off: the early flow runs in the fitter, not in synthesis"},
        {"very_late_fsyn", CFG_KIND::ON_OFF, "off", "the post-route flow does nothing (no post-route viewer dump)"},
        {"vid_debug_ini", CFG_KIND::ON_OFF, "off", "check the boundary ports after each edit"},
        {"zeko_disable_fit_fsyn", CFG_KIND::ON_OFF, "on", "no fitter flows when the host's fast recompile is on"},
    };
    // The vector is const and never grows, so the address and count handed to k_engine_table stay
    // valid for as long as the table itself. The capital letters of the FSYN_PRINT rows sort
    // before the small ones in ASCII, which is why those rows come first.
    return rows;
}

// Registered before the engine's other load-time initialisers run, since
// one of them reads a switch (fsyn_ram_map_debug).
const CFG_SWITCH_TABLE k_engine_table __attribute__((init_priority(101)))(engine_switches().data(),
                                                                         engine_switches().size());

}  // namespace

// Gives back the predicate that was used for the help text of the named switch, so a caller can
// test a family against the same rule that the text was written from. For "fsyn_enable_tolma" that
// is estimator_by_switch. For "fsyn_use_seed", a row without families, the answer is null, and an
// unknown name gives null too, so null alone does not show that a switch exists, and a caller must
// test for it before calling the result.
RUVE_FAMILY_PREDICATE ruve_switch_families(const std::string& name) {
    // Called only for its side effect of filling the map; the rows themselves are not needed here.
    // Should this function run before k_engine_table has been initialised, the search below would
    // otherwise find an empty map and answer null for every name. Later calls find the rows
    // already built and cost next to nothing.
    engine_switches();
    // The lookup uses find and not the subscript operator, which would add an empty entry for
    // every unknown name that is asked for. The map therefore holds only the names written by
    // for_families, and a lookup leaves it unchanged.
    const auto it = family_predicates().find(name);
    return it == family_predicates().end() ? nullptr : it->second;
}
