/*
 * Ties the engine to one compile of the host: construction resolves the chip entry, atom netlist
 * and family codes from the compiler facade, and the rest answers queries from those members. The
 * expert is built on first request and owned here, while the snapshot manager starts null and is
 * only used, not created. Numbered netlist states pair a disk copy of the netlist with the
 * engine's own state, both hung on one snapshot. Saving, restoring and clearing reach the engine
 * through an expert that must already exist, so get_fsyn_expert has to run before them.
 */
#include "db/ruve/ruve_env.h"

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_atom_save_restore.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_expert_family.h"
#include "db/ruve/ruve_family_factory.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_save_restore_mgr.h"
#include "suite/bpm/bpm.h"
#include "suite/cfg/cfg.h"
#include "suite/cmp/cmp.h"
#include "suite/mem/mem.h"
#include "suite/tdb/tdb.h"
#include "suite/thr/thr.h"

RUVE_ENV* RUVE_ENV::s_env = nullptr;

RUVE_ENV::RUVE_ENV(CMP_FACADE* cmp, int chip_db_index)
    : m_cmp(cmp),
      m_atom_netlist(nullptr),
      m_boundary_port_manager(nullptr),
      m_chip_db_entry(nullptr),
      m_fsyn_expert(nullptr),
      m_save_restore_mgr(nullptr),
      m_chip_db_index(chip_db_index),
      m_internal_family(0),
      m_base_family(0),
      m_current_partition_id(0) {
    // Published before anything is bound, so code reached from this constructor can find the
    // environment, but may see members that are still null or 0.
    s_env = this;
    ruve_msg_debug("Setting up RUVE_ENV...");

    if (!cmp) {
        RUVE_INTERNAL_ERROR("m_cmp != NULL");
    } else {
        m_base_family = cmp->get_base_family();
        m_internal_family = cmp->get_internal_family_view()->get_internal_family_enum();

        HDB_CMP_ACTION_PT_INSTANCE* cmp_action_point_instance = cmp->get_action_point_instance();
        CDB_DB_ENTRIES* db_entries = nullptr;
        // Each lookup runs only when the one before it gave a result, so a break in the chain is
        // checked once and the later members simply stay null.
        if (RUVE_CHECK(cmp_action_point_instance != NULL))
            db_entries = CDB_CMP_ENTRY::get_db_entries(cmp_action_point_instance);
        if (cmp_action_point_instance && RUVE_CHECK(db_entries != NULL))
            m_chip_db_entry = db_entries->get_chip_db_entry(chip_db_index);
        if (db_entries && RUVE_CHECK(m_chip_db_entry != NULL)) {
            m_atom_netlist = m_chip_db_entry->get_atom_netlist();
            RUVE_ASSERT(m_atom_netlist != NULL);
        }
    }

    // The boundary-port module is found by name in the suite's module
    // registry; nothing is loaded from a path.
    THR_DRL_HANDLE handle = thr_drl_load("rimport");
    // A failed load and a missing function both end as a null entry and share one report; the
    // manager then stays null.
    THR_DRL_FUNCTION entry = handle ? thr_drl_find_function(handle, "bpm_drl_get_active_boundary_port_manager") : nullptr;
    if (!entry) {
        ruve_report_internal_error(thr_drl_get_error(), __FILE__, __LINE__);
    } else {
        // The cast is unchecked by the compiler: the module's function must take no arguments and
        // return the manager pointer.
        auto get_manager = reinterpret_cast<BPM_BOUNDARY_PORT_MANAGER* (*)()>(entry);
        m_boundary_port_manager = get_manager();
    }

    ruve_msg_debug("Finished setting up RUVE_ENV.");
}

RUVE_ENV::~RUVE_ENV() {
    // The expert goes while s_env is still set, so its teardown can still reach the environment.
    // Called from a destructor, this runs the body in this class, not an override in a derived
    // one.
    free_fsyn_expert();
    s_env = nullptr;
}

CDB_ATOM_NETLIST* RUVE_ENV::get_atom_netlist() { return m_atom_netlist; }

BPM_BOUNDARY_PORT_MANAGER* RUVE_ENV::get_boundary_port_manager() { return m_boundary_port_manager; }

CMP_FACADE* RUVE_ENV::get_cmp() { return m_cmp; }

bool RUVE_ENV::is_fake_auto_device() { return false; }

