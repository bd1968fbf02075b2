// Net utility: instance names, creation of cells and terminals, the logged
// edits (the edit wrapper's change plus the timing mark), virtual
// multiplexers and the LAB-wide reconnection of a sink.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_node_factory.h"
#include "suite/cdb/cdb.h"
#include "suite/cmp/cmp.h"
#include "suite/hdb/hdb.h"
#include "suite/mem/mem.h"

// ---------------------------------------------------------------------------
// Instance names
// ---------------------------------------------------------------------------

std::string RUVE_NET_UTIL::get_name(const CDB_ATOM_ITERM* iterm) const {
    if (!RUVE_CHECK(iterm)) return std::string();
    std::string source;
    if (const CDB_ATOM_OTERM* oterm = iterm->get_source())
        source = get_name(oterm);
    else if (iterm->is_logical_gnd())
        source = "gnd";
    else if (iterm->is_logical_vcc())
        source = "vcc";
    else
        source = "nil";
    const CDB_ATOM_NODE* node = iterm->get_my_node();
    return source + " -> " + (node ? get_name(node) : std::string());
}

// The compile's action-point instance, reached through the API's environment.
static HDB_ACTION_PT_INSTANCE* action_point_instance_of(RUVE_API* api) {
    RUVE_ENV* env = api ? api->get_ruve_env() : nullptr;
    CMP_FACADE* cmp = env ? env->get_cmp() : nullptr;
    HDB_ACTION_PT_INSTANCE* ap_instance = cmp ? cmp->get_action_point_instance() : nullptr;
    RUVE_CHECK(ap_instance);
    return ap_instance;
}

HDB_INSTANCE_NAME* RUVE_NET_UTIL::get_instance_name_from_string(std::string name) {
    HDB_ACTION_PT_INSTANCE* ap_instance = action_point_instance_of(m_fsyn_api);
    return ap_instance ? ap_instance->get_instance_name(name) : nullptr;
}

// The name `name` (a full path) made under the instance's root; the caller
// has found no name of that path.
static HDB_INSTANCE_NAME* create_absent_instance_name(HDB_ACTION_PT_INSTANCE* ap_instance, const std::string& name) {
    HDB_INSTANCE_NAME* ap_root = ap_instance->get_m_rooted_at();
    if (!RUVE_CHECK(ap_root)) return nullptr;
    const std::string& temp_name = ap_root->get_path();
    if (!RUVE_CHECK(!temp_name.empty())) return nullptr;
    const std::string relative = HDB_HPATH::remove_base_hpath(name, temp_name);
    HDB_INSTANCE_NAME* created = HDB_INSTANCE_NAME::create_name(ap_root, relative, HDB_NAME_FLAG_ENGINE_MADE, 0,
                                                                ap_instance->get_source_component_collection(), false);
    if (!created) RUVE_INTERNAL_ERROR("Could not generate valid instance name pointer in Hierarchy Database.");
    return created;
}

HDB_INSTANCE_NAME* RUVE_NET_UTIL::create_instance_name(const std::string& name) {
    HDB_ACTION_PT_INSTANCE* ap_instance = action_point_instance_of(m_fsyn_api);
    if (!ap_instance) return nullptr;
    if (HDB_INSTANCE_NAME* existing = ap_instance->get_instance_name(name)) return existing;
    return create_absent_instance_name(ap_instance, name);
}

// A taken candidate that a user defined and nobody holds yet (not reserved,
// protected or already made by the engine) becomes the engine's: true, with
// the mark set.
static bool take_over_defined_name(HDB_INSTANCE_NAME* name) {
    if (!name->test_flag(HDB_NAME_FLAG_DEFINED) || name->test_flag(HDB_NAME_FLAG_RESERVED) ||
        name->test_flag(HDB_NAME_FLAG_ENGINE_MADE) || name->test_flag(HDB_NAME_FLAG_PROTECTED))
        return false;
    name->set_flag(HDB_NAME_FLAG_ENGINE_MADE);
    return true;
}

namespace {

constexpr size_t MAX_DIGITS = 20;  // of an unsigned long long

// A number that counts up from 0 and its decimal text (the text
// std::to_string gives), kept in step: a step changes the last digits in
// place instead of writing the whole number again.
class DECIMAL_COUNTER {
public:
    DECIMAL_COUNTER() {
        for (char& d : m_digits) d = '0';
    }
    // The digits, left-aligned; the buffer holds MAX_DIGITS characters, so
    // that it can be copied whole.
    const char* digits() const { return m_digits; }
    size_t size() const { return m_size; }

