/*
 * Resolves named switches to text and turns that text into a bool, int or double checked against
 * the switch's declared row. All functions share one state object that holds the registered rows,
 * the file settings, the overrides and the warnings already given. A typed reader finds the row,
 * looks the text up, checks its kind and range, and uses the row's default when either step fails.
 * Tables must therefore be registered before a reader asks for one of their names. Settings can be
 * loaded or overridden at any time, since each read looks the value up afresh.
 */
#include "suite/cfg/cfg.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

#include "suite/fio/fio.h"
#include "suite/msg/msg.h"

namespace {

// An explicit flag is needed because an empty string is a legal value: hidden means "behave as not
// set", while an empty value still counts as set.
struct OVERRIDE_VALUE {
    bool hidden = false;
    std::string value;
};

struct CFG_STATE {
    std::map<std::string, std::string> file_values;
    std::map<std::string, OVERRIDE_VALUE> overrides;
    // The declared switches of the registered tables, by name.
    std::map<std::string, const CFG_SWITCH*> switches;
    // The names and values a reader has warned about.
    std::set<std::pair<std::string, std::string>> warned;
};

// Built on first use, so a static table in any source file can register during start-up whatever
// the initialization order. Because a table's constructor calls this, the state is finished before
// the table is and is destroyed after it, which lets the table's destructor still use it at exit.
CFG_STATE& state() {
    static CFG_STATE s;
    return s;
}

// The first source that has the name wins, and an empty text counts as found. On false, `value` is
// left untouched.
bool lookup(const char* name, std::string& value) {
    if (!name) return false;
    CFG_STATE& s = state();
    auto o = s.overrides.find(name);
    if (o != s.overrides.end()) {
        // A hidden override ends the search here; going on would let the environment or the
        // settings file show through.
        if (o->second.hidden) return false;
        value = o->second.value;
        return true;
    }
    // The prefixed variable is tried before the bare one, so it can win over an unrelated variable
    // that happens to share the switch's name.
    std::string prefixed = std::string("PHYSOPT_CFG_") + name;
    if (const char* env = std::getenv(prefixed.c_str())) {
        value = env;
        return true;
    }
    if (const char* env = std::getenv(name)) {
        value = env;
        return true;
    }
    auto f = s.file_values.find(name);
    if (f != s.file_values.end()) {
        value = f->second;
        return true;
    }
    return false;
}

std::string lower(std::string s) {
    // The cast matters: tolower is undefined for negative values, which a plain char can hold for
    // non-ASCII bytes.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Carriage returns count as blanks, so lines of a file with CRLF endings come out the same as with
// LF. Text of blanks alone gives "".
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// The switches the suite's own libraries read.
const CFG_SWITCH k_suite_switches[] = {
    {"ntcl_debug", CFG_KIND::ON_OFF, "off", "the Tcl binding echoes each script line to standard error"},
};
const CFG_SWITCH_TABLE k_suite_table(k_suite_switches);

// 1 on, 0 off, -1 neither.
int on_off(const std::string& value) {
    const std::string l = lower(trim(value));
    if (l == "on" || l == "true" || l == "yes" || l == "1") return 1;
    if (l == "off" || l == "false" || l == "no" || l == "0") return 0;
    return -1;
}

// A plain decimal: optional sign, digits with at most one '.', an optional
// exponent; nothing before or after but blanks.  NaN when it is not one (or
// overflows).
double plain_decimal(const std::string& value, bool integer) {
    // The syntax is checked by hand because strtod also takes forms such as "inf", "nan" and
    // "0x10". Here "0x10" stops at 'x' and gives NaN, ".5" and "5." pass, and "1e3" passes as a
    // real but not as an integer.
    const std::string t = trim(value);
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t digits = 0, dots = 0;
    for (; i < t.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(t[i])))
            ++digits;
        else if (t[i] == '.' && !integer)
            ++dots;
        else
            break;
    }
    if (!digits || dots > 1) return NAN;
    if (i < t.size() && !integer && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        const size_t start = i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
        if (i == start) return NAN;
    }
    if (i != t.size()) return NAN;
    // The strto functions set errno on a range error but do not reset it on success, so an old
    // ERANGE would reject a good number.
    errno = 0;
    const double d = integer ? double(std::strtoll(t.c_str(), nullptr, 10)) : std::strtod(t.c_str(), nullptr);
    if (errno == ERANGE || !std::isfinite(d)) return NAN;
    return d;
}

// The integer form needs a finite value that fits a long long; cfg_check_value ensures this by
// clamping its limits to the int range first. The real form shows six significant digits.
std::string number_text(double d, bool integer) {
    char buffer[64];
    if (integer)
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(d));
    else
        std::snprintf(buffer, sizeof buffer, "%g", d);
    return buffer;
}

// The declared row of `name`; an internal error when there is none.
const CFG_SWITCH* declared(const char* name) {
    // A null name takes the same path as an unknown one. After the report the result is still
    // null, so each caller tests it and returns its own neutral answer.
    const CFG_SWITCH* sw = name ? cfg_find_switch(name) : nullptr;
    if (!sw) {
        const std::string condition = std::string("switch '") + (name ? name : "") + "' is declared in a switch table";
        MSG_INTERNAL_ERROR::report(condition.c_str(), "CFG", __FILE__, __LINE__);
    }
    return sw;
}

