// The cluster framework of logic-to-RAM mapping (see ruve_cluster.h).
#include "db/ruve/ruve_cluster.h"

#include <algorithm>
#include <unordered_map>

#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_ram_map_util.h"
#include "suite/hdb/hdb.h"
#include "suite/mem/mem.h"

namespace {

// Both register kinds are treated alike here: the iterators offer their register output alone and
// split their inputs into data and control.
bool is_register_atom(const CDB_ATOM_NODE* node) { return node->is_lcell_ff() || node->is_ff(); }

// The control inputs of a register: asynchronous load, clear, clock, enable.
bool is_control_usage(int usage) {
    // Asynchronous data is not in this list, so it counts as a data input and its driver is
    // tracked like any other data driver.
    return usage == DB_ASYNCH_LOAD || usage == DB_CLEAR || usage == DB_CLOCK || usage == DB_CLOCK_ENABLE;
}

// The output usages a LUT cell's tracked terminals may have.
bool is_lut_output_usage(int usage) {
    return usage == DB_CARRY_OUT || usage == DB_SUM_OUT || usage == DB_COMB_OUT || usage == DB_SHARE_OUT;
}

// The name of the terminal's usage on its atom ("?" when unknown).
const char* usage_name(const CDB_ATOM_OTERM* oterm) {
    const CDB_ATOM_NODE* node = oterm->get_my_node();
    const char* name = node ? node->get_output_port_name(oterm->get_any_usage_as()) : nullptr;
    return name ? name : "?";
}

// An atom without an instance name gives an empty string, so print() can call c_str() on the
// result without a test.
std::string hpath_of(const CDB_ATOM_NODE* node) {
    return node && node->get_instance_name() ? node->get_instance_name()->get_hpath_to_root() : std::string();
}

// The distances of a terminal the level walks reach again are raised only;
// the first reach sets the minimum.  False when the terminal was reached at
// this level or lower before (nothing changed): the walk skips it then.
bool raise_level(int level, int* min_distance, int* max_distance) {
    // Levels are handed in rising order, so the first one is the smallest. From -1/-1, a reach at
    // level 0 gives 0/0 and true, a later one at level 2 gives 0/2 and true, and a second one at
    // level 2 gives false.
    bool changed = false;
    if (*max_distance < level) {
        *max_distance = level;
        changed = true;
    }
    if (*min_distance == -1) {
        *min_distance = level;
        changed = true;
    }
    return changed;
}

// The value the recursive input distance gives a terminal on a loop.
constexpr int LOOP_DISTANCE = 1 << 20;

}  // namespace

// ---------------------------------------------------------------------------
// Register type
// ---------------------------------------------------------------------------

RUVE_CANONICAL_REGISTER::RUVE_CANONICAL_REGISTER(CDB_ATOM_NODE* node) {
    // Even the null case gives m_aload the same "no load" value as a register without a load term,
    // so that the two compare equal in that field.
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        m_aload = RUVE_CANONICAL_SIGNAL(nullptr, true, 0);
        return;
    }
    RUVE_ASSERT(node->is_lcell_ff() || node->is_ff());
    if (const CDB_ATOM_ITERM* clock = node->get_input_term_by_type(DB_CLOCK, 0)) m_clock = RUVE_CANONICAL_SIGNAL(clock);
    if (const CDB_ATOM_ITERM* clear = node->get_input_term_by_type(DB_CLEAR, 0)) m_clear = RUVE_CANONICAL_SIGNAL(clear);
    if (const CDB_ATOM_ITERM* enable = node->get_input_term_by_type(DB_CLOCK_ENABLE, 0))
        m_enable = RUVE_CANONICAL_SIGNAL(enable);
    const CDB_ATOM_ITERM* aload =
        node->has_input_port(DB_ASYNCH_LOAD) ? node->get_input_term_by_type(DB_ASYNCH_LOAD, 0) : nullptr;
    m_aload = aload ? RUVE_CANONICAL_SIGNAL(aload) : RUVE_CANONICAL_SIGNAL(nullptr, true, 0);
    // A load of an unconnected, non-inverted data term clears the register:
    // it is the register type whose clear carries the load with the other
    // polarity.  A tied data term is connected (a VCC tie makes the load set
    // the register), and without a data term at all the register keeps its
    // load.
    const CDB_ATOM_ITERM* data = node->get_input_term_by_type(DB_ASYNCH_DATA, 0);
    // The fold needs a free clear, since the load takes that slot. A non-inverted load from net N
    // becomes a clear from N with m_inverted true and the same global type, and the load goes back
    // to "no load". Such a register then has the same type as one that is cleared by N directly in
    // that polarity.
    if (m_aload.m_source && !m_clear.m_source && data && !data->is_connected() && !data->is_inverted()) {
        m_clear = RUVE_CANONICAL_SIGNAL(m_aload.m_source, !m_aload.m_inverted, m_aload.m_global_type);
        m_aload = RUVE_CANONICAL_SIGNAL(nullptr, true, 0);
    }
}

