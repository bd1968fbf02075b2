// The check of a whole change log before a replay applies any entry.
//
// The check walks the entries in file order and follows the atoms they
// name: an atom of the netlist as loaded (its class and terms as they are),
// a cell an INSERT_ATOM entry makes (a logic cell or a register of the
// replaying family, the register with its clear input) or a cell a node
// description rebuilds (a logic cell with the inputs of its port codes and
// the outputs it lists), and the terms later entries add, re-type or remove
// on them.  Every field a handler reads is tried against that model: the
// atom the entry names, its kind, the port type and index of the term it
// reads or makes, the lut-mask kind, the slots of a connection entry, the
// port codes and outputs of a node description.  The first entry the replay
// could not apply cleanly refuses the whole log, naming the file and line.
//
// What the model does not follow it does not judge: an atom whose terms an
// entry changes in a way the check cannot tell (a latch's constants folded
// into its mask, a constant cell that may be an existing one, a clock
// buffer that may be matched, the pair of cells of a rebuilt high-speed
// adder, whose entries are judged by the ports the pair has) keeps only what
// is certain of it, and an atom an earlier entry may have deleted is left to
// the handler, which refuses the name with its own reason.
//
// The output terms an entry reads by name (the reference of a new cell, the
// terms a boundary port moves between, the sources of a connection entry of
// a logic cell, register or I/O cell, the sources of a clock buffer not
// known by its output's name, the outputs a family-27 node description
// takes over) are looked up as the handlers look them up: the loaded terms
// the name table holds, the boundary ports, and every name an earlier entry
// gives an output term (a new output term, the outputs of a node
// description, a clock buffer, a "_LOG" form of a taken name).  That set
// only grows: a name an earlier entry may have deleted is left to the
// handler.  The sources of a node description, found through the fanin of
// the cells it replaces, are left to the handler too.  A new cell whose name
// lies outside the hierarchy the replay makes its cells under gets another
// name, so a later entry naming it is refused.
#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <set>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_log.h"
#include "db/ruve/ruve_msgs.h"
#include "db/ruve/ruve_net_util.h"
#include "suite/bpm/bpm.h"
#include "suite/cdb/cdb.h"
#include "suite/dev/dev.h"
#include "suite/hdb/hdb.h"
#include "suite/logdb/logdb.h"
#include "suite/msg/msg.h"

