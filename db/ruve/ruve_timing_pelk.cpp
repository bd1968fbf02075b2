// RUVE_TIMING: delay adjustment factors, back-annotated delays (from the
// placement and from "fsyn_delays.txt"), the post-routing analysis and the
// two debug dumps of the timing netlist.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_timing.h"
#include "db/ruve/ruve_working_files.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/cut/cut.h"
#include "suite/dev/dev.h"
#include "suite/fio/fio.h"
#include "suite/tdb/tdb.h"
#include "suite/vtl/vtl_support.h"

namespace {

// The identifying fields of the connection into `iterm` (source fields 0
// without a source).
RUVE_ADJUSTMENT_FACTOR connection_record(CDB_ATOM_ITERM* iterm) {
    // Leaves the delta sum and the count to the caller; the annotation pass uses such a record
    // just for comparison.
    RUVE_ADJUSTMENT_FACTOR record = RUVE_ADJUSTMENT_FACTOR();
    const CDB_ATOM_NODE* sink = iterm->get_my_node();
    record.m_sink_id = sink ? sink->get_id() : 0;
    record.m_sink_usage = static_cast<int>(iterm->get_any_usage_as());
    record.m_sink_index = static_cast<int>(iterm->get_unordered_index());
    const CDB_ATOM_OTERM* source = iterm->get_source();
    if (source) {
        record.m_source_id = source->get_my_node() ? source->get_my_node()->get_id() : 0;
        record.m_source_usage = static_cast<int>(source->get_any_usage_as());
        record.m_source_index = static_cast<int>(source->get_index());
    }
    return record;
}

// Compares the six identifying fields and leaves out the delta and the count. It is needed because
// the table key is a packed number that two connections can share.
bool same_connection(const RUVE_ADJUSTMENT_FACTOR& a, const RUVE_ADJUSTMENT_FACTOR& b) {
    return a.m_sink_id == b.m_sink_id && a.m_sink_usage == b.m_sink_usage && a.m_sink_index == b.m_sink_index &&
           a.m_source_id == b.m_source_id && a.m_source_usage == b.m_source_usage &&
           a.m_source_index == b.m_source_index;
}

// LAB coordinates of an atom in the chip map; (-1, -1) when it has none.
void lab_of(RUVE_CHIP_MAP* chip_map, const CDB_ATOM_NODE* atom, int* x, int* y, int* sub) {
    RUVE_LOC loc;
    if (chip_map && atom && chip_map->get_node_location(atom->get_id(), &loc)) {
        *x = loc.x_loc;
        *y = loc.y_loc;
        *sub = loc.sub_loc;
    } else {
        *x = -1;
        *y = -1;
        *sub = -1;
    }
}

// A delay kept in 64 bits as the int a timing edge holds, clamped to the
// int range.
int clamp_to_int(int64_t delay) {
    // The template argument is spelled out because the operands have different types. A sum of
    // 3000000000 becomes 2147483647 instead of being cut to its low bits.
    return static_cast<int>(std::min<int64_t>(std::max<int64_t>(delay, INT_MIN), INT_MAX));
}

// No analyser delay is negative: a correction that would make one (a pattern's
// average taken from connections longer than this one) writes 0.
void write_ic_delay(TDB_EDGE* edge, int delay) {
    if (delay < 0) delay = 0;
    if (edge->get_max_ic_delay() != delay || edge->get_min_ic_delay() != delay) edge->set_ic_delay_all(delay);
}

}  // namespace

// Common start of the passes that walk the edges. The caller supplies the text for the report of a
// missing netlist and must stop when it gets null, which can also come from the edge table itself.
std::vector<TDB_EDGE*>* RUVE_TIMING::get_edges_for_pass(const char* missing_netlist_text) {
    if (!m_tdc_utility) RUVE_INTERNAL_ERROR("m_tdc_utility");
    TDB_NETLIST* tdb_netlist = get_tdb_netlist();
    if (!tdb_netlist) {
        ruve_report_internal_error(missing_netlist_text, __FILE__, __LINE__);
        return nullptr;
    }
    return get_tdb_edge_table(tdb_netlist);
}

// ---------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------

int RUVE_TIMING::get_specific_iterm_id_for_pelk(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm)) return 0;
    const CDB_ATOM_NODE* sink = iterm->get_my_node();
    const unsigned id = sink ? static_cast<unsigned>(sink->get_id()) : 0u;
    // Atom id 2, index 3 and usage 1 give 8192 + 3 + 41 = 8236. The key is not unique: index 41
    // with usage 0 equals index 0 with usage 1, and ids from 1048576 up wrap around. Whoever reads
    // a factor by this key must therefore compare the stored fields too.
    return static_cast<int>(id * 4096u + iterm->get_unordered_index() +
                            static_cast<unsigned>(iterm->get_any_usage_as()) * 41u);
}

