// Configuration switches of the suite.
//
// A switch has a name and a text value.  Values come, in rising priority,
// from a settings file (cfg_load_file; lines "name = value" or "name value",
// '#' starts a comment), from the environment (a variable of the switch's
// name, or of the name prefixed with "PHYSOPT_CFG_"), and from scoped
// overrides that tests install (CFG_SCOPED_OVERRIDE).
//
// Every switch a program reads is declared once, as a row of a switch table
// (CFG_SWITCH: name, kind, default, range, one line of help) that its owner
// registers (CFG_SWITCH_TABLE); the suite's own switches are built in.  The
// readers take the default from that row: a switch that is not set anywhere,
// or whose value does not fit its kind and range, answers the row's default.
// Reading a name no table declares is an internal error.
#pragma once

#include <cstddef>
#include <limits>
#include <map>
#include <string>
#include <vector>

enum class CFG_KIND {
    ON_OFF,   // on, true, yes, 1 or off, false, no, 0 (any case)
    INTEGER,  // a plain decimal that fits an int
    REAL,     // a plain decimal number
    ITEMS,    // a tune string: test-string items separated by ','
};

// One switch as its owner declares it.  The default is the text the user
// reference shows: "on" or "off", a number, or "unset" for a switch the code
// acts on only when it is given.  An integer or real switch takes values from
// `minimum` to `maximum`.
struct CFG_SWITCH {
    const char* name;
    CFG_KIND kind;
    const char* default_value;
    const char* what;  // one line of help
    double minimum = -std::numeric_limits<double>::infinity();
    double maximum = std::numeric_limits<double>::infinity();
};

// Registers a table of switches for the lifetime of the object (a static
// object of the library that reads them).  The rows must outlive it.  A name
// that another registered table declares is an internal error.
class CFG_SWITCH_TABLE {
public:
    template <size_t N>
    explicit CFG_SWITCH_TABLE(const CFG_SWITCH (&rows)[N]) : CFG_SWITCH_TABLE(rows, N) {}
    CFG_SWITCH_TABLE(const CFG_SWITCH* rows, size_t count);
    ~CFG_SWITCH_TABLE();
    CFG_SWITCH_TABLE(const CFG_SWITCH_TABLE&) = delete;
    CFG_SWITCH_TABLE& operator=(const CFG_SWITCH_TABLE&) = delete;

private:
    const CFG_SWITCH* m_rows;
    size_t m_count;
};

// The declared switch of this name, or nullptr.
const CFG_SWITCH* cfg_find_switch(const std::string& name);
// Every declared switch, by name.
std::vector<const CFG_SWITCH*> cfg_switches();
// "on/off", "integer", "real" or "items".
const char* cfg_kind_name(CFG_KIND kind);
// "" when `value` is one the switch takes, else what is wrong with it, e.g.
// "'enable' is not one of on, off, true, false, yes, no, 1, 0" or "'-1' is
// not an integer from 0 to 2147483647".  Values of an "items" switch are not
// checked here (the host checks tune strings).
std::string cfg_check_value(const CFG_SWITCH& sw, const std::string& value);
// Whether two values the switch's checks accept mean the same, as the
// readers read them: the same state of an on/off switch in any of its words
// ("on" and "YES"), the same number of an integer or real switch ("5" and
// "05"), the same text of an "items" switch.
bool cfg_same_value(const CFG_SWITCH& sw, const std::string& a, const std::string& b);

// The readers.  Each answers the default of the switch's row when the switch
// is not set; a value that is set but does not fit the row (checked as
// cfg_check_value does) keeps the default too, with one warning line on
// standard error for each such name and value.
bool cfg_is_on(const char* name);
int cfg_get_int_value(const char* name);
// A switch whose default is "unset" answers NaN when it has no value.
double cfg_get_real_value(const char* name);
// The default of a real or integer switch's row as a number (NaN for
// "unset"): what a reader answers when the switch is not set, for a value
// that stands for "the default".
double cfg_get_real_default(const char* name);
// The switch's value as it is given, or "" when it is not set.
std::string cfg_get_value(const char* name);
// Whether the switch is set anywhere.
bool cfg_is_set(const char* name);

// Replace the file-level settings with the contents of a settings file.
// Returns false (and changes nothing) when the file cannot be read or a line
// is malformed; `error` then names the file and line.
bool cfg_load_file(const std::string& path, std::string* error = nullptr);
// Set or clear a file-level setting directly.
void cfg_set_value(const std::string& name, const std::string& value);
// Set a switch above every other source, the environment included, until
// cfg_clear_all (the host's --cfg option: the command line wins).
void cfg_set_command_line_value(const std::string& name, const std::string& value);
void cfg_clear_all();

// Sets one switch for the lifetime of the object; the previous override (if
// any) comes back afterwards.  `value` of nullptr hides the switch entirely
// (even from the environment and the settings file).
class CFG_SCOPED_OVERRIDE {
public:
    CFG_SCOPED_OVERRIDE(const std::string& name, const char* value);
    ~CFG_SCOPED_OVERRIDE();
    CFG_SCOPED_OVERRIDE(const CFG_SCOPED_OVERRIDE&) = delete;
    CFG_SCOPED_OVERRIDE& operator=(const CFG_SCOPED_OVERRIDE&) = delete;

private:
    std::string m_name;
    bool m_had_previous = false;
    bool m_previous_hidden = false;
    std::string m_previous;
};
