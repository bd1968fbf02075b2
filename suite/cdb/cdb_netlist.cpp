/*
 * Implements an editable netlist: atoms in a doubly linked list, each with slot tables of input
 * and output terms, and each driver with a linked list of the inputs it feeds. Connections go
 * through insert_fanin and disconnect_from_source, which keep both ends of a link in step. Edits
 * stamp the atom with a global edit count and may log it. Each atom also keeps a bit summary of
 * its terms that lets lookups by port skip table scans, so placing, renaming or connecting a term
 * has to update it. Id pools number new atoms and terms, and verify rechecks the links.
 */
#include "suite/cdb/cdb_netlist.h"
#include "suite/cdb/cdb_edit_log.h"

#include "suite/cdb/cdb_atoms.h"
#include "suite/cdb/cdb_entries.h"
#include "suite/hdb/hdb.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

// The counters start at 0 and are handed out through the pools below, which notice when other code
// writes a counter directly.
int CDB_ATOM_NODE::s_next_id = 0;
int CDB_ATOM_OTERM::s_next_id = 0;

namespace {

// A process that runs out of ids cannot go on: an id that wrapped around
// would name another object.  Ends the program with the reason.
[[noreturn]] void id_counter_exhausted(const char* what, int limit = INT_MAX) {
    std::fprintf(stderr, "fatal error: no %s id is left (the id counter would pass %d)\n", what, limit);
    std::fflush(stderr);
    std::abort();
}

// One id counter and the free ids below it.  Positions count from the
// counter's start: the id itself upwards, -1 - id downwards (new output
// terms), so that both run from 0.
class ID_POOL {
public:
    // Binds the pool to a counter that lives elsewhere. The current value is remembered as seen,
    // so that sync can tell a direct write from the pool's own changes. A ranked pool also records
    // the order in which ids past the limit were handed out.
    ID_POOL(int* counter, bool down, bool ranked, const char* what)
        : m_counter(counter), m_seen(*counter), m_down(down), m_ranked(ranked), m_what(what) {}

    // Hands out the counter's next id while that is below the limit, or when nothing is free. Past
    // the limit with free ids at hand it takes the highest free position instead: the range [10,
    // 20) yields 19 and shrinks to [10, 19).
    int take() {
        sync();
        const int k = counter_pos();
        // Below the limit nothing is remembered as the last id, so give_back has no effect on an
        // ordinary counter id.
        m_last = -1;
        if (k < limit() || m_free.empty()) {
            // Position INT_MAX cannot be taken, since the counter would then have to stand one
            // past it.
            if (k == INT_MAX) exhausted();
            set_counter_pos(k + 1);
            if (k >= limit()) note_taken(k, false);
            return id_at(k);
        }
        auto it = std::prev(m_free.end());
        const int p = --it->second;
        // An emptied range is erased, so that each range in the map holds at least one position.
        if (it->second == it->first) m_free.erase(it);
        note_taken(p, true);
        return id_at(p);
    }

    // An atom or term that took `old_id` from this counter a moment ago
    // gets another id (a file reader): past the limit the id goes back.
    void give_back(int old_id) {
        sync();
        const int p = pos_of(old_id);
        // The id can go back when take handed it out last and nothing has changed since; any other
        // request is ignored.
        if (p < 0 || p != m_last) return;
        m_last = -1;
        // The rank was the last one given, so lowering the count frees exactly that number for the
        // next id.
        if (m_ranked) {
            m_rank.erase(old_id);
            --m_rank_count;
        }
        // A position from the free ranges returns to them. A counter position goes back by
        // stepping the counter down, which is right only while it is still the newest one.
        if (m_last_was_free)
            free_position(p);
        else if (p == counter_pos() - 1)
            set_counter_pos(p);
    }

    // `id` is in use: the counter moves past it (the ids skipped are free),
    // or it leaves the free ids.
    void note_used(int id) {
        sync();
        const int p = pos_of(id);
        if (p < 0) return;
        m_last = -1;
        const int c = counter_pos();
        // With the counter at 10, using id 15 frees 10 to 14 and moves the counter to 16.
        // Positions at or past the limit are skipped without being freed.
        if (p >= c) {
            if (p == INT_MAX) exhausted();
            if (p > c && c < limit()) add_free(c, std::min(p, limit()));
            set_counter_pos(p + 1);
        } else if (!m_free.empty()) {
            // upper_bound gives the first range that starts past p, so the one before it is the
            // sole candidate to hold p.
            auto it = m_free.upper_bound(p);
            if (it == m_free.begin()) return;
            --it;
            if (p >= it->second) return;
            const int first = it->first, end = it->second;
            // Cut p out of its range: 15 out of [10, 20) leaves [10, 15) and [16, 20). At either
            // end of the range just one piece remains.
            m_free.erase(it);
            if (first < p) m_free.emplace(first, p);
            if (p + 1 < end) m_free.emplace(p + 1, end);
        }
    }

    // Moves the counter forward to next and frees the positions skipped, up to the limit. A
    // request at or behind the present position is ignored; going back is the work of restore.
    void advance(int next) {
        sync();
        const int p = pos_of_counter(next), c = counter_pos();
        if (p <= c) return;
        m_last = -1;
        if (c < limit()) add_free(c, std::min(p, limit()));
        set_counter_pos(p);
    }

    // Sets the counter exactly, in either direction. Free positions at or past it are dropped,
    // since the counter will reach them itself and they would otherwise be given out twice. Moving
    // forward here frees nothing, unlike advance.
    void restore(int next) {
        sync();
        const int p = pos_of_counter(next);
        m_last = -1;
        set_counter_pos(p);
        drop_free_from(p);
    }

    // Ids without a rank order by their value. Those handed out past the limit may be smaller than
    // older ids, so they sort behind all plain ids by rank: rank 0 gives 2147483648, one more than
    // INT_MAX.
    long long order(int id) const {
        auto it = m_rank.find(id);
        return it == m_rank.end() ? id : (long long)INT_MAX + 1 + it->second;
    }
    // The order value that fits the next id: the counter's position below the limit, the first
    // unused rank past it.
    long long next_order() const {
        return counter_pos() < limit() ? counter_pos() : (long long)INT_MAX + 1 + m_rank_count;
    }

private:
    // The counter written directly (tests, older callers): a counter put
    // back drops the free ids at or past it; one moved on frees nothing.
    void sync() {
        if (*m_counter == m_seen) return;
        // A direct write may have changed what is in use, so the last id can no longer be given
        // back.
        m_last = -1;
        const int p = counter_pos();
        if (p < pos_of_counter(m_seen)) drop_free_from(p);
        m_seen = *m_counter;
    }
    void drop_free_from(int p) {
        // Ranges are sorted by start and do not overlap, so the walk from the top can stop at the
        // first one that ends at or below p. A range across p is shortened: [10, 20) with p = 15
        // keeps [10, 15).
        while (!m_free.empty()) {
            auto it = std::prev(m_free.end());
            if (it->second <= p) break;
            if (it->first < p) {
                it->second = p;
                break;
            }
            m_free.erase(it);
        }
    }
    // The range's end in positions: ids 0 .. 2^30 - 1 upwards, -1 .. -(2^30 - 1) downwards.
    int limit() const { return m_down ? CDB_ID_LIMIT - 1 : CDB_ID_LIMIT; }
    // An id of the wrong sign yields a negative position, which the callers take to mean that it
    // does not belong to this counter. Downwards, -1 is position 0 and -5 is position 4.
    int pos_of(int id) const { return m_down ? (id < 0 ? -1 - id : -1) : id; }
    int pos_of_counter(int next) const { return m_down ? -1 - next : next; }
    int id_at(int p) const { return m_down ? -1 - p : p; }
    int counter_pos() const { return pos_of_counter(*m_counter); }
    // Writes the counter and m_seen together; if they differed, the next sync would take the
    // pool's own change for a direct write.
    void set_counter_pos(int p) { m_seen = *m_counter = id_at(p); }
    [[noreturn]] void exhausted() const { id_counter_exhausted(m_what, m_down ? INT_MIN : INT_MAX); }

    void note_taken(int p, bool from_free) {
        m_last = p;
        m_last_was_free = from_free;
        // Ranks are kept under the id, not the position, because order looks them up by id.
        if (m_ranked) m_rank[id_at(p)] = m_rank_count++;
    }
    // Free ids [first, end), above every free id so far.
    void add_free(int first, int end) {
        if (first >= end) return;
        // Free positions lie below the counter, so a new range goes on top and can touch just the
        // last one.
        if (!m_free.empty() && std::prev(m_free.end())->second == first)
            std::prev(m_free.end())->second = end;
        else
            m_free.emplace(first, end);
    }
    void free_position(int p) {
        // Gives back one position and joins it with its neighbours. With [10, 15) and [16, 20)
        // free, returning 15 leaves the single range [10, 20).
        auto next = m_free.find(p + 1);
        const int end = next == m_free.end() ? p + 1 : next->second;
        if (next != m_free.end()) m_free.erase(next);
        auto it = m_free.lower_bound(p);
        if (it != m_free.begin() && std::prev(it)->second == p)
            std::prev(it)->second = end;
        else
            m_free.emplace(p, end);
    }

    int* m_counter;
    int m_seen;  // the counter as the pool last set or saw it
    bool m_down;
    bool m_ranked;
    const char* m_what;
    std::map<int, int> m_free;  // free positions: first -> end
    int m_last = -1;            // the position take() handed out last, while nothing else changed
    bool m_last_was_free = false;
    std::unordered_map<int, long long> m_rank;  // ids handed out past the limit -> their order
    // The next rank to hand out; give_back is what lowers it again.
    long long m_rank_count = 0;
};

// Built on first use, when it picks up the counter's value of that moment. This is the ranked
// pool, as cdb_atom_id_order needs the order in which atoms got their ids.
ID_POOL& atom_ids() {
    static ID_POOL pool(&CDB_ATOM_NODE::s_next_id, false, true, "atom");
    return pool;
}
ID_POOL& oterm_ids() {
    static ID_POOL pool(&CDB_ATOM_OTERM::s_next_id, false, false, "output term");
    return pool;
}
// Output terms made while s_run_active is set count down from -1, so the sign of an id tells which
// pool it belongs to.
ID_POOL& new_oterm_ids() {
    static ID_POOL pool(&CDB_ATOM_OTERM::s_next_new_id, true, false, "new output term");
    return pool;
}
ID_POOL& id_pool(CDB_ID_KIND kind) {
    return kind == CDB_ID_KIND::ATOM ? atom_ids() : kind == CDB_ID_KIND::OTERM ? oterm_ids() : new_oterm_ids();
}

}  // namespace
int CDB_ATOM_OTERM::s_next_new_id = -1;

void cdb_advance_id_counter(CDB_ID_KIND kind, int next) { id_pool(kind).advance(next); }
void cdb_restore_id_counter(CDB_ID_KIND kind, int next) { id_pool(kind).restore(next); }
long long cdb_atom_id_order(int id) { return atom_ids().order(id); }
long long cdb_next_atom_id_order() { return atom_ids().next_order(); }

// Remembers the three counters, and the destructor puts them back. Ids handed out in between are
// then handed out again, so an object that outlives the scope may share its id with a later one.
CDB_SCOPED_ID_COUNTERS::CDB_SCOPED_ID_COUNTERS()
    : m_atom(CDB_ATOM_NODE::s_next_id), m_oterm(CDB_ATOM_OTERM::s_next_id), m_new_oterm(CDB_ATOM_OTERM::s_next_new_id) {}

CDB_SCOPED_ID_COUNTERS::~CDB_SCOPED_ID_COUNTERS() {
    cdb_restore_id_counter(CDB_ID_KIND::ATOM, m_atom);
    cdb_restore_id_counter(CDB_ID_KIND::OTERM, m_oterm);
    cdb_restore_id_counter(CDB_ID_KIND::NEW_OTERM, m_new_oterm);
}
bool CDB_ATOM_OTERM::s_run_active = false;
int CDB_ATOM_OTERM::s_iteration = 0;

// The running number of netlist edits. An atom's edit stamp holds the number of the edit that last
// touched it.
unsigned long cdb_netlist_edits = 0;

// Null while no log is installed. The note_edit methods test it before they call
// cdb_log_atom_stamp, which does not test it.
std::vector<CDB_ATOM_EDIT_ENTRY>* cdb_atom_edit_log = nullptr;

// Set whenever an entry goes into an empty log (the reader takes entries by
// emptying the list) and when a log is installed.
unsigned long cdb_atom_edit_log_start = 0;

namespace {
// Appends an entry; `start` is the edit count before the edit under way.
// The entry is written in place: an entry built on the stack and copied
// whole is read back before its two stores can be forwarded, and that read
// waits for every older store, the atom's new stamp (a cache miss) among
// them, so that no miss of the next edit could overlap this one.
inline void push_log_entry(std::vector<CDB_ATOM_EDIT_ENTRY>& log, CDB_ATOM_NODE* atom, bool destroyed,
                           unsigned long start) {
    // The start value belongs to the first entry; cdb_log_atom_stamp compares older stamps with it
    // to see whether an atom is already named.
    if (log.empty()) cdb_atom_edit_log_start = start;
    CDB_ATOM_EDIT_ENTRY& entry = log.emplace_back();
    entry.atom = atom;
    entry.destroyed = destroyed;
}
}  // namespace

// An atom stamped since the log's first entry adds nothing: the log names it
// already, and one living entry tells a reader what a run of them does.  A
// null atom is not appended after a null.
void cdb_log_atom_stamp(CDB_ATOM_NODE* atom, unsigned long previous) {
    std::vector<CDB_ATOM_EDIT_ENTRY>& log = *cdb_atom_edit_log;
    // If edit 42 made the first entry, the start is 41. An atom whose previous stamp is 42 or more
    // is skipped, and one last stamped by edit 30 is appended.
    if (!log.empty() && (atom ? previous > cdb_atom_edit_log_start : !log.back().atom)) return;
    // The edit under way is already counted, so one less is the count before it.
    push_log_entry(log, atom, false, cdb_netlist_edits - 1);
}

