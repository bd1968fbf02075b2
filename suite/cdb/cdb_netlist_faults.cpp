// The one list of netlist faults and notes (see cdb_netlist_faults.h).
#include "suite/cdb/cdb_netlist_faults.h"

#include <unordered_map>

#include "suite/cdb/cdb_entries.h"
#include "suite/cdb/cdb_netlist.h"
#include "suite/hdb/hdb.h"

namespace {

bool is_data_port(DB_INPUT_PORT_TYPE port) { return port >= DB_DATA_A && port <= DB_DATA_G; }

bool has_output_of_type(const CDB_ATOM_NODE& atom, DB_OUTPUT_PORT_TYPE port) {
    for (const CDB_ATOM_OTERM* oterm : atom.get_output_terms())
        if (oterm && oterm->get_port_type() == port) return true;
    return false;
}

// An input term of `port`, by its port type or one of its usages.
bool term_serves(const CDB_ATOM_ITERM* term, DB_INPUT_PORT_TYPE port) {
    return term && (term->get_port_type() == port || term->is_used_as(port));
}

// The kinds of carry link: a chain passes its carry from a carry output to
// the carry input of the same kind in the next cell (carry-out to carry-in,
// either carry-out 0 or 1 to either carry-in 0 or 1, share-out to share-in).
enum CARRY_KIND { NOT_CARRY, CARRY_PLAIN, CARRY_PAIR, CARRY_SHARE };

CARRY_KIND carry_kind(DB_INPUT_PORT_TYPE port) {
    switch (port) {
        case DB_CARRY_IN: return CARRY_PLAIN;
        case DB_CIN0:
        case DB_CIN1: return CARRY_PAIR;
        case DB_SHARE_IN: return CARRY_SHARE;
        default: return NOT_CARRY;
    }
}

CARRY_KIND carry_kind(DB_OUTPUT_PORT_TYPE port) {
    switch (port) {
        case DB_CARRY_OUT: return CARRY_PLAIN;
        case DB_COUT0:
        case DB_COUT1: return CARRY_PAIR;
        case DB_SHARE_OUT: return CARRY_SHARE;
        default: return NOT_CARRY;
    }
}

// The carry outputs a carry input of `kind` takes, for messages.
const char* carry_outputs_of_kind(CARRY_KIND kind) {
    switch (kind) {
        case CARRY_PLAIN: return "DB_CARRY_OUT";
        case CARRY_PAIR: return "DB_COUT0 or DB_COUT1";
        case CARRY_SHARE: return "DB_SHARE_OUT";
        default: return "";
    }
}

// The carry inputs a carry output of `kind` feeds, for messages.
const char* carry_inputs_of_kind(CARRY_KIND kind) {
    switch (kind) {
        case CARRY_PLAIN: return "DB_CARRY_IN";
        case CARRY_PAIR: return "DB_CIN0 or DB_CIN1";
        case CARRY_SHARE: return "DB_SHARE_IN";
        default: return "";
    }
}

// " of atom 12 "s0"" for a term on an atom, "" for one without.
std::string of_atom(const CDB_ATOM_NODE* atom, const CDB_ATOM_LABELS& labels) {
    return atom ? " of " + labels.label(*atom) : std::string();
}

// The first carry connection of `atom` no chain can hold (its inputs, then its
// outputs, in term order), described ("carry input ... is driven by ..."); ""
// when none.
std::string carry_connection_fault(const CDB_ATOM_NODE& atom, const CDB_ATOM_LABELS& labels) {
    for (const CDB_ATOM_ITERM* iterm : atom.get_input_terms()) {
        if (!iterm) continue;
        const CARRY_KIND kind = carry_kind(iterm->get_port_type());
        if (kind == NOT_CARRY) continue;
        const CDB_ATOM_OTERM* source = iterm->get_source();
        if (!source) continue;
        const CARRY_KIND source_kind = carry_kind(source->get_port_type());
        if (source_kind == kind) continue;
        const std::string input = cdb_input_port_name(iterm->get_port_type());
        const std::string head = "carry input " + input + " is driven by " +
                                 cdb_output_port_name(source->get_port_type()) + of_atom(source->get_my_node(), labels);
        if (source_kind == NOT_CARRY) return head + "; a carry input takes the carry output of a chain cell or a constant";
        return head + "; " + input + " takes " + carry_outputs_of_kind(kind) + " of the cell before it or a constant";
    }
    for (const CDB_ATOM_OTERM* oterm : atom.get_output_terms()) {
        if (!oterm) continue;
        const CARRY_KIND kind = carry_kind(oterm->get_port_type());
        if (kind == NOT_CARRY) continue;
        const CDB_ATOM_ITERM* carry_fanout = nullptr;
        for (const CDB_ATOM_ITERM* fanout = oterm->get_first_fanout(); fanout; fanout = fanout->get_next_fanout()) {
            const CARRY_KIND fanout_kind = carry_kind(fanout->get_port_type());
            if (fanout_kind == kind && !carry_fanout) {
                carry_fanout = fanout;
                continue;
            }
            const std::string output = cdb_output_port_name(oterm->get_port_type());
            const std::string head = "carry output " + output + " feeds ";
            const std::string input =
                cdb_input_port_name(fanout->get_port_type()) + of_atom(fanout->get_my_node(), labels);
            if (fanout_kind == NOT_CARRY) return head + input + "; a carry output feeds the carry inputs of its chain only";
            if (fanout_kind != kind)
                return head + input + "; " + output + " feeds " + carry_inputs_of_kind(kind) + " of the next cell only";
            return head + cdb_input_port_name(carry_fanout->get_port_type()) +
                   of_atom(carry_fanout->get_my_node(), labels) + " and " + input +
                   "; a carry output feeds one carry input, the next cell's of its chain";
        }
    }
    return std::string();
}

// Whether `iterm` is a carry input that takes a carry output (a link of a
// chain, of whatever kinds).
bool is_carry_link(const CDB_ATOM_ITERM* iterm) {
    if (!iterm || carry_kind(iterm->get_port_type()) == NOT_CARRY) return false;
    const CDB_ATOM_OTERM* source = iterm->get_source();
    return source && carry_kind(source->get_port_type()) != NOT_CARRY;
}

// The fault of a cell that no chain head reaches, named at its first carry
// link (in term order) from a cell no head reaches either, which every such
// cell has; "" for a cell on a chain.
std::string carry_ring_fault(const CDB_ATOM_NODE& atom, const CDB_CARRY_CHAINS& chains,
                             const CDB_ATOM_LABELS& labels) {
    if (!chains.is_off_every_chain(atom)) return std::string();
    const CDB_ATOM_ITERM* iterm = nullptr;
    for (const CDB_ATOM_ITERM* input : atom.get_input_terms()) {
        if (!is_carry_link(input)) continue;
        const CDB_ATOM_NODE* from = input->get_source()->get_my_node();
        if (from && chains.is_off_every_chain(*from)) {
            iterm = input;
            break;
        }
    }
    if (!iterm) return std::string();
    const CDB_ATOM_OTERM* source = iterm->get_source();
    const CDB_ATOM_NODE* source_node = source->get_my_node();
    const std::string head = "carry input " + std::string(cdb_input_port_name(iterm->get_port_type())) +
                             " is driven by " + cdb_output_port_name(source->get_port_type());
    const char* tail = "; a chain is a simple path from a cell whose carry inputs are open or constant";
    if (source_node == &atom) return head + " of the cell itself (a carry ring of one cell)" + tail;
    return head + of_atom(source_node, labels) +
           " and no chain head reaches the cell: it is on a carry ring or behind one" + tail;
}

// Walks the list on `atom`, handing each finding to add(kind, what) until it
// answers false.
template <class ADD>
void list_findings(const CDB_ATOM_NODE& atom, const CDB_CARRY_CHAINS& chains, const CDB_ATOM_LABELS& labels,
                   ADD add) {
    using KIND = CDB_FINDING_KIND;
    if (atom.is_lcell()) {
        bool has_input = false, has_output = false;
        for (const CDB_ATOM_ITERM* iterm : atom.get_input_terms()) has_input = has_input || iterm;
        for (const CDB_ATOM_OTERM* oterm : atom.get_output_terms()) has_output = has_output || oterm;
        if (!has_input && !add(KIND::NOTE, "has 0 iterm (no inputs: a constant)")) return;
        if (!has_output && !add(KIND::FAULT, "has 0 oterm (no outputs)")) return;

        for (const CDB_ATOM_OTERM* oterm : atom.get_output_terms()) {
            if (!oterm) continue;
            if (oterm->get_any_usage_as() == DB_REG_OUT && !atom.is_output_registered(oterm) &&
                !add(KIND::FAULT, "an output used as DB_REG_OUT is not registered (not the cell's register output)"))
                return;
            for (const CDB_ATOM_ITERM* fanout = oterm->get_first_fanout(); fanout; fanout = fanout->get_next_fanout()) {
                const CDB_ATOM_NODE* fanout_node = fanout->get_my_node();
                // The fanout atom checks its own input against this output.
                if (!fanout_node) {
                    if (!add(KIND::FAULT, "a fanout input has no atom")) return;
                } else if (!fanout_node->verify_fanin(fanout_node, oterm, fanout) &&
                           !add(KIND::FAULT, "a fanout atom does not take this output as its input (verify_fanin)")) {
                    return;
                }
            }
        }

        for (const CDB_ATOM_ITERM* iterm : atom.get_input_terms()) {
            if (!iterm || !iterm->is_connected()) continue;
            const CDB_ATOM_OTERM* source = iterm->get_source();
            if (!source) {
                // A constant tie: legal everywhere.  On a LUT data input the
                // LUT reads the constant (the retiming plans over such ties).
                if (is_data_port(iterm->get_any_usage_as()) &&
                    !add(KIND::NOTE, std::string("data port ") + cdb_input_port_name(iterm->get_port_type()) +
                                         " tied to " + (iterm->is_gnd() ? "GND" : "VCC") + " (the LUT reads the constant)"))
                    return;
                continue;
            }
            const CDB_ATOM_NODE* source_node = source->get_my_node();
            if (!source_node) {
                if (!add(KIND::FAULT, "the source of an input has no atom")) return;
            } else if (!source_node->verify_fanout(source, iterm, &atom) &&
                       !add(KIND::FAULT, "a fanin atom does not list this input in its fanout (verify_fanout)")) {
                return;
            }
        }
    }

    std::string carry = carry_connection_fault(atom, labels);
    if (carry.empty()) carry = carry_ring_fault(atom, chains, labels);
    if (!carry.empty() && !add(KIND::FAULT, carry)) return;

    // A kesmin cell in qfbk mode: its LUT reads its own register in C's
    // place, and the register loads the synchronous data term.  The pin C
    // belongs to the register, and the LUT's result leaves by DB_COMB_OUT.
    if (atom.is_ksm_lcell() && atom.test_bit(CDB_ATOM_BIT_QFBK)) {
        if (!has_output_of_type(atom, DB_COMB_OUT) &&
            !add(KIND::FAULT, "a kesmin cell in qfbk mode has no DB_COMB_OUT term (the output of the LUT that reads "
                              "its register)"))
            return;
        if (!has_output_of_type(atom, DB_REG_OUT) &&
            !add(KIND::FAULT, "a kesmin cell in qfbk mode has no DB_REG_OUT term (the output of the register its LUT "
                              "reads)"))
            return;
        bool has_synch_data = false, connected_c = false;
        for (const CDB_ATOM_ITERM* iterm : atom.get_input_terms()) {
            has_synch_data = has_synch_data || term_serves(iterm, DB_SYNCH_DATA);
            connected_c = connected_c || (term_serves(iterm, DB_DATA_C) && iterm->is_connected());
        }
        if (!has_synch_data &&
            !add(KIND::FAULT, "a kesmin cell in qfbk mode needs a DB_SYNCH_DATA term (the data its register loads)"))
            return;
        if (connected_c && !add(KIND::FAULT, "a kesmin cell in qfbk mode has a connected DB_DATA_C term (in qfbk mode "
                                             "the register drives the LUT's C input)"))
            return;
    }
}

}  // namespace

