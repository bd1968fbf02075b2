// Register retiming, 6-input-LUT families: the push predicates, the
// planning of new registers and their power-up values (normal mode, carry
// chains and arithmetic pairs), the commit of a move (registers at inputs
// and after outputs, the bypass and removal of a register), constant and
// one-input LUTs and the control-signal demultiplexer.
//
// Constant ties are read raw (connected, no source; the invert flag set for
// GND, clear for VCC): that is the value the cell reads, on the families
// that store mirrored masks too.
#include "db/ruve/ruve_retiming_6lut.h"

#include <algorithm>
#include <set>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_inst_asgn_mgr.h"
#include "db/ruve/ruve_log.h"
#include "db/ruve/ruve_opt_skew.h"
#include "db/ruve/ruve_region_map.h"
#include "db/ruve/ruve_remux.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"
#include "suite/hdb/hdb.h"
#include "suite/mem/mem.h"

namespace {

// A raw constant tie (the value the cell reads): connected without a source.
bool tied_gnd(const CDB_ATOM_ITERM* iterm) { return iterm && iterm->is_gnd(); }
// Both tie helpers accept a null term and answer false, so a missing input counts as neither
// constant. Callers can therefore test an absent control or data term without a null check of
// their own.
bool tied_vcc(const CDB_ATOM_ITERM* iterm) { return iterm && iterm->is_vcc(); }

// Moves bit i to bit 63 - i, which is the same as complementing all six input values of the index.
// A function stored this way is read at the inverted inputs: the buffer mask 0xAAAA... becomes
// 0x5555..., and bit 3 (A and B high) lands at bit 60. Applying it twice gives the first mask
// back.
uint64_t reverse_bits(uint64_t value) {
    uint64_t out = 0;
    for (int i = 0; i < 64; ++i)
        if ((value >> i) & 1u) out |= uint64_t(1) << (63 - i);
    return out;
}

// The bit number must stay in 0 to 63, since a wider shift of a 64-bit value is undefined. The
// result is an int 0 or 1, so callers can add it or compare it with a wanted output.
int bit_of(uint64_t value, int bit) { return static_cast<int>((value >> bit) & 1u); }

// The order matters: entry k is bit k of every LUT index in this file, so index 5 means A = 1 and
// C = 1. The searches, the planning loops and the masks all rely on this numbering.
const DB_INPUT_PORT_TYPE LUT_DATA_PORTS[6] = {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D, DB_DATA_E, DB_DATA_F};

// The six index ports plus G. G has no bit in a 6-bit index and is handled separately in extended
// mode, but the inversion check and the fanin walks have to see it too.
const DB_INPUT_PORT_TYPE ALL_DATA_PORTS[7] = {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D,
                                              DB_DATA_E, DB_DATA_F, DB_DATA_G};

}  // namespace

// ---------------------------------------------------------------------------
// Shared pieces
// ---------------------------------------------------------------------------

uint64_t RUVE_RETIMING_6LUT::stored_lutmask(uint64_t natural) const { return reverse_bits(natural); }

// Builds a LUT without inputs, wires its output to iterm, and registers it through create_node
// last, once mask and connection are in place. The iterm is not disconnected here, so it must
// arrive without a driver; the callers in this file pass inputs of LUTs they have just made.
void RUVE_RETIMING_6LUT::create_constant_node(CDB_ATOM_NODE* node, CDB_ATOM_ITERM* iterm, bool value) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(iterm) || !RUVE_CHECK(m_net_util)) return;
    CDB_ATOM_NODE* constant_generator = m_net_util->create_node(node);
    if (!RUVE_CHECK(constant_generator)) return;
    CDB_ATOM_OTERM* constant_comb_out = m_net_util->create_oterm(node, constant_generator, DB_COMB_OUT, nullptr);
    if (!RUVE_CHECK(constant_comb_out)) {
        // The new cell has not gone through create_node yet, so on this failure it is simply
        // deleted.
        mem_delete_wrapper(constant_generator);
        return;
    }
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(constant_comb_out, iterm);
    // All ones and all zeros read the same from either end, so the mask needs no stored_lutmask
    // conversion here, unlike the masks of the one-input LUTs and the control multiplexer.
    m_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(constant_generator,
                                                          CDB_LUTMASK(6, value ? ~uint64_t(0) : uint64_t(0)), false);
    create_node(node, constant_generator);
}

// Gives input the signal that from carries, while from itself stays connected: the caller still
// has to open it afterwards. A driven term shares its net with the new input; a tied term is
// turned into a constant LUT of the raw tie value, so the new LUT input gets a real driver in both
// cases.
void RUVE_RETIMING_6LUT::drive_like(CDB_ATOM_NODE* model, CDB_ATOM_ITERM* from, CDB_ATOM_ITERM* input,
                                    const char* gnd_check) {
    if (!from || !input) return;
    if (CDB_ATOM_OTERM* source = from->get_source()) {
        m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(source, input);
        // The signal now enters a LUT data input, so the old term gives up its global kind.
        if (from->get_global_type() != 0) m_cdb_interface->fsyn_clear_global(from);
        return;
    }
    const bool vcc = tied_vcc(from);
    // A term that is neither driven nor tied is reported, and the code then goes on with vcc
    // false, so the new input reads a constant 0, the value of an open input.
    if (!vcc && !tied_gnd(from)) ruve_report_internal_error(gnd_check, __FILE__, __LINE__);
    create_constant_node(model, input, vcc);
}

// ---------------------------------------------------------------------------
// A register in front of an input
// ---------------------------------------------------------------------------

void RUVE_RETIMING_6LUT::finish_inserted_register(const RETIME_ITERM& ri, const RETIME_REG& reg,
                                                  CDB_ATOM_NODE* reg_node, CDB_ATOM_ITERM* data_in) {
    // With the inverter behind the data input (made before), the register
    // holds the complement and the input sees the true value again.
    clean_up_register_iterm(ri.iterm, data_in, reg, false);
    // The region is set before the timing and mobility updates below, so both see the register
    // with its final assignment.
    set_new_register_region(reg_node, reg);
    CDB_ATOM_NODE* node = ri.iterm->get_my_node();
    // When either the cell or the register is already marked for an incremental timing rebuild,
    // the extra modify_atom notification is left out. Without a timing object nothing can be
    // marked, so the register is then always reported as modified.
    const bool marked = m_timing && ((node && m_timing->is_node_marked_for_incremental_rebuild(node->get_id())) ||
                                     m_timing->is_node_marked_for_incremental_rebuild(reg_node->get_id()));
    if (!marked) m_api->modify_atom(reg_node);
    update_mobility(reg_node);
}

// Carries out one planned register in front of a cell input. It first looks for an existing
// register that already holds the value; failing that, it makes a new one, gives its data input
// what the cell input read, and moves the cell input to the register's output. Both paths end in
// finish_inserted_register. A planned clear_low of false means that the input must see 1 at
// power-up, which needs an inverter on each side.
void RUVE_RETIMING_6LUT::insert_register(const RETIME_ITERM& ri) {
    CDB_ATOM_ITERM* iterm = ri.iterm;
    if (!RUVE_CHECK(iterm) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_cdb_interface) || !RUVE_CHECK(m_api)) return;
    // A copy, so the enable adjustment below does not change the plan entry that ri refers to.
    RETIME_REG reg = ri.reg;
    // Taken before any rewiring, because iterm leaves this net further down and the new data input
    // still needs the driver. It is null for a tied input, which load_register_data then handles
    // through the two tie flags.
    CDB_ATOM_OTERM* source = iterm->get_source();
    // The name is built only when the line is written.
    if (RUVE_DEBUG.writes(100))
        RUVE_DEBUG.msg(100, "insert_register (): %s %d", m_net_util->get_name(iterm).c_str(), ri.slack);
    // An enable tied to VCC is no enable.
    reg.clock_enable.is_vcc = false;
    CDB_ATOM_NODE* loc_node = find_location_node(iterm);

    // Two filters in a row: a register found as reusable can still be turned down by the region
    // check. A null after either one leads to a new register.
    CDB_ATOM_OTERM* candidate = find_reusable_register(iterm, reg, false);
    candidate = reusable_in_region(candidate, reg);

    CDB_ATOM_NODE* reg_node = nullptr;
    CDB_ATOM_ITERM* data_in = nullptr;
    if (candidate) {
        // On this path data_in stays null, and finish_inserted_register hands that null on. The
        // data input of a reused register is already wired, so it is not touched here.
        reg_node = connect_to_reused_register(candidate, iterm);
    } else {
        CDB_ATOM_NODE* template_node = get_register_template_node(reg, loc_node);
        reg_node = m_net_util->create_ff_node(template_node, reg.regout_name);
        if (!RUVE_CHECK(reg_node)) return;
        data_in = m_net_util->create_iterm(reg_node, DB_REGIN);
        CDB_ATOM_OTERM* reg_oterm = m_net_util->create_oterm(loc_node, reg_node, DB_REG_OUT, reg.regout_name);
        // The register has not been recorded or passed to create_node at this point, so it can be
        // deleted without undoing any bookkeeping.
        if (!RUVE_CHECK(data_in) || !RUVE_CHECK(reg_oterm)) {
            mem_delete_wrapper(reg_node);
            return;
        }
        record_register_tracking(reg_node, RUVE_NT_TYPE_SPLIT);
        // The data input takes the place of the cell input on the source net, so it also takes
        // over that input's global kind.
        if (iterm->get_global_type() != data_in->get_global_type())
            m_cdb_interface->fsyn_set_global(data_in, CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM(iterm->get_global_type()));
        m_new_iterms.insert(data_in);
        // The data input takes what the cell read: the source or the raw tie.
        const bool iterm_gnd = tied_gnd(iterm);
        // Both ties are read before iterm is reconnected, since the connection to the register
        // output replaces them. The GND answer is kept in iterm_gnd because the mark is cleaned up
        // a few lines below.
        load_register_data(source, data_in, iterm_gnd, tied_vcc(iterm));
        connect_register_controls(reg_node, reg);
        // The flags move from the cell input to the register's data input: they are saved here and
        // restored on data_in after the reconnection. The save has to precede the clearing of the
        // invert mark on the next line, or data_in would not receive the original flags.
        save_iterm_flags(iterm);
        // A raw GND tie is stored with the invert flag set. Once the input reads the register
        // instead of the tie, that leftover flag would complement the register's output, so it is
        // cleared.
        if (iterm_gnd && iterm->is_inverted()) m_cdb_interface->fsyn_clear_invert(iterm);
        if (source) disconnect(iterm);
        m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(reg_oterm, iterm);
        restore_iterm_flags(data_in);
        if (reg.regout) m_api->copy_oterm_timing_assignment(reg.regout, reg_oterm);
        // The register is handed to create_node once its data, control and output connections
        // exist, and record_new_register follows, so later lookups for a reusable register can
        // find it.
        create_node(template_node, reg_node);
        record_new_register(reg_node, reg_oterm, reg);
        // First half of the inverter pair, in front of the register. It comes after the data input
        // has its driver and its restored flags. For a planned power-up value of 1, the register
        // holds 0 and the second inverter turns it into 1; in operation a 1 at the source is
        // stored as 0 and read as 1 again.
        if (!reg.clear_low) invert_iterm(data_in);
    }
    finish_inserted_register(ri, reg, reg_node, data_in);
}

// ---------------------------------------------------------------------------
// A register after an output
// ---------------------------------------------------------------------------

