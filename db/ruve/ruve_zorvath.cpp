/*
 * Streams the atom netlist to a viewer at breakpoints and carries out the commands that come back.
 * All links share one process-wide transport: init counts an enabled link in, and the first one
 * opens the pipe and sends the command and type tables; free counts it out, and the last one
 * closes the pipe. Control centres on pause, which sends each atom with its edges, slacks,
 * location and register times, then reads commands until one lets the run go on. Callbacks,
 * counters and the skip flag belong to the single link. An enabled link needs init before its
 * first pause.
 */
#include "db/ruve/ruve_zorvath.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <sstream>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_timing.h"
#include "db/ruve/ruve_zorvath_interface.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/cut/cut.h"
#include "suite/fio/fio.h"
#include "suite/mem/mem.h"
#include "suite/tdb/tdb.h"

namespace {

// Process-wide: the shared transport, the enabled links initialised and not
// yet freed, and whether the tables went out on the current transport.
RUVE_ZORVATH_INTERFACE* m_fsyn_zv_interface = nullptr;
int m_instances = 0;
bool interface_initialized = false;

// The largest int, so any real slack compares lower; it also serves as the answer when no delay
// can be found.
const int NO_SLACK = 0x7FFFFFFF;
// Sent in the mask field of atoms that are not combinational cells.
const uint64_t NO_LUT_MASK = 0xDEADBEEFDEADBEEFull;
// Output usage of a pin's pad that counts as connected without fanout.
const int PIN_PAD_USAGE = 252;

// The type tables, numbered 1, 2, 3 on the wire.
const int WYSIWYG_TABLE = 1;
const int INPUT_PORT_TABLE = 2;
const int OUTPUT_PORT_TABLE = 3;

// The built-in commands.
const int RESUME_COMMAND = 0;
const int DUMP_NODE_COMMAND = 1;
const int RUN_COMMAND = 2;
struct BUILT_IN_COMMAND {
    int id;
    const char* name;
    const char* help;
};
// These ids must stay below the first callback id. A fourth row would mean raising the 3 both in
// the constructor and in send_commands_and_tables, or a callback would share its id.
const BUILT_IN_COMMAND BUILT_IN_COMMANDS[] = {
    {RESUME_COMMAND, "resume", "Let the run go on."},
    {DUMP_NODE_COMMAND, "dump_node", "Dump one atom: dump_node <atom id>."},
    {RUN_COMMAND, "run", "Let the run go on; stop at no further breakpoint."},
};

// The dump's tabs: those before any other character of the line become two
// spaces, the others " | ".
std::string readable_dump_line(const std::string& line) {
    std::string out;
    bool leading = true;
    for (char c : line) {
        if (c == '\t') {
            // For example, two tabs, "name", a tab and "value" become four spaces and then "name |
            // value".
            out += leading ? "  " : " | ";
        } else {
            leading = false;
            out += c;
        }
    }
    return out;
}

// The analyser's timing netlist as the timing layer gives it: one built over
// atoms a restore replaced is rebuilt first (its terms are freed memory).
TDB_NETLIST* current_tdb_netlist(RUVE_API* api) {
    RUVE_TIMING* timing = api ? api->get_fsyn_timing() : nullptr;
    // Without a timing layer the netlist comes straight from the accessories. Callers take null to
    // mean that no timing is available.
    return timing ? timing->get_tdb_netlist() : tdc_get_accessories()->get_tdb_netlist();
}

}  // namespace

