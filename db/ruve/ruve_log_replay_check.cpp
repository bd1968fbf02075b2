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

// The input ports of a high-speed adder that the entries redirected to its
// pair of cells may name, and the kinds so redirected.
bool hs_adder_input(int port) {
    return (port >= DB_DATA_A && port <= DB_DATA_D) || port == DB_CIN0 || port == DB_CIN1;
}
bool redirected_to_hs_adder(int type) {
    switch (type) {
        case LOGDB_FSYN_LOG_OPERATION_RESET_DELAY_CHAIN:
        case LOGDB_FSYN_LOG_OPERATION_SET_CONNECTED_TO_DELAY_CHAIN:
        case LOGDB_FSYN_LOG_OPERATION_CLEAR_INVERT:
        case LOGDB_FSYN_LOG_OPERATION_SET_INVERT:
        case LOGDB_FSYN_LOG_OPERATION_SET_GLOBAL:
        case LOGDB_FSYN_LOG_OPERATION_CLEAR_GLOBAL:
        case LOGDB_FSYN_LOG_OPERATION_REPLACE_INPUT_TERM_BY_TYPE:
        case LOGDB_FSYN_LOG_OPERATION_SET_BOUNDARY_PORT_ID:
        case LOGDB_FSYN_LOG_OPERATION_DISCONNECT_BOUNDARY_PORT_ID:
        case LOGDB_FSYN_LOG_OPERATION_SET_ITERM_PROPERTIES: return true;
        default: return false;
    }
}

// Whether a six-input mask may gain its cell an F input when it is set: a
// mask whose two 32-bit halves differ depends on input F, and the
// conversions between the families keep a mask that does not independent
// of it.
bool mask_may_add_data_f(const CDB_ATOM_CLASS_INFO* info, uint64_t mask) {
    return info && info->lut_inputs == 6 && (mask >> 32) != (mask & 0xFFFFFFFFu);
}

bool is_connection_kind(int type) {
    return type >= LOGDB_FSYN_LOG_OPERATION_ADD_REMOVE_CONNECTION_LCELL_COMB &&
           type <= LOGDB_FSYN_LOG_OPERATION_ADD_REMOVE_CONNECTION_RAM;
}

// The entry kinds whose handler looks the atom up by name and fails
// (with an internal error, mostly) when no atom has it.
bool needs_atom(int type) {
    switch (type) {
        case LOGDB_FSYN_LOG_OPERATION_CREATE_ITERM:
        case LOGDB_FSYN_LOG_OPERATION_CREATE_OTERM:
        case LOGDB_FSYN_LOG_OPERATION_SET_LUTMASK:
        case LOGDB_FSYN_LOG_OPERATION_SET_USAGE_AS:
        case LOGDB_FSYN_LOG_OPERATION_RESET_DELAY_CHAIN:
        case LOGDB_FSYN_LOG_OPERATION_SET_CONNECTED_TO_DELAY_CHAIN:
        case LOGDB_FSYN_LOG_OPERATION_CLEAR_INVERT:
        case LOGDB_FSYN_LOG_OPERATION_SET_INVERT:
        case LOGDB_FSYN_LOG_OPERATION_SET_GLOBAL:
        case LOGDB_FSYN_LOG_OPERATION_CLEAR_GLOBAL:
        case LOGDB_FSYN_LOG_OPERATION_REPLACE_INPUT_TERM_BY_TYPE:
        case LOGDB_FSYN_LOG_OPERATION_REMOVE_UNORDERED_FANOUT_TERM:
        case LOGDB_FSYN_LOG_OPERATION_SET_BOUNDARY_PORT_ID:
        case LOGDB_FSYN_LOG_OPERATION_DISCONNECT_BOUNDARY_PORT_ID:
        case LOGDB_FSYN_LOG_OPERATION_SET_ITERM_PROPERTIES:
        case LOGDB_FSYN_LOG_OPERATION_SET_OUTPUT_PORT_CLOCK:
        case LOGDB_FSYN_LOG_OPERATION_SET_OUTPUT_PORT_CLEAR:
        case LOGDB_FSYN_LOG_OPERATION_SET_INPUT_PORT_CLOCK:
        case LOGDB_FSYN_LOG_OPERATION_SET_INPUT_PORT_CLEAR:
        case LOGDB_FSYN_LOG_OPERATION_SET_INPUT_PORT_WIDTH:
        case LOGDB_FSYN_LOG_OPERATION_CLEAR_ATOM_CONSTRAINTS:
        case LOGDB_FSYN_LOG_OPERATION_COPY_ATOM_LOCATION_CONSTRAINTS:
        case LOGDB_FSYN_LOG_OPERATION_SET_USER_LCELL:
        case LOGDB_FSYN_LOG_OPERATION_SET_INVERT_OBSERVABLE: return true;
        default: return false;
    }
}