// Installs a log, or null to stop logging, and returns the former one so that the caller can put
// it back. The log is not emptied; the start moves to the present edit count, so atoms stamped
// earlier are logged afresh.
std::vector<CDB_ATOM_EDIT_ENTRY>* cdb_set_atom_edit_log(std::vector<CDB_ATOM_EDIT_ENTRY>* log) {
    std::vector<CDB_ATOM_EDIT_ENTRY>* before = cdb_atom_edit_log;
    cdb_atom_edit_log = log;
    cdb_atom_edit_log_start = cdb_netlist_edits;
    return before;
}

std::vector<CDB_ATOM_EDIT_ENTRY>* cdb_get_atom_edit_log() { return cdb_atom_edit_log; }

namespace {

// Inputs that end in the LUT or carry part of a cell. The dependency methods treat a cell's other
// inputs as belonging to its register.
bool is_lut_input_port(int p) {
    return (p >= DB_DATA_A && p <= DB_DATA_G) || p == DB_CARRY_IN || p == DB_SHARE_IN || p == DB_CIN0 ||
           p == DB_CIN1 || p == DB_INVERTA;
}

bool is_carry_output_port(int p) { return p == DB_CARRY_OUT || p == DB_COUT0 || p == DB_COUT1; }

std::string atom_text(const CDB_ATOM_NODE* n) { return "atom " + std::to_string(n->get_id()); }

}  // namespace

// ---------------------------------------------------------------------------
// Port usage sets
// ---------------------------------------------------------------------------

namespace {

// Port type -1 is held as 0xFFFF (its 16-bit pattern); the set orders by
// value, so -1 comes first.
bool usage_encodable(int port) { return port >= -1 && port <= 0xFFFF; }
int usage_order(uint16_t raw) { return raw == 0xFFFF ? -1 : int(raw); }

}  // namespace

bool CDB_PORT_USAGE::contains(int port) const {
    // The range check comes first because the cast cuts to 16 bits: 65539 would become 3 and match
    // port 3.
    if (!usage_encodable(port)) return false;
    for (int i = 0; i < m_count; ++i)
        if (m_ports[i] == uint16_t(port)) return true;
    return false;
}

// Returns true when the port is in the set afterwards, also when it was there before. False means
// that it does not fit into 16 bits or that the set is full.
bool CDB_PORT_USAGE::add(int port) {
    if (!usage_encodable(port)) return false;
    if (contains(port)) return true;
    if (m_count == CAPACITY) return false;
    const uint16_t raw = uint16_t(port);
    int i = m_count;
    // Inserting from the back keeps the ports in order: adding 5 to {2, 7} shifts 7 up by one and
    // puts 5 between them.
    while (i > 0 && usage_order(m_ports[i - 1]) > usage_order(raw)) {
        m_ports[i] = m_ports[i - 1];
        --i;
    }
    m_ports[i] = raw;
    ++m_count;
    return true;
}

void CDB_PORT_USAGE::remove(int port) {
    if (!usage_encodable(port)) return;
    for (int i = 0; i < m_count; ++i) {
        if (m_ports[i] != uint16_t(port)) continue;
        for (int j = i + 1; j < m_count; ++j) m_ports[j - 1] = m_ports[j];
        --m_count;
        return;
    }
}

// ---------------------------------------------------------------------------
// Input terms
// ---------------------------------------------------------------------------

// Fanout walks read a term's hot fields from one 80-byte block.
static_assert(sizeof(CDB_ATOM_ITERM) <= 80, "input terms stay in 80-byte blocks");

// Makes a term that stands in no slot yet; placing it is up to the caller. Its port counts as a
// usage from the start. The atom's id is copied into the term, so CDB_ATOM_NODE::assign_id has to
// refresh the copy.
CDB_ATOM_ITERM::CDB_ATOM_ITERM(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port, unsigned short unordered_index)
    : m_node(node),
      m_node_id(node ? node->get_id() : -1),
      m_port_type(uint16_t(port)),
      m_unordered_index(unordered_index) {
    cdb_note_atom_edit(m_node);
    m_usage.add(port);
}

// Stamps the atom, leaves the fanout list and, when the term is placed, leaves the slot table too.
// ~CDB_ATOM_NODE sets the position to -1 beforehand, which keeps the last step from running while
// the atom itself goes away.
CDB_ATOM_ITERM::~CDB_ATOM_ITERM() {
    cdb_note_atom_edit(m_node);
    // Counts terms that vanish from atoms in a netlist. An atom being destroyed has left its
    // netlist by now, so its terms add nothing here.
    if (m_node && m_node->m_netlist) ++m_node->m_netlist->m_removals;
    unlink_from_source();
    if (m_node && m_position >= 0) m_node->detach_iterm(this);
}

// Every caller has stamped the term's atom for the edit under way.
void CDB_ATOM_ITERM::unlink_from_source() {
    // Takes the term out of the list by its own links, without a walk. The connected flag and the
    // inversion flag are left alone, so the caller has to settle them.
    CDB_ATOM_OTERM* src = m_source;
    if (!src) return;
    if (m_prev_fanout)
        m_prev_fanout->m_next_fanout = m_next_fanout;
    else
        src->m_first_fanout = m_next_fanout;
    if (m_next_fanout)
        m_next_fanout->m_prev_fanout = m_prev_fanout;
    else
        src->m_last_fanout = m_prev_fanout;
    --src->m_num_fanout;
    m_prev_fanout = m_next_fanout = nullptr;
    m_source = nullptr;
}

// Makes oterm the driver and leaves any former one; null opens the input. The inversion flag keeps
// its value either way.
void CDB_ATOM_ITERM::insert_fanin(CDB_ATOM_OTERM* oterm) {
    cdb_note_atom_edit(m_node);
    if (!oterm) {
        disconnect_from_source(CONNECT_OPEN);
        return;
    }
    // A term tied to a constant counts as connected already, so going from a tie to a driver
    // leaves the atom's summary as it is.
    if (!m_connected) {
        m_connected = true;
        note_connection_change();
    }
    // Without this test the term would leave the list and rejoin at its end, which changes the
    // order of the fanouts.
    if (m_source == oterm) return;
    unlink_from_source();
    m_source = oterm;
    // Appended at the tail, so the list runs in the order in which the inputs were connected.
    m_prev_fanout = oterm->m_last_fanout;
    m_next_fanout = nullptr;
    if (oterm->m_last_fanout)
        oterm->m_last_fanout->m_next_fanout = this;
    else
        oterm->m_first_fanout = this;
    oterm->m_last_fanout = this;
    ++oterm->m_num_fanout;
}

// Removes the driver and leaves the term tied or open. A tie is a connected term without a source,
// and its inversion flag holds the value: set for ground, clear for VCC.
void CDB_ATOM_ITERM::disconnect_from_source(CONNECT_STATE state) {
    cdb_note_atom_edit(m_node);
    unlink_from_source();
    const bool was_connected = m_connected;
    switch (state) {
    case CONNECT_GND:
        m_connected = true;
        m_inverted = true;
        break;
    case CONNECT_VCC:
        m_connected = true;
        m_inverted = false;
        break;
    case CONNECT_OPEN: m_connected = false; break;
    default:
        MSG_INTERNAL_ERROR::report("state == CONNECT_GND || state == CONNECT_VCC || state == CONNECT_OPEN", "CDB",
                                   __FILE__, __LINE__);
        m_connected = false;
        break;
    }
    // The summary records whether a term is connected, not to what, so changing one tie for the
    // other needs no update.
    if (m_connected != was_connected) note_connection_change();
}

void CDB_ATOM_ITERM::note_connection_change() {
    // A term in no slot has no bit in the summary; its state is read when it gets placed.
    if (m_node && m_position >= 0) m_node->note_input_connection(this);
}

void CDB_ATOM_ITERM::note_port_named(int port) {
    if (m_node && m_position >= 0) m_node->note_input_port_named(this, port);
}

void CDB_ATOM_ITERM::note_port_unnamed() {
    if (m_node && m_position >= 0) m_node->note_input_port_unnamed();
}

// Renames the term where it stands: it does not move to the new port's slot, and its usages stay
// as they are.
void CDB_ATOM_ITERM::set_port_type(DB_INPUT_PORT_TYPE port) {
    cdb_note_atom_edit(m_node);
    if (m_port_type == uint16_t(port)) return;
    m_port_type = uint16_t(port);
    // Both steps are needed. The first may clear marks that the old name caused, but it does
    // nothing while the marks are clear, so the second has to set those the new name calls for.
    note_port_unnamed();
    note_port_named(port);
}

void CDB_ATOM_ITERM::clear_usage_as(DB_INPUT_PORT_TYPE port) {
    cdb_note_atom_edit(m_node);
    // The port type is not touched, so lookups still find the term by its type even when that same
    // port leaves the usages.
    if (!m_usage.contains(port)) return;
    m_usage.remove(port);
    note_port_unnamed();
}

// The tie depends on how the atom's LUT reads this port: polarity true ties to ground, false to
// VCC. A term without an atom counts as polarity true.
void CDB_ATOM_ITERM::set_logical_gnd() {
    bool polarity = m_node ? m_node->get_lut_input_polarity(get_port_type()) : true;
    disconnect_from_source(polarity ? CONNECT_GND : CONNECT_VCC);
}

void CDB_ATOM_ITERM::set_logical_vcc() {
    bool polarity = m_node ? m_node->get_lut_input_polarity(get_port_type()) : true;
    disconnect_from_source(polarity ? CONNECT_VCC : CONNECT_GND);
}

// Reverses the mapping of set_logical_gnd. With polarity true, logical 0 is a tie to ground, whose
// flag is set. With polarity false it is a tie to VCC, whose flag is clear. In both cases the flag
// equals the polarity.
bool CDB_ATOM_ITERM::is_logical_gnd() const {
    if (!is_tied()) return false;
    bool polarity = m_node ? m_node->get_lut_input_polarity(get_port_type()) : true;
    return m_inverted == polarity;
}

bool CDB_ATOM_ITERM::is_logical_vcc() const {
    if (!is_tied()) return false;
    bool polarity = m_node ? m_node->get_lut_input_polarity(get_port_type()) : true;
    return m_inverted != polarity;
}

void CDB_ATOM_ITERM::set_usage_as(DB_INPUT_PORT_TYPE port) {
    cdb_note_atom_edit(m_node);
    if (m_usage.contains(port)) return;
    // The set has a fixed capacity. When it is full the usage is reported and dropped, and the
    // summary is left alone.
    if (!m_usage.add(port)) {
        MSG_INTERNAL_ERROR::report("usage set of the input term has room", "CDB", __FILE__, __LINE__);
        return;
    }
    note_port_named(port);
}

// Allocated on first write, so a term without such settings carries no extra block. Readers must
// expect m_extra to be null.
CDB_ATOM_ITERM::EXTRA& CDB_ATOM_ITERM::extra() {
    if (!m_extra) m_extra = std::make_unique<EXTRA>();
    return *m_extra;
}

// Reading creates nothing: a chain that was never set answers with a shared default. The
// pad-to-core setting sits in the term itself and the others in the extra block.
const CDB_DELAY_CHAIN_SETTING& CDB_ATOM_ITERM::chain(DB_DELAY_CHAIN_TYPE c) const {
    static const CDB_DELAY_CHAIN_SETTING none;
    if (c == DB_PAD_TO_CORE) return m_pad_to_core;
    if (!m_extra) return none;
    auto it = m_extra->chains.find(c);
    return it == m_extra->chains.end() ? none : it->second;
}

// Creates the entry when it is missing, so the map can hold chains that still equal the default.
// The two queries below therefore compare values instead of counting entries.
CDB_DELAY_CHAIN_SETTING& CDB_ATOM_ITERM::chain_rw(DB_DELAY_CHAIN_TYPE c) {
    if (c == DB_PAD_TO_CORE) return m_pad_to_core;
    return extra().chains[c];
}

bool CDB_ATOM_ITERM::has_delay_chain_settings() const {
    const CDB_DELAY_CHAIN_SETTING none;
    if (!(m_pad_to_core == none)) return true;
    if (m_extra)
        for (const auto& e : m_extra->chains)
            if (!(e.second == none)) return true;
    return false;
}

std::vector<int> CDB_ATOM_ITERM::get_delay_chain_types() const {
    std::vector<int> out;
    const CDB_DELAY_CHAIN_SETTING none;
    if (m_extra)
        for (const auto& e : m_extra->chains)
            if (!(e.second == none)) out.push_back(e.first);
    if (!(m_pad_to_core == none)) out.push_back(DB_PAD_TO_CORE);
    // Pad-to-core is appended after the others whatever its number, so the list has to be sorted
    // at the end.
    std::sort(out.begin(), out.end());
    return out;
}

const char* CDB_ATOM_ITERM::get_wysiwyg_port_name() const {
    return m_node ? m_node->get_input_port_name(get_port_type()) : cdb_input_port_name(m_port_type);
}

// ---------------------------------------------------------------------------
// Output terms
// ---------------------------------------------------------------------------

CDB_ATOM_OTERM::CDB_ATOM_OTERM(CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port, int index)
    : m_node(node), m_port_type(uint16_t(port)), m_index(uint16_t(index)) {
    note_edit();
    m_usage.add(port);
    // During a run the term gets a negative id and the current iteration as its stamp. Outside a
    // run it gets an id counting up from 0 and the stamp -1.
    if (s_run_active) {
        m_id = new_oterm_ids().take();
        m_stamp = s_iteration;
    } else {
        m_id = oterm_ids().take();
        m_stamp = -1;
    }
}

// Leaves the driven inputs open instead of deleting them. Their atoms are stamped first, while the
// fanout list can still be walked.
CDB_ATOM_OTERM::~CDB_ATOM_OTERM() {
    note_edit(true);
    if (m_node && m_node->m_netlist) ++m_node->m_netlist->m_removals;
    CDB_ATOM_ITERM* t = m_first_fanout;
    while (t) {
        // The whole list goes at once, so each term's links are cleared rather than unlinked one
        // by one. The next term has to be read before that.
        CDB_ATOM_ITERM* next = t->m_next_fanout;
        t->m_source = nullptr;
        t->m_prev_fanout = t->m_next_fanout = nullptr;
        t->m_connected = false;
        t->note_connection_change();
        t = next;
    }
    m_first_fanout = m_last_fanout = nullptr;
    m_num_fanout = 0;
    if (m_node && m_position >= 0) m_node->detach_oterm(this);
}

