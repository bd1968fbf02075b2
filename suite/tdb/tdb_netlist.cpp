// Timing netlist: nodes, edges, delay records, iterators and the register
// timing utility.
#include <algorithm>
#include <cstdio>
#include <utility>

#include "suite/fio/fio.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"

namespace {
const char* const TDB_COMPONENT = "TDB";

// The caller passes its own __LINE__, so a report points at the check that failed and not at this
// helper.
void tdb_report(const char* condition, int line) { MSG_INTERNAL_ERROR::report(condition, TDB_COMPONENT, __FILE__, line); }
}  // namespace

unsigned long tdb_edge_timing_writes = 0;
// Both set_delay overloads add to this count before they check their arguments, so a rejected call
// counts too.
unsigned long tdb_delay_writes = 0;

// ---------------------------------------------------------------------------
// TDB_DELAY
// ---------------------------------------------------------------------------
TDB_DELAY::TDB_DELAY() {
    for (auto& kind : m_values)
        for (auto& mm : kind)
            for (int& v : mm) v = 0;
}

// The total and the worst transition are not stored but worked out here on each call. An unknown
// kind, corner or transition reads as 0 without a report.
int TDB_DELAY::get_delay(int kind, TDB_MAXMIN mm, int transition) const {
    if (mm != TDB_MAX && mm != TDB_MIN) return 0;
    if (transition < TDB_RISE || transition > TDB_WORST) return 0;
    auto value = [&](int t) -> long long {
        switch (kind) {
            case TDB_DELAY_IC: return m_values[0][mm][t];
            case TDB_DELAY_CELL: return m_values[1][mm][t];
            case TDB_DELAY_TOTAL: return static_cast<long long>(m_values[0][mm][t]) + m_values[1][mm][t];
            default: return 0;
        }
    };
    long long v;
    if (transition == TDB_WORST) {
        // The worst transition is the larger one at the max corner and the smaller one at the min
        // corner. A total is summed per transition before the comparison: interconnect 100 and 120
        // with cell 50 and 20 gives 150 and 140, so the max is 150, not 120 + 50.
        v = mm == TDB_MAX ? std::max(value(0), value(1)) : std::min(value(0), value(1));
    } else {
        v = value(transition);
    }
    // A total beyond the int range saturates rather than wrapping.
    if (v > 2147483647LL) return 2147483647;
    // The range is symmetric, so the lowest int itself reads back as -2147483647.
    if (v < -2147483647LL) return -2147483647;
    return static_cast<int>(v);
}

// Writes one value to both corners and both transitions. The total is refused because get_delay
// derives it from the two stored kinds, and the check also keeps kind within the array it indexes.
void TDB_DELAY::set_delay(int kind, int value) {
    ++tdb_delay_writes;
    if (kind != TDB_DELAY_IC && kind != TDB_DELAY_CELL) {
        tdb_report("kind == TDB_DELAY_IC || kind == TDB_DELAY_CELL", __LINE__);
        return;
    }
    for (auto& mm : m_values[kind])
        for (int& v : mm) v = value;
}

// Sets a single entry. TDB_WORST is refused as a transition because get_delay picks it from the
// stored rise and fall values.
void TDB_DELAY::set_delay(int kind, TDB_MAXMIN mm, int transition, int value) {
    ++tdb_delay_writes;
    if ((kind != TDB_DELAY_IC && kind != TDB_DELAY_CELL) || (mm != TDB_MAX && mm != TDB_MIN) ||
        (transition != TDB_RISE && transition != TDB_FALL)) {
        tdb_report("valid delay kind, corner and transition", __LINE__);
        return;
    }
    m_values[kind][mm][transition] = value;
}

// ---------------------------------------------------------------------------
// TDB_NODE, TDB_EDGE
// ---------------------------------------------------------------------------
int TDB_NODE::get_num_fanin_edges(int selector) const {
    // The selector is a bit mask of the list codes 1, 2 and 4, so lists can be counted together:
    // with 3, 2 and 1 edges in the three lists, selector 5 gives 3 + 1 = 4.
    int n = 0;
    if (selector & TDB_FANIN_GROUP) n += m_fanin[0].size();
    if (selector & TDB_KEEPER_INPUTS) n += m_fanin[1].size();
    if (selector & TDB_THIRD_FANIN_LIST) n += m_fanin[2].size();
    return n;
}