// The input term (port type, index) an entry of an input-term kind reads;
// false for other kinds.
bool read_iterm(const LOGDB_FSYN_LOG_ENTRY* e, int* port, int* index) {
#define RUVE_CHECK_ITERM_KIND(KIND)                                                    \
    if (const auto* k = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_##KIND*>(e)) {          \
        *port = k->m_port_type;                                                        \
        *index = k->m_port_index;                                                      \
        return true;                                                                   \
    }
    RUVE_CHECK_ITERM_KIND(SET_USAGE_AS)
    RUVE_CHECK_ITERM_KIND(RESET_DELAY_CHAIN)
    RUVE_CHECK_ITERM_KIND(SET_CONNECTED_TO_DELAY_CHAIN)
    RUVE_CHECK_ITERM_KIND(CLEAR_INVERT)
    RUVE_CHECK_ITERM_KIND(SET_INVERT)
    RUVE_CHECK_ITERM_KIND(SET_GLOBAL)
    RUVE_CHECK_ITERM_KIND(CLEAR_GLOBAL)
    RUVE_CHECK_ITERM_KIND(SET_BOUNDARY_PORT_ID)
    RUVE_CHECK_ITERM_KIND(SET_ITERM_PROPERTIES)
#undef RUVE_CHECK_ITERM_KIND
    return false;
}

}  // namespace

