// The disk copy of one numbered netlist state: the host's atom netlist and
// the compile's action-point instance are written to two numbered files
// ("ruve_atom_save_restore_netlist_p%d_%d" and
// "ruve_atom_save_restore_hdb_p%d_%d": partition id and state number) in the
// working directory, read back into the host's netlist any number of times,
// and deleted when the object is destroyed (only the files it wrote).  Both
// names are created exclusively before anything is written: when a file of
// either name exists already (a user's file, another run's state), the next
// free suffix ("_1", "_2", ...) is taken, so that no existing file is ever
// written over or deleted.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "suite/hdb/hdb.h"

class CDB_ATOM_NETLIST;
class PDB_INSTANCE_MEMO;
class RUVE_ENV;

class RUVE_ATOM_SAVE_RESTORE {
public:
    // Stores env, no saved state yet (-1); the partition id is the
    // environment's current one.
    explicit RUVE_ATOM_SAVE_RESTORE(RUVE_ENV* env);
    // Deletes the state's files (only when a state was saved).
    ~RUVE_ATOM_SAVE_RESTORE();
    RUVE_ATOM_SAVE_RESTORE(const RUVE_ATOM_SAVE_RESTORE&) = delete;
    RUVE_ATOM_SAVE_RESTORE& operator=(const RUVE_ATOM_SAVE_RESTORE&) = delete;

    // Writes state netlist_id to disk; false (reported) when the netlist or
    // the action-point instance could not be written.
    bool save_atom_netlist(int netlist_id);
    // Reads the state back into the host's netlist (which keeps its object);
    // file_type goes unchanged to the action-point utility.  The saved copy is
    // read first: when it cannot be read, the failure is reported, nothing of
    // the host changes and the result is false.
    bool restore_atom_netlist(HDB_ACTION_PT_INSTANCE::PDB_FILE_TYPE file_type);
    // The host's atom netlist, found through the current name manager, its
    // action-point instance, the instance's entries and chip entry 0.
    CDB_ATOM_NETLIST* get_atom_netlist();
    bool does_saved_netlist_exist() const { return m_netlist_id >= 0; }

    RUVE_ENV* get_env() const { return m_env; }
    int get_netlist_number() const { return m_netlist_id; }
    int get_partition_id() const { return m_partition_id; }

private:
    std::string netlist_base_name() const { return m_netlist_base; }
    std::string instance_base_name() const { return m_instance_base; }
    // Creates the two files exclusively under the first pair of free names
    // and keeps those names; false (nothing created) when no pair could be
    // made.
    bool reserve_file_names();
    std::string boundary_port_state_name() const;
    void rebuild_hierarchy_list(CDB_ATOM_NETLIST* netlist);
    // Removes file when this record wrote it (*written) and it is still a
    // regular file: nothing planted at the name (a pipe, a device, a link, a
    // folder) is touched.
    void delete_file(const std::string& file, bool* written, const char* failure_condition);

    RUVE_ENV* m_env;
    int m_netlist_id;
    int m_partition_id;
    // The ids of the netlist file's names, for its restore.
    std::vector<unsigned> m_netlist_name_ids;
    // What the action-point instance file holds, so that the restore need
    // not parse it again while it is as written.
    std::unique_ptr<PDB_INSTANCE_MEMO> m_instance_memo;
    // The base names of the two files, as reserved.
    std::string m_netlist_base;
    std::string m_instance_base;
    // Whether the two files were created by this record.
    bool m_netlist_file_written = false;
    bool m_instance_file_written = false;
};
