// Register retiming: the per-iteration push engine (critical cells, forward
// and backward pushes, skew-driven pushes, node splitting), the MAC and RAM
// moves and the insertion steps every family shares.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_fanout_filter.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_nt.h"
#include "db/ruve/ruve_opt_skew.h"
#include "db/ruve/ruve_retiming.h"
#include "db/ruve/ruve_shift_reg_manager.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"

namespace {

// The modification operation whose dont-touch forbids retiming an output.
const e_AMM_ATOM_MOD_OPS RETIME_MOD_OP = 5;
// The share of mobility a register keeps after a failed skew move.
const double MOBILITY_RATE = 0.2;
// The most copies a split may make.
const int MAX_SPLIT_COPIES = 4;

// A null node gives false, so callers may ask before they have checked the pointer. Both kinds of
// MAC atom count, the multiplier and the output block, and code that needs just one of them asks
// the node itself.
bool is_mac(const CDB_ATOM_NODE* node) { return node && (node->is_mac_out() || node->is_mac_mult()); }

// Whether the two signals are the same clock or clear (every compared field).
bool same_signal(const RETIME_REG_SIGNAL& a, const RETIME_REG_SIGNAL& b) {
    // Two signals that are both absent compare equal, since their sources are null and their other
    // fields match, so two registers without an enable agree on it. A tie to GND and a tie to VCC
    // differ although both have a null source.
    return a.source == b.source && a.is_gnd == b.is_gnd && a.is_vcc == b.is_vcc && a.global_type == b.global_type &&
           a.inverted == b.inverted && a.boundary_port_id == b.boundary_port_id;
}

// A node that is null or has no instance name yields an empty string, not a null pointer, so the
// result can go straight into a %s trace.
const char* leaf_name(const CDB_ATOM_NODE* node) {
    const HDB_INSTANCE_NAME* name = node ? node->get_instance_name() : nullptr;
    return name ? name->get_leaf().c_str() : "";
}

}  // namespace

// ---------------------------------------------------------------------------
// The iteration
// ---------------------------------------------------------------------------

int RUVE_RETIMING::do_iter() {
    // The order is fixed: init_iteration sorts the netlist into m_topo_order and fills
    // m_valid_nodes, the search walks that order, and the pushes then trust both. The return value
    // counts circuit changes, and zero means that this iteration counted no change.
    init_iteration();
    NODE_SET critical = find_critical_nodes();
    int count = 0;
    if (!m_skew_mode) {
        count = retime_critical_nodes(critical);
    } else {
        // In skew mode the critical set is a filter and not a work list: the skew queue picks the
        // registers to move, and a cell outside the set is refused.
        count = run_opt_skew_iteration(&critical);
        if (m_timing) m_timing->flag_need_timing_update(true);
    }
    // The fanout lists are kept for the pushes only: dropped before the
    // end-of-iteration edits, they log none of them (an end-of-iteration
    // step that asks again gets lists made afresh).
    m_reuse_fanouts.reset();
    // Splits, demuxes and orphan deletions are added to the pushes, so an iteration in which no
    // push succeeded can still return a positive count and be treated as a change.
    count += fini_iteration();
    m_reuse_fanouts.reset();
    if (count > 0) {
        RUVE_DEBUG.msg(100, "RTM circuit modifications: %d", count);
        m_no_change_yet = false;
        if (m_api) m_api->update_partition_boundary_info();
    }
    return count;
}

// Drops what the last iteration collected and prepares what this one reads: the set of live atoms,
// the sorted order and the MAC and RAM slices. Atoms can be deleted during an iteration, so
// pointers kept from an earlier one must not survive into the next.
void RUVE_RETIMING::init_iteration() {
    // Outputs made from here on are this iteration's new outputs.
    CDB_ATOM_OTERM::begin_new_iteration();
    m_valid_nodes.clear();
    m_nodes_to_split.clear();
    m_nodes_to_demux.clear();
    m_new_iterms.clear();
    m_new_registers.clear();
    m_removed_registers.clear();
    m_regout_parent.clear();
    // With the ages cleared, each register counts as age 0 again at the start of an iteration. The
    // age limit therefore bounds how often a register is moved on within one iteration, not over
    // the whole run.
    m_register_ages.clear();
    m_forward_pushed_iterms.clear();
    // Tested after the clears, so that a missing netlist leaves empty sets behind and not the
    // atoms of the last iteration.
    if (!RUVE_CHECK(m_netlist)) return;
    for (CDB_ATOM_NODE* node : *m_netlist) {
        if (!node) {
            RUVE_INTERNAL_ERROR("node");
            continue;
        }
        // Later code takes membership in this set as proof that a stored pointer is still a live
        // atom, without reading the atom. It must therefore start out complete, and a deletion has
        // to erase its atom here.
        m_valid_nodes.insert(node);
    }

    RUVE_DEBUG.msg(100, "RTM topologically sorting netlist");
    sort_netlist_topologically();
    RUVE_DEBUG.msg(100, "RTM done topologically sorting netlist");

    // The MAC moves give up when find_mac_slice has no slice for their atom, and a listed RAM atom
    // without a slice is reported as an internal error. Both tables must therefore exist before
    // any push starts.
    if (m_mac_retiming_enabled) setup_mac_slices();
    if (m_ram_retiming_enabled) setup_ram_slices();
}

namespace {

// Whether some fanout of one of the outputs of `port` (bits 0..width-1 for a
// MAC data output, index 0 otherwise) has a slack ratio below `threshold`.
template <typename RATIO>
bool has_critical_fanout(const CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port, int width, double threshold,
                         RATIO ratio) {
    // Stops at the first fanout below the threshold; a ratio equal to the threshold is not
    // critical. Missing output bits are passed over, and a width of 0 gives false.
    for (int bit = 0; bit < width; ++bit) {
        const CDB_ATOM_OTERM* oterm = node->get_output_term_by_type(port, bit);
        for (CDB_ATOM_ITERM* fanout = oterm ? oterm->get_first_fanout() : nullptr; fanout;
             fanout = fanout->get_next_fanout())
            if (ratio(fanout) < threshold) return true;
    }
    return false;
}

// Cache hints for the first lines of an atom (its kinds, class, terms and id).
void prefetch_atom(const CDB_ATOM_NODE* node) {
    // The three hints cover offsets 0, 64 and 128 and are formed from the address alone, so no
    // field of the atom is read here.
    if (!node) return;
    const char* p = reinterpret_cast<const char*>(node);
    tdb_prefetch(p);
    tdb_prefetch(p + 64);
    tdb_prefetch(p + 128);
}

// Cache hints for the whole of an atom (its kinds, class, term tables, id and
// power-up value), of a term's 80-byte block, and of an atom's term tables.
void prefetch_whole_atom(const CDB_ATOM_NODE* node) {
    // Takes no null pointer, unlike prefetch_atom, so callers test first. The fourth hint is for
    // the atom's last byte, which brings in the tail that the hints at 0, 64 and 128 may not
    // reach.
    const char* p = reinterpret_cast<const char*>(node);
    tdb_prefetch(p);
    tdb_prefetch(p + 64);
    tdb_prefetch(p + 128);
    tdb_prefetch(p + sizeof(CDB_ATOM_NODE) - 1);
}

// Two hints are enough for a term that starts on a 64-byte line: its 80 bytes run from 0 to 79 and
// touch two lines, one hinted by the first byte and one by the last. Null is accepted because term
// tables and fanout links can yield it.
template <class TERM>
void prefetch_term(const TERM* term) {
    if (!term) return;
    tdb_prefetch(term);
    tdb_prefetch(reinterpret_cast<const char*>(term) + sizeof(TERM) - 1);
}

// Reads the table headers inside the atom, so the atom itself should have been hinted some steps
// before. The first and last input entries are hinted because the input table may spread over more
// than one line; for the outputs the start is enough.
void prefetch_term_tables(const CDB_ATOM_NODE* node) {
    const CDB_ITERM_TABLE& inputs = node->get_input_terms();
    const CDB_OTERM_TABLE& outputs = node->get_output_terms();
    if (!inputs.empty()) {
        tdb_prefetch(inputs.data());
        tdb_prefetch(inputs.data() + inputs.size() - 1);
    }
    if (!outputs.empty()) tdb_prefetch(outputs.data());
}

// Reads the entries of both tables to reach the terms, which is why prefetch_push_level hints the
// tables one level before it calls this.
void prefetch_terms(const CDB_ATOM_NODE* node) {
    for (const CDB_ATOM_ITERM* iterm : node->get_input_terms()) prefetch_term(iterm);
    for (const CDB_ATOM_OTERM* oterm : node->get_output_terms()) prefetch_term(oterm);
}

// The number of cells a push looks ahead of (see prefetch_push_level).
constexpr int PUSH_LEVELS = 8;

// Cache hints for what a backward push across `cell` reads first, one level
// of pointers at a time: level 1 hints the atom, and each later level reads
// what the levels before hinted and hints the next: the atom's output table,
// its combinational output, the first reader of that output, the reader's
// atom and the second reader, and then the term tables and terms of the
// readers' atoms (the register a push takes is usually the first or the
// second reader) and of the cell itself, which the push reads first.  A
// level may not hold in the caches for long while the pushes in between
// run: the last levels hint what the push reads.  `cell` must be live for a
// level above 1.
void prefetch_push_level(const CDB_ATOM_NODE* cell, int level) {
    // This level computes addresses and reads nothing from the cell, so it does no harm for a cell
    // that has been freed. The caller depends on that: it tests its farthest cell for null alone.
    if (level <= 1) {
        prefetch_whole_atom(cell);
        return;
    }
    if (level == 2) {
        if (!cell->get_output_terms().empty()) tdb_prefetch(cell->get_output_terms().data());
        return;
    }
    // Nothing is kept from one level to the next, so each call from level 3 upwards walks again
    // from the cell. The repeated reads are cheap when the earlier levels have already brought
    // those lines in.
    const CDB_ATOM_OTERM* comb = cell->get_output_term_by_type(DB_COMB_OUT, 0);
    if (level == 3) {
        prefetch_term(comb);
        return;
    }
    const CDB_ATOM_ITERM* first = comb ? comb->get_first_fanout() : nullptr;
    if (level == 4) {
        prefetch_term(first);
        return;
    }
    // Each level reads only what an earlier level hinted.
    const CDB_ATOM_ITERM* second = first ? first->get_next_fanout() : nullptr;
    const CDB_ATOM_NODE* first_atom = first ? first->get_my_node() : nullptr;
    if (level == 5) {
        if (first_atom) prefetch_whole_atom(first_atom);
        prefetch_term(second);
        return;
    }
    const CDB_ATOM_NODE* second_atom = second ? second->get_my_node() : nullptr;
    if (level == 6) {
        if (first_atom) prefetch_term_tables(first_atom);
        if (second_atom) prefetch_whole_atom(second_atom);
        prefetch_term_tables(cell);
    } else if (level == 7) {
        if (first_atom) prefetch_terms(first_atom);
        if (second_atom) prefetch_term_tables(second_atom);
        for (const CDB_ATOM_ITERM* iterm : cell->get_input_terms()) prefetch_term(iterm);
    } else if (second_atom) {
        prefetch_terms(second_atom);
    }
}

}  // namespace

// Reads the atom's id and its input table header, so it is called for atoms that prefetch_atom
// hinted a few steps earlier. The bound test covers an atom whose index lies beyond the kept
// verdicts; it then gets no hint for them.
void RUVE_RETIMING::prefetch_atom_inputs(const CDB_ATOM_NODE* node) const {
    if (!node) return;
    const CDB_ITERM_TABLE& terms = node->get_input_terms();
    if (!terms.empty()) tdb_prefetch(terms.data());
    const size_t id = sorted_ratios_index(node->get_id());
    if (id < m_sorted_ratios.size()) tdb_prefetch(&m_sorted_ratios[id]);
}

// Chooses cells by slack ratio without asking whether a push is possible, which the push itself
// finds out. Logic cells and MACs qualify through critical inputs in either direction. A forward
// pass also lists MAC output blocks and RAMs for the sake of their outputs, because a register
// packed there can be moved out.
NODE_SET RUVE_RETIMING::find_critical_nodes() {
    NODE_SET result;
    // The list names live atoms only: what was freed before does not matter.
    m_freed_since_listing.clear();
    if (!RUVE_CHECK(m_net_util)) return result;
    RUVE_DEBUG.msg(100, "Going through critical nodes in %s topological order",
                   m_retime_backwards ? "reverse" : "forward");
    auto ratio = [this](CDB_ATOM_ITERM* iterm) { return get_slack_ratio(iterm); };
    // The critical-input questions take the verdicts the sort read while
    // nothing has changed since (nothing below edits the netlist or the
    // timing).
    m_sorted_ratios_in_use = m_sorted_ratios_valid && m_sorted_ratios_edits == cdb_netlist_edits &&
                             m_sorted_ratios_timing_writes == tdb_edge_timing_writes &&
                             m_sorted_ratios_threshold == m_slack_ratio_threshold;
    // One ratio reader for every cell's critical-input question, made once
    // for the search (nothing below changes what it looks at).
    std::optional<RUVE_TIMING::SLACK_RATIO_READER> reader;
    if (m_timing) reader.emplace(m_timing);
    // Declared after `reader` and so destroyed before it: the reader outlives the scope that holds
    // its address. Without timing there is no reader and the scope gets a null pointer.
    WALK_READER_SCOPE scope(&m_walk_reader, reader ? &*reader : nullptr);
    // The sorted order, read from its end when pushing backwards (nothing
    // below adds to it).
    const size_t count = m_topo_order.size();
    // Maps a step to a position in the sorted order. With five atoms, step 0 reads index 4 in a
    // backward pass and index 0 in a forward one.
    auto at = [&](size_t k) { return m_topo_order[m_retime_backwards ? count - 1 - k : k]; };
    // The sorted order is not the order of the atoms in memory: each atom
    // is hinted AHEAD atoms before it is looked at, and its input table and
    // its kept verdicts (read from the atom) half as far ahead.
    constexpr size_t AHEAD = 16;
    for (size_t k = 0; k < count; ++k) {
        // At step 0 this hints atom 16 and the input table of atom 8. An atom thus gets its own
        // hint sixteen steps before its turn and its inputs eight steps later, when reading the
        // atom for its table address should be cheap.
        if (k + AHEAD < count) prefetch_atom(at(k + AHEAD));
        if (k + AHEAD / 2 < count) prefetch_atom_inputs(at(k + AHEAD / 2));
        CDB_ATOM_NODE* node = at(k);
        if (!node) continue;
        const bool lcell = m_net_util->is_lcell(node);
        const bool mac = m_mac_retiming_enabled && is_mac(node);
        const bool ram = m_ram_retiming_enabled && node->is_ram();
        // Atoms of other kinds stop here, as do MACs and RAMs whose retiming is off, so they are
        // not offered to insert_node_to_demux at the end of the loop body either.
        if (!lcell && !mac && !ram) continue;

        if ((m_net_util->is_lut(node) || m_net_util->is_lcell_hsadder(node)) && has_critical_inputs(node)) {
            result.insert(node);
            // forward_push moves a carry chain as a whole and fails if one of its cells cannot
            // supply a fitting register. A critical chain cell therefore hands its fanins on as
            // well, so that pushes through them can bring registers up to the chain.
            if (!m_retime_backwards && m_net_util->is_lcell_part_of_a_carry_chain(node))
                insert_all_non_crit_fanins(node, &result);
        }
        if (m_mac_retiming_enabled && is_mac(node)) {
            if (mac_has_critical_inputs(node)) {
                result.insert(node);
            } else if (!m_retime_backwards && node->is_mac_out()) {
                const int width = static_cast<int>(CUT_MAC_UTIL::get_output_port_width(node, DB_DATA_OUT));
                // Skew mode waives the fanout test, because the set then just limits which cells
                // the skew queue may push and the skews decide about the move.
                if (m_skew_mode ||
                    has_critical_fanout(node, DB_DATA_OUT, width, m_slack_ratio_threshold, ratio))
                    result.insert(node);
            }
        }
        if (m_ram_retiming_enabled && !m_retime_backwards && node->is_ram() && is_ram_output_critical(node))
            result.insert(node);
        // Asked for every atom that passed the kind test above, whether or not it turned out
        // critical.
        insert_node_to_demux(node);
    }
    // The pushes that follow edit the netlist, so from here on a critical-input question must not
    // be answered from the verdicts kept by the sort.
    m_sorted_ratios_in_use = false;
    RUVE_DEBUG.msg(100, "returning critical node set of %d nodes", static_cast<int>(result.size()));
    return result;
}

