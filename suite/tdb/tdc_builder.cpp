// Builder of the timing netlist from the atom netlist, with ids that stay with
// their objects across rebuilds.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <typeinfo>

#include "suite/cdb/cdb.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"
#include "suite/tdb/tdb_prefetch.h"
#include "suite/tdb/tdc_mac.h"

namespace {

// What a node stands for within its atom.
enum NODE_ROLE { ROLE_OTERM = 0, ROLE_ITERM = 1, ROLE_PIN = 2 };

struct NODE_KEY {
    int role = 0;
    int port = 0;
    int index = 0;
    bool operator<(const NODE_KEY& o) const { return std::tie(role, port, index) < std::tie(o.role, o.port, o.index); }
    bool operator==(const NODE_KEY& o) const { return role == o.role && port == o.port && index == o.index; }
};

// A node as the atom wants it.  Its name is the atom's name, followed for a
// term node of an input (or of one of several outputs) by the term's port
// and index (see term_node_name); it is written out only for a new node or
// one whose name differs.
struct NODE_SPEC {
    NODE_KEY key;
    unsigned flags = 0;
    CDB_ATOM_OTERM* oterm = nullptr;
    CDB_ATOM_ITERM* iterm = nullptr;
    bool term_name = false;
    const char* port_name = nullptr;
    int port = 0;
    int index = 0;
};

// Nodes of one atom by key: a short vector sorted by key.
class NODE_TABLE {
public:
    int find(const NODE_KEY& key) const {
        auto it = std::lower_bound(m_items.begin(), m_items.end(), key,
                                   [](const std::pair<NODE_KEY, int>& a, const NODE_KEY& k) { return a.first < k; });
        return it != m_items.end() && it->first == key ? it->second : -1;
    }
    void insert(const NODE_KEY& key, int id) {
        auto it = std::lower_bound(m_items.begin(), m_items.end(), key,
                                   [](const std::pair<NODE_KEY, int>& a, const NODE_KEY& k) { return a.first < k; });
        if (it != m_items.end() && it->first == key)
            it->second = id;
        else
            m_items.insert(it, {key, id});
    }
    const std::vector<std::pair<NODE_KEY, int>>& items() const { return m_items; }
    void swap(NODE_TABLE& o) { m_items.swap(o.m_items); }
    void reserve(size_t n) { m_items.reserve(n); }
    void clear() { m_items.clear(); }

