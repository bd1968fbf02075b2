/*
 * Edits the atoms of a netlist: their terminals, constant ties, LUT masks, MAC and RAM settings,
 * boundary ports, and the creation of new atoms. Where an edit has a record in the log, the method
 * writes it beside the change when m_logging is set, so the order of records follows the order of
 * edits. Some records are written before the change, while the old state can still be read, and
 * others after it, once the change is known to have worked. Edits without a record go through
 * report_unlogged_edit or, like the atom creators, are simply not logged here. Failed checks go to
 * RUVE_INTERNAL_ERROR or RUVE_CHECK.
 */
#include "db/ruve/ruve_cdb_interface.h"

#include <utility>

#include "db/ruve/ruve_global.h"
#include "suite/bpm/bpm.h"
#include "suite/cut/cut.h"
#include "suite/mem/mem.h"

// Logging is on only when it is asked for and a log is given. The methods test m_logging alone
// before they use m_log, so m_logging being true must imply that m_log is not null. With logging
// off, m_log is null even if the caller passed a log.
RUVE_CDB_INTERFACE::RUVE_CDB_INTERFACE(bool logging, RUVE_LOG* log)
    : m_logging(logging && log != nullptr), m_log(logging ? log : nullptr) {
    RUVE_DEBUG.msg(100, "Constructed %s", "RUVE_CDB_INTERFACE");
}

RUVE_CDB_INTERFACE::~RUVE_CDB_INTERFACE() { RUVE_DEBUG.msg(100, "Destroyed %s", "RUVE_CDB_INTERFACE"); }

// ---------------------------------------------------------------------------
// Constant ties and LUT masks
// ---------------------------------------------------------------------------

void RUVE_CDB_INTERFACE::set_constant(CDB_ATOM_ITERM* iterm, bool gnd) {
    // A terminal that has a source is taken off it before it is tied. The removal is logged first
    // because the log gets only the terminal, and after the disconnect the terminal no longer
    // leads to its old source.
    if (iterm->is_connected()) {
        if (m_logging) m_log->log_remove_connection(iterm);
        iterm->disconnect_from_source(CDB_NET_ITERM::CONNECT_OPEN);
    }
    if (gnd)
        iterm->set_gnd();
    else
        iterm->set_vcc();
    // The log shows a tie as a connection from a pseudo source, with the node's info stored ahead
    // of it. fsyn_set_iterm_properties records a changed tie with the same pair of calls, so keep
    // the two in step.
    if (m_logging) {
        m_log->log_store_node_info(iterm->get_my_node());
        m_log->log_add_connection(gnd ? gnd_pseudo_source() : vcc_pseudo_source(), iterm);
    }
}

// Sets the mask on the node and logs it. The flag `sum` picks only the kind of log record; the
// node gets the same set_lutmask call either way.
void RUVE_CDB_INTERFACE::set_lutmask_logged(CDB_ATOM_NODE* node, const CDB_LUTMASK& mask, bool flag, bool sum) {
    // Sampled before the mask is set, because set_lutmask may give the node a data F terminal. The
    // second lookup below compares against this value to tell a new terminal from one that was
    // there already.
    const bool had_data_f = node->get_input_term_by_type(DB_DATA_F, 0) != nullptr;
    node->set_lutmask(mask, flag);
    if (!m_logging) return;
    // The new terminal is recorded ahead of the mask, so the log names the terminal before the
    // mask that brought it in.
    if (!had_data_f && node->get_input_term_by_type(DB_DATA_F, 0)) m_log->log_create_iterm(node, DB_DATA_F, 0);
    if (sum)
        m_log->log_set_sum_lutmask(node, mask, flag);
    else
        m_log->log_set_lutmask(node, mask, flag);
}

// ---------------------------------------------------------------------------
// Terminals
// ---------------------------------------------------------------------------

