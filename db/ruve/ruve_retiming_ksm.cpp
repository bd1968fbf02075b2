/*
 * Moves registers across cells built from 4-input LUTs with an optional register, and rewrites the
 * netlist to match. Planning comes first: the get_reg methods decide whether a register can be
 * taken, and the create_regs methods work out from the LUT and carry masks the power-up value for
 * each new place, collecting candidates in shared sets such as m_tmp_regs_to_remove and
 * m_tmp_reg_iterms_2. Editing follows through insert_register, insert_register_on_oterm,
 * connect_to_reg_source and the removal methods. Registers made here power up low, so one planned
 * high stores the complement, with an inversion before and after it. A separate step turns
 * critical enables, synchronous clears and loads into LUT logic.
 */
#include "db/ruve/ruve_retiming_ksm.h"

#include <algorithm>
#include <set>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_timing.h"
#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"
#include "suite/hdb/hdb.h"
#include "suite/mem/mem.h"

namespace {

// The LUT data ports in mask-index order.
const DB_INPUT_PORT_TYPE LUT_PORTS[4] = {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D};
// The carry outputs, in the order their masks are looked for.
const DB_OUTPUT_PORT_TYPE CARRY_OUTPUTS[3] = {DB_CARRY_OUT, DB_COUT0, DB_COUT1};

// A mask is indexed by A + 2B + 4C + 8D, so each hex digit covers one choice of C and D. Digit A
// (1010) follows input A and digit C (1100) follows input B. For 0xCACA with A = 0, B = 1, C = 1
// the index is 6, and bit 6 is 1, which is B.
const uint64_t MASK_BUFFER = 0xAAAA;    // A
const uint64_t MASK_INVERTER = 0x5555;  // not A
const uint64_t MASK_SLOAD = 0xCACA;     // C ? B : A
// The choice of MASK_SLOAD with the select complemented, C ? A : B. It lets create_sload_mux
// absorb an inverted load signal into the mask instead of keeping the mark on the pin.
const uint64_t MASK_SLOAD_INVERTED = 0xACAC;
const uint64_t MASK_ENABLE = 0xACAC;             // C ? A : B
// The clear acts only while the enable is 1. With C = 0, B = 1, D = 1 the index is 10 and bit 10
// is 1, so the held value stays; with C = 1, D = 1 the index lies in 12 to 15, where the bits are
// all 0.
const uint64_t MASK_ENABLE_AND_CLEAR = 0x0CAC;   // C ? (D ? 0 : A) : B
const uint64_t MASK_CLEAR = 0x00AA;              // D ? 0 : A

// Trace texts for the candidates of the carry-chain search. The right digit is A and the left one
// B, so candidate 1 prints "01" for A = 1, B = 0.
const char* const CARRY_IC_NAMES[4] = {"00", "01", "10", "11"};

// An index outside 0 to 63 reads as 0, which also keeps the shift within the width of the 64-bit
// mask.
int mask_bit(uint64_t mask, int index) { return index >= 0 && index < 64 ? static_cast<int>((mask >> index) & 1u) : 0; }

// Accepts a null node, so callers can chain it with connected and the tie tests without checks of
// their own.
CDB_ATOM_ITERM* input_of(const CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    return node ? node->get_input_term_by_type(port, 0) : nullptr;
}

// A term that exists may still drive nothing. Code that cares about use asks
// RUVE_NET_UTIL::is_connected or has_fanout as well.
CDB_ATOM_OTERM* output_of(const CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port) {
    return node ? node->get_output_term_by_type(port, 0) : nullptr;
}

bool connected(const CDB_ATOM_ITERM* iterm) { return iterm && iterm->is_connected(); }

// Tied to VCC / GND as the cell reads it (a tie's mark is its constant).
bool is_tied_vcc(const CDB_ATOM_ITERM* iterm) { return iterm && iterm->is_vcc(); }
// Null counts as not tied, so an absent pin answers false both here and in is_tied_vcc. Code that
// treats an absent load like one tied to GND has to test connected first.
bool is_tied_gnd(const CDB_ATOM_ITERM* iterm) { return iterm && iterm->is_gnd(); }

// Whether the term is used as one of the `count` ports: is_used_as of each,
// with the term's usages read once.
bool used_as_any(const CDB_ATOM_ITERM* iterm, const DB_INPUT_PORT_TYPE* ports, size_t count) {
    for (const uint16_t* use = iterm->begin_usage(); use != iterm->end_usage(); ++use)
        for (size_t k = 0; k < count; ++k)
            if (*use == static_cast<uint16_t>(ports[k])) return true;
    return false;
}

bool is_data_port_use(const CDB_ATOM_ITERM* iterm) { return used_as_any(iterm, LUT_PORTS, 4); }

// The register inputs a backward push cannot carry a register output to.
const DB_INPUT_PORT_TYPE NO_BACKWARD_PUSH_PORTS[5] = {DB_CLEAR, DB_CLOCK, DB_ASYNCH_LOAD, DB_ASYNCH_DATA,
                                                      DB_REG_CASCADE_IN};

// Keeps the low 16 bits, the whole table of a 4-input LUT. Complemented masks are cut to the same
// width before they are written back.
uint64_t lut_mask_of(const CDB_ATOM_NODE* node) { return node ? node->get_lutmask_value() & 0xFFFFu : 0; }

// Asks whether one of the output terms exists, not whether it drives anything.
bool has_any_output(const CDB_ATOM_NODE* node, std::initializer_list<DB_OUTPUT_PORT_TYPE> ports) {
    for (DB_OUTPUT_PORT_TYPE p : ports)
        if (output_of(node, p)) return true;
    return false;
}

}  // namespace

RUVE_RETIMING_KSM::RUVE_RETIMING_KSM(RUVE_API* api, RUVE_ALGORITHM_PARAMETERS* parameters)
    : RUVE_RETIMING(api, parameters) {
    init_family_constants("creating fsyn_retiming_ksm", 7, DB_DATA_D, 4);
    // backward_push_never_gets_reg also asks whether the cell's outputs
    // drive anything, which a new reader of an output does not stamp on the
    // cell: the reuse lists keep what the stamped part lets through.
    m_never_gets_reg_part_follows_stamps = true;
}

RUVE_RETIMING_KSM::~RUVE_RETIMING_KSM() { RUVE_DEBUG.msg(100, "destroying fsyn_retiming_ksm"); }

// The pass number sets just the direction; the two reference arguments are left as the caller
// passed them.
void RUVE_RETIMING_KSM::init_pass(int pass, int&, int&) { set_pass_direction(pass); }

// ---------------------------------------------------------------------------
// Small helpers
// ---------------------------------------------------------------------------

CDB_ATOM_KSM_LCELL* RUVE_RETIMING_KSM::ksm_cell(CDB_ATOM_NODE* node) {
    // The kind is tested before the static_cast, which checks nothing itself. A null or foreign
    // node is reported and gives null, so callers must test the result.
    if (!node || !node->is_ksm_lcell()) {
        RUVE_INTERNAL_ERROR("node->is_lcell()");
        return nullptr;
    }
    return static_cast<CDB_ATOM_KSM_LCELL*>(node);
}

// A tie's mark is its constant, so only inputs with a driving source count as inverted. The
// backward push planners give up on such a cell, because they match pin values directly against
// mask indices.
bool RUVE_RETIMING_KSM::has_inverted_driven_data_input(CDB_ATOM_NODE* node) {
    for (DB_INPUT_PORT_TYPE p : LUT_PORTS) {
        CDB_ATOM_ITERM* iterm = input_of(node, p);
        if (iterm && iterm->get_source() && iterm->is_inverted()) return true;
    }
    return false;
}

// Gives the node a new output named after the node with the suffix "_RTM2". Callers use it when a
// cell has only its register output and the LUT value is needed outside; null comes back, already
// reported, if the term cannot be made.
CDB_ATOM_OTERM* RUVE_RETIMING_KSM::create_named_oterm(CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_cdb_interface)) return nullptr;
    HDB_INSTANCE_NAME* name = m_net_util->create_instance_name(node->get_instance_name(), "_RTM2");
    CDB_ATOM_OTERM* oterm =
        m_cdb_interface->fsyn_create_new_oterm(MEM_MANAGER::get_default_segment(), nullptr, node, port, name);
    if (!oterm) RUVE_INTERNAL_ERROR("combout");
    return oterm;
}

// Makes regout the register output of the cell under the given name. The output term must exist
// already; the cell's clock and other controls are connected separately through
// connect_register_controls.
void RUVE_RETIMING_KSM::give_register(CDB_ATOM_NODE* cell, CDB_ATOM_OTERM* regout, HDB_INSTANCE_NAME* name) {
    CDB_ATOM_KSM_LCELL* ksm = ksm_cell(cell);
    if (!ksm || !RUVE_CHECK(regout) || !RUVE_CHECK(m_cdb_interface)) return;
    if (regout->get_instance_name() != name) m_cdb_interface->fsyn_set_instance_name(regout, name);
    // A cell that already has this output as its register output needs no more than the new name,
    // so the register name, output and power-up state are not written again.
    if (ksm->get_register_output() == regout) return;
    m_cdb_interface->fsyn_set_ksm_register_name(ksm, name);
    m_cdb_interface->fsyn_set_ksm_register_output(ksm, regout);
    // Every register a move makes powers up low.
    if (cell->get_power_up() != CDB_POWER_UP_LOW) cell->set_power_up(CDB_POWER_UP_LOW);
}

// Strips the register inputs a cell may still carry before a new register's controls are
// connected, then verifies the result. Without this an old enable or load could act on the new
// register.
void RUVE_RETIMING_KSM::clear_register_inputs(CDB_ATOM_NODE* cell) {
    disconnect_register_secondary_inputs(cell);
    disconnect_register_a_s_load_inputs(cell);
    for (DB_INPUT_PORT_TYPE p : {DB_CLEAR, DB_SYNCH_CLEAR, DB_CLOCK, DB_CLOCK_ENABLE, DB_SYNCH_LOAD, DB_ASYNCH_LOAD,
                                 DB_ASYNCH_DATA})
        if (connected(input_of(cell, p))) {
            RUVE_INTERNAL_ERROR(
                "!m_net_util->is_connected(node, ::DB_CLEAR) && !m_net_util->is_connected(node, ::DB_SYNCH_CLEAR) && "
                "!m_net_util->is_connected(node, ::DB_CLOCK) && !m_net_util->is_connected(node, ::DB_CLOCK_ENABLE) && "
                "!m_net_util->is_connected(node, ::DB_SYNCH_LOAD) && !m_net_util->is_connected(node, "
                "::DB_SYNCH_DATA) && !m_net_util->is_connected(node, ::DB_ASYNCH_LOAD) && "
                "!m_net_util->is_connected(node, ::DB_ASYNCH_DATA)");
            return;
        }
    // The synchronous data term may stay connected when it also serves as DB_DATA_C, since the LUT
    // still reads it; any other connection left here is reported.
    CDB_ATOM_ITERM* sdata = input_of(cell, DB_SYNCH_DATA);
    if (connected(sdata) && !sdata->is_used_as(DB_DATA_C)) RUVE_INTERNAL_ERROR("!m_net_util->is_connected(node, ::DB_SYNCH_DATA)");
}

// Either name may be null, in which case nothing is copied. Registers made from a plan without a
// register name rely on that.
void RUVE_RETIMING_KSM::copy_timing_by_name(HDB_INSTANCE_NAME* from, HDB_INSTANCE_NAME* to) {
    // The names overload reports its own use under the incremental estimator.
    if (from && to && m_api) m_api->copy_oterm_timing_assignment(from, to);
}

// Writes a mask for a LUT whose C input reads the data pin. The qfbk bit goes off and the data bit
// on before the mask is set, so mask and input mode agree by the time modify_atom is told of the
// change. Callers that want to keep the function must read the old mask beforehand.
void RUVE_RETIMING_KSM::write_kesmin_mask(CDB_ATOM_NODE* node, uint64_t mask) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_cdb_interface) || !RUVE_CHECK(m_api)) return;
    m_cdb_interface->fsyn_clear_bit(node, CDB_ATOM_BIT_QFBK);
    m_cdb_interface->fsyn_set_bit(node, CDB_ATOM_BIT_DATAC_IS_DATA);
    m_cdb_interface->fsyn_set_sum_lutmask(node, CDB_LUTMASK(4, mask), node->test_bit(CDB_ATOM_BIT_DATAC_IS_CIN));
    m_api->modify_atom(node);
}

// Turns a cell whose LUT read its own register into one that reads the register's data at C. The
// function stays the same: the mask is taken first and written back once C has its new source. The
// term keeps its synchronous data use, which connect_to_reg_source looks up afterwards.
void RUVE_RETIMING_KSM::replace_qfbk_by_data_pin(CDB_ATOM_NODE* node, CDB_ATOM_ITERM* sdata) {
    if (!RUVE_CHECK(sdata) || !RUVE_CHECK(m_cdb_interface)) return;
    const uint64_t mask = lut_mask_of(node);
    make_data_c(node, sdata);
    write_kesmin_mask(node, mask);
}

// Hands a pin over to another driver while its saved flags, the inversion mark among them, survive
// the disconnect.
void RUVE_RETIMING_KSM::move_iterm_keeping_mark(CDB_ATOM_ITERM* iterm, CDB_ATOM_OTERM* oterm) {
    // Read before the disconnect, because once the pin has a driver nothing tells whether its mark
    // was an inversion or a tied constant.
    const bool tied = iterm->is_tied();
    save_iterm_flags(iterm);
    disconnect(iterm);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(oterm, iterm);
    restore_iterm_flags(iterm);
    // A tie's mark is the constant it carried, not an inversion of the new
    // source.
    if (tied && iterm->is_inverted()) m_cdb_interface->fsyn_clear_invert(iterm);
}

// ---------------------------------------------------------------------------
// Answers this family does not use
// ---------------------------------------------------------------------------

CDB_ATOM_OTERM* RUVE_RETIMING_KSM::get_belvick_sumout(CDB_ATOM_NODE*) { return nullptr; }
CDB_ATOM_OTERM* RUVE_RETIMING_KSM::get_hsadder_sumout1(CDB_ATOM_NODE*) { return nullptr; }

// ---------------------------------------------------------------------------
// Cell model and predicates
// ---------------------------------------------------------------------------

void RUVE_RETIMING_KSM::set_ports_number_and_names(CDB_ATOM_NODE*, int* count, DB_INPUT_PORT_TYPE* ports) {
    // Five ports, one more than the LUT has: DB_INVERTA is a control of the cell that a push must
    // cover with a register too.
    static const DB_INPUT_PORT_TYPE KSM_PUSH_PORTS[5] = {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D, DB_INVERTA};
    set_fixed_push_ports(count, ports, KSM_PUSH_PORTS, 5);
}

bool RUVE_RETIMING_KSM::is_a_kesmin_reg_cascade_in_connected(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return false;
    return connected(input_of(node, DB_REG_CASCADE_IN));
}

