#include "host/ruve_host_compile.h"

#include "host/ruve_host_project.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <set>
#include <unordered_set>
#include <sys/stat.h>

#include "db/ruve/ruve_algorithm_base.h"
#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_inst_asgn_mgr.h"
#include "db/ruve/ruve_log.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_ram_map_manager.h"
#include "host/ruve_host_advice_check.h"
#include "host/ruve_host_check.h"
#include "host/ruve_host_flow_options.h"
#include "host/ruve_host_measure.h"
#include "host/ruve_host_place.h"
#include "host/ruve_host_route.h"
#include "host/ruve_host_working_files.h"
#include "suite/cdbio/cdbio.h"
#include "suite/msg/msg.h"
#include "suite/rdb/rdb.h"
#include "suite/sim/sim.h"
#include "suite/tdb/tdb.h"
#include "suite/cfg/cfg.h"
#include "suite/cdb/cdb.h"
#include "suite/dev/dev.h"
#include "suite/fio/fio.h"
#include "suite/hdb/hdb.h"

// ---------------------------------------------------------------------------
// The compile through the engine's flows
// ---------------------------------------------------------------------------

const char* ruve_host_compile_point_name(int flow) {
    static const char* const names[NUM_FSYN_FLOWS] = {"SYN_EARLY", "FIT_EARLY", "POST_CLUSTERING", "CLUSTER_RETRY",
                                                      "LATE",      "POST_ROUTE", "BACK_ANNOTATION"};
    return flow >= 0 && flow < NUM_FSYN_FLOWS ? names[flow] : "";
}

int ruve_host_size_compile_grid(int family, CDB_ATOM_NETLIST* netlist, int fixed_size, std::string* error) {
    if (!netlist) {
        if (error) *error = "no netlist to compile";
        return 0;
    }
    RUVE_HOST_PLACER placer(family, netlist);
    return placer.pack(nullptr, error) ? placer.size_grid(fixed_size, error) : 0;
}

namespace {

// One run of the compile: the compile, its engine and what it reports.
class COMPILE_RUN {
public:
    COMPILE_RUN(RUVE_HOST_COMPILE& compile, const RUVE_HOST_COMPILE_OPTIONS& options, RUVE_HOST_COMPILE_REPORT* report)
        : m_compile(compile), m_options(options), m_report(*report) {}

    bool run();

private:
    // A compile point: the flow when `enabled`, else "not enabled".
    bool flow(e_fsyn_flow id, bool enabled);
    // The stand-in placer over the netlist as it is now, handed to the engine.
    bool place();
    bool stop(const std::string& error) {
        m_report.error = error;
        return false;
    }