void RUVE_CDB_INTERFACE::place_input_term(CDB_ATOM_NODE* node, CDB_ATOM_ITERM* iterm, DB_INPUT_PORT_TYPE port,
                                          unsigned short index) {
    // Puts the terminal into the node's input table. Positions below get_num_fixed_input_slots()
    // belong to one port each; the positions after them are shared by the unordered inputs. With 4
    // fixed slots and a table of 7, a port that maps to slot 2 goes to position 2, while one that
    // maps to slot 4 or higher takes the first free position among 4, 5 and 6, or a new one at the
    // end.
    const unsigned short slot = node->implements(port);
    if (slot == CDB_NO_PORT_SLOT) RUVE_INTERNAL_ERROR("node->implements(port_type)");
    if (!iterm->is_used_as(port)) RUVE_INTERNAL_ERROR("new_iterm->is_used_as(port_type)");

    const unsigned short fixed_slots = node->get_num_fixed_input_slots();
    if (slot < fixed_slots) {
        // A fixed slot holds a single terminal, so an index other than 0 has no meaning there.
        if (index != 0) RUVE_INTERNAL_ERROR("unordered_index == 0");
        // The node can turn the terminal down here when the slot is taken. Nothing is returned to
        // say so; fsyn_create_new_iterm finds out from the terminal's position, which is then
        // negative.
        node->set_type_unsafe_input_term(slot, iterm);
        return;
    }
    // An unordered input: the first free table position after the fixed
    // slots, else a new position at the end.
    const int table_size = node->get_num_input_terms();
    for (int pos = fixed_slots; pos < table_size; ++pos) {
        if (!node->get_type_unsafe_input_term(pos)) {
            node->set_type_unsafe_input_term(pos, iterm);
            // The index is the terminal's own number and is independent of its place in the table:
            // index 5 may sit at the first free position. It has to be stored on the terminal,
            // since the position does not give it back.
            iterm->set_unordered_index(index);
            return;
        }
    }
    node->insert_type_unsafe_unordered_fanin_term(iterm);
    iterm->set_unordered_index(index);
}

// Creates a terminal on the node, places it, and hands it back both as the result and through
// iterm_out, which may be null. On failure both are null, the terminal is freed and no log record
// is written, so a caller may test either one.
CDB_ATOM_ITERM* RUVE_CDB_INTERFACE::fsyn_create_new_iterm(MEM_SEGMENT* segment, CDB_ATOM_ITERM** iterm_out,
                                                          CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port,
                                                          unsigned short index) {
    if (iterm_out) *iterm_out = nullptr;
    CDB_ATOM_ITERM* iterm = node->create_input_term(segment, port);
    place_input_term(node, iterm, port, index);
    // A negative position means that place_input_term did not get the terminal into the table.
    if (iterm->get_position() < 0) {
        // The slot holds another term (reported by the atom): nothing is created.
        mem_delete_wrapper(iterm);
        return nullptr;
    }
    // Usage and delay chain are set only on a terminal that has its place, and the log record
    // comes last, so the log holds creations that succeeded.
    iterm->set_usage_as(port);
    iterm->set_connected_to_delay_chain(DB_PAD_TO_CORE, false);
    if (iterm_out) *iterm_out = iterm;
    if (m_logging) m_log->log_create_iterm(node, port, index);
    return iterm;
}

// Places a terminal the caller already has; it creates none and writes no log record. A terminal
// that finds no place is not freed here, unlike in fsyn_create_new_iterm.
void RUVE_CDB_INTERFACE::fsyn_set_input_term_by_type_and_create_if_necessary(CDB_ATOM_NODE* node,
                                                                             CDB_ATOM_ITERM* iterm,
                                                                             DB_INPUT_PORT_TYPE port,
                                                                             unsigned short index) {
    place_input_term(node, iterm, port, index);
}