// Compares field by field: the first one that differs decides, and equal registers give false both
// ways, as an ordered container needs. Two registers share a type when neither is less than the
// other.
bool RUVE_CANONICAL_REGISTER::operator<(const RUVE_CANONICAL_REGISTER& other) const {
    const RUVE_CANONICAL_SIGNAL RUVE_CANONICAL_REGISTER::*const order[] = {
        &RUVE_CANONICAL_REGISTER::m_clock, &RUVE_CANONICAL_REGISTER::m_enable, &RUVE_CANONICAL_REGISTER::m_aload,
        &RUVE_CANONICAL_REGISTER::m_clear};
    for (auto member : order) {
        if (this->*member < other.*member) return true;
        if (other.*member < this->*member) return false;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Manager and delegates
// ---------------------------------------------------------------------------

RUVE_RAM_MAP_AREA_CLUSTER_MANAGER* RUVE_CLUSTER_MANAGER::cast_to_ram_area_manager() {
    // The plain manager has no area form, so a call that ends here is reported and gets null.
    RUVE_INTERNAL_ERROR("Not an AREA CLUSTER MANAGER");
    return nullptr;
}

// The delegate must have been set before this call; the same holds for the cost function and the
// flow below.
RUVE_CLUSTER_LEGALIZER* RUVE_CLUSTER_MANAGER::get_legalizer() const {
    RUVE_ASSERT(m_legalizer);
    return m_legalizer;
}

RUVE_CLUSTER_COST* RUVE_CLUSTER_MANAGER::get_cost_function() const {
    RUVE_ASSERT(m_cost_function);
    return m_cost_function;
}

RUVE_CLUSTER_FLOW* RUVE_CLUSTER_MANAGER::get_flow() const {
    RUVE_ASSERT(m_flow);
    return m_flow;
}

// The filter runs at once, so a new iterator already stands on a usable position or at the end.
// With a null node both positions are 0 and a loop does not start.
RUVE_CLUSTER_MANAGER::const_output_iterator::const_output_iterator(const CDB_ATOM_NODE* node)
    : m_position(0), m_node(node), m_end(node ? node->get_num_output_terms() : 0) {
    if (m_node) apply_filter();
}

RUVE_CLUSTER_MANAGER::const_output_iterator RUVE_CLUSTER_MANAGER::const_output_iterator::end_of(
    const CDB_ATOM_NODE* node) {
    // Built from a null node so that the constructor skips the filter; the real node and the end
    // position are then put in by hand, to match what a finished walk holds.
    const_output_iterator it(nullptr);
    it.m_node = node;
    it.m_position = it.m_end = node ? node->get_num_output_terms() : 0;
    return it;
}

// A register's walk skips ahead to its register output, past null slots too. A LUT cell's walk
// tests just the current position: a null slot is kept, so callers must test the terminal, and a
// usage outside the LUT list ends the walk.
void RUVE_CLUSTER_MANAGER::const_output_iterator::apply_filter() {
    if (is_register_atom(m_node)) {
        while (m_position < m_end) {
            const CDB_ATOM_OTERM* oterm = m_node->get_type_unsafe_output_term(m_position);
            if (oterm && oterm->get_any_usage_as() == DB_REG_OUT) break;
            ++m_position;
        }
    } else if (m_node->is_lcell_comb()) {
        // operator++ calls the filter after stepping past the last position, where there is no
        // terminal to read.
        if (m_position >= m_end) return;
        const CDB_ATOM_OTERM* oterm = m_node->get_type_unsafe_output_term(m_position);
        if (oterm && !is_lut_output_usage(oterm->get_any_usage_as())) m_position = m_end;
    } else {
        // Other atoms show no outputs, and the input iterator shows none of their inputs either,
        // so adding one to a cluster tracks nothing.
        m_position = m_end;
    }
}

CDB_ATOM_OTERM* RUVE_CLUSTER_MANAGER::const_output_iterator::operator*() const {
    if (!RUVE_CHECK(m_node)) return nullptr;
    return m_node->get_type_unsafe_output_term(m_position);
}

RUVE_CLUSTER_MANAGER::const_output_iterator& RUVE_CLUSTER_MANAGER::const_output_iterator::operator++() {
    if (!RUVE_CHECK(m_node)) return *this;
    // At the end the position stays put, so a further increment cannot run past m_end.
    if (m_position < m_end) ++m_position;
    apply_filter();
    return *this;
}

// `control` picks which inputs of a register are walked: the control ones when true, the data ones
// when false.
RUVE_CLUSTER_MANAGER::const_input_iterator::const_input_iterator(const CDB_ATOM_NODE* node, bool control)
    : m_position(0), m_node(node), m_control(control), m_end(node ? node->get_num_input_terms() : 0) {
    if (m_node) apply_filter();
}

RUVE_CLUSTER_MANAGER::const_input_iterator RUVE_CLUSTER_MANAGER::const_input_iterator::end_of(
    const CDB_ATOM_NODE* node, bool control) {
    const_input_iterator it(nullptr, control);
    it.m_node = node;
    it.m_position = it.m_end = node ? node->get_num_input_terms() : 0;
    return it;
}

// Only registers are split by m_control. A LUT cell gives its inputs in either mode, and other
// atoms give none. A null slot stops the skipping and is handed out, so callers test the terminal
// before asking for its source.
void RUVE_CLUSTER_MANAGER::const_input_iterator::apply_filter() {
    if (is_register_atom(m_node)) {
        while (m_position < m_end) {
            const CDB_ATOM_ITERM* iterm = m_node->get_type_unsafe_input_term(m_position);
            if (!iterm || is_control_usage(iterm->get_any_usage_as()) == m_control) break;
            ++m_position;
        }
    } else if (!m_node->is_lcell_comb()) {
        m_position = m_end;
    }
}

CDB_ATOM_ITERM* RUVE_CLUSTER_MANAGER::const_input_iterator::operator*() const {
    if (!RUVE_CHECK(m_node)) return nullptr;
    return m_node->get_type_unsafe_input_term(m_position);
}

RUVE_CLUSTER_MANAGER::const_input_iterator& RUVE_CLUSTER_MANAGER::const_input_iterator::operator++() {
    if (!RUVE_CHECK(m_node)) return *this;
    if (m_position < m_end) ++m_position;
    apply_filter();
    return *this;
}

// With no order of its own a token is never less than another, so all such tokens rank as equal.
bool RUVE_CLUSTER_COST::TOKEN::operator<(const TOKEN&) const {
    RUVE_DEBUG.msg(100, "WARNING: Default comparator was called.");
    return false;
}

void RUVE_CLUSTER_COST::TOKEN::print() const { RUVE_DEBUG.msg(100, "WARNING: Default print was called."); }

RUVE_CLUSTER_COST_BY_SIZE* RUVE_CLUSTER_COST::cast_to_cost_by_size() {
    RUVE_INTERNAL_ERROR("Not a CLUSTER_COST_BY_SIZE");
    return nullptr;
}

// ---------------------------------------------------------------------------
// Cluster records
// ---------------------------------------------------------------------------

bool RUVE_CLUSTER_NODE_INFO::is_state(bool early_feedback) const {
    // Tells whether a member must be held as an address bit. The answer rests on the distances, so
    // the cluster must have been annotated since its last change.
    if (!m_is_included) return false;
    // Feedback means that some reader lies further from the outputs than the terminal itself, and
    // that the input walk either never reached it or kept raising it round a loop. A register at
    // output distance 0 that reads itself through a LUT shows this: the LUT lies at 1, so the
    // highest fanout distance 1 exceeds 0.
    const bool feedback = m_min_output_distance < m_highest_fanout_output_distance &&
                          (m_max_input_distance > MAX_LEVEL || m_max_input_distance == -1);
    if (feedback) return true;
    // Under the early rule, a register that the outputs reach through at least one register stage
    // is state, wherever its own data comes from.
    if (early_feedback) return m_is_ff && m_max_output_distance > 0;
    // Under the late rule this register is an output itself, is fed from the inputs with no
    // register between, and is also read one stage back.
    if (m_is_ff && m_min_output_distance == 0 && m_min_input_distance == 0 && m_max_output_distance > 0) return true;
    // The other late case is a register that directly feeds a member register and whose own data
    // has passed a register, or is not reached from the inputs at all.
    return m_feeding_ff_count > 0 && m_is_ff && (m_max_input_distance > 0 || m_max_input_distance == -1);
}

void RUVE_CLUSTER_NODE_INFO::print() const {
    RUVE_DEBUG.msg(100, "  %4d is_included", int(m_is_included));
    RUVE_DEBUG.msg(100, "  %4d feeding_ff_count", m_feeding_ff_count);
    RUVE_DEBUG.msg(100, "  %4d is_ff", int(m_is_ff));
    // The argument is the feedback rule: false is late, true is early. Both are shown because a
    // terminal can be an input under one rule and not under the other.
    RUVE_DEBUG.msg(100, "  %4d is_output(0), %4d is_output(1), %4d is_input(0), %4d is_input(1)", int(is_output(false)),
                   int(is_output(true)), int(is_input(false)), int(is_input(true)));
    RUVE_DEBUG.msg(100, "  %4d buried_fanout_count", m_buried_fanout_count);
    RUVE_DEBUG.msg(100, "  %4d total_fanout_count", m_total_fanout_count);
    RUVE_DEBUG.msg(100, "  %4d buried_fanin_count", m_buried_fanin_count);
    RUVE_DEBUG.msg(100, "  %4d total_fanin_count", m_total_fanin_count);
    RUVE_DEBUG.msg(100, "  %4d min_output_distance", m_min_output_distance);
    RUVE_DEBUG.msg(100, "  %4d min_input_distance", m_min_input_distance);
    RUVE_DEBUG.msg(100, "  %4d max_output_distance", m_max_output_distance);
    RUVE_DEBUG.msg(100, "  %4d max_input_distance", m_max_input_distance);
    RUVE_DEBUG.msg(100, "  %4d lowest_fanin_output_distance", m_lowest_fanin_output_distance);
    RUVE_DEBUG.msg(100, "  %4d highest_fanout_output_distance", m_highest_fanout_output_distance);
}

// ---------------------------------------------------------------------------
// Cluster
// ---------------------------------------------------------------------------

RUVE_CLUSTER::RUVE_CLUSTER(RUVE_CLUSTER_MANAGER* manager)
    : m_cluster_manager(manager), m_dirty(true), m_encoding(nullptr), m_early_feedback(true) {}

// Record and tracked set are filled together, because the loops over m_tracked_oterms dereference
// find() without a test. The fanout count is read once, when the record is made; reset_topology()
// makes new records and so reads it again.
RUVE_CLUSTER_NODE_INFO& RUVE_CLUSTER::find_or_create(CDB_ATOM_OTERM* oterm) {
    if (RUVE_CLUSTER_NODE_INFO* info = find(oterm)) return *info;
    m_node_info.insert(oterm, RUVE_CLUSTER_NODE_INFO(oterm->get_number_of_fanout()));
    m_tracked_oterms.insert(oterm);
    return *find(oterm);
}

// Both containers must drop the terminal: one left in the set without a record would make the next
// walk dereference null.
void RUVE_CLUSTER::untrack(CDB_ATOM_OTERM* oterm) {
    m_node_info.erase(oterm);
    m_tracked_oterms.erase(oterm);
}

// Adds a node in two steps: its driven outputs become members, then the driver of each data input
// is counted as read from inside. Drivers outside the cluster get a record too, not included,
// which is how cluster inputs arise. The distances are stale until the next annotation.
void RUVE_CLUSTER::add_node(CDB_ATOM_NODE* node) {
    m_dirty = true;
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return;
    }
    RUVE_DEBUG.msg(100, "Adding node %d", node->get_id());
    const bool is_register = is_register_atom(node);
    bool was_member = false;
    bool first = true;
    for (auto it = RUVE_CLUSTER_MANAGER::const_output_iterator(node),
              end = RUVE_CLUSTER_MANAGER::const_output_iterator::end_of(node);
         it != end; ++it) {
        CDB_ATOM_OTERM* oterm = *it;
        // An output that nothing reads gets no record, so the "first terminal" mark goes to the
        // first output with a fanout, not simply to position 0.
        if (!oterm || !oterm->has_fanout()) continue;
        RUVE_CLUSTER_NODE_INFO& info = find_or_create(oterm);
        // A terminal may already be tracked as a driver of members without being one itself, so
        // the included flag is tested rather than the mere presence of a record.
        if (info.m_is_included) was_member = true;
        info.m_is_included = true;
        // One terminal stands for the whole node in tokens and node counts. A LUT cell whose sum
        // and carry outputs are both read has two records, but just one of them carries this mark.
        info.m_is_first_oterm = first;
        first = false;
        info.m_is_ff = is_register;
        RUVE_DEBUG.msg(100, "Adding oterm of %d (%s)", node->get_id(), usage_name(oterm));
    }
    // A member's inputs were counted when it joined.
    if (was_member) return;
    // Clock, clear, enable and load drivers of a register are left out, so they do not become
    // cluster inputs. A LUT cell has its inputs counted without that split.
    for (auto it = RUVE_CLUSTER_MANAGER::const_input_iterator(node, false),
              end = RUVE_CLUSTER_MANAGER::const_input_iterator::end_of(node, false);
         it != end; ++it) {
        CDB_ATOM_ITERM* iterm = *it;
        CDB_ATOM_OTERM* source = iterm ? iterm->get_source() : nullptr;
        if (!source) continue;
        RUVE_CLUSTER_NODE_INFO& info = find_or_create(source);
        // Counted per input, not per reader: a LUT that reads one terminal on two inputs adds 2,
        // and remove_node() takes the same 2 away.
        ++info.m_buried_fanout_count;
        if (is_register) ++info.m_feeding_ff_count;
        const CDB_ATOM_NODE* source_node = source->get_my_node();
        // An outside driver has not been through add_node(), so its register flag has to be set
        // here.
        info.m_is_ff = source_node && is_register_atom(source_node);
    }
}

// Undoes add_node() in the same order: outputs first, then the counts of the drivers. A terminal
// is dropped once it is neither a member nor read by one.
void RUVE_CLUSTER::remove_node(CDB_ATOM_NODE* node) {
    m_dirty = true;
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return;
    }
    RUVE_DEBUG.msg(100, "Removing node %d", node->get_id());
    const bool is_register = is_register_atom(node);
    bool had_record = false;
    for (auto it = RUVE_CLUSTER_MANAGER::const_output_iterator(node),
              end = RUVE_CLUSTER_MANAGER::const_output_iterator::end_of(node);
         it != end; ++it) {
        CDB_ATOM_OTERM* oterm = *it;
        RUVE_CLUSTER_NODE_INFO* info = oterm ? find(oterm) : nullptr;
        if (!info) continue;
        had_record = true;
        RUVE_CLUSTER_NODE_INFO& node_info = *info;
        // The node must be a member; an outside driver has a record too, but may not be removed.
        RUVE_ASSERT(node_info.is_included());
        node_info.m_is_included = false;
        node_info.m_is_first_oterm = false;
        // A terminal that still drives members stays, as a cluster input.
        if (node_info.m_buried_fanout_count == 0) untrack(oterm);
    }
    if (!had_record) return;
    for (auto it = RUVE_CLUSTER_MANAGER::const_input_iterator(node, false),
              end = RUVE_CLUSTER_MANAGER::const_input_iterator::end_of(node, false);
         it != end; ++it) {
        CDB_ATOM_ITERM* iterm = *it;
        CDB_ATOM_OTERM* source_oterm = iterm ? iterm->get_source() : nullptr;
        if (!source_oterm) continue;
        RUVE_CLUSTER_NODE_INFO* source_info = find(source_oterm);
        // The drivers of a member were recorded when it joined, so a missing record is reported
        // and the input skipped before the pointer is used.
        if (!RUVE_CHECK(has_node_info(source_oterm))) continue;
        RUVE_CLUSTER_NODE_INFO& source_node_info = *source_info;
        --source_node_info.m_buried_fanout_count;
        RUVE_ASSERT(source_node_info.get_buried_fanout_count() >= 0);
        if (is_register) --source_node_info.m_feeding_ff_count;
        // This also clears up a node that reads itself. A register fed by its own output keeps its
        // record in the loop above, with a count of 1; here the count falls to 0, the node is no
        // longer included, and the record goes.
        if (source_node_info.m_buried_fanout_count == 0 && !source_node_info.m_is_included) untrack(source_oterm);
    }
}