    unsigned long long value() const { return m_value; }
    // Jumps to `value` (its text written whole).
    void set(unsigned long long value) {
        const std::string text = std::to_string(value);
        m_value = value;
        m_size = text.size();
        for (size_t i = 0; i < MAX_DIGITS; ++i) m_digits[i] = i < m_size ? text[i] : '0';
    }

    // The next number (2^64 wraps to 0, as the number itself does).
    void advance() {
        if (++m_value == 0) {
            m_digits[0] = '0';
            m_size = 1;
            return;
        }
        size_t i = m_size;
        while (i > 0 && m_digits[i - 1] == '9') m_digits[--i] = '0';
        if (i > 0) {
            ++m_digits[i - 1];
        } else {
            // All nines: one digit more, a 1 followed by zeros.
            m_digits[0] = '1';
            m_digits[m_size++] = '0';
        }
    }

private:
    unsigned long long m_value = 0;
    char m_digits[MAX_DIGITS];
    size_t m_size = 1;
};

// The text after base's path of a numbered candidate: the suffix, then the
// number in decimal.  The suffix is copied once; each number is written in
// place after it.
class NUMBERED_REST {
public:
    explicit NUMBERED_REST(std::string_view suffix) : m_stem(suffix.size()) {
        if (m_stem + MAX_DIGITS > sizeof m_small) {
            m_large.resize(m_stem + MAX_DIGITS);
            m_text = &m_large[0];
        }
        suffix.copy(m_text, m_stem);
    }
    NUMBERED_REST(const NUMBERED_REST&) = delete;
    NUMBERED_REST& operator=(const NUMBERED_REST&) = delete;

    // The suffix followed by the counter's number.
    void number(const DECIMAL_COUNTER& counter) {
        std::memcpy(m_text + m_stem, counter.digits(), MAX_DIGITS);
        m_size = m_stem + counter.size();
    }
    const char* data() const { return m_text; }
    size_t size() const { return m_size; }
    std::string_view text() const { return std::string_view(m_text, m_size); }

private:
    char m_small[64];
    std::string m_large;  // for a suffix too long for m_small
    char* m_text = m_small;
    size_t m_stem;
    size_t m_size = 0;
};

// One counter for the whole process: numbers are never handed out twice.
DECIMAL_COUNTER& instance_name_counter() {
    static DECIMAL_COUNTER counter;
    return counter;
}

}  // namespace

void RUVE_NET_UTIL::skip_instance_name_numbers_below(unsigned long long number) {
    DECIMAL_COUNTER& counter = instance_name_counter();
    if (counter.value() < number) counter.set(number);
}