TDB_EDGE* TDB_NODE::get_clkin_edge(int i) const {
    if (i < 0 || i >= get_num_of_clkin()) return nullptr;
    return m_fanin[0].at(i);
}

// ---------------------------------------------------------------------------
// TDB_TERM_NODE_MAP
// ---------------------------------------------------------------------------
TDB_NODE*& TDB_TERM_NODE_MAP::at(const void* key) {
    // At most half full.
    if ((m_count + 1) * 2 > m_slots.size()) grow(m_slots.empty() ? 64 : m_slots.size() * 2);
    // The home slot is taken only after any growth, since growing moves the keys. With 64 slots
    // the 33rd key doubles the table, as 33 * 2 exceeds 64. The free slots also guarantee that the
    // probe ends.
    size_t i = slot_of(key);
    while (m_slots[i].key && m_slots[i].key != key) i = (i + 1) & mask();
    if (!m_slots[i].key) {
        // A null key marks a free slot, so callers must pass a non-null key. A new entry starts
        // with a null node for the caller to fill in. The returned reference holds only until the
        // table next grows or an erase shifts entries.
        m_slots[i].key = key;
        m_slots[i].node = nullptr;
        ++m_count;
    }
    return m_slots[i].node;
}

// Removes the entry only while it still names this node, so a node that lost its terminal to
// another one cannot erase the new owner's entry.
void TDB_TERM_NODE_MAP::erase_if(const void* key, const TDB_NODE* node) {
    if (m_count == 0 || !key) return;
    size_t i = slot_of(key);
    while (m_slots[i].key != key) {
        // A free slot ends the run, which proves that the key is absent.
        if (!m_slots[i].key) return;
        i = (i + 1) & mask();
    }
    if (m_slots[i].node != node) return;
    // Shift the rest of the run back so that every key stays reachable from
    // its home slot.
    size_t hole = i;
    for (size_t j = (hole + 1) & mask(); m_slots[j].key; j = (j + 1) & mask()) {
        // With homes 5, 5 and 6 in slots 5, 6 and 7, erasing slot 5 moves both later keys back by
        // one and leaves the hole at 7. Across the end of a 64-slot table, with the hole at 62 and
        // j at 1, a key whose home is 63 stays, because a probe for it never passes slot 62.
        const size_t home = slot_of(m_slots[j].key);
        // j's key may fill the hole unless its home lies cyclically in (hole, j].
        const bool stays = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
        if (stays) continue;
        m_slots[hole] = m_slots[j];
        hole = j;
    }
    // The last hole still holds a copy of the key moved out of it, or the erased key if nothing
    // moved, so it has to be freed.
    m_slots[hole] = SLOT();
    --m_count;
}

// Keeps the slot storage, so refilling to the same size needs no growth.
void TDB_TERM_NODE_MAP::clear() {
    for (SLOT& slot : m_slots) slot = SLOT();
    m_count = 0;
}

// Here n is the total number of keys, not an addition. The extra 2 leaves room for at() on a key
// already present when n keys are stored, since at() tests for one more: n = 32 asks for 66 slots
// and gets 128, where 64 would grow on the next call.
void TDB_TERM_NODE_MAP::reserve(size_t n) {
    size_t slots = m_slots.empty() ? 64 : m_slots.size();
    while (slots < n * 2 + 2) slots *= 2;
    if (slots > m_slots.size()) grow(slots);
}

void TDB_TERM_NODE_MAP::grow(size_t slots) {
    decltype(m_slots) old;
    old.swap(m_slots);
    // The slot count is rounded up to a power of two, which the wrap-around by mask() needs. Size
    // and slots are set before rehashing because home slots depend on them.
    m_bits = 0;
    while ((size_t(1) << m_bits) < slots) ++m_bits;
    m_slots.assign(size_t(1) << m_bits, SLOT());
    for (const SLOT& slot : old) {
        if (!slot.key) continue;
        // The old keys are distinct, so the search is just for a free slot, without comparing
        // keys.
        size_t i = slot_of(slot.key);
        while (m_slots[i].key) i = (i + 1) & mask();
        m_slots[i] = slot;
    }
}

// ---------------------------------------------------------------------------
// TDB_NETLIST
// ---------------------------------------------------------------------------
TDB_NETLIST::TDB_NETLIST() {
    // The counter is shared by the netlists of the process, and the first serial is 1.
    static unsigned long next_serial = 0;
    m_serial = ++next_serial;
}

