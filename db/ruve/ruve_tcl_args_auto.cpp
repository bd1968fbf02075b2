/*
 * Translates option names typed for the two debug commands into argument ids and back, and holds
 * the tables that describe those commands to the Tcl layer. A name is first tried as a whole name
 * the command accepts, then as one of that command's stored prefixes. The translators and the
 * command manager are function-local statics, built on first use. The command definitions tie the
 * option tables to these lookups, and the manager creates and owns the command objects made from
 * them.
 */
#include "db/ruve/ruve_tcl_args_auto.h"

#include <cstring>
#include <memory>
#include <vector>

#include "suite/msg/msg.h"

const char* const RUVE_AUTO_LONG_PKG_RUVE_DEBUG = "::veltrane::ruve_debug";
const char* const RUVE_AUTO_SHORT_PKG_RUVE_DEBUG = "ruve_debug";
const char* const RUVE_AUTO_PKG_RUVE_DEBUG_VERSION = "1.0";
const char* const RUVE_AUTO_ARG_FILENAME = "filename";
const char* const RUVE_AUTO_ARG_NAME = "name";
const char* const RUVE_AUTO_ARG_PLACEMENT = "placement";
const char* const RUVE_AUTO_ARG_POST_MAP = "post_map";
const char* const RUVE_AUTO_ARG_TIMING = "timing";
const char* const RUVE_AUTO_RUVE_DEBUG_ERROR_NO_ACTIVE_REVISION =
    "ERROR: Can't find active revision. Make sure there is an open, active revision name.";
const char* const RUVE_AUTO_RUVE_DEBUG_ERROR_NO_PLACEMENT =
    "ERROR: Placement information is not available for the selected database.";
const char* const RUVE_AUTO_RUVE_DEBUG_ERROR_TIMING_ANALYSIS_FAILED = "ERROR: Timing analysis failed.";

// The order must follow the argument ids: "filename" sits at 4 and "timing" at 8. The name
// constants it copies are defined earlier in this file, so they are set before the table reads
// them.
const char* const RUVE_AUTO_TRANSLATOR::m_argument_enum_string_table[9] = {
    "", "h", "help", "long_help", RUVE_AUTO_ARG_FILENAME, RUVE_AUTO_ARG_NAME, RUVE_AUTO_ARG_PLACEMENT,
    RUVE_AUTO_ARG_POST_MAP, RUVE_AUTO_ARG_TIMING};

namespace {

// An option name and the length of its shortest unique prefix among the
// names its command accepts.
struct PREFIX_RULE {
    const char* name;
    int id;
    // In characters. Prefixes from this length up to one less than the full name are stored.
    size_t shortest;
};

// The prefixes live as long as the process: the maps keep their pointers.
void add_prefixes(RUVE_AUTO_NAME_MAP* map, const PREFIX_RULE* rules, size_t count) {
    static auto* texts = new std::vector<std::unique_ptr<char[]>>();  // lives for the process
    for (size_t r = 0; r < count; ++r) {
        const size_t length = std::strlen(rules[r].name);
        // The full name is left out, since the whole-name lookup finds it first. "help" with a
        // shortest length of 2 adds "he" and "hel".
        for (size_t n = rules[r].shortest; n < length; ++n) {
            std::unique_ptr<char[]> text(new char[n + 1]);
            std::memcpy(text.get(), rules[r].name, n);
            text[n] = '\0';
            (*map)[text.get()] = rules[r].id;
            // Moving the pointer hands over the buffer without relocating its characters, so the
            // key just stored in the map stays valid, even when the vector grows.
            texts->push_back(std::move(text));
        }
    }
}

bool is_empty(const char* name) { return !name || !*name; }

// The whole-name id when it is in `accepted` (ended by 0), else 0.
int accepted_whole_name(const char* name, const int* accepted) {
    // An unknown, null or empty name gives 0 here. That can't match, because the loop stops at the
    // closing 0.
    const int id = RUVE_AUTO_TRANSLATOR::get_instance()->lookup(name);
    for (const int* a = accepted; *a; ++a)
        if (*a == id) return id;
    return 0;
}

}  // namespace

RUVE_AUTO_TRANSLATOR::RUVE_AUTO_TRANSLATOR() {
    // Starts at id 1 because entry 0 is the empty string, which is no argument name. The keys
    // point into the static table, so nothing is copied.
    for (int id = RUVE_AUTO_ARG_ENUM_H; id <= RUVE_AUTO_ARG_ENUM_TIMING; ++id) m_map[m_argument_enum_string_table[id]] = id;
}

RUVE_AUTO_TRANSLATOR* RUVE_AUTO_TRANSLATOR::get_instance() {
    static RUVE_AUTO_TRANSLATOR instance;
    return &instance;
}