HDB_INSTANCE_NAME* RUVE_NET_UTIL::create_instance_name(HDB_INSTANCE_NAME* base, std::string_view suffix,
                                                      std::string_view next_suffix) {
    DECIMAL_COUNTER& index = instance_name_counter();
    if (!RUVE_CHECK(base)) return nullptr;
    HDB_ACTION_PT_INSTANCE* ap_instance = action_point_instance_of(m_fsyn_api);
    if (!ap_instance) return nullptr;
    // Under the instance's root (the usual case) the new name is a sibling of
    // base: it is looked up and made in one step of the name manager, which
    // gives what the general path below gives.
    HDB_NAME_MGR* mgr = ap_instance->get_name_mgr();
    HDB_INSTANCE_NAME* root = ap_instance->get_m_rooted_at();
    HDB_INSTANCE_NAME* parent = base->get_parent();
    const bool one_level = suffix.find(HDB_HPATH::SEPARATOR) == std::string_view::npos;
    bool under_root =
        mgr && root && parent && base->get_name_mgr() == mgr && root->get_name_mgr() == mgr && one_level;
    if (under_root) {
        const HDB_INSTANCE_NAME* above = parent;
        while (above && above != root) above = above->get_parent();
        under_root = above == root;
    }
    const bool same_mgr = mgr && base->get_name_mgr() == mgr;
    // A top-level base (an imported flat name) outside the root, with a suffix
    // of one level: the path route makes the whole text one child of the root,
    // unless the text is the root's own path.  That child is made directly.
    const bool flat_child =
        same_mgr && root && root->get_name_mgr() == mgr && !root->get_path_view().empty() && !parent && one_level;
    if (!next_suffix.empty() && (under_root || flat_child)) {
        // The name that usually follows, after the same base with
        // next_suffix and the counter's next number: the memory its lookup
        // waits for is asked for now, so that it arrives while this name and
        // what the caller does in between are made.
        NUMBERED_REST next(next_suffix);
        DECIMAL_COUNTER ahead = index;
        ahead.advance();
        next.number(ahead);
        if (under_root)
            mgr->prefetch_extending(base, next.data(), next.size());
        else
            mgr->prefetch_extending_else_child_after(root, base, next.data(), next.size());
    }
    NUMBERED_REST rest(suffix);
    if (under_root) {
        // The candidate is base's path extended by the suffix and the number,
        // a sibling of base: the manager looks it up by extending base's
        // path hash, so neither the joined text is built nor base's leaf
        // hashed again.
        while (true) {
            rest.number(index);
            index.advance();
            bool created = false;
            HDB_INSTANCE_NAME* name = mgr->get_or_create_extending(base, rest.data(), rest.size(), &created);
            if (!RUVE_CHECK(name)) return nullptr;
            if (created) {
                name->set_flag(HDB_NAME_FLAG_ENGINE_MADE);
                return name;
            }
            if (take_over_defined_name(name)) return name;
        }
    }
    // Elsewhere the candidate is base's path, the suffix and the number, made
    // under the root.  The candidate is looked up as base's path extended by
    // the rest, and its text is built only to make it.
    // Base's text without making its path string (names made by the engine
    // seldom need theirs).
    const std::string_view base_path = base->get_path_view();
    while (true) {
        rest.number(index);
        index.advance();
        if (flat_child) {
            // The child's leaf is base's path followed by the rest.
            const std::string_view root_path = root->get_path_view();
            const bool is_root_path = root_path.size() == base_path.size() + rest.size() &&
                                      root_path.compare(0, base_path.size(), base_path) == 0 &&
                                      root_path.compare(base_path.size(), rest.size(), rest.data(), rest.size()) == 0;
            if (!is_root_path) {
                // The flat text is looked up and, when absent, the child made
                // after the base in one step of the manager.
                bool taken = false;
                HDB_INSTANCE_NAME* name =
                    mgr->find_extending_else_child_after(root, base, rest.data(), rest.size(), &taken);
                if (!name) {
                    RUVE_INTERNAL_ERROR("Could not generate valid instance name pointer in Hierarchy Database.");
                    return nullptr;
                }
                if (!taken) {
                    name->set_flag(HDB_NAME_FLAG_ENGINE_MADE);
                    return name;
                }
                if (take_over_defined_name(name)) return name;
                continue;  // taken: the counter has moved on, try the next number
            }
        }
        HDB_INSTANCE_NAME* existing = same_mgr ? mgr->find_name_extending(base, rest.data(), rest.size())
                                               : ap_instance->get_instance_name(std::string(base_path) += rest.text());
        if (!existing) return create_absent_instance_name(ap_instance, std::string(base_path) += rest.text());
        if (take_over_defined_name(existing)) return existing;
        // Taken: the counter has moved on, try the next number.
    }
}

// ---------------------------------------------------------------------------
// Cells and terminals
// ---------------------------------------------------------------------------

// The expert's active node factory; "No active node factory!" when none.
static RUVE_NODE_FACTORY* active_node_factory_of(RUVE_API* api) {
    RUVE_EXPERT* expert = api ? api->get_fsyn_expert() : nullptr;
    RUVE_NODE_FACTORY* factory = expert ? expert->get_active_node_factory() : nullptr;
    if (!factory) RUVE_INTERNAL_ERROR("No active node factory!");
    return factory;
}

CDB_ATOM_NODE* RUVE_NET_UTIL::create_node(CDB_ATOM_NODE* model) {
    if (!RUVE_CHECK(model)) return nullptr;
    HDB_INSTANCE_NAME* name = create_instance_name(model->get_instance_name(), "_NEW");
    RUVE_NODE_FACTORY* factory = active_node_factory_of(m_fsyn_api);
    if (!factory) return nullptr;
    return factory->create_comb_node(MEM_MANAGER::get_default_segment(), name);
}