// A cell outside a chain is returned unchanged, as is a chain's first cell. In a closed chain A,
// B, C asked from B, the walk goes to A, then to C, and stops because the cell before C is B. The
// result is C, the cell that follows the one asked about, so a forward walk from it still meets
// every cell.
CDB_ATOM_NODE* RUVE_RETIMING::first_cell_of_chain(CDB_ATOM_NODE* cell) {
    if (!RUVE_CHECK(cell) || !RUVE_CHECK(m_net_util)) return cell;
    if (!m_net_util->is_lcell_part_of_a_carry_chain(cell)) return cell;
    CDB_ATOM_NODE* head = cell;
    // A closed chain would walk forever: stop when the walk comes round.
    for (CDB_ATOM_NODE* prev = m_net_util->prev_node_in_chain(head); prev && prev != cell;
         prev = m_net_util->prev_node_in_chain(prev))
        head = prev;
    return head;
}

// The direction comes from m_retime_backwards, which the caller must set first. The result is the
// number of moves made: at most 1 for a logic cell and up to 2 for a MAC, which can first give up
// its output register and then take another one across.
int RUVE_RETIMING::opt_skew_push(CDB_ATOM_NODE* atom) {
    int count = 0;
    if (!RUVE_CHECK(atom) || !RUVE_CHECK(m_net_util)) return 0;
    RUVE_DEBUG.msg(100, "   OPT SKEW PUSH: %d", atom->get_id());
    if (m_net_util->is_lcell(atom) && m_valid_nodes.contains(atom)) {
        // The fallback register belongs to the push of a single chain. Were it left valid, a cell
        // with no register of its own could adopt the one remembered from an unrelated chain.
        m_push_reg_valid = false;
        CDB_ATOM_NODE* cell = first_cell_of_chain(atom);
        const bool pushed = m_retime_backwards ? backward_push(cell, false) : forward_push(cell, false);
        if (pushed) {
            ++count;
            if (m_api) m_api->fsyn_debug_checkpoint(__FILE__, __LINE__, false);
        }
    }
    // A MAC moves only while MAC retiming is on, as in the iteration.
    if (is_mac(atom) && m_mac_retiming_enabled) count += retime_mac_node(atom, false);
    return count;
}

// A backward pass makes at most one move. A forward pass tries two in a fixed order: the output
// register is unpacked first, and then a register is pushed across the block. The second move
// refuses while the output registers are occupied, so the first one makes its room.
int RUVE_RETIMING::retime_mac_node(CDB_ATOM_NODE* mac, bool need_critical_output) {
    int count = 0;
    RUVE_DEBUG.msg(100, "%s", "");
    RUVE_DEBUG.msg(100, "MAC: attempting to retime {%s}", leaf_name(mac));
    if (m_retime_backwards) {
        if (m_mac_back_pushes_enabled && pushback_mac_output_register(mac)) {
            RUVE_DEBUG.msg(100, "MAC: performed pushback!!!");
            ++count;
            if (m_api) m_api->fsyn_debug_checkpoint(__FILE__, __LINE__, false);
        }
        return count;
    }
    if (mac->is_mac_out()) {
        auto ratio = [this](CDB_ATOM_ITERM* iterm) { return get_slack_ratio(iterm); };
        const int width = static_cast<int>(CUT_MAC_UTIL::get_output_port_width(mac, DB_DATA_OUT));
        const bool wanted =
            !need_critical_output || has_critical_fanout(mac, DB_DATA_OUT, width, m_slack_ratio_threshold, ratio);
        if (wanted && pushforward_mac_output_register(mac)) {
            RUVE_DEBUG.msg(100, "MAC: performed pushforward (really just unpacking MACOUT registers)!!!");
            ++count;
            if (m_api) m_api->fsyn_debug_checkpoint(__FILE__, __LINE__, false);
        }
    }
    // Tried even when no output register was moved out above, since the output may have been free
    // from the start. It is also the sole forward move for a multiplier.
    if (m_mac_fwd_pushes_enabled && forward_push_across_mac(mac)) {
        RUVE_DEBUG.msg(100, "MAC: performed pushforward!!!");
        ++count;
        if (m_api) m_api->fsyn_debug_checkpoint(__FILE__, __LINE__, false);
    }
    return count;
}

// Pushes the listed cells one after another and returns how many moves succeeded. The list was
// made before the first push, so each entry is tested again for being alive when its turn comes.
int RUVE_RETIMING::retime_critical_nodes(const NODE_SET& critical) {
    int count = 0;
    if (!RUVE_CHECK(m_net_util)) return 0;
    // A push earlier in this iteration may have deleted an atom of the list:
    // its memory is freed, so it is not read (every live atom is a member).
    // A new atom may since have taken its address.
    auto live = [this](const CDB_ATOM_NODE* node) {
        return node && !m_freed_since_listing.contains(node) && m_valid_nodes.contains(node);
    };
    // The pushes of a backward pass read atoms and terms spread over the
    // whole netlist: while one cell is pushed, the cells next in the list
    // come into the caches a level of pointers at a time, the nearest the
    // deepest (a cell PUSH_LEVELS ahead gets its atom hinted, the next one
    // the deepest level).  The hints read live atoms only.
    std::vector<CDB_ATOM_NODE*> listed;
    if (m_retime_backwards) listed.assign(critical.begin(), critical.end());
    // `k` is the position of the current cell in `listed`. It is raised before the dead entries
    // are skipped, so it keeps step with the loop over `critical` and the distances ahead stay
    // right.
    size_t k = 0;
    for (CDB_ATOM_NODE* node : critical) {
        if (m_retime_backwards) {
            // A cell eight places ahead gets level 1 and the next cell gets level 8. Seen from one
            // cell, levels 1 to 8 arrive over the eight steps before its own push, each relying on
            // the lines that the previous step asked for.
            for (int ahead = PUSH_LEVELS; ahead >= 1; --ahead) {
                if (k + size_t(ahead) >= listed.size()) continue;
                CDB_ATOM_NODE* next = listed[k + size_t(ahead)];
                // Only the farthest cell gets by with a null test, because level 1 reads nothing
                // from it. The deeper levels follow its pointers, so those cells must still be
                // live.
                if (ahead == PUSH_LEVELS ? next != nullptr : live(next))
                    prefetch_push_level(next, PUSH_LEVELS + 1 - ahead);
            }
            ++k;
        }
        if (!live(node)) continue;
        if (m_net_util->is_lcell(node)) {
            m_push_reg_valid = false;
            // The whole chain is pushed from its first cell whichever member was critical. Two
            // critical cells of one chain therefore each ask for a push of that same chain.
            CDB_ATOM_NODE* cell = first_cell_of_chain(node);
            const bool pushed = m_retime_backwards ? backward_push(cell, false) : forward_push(cell, false);
            if (pushed) {
                ++count;
                if (m_api) m_api->fsyn_debug_checkpoint(__FILE__, __LINE__, false);
            }
        } else if (is_mac(node)) {
            if (!m_mac_retiming_enabled) {
                RUVE_INTERNAL_ERROR("m_mac_retiming_enabled");
                continue;
            }
            // Outside skew mode the MAC's output register is moved forward just when one of its
            // readers is critical. Otherwise the move would cost registers in the fabric without
            // helping a critical path.
            count += retime_mac_node(node, !m_skew_mode);
        } else if (node->is_ram()) {
            if (!m_ram_retiming_enabled) {
                RUVE_INTERNAL_ERROR("m_ram_retiming_enabled");
                continue;
            }
            // Slices are stored under the logical RAM name, so all listed atoms of one logical
            // memory lead to the same slice.
            auto it = m_ram_slices.find(CUT_RAM_UTIL::get_logical_name_str(node));
            if (it == m_ram_slices.end() || !it->second) {
                RUVE_INTERNAL_ERROR("slice");
                continue;
            }
            // The slice is handled once: unpack_slice sets the flag even when nothing could be
            // moved, and the other listed atoms of this memory then pass by here without being
            // counted.
            if (!it->second->unpacked && unpack_slice(it->second.get())) ++count;
        }
    }
    return count;
}

// Does the work that the pushes put off. Cells are split and demuxed first, and then the registers
// that lost all their readers are deleted. The result counts those edits for do_iter.
int RUVE_RETIMING::fini_iteration() {
    int count = 0;
    // The split queue is filled while a backward push checks the readers of an output. In skew
    // mode the direction changes from entry to entry, so the last value of m_retime_backwards does
    // not tell whether cells were queued.
    if (m_retime_backwards || m_skew_mode) count += split_nodes();
    count += demux_nodes();

    // Orphans in ascending atom id, with the ids the table read as each
    // register was listed (no atom is read to order them).
    std::vector<std::pair<int, CDB_ATOM_NODE*> > orphans;
    m_removed_registers.sorted_by_id(&orphans);
    for (const auto& orphan : orphans) {
        CDB_ATOM_NODE* reg = orphan.second;
        if (!reg) {
            RUVE_INTERNAL_ERROR("node");
            continue;
        }
        // A register deleted since it was listed has left the set (asked by
        // its listed id: a freed register is not read).
        if (!m_removed_registers.contains_id(orphan.first)) continue;
        CDB_ATOM_OTERM* regout = reg->get_output_term_by_type(DB_REG_OUT, 0);
        // A register listed as removed may still feed cells that no push touched. It is deleted
        // just when its register output has no reader left.
        if (regout && !regout->has_fanout()) {
            delete_register(reg);
            ++count;
        }
    }

    RUVE_SHIFT_REG_MANAGER* manager = m_skew_mode && m_opt_skew ? m_opt_skew->get_shift_reg_manager() : nullptr;
    if (manager) {
        for (int id : manager->get_nodes_to_remove()) {
            CDB_ATOM_NODE* node = m_api ? m_api->get_atom_from_int_id(id) : nullptr;
            if (node) {
                // The node leaves each of these sets before its memory goes, since they hold plain
                // pointers that would otherwise dangle. These deletions are not added to `count`:
                // the shortening of the shift register was counted when run_opt_skew_iteration
                // made it.
                m_valid_nodes.erase(node);
                m_nodes_to_demux.erase(node);
                m_nodes_to_split.erase(node);
                m_new_registers.erase(node);
                m_removed_registers.erase(node);
                m_api->delete_atom(node);
            }
        }
        manager->cleanup();
    }
    return count;
}

// Planning writes to the temporary sets, and this call turns a finished plan into the one that
// takes effect. The moves call it right before fini_retiming_move, once nothing more can refuse,
// so a push that gives up halfway leaves the main sets as they were.
void RUVE_RETIMING::copy_tmp_lists_to_main_lists() {
    for (CDB_ATOM_NODE* node : m_tmp_regs_to_remove) m_regs_to_remove.insert(node);
    // The planned sets are not read again before the next move clears them:
    // an empty main set takes the planned one whole.
    for (auto sets : {std::make_pair(&m_tmp_reg_iterms_1, &m_new_reg_iterms_1),
                      std::make_pair(&m_tmp_reg_iterms_2, &m_new_reg_iterms_2)}) {
        // Inputs that are due a register in this move are recorded here, which keeps
        // find_reusable_register from borrowing a register through them.
        for (const RETIME_ITERM& ri : *sets.first) m_reg_iterms.insert(ri.iterm);
        if (sets.second->empty())
            sets.second->swap(*sets.first);
        else
            sets.second->insert(sets.first->begin(), sets.first->end());
    }
}

// ---------------------------------------------------------------------------
// Push planning
// ---------------------------------------------------------------------------

bool RUVE_RETIMING::forward_push(CDB_ATOM_NODE* cell, bool check_only) {
    // Moves the registers at the data inputs of a whole carry chain, or of a single cell, to the
    // outputs. The first cell is gathered once as a trial, then each cell is gathered and planned
    // in chain order, and the plan is committed at the end if all of them agreed.
    if (!RUVE_CHECK(cell) || !RUVE_CHECK(m_net_util)) return false;
    RUVE_DEBUG.msg(100, "forward_push (): %s", leaf_name(cell));
    RETIME_REG chain_reg;
    RETIME_REG current;
    init_retiming_move();
    set_operation_name("FWD RTM", cell->get_id());
    if (!forward_push_gather_regs(cell, &chain_reg)) return false;
    // A true answer in check-only mode speaks for the first cell alone. Later cells of the chain
    // may still refuse the real push.
    if (check_only) return true;

    // The trial gather has already filled these containers for the first cell. The loop below
    // gathers that cell again, so they start empty to keep its entries from appearing twice.
    m_tmp_reg_iterms_2.clear();
    m_reconnect_iterms.clear();
    m_sdata_iterms.clear();
    m_oterm_regs.clear();
    bool carry_low = true;
    bool share_low = true;
    bool valid = initial_carry_flags(cell, &carry_low, &share_low);
    for (CDB_ATOM_NODE* node = cell; node; node = m_net_util->next_node_in_chain(node)) {
        RUVE_DEBUG.msg(100, "forward_push (): curr_node %s", leaf_name(node));
        // A failure clears `valid` but does not leave the loop. Later cells are still looked at,
        // and their gathering can queue nodes for demuxing, which may let a later iteration
        // succeed; just the creation of registers stops.
        if (!is_retime_possible(node) || !forward_push_gather_regs(node, &current) ||
            !reg_compatible(chain_reg, current))
            valid = false;
        // The chain takes over the first synchronous load it meets, so that cells further on are
        // compared with it and get it through chain_reg.
        if (m_sload_push && current.synch_load.source && !chain_reg.synch_load.source)
            chain_reg.synch_load = current.synch_load;
        // A later cell may have no connected data input of its own and then falls back on this
        // register. It is renewed for each cell because the load may just have been added.
        m_push_reg = chain_reg;
        m_push_reg_valid = true;
        if (valid) {
            if (!forward_push_create_regs(node, chain_reg, &carry_low, &share_low)) {
                RUVE_DEBUG.msg(100, "fp: failing on create regs");
                valid = false;
            }
        }
        // A closed chain would walk forever.
        if (m_net_util->next_node_in_chain(node) == cell) break;
    }
    // Up to this point just the temporary containers hold planned registers, so returning is all
    // it takes to abandon the push.
    if (!valid) {
        RUVE_DEBUG.msg(100, "forward_push(): failure");
        return false;
    }
    RUVE_DEBUG.msg(100, "forward_push(): success");
    copy_tmp_lists_to_main_lists();
    fini_retiming_move();
    return true;
}

// Finds the starting values for the carry and share flags of a chain. An open carry input, or one
// tied to anything but VCC, counts as low, and a VCC tie sets carry_low to false; share_low is
// true in each case. False is returned when the input is driven by anything but the carry output
// of the previous cell, and the callers then give up the push.
bool RUVE_RETIMING::initial_carry_flags(CDB_ATOM_NODE* cell, bool* carry_low, bool* share_low) {
    *carry_low = true;
    *share_low = true;
    CDB_ATOM_ITERM* carry_in = cell->get_input_term_by_type(DB_CARRY_IN, 0);
    if (!RUVE_NET_UTIL::is_connected(carry_in)) return true;
    CDB_ATOM_OTERM* source = carry_in->get_source();
    if (!source) {
        if (carry_in->is_logical_vcc()) *carry_low = false;
        return true;
    }
    // Only the previous cell's carry output is a chain link: any other
    // driver's power-up value is unknown.
    CDB_ATOM_NODE* prev = m_net_util->prev_node_in_chain(cell);
    return prev && source->get_my_node() == prev && source->is_used_as(DB_CARRY_OUT);
}