CDB_CARRY_CHAINS::CDB_CARRY_CHAINS(const CDB_ATOM_NETLIST& netlist) {
    // A cell is reached once every carry link into it comes from a reached
    // cell; the walk starts at the cells no carry link enters (the heads,
    // and every cell off the chains) and follows each link once.  What stays
    // unreached lies on a ring of links (of any kinds together) or behind
    // one, however a head's chain may lead into it.
    std::unordered_map<int, int> links_left;  // atom id -> carry links into it from cells not reached yet
    std::vector<const CDB_ATOM_NODE*> to_walk;
    for (auto it = netlist.begin_node_list(); it != netlist.end_node_list(); ++it) {
        if (!*it) continue;
        int links = 0;
        for (const CDB_ATOM_ITERM* iterm : (*it)->get_input_terms())
            links += is_carry_link(iterm);
        if (links == 0)
            to_walk.push_back(*it);
        else
            links_left[(*it)->get_id()] = links;
    }
    while (!to_walk.empty()) {
        const CDB_ATOM_NODE* atom = to_walk.back();
        to_walk.pop_back();
        for (const CDB_ATOM_OTERM* oterm : atom->get_output_terms()) {
            if (!oterm || carry_kind(oterm->get_port_type()) == NOT_CARRY) continue;
            for (const CDB_ATOM_ITERM* fanout = oterm->get_first_fanout(); fanout; fanout = fanout->get_next_fanout()) {
                const CDB_ATOM_NODE* next = fanout->get_my_node();
                if (!next || carry_kind(fanout->get_port_type()) == NOT_CARRY) continue;
                const auto left = links_left.find(next->get_id());
                if (left != links_left.end() && --left->second == 0) {
                    links_left.erase(left);
                    to_walk.push_back(next);
                }
            }
        }
    }
    for (const auto& left : links_left) m_unreached.insert(left.first);
}

