#include "db/ruve/ruve_atom_save_restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <list>
#include <set>
#include <string>

#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_global.h"
#include "suite/bpm/bpm.h"
#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/cmp/cmp.h"
#include "suite/mem/mem.h"
#include "suite/pdb/pdb.h"

namespace {

std::string numbered(const char* pattern, const std::string& revision, int partition, int number) {
    char buf[512];
    if (revision.empty())
        std::snprintf(buf, sizeof buf, pattern, partition, number);
    else
        std::snprintf(buf, sizeof buf, pattern, revision.c_str(), partition, number);
    return buf;
}

}  // namespace

RUVE_ATOM_SAVE_RESTORE::RUVE_ATOM_SAVE_RESTORE(RUVE_ENV* env)
    : m_env(env), m_netlist_id(-1), m_partition_id(0), m_instance_memo(new PDB_INSTANCE_MEMO) {
    if (!m_env) {
        RUVE_INTERNAL_ERROR("m_env");
        return;
    }
    m_partition_id = m_env->get_current_partition_id();
}

namespace {

// Creates `path` exclusively (never through a link, never over anything);
// true when this call made it.
bool create_exclusively(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace

bool RUVE_ATOM_SAVE_RESTORE::reserve_file_names() {
    const std::string netlist = numbered("ruve_atom_save_restore_netlist_p%d_%d", "", m_partition_id, m_netlist_id);
    const std::string instance = numbered("ruve_atom_save_restore_hdb_p%d_%d", "", m_partition_id, m_netlist_id);
    // A bounded search: a folder full of a thousand files of these names is
    // a failure to save, reported by the caller.
    for (int suffix = 0; suffix < 1000; ++suffix) {
        const std::string tail = suffix == 0 ? std::string() : "_" + std::to_string(suffix);
        const std::string netlist_file = DBM_PDB_SEGMENT<CDB_ATOM_NETLIST>::get_full_filename((netlist + tail).c_str(), "");
        const std::string instance_file =
            DBM_PDB_SEGMENT<HDB_CMP_ACTION_PT_INSTANCE>::get_full_filename((instance + tail).c_str(), "");
        if (!create_exclusively(netlist_file)) continue;
        if (!create_exclusively(instance_file)) {
            ::unlink(netlist_file.c_str());
            continue;
        }
        m_netlist_base = netlist + tail;
        m_instance_base = instance + tail;
        m_netlist_file_written = m_instance_file_written = true;
        return true;
    }
    return false;
}

std::string RUVE_ATOM_SAVE_RESTORE::boundary_port_state_name() const {
    CMP_FACADE* facade = m_env ? m_env->get_cmp() : nullptr;
    std::string revision = facade ? facade->get_revision_name() : std::string();
    // "ruve_%s_p%d_%d" with an empty revision still names the state uniquely.
    if (revision.empty()) revision = "-";
    return numbered("ruve_%s_p%d_%d", revision, m_partition_id, m_netlist_id);
}

CDB_ATOM_NETLIST* RUVE_ATOM_SAVE_RESTORE::get_atom_netlist() {
    HDB_NAME_MGR* mgr = hdb_get_current_name_mgr();
    if (!mgr) {
        RUVE_INTERNAL_ERROR("mgr");
        return nullptr;
    }
    HDB_ACTION_PT_INSTANCE* cap_inst = mgr->get_current_action_point_instance();
    if (!cap_inst) {
        RUVE_INTERNAL_ERROR("cap_inst");
        return nullptr;
    }
    CDB_DB_ENTRIES* db_entries = CDB_CMP_ENTRY::get_db_entries(cap_inst);
    if (!db_entries) {
        RUVE_INTERNAL_ERROR("db_entries");
        return nullptr;
    }
    CDB_CHIP_DB_ENTRY* chip_entry = db_entries->get_chip_db_entry(0);
    if (!chip_entry) {
        RUVE_INTERNAL_ERROR("chip_entry");
        return nullptr;
    }
    CDB_ATOM_NETLIST* netlist = chip_entry->get_atom_netlist();
    if (!netlist) RUVE_INTERNAL_ERROR("cdb_atom_netlist");
    return netlist;
}

bool RUVE_ATOM_SAVE_RESTORE::save_atom_netlist(int netlist_id) {
    if (netlist_id < 0) RUVE_INTERNAL_ERROR("netlist_id >= 0");
    ruve_msg_debug("RUVE_ATOM_SAVE_RESTORE: saving atom netlist to DISK!");
    m_netlist_id = netlist_id;

    if (BPM_BOUNDARY_PORT_MANAGER* bpm = m_env ? m_env->get_boundary_port_manager() : nullptr)
        bpm->save_state(boundary_port_state_name());

    // Every failure below is reported and the save goes on, but the result
    // says whether both copies were written: a state without them must not
    // be handed out (the caller deletes this record, and with it any file
    // written here).
    bool saved = true;
    // The copies live no longer than this record (the process at most): no
    // flush to disk.
    CDB_SCOPED_SCRATCH_WRITES scratch;
    ruve_msg_debug("Getting the reference to the atom netlist");
    CDB_ATOM_NETLIST* cdb_atom_netlist = get_atom_netlist();
    if (!cdb_atom_netlist) {
        RUVE_INTERNAL_ERROR("cdb_atom_netlist != NULL");
        saved = false;
    }

    if (!reserve_file_names()) {
        RUVE_INTERNAL_ERROR("reserve_file_names()");
        return false;
    }
    std::string cdb_filename = netlist_base_name();
    ruve_msg_debug("RUVE_ATOM_SAVE_RESTORE: writing to {%s}", cdb_filename.c_str());
    if (cdb_atom_netlist && !pdb_write_netlist_file(cdb_atom_netlist, cdb_filename.c_str(), "", &m_netlist_name_ids)) {
        RUVE_INTERNAL_ERROR("DBM_PDB<CDB_ATOM_NETLIST>::write_file(cdb_atom_netlist, cdb_filename.c_str(), \"\")");
        saved = false;
    }

    CMP_FACADE* facade = m_env ? m_env->get_cmp() : nullptr;
    HDB_CMP_ACTION_PT_INSTANCE* cap_inst = facade ? facade->get_action_point_instance() : nullptr;
    if (!cap_inst) {
        RUVE_INTERNAL_ERROR("cap_inst");
        saved = false;
    } else if (!HUT_UTIL::save_cap_inst_to_pdb(cap_inst, instance_base_name().c_str(), m_instance_memo.get())) {
        RUVE_INTERNAL_ERROR("hdb_write_file_success");
        saved = false;
    }
    return saved;
}

bool RUVE_ATOM_SAVE_RESTORE::restore_atom_netlist(HDB_ACTION_PT_INSTANCE::PDB_FILE_TYPE file_type) {
    if (m_netlist_id < 0) RUVE_INTERNAL_ERROR("m_netlist_id >= 0");
    CMP_FACADE* facade = m_env ? m_env->get_cmp() : nullptr;
    CDB_ATOM_NETLIST* host_netlist = get_atom_netlist();
    if (!host_netlist) return false;

    // The saved copy is read before anything changes: when it cannot be read,
    // the host keeps its atoms, its action-point instance and its boundary-port
    // state as they are.
    std::string cdb_filename = netlist_base_name();
    ruve_msg_debug("RUVE_ATOM_SAVE_RESTORE: reading from {%s}", cdb_filename.c_str());
    CDB_ATOM_NETLIST* saved = pdb_read_netlist_file(cdb_filename.c_str(), "", &m_netlist_name_ids);
    if (!saved) {
        RUVE_INTERNAL_ERROR("saved_atom_netlist != NULL");
        return false;
    }

    if (!HUT_UTIL::restore_cap_inst_from_pdb(facade, instance_base_name().c_str(), file_type, m_instance_memo.get()))
        RUVE_INTERNAL_ERROR("hdb_read_file_success");

    ruve_msg_debug("RUVE_ATOM_SAVE_RESTORE: restoring atom netlist from DISK!");
    // Release the current atoms; the host's netlist object stays, empty.
    {
        CDB_ATOM_NETLIST* old_atoms = mem_new_wrapper<CDB_ATOM_NETLIST>(__FILE__);
        old_atoms->assimilate(host_netlist);
        old_atoms->set_own_all_nodes(true);
        mem_delete_wrapper(old_atoms);
    }

    ruve_msg_debug("Assimilating saved atom netlist");
    host_netlist->assimilate(saved);
    host_netlist->set_own_all_nodes(true);
    if (m_env) m_env->host_reserved_27();

    if (BPM_BOUNDARY_PORT_MANAGER* bpm = m_env ? m_env->get_boundary_port_manager() : nullptr) {
        bpm->restore_state(boundary_port_state_name());
        HDB_CMP_ACTION_PT_INSTANCE* restored_cap_inst = facade ? facade->get_action_point_instance() : nullptr;
        if (!restored_cap_inst) RUVE_INTERNAL_ERROR("restored_cap_inst");
        if (YTK_EMPTY_UTIL* util = YTK_EMPTY_UTIL::get_instance()) util->after_restore();
    }

    saved->set_own_all_nodes(false);
    delete saved;

    rebuild_hierarchy_list(host_netlist);
    return true;
}

// The compile's hierarchy list names the hierarchy objects of the atoms: the
// objects of the released atoms are deleted, and the list is refilled from
// the restored atoms in node-list order, each object followed by its subtree,
// every object once.
void RUVE_ATOM_SAVE_RESTORE::rebuild_hierarchy_list(CDB_ATOM_NETLIST* netlist) {
    CMP_FACADE* facade = m_env ? m_env->get_cmp() : nullptr;
    HDB_CMP_ACTION_PT_INSTANCE* cap = facade ? facade->get_action_point_instance() : nullptr;
    if (!cap) {
        RUVE_INTERNAL_ERROR("cap!=0");
        return;
    }
    CDB_DB_ENTRIES* db_entries = CDB_CMP_ENTRY::get_db_entries(cap);
    if (!db_entries) {
        RUVE_INTERNAL_ERROR("db_entries!=0");
        return;
    }
    CDB_HIERARCHY_DB_ENTRY* h_db_entry = db_entries->get_hierarchy_db_entry(0);
    if (!h_db_entry) {
        RUVE_INTERNAL_ERROR("h_db_entry!=0");
        return;
    }
    std::list<CDB_ATOM_HIERARCHY*>& list = h_db_entry->get_atom_hierarchy_list();
    for (CDB_ATOM_HIERARCHY* h : list) {
        h->set_partition_info(nullptr);
        ruve_msg_debug("DELETING (HIERARCHY: {%08llx})", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)));
        delete h;
    }
    list.clear();

