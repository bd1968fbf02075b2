// Change-log database of the suite: LOGDB_FSYN_LOG_FILE, the file object
// behind one change-log file (a part file of a compile, the final log or the
// mapping-stage log).
//
// The file object is a plain byte file under a name: the owner names it
// (set_file_name), chooses whether it is written (init(true)) or only read
// (init(false)), and can delete the named file, append another file's bytes
// to it and close it.  The file is opened lazily, for appending, by the first
// operation that writes; close flushes and closes it, and so does the
// destructor.  Names are used as given (relative names from the working
// directory); nothing here creates folders.
//
// Entries (the change log's records) are added to this library later; the
// byte-level operations stay as they are.
#pragma once

#include <cstdio>
#include <string>

class LOGDB_FSYN_LOG_FILE {
public:
    LOGDB_FSYN_LOG_FILE();
    // Flushes and closes the file when it is open.
    ~LOGDB_FSYN_LOG_FILE();
    LOGDB_FSYN_LOG_FILE(const LOGDB_FSYN_LOG_FILE&) = delete;
    LOGDB_FSYN_LOG_FILE& operator=(const LOGDB_FSYN_LOG_FILE&) = delete;

    // Prepares the object for writing (true) or reading only (false).  An
    // object never initialised, or initialised for reading, writes nothing.
    void init(bool for_write);
    bool is_initialized() const { return m_initialized; }
    bool is_for_write() const { return m_initialized && m_for_write; }

    // Names the file; a file open under the previous name is closed first.
    void set_file_name(const std::string& name);
    const std::string& get_file_name() const { return m_file_name; }

    // Removes the named file when it is present (closing it first).  True
    // when no file of that name is left.
    bool delete_file();

    // Appends the bytes of file `src` to the named file (created when
    // absent).  False, with nothing appended, when src cannot be read, when
    // the object is not initialised for writing, has no name, or the named
    // file cannot be written.  Appending a file to itself appends a copy of
    // what it held before the call.
    bool append_file(const std::string& src);

    // Appends raw bytes to the named file under the same conditions as
    // append_file.
    bool write_bytes(const std::string& bytes);

    // Flushes and closes the file when it is open; the name and mode stay.
    void close();
    bool is_open() const { return m_file != nullptr; }

private:
    // The named file open for appending; null (nothing opened) when the
    // object may not write or the file cannot be opened.
    FILE* open_for_append();

    std::string m_file_name;
    FILE* m_file;
    bool m_initialized;
    bool m_for_write;
};
