// New register retiming: carrying an operation out on the netlist (removal
// and insertion of registers, power-up-high registers from inverters,
// constants, the roots of new register outputs) and the register merge
// after an operation across a carry chain.
#include "db/ruve/ruve_rtm.h"

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_global.h"
#include "suite/cdb/cdb.h"
#include "suite/cdb/cdb_lutmask.h"
#include "suite/mem/mem.h"

namespace {

// Both masks make a LUT that inverts DATA_A and ignores its other inputs; which one fits depends
// on how the mask is indexed. With natural indexing, A = 0 selects an even bit, and 0x5555... has
// its even bits at 1, so 0 gives 1. With complemented indexing, A = 0 selects an odd bit, and
// 0xAAAA... has its odd bits at 1, so the result is again 1.
constexpr unsigned long long INVERTER_MASK_COMPLEMENTED = 0xAAAAAAAAAAAAAAAAull;
constexpr unsigned long long INVERTER_MASK_NATURAL = 0x5555555555555555ull;

}  // namespace

// ---------------------------------------------------------------------------
// Commit and implementation
// ---------------------------------------------------------------------------

bool RUVE_RTM::commit_retiming_operation(RUVE_RTM_OP* retiming_operation) {
    // Takes ownership of a non-null operation: it is freed at the end whether it was carried out
    // or refused, so the caller must not touch it after the call. The result is true only if the
    // netlist was edited.
    if (!retiming_operation) {
        RUVE_INTERNAL_ERROR("retiming_operation");
        return false;
    }
    bool committed = false;
    // MAC registers are checked before the first edit, so that an operation
    // is carried out whole or not at all.
    if (retiming_operation->is_legal() && !are_mac_registers_of_operation_valid(retiming_operation))
        retiming_operation->set_failure_code(RUVE_RTM_OP_NO_MAC_SECONDARY_SIGNAL);
    // Legality is asked a second time so that a failure code set by the MAC check just above also
    // sends the operation down the refusal path.
    if (!retiming_operation->is_legal()) {
        dump_failure_info(retiming_operation);
    } else {
        RUVE_DEBUG.msg(2, "      SUCCESS!");
        // The merge step must follow the edits, since it looks for duplicates among the registers
        // and constant cells that now drive the carry chain. It also reads the chain head from the
        // operation, so the operation can be freed only after it.
        implement_retiming_operation(retiming_operation);
        post_retiming_operation_fix(retiming_operation);
        if (m_api) m_api->fsyn_debug_checkpoint(__FILE__, __LINE__, false);
        committed = true;
    }
    free_retiming_operation(retiming_operation);
    return committed;
}

// Applies the four register lists of the operation in a fixed order: removal, insertion, packing,
// unpacking. Legality is not tested here; commit_retiming_operation does that before the call. The
// API is notified once, after the last edit, and so does not hear of a half-changed netlist from
// this point.
void RUVE_RTM::implement_retiming_operation(RUVE_RTM_OP* retiming_operation) {
    if (!RUVE_CHECK(retiming_operation)) return;
    remove_registers(retiming_operation);
    insert_registers(retiming_operation);
    pack_registers(retiming_operation);
    unpack_registers(retiming_operation);
    if (m_api) m_api->notify_api_that_netlist_has_been_modified(nullptr);
}

// Calls the given member function on the records in list order. The step returns nothing, so a
// record that fails inside its step does not stop the ones after it.
void RUVE_RTM::for_each_reg(const RUVE_RTM_REG_LIST& list_of_regs, void (RUVE_RTM::*step)(RUVE_RTM_REG*)) {
    for (RUVE_RTM_REG* reg : list_of_regs) (this->*step)(reg);
}

void RUVE_RTM::remove_registers(RUVE_RTM_OP* retiming_operation) {
    if (RUVE_CHECK(retiming_operation))
        for_each_reg(retiming_operation->get_regs_to_remove(), &RUVE_RTM::remove_single_register);
}

void RUVE_RTM::insert_registers(RUVE_RTM_OP* retiming_operation) {
    if (RUVE_CHECK(retiming_operation))
        for_each_reg(retiming_operation->get_regs_to_insert(), &RUVE_RTM::insert_single_register);
}

void RUVE_RTM::unpack_registers(RUVE_RTM_OP* retiming_operation) {
    if (RUVE_CHECK(retiming_operation))
        for_each_reg(retiming_operation->get_regs_to_unpack(), &RUVE_RTM::unpack_single_register);
}

// Chooses the unpacking routine by the side of the MAC the register is packed on. The input side
// is tested first, so a record with a pack input is handled there even if it also has a pack
// output. An input must belong to a multiplier, while an output may belong to a multiplier or to a
// MAC output block; otherwise an error is reported and nothing changes.
void RUVE_RTM::unpack_single_register(RUVE_RTM_REG* reg) {
    if (!RUVE_CHECK(reg)) return;
    if (CDB_ATOM_ITERM* pack_iterm = reg->get_pack_iterm()) {
        CDB_ATOM_NODE* node = pack_iterm->get_my_node();
        if (!node || !node->is_mac_mult()) {
            RUVE_INTERNAL_ERROR("node->is_mac_mult()");
            return;
        }
        unpack_register_from_mac_iterm(reg);
        return;
    }
    CDB_ATOM_OTERM* pack_oterm = reg->get_pack_oterm();
    CDB_ATOM_NODE* node = pack_oterm ? pack_oterm->get_my_node() : nullptr;
    if (!node || !(node->is_mac_mult() || node->is_mac_out())) {
        RUVE_INTERNAL_ERROR("node->is_mac_mult() || node->is_mac_out()");
        return;
    }
    unpack_register_from_mac_oterm(reg);
}

