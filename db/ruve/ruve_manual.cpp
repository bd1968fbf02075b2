/*
 * Runs single netlist operations on request, each on one atom given by its id. Requests arrive
 * from the viewer, where the handler class turns a viewer id into a command id, or from a script,
 * where play_file turns a keyword into one. Both paths meet in RUVE_MANUAL::callback, whose atom
 * commands parse the id, run a short-lived worker, delete it and report the outcome. Successes
 * raise m_operation_count, which do_iter clears on entry and returns at the end. init_algo has to
 * register the commands before do_iter pauses for the viewer.
 */
#include "db/ruve/ruve_manual.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_family_factory.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_parameter_keys.h"
#include "db/ruve/ruve_resyn.h"
#include "db/ruve/ruve_retiming.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cfg/cfg.h"
#include "suite/fio/fio.h"
#include "suite/mem/mem.h"

namespace {

// The two allocate methods cast what the factory builds from these ids to a fixed class, so an id
// of some other class would make them return null.
const int RETIMING_ALGORITHM = 0;
const int RESYN_ALGORITHM = 13;

// The commands as the viewer knows them, in id order.
struct MANUAL_COMMAND {
    const char* name;
    const char* help;
};
// init_algo indexes this table by command id, so a row must sit at its enum value: "demux" is row
// 3 because DEMUX is 3.
const MANUAL_COMMAND VIEWER_COMMANDS[RUVE_MANUAL::NUM_COMMANDS] = {
    {"fom", "Returns the current figure-of-merit from fsyn_api."},
    {"forward_push", "Forward push across a combinational node."},
    {"backward_push", "Backward push across a combinational node."},
    {"demux", "Demux a register."},
    {"split", "Split the fanout of a node."},
    {"resyn", "Resynthesize a cone of logic."},
    {"play", "Playback a manual fsyn script."},
};

// The script keywords and their commands.
struct SCRIPT_KEYWORD {
    const char* keyword;
    int command;
    const char* trace;
};
// There is no keyword for PLAY, so a script cannot start another script and playback never nests.
const SCRIPT_KEYWORD SCRIPT_KEYWORDS[] = {
    {"fp", RUVE_MANUAL::FORWARD_PUSH, "Forward push (params: %s)"},
    {"bp", RUVE_MANUAL::BACKWARD_PUSH, "Backward push (params: %s)"},
    {"demux", RUVE_MANUAL::DEMUX, "Demux (params: %s)"},
    {"split", RUVE_MANUAL::SPLIT, "Split (params: %s)"},
    {"resyn", RUVE_MANUAL::RESYN, "Resyn (params: %s)"},
};

// Commands 1 to 5: the trace before the attempt and the viewer message's subject.
struct ATOM_COMMAND {
    // Used as a format string with the atom id as its argument, so a row needs exactly one %d.
    const char* attempt;
    const char* subject;
};
// The row is the command id minus FORWARD_PUSH: SPLIT is 4, and 4 - 1 = 3 selects "Split node".
const ATOM_COMMAND ATOM_COMMANDS[] = {
    {"Attempting a forward push on node %d.", "Forward push"},
    {"Attempting a backward push on node %d.", "Backward push"},
    {"Attempting to demux node %d.", "Demux node"},
    {"Attempting to split node %d.", "Split node"},
    {"Attempting to resyn node %d.", "Resyn"},
};

}  // namespace

// ---------------------------------------------------------------------------
// The viewer command handler
// ---------------------------------------------------------------------------

void RUVE_MANUAL_CALLBACKS::callback(int viewer_id, std::string text) {
    auto it = m_command_ids.find(viewer_id);
    if (it == m_command_ids.end()) {
        RUVE_DEBUG.msg(100, "Unrecognized command.");
        return;
    }
    if (m_manual) m_manual->callback(it->second, text);
}