// Takes its pointers from the API once, so parts the API replaces later are not picked up. The
// null tests let a missing API reach the error reports below instead of being dereferenced. The
// transport is not touched until init.
RUVE_ZORVATH::RUVE_ZORVATH(RUVE_API* api)
    : m_skip_breakpoints(false),
      // Ids 0 to 2 are the built-in commands, on the first link and on every
      // link that latches onto the shared transport alike.
      m_next_command_id(3),
      m_enabled(api ? api->fsyn_use_zorvath() : false),
      m_fsyn_api(api),
      m_fsyn_timing(api ? api->m_fsyn_timing : nullptr),
      m_net_util(api ? api->m_fsyn_net_util : nullptr),
      m_cdb_interface(api ? api->m_fsyn_cdb_interface : nullptr) {
    if (!m_fsyn_api) RUVE_INTERNAL_ERROR("m_fsyn_api");
    if (!m_net_util) RUVE_INTERNAL_ERROR("m_net_util");
    if (!m_cdb_interface) RUVE_INTERNAL_ERROR("m_cdb_interface");
    if (!m_fsyn_timing) RUVE_INTERNAL_ERROR("m_fsyn_timing");
}

// Null until the first enabled link is initialised, and again after the last one is freed.
RUVE_ZORVATH_INTERFACE* RUVE_ZORVATH::get_interface() { return m_fsyn_zv_interface; }

// Counts this link once however often it is called, because free gives back a single count. A
// disabled link neither counts nor opens anything.
void RUVE_ZORVATH::init() {
    if (!m_enabled || m_counted) return;
    m_counted = true;
    ++m_instances;
    // The transport works for the compile of the engine's environment.
    RUVE_ENV* env = m_fsyn_api ? m_fsyn_api->get_ruve_env() : nullptr;
    // The first link's environment sets the compile state for every link that shares the
    // transport.
    if (!m_fsyn_zv_interface)
        m_fsyn_zv_interface = mem_new_wrapper<RUVE_ZORVATH_INTERFACE>(__FILE__, env ? env->get_compile_state() : nullptr);
    if (!m_fsyn_zv_interface) {
        RUVE_INTERNAL_ERROR("m_fsyn_zv_interface");
        return;
    }
    // With the session going to a file, pause still sends each netlist but does not wait for a
    // command. The flag is per link, so it is set before the return for links that join an open
    // transport.
    if (cfg_is_on("fsyn_redirect_zv_to_file")) m_skip_breakpoints = true;
    // The pipe and the tables belong to the transport, so a joining link must not open or send
    // them again.
    if (interface_initialized) {
        send_message("FSYN flow latching onto old interface.\n");
        return;
    }
    m_fsyn_zv_interface->open_pipe();
    m_fsyn_zv_interface->init();
    send_message("Initializing FSYN Zorvath.");
    send_commands_and_tables();
    interface_initialized = true;
}

// Sends the built-in commands, then three tables that map type and port numbers to names. Each
// table goes out as its size, its entries with their indexes, and an empty entry with index -1
// that closes it.
void RUVE_ZORVATH::send_commands_and_tables() {
    for (const BUILT_IN_COMMAND& command : BUILT_IN_COMMANDS)
        m_fsyn_zv_interface->send_command(command.id, command.name, command.help);
    // Callbacks are to be registered after init: numbering restarts here, and an id given out
    // before would be given out again.
    m_next_command_id = 3;
    char cut[32];
    m_fsyn_zv_interface->send_type_string_array_size(WYSIWYG_TABLE, CDB_MAXIMUM_WYSIWYG_TYPE_ENUM);
    for (int i = 0; i < CDB_MAXIMUM_WYSIWYG_TYPE_ENUM; ++i) {
        str_cut_to_fit(cut, sizeof cut, WYS_INFO::get_string_name(i, 1));
        m_fsyn_zv_interface->send_type_string(WYSIWYG_TABLE, cut, i);
    }
    m_fsyn_zv_interface->send_type_string(WYSIWYG_TABLE, "", -1);
    m_fsyn_zv_interface->send_type_string_array_size(INPUT_PORT_TABLE, DB_MAX_INPUT_PORT_TYPE);
    for (int i = 0; i < DB_MAX_INPUT_PORT_TYPE; ++i) {
        str_cut_to_fit(cut, sizeof cut, WYS_INFO::get_port_type_debug_string(0, static_cast<DB_INPUT_PORT_TYPE>(i)));
        m_fsyn_zv_interface->send_type_string(INPUT_PORT_TABLE, cut, i);
    }
    m_fsyn_zv_interface->send_type_string(INPUT_PORT_TABLE, "", -1);
    m_fsyn_zv_interface->send_type_string_array_size(OUTPUT_PORT_TABLE, DB_MAX_OUTPUT_PORT_TYPE);
    for (int i = 0; i < DB_MAX_OUTPUT_PORT_TYPE; ++i) {
        str_cut_to_fit(cut, sizeof cut, WYS_INFO::get_port_type_debug_string(0, static_cast<DB_OUTPUT_PORT_TYPE>(i)));
        m_fsyn_zv_interface->send_type_string(OUTPUT_PORT_TABLE, cut, i);
    }
    m_fsyn_zv_interface->send_type_string(OUTPUT_PORT_TABLE, "", -1);
}