// ---------------------------------------------------------------------------
// Removal
// ---------------------------------------------------------------------------

void RUVE_RTM::remove_single_register(RUVE_RTM_REG* reg) {
    // Bypasses the register rather than deleting its node: the fanouts chosen by the record are
    // moved to whatever drives the data input. With S -> reg -> {a, b} and only a chosen, a is
    // then driven by S, while b stays on the register.
    if (!RUVE_CHECK(reg) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_cdb_interface)) return;
    CDB_ATOM_NODE* reg_node = reg->get_node();
    if (!reg_node || !reg_node->is_lcell_ff()) {
        RUVE_INTERNAL_ERROR("reg_node->is_lcell_ff()");
        return;
    }
    CDB_ATOM_ITERM* datain = reg_node->get_input_term_by_type(DB_REGIN, 0);
    // The settings of the data input belong to the path from the source to the register. Once the
    // register is bypassed they must travel with the connection, so they are saved here and put on
    // the fanouts that take over the source.
    ITERM_FLAGS flags;
    if (datain) m_net_util->set_iterm_flags(flags, datain);
    CDB_ATOM_OTERM* regout = reg_node->get_output_term_by_type(DB_REG_OUT, 0);
    // The fanouts to move are gathered before the first disconnect, so that the choice is made on
    // the untouched netlist and rewiring does not disturb the walk.
    std::vector<CDB_ATOM_ITERM*> taken;
    if (regout)
        for (CDB_ATOM_ITERM* fanout : regout->get_fanouts())
            if (reg->should_iterm_be_disconnected(fanout)) taken.push_back(fanout);
    CDB_ATOM_OTERM* source = datain ? datain->get_source() : nullptr;
    for (CDB_ATOM_ITERM* fanout : taken) {
        // Read before the rewiring, because the flags restored further down come from the
        // register's data input and say nothing of the fanout's own inversion.
        const bool was_inverted = fanout->is_inverted();
        m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(fanout, CDB_NET_ITERM::CONNECT_OPEN);
        if (source) {
            m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(source, fanout);
            m_net_util->restore_iterm_flags(flags, fanout);
            if (was_inverted) m_cdb_interface->fsyn_set_invert(fanout);
        } else if (datain && datain->is_vcc()) {
            connect_to_constant(fanout, 1);
        } else if (datain && datain->is_gnd()) {
            connect_to_constant(fanout, 0);
        } else {
            // The data input has neither a source nor a constant, so there is no value to pass on.
            // After the error the fanout is tied to 0 instead of being left open.
            RUVE_INTERNAL_ERROR("datain->is_gnd()");
            connect_to_constant(fanout, 0);
        }
    }
}

// ---------------------------------------------------------------------------
// Insertion
// ---------------------------------------------------------------------------

void RUVE_RTM::insert_single_register(RUVE_RTM_REG* reg) {
    // A record names its place by exactly one of an input and an output to add on. An input puts
    // the register in front of that one input; an output puts it behind the output, ahead of the
    // fanouts there. Both set or neither set is an error, and then nothing is inserted.
    if (!RUVE_CHECK(reg)) return;
    CDB_ATOM_OTERM* new_regout = nullptr;
    if (reg->get_add_on_iterm()) {
        if (reg->get_add_on_oterm()) {
            RUVE_INTERNAL_ERROR("!add_on_oterm");
            return;
        }
        new_regout = insert_single_register_on_iterm(reg);
    } else if (reg->get_add_on_oterm()) {
        new_regout = insert_single_register_on_oterm(reg);
    } else {
        RUVE_INTERNAL_ERROR("add_on_oterm");
        return;
    }
    // No output also covers the grounded input, where leaving out the register is the intended
    // result, so no error is raised here.
    if (!new_regout) return;
    CDB_ATOM_OTERM* ref_oterm = reg->get_ref_oterm();
    if (!ref_oterm) {
        RUVE_INTERNAL_ERROR("ref_oterm");
        return;
    }
    // The reference output gives the new one its root and its timing assignment. Recording the
    // root now matters, since get_root_regout reports an error for a new output that has no entry.
    set_parent_regout(new_regout, ref_oterm);
    if (m_api) m_api->copy_oterm_timing_assignment(ref_oterm, new_regout);
}