    RUVE_HOST_COMPILE& m_compile;
    const RUVE_HOST_COMPILE_OPTIONS& m_options;
    RUVE_HOST_COMPILE_REPORT& m_report;
    RUVE_HOST_ENV* m_env = nullptr;
    RUVE_EXPERT* m_expert = nullptr;
    // The routing of the back-annotation, freed with the compile run.
    std::unique_ptr<RUVE_HOST_ROUTER> m_router;
};

bool COMPILE_RUN::flow(e_fsyn_flow id, bool enabled) {
    bool result = false;
    // A stop is seen between the engine's steps: no exception crosses the
    // engine, so one that arrives during a step waits for its end.
    const std::string point = "flow " + std::to_string(int(id));
    FIO_STOP::poll(point.c_str());
    if (enabled) {
        m_report.steps.push_back(point);
        FIO_STOP_DEFERRED engine_step;
        result = m_expert->do_physical_synthesis(id);
        m_report.flows[id] = result ? RUVE_HOST_FLOW_TRUE : RUVE_HOST_FLOW_FALSE;
    } else {
        m_report.flows[id] = RUVE_HOST_FLOW_NOT_ENABLED;
    }
    if (m_options.out) {
        std::fprintf(m_options.out, "flow %d %s: %s\n", int(id), ruve_host_compile_point_name(id),
                     !enabled ? "not enabled" : result ? "true" : "false");
        std::fflush(m_options.out);
    }
    return result;
}

bool COMPILE_RUN::place() {
    FIO_STOP::poll("place");
    m_report.steps.push_back("place");
    const auto start = std::chrono::steady_clock::now();
    RUVE_HOST_PLACER placer(m_compile.get_family(), m_compile.get_netlist());
    std::string error;
    const bool placed = placer.run(m_env, &error);
    if (m_report.placements == 0 && ruve_host_is_first_placement_rerun()) {
        // A rerun that checks a refused first placement's advice has its
        // answer here (host/ruve_host_advice_check.h); its folder goes with
        // what it leaves.
        if (!placed) std::fprintf(stdout, "%s\n", error.c_str());
        std::fflush(stdout);
        std::_Exit(placed ? 0 : 1);
    }
    if (!placed) return stop(error);
    ++m_report.placements;
    m_report.place_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m_report.grid_width = m_env->get_chip_width();
    m_report.grid_height = m_env->get_chip_height();
    m_report.labs_in_use = placer.get_labs_in_use();
    m_report.placed_atoms = placer.get_num_placed_atoms();
    m_report.wirelength = RUVE_HOST_PLACER::compute_wirelength(*m_compile.get_netlist());
    if (FILE* out = m_options.out) {
        std::fprintf(out, "grid: %d x %d\n", m_report.grid_width, m_report.grid_height);
        std::fprintf(out, "labs in use: %d\n", m_report.labs_in_use);
        std::fprintf(out, "placed atoms: %ld\n", m_report.placed_atoms);
        std::fprintf(out, "wirelength: %lld\n", m_report.wirelength);
        std::fprintf(out, "place seconds: %.3f\n", m_report.place_seconds);
        std::fflush(out);
    }
    return true;
}

bool COMPILE_RUN::run() {
    m_env = m_compile.get_env() ? m_compile.get_env() : m_compile.create_env();
    m_expert = dynamic_cast<RUVE_EXPERT*>(m_env->get_fsyn_expert());
    if (!m_expert) {
        m_env->free_fsyn_expert();
        return stop("family " + std::to_string(m_compile.get_family()) + " has no physical-synthesis engine");
    }
    RUVE_API* api = m_expert->get_fsyn_api();

    flow(SYN_EARLY_FSYN_FLOW, m_expert->will_fsyn_run(SYN_EARLY_FSYN_FLOW));

    // A replay changes the netlist in flow 1; a refused one must leave it as
    // loaded, so the host keeps a state to go back to.
    const bool replaying = m_expert->is_fsyn_running_in_migration_replay_log_mode() &&
                           m_expert->will_fsyn_run(FIT_EARLY_FSYN_FLOW);
    const int loaded_state = replaying ? api->save_netlist() : -1;
    if (replaying && loaded_state < 0) {
        m_env->free_fsyn_expert();
        return stop("the netlist state before the replay could not be saved");
    }
    const bool early = flow(FIT_EARLY_FSYN_FLOW, m_expert->will_fsyn_run(FIT_EARLY_FSYN_FLOW));
    if (replaying) {
        RUVE_LOG* log = api->get_fsyn_log();
        m_report.replayed_entries = log ? log->get_replayed_entry_count() : 0;
        if (!early) {
            m_report.replay_failed = true;
            m_report.replay_error = log && !log->get_replay_error().empty() ? log->get_replay_error()
                                                                             : std::string("the replay failed");
            api->restore_netlist(loaded_state);
            m_env->free_fsyn_expert();
            m_report.steps.push_back("free expert");
            return stop(m_report.replay_error);
        }
        api->discard_netlist(loaded_state);
    }

    if (m_expert->can_any_fitter_fsyn_flow_run()) {
        m_report.steps.push_back("save early netlist");
        m_expert->save_early_netlist_incase_vpr_fails();
    }
    if (!place()) {
        m_report.steps.push_back("restore early netlist");
        m_expert->restore_early_netlist();
        m_env->free_fsyn_expert();
        m_report.steps.push_back("free expert");
        return false;
    }
    m_report.steps.push_back("discard early netlist");
    m_expert->discard_early_netlist();

    flow(POST_CLUSTERING_FSYN_FLOW, m_expert->will_fsyn_run(POST_CLUSTERING_FSYN_FLOW));
    if (m_options.cluster_retry) {
        m_report.steps.push_back("retry state 1");
        m_expert->set_vpr_retry_state(1);
        flow(CLUSTER_RETRY_FSYN_FLOW, m_expert->will_fsyn_run(CLUSTER_RETRY_FSYN_FLOW));
        if (!place()) {
            m_env->free_fsyn_expert();
            m_report.steps.push_back("free expert");
            return false;
        }
    }
    flow(LATE_FSYN_FLOW, m_expert->will_fsyn_run(LATE_FSYN_FLOW));
    flow(POST_ROUTE_FSYN_FLOW,
         cfg_is_on("fsyn_enable_zorvath") && cfg_is_on("fsyn_zorvath_dump_post_route_netlist"));
    if (m_options.back_annotate) {
        m_report.steps.push_back("route");
        m_router.reset(new RUVE_HOST_ROUTER(m_compile.get_netlist(),
                                            RUVE_HOST_ROUTER::get_compile_params(m_expert->get_fsyn_api()->get_pldm())));
        m_report.routed_terms = m_router->route();
        if (m_options.out) std::fprintf(m_options.out, "routed terms: %d\n", m_report.routed_terms);
        flow(BACK_ANNOTATION_FSYN_FLOW, true);
    }
    m_env->free_fsyn_expert();
    m_report.steps.push_back("free expert");
    return true;
}

}  // namespace

bool ruve_host_run_compile(RUVE_HOST_COMPILE& compile, const RUVE_HOST_COMPILE_OPTIONS& options,
                           RUVE_HOST_COMPILE_REPORT* report) {
    RUVE_HOST_COMPILE_REPORT local;
    if (!report) report = &local;
    *report = RUVE_HOST_COMPILE_REPORT();
    COMPILE_RUN run(compile, options, report);
    return run.run();
}

// ---------------------------------------------------------------------------
// The compile job
// ---------------------------------------------------------------------------