namespace {

// A term as the check follows it: the port-type field, the usages and the
// index by which get_input_term_by_type / get_output_term_by_type find it.
struct CHECK_TERM {
    int port;
    std::vector<int> usage;
    int index;
    bool answers(int p, int i) const {
        return index == i && (port == p || std::find(usage.begin(), usage.end(), p) != usage.end());
    }
};

// An atom as the check follows it.  Without a class nothing is known of it
// but that the name may resolve; without known terms only its class is
// judged.
struct CHECK_ATOM {
    const CDB_ATOM_CLASS_INFO* info = nullptr;
    int atom_type = 0;
    bool terms_known = false;
    // A six-input LUT whose mask an entry set may have given it an F input.
    bool data_f_unsure = false;
    bool latch = false;
    bool ff = false;  // a register as the family's net utility tells it
    bool hs_adder = false;
    // The line of the INSERT_ATOM entry that made the cell under another
    // name than the one it gave (outside the replay's hierarchy), or 0.
    int made_elsewhere_line = 0;
    std::vector<CHECK_TERM> iterms;
    std::vector<CHECK_TERM> oterms;
};

std::vector<CHECK_TERM>& terms_of(CHECK_ATOM& atom, bool input) { return input ? atom.iterms : atom.oterms; }

// A port type of the suite's range that the class has.
bool class_has_port(const CDB_ATOM_CLASS_INFO& info, bool input, int port) {
    if (port < 0 || port >= (input ? int(DB_MAX_INPUT_PORT_TYPE) : int(DB_MAX_OUTPUT_PORT_TYPE))) return false;
    return (input ? info.ports->input_slot(port) : info.ports->output_slot(port)) != CDB_NO_PORT_SLOT;
}

// A port of one slot: its single term has index 0.
bool class_port_is_fixed(const CDB_ATOM_CLASS_INFO& info, bool input, int port) {
    return (input ? info.ports->fixed_input_slot(port) : info.ports->fixed_output_slot(port)) != CDB_NO_PORT_SLOT;
}

template <class TERM>
CHECK_TERM term_as_loaded(const TERM* term, int index) {
    CHECK_TERM t{int(term->get_port_type()), {}, index};
    for (const uint16_t* u = term->begin_usage(); u != term->end_usage(); ++u)
        t.usage.push_back(*u == 0xFFFF ? -1 : int(*u));
    return t;
}

// The port type of the connection slot of a node of that type, or the
// illegal port type.
int slot_port(int slot, int atom_type) { return int(RUVE_LOG::port_type_of_code(slot, CDB_ATOM_TYPE(atom_type))); }

// The input and output port types of a high-speed adder in a node
// description (rebuilt as a pair of belvick cells).
bool hs_adder_code(int code) { return (code >= 0 && code <= 3) || code == 9 || code == 10; }
bool hs_adder_output(int port) {
    return port == DB_SUM_OUT0 || port == DB_SUM_OUT1 || port == DB_COUT0 || port == DB_COUT1;
}

// The input ports of a high-speed adder that the entries going to its pair
// of cells may name.
bool hs_adder_input(int port) {
    return (port >= DB_DATA_A && port <= DB_DATA_D) || port == DB_CIN0 || port == DB_CIN1;
}

// Whether a six-input mask may gain its cell an F input when it is set: a
// mask whose two 32-bit halves differ depends on input F, and the
// conversions between the families keep a mask that does not independent
// of it.
bool mask_may_add_data_f(const CDB_ATOM_CLASS_INFO* info, uint64_t mask) {
    return info && info->lut_inputs == 6 && (mask >> 32) != (mask & 0xFFFFFFFFu);
}

// The term the handler would find: known present, known absent, or unsure
// (a term the check does not follow).
enum PRESENCE { ABSENT, PRESENT, UNSURE };

PRESENCE find_term(const CHECK_ATOM& atom, bool input, int port, int index) {
    if (!atom.terms_known) return UNSURE;
    for (const CHECK_TERM& t : input ? atom.iterms : atom.oterms)
        if (t.answers(port, index)) return PRESENT;
    if (input && atom.data_f_unsure && port == DB_DATA_F && index == 0) return UNSURE;
    return ABSENT;
}

void drop_term(CHECK_ATOM& atom, bool input, int port, int index) {
    std::vector<CHECK_TERM>& terms = terms_of(atom, input);
    for (auto t = terms.begin(); t != terms.end(); ++t)
        if (t->answers(port, index)) {
            terms.erase(t);
            return;
        }
}

std::string port_text(bool input, int port, int index) {
    return std::string(input ? "input" : "output") + " term of port type " + std::to_string(port) +
           (index ? " and index " + std::to_string(index) : std::string());
}

std::string class_name(const CHECK_ATOM& atom) { return std::string("a ") + atom.info->class_name; }

std::string no_such_iterm(const CHECK_ATOM& atom, int port, int index) {
    return class_name(atom) + " has no " + port_text(true, port, index);
}

// Why a term of (port, index) cannot be made on the atom, or empty.
std::string make_term_fault(const CHECK_ATOM& atom, bool input, int port, int index) {
    const char* side = input ? "input" : "output";
    if (port < 0 || port >= (input ? int(DB_MAX_INPUT_PORT_TYPE) : int(DB_MAX_OUTPUT_PORT_TYPE)))
        return std::to_string(port) + " is no " + side + " port type";
    if (!atom.info) return std::string();
    if (!class_has_port(*atom.info, input, port))
        return class_name(atom) + " has no " + side + " port of type " + std::to_string(port);
    if (index != 0 && class_port_is_fixed(*atom.info, input, port))
        return class_name(atom) + " has one " + side + " term of port type " + std::to_string(port) +
               " (index 0), not index " + std::to_string(index);
    return std::string();
}

std::string unknown_oterm(const std::string& name) {
    return "no output term of the netlist or of the log's earlier entries has the name " + name;
}

const char* const NO_ATOM = "no atom of the netlist or of the log's earlier entries has that name";

// A tie word of a connection slot ("~GND" only in the old format).
bool is_tie_word(const std::string& w, bool old_format) {
    return w == "VCC" || w == "GND" || (old_format && w == "~GND");
}

}  // namespace

// The check itself: the model of the atoms and output names as the log's
// entries so far leave them, and one method per group of entry kinds.  Each
// method gives the reason the replay could not apply the current entry, or
// empty.
class RUVE_LOG_REPLAY_CHECK {
public:
    RUVE_LOG_REPLAY_CHECK(RUVE_LOG& log, const std::string& file_name);
    // The refusal of the first entry the replay could not apply, or empty.
    std::string check(const std::vector<RUVE_LOG::REPLAY_ENTRY>& entries);

private:
    void load_netlist();
    // Whether a handler resolves an output term of that name.
    bool oterm_known(const std::string& name);
    // Whether a name the replay makes is found again under its own text.
    bool made_name_found(const std::string& name);
    // The atom an entry names (followed from the netlist as loaded on first
    // use), or null.
    CHECK_ATOM* find_atom(const std::string& name);
    // A cell the replay makes under that name, of the class given.
    CHECK_ATOM& make_atom(const std::string& name, const CDB_ATOM_CLASS_INFO* info, bool ff);
    std::string made_elsewhere(const CHECK_ATOM& atom) const;

    // The groups of entry kinds.
    std::string check_named_atom();
    std::string check_adder_pair();
    std::string check_insertion();
    std::string check_term_edit();
    std::string check_lut_mask();
    std::string check_mac_setting();
    std::string check_ports_and_partitions();
    std::string check_node_description();
    std::string check_node_ports(const LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO& node, bool hs_adder, std::set<int>* inputs,
                                 std::set<int>* outputs) const;
    std::string check_connection();
    std::string check_clock_buffer();

    RUVE_LOG& m_log;
    const std::string m_file_name;
    RUVE_API* const m_api;
    RUVE_NET_UTIL* const m_net_util;
    const bool m_dorrel;
    // The classes of the cells the replay makes (the families'
    // create_new_comb_node and create_new_ff_node); none for another family.
    const CDB_ATOM_CLASS_INFO* m_comb_class = nullptr;
    const CDB_ATOM_CLASS_INFO* m_ff_class = nullptr;
    std::string m_root_path;  // the hierarchy the replay makes its names under

