#include "host/ruve_host_env.h"

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_atom_save_restore.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_cluster_map.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_timing.h"
#include "host/ruve_host_advice_check.h"
#include "host/ruve_host_place.h"
#include "suite/bpm/bpm.h"
#include "suite/cdb/cdb.h"
#include "suite/cmp/cmp.h"
#include "suite/cut/cut.h"
#include "suite/dev/dev.h"
#include "suite/hdb/hdb.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"
#include "suite/thr/thr.h"

// ---------------------------------------------------------------------------
// Snapshot manager and module registration
// ---------------------------------------------------------------------------

RUVE_SAVE_RESTORE_SNAPSHOT* RUVE_HOST_SAVE_RESTORE_MGR::push_new_snapshot() {
    RUVE_SAVE_RESTORE_SNAPSHOT* snapshot =
        mem_new_wrapper<RUVE_SAVE_RESTORE_SNAPSHOT>(__FILE__, static_cast<int>(m_snapshots_stack.size()));
    m_snapshots_stack.push_back(snapshot);
    return snapshot;
}

RUVE_HOST_MODULES::RUVE_HOST_MODULES() { register_modules(); }

void RUVE_HOST_MODULES::register_modules() {
    thr_drl_register_function("rimport", "bpm_drl_get_active_boundary_port_manager",
                              &bpm_drl_get_active_boundary_port_manager);
}

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

static void host_report(const char* condition) { MSG_INTERNAL_ERROR::report(condition, "HOST", __FILE__, __LINE__); }

// The top level of a name ("top" for "top|a|b").
static HDB_INSTANCE_NAME* top_level_of(HDB_INSTANCE_NAME* name) {
    while (name && name->get_parent()) name = name->get_parent();
    return name;
}

// Gives the action-point instance the root the engine creates its names
// under, unless it has one: the top level that every atom name lies below,
// else a top-level name `root_name` ("": the project's).
static void give_names_a_root(CMP_FACADE* cmp, CDB_ATOM_NETLIST* netlist, const std::string& root_name) {
    HDB_ACTION_PT_INSTANCE* instance = cmp ? cmp->get_action_point_instance() : nullptr;
    if (!instance || instance->get_m_rooted_at()) return;
    HDB_INSTANCE_NAME* shared = nullptr;
    bool all_below = netlist && netlist->size() > 0;
    if (netlist) {
        for (auto it = netlist->begin_node_list(); all_below && it != netlist->end_node_list(); ++it) {
            HDB_INSTANCE_NAME* name = *it ? (*it)->get_instance_name() : nullptr;
            HDB_INSTANCE_NAME* top = top_level_of(name);
            all_below = name && name != top && (!shared || top == shared);
            shared = top;
        }
    }
    HDB_NAME_MGR* names = instance->get_name_mgr() ? instance->get_name_mgr() : hdb_get_current_name_mgr();
    const std::string root = root_name.empty() ? cmp->get_name_string() : root_name;
    instance->set_m_rooted_at(all_below ? shared : names->get_or_create_name(root));
}

RUVE_HOST_ENV::RUVE_HOST_ENV(CMP_FACADE* cmp, int chip_db_index, const std::string& root_name)
    : RUVE_HOST_MODULES(), RUVE_ENV(cmp, chip_db_index), m_snapshot_manager(new RUVE_HOST_SAVE_RESTORE_MGR()) {
    m_save_restore_mgr = m_snapshot_manager.get();
    give_names_a_root(cmp, m_atom_netlist, root_name);
    // Every atom of the chip's netlist belongs to the chip entry.
    if (m_atom_netlist && m_chip_db_entry)
        for (auto it = m_atom_netlist->begin_node_list(); it != m_atom_netlist->end_node_list(); ++it)
            if (!(*it)->get_chip_db_entry()) (*it)->set_chip_db_entry(m_chip_db_entry);
}

RUVE_HOST_ENV::~RUVE_HOST_ENV() {
    // The API's copies inside the snapshots go with the states, while the
    // expert and its API still exist; then the expert goes while this host's
    // operations can still be called.
    if (m_fsyn_expert && m_snapshot_manager->get_number_of_snapshots() > 0) clear_all_states();
    free_fsyn_expert();
    // States still live here were saved under an expert freed earlier: no API
    // can clear them any more, so their netlist records (and with them the
    // disk copies) go now.
    for (RUVE_SAVE_RESTORE_SNAPSHOT* snapshot : m_snapshot_manager->m_snapshots_stack) {
        if (!snapshot || !snapshot->m_atom_save_restore) continue;
        mem_delete_wrapper(snapshot->m_atom_save_restore);
        snapshot->m_atom_save_restore = nullptr;
    }
    m_save_restore_mgr = nullptr;
    m_snapshot_manager.reset();
    delete m_tdc_utility;
    m_tdc_utility = nullptr;
}

int RUVE_HOST_ENV::count_calls(const std::string& name) const {
    return static_cast<int>(std::count(m_calls.begin(), m_calls.end(), name));
}

// ---------------------------------------------------------------------------
// Timing hooks
// ---------------------------------------------------------------------------

