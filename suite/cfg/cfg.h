// Configuration switches of the suite.
//
// A switch has a name and a text value.  Values come, in rising priority,
// from a settings file (cfg_load_file; lines "name = value" or "name value",
// '#' starts a comment), from the environment (a variable of the switch's
// name, or of the name prefixed with "PHYSOPT_CFG_"), and from scoped
// overrides that tests install (CFG_SCOPED_OVERRIDE).  A switch that is not
// set anywhere answers the default its caller gives.
#pragma once

#include <map>
#include <string>

// "on" when the value is one of on, true, yes, 1 (any case); "off" when it is
// off, false, no, 0; any other value, or none, gives `default_value`.
bool cfg_is_on(const char* name, bool default_value = false);
// The switch's value, or "" when it is not set.
std::string cfg_get_value(const char* name);
// Base-10 value of the switch (leading blanks, sign, digits); `default_value`
// when it is not set or holds no digits.
int cfg_get_int_value(const char* name, int default_value);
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