void RUVE_RETIMING_6LUT::insert_register_on_oterm(CDB_ATOM_OTERM* oterm, RETIME_REG reg) {
    // Places one register after a cell output and moves all of the output's readers behind it; it
    // completes a forward push. The order is: build the register and its controls, move the old
    // fanouts to it, and only then attach its data input to the output.
    if (!RUVE_CHECK(oterm) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_cdb_interface) || !RUVE_CHECK(m_api)) return;
    // With no reader there is nothing to delay, so no register is built. This test comes before
    // any cell is created.
    if (!oterm->has_fanout()) return;
    CDB_ATOM_NODE* node = oterm->get_my_node();
    if (!RUVE_CHECK(node)) return;
    RUVE_DEBUG.msg(100, "Adding reg on OTERM: node %d", node->get_id());
    CDB_ATOM_NODE* template_node = get_register_template_node(reg, node);
    CDB_ATOM_NODE* reg_node = m_net_util->create_ff_node(template_node, nullptr);
    if (!RUVE_CHECK(reg_node)) return;
    CDB_ATOM_ITERM* reg_iterm = m_net_util->create_iterm(reg_node, DB_REGIN);
    CDB_ATOM_OTERM* reg_oterm = m_net_util->create_oterm(node, reg_node, DB_REG_OUT, nullptr);
    if (!RUVE_CHECK(reg_iterm) || !RUVE_CHECK(reg_oterm)) {
        mem_delete_wrapper(reg_node);
        return;
    }
    record_register_tracking(reg_node, RUVE_NT_TYPE_MERGE);
    m_new_iterms.insert(reg_iterm);
    // The boundary port belongs to the signal that leaves the cell, and that signal now comes from
    // the register, so the id moves along with it.
    if (m_api->get_boundary_port_manager() && m_api->get_boundary_port_id(oterm) != -1)
        m_api->move_boundary_port_id(oterm, reg_oterm);

    reg.clock_enable.is_vcc = false;
    connect_register_controls(reg_node, reg);
    if (reg.regout) m_api->copy_oterm_timing_assignment(reg.regout, reg_oterm);
    create_node(template_node, reg_node);
    record_new_register(reg_node, reg_oterm, reg);
    // The new data input must read the output with its true polarity. Any inversion the plan asks
    // for is added at the end by an explicit inverter.
    if (reg_iterm->is_inverted()) m_cdb_interface->fsyn_clear_invert(reg_iterm);

    CDB_ATOM_ITERM* reg_sdata_iterm = nullptr;
    // A live synchronous load was pushed across the cell. The load signal is connected at once;
    // the data it loads comes from the duplicate cell and is wired further down, after the fanouts
    // have been moved.
    if (reg.synch_load.source) {
        if (!m_sload_push) RUVE_INTERNAL_ERROR("m_sload_push");
        insert_register_new_signal(reg_node, reg.synch_load, DB_SYNCH_LOAD, 0);
        reg_sdata_iterm = m_net_util->create_iterm(reg_node, DB_SYNCH_DATA);
        if (RUVE_CHECK(reg_sdata_iterm)) m_new_iterms.insert(reg_sdata_iterm);
    }

    // Works on a copy, since each disconnect changes the output's fanout list. The register's own
    // data input is attached only after this loop; were it already on the list, it would be moved
    // to the register's own output and the register would feed itself.
    std::vector<CDB_ATOM_ITERM*> fanouts = oterm->get_fanouts();
    for (CDB_ATOM_ITERM* fanout : fanouts) {
        disconnect(fanout);
        m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(reg_oterm, fanout);
    }
    // The readers need the complement of what the register holds. Example: a NAND cell whose input
    // registers clear to 0 gives 1 at power-up, so clear_low is false; the register starts at 0
    // and the inverters show the readers 1.
    if (!reg.clear_low) invert_iterms(reg_oterm, &fanouts);

    if (reg_sdata_iterm) {
        // The duplicate was made by connect_to_reg_source when an input of this cell was taken off
        // a register with a live load. That step must therefore run for the cell's inputs before a
        // register with a load is inserted here; a missing entry is reported.
        auto duplicate = m_node_to_duplicate_map.find(node);
        if (duplicate == m_node_to_duplicate_map.end()) {
            RUVE_INTERNAL_ERROR("m_node_to_duplicate_map.count(node)");
        } else {
            CDB_ATOM_OTERM* duplicate_oterm = duplicate->second->get_output_term_by_type(oterm->get_port_type(), 0);
            if (RUVE_CHECK(duplicate_oterm)) {
                m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(duplicate_oterm, reg_sdata_iterm);
                // The load data must be stored complemented as well, like the normal data, because
                // the same inverters after the register serve both.
                if (!reg.clear_low) invert_iterm(reg_sdata_iterm);
            }
        }
    }

    // The output now has this data input as its reader, the others having moved to the register.
    // The inverter for clear_low false is spliced in after the connection exists.
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(oterm, reg_iterm);
    if (!reg.clear_low) invert_iterm(reg_iterm);
    update_mobility(reg_node);
    // The register now separates the cell from its former readers, so a placement that packed them
    // together no longer rests on a direct connection.
    reset_sublocs_of_disconnected_packings(reg_oterm, oterm);
}

// ---------------------------------------------------------------------------
// A register taken out of the path of an input
// ---------------------------------------------------------------------------

void RUVE_RETIMING_6LUT::connect_to_reg_source(CDB_ATOM_ITERM* iterm) {
    // Takes one cell input off a register output and gives it what the register loads, which is
    // the bypass step of a forward push. The register stays in the netlist with its other readers.
    // Under a live synchronous load one signal is not enough, so the cell is duplicated: the
    // original computes its function of the data input, the copy computes it of the load data.
    if (!RUVE_CHECK(iterm) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_api)) return;
    CDB_ATOM_OTERM* regout = iterm->get_source();
    if (!RUVE_CHECK(regout)) return;
    CDB_ATOM_NODE* node = regout->get_my_node();
    if (!RUVE_CHECK(node)) return;
    if (!RUVE_CHECK(m_net_util->is_ff(node)) || !RUVE_CHECK(m_net_util->is_register_present(node))) return;
    CDB_ATOM_NODE* comb_node = iterm->get_my_node();
    if (!RUVE_CHECK(comb_node)) return;
    RUVE_DEBUG.msg(100, "Disconnecting reg (%d) from node (%d)", node->get_id(), comb_node->get_id());
    // A register that is being bypassed by a move is no longer a candidate for the control
    // demultiplexer, so its queue entry is dropped.
    m_nodes_to_demux.erase(node);

    const DB_INPUT_PORT_TYPE port = iterm->get_port_type();
    CDB_ATOM_ITERM* sload = node->get_input_term_by_type(DB_SYNCH_LOAD, 0);
    auto known = m_node_to_duplicate_map.find(comb_node);
    CDB_ATOM_NODE* duplicate = known == m_node_to_duplicate_map.end() ? nullptr : known->second;
    CDB_ATOM_ITERM* reg_input = nullptr;
    // An absent, open or tied load means that the register has a single data source. A tie to VCC
    // selects the synchronous data and the other cases select the data input; loaded_data_term
    // makes that choice.
    if (!sload || !sload->is_connected() || sload->is_tied()) {
        // No live load: the register passes its data input, or its load
        // data when the load is always on.
        reg_input = loaded_data_term(node);
        if (!RUVE_CHECK(reg_input)) return;
        // An earlier input of this cell may already have forced a duplicate. The duplicate has its
        // own copy of this input, which still reads the register, so it must be moved to the same
        // source as the original's.
        if (duplicate) {
            CDB_ATOM_ITERM* duplicate_input = duplicate->get_input_term_by_type(port, 0);
            if (RUVE_CHECK(duplicate_input)) adopt_fanout(reg_input, duplicate_input);
        }
    } else {
        if (!m_sload_push) RUVE_INTERNAL_ERROR("m_sload_push");
        // Chain cells are not expected here with a live load: is_forward_push_get_reg_possible
        // applies the full register test, load included, to cells in a carry chain and to
        // multipliers.
        if (m_net_util->is_lcell_part_of_a_carry_chain(comb_node))
            RUVE_INTERNAL_ERROR("!m_net_util->is_lcell_part_of_a_carry_chain(comb_node)");
        // There is one duplicate per cell, kept in m_node_to_duplicate_map. The first input with a
        // live load creates it, and later inputs of the same cell reuse it.
        // insert_register_on_oterm looks it up again to feed the new register's synchronous data.
        if (!duplicate) {
            RUVE_DEBUG.msg(100, "Duplicate node (%d) for sload push.", comb_node->get_id());
            CDB_ATOM_NODE* duplicate_node = m_api->duplicate_oterm(comb_node, DB_COMB_OUT, true);
            if (!RUVE_CHECK(duplicate_node)) return;
            create_node(comb_node, duplicate_node);
            m_node_to_duplicate_map[comb_node] = duplicate_node;
            // The copy's inputs are new terms too, so they are recorded in the same set as the
            // terms created one by one elsewhere.
            for (CDB_ATOM_ITERM* input : duplicate_node->get_input_terms())
                if (input) m_new_iterms.insert(input);
            duplicate = duplicate_node;
        }
        // The duplicate computes the cell's function of the load data.
        CDB_ATOM_ITERM* duplicate_input = duplicate->get_input_term_by_type(port, 0);
        CDB_ATOM_ITERM* sdata = node->get_input_term_by_type(DB_SYNCH_DATA, 0);
        // Example for an AND cell with A on this register: the original keeps A = data input, the
        // duplicate gets A = load data. The new register after the cell then chooses between the
        // two AND results with the same load signal, which equals choosing before the AND.
        if (RUVE_CHECK(duplicate_input) && RUVE_CHECK(sdata)) adopt_fanout(sdata, duplicate_input);
        reg_input = node->get_input_term_by_type(DB_REGIN, 0);
        if (!RUVE_CHECK(reg_input)) return;
    }
    // Moves the cell's own input last. Until here it still reads the register, from which the
    // load, data and duplicate decisions above were taken.
    adopt_fanout(reg_input, iterm);
    m_api->modify_atom(comb_node);
}

// ---------------------------------------------------------------------------
// Power-up values across a carry-chain cell
// ---------------------------------------------------------------------------

int RUVE_RETIMING_6LUT::get_index_for_unshared_ale(CDB_ATOM_NODE* node, int carry_in, int share_in, bool clear_low,
                                                   int* carry_out_ret, int* share_out_ret) {
    // Reads each 16-bit half of the mask from its top end, so position k is bit 15 - k.
    // single_cell_index does the search; its last argument would select natural order instead.
    return single_cell_index(node, carry_in, share_in, clear_low, carry_out_ret, share_out_ret, false);
}

// Finds the lowest input combination for which an arithmetic cell's sum equals the value its
// register must show at power-up, and reports the carry and share it produces. The cell is
// evaluated as an adder: the low bit of f is the sum, the next bit the carry. A result of -1 means
// no combination fits; the two outputs then hold values of the last combination tried and must not
// be used.
int RUVE_RETIMING_6LUT::single_cell_index(CDB_ATOM_NODE* node, int carry_in, int share_in, bool clear_low,
                                          int* carry_out_ret, int* share_out_ret, bool natural) {
    // The checks are stored one by one so that each null argument gets its own report, which a
    // single || chain would stop after the first.
    const bool node_ok = RUVE_CHECK(node);
    const bool carry_ok = RUVE_CHECK(carry_out_ret);
    const bool share_ok = RUVE_CHECK(share_out_ret);
    if (!node_ok || !carry_ok || !share_ok || !RUVE_CHECK(m_net_util)) return -1;
    const uint64_t mask = m_net_util->get_lutmask(node);
    // Bits 0-15 hold the first operand of the adder and bits 32-47 the second operand, or the
    // share-out function in shared mode. The other two quarters of the mask are not read here,
    // which is why a cell using E is turned away in start_carry_chain_mode.
    const uint64_t low = mask & 0xFFFFu;
    const uint64_t high = (mask >> 32) & 0xFFFFu;
    const bool shared = RUVE_NET_UTIL::is_connected(node, DB_SHARE_IN);
    const int wanted = clear_low ? 0 : 1;
    // Positions in natural order, or in the complemented order of the
    // 16-bit halves.
    auto position = [natural](int k) { return natural ? k : 15 - k; };
    // Bits of inputs that cannot take the value 1. A combination that sets such a bit is passed
    // over below, since no register could supply it.
    const int open = open_push_inputs(node, LUT_DATA_PORTS, 6);
    for (int i = 0; i < 64; ++i) {
        const int h = position(i % 16);
        const int a = bit_of(low, h);
        int f;
        if (shared) {
            // Three single bits are added, so f runs from 0 to 3. With a = 1, carry 1 and share 1,
            // f is 3: the sum is 1 and the carry-out is 1.
            f = a + carry_in + share_in;
        } else {
            const int b5 = (i >> 5) & 1;
            // The second operand is the complement of its mask bit and takes F in place of D. For
            // i = 33 (A and F high) the first operand is read at position 1 and the second at
            // position 8 + 1 = 9; in complemented order these are bits 14 and 6 of their halves.
            f = a + (1 - bit_of(high, position(8 * b5 + (i % 8)))) + carry_in;
        }
        *carry_out_ret = (f >> 1) & 1;
        *share_out_ret = bit_of(high, h);
        // Carry and share were written just before this test, so on return they belong to the
        // index returned. Ascending order makes an all-zero combination win when it fits, which
        // avoids inverters around the registers.
        if ((i & open) == 0 && (f & 1) == wanted) return i;
    }
    return -1;
}

// Pairs the ports through which two cells read the same net; entry i of both arrays names the two
// ends of pair i. Tied and open inputs are left out, because they have no source to share. Each
// output array needs room for six entries. When a net sits on two ports of node1, both pair with
// the same port of node2, which get_index_for_shared_ale detects afterwards.
void RUVE_RETIMING_6LUT::get_common_inputs(CDB_ATOM_NODE* node1, CDB_ATOM_NODE* node2,
                                           DB_INPUT_PORT_TYPE* common_ports1_ret,
                                           DB_INPUT_PORT_TYPE* common_ports2_ret, int* num_common_inputs_ret) {
    const bool ok1 = RUVE_CHECK(node1);
    const bool ok2 = RUVE_CHECK(node2);
    const bool ok3 = RUVE_CHECK(common_ports1_ret);
    const bool ok4 = RUVE_CHECK(common_ports2_ret);
    const bool ok5 = RUVE_CHECK(num_common_inputs_ret);
    if (!ok1 || !ok2 || !ok3 || !ok4 || !ok5) return;
    int count = 0;
    for (int j = 0; j < m_num_lut_inputs && j < 6; ++j) {
        CDB_ATOM_ITERM* first = node1->get_input_term_by_type(LUT_DATA_PORTS[j], 0);
        if (!first || !first->is_connected() || !first->get_source()) continue;
        for (int k = 0; k < m_num_lut_inputs && k < 6; ++k) {
            CDB_ATOM_ITERM* second = node2->get_input_term_by_type(LUT_DATA_PORTS[k], 0);
            if (!second || !second->is_connected() || second->get_source() != first->get_source()) continue;
            common_ports1_ret[count] = LUT_DATA_PORTS[j];
            common_ports2_ret[count] = LUT_DATA_PORTS[k];
            ++count;
            // One partner per port of node1 is enough. A second port of node2 on the same net
            // stays out of the pair list and is later counted as unshared.
            break;
        }
    }
    *num_common_inputs_ret = count;
}

