// The edit wrapper: the single funnel for low-level edits of the suite's atom
// netlist (terminals, connections, constant ties, terminal properties, LUT
// masks, MAC and RAM block settings, boundary-port ids, atom flag bits).
//
// Each operation performs the change through the netlist database and, while
// logging is on, hands the same change to the change log (RUVE_LOG): most
// operations before the change, the others after it, as each one states.
// With logging off an operation makes exactly its netlist change; the only
// extra cost is one test of the logging flag, so the thin operations are
// defined here to be expanded at their call sites.
//
// The wrapper also holds one creator per family and atom kind
// (fsyn_create_new_...).  They use no wrapper state and log nothing: a new
// atom is recorded when the netlist-access layer inserts it.
#pragma once

#include <cstdint>
#include <string>

#include "db/ruve/ruve_log.h"
#include "suite/cdb/cdb.h"

class BPM_BOUNDARY_PORT_MANAGER;
class MEM_SEGMENT;

class RUVE_CDB_INTERFACE {
public:
    // Logging is on only with a log; without logging the wrapper keeps no log.
    RUVE_CDB_INTERFACE(bool logging, RUVE_LOG* log);
    ~RUVE_CDB_INTERFACE();
    RUVE_CDB_INTERFACE(const RUVE_CDB_INTERFACE&) = delete;
    RUVE_CDB_INTERFACE& operator=(const RUVE_CDB_INTERFACE&) = delete;

    bool is_logging() const { return m_logging; }
    RUVE_LOG* get_log() const { return m_log; }
    // Switches logging off for good (there is no way back).
    void disable_log_operations() {
        m_log = nullptr;
        m_logging = false;
    }
    // Replaces the change log (a netlist state was restored); the logging
    // flag stays.  A wrapper that does not log keeps no log, and a logging
    // wrapper keeps its log when given none.
    void set_log(RUVE_LOG* log) {
        if (m_logging && log) m_log = log;
    }

    // The pseudo-sources a constant tie is logged with: RUVE_LOG::
    // log_add_connection receives them in place of a source output terminal
    // (-2 GND, -3 VCC).  They are markers only and never dereferenced.
    static CDB_ATOM_OTERM* gnd_pseudo_source() { return reinterpret_cast<CDB_ATOM_OTERM*>(intptr_t(-2)); }
    static CDB_ATOM_OTERM* vcc_pseudo_source() { return reinterpret_cast<CDB_ATOM_OTERM*>(intptr_t(-3)); }

    // ---- Connections and constant ties ----

    // Connect iterm to oterm.  Log before.
    void fsyn_insert_fanin(CDB_ATOM_ITERM* iterm, CDB_ATOM_OTERM* oterm) {
        if (m_logging) m_log->log_add_connection(oterm, iterm);
        iterm->insert_fanin(oterm);
    }
    // Connect iterm to oterm, asked of the output.  Log before.
    void fsyn_insert_fanout(CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* iterm) {
        if (m_logging) m_log->log_add_connection(oterm, iterm);
        oterm->insert_type_unsafe_fanout(iterm);
    }
    // Leave the source and tie (0 GND, 1 VCC) or leave open (2).  Logged
    // before, and only when the terminal is connected or a tie is asked for:
    // the removal, then the tie as a connection to the pseudo-source.
    void fsyn_disconnect_from_source(CDB_ATOM_ITERM* iterm, CDB_NET_ITERM::CONNECT_STATE state) {
        if (m_logging && (iterm->is_connected() || state != CDB_NET_ITERM::CONNECT_OPEN)) {
            m_log->log_remove_connection(iterm);
            if (state == CDB_NET_ITERM::CONNECT_GND)
                m_log->log_add_connection(gnd_pseudo_source(), iterm);
            else if (state == CDB_NET_ITERM::CONNECT_VCC)
                m_log->log_add_connection(vcc_pseudo_source(), iterm);
        }
        iterm->disconnect_from_source(state);
    }
    // Tie to GND / VCC: a connected terminal is disconnected first (its
    // removal logged before), the tie is logged after, with the atom's
    // information stored first.
    void fsyn_set_gnd(CDB_ATOM_ITERM* iterm) { set_constant(iterm, true); }
    void fsyn_set_vcc(CDB_ATOM_ITERM* iterm) { set_constant(iterm, false); }
    // Tie so that the LUT sees a logical 0 / 1.  Log after.
    void fsyn_set_logical_gnd(CDB_ATOM_ITERM* iterm) {
        iterm->set_logical_gnd();
        if (m_logging) m_log->log_set_logical_gnd(iterm);
    }
    void fsyn_set_logical_vcc(CDB_ATOM_ITERM* iterm) {
        iterm->set_logical_vcc();
        if (m_logging) m_log->log_set_logical_vcc(iterm);
    }
    // Every fanout of `from` moves to oterm (toggling its invert flag with
    // invert).  Log before.
    void fsyn_adopt_fanouts(CDB_ATOM_OTERM* oterm, CDB_ATOM_OTERM* from, bool invert) {
        if (m_logging) m_log->log_adopt_fanouts(oterm, from, invert);
        oterm->adopt_fanouts(from, invert);
    }