// Moves the registers behind a chain's outputs to its inputs. A first walk looks for a cell that
// can name the register, and a second one checks and plans each cell against it. With check_only
// the answer rests on the first walk alone, yet m_push_reg and its valid flag stay set.
bool RUVE_RETIMING::backward_push(CDB_ATOM_NODE* cell, bool check_only) {
    if (!RUVE_CHECK(cell) || !RUVE_CHECK(m_net_util)) return false;
    // The name is looked up only for a trace that is written.
    if (RUVE_DEBUG.writes(100)) RUVE_DEBUG.msg(100, "backward_push (): %s", leaf_name(cell));
    RETIME_REG chain_reg;
    init_retiming_move();
    // What the gathers below may have written (trace lines, internal
    // errors): see `keep_first` further down.
    const bool push_reg_was_valid = m_push_reg_valid;
    const unsigned long lines_before = RUVE_DEBUG.get_lines_written();
    const size_t errors_before = MSG_INTERNAL_ERROR::reports().size();
    CDB_ATOM_NODE* found = nullptr;
    // The next cell is asked once per step: the end test and the step read
    // the same chain.
    for (CDB_ATOM_NODE *node = cell, *next = nullptr; node; node = next) {
        // The first cells of a chain may have outputs that nobody reads. If just the third of
        // three cells feeds a register, the search passes the first two, and in the second walk
        // those two take that register from m_push_reg.
        if (backward_push_gather_regs(node, &chain_reg)) {
            found = node;
            break;
        }
        next = m_net_util->next_node_in_chain(node);
        if (next == cell) break;
    }
    if (!found) return false;
    // The move gathers the first cell's registers again after clearing its
    // containers.  When that first gather succeeded at the cell itself, from
    // a netlist nothing has edited since, without the fallback to the pushed
    // register (m_push_reg changes below), without unpacking a multiplier
    // and without writing anything, a second gather would make the same
    // register and leave the containers as they are now: the move keeps
    // both instead.
    const bool keep_first = found == cell && !push_reg_was_valid && m_unpacked_mac_iterms.empty() &&
                            RUVE_DEBUG.get_lines_written() == lines_before &&
                            MSG_INTERNAL_ERROR::reports().size() == errors_before;
    // Saved before chain_reg.clear_low is overwritten, so that the first cell, when its gather is
    // kept, is planned with the polarity it was found with.
    const RETIME_REG first_reg = chain_reg;
    m_push_reg_valid = true;
    // A cell without readers adopts m_push_reg as its own register. Forcing the value here makes
    // such a cell plan a register that clears low, whatever the polarity of the register that was
    // found.
    chain_reg.clear_low = true;
    m_push_reg = chain_reg;
    if (check_only) return true;

    if (!keep_first) init_retiming_move();
    set_operation_name("BWD RTM", cell->get_id());
    bool carry_low = true;
    bool share_low = true;
    if (!initial_carry_flags(cell, &carry_low, &share_low)) return false;
    // Made here: most cells stop at the first gather above.
    RETIME_REG current;
    for (CDB_ATOM_NODE *node = cell, *next = nullptr; node; node = next) {
        if (RUVE_DEBUG.writes(100)) RUVE_DEBUG.msg(100, "backward_push (): curr_node %s", leaf_name(node));
        // Unlike forward_push, this walk leaves at the first refusal. That is possible because the
        // main sets are untouched until the copy at the end.
        if (!is_retime_possible(node)) return false;
        if (keep_first && node == cell)
            current = first_reg;
        else if (!backward_push_gather_regs(node, &current))
            return false;
        // The registers are created from `current` and not from chain_reg, because each cell keeps
        // its own clear polarity. chain_reg serves as the yardstick for what all cells must share.
        if (!reg_compatible(chain_reg, current) || !backward_push_create_regs(node, current, &carry_low, &share_low))
            return false;
        next = m_net_util->next_node_in_chain(node);
        if (next == cell) break;
    }

    // A cell input may be driven by the very signal that enables or synchronously clears the
    // moving register. Placing a register on that input is refused, and the whole push with it.
    const CDB_ATOM_OTERM* sclear = chain_reg.synch_clear.source;
    const CDB_ATOM_OTERM* enable = chain_reg.clock_enable.source;
    for (const RETIME_ITERM_SET* set : {&m_tmp_reg_iterms_1, &m_tmp_reg_iterms_2}) {
        for (const RETIME_ITERM& ri : *set) {
            const CDB_ATOM_OTERM* source = ri.iterm ? ri.iterm->get_source() : nullptr;
            // The null test comes first. A chain without an enable or synchronous clear has null
            // here, and an undriven input would otherwise match it.
            if (source && (source == sclear || source == enable)) {
                RUVE_DEBUG.msg(100, "backward_push() : abort, secondary signal reuse");
                return false;
            }
        }
    }
    RUVE_DEBUG.msg(100, "backward_push (): success");
    copy_tmp_lists_to_main_lists();
    fini_retiming_move();
    return true;
}

namespace {

// The largest number of data inputs a family reports for one cell.
const int MAX_DATA_PORTS = 16;

// Selects the families for which a tied DB_DATA_D of a cell in arithmetic mode needs no register.
// forward_push_gather_regs passes over that input.
bool is_four_input_family(int family) { return family == 12 || family == 13 || family == 39; }

}  // namespace

// Raises the age of the move to the oldest register it takes and refuses registers at the limit.
// With a limit of 3, taking registers of age 0 and 2 gives the move age 2, and its new registers
// get age 3. A later push in the same iteration that meets one of them is refused. A limit of 0
// switches the test off.
bool RUVE_RETIMING::take_register_age(CDB_ATOM_NODE* reg_node) {
    const int* age = m_register_ages.find(reg_node->get_id());
    const int reg_age = age ? *age : 0;
    if (reg_age > m_move_register_age) m_move_register_age = reg_age;
    if (m_max_register_age != 0 && reg_age >= m_max_register_age) {
        RUVE_DEBUG.msg(100, "Push aborted due to maximum register age of %d", m_max_register_age);
        return false;
    }
    return true;
}

// Reduces the registers at a cell's data inputs to one description. A connected input without a
// usable register, or registers with different clocks or clears, fail at once. Other differences,
// such as the enable, fail after the drivers have been queued for demuxing.
bool RUVE_RETIMING::forward_push_gather_regs(CDB_ATOM_NODE* cell, RETIME_REG* reg) {
    if (!RUVE_CHECK(cell) || !RUVE_CHECK(reg) || !RUVE_CHECK(m_net_util)) return false;
    int count = 0;
    DB_INPUT_PORT_TYPE ports[MAX_DATA_PORTS];
    set_ports_number_and_names(cell, &count, ports);
    if (count < 0 || count > MAX_DATA_PORTS) {
        RUVE_INTERNAL_ERROR("num_ports <= MAX_DATA_PORTS");
        return false;
    }
    const int family = m_api ? m_api->get_base_family_code() : 0;
    bool first = true;
    bool incompatible = false;
    RETIME_REG reference;
    for (int p = 0; p < count; ++p) {
        CDB_ATOM_ITERM* iterm = cell->get_input_term_by_type(ports[p], 0);
        // An input that is connected but has no driver is a tie. In arithmetic mode these families
        // need no register in front of it, so it must not make the push fail.
        if (is_four_input_family(family) && ports[p] == DB_DATA_D && iterm && iterm->is_connected() &&
            !iterm->get_source() && !iterm->is_inverted() && m_net_util->is_in_arithmetic_mode(cell))
            continue;
        // For such a connection the value comes from the cell's own synchronous data input, so the
        // register is looked for there. The second pass below makes the same exchange so that both
        // look at the same inputs.
        if (is_a_kesmin_qfbk_connection(cell, iterm, ports[p])) iterm = cell->get_input_term_by_type(DB_SYNCH_DATA, 0);
        if (!iterm || !iterm->is_connected()) continue;
        if (family == 27 && m_net_util->is_lcell_hsadder(cell) && !iterm->get_source()) continue;
        RETIME_REG found;
        if (!forward_push_get_reg(iterm, &found)) return false;
        if (first) {
            reference = found;
        } else {
            if (!same_signal(reference.clock, found.clock) || !same_signal(reference.clear, found.clear)) return false;
            // This is a suspicion and not yet a verdict. A synchronous load met at a later input
            // may still be added to the reference, so the second pass compares all registers again
            // with the completed one.
            if (!reg_compatible(reference, found)) incompatible = true;
            if (m_sload_push && found.synch_load.source && !reference.synch_load.source)
                reference.synch_load = found.synch_load;
        }
        CDB_ATOM_NODE* reg_node = found.regout ? found.regout->get_my_node() : nullptr;
        if (!reg_node) {
            RUVE_INTERNAL_ERROR("regout");
            return false;
        }
        if (!take_register_age(reg_node)) return false;
        m_nt_sources.push_back(RUVE_NT_NODE_ID(reg_node->get_id(), 0));
        first = false;
    }
    // No input asked for a register, as happens inside a carry chain whose cell has just ties. The
    // register of the chain is used if there is one, and without it the cell cannot take part.
    if (first) {
        if (!m_push_reg_valid) return false;
        *reg = m_push_reg;
        return true;
    }
    // The gathering starts over, so what the first pass left in these containers is dropped. If
    // each register fits the completed reference this time, control falls through to the success
    // path.
    if (incompatible) {
        m_tmp_reg_iterms_2.clear();
        m_reconnect_iterms.clear();
        m_sdata_iterms.clear();
        m_oterm_regs.clear();
        for (int p = 0; p < count; ++p) {
            CDB_ATOM_ITERM* iterm = cell->get_input_term_by_type(ports[p], 0);
            if (is_a_kesmin_qfbk_connection(cell, iterm, ports[p]))
                iterm = cell->get_input_term_by_type(DB_SYNCH_DATA, 0);
            if (!iterm || !iterm->is_connected()) continue;
            RETIME_REG found;
            if (!forward_push_get_reg(iterm, &found)) return false;
            if (m_sload_push && found.synch_load.source && !reference.synch_load.source)
                reference.synch_load = found.synch_load;
            if (reg_compatible(reference, found)) continue;
            // Every driver is queued and not just the one that clashed, since the difference lies
            // between the registers and either side may be the one that has to be demuxed. The
            // queue is worked off in fini_iteration, so the gain comes in a later iteration.
            for (int q = 0; q < count; ++q) {
                CDB_ATOM_ITERM* input = cell->get_input_term_by_type(ports[q], 0);
                if (is_a_kesmin_qfbk_connection(cell, input, ports[q]))
                    input = cell->get_input_term_by_type(DB_SYNCH_DATA, 0);
                if (!input || !input->is_connected()) continue;
                CDB_ATOM_NODE* queued = nullptr;
                // A synchronous data input belongs to the register inside this same cell, so the
                // cell itself is queued and not the driver of the input.
                if (is_a_kesmin_synch_data_iterm(input))
                    queued = cell;
                else if (input->get_source())
                    queued = input->get_source()->get_my_node();
                if (!queued) continue;
                m_nodes_to_demux.insert(queued);
                RUVE_DEBUG.msg(100, "Inserted node %d to be demuxed", queued->get_id());
            }
            return false;
        }
    }
    *reg = reference;
    return true;
}

// Takes a register from the first output that has readers, asked in the order combinational
// output, sum, second sum. That choice is only a candidate: afterwards each reader of each output
// must have a register that fits it.
bool RUVE_RETIMING::backward_push_gather_regs(CDB_ATOM_NODE* cell, RETIME_REG* reg) {
    if (!RUVE_CHECK(cell) || !RUVE_CHECK(reg) || !RUVE_CHECK(m_net_util)) return false;
    CDB_ATOM_OTERM* comb = m_net_util->is_lut(cell) ? cell->get_output_term_by_type(DB_COMB_OUT, 0) : nullptr;
    CDB_ATOM_OTERM* sum = get_belvick_sumout(cell);
    CDB_ATOM_OTERM* sum1 = get_hsadder_sumout1(cell);
    // The register of the first fanout, which the check below asks about
    // again unless it is known (nothing edits the netlist in between).
    FANOUT_REGISTER first;
    // With a register embedded in the cell itself there is no first reader to remember, so `first`
    // stays unset and the check below asks every fanout afresh.
    if (has_embedded_kesmin_reg(cell)) {
        if (!get_valid_embedded_kesmin_reg(cell, reg)) return false;
    } else if (comb && comb->has_fanout()) {
        if (!backward_push_get_first_fanout_reg_at_oterm(comb, reg, false, &first)) return false;
    } else if (sum && sum->has_fanout()) {
        if (!backward_push_get_first_fanout_reg_at_oterm(sum, reg, false, &first)) return false;
    } else if (sum1 && sum1->has_fanout()) {
        if (!backward_push_get_first_fanout_reg_at_oterm(sum1, reg, false, &first)) return false;
    } else if (m_push_reg_valid) {
        *reg = m_push_reg;
    } else {
        return false;
    }
    // The description is passed by reference and may be extended on the way, for example by the
    // polarity of the second sum. The outputs are therefore checked in this order against the same
    // growing description.
    for (CDB_ATOM_OTERM* output : {comb, sum, sum1})
        if (output && output->has_fanout() && !verify_register_compatibility_at_oterm(cell, output, *reg, &first))
            return false;
    CDB_ATOM_NODE* reg_node = reg->regout ? reg->regout->get_my_node() : nullptr;
    if (!reg_node) {
        RUVE_INTERNAL_ERROR("regout");
        return false;
    }
    if (!take_register_age(reg_node)) return false;
    return true;
}

bool RUVE_RETIMING::verify_register_compatibility_at_oterm(CDB_ATOM_NODE* cell, CDB_ATOM_OTERM* output,
                                                           RETIME_REG& reg, const FANOUT_REGISTER* known) {
    // Both checks are evaluated before either result is used, so a call with two null arguments
    // reports both.
    const bool cell_ok = RUVE_CHECK(cell);
    const bool output_ok = RUVE_CHECK(output);
    if (!cell_ok || !output_ok || !RUVE_CHECK(m_net_util)) return false;
    // A register made or reused earlier in this iteration is not taken away again. This is asked
    // for all readers before the main loop, so such a refusal neither queues the cell for
    // splitting nor plans any removal.
    for (CDB_ATOM_ITERM* fanout = output->get_first_fanout(); fanout; fanout = fanout->get_next_fanout())
        if (m_new_registers.contains(fanout->get_my_node())) return false;
    if (!output->has_fanout()) return true;
    // The second sum output has its own clear polarity, kept in alt_clear_low, because a cell with
    // two sums may feed registers of opposite polarity. The first reader sets it and the others
    // must match: readers that all clear high are accepted, a mixture is not.
    const bool second_output = (output->get_port_type() == DB_SUM_OUT1 || output->is_used_as(DB_SUM_OUT1));
    bool first = true;
    for (CDB_ATOM_ITERM* fanout = output->get_first_fanout(); fanout; fanout = fanout->get_next_fanout()) {
        RETIME_REG temp;
        CDB_ATOM_OTERM* regout = nullptr;
        // backward_push_gather_regs has already asked about this fanout, and nothing was edited in
        // between, so its answer is used again.
        if (known && known->fanout == fanout) {
            temp = known->reg;
            regout = known->regout;
        } else {
            regout = backward_push_get_reg(fanout, &temp, true);
        }
        bool fits = regout && reg_compatible(reg, temp);
        if (fits) {
            if (second_output) {
                if (first)
                    reg.alt_clear_low = temp.clear_low;
                else if (temp.clear_low != reg.alt_clear_low)
                    fits = false;
                if (m_sload_push && temp.synch_load.source && !reg.synch_load.source) reg.synch_load = temp.synch_load;
            } else if (temp.clear_low != reg.clear_low) {
                fits = false;
            }
        }
        first = false;
        if (!fits) {
            // The readers disagree, so no single register can replace theirs. Splitting gives each
            // group of like readers its own copy of the cell, and a later backward push can then
            // succeed for each copy.
            m_nodes_to_split.insert(cell);
            return false;
        }
        CDB_ATOM_NODE* atom = fanout->get_my_node();
        CDB_ATOM_NODE* reg_node = regout->get_my_node();
        if (!atom || !reg_node) {
            RUVE_INTERNAL_ERROR("fanout_node");
            return false;
        }
        // The register is packed into the multiplier, and input registers are unpacked for a whole
        // slice at once. Recording the fanout also tells backward_push that this gather did more
        // than read, so its result must not be kept in place of a second gather.
        if (atom->is_mac_mult()) {
            if (!unpack_all_input_registers_in_slice(atom)) return false;
            m_unpacked_mac_iterms.insert(fanout);
        } else {
            if (atom != reg_node && !is_wire_lut(atom)) {
                // Only a wire LUT may stand between the output and its register.
                RUVE_INTERNAL_ERROR("is_wire_lut(fanout_node)");
                return false;
            }
            // The removal is planned here and not carried out: a later reader, output or chain
            // cell may still refuse the push.
            m_tmp_regs_to_remove.insert(reg_node);
        }
        // The node tracking names the register the move takes away (behind
        // a wire LUT, not the LUT); a multiplier's packed input register is
        // named by the multiplier.
        const CDB_ATOM_NODE* taken = atom->is_mac_mult() ? atom : reg_node;
        m_nt_sources.push_back(RUVE_NT_NODE_ID(taken->get_id(), 0));
    }
    return true;
}