// The output counterpart of fsyn_create_new_iterm, with the same outcome on failure: null result,
// null oterm_out, nothing logged. The output index is fixed at 0, so a port gets at most one
// terminal this way.
CDB_ATOM_OTERM* RUVE_CDB_INTERFACE::fsyn_create_new_oterm(MEM_SEGMENT* segment, CDB_ATOM_OTERM** oterm_out,
                                                          CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port,
                                                          HDB_INSTANCE_NAME* name) {
    if (oterm_out) *oterm_out = nullptr;
    CDB_ATOM_OTERM* oterm = node->create_output_term(segment, port, 0);
    node->set_output_term_by_type(oterm, port, 0);
    if (oterm->get_position() < 0) {
        // The slot holds another term (reported by the atom): nothing is created.
        mem_delete_wrapper(oterm);
        return nullptr;
    }
    // The name is given only after the terminal has its slot, so a refused terminal is freed
    // without ever having taken the name.
    oterm->set_instance_name(name);
    if (oterm_out) *oterm_out = oterm;
    if (m_logging) m_log->log_create_oterm(node, port, name);
    return oterm;
}

void RUVE_CDB_INTERFACE::fsyn_replace_input_term_by_type(CDB_ATOM_NODE* node, CDB_ATOM_ITERM* replacement,
                                                         DB_INPUT_PORT_TYPE port) {
    // Logged before the swap, while the node still holds the terminal that is about to be taken
    // off.
    if (m_logging) m_log->log_replace_input_term_by_type(node, replacement, port);
    // The term taken off belongs to nobody any more: free it (its destructor
    // takes it out of its source's fanout list).
    CDB_ATOM_ITERM* old = node->replace_input_term_by_type(replacement, port);
    // Null means the swap took nothing off, so there is nothing to free. Otherwise callers must
    // not use a pointer to the old terminal after this call.
    if (old) mem_delete_wrapper(old);
}

// ---------------------------------------------------------------------------
// Terminal properties
// ---------------------------------------------------------------------------

void RUVE_CDB_INTERFACE::fsyn_set_iterm_properties(CDB_ATOM_ITERM* iterm, bool invert,
                                                   CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM global, DB_DELAY_CHAIN_TYPE chain,
                                                   bool connected, bool use_index, int chain_index,
                                                   bool user_chain) {
    // Nothing to do when the terminal has these properties already (the
    // pad-to-core chain is compared, whatever `chain` says).
    if (iterm->is_inverted() == invert && iterm->get_global_type() == global &&
        iterm->is_connected_to_delay_chain(DB_PAD_TO_CORE) == connected &&
        iterm->use_delay_chain(DB_PAD_TO_CORE) == use_index &&
        (!use_index || iterm->get_delay_chain_index(DB_PAD_TO_CORE) == chain_index) &&
        iterm->has_user_delay_chain(DB_PAD_TO_CORE) == user_chain)
        return;

    // Logged before any setter runs, so the terminal still has its old properties at this point. A
    // call that changes nothing has returned above and leaves no record.
    if (m_logging)
        m_log->log_set_iterm_properties(iterm, invert, global, chain, connected, use_index, chain_index, user_chain);

    // On a constant tie the invert flag is the constant: record its change
    // as a new tie (flag on: GND, flag off: VCC).
    if (m_logging && iterm->is_tied() && iterm->is_inverted() != invert) {
        // This must run before set_inverted, because afterwards the old and new flags are equal
        // and the change cannot be seen. For example, a terminal tied to VCC has the flag off; a
        // call with invert true records a connection from the GND pseudo source, and the flag set
        // below then makes the tie GND.
        m_log->log_store_node_info(iterm->get_my_node());
        m_log->log_add_connection(invert ? gnd_pseudo_source() : vcc_pseudo_source(), iterm);
    }
    iterm->set_inverted(invert);
    iterm->set_global_type(global);

    if (chain != DB_PAD_TO_CORE) RUVE_INTERNAL_ERROR("chain_type == ::DB_PAD_TO_CORE");
    // The reset comes before the three settings that follow, as it would otherwise undo them. An
    // index is written only when use_index is true, which is also the only case in which the
    // comparison at the top looks at chain_index.
    iterm->reset_delay_chain(DB_PAD_TO_CORE);
    iterm->set_connected_to_delay_chain(chain, connected);
    if (use_index) iterm->set_delay_chain_index(chain, chain_index);
    iterm->set_user_delay_chain(chain, user_chain);
}

