#include "suite/cfg/cfg.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "suite/fio/fio.h"

namespace {

struct OVERRIDE_VALUE {
    bool hidden = false;
    std::string value;
};

struct CFG_STATE {
    std::map<std::string, std::string> file_values;
    std::map<std::string, OVERRIDE_VALUE> overrides;
};

CFG_STATE& state() {
    static CFG_STATE s;
    return s;
}

bool lookup(const char* name, std::string& value) {
    if (!name) return false;
    CFG_STATE& s = state();
    auto o = s.overrides.find(name);
    if (o != s.overrides.end()) {
        if (o->second.hidden) return false;
        value = o->second.value;
        return true;
    }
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
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

}  // namespace

bool cfg_is_on(const char* name, bool default_value) {
    std::string v;
    if (!lookup(name, v)) return default_value;
    std::string l = lower(trim(v));
    if (l == "on" || l == "true" || l == "yes" || l == "1") return true;
    if (l == "off" || l == "false" || l == "no" || l == "0") return false;
    return default_value;
}

std::string cfg_get_value(const char* name) {
    std::string v;
    if (!lookup(name, v)) return "";
    return v;
}

int cfg_get_int_value(const char* name, int default_value) {
    std::string v;
    if (!lookup(name, v)) return default_value;
    const char* p = v.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    const char* digits = p;
    if (*digits == '+' || *digits == '-') ++digits;
    if (!std::isdigit(static_cast<unsigned char>(*digits))) return default_value;
    return int(std::strtol(p, nullptr, 10));
}

bool cfg_is_set(const char* name) {
    std::string v;
    return lookup(name, v);
}

bool cfg_load_file(const std::string& path, std::string* error) {
    std::string text, what;
    if (!FIO_FILE_SYSTEM::read_input(path, &text, &what)) {
        if (error) *error = path + ": " + what;
        return false;
    }
    std::istringstream in(text);
    std::map<std::string, std::string> values;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        line = trim(line);
        if (line.empty()) continue;
        std::string name, value;
        size_t eq = line.find('=');
        if (eq != std::string::npos) {
            name = trim(line.substr(0, eq));
            value = trim(line.substr(eq + 1));
        } else {
            size_t sp = line.find_first_of(" \t");
            name = trim(line.substr(0, sp));
            value = sp == std::string::npos ? "on" : trim(line.substr(sp));
        }
        bool ok = !name.empty();
        for (char c : name)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')) ok = false;
        if (!ok) {
            if (error) *error = path + ":" + std::to_string(number) + ": malformed setting '" + line + "'";
            return false;
        }
        values[name] = value;
    }
    state().file_values.swap(values);
    return true;
}

void cfg_set_value(const std::string& name, const std::string& value) { state().file_values[name] = value; }
void cfg_set_command_line_value(const std::string& name, const std::string& value) {
    OVERRIDE_VALUE v;
    v.value = value;
    state().overrides[name] = v;
}

void cfg_clear_all() {
    state().file_values.clear();
    state().overrides.clear();
}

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
        o.erase(m_name);
    }
}
