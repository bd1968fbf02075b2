#include "host/ruve_host_measure.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_timing.h"
#include "host/ruve_host_compile_env.h"
#include "suite/cfg/cfg.h"
#include "suite/cdbio/cdbio.h"
#include "suite/cut/cut.h"
#include "suite/hdb/hdb.h"
#include "suite/sim/sim.h"
#include "suite/sim/sim_depth.h"
#include "suite/sim/sim_depth_bound.h"

namespace {

// The register bits packed into the ports of one MAC atom: every registered
// data input counts its width once for its input register and once more for
// its pipeline register, a registered DB_DATA_OUT its width.
long mac_packed_register_bits(const CDB_ATOM_NODE* mac) {
    long bits = 0;
    for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D}) {
        const long width = static_cast<long>(CUT_MAC_UTIL::get_input_port_width(mac, port));
        if (CUT_MAC_UTIL::is_input_port_registered(mac, port)) bits += width;
        if (CUT_MAC_UTIL::is_pipeline_registered(mac, port)) bits += width;
    }
    if (CUT_MAC_UTIL::is_output_port_registered(mac, DB_DATA_OUT))
        bits += static_cast<long>(CUT_MAC_UTIL::get_output_port_width(mac, DB_DATA_OUT));
    return bits;
}

// The data output bits of one RAM atom behind an output register: the
// output terms of each port whose output is registered (RAM mode flag 9).
long ram_registered_output_bits(const CDB_ATOM_NODE* ram) {
    const bool registered_a = CUT_RAM_UTIL::ram_mode_is(ram, CDB_RAM_PORT_A, CDB_RAM_FLAG_REGISTERED_OUTPUT);
    const bool registered_b = CUT_RAM_UTIL::ram_mode_is(ram, CDB_RAM_PORT_B, CDB_RAM_FLAG_REGISTERED_OUTPUT);
    long bits = 0;
    for (const CDB_ATOM_OTERM* oterm : ram->get_output_terms()) {
        const DB_OUTPUT_PORT_TYPE type = oterm ? oterm->get_port_type() : DB_MAX_OUTPUT_PORT_TYPE;
        if ((type == DB_RAM_DATA_OUT_A && registered_a) || (type == DB_RAM_DATA_OUT_B && registered_b)) ++bits;
    }
    return bits;
}

// Whether the engine's flow selection lets asynchronous-signal pipelining
// run: a test string or a tune string enables every algorithm, so there it
// runs only where a string names it (the tune flow: the early string, whose
// evaluation chooses what the late flow pipelines); any other flow runs it
// when its algorithm is enabled (the --optimize switch, a per-instance
// assignment).
bool may_pipeline_async_signals(const RUVE_EXPERT& expert) {
    const std::string name = RUVE_EXPERT::s_FSYN_ALGORITHM_SHORT_NAMES[FSYN_ALGO_PIPE_ASYNC];
    const auto names = [&name](const std::string& text) { return text.find(name) != std::string::npos; };
    switch (expert.get_flow_type()) {
        case FSYN_TEST_STRING_FLOW:
            return names(expert.get_test_string_early()) || names(expert.get_test_string_cluster_retry()) ||
                   names(expert.get_test_string_post_clustering()) || names(expert.get_test_string_late());
        case FSYN_TUNE_STRING_FLOW:
            return names(cfg_get_value("fsyn_tune_work_string_early"));
        default:
            return expert.is_algorithm_enabled(FSYN_ALGO_PIPE_ASYNC);
    }
}

}  // namespace

bool ruve_host_slack_is_none(long long slack) { return slack >= INT_MAX; }

std::string ruve_host_slack_text(long long slack) {
    return ruve_host_slack_is_none(slack) ? std::string("none") : std::to_string(slack);
}

bool ruve_host_slack_is_saturated(long long slack) {
    return !ruve_host_slack_is_none(slack) && (slack <= -RUVE_HOST_SLACK_LIMIT || slack >= RUVE_HOST_SLACK_LIMIT);
}