// Builds a register next to template_node with its control signals connected, but leaves the data
// input and the output unwired: the two insert functions do that, because the order of wiring
// differs between them. The name comes from the record's reference instance, the placement from
// the template. Missing terms are reported here without giving up the node, so callers test both
// terms again.
CDB_ATOM_NODE* RUVE_RTM::create_new_register_node(RUVE_RTM_REG* reg, CDB_ATOM_NODE* template_node) {
    if (!RUVE_CHECK(reg) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_cdb_interface)) return nullptr;
    if (!template_node) {
        RUVE_INTERNAL_ERROR("template_node");
        return nullptr;
    }
    if (!reg->get_ref_oterm()) {
        RUVE_INTERNAL_ERROR("m_ref_oterm");
        return nullptr;
    }
    HDB_INSTANCE_NAME* base_instance_name = reg->get_ref_instance_name();
    if (!base_instance_name) {
        RUVE_INTERNAL_ERROR("base_instance_name");
        return nullptr;
    }
    CDB_ATOM_NODE* new_reg_node = m_net_util->create_ff_node(template_node, base_instance_name);
    if (!new_reg_node) {
        RUVE_INTERNAL_ERROR("new_reg_node");
        return nullptr;
    }
    CDB_ATOM_ITERM* data_in = m_net_util->create_iterm(new_reg_node, DB_REGIN);
    if (!data_in) RUVE_INTERNAL_ERROR("data_in");
    CDB_ATOM_OTERM* regout = m_net_util->create_oterm(new_reg_node, new_reg_node, DB_REG_OUT, nullptr);
    if (!regout) RUVE_INTERNAL_ERROR("regout");
    // Power-up values other than 0 are built from inverters around it.
    new_reg_node->set_power_up(CDB_POWER_UP_LOW);
    if (m_api)
        m_api->insert_atom(new_reg_node, reg->get_node(), RUVE_RDB_TABLE_ACTION_RETIMED, DB_MAX_OUTPUT_PORT_TYPE, true,
                           nullptr);
    place_like(template_node, new_reg_node);
    // Goes through the control signals by port type. Those that are absent or not connected get no
    // input on the new register.
    for (auto it = reg->secondary_signals_begin(); it != reg->secondary_signals_end(); ++it) {
        const RUVE_RTM_SIGNAL* signal = it->second;
        if (!signal || !signal->is_connected()) continue;
        CDB_ATOM_ITERM* iterm = m_net_util->create_iterm(new_reg_node, it->first);
        if (!iterm) {
            RUVE_INTERNAL_ERROR("iterm");
            continue;
        }
        if (signal->is_vcc()) {
            // An enable tied to VCC is the same as no enable.
            if (it->first != DB_CLOCK_ENABLE) m_cdb_interface->fsyn_set_vcc(iterm);
        } else if (signal->is_gnd()) {
            m_cdb_interface->fsyn_set_gnd(iterm);
        } else {
            m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(signal->get_source(), iterm);
        }
        // Flags are put back only on an input that is in use. An enable tied to VCC was given no
        // connection above, so there is nothing for its flags to act on.
        if (iterm->is_used()) {
            ITERM_FLAGS flags = signal->get_flags();
            m_net_util->restore_iterm_flags(flags, iterm);
        }
    }
    return new_reg_node;
}

// Splits the connection into one input: former source -> register -> input. The input's inversion
// and other settings move ahead of the register, and a high power-up value is then built around
// it. The returned output is the register's own even when an inverter follows it, so the root is
// recorded for the register and not for the inverter.
CDB_ATOM_OTERM* RUVE_RTM::insert_single_register_on_iterm(RUVE_RTM_REG* reg) {
    if (!RUVE_CHECK(reg) || !RUVE_CHECK(m_net_util) || !RUVE_CHECK(m_cdb_interface)) return nullptr;
    CDB_ATOM_ITERM* iterm = reg->get_add_on_iterm();
    if (!RUVE_CHECK(iterm)) return nullptr;
    // A grounded input stays grounded: no register is made there (it would
    // read 0 for ever), and no parent or timing assignment is recorded.
    if (iterm->is_gnd()) return nullptr;
    CDB_ATOM_NODE* new_reg_node = create_new_register_node(reg, iterm->get_my_node());
    if (!new_reg_node) return nullptr;
    CDB_ATOM_OTERM* new_reg_regout = new_reg_node->get_output_term_by_type(DB_REG_OUT, 0);
    CDB_ATOM_ITERM* new_reg_datain = new_reg_node->get_input_term_by_type(DB_REGIN, 0);
    if (!new_reg_regout) RUVE_INTERNAL_ERROR("new_reg_regout");
    if (!new_reg_datain) RUVE_INTERNAL_ERROR("new_reg_datain");
    if (!new_reg_regout || !new_reg_datain) return new_reg_regout;
    // The constant state, the source and the flags must be read before the disconnect, which would
    // lose the first two, and before clear_iterm_settings wipes the third.
    const bool was_vcc = iterm->is_vcc();
    CDB_ATOM_OTERM* former_source = iterm->get_source();
    ITERM_FLAGS flags;
    m_net_util->set_iterm_flags(flags, iterm);
    m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(new_reg_regout, iterm);
    // Without this the input would keep its inversion while the register's data input receives a
    // copy of it, and the value would be inverted twice.
    clear_iterm_settings(iterm);
    if (former_source) {
        m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(former_source, new_reg_datain);
    } else if (was_vcc) {
        m_cdb_interface->fsyn_set_vcc(new_reg_datain);
    } else {
        RUVE_INTERNAL_ERROR("is_vcc");
    }
    // The input's settings go to the register's data input; its inversion
    // is then made by an inverter, since a register data input does not
    // invert.
    if (new_reg_datain->is_used()) m_net_util->restore_iterm_flags(flags, new_reg_datain);
    // Example with an inverted input fed by S and a high power-up. The flag is on the data input
    // by now, so the inverter placed there takes S inverted and gives S; the register holds S, and
    // the output inverter gives not S, as the input saw before. At power-up the register holds 0
    // and the input reads 1.
    if (reg->get_initial_condition() == RUVE_RTM_REG_IC_HIGH) change_initial_condition_on_register(new_reg_node);
    // Looked at again after the step above, which may have moved the inversion onto the input of a
    // new inverter. If so, the flag is already clear and no further inverter is made.
    new_reg_datain = new_reg_node->get_input_term_by_type(DB_REGIN, 0);
    if (new_reg_datain && new_reg_datain->get_source() && new_reg_datain->is_inverted()) {
        // The flag must be cleared before the inverter goes in: insert_inverter_on_iterm copies
        // the flags of this input to the LUT input, and an inversion left there would cancel the
        // one the LUT makes.
        m_cdb_interface->fsyn_clear_invert(new_reg_datain);
        insert_inverter_on_iterm(new_reg_datain, new_reg_node);
    }
    return new_reg_regout;
}