    // The atom object the nodes were built for, its MAC registration
    // (mac_timing_state) and its instance name (a name object is never
    // edited: a rename gives the atom another one, and stamps nothing) at
    // that time.
    const CDB_ATOM_NODE* m_atom = nullptr;
    int m_mac_state = -1;
    const HDB_INSTANCE_NAME* m_name = nullptr;
    // Whether the atom had more than one output term (its output nodes'
    // names then end in the term's port and index).
    bool m_multi_out = false;

private:
    std::vector<std::pair<NODE_KEY, int>> m_items;
};

// Occurrence of each (port, index) among an atom's driven inputs, so that two
// terms of the same port and index (not expected) get different keys.
class OCCURRENCES {
public:
    int next(int port, int index) {
        for (auto& e : m_counts)
            if (e.first.first == port && e.first.second == index) return e.second++;
        m_counts.push_back({{port, index}, 1});
        return 0;
    }
    void clear() { m_counts.clear(); }

private:
    std::vector<std::pair<std::pair<int, int>, int>> m_counts;
};

struct EDGE_SPEC {
    TDB_NODE* from;
    TDB_NODE* to;
    int list;
    bool for_tdc;
    CDB_ATOM_ITERM* iterm;
};

// An output-side node of an atom and its term.
struct OUT_NODE {
    TDB_NODE* node;
    CDB_ATOM_OTERM* oterm;
};

// An edge the atom has, and whether a wanted edge matched it.
struct HAVE_EDGE {
    TDB_EDGE* edge;
    bool kept;
};

bool is_pin_like(const CDB_ATOM_NODE* atom) {
    return atom->is_pin() || atom->is_io() || atom->is_black_box() || atom->is_boundary_port() || atom->is_pll();
}

bool is_mac(const CDB_ATOM_NODE* atom) { return atom->is_mac_mult() || atom->is_mac_out(); }

// RAM blocks launch every output from a register and sample every input.  MAC
// blocks are timed by their registration instead (below).
bool is_register_block(const CDB_ATOM_NODE* atom) { return atom->is_ram() || is_mac(atom); }

// A MAC output launches from a register when it is registered or observable
// (it shows a packed input register), and DB_DATA_OUT also when every driven
// data input is captured by a register of its own in the block: its data then
// comes from those registers only.  Otherwise DB_DATA_OUT is combinational:
// the unregistered data inputs pass through the block to it.
bool mac_output_launches(const CDB_ATOM_NODE* atom, const CDB_ATOM_OTERM* o) {
    if (atom->is_output_registered(o)) return true;
    if (o->get_port_type() != DB_DATA_OUT && !o->is_used_as(DB_DATA_OUT)) return false;
    bool any = false;
    for (const CDB_ATOM_ITERM* t : atom->get_input_terms()) {
        if (!t || !t->get_source() || !tdc_is_mac_data_input(t)) continue;
        if (!tdc_is_registered_mac_input(t)) return false;
        any = true;
    }
    return any;
}

// What of a MAC atom's registration shapes its timing nodes and edges: one
// bit per data input (registered in the block) and one for DB_DATA_OUT.  -1
// for other atoms.  A change that nobody reported is found by comparing it.
int mac_timing_state(const CDB_ATOM_NODE* atom) {
    const auto* mac = is_mac(atom) ? dynamic_cast<const CDB_ATOM_MAC*>(atom) : nullptr;
    if (!mac) return -1;
    int state = 0;
    for (int p = DB_DATA_A; p <= DB_DATA_D; ++p) {
        const DB_INPUT_PORT_TYPE port = DB_INPUT_PORT_TYPE(p);
        if (mac->is_input_port_registered(port) || mac->is_pipeline_registered(port)) state |= 1 << (p - DB_DATA_A);
    }
    if (mac->is_output_port_registered(DB_DATA_OUT)) state |= 1 << 4;
    return state;
}

// A set of atom ids: a bit per id, in blocks made for the ids present.
using ID_MARKS = TDB_ID_MARKS<>;

// The text after "<base>|" of a term node's name: the port by its name or
// else its number, and "[<index>]" for an index above 0.  Kept in place (the
// pieces may point into the object).
class TERM_NAME_TAIL {
public:
    TERM_NAME_TAIL(const char* port_name, int port, int index) {
        if (!port_name || !*port_name) {
            char* start = decimal(port, m_port_number + sizeof(m_port_number));
            m_port_length = static_cast<size_t>(m_port_number + sizeof(m_port_number) - start);
            m_port = start;
        } else {
            m_port = port_name;
            m_port_length = std::strlen(port_name);
        }
        char* const end = m_index_text + sizeof(m_index_text);
        char* start = end;
        if (index > 0) {
            *--start = ']';
            start = decimal(index, start);
            *--start = '[';
        }
        m_index = start;
        m_index_length = static_cast<size_t>(end - start);
    }
    TERM_NAME_TAIL(const TERM_NAME_TAIL&) = delete;
    TERM_NAME_TAIL& operator=(const TERM_NAME_TAIL&) = delete;
    size_t size() const { return 1 + m_port_length + m_index_length; }
    void append_to(std::string* name) const {
        name->push_back('|');
        name->append(m_port, m_port_length);
        name->append(m_index, m_index_length);
    }
    // Whether `text` from `at` on is this tail and nothing more.
    bool ends(const std::string& text, size_t at) const {
        return text.size() == at + size() && text[at] == '|' &&
               text.compare(at + 1, m_port_length, m_port, m_port_length) == 0 &&
               text.compare(at + 1 + m_port_length, m_index_length, m_index, m_index_length) == 0;
    }

private:
    // Decimal text of a number into the end of `buffer`; returns its start.
    static char* decimal(int value, char* end) {
        unsigned long long v = value < 0 ? 0ull - static_cast<unsigned long long>(static_cast<long long>(value))
                                         : static_cast<unsigned long long>(value);
        char* p = end;
        do {
            *--p = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        if (value < 0) *--p = '-';
        return p;
    }
    char m_port_number[16];
    char m_index_text[24];
    const char* m_port;
    size_t m_port_length;
    const char* m_index;
    size_t m_index_length;
};

// The name of the timing node that `s` describes for an atom named `base`,
// into *name (its storage is reused; one allocation for a long name).
void described_node_name(const std::string& base, const NODE_SPEC& s, std::string* name) {
    if (!s.term_name) {
        name->assign(base);
        return;
    }
    const TERM_NAME_TAIL tail(s.port_name, s.port, s.index);
    name->reserve(base.size() + tail.size());
    name->assign(base);
    tail.append_to(name);
}

// Whether `name` is the name of the timing node that `s` describes for an
// atom named `base`, compared in place.
bool is_described_node_name(const std::string& name, const std::string& base, const NODE_SPEC& s) {
    if (name.compare(0, base.size(), base) != 0) return false;
    if (!s.term_name) return name.size() == base.size();
    if (name.size() <= base.size()) return false;
    return TERM_NAME_TAIL(s.port_name, s.port, s.index).ends(name, base.size());
}

// The atom's name into *out (its storage is reused).
void atom_name(const CDB_ATOM_NODE* atom, std::string* out) {
    if (HDB_INSTANCE_NAME* name = atom->get_instance_name()) {
        name->get_hpath_to_root(out);
        return;
    }
    out->assign("atom");
    out->append(std::to_string(atom->get_id()));
}

}  // namespace

// The builder's node tables by atom id (TDB_ID_BLOCKS): no hashing on the
// per-atom lookups of a rebuild while the ids are dense, in blocks of 32
// consecutive ids, and memory that follows the atoms present, not the size
// of the ids (a netlist whose ids lie far from zero, or far apart, pays
// nothing for the ids between them).  Visits run in id order.
class ATOM_NODE_TABLES {
public:
    NODE_TABLE* find(int id) { return m_tables.find(id); }
    const NODE_TABLE* find(int id) const { return m_tables.find(id); }
    bool contains(int id) const { return m_tables.contains(id); }
    // The table of the id, made (empty) when absent.
    NODE_TABLE& get(int id) { return m_tables.make(id); }
    void erase(int id) { m_tables.erase(id); }
    void clear() { m_tables.clear(); }
    size_t size() const { return m_tables.size(); }
    // How many ids the tables hold room for.
    size_t span() const { return m_tables.capacity(); }
    // f(id, table) for every table, in id order.
    template <class F>
    void visit(F f) const {
        m_tables.visit(f);
    }

private:
    TDB_ID_BLOCKS<NODE_TABLE, 5> m_tables;
};

struct TDC_TIMING_GRAPH_BUILDER::IMPL {
    // Atom id -> its nodes by key.
    ATOM_NODE_TABLES m_atom_nodes;

    // The timing netlist and the atom edit count when the nodes last matched
    // the atoms (the end of a build or update).  While the timing netlist
    // is as the builder left it, an atom whose edit stamp is not above that
    // count still matches its nodes and needs no check for unreported changes.
    struct SYNC_POINT {
        bool valid = false;
        unsigned long cdb_edits = 0;
        unsigned long serial = 0;
        unsigned long structure_version = 0;
    };
    SYNC_POINT m_synced;
    // Whether the nodes matched the atoms at the last build or update of
    // this very timing netlist, which nobody else has reshaped since.
    bool synced_with(const TDB_NETLIST* tdb) const {
        return m_synced.valid && m_synced.serial == tdb->get_serial() &&
               m_synced.structure_version == tdb->get_structure_version();
    }

    // What the delays were last written from (annotate_delays), and the
    // atoms whose nodes were redone since.  With the same delay model (one
    // that does not read placement), no delay written by anyone else and
    // every change made by update over a timing netlist nobody else edited,
    // only the edges and registers of those atoms and of atoms edited since
    // can get other delays, besides new edges.  A sink whose nodes were kept
    // (the same atom object, not edited since) has its edges redone, but an
    // edge it keeps enters the same node from the same source for the same
    // unedited term, so its delays stand.
    struct ANNOTATION_POINT {
        bool valid = false;
        unsigned long serial = 0;
        unsigned long delay_writes = 0;
        unsigned long cdb_edits = 0;
        int edge_bound = 0;
        TDC_DELAY_MODEL model;
    };
    ANNOTATION_POINT m_annotated;
    std::vector<int> m_redone;
    bool m_redone_complete = false;
    void note_synced(const TDB_NETLIST* tdb) {
        m_synced.valid = true;
        m_synced.cdb_edits = cdb_netlist_edits;
        m_synced.serial = tdb->get_serial();
        m_synced.structure_version = tdb->get_structure_version();
    }