void RUVE_MANUAL_CALLBACKS::register_command(int command, std::string name, std::string help) {
    if (!m_fsyn_zv) {
        RUVE_INTERNAL_ERROR("m_fsyn_zv");
        return;
    }
    // The viewer chooses the id, so it has to be remembered for callback. If it returns 12 for
    // DEMUX, the map gets 12 -> 3, and a later callback(12, "45") runs manual command 3 with the
    // text "45".
    const int viewer_id = m_fsyn_zv->register_callback(name, help, this);
    m_command_ids.insert({viewer_id, command});
}

void RUVE_MANUAL_CALLBACKS::unregister_command(int command) {
    // The map is keyed by viewer id, so a command has to be sought among the values. Leaving the
    // loop means it was never registered, which is only traced.
    for (const auto& entry : m_command_ids) {
        if (entry.second != command) continue;
        if (!m_fsyn_zv) {
            RUVE_INTERNAL_ERROR("m_fsyn_zv");
            return;
        }
        m_fsyn_zv->unregister_callback(entry.first);
        return;
    }
    RUVE_DEBUG.msg(100, "Unable to unregister command %d.", command);
}

// ---------------------------------------------------------------------------
// The algorithm
// ---------------------------------------------------------------------------

RUVE_MANUAL::RUVE_MANUAL(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_ALGORITHM_BASE(api, parameters),
      m_callback_functionoid(nullptr),
      m_operation_count(0),
      m_read_file(false),
      m_file_played(false),
      m_file_name(RUVE_MANUAL_OPS_FILE),
      m_fsyn_zv(nullptr),
      m_net_util(nullptr),
      m_cdb_interface(nullptr) {
    RUVE_DEBUG.msg(100, "RUVE_MANUAL Created.");
    // A link that cannot be reached is reported and left null; the methods that use the viewer
    // test m_fsyn_zv again.
    m_net_util = api ? api->m_fsyn_net_util : nullptr;
    if (!m_net_util) RUVE_INTERNAL_ERROR("m_net_util");
    m_cdb_interface = api ? api->m_fsyn_cdb_interface : nullptr;
    if (!m_cdb_interface) RUVE_INTERNAL_ERROR("m_cdb_interface");
    RUVE_EXPERT* expert = api ? api->get_fsyn_expert() : nullptr;
    m_fsyn_zv = expert ? expert->get_fsyn_zorvath() : nullptr;
    if (!m_fsyn_zv) RUVE_INTERNAL_ERROR("m_fsyn_zv");
    m_callback_functionoid = mem_new_wrapper<RUVE_MANUAL_CALLBACKS>(__FILE__, this, m_fsyn_zv);
    m_read_file = cfg_is_on("fsyn_read_manual_ops_file");
    // An empty FILE counts as not given and leaves the default name from the initializer list.
    const std::string file = RUVE_PARAMETER_READER("MANUAL", parameters).raw("FILE");
    if (!file.empty()) m_file_name = file;
}

RUVE_MANUAL::~RUVE_MANUAL() {
    // The callback handler is the only object owned through a pointer here; the viewer and the two
    // interfaces come from the api and are not deleted.
    if (m_callback_functionoid) {
        mem_delete_wrapper(m_callback_functionoid);
        m_callback_functionoid = nullptr;
    } else {
        RUVE_INTERNAL_ERROR("m_callback_functionoid");
    }
    RUVE_DEBUG.msg(100, "RUVE_MANUAL Destroyed");
}

void RUVE_MANUAL::init_algo(int& np, e_ALGO_BOOL& icp_at_end, double& fom, e_ALGO_BOOL& restore_netlist) {
    fill_common_key_defaults(np, icp_at_end, fom, restore_netlist);
    // The defaults above are filled in before this test, so they apply without the viewer too.
    if (!m_api || !m_api->fsyn_use_zorvath()) return;
    if (!m_callback_functionoid) {
        RUVE_INTERNAL_ERROR("m_callback_functionoid");
        return;
    }
    for (int command = 0; command < NUM_COMMANDS; ++command)
        m_callback_functionoid->register_command(command, VIEWER_COMMANDS[command].name, VIEWER_COMMANDS[command].help);
}


int RUVE_MANUAL::do_iter() {
    m_operation_count = 0;
    if (m_read_file && !m_file_played) {
        play_file(m_file_name);
        // Set whether or not the file could be opened, so a missing script is not tried again in
        // later iterations.
        m_file_played = true;
    }
    if (m_api && m_api->fsyn_use_zorvath()) {
        if (m_fsyn_zv) {
            char label[64];
            std::snprintf(label, sizeof label, "MANUAL_%d", m_iter);
            // Commands typed during this pause come back through callback and raise
            // m_operation_count, so the counter may only be read after it.
            m_fsyn_zv->pause(label);
        } else {
            RUVE_INTERNAL_ERROR("m_fsyn_zv");
        }
    }
    return m_operation_count;
}

void RUVE_MANUAL::fini_algo() {
    if (!m_api || !m_api->fsyn_use_zorvath()) return;
    if (!m_callback_functionoid) {
        RUVE_INTERNAL_ERROR("m_callback_functionoid");
        return;
    }
    for (int command = 0; command < NUM_COMMANDS; ++command) m_callback_functionoid->unregister_command(command);
}

void RUVE_MANUAL::callback(int command, std::string text) {
    switch (command) {
        case FOM:
            // The answer goes only to the viewer, so without the viewer or timing the query does
            // nothing. It does not count as an operation.
            if (m_api && m_api->fsyn_use_zorvath() && m_fsyn_zv && m_timing)
                m_fsyn_zv->send_message("FOM = %f", static_cast<double>(m_timing->get_figure_of_merit(false)));
            break;
        case FORWARD_PUSH: forward_push(text); break;
        case BACKWARD_PUSH: backward_push(text); break;
        case DEMUX: demux_node(text); break;
        case SPLIT: split_node(text); break;
        case RESYN: resyn_node(text); break;
        case PLAY: play_file(text); break;
        default: RUVE_DEBUG.msg(100, "Unrecognized command id: %d", command); break;
    }
}

void RUVE_MANUAL::play_file(std::string path) {
    RUVE_DEBUG.msg(100, "Opening FSYN manual file '%s' for playback.", path.c_str());
    // Read as every input file is: a directory or a device is refused by
    // kind, not read as an empty script.
    std::string what;
    const int fd = FIO_FILE_SYSTEM::open_input(path, &what);
    FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "r");
    if (!file) {
        // Once fdopen succeeds, fclose also closes the descriptor; when it fails, the descriptor
        // is still open and must be closed here.
        if (fd >= 0) ::close(fd);
        RUVE_DEBUG.msg(1, "Could not open fsyn manual file.  No manual operations performed.");
        RUVE_DEBUG.msg(1, "%s: %s", path.c_str(), fd < 0 ? what.c_str() : "cannot read");
        return;
    }
    // Room for 128 characters and the terminator; the widths in the fscanf format must change
    // together with these sizes.
    char keyword[129];
    char text[129];
    for (;;) {
        // Both buffers are cleared first: a keyword alone at the end of the
        // file gets an empty argument, not the previous record's.
        keyword[0] = text[0] = '\0';
        // The result is 2 for a full record, 1 for a lone keyword at the end of the file and EOF
        // after that, which ends the loop. The blank in the format also matches line ends, so "fp"
        // with "12" on the next line reads as fp {12}.
        if (std::fscanf(file, "%128s %128[^\n]", keyword, text) < 1) break;
        RUVE_DEBUG.msg(100, "Read: %s {%s}", keyword, text);
        for (const SCRIPT_KEYWORD& entry : SCRIPT_KEYWORDS) {
            if (std::strcmp(keyword, entry.keyword) != 0) continue;
            RUVE_DEBUG.msg(1, entry.trace, text);
            callback(entry.command, text);
            break;
        }
    }
    std::fclose(file);
}

