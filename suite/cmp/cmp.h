// The compiler facade: what a compile exposes to the engine and the Tcl
// package (family codes, the chip entry's internal-family view, the
// action-point instance with the compile-wide settings, the project and
// revision names and paths, the compile's report and its database).
//
// The stand-in is one configurable object: the host (or a test) builds it
// and sets its fields directly, or vcu_create_facade (suite/pjc/pjc.h) builds
// it from a project on disk.  It owns nothing it is given; it owns the
// action-point instance it is handed with adopt_action_point_instance, its
// report and the stage reader that prepare_compiler_database installs.
//
// The compile database of a project: the folder get_db_path() holds one
// netlist file per compile stage (CDB_CMP_ENTRY::STAGE 1 and 5 post-map, 2
// post-fit), named "<revision>.stage<N>.cdb" (get_stage_file_path).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "suite/cdb/cdb_entries.h"
#include "suite/fio/fio.h"
#include "suite/hdb/hdb.h"

class RDB_REPORT;
class CMP_STAGE_READER;

class CMP_FACADE {
public:
    // Action-point instance modes of get_action_point_instance_for_mode.
    enum ACTION_POINT_MODE : int { ACTION_POINT_MODE_POST_FIT = 0, ACTION_POINT_MODE_POST_MAP = 4 };

    CMP_FACADE();
    ~CMP_FACADE();
    CMP_FACADE(const CMP_FACADE&) = delete;
    CMP_FACADE& operator=(const CMP_FACADE&) = delete;

    // Base family code of the compile (a DEV_FAMILY_ENUM value).
    int get_base_family() const { return m_base_family; }
    void set_base_family(int family) { m_base_family = family; }
    // Part of the compile (a DEV_PART_ENUM value, 0 when none).
    int get_part() const { return m_part; }
    void set_part(int part) { m_part = part; }
    // The device grid of the compile's placement (both 0: the part table's).
    int get_grid_nx() const { return m_grid_nx; }
    int get_grid_ny() const { return m_grid_ny; }
    void set_grid(int nx, int ny) {
        m_grid_nx = nx;
        m_grid_ny = ny;
    }

    // The chip entry's internal-family view.
    CDB_CHIP_DB_ENTRY_INTERNAL_FAMILY_VIEW* get_internal_family_view() { return &m_internal_family_view; }
    void set_internal_family(int family) { m_internal_family_view.set_internal_family_enum(family); }

    // The compile's action-point instance: source of the compile-wide option
    // interface and of the compile-database entries.  Not owned unless given
    // with adopt_action_point_instance.
    HDB_CMP_ACTION_PT_INSTANCE* get_action_point_instance() const { return m_action_point_instance; }
    void set_action_point_instance(HDB_CMP_ACTION_PT_INSTANCE* instance) { m_action_point_instance = instance; }
    // Take ownership of an instance and make it the current one.
    void adopt_action_point_instance(std::unique_ptr<HDB_CMP_ACTION_PT_INSTANCE> instance);
    // The compile-wide option interface (the action-point instance).
    HDB_OPTION_INTERFACE* get_option_interface() const { return m_action_point_instance; }

    // Compile settings by number (ACF_VARIABLE_TYPE_ENUM), read from the
    // action-point instance.  A setting that is not there (or has another
    // kind) reads as the default given; the read-log file (698) reads "OFF".
    bool get_bool_option(int id, bool default_value = false) const;
    int get_int_option(int id, int default_value = 0) const;
    // 0 when absent.
    int get_enum_option(int id) const;
    std::string get_string_option(int id, const std::string& default_value = std::string()) const;

    // The project name (returned by value).
    std::string get_name_string() const { return m_project_name; }
    void set_name_string(const std::string& name) { m_project_name = name; }
    // The revision (compile) name.
    std::string get_revision_name() const { return m_revision_name; }
    void set_revision_name(const std::string& name) { m_revision_name = name; }
    // The project directory and the compile's working directory.
    FIO_PATH get_project_path() const { return FIO_PATH(m_project_path); }
    void set_project_path(const std::string& path) { m_project_path = path; }
    FIO_PATH get_working_directory() const { return FIO_PATH(m_working_directory); }
    void set_working_directory(const std::string& path) { m_working_directory = path; }