// ---------------------------------------------------------------------------
// Skew mode
// ---------------------------------------------------------------------------

namespace {

// One registered port is enough. The cast yields null for an atom of another type and for a null
// pointer, and both give false.
bool is_registered_mac_input(const CDB_ATOM_NODE* mac) {
    const CDB_ATOM_MAC* block = dynamic_cast<const CDB_ATOM_MAC*>(mac);
    return block && (block->is_input_port_registered(DB_DATA_A) || block->is_input_port_registered(DB_DATA_B));
}

bool is_registered_mac_output(const CDB_ATOM_NODE* mac) {
    const CDB_ATOM_MAC* block = dynamic_cast<const CDB_ATOM_MAC*>(mac);
    return block && block->is_output_port_registered(DB_DATA_OUT);
}

}  // namespace

// Works through the registers in the order of the skew queue. A negative skew asks for a forward
// push and any other for a backward one. Entries that are too small or not critical are dropped
// without changing their mobility; when a push was tried and failed, the mobility in that
// direction is lowered.
int RUVE_RETIMING::run_opt_skew_iteration(NODE_SET* critical) {
    const bool critical_ok = RUVE_CHECK(critical);
    if (!critical_ok || !RUVE_CHECK(m_opt_skew) || !RUVE_CHECK(m_net_util)) return 0;
    m_lb_fom = m_opt_skew->compute_optimal_skews(m_slack_ratio_threshold, true, m_iter < m_greedy_iterations);
    if (!m_no_lb) RUVE_DEBUG.msg(1, "** SKEW Retiming LB FOM = %d", m_lb_fom);
    m_opt_skew->build_priority_queue(m_slack_ratio_threshold);
    // Several RAM atoms of one shift register can be in the queue. These two sets let each
    // register be shortened at most once at its output and once at its input in an iteration.
    std::set<int> reduced_on_output;
    std::set<int> reduced_on_input;
    int count = 0;
    while (m_opt_skew->priority_queue_size() > 0) {
        const RUVE_NODE_SKEW entry = m_opt_skew->priority_queue_top();
        m_opt_skew->priority_queue_pop();
        CDB_ATOM_NODE* atom = entry.node;
        if (!atom) {
            RUVE_INTERNAL_ERROR("node");
            continue;
        }
        RUVE_DEBUG.msg(100, "   NODE <%d> SKEW <%d> B_MOBILITY <%.2f> F_MOBILITY <%.2f>", atom->get_id(), entry.skew,
                       m_opt_skew->get_bwd_mobility(atom), m_opt_skew->get_fwd_mobility(atom));
        // Widened before the absolute value is taken, because the smallest int has no positive
        // counterpart in its own type: -2147483648 becomes 2147483648 in 64 bits.
        if (std::abs(static_cast<long long>(entry.skew)) < m_skew_threshold) {
            RUVE_DEBUG.msg(100, "Skew too little. Not retiming.");
            continue;
        }
        if (!entry.is_critical) {
            RUVE_DEBUG.msg(100, "Node non critical. Not retiming.");
            continue;
        }
        // The shift register holding a RAM atom (0 when none or reported).
        auto shift_register_of = [this](CDB_ATOM_NODE* ram, RUVE_SHIFT_REG_MANAGER** manager_out) {
            // A missing manager goes together with an id of 0. The callers test for an id above 0
            // before they use the manager, so they never follow a null pointer from here.
            RUVE_SHIFT_REG_MANAGER* manager = m_opt_skew->get_shift_reg_manager();
            *manager_out = manager;
            if (!manager) {
                RUVE_INTERNAL_ERROR("shift_reg_manager");
                return 0;
            }
            const int id = manager->get_node_shift_register_id(ram);
            if (id <= 0) RUVE_INTERNAL_ERROR("sr_id > 0");
            return id;
        };
        const bool forward = entry.skew < 0;
        int made = 0;
        if (forward) {
            // The direction is shared state that the pushes and the MAC checks read, so it is set
            // anew for each entry. After the loop it holds whatever the last handled entry needed.
            m_retime_backwards = false;
            RUVE_DEBUG.msg(100, "Retiming forward");
            // The cells are collected before the first push, because a push rewires the fanout
            // list that is being walked. A cell that reads the register on two inputs is listed
            // twice.
            std::vector<CDB_ATOM_NODE*> cells;
            if (atom->is_ram()) {
                RUVE_SHIFT_REG_MANAGER* manager = nullptr;
                const int id = shift_register_of(atom, &manager);
                RUVE_DEBUG.msg(1, "Reducing shift register on output");
                if (id > 0 && !reduced_on_output.count(id)) {
                    manager->reduce_shift_register(atom, true);
                    reduced_on_output.insert(id);
                    ++made;
                }
            } else if (atom->is_mac_out()) {
                cells.push_back(atom);
            } else if (atom->is_mac_mult()) {
                const bool a = is_registered_mac_input(atom);
                const bool o = is_registered_mac_output(atom);
                RETIME_MAC_SLICE* slice = find_mac_slice(atom);
                CDB_ATOM_NODE* mac_out = slice ? slice->mac_out : nullptr;
                // The order matters. A register at the multiplier's output has to leave through
                // the MAC output block first, since the input registers can move across the
                // multiplier only into a free output register.
                if (o && mac_out) cells.push_back(mac_out);
                if (a) cells.push_back(atom);
            } else {
                CDB_ATOM_OTERM* regout = atom->get_output_term_by_type(DB_REG_OUT, 0);
                if (!regout) RUVE_INTERNAL_ERROR("regout");
                for (CDB_ATOM_ITERM* fanout = regout ? regout->get_first_fanout() : nullptr; fanout;
                     fanout = fanout->get_next_fanout()) {
                    if (!fanout->get_my_node()) {
                        RUVE_INTERNAL_ERROR("fanout_node");
                        continue;
                    }
                    cells.push_back(fanout->get_my_node());
                }
            }
            for (CDB_ATOM_NODE* cell : cells) {
                if (!(m_net_util->is_lcell(cell) && m_net_util->is_lut(cell)) && !is_mac(cell)) {
                    RUVE_DEBUG.msg(100, "Not a combinational node or mac");
                } else if (!critical->contains(cell)) {
                    RUVE_DEBUG.msg(100, "Combinational node <%d> not critical", cell->get_id());
                } else {
                    made += opt_skew_push(cell);
                }
            }
        } else {
            m_retime_backwards = true;
            RUVE_DEBUG.msg(100, "Retiming backward");
            CDB_ATOM_NODE* cell = nullptr;
            if (atom->is_ram()) {
                RUVE_SHIFT_REG_MANAGER* manager = nullptr;
                const int id = shift_register_of(atom, &manager);
                RUVE_DEBUG.msg(1, "Reducing shift register on input");
                if (id > 0 && !reduced_on_input.count(id)) {
                    manager->reduce_shift_register(atom, false);
                    reduced_on_input.insert(id);
                    ++made;
                }
            } else if (is_mac(atom)) {
                cell = atom;
                if (atom->is_mac_mult() && is_registered_mac_input(atom) && !is_registered_mac_output(atom))
                    m_retime_backwards = false;
            } else {
                // The cell to push across is the one that drives the register's data input. A tied
                // or open input has no driver, so nothing is tried and the entry counts as a
                // failed move.
                CDB_ATOM_ITERM* data = atom->get_input_term_by_type(DB_REGIN, 0);
                CDB_ATOM_OTERM* source = data ? data->get_source() : nullptr;
                cell = source ? source->get_my_node() : nullptr;
            }
            if (cell) {
                if (!(m_net_util->is_lcell(cell) && m_net_util->is_lut(cell)) && !is_mac(cell))
                    RUVE_DEBUG.msg(100, "Not a combinational node or mac");
                else if (!critical->contains(cell))
                    RUVE_DEBUG.msg(100, "Combinational node <%d> not critical", cell->get_id());
                else
                    made += opt_skew_push(cell);
            }
        }
        count += made;
        // A RAM shortening also lowers the mobility of its direction.
        if (made > 0 && !atom->is_ram()) continue;
        // A register with a synchronous data input often cannot move because of its load. It is
        // queued for demuxing, which fini_iteration does, so that another attempt may succeed. The
        // test on `made` keeps out RAM entries that reach this line after a success.
        if (made == 0 && m_sload_demuxing && m_net_util->is_ff(atom) &&
            RUVE_NET_UTIL::is_connected(atom, DB_SYNCH_DATA)) {
            m_nodes_to_demux.insert(atom);
            RUVE_DEBUG.msg(100, forward ? "Inserted node %d to be demuxed (SLOAD connected, failed fwd push)"
                                        : "Inserted node %d to be demuxed (SLOAD connected, failed bwd push)",
                           atom->get_id());
        }
        if (forward) {
            // Just the mobility of the direction that was tried goes down, so a register that
            // cannot move forward keeps its full freedom to move backward.
            const double mobility = m_opt_skew->reduce_fwd_mobility(atom, MOBILITY_RATE);
            RUVE_DEBUG.msg(100, "Reducing FWD mobility on node <%d> to <%.2f> (rate = %.2f)", atom->get_id(), mobility,
                           MOBILITY_RATE);
        } else {
            const double mobility = m_opt_skew->reduce_bwd_mobility(atom, MOBILITY_RATE);
            RUVE_DEBUG.msg(100, "Reducing BWD mobility on node <%d> to <%.2f> (rate = %.2f)", atom->get_id(), mobility,
                           MOBILITY_RATE);
        }
    }
    return count;
}

namespace {

// The manual entries accept a combinational logic cell or a MAC block.
bool is_manual_target(RUVE_NET_UTIL* net_util, const CDB_ATOM_NODE* node) {
    // Without the net utility no logic cell can be recognised, and just MACs are accepted.
    return is_mac(node) || (net_util && net_util->is_lcell(node) && net_util->is_lut(node));
}

}  // namespace

namespace {

// Index 0 is the forward text and index 1 the backward one; single_push picks by its direction
// flag.
const char* const SINGLE_PUSH_LINES[2] = {"Attempting a single forward push on atom %d.",
                                          "Attempting a single backward push on atom %d."};

}  // namespace

bool RUVE_RETIMING::single_forward_push(int atom_id) { return single_push(atom_id, false); }

bool RUVE_RETIMING::single_backward_push(int atom_id) { return single_push(atom_id, true); }

// Makes one push on request and returns whether anything moved. It prepares what an iteration
// would have set up, and the direction it sets remains in force after the call.
bool RUVE_RETIMING::single_push(int atom_id, bool backwards) {
    RUVE_DEBUG.msg(1, SINGLE_PUSH_LINES[backwards ? 1 : 0], atom_id);
    CDB_ATOM_NODE* node = m_api ? m_api->get_atom_from_int_id(atom_id) : nullptr;
    if (!node) {
        RUVE_DEBUG.msg(1, "Atom not found.");
        return false;
    }
    if (!is_manual_target(m_net_util, node)) {
        RUVE_DEBUG.msg(1, "Unable to retime - atom must be an lcell comb or a mac.");
        return false;
    }
    m_retime_backwards = backwards;
    // opt_skew_push refuses a logic cell that is not in this set, and outside an iteration nothing
    // else may have put the atom there.
    m_valid_nodes.insert(node);
    // A MAC's moves read its slice: the manual entry runs outside an
    // iteration, which would have gathered the slices.
    if (is_mac(node) && m_mac_retiming_enabled && !find_mac_slice(node)) setup_mac_slices();
    const int count = opt_skew_push(node);
    RUVE_DEBUG.msg(1, "%d operations performed.", count);
    return count > 0;
}

// ---------------------------------------------------------------------------
// Node splitting
// ---------------------------------------------------------------------------

int RUVE_RETIMING::split_nodes() {
    // Works off the cells queued because their readers need different registers. The result counts
    // the readers that were handled, not the copies: a cell with five readers adds 5, even if a
    // single copy was made.
    RUVE_DEBUG.msg(100, "split_nodes()");
    int count = 0;
    if (!RUVE_CHECK(m_net_util)) return 0;
    // Copies of the queue: splitting adds the copies to m_valid_nodes.
    const std::vector<CDB_ATOM_NODE*> queued(m_nodes_to_split.begin(), m_nodes_to_split.end());
    for (CDB_ATOM_NODE* cell : queued) {
        // A queued cell may have been deleted by a later push. Membership is asked before any call
        // that reads the atom.
        if (!cell || !m_valid_nodes.contains(cell) || !m_net_util->is_lcell(cell)) continue;
        if (m_net_util->is_lcell_hsadder(cell)) continue;
        RUVE_DEBUG.msg(100, "Attempting to split node: %d", cell->get_id());
        CDB_ATOM_OTERM* comb = cell->get_output_term_by_type(DB_COMB_OUT, 0);
        if (!comb) {
            RUVE_INTERNAL_ERROR("comb_oterm");
            continue;
        }
        // A cell that is part of a carry connection stays whole, because the chain has a place for
        // one cell and not for its copies. The same holds for an output marked as not to be
        // touched.
        if ((m_api && m_api->is_oterm_dont_touch(comb, RETIME_MOD_OP)) || m_net_util->is_carryin_used(cell) ||
            m_net_util->is_carryout_used(cell))
            continue;
        // The list is copied because splitting moves these inputs to other drivers and so changes
        // the fanout chain of the output.
        const std::vector<CDB_ATOM_ITERM*> fanouts = comb->get_fanouts();
        // One global reader is enough to leave the cell alone, since splitting would also take
        // that reader off its present driver.
        bool global = false;
        for (CDB_ATOM_ITERM* fanout : fanouts)
            if (fanout && fanout->get_global_type() != 0) global = true;
        if (global) continue;
        if (count_split_nodes(fanouts) <= MAX_SPLIT_COPIES) count += do_split_nodes(cell, fanouts);
    }
    return count;
}