void TDB_NETLIST::set_node_name(TDB_NODE* node, const std::string& name) {
    // Setting the same name again leaves the structure version alone, so it does not look like a
    // change.
    if (!node || node->m_name == name) return;
    node->m_name = name;
    ++m_structure_version;
}

TDB_NETLIST::~TDB_NETLIST() {
    // The objects live in the chunks, freed with them.
}

void TDB_NETLIST::clear() {
    // Must come first: edges waiting for removal are no longer in m_edges, so the loop below would
    // not release them, and the compaction reads fanout lists that release_node resets.
    end_edit_batch();
    // Slots are nulled but the arrays keep their length, so ids are not reused: after clearing a
    // netlist with ids 0 to 9, the next node gets id 10.
    for (TDB_EDGE*& e : m_edges) {
        if (e) release_edge(e);
        e = nullptr;
    }
    std::fill(m_edge_ends.begin(), m_edge_ends.end(), EDGE_ENDS());
    std::fill(m_node_flags.begin(), m_node_flags.end(), 0u);
    std::fill(m_live_node_words.begin(), m_live_node_words.end(), 0u);
    std::fill(m_live_edge_words.begin(), m_live_edge_words.end(), 0u);
    for (TDB_NODE*& n : m_nodes) {
        if (n) release_node(n);
        n = nullptr;
    }
    m_num_nodes = 0;
    m_num_edges = 0;
    m_oterm_nodes.clear();
    m_iterm_nodes.clear();
    ++m_structure_version;
}

// Nodes and edges come from chunks (TDB_CHUNKS); removed ones are reset
// and kept for reuse (fewer allocations when a large graph is built).
TDB_NODE* TDB_NETLIST::allocate_node() {
    // A released object was reset when it was put on this list, so it can be handed out as it is.
    // The same address can therefore come back as a different node with a new id.
    if (!m_free_nodes.empty()) {
        TDB_NODE* n = m_free_nodes.back();
        m_free_nodes.pop_back();
        return n;
    }
    return m_node_chunks.next();
}

TDB_EDGE* TDB_NETLIST::allocate_edge() {
    if (!m_free_edges.empty()) {
        TDB_EDGE* e = m_free_edges.back();
        m_free_edges.pop_back();
        return e;
    }
    return m_edge_chunks.next();
}

void TDB_NETLIST::release_node(TDB_NODE* node) {
    *node = TDB_NODE();
    m_free_nodes.push_back(node);
}

void TDB_NETLIST::release_edge(TDB_EDGE* edge) {
    *edge = TDB_EDGE();
    m_free_edges.push_back(edge);
}

// Both counts are additions to what the arrays already hold, slots of deleted objects included.
void TDB_NETLIST::reserve(size_t nodes, size_t edges) {
    m_nodes.reserve(m_nodes.size() + nodes);
    m_node_flags.reserve(m_node_flags.size() + nodes);
    m_edges.reserve(m_edges.size() + edges);
    m_edge_ends.reserve(m_edge_ends.size() + edges);
}

// The maps reserve for a total, so the entries already present are added here.
void TDB_NETLIST::reserve_terms(size_t oterms, size_t iterms) {
    m_oterm_nodes.reserve(m_oterm_nodes.size() + oterms);
    m_iterm_nodes.reserve(m_iterm_nodes.size() + iterms);
}

TDB_NODE* TDB_NETLIST::create_node(int atom_id, unsigned flags, const std::string& name) {
    return create_node(atom_id, flags, std::string(name));
}

TDB_NODE* TDB_NETLIST::create_node(int atom_id, unsigned flags, std::string&& name) {
    TDB_NODE* node = allocate_node();
    // The id is the index of the slot about to be filled, so it must be read before the push. The
    // node array, the flags array and the live bits are extended together to stay indexed by the
    // same id.
    node->m_id = static_cast<int>(m_nodes.size());
    node->m_atom_id = atom_id;
    node->m_flags = flags;
    node->m_name = std::move(name);
    m_nodes.push_back(node);
    m_node_flags.push_back(flags);
    set_live(m_live_node_words, node->m_id);
    ++m_num_nodes;
    ++m_structure_version;
    return node;
}