// Gives back this link's count; a second call does nothing. With three links, the first two calls
// leave 2 and 1 and return, and the third reaches 0 and closes the transport.
void RUVE_ZORVATH::free() {
    if (!m_counted) return;
    m_counted = false;
    if (--m_instances > 0 || !m_fsyn_zv_interface) return;
    // The farewell and the withdrawal of the commands travel through the pipe, so they come before
    // it is closed.
    m_fsyn_zv_interface->send_message("%s", "Closing the FSYN Zorvath interface.");
    m_fsyn_zv_interface->remove_commands();
    m_fsyn_zv_interface->close_pipe();
    mem_delete_wrapper(m_fsyn_zv_interface);
    m_fsyn_zv_interface = nullptr;
    // A later link opens a new transport, which has seen no tables.
    interface_initialized = false;
}

// Shows the netlist at a breakpoint and holds the run until a command releases it. The label is
// recorded even when the link is disabled.
void RUVE_ZORVATH::pause(const char* label) {
    m_pause_labels.push_back(label ? label : "");
    if (!m_enabled) return;
    if (!m_fsyn_zv_interface) {
        RUVE_INTERNAL_ERROR("m_fsyn_zv_interface");
        return;
    }
    const bool skip = m_skip_breakpoints;
    send_message("Breakpoint '%s'...", label ? label : "");
    send_netlist(label);
    // Skipping drops only the wait; the message and the netlist have already gone out.
    if (skip) return;
    for (;;) {
        // The unlock lasts only while a command is awaited. The lock is taken again before the
        // command is looked at, so every way out of the loop leaves it locked.
        m_fsyn_zv_interface->send_unlock();
        // An id the transport leaves untouched is a failed read.
        int id = -1;
        char text[RUVE_ZV_COMMAND_TEXT_SIZE] = "";
        m_fsyn_zv_interface->get_command(id, text);
        // Cuts the text at the first character of code 4, so neither the number scan nor a
        // callback sees it or what follows.
        if (char* end = std::strchr(text, 4)) *end = '\0';
        m_fsyn_zv_interface->send_lock();
        if (id == RESUME_COMMAND) return;
        if (id == DUMP_NODE_COMMAND) {
            int atom_id = 0;
            if (std::sscanf(text, "%d", &atom_id) == 1)
                dump_node(atom_id, label);
            else
                send_message("A node ID is required.");
            continue;
        }
        if (id == RUN_COMMAND) {
            // The flag outlives this call, so later pauses of this link send their netlist and
            // return at once.
            m_skip_breakpoints = true;
            return;
        }
        // A failed read ends the pause; trying again on a broken pipe could keep the run in this
        // loop forever.
        if (id == -1) {
            RUVE_DEBUG.msg(1, "RUVE_ZORVATH: Warning - An error occured while trying to read the pipe.");
            return;
        }
        // Other ids belong to registered callbacks. After a callback returns, the loop waits for
        // the next command, so handling one does not end the pause.
        auto handler = m_callbacks.find(id);
        if (handler != m_callbacks.end() && handler->second) {
            handler->second->callback(id, text);
        } else {
            RUVE_DEBUG.msg(1, "ZORVATH: Error - Unrecognized command sent from Zorvath.");
            send_message("Received unrecognized command.");
        }
    }
}

