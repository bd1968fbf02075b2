// The 6-input-LUT sweeper rules (belvick-style families and dorrel): which
// cells may be collapsed, the merged input list, the placement of the merged
// inputs on the sink's data ports, the collapse itself (64 evaluations for a
// normal sink, 16 for a belvick arithmetic sink), the node remover and the
// constant-propagator rules.
#include "db/ruve/ruve_netlist_sweeper_6lut.h"

#include <algorithm>
#include <unordered_set>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_global.h"
#include "suite/cdb/cdb.h"

namespace {

// Input lines of one LAB.
constexpr int LAB_INPUT_LINES = 36;
// A merged cell never has more distinct inputs than this, whatever the LUT size.
constexpr int MAX_MERGED_INPUTS = 6;
// Entries of the reordered-inputs, lut-inputs and flags arrays.
constexpr int SLOT_ARRAY_SIZE = 9;

// The data ports are taken as consecutive enumerators starting at DB_DATA_A. The placement code
// relies on it when it uses 3 for datad and 5 for dataf.
DB_INPUT_PORT_TYPE data_port(int j) { return static_cast<DB_INPUT_PORT_TYPE>(DB_DATA_A + j); }

CDB_ATOM_ITERM* data_term(const CDB_ATOM_NODE* node, int j) { return node->get_input_term_by_type(data_port(j)); }

// The data input (0 for dataa .. 5 for dataf) the term is used as, -1 for none.
int data_position(const CDB_ATOM_ITERM* iterm) {
    // Ports are tried in order and the first match wins. A term on another port, such as datag or
    // carry-in, gives -1, which read_data_inputs skips.
    for (int j = 0; j < 6; ++j)
        if (iterm->is_used_as(data_port(j))) return j;
    return -1;
}

// The term is driven by some output of node.
bool driven_by_node(const CDB_ATOM_ITERM* iterm, const CDB_ATOM_NODE* node) {
    // A missing term or one without a driver gives false, so callers can pass the result of
    // data_term unchecked. Which output of the node drives the term does not matter.
    return iterm && iterm->get_source() && iterm->get_source()->get_my_node() == node;
}

// Shannon cofactor of a 16-bit half at index bit p (0 .. 3) with value c.
unsigned long long cofactor_half(unsigned long long half, int p, int c) {
    unsigned long long out = 0;
    // Entry k of the result is the entry of half whose index has bit p forced to c, so the result
    // no longer depends on bit p. With half 0x8888 (bit 0 AND bit 1), p 0 and c 1, entries 2 and 3
    // both read entry 3, and the result is 0xCCCC, bit 1 alone.
    for (int k = 0; k < 16; ++k) {
        const int from = c ? (k | (1 << p)) : (k & ~(1 << p));
        out |= ((half >> from) & 1ull) << k;
    }
    return out;
}

}  // namespace

bool RUVE_NETLIST_SWEEPER_6LUT::has_fanout(const CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port) {
    return RUVE_NET_UTIL::is_connected(node->get_output_term_by_type(port));
}

bool RUVE_NETLIST_SWEEPER_6LUT::input_connected(const CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    return RUVE_NET_UTIL::is_connected(node->get_input_term_by_type(port));
}

// Shared precondition test of the collapse checks. A null result means one of the pointers was
// missing, and the caller must refuse the collapse.
CDB_ATOM_NODE* RUVE_NETLIST_SWEEPER_6LUT::checked_sink(CDB_ATOM_NODE* source, CDB_ATOM_ITERM* fanout_iterm) {
    if (!RUVE_CHECK(source) || !RUVE_CHECK(fanout_iterm)) return nullptr;
    CDB_ATOM_NODE* sink = fanout_iterm->get_my_node();
    return RUVE_CHECK(sink) ? sink : nullptr;
}

bool RUVE_NETLIST_SWEEPER_6LUT::read_constant_mask(unsigned long long lutmask, int zero_mask_value, int* constant) {
    if (!RUVE_CHECK(constant)) return false;
    // The mask is compared over all 64 bits, so 0xFFFF alone is not taken as constant. The caller
    // says which value an all-zero mask stands for: with zero_mask_value 0, a mask of all ones
    // gives 1. On false the output is left untouched.
    if (lutmask != 0 && lutmask != ~0ull) return false;
    *constant = lutmask == 0 ? zero_mask_value : 1 - zero_mask_value;
    return true;
}

// ---------------------------------------------------------------------------
// Collapse checks
// ---------------------------------------------------------------------------

bool RUVE_NETLIST_SWEEPER_6LUT::is_source_node_collapsable(CDB_ATOM_NODE* source) {
    if (!RUVE_CHECK(source)) return false;
    if (!source->is_lcell_comb()) return false;
    // A cell that drives its LUT output must be outside arithmetic mode. A cell without that
    // fanout still qualifies through its sum output, which fill_lut_inputs can evaluate as well.
    if (has_fanout(source, DB_COMB_OUT)) {
        if (m_fsyn_net_util->is_in_arithmetic_mode(source)) return false;
    } else if (!has_fanout(source, DB_SUM_OUT)) {
        return false;
    }
    // The source is evaluated from its data inputs alone. A driven carry-in or share-in would be a
    // further variable that the merged mask has no place for.
    if (is_carry_in_connected_to_a_real_oterm(source) || is_share_in_connected_to_a_real_oterm(source)) return false;
    // data_position covers dataa to dataf only, so a value on datag could not be handed to the
    // evaluation. The sink is held to the same rule.
    if (input_connected(source, DB_DATA_G)) return false;
    return !m_fsyn_api->is_atom_dont_touch(source->get_id(), COLLAPSE_DONT_TOUCH_OP);
}

bool RUVE_NETLIST_SWEEPER_6LUT::is_sink_iterm_collapsable_general_checks(CDB_ATOM_NODE* source,
                                                                         CDB_ATOM_ITERM* fanout_iterm) {
    CDB_ATOM_NODE* sink = checked_sink(source, fanout_iterm);
    if (!sink) return false;
    if (!sink->is_lcell_comb()) return false;
    // The source's value is substituted at a data position of the sink. A fanout term that is not
    // a LUT input has no such position.
    if (!m_fsyn_net_util->is_lut_input(fanout_iterm)) return false;
    if (m_fsyn_net_util->is_lcell_a_lonely_register(sink)) return false;
    if (input_connected(sink, DB_DATA_G)) return false;
    if (m_fsyn_api->is_atom_dont_touch(sink->get_id(), COLLAPSE_DONT_TOUCH_OP)) return false;
    // The evaluation gives an input its driver's value: a sink that reads
    // the source through an inverted term is outside what it models.
    return !is_fed_inverted_by(sink, source);
}

