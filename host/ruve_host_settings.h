// The settings a user hands the engine, in one table each: every
// configuration switch the engine and the host read (physopt_run --cfg
// NAME=VALUE, or the environment), and every parameter key an algorithm
// reads from its item of a test string.  The user reference lists both
// tables row for row, and the documentation check compares the page, these
// tables and the code's reads, so that none of them goes stale.
//
// The engine's own parser accepts any key and any switch name and ignores
// what nobody reads; the host refuses a name that is in neither table, so a
// misspelt request is named instead of being dropped silently.
#pragma once

#include <string>
#include <vector>

#include "db/ruve/ruve_parameter_keys.h"

struct RUVE_HOST_SWITCH {
    const char* name;
    const char* kind;           // "on/off", "integer", "real" or "items" (a tune string)
    const char* default_value;  // as the code reads it when the switch is not set
    const char* what;           // one line
};

// The parameter keys are the engine's table (db/ruve/ruve_parameter_keys.h),
// which the algorithms read their keys through.
typedef RUVE_PARAMETER_KEY RUVE_HOST_PARAMETER_KEY;

// Every switch, by name.
const std::vector<RUVE_HOST_SWITCH>& ruve_host_switches();
// Every parameter key: the common ones first, then each algorithm's own
// (the engine's table).
const std::vector<RUVE_HOST_PARAMETER_KEY>& ruve_host_parameter_keys();

// The name of `candidates` nearest to `name` by edit distance, letters
// compared without case; among equals the one sharing the longest start
// with `name`, then the one nearest with case, then the first in order; ""
// for no candidates.
std::string ruve_host_nearest_name(const std::string& name, const std::vector<std::string>& candidates);

// "" for a switch of the table, else "unknown switch NAME; did you mean
// NEAREST?".
std::string ruve_host_check_switch_name(const std::string& name);
// "" when every key of `parameters` (KEY=VALUE items joined by ":", read by
// the engine's own parser) is one the algorithm reads, else "unknown key KEY
// for ALGORITHM[ (OTHER reads it)]; did you mean NEAREST?" for the first
// unknown key in the parser's key order.
std::string ruve_host_check_parameter_keys(int algorithm, const std::string& parameters);