int RUVE_TIMING::get_generic_iterm_id_for_pelk(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm)) return 0;
    // Builds a key from the kinds of both ends, their ports and the relative placement, without
    // any atom id, so that similar connections meet in one table entry.
    CDB_ATOM_NODE* sink = iterm->get_my_node();
    if (!RUVE_CHECK(sink)) return 0;
    RUVE_CHIP_MAP* chip_map = m_fsyn_api ? m_fsyn_api->get_fsyn_chip_map() : nullptr;
    int x, y, sub;
    lab_of(chip_map, sink, &x, &y, &sub);
    // Values 0 to 2 fit between the steps of the input index, which is multiplied by 3 below. A
    // carry chain takes precedence over extended mode, and sinks other than combinational cells
    // stay at 0.
    unsigned m = 0;
    if (sink->is_lcell_comb() && m_fsyn_net_util) {
        if (m_fsyn_net_util->is_lcell_part_of_a_carry_chain(sink))
            m = 2;
        else
            m = m_fsyn_net_util->is_in_extended_mode(sink) ? 1u : 0u;
    }
    // Unsigned arithmetic: large patterns wrap around instead of overflowing.
    unsigned e = static_cast<unsigned>(sink->get_wysiwyg_type()) * 10001u +
                 static_cast<unsigned>(iterm->get_any_usage_as()) * 121u + iterm->get_unordered_index() * 3u + m;
    // The same values lab_of gives for an unplaced atom, so a connection without a source is
    // treated like one whose source has no location.
    int sx = -1, sy = -1;
    CDB_ATOM_OTERM* source = iterm->get_source();
    if (source) {
        CDB_ATOM_NODE* source_atom = source->get_my_node();
        const unsigned source_type = source_atom ? static_cast<unsigned>(source_atom->get_wysiwyg_type()) : 0u;
        e = e * 10001u + source->get_index() * 3u + source_type * 819u +
            static_cast<unsigned>(source->get_any_usage_as()) * 81u;
        lab_of(chip_map, source_atom, &sx, &sy, &sub);
    }
    // Pattern keys live in the same table as the specific keys. The complement moves small values
    // to the top of the range (5 becomes 4294967290), away from the keys of low atom ids; after a
    // wrap the two kinds can still meet, so the fields are compared on reading.
    unsigned id = ~e;
    // Connections inside one LAB get a neighbouring key, which keeps their average apart from that
    // of connections between LABs.
    if (sx == x && sy == y) id -= 1u;
    return static_cast<int>(id);
}

// ---------------------------------------------------------------------------
// The flat adjustment factors
// ---------------------------------------------------------------------------

void RUVE_TIMING::FLAT_ADJUSTMENT_FACTORS::build(const std::shared_ptr<ADJUSTMENT_FACTORS>& factors) {
    // Copies the table into one array with open addressing, for the many lookups of an annotation
    // pass. The copy does not follow later changes of the table; it has to be reset or built
    // again.
    m_of = factors;
    const RUVE_ADJUSTMENT_FACTOR_TABLE* table = &factors->table;
    // At most three slots in four used: a lookup reads few neighbouring slots,
    // and the copy stays near the size of the table.
    unsigned bits = 4;
    while ((size_t(1) << bits) * 3 < size_t(table->size()) * 4) ++bits;
    // Twelve entries still fit 16 slots and give a shift of 28; thirteen need 32 slots and give
    // 27. It must be set before the first slot_of call below.
    m_shift = 32 - bits;
    m_slots.assign(size_t(1) << bits, SLOT());
    // The slot count is a power of two, so the mask wraps a probe from the last slot back to the
    // first.
    const size_t mask = m_slots.size() - 1;
    for (auto it = table->begin(); it != table->end(); ++it) {
        // Probing ends because at least a quarter of the slots stay free. Keys are not compared
        // here, since each occurs once in the source table.
        size_t slot = slot_of(it.key());
        while (m_slots[slot].used) slot = (slot + 1) & mask;
        m_slots[slot].key = it.key();
        m_slots[slot].used = true;
        m_slots[slot].value = it.value();
    }
}

void RUVE_TIMING::FLAT_ADJUSTMENT_FACTORS::reset() {
    m_of.reset();
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    std::vector<SLOT>().swap(m_slots);
    m_shift = 32;
}

const RUVE_ADJUSTMENT_FACTOR* RUVE_TIMING::FLAT_ADJUSTMENT_FACTORS::lookup(int key) const {
    // Before the first build, and after a reset, there are no slots and the mask below would be
    // meaningless.
    if (m_slots.empty()) return nullptr;
    const size_t mask = m_slots.size() - 1;
    for (size_t slot = slot_of(key);; slot = (slot + 1) & mask) {
        const SLOT& s = m_slots[slot];
        // An unused slot proves that the key is absent, as build would have put it there at the
        // latest. This holds because entries are not removed one by one; such a removal would
        // break the probe chains.
        if (!s.used) return nullptr;
        if (s.key == key) return &s.value;
    }
}