    // The atoms of the netlist as loaded, by the id of their name, and the
    // partitions and boundary ports the boundary-port manager knows.
    std::unordered_map<unsigned, CDB_ATOM_NODE*> m_loaded;
    BPM_BOUNDARY_PORT_MANAGER* m_bpm = nullptr;
    std::set<std::string> m_partitions;
    std::set<std::string> m_boundary_ports;
    // The output-term names the handlers resolve: the loaded terms of the
    // name table (the family's build_name_id_to_oterm_map) by name id, and
    // the names the boundary ports and the log's entries give, by text.
    std::unordered_set<unsigned> m_loaded_oterm_ids;
    std::unordered_set<std::string> m_oterm_names;
    // The output names node descriptions take over, whose "_LOG" forms
    // name outputs too.
    std::unordered_set<std::string> m_taken_names;
    // The atoms the entries named so far, by the name they used.
    std::unordered_map<std::string, CHECK_ATOM> m_atoms;
    std::string m_revision = RUVE_LOG::INITIAL_REVISION;

    // The entry being checked, its line, the atom it names (null when it
    // names none the check follows) and whether that atom's class is known;
    // the input term it names.
    const LOGDB_FSYN_LOG_ENTRY* m_entry = nullptr;
    int m_line = 0;
    CHECK_ATOM* m_atom = nullptr;
    bool m_known = false;
    int m_port = 0;
    int m_index = 0;
};

RUVE_LOG_REPLAY_CHECK::RUVE_LOG_REPLAY_CHECK(RUVE_LOG& log, const std::string& file_name)
    : m_log(log),
      m_file_name(file_name),
      m_api(log.get_api()),
      m_net_util(log.get_net_util()),
      m_dorrel(m_api && m_api->get_base_family_code() == DEV_FAMILY_DORREL) {
    const bool belvick = m_api && m_api->get_base_family_code() == DEV_FAMILY_BELVICK;
    if (belvick) {
        m_comb_class = &CDB_ATOM_BLV_LCELL_COMB::class_info();
        m_ff_class = &CDB_ATOM_BLV_LCELL_FF::class_info();
    } else if (m_dorrel) {
        m_comb_class = &CDB_ATOM_DORREL_LCELL_COMB::class_info();
        m_ff_class = &CDB_ATOM_DORREL_LCELL_FF::class_info();
    }
    const HDB_INSTANCE_NAME* root = m_log.replay_name_root();
    if (root) m_root_path = root->get_hpath_to_root();
    load_netlist();
}

void RUVE_LOG_REPLAY_CHECK::load_netlist() {
    RUVE_ENV* env = m_api ? m_api->get_ruve_env() : nullptr;
    m_bpm = env ? env->get_boundary_port_manager() : nullptr;
    if (m_bpm) {
        for (int id = 0; id < m_bpm->get_num_partitions(); ++id) m_partitions.insert(m_api->get_partition_name(id));
        for (int id = 0; id < m_bpm->get_num_boundary_ports(); ++id)
            m_boundary_ports.insert(m_api->get_boundary_port_name(id));
    }
    m_oterm_names.insert(m_boundary_ports.begin(), m_boundary_ports.end());
    CDB_ATOM_NETLIST* netlist = m_api ? m_api->get_atom_netlist() : nullptr;
    if (!netlist) return;
    for (CDB_ATOM_NODE* node : *netlist) {
        if (!node) continue;
        if (node->get_instance_name()) m_loaded[node->get_instance_name()->get_id()] = node;
        const CDB_ATOM_OTERM* primary = node->get_primary_output_term();
        for (const CDB_ATOM_OTERM* t : node->get_output_terms()) {
            if (!t || !t->get_instance_name() || t->get_port_type() == DB_OUTPUT_PORT_TYPE(6)) continue;
            if (!t->has_fanout() && !node->is_lcell_hsadder() && t != primary) continue;
            m_loaded_oterm_ids.insert(t->get_instance_name()->get_id());
            // An adder's second carry output is known without its "_cout1"
            // ending as well.
            if (!node->is_lcell_hsadder()) continue;
            const std::string path = t->get_instance_name()->get_short_hpath();
            for (const char* tail : {"~_cout1", "_cout1"}) {
                const size_t n = std::char_traits<char>::length(tail);
                if (path.size() > n && path.compare(path.size() - n, n, tail) == 0) {
                    m_oterm_names.insert(path.substr(0, path.size() - n));
                    break;
                }
            }
        }
    }
}

bool RUVE_LOG_REPLAY_CHECK::oterm_known(const std::string& name) {
    if (m_oterm_names.count(name) || !RUVE_LOG::duplicated_bp_original(name).empty()) return true;
    // A taken output whose name was in use gets a "_LOG" form of it.
    if (m_taken_names.count(RUVE_LOG::log_form_base(name))) return true;
    HDB_INSTANCE_NAME* iname = m_log.get_instance_name_from_string(name);
    return iname && m_loaded_oterm_ids.count(iname->get_id());
}