    // ---- Terminals ----

    // A new input terminal of `port` on node, placed (fixed slot, else the
    // first free unordered position, else appended, with unordered index
    // `index`), used as `port`, not on a delay chain.  Stored through
    // iterm_out too (when given).  Log after.  Null (stored too; nothing made,
    // nothing logged) when the port's fixed slot holds another term.
    CDB_ATOM_ITERM* fsyn_create_new_iterm(MEM_SEGMENT* segment, CDB_ATOM_ITERM** iterm_out, CDB_ATOM_NODE* node,
                                          DB_INPUT_PORT_TYPE port, unsigned short index);
    // Input-term placement only; not logged.
    void fsyn_set_input_term_by_type_and_create_if_necessary(CDB_ATOM_NODE* node, CDB_ATOM_ITERM* iterm,
                                                             DB_INPUT_PORT_TYPE port, unsigned short index);
    // A new output terminal of `port` (index 0) on node, named `name`.
    // Stored through oterm_out too (when given).  Log after.  Null as for
    // fsyn_create_new_iterm when the port's fixed slot holds another term.
    CDB_ATOM_OTERM* fsyn_create_new_oterm(MEM_SEGMENT* segment, CDB_ATOM_OTERM** oterm_out, CDB_ATOM_NODE* node,
                                          DB_OUTPUT_PORT_TYPE port, HDB_INSTANCE_NAME* name);
    // Put `replacement` (may be null) where the term of `port` is.  The term
    // taken off is disconnected and freed.  Log before.
    void fsyn_replace_input_term_by_type(CDB_ATOM_NODE* node, CDB_ATOM_ITERM* replacement, DB_INPUT_PORT_TYPE port);
    // Remove and free the output term of (port, index) when there is one
    // (its fanouts are left open).  Logged before, also when there is none.
    void fsyn_remove_unordered_fanout_term(CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port, unsigned short index) {
        if (m_logging) m_log->log_remove_unordered_fanout_term(node, port, index);
        if (CDB_ATOM_OTERM* oterm = node->get_output_term_by_type(port, index))
            CDB_NET::remove_type_unsafe_unordered_fanout_term(node, oterm);
    }
    // Log before.
    void fsyn_set_instance_name(CDB_ATOM_OTERM* oterm, HDB_INSTANCE_NAME* name) {
        if (m_logging) m_log->log_set_instance_name(oterm, name);
        oterm->set_instance_name(name);
    }

    // ---- Terminal properties ----