void ruve_host_note_saturated(const char* name, long long slack, FILE* out) {
    if (!ruve_host_slack_is_saturated(slack)) return;
    std::fprintf(out,
                 "note: %s %lld saturated: the timing analyser holds every figure within -%lld to %lld ps, and the "
                 "true one lies there or beyond it\n",
                 name, slack, RUVE_HOST_SLACK_LIMIT, RUVE_HOST_SLACK_LIMIT);
}

void ruve_host_print_slack(const char* name, long long slack, FILE* out) {
    std::fprintf(out, "%s: %s\n", name, ruve_host_slack_text(slack).c_str());
    ruve_host_note_saturated(name, slack, out);
}

bool ruve_host_measure_netlist(const CDB_ATOM_NETLIST& netlist, RUVE_HOST_MEASURES* measures, std::string* error,
                               bool with_bound) {
    std::string why;
    const std::optional<SIM_UNIT_DELAY_DEPTH> depth = sim_unit_delay_depth(netlist, &why);
    std::optional<SIM_DEPTH_BOUND> bound;
    if (depth && with_bound) bound = sim_retiming_depth_bound(netlist, &why);
    if (!depth || (with_bound && !bound)) {
        if (error) *error = why;
        return false;
    }
    if (bound) measures->depth_bound = bound->bound;
    const SIM_ATOM_COUNTS counts = sim_count_atoms(netlist);
    measures->depth = depth->ff_to_ff;
    measures->max_depth = std::max({depth->ff_to_ff, depth->pi_to_ff, depth->ff_to_po, depth->pi_to_po});
    measures->registers = counts.registers;
    measures->luts = counts.luts;
    measures->mac_packed_registers = 0;
    measures->ram_registered_outputs = 0;
    measures->rams = 0;
    for (const CDB_ATOM_NODE* node : netlist) {
        if (!node) continue;
        measures->rams += node->is_ram();
        if (node->is_mac_mult() || node->is_mac_out()) measures->mac_packed_registers += mac_packed_register_bits(node);
        if (node->is_ram()) measures->ram_registered_outputs += ram_registered_output_bits(node);
    }
    return true;
}

bool ruve_host_measure_timing(RUVE_HOST_COMPILE& compile, int seed, RUVE_HOST_MEASURES* measures) {
    RUVE_HOST_ENV* env = compile.create_env();
    env->m_seed = seed;
    RUVE_EXPERT* expert = dynamic_cast<RUVE_EXPERT*>(env->get_fsyn_expert());
    RUVE_API* api = expert ? expert->get_fsyn_api() : nullptr;
    RUVE_TIMING* timing = api ? api->get_fsyn_timing() : nullptr;
    if (timing) {
        timing->refresh_tdb_netlist(false, true);
        timing->perform_timing_analysis();
        measures->fom = timing->get_figure_of_merit(false);
        measures->may_pipeline = may_pipeline_async_signals(*expert);
        measures->clear_slack = INT_MAX;
        for (CDB_ATOM_NODE* node : *compile.get_netlist()) {
            if (!node) continue;
            for (CDB_ATOM_ITERM* iterm : node->get_input_terms())
                if (iterm && iterm->get_source() && iterm->is_used_as(DB_CLEAR))
                    measures->clear_slack = std::min(measures->clear_slack, timing->get_slack_of_connection(iterm));
        }
    }
    env->free_fsyn_expert();
    compile.destroy_env();
    return timing != nullptr;
}

void ruve_host_print_measures_before(const RUVE_HOST_MEASURES& before, FILE* out) {
    ruve_host_print_slack("fom_before", before.fom, out);
    std::fprintf(out, "depth_before: %d\n", before.depth);
    std::fprintf(out, "registers_before: %ld\n", before.registers);
    std::fprintf(out, "luts_before: %ld\n", before.luts);
    std::fprintf(out, "mac_packed_registers_before: %ld\n", before.mac_packed_registers);
    std::fprintf(out, "ram_registered_outputs_before: %ld\n", before.ram_registered_outputs);
    std::fprintf(out, "rams_before: %ld\n", before.rams);
    if (before.print_clear_slack) {
        ruve_host_print_slack("clear_slack_before", before.clear_slack, out);
    }
    std::fprintf(out, "depth_bound: %d\n", before.depth_bound);
    std::fprintf(out, "depth_all_before: %d\n", before.max_depth);
    std::fflush(out);
}