bool RUVE_RETIMING_KSM::is_a_kesmin_qfbk_connection(CDB_ATOM_NODE* node, CDB_ATOM_ITERM* iterm,
                                                    DB_INPUT_PORT_TYPE port) {
    // True when DB_DATA_C has no connection of its own and the cell is in qfbk mode: C then reads
    // the cell's register internally, so an open pin does not mean an unused input.
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return false;
    return !connected(iterm) && port == DB_DATA_C && m_net_util->is_in_qfbk_mode(node);
}

bool RUVE_RETIMING_KSM::is_a_kesmin_synch_data_iterm(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm)) return false;
    return iterm->is_used_as(DB_SYNCH_DATA);
}

// Tells which of two paths loads the register. The LUT output does unless a cascade input is
// connected or the synchronous load is tied to VCC, which selects the data pin for good. A load
// that is open, tied to GND or driven by a signal still answers true; is_register_complex sorts
// out the driven case.
bool RUVE_RETIMING_KSM::is_lutout_feeding_regout(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return false;
    if (!m_net_util->is_register_present(node)) return false;
    if (connected(input_of(node, DB_REG_CASCADE_IN))) return false;
    CDB_ATOM_ITERM* sload = input_of(node, DB_SYNCH_LOAD);
    return !connected(sload) || !is_tied_vcc(sload);
}

bool RUVE_RETIMING_KSM::has_embedded_kesmin_reg(CDB_ATOM_NODE* node) { return is_lutout_feeding_regout(node); }

// Looks only at the data pins and not at the load that selects them, so this and
// is_lutout_feeding_regout can both be true for one cell.
bool RUVE_RETIMING_KSM::is_datac_feeding_regout(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return false;
    return m_net_util->is_register_present(node) &&
           (connected(input_of(node, DB_SYNCH_DATA)) || connected(input_of(node, DB_ASYNCH_DATA)));
}

// True when the synchronous data pin is driven directly by the register output of another logic
// cell or of the same one. An open or tied pin has no source and gives false.
bool RUVE_RETIMING_KSM::does_ff_input_come_from_reg(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !node->is_lcell()) return false;
    CDB_ATOM_ITERM* sdata = input_of(node, DB_SYNCH_DATA);
    CDB_ATOM_OTERM* source = sdata ? sdata->get_source() : nullptr;
    if (!source) return false;
    CDB_ATOM_NODE* source_node = source->get_my_node();
    return source_node && source_node->is_lcell() && source->is_used_as(DB_REG_OUT);
}

// Recognises the pins forward_push_get_reg recorded for a cell's own qfbk register.
// connect_to_reg_source asks this first, because such a pin is the register's data and not a
// reader of its output.
bool RUVE_RETIMING_KSM::is_synchdata_the_source(CDB_ATOM_ITERM* iterm) {
    return iterm && m_forward_pushed_iterms.count(iterm) != 0;
}

// Hands out the cell's own register when its LUT feeds it and no earlier step has planned to
// remove or create it.
bool RUVE_RETIMING_KSM::get_valid_embedded_kesmin_reg(CDB_ATOM_NODE* node, RETIME_REG* reg) {
    if (!RUVE_CHECK(node)) return false;
    if (!reg) {
        RUVE_INTERNAL_ERROR("reg_ret");
        return false;
    }
    if (!is_lutout_feeding_regout(node)) return false;
    if (m_regs_to_remove.contains(node) || m_new_registers.contains(node)) return false;
    *reg = get_reg_at_node(node);
    // Queued, like the written result, before the slack test below, so a false return from that
    // test leaves both behind.
    m_tmp_regs_to_remove.insert(node);
    // Outside greedy mode the slacks do not matter. In greedy mode the register is refused when
    // the output side has less slack than the input side.
    return !(m_greedy && oslack_less_islack(node, 0.0, false));
}

// True means the moves cannot rebuild this register elsewhere, so it stays. Planning passes
// check_clock as true; the editing steps pass false when they recheck the cell, which leaves out
// the locally routed clock test.
bool RUVE_RETIMING_KSM::is_register_complex(CDB_ATOM_NODE* node, bool check_clock) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_api)) return false;
    if (!m_net_util->is_register_present(node)) RUVE_INTERNAL_ERROR("m_net_util->is_register_present(node)");
    // Every register of the moves powers up low; one that powers up high
    // cannot be rebuilt by them.
    if (node->get_power_up() == CDB_POWER_UP_HIGH) return true;
    if (m_net_util->is_lcell_part_of_a_cascade_chain(node)) return true;
    CDB_ATOM_ITERM* sload = input_of(node, DB_SYNCH_LOAD);
    const bool sload_connected = connected(sload);
    // A load tied to VCC makes the register take its synchronous data every
    // enabled cycle, 0 when that is open.  The moves rebuild such a register
    // from its data term, so one without it (a constant under its enable)
    // stays where it is.
    if (sload_connected && is_tied_vcc(sload) &&
        ((!m_net_util->is_in_qfbk_mode(node) && !connected(input_of(node, DB_DATA_C))) ||
         !connected(input_of(node, DB_SYNCH_DATA))))
        return true;
    if (has_live_asynch_load(node)) return true;
    // A load driven by a signal switches the register between two data sources, which a plain
    // moved register cannot reproduce. Ties are accepted because they settle the source.
    // create_sload_mux can turn a driven load into LUT logic so that this test no longer applies.
    if (sload_connected && !is_tied_gnd(sload) && !is_tied_vcc(sload)) return true;
    if (check_clock && m_api->is_node_driven_by_locally_routed_clock(node, !m_retime_side_clocks)) return true;
    return false;
}

// A register whose output reaches its own control pins cannot be moved away from that output.
// Callers treat true as a refusal.
bool RUVE_RETIMING_KSM::has_self_control_loop(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return false;
    return register_output_drives_own_control(node, output_of(node, DB_REG_OUT));
}

bool RUVE_RETIMING_KSM::is_inverter(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return false;
    if (!node->is_lcell() || m_net_util->is_lcell_part_of_a_carry_chain(node)) return false;
    if (!m_net_util->is_lut(node)) {
        RUVE_INTERNAL_ERROR("m_net_util->is_lut(node)");
        return false;
    }
    // The connected ones of LUT_PORTS (DB_DATA_A to DB_DATA_D), counted from
    // the atom's input summary where it answers.
    const int count = node->count_connected_data_inputs(4);
    // Bit 0 is the LUT's output with its inputs at 0: the inverter mask 0x5555 has it set, the
    // buffer mask 0xAAAA does not. A used register output or qfbk mode rules the cell out, since
    // it then does more than invert one signal.
    return count == 1 && mask_bit(lut_mask_of(node), 0) != 0 && !RUVE_NET_UTIL::is_connected(node, DB_REG_OUT) &&
           !m_net_util->is_in_qfbk_mode(node);
}

bool RUVE_RETIMING_KSM::is_invertible_iterm(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm) || !RUVE_CHECK(m_api)) return false;
    CDB_ATOM_NODE* node = iterm->get_my_node();
    if (!node || !node->is_lcell()) return false;
    // The pin must belong to the LUT alone. One that also carries synchronous or asynchronous data
    // reaches the register around the LUT, where a change of the mask has no effect. A pin with a
    // boundary port id other than -1 is refused too.
    return is_data_port_use(iterm) && !iterm->is_used_as(DB_SYNCH_DATA) && !iterm->is_used_as(DB_ASYNCH_DATA) &&
           m_api->get_boundary_port_id(iterm) == -1;
}

// Takes the mask of the first carry output that exists, in the order of CARRY_OUTPUTS. Without one
// the result is 0, which could equally be a real mask, so the push planners test for a carry
// output separately.
uint64_t RUVE_RETIMING_KSM::get_carrymask_value(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return 0;
    for (DB_OUTPUT_PORT_TYPE p : CARRY_OUTPUTS)
        if (CDB_ATOM_OTERM* oterm = output_of(node, p)) return oterm->get_carry_lutmask().get_value();
    return 0;
}

// Drops the register from a cell that has some other output. A cell with nothing but its register
// output is left as it is, since it would end up with no output at all.
void RUVE_RETIMING_KSM::delete_register(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_cdb_interface)) return;
    CDB_ATOM_OTERM* regout = output_of(node, DB_REG_OUT);
    if (!RUVE_CHECK(regout)) return;
    if (!has_any_output(node, {DB_COMB_OUT, DB_CARRY_OUT, DB_COUT0, DB_COUT1})) return;
    CDB_ATOM_KSM_LCELL* ksm = ksm_cell(node);
    if (!ksm) return;
    m_cdb_interface->fsyn_set_ksm_register_output(ksm, nullptr);
    m_cdb_interface->fsyn_release_ksm_register_name_source(ksm);
    CDB_ATOM_OTERM* combout = output_of(node, DB_COMB_OUT);
    // A cell with a combinational output takes over that output's name, as the register's name
    // goes away with the register.
    if (node->implements(DB_COMB_OUT) != CDB_NO_PORT_SLOT && combout) {
        if (m_cdb_interface->is_logging())
            RUVE_INTERNAL_ERROR("Should not need to log a change of a node name in current code");
        node->set_instance_name(combout->get_instance_name());
    }
    // Comes last: the cell has let go of this term as its register output before the term itself
    // is removed.
    m_cdb_interface->fsyn_remove_unordered_fanout_term(node, DB_REG_OUT, 0);
}

// Takes an input term off its atom and frees it; the run's new terms
// forget it first (a term made later at its address is not one of them).
void RUVE_RETIMING_KSM::delete_input_term(CDB_ATOM_ITERM* iterm) {
    if (!iterm || !RUVE_CHECK(m_net_util)) return;
    m_new_iterms.erase(iterm);
    m_net_util->delete_iterm(iterm);
}

// Deletes the whole term and not just its connection. A term that exists but is unconnected is
// left in place.
void RUVE_RETIMING_KSM::disconnect_register_port(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return;
    CDB_ATOM_ITERM* iterm = input_of(node, port);
    if (connected(iterm)) delete_input_term(iterm);
}

void RUVE_RETIMING_KSM::disconnect_register_a_s_load_port(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE load_port,
                                                          DB_INPUT_PORT_TYPE data_port) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_cdb_interface)) return;
    CDB_ATOM_ITERM* load = input_of(node, load_port);
    if (connected(load)) m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(load, CDB_NET_ITERM::CONNECT_OPEN);
    CDB_ATOM_ITERM* data = input_of(node, data_port);
    if (data) {
        // One term can serve as register data and as the LUT's C input. It then loses only its
        // register usage and stays connected; deleting it would take an input away from the LUT.
        if (data->is_used_as(DB_DATA_C) || input_of(node, DB_DATA_C) == data)
            m_cdb_interface->fsyn_clear_usage_as(data, data_port);
        else
            delete_input_term(data);
    }
    // The load term has no second role to protect, so it is deleted whether or not it was
    // connected.
    if (load) delete_input_term(load);
}

void RUVE_RETIMING_KSM::disconnect_register_a_s_load_inputs(CDB_ATOM_NODE* node) {
    disconnect_register_a_s_load_port(node, DB_SYNCH_LOAD, DB_SYNCH_DATA);
    disconnect_register_a_s_load_port(node, DB_ASYNCH_LOAD, DB_ASYNCH_DATA);
}

void RUVE_RETIMING_KSM::disconnect_register_secondary_inputs(CDB_ATOM_NODE* node) {
    for (DB_INPUT_PORT_TYPE p : {DB_CLEAR, DB_SYNCH_CLEAR, DB_CLOCK, DB_CLOCK_ENABLE}) disconnect_register_port(node, p);
}

// Cuts the register controls from their sources but keeps the terms, unlike
// disconnect_register_secondary_inputs, which deletes them. The result says whether the
// synchronous load was tied to VCC, that is, whether the register took its data pin and not the
// LUT.
bool RUVE_RETIMING_KSM::remove_register_control_signals(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_api)) return false;
    if (!m_net_util->is_register_present(node)) {
        RUVE_INTERNAL_ERROR("m_net_util->is_register_present(node)");
        return false;
    }
    bool sload_vcc = false;
    for (DB_INPUT_PORT_TYPE p : {DB_CLEAR, DB_SYNCH_CLEAR, DB_CLOCK, DB_CLOCK_ENABLE, DB_ASYNCH_LOAD, DB_SYNCH_LOAD}) {
        CDB_ATOM_ITERM* iterm = input_of(node, p);
        if (!iterm) continue;
        // Noted before the disconnect below, which would wipe out the tie the caller needs to know
        // about.
        if (p == DB_SYNCH_LOAD) sload_vcc = connected(iterm) && is_tied_vcc(iterm);
        m_api->use_m_fsyn_cdb_interface_set_boundary_port_id(iterm, -1);
        if (iterm->is_connected()) disconnect(iterm);
    }
    return sload_vcc;
}

// ---------------------------------------------------------------------------
// Push feasibility
// ---------------------------------------------------------------------------

bool RUVE_RETIMING_KSM::is_retime_possible(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_api)) return false;
    const bool dont_touch = m_api->is_atom_dont_touch(node->get_id(), RETIMING_MOD_OP);
    // A cell with no output in use has no register of its own. It may be crossed in a forward
    // pass, while a backward pass needs m_push_reg_valid as well. Qfbk mode counts as use, because
    // the LUT reads the register inside the cell.
    if (!RUVE_NET_UTIL::is_connected(node, DB_COMB_OUT) && !RUVE_NET_UTIL::is_connected(node, DB_REG_OUT) &&
        !m_net_util->is_in_qfbk_mode(node))
        return !dont_touch && (!m_retime_backwards || m_push_reg_valid);
    // A purely combinational cell has no register rules to meet; only its protection matters.
    if (!m_net_util->is_register_present(node)) return !dont_touch;
    if (is_register_complex(node, true)) return false;
    CDB_ATOM_OTERM* regout = output_of(node, DB_REG_OUT);
    // A register moved backward leaves its readers on combinational logic. Clocks, clears,
    // asynchronous loads and data, and cascade inputs cannot take that, so a single such reader
    // refuses the cell.
    if (m_retime_backwards && regout) {
        for (CDB_ATOM_ITERM* fanout = regout->get_first_fanout(); fanout; fanout = fanout->get_next_fanout())
            if (used_as_any(fanout, NO_BACKWARD_PUSH_PORTS, 5)) return false;
    }
    if (regout && is_retiming_dont_touch(regout)) return false;
    if (has_self_control_loop(node)) return false;
    // When the LUT feeds the register and also reads it back in qfbk mode, the register sits in a
    // loop inside the cell and cannot be moved out.
    if (is_lutout_feeding_regout(node)) return !m_net_util->is_in_qfbk_mode(node);
    if (!connected(input_of(node, DB_SYNCH_DATA)) && !connected(input_of(node, DB_ASYNCH_DATA))) return true;
    // A register fed from a data pin is accepted only while DB_DATA_C is free. The planning and
    // removal steps use that slot for the register's data in a qfbk cell.
    return !connected(input_of(node, DB_DATA_C));
}