    // Invert flag, global type and the pad-to-core delay-chain settings in one
    // step; nothing happens (and nothing is logged) when the terminal has
    // them already.
    void fsyn_set_iterm_properties(CDB_ATOM_ITERM* iterm, bool invert, CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM global,
                                   DB_DELAY_CHAIN_TYPE chain, bool connected, bool use_index, int chain_index,
                                   bool user_chain);
    // Log before.
    void fsyn_set_invert(CDB_ATOM_ITERM* iterm) {
        if (m_logging) m_log->log_set_invert(iterm);
        iterm->set_invert();
    }
    void fsyn_clear_invert(CDB_ATOM_ITERM* iterm) {
        if (m_logging) m_log->log_clear_invert(iterm);
        iterm->clear_invert();
    }
    // Global type := the low 5 bits of global.  Log before.
    void fsyn_set_global(CDB_ATOM_ITERM* iterm, CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM global) {
        if (m_logging) m_log->log_set_global(iterm, global);
        iterm->set_global_type(global);
    }
    void fsyn_clear_global(CDB_ATOM_ITERM* iterm) {
        if (m_logging) m_log->log_clear_global(iterm);
        iterm->clear_global_type();
    }
    // Log after.
    void fsyn_set_usage_as(CDB_ATOM_ITERM* iterm, DB_INPUT_PORT_TYPE port) {
        iterm->set_usage_as(port);
        if (m_logging) m_log->log_set_usage_as(iterm, port);
    }
    // Log before.
    void fsyn_clear_usage_as(CDB_ATOM_ITERM* iterm, DB_INPUT_PORT_TYPE port) {
        if (m_logging) m_log->log_clear_usage_as(iterm, port);
        iterm->clear_usage_as(port);
    }
    // Delay-chain settings of one chain type.  Log before.
    void fsyn_reset_delay_chain(CDB_ATOM_ITERM* iterm, DB_DELAY_CHAIN_TYPE chain) {
        if (m_logging) m_log->log_reset_delay_chain(iterm, chain);
        iterm->reset_delay_chain(chain);
    }
    void fsyn_set_connected_to_delay_chain(CDB_ATOM_ITERM* iterm, DB_DELAY_CHAIN_TYPE chain, bool on) {
        if (m_logging) m_log->log_set_connected_to_delay_chain(iterm, chain, on);
        iterm->set_connected_to_delay_chain(chain, on);
    }
    void fsyn_set_delay_chain_index(CDB_ATOM_ITERM* iterm, DB_DELAY_CHAIN_TYPE chain, int value) {
        if (m_logging) m_log->log_set_delay_chain_index(iterm, chain, value);
        iterm->set_delay_chain_index(chain, value);
    }
    void fsyn_set_user_delay_chain(CDB_ATOM_ITERM* iterm, DB_DELAY_CHAIN_TYPE chain, bool on) {
        if (m_logging) m_log->log_set_user_delay_chain(iterm, chain, on);
        iterm->set_user_delay_chain(chain, on);
    }

    // ---- LUT masks ----

    // The atom's LUT-mask setter.  Logged after; when the new mask made the
    // atom grow its DB_DATA_F input, that creation is logged first.
    void fsyn_set_lutmask(CDB_ATOM_NODE* node, const CDB_LUTMASK& mask, bool flag) {
        if (!m_logging) {
            node->set_lutmask(mask, flag);
            return;
        }
        set_lutmask_logged(node, mask, flag, false);
    }
    // The same setter; the log records a sum mask.
    void fsyn_set_sum_lutmask(CDB_ATOM_NODE* node, const CDB_LUTMASK& mask, bool flag) {
        if (!m_logging) {
            node->set_lutmask(mask, flag);
            return;
        }
        set_lutmask_logged(node, mask, flag, true);
    }
    // The atom's carry-mask setter.  Log after.
    void fsyn_set_carry_lutmask(CDB_ATOM_NODE* node, const CDB_LUTMASK& mask, bool flag) {
        node->set_carry_lutmask(mask, flag);
        if (m_logging) m_log->log_set_carry_lutmask(node, mask, flag);
    }
    CDB_LUTMASK fsyn_get_lutmask(const CDB_ATOM_NODE* node) const { return node->get_lutmask(0); }
    CDB_LUTMASK fsyn_get_adder_lutmask(const CDB_ATOM_NODE* node) const { return node->get_lutmask(1); }

