// The settings a user hands the engine: every configuration switch the
// engine and the host read (physopt_run --cfg NAME=VALUE, or the
// environment), declared once in the switch tables registered with
// suite/cfg, and every parameter key an algorithm reads from its item of a
// test string, in one table here.  The user reference lists both row for
// row, and tests compare the page with them, so that neither goes stale.
//
// The engine's own parser accepts any key and ignores what nobody reads; the
// host refuses a name that is in neither table, and a --cfg value that does
// not fit its switch, so a misspelt request is named instead of being
// dropped silently.
#pragma once

#include <string>
#include <vector>

#include "suite/cfg/cfg.h"

struct RUVE_HOST_PARAMETER_KEY {
    const char* algorithm;      // short name; "*" for a key the algorithm driver reads for every algorithm
    const char* key;
    const char* default_value;  // when the key is absent or empty
    const char* values;         // what the algorithm reads (and the host accepts)
    const char* what;           // one line
};

// A per-instance setting (physopt_run --assign PATH:ACF=VALUE): a number the
// host stores on the instance's options, which an algorithm reads there.
struct RUVE_HOST_ASSIGNMENT_SETTING {
    int acf;                    // the setting's number
    bool on_off;                // the value is ON or OFF; else a decimal integer
    const char* algorithm;      // short name of the algorithm that reads it
};

// Every switch, by name: the rows of the registered switch tables.
std::vector<const CFG_SWITCH*> ruve_host_switches();
// Every parameter key: the common ones first, then each algorithm's own.
const std::vector<RUVE_HOST_PARAMETER_KEY>& ruve_host_parameter_keys();
// Every setting --assign accepts, by number.  The user reference lists them
// row for row, and a test compares the two.
const std::vector<RUVE_HOST_ASSIGNMENT_SETTING>& ruve_host_assignment_settings();
// The setting whose number is written `acf` (decimal, no sign or leading
// zero); null when --assign accepts no such setting.
const RUVE_HOST_ASSIGNMENT_SETTING* ruve_host_assignment_setting(const std::string& acf);
// The accepted numbers for a message: "703, 704 or 705".
std::string ruve_host_assignment_setting_numbers();

// The name of `candidates` nearest to `name` by edit distance, letters
// compared without case; among equals the one sharing the longest start
// with `name`, then the one nearest with case, then the first in order; ""
// for no candidates.
std::string ruve_host_nearest_name(const std::string& name, const std::vector<std::string>& candidates);

// "" for a switch of the table, else "unknown switch NAME; did you mean
// NEAREST?".
std::string ruve_host_check_switch_name(const std::string& name);
// "" when `value` is one the switch `name` takes (or `name` is no switch),
// else "--cfg NAME: 'VALUE' is not ..." saying what it takes.
std::string ruve_host_check_switch_value(const std::string& name, const std::string& value);
// "" when every key of `parameters` (KEY=VALUE items joined by ":", read by
// the engine's own parser) is one the algorithm reads, else "unknown key KEY
// for ALGORITHM[ (OTHER reads it)]; did you mean NEAREST?" for the first
// unknown key in the parser's key order.
std::string ruve_host_check_parameter_keys(int algorithm, const std::string& parameters);