// A name that exists, or one below the replay's hierarchy with no empty
// level (create_instance_name makes any other under the hierarchy).
bool RUVE_LOG_REPLAY_CHECK::made_name_found(const std::string& name) {
    if (m_log.get_instance_name_from_string(name)) return true;
    const std::string relative = HDB_HPATH::remove_base_hpath(name, m_root_path);
    const std::string separator(1, HDB_HPATH::SEPARATOR);
    return !m_root_path.empty() && relative != name && !relative.empty() && relative.front() != HDB_HPATH::SEPARATOR &&
           relative.back() != HDB_HPATH::SEPARATOR && relative.find(separator + separator) == std::string::npos;
}

CHECK_ATOM* RUVE_LOG_REPLAY_CHECK::find_atom(const std::string& name) {
    auto it = m_atoms.find(name);
    if (it != m_atoms.end()) return &it->second;
    HDB_INSTANCE_NAME* iname = m_log.get_instance_name_from_string(name);
    auto l = iname ? m_loaded.find(iname->get_id()) : m_loaded.end();
    if (l == m_loaded.end()) return nullptr;
    CDB_ATOM_NODE* node = l->second;
    CHECK_ATOM& atom = m_atoms[name];
    atom.info = &node->get_class_info();
    atom.atom_type = node->get_atom_type();
    atom.terms_known = true;
    atom.latch = m_net_util && m_net_util->is_latch(node);
    atom.ff = m_net_util && m_net_util->is_ff(node);
    // A term in a one-slot port is found under index 0.
    for (const CDB_ATOM_ITERM* t : node->get_input_terms())
        if (t)
            atom.iterms.push_back(term_as_loaded(
                t, class_port_is_fixed(*atom.info, true, t->get_port_type()) ? 0 : t->get_unordered_index()));
    for (const CDB_ATOM_OTERM* t : node->get_output_terms())
        if (t)
            atom.oterms.push_back(
                term_as_loaded(t, class_port_is_fixed(*atom.info, false, t->get_port_type()) ? 0 : t->get_index()));
    return &atom;
}

CHECK_ATOM& RUVE_LOG_REPLAY_CHECK::make_atom(const std::string& name, const CDB_ATOM_CLASS_INFO* info, bool ff) {
    CHECK_ATOM& atom = m_atoms[name];
    atom = CHECK_ATOM();
    atom.info = info;
    atom.atom_type = info ? info->atom_type : 0;
    atom.terms_known = info != nullptr;
    atom.ff = ff;
    return atom;
}

std::string RUVE_LOG_REPLAY_CHECK::made_elsewhere(const CHECK_ATOM& atom) const {
    return "the INSERT_ATOM entry of line " + std::to_string(atom.made_elsewhere_line) +
           " made that cell outside the hierarchy " + m_root_path + ", under another name";
}

std::string RUVE_LOG_REPLAY_CHECK::check(const std::vector<RUVE_LOG::REPLAY_ENTRY>& entries) {
    // The first entry of an insertion no END_OF_LOG_PRINT closed yet: new
    // cells reach the netlist at the END_OF_LOG_PRINT that closes their batch.
    const RUVE_LOG::REPLAY_ENTRY* open_insert = nullptr;
    for (const RUVE_LOG::REPLAY_ENTRY& r : entries) {
        m_entry = r.entry.get();
        m_line = r.line;
        const int type = m_entry->m_type;
        const auto refuse = [&](const std::string& reason) {
            return RUVE_LOG::replay_refusal(m_file_name, r.line, *m_entry, reason);
        };
        if (type < 0 || type >= LOGDB_FSYN_LOG_OPERATION_COUNT || type == LOGDB_FSYN_LOG_OPERATION_UNUSED_4 ||
            type == LOGDB_FSYN_LOG_OPERATION_UNUSED_5)
            return refuse("the replay applies no entry of type " + std::to_string(type));

        // Insertions and their closing entry; the dorrel replay queues the
        // clock buffers it makes like new cells.
        if (type == LOGDB_FSYN_LOG_OPERATION_INSERT_ATOM ||
            (m_dorrel && type == LOGDB_FSYN_LOG_OPERATION_CONFIRM_CLKBUF)) {
            if (!open_insert) open_insert = &r;
        } else if (type == LOGDB_FSYN_LOG_OPERATION_END_OF_LOG_PRINT) {
            open_insert = nullptr;
        } else if (type == LOGDB_FSYN_LOG_OPERATION_END_OF_LOG && open_insert) {
            break;
        }
        if (const auto* rev = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_REVISION_NUMBER*>(m_entry))
            m_revision = rev->m_revision;

        std::string reason = check_named_atom();
        if (reason.empty()) {
            // The kind's row of the kinds table names the check that tries it.
            switch (RUVE_LOG::kind_group(type)) {
                case RUVE_LOG::KIND::GROUP::NONE: break;
                case RUVE_LOG::KIND::GROUP::INSERTION: reason = check_insertion(); break;
                case RUVE_LOG::KIND::GROUP::TERM_EDIT: reason = check_term_edit(); break;
                case RUVE_LOG::KIND::GROUP::LUT_MASK: reason = check_lut_mask(); break;
                case RUVE_LOG::KIND::GROUP::MAC_SETTING: reason = check_mac_setting(); break;
                case RUVE_LOG::KIND::GROUP::PORTS_AND_PARTITIONS: reason = check_ports_and_partitions(); break;
                case RUVE_LOG::KIND::GROUP::NODE_DESCRIPTION: reason = check_node_description(); break;
                case RUVE_LOG::KIND::GROUP::CLOCK_BUFFER: reason = check_clock_buffer(); break;
                case RUVE_LOG::KIND::GROUP::CONNECTION: reason = check_connection(); break;
            }
        }
        if (!reason.empty()) return refuse(reason);
    }
    if (open_insert)
        return RUVE_LOG::replay_refusal(m_file_name, open_insert->line, *open_insert->entry,
                                        "no END_OF_LOG_PRINT entry closes it");
    return std::string();
}