// Tests whether the register driving this pin could move forward through the pin's cell. It
// records nothing in the planning sets, so it can be asked freely; forward_push_get_reg repeats it
// before it commits.
bool RUVE_RETIMING_KSM::is_forward_push_get_reg_possible(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_api)) return false;
    CDB_ATOM_NODE* reg = forward_push_source_cell(iterm, false);
    if (!reg) return false;
    CDB_ATOM_OTERM* source = iterm->get_source();
    if (!source->is_used_as(DB_REG_OUT)) {
        RUVE_DEBUG.msg(100, "FP: NON_REGOUT");
        return false;
    }
    if (is_register_complex(reg, true)) {
        RUVE_DEBUG.msg(100, "FP: REG-COMPLEX");
        return false;
    }
    if (is_a_kesmin_reg_cascade_in_connected(reg)) {
        RUVE_DEBUG.msg(100, "FP: REG-CASCADE");
        return false;
    }
    // With qfbk and the LUT feeding the register, the register's own LUT is one of its readers, so
    // the register is part of a loop inside its cell.
    if (m_net_util->is_in_qfbk_mode(reg) && is_lutout_feeding_regout(reg)) {
        RUVE_DEBUG.msg(100, "FP: INT-QFBK");
        return false;
    }
    if (has_self_control_loop(reg)) {
        RUVE_DEBUG.msg(100, "FP: SELF-CONTROL LOOP");
        return false;
    }
    if (is_retiming_dont_touch(source)) {
        RUVE_DEBUG.msg(100, "FP: DONT TOUCH");
        return false;
    }
    // A cascade input must be fed by a register, so one such reader keeps the register where it is
    // even if this pin could do without it.
    for (CDB_ATOM_ITERM* fanout = source->get_first_fanout(); fanout; fanout = fanout->get_next_fanout())
        if (fanout->is_used_as(DB_REG_CASCADE_IN)) return false;
    return true;
}

// Takes the register in front of one input for a forward push and records it for removal. Entries
// go into the shared sets before the later tests, so a false return can leave some behind. The pin
// also enters m_reconnect_iterms, as it will need the register's source in place of its output.
bool RUVE_RETIMING_KSM::forward_push_get_reg(CDB_ATOM_ITERM* iterm, RETIME_REG* reg) {
    if (!RUVE_CHECK(iterm)) return false;
    if (!reg) {
        RUVE_INTERNAL_ERROR("reg_ret");
        return false;
    }
    CDB_ATOM_NODE* cell = iterm->get_my_node();
    if (!RUVE_CHECK(cell) || !RUVE_CHECK(m_net_util)) return false;
    if (!is_data_port_use(iterm) && !iterm->is_used_as(DB_INVERTA)) {
        // The synchronous data of a qfbk cell: the register in front of the
        // LUT's C input is the cell's own.
        if (is_register_complex(cell, true)) {
            RUVE_DEBUG.msg(100, "FP: COMPLEX QFBK");
            return false;
        }
        *reg = get_reg_at_node(cell);
        m_reconnect_iterms.insert(iterm);
        m_forward_pushed_iterms.insert(iterm);
        return true;
    }
    // A driven data input with the inversion mark cannot take the register's
    // value over to the new output register.
    if (iterm->get_source() && iterm->is_inverted()) return false;
    if (!is_forward_push_get_reg_possible(iterm)) return false;
    CDB_ATOM_NODE* source_node = iterm->get_source()->get_my_node();
    // A register can feed several inputs of the cell being crossed, or have been taken for an
    // earlier one. It is queued once, and the qfbk test below is not repeated for it.
    const bool already = m_tmp_regs_to_remove.contains(source_node);
    if (already)
        RUVE_DEBUG.msg(100, "FP: Already Deleted");
    else
        m_tmp_regs_to_remove.insert(source_node);
    m_reconnect_iterms.insert(iterm);
    *reg = get_reg_at_node(source_node);
    // The cell feeds itself through its register: there is no second cell whose controls could
    // conflict, so the remaining tests do not apply.
    if (source_node == cell) return true;
    if (illegal_secondary_signal_configuration(cell, source_node)) return false;
    if (m_net_util->is_in_qfbk_mode(source_node) && !already) {
        CDB_ATOM_ITERM* sdata = input_of(source_node, DB_SYNCH_DATA);
        if (!sdata) {
            RUVE_INTERNAL_ERROR("qfbk");
            return false;
        }
        // The source register's data comes straight from the cell being crossed, which closes a
        // loop through the pair, so the push is refused.
        if (sdata->get_source() && sdata->get_source()->get_my_node() == cell) return false;
    }
    // A move that helps the slack is accepted in either mode. One that does not is accepted only
    // outside greedy mode.
    if (oslack_less_islack(source_node, 0.0, false)) return true;
    return !m_greedy;
}

CDB_ATOM_OTERM* RUVE_RETIMING_KSM::backward_push_get_reg(CDB_ATOM_ITERM* iterm, RETIME_REG* reg, bool) {
    // The checks shared by the families run in the helper; a null node means one of them refused.
    // What follows is specific to this cell, and it returns the register output that the new
    // register can be merged from.
    CDB_ATOM_NODE* node = backward_push_get_reg_node(iterm, reg);
    if (!node) return nullptr;

    if (node->is_mac_mult() && m_mac_retiming_enabled) {
        // The packed input register of the multiplier, read at DB_DATA_A or DB_DATA_B.
        const DB_INPUT_PORT_TYPE port = iterm->is_used_as(DB_DATA_A)   ? DB_DATA_A
                                        : iterm->is_used_as(DB_DATA_B) ? DB_DATA_B
                                                                       : DB_MAX_INPUT_PORT_TYPE;
        return mac_mult_input_register(iterm, port, reg, "KSM");
    }

    if (!node->is_lcell()) return nullptr;
    if (!m_net_util->is_register_present(node)) return nullptr;
    CDB_ATOM_OTERM* source = iterm->get_source();
    // The shape tests come first: they are cheap, and they refuse most
    // readers (LUTs of several inputs).  Without a source the configuration
    // test below reports the missing node, so the original order is kept.
    const bool shape_refused = is_register_shape_refused(node, iterm);
    if (source && shape_refused) return nullptr;
    if (is_register_complex(node, true) || has_self_control_loop(node)) return nullptr;
    if (illegal_secondary_signal_configuration(node, source ? source->get_my_node() : nullptr)) return nullptr;
    if (shape_refused) return nullptr;
    // The register holds the complement of what reaches iterm when the term
    // carries the inversion mark (through the synchronous data pin its
    // readers take the mark over when the register goes), and, through a
    // wire LUT, when the LUT inverts: both together cancel.
    const bool synch_data = iterm->is_used_as(DB_SYNCH_DATA) && !iterm->is_used_as(DB_DATA_C);
    // Two inversions cancel. A marked LUT pin in front of an inverting wire LUT gives true !=
    // true, so clear_low is true. A marked pin used just as synchronous data gives true != false,
    // so the register is planned high; the wire LUT is left out there because that data does not
    // pass through it.
    const bool complement = iterm->is_inverted() != (!synch_data && is_wire_lut_inverting(node));
    const bool clear_low = !complement;
    CDB_ATOM_OTERM* regout = output_of(node, DB_REG_OUT);
    if (!RUVE_CHECK(regout)) return nullptr;
    if (is_retiming_dont_touch(regout)) return nullptr;
    *reg = get_reg_at_node(node);
    reg->clear_low = clear_low;
    return regout;
}

// True means refused. Two shapes are accepted: a pin that is only synchronous data with the load
// tied to VCC, and the single signal of a wire LUT that feeds the register. The second also needs
// no qfbk and an unused combinational output, so that the register is the LUT's sole reader.
bool RUVE_RETIMING_KSM::is_register_shape_refused(CDB_ATOM_NODE* node, CDB_ATOM_ITERM* iterm) {
    // The register loads this pin only while its load is 1.
    if (iterm->is_used_as(DB_SYNCH_DATA) && !iterm->is_used_as(DB_DATA_C))
        return !is_tied_vcc(input_of(node, DB_SYNCH_LOAD));
    // A second connected input would make the register's value depend on another signal, so it
    // could not be pulled back onto this one.
    if (!is_data_port_use(iterm) || has_two_connected_lut_inputs(node)) return true;
    return !is_signal_wire_lut(node) || !is_lutout_feeding_regout(node) || m_net_util->is_in_qfbk_mode(node) ||
           RUVE_NET_UTIL::is_connected(node, DB_COMB_OUT);
}

bool RUVE_RETIMING_KSM::is_lut_input_of_several_signals(CDB_ATOM_NODE* node, CDB_ATOM_ITERM* fanout) {
    // The input's usages are read once for both questions (a usage as
    // synchronous data, a usage as one of the four LUT inputs).
    bool synch_data = false;
    bool lut_data = false;
    // The range test below relies on DB_DATA_A to DB_DATA_D being consecutive values. A pin that
    // is synchronous data as well gives false here and is left to is_register_shape_refused.
    for (const uint16_t* use = fanout->begin_usage(); use != fanout->end_usage(); ++use) {
        if (*use == DB_SYNCH_DATA)
            synch_data = true;
        else if (*use >= DB_DATA_A && *use <= DB_DATA_D)
            lut_data = true;
    }
    return !synch_data && lut_data && has_two_connected_lut_inputs(node);
}

// A cheap screen in front of backward_push_get_reg. True promises that the full method would
// return null; false promises nothing. A change that makes the full method accept more must
// therefore be matched here, or usable registers would be skipped.
bool RUVE_RETIMING_KSM::backward_push_never_gets_reg(CDB_ATOM_ITERM* fanout) {
    CDB_ATOM_NODE* node = fanout ? fanout->get_my_node() : nullptr;
    if (!node || !m_net_util || !m_api) return false;
    if (node->is_mac_mult() && m_mac_retiming_enabled) return false;
    if (!node->is_lcell()) return true;
    // Without a source backward_push_get_reg reports the missing node.
    const bool has_source = fanout->get_source() != nullptr;
    // Most readers are LUT inputs of cells reading several signals: refused
    // with or without a register, answered before looking for the register.
    if (has_source && is_lut_input_of_several_signals(node, fanout)) return true;
    if (!m_net_util->is_register_present(node)) return true;
    return has_source && is_register_shape_refused(node, fanout);
}

// A weaker form of backward_push_never_gets_reg: whatever is true here is true there, while the
// tests that depend on a register being present are left out.
bool RUVE_RETIMING_KSM::backward_push_never_gets_reg_by_stamps(CDB_ATOM_ITERM* fanout) {
    // The tests of backward_push_never_gets_reg before it asks whether the
    // cell holds a register (whether its register output drives anything).
    CDB_ATOM_NODE* node = fanout ? fanout->get_my_node() : nullptr;
    if (!node || !m_net_util || !m_api) return false;
    if (node->is_mac_mult() && m_mac_retiming_enabled) return false;
    if (!node->is_lcell()) return true;
    return fanout->get_source() && is_lut_input_of_several_signals(node, fanout);
}

// ---------------------------------------------------------------------------
// Push planning
// ---------------------------------------------------------------------------

void RUVE_RETIMING_KSM::add_retime_iterm(const RETIME_REG& reg, CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port,
                                         bool clear_low) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return;
    if (port < 0 || port >= DB_MAX_INPUT_PORT_TYPE) {
        RUVE_INTERNAL_ERROR("port_type >= 0 && port_type < DB_MAX_INPUT_PORT_TYPE");
        return;
    }
    CDB_ATOM_ITERM* iterm = push_term(node, port);
    // Open pins take no register and are skipped without a report.
    if (!connected(iterm)) return;
    RETIME_ITERM planned;
    planned.iterm = iterm;
    planned.slack = get_slack(iterm);
    planned.reg = reg;
    // The plan copies the register's controls but not its power-up value, which was worked out for
    // this particular input.
    planned.reg.clear_low = clear_low;
    // m_tmp_reg_iterms_2 collects the inputs that get the pushed register. m_tmp_reg_iterms_1,
    // filled below, collects the readers on which the cell's own register is made again.
    m_tmp_reg_iterms_2.insert(planned);
    if (RUVE_DEBUG.writes(100))
        RUVE_DEBUG.msg(100, "add_retime_iterm (): insert_set1 %s %d", m_net_util->get_name(iterm).c_str(),
                       planned.slack);
    // The rest applies only when the pin is the data of a register in this cell. The pushed
    // register then lands in front of the existing one, which has to move on to its own readers to
    // make room.
    if (!iterm->is_used_as(DB_SYNCH_DATA) || !m_net_util->is_register_present(node)) return;
    // The push goes through the cell's own register: it is removed and made
    // again on its readers.
    m_tmp_regs_to_remove.insert(node);
    if (RUVE_DEBUG.writes(100))
        RUVE_DEBUG.msg(100, "add_retime_iterm (): delete_set0 %s", m_net_util->get_name(node).c_str());
    RETIME_ITERM own;
    own.reg = get_reg_at_node(node);
    auto add_set0 = [this, &own](CDB_ATOM_ITERM* term) {
        own.iterm = term;
        own.slack = get_slack(term);
        m_tmp_reg_iterms_1.insert(own);
        if (RUVE_DEBUG.writes(100))
            RUVE_DEBUG.msg(100, "add_retime_iterm (): insert_set0 %s %d", m_net_util->get_name(term).c_str(),
                           own.slack);
    };
    // In qfbk mode the LUT's C input is itself a reader of the old register, and this pin stands
    // for it. The pin therefore appears in both sets and ends up behind both registers.
    if (m_net_util->is_in_qfbk_mode(node)) add_set0(iterm);
    CDB_ATOM_OTERM* regout = output_of(node, DB_REG_OUT);
    // No readers outside the cell is normal in qfbk mode, where the LUT is the reader. In other
    // modes it is reported.
    if (!regout || !regout->has_fanout()) {
        if (!m_net_util->is_in_qfbk_mode(node)) RUVE_INTERNAL_ERROR("regout");
        return;
    }
    for (CDB_ATOM_ITERM* fanout = regout->get_first_fanout(); fanout; fanout = fanout->get_next_fanout())
        add_set0(fanout);
}

