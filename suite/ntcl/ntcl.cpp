/*
 * Binds tables of command handlers to one recorded Tcl interpreter and parses the options of their
 * calls. Ruventcl_Init or ntcl_take_interpreter records the interpreter; a package then names
 * itself, registers or unregisters its commands, and ends the set-up. These steps meet in one
 * BINDING_STATE, whose current package name tells the register and unregister calls what to work
 * on, so the begin call has to come first. Its set of held packages decides whether another
 * interpreter may take the binding over. When a command runs, its handler can pass argv to
 * NTCL_ARGS, which leaves errors and usage in the recorded interpreter's result.
 */
#include "suite/ntcl/ntcl.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "suite/cfg/cfg.h"
#include "suite/fio/fio.h"
#include "suite/msg/msg.h"
#include "suite/pjc/pjc.h"

namespace {

struct BINDING_STATE {
    Tcl_Interp* interp = nullptr;
    bool dynamically_loading = false;
    std::string package;  // of the set-up in progress ("" outside one)
    std::string version;
    // Commands registered per package (full names), in registration order.
    std::map<std::string, std::vector<std::string>> commands;
    // The packages the interpreter holds: registered and neither unloaded
    // nor gone with the interpreter.
    std::set<std::string> held;
};

BINDING_STATE& state() {
    // Allocated and not destroyed, so an interpreter deleted late in process exit can still reach
    // it through its deletion callback.
    static auto* s = new BINDING_STATE();  // lives for the process
    return *s;
}

void set_result(Tcl_Interp* interp, const std::string& text) {
    if (interp) Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), static_cast<int>(text.size())));
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

bool is_help_name(const char* name) {
    return name && (!std::strcmp(name, "h") || !std::strcmp(name, "help") || !std::strcmp(name, "long_help"));
}

// ---- ::ntcl::project_open DIR ?REVISION? and ::ntcl::project_close
int project_open_cmd(ClientData, Tcl_Interp* interp, int argc, const char** argv) {
    if (argc != 2 && argc != 3) {
        set_result(interp, "usage: ::ntcl::project_open DIR ?REVISION?");
        return TCL_ERROR;
    }
    // The folder is kept absolute, so that the project stays reachable after
    // the shell changes its working directory.
    std::string error;
    MEM_MRC_HANDLE_TO<PJC_PROJECT> project = PJC_PROJECT::open(FIO_PATH(argv[1]).fullpath(), &error);
    if (!project) {
        set_result(interp, error);
        return TCL_ERROR;
    }
    // The revision is checked before anything is switched: with an unknown name the command fails
    // and the previous project stays current.
    if (argc == 3) {
        bool known = false;
        for (const auto& r : project->get_revisions()) known = known || r->get_name() == argv[2];
        if (!known) {
            set_result(interp, std::string(argv[1]) + ": the project has no revision " + quoted(argv[2]));
            return TCL_ERROR;
        }
        project->set_current_revision(argv[2]);
    }
    PJC_PROJECT::set_current_project(project);
    set_result(interp, project->get_name());
    return TCL_OK;
}

int project_close_cmd(ClientData, Tcl_Interp* interp, int argc, const char**) {
    if (argc != 1) {
        set_result(interp, "usage: ::ntcl::project_close");
        return TCL_ERROR;
    }
    // An empty handle stands for "no project"; whether one was open is not checked.
    PJC_PROJECT::set_current_project(MEM_MRC_HANDLE_TO<PJC_PROJECT>());
    return TCL_OK;
}

const char* severity_text(MSG_SEVERITY severity) {
    switch (severity) {
    case MSG_SEVERITY_ERROR:
        return "error";
    case MSG_SEVERITY_WARNING:
        return "warning";
    // Null tells the message handler to print nothing, so info and debug messages are dropped.
    default:
        return nullptr;
    }
}