// A fresh name after `name`, or after model's name when name is null;
// "new_name" when none results.  next_suffix: see create_instance_name.
static HDB_INSTANCE_NAME* new_name_after(RUVE_NET_UTIL* net_util, CDB_ATOM_NODE* model, HDB_INSTANCE_NAME* name,
                                         std::string_view suffix, std::string_view next_suffix = {}) {
    HDB_INSTANCE_NAME* base = name;
    if (!base) {
        if (!RUVE_CHECK(model)) return nullptr;
        base = model->get_instance_name();
    }
    HDB_INSTANCE_NAME* new_name = base ? net_util->create_instance_name(base, suffix, next_suffix) : nullptr;
    RUVE_CHECK(new_name);
    return new_name;
}

CDB_ATOM_NODE* RUVE_NET_UTIL::create_ff_node(CDB_ATOM_NODE* model, HDB_INSTANCE_NAME* name) {
    // A new register is mostly placed beside its model once it is named,
    // built and connected: the model's location is fetched meanwhile.
    RUVE_CHIP_MAP* chip_map = m_fsyn_api ? m_fsyn_api->get_fsyn_chip_map() : nullptr;
    if (chip_map && model) chip_map->prefetch_node_location(model->get_id());
    // The register's output is named next, mostly after the same name.
    HDB_INSTANCE_NAME* new_name = new_name_after(this, model, name, "_NEW_REG", "_OTERM");
    if (!new_name) return nullptr;
    RUVE_NODE_FACTORY* factory = active_node_factory_of(m_fsyn_api);
    if (!factory) return nullptr;
    CDB_ATOM_NODE* node = factory->create_ff_node(MEM_MANAGER::get_default_segment(), new_name);
    // So is the record the new atom's location goes to: a fresh id's record
    // lies on a line nothing has read yet.
    if (chip_map && node) chip_map->prefetch_node_location(node->get_id());
    return node;
}

CDB_ATOM_OTERM* RUVE_NET_UTIL::create_oterm(CDB_ATOM_NODE* model, CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port,
                                            HDB_INSTANCE_NAME* name) {
    if (!RUVE_CHECK(node)) return nullptr;
    HDB_INSTANCE_NAME* new_name = new_name_after(this, model, name, "_OTERM");
    if (!new_name) return nullptr;
    if (!RUVE_CHECK(m_fsyn_cdb_interface)) return nullptr;
    return m_fsyn_cdb_interface->fsyn_create_new_oterm(MEM_MANAGER::get_default_segment(), nullptr, node, port,
                                                       new_name);
}

CDB_ATOM_ITERM* RUVE_NET_UTIL::create_iterm(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    if (!RUVE_CHECK(node)) return nullptr;
    if (!RUVE_CHECK(m_fsyn_cdb_interface)) return nullptr;
    return m_fsyn_cdb_interface->fsyn_create_new_iterm(MEM_MANAGER::get_default_segment(), nullptr, node, port, 0);
}

void RUVE_NET_UTIL::delete_iterm(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm)) return;
    CDB_ATOM_NODE* node = iterm->get_my_node();
    use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
    if (RUVE_CHECK(m_fsyn_api)) m_fsyn_api->use_m_fsyn_cdb_interface_set_boundary_port_id(iterm, -1);
    // A terminal without a port type stays on its atom, disconnected.  The
    // edit wrapper frees the terminal it takes off the atom.
    if (iterm->get_port_type() == DB_MAX_INPUT_PORT_TYPE) return;
    use_m_fsyn_cdb_interface_replace_input_term_by_type(node, nullptr, iterm->get_port_type());
}

CDB_RE_OBJECT* RUVE_NET_UTIL::create_re_iterm(CDB_RE_NODE* node, DB_INPUT_PORT_TYPE port) {
    if (!RUVE_CHECK(node)) return nullptr;
    CDB_ATOM_NODE* atom = node->get_atom();
    if (!atom) {
        RUVE_INTERNAL_ERROR("get_atom() != 0");
        return nullptr;
    }
    const unsigned short slot = atom->implements(port);
    if (!RUVE_CHECK(slot != CDB_NO_PORT_SLOT)) return nullptr;
    CDB_RE_ITERM* iterm = CDB_RE_NODE::create_input_term(MEM_MANAGER::get_default_segment(), node, port);
    node->set_type_unsafe_input_term(slot, iterm);
    iterm->set_port_type(port);
    return iterm;
}