std::string RUVE_LOG::check_replay_log(const std::vector<REPLAY_ENTRY>& entries, const std::string& file_name) {
    const int family = m_fsyn_api ? m_fsyn_api->get_base_family_code() : -1;
    const bool dorrel = family == DEV_FAMILY_DORREL;

    // The classes of the cells the replay makes (the families'
    // create_new_comb_node and create_new_ff_node); none for another family.
    const bool belvick = family == DEV_FAMILY_BELVICK;
    const CDB_ATOM_CLASS_INFO* comb_class = belvick  ? &CDB_ATOM_BLV_LCELL_COMB::class_info()
                                            : dorrel ? &CDB_ATOM_DORREL_LCELL_COMB::class_info()
                                                     : nullptr;
    const CDB_ATOM_CLASS_INFO* ff_class = belvick  ? &CDB_ATOM_BLV_LCELL_FF::class_info()
                                          : dorrel ? &CDB_ATOM_DORREL_LCELL_FF::class_info()
                                                   : nullptr;

    // The atoms of the netlist as loaded, by the id of their name, and the
    // partitions the boundary-port manager knows.
    std::unordered_map<unsigned, CDB_ATOM_NODE*> loaded;
    if (CDB_ATOM_NETLIST* netlist = m_fsyn_api ? m_fsyn_api->get_atom_netlist() : nullptr)
        for (CDB_ATOM_NODE* node : *netlist)
            if (node && node->get_instance_name()) loaded[node->get_instance_name()->get_id()] = node;
    RUVE_ENV* env = m_fsyn_api ? m_fsyn_api->get_ruve_env() : nullptr;
    BPM_BOUNDARY_PORT_MANAGER* bpm = env ? env->get_boundary_port_manager() : nullptr;
    std::set<std::string> partitions;
    std::set<std::string> boundary_ports;
    if (bpm) {
        for (int id = 0; id < bpm->get_num_partitions(); ++id) partitions.insert(m_fsyn_api->get_partition_name(id));
        for (int id = 0; id < bpm->get_num_boundary_ports(); ++id)
            boundary_ports.insert(m_fsyn_api->get_boundary_port_name(id));
    }

    // The output-term names the handlers resolve: the loaded terms of the
    // name table (the family's build_name_id_to_oterm_map) by name id, and
    // the names the boundary ports and the log's entries give, by text.
    const std::string separator(1, HDB_HPATH::SEPARATOR);
    std::unordered_set<unsigned> loaded_oterm_ids;
    std::unordered_set<std::string> oterm_names(boundary_ports.begin(), boundary_ports.end());
    if (CDB_ATOM_NETLIST* netlist = m_fsyn_api ? m_fsyn_api->get_atom_netlist() : nullptr)
        for (CDB_ATOM_NODE* node : *netlist) {
            if (!node) continue;
            const CDB_ATOM_OTERM* primary = node->get_primary_output_term();
            for (const CDB_ATOM_OTERM* t : node->get_output_terms()) {
                if (!t || !t->get_instance_name() || t->get_port_type() == DB_OUTPUT_PORT_TYPE(6)) continue;
                if (!t->has_fanout() && !node->is_lcell_hsadder() && t != primary) continue;
                loaded_oterm_ids.insert(t->get_instance_name()->get_id());
                // An adder's second carry output is known without its
                // "_cout1" ending as well.
                if (!node->is_lcell_hsadder()) continue;
                const std::string path = t->get_instance_name()->get_short_hpath();
                for (const char* tail : {"~_cout1", "_cout1"}) {
                    const size_t n = std::char_traits<char>::length(tail);
                    if (path.size() > n && path.compare(path.size() - n, n, tail) == 0) {
                        oterm_names.insert(path.substr(0, path.size() - n));
                        break;
                    }
                }
            }
        }
    const auto oterm_known = [&](const std::string& name) {
        if (oterm_names.count(name) || name.find("_dupbp") != std::string::npos) return true;
        // A taken output whose name was in use gets a "_LOG" form of it.
        const size_t leaf = name.rfind(HDB_HPATH::SEPARATOR);
        if (name.find("_LOG", leaf == std::string::npos ? 0 : leaf) != std::string::npos) return true;
        HDB_INSTANCE_NAME* iname = get_instance_name_from_string(name);
        return iname && loaded_oterm_ids.count(iname->get_id());
    };
    // Whether a name the replay makes is found again under its own text: a
    // name that exists, or one below the replay's hierarchy with no empty
    // level (create_instance_name makes any other under the hierarchy).
    const HDB_INSTANCE_NAME* root = replay_name_root();
    const std::string root_path = root ? root->get_hpath_to_root() : std::string();
    const auto made_name_found = [&](const std::string& name) {
        if (get_instance_name_from_string(name)) return true;
        const std::string relative = HDB_HPATH::remove_base_hpath(name, root_path);
        return !root_path.empty() && relative != name && !relative.empty() &&
               relative.front() != HDB_HPATH::SEPARATOR && relative.back() != HDB_HPATH::SEPARATOR &&
               relative.find(separator + separator) == std::string::npos;
    };

    // The atoms the entries named so far, by the name they used.
    std::unordered_map<std::string, CHECK_ATOM> atoms;
    const auto find_atom = [&](const std::string& name) -> CHECK_ATOM* {
        auto it = atoms.find(name);
        if (it != atoms.end()) return &it->second;
        HDB_INSTANCE_NAME* iname = get_instance_name_from_string(name);
        auto l = iname ? loaded.find(iname->get_id()) : loaded.end();
        if (l == loaded.end()) return nullptr;
        const CDB_ATOM_NODE* node = l->second;
        CHECK_ATOM& atom = atoms[name];
        atom.info = &node->get_class_info();
        atom.atom_type = node->get_atom_type();
        atom.terms_known = true;
        atom.latch = m_net_util && m_net_util->is_latch(const_cast<CDB_ATOM_NODE*>(node));
        atom.ff = m_net_util && m_net_util->is_ff(const_cast<CDB_ATOM_NODE*>(node));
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
    };
    // A cell the replay makes under that name, of the class given.
    const auto make_atom = [&](const std::string& name, const CDB_ATOM_CLASS_INFO* info, bool ff) -> CHECK_ATOM& {
        CHECK_ATOM& atom = atoms[name];
        atom = CHECK_ATOM();
        atom.info = info;
        atom.atom_type = info ? info->atom_type : 0;
        atom.terms_known = info != nullptr;
        atom.ff = ff;
        return atom;
    };
    // The term the handler would find: known present, known absent, or
    // unsure (a term the check does not follow).
    enum PRESENCE { ABSENT, PRESENT, UNSURE };
    const auto find_term = [](CHECK_ATOM& atom, bool input, int port, int index) -> PRESENCE {
        if (!atom.terms_known) return UNSURE;
        for (const CHECK_TERM& t : terms_of(atom, input))
            if (t.answers(port, index)) return PRESENT;
        if (input && atom.data_f_unsure && port == DB_DATA_F && index == 0) return UNSURE;
        return ABSENT;
    };
    const auto drop_term = [](CHECK_ATOM& atom, bool input, int port, int index) {
        std::vector<CHECK_TERM>& terms = terms_of(atom, input);
        for (auto t = terms.begin(); t != terms.end(); ++t)
            if (t->answers(port, index)) {
                terms.erase(t);
                return;
            }
    };
    const auto port_text = [](bool input, int port, int index) {
        return std::string(input ? "input" : "output") + " term of port type " + std::to_string(port) +
               (index ? " and index " + std::to_string(index) : std::string());
    };
    const auto class_name = [](const CHECK_ATOM& atom) { return std::string("a ") + atom.info->class_name; };
    // Why a term of (port, index) cannot be made on the atom, or empty.
    const auto make_term_fault = [&](CHECK_ATOM& atom, bool input, int port, int index) -> std::string {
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
    };

    const auto made_elsewhere = [&](const CHECK_ATOM& atom) {
        return "the INSERT_ATOM entry of line " + std::to_string(atom.made_elsewhere_line) +
               " made that cell outside the hierarchy " + root_path + ", under another name";
    };
    const auto unknown_oterm = [](const std::string& name) {
        return "no output term of the netlist or of the log's earlier entries has the name " + name;
    };

    std::string revision = RUVE_LOG::INITIAL_REVISION;
    // The first entry of an insertion no END_OF_LOG_PRINT closed yet: new
    // cells reach the netlist at the END_OF_LOG_PRINT that closes their batch.
    const REPLAY_ENTRY* open_insert = nullptr;
    for (const REPLAY_ENTRY& r : entries) {
        const LOGDB_FSYN_LOG_ENTRY* e = r.entry.get();
        const int type = e->m_type;
        const auto refuse = [&](const std::string& reason) { return replay_refusal(file_name, r.line, *e, reason); };
        if (type < 0 || type >= LOGDB_FSYN_LOG_OPERATION_COUNT || type == LOGDB_FSYN_LOG_OPERATION_UNUSED_4 ||
            type == LOGDB_FSYN_LOG_OPERATION_UNUSED_5)
            return refuse("the replay applies no entry of type " + std::to_string(type));

        // Insertions and their closing entry; the dorrel replay queues the
        // clock buffers it makes like new cells.
        if (type == LOGDB_FSYN_LOG_OPERATION_INSERT_ATOM ||
            (dorrel && type == LOGDB_FSYN_LOG_OPERATION_CONFIRM_CLKBUF)) {
            if (!open_insert) open_insert = &r;
        } else if (type == LOGDB_FSYN_LOG_OPERATION_END_OF_LOG_PRINT) {
            open_insert = nullptr;
        } else if (type == LOGDB_FSYN_LOG_OPERATION_END_OF_LOG && open_insert) {
            break;
        }
        if (const auto* rev = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_REVISION_NUMBER*>(e)) revision = rev->m_revision;

        // The atom the entry names.
        CHECK_ATOM* atom = nullptr;
        if (needs_atom(type) || is_connection_kind(type)) {
            atom = find_atom(e->m_node_name);
            if (!atom && needs_atom(type))
                return refuse("no atom of the netlist or of the log's earlier entries has that name");
            if (atom && atom->made_elsewhere_line) {
                if (needs_atom(type)) return refuse(made_elsewhere(*atom));
                atom = nullptr;
            }
        }
        const bool known = atom && atom->info;

        // A rebuilt high-speed adder: its entries go to the input term of
        // the pair's cell that holds the logged port (index 0); entries that
        // need the adder as one atom cannot be applied.
        if (atom && atom->hs_adder) {
            int hs_port = 0;
            int hs_index = 0;
            if (const auto* k = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_REPLACE_INPUT_TERM_BY_TYPE*>(e))
                hs_port = k->m_port_type;
            else if (const auto* k = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_DISCONNECT_BOUNDARY_PORT_ID*>(e))
                hs_port = k->m_port_type, hs_index = k->m_port_index;
            else
                read_iterm(e, &hs_port, &hs_index);
            if (redirected_to_hs_adder(type)) {
                if (!hs_adder_input(hs_port))
                    return refuse(std::to_string(hs_port) + " is no input port type of a high-speed adder");
                if (hs_index != 0) return refuse("the inputs of a high-speed adder have index 0, not " +
                                                 std::to_string(hs_index));
            } else if (is_connection_kind(type)) {
                const auto* ram = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_RAM*>(e);
                if (!ram) return refuse("a rebuilt high-speed adder takes connection entries of type 31");
                for (size_t i = 0; i < ram->m_sources.size(); ++i)
                    if (ram->m_sources[i] != "UNCHANGED" && !hs_adder_input(ram->m_port_types[i]))
                        return refuse(std::to_string(ram->m_port_types[i]) +
                                      " is no input port type of a high-speed adder");
            } else if (needs_atom(type)) {
                return refuse("the atom is a rebuilt high-speed adder");
            }
        }

        // Input terms the handler reads.
        int port = 0;
        int index = 0;
        if (read_iterm(e, &port, &index) && known) {
            if (find_term(*atom, true, port, index) == ABSENT)
                return refuse(class_name(*atom) + " has no " + port_text(true, port, index));
        }

        switch (type) {
            case LOGDB_FSYN_LOG_OPERATION_INSERT_ATOM: {
                const auto* k = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_INSERT_ATOM*>(e);
                if (!k) break;
                // The new cell is placed by its reference's output term.
                if (!oterm_known(k->m_ref_name)) return refuse(unknown_oterm(k->m_ref_name));
                // A register gets its clear input at once (tied to VCC).
                CHECK_ATOM& made = make_atom(e->m_node_name, k->m_is_comb ? comb_class : ff_class, !k->m_is_comb);
                if (!k->m_is_comb && made.info) made.iterms.push_back(CHECK_TERM{DB_CLEAR, {DB_CLEAR}, 0});
                if (!made_name_found(e->m_node_name)) made.made_elsewhere_line = r.line;
                break;
            }
            case LOGDB_FSYN_LOG_OPERATION_CREATE_ITERM:
            case LOGDB_FSYN_LOG_OPERATION_CREATE_OTERM: {
                const bool input = type == LOGDB_FSYN_LOG_OPERATION_CREATE_ITERM;
                if (input) {
                    const auto* k = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_CREATE_ITERM*>(e);
                    if (!k) break;
                    port = k->m_port_type;
                    // Logs before revision 6.1 carry no index: the replay makes index 0.
                    index = revision == "6.0" || revision == "5.1" ? 0 : k->m_port_index;
                } else {
                    const auto* k = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_CREATE_OTERM*>(e);
                    if (!k) break;
                    port = k->m_port_type;
                    index = 0;
                    if (k->m_oterm_name.empty()) return refuse("the output term has no name");
                    oterm_names.insert(k->m_oterm_name);
                }
                const std::string fault = make_term_fault(*atom, input, port, index);
                if (!fault.empty()) return refuse(fault);
                // An input term of the same port and index is replaced; a
                // second output term of a port is not made.
                if (!input && find_term(*atom, false, port, 0) == PRESENT)
                    return refuse("the atom has an output term of port type " + std::to_string(port) + " already");
                if (input) drop_term(*atom, true, port, index);
                if (atom->terms_known) terms_of(*atom, input).push_back(CHECK_TERM{port, {port}, index});
                break;
            }
            case LOGDB_FSYN_LOG_OPERATION_SET_LUTMASK: {
                const auto* k = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_SET_LUTMASK*>(e);
                if (!k) break;
                if (k->m_lutmask_type < LOGDB_FSYN_LOG_ENTRY_SET_LUTMASK::NORMAL ||
                    k->m_lutmask_type > LOGDB_FSYN_LOG_ENTRY_SET_LUTMASK::CARRY)
                    return refuse(std::to_string(k->m_lutmask_type) + " is no lut-mask type (0, 1 or 2)");
                if (!known) break;
                if (!(atom->info->kinds & CDB_KIND_LCELL_COMB)) return refuse(class_name(*atom) + " has no LUT mask");
                if (mask_may_add_data_f(atom->info, k->m_lutmask)) atom->data_f_unsure = true;
                break;
            }
            case LOGDB_FSYN_LOG_OPERATION_SET_USAGE_AS: {
                const auto* k = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_SET_USAGE_AS*>(e);
                if (!k || !atom) break;
                if (k->m_new_port_type < 0 || k->m_new_port_type >= int(DB_MAX_INPUT_PORT_TYPE))
                    return refuse(std::to_string(k->m_new_port_type) + " is no input port type");
                if (!known || !atom->terms_known) break;
                for (CHECK_TERM& t : atom->iterms) {
                    if (!t.answers(port, index)) continue;
                    if (std::find(t.usage.begin(), t.usage.end(), k->m_new_port_type) != t.usage.end()) break;
                    if (int(t.usage.size()) >= CDB_PORT_USAGE::CAPACITY)
                        return refuse("the input term has " + std::to_string(CDB_PORT_USAGE::CAPACITY) +
                                      " usages already");
                    t.usage.push_back(k->m_new_port_type);
                    break;
                }
                break;
            }
            case LOGDB_FSYN_LOG_OPERATION_REPLACE_INPUT_TERM_BY_TYPE:
            case LOGDB_FSYN_LOG_OPERATION_DISCONNECT_BOUNDARY_PORT_ID: {
                // A register whose term is gone is passed over.
                if (!known || atom->hs_adder) break;
                if (type == LOGDB_FSYN_LOG_OPERATION_REPLACE_INPUT_TERM_BY_TYPE) {
                    const auto* k = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_REPLACE_INPUT_TERM_BY_TYPE*>(e);
                    if (!k) break;
                    port = k->m_port_type;
                    index = 0;
                } else {
                    const auto* k = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_DISCONNECT_BOUNDARY_PORT_ID*>(e);
                    if (!k) break;
                    port = k->m_port_type;
                    index = k->m_port_index;
                }
                if (!atom->ff && find_term(*atom, true, port, index) == ABSENT)
                    return refuse(class_name(*atom) + " has no " + port_text(true, port, index));
                if (type == LOGDB_FSYN_LOG_OPERATION_REPLACE_INPUT_TERM_BY_TYPE) drop_term(*atom, true, port, 0);
                break;
            }
            case LOGDB_FSYN_LOG_OPERATION_REMOVE_UNORDERED_FANOUT_TERM: {
                const auto* k = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_REMOVE_UNORDERED_FANOUT_TERM*>(e);
                if (k && atom) drop_term(*atom, false, k->m_port_type, k->m_port_index);
                break;
            }
            case LOGDB_FSYN_LOG_OPERATION_SET_INVERT_OBSERVABLE: {
                const auto* k = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_SET_INVERT_OBSERVABLE*>(e);
                if (k && known && find_term(*atom, false, k->m_port_type, 0) == ABSENT)
                    return refuse(class_name(*atom) + " has no " + port_text(false, k->m_port_type, 0));
                break;
            }
            case LOGDB_FSYN_LOG_OPERATION_SET_OUTPUT_PORT_CLOCK:
            case LOGDB_FSYN_LOG_OPERATION_SET_OUTPUT_PORT_CLEAR:
            case LOGDB_FSYN_LOG_OPERATION_SET_INPUT_PORT_CLOCK:
            case LOGDB_FSYN_LOG_OPERATION_SET_INPUT_PORT_CLEAR:
            case LOGDB_FSYN_LOG_OPERATION_SET_INPUT_PORT_WIDTH: {
                if (!known) break;
                if (!(atom->info->kinds & (CDB_KIND_MAC_MULT | CDB_KIND_MAC_OUT)))
                    return refuse(class_name(*atom) + " is no MAC block");
                // The clock and clear settings name one of the block's
                // control slots, or none (-1).
                int slot = -1;
#define RUVE_CHECK_MAC_SLOT(KIND) \
    if (const auto* k = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_##KIND*>(e)) slot = k->m_value;
                RUVE_CHECK_MAC_SLOT(SET_OUTPUT_PORT_CLOCK)
                RUVE_CHECK_MAC_SLOT(SET_OUTPUT_PORT_CLEAR)
                RUVE_CHECK_MAC_SLOT(SET_INPUT_PORT_CLOCK)
                RUVE_CHECK_MAC_SLOT(SET_INPUT_PORT_CLEAR)
#undef RUVE_CHECK_MAC_SLOT
                if (slot < -1 || slot >= CDB_ATOM_MAC::NUM_CONTROL_SLOTS)
                    return refuse(std::to_string(slot) + " is no control slot of a MAC block (-1 to " +
                                  std::to_string(CDB_ATOM_MAC::NUM_CONTROL_SLOTS - 1) + ")");
                break;
            }
            case LOGDB_FSYN_LOG_OPERATION_SET_BOUNDARY_PORT_ID: {
                // The boundary port by its name (a duplicated port's
                // "_dupbp" name is resolved by the replay itself).
                const auto* k = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_SET_BOUNDARY_PORT_ID*>(e);
                if (k && !boundary_ports.count(k->m_bp_name) && k->m_bp_name.find("_dupbp") == std::string::npos)
                    return refuse("no boundary port is named " + k->m_bp_name);
                break;
            }
            case LOGDB_FSYN_LOG_OPERATION_COPY_ATOM_LOCATION_CONSTRAINTS: {
                const auto* k = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_COPY_ATOM_LOCATION_CONSTRAINTS*>(e);
                const CHECK_ATOM* other = k ? find_atom(k->m_other_node_name) : nullptr;
                if (k && !other)
                    return refuse("no atom of the netlist or of the log's earlier entries has the name " +
                                  k->m_other_node_name);
                if (other && other->made_elsewhere_line) return refuse(made_elsewhere(*other));
                break;
            }
            case LOGDB_FSYN_LOG_OPERATION_MOVE_BOUNDARY_PORT_ID: {
                const auto* k = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_MOVE_BOUNDARY_PORT_ID*>(e);
                if (!k) break;
                if (!oterm_known(k->m_source_oterm_name)) return refuse(unknown_oterm(k->m_source_oterm_name));
                if (!oterm_known(k->m_dest_oterm_name)) return refuse(unknown_oterm(k->m_dest_oterm_name));
                break;
            }
            case LOGDB_FSYN_LOG_OPERATION_STORE_NODE_INFO: {
                if (revision != RUVE_LOG::REPLAY_REVISION) {
                    std::unique_ptr<MSG_E> message(MSG_RUVE::E::FSYN_LOG_CREATED_FROM_WRONG_VELTRANE_REVISION());
                    if (message) message->post();
                    return refuse("the log was written by revision \"" + revision + "\", not \"" +
                                  RUVE_LOG::REPLAY_REVISION + "\"");
                }
                const auto* k = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO*>(e);
                if (!k) break;
                // The dorrel replay takes over the outputs it names (a new
                // share output aside).
                for (size_t i = 0; dorrel && !k->m_is_gnd_or_vcc && i < k->m_output_port_name.size(); ++i)
                    if (i < k->m_output_port_type.size() && k->m_output_port_type[i] != DB_SHARE_OUT &&
                        !oterm_known(k->m_output_port_name[i]))
                        return refuse(unknown_oterm(k->m_output_port_name[i]) + " (output " + std::to_string(i) + ")");
                // The names its outputs take (an adder's second carry output
                // also without its "_cout1" ending; a constant cell its own).
                oterm_names.insert(e->m_node_name);
                for (const std::string& name : k->m_output_port_name) {
                    oterm_names.insert(name);
                    if (name.size() > 6) oterm_names.insert(name.substr(0, name.size() - 6));
                }
                if (!k->m_part_name.empty() && !partitions.count(k->m_part_name))
                    return refuse("no partition is named " + k->m_part_name);
                const bool hs_adder = !dorrel && k->m_store_type == HS_ADDER_NODE;
                if (k->m_is_gnd_or_vcc && !hs_adder) {
                    // A constant cell: an existing one or a new one under the name.
                    if (k->m_output_port_type.size() != 1)
                        return refuse("a constant node has one output, not " +
                                      std::to_string(k->m_output_port_type.size()));
                    make_atom(e->m_node_name, nullptr, false);
                    break;
                }
                if (dorrel && k->m_store_type != NORMAL_NODE && k->m_store_type != LATCH_NODE)
                    return refuse(std::to_string(k->m_store_type) + " is no node type the replay rebuilds (" +
                                  std::to_string(NORMAL_NODE) + " or " + std::to_string(LATCH_NODE) + ")");
                // Port codes: each a code of the logic-cell table, each input
                // once, on a port the new cell has (a high-speed adder: the
                // data and carry codes of the pair).
                std::set<int> inputs;
                bool latch_words = false;
                for (size_t i = 0; i < k->m_input_port_type.size(); ++i) {
                    const int code = k->m_input_port_type[i];
                    const std::string& word = k->m_connection_array[i];
                    latch_words = latch_words || word == "CLEAR" || word == "PRESET" || word == "ENABLE0" ||
                                  word == "ENABLE1" || word == "FEEDBACK";
                    const int cell_port = comb_class ? slot_port(code, comb_class->atom_type) : DB_MAX_INPUT_PORT_TYPE;
                    if (hs_adder ? !hs_adder_code(code) : cell_port == DB_MAX_INPUT_PORT_TYPE)
                        return refuse(std::to_string(code) + " is no port code of " +
                                      (hs_adder ? "a high-speed adder" : "a logic cell"));
                    if (latch_words && !hs_adder) continue;
                    if (!hs_adder && comb_class && !class_has_port(*comb_class, true, cell_port))
                        return refuse(std::string("a ") + comb_class->class_name + " has no input port of type " +
                                      std::to_string(cell_port) + " (port code " + std::to_string(code) + ")");
                    if (!inputs.insert(hs_adder ? code : cell_port).second)
                        return refuse("port code " + std::to_string(code) + " is given twice");
                }
                std::set<int> outputs;
                const std::string cell_kind = hs_adder     ? std::string("a high-speed adder")
                                              : comb_class ? std::string("a ") + comb_class->class_name
                                                           : std::string("a logic cell");
                for (int out : k->m_output_port_type) {
                    if (hs_adder ? !hs_adder_output(out) : !(comb_class && class_has_port(*comb_class, false, out)))
                        return refuse(std::to_string(out) + " is no output port type of " + cell_kind);
                    if (!outputs.insert(out).second)
                        return refuse("output port type " + std::to_string(out) + " is given twice");
                }
                if (hs_adder) {
                    // The pair's cells and the adder's own name, whose
                    // entries go to the pair: not followed.
                    make_atom(e->m_node_name, nullptr, false).hs_adder = true;
                    make_atom(e->m_node_name + "_HS_ADDER_NODE1", nullptr, false);
                    make_atom(e->m_node_name + "_HS_ADDER_NODE2", nullptr, false);
                    break;
                }
                // The rebuilt cell takes the name; a latch folds its constant
                // inputs into the mask, so its terms are not followed.
                CHECK_ATOM& cell = make_atom(e->m_node_name, comb_class, false);
                if (k->m_store_type == LATCH_NODE) {
                    cell.terms_known = false;
                    cell.latch = true;
                    break;
                }
                for (int in : inputs) cell.iterms.push_back(CHECK_TERM{in, {in}, 0});
                for (int out : outputs) cell.oterms.push_back(CHECK_TERM{out, {out}, 0});
                cell.data_f_unsure = mask_may_add_data_f(comb_class, k->m_lutmask);
                break;
            }
            case LOGDB_FSYN_LOG_OPERATION_ADD_REMOVE_CONNECTION_LCELL_COMB:
            case LOGDB_FSYN_LOG_OPERATION_ADD_REMOVE_CONNECTION_LCELL_FF:
            case LOGDB_FSYN_LOG_OPERATION_ADD_REMOVE_CONNECTION_IO:
            case LOGDB_FSYN_LOG_OPERATION_ADD_REMOVE_CONNECTION_RAM: {
                // A name no atom has may be a boundary port's: passed over.
                if (!known || atom->hs_adder) break;
                const auto* k = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION*>(e);
                if (!k) break;
                const uint32_t kinds = atom->info->kinds;
                const bool comb = kinds & CDB_KIND_LCELL_COMB;
                const bool ff = dorrel ? (kinds & CDB_KIND_FF) : (kinds & CDB_KIND_LCELL_FF);
                const bool io = dorrel ? (kinds & CDB_KIND_IO) : (kinds & CDB_KIND_PIN);
                const bool ram_form = type == LOGDB_FSYN_LOG_OPERATION_ADD_REMOVE_CONNECTION_RAM;
                if (!comb && !ff && !io) {
                    // Any other atom takes the per-edit form.
                    if (!ram_form) return refuse(class_name(*atom) + " takes connection entries of type 31");
                    const auto* ram = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_RAM*>(e);
                    for (size_t i = 0; ram && i < ram->m_sources.size(); ++i) {
                        const std::string& s = ram->m_sources[i];
                        if ((s == "VCC" || s == "GND" || s == "~GND") &&
                            find_term(*atom, true, ram->m_port_types[i], ram->m_port_indices[i]) == ABSENT)
                            return refuse(class_name(*atom) + " has no " +
                                          port_text(true, ram->m_port_types[i], ram->m_port_indices[i]) +
                                          " to tie to " + s);
                    }
                    break;
                }
                const size_t slots = comb ? 11 : ff ? 9 : 16;
                if (k->m_connection_array.size() != slots)
                    return refuse(class_name(*atom) + " takes " + std::to_string(slots) + " connection slots, not " +
                                  std::to_string(k->m_connection_array.size()));
                const bool old_format = revision == "6.0";
                // A source by name (an input with a boundary-port id, which
                // only a netlist with boundary ports has, is left alone).
                for (size_t i = 0; i < slots && boundary_ports.empty(); ++i) {
                    const std::string& w = k->m_connection_array[i];
                    if (w == "UNCHANGED" || w == "DISCONNECT" || w == "VCC" || w == "GND" ||
                        (old_format && w == "~GND"))
                        continue;
                    if (!oterm_known(w)) return refuse(unknown_oterm(w) + " (connection slot " + std::to_string(i) + ")");
                }
                // The slots of a logic cell or register that tie or (in the
                // belvick replay) connect an input need the input term; a
                // latch's and an I/O cell's slots map by their own rules.
                if (io || atom->latch) break;
                for (size_t i = 0; i < slots; ++i) {
                    const std::string& w = k->m_connection_array[i];
                    if (w == "UNCHANGED" || w == "DISCONNECT") continue;
                    const bool tie = w == "VCC" || w == "GND" || (old_format && w == "~GND");
                    if (!tie && dorrel) continue;
                    const int slot_type = slot_port(int(i), atom->atom_type);
                    if (slot_type == DB_MAX_INPUT_PORT_TYPE)
                        return refuse(class_name(*atom) + " has no input of connection slot " + std::to_string(i));
                    if (find_term(*atom, true, slot_type, 0) == ABSENT)
                        return refuse(class_name(*atom) + " has no " + port_text(true, slot_type, 0) +
                                      " for connection slot " + std::to_string(i) + " (" + w + ")");
                }
                break;
            }
            case LOGDB_FSYN_LOG_OPERATION_CONFIRM_CLKBUF: {
                // A buffer matched or made: its output's name may name it.
                const auto* k = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_CONFIRM_CLKBUF*>(e);
                if (!k) break;
                // A buffer not known by its output's name is matched or made
                // from its sources.
                if (!oterm_known(k->m_output_name)) {
                    if (!oterm_known(k->m_clock_source)) return refuse(unknown_oterm(k->m_clock_source));
                    if (!k->m_second_source.empty() && !oterm_known(k->m_second_source))
                        return refuse(unknown_oterm(k->m_second_source));
                }
                if (!atoms.count(k->m_output_name) && !find_atom(k->m_output_name))
                    make_atom(k->m_output_name, nullptr, false);
                oterm_names.insert(k->m_output_name);
                break;
            }
            case LOGDB_FSYN_LOG_OPERATION_IGNORE_PARTITION_BP_INFO: {
                const auto* k = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_IGNORE_PARTITION_BP_INFO*>(e);
                if (k && bpm && !partitions.count(k->m_part_name))
                    return refuse("no partition is named " + k->m_part_name);
                break;
            }
            default: break;
        }
    }
    if (open_insert)
        return replay_refusal(file_name, open_insert->line, *open_insert->entry, "no END_OF_LOG_PRINT entry closes it");
    return std::string();
}