// Lists for each cell the ports that are in no pair, whether driven, tied or open. The returned
// number is the second cell's: the first cell's ports are distinct in the pair list, so its number
// is always the input total minus the pairs, while the second's can be larger when one of its
// ports is paired twice.
void RUVE_RETIMING_6LUT::get_unshared_inputs(DB_INPUT_PORT_TYPE* common_ports1, DB_INPUT_PORT_TYPE* common_ports2,
                                             int num_common_inputs, DB_INPUT_PORT_TYPE* unshared_ports1,
                                             DB_INPUT_PORT_TYPE* unshared_ports2, int* num_unshared_ret) {
    int count1 = 0;
    int count2 = 0;
    for (int i = 0; i < m_num_lut_inputs && i < 6; ++i) {
        bool in1 = false;
        bool in2 = false;
        for (int k = 0; k < num_common_inputs; ++k) {
            if (common_ports1[k] == LUT_DATA_PORTS[i]) in1 = true;
            if (common_ports2[k] == LUT_DATA_PORTS[i]) in2 = true;
        }
        if (!in1) unshared_ports1[count1++] = LUT_DATA_PORTS[i];
        if (!in2) unshared_ports2[count2++] = LUT_DATA_PORTS[i];
    }
    if (num_unshared_ret) *num_unshared_ret = count2;
}

namespace {

// An evaluator's answer as a signal value: an output that is not connected
// (answer -1) feeds nothing and counts as 0.
int signal_value(int answer) { return answer > 0 ? 1 : 0; }

// Whether the cell's connected sum and combinational outputs all show `wanted`.
bool outputs_show(RUVE_NET_UTIL* net_util, CDB_ATOM_NODE* node, int* values, int wanted) {
    // Outputs that are not connected set no condition, so a cell with neither output in use passes
    // for any wanted value. When both are connected they must agree on it.
    if (RUVE_NET_UTIL::is_connected(node, DB_SUM_OUT) && net_util->compute_sumout_of_lut(node, values) != wanted)
        return false;
    return !RUVE_NET_UTIL::is_connected(node, DB_COMB_OUT) || net_util->compute_combout_of_lut(node, values) == wanted;
}

}  // namespace

// Plans two neighbouring chain cells together, because nets they share can hold just one power-up
// value and the first cell's carry and share feed the second. It tries the shared values in the
// outer loop and the separate ones in the inner loop, and stops at the first combination where
// both cells show what their registers must show. It returns the first cell's index, also stored
// in final_index1_ret, or -1.
int RUVE_RETIMING_6LUT::get_index_for_shared_ale(int node1_id, int node2_id, int carry_in, int share_in,
                                                 bool clear_low1, bool clear_low2, int* carry_out_ret,
                                                 int* share_out_ret, int* final_index1_ret, int* final_index2_ret) {
    const bool ok1 = RUVE_CHECK(carry_out_ret);
    const bool ok2 = RUVE_CHECK(share_out_ret);
    const bool ok3 = RUVE_CHECK(final_index1_ret);
    const bool ok4 = RUVE_CHECK(final_index2_ret);
    if (!ok1 || !ok2 || !ok3 || !ok4 || !RUVE_CHECK(m_api) || !RUVE_CHECK(m_net_util)) return -1;
    *final_index1_ret = -1;
    *final_index2_ret = -1;
    CDB_ATOM_NODE* node1 = m_api->get_atom_from_int_id(node1_id);
    CDB_ATOM_NODE* node2 = m_api->get_atom_from_int_id(node2_id);
    if (!node1) RUVE_INTERNAL_ERROR("node1");
    if (!node2) RUVE_INTERNAL_ERROR("node2");
    if (!node1 || !node2) return -1;
    // The local arrays have six entries, so the input number is capped to match them, as it is in
    // the two helpers that fill them.
    const int k_inputs = std::min(m_num_lut_inputs, 6);
    DB_INPUT_PORT_TYPE common1[6];
    DB_INPUT_PORT_TYPE common2[6];
    DB_INPUT_PORT_TYPE unshared1[6];
    DB_INPUT_PORT_TYPE unshared2[6];
    int n = 0;
    int unshared = 0;
    get_common_inputs(node1, node2, common1, common2, &n);
    get_unshared_inputs(common1, common2, n, unshared1, unshared2, &unshared);
    // Rejects a net that sits on two ports of the first cell. Example with six inputs: A and B of
    // node1 and C of node2 read one net. That gives n = 2 pairs with C listed twice, so node2 has
    // 5 unpaired ports while 6 - 2 is 4, and the pair is refused.
    if (k_inputs - n != unshared) return -1;
    const int u = unshared;
    const int open1 = open_push_inputs(node1, LUT_DATA_PORTS, 6);
    const int open2 = open_push_inputs(node2, LUT_DATA_PORTS, 6);
    const int wanted1 = clear_low1 ? 0 : 1;
    const int wanted2 = clear_low2 ? 0 : 1;
    for (int c = 0; c < (1 << n); ++c) {
        // The low u bits of w belong to the first cell and the high u bits to the second. With u =
        // 2 and w = 6 (binary 0110), node1's two separate inputs read 0 and 1, node2's read 1 and
        // 0. Altogether 2^(n + 2u) combinations exist: 64 when six inputs are shared, 4096 when
        // none are.
        for (int w = 0; w < (1 << (2 * u)); ++w) {
            int v1[RUVE_NET_UTIL::LUT_VALUE_COUNT] = {0};
            int v2[RUVE_NET_UTIL::LUT_VALUE_COUNT] = {0};
            for (int k = 0; k < n; ++k) {
                // The distance from DB_DATA_A serves as the value position, so ports A to F must
                // have consecutive numbers. The same bit of c goes to both ends of a pair, as one
                // net cannot carry two values.
                v1[common1[k] - DB_DATA_A] = (c >> k) & 1;
                v2[common2[k] - DB_DATA_A] = (c >> k) & 1;
            }
            for (int j = 0; j < u; ++j) {
                v1[unshared1[j] - DB_DATA_A] = (w >> j) & 1;
                v2[unshared2[j] - DB_DATA_A] = (w >> (u + j)) & 1;
            }
            int index1 = 0;
            int index2 = 0;
            for (int i = 0; i < k_inputs; ++i) {
                index1 |= v1[i] << i;
                index2 |= v2[i] << i;
            }
            // A combination is dropped when it asks for a 1 on an input that cannot supply one, in
            // either cell.
            if ((index1 & open1) != 0 || (index2 & open2) != 0) continue;
            v1[RUVE_NET_UTIL::LUT_VALUE_CIN] = carry_in;
            v1[RUVE_NET_UTIL::LUT_VALUE_SI] = share_in;
            // The order is needed: node1's carry-in and share-in must be in v1 before its outputs
            // can be evaluated, and those outputs are node2's inputs. An output that is not
            // connected answers -1 and is taken as 0.
            v2[RUVE_NET_UTIL::LUT_VALUE_CIN] = signal_value(m_net_util->compute_carryout_of_lut(node1, v1));
            v2[RUVE_NET_UTIL::LUT_VALUE_SI] = signal_value(m_net_util->compute_shareout_of_lut(node1, v1));
            if (!outputs_show(m_net_util, node1, v1, wanted1) || !outputs_show(m_net_util, node2, v2, wanted2))
                continue;
            *carry_out_ret = signal_value(m_net_util->compute_carryout_of_lut(node2, v2));
            *share_out_ret = signal_value(m_net_util->compute_shareout_of_lut(node2, v2));
            *final_index1_ret = index1;
            *final_index2_ret = index2;
            // The carry and share stored just before are those of the second cell, so the caller
            // continues the chain after the pair and not after node1.
            return index1;
        }
    }
    return -1;
}

// Loosens placements that had the source cell and a reader packed as the two halves of one pair.
// It runs after a register has been put between them. Positions in the array are kept and the
// place inside is given up; cells fixed by a chain stay where they are.
void RUVE_RETIMING_6LUT::reset_sublocs_of_disconnected_packings(CDB_ATOM_OTERM* reg_oterm,
                                                                CDB_ATOM_OTERM* source_oterm) {
    const bool reg_ok = RUVE_CHECK(reg_oterm);
    const bool source_ok = RUVE_CHECK(source_oterm);
    if (!reg_ok || !source_ok || !RUVE_CHECK(m_api) || !RUVE_CHECK(m_net_util)) return;
    CDB_ATOM_NODE* source_node = source_oterm->get_my_node();
    if (!source_node) {
        RUVE_INTERNAL_ERROR("source_node");
        return;
    }
    RUVE_CHIP_MAP* chip_map = m_api->get_fsyn_chip_map();
    if (!chip_map) return;
    int sx = RUVE_OPEN;
    int sy = RUVE_OPEN;
    int ss = RUVE_OPEN;
    // The values start as RUVE_OPEN, so a source without a location keeps them and fails the pair
    // test below for every reader.
    chip_map->get_node_location(source_node->get_id(), &sx, &sy, &ss);
    // A chain cell keeps its place: the chain fixes it.
    auto keeps_place = [this](CDB_ATOM_NODE* node) {
        return m_net_util->is_lut(node) && m_net_util->is_lcell_part_of_a_chain(node);
    };
    auto unpack = [chip_map](CDB_ATOM_NODE* node, int x, int y) {
        RUVE_LOC location;
        location.x_loc = x;
        location.y_loc = y;
        chip_map->set_node_location(node->get_id(), location);
    };
    for (CDB_ATOM_ITERM* fanout = reg_oterm->get_first_fanout(); fanout; fanout = fanout->get_next_fanout()) {
        CDB_ATOM_NODE* node = fanout->get_my_node();
        if (!node) continue;
        int x = RUVE_OPEN;
        int y = RUVE_OPEN;
        int sub = RUVE_OPEN;
        if (!chip_map->get_node_location(node->get_id(), &x, &y, &sub)) continue;
        // A pair is two different sublocations with the same half number at one position.
        // Sublocations 6 and 7 both give 3 and are loosened; 7 and 8 give 3 and 4 and are left
        // alone, as is a reader at the source's own sublocation.
        if (x != sx || y != sy || sub == RUVE_OPEN || ss == RUVE_OPEN || sub / 2 != ss / 2 || sub == ss) continue;
        RUVE_DEBUG.msg(100, "Resetting sublocation of previously packed nodes %d and %d", source_node->get_id(),
                       node->get_id());
        if (!keeps_place(node)) unpack(node, x, y);
        // The source may be loosened again for another reader, with the same result. Its old
        // sublocation stays in ss, so later readers are still compared with the place it had at
        // the start.
        if (!keeps_place(source_node)) unpack(source_node, sx, sy);
    }
}

// Plans input registers for a chain cell, for two cells at a time while the chain goes on. The two
// flags carry the chain state: on entry they describe the carry and share coming in (true means
// 0), on success those leaving the last cell planned. A cell with neither carry-out nor share-out
// connected is planned alone.
bool RUVE_RETIMING_6LUT::backward_push_create_regs_carry_chain_mode(CDB_ATOM_NODE* node, const RETIME_REG& reg,
                                                                    bool* carry_low_ret, bool* share_low_ret) {
    const int start = start_carry_chain_mode(node, carry_low_ret, share_low_ret);
    // A positive answer means the cell was planned earlier as the second of a pair. It succeeds
    // without touching the flags, since the pair search has already set them to this cell's own
    // carry and share outputs.
    if (start != 0) return start > 0;
    const int carry = *carry_low_ret ? 0 : 1;
    const int share = *share_low_ret ? 0 : 1;

    int index = -1;
    int next_index = -1;
    int carry_out = 0;
    int share_out = 0;
    CDB_ATOM_NODE* next = nullptr;
    CDB_ATOM_OTERM* pair_out = RUVE_NET_UTIL::is_connected(node, DB_CARRY_OUT)
                                   ? node->get_output_term_by_type(DB_CARRY_OUT, 0)
                                   : (RUVE_NET_UTIL::is_connected(node, DB_SHARE_OUT)
                                          ? node->get_output_term_by_type(DB_SHARE_OUT, 0)
                                          : nullptr);
    if (pair_out) {
        // The next chain cell is the reader of the carry-out, or of the share-out when no
        // carry-out is connected.
        next = pair_out->get_first_fanout() ? pair_out->get_first_fanout()->get_my_node() : nullptr;
        RUVE_DEBUG.msg(100, "trying out the new share_ale push back function on node %d", node->get_id());
        RETIME_REG next_reg;
        // The pair works only if the next cell can be crossed too and yields a register compatible
        // with this one. Its clear_low may differ, which is why both values go into the search
        // separately.
        if (!next || !is_retime_possible(next) || !backward_push_gather_regs(next, &next_reg) ||
            !reg_compatible(reg, next_reg)) {
            RUVE_DEBUG.msg(100, "Can't get reg at next node");
            return false;
        }
        RUVE_DEBUG.msg(100, "reg.clear_low = %d, next_reg.clear_low = %d", reg.clear_low ? 1 : 0,
                       next_reg.clear_low ? 1 : 0);
        // The result and the first index output are the same variable; both receive the first
        // cell's index, or -1, so the order of the two writes does not matter.
        index = get_index_for_shared_ale(node->get_id(), next->get_id(), carry, share, reg.clear_low,
                                         next_reg.clear_low, &carry_out, &share_out, &index, &next_index);
        // Marks the second cell, so that start_carry_chain_mode answers 1 when the walk along the
        // chain reaches it and it is not planned twice.
        m_carry_chain_done_nodes.insert(next);
    } else {
        index = get_index_for_unshared_ale(node, carry, share, reg.clear_low, &carry_out, &share_out);
    }
    if (index == -1) {
        RUVE_DEBUG.msg(100, "1. FAILED IC {%s}", m_net_util->get_name(node).c_str());
        return false;
    }
    // Bit k of the index is the power-up value that input k must show. Index 5 (binary 000101)
    // plans A and C with clear_low false and the others with clear_low true; add_retime_iterm
    // drops ports that are missing or open, so the loop need not check them.
    for (int k = 0; k < 6; ++k) add_retime_iterm(reg, node, LUT_DATA_PORTS[k], ((index >> k) & 1) == 0);
    // The second cell's registers are built from reg as well, which the compatibility test above
    // allows; just their power-up values come from next_index.
    if (next)
        for (int k = 0; k < 6; ++k) add_retime_iterm(reg, next, LUT_DATA_PORTS[k], ((next_index >> k) & 1) == 0);
    *carry_low_ret = carry_out == 0;
    *share_low_ret = share_out == 0;
    return true;
}