    // Work lists of one atom, kept between atoms to spare allocations.  The
    // first m_num_specs entries of m_specs are the atom's; m_base is the
    // atom's name.
    std::vector<NODE_SPEC> m_specs;
    size_t m_num_specs = 0;
    std::string m_base;
    bool m_base_ready = false;
    // Whether the timing netlist was as the builder left it when the running
    // build or update began (nobody else renamed a node since).
    bool m_tdb_as_left = false;
    bool m_multi_out = false;  // of the atom of the specs
    // The atom's name (m_base), made at the first use for the atom.
    const std::string& base_of(const CDB_ATOM_NODE* atom) {
        if (!m_base_ready) {
            atom_name(atom, &m_base);
            m_base_ready = true;
        }
        return m_base;
    }
    std::string m_name;  // a node name that changed
    NODE_TABLE m_next;
    OCCURRENCES m_seen;
    std::vector<OUT_NODE> m_outs;
    std::vector<OUT_NODE> m_keepers;
    std::vector<EDGE_SPEC> m_want;
    std::vector<HAVE_EDGE> m_have;
    std::vector<const EDGE_SPEC*> m_create;

    // The atom's node specifications: the first m_num_specs of m_specs.
    void specs_of(const CDB_ATOM_NODE* atom);
    // A cleared entry after the current ones (its name keeps its storage).
    NODE_SPEC& add_spec() {
        if (m_num_specs == m_specs.size()) m_specs.emplace_back();
        NODE_SPEC& s = m_specs[m_num_specs++];
        s.key = NODE_KEY();
        s.flags = 0;
        s.oterm = nullptr;
        s.iterm = nullptr;
        s.term_name = false;
        s.port_name = nullptr;
        s.port = 0;
        s.index = 0;
        return s;
    }
    void build_nodes(const CDB_ATOM_NODE* atom, int atom_id, TDB_NETLIST* tdb);
    void build_edges(const CDB_ATOM_NODE* atom, TDB_NETLIST* tdb);
    // build_edges for an atom whose nodes were kept as they were (the same
    // atom object, not edited since they last matched it): its edges between
    // its own nodes are as build_edges left them, so only the connection
    // edges into its input nodes are reconciled, in build_edges' order.
    void reconnect_inputs(const CDB_ATOM_NODE* atom, TDB_NETLIST* tdb);
    TDB_NODE* want_connection(const NODE_TABLE& nodes, CDB_ATOM_ITERM* t, TDB_NETLIST* tdb, int* in_id = nullptr);
    void reconcile_edges(TDB_NETLIST* tdb);
    TDB_NODE* node_of_oterm(const TDB_NETLIST* tdb, const CDB_ATOM_OTERM* oterm) const;
    // Atoms whose nodes no longer match the netlist although nobody reported
    // them: replaced or new atom objects, added or removed terms, changed
    // connections.  Compares pointers before following any.
    // Atoms listed in `ids` already are not checked again: they are rebuilt.
    void add_unreported_changes(const CDB_ATOM_NETLIST* netlist, const TDB_NETLIST* tdb, std::vector<int>* ids) const;
    void rebuild(const CDB_ATOM_NETLIST* netlist, TDB_NETLIST* tdb, std::vector<int> atom_ids);
    // Whether the nodes of atom `id` still match `atom` by the stamps: the
    // same atom object, MAC registration and instance name, not edited since
    // its nodes last matched it (a new connection to one of its inputs, a
    // changed term or registration would have stamped it).  Only while the
    // timing netlist is as the builder left it (synced_with): build_nodes
    // would then change nothing, and build_edges only its connection edges.
    bool nodes_match(int id, const CDB_ATOM_NODE* atom) const {
        if (!atom || atom->get_edit_stamp() > m_synced.cdb_edits) return false;
        const NODE_TABLE* table = m_atom_nodes.find(id);
        return table && table->m_atom == atom && table->m_name == atom->get_instance_name() &&
               table->m_mac_state == mac_timing_state(atom);
    }
};

void TDC_TIMING_GRAPH_BUILDER::IMPL::specs_of(const CDB_ATOM_NODE* atom) {
    m_num_specs = 0;
    const bool pin = is_pin_like(atom);
    const bool latch = atom->is_latch();
    const bool ram = atom->is_ram();
    const bool mac = is_mac(atom);
    const bool ff = atom->is_ff();
    const bool clkbuf = atom->is_clkbuf();
    m_base_ready = false;
    int num_oterms = 0;
    for (CDB_ATOM_OTERM* o : atom->get_output_terms())
        if (o) ++num_oterms;
    m_multi_out = num_oterms > 1;
    for (CDB_ATOM_OTERM* o : atom->get_output_terms()) {
        if (!o) continue;
        NODE_SPEC& s = add_spec();
        s.key = {ROLE_OTERM, o->get_port_type(), o->get_index()};
        s.oterm = o;
        if (pin)
            s.flags = TDB_NODE_FLAG_PIN | TDB_NODE_FLAG_OTERM;
        else if (latch)
            s.flags = TDB_NODE_FLAG_LATCH | TDB_NODE_FLAG_OTERM;
        else if (ram || ff || (mac ? mac_output_launches(atom, o) : atom->is_output_registered(o)))
            s.flags = TDB_NODE_FLAG_REG | TDB_NODE_FLAG_OTERM;
        else
            s.flags = TDB_NODE_FLAG_OTERM | (clkbuf ? TDB_NODE_FLAG_CLOCK : 0u);
        if (num_oterms > 1) {
            s.term_name = true;
            s.port_name = atom->get_output_port_name(o->get_port_type());
            s.port = o->get_port_type();
            s.index = o->get_index();
        }
    }
    if (pin && num_oterms == 0) {
        NODE_SPEC& s = add_spec();
        s.key = {ROLE_PIN, 0, 0};
        s.flags = TDB_NODE_FLAG_PIN;
    }
    // Input-term nodes of driven inputs.  Two terms with the same port and
    // index (not expected) are told apart by their order.
    m_seen.clear();
    for (CDB_ATOM_ITERM* t : atom->get_input_terms()) {
        if (!t || !t->get_source()) continue;
        int occurrence = m_seen.next(t->get_port_type(), t->get_unordered_index());
        NODE_SPEC& s = add_spec();
        s.key = {ROLE_ITERM, t->get_port_type(), t->get_unordered_index() | (occurrence << 16)};
        s.iterm = t;
        s.flags = TDB_NODE_FLAG_ITERM | (clkbuf || TDC_DELAY_MODEL::is_clock_input(t) ? TDB_NODE_FLAG_CLOCK : 0u);
        s.term_name = true;
        s.port_name = atom->get_input_port_name(t->get_port_type());
        s.port = t->get_port_type();
        s.index = t->get_unordered_index();
    }
}

void TDC_TIMING_GRAPH_BUILDER::IMPL::build_nodes(const CDB_ATOM_NODE* atom, int atom_id, TDB_NETLIST* tdb) {
    if (!atom) {
        const NODE_TABLE* table = m_atom_nodes.find(atom_id);
        if (!table) return;
        for (const auto& kv : table->items()) tdb->delete_node(tdb->find_node(kv.second));
        m_atom_nodes.erase(atom_id);
        return;
    }
    NODE_TABLE& nodes = m_atom_nodes.get(atom_id);
    specs_of(atom);
    // A node kept under its key for the same atom object with the same name
    // object, in a timing netlist nobody else edited since the builder last
    // left it, has the name that its spec describes, unless it is an output
    // node and the atom's count of outputs crossed one (the name is the
    // atom's path, then the port's name by the atom's class and the index:
    // the key holds port and index, and a name object keeps its path).
    const bool same_names = m_tdb_as_left && nodes.m_atom == atom && nodes.m_name == atom->get_instance_name();
    NODE_TABLE& next = m_next;
    next.clear();
    next.reserve(m_num_specs);
    for (size_t k = 0; k < m_num_specs; ++k) {
        NODE_SPEC& s = m_specs[k];
        int id = nodes.find(s.key);
        TDB_NODE* node = id >= 0 ? tdb->find_node(id) : nullptr;
        if (node) {
            tdb->set_node_flags(node, s.flags);
            const bool named = same_names && (s.key.role != ROLE_OTERM || nodes.m_multi_out == m_multi_out);
            if (!named && !is_described_node_name(node->get_name(), base_of(atom), s)) {
                described_node_name(m_base, s, &m_name);
                tdb->set_node_name(node, m_name);
            }
        } else {
            std::string name;
            described_node_name(base_of(atom), s, &name);
            node = tdb->create_node(atom_id, s.flags, std::move(name));
        }
        tdb->set_node_oterm(node, s.oterm);
        tdb->set_node_iterm(node, s.iterm);
        next.insert(s.key, node->get_id());
    }
    for (const auto& kv : nodes.items())
        if (next.find(kv.first) < 0) tdb->delete_node(tdb->find_node(kv.second));
    nodes.swap(next);
    nodes.m_atom = atom;
    nodes.m_mac_state = mac_timing_state(atom);
    nodes.m_name = atom->get_instance_name();
    nodes.m_multi_out = m_multi_out;
}

void TDC_TIMING_GRAPH_BUILDER::IMPL::add_unreported_changes(const CDB_ATOM_NETLIST* netlist, const TDB_NETLIST* tdb,
                                                            std::vector<int>* ids) const {
    auto has = [](const auto& terms, const void* term) {
        for (const auto* t : terms)
            if (t == term) return true;
        return false;
    };
    ID_MARKS listed;
    for (int id : *ids) listed.insert(id);
    const bool by_stamps = synced_with(tdb);
    // Visited in id order; the caller sorts the ids anyway.
    m_atom_nodes.visit([&](int atom_id, const NODE_TABLE& table) {
        if (listed.contains(atom_id)) return;
        const CDB_ATOM_NODE* atom = netlist->get_atom(atom_id);
        // Gone, or another object under the same id (a restored netlist).
        // A MAC block whose registration changed.
        if (atom != table.m_atom || mac_timing_state(atom) != table.m_mac_state) {
            ids->push_back(atom_id);
            return;
        }
        // Not edited since its nodes last matched it.
        if (by_stamps && atom->get_edit_stamp() <= m_synced.cdb_edits) return;
        size_t expected = 0;
        for (const CDB_ATOM_OTERM* o : atom->get_output_terms())
            if (o) ++expected;
        if (expected == 0 && is_pin_like(atom)) ++expected;
        for (const CDB_ATOM_ITERM* t : atom->get_input_terms())
            if (t && t->get_source()) ++expected;
        bool stale = expected != table.items().size();
        for (const auto& item : table.items()) {
            if (stale) break;
            const TDB_NODE* n = tdb->find_node(item.second);
            if (!n) {
                stale = true;
            } else if (item.first.role == ROLE_OTERM) {
                stale = !has(atom->get_output_terms(), n->get_info()->get_oterm());
            } else if (item.first.role == ROLE_ITERM) {
                const CDB_ATOM_ITERM* t = n->get_info()->get_iterm();
                if (!has(atom->get_input_terms(), t) || !t->get_source()) {
                    stale = true;
                } else {
                    // The connection edge must still come from the term's source.
                    const TDB_NODE* src = node_of_oterm(tdb, t->get_source());
                    const TDB_EDGE* e = nullptr;
                    for (TDB_EDGE_COMPOUND_ITER it(n, TDB_ALL_FANIN_LISTS); it && !e; ++it)
                        if (it.get_edge()->is_for_tdc()) e = it.get_edge();
                    stale = !e || e->get_from_node() != src;
                }
            }
        }
        if (stale) ids->push_back(atom_id);
    });
    for (const CDB_ATOM_NODE* atom : *netlist)
        if (!listed.contains(atom->get_id()) && !m_atom_nodes.contains(atom->get_id())) ids->push_back(atom->get_id());
}

TDB_NODE* TDC_TIMING_GRAPH_BUILDER::IMPL::node_of_oterm(const TDB_NETLIST* tdb, const CDB_ATOM_OTERM* oterm) const {
    TDB_NODE* node = tdb->get_tdb_node_from_oterm(oterm);
    // The map is keyed by address: make sure the node still belongs to the
    // term's atom (an address may be reused by a later term).
    if (!node || !oterm->get_my_node() || node->get_atom_id() != oterm->get_my_node()->get_id()) return nullptr;
    return node;
}

void TDC_TIMING_GRAPH_BUILDER::IMPL::build_edges(const CDB_ATOM_NODE* atom, TDB_NETLIST* tdb) {
    const NODE_TABLE* found = m_atom_nodes.find(atom->get_id());
    if (!found) return;
    const NODE_TABLE& nodes = *found;
    const bool pin = is_pin_like(atom);
    const bool block = is_register_block(atom);
    const bool mac = is_mac(atom);

    // Output-side nodes of the atom, in term order.
    using OUT = OUT_NODE;
    std::vector<OUT>& outs = m_outs;
    outs.clear();
    TDB_NODE* pin_keeper = nullptr;
    for (CDB_ATOM_OTERM* o : atom->get_output_terms()) {
        if (!o) continue;
        int id = nodes.find({ROLE_OTERM, o->get_port_type(), o->get_index()});
        if (id < 0) continue;
        outs.push_back({tdb->find_node(id), o});
    }
    if (pin) {
        // What the pin reads from the core ends at its pad output term when it
        // has one (output and bidirectional pins: never at the term that
        // drives the core), else at the pin's own node, else at its first output.
        for (const OUT& o : outs)
            if (o.oterm->get_port_type() == DB_PADOUT || o.oterm->is_used_as(DB_PADOUT)) {
                pin_keeper = o.node;
                break;
            }
        if (!pin_keeper) {
            int id = nodes.find({ROLE_PIN, 0, 0});
            pin_keeper = id >= 0 ? tdb->find_node(id) : (outs.empty() ? nullptr : outs.front().node);
        }
    }
    std::vector<OUT>& keepers = m_keepers;
    keepers.clear();
    for (const OUT& o : outs)
        if (o.node->is_reg() || o.node->is_latch()) keepers.push_back(o);

    std::vector<EDGE_SPEC>& want = m_want;
    want.clear();
    m_seen.clear();
    // The input nodes were made from this atom's terms by build_nodes just
    // before (in this build or update): outside a clock buffer, an input
    // node's clock flag is whether its term is a clock input, read from the
    // netlist's flag table instead of the term.
    const bool clkbuf = atom->is_clkbuf();
    const std::vector<unsigned>& flags_by_id = tdb->get_node_flags_by_id();
    for (CDB_ATOM_ITERM* t : atom->get_input_terms()) {
        if (!t || !t->get_source()) continue;
        int in_id = -1;
        TDB_NODE* in = want_connection(nodes, t, tdb, &in_id);
        if (!in) continue;

        if (pin) {
            if (pin_keeper) want.push_back({in, pin_keeper, TDB_FANIN_GROUP, false, nullptr});
            continue;
        }
        const bool clock_input = clkbuf ? TDC_DELAY_MODEL::is_clock_input(t)
                                        : (flags_by_id[static_cast<size_t>(in_id)] & TDB_NODE_FLAG_CLOCK) != 0;
        if (clock_input && !keepers.empty()) {
            for (const OUT& k : keepers) want.push_back({in, k.node, TDB_FANIN_GROUP, false, nullptr});
            continue;
        }
        if (mac && tdc_is_mac_data_input(t) && !tdc_is_registered_mac_input(t)) {
            // Through the block: captured by the output register, or on to
            // the combinational data output.
            for (const OUT& o : outs)
                if (o.oterm->get_port_type() == DB_DATA_OUT || o.oterm->is_used_as(DB_DATA_OUT))
                    want.push_back({in, o.node, o.node->is_reg() ? TDB_KEEPER_INPUTS : TDB_FANIN_GROUP, false, nullptr});
            continue;
        }
        if (mac && keepers.empty()) continue;  // nothing in the block samples it
        if (block && !keepers.empty()) {
            // RAM inputs, the control inputs of a MAC and the MAC data inputs
            // with a register of their own are captured once: at the
            // observable output of their port when the block has one, else at
            // its first register output.
            const OUT* target = &keepers.front();
            DB_OUTPUT_PORT_TYPE observable = cdb_get_observable_port_type(t->get_any_usage_as());
            for (const OUT& k : keepers)
                if (observable != DB_MAX_OUTPUT_PORT_TYPE && k.oterm->get_port_type() == observable &&
                    k.oterm->get_index() == t->get_unordered_index())
                    target = &k;
            want.push_back({in, target->node, TDB_KEEPER_INPUTS, false, nullptr});
            continue;
        }
        size_t before = want.size();
        for (const OUT& o : outs) {
            if (!atom->is_iterm_in_logic_of(t, o.oterm)) continue;
            bool keeper = o.node->is_reg() || o.node->is_latch();
            want.push_back({in, o.node, keeper ? TDB_KEEPER_INPUTS : TDB_FANIN_GROUP, false, nullptr});
        }
        if (want.size() == before) {
            // No dependency known: the input is taken to reach every output.
            for (const OUT& o : outs) {
                bool keeper = o.node->is_reg() || o.node->is_latch();
                want.push_back({in, o.node, keeper ? TDB_KEEPER_INPUTS : TDB_FANIN_GROUP, false, nullptr});
            }
        }
    }

    // Reconcile with the edges at the atom's input-term nodes (all their
    // fan-in and fan-out edges are the atom's connection and cell edges).
    // Edges are told apart by (from, to, list); the lists are short.
    using HAVE = HAVE_EDGE;
    std::vector<HAVE>& have = m_have;
    have.clear();
    for (const auto& kv : nodes.items()) {
        if (kv.first.role != ROLE_ITERM) continue;
        TDB_NODE* in = tdb->find_node(kv.second);
        // Each edge is fetched as it is listed: the matching below reads its ends.
        for (TDB_EDGE_COMPOUND_ITER it(in, TDB_ALL_FANIN_LISTS); it; ++it) {
            tdb_prefetch(*it);
            have.push_back({*it, false});
        }
        // A wide group may still list edges removed in this batch of edits.
        const TDB_FANOUT_EDGE_GROUP& out = in->get_fanout_edge_group();
        for (TDB_EDGE_ITER it = out.begin(); it != out.end(); ++it) {
            if (tdb->find_edge((*it)->get_id()) != *it) continue;
            tdb_prefetch(*it);
            have.push_back({*it, false});
        }
    }
    reconcile_edges(tdb);
}

// Makes the listed edges (m_have) what m_want asks for: a wanted edge keeps
// the first unkept listed edge of the same ends, list and kind (taking the
// wanted term), the unkept ones are deleted and the rest of the wanted ones
// are made, in the order wanted.  A wanted edge listed twice counts once, and
// so does a listed edge met twice (an edge between two input nodes of the
// atom is a fan-out of one and a fan-in of the other).
void TDC_TIMING_GRAPH_BUILDER::IMPL::reconcile_edges(TDB_NETLIST* tdb) {
    const std::vector<EDGE_SPEC>& want = m_want;
    std::vector<HAVE_EDGE>& have = m_have;
    auto same = [](const TDB_EDGE* e, const EDGE_SPEC& w) {
        return e->get_from_node() == w.from && e->get_to_node() == w.to && e->get_fanin_list() == w.list;
    };
    std::vector<const EDGE_SPEC*>& create = m_create;
    create.clear();
    for (size_t i = 0; i < want.size(); ++i) {
        const EDGE_SPEC& w = want[i];
        bool duplicate = false;
        for (size_t j = 0; j < i && !duplicate; ++j)
            duplicate = want[j].from == w.from && want[j].to == w.to && want[j].list == w.list;
        if (duplicate) continue;
        HAVE_EDGE* match = nullptr;
        for (HAVE_EDGE& h : have)
            if (!h.kept && same(h.edge, w) && h.edge->is_for_tdc() == w.for_tdc) {
                match = &h;
                break;
            }
        if (match) {
            match->kept = true;
            match->edge->set_iterm(w.iterm);
        } else {
            create.push_back(&w);
        }
    }
    // An edge may have been listed twice (an edge between two input nodes of
    // the atom); delete each one once.
    for (HAVE_EDGE& h : have) {
        if (h.kept) continue;
        bool kept_elsewhere = false;
        for (const HAVE_EDGE& o : have) kept_elsewhere = kept_elsewhere || (o.kept && o.edge == h.edge);
        if (!kept_elsewhere && tdb->find_edge(h.edge->get_id()) == h.edge) tdb->delete_edge(h.edge);
    }
    for (const EDGE_SPEC* w : create) tdb->create_edge(w->from, w->to, w->list, w->for_tdc, w->iterm);
}

// The input node of a connected term (its occurrence among the atom's terms
// of the same port counted in m_seen), after listing in m_want the connection
// edge into it from the node of the term's source; null when the atom has no
// such input node.
TDB_NODE* TDC_TIMING_GRAPH_BUILDER::IMPL::want_connection(const NODE_TABLE& nodes, CDB_ATOM_ITERM* t,
                                                          TDB_NETLIST* tdb, int* in_id_out) {
    int occurrence = m_seen.next(t->get_port_type(), t->get_unordered_index());
    int in_id = nodes.find({ROLE_ITERM, t->get_port_type(), t->get_unordered_index() | (occurrence << 16)});
    if (in_id_out) *in_id_out = in_id;
    if (in_id < 0) return nullptr;
    TDB_NODE* in = tdb->find_node(in_id);
    if (TDB_NODE* src = node_of_oterm(tdb, t->get_source())) m_want.push_back({src, in, TDB_FANIN_GROUP, true, t});
    return in;
}

void TDC_TIMING_GRAPH_BUILDER::IMPL::reconnect_inputs(const CDB_ATOM_NODE* atom, TDB_NETLIST* tdb) {
    const NODE_TABLE* found = m_atom_nodes.find(atom->get_id());
    if (!found) return;
    const NODE_TABLE& nodes = *found;
    // The wanted connection edges, in term order (build_edges lists each one
    // before the edges of its input; those stand and are all kept).
    std::vector<EDGE_SPEC>& want = m_want;
    want.clear();
    m_seen.clear();
    for (CDB_ATOM_ITERM* t : atom->get_input_terms()) {
        if (!t || !t->get_source()) continue;
        want_connection(nodes, t, tdb);
    }
    // The fan-in edges of the input nodes, in key order: only a connection
    // edge of the same ends can match one (an edge leaving an input node
    // enters another node).
    std::vector<HAVE_EDGE>& have = m_have;
    have.clear();
    for (const auto& kv : nodes.items()) {
        if (kv.first.role != ROLE_ITERM) continue;
        TDB_NODE* in = tdb->find_node(kv.second);
        for (TDB_EDGE_COMPOUND_ITER it(in, TDB_ALL_FANIN_LISTS); it; ++it) {
            tdb_prefetch(*it);
            have.push_back({*it, false});
        }
    }
    reconcile_edges(tdb);
}

void TDC_TIMING_GRAPH_BUILDER::IMPL::rebuild(const CDB_ATOM_NETLIST* netlist, TDB_NETLIST* tdb, std::vector<int> atom_ids) {
    // The changed atoms get their nodes and edges redone, and so do the sinks
    // of their outputs (a new connection may end at an input that had no node
    // yet).  Sources that have no node (atoms nobody reported) count as
    // changed atoms too.
    ID_MARKS in_set;
    std::vector<int> order;
    std::vector<std::pair<int, bool>> queue;  // atom id, whether its sinks join
    auto add = [&](int id, bool changed) {
        if (in_set.insert(id)) {
            order.push_back(id);
            queue.emplace_back(id, changed);
        }
    };
    for (int id : atom_ids) add(id, true);
    // The atoms lie anywhere in memory: on the walks below, the atom two
    // steps ahead is fetched, and the term tables and node table of the
    // next one.
    auto fetch_ahead = [&](int two_ahead, int next) {
        if (two_ahead != INT_MIN) tdb_prefetch(netlist->get_atom(two_ahead));
        if (next == INT_MIN) return;
        if (const CDB_ATOM_NODE* atom = netlist->get_atom(next)) {
            tdb_prefetch(atom->get_output_terms().data());
            tdb_prefetch(atom->get_input_terms().data());
        }
        if (const NODE_TABLE* table = m_atom_nodes.find(next))
            if (!table->items().empty()) tdb_prefetch(table->items().data());
    };
    // A sink that joined only as a sink and was not edited since its nodes
    // last matched it (the same atom object, MAC registration and instance
    // name) keeps its nodes as they are: a new connection to one of its inputs, a
    // changed term or registration would have stamped it.  Its edges are
    // still redone below (an edge from a rebuilt source may be gone).  The
    // stamps tell this only while the timing netlist is as the builder left
    // it, which is judged once before anything is rebuilt.
    const bool by_stamps = synced_with(tdb);
    ID_MARKS rebuilt;
    auto nodes_still_match = [&](int id, const CDB_ATOM_NODE* atom) { return by_stamps && nodes_match(id, atom); };
    size_t checked = 0;
    while (!queue.empty()) {
        for (size_t q = 0; q < queue.size(); ++q) {
            fetch_ahead(q + 2 < queue.size() ? queue[q + 2].first : INT_MIN,
                        q + 1 < queue.size() ? queue[q + 1].first : INT_MIN);
            int id = queue[q].first;
            const CDB_ATOM_NODE* atom = netlist->get_atom(id);
            if (queue[q].second || !nodes_still_match(id, atom)) {
                build_nodes(atom, id, tdb);
                m_redone.push_back(id);
                rebuilt.insert(id);
            }
            if (!atom || !queue[q].second) continue;
            // A term placed in its atom's table holds the atom's id: the
            // sinks' atoms are not visited here.
            for (CDB_ATOM_OTERM* o : atom->get_output_terms()) {
                if (!o) continue;
                for (CDB_ATOM_ITERM* t = o->get_first_fanout(); t; t = t->get_next_fanout())
                    if (t->get_my_node())
                        add(t->get_position() >= 0 ? t->get_my_node_id() : t->get_my_node()->get_id(), false);
            }
        }
        queue.clear();
        for (; checked < order.size(); ++checked) {
            const CDB_ATOM_NODE* atom = netlist->get_atom(order[checked]);
            if (!atom) continue;
            for (CDB_ATOM_ITERM* t : atom->get_input_terms()) {
                if (!t || !t->get_source()) continue;
                const CDB_ATOM_NODE* src = t->get_source()->get_my_node();
                // A source already taken (most are, when many atoms changed)
                // needs no look-up: adding it again would do nothing.
                if (src && !in_set.contains(src->get_id()) && netlist->get_atom(src->get_id()) == src &&
                    !node_of_oterm(tdb, t->get_source()))
                    add(src->get_id(), true);
            }
        }
    }
    for (size_t k = 0; k < order.size(); ++k) {
        fetch_ahead(k + 2 < order.size() ? order[k + 2] : INT_MIN, k + 1 < order.size() ? order[k + 1] : INT_MIN);
        const CDB_ATOM_NODE* atom = netlist->get_atom(order[k]);
        if (!atom) continue;
        if (rebuilt.contains(order[k]))
            build_edges(atom, tdb);
        else
            reconnect_inputs(atom, tdb);
    }
}

TDC_TIMING_GRAPH_BUILDER::TDC_TIMING_GRAPH_BUILDER() : m_impl(new IMPL()) {}
TDC_TIMING_GRAPH_BUILDER::~TDC_TIMING_GRAPH_BUILDER() = default;

void TDC_TIMING_GRAPH_BUILDER::reset() {
    m_impl->m_atom_nodes.clear();
    m_impl->m_synced = IMPL::SYNC_POINT();
    m_impl->m_annotated.valid = false;
    m_impl->m_redone.clear();
    m_impl->m_redone_complete = false;
}

size_t TDC_TIMING_GRAPH_BUILDER::get_atom_id_span() const { return m_impl->m_atom_nodes.span(); }

void TDC_TIMING_GRAPH_BUILDER::build_all(const CDB_ATOM_NETLIST* netlist, TDB_NETLIST* tdb) {
    if (!netlist || !tdb) {
        MSG_INTERNAL_ERROR::report("netlist && tdb", "TDC", __FILE__, __LINE__);
        return;
    }
    if (tdb->get_num_nodes() == 0) {
        size_t terms = 0, oterms = 0, iterms = 0;
        for (const CDB_ATOM_NODE* atom : *netlist) {
            terms += atom->get_input_terms().size() + atom->get_output_terms().size();
            for (const CDB_ATOM_OTERM* o : atom->get_output_terms()) oterms += o != nullptr;
            for (const CDB_ATOM_ITERM* t : atom->get_input_terms()) iterms += t && t->get_source();
        }
        tdb->reserve(terms, terms * 2);
        tdb->reserve_terms(oterms, iterms);
    }
    m_impl->m_tdb_as_left = m_impl->synced_with(tdb);
    tdb->begin_edit_batch();
    std::vector<int> ids;
    ids.reserve(netlist->size() + m_impl->m_atom_nodes.size());
    for (CDB_ATOM_NODE* atom : *netlist) ids.push_back(atom->get_id());
    // Atoms that are gone lose their nodes.
    std::vector<int> gone;
    m_impl->m_atom_nodes.visit([&](int id, const NODE_TABLE&) {
        if (!netlist->get_atom(id)) gone.push_back(id);
    });
    std::sort(gone.begin(), gone.end());
    // Which atoms keep their nodes as they are, judged before anything is
    // rebuilt (see IMPL::nodes_match); in netlist order.
    std::vector<char> kept(ids.size(), 0);
    if (m_impl->m_tdb_as_left)
        for (size_t i = 0; i < ids.size(); ++i) kept[i] = m_impl->nodes_match(ids[i], netlist->get_atom(ids[i]));
    for (int id : gone) m_impl->build_nodes(nullptr, id, tdb);
    // All nodes first, then all edges, atoms in netlist order.  An atom that
    // keeps its nodes gets what build_nodes and build_edges would give it:
    // the same nodes, and its connection edges reconciled in the same order.
    for (size_t i = 0; i < ids.size(); ++i)
        if (!kept[i]) m_impl->build_nodes(netlist->get_atom(ids[i]), ids[i], tdb);
    size_t i = 0;
    for (CDB_ATOM_NODE* atom : *netlist) {
        if (kept[i++])
            m_impl->reconnect_inputs(atom, tdb);
        else
            m_impl->build_edges(atom, tdb);
    }
    tdb->end_edit_batch();
    m_impl->note_synced(tdb);
    m_impl->m_redone.clear();
    m_impl->m_redone_complete = false;
}

void TDC_TIMING_GRAPH_BUILDER::update(const CDB_ATOM_NETLIST* netlist, TDB_NETLIST* tdb,
                                      const std::vector<int>& changed_atom_ids) {
    if (!netlist || !tdb) {
        MSG_INTERNAL_ERROR::report("netlist && tdb", "TDC", __FILE__, __LINE__);
        return;
    }
    std::vector<int> ids = changed_atom_ids;
    m_impl->m_tdb_as_left = m_impl->synced_with(tdb);
    if (!m_impl->m_tdb_as_left) m_impl->m_redone_complete = false;
    m_impl->add_unreported_changes(netlist, tdb, &ids);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    tdb->begin_edit_batch();
    m_impl->rebuild(netlist, tdb, ids);
    tdb->end_edit_batch();
    m_impl->note_synced(tdb);
}

void TDC_TIMING_GRAPH_BUILDER::annotate_delays(TDB_NETLIST* tdb, const TDC_DELAY_CALCULATOR& delays) const {
    if (!tdb) return;
    IMPL& impl = *m_impl;
    // The suite's own model gives both delays of a connection in one call.
    const TDC_DELAY_MODEL* model =
        typeid(delays) == typeid(TDC_DELAY_MODEL) ? static_cast<const TDC_DELAY_MODEL*>(&delays) : nullptr;
    auto annotate_edge = [&](TDB_EDGE* e) {
        if (e->is_for_tdc() && e->get_iterm()) {
            int interconnect, cell;
            if (model) {
                model->get_connection_delays(e->get_iterm(), &interconnect, &cell);
            } else {
                interconnect = delays.get_interconnect_delay(e->get_iterm());
                cell = delays.get_cell_delay(e->get_iterm());
            }
            e->set_delay(TDB_DELAY_IC, interconnect);
            e->set_delay(TDB_DELAY_CELL, cell);
        } else {
            e->set_delay(TDB_DELAY_IC, 0);
            e->set_delay(TDB_DELAY_CELL, 0);
        }
    };
    auto annotate_node = [&](TDB_NODE* n) {
        if (!(n->is_reg() || n->is_latch())) return;
        const CDB_ATOM_OTERM* o = n->get_info()->get_oterm();
        n->set_tco_delay(o ? delays.get_tco(o) : 0);
        n->set_tsu_delay(o ? delays.get_tsu(o) : 0);
    };
    // The edges with ids from `first` on, in id order; each edge and its
    // sink term are fetched a few edges ahead of their use (they lie
    // anywhere in memory).
    auto annotate_edges_from = [&](size_t first) {
        const std::vector<TDB_EDGE*>& edges = tdb->get_edge_storage();
        constexpr size_t AHEAD = 8;
        for (size_t i = first; i < edges.size(); ++i) {
            if (i + AHEAD < edges.size())
                if (const TDB_EDGE* ahead = edges[i + AHEAD]) tdb_prefetch(ahead);
            if (i + AHEAD / 2 < edges.size())
                if (const TDB_EDGE* ahead = edges[i + AHEAD / 2])
                    if (ahead->get_iterm()) tdb_prefetch(ahead->get_iterm());
            if (edges[i]) annotate_edge(edges[i]);
        }
    };
    const IMPL::ANNOTATION_POINT& last = impl.m_annotated;
    const bool incremental = model && !model->uses_placement() && last.valid && impl.m_redone_complete &&
                             last.serial == tdb->get_serial() && last.delay_writes == tdb_delay_writes &&
                             impl.synced_with(tdb) && impl.m_synced.cdb_edits == cdb_netlist_edits &&
                             last.model.has_same_delays(*model);
    if (incremental) {
        // The atoms redone since, and the atoms edited since (their nodes
        // matched them at the last update, so the atoms are alive).
        ID_MARKS marked;
        std::vector<int> atoms;
        for (int id : impl.m_redone)
            if (marked.insert(id)) atoms.push_back(id);
        impl.m_atom_nodes.visit([&](int id, const NODE_TABLE& table) {
            if (table.m_atom && table.m_atom->get_edit_stamp() > last.cdb_edits && marked.insert(id)) atoms.push_back(id);
        });
        std::sort(atoms.begin(), atoms.end());
        for (int id : atoms) {
            const NODE_TABLE* table = impl.m_atom_nodes.find(id);
            if (!table) continue;
            for (const auto& item : table->items()) {
                TDB_NODE* n = tdb->find_node(item.second);
                if (!n) continue;
                // An edge's delays follow from its sink term (and whether the
                // source atom is a clock buffer, which never changes), so only
                // the edges entering the atom's nodes can have new delays:
                // any edge leaving them enters an atom that is marked itself
                // when its term changed.
                // Edges made since the last annotation are left to the pass
                // over the new edges below (one write each).
                for (TDB_EDGE_COMPOUND_ITER e(n, TDB_ALL_FANIN_LISTS); e; ++e)
                    if (e.get_edge()->get_id() < last.edge_bound) annotate_edge(e.get_edge());
                annotate_node(n);
            }
        }
        // Edges made since: the redone atoms' edges, also those entering
        // atoms that were not redone (the fanout of a rebuilt output),
        // which the walk above does not visit.
        annotate_edges_from(static_cast<size_t>(last.edge_bound));
    } else {
        annotate_edges_from(0);
        for (TDB_NODE* n : tdb->get_vec_of_nodes())
            if (n) annotate_node(n);
    }
    IMPL::ANNOTATION_POINT& point = impl.m_annotated;
    point.valid = model != nullptr;
    point.serial = tdb->get_serial();
    point.delay_writes = tdb_delay_writes;
    point.cdb_edits = cdb_netlist_edits;
    point.edge_bound = tdb->get_edge_id_bound();
    if (model && !incremental) point.model = *model;
    impl.m_redone.clear();
    impl.m_redone_complete = true;
}