void RUVE_ZORVATH::send_netlist(const char* label) {
    if (!m_enabled || !m_fsyn_zv_interface) return;
    m_fsyn_zv_interface->begin_netlist(label ? label : "");
    CDB_ATOM_NETLIST* netlist = m_fsyn_api ? m_fsyn_api->get_atom_netlist() : nullptr;
    if (!netlist) {
        RUVE_INTERNAL_ERROR("netlist");
    } else {
        for (CDB_ATOM_NODE* node : *netlist)
            if (node) send_atom(node);
    }
    // Placed outside the test so that a netlist once begun is also ended when there were no atoms
    // to send.
    m_fsyn_zv_interface->end_netlist();
}

// Sends one edge per driven input and then the atom itself, because the edge pass gathers the
// worst input slack that the atom's record carries. An edge can therefore name a source atom that
// has not been sent yet.
void RUVE_ZORVATH::send_atom(CDB_ATOM_NODE* node) {
    RUVE_ZV_NODE_INFO info;
    // Zeroing gives defined values to fields that may be skipped below, such as the don't-touch
    // flags when there is no API.
    std::memset(&info, 0, sizeof info);
    // An atom with no driven input is sent with these starting values, NO_SLACK and a ratio of
    // 2.0. Slack and ratio are minimised separately and may come from different inputs.
    int worst_slack = NO_SLACK;
    double worst_ratio = 2.0;
    unsigned short index = 0;
    // Edge delays are found by walking back from an output, so one output is chosen for all
    // inputs. If none is connected, each edge carries NO_SLACK as its delay.
    const DB_OUTPUT_PORT_TYPE connected_port = get_first_connected_oterm_type(node, index);
    for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
        CDB_ATOM_OTERM* source = iterm ? iterm->get_source() : nullptr;
        CDB_ATOM_NODE* source_node = source ? source->get_my_node() : nullptr;
        if (!source_node) continue;
        RUVE_ZV_EDGE_INFO edge;
        std::memset(&edge, 0, sizeof edge);
        edge.source_id = source_node->get_id();
        edge.destination_id = node->get_id();
        edge.destination_port = iterm->get_port_type();
        edge.slack = m_fsyn_timing ? m_fsyn_timing->get_slack_of_connection(iterm) : NO_SLACK;
        edge.slack_ratio = m_fsyn_timing ? m_fsyn_timing->get_slack_ratio_of_connection(iterm) : 1.0;
        edge.delay = connected_port != DB_MAX_OUTPUT_PORT_TYPE ? get_edge_delay(iterm, connected_port, index) : NO_SLACK;
        edge.inverted = iterm->is_inverted();
        edge.input_registered = is_iport_registered(node, iterm->get_port_type());
        edge.output_registered = is_oport_registered(source_node, source->get_any_usage_as());
        m_fsyn_zv_interface->send_edge(edge);
        if (edge.slack < worst_slack) worst_slack = edge.slack;
        if (edge.slack_ratio < worst_ratio) worst_ratio = edge.slack_ratio;
    }
    info.id = node->get_id();
    info.wysiwyg_type = node->get_wysiwyg_type();
    info.node_type = get_node_type(node);
    str_cut_to_fit(info.name, sizeof info.name, m_fsyn_api ? m_fsyn_api->get_atom_name(node) : std::string());
    info.modified = get_modified_count(info.id);
    info.considered = get_considered_count(info.id);
    fill_location(node, info);
    info.worst_input_slack = worst_slack;
    info.worst_input_slack_ratio = worst_ratio;
    int out_slack = NO_SLACK;
    double out_ratio = 1.0;
    get_worst_output_slacks(node, out_slack, out_ratio);
    info.worst_output_slack = out_slack;
    info.worst_output_slack_ratio = out_ratio;
    info.lut_mask = info.node_type == 0 && m_net_util ? m_net_util->get_lutmask(node) : NO_LUT_MASK;
    // Each output is looked up only on the kind of atom that has it; a null leaves both of its
    // don't-touch flags false.
    CDB_ATOM_OTERM* comb = node->is_lcell_comb() ? node->get_output_term_by_type(DB_COMB_OUT, 0) : nullptr;
    CDB_ATOM_OTERM* reg = node->is_lcell_ff() || node->is_ff() ? node->get_output_term_by_type(DB_REG_OUT, 0) : nullptr;
    if (m_fsyn_api) {
        info.comb_dont_touch_5 = comb && m_fsyn_api->is_oterm_dont_touch(comb, 5);
        info.reg_dont_touch_5 = reg && m_fsyn_api->is_oterm_dont_touch(reg, 5);
        info.comb_dont_touch_7 = comb && m_fsyn_api->is_oterm_dont_touch(comb, 7);
        info.reg_dont_touch_7 = reg && m_fsyn_api->is_oterm_dont_touch(reg, 7);
    }
    fill_register_times(node, info);
    m_fsyn_zv_interface->send_node(info);
}