int RUVE_AUTO_TRANSLATOR::lookup(const char* name) const {
    // Answers 0 for an empty name, while the prefix translators answer RUVE_AUTO_ARG_ENUM_EMPTY.
    if (is_empty(name)) return 0;
    const int* id = m_map.lookup(name);
    return id ? *id : 0;
}

RUVE_AUTO_DUMP_ATOM_NETLIST_TRANSLATOR::RUVE_AUTO_DUMP_ATOM_NETLIST_TRANSLATOR() {
    // The shortest lengths depend on which names this command accepts, so adding an option means
    // checking them all again. "help" needs two letters because "h" is an option of its own; the
    // others start with different letters, so "f" already gives 4.
    static const PREFIX_RULE rules[] = {
        {"help", RUVE_AUTO_ARG_ENUM_HELP, 2},
        {"long_help", RUVE_AUTO_ARG_ENUM_LONG_HELP, 1},
        {"filename", RUVE_AUTO_ARG_ENUM_FILENAME, 1},
        {"post_map", RUVE_AUTO_ARG_ENUM_POST_MAP, 1},
    };
    add_prefixes(&m_map, rules, sizeof rules / sizeof rules[0]);
}

RUVE_AUTO_DUMP_ATOM_NETLIST_TRANSLATOR* RUVE_AUTO_DUMP_ATOM_NETLIST_TRANSLATOR::get_instance() {
    static RUVE_AUTO_DUMP_ATOM_NETLIST_TRANSLATOR instance;
    return &instance;
}

int RUVE_AUTO_DUMP_ATOM_NETLIST_TRANSLATOR::lookup(const char* prefix) const {
    if (is_empty(prefix)) return RUVE_AUTO_ARG_ENUM_EMPTY;
    const int* id = m_map.lookup(prefix);
    return id ? *id : 0;
}

RUVE_AUTO_DUMP_ZORVATH_TRANSLATOR::RUVE_AUTO_DUMP_ZORVATH_TRANSLATOR() {
    // "placement" and "post_map" share their first letter, so both need two: "pl" gives 6, "po"
    // gives 7, and "p" alone gives 0.
    static const PREFIX_RULE rules[] = {
        {"help", RUVE_AUTO_ARG_ENUM_HELP, 2},
        {"long_help", RUVE_AUTO_ARG_ENUM_LONG_HELP, 1},
        {"name", RUVE_AUTO_ARG_ENUM_NAME, 1},
        {"placement", RUVE_AUTO_ARG_ENUM_PLACEMENT, 2},
        {"post_map", RUVE_AUTO_ARG_ENUM_POST_MAP, 2},
        {"timing", RUVE_AUTO_ARG_ENUM_TIMING, 1},
    };
    add_prefixes(&m_map, rules, sizeof rules / sizeof rules[0]);
}

RUVE_AUTO_DUMP_ZORVATH_TRANSLATOR* RUVE_AUTO_DUMP_ZORVATH_TRANSLATOR::get_instance() {
    static RUVE_AUTO_DUMP_ZORVATH_TRANSLATOR instance;
    return &instance;
}

int RUVE_AUTO_DUMP_ZORVATH_TRANSLATOR::lookup(const char* prefix) const {
    if (is_empty(prefix)) return RUVE_AUTO_ARG_ENUM_EMPTY;
    const int* id = m_map.lookup(prefix);
    return id ? *id : 0;
}

const char* ruve_auto_get_string_by_argument_enum(int id) {
    // Id 9, the answer for an empty name, lies past the table's last entry, so it must be refused
    // before indexing.
    if (id < RUVE_AUTO_ARG_ENUM_H || id > RUVE_AUTO_ARG_ENUM_TIMING) {
        MSG_INTERNAL_ERROR::report("The calling function has passed an illegal RUVE_AUTO_ARGUMENT_ENUM", "RUVE_TCL",
                                   __FILE__, __LINE__);
        return "";
    }
    return RUVE_AUTO_TRANSLATOR::m_argument_enum_string_table[id];
}

int ruve_auto_get_argument_enum_by_string(const char* name) {
    if (is_empty(name)) return RUVE_AUTO_ARG_ENUM_EMPTY;
    return RUVE_AUTO_TRANSLATOR::get_instance()->lookup(name);
}

bool ruve_auto_exists_argument_enum_by_string(const char* name) {
    // Asks the translator directly, so a null or empty name counts as absent. The id 9 from
    // ruve_auto_get_argument_enum_by_string would pass the test against 0.
    return RUVE_AUTO_TRANSLATOR::get_instance()->lookup(name) != 0;
}