    // Check-I/O-only compile and restricted compile.
    bool is_check_io_only() const { return m_check_io_only; }
    void set_check_io_only(bool on) { m_check_io_only = on; }
    bool is_restricted_compile() const { return m_restricted_compile; }
    void set_restricted_compile(bool on) { m_restricted_compile = on; }
    // Families of the device migration parts of the compile.
    const std::vector<int>& get_migration_families() const { return m_migration_families; }
    void set_migration_families(const std::vector<int>& families) { m_migration_families = families; }

    // The compile's report (made on first use).
    RDB_REPORT* get_report();

    // ---- the compile database
    // Folder of the stage netlist files ("" when the facade has no project
    // database).
    const std::string& get_db_path() const { return m_db_path; }
    void set_db_path(const std::string& path) { m_db_path = path; }
    // The netlist file of a stage of this revision.
    std::string get_stage_file_path(int stage) const;
    // Name of the facade's database (the key of sin_get_db_manager).
    std::string get_database_name() const;
    // Make the compile database readable through CDB_CMP_ENTRY (install this
    // facade's stage reader).  False when the facade has no database folder
    // or the folder does not exist.  The flags are passed through.
    bool prepare_compiler_database(bool flag1, bool flag2);
    // Why the last read of a stage file was refused ("" when it was not, or
    // before the database was prepared).
    std::string get_stage_read_error() const;
    // The action-point instance of a revision for a mode (ACTION_POINT_MODE):
    // the facade's instance when the revision is the facade's (one is made
    // when the facade has none), null otherwise.
    HDB_CMP_ACTION_PT_INSTANCE* get_action_point_instance_for_mode(const std::string& revision, int mode);
    // Follow-up on the instance of get_action_point_instance_for_mode: it
    // becomes the current instance.  False for null.
    bool use_action_point_instance(HDB_CMP_ACTION_PT_INSTANCE* instance, bool flag);
    // The mode of the last get_action_point_instance_for_mode (-1 before).
    int get_action_point_mode() const { return m_mode; }
    // Bind the chip database entry of the loaded compile (not owned).
    void bind_chip_db_entry(CDB_CHIP_DB_ENTRY* entry) { m_chip_entry = entry; }
    CDB_CHIP_DB_ENTRY* get_chip_db_entry() const { return m_chip_entry; }

private:
    int m_base_family = 0;
    int m_part = 0;
    int m_grid_nx = 0;
    int m_grid_ny = 0;
    CDB_CHIP_DB_ENTRY_INTERNAL_FAMILY_VIEW m_internal_family_view;
    HDB_CMP_ACTION_PT_INSTANCE* m_action_point_instance = nullptr;
    std::unique_ptr<HDB_CMP_ACTION_PT_INSTANCE> m_owned_instance;
    std::string m_project_name;
    std::string m_revision_name;
    std::string m_project_path = ".";
    std::string m_working_directory = ".";
    std::string m_db_path;
    bool m_check_io_only = false;
    bool m_restricted_compile = false;
    std::vector<int> m_migration_families;
    std::unique_ptr<RDB_REPORT> m_report;
    std::unique_ptr<CMP_STAGE_READER> m_stage_reader;
    CDB_CHIP_DB_ENTRY* m_chip_entry = nullptr;
    int m_mode = -1;
};

// Reads the stage netlist files of a facade's database: CDB_CMP_ENTRY's
// named entries while the facade's database is prepared.
class CMP_STAGE_READER : public CDB_STAGE_READER {
public:
    explicit CMP_STAGE_READER(CMP_FACADE* facade) : m_facade(facade) {}
    bool exists(HDB_CMP_ACTION_PT_INSTANCE* instance, int stage) override;
    // The entries: chip entry 0 owning the stage netlist (family, part,
    // grid and internal family of the facade), hierarchy entry 0 with the file's
    // hierarchy list.  Null when the file is absent or refused (the reason
    // is posted as an error message).
    CDB_DB_ENTRIES* read(HDB_CMP_ACTION_PT_INSTANCE* instance, int stage) override;
    // The message of the last refused read ("" when none).
    const std::string& get_last_error() const { return m_last_error; }

private:
    CMP_FACADE* m_facade;
    std::string m_last_error;
};