    // ---- MAC (DSP) block ports ----
    // Each checks that the atom is a MAC_MULT or MAC_OUT (a null atom is not
    // used further), sets the value through CUT_MAC_UTIL and logs after.

    void fsyn_set_input_port_clock(CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, int clock);
    void fsyn_set_input_port_clear(CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, int clear);
    void fsyn_set_input_port_width(CDB_ATOM_NODE* mac, DB_INPUT_PORT_TYPE port, unsigned width);
    void fsyn_set_output_port_clock(CDB_ATOM_NODE* mac, DB_OUTPUT_PORT_TYPE port, int clock);
    void fsyn_set_output_port_clear(CDB_ATOM_NODE* mac, DB_OUTPUT_PORT_TYPE port, int clear);

    // ---- RAM blocks ----
    // The atom type selects the RAM class; another type is reported ("Not a
    // known RAM") and nothing changes.  These edits have no log record: while
    // logging is on each reports that after the change.

    void fsyn_set_content(CDB_ATOM_NODE* node, const VTL_BOOL_VECTOR& content);
    void fsyn_set_slice_info(CDB_ATOM_NODE* node, CDB_ATOM_OTERM* oterm, const CDB_RAM_SLICE_INFO& info);
    void fsyn_on_reconfig(CDB_ATOM_NODE* node, CDB_RECONFIG_INFO* info);
    // Only kesmin RAM blocks (atom type 15) answer; others are reported, false.
    bool fsyn_ram_mode_is(const CDB_ATOM_NODE* node, CDB_RAM_FLAG_ENUM flag, CDB_RAM_PORT_ENUM port) const;

    // ---- Boundary ports (manager passed in by the caller; -1 = none) ----

    // Logged before: for -1 a removal, only when the terminal has an id; any
    // other id is logged as set.
    void fsyn_set_boundary_port_id(BPM_BOUNDARY_PORT_MANAGER* manager, CDB_ATOM_ITERM* iterm, int id);
    // The id of `from` moves to `to` (`from` is left without one).  Log before.
    void fsyn_move_boundary_port_id(BPM_BOUNDARY_PORT_MANAGER* manager, CDB_ATOM_OTERM* from, CDB_ATOM_OTERM* to);
    // The manager drops a partition's boundary-port information.  Log before.
    void fsyn_ignore_partition_bp_info(BPM_BOUNDARY_PORT_MANAGER* manager, int partition);

    // ---- Atom flag bits (the log has no record for them: it reports) ----

    void fsyn_set_bit(CDB_ATOM_NODE* node, CDB_ATOM_BITS_ENUM bit) {
        node->set_bit(bit);
        if (m_logging) m_log->log_set_bit(node, bit);
    }
    void fsyn_clear_bit(CDB_ATOM_NODE* node, CDB_ATOM_BITS_ENUM bit) {
        node->clear_bit(bit);
        if (m_logging) m_log->log_clear_bit(node, bit);
    }

    // An edit the change log format has no record for (RAM contents and
    // flags, kesmin register naming, terms made directly on an atom). The
    // edit itself is always made by the caller; while a log is written this
    // raises the change log's internal error for an unrecordable edit, so a
    // log that could not replay the netlist is flagged.
    void report_unlogged_edit() const;

    // ---- Kesmin register naming (made in full; the log has no record for
    // it, see report_unlogged_edit) ----

    void fsyn_set_ksm_register_name(CDB_ATOM_KSM_LCELL* cell, HDB_INSTANCE_NAME* name);
    void fsyn_set_ksm_register_output(CDB_ATOM_KSM_LCELL* cell, CDB_ATOM_OTERM* oterm);
    void fsyn_release_ksm_register_name_source(CDB_ATOM_KSM_LCELL* cell);

    // ---- Log forwarders: the caller makes the change itself ----

