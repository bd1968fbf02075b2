/*
 * Gives belvick cells their own register test and mask reading, and repairs LUT inputs that a
 * replayed change log left tied to constants. The repair first gathers the tied inputs, then gives
 * each one a real driver: a new constant-one cell or the host's shared constant cell. Connections
 * change through the base class's logged wrappers, which also mark the edges for timing. An input
 * whose new driver cannot be obtained is skipped and keeps its tie.
 */
#include "db/ruve/ruve_net_util_blv.h"

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_global.h"
#include "suite/bpm/bpm.h"
#include "suite/cdb/cdb.h"
#include "suite/mem/mem.h"

bool RUVE_NET_UTIL_BLV::is_ff(const CDB_ATOM_NODE* node) const { return node && node->is_lcell_ff(); }

// With true, a connected DB_COMB_OUT decides first: a cell using both DB_COMB_OUT and DB_SUM_OUT
// gives its plain mask here, while the dorrel class would give the arithmetic form.
unsigned long long RUVE_NET_UTIL_BLV::get_lutmask(CDB_ATOM_NODE* node) const { return read_lutmask(node, true); }

// ---------------------------------------------------------------------------
// Replay repair
// ---------------------------------------------------------------------------

// The host's constant cell for atom's partition: the partition's own when the
// boundary-port manager places the atom in one, else the design-wide one.
static CDB_ATOM_NODE* constant_node_for(RUVE_ENV* env, const CDB_ATOM_NODE* atom) {
    BPM_BOUNDARY_PORT_MANAGER* manager = env->get_boundary_port_manager();
    if (manager) {
        const int partition_id = manager->get_atom_partition_id(atom);
        // -1 means the atom lies in no partition, so the design-wide cell below serves it.
        if (partition_id != -1) return env->get_partition_constant_node(partition_id);
    }
    env->prepare_constant_node();
    return env->get_constant_node(-1);
}

void RUVE_NET_UTIL_BLV::legalize_netlist_after_log_replay() {
    if (!RUVE_CHECK(m_atom_netlist)) return;
    // Collect first: the repair adds cells to the node list.
    ITERM_SET tied_iterms;
    for (CDB_ATOM_NODE* node : *m_atom_netlist) {
        if (!is_lut(node)) continue;
        for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
            // Connected without a source is how a constant tie shows; the invert flag then tells
            // GND (set) from VCC (clear).
            if (!iterm || !iterm->is_connected() || iterm->get_source()) continue;
            if (iterm->is_used_as(DB_CARRY_IN) || iterm->is_used_as(DB_SHARE_IN)) continue;
            tied_iterms.insert(iterm);
        }
    }

    // Leaving here first means a netlist without ties needs neither the API nor the edit
    // interface.
    if (tied_iterms.empty()) return;
    if (!RUVE_CHECK(m_fsyn_api) || !RUVE_CHECK(m_fsyn_cdb_interface)) return;

    for (CDB_ATOM_ITERM* iterm : tied_iterms) {
        if (!iterm->is_connected() || iterm->get_source()) continue;
        CDB_ATOM_NODE* atom = iterm->get_my_node();
        if (!iterm->is_inverted()) {
            // VCC tie: a constant-one cell of its own.
            const CDB_LUTMASK all_ones(6, ~0ull);
            // The suffix is followed by the process-wide counter, so at number 7 the name ends in
            // "_VCC7" and a second tie on the same atom gets another name.
            HDB_INSTANCE_NAME* name = atom ? create_instance_name(atom->get_instance_name(), "_VCC") : nullptr;
            if (!RUVE_CHECK(name)) continue;
            CDB_ATOM_NODE* vcc_node =
                RUVE_CDB_INTERFACE::fsyn_create_new_blv_comb_node(MEM_MANAGER::get_default_segment(), name);
            CDB_ATOM_OTERM* vcc_oterm = m_fsyn_cdb_interface->fsyn_create_new_oterm(
                MEM_MANAGER::get_default_segment(), nullptr, vcc_node, DB_COMB_OUT, name);
            if (!RUVE_CHECK(vcc_oterm)) {
                // The cell is not in the netlist yet and the input is untouched, so deleting the
                // cell undoes this attempt.
                mem_delete_wrapper(vcc_node);
                continue;
            }
            use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
            use_m_fsyn_cdb_interface_fsyn_insert_fanout(vcc_oterm, iterm);
            // All 64 mask bits are one, so the output is 1 at every index and the cell needs no
            // input terms.
            use_m_fsyn_cdb_interface_fsyn_set_lutmask(vcc_node, all_ones, false);
            m_fsyn_api->insert_atom(vcc_node, atom, RUVE_RDB_TABLE_ACTION_NEW, DB_MAX_OUTPUT_PORT_TYPE, true,
                                    nullptr);
        } else {
            // GND tie: the host's constant cell, seen through a plain input.
            RUVE_ENV* m_ruve_env = m_fsyn_api->get_ruve_env();
            // Both checks run before the test, so that two missing objects are both reported.
            const bool atom_ok = RUVE_CHECK(atom);
            const bool env_ok = RUVE_CHECK(m_ruve_env);
            if (!atom_ok || !env_ok) continue;
            CDB_ATOM_NODE* constant_node = constant_node_for(m_ruve_env, atom);
            CDB_ATOM_OTERM* constant_oterm =
                constant_node ? constant_node->get_output_term_by_type(DB_COMB_OUT, 0) : nullptr;
            // Nothing is disconnected before the new driver is known.
            if (!RUVE_CHECK(constant_oterm)) continue;
            use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
            // The flag made the tie read as 0; left set, it would invert the new driver as well.
            m_fsyn_cdb_interface->fsyn_clear_invert(iterm);
            use_m_fsyn_cdb_interface_fsyn_insert_fanout(constant_oterm, iterm);
        }
    }
}