// ---------------------------------------------------------------------------
// The table of back-annotated delays
// ---------------------------------------------------------------------------

RUVE_BA_DELAY_TABLE::KEY RUVE_BA_DELAY_TABLE::key_of(const CDB_ATOM_ITERM* iterm) {
    // Identity is the atom id, the port and the index, not the pointer. Another iterm object with
    // the same three values finds the same entry.
    KEY key;
    const CDB_ATOM_NODE* atom = iterm->get_my_node();
    key.atom = atom ? static_cast<unsigned>(atom->get_id()) : NO_ATOM;
    key.port = deterministic_port_of(iterm);
    key.index = iterm->get_unordered_index();
    return key;
}

int* RUVE_BA_DELAY_TABLE::head_of(unsigned atom) {
    // Finds the start of an atom's chain and creates an empty one where needed. Entries lie in one
    // vector and are chained by slot number, with -1 as the end.
    if (atom == NO_ATOM) return &m_first_without_atom;
    const int id = static_cast<int>(atom);
    int* head = m_first_by_atom.find(id);
    if (!head) {
        // The new value must be set to -1 at once, because 0 is a valid slot number.
        head = &m_first_by_atom[id];
        *head = -1;
    }
    return head;
}

int RUVE_BA_DELAY_TABLE::find_slot(const KEY& key) const {
    // Uses a plain find, unlike head_of, so that searching for an unknown atom adds nothing to the
    // map.
    const int* head = key.atom == NO_ATOM ? &m_first_without_atom : m_first_by_atom.find(static_cast<int>(key.atom));
    int slot = head ? *head : -1;
    while (slot >= 0 && !(m_entries[static_cast<size_t>(slot)].key == key))
        slot = m_entries[static_cast<size_t>(slot)].next;
    return slot;
}

RUVE_TIMING_ITERM_BA_DELAY& RUVE_BA_DELAY_TABLE::operator[](CDB_ATOM_ITERM* iterm) {
    const KEY key = key_of(iterm);
    // An existing entry is reused, so a second write for the same connection replaces the first
    // instead of adding a duplicate.
    const int found = find_slot(key);
    if (found >= 0) return m_entries[static_cast<size_t>(found)].second;
    int* head = head_of(key.atom);
    // The new entry goes to the front of its chain. With nine entries and a chain starting at slot
    // 4, the entry becomes slot 9, its link is 4 and the chain now starts at 9.
    const int next = *head;
    *head = static_cast<int>(m_entries.size());
    m_entries.push_back(ENTRY{iterm, RUVE_TIMING_ITERM_BA_DELAY(), key, next});
    // The reference holds until the next insertion or removal, as the vector may move its
    // contents. Callers fill the entry right away.
    return m_entries.back().second;
}

RUVE_BA_DELAY_TABLE::const_iterator RUVE_BA_DELAY_TABLE::find(const CDB_ATOM_ITERM* iterm) const {
    if (m_entries.empty() || !iterm) return end();
    const int slot = find_slot(key_of(iterm));
    // Slot numbers are positions in the entry vector, which is what lets the iterator be reached
    // by addition.
    return slot < 0 ? end() : begin() + slot;
}

const RUVE_TIMING_ITERM_BA_DELAY* RUVE_BA_DELAY_TABLE::lookup(const CDB_ATOM_ITERM* iterm) const {
    const const_iterator it = find(iterm);
    return it == end() ? nullptr : &it->second;
}

// Removes in two steps: the entry is taken out of its chain, then the last entry moves into the
// gap so that the vector stays dense. Slot numbers and iterators held elsewhere are invalid
// afterwards.
size_t RUVE_BA_DELAY_TABLE::erase(const CDB_ATOM_ITERM* iterm) {
    if (m_entries.empty() || !iterm) return 0;
    const int slot = find_slot(key_of(iterm));
    if (slot < 0) return 0;
    // The link that leads to `target` in its atom's chain.
    const auto link_to = [this](int target) {
        // The walk has no test for the end of the chain, so the target must still be linked when
        // this is called.
        int* link = head_of(m_entries[static_cast<size_t>(target)].key.atom);
        while (*link != target) link = &m_entries[static_cast<size_t>(*link)].next;
        return link;
    };
    *link_to(slot) = m_entries[static_cast<size_t>(slot)].next;
    // Taken after the unlinking above. If both entries share a chain, the link to the last one can
    // then no longer be the one inside the removed entry, which is about to be overwritten.
    const int last = static_cast<int>(m_entries.size()) - 1;
    // Erasing slot 1 of five moves slot 4 there and turns the link that held 4 into 1. The moved
    // entry brings its own next link along. When the last entry itself is erased, nothing needs to
    // move.
    if (slot != last) {
        *link_to(last) = slot;
        m_entries[static_cast<size_t>(slot)] = m_entries.back();
    }
    m_entries.pop_back();
    return 1;
}