bool RUVE_RETIMING_KSM::forward_push_create_regs(CDB_ATOM_NODE* node, const RETIME_REG& reg, bool* carry_low,
                                                 bool* share_low) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return false;
    if (!carry_low) {
        RUVE_INTERNAL_ERROR("carry_low_ret");
        return false;
    }
    if (!share_low) {
        RUVE_INTERNAL_ERROR("share_low_ret");
        return false;
    }
    // carry_low goes in as the state of this cell's carry-in and comes out as that of the next
    // cell's, so a chain must be walked in carry order. share_low is checked for null and not
    // written.
    const uint64_t mask = lut_mask_of(node);
    // At power-up the moved registers and the open inputs read 0, a tie its
    // constant, in a chain as outside one: the LUT reads A + 2B + 4C + 8D,
    // each input the term the cell's rule gives it (outside a chain a C
    // that reads the carry-in reads that term, open: 0). In a chain the
    // carry-in takes C's place (as the backward push reads a chain cell),
    // and the carry reads A + 2B + 4 carry-in.
    int index = RUVE_NET_UTIL::lut_tied_high_inputs(node, 4);
    if (is_part_of_carry_chain(node)) {
        // Bit 2 of the index is replaced by the carry-in. With B tied high and carry_low false,
        // index 2 becomes (2 & ~4) | 4 = 6.
        index = (index & ~4) | (*carry_low ? 0 : 4);
        bool has_carry = false;
        for (DB_OUTPUT_PORT_TYPE p : CARRY_OUTPUTS)
            if (output_of(node, p)) has_carry = true;
        *carry_low = has_carry ? mask_bit(get_carrymask_value(node), index & 7) == 0 : true;
    }
    RETIME_REG planned = reg;
    // The mask bit at the power-up index is the value the new output register must show. For mask
    // 0xCACA, index 2 reads 0 and plans a low register, while index 6 reads 1 and plans a high
    // one.
    planned.clear_low = mask_bit(mask, index) == 0;
    // The plan is keyed by the output that will carry the register. The combinational output is
    // preferred; the register output is used only when the LUT feeds it, since otherwise the LUT's
    // value does not appear there.
    if (CDB_ATOM_OTERM* combout = output_of(node, DB_COMB_OUT)) {
        m_oterm_regs[combout] = planned;
    } else if (CDB_ATOM_OTERM* regout = output_of(node, DB_REG_OUT)) {
        if (is_lutout_feeding_regout(node)) {
            if (!m_net_util->is_register_present(node)) RUVE_INTERNAL_ERROR("m_net_util->is_register_present(node)");
            m_oterm_regs[regout] = planned;
        }
    }
    return true;
}

CDB_ATOM_ITERM* RUVE_RETIMING_KSM::push_term(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
    // A C on the carry-in (the cell's input rule) reads no DB_DATA_C term:
    // outside a chain it reads the open carry-in, 0, and takes no register.
    if (port == DB_DATA_C && node->get_lut_input_port(2) == DB_CARRY_IN) return nullptr;
    CDB_ATOM_ITERM* iterm = input_of(node, port);
    // In qfbk mode C has no term of its own and reads the cell's register, so the register's data
    // pin stands in for it. add_retime_iterm recognises that pin and moves the register along.
    if (!connected(iterm) && port == DB_DATA_C && m_net_util->is_in_qfbk_mode(node))
        iterm = input_of(node, DB_SYNCH_DATA);
    return iterm;
}

// Bit i is set when LUT_PORTS[i] has no connected term. With A and D connected and a count of 4
// the result is 2 + 4 = 6. An open input reads 0, so the searches must not pick an index that sets
// it.
int RUVE_RETIMING_KSM::open_push_terms(CDB_ATOM_NODE* node, int count) {
    int open = 0;
    for (int i = 0; i < count; ++i)
        if (!connected(push_term(node, LUT_PORTS[i]))) open |= 1 << i;
    return open;
}

void RUVE_RETIMING_KSM::plan_push_input(const RETIME_REG& reg, CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port, int bit) {
    // The synchronous data of the cell's own register is planned even when
    // it is a constant: add_retime_iterm moves that register with it.
    CDB_ATOM_ITERM* iterm = push_term(node, port);
    // An input that already holds the needed value as a constant takes no register;
    // push_input_needs_register decides that from the pin and the wanted bit.
    if (!iterm || (!iterm->is_used_as(DB_SYNCH_DATA) && !push_input_needs_register(iterm, bit))) return;
    add_retime_iterm(reg, node, port, bit == 0);
}

// Chain cells need their own search because the carry-in, and not a free input, fixes bit 2 of the
// index. share_low is checked by push_flag_pointers_ok and otherwise unused.
bool RUVE_RETIMING_KSM::backward_push_create_regs(CDB_ATOM_NODE* node, const RETIME_REG& reg, bool* carry_low,
                                                  bool* share_low) {
    if (!RUVE_CHECK(node) || !push_flag_pointers_ok(carry_low, share_low)) return false;
    if (is_part_of_carry_chain(node)) return backward_push_create_regs_carry_chain_mode(node, reg, carry_low);
    return backward_push_create_regs_normal_mode(node, reg);
}

// Looks for input values that make the LUT output equal the old register's power-up value, then
// plans one register per input with its bit of the index. It fails when no index fits.
bool RUVE_RETIMING_KSM::backward_push_create_regs_normal_mode(CDB_ATOM_NODE* node, const RETIME_REG& reg) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return false;
    const int target = reg.clear_low ? 0 : 1;
    const uint64_t mask = lut_mask_of(node);
    int index = -1;
    // With A and B connected and mask 0x8888 (A and B), target 1 holds only where both are 1, as
    // at index 3, so both registers are planned high. Target 0 already holds at index 0, which
    // plans both low.
    if (!has_inverted_driven_data_input(node))
        index = first_backward_push_index(4, open_push_terms(node, 4),
                                          [mask, target](int c) { return mask_bit(mask, c) == target; });
    if (index < 0) {
        if (RUVE_DEBUG.writes(100))
            RUVE_DEBUG.msg(100, "FAILED IC {%s}", m_net_util->get_name(node).c_str());
        return false;
    }
    // Input i takes bit i of the index, the same weighting the mask uses, so the planned registers
    // reproduce the wanted value together.
    for (int i = 0; i < 4; ++i) plan_push_input(reg, node, LUT_PORTS[i], (index >> i) & 1);
    return true;
}

// Plans one cell of a carry chain. carry_low gives the carry-in chosen by the previous cell and is
// replaced by this cell's carry out on success; a failure leaves it unchanged.
bool RUVE_RETIMING_KSM::backward_push_create_regs_carry_chain_mode(CDB_ATOM_NODE* node, const RETIME_REG& reg,
                                                                   bool* carry_low) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return false;
    if (!carry_low) {
        RUVE_INTERNAL_ERROR("carry_low_ret");
        return false;
    }
    const std::string name = m_net_util->get_name(node);
    if (has_inverted_driven_data_input(node)) {
        RUVE_DEBUG.msg(100, "FAILED IC {%s}", name.c_str());
        return false;
    }
    // DB_INVERTA is planned low whatever the target is and takes no part in the search below.
    add_retime_iterm(reg, node, DB_INVERTA, true);
    // With neither output in use the sum does not matter and counts as 0 throughout, so a low
    // target settles on candidate 0.
    const uint64_t mask = RUVE_NET_UTIL::is_connected(node, DB_COMB_OUT) || RUVE_NET_UTIL::is_connected(node, DB_REG_OUT)
                              ? lut_mask_of(node)
                              : 0;
    // The carry-in has weight 4 in the index, in the place of C, and is already fixed, so the
    // search moves only within the group of four bits it selects.
    const int c = *carry_low ? 0 : 4;
    const bool d_connected = connected(input_of(node, DB_DATA_D));
    // With D connected only A is varied; without it both A and B are.
    const int candidates = d_connected ? 2 : 4;
    const int target = reg.clear_low ? 0 : 1;
    // Candidate p sets A to its bit 0 and B to its bit 1.
    const int open = open_push_terms(node, 2);
    // For mask 0x9696 (A ^ B ^ C) and a carry-in of 1 the search starts at bit 4, which is 1, so
    // target 1 gives position 0. Target 0 passes on to bit 5, giving position 1: A = 1, B = 0.
    // Candidates that set an open input are passed over.
    int position = -1;
    for (int p = 0; p < candidates && position < 0; ++p)
        if (mask_bit(mask, c + p) == target && (p & open) == 0) position = p;
    if (position < 0) {
        RUVE_DEBUG.msg(100, "FAILED IC {%s}", name.c_str());
        return false;
    }
    const int k = c + position;
    if (!d_connected) RUVE_DEBUG.msg(100, ".IC {%s}", CARRY_IC_NAMES[position]);
    for (int i = 0; i < 3; ++i) plan_push_input(reg, node, LUT_PORTS[i], (k >> i) & 1);
    // k is at most 4 + 3 = 7, so bit 3 is 0 and D is planned low. That matches the search, which
    // reads only the D = 0 half of the mask.
    if (d_connected) plan_push_input(reg, node, DB_DATA_D, (k >> 3) & 1);
    // The carry out at k is the next cell's carry-in, whether or not D is
    // connected (D varies no carry candidate: the carry reads A, B, carry-in).
    bool has_carry = false;
    for (DB_OUTPUT_PORT_TYPE p : CARRY_OUTPUTS)
        if (output_of(node, p)) has_carry = true;
    // A cell without a carry output hands on a low carry; otherwise the carry mask at the same
    // index decides what the next cell assumes.
    if (has_carry && mask_bit(get_carrymask_value(node), k) == 1) {
        *carry_low = false;
        RUVE_DEBUG.msg(100, "./COUT = 0");
    } else {
        *carry_low = true;
        RUVE_DEBUG.msg(100, "./COUT = 1");
    }
    return true;
}

// Compares the tightest slack ratio among the register's readers with the tightest among the LUT
// inputs, and lets slack_ratios_favour_move judge the pair. Multiplier cells go to their own
// version, as their packed registers have no LUT inputs.
bool RUVE_RETIMING_KSM::oslack_less_islack(CDB_ATOM_NODE* node, double margin, bool use_threshold) {
    if (!RUVE_CHECK(node)) return false;
    if (node->is_mac_mult() || node->is_mac_out())
        return mac_packed_register_oslack_less_islack(node, DB_MAX_INPUT_PORT_TYPE, margin, use_threshold);
    const double oslack = min_fanout_slack_ratio(output_of(node, DB_REG_OUT));
    // Starts at 1.0 and is only lowered, so a cell without LUT input terms counts as 1.0.
    double islack = 1.0;
    for (DB_INPUT_PORT_TYPE p : LUT_PORTS) {
        CDB_ATOM_ITERM* iterm = input_of(node, p);
        if (iterm) islack = std::min(islack, get_slack_ratio(iterm));
    }
    return slack_ratios_favour_move(oslack, islack, margin, use_threshold, "input");
}

bool RUVE_RETIMING_KSM::has_critical_inputs(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return false;
    if (node->is_mac_mult() || node->is_mac_out()) return mac_has_critical_inputs(node);
    if (!node->is_lcell()) return false;
    // Besides the LUT inputs the list holds the register's data, the invert control and the carry
    // inputs, as a critical path can enter through each of them. The count passed below must match
    // the length of the list.
    static const DB_INPUT_PORT_TYPE ports[] = {DB_DATA_A,  DB_DATA_B,   DB_DATA_C, DB_DATA_D, DB_SYNCH_DATA,
                                               DB_INVERTA, DB_CARRY_IN, DB_CIN0,   DB_CIN1};
    return any_connected_and_critical(node, ports, 9);
}

// Visits each cell that fanin_chain_cells returns and starts from inputs A and B, leaving the
// chain's own carry links out of the expansion.
void RUVE_RETIMING_KSM::insert_all_non_crit_fanins(CDB_ATOM_NODE* node, NODE_SET* set) {
    for (CDB_ATOM_NODE* cell : fanin_chain_cells(node)) {
        insert_non_crit_fanins(cell, DB_DATA_A, set, 0);
        insert_non_crit_fanins(cell, DB_DATA_B, set, 0);
    }
}

void RUVE_RETIMING_KSM::insert_non_crit_fanins(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port, NODE_SET* set,
                                               int depth) {
    insert_lcell_fanin_cone(node, port, set, depth, LUT_PORTS, 4, 3);
}

// Registers agree when clear, synchronous clear, synchronous load, clock and enable all match and
// the timing constraints of their root outputs can be merged. The synchronous load is included
// because a chain's cells are compared by it too.
bool RUVE_RETIMING_KSM::reg_compatible_sload(const RETIME_REG& a, const RETIME_REG& b) {
    if (!reg_compatible_signal(a.clear, b.clear) || !reg_compatible_signal(a.synch_clear, b.synch_clear) ||
        !reg_compatible_signal(a.synch_load, b.synch_load) || !reg_compatible_signal(a.clock, b.clock) ||
        !reg_compatible_signal(a.clock_enable, b.clock_enable))
        return false;
    CDB_ATOM_OTERM* root_a = get_root_regout(a.regout);
    CDB_ATOM_OTERM* root_b = get_root_regout(b.regout);
    // A register without a root output has no constraints to compare, so matching controls are
    // enough.
    if (!root_a || !root_b) return true;
    return m_api && m_api->all_oterm_timing_constraints_can_be_merged(root_a, root_b) == 2;
}

