// Projects: a folder with a manifest and a compile database, the current
// project of the process, and the calls that build a compiler facade for it.
//
// A project folder holds
//   project.pjc                the manifest (below)
//   db/                        the compile database: one netlist file per
//                              compile stage and revision,
//                              "<revision>.stage<N>.cdb" (N = 1 and 5
//                              post-map, 2 post-fit)
// The manifest is text, one record per line:
//   cdb-project 1
//   project "name"
//   revision "name"            one or more; the first is the current one
//   family N                   base family (DEV_FAMILY_ENUM)
//   internal_family N          (optional; the base family when absent)
//   part N                     the device part (DEV_PART_ENUM), of the family;
//                              a manifest without one (or with 0, no part, or
//                              1, the generic part) is refused: every stage is
//                              placed on a device
//   grid NX NY                 (optional) the device grid the placement of the
//                              stages was made on; the part table's when absent
// Blank lines and lines starting with '#' are ignored.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "suite/cmp/cmp.h"

class CDB_ATOM_NETLIST;
class CDB_ATOM_HIERARCHY;

// ---------------------------------------------------------------------------
// Reference-counted handles
// ---------------------------------------------------------------------------

// Base of objects held through MEM_MRC_HANDLE_TO: the object is deleted when
// its last handle goes.
class MEM_MRC_OBJECT {
public:
    MEM_MRC_OBJECT() = default;
    virtual ~MEM_MRC_OBJECT() = default;
    MEM_MRC_OBJECT(const MEM_MRC_OBJECT&) = delete;
    MEM_MRC_OBJECT& operator=(const MEM_MRC_OBJECT&) = delete;
    int get_reference_count() const { return m_count; }
    void add_reference() { ++m_count; }
    // One reference less; the object deletes itself with the last one.
    void release_reference();

private:
    int m_count = 0;
};

// A counted handle: copying adds one to the object's count, dropping the
// handle removes one, and the object is deleted when the count falls to 0.
template <class T>
class MEM_MRC_HANDLE_TO {
public:
    MEM_MRC_HANDLE_TO() = default;
    // Takes a new object (or one already held by other handles).
    explicit MEM_MRC_HANDLE_TO(T* object) : m_object(object) { acquire(); }
    MEM_MRC_HANDLE_TO(const MEM_MRC_HANDLE_TO& o) : m_object(o.m_object) { acquire(); }
    MEM_MRC_HANDLE_TO(MEM_MRC_HANDLE_TO&& o) noexcept : m_object(o.m_object) { o.m_object = nullptr; }
    MEM_MRC_HANDLE_TO& operator=(MEM_MRC_HANDLE_TO o) noexcept {
        std::swap(m_object, o.m_object);
        return *this;
    }
    ~MEM_MRC_HANDLE_TO() { release(); }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    bool is_null() const { return m_object == nullptr; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    void acquire() {
        if (m_object) static_cast<MEM_MRC_OBJECT*>(m_object)->add_reference();
    }
    void release() {
        if (m_object) static_cast<MEM_MRC_OBJECT*>(m_object)->release_reference();
        m_object = nullptr;
    }
    T* m_object = nullptr;
};

// ---------------------------------------------------------------------------
// Projects
// ---------------------------------------------------------------------------

class PJC_REVISION : public MEM_MRC_OBJECT {
public:
    explicit PJC_REVISION(const std::string& name) : m_name(name) {}
    const std::string& get_name() const { return m_name; }

private:
    std::string m_name;
};

class PJC_PROJECT : public MEM_MRC_OBJECT {
public:
    static constexpr const char* MANIFEST_NAME = "project.pjc";