void RUVE_BA_DELAY_TABLE::clear() {
    m_first_by_atom.clear();
    // Must return to -1 as well; a leftover slot number would point into the emptied vector.
    m_first_without_atom = -1;
    m_entries.clear();
}

// ---------------------------------------------------------------------------
// Back-annotated delays from the placement
// ---------------------------------------------------------------------------

void RUVE_TIMING::late_fsyn_timing_analysis_by_pelk() {
    VTL_PROFILER profile("RUVE", "FSYN_late_fsyn_timing_analysis_by_pelk", __LINE__, true);
    // Cleared before the checks, so a failed run leaves no measurements from an earlier placement.
    // Connections skipped below get no entry, and estimate_delay_for_iterm falls back on the table
    // model for them.
    m_ba_delays.clear();
    CDB_ATOM_NETLIST* atom_netlist = m_fsyn_api ? m_fsyn_api->get_atom_netlist() : nullptr;
    if (!RUVE_CHECK(atom_netlist)) return;
    PLDM* pldm = m_fsyn_api->get_pldm();
    if (!RUVE_CHECK(pldm)) return;
    RUVE_CHIP_MAP* chip_map = m_fsyn_api->get_fsyn_chip_map();
    for (auto it = atom_netlist->begin_node_list(); it != atom_netlist->end_node_list(); ++it) {
        CDB_ATOM_NODE* sink = *it;
        int x, y, sub;
        lab_of(chip_map, sink, &x, &y, &sub);
        for (CDB_ATOM_ITERM* iterm : sink->get_input_terms()) {
            if (!iterm || !iterm->get_source()) continue;
            const int global_type = iterm->get_global_type();
            // Other global types are left to the table model, as are the inputs of MAC outputs and
            // the fanout of clock buffers below.
            if (global_type != 0 && global_type != 2 && global_type != 3) continue;
            CDB_ATOM_OTERM* source = iterm->get_source();
            CDB_ATOM_NODE* source_atom = source->get_my_node();
            if (!source_atom || sink->is_mac_out() || source_atom->is_clkbuf()) continue;
            int sx, sy, ssub;
            lab_of(chip_map, source_atom, &sx, &sy, &ssub);
            int d = pldm->get_point_to_point_delay(x, y, sx, sy);
            const bool reg_to_lut = source_atom->is_lcell_ff() && sink->is_lcell_comb();
            const bool lut_to_reg = source_atom->is_lcell_comb() && sink->is_lcell_ff();
            // Handles a register and a combinational cell in one LAB, in either direction. Two
            // unplaced atoms also pass, since both read as -1.
            if ((reg_to_lut || lut_to_reg) && sx == x && sy == y) {
                // When both positions within the LAB are known, just an equal position means a
                // zero delay; at positions 4 and 6 the placement delay stays. When one is unknown,
                // a source with a single fanout is taken as packed with its sink.
                if (sub >= 0 && ssub >= 0) {
                    if (sub == ssub) d = 0;
                } else if (source->get_number_of_fanout() == 1) {
                    d = 0;
                }
            }
            RUVE_TIMING_ITERM_BA_DELAY& entry = m_ba_delays[iterm];
            // The source is kept so that estimate_delay_for_iterm can tell whether the connection
            // still has the same driver.
            entry.m_source_oterm = source;
            entry.m_delay = d;
        }
    }
}

// ---------------------------------------------------------------------------
// Adjustment factors
// ---------------------------------------------------------------------------