void RUVE_HOST_ENV::init_tdc_utility(RUVE_TIMING* timing, bool f1, bool f2, bool f3, bool f4, bool f5, bool f6) {
    record("init_tdc_utility");
    m_tdc_init_flags.push_back({f1, f2, f3, f4, f5, f6});
    // The third flag asks for a rebuild from scratch; otherwise the analyser
    // rebuilds the atoms handed over since the last refresh (or everything
    // after taint_all / force_timing_rebuild).
    TDC_ACCESSORIES* accessories = tdc_get_accessories();
    if (m_atom_netlist) accessories->refresh_timing_netlist(m_atom_netlist, f3);
    m_full_rebuild_pending = false;
    delete m_tdc_utility;
    m_tdc_utility = new TDC_UTILITY(accessories);
    if (timing) timing->m_tdc_utility = m_tdc_utility;
}

void RUVE_HOST_ENV::free_tdc_utility() {
    record("free_tdc_utility");
    delete m_tdc_utility;
    m_tdc_utility = nullptr;
}

void RUVE_HOST_ENV::taint_all() {
    record("taint_all");
    m_full_rebuild_pending = true;
    tdc_get_accessories()->request_full_rebuild();
}

void RUVE_HOST_ENV::take_changed_atoms(const std::vector<int>& changed_atom_ids) {
    m_taint_ids.insert(m_taint_ids.end(), changed_atom_ids.begin(), changed_atom_ids.end());
    tdc_get_accessories()->add_changed_atoms(changed_atom_ids);
}

void RUVE_HOST_ENV::force_timing_rebuild() {
    record("force_timing_rebuild");
    m_full_rebuild_pending = true;
    tdc_get_accessories()->request_full_rebuild();
}

void RUVE_HOST_ENV::init_atom_modification_manager(TDC_UTILITY*) { record("init_atom_modification_manager"); }