// Puts the register behind an output, so the fanouts of that output share one register. As in the
// input case, the register's own output is returned, not that of an inverter added for a high
// power-up.
CDB_ATOM_OTERM* RUVE_RTM::insert_single_register_on_oterm(RUVE_RTM_REG* reg) {
    if (!RUVE_CHECK(reg) || !RUVE_CHECK(m_net_util)) return nullptr;
    CDB_ATOM_OTERM* oterm = reg->get_add_on_oterm();
    if (!RUVE_CHECK(oterm)) return nullptr;
    CDB_ATOM_NODE* new_reg_node = create_new_register_node(reg, oterm->get_my_node());
    if (!new_reg_node) return nullptr;
    CDB_ATOM_OTERM* new_reg_regout = new_reg_node->get_output_term_by_type(DB_REG_OUT, 0);
    CDB_ATOM_ITERM* new_reg_datain = new_reg_node->get_input_term_by_type(DB_REGIN, 0);
    if (!new_reg_regout) RUVE_INTERNAL_ERROR("new_reg_regout");
    if (!new_reg_datain) RUVE_INTERNAL_ERROR("new_reg_datain");
    if (!new_reg_regout || !new_reg_datain) return new_reg_regout;
    // The old fanouts must leave before the register's data input joins the same output. In the
    // other order the data input would be moved along with them and the register would feed
    // itself.
    move_fanouts(oterm, new_reg_regout);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(oterm, new_reg_datain);
    if (reg->get_initial_condition() == RUVE_RTM_REG_IC_HIGH) change_initial_condition_on_register(new_reg_node);
    return new_reg_regout;
}

void RUVE_RTM::move_fanouts(CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to) {
    if (!RUVE_CHECK(from) || !RUVE_CHECK(to)) return;
    for (CDB_ATOM_ITERM* fanout : from->get_fanouts()) reconnect(fanout, to);
}

// Moves an input to another source. With a null source it is just disconnected and left open.
void RUVE_RTM::reconnect(CDB_ATOM_ITERM* iterm, CDB_ATOM_OTERM* source) {
    if (!RUVE_CHECK(iterm) || !RUVE_CHECK(m_net_util)) return;
    m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
    if (source) m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(source, iterm);
}

// Returns an input to plain settings once they have been copied to the input that now stands
// earlier on the path: no inversion, no pad-to-core delay chain, global type 0. Callers save the
// flags first, as they cannot be recovered afterwards.
void RUVE_RTM::clear_iterm_settings(CDB_ATOM_ITERM* iterm) {
    if (!RUVE_CHECK(iterm) || !RUVE_CHECK(m_cdb_interface)) return;
    if (iterm->is_inverted()) m_cdb_interface->fsyn_clear_invert(iterm);
    m_cdb_interface->fsyn_reset_delay_chain(iterm, DB_PAD_TO_CORE);
    m_cdb_interface->fsyn_set_connected_to_delay_chain(iterm, DB_PAD_TO_CORE, false);
    if (iterm->get_global_type() != 0)
        m_cdb_interface->fsyn_set_global(iterm, static_cast<CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM>(0));
}

// Makes a register that powers up at 0 look like one that powers up at 1, by inverting its data on
// the way in and again on the way out. A stored value passes unchanged: data 1 is held as 0 and
// read as 1. The power-up 0 meets only the output inverter and is read as 1.
void RUVE_RTM::change_initial_condition_on_register(CDB_ATOM_NODE* reg_node) {
    if (!RUVE_CHECK(reg_node)) return;
    CDB_ATOM_ITERM* datain = reg_node->get_input_term_by_type(DB_REGIN, 0);
    CDB_ATOM_OTERM* regout = reg_node->get_output_term_by_type(DB_REG_OUT, 0);
    if (!datain) RUVE_INTERNAL_ERROR("datain");
    if (!regout) RUVE_INTERNAL_ERROR("regout");
    // Both terms are needed before either inverter is made, since a single one would reverse the
    // value.
    if (!datain || !regout) return;
    insert_inverter_on_iterm(datain, reg_node);
    insert_inverter_on_oterm(regout, reg_node);
}

// Places an inverter between an input and its source, which must be an output. The input's
// settings go to the LUT input, so they still act on the original signal, and the inverter's
// output arrives plain.
void RUVE_RTM::insert_inverter_on_iterm(CDB_ATOM_ITERM* iterm, CDB_ATOM_NODE* template_node) {
    if (!RUVE_CHECK(iterm) || !RUVE_CHECK(m_net_util)) return;
    CDB_ATOM_OTERM* src_oterm = iterm->get_source();
    if (!src_oterm) {
        RUVE_INTERNAL_ERROR("src_oterm");
        return;
    }
    CDB_ATOM_NODE* inv_node = create_new_inverter(template_node);
    if (!inv_node) return;
    CDB_ATOM_ITERM* dataa = inv_node->get_input_term_by_type(DB_DATA_A, 0);
    CDB_ATOM_OTERM* combout = inv_node->get_output_term_by_type(DB_COMB_OUT, 0);
    if (!dataa || !combout) return;
    ITERM_FLAGS flags;
    // Saved while the input still has its settings and applied to the LUT input only after that is
    // connected to the old source.
    m_net_util->set_iterm_flags(flags, iterm);
    reconnect(iterm, combout);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(src_oterm, dataa);
    m_net_util->restore_iterm_flags(flags, dataa);
    clear_iterm_settings(iterm);
}