void RUVE_TIMING::create_adjustment_factors_for_pelk_analysis() {
    VTL_PROFILER profile("RUVE", "FSYN_create_adjustment_factors_for_pelk_analysis", __LINE__, true);
    // Has to run before the loop: the factors are differences from an estimate that already uses
    // placement delays. virtual_icp_tan_by_pelk renews these delays in the same way, so both
    // passes correct the same kind of estimate.
    late_fsyn_timing_analysis_by_pelk();
    std::vector<TDB_EDGE*>* edges = get_edges_for_pass("tdb_netlist != NULL");
    // The factors of the last successful run are still in place on this return.
    if (!edges) return;
    // A table shared with a saved copy is left to the copy.
    m_flat_adjustment_factors.reset();
    if (m_adjustment_factors.use_count() > 1)
        m_adjustment_factors = std::make_shared<ADJUSTMENT_FACTORS>(m_adjustment_factors->table.bucket_count());
    else
        m_adjustment_factors->table.clear();
    // Bound after the replacement above; taken earlier, it would refer to the table that now
    // belongs to the saved copy.
    RUVE_ADJUSTMENT_FACTOR_TABLE& factors = m_adjustment_factors->table;
    for (TDB_EDGE* edge : *edges) {
        if (!edge || !edge->is_for_tdc() || !edge->get_iterm() || !edge->get_iterm()->get_source()) continue;
        CDB_ATOM_ITERM* iterm = edge->get_iterm();
        // The correction is what the edge holds beyond the estimate: 900 on the edge and 700
        // estimated give 200. Subtracting in 64 bits keeps extreme values from overflowing.
        const int64_t delta = int64_t(edge->get_max_ic_delay()) - estimate_delay_for_iterm(iterm);
        RUVE_ADJUSTMENT_FACTOR record = connection_record(iterm);
        record.m_delta_sum = delta;
        record.m_count = 1;
        // The exact record of this connection. A later connection with the same key replaces it,
        // and the reader notices that by comparing the fields.
        factors[get_specific_iterm_id_for_pelk(iterm)] = record;

        const int generic = get_generic_iterm_id_for_pelk(iterm);
        CDB_ATOM_NODE* sink = iterm->get_my_node();
        const int sink_type = sink ? static_cast<int>(sink->get_wysiwyg_type()) : 0;
        // Looked up after the specific record went in, and used before the next insertion, so the
        // pointer stays valid.
        RUVE_ADJUSTMENT_FACTOR* pattern = factors.lookup(generic);
        if (!pattern) {
            RUVE_ADJUSTMENT_FACTOR first = record;
            // In a pattern entry this field holds the type of the sink atom instead of its id. The
            // comparisons here and in annotate_adjusted_delays depend on that.
            first.m_sink_id = sink_type;
            factors[generic] = first;
        } else if (pattern->m_sink_id == sink_type && pattern->m_sink_usage == record.m_sink_usage &&
                   pattern->m_sink_index == record.m_sink_index && pattern->m_source_id == record.m_source_id) {
            // Joins the average when sink type, usage, index and source id equal those of the
            // first record; otherwise the entry is left as it was. Deltas of 200 and 100 become a
            // sum of 300 with a count of 2.
            pattern->m_count += 1;
            pattern->m_delta_sum += delta;
        }
    }
}

void RUVE_TIMING::virtual_icp_tan_by_pelk() {
    VTL_PROFILER profile("RUVE", "virtual_icp_tan_by_pelk", __LINE__, true);
    // Renews the placement delays first, so the estimates below describe the present placement
    // while the correction factors come from the earlier edges.
    late_fsyn_timing_analysis_by_pelk();
    std::vector<TDB_EDGE*>* edges = get_edges_for_pass("tdb_netlist != NULL");
    if (!edges) return;
    // The flat copy answers for a table nobody can change behind its back.
    if (!m_adjustment_factors->handed_out) {
        // A repeated call with the same table skips the copying.
        // create_adjustment_factors_for_pelk_analysis resets the copy whenever it refills the
        // table.
        if (!m_flat_adjustment_factors.is_of(m_adjustment_factors.get()))
            m_flat_adjustment_factors.build(m_adjustment_factors);
        annotate_adjusted_delays(*edges, m_flat_adjustment_factors);
    } else {
        annotate_adjusted_delays(*edges, m_adjustment_factors->table);
    }
    perform_timing_analysis();
}

// Writes the estimate plus its correction on each edge. It is a template because the hash table
// and its flat copy both offer a lookup by key that returns a pointer or null.
template <class FACTORS>
void RUVE_TIMING::annotate_adjusted_delays(const std::vector<TDB_EDGE*>& edges, const FACTORS& factors) {
    for (TDB_EDGE* edge : edges) {
        if (!edge || !edge->is_for_tdc() || !edge->get_iterm()) continue;
        CDB_ATOM_ITERM* iterm = edge->get_iterm();
        // Summed in 64 bits, since the stored corrections are 64-bit values; the result is cut to
        // the int range just before it is written.
        int64_t d = estimate_delay_for_iterm(iterm);
        const RUVE_ADJUSTMENT_FACTOR connection = connection_record(iterm);
        const RUVE_ADJUSTMENT_FACTOR* specific = factors.lookup(get_specific_iterm_id_for_pelk(iterm));
        // The best case is a record of this very connection. Estimate 700 and correction 200
        // restore the 900 seen earlier; if the connection now estimates to 750, the result is 950.
        if (specific && same_connection(*specific, connection)) {
            d += specific->m_delta_sum;
        } else {
            CDB_ATOM_NODE* sink = iterm->get_my_node();
            const int sink_type = sink ? static_cast<int>(sink->get_wysiwyg_type()) : 0;
            // Without an exact record the average correction of similar connections is used: a sum
            // of 300 over 2 adds 150. The division drops the fraction towards zero, and without a
            // matching pattern the plain estimate is written.
            const RUVE_ADJUSTMENT_FACTOR* pattern = factors.lookup(get_generic_iterm_id_for_pelk(iterm));
            if (pattern && pattern->m_sink_id == sink_type && pattern->m_sink_usage == connection.m_sink_usage &&
                pattern->m_sink_index == connection.m_sink_index && pattern->m_count != 0)
                d += pattern->m_delta_sum / pattern->m_count;
        }
        // An estimate of 100 with an average of -150 gives -50, which write_ic_delay turns into 0.
        write_ic_delay(edge, clamp_to_int(d));
    }
}