// ---------------------------------------------------------------------------
// One-input LUTs
// ---------------------------------------------------------------------------

CDB_ATOM_NODE* RUVE_RETIMING_6LUT::make_one_input_lut(HDB_INSTANCE_NAME* base, uint64_t mask,
                                                      CDB_ATOM_ITERM** input_ret, CDB_ATOM_OTERM** output_ret) {
    // Makes an unwired LUT with input A and a combinational output. The mask must already be in
    // stored order, and the caller connects both terms and then calls create_node. The two return
    // pointers are written on success alone, so a null result leaves them as they were.
    HDB_INSTANCE_NAME* name = base ? m_net_util->create_instance_name(base, "_RTM0") : nullptr;
    if (!RUVE_CHECK(name)) return nullptr;
    CDB_ATOM_NODE* lut = new_comb_cell(name);
    if (!RUVE_CHECK(lut)) return nullptr;
    CDB_ATOM_ITERM* input =
        m_cdb_interface->fsyn_create_new_iterm(MEM_MANAGER::get_default_segment(), nullptr, lut, DB_DATA_A, 0);
    CDB_ATOM_OTERM* output =
        m_cdb_interface->fsyn_create_new_oterm(MEM_MANAGER::get_default_segment(), nullptr, lut, DB_COMB_OUT, name);
    if (!RUVE_CHECK(input) || !RUVE_CHECK(output)) {
        // Nothing outside the new cell refers to it yet, as its input enters m_new_iterms further
        // down, so deleting it is enough.
        mem_delete_wrapper(lut);
        return nullptr;
    }
    m_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(lut, CDB_LUTMASK(6, mask), false);
    m_new_iterms.insert(input);
    *input_ret = input;
    *output_ret = output;
    return lut;
}

namespace {
// Natural-order masks of the one-input LUTs.
const uint64_t BUFFER_MASK = 0xAAAAAAAAAAAAAAAAull;
// An index has A = 1 exactly when it is odd, so the buffer mask sets the odd bits and this one the
// even bits. Both repeat over all 64 bits, so the five absent inputs have no influence.
// stored_lutmask turns each mask into the other's pattern, so leaving it out would swap buffer and
// inverter.
const uint64_t INVERTER_MASK = 0x5555555555555555ull;
}  // namespace

// Splices a LUT that passes its input between iterm and its driver, and returns it, or null when
// nothing was changed. The new LUT is named after the cell it feeds.
CDB_ATOM_NODE* RUVE_RETIMING_6LUT::build_buffer(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_cdb_interface)) return nullptr;
    RUVE_DEBUG.msg(100, "insert_buffer_lcell (): %s", m_net_util->get_name(iterm).c_str());
    CDB_ATOM_NODE* node = iterm->get_my_node();
    if (!RUVE_CHECK(node)) return nullptr;
    CDB_ATOM_OTERM* src_oterm = iterm->get_source();
    // Checked before anything is made: a buffer without a source is refused.
    if (!RUVE_CHECK(src_oterm)) return nullptr;
    CDB_ATOM_ITERM* input = nullptr;
    CDB_ATOM_OTERM* output = nullptr;
    CDB_ATOM_NODE* buffer =
        make_one_input_lut(node->get_instance_name(), stored_lutmask(BUFFER_MASK), &input, &output);
    if (!buffer) return nullptr;
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(src_oterm, input);
    // The term keeps its mark: it reads the LUT with its own polarity.
    save_iterm_flags(iterm);
    disconnect(iterm);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(output, iterm);
    restore_iterm_flags(iterm);
    create_node(node, buffer);
    return buffer;
}

// Puts the complement of the current signal in front of iterm. A tie is flipped in place and a
// driven input gets a one-input LUT. An input with neither is reported, then treated as 0, so it
// reads 1 through the new LUT.
void RUVE_RETIMING_6LUT::build_inverter(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_cdb_interface)) return;
    if (iterm->is_tied()) {
        // A constant input: its tie is complemented, no LUT is made.  The
        // logged calls are chosen by the port's polarity so that the raw tie
        // (what the cell reads) ends at the complement.
        const bool to_vcc = iterm->is_gnd();
        const CDB_ATOM_NODE* owner = iterm->get_my_node();
        const bool polarity = owner ? owner->get_lut_input_polarity(iterm->get_port_type()) : true;
        // Example: a raw GND must become a raw VCC. With normal polarity that is a logical VCC;
        // with a mirrored port the logical GND gives the raw VCC, so the other call is used.
        if (to_vcc == polarity)
            m_cdb_interface->fsyn_set_logical_vcc(iterm);
        else
            m_cdb_interface->fsyn_set_logical_gnd(iterm);
        return;
    }
    RUVE_DEBUG.msg(100, "insert_inverter_lcell (): %s", m_net_util->get_name(iterm).c_str());
    CDB_ATOM_NODE* node = iterm->get_my_node();
    if (!RUVE_CHECK(node)) return;
    CDB_ATOM_OTERM* source = iterm->get_source();
    CDB_ATOM_NODE* place_node = node;
    // When the reader is no LUT but its driver is a logic cell, the inverter is named after and
    // modelled on the driver. Otherwise it follows the reader.
    if (!node->is_lcell_comb() && source && source->get_my_node() && m_net_util->is_lcell(source->get_my_node()))
        place_node = source->get_my_node();
    // The boundary-port manager of this suite has no base names: the
    // placement node's instance name is the base.
    HDB_INSTANCE_NAME* base_name = place_node->get_instance_name();
    if (!RUVE_CHECK(base_name)) return;
    CDB_ATOM_ITERM* input = nullptr;
    CDB_ATOM_OTERM* output = nullptr;
    CDB_ATOM_NODE* inverter = make_one_input_lut(base_name, stored_lutmask(INVERTER_MASK), &input, &output);
    if (!inverter) return;
    if (source) {
        m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(source, input);
    } else {
        // Unconnected: it reads 0, so the inverter's input is tied to GND.
        RUVE_INTERNAL_ERROR("iterm->is_gnd()");
        m_cdb_interface->fsyn_set_gnd(input);
        // A stale invert mark would turn the inverter's 1 back into 0, so it is cleared before the
        // flags are saved.
        if (iterm->is_inverted()) m_cdb_interface->fsyn_clear_invert(iterm);
    }
    // The term keeps its mark: it reads the LUT with its own polarity.
    save_iterm_flags(iterm);
    disconnect(iterm);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(output, iterm);
    restore_iterm_flags(iterm);
    // The inverter's input takes the term's global kind and delay chain.
    const CDB_DELAY_CHAIN_SETTING& chain = iterm->get_delay_chain(DB_PAD_TO_CORE);
    // A tied inverter input has no net, so a global kind or a delay chain would have no meaning on
    // it.
    if (!input->is_tied())
        m_cdb_interface->fsyn_set_iterm_properties(input, false,
                                                   CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM(iterm->get_global_type()),
                                                   DB_PAD_TO_CORE, chain.connected, chain.use_index, chain.index,
                                                   chain.user);
    create_node(place_node, inverter);
}

// ---------------------------------------------------------------------------
// Control-signal demultiplexing
// ---------------------------------------------------------------------------

uint64_t RUVE_RETIMING_6LUT::natural_control_mux_mask(bool enable, bool clear, bool load) {
    // next = Q (B) while the enable (C) is low; else 0 while the clear (D)
    // is high; else the load data (E) while the load (F) is high; else A.
    if (enable && clear && load) return 0x0CFC0C0C0CAC0CACull;
    // Reading the bytes of 0x0CAC: the low byte AC (D = 0) sets bits 2 and 3, where C = 0 and B =
    // 1, and bits 5 and 7, where C = 1 and A = 1. The high byte 0C (D = 1) keeps just the first
    // two, so the clear gives 0 but does not act while the enable is low.
    if (enable && clear) return 0x0CAC0CAC0CAC0CACull;
    // The low 32 bits (F = 0) give A while D is 0. In the upper half (F = 1), E = 0 gives 0x0000
    // and E = 1 gives 0x00FF, which is the load data with D still able to force 0.
    if (clear && load) return 0x00FF000000AA00AAull;
    if (clear) return 0x00AA00AA00AA00AAull;
    // With F and E high, byte FC gives B while C = 0 and 1 while C = 1. With F high and E low,
    // byte 0C leaves the held value alone. The lower half is the enable-only pattern.
    if (enable && load) return 0xFCFC0C0CACACACACull;
    if (enable) return 0xACACACACACACACACull;
    if (load) return 0xFFFF0000AAAAAAAAull;
    // No control in use needs no LUT. build_control_mux leaves before asking for a mask in that
    // case.
    return 0;
}

// The plain form, with dorrel false: missing data is replaced by constants, boundary-port ids move
// with the signals, and the register is reported as modified. The answer is 1 when the register
// was changed and 0 when it was left alone.
int RUVE_RETIMING_6LUT::create_mux_for_control_signals(CDB_ATOM_NODE* node) {
    return build_control_mux(node, false);
}

// Moves one register input's signal to a LUT input. The flags are carried over except for the
// inversion, which build_control_mux adds later as an explicit inverter for driven signals. The
// old term stays connected until the loop that opens the controls.
void RUVE_RETIMING_6LUT::move_control_input(CDB_ATOM_NODE* node, CDB_ATOM_ITERM* from, CDB_ATOM_ITERM* input,
                                            const char* gnd_check, bool move_boundary_port) {
    save_iterm_flags(from);
    drive_like(node, from, input, gnd_check);
    restore_iterm_flags(input);
    // The mask expects true values at its inputs. For a constant the tie was already read as the
    // value the cell sees, so the mark would count twice.
    if (input->is_inverted()) m_cdb_interface->fsyn_clear_invert(input);
    if (move_boundary_port) {
        // A boundary-port id is held by one term at a time: the LUT input receives it and the old
        // term is reset to -1.
        m_api->use_m_fsyn_cdb_interface_set_boundary_port_id(input, m_api->get_boundary_port_id(from));
        m_api->use_m_fsyn_cdb_interface_set_boundary_port_id(from, -1);
    }
}