// Places an inverter behind an output and gives it the fanouts of that output. Afterwards the LUT
// input is the one fanout left, which post_retiming_operation_fix_merge_source relies on when it
// goes from a register to its inverter through the first fanout.
void RUVE_RTM::insert_inverter_on_oterm(CDB_ATOM_OTERM* oterm, CDB_ATOM_NODE* template_node) {
    if (!RUVE_CHECK(oterm) || !RUVE_CHECK(m_net_util)) return;
    CDB_ATOM_NODE* inv_node = create_new_inverter(template_node);
    if (!inv_node) return;
    CDB_ATOM_ITERM* dataa = inv_node->get_input_term_by_type(DB_DATA_A, 0);
    CDB_ATOM_OTERM* combout = inv_node->get_output_term_by_type(DB_COMB_OUT, 0);
    if (!dataa || !combout) return;
    move_fanouts(oterm, combout);
    // Connected after the fanouts have moved; done earlier, the LUT input would be moved too and
    // the inverter would drive itself.
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(oterm, dataa);
}

// Common base of inverters and constant cells: a new cell with a combinational output, placed like
// the template and given the mask. A LUT of 6 inputs has 2^6 = 64 entries, one for each bit of the
// mask. No input is made here, so callers add DATA_A themselves.
CDB_ATOM_NODE* RUVE_RTM::create_comb_cell(CDB_ATOM_NODE* template_node, unsigned long long mask) {
    if (!template_node) {
        RUVE_INTERNAL_ERROR("template_node");
        return nullptr;
    }
    if (!RUVE_CHECK(m_net_util)) return nullptr;
    CDB_ATOM_NODE* new_node = m_net_util->create_node(template_node);
    if (!new_node) {
        RUVE_INTERNAL_ERROR("new_node");
        return nullptr;
    }
    CDB_ATOM_OTERM* combout = m_net_util->create_oterm(new_node, new_node, DB_COMB_OUT, nullptr);
    if (!combout) RUVE_INTERNAL_ERROR("combout");
    set_new_node_properties(template_node, new_node);
    place_like(template_node, new_node);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(new_node, CDB_LUTMASK(6, mask), false);
    return new_node;
}

// Gives an inverter with its DATA_A input in place but nothing connected. A missing input is
// reported and the node is still returned, so callers test both terms before they rewire.
CDB_ATOM_NODE* RUVE_RTM::create_new_inverter(CDB_ATOM_NODE* template_node) {
    CDB_ATOM_NODE* inv_node =
        create_comb_cell(template_node, m_lutmask_index_complemented ? INVERTER_MASK_COMPLEMENTED : INVERTER_MASK_NATURAL);
    if (!inv_node) {
        RUVE_INTERNAL_ERROR("inv_node");
        return nullptr;
    }
    CDB_ATOM_ITERM* dataa = inv_node->get_input_term_by_type(DB_DATA_A, 0);
    if (!dataa) dataa = m_net_util->create_iterm(inv_node, DB_DATA_A);
    if (!dataa) RUVE_INTERNAL_ERROR("dataa");
    return inv_node;
}

// With constant 1 the 64 mask bits are 1, with constant 0 they are 0, so the output does not
// depend on any input. post_retiming_operation_fix_constant recognizes constant cells by these
// same two masks.
CDB_ATOM_NODE* RUVE_RTM::create_constant_node(CDB_ATOM_NODE* template_node, int constant) {
    if (!(constant == 0 || constant == 1)) {
        RUVE_INTERNAL_ERROR("constant == 0 || constant == 1");
        return nullptr;
    }
    CDB_ATOM_NODE* new_node = create_comb_cell(template_node, constant ? ~0ull : 0ull);
    // An open input (the mask reads none): a logic cell keeps one term.
    if (new_node && !new_node->get_input_term_by_type(DB_DATA_A, 0)) m_net_util->create_iterm(new_node, DB_DATA_A);
    if (new_node) RUVE_DEBUG.msg(2, "Created constant node < %d > for constant < %d >", new_node->get_id(), constant);
    return new_node;
}

// Drives the input from a constant cell made for this call alone. Several calls therefore give
// several equal cells; on a carry chain the later merge step brings their inputs together on one.
// If the cell cannot be made, the input keeps the connection it has.
void RUVE_RTM::connect_to_constant(CDB_ATOM_ITERM* iterm, int constant) {
    if (!RUVE_CHECK(iterm) || !RUVE_CHECK(m_net_util)) return;
    CDB_ATOM_NODE* new_node = create_constant_node(iterm->get_my_node(), constant);
    CDB_ATOM_OTERM* combout = new_node ? new_node->get_output_term_by_type(DB_COMB_OUT, 0) : nullptr;
    if (!combout) return;
    if (iterm->is_connected())
        m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
    m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(combout, iterm);
}

void RUVE_RTM::set_new_node_properties(CDB_ATOM_NODE* template_node, CDB_ATOM_NODE* new_node) {
    if (!RUVE_CHECK(m_api)) return;
    m_api->insert_atom(new_node, template_node, RUVE_RDB_TABLE_ACTION_RETIMED, DB_MAX_OUTPUT_PORT_TYPE, true, nullptr);
}