bool RUVE_NETLIST_SWEEPER_6LUT::is_sink_iterm_collapsable_normal_mode(CDB_ATOM_NODE* /*source*/,
                                                                      CDB_ATOM_ITERM* fanout_iterm) {
    if (!RUVE_CHECK(fanout_iterm) || !RUVE_CHECK(fanout_iterm->get_my_node())) return false;
    // The collapse for a normal sink rebuilds the mask from the LUT output alone, so that output
    // must be in use.
    return has_fanout(fanout_iterm->get_my_node(), DB_COMB_OUT);
}

bool RUVE_NETLIST_SWEEPER_6LUT::is_sink_iterm_collapsable_arithmetic_mode(CDB_ATOM_NODE* /*source*/,
                                                                          CDB_ATOM_ITERM* fanout_iterm) {
    if (!RUVE_CHECK(fanout_iterm) || !RUVE_CHECK(fanout_iterm->get_my_node())) return false;
    const CDB_ATOM_NODE* sink = fanout_iterm->get_my_node();
    // The arithmetic collapse rewrites mask bits 0-15 and 32-47 and leaves the others zero. A
    // function seen at the LUT output could be lost, so a sink using that output is refused.
    if (has_fanout(sink, DB_COMB_OUT)) return false;
    return has_fanout(sink, DB_CARRY_OUT) || has_fanout(sink, DB_SUM_OUT);
}

// Counts the inputs of source and sink as if merged, changing neither. A negative count means the
// merge is impossible and is passed on as null, so the two counts are meaningful only when a sink
// is returned.
CDB_ATOM_NODE* RUVE_NETLIST_SWEEPER_6LUT::trial_merge(CDB_ATOM_NODE* source, CDB_ATOM_ITERM* fanout_iterm,
                                                      int* source_inputs, int* merged_inputs) {
    CDB_ATOM_NODE* sink = checked_sink(source, fanout_iterm);
    if (!sink) return nullptr;
    *merged_inputs = count_merged_inputs(source, sink, nullptr, source_inputs);
    return *merged_inputs < 0 ? nullptr : sink;
}

bool RUVE_NETLIST_SWEEPER_6LUT::is_sink_iterm_collapsable_check_inputs_availability(CDB_ATOM_NODE* source,
                                                                                    CDB_ATOM_ITERM* fanout_iterm) {
    // Here b is the number of inputs the source brings and d the number the merged cell would
    // have.
    int b = 0;
    int d = 0;
    CDB_ATOM_NODE* sink = trial_merge(source, fanout_iterm, &b, &d);
    if (!sink) return false;
    // A normal sink can take its inputs in any order, so the total alone decides. An arithmetic
    // sink keeps its own inputs on their ports, so from here on the source's inputs are compared
    // with the room left.
    if (!m_fsyn_net_util->is_in_arithmetic_mode(sink)) return d <= m_max_lut_inputs;

    if (!sink->get_input_term_by_type(DB_SHARE_IN) && has_fanout(sink, DB_SHARE_OUT)) return false;
    const RUVE_EXPERT* expert = m_fsyn_api->get_fsyn_expert();
    // Before placement the ALE and LAB counts are not consulted. A source with at most one input
    // still passes, because that input can take over the port the source drove.
    if (expert && expert->is_fsyn_running_pre_placement_fsyn()) return b <= 1;
    if (b <= 1) return true;
    const bool shared = input_connected(sink, DB_SHARE_IN);
    // Both limits must hold: the ports of the cell and its ALE, and the input lines of the LAB. A
    // source with two inputs fails if either count is 1.
    return b <= get_number_of_free_normal_arithmetic_inputs(sink, fanout_iterm, shared) &&
           b <= get_number_of_free_lab_inputs(sink);
}

bool RUVE_NETLIST_SWEEPER_6LUT::build_input_list(CDB_ATOM_NODE* node, std::vector<CDB_ATOM_OTERM*>& list_of_inputs,
                                                 int excluded_node_id, ITERM_FLAGS* flags) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(flags)) return false;
    // The list may already hold the other cell's drivers. Entries below s are those, entries from
    // s on come from this node, and flags[i] describes list_of_inputs[i] throughout. On a false
    // return the list may already have grown, so the caller must not use it.
    const int s = static_cast<int>(list_of_inputs.size());
    int n = s;
    bool excluded_seen = false;
    // Asked only when a driver is met twice (the node is then a LUT cell).
    auto arithmetic = [this, node]() { return m_fsyn_net_util->is_in_arithmetic_mode(node); };
    for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
        if (!iterm || !m_fsyn_net_util->is_lut_input(iterm)) continue;
        CDB_ATOM_OTERM* driver = iterm->get_source();
        // A tied or open input takes no position in the list; its value ends up in the new mask
        // instead.
        if (!driver) continue;
        const CDB_ATOM_NODE* driver_node = driver->get_my_node();
        if (driver_node && driver_node->get_id() == excluded_node_id) {
            // The excluded node is the cell being absorbed, so its connection needs no position. A
            // second connection is harmless on a normal cell. On an arithmetic cell it is accepted
            // only as the datad and dataf pair, and only from a cell with exactly one connected
            // data input, since reorder_inputs then puts that single input on both ports.
            if (!excluded_seen) {
                excluded_seen = true;
                continue;
            }
            if (!arithmetic()) continue;
            if (!oterm_drives_only_datad_and_dataf(node, driver)) return false;
            int connected = 0;
            for (int j = 0; j < 6; ++j)
                if (RUVE_NET_UTIL::is_connected(data_term(driver_node, j))) ++connected;
            if (connected != 1) return false;
            continue;
        }
        const int i = find_element_in_array(list_of_inputs.data(), driver, n);
        if (i >= 0) {
            ITERM_FLAGS here;
            m_fsyn_net_util->set_iterm_flags(here, iterm);
            // One list position carries one set of flags, so two terms of the same driver can
            // share it only if their flags agree.
            if (!iterm_flags_equal(here, flags[i])) return false;
            // The driver came with the other cell, so both cells share the position and the count
            // does not grow.
            if (i < s) continue;
            if (!arithmetic()) continue;
            // datad and dataf feed different halves of the arithmetic mask:
            // the driver takes a position for each.
            if (!oterm_drives_only_datad_and_dataf(node, driver)) return false;
        }
        // Refused as soon as a seventh position would be needed. This also keeps flags[n] within
        // the six entries the caller must at least provide.
        if (n == MAX_MERGED_INPUTS) return false;
        m_fsyn_net_util->set_iterm_flags(flags[n], iterm);
        list_of_inputs.push_back(driver);
        ++n;
    }
    return true;
}

