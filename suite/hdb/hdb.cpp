#include "suite/hdb/hdb.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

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
                                     unsigned id, std::uint64_t path_hash)
    : m_mgr(mgr), m_parent(parent), m_leaf(std::move(leaf)), m_path(std::move(path)), m_path_hash(path_hash), m_id(id) {}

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
    // Every level must be non-empty before anything is made.
    if (relative.front() == HDB_HPATH::SEPARATOR || relative.back() == HDB_HPATH::SEPARATOR ||
        relative.find(std::string(2, HDB_HPATH::SEPARATOR)) != std::string::npos)
        return nullptr;
    HDB_INSTANCE_NAME* cur = root;
    size_t start = 0;
    while (true) {
        size_t bar = relative.find(HDB_HPATH::SEPARATOR, start);
        const size_t end = bar == std::string::npos ? relative.size() : bar;
        cur = root->m_mgr->get_or_create_child(cur, relative.data() + start, end - start, nullptr, 0, nullptr);
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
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

namespace {

// 64-bit FNV-1a over the path text.  It is taken byte by byte, so the hash of
// "a|b" continues the hash of "a" with "|b": a child's hash is its parent's
// extended by the separator and the leaf.
constexpr std::uint64_t PATH_HASH_START = 14695981039346656037ull;

inline std::uint64_t extend_path_hash(std::uint64_t hash, const char* text, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        hash ^= static_cast<unsigned char>(text[i]);
        hash *= 1099511628211ull;
    }
    return hash;
}

inline std::uint64_t extend_path_hash(std::uint64_t hash, char c) { return extend_path_hash(hash, &c, 1); }

// Spreads the hash over the table index and the stored tag.
inline std::uint64_t mix_path_hash(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

inline std::uint64_t slot_tag(std::uint64_t mixed) { return mixed & 0xffffffff00000000ull; }

}  // namespace

HDB_INSTANCE_NAME* HDB_NAME_MGR::name_in_slot(size_t slot) const {
    const std::uint64_t value = m_slots[slot];
    return value == 0 ? nullptr : m_names[(value & 0xffffffffull) - 1].get();
}

template <class SAME>
size_t HDB_NAME_MGR::probe(std::uint64_t hash, SAME same) const {
    const size_t mask = m_slots.size() - 1;
    const std::uint64_t mixed = mix_path_hash(hash);
    const std::uint64_t tag = slot_tag(mixed);
    for (size_t i = static_cast<size_t>(mixed) & mask;; i = (i + 1) & mask) {
        const std::uint64_t slot = m_slots[i];
        if (slot == 0) return i;
        if (slot_tag(slot) == tag && same(name_in_slot(i))) return i;
    }
}

void HDB_NAME_MGR::grow_index() {
    // Kept at most half full: probes stay short and an empty slot always ends one.
    size_t size = m_slots.empty() ? 64 : m_slots.size();
    while (size < 2 * (m_names.size() + 1)) size *= 2;
    if (size == m_slots.size()) return;
    m_slots.assign(size, 0);
    const size_t mask = size - 1;
    for (const auto& name : m_names) {
        const std::uint64_t mixed = mix_path_hash(name->m_path_hash);
        size_t i = static_cast<size_t>(mixed) & mask;
        while (m_slots[i] != 0) i = (i + 1) & mask;
        m_slots[i] = slot_tag(mixed) | name->m_id;
    }
}

HDB_INSTANCE_NAME* HDB_NAME_MGR::find_name(const std::string& path) const {
    if (m_slots.empty()) return nullptr;
    return name_in_slot(probe(extend_path_hash(PATH_HASH_START, path.data(), path.size()),
                              [&path](const HDB_INSTANCE_NAME* name) { return name->m_path == path; }));
}

HDB_INSTANCE_NAME* HDB_NAME_MGR::find_name_extending(const HDB_INSTANCE_NAME* base, const char* more,
                                                     size_t size) const {
    if (!base || base->m_mgr != this || m_slots.empty()) return nullptr;
    const std::string& base_path = base->m_path;
    return name_in_slot(probe(extend_path_hash(base->m_path_hash, more, size), [&](const HDB_INSTANCE_NAME* name) {
        const std::string& path = name->m_path;
        return path.size() == base_path.size() + size && path.compare(0, base_path.size(), base_path) == 0 &&
               path.compare(base_path.size(), size, more, size) == 0;
    }));
}

HDB_INSTANCE_NAME* HDB_NAME_MGR::get_or_create_child(HDB_INSTANCE_NAME* parent, const std::string& leaf,
                                                      bool* created) {
    return get_or_create_child(parent, leaf.data(), leaf.size(), nullptr, 0, created);
}

HDB_INSTANCE_NAME* HDB_NAME_MGR::get_or_create_child_joined(HDB_INSTANCE_NAME* parent, const std::string& first,
                                                             const std::string& second, bool* created) {
    return get_or_create_child(parent, first.data(), first.size(), second.data(), second.size(), created);
}

HDB_INSTANCE_NAME* HDB_NAME_MGR::get_or_create_child(HDB_INSTANCE_NAME* parent, const char* first,
                                                      size_t first_size, const char* second, size_t second_size,
                                                      bool* created) {
    if (created) *created = false;
    if (second_size == 0) second = "";
    const size_t size = first_size + second_size;
    if (size == 0 || std::memchr(first, HDB_HPATH::SEPARATOR, first_size) != nullptr ||
        std::memchr(second, HDB_HPATH::SEPARATOR, second_size) != nullptr)
        return nullptr;
    if (parent && parent->m_mgr != this) return nullptr;
    std::uint64_t hash =
        parent ? extend_path_hash(parent->m_path_hash, HDB_HPATH::SEPARATOR) : PATH_HASH_START;
    hash = extend_path_hash(extend_path_hash(hash, first, first_size), second, second_size);
    // A path is its parent's path, "|" and the leaf, and parents are
    // interned: the same parent and leaf is the same path.
    auto same = [=](const HDB_INSTANCE_NAME* name) {
        const std::string& leaf = name->m_leaf;
        return name->m_parent == parent && leaf.size() == size && leaf.compare(0, first_size, first, first_size) == 0 &&
               leaf.compare(first_size, second_size, second, second_size) == 0;
    };
    // The empty slot the probe ends at is where the new name goes, unless
    // the table grows first.
    size_t slot = 0;
    if (!m_slots.empty()) {
        slot = probe(hash, same);
        if (HDB_INSTANCE_NAME* name = name_in_slot(slot)) return name;
    }
    std::string leaf;
    leaf.reserve(size);
    leaf.append(first, first_size).append(second, second_size);
    std::string path;
    if (parent) {
        path.reserve(parent->m_path.size() + 1 + size);
        path.append(parent->m_path).push_back(HDB_HPATH::SEPARATOR);
    }
    path.append(leaf);
    const bool grown = 2 * (m_names.size() + 1) > m_slots.size();
    if (grown) grow_index();
    const unsigned id = unsigned(m_names.size()) + 1;
    m_names.push_back(std::unique_ptr<HDB_INSTANCE_NAME>(
        new HDB_INSTANCE_NAME(this, parent, std::move(leaf), std::move(path), id, hash)));
    HDB_INSTANCE_NAME* name = m_names.back().get();
    try {
        if (parent) parent->m_children.push_back(name);
    } catch (...) {
        m_names.pop_back();
        throw;
    }
    if (grown) slot = probe(hash, same);
    m_slots[slot] = slot_tag(mix_path_hash(hash)) | id;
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
    m_slots.clear();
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