// ---------------------------------------------------------------------------
// The delay file
// ---------------------------------------------------------------------------

void RUVE_TIMING::read_delays_from_file() {
    const std::string file_name = ruve_working_file_name(RUVE_WF_DELAYS);
    FILE* file = std::fopen(file_name.c_str(), "r");
    // A missing file is not an error: the table stays as it is and the estimates are used.
    if (!file) return;
    RUVE_DEBUG.msg(2, "Reading backannotated delays from file <%s>", file_name.c_str());
    RUVE_ENV* env = m_fsyn_api ? m_fsyn_api->m_ruve_env : nullptr;
    // Without an environment the limit is -1, so no id is in range and m_fsyn_api is not used
    // further down.
    const int max_atom_id = env ? env->get_max_atom_id() : -1;

    char token[128];
    // A record has the form "12 ( 3 4 ) -> 40 ( 5 6 ) = 350", with blanks around each token.
    // States 0 to 4 read an atom and its bracket, first for the source and then for the sink; 5
    // takes the arrow, 6 the equals sign and 7 the delay.
    int state = 0;
    bool sink_side = false;
    int source_id = 0, sink_id = 0;
    int read_count = 0;
    const auto expect = [&token](const char* text, const char* condition) {
        // A wrong token is reported, but the caller still moves to the next state; reading does
        // not search for the start of the next record.
        if (std::strcmp(token, text) != 0) ruve_report_internal_error(condition, __FILE__, __LINE__);
    };
    // The width 127 leaves room for the terminating zero in the buffer. A longer token would be
    // read in pieces.
    while (std::fscanf(file, "%127s", token) == 1) {
        switch (state) {
            case 0:
                (sink_side ? sink_id : source_id) = static_cast<int>(std::strtol(token, nullptr, 10));
                state = 1;
                break;
            case 1:
                expect("(", "!strcmp(token, \"(\")");
                state = 2;
                break;
            case 2:
            case 3:
                // The two tokens inside the brackets are skipped without being checked.
                ++state;
                break;
            case 4:
                expect(")", "!strcmp(token, \")\")");
                // The same states serve both atoms; sink_side decides whether the arrow or the
                // equals sign comes next.
                state = sink_side ? 6 : 5;
                break;
            case 5:
                expect("->", "!strcmp(token, \"->\")");
                // From here the next number is stored as the sink id.
                sink_side = true;
                state = 0;
                break;
            case 6:
                expect("=", "!strcmp(token, \"=\")");
                state = 7;
                break;
            case 7: {
                const int delay = static_cast<int>(std::strtol(token, nullptr, 10));
                ++read_count;
                // Ids are checked before they are looked up, so a record naming an atom outside
                // the range is counted as read but matches nothing.
                const bool in_range = source_id >= 0 && source_id <= max_atom_id && sink_id >= 0 &&
                                      sink_id <= max_atom_id;
                CDB_ATOM_NODE* source_atom = in_range ? m_fsyn_api->get_atom_from_int_id(source_id) : nullptr;
                CDB_ATOM_NODE* sink_atom = in_range ? m_fsyn_api->get_atom_from_int_id(sink_id) : nullptr;
                if (source_atom && sink_atom) {
                    // The file names atoms, not ports, so the delay goes to each input of the sink
                    // that this source atom drives. If two records name the same pair, the later
                    // one wins.
                    for (CDB_ATOM_ITERM* iterm : sink_atom->get_input_terms()) {
                        CDB_ATOM_OTERM* source = iterm ? iterm->get_source() : nullptr;
                        if (!source) continue;
                        if (!source->get_my_node()) {
                            RUVE_INTERNAL_ERROR("node");
                            continue;
                        }
                        if (source->get_my_node() != source_atom) continue;
                        RUVE_TIMING_ITERM_BA_DELAY& entry = m_ba_delays[iterm];
                        entry.m_source_oterm = source;
                        entry.m_delay = delay;
                    }
                }
                // The record is complete; the next token is read as a source id again.
                state = 0;
                sink_side = false;
                break;
            }
            default:
                RUVE_INTERNAL_ERROR("Unknown token reading delay file");
                state = 0;
                sink_side = false;
                break;
        }
    }
    std::fclose(file);
    RUVE_DEBUG.msg(2, "Read <%d> delays", read_count);
    // Counts connections in the table, not records. One record that feeds two inputs of an atom
    // adds two, so this number can exceed the number read.
    const int matched = static_cast<int>(m_ba_delays.size());
    RUVE_DEBUG.msg(2, "Matched <%d> delays ( %.2f %% )", matched,
                   read_count > 0 ? 100.0 * matched / read_count : 0.0);
}

// ---------------------------------------------------------------------------
// Post-routing analysis and dumps
// ---------------------------------------------------------------------------