// Adds an edge to the source's fanout and to one fan-in list of the destination, chosen by a
// single list code. On a bad argument it reports, returns null and changes nothing. Parallel edges
// between the same two nodes are accepted.
TDB_EDGE* TDB_NETLIST::create_edge(TDB_NODE* from, TDB_NODE* to, int list, bool for_tdc, CDB_ATOM_ITERM* iterm) {
    if (!from || !to) {
        tdb_report("from && to", __LINE__);
        return nullptr;
    }
    if (list != TDB_FANIN_GROUP && list != TDB_KEEPER_INPUTS && list != TDB_THIRD_FANIN_LIST) {
        tdb_report("list == 1 || list == 2 || list == 4", __LINE__);
        return nullptr;
    }
    // Looking the id up again must give the same pointer, which rejects a node of another netlist.
    if (find_node(from->m_id) != from || find_node(to->m_id) != to) {
        tdb_report("nodes of this netlist", __LINE__);
        return nullptr;
    }
    TDB_EDGE* edge = allocate_edge();
    edge->m_id = static_cast<int>(m_edges.size());
    edge->m_from = from;
    edge->m_to = to;
    edge->m_list = list;
    edge->m_for_tdc = for_tdc;
    edge->m_iterm = iterm;
    // Derived from the destination's flags as they are now; set_node_flags works it out again when
    // they change.
    edge->m_clock = list == TDB_FANIN_GROUP && (to->is_reg() || to->is_latch());
    m_edges.push_back(edge);
    m_edge_ends.push_back({from->m_id, to->m_id, list});
    set_live(m_live_edge_words, edge->m_id);
    ++m_num_edges;
    // New ids only grow, so appending keeps both lists in id order, which unlink relies on.
    from->m_fanout.m_edges.push_back(edge);
    to->m_fanin[list == TDB_FANIN_GROUP ? 0 : (list == TDB_KEEPER_INPUTS ? 1 : 2)].m_edges.push_back(edge);
    ++m_structure_version;
    return edge;
}

// Finds the edge by its id, so the list must be in id order and the edge must still carry its id.
void TDB_NETLIST::unlink(TDB_EDGE_LIST& list, const TDB_EDGE* edge) {
    list.erase_sorted(edge, [](const TDB_EDGE* e) { return e->m_id; });
}

void TDB_NETLIST::delete_edge(TDB_EDGE* edge) {
    if (!edge) return;
    if (find_edge(edge->m_id) != edge) {
        tdb_report("edge of this netlist", __LINE__);
        return;
    }
    TDB_NODE* from = edge->m_from;
    // Outside a batch, or for a narrow fanout, the edge is unlinked at once. Deferred edges still
    // count in the size, so once one removal from a group is deferred, later ones in the batch are
    // too.
    const bool defer = m_in_batch && from->m_fanout.m_edges.size() > WIDE_FANOUT;
    if (defer) {
        // Left in place, in id order, for the compaction at the end of the
        // batch: a later removal from the group still finds its edge by id.
        edge->m_unlink_pending = true;
        m_pending_edges.push_back(edge);
        // The flag queues the node once, however many of its edges are removed.
        if (!from->m_fanout_pending) {
            from->m_fanout_pending = true;
            m_pending_nodes.push_back(from);
        }
    } else {
        unlink(from->m_fanout.m_edges, edge);
    }
    int slot = edge->m_list == TDB_FANIN_GROUP ? 0 : (edge->m_list == TDB_KEEPER_INPUTS ? 1 : 2);
    // The fan-in side is not deferred, so during a batch only fanout lists can still hold removed
    // edges.
    unlink(edge->m_to->m_fanin[slot].m_edges, edge);
    // From here find_edge no longer returns the edge, even while a fanout list still holds it, so
    // code walking a fanout during a batch can tell removed edges by this lookup.
    m_edges[static_cast<size_t>(edge->m_id)] = nullptr;
    m_edge_ends[static_cast<size_t>(edge->m_id)] = EDGE_ENDS();
    clear_live(m_live_edge_words, edge->m_id);
    --m_num_edges;
    ++m_structure_version;
    // A deferred edge must keep its id and its pending mark until the compaction. Releasing it now
    // would reset both and let the object be reused while still listed.
    if (!defer) release_edge(edge);
}

// Until end_edit_batch, removals from wide fanouts are only marked, which avoids shifting a long
// list for each edge.
void TDB_NETLIST::begin_edit_batch() { m_in_batch = true; }