// Replaces a register's enable, synchronous clear and synchronous load by a LUT in front of its
// data input. First come the refusals and the case that needs no LUT; then the LUT is built and
// takes over each signal; then the register's controls are opened and its data input reads the
// LUT; inverters come last. The steps must keep this order, because each signal is copied from a
// term that is opened later.
int RUVE_RETIMING_6LUT::build_control_mux(CDB_ATOM_NODE* node, bool dorrel) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_cdb_interface) || !RUVE_CHECK(m_api)) return 0;
    RUVE_DEBUG.msg(100, "create control_mux(): %s", m_net_util->get_name(node).c_str());
    CDB_ATOM_OTERM* regout = node->get_output_term_by_type(DB_REG_OUT, 0);
    if (!RUVE_CHECK(regout) || m_api->is_oterm_dont_touch(regout, 5)) return 0;
    CDB_ATOM_ITERM* data_in = node->get_input_term_by_type(DB_REGIN, 0);
    // An inverted driven data input would lose its inversion in front of
    // the LUT: such a register is left alone.
    if (data_in && data_in->get_source() && data_in->is_inverted()) return 0;

    CDB_ATOM_ITERM* ena = node->get_input_term_by_type(DB_CLOCK_ENABLE, 0);
    CDB_ATOM_ITERM* sclr = node->get_input_term_by_type(DB_SYNCH_CLEAR, 0);
    CDB_ATOM_ITERM* orig_sdata = node->get_input_term_by_type(DB_SYNCH_DATA, 0);
    CDB_ATOM_ITERM* orig_sload = node->get_input_term_by_type(DB_SYNCH_LOAD, 0);
    // Not const, unlike the other activity flags: an enable tied to VCC is dropped below. Its mark
    // is read before that.
    bool enable_connected = RUVE_NET_UTIL::is_connected(ena);
    // A synchronous clear tied to GND never clears: it is inactive and is
    // opened.  One tied to VCC is active and reaches the LUT as a constant.
    const bool sclear_connected = RUVE_NET_UTIL::is_connected(sclr) && !tied_gnd(sclr);
    // The synchronous load is active unless it is open or tied to GND; the
    // synchronous data counts only with an active load, and reads the open
    // value 0 when it is open.
    const bool load_active = RUVE_NET_UTIL::is_synch_load_active(node);
    const bool sdata_connected = load_active && RUVE_NET_UTIL::is_connected(orig_sdata);
    // All marks are collected before the terms are opened, since they are needed again at the end,
    // when the old terms no longer carry these signals.
    const bool ena_inverted = enable_connected && ena->is_inverted();
    const bool sclr_inverted = sclear_connected && sclr->is_inverted();
    const bool sdata_inverted = sdata_connected && orig_sdata->is_inverted();
    const bool sload_inverted = load_active && orig_sload->is_inverted();
    if (enable_connected && tied_vcc(ena)) enable_connected = false;
    // An enable tied to GND means that the register never loads, so the register is left as it is.
    if (enable_connected && tied_gnd(ena)) return 0;
    if (!enable_connected && !sclear_connected && !load_active) {
        // No active control: the inactive clear, load and data terms are
        // opened (with them an enable tied to VCC), and the register needs
        // no LUT.
        bool opened = false;
        for (CDB_ATOM_ITERM* control : {sclr, orig_sload, orig_sdata}) {
            if (!RUVE_NET_UTIL::is_connected(control)) continue;
            open_control(control);
            opened = true;
        }
        if (!opened && !RUVE_NET_UTIL::is_connected(ena))
            RUVE_INTERNAL_ERROR("enable_connected || sclear_connected || sdata_connected");
        // Reached with nothing opened when the enable is the one control connected and is tied to
        // VCC: the register is unchanged and 0 is returned.
        if (!opened) return 0;
        if (RUVE_NET_UTIL::is_connected(ena)) open_control(ena);
        m_api->modify_atom(node);
        return 1;
    }
    // The drivers are also noted before the terms are opened. A null driver marks an absent or
    // tied control, which gets no inverter in the last step.
    CDB_ATOM_OTERM* enable_ot = enable_connected ? ena->get_source() : nullptr;
    CDB_ATOM_OTERM* sclear_ot = sclear_connected ? sclr->get_source() : nullptr;
    CDB_ATOM_OTERM* sdata_ot = sdata_connected ? orig_sdata->get_source() : nullptr;
    CDB_ATOM_OTERM* sload_ot = load_active ? orig_sload->get_source() : nullptr;
    // A used enable is driven here (a tied one was dropped or refused
    // above); a used clear is driven or tied to VCC, and a tie reaches its
    // LUT input as a constant on every family.

    CDB_ATOM_NODE* mux = m_net_util->create_node(node);
    if (!RUVE_CHECK(mux)) return 0;
    CDB_ATOM_OTERM* mux_out = m_net_util->create_oterm(node, mux, DB_COMB_OUT, nullptr);
    if (!RUVE_CHECK(mux_out)) {
        mem_delete_wrapper(mux);
        return 0;
    }
    // The LUT becomes part of the design here, before its inputs exist; up to this point a failure
    // could still delete it.
    create_node(node, mux);
    CDB_ATOM_ITERM* in_a = m_net_util->create_iterm(mux, DB_DATA_A);
    // Inputs are made for active controls and no others. The enable takes two, B for the held
    // value and C for the enable itself; the load takes E for its data and F for the signal.
    CDB_ATOM_ITERM* in_b = enable_connected ? m_net_util->create_iterm(mux, DB_DATA_B) : nullptr;
    CDB_ATOM_ITERM* in_c = enable_connected ? m_net_util->create_iterm(mux, DB_DATA_C) : nullptr;
    CDB_ATOM_ITERM* in_d = sclear_connected ? m_net_util->create_iterm(mux, DB_DATA_D) : nullptr;
    CDB_ATOM_ITERM* in_e = load_active ? m_net_util->create_iterm(mux, DB_DATA_E) : nullptr;
    CDB_ATOM_ITERM* in_f = load_active ? m_net_util->create_iterm(mux, DB_DATA_F) : nullptr;
    for (CDB_ATOM_ITERM* input : {in_a, in_b, in_c, in_d, in_e, in_f})
        if (input) m_new_iterms.insert(input);
    if (!RUVE_CHECK(in_a)) return 0;
    // Uses the same three flags that decided which inputs exist. The masks repeat their pattern
    // over the absent inputs, so those have no effect on the result.
    const uint64_t natural = natural_control_mux_mask(enable_connected, sclear_connected, load_active);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(mux, CDB_LUTMASK(6, stored_lutmask(natural)), false);
    RUVE_REMUX::add_demuxed_node(mux->get_id());

    // A: what the register loads now.
    if (RUVE_NET_UTIL::is_connected(data_in)) {
        // A takes the data input's driver or tie now, while the data input is still connected; it
        // is switched to the LUT further down.
        move_control_input(node, data_in, in_a, "data_in->is_logical_gnd()", false);
    } else if (!dorrel) {
        // An unconnected data input loads 0: A reads a GND constant.
        create_constant_node(node, in_a, false);
    }
    if (enable_connected && in_b && in_c) {
        move_control_input(node, ena, in_c, "ena->is_logical_gnd()", !dorrel);
        // Without its enable the register loads at each clock edge, so holding a value means
        // loading its own output again through B.
        m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(regout, in_b);
    }
    if (sclear_connected && in_d) move_control_input(node, sclr, in_d, "sclr->is_logical_gnd()", !dorrel);
    if (load_active && in_e && in_f) {
        if (sdata_connected)
            move_control_input(node, orig_sdata, in_e, "orig_sdata->is_logical_gnd()", false);
        else if (!dorrel)
            create_constant_node(node, in_e, false);
        move_control_input(node, orig_sload, in_f, "orig_sload->is_logical_gnd()", false);
    }

    // Runs after the signals have been copied to the LUT. It also opens inactive terms, such as a
    // clear tied to GND; terms that are already open just lose their boundary-port id.
    for (CDB_ATOM_ITERM* control : {sclr, ena, orig_sload, orig_sdata}) {
        if (!control) continue;
        if (control->is_connected())
            open_control(control);
        else
            m_api->use_m_fsyn_cdb_interface_set_boundary_port_id(control, -1);
    }
    if (data_in) {
        // A GND tie leaves its mark behind when disconnected: cleared, so
        // that the register reads the LUT's value.
        const bool was_gnd = tied_gnd(data_in);
        if (data_in->is_connected()) disconnect(data_in);
        if (was_gnd && data_in->is_inverted()) m_cdb_interface->fsyn_clear_invert(data_in);
        // The delay chain belonged to the old data path. The register now reads a LUT, so the
        // setting is reset and switched off.
        m_cdb_interface->fsyn_reset_delay_chain(data_in, DB_PAD_TO_CORE);
        m_cdb_interface->fsyn_set_connected_to_delay_chain(data_in, DB_PAD_TO_CORE, false);
    } else {
        data_in = m_net_util->create_iterm(node, DB_REGIN);
    }
    // The data input must be free of any driver or tie before the LUT output is attached.
    if (!RUVE_CHECK(data_in && !m_net_util->is_connected(data_in))) return 0;
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(mux_out, data_in);

    const struct {
        bool inverted;
        CDB_ATOM_OTERM* source;
        CDB_ATOM_ITERM* input;
    } polarities[] = {{ena_inverted, enable_ot, in_c},
                      {sclr_inverted, sclear_ot, in_d},
                      {sdata_inverted, sdata_ot, in_e},
                      {sload_inverted, sload_ot, in_f}};
    // An active-low control is rebuilt with an inverter in front of its LUT input. For an enable
    // that reads net n inverted, C then receives the complement of n, and the mask can treat C = 1
    // as enabled. Ties are passed over through their null driver, as their value is already final.
    for (const auto& p : polarities) {
        if (!p.inverted || !p.source || !p.input) continue;
        invert_iterm(p.input);
        m_api->use_m_fsyn_cdb_interface_set_boundary_port_id(p.input, -1);
    }
    // With dorrel set, the placement change and the modified mark below are left out.
    if (dorrel) return 1;

    // The register keeps its LAB and loses its place inside it.
    RUVE_CHIP_MAP* chip_map = m_api->get_fsyn_chip_map();
    int x_loc = RUVE_OPEN;
    int y_loc = RUVE_OPEN;
    if (chip_map && chip_map->get_node_location(node->get_id(), &x_loc, &y_loc)) {
        RUVE_LOC location;
        location.x_loc = x_loc;
        location.y_loc = y_loc;
        chip_map->set_node_location(node->get_id(), location);
    }
    m_api->modify_atom(node);
    return 1;
}

// ---------------------------------------------------------------------------
// Answers this family does not use
// ---------------------------------------------------------------------------

bool RUVE_RETIMING_6LUT::has_embedded_kesmin_reg(CDB_ATOM_NODE*) { return false; }
// The RETIME_REG argument is not written, so a caller may read it after a true answer only.
bool RUVE_RETIMING_6LUT::get_valid_embedded_kesmin_reg(CDB_ATOM_NODE*, RETIME_REG*) { return false; }
CDB_ATOM_OTERM* RUVE_RETIMING_6LUT::get_hsadder_sumout1(CDB_ATOM_NODE*) { return nullptr; }
bool RUVE_RETIMING_6LUT::is_a_kesmin_qfbk_connection(CDB_ATOM_NODE*, CDB_ATOM_ITERM*, DB_INPUT_PORT_TYPE) {
    return false;
}
bool RUVE_RETIMING_6LUT::is_a_kesmin_synch_data_iterm(CDB_ATOM_ITERM* iterm) {
    // The check just reports a null argument; the answer is the same either way.
    RUVE_CHECK(iterm);
    return false;
}
bool RUVE_RETIMING_6LUT::is_a_kesmin_reg_cascade_in_connected(CDB_ATOM_NODE*) { return false; }
bool RUVE_RETIMING_6LUT::is_retime_possible_for_hs_adder(CDB_ATOM_NODE*) { return false; }

CDB_ATOM_OTERM* RUVE_RETIMING_6LUT::get_belvick_sumout(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return nullptr;
    return node->get_output_term_by_type(DB_SUM_OUT, 0);
}

void RUVE_RETIMING_6LUT::set_ports_number_and_names(CDB_ATOM_NODE*, int* count, DB_INPUT_PORT_TYPE* ports) {
    // The same seven ports are offered whatever the cell is, so connections are tested later, port
    // by port.
    set_fixed_push_ports(count, ports, ALL_DATA_PORTS, 7);
}

bool RUVE_RETIMING_6LUT::push_arguments_ok(CDB_ATOM_NODE* node, bool* carry_low_ret, bool* share_low_ret) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return false;
    return push_flag_pointers_ok(carry_low_ret, share_low_ret);
}

CDB_ATOM_NODE* RUVE_RETIMING_6LUT::forward_push_driver(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_api)) return nullptr;
    return forward_push_source_cell(iterm, true);
}

// Common start of the chain planning: -1 means the push fails, 1 means that the cell has been
// planned already, 0 means that the caller must search. The flags are checked for null here, so
// callers can read them after a 0.
int RUVE_RETIMING_6LUT::start_carry_chain_mode(CDB_ATOM_NODE* node, bool* carry_low_ret, bool* share_low_ret) {
    const bool node_ok = RUVE_CHECK(node);
    const bool carry_ok = RUVE_CHECK(carry_low_ret);
    const bool share_ok = RUVE_CHECK(share_low_ret);
    if (!node_ok || !carry_ok || !share_ok || !RUVE_CHECK(m_net_util)) return -1;
    // Tested before the port checks, because a cell planned as part of a pair needs no further
    // decision.
    if (m_carry_chain_done_nodes.contains(node)) {
        RUVE_DEBUG.msg(100, "not creating node %d because it should have been already done", node->get_id());
        return 1;
    }
    // The searches read inputs A to D and F only: a cell that uses E or G
    // is outside them, and the push fails.  The loader takes such a chain
    // cell (any LUT may sit in a chain), so this is no broken precondition:
    // the cell is left alone.
    if (m_net_util->is_connected(node, DB_DATA_E) || m_net_util->is_connected(node, DB_DATA_G)) {
        RUVE_DEBUG.msg(100, "FAILED IC {%s}", m_net_util->get_name(node).c_str());
        return -1;
    }
    // A driven input whose term inverts cannot take a planned register.
    if (has_inverted_driven_data_input(node)) {
        RUVE_DEBUG.msg(100, "1. FAILED IC {%s}", m_net_util->get_name(node).c_str());
        return -1;
    }
    return 0;
}

// Recognizes a one-input inverter by a single mask bit. In natural order bit 0 is the output for
// all inputs low, which is 1 for an inverter; in mirrored order it is the output for all inputs
// high, which is 0. The caller therefore passes the value that fits the mask order of its family.
bool RUVE_RETIMING_6LUT::is_inverter_lut(CDB_ATOM_NODE* node, int inverting_bit0) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return false;
    if (!node->is_lcell_comb() || m_net_util->is_lcell_part_of_a_carry_chain(node)) return false;
    if (!m_net_util->is_lut(node)) {
        RUVE_INTERNAL_ERROR("m_net_util->is_lut(node)");
        return false;
    }
    // The connected ones of LUT_DATA_PORTS (DB_DATA_A to DB_DATA_F), counted
    // from the atom's input summary where it answers.
    const int connected = node->count_connected_data_inputs(6);
    return connected == 1 && bit_of(m_net_util->get_lutmask(node), 0) == inverting_bit0;
}