// The value of a declared switch when it is set and fits its row; else
// false, with one warning for a value that does not fit.
bool fitting_value(const CFG_SWITCH& sw, std::string* value) {
    // `value` may hold the rejected text when this returns false, so callers must use it only on
    // true.
    if (!lookup(sw.name, *value)) return false;
    const std::string problem = cfg_check_value(sw, *value);
    if (problem.empty()) return true;
    // The insert succeeds only for a new pair of name and value, so repeated reads of one bad
    // value warn once, while a different bad value warns again.
    if (state().warned.insert({sw.name, *value}).second)
        std::fprintf(stderr, "warning: switch %s: %s; it keeps its default %s\n", sw.name, problem.c_str(),
                     sw.default_value);
    return false;
}

}  // namespace

// Stores pointers to the rows, not copies. For a repeated name, emplace keeps the row registered
// first and the new one is reported and left out.
CFG_SWITCH_TABLE::CFG_SWITCH_TABLE(const CFG_SWITCH* rows, size_t count) : m_rows(rows), m_count(count) {
    auto& switches = state().switches;
    for (size_t i = 0; i < count; ++i) {
        if (!switches.emplace(rows[i].name, &rows[i]).second) {
            const std::string condition = std::string("switch '") + rows[i].name + "' is declared once";
            MSG_INTERNAL_ERROR::report(condition.c_str(), "CFG", __FILE__, __LINE__);
        }
    }
}

CFG_SWITCH_TABLE::~CFG_SWITCH_TABLE() {
    auto& switches = state().switches;
    for (size_t i = 0; i < m_count; ++i) {
        auto it = switches.find(m_rows[i].name);
        // The pointer is compared as well as the name, so a table whose row lost to an earlier one
        // does not remove that other table's entry.
        if (it != switches.end() && it->second == &m_rows[i]) switches.erase(it);
    }
}

const CFG_SWITCH* cfg_find_switch(const std::string& name) {
    const auto& switches = state().switches;
    auto it = switches.find(name);
    return it == switches.end() ? nullptr : it->second;
}

std::vector<const CFG_SWITCH*> cfg_switches() {
    std::vector<const CFG_SWITCH*> out;
    // The map is ordered by name, so the result is sorted and does not depend on the order of
    // registration.
    for (const auto& entry : state().switches) out.push_back(entry.second);
    return out;
}

const char* cfg_kind_name(CFG_KIND kind) {
    switch (kind) {
    case CFG_KIND::ON_OFF: return "on/off";
    case CFG_KIND::INTEGER: return "integer";
    case CFG_KIND::REAL: return "real";
    case CFG_KIND::ITEMS: return "items";
    }
    return "";
}

std::string cfg_check_value(const CFG_SWITCH& sw, const std::string& value) {
    const std::string shown = "'" + value + "'";
    if (sw.kind == CFG_KIND::ON_OFF)
        return on_off(value) >= 0 ? std::string() : shown + " is not one of on, off, true, false, yes, no, 1, 0";
    if (sw.kind == CFG_KIND::ITEMS) return std::string();
    const bool integer = sw.kind == CFG_KIND::INTEGER;
    // An integer row is narrowed to the int range even when it declares no limits, giving
    // -2147483648 to 2147483647. This keeps the later conversion to int in cfg_get_int_value
    // within range.
    const double low = integer ? std::max(sw.minimum, double(INT_MIN)) : sw.minimum;
    const double high = integer ? std::min(sw.maximum, double(INT_MAX)) : sw.maximum;
    const double d = plain_decimal(value, integer);
    // NaN marks text that is not a number. Both limits are inclusive.
    if (!std::isnan(d) && d >= low && d <= high) return std::string();
    if (integer) return shown + " is not an integer from " + number_text(low, true) + " to " + number_text(high, true);
    if (std::isinf(low) && std::isinf(high)) return shown + " is not a decimal number";
    if (std::isinf(high)) return shown + " is not a decimal number of at least " + number_text(low, false);
    if (std::isinf(low)) return shown + " is not a decimal number of at most " + number_text(high, false);
    return shown + " is not a decimal number from " + number_text(low, false) + " to " + number_text(high, false);
}

bool cfg_same_value(const CFG_SWITCH& sw, const std::string& a, const std::string& b) {
    // Equal text matches for every kind, even text the switch would not accept. For items this is
    // the only way to match.
    if (a == b) return true;
    switch (sw.kind) {
        // Two unreadable words both give -1, so the first test keeps them from counting as the
        // same state.
        case CFG_KIND::ON_OFF: return on_off(a) >= 0 && on_off(a) == on_off(b);
        case CFG_KIND::INTEGER:
        case CFG_KIND::REAL: {
            const bool integer = sw.kind == CFG_KIND::INTEGER;
            const double x = plain_decimal(a, integer), y = plain_decimal(b, integer);
            return !std::isnan(x) && x == y;
        }
        case CFG_KIND::ITEMS: break;
    }
    return false;
}