bool RUVE_NETLIST_SWEEPER_6LUT::is_an_belvick_carry_chain_node(CDB_ATOM_NODE* sink) {
    if (!RUVE_CHECK(sink)) return false;
    // Arithmetic mode alone decides; whether the carry ports are connected is not asked here.
    return m_fsyn_net_util->is_in_arithmetic_mode(sink);
}

// ---------------------------------------------------------------------------
// Counts of free inputs
// ---------------------------------------------------------------------------

int RUVE_NETLIST_SWEEPER_6LUT::get_number_of_free_normal_arithmetic_inputs(CDB_ATOM_NODE* node,
                                                                           CDB_ATOM_ITERM* source_iterm,
                                                                           bool shared) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(source_iterm)) return 0;
    if (!node->is_lcell_comb()) RUVE_INTERNAL_ERROR("node->is_lcell_comb()");
    if (!m_fsyn_net_util->is_in_arithmetic_mode(node)) RUVE_INTERNAL_ERROR("m_net_util->is_in_arithmetic_mode(node)");

    // With share-in connected both halves read datad, so it counts as a fourth common port.
    // Otherwise datad and dataf each serve one half, and only dataa to datac can take an arbitrary
    // input.
    const int ports = shared ? 4 : 3;
    int free_inputs = 0;
    for (int j = 0; j < ports; ++j)
        if (!RUVE_NET_UTIL::is_connected(data_term(node, j))) ++free_inputs;
    // The collapse frees the input the source drives.
    const int number = free_inputs + 1;

    const RUVE_CHIP_MAP* chip_map = m_fsyn_api->get_fsyn_chip_map();
    const int other_id = chip_map ? chip_map->get_node_id_of_lut_in_same_ale(node->get_id()) : RUVE_OPEN;
    // Without an arithmetic neighbour in the same ALE, the cell's own ports are the only limit.
    if (other_id == RUVE_OPEN) return number;
    CDB_ATOM_NODE* other = m_atom_netlist ? m_atom_netlist->get_atom(other_id) : nullptr;
    if (!other || !other->is_lcell_comb() || !m_fsyn_net_util->is_in_arithmetic_mode(other)) return number;

    const int unique = m_fsyn_net_util->count_number_of_unique_inputs_in_carry_chain(node, other, shared);
    // The two cells of the ALE together may use 6 distinct inputs when shared and 4 otherwise. One
    // input too many is tolerated and counts as no room; a larger excess raises an internal error.
    int free_ale = (shared ? 6 : 4) - unique;
    if (free_ale < 0) {
        if (free_ale != -1) RUVE_INTERNAL_ERROR("free_ale_inputs == -1");
        free_ale = 0;
    }
    // The extra one is the line the source occupies now. For an unshared pair with 3 distinct
    // inputs, free_ale is 1 and c becomes 2.
    int c = free_ale + 1;
    // The line is not freed if the neighbour reads the same driver on dataa to datac, as it stays
    // in use after the collapse. In the example above, a neighbour reading it on datab brings c
    // back to 1. The correction is skipped when the source goes into several sinks at once.
    if (!m_collapsing_into_multiple_sinks && !source_iterm->is_used_as(DB_DATA_D) &&
        !source_iterm->is_used_as(DB_DATA_F)) {
        const CDB_ATOM_OTERM* driver = source_iterm->get_source();
        for (int j = 0; j < 3; ++j) {
            const CDB_ATOM_ITERM* iterm = data_term(other, j);
            if (RUVE_NET_UTIL::is_connected(iterm) && iterm->get_source() && iterm->get_source() == driver) --c;
        }
    }
    return std::min(c, number);
}

int RUVE_NETLIST_SWEEPER_6LUT::get_number_of_free_lab_inputs(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return 0;
    // Without a chip map nothing is known about the LAB: no room.
    const RUVE_CHIP_MAP* chip_map = m_fsyn_api->get_fsyn_chip_map();
    if (!chip_map) return 0;
    RUVE_LOC location;
    chip_map->get_node_location(node->get_id(), &location);
    // The location is checked before it is used to look up the LAB's cells; a bad one counts as no
    // room.
    if (!chip_map->verify_location(location)) {
        RUVE_INTERNAL_ERROR("verify_location( location )");
        return 0;
    }
    std::vector<int> ids;
    chip_map->get_vector_of_node_ids_at_location(location, &ids);
    // Membership only; the count does not depend on the order.
    std::unordered_set<const CDB_ATOM_OTERM*> sources;
    for (int id : ids) {
        const CDB_ATOM_NODE* member = m_atom_netlist ? m_atom_netlist->get_atom(id) : nullptr;
        if (!member || !member->is_lcell_comb()) continue;
        // All connected inputs of a LUT cell count here, not just its LUT inputs, and a driver
        // feeding several cells counts once. Members that are not LUT cells add nothing.
        for (const CDB_ATOM_ITERM* iterm : member->get_input_terms())
            if (iterm && iterm->is_connected() && iterm->get_source()) sources.insert(iterm->get_source());
    }
    // With 30 distinct drivers there is room for 6. The line the source uses is not credited, so
    // the count errs on the low side. It goes negative if more than 36 drivers are found, which
    // the caller's comparison then refuses.
    return LAB_INPUT_LINES - static_cast<int>(sources.size());
}