int RUVE_HOST_ENV::get_figure_of_merit() {
    const double fom = tdc_get_accessories()->get_last_figure_of_merit();
    if (fom >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (fom <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(fom);
}

// ---------------------------------------------------------------------------
// Atom bookkeeping
// ---------------------------------------------------------------------------

std::string RUVE_HOST_ENV::get_atom_name(int atom_id) {
    CDB_ATOM_NODE* atom = get_atom_from_int_id(atom_id);
    if (!atom || !atom->get_instance_name()) return std::string();
    return atom->get_instance_name()->get_hpath_to_root();
}

CDB_ATOM_NODE* RUVE_HOST_ENV::get_atom_from_int_id(int atom_id) {
    return m_atom_netlist ? m_atom_netlist->get_atom(atom_id) : nullptr;
}

int RUVE_HOST_ENV::get_max_atom_id() {
    // Every id ever given out, also to atoms not (yet) in the netlist.
    int max_id = CDB_ATOM_NODE::s_next_id - 1;
    if (m_atom_netlist) max_id = std::max(max_id, m_atom_netlist->get_max_atom_id());
    return max_id;
}

void RUVE_HOST_ENV::add_atom(CDB_ATOM_NODE* atom, bool) {
    if (!atom || !m_atom_netlist) {
        host_report("atom && m_atom_netlist");
        return;
    }
    if (!m_atom_netlist->add_atom(atom)) {
        host_report("m_atom_netlist->add_atom(atom)");
        return;
    }
    if (!atom->get_chip_db_entry()) atom->set_chip_db_entry(m_chip_db_entry);
    ++m_atoms_added;
    // The engine records a new atom's place before it hands the atom over.
    keep_atom_location(atom);
}

void RUVE_HOST_ENV::forget_atom(int atom_id) {
    // Most runs keep none of these records: an empty table is not searched
    // (an erase from an empty tree still clears it).
    if (!m_constraints.empty()) m_constraints.erase(atom_id);
    if (!m_region_of.empty()) m_region_of.erase(atom_id);
    if (!m_back_annotated.empty()) m_back_annotated.erase(atom_id);
    if (!m_preserved.empty()) m_preserved.erase(atom_id);
    for (auto it = m_constant_nodes.begin(); it != m_constant_nodes.end();) {
        if (it->second->get_id() == atom_id)
            it = m_constant_nodes.erase(it);
        else
            ++it;
    }
}

void RUVE_HOST_ENV::remove_atom(CDB_ATOM_NODE* atom) {
    if (!atom) {
        host_report("atom");
        return;
    }
    forget_atom(atom->get_id());
    // Deleting the atom deletes its terms, which leave their connections.
    if (m_atom_netlist && atom->get_netlist() == m_atom_netlist)
        m_atom_netlist->delete_atom(atom);
    else if (!atom->get_netlist())
        mem_delete_wrapper(atom);
    else
        host_report("atom->get_netlist() == m_atom_netlist");
    ++m_atoms_removed;
}

// A new unique name for the copy of the output named `base`: "<leaf>_HOST_DUP"
// (then "~1", "~2", ...) beside it.  An imported top-level name lies outside
// the root the engine names its own cells under; the copy's name goes below
// that root, as every name the engine creates does, so that a replay of the
// change log, which creates unknown names below the root, names the copy the
// same.
static HDB_INSTANCE_NAME* duplicate_name(CMP_FACADE* cmp, HDB_INSTANCE_NAME* base) {
    if (!base) return nullptr;
    HDB_ACTION_PT_INSTANCE* instance = cmp ? cmp->get_action_point_instance() : nullptr;
    HDB_INSTANCE_NAME* root = instance ? instance->get_m_rooted_at() : nullptr;
    if (base->get_parent() || !root || base == root || root->get_name_mgr() != base->get_name_mgr())
        return HDB_INSTANCE_NAME::create_synthesized_name(base, "_HOST_DUP");
    HDB_NAME_MGR* mgr = root->get_name_mgr();
    // The text after the root's path ("|<leaf>_HOST_DUP", then with "~<n>"):
    // each candidate is looked up from the root's name, no path is built.
    std::string more(1, HDB_HPATH::SEPARATOR);
    more += base->get_leaf();
    more += "_HOST_DUP";
    const size_t plain = more.size();
    for (unsigned n = 1; mgr->find_name_extending(root, more.data(), more.size()); ++n) {
        more.resize(plain);
        more += '~';
        more += std::to_string(n);
    }
    HDB_INSTANCE_NAME* name = mgr->get_or_create_child(root, more.substr(1));
    if (name) name->set_flag(HDB_NAME_FLAG_ENGINE_MADE);
    return name;
}

CDB_ATOM_NODE* RUVE_HOST_ENV::duplicate_atom(CDB_ATOM_NODE* atom, DB_OUTPUT_PORT_TYPE port, int, int, int) {
    if (!atom) {
        host_report("atom");
        return nullptr;
    }
    // A copy the host refuses leaves the netlist as it was.
    if (m_refused_duplicates.count(atom->get_id())) return nullptr;
    CDB_ATOM_NODE* copy = CDB_ATOM_NODE::create_by_class_name(atom->get_class_name());
    if (!copy) return nullptr;
    copy->setup();
    copy->set_atom_type(atom->get_atom_type());
    copy->set_mode_code(atom->get_mode_code());
    copy->set_bits(atom->get_bits());
    copy->set_power_up(atom->get_power_up());
    copy->set_hierarchy(atom->get_hierarchy());
    copy->set_chip_db_entry(atom->get_chip_db_entry());
    copy->set_user_lcell(atom->is_user_lcell());
    if (atom->get_latch_info()) copy->set_latch_info(*atom->get_latch_info());

    // Inputs first: the mask setter may grow a DB_DATA_F term.
    for (const CDB_ATOM_ITERM* from : atom->get_input_terms()) {
        if (!from) continue;
        CDB_ATOM_ITERM* to = copy->get_input_term_by_type(from->get_port_type(), from->get_unordered_index());
        if (!to) to = copy->add_input_term(from->get_port_type(), from->get_unordered_index());
        if (!to) continue;
        for (const uint16_t* u = from->begin_usage(); u != from->end_usage(); ++u)
            to->set_usage_as(static_cast<DB_INPUT_PORT_TYPE>(*u));
        if (from->get_source())
            to->insert_fanin(from->get_source());
        else if (from->is_connected())
            to->disconnect_from_source(from->is_inverted() ? CDB_ATOM_ITERM::CONNECT_GND : CDB_ATOM_ITERM::CONNECT_VCC);
        to->set_inverted(from->is_inverted());
        to->set_global_type(from->get_global_type());
        to->set_delay_chain(DB_PAD_TO_CORE, from->get_delay_chain(DB_PAD_TO_CORE));
    }
    copy->set_lutmask(atom->get_lutmask(0), atom->get_lutmask_flag());
    copy->set_carry_lutmask(atom->get_carry_lutmask(), atom->get_carry_lutmask_flag());

    // The duplicated output, under a new unique name, without fanout.
    const CDB_ATOM_OTERM* original = atom->get_output_term_by_type(port);
    HDB_INSTANCE_NAME* base = original && original->get_instance_name() ? original->get_instance_name()
                                                                         : atom->get_instance_name();
    HDB_INSTANCE_NAME* name = duplicate_name(get_cmp(), base);
    copy->set_instance_name(name);
    CDB_ATOM_OTERM* oterm = copy->get_output_term_by_type(port);
    if (!oterm) oterm = copy->add_output_term(port, 0, name);
    if (oterm) oterm->set_instance_name(name);
    // A kesmin cell's copy of its register output is that copy's register.
    const auto* ksm = dynamic_cast<const CDB_ATOM_KSM_LCELL*>(atom);
    if (ksm && oterm && ksm->get_register_output() == original) {
        auto* ksm_copy = static_cast<CDB_ATOM_KSM_LCELL*>(copy);
        ksm_copy->set_register_output(oterm);
        ksm_copy->set_register_name(name);
    } else if (ksm && oterm && atom->test_bit(CDB_ATOM_BIT_QFBK)) {
        // In qfbk mode the LUT reads the cell's register: the copy of another
        // output keeps a register of its own, its output without fanout.
        const CDB_ATOM_OTERM* reg = atom->get_output_term_by_type(DB_REG_OUT);
        HDB_INSTANCE_NAME* reg_name =
            duplicate_name(get_cmp(), reg && reg->get_instance_name() ? reg->get_instance_name() : base);
        CDB_ATOM_OTERM* regout = copy->add_output_term(DB_REG_OUT, 0, reg_name);
        auto* ksm_copy = static_cast<CDB_ATOM_KSM_LCELL*>(copy);
        if (regout) {
            ksm_copy->set_register_output(regout);
            ksm_copy->set_register_name(reg_name);
        }
    }
    return copy;
}

namespace {

// Gives atom `to` the record of atom `from` in `records`, or none when `from`
// has none.  A new atom has the largest id, beyond every recorded one, so
// most copies need no search for a record of `to` to drop.
template <class VALUE>
void copy_record(std::map<int, VALUE>& records, int from, int to) {
    if (records.empty()) return;
    auto found = records.find(from);
    if (found != records.end())
        records.insert_or_assign(to, found->second);
    else if (to <= records.rbegin()->first)
        records.erase(to);
}

}  // namespace

void RUVE_HOST_ENV::copy_atom_location_constraints(CDB_ATOM_NODE* from, CDB_ATOM_NODE* to, int, int) {
    if (!from || !to) {
        host_report("from && to");
        return;
    }
    copy_record(m_constraints, from->get_id(), to->get_id());
    copy_record(m_region_of, from->get_id(), to->get_id());
    to->set_location_constraint(from->get_location_constraint());
}

void RUVE_HOST_ENV::clear_atom_constraints(CDB_ATOM_NODE* atom) {
    if (!atom) {
        host_report("atom");
        return;
    }
    m_constraints.erase(atom->get_id());
    atom->set_location_constraint(-1);
}

// ---------------------------------------------------------------------------
// Device geometry
// ---------------------------------------------------------------------------

// The current device's placement grid once use_device_grid was called; null
// before, and without a device (or its die information).
static DKSM_PLACE_INFO* device_grid(bool in_use) {
    if (!in_use) return nullptr;
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    DEV_DIE_INFO* die = device ? device->get_die_info() : nullptr;
    return die ? die->get_dksm_die_info()->get_place_info() : nullptr;
}

int RUVE_HOST_ENV::get_chip_width() {
    DKSM_PLACE_INFO* grid = device_grid(m_use_device_grid);
    return grid ? grid->get_width() : m_chip_width;
}

int RUVE_HOST_ENV::get_chip_height() {
    DKSM_PLACE_INFO* grid = device_grid(m_use_device_grid);
    return grid ? grid->get_height() : m_chip_height;
}

int RUVE_HOST_ENV::get_number_of_elements_on_device(int element_kind) {
    auto it = m_element_counts.find(element_kind);
    if (it != m_element_counts.end()) return it->second;
    if (DKSM_PLACE_INFO* grid = device_grid(m_use_device_grid || m_count_on_device_grid)) {
        // The engine counts logic by the family's cell types, the grid by
        // element kinds: LUT cells and registers answer the placer's slots.
        const long logic =
            RUVE_HOST_PLACER::get_logic_capacity(get_base_family_code(), grid->get_width(), grid->get_height(),
                                                 element_kind);
        if (logic >= 0) return logic > INT_MAX ? INT_MAX : static_cast<int>(logic);
        return grid->get_num_element(element_kind);
    }
    // Without a count of its own the device holds one element of each logic
    // kind per logic element of every LAB position of the grid.
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    if (!device || device->get_les_per_lab() <= 0) return -1;
    return m_chip_width * m_chip_height * device->get_les_per_lab();
}

int RUVE_HOST_ENV::get_location_element(int x, int y, int z) {
    auto it = m_location_elements.find(std::make_tuple(x, y, z));
    if (it != m_location_elements.end()) return it->second;
    if (DKSM_PLACE_INFO* grid = device_grid(m_use_device_grid)) return grid->get_element_type(x, y, z);
    if (x < 0 || y < 0 || x >= m_chip_width || y >= m_chip_height) return -1;
    return m_default_location_element;
}

RUVE_PART_RECORD RUVE_HOST_ENV::get_part() {
    RUVE_PART_RECORD record{m_part};
    if (record.m_part == DEV_PART_INVALID) {
        DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
        if (device) record.m_part = device->get_part();
    }
    return record;
}

float RUVE_HOST_ENV::get_placer_approximate_delay(int x1, int y1, int x2, int y2, int drive_strength) {
    if (m_placer_delay_source == PLACER_DELAY_RAW) return m_raw_placer_delay;
    // The same distance model as the part model and the timing analyser,
    // with the interconnect of the delay model in force (none under the
    // unit-delay preset); drive strength counts on family 27 only.
    const int family = get_base_family_code();
    const int drive = family == 27 ? drive_strength : -1;
    const int ps = PLDM::get_delay(m_placer_delay_source == PLACER_DELAY_PARAMS ? m_placer_delay_params
                                                                                 : placer_params_in_force(family),
                                   x1, y1, x2, y2, drive);
    return static_cast<float>(PLDM::ps_to_seconds(ps));
}

const PLDM_DELAY_PARAMS& RUVE_HOST_ENV::ask_placer_params_in_force(int family) {
    PARAMS_IN_FORCE& kept = m_params_in_force;
    kept.params = PLDM::get_params_in_force(family);
    kept.version = PLDM::get_params_in_force_version();
    kept.family = family;
    kept.valid = true;
    return kept.params;
}

void RUVE_HOST_ENV::set_placer_delay_params(const PLDM_DELAY_PARAMS& params) {
    m_placer_delay_params = params;
    m_placer_delay_source = PLACER_DELAY_PARAMS;
}

void RUVE_HOST_ENV::set_raw_placer_delay(float seconds) {
    m_raw_placer_delay = seconds;
    m_placer_delay_source = PLACER_DELAY_RAW;
}

void RUVE_HOST_ENV::reset_placer_delay() { m_placer_delay_source = PLACER_DELAY_FAMILY; }

void RUVE_HOST_ENV::get_fsyn_progress_range(int* start, int* end) {
    if (start) *start = m_progress_start;
    if (end) *end = m_progress_end;
}

// ---------------------------------------------------------------------------
// Don't-touch policies
// ---------------------------------------------------------------------------

RUVE_HOST_ENV::OTERM_OP_KEY RUVE_HOST_ENV::key_of(const CDB_ATOM_OTERM* oterm, int op) {
    const CDB_ATOM_NODE* node = oterm->get_my_node();
    return OTERM_OP_KEY(node ? node->get_id() : -1, static_cast<int>(oterm->get_port_type()),
                        static_cast<int>(oterm->get_index()), op);
}

void RUVE_HOST_ENV::protect_atom(int atom_id, e_AMM_ATOM_MOD_OPS op, int reason0, int reason1) {
    m_protected_atoms[{atom_id, op}] = {reason0, reason1};
}

void RUVE_HOST_ENV::protect_oterm(const CDB_ATOM_OTERM* oterm, e_AMM_ATOM_MOD_OPS op) {
    if (oterm) m_protected_oterms.insert(key_of(oterm, op));
}

bool RUVE_HOST_ENV::cannot_modify_atom(int atom_id, e_AMM_ATOM_MOD_OPS op) {
    return m_cannot_modify.count({atom_id, op}) != 0;
}

bool RUVE_HOST_ENV::is_atom_change_allowed(int atom_id, e_AMM_ATOM_MOD_OPS op, int, int* reason, int, int) {
    auto it = m_protected_atoms.find({atom_id, op});
    if (it == m_protected_atoms.end()) return true;
    if (reason) {
        reason[0] = it->second.first;
        reason[1] = it->second.second;
    }
    return false;
}

bool RUVE_HOST_ENV::is_oterm_change_allowed(CDB_ATOM_OTERM* oterm, e_AMM_ATOM_MOD_OPS op, int, int, int, int) {
    // Asked for every output an optimisation touches; most hosts protect none.
    if (!oterm || m_protected_oterms.empty()) return true;
    return m_protected_oterms.count(key_of(oterm, op)) == 0;
}

// ---------------------------------------------------------------------------
// Per-atom settings, regions and constraints
// ---------------------------------------------------------------------------

void RUVE_HOST_ENV::set_back_annotated(int atom_id, bool on) {
    if (on)
        m_back_annotated.insert(atom_id);
    else
        m_back_annotated.erase(atom_id);
}

void RUVE_HOST_ENV::set_preserved(int atom_id, bool on) {
    if (on)
        m_preserved.insert(atom_id);
    else
        m_preserved.erase(atom_id);
}

void RUVE_HOST_ENV::set_drive_strength(const CDB_ATOM_OTERM* oterm, int strength) {
    if (!oterm || !oterm->get_my_node()) return;
    m_drive_strengths[std::make_tuple(oterm->get_my_node()->get_id(), static_cast<int>(oterm->get_port_type()),
                                      static_cast<int>(oterm->get_index()))] = strength;
}

bool RUVE_HOST_ENV::lcell_is_back_annotated(CDB_ATOM_NODE* atom) {
    return atom && m_back_annotated.count(atom->get_id()) != 0;
}

bool RUVE_HOST_ENV::add_node_to_corralite_region(CDB_ATOM_NODE* atom, int region_id) {
    if (!atom) return false;
    m_region_of[atom->get_id()] = region_id;
    return true;
}

int RUVE_HOST_ENV::add_new_floating_autosized_cz_region(const std::string&) { return m_next_region_id++; }

int RUVE_HOST_ENV::get_node_corralite_region(CDB_ATOM_NODE* atom) {
    if (!atom) return -1;
    auto it = m_region_of.find(atom->get_id());
    return it == m_region_of.end() ? -1 : it->second;
}

bool RUVE_HOST_ENV::get_lcell_loc_constraint(CDB_ATOM_NODE* atom, int* xmin, int* xmax, int* ymin, int* ymax) {
    RUVE_HOST_BOX box;
    bool constrained = false;
    if (atom) {
        auto it = m_constraints.find(atom->get_id());
        if (it != m_constraints.end()) {
            box = it->second;
            constrained = true;
        }
    }
    if (xmin) *xmin = box.xmin;
    if (xmax) *xmax = box.xmax;
    if (ymin) *ymin = box.ymin;
    if (ymax) *ymax = box.ymax;
    return constrained;
}

bool RUVE_HOST_ENV::merge_region_constraints(CDB_ATOM_NODE*, std::vector<CDB_ATOM_NODE*>&) {
    return m_merge_region_constraints_result;
}

int RUVE_HOST_ENV::get_region_size(int region_id) {
    auto it = m_region_sizes.find(region_id);
    return it == m_region_sizes.end() ? 0 : it->second;
}

bool RUVE_HOST_ENV::is_node_preserved(CDB_ATOM_NODE* atom) { return atom && m_preserved.count(atom->get_id()) != 0; }

int RUVE_HOST_ENV::get_oterm_drive_strength(CDB_ATOM_OTERM* oterm) {
    if (!oterm || !oterm->get_my_node()) return 0;
    auto it = m_drive_strengths.find(std::make_tuple(
        oterm->get_my_node()->get_id(), static_cast<int>(oterm->get_port_type()), static_cast<int>(oterm->get_index())));
    return it == m_drive_strengths.end() ? 0 : it->second;
}

// ---------------------------------------------------------------------------
// Constant drivers
// ---------------------------------------------------------------------------

CDB_ATOM_NODE* RUVE_HOST_ENV::make_constant_node(int partition_id) {
    if (!m_atom_netlist) return nullptr;
    CDB_ATOM_NODE* node = CDB_ATOM_NODE::create_node(get_base_family_code(), CDB_ATOM_BASIC_COMB, false, true);
    if (!node) return nullptr;
    node->setup();
    const int inputs = cdb_family_lut_inputs(get_base_family_code());
    node->set_lutmask(CDB_LUTMASK(inputs > 0 ? inputs : 4, 0), false);  // all entries 0: a ground cell
    const std::string path = partition_id < 0 ? std::string("fsyn_host_gnd")
                                              : "fsyn_host_gnd_p" + std::to_string(partition_id);
    HDB_INSTANCE_NAME* name = hdb_get_current_name_mgr()->get_or_create_name(path);
    node->set_instance_name(name);
    CDB_ATOM_OTERM* oterm = node->get_output_term_by_type(DB_COMB_OUT);
    if (!oterm) oterm = node->add_output_term(DB_COMB_OUT, 0, name);
    if (oterm) oterm->set_instance_name(name);
    m_atom_netlist->add_atom(node);
    m_constant_nodes[partition_id] = node;
    return node;
}

CDB_ATOM_NODE* RUVE_HOST_ENV::get_constant_node(int partition_id) { return get_partition_constant_node(partition_id); }

CDB_ATOM_NODE* RUVE_HOST_ENV::get_partition_constant_node(int partition_id) {
    auto it = m_constant_nodes.find(partition_id);
    if (it != m_constant_nodes.end()) return it->second;
    return make_constant_node(partition_id);
}

void RUVE_HOST_ENV::prepare_constant_node() {
    if (!m_constant_nodes.count(-1)) make_constant_node(-1);
}

// ---------------------------------------------------------------------------
// Incremental placement, states, change table, RAMs, timing assignments
// ---------------------------------------------------------------------------

// While the post-clustering flow runs, each timing refresh rebuilds the
// engine's chip map from the clusters, one LAB per cluster in row order,
// which is not where the placement put them.  Like a fitter that keeps its
// clusters where they are, the host gives every placed atom its host
// location back and a clustered atom without one (a copy entered into a
// cluster) its cluster's LAB, so that the incremental placement moves no
// placed atom and puts the copy beside its cluster.
static void align_chip_map_with_host_clusters(RUVE_EXPERT* expert, CDB_ATOM_NETLIST* netlist) {
    RUVE_API* api = expert ? expert->get_fsyn_api() : nullptr;
    RUVE_CHIP_MAP* chip_map = api ? api->get_fsyn_chip_map() : nullptr;
    RUVE_CLUSTER_MAP* clusters = api ? api->get_fsyn_cluster_map() : nullptr;
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    DEV_DIE_INFO* die = device ? device->get_die_info() : nullptr;
    if (!chip_map || !clusters || !die || !netlist) return;
    // The host LAB of each cluster: that of its placed member with the
    // smallest atom id.
    std::map<int, std::pair<int, std::pair<int, int>>> lab_of_cluster;  // cluster -> (atom id, (x, y))
    std::vector<std::pair<CDB_ATOM_NODE*, int>> unplaced;              // clustered atoms without a host place
    for (CDB_ATOM_NODE* atom : *netlist) {
        if (!atom) continue;
        const int cluster = clusters->get_cluster_of_node(atom->get_id());
        DEV_LOCATION loc;
        const bool placed = atom->get_location_index() >= 0 &&
                            die->get_location_of_gid(static_cast<DEV_GID>(atom->get_location_index()), &loc);
        if (!placed) {
            if (cluster >= 0) unplaced.emplace_back(atom, cluster);
            continue;
        }
        RUVE_LOC location;
        location.x_loc = loc[DEV_LOCATION_X];
        location.y_loc = loc[DEV_LOCATION_Y];
        location.sub_loc = loc[DEV_LOCATION_SUB_LOC];
        location.saved_info_index = atom->get_location_index();
        chip_map->set_node_location(atom->get_id(), location);
        if (cluster < 0) continue;
        auto found = lab_of_cluster.find(cluster);
        if (found == lab_of_cluster.end() || atom->get_id() < found->second.first)
            lab_of_cluster[cluster] = std::make_pair(atom->get_id(), std::make_pair(location.x_loc, location.y_loc));
    }
    for (const auto& entry : unplaced) {
        auto found = lab_of_cluster.find(entry.second);
        if (found == lab_of_cluster.end()) continue;
        RUVE_LOC location;
        location.x_loc = found->second.second.first;
        location.y_loc = found->second.second.second;
        chip_map->set_node_location(entry.first->get_id(), location);
    }
}

RUVE_ICP_STEP_RESULT RUVE_HOST_ENV::run_incremental_placement_step(bool do_icp, bool do_post_icp, float effort,
                                                                   bool end_of_flow, bool use_routing_estimate,
                                                                   bool reg_pack, bool post_clustering) {
    // The numeric locale is recorded so that tests see what a flow runs under.
    const char* locale = std::setlocale(LC_NUMERIC, nullptr);
    m_icp_calls.push_back(RUVE_HOST_ICP_CALL{do_icp, do_post_icp, effort, end_of_flow, use_routing_estimate, reg_pack,
                                             post_clustering, locale ? locale : ""});
    if (post_clustering) restore_kept_atom_locations();
    if (post_clustering && m_host_placement && engine_chip_map())
        align_chip_map_with_host_clusters(m_engine_expert, m_atom_netlist);
    // Once a placement was handed over, the atoms the engine added or moved
    // go onto slots, so that the analyser's placed interconnect sees them.
    // A step asked to place that leaves a logic cell without a slot failed,
    // as a fitter's would: the engine then goes back to the netlist it
    // started the algorithm from, so such a step stops at its first cell
    // without a slot.  The flow's closing step places every cell it can;
    // the job that ran the flow refuses a result that does not fit.
    const bool fails_without_room = do_icp && !end_of_flow;
    int unplaced = 0;
    const int placed = m_host_placement ? place_incrementally(fails_without_room, &unplaced) : 0;
    const bool no_room = fails_without_room && unplaced > 0;
    if (no_room) {
        // The note names the largest need: the last of the steps whose grid
        // advice is the largest, else (no step's grid is the cause) the last
        // step's cells.
        std::string text;
        int side = 0;
        ruve_host_check_placed_result(get_base_family_code(), m_atom_netlist, "a placing step", &text, &side);
        if (ruve_host_is_advice_rerun()) {
            // A rerun that checks a job's grid advice has its answer: this
            // step's advice.  It ends here; its folder goes with what it
            // leaves (host/ruve_host_advice_check.h).
            std::fprintf(stdout, "%s\n", text.c_str());
            std::fflush(stdout);
            std::_Exit(1);
        }
        if (m_steps_without_room++ == 0 || side >= m_without_room_side) {
            m_without_room_side = side;
            m_without_room_text = text;
        }
    }
    const int status = (do_icp && m_fail_icp_steps) || no_room ? 0 : m_icp_status;
    // Like the fitter, the stand-in leaves the timing of the netlist it was
    // handed analysed: the engine reads the figure of merit and the slacks
    // of this analysis (the timing netlist was brought in step with the atom
    // netlist just before the step; new locations give new delays).
    if (status == 1 && m_tdc_utility) {
        if (placed > 0 && m_atom_netlist) tdc_get_accessories()->refresh_timing_netlist(m_atom_netlist, false);
        m_tdc_utility->analyze(false);
    }
    RUVE_ICP_STEP_RESULT result{{status, 0, 0, m_icp_time_1, m_icp_time_2}};
    return result;
}

RUVE_ALGORITHM_BASE* RUVE_HOST_ENV::running_algorithm() const {
    const RUVE_EXPERT* expert = dynamic_cast<const RUVE_EXPERT*>(m_fsyn_expert);
    return expert ? expert->get_current_algorithm() : nullptr;
}

RUVE_CHIP_MAP* RUVE_HOST_ENV::engine_chip_map() {
    RUVE_EXPERT_INTERFACE* existing = m_fsyn_expert;
    if (!existing) return nullptr;
    // The same object of the same class casts to the same engine expert; a
    // new expert (even at a freed one's address) is looked up again.
    const std::type_info* type = &typeid(*existing);
    if (existing != m_looked_up_expert || type != m_looked_up_expert_type) {
        m_looked_up_expert = existing;
        m_looked_up_expert_type = type;
        m_engine_expert = dynamic_cast<RUVE_EXPERT*>(existing);
    }
    RUVE_API* api = m_engine_expert ? m_engine_expert->get_fsyn_api() : nullptr;
    return api ? api->get_fsyn_chip_map() : nullptr;
}

void RUVE_HOST_ENV::keep_atom_location(const CDB_ATOM_NODE* atom) {
    RUVE_CHIP_MAP* chip_map = atom ? engine_chip_map() : nullptr;
    RUVE_LOC location;
    if (chip_map && chip_map->get_node_location(atom->get_id(), &location)) m_kept_locations[atom->get_id()] = location;
}

void RUVE_HOST_ENV::keep_atom_locations() {
    if (m_use_device_grid && !m_host_placement)
        m_host_placement.reset(new RUVE_HOST_INCREMENTAL_PLACER(get_base_family_code()));
    m_kept_locations.clear();
    if (!m_atom_netlist) return;
    for (CDB_ATOM_NODE* atom : *m_atom_netlist) keep_atom_location(atom);
}

int RUVE_HOST_ENV::place_incrementally(bool stop_at_unplaced, int* unplaced) {
    *unplaced = 0;
    RUVE_CHIP_MAP* chip_map = engine_chip_map();
    if (!chip_map || !m_atom_netlist) return 0;
    std::vector<RUVE_HOST_INCREMENTAL_PLACER::PLACEMENT> placed;
    *unplaced = m_host_placement->place(m_atom_netlist, chip_map, &placed, stop_at_unplaced);
    for (const RUVE_HOST_INCREMENTAL_PLACER::PLACEMENT& p : placed) {
        m_engine_expert->set_atoms_preferred_location(p.atom->get_id(), p.x, p.y, p.sub, p.gid);
        keep_atom_location(p.atom);
    }
    return static_cast<int>(placed.size());
}

int RUVE_HOST_ENV::restore_kept_atom_locations() {
    RUVE_CHIP_MAP* chip_map = engine_chip_map();
    if (!chip_map || !m_atom_netlist) return 0;
    int restored = 0;
    for (CDB_ATOM_NODE* atom : *m_atom_netlist) {
        RUVE_LOC location;
        if (!atom || chip_map->get_node_location(atom->get_id(), &location)) continue;
        const RUVE_LOC* kept = m_kept_locations.find(atom->get_id());
        if (!kept) continue;
        chip_map->set_node_location(atom->get_id(), *kept);
        ++restored;
    }
    return restored;
}

void RUVE_HOST_ENV::restore_state(int state_id) {
    RUVE_ENV::restore_state(state_id, HDB_ACTION_PT_INSTANCE::PDB_FILE_TYPE_DEFAULT);
}

void RUVE_HOST_ENV::add_to_rdb_table(CDB_ATOM_NODE* atom, CDB_ATOM_NODE* other, RUVE_RDB_TABLE_ACTION_ENUM action,
                                     DB_OUTPUT_PORT_TYPE port) {
    RUVE_HOST_RDB_ROW row;
    row.atom_id = atom ? atom->get_id() : -1;
    row.other_atom_id = other ? other->get_id() : -1;
    row.action = action;
    row.port = static_cast<int>(port);
    m_rdb_rows.push_back(row);
}

void RUVE_HOST_ENV::clear_fsyn_rdb_table() {
    record("clear_fsyn_rdb_table");
    m_rdb_rows.clear();
}

namespace {

// The logical memory of a RAM atom (null when it has no name or is no RAM).
HDB_INSTANCE_NAME* logical_memory_of(const CDB_ATOM_NODE* atom) {
    return atom && atom->is_ram() ? CUT_RAM_UTIL::get_logical_name(atom) : nullptr;
}

}  // namespace

// The RAM atoms of one logical memory are its slices and share a block;
// RAMs of different memories do not, nor two RAMs without a logical memory
// (the placer gives each its own block).  A listed pair never does.
bool RUVE_HOST_ENV::are_rams_compatible(int atom_id, int other_atom_id) {
    if (m_incompatible_rams.count({atom_id, other_atom_id}) != 0 ||
        m_incompatible_rams.count({other_atom_id, atom_id}) != 0)
        return false;
    const CDB_ATOM_NODE* atom = get_atom_from_int_id(atom_id);
    const CDB_ATOM_NODE* other = get_atom_from_int_id(other_atom_id);
    if (!atom || !other || !atom->is_ram() || !other->is_ram()) return true;
    HDB_INSTANCE_NAME* memory = logical_memory_of(atom);
    HDB_INSTANCE_NAME* other_memory = logical_memory_of(other);
    if (!memory && !other_memory) return atom == other;
    return memory == other_memory;
}

// One block holds a whole logical memory: all of its atoms when the memory's
// bits fit the block, else none.  A table entry for the type answers for
// every atom.
int RUVE_HOST_ENV::get_ram_block_capacity(int element_type, int atom_id) {
    auto it = m_ram_block_capacity.find(element_type);
    if (it != m_ram_block_capacity.end()) return it->second;
    const CDB_ATOM_NODE* ram = get_atom_from_int_id(atom_id);
    if (!ram || !ram->is_ram()) return 1;
    HDB_INSTANCE_NAME* memory = logical_memory_of(ram);
    int slices = 1;
    if (memory && m_atom_netlist) {
        slices = 0;
        for (const CDB_ATOM_NODE* atom : *m_atom_netlist)
            if (logical_memory_of(atom) == memory) ++slices;
    }
    const long long bits = ruve_host_memory_bits(ram);
    return bits <= dev_ram_block_bits(get_base_family_code(), element_type) ? slices : 0;
}

const std::vector<RUVE_HOST_TIMING_ASSIGNMENT_COPIES::ENTRY>& RUVE_HOST_TIMING_ASSIGNMENT_COPIES::paths() const {
    if (!m_pending.empty()) {
        for (const auto& copy : m_pending)
            m_paths.emplace_back(copy.first ? copy.first->get_path() : std::string(),
                                 copy.second ? copy.second->get_path() : std::string());
        m_pending.clear();
    }
    return m_paths;
}

void RUVE_HOST_ENV::copy_oterm_timing_assignment(HDB_INSTANCE_NAME* to, HDB_INSTANCE_NAME* from) {
    m_timing_assignment_copies.add(to, from);
    // The analyser answers compatibility questions about the copy as about
    // the original.
    if (to && from) tdc_get_accessories()->record_timing_assignment_copy(from, to);
}

void RUVE_HOST_ENV::get_blackbox_source(CDB_ATOM_OTERM* oterm, CDB_ATOM_TYPE* type, DB_OUTPUT_PORT_TYPE* usage) {
    const CDB_ATOM_NODE* node = oterm ? oterm->get_my_node() : nullptr;
    if (!node) return;
    if (type) *type = node->get_atom_type();
    if (usage) *usage = oterm->get_any_usage_as();
}