void RUVE_TIMING::run_post_routing_timing_analysis() {
    RUVE_ENV* ruve_env = m_fsyn_api ? m_fsyn_api->m_ruve_env : nullptr;
    if (!ruve_env) {
        RUVE_INTERNAL_ERROR("ruve_env");
        return;
    }
    ruve_env->free_tdc_utility();
    // The environment has just freed the object, so the pointer is cleared before init_tdc_utility
    // runs and could mistake it for a live one.
    m_tdc_utility = nullptr;
    init_tdc_utility();
    // The analysis depends on the setup having produced a netlist; without one the method ends
    // quietly.
    if (get_tdb_netlist()) perform_timing_analysis();
}

void RUVE_TIMING::dump_tdb_netlist(const std::string& path) {
    if (!cfg_is_on("fsyn_enable_tdb_netlist_dump")) return;
    TDB_NETLIST* tdb_netlist = get_tdb_netlist();
    if (!tdb_netlist) {
        RUVE_INTERNAL_ERROR("tdb_netlist");
        return;
    }
    RUVE_DEBUG.msg(2, "Dumping TDB netlist to %s", path.c_str());
    tdb_netlist->dump_to_file(FIO_PATH(path), false);
}

namespace {

// A keeper node the cell dump names by its flag: a pin, register or latch
// node that is no latch.
bool is_flagged_node(const TDB_NODE* node) {
    const unsigned flags = node->get_flags();
    return (flags & (TDB_NODE_FLAG_PIN | TDB_NODE_FLAG_REG | TDB_NODE_FLAG_LATCH)) != 0 &&
           (flags & TDB_NODE_FLAG_LATCH) == 0;
}

// "RAM<mode> " or "MAC<mode> " for the blocks, "" otherwise.
std::string block_prefix(const CDB_ATOM_NODE* atom) {
    // The default is the empty text, so other atoms get no prefix. The trailing blank is part of
    // the prefix because the callers print the atom type directly after it.
    char text[32] = "";
    if (atom && atom->is_ram())
        std::snprintf(text, sizeof(text), "RAM%d ", CUT_RAM_UTIL::get_ram_mode(atom));
    else if (atom && (atom->is_mac_mult() || atom->is_mac_out()))
        std::snprintf(text, sizeof(text), "MAC%d ", CUT_MAC_UTIL::get_mode(atom));
    return text;
}

}  // namespace