int RUVE_ENV::get_internal_family_code() { return m_internal_family; }

int RUVE_ENV::get_base_family_code() { return m_base_family; }

CDB_CHIP_DB_ENTRY* RUVE_ENV::get_chip_db_entry() { return m_chip_db_entry; }

std::string RUVE_ENV::get_project_name() {
    // The constructor reports a null facade but still stores it, so it is tested again here; the
    // result is then an empty name.
    if (!RUVE_CHECK(m_cmp)) return std::string();
    return m_cmp->get_name_string();
}

RUVE_EXPERT_INTERFACE* RUVE_ENV::get_fsyn_expert() {
    // A factory that returns null leaves the member null, so the next call tries again.
    if (!m_fsyn_expert) {
        ruve_msg_debug("***** RUVE_ENV allocating new RUVE_EXPERT *****");
        m_fsyn_expert = RUVE_FAMILY_FACTORY::create_expert(this);
    }
    return m_fsyn_expert;
}

void RUVE_ENV::free_fsyn_expert() {
    if (!m_fsyn_expert) return;
    RUVE_EXPERT_INTERFACE* expert = m_fsyn_expert;
    // Cleared before the deletion, so a nested call during the expert's destruction returns at
    // once instead of deleting it twice. That destruction must not ask for the expert, or a new
    // one would be built.
    m_fsyn_expert = nullptr;
    mem_delete_wrapper(expert);
}

void RUVE_ENV::get_boundary_port_source(CDB_ATOM_BOUNDARY_PORT*, CDB_ATOM_TYPE*, DB_OUTPUT_PORT_TYPE*) {
    // Neither output parameter is written, so a flow that needs the answer has to override this
    // operation.
    RUVE_INTERNAL_ERROR("Function (get_boundary_port_source) not implemented for this flow.");
}

void RUVE_ENV::get_blackbox_source(CDB_ATOM_OTERM*, CDB_ATOM_TYPE*, DB_OUTPUT_PORT_TYPE*) {
    RUVE_INTERNAL_ERROR("Function (get_blackbox_source) not implemented for this flow.");
}

bool RUVE_ENV::is_stitched_node(int) { return false; }

int RUVE_ENV::get_current_partition_id() { return m_current_partition_id; }

int RUVE_ENV::get_seed() {
    RUVE_INTERNAL_ERROR("Error getting seed for compile.");
    return 0;
}

bool RUVE_ENV::is_zeko_enabled() {
    RUVE_INTERNAL_ERROR("Error determining if ZEKO is enabled for compile.");
    return false;
}

void RUVE_ENV::post_restore_state() {}

void RUVE_ENV::pre_restore_state() {}

// ---------------------------------------------------------------------------
// Numbered netlist states
// ---------------------------------------------------------------------------

RUVE_API* RUVE_ENV::get_expert_api() {
    // Reads the member directly and does not create the expert. A null expert, or one that is not
    // a RUVE_EXPERT, casts to null and fails the check below.
    RUVE_EXPERT* expert = dynamic_cast<RUVE_EXPERT*>(m_fsyn_expert);
    RUVE_API* ruve_api = expert ? expert->get_fsyn_api() : nullptr;
    if (!RUVE_CHECK(ruve_api)) return nullptr;
    return ruve_api;
}

RUVE_SAVE_RESTORE_SNAPSHOT* RUVE_ENV::find_snapshot(int state_id) {
    if (!RUVE_CHECK(m_save_restore_mgr)) return nullptr;
    // Reports a position outside the stack and an empty entry.
    return m_save_restore_mgr->get_snapshot_at_position(state_id);
}

int RUVE_ENV::save_state() {
    // Fetched before the push, so a missing engine leaves no snapshot behind on the stack.
    RUVE_API* ruve_api = get_expert_api();
    if (!ruve_api) return -1;
    if (!RUVE_CHECK(m_save_restore_mgr)) return -1;
    RUVE_SAVE_RESTORE_SNAPSHOT* snapshot = m_save_restore_mgr->push_new_snapshot();
    if (!RUVE_CHECK(snapshot)) return -1;

    const int state_id = snapshot->m_id;
    RUVE_ATOM_SAVE_RESTORE* record =
        mem_new_wrapper<RUVE_ATOM_SAVE_RESTORE>(__FILE__, this);
    RUVE_DEBUG.msg(1, "Saving state < %d >...", state_id);
    if (!record->save_atom_netlist(state_id)) {
        // No usable copy: the record goes with whatever it wrote, and the
        // snapshot keeps its position as a cleared state, so the number is
        // never handed out.
        mem_delete_wrapper(record);
        snapshot->m_id = -1;
        return -1;
    }
    // Attached only once the copy is complete, so a snapshot with a valid number has a usable
    // record; the engine's half is saved after it.
    snapshot->m_atom_save_restore = record;
    ruve_api->save_current_state(snapshot);
    return state_id;
}