// The old id goes back first, to the pool that matches its sign, and then the new one is recorded
// and marked as used. Giving back takes effect only for an id that was handed out a moment ago
// past the limit.
void CDB_ATOM_OTERM::assign_id(int id) {
    if (id != m_id) (m_id < 0 ? new_oterm_ids() : oterm_ids()).give_back(m_id);
    m_id = id;
    (id < 0 ? new_oterm_ids() : oterm_ids()).note_used(id);
}

void CDB_ATOM_OTERM::set_usage_as(DB_OUTPUT_PORT_TYPE port) {
    note_edit();
    if (m_usage.contains(port)) return;
    if (!m_usage.add(port)) {
        MSG_INTERNAL_ERROR::report("usage set of the output term has room", "CDB", __FILE__, __LINE__);
        return;
    }
    note_port_named(port);
}

// Works like the input side: a recount for the old name, then the marks for the new one.
void CDB_ATOM_OTERM::set_port_type(DB_OUTPUT_PORT_TYPE port) {
    note_edit();
    if (m_port_type == uint16_t(port)) return;
    m_port_type = uint16_t(port);
    note_port_unnamed();
    note_port_named(port);
}

void CDB_ATOM_OTERM::clear_usage_as(DB_OUTPUT_PORT_TYPE port) {
    note_edit();
    if (!m_usage.contains(port)) return;
    m_usage.remove(port);
    note_port_unnamed();
}

void CDB_ATOM_OTERM::note_port_named(int port) {
    if (m_node && m_position >= 0) m_node->note_output_port_named(this, port);
}

void CDB_ATOM_OTERM::note_port_unnamed() {
    if (m_node && m_position >= 0) m_node->note_output_port_unnamed();
}

// Counts atoms, not terms, so two inputs of one atom count once. Sorting brings equal pointers
// together for unique. Terms without an atom count as one atom between them.
int CDB_ATOM_OTERM::get_number_of_fanout_nodes() const {
    std::vector<const CDB_ATOM_NODE*> nodes;
    nodes.reserve(size_t(m_num_fanout));
    for (const CDB_ATOM_ITERM* t = m_first_fanout; t; t = t->m_next_fanout) nodes.push_back(t->m_node);
    std::sort(nodes.begin(), nodes.end());
    return int(std::unique(nodes.begin(), nodes.end()) - nodes.begin());
}

// A term without an atom is counted too, as it cannot be a lumevane tap.
int CDB_ATOM_OTERM::get_number_of_none_lumevane_fanout() const {
    int n = 0;
    for (const CDB_ATOM_ITERM* t = m_first_fanout; t; t = t->m_next_fanout)
        if (!t->m_node || !t->m_node->is_lumevane_tap()) ++n;
    return n;
}

// Returns a copy in list order, so a caller can disconnect or move the inputs while going through
// it.
std::vector<CDB_ATOM_ITERM*> CDB_ATOM_OTERM::get_fanouts() const {
    std::vector<CDB_ATOM_ITERM*> out;
    out.reserve(size_t(m_num_fanout));
    for (CDB_ATOM_ITERM* t = m_first_fanout; t; t = t->m_next_fanout) out.push_back(t);
    return out;
}

void CDB_ATOM_OTERM::insert_type_unsafe_fanout(CDB_ATOM_ITERM* iterm) {
    note_edit();
    if (!iterm) {
        MSG_INTERNAL_ERROR::report("iterm", "CDB", __FILE__, __LINE__);
        return;
    }
    iterm->insert_fanin(this);
}

// Moves the inputs of from over to this driver by joining the two lists, which leaves from without
// fanout. With input a here and b, c there, the result is a, b, c with count 3. With invert set,
// the inversion flag of each moved input is flipped.
void CDB_ATOM_OTERM::adopt_fanouts(CDB_ATOM_OTERM* from, bool invert) {
    note_edit();
    // The moved inputs change their source.
    if (from && from != this) from->note_edit(true);
    if (!from || from == this || !from->m_first_fanout) return;
    // The source changes term by term, while the links between the moved terms stay. The inputs
    // remain connected all the time, so no atom's summary needs an update.
    for (CDB_ATOM_ITERM* t = from->m_first_fanout; t; t = t->m_next_fanout) {
        t->m_source = this;
        if (invert) t->m_inverted = !t->m_inverted;
    }
    // Joins the lists at the seam. The old tail is null when this driver had no fanout, and the
    // first moved term then becomes the head.
    from->m_first_fanout->m_prev_fanout = m_last_fanout;
    if (m_last_fanout)
        m_last_fanout->m_next_fanout = from->m_first_fanout;
    else
        m_first_fanout = from->m_first_fanout;
    m_last_fanout = from->m_last_fanout;
    m_num_fanout += from->m_num_fanout;
    from->m_first_fanout = from->m_last_fanout = nullptr;
    from->m_num_fanout = 0;
}

bool CDB_ATOM_OTERM::is_registered() const { return m_node && m_node->is_output_registered(this); }

// A carry output answers with the carry mask, any other output with the atom's main mask.
CDB_LUTMASK CDB_ATOM_OTERM::get_lutmask() const {
    if (is_carry_output_port(m_port_type)) return get_carry_lutmask();
    return m_node ? m_node->get_lutmask(0) : CDB_LUTMASK();
}

// A mask stored on the term itself wins over the atom's. A term with neither a mask nor an atom
// gives a default mask of no inputs.
CDB_LUTMASK CDB_ATOM_OTERM::get_carry_lutmask() const {
    if (m_has_own_mask) return CDB_LUTMASK(m_mask_inputs, m_mask);
    return m_node ? m_node->get_carry_lutmask() : CDB_LUTMASK();
}

void CDB_ATOM_OTERM::set_carry_lutmask(const CDB_LUTMASK& mask) {
    m_mask = mask.get_value();
    m_mask_inputs = uint8_t(mask.get_num_inputs());
    m_has_own_mask = true;
}

bool cdb_is_connected(const CDB_ATOM_OTERM* oterm) { return oterm && oterm->has_fanout(); }

// ---------------------------------------------------------------------------
// Latch information
// ---------------------------------------------------------------------------

void CDB_ATOM_LATCH_INFO::swap_input_ports(DB_INPUT_PORT_TYPE a, DB_INPUT_PORT_TYPE b) {
    cdb_note_netlist_edit();
    DB_INPUT_PORT_TYPE* fields[] = {&m_clear, &m_preset, &m_enable, &m_feedback};
    for (DB_INPUT_PORT_TYPE* f : fields) {
        // The else keeps a field that was just turned from a into b from being turned back. A
        // clear on a and a preset on b end up exchanged.
        if (*f == a)
            *f = b;
        else if (*f == b)
            *f = a;
    }
}

// ---------------------------------------------------------------------------
// Hierarchy
// ---------------------------------------------------------------------------

namespace {

// Live hierarchy objects.  The registry lives for the process (it is never
// destroyed), so objects nobody deleted stay reachable until exit.
struct HIERARCHY_REGISTRY {
    std::unordered_set<CDB_ATOM_HIERARCHY*> live;
};

HIERARCHY_REGISTRY& hierarchy_registry() {
    static HIERARCHY_REGISTRY* registry = new HIERARCHY_REGISTRY();
    return *registry;
}

}  // namespace

CDB_HIERARCHY_BASE* CDB_HIERARCHY_BASE::get_root() {
    CDB_HIERARCHY_BASE* n = this;
    while (n->m_parent) n = n->m_parent;
    return n;
}

// Enters itself into the registry and then joins the parent, where add_child sets the parent link.
CDB_ATOM_HIERARCHY::CDB_ATOM_HIERARCHY(const std::string& name, CDB_ATOM_HIERARCHY* parent) : m_name(name) {
    hierarchy_registry().live.insert(this);
    if (parent) parent->add_child(this);
}

// Takes itself out of the parent's list and turns its children into roots. It does not delete
// them, so deleting a whole tree means collecting its objects with get_hierarchy_subtree_list
// first.
CDB_ATOM_HIERARCHY::~CDB_ATOM_HIERARCHY() {
    if (CDB_ATOM_HIERARCHY* p = get_parent_hierarchy()) {
        auto& sib = p->m_children;
        sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
    }
    for (CDB_ATOM_HIERARCHY* c : m_children) c->m_parent = nullptr;
    hierarchy_registry().live.erase(this);
}

// Puts child at the end of the list, after taking it away from its former parent. Null and the
// object itself are ignored. An ancestor is refused, because the loop it would make keeps get_root
// and the subtree walk from ending.
void CDB_ATOM_HIERARCHY::add_child(CDB_ATOM_HIERARCHY* child) {
    if (!child || child == this) return;
    for (CDB_HIERARCHY_BASE* a = this; a; a = a->get_parent())
        if (a == child) {
            MSG_INTERNAL_ERROR::report("child is not an ancestor", "CDB", __FILE__, __LINE__);
            return;
        }
    if (CDB_ATOM_HIERARCHY* old = child->get_parent_hierarchy()) {
        auto& sib = old->m_children;
        sib.erase(std::remove(sib.begin(), sib.end(), child), sib.end());
    }
    m_children.push_back(child);
    child->m_parent = this;
}

// Appends this object and then the subtree of each child, so parents come before their children.
// What the list held before stays in front.
void CDB_ATOM_HIERARCHY::get_hierarchy_subtree_list(std::list<CDB_ATOM_HIERARCHY*>* out) {
    if (!out) return;
    out->push_back(this);
    for (CDB_ATOM_HIERARCHY* c : m_children) c->get_hierarchy_subtree_list(out);
}

size_t CDB_ATOM_HIERARCHY::get_live_count() { return hierarchy_registry().live.size(); }

// ---------------------------------------------------------------------------
// Atoms
// ---------------------------------------------------------------------------

namespace {

// A node keeps its input terms and its output terms each in one vector of
// slots: the fixed ports first, then the unordered ones.  These helpers serve
// both vectors.

// Drops the empty unordered slots at the end; the fixed slots stay.
template <class TERM>
void trim_unordered_tail(CDB_TERM_TABLE<TERM>& terms, size_t fixed) {
    while (terms.size() > fixed && !terms.back()) terms.pop_back();
}

// The first empty unordered slot, -1 when there is none.
template <class TERM>
int first_free_unordered_slot(const CDB_TERM_TABLE<TERM>& terms, size_t fixed) {
    // Fixed slots are skipped even when empty, because each of them belongs to one port.
    for (size_t i = fixed; i < terms.size(); ++i)
        if (!terms[i]) return int(i);
    return -1;
}

// Puts `term` into slot `pos` (a new slot at the end when `pos` is -1) and
// empties the slot it held; `position` is the term's slot index.
template <class TERM>
void place_in_slot(CDB_TERM_TABLE<TERM>& terms, TERM* term, int& position, int pos) {
    // The old slot is emptied first, so a moved term does not stand in two places. The target slot
    // is overwritten without a look at it, so callers make sure that it is empty.
    if (position >= 0) terms[size_t(position)] = nullptr;
    if (pos < 0) {
        position = int(terms.size());
        terms.push_back(term);
    } else {
        terms[size_t(pos)] = term;
        position = pos;
    }
}

}  // namespace

// The fixed slots exist from the start, one for each fixed port of the class and all empty, while
// unordered slots come and go behind them. The id is taken at once, before the atom joins a
// netlist.
CDB_ATOM_NODE::CDB_ATOM_NODE(const CDB_ATOM_CLASS_INFO& info)
    : m_kinds(info.kinds),
      m_info(&info),
      m_iterms(info.ports->fixed_inputs.size(), nullptr),
      m_oterms(info.ports->fixed_outputs.size(), nullptr),
      m_id(atom_ids().take()),
      m_atom_type(info.atom_type) {
    m_lut_inputs = uint8_t(info.lut_inputs);
    m_carry_inputs = uint8_t(info.lut_inputs);
    // Every slot is empty: of the summary only the class's data-port count
    // is set.
    m_input_summary = uint32_t(leading_data_ports(*info.ports)) << INPUT_SUMMARY_DATA_SHIFT;
}

// Leaves the netlist first, so that its list and id index do not keep a dying atom. The tables are
// then swapped into locals and each term gets position -1, which keeps the term destructors from
// calling detach_iterm or detach_oterm on this atom.
CDB_ATOM_NODE::~CDB_ATOM_NODE() {
    if (m_netlist) m_netlist->remove_atom(this);
    CDB_ITERM_TABLE iterms;
    iterms.swap(m_iterms);
    for (CDB_ATOM_ITERM* t : iterms)
        if (t) {
            t->m_position = -1;
            mem_delete_wrapper(t);
        }
    // The outputs go after the inputs. An input that this same atom drives has left the fanout
    // list by then, so the output destructors meet terms that still exist.
    CDB_OTERM_TABLE oterms;
    oterms.swap(m_oterms);
    for (CDB_ATOM_OTERM* t : oterms)
        if (t) {
            t->m_position = -1;
            mem_delete_wrapper(t);
        }
    // The destroyed entry comes after whatever the terms logged for this atom, so a reader learns
    // last that the pointer is no longer usable. No edit is under way at this point, so the
    // present count serves as the start value.
    if (cdb_atom_edit_log) push_log_entry(*cdb_atom_edit_log, this, true, cdb_netlist_edits);
}

void CDB_ATOM_NODE::release() { mem_delete_wrapper(this); }

// Stamps this atom and, with fanout set, the atoms that its outputs drive, all under one edit
// number. An atom reached twice is logged once, since its stamp is by then newer than the start of
// the log.
void CDB_ATOM_NODE::note_edit(bool fanout) {
    cdb_note_atom_edit(this);
    if (!fanout) return;
    for (const CDB_ATOM_OTERM* o : m_oterms)
        if (o)
            for (CDB_ATOM_ITERM* t = o->m_first_fanout; t; t = t->m_next_fanout)
                if (t->m_node) {
                    const unsigned long previous = t->m_node->m_edit_stamp;
                    t->m_node->m_edit_stamp = cdb_netlist_edits;
                    if (cdb_atom_edit_log) cdb_log_atom_stamp(t->m_node, previous);
                }
}