bool CDB_CARRY_CHAINS::is_off_every_chain(const CDB_ATOM_NODE& atom) const {
    return m_unreached.count(atom.get_id()) != 0;
}

bool CDB_ATOM_LABELS::name_of(const CDB_ATOM_NODE& atom, std::string* path) const {
    const HDB_INSTANCE_NAME* name = atom.get_instance_name();
    if (!name) return false;
    *path = name->get_hpath_to_root();
    return true;
}

std::string CDB_ATOM_LABELS::label(const CDB_ATOM_NODE& atom) const {
    std::string label = "atom " + std::to_string(atom.get_id());
    std::string path;
    if (name_of(atom, &path)) label += " \"" + path + "\"";
    return label;
}

std::vector<CDB_ATOM_FINDING> cdb_atom_findings(const CDB_ATOM_NODE& atom, const CDB_CARRY_CHAINS& chains,
                                                const CDB_ATOM_LABELS& labels) {
    std::vector<CDB_ATOM_FINDING> findings;
    list_findings(atom, chains, labels, [&](CDB_FINDING_KIND kind, std::string what) {
        findings.push_back({kind, std::move(what)});
        return true;
    });
    return findings;
}

std::string cdb_atom_fault(const CDB_ATOM_NODE& atom, const CDB_CARRY_CHAINS& chains, const CDB_ATOM_LABELS& labels) {
    std::string fault;
    list_findings(atom, chains, labels, [&](CDB_FINDING_KIND kind, std::string what) {
        if (kind != CDB_FINDING_KIND::FAULT) return true;
        fault = std::move(what);
        return false;
    });
    return fault;
}

std::string cdb_netlist_fault(const CDB_ATOM_NETLIST& netlist) {
    const CDB_ATOM_LABELS labels;
    const CDB_CARRY_CHAINS chains(netlist);
    for (auto it = netlist.begin_node_list(); it != netlist.end_node_list(); ++it) {
        if (!*it) continue;
        const std::string fault = cdb_atom_fault(**it, chains, labels);
        if (!fault.empty()) return labels.label(**it) + ": " + fault;
    }
    return std::string();
}