int ruve_auto_get_dump_atom_netlist_argument_enum_by_string(const char* name) {
    static const int accepted[] = {RUVE_AUTO_ARG_ENUM_H, RUVE_AUTO_ARG_ENUM_HELP, RUVE_AUTO_ARG_ENUM_LONG_HELP,
                                   RUVE_AUTO_ARG_ENUM_FILENAME, RUVE_AUTO_ARG_ENUM_POST_MAP, 0};
    // "filename" is settled here as 4. "file" fails here and is found as a prefix, also 4.
    // "timing" is a known name but not in the list, and ends as 0.
    if (const int id = accepted_whole_name(name, accepted)) return id;
    return RUVE_AUTO_DUMP_ATOM_NETLIST_TRANSLATOR::get_instance()->lookup(name);
}

int ruve_auto_get_dump_zorvath_argument_enum_by_string(const char* name) {
    // The closing 0 ends the search in accepted_whole_name and must stay last.
    static const int accepted[] = {RUVE_AUTO_ARG_ENUM_H,         RUVE_AUTO_ARG_ENUM_HELP,      RUVE_AUTO_ARG_ENUM_LONG_HELP,
                                   RUVE_AUTO_ARG_ENUM_NAME,      RUVE_AUTO_ARG_ENUM_PLACEMENT, RUVE_AUTO_ARG_ENUM_POST_MAP,
                                   RUVE_AUTO_ARG_ENUM_TIMING,    0};
    if (const int id = accepted_whole_name(name, accepted)) return id;
    return RUVE_AUTO_DUMP_ZORVATH_TRANSLATOR::get_instance()->lookup(name);
}

// The all-zero row closes the table, as the command definition passes no count. The help options
// have no row here, though the name lookup accepts them.
const NTCL_OPTION_DEFINITION RUVE_AUTO_DUMP_ATOM_NETLIST_OPTIONS[] = {
    {RUVE_AUTO_ARG_ENUM_FILENAME, 1, 0, 1, nullptr},
    {RUVE_AUTO_ARG_ENUM_POST_MAP, 0, 0, 1, nullptr},
    {0, 0, 0, 0, nullptr},
};

const NTCL_OPTION_DEFINITION RUVE_AUTO_DUMP_ZORVATH_OPTIONS[] = {
    {RUVE_AUTO_ARG_ENUM_NAME, 1, 0, 1, nullptr},
    {RUVE_AUTO_ARG_ENUM_PLACEMENT, 0, 0, 1, nullptr},
    {RUVE_AUTO_ARG_ENUM_POST_MAP, 0, 0, 1, nullptr},
    {RUVE_AUTO_ARG_ENUM_TIMING, 0, 0, 1, nullptr},
    {0, 0, 0, 0, nullptr},
};

// Pairs the id-to-name function shared by both commands with this command's own name lookup. Both
// must use the same ids as the option table.
const NTCL_CMD_DEFINITION RUVE_AUTO_DUMP_ATOM_NETLIST_CMD_DEFINITION = {
    "ruve_debug", "dump_atom_netlist", ruve_auto_get_string_by_argument_enum,
    ruve_auto_get_dump_atom_netlist_argument_enum_by_string, nullptr, nullptr, RUVE_AUTO_DUMP_ATOM_NETLIST_OPTIONS,
    nullptr, nullptr};

const NTCL_CMD_DEFINITION RUVE_AUTO_DUMP_ZORVATH_CMD_DEFINITION = {
    "ruve_debug", "dump_zorvath", ruve_auto_get_string_by_argument_enum,
    ruve_auto_get_dump_zorvath_argument_enum_by_string, nullptr, nullptr, RUVE_AUTO_DUMP_ZORVATH_OPTIONS,
    nullptr, nullptr};

RUVE_AUTO_MANAGER* RUVE_AUTO_MANAGER::get_instance() {
    static RUVE_AUTO_MANAGER instance;
    return &instance;
}

RUVE_AUTO_MANAGER::~RUVE_AUTO_MANAGER() {
    // Pointers handed out by register_command are invalid from here on. A slot that was never
    // filled holds null, which delete ignores.
    for (NTCL_CMD*& command : m_commands) {
        delete command;
        command = nullptr;
    }
}

NTCL_CMD* RUVE_AUTO_MANAGER::register_command(int slot, const NTCL_CMD_DEFINITION* definition) {
    if (slot < 0 || slot > 1) {
        MSG_INTERNAL_ERROR::report("slot == 0 || slot == 1", "RUVE_TCL", __FILE__, __LINE__);
        return nullptr;
    }
    // The definition matters on the first call for a slot; a later call with a different one still
    // gets the existing object. The manager keeps ownership, so callers must not delete the
    // result.
    if (!m_commands[slot]) m_commands[slot] = new NTCL_CMD(definition);
    return m_commands[slot];
}