// Does the same for a single output: its own atom, and on request the atoms it drives. Terms
// without an atom are passed over.
void CDB_ATOM_OTERM::note_edit(bool fanout) {
    cdb_note_atom_edit(m_node);
    if (!fanout) return;
    for (CDB_ATOM_ITERM* t = m_first_fanout; t; t = t->m_next_fanout)
        if (t->m_node) {
            const unsigned long previous = t->m_node->m_edit_stamp;
            t->m_node->m_edit_stamp = cdb_netlist_edits;
            if (cdb_atom_edit_log) cdb_log_atom_stamp(t->m_node, previous);
        }
}

// Refused while the atom is in a netlist, because the netlist's index finds it by the old id.
// Otherwise the old id is given back, the copies in the input terms follow, and the pool learns
// that the new id is in use. The atom is stamped even when the call is refused.
bool CDB_ATOM_NODE::assign_id(int id) {
    note_edit(true);
    if (m_netlist) return false;
    if (id != m_id) atom_ids().give_back(m_id);
    m_id = id;
    for (CDB_ATOM_ITERM* t : m_iterms)
        if (t) t->m_node_id = id;
    atom_ids().note_used(id);
    return true;
}

const char* CDB_ATOM_NODE::get_class_name() const { return m_info->class_name; }
int CDB_ATOM_NODE::get_family() const { return m_info->family; }
CDB_WYSIWYG_TYPE CDB_ATOM_NODE::get_wysiwyg_type() const { return CDB_WYSIWYG_TYPE(m_info->wysiwyg); }
unsigned CDB_ATOM_NODE::get_name_id() const { return m_name ? m_name->get_id() : 0; }

// The kind test has to come first, since the cast is valid for RAM atoms alone.
bool CDB_ATOM_NODE::is_lutram() const {
    return is_ram() && static_cast<const CDB_ATOM_RAM*>(this)->is_lutram_block();
}

// Only pins are looked at; another atom answers false even when it has a registered output.
bool CDB_ATOM_NODE::has_registered_oterm() const {
    if (!is_pin()) return false;
    for (const CDB_ATOM_OTERM* o : m_oterms)
        if (o && o->is_registered()) return true;
    return false;
}

// A bit outside the enumeration reads as clear; the test also keeps a negative number out of the
// shift.
bool CDB_ATOM_NODE::test_bit(CDB_ATOM_BITS_ENUM bit) const {
    return bit >= 0 && bit < CDB_ATOM_BITS_COUNT && ((m_bits >> bit) & 1u);
}

// Some bits apply to certain kinds of atom, and set_bit and clear_bit refuse them elsewhere. Bits
// not listed here are legal for all atoms.
bool CDB_ATOM_NODE::bit_is_legal(CDB_ATOM_BITS_ENUM bit) const {
    if (bit < 0 || bit >= CDB_ATOM_BITS_COUNT) return false;
    switch (bit) {
    case CDB_ATOM_BIT_QFBK:
    case CDB_ATOM_BIT_DATAC_IS_CIN: return is_ksm_lcell();
    case CDB_ATOM_BIT_DATAC_IS_DATA: return is_ksm_lcell() || (is_lcell_comb() && m_info->lut_inputs == 4);
    case CDB_ATOM_BIT_VIRTUAL_IO: return is_io();
    default: return true;
    }
}

void CDB_ATOM_NODE::set_bit(CDB_ATOM_BITS_ENUM bit) {
    note_edit();
    if (!bit_is_legal(bit)) {
        MSG_INTERNAL_ERROR::report("bit_is_legal(bit)", "CDB", __FILE__, __LINE__);
        return;
    }
    m_bits |= uint64_t(1) << bit;
}

void CDB_ATOM_NODE::clear_bit(CDB_ATOM_BITS_ENUM bit) {
    note_edit();
    if (!bit_is_legal(bit)) {
        MSG_INTERNAL_ERROR::report("bit_is_legal(bit)", "CDB", __FILE__, __LINE__);
        return;
    }
    m_bits &= ~(uint64_t(1) << bit);
}

unsigned short CDB_ATOM_NODE::get_num_fixed_input_slots() const {
    return (unsigned short)(m_info->ports->fixed_inputs.size());
}
unsigned short CDB_ATOM_NODE::get_num_fixed_output_slots() const {
    return (unsigned short)(m_info->ports->fixed_outputs.size());
}
const std::vector<int>& CDB_ATOM_NODE::get_fixed_input_ports() const { return m_info->ports->fixed_inputs; }
const std::vector<int>& CDB_ATOM_NODE::get_fixed_output_ports() const { return m_info->ports->fixed_outputs; }
const std::vector<int>& CDB_ATOM_NODE::get_unordered_input_ports() const { return m_info->ports->unordered_inputs; }
const std::vector<int>& CDB_ATOM_NODE::get_unordered_output_ports() const {
    return m_info->ports->unordered_outputs;
}

// An output of a logic cell does not count as permanent, even when the class has the port.
bool CDB_ATOM_NODE::is_permanent_output_port(DB_OUTPUT_PORT_TYPE port) const {
    return !is_lcell() && has_output_port(port);
}

bool CDB_ATOM_NODE::is_virtual_port(DB_OUTPUT_PORT_TYPE) const { return false; }

// A port that the class lacks answers false, just like a port without an entry here, so the two
// cannot be told apart by the result.
bool CDB_ATOM_NODE::get_default_input_value(DB_INPUT_PORT_TYPE port) const {
    if (!has_input_port(port)) return false;
    switch (port) {
    case DB_CLEAR:  // the asynchronous clear is active low: open means inactive
    case DB_CLOCK_ENABLE:
    case DB_RAM_CLOCK_ENABLE:
    case DB_RAM_READ_ENABLE_A:
    case DB_RAM_READ_ENABLE_B: return true;
    default: return false;
    }
}

const char* CDB_ATOM_NODE::get_input_port_name(DB_INPUT_PORT_TYPE port) const { return cdb_input_port_name(port); }
const char* CDB_ATOM_NODE::get_output_port_name(DB_OUTPUT_PORT_TYPE port) const {
    return cdb_output_port_name(port);
}

// Looks into the port's own slot first and scans the table when that cannot settle it: for an
// index other than 0, for an unordered port, or when the slot is empty and the summary knows of a
// stray name. In a scan the lowest position wins.
CDB_ATOM_ITERM* CDB_ATOM_NODE::find_input_term_by_type(DB_INPUT_PORT_TYPE port, int index) const {
    unsigned short s = implements(port);
    // A port the class lacks: only a term naming it could answer.
    if (s == CDB_NO_PORT_SLOT && !(m_input_summary & INPUT_SUMMARY_FOREIGN)) return nullptr;
    if (index == 0 && s < m_info->ports->fixed_inputs.size()) {
        // An empty fixed slot: only a term placed elsewhere that names this
        // port could answer, and the summary knows whether there is any.
        if (m_iterms[s] || !(m_input_summary & INPUT_SUMMARY_STRAY)) return m_iterms[s];
    }
    // A usage counts as much as the port type, so a term that serves several ports is found under
    // each of them.
    for (CDB_ATOM_ITERM* t : m_iterms)
        if (t && t->m_unordered_index == index && (t->m_port_type == port || t->m_usage.contains(port))) return t;
    return nullptr;
}

// Asks by port instead of reading slots, so a term standing outside its slot is counted too. One
// that serves two of the data ports counts twice.
int CDB_ATOM_NODE::count_connected_data_inputs_by_lookup(int count) const {
    int connected = 0;
    for (int k = 0; k < count; ++k) {
        const CDB_ATOM_ITERM* t = get_input_term_by_type(DB_INPUT_PORT_TYPE(DB_DATA_A + k), 0);
        if (t && t->m_connected) ++connected;
    }
    return connected;
}

namespace {

// What the port names of a term at table position `pos` (its port type and
// usages) tell a lookup by type.  `outputs` picks the output side of the
// port set.
struct TERM_NAMES {
    bool stray = false;    // a fixed port of another slot: a lookup of that port's empty slot could find it
    bool foreign = false;  // a port the class has no slot for
};
TERM_NAMES classify_term_names(const CDB_PORT_SET& ports, int port_type, const CDB_PORT_USAGE& usage, size_t pos,
                               bool outputs = false) {
    // With fixed ports A, B, C in slots 0 to 2, a term named B in slot 1 raises nothing, the same
    // name at position 3 is stray, and a port without any slot is foreign. Unordered ports have
    // slot numbers past the fixed ones and raise nothing.
    const size_t fixed = outputs ? ports.fixed_outputs.size() : ports.fixed_inputs.size();
    TERM_NAMES names;
    auto note = [&](int port) {
        const unsigned short s = outputs ? ports.output_slot(port) : ports.input_slot(port);
        if (s == CDB_NO_PORT_SLOT)
            names.foreign = true;
        else if (s < fixed && s != pos)
            names.stray = true;
    };
    note(port_type);
    // A usage of the term's own port type (the usual one) tells nothing more.
    for (const uint16_t* u = usage.begin(); u != usage.end(); ++u) {
        const int port = *u == 0xFFFF ? -1 : int(*u);
        if (port != port_type) note(port);
    }
    return names;
}

}  // namespace

// Length of the run at the start of the fixed inputs in which slot k holds DB_DATA_A + k: ports A,
// B, C and then a clock give 3. The count stops at 15 and at the number of slots that the summary
// has bits for.
int CDB_ATOM_NODE::leading_data_ports(const CDB_PORT_SET& ports) {
    const size_t fixed = ports.fixed_inputs.size();
    int data = 0;
    while (size_t(data) < fixed && data < INPUT_SUMMARY_SLOTS && data < 15 &&
           ports.fixed_inputs[size_t(data)] == DB_DATA_A + data)
        ++data;
    return data;
}

// Rebuilds the summary from the terms: a connected bit for each leading fixed slot, the number of
// data ports, and the stray and foreign marks of both sides. The note methods update the stored
// value step by step, and verify_terms compares it with this one.
uint32_t CDB_ATOM_NODE::compute_input_summary() const {
    const CDB_PORT_SET& ports = *m_info->ports;
    const size_t fixed = ports.fixed_inputs.size();
    const int data = leading_data_ports(ports);
    uint32_t connected = 0;
    bool stray = false;
    bool foreign = false;
    for (size_t pos = 0; pos < m_iterms.size(); ++pos) {
        const CDB_ATOM_ITERM* t = m_iterms[pos];
        if (!t) continue;
        if (pos < fixed && pos < size_t(INPUT_SUMMARY_SLOTS) && t->m_connected) connected |= 1u << pos;
        // Once both marks are set, further names can add nothing, but the walk goes on for the
        // connected bits.
        if (stray && foreign) continue;
        const TERM_NAMES names = classify_term_names(ports, t->m_port_type, t->m_usage, pos);
        stray = stray || names.stray;
        foreign = foreign || names.foreign;
    }
    return connected | (uint32_t(data) << INPUT_SUMMARY_DATA_SHIFT) | (stray ? INPUT_SUMMARY_STRAY : 0u) |
           (foreign ? INPUT_SUMMARY_FOREIGN : 0u) | compute_output_stray();
}

uint32_t CDB_ATOM_NODE::compute_output_stray() const {
    const CDB_PORT_SET& ports = *m_info->ports;
    uint32_t bits = 0;
    for (size_t pos = 0; pos < m_oterms.size() && bits != OUTPUT_SUMMARY_BITS; ++pos) {
        const CDB_ATOM_OTERM* t = m_oterms[pos];
        if (!t) continue;
        const TERM_NAMES names = classify_term_names(ports, t->m_port_type, t->m_usage, pos, true);
        if (names.stray) bits |= OUTPUT_SUMMARY_STRAY;
        if (names.foreign) bits |= OUTPUT_SUMMARY_FOREIGN;
    }
    return bits;
}

// Replaces the two output marks and keeps the input part of the word.
void CDB_ATOM_NODE::refresh_output_stray() {
    m_input_summary = (m_input_summary & ~OUTPUT_SUMMARY_BITS) | compute_output_stray();
}

// A name more can only set the stray and foreign bits; a name less can only
// clear them, and only a recount tells whether it does (none is needed while
// they are clear).
void CDB_ATOM_NODE::note_input_port_named(const CDB_ATOM_ITERM* t, int port) {
    // Looks at the new name alone; the empty usage set keeps the term's other names out of the
    // answer.
    const TERM_NAMES names = classify_term_names(*m_info->ports, port, CDB_PORT_USAGE(), size_t(t->m_position));
    if (names.stray) m_input_summary |= INPUT_SUMMARY_STRAY;
    if (names.foreign) m_input_summary |= INPUT_SUMMARY_FOREIGN;
}

void CDB_ATOM_NODE::note_input_port_unnamed() {
    if (m_input_summary & (INPUT_SUMMARY_STRAY | INPUT_SUMMARY_FOREIGN)) refresh_input_summary();
}

void CDB_ATOM_NODE::note_output_port_named(const CDB_ATOM_OTERM* t, int port) {
    const TERM_NAMES names =
        classify_term_names(*m_info->ports, port, CDB_PORT_USAGE(), size_t(t->m_position), true);
    if (names.stray) m_input_summary |= OUTPUT_SUMMARY_STRAY;
    if (names.foreign) m_input_summary |= OUTPUT_SUMMARY_FOREIGN;
}

void CDB_ATOM_NODE::note_output_port_unnamed() {
    if (m_input_summary & OUTPUT_SUMMARY_BITS) refresh_output_stray();
}

void CDB_ATOM_NODE::note_input_connection(const CDB_ATOM_ITERM* t) {
    const int pos = t->m_position;
    // Unordered positions, and fixed ones past the summary's slots, have no connected bit.
    if (pos < 0 || pos >= INPUT_SUMMARY_SLOTS || size_t(pos) >= m_info->ports->fixed_inputs.size()) return;
    if (t->m_connected)
        m_input_summary |= 1u << pos;
    else
        m_input_summary &= ~(1u << pos);
}