bool RUVE_NETLIST_SWEEPER_6LUT::oterm_drives_only_datad_and_dataf(CDB_ATOM_NODE* node, CDB_ATOM_OTERM* oterm) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(oterm)) return false;
    for (const CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
        if (!iterm || !iterm->is_connected() || !m_fsyn_net_util->is_lut_input(iterm)) continue;
        const bool d_or_f = iterm->is_used_as(DB_DATA_D) || iterm->is_used_as(DB_DATA_F);
        // The test works in both directions: the driver must feed no other data port, and no other
        // driver or tie may sit on datad or dataf. A driver on datad, dataf and datab fails, and
        // so does one on datad alone while something else feeds dataf.
        if ((iterm->get_source() == oterm) != d_or_f) return false;
    }
    return true;
}

bool RUVE_NETLIST_SWEEPER_6LUT::is_carry_in_connected_to_a_real_oterm(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return false;
    const CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(DB_CARRY_IN);
    // The term alone is not enough: a carry-in that is tied or open has no source and does not
    // count as real.
    return iterm && iterm->get_source();
}

bool RUVE_NETLIST_SWEEPER_6LUT::is_share_in_connected_to_a_real_oterm(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return false;
    const CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(DB_SHARE_IN);
    return iterm && iterm->get_source();
}

// ---------------------------------------------------------------------------
// Input placement and evaluation
// ---------------------------------------------------------------------------

void RUVE_NETLIST_SWEEPER_6LUT::assign_in_list_order(std::vector<CDB_ATOM_OTERM*>& list_of_inputs,
                                                     CDB_ATOM_OTERM** reordered_inputs) {
    const int n = static_cast<int>(list_of_inputs.size());
    // List position j becomes data port j, so index bit j of the new mask belongs to list entry j.
    // The flags already follow the list and need no move. Unused slots are cleared because the
    // rewiring reads null as a port to delete.
    for (int j = 0; j < SLOT_ARRAY_SIZE; ++j) reordered_inputs[j] = j < n && j < 6 ? list_of_inputs[size_t(j)] : nullptr;
}

void RUVE_NETLIST_SWEEPER_6LUT::reorder_inputs(std::vector<CDB_ATOM_OTERM*>& list_of_inputs,
                                               CDB_ATOM_OTERM** reordered_inputs, ITERM_FLAGS* flags,
                                               CDB_ATOM_NODE* sink, CDB_ATOM_NODE* source) {
    if (!RUVE_CHECK(reordered_inputs) || !RUVE_CHECK(flags) || !RUVE_CHECK(sink) || !RUVE_CHECK(source)) return;
    if (!m_fsyn_net_util->is_in_arithmetic_mode(sink)) {
        assign_in_list_order(list_of_inputs, reordered_inputs);
        return;
    }
    // Arithmetic sink: its own inputs keep their ports; the source's inputs
    // go on the freed and free ports.
    const bool shared = input_connected(sink, DB_SHARE_IN);
    // The first num_src_inputs entries of the list are taken to be the source's inputs, so the
    // list must have been built with the source before the sink.
    const int num_src_inputs = m_fsyn_net_util->count_number_of_unique_inputs(source, nullptr);
    // On entry the flags are indexed by list position, on return by data port. The copy is needed
    // because writing flags[p] for a sink input may overwrite the flags of a source input not yet
    // placed.
    ITERM_FLAGS saved[SLOT_ARRAY_SIZE];
    for (int j = 0; j < SLOT_ARRAY_SIZE; ++j) saved[j] = flags[j];
    for (int j = 0; j < SLOT_ARRAY_SIZE; ++j) reordered_inputs[j] = nullptr;

    // The halves of an arithmetic mask read fixed ports, so the sink's own inputs stay where they
    // are. Ports fed by the source are left empty for its inputs.
    for (int p = 0; p < 6; ++p) {
        CDB_ATOM_ITERM* iterm = data_term(sink, p);
        if (!RUVE_NET_UTIL::is_connected(iterm) || !iterm->get_source() || driven_by_node(iterm, source)) continue;
        reordered_inputs[p] = iterm->get_source();
        m_fsyn_net_util->set_iterm_flags(flags[p], iterm);
    }

    // A source feeding datad or dataf affects one half only, or both through the pair. Its first
    // input must therefore take over that port, as the scan below may not reach it.
    const bool d_from_source = driven_by_node(data_term(sink, 3), source);
    const bool f_from_source = driven_by_node(data_term(sink, 5), source);
    const int anchor = d_from_source ? 3 : (f_from_source ? 5 : -1);
    const int listed = static_cast<int>(list_of_inputs.size());
    int placed = 0;
    if (anchor >= 0 && num_src_inputs > 0 && listed > 0) {
        reordered_inputs[anchor] = list_of_inputs[0];
        flags[anchor] = saved[0];
        placed = 1;
        // A source on both datad and dataf must hand both ports the same input, which works for a
        // one-input source only. build_input_list refuses the other cases.
        if (anchor == 3 && f_from_source) {
            if (num_src_inputs != 1) RUVE_INTERNAL_ERROR("num_src_inputs == 1");
            reordered_inputs[5] = list_of_inputs[0];
            flags[5] = saved[0];
        }
    }
    // The remaining source inputs scan upwards from dataa, never back.  A
    // port already given to an input is not free.
    const int last_port = shared ? 4 : 3;
    int port = 0;
    for (int k = placed; k < num_src_inputs && k < listed; ++k) {
        // Take an unshared sink with its own input on dataa, the source on datab and datac open.
        // The source's first input goes to datab, the freed port, and its second to datac.
        while (port < last_port) {
            const CDB_ATOM_ITERM* iterm = data_term(sink, port);
            const bool free_port = !RUVE_NET_UTIL::is_connected(iterm) || driven_by_node(iterm, source);
            if (free_port && !reordered_inputs[port]) break;
            ++port;
        }
        if (port >= last_port) break;
        reordered_inputs[port] = list_of_inputs[size_t(k)];
        flags[port] = saved[k];
        ++port;
        ++placed;
    }
    // An input left without a port would be missing from the evaluation. The availability check
    // should have refused such a merge earlier.
    if (placed != num_src_inputs) RUVE_INTERNAL_ERROR("src_inputs_placed == num_src_inputs");
}