// ---------------------------------------------------------------------------
// MAC block ports
// ---------------------------------------------------------------------------

// The atom must be a MAC block; a null atom is not used further.
#define RUVE_CHECK_MAC_ATOM(mac)                                                        \
    do {                                                                                \
        if (!((mac) && ((mac)->is_mac_mult() || (mac)->is_mac_out())))                  \
            RUVE_INTERNAL_ERROR("mac && (mac->is_mac_mult() || mac->is_mac_out())");    \
        if (!(mac)) return;                                                             \
    } while (0)

// The six MAC port setters follow the same steps: check the atom, make the change through
// CUT_MAC_UTIL, then log it with the same arguments. The `return` inside the macro leaves the
// setter itself, so a null atom is neither changed nor logged.
void RUVE_CDB_INTERFACE::fsyn_set_input_port_clock(CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, int clock) {
    RUVE_CHECK_MAC_ATOM(mac);
    CUT_MAC_UTIL::set_input_port_clock(mac, port, clock);
    if (m_logging) m_log->log_set_input_port_clock(mac, port, clock);
}

void RUVE_CDB_INTERFACE::fsyn_set_input_port_clear(CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, int clear) {
    RUVE_CHECK_MAC_ATOM(mac);
    CUT_MAC_UTIL::set_input_port_clear(mac, port, clear);
    if (m_logging) m_log->log_set_input_port_clear(mac, port, clear);
}

void RUVE_CDB_INTERFACE::fsyn_set_input_port_width(CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, unsigned width) {
    RUVE_CHECK_MAC_ATOM(mac);
    CUT_MAC_UTIL::set_input_port_width(mac, port, width);
    if (m_logging) m_log->log_set_input_port_width(mac, port, width);
}

void RUVE_CDB_INTERFACE::fsyn_set_output_port_clock(CDB_ATOM_NODE* mac, DB_OUTPUT_PORT_TYPE port, int clock) {
    RUVE_CHECK_MAC_ATOM(mac);
    CUT_MAC_UTIL::set_output_port_clock(mac, port, clock);
    if (m_logging) m_log->log_set_output_port_clock(mac, port, clock);
}

void RUVE_CDB_INTERFACE::fsyn_set_output_port_clear(CDB_ATOM_NODE* mac, DB_OUTPUT_PORT_TYPE port, int clear) {
    RUVE_CHECK_MAC_ATOM(mac);
    CUT_MAC_UTIL::set_output_port_clear(mac, port, clear);
    if (m_logging) m_log->log_set_output_port_clear(mac, port, clear);
}

#undef RUVE_CHECK_MAC_ATOM

// ---------------------------------------------------------------------------
// RAM blocks
// ---------------------------------------------------------------------------

namespace {

// The RAM class the atom type names, null when the type names none (or the
// atom is not of that class).
CDB_ATOM_RAM* known_ram(CDB_ATOM_NODE* node) {
    // The atom type chooses the class and dynamic_cast confirms it, so a type that does not match
    // the object gives null rather than a wrong pointer. A new RAM class needs a case here;
    // without one, fsyn_set_content, fsyn_set_slice_info and fsyn_on_reconfig report an unknown
    // RAM and change nothing.
    if (!node) return nullptr;
    switch (node->get_atom_type()) {
    case CDB_ATOM_KSM_EC_ENUM: return dynamic_cast<CDB_ATOM_KSM_EC*>(node);
    case CDB_ATOM_NQB_EC_ENUM: return dynamic_cast<CDB_ATOM_NQB_EC*>(node);
    case CDB_ATOM_PELLONV_RAM_ENUM: return dynamic_cast<CDB_ATOM_PELLONV_RAM*>(node);
    case CDB_ATOM_VEXAN_EC_ENUM: return dynamic_cast<CDB_ATOM_VEXAN_EC*>(node);
    case CDB_ATOM_POMA_EC_ENUM: return dynamic_cast<CDB_ATOM_POMA_EC*>(node);
    case CDB_ATOM_BLV_EC_ENUM: return dynamic_cast<CDB_ATOM_BLV_EC*>(node);
    case CDB_ATOM_TOVANEII_EC_ENUM: return dynamic_cast<CDB_ATOM_TOVANEII_EC*>(node);
    default: return nullptr;
    }
}

}  // namespace