// Follows the same path as find_input_term_by_type, with the output marks of the summary deciding
// whether a scan can be skipped.
CDB_ATOM_OTERM* CDB_ATOM_NODE::find_output_term_by_type(DB_OUTPUT_PORT_TYPE port, int index) const {
    unsigned short s = implements(port);
    if (s == CDB_NO_PORT_SLOT && !(m_input_summary & OUTPUT_SUMMARY_FOREIGN)) return nullptr;
    if (index == 0 && s < m_info->ports->fixed_outputs.size()) {
        // An empty fixed slot: only a term placed elsewhere that names this
        // port could answer, and the summary knows whether there is any.
        if (m_oterms[s] || !(m_input_summary & OUTPUT_SUMMARY_STRAY)) return m_oterms[s];
    }
    for (CDB_ATOM_OTERM* t : m_oterms)
        if (t && t->m_index == index && (t->m_port_type == port || t->m_usage.contains(port))) return t;
    return nullptr;
}

// The first term in slot order, so a fixed output comes before an unordered one.
CDB_ATOM_OTERM* CDB_ATOM_NODE::get_primary_output_term() const {
    for (CDB_ATOM_OTERM* t : m_oterms)
        if (t) return t;
    return nullptr;
}

// Shared body of the two setters.  A slot that holds another term is never
// overwritten: that term would leave the table while it still sits in a
// fanout list (or still drives inputs), owned by nobody.  The request is
// reported and refused, and the table stays exactly as it was.
template <class TERM>
void CDB_ATOM_NODE::set_type_unsafe_term(CDB_TERM_TABLE<TERM>& terms, size_t fixed, int pos, TERM* term,
                                         const char* taken_text) {
    // A null term empties the position, and the atom no longer deletes the term that stood there.
    // A term that already stands elsewhere in the table is moved. The atom is stamped even when
    // the request is refused.
    note_edit();
    if (pos < 0) {
        MSG_INTERNAL_ERROR::report("pos >= 0", "CDB", __FILE__, __LINE__);
        return;
    }
    if (term && term->m_node != this) {
        MSG_INTERNAL_ERROR::report("term->get_my_node() == this", "CDB", __FILE__, __LINE__);
        return;
    }
    TERM* old = size_t(pos) < terms.size() ? terms[size_t(pos)] : nullptr;
    // This also covers emptying a slot that is empty already or lies past the end.
    if (old == term) return;
    if (old && term) {
        MSG_INTERNAL_ERROR::report(taken_text, "CDB", __FILE__, __LINE__);
        return;
    }
    if (old) {
        old->m_position = -1;
        terms[size_t(pos)] = nullptr;
        term_left_table(old);
    } else {
        // Positions between the old end and pos are created as empty slots.
        if (size_t(pos) >= terms.size()) terms.resize(size_t(pos) + 1, nullptr);
        place_in_slot(terms, term, term->m_position, pos);
        note_placed(term);
    }
    // A removed or moved term may have been the last one, which leaves empty slots at the end.
    trim_unordered_tail(terms, fixed);
}

namespace {

// Whether set_type_unsafe_term(terms, ..., pos, term) adds `term` (this
// atom's, off every table) to an empty position and changes nothing else.
template <class TERM>
bool places_fresh_term(const CDB_TERM_TABLE<TERM>& terms, const CDB_ATOM_NODE* node, int pos, const TERM* term) {
    return term && pos >= 0 && term->get_my_node() == node && term->get_position() < 0 &&
           (size_t(pos) >= terms.size() || !terms[size_t(pos)]);
}

}  // namespace

void CDB_ATOM_NODE::set_type_unsafe_input_term(int pos, CDB_ATOM_ITERM* term) {
    // Has to be asked before the call, which places the term and so changes the answer.
    const bool fresh = places_fresh_term(m_iterms, this, pos, term);
    set_type_unsafe_term(m_iterms, m_info->ports->fixed_inputs.size(), pos, term, "input position is free");
    if (!fresh) {
        refresh_input_summary();
        return;
    }
    // One term more in an empty position: the summary gains that term's bits
    // alone, which is what a recount over the whole table gives.
    const size_t at = size_t(pos);
    if (at < m_info->ports->fixed_inputs.size() && at < size_t(INPUT_SUMMARY_SLOTS) && term->m_connected)
        m_input_summary |= 1u << at;
    const TERM_NAMES names = classify_term_names(*m_info->ports, term->m_port_type, term->m_usage, at);
    if (names.stray) m_input_summary |= INPUT_SUMMARY_STRAY;
    if (names.foreign) m_input_summary |= INPUT_SUMMARY_FOREIGN;
}

void CDB_ATOM_NODE::set_type_unsafe_output_term(int pos, CDB_ATOM_OTERM* term) {
    const bool fresh = places_fresh_term(m_oterms, this, pos, term);
    set_type_unsafe_term(m_oterms, m_info->ports->fixed_outputs.size(), pos, term, "output position is free");
    if (!fresh) {
        refresh_output_stray();
        return;
    }
    const TERM_NAMES names =
        classify_term_names(*m_info->ports, term->m_port_type, term->m_usage, size_t(pos), true);
    if (names.stray) m_input_summary |= OUTPUT_SUMMARY_STRAY;
    if (names.foreign) m_input_summary |= OUTPUT_SUMMARY_FOREIGN;
}

// Appends a new slot even when an empty unordered one exists; set_input_term_by_type searches for
// such a gap before it comes here.
void CDB_ATOM_NODE::insert_type_unsafe_unordered_fanin_term(CDB_ATOM_ITERM* term) {
    note_edit();
    if (!term) return;
    if (term->m_node != this) {
        MSG_INTERNAL_ERROR::report("term->get_my_node() == this", "CDB", __FILE__, __LINE__);
        return;
    }
    // Noted now, because place_in_slot overwrites the position.
    const bool moved = term->m_position >= 0;
    place_in_slot(m_iterms, term, term->m_position, -1);
    note_placed(term);
    // A term appended after the fixed slots changes the summary only when it
    // names a fixed port or a port the class lacks (a term taken from
    // another position: recount).
    if (moved) {
        refresh_input_summary();
    } else {
        const TERM_NAMES names =
            classify_term_names(*m_info->ports, term->m_port_type, term->m_usage, size_t(term->m_position));
        if (names.stray) m_input_summary |= INPUT_SUMMARY_STRAY;
        if (names.foreign) m_input_summary |= INPUT_SUMMARY_FOREIGN;
    }
}

// Appends in the same way on the output side, but recounts the marks each time instead of telling
// new terms from moved ones.
void CDB_ATOM_NODE::insert_type_unsafe_unordered_fanout_term(CDB_ATOM_OTERM* term) {
    note_edit();
    if (!term) return;
    if (term->m_node != this) {
        MSG_INTERNAL_ERROR::report("term->get_my_node() == this", "CDB", __FILE__, __LINE__);
        return;
    }
    place_in_slot(m_oterms, term, term->m_position, -1);
    refresh_output_stray();
}

// Deletes the term. The destructor opens the inputs it drives and, when the term is placed, takes
// it off the table through detach_oterm.
void CDB_ATOM_NODE::remove_type_unsafe_unordered_fanout_term(CDB_ATOM_OTERM* term) {
    note_edit();
    if (!term) return;
    if (term->m_node != this) {
        MSG_INTERNAL_ERROR::report("term->get_my_node() == this", "CDB", __FILE__, __LINE__);
        return;
    }
    mem_delete_wrapper(term);
}

// Takes the term off the table without freeing it. The slot is cleared when it really holds this
// term, and the summary is recounted because the term's names and its connected bit no longer
// count.
void CDB_ATOM_NODE::detach_iterm(CDB_ATOM_ITERM* t) {
    note_edit();
    int pos = t->m_position;
    if (pos >= 0 && size_t(pos) < m_iterms.size() && m_iterms[size_t(pos)] == t) m_iterms[size_t(pos)] = nullptr;
    t->m_position = -1;
    trim_unordered_tail(m_iterms, m_info->ports->fixed_inputs.size());
    refresh_input_summary();
}

void CDB_ATOM_NODE::detach_oterm(CDB_ATOM_OTERM* t) {
    note_edit();
    int pos = t->m_position;
    if (pos >= 0 && size_t(pos) < m_oterms.size() && m_oterms[size_t(pos)] == t) m_oterms[size_t(pos)] = nullptr;
    t->m_position = -1;
    trim_unordered_tail(m_oterms, m_info->ports->fixed_outputs.size());
    refresh_output_stray();
    // Called last, when the table no longer holds the term but the term itself still exists.
    on_output_term_removed(t);
}

int CDB_ATOM_NODE::free_unordered_input_position() const {
    return first_free_unordered_slot(m_iterms, m_info->ports->fixed_inputs.size());
}

int CDB_ATOM_NODE::free_unordered_output_position() const {
    return first_free_unordered_slot(m_oterms, m_info->ports->fixed_outputs.size());
}

// The new term names this atom but stands in no slot, so the atom will not delete it until it is
// placed. The memory segment is not used.
CDB_ATOM_ITERM* CDB_ATOM_NODE::create_input_term(MEM_SEGMENT*, DB_INPUT_PORT_TYPE port) {
    return new CDB_ATOM_ITERM(this, port, 0);
}

CDB_ATOM_OTERM* CDB_ATOM_NODE::create_output_term(MEM_SEGMENT*, DB_OUTPUT_PORT_TYPE port, int index) {
    return new CDB_ATOM_OTERM(this, port, index);
}

// Adds an open term for a port, or returns null when the class lacks the port or the place is
// taken. A fixed port has one place and accepts index 0; an unordered port can have several terms,
// told apart by their index.
CDB_ATOM_ITERM* CDB_ATOM_NODE::add_input_term(DB_INPUT_PORT_TYPE port, unsigned short index) {
    unsigned short s = implements(port);
    if (s == CDB_NO_PORT_SLOT) return nullptr;
    size_t fixed = m_info->ports->fixed_inputs.size();
    if (s < fixed) {
        if (index != 0 || m_iterms[s]) return nullptr;
        CDB_ATOM_ITERM* t = new CDB_ATOM_ITERM(this, port, 0);
        place_in_slot(m_iterms, t, t->m_position, s);
        // An open term in its own slot leaves the input summary as it is.
        return t;
    }
    // A second term with the same port and index could not be found by a lookup, which returns the
    // first match, so it is refused.
    for (size_t i = fixed; i < m_iterms.size(); ++i) {
        const CDB_ATOM_ITERM* t = m_iterms[i];
        if (t && t->m_port_type == port && t->m_unordered_index == index) return nullptr;
    }
    CDB_ATOM_ITERM* t = new CDB_ATOM_ITERM(this, port, index);
    // Fills a gap left by a removed term before the table grows.
    place_in_slot(m_iterms, t, t->m_position, free_unordered_input_position());
    // An open term of an unordered port leaves the input summary as it is.
    return t;
}

// Follows the rules of add_input_term on the output side: null for a port the class lacks, a taken
// fixed slot or a repeated port and index. The name is stored as a pointer.
CDB_ATOM_OTERM* CDB_ATOM_NODE::add_output_term(DB_OUTPUT_PORT_TYPE port, unsigned short index,
                                               HDB_INSTANCE_NAME* name) {
    unsigned short s = implements(port);
    if (s == CDB_NO_PORT_SLOT) return nullptr;
    size_t fixed = m_info->ports->fixed_outputs.size();
    CDB_ATOM_OTERM* t = nullptr;
    if (s < fixed) {
        if (index != 0 || m_oterms[s]) return nullptr;
        t = new CDB_ATOM_OTERM(this, port, 0);
        place_in_slot(m_oterms, t, t->m_position, s);
    } else {
        for (size_t i = fixed; i < m_oterms.size(); ++i) {
            const CDB_ATOM_OTERM* o = m_oterms[i];
            if (o && o->m_port_type == port && o->m_index == index) return nullptr;
        }
        t = new CDB_ATOM_OTERM(this, port, index);
        place_in_slot(m_oterms, t, t->m_position, free_unordered_output_position());
    }
    // A new term names only its own port at its own slot: the stray mark
    // stays as it is.
    t->m_name = name;
    return t;
}

// Places an existing term of this atom where the port belongs. The term's own port type is not
// changed. If another term holds the fixed slot, set_type_unsafe_input_term refuses and the term
// stays where it was.
void CDB_ATOM_NODE::set_input_term_by_type(CDB_ATOM_ITERM* iterm, DB_INPUT_PORT_TYPE port, int index) {
    note_edit();
    if (!iterm) return;
    if (iterm->m_node != this) {
        MSG_INTERNAL_ERROR::report("term->get_my_node() == this", "CDB", __FILE__, __LINE__);
        return;
    }
    unsigned short s = implements(port);
    if (s == CDB_NO_PORT_SLOT) MSG_INTERNAL_ERROR::report("node->implements(port_type)", "CDB", __FILE__, __LINE__);
    size_t fixed = m_info->ports->fixed_inputs.size();
    if (s < fixed) {
        if (index != 0) MSG_INTERNAL_ERROR::report("unordered_index == 0", "CDB", __FILE__, __LINE__);
        set_type_unsafe_input_term(s, iterm);
        return;
    }
    // Off the table first, so that the place it leaves is free for the search below and a term
    // already among the unordered ones is not counted as an obstacle to itself.
    if (iterm->m_position >= 0) detach_iterm(iterm);
    int pos = free_unordered_input_position();
    if (pos < 0)
        insert_type_unsafe_unordered_fanin_term(iterm);
    else
        set_type_unsafe_input_term(pos, iterm);
    iterm->m_unordered_index = uint16_t(index);
}

void CDB_ATOM_NODE::set_output_term_by_type(CDB_ATOM_OTERM* oterm, DB_OUTPUT_PORT_TYPE port, int index) {
    note_edit();
    if (!oterm) return;
    if (oterm->m_node != this) {
        MSG_INTERNAL_ERROR::report("term->get_my_node() == this", "CDB", __FILE__, __LINE__);
        return;
    }
    unsigned short s = implements(port);
    if (s == CDB_NO_PORT_SLOT) MSG_INTERNAL_ERROR::report("node->implements(port_type)", "CDB", __FILE__, __LINE__);
    size_t fixed = m_info->ports->fixed_outputs.size();
    if (s < fixed) {
        if (index != 0) MSG_INTERNAL_ERROR::report("index == 0", "CDB", __FILE__, __LINE__);
        set_type_unsafe_output_term(s, oterm);
        return;
    }
    // Cleared by hand instead of through detach_oterm, which would also call
    // on_output_term_removed although the term stays with this atom.
    if (oterm->m_position >= 0) {
        int p = oterm->m_position;
        m_oterms[size_t(p)] = nullptr;
        oterm->m_position = -1;
        refresh_output_stray();
    }
    int pos = free_unordered_output_position();
    if (pos < 0)
        insert_type_unsafe_unordered_fanout_term(oterm);
    else
        set_type_unsafe_output_term(pos, oterm);
    oterm->m_index = uint16_t(index);
}