int RUVE_NETLIST_SWEEPER_6LUT::term_value(CDB_ATOM_ITERM* iterm, const int* bits, CDB_ATOM_OTERM** reordered_inputs) {
    int value = 0;
    if (CDB_ATOM_OTERM* driver = iterm->get_source()) {
        // A driver placed on both datad and dataf of an unshared arithmetic sink gives the same
        // value from either slot, because fill_lut_inputs makes bit 5 follow bit 3. A driver found
        // in no slot raises an internal error and reads as 0.
        const int index = find_element_in_array(reordered_inputs, driver, SLOT_ARRAY_SIZE);
        if (index == -1)
            RUVE_INTERNAL_ERROR("index != OPEN");
        else if (index < 6)
            value = bits[index];
    } else {
        // The evaluators take electrical levels: a raw VCC tie is 1 and a raw
        // GND tie is 0 whatever the LUT's index polarity of the port.
        value = tie_value(iterm);
    }
    return value;
}

void RUVE_NETLIST_SWEEPER_6LUT::read_data_inputs(CDB_ATOM_NODE* node, const CDB_ATOM_NODE* source,
                                                 int source_value, const int* bits, CDB_ATOM_OTERM** reordered_inputs,
                                                 int* lut_inputs) {
    for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
        // Positions without a connected term are not written, so the caller must clear lut_inputs
        // first.
        if (!iterm || !iterm->is_connected() || !m_fsyn_net_util->is_lut_input(iterm)) continue;
        const int p = data_position(iterm);
        if (p < 0) continue;
        int* inp_var = &lut_inputs[p];
        *inp_var = source && driven_by_node(iterm, source) ? source_value : term_value(iterm, bits, reordered_inputs);
        if (!(*inp_var == 0 || *inp_var == 1)) RUVE_INTERNAL_ERROR("*inp_var == 0 || *inp_var == 1");
    }
}

void RUVE_NETLIST_SWEEPER_6LUT::fill_lut_inputs(CDB_ATOM_NODE* source, CDB_ATOM_NODE* sink, int input_combination,
                                                CDB_ATOM_OTERM** reordered_inputs, int* lut_inputs,
                                                bool arithmetic_rules) {
    if (!RUVE_CHECK(source) || !RUVE_CHECK(sink) || !RUVE_CHECK(reordered_inputs) || !RUVE_CHECK(lut_inputs)) return;
    int bits[6];
    // Bit j of the combination is the level of the input at slot j: combination 5 sets slots 0 and
    // 2 to 1 and the others to 0.
    for (int j = 0; j < 6; ++j) bits[j] = (input_combination >> j) & 1;
    // Dataf follows datad: the fourth variable of both arithmetic halves.
    if (arithmetic_rules && m_fsyn_net_util->is_in_arithmetic_mode(sink) && !input_connected(sink, DB_SHARE_IN))
        bits[5] = bits[3];

    for (int k = 0; k < SLOT_ARRAY_SIZE; ++k) lut_inputs[k] = 0;
    // The source is evaluated first, on the same pattern the sink will see, so that an input
    // common to both cells has one value in both.
    read_data_inputs(source, nullptr, 0, bits, reordered_inputs, lut_inputs);

    int source_value;
    if (!arithmetic_rules) {
        if (!has_fanout(source, DB_COMB_OUT)) RUVE_INTERNAL_ERROR("m_net_util->is_connected(source, ::DB_COMB_OUT)");
        source_value = m_fsyn_net_util->compute_combout_of_lut(source, lut_inputs);
    } else if (has_fanout(source, DB_COMB_OUT)) {
        source_value = m_fsyn_net_util->compute_combout_of_lut(source, lut_inputs);
    } else {
        if (!has_fanout(source, DB_SUM_OUT)) RUVE_INTERNAL_ERROR("m_net_util->is_connected(source, ::DB_SUM_OUT)");
        source_value = m_fsyn_net_util->compute_sumout_of_lut(source, lut_inputs);
    }

    // The source's levels must be cleared before the sink is read, or they would remain on ports
    // the sink does not connect. On return the array describes the sink.
    for (int k = 0; k < 6; ++k) lut_inputs[k] = 0;
    read_data_inputs(sink, source, source_value, bits, reordered_inputs, lut_inputs);
}

void RUVE_NETLIST_SWEEPER_6LUT::calculate_collapsed_node_output_for_specific_input_value(
    CDB_ATOM_NODE* source, CDB_ATOM_NODE* sink, int input_combination, CDB_ATOM_OTERM** reordered_inputs,
    int* lut_inputs) {
    // The arithmetic rules are also used for normal sinks. The coupling of dataf to datad checks
    // the sink's mode itself, so a normal sink keeps six independent variables.
    fill_lut_inputs(source, sink, input_combination, reordered_inputs, lut_inputs, true);
}

// ---------------------------------------------------------------------------
// The collapse
// ---------------------------------------------------------------------------

void RUVE_NETLIST_SWEEPER_6LUT::rewire_data_inputs(CDB_ATOM_NODE* sink, CDB_ATOM_OTERM** reordered_inputs,
                                                   ITERM_FLAGS* flags, int ports) {
    // Slot j decides the fate of port j. An empty slot removes the term, whether it was driven by
    // the absorbed source or tied, since its effect is already in the new mask.
    for (int j = 0; j < ports; ++j) {
        const DB_INPUT_PORT_TYPE port = data_port(j);
        if (reordered_inputs[j])
            connect_position(sink, port, reordered_inputs[j], flags[j]);
        else if (CDB_ATOM_ITERM* iterm = sink->get_input_term_by_type(port))
            m_fsyn_net_util->delete_iterm(iterm);
    }
}