void install_message_handlers() {
    // A shell runs long: nothing is kept in memory, everything is printed.
    msg_set_recording(false);
    // Prints the record's own id and text; its children are not printed.
    msg_set_handler([](const MSG_RECORD& record) {
        if (const char* severity = severity_text(record.severity))
            std::fprintf(stderr, "%s: %s: %s\n", severity, record.id.c_str(), record.text.c_str());
    });
    MSG_INTERNAL_ERROR::set_handler([](const MSG_INTERNAL_ERROR_RECORD& r) {
        std::fprintf(stderr, "Internal Error: %s (%s, %s:%d)\n", r.condition.c_str(), r.component.c_str(),
                     r.file.c_str(), r.line);
    });
    msg_set_debug_handler([](const MSG_DEBUG_LINE& line) {
        // The switch is asked for each line, so the handler need not be installed again when it
        // changes.
        if (cfg_is_on("ntcl_debug")) std::fprintf(stderr, "%s\n", line.text.c_str());
    });
}

}  // namespace

// ---------------------------------------------------------------------------
// Commands and arguments
// ---------------------------------------------------------------------------

const NTCL_OPTION_DEFINITION* NTCL_CMD::find_option(int id) const {
    if (!m_definition || !m_definition->options) return nullptr;
    // Id 0 is the end mark, so a lookup of 0 answers null.
    for (const NTCL_OPTION_DEFINITION* o = m_definition->options; o->id != 0; ++o)
        if (o->id == id) return o;
    return nullptr;
}

std::string NTCL_CMD::get_usage() const {
    if (!m_definition) return "usage: ?";
    std::string usage = std::string("usage: ") + (m_definition->command_name ? m_definition->command_name : "");
    if (!m_definition->options) return usage;
    for (const NTCL_OPTION_DEFINITION* o = m_definition->options; o->id != 0; ++o) {
        const char* name = m_definition->id_to_name ? m_definition->id_to_name(o->id) : nullptr;
        usage += std::string(" ?-") + (name ? name : "") + (o->takes_value ? " <value>?" : "?");
    }
    return usage;
}

int NTCL_ARGS::process_tcl_command_arguments(NTCL_CMD* command, bool* done, int argc, const char** argv) {
    Tcl_Interp* interp = ntcl_get_interpreter();
    // Cleared first and refilled only on full success, so an error or a help request leaves no
    // options from this call or an earlier one. Help also answers 0, which is why a caller has to
    // look at *done before it goes on with the command.
    m_values.clear();
    if (done) *done = false;
    const NTCL_CMD_DEFINITION* definition = command ? command->get_definition() : nullptr;
    if (!definition || !definition->name_to_id) {
        MSG_INTERNAL_ERROR::report("command definition", "NTCL", __FILE__, __LINE__);
        set_result(interp, "internal error: command without a definition");
        return 1;
    }
    // Collected apart from m_values, so options read before a bad word are not kept.
    std::map<int, std::string> values;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i] ? argv[i] : "";
        if (word[0] != '-') {
            set_result(interp, "unexpected argument " + quoted(word));
            return 1;
        }
        if (word[1] == '\0') {
            set_result(interp, "empty option " + quoted(word));
            return 1;
        }
        const int id = definition->name_to_id(word + 1);
        // The full name of the option, also when the user typed a prefix: if "-file" resolves to
        // "filename", the error for a missing value speaks of "-filename".
        const char* name = id > 0 && definition->id_to_name ? definition->id_to_name(id) : nullptr;
        // Tested before the table lookup, so a help name needs only the two name functions and no
        // row in the option table. Words after it are not read.
        if (is_help_name(name)) {
            set_result(interp, command->get_usage());
            if (done) *done = true;
            return 0;
        }
        const NTCL_OPTION_DEFINITION* option = id > 0 ? command->find_option(id) : nullptr;
        if (!option) {
            set_result(interp, "unknown or ambiguous option " + quoted(word));
            return 1;
        }
        if (option->takes_value) {
            if (i + 1 >= argc) {
                set_result(interp, "option " + quoted(std::string("-") + (name ? name : word + 1)) + " needs a value");
                return 1;
            }
            // The next word is taken as it is, even with a leading dash: "-filename -h" gives the
            // value "-h" and no help. A repeated option keeps its last value.
            values[id] = argv[++i] ? argv[i] : "";
        } else {
            // The empty entry marks the flag as given, since get_no_arg_option only looks for the
            // key.
            values[id] = "";
        }
    }
    m_values.swap(values);
    return 0;
}

