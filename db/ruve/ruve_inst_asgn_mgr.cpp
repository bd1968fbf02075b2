/*
 * Resolves per-instance overrides into one bit set per output terminal and uses those sets to
 * permit or refuse netlist changes. A run of init reads the compiler settings as defaults,
 * rebuilds the map through add_oterm and switches the manager off again when no terminal differs
 * from the defaults. After that, set_flag_mask chooses the kinds to test and is_operation_allowed
 * matches them against the stored set, adding terminals that appeared since init. While the
 * manager is disabled or inactive the queries permit everything.
 */
#include "db/ruve/ruve_inst_asgn_mgr.h"

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_global.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"

// The position in this array is both the kind and the bit number, so reordering the settings would
// change the meaning of every stored set and flag mask.
const int RUVE_INST_ASGN_MGR::ACF_VARIABLE_FROM_FSYN_INST_ASGN[RUVE_INST_ASGN_COUNT] = {699, 700, 701, 702, 696, 697};

RUVE_INST_ASGN_MGR::RUVE_INST_ASGN_MGR(RUVE_API* api)
    : m_enabled(true), m_active(false), m_flag_mask(0), m_default_assignments(0), m_fsyn_api(api) {
    for (bool& on : m_instance_assignment_on) on = false;
    if (!api) RUVE_INTERNAL_ERROR("fsyn_api");
    if (cfg_is_on("fsyn_disable_fsyn_instance_assignments")) {
        // Nothing in init turns this back on. With it off, add_oterm refuses every terminal, so
        // init counts none as affected and leaves the manager inactive.
        m_enabled = false;
        RUVE_DEBUG.msg(1, "FSYN instance assignments are disabled.");
    }
    RUVE_DEBUG.msg(100, "Constructed %s", "RUVE_INST_ASGN_MGR");
}

RUVE_INST_ASGN_MGR::~RUVE_INST_ASGN_MGR() {
    m_hash_map.clear();
    RUVE_DEBUG.msg(100, "Destroyed %s", "RUVE_INST_ASGN_MGR");
}

// The terminal must have a node, because the node is dereferenced without a test.
RUVE_INST_ASGN_MGR::OTERM_KEY RUVE_INST_ASGN_MGR::key_of(CDB_ATOM_OTERM* oterm) {
    return OTERM_KEY(oterm->get_my_node()->get_id(), static_cast<int>(oterm->get_port_type()),
                     static_cast<int>(oterm->get_index()));
}

void RUVE_INST_ASGN_MGR::init() {
    RUVE_DEBUG.msg(1, "Initializing fsyn instance assignments.");
    // Must be set before the netlist walk, since add_oterm does nothing while the manager is
    // inactive.
    m_active = true;
    m_default_assignments = 0;
    for (int k = 0; k < RUVE_INST_ASGN_COUNT; ++k) {
        // With only kinds 0 and 2 switched on, the defaults become 0x1 | 0x4 = 0x5.
        if (m_fsyn_api &&
            m_fsyn_api->get_csf_option_bool(static_cast<ACF_VARIABLE_TYPE_ENUM>(ACF_VARIABLE_FROM_FSYN_INST_ASGN[k])))
            m_default_assignments |= 1u << k;
        m_instance_assignment_on[k] = false;
    }
    m_hash_map.clear();
    // A zero mask permits every operation, so nothing is restricted until set_flag_mask is called.
    m_flag_mask = 0;

    int total = 0;
    int affected = 0;
    CDB_ATOM_NETLIST* netlist = m_fsyn_api ? m_fsyn_api->get_atom_netlist() : nullptr;
    if (netlist) {
        for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
            CDB_ATOM_NODE* node = *it;
            if (!RUVE_CHECK(node)) continue;
            for (CDB_ATOM_OTERM* oterm : node->get_output_terms()) {
                if (!oterm) continue;
                ++total;
                if (add_oterm(oterm)) ++affected;
            }
        }
    }
    RUVE_DEBUG.msg(1, "Found instance assignments affecting %d (of %d) oterms.", affected, total);
    if (affected == 0) {
        RUVE_DEBUG.msg(1,
                       "No nodes in the design are affected by FSYN instance assignments, disabling the instance "
                       "assignment manager.");
        // From here the queries answer true without a lookup, even for kinds whose compiler
        // setting is off.
        m_active = false;
        m_hash_map.clear();
    }
}