// Puts the replacement into the very position of the term found for the port and returns the old
// term, which the caller has to free. Null comes back when no term was there, when the replacement
// is the term found, or when it belongs to another atom. A null replacement just takes the old
// term off.
CDB_ATOM_ITERM* CDB_ATOM_NODE::replace_input_term_by_type(CDB_ATOM_ITERM* replacement, DB_INPUT_PORT_TYPE port) {
    note_edit();
    if (replacement && replacement->m_node != this) {
        MSG_INTERNAL_ERROR::report("replacement->get_my_node() == this", "CDB", __FILE__, __LINE__);
        return nullptr;
    }
    CDB_ATOM_ITERM* old = get_input_term_by_type(port, 0);
    if (old == replacement) return nullptr;
    if (!old) {
        if (replacement) set_input_term_by_type(replacement, port, 0);
        return nullptr;
    }
    int pos = old->m_position;
    // The old term loses its position before the replacement goes in, so its destructor will later
    // leave the table alone.
    m_iterms[size_t(pos)] = nullptr;
    old->m_position = -1;
    if (replacement) {
        place_in_slot(m_iterms, replacement, replacement->m_position, pos);
        note_placed(replacement);
    }
    trim_unordered_tail(m_iterms, m_info->ports->fixed_inputs.size());
    refresh_input_summary();
    return old;
}

CDB_ATOM_OTERM* CDB_ATOM_NODE::replace_output_term_by_type(CDB_ATOM_OTERM* replacement, DB_OUTPUT_PORT_TYPE port) {
    note_edit();
    if (replacement && replacement->m_node != this) {
        MSG_INTERNAL_ERROR::report("replacement->get_my_node() == this", "CDB", __FILE__, __LINE__);
        return nullptr;
    }
    CDB_ATOM_OTERM* old = get_output_term_by_type(port, 0);
    if (old == replacement) return nullptr;
    if (!old) {
        if (replacement) set_output_term_by_type(replacement, port, 0);
        return nullptr;
    }
    int pos = old->m_position;
    m_oterms[size_t(pos)] = nullptr;
    old->m_position = -1;
    if (replacement) place_in_slot(m_oterms, replacement, replacement->m_position, pos);
    trim_unordered_tail(m_oterms, m_info->ports->fixed_outputs.size());
    refresh_output_stray();
    // The old output really leaves the atom here, so the hook runs, after the replacement has
    // taken its place.
    on_output_term_removed(old);
    return old;
}

namespace {

// The input sits in its source's fanout list.
bool in_fanout_list(const CDB_ATOM_OTERM* output, const CDB_ATOM_ITERM* fanout) {
    // Checks the term's neighbours instead of walking the list. The term before must point forward
    // to this one, or the driver's first link must, and the same holds behind it.
    if (fanout->get_prev_fanout()) {
        if (fanout->get_prev_fanout()->get_next_fanout() != fanout) return false;
    } else if (output->get_first_fanout() != fanout) {
        return false;
    }
    if (fanout->get_next_fanout()) return fanout->get_next_fanout()->get_prev_fanout() == fanout;
    return output->get_last_fanout() == fanout;
}

}  // namespace

// True when the input stands on this atom's table, is connected, names output as its source and is
// properly linked into that output's list. The position is checked against the table size before
// it is used as an index.
bool CDB_ATOM_NODE::verify_fanin(const CDB_ATOM_NODE* node, const CDB_ATOM_OTERM* output,
                                 const CDB_ATOM_ITERM* fanout) const {
    if (node != this || !output || !fanout) return false;
    if (fanout->m_node != this || fanout->m_source != output || !fanout->m_connected) return false;
    if (fanout->m_position < 0 || size_t(fanout->m_position) >= m_iterms.size() ||
        m_iterms[size_t(fanout->m_position)] != fanout)
        return false;
    return in_fanout_list(output, fanout);
}

// The same check from the driver's side: here the output has to stand on this atom's table, and
// the input has to belong to the given node.
bool CDB_ATOM_NODE::verify_fanout(const CDB_ATOM_OTERM* output, const CDB_ATOM_ITERM* input,
                                  const CDB_ATOM_NODE* node) const {
    if (!output || !input || output->m_node != this) return false;
    if (output->m_position < 0 || size_t(output->m_position) >= m_oterms.size() ||
        m_oterms[size_t(output->m_position)] != output)
        return false;
    if (input->m_source != output || input->m_node != node) return false;
    return in_fanout_list(output, input);
}

// A coarse answer by kind of atom. In a ksm cell the register output goes with all inputs, and
// other outputs go with the LUT inputs, or with all inputs when CDB_ATOM_BIT_QFBK is set.
// does_oterm_depend_on_iterm decides port by port.
bool CDB_ATOM_NODE::is_iterm_in_logic_of(const CDB_ATOM_ITERM* t, const CDB_ATOM_OTERM* o) const {
    if (!t || !o || t->m_node != this || o->m_node != this) return false;
    bool lut_input = is_lut_input_port(t->m_port_type);
    bool reg_output = o->m_port_type == DB_REG_OUT;
    if (is_ksm_lcell()) {
        if (reg_output) return true;
        return lut_input || test_bit(CDB_ATOM_BIT_QFBK);
    }
    if (is_lcell_comb() || is_lcell_hsadder()) return lut_input && !reg_output;
    if (is_ff()) return reg_output;
    // Other kinds are taken as one block in which each input belongs to each output.
    return true;
}

namespace {

bool is_lut_data_port(int p) { return (p >= DB_DATA_A && p <= DB_DATA_G) || p == DB_INVERTA; }
bool is_carry_input_port(int p) { return p == DB_CARRY_IN || p == DB_CIN0 || p == DB_CIN1; }
bool is_sum_or_carry_output_port(int p) { return p == DB_SUM_OUT || is_carry_output_port(p); }

}  // namespace

bool CDB_ATOM_NODE::does_oterm_depend_on_iterm(const CDB_ATOM_OTERM* o, const CDB_ATOM_ITERM* t) const {
    if (!t || !o || t->m_node != this || o->m_node != this) return false;
    const int in = t->m_port_type;
    const int out = o->m_port_type;
    const bool ksm = is_ksm_lcell();
    if (!ksm && !is_lcell_comb()) return true;

    // The LUT part: which inputs reach the comb output, which the adder.
    const bool carry_in_for_c =
        ksm ? test_bit(CDB_ATOM_BIT_DATAC_IS_CIN) : m_info->lut_inputs == 4 && !test_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
    bool feeds_lut = false;
    if (is_lut_data_port(in)) {
        feeds_lut = out != DB_REG_OUT;
    } else if (is_carry_input_port(in)) {
        // The carry-in reaches the comb output when the LUT reads it in place of data C. A ksm
        // cell needs CDB_ATOM_BIT_DATAC_IS_CIN for that. A 4-input comb cell does it by default,
        // until CDB_ATOM_BIT_DATAC_IS_DATA is set. In a 6-input comb cell the carry-in reaches sum
        // and carry outputs but not the comb output.
        feeds_lut = is_sum_or_carry_output_port(out) || (out == DB_COMB_OUT && carry_in_for_c);
    } else if (in == DB_SHARE_IN) {
        feeds_lut = is_sum_or_carry_output_port(out);
    }
    // For a comb cell the LUT part settles the answer. A ksm cell goes on to the paths through its
    // register.
    if (feeds_lut || !ksm) return feeds_lut;

    // The kesmin register.
    const bool register_input = !is_lut_input_port(in);
    if (out == DB_REG_OUT) {
        if (register_input) return true;
        const CDB_ATOM_ITERM* cascade = get_input_term_by_type(DB_REG_CASCADE_IN, 0);
        // A connected cascade input takes the LUT's place in front of the register, so LUT inputs
        // then have no path to the register output.
        const bool lut_feeds_register = !(cascade && cascade->is_connected());
        const bool reaches_comb = is_lut_data_port(in) || (is_carry_input_port(in) && carry_in_for_c);
        return lut_feeds_register && reaches_comb;
    }
    // Register inputs come through to the comb output by way of the feedback that
    // CDB_ATOM_BIT_QFBK marks.
    return out == DB_COMB_OUT && register_input && test_bit(CDB_ATOM_BIT_QFBK);
}

namespace {

// The LUT inputs a cell can read: a 6-input cell's G (extended mode) too.
int lut_input_positions(const CDB_ATOM_NODE* n) {
    // A 6-input cell has 7 positions, A to G, and a 4-input cell has 4.
    const int inputs = n->get_lut_input_count();
    return inputs > 4 ? inputs + 1 : inputs;
}

}  // namespace

// Tells which port LUT position k reads, with DB_MAX_INPUT_PORT_TYPE standing for none. In cells
// with more than 4 inputs position and port agree, and G counts while it is connected. In 4-input
// cells position 2 may read data C, the carry-in or no port at all.
DB_INPUT_PORT_TYPE CDB_ATOM_NODE::get_lut_input_port(int k) const {
    const int inputs = m_info->lut_inputs;
    const bool ksm = is_ksm_lcell();
    if (k < 0 || k >= lut_input_positions(this) || (!ksm && !is_lcell_comb())) return DB_MAX_INPUT_PORT_TYPE;
    const DB_INPUT_PORT_TYPE data = DB_INPUT_PORT_TYPE(DB_DATA_A + k);
    if (inputs > 4) {
        if (data != DB_DATA_G) return data;
        const CDB_ATOM_ITERM* g = get_input_term_by_type(DB_DATA_G, 0);
        return g && g->is_connected() ? data : DB_MAX_INPUT_PORT_TYPE;
    }
    if (data != DB_DATA_C) return data;
    if (ksm) {
        // Tested before the feedback bit, so the carry-in wins when both bits are set.
        if (test_bit(CDB_ATOM_BIT_DATAC_IS_CIN)) return DB_CARRY_IN;
        return test_bit(CDB_ATOM_BIT_QFBK) ? DB_MAX_INPUT_PORT_TYPE : DB_DATA_C;
    }
    return test_bit(CDB_ATOM_BIT_DATAC_IS_DATA) ? DB_DATA_C : DB_CARRY_IN;
}

// Fills ports with the inputs that reach the output combinationally and returns how many there
// are. 0 means none, while -1 means that this kind of atom is not described here. The array must
// have room for CDB_MAX_COMB_READS entries.
int CDB_ATOM_NODE::get_combinational_reads(DB_OUTPUT_PORT_TYPE out, DB_INPUT_PORT_TYPE* ports) const {
    int n = 0;
    auto add = [&n, ports](DB_INPUT_PORT_TYPE p) {
        // Drops the marker for no port that get_lut_input_port can return, and stops at the end of
        // the array.
        if (p != DB_MAX_INPUT_PORT_TYPE && n < CDB_MAX_COMB_READS) ports[n++] = p;
    };
    auto add_asynch_register_inputs = [&add]() {
        add(DB_CLEAR);
        add(DB_ASYNCH_LOAD);
        add(DB_ASYNCH_DATA);
    };
    const bool ksm = is_ksm_lcell();
    if (ksm || is_lcell_comb()) {
        if (out == DB_COMB_OUT) {
            for (int k = 0; k < lut_input_positions(this); ++k) add(get_lut_input_port(k));
            // When the register feeds position 2 of the LUT, its asynchronous inputs reach the
            // comb output as well. If the carry-in holds that position, get_lut_input_port(2)
            // returns a real port and nothing is added.
            if (ksm && test_bit(CDB_ATOM_BIT_QFBK) && get_lut_input_port(2) == DB_MAX_INPUT_PORT_TYPE)
                add_asynch_register_inputs();
        } else if (m_info->lut_inputs == 6 && !ksm) {
            if (out == DB_SUM_OUT || out == DB_CARRY_OUT) {
                // Data E is left out for the sum and carry of a 6-input cell. The share input is
                // added below when it is connected.
                for (DB_INPUT_PORT_TYPE p : {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D, DB_DATA_F, DB_CARRY_IN})
                    add(p);
                const CDB_ATOM_ITERM* share = get_input_term_by_type(DB_SHARE_IN, 0);
                if (share && share->is_connected()) add(DB_SHARE_IN);
            } else if (out == DB_SHARE_OUT) {
                for (DB_INPUT_PORT_TYPE p : {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D}) add(p);
            }
        } else if (is_carry_output_port(out)) {
            for (DB_INPUT_PORT_TYPE p : {DB_DATA_A, DB_DATA_B, DB_CARRY_IN}) add(p);
        } else if (ksm && out == DB_REG_OUT) {
            add_asynch_register_inputs();
        }
        return n;
    }
    if (is_lcell_hsadder()) {
        // A, B and CIN0 are read for any output, while C and D count for SUM_OUT1 and COUT0 alone.
        for (DB_INPUT_PORT_TYPE p : {DB_DATA_A, DB_DATA_B, DB_CIN0}) add(p);
        if (out == DB_SUM_OUT1 || out == DB_COUT0) {
            add(DB_DATA_C);
            add(DB_DATA_D);
        }
        return n;
    }
    if (is_ff()) {
        if (out == DB_REG_OUT) add_asynch_register_inputs();
        return n;
    }
    return -1;
}

// Looks up each listed port and compares terms, so an input found under a usage counts as well. A
// kind of atom that get_combinational_reads does not describe answers true, the cautious choice
// for a dependency test.
bool CDB_ATOM_NODE::does_iterm_feed_oterm_combinationally(const CDB_ATOM_ITERM* t, DB_OUTPUT_PORT_TYPE out) const {
    if (!t || t->m_node != this) return false;
    DB_INPUT_PORT_TYPE ports[CDB_MAX_COMB_READS];
    const int n = get_combinational_reads(out, ports);
    if (n < 0) return true;
    for (int i = 0; i < n; ++i)
        if (get_input_term_by_type(ports[i], 0) == t) return true;
    return false;
}