    // Make a project folder (and its db/ folder) and write its manifest; the
    // project has one revision.  An empty handle, with *error filled, on
    // failure (nothing made for a part the manifest reader refuses).
    static MEM_MRC_HANDLE_TO<PJC_PROJECT> create(const std::string& dir, const std::string& project_name,
                                                 const std::string& revision_name, int family, int part,
                                                 std::string* error, int grid_nx = 0, int grid_ny = 0);
    // Open the project in a folder (its manifest).  An empty handle, with
    // *error filled ("<manifest>:<line>: <what>"), on failure.
    static MEM_MRC_HANDLE_TO<PJC_PROJECT> open(const std::string& dir, std::string* error);
    // Read a manifest file.
    static MEM_MRC_HANDLE_TO<PJC_PROJECT> read_manifest(const std::string& manifest_path, std::string* error);

    // The current project of the process (may be empty).
    static MEM_MRC_HANDLE_TO<PJC_PROJECT> get_current_project();
    static void set_current_project(const MEM_MRC_HANDLE_TO<PJC_PROJECT>& project);

    const std::string& get_name() const { return m_name; }
    // The project folder, and its compile-database folder ("<dir>/db/").
    const std::string& get_directory() const { return m_dir; }
    std::string get_db_path() const;
    int get_family() const { return m_family; }
    int get_internal_family() const { return m_internal_family; }
    int get_part() const { return m_part; }
    // The device grid of the manifest's grid record (both 0 without one).
    int get_grid_nx() const { return m_grid_nx; }
    int get_grid_ny() const { return m_grid_ny; }

    // Revisions in manifest order; the current one (empty handle when none).
    const std::vector<MEM_MRC_HANDLE_TO<PJC_REVISION>>& get_revisions() const { return m_revisions; }
    MEM_MRC_HANDLE_TO<PJC_REVISION> get_current_revision() const { return m_current; }
    // Make a revision current (added when new); the manifest is not rewritten.
    void set_current_revision(const std::string& name);

    // Write the netlist of a compile stage of the current revision (with the
    // compile's hierarchy list when given).  False, with *error filled, on
    // failure; an existing stage file is then unchanged.
    bool write_stage(int stage, const CDB_ATOM_NETLIST& netlist, std::string* error,
                     const std::list<CDB_ATOM_HIERARCHY*>* hierarchy_list = nullptr) const;
    bool has_stage(int stage) const;
    std::string get_stage_file_path(int stage) const;
    // The files a project in `dir` with current revision `revision` is
    // written to: the manifest and the stage files of `stages`.
    static std::vector<std::string> file_paths(const std::string& dir, const std::string& revision,
                                               const std::vector<int>& stages);
    // The manifest text of the project.
    std::string manifest_text() const;

private:
    PJC_PROJECT() = default;
    std::string m_name;
    std::string m_dir;
    int m_family = 0;
    int m_internal_family = 0;
    int m_part = 0;
    int m_grid_nx = 0;
    int m_grid_ny = 0;
    std::vector<MEM_MRC_HANDLE_TO<PJC_REVISION>> m_revisions;
    MEM_MRC_HANDLE_TO<PJC_REVISION> m_current;
};

// The compile-database folder of a project: "<dir>/db/" of the current
// project when it has that name, "" otherwise.
std::string vcu_get_project_db_path(const std::string& project_name);
// A new compiler facade (the caller owns it) for a revision of the project
// whose database folder is db_path: names, family, part and paths from the
// project's manifest (the folder above db_path), and an action-point instance
// of its own.  Null when db_path is empty, the manifest cannot be read, names
// another project or lacks the revision; *error (when given) then says which.
CMP_FACADE* vcu_create_facade(const std::string& project_name, const std::string& db_path,
                              const std::string& revision_name, std::string* error = nullptr);

// ---------------------------------------------------------------------------
// Database managers
// ---------------------------------------------------------------------------

// The manager of a named compile database.
class SIN_DB_MANAGER {
public:
    explicit SIN_DB_MANAGER(const std::string& name) : m_name(name) {}
    const std::string& get_name() const { return m_name; }
    // The users of the database are done with it.
    void finish() { ++m_finish_count; }
    int get_finish_count() const { return m_finish_count; }

private:
    std::string m_name;
    int m_finish_count = 0;
};

// The manager of the database of that name (made on first use; managers live
// for the process).
SIN_DB_MANAGER* sin_get_db_manager(const std::string& name);