void RUVE_ENV::restore_state(int state_id, HDB_ACTION_PT_INSTANCE::PDB_FILE_TYPE file_type) {
    pre_restore_state();
    RUVE_API* ruve_api = get_expert_api();
    if (!ruve_api) return;
    RUVE_SAVE_RESTORE_SNAPSHOT* snapshot = find_snapshot(state_id);
    if (!snapshot) return;
    // A cleared or failed state has m_id -1, which never matches its position. If saving state 3
    // failed, restoring 3 finds the snapshot but stops here.
    if (!RUVE_CHECK(snapshot->m_id == state_id)) return;

    RUVE_DEBUG.msg(1, "Restoring state < %d >...", state_id);
    RUVE_ATOM_SAVE_RESTORE* atom_save_restore = snapshot->m_atom_save_restore;
    if (!RUVE_CHECK(atom_save_restore)) return;
    // A copy that could not be read left the netlist as it was: the engine's
    // half stays as it is too, consistent with it.
    if (atom_save_restore->restore_atom_netlist(file_type)) {
        ruve_api->notify_api_that_netlist_has_been_modified(nullptr);
        ruve_api->restore_current_state(snapshot);
    }
    post_restore_state();
}

void RUVE_ENV::clear_state(int state_id) {
    RUVE_API* ruve_api = get_expert_api();
    if (!ruve_api) return;
    RUVE_SAVE_RESTORE_SNAPSHOT* snapshot = find_snapshot(state_id);
    if (!snapshot) return;
    // A state already cleared stays as it is, silently.
    if (snapshot->m_id == -1) return;
    if (!RUVE_CHECK(snapshot->m_id == state_id)) return;

    RUVE_DEBUG.msg(1, "Clearing state < %d >...", state_id);
    // Its destruction removes the state's disk copies.
    mem_delete_wrapper(snapshot->m_atom_save_restore);
    // The snapshot stays on the stack, so the deleted record would otherwise remain reachable
    // through it.
    snapshot->m_atom_save_restore = nullptr;
    ruve_api->clear_current_state(snapshot);
    // Marked last among the engine's steps, so clear_current_state still sees the real number.
    // From here on, clearing the state again does nothing and restoring it is refused.
    snapshot->m_id = -1;
    // A cleared state is never restored: its chip entries go too (the
    // snapshot keeps its place on the stack).
    snapshot->m_chip_entries = RUVE_SAVE_RESTORE_SNAPSHOT::CHIP_ENTRIES();
}

void RUVE_ENV::clear_all_states() {
    // No snapshot manager yet means no state was ever saved: nothing to clear,
    // as with an empty stack.
    if (!m_save_restore_mgr) return;
    // The count can be read once because clearing never pops a snapshot: with 3 on the stack,
    // positions 0, 1 and 2 are visited and those already cleared are skipped. Each call needs the
    // expert, so this has to run before free_fsyn_expert.
    const int count = m_save_restore_mgr->get_number_of_snapshots();
    for (int state_id = 0; state_id < count; ++state_id) clear_state(state_id);
}

int RUVE_ENV::where_does_early_fsyn_run(CMP_FACADE* cmp) {
    int candidate = 1;
    // The tests run left to right, so a null facade is never dereferenced and the timing
    // accessories are consulted only for a family that can run the early flow in synthesis.
    if (RUVE_CHECK(cmp) && ruve_expert_early_flow_can_run_in_synthesis(cmp->get_base_family()) &&
        tdc_get_accessories()->is_sta_running())
        candidate = 0;
    // The switch overrides the candidate: 0 comes back only when the facade, the family, the
    // running timing analysis and "ssyn_fsyn" all agree; otherwise the answer is 1.
    if (!cfg_is_on("ssyn_fsyn")) return 1;
    return candidate;
}