void ruve_host_print_measures_after(const RUVE_HOST_MEASURES& after, FILE* out) {
    ruve_host_print_slack("fom_after", after.fom, out);
    std::fprintf(out, "depth_after: %d\n", after.depth);
    std::fprintf(out, "registers_after: %ld\n", after.registers);
    std::fprintf(out, "luts_after: %ld\n", after.luts);
    std::fprintf(out, "mac_packed_registers_after: %ld\n", after.mac_packed_registers);
    std::fprintf(out, "ram_registered_outputs_after: %ld\n", after.ram_registered_outputs);
    std::fprintf(out, "rams_after: %ld\n", after.rams);
    if (after.print_clear_slack) {
        ruve_host_print_slack("clear_slack_after", after.clear_slack, out);
    }
    std::fprintf(out, "depth_all_after: %d\n", after.max_depth);
    std::fflush(out);
}

void ruve_host_print_gain(const RUVE_HOST_MEASURES& placed_before, const RUVE_HOST_MEASURES& before,
                          const RUVE_HOST_MEASURES& after, FILE* out, const std::vector<int>* optimizations) {
    // A figure of merit of nothing timed gives no gain to compute, and a
    // saturated one no true difference (its note says so).
    const bool timed = !ruve_host_slack_is_none(after.fom) && !ruve_host_slack_is_none(placed_before.fom);
    const bool exact = timed && !ruve_host_slack_is_saturated(after.fom) && !ruve_host_slack_is_saturated(placed_before.fom);
    const std::string fom_gain =
        exact ? std::to_string(static_cast<long long>(after.fom) - placed_before.fom) : std::string("none");
    // The depth gained over every kind of path (depth_all, which the unit
    // figure of merit follows); the register-to-register one beside it where
    // it differs, as a retiming that pipelines logic from the pins lengthens
    // the register-to-register paths while it shortens the longest.
    const int depth_gain = before.max_depth - after.max_depth;
    const int register_depth_gain = before.depth - after.depth;
    std::string depth_text = std::to_string(depth_gain);
    if (register_depth_gain != depth_gain)
        depth_text += " (register to register " + std::to_string(register_depth_gain) + ")";
    std::fprintf(out, "gain: fom %s depth %s\n", fom_gain.c_str(), depth_text.c_str());
    if (timed && after.fom < placed_before.fom) {
        // What to try: a retiming asked for through --optimize has a form
        // that keeps the better of its result and its input.
        const bool retiming = optimizations && std::find(optimizations->begin(), optimizations->end(),
                                                         ACF_REGISTER_RETIMING) != optimizations->end();
        const char* way_out =
            retiming ? "try --retime \"\", which puts the input back when its retiming ends worse, or drop retiming "
                       "from --optimize"
            : optimizations && !optimizations->empty()
                ? "drop from --optimize the items that make it worse (one at a time), or keep the input"
                : "keep the input";
        std::fprintf(out,
                     "warning: fom_after %d is below fom_placed_before %d: the compile left the design worse than the "
                     "input placed without it: %s\n",
                     after.fom, placed_before.fom, way_out);
    }
    std::fflush(out);
}

std::set<std::string> ruve_host_logical_memories(const CDB_ATOM_NETLIST& netlist) {
    std::set<std::string> out;
    for (const CDB_ATOM_NODE* node : netlist)
        if (node && node->is_ram()) out.insert(CUT_RAM_UTIL::get_logical_name_str(node));
    return out;
}