void TDB_NETLIST::end_edit_batch() {
    m_in_batch = false;
    // Each group that still lists removed edges loses them in one pass; the
    // rest keep their order.  A node released since (its groups cleared) and
    // not reused with removed edges has its flag down.
    for (TDB_NODE* node : m_pending_nodes) {
        if (!node->m_fanout_pending) continue;
        node->m_fanout_pending = false;
        node->m_fanout.m_edges.remove_if([](const TDB_EDGE* e) { return e->m_unlink_pending; });
    }
    m_pending_nodes.clear();
    // Released only after the lists are compacted, since the reset clears the mark that the pass
    // above tests.
    for (TDB_EDGE* edge : m_pending_edges) release_edge(edge);
    m_pending_edges.clear();
}

void TDB_NETLIST::delete_node(TDB_NODE* node) {
    if (!node) return;
    if (find_node(node->m_id) != node) {
        tdb_report("node of this netlist", __LINE__);
        return;
    }
    // Copies (into storage kept between calls): delete_edge edits the lists.
    std::vector<TDB_EDGE*>& edges = m_doomed_edges;
    edges.assign(node->m_fanout.m_edges.begin(), node->m_fanout.m_edges.end());
    for (const auto& group : node->m_fanin) edges.insert(edges.end(), group.m_edges.begin(), group.m_edges.end());
    for (TDB_EDGE* e : edges) {
        // The lookup also skips edges removed earlier in the same batch, which the copied fanout
        // may still list.
        if (find_edge(e->m_id) == e) delete_edge(e);  // a self-loop appears twice
    }
    // The map entry stays if another node has since taken over this terminal.
    if (CDB_ATOM_OTERM* oterm = node->m_info.get_oterm()) {
        m_oterm_nodes.erase_if(oterm, node);
    }
    if (CDB_ATOM_ITERM* iterm = node->m_info.get_iterm()) {
        m_iterm_nodes.erase_if(iterm, node);
    }
    // The id is needed to clear the slot, flags and live bit, so the node is released last, when
    // its fields are reset.
    m_nodes[static_cast<size_t>(node->m_id)] = nullptr;
    m_node_flags[static_cast<size_t>(node->m_id)] = 0;
    clear_live(m_live_node_words, node->m_id);
    --m_num_nodes;
    ++m_structure_version;
    release_node(node);
}

// The entry `mapped` of a term map now names `node`; the node it named before
// (if another) no longer owns it.
static void take_entry(TDB_NODE*& mapped, TDB_NODE* node, bool TDB_NODE::*owns) {
    // The previous owner keeps the terminal in its own info and loses only the ownership flag, so
    // setting the same terminal on it again takes the entry back.
    if (mapped && mapped != node) mapped->*owns = false;
    mapped = node;
    node->*owns = true;
}

// Several nodes may carry the same oterm, but the map names one, the last to claim it. A null
// oterm detaches the node.
void TDB_NETLIST::set_node_oterm(TDB_NODE* node, CDB_ATOM_OTERM* oterm) {
    if (!node) return;
    if (oterm && node->m_info.get_oterm() == oterm) {
        // The flag says that the map already names this node, which saves the lookup.
        if (node->m_maps_oterm) return;
        TDB_NODE*& mapped = m_oterm_nodes.at(oterm);
        if (mapped != node) ++m_structure_version;
        take_entry(mapped, node, &TDB_NODE::m_maps_oterm);
        return;
    }
    // The old entry goes before the info is overwritten, since the info is where the old key is
    // read from.
    if (CDB_ATOM_OTERM* old = node->m_info.get_oterm()) m_oterm_nodes.erase_if(old, node);
    node->m_maps_oterm = false;
    node->m_info.set_oterm(oterm);
    if (oterm) take_entry(m_oterm_nodes.at(oterm), node, &TDB_NODE::m_maps_oterm);
    ++m_structure_version;
}

// Works like set_node_oterm, on the iterm map and its own ownership flag.
void TDB_NETLIST::set_node_iterm(TDB_NODE* node, CDB_ATOM_ITERM* iterm) {
    if (!node) return;
    // Covers null set on null as well, which returns without touching the map or the version.
    if (node->m_info.get_iterm() == iterm) {
        if (iterm && !node->m_maps_iterm) {
            TDB_NODE*& mapped = m_iterm_nodes.at(iterm);
            if (mapped != node) ++m_structure_version;
            take_entry(mapped, node, &TDB_NODE::m_maps_iterm);
        }
        return;
    }
    if (CDB_ATOM_ITERM* old = node->m_info.get_iterm()) m_iterm_nodes.erase_if(old, node);
    node->m_maps_iterm = false;
    node->m_info.set_iterm(iterm);
    if (iterm) take_entry(m_iterm_nodes.at(iterm), node, &TDB_NODE::m_maps_iterm);
    ++m_structure_version;
}