bool CDB_ATOM_NODE::does_iterm_feed_logic_output(const CDB_ATOM_ITERM* t) const {
    if (!t || t->m_node != this) return false;
    static const DB_OUTPUT_PORT_TYPE logic_outputs[] = {DB_COMB_OUT, DB_SUM_OUT,  DB_CARRY_OUT, DB_SHARE_OUT,
                                                        DB_COUT0,    DB_COUT1,    DB_SUM_OUT0,  DB_SUM_OUT1};
    DB_INPUT_PORT_TYPE ports[CDB_MAX_COMB_READS];
    // Whether a kind is described does not depend on the output, so one call settles it before the
    // loop. The register output is not among the outputs tried.
    if (get_combinational_reads(DB_COMB_OUT, ports) < 0) return true;
    for (DB_OUTPUT_PORT_TYPE out : logic_outputs)
        if (does_iterm_feed_oterm_combinationally(t, out)) return true;
    return false;
}

int CDB_ATOM_NODE::get_lut_input_count() const { return m_info->lut_inputs; }

// Polarity concerns data inputs A to G of atoms with a LUT; for other ports and atoms the answer
// is true.
bool CDB_ATOM_NODE::get_lut_input_polarity(DB_INPUT_PORT_TYPE port) const {
    if (m_info->lut_inputs == 0 || port < DB_DATA_A || port > DB_DATA_G) return true;
    return cdb_family_lut_polarity(m_info->family);
}

bool CDB_ATOM_NODE::is_lutmask_mirrored() const {
    return m_info->lut_inputs > 0 && cdb_family_lutmask_mirrored(m_info->family);
}

void CDB_ATOM_NODE::set_lutmask(const CDB_LUTMASK& mask, bool flag) {
    m_lut_mask = mask.get_value();
    m_lut_inputs = uint8_t(mask.get_num_inputs());
    m_lut_flag = flag;
    // A 6-input mask that really uses input 5 needs a data F term, so a missing one is added,
    // still open. Mask 0xFFFFFFFF00000000 depends on input 5 and leads to that; a mask whose two
    // 32-bit halves are equal does not.
    if (m_info->lut_inputs == 6 && mask.get_num_inputs() == 6 && !mask.is_independent_of(5) &&
        has_input_port(DB_DATA_F) && !get_input_term_by_type(DB_DATA_F, 0))
        add_input_term(DB_DATA_F, 0);
}

// Selector 1 asks for the carry mask, any other value for the main one.
CDB_LUTMASK CDB_ATOM_NODE::get_lutmask(int selector) const {
    if (selector == 1) return get_carry_lutmask();
    return CDB_LUTMASK(m_lut_inputs, m_lut_mask);
}

void CDB_ATOM_NODE::set_carry_lutmask(const CDB_LUTMASK& mask, bool flag) {
    m_carry_mask = mask.get_value();
    m_carry_inputs = uint8_t(mask.get_num_inputs());
    m_carry_flag = flag;
}

// A missing term, an open one and a tie to logical 0 all count as inactive. A load driven by
// another atom is neither inactive here nor always active below.
bool CDB_ATOM_NODE::is_synch_load_inactive() const {
    const CDB_ATOM_ITERM* t = get_input_term_by_type(DB_SYNCH_LOAD, 0);
    return !t || !t->is_connected() || t->is_logical_gnd();
}

bool CDB_ATOM_NODE::is_synch_load_always_active() const {
    const CDB_ATOM_ITERM* t = get_input_term_by_type(DB_SYNCH_LOAD, 0);
    return t && t->is_logical_vcc();
}

// A term that serves DB_REG_OUT as a usage counts as registered even when its port type is another
// one.
bool CDB_ATOM_NODE::is_output_registered(const CDB_ATOM_OTERM* o) const {
    return o && o->m_node == this && (o->m_port_type == DB_REG_OUT || o->is_used_as(DB_REG_OUT));
}

// Stores a copy of the information and frees the former one.
void CDB_ATOM_NODE::set_latch_info(const CDB_ATOM_LATCH_INFO& info) {
    note_edit();
    m_latch = std::make_unique<CDB_ATOM_LATCH_INFO>(info);
}

CDB_TIMING_MANAGER* CDB_ATOM_NODE::get_timing_manager() const { return cdb_get_timing_manager(); }

void CDB_ATOM_NODE::verify_terms(std::vector<std::string>* problems) const { verify_terms(problems, true); }

namespace {

// One problem line of a term (texts are made only for problems found).
void term_problem(std::vector<std::string>* problems, const CDB_ATOM_NODE* n, const char* kind, size_t pos,
                  const std::string& s) {
    problems->push_back(atom_text(n) + ": " + kind + " term at position " + std::to_string(pos) + " " + s);
}

}  // namespace

// Checks a connection from the input's side: the source has to stand on its own atom's table and
// to list this input. An input without a source must not have fanout links left over.
void CDB_ATOM_NODE::verify_input_source(const CDB_ATOM_ITERM* t, size_t pos, std::vector<std::string>* problems) const {
    if (t->m_source) {
        const CDB_ATOM_OTERM* s = t->m_source;
        if (!s->m_node || s->m_position < 0 || size_t(s->m_position) >= s->m_node->m_oterms.size() ||
            s->m_node->m_oterms[size_t(s->m_position)] != s)
            term_problem(problems, this, "input", pos, "has a source that is not on its atom");
        if (!in_fanout_list(s, t)) term_problem(problems, this, "input", pos, "is not in its source's fanout list");
    } else if (t->m_prev_fanout || t->m_next_fanout) {
        term_problem(problems, this, "input", pos, "has fanout links but no source");
    }
}

// Adds a line of text for each problem and carries on, so one run shows them all. With
// check_sources false the inputs' links to their drivers are skipped, as CDB_ATOM_NETLIST::verify
// covers them by a count.
void CDB_ATOM_NODE::verify_terms(std::vector<std::string>* problems, bool check_sources) const {
    auto problem = [&](const char* kind, size_t pos, const std::string& s) { term_problem(problems, this, kind, pos, s); };
    size_t fixed_in = m_info->ports->fixed_inputs.size();
    size_t fixed_out = m_info->ports->fixed_outputs.size();
    if (m_iterms.size() < fixed_in) problems->push_back(atom_text(this) + ": input table shorter than its fixed slots");
    // Recounted from the terms, so an edit that failed to update the stored summary shows up here.
    const uint32_t summary = compute_input_summary();
    if (summary != m_input_summary)
        problems->push_back(atom_text(this) + ": input summary " + std::to_string(m_input_summary) +
                            " differs from its terms' " + std::to_string(summary));
    if (m_oterms.size() < fixed_out)
        problems->push_back(atom_text(this) + ": output table shorter than its fixed slots");
    for (size_t pos = 0; pos < m_iterms.size(); ++pos) {
        const CDB_ATOM_ITERM* t = m_iterms[pos];
        if (!t) continue;
        if (t->m_node != this) problem("input", pos, "belongs to another atom");
        if (t->m_position != int(pos)) problem("input", pos, "records position " + std::to_string(t->m_position));
        if (t->m_node_id != m_id) problem("input", pos, "records atom id " + std::to_string(t->m_node_id));
        if (pos < fixed_in && implements(t->get_port_type()) != pos) {
            // A term may hold a fixed slot through one of its usages instead of its port type, for
            // instance after set_port_type renamed it in place.
            bool fits = false;
            for (uint16_t u : t->m_usage) fits = fits || implements(DB_INPUT_PORT_TYPE(u)) == pos;
            if (!fits) problem("input", pos, "has port type " + std::to_string(t->m_port_type) + " not of its slot");
        }
        if (t->m_source && !t->m_connected) problem("input", pos, "has a source but is not connected");
        if (check_sources) verify_input_source(t, pos, problems);
    }
    for (size_t pos = 0; pos < m_oterms.size(); ++pos) {
        const CDB_ATOM_OTERM* o = m_oterms[pos];
        if (!o) continue;
        if (o->m_node != this) problem("output", pos, "belongs to another atom");
        if (o->m_position != int(pos)) problem("output", pos, "records position " + std::to_string(o->m_position));
        if (pos < fixed_out && implements(o->get_port_type()) != pos) {
            bool fits = false;
            for (uint16_t u : o->m_usage) fits = fits || implements(DB_OUTPUT_PORT_TYPE(u)) == pos;
            if (!fits) problem("output", pos, "has port type " + std::to_string(o->m_port_type) + " not of its slot");
        }
        int count = 0;
        const CDB_ATOM_ITERM* prev = nullptr;
        const CDB_ATOM_ITERM* t = o->m_first_fanout;
        // The bound ends the walk on a circular list. With a stored count of 3 it stops after four
        // terms with t still set, which the test behind the loop reports.
        for (; t && count <= o->m_num_fanout; t = t->m_next_fanout, ++count) {
            if (t->m_source != o) problem("output", pos, "has fanout " + std::to_string(count) + " with another source");
            if (t->m_prev_fanout != prev)
                problem("output", pos, "has fanout " + std::to_string(count) + " with a wrong back link");
            if (!t->m_connected) problem("output", pos, "has fanout " + std::to_string(count) + " not connected");
            const CDB_ATOM_NODE* n = t->m_node;
            if (!n || t->m_position < 0 || size_t(t->m_position) >= n->m_iterms.size() ||
                n->m_iterms[size_t(t->m_position)] != t)
                problem("output", pos, "has fanout " + std::to_string(count) + " that is not on its atom");
            prev = t;
        }
        if (t) problem("output", pos, "has a fanout list longer than its count (or circular)");
        if (count != o->m_num_fanout)
            problem("output", pos,
                    "has fanout count " + std::to_string(o->m_num_fanout) + " but " + std::to_string(count) + " fanouts");
        // prev is the last term the walk reached, or null for an empty list, and the driver's tail
        // link has to agree.
        if (o->m_last_fanout != prev) problem("output", pos, "has a wrong last-fanout link");
    }
}

// ---------------------------------------------------------------------------
// Netlist
// ---------------------------------------------------------------------------

namespace {
// Never destroyed: netlists may be destroyed during static destruction.
std::vector<CDB_NETLIST_RELEASE_HOOK>& netlist_release_hooks() {
    static std::vector<CDB_NETLIST_RELEASE_HOOK>* hooks = new std::vector<CDB_NETLIST_RELEASE_HOOK>();
    return *hooks;
}
}  // namespace

// Adds a hook that runs when a netlist is destroyed. Null is ignored and so is a hook that is
// already in the list, so registering twice does not make it run twice.
void cdb_add_netlist_release_hook(CDB_NETLIST_RELEASE_HOOK hook) {
    std::vector<CDB_NETLIST_RELEASE_HOOK>& hooks = netlist_release_hooks();
    if (hook && std::find(hooks.begin(), hooks.end(), hook) == hooks.end()) hooks.push_back(hook);
}

CDB_ATOM_NETLIST::~CDB_ATOM_NETLIST() {
    // The hooks run before clear, while the netlist still holds its atoms.
    for (CDB_NETLIST_RELEASE_HOOK hook : netlist_release_hooks()) hook(this);
    cdb_note_netlist_edit();
    clear();
    // The next netlist built takes the freed blocks in address order.
    MEM_POOL::order_free_lists();
}

// Appends the atom to the list and makes this its netlist. Null, an atom that is already in a
// netlist and an id that is already taken are refused.
bool CDB_ATOM_NETLIST::add_atom(CDB_ATOM_NODE* node) {
    if (node) node->note_edit(); else cdb_note_netlist_edit();
    if (!node || node->m_netlist) return false;
    // The index comes first because it can refuse; at that point neither the list nor the counts
    // have changed.
    if (!m_by_id.insert(node->m_id, node)) return false;
    node->m_netlist = this;
    node->m_prev = m_last;
    node->m_next = nullptr;
    if (m_last)
        m_last->m_next = node;
    else
        m_first = node;
    m_last = node;
    ++m_size;
    // The range only grows here, and remove_atom does not shrink it, so it bounds the ids without
    // being tight.
    if (node->m_id < m_min_id) m_min_id = node->m_id;
    if (node->m_id > m_max_id) m_max_id = node->m_id;
    count_kinds(node, true);
    return true;
}

void CDB_ATOM_NETLIST::count_kinds(const CDB_ATOM_NODE* node, bool added) {
    // Adding size_t(-1) wraps around to a subtraction of 1, so one loop serves both directions.
    const size_t step = added ? 1 : size_t(-1);
    // Only the set bits are visited (an atom has a few kinds of 32).
    for (uint32_t kinds = node->m_info ? node->m_info->kinds : 0; kinds != 0; kinds &= kinds - 1)
        m_kind_counts[__builtin_ctz(kinds)] += step;
}

size_t CDB_ATOM_NETLIST::count_atoms_of_kind(uint32_t kind_bit) const {
    // Finds the number of the single bit. A mask with no bit or several bits is reported, and the
    // total number of atoms is returned in its place.
    for (int bit = 0; bit < 32; ++bit)
        if (kind_bit == (1u << bit)) return m_kind_counts[bit];
    MSG_INTERNAL_ERROR::report("kind_bit is a single kind", "CDB", __FILE__, __LINE__);
    return m_size;
}

// Unlinks the atom without freeing it. Its terms and their connections stay, and from here on the
// caller has to look after it. An atom of another netlist, or of none, is refused.
bool CDB_ATOM_NETLIST::remove_atom(CDB_ATOM_NODE* node) {
    if (node) node->note_edit(); else cdb_note_netlist_edit();
    if (!node || node->m_netlist != this) return false;
    if (node->m_prev)
        node->m_prev->m_next = node->m_next;
    else
        m_first = node->m_next;
    if (node->m_next)
        node->m_next->m_prev = node->m_prev;
    else
        m_last = node->m_prev;
    node->m_prev = node->m_next = nullptr;
    node->m_netlist = nullptr;
    ++m_removals;
    m_by_id.erase(node->m_id);
    --m_size;
    count_kinds(node, false);
    return true;
}