// Sorts the readers into groups with like registers and gives each group its own driver. The first
// group stays on the original cell, and readers without a register share one separate copy.
// Readers with clock A, clock B, no register and clock A thus end on the cell, a first copy, a
// second copy and the cell again, and the result is 4.
int RUVE_RETIMING::do_split_nodes(CDB_ATOM_NODE* cell, const std::vector<CDB_ATOM_ITERM*>& fanouts) {
    RUVE_DEBUG.msg(100, "split_nodes()");
    if (!RUVE_CHECK(cell) || !RUVE_CHECK(m_api) || !RUVE_CHECK(m_net_util)) return 0;
    std::vector<std::pair<RETIME_REG, CDB_ATOM_NODE*> > groups;
    CDB_ATOM_NODE* unregistered_copy = nullptr;
    auto make_copy = [this, cell]() -> CDB_ATOM_NODE* {
        CDB_ATOM_NODE* copy = m_api->duplicate_oterm(cell, DB_COMB_OUT, true);
        if (!copy || !copy->get_output_term_by_type(DB_COMB_OUT, 0)) {
            RUVE_INTERNAL_ERROR("new_node");
            return nullptr;
        }
        create_node(cell, copy);
        return copy;
    };
    int handled = 0;
    for (CDB_ATOM_ITERM* input : fanouts) {
        if (!input) continue;
        ++handled;
        RETIME_REG description;
        CDB_ATOM_NODE* target = nullptr;
        if (!backward_push_get_reg(input, &description, true)) {
            // Made at the first reader without a register and shared by all later ones, so they
            // cost one copy in total and do not hold back the groups that can be pushed.
            if (!unregistered_copy) unregistered_copy = make_copy();
            target = unregistered_copy;
        } else {
            for (const auto& group : groups)
                if (reg_compatible_clear(group.first, description)) {
                    target = group.second;
                    break;
                }
            if (!target) {
                // The first group keeps the original cell, so a cell whose readers all agree is
                // not copied at all.
                target = groups.empty() ? cell : make_copy();
                groups.emplace_back(description, target);
            }
        }
        CDB_ATOM_OTERM* output = target ? target->get_output_term_by_type(DB_COMB_OUT, 0) : nullptr;
        // When no copy could be made, the reader stays connected where it was. It has already been
        // counted as handled.
        if (!output) continue;
        // The flags are saved before the input leaves its driver and put back once it has the new
        // one, so that they survive the reconnection.
        save_iterm_flags(input);
        disconnect(input);
        m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(output, input);
        restore_iterm_flags(input);
        m_api->modify_edge(input, false);
        m_api->fsyn_debug_checkpoint(__FILE__, __LINE__, false);
    }
    return handled;
}

bool RUVE_RETIMING::single_split_node(int atom_id) {
    RUVE_DEBUG.msg(1, "Attempting a single split node on atom %d.", atom_id);
    CDB_ATOM_NODE* node = m_api ? m_api->get_atom_from_int_id(atom_id) : nullptr;
    if (!node) {
        RUVE_DEBUG.msg(1, "Atom not found.");
        return false;
    }
    // A logic cell is split at its combinational output: one without that
    // output (a kesmin cell that holds only its register) is no lcell comb.
    if (!is_manual_target(m_net_util, node) || (!is_mac(node) && !node->get_output_term_by_type(DB_COMB_OUT, 0))) {
        RUVE_DEBUG.msg(1, "Unable to split - atom must be an lcell comb or a mac.");
        return false;
    }
    m_valid_nodes.insert(node);
    m_nodes_to_split.insert(node);
    // The whole queue is processed, so the count also covers cells that were queued before this
    // call.
    const int count = split_nodes();
    RUVE_DEBUG.msg(1, "%d operations performed.", count);
    return count > 0;
}

// ---------------------------------------------------------------------------
// MAC and RAM moves
// ---------------------------------------------------------------------------

namespace {

// The families whose multipliers feed their registers into the MAC_OUT.
bool is_single_mult_family(int family) { return family == 13 || family == 12 || family == 39; }
// The families whose register moves across a whole slice.
bool is_whole_slice_family(int family) { return family == 46 || family == 45 || family == 38; }

// Node-tracking locations of a MAC atom's packed registers.
const int MAC_NT_INPUT_REGISTER_A = 1;
// Elsewhere the number 0 goes with a plain register atom. A MAC can hold several registers under
// one atom id, so 1 to 3 tell which of them is meant.
const int MAC_NT_INPUT_REGISTER_B = 2;
const int MAC_NT_OUTPUT_REGISTER = 3;

// A register packed into a MAC is always enabled when its enable is open.
void tie_unused_enable_to_vcc(RETIME_REG* reg) {
    // An open enable is replaced by an explicit tie. A driven enable or one tied to either level
    // is left as it is. The signal is reset as a whole first, so no inversion or other field of
    // the old one remains.
    RETIME_REG_SIGNAL& enable = reg->clock_enable;
    if (enable.source || enable.is_gnd || enable.is_vcc) return;
    enable = RETIME_REG_SIGNAL();
    enable.is_vcc = true;
}

// Whether two registers share clock, enable and clear.
bool same_control_signals(const RETIME_REG& a, const RETIME_REG& b) {
    // An open enable and one tied to VCC count as different. Synchronous clear and load are not
    // compared, and the push across a multiplier turns down a synchronous clear by a test of its
    // own.
    return same_signal(a.clock, b.clock) && same_signal(a.clock_enable, b.clock_enable) &&
           same_signal(a.clear, b.clear);
}

// Whether some bit of DB_DATA_A or DB_DATA_B of the multiplier is inverted.
bool mac_data_input_inverted(const CDB_ATOM_NODE* mac) {
    // Both data ports are looked at together, whichever port the caller is working on. Tied inputs
    // do not count, since no register in the fabric stands before them.
    for (const CDB_ATOM_ITERM* iterm : mac->get_input_terms()) {
        if (!iterm || !iterm->is_inverted()) continue;
        const DB_INPUT_PORT_TYPE port = iterm->get_any_usage_as();
        if ((port == DB_DATA_A || port == DB_DATA_B) && !iterm->is_tied()) return true;
    }
    return false;
}

}  // namespace

// The entry conditions shared by the MAC moves. Each failure apart from the null check is reported
// by the name of the broken condition, because the callers are expected to have ensured it;
// nothing is changed here.
bool RUVE_RETIMING::mac_move_allowed(CDB_ATOM_NODE* mac, bool mac_out_only, bool backwards) {
    if (!RUVE_CHECK(mac)) return false;
    if (mac_out_only ? !mac->is_mac_out() : !is_mac(mac)) {
        RUVE_INTERNAL_ERROR(mac_out_only ? "mac_out->is_mac_out()" : "mac->is_mac_mult() || mac->is_mac_out()");
        return false;
    }
    if (m_retime_backwards != backwards) {
        RUVE_INTERNAL_ERROR(backwards ? "m_retime_backwards" : "!m_retime_backwards");
        return false;
    }
    if (!m_mac_retiming_enabled) {
        RUVE_INTERNAL_ERROR("m_mac_retiming_enabled");
        return false;
    }
    return true;
}

// Takes the packed output register out of the block and plans one register in the fabric for each
// output bit that is read. No logic is crossed, so the move frees the output register for a push
// across the block.
bool RUVE_RETIMING::pushforward_mac_output_register(CDB_ATOM_NODE* mac_out) {
    if (!mac_move_allowed(mac_out, true, false)) return false;
    init_retiming_move();
    set_operation_name("PUSHFORWARD MAC OUTPUT", mac_out->get_id());
    // The slice's mode decides the move; without a slice there is no move.
    RETIME_MAC_SLICE* slice = find_mac_slice(mac_out);
    if (!slice) return false;
    if (slice->mode == 8 || slice->mode == 1) {
        RUVE_DEBUG.msg(100,
                       "MAC: couldn't push outpt REGISTER forward to its FANOUTS cause of DYNAMIC_MODE/MULT_ACCUM");
        return false;
    }
    // The single packed register is the common origin of all registers planned below, so the list
    // is replaced and not extended.
    m_nt_sources.assign(1, RUVE_NT_NODE_ID(mac_out->get_id(), MAC_NT_OUTPUT_REGISTER));
    m_fsyn_nt_op_type = RUVE_NT_TYPE_UNPACK_OUTPUT;
    if (!CUT_MAC_UTIL::is_output_port_registered(mac_out, DB_DATA_OUT)) return false;
    const int clock = CUT_MAC_UTIL::get_output_port_clock(mac_out, DB_DATA_OUT);
    const int clear = CUT_MAC_UTIL::get_output_port_clear(mac_out, DB_DATA_OUT);
    RETIME_REG reg;
    if (!packed_mac_register(mac_out, clock, clear, &reg)) return false;
    const int width = static_cast<int>(CUT_MAC_UTIL::get_output_port_width(mac_out, DB_DATA_OUT));
    for (int bit = 0; bit < width; ++bit) {
        CDB_ATOM_OTERM* oterm = mac_out->get_output_term_by_type(DB_DATA_OUT, bit);
        // Bits without readers get no register: a block with 36 output bits of which 20 are read
        // plans 20.
        if (!oterm || !oterm->has_fanout()) continue;
        RETIME_REG bit_reg = reg;
        // The polarity is set bit by bit. A bit with a programmable inversion shows 1 when the
        // packed register clears to 0, so its register outside must clear high.
        bit_reg.clear_low = !CUT_MAC_UTIL::is_output_prog_invert(mac_out, DB_DATA_OUT, bit);
        bit_reg.regout = oterm;
        bit_reg.regout_name = oterm->get_instance_name();
        m_oterm_regs[oterm] = bit_reg;
        RUVE_DEBUG.msg(100, "MAC: got a packed OUTPUT-REGISTER to push forward {%s}",
                       m_net_util->get_name(oterm).c_str());
    }
    // Done after the descriptions are complete, because clock, clear and enable were read from the
    // block while its output was still registered.
    unregister_mac_output(mac_out);
    copy_tmp_lists_to_main_lists();
    if (m_fsyn_nt_op_type != RUVE_NT_TYPE_UNPACK_OUTPUT)
        RUVE_INTERNAL_ERROR("m_fsyn_nt_op_type == FSYN_NT_UNPACK_OUTPUT");
    fini_retiming_move();
    return true;
}

// Moves a register from the output of a MAC back to the multipliers before it. It starts either
// from a register packed into the output or from registers in the fabric behind it. All refusals
// come before the output is unregistered or the move is tracked.
bool RUVE_RETIMING::pushback_mac_output_register(CDB_ATOM_NODE* mac) {
    if (!mac_move_allowed(mac, false, true)) return false;
    if (!(mac->is_mac_mult() ? is_retimeable_mac_mult(mac) : is_retimeable_mac_out(mac))) return false;
    const int family = m_api ? m_api->get_base_family_code() : 0;
    RETIME_MAC_SLICE* slice = find_mac_slice(mac);
    if (!slice) return false;
    // In these families the push starts from the output block and concerns the multipliers of the
    // slice, so a multiplier is no valid starting point and each one must allow retiming.
    if (is_whole_slice_family(family) || is_single_mult_family(family)) {
        if (mac->is_mac_mult()) return false;
        for (CDB_ATOM_NODE* mult : slice->mac_mults)
            if (!is_retimeable_mac_mult(mult)) return false;
    }
    init_retiming_move();
    set_operation_name("PUSHBACK MAC OUTPUT", mac->get_id());
    const int width = static_cast<int>(CUT_MAC_UTIL::get_output_port_width(mac, DB_DATA_OUT));
    const bool packed = CUT_MAC_UTIL::is_output_port_registered(mac, DB_DATA_OUT);
    RETIME_REG reg;
    if (!packed) {
        // The register sits in the fabric after the block.
        bool found = false;
        for (int bit = 0; bit < width; ++bit) {
            CDB_ATOM_OTERM* oterm = mac->get_output_term_by_type(DB_DATA_OUT, bit);
            if (!oterm || !oterm->has_fanout()) continue;
            RETIME_REG bit_reg;
            // The last bit that yields a register supplies the description. Which bit that is does
            // not matter, because the loop further down holds every read bit against it.
            if (backward_push_get_first_fanout_reg_at_oterm(oterm, &bit_reg, true)) {
                reg = bit_reg;
                found = true;
            }
        }
        if (!found) {
            RUVE_DEBUG.msg(100, "MAC: NO fanout reg");
            return false;
        }
        if (!reg.clear_low) {
            RUVE_DEBUG.msg(100, "MAC: output regs don't clear low -- cant handle yet!");
            return false;
        }
        // A synchronous clear in any form refuses the push, whether it is driven or tied. An
        // absent one passes, with a null source and neither tie set.
        if (reg.synch_clear.source || reg.synch_clear.is_gnd || reg.synch_clear.is_vcc) {
            RUVE_DEBUG.msg(100, "MAC: SCLEAR on output register so I can't push back");
            return false;
        }
        for (int bit = 0; bit < width; ++bit) {
            CDB_ATOM_OTERM* oterm = mac->get_output_term_by_type(DB_DATA_OUT, bit);
            if (!oterm || !oterm->has_fanout()) continue;
            // More than a check: it also plans the removal of the fabric registers that the move
            // replaces.
            if (!verify_register_compatibility_at_oterm(mac, oterm, reg)) {
                RUVE_DEBUG.msg(100, "MAC: output register incompatibility");
                return false;
            }
            // The inversion lies between the block and the register. After the move the register
            // would sit before it, and a value cleared to 0 would read as 1.
            if (CUT_MAC_UTIL::is_output_prog_invert(mac, DB_DATA_OUT, bit)) {
                RUVE_DEBUG.msg(100, "MAC: programmable invert at MAC output (before REG)");
                return false;
            }
        }
        tie_unused_enable_to_vcc(&reg);
    } else {
        // Here a true answer refuses. Moving the register back adds the block's delay to the path
        // behind it, so the push is not made when that path is already the tighter one. The margin
        // is passed negated, whereas the forward pushes pass it as it is and require a true
        // answer.
        if (mac_packed_register_oslack_less_islack(mac, DB_MAX_INPUT_PORT_TYPE, -m_push_slack_margin, true)) {
            RUVE_DEBUG.msg(100, "MAC: Not enough output slack to warrant backward push across MAC [1]");
            return false;
        }
        if (mac->is_mac_mult() && CUT_MAC_UTIL::is_input_port_registered(mac, DB_DATA_A) &&
            CUT_MAC_UTIL::is_input_port_registered(mac, DB_DATA_B)) {
            RUVE_DEBUG.msg(100, "MAC: Cannot perform backwards push because input register is present");
            return false;
        }
        if (!packed_mac_register(mac, CUT_MAC_UTIL::get_output_port_clock(mac, DB_DATA_OUT),
                                 CUT_MAC_UTIL::get_output_port_clear(mac, DB_DATA_OUT), &reg))
            return false;
        // Bit 0 stands for the whole packed register in the description and in the trace.
        reg.regout = mac->get_output_term_by_type(DB_DATA_OUT, 0);
        reg.regout_name = reg.regout ? reg.regout->get_instance_name() : nullptr;
        RUVE_DEBUG.msg(100, "MAC: got a packed OUTPUT-REGISTER to push back {%s}",
                       reg.regout ? m_net_util->get_name(reg.regout).c_str() : "");
    }
    // The atoms across which the register moves.
    std::vector<CDB_ATOM_NODE*> across(1, mac);
    if (is_whole_slice_family(family)) {
        across = slice->mac_mults;
    } else if (is_single_mult_family(family)) {
        if (slice->mac_mults.empty()) return false;
        across.assign(1, slice->mac_mults.front());
    }
    // Every multiplier that will hold the register must have the bank room
    // for it: checked before anything is unregistered or planned.
    for (CDB_ATOM_NODE* atom : across)
        for (CDB_ATOM_NODE* mult : mac_mults_feeding(atom))
            if (!mac_bank_indices_available(mult, reg, false)) {
                RUVE_DEBUG.msg(100, "MAC: no free clock or clear index on {%s} for the pushed register",
                               leaf_name(mult));
                return false;
            }
    if (!packed) {
        // The tracking sees two steps. The fabric registers are first logged as packed into the
        // output register, and that register is then named below as the origin of what the move
        // creates. This ties the new registers to the old ones although the output register is
        // just passed through.
        std::vector<RUVE_NT_NODE_ID> sources;
        for (int bit = 0; bit < width; ++bit) {
            CDB_ATOM_OTERM* oterm = mac->get_output_term_by_type(DB_DATA_OUT, bit);
            if (!oterm || !oterm->has_fanout()) continue;
            RUVE_DEBUG.msg(100, "MAC_NT: GATHERING REGS that are packed backwards into the MAC OUT OUTPUT");
            RUVE_DEBUG.msg(100, "Hold on... is this a mac OUT? %d or a mac MULT? %d", mac->is_mac_out() ? 1 : 0,
                           mac->is_mac_mult() ? 1 : 0);
            for (CDB_ATOM_ITERM* fanout = oterm->get_first_fanout(); fanout; fanout = fanout->get_next_fanout())
                if (fanout->get_my_node()) sources.push_back(RUVE_NT_NODE_ID(fanout->get_my_node()->get_id(), 0));
            RUVE_DEBUG.msg(100, "MAC_NT: GATHERED REGS that are packed backwards into the MAC OUT OUTPUT");
        }
        RUVE_DEBUG.msg(100, "MAC_NT: TRACKING REGS that are packed backwards into the MAC OUT OUTPUT");
        if (RUVE_NT* tracker = m_api ? m_api->m_fsyn_nt : nullptr)
            tracker->log_new_operation(&sources, RUVE_NT_NODE_ID(mac->get_id(), MAC_NT_OUTPUT_REGISTER),
                                       RUVE_NT_TYPE_PACK_OUTPUT, m_nt_operation_name);
        RUVE_DEBUG.msg(100, "MAC_NT: TRACKED REGS that are packed backwards into the MAC OUT OUTPUT");
    } else {
        unregister_mac_output(mac);
    }
    m_nt_sources.assign(1, RUVE_NT_NODE_ID(mac->get_id(), MAC_NT_OUTPUT_REGISTER));
    m_fsyn_nt_op_type = RUVE_NT_TYPE_UNPACK_OUTPUT;
    // A set, because two of the crossed atoms may be fed by the same multiplier, which must
    // receive its output register once.
    NODE_SET gathered;
    for (CDB_ATOM_NODE* atom : across) pushback_mac_register_macs(atom, gathered, reg);
    for (CDB_ATOM_NODE* mult : gathered) add_mac_output_register(mult, reg);
    copy_tmp_lists_to_main_lists();
    fini_retiming_move();
    return true;
}