// Gives the new node the same coordinates as the template, sub-location included, so both share
// one spot in the chip map. If there is no map or the template has no location, the new node gets
// none.
void RUVE_RTM::place_like(CDB_ATOM_NODE* template_node, CDB_ATOM_NODE* new_node) {
    RUVE_CHIP_MAP* chip_map = m_api ? m_api->get_fsyn_chip_map() : nullptr;
    if (!chip_map || !template_node || !new_node) return;
    RUVE_LOC template_location;
    if (!chip_map->get_node_location(template_node->get_id(), &template_location)) return;
    RUVE_LOC location;
    location.x_loc = template_location.x_loc;
    location.y_loc = template_location.y_loc;
    location.sub_loc = template_location.sub_loc;
    // The saved-information index is not taken over from the template: the new node starts with
    // -1.
    location.saved_info_index = -1;
    chip_map->set_node_location(new_node->get_id(), location);
}

// ---------------------------------------------------------------------------
// Roots of new register outputs
// ---------------------------------------------------------------------------

CDB_ATOM_OTERM* RUVE_RTM::get_root_regout(CDB_ATOM_OTERM* oterm) {
    if (!RUVE_CHECK(oterm)) return nullptr;
    // An output that is not new is its own root. For a new one a single lookup is enough, because
    // set_parent_regout stores the root itself and not the next output up the line.
    if (!oterm->is_new()) return oterm;
    auto found = m_regout_parent.find(oterm);
    if (found == m_regout_parent.end()) {
        RUVE_INTERNAL_ERROR("m_regout_parent.find(oterm) != m_regout_parent.end()");
        return nullptr;
    }
    if (!found->second) RUVE_INTERNAL_ERROR("root_regout");
    return found->second;
}

// Keeps the parent map flat. If B is new with parent A from the old netlist, B is stored with root
// A. If C is then made with parent B, the entry of B is looked up and C is stored with root A as
// well, not with B. A new parent must therefore have been recorded before its children.
void RUVE_RTM::set_parent_regout(CDB_ATOM_OTERM* oterm, CDB_ATOM_OTERM* parent) {
    if (!RUVE_CHECK(oterm) || !RUVE_CHECK(parent)) return;
    if (oterm == parent || !oterm->is_new()) return;
    if (!parent->is_new()) {
        set_regout_root(oterm, parent);
        return;
    }
    auto found = m_regout_parent.find(parent);
    if (found == m_regout_parent.end()) {
        RUVE_INTERNAL_ERROR("m_regout_parent.find(parent) != m_regout_parent.end()");
        return;
    }
    if (!found->second) {
        RUVE_INTERNAL_ERROR("root_regout");
        return;
    }
    set_regout_root(oterm, found->second);
}

// Keeps the two maps in step: the first leads from an output to its root, the second from a root
// to the outputs under it. An output that already had a root is taken out of the old root's set
// first, so it does not stand in two sets.
void RUVE_RTM::set_regout_root(CDB_ATOM_OTERM* oterm, CDB_ATOM_OTERM* root) {
    CDB_ATOM_OTERM*& entry = m_regout_parent[oterm];
    if (entry) {
        auto children = m_regout_children.find(entry);
        if (children != m_regout_children.end()) children->second.erase(oterm);
    }
    entry = root;
    m_regout_children[root].insert(oterm);
}

// Drops an output from both maps, as an output or as a root. If A is the root of B and C,
// forgetting A leaves B with root B and C with root C, so no entry points to A any more.
void RUVE_RTM::forget_regout(CDB_ATOM_OTERM* oterm) {
    auto found = m_regout_parent.find(oterm);
    if (found != m_regout_parent.end()) {
        // For an output that is its own root this is its own set. Taking it out here keeps it from
        // being found among the orphans below and entered again.
        auto siblings = m_regout_children.find(found->second);
        if (siblings != m_regout_children.end()) siblings->second.erase(oterm);
        m_regout_parent.erase(found);
    }
    auto children = m_regout_children.find(oterm);
    if (children == m_regout_children.end()) return;
    // Each output rooted here took a copy of this output's timing
    // assignment when it was made: it stands for itself from now on.
    const std::set<CDB_ATOM_OTERM*, RUVE_RTM_OTERM_LESS> orphans = children->second;
    // The set is erased before the children get new roots, so set_regout_root finds no old set for
    // them. This is why the loop below runs over a copy.
    m_regout_children.erase(children);
    for (CDB_ATOM_OTERM* child : orphans) set_regout_root(child, child);
}

// ---------------------------------------------------------------------------
// Register merge after an operation across a carry chain
// ---------------------------------------------------------------------------