// A register packed into one chain cell has to agree with those already in the rest of the chain.
// A cell that uses neither carry-in nor carry out is in no chain and passes at once.
bool RUVE_RETIMING_KSM::is_chain_compatible(CDB_ATOM_NODE* node, RETIME_REG reg) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util)) return false;
    if (!m_net_util->is_carryin_used(node) && !m_net_util->is_carryout_used(node)) return true;
    std::set<CDB_ATOM_NODE*> seen;
    // The set of visited cells ends the walk if the links ever lead back to an earlier cell. Cells
    // without a register set no condition.
    for (CDB_ATOM_NODE* cell = first_cell_of_chain(node); cell && seen.insert(cell).second;
         cell = m_net_util->next_node_in_chain(cell)) {
        if (!m_net_util->is_register_present(cell)) continue;
        if (!reg_compatible_sload(reg, get_reg_at_node(cell))) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Register insertion
// ---------------------------------------------------------------------------

CDB_ATOM_OTERM* RUVE_RETIMING_KSM::find_constant_one_register(CDB_ATOM_ITERM* iterm, const RETIME_REG& reg) {
    // Searches the drivers of the same cell for a register that loads constant 1, so that an input
    // tied to VCC can share it instead of getting a cell of its own. Returns null when none fits.
    CDB_ATOM_NODE* node = iterm->get_my_node();
    if (!node) return nullptr;
    std::vector<CDB_ATOM_NODE*> nodes(1, node);
    // For a multiplier the search covers its whole slice, the output atom included, since those
    // atoms are treated as one unit.
    if (node->is_mac_mult()) {
        if (RETIME_MAC_SLICE* slice = find_mac_slice(node)) {
            nodes = slice->mac_mults;
            if (slice->mac_out) nodes.push_back(slice->mac_out);
        }
    }
    for (CDB_ATOM_NODE* member : nodes) {
        for (CDB_ATOM_ITERM* input : member->get_input_terms()) {
            CDB_ATOM_OTERM* driver = input ? input->get_source() : nullptr;
            CDB_ATOM_NODE* cell = driver ? driver->get_my_node() : nullptr;
            if (!cell || !cell->is_lcell() || !m_net_util->is_register_present(cell)) continue;
            const RETIME_REG found = get_reg_at_node(cell);
            // Both the controls and the planned power-up value must agree, or the shared register
            // would differ from the planned one in some cycle.
            if (!reg_compatible(reg, found) || found.clear_low != reg.clear_low) continue;
            if (has_live_asynch_load(cell)) continue;
            // The register must sit behind a wire LUT, and the pin must be driven by the register
            // output. The combinational output of the same cell would not be delayed.
            if (!is_wire_lut(cell) || driver != output_of(cell, DB_REG_OUT)) continue;
            if (connected(input_of(cell, DB_REG_CASCADE_IN))) continue;
            CDB_ATOM_ITERM* sload = input_of(cell, DB_SYNCH_LOAD);
            // With a load other than GND the register might take its data pin, and the LUT's value
            // would then say nothing about what it loads.
            if (connected(sload) && !is_tied_gnd(sload)) continue;
            // The planned register powers up low (one planned high is its
            // complement behind an inversion): a register powering up high
            // reads 1 where it reads 0.
            if (cell->get_power_up() == CDB_POWER_UP_HIGH) continue;
            // The register loads 1 when its LUT reads 1 whatever its one
            // input in use carries (a tie its constant, the open inputs 0).
            // A LUT that reads its own register (qfbk) is not evaluated.
            CDB_ATOM_ITERM* first = nullptr;
            int low = 0, high = 0;
            if (!get_wire_lut_values(cell, &low, &high, &first)) continue;
            // low and high are the LUT's outputs for its input at 0 and at 1. An inverter with its
            // input tied to GND has low = 1 and loads 1. A driven input may take either value, so
            // both must be 1.
            const bool loads_one = is_tied_vcc(first) ? high == 1 : (is_tied_gnd(first) ? low == 1 : low == 1 && high == 1);
            if (loads_one) return driver;
        }
    }
    return nullptr;
}

// Places one planned register in front of a pin. It tries the cheapest way first: a compatible
// register already on the same source, then the driving cell's own register, then packing a new
// one into the driving cell, and last a new cell.
void RUVE_RETIMING_KSM::insert_register(const RETIME_ITERM& ri) {
    CDB_ATOM_ITERM* iterm = ri.iterm;
    if (!RUVE_CHECK(iterm) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_cdb_interface) || !RUVE_CHECK(m_api)) return;
    // The name is built only when the line is written.
    if (RUVE_DEBUG.writes(100))
        RUVE_DEBUG.msg(100, "insert_register (): %s %d", m_net_util->get_name(iterm).c_str(), ri.slack);
    // Worked on as a copy, because the enable may be dropped below while the caller's plan is
    // constant.
    RETIME_ITERM planned = ri;
    // An enable tied to VCC is no enable.
    if (planned.reg.clock_enable.is_vcc) planned.reg.clock_enable = RETIME_REG_SIGNAL();
    const RETIME_REG& reg = planned.reg;
    m_cdb_interface->fsyn_reset_delay_chain(iterm, DB_PAD_TO_CORE);
    m_cdb_interface->fsyn_set_connected_to_delay_chain(iterm, DB_PAD_TO_CORE, false);

    CDB_ATOM_OTERM* found = nullptr;
    CDB_ATOM_OTERM* source = iterm->get_source();
    if (source) {
        CDB_ATOM_NODE* src_node = source->get_my_node();
        if (reg.clear_low && m_inverted_nodes.contains(src_node))
            RUVE_INTERNAL_ERROR("!m_inverted_nodes.find(src_node )");
        found = find_reusable_register(iterm, reg, true);
        const int global = iterm->get_global_type();
        if (!found && src_node && src_node->is_lcell() && source->is_used_as(DB_COMB_OUT) &&
            (global == 0 || global == 2) && m_api->get_boundary_port_id(iterm) == -1 &&
            !connected(input_of(src_node, DB_REG_CASCADE_IN))) {
            if (m_net_util->is_register_present(src_node)) {
                // The driver's own register will do only if it holds the LUT output this pin
                // reads, with the same controls and the same power-up plan.
                if (!is_register_complex(src_node, true) && is_lutout_feeding_regout(src_node)) {
                    const RETIME_REG own = get_reg_at_node(src_node);
                    if (reg_compatible(reg, own) && own.clear_low == reg.clear_low) found = output_of(src_node, DB_REG_OUT);
                }
            } else {
                // The register must not be packed where its output would be one of its own
                // controls. Protected outputs and chains whose registers have other controls are
                // left out too, and those cases fall through to a separate cell.
                CDB_ATOM_OTERM* regout = output_of(src_node, DB_REG_OUT);
                const bool feeds_control =
                    regout && (reg.clear.source == regout || reg.synch_clear.source == regout ||
                               reg.clock.source == regout || reg.clock_enable.source == regout);
                if (!feeds_control && !m_api->is_oterm_dont_touch(source, RETIMING_MOD_OP) &&
                    is_chain_compatible(src_node, reg))
                    found = insert_register_new(src_node, planned);
            }
        }
    } else if (is_tied_vcc(iterm)) {
        found = find_constant_one_register(iterm, reg);
    }

    CDB_ATOM_NODE* cell = nullptr;
    if (found) {
        // The pin keeps its inversion mark while it moves to the register found, and that
        // register's cell joins the new ones so that later steps treat both outcomes alike.
        move_iterm_keeping_mark(iterm, found);
        cell = found->get_my_node();
        m_new_registers.insert(cell);
    } else {
        cell = insert_register_new_lcell(planned);
    }
    if (iterm->get_global_type() != 0) m_cdb_interface->fsyn_clear_global(iterm);
    // A register planned high powers up low and stores the complement, so its reader must invert.
    // This follows the reconnection, since it is the new connection that carries the complement.
    if (!reg.clear_low) invert_iterm(iterm);
    // Region -1 means none was asked for. Cells in a carry chain are left out, because they cannot
    // be given a region apart from their neighbours.
    if (cell && reg.region != -1 && !is_part_of_carry_chain(cell)) {
        RUVE_ENV* env = m_api->get_ruve_env();
        if (env && env->get_node_corralite_region(cell) != reg.region) {
            RUVE_DEBUG.msg(100, "Setting node %d to corralite region %d", cell->get_id(), reg.region);
            m_api->set_node_corralite_region(cell, reg.region);
        }
    }
}

// Packs a register into a cell that already computes the wanted value. The cell must have its
// combinational output in use and no register; both are checked before the first edit, so a
// refusal there changes nothing.
CDB_ATOM_OTERM* RUVE_RETIMING_KSM::insert_register_new(CDB_ATOM_NODE* cell, const RETIME_ITERM& ri) {
    if (!RUVE_CHECK(cell) || !RUVE_CHECK(ri.iterm) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_cdb_interface) ||
        !RUVE_CHECK(m_api))
        return nullptr;
    const RETIME_REG& reg = ri.reg;
    if (m_net_util->is_register_present(cell)) {
        RUVE_INTERNAL_ERROR("!m_net_util->is_register_present(node)");
        return nullptr;
    }
    if (!RUVE_NET_UTIL::is_connected(cell, DB_COMB_OUT)) {
        RUVE_INTERNAL_ERROR("m_net_util->is_connected(node, ::DB_COMB_OUT)");
        return nullptr;
    }
    CDB_ATOM_OTERM* combout = output_of(cell, DB_COMB_OUT);
    if (!RUVE_CHECK(combout)) return nullptr;
    if (RUVE_DEBUG.writes(100))
        RUVE_DEBUG.msg(100, "insert_register_new(): %s %s", m_net_util->get_name(cell).c_str(),
                       m_net_util->get_name(ri.iterm).c_str());
    HDB_INSTANCE_NAME* name = m_net_util->create_instance_name(reg.regout_name, "_RTM1");
    CDB_ATOM_OTERM* regout = output_of(cell, DB_REG_OUT);
    if (regout) {
        RUVE_DEBUG.msg(100, "Warning: regout seems to already exist");
        // An unused register output can be taken over. One with readers would suddenly deliver a
        // different value to them, so it is refused.
        if (regout->has_fanout()) {
            RUVE_INTERNAL_ERROR("regout->get_number_of_fanout_nodes() == 0");
            return nullptr;
        }
    } else {
        regout = m_cdb_interface->fsyn_create_new_oterm(MEM_MANAGER::get_default_segment(), nullptr, cell, DB_REG_OUT,
                                                        name);
        if (!RUVE_CHECK(regout)) return nullptr;
    }
    give_register(cell, regout, name);
    clear_register_inputs(cell);
    // A register planned high stores the complement, so the LUT is complemented, for example
    // 0x8888 to 0x7777. m_inverted_nodes remembers the cell, because complementing it a second
    // time would undo the change.
    if (!reg.clear_low) {
        m_cdb_interface->fsyn_set_sum_lutmask(cell, CDB_LUTMASK(4, ~lut_mask_of(cell) & 0xFFFFu),
                                              cell->test_bit(CDB_ATOM_BIT_DATAC_IS_CIN));
        m_api->modify_atom(cell);
        if (m_inverted_nodes.contains(cell)) RUVE_INTERNAL_ERROR("!m_inverted_nodes.find(node)");
        m_inverted_nodes.insert(cell);
    }
    connect_register_controls(cell, reg);
    // The complemented LUT also changes what the other readers of the combinational output see, so
    // they are inverted back. Readers in m_reg_iterms are left out. The list is collected first,
    // so the fanout chain is not walked while it is being changed.
    if (!reg.clear_low) {
        std::vector<CDB_ATOM_ITERM*> others;
        for (CDB_ATOM_ITERM* fanout = combout->get_first_fanout(); fanout; fanout = fanout->get_next_fanout())
            if (!m_reg_iterms.contains(fanout)) others.push_back(fanout);
        if (!others.empty()) invert_iterms(combout, &others);
    }
    copy_timing_by_name(reg.regout_name, name);
    // The old register output is recorded as parent, which lets get_root_regout trace a moved
    // register back, for instance for its timing constraints.
    set_parent_regout(regout, reg.regout);
    set_register_age(cell, m_move_register_age + 1);
    return regout;
}

// Builds a bare register cell with input A, a register output and the given mask. The data, the
// controls and the placement are left to the caller. The new input goes into m_new_iterms, the
// record delete_input_term keeps up to date.
CDB_ATOM_NODE* RUVE_RETIMING_KSM::create_register_cell(HDB_INSTANCE_NAME* name, uint64_t mask) {
    CDB_ATOM_NODE* cell = RUVE_CDB_INTERFACE::fsyn_create_new_ksm_node(MEM_MANAGER::get_default_segment(), name);
    if (!RUVE_CHECK(cell)) return nullptr;
    CDB_ATOM_ITERM* data_a =
        m_cdb_interface->fsyn_create_new_iterm(MEM_MANAGER::get_default_segment(), nullptr, cell, DB_DATA_A, 0);
    CDB_ATOM_OTERM* regout =
        m_cdb_interface->fsyn_create_new_oterm(MEM_MANAGER::get_default_segment(), nullptr, cell, DB_REG_OUT, name);
    if (!RUVE_CHECK(data_a) || !RUVE_CHECK(regout)) return nullptr;
    m_new_iterms.insert(data_a);
    give_register(cell, regout, name);
    m_cdb_interface->fsyn_set_lutmask(cell, CDB_LUTMASK(4, mask), false);
    return cell;
}

// Makes a cell of its own for a register that could not share or be packed. It goes between the
// pin and the pin's old source or tie.
CDB_ATOM_NODE* RUVE_RETIMING_KSM::insert_register_new_lcell(const RETIME_ITERM& ri) {
    CDB_ATOM_ITERM* iterm = ri.iterm;
    if (!RUVE_CHECK(iterm) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_cdb_interface)) return nullptr;
    const RETIME_REG& reg = ri.reg;
    CDB_ATOM_NODE* node = iterm->get_my_node();
    CDB_ATOM_OTERM* source = iterm->get_source();
    // A reference cell is needed to place the new one. The pin's own cell is preferred, then its
    // driver, then a cell the pin's node drives, and finally the first logic cell of the netlist.
    CDB_ATOM_NODE* reference = nullptr;
    if (node && node->is_lcell()) {
        reference = node;
    } else if (source && source->get_my_node() && source->get_my_node()->is_lcell()) {
        reference = source->get_my_node();
    } else {
        for (CDB_ATOM_OTERM* oterm : node ? node->get_output_terms() : CDB_OTERM_TABLE()) {
            for (CDB_ATOM_ITERM* f = oterm ? oterm->get_first_fanout() : nullptr; f && !reference; f = f->get_next_fanout())
                if (f->get_my_node() && f->get_my_node()->is_lcell()) reference = f->get_my_node();
            if (reference) break;
        }
        if (!reference && m_netlist)
            for (CDB_ATOM_NODE* n : *m_netlist)
                if (n && n->is_lcell()) {
                    reference = n;
                    break;
                }
    }
    if (!RUVE_CHECK(reference)) return nullptr;
    if (RUVE_DEBUG.writes(100))
        RUVE_DEBUG.msg(100, "insert_register_new_lcell(): %s", m_net_util->get_name(iterm).c_str());
    const bool chain_connected = iterm->is_connected_to_delay_chain(DB_PAD_TO_CORE);
    const CDB_DELAY_CHAIN_SETTING chain = iterm->get_delay_chain(DB_PAD_TO_CORE);
    HDB_INSTANCE_NAME* name = m_net_util->create_instance_name(reg.regout_name, "_RTM0");
    // The inverter is used for a register planned high: the complement is stored and the power-up
    // state can stay low. insert_register inverts the reader afterwards, so the value seen is
    // unchanged.
    CDB_ATOM_NODE* cell = create_register_cell(name, reg.clear_low ? MASK_BUFFER : MASK_INVERTER);
    if (!cell) return nullptr;
    CDB_ATOM_ITERM* data_a = input_of(cell, DB_DATA_A);
    CDB_ATOM_OTERM* regout = output_of(cell, DB_REG_OUT);
    if (iterm->get_global_type() != 0)
        m_cdb_interface->fsyn_set_global(data_a, static_cast<CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM>(iterm->get_global_type()));
    connect_register_controls(cell, reg);
    create_node(reference, cell);
    // The data is connected before the pin is moved, because the tie on the pin is still readable
    // at this point and is gone once the new register drives it.
    load_register_data(source, data_a, is_tied_gnd(iterm), is_tied_vcc(iterm));
    move_iterm_keeping_mark(iterm, regout);
    m_cdb_interface->fsyn_reset_delay_chain(iterm, DB_PAD_TO_CORE);
    m_cdb_interface->fsyn_set_connected_to_delay_chain(iterm, DB_PAD_TO_CORE, false);
    if (chain_connected) m_cdb_interface->fsyn_set_connected_to_delay_chain(data_a, DB_PAD_TO_CORE, true);
    if (chain.use_index) m_cdb_interface->fsyn_set_delay_chain_index(data_a, DB_PAD_TO_CORE, chain.index);
    if (chain.user) m_cdb_interface->fsyn_set_user_delay_chain(data_a, DB_PAD_TO_CORE, true);
    m_new_registers.insert(cell);
    copy_timing_by_name(reg.regout_name, name);
    set_parent_regout(regout, reg.regout);
    set_register_age(cell, m_move_register_age + 1);
    if (!m_nt_sources.empty()) record_register_tracking(cell, RUVE_NT_TYPE_SPLIT);
    return cell;
}