bool cfg_is_on(const char* name) {
    const CFG_SWITCH* sw = declared(name);
    if (!sw) return false;
    std::string v;
    // Only a clear "on" answers true; a default such as "unset" gives -1 and reads as false.
    return on_off(fitting_value(*sw, &v) ? v : sw->default_value) == 1;
}

int cfg_get_int_value(const char* name) {
    const CFG_SWITCH* sw = declared(name);
    if (!sw) return 0;
    std::string v;
    const double d = plain_decimal(fitting_value(*sw, &v) ? v : sw->default_value, true);
    // A default that is not a number, such as "unset", reads as 0, so the result alone cannot tell
    // it from a switch set to 0.
    return std::isnan(d) ? 0 : int(d);
}

double cfg_get_real_value(const char* name) {
    const CFG_SWITCH* sw = declared(name);
    if (!sw) return NAN;
    std::string v;
    return plain_decimal(fitting_value(*sw, &v) ? v : sw->default_value, false);
}

double cfg_get_real_default(const char* name) {
    const CFG_SWITCH* sw = declared(name);
    return sw ? plain_decimal(sw->default_value, sw->kind == CFG_KIND::INTEGER) : NAN;
}

// Returns the raw text with no check against the row and no warning, unlike the typed readers. An
// empty setting and a missing one look alike here; cfg_is_set tells them apart.
std::string cfg_get_value(const char* name) {
    std::string v;
    if (!declared(name) || !lookup(name, v)) return "";
    return v;
}

bool cfg_is_set(const char* name) {
    std::string v;
    return declared(name) && lookup(name, v);
}

bool cfg_load_file(const std::string& path, std::string* error) {
    std::string text, what;
    if (!FIO_FILE_SYSTEM::read_input(path, &text, &what)) {
        if (error) *error = path + ": " + what;
        return false;
    }
    std::istringstream in(text);
    // Lines are collected in a local map and swapped in only at the end, so an error on a late
    // line leaves the earlier settings whole.
    std::map<std::string, std::string> values;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counted before blank and comment lines are skipped, so the number in an error matches
        // the line in the file.
        ++number;
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        line = trim(line);
        if (line.empty()) continue;
        std::string name, value;
        // The first '=' decides the form, so "a = b=c" sets a to "b=c". Without one, the first
        // blank splits: "depth 4" sets depth to "4", and a lone "depth" sets it to "on".
        size_t eq = line.find('=');
        if (eq != std::string::npos) {
            name = trim(line.substr(0, eq));
            value = trim(line.substr(eq + 1));
        } else {
            size_t sp = line.find_first_of(" \t");
            name = trim(line.substr(0, sp));
            value = sp == std::string::npos ? "on" : trim(line.substr(sp));
        }
        // An empty name, as in "= 5", is malformed. So is a name with a blank inside, as "a b = 1"
        // would give.
        bool ok = !name.empty();
        for (char c : name)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')) ok = false;
        if (!ok) {
            if (error) *error = path + ":" + std::to_string(number) + ": malformed setting '" + line + "'";
            return false;
        }
        // A name given twice keeps its last value. Names are not compared with the declared
        // switches here.
        values[name] = value;
    }
    state().file_values.swap(values);
    return true;
}

void cfg_set_value(const std::string& name, const std::string& value) { state().file_values[name] = value; }
// Stored in the same map as the scoped overrides, so it replaces one in force for that name, a
// hiding one included.
void cfg_set_command_line_value(const std::string& name, const std::string& value) {
    OVERRIDE_VALUE v;
    v.value = value;
    state().overrides[name] = v;
}

// The registered tables stay, as their owners control them. Forgetting the warnings lets the same
// bad value be reported again.
void cfg_clear_all() {
    state().file_values.clear();
    state().overrides.clear();
    state().warned.clear();
}

// Saves the override in force, its hidden flag included, before replacing it. Overrides of one
// name must end in reverse order of creation, as nested locals do, or an older value comes back
// too early.
CFG_SCOPED_OVERRIDE::CFG_SCOPED_OVERRIDE(const std::string& name, const char* value) : m_name(name) {
    auto& o = state().overrides;
    auto it = o.find(name);
    if (it != o.end()) {
        m_had_previous = true;
        m_previous_hidden = it->second.hidden;
        m_previous = it->second.value;
    }
    OVERRIDE_VALUE v;
    v.hidden = value == nullptr;
    if (value) v.value = value;
    o[name] = v;
}

CFG_SCOPED_OVERRIDE::~CFG_SCOPED_OVERRIDE() {
    auto& o = state().overrides;
    if (m_had_previous) {
        OVERRIDE_VALUE v;
        v.hidden = m_previous_hidden;
        v.value = m_previous;
        o[m_name] = v;
    } else {
        // With no earlier override the entry is removed rather than emptied, so that the
        // environment and the settings file are seen again.
        o.erase(m_name);
    }
}