void ruve_host_print_created_memories(const RUVE_HOST_COMPILE& compile, const std::set<std::string>& input_memories,
                                      FILE* out) {
    long created = 0;
    for (const std::string& memory : ruve_host_logical_memories(*compile.get_netlist()))
        created += input_memories.count(memory) == 0;
    std::fprintf(out, "memories_created: %ld\n", created);
    // The files the RAM atoms of the result name (the mapping removes the
    // files of the memories its own run undid; one a later algorithm undid
    // would stay with no RAM naming it).
    std::set<std::string> named;
    for (const CDB_ATOM_NODE* node : *compile.get_netlist())
        if (const CDB_ATOM_RAM* ram = dynamic_cast<const CDB_ATOM_RAM*>(node)) named.insert(ram->get_text());
    const HDB_CMP_ACTION_PT_INSTANCE* instance = compile.get_action_point_instance();
    if (instance) {
        for (const auto& source : instance->get_source_files()) {
            if (!source || source->type != 12 || named.count(source->name) == 0) continue;
            // WIDTH and DEPTH from the file's header lines.
            long width = -1, depth = -1;
            std::ifstream in(source->name);
            std::string line;
            for (int i = 0; i < 8 && std::getline(in, line); ++i) {
                if (line.compare(0, 6, "WIDTH=") == 0) width = std::strtol(line.c_str() + 6, nullptr, 10);
                if (line.compare(0, 6, "DEPTH=") == 0) depth = std::strtol(line.c_str() + 6, nullptr, 10);
            }
            std::fprintf(out, "mif: %s %ld x %ld\n", source->name.c_str(), width, depth);
        }
    }
    std::fflush(out);
}

namespace {

// Prints the outcome of a simulation check: `what` is empty when the
// comparison ran (its result in `mismatch`), else why it could not run.
bool report_sim_check(const std::optional<SIM_MISMATCH>& mismatch, std::string what, int cycles, FILE* out,
                      std::string* error) {
    if (what.empty()) {
        if (!mismatch) {
            std::fprintf(out, "sim_check: ok (%d cycles)\n", cycles);
            std::fflush(out);
            return true;
        }
        if (mismatch->kind == SIM_MISMATCH::VALUE)
            what = "output '" + mismatch->output + "' differs in cycle " + std::to_string(mismatch->cycle) +
                   " (the input netlist gives " + std::to_string(int(mismatch->value_a)) + ", the compiled one " +
                   std::to_string(int(mismatch->value_b)) + ")";
        else
            what = mismatch->text;
    }
    std::fprintf(out, "sim_check: mismatch: %s\n", what.c_str());
    std::fflush(out);
    if (error) *error = "sim_check: " + what;
    return false;
}

}  // namespace

bool ruve_host_sim_check(const std::string& reference_text, const CDB_ATOM_NETLIST& netlist, int cycles,
                         uint64_t seed, FILE* out, std::string* error,
                         const std::function<bool(CDB_ATOM_NETLIST&, std::string*)>& prepare) {
    // The input's names go to a manager of their own, so that the compiled
    // netlist's names (and the flags the engine set on them) stay untouched.
    HDB_NAME_MGR names;
    CDB_NETLIST_FILE_EXTRAS extras;
    extras.name_mgr = &names;
    std::string load_error;
    std::unique_ptr<CDB_ATOM_NETLIST> reference =
        cdb_netlist_from_text(reference_text, "the input netlist", &load_error, &extras);
    std::string prepare_error;
    if (!reference) return report_sim_check(std::nullopt, "the input netlist could not be read back: " + load_error,
                                            cycles, out, error);
    if (prepare && !prepare(*reference, &prepare_error))
        return report_sim_check(std::nullopt, "the reference could not be prepared: " + prepare_error, cycles, out,
                                error);
    return report_sim_check(sim_compare(*reference, netlist, cycles, seed), std::string(), cycles, out, error);
}

bool ruve_host_sim_check(SIM_NETLIST_SIMULATOR& reference, const CDB_ATOM_NETLIST& netlist, int cycles, uint64_t seed,
                         FILE* out, std::string* error) {
    return report_sim_check(sim_compare(reference, netlist, cycles, seed), std::string(), cycles, out, error);
}
