// The suite's Tcl binding (Tcl 8.6): packages of commands registered from
// tables, argument processing of "-name ?value?" options, the interpreter the
// binding works in, and the binding's own commands ::ntcl::project_open and
// ::ntcl::project_close.
//
// A package registers itself like this:
//   ntcl_begin_package_setup("::ns::pkg", "1.0", nullptr, nullptr, false);
//   ntcl_register_callbacks(table);   // one command per row, in namespace ::ns::pkg
//   ntcl_end_package_setup();
// and unregisters with ntcl_begin_package_setup(..., true),
// ntcl_unregister_package(interp), ntcl_end_package_setup().
//
// The library is loaded by Tcl ("load libruventcl.so Ruventcl", which runs
// Ruventcl_Init) or linked into a C++ host, which then names its interpreter
// with ntcl_set_interpreter.  Nothing here is thread-safe: the interpreter's
// thread only.
#pragma once

#include <tcl.h>
// tcl.h defines an empty INLINE macro for its own C code; suite headers use
// the name for constants.
#undef INLINE

#include <map>
#include <string>

// A command handler (Tcl's string-argument command procedure).
typedef int (*NTCL_HANDLER)(ClientData client_data, Tcl_Interp* interp, int argc, const char** argv);

// A row of a command table: handler, command name, a null field.  A row with
// a null handler or name ends the table.
struct NTCL_CALLBACK {
    NTCL_HANDLER handler;
    const char* command_name;
    void* reserved;
};

typedef const char* (*NTCL_ID_TO_NAME)(int id);
typedef int (*NTCL_NAME_TO_ID)(const char* name);

// An option of a command: its argument id, whether it takes a value (0 or
// 1), two flag bytes (0 and 1 in every table so far) and a default (null).
// A row with id 0 ends the table.
struct NTCL_OPTION_DEFINITION {
    int id;
    int takes_value;
    unsigned char flag0;
    unsigned char flag1;
    const char* default_value;
};

// A command's definition: the package's short name, the command name, the
// id-to-name and name-to-id functions of its options (names without the
// dash; the name-to-id function answers 0 for a name it does not know), two
// null fields, the option table, two null fields.
struct NTCL_CMD_DEFINITION {
    const char* package_short_name;
    const char* command_name;
    NTCL_ID_TO_NAME id_to_name;
    NTCL_NAME_TO_ID name_to_id;
    const void* reserved1;
    const void* reserved2;
    const NTCL_OPTION_DEFINITION* options;
    const void* reserved3;
    const void* reserved4;
};

// A command built from its definition (which must outlive it).
class NTCL_CMD {
public:
    explicit NTCL_CMD(const NTCL_CMD_DEFINITION* definition) : m_definition(definition) {}
    const NTCL_CMD_DEFINITION* get_definition() const { return m_definition; }
    // "usage: <command> ?-name <value>? ?-flag? ..." in option-table order.
    std::string get_usage() const;
    // The option row of an id, null when the command has none.
    const NTCL_OPTION_DEFINITION* find_option(int id) const;

private:
    const NTCL_CMD_DEFINITION* m_definition;
};

// The options of one call of a command.
class NTCL_ARGS {
public:
    // Reads argv[1 .. argc - 1] (argv[0] is the command name).  Options are
    // "-name", resolved without the dash by the definition's name-to-id
    // function (so unique prefixes work); an option with a value takes the
    // next word.  "-h", "-help" and "-long_help" set the interpreter's result
    // to the usage, set *done and answer 0.  An error answers 1 with the
    // result set and nothing kept: "unknown or ambiguous option "-p"",
    // "option "-filename" needs a value", "unexpected argument "x"", "empty
    // option "-"".  0 otherwise.  The result is set in the binding's
    // interpreter (ntcl_get_interpreter).
    int process_tcl_command_arguments(NTCL_CMD* command, bool* done, int argc, const char** argv);
    // The value given for an option with a value ("" when not given).
    const char* get_one_arg_option(int id) const;
    // Whether an option (with or without a value) was given.
    bool get_no_arg_option(int id) const;

private:
    std::map<int, std::string> m_values;
};

// Package set-up: the package the next calls work on.  `library` and
// `prefix` name the shared library and its symbol prefix (may be null).
void ntcl_begin_package_setup(const char* package_name, const char* version, const char* library, const char* prefix,
                              bool unloading);
// Creates one command per row in the package's namespace (made when missing)
// and exports it from there; the interpreter holds the package from then
// on.  Nothing without an interpreter or a package.
void ntcl_register_callbacks(const NTCL_CALLBACK* callbacks);
void ntcl_end_package_setup();
// Deletes the commands the current package registered in `interp` and makes
// Tcl forget the package; the interpreter no longer holds it.
void ntcl_unregister_package(Tcl_Interp* interp);

// The binding's interpreter (null before one is known).
Tcl_Interp* ntcl_get_interpreter();
// For C++ hosts that make their own interpreter (null forgets it).
void ntcl_set_interpreter(Tcl_Interp* interp);
// True once Ruventcl_Init has run: libraries are then loaded by Tcl.
bool ntcl_is_dynamically_loading();
// The binding serves one interpreter at a time (its commands, their errors
// and the package's unload all work on the recorded one): TCL_OK when no
// interpreter is recorded or `interp` is it; otherwise TCL_ERROR with
// `interp`'s result set to "already loaded in another interpreter".
int ntcl_refuse_other_interpreter(Tcl_Interp* interp);
// A package's own init calls this at every load: Tcl calls Ruventcl_Init
// only at the first load of the binding library into an interpreter, so an
// interpreter that gave the package up and loads it again passes here only.
// Refused as Ruventcl_Init refuses (TCL_ERROR, the message of
// ntcl_refuse_other_interpreter); otherwise takes the binding over as
// Ruventcl_Init does (records `interp`, makes ::ntcl::project_open and
// ::ntcl::project_close in it under Tcl's loading) and answers TCL_OK.
// TCL_ERROR for a null interpreter.
int ntcl_take_interpreter(Tcl_Interp* interp);
// Sets the interpreter's result to `text` (a Tcl error when the caller
// returns TCL_ERROR).  Nothing for a null interpreter.
void ntcl_error_msg(Tcl_Interp* interp, const char* text);

extern "C" {
// Tcl's entry of the binding library: refuses an interpreter while another
// one is recorded, alive and holds a package (registered, not unloaded:
// ntcl_refuse_other_interpreter's message); one that holds none any more
// loses the binding's commands and the record.  Then records the
// interpreter (forgotten, with the packages it held, when it is deleted),
// marks dynamic loading,
// installs the message handlers (internal errors, errors and warnings to
// stderr, debug lines too while the switch "ntcl_debug" is on) and registers
// ::ntcl::project_open DIR ?REVISION? and ::ntcl::project_close.
int Ruventcl_Init(Tcl_Interp* interp);
}