// Sorts out which registers move and where they go, and leaves the gathering to two helpers. A
// multiplier sends its input registers on, an output block those of its multipliers. No move state
// is set up until the refusals here are passed.
bool RUVE_RETIMING::forward_push_across_mac(CDB_ATOM_NODE* mac) {
    if (!mac_move_allowed(mac, false, false)) return false;
    RUVE_DEBUG.msg(100, "forward_push (): curr_node %s", leaf_name(mac));
    const int family = m_api ? m_api->get_base_family_code() : 0;
    if (mac->is_mac_out() && is_single_mult_family(family)) return false;
    if (is_whole_slice_family(family)) return false;
    if (!(mac->is_mac_mult() ? is_retimeable_mac_mult(mac) : is_retimeable_mac_out(mac))) return false;
    RETIME_MAC_SLICE* slice = find_mac_slice(mac);
    if (!slice) {
        RUVE_INTERNAL_ERROR("slice");
        return false;
    }
    // Normally the block keeps the register at its own output. In the single-multiplier families
    // the register goes one step further, into the output block of the slice, which must then
    // allow retiming too.
    CDB_ATOM_NODE* target = mac;
    if (is_single_mult_family(family)) {
        if (slice->mac_mults.size() != 1 || slice->mac_mults.front() != mac) {
            RUVE_INTERNAL_ERROR("slice->m_mac_mults.size() == 1 && slice->m_mac_mults[0] == mac");
            return false;
        }
        target = slice->mac_out;
        if (!target || !is_retimeable_mac_out(target)) return false;
    }
    // The register needs a free place. In a forward pass retime_mac_node has tried to clear an
    // output block's register just before.
    if (CUT_MAC_UTIL::is_output_port_registered(target, DB_DATA_OUT)) {
        RUVE_DEBUG.msg(100, "MAC: Cannot forward push across MAC_MULT since output registers are occupied");
        return false;
    }
    init_retiming_move();
    set_operation_name("FORWARD PUSH MAC", mac->get_id());
    return mac->is_mac_mult() ? forward_push_mult_inputs(mac, slice, target)
                              : forward_push_mult_outputs(mac, slice);
}

// Both data ports must supply a register, packed or in the fabric before the block, and the two
// must share clock, enable and clear. The loop over the ports gathers and refuses; tracking and
// edits begin once both ports have passed.
bool RUVE_RETIMING::forward_push_mult_inputs(CDB_ATOM_NODE* mac, RETIME_MAC_SLICE* slice, CDB_ATOM_NODE* target) {
    const DB_INPUT_PORT_TYPE ports[2] = {DB_DATA_A, DB_DATA_B};
    RUVE_DEBUG.msg(100, "MAC: MAC_MULT packed input register status DATA_A/DATA_B: %d/%d",
                   CUT_MAC_UTIL::is_input_port_registered(mac, DB_DATA_A) ? 1 : 0,
                   CUT_MAC_UTIL::is_input_port_registered(mac, DB_DATA_B) ? 1 : 0);
    RETIME_REG reg;
    std::vector<RUVE_NT_NODE_ID> sources[2];
    for (int k = 0; k < 2; ++k) {
        const DB_INPUT_PORT_TYPE port = ports[k];
        RETIME_REG port_reg;
        if (CUT_MAC_UTIL::is_input_port_registered(mac, port)) {
            if (!mac_packed_register_oslack_less_islack(mac, port, m_push_slack_margin, true)) {
                RUVE_DEBUG.msg(100, "MAC: Not enough input slack to warrant forward push across MAC [1]");
                return false;
            }
            if (!packed_mac_register(mac, CUT_MAC_UTIL::get_input_port_clock(mac, port),
                                     CUT_MAC_UTIL::get_input_port_clear(mac, port), &port_reg))
                return false;
            // Port A's description is the one that moves on, so just that port needs the name of
            // an output. Port B's description is used for comparison alone.
            if (k == 0) {
                CDB_ATOM_OTERM* shown =
                    mac->get_output_term_by_type(CUT_MAC_UTIL::get_observable_port_type(port, false, false), 0);
                port_reg.regout = shown;
                port_reg.regout_name = shown ? shown->get_instance_name() : nullptr;
                RUVE_DEBUG.msg(100, "MAC: got a packed INPUT-REGISTER to push forward {%s}",
                               shown ? m_net_util->get_name(shown).c_str() : "");
            }
        } else {
            if (!forward_push_gather_regs_for_mac(mac, &port_reg, port)) {
                RUVE_DEBUG.msg(100, "MAC: Cannot forward push across MAC_MULT because couldn't gather input regs");
                return false;
            }
            if (!forward_push_has_enough_slack_on_input_regs(mac, port)) {
                RUVE_DEBUG.msg(100, "MAC: Not enough input slack to warrant forward push across MAC [2]");
                return false;
            }
            RUVE_DEBUG.msg(100, "MAC_NT: GATHERING REGS that may be packed forwards from outside to MAC MULT INPUT");
            const int width = static_cast<int>(CUT_MAC_UTIL::get_input_port_width(mac, port));
            for (int bit = 0; bit < width; ++bit) {
                CDB_ATOM_ITERM* iterm = mac->get_input_term_by_type(port, bit);
                CDB_ATOM_OTERM* source = iterm ? iterm->get_source() : nullptr;
                // Remembered now and logged later, since port B or the bank test may still refuse
                // the push. A tied bit has no driver and adds nothing.
                if (source && source->get_my_node())
                    sources[k].push_back(RUVE_NT_NODE_ID(source->get_my_node()->get_id(), 0));
            }
            RUVE_DEBUG.msg(100, "MAC_NT: GATHERED REGS that may be packed forwards from outside to MAC MULT INPUT");
            if (mac_data_input_inverted(mac)) {
                RUVE_DEBUG.msg(100,
                               "MAC: Cannot forward push across MAC because input regs are external to MAC and at "
                               "least one MAC input is inverted");
                return false;
            }
        }
        if (k == 1 && !same_control_signals(reg, port_reg)) {
            RUVE_DEBUG.msg(100, "MAC: Cannot forward push across MAC_MULT because of unmatching clear, clock or enable");
            return false;
        }
        if (!port_reg.clear_low) {
            RUVE_DEBUG.msg(100, "MAC: input regs don't clear low -- cant handle yet!");
            return false;
        }
        if (port_reg.synch_clear.source || port_reg.synch_clear.is_gnd || port_reg.synch_clear.is_vcc) {
            RUVE_DEBUG.msg(100, "MAC: SCLEAR on input register so I can't push forward");
            return false;
        }
        // Kept for the comparison with port B and for the register that is built in the end.
        if (k == 0) reg = port_reg;
    }
    // Tied after the ports were compared with each other and before the bank test, so that the
    // test and the new register see the same enable.
    tie_unused_enable_to_vcc(&reg);
    // The output register that will hold the moved register must have the
    // bank room for it: checked before anything is tracked or edited.
    if (!mac_bank_indices_available(target, reg, false)) {
        RUVE_DEBUG.msg(100, "MAC: no free clock or clear index on {%s} for the pushed register", leaf_name(target));
        return false;
    }
    RUVE_NT* tracker = m_api ? m_api->m_fsyn_nt : nullptr;
    const int mac_id = mac->get_id();
    for (int k = 0; k < 2; ++k) {
        // A port whose register was already packed has no sources here, and there is no packing
        // step to log for it.
        if (sources[k].empty()) continue;
        RUVE_DEBUG.msg(100, "MAC_NT: TRACKING REGS that may be packed forwards from outside to MAC MULT INPUT");
        if (tracker)
            tracker->log_new_operation(&sources[k], RUVE_NT_NODE_ID(mac_id, k == 0 ? MAC_NT_INPUT_REGISTER_A
                                                                                   : MAC_NT_INPUT_REGISTER_B),
                                       RUVE_NT_TYPE_PACK_INPUT, m_nt_operation_name);
        RUVE_DEBUG.msg(100, "MAC_NT: TRACKED REGS that may be packed forwards from outside to MAC MULT INPUT");
    }
    RUVE_DEBUG.msg(100, "MAC_NT: GATHERING REGS that are packed forwards from MAC MULT INPUT to MAC MULT OUTPUT");
    RUVE_DEBUG.msg(100, "MAC_NT: GATHERED&TRACKING REGS that are packed forwards from MAC MULT INPUT to MAC MULT OUTPUT");
    // The history is logged as a chain. The two input registers become the multiplier's output
    // register, and if the target is another atom, that one becomes the target's output register.
    // Each step starts from the location where the last one ended.
    if (tracker) {
        const std::vector<RUVE_NT_NODE_ID> inputs = {RUVE_NT_NODE_ID(mac_id, MAC_NT_INPUT_REGISTER_A),
                                                     RUVE_NT_NODE_ID(mac_id, MAC_NT_INPUT_REGISTER_B)};
        tracker->log_new_operation(&inputs, RUVE_NT_NODE_ID(mac_id, MAC_NT_OUTPUT_REGISTER), RUVE_NT_TYPE_REPACK_I_O,
                                   m_nt_operation_name);
    }
    RUVE_DEBUG.msg(100, "MAC_NT: TRACKED REGS that are packed forwards from MAC MULT INPUT to MAC MULT OUTPUT");
    if (target != mac) {
        RUVE_DEBUG.msg(100, "MAC_NT: TRACKING A REG that is packed forwards from MAC MULT OUTPUT to MAC OUT OUTPUT");
        if (tracker)
            tracker->log_new_operation(RUVE_NT_NODE_ID(mac_id, MAC_NT_OUTPUT_REGISTER),
                                       RUVE_NT_NODE_ID(target->get_id(), MAC_NT_OUTPUT_REGISTER),
                                       RUVE_NT_TYPE_REPACK_O_O, m_nt_operation_name);
        RUVE_DEBUG.msg(100, "MAC_NT: TRACKED A REG that is packed forwards from MAC MULT OUTPUT to MAC OUT OUTPUT");
    }
    RUVE_DEBUG.msg(100, "MAC: adding output registers to {%s}", leaf_name(target));
    add_mac_output_register(target, reg);
    remove_mac_mult_input_regs(mac, slice, target != mac);
    copy_tmp_lists_to_main_lists();
    fini_retiming_move();
    return true;
}

// Moves the output registers of all multipliers of the slice into one register at the output
// block. Each multiplier must have such a register with the same controls, and everything is
// checked before the tracking or the netlist is touched.
bool RUVE_RETIMING::forward_push_mult_outputs(CDB_ATOM_NODE* mac_out, RETIME_MAC_SLICE* slice) {
    if (slice->mac_mults.empty()) return false;
    RETIME_REG reg;
    for (size_t i = 0; i < slice->mac_mults.size(); ++i) {
        CDB_ATOM_NODE* mult = slice->mac_mults[i];
        // One multiplier without a register is enough to refuse. Its value would otherwise be
        // combined with values of the others from a different clock cycle.
        if (!CUT_MAC_UTIL::is_output_port_registered(mult, DB_DATA_OUT)) {
            RUVE_DEBUG.msg(100,
                           "MAC: Cannot forward push across MAC_OUT since there exist some input ports which are not "
                           "registered");
            return false;
        }
        if (!mac_packed_register_oslack_less_islack(mult, DB_MAX_INPUT_PORT_TYPE, m_push_slack_margin, true)) {
            RUVE_DEBUG.msg(100, "MAC: Not enough input slack to warrant forward push across MAC [3]");
            return false;
        }
        RETIME_REG mult_reg;
        if (!packed_mac_register(mult, CUT_MAC_UTIL::get_output_port_clock(mult, DB_DATA_OUT),
                                 CUT_MAC_UTIL::get_output_port_clear(mult, DB_DATA_OUT), &mult_reg))
            return false;
        // The first multiplier supplies the description and the rest are compared with it.
        if (i == 0) {
            reg = mult_reg;
            reg.regout = mult->get_output_term_by_type(DB_DATA_OUT, 0);
            reg.regout_name = reg.regout ? reg.regout->get_instance_name() : nullptr;
        } else if (!same_control_signals(reg, mult_reg)) {
            RUVE_DEBUG.msg(100,
                           "MAC: Cannot forward push across mac_mult because of unmatching secondary signal (clear, "
                           "clock or enable)");
            return false;
        }
    }
    if (!mac_bank_indices_available(mac_out, reg, false)) {
        RUVE_DEBUG.msg(100, "MAC: no free clock or clear index on {%s} for the pushed register", leaf_name(mac_out));
        return false;
    }
    // Many sources lead to one destination: with two multipliers, two output registers are logged
    // as the origin of the single one at the output block.
    std::vector<RUVE_NT_NODE_ID> sources;
    for (CDB_ATOM_NODE* mult : slice->mac_mults) {
        RUVE_DEBUG.msg(100, "MAC_NT: GATHERING A REG that is packed forwards from MAC MULT OUTPUT to MAC OUT OUTPUT");
        sources.push_back(RUVE_NT_NODE_ID(mult->get_id(), MAC_NT_OUTPUT_REGISTER));
        RUVE_DEBUG.msg(100, "MAC_NT: GATHERED A REG that is packed forwards from MAC MULT OUTPUT to MAC OUT OUTPUT");
    }
    RUVE_DEBUG.msg(100, "MAC: got a packed PIPELINE-REGISTER to push forward {%s}",
                   reg.regout ? m_net_util->get_name(reg.regout).c_str() : "");
    RUVE_DEBUG.msg(100, "MAC_NT: TRACKING A REG that is packed forwards from MAC MULT OUTPUT to MAC OUT OUTPUT");
    if (RUVE_NT* tracker = m_api ? m_api->m_fsyn_nt : nullptr)
        tracker->log_new_operation(&sources, RUVE_NT_NODE_ID(mac_out->get_id(), MAC_NT_OUTPUT_REGISTER),
                                   RUVE_NT_TYPE_REPACK_O_O, m_nt_operation_name);
    RUVE_DEBUG.msg(100, "MAC_NT: TRACKED A REG that is packed forwards from MAC MULT OUTPUT to MAC OUT OUTPUT");
    RUVE_DEBUG.msg(100, "MAC: adding output registers to {%s}", leaf_name(mac_out));
    add_mac_output_register(mac_out, reg);
    remove_mac_mult_output_regs(mac_out, slice, true);
    copy_tmp_lists_to_main_lists();
    fini_retiming_move();
    return true;
}

