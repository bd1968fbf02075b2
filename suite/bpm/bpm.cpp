/*
 * Keeps the partition and boundary-port data in one table struct, m_tables, and answers the
 * engine's queries from it. Partition and port ids are plain indexes into two vectors that
 * add_partition and add_boundary_port append to, so those two run first. Output terminals and
 * atoms are looked up in maps by atom id, while an input terminal carries its own id. An ignored
 * partition hides the ids of its atoms' terminals from the getters. Saving and restoring a state
 * copies m_tables as a whole, and one process-wide pointer tells the engine which manager is
 * active.
 */
#include "suite/bpm/bpm.h"

#include "suite/cdb/cdb.h"

BPM_BOUNDARY_PORT_MANAGER::BPM_BOUNDARY_PORT_MANAGER() = default;
BPM_BOUNDARY_PORT_MANAGER::~BPM_BOUNDARY_PORT_MANAGER() = default;

// Dereferences the terminal without a check, so callers test for null first. A terminal that sits
// on no atom gets atom id -1 in its key.
BPM_BOUNDARY_PORT_MANAGER::OTERM_KEY BPM_BOUNDARY_PORT_MANAGER::key_of(const CDB_ATOM_OTERM* oterm) {
    const CDB_ATOM_NODE* node = oterm->get_my_node();
    return OTERM_KEY(node ? node->get_id() : -1, static_cast<int>(oterm->get_port_type()),
                     static_cast<int>(oterm->get_index()));
}

bool BPM_BOUNDARY_PORT_MANAGER::is_valid_partition(int partition) const {
    return partition >= 0 && partition < static_cast<int>(m_tables.partitions.size());
}

bool BPM_BOUNDARY_PORT_MANAGER::is_valid_port(int bp_id) const {
    return bp_id >= 0 && bp_id < static_cast<int>(m_tables.ports.size());
}

// An atom without a partition is never ignored: its lookup gives BPM_OPEN, and ignore_partition
// lets only valid ids into the set. The early exit spares the atom lookup in the usual case.
bool BPM_BOUNDARY_PORT_MANAGER::is_ignored(const CDB_ATOM_NODE* atom) const {
    if (m_tables.ignored_partitions.empty()) return false;
    return m_tables.ignored_partitions.count(get_atom_partition_id(atom)) != 0;
}

// The setters erase on a negative value instead of storing it, so every entry found here has to be
// a real index. After push_input_pin_to_top has stored partition 0, this passes only if at least
// one partition was added.
bool BPM_BOUNDARY_PORT_MANAGER::check_consistency(int /*level*/) {
    for (const auto& entry : m_tables.oterm_ids)
        if (!is_valid_port(entry.second)) return false;
    for (const auto& entry : m_tables.atom_partitions)
        if (!is_valid_partition(entry.second)) return false;
    return true;
}

// The mark in ignored_partitions hides ids from both getters, also for atoms that join the
// partition later. The loop then removes the output ids stored so far; input ids stay on their
// terminals and are only masked.
bool BPM_BOUNDARY_PORT_MANAGER::ignore_partition(int partition) {
    if (!is_valid_partition(partition)) return false;
    m_tables.ignored_partitions.insert(partition);
    // Erasing returns the next iterator, so the loop advances by itself only when the entry is
    // kept. Entries of atoms without a partition are kept.
    for (auto it = m_tables.oterm_ids.begin(); it != m_tables.oterm_ids.end();) {
        auto part = m_tables.atom_partitions.find(std::get<0>(it->first));
        if (part != m_tables.atom_partitions.end() && part->second == partition)
            it = m_tables.oterm_ids.erase(it);
        else
            ++it;
    }
    return true;
}

int BPM_BOUNDARY_PORT_MANAGER::get_num_boundary_ports() const { return static_cast<int>(m_tables.ports.size()); }

int BPM_BOUNDARY_PORT_MANAGER::get_num_partitions() const { return static_cast<int>(m_tables.partitions.size()); }