// Makes a register cell with its controls connected and its data input A left open for the caller.
// The mask is a buffer even when the plan says high; a caller that needs the complement changes
// the mask itself. The plan comes by value, so the enable can be dropped here.
CDB_ATOM_NODE* RUVE_RETIMING_KSM::create_floating_register(CDB_ATOM_NODE* near, RETIME_REG reg) {
    if (!RUVE_CHECK(near) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_cdb_interface)) return nullptr;
    if (reg.clock_enable.is_vcc) reg.clock_enable = RETIME_REG_SIGNAL();
    HDB_INSTANCE_NAME* name = m_net_util->create_instance_name(reg.regout_name ? reg.regout_name : near->get_instance_name(),
                                                               "_RTM0");
    CDB_ATOM_NODE* cell = create_register_cell(name, MASK_BUFFER);
    if (!cell) return nullptr;
    create_node(near, cell);
    connect_register_controls(cell, reg);
    CDB_ATOM_OTERM* regout = output_of(cell, DB_REG_OUT);
    m_new_registers.insert(cell);
    copy_timing_by_name(reg.regout_name, name);
    set_parent_regout(regout, reg.regout);
    set_register_age(cell, m_move_register_age + 1);
    return cell;
}

// Puts a register on a cell's LUT output without touching the mask or moving readers.
// insert_register_on_oterm does both afterwards. A register already present, or a register output
// with readers, is refused and reported.
void RUVE_RETIMING_KSM::insert_register_at_node(CDB_ATOM_NODE* cell, RETIME_REG reg) {
    if (!RUVE_CHECK(cell) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_cdb_interface)) return;
    if (m_net_util->is_register_present(cell)) {
        RUVE_INTERNAL_ERROR("!m_net_util->is_register_present(node)");
        return;
    }
    if (reg.clock_enable.is_vcc) reg.clock_enable = RETIME_REG_SIGNAL();
    HDB_INSTANCE_NAME* name = m_net_util->create_instance_name(reg.regout_name ? reg.regout_name : cell->get_instance_name(),
                                                               "_RTM0");
    CDB_ATOM_OTERM* regout = output_of(cell, DB_REG_OUT);
    if (!regout) {
        regout = m_cdb_interface->fsyn_create_new_oterm(MEM_MANAGER::get_default_segment(), nullptr, cell, DB_REG_OUT,
                                                        name);
        if (!regout) {
            RUVE_INTERNAL_ERROR("reg_oterm");
            return;
        }
    } else if (regout->has_fanout()) {
        RUVE_INTERNAL_ERROR("reg_oterm->get_number_of_fanout_nodes() == 0");
        return;
    }
    give_register(cell, regout, name);
    clear_register_inputs(cell);
    connect_register_controls(cell, reg);
    copy_timing_by_name(reg.regout_name, name);
    set_parent_regout(regout, reg.regout);
    m_new_registers.insert(cell);
    set_register_age(cell, m_move_register_age + 1);
    // The LUT must not read the register just added, so the feedback mode of an earlier register
    // is switched off.
    if (m_net_util->is_in_qfbk_mode(cell)) {
        m_cdb_interface->fsyn_clear_bit(cell, CDB_ATOM_BIT_QFBK);
    }
}

// Puts the register of a forward push on an output and moves that output's readers behind it.
// First a place is found in the cell itself or in a new one, then the readers move, then a
// complement is applied if the plan is high, and last a new cell gets its data.
void RUVE_RETIMING_KSM::insert_register_on_oterm(CDB_ATOM_OTERM* oterm, RETIME_REG reg) {
    if (!RUVE_CHECK(oterm)) return;
    CDB_ATOM_NODE* node = oterm->get_my_node();
    if (!RUVE_CHECK(node)) return;
    if (!RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_cdb_interface) || !RUVE_CHECK(m_api)) return;
    RUVE_DEBUG.msg(100, "Adding reg on COMBOUT: node %d", node->get_id());
    if (reg.clock_enable.is_vcc) reg.clock_enable = RETIME_REG_SIGNAL();
    CDB_ATOM_OTERM* regout = nullptr;
    CDB_ATOM_OTERM* destination = nullptr;
    CDB_ATOM_NODE* new_cell = nullptr;
    // The cell whose mask takes a complemented register.
    CDB_ATOM_NODE* mask_cell = node;
    if (node->is_mac_out()) {
        new_cell = create_floating_register(node, reg);
        if (!new_cell) {
            RUVE_INTERNAL_ERROR("new_reg");
            return;
        }
        regout = output_of(new_cell, DB_REG_OUT);
        if (!regout) {
            RUVE_INTERNAL_ERROR("reg_oterm");
            return;
        }
        // The boundary port follows the signal to the register's output, since that is where
        // readers will find it.
        if (m_api->get_boundary_port_id(oterm) != -1) m_api->move_boundary_port_id(oterm, regout);
        destination = oterm;
        // The MAC atom has no LUT: the new cell holds the complement.
        mask_cell = new_cell;
    } else if (oterm->is_used_as(DB_COMB_OUT) && !m_net_util->is_register_present(node) &&
               !connected(input_of(node, DB_REG_CASCADE_IN))) {
        insert_register_at_node(node, reg);
        regout = output_of(node, DB_REG_OUT);
        destination = output_of(node, DB_COMB_OUT);
    } else if (is_lutout_feeding_regout(node)) {
        // The cell's register place is taken. unpack_register moves the old register and its
        // readers to a new cell, which insert_register_at_node needs, as it refuses an occupied
        // place. The unpacked register then reads the combinational output and is moved behind the
        // new register with the other readers.
        unpack_register(node);
        insert_register_at_node(node, reg);
        regout = output_of(node, DB_REG_OUT);
        destination = output_of(node, DB_COMB_OUT);
    } else {
        // The remaining cells, such as those whose register takes its data pin, keep what they
        // hold, and the new register goes into a separate cell.
        new_cell = create_floating_register(node, reg);
        if (!new_cell) {
            RUVE_INTERNAL_ERROR("new_reg");
            return;
        }
        regout = output_of(new_cell, DB_REG_OUT);
        destination = output_of(node, DB_COMB_OUT);
    }
    if (!regout) {
        RUVE_INTERNAL_ERROR("reg_oterm");
        return;
    }
    if (!destination) {
        RUVE_INTERNAL_ERROR("combout");
        return;
    }
    // A copy, because each disconnect below takes an entry off the output's own list.
    std::vector<CDB_ATOM_ITERM*> fanouts = destination->get_fanouts();
    for (CDB_ATOM_ITERM* fanout : fanouts) {
        if (!fanout) {
            RUVE_INTERNAL_ERROR("iterm");
            continue;
        }
        disconnect(fanout);
        m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(regout, fanout);
    }
    if (!reg.clear_low) invert_iterms(regout, &fanouts);
    if (!reg.clear_low) {
        // A register planned high stores the complement, matching the inverted readers above: the
        // mask 0xCACA becomes 0x3535.
        const uint64_t complement = ~lut_mask_of(mask_cell) & 0xFFFFu;
        m_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(mask_cell, CDB_LUTMASK(4, complement),
                                                              mask_cell->test_bit(CDB_ATOM_BIT_DATAC_IS_CIN));
        if (m_net_util->is_in_arithmetic_mode(mask_cell)) {
            // The carry mask is written back with its own value. Only the sum is complemented; the
            // next cell of the chain must go on seeing the same carry.
            const uint64_t carry = get_carrymask_value(mask_cell);
            m_cdb_interface->fsyn_set_carry_lutmask(mask_cell, CDB_LUTMASK(4, carry),
                                                    mask_cell->test_bit(CDB_ATOM_BIT_DATAC_IS_CIN));
            m_api->modify_atom(mask_cell);
        }
    }
    if (new_cell) {
        // Connected after the readers have moved. Had this input been on the output earlier, it
        // would have been moved with them and the register would feed itself.
        CDB_ATOM_ITERM* data_a = input_of(new_cell, DB_DATA_A);
        if (!RUVE_CHECK(data_a)) return;
        m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(destination, data_a);
    }
    if (!m_nt_sources.empty()) record_register_tracking(regout->get_my_node(), RUVE_NT_TYPE_MERGE);
}

CDB_ATOM_NODE* RUVE_RETIMING_KSM::create_one_input_cell(CDB_ATOM_ITERM* iterm, HDB_INSTANCE_NAME* base,
                                                        CDB_ATOM_NODE* place, uint64_t mask, bool reset_term) {
    // Puts a one-input LUT between a pin and its source; the mask makes it a buffer or an
    // inverter. A pin without a source has nothing to pass on and is reported.
    CDB_ATOM_OTERM* source = iterm->get_source();
    if (!source) {
        RUVE_INTERNAL_ERROR("src_oterm");
        return nullptr;
    }
    HDB_INSTANCE_NAME* name = m_net_util->create_instance_name(base, "_RTM0");
    CDB_ATOM_NODE* cell = RUVE_CDB_INTERFACE::fsyn_create_new_ksm_node(MEM_MANAGER::get_default_segment(), name);
    if (!RUVE_CHECK(cell)) return nullptr;
    CDB_ATOM_ITERM* data_a =
        m_cdb_interface->fsyn_create_new_iterm(MEM_MANAGER::get_default_segment(), nullptr, cell, DB_DATA_A, 0);
    CDB_ATOM_OTERM* combout =
        m_cdb_interface->fsyn_create_new_oterm(MEM_MANAGER::get_default_segment(), nullptr, cell, DB_COMB_OUT, name);
    if (!RUVE_CHECK(data_a) || !RUVE_CHECK(combout)) return nullptr;
    m_new_iterms.insert(data_a);
    m_cdb_interface->fsyn_set_lutmask(cell, CDB_LUTMASK(4, mask), false);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(source, data_a);
    RUVE_NET_UTIL::ITERM_FLAGS flags;
    // The pin's settings are read while it is still connected, then given both to the pin again
    // and to the new cell's input, which now stands where the pin stood.
    m_net_util->set_iterm_flags(flags, iterm);
    save_iterm_flags(iterm);
    disconnect(iterm);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(combout, iterm);
    restore_iterm_flags(iterm);
    m_net_util->restore_iterm_flags(flags, data_a);
    // The inversion mark stays on the original pin alone; kept on both, it would invert the signal
    // twice.
    if (data_a->is_inverted()) m_cdb_interface->fsyn_clear_invert(data_a);
    // With reset_term the global and delay settings stay with the new input only, as it is now the
    // one facing the source.
    if (reset_term) {
        if (iterm->get_global_type() != 0) m_cdb_interface->fsyn_clear_global(iterm);
        m_cdb_interface->fsyn_reset_delay_chain(iterm, DB_PAD_TO_CORE);
        m_cdb_interface->fsyn_set_connected_to_delay_chain(iterm, DB_PAD_TO_CORE, false);
    }
    create_node(place, cell);
    return cell;
}

CDB_ATOM_NODE* RUVE_RETIMING_KSM::create_buffer(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_cdb_interface)) return nullptr;
    if (RUVE_DEBUG.writes(100))
        RUVE_DEBUG.msg(100, "insert_buffer_lcell (): %s", m_net_util->get_name(iterm).c_str());
    CDB_ATOM_NODE* node = iterm->get_my_node();
    if (!RUVE_CHECK(node)) return nullptr;
    // The buffer is named after the reading cell and placed by it. The reading pin gives up its
    // global and delay settings to the new input.
    return create_one_input_cell(iterm, node->get_instance_name(), node, MASK_BUFFER, true);
}

void RUVE_RETIMING_KSM::create_inverter(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_cdb_interface) || !RUVE_CHECK(m_api)) return;
    if (iterm->is_tied()) {
        // A constant takes the other constant; no cell is made.  The tie's
        // mark is the value the cell reads.
        if (iterm->is_inverted())
            m_cdb_interface->fsyn_set_vcc(iterm);
        else
            m_cdb_interface->fsyn_set_gnd(iterm);
        return;
    }
    if (RUVE_DEBUG.writes(100))
        RUVE_DEBUG.msg(100, "insert_inverter_lcell (): %s", m_net_util->get_name(iterm).c_str());
    CDB_ATOM_NODE* node = iterm->get_my_node();
    if (!RUVE_CHECK(node)) return;
    CDB_ATOM_OTERM* source = iterm->get_source();
    // The inverter goes by the reading cell, unless that is no logic cell and the driver is one,
    // in which case the driver serves as reference.
    CDB_ATOM_NODE* reference = node;
    if (!node->is_lcell() && source && source->get_my_node() && source->get_my_node()->is_lcell())
        reference = source->get_my_node();
    // The suite's boundary-port manager names no cells: the reference
    // cell's name is the base.
    HDB_INSTANCE_NAME* base = reference->get_instance_name();
    if (!base) {
        RUVE_INTERNAL_ERROR("base_name");
        return;
    }
    create_one_input_cell(iterm, base, reference, MASK_INVERTER, false);
}

// ---------------------------------------------------------------------------
// Register removal, unpacking and source connection
// ---------------------------------------------------------------------------