// ---------------------------------------------------------------------------
// Whether a cell may be crossed
// ---------------------------------------------------------------------------

bool RUVE_RETIMING_6LUT::fanout_in_full_region(CDB_ATOM_OTERM* oterm) {
    // Without a region map there is no restriction. Otherwise one reader in a full region is
    // enough to stop the push.
    RUVE_REGION_MAP* region_map = m_api ? m_api->get_fsyn_region_map() : nullptr;
    if (!region_map) return false;
    for (CDB_ATOM_ITERM* fanout = oterm->get_first_fanout(); fanout; fanout = fanout->get_next_fanout()) {
        CDB_ATOM_NODE* node = fanout->get_my_node();
        if (node && region_map->is_node_in_full_region(node)) {
            RUVE_DEBUG.msg(100, "warning: retiming push disabled because of region map");
            return true;
        }
    }
    return false;
}

// Decides whether registers may cross a cell with up to two outputs. With exclusive set, a cell
// that uses both outputs and an inverter are refused. The remaining tests are made for each output
// that has readers.
bool RUVE_RETIMING_6LUT::outputs_retimable(CDB_ATOM_NODE* node, CDB_ATOM_OTERM* first, CDB_ATOM_OTERM* second,
                                           bool exclusive) {
    const bool first_used = first && first->has_fanout();
    const bool second_used = second && second->has_fanout();
    if (exclusive && first_used && second_used) return false;
    // A cell without readers has no output on which the don't-touch test below could be made, so
    // the cell itself is asked. A backward push also needs m_push_reg_valid, since no reader can
    // supply a register.
    if (!first_used && !second_used) {
        if (m_api->is_atom_dont_touch(node->get_id(), RETIMING_MOD_OP)) return false;
        if (m_retime_backwards && !m_push_reg_valid) return false;
    }
    if (exclusive && is_inverter(node)) return false;
    if (!m_api->get_fsyn_region_map()) RUVE_INTERNAL_ERROR("fsyn_region_map");
    for (CDB_ATOM_OTERM* output : {first, second}) {
        if (!output || !output->has_fanout()) continue;
        if (m_api->is_oterm_dont_touch(output, RETIMING_MOD_OP)) return false;
        // The region test applies to forward pushes, which put a register between this output and
        // its readers.
        if (!m_retime_backwards && fanout_in_full_region(output)) return false;
    }
    return true;
}

bool RUVE_RETIMING_6LUT::is_retime_possible(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_api)) return false;
    // The adder cells have their own test, which in this class answers false, so they are not
    // crossed.
    if (m_net_util->is_lcell_hsadder(node)) return is_retime_possible_for_hs_adder(node);
    return outputs_retimable(node, node->get_output_term_by_type(DB_COMB_OUT, 0),
                             node->get_output_term_by_type(DB_SUM_OUT, 0), true);
}

// ---------------------------------------------------------------------------
// Register predicates
// ---------------------------------------------------------------------------

bool RUVE_RETIMING_6LUT::is_register_complex_no_sload_check(CDB_ATOM_NODE* node) {
    // True means that the register cannot be moved. It differs from is_register_complex in leaving
    // out a live synchronous load, for the forward push that handles such a load with a duplicate
    // cell. A cell that is not a register answers false.
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_api)) return false;
    if (!m_net_util->is_ff(node)) return false;
    // The moves rebuild registers that power up low only.
    if (node->get_power_up() == CDB_POWER_UP_HIGH) return true;
    if (has_live_asynch_load(node)) return true;
    return m_api->is_node_driven_by_locally_routed_clock(node, !m_retime_side_clocks);
}

bool RUVE_RETIMING_6LUT::is_register_complex(CDB_ATOM_NODE* node, bool check_clock) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_api)) return false;
    if (!m_net_util->is_ff(node)) return false;
    if (node->get_power_up() == CDB_POWER_UP_HIGH) return true;
    if (has_live_asynch_load(node)) return true;
    CDB_ATOM_ITERM* sload = node->get_input_term_by_type(DB_SYNCH_LOAD, 0);
    // A load tied to either constant is no obstacle, because the register then has one fixed data
    // source. A live load chooses between two signals and makes the register complex.
    if (RUVE_NET_UTIL::is_connected(sload) && !tied_gnd(sload) && !tied_vcc(sload)) return true;
    return check_clock && m_api->is_node_driven_by_locally_routed_clock(node, !m_retime_side_clocks);
}

bool RUVE_RETIMING_6LUT::has_self_control_loop(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return false;
    if (!m_net_util->is_ff(node)) {
        RUVE_INTERNAL_ERROR("m_net_util->is_ff(node)");
        return false;
    }
    // Looks for a register that directly drives its own clock, enable, clear or synchronous clear.
    // Moving it would take away the very signal that controls it. A loop through other cells, or
    // through the data input, is not counted.
    for (DB_INPUT_PORT_TYPE port : {DB_CLOCK, DB_CLOCK_ENABLE, DB_CLEAR, DB_SYNCH_CLEAR}) {
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port, 0);
        if (iterm && iterm->get_source() && iterm->get_source()->get_my_node() == node) return true;
    }
    return false;
}

bool RUVE_RETIMING_6LUT::is_syncdata_the_source(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return false;
    if (!m_net_util->is_register_present(node)) RUVE_INTERNAL_ERROR("m_net_util->is_register_present(node)");
    return tied_vcc(node->get_input_term_by_type(DB_SYNCH_LOAD, 0));
}

bool RUVE_RETIMING_6LUT::is_sload_complex(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return false;
    if (!m_net_util->is_register_present(node)) RUVE_INTERNAL_ERROR("m_net_util->is_register_present(node)");
    CDB_ATOM_ITERM* sload = node->get_input_term_by_type(DB_SYNCH_LOAD, 0);
    return RUVE_NET_UTIL::is_connected(sload) && !tied_vcc(sload) && !tied_gnd(sload);
}

bool RUVE_RETIMING_6LUT::does_ff_input_come_from_reg(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return false;
    if (!m_net_util->is_ff(node)) return false;
    CDB_ATOM_ITERM* regin = node->get_input_term_by_type(DB_REGIN, 0);
    if (!RUVE_NET_UTIL::is_connected(regin) || !regin->get_source()) return false;
    CDB_ATOM_NODE* source = regin->get_source()->get_my_node();
    // A register that reads its own output does not count as fed by another one.
    return source && source != node && m_net_util->is_ff(source);
}

bool RUVE_RETIMING_6LUT::is_invertible_iterm(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_api)) return false;
    CDB_ATOM_NODE* node = iterm->get_my_node();
    if (!node || !m_net_util->is_lut(node)) return false;
    // Just LUT inputs qualify, and those with a boundary-port id are left out.
    return m_net_util->is_lut_input(iterm) && m_api->get_boundary_port_id(iterm) == -1;
}

// ---------------------------------------------------------------------------
// The registers a push takes
// ---------------------------------------------------------------------------

bool RUVE_RETIMING_6LUT::is_forward_push_get_reg_possible(CDB_ATOM_ITERM* iterm) {
    // Runs the tests from the cheap structural ones to the register's own checks, and makes no
    // changes. forward_push_get_reg asks it before it records anything.
    CDB_ATOM_NODE* reg = forward_push_driver(iterm);
    if (!reg) return false;
    CDB_ATOM_OTERM* src = iterm->get_source();
    if (!src->is_used_as(DB_REG_OUT)) {
        RUVE_DEBUG.msg(100, "FP: NON_REGOUT");
        return false;
    }
    CDB_ATOM_NODE* sink = iterm->get_my_node();
    // Plain means neither a multiplier cell nor part of a carry chain. For such a cell a live
    // synchronous load can be pushed when m_sload_push is set, because the cell can be duplicated.
    const bool plain_sink =
        sink && !sink->is_mac_mult() && !sink->is_mac_out() && !m_net_util->is_lcell_part_of_a_carry_chain(sink);
    // Without load pushing, or for any other kind of cell, the full test applies and a live load
    // rejects the register. The second test below leaves the load out and covers the plain case.
    if ((!m_sload_push || !plain_sink) && is_register_complex(reg, true)) {
        RUVE_DEBUG.msg(100, "FP: REG-COMPLEX on chain");
        return false;
    }
    if (m_net_util->is_ff(reg) && is_register_complex_no_sload_check(reg)) {
        RUVE_DEBUG.msg(100, "FP: REG-COMPLEX");
        return false;
    }
    return forward_push_register_checks(src, reg);
}

// The part of the forward test that depends on the register alone: the don't-touch setting, the
// data it loads, the slack condition of greedy mode and the self-control loop.
bool RUVE_RETIMING_6LUT::forward_push_register_checks(CDB_ATOM_OTERM* src, CDB_ATOM_NODE* reg) {
    if (is_retiming_dont_touch(src)) {
        RUVE_DEBUG.msg(100, "FP: DONT TOUCH");
        return false;
    }
    // What the register loads (its synchronous data under a load tied to
    // VCC) must be a signal the pushed register can take.
    CDB_ATOM_ITERM* loaded = loaded_data_term(reg);
    // A register loading a constant is refused, since the bypass would have to put a tie in place
    // of a signal. A missing data term is refused with it.
    if (!loaded || loaded->is_tied()) return false;
    if (m_greedy && !oslack_less_islack(reg, 0.0, false)) {
        RUVE_DEBUG.msg(100, "FP: GREEDY SLACK VIOLATION");
        return false;
    }
    return !has_self_control_loop(reg);
}

// Reports a term that is on none of the seven data ports, so it serves as a precondition check and
// not as a quiet query.
bool RUVE_RETIMING_6LUT::is_lut_data_iterm(CDB_ATOM_ITERM* iterm) {
    for (DB_INPUT_PORT_TYPE port : ALL_DATA_PORTS)
        if (iterm->is_used_as(port)) return true;
    RUVE_INTERNAL_ERROR(
        "iterm->is_used_as(::DB_DATA_A) || iterm->is_used_as(::DB_DATA_B) || iterm->is_used_as(::DB_DATA_C) || "
        "iterm->is_used_as(::DB_DATA_D) || iterm->is_used_as(::DB_DATA_E) || iterm->is_used_as(::DB_DATA_F) || "
        "iterm->is_used_as(::DB_DATA_G)");
    return false;
}

// Notes one input of a forward push: the register to take out and the input to reconnect. One
// register may feed several inputs, so it can be in the removal set already, while each input is
// still recorded for its own reconnection.
void RUVE_RETIMING_6LUT::take_forward_register(CDB_ATOM_ITERM* iterm, CDB_ATOM_NODE* reg_node, bool clear_low,
                                               RETIME_REG* reg) {
    if (m_tmp_regs_to_remove.contains(reg_node))
        RUVE_DEBUG.msg(100, "FP: Already Deleted");
    else
        m_tmp_regs_to_remove.insert(reg_node);
    m_reconnect_iterms.insert(iterm);
    *reg = get_reg_at_node(reg_node);
    // Written after the whole record has been filled from the register, or the caller's value
    // would be overwritten.
    reg->clear_low = clear_low;
}

// The tests come before take_forward_register, so a refused input leaves both working sets and
// *reg unchanged.
bool RUVE_RETIMING_6LUT::forward_push_get_reg(CDB_ATOM_ITERM* iterm, RETIME_REG* reg) {
    if (!reg) {
        RUVE_INTERNAL_ERROR("reg_ret");
        return false;
    }
    if (!RUVE_CHECK(iterm) || !is_lut_data_iterm(iterm)) return false;
    if (!is_forward_push_get_reg_possible(iterm)) return false;
    CDB_ATOM_NODE* reg_node = iterm->get_source() ? iterm->get_source()->get_my_node() : nullptr;
    if (!RUVE_CHECK(reg_node)) return false;
    const bool clear_low = get_reg_at_node(reg_node).clear_low;
    take_forward_register(iterm, reg_node, clear_low, reg);
    return true;
}

// Answers with the register's output when a backward push may take it through this input, and null
// otherwise. *reg is filled after the last test, so a null answer leaves it alone. The input must
// be the data input and must be what the register really loads.
CDB_ATOM_OTERM* RUVE_RETIMING_6LUT::register_at_data_input(CDB_ATOM_NODE* reg_node, CDB_ATOM_ITERM* iterm,
                                                           bool check_clock, RETIME_REG* reg) {
    if (is_register_complex(reg_node, check_clock) || !iterm->is_used_as(DB_REGIN) ||
        has_self_control_loop(reg_node) || !loads_data_input_as_is(reg_node, iterm))
        return nullptr;
    CDB_ATOM_OTERM* regout = reg_node->get_output_term_by_type(DB_REG_OUT, 0);
    if (!regout) {
        RUVE_INTERNAL_ERROR("regout");
        return nullptr;
    }
    if (is_retiming_dont_touch(regout)) return nullptr;
    *reg = get_reg_at_node(reg_node);
    return regout;
}