void RUVE_CLUSTER::annotate_distances(bool count_all_levels) {
    // A clean cluster keeps its distances, whatever count_all_levels says this time; the flag
    // takes effect only when something has changed.
    if (!m_dirty) return;
    annotate_output_distances();
    annotate_input_distances(count_all_levels);
    m_dirty = false;
}

// Walks backward from the true outputs, level by level, where a level is the number of member
// registers crossed. Crossing a LUT stays on the level. For an output LUT fed by a register fed by
// a second LUT, the first LUT and the register get 0 and the second LUT gets 1.
void RUVE_CLUSTER::annotate_output_distances() {
    std::vector<CDB_ATOM_OTERM*> next;
    for (CDB_ATOM_OTERM* oterm : m_tracked_oterms) {
        RUVE_CLUSTER_NODE_INFO& info = *find(oterm);
        // The reset comes before the walk because raise_level() takes -1 as "not reached yet"; a
        // terminal that no output depends on keeps it.
        info.m_min_output_distance = info.m_max_output_distance = info.m_highest_fanout_output_distance = -1;
        if (info.is_true_output()) next.push_back(oterm);
    }
    std::vector<CDB_ATOM_OTERM*> work;
    for (int level = 0; !next.empty(); ++level) {
        work.swap(next);
        next.clear();
        // Indexed because LUT drivers are appended to `work` during the loop, which can move the
        // vector's storage.
        for (size_t i = 0; i < work.size(); ++i) {
            CDB_ATOM_OTERM* oterm = work[i];
            if (!oterm) {
                RUVE_INTERNAL_ERROR("oterm");
                continue;
            }
            RUVE_CLUSTER_NODE_INFO* info = find(oterm);
            if (!info) continue;
            // A second visit on the same level changes nothing and stops here, which ends loops
            // made of LUTs alone.
            if (!raise_level(level, &info->m_min_output_distance, &info->m_max_output_distance)) continue;
            // A loop through a register raises the maximum on each round, so the level bound is
            // what ends it. A terminal outside the cluster keeps its distance, but the walk does
            // not go on to its inputs.
            if (level > RUVE_CLUSTER_NODE_INFO::MAX_LEVEL || !info->m_is_included) continue;
            CDB_ATOM_NODE* node = oterm->get_my_node();
            const bool is_register = is_register_atom(node);
            for (auto it = RUVE_CLUSTER_MANAGER::const_input_iterator(node, false),
                      end = RUVE_CLUSTER_MANAGER::const_input_iterator::end_of(node, false);
                 it != end; ++it) {
                CDB_ATOM_OTERM* source = *it ? (*it)->get_source() : nullptr;
                if (!source) continue;
                (is_register ? next : work).push_back(source);
            }
        }
    }
    // A second pass, since the minimum distances of both reader and driver must be final before
    // they can be compared.
    for (CDB_ATOM_OTERM* oterm : m_tracked_oterms) {
        RUVE_CLUSTER_NODE_INFO& info = *find(oterm);
        if (!info.m_is_included) {
            info.m_lowest_fanin_output_distance = -1;
            continue;
        }
        CDB_ATOM_NODE* node = oterm->get_my_node();
        // The distance at which this member reads its drivers: a register reads one cycle back, so
        // one at distance 0 reads at 1, while a LUT at 0 reads at 0.
        const int reach = info.m_min_output_distance + (info.m_is_ff ? 1 : 0);
        int lowest = -1;
        for (auto it = RUVE_CLUSTER_MANAGER::const_input_iterator(node, false),
                  end = RUVE_CLUSTER_MANAGER::const_input_iterator::end_of(node, false);
             it != end; ++it) {
            CDB_ATOM_OTERM* source = *it ? (*it)->get_source() : nullptr;
            RUVE_CLUSTER_NODE_INFO* source_info = source ? find(source) : nullptr;
            if (!source_info) continue;
            if (source_info->m_min_output_distance < lowest || lowest == -1)
                lowest = source_info->m_min_output_distance;
            // The furthest reader wins: a terminal read at 0 by a LUT and at 1 by a register keeps
            // 1. is_state() compares this with the terminal's own minimum to find feedback.
            source_info->m_highest_fanout_output_distance =
                std::max(source_info->m_highest_fanout_output_distance, reach);
        }
        info.m_lowest_fanin_output_distance = lowest;
    }
}