void RUVE_RETIMING_KSM::use_m_fsyn_cdb_interface_remove_register(CDB_ATOM_NODE* node) {
    // Removes a cell's register and connects its readers to what the register loaded. There are
    // two ways: a register that took its data pin hands its readers to that pin's source, while
    // one behind the LUT hands them to the combinational output. The checks before the first edit
    // refuse a register too complex to be moved.
    if (!RUVE_CHECK(node)) return;
    if (!RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_cdb_interface)) return;
    if (!node->is_lcell()) {
        RUVE_INTERNAL_ERROR("node->is_lcell()");
        return;
    }
    if (!m_net_util->is_register_present(node)) {
        RUVE_INTERNAL_ERROR("m_net_util->is_register_present(node)");
        return;
    }
    if (is_register_complex(node, false)) {
        RUVE_INTERNAL_ERROR("!is_register_complex (node)");
        return;
    }
    if (RUVE_DEBUG.writes(100))
        RUVE_DEBUG.msg(100, "remove_register (): %s", m_net_util->get_name(node).c_str());
    // Taken off the demultiplexing queue, as there will be no enable or clear left to rewrite.
    m_nodes_to_demux.erase(node);
    const bool qfbk = m_net_util->is_in_qfbk_mode(node);
    const bool sload_vcc = remove_register_control_signals(node);
    CDB_ATOM_OTERM* regout = output_of(node, DB_REG_OUT);
    if (sload_vcc) {
        CDB_ATOM_ITERM* sdata = input_of(node, DB_SYNCH_DATA);
        if (!sdata) {
            RUVE_INTERNAL_ERROR("sdata_it");
            return;
        }
        if (regout) {
            const std::vector<CDB_ATOM_ITERM*> fanouts = regout->get_fanouts();
            // The readers go straight to the source of the register's data. The list was copied
            // because each adoption changes the original.
            for (CDB_ATOM_ITERM* fanout : fanouts) adopt_fanout(sdata, fanout);
            m_removed_registers.insert(node);
        }
        if (qfbk) {
            if (!output_of(node, DB_COMB_OUT)) RUVE_INTERNAL_ERROR("combout");
            // The LUT read the register at C and must now read the register's data there. The mask
            // is saved first and written back unchanged. The term gains its C usage before it
            // loses the synchronous data one, so it is not left without a role in between.
            const uint64_t mask = lut_mask_of(node);
            make_data_c(node, sdata);
            m_cdb_interface->fsyn_clear_usage_as(sdata, DB_SYNCH_DATA);
            write_kesmin_mask(node, mask);
        } else {
            // A pin that also feeds the LUT's C input loses just its register role. Any other is
            // disconnected, since nothing reads it now.
            const bool also_c = sdata->is_used_as(DB_DATA_C);
            m_cdb_interface->fsyn_clear_usage_as(sdata, DB_SYNCH_DATA);
            if (!also_c && sdata->is_connected()) disconnect(sdata);
        }
        clear_register_only_inputs(node);
        return;
    }
    if (!RUVE_NET_UTIL::is_connected(regout)) {
        RUVE_INTERNAL_ERROR("m_net_util->is_connected (regout)");
        return;
    }
    if (qfbk) {
        RUVE_INTERNAL_ERROR("!m_net_util->is_in_qfbk_mode (node)");
        return;
    }
    CDB_ATOM_OTERM* combout = output_of(node, DB_COMB_OUT);
    if (!combout) combout = create_named_oterm(node, DB_COMB_OUT);
    if (!combout) return;
    // The readers move before the cell lets go of its register output below, so they do not depend
    // on a register that is already gone.
    m_net_util->use_m_fsyn_cdb_interface_adopt_fanouts(combout, regout, false);
    m_removed_registers.insert(node);
    clear_register_only_inputs(node);
    CDB_ATOM_KSM_LCELL* ksm = ksm_cell(node);
    if (!ksm) return;
    m_cdb_interface->fsyn_set_ksm_register_output(ksm, nullptr);
}

// Makes one pin bypass the register in front of it by reading what that register loads. The
// register and its other readers stay, so a forward push calls this per pin.
void RUVE_RETIMING_KSM::connect_to_reg_source(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm)) return;
    if (!RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_cdb_interface)) return;
    CDB_ATOM_NODE* iterm_node = iterm->get_my_node();
    if (!RUVE_CHECK(iterm_node)) return;
    // The pin is the data of its own cell's qfbk register, so the change is inside the cell: the
    // LUT's C input is switched from the register to this pin. The tests below repeat what
    // planning relied on.
    if (is_synchdata_the_source(iterm)) {
        if (!iterm_node->is_lcell()) {
            RUVE_INTERNAL_ERROR("iterm_node->is_lcell()");
            return;
        }
        if (!m_net_util->is_register_present(iterm_node)) {
            RUVE_INTERNAL_ERROR("m_net_util->is_register_present(iterm_node)");
            return;
        }
        if (is_register_complex(iterm_node, false)) {
            RUVE_INTERNAL_ERROR("!is_register_complex(iterm_node)");
            return;
        }
        if (!m_net_util->is_in_qfbk_mode(iterm_node)) {
            RUVE_INTERNAL_ERROR("m_net_util->is_in_qfbk_mode(iterm_node)");
            return;
        }
        RUVE_DEBUG.msg(100, "Disconnecting QFBK reg (%d)", iterm_node->get_id());
        replace_qfbk_by_data_pin(iterm_node, iterm);
        CDB_ATOM_ITERM* reg_input = input_of(iterm_node, DB_SYNCH_DATA);
        if (!RUVE_CHECK(reg_input)) return;
        if (!reg_input->get_source() && !reg_input->is_gnd() && !reg_input->is_vcc())
            RUVE_INTERNAL_ERROR("reg_source || reg_input->is_gnd() || reg_input->is_vcc()");
        return;
    }
    CDB_ATOM_OTERM* source_regout = iterm->get_source();
    if (!RUVE_CHECK(source_regout)) return;
    CDB_ATOM_NODE* source_node = source_regout->get_my_node();
    if (!RUVE_CHECK(source_node)) return;
    if (!source_node->is_lcell()) {
        RUVE_INTERNAL_ERROR("source_node->is_lcell()");
        return;
    }
    if (!m_net_util->is_register_present(source_node)) {
        RUVE_INTERNAL_ERROR("m_net_util->is_register_present(source_node)");
        return;
    }
    if (is_register_complex(source_node, false)) {
        RUVE_INTERNAL_ERROR("!is_register_complex(source_node)");
        return;
    }
    RUVE_DEBUG.msg(100, "Disconnecting reg (%d) from node (%d)", source_node->get_id(), iterm_node->get_id());
    // The register is being bypassed by a push, so the cell is no longer queued for
    // demultiplexing.
    m_nodes_to_demux.erase(source_node);
    // Behind a LUT the register's source is the combinational output, which is made if the cell
    // has none. The pin's delay chain and global settings belonged to the register's signal and
    // are cleared.
    if (is_lutout_feeding_regout(source_node)) {
        CDB_ATOM_OTERM* combout = output_of(source_node, DB_COMB_OUT);
        if (!combout) combout = create_named_oterm(source_node, DB_COMB_OUT);
        if (!combout) return;
        disconnect(iterm);
        m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(combout, iterm);
        if (iterm->is_connected_to_delay_chain(DB_PAD_TO_CORE)) {
            m_cdb_interface->fsyn_reset_delay_chain(iterm, DB_PAD_TO_CORE);
            m_cdb_interface->fsyn_set_connected_to_delay_chain(iterm, DB_PAD_TO_CORE, false);
        }
        if (iterm->get_global_type() != 0) m_cdb_interface->fsyn_clear_global(iterm);
        return;
    }
    CDB_ATOM_ITERM* source_reg_input = input_of(source_node, DB_SYNCH_DATA);
    if (!RUVE_CHECK(source_reg_input)) return;
    // A register loaded from its data pin has no LUT in front, so the pin takes over the source of
    // that data.
    adopt_fanout(source_reg_input, iterm);
}

// Moves a packed register to a cell of its own with the same controls, leaving the LUT behind and
// freeing the register place. A qfbk cell is refused, because its LUT reads the register
// internally and would lose it.
void RUVE_RETIMING_KSM::unpack_register(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node)) return;
    if (!RUVE_CHECK(m_net_util)) return;
    if (m_net_util->is_in_qfbk_mode(node)) {
        RUVE_INTERNAL_ERROR("!m_net_util->is_in_qfbk_mode(node)");
        return;
    }
    CDB_ATOM_OTERM* regout = output_of(node, DB_REG_OUT);
    if (!RUVE_CHECK(regout)) return;
    CDB_ATOM_OTERM* combout = output_of(node, DB_COMB_OUT);
    if (!combout) {
        RUVE_DEBUG.msg(100, "Creating new COMBOUT: node %d", node->get_id());
        combout = m_net_util->create_oterm(node, node, DB_COMB_OUT, nullptr);
        if (!RUVE_CHECK(combout)) return;
    }
    RUVE_DEBUG.msg(100, "Unpacking Register at node %d", node->get_id());
    // The controls are read while the register still has its readers and connections, and then
    // describe the new one.
    const RETIME_REG reg = get_reg_at_node(node);
    CDB_ATOM_NODE* new_reg = create_floating_register(node, reg);
    if (!RUVE_CHECK(new_reg)) return;
    CDB_ATOM_OTERM* new_regout = output_of(new_reg, DB_REG_OUT);
    if (!RUVE_CHECK(new_regout)) return;
    const std::vector<CDB_ATOM_ITERM*> fanouts = regout->get_fanouts();
    for (CDB_ATOM_ITERM* fanout : fanouts) {
        if (!fanout) {
            RUVE_INTERNAL_ERROR("iterm");
            continue;
        }
        disconnect(fanout);
        m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(new_regout, fanout);
    }
    // The data is connected last, from the LUT's combinational output, so the readers again see
    // the same value one cycle later.
    CDB_ATOM_ITERM* data_a = input_of(new_reg, DB_DATA_A);
    if (!RUVE_CHECK(data_a)) return;
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(combout, data_a);
}

// ---------------------------------------------------------------------------
// Control-signal multiplexers and demultiplexing
// ---------------------------------------------------------------------------

void RUVE_RETIMING_KSM::insert_node_to_demux(CDB_ATOM_NODE* node) {
    // Queues a cell when moving control logic into a LUT may help timing. Nothing is rewritten
    // here; demux_nodes works the queue off later and applies its own tests.
    if (!RUVE_CHECK(node) || !node->is_lcell()) return;
    static const DB_INPUT_PORT_TYPE controls[] = {DB_CLOCK_ENABLE, DB_SYNCH_CLEAR};
    const bool control_critical = any_connected_and_critical(node, controls, 2);
    const bool sdata_connected = control_critical && connected(input_of(node, DB_SYNCH_DATA));
    CDB_ATOM_ITERM* sload = input_of(node, DB_SYNCH_LOAD);
    const bool sload_driven = connected(sload) && sload->get_source();
    // The data inputs are asked about only when the answer decides something
    // (every question here only reads the timing): most cells have neither a
    // critical enable or synchronous clear nor a driven synchronous load.
    bool data_critical = false;
    if ((control_critical && !sdata_connected) || sload_driven) {
        for (DB_INPUT_PORT_TYPE p : LUT_PORTS)
            if (is_connected_and_critical(node, p)) {
                data_critical = true;
                break;
            }
    }
    // The rewrite puts a LUT into the register's data path. That is accepted when the register has
    // a data pin connected or when no LUT input is critical; otherwise it would lengthen a path
    // that is already tight.
    if (control_critical && (sdata_connected || !data_critical)) {
        m_nodes_to_demux.insert(node);
        RUVE_DEBUG.msg(100, "Inserted node %d to be demuxed", node->get_id());
    }
    // A driven load makes a register too complex to move. With critical LUT inputs a move is
    // wanted, so the load is queued to become LUT logic. A cell that meets both conditions is
    // still held once, and demux_nodes tries both rewrites on it.
    if (data_critical && sload_driven) {
        m_nodes_to_demux.insert(node);
        RUVE_DEBUG.msg(100, "Inserted node %d to be SLOAD_demuxed", node->get_id());
    }
}

// Works off the queue and returns the number of rewrites. A cell that gets both a load rewrite and
// a control rewrite counts twice.
int RUVE_RETIMING_KSM::demux_nodes() {
    RUVE_DEBUG.msg(100, "Running the Demuxa");
    int count = 0;
    if (!RUVE_CHECK(m_net_util)) return 0;
    // A copy: the rewrites change the netlist the queue points into.
    const std::vector<CDB_ATOM_NODE*> queued(m_nodes_to_demux.begin(), m_nodes_to_demux.end());
    for (CDB_ATOM_NODE* node : queued) {
        // A queued cell may have gone since it was entered, so membership in m_valid_nodes is
        // tested before the node itself is looked at.
        if (!node || !m_valid_nodes.contains(node) || !node->is_lcell()) continue;
        if (m_net_util->is_lcell_part_of_a_cascade_chain(node)) continue;
        // The load comes first: while it is driven, is_register_complex refuses the cell, and the
        // enable and clear below could not be rewritten.
        if (create_sload_mux(node)) {
            if (m_api) m_api->fsyn_debug_checkpoint(__FILE__, __LINE__, false);
            ++count;
        }
        if (!RUVE_NET_UTIL::is_connected(node, DB_CLOCK_ENABLE) && !RUVE_NET_UTIL::is_connected(node, DB_SYNCH_CLEAR))
            continue;
        // The remaining registers are left alone: complex ones, those whose LUT both feeds and
        // reads them, and those with an enable that is_clock_enable_demuxable turns down.
        if (!m_net_util->is_register_present(node) || is_register_complex(node, true) ||
            (m_net_util->is_in_qfbk_mode(node) && is_lutout_feeding_regout(node)) || !is_clock_enable_demuxable(node))
            continue;
        create_mux_for_control_signals(node);
        if (m_api) m_api->fsyn_debug_checkpoint(__FILE__, __LINE__, false);
        if (RUVE_DEBUG.writes(100))
            RUVE_DEBUG.msg(100, "DEMUXING {%s}", m_net_util->get_name(node).c_str());
        ++count;
    }
    return count;
}

// Gives a new LUT input the source of an old control pin, along with its delay chain and global
// settings. The old pin stays connected, so the caller disconnects it later. The inversion mark is
// not handled here; the caller inverts the new pin where needed.
void RUVE_RETIMING_KSM::carry_over_control_input(CDB_ATOM_ITERM* from, CDB_ATOM_ITERM* to) {
    if (!RUVE_CHECK(from) || !RUVE_CHECK(to) || !RUVE_CHECK(m_api)) return;
    const bool chain_connected = from->is_connected_to_delay_chain(DB_PAD_TO_CORE);
    const CDB_DELAY_CHAIN_SETTING chain = from->get_delay_chain(DB_PAD_TO_CORE);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(from->get_source(), to);
    m_cdb_interface->fsyn_reset_delay_chain(to, DB_PAD_TO_CORE);
    m_cdb_interface->fsyn_set_connected_to_delay_chain(to, DB_PAD_TO_CORE, chain_connected);
    if (chain.use_index) m_cdb_interface->fsyn_set_delay_chain_index(to, DB_PAD_TO_CORE, chain.index);
    m_cdb_interface->fsyn_set_user_delay_chain(to, DB_PAD_TO_CORE, chain.user);
    if (to->get_global_type() != from->get_global_type())
        m_cdb_interface->fsyn_set_global(to, static_cast<CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM>(from->get_global_type()));
    // The boundary port id moves and is not copied, so that only one of the two pins answers to
    // it.
    const int id = m_api->get_boundary_port_id(from);
    m_api->use_m_fsyn_cdb_interface_set_boundary_port_id(to, id);
    m_api->use_m_fsyn_cdb_interface_set_boundary_port_id(from, -1);
}

void RUVE_RETIMING_KSM::make_data_c(CDB_ATOM_NODE* node, CDB_ATOM_ITERM* iterm) {
    // The cell's LUT reads C from the term in the DB_DATA_C slot when there
    // is one: a different term there gives its place up.
    CDB_ATOM_ITERM* slot = node->get_input_term_by_type(DB_DATA_C, 0);
    if (slot && slot != iterm) delete_input_term(slot);
    if (!iterm->is_used_as(DB_DATA_C)) m_cdb_interface->fsyn_set_usage_as(iterm, DB_DATA_C);
}