// Does for the bits of one multiplier port what forward_push_gather_regs does for a cell's inputs.
// There is no fallback register here, so a port without a driven bit fails, and the age of the
// registers is not looked at.
bool RUVE_RETIMING::forward_push_gather_regs_for_mac(CDB_ATOM_NODE* mac, RETIME_REG* reg, DB_INPUT_PORT_TYPE port) {
    const bool mac_ok = RUVE_CHECK(mac);
    if (!mac_ok || !RUVE_CHECK(reg)) return false;
    if (!mac->is_mac_mult()) {
        RUVE_INTERNAL_ERROR("mac->is_mac_mult()");
        return false;
    }
    const int width = static_cast<int>(CUT_MAC_UTIL::get_input_port_width(mac, port));
    bool counted = false;
    bool incompatible = false;
    RETIME_REG reference;
    // Requiring a driver passes over tied bits, which need no register in front of them.
    auto usable = [](const CDB_ATOM_ITERM* iterm) { return iterm && iterm->is_connected() && iterm->get_source(); };
    for (int bit = 0; bit < width; ++bit) {
        CDB_ATOM_ITERM* iterm = mac->get_input_term_by_type(port, bit);
        if (!usable(iterm)) continue;
        RETIME_REG found;
        if (!forward_push_get_reg(iterm, &found)) return false;
        if (!counted) {
            reference = found;
            counted = true;
            continue;
        }
        if (!same_signal(reference.clock, found.clock) || !same_signal(reference.clear, found.clear)) return false;
        if (!reg_compatible(reference, found)) incompatible = true;
    }
    if (!counted) return false;
    // The reference has not changed since the first pass, so this one meets the clashing bit
    // again. It then queues the drivers of all driven bits of the port for demuxing and fails.
    if (incompatible) {
        m_tmp_reg_iterms_2.clear();
        for (int bit = 0; bit < width; ++bit) {
            CDB_ATOM_ITERM* iterm = mac->get_input_term_by_type(port, bit);
            if (!usable(iterm)) continue;
            RETIME_REG found;
            if (!forward_push_get_reg(iterm, &found)) return false;
            if (reg_compatible(reference, found)) continue;
            for (int other = 0; other < width; ++other) {
                CDB_ATOM_ITERM* input = mac->get_input_term_by_type(port, other);
                if (!usable(input)) continue;
                CDB_ATOM_NODE* queued = input->get_source()->get_my_node();
                m_nodes_to_demux.insert(queued);
                RUVE_DEBUG.msg(100, "Inserted node %d to be demuxed", queued->get_id());
            }
            return false;
        }
    }
    *reg = reference;
    return true;
}

// Moves registers out of the RAM atoms of one logical memory as a single move and returns whether
// any atom gave one up. Null entries are reported and skipped.
bool RUVE_RETIMING::unpack_slice(RUVE_RAM_SLICE* slice) {
    if (!RUVE_CHECK(slice)) return false;
    init_retiming_move();
    RUVE_DEBUG.msg(2, " Unpacking RAM slice <%s>", slice->name.c_str());
    bool result = false;
    for (CDB_ATOM_NODE* ram : slice->nodes) {
        if (!RUVE_CHECK(ram)) continue;
        if (unpack_register_from_single_ram_node(ram)) result = true;
    }
    // Set whatever the result was, so that the other critical atoms of this memory do not start
    // the attempt again.
    slice->unpacked = true;
    copy_tmp_lists_to_main_lists();
    fini_retiming_move();
    return result;
}

// ---------------------------------------------------------------------------
// Steps of register insertion shared by the families
// ---------------------------------------------------------------------------

CDB_ATOM_NODE* RUVE_RETIMING::get_register_template_node(const RETIME_REG& reg, CDB_ATOM_NODE* location_node) {
    CDB_ATOM_NODE* moved = reg.regout ? reg.regout->get_my_node() : nullptr;
    // The new register is modelled on the moved one just when side clocks are retimed and location
    // copying is allowed. In all other cases, and when the moved register is unknown, the atom at
    // the new place serves as the model.
    if (m_retime_side_clocks && !m_no_location_copying && moved) return moved;
    return location_node;
}

namespace {

// A register input is dead when absent, unconnected or tied to GND.
bool is_dead_input(const CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    const CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port, 0);
    return !iterm || !iterm->is_connected() || iterm->is_gnd();
}

}  // namespace

CDB_ATOM_OTERM* RUVE_RETIMING::find_reusable_register(CDB_ATOM_ITERM* iterm, const RETIME_REG& reg,
                                                      bool check_globals) {
    // Looks for a register that already holds what a new register before `iterm` would hold, so
    // that no duplicate has to be made. For a driven input the candidates are the registers fed by
    // the same driver. For an input tied to VCC they are registers with constant data near the
    // reading atom. Any other input gives null.
    if (!RUVE_CHECK(iterm) || !RUVE_CHECK(m_net_util)) return nullptr;
    CDB_ATOM_OTERM* source = iterm->get_source();
    if (source) {
        // The register a fanout lends, when it is compatible with `reg`.
        auto try_fanout = [&](CDB_ATOM_ITERM* fanout) -> CDB_ATOM_OTERM* {
            // Most refusals are registers of another clock: told from the
            // register's control inputs alone when the family's check is
            // silent.
            if (m_names_quiet_reg_nodes && lends_no_compatible_register(fanout, reg)) return nullptr;
            // Polarity is compared apart from reg_compatible. The last condition keeps to
            // registers in logic cells, so one packed into a multiplier is not lent out.
            RETIME_REG found;
            CDB_ATOM_OTERM* candidate = backward_push_get_reg(fanout, &found, check_globals);
            if (candidate && reg_compatible(reg, found) && reg.clear_low == found.clear_low &&
                m_net_util->is_lcell(fanout->get_my_node()))
                return candidate;
            return nullptr;
        };
        // A null pointer means that no list is kept for this net and leads to the walk below. An
        // empty list is an answer in itself: nothing can be reused.
        if (const std::vector<RUVE_FANOUT_FILTER::FANOUT>* fanouts = reuse_candidate_fanouts(source)) {
            // The same tries in the same order as the walk below, without the
            // fanouts that walk would skip by backward_push_never_gets_reg.
            // A list kept by the stamped part of that test holds fanouts the
            // whole test may still skip.
            const bool ask_again = !m_never_gets_reg_follows_stamps;
            for (const RUVE_FANOUT_FILTER::FANOUT& entry : *fanouts) {
                if (ask_again && backward_push_never_gets_reg(entry.iterm)) continue;
                if (m_reg_iterms.contains(entry.iterm)) continue;
                if (CDB_ATOM_OTERM* candidate = try_fanout(entry.iterm)) return candidate;
            }
            return nullptr;
        }
        CDB_ATOM_ITERM* next = nullptr;
        for (CDB_ATOM_ITERM* fanout = source->get_first_fanout(); fanout; fanout = next) {
            // A wide net's fanouts and their atoms lie far apart in memory:
            // the next fanout is fetched while this one's atom is read, and
            // the next atom once this one is done.
            next = fanout->get_next_fanout();
            if (next) __builtin_prefetch(next);
            // Most fanouts of a wide net are LUTs reading several signals:
            // the cheap test skips them before the family's full check.
            const bool skip = backward_push_never_gets_reg(fanout) || m_reg_iterms.contains(fanout);
            if (next) __builtin_prefetch(next->get_my_node());
            if (skip) continue;
            if (CDB_ATOM_OTERM* candidate = try_fanout(fanout)) return candidate;
        }
        return nullptr;
    }
    // The raw tie is the value the cell reads.
    if (!iterm->is_vcc()) return nullptr;
    CDB_ATOM_NODE* node = iterm->get_my_node();
    if (!node) return nullptr;
    // A tie has no driver whose readers could be searched. The registers feeding the same atom are
    // tried instead, and for a multiplier those feeding its whole slice.
    std::vector<CDB_ATOM_NODE*> nodes(1, node);
    if (node->is_mac_mult()) {
        RETIME_MAC_SLICE* slice = find_mac_slice(node);
        if (slice) {
            nodes = slice->mac_mults;
            if (slice->mac_out) nodes.push_back(slice->mac_out);
        }
    }
    for (CDB_ATOM_NODE* member : nodes) {
        for (CDB_ATOM_ITERM* input : member->get_input_terms()) {
            CDB_ATOM_OTERM* driver = input ? input->get_source() : nullptr;
            CDB_ATOM_NODE* reg_node = driver ? driver->get_my_node() : nullptr;
            if (!reg_node || !m_net_util->is_ff(reg_node)) continue;
            const RETIME_REG found = get_reg_at_node(reg_node);
            if (!reg_compatible(reg, found) || reg.clear_low != found.clear_low) continue;
            // A register that can load asynchronously does not hold the
            // constant in every cycle.
            if (has_live_asynch_load(reg_node)) continue;
            // A live synchronous load could replace the constant with the loaded value, so the
            // register would not stand for the tie.
            if (!is_dead_input(reg_node, DB_SYNCH_LOAD)) continue;
            const CDB_ATOM_ITERM* data = reg_node->get_input_term_by_type(DB_REGIN, 0);
            // The candidate must store a constant 1, just as the planned register would: 0 after
            // power-up and 1 once it has been clocked.
            if (!data || !data->is_vcc()) continue;
            // The planned register powers up low (one planned high is its
            // complement behind an inversion): a register powering up high
            // reads 1 where it reads 0.
            if (reg_node->get_power_up() == CDB_POWER_UP_HIGH) continue;
            return driver;
        }
    }
    return nullptr;
}

// The answer false skips nothing: each fanout then goes through the full check, which costs time
// but cannot miss a register.
bool RUVE_RETIMING::backward_push_never_gets_reg(CDB_ATOM_ITERM*) { return false; }

bool RUVE_RETIMING::lends_no_compatible_register(CDB_ATOM_ITERM* fanout, const RETIME_REG& reg) {
    // The drivers first: a compatible register passes with these loads only.
    const CDB_ATOM_NODE* node = fanout->get_my_node();
    // The cheap comparison of the control drivers comes first. Skipping is allowed just when the
    // quiet check names this very atom. A fanout without an atom is not refused here and goes on
    // to the full check.
    return node && control_drivers_differ(reg, node) && backward_push_quiet_reg_node(fanout) == node;
}

const std::vector<RUVE_FANOUT_FILTER::FANOUT>* RUVE_RETIMING::reuse_candidate_fanouts(CDB_ATOM_OTERM* source) {
    // A kept list is usable only while edit stamps tell when its verdicts are out of date. If
    // neither form of the test follows the stamps, the caller has to walk the net.
    if (!m_never_gets_reg_follows_stamps && !m_never_gets_reg_part_follows_stamps) return nullptr;
    // For a narrow net the direct walk is cheap enough, so no list is built.
    if (!source || source->get_number_of_fanout() < m_reuse_list_min_fanout) return nullptr;
    // Built at the first wide net that asks. do_iter drops it before and after the
    // end-of-iteration edits, so it does not outlive the iteration.
    if (!m_reuse_fanouts) {
        m_reuse_fanouts = std::make_unique<RUVE_FANOUT_FILTER>(
            [this](CDB_ATOM_ITERM* fanout) { return !backward_push_never_gets_reg_by_stamps(fanout); },
            [this](const CDB_ATOM_NODE* atom) { return !backward_push_never_gets_reg_at_atom(atom); });
        m_reuse_fanouts->start();
    }
    return m_reuse_fanouts->passing_fanouts(source);
}

void RUVE_RETIMING::record_register_tracking(CDB_ATOM_NODE* reg_node, RUVE_NT_OP_TYPE_ENUM default_type) {
    log_multiple_source_operation(reg_node, default_type);
}

// Books a register that a move has created. As a member of m_new_registers it is safe from a
// backward push for the rest of the iteration. Its age is one more than that of the oldest
// register the move took: taking ages 0 and 2 gives 3.
void RUVE_RETIMING::record_new_register(CDB_ATOM_NODE* reg_node, CDB_ATOM_OTERM* new_regout, const RETIME_REG& reg) {
    if (!RUVE_CHECK(reg_node)) return;
    m_new_registers.insert(reg_node);
    // When the register output is the moved one itself there is no link to record, which keeps a
    // register from becoming its own parent.
    if (new_regout && new_regout != reg.regout) set_parent_regout(new_regout, reg.regout);
    set_register_age(reg_node, m_move_register_age + 1);
}

// Removes from an input what belonged to its former driver, now that a register drives it: the
// delay chain mark, the global assignment and, on the data side, the inversion.
void RUVE_RETIMING::clean_up_register_iterm(CDB_ATOM_ITERM* iterm, CDB_ATOM_ITERM* data_iterm, const RETIME_REG& reg,
                                           bool clear_tied_mark) {
    if (!RUVE_CHECK(iterm) || !RUVE_CHECK(m_cdb_interface)) return;
    if (iterm->is_connected_to_delay_chain(DB_PAD_TO_CORE)) {
        m_cdb_interface->fsyn_reset_delay_chain(iterm, DB_PAD_TO_CORE);
        iterm->set_connected_to_delay_chain(DB_PAD_TO_CORE, false);
    }
    if (iterm->get_global_type() != 0) m_cdb_interface->fsyn_clear_global(iterm);
    // An inversion on a tied data input stays unless the caller asks for it to go, since it is
    // part of the constant value that is being registered.
    if (data_iterm && data_iterm->is_inverted() && (clear_tied_mark || !data_iterm->is_tied()))
        m_cdb_interface->fsyn_clear_invert(data_iterm);
    // A register that should clear high is built as one that clears low and holds the complement.
    // The inversion at the reader restores the value: 0 is stored after a clear and 1 is read.
    if (!reg.clear_low) invert_iterm(iterm);
}

// Accepts null and passes it on, so the result of a search can be handed over unchecked. The
// regions must be equal, and -1, also used when no environment is available, matches only a
// description that has -1 itself.
CDB_ATOM_OTERM* RUVE_RETIMING::reusable_in_region(CDB_ATOM_OTERM* candidate, const RETIME_REG& reg) {
    if (!candidate) return nullptr;
    RUVE_ENV* env = m_api ? m_api->get_ruve_env() : nullptr;
    const int region = env ? env->get_node_corralite_region(candidate->get_my_node()) : -1;
    if (region == reg.region) return candidate;
    RUVE_DEBUG.msg(100, "Not reusing node %d because CZN is different (%d vs. %d)", candidate->get_my_node()->get_id(),
                   region, reg.region);
    return nullptr;
}

CDB_ATOM_NODE* RUVE_RETIMING::connect_to_reused_register(CDB_ATOM_OTERM* candidate, CDB_ATOM_ITERM* iterm) {
    CDB_ATOM_NODE* reg_node = candidate->get_my_node();
    // The input leaves its old driver before it joins the register. The register then counts as
    // new, which protects it from a backward push in this iteration although it existed before;
    // its age is not changed.
    disconnect(iterm);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(candidate, iterm);
    m_new_registers.insert(reg_node);
    record_register_tracking(reg_node, RUVE_NT_TYPE_REUSE);
    return reg_node;
}