void RUVE_NET_UTIL::delete_re_iterm(CDB_RE_OBJECT* iterm) {
    CDB_RE_ITERM* re_iterm = dynamic_cast<CDB_RE_ITERM*>(iterm);
    if (!RUVE_CHECK(re_iterm)) return;
    CDB_RE_NODE* re_node = re_iterm->get_node();
    if (!RUVE_CHECK(re_node)) return;
    re_iterm->disconnect_from_source(CDB_NET_ITERM::CONNECT_OPEN);
    CDB_RE_ITERM* removed = CDB_RE_NODE::replace_input_term_by_type(re_node, nullptr, re_iterm->get_port_type());
    // The node gives back the term it held for the port; free the one asked
    // for in any case, once.
    if (removed && removed != re_iterm) RUVE_INTERNAL_ERROR("removed == re_iterm");
    delete re_iterm;
}

// ---------------------------------------------------------------------------
// Logged edits
// ---------------------------------------------------------------------------

void RUVE_NET_UTIL::use_m_fsyn_cdb_interface_fsyn_insert_fanout(CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(oterm) || !RUVE_CHECK(iterm) || !RUVE_CHECK(m_fsyn_cdb_interface)) return;
    m_fsyn_cdb_interface->fsyn_insert_fanout(oterm, iterm);
    if (RUVE_CHECK(m_fsyn_api)) m_fsyn_api->modify_edge(iterm, false);
}

void RUVE_NET_UTIL::use_m_fsyn_cdb_interface_disconnect_from_source(CDB_ATOM_ITERM* iterm,
                                                                    CDB_NET_ITERM::CONNECT_STATE state) {
    if (!RUVE_CHECK(iterm) || !RUVE_CHECK(m_fsyn_cdb_interface)) return;
    if (RUVE_CHECK(m_fsyn_api)) m_fsyn_api->modify_edge(iterm, true);
    m_fsyn_cdb_interface->fsyn_disconnect_from_source(iterm, state);
}

void RUVE_NET_UTIL::use_m_fsyn_cdb_interface_adopt_fanouts(CDB_ATOM_OTERM* to, CDB_ATOM_OTERM* from, bool invert) {
    if (!RUVE_CHECK(to) || !RUVE_CHECK(from) || !RUVE_CHECK(m_fsyn_cdb_interface)) return;
    // Marking an edge leaves the fanout list as it is: it is walked in place,
    // the next term fetched while this one is marked (the terms are spread
    // over memory, and each would otherwise be waited for in turn).  The
    // move stamps every fanout's atom as edited: each atom is fetched here,
    // while the list is walked, instead of one after the other then.
    if (RUVE_CHECK(m_fsyn_api))
        for (CDB_ATOM_ITERM* fanout = from->get_first_fanout(); fanout;) {
            CDB_ATOM_ITERM* next = fanout->get_next_fanout();
            if (next) __builtin_prefetch(next);
            if (const CDB_ATOM_NODE* node = fanout->get_my_node()) __builtin_prefetch(node, 1);
            m_fsyn_api->modify_edge(fanout, false);
            fanout = next;
        }
    m_fsyn_cdb_interface->fsyn_adopt_fanouts(to, from, invert);
}

void RUVE_NET_UTIL::use_m_fsyn_cdb_interface_fsyn_set_lutmask(CDB_ATOM_NODE* node, const CDB_LUTMASK& mask,
                                                              bool flag) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_fsyn_cdb_interface)) return;
    m_fsyn_cdb_interface->fsyn_set_lutmask(node, mask, flag);
    if (RUVE_CHECK(m_fsyn_api)) m_fsyn_api->modify_atom(node);
}

void RUVE_NET_UTIL::use_m_fsyn_cdb_interface_set_sum_lutmask(CDB_ATOM_NODE* node, const CDB_LUTMASK& mask,
                                                             bool flag) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_fsyn_cdb_interface)) return;
    m_fsyn_cdb_interface->fsyn_set_sum_lutmask(node, mask, flag);
    if (RUVE_CHECK(m_fsyn_api)) m_fsyn_api->modify_atom(node);
}

void RUVE_NET_UTIL::use_m_fsyn_cdb_interface_set_carry_lutmask(CDB_ATOM_NODE* node, const CDB_LUTMASK& mask,
                                                               bool flag) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_fsyn_cdb_interface)) return;
    m_fsyn_cdb_interface->fsyn_set_carry_lutmask(node, mask, flag);
    if (RUVE_CHECK(m_fsyn_api)) m_fsyn_api->modify_atom(node);
}