// Turns a driven synchronous load into LUT logic. A copy of the cell takes over the old LUT
// function, and the cell itself keeps the register while its LUT becomes a multiplexer: A from the
// copy, B from the load data, C as the select. False before the copy is made means no multiplexer
// was started.
bool RUVE_RETIMING_KSM::create_sload_mux(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_cdb_interface) || !RUVE_CHECK(m_api)) return false;
    CDB_ATOM_ITERM* sload = input_of(node, DB_SYNCH_LOAD);
    CDB_ATOM_ITERM* sdata = input_of(node, DB_SYNCH_DATA);
    // Both the load and its data need a driving source, as their sources are connected to the new
    // LUT inputs; ties do not qualify.
    if (!connected(sload) || !sload->get_source() || !connected(sdata) || !sdata->get_source()) return false;
    if (connected(input_of(node, DB_ASYNCH_DATA)) || connected(input_of(node, DB_ASYNCH_LOAD))) return false;
    // The LUT of a chain cell also serves the carry and cannot be given up for a multiplexer.
    if (is_part_of_carry_chain(node)) return false;
    CDB_ATOM_OTERM* old_regout = output_of(node, DB_REG_OUT);
    if (!RUVE_CHECK(old_regout)) return false;
    if (m_api->is_oterm_dont_touch(old_regout, RETIMING_MOD_OP)) return false;
    if (RUVE_DEBUG.writes(100))
        RUVE_DEBUG.msg(100, "create sload_mux (): %s", m_net_util->get_name(node).c_str());
    RUVE_NET_UTIL::ITERM_FLAGS select_flags, data_flags;
    // The settings are saved now, because both pins are disconnected before they are applied to
    // their new places.
    m_net_util->set_iterm_flags(select_flags, sload);
    m_net_util->set_iterm_flags(data_flags, sdata);
    if (RUVE_NET_UTIL::is_connected(node, DB_CLOCK_ENABLE) || RUVE_NET_UTIL::is_connected(node, DB_SYNCH_CLEAR))
        RUVE_DEBUG.msg(100, "...should call DE-MUXer next");
    const bool select_inverted = sload->is_inverted();
    if (!output_of(node, DB_COMB_OUT) && !create_named_oterm(node, DB_COMB_OUT)) return false;
    // The copy is made while the cell still has its old inputs and mask. Below, both are
    // overwritten.
    CDB_ATOM_NODE* copy = m_api->duplicate_oterm(node, DB_COMB_OUT, true);
    if (!copy) {
        RUVE_INTERNAL_ERROR("new_node");
        return false;
    }
    create_node(node, copy);
    CDB_ATOM_OTERM* new_combout = output_of(copy, DB_COMB_OUT);
    if (!RUVE_CHECK(new_combout)) return false;
    CDB_ATOM_OTERM* old_combout = output_of(node, DB_COMB_OUT);
    // The other readers of the LUT want the old function, so they move to the copy before this
    // cell becomes a multiplexer.
    if (RUVE_NET_UTIL::is_connected(old_combout))
        m_net_util->use_m_fsyn_cdb_interface_adopt_fanouts(new_combout, old_combout, false);
    // Load data: its term becomes the select input C.
    CDB_ATOM_OTERM* sdata_source = sdata->get_source();
    disconnect(sdata);
    m_cdb_interface->fsyn_clear_usage_as(sdata, DB_SYNCH_DATA);
    make_data_c(node, sdata);
    // Load select.
    CDB_ATOM_OTERM* sload_source = sload->get_source();
    m_api->use_m_fsyn_cdb_interface_set_boundary_port_id(sload, -1);
    disconnect(sload);
    CDB_ATOM_ITERM* data_a = input_of(node, DB_DATA_A);
    if (connected(data_a)) {
        if (data_a->is_connected_to_delay_chain(DB_PAD_TO_CORE)) {
            m_cdb_interface->fsyn_reset_delay_chain(data_a, DB_PAD_TO_CORE);
            m_cdb_interface->fsyn_set_connected_to_delay_chain(data_a, DB_PAD_TO_CORE, false);
        }
        if (data_a->get_global_type() != 0) m_cdb_interface->fsyn_clear_global(data_a);
        disconnect(data_a);
    } else if (!data_a) {
        data_a = m_net_util->create_iterm(node, DB_DATA_A);
        if (data_a) m_new_iterms.insert(data_a);
    }
    CDB_ATOM_ITERM* data_b = input_of(node, DB_DATA_B);
    if (connected(data_b)) {
        disconnect(data_b);
    } else if (!data_b) {
        data_b = m_net_util->create_iterm(node, DB_DATA_B);
        if (data_b) m_new_iterms.insert(data_b);
    }
    if (connected(input_of(node, DB_DATA_D))) disconnect(input_of(node, DB_DATA_D));
    // Sets C to read its data pin and leaves a neutral mask while the inputs are open; the real
    // mask follows once the three signals are connected.
    write_kesmin_mask(node, 0);
    CDB_ATOM_ITERM* sel = input_of(node, DB_DATA_C);
    CDB_ATOM_ITERM* emu_sdata = input_of(node, DB_DATA_B);
    CDB_ATOM_ITERM* emu_din = input_of(node, DB_DATA_A);
    if (!sel || !emu_sdata || !emu_din) {
        RUVE_INTERNAL_ERROR("sel && emu_sdata && emu_din");
        return false;
    }
    if (sel->is_connected()) RUVE_INTERNAL_ERROR("!sel ->is_connected()");
    if (emu_sdata->is_connected()) RUVE_INTERNAL_ERROR("!emu_sdata ->is_connected()");
    if (emu_din->is_connected()) RUVE_INTERNAL_ERROR("! emu_din->is_connected()");
    // With an inverted select, the raw signal at 0 means load. C = 0 picks B, the load data, under
    // 0xACAC, so no inversion is needed on the pin and its mark is cleared below.
    const uint64_t mask = select_inverted ? MASK_SLOAD_INVERTED : MASK_SLOAD;
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(sload_source, sel);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(sdata_source, emu_sdata);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(new_combout, emu_din);
    m_net_util->restore_iterm_flags(select_flags, sel);
    if (sel->is_inverted()) m_cdb_interface->fsyn_clear_invert(sel);
    m_net_util->restore_iterm_flags(data_flags, emu_sdata);
    m_cdb_interface->fsyn_reset_delay_chain(emu_din, DB_PAD_TO_CORE);
    m_cdb_interface->fsyn_set_connected_to_delay_chain(emu_din, DB_PAD_TO_CORE, false);
    write_kesmin_mask(node, mask);
    if (RUVE_DEBUG.writes(100))
        RUVE_DEBUG.msg(100, "SUCCESS: created sload_mux (): %s", m_net_util->get_name(node).c_str());
    return true;
}

// Replaces an enable and a synchronous clear by logic in front of a new register. The new cell has
// the data at A, its own output at B, the enable at C and the clear at D; the old cell keeps its
// LUT and gives up its register.
void RUVE_RETIMING_KSM::create_mux_for_control_signals(CDB_ATOM_NODE* node) {
    if (!RUVE_CHECK(node) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_cdb_interface) || !RUVE_CHECK(m_api)) return;
    if (RUVE_DEBUG.writes(100))
        RUVE_DEBUG.msg(100, "create control_mux (): %s", m_net_util->get_name(node).c_str());
    if (has_self_control_loop(node)) return;
    CDB_ATOM_OTERM* old_regout = output_of(node, DB_REG_OUT);
    if (!RUVE_CHECK(old_regout)) return;
    if (m_api->is_oterm_dont_touch(old_regout, RETIMING_MOD_OP)) return;
    CDB_ATOM_ITERM* ena = input_of(node, DB_CLOCK_ENABLE);
    CDB_ATOM_ITERM* sclr = input_of(node, DB_SYNCH_CLEAR);
    CDB_ATOM_ITERM* sdata = input_of(node, DB_SYNCH_DATA);
    CDB_ATOM_ITERM* sload = input_of(node, DB_SYNCH_LOAD);
    const bool sclear_used = connected(sclr);
    // An enable tied to VCC and no clear leave nothing to turn into logic.
    if (connected(ena) && is_tied_vcc(ena) && !sclear_used) return;
    if (connected(sdata) && !sdata->get_source()) return;
    const bool enable_used = connected(ena) && !is_tied_vcc(ena);
    // Stops before any edit: an enable or clear with no driving output has
    // nothing to carry over, and an inverted loaded data term would lose
    // its mark on DB_DATA_A.
    if (enable_used && !ena->get_source()) return;
    if (sclear_used && !sclr->get_source()) return;
    // The load tied to VCC means the register takes its data pin, so the new cell must read that
    // pin's source and not the LUT output.
    const bool loads_sdata = connected(sdata) && is_tied_vcc(sload);
    if (loads_sdata && sdata->is_inverted()) return;
    const bool qfbk = m_net_util->is_in_qfbk_mode(node);
    if (qfbk && !sdata) {
        RUVE_INTERNAL_ERROR("sdata_it");
        return;
    }
    // The description and the inversion marks are taken before the old pins are cut, as everything
    // built below depends on them.
    const RETIME_REG reg = get_reg_at_node(node);
    const bool enable_inverted = enable_used && ena->is_inverted();
    const bool sclear_inverted = sclear_used && sclr->is_inverted();
    if (!enable_used && !sclear_used) RUVE_INTERNAL_ERROR("enable_connected || sclear_connected");

    HDB_INSTANCE_NAME* name =
        m_net_util->create_instance_name(reg.regout_name ? reg.regout_name : node->get_instance_name(), "_RTM0");
    CDB_ATOM_NODE* cell = RUVE_CDB_INTERFACE::fsyn_create_new_ksm_node(MEM_MANAGER::get_default_segment(), name);
    if (!RUVE_CHECK(cell)) return;
    auto new_input = [this, cell](DB_INPUT_PORT_TYPE port) {
        CDB_ATOM_ITERM* iterm =
            m_cdb_interface->fsyn_create_new_iterm(MEM_MANAGER::get_default_segment(), nullptr, cell, port, 0);
        if (iterm) m_new_iterms.insert(iterm);
        return iterm;
    };
    CDB_ATOM_ITERM* data_a = new_input(DB_DATA_A);
    CDB_ATOM_ITERM* data_b = enable_used ? new_input(DB_DATA_B) : nullptr;
    CDB_ATOM_ITERM* data_c = enable_used ? new_input(DB_DATA_C) : nullptr;
    CDB_ATOM_ITERM* data_d = sclear_used ? new_input(DB_DATA_D) : nullptr;
    CDB_ATOM_OTERM* regout =
        m_cdb_interface->fsyn_create_new_oterm(MEM_MANAGER::get_default_segment(), nullptr, cell, DB_REG_OUT, name);
    if (!RUVE_CHECK(data_a) || !RUVE_CHECK(regout)) return;
    give_register(cell, regout, name);
    // With neither control used the cell is a plain wire from DB_DATA_A.
    const uint64_t mask = enable_used ? (sclear_used ? MASK_ENABLE_AND_CLEAR : MASK_ENABLE)
                                      : (sclear_used ? MASK_CLEAR : MASK_BUFFER);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(cell, CDB_LUTMASK(4, mask), false);
    // Just the asynchronous clear and the clock become controls of the new register. The enable
    // and the synchronous clear are in the mask and must not act a second time.
    insert_register_new_signal(cell, reg.clear, DB_CLEAR, 0);
    insert_register_new_signal(cell, reg.clock, DB_CLOCK, 0);
    m_net_util->use_m_fsyn_cdb_interface_adopt_fanouts(regout, old_regout, false);
    if (enable_used) {
        carry_over_control_input(ena, data_c);
        // The register's own output at B supplies the value to hold while the enable is 0.
        m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(regout, data_b);
    }
    if (sclear_used) carry_over_control_input(sclr, data_d);
    if (loads_sdata) {
        // The register's data goes to A directly; in the other branch A reads the combinational
        // output of the old cell, which is created if needed.
        carry_over_control_input(sdata, data_a);
    } else {
        CDB_ATOM_OTERM* combout = output_of(node, DB_COMB_OUT);
        if (!combout) combout = create_named_oterm(node, DB_COMB_OUT);
        if (combout) m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(combout, data_a);
    }
    // Runs after the sources have been carried over, since they were read from these very pins.
    for (DB_INPUT_PORT_TYPE p : {DB_CLEAR, DB_SYNCH_CLEAR, DB_CLOCK, DB_CLOCK_ENABLE, DB_SYNCH_LOAD}) {
        CDB_ATOM_ITERM* iterm = input_of(node, p);
        if (!iterm) continue;
        m_api->use_m_fsyn_cdb_interface_set_boundary_port_id(iterm, -1);
        if (iterm->is_connected()) disconnect(iterm);
    }
    if (connected(sdata)) {
        m_cdb_interface->fsyn_clear_usage_as(sdata, DB_SYNCH_DATA);
        // A term shared with the LUT's C input stays connected for the LUT.
        if (!sdata->is_used_as(DB_DATA_C)) disconnect(sdata);
    }
    if (qfbk) {
        // The LUT's C input read the old register: it reads the new one.
        const uint64_t lut = lut_mask_of(node);
        if (sdata->is_used_as(DB_DATA_C)) RUVE_INTERNAL_ERROR("!sdata_it->is_used_as(::DB_DATA_C)");
        if (sdata->is_connected()) disconnect(sdata);
        make_data_c(node, sdata);
        if (sdata->is_used_as(DB_SYNCH_DATA)) m_cdb_interface->fsyn_clear_usage_as(sdata, DB_SYNCH_DATA);
        m_cdb_interface->fsyn_reset_delay_chain(sdata, DB_PAD_TO_CORE);
        m_cdb_interface->fsyn_set_connected_to_delay_chain(sdata, DB_PAD_TO_CORE, false);
        if (sdata->get_global_type() != 0) m_cdb_interface->fsyn_clear_global(sdata);
        if (sdata->is_inverted()) m_cdb_interface->fsyn_clear_invert(sdata);
        write_kesmin_mask(node, lut);
        m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(regout, sdata);
    }
    // The old cell counts as having lost its register, and its register output is let go after the
    // readers have been moved to the new one.
    m_removed_registers.insert(node);
    if (CDB_ATOM_KSM_LCELL* ksm = ksm_cell(node)) {
        m_cdb_interface->fsyn_set_ksm_register_output(ksm, nullptr);
    }
    copy_timing_by_name(reg.regout_name, name);
    set_parent_regout(regout, old_regout);
    create_node(node, cell);
    m_new_registers.insert(cell);
    // The mask is written for an active-high enable, so an inverted one is inverted at its new
    // pin. The boundary port id carried over with it is then dropped; the clear below is handled
    // the same way.
    if (enable_inverted) {
        invert_iterm(data_c);
        m_api->use_m_fsyn_cdb_interface_set_boundary_port_id(data_c, -1);
    }
    if (sclear_inverted) {
        invert_iterm(data_d);
        m_api->use_m_fsyn_cdb_interface_set_boundary_port_id(data_d, -1);
    }
}