void RUVE_NETLIST_SWEEPER_6LUT::collapse_source_into_sink_for_normal_sink(CDB_ATOM_NODE* source, CDB_ATOM_NODE* sink,
                                                                          std::vector<CDB_ATOM_OTERM*>& list_of_inputs,
                                                                          ITERM_FLAGS* flags) {
    if (!RUVE_CHECK(source) || !RUVE_CHECK(sink) || !RUVE_CHECK(flags)) return;
    CDB_ATOM_OTERM* reordered_inputs[SLOT_ARRAY_SIZE] = {};
    int lut_inputs[SLOT_ARRAY_SIZE] = {};
    // The slots must be settled before any evaluation, because they define which bit of i each
    // driver gets.
    reorder_inputs(list_of_inputs, reordered_inputs, flags, sink, source);

    const int inputs = std::min(m_max_lut_inputs, 6);
    unsigned long long mask = 0;
    // Each pattern of input levels is run through both cells, and the resulting output becomes one
    // mask bit.
    for (int i = 0; i < (1 << inputs); ++i) {
        calculate_collapsed_node_output_for_specific_input_value(source, sink, i, reordered_inputs, lut_inputs);
        const int v = m_fsyn_net_util->compute_combout_of_lut(sink, lut_inputs);
        // i holds electrical levels while the mask is indexed after port polarity, so the bit of
        // each port with false polarity is flipped. With i = 5 and only dataa of false polarity,
        // the result is stored at index 4.
        int n = i;
        for (int j = 0; j < inputs; ++j)
            if (!sink->get_lut_input_polarity(data_port(j))) n ^= 1 << j;
        if (v == 1) mask |= 1ull << n;
    }
    // The wiring changes only after the last pattern, because the evaluation reads the terms the
    // sink had before the collapse.
    rewire_data_inputs(sink, reordered_inputs, flags, inputs);
    CDB_LUTMASK lutmask;
    lutmask.set_value(m_max_lut_inputs, mask);
    m_fsyn_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(sink, lutmask, false);
    // Both atoms are reported: the sink has new inputs and a new mask, and the source has lost a
    // fanout.
    m_fsyn_api->modify_atom(source);
    m_fsyn_api->modify_atom(sink);
}

void RUVE_NETLIST_SWEEPER_6LUT::collapse_source_into_sink_for_belvick_arithmetic_sink(
    CDB_ATOM_NODE* source, CDB_ATOM_NODE* sink, std::vector<CDB_ATOM_OTERM*>& list_of_inputs, ITERM_FLAGS* flags) {
    if (!RUVE_CHECK(source) || !RUVE_CHECK(sink) || !RUVE_CHECK(flags)) return;
    const bool shared = input_connected(sink, DB_SHARE_IN);
    if (!sink->is_lcell_comb()) RUVE_INTERNAL_ERROR("sink->is_lcell_comb()");
    if (!(has_fanout(sink, DB_SUM_OUT) || has_fanout(sink, DB_CARRY_OUT)))
        RUVE_INTERNAL_ERROR("m_net_util->is_connected(sink,::DB_SUM_OUT) || m_net_util->is_connected(sink,::DB_CARRY_OUT)");

    // Each half is a 16-entry table: f0 in mask bits 0-15 and f1 in bits 32-47. They must be read
    // before the sink's mask is replaced.
    const unsigned long long old_mask = m_fsyn_net_util->get_lutmask(sink);
    const unsigned long long f0 = old_mask & 0xFFFFull;
    const unsigned long long f1 = (old_mask >> 32) & 0xFFFFull;
    CDB_ATOM_OTERM* reordered_inputs[SLOT_ARRAY_SIZE] = {};
    int lut_inputs[SLOT_ARRAY_SIZE] = {};
    reorder_inputs(list_of_inputs, reordered_inputs, flags, sink, source);

    unsigned long long new_f0 = 0;
    unsigned long long new_f1 = 0;
    // Four variables are enough even when datad and dataf have different drivers. Unshared, both
    // follow bit 3 of i, but f0 reads only datad and f1 only dataf, so the two never meet in one
    // table.
    for (int i = 0; i < 16; ++i) {
        calculate_collapsed_node_output_for_specific_input_value(source, sink, i, reordered_inputs, lut_inputs);
        // The levels computed for the sink's ports are turned into indices of the old tables,
        // while n is the matching index in the new ones. Both need the polarity correction, for
        // the old and the new input values respectively.
        int v[4] = {lut_inputs[0], lut_inputs[1], lut_inputs[2], lut_inputs[3]};
        int f = lut_inputs[5];
        int n = i;
        for (int j = 0; j < 4; ++j) {
            if (!sink->get_lut_input_polarity(data_port(j))) {
                v[j] ^= 1;
                n ^= 1 << j;
            }
        }
        if (!sink->get_lut_input_polarity(DB_DATA_F)) f ^= 1;
        const int k0 = v[0] + 2 * v[1] + 4 * v[2] + 8 * v[3];
        // Unshared, the second half takes dataf as its fourth variable. With v = 1, 0, 1, 0 and f
        // = 1, k0 is 5 and k1 is 13; shared, both are 5.
        const int k1 = shared ? k0 : v[0] + 2 * v[1] + 4 * v[2] + 8 * f;
        new_f0 |= ((f0 >> k0) & 1ull) << n;
        new_f1 |= ((f1 >> k1) & 1ull) << n;
    }
    // All six ports are passed, whatever the LUT size, because dataf belongs to the second half
    // and must be rewired too.
    rewire_data_inputs(sink, reordered_inputs, flags, 6);
    CDB_LUTMASK lutmask;
    lutmask.set_value(6, new_f0 | (new_f1 << 32));
    m_fsyn_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(sink, lutmask, false);
    m_fsyn_api->modify_atom(source);
    m_fsyn_api->modify_atom(sink);
}

// ---------------------------------------------------------------------------
// Node remover
// ---------------------------------------------------------------------------

bool RUVE_NETLIST_SWEEPER_6LUT::is_node_supported_by_node_remover(CDB_ATOM_NODE* node) const {
    if (!RUVE_CHECK(node)) return false;
    if (!m_fsyn_net_util->is_lcell(node)) return false;
    // A LUT cell in extended mode is left to the remover only before placement. Without an expert
    // to ask, it is kept.
    if (node->is_lcell_comb() && m_fsyn_net_util->is_in_extended_mode(node)) {
        const RUVE_EXPERT* expert = m_fsyn_api->get_fsyn_expert();
        return expert && expert->is_fsyn_running_pre_placement_fsyn();
    }
    return true;
}