// backward_push_get_reg answers null at once for a cell that is neither a
// multiplier it asks about, a LUT nor a register, and for a LUT that reads
// two or more signals (no wire LUT).
bool RUVE_RETIMING_6LUT::backward_push_never_gets_reg(CDB_ATOM_ITERM* fanout) {
    return fanout && backward_push_never_gets_reg_at_atom(fanout->get_my_node());
}

// True is a promise that backward_push_get_reg would answer null, so doubtful cases give false,
// including a null atom and missing helpers. The tests follow the order of that method and must be
// kept in step with it.
bool RUVE_RETIMING_6LUT::backward_push_never_gets_reg_at_atom(const CDB_ATOM_NODE* node) {
    if (!node || !m_net_util || !m_api) return false;
    if (node->is_mac_mult() && m_mac_retiming_enabled) return false;
    if (!m_net_util->is_lut(node)) return !m_net_util->is_ff(node);
    return has_two_connected_lut_inputs(node);
}

// A register cell's data path of backward_push_get_reg (register_at_data_input)
// writes no trace line; its checks report only a missing register output or
// missing helpers, and the don't-touch check stores an entry for each output
// it is asked about while instance assignments apply.
CDB_ATOM_NODE* RUVE_RETIMING_6LUT::backward_push_quiet_reg_node(CDB_ATOM_ITERM* fanout) {
    // Returns the register cell when backward_push_get_reg would take the direct register path for
    // this fanout and do so without output. The multiplier and LUT tests repeat that method's own
    // order, since both kinds of cell lead to other paths.
    CDB_ATOM_NODE* node = fanout ? fanout->get_my_node() : nullptr;
    if (!node || !m_net_util || !m_api || !m_api->get_ruve_env()) return nullptr;
    if (node->is_mac_mult() && m_mac_retiming_enabled) return nullptr;
    if (m_net_util->is_lut(node) || !m_net_util->is_ff(node)) return nullptr;
    // A missing register output would be reported, so it is excluded beforehand.
    if (!node->get_output_term_by_type(DB_REG_OUT, 0)) return nullptr;
    const RUVE_INST_ASGN_MGR* assignments = m_api->get_fsyn_inst_asgn_mgr();
    if (assignments && assignments->is_enabled() && assignments->is_active()) return nullptr;
    return node;
}

// Finds the register behind one fanout for a backward push. Three kinds of reader can supply one:
// a multiplier with packed input registers, a register cell directly, or a wire LUT followed by a
// register. Null means that this fanout blocks the push.
CDB_ATOM_OTERM* RUVE_RETIMING_6LUT::backward_push_get_reg(CDB_ATOM_ITERM* iterm, RETIME_REG* reg, bool check_clock) {
    CDB_ATOM_NODE* node = backward_push_get_reg_node(iterm, reg);
    if (!node) return nullptr;
    if (node->is_mac_mult() && m_mac_retiming_enabled)
        return mac_mult_input_register(iterm, iterm->get_port_type(), reg, "6LUT");
    if (!m_net_util->is_lut(node)) {
        if (!m_net_util->is_ff(node)) return nullptr;
        return register_at_data_input(node, iterm, check_clock, reg);
    }
    // A wire LUT that passes its input's signal, whose only fanout is a
    // register's data input.
    if (!is_signal_wire_lut(node)) return nullptr;
    CDB_ATOM_OTERM* comb_out = node->get_output_term_by_type(DB_COMB_OUT, 0);
    // The wire LUT must have the register as its single reader. With another reader, moving the
    // register to the front of the LUT would delay that reader's signal too.
    if (!comb_out || comb_out->get_number_of_fanout() != 1) return nullptr;
    CDB_ATOM_ITERM* next_iterm = comb_out->get_first_fanout();
    if (!next_iterm) {
        RUVE_INTERNAL_ERROR("next_iterm");
        return nullptr;
    }
    CDB_ATOM_NODE* next_node = next_iterm->get_my_node();
    if (!next_node) {
        RUVE_INTERNAL_ERROR("next_node");
        return nullptr;
    }
    if (!m_net_util->is_ff(next_node) || !next_iterm->is_used_as(DB_REGIN)) return nullptr;
    // The wire LUT's input must carry its signal as the mask says.
    if (iterm->is_inverted()) return nullptr;
    CDB_ATOM_OTERM* regout = register_at_data_input(next_node, next_iterm, check_clock, reg);
    // Translates the power-up value to the near side of the wire LUT. The register behind an
    // inverting LUT starts at 0, so the signal in front of it corresponds to 1 and clear_low
    // becomes false. It is set after a successful call, because *reg is filled just there.
    if (regout) reg->clear_low = !is_wire_lut_inverting(node);
    return regout;
}

// ---------------------------------------------------------------------------
// Criticality and fanin cones
// ---------------------------------------------------------------------------

bool RUVE_RETIMING_6LUT::has_critical_inputs(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return false;
    if (node->is_mac_mult() || node->is_mac_out()) return mac_has_critical_inputs(node);
    static const DB_INPUT_PORT_TYPE ports[] = {DB_DATA_A, DB_DATA_B, DB_DATA_C,   DB_DATA_D,
                                               DB_DATA_E, DB_DATA_F, DB_CARRY_IN, DB_SHARE_IN};
    // The number must match the length of the table above, so a port added there has to be counted
    // here.
    return any_connected_and_critical(node, ports, 8);
}

void RUVE_RETIMING_6LUT::insert_all_non_crit_fanins(CDB_ATOM_NODE* node, NODE_SET* set) {
    // Starts the walk from each cell that fanin_chain_cells returns, so the fanin of a whole chain
    // is collected into one set.
    for (CDB_ATOM_NODE* cell : fanin_chain_cells(node)) insert_chain_cell_fanins(cell, set);
}

void RUVE_RETIMING_6LUT::insert_chain_cell_fanins(CDB_ATOM_NODE* cell, NODE_SET* set) {
    for (DB_INPUT_PORT_TYPE port : ALL_DATA_PORTS) insert_non_crit_fanins(cell, port, set, 0);
}

// Collects the LUTs that feed a port, walking backwards through LUTs and stopping at any other
// kind of cell. The caller starts with depth 0 and the walk ends once depth exceeds 4, so up to
// five levels are added.
void RUVE_RETIMING_6LUT::insert_non_crit_fanins(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port, NODE_SET* set,
                                                int depth) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(set) || !RUVE_CHECK(m_net_util)) return;
    if (!m_net_util->is_lut(node) || !RUVE_NET_UTIL::is_connected(node, port) || depth > 4) return;
    CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port, 0);
    if (!iterm) {
        RUVE_INTERNAL_ERROR("iterm");
        return;
    }
    CDB_ATOM_NODE* fanin = iterm->get_source() ? iterm->get_source()->get_my_node() : nullptr;
    if (!fanin || !m_net_util->is_lut(fanin)) return;
    set->insert(fanin);
    // A LUT reached on several paths is expanded each time, while the set keeps it once. The depth
    // limit, not the set, is what ends the walk in a combinational loop. With seven ports on each
    // level, one cell can lead to at most 7^5 = 16807 paths.
    for (DB_INPUT_PORT_TYPE p : ALL_DATA_PORTS) insert_non_crit_fanins(fanin, p, set, depth + 1);
}

// Sends the slack comparison to the multiplier code or to the plain register code, depending on
// the cell. Any other cell gives a warning and false, which in greedy mode turns the push down.
bool RUVE_RETIMING_6LUT::oslack_less_islack(CDB_ATOM_NODE* node, double margin, bool use_threshold) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return false;
    if (node->is_mac_mult() || node->is_mac_out())
        return mac_packed_register_oslack_less_islack(node, DB_MAX_INPUT_PORT_TYPE, margin, use_threshold);
    if (!m_net_util->is_ff(node)) {
        RUVE_DEBUG.msg(2, "Warning: We don't handle wireluts in front of MACs");
        return false;
    }
    return register_oslack_less_islack(node, node->get_input_term_by_type(DB_REGIN, 0), margin, use_threshold,
                                       "output");
}

// ---------------------------------------------------------------------------
// Planning the registers of a push
// ---------------------------------------------------------------------------

void RUVE_RETIMING_6LUT::add_retime_iterm(const RETIME_REG& reg, CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port,
                                          bool clear_low) {
    // Adds one planned input register to m_tmp_reg_iterms_2; the netlist is not changed. The
    // clear_low argument replaces the one in reg, since each input can need its own power-up
    // value. Missing and open inputs are skipped silently, so callers can offer every port.
    if (!RUVE_CHECK(node)) return;
    if (port < 0 || port >= DB_MAX_INPUT_PORT_TYPE) {
        RUVE_INTERNAL_ERROR("port_type >= 0 && port_type < DB_MAX_INPUT_PORT_TYPE");
        return;
    }
    CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port, 0);
    if (!iterm || !iterm->is_connected()) return;
    RETIME_ITERM planned;
    planned.slack = get_slack(iterm);
    planned.iterm = iterm;
    planned.reg = reg;
    planned.reg.clear_low = clear_low;
    m_tmp_reg_iterms_2.insert(planned);
    if (RUVE_DEBUG.writes(100))
        RUVE_DEBUG.msg(100, "add_retime_iterm (): insert_set1 %s %d",
                       m_net_util ? m_net_util->get_name(iterm).c_str() : "", planned.slack);
}

// Records the register to be placed after each of the two outputs, keyed by the output. Outputs
// without readers get no entry, and an earlier entry for the same output is replaced.
void RUVE_RETIMING_6LUT::plan_output_registers(CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE first_port,
                                               DB_OUTPUT_PORT_TYPE second_port, const RETIME_REG& first,
                                               const RETIME_REG& second) {
    CDB_ATOM_OTERM* first_out = node->get_output_term_by_type(first_port, 0);
    CDB_ATOM_OTERM* second_out = node->get_output_term_by_type(second_port, 0);
    if (first_out && first_out->has_fanout()) m_oterm_regs[first_out] = first;
    if (second_out && second_out->has_fanout()) m_oterm_regs[second_out] = second;
}

// Plans the registers after a cell by evaluating the cell with the values its input registers have
// at power-up. The result becomes the new register's power-up value. In a chain the incoming flags
// supply carry and share, and the flags are updated for the next cell.
bool RUVE_RETIMING_6LUT::forward_push_create_regs(CDB_ATOM_NODE* node, const RETIME_REG& reg, bool* carry_low_ret,
                                                  bool* share_low_ret) {
    if (!push_arguments_ok(node, carry_low_ret, share_low_ret)) return false;
    // At power-up every moved register reads 0 (the gather takes driven,
    // unmarked inputs only), and so does every open input; a tie reads its
    // constant.
    int values[RUVE_NET_UTIL::LUT_VALUE_COUNT] = {0};
    // Covers the values of A to G. Carry-in and share-in lie outside this range and are set
    // separately for chain cells.
    RUVE_NET_UTIL::set_undriven_input_values(node, RUVE_NET_UTIL::LUT_VALUE_G + 1, values);
    int output = 0;
    if (m_net_util->is_lcell_part_of_a_carry_chain(node)) {
        values[RUVE_NET_UTIL::LUT_VALUE_CIN] = *carry_low_ret ? 0 : 1;
        values[RUVE_NET_UTIL::LUT_VALUE_SI] = *share_low_ret ? 0 : 1;
        output = m_net_util->compute_sumout_of_lut(node, values);
        *carry_low_ret = m_net_util->compute_carryout_of_lut(node, values) == 0;
        *share_low_ret = m_net_util->compute_shareout_of_lut(node, values) == 0;
        // A chain cell that also uses its combinational output is refused: the value computed
        // above is that of the sum output and would not describe the other one.
        if (RUVE_NET_UTIL::is_connected(node, DB_COMB_OUT)) {
            RUVE_DEBUG.msg(100, "WARNING: forward push aborted due to combout and carry chain");
            return false;
        }
    } else {
        output = m_net_util->compute_combout_of_lut(node, values);
    }
    RETIME_REG planned = reg;
    // Example: a NAND whose two input registers start at 0 gives 1, so clear_low is false and the
    // commit surrounds the new register with inverters. An AND gives 0 and needs none.
    planned.clear_low = output == 0;
    plan_output_registers(node, DB_COMB_OUT, DB_SUM_OUT, planned, planned);
    return true;
}

// Chooses between the arithmetic and the plain search. The plain search does not touch the carry
// and share flags.
bool RUVE_RETIMING_6LUT::backward_push_create_regs(CDB_ATOM_NODE* node, const RETIME_REG& reg, bool* carry_low_ret,
                                                   bool* share_low_ret) {
    if (!push_arguments_ok(node, carry_low_ret, share_low_ret)) return false;
    if (m_net_util->is_lcell_part_of_a_carry_chain(node))
        return backward_push_create_regs_carry_chain_mode(node, reg, carry_low_ret, share_low_ret);
    return backward_push_create_regs_normal_mode(node, reg);
}

bool RUVE_RETIMING_6LUT::has_inverted_driven_data_input(CDB_ATOM_NODE* node) {
    for (DB_INPUT_PORT_TYPE port : ALL_DATA_PORTS) {
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port, 0);
        // A driver is required because the mark of a tied input is part of its constant value and
        // not an inversion of a signal.
        if (iterm && iterm->get_source() && iterm->is_inverted()) return true;
    }
    return false;
}