int BPM_BOUNDARY_PORT_MANAGER::get_iterm_boundary_port_id(const CDB_ATOM_ITERM* iterm) const {
    if (!iterm || is_ignored(iterm->get_my_node())) return BPM_OPEN;
    int id = iterm->get_boundary_port_id();
    return id < 0 ? BPM_OPEN : id;
}

int BPM_BOUNDARY_PORT_MANAGER::get_oterm_boundary_port_id(const CDB_ATOM_OTERM* oterm) const {
    if (!oterm || is_ignored(oterm->get_my_node())) return BPM_OPEN;
    auto it = m_tables.oterm_ids.find(key_of(oterm));
    return it == m_tables.oterm_ids.end() ? BPM_OPEN : it->second;
}

void BPM_BOUNDARY_PORT_MANAGER::set_iterm_boundary_port_id(const CDB_ATOM_ITERM* iterm, int id) {
    if (!iterm) return;
    // The id is stored in the terminal itself although the interface hands it over as const, hence
    // the cast. Any negative id is normalised to BPM_OPEN.
    const_cast<CDB_ATOM_ITERM*>(iterm)->set_boundary_port_id(id < 0 ? BPM_OPEN : id);
}

void BPM_BOUNDARY_PORT_MANAGER::set_oterm_boundary_port_id(const CDB_ATOM_OTERM* oterm, int id) {
    if (!oterm) return;
    if (id < 0)
        m_tables.oterm_ids.erase(key_of(oterm));
    else
        m_tables.oterm_ids[key_of(oterm)] = id;
}

int BPM_BOUNDARY_PORT_MANAGER::get_atom_partition_id(const CDB_ATOM_NODE* atom) const {
    if (!atom) return BPM_OPEN;
    auto it = m_tables.atom_partitions.find(atom->get_id());
    return it == m_tables.atom_partitions.end() ? BPM_OPEN : it->second;
}

void BPM_BOUNDARY_PORT_MANAGER::set_atom_partition_id(int atom_id, int partition) {
    if (partition < 0)
        m_tables.atom_partitions.erase(atom_id);
    else
        m_tables.atom_partitions[atom_id] = partition;
}

std::string BPM_BOUNDARY_PORT_MANAGER::get_partition_name(int partition) const {
    return is_valid_partition(partition) ? m_tables.partitions[partition].name : std::string();
}

int BPM_BOUNDARY_PORT_MANAGER::get_partition_kind(int partition) const {
    return is_valid_partition(partition) ? m_tables.partitions[partition].kind : -1;
}

bool BPM_BOUNDARY_PORT_MANAGER::is_partition_locked(int partition) const {
    return is_valid_partition(partition) && m_tables.partitions[partition].locked;
}

bool BPM_BOUNDARY_PORT_MANAGER::is_input_boundary_port(int bp_id) const {
    return is_valid_port(bp_id) && m_tables.ports[bp_id].is_input;
}

unsigned BPM_BOUNDARY_PORT_MANAGER::get_boundary_port_name_id(int bp_id) const {
    return is_valid_port(bp_id) ? m_tables.ports[bp_id].name_id : 0u;
}

// Reads the id through the getter, so a source in an ignored partition counts as carrying none.
// The source keeps its id; the target's former id is overwritten.
bool BPM_BOUNDARY_PORT_MANAGER::create_internal_ports_for_transferred_connections(const CDB_ATOM_OTERM* from,
                                                                                  const CDB_ATOM_OTERM* to) {
    int id = get_oterm_boundary_port_id(from);
    if (id == BPM_OPEN || !to) return false;
    set_oterm_boundary_port_id(to, id);
    return true;
}

bool BPM_BOUNDARY_PORT_MANAGER::push_input_pin_to_top(const CDB_ATOM_NODE* atom) {
    if (!atom) return false;
    m_tables.atom_partitions[atom->get_id()] = 0;
    return true;
}

int BPM_BOUNDARY_PORT_MANAGER::get_boundary_port_kind(int bp_id) const {
    return is_valid_port(bp_id) ? m_tables.ports[bp_id].kind : -1;
}