// Walks forward from the true inputs, the mirror of the output walk. For input, LUT A, register R,
// LUT B in a row the distances are 0, 0, 0, 1; with count_all_levels they are 0, 0, 1, 2.
void RUVE_CLUSTER::annotate_input_distances(bool count_all_levels) {
    // The member terminals each tracked terminal reaches through its fanout
    // inputs, gathered once from the members' inputs: a terminal that also
    // drives many atoms outside the cluster is not walked at every level.
    std::unordered_map<CDB_ATOM_OTERM*, std::vector<CDB_ATOM_OTERM*> > readers;
    std::vector<CDB_ATOM_OTERM*> member_outputs;
    for (CDB_ATOM_OTERM* oterm : m_tracked_oterms) {
        const RUVE_CLUSTER_NODE_INFO& info = *find(oterm);
        // Taking just the marked terminal visits each node once; otherwise a LUT with two driven
        // outputs would enter its readers twice.
        if (!info.m_is_included || !info.m_is_first_oterm) continue;
        const CDB_ATOM_NODE* node = oterm->get_my_node();
        member_outputs.clear();
        for (auto it = RUVE_CLUSTER_MANAGER::const_output_iterator(node),
                  end = RUVE_CLUSTER_MANAGER::const_output_iterator::end_of(node);
             it != end; ++it) {
            const RUVE_CLUSTER_NODE_INFO* reached_info = *it ? find(*it) : nullptr;
            if (reached_info && reached_info->m_is_included) member_outputs.push_back(*it);
        }
        // Control inputs are looked at here, unlike in the output walk: a tracked terminal that a
        // member reads as data also passes its level to registers it clocks or enables.
        for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
            CDB_ATOM_OTERM* source = iterm ? iterm->get_source() : nullptr;
            if (!source || !find(source)) continue;
            std::vector<CDB_ATOM_OTERM*>& reached = readers[source];
            reached.insert(reached.end(), member_outputs.begin(), member_outputs.end());
        }
    }
    std::vector<CDB_ATOM_OTERM*> next;
    for (CDB_ATOM_OTERM* oterm : m_tracked_oterms) {
        RUVE_CLUSTER_NODE_INFO& info = *find(oterm);
        // Old distances must go first, or raise_level() would keep a former minimum and the walk
        // would stop early at a former maximum.
        info.m_min_input_distance = info.m_max_input_distance = -1;
        if (info.is_true_input()) next.push_back(oterm);
    }
    std::vector<CDB_ATOM_OTERM*> work;
    for (int level = 0; !next.empty(); ++level) {
        work.swap(next);
        next.clear();
        for (size_t i = 0; i < work.size(); ++i) {
            CDB_ATOM_OTERM* oterm = work[i];
            if (!oterm) {
                RUVE_INTERNAL_ERROR("oterm");
                continue;
            }
            RUVE_CLUSTER_NODE_INFO* info = find(oterm);
            // Ends loops through registers: each round raises the maximum by one level until it
            // passes MAX_LEVEL, and from then on the terminal is not expanded again. is_state()
            // reads a maximum above MAX_LEVEL as such a loop.
            if (!info || info->m_max_input_distance > RUVE_CLUSTER_NODE_INFO::MAX_LEVEL) continue;
            if (!raise_level(level, &info->m_min_input_distance, &info->m_max_input_distance)) continue;
            // No member reads this terminal as data, so it has nothing to pass on.
            if (info->m_buried_fanout_count <= 0) continue;
            // A member register (or, counting all levels, any member) puts
            // the members that read it one level further.
            const bool adds_level = info->m_is_included && (info->m_is_ff || count_all_levels);
            auto reached = readers.find(oterm);
            if (reached == readers.end()) continue;
            std::vector<CDB_ATOM_OTERM*>& list = adds_level ? next : work;
            list.insert(list.end(), reached->second.begin(), reached->second.end());
        }
    }
}