// The atom the entry names, a rebuilt high-speed adder's pair, and the input
// term the handler reads.
std::string RUVE_LOG_REPLAY_CHECK::check_named_atom() {
    const int type = m_entry->m_type;
    const bool needs_atom = RUVE_LOG::kind_has(type, RUVE_LOG::KIND::NEEDS_ATOM);
    m_atom = nullptr;
    if (needs_atom || RUVE_LOG::is_connection_kind(type)) {
        m_atom = find_atom(m_entry->m_node_name);
        if (!m_atom && needs_atom) return NO_ATOM;
        if (m_atom && m_atom->made_elsewhere_line) {
            if (needs_atom) return made_elsewhere(*m_atom);
            m_atom = nullptr;
        }
    }
    m_known = m_atom && m_atom->info;
    m_port = 0;
    m_index = 0;
    RUVE_LOG::logged_iterm(*m_entry, &m_port, &m_index);
    if (m_atom && m_atom->hs_adder) {
        const std::string reason = check_adder_pair();
        if (!reason.empty()) return reason;
    }
    if (RUVE_LOG::kind_has(type, RUVE_LOG::KIND::READS_ITERM) && m_known &&
        find_term(*m_atom, true, m_port, m_index) == ABSENT)
        return no_such_iterm(*m_atom, m_port, m_index);
    return std::string();
}

// A rebuilt high-speed adder: its entries go to the input term of the
// pair's cell that holds the logged port (index 0); entries that need the
// adder as one atom cannot be applied.
std::string RUVE_LOG_REPLAY_CHECK::check_adder_pair() {
    const int type = m_entry->m_type;
    if (RUVE_LOG::kind_has(type, RUVE_LOG::KIND::TO_ADDER_PAIR)) {
        if (!hs_adder_input(m_port)) return std::to_string(m_port) + " is no input port type of a high-speed adder";
        if (m_index != 0) return "the inputs of a high-speed adder have index 0, not " + std::to_string(m_index);
    } else if (RUVE_LOG::is_connection_kind(type)) {
        const auto* ram = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_RAM*>(m_entry);
        if (!ram) return "a rebuilt high-speed adder takes connection entries of type 31";
        for (size_t i = 0; i < ram->m_sources.size(); ++i)
            if (ram->m_sources[i] != "UNCHANGED" && !hs_adder_input(ram->m_port_types[i]))
                return std::to_string(ram->m_port_types[i]) + " is no input port type of a high-speed adder";
    } else if (RUVE_LOG::kind_has(type, RUVE_LOG::KIND::NEEDS_ATOM)) {
        return "the atom is a rebuilt high-speed adder";
    }
    return std::string();
}

std::string RUVE_LOG_REPLAY_CHECK::check_insertion() {
    const auto* k = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_INSERT_ATOM*>(m_entry);
    if (!k) return std::string();
    // The new cell is placed by its reference's output term.
    if (!oterm_known(k->m_ref_name)) return unknown_oterm(k->m_ref_name);
    // A register gets its clear input at once (tied to VCC).
    CHECK_ATOM& made = make_atom(k->m_node_name, k->m_is_comb ? m_comb_class : m_ff_class, !k->m_is_comb);
    if (!k->m_is_comb && made.info) made.iterms.push_back(CHECK_TERM{DB_CLEAR, {DB_CLEAR}, 0});
    if (!made_name_found(k->m_node_name)) made.made_elsewhere_line = m_line;
    return std::string();
}