// Reads the location from the chip map while a flow runs and from the API's placement otherwise.
// An atom without a location keeps -1 in all three fields.
void RUVE_ZORVATH::fill_location(CDB_ATOM_NODE* node, RUVE_ZV_NODE_INFO& info) {
    info.x = info.y = info.sub_location = -1;
    if (!m_fsyn_api) return;
    RUVE_EXPERT* expert = m_fsyn_api->get_fsyn_expert();
    bool engine_flow = false;
    for (int flow = SYN_EARLY_FSYN_FLOW; flow <= LATE_FSYN_FLOW; ++flow)
        if (expert && expert->is_fsyn_running(static_cast<e_fsyn_flow>(flow))) engine_flow = true;
    if (engine_flow) {
        // While a flow runs, the engine's own chip map holds the locations.
        RUVE_CHIP_MAP* chip_map = m_fsyn_api->get_fsyn_chip_map();
        RUVE_LOC location;
        if (chip_map && chip_map->get_node_location(node->get_id(), &location)) {
            info.x = location.x_loc;
            info.y = location.y_loc;
            info.sub_location = location.sub_loc;
        }
        // An atom the chip map does not know stays at -1. Going on to the API's placement would
        // mix two sources of locations in one netlist.
        return;
    }
    if (node->get_location_index() < 0) return;  // not placed
    RUVE_LOCATION location;
    m_fsyn_api->get_node_location(node, &location);
    info.x = location.x;
    info.y = location.y;
    info.sub_location = location.sub_location;
}

// Looks through the outputs for register timing nodes and stops at the first one with a usable
// tsu, keeping the largest tco met on the way. Outputs giving tsu -1 with tco 300, then tsu 120
// with tco 250, yield 120 and 300. Without timing both stay -1.
void RUVE_ZORVATH::fill_register_times(CDB_ATOM_NODE* node, RUVE_ZV_NODE_INFO& info) {
    info.tsu = info.tco = -1;
    TDB_NETLIST* tdb = current_tdb_netlist(m_fsyn_api);
    if (!tdb) return;
    TDB_UTILITY utility;
    for (CDB_ATOM_OTERM* oterm : node->get_output_terms()) {
        TDB_NODE* timing_node = oterm ? tdb->get_tdb_node_from_oterm(oterm) : nullptr;
        if (!timing_node || !(timing_node->get_flags() & TDB_NODE_FLAG_REG)) continue;
        const int tsu = utility.get_tsu_delay(timing_node);
        info.tsu = tsu >= 0 ? tsu : -1;
        const int tco = utility.get_tco_delay(timing_node);
        if (tco > info.tco) info.tco = tco;
        if (info.tsu != -1) return;  // later terms change nothing
    }
}

