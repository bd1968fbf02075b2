// Persistent databases on disk: archives of segment files, the pointer
// transfer of a segment, the persistence templates DBM_PDB and
// DBM_PDB_SEGMENT for the atom netlist (".cdb", the netlist file format of
// suite/cdbio) and for the compile's action-point instance (".hdb"), and the
// action-point utility that saves and restores an instance by name.
//
// An archive is a path; its segments are the files "<path><segment
// name><extension>".  gen_generate_pdb_filename(name, dir) gives the path:
// name alone for an empty dir (the working directory), else dir/name.
//
// The ".hdb" file of an action-point instance (text, one record per line):
//   hdb-instance 1
//   root "path"                                  the instance's root name
//   option ID bool|int|enum|string "value"      compile-wide settings
//   source_file "name" TYPE                      registered source files
//   name "path" flags=0xF                        flags of instance names
//   name_option "path" ID KIND "value"           per-instance settings
// Names and their settings are those of the instance's name manager with
// flags or settings; restoring gives every other name of the manager no flags
// and no settings (as they were when the file was written: not there).
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "suite/hdb/hdb.h"

class CDB_ATOM_NETLIST;
class CMP_FACADE;
class PDB_INSTANCE_MEMO;

// Path of a persistent database: name in dir ("" = the working directory).
std::string gen_generate_pdb_filename(const char* name, const char* dir);

// Failure of the persistence layer; report() posts it as an error message.
class PDB_DATABASE_EXCEPTION : public std::runtime_error {
public:
    explicit PDB_DATABASE_EXCEPTION(const std::string& what) : std::runtime_error(what) {}
    void report() const;
};

// A message raised as an exception; report() posts it as an error message.
class ERR_MSG_EXCEPTION : public std::runtime_error {
public:
    explicit ERR_MSG_EXCEPTION(const std::string& what) : std::runtime_error(what) {}
    void report() const;
};

class PDB_ARCHIVE {
public:
    // Open on a path (PDB_DATABASE_EXCEPTION for an empty one).
    void open(const std::string& path);
    void close() { m_open = false; }
    bool is_open() const { return m_open; }
    const std::string& get_path() const { return m_path; }

private:
    std::string m_path;
    bool m_open = false;
};

// A segment of an archive.  transfer() moves one labelled pointer: a writer
// writes the object it points to, a reader makes the object and sets it.
class PDB_SEGMENT_BASE {
public:
    PDB_SEGMENT_BASE(const PDB_ARCHIVE* archive, const std::string& segment_name, const std::string& extension)
        : m_archive(archive), m_segment_name(segment_name), m_extension(extension) {}
    virtual ~PDB_SEGMENT_BASE() = default;

    // File name of a segment of the archive.
    std::string filename(const std::string& segment_name, const std::string& extension) const;
    // This segment's file.
    std::string filename() const { return filename(m_segment_name, m_extension); }
    virtual void transfer(const char* label, void** object) = 0;
    // Label of the last transfer ("" before any).
    const std::string& get_last_label() const { return m_label; }

protected:
    void set_label(const char* label) { m_label = label ? label : ""; }

private:
    const PDB_ARCHIVE* m_archive;
    std::string m_segment_name;
    std::string m_extension;
    std::string m_label;
};

// How objects of a type are written to and read from a segment file.  The
// functions throw PDB_DATABASE_EXCEPTION on failure.
template <class T>
struct PDB_SEGMENT_TYPE;

template <>
struct PDB_SEGMENT_TYPE<CDB_ATOM_NETLIST> {
    static const char* extension() { return ".cdb"; }
    static void write(const CDB_ATOM_NETLIST& netlist, const std::string& path);
    // A new netlist (names in the current name manager).
    static CDB_ATOM_NETLIST* read(const std::string& path);
};