void RUVE_RTM::post_retiming_operation_fix(RUVE_RTM_OP* retiming_operation) {
    if (!retiming_operation) {
        RUVE_INTERNAL_ERROR("retiming_operation");
        return;
    }
    // Operations without a carry chain head need no merge. For the others, registers and constants
    // made input by input can be equal along the chain, and inputs fed by equal ones are brought
    // onto the first found.
    CDB_ATOM_NODE* head = retiming_operation->get_carry_chain_head();
    if (!head) return;
    std::vector<CDB_ATOM_NODE*> carry_chain;
    build_carry_chain_for_node(head, &carry_chain);
    // Plain registers and those between two inverters are kept in separate maps. The same source
    // can feed both kinds, and records of one kind must not be matched with the other, as their
    // power-up values differ. The maps and the two constant outputs last for this one call.
    REG_VEC_MAP oterm_to_reg_map;
    REG_VEC_MAP oterm_to_inv_reg_map;
    CDB_ATOM_OTERM* vcc_oterm_ptr = nullptr;
    CDB_ATOM_OTERM* gnd_oterm_ptr = nullptr;
    for (CDB_ATOM_NODE* local_node : carry_chain) {
        if (!local_node) {
            RUVE_INTERNAL_ERROR("local_node");
            continue;
        }
        for (DB_INPUT_PORT_TYPE port : m_retimeable_iterms) {
            CDB_ATOM_ITERM* iterm = connected_input(local_node, port);
            if (!iterm || !iterm->get_source()) continue;
            post_retiming_operation_fix_iterm(iterm, &oterm_to_reg_map, &oterm_to_inv_reg_map, &vcc_oterm_ptr,
                                              &gnd_oterm_ptr);
        }
    }
    post_retiming_operation_fix_cleanup(&oterm_to_reg_map, &oterm_to_inv_reg_map);
}

void RUVE_RTM::post_retiming_operation_fix_iterm(CDB_ATOM_ITERM* iterm, REG_VEC_MAP* oterm_to_reg_map,
                                                 REG_VEC_MAP* oterm_to_inv_reg_map, CDB_ATOM_OTERM** vcc_oterm_ptr,
                                                 CDB_ATOM_OTERM** gnd_oterm_ptr) {
    if (!(iterm && iterm->is_connected())) {
        RUVE_INTERNAL_ERROR("iterm && iterm->is_connected()");
        return;
    }
    // Constants come first. An input handled there, even if it was not moved, is not examined for
    // a register.
    if (post_retiming_operation_fix_constant(iterm, vcc_oterm_ptr, gnd_oterm_ptr)) return;
    post_retiming_operation_fix_reg(iterm, oterm_to_reg_map, oterm_to_inv_reg_map);
}

// Returns true if the input is fed by a constant cell. The first such cell of each value becomes
// the shared one. If G1 feeds the first grounded input and G2 the next, the second input is moved
// to G1; the cell of G2 is not removed here.
bool RUVE_RTM::post_retiming_operation_fix_constant(CDB_ATOM_ITERM* iterm, CDB_ATOM_OTERM** vcc_oterm_ptr,
                                                    CDB_ATOM_OTERM** gnd_oterm_ptr) {
    if (!vcc_oterm_ptr) RUVE_INTERNAL_ERROR("vcc_oterm_ptr");
    if (!gnd_oterm_ptr) RUVE_INTERNAL_ERROR("gnd_oterm_ptr");
    if (!iterm || !vcc_oterm_ptr || !gnd_oterm_ptr || !RUVE_CHECK(m_net_util)) return false;
    CDB_ATOM_OTERM* oterm = iterm->get_source();
    if (!oterm) {
        RUVE_INTERNAL_ERROR("oterm");
        return false;
    }
    CDB_ATOM_NODE* src_node = oterm->get_my_node();
    if (!src_node) {
        RUVE_INTERNAL_ERROR("src_node");
        return false;
    }
    if (!src_node->is_lcell_comb()) return false;
    const unsigned long long mask = m_net_util->get_lutmask(src_node);
    // An all-zero mask means constant 0 and an all-one mask constant 1, whatever the inputs are. A
    // mask with both 0 and 1 bits is not taken as a constant.
    CDB_ATOM_OTERM** known = mask == 0ull ? gnd_oterm_ptr : (mask == ~0ull ? vcc_oterm_ptr : nullptr);
    if (!known) return false;
    if (*known && *known != oterm)
        reconnect(iterm, *known);
    else if (!*known)
        *known = oterm;
    return true;
}

void RUVE_RTM::post_retiming_operation_fix_reg(CDB_ATOM_ITERM* iterm, REG_VEC_MAP* oterm_to_reg_map,
                                               REG_VEC_MAP* oterm_to_inv_reg_map) {
    if (!RUVE_CHECK(iterm)) return;
    bool inverted = false;
    CDB_ATOM_NODE* reg_node = get_generic_reg_on_iterm_bwd(iterm, &inverted);
    // Registers are keyed by their data source and controls alone, which
    // says nothing of a register that powers up high, inverts its data or
    // has an asynchronous load: such a register (any the moves refuse) is
    // never merged.
    if (!reg_node || !is_reg_node_good_for_retiming(reg_node)) return;
    CDB_ATOM_ITERM* datain = reg_node->get_input_term_by_type(DB_REGIN, 0);
    CDB_ATOM_OTERM* data_source = datain ? datain->get_source() : nullptr;
    if (!data_source) return;
    // The list holds the registers already seen with the same data source in the same form. A null
    // list means the form was not recognized, and the input then keeps its own register.
    RUVE_RTM_REG_LIST* reg_vec =
        post_retiming_operation_fix_get_reg_vec_at_oterm(data_source, inverted, oterm_to_reg_map, oterm_to_inv_reg_map);
    if (reg_vec) post_retiming_operation_fix_merge_source(iterm, reg_vec, reg_node, inverted);
}