const std::vector<int>& BPM_BOUNDARY_PORT_MANAGER::get_attached_boundary_port_ids(int bp_id) const {
    // One shared empty list lets a miss return a reference without adding an entry to the map.
    static const std::vector<int> none;
    auto it = m_tables.attached_ids.find(bp_id);
    return it == m_tables.attached_ids.end() ? none : it->second;
}

void BPM_BOUNDARY_PORT_MANAGER::set_attached_boundary_port_ids(int bp_id, const std::vector<int>& ids) {
    m_tables.attached_ids[bp_id] = ids;
}

void BPM_BOUNDARY_PORT_MANAGER::update_atom_boundary_info(const CDB_ATOM_NODE* atom) {
    m_update_calls.push_back("atom " + std::to_string(atom ? atom->get_id() : -1));
}

// The call is logged before the null tests, so a call with a null terminal still leaves a trace.
// Port 2 of atom 5 replaced by port 2 of atom 9 gives "oterm 5:2 -> 9:2"; the term index is not
// part of the text.
void BPM_BOUNDARY_PORT_MANAGER::update_oterm_boundary_info(const CDB_ATOM_OTERM* reference,
                                                           const CDB_ATOM_OTERM* new_oterm) {
    const auto term_text = [](const CDB_ATOM_OTERM* t) {
        if (!t) return std::string("null");
        const OTERM_KEY k = key_of(t);
        return std::to_string(std::get<0>(k)) + ":" + std::to_string(std::get<1>(k));
    };
    m_update_calls.push_back("oterm " + term_text(reference) + " -> " + term_text(new_oterm));
    if (!reference || !new_oterm) return;
    const int id = get_oterm_boundary_port_id(reference);
    if (id != BPM_OPEN && get_oterm_boundary_port_id(new_oterm) == BPM_OPEN) set_oterm_boundary_port_id(new_oterm, id);
}

// Saving again under the same name replaces the earlier copy. Ids held by input terminals and the
// log of update calls lie outside m_tables and are not part of the state.
void BPM_BOUNDARY_PORT_MANAGER::save_state(const std::string& name) { m_saved_states[name] = m_tables; }

bool BPM_BOUNDARY_PORT_MANAGER::restore_state(const std::string& name) {
    auto it = m_saved_states.find(name);
    if (it == m_saved_states.end()) return false;
    // Copies rather than moves, so the same state can be restored again until drop_state removes
    // it.
    m_tables = it->second;
    return true;
}

void BPM_BOUNDARY_PORT_MANAGER::drop_state(const std::string& name) { m_saved_states.erase(name); }

// The new id is the index of the appended entry: the first partition gets 0, which is the one
// push_input_pin_to_top assigns.
int BPM_BOUNDARY_PORT_MANAGER::add_partition(const std::string& name, int kind, bool locked) {
    m_tables.partitions.push_back(PARTITION{name, kind, locked});
    return static_cast<int>(m_tables.partitions.size()) - 1;
}

int BPM_BOUNDARY_PORT_MANAGER::add_boundary_port(unsigned name_id, bool is_input, int kind) {
    m_tables.ports.push_back(BOUNDARY_PORT{name_id, is_input, kind});
    return static_cast<int>(m_tables.ports.size()) - 1;
}

// Not owned. Whoever installs a manager must install another one or null before destroying it, or
// the getters hand out a dangling pointer.
static BPM_BOUNDARY_PORT_MANAGER* s_active_manager = nullptr;

void bpm_set_active_boundary_port_manager(BPM_BOUNDARY_PORT_MANAGER* manager) { s_active_manager = manager; }

BPM_BOUNDARY_PORT_MANAGER* bpm_get_active_boundary_port_manager() { return s_active_manager; }

// C linkage keeps the symbol name unmangled, so it can be found by its plain name at run time.
extern "C" BPM_BOUNDARY_PORT_MANAGER* bpm_drl_get_active_boundary_port_manager() { return s_active_manager; }