bool RUVE_NETLIST_SWEEPER_6LUT::are_hsadder_outputs_removable(CDB_ATOM_NODE* node) {
    static const DB_OUTPUT_PORT_TYPE sums[2] = {DB_SUM_OUT0, DB_SUM_OUT1};
    for (DB_OUTPUT_PORT_TYPE port : sums) {
        CDB_ATOM_OTERM* oterm = node->get_output_term_by_type(port);
        // A sum output that does not exist blocks nothing; one that exists must be removable.
        if (oterm && !is_oterm_removable(oterm)) return false;
    }
    CDB_ATOM_OTERM* cout0 = node->get_output_term_by_type(DB_COUT0);
    // The second carry output is looked at only when the first exists. In that case it must exist
    // too and be removable, otherwise the adder is kept.
    if (!cout0) return true;
    if (!is_oterm_removable(cout0)) return false;
    CDB_ATOM_OTERM* cout1 = node->get_output_term_by_type(DB_COUT1);
    return cout1 && is_oterm_removable(cout1);
}

bool RUVE_NETLIST_SWEEPER_6LUT::are_comb_outputs_removable(CDB_ATOM_NODE* node) {
    CDB_ATOM_OTERM* comb_out = node->get_output_term_by_type(DB_COMB_OUT);
    // The LUT output is tested whenever its term exists, even if it drives nothing. The other
    // outputs matter only when connected.
    if (comb_out && !is_oterm_removable(comb_out)) return false;
    static const DB_OUTPUT_PORT_TYPE others[3] = {DB_SUM_OUT, DB_CARRY_OUT, DB_SHARE_OUT};
    for (DB_OUTPUT_PORT_TYPE port : others) {
        CDB_ATOM_OTERM* oterm = node->get_output_term_by_type(port);
        if (RUVE_NET_UTIL::is_connected(oterm) && !is_oterm_removable(oterm)) return false;
    }
    return true;
}

bool RUVE_NETLIST_SWEEPER_6LUT::is_node_removable(CDB_ATOM_NODE* node, bool dorrel_rules) {
    // The two rule sets differ in how a register is recognised: the dorrel rules ask the atom
    // itself, the others ask the net utility. A register without a register output is removable.
    if (dorrel_rules ? node->is_ff() : m_fsyn_net_util->is_ff(node)) {
        CDB_ATOM_OTERM* reg_out = node->get_output_term_by_type(DB_REG_OUT);
        return !reg_out || is_oterm_removable(reg_out);
    }
    if (node->is_lcell_comb()) return are_comb_outputs_removable(node);
    // Neither a register nor a LUT cell is expected here under the belvick-style rules, so
    // anything else raises internal errors. Under the dorrel rules a high-speed adder is a regular
    // case.
    if (!dorrel_rules) {
        RUVE_INTERNAL_ERROR("curr_node->is_lcell_comb()");
        RUVE_INTERNAL_ERROR("m_net_util->is_ff(curr_node)");
    } else if (!node->is_lcell_hsadder()) {
        RUVE_INTERNAL_ERROR("curr_node->is_lcell_hsadder()");
    }
    // A high-speed adder goes only when its sum and carry outputs may go;
    // any other such node stays.
    return node->is_lcell_hsadder() && are_hsadder_outputs_removable(node);
}

RUVE_NETLIST_SWEEPER::REMOVAL_DECISION RUVE_NETLIST_SWEEPER_6LUT::removal_decision(CDB_ATOM_NODE* curr_node,
                                                                                  bool dorrel_rules) {
    // The cheapest refuting test first: a cell whose register output (a
    // register) or LUT output (a LUT cell) drives something is kept whatever
    // the support and preservation tests say, and those only read.
    if (curr_node) {
        if (dorrel_rules ? curr_node->is_ff() : m_fsyn_net_util->is_ff(curr_node)) {
            if (cdb_is_connected(curr_node->get_output_term_by_type(DB_REG_OUT))) return KEEP_NODE;
        } else if (curr_node->is_lcell_comb()) {
            if (cdb_is_connected(curr_node->get_output_term_by_type(DB_COMB_OUT))) return KEEP_NODE;
        }
    }
    // A null node ends here, since the support test refuses it; the code below can use the pointer
    // without asking.
    if (!is_node_supported_by_node_remover(curr_node)) return KEEP_NODE;
    RUVE_ENV* env = m_fsyn_api->get_ruve_env();
    // Without an environment no node counts as preserved.
    if (env && env->is_node_preserved(curr_node)) return KEEP_NODE;
    if (!is_node_removable(curr_node, dorrel_rules)) return KEEP_NODE;
    // This does not change the decision. A don't-touch atom that got this far raises an internal
    // error unless a read log is required, and the dorrel rules skip the question.
    if (!dorrel_rules && m_fsyn_api->is_atom_dont_touch(curr_node->get_id(), AMM_OP_FITTER_FSYN_REMOVE) &&
        !m_fsyn_api->is_fsyn_read_log_required())
        RUVE_INTERNAL_ERROR(
            "(!m_fsyn_api->is_atom_dont_touch (curr_node->get_id(), AMM_OP_FITTER_FSYN_REMOVE)) || "
            "m_fsyn_api->is_fsyn_read_log_required()");
    return REMOVE_NODE;
}

RUVE_NETLIST_SWEEPER::REMOVAL_DECISION RUVE_NETLIST_SWEEPER_6LUT::belvick_style_removal_decision(
    RUVE_NETLIST_SWEEPER* sweeper, CDB_ATOM_NODE* node) {
    // Static so that it can be passed to remove_nodes_with as a plain function. The cast is valid
    // only if the sweeper really is of this class, which holds when remove_nodes passes it from
    // its own object.
    return static_cast<RUVE_NETLIST_SWEEPER_6LUT*>(sweeper)->removal_decision(node, false);
}

RUVE_NETLIST_SWEEPER::REMOVAL_DECISION RUVE_NETLIST_SWEEPER_6LUT::dorrel_removal_decision(RUVE_NETLIST_SWEEPER* sweeper,
                                                                                         CDB_ATOM_NODE* node) {
    // Same adapter with the dorrel rules, under which high-speed adders are accepted without an
    // internal error.
    return static_cast<RUVE_NETLIST_SWEEPER_6LUT*>(sweeper)->removal_decision(node, true);
}