void CDB_ATOM_NETLIST::delete_atom(CDB_ATOM_NODE* node) {
    if (!node) {
        cdb_note_netlist_edit();
        return;
    }
    // remove_atom stamps the atom first thing, also when it refuses.
    if (!remove_atom(node)) {
        MSG_INTERNAL_ERROR::report("node->get_netlist() == this", "CDB", __FILE__, __LINE__);
        return;
    }
    // The atom has left the netlist by now, so its destructor finds none to leave.
    mem_delete_wrapper(node);
}

CDB_ATOM_NODE* CDB_ATOM_NETLIST::get_atom(int id) const {
    return m_by_id.find(id);
}

// Keeps ids in two places: a vector indexed by id - m_base for the bulk, and a hash table for ids
// so far off that the vector would be mostly empty. Returns false when the id is already present.
bool CDB_ATOM_NETLIST::ID_INDEX::insert(int id, CDB_ATOM_NODE* node) {
    if (find(id)) return false;
    ++m_count;
    if (m_dense.empty() && m_sparse.empty()) {
        // The first id sets the base, so a netlist whose ids start high wastes no slots below
        // them.
        m_base = id;
        m_dense.assign(1, node);
        return true;
    }
    // Computed in 64 bits, since two ints can lie further apart than an int can hold.
    const long long slot = static_cast<long long>(id) - m_base;
    if (slot >= 0 && slot < static_cast<long long>(m_dense.size())) {
        m_dense[size_t(slot)] = node;
        return true;
    }
    // Grow the table (upwards, or downwards by moving its base) while it
    // stays at least a quarter full; anything else is kept in the hash table.
    const long long limit = 4 * static_cast<long long>(m_count) + 1024;
    // For the second atom the limit is 4 * 2 + 1024 = 1032. An id 1000 above the base grows a
    // one-slot table to 1001 slots, while one 5000 above goes into the hash table.
    const long long dense = static_cast<long long>(m_dense.size());
    if (slot > 0 && slot + 1 <= limit) {
        // Growing by half spreads the cost of copying over many inserts. When that would pass the
        // limit, the table grows just as far as the new id needs.
        long long size = std::max(slot + 1, dense + dense / 2);
        if (size > limit) size = slot + 1;
        m_dense.resize(size_t(size), nullptr);
        m_dense[size_t(slot)] = node;
    } else if (slot < 0 && dense - slot <= limit) {
        // Base 100 with 40 slots and id 90 gives slot -10. Half the size is 20, so the base moves
        // to 80 and the id lands in slot 10. The spare room is given up when it would pass the
        // limit or push the base below INT_MIN.
        long long extra = std::max(-slot, dense / 2);
        if (dense + extra > limit || static_cast<long long>(m_base) - extra < INT_MIN) extra = -slot;
        m_dense.insert(m_dense.begin(), size_t(extra), nullptr);
        m_base = static_cast<int>(m_base - extra);
        m_dense[size_t(static_cast<long long>(id) - m_base)] = node;
    } else {
        m_sparse.emplace(id, node);
        return true;
    }
    // An id must not stay in the hash table once the vector covers its slot, because erase then
    // looks in the vector alone.
    if (!m_sparse.empty()) {
        // Ids of the hash table that the table now covers move into it.
        for (auto it = m_sparse.begin(); it != m_sparse.end();) {
            const long long s = static_cast<long long>(it->first) - m_base;
            if (s >= 0 && s < static_cast<long long>(m_dense.size())) {
                m_dense[size_t(s)] = it->second;
                it = m_sparse.erase(it);
            } else {
                ++it;
            }
        }
    }
    return true;
}

void CDB_ATOM_NETLIST::ID_INDEX::erase(int id) {
    const long long slot = static_cast<long long>(id) - m_base;
    if (slot >= 0 && slot < static_cast<long long>(m_dense.size())) {
        // An empty slot means that the id was not present, and the count stays.
        if (m_dense[size_t(slot)]) --m_count;
        m_dense[size_t(slot)] = nullptr;
    } else if (m_sparse.erase(id)) {
        --m_count;
    }
    // Starting over lets the next id choose a new base, so an emptied index does not hold on to
    // its old range.
    if (m_count == 0) clear();
}

void CDB_ATOM_NETLIST::ID_INDEX::clear() {
    m_dense.clear();
    m_sparse.clear();
    m_count = 0;
    m_base = 0;
}

unsigned long CDB_ATOM_NETLIST::next_generation() {
    // Netlists may be made on several threads (one per test or job).
    static std::atomic<unsigned long> last{0};
    // Each call returns a new number, the first one being 1, and the atomic step keeps two threads
    // from getting the same one.
    return ++last;
}

// Moves the atoms of other to the end of this netlist in their order, without copying them. An
// atom whose id is taken here is reported and stays in other.
void CDB_ATOM_NETLIST::assimilate(CDB_ATOM_NETLIST* other) {
    cdb_note_netlist_edit();
    if (!other || other == this) return;
    // Both netlists change as a whole, so both get a new generation, even if no atom moves in the
    // end.
    m_generation = next_generation();
    other->m_generation = next_generation();
    CDB_ATOM_NODE* n = other->m_first;
    while (n) {
        // Read ahead, because remove_atom and add_atom rewrite the atom's links.
        CDB_ATOM_NODE* next = n->m_next;
        if (m_by_id.find(n->m_id)) {
            MSG_INTERNAL_ERROR::report("atom id of the assimilated netlist is free", "CDB", __FILE__, __LINE__);
        } else {
            other->remove_atom(n);
            add_atom(n);
        }
        n = next;
    }
}

// Empties the netlist. Atoms are deleted when the netlist owns them; otherwise they live on
// outside any netlist, with their terms and connections.
void CDB_ATOM_NETLIST::clear() {
    cdb_note_netlist_edit();
    m_generation = next_generation();
    // The list is taken off and the counts are reset before the first atom goes. Each atom then
    // has no netlist when it is deleted, so its destructor does not call remove_atom against the
    // counts that are already 0.
    CDB_ATOM_NODE* n = m_first;
    m_first = m_last = nullptr;
    m_size = 0;
    for (size_t& count : m_kind_counts) count = 0;
    m_by_id.clear();
    while (n) {
        CDB_ATOM_NODE* next = n->m_next;
        n->m_netlist = nullptr;
        n->m_prev = n->m_next = nullptr;
        if (m_own) mem_delete_wrapper(n);
        n = next;
    }
}

void CDB_ATOM_NETLIST::add_new_atom_to_created_from_map(HDB_INSTANCE_NAME* to, HDB_INSTANCE_NAME* from) {
    m_created_from.emplace_back(to, from);
}

HDB_INSTANCE_NAME* CDB_ATOM_NETLIST::get_created_from(const HDB_INSTANCE_NAME* to) const {
    // Searched from the newest entry back, so when one name was recorded twice the later origin
    // counts.
    for (auto it = m_created_from.rbegin(); it != m_created_from.rend(); ++it)
        if (it->first == to) return it->second;
    return nullptr;
}

namespace {

// A set of ids for the checker's "used twice" tests: a flag per id over the
// range [lo, lo + span) given up front (a netlist's ids lie close together),
// a hash set for any id outside it.  Answers as a hash set of all ids would.
class ID_SEEN {
public:
    // A span of 0 leaves no flags, and all ids then go into the hash set.
    ID_SEEN(long long lo, size_t span) : m_lo(lo), m_flags(span, 0) {}
    // False when the id was inserted before.
    bool insert(int id) {
        const long long k = static_cast<long long>(id) - m_lo;
        if (k >= 0 && static_cast<unsigned long long>(k) < m_flags.size()) {
            if (m_flags[size_t(k)]) return false;
            m_flags[size_t(k)] = 1;
            return true;
        }
        return m_others.insert(id).second;
    }

private:
    long long m_lo;
    std::vector<unsigned char> m_flags;
    std::unordered_set<int> m_others;
};

// The range of ids [lo, hi] that the flags of an ID_SEEN cover: the ids'
// own when it is at most a few times their count, else none.
size_t dense_span(long long lo, long long hi, size_t count) {
    // An upper end below the lower one means that no id was seen, as the caller starts from the
    // two extremes. For 1000 ids the widest span is 4 * 1000 + 4096 = 8096: ids from 0 to 8000 get
    // flags, ids from 0 to 9000 go into the hash set.
    if (count == 0 || hi < lo) return 0;
    const unsigned long long span = static_cast<unsigned long long>(hi - lo) + 1;
    return span <= 4ull * count + 4096 ? static_cast<size_t>(span) : 0;
}

}  // namespace

// Checks list, index, counts and links without changing them and returns the problems as text; an
// empty result means that none was found. A first pass walks the fanout lists and counts the
// driven inputs. A second pass looks at each input's own links when the first found something.
std::vector<std::string> CDB_ATOM_NETLIST::verify() const {
    std::vector<std::string> problems;
    // The id ranges, from a walk as bounded as the checking one below.
    long long id_lo = LLONG_MAX, id_hi = LLONG_MIN, oterm_lo = LLONG_MAX, oterm_hi = LLONG_MIN;
    size_t oterm_count = 0;
    {
        size_t k = 0;
        for (const CDB_ATOM_NODE* a = m_first; a && k <= m_size; a = a->m_next, ++k) {
            id_lo = std::min<long long>(id_lo, a->m_id);
            id_hi = std::max<long long>(id_hi, a->m_id);
            for (const CDB_ATOM_OTERM* o : a->m_oterms) {
                if (!o) continue;
                ++oterm_count;
                oterm_lo = std::min<long long>(oterm_lo, o->m_id);
                oterm_hi = std::max<long long>(oterm_hi, o->m_id);
            }
        }
    }
    ID_SEEN ids(id_lo, dense_span(id_lo, id_hi, m_size));
    ID_SEEN oterm_ids(oterm_lo, dense_span(oterm_lo, oterm_hi, oterm_count));
    size_t count = 0;
    // Each listed fanout is checked to name its driver as source, so when the two totals agree, no
    // input claims a driver that does not list it.
    long driven_inputs = 0, listed_fanouts = 0;
    const CDB_ATOM_NODE* prev = nullptr;
    const CDB_ATOM_NODE* n = m_first;
    // Allowing one atom more than the recorded size makes a list that is too long or circular end
    // with n still set.
    for (; n && count <= m_size; n = n->m_next, ++count) {
        if (n->m_netlist != this) problems.push_back(atom_text(n) + ": belongs to another netlist");
        if (n->m_prev != prev) problems.push_back(atom_text(n) + ": wrong back link in the node list");
        if (!ids.insert(n->m_id)) problems.push_back(atom_text(n) + ": id used twice");
        if (m_by_id.find(n->m_id) != n) problems.push_back(atom_text(n) + ": not found by its id");
        if (n->m_id > m_max_id) problems.push_back(atom_text(n) + ": id above the recorded largest id");
        if (n->m_id < m_min_id) problems.push_back(atom_text(n) + ": id below the recorded smallest id");
        // Stamps are copies of the edit count, so none can be ahead of it.
        if (n->m_edit_stamp > cdb_netlist_edits) problems.push_back(atom_text(n) + ": edit stamp above the edit count");
        // Output side: every fanout list is walked and checked; the input side
        // is checked by count below (and in detail only when the counts differ).
        n->verify_terms(&problems, false);
        for (const CDB_ATOM_ITERM* t : n->m_iterms)
            if (t && t->m_source) ++driven_inputs;
        for (const CDB_ATOM_OTERM* o : n->m_oterms) {
            if (!o) continue;
            if (!oterm_ids.insert(o->m_id))
                problems.push_back(atom_text(n) + ": output terminal id " + std::to_string(o->m_id) + " used twice");
            listed_fanouts += o->m_num_fanout;
            for (const CDB_ATOM_ITERM* t = o->m_first_fanout; t; t = t->m_next_fanout)
                if (t->m_node && t->m_node->m_netlist != this) {
                    problems.push_back(atom_text(n) + ": output drives an atom outside the netlist");
                    // One message for each output is enough, however many outside atoms it drives.
                    break;
                }
        }
        prev = n;
    }
    if (n) problems.push_back("node list longer than its size (or circular)");
    if (count != m_size)
        problems.push_back("size " + std::to_string(m_size) + " but " + std::to_string(count) + " atoms in the list");
    if (m_last != prev) problems.push_back("last-node link is wrong");
    if (m_by_id.size() != m_size) problems.push_back("id index holds " + std::to_string(m_by_id.size()) + " atoms");
    size_t kind_counts[32] = {};
    // Stops at the atom where the first walk gave up, so this loop ends on a circular list too.
    for (const CDB_ATOM_NODE* a = m_first; a && a != n; a = a->m_next)
        for (int bit = 0; bit < 32; ++bit)
            if (a->m_info && (a->m_info->kinds & (1u << bit))) ++kind_counts[bit];
    for (int bit = 0; bit < 32; ++bit)
        if (kind_counts[bit] != m_kind_counts[bit])
            problems.push_back("kind bit " + std::to_string(bit) + " counted for " + std::to_string(m_kind_counts[bit]) +
                               " atoms, held by " + std::to_string(kind_counts[bit]));
    bool mismatch = driven_inputs != listed_fanouts;
    if (mismatch)
        problems.push_back(std::to_string(driven_inputs) + " inputs have a source but fanout lists hold " +
                           std::to_string(listed_fanouts));
    // Runs after any kind of problem, not just when the totals differ, since broken links may
    // still add up to equal counts.
    if (!problems.empty()) {
        // Name the inputs concerned: the connection checks of every input (the
        // first pass made the others).
        size_t k = 0;
        for (n = m_first; n && k < m_size; n = n->m_next, ++k) {
            for (size_t pos = 0; pos < n->m_iterms.size(); ++pos)
                if (const CDB_ATOM_ITERM* t = n->m_iterms[pos]) n->verify_input_source(t, pos, &problems);
            // The reverse of the test in the first pass: here an atom of this netlist is driven by
            // one that is outside it.
            for (const CDB_ATOM_ITERM* t : n->m_iterms)
                if (t && t->m_source && t->m_source->m_node && t->m_source->m_node->m_netlist != this)
                    problems.push_back(atom_text(n) + ": input driven from outside the netlist");
        }
    }
    return problems;
}