void RUVE_NET_UTIL::use_m_fsyn_cdb_interface_replace_input_term_by_type(CDB_ATOM_NODE* node,
                                                                        CDB_ATOM_ITERM* replacement,
                                                                        DB_INPUT_PORT_TYPE port) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_fsyn_cdb_interface)) return;
    // The term taken off is marked, and forgotten by the timing layer, while
    // it still exists (the wrapper frees it).
    if (CDB_ATOM_ITERM* current = node->get_input_term_by_type(port, 0)) {
        if (RUVE_CHECK(m_fsyn_api)) m_fsyn_api->modify_edge(current, false);
        if (current != replacement && m_fsyn_api) m_fsyn_api->forget_input_term(current);
    }
    m_fsyn_cdb_interface->fsyn_replace_input_term_by_type(node, replacement, port);
    if (replacement && RUVE_CHECK(m_fsyn_api)) m_fsyn_api->modify_edge(replacement, false);
}

void RUVE_NET_UTIL::use_m_fsyn_cdb_interface_fsyn_insert_fanout(CDB_RE_OBJECT* oterm, CDB_RE_OBJECT* iterm) {
    CDB_RE_OTERM* re_oterm = dynamic_cast<CDB_RE_OTERM*>(oterm);
    CDB_RE_ITERM* re_iterm = dynamic_cast<CDB_RE_ITERM*>(iterm);
    if (!RUVE_CHECK(re_oterm) || !RUVE_CHECK(re_iterm)) return;
    re_oterm->insert_fanout(re_iterm);
}

void RUVE_NET_UTIL::use_m_fsyn_cdb_interface_disconnect_from_source(CDB_RE_OBJECT* iterm,
                                                                    CDB_NET_ITERM::CONNECT_STATE state) {
    CDB_RE_ITERM* re_iterm = dynamic_cast<CDB_RE_ITERM*>(iterm);
    if (!RUVE_CHECK(re_iterm)) return;
    re_iterm->disconnect_from_source(state);
}

// ---------------------------------------------------------------------------
// Composite edits
// ---------------------------------------------------------------------------

// The register control inputs that unconnect_register_control_signals removes.
static bool is_register_control_port(DB_INPUT_PORT_TYPE port) {
    switch (static_cast<int>(port)) {
    case DB_ASYNCH_LOAD:
    case DB_CLEAR:
    case DB_CLOCK:
    case DB_CLOCK_ENABLE:
    case DB_SYNCH_CLEAR:
    case DB_SYNCH_LOAD: return true;
    default: return false;
    }
}

void RUVE_NET_UTIL::unconnect_register_control_signals(CDB_ATOM_NODE* lcell_atom) {
    if (!RUVE_CHECK(lcell_atom != NULL)) return;
    std::vector<CDB_ATOM_ITERM*> connected;
    for (CDB_ATOM_ITERM* term : lcell_atom->get_input_terms()) {
        if (!term || !is_register_control_port(term->get_port_type())) continue;
        if (RUVE_CHECK(m_fsyn_api)) m_fsyn_api->use_m_fsyn_cdb_interface_set_boundary_port_id(term, -1);
        if (term->is_connected()) connected.push_back(term);
    }
    // The edit wrapper frees each term it takes off the cell.
    for (CDB_ATOM_ITERM* iterm : connected) {
        if (!RUVE_CHECK(iterm)) continue;
        use_m_fsyn_cdb_interface_replace_input_term_by_type(lcell_atom, nullptr, iterm->get_port_type());
    }
}