namespace {

const char* severity_word(MSG_SEVERITY severity) {
    switch (severity) {
        case MSG_SEVERITY_ERROR: return "error";
        case MSG_SEVERITY_WARNING: return "warning";
        case MSG_SEVERITY_INFO: return "info";
        default: return "debug";
    }
}

// Prints the job's posted messages (each with its children, every level
// indented two spaces more), its internal errors and, when asked for
// (trace), the engine's trace lines of level 0 and 1 (which reach the host as
// its debug messages of component "RUVE", the run statistics among them)
// while alive, and counts the errors.  The in-memory lists are not kept
// meanwhile: a compile of a large netlist says a lot.
class JOB_PRINTING {
public:
    JOB_PRINTING(FILE* out, bool trace) : m_out(out) {
        std::fflush(out);
        msg_set_recording(false);
        msg_set_handler([this](const MSG_RECORD& r) { print_message(r, 0); });
        msg_set_debug_handler(trace ? MSG_DEBUG_HANDLER([this](const MSG_DEBUG_LINE& line) {
            if (line.component == "RUVE") std::fprintf(m_out, "trace: %s\n", line.text.c_str());
        })
                                    : MSG_DEBUG_HANDLER());
        MSG_INTERNAL_ERROR::set_handler([this](const MSG_INTERNAL_ERROR_RECORD& r) {
            ++m_internal_errors;
            std::fprintf(m_out, "internal error: %s (%s:%d)\n", r.condition.c_str(), r.file.c_str(), r.line);
        });
    }
    ~JOB_PRINTING() {
        MSG_INTERNAL_ERROR::set_handler(nullptr);
        msg_set_debug_handler(nullptr);
        msg_set_handler(nullptr);
        msg_set_recording(true);
        std::fflush(m_out);
    }
    JOB_PRINTING(const JOB_PRINTING&) = delete;
    JOB_PRINTING& operator=(const JOB_PRINTING&) = delete;

    int internal_errors() const { return m_internal_errors; }
    int error_messages() const { return m_error_messages; }
    // Called with each posted message once it is printed.
    void set_observer(std::function<void(const MSG_RECORD&)> observer) { m_observer = std::move(observer); }

private:
    void print_message(const MSG_RECORD& r, int depth) {
        print_lines(r, depth);
        if (m_observer) m_observer(r);
    }
    void print_lines(const MSG_RECORD& r, int depth) {
        if (r.severity == MSG_SEVERITY_ERROR) ++m_error_messages;
        // A warning starts "warning: " at the start of its line, as every
        // other warning of the program does (the line a user greps for), also
        // inside another message; the other kinds keep "KIND ID: ", indented
        // two spaces a level under the message that holds them.
        const bool warning = r.severity == MSG_SEVERITY_WARNING;
        std::fprintf(m_out, "%*s%s%s %s: %s\n", warning ? 0 : 2 * depth, "", severity_word(r.severity),
                     warning ? ":" : "", r.id.c_str(), r.text.c_str());
        for (const MSG_RECORD& child : r.children) print_lines(child, depth + 1);
    }

    FILE* m_out;
    int m_internal_errors = 0;
    int m_error_messages = 0;
    std::function<void(const MSG_RECORD&)> m_observer;
};

// The algorithm runs of a compile and how each ended, read from the engine
// when the run posts its end message (its state is final by then): the
// run's own figures and whether a placing step of it found no slot.  The
// runs put back because their result ended below the figure they started
// from, the runs undone for want of room and the --optimize items that
// changed nothing are named after the compile.
class ALGORITHM_RUNS {
public:
    explicit ALGORITHM_RUNS(RUVE_HOST_COMPILE& compile) : m_compile(compile) {}

    void on_message(const MSG_RECORD& r) {
        RUVE_HOST_ENV* env = m_compile.get_env();
        if (!env) return;
        if (r.id == "ICSYN_PHYSICAL_SYNTHESIS_ALGO_START") {
            m_steps_at_start = env->m_steps_without_room;
            return;
        }
        if (r.id != "ICSYN_PHYSICAL_SYNTHESIS_ALGO_END_SLACK" && r.id != "ICSYN_PHYSICAL_SYNTHESIS_ALGO_END_AREA" &&
            r.id != "ICSYN_PHYSICAL_SYNTHESIS_ALGO_END_SHORT")
            return;
        RUVE_ALGORITHM_BASE* algorithm = env->running_algorithm();
        if (!algorithm) return;
        RUN run;
        run.algorithm = algorithm_id(algorithm->get_shortname());
        run.name = algorithm->get_gui_name();
        run.kept = algorithm->result_kept();
        run.undone_for_room = env->m_steps_without_room > m_steps_at_start && !run.kept;
        if (run.undone_for_room) {
            m_room_text = env->m_without_room_text;
            m_room_side = env->m_without_room_side;
        }
        m_runs.push_back(run);
        // The logic-to-RAM mapping names a result it puts back itself.
        if (run.undone_for_room || !algorithm->result_put_back() || run.algorithm == FSYN_ALGO_RAM_MAP) return;
        const int reached = ruve_round_fom(algorithm->get_put_back_fom());
        const int start = ruve_round_fom(algorithm->get_init_fom());
        const double margin = algorithm->get_fom_to_accept();
        const std::string why = reached < start ? "below the " + std::to_string(start) + " it started from"
                                : margin < 0.5  ? "not above the " + std::to_string(start) + " it started from"
                                                : "short of the " + std::to_string(start) +
                                                     " it started from plus its FOM of " +
                                                     std::to_string(ruve_round_fom(margin));
        const std::string text = run.name + " was put back: the figure of merit it reached, " +
                                 std::to_string(reached) + " by the engine's estimate, is " + why;
        // Runs alike in a row (a script that repeats a run that finds
        // nothing) are one line.
        if (!m_put_back.empty() && m_put_back.back().first == text)
            ++m_put_back.back().second;
        else
            m_put_back.emplace_back(text, 1);
    }