void RUVE_ZORVATH::dump_node(int id, const char* label) {
    if (!m_enabled || !m_fsyn_zv_interface) return;
    CDB_ATOM_NODE* atom = m_fsyn_api ? m_fsyn_api->get_atom_from_int_id(id) : nullptr;
    if (!atom) {
        send_message("An error occured while trying to find the atom with id %d.", id);
        return;
    }
    // The dump is written into memory, never into a file of the working
    // folder, and sent line by line in readable form.
    char* buffer = nullptr;
    size_t size = 0;
    FILE* file = ::open_memstream(&buffer, &size);
    if (!file) {
        send_message("An error occured while trying to open a node dump buffer.");
        return;
    }
    CUT_ATOM_DUMPER::dump_atom(atom, file);
    // The buffer and its size are final only once the stream is closed. The memory then belongs to
    // this function, which copies it and releases it with free.
    std::fclose(file);
    std::istringstream in(std::string(buffer ? buffer : "", size));
    std::free(buffer);
    std::string text, line;
    while (std::getline(in, line)) text += readable_dump_line(line) + "\n";
    // The dump goes out as one text, which keeps it clear of the length limit in send_message.
    m_fsyn_zv_interface->send_node_dump(text.c_str());
    send_message("NOTE - The above information describes node %d in the netlist:", id);
    send_message("         %s", label ? label : "");
    send_message("       It is not accurate for other netlists.\n");
}

// Gives the command the next id, announces it if a transport is open, and keeps the handler for
// pause to call. The handler must stay alive until it is unregistered. A disabled link returns -1
// and keeps nothing.
int RUVE_ZORVATH::register_callback(std::string name, std::string help, RUVE_ZORVATH_FUNCTIONOID* handler) {
    if (!m_enabled) return -1;
    const int id = m_next_command_id++;
    if (m_fsyn_zv_interface) m_fsyn_zv_interface->send_command(id, name.c_str(), help.c_str());
    m_callbacks.insert({id, handler});
    return id;
}

// Built-in commands are not in the map, so their ids end in the "not found" message and cannot be
// removed here.
void RUVE_ZORVATH::unregister_callback(int id) {
    if (!m_enabled) return;
    auto it = m_callbacks.find(id);
    if (it == m_callbacks.end()) {
        send_message("Could not unregister command.  Command not found.");
        return;
    }
    m_callbacks.erase(it);
    if (m_fsyn_zv_interface) m_fsyn_zv_interface->remove_command(id);
}

// The first call for an atom creates its entry at zero before adding one. A disabled link counts
// nothing, so the getters then answer 0.
void RUVE_ZORVATH::consider_atom(int atom_id) {
    if (m_enabled) ++m_considered_count[atom_id];
}

void RUVE_ZORVATH::modify_atom(int atom_id) {
    if (m_enabled) ++m_modified_count[atom_id];
}

// Formats into a fixed buffer, so at most 255 characters go out and the rest is cut. Without an
// enabled link and a transport the message is dropped.
void RUVE_ZORVATH::send_message(const char* format, ...) {
    if (!m_enabled || !m_fsyn_zv_interface) return;
    char text[257];
    va_list args;
    va_start(args, format);
    if (std::vsnprintf(text, 256, format ? format : "", args) < 0) text[256] = '\0';
    va_end(args);
    text[256] = '\0';
    // The finished text is passed as an argument, so a '%' that came from a label is not taken for
    // a format directive.
    m_fsyn_zv_interface->send_message("%s", text);
}