template <>
struct PDB_SEGMENT_TYPE<HDB_CMP_ACTION_PT_INSTANCE> {
    static const char* extension() { return ".hdb"; }
    static void write(const HDB_CMP_ACTION_PT_INSTANCE& instance, const std::string& path);
    // A new instance over the current name manager, restored from the file.
    static HDB_CMP_ACTION_PT_INSTANCE* read(const std::string& path);
    // Restore the file into an existing instance (and its name manager).
    static void read_into(const std::string& path, HDB_CMP_ACTION_PT_INSTANCE* instance);
    // The same two with a memo: filled by the write, used by the read.
    static void write(const HDB_CMP_ACTION_PT_INSTANCE& instance, const std::string& path, PDB_INSTANCE_MEMO* memo);
    static void read_into(const std::string& path, HDB_CMP_ACTION_PT_INSTANCE* instance,
                          const PDB_INSTANCE_MEMO* memo);
};

template <class T>
class PDB_SEGMENT_WRITER : public PDB_SEGMENT_BASE {
public:
    using PDB_SEGMENT_BASE::PDB_SEGMENT_BASE;
    void transfer(const char* label, void** object) override {
        set_label(label);
        if (!object || !*object) throw PDB_DATABASE_EXCEPTION(filename() + ": nothing to write");
        PDB_SEGMENT_TYPE<T>::write(*static_cast<const T*>(*object), filename());
    }
};

template <class T>
class PDB_SEGMENT_READER : public PDB_SEGMENT_BASE {
public:
    using PDB_SEGMENT_BASE::PDB_SEGMENT_BASE;
    void transfer(const char* label, void** object) override {
        set_label(label);
        if (object) *object = PDB_SEGMENT_TYPE<T>::read(filename());
    }
};

// Transfer function of a segment: hands the object pointer to the segment.
using PDB_XFR_FUNC = void (*)(PDB_SEGMENT_BASE* segment, void** object);
// Write the object through a segment writer; true when written.
bool pdb_write_ptr(PDB_SEGMENT_BASE* writer, void* object, PDB_XFR_FUNC func, int count);
// Read an object through a segment reader (null when none was made).
void* pdb_read_ptr(PDB_SEGMENT_BASE* reader, PDB_XFR_FUNC func, int count);
// The transfer function of pointer segments: labels the transfer "ptr".
inline void pdb_xfr_ptr_func(PDB_SEGMENT_BASE* segment, void** object) { segment->transfer("ptr", object); }

// Debug line written when a write fails.
void pdb_report_write_failure();

// Opens the archive of name in dir, writes into it with write(archive) and
// closes it.  Exceptions of the persistence and message layers are reported
// and give false.
template <class WRITE>
bool pdb_write_archive_file(const char* name, const char* dir, WRITE write) {
    try {
        PDB_ARCHIVE archive;
        archive.open(gen_generate_pdb_filename(name, dir));
        const bool ok = write(&archive);
        archive.close();
        return ok;
    } catch (const PDB_DATABASE_EXCEPTION& e) {
        e.report();
    } catch (const ERR_MSG_EXCEPTION& e) {
        e.report();
    }
    return false;
}

// Opens the archive of name in dir, reads one object from it with
// read(archive) and closes it; null on failure (reported).
template <class READ>
void* pdb_read_archive_file(const char* name, const char* dir, READ read) {
    try {
        PDB_ARCHIVE archive;
        archive.open(gen_generate_pdb_filename(name, dir));
        void* object = read(&archive);
        archive.close();
        return object;
    } catch (const PDB_DATABASE_EXCEPTION& e) {
        e.report();
    } catch (const ERR_MSG_EXCEPTION& e) {
        e.report();
    }
    return nullptr;
}

template <class T>
class DBM_PDB_SEGMENT {
public:
    // The segment file of the object saved under name in dir ("" for an
    // empty name).
    static std::string get_full_filename(const char* name, const char* dir) {
        try {
            PDB_ARCHIVE archive;
            archive.open(gen_generate_pdb_filename(name, dir));
            PDB_SEGMENT_WRITER<T> segment(&archive, "", PDB_SEGMENT_TYPE<T>::extension());
            std::string file = segment.filename("", PDB_SEGMENT_TYPE<T>::extension());
            archive.close();
            return file;
        } catch (const PDB_DATABASE_EXCEPTION&) {
            return std::string();
        }
    }
};