// Turns a matching index into planned registers, one input at a time. A bit of 0 plans a register
// with clear_low true; a bit of 1 plans one that needs inverters. Inputs for which
// push_input_needs_register says no are left out.
void RUVE_RETIMING_6LUT::plan_input_registers(CDB_ATOM_NODE* node, const RETIME_REG& reg, int index, int inputs) {
    for (int i = 0; i < inputs; ++i) {
        const int bit = (index >> i) & 1;
        if (push_input_needs_register(node->get_input_term_by_type(LUT_DATA_PORTS[i], 0), bit))
            add_retime_iterm(reg, node, LUT_DATA_PORTS[i], bit == 0);
    }
}

// Looks for input values that make the LUT show the moved register's power-up value, then plans a
// register on each input with its value. Example for A AND B: a wanted 0 is met by index 0, so
// both registers start low; a wanted 1 needs A = B = 1 (index 3), so both are planned with
// clear_low false.
bool RUVE_RETIMING_6LUT::backward_push_create_regs_normal_mode(CDB_ATOM_NODE* node, const RETIME_REG& reg) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return false;
    const int wanted = reg.clear_low ? 0 : 1;
    const bool extended = m_net_util->is_in_extended_mode(node);
    int match = -1;
    int g_value = 0;
    // A driven input whose term inverts cannot take a planned register; an
    // open one reads 0 (G is connected in extended mode).
    if (!has_inverted_driven_data_input(node)) {
        // G exists as an input in extended mode alone. Elsewhere the inner loop runs once, with G
        // at 0.
        const int last_g = extended ? 1 : 0;
        match = first_backward_push_index(6, open_push_inputs(node, LUT_DATA_PORTS, 6), [&](int a) {
            int values[RUVE_NET_UTIL::LUT_VALUE_COUNT] = {0};
            for (int i = 0; i < 6; ++i) values[i] = (a >> i) & 1;
            for (int g = 0; g <= last_g; ++g) {
                values[RUVE_NET_UTIL::LUT_VALUE_G] = g;
                if (m_net_util->compute_combout_of_lut(node, values) == wanted) {
                    // The search stops as soon as this returns true, so g_value belongs to the
                    // matching index. G = 0 is tried first, which avoids inverters on G where
                    // possible.
                    g_value = g;
                    return true;
                }
            }
            return false;
        });
    }
    // Either a driven input is inverted or no assignment gives the wanted value, as with a
    // constant LUT of the opposite value. The push fails and nothing has been planned.
    if (match < 0) {
        RUVE_DEBUG.msg(100, "2. FAILED IC {%s}", m_net_util->get_name(node).c_str());
        return false;
    }
    plan_input_registers(node, reg, match, 6);
    // G is no bit of the 6-bit index, so its register is planned on its own.
    if (extended && push_input_needs_register(node->get_input_term_by_type(DB_DATA_G, 0), g_value))
        add_retime_iterm(reg, node, DB_DATA_G, g_value == 0);
    return true;
}

// ---------------------------------------------------------------------------
// Register removal
// ---------------------------------------------------------------------------

bool RUVE_RETIMING_6LUT::remove_register_control_signals(CDB_ATOM_NODE* node) {
    // Opens the register's controls and reports whether its synchronous load was tied to VCC. The
    // data input and the synchronous data are left connected, because the removal that follows
    // needs them to find what the readers should see.
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_api)) return false;
    if (!m_net_util->is_register_present(node)) {
        RUVE_INTERNAL_ERROR("m_net_util->is_register_present(node)");
        return false;
    }
    bool sload_vcc = false;
    for (DB_INPUT_PORT_TYPE port :
         {DB_CLEAR, DB_SYNCH_CLEAR, DB_CLOCK, DB_CLOCK_ENABLE, DB_ASYNCH_LOAD, DB_SYNCH_LOAD}) {
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(port, 0);
        if (!iterm) continue;
        // Read before the disconnect two lines below, which would destroy the tie.
        if (port == DB_SYNCH_LOAD) sload_vcc = tied_vcc(iterm);
        m_api->use_m_fsyn_cdb_interface_set_boundary_port_id(iterm, -1);
        if (iterm->is_connected()) disconnect(iterm);
    }
    m_api->modify_atom(node);
    return sload_vcc;
}

// Ties a term to a raw constant, the value the cell reads. The tie is set on the term directly,
// not through the logging interface, so the log entry has to be written here by hand.
void RUVE_RETIMING_6LUT::tie_to_constant(CDB_ATOM_ITERM* iterm, bool vcc) {
    m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
    if (vcc)
        iterm->set_vcc();
    else
        iterm->set_gnd();
    RUVE_LOG* log = m_cdb_interface->is_logging() ? m_cdb_interface->get_log() : nullptr;
    if (!log) return;
    // The log records the tie as the value the LUT sees: the raw tie read
    // through the port's polarity.
    CDB_ATOM_NODE* node = iterm->get_my_node();
    const bool polarity = node ? node->get_lut_input_polarity(iterm->get_port_type()) : true;
    log->log_store_node_info(node);
    // Example: a raw VCC on a port with mirrored polarity is logged as a connection to the GND
    // source, since that is the logical value the LUT sees there.
    log->log_add_connection(vcc == polarity ? RUVE_CDB_INTERFACE::vcc_pseudo_source()
                                            : RUVE_CDB_INTERFACE::gnd_pseudo_source(),
                            iterm);
}

void RUVE_RETIMING_6LUT::use_m_fsyn_cdb_interface_remove_register(CDB_ATOM_NODE* node) {
    // Takes a register out of the signal path and gives its readers what it loaded. After the
    // controls are opened there are three endings: the readers move to the synchronous data when
    // the load was always on, to the driver of the data input in the usual case, or to a constant
    // when neither supplies a signal. The cell itself is deleted separately by delete_register.
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_cdb_interface) || !RUVE_CHECK(m_api)) return;
    if (!m_net_util->is_ff(node)) {
        RUVE_INTERNAL_ERROR("m_net_util->is_ff(node)");
        return;
    }
    if (RUVE_DEBUG.writes(100))
        RUVE_DEBUG.msg(100, "remove_register (): %s", m_net_util->get_name(node).c_str());
    // The removal unlinks the register's inputs from their nets' fanout
    // lists and walks the list of inputs it drives, all spread over memory:
    // the neighbours of each input and the first input driven are fetched
    // together before the edits start (which do not change the outputs).
    CDB_ATOM_OTERM* regout = node->get_output_term_by_type(DB_REG_OUT, 0);
    for (const CDB_ATOM_ITERM* iterm : node->get_input_terms())
        if (iterm && iterm->get_source()) {
            if (const CDB_ATOM_ITERM* prev = iterm->get_prev_fanout()) __builtin_prefetch(prev, 1);
            if (const CDB_ATOM_ITERM* next = iterm->get_next_fanout()) __builtin_prefetch(next, 1);
        }
    if (regout && regout->get_first_fanout()) __builtin_prefetch(regout->get_first_fanout(), 1);
    // The demultiplexer must not find the register in its queue after its controls are gone.
    m_nodes_to_demux.erase(node);
    m_api->modify_atom(node);
    // Must be kept in a variable: once the controls are open, the load term no longer shows
    // whether the synchronous data was the real source.
    const bool sload_vcc = remove_register_control_signals(node);
    // Whatever branch ends the removal, the register's own inputs go with it.
    struct CLEAR_AT_END {
        RUVE_RETIMING* self;
        CDB_ATOM_NODE* node;
        ~CLEAR_AT_END() { self->clear_register_only_inputs(node); }
    } clear_at_end{this, node};
    // A register without readers needs no rewiring; its own inputs are still cleared by the guard
    // above.
    if (!regout || !regout->has_fanout()) return;
    // The fanouts as they are now, for the branches that move them one by one
    // (the common move of all of them to the data source needs no copy).
    auto fanouts_now = [regout]() {
        // The branches that use this move or tie readers one at a time, which changes the linked
        // list being walked, so they need a copy of it.
        std::vector<CDB_ATOM_ITERM*> fanouts;
        fanouts.reserve(static_cast<size_t>(regout->get_number_of_fanout()));
        for (CDB_ATOM_ITERM* fanout = regout->get_first_fanout(); fanout; fanout = fanout->get_next_fanout())
            fanouts.push_back(fanout);
        return fanouts;
    };
    CDB_ATOM_ITERM* regin = node->get_input_term_by_type(DB_REGIN, 0);
    CDB_ATOM_ITERM* sdata = node->get_input_term_by_type(DB_SYNCH_DATA, 0);
    // Under a load tied to VCC the register loads its synchronous data, 0
    // when that is open or absent (a constant register, below).
    if (sload_vcc && RUVE_NET_UTIL::is_connected(sdata)) {
        const std::vector<CDB_ATOM_ITERM*> fanouts = fanouts_now();
        // Each reader takes over the synchronous data's driver or tie. The register's own term is
        // opened after the loop, since it is the pattern for all of them.
        for (CDB_ATOM_ITERM* fanout : fanouts) adopt_fanout(sdata, fanout);
        m_removed_registers.insert(node);
        m_cdb_interface->fsyn_clear_usage_as(sdata, DB_SYNCH_DATA);
        if (sdata->is_connected()) disconnect(sdata);
    } else if (!sload_vcc && regin && regin->get_source()) {
        // Moves the whole fanout list of the register to the data source in one call. This branch
        // needs a driven data input; a tied or open one falls through to the constant case.
        m_net_util->use_m_fsyn_cdb_interface_adopt_fanouts(regin->get_source(), regout, false);
        m_removed_registers.insert(node);
    } else {
        // A constant register: each former fanout is tied to what it read.
        // A missing or open data input loads 0.
        const std::vector<CDB_ATOM_ITERM*> fanouts = fanouts_now();
        // When the load was always on and its data is open, the register held 0, whatever the data
        // input is tied to.
        const bool vcc = !sload_vcc && tied_vcc(regin);
        if (!sload_vcc && RUVE_NET_UTIL::is_connected(regin) && !vcc && !tied_gnd(regin))
            RUVE_INTERNAL_ERROR("vcc || gnd");
        // The reader's invert mark is folded into the tie. A constant 1 seen through an inverted
        // input reads as 0, so the raw tie is GND; a constant 0 there becomes VCC. The mark is
        // read before tie_to_constant disconnects the term.
        for (CDB_ATOM_ITERM* fanout : fanouts) tie_to_constant(fanout, vcc != fanout->is_inverted());
    }
}

void RUVE_RETIMING_6LUT::delete_register(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return;
    delete_node(node);
}

// ---------------------------------------------------------------------------
// Demultiplexing of critical control signals
// ---------------------------------------------------------------------------

void RUVE_RETIMING_6LUT::insert_node_to_demux(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return;
    if (!m_net_util->is_ff(node)) return;
    static const DB_INPUT_PORT_TYPE controls[] = {DB_CLOCK_ENABLE, DB_SYNCH_CLEAR};
    // A register is queued when its enable or its synchronous clear is critical and its data input
    // is not. The LUT that replaces the controls adds delay to the data path, so a critical data
    // input rules the change out.
    const bool control_critical = any_connected_and_critical(node, controls, 2);
    if (!control_critical || is_connected_and_critical(node, DB_REGIN)) return;
    m_nodes_to_demux.insert(node);
    RUVE_DEBUG.msg(100, "Inserted node %d to be demuxed", node->get_id());
}

// Works through the queued registers and returns how many were rebuilt. A register is skipped when
// the retiming has removed it, when it has no control left to rebuild, or when it has a live
// asynchronous load.
int RUVE_RETIMING_6LUT::demux_nodes() {
    RUVE_DEBUG.msg(100, "Running the Demuxa");
    if (!RUVE_CHECK(m_net_util)) return 0;
    int count = 0;
    // A copy: the demultiplexer may change the queue's members.
    const std::vector<CDB_ATOM_NODE*> queued(m_nodes_to_demux.begin(), m_nodes_to_demux.end());
    for (CDB_ATOM_NODE* node : queued) {
        // Membership in m_valid_nodes is tested before the pointer is followed, as a queued
        // register may have been deleted since it was queued.
        if (!node || !m_valid_nodes.contains(node) || !m_net_util->is_ff(node)) continue;
        if (!RUVE_NET_UTIL::is_connected(node, DB_CLOCK_ENABLE) && !RUVE_NET_UTIL::is_connected(node, DB_SYNCH_CLEAR) &&
            !RUVE_NET_UTIL::is_connected(node, DB_SYNCH_DATA))
            continue;
        if (has_live_asynch_load(node)) continue;
        // The enable test comes first because the second call edits the netlist; a 0 from it means
        // that the register keeps its controls or needed no change.
        if (!is_clock_enable_demuxable(node) || !create_mux_for_control_signals(node)) continue;
        if (m_api) m_api->fsyn_debug_checkpoint(__FILE__, __LINE__, false);
        RUVE_DEBUG.msg(100, "DEMUXING {%s}", m_net_util->get_name(node).c_str());
        if (m_sload_demuxing && m_skew_mode && m_opt_skew) {
            // In skew mode the mobility recorded for the register was found with its old data
            // path, so both directions are reset after the LUT has been put in front of it.
            m_opt_skew->reset_bwd_mobility(node);
            m_opt_skew->reset_fwd_mobility(node);
        }
        ++count;
    }
    return count;
}