CDB_ATOM_NODE* RUVE_NET_UTIL::create_virtual_mux(std::vector<CDB_ATOM_OTERM*> sources,
                                                 std::vector<CDB_ATOM_ITERM*> sinks, CDB_ATOM_NODE* template_node) {
    const int number_of_inputs = static_cast<int>(sources.size());
    // Without a template or with a source count no mask covers, nothing is built.
    if (!RUVE_CHECK(template_node)) return nullptr;
    if (!RUVE_CHECK(number_of_inputs >= 2 && number_of_inputs <= 6)) return nullptr;
    if (!RUVE_CHECK(m_fsyn_api) || !RUVE_CHECK(m_fsyn_cdb_interface)) return nullptr;
    // Every source must be a fresh output; checked before anything is made.
    for (CDB_ATOM_OTERM* src_oterm : sources) {
        if (!RUVE_CHECK(src_oterm)) return nullptr;
        if (!RUVE_CHECK(!src_oterm->has_fanout())) return nullptr;
    }

    CDB_ATOM_NODE* virtual_mux = create_node(template_node);
    if (!RUVE_CHECK(virtual_mux)) return nullptr;
    HDB_INSTANCE_NAME* new_name = create_instance_name(template_node->get_instance_name(), "_VMUX");
    RUVE_CHECK(new_name);
    CDB_ATOM_OTERM* new_oterm = m_fsyn_cdb_interface->fsyn_create_new_oterm(MEM_MANAGER::get_default_segment(),
                                                                            nullptr, virtual_mux, DB_COMB_OUT,
                                                                            new_name);
    RUVE_CHECK(new_oterm);
    m_fsyn_api->insert_atom(virtual_mux, template_node, RUVE_RDB_TABLE_ACTION_NEW, DB_MAX_OUTPUT_PORT_TYPE, true,
                            nullptr);

    for (int i = 0; i < number_of_inputs; ++i) {
        CDB_ATOM_ITERM* mux_iterm = create_iterm(virtual_mux, DB_INPUT_PORT_TYPE(DB_DATA_A + i));
        if (!RUVE_CHECK(mux_iterm)) continue;
        use_m_fsyn_cdb_interface_fsyn_insert_fanout(sources[static_cast<size_t>(i)], mux_iterm);
    }
    use_m_fsyn_cdb_interface_fsyn_set_lutmask(virtual_mux, get_lutmask_for_virtual_mux(number_of_inputs), false);

    CDB_ATOM_OTERM* virtual_mux_oterm = virtual_mux->get_output_term_by_type(DB_COMB_OUT, 0);
    if (RUVE_CHECK(virtual_mux_oterm)) {
        for (CDB_ATOM_ITERM* dst_iterm : sinks) {
            if (!RUVE_CHECK(dst_iterm)) continue;
            if (dst_iterm->is_connected())
                use_m_fsyn_cdb_interface_disconnect_from_source(dst_iterm, CDB_NET_ITERM::CONNECT_OPEN);
            use_m_fsyn_cdb_interface_fsyn_insert_fanout(virtual_mux_oterm, dst_iterm);
        }
    }

    RUVE_DEBUG.msg(100, "Virtual Mux Created (<%d> , %d inputs)", virtual_mux->get_id(), number_of_inputs);
    if (RUVE_EXPERT* expert = m_fsyn_api->get_fsyn_expert()) expert->add_virtual_node(virtual_mux->get_id());

    // The multiplexer sits where its template sits.  Without a chip map it
    // stays unlocated.
    if (RUVE_CHIP_MAP* chip_map = m_fsyn_api->get_fsyn_chip_map()) {
        RUVE_LOC template_location;
        RUVE_LOC location;
        if (chip_map->get_node_location(template_node->get_id(), &template_location)) {
            location.x_loc = template_location.x_loc;
            location.y_loc = template_location.y_loc;
            location.sub_loc = template_location.sub_loc;
            location.saved_info_index = -1;
        }
        chip_map->set_node_location(virtual_mux->get_id(), location);
    }
    return virtual_mux;
}

void RUVE_NET_UTIL::bypass_virtual_mux_on_iterm(CDB_ATOM_NODE* virtual_mux, CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(virtual_mux)) return;
    if (!RUVE_CHECK(m_fsyn_api) || !RUVE_CHECK(m_fsyn_api->get_fsyn_expert())) return;
    RUVE_ASSERT(m_fsyn_api->get_fsyn_expert()->is_virtual_node(virtual_mux));
    if (!RUVE_CHECK(iterm)) return;
    RUVE_ASSERT(iterm->get_my_node() == virtual_mux);

    CDB_ATOM_OTERM* src_oterm = iterm->get_source();
    if (!RUVE_CHECK(src_oterm)) return;
    CDB_ATOM_OTERM* oterm = virtual_mux->get_output_term_by_type(DB_COMB_OUT, 0);
    if (!RUVE_CHECK(oterm)) return;

    for (CDB_ATOM_ITERM* dst_iterm : oterm->get_fanouts()) {
        if (!RUVE_CHECK(dst_iterm)) continue;
        use_m_fsyn_cdb_interface_disconnect_from_source(dst_iterm, CDB_NET_ITERM::CONNECT_OPEN);
        use_m_fsyn_cdb_interface_fsyn_insert_fanout(src_oterm, dst_iterm);
    }

    CDB_ATOM_NODE* src_node = src_oterm->get_my_node();
    if (RUVE_CHECK(src_node)) RUVE_DEBUG.msg(100, "Selecting Virtual Mux input from node <%d>", src_node->get_id());
    m_fsyn_api->get_fsyn_expert()->remove_virtual_node(virtual_mux->get_id());
}