// Entries that make, re-type, remove or read one term of the atom.
std::string RUVE_LOG_REPLAY_CHECK::check_term_edit() {
    CHECK_ATOM* atom = m_atom;
    switch (m_entry->m_type) {
        case LOGDB_FSYN_LOG_OPERATION_CREATE_ITERM:
        case LOGDB_FSYN_LOG_OPERATION_CREATE_OTERM: {
            const bool input = m_entry->m_type == LOGDB_FSYN_LOG_OPERATION_CREATE_ITERM;
            int port = 0;
            int index = 0;
            if (input) {
                const auto* k = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_CREATE_ITERM*>(m_entry);
                if (!k) break;
                port = k->m_port_type;
                index = RUVE_LOG::logged_iterm_index(m_revision, k->m_port_index);
            } else {
                const auto* k = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_CREATE_OTERM*>(m_entry);
                if (!k) break;
                port = k->m_port_type;
                if (k->m_oterm_name.empty()) return "the output term has no name";
                m_oterm_names.insert(k->m_oterm_name);
            }
            const std::string fault = make_term_fault(*atom, input, port, index);
            if (!fault.empty()) return fault;
            // An input term of the same port and index is replaced; a
            // second output term of a port is not made.
            if (!input && find_term(*atom, false, port, 0) == PRESENT)
                return "the atom has an output term of port type " + std::to_string(port) + " already";
            if (input) drop_term(*atom, true, port, index);
            if (atom->terms_known) terms_of(*atom, input).push_back(CHECK_TERM{port, {port}, index});
            break;
        }
        case LOGDB_FSYN_LOG_OPERATION_SET_USAGE_AS: {
            const auto* k = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_SET_USAGE_AS*>(m_entry);
            if (!k || !atom) break;
            if (k->m_new_port_type < 0 || k->m_new_port_type >= int(DB_MAX_INPUT_PORT_TYPE))
                return std::to_string(k->m_new_port_type) + " is no input port type";
            if (!m_known || !atom->terms_known) break;
            for (CHECK_TERM& t : atom->iterms) {
                if (!t.answers(m_port, m_index)) continue;
                if (std::find(t.usage.begin(), t.usage.end(), k->m_new_port_type) != t.usage.end()) break;
                if (int(t.usage.size()) >= CDB_PORT_USAGE::CAPACITY)
                    return "the input term has " + std::to_string(CDB_PORT_USAGE::CAPACITY) + " usages already";
                t.usage.push_back(k->m_new_port_type);
                break;
            }
            break;
        }
        case LOGDB_FSYN_LOG_OPERATION_REPLACE_INPUT_TERM_BY_TYPE:
        case LOGDB_FSYN_LOG_OPERATION_DISCONNECT_BOUNDARY_PORT_ID: {
            // A register whose term is gone is passed over.
            if (!m_known || atom->hs_adder) break;
            if (!atom->ff && find_term(*atom, true, m_port, m_index) == ABSENT)
                return no_such_iterm(*atom, m_port, m_index);
            if (m_entry->m_type == LOGDB_FSYN_LOG_OPERATION_REPLACE_INPUT_TERM_BY_TYPE) drop_term(*atom, true, m_port, 0);
            break;
        }
        case LOGDB_FSYN_LOG_OPERATION_REMOVE_UNORDERED_FANOUT_TERM: {
            const auto* k = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_REMOVE_UNORDERED_FANOUT_TERM*>(m_entry);
            if (k && atom) drop_term(*atom, false, k->m_port_type, k->m_port_index);
            break;
        }
        case LOGDB_FSYN_LOG_OPERATION_SET_INVERT_OBSERVABLE: {
            const auto* k = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_SET_INVERT_OBSERVABLE*>(m_entry);
            if (k && m_known && find_term(*atom, false, k->m_port_type, 0) == ABSENT)
                return class_name(*atom) + " has no " + port_text(false, k->m_port_type, 0);
            break;
        }
        default: break;
    }
    return std::string();
}

std::string RUVE_LOG_REPLAY_CHECK::check_lut_mask() {
    const auto* k = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_SET_LUTMASK*>(m_entry);
    if (!k) return std::string();
    if (k->m_lutmask_type < LOGDB_FSYN_LOG_ENTRY_SET_LUTMASK::NORMAL ||
        k->m_lutmask_type > LOGDB_FSYN_LOG_ENTRY_SET_LUTMASK::CARRY)
        return std::to_string(k->m_lutmask_type) + " is no lut-mask type (0, 1 or 2)";
    if (!m_known) return std::string();
    if (!(m_atom->info->kinds & CDB_KIND_LCELL_COMB)) return class_name(*m_atom) + " has no LUT mask";
    if (mask_may_add_data_f(m_atom->info, k->m_lutmask)) m_atom->data_f_unsure = true;
    return std::string();
}