    // The lines of the runs put back, in the order they ended, runs alike
    // in a row counted on one line.
    std::vector<std::string> put_back_notes() const {
        std::vector<std::string> lines;
        for (const auto& note : m_put_back)
            lines.push_back("note: " + note.first +
                            (note.second > 1 ? " (" + std::to_string(note.second) + " runs alike)" : ""));
        return lines;
    }

    // The grid the undone runs' note advises (0: none).
    int room_side() const { return m_room_side; }

    // One line naming the runs a placing step without room undid, with
    // what the last of those steps needed; "" for none.
    std::string undone_note() const {
        std::vector<std::pair<std::string, int>> names;  // in the order first undone
        int undone = 0;
        for (const RUN& run : m_runs) {
            if (!run.undone_for_room) continue;
            ++undone;
            auto it = std::find_if(names.begin(), names.end(),
                                   [&run](const std::pair<std::string, int>& n) { return n.first == run.name; });
            if (it == names.end())
                names.emplace_back(run.name, 1);
            else
                ++it->second;
        }
        if (undone == 0) return std::string();
        const std::string what = "a placing step found no slot for every cell, so it put the netlist back where it "
                                 "started: " + m_room_text;
        if (undone == 1) return "note: " + names.front().first + " was undone: " + what;
        std::string list;
        for (const auto& n : names)
            list += (list.empty() ? "" : ", ") + n.first + (n.second > 1 ? " " + std::to_string(n.second) + " times" : "");
        return "note: " + std::to_string(undone) + " algorithm runs were undone (" + list + "): in each, " + what;
    }

    // Whether a run of `algorithms` (a mask of algorithm ids) ran, and
    // whether one kept its result.
    bool ran(unsigned algorithms) const {
        for (const RUN& run : m_runs)
            if (run.algorithm >= 0 && (algorithms >> run.algorithm & 1u)) return true;
        return false;
    }
    bool kept(unsigned algorithms) const {
        for (const RUN& run : m_runs)
            if (run.algorithm >= 0 && (algorithms >> run.algorithm & 1u) && run.kept) return true;
        return false;
    }

private:
    struct RUN {
        int algorithm = -1;
        std::string name;
        bool kept = false;
        bool undone_for_room = false;
    };
    // The algorithm id of a class's short name (the variants of retiming
    // and logic-to-RAM mapping under their algorithm's); -1 for none.
    static int algorithm_id(const std::string& short_name) {
        if (short_name == "NEW_RTM") return FSYN_ALGO_RTM;
        if (short_name == "RAM_MAP_PLUS") return FSYN_ALGO_RAM_MAP;
        for (int id = 0; id < NUM_FSYN_ALGORITHMS; ++id)
            if (short_name == RUVE_EXPERT::s_FSYN_ALGORITHM_SHORT_NAMES[id]) return id;
        return -1;
    }

    RUVE_HOST_COMPILE& m_compile;
    int m_steps_at_start = 0;
    std::vector<RUN> m_runs;
    std::string m_room_text;
    int m_room_side = 0;
    std::vector<std::pair<std::string, int>> m_put_back;  // note text, runs alike in a row
};

}  // namespace