// Called by the edits that have no log record. With logging on, the log would no longer match the
// netlist, so this raises an internal error; with logging off the edit passes silently.
void RUVE_CDB_INTERFACE::report_unlogged_edit() const {
    if (m_logging) RUVE_INTERNAL_ERROR("This function is not implemented and should not be required");
}

// The three register edits of this cell class have no log record, so they are meant for use with
// logging off. They report before the edit, whereas the RAM edits below report after it.
void RUVE_CDB_INTERFACE::fsyn_set_ksm_register_name(CDB_ATOM_KSM_LCELL* cell, HDB_INSTANCE_NAME* name) {
    report_unlogged_edit();
    cell->set_register_name(name);
}

void RUVE_CDB_INTERFACE::fsyn_set_ksm_register_output(CDB_ATOM_KSM_LCELL* cell, CDB_ATOM_OTERM* oterm) {
    report_unlogged_edit();
    cell->set_register_output(oterm);
}

void RUVE_CDB_INTERFACE::fsyn_release_ksm_register_name_source(CDB_ATOM_KSM_LCELL* cell) {
    report_unlogged_edit();
    cell->release_register_output_as_name_source();
}

// Finds the RAM through known_ram, as do the two methods that follow. An atom it does not know is
// reported and left alone, and report_unlogged_edit is not reached in that case.
void RUVE_CDB_INTERFACE::fsyn_set_content(CDB_ATOM_NODE* node, const VTL_BOOL_VECTOR& content) {
    CDB_ATOM_RAM* ram = known_ram(node);
    if (!ram) {
        RUVE_INTERNAL_ERROR("Not a known RAM");
        return;
    }
    ram->set_content(content);
    report_unlogged_edit();
}

void RUVE_CDB_INTERFACE::fsyn_set_slice_info(CDB_ATOM_NODE* node, CDB_ATOM_OTERM* oterm,
                                             const CDB_RAM_SLICE_INFO& info) {
    CDB_ATOM_RAM* ram = known_ram(node);
    if (!ram) {
        RUVE_INTERNAL_ERROR("Not a known RAM");
        return;
    }
    ram->set_slice_info(oterm, info);
    report_unlogged_edit();
}

void RUVE_CDB_INTERFACE::fsyn_on_reconfig(CDB_ATOM_NODE* node, CDB_RECONFIG_INFO* info) {
    CDB_ATOM_RAM* ram = known_ram(node);
    if (!ram) {
        RUVE_INTERNAL_ERROR("Not a known RAM");
        return;
    }
    ram->on_reconfig(info);
    report_unlogged_edit();
}

// Answers for CDB_ATOM_KSM_EC atoms only; the other RAM classes that known_ram accepts are
// reported as errors here. The result false therefore stands both for a mode that is off and for
// an atom that cannot be asked. The node is const and known_ram takes a non-const one, hence the
// separate type test and cast.
bool RUVE_CDB_INTERFACE::fsyn_ram_mode_is(const CDB_ATOM_NODE* node, CDB_RAM_FLAG_ENUM flag,
                                          CDB_RAM_PORT_ENUM port) const {
    const CDB_ATOM_KSM_EC* ram = node && node->get_atom_type() == CDB_ATOM_KSM_EC_ENUM
                                     ? dynamic_cast<const CDB_ATOM_KSM_EC*>(node)
                                     : nullptr;
    if (!ram) {
        RUVE_INTERNAL_ERROR(
            "Either the node passed in is not a ram, or this function is not implemented for the given family");
        return false;
    }
    return ram->ram_mode_is(flag, port);
}