// The pointer belongs to m_values and holds until the next parse or the end of this object. An
// option given with an empty value looks like a missing one here; get_no_arg_option tells them
// apart.
const char* NTCL_ARGS::get_one_arg_option(int id) const {
    auto it = m_values.find(id);
    return it == m_values.end() ? "" : it->second.c_str();
}

bool NTCL_ARGS::get_no_arg_option(int id) const { return m_values.count(id) != 0; }

// ---------------------------------------------------------------------------
// Packages
// ---------------------------------------------------------------------------

void ntcl_begin_package_setup(const char* package_name, const char* version, const char*, const char*, bool) {
    // Only notes the names. The unloading flag is not looked at: the caller chooses between
    // registering and unregistering by the function it calls next.
    state().package = package_name ? package_name : "";
    state().version = version ? version : "";
}

void ntcl_register_callbacks(const NTCL_CALLBACK* callbacks) {
    BINDING_STATE& s = state();
    if (!s.interp || s.package.empty() || !callbacks) return;
    Tcl_Namespace* ns = Tcl_FindNamespace(s.interp, s.package.c_str(), nullptr, 0);
    if (!ns) ns = Tcl_CreateNamespace(s.interp, s.package.c_str(), nullptr, nullptr);
    if (!ns) return;
    std::vector<std::string>& names = s.commands[s.package];
    // The package counts as held even when its table has no rows, and from here on a different
    // interpreter is refused.
    s.held.insert(s.package);
    for (const NTCL_CALLBACK* row = callbacks; row->handler && row->command_name; ++row) {
        const std::string full = s.package + "::" + row->command_name;
        // Tcl replaces a command of the same name, so registering a package again is allowed. For
        // package "::ns::pkg" and row "run" the full name is "::ns::pkg::run".
        Tcl_CreateCommand(s.interp, full.c_str(), row->handler, nullptr, nullptr);
        // The final 0 adds to the namespace's export patterns instead of clearing those of earlier
        // rows.
        Tcl_Export(s.interp, ns, row->command_name, 0);
        bool known = false;
        // A second registration must not list a name twice, as the list later drives the deletion.
        for (const std::string& n : names) known = known || n == full;
        if (!known) names.push_back(full);
    }
}

void ntcl_end_package_setup() {
    // With the name empty, a stray register or unregister call returns without doing anything.
    state().package.clear();
    state().version.clear();
}

void ntcl_unregister_package(Tcl_Interp* interp) {
    BINDING_STATE& s = state();
    if (!interp || s.package.empty()) return;
    auto it = s.commands.find(s.package);
    if (it != s.commands.end()) {
        // Works from the recorded names, so no command table is needed at unload. The namespace
        // itself stays.
        for (const std::string& name : it->second) Tcl_DeleteCommand(interp, name.c_str());
        s.commands.erase(it);
    }
    s.held.erase(s.package);
    // Built as a list so that the package name stays one word even if it contains spaces or
    // brackets. The reference taken next keeps the list alive through the evaluation and is
    // dropped at the end.
    Tcl_Obj* forget = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(forget);
    Tcl_ListObjAppendElement(nullptr, forget, Tcl_NewStringObj("package", -1));
    Tcl_ListObjAppendElement(nullptr, forget, Tcl_NewStringObj("forget", -1));
    Tcl_ListObjAppendElement(nullptr, forget, Tcl_NewStringObj(s.package.c_str(), -1));
    // Keeps the caller's result (Tcl's unload command reports its own).
    Tcl_InterpState saved = Tcl_SaveInterpState(interp, TCL_OK);
    Tcl_EvalObjEx(interp, forget, TCL_EVAL_GLOBAL);
    // Puts back the saved result and frees the saved state, so a failure of "package forget" is
    // not seen by the caller.
    Tcl_RestoreInterpState(interp, saved);
    Tcl_DecrRefCount(forget);
}

Tcl_Interp* ntcl_get_interpreter() { return state().interp; }

void ntcl_set_interpreter(Tcl_Interp* interp) { state().interp = interp; }