std::string RUVE_LOG_REPLAY_CHECK::check_mac_setting() {
    if (!m_known) return std::string();
    if (!(m_atom->info->kinds & (CDB_KIND_MAC_MULT | CDB_KIND_MAC_OUT))) return class_name(*m_atom) + " is no MAC block";
    // The clock and clear settings name one of the block's control slots,
    // or none (-1).
    int slot = -1;
#define RUVE_CHECK_MAC_SLOT(KIND) \
    if (const auto* k = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_##KIND*>(m_entry)) slot = k->m_value;
    RUVE_CHECK_MAC_SLOT(SET_OUTPUT_PORT_CLOCK)
    RUVE_CHECK_MAC_SLOT(SET_OUTPUT_PORT_CLEAR)
    RUVE_CHECK_MAC_SLOT(SET_INPUT_PORT_CLOCK)
    RUVE_CHECK_MAC_SLOT(SET_INPUT_PORT_CLEAR)
#undef RUVE_CHECK_MAC_SLOT
    if (slot < -1 || slot >= CDB_ATOM_MAC::NUM_CONTROL_SLOTS)
        return std::to_string(slot) + " is no control slot of a MAC block (-1 to " +
               std::to_string(CDB_ATOM_MAC::NUM_CONTROL_SLOTS - 1) + ")";
    return std::string();
}

// Boundary ports, partitions and the other atom an entry names.
std::string RUVE_LOG_REPLAY_CHECK::check_ports_and_partitions() {
    if (const auto* k = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_SET_BOUNDARY_PORT_ID*>(m_entry)) {
        // The boundary port by its name (a duplicated port's name is
        // resolved by the replay itself).
        if (!m_boundary_ports.count(k->m_bp_name) && RUVE_LOG::duplicated_bp_original(k->m_bp_name).empty())
            return "no boundary port is named " + k->m_bp_name;
    } else if (const auto* k = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_COPY_ATOM_LOCATION_CONSTRAINTS*>(m_entry)) {
        const CHECK_ATOM* other = find_atom(k->m_other_node_name);
        if (!other)
            return "no atom of the netlist or of the log's earlier entries has the name " + k->m_other_node_name;
        if (other->made_elsewhere_line) return made_elsewhere(*other);
    } else if (const auto* k = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_MOVE_BOUNDARY_PORT_ID*>(m_entry)) {
        if (!oterm_known(k->m_source_oterm_name)) return unknown_oterm(k->m_source_oterm_name);
        if (!oterm_known(k->m_dest_oterm_name)) return unknown_oterm(k->m_dest_oterm_name);
    } else if (const auto* k = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_IGNORE_PARTITION_BP_INFO*>(m_entry)) {
        if (m_bpm && !m_partitions.count(k->m_part_name)) return "no partition is named " + k->m_part_name;
    }
    return std::string();
}

std::string RUVE_LOG_REPLAY_CHECK::check_node_description() {
    if (m_revision != RUVE_LOG::REPLAY_REVISION) {
        std::unique_ptr<MSG_E> message(MSG_RUVE::E::FSYN_LOG_CREATED_FROM_WRONG_VELTRANE_REVISION());
        if (message) message->post();
        return "the log was written by revision \"" + m_revision + "\", not \"" + RUVE_LOG::REPLAY_REVISION + "\"";
    }
    const auto* k = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO*>(m_entry);
    if (!k) return std::string();
    const std::string& node_name = k->m_node_name;
    // The dorrel replay takes over the outputs it names (a new share output
    // aside).
    for (size_t i = 0; m_dorrel && !k->m_is_gnd_or_vcc && i < k->m_output_port_name.size(); ++i)
        if (i < k->m_output_port_type.size() && k->m_output_port_type[i] != DB_SHARE_OUT &&
            !oterm_known(k->m_output_port_name[i]))
            return unknown_oterm(k->m_output_port_name[i]) + " (output " + std::to_string(i) + ")";
    // The names its outputs take (an adder's second carry output also
    // without its "_cout1" ending; a constant cell its own).
    m_oterm_names.insert(node_name);
    for (const std::string& name : k->m_output_port_name) {
        m_oterm_names.insert(name);
        m_taken_names.insert(name);
        if (name.size() > 6) m_oterm_names.insert(name.substr(0, name.size() - 6));
    }
    if (!k->m_part_name.empty() && !m_partitions.count(k->m_part_name)) return "no partition is named " + k->m_part_name;
    const bool hs_adder = !m_dorrel && k->m_store_type == HS_ADDER_NODE;
    if (k->m_is_gnd_or_vcc && !hs_adder) {
        // A constant cell: an existing one or a new one under the name.
        if (k->m_output_port_type.size() != 1)
            return "a constant node has one output, not " + std::to_string(k->m_output_port_type.size());
        make_atom(node_name, nullptr, false);
        return std::string();
    }
    if (m_dorrel && k->m_store_type != NORMAL_NODE && k->m_store_type != LATCH_NODE)
        return std::to_string(k->m_store_type) + " is no node type the replay rebuilds (" +
               std::to_string(NORMAL_NODE) + " or " + std::to_string(LATCH_NODE) + ")";
    std::set<int> inputs;
    std::set<int> outputs;
    const std::string fault = check_node_ports(*k, hs_adder, &inputs, &outputs);
    if (!fault.empty()) return fault;
    if (hs_adder) {
        // The pair's cells and the adder's own name, whose entries go to the
        // pair: not followed.
        make_atom(node_name, nullptr, false).hs_adder = true;
        make_atom(node_name + "_HS_ADDER_NODE1", nullptr, false);
        make_atom(node_name + "_HS_ADDER_NODE2", nullptr, false);
        return std::string();
    }
    // The rebuilt cell takes the name; a latch folds its constant inputs
    // into the mask, so its terms are not followed.
    CHECK_ATOM& cell = make_atom(node_name, m_comb_class, false);
    if (k->m_store_type == LATCH_NODE) {
        cell.terms_known = false;
        cell.latch = true;
        return std::string();
    }
    for (int in : inputs) cell.iterms.push_back(CHECK_TERM{in, {in}, 0});
    for (int out : outputs) cell.oterms.push_back(CHECK_TERM{out, {out}, 0});
    cell.data_f_unsure = mask_may_add_data_f(m_comb_class, k->m_lutmask);
    return std::string();
}

// The port codes and output port types of a node description: each a code
// of the logic-cell table, each input once, on a port the new cell has (a
// high-speed adder: the data and carry codes of the pair); the inputs and
// outputs the new cell gets.
std::string RUVE_LOG_REPLAY_CHECK::check_node_ports(const LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO& node, bool hs_adder,
                                                    std::set<int>* inputs, std::set<int>* outputs) const {
    const LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO* k = &node;
    const CDB_ATOM_CLASS_INFO* comb = m_comb_class;
    bool latch_words = false;
    for (size_t i = 0; i < k->m_input_port_type.size(); ++i) {
        const int code = k->m_input_port_type[i];
        const std::string& word = k->m_connection_array[i];
        latch_words = latch_words || word == "CLEAR" || word == "PRESET" || word == "ENABLE0" || word == "ENABLE1" ||
                      word == "FEEDBACK";
        const int cell_port = comb ? slot_port(code, comb->atom_type) : DB_MAX_INPUT_PORT_TYPE;
        if (hs_adder ? !hs_adder_code(code) : cell_port == DB_MAX_INPUT_PORT_TYPE)
            return std::to_string(code) + " is no port code of " + (hs_adder ? "a high-speed adder" : "a logic cell");
        if (latch_words && !hs_adder) continue;
        if (!hs_adder && comb && !class_has_port(*comb, true, cell_port))
            return std::string("a ") + comb->class_name + " has no input port of type " + std::to_string(cell_port) +
                   " (port code " + std::to_string(code) + ")";
        if (!inputs->insert(hs_adder ? code : cell_port).second)
            return "port code " + std::to_string(code) + " is given twice";
    }
    const std::string cell_kind = hs_adder ? std::string("a high-speed adder")
                                  : comb   ? std::string("a ") + comb->class_name
                                           : std::string("a logic cell");
    for (int out : k->m_output_port_type) {
        if (hs_adder ? !hs_adder_output(out) : !(comb && class_has_port(*comb, false, out)))
            return std::to_string(out) + " is no output port type of " + cell_kind;
        if (!outputs->insert(out).second) return "output port type " + std::to_string(out) + " is given twice";
    }
    return std::string();
}

std::string RUVE_LOG_REPLAY_CHECK::check_connection() {
    // A name no atom has may be a boundary port's: passed over.
    if (!m_known || m_atom->hs_adder) return std::string();
    const auto* k = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION*>(m_entry);
    if (!k) return std::string();
    const CHECK_ATOM& atom = *m_atom;
    const uint32_t kinds = atom.info->kinds;
    const bool comb = kinds & CDB_KIND_LCELL_COMB;
    const bool ff = m_dorrel ? (kinds & CDB_KIND_FF) : (kinds & CDB_KIND_LCELL_FF);
    const bool io = m_dorrel ? (kinds & CDB_KIND_IO) : (kinds & CDB_KIND_PIN);
    if (!comb && !ff && !io) {
        // Any other atom takes the per-edit form.
        const auto* ram = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_RAM*>(m_entry);
        if (!ram) return class_name(atom) + " takes connection entries of type 31";
        for (size_t i = 0; i < ram->m_sources.size(); ++i) {
            const std::string& s = ram->m_sources[i];
            if ((s == "VCC" || s == "GND" || s == "~GND") &&
                find_term(atom, true, ram->m_port_types[i], ram->m_port_indices[i]) == ABSENT)
                return class_name(atom) + " has no " + port_text(true, ram->m_port_types[i], ram->m_port_indices[i]) +
                       " to tie to " + s;
        }
        return std::string();
    }
    const size_t slots = comb ? 11 : ff ? 9 : 16;
    if (k->m_connection_array.size() != slots)
        return class_name(atom) + " takes " + std::to_string(slots) + " connection slots, not " +
               std::to_string(k->m_connection_array.size());
    const bool old_format = RUVE_LOG::is_old_format(m_revision);
    // A source by name (an input with a boundary-port id, which only a
    // netlist with boundary ports has, is left alone).
    for (size_t i = 0; i < slots && m_boundary_ports.empty(); ++i) {
        const std::string& w = k->m_connection_array[i];
        if (w == "UNCHANGED" || w == "DISCONNECT" || is_tie_word(w, old_format)) continue;
        if (!oterm_known(w)) return unknown_oterm(w) + " (connection slot " + std::to_string(i) + ")";
    }
    // The slots of a logic cell or register that tie or (in the belvick
    // replay) connect an input need the input term; a latch's and an I/O
    // cell's slots map by their own rules.
    if (io || atom.latch) return std::string();
    for (size_t i = 0; i < slots; ++i) {
        const std::string& w = k->m_connection_array[i];
        if (w == "UNCHANGED" || w == "DISCONNECT") continue;
        if (!is_tie_word(w, old_format) && m_dorrel) continue;
        const int slot_type = slot_port(int(i), atom.atom_type);
        if (slot_type == DB_MAX_INPUT_PORT_TYPE)
            return class_name(atom) + " has no input of connection slot " + std::to_string(i);
        if (find_term(atom, true, slot_type, 0) == ABSENT)
            return class_name(atom) + " has no " + port_text(true, slot_type, 0) + " for connection slot " +
                   std::to_string(i) + " (" + w + ")";
    }
    return std::string();
}

std::string RUVE_LOG_REPLAY_CHECK::check_clock_buffer() {
    // A buffer matched or made: its output's name may name it.
    const auto* k = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_CONFIRM_CLKBUF*>(m_entry);
    if (!k) return std::string();
    // A buffer not known by its output's name is matched or made from its
    // sources.
    if (!oterm_known(k->m_output_name)) {
        if (!oterm_known(k->m_clock_source)) return unknown_oterm(k->m_clock_source);
        if (!k->m_second_source.empty() && !oterm_known(k->m_second_source)) return unknown_oterm(k->m_second_source);
    }
    if (!m_atoms.count(k->m_output_name) && !find_atom(k->m_output_name)) make_atom(k->m_output_name, nullptr, false);
    m_oterm_names.insert(k->m_output_name);
    return std::string();
}

std::string RUVE_LOG::check_replay_log(const std::vector<REPLAY_ENTRY>& entries, const std::string& file_name) {
    return RUVE_LOG_REPLAY_CHECK(*this, file_name).check(entries);
}