RUVE_RTM_REG_LIST* RUVE_RTM::post_retiming_operation_fix_get_reg_vec_at_oterm(CDB_ATOM_OTERM* oterm, bool inverted,
                                                                             REG_VEC_MAP* oterm_to_reg_map,
                                                                             REG_VEC_MAP* oterm_to_inv_reg_map) {
    if (!oterm) {
        RUVE_INTERNAL_ERROR("oterm");
        return nullptr;
    }
    if (!oterm_to_reg_map) RUVE_INTERNAL_ERROR("oterm_to_reg_map");
    if (!oterm_to_inv_reg_map) RUVE_INTERNAL_ERROR("oterm_to_inv_reg_map");
    if (!oterm_to_reg_map || !oterm_to_inv_reg_map) return nullptr;
    CDB_ATOM_OTERM* key = oterm;
    REG_VEC_MAP* map = oterm_to_reg_map;
    if (inverted) {
        // The power-up-high form: the register's data input comes from an
        // inverting wire LUT, whose input source is the key.
        CDB_ATOM_NODE* inv_node = oterm->get_my_node();
        DB_INPUT_PORT_TYPE port = DB_MAX_INPUT_PORT_TYPE;
        bool inverting = false;
        // Without an inverting wire LUT ahead of the data input, the register does not have the
        // form made by change_initial_condition_on_register. It is left unmerged and no error is
        // raised.
        if (!inv_node || !is_wire_lut(inv_node, &port, &inverting) || !inverting) return nullptr;
        CDB_ATOM_ITERM* inv_iterm = inv_node->get_input_term_by_type(port, 0);
        if (!inv_iterm) {
            RUVE_INTERNAL_ERROR("inv_iterm");
            return nullptr;
        }
        // Keyed by the source behind the inverter, since registers of this form have separate
        // input inverters. With S -> inv1 -> R1 and S -> inv2 -> R2, the data sources of R1 and R2
        // differ, but both get the key S and can be compared.
        key = inv_iterm->get_source();
        if (!key) {
            RUVE_INTERNAL_ERROR("oterm");
            return nullptr;
        }
        map = oterm_to_inv_reg_map;
    }
    // A new key starts with a null pointer, and its list is made on first use. The map owns the
    // list until post_retiming_operation_fix_cleanup frees it.
    RUVE_RTM_REG_LIST*& reg_vec = (*map)[key];
    if (!reg_vec) reg_vec = mem_new_wrapper<RUVE_RTM_REG_LIST>(__FILE__);
    return reg_vec;
}

void RUVE_RTM::post_retiming_operation_fix_merge_source(CDB_ATOM_ITERM* iterm, RUVE_RTM_REG_LIST* reg_vec,
                                                        CDB_ATOM_NODE* reg_node, bool inverted) {
    if (!reg_vec) RUVE_INTERNAL_ERROR("reg_vec");
    if (!reg_node) RUVE_INTERNAL_ERROR("reg");
    if (!RUVE_CHECK(iterm) || !reg_vec || !reg_node) return;
    // The candidate record is owned here until it is either deleted after a merge or handed to the
    // list at the end. Records in the list share the data source already, so the compatibility
    // test is left to compare the rest.
    RUVE_RTM_REG* candidate = new_lcell_reg_record(reg_node);
    for (RUVE_RTM_REG* record : *reg_vec) {
        if (!record) {
            RUVE_INTERNAL_ERROR("reg");
            continue;
        }
        if (!are_registers_compatible(record, candidate, nullptr)) continue;
        CDB_ATOM_NODE* merge_node = record->get_node();
        CDB_ATOM_OTERM* merge_oterm = merge_node ? merge_node->get_output_term_by_type(DB_REG_OUT, 0) : nullptr;
        if (!merge_node) RUVE_INTERNAL_ERROR("merge_node");
        if (!merge_oterm) RUVE_INTERNAL_ERROR("merge_oterm");
        if (!merge_node || !merge_oterm) break;
        if (inverted) {
            // In the inverted form the chain input must be fed by the inverter behind the
            // register, not by the register. The first fanout of the register output is taken as
            // the input of that inverter.
            CDB_ATOM_ITERM* inv_iterm = merge_oterm->get_first_fanout();
            if (!inv_iterm) {
                RUVE_INTERNAL_ERROR("inv_iterm");
                break;
            }
            merge_node = inv_iterm->get_my_node();
            merge_oterm = merge_node->get_output_term_by_type(DB_COMB_OUT, 0);
            if (!merge_oterm) {
                RUVE_INTERNAL_ERROR("merge_oterm");
                break;
            }
        }
        // If the chain input is already on the shared output, for instance because one register
        // feeds two chain inputs, nothing is rewired. Otherwise only this input moves: the
        // register it leaves is not deleted, and its other fanouts stay.
        if (iterm->get_source() != merge_oterm) reconnect(iterm, merge_oterm);
        RUVE_DEBUG.msg(2, "Merging src reg < %d > into < %d >", reg_node->get_id(), merge_node->get_id());
        if (m_api) m_api->fsyn_debug_checkpoint(__FILE__, __LINE__, false);
        mem_delete_wrapper(candidate);
        return;
    }
    // No match was found, or the matching record lacked a usable output. The register is kept as
    // one that later inputs can merge into, and the list now owns the record.
    reg_vec->push_back(candidate);
}

// Frees the records first, then the lists that held them, and empties the maps so that no freed
// pointer remains in them. The registers in the netlist are not touched.
void RUVE_RTM::post_retiming_operation_fix_cleanup(REG_VEC_MAP* oterm_to_reg_map, REG_VEC_MAP* oterm_to_inv_reg_map) {
    for (REG_VEC_MAP* map : {oterm_to_reg_map, oterm_to_inv_reg_map}) {
        if (!map) continue;
        for (auto& entry : *map) {
            if (!entry.second) continue;
            RUVE_RTM_OP::free_list_of_regs(entry.second);
            mem_delete_wrapper(entry.second);
        }
        map->clear();
    }
}