void TDB_NETLIST::set_node_flags(TDB_NODE* node, unsigned flags) {
    if (!node || node->m_flags == flags) return;
    node->m_flags = flags;
    // The copy by id must follow the node's own flags; verify compares the two.
    m_node_flags[static_cast<size_t>(node->m_id)] = flags;
    // Runs after the new flags are stored, so edges already entering the node become or stop being
    // clock edges with it. Only the first fan-in list can hold clock edges.
    for (TDB_EDGE* e : node->m_fanin[0].m_edges) e->m_clock = node->is_reg() || node->is_latch();
    ++m_structure_version;
}

int TDB_NETLIST::get_atom_node_id_from_tdb_node(const TDB_NODE* node) const {
    if (!node) {
        tdb_report("node", __LINE__);
        return -1;
    }
    return node->get_atom_id();
}

bool TDB_NETLIST::dump_to_file(const FIO_PATH& path, bool append) const { return dump_to_file(path.get_text(), append); }

bool TDB_NETLIST::dump_to_file(const std::string& path, bool append) const {
    FILE* f = FIO_FILE_SYSTEM::open_dump(path, append, "timing-netlist dump");
    if (!f) return false;
    // The header gives the live counts, then the id bounds. The two can differ because deleted
    // objects leave gaps in the ids.
    std::fprintf(f, "tdb_netlist %d %d %d %d\n", m_num_nodes, m_num_edges, get_node_id_bound(), get_edge_id_bound());
    for (const TDB_NODE* n : m_nodes) {
        if (!n) continue;
        // The name comes last, so a space in it does not shift the other fields.
        std::fprintf(f, "node %d %d 0x%x %d %d %s\n", n->m_id, n->m_atom_id, n->m_flags, n->m_tsu, n->m_tco,
                     n->m_name.c_str());
    }
    for (const TDB_EDGE* e : m_edges) {
        if (!e) continue;
        std::fprintf(f, "edge %d %d %d %d %d %d %d %d %d %d %.6g\n", e->m_id, e->m_from->m_id, e->m_to->m_id, e->m_list,
                     e->m_for_tdc ? 1 : 0, e->get_max_ic_delay(), e->get_min_ic_delay(), e->get_max_cell_delay(),
                     e->get_min_cell_delay(), e->m_slack, static_cast<double>(e->m_slack_ratio));
    }
    bool ok = std::ferror(f) == 0;
    // Closing can fail while writing out buffered data, so its result counts too. fclose stands
    // first in the condition so that the file is closed even after a write error.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

// Checks the redundant records against each other and goes on after a failure, so one call can
// report several. Call it outside an edit batch: a fanout still listing removed edges fails the
// fanout check.
bool TDB_NETLIST::verify() const {
    bool ok = true;
    auto fail = [&](const char* what, int line) {
        tdb_report(what, line);
        ok = false;
    };
    int nodes = 0;
    int edges = 0;
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        const TDB_NODE* n = m_nodes[i];
        if (!n) continue;
        ++nodes;
        if (n->m_id != static_cast<int>(i)) fail("node->get_id() == slot", __LINE__);
        if (i >= m_node_flags.size() || m_node_flags[i] != n->m_flags) fail("flags by node id", __LINE__);
        // The flag must be set exactly when the map names this node; a node that carries the
        // terminal without owning the entry has it down.
        if (n->m_maps_oterm != (n->m_info.get_oterm() && m_oterm_nodes.find(n->m_info.get_oterm()) == n))
            fail("node knows whether the oterm map names it", __LINE__);
        if (n->m_maps_iterm != (n->m_info.get_iterm() && m_iterm_nodes.find(n->m_info.get_iterm()) == n))
            fail("node knows whether the iterm map names it", __LINE__);
        for (const TDB_EDGE* e : n->m_fanout.m_edges) {
            if (!e || find_edge(e->m_id) != e || e->m_from != n) fail("fanout edge leaves its node", __LINE__);
        }
        for (int g = 0; g < 3; ++g) {
            for (const TDB_EDGE* e : n->m_fanin[g].m_edges) {
                int list = g == 0 ? 1 : (g == 1 ? 2 : 4);
                if (!e || find_edge(e->m_id) != e || e->m_to != n || e->m_list != list)
                    fail("fanin edge enters its node in its list", __LINE__);
            }
        }
    }
    for (size_t i = 0; i < m_edges.size(); ++i) {
        const TDB_EDGE* e = m_edges[i];
        if (!e) continue;
        ++edges;
        if (e->m_id != static_cast<int>(i)) fail("edge->get_id() == slot", __LINE__);
        if (i >= m_edge_ends.size() || !e->m_from || !e->m_to || m_edge_ends[i].from != e->m_from->m_id ||
            m_edge_ends[i].to != e->m_to->m_id || m_edge_ends[i].list != e->m_list)
            fail("ends by edge id", __LINE__);
        if (!e->m_from || find_node(e->m_from->m_id) != e->m_from || !e->m_to || find_node(e->m_to->m_id) != e->m_to) {
            fail("edge ends are live nodes", __LINE__);
            // The list checks below follow the end pointers, so they are skipped for an edge with
            // a bad end.
            continue;
        }
        const auto& out = e->m_from->m_fanout.m_edges;
        // A count of exactly one catches both a missing and a repeated entry. It scans the whole
        // list for each edge, so wide fanouts make this check slow.
        if (std::count(out.begin(), out.end(), e) != 1) fail("edge listed once in its source's fanout", __LINE__);
        const TDB_EDGE_GROUP* in = e->m_to->get_fanin_list(e->m_list);
        if (!in || std::count(in->m_edges.begin(), in->m_edges.end(), e) != 1)
            fail("edge listed once in its destination's fan-in list", __LINE__);
    }
    auto live_bits_match = [](const std::vector<uint64_t>& words, const auto& objects) {
        // For 65 objects there must be 2 words, and bits 65 to 127, which stand for no object,
        // must be zero.
        if (words.size() != (objects.size() + 63) / 64) return false;
        for (size_t i = 0; i < words.size() * 64; ++i) {
            const bool bit = (words[i / 64] >> (i % 64)) & 1;
            if (bit != (i < objects.size() && objects[i] != nullptr)) return false;
        }
        return true;
    };
    if (!live_bits_match(m_live_node_words, m_nodes)) fail("live node bits by id", __LINE__);
    if (!live_bits_match(m_live_edge_words, m_edges)) fail("live edge bits by id", __LINE__);
    if (nodes != m_num_nodes) fail("node count", __LINE__);
    if (edges != m_num_edges) fail("edge count", __LINE__);
    // The other direction of the ownership check: an entry must name a live node that carries that
    // terminal, which finds entries left behind by deleted nodes.
    m_oterm_nodes.visit([&](const void* term, const TDB_NODE* node) {
        if (!node || find_node(node->m_id) != node || node->m_info.get_oterm() != term)
            fail("oterm map points at its node", __LINE__);
    });
    m_iterm_nodes.visit([&](const void* term, const TDB_NODE* node) {
        if (!node || find_node(node->m_id) != node || node->m_info.get_iterm() != term)
            fail("iterm map points at its node", __LINE__);
    });
    return ok;
}

// ---------------------------------------------------------------------------
// TDB_UTILITY
// ---------------------------------------------------------------------------
int TDB_UTILITY::get_tsu_delay(const TDB_NODE* reg) const {
    if (!reg) {
        tdb_report("reg", __LINE__);
        return TDB_ILLEGAL_DELAY;
    }
    // A node that is neither register nor latch gives the illegal value without a report, so
    // callers must test for it before adding it to a delay.
    return reg->is_reg() || reg->is_latch() ? reg->m_tsu : TDB_ILLEGAL_DELAY;
}

int TDB_UTILITY::get_tco_delay(const TDB_NODE* reg) const {
    if (!reg) {
        tdb_report("reg", __LINE__);
        return TDB_ILLEGAL_DELAY;
    }
    // As with the setup value, only a null node is reported; other node kinds just give the
    // illegal value.
    return reg->is_reg() || reg->is_latch() ? reg->m_tco : TDB_ILLEGAL_DELAY;
}