int RUVE_NETLIST_SWEEPER_6LUT::remove_nodes() { return remove_nodes_with(&belvick_style_removal_decision); }

// There is nothing to legalize under these rules, so zero is reported and the netlist stays as it
// is.
int RUVE_NETLIST_SWEEPER_6LUT::legalize_netlist() { return 0; }

bool RUVE_NETLIST_SWEEPER_6LUT::is_a_kesmin_qfbk_node(CDB_ATOM_NODE* /*node*/) { return false; }

// ---------------------------------------------------------------------------
// Constant propagator rules
// ---------------------------------------------------------------------------

bool RUVE_NETLIST_SWEEPER_6LUT::is_node_supported_by_constant_propagator_as_sink(CDB_ATOM_NODE* node,
                                                                                 unsigned long long* mask) const {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(mask)) return false;
    // The mask is handed out only for an accepted node, so the caller must not read it after a
    // false return.
    if (!node->is_lcell_comb() || m_fsyn_net_util->is_in_extended_mode(node)) return false;
    // A chain cell that drives share-out with no connected share-in is refused. The arithmetic
    // collapse check has a similar rule, but there the mere presence of a share-in term is enough
    // to pass.
    if (m_fsyn_net_util->is_lcell_part_of_a_carry_chain(node) && has_fanout(node, DB_SHARE_OUT) &&
        !input_connected(node, DB_SHARE_IN))
        return false;
    *mask = m_fsyn_net_util->get_lutmask(node);
    return true;
}

bool RUVE_NETLIST_SWEEPER_6LUT::is_iterm_driven_by_constant(const CDB_ATOM_ITERM* iterm, int* constant) const {
    if (!RUVE_CHECK(iterm) || !RUVE_CHECK(constant)) return false;
    *constant = -1;
    // Ties in mask-index terms, the value the cofactor uses unchanged.
    if (iterm->is_logical_vcc()) {
        *constant = 1;
        return true;
    }
    if (iterm->is_logical_gnd()) {
        *constant = 0;
        return true;
    }
    CDB_ATOM_OTERM* driver = iterm->get_source();
    // Neither tied nor driven: the value is unknown, and constant stays at -1.
    if (!driver) return false;
    // The cofactor gives the input its driver's value: an inverted input
    // would be folded with the wrong value.
    if (iterm->is_inverted()) return false;
    CDB_ATOM_NODE* driver_node = driver->get_my_node();
    if (!RUVE_CHECK(driver_node)) return false;
    unsigned long long mask = 0;
    // The mask describes the LUT output, so an all-zero or all-one mask proves nothing about a sum
    // or carry output of the same cell.
    if (is_oterm_supported_by_constant_propagator_as_driver(driver, &mask) && driver->get_port_type() == DB_COMB_OUT)
        return check_lutmask_for_constant(mask, constant);
    return false;
}

bool RUVE_NETLIST_SWEEPER_6LUT::is_oterm_supported_by_constant_propagator_as_driver(CDB_ATOM_OTERM* oterm,
                                                                                    unsigned long long* mask) const {
    if (!RUVE_CHECK(oterm) || !RUVE_CHECK(mask)) return false;
    CDB_ATOM_NODE* node = oterm->get_my_node();
    if (!RUVE_CHECK(node)) return false;
    if (!node->is_lcell_comb() || !oterm->is_used_as(DB_COMB_OUT)) return false;
    if (m_fsyn_net_util->is_in_extended_mode(node)) return false;
    *mask = m_fsyn_net_util->get_lutmask(node);
    // The mask is already written when this test refuses the driver, so only the return value
    // tells whether it may be used. Legality is asked first, so that the bit is tested only on
    // nodes that have it.
    return !(node->bit_is_legal(CDB_ATOM_BIT_VIRTUAL_IO) && node->test_bit(CDB_ATOM_BIT_VIRTUAL_IO));
}

void RUVE_NETLIST_SWEEPER_6LUT::collapse_constant_into_node_for_arithmetic_mode_node(unsigned long long* mask,
                                                                                     const int& input,
                                                                                     const int& constant,
                                                                                     bool shared_input) const {
    if (!RUVE_CHECK(mask)) return;
    // An input outside the LUT leaves the mask unchanged.
    if (!((input >= 0) && (input < m_max_lut_inputs))) {
        RUVE_INTERNAL_ERROR("(input >= 0) && (input < m_max_lut_inputs)");
        return;
    }
    unsigned long long f0 = *mask & 0xFFFFull;
    unsigned long long f1 = (*mask >> 32) & 0xFFFFull;
    // Index bit of each half the input is read at (-1: not read).
    int f0_position = -1;
    int f1_position = -1;
    // Dataa to datac are index bits 0 to 2 of both halves. Datad is bit 3 of the first half, and
    // of the second as well when shared. Dataf is bit 3 of the second half. Input 4 is read by
    // neither, so no cofactor is taken for it.
    if (input <= 2) {
        f0_position = input;
        f1_position = input;
    } else if (input == 3) {
        f0_position = 3;
        if (shared_input) f1_position = 3;
    } else if (input == 5) {
        f1_position = 3;
    }
    const bool constant_ok = (constant == 1) || (constant == 0);
    // With f0 0x8000, the AND of its four inputs, and datad tied to 1, the half becomes 0x8080,
    // the AND of the other three. Unshared, f1 is left as it is.
    if (f0_position >= 0) {
        if (!constant_ok)
            RUVE_INTERNAL_ERROR("(constant == 1) || (constant == 0)");
        else
            f0 = cofactor_half(f0, f0_position, constant);
    }
    if (f1_position >= 0) {
        if (!constant_ok)
            RUVE_INTERNAL_ERROR("(constant == 1) || (constant == 0)");
        else
            f1 = cofactor_half(f1, f1_position, constant);
    }
    *mask = f0 | (f1 << 32);
}

void RUVE_NETLIST_SWEEPER_6LUT::set_fd_lutmask(CDB_ATOM_NODE* node, const CDB_LUTMASK& mask) {
    if (!RUVE_CHECK(node)) return;
    // The mask goes through the same net utility call as in the collapse. Unlike there,
    // modify_atom is not called here.
    m_fsyn_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(node, mask, false);
}