// ---------------------------------------------------------------------------
// Boundary ports
// ---------------------------------------------------------------------------

void RUVE_CDB_INTERFACE::fsyn_set_boundary_port_id(BPM_BOUNDARY_PORT_MANAGER* manager, CDB_ATOM_ITERM* iterm,
                                                   int id) {
    if (!RUVE_CHECK(manager)) return;
    // Logging comes before the change because the old id decides what to record. A real id is
    // logged as set. BPM_OPEN is logged as a disconnect only if the terminal had an id until now,
    // so opening an already open terminal leaves no record.
    if (m_logging) {
        if (id != BPM_OPEN)
            m_log->log_set_boundary_port_id(iterm, id);
        else if (manager->get_iterm_boundary_port_id(iterm) != BPM_OPEN)
            m_log->log_disconnect_boundary_port_id(iterm);
    }
    manager->set_iterm_boundary_port_id(iterm, id);
}

void RUVE_CDB_INTERFACE::fsyn_move_boundary_port_id(BPM_BOUNDARY_PORT_MANAGER* manager, CDB_ATOM_OTERM* from,
                                                    CDB_ATOM_OTERM* to) {
    if (!RUVE_CHECK(manager)) return;
    if (m_logging) m_log->log_move_boundary_port_id(from, to);
    // The id is read before `from` is opened, since opening overwrites it, and `from` is opened
    // before `to` receives it, so the two never hold the id together. With id 7 on `from`, the
    // result is BPM_OPEN on `from` and 7 on `to`. If `from` has no id, `to` ends up open as well.
    // If both are the same terminal, it keeps its id.
    const int id = manager->get_oterm_boundary_port_id(from);
    manager->set_oterm_boundary_port_id(from, BPM_OPEN);
    manager->set_oterm_boundary_port_id(to, id);
}

void RUVE_CDB_INTERFACE::fsyn_ignore_partition_bp_info(BPM_BOUNDARY_PORT_MANAGER* manager, int partition) {
    if (!RUVE_CHECK(manager)) return;
    if (m_logging) m_log->log_ignore_partition_bp_info(partition);
    manager->ignore_partition(partition);
}

// ---------------------------------------------------------------------------
// Atom creators
// ---------------------------------------------------------------------------

namespace {

// Allocate, initialise and name an atom of class T.
template <class T, class... ARGS>
T* new_named_atom(HDB_INSTANCE_NAME* name, ARGS&&... args) {
    // The arguments after the name go straight to the constructor of T. setup() runs before the
    // name is set and before a creator adjusts bits or the atom type, so those later settings have
    // the last word.
    T* node = mem_new_wrapper<T>(__FILE__, std::forward<ARGS>(args)...);
    node->setup();
    node->set_instance_name(name);
    return node;
}

}  // namespace

// Like the other creators, this takes a memory segment but leaves it unused: the atom comes from
// mem_new_wrapper. No log record is written, so a caller that needs one has to make it.
CDB_ATOM_NODE* RUVE_CDB_INTERFACE::fsyn_create_new_blv_comb_node(MEM_SEGMENT*, HDB_INSTANCE_NAME* name) {
    return new_named_atom<CDB_ATOM_BLV_LCELL_COMB>(name, false);
}

CDB_ATOM_NODE* RUVE_CDB_INTERFACE::fsyn_create_new_blv_ff_node(MEM_SEGMENT*, HDB_INSTANCE_NAME* name) {
    return new_named_atom<CDB_ATOM_BLV_LCELL_FF>(name);
}