    std::set<CDB_ATOM_HIERARCHY*> listed;  // membership only; the list keeps the order
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
        CDB_ATOM_HIERARCHY* h = (*it)->get_hierarchy();
        if (!h || listed.count(h)) continue;
        list.push_back(h);
        listed.insert(h);
        ruve_msg_debug("INSERTING (HIERARCHY: {%08llx})", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)));
        std::list<CDB_ATOM_HIERARCHY*> subtree;
        subtree.push_back(h);
        for (CDB_ATOM_HIERARCHY* child : h->get_children()) child->get_hierarchy_subtree_list(&subtree);
        for (CDB_ATOM_HIERARCHY* s : subtree) {
            if (listed.count(s)) continue;
            list.push_back(s);
            listed.insert(s);
            ruve_msg_debug("INSERTING (SUB_HIERARCHY: {%08llx})",
                           static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(s)));
        }
    }
    for (CDB_ATOM_HIERARCHY* h : list)
        ruve_msg_debug("DB_ENTRY.HIERARCHY: {%08llx}", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)));
}

void RUVE_ATOM_SAVE_RESTORE::delete_file(const std::string& file, bool* written, const char* failure_condition) {
    if (!*written) return;
    *written = false;
    struct stat status;
    if (::lstat(file.c_str(), &status) != 0) return;
    if (!S_ISREG(status.st_mode)) {
        ruve_msg_debug("Left %s: not a regular file", file.c_str());
        return;
    }
    // The removal's own answer decides: once this record's file is gone its
    // name is free, and another job in the same folder may already hold a
    // new file of that name.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
        ruve_msg_debug("Failed to delete %s", file.c_str());
        RUVE_INTERNAL_ERROR(failure_condition);
    } else {
        ruve_msg_debug("Deleted %s", file.c_str());
    }
}

RUVE_ATOM_SAVE_RESTORE::~RUVE_ATOM_SAVE_RESTORE() {
    ruve_msg_debug("Destroying RUVE_ATOM_SAVE_RESTORE");
    if (m_netlist_id >= 0) {
        if (BPM_BOUNDARY_PORT_MANAGER* bpm = m_env ? m_env->get_boundary_port_manager() : nullptr)
            bpm->drop_state(boundary_port_state_name());
        ruve_msg_debug("DELETING netlist from DISK");
        delete_file(DBM_PDB_SEGMENT<CDB_ATOM_NETLIST>::get_full_filename(netlist_base_name().c_str(), ""),
                    &m_netlist_file_written, "DBM_PDB<CDB_ATOM_NETLIST>::delete_file(cdb_filename.c_str(), \"\")");
        delete_file(DBM_PDB_SEGMENT<HDB_CMP_ACTION_PT_INSTANCE>::get_full_filename(instance_base_name().c_str(), ""),
                    &m_instance_file_written, "DBM_PDB<HDB_CMP_ACTION_PT_INSTANCE>::delete_file(hdb_filename.c_str(), \"\")");
    }
    ruve_msg_debug("RUVE_ATOM_SAVE_RESTORE DESTROYED...Yes!");
}
