// The parameter keys of the algorithms, declared once: every key an
// algorithm reads from its item of a test string (or a flow's script, or a
// tune string), with its kind, range, default and one line of help; and each
// algorithm's defaults of the common keys NP, ICP_AT_END, FOM,
// RESTORE_NETLIST, NI, HCI and SRT.
//
// The algorithms read their keys through RUVE_PARAMETER_READER, which looks
// each key up in the table: a key an algorithm reads that the table does not
// declare for it, or a read of another kind than the declared one, is an
// internal error.  The host checks a user's keys and values against the same
// table, and the user reference lists its rows (a test compares them).
#pragma once

#include <string>
#include <vector>

#include "db/ruve/ruve_algorithm_base.h"

enum RUVE_PARAMETER_KIND {
    RUVE_PARAMETER_INTEGER,  // a decimal int within [low, high]
    RUVE_PARAMETER_REAL,     // a decimal within [low, high]
    RUVE_PARAMETER_TEXT,     // any text ("given at all" keys among them)
    RUVE_PARAMETER_WORD,     // one of the words of `values` ("GREEDY or RECURSIVE")
};

struct RUVE_PARAMETER_KEY {
    const char* algorithm;      // short name; "*" for a key the algorithm driver reads for every algorithm
    const char* key;
    RUVE_PARAMETER_KIND kind;
    double low;                 // the range of an integer or a real, inclusive
    double high;
    bool minus_one_unset;       // -1 is also taken, and read, as "not given"
    const char* default_value;  // when the key is absent or empty; a plain number (or "V (F: V; F, F: V)",
                                // a family's own V) is the value a read returns
    const char* values;         // what the algorithm reads (and the host accepts), as the reference shows it
    const char* what;           // one line
};

// Every parameter key: the driver's first, then each algorithm's own.
const std::vector<RUVE_PARAMETER_KEY>& ruve_parameter_keys();
// The row of `key` for the algorithm of short name `algorithm` (its own, else
// the driver's); nullptr when it reads no such key.
const RUVE_PARAMETER_KEY* ruve_find_parameter_key(const std::string& algorithm, const std::string& key);
// "" when `value` (non-empty) is one the key takes, else why not and what it
// takes: "not a plain decimal: ..." ("not a plain decimal integer: ...")
// for the form, "out of range: ..." for a number past the key's bounds
// ("0 or 1", "a plain decimal 0 to 10000, or -1 for the default", ...;
// "at most 10000" for a count written as plain digits past its bound).
// Integers are plain decimals ("-" and digits) that fit an int, reals plain
// decimals ("-", digits, at most one "."; FOM also SMALL_DOUBLE), each
// within the key's range; where the row takes -1 for "not given", any plain
// decimal equal to -1 ("-1.0", "-01").
std::string ruve_check_parameter_value(const RUVE_PARAMETER_KEY& row, const std::string& value);
// What a key takes, as ruve_check_parameter_value names it.
std::string ruve_parameter_takes(const RUVE_PARAMETER_KEY& row);
// The number the row's default gives `family` into *value: the plain
// default, or the value its list "(F: V; F, F: V)" gives the family; false
// when the default is no number (it names what the code computes).
bool ruve_parameter_default(const RUVE_PARAMETER_KEY& row, int family, double* value);
// The same for a word key's default ("GREEDY (12, 13: RECURSIVE)"): the
// family's word; "" when the default is not in that form.
std::string ruve_parameter_default_word(const RUVE_PARAMETER_KEY& row, int family);

// An algorithm's defaults of the common keys: -1 leaves one to the
// algorithm (or unset); the values a test string or a script gives win.
// NI, HCI and SRT are rules written as the reference shows them: "V", or
// "V (C: V; C, C: V)" where the codes C are passes (NI, HCI), families
// (SRT) or, for SRT, a switch name (its value when the switch is on); "-"
// for no value; NI may name a key of the algorithm (its value, a count past
// the row's bound read as the bound) and HCI may be "= NI".
struct RUVE_COMMON_KEY_DEFAULTS {
    const char* algorithm;  // short name, or "RTM (new)" for the new retiming
    int np;
    int icp_at_end;
    double fom;             // -1.0: left to the algorithm
    int restore_netlist;
    const char* ni;         // per pass
    const char* hci;        // per pass, or "= NI"
    const char* srt;        // per family or switch; "-": stays unset
    const char* late_srt;   // per family: from pass 2 on, the threshold whatever SRT says ("-": none)
};
const std::vector<RUVE_COMMON_KEY_DEFAULTS>& ruve_common_key_defaults();
// Fills what is still -1 of the four common keys from the row of
// `algorithm` (an internal error when there is none).
void ruve_fill_common_key_defaults(const char* algorithm, int& np, e_ALGO_BOOL& icp_at_end, double& fom,
                                   e_ALGO_BOOL& restore_netlist);
// Fills NI, HCI and SRT of pass `pass` on `family` from the same row: NI,
// HCI and SRT where still -1 (SRT stays -1 where the row has "-"), and the
// row's late SRT from pass 2 on whatever it was.  `parameters` gives a key
// NI names (may be null: the key's default).  An internal error when there
// is no row or a rule is not in the row's form.
void ruve_fill_pass_key_defaults(const char* algorithm, const RUVE_ALGORITHM_PARAMETERS* parameters, int family,
                                 int pass, int& ni, int& hci, double& srt);
// The SRT the same row gives `family` in the first pass (where SRT is not
// given): what an algorithm object holds before its first pass; -1 where the
// row has "-".  An internal error when there is no row.
double ruve_first_pass_slack_ratio_threshold(const char* algorithm, int family);

// An algorithm's typed reads of its keys.  An absent key and an empty value
// are "not given", and so is -1 where the row says so.  The defaults are
// the family's (a read of a default that depends on the family without one
// is an internal error).  The conversions are the C library's (leading blanks and
// a sign, then the digits; no digits read as 0): the host refuses values
// that are not plain, but a tune string from the environment reaches the
// engine unchecked.
class RUVE_PARAMETER_READER {
public:
    RUVE_PARAMETER_READER(const char* algorithm, const RUVE_ALGORITHM_PARAMETERS* parameters, int family = -1)
        : m_algorithm(algorithm), m_parameters(parameters), m_family(family) {}

    // Whether the key has a value (any kind).
    bool given(const char* key) const { return !raw(key).empty(); }
    // The value as given ("" when not given), any kind.
    std::string raw(const char* key) const;
    // Sets *value when the key is given and returns whether it did.  An int
    // read of an integer key; a value that does not fit an int keeps *value
    // (the trace says so).
    bool read(const char* key, int* value) const;
    bool read(const char* key, double* value) const;  // a real key
    bool read(const char* key, float* value) const;   // a real key
    bool read(const char* key, bool* value) const;    // a 0-or-1 key: given as 1
    // The value given, else the table's default for the family (which must
    // be a number).
    int integer(const char* key) const;
    double real(const char* key) const;
    bool flag(const char* key) const;
    // integer(), but a given value above the row's bound (as strtol reads
    // it, before any narrowing) is the bound; *capped says so.
    int capped_integer(const char* key, bool* capped = nullptr) const;
    // The table's default word of a word key for the family.
    std::string default_word(const char* key) const;

private:
    const char* m_algorithm;
    const RUVE_ALGORITHM_PARAMETERS* m_parameters;
    int m_family;  // -1: not known

    // The row, checked to be of `kind` (an internal error otherwise).
    const RUVE_PARAMETER_KEY* row(const char* key, RUVE_PARAMETER_KIND kind) const;
    double table_default(const RUVE_PARAMETER_KEY* row) const;
};