bool RUVE_INST_ASGN_MGR::add_oterm(CDB_ATOM_OTERM* oterm) {
    if (!m_enabled || !m_active) return false;
    if (!RUVE_CHECK(oterm)) return false;
    if (!RUVE_CHECK(oterm->get_my_node())) return false;

    // An existing entry is overwritten from the defaults, so adding a terminal twice refreshes its
    // set instead of accumulating old overrides.
    unsigned& entry = m_hash_map[key_of(oterm)];
    entry = m_default_assignments;
    bool affected = false;
    HDB_INSTANCE_NAME* instance = oterm->get_instance_name();
    for (int k = 0; k < RUVE_INST_ASGN_COUNT; ++k) {
        HDB_BOOL_OPTION* option = HDB_BOOL_OPTION::get_bool_option(instance, ACF_VARIABLE_FROM_FSYN_INST_ASGN[k]);
        if (!option) continue;
        const bool on = option->parse_on_off_value();
        if (on)
            entry |= 1u << k;
        else
            entry &= ~(1u << k);
        // The comparison is with the default, not with the presence of an option. With defaults
        // 0x5, turning kind 1 on gives 0x7 and counts as affected; turning kind 2 on changes
        // nothing and does not count.
        if (on != (((m_default_assignments >> k) & 1u) != 0)) {
            affected = true;
            if (on) m_instance_assignment_on[k] = true;
        }
    }
    return affected;
}

bool RUVE_INST_ASGN_MGR::is_operation_allowed(CDB_ATOM_OTERM* oterm) {
    if (!m_enabled || !m_active) return true;
    if (!RUVE_CHECK(oterm) || !RUVE_CHECK(oterm->get_my_node())) return true;
    auto iter = m_hash_map.find(key_of(oterm));
    if (iter == m_hash_map.end()) {
        // A terminal created after init gets its set on first query.
        add_oterm(oterm);
        iter = m_hash_map.find(key_of(oterm));
    }
    if (!RUVE_CHECK(iter != m_hash_map.end())) return true;
    // One shared bit is enough: a set of 0x5 passes mask 0x6 through bit 2 but fails mask 0x2.
    return m_flag_mask == 0 || (iter->second & m_flag_mask) != 0;
}

// One refused terminal refuses the whole atom; an atom without output terminals is allowed.
bool RUVE_INST_ASGN_MGR::is_operation_allowed(CDB_ATOM_NODE* node) {
    if (!m_enabled || !m_active) return true;
    if (!RUVE_CHECK(node)) return true;
    for (CDB_ATOM_OTERM* oterm : node->get_output_terms()) {
        if (!oterm) continue;
        if (!is_operation_allowed(oterm)) return false;
    }
    return true;
}

bool RUVE_INST_ASGN_MGR::is_instance_assignment_on(RUVE_INSTANCE_ASSIGNMENT_ENUM kind) const {
    // RUVE_INST_ASGN_COUNT is itself a value of the enum but lies one past the end of the array.
    if (kind < 0 || kind >= RUVE_INST_ASGN_COUNT) {
        RUVE_INTERNAL_ERROR("kind >= 0 && kind < RUVE_INST_ASGN_COUNT");
        return false;
    }
    return m_instance_assignment_on[kind];
}

void RUVE_INST_ASGN_MGR::set_flag_mask(unsigned mask) {
    RUVE_DEBUG.msg(1, "Setting instance assignment flag mask to 0x%X.", mask);
    m_flag_mask = mask;
}

void RUVE_INST_ASGN_MGR::dump_assignments() {
    RUVE_DEBUG.msg(1, "Dumping instance assignments...");
    if (!m_enabled || !m_active) {
        RUVE_DEBUG.msg(1, "INST_ASGN DUMP: Assignment manager disabled, no dump.");
        return;
    }
    RUVE_DEBUG.msg(1, "INST_ASGN DUMP: flag mask: 0x%X", m_flag_mask);
    RUVE_DEBUG.msg(1, "INST_ASGN DUMP: default assignments: 0x%X", m_default_assignments);
    RUVE_DEBUG.msg(1, "INST_ASGN DUMP: %8s | %8s | Oterm Name", "Enabled", "Value");
    CDB_ATOM_NETLIST* netlist = m_fsyn_api ? m_fsyn_api->get_atom_netlist() : nullptr;
    if (!netlist) return;
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
        CDB_ATOM_NODE* node = *it;
        if (!RUVE_CHECK(node)) continue;
        for (CDB_ATOM_OTERM* oterm : node->get_output_terms()) {
            if (!oterm) continue;
            // The query runs before the lookup because it may add the missing entry that the next
            // line prints.
            const bool allowed = is_operation_allowed(oterm);
            auto entry = m_hash_map.find(key_of(oterm));
            const unsigned value = entry != m_hash_map.end() ? entry->second : 0u;
            HDB_INSTANCE_NAME* instance = oterm->get_instance_name();
            const std::string name = instance ? instance->get_hpath_to_root() : std::string();
            RUVE_DEBUG.msg(1, "INST_ASGN DUMP: %8d | 0x%06x | %s", allowed ? 1 : 0, value, name.c_str());
        }
    }
}