CDB_ATOM_NODE* RUVE_CDB_INTERFACE::fsyn_create_new_poma_comb_node(MEM_SEGMENT*, HDB_INSTANCE_NAME* name) {
    CDB_ATOM_NODE* node = new_named_atom<CDB_ATOM_POMA_LCELL_COMB>(name, false);
    // Marks the cell's C input as a data input. The szr and ksm creators set the same bit.
    node->set_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
    return node;
}

CDB_ATOM_NODE* RUVE_CDB_INTERFACE::fsyn_create_new_poma_ff_node(MEM_SEGMENT*, HDB_INSTANCE_NAME* name) {
    CDB_ATOM_NODE* node = new_named_atom<CDB_ATOM_POMA_FF>(name);
    // The poma, galdric, nqb and vexan register creators all set this one type. Code that looks at
    // get_atom_type() therefore cannot tell these registers apart and needs the class itself for
    // that.
    node->set_atom_type(CDB_ATOM_REGISTER_390_ENUM);
    return node;
}

CDB_ATOM_NODE* RUVE_CDB_INTERFACE::fsyn_create_new_szr_comb_node(MEM_SEGMENT*, HDB_INSTANCE_NAME* name) {
    CDB_ATOM_NODE* node = new_named_atom<CDB_ATOM_TOVANEII_LCELL_COMB>(name, false);
    node->set_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
    return node;
}

CDB_ATOM_NODE* RUVE_CDB_INTERFACE::fsyn_create_new_szr_ff_node(MEM_SEGMENT*, HDB_INSTANCE_NAME* name) {
    return new_named_atom<CDB_ATOM_TOVANEII_LCELL_FF>(name);
}

CDB_ATOM_NODE* RUVE_CDB_INTERFACE::fsyn_create_new_dorrel_comb_node(MEM_SEGMENT*, HDB_INSTANCE_NAME* name) {
    return new_named_atom<CDB_ATOM_DORREL_LCELL_COMB>(name, false);
}

CDB_ATOM_NODE* RUVE_CDB_INTERFACE::fsyn_create_new_dorrel_ff_node(MEM_SEGMENT*, HDB_INSTANCE_NAME* name) {
    return new_named_atom<CDB_ATOM_DORREL_LCELL_FF>(name);
}

CDB_ATOM_NODE* RUVE_CDB_INTERFACE::fsyn_create_new_dorrel_high_speed_adder_node(MEM_SEGMENT*,
                                                                               HDB_INSTANCE_NAME* name) {
    return new_named_atom<CDB_ATOM_DORREL_LCELL_HSADDER>(name, false);
}

CDB_ATOM_NODE* RUVE_CDB_INTERFACE::fsyn_create_new_galdric_ff_node(MEM_SEGMENT*, HDB_INSTANCE_NAME* name) {
    CDB_ATOM_NODE* node = new_named_atom<CDB_ATOM_GALDRIC_FF>(name);
    node->set_atom_type(CDB_ATOM_REGISTER_390_ENUM);
    return node;
}

CDB_ATOM_NODE* RUVE_CDB_INTERFACE::fsyn_create_new_nqb_comb_node(MEM_SEGMENT*, HDB_INSTANCE_NAME* name) {
    return new_named_atom<CDB_ATOM_NQB_LCELL_COMB>(name, false);
}

CDB_ATOM_NODE* RUVE_CDB_INTERFACE::fsyn_create_new_nqb_ff_node(MEM_SEGMENT*, HDB_INSTANCE_NAME* name) {
    CDB_ATOM_NODE* node = new_named_atom<CDB_ATOM_NQB_FF>(name);
    node->set_atom_type(CDB_ATOM_REGISTER_390_ENUM);
    return node;
}

CDB_ATOM_NODE* RUVE_CDB_INTERFACE::fsyn_create_new_vexan_comb_node(MEM_SEGMENT*, HDB_INSTANCE_NAME* name) {
    return new_named_atom<CDB_ATOM_VEXAN_LCELL_COMB>(name, false);
}