int RUVE_ZORVATH::get_considered_count(int atom_id) const {
    // find leaves the map alone, where operator[] would add an entry for every atom that is sent.
    auto it = m_considered_count.find(atom_id);
    return it == m_considered_count.end() ? 0 : it->second;
}

int RUVE_ZORVATH::get_modified_count(int atom_id) const {
    auto it = m_modified_count.find(atom_id);
    return it == m_modified_count.end() ? 0 : it->second;
}

// Shortens a string from the front, since the end of a long name tells more. With size 8,
// "top|alu|sum" becomes "...|sum": three dots, the last four characters and the terminator.
void RUVE_ZORVATH::str_cut_to_fit(char* dst, int size, std::string s) {
    if (!dst || size <= 0) return;
    if (static_cast<int>(s.size()) + 1 <= size) {
        std::memcpy(dst, s.c_str(), s.size() + 1);
        return;
    }
    // Four places go to the dots and the terminator. For size 3 nothing of the string is kept and
    // the dots shrink to two, so the result still fits. The string has at least size characters
    // here, so the subtraction below cannot wrap.
    const int keep = size - 4 > 0 ? size - 4 : 0;
    const std::string cut = std::string("...").substr(0, static_cast<size_t>(size - 1)) + s.substr(s.size() - keep);
    std::memcpy(dst, cut.c_str(), cut.size() + 1);
}

// These numbers go out with each atom, and send_atom reads a LUT mask only for 0. Null and
// unlisted kinds share 8; 7 is not produced.
int RUVE_ZORVATH::get_node_type(CDB_ATOM_NODE* node) {
    if (!node) return 8;
    if (node->is_lcell_comb()) return 0;
    if (node->is_lcell_ff() || node->is_ff()) return 1;
    if (node->is_pin()) return 2;
    if (node->is_clkbuf()) return 3;
    if (node->is_mac_mult()) return 4;
    if (node->is_mac_out()) return 5;
    if (node->is_ram()) return 6;
    return 8;
}

DB_OUTPUT_PORT_TYPE RUVE_ZORVATH::get_first_connected_oterm_type(CDB_ATOM_NODE* node, unsigned short& index) {
    if (!node) return DB_MAX_OUTPUT_PORT_TYPE;
    for (CDB_ATOM_OTERM* oterm : node->get_output_terms()) {
        if (!oterm) continue;
        const DB_OUTPUT_PORT_TYPE usage = oterm->get_any_usage_as();
        // A pin may drive a pad rather than an atom, so it can count without fanout: when this
        // output has the pad usage, or when the pin has no registered output at all.
        const bool pin_output = node->is_pin() && (usage == PIN_PAD_USAGE || !node->has_registered_oterm());
        if (oterm->has_fanout() || pin_output) {
            // Written only on success, so the caller has to give index a starting value.
            index = oterm->get_index();
            return usage;
        }
    }
    return DB_MAX_OUTPUT_PORT_TYPE;
}