bool ntcl_is_dynamically_loading() { return state().dynamically_loading; }

// Looks only at which interpreter is recorded, not at whether it holds a package; take-overs go
// through refuse_while_held_elsewhere, which adds that condition.
int ntcl_refuse_other_interpreter(Tcl_Interp* interp) {
    Tcl_Interp* recorded = state().interp;
    if (!recorded || recorded == interp) return TCL_OK;
    set_result(interp, "already loaded in another interpreter");
    return TCL_ERROR;
}

void ntcl_error_msg(Tcl_Interp* interp, const char* text) { set_result(interp, text ? text : ""); }

namespace {

// The order matters: take_interpreter pairs index 0 with the open handler and index 1 with the
// close handler.
const char* const BINDING_COMMANDS[] = {"::ntcl::project_open", "::ntcl::project_close"};

// The binding forgets an interpreter that goes away, and the packages it
// held with it (their commands went with the interpreter).
void forget_interpreter(ClientData, Tcl_Interp* interp) {
    BINDING_STATE& s = state();
    // The record may have moved to another interpreter through ntcl_set_interpreter; the deletion
    // of the old one must not wipe it.
    if (s.interp != interp) return;
    s.interp = nullptr;
    s.held.clear();
    s.commands.clear();
}

// A second interpreter would share the package's commands and errors with
// the first, and its unload would take the first one's commands away: it
// is refused while the recorded one holds a package.
int refuse_while_held_elsewhere(Tcl_Interp* interp) {
    const BINDING_STATE& s = state();
    return s.interp && s.interp != interp && !s.held.empty() ? ntcl_refuse_other_interpreter(interp) : TCL_OK;
}

// Records `interp` (the caller checked that it may take the binding).  A
// recorded interpreter that holds no package any more gives the binding up:
// its binding commands go and its deletion no longer concerns the binding.
// Under Tcl's loading the binding's commands are made (again) in `interp`.
void take_interpreter(Tcl_Interp* interp) {
    BINDING_STATE& s = state();
    if (s.interp && s.interp != interp) {
        for (const char* name : BINDING_COMMANDS) Tcl_DeleteCommand(s.interp, name);
        // Tcl removes the callback only for the same function and data it was registered with.
        // Left in place, it could later add up with a new one if this interpreter took the binding
        // again.
        Tcl_DontCallWhenDeleted(s.interp, forget_interpreter, nullptr);
        s.interp = nullptr;
    }
    // Skipped when `interp` is already recorded, so repeated loads do not stack up deletion
    // callbacks.
    if (s.interp != interp) Tcl_CallWhenDeleted(interp, forget_interpreter, nullptr);
    s.interp = interp;
    // A C++ host that links the library gets the record but not the ::ntcl commands.
    if (!s.dynamically_loading) return;
    if (!Tcl_FindNamespace(interp, "::ntcl", nullptr, 0)) Tcl_CreateNamespace(interp, "::ntcl", nullptr, nullptr);
    Tcl_CreateCommand(interp, BINDING_COMMANDS[0], project_open_cmd, nullptr, nullptr);
    Tcl_CreateCommand(interp, BINDING_COMMANDS[1], project_close_cmd, nullptr, nullptr);
}

}  // namespace

int ntcl_take_interpreter(Tcl_Interp* interp) {
    if (!interp) return TCL_ERROR;
    // Checked before any change, so a refused interpreter leaves the record and its commands as
    // they were.
    if (refuse_while_held_elsewhere(interp) != TCL_OK) return TCL_ERROR;
    take_interpreter(interp);
    return TCL_OK;
}

extern "C" int Ruventcl_Init(Tcl_Interp* interp) {
    if (!interp) return TCL_ERROR;
    if (refuse_while_held_elsewhere(interp) != TCL_OK) return TCL_ERROR;
    // Has to be set before take_interpreter, which makes the ::ntcl commands only under dynamic
    // loading. It comes after the refusal, so a refused load changes neither this flag nor the
    // message handlers.
    state().dynamically_loading = true;
    install_message_handlers();
    take_interpreter(interp);
    return TCL_OK;
}