// A load that is absent, open or tied to GND cannot act. A load tied to VCC counts as live.
bool RUVE_RETIMING::has_live_asynch_load(CDB_ATOM_NODE* node) {
    const CDB_ATOM_ITERM* aload = node ? node->get_input_term_by_type(DB_ASYNCH_LOAD, 0) : nullptr;
    return aload && aload->is_connected() && !aload->is_gnd();
}

// Tells whether a register's output returns to its own atom at something other than a logic input.
// Feedback to data ports A to D is ordinary logic, while a return to an enable or clear makes the
// register control itself.
bool RUVE_RETIMING::register_output_drives_own_control(CDB_ATOM_NODE* node, CDB_ATOM_OTERM* regout) {
    if (!node || !regout) return false;
    auto walk = [node, regout]() {
        for (CDB_ATOM_ITERM* fanout = regout->get_first_fanout(); fanout; fanout = fanout->get_next_fanout()) {
            if (fanout->get_my_node() != node) continue;
            bool data = false;
            for (DB_INPUT_PORT_TYPE p : {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D})
                if (fanout->is_used_as(p)) data = true;
            if (!data) return true;
        }
        return false;
    };
    // A short fanout is walked; a wide one once per edit of the atom.  An
    // atom never stamped (stamp 0) is not told apart from a later atom that
    // takes its id and address, and is walked too.
    constexpr int WIDE_FANOUT = 16;
    const unsigned long stamp = node->get_edit_stamp();
    // With 15 readers the list is walked each time. With 16 or more and a stamp other than 0, the
    // walk is done once and its answer kept.
    if (regout->get_number_of_fanout() < WIDE_FANOUT || stamp == 0) return walk();
    OWN_CONTROL_ANSWER& answer = m_own_control_answers[node->get_id()];
    // Answers are stored by atom id, and an id can pass to another atom. The kept answer counts
    // just when both the address and the edit stamp still match.
    if (answer.node != node || answer.stamp != stamp) {
        answer.node = node;
        answer.stamp = stamp;
        answer.drives = walk();
    }
    return answer.drives;
}

// Connects the four control signals of the description to index 0 of their ports. A synchronous
// load in the description is not connected here.
void RUVE_RETIMING::connect_register_controls(CDB_ATOM_NODE* reg_node, const RETIME_REG& reg) {
    insert_register_new_signal(reg_node, reg.clear, DB_CLEAR, 0);
    insert_register_new_signal(reg_node, reg.synch_clear, DB_SYNCH_CLEAR, 0);
    insert_register_new_signal(reg_node, reg.clock, DB_CLOCK, 0);
    insert_register_new_signal(reg_node, reg.clock_enable, DB_CLOCK_ENABLE, 0);
}

// A driver takes precedence over the tie flags. Without a driver the input is tied to GND or else
// to VCC, and if neither flag was set the VCC tie is made all the same and an internal error is
// reported.
void RUVE_RETIMING::load_register_data(CDB_ATOM_OTERM* source, CDB_ATOM_ITERM* data_iterm, bool gnd, bool vcc) {
    if (source) {
        m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(source, data_iterm);
    } else if (gnd) {
        m_cdb_interface->fsyn_set_gnd(data_iterm);
    } else {
        if (!vcc) RUVE_INTERNAL_ERROR("retime_iterm.iterm->is_logical_vcc()");
        m_cdb_interface->fsyn_set_vcc(data_iterm);
    }
}

// Brings a new register into the region of the one it replaces. A description with region -1 asks
// for nothing, and a register already in the right region is left alone.
void RUVE_RETIMING::set_new_register_region(CDB_ATOM_NODE* reg_node, const RETIME_REG& reg) {
    if (!RUVE_CHECK(reg_node) || reg.region == -1) return;
    RUVE_ENV* env = m_api ? m_api->get_ruve_env() : nullptr;
    if (!RUVE_CHECK(env) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_netlist)) return;
    if (env->get_node_corralite_region(reg_node) == reg.region) return;
    RUVE_DEBUG.msg(100, "Setting node %d to corralite region %d", reg_node->get_id(), reg.region);
    CDB_ATOM_NODE* kept = nullptr;
    // A region is assigned by copying the constraints of an atom that already lies in it, so the
    // whole netlist is searched for one. The last match is used.
    for (CDB_ATOM_NODE* node : *m_netlist) {
        if (!node || node == reg_node) continue;
        if (!(node->is_lcell() || m_net_util->is_ff(node) || node->is_lcell_comb())) continue;
        if (env->get_node_corralite_region(node) == reg.region) kept = node;
    }
    // Cleared before a model is known to exist. If none was found, the register stays without
    // constraints, as the message says.
    env->clear_atom_constraints(reg_node);
    if (kept)
        env->copy_atom_location_constraints(kept, reg_node, 0, 0);
    else
        RUVE_DEBUG.msg(100, "Warning: was unable to set node corralite region...leaving region open");
}

// ---------------------------------------------------------------------------
// Family slot pieces that several families share alike
// ---------------------------------------------------------------------------

CDB_ATOM_NODE* RUVE_RETIMING::backward_push_get_reg_node(CDB_ATOM_ITERM* iterm, RETIME_REG* reg) {
    // The argument checks with which a search for a register behind an input begins. The result is
    // the atom that reads the input, which need not be a register, and `reg` is tested but not
    // written.
    if (!RUVE_CHECK(iterm)) return nullptr;
    if (!reg) {
        RUVE_INTERNAL_ERROR("reg_ret");
        return nullptr;
    }
    CDB_ATOM_NODE* node = iterm->get_my_node();
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_api)) return nullptr;
    return node;
}

// Returns the logic cell that drives an input, or null if a forward push cannot take a register
// from it. Whether that cell really holds a register is left to the caller.
CDB_ATOM_NODE* RUVE_RETIMING::forward_push_source_cell(CDB_ATOM_ITERM* iterm, bool refuse_inverted) {
    if (!RUVE_CHECK(iterm) || !RUVE_CHECK(m_net_util)) return nullptr;
    CDB_ATOM_OTERM* source = iterm->get_source();
    CDB_ATOM_NODE* reg = source ? source->get_my_node() : nullptr;
    if (!reg || !m_net_util->is_lcell(reg)) {
        RUVE_DEBUG.msg(100, "FP: NON-LCELL");
        return nullptr;
    }
    if (refuse_inverted && iterm->is_inverted()) return nullptr;
    // A register that is already planned for removal will be gone when the move is carried out, so
    // it cannot serve as a source.
    if (m_regs_to_remove.contains(reg)) {
        RUVE_DEBUG.msg(100, "FP: DELETE-SET");
        return nullptr;
    }
    return reg;
}

std::vector<CDB_ATOM_NODE*> RUVE_RETIMING::fanin_chain_cells(CDB_ATOM_NODE* node) {
    std::vector<CDB_ATOM_NODE*> cells;
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return cells;
    if (!m_net_util->is_lcell_part_of_a_carry_chain(node)) {
        RUVE_INTERNAL_ERROR("m_net_util->is_lcell_part_of_a_carry_chain(node)");
        return cells;
    }
    // Each cell is entered once, so a closed chain ends the walk at the first repetition. The
    // result runs from the first cell of the chain to its last.
    std::set<CDB_ATOM_NODE*> seen;
    for (CDB_ATOM_NODE* cell = first_cell_of_chain(node); cell && seen.insert(cell).second;
         cell = m_net_util->next_node_in_chain(cell))
        cells.push_back(cell);
    return cells;
}

// Takes one step backward through the logic: it adds the cell driving `port` and continues through
// that cell's ports one level deeper. It stops at registers, at atoms that are not logic cells and
// below max_depth. With a limit of 2, depths 0, 1 and 2 are handled and depth 3 returns at once.
void RUVE_RETIMING::insert_lcell_fanin_cone(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port, NODE_SET* set, int depth,
                                            const DB_INPUT_PORT_TYPE* ports, int num_ports, int max_depth) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(set)) return;
    if (!node->is_lcell() || !RUVE_NET_UTIL::is_connected(node, port) || depth > max_depth) return;
    CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port, 0);
    if (!RUVE_CHECK(iterm)) return;
    CDB_ATOM_OTERM* source = iterm->get_source();
    CDB_ATOM_NODE* fanin = source ? source->get_my_node() : nullptr;
    if (!fanin || !fanin->is_lcell() || source->is_used_as(DB_REG_OUT)) return;
    set->insert(fanin);
    // A cell already in the set is walked through again when it is reached by another path, so it
    // is the depth limit that bounds the work.
    for (int i = 0; i < num_ports; ++i) insert_non_crit_fanins(fanin, ports[i], set, depth + 1);
}

// Describes the register packed at one bit of a multiplier input as if it stood in the fabric. It
// is refused in dynamic mode, in scan chains and where the port has no register. `reg` is written
// only on success.
CDB_ATOM_OTERM* RUVE_RETIMING::mac_mult_input_register(CDB_ATOM_ITERM* iterm, DB_INPUT_PORT_TYPE port,
                                                       RETIME_REG* reg, const char* family) {
    if (!RUVE_CHECK(iterm) || !RUVE_CHECK(reg) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_api)) return nullptr;
    CDB_ATOM_NODE* node = iterm->get_my_node();
    if (!RUVE_CHECK(node)) return nullptr;
    if ((port != DB_DATA_A && port != DB_DATA_B) || CUT_MAC_UTIL::get_mode(node) == 8) {
        RUVE_DEBUG.msg(100, "MAC_%s: backward_push_get_reg is failing because of DYNAMIC mode", family);
        return nullptr;
    }
    if (CUT_MAC_UTIL::get_scan_in_mult(node, port) || CUT_MAC_UTIL::get_scan_out_mult(node, port)) {
        RUVE_DEBUG.msg(100, "MAC_%s: backward_push_get_reg is failing because of SCAN chains", family);
        return nullptr;
    }
    if (!CUT_MAC_UTIL::is_input_port_registered(node, port)) {
        RUVE_DEBUG.msg(100, "MAC_%s: backward_push_get_reg is failing because MAC input has no register", family);
        return nullptr;
    }
    // The clock index also selects the clock enable below, so a port without a valid clock index
    // cannot be described.
    const int iclock = CUT_MAC_UTIL::get_input_port_clock(node, port);
    if (!RUVE_CHECK(iclock >= 0)) return nullptr;
    const int iclear = CUT_MAC_UTIL::get_input_port_clear(node, port);
    // The index of the input bit selects the matching bit of the observable output, which gives
    // the description a register output of its own.
    CDB_ATOM_OTERM* regout = node->get_output_term_by_type(CUT_MAC_UTIL::get_observable_port_type(port, false, false),
                                                           iterm->get_unordered_index());
    if (!RUVE_CHECK(regout)) return nullptr;
    RETIME_REG found;
    // A negative clear index means that the port has no clear, and the description then keeps its
    // empty clear signal.
    if (CDB_ATOM_ITERM* clear = iclear >= 0 ? node->get_input_term_by_type(DB_CLEAR, iclear) : nullptr)
        found.clear = get_reg_signal_at_node(clear);
    if (CDB_ATOM_ITERM* clock = node->get_input_term_by_type(DB_CLOCK, iclock))
        found.clock = get_reg_signal_at_node(clock);
    if (CDB_ATOM_ITERM* enable = node->get_input_term_by_type(DB_CLOCK_ENABLE, iclock))
        found.clock_enable = get_reg_signal_at_node(enable);
    // The inversion lies before the packed register. Seen from the signal in front of it, a
    // register that clears to 0 therefore looks like one that clears to 1.
    found.clear_low = !iterm->is_inverted();
    found.regout = regout;
    found.regout_name = regout->get_instance_name();
    RUVE_ENV* env = m_api->get_ruve_env();
    found.region = env ? env->get_node_corralite_region(node) : -1;
    *reg = found;
    RUVE_DEBUG.msg(100, "MAC_%s: backward_push_get_reg is actually returning a register {%s}", family,
                   m_net_util->get_name(regout).c_str());
    return regout;
}

// Each pointer is tested on its own so that the report names the one that is missing.
bool RUVE_RETIMING::push_flag_pointers_ok(bool* carry_low_ret, bool* share_low_ret) {
    if (!carry_low_ret) {
        RUVE_INTERNAL_ERROR("carry_low_ret");
        return false;
    }
    if (!share_low_ret) {
        RUVE_INTERNAL_ERROR("share_low_ret");
        return false;
    }
    return true;
}

// Copies a fixed port list into the caller's array, which must have room for `num` entries;
// forward_push_gather_regs provides 16. If either pointer is null, nothing is written.
void RUVE_RETIMING::set_fixed_push_ports(int* count, DB_INPUT_PORT_TYPE* ports, const DB_INPUT_PORT_TYPE* list,
                                        int num) {
    if (!count) {
        RUVE_INTERNAL_ERROR("num_forward_push_ports_ret");
        return;
    }
    if (!ports) {
        RUVE_INTERNAL_ERROR("forward_push_ports_ret");
        return;
    }
    *count = num;
    for (int i = 0; i < num; ++i) ports[i] = list[i];
}

// The most critical reader decides: ratios of 0.7 and 0.3 give 0.3. The start value makes 1.0 the
// result for an output without readers and the upper limit for all others.
double RUVE_RETIMING::min_fanout_slack_ratio(CDB_ATOM_OTERM* regout) {
    double ratio = 1.0;
    for (CDB_ATOM_ITERM* fanout = regout ? regout->get_first_fanout() : nullptr; fanout;
         fanout = fanout->get_next_fanout())
        ratio = std::min(ratio, get_slack_ratio(fanout));
    return ratio;
}

// True means that the path behind the register is the tighter one, which speaks for moving it
// forward and against moving it back. Without the threshold rules, a margin of 0.1 and an output
// ratio of 0.6 need an input ratio above 0.7, so 0.8 gives true and 0.65 false.
bool RUVE_RETIMING::slack_ratios_favour_move(double oslack, double islack, double margin, bool use_threshold,
                                             const char* backward_ratio) {
    const double threshold = m_slack_ratio_threshold;
    // In a backward pass an output side that is not critical can afford the added delay, so the
    // input side is not even compared. The forward rule below mirrors this for the input side.
    if (use_threshold && m_retime_backwards && threshold <= oslack) {
        RUVE_DEBUG.msg(100,
                       "oslack_less_islack () [backward pushing]: %s slack ratio is not below threshold, so "
                       "returning FALSE regardless of actual slack ratios",
                       backward_ratio);
        return false;
    }
    if (use_threshold && !m_retime_backwards && islack >= threshold) {
        RUVE_DEBUG.msg(100,
                       "oslack_less_islack () [forward pushing]: input slack ratio is not below threshold, so "
                       "returning TRUE regardless of actual slack ratios");
        return true;
    }
    return islack > oslack + margin;
}

// Asks the question for a register in a logic cell, with the worst reader of its output on one
// side and its data input on the other. The data input must be connected, because without it there
// is no input path to compare; an open one is reported and gives false.
bool RUVE_RETIMING::register_oslack_less_islack(CDB_ATOM_NODE* node, CDB_ATOM_ITERM* regin, double margin,
                                                bool use_threshold, const char* backward_ratio) {
    if (!RUVE_CHECK(node)) return false;
    if (!RUVE_NET_UTIL::is_connected(regin)) {
        RUVE_INTERNAL_ERROR("m_net_util->is_connected(regin)");
        return false;
    }
    const double oslack = min_fanout_slack_ratio(node->get_output_term_by_type(DB_REG_OUT, 0));
    return slack_ratios_favour_move(oslack, get_slack_ratio(regin), margin, use_threshold, backward_ratio);
}
