// Register retiming: the answers of the family operations of a family class
// whose push planning and commit are not built yet.  They move nothing: the
// predicates refuse every push, the planning answers no register, and the
// committing operations (which no plan can reach) report the internal error
// "not built for this family" and change nothing.
#pragma once

#include "db/ruve/ruve_retiming.h"

// Expands to out-of-class member definitions, so CLASS must declare each of these members and a
// report_not_built() callable without arguments. The definitions are not inline: expand the macro
// in one source file per class, not in a shared header. is_register_complex and
// has_self_control_loop answer true where the other predicates answer false, because for those two
// true is the answer that keeps a register in place. Output arguments stay as the caller set them,
// except that set_ports_number_and_names writes a count of 0, so a loop over the ports runs zero
// times. A line comment inside the macro would swallow its continued lines.
#define RUVE_RETIMING_DEFINE_UNBUILT_SLOTS(CLASS)                                                               \
    void CLASS::insert_all_non_crit_fanins(CDB_ATOM_NODE*, NODE_SET*) {}                                        \
    void CLASS::insert_non_crit_fanins(CDB_ATOM_NODE*, DB_INPUT_PORT_TYPE, NODE_SET*, int) {}                   \
    void CLASS::insert_node_to_demux(CDB_ATOM_NODE*) {}                                                         \
    int CLASS::demux_nodes() { return 0; }                                                                      \
    bool CLASS::has_embedded_kesmin_reg(CDB_ATOM_NODE*) { return false; }                                       \
    bool CLASS::get_valid_embedded_kesmin_reg(CDB_ATOM_NODE*, RETIME_REG*) { return false; }                    \
    CDB_ATOM_OTERM* CLASS::get_belvick_sumout(CDB_ATOM_NODE*) { return nullptr; }                              \
    CDB_ATOM_OTERM* CLASS::get_hsadder_sumout1(CDB_ATOM_NODE*) { return nullptr; }                             \
    CDB_ATOM_OTERM* CLASS::backward_push_get_reg(CDB_ATOM_ITERM*, RETIME_REG*, bool) { return nullptr; }       \
    bool CLASS::backward_push_create_regs(CDB_ATOM_NODE*, const RETIME_REG&, bool*, bool*) { return false; }    \
    void CLASS::set_ports_number_and_names(CDB_ATOM_NODE*, int* count, DB_INPUT_PORT_TYPE*) {                   \
        if (count) *count = 0;                                                                                  \
    }                                                                                                           \
    bool CLASS::is_a_kesmin_qfbk_connection(CDB_ATOM_NODE*, CDB_ATOM_ITERM*, DB_INPUT_PORT_TYPE) { return false; } \
    bool CLASS::is_a_kesmin_synch_data_iterm(CDB_ATOM_ITERM*) { return false; }                                 \
    bool CLASS::forward_push_get_reg(CDB_ATOM_ITERM*, RETIME_REG*) { return false; }                            \
    bool CLASS::forward_push_create_regs(CDB_ATOM_NODE*, const RETIME_REG&, bool*, bool*) { return false; }     \
    bool CLASS::is_retime_possible(CDB_ATOM_NODE*) { return false; }                                            \
    bool CLASS::is_a_kesmin_reg_cascade_in_connected(CDB_ATOM_NODE*) { return false; }                          \
    bool CLASS::is_register_complex(CDB_ATOM_NODE*, bool) { return true; }                                      \
    bool CLASS::has_self_control_loop(CDB_ATOM_NODE*) { return true; }                                         \
    void CLASS::add_retime_iterm(const RETIME_REG&, CDB_ATOM_NODE*, DB_INPUT_PORT_TYPE, bool) {}                \
    bool CLASS::is_invertible_iterm(CDB_ATOM_ITERM*) { return false; }                                          \
    void CLASS::use_m_fsyn_cdb_interface_remove_register(CDB_ATOM_NODE*) { report_not_built(); }                \
    void CLASS::connect_to_reg_source(CDB_ATOM_ITERM*) { report_not_built(); }                                  \
    void CLASS::insert_register_on_oterm(CDB_ATOM_OTERM*, RETIME_REG) { report_not_built(); }                   \
    void CLASS::insert_register(const RETIME_ITERM&) { report_not_built(); }                                    \
    void CLASS::delete_register(CDB_ATOM_NODE*) { report_not_built(); }                                         \
    bool CLASS::has_critical_inputs(CDB_ATOM_NODE*) { return false; }                                           \
    bool CLASS::oslack_less_islack(CDB_ATOM_NODE*, double, bool) { return false; }

// The four slots the 6-LUT class leaves pure, for its leaves.
#define RUVE_RETIMING_DEFINE_UNBUILT_INVERTER_SLOTS(CLASS)                       \
    bool CLASS::is_wire_lut_inverting(CDB_ATOM_NODE*) { return false; }          \
    bool CLASS::is_inverter(CDB_ATOM_NODE*) { return false; }                    \
    void CLASS::create_inverter(CDB_ATOM_ITERM*) { report_not_built(); }         \
    CDB_ATOM_NODE* CLASS::create_buffer(CDB_ATOM_ITERM*) {                       \
        report_not_built();                                                      \
        return nullptr;                                                          \
    }