// Computes the distance of one terminal from its drivers on demand, with its own stack, so a long
// logic chain cannot exhaust the call stack. The records serve as a cache: -1 is not computed, -2
// is in progress, anything else is taken as final. The values returned include the terminal's own
// step: for an input, a LUT and a register in a row, the register's record holds 0 but the caller
// gets 1.
void RUVE_CLUSTER::annotate_input_distance_recursively(CDB_ATOM_OTERM* oterm, int* min, int* max,
                                                       bool count_all_levels) {
    // The walk overwrites distances in the records it visits, so the next annotation has to
    // compute them afresh.
    m_dirty = true;
    // One frame per terminal being computed: its drivers are visited in
    // input order and their smallest minimum and largest maximum kept.
    struct FRAME {
        CDB_ATOM_OTERM* oterm;
        RUVE_CLUSTER_MANAGER::const_input_iterator next;
        RUVE_CLUSTER_MANAGER::const_input_iterator end;
        bool counts;
        bool any;
        int min;
        int max;
    };
    std::vector<FRAME> stack;
    int result_min = 0, result_max = 0;
    // Visits a terminal: true when a frame was pushed, else the result is
    // in result_min / result_max.
    auto enter = [&](CDB_ATOM_OTERM* term) -> bool {
        RUVE_CLUSTER_NODE_INFO* info = term ? find(term) : nullptr;
        if (!info) {
            // A terminal the cluster does not track lies outside it.
            result_min = result_max = 0;
            return false;
        }
        const bool counts = count_all_levels || info->m_is_ff;
        // The terminal is one of its own drivers. The large value leaves the minimum to the other
        // drivers but shows in the maximum: a driver at 0 beside a loop gives minimum 0 and
        // maximum 1048576.
        if (info->m_min_input_distance == -2) {
            result_min = result_max = LOOP_DISTANCE;
            return false;
        }
        if (info->m_min_input_distance == -1) {
            if (!info->m_is_included) {
                // A driver outside the cluster is where paths begin, so it is stored as 0 without
                // a look at its inputs.
                info->m_min_input_distance = info->m_max_input_distance = 0;
                result_min = result_max = 0;
                return false;
            }
            // Set before the drivers are visited, so that a path leading back here is recognised
            // as a loop.
            info->m_min_input_distance = -2;
            CDB_ATOM_NODE* node = term->get_my_node();
            stack.push_back(FRAME{term, RUVE_CLUSTER_MANAGER::const_input_iterator(node, false),
                                  RUVE_CLUSTER_MANAGER::const_input_iterator::end_of(node, false), counts, false, 0, 0});
            return true;
        }
        // A cached outside driver adds no step even when it is a register; only members count as
        // levels.
        const int step = info->m_is_included && counts ? 1 : 0;
        result_min = info->m_min_input_distance + step;
        result_max = info->m_max_input_distance + step;
        return false;
    };
    if (enter(oterm)) {
        while (!stack.empty()) {
            FRAME& frame = stack.back();
            if (frame.next != frame.end) {
                CDB_ATOM_ITERM* iterm = *frame.next;
                // Advanced before enter(), which may push a frame and so move the stack's storage,
                // leaving `frame` dangling.
                ++frame.next;
                CDB_ATOM_OTERM* source = iterm ? iterm->get_source() : nullptr;
                if (!source || enter(source)) continue;
            } else {
                // Every driver is done: store and hand the result to the caller.
                RUVE_CLUSTER_NODE_INFO* info = find(frame.oterm);
                // A member without a connected data input has no driver to take a value from and
                // counts as starting at 0.
                info->m_min_input_distance = frame.any ? frame.min : 0;
                info->m_max_input_distance = frame.any ? frame.max : 0;
                // Only members get a frame, so membership need not be tested again here.
                const int step = frame.counts ? 1 : 0;
                result_min = info->m_min_input_distance + step;
                result_max = info->m_max_input_distance + step;
                stack.pop_back();
                if (stack.empty()) break;
            }
            // Fetched anew: it is the reader of the frame just popped, or the current frame when
            // enter() had its answer at once.
            FRAME& caller = stack.back();
            // The first driver replaces the starting 0 instead of being compared with it;
            // otherwise the minimum could never rise above 0.
            caller.min = caller.any ? std::min(caller.min, result_min) : result_min;
            caller.max = caller.any ? std::max(caller.max, result_max) : result_max;
            caller.any = true;
        }
    }
    // Either pointer may be null when the caller wants just one value or only the cached
    // distances.
    if (min) *min = result_min;
    if (max) *max = result_max;
}