    void log_insert_atom(CDB_ATOM_NODE* node, CDB_ATOM_NODE* reference, bool flag) {
        if (m_logging) m_log->log_insert_atom(node, reference, flag);
    }
    void log_delete_atom(CDB_ATOM_NODE* node) {
        if (m_logging) m_log->log_delete_atom(node);
    }
    void log_duplicate_oterm(CDB_ATOM_NODE* node, CDB_ATOM_NODE* new_node, DB_OUTPUT_PORT_TYPE port,
                             HDB_INSTANCE_NAME* name) {
        if (m_logging) m_log->log_duplicate_oterm(node, new_node, port, name);
    }
    void log_copy_oterm_assignment(HDB_INSTANCE_NAME* from, HDB_INSTANCE_NAME* to) {
        if (m_logging) m_log->log_copy_oterm_timing_assignments(from, to);
    }
    // Atom constraints are not recorded.
    void log_clear_atom_constraints(CDB_ATOM_NODE*) {}
    void log_copy_atom_location_constraints(CDB_ATOM_NODE*, CDB_ATOM_NODE*) {}

    // ---- Atom creators: a new atom, named, not in a netlist, not logged ----
    // The memory segment is not used.

    static CDB_ATOM_NODE* fsyn_create_new_blv_comb_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name);
    static CDB_ATOM_NODE* fsyn_create_new_blv_ff_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name);
    // Flag bit 29 set.
    static CDB_ATOM_NODE* fsyn_create_new_poma_comb_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name);
    // Register setting 390.
    static CDB_ATOM_NODE* fsyn_create_new_poma_ff_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name);
    // Flag bit 29 set.
    static CDB_ATOM_NODE* fsyn_create_new_szr_comb_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name);
    static CDB_ATOM_NODE* fsyn_create_new_szr_ff_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name);
    static CDB_ATOM_NODE* fsyn_create_new_dorrel_comb_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name);
    static CDB_ATOM_NODE* fsyn_create_new_dorrel_ff_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name);
    static CDB_ATOM_NODE* fsyn_create_new_dorrel_high_speed_adder_node(MEM_SEGMENT* segment,
                                                                      HDB_INSTANCE_NAME* name);
    // Register setting 390.
    static CDB_ATOM_NODE* fsyn_create_new_galdric_ff_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name);
    static CDB_ATOM_NODE* fsyn_create_new_nqb_comb_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name);
    // Register setting 390.
    static CDB_ATOM_NODE* fsyn_create_new_nqb_ff_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name);
    static CDB_ATOM_NODE* fsyn_create_new_vexan_comb_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name);
    // Register setting 390.
    static CDB_ATOM_NODE* fsyn_create_new_vexan_ff_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name);
    // Flag bit 29 set, bits 28 and 3 cleared.
    static CDB_ATOM_NODE* fsyn_create_new_ksm_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name);
    // A kesmin RAM block (logical name ram_name, atom name name) of depth
    // 2^address_width on port 0, one bit wide.  Address widths outside
    // 0 .. 30 are reported and clamped to that range.
    static CDB_ATOM_NODE* fsyn_create_new_ksm_ec_node(MEM_SEGMENT* segment, HDB_INSTANCE_NAME* name,
                                                      HDB_INSTANCE_NAME* ram_name, const std::string& text,
                                                      CDB_RAM_BLOCK_TYPE_ENUM target_block_type, int address_width,
                                                      int logical_width, int first_bit);

    // Largest address width of a kesmin RAM block created here (its depth
    // 2^30 still fits an int).
    static constexpr int MAX_KSM_EC_ADDRESS_WIDTH = 30;

private:
    void set_constant(CDB_ATOM_ITERM* iterm, bool gnd);
    void set_lutmask_logged(CDB_ATOM_NODE* node, const CDB_LUTMASK& mask, bool flag, bool sum);
    void place_input_term(CDB_ATOM_NODE* node, CDB_ATOM_ITERM* iterm, DB_INPUT_PORT_TYPE port,
                          unsigned short index);

    bool m_logging;
    RUVE_LOG* m_log;  // not owned
};