CDB_ATOM_NODE* RUVE_CDB_INTERFACE::fsyn_create_new_vexan_ff_node(MEM_SEGMENT*, HDB_INSTANCE_NAME* name) {
    CDB_ATOM_NODE* node = new_named_atom<CDB_ATOM_VEXAN_FF>(name);
    node->set_atom_type(CDB_ATOM_REGISTER_390_ENUM);
    return node;
}

CDB_ATOM_NODE* RUVE_CDB_INTERFACE::fsyn_create_new_ksm_node(MEM_SEGMENT*, HDB_INSTANCE_NAME* name) {
    CDB_ATOM_NODE* node = new_named_atom<CDB_ATOM_KSM_LCELL>(name, CDB_LCELL_MODE_NORMAL);
    // The three bits are set together so that they agree on what the C input carries: data, and
    // neither of the two alternatives. Changing one of them alone would leave the cell with
    // conflicting settings.
    node->set_bit(CDB_ATOM_BIT_DATAC_IS_DATA);
    node->clear_bit(CDB_ATOM_BIT_DATAC_IS_CIN);
    node->clear_bit(CDB_ATOM_BIT_QFBK);
    return node;
}

CDB_ATOM_NODE* RUVE_CDB_INTERFACE::fsyn_create_new_ksm_ec_node(MEM_SEGMENT*, HDB_INSTANCE_NAME* name,
                                                               HDB_INSTANCE_NAME* ram_name, const std::string& text,
                                                               CDB_RAM_BLOCK_TYPE_ENUM target_block_type,
                                                               int address_width, int logical_width, int first_bit) {
    const CDB_RAM_FLAG_SET flags = cdb_make_ram_flags({1, 2, 8, 11});
    const CDB_RAM_FLAG_SET no_flags;
    // Two names are in play: ram_name goes to the constructor, while `name` becomes the atom's
    // instance name.
    CDB_ATOM_KSM_EC* ram = mem_new_wrapper<CDB_ATOM_KSM_EC>(__FILE__, ram_name, text, flags, no_flags);
    ram->set_instance_name(name);
    ram->set_mode_code(1);
    ram->set_block_type(3);
    ram->set_target_block_type(target_block_type);
    ram->set_physical_port(0);
    ram->set_content_view(0);
    ram->set_mixed_port_feed_through_mode(2);

    // The depth 2^address_width must fit a 32-bit int.
    if (address_width < 0 || address_width > MAX_KSM_EC_ADDRESS_WIDTH) {
        // If execution goes on after the report, the width is brought into range so that the shift
        // below stays defined. A width of -1 becomes 0 and gives depth 1; a width of 35 becomes
        // MAX_KSM_EC_ADDRESS_WIDTH.
        RUVE_INTERNAL_ERROR("address_width >= 0 && address_width <= 30");
        address_width = address_width < 0 ? 0 : MAX_KSM_EC_ADDRESS_WIDTH;
    }
    // Depth and address range both follow from the width: 9 address bits give a depth of 512 and
    // addresses 0 to 511, and a width of 0 gives depth 1 with address 0 as both first and last.
    // The settings by port cover port A only.
    const int depth = 1 << address_width;
    ram->set_logical_depth(depth, CDB_RAM_PORT_A);
    ram->set_logical_width(logical_width, CDB_RAM_PORT_A);
    ram->set_address_width(address_width, CDB_RAM_PORT_A);
    ram->set_first_address(0, CDB_RAM_PORT_A);
    ram->set_last_address(depth - 1, CDB_RAM_PORT_A);
    // The atom carries one data bit of a memory that may be wider. With logical_width 8 and
    // first_bit 3, the memory is recorded as 8 bits wide, while this atom has a data width of 1
    // starting at bit 3.
    ram->set_first_bit_number(first_bit, CDB_RAM_PORT_A);
    ram->set_data_width(1, CDB_RAM_PORT_A);
    ram->set_data_width_mode(1, CDB_RAM_PORT_A);
    ram->set_data_interleave_offset_in_bits(1);
    ram->set_data_interleave_width_in_bits(1);
    return ram;
}