bool RUVE_MANUAL::read_atom_id(const std::string& text, int* id) {
    // Leading blanks are skipped and reading stops after the digits: " 12 x" gives 12, while "n12"
    // or an empty text gives no id and leaves *id unchanged.
    if (std::sscanf(text.c_str(), "%d", id) == 1) return true;
    RUVE_DEBUG.msg(1, "A node ID is required.");
    return false;
}

void RUVE_MANUAL::report(const char* what, bool ok) {
    if (m_api && m_api->fsyn_use_zorvath() && m_fsyn_zv)
        m_fsyn_zv->send_message("%s %s.", what, ok ? "succeeded" : "failed");
}

// Valid only for FORWARD_PUSH to SPLIT, since the command selects both the table row and the
// worker call. A missing id or a failed allocation leaves ok false, so these are reported as
// failed too.
void RUVE_MANUAL::retiming_command(int command, const std::string& text) {
    const ATOM_COMMAND& entry = ATOM_COMMANDS[command - FORWARD_PUSH];
    bool ok = false;
    int id = 0;
    if (read_atom_id(text, &id)) {
        RUVE_DEBUG.msg(100, entry.attempt, id);
        if (RUVE_RETIMING* worker = allocate_fsyn_retiming()) {
            switch (command) {
                case FORWARD_PUSH: ok = worker->single_forward_push(id); break;
                case BACKWARD_PUSH: ok = worker->single_backward_push(id); break;
                case DEMUX: ok = worker->single_demux(id); break;
                // SPLIT is the one remaining command that the four wrappers pass.
                default: ok = worker->single_split_node(id); break;
            }
            if (ok) ++m_operation_count;
            mem_delete_wrapper(worker);
        }
    }
    report(entry.subject, ok);
}

