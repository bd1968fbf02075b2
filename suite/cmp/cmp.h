// The compiler facade: what a compile exposes to the engine and the Tcl
// package (family codes, the chip entry's internal-family view, the
// action-point instance with the compile-wide settings, the project and
// revision names and paths).
//
// The stand-in is one configurable object: the host (or a test) builds it
// and sets its fields directly.  It owns nothing it is given.
#pragma once

#include <string>

#include "suite/cdb/cdb_entries.h"
#include "suite/fio/fio.h"
#include "suite/hdb/hdb.h"

class CMP_FACADE {
public:
    CMP_FACADE() = default;
    CMP_FACADE(const CMP_FACADE&) = delete;
    CMP_FACADE& operator=(const CMP_FACADE&) = delete;

    // Base family code of the compile (a DEV_FAMILY_ENUM value).
    int get_base_family() const { return m_base_family; }
    void set_base_family(int family) { m_base_family = family; }

    // The chip entry's internal-family view.
    CDB_CHIP_DB_ENTRY_INTERNAL_FAMILY_VIEW* get_internal_family_view() { return &m_internal_family_view; }
    void set_internal_family(int family) { m_internal_family_view.set_internal_family_enum(family); }

    // The compile's action-point instance: source of the compile-wide option
    // interface and of the compile-database entries.  Not owned.
    HDB_CMP_ACTION_PT_INSTANCE* get_action_point_instance() const { return m_action_point_instance; }
    void set_action_point_instance(HDB_CMP_ACTION_PT_INSTANCE* instance) { m_action_point_instance = instance; }
    // The compile-wide option interface (the action-point instance).
    HDB_OPTION_INTERFACE* get_option_interface() const { return m_action_point_instance; }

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

private:
    int m_base_family = 0;
    CDB_CHIP_DB_ENTRY_INTERNAL_FAMILY_VIEW m_internal_family_view;
    HDB_CMP_ACTION_PT_INSTANCE* m_action_point_instance = nullptr;
    std::string m_project_name;
    std::string m_revision_name;
    std::string m_project_path = ".";
    std::string m_working_directory = ".";
};