// Walks the timing netlist backwards from the chosen output of the destination atom to the edge
// that leaves the source output, and returns that edge's delay. NO_SLACK means that a part is
// missing or no such path exists.
int RUVE_ZORVATH::get_edge_delay(CDB_ATOM_ITERM* iterm, DB_OUTPUT_PORT_TYPE port, unsigned short index) {
    if (!iterm) {
        RUVE_INTERNAL_ERROR("iterm");
        return NO_SLACK;
    }
    TDB_NETLIST* tdb = current_tdb_netlist(m_fsyn_api);
    if (!tdb) return NO_SLACK;
    CDB_ATOM_NODE* dst_node = iterm->get_my_node();
    CDB_ATOM_OTERM* src_oterm = iterm->get_source();
    CDB_ATOM_OTERM* dst_oterm = dst_node ? dst_node->get_output_term_by_type(port, index) : nullptr;
    if (!dst_node) RUVE_INTERNAL_ERROR("dst_node");
    if (!src_oterm) RUVE_INTERNAL_ERROR("src_oterm");
    if (dst_node && !dst_oterm) RUVE_INTERNAL_ERROR("dst_oterm");
    if (!dst_node || !src_oterm || !dst_oterm) return NO_SLACK;
    const TDB_NODE* source = tdb->get_tdb_node_from_oterm(src_oterm);
    const TDB_NODE* current = tdb->get_tdb_node_from_oterm(dst_oterm);
    if (!source || !current) return NO_SLACK;
    // Back from the destination output: stop at the edge out of the source
    // output, else follow the edge from the node that stands for this input.
    while (current) {
        const TDB_NODE* next = nullptr;
        // With source, input node and destination output in a row, the first round finds the input
        // node and the second meets the edge from the source. If no fanin fits, next stays null
        // and the walk ends with NO_SLACK.
        for (TDB_EDGE_COMPOUND_ITER it(current, TDB_ALL_FANIN_LISTS); it; ++it) {
            TDB_EDGE* edge = *it;
            TDB_NODE* from = edge->get_from_node();
            if (from == source) {
                const TDB_DELAY* delay = edge->get_delay_record();
                if (!delay) {
                    RUVE_INTERNAL_ERROR("delay");
                    return NO_SLACK;
                }
                return delay->get_delay(TDB_DELAY_IC, TDB_MAX, TDB_WORST);
            }
            // Following only the node of this input keeps the walk off paths through the atom's
            // other inputs.
            if (from && from->get_info()->get_iterm() == iterm) next = from;
        }
        // An edge from a node to itself would hold the walk in place forever.
        if (next == current) break;
        current = next;
    }
    return NO_SLACK;
}

// Takes the minimum over every fanout of every output. Slack and ratio are tracked apart, so they
// may belong to different connections.
void RUVE_ZORVATH::get_worst_output_slacks(CDB_ATOM_NODE* node, int& slack, double& ratio) {
    slack = NO_SLACK;
    ratio = 1.0;
    if (!node || !m_fsyn_timing) return;
    bool any = false;
    for (CDB_ATOM_OTERM* oterm : node->get_output_terms()) {
        if (!oterm) continue;
        for (CDB_ATOM_ITERM* fanout = oterm->get_first_fanout(); fanout; fanout = fanout->get_next_fanout()) {
            const int s = m_fsyn_timing->get_slack_of_connection(fanout);
            const double r = m_fsyn_timing->get_slack_ratio_of_connection(fanout);
            if (s < slack) slack = s;
            // The first ratio is taken whatever its value: a lone fanout at 1.3 must replace the
            // starting 1.0, which is only the answer for an atom without fanout.
            if (!any || r < ratio) ratio = r;
            any = true;
        }
    }
}

// Only mac_mult atoms are asked port by port. Every input of a RAM counts as registered, and other
// atoms, flip-flops included, answer false.
bool RUVE_ZORVATH::is_iport_registered(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    if (!node) return false;
    if (node->is_mac_mult()) return CUT_MAC_UTIL::is_input_port_registered(node, port);
    return node->is_ram();
}

bool RUVE_ZORVATH::is_oport_registered(CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port) {
    if (!node) return false;
    if (node->is_mac_mult() || node->is_mac_out()) return CUT_MAC_UTIL::is_output_port_registered(node, port);
    if (node->is_ram()) {
        // For a RAM, usage 40 asks the mode of port A and 41 that of port B; its other outputs
        // answer false.
        if (port == 40) return CUT_RAM_UTIL::ram_mode_is(node, CDB_RAM_PORT_A, CDB_RAM_FLAG_REGISTERED_OUTPUT);
        if (port == 41) return CUT_RAM_UTIL::ram_mode_is(node, CDB_RAM_PORT_B, CDB_RAM_FLAG_REGISTERED_OUTPUT);
    }
    return false;
}