void RUVE_MANUAL::forward_push(std::string text) { retiming_command(FORWARD_PUSH, text); }
void RUVE_MANUAL::backward_push(std::string text) { retiming_command(BACKWARD_PUSH, text); }
void RUVE_MANUAL::demux_node(std::string text) { retiming_command(DEMUX, text); }
void RUVE_MANUAL::split_node(std::string text) { retiming_command(SPLIT, text); }

// Follows the same steps as retiming_command, but needs a worker of another class; its table row
// is 5 - 1 = 4, the last one.
void RUVE_MANUAL::resyn_node(std::string text) {
    const ATOM_COMMAND& entry = ATOM_COMMANDS[RESYN - FORWARD_PUSH];
    bool ok = false;
    int id = 0;
    if (read_atom_id(text, &id)) {
        RUVE_DEBUG.msg(100, entry.attempt, id);
        if (RUVE_RESYN* worker = allocate_fsyn_resyn()) {
            ok = resynthesize(worker, id);
            if (ok) ++m_operation_count;
            mem_delete_wrapper(worker);
        }
    }
    report(entry.subject, ok);
}

bool RUVE_MANUAL::resynthesize(RUVE_RESYN* worker, int id) {
    // The worker is a fresh resynthesis object with empty parameters; its
    // single-node entry reports the outcome in the debug trace.
    return worker->resynthesize_single_node(id);
}

RUVE_RETIMING* RUVE_MANUAL::allocate_fsyn_retiming() {
    RUVE_ALGORITHM_BASE* object = RUVE_FAMILY_FACTORY::create_algorithm(m_api, RETIMING_ALGORITHM, m_worker_parameters);
    RUVE_RETIMING* result = dynamic_cast<RUVE_RETIMING*>(object);
    if (!result) {
        // The cast gives null both for no object and for one of the wrong class; only the second
        // leaves something to free.
        if (object) mem_delete_wrapper(object);
        RUVE_INTERNAL_ERROR("result != NULL");
    }
    return result;
}

RUVE_RESYN* RUVE_MANUAL::allocate_fsyn_resyn() {
    RUVE_ALGORITHM_BASE* object = RUVE_FAMILY_FACTORY::create_algorithm(m_api, RESYN_ALGORITHM, m_worker_parameters);
    RUVE_RESYN* result = dynamic_cast<RUVE_RESYN*>(object);
    if (!result) {
        // As in allocate_fsyn_retiming, a rejected object is freed here because the caller sees
        // only null.
        if (object) mem_delete_wrapper(object);
        RUVE_INTERNAL_ERROR("result != NULL");
    }
    return result;
}
