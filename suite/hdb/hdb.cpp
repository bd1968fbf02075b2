#include "suite/hdb/hdb.h"

#include <cctype>
#include <cstdlib>

// ---------------------------------------------------------------------------
// Options
// ---------------------------------------------------------------------------

namespace {

std::string upper(const std::string& s) {
    std::string r = s;
    for (char& c : r) c = char(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

}  // namespace

bool HDB_OPTION::parse_on_off_value() const { return upper(m_value) == "ON"; }

int HDB_OPTION::get_value_enum() const { return int(std::strtol(m_value.c_str(), nullptr, 10)); }

HDB_OPTION_INTERFACE::~HDB_OPTION_INTERFACE() = default;

void HDB_OPTION_INTERFACE::set_option(int id, HDB_OPTION_KIND kind, const std::string& value) {
    if (!m_options) m_options = std::make_unique<std::map<int, std::unique_ptr<HDB_OPTION>>>();
    std::unique_ptr<HDB_OPTION> opt;
    switch (kind) {
    case HDB_OPTION_BOOL: opt = std::make_unique<HDB_BOOL_OPTION>(id, kind, value); break;
    case HDB_OPTION_INT: opt = std::make_unique<HDB_INT_OPTION>(id, kind, value); break;
    case HDB_OPTION_ENUM: opt = std::make_unique<HDB_ENUM_OPTION>(id, kind, value); break;
    case HDB_OPTION_STRING: opt = std::make_unique<HDB_STRING_OPTION>(id, kind, value); break;
    }
    (*m_options)[id] = std::move(opt);
}

void HDB_OPTION_INTERFACE::set_bool_option(int id, bool on) { set_option(id, HDB_OPTION_BOOL, on ? "ON" : "OFF"); }
void HDB_OPTION_INTERFACE::set_int_option(int id, int value) { set_option(id, HDB_OPTION_INT, std::to_string(value)); }
void HDB_OPTION_INTERFACE::set_enum_option(int id, int value) {
    set_option(id, HDB_OPTION_ENUM, std::to_string(value));
}
void HDB_OPTION_INTERFACE::set_string_option(int id, const std::string& value) {
    set_option(id, HDB_OPTION_STRING, value);
}

void HDB_OPTION_INTERFACE::remove_option(int id) {
    if (m_options) m_options->erase(id);
}

void HDB_OPTION_INTERFACE::clear_options() { m_options.reset(); }

HDB_OPTION* HDB_OPTION_INTERFACE::find_option(int id, HDB_OPTION_KIND kind) const {
    if (!m_options) return nullptr;
    auto it = m_options->find(id);
    if (it == m_options->end() || it->second->get_kind() != kind) return nullptr;
    return it->second.get();
}

std::vector<const HDB_OPTION*> HDB_OPTION_INTERFACE::get_options() const {
    std::vector<const HDB_OPTION*> out;
    if (m_options)
        for (const auto& e : *m_options) out.push_back(e.second.get());
    return out;
}

HDB_BOOL_OPTION* HDB_BOOL_OPTION::get_bool_option(const HDB_OPTION_INTERFACE* iface, int id) {
    return iface ? static_cast<HDB_BOOL_OPTION*>(iface->find_option(id, HDB_OPTION_BOOL)) : nullptr;
}
HDB_INT_OPTION* HDB_INT_OPTION::get_int_option(const HDB_OPTION_INTERFACE* iface, int id) {
    return iface ? static_cast<HDB_INT_OPTION*>(iface->find_option(id, HDB_OPTION_INT)) : nullptr;
}
HDB_ENUM_OPTION* HDB_ENUM_OPTION::get_enum_option(const HDB_OPTION_INTERFACE* iface, int id) {
    return iface ? static_cast<HDB_ENUM_OPTION*>(iface->find_option(id, HDB_OPTION_ENUM)) : nullptr;
}
HDB_STRING_OPTION* HDB_STRING_OPTION::get_string_option(const HDB_OPTION_INTERFACE* iface, int id) {
    return iface ? static_cast<HDB_STRING_OPTION*>(iface->find_option(id, HDB_OPTION_STRING)) : nullptr;
}

// ---------------------------------------------------------------------------
// Paths
// ---------------------------------------------------------------------------

std::string HDB_HPATH::remove_base_hpath(const std::string& path, const std::string& base) {
    if (base.empty()) return path;
    if (path == base) return "";
    if (path.size() > base.size() && path.compare(0, base.size(), base) == 0 && path[base.size()] == SEPARATOR)
        return path.substr(base.size() + 1);
    return path;
}

std::vector<std::string> HDB_HPATH::split(const std::string& path) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t bar = path.find(SEPARATOR, start);
        if (bar == std::string::npos) {
            out.push_back(path.substr(start));
            break;
        }
        out.push_back(path.substr(start, bar - start));
        start = bar + 1;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Instance names
// ---------------------------------------------------------------------------

HDB_INSTANCE_NAME::HDB_INSTANCE_NAME(HDB_NAME_MGR* mgr, HDB_INSTANCE_NAME* parent, std::string leaf, std::string path,
                                     unsigned id)
    : m_mgr(mgr), m_parent(parent), m_leaf(std::move(leaf)), m_path(std::move(path)), m_id(id) {}

void HDB_INSTANCE_NAME::get_hpath_to_root(std::string* out) const {
    if (out) *out = m_path;
}

void HDB_INSTANCE_NAME::get_short_hpath(std::string* out, HDB_HPATH_FORMAT_TYPE) const {
    if (out) *out = m_path;
}

std::string HDB_INSTANCE_NAME::get_hpath_to_root() const {
    std::string s;
    get_hpath_to_root(&s);
    return s;
}

std::string HDB_INSTANCE_NAME::get_short_hpath() const {
    std::string s;
    get_short_hpath(&s, HDB_HPATH_FORMAT_DEFAULT);
    return s;
}

HDB_INSTANCE_NAME* HDB_INSTANCE_NAME::create_name(HDB_INSTANCE_NAME* root, const std::string& relative, unsigned flags,
                                                  int, HDB_SOURCE_COMPONENT_COLLECTION*, bool) {
    if (!root || relative.empty()) return nullptr;
    std::vector<std::string> levels = HDB_HPATH::split(relative);
    for (const std::string& l : levels)
        if (l.empty()) return nullptr;
    HDB_INSTANCE_NAME* cur = root;
    for (const std::string& l : levels) cur = root->m_mgr->get_or_create_child(cur, l);
    cur->set_flag(flags);
    return cur;
}

HDB_INSTANCE_NAME* HDB_INSTANCE_NAME::create_synthesized_name(HDB_INSTANCE_NAME* base, const std::string& suffix, bool,
                                                              bool) {
    if (!base) return nullptr;
    HDB_NAME_MGR* mgr = base->m_mgr;
    std::string leaf = base->m_leaf + suffix;
    std::string text = leaf;
    for (unsigned n = 1; mgr->find_name(base->m_parent ? base->m_parent->m_path + HDB_HPATH::SEPARATOR + text : text);
         ++n)
        text = leaf + "~" + std::to_string(n);
    HDB_INSTANCE_NAME* name = mgr->get_or_create_child(base->m_parent, text);
    if (name) name->set_flag(HDB_NAME_FLAG_ENGINE_MADE);
    return name;
}

// ---------------------------------------------------------------------------
// Name manager
// ---------------------------------------------------------------------------

HDB_NAME_MGR::HDB_NAME_MGR() = default;
HDB_NAME_MGR::~HDB_NAME_MGR() = default;

HDB_INSTANCE_NAME* HDB_NAME_MGR::find_name(const std::string& path) const {
    auto it = m_by_path.find(path);
    return it == m_by_path.end() ? nullptr : it->second;
}

HDB_INSTANCE_NAME* HDB_NAME_MGR::get_or_create_child(HDB_INSTANCE_NAME* parent, const std::string& leaf,
                                                      bool* created) {
    if (created) *created = false;
    if (leaf.empty() || leaf.find(HDB_HPATH::SEPARATOR) != std::string::npos) return nullptr;
    if (parent && parent->m_mgr != this) return nullptr;
    std::string path;
    if (parent) {
        path.reserve(parent->m_path.size() + 1 + leaf.size());
        path.append(parent->m_path).push_back(HDB_HPATH::SEPARATOR);
    }
    path.append(leaf);
    // One hash of the path for both the lookup and the insertion.
    auto slot = m_by_path.emplace(path, nullptr);
    if (!slot.second) return slot.first->second;
    try {
        const unsigned id = unsigned(m_names.size()) + 1;
        m_names.push_back(
            std::unique_ptr<HDB_INSTANCE_NAME>(new HDB_INSTANCE_NAME(this, parent, leaf, std::move(path), id)));
    } catch (...) {
        m_by_path.erase(slot.first);
        throw;
    }
    HDB_INSTANCE_NAME* name = m_names.back().get();
    slot.first->second = name;
    if (parent) parent->m_children.push_back(name);
    if (created) *created = true;
    return name;
}

HDB_INSTANCE_NAME* HDB_NAME_MGR::get_or_create_name(const std::string& path) {
    if (path.empty()) return nullptr;
    if (HDB_INSTANCE_NAME* found = find_name(path)) return found;
    std::vector<std::string> levels = HDB_HPATH::split(path);
    for (const std::string& l : levels)
        if (l.empty()) return nullptr;
    HDB_INSTANCE_NAME* cur = nullptr;
    for (const std::string& l : levels) cur = get_or_create_child(cur, l);
    return cur;
}

HDB_INSTANCE_NAME* HDB_NAME_MGR::get_iname(unsigned id) const {
    if (id == 0 || id > m_names.size()) return nullptr;
    return m_names[id - 1].get();
}

void HDB_NAME_MGR::clear() {
    m_by_path.clear();
    m_names.clear();
}

namespace {

HDB_NAME_MGR*& current_mgr_slot() {
    static HDB_NAME_MGR* current = nullptr;
    return current;
}

HDB_NAME_MGR* default_mgr() {
    static HDB_NAME_MGR* mgr = new HDB_NAME_MGR();  // lives for the process: atoms anywhere may point to its names
    return mgr;
}

}  // namespace

HDB_NAME_MGR* hdb_get_current_name_mgr() {
    HDB_NAME_MGR* m = current_mgr_slot();
    return m ? m : default_mgr();
}

void hdb_set_current_name_mgr(HDB_NAME_MGR* mgr) { current_mgr_slot() = mgr; }

// ---------------------------------------------------------------------------
// Action-point instances
// ---------------------------------------------------------------------------

HDB_ACTION_PT_INSTANCE::HDB_ACTION_PT_INSTANCE(HDB_NAME_MGR* mgr) : m_mgr(mgr ? mgr : hdb_get_current_name_mgr()) {
    set_string_option(ACF_READ_LOG_FILE, "OFF");
}

HDB_ACTION_PT_INSTANCE::~HDB_ACTION_PT_INSTANCE() {
    if (m_mgr && m_mgr->get_current_action_point_instance() == this) m_mgr->uninit();
}

HDB_INSTANCE_NAME* HDB_ACTION_PT_INSTANCE::get_instance_name(const std::string& path) const {
    return m_mgr ? m_mgr->find_name(path) : nullptr;
}

HDB_SOURCE_FILE* HDB_ACTION_PT_INSTANCE::create_source_file(const std::string& name, int type) {
    if (name.empty()) return nullptr;
    for (const auto& f : m_source_files)
        if (f->name == name) return f.get();
    m_source_files.push_back(std::make_unique<HDB_SOURCE_FILE>());
    m_source_files.back()->name = name;
    m_source_files.back()->type = type;
    return m_source_files.back().get();
}

const char* hdb_option_kind_word(HDB_OPTION_KIND kind) {
    switch (kind) {
    case HDB_OPTION_BOOL: return "bool";
    case HDB_OPTION_INT: return "int";
    case HDB_OPTION_ENUM: return "enum";
    case HDB_OPTION_STRING: return "string";
    }
    return "string";
}