template <class T>
class DBM_PDB {
public:
    // Write the object under name in dir.  Exceptions of the persistence and
    // message layers are reported and give false.
    static bool write_file(T* object, const char* name, const char* dir) {
        const bool ok = pdb_write_archive_file(name, dir, [object](PDB_ARCHIVE* archive) {
            PDB_SEGMENT_WRITER<T> writer(archive, "", PDB_SEGMENT_TYPE<T>::extension());
            return pdb_write_ptr(&writer, object, pdb_xfr_ptr_func, -1);
        });
        if (!ok) pdb_report_write_failure();
        return ok;
    }
    // A new object read from name in dir (the caller owns it); null on
    // failure (reported).
    static T* read_file(const char* name, const char* dir) {
        return static_cast<T*>(pdb_read_archive_file(name, dir, [](PDB_ARCHIVE* archive) {
            PDB_SEGMENT_READER<T> reader(archive, "", PDB_SEGMENT_TYPE<T>::extension());
            return pdb_read_ptr(&reader, pdb_xfr_ptr_func, -1);
        }));
    }
};

// DBM_PDB<CDB_ATOM_NETLIST>::write_file and read_file with the ids of the
// file's names kept beside the file (CDB_NETLIST_FILE_EXTRAS::
// written_name_ids): the write fills name_ids, the read of that file takes
// them to spare the name lookups they stand for.  The same file, netlist and
// reports as the template's.
bool pdb_write_netlist_file(CDB_ATOM_NETLIST* netlist, const char* name, const char* dir,
                            std::vector<unsigned>* name_ids);
CDB_ATOM_NETLIST* pdb_read_netlist_file(const char* name, const char* dir, const std::vector<unsigned>* name_ids);

// What an instance file written by this process holds, kept by the writer
// beside the file: the text and, for each "name" record, the name it was
// written for.  Reading the file back with it skips parsing the name
// records (usually almost all of the file) when the file still has exactly
// those bytes and every name still has exactly the path its record quotes;
// otherwise the file is read as any other.  The result is the same either way.
class PDB_INSTANCE_MEMO {
public:
    PDB_INSTANCE_MEMO();
    ~PDB_INSTANCE_MEMO();
    PDB_INSTANCE_MEMO(const PDB_INSTANCE_MEMO&) = delete;
    PDB_INSTANCE_MEMO& operator=(const PDB_INSTANCE_MEMO&) = delete;
    // True once a write filled it (and the file's names are all plain
    // "name" records).
    bool is_usable() const;

    struct IMPL;
    struct IMPL_NAME;
    IMPL* get_impl() const { return m_impl.get(); }

private:
    std::unique_ptr<IMPL> m_impl;
};

// The action-point utility: the compile's instance saved to and restored
// from "<name>.hdb" in the working directory.
class HUT_UTIL {
public:
    // memo (optional) receives what the file holds, for the restore.
    static bool save_cap_inst_to_pdb(HDB_CMP_ACTION_PT_INSTANCE* instance, const char* name,
                                     PDB_INSTANCE_MEMO* memo = nullptr);
    // Restores into the facade's action-point instance (which stays the same
    // object); file_type is passed through.  False (reported) on failure,
    // with nothing changed.  memo (optional): the one the save filled.
    static bool restore_cap_inst_from_pdb(CMP_FACADE* facade, const char* name,
                                          HDB_ACTION_PT_INSTANCE::PDB_FILE_TYPE file_type,
                                          const PDB_INSTANCE_MEMO* memo = nullptr);
};

// The utility told after a netlist state has been restored; none unless a
// host installs one.
class YTK_EMPTY_UTIL {
public:
    virtual ~YTK_EMPTY_UTIL() = default;
    static YTK_EMPTY_UTIL* get_instance();
    // Install (not owned; null removes).
    static void set_instance(YTK_EMPTY_UTIL* instance);
    virtual void after_restore() { ++m_after_restore_count; }
    int get_after_restore_count() const { return m_after_restore_count; }

private:
    int m_after_restore_count = 0;
};
