// What the Tcl package's commands need before they write anything: the open
// project revision, a compiler facade for it, the post-fit or post-map
// compile database loaded through that facade, and the device of the
// database's part with its timing model; and the providers of placement and
// timing data for the viewer file.  State lives in the suite (current
// project, loaded database, name manager, current device).
#pragma once

#include <map>
#include <string>

#include "suite/csu/csu_zorvath.h"

class CMP_FACADE;
class CDB_CHIP_DB_ENTRY;
class CDB_ATOM_NETLIST;
class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class CDB_ATOM_NODE;
class DEV_DEVICE;
class DEV_DIE_INFO;

// Debug message of the package: component "RUVE_TCL", level 2.
void ruve_tcl_msg_debug(const char* format, ...) __attribute__((format(printf, 1, 2)));

class RUVE_TCL_UTILITY {
public:
    // The current project exists and has a current revision.
    static bool is_revision_open();
    // The failures below answer 1 and, when `reason` is given, set *reason
    // to a message for the user naming what failed (the internal errors they
    // report too give "internal error: <condition>").
    //
    // *p_facade = a new facade of the current project and revision (the
    // caller owns it); 0, or 1 when the project's manifest no longer reads
    // or no longer has the revision.
    static int create_facade(CMP_FACADE** p_facade, std::string* reason = nullptr);
    static std::string get_revision_name();
    // Loads the entries of one compile stage (post-map: 1, else 5; post-fit:
    // 2) and gives chip entry 0; 0 or 1 (no database folder, no stage file,
    // a stage file the reader refuses).  The entries stay loaded until the
    // next load replaces them.
    static int load_compiler_database(CMP_FACADE* facade, CDB_CHIP_DB_ENTRY** p_cdb_entry, bool post_map,
                                      std::string* reason = nullptr);
    // load_compiler_database, then binds the chip entry to the facade; 0 or 1.
    static int load_db_and_initialize_facade(CMP_FACADE* facade, CDB_CHIP_DB_ENTRY** p_cdb_entry, bool post_map,
                                             std::string* reason = nullptr);
    // Makes the device of the entry's part (on the entry's grid when it has
    // one) current and loads its timing model; 0 or 1 (no part, the generic
    // part, no device of that part and grid).
    static int create_device(CDB_CHIP_DB_ENTRY* cdb_entry, std::string* reason = nullptr);
    static void destroy_device();
};

// The key of an input term that does not depend on where the netlist lives in
// memory: (atom id, usage, index).  Ordered by descending triple.
class RUVE_TCL_CANONICAL_ITERM {
public:
    explicit RUVE_TCL_CANONICAL_ITERM(const CDB_ATOM_ITERM* iterm);
    RUVE_TCL_CANONICAL_ITERM(int node_id, int usage, int index) : m_node_id(node_id), m_usage(usage), m_index(index) {}
    bool operator<(const RUVE_TCL_CANONICAL_ITERM& other) const;
    int get_node_id() const { return m_node_id; }
    int get_usage() const { return m_usage; }
    int get_index() const { return m_index; }

private:
    int m_node_id = -1;
    int m_usage = -1;
    int m_index = -1;
};

class RUVE_TCL_ZV_TIMING_INFO : public CSU_ZV_TIMING_INFO<CSU_ATOM_NETLIST_TYPES> {
public:
    struct TIMING_DATA_ITEM {
        int slack;
        double slack_ratio;
    };
    // One analysis of the loaded compile; fills the per-term data; true.
    bool perform_timing_analysis(CMP_FACADE* facade, CDB_ATOM_NETLIST* netlist, bool post_map);
    // Keeps the worse slack and the worse ratio (each on its own) of the
    // key's connections.
    void add_timing_data(const RUVE_TCL_CANONICAL_ITERM& key, int slack, double slack_ratio);
    int get_slack_of_connection(CDB_ATOM_ITERM* iterm) override;
    double get_slack_ratio_of_connection(CDB_ATOM_ITERM* iterm) override;
    int get_slack_of_connection(CDB_ATOM_OTERM* oterm) override;
    double get_slack_ratio_of_connection(CDB_ATOM_OTERM* oterm) override;
    const std::map<RUVE_TCL_CANONICAL_ITERM, TIMING_DATA_ITEM>& get_timing_data() const { return m_timing_data; }

private:
    std::map<RUVE_TCL_CANONICAL_ITERM, TIMING_DATA_ITEM> m_timing_data;
};

class RUVE_TCL_ZV_PLACEMENT_INFO : public CSU_ZV_LOCATION_INFO<CSU_ATOM_NETLIST_TYPES> {
public:
    RUVE_TCL_ZV_PLACEMENT_INFO() = default;
    ~RUVE_TCL_ZV_PLACEMENT_INFO() override;
    RUVE_TCL_ZV_PLACEMENT_INFO(const RUVE_TCL_ZV_PLACEMENT_INFO&) = delete;
    RUVE_TCL_ZV_PLACEMENT_INFO& operator=(const RUVE_TCL_ZV_PLACEMENT_INFO&) = delete;
    bool init(DEV_DEVICE* device);
    void cleanup();
    void get_location(CDB_ATOM_NODE* node, int* x, int* y, int* sub_location) override;
    DEV_DIE_INFO* get_die_info() const { return m_die_info; }

private:
    DEV_DIE_INFO* m_die_info = nullptr;
};