namespace {

struct PIPELINED_ROW {
    std::string net;
    int stages = 0;
};

// The rows of the last pipelining report table in the report's current
// folder, printed; the nets with their stage counts (none when the engine
// put every algorithm back).
std::vector<PIPELINED_ROW> print_pipelined_rows(RUVE_HOST_COMPILE& compile, FILE* out) {
    std::vector<PIPELINED_ROW> rows;
    RDB_REPORT* report = compile.get_facade() ? compile.get_facade()->get_report() : nullptr;
    RDB_FOLDER* folder = report ? report->get_current_folder() : nullptr;
    const RDB_TABLE_OBJECT* table = nullptr;
    const std::string suffix = std::string(" ") + RDB_PIPE_ASYNC_STATS;
    for (int i = 0; folder && i < folder->get_num_objects(); ++i) {
        const RDB_OBJECT* object = folder->get_object(i);
        const std::string& name = object->get_name();
        if (object->get_kind() == RDB_OBJECT_TABLE && name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            table = static_cast<const RDB_TABLE_OBJECT*>(object);
    }
    for (int r = 1; table && r < table->get_num_rows(); ++r) {
        const RDB_TABLE_ROW* row = table->get_row(r);
        if (!row || row->get_num_elements() < 4) continue;
        const RDB_TABLE_ELEMENT* net = row->get_element(0);
        const HDB_INSTANCE_NAME* name = net->get_element_kind() == RDB_TABLE_ELEMENT_INAME
                                            ? static_cast<const RDB_TABLE_INAME_ELEMENT*>(net)->get_instance_name()
                                            : nullptr;
        PIPELINED_ROW entry;
        entry.net = name ? name->get_hpath_to_root() : net->get_text();
        entry.stages = std::atoi(row->get_element(1)->get_text().c_str());
        std::fprintf(out, "pipelined: %s stages %s registers %s note \"%s\"\n", entry.net.c_str(),
                     row->get_element(1)->get_text().c_str(), row->get_element(2)->get_text().c_str(),
                     row->get_element(3)->get_text().c_str());
        rows.push_back(entry);
    }
    // With fsyn_force_restore on, the engine puts back every algorithm's
    // changes after it ran: the report's rows describe pipelining the
    // compiled netlist does not hold, and the reference gets no latency.
    if (!rows.empty() && cfg_is_on("fsyn_force_restore")) {
        std::fprintf(out, "note: fsyn_force_restore=on put back every algorithm's changes: the pipelining above is "
                          "not in the result\n");
        rows.clear();
    }
    std::fflush(out);
    return rows;
}

CDB_ATOM_OTERM* oterm_named(CDB_ATOM_NETLIST& netlist, const std::string& path) {
    for (CDB_ATOM_NODE* node : netlist) {
        if (!node) continue;
        for (CDB_ATOM_OTERM* o : node->get_output_terms())
            if (o && o->get_instance_name() && o->get_instance_name()->get_hpath_to_root() == path) return o;
    }
    return nullptr;
}

// The registers of a netlist named as the user pipelining names those it
// puts behind the register at `path`: "<path>_pipeline<k>", under the
// compile's root when the register has no parent.  The compiled netlist
// holds as many more than its input as the compile kept: a run whose
// pipelining was put back (no room for the registers, or no better) keeps
// none.
int pipeline_registers_named(const CDB_ATOM_NETLIST& compiled, const std::string& path) {
    const std::string stem = path + "_pipeline";
    int kept = 0;
    for (const CDB_ATOM_NODE* node : compiled) {
        if (!node || !node->get_output_term_by_type(DB_REG_OUT) || !node->get_instance_name()) continue;
        const std::string name = node->get_instance_name()->get_hpath_to_root();
        const size_t digits = name.find_last_not_of("0123456789") + 1;
        if (digits == name.size() || digits < stem.size()) continue;
        const size_t start = digits - stem.size();
        if (name.compare(start, stem.size(), stem) == 0 && (start == 0 || name[start - 1] == '|')) ++kept;
    }
    return kept;
}

// The latency the compile inserted on purpose and kept, put into the
// reference.
bool apply_reference_latency(const RUVE_HOST_COMPILE_JOB& job, const std::vector<PIPELINED_ROW>& rows,
                             const CDB_ATOM_NETLIST& compiled, CDB_ATOM_NETLIST& reference, std::string* why) {
    for (const PIPELINED_ROW& row : rows) {
        if (row.stages <= 0) continue;
        CDB_ATOM_OTERM* oterm = oterm_named(reference, row.net);
        if (!oterm) {
            *why = "the pipelined net '" + row.net + "' is not in the input netlist";
            return false;
        }
        if (!ruve_host_delay_net(&reference, oterm, row.stages, why)) return false;
    }
    if (job.user_pipeline_reference) {
        for (const RUVE_HOST_COMPILE_JOB::ASSIGNMENT& a : job.assignments) {
            HDB_INSTANCE_NAME* name = nullptr;
            for (CDB_ATOM_NODE* node : reference)
                if (node && node->get_instance_name() && node->get_instance_name()->get_hpath_to_root() == a.path)
                    name = node->get_instance_name();
            if (name && a.acf == ACF_USER_PIPELINING)
                name->set_int_option(a.acf, std::min(std::atoi(a.value.c_str()),
                                                     pipeline_registers_named(compiled, a.path) -
                                                         pipeline_registers_named(reference, a.path)));
        }
        ruve_host_add_user_pipeline(&reference);
    }
    return true;
}

// Keeps the input (not yet compiled) for the simulation check: as its
// simulator when the reference needs no edit after the compile, else (the
// compile may put latency in on purpose: `edited`) as its text, read back
// then and edited.  A netlist the simulator refuses takes the text path,
// which reports the refusal after the compile.  False (*error) when the
// text cannot be written.
bool keep_reference(const CDB_ATOM_NETLIST& input, bool edited, std::unique_ptr<SIM_NETLIST_SIMULATOR>* sim,
                    std::string* text, std::string* error) {
    if (!edited) {
        std::string why;
        *sim = SIM_NETLIST_SIMULATOR::create(input, &why);
        if (*sim) (*sim)->forget_netlist();
    }
    if (*sim || cdb_netlist_to_text(input, text, error)) return true;
    *error = "the input netlist cannot be kept for the simulation check: " + *error;
    return false;
}

// A copy of the input placed as the compile places it (the same placer,
// grid and seed), with a name manager of its own, which outlives the
// compile made on it.
struct PLACED_INPUT {
    std::unique_ptr<HDB_NAME_MGR> names;
    std::unique_ptr<RUVE_HOST_COMPILE> compile;
};

// Places a copy of the input (its text, `input_text`) into *placed.  Only
// one compile holds the device at a time: the job's own is freed before.
// False when the copy cannot be read back or placed (*error).
bool place_input_copy(const std::string& input_text, const RUVE_HOST_COMPILE_JOB& job, int grid,
                      RUVE_COMPILE_STATE* compile_state, PLACED_INPUT* placed, std::string* error) {
    placed->compile.reset();
    placed->names.reset(new HDB_NAME_MGR());
    CDB_NETLIST_FILE_EXTRAS extras;
    extras.name_mgr = placed->names.get();
    std::unique_ptr<CDB_ATOM_NETLIST> copy = cdb_netlist_from_text(input_text, "the input netlist", error, &extras);
    if (!copy) return false;
    placed->compile.reset(new RUVE_HOST_COMPILE(job.family, copy.release(), grid));
    RUVE_HOST_COMPILE& compile = *placed->compile;
    ruve_host_apply_flow_settings(job.flow, compile.get_action_point_instance());
    compile.share_compile_state(compile_state);
    RUVE_HOST_ENV* env = compile.create_env();
    env->m_seed = job.seed;
    RUVE_HOST_PLACER placer(job.family, compile.get_netlist());
    return placer.run(env, error);
}

// The input placed and measured as the compiled netlist is measured: the
// figure a compile without optimisation starts from.  False when the copy
// cannot be made or placed (*error).
bool measure_placed_input(const std::string& input_text, const RUVE_HOST_COMPILE_JOB& job, int grid,
                          RUVE_COMPILE_STATE* compile_state, RUVE_HOST_MEASURES* placed, std::string* error) {
    PLACED_INPUT copy;
    if (!place_input_copy(input_text, job, grid, compile_state, &copy, error)) return false;
    return ruve_host_measure_timing(*copy.compile, job.seed, placed);
}

// Whether the job's delay model times a connection by where its ends are
// placed: the engine's steps then depend on the grid.
bool timed_by_placement(const RUVE_HOST_COMPILE_JOB& job) {
    return (job.delay_model ? *job.delay_model : TDC_DELAY_MODEL::for_family(job.family)).uses_placement();
}

// Whether the result's figure of merit is below the input placed (neither
// figure `none`).
bool is_below_placed_input(const RUVE_HOST_MEASURES& after, const RUVE_HOST_MEASURES& placed_before) {
    return !ruve_host_slack_is_none(after.fom) && !ruve_host_slack_is_none(placed_before.fom) &&
           after.fom < placed_before.fom;
}

}  // namespace

int ruve_host_run_compile_job(CDB_ATOM_NETLIST* netlist, const RUVE_HOST_COMPILE_JOB& job, FILE* out) {
    std::unique_ptr<CDB_ATOM_NETLIST> owned(netlist);
    std::string error;
    // The measured job counts the input's depth before anything is built on
    // it; the input is kept for the simulation check once the engine has
    // said whether the compile may pipeline (below).
    RUVE_HOST_MEASURES before, after;
    std::string reference_text;
    std::unique_ptr<SIM_NETLIST_SIMULATOR> reference_sim;
    std::set<std::string> input_memories;
    if (job.measure) {
        input_memories = ruve_host_logical_memories(*owned);
        if (!ruve_host_measure_netlist(*owned, &before, &error, true)) {
            std::fprintf(stderr, "physopt_run: %s: no unit-delay depth: %s\n",
                         job.netlist_path.empty() ? "the netlist" : job.netlist_path.c_str(), error.c_str());
            return 1;
        }
    }
    const int grid = ruve_host_size_compile_grid(job.family, owned.get(), job.grid, &error);
    if (grid == 0) {
        std::fprintf(stderr, "physopt_run: %s\n", error.c_str());
        return 1;
    }
    // The compile is timed with its own settings alone: whatever an earlier
    // compile of the process left in the analyser (its model, its clocks, its
    // timing netlist and marks) is dropped first.
    TDC_ACCESSORIES* accessories = tdc_get_accessories();
    accessories->reset();
    accessories->set_delay_model(job.delay_model ? *job.delay_model : TDC_DELAY_MODEL::for_family(job.family));
    if (job.period >= 0) accessories->get_clock_requirements().set_default_period(static_cast<int>(job.period));
    RUVE_HOST_RUN_CLOCKS run_clocks;
    if (!job.netlist_path.empty() &&
        !ruve_host_load_clocks(job.netlist_path, job.period, *owned, out, job.measure, &run_clocks, &error)) {
        std::fprintf(stderr, "physopt_run: %s\n", error.c_str());
        return 1;
    }
    // The engine's state of the compile, shared by the engine that measures
    // the placed input and the compile's own (made after it).
    RUVE_COMPILE_STATE compile_state;
    // The placed input, measured before the compile's own engine exists.
    RUVE_HOST_MEASURES placed_before;
    bool has_placed_before = false;
    // What the engine posted or raised while measuring belongs to the job:
    // counted with the compile's own (a viewer lost there stays lost).
    int placed_internal_errors = 0, placed_error_messages = 0;
    // The input as text, for its placed copies: the one measured here and,
    // for a job that keeps the input placed when its result ends below it,
    // the one it then keeps.
    std::string input_text;
    if (job.measure) {
        JOB_PRINTING printing(out, job.trace);
        std::string why;
        has_placed_before = cdb_netlist_to_text(*owned, &input_text, &why) &&
                            measure_placed_input(input_text, job, grid, &compile_state, &placed_before, &why);
        placed_internal_errors = printing.internal_errors();
        placed_error_messages = printing.error_messages();
        if (!job.keep_input_when_worse || !has_placed_before) std::string().swap(input_text);
    }
    // Destroyed after the compile: a compile that fails leaves none of the
    // change logs and initialization files it made under db/.
    RUVE_HOST_JOB_WORKING_FILES working_files(true);
    std::unique_ptr<RUVE_HOST_COMPILE> compiled(new RUVE_HOST_COMPILE(job.family, owned.release(), grid));
    // The compile whose netlist the job measures, prints and saves: the
    // compiled one, or the input placed that the job keeps instead.
    RUVE_HOST_COMPILE* result = compiled.get();
    PLACED_INPUT kept_input;
    RUVE_HOST_COMPILE& compile = *compiled;
    ruve_host_apply_flow_settings(job.flow, compile.get_action_point_instance());
    compile.share_compile_state(&compile_state);
    if (compile.get_facade()) working_files.set_revision(compile.get_facade()->get_revision_name());
    if (!job.read_log.empty()) compile.get_action_point_instance()->set_string_option(ACF_READ_LOG_FILE, job.read_log);
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (job.migration >= 0 && device) device->set_migration_partner_family(job.migration);
    RUVE_HOST_COMPILE_OPTIONS options;
    options.cluster_retry = job.cluster_retry;
    options.back_annotate = job.back_annotate;
    options.out = out;
    RUVE_HOST_COMPILE_REPORT report;
    bool ran = false;
    int internal_errors = 0;
    int error_messages = 0;
    std::string measure_error;
    bool ran_unplaced = false;
    int refused_side = 0;
    {
        JOB_PRINTING printing(out, job.trace);
        ALGORITHM_RUNS runs(compile);
        printing.set_observer([&runs](const MSG_RECORD& r) { runs.on_message(r); });
        bool kept = true;
        if (job.measure) {
            // On an engine of its own, freed before the compile builds its own.
            ruve_host_measure_timing(compile, job.seed, &before);
            kept = keep_reference(*compile.get_netlist(), job.user_pipeline_reference || before.may_pipeline,
                                  &reference_sim, &reference_text, &report.error);
            before.print_clear_slack = job.clear_slack;
            if (kept) ruve_host_print_measures_before(before, out);
            if (kept && has_placed_before) {
                ruve_host_print_slack("fom_placed_before", placed_before.fom, out);
            }
        }
        if (kept) {
            RUVE_HOST_ENV* env = compile.create_env();
            env->m_seed = job.seed;
            ran = ruve_host_run_compile(compile, options, &report);
            // The algorithm runs put back as no better and those undone
            // because a placing step found no room are named (the latter
            // with the grid that would have held them), and the items asked
            // for that changed nothing.
            for (const std::string& line : runs.put_back_notes()) std::fprintf(out, "%s\n", line.c_str());
            const std::string undone =
                ruve_host_advice_that_holds(runs.undone_note(), runs.room_side(), timed_by_placement(job));
            if (!undone.empty()) std::fprintf(out, "%s\n", undone.c_str());
            // The change log is assembled after each flow that ran to its
            // end: a migration compile that ran none (family 27 with
            // fsyn_disable_lir_in_flat_flow and nothing else asked) writes
            // none, which the job says.
            // The log is written by families 6 and 27 with the other as the
            // migration partner, when no log is replayed.
            const bool writes_log = (job.family == 6 && job.migration == 27) || (job.family == 27 && job.migration == 6);
            if (ran && writes_log && job.read_log.empty() && compile.get_facade()) {
                const std::string final_log =
                    ruve_working_file_name(RUVE_WF_FINAL_LOG, {}, compile.get_facade()->get_revision_name());
                if (!working_files.made(final_log))
                    std::fprintf(out, "note: no flow of the compile ran to its end, so it wrote no change log %s\n",
                                 final_log.c_str());
            }
            if (ran) {
                const std::string unchanged = ruve_host_optimizations_unchanged(
                    job.flow, job.family, [&runs](unsigned algorithms) { return runs.ran(algorithms); },
                    [&runs](unsigned algorithms) { return runs.kept(algorithms); });
                if (!unchanged.empty()) std::fprintf(out, "%s\n", unchanged.c_str());
            }
            std::fflush(out);
        }
        printing.set_observer(nullptr);
        // A result is measured, printed and saved only when it fits the
        // device it was compiled on: every logic cell has its slot.
        if (ran && report.placements > 0 &&
            !ruve_host_check_placed_result(job.family, compile.get_netlist(), "the compile", &measure_error,
                                           &refused_side)) {
            ran_unplaced = true;
            measure_error = ruve_host_advice_that_holds(measure_error, refused_side, timed_by_placement(job));
        }
        if (ran && !ran_unplaced && job.measure) {
            ruve_host_measure_timing(compile, job.seed, &after);
            after.print_clear_slack = job.clear_slack;
            bool measured = ruve_host_measure_netlist(*compile.get_netlist(), &after, &measure_error);
            if (measured && !input_text.empty() && is_below_placed_input(after, placed_before)) {
                // The job promises a result no worse than the input placed:
                // it keeps the input, placed as without the compile, and
                // measures, prints and saves that.
                std::fprintf(out,
                             "note: the compile's result measures fom %d placed, below fom_placed_before %d: %s keeps "
                             "the input placed instead\n",
                             after.fom, placed_before.fom, job.keep_input_when_worse);
                result = nullptr;
                compiled.reset();  // its device goes before the copy's is made
                after = RUVE_HOST_MEASURES();
                measured = place_input_copy(input_text, job, grid, &compile_state, &kept_input, &measure_error);
                if (measured) {
                    result = kept_input.compile.get();
                    ruve_host_measure_timing(*result, job.seed, &after);
                    after.print_clear_slack = job.clear_slack;
                    measured = ruve_host_measure_netlist(*result->get_netlist(), &after, &measure_error);
                } else {
                    measure_error = "the input placed cannot be kept: " + measure_error;
                }
            }
            if (!measured && result)
                measure_error = "the compiled netlist has no unit-delay depth: " + measure_error;
            else if (measured)
                ruve_host_print_measures_after(after, out);
            if (measure_error.empty() && has_placed_before) ruve_host_print_gain(placed_before, before, after, out, &job.flow.optimizations);
            if (measure_error.empty()) ruve_host_print_created_memories(*result, input_memories, out);
            const std::vector<PIPELINED_ROW> rows =
                result ? print_pipelined_rows(*result, out) : std::vector<PIPELINED_ROW>();
            if (measure_error.empty() && reference_sim)
                ruve_host_sim_check(*reference_sim, *result->get_netlist(), job.measure_cycles,
                                    static_cast<uint64_t>(job.seed), out, &measure_error);
            else if (measure_error.empty())
                ruve_host_sim_check(reference_text, *result->get_netlist(), job.measure_cycles,
                                    static_cast<uint64_t>(job.seed), out, &measure_error,
                                    [&](CDB_ATOM_NETLIST& reference, std::string* why) {
                                        return apply_reference_latency(job, rows, *result->get_netlist(), reference,
                                                                       why);
                                    });
        }
        internal_errors = printing.internal_errors() + placed_internal_errors;
        error_messages = printing.error_messages() + placed_error_messages;
    }
    // A compile that posted an error message failed, whatever it returned:
    // nothing is saved.
    if (ran && measure_error.empty() && error_messages > 0)
        measure_error = "the compile posted " + std::to_string(error_messages) + " error message" +
                        (error_messages == 1 ? "" : "s") + ": nothing saved";
    if (!ran || !measure_error.empty()) {
        std::fprintf(out, "internal errors: %d\n", internal_errors);
        std::fflush(out);
        // A refused first placement's advice is checked as the note's is.
        if (!ran && report.error.compare(0, 11, "placement: ") == 0)
            report.error = ruve_host_first_placement_advice_that_holds(report.error);
        std::fprintf(stderr, "physopt_run: %s\n", ran ? measure_error.c_str() : report.error.c_str());
        return 1;
    }
    if (report.replayed_entries >= 0) {
        std::fprintf(out, "replay: ok\n");
        std::fprintf(out, "replayed entries: %d\n", report.replayed_entries);
    }
    ruve_host_print_atom_counts(*result->get_netlist(), out, "after ");
    // The netlist is staged, the project written, and only then is the
    // netlist renamed into place: a job that fails on the way leaves no
    // output behind.
    CDB_OUTPUT_FILES outputs;
    const int staged = ruve_host_stage_save(*result->get_netlist(), job.save_file, run_clocks, &outputs, &error);
    bool saved = staged == 0;
    if (saved) {
        // The last point a stop is acted on: the project and the netlist then
        // go into place together.
        FIO_STOP::poll("commit");
        FIO_STOP_DEFERRED committing;
        saved = (!job.project || job.project->write(*result, &error)) && outputs.commit(&error);
    }
    if (!saved) {
        std::fflush(out);
        std::fprintf(stderr, "physopt_run: %s\n", error.c_str());
        return staged != 0 ? staged : 1;
    }
    working_files.keep();
    std::fprintf(out, "internal errors: %d\n", internal_errors);
    std::fprintf(out, "teardown: done\n");
    std::fflush(out);
    return internal_errors > 0 ? 3 : 0;
}