// A snapshot of the members, one terminal per node. That is enough to restore the cluster, since
// add_node() derives the rest from the netlist. It holds bare pointers, so the atoms must still
// exist when it is used.
RUVE_CLUSTER::TOKEN RUVE_CLUSTER::get_node_token() const {
    TOKEN token;
    for (CDB_ATOM_OTERM* oterm : m_tracked_oterms) {
        const RUVE_CLUSTER_NODE_INFO& info = *find(oterm);
        if (info.m_is_first_oterm && info.m_is_included) token.insert(oterm);
    }
    return token;
}

// Returns to a snapshot by applying just the differences: with members A and B and a token of B
// and C, A is removed, C is added and B is left alone.
void RUVE_CLUSTER::pop_to_node_token(TOKEN token) {
    TOKEN left = token;
    // Changes are collected first, because adding and removing nodes alters the very set the loop
    // walks.
    std::vector<CDB_ATOM_NODE*> removals, additions;
    for (CDB_ATOM_OTERM* oterm : m_tracked_oterms) {
        const RUVE_CLUSTER_NODE_INFO& info = *find(oterm);
        if (!info.m_is_first_oterm) continue;
        const bool in_token = token.count(oterm) != 0;
        if (info.m_is_included && in_token)
            left.erase(oterm);
        else if (info.m_is_included)
            removals.push_back(oterm->get_my_node());
        else if (in_token)
            additions.push_back(oterm->get_my_node());
    }
    // What remains in `left` has no member record at present, so those nodes have to join again.
    for (CDB_ATOM_OTERM* oterm : left) additions.push_back(oterm->get_my_node());
    for (CDB_ATOM_NODE* node : removals) remove_node(node);
    for (CDB_ATOM_NODE* node : additions) add_node(node);
    RUVE_DEBUG.msg(100, "Pop-to-stack: %d nodes removed, %d nodes added", int(removals.size()), int(additions.size()));
    // A pop that changed nothing on a clean cluster keeps its distances and skips both walks.
    if (m_dirty) {
        annotate_output_distances();
        annotate_input_distances(false);
        m_dirty = false;
    }
}

void RUVE_CLUSTER::reset_topology() {
    m_dirty = true;
    RUVE_DEBUG.msg(100, "Resetting cluster topology!");
    // The members are read from the records, so the snapshot must be taken before these are
    // cleared.
    const TOKEN members = get_node_token();
    m_node_info.clear(false, false);
    m_tracked_oterms.clear();
    // The order does not matter: a node recorded first as another's driver becomes a member when
    // its own turn comes.
    for (CDB_ATOM_OTERM* oterm : members) add_node(oterm->get_my_node());
    annotate_output_distances();
    annotate_input_distances(false);
    m_dirty = false;
    RUVE_DEBUG.msg(100, "Cluster topology reset complete.");
}

