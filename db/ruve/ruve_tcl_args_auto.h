// Argument ids, names, option tables and command definitions of the Tcl
// package ::veltrane::ruve_debug (commands dump_atom_netlist and dump_zorvath),
// and the process-wide translators from option names and their unique
// prefixes to ids.
#pragma once

#include "suite/ntcl/ntcl.h"
#include "suite/vtl/vtl_hash.h"

enum RUVE_AUTO_ARGUMENT_ENUM : int {
    RUVE_AUTO_ARG_ENUM_NONE = 0,  // not an argument (lookup failed)
    RUVE_AUTO_ARG_ENUM_H = 1,
    RUVE_AUTO_ARG_ENUM_HELP = 2,
    RUVE_AUTO_ARG_ENUM_LONG_HELP = 3,
    RUVE_AUTO_ARG_ENUM_FILENAME = 4,
    RUVE_AUTO_ARG_ENUM_NAME = 5,
    RUVE_AUTO_ARG_ENUM_PLACEMENT = 6,
    RUVE_AUTO_ARG_ENUM_POST_MAP = 7,
    RUVE_AUTO_ARG_ENUM_TIMING = 8,
    RUVE_AUTO_ARG_ENUM_EMPTY = 9,  // a null or empty name
};

extern const char* const RUVE_AUTO_LONG_PKG_RUVE_DEBUG;   // "::veltrane::ruve_debug"
extern const char* const RUVE_AUTO_SHORT_PKG_RUVE_DEBUG;  // "ruve_debug"
extern const char* const RUVE_AUTO_PKG_RUVE_DEBUG_VERSION;  // "1.0"
extern const char* const RUVE_AUTO_ARG_FILENAME;
extern const char* const RUVE_AUTO_ARG_NAME;
extern const char* const RUVE_AUTO_ARG_PLACEMENT;
extern const char* const RUVE_AUTO_ARG_POST_MAP;
extern const char* const RUVE_AUTO_ARG_TIMING;
extern const char* const RUVE_AUTO_RUVE_DEBUG_ERROR_NO_ACTIVE_REVISION;
extern const char* const RUVE_AUTO_RUVE_DEBUG_ERROR_NO_PLACEMENT;
extern const char* const RUVE_AUTO_RUVE_DEBUG_ERROR_TIMING_ANALYSIS_FAILED;

using RUVE_AUTO_NAME_MAP = VTL_HASH<char const*, int, VTL_CSTR_OPS>;

// The eight option names (ids 1 to 8) and the name table indexed by id.
class RUVE_AUTO_TRANSLATOR {
public:
    static RUVE_AUTO_TRANSLATOR* get_instance();
    static const char* const m_argument_enum_string_table[9];
    // The id of a whole name; 0 when it is none of the eight.
    int lookup(const char* name) const;

private:
    RUVE_AUTO_TRANSLATOR();
    RUVE_AUTO_NAME_MAP m_map;
};

// The unique prefixes of the options of dump_atom_netlist.
class RUVE_AUTO_DUMP_ATOM_NETLIST_TRANSLATOR {
public:
    static RUVE_AUTO_DUMP_ATOM_NETLIST_TRANSLATOR* get_instance();
    // 0 when the text is no unique prefix.
    int lookup(const char* prefix) const;

private:
    RUVE_AUTO_DUMP_ATOM_NETLIST_TRANSLATOR();
    RUVE_AUTO_NAME_MAP m_map;
};

// The unique prefixes of the options of dump_zorvath.
class RUVE_AUTO_DUMP_ZORVATH_TRANSLATOR {
public:
    static RUVE_AUTO_DUMP_ZORVATH_TRANSLATOR* get_instance();
    int lookup(const char* prefix) const;

private:
    RUVE_AUTO_DUMP_ZORVATH_TRANSLATOR();
    RUVE_AUTO_NAME_MAP m_map;
};

// The name of ids 1 to 8; any other id reports an internal error and answers
// "" (id 0's name is "" too).
const char* ruve_auto_get_string_by_argument_enum(int id);
// 9 for a null or empty name, 0 for a name outside the eight, else its id.
int ruve_auto_get_argument_enum_by_string(const char* name);
bool ruve_auto_exists_argument_enum_by_string(const char* name);
// The whole-name id when the command accepts that name, else the command's
// prefix lookup (9 for null or empty, 0 when not found).
int ruve_auto_get_dump_atom_netlist_argument_enum_by_string(const char* name);
int ruve_auto_get_dump_zorvath_argument_enum_by_string(const char* name);

extern const NTCL_OPTION_DEFINITION RUVE_AUTO_DUMP_ATOM_NETLIST_OPTIONS[];
extern const NTCL_OPTION_DEFINITION RUVE_AUTO_DUMP_ZORVATH_OPTIONS[];
extern const NTCL_CMD_DEFINITION RUVE_AUTO_DUMP_ATOM_NETLIST_CMD_DEFINITION;
extern const NTCL_CMD_DEFINITION RUVE_AUTO_DUMP_ZORVATH_CMD_DEFINITION;

// The two commands' objects (slot 0 dump_atom_netlist, slot 1 dump_zorvath),
// made on first use and deleted with the manager when the library goes.
class RUVE_AUTO_MANAGER {
public:
    static RUVE_AUTO_MANAGER* get_instance();
    ~RUVE_AUTO_MANAGER();
    RUVE_AUTO_MANAGER(const RUVE_AUTO_MANAGER&) = delete;
    RUVE_AUTO_MANAGER& operator=(const RUVE_AUTO_MANAGER&) = delete;
    // The slot's command, made from `definition` the first time; null (with
    // an internal error) for a slot outside 0 and 1.
    NTCL_CMD* register_command(int slot, const NTCL_CMD_DEFINITION* definition);

private:
    RUVE_AUTO_MANAGER() = default;
    NTCL_CMD* m_commands[2] = {nullptr, nullptr};
};
