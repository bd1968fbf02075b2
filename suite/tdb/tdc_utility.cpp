// The delay-calculator utility and the parts of the accessories that work on
// the atom netlist: building the timing netlist, timing-assignment marks and
// the Tcl provider's set-up.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

#include "suite/cdb/cdb.h"
#include "suite/dev/dev.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"

namespace {

std::tuple<int, int, int> oterm_key(const CDB_ATOM_OTERM* o) {
    if (!o) return std::make_tuple(-1, -1, -1);
    return std::make_tuple(o->get_my_node() ? o->get_my_node()->get_id() : -1, static_cast<int>(o->get_port_type()),
                           static_cast<int>(o->get_index()));
}

// Family of a netlist: that of its first atom with a family, else the
// current device's.
int netlist_family(const CDB_ATOM_NETLIST* netlist) {
    for (const CDB_ATOM_NODE* atom : *netlist)
        if (atom->get_family() != 0) return atom->get_family();
    if (DEV_DEVICE* device = DMGR_UTILITY::get_current_device()) return device->get_base_family();
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Accessories: building
// ---------------------------------------------------------------------------
void TDC_ACCESSORIES::set_delay_model(const TDC_DELAY_MODEL& model) {
    m_model.reset(new TDC_DELAY_MODEL(model));
    PLDM::note_params_in_force_changed();
    m_synced.valid = false;
}

void TDC_ACCESSORIES::add_changed_atoms(const std::vector<int>& atom_ids) {
    m_changed.insert(m_changed.end(), atom_ids.begin(), atom_ids.end());
}

void TDC_ACCESSORIES::refresh_timing_netlist(const CDB_ATOM_NETLIST* netlist, bool full) {
    if (!netlist) {
        MSG_INTERNAL_ERROR::report("netlist", "TDC", __FILE__, __LINE__);
        return;
    }
    if (!m_model) {
        m_model.reset(new TDC_DELAY_MODEL(TDC_DELAY_MODEL::for_family(netlist_family(netlist))));
        PLDM::note_params_in_force_changed();
    }
    if (!m_builder) m_builder.reset(new TDC_TIMING_GRAPH_BUILDER());
    // Records of an earlier analysis name edges of the old graph.
    release_sub_domain_timing_data();
    if (!m_netlist || m_external_netlist) {
        m_netlist.reset(new TDB_NETLIST());
        m_external_netlist = false;
        m_builder->reset();
        full = true;
    }
    if (!full && is_in_sync_with(netlist)) {
        m_netlist->create_vec_of_edges();
        m_built_removals = netlist->get_removal_count();
        return;
    }
    if (full || m_full_pending || m_built_from != netlist || m_built_generation != netlist->get_generation()) {
        m_builder->build_all(netlist, m_netlist.get());
    } else {
        // Also picks up changes nobody reported (see the builder).
        m_builder->update(netlist, m_netlist.get(), m_changed);
    }
    m_changed.clear();
    m_full_pending = false;
    m_built_from = netlist;
    m_built_generation = netlist->get_generation();
    m_built_removals = netlist->get_removal_count();
    m_netlist->create_vec_of_edges();
    m_builder->annotate_delays(m_netlist.get(), *m_model);
    m_synced.valid = true;
    m_synced.cdb_edits = cdb_netlist_edits;
    m_synced.delay_writes = tdb_delay_writes;
    m_synced.structure_version = m_netlist->get_structure_version();
    m_synced.serial = m_netlist->get_serial();
    m_synced.device_generation = DMGR_UTILITY::get_device_generation();
    m_synced.model = m_model.get();
}

bool TDC_ACCESSORIES::is_in_sync_with(const CDB_ATOM_NETLIST* netlist) const {
    return m_synced.valid && m_netlist && !m_external_netlist && !m_full_pending && m_changed.empty() &&
           m_built_from == netlist && m_built_generation == netlist->get_generation() &&
           m_synced.cdb_edits == cdb_netlist_edits &&
           m_synced.delay_writes == tdb_delay_writes &&
           m_synced.structure_version == m_netlist->get_structure_version() &&
           m_synced.serial == m_netlist->get_serial() &&
           m_synced.device_generation == DMGR_UTILITY::get_device_generation() && m_synced.model == m_model.get();
}

bool TDC_ACCESSORIES::is_built_over_other_atoms(const CDB_ATOM_NETLIST* netlist) const {
    if (!m_netlist || m_external_netlist) return false;
    return m_built_from != netlist || !netlist || m_built_generation != netlist->get_generation();
}

bool TDC_ACCESSORIES::has_removals_since_refresh(const CDB_ATOM_NETLIST* netlist) const {
    if (!m_netlist || m_external_netlist || !netlist || is_built_over_other_atoms(netlist)) return false;
    return m_built_removals != netlist->get_removal_count();
}

bool TDC_ACCESSORIES::load_clock_requirements_beside(const std::string& netlist_path, std::string* error) {
    std::string path = TDC_CLOCK_REQUIREMENTS::settings_path_for_netlist(netlist_path);
    // No settings file beside the netlist is no error; anything at the path
    // is read (and refused when it is no file).  The user does not name this
    // file, so it is never a pipe: a FIFO there is refused before it is
    // opened, which would wait for a writer.
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return true;
    if (::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
        if (error)
            *error = path + ": a FIFO, not a regular file (the clock settings beside a netlist are read from a "
                            "regular file only)";
        return false;
    }
    return m_clocks.load_file(path, error);
}

// ---------------------------------------------------------------------------
// Accessories: timing-assignment compatibility, Tcl provider
// ---------------------------------------------------------------------------
namespace {

// The full instance path of an output term, "" without a name.
std::string oterm_name(const CDB_ATOM_OTERM* o) {
    return o && o->get_instance_name() ? o->get_instance_name()->get_hpath_to_root() : std::string();
}

template <class T>
std::pair<T, T> ordered_pair(const T& a, const T& b) {
    return std::make_pair(std::min(a, b), std::max(a, b));
}

}  // namespace

bool TDC_ACCESSORIES::are_oterm_timing_constraints_compatible(const CDB_ATOM_OTERM* a, const CDB_ATOM_OTERM* b) const {
    if (m_incompatible.count(ordered_pair(oterm_key(a), oterm_key(b)))) return false;
    if (m_incompatible_names.empty()) return true;
    const std::string name_a = oterm_name(a);
    const std::string name_b = oterm_name(b);
    if (name_a.empty() || name_b.empty()) return true;
    const std::string original_a = get_original_timing_assignment_name(name_a);
    const std::string original_b = get_original_timing_assignment_name(name_b);
    // Terms that are no copies were answered by their keys above.
    if (original_a == name_a && original_b == name_b) return true;
    return !m_incompatible_names.count(ordered_pair(original_a, original_b));
}

void TDC_ACCESSORIES::mark_oterm_timing_constraints_incompatible(const CDB_ATOM_OTERM* a, const CDB_ATOM_OTERM* b) {
    m_incompatible.insert(ordered_pair(oterm_key(a), oterm_key(b)));
    const std::string name_a = oterm_name(a);
    const std::string name_b = oterm_name(b);
    if (!name_a.empty() && !name_b.empty()) m_incompatible_names.insert(ordered_pair(name_a, name_b));
}

namespace {

void record_copy(std::map<std::string, std::string>* copied_from, const std::string& from, const std::string& to) {
    if (from.empty() || to.empty() || from == to) return;
    (*copied_from)[to] = from;
}

}  // namespace

void TDC_ACCESSORIES::record_timing_assignment_copy(const std::string& from, const std::string& to) {
    take_in_pending_copies();
    record_copy(&m_copied_from, from, to);
}

void TDC_ACCESSORIES::record_timing_assignment_copy(const HDB_INSTANCE_NAME* from, const HDB_INSTANCE_NAME* to) {
    if (!from || !to) return;
    // The map keeps one record per copy; a long run without questions takes
    // the waiting copies in now and then, so that they do not pile up.
    if (m_pending_copies.size() >= (size_t(1) << 20)) take_in_pending_copies();
    m_pending_copies.emplace_back(from, to);
}

void TDC_ACCESSORIES::take_in_pending_copies() const {
    for (const auto& copy : m_pending_copies) record_copy(&m_copied_from, copy.first->get_path(), copy.second->get_path());
    m_pending_copies.clear();
}

std::string TDC_ACCESSORIES::get_original_timing_assignment_name(const std::string& name) const {
    take_in_pending_copies();
    std::string current = name;
    // At most one step per record, so that a cycle of copies ends.
    for (size_t steps = 0; steps < m_copied_from.size(); ++steps) {
        auto it = m_copied_from.find(current);
        if (it == m_copied_from.end()) break;
        current = it->second;
    }
    return current;
}

bool TDC_ACCESSORIES::setup_timing(CMP_FACADE* /*facade*/, CDB_ATOM_NETLIST* netlist, const TDC_SETUP_SETTINGS& /*settings*/,
                                   int /*mode*/) {
    if (!netlist) {
        MSG_INTERNAL_ERROR::report("netlist", "TDC", __FILE__, __LINE__);
        return false;
    }
    if (!m_setup_active) m_model_before_setup = std::move(m_model);
    m_setup_active = true;
    m_model.reset(new TDC_DELAY_MODEL(TDC_DELAY_MODEL::for_family(netlist_family(netlist))));
    PLDM::note_params_in_force_changed();
    m_setup_netlist = netlist;
    drop_tdb_netlist();
    refresh_timing_netlist(netlist, true);
    return true;
}

void TDC_ACCESSORIES::finish() {
    m_setup_netlist = nullptr;
    if (!m_setup_active) return;
    m_setup_active = false;
    drop_tdb_netlist();
    m_external_netlist = false;
    if (m_builder) m_builder->reset();
    m_model = std::move(m_model_before_setup);
    PLDM::note_params_in_force_changed();
}

// ---------------------------------------------------------------------------
// TDC_UTILITY
// ---------------------------------------------------------------------------
namespace {

// The connection index a utility leaves behind for the next one: the host
// makes a new utility after every refresh of the timing netlist, mostly over
// the same graph, and the answers stay good while its shape does (checked at
// every lookup by the graph's serial and structure version).
template <class ROWS, class ENTRY>
struct LEFT_INDEX {
    ROWS rows;
    std::vector<ENTRY, MEM_HUGE_ALLOCATOR<ENTRY>> entries;
    const TDB_NETLIST* netlist = nullptr;
    unsigned long serial = 0;
    unsigned long version = 0;
    unsigned long stamp = 0;
    unsigned long refresh_writes = 0;
    size_t single_refreshes = 0;

    static LEFT_INDEX*& slot() {
        static LEFT_INDEX* left = nullptr;  // never destroyed: utilities may go at exit
        return left;
    }
};

// The fan-in lists of a timing node in the order they are searched (1, 2
// and 4).
constexpr int FANIN_LISTS[] = {TDB_FANIN_GROUP, TDB_KEEPER_INPUTS, TDB_THIRD_FANIN_LIST};

// The first connection edge among the fan-in edges of a timing node (lists
// 1, 2 and 4 in that order); null without a node or such an edge.  The
// lists are read directly: a lookup runs once per term asked.
TDB_EDGE* connection_edge_into(const TDB_NODE* node) {
    if (!node) return nullptr;
    for (int list : FANIN_LISTS)
        for (TDB_EDGE* edge : *node->get_fanin_list(list))
            if (edge->is_for_tdc()) return edge;
    return nullptr;
}

// The same for the timing node of an input term.
TDB_EDGE* connection_edge_of(const TDB_NETLIST* netlist, const CDB_ATOM_ITERM* iterm) {
    return connection_edge_into(netlist->get_tdb_node_from_iterm(iterm));
}

// Cache hints for the lines of an object of type T at `p` (its first and
// its last byte).
template <class T>
void prefetch_object(const T* p) {
    tdb_prefetch(p);
    tdb_prefetch(reinterpret_cast<const char*>(p + 1) - 1);
}

// Cache hints for what the fill reads of an input term (its node, id,
// position, port type and index: its first 40 bytes, which may cross a
// line).
void prefetch_term(const CDB_ATOM_ITERM* term) {
    tdb_prefetch(term);
    tdb_prefetch(reinterpret_cast<const char*>(term) + 39);
}

// The fan-in list connection_edge_into reads first of all but a few nodes:
// the first of the lists that holds an edge.
const TDB_EDGE_GROUP* first_fanin_list_with_edges(const TDB_NODE* node) {
    for (int list : FANIN_LISTS) {
        const TDB_EDGE_GROUP* group = node->get_fanin_list(list);
        if (!group->empty()) return group;
    }
    return nullptr;
}

// Gives every atom of `atoms` with input terms a row of the current stamp
// (at least as many entries as positions up to its last term) and fills the
// entry of each of its terms that does not hold that term yet, with
// `fill(entry, term, edge)` (edge: connection_edge_of the term); an entry that
// holds its term already goes to `keep(entry, term)`.
// One walk atom by atom touches the timing nodes and edges in about the order
// the builder made them, which a walk that follows connections does not.
// Each term to fill costs a chain of dependent reads that mostly miss the
// cache (the term, its slot in the term map, its timing node, the edges into
// it), so the terms go through a short pipeline (see below) with cache hints
// for each read a few terms before it is made.  So many reads are in flight
// that the fill is bound by the number of lines it reads: the hints ask for
// the lines the reads need and no others.  Entries are independent of each
// other: the order of the fills does not matter.
template <class ROWS, class ENTRY, class FILL, class KEEP>
void index_every_term(const CDB_ATOM_NETLIST& atoms, const TDB_NETLIST* netlist, unsigned long stamp, ROWS* rows,
                      std::vector<ENTRY, MEM_HUGE_ALLOCATOR<ENTRY>>* entries, FILL fill, KEEP keep) {
    // One walk down the node list (a chain of pointers) notes what the
    // passes below need of the atoms with input terms, in list order, so
    // that they do not read the atoms again.
    struct LISTED {
        CDB_ATOM_ITERM* const* terms;
        int size;
        int id;
    };
    std::vector<LISTED> listed;
    listed.reserve(atoms.size());
    for (const CDB_ATOM_NODE* atom : atoms) {
        if (!atom) continue;
        const int id = atom->get_id();
        const CDB_ITERM_TABLE& terms = atom->get_input_terms();
        if (id >= 0 && !terms.empty()) listed.push_back({terms.data(), static_cast<int>(terms.size()), id});
    }
    // A row ends at the atom's last term: the slots after it are empty in
    // most atoms (a LUT's table has room for every input it may get), and
    // a lookup for a term placed there later gives the row a new place.
    // The tables are hinted a few atoms before they are read.
    size_t kept = 0;
    for (size_t i = 0; i < listed.size(); ++i) {
        if (i + 8 < listed.size()) tdb_prefetch(listed[i + 8].terms);
        LISTED atom = listed[i];
        while (atom.size > 0 && !atom.terms[atom.size - 1]) --atom.size;
        if (atom.size > 0) listed[kept++] = atom;
    }
    listed.resize(kept);
    // The rows that need a new place, all placed at the end of the table
    // (the first pass makes the rows' blocks).
    auto needs_place = [&](const LISTED& atom) {
        const auto& row = rows->make(atom.id);
        return row.stamp != stamp || row.size < atom.size;
    };
    size_t more = 0;
    for (const LISTED& atom : listed)
        if (needs_place(atom)) more += static_cast<size_t>(atom.size);
    // Rows placed before this fill sit below `placed`.  The new rows' entries
    // are made as their terms join the pipeline below (in the order of the
    // places given here), so that each line of the table is written while
    // the pipeline fills it, not once more in a pass of its own.
    const size_t placed = entries->size();
    size_t next = placed;
    if (entries->capacity() < placed + more) entries->reserve(std::max(placed + more, 2 * placed));
    for (const LISTED& atom : listed) {
        if (!needs_place(atom)) continue;
        auto& row = *rows->find(atom.id);
        row.stamp = stamp;
        row.first = static_cast<int>(next);
        row.size = atom.size;
        next += static_cast<size_t>(atom.size);
    }
    // The terms to fill, in a ring, each taken one step further along its
    // chain of reads when STEP more terms have joined after it: the term and
    // its slot in the term map are hinted as it joins, its node is found and
    // the node's first fan-in list hinted one step later, the edges of the
    // first list that has any are hinted the step after, and the entry is
    // filled at the last.
    struct PENDING {
        ENTRY* entry;
        const CDB_ATOM_ITERM* term;
        const TDB_NODE* node;
        int position;
        bool wanted;
    };
    constexpr size_t STEP = 32;
    constexpr size_t RING = 4 * STEP;  // room for the three steps in flight
    PENDING ring[RING];
    size_t joined = 0;
    auto find_node = [&](PENDING& p) {
        p.wanted = p.term->get_position() == p.position;
        if (!p.wanted) return;
        p.node = netlist->get_tdb_node_from_iterm(p.term);
        if (p.node) prefetch_object(p.node->get_fanin_list(FANIN_LISTS[0]));
    };
    auto hint_edges = [&](const PENDING& p) {
        if (!p.wanted || !p.node) return;
        if (const TDB_EDGE_GROUP* group = first_fanin_list_with_edges(p.node))
            for (TDB_EDGE* edge : *group) prefetch_object(edge);
    };
    auto finish = [&](const PENDING& p) {
        if (p.wanted) fill(*p.entry, p.term, connection_edge_into(p.node));
    };
    // At the n-th join: the terms that joined STEP, 2 * STEP and 3 * STEP
    // terms before take their next step.
    auto advance = [&](size_t n) {
        if (n >= 3 * STEP && n - 3 * STEP < joined) finish(ring[(n - 3 * STEP) % RING]);
        if (n >= 2 * STEP && n - 2 * STEP < joined) hint_edges(ring[(n - 2 * STEP) % RING]);
        if (n >= STEP && n - STEP < joined) find_node(ring[(n - STEP) % RING]);
    };
    constexpr size_t AHEAD = 4;
    for (size_t i = 0; i < listed.size(); ++i) {
        if (i + AHEAD < listed.size()) tdb_prefetch(listed[i + AHEAD].terms);
        const LISTED& atom = listed[i];
        const size_t first = static_cast<size_t>(rows->find(atom.id)->first);
        // A row placed by this fill holds no term yet: its entries are made
        // here (empty), not read (the table keeps its place: room was made).
        const bool placed_before = first < placed;
        if (!placed_before && entries->size() < first + static_cast<size_t>(atom.size))
            entries->resize(first + static_cast<size_t>(atom.size));
        ENTRY* row_entries = entries->data() + first;
        for (int position = 0; position < atom.size; ++position) {
            const CDB_ATOM_ITERM* term = atom.terms[position];
            if (!term) continue;
            // An entry that holds the term sits where the term's position
            // puts it: no need to read the term.
            if (placed_before && row_entries[position].iterm == term) {
                keep(row_entries[position], term);
                continue;
            }
            prefetch_term(term);
            netlist->prefetch_node_of_iterm(term);
            advance(joined);
            ring[joined % RING] = {&row_entries[position], term, nullptr, position, false};
            ++joined;
        }
    }
    // The last terms take their remaining steps.
    for (size_t n = joined; n < joined + 3 * STEP; ++n) advance(n);
    // Room for every row counted above (an atom listed twice counts twice).
    entries->resize(placed + more);
}

}  // namespace

TDC_UTILITY::TDC_UTILITY(TDC_ACCESSORIES* accessories) : m_accessories(accessories) {
    if (!m_accessories) MSG_INTERNAL_ERROR::report("accessories", "TDC", __FILE__, __LINE__);
    using LEFT = LEFT_INDEX<CONNECTION_ROWS, CONNECTION_ENTRY>;
    LEFT* left = LEFT::slot();
    if (!left || !left->netlist) return;
    m_connection_rows.swap(left->rows);
    m_connection_entries.swap(left->entries);
    m_index_netlist = left->netlist;
    m_index_serial = left->serial;
    m_index_version = left->version;
    m_index_stamp = left->stamp;
    m_refresh_writes = left->refresh_writes;
    m_single_refreshes = left->single_refreshes;
    left->netlist = nullptr;
}

TDC_UTILITY::~TDC_UTILITY() {
    if (!m_index_netlist) return;
    using LEFT = LEFT_INDEX<CONNECTION_ROWS, CONNECTION_ENTRY>;
    LEFT*& left = LEFT::slot();
    if (!left) left = new LEFT();
    left->rows.swap(m_connection_rows);
    left->entries.swap(m_connection_entries);
    left->netlist = m_index_netlist;
    left->serial = m_index_serial;
    left->version = m_index_version;
    left->stamp = m_index_stamp;
    left->refresh_writes = m_refresh_writes;
    left->single_refreshes = m_single_refreshes;
}

void TDC_UTILITY::analyze(bool /*legacy*/) {
    if (m_accessories) m_accessories->run_analysis(0, m_accessories->get_parameters(), true);
}

int TDC_UTILITY::get_legacy_figure_of_merit() {
    ++m_legacy_fom_calls;
    if (!m_accessories) return TDB_NO_SLACK;
    const TDC_ANALYSIS_RESULT& r = m_accessories->get_last_result();
    return r.m_has_timing ? r.m_worst_slack : TDB_NO_SLACK;
}

TDB_EDGE* TDC_UTILITY::find_connection_edge(const CDB_ATOM_ITERM* iterm) const {
    if (!iterm || !m_accessories || !m_accessories->get_tdb_netlist()) return nullptr;
    return connection_edge_of(m_accessories->get_tdb_netlist(), iterm);
}

const TDC_UTILITY::CONNECTION_ENTRY* TDC_UTILITY::lookup_connection_entry(const CDB_ATOM_ITERM* iterm) {
    const TDB_NETLIST* netlist = m_accessories ? m_accessories->get_tdb_netlist() : nullptr;
    if (!iterm || !netlist) return nullptr;
    const CDB_ATOM_NODE* atom = iterm->get_my_node();
    const int position = iterm->get_position();
    const int id = atom ? atom->get_id() : -1;
    if (id < 0 || position < 0) return nullptr;
    renew_stamp_if_stale(netlist);
    CONNECTION_ROW* row = &m_connection_rows.make(id);
    if (row->stamp != m_index_stamp || position >= row->size) {
        // Once the entries made one by one under this stamp pass about one
        // per atom, a walk over the walk's netlist is asking for most terms:
        // the rest are filled in one pass over the atoms (once per stamp: the
        // table only grows under a stamp, so it passes the mark once).
        const CDB_ATOM_NETLIST* atoms = atom->get_netlist();
        const size_t made = m_connection_entries.size();
        const size_t mark = atoms ? atoms->size() + 256 : 0;
        if (atoms && made < mark && made + atom->get_input_terms().size() >= mark) {
            fill_every_term(*atoms, netlist);
            row = &m_connection_rows.make(id);
        }
    }
    if (row->stamp != m_index_stamp || position >= row->size) {
        // A new place for the row, as many entries as the atom has input
        // positions (the answers of an older place are asked for again).
        const int size = std::max(position + 1, static_cast<int>(atom->get_input_terms().size()));
        row->stamp = m_index_stamp;
        row->first = static_cast<int>(m_connection_entries.size());
        row->size = size;
        m_connection_entries.resize(m_connection_entries.size() + static_cast<size_t>(size));
    }
    CONNECTION_ENTRY& entry = m_connection_entries[static_cast<size_t>(row->first + position)];
    if (entry.iterm != iterm) {
        entry.iterm = iterm;
        entry.found_by_type = 0;
        entry.edge = connection_edge_of(netlist, iterm);
        refresh_values(&entry);
    } else if (entry.writes != tdb_edge_timing_writes) {
        // Edge values changed (an analysis ran): when many entries are asked,
        // one walk over the table reads the edges faster than a walk from
        // term to term does.
        if (m_refresh_writes != tdb_edge_timing_writes) {
            m_refresh_writes = tdb_edge_timing_writes;
            m_single_refreshes = 0;
        }
        if (++m_single_refreshes > m_connection_entries.size() / 16 + 64)
            refresh_all_values();
        else
            refresh_values(&entry);
    }
    return &entry;
}

void TDC_UTILITY::renew_stamp_if_stale(const TDB_NETLIST* netlist) {
    // Any change of nodes, edges, flags or term maps raises the structure
    // version; a new stamp then retires every remembered answer at once.
    if (index_is_current_for(netlist)) return;
    m_index_netlist = netlist;
    m_index_serial = netlist->get_serial();
    m_index_version = netlist->get_structure_version();
    ++m_index_stamp;
    // Entries of older stamps may name edges that are gone.  Room for
    // about one entry per timing node saves regrowing the table.
    m_connection_entries.clear();
    m_connection_entries.reserve(static_cast<size_t>(std::max(netlist->get_num_nodes(), 0)));
}

void TDC_UTILITY::fill_every_term(const CDB_ATOM_NETLIST& atoms, const TDB_NETLIST* netlist) {
    const unsigned long edits = cdb_netlist_edits + 1;
    index_every_term(atoms, netlist, m_index_stamp, &m_connection_rows, &m_connection_entries,
                     [edits](CONNECTION_ENTRY& entry, const CDB_ATOM_ITERM* term, TDB_EDGE* edge) {
                         entry.iterm = term;
                         // What get_slack_ratio_of_term learns when asked now.
                         const CDB_ATOM_NODE* node = term->get_my_node();
                         entry.found_by_type =
                             node->get_input_term_by_type(term->get_port_type(), term->get_unordered_index()) == term
                                 ? edits
                                 : 0;
                         entry.edge = edge;
                         refresh_values(&entry);
                     },
                     [](CONNECTION_ENTRY&, const CDB_ATOM_ITERM*) {});
}

void TDC_UTILITY::index_terms_of(const CDB_ATOM_NETLIST* atoms) {
    const TDB_NETLIST* netlist = m_accessories ? m_accessories->get_tdb_netlist() : nullptr;
    if (!atoms || !netlist) return;
    // A current index is left to the lookups: its entries hold their terms
    // and get new values or port checks one by one when asked.
    if (index_is_current_for(netlist)) return;
    renew_stamp_if_stale(netlist);
    fill_every_term(*atoms, netlist);
}

void TDC_UTILITY::index_every_term_for_reading(const CDB_ATOM_NETLIST* atoms) {
    const TDB_NETLIST* netlist = m_accessories ? m_accessories->get_tdb_netlist() : nullptr;
    if (!atoms || !netlist) return;
    renew_stamp_if_stale(netlist);
    // Values first: the entries filled below read theirs as they are made.
    refresh_all_values();
    const unsigned long edits = cdb_netlist_edits + 1;
    // What get_slack_ratio_of_term learns when asked now.
    auto learn = [edits](CONNECTION_ENTRY& entry, const CDB_ATOM_ITERM* term) {
        if (entry.found_by_type != edits &&
            term->get_my_node()->get_input_term_by_type(term->get_port_type(), term->get_unordered_index()) == term)
            entry.found_by_type = edits;
    };
    index_every_term(
        *atoms, netlist, m_index_stamp, &m_connection_rows, &m_connection_entries,
        [&learn](CONNECTION_ENTRY& entry, const CDB_ATOM_ITERM* term, TDB_EDGE* edge) {
            entry.iterm = term;
            entry.found_by_type = 0;
            entry.edge = edge;
            refresh_values(&entry);
            learn(entry, term);
        },
        learn);
}

void TDC_UTILITY::refresh_values(CONNECTION_ENTRY* entry) {
    entry->slack = entry->edge ? entry->edge->get_slack() : TDB_NO_SLACK;
    entry->slack_ratio = entry->edge ? entry->edge->get_slack_ratio() : 1.0f;
    entry->writes = tdb_edge_timing_writes;
}

void TDC_UTILITY::refresh_all_values() {
    for (CONNECTION_ENTRY& entry : m_connection_entries)
        if (entry.iterm && entry.writes != tdb_edge_timing_writes) refresh_values(&entry);
}

const TDC_UTILITY::CONNECTION_ENTRY* TDC_UTILITY::lookup_connection_by_type(CDB_ATOM_NODE* node, int port_type,
                                                                            int port_index,
                                                                            const CDB_ATOM_ITERM** iterm) {
    *iterm = node->get_input_term_by_type(DB_INPUT_PORT_TYPE(port_type), port_index);
    const CONNECTION_ENTRY* entry = lookup_connection_entry(*iterm);
    if (entry && (*iterm)->get_port_type() == port_type && (*iterm)->get_unordered_index() == port_index)
        const_cast<CONNECTION_ENTRY*>(entry)->found_by_type = cdb_netlist_edits + 1;
    return entry;
}

int TDC_UTILITY::get_slack_of_connection(CDB_ATOM_NODE* node, int port_type, int port_index) {
    ++m_slack_calls;
    if (!node) {
        MSG_INTERNAL_ERROR::report("node", "TDC", __FILE__, __LINE__);
        return TDB_NO_SLACK;
    }
    const CDB_ATOM_ITERM* iterm = nullptr;
    if (const CONNECTION_ENTRY* entry = lookup_connection_by_type(node, port_type, port_index, &iterm))
        return entry->slack;
    const TDB_EDGE* e = find_connection_edge(iterm);
    return e ? e->get_slack() : TDB_NO_SLACK;
}

double TDC_UTILITY::get_slack_ratio_of_connection(CDB_ATOM_NODE* node, int port_type, int port_index) {
    ++m_slack_ratio_calls;
    if (!node) {
        MSG_INTERNAL_ERROR::report("node", "TDC", __FILE__, __LINE__);
        return 1.0;
    }
    const CDB_ATOM_ITERM* iterm = nullptr;
    if (const CONNECTION_ENTRY* entry = lookup_connection_by_type(node, port_type, port_index, &iterm))
        return static_cast<double>(entry->slack_ratio);
    const TDB_EDGE* e = find_connection_edge(iterm);
    return e ? static_cast<double>(e->get_slack_ratio()) : 1.0;
}

double TDC_UTILITY::get_slack_ratio_of_term(const CDB_ATOM_ITERM* iterm) {
    CDB_ATOM_NODE* node = iterm ? iterm->get_my_node() : nullptr;
    if (!node) return get_slack_ratio_of_connection(nullptr, 0, 0);  // reported there
    const DB_INPUT_PORT_TYPE port_type = iterm->get_port_type();
    const int port_index = iterm->get_unordered_index();
    CONNECTION_ENTRY* entry = const_cast<CONNECTION_ENTRY*>(lookup_connection_entry(iterm));
    if (entry && entry->found_by_type != cdb_netlist_edits + 1 &&
        node->get_input_term_by_type(port_type, port_index) == iterm)
        entry->found_by_type = cdb_netlist_edits + 1;
    if (entry && entry->found_by_type == cdb_netlist_edits + 1) {
        ++m_slack_ratio_calls;
        return static_cast<double>(entry->slack_ratio);
    }
    // Another term answers to this one's port type and index.
    return get_slack_ratio_of_connection(node, port_type, port_index);
}

inline bool TDC_UTILITY::answers_now(const CONNECTION_ENTRY* entry, const CDB_ATOM_ITERM* iterm) {
    return entry && entry->iterm == iterm && entry->writes == tdb_edge_timing_writes &&
           entry->found_by_type == cdb_netlist_edits + 1;
}

bool TDC_UTILITY::find_current_slack_ratio_of_term(const CDB_ATOM_ITERM* iterm, double* ratio) {
    const TDB_NETLIST* netlist = m_accessories ? m_accessories->get_tdb_netlist() : nullptr;
    if (!iterm || !index_is_current_for(netlist)) return false;
    const CONNECTION_ENTRY* entry = entry_at(iterm->get_my_node_id(), iterm->get_position());
    if (!answers_now(entry, iterm)) return false;
    ++m_slack_ratio_calls;
    *ratio = static_cast<double>(entry->slack_ratio);
    return true;
}

void TDC_UTILITY::peek_current_slack_ratios(const TDC_TERM_READ* terms, size_t count, double* raw) const {
    const double none = std::numeric_limits<double>::quiet_NaN();
    const TDB_NETLIST* netlist = m_accessories ? m_accessories->get_tdb_netlist() : nullptr;
    if (!index_is_current_for(netlist)) {
        std::fill(raw, raw + count, none);
        return;
    }
    // Each answer is a chain of two dependent reads that mostly miss the
    // cache (the row, then the entry): at the n-th step the row of term n is
    // hinted, the entry of term n - AHEAD is found and hinted, and term
    // n - 2 * AHEAD is answered from the entry found for it.
    constexpr size_t AHEAD = 32;
    const CONNECTION_ENTRY* found[AHEAD];
    for (size_t n = 0; n < count + 2 * AHEAD; ++n) {
        if (n >= 2 * AHEAD) {
            const size_t k = n - 2 * AHEAD;
            const CONNECTION_ENTRY* entry = found[k % AHEAD];
            raw[k] = answers_now(entry, terms[k].iterm) ? static_cast<double>(entry->slack_ratio) : none;
        }
        if (n >= AHEAD && n - AHEAD < count) {
            const TDC_TERM_READ& term = terms[n - AHEAD];
            const CONNECTION_ENTRY* entry = term.iterm ? entry_at(term.atom_id, term.position) : nullptr;
            if (entry) tdb_prefetch(&entry->slack_ratio);
            found[(n - AHEAD) % AHEAD] = entry;
        }
        if (n < count)
            if (const CONNECTION_ROW* row = m_connection_rows.find(terms[n].atom_id)) tdb_prefetch(row);
    }
}

void TDC_UTILITY::copy_timing_assignments(const char* from, const char* to) {
    get_copied_timing_assignments();  // the copies by name come first
    m_copies.emplace_back(from ? from : "", to ? to : "");
}

void TDC_UTILITY::copy_timing_assignments(const HDB_INSTANCE_NAME* from, const HDB_INSTANCE_NAME* to) {
    m_pending_copies.emplace_back(from, to);
}

const std::vector<std::pair<std::string, std::string>>& TDC_UTILITY::get_copied_timing_assignments() const {
    for (const auto& copy : m_pending_copies) m_copies.emplace_back(copy.first->get_path(), copy.second->get_path());
    m_pending_copies.clear();
    return m_copies;
}