// True for a register output whose data comes straight from cluster inputs, with no member logic
// before it; the size cost leaves these out of its outputs. A register with no connected data
// input passes as well.
bool RUVE_CLUSTER::is_simple_output(CDB_ATOM_OTERM* oterm) const {
    const RUVE_CLUSTER_NODE_INFO* info = find(oterm);
    if (!RUVE_CHECK(has_node_info(oterm))) return false;
    if (!info->is_true_output() || !info->m_is_ff) return false;
    CDB_ATOM_NODE* node = oterm->get_my_node();
    for (auto it = RUVE_CLUSTER_MANAGER::const_input_iterator(node, false),
              end = RUVE_CLUSTER_MANAGER::const_input_iterator::end_of(node, false);
         it != end; ++it) {
        CDB_ATOM_OTERM* source = *it ? (*it)->get_source() : nullptr;
        if (!source) continue;
        const RUVE_CLUSTER_NODE_INFO* source_info = find(source);
        if (!RUVE_CHECK(has_node_info(source))) return false;
        if (!source_info->is_true_input()) return false;
    }
    return true;
}

bool RUVE_CLUSTER::is_late_feedback_feasible() const {
    RUVE_ASSERT(!m_dirty);
    for (CDB_ATOM_OTERM* oterm : m_tracked_oterms) {
        const RUVE_CLUSTER_NODE_INFO& info = *find(oterm);
        if (!info.m_is_included) continue;
        // A terminal that feeds a member register must not mix current inputs with values from
        // behind a register. A LUT reading both an input and a member register fed by an input has
        // minimum 0 and maximum 1, so it rules the late rule out.
        if (info.m_feeding_ff_count > 0 && (info.m_is_ff || info.m_max_input_distance > 0) &&
            info.m_min_input_distance == 0)
            return false;
        // A member register that the outputs reach through a register stage
        // is read one cycle back, so it must be an address bit: one the late
        // rule leaves out (it feeds the member registers through logic, not
        // directly) would need its data from two cycles back, which no
        // address holds.
        if (info.m_is_ff && info.m_max_output_distance > 0 && !info.is_state(false)) return false;
    }
    return true;
}

bool RUVE_CLUSTER::choose_feedback_rule() {
    // The input iterators follow m_early_feedback, so the flag must be set to the rule being tried
    // before each count.
    const auto count_inputs = [this]() {
        int count = 0;
        for (auto it = inputs_begin(), end = inputs_end(); it != end; ++it) ++count;
        return count;
    };
    m_early_feedback = true;
    const int early = count_inputs();
    if (is_late_feedback_feasible()) {
        m_early_feedback = false;
        // Early wins only with strictly fewer inputs: 6 early against 7 late keeps early, while 8
        // against 8 goes to late.
        if (early < count_inputs()) m_early_feedback = true;
    }
    return m_early_feedback;
}

void RUVE_CLUSTER::print() const {
    RUVE_DEBUG.msg(100, "Printing Cluster");
    int printed = 0;
    for (CDB_ATOM_OTERM* oterm : m_tracked_oterms) {
        const CDB_ATOM_NODE* node = oterm->get_my_node();
        RUVE_DEBUG.msg(100, "Node ID %d (%s) %s", node ? node->get_id() : -1, usage_name(oterm),
                       hpath_of(node).c_str());
        find(oterm)->print();
        ++printed;
    }
    RUVE_DEBUG.msg(100, "%d node(s) printed.", printed);
}

const RUVE_CLUSTER_NODE_INFO& RUVE_CLUSTER::get_node_info(CDB_ATOM_OTERM* oterm) const {
    // Gives the returned reference something lasting to refer to when the terminal is not tracked.
    static const RUVE_CLUSTER_NODE_INFO s_untracked;
    const RUVE_CLUSTER_NODE_INFO* info = find(oterm);
    if (!info) {
        RUVE_INTERNAL_ERROR("m_node_info.exists(oterm)");
        return s_untracked;
    }
    return *info;
}

RUVE_CLUSTER_NODE_INFO* RUVE_CLUSTER::get_node_info_ptr(CDB_ATOM_OTERM* oterm) {
    // The caller can write through the pointer, so the distances count as stale from here on, and
    // the iterators assert until the cluster is annotated again.
    m_dirty = true;
    RUVE_CLUSTER_NODE_INFO* info = find(oterm);
    if (!info) RUVE_INTERNAL_ERROR("m_node_info.exists(oterm)");
    return info;
}

void RUVE_CLUSTER::set_node_info(CDB_ATOM_OTERM* oterm, const RUVE_CLUSTER_NODE_INFO& info) {
    m_dirty = true;
    if (!RUVE_CHECK(oterm)) return;
    if (RUVE_CLUSTER_NODE_INFO* kept = find(oterm))
        *kept = info;
    else
        m_node_info.insert(oterm, info);
    // Needed for a new record and harmless for a known one; it keeps the set and the records in
    // step.
    m_tracked_oterms.insert(oterm);
}

RUVE_CLUSTER::const_iterator::const_iterator(const RUVE_CLUSTER* cluster, node_info_iterator position, int kind)
    : m_cluster(cluster), m_position(position), m_kind(kind) {
    // An unknown kind is reported and the iterator placed at the end, so a loop over it does
    // nothing.
    if (kind < 0 || kind > 2) {
        RUVE_INTERNAL_ERROR("illegal iterator type");
        m_position = cluster->m_tracked_oterms.end();
        return;
    }
    skip();
}

bool RUVE_CLUSTER::const_iterator::matches() const {
    // Relies on each tracked terminal having a record; find() is not tested here.
    const RUVE_CLUSTER_NODE_INFO& info = *m_cluster->find(*m_position);
    switch (m_kind) {
        case 0: return info.is_included();
        case 1: return info.is_output(m_cluster->m_early_feedback);
        // The rule is read from the cluster at each step, so changing m_early_feedback during a
        // loop would change what the rest of it yields.
        default: return info.is_input(m_cluster->m_early_feedback);
    }
}

void RUVE_CLUSTER::const_iterator::skip() {
    while (m_position != m_cluster->m_tracked_oterms.end() && !matches()) ++m_position;
}

RUVE_CLUSTER::const_iterator& RUVE_CLUSTER::const_iterator::operator++() {
    if (m_position != m_cluster->m_tracked_oterms.end()) ++m_position;
    skip();
    return *this;
}

RUVE_CLUSTER::const_iterator RUVE_CLUSTER::make_iterator(bool at_end, int kind) const {
    // Inputs and outputs are judged by the distances, so a changed cluster must be annotated
    // before it is walked.
    RUVE_ASSERT(!m_dirty);
    return const_iterator(this, at_end ? m_tracked_oterms.end() : m_tracked_oterms.begin(), kind);
}