// Prints the scaling factor, then setup and clock-to-output delays of registers and latches, then
// cell and interconnect delays edge by edge. It reads the netlist and changes no delay.
void RUVE_TIMING::dump_estimated_delay_from_tdb() {
    if (!m_tdc_utility) RUVE_INTERNAL_ERROR("m_tdc_utility");
    TDB_NETLIST* tdb_netlist = get_tdb_netlist();
    if (!tdb_netlist) {
        RUVE_INTERNAL_ERROR("tdb_netlist != NULL");
        return;
    }
    std::vector<TDB_EDGE*>* edges = tdb_netlist->get_vec_of_edges();
    if (!edges) {
        RUVE_DEBUG.msg(2, "TDB_NETLIST vector of edges not found.\n");
        return;
    }
    DTM_ROOT_NODE* root = DMGR_UTILITY::retrieve_dtm_root_node(0);
    if (!root) {
        // A missing root costs just the scaling line; the rest of the dump still follows.
        RUVE_INTERNAL_ERROR("dtm_root_node != NULL");
    } else {
        RUVE_DEBUG.msg(2, "scaling_factor: %f",
                       root->get_value(DTM_ROOT_QUERY_SCALING, DTM_ROOT_QUERY_SCALING_FACTOR, 0, 0, 0, 0, 0, 0, 0,
                                       0, 0, 0));
    }

    TDB_UTILITY utility;
    for (TDB_NODE* node : tdb_netlist->get_vec_of_nodes()) {
        if (!node || (node->get_flags() & (TDB_NODE_FLAG_REG | TDB_NODE_FLAG_LATCH)) == 0) continue;
        CDB_ATOM_OTERM* oterm = node->get_info()->get_oterm();
        // A register node without an output terminal borrows the one of its successor, provided
        // there is a single fanout edge. With several, no successor is the obvious one and the
        // node is skipped.
        if (!oterm && node->fanout_edges_size() == 1) {
            TDB_EDGE* only = node->get_fanout_edge_group().get_first_edge();
            if (only && only->get_to_node()) oterm = only->get_to_node()->get_info()->get_oterm();
        }
        if (!oterm || !oterm->get_my_node()) continue;
        RUVE_DEBUG.msg(2, "reg: %d %d %d %d", static_cast<int>(oterm->get_my_node()->get_atom_type()),
                       static_cast<int>(oterm->get_any_usage_as()), utility.get_tsu_delay(node),
                       utility.get_tco_delay(node));
    }

    for (TDB_EDGE* edge : *edges) {
        if (!edge) continue;
        const TDB_NODE* from = edge->get_from_node();
        const TDB_NODE* to = edge->get_to_node();
        // The letters in the line names give the two ends of a cell delay: i for an input
        // terminal, o for an output terminal, k for a keeper node, which has no terminal.
        if (from && to) {
            const CDB_ATOM_ITERM* from_iterm = from->get_info()->get_iterm();
            const CDB_ATOM_OTERM* from_oterm = from->get_info()->get_oterm();
            const CDB_ATOM_OTERM* to_oterm = to->get_info()->get_oterm();
            const int delay = edge->get_max_cell_delay();
            const CDB_ATOM_NODE* from_atom =
                from_iterm ? from_iterm->get_my_node() : (from_oterm ? from_oterm->get_my_node() : nullptr);
            const CDB_ATOM_NODE* to_atom = to_oterm ? to_oterm->get_my_node() : nullptr;
            // Both ends in one atom make this a delay through the cell. The last test excludes two
            // missing atoms, which would also compare equal.
            if (from_iterm && to_oterm && from_atom == to_atom && from_atom) {
                RUVE_DEBUG.msg(2, "cell_dump_io: %s%d %d %d %d %d", block_prefix(from_atom).c_str(),
                               static_cast<int>(from_atom->get_atom_type()),
                               static_cast<int>(from_iterm->get_any_usage_as()),
                               static_cast<int>(to_atom->get_atom_type()),
                               static_cast<int>(to_oterm->get_any_usage_as()), delay);
            } else if (from_oterm && to_oterm && from_atom == to_atom && from_atom) {
                RUVE_DEBUG.msg(2, "cell_dump_oo: %s%d %d %d %d %d", block_prefix(from_atom).c_str(),
                               static_cast<int>(from_atom->get_atom_type()),
                               static_cast<int>(from_oterm->get_any_usage_as()),
                               static_cast<int>(to_atom->get_atom_type()),
                               static_cast<int>(to_oterm->get_any_usage_as()), delay);
            } else if ((from_iterm || from_oterm) && !to_oterm && is_flagged_node(to) && !edge->is_for_tdc()) {
                // A keeper node carries no terminal, so its atom is found through the id the
                // netlist stores for the node.
                const CDB_ATOM_NODE* keeper =
                    m_fsyn_api ? m_fsyn_api->get_atom_from_int_id(tdb_netlist->get_atom_node_id_from_tdb_node(to))
                               : nullptr;
                // The test on from_atom keeps a failed lookup from matching a missing atom, as
                // null would equal null.
                if (from_atom && keeper == from_atom) {
                    const int usage = from_iterm ? static_cast<int>(from_iterm->get_any_usage_as())
                                                 : static_cast<int>(from_oterm->get_any_usage_as());
                    RUVE_DEBUG.msg(2, from_iterm ? "cell_dump_ik: %s%d %d %d %d" : "cell_dump_ok: %s%d %d %d %d",
                                   block_prefix(from_atom).c_str(), static_cast<int>(from_atom->get_atom_type()),
                                   usage, static_cast<int>(keeper->get_atom_type()), delay);
                }
            } else if (!from_iterm && !from_oterm && to_oterm && is_flagged_node(from) && to_atom) {
                const CDB_ATOM_NODE* keeper =
                    m_fsyn_api ? m_fsyn_api->get_atom_from_int_id(tdb_netlist->get_atom_node_id_from_tdb_node(from))
                               : nullptr;
                // to_atom is known to be set here, so a keeper that was not found cannot match.
                if (keeper == to_atom)
                    RUVE_DEBUG.msg(2, "cell_dump_ko: %s%d %d %d %d", block_prefix(to_atom).c_str(),
                                   static_cast<int>(keeper->get_atom_type()),
                                   static_cast<int>(to_atom->get_atom_type()),
                                   static_cast<int>(to_oterm->get_any_usage_as()), delay);
            }
        }
        // Independent of the branches above: an edge can give a cell line and this line as well.
        // Edges without a connection between two atoms stop here.
        CDB_ATOM_ITERM* iterm = edge->get_iterm();
        CDB_ATOM_OTERM* source = iterm ? iterm->get_source() : nullptr;
        if (!source || !source->get_my_node() || !iterm->get_my_node()) continue;
        // The final 1 or 0 tells whether the annotation passes write this edge, since they skip
        // those where is_for_tdc() is false.
        RUVE_DEBUG.msg(2, "dump: %d %d %d %d %d %f %d", static_cast<int>(source->get_my_node()->get_atom_type()),
                       static_cast<int>(source->get_any_usage_as()),
                       static_cast<int>(iterm->get_my_node()->get_atom_type()),
                       static_cast<int>(iterm->get_any_usage_as()), edge->get_max_ic_delay(),
                       static_cast<double>(edge->get_slack_ratio()), edge->is_for_tdc() ? 1 : 0);
    }
}