// The LAB-wide control inputs of a LUT cell.
static bool is_lab_wide_port(DB_INPUT_PORT_TYPE port) {
    switch (static_cast<int>(port)) {
    case DB_SYNCH_LOAD:
    case DB_SYNCH_CLEAR:
    case DB_ASYNCH_LOAD:
    case DB_CLEAR:
    case DB_INVERTA:
    case DB_CLOCK_ENABLE:
    case DB_CLOCK: return true;
    default: return false;
    }
}

bool RUVE_NET_UTIL::adopt_fanout_and_connect_lab_wide_signal(CDB_ATOM_ITERM* sink_iterm, CDB_ATOM_OTERM* new_source_oterm,
                                                             bool all_inputs) {
    // A missing object that a check reports is not used further.
    if (!RUVE_CHECK(sink_iterm) || !RUVE_CHECK(new_source_oterm)) return false;
    if (!RUVE_CHECK(m_fsyn_api) || !RUVE_CHECK(m_fsyn_cdb_interface)) return false;
    CDB_ATOM_NODE* sink_node = sink_iterm->get_my_node();
    if (!RUVE_CHECK(sink_node)) return false;
    RUVE_ASSERT(this->is_lcell( sink_iterm->get_my_node() ));
    CDB_ATOM_OTERM* old_source_oterm = sink_iterm->get_source();
    RUVE_CHECK(old_source_oterm);

    // One move: keep the input's settings across the reconnection.
    auto move = [this, new_source_oterm](CDB_ATOM_ITERM* iterm) {
        ITERM_FLAGS flags;
        set_iterm_flags(flags, iterm);
        use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
        use_m_fsyn_cdb_interface_fsyn_insert_fanout(new_source_oterm, iterm);
        restore_iterm_flags(flags, iterm);
    };
    move(sink_iterm);

    const DB_INPUT_PORT_TYPE port = sink_iterm->get_port_type();
    const bool lab_wide = is_lut(sink_node) && is_lab_wide_port(port);
    if (!lab_wide && !all_inputs) return false;
    // Without an old source there is nothing else to follow; without a chip
    // map the sink moves alone.
    if (!old_source_oterm) return false;
    RUVE_CHIP_MAP* chip_map = m_fsyn_api->get_fsyn_chip_map();
    if (!chip_map) return false;

    RUVE_LOC location;
    const bool found_sink_node_loc = chip_map->get_node_location(sink_node->get_id(), &location);
    if (!RUVE_CHECK(found_sink_node_loc)) return false;
    const RUVE_CHIP_MAP_LAB* lab_map = chip_map->get_lab(chip_map->get_lab_id(location.x_loc, location.y_loc));
    if (!lab_map) return false;

    // Collect first, then move: moving changes the old source's fanouts.
    std::vector<CDB_ATOM_ITERM*> to_change;
    for (const RUVE_CHIP_MAP_LAB::ENTRY& entry : *lab_map) {
        RUVE_DEBUG.msg(100, "Check atom id: %d", entry.id);
        CDB_ATOM_NODE* node_in_lab = m_fsyn_api->get_atom_from_int_id(entry.id);
        if (!RUVE_CHECK(node_in_lab)) continue;
        if (lab_wide) {
            if (!is_lut(node_in_lab)) continue;
            CDB_ATOM_ITERM* iterm = node_in_lab->get_input_term_by_type(port, 0);
            if (iterm && iterm->get_source() == old_source_oterm) to_change.push_back(iterm);
        } else {
            for (CDB_ATOM_ITERM* iterm : node_in_lab->get_input_terms())
                if (iterm && iterm->get_source() == old_source_oterm) to_change.push_back(iterm);
        }
    }
    for (CDB_ATOM_ITERM* iterm_to_change : to_change) {
        if (!RUVE_CHECK(iterm_to_change)) continue;
        move(iterm_to_change);
    }
    return false;
}