// These walk terminals, not nodes: a LUT cell with two driven outputs comes up twice.
RUVE_CLUSTER::const_iterator RUVE_CLUSTER::nodes_begin() const { return make_iterator(false, 0); }
RUVE_CLUSTER::const_iterator RUVE_CLUSTER::nodes_end() const { return make_iterator(true, 0); }
RUVE_CLUSTER::const_iterator RUVE_CLUSTER::outputs_begin() const { return make_iterator(false, 1); }
RUVE_CLUSTER::const_iterator RUVE_CLUSTER::outputs_end() const { return make_iterator(true, 1); }
RUVE_CLUSTER::const_iterator RUVE_CLUSTER::inputs_begin() const { return make_iterator(false, 2); }
RUVE_CLUSTER::const_iterator RUVE_CLUSTER::inputs_end() const { return make_iterator(true, 2); }

// ---------------------------------------------------------------------------
// Size cost
// ---------------------------------------------------------------------------

long long RUVE_CLUSTER_COST_BY_SIZE::TOKEN_BY_SIZE::get_bits() const {
    // The size of a table with one word per input combination: 10 inputs and 8 outputs give 1024 *
    // 8 = 8192 bits. Sizes that do not fit give LLONG_MAX, so they rank as the most expensive.
    if (m_outputs <= 0 && m_inputs <= 62) return 0;
    // Tested before the shift, since 1ll << 63 does not fit a signed 64-bit value.
    if (m_inputs > 62 || m_inputs < 0) return LLONG_MAX;
    const long long words = 1ll << m_inputs;
    // Dividing first avoids the overflow it looks for: with 62 inputs the quotient is 1, so one
    // output still fits and two give LLONG_MAX.
    if (m_outputs > LLONG_MAX / words) return LLONG_MAX;
    return words * m_outputs;
}

void RUVE_CLUSTER_COST_BY_SIZE::TOKEN_BY_SIZE::print() const {
    RUVE_DEBUG.msg(100, "Token cost:");
    RUVE_DEBUG.msg(100, "  %6d inputs", m_inputs);
    RUVE_DEBUG.msg(100, "  %6d outputs", m_outputs);
    RUVE_DEBUG.msg(100, "  %6d nodes", m_nodes);
    RUVE_DEBUG.msg(100, "  %6d comb nodes", m_comb_nodes);
    RUVE_DEBUG.msg(100, "  %6d carryin nodes", m_carryin_nodes);
    RUVE_DEBUG.msg(100, "  %6d carryout nodes", m_carryout_nodes);
    if (m_inputs > 20) {
        RUVE_DEBUG.msg(100, "    many bits");
        return;
    }
    RUVE_DEBUG.msg(100, "  %6lld bits", get_bits());
    // Nodes spent on getting a carry in or out are no gain and are taken off: 12 comb nodes with
    // one of each leave 10, so 8192 bits print as 819.20. The test below also avoids a division by
    // zero.
    const int comb = m_comb_nodes - m_carryin_nodes - m_carryout_nodes;
    if (comb > 0) RUVE_DEBUG.msg(100, "  %6.2lf bits / comb_node", double(get_bits()) / comb);
}

// Measures the cluster under the early rule, then takes the late rule's numbers if that needs
// fewer inputs. The cluster must be annotated, as the iterators require. The token is newly
// allocated and handed to the caller.
RUVE_CLUSTER_COST_BY_SIZE::TOKEN_BY_SIZE* RUVE_CLUSTER_COST_BY_SIZE::get_token_by_size(RUVE_CLUSTER& cluster) {
    TOKEN_BY_SIZE* token = mem_new_wrapper<TOKEN_BY_SIZE>(__FILE__);
    RUVE_RAM_MAP_UTIL* util = RUVE_RAM_MAP_UTIL::get_instance();
    // The rule is switched just for measuring and put back at the end, so the cluster keeps the
    // one it had.
    const bool saved_rule = cluster.m_early_feedback;
    cluster.m_early_feedback = true;
    for (auto it = cluster.nodes_begin(), end = cluster.nodes_end(); it != end; ++it) {
        CDB_ATOM_OTERM* oterm = *it;
        if (!RUVE_CHECK(oterm)) continue;
        CDB_ATOM_NODE* node = oterm->get_my_node();
        if (!RUVE_CHECK(node)) continue;
        if (!cluster.get_node_info(oterm).m_is_first_oterm) continue;
        ++token->m_nodes;
        // Without the utility object the comb count stays 0.
        if (util && util->is_comb(node)) ++token->m_comb_nodes;
    }
    for (auto it = cluster.inputs_begin(), end = cluster.inputs_end(); it != end; ++it) {
        ++token->m_inputs;
        // An input that is a carry output comes from a carry chain outside, and is noted as a
        // carry that has to be brought in.
        if ((*it)->get_any_usage_as() == DB_CARRY_OUT) ++token->m_carryin_nodes;
    }
    for (auto it = cluster.outputs_begin(), end = cluster.outputs_end(); it != end; ++it) {
        CDB_ATOM_OTERM* oterm = *it;
        if (cluster.is_simple_output(oterm)) continue;
        ++token->m_outputs;
        if (oterm->get_any_usage_as() != DB_CARRY_OUT) continue;
        ++token->m_carryout_nodes;
        // Such a chain costs two nodes for its one carry output: the one counted above and this
        // extra one.
        if (util && util->is_carry_chain_requiring_extra_carry_lut(oterm)) ++token->m_carryout_nodes;
    }
    if (cluster.is_late_feedback_feasible()) {
        cluster.m_early_feedback = false;
        int inputs = 0, outputs = 0;
        for (auto it = cluster.inputs_begin(), end = cluster.inputs_end(); it != end; ++it) ++inputs;
        for (auto it = cluster.outputs_begin(), end = cluster.outputs_end(); it != end; ++it) ++outputs;
        // Every input doubles the table, so inputs decide. Both numbers are replaced together
        // because they belong to one rule: 10 inputs with 4 outputs take 4096 bits, 9 with 5 take
        // 2560.
        if (inputs < token->m_inputs) {
            token->m_inputs = inputs;
            token->m_outputs = outputs;
        }
    }
    cluster.m_early_feedback = saved_rule;
    return token;
}
