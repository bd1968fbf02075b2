// File paths and file-system queries of the suite.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// A file path as text, split into its directory, file name, base name and
// extension.  '/' separates directories.  The directory part keeps its
// trailing separator ("out/run1/" of "out/run1/dump.txt"); the extension is
// the text after the file name's last dot, without the dot ("txt"); a file
// name that starts with its only dot (".cfg") has no extension.
class FIO_PATH {
public:
    FIO_PATH() = default;
    FIO_PATH(const std::string& text);  // implicit: paths are passed as text everywhere
    FIO_PATH(const char* text);         // null reads as ""
    ~FIO_PATH();

    const std::string& get_text() const { return m_text; }
    const std::string& get_directory() const { return m_directory; }
    const std::string& get_file_name() const { return m_file_name; }
    const std::string& get_base_name() const { return m_base_name; }
    const std::string& get_extension() const { return m_extension; }
    bool is_empty() const { return m_text.empty(); }

    // Absolute form: a relative path is taken from the working directory;
    // "." and ".." components are resolved on the text (links are not
    // followed).  A path that names a directory by its form (empty, ending in
    // '/', ".", "..") ends in '/' so that a file name can be appended.
    std::string fullpath() const;

    // Whether something exists at the path.
    bool exists() const;
    // Remove the file (or empty directory) at the path; true when it was removed.
    bool remove() const;

private:
    void split();

    std::string m_text;
    std::string m_directory;
    std::string m_file_name;
    std::string m_base_name;
    std::string m_extension;
};

class FIO_FILE_SYSTEM {
public:
    static bool exists(const FIO_PATH& path);
    // Remove the file when it exists; true when nothing is left at the path.
    static bool remove_if_exists(const FIO_PATH& path);
    // Move (rename) a file.  An existing destination is replaced when
    // replace_existing is set, else the move fails; with create_directories
    // the destination's missing folders are made first.  True on success.
    static bool move(const FIO_PATH& src, const FIO_PATH& dst, bool replace_existing, bool create_directories);
    // Make a folder and the missing ones above it; true when it exists afterwards.
    static bool make_directories(const FIO_PATH& dir);

    // The file a writer may replace at `path`: the path itself (nothing there
    // yet, or a regular file), or for a symbolic link the regular file it
    // resolves to.  *mode receives the permission bits to keep (-1 for a new
    // file).  False with *what filled ("not a regular file", "cannot follow
    // the symbolic link: <reason>") when anything else is there.
    static bool output_target(const std::string& path, std::string* target, int* mode, std::string* what);
    // Opens a file of fixed name for writing (emptied first, or appended to
    // with `append`), through output_target's rule: an existing path that is
    // not a regular file (a FIFO, a device, a directory, a link to one of
    // them) is refused without being written or waited on, and so is a file
    // of the running job (FIO_JOB_FILES), by whatever name.  Null with *error
    // filled ("<path>: <what went wrong>") on failure; error may be null.
    static FILE* open_output(const std::string& path, bool append, std::string* error);
    // Opens a dump of the engine (a file for debugging, written under a
    // switch and outside the job's working files) as open_output does.
    // The dumps' callers go on without it, so a dump that cannot be opened
    // is reported here: one "warning:" line on the standard error naming
    // the dump (`what` and the path) and why, for a file of the running
    // job the job's own name of it ("warning: netlist dump physopt.pre_LATE
    // not written: it is my.blif, a file of the job"); once per path while
    // the job's files last.  Null then.
    static FILE* open_dump(const std::string& path, bool append, const char* what);
    // Input files.  A reader takes a regular file or a pipe (a FIFO, or a
    // link to either); anything else is refused by kind ("is a directory",
    // "not a regular file") rather than read as an empty input.  The texts
    // in *what leave out the path: the caller names the file.
    // Opens path for reading and checks its kind; -1 with *what filled
    // ("cannot open: <reason>" or the kind) on failure.  The caller closes
    // the descriptor.
    static int open_input(const std::string& path, std::string* what);
    // The kind check of open_input on an open descriptor.
    static bool check_input_kind(int fd, std::string* what);
    // All bytes of an open input, read in chunks until the end (the size a
    // file reports says nothing for a pipe); a read error is an error
    // ("read error: <reason>"), never the end of the input.
    static bool read_open_input(int fd, std::string* bytes, std::string* what);
    // open_input and read_open_input; *bytes is left alone on failure.
    static bool read_input(const std::string& path, std::string* bytes, std::string* what);

    // What two names of one file share: the device and inode of an existing
    // file (a link followed), else its folder resolved and its name.
    static std::string file_identity(const std::string& path);
    // True when the path is one of the running job's files (the same
    // identity as one that FIO_JOB_FILES holds); false while no job's files
    // are set.
    static bool is_job_file(const std::string& path);
    // The job's file the path is, as the job named it; "" when it is none.
    static std::string job_file_named(const std::string& path);
};

// The files of the running job (its inputs and outputs), which no working
// file of the engine may be: writers of working files ask
// FIO_FILE_SYSTEM::is_job_file before they open, empty or remove a path.
// The set lasts as long as this object: the job that makes it owns it, and
// the next job starts without it.  One job at a time: a second set while one
// is held replaces it until the second is destroyed.
class FIO_JOB_FILES {
public:
    FIO_JOB_FILES() = default;
    ~FIO_JOB_FILES();
    FIO_JOB_FILES(const FIO_JOB_FILES&) = delete;
    FIO_JOB_FILES& operator=(const FIO_JOB_FILES&) = delete;
    // The job's files from now on (empty paths skipped), replacing those
    // this object set before.
    void set(const std::vector<std::string>& paths);

private:
    friend class FIO_FILE_SYSTEM;
    std::vector<std::string> m_paths;    // the job's files as named
    std::vector<std::string> m_ids;      // their identities
    mutable std::vector<std::string> m_warned;  // the dumps reported as not written
    const FIO_JOB_FILES* m_outer = nullptr;  // the set in force before this one
    bool m_active = false;
};

// A request to stop the running job, made by a signal: the job's handler
// records the signal's number (request is async-signal-safe: one store), and
// the job acts on it at its polling points, where poll throws FIO_STOPPED so
// that the job unwinds through its failure path (its staged outputs and
// working files removed).  Polling costs one load.  Inside a FIO_STOP_DEFERRED
// scope (a step of the engine, which no exception may cross; the outputs
// going into place together) polls are not acted on: the request waits for
// the next polling point outside it.  Once the job's outputs start going
// into place (committing()) no request is acted on any more: the job ends
// as it would have, its outputs complete.  The library installs no handler.
class FIO_STOP {
public:
    static void request(int signal_number) noexcept;
    // The signal a stop was requested by (0: none).
    static int requested() noexcept;
    // True when a stop is requested and may be acted on now (no deferral,
    // the commit point not passed).
    static bool pending() noexcept;
    // Forgets the request and the commit point.
    static void clear() noexcept;
    // The commit point: the job's outputs are renamed into place from here
    // on.  committed() is true afterwards, until clear().
    static void committing() noexcept;
    static bool committed() noexcept;
    // A polling point that cannot throw (a writer with a file open): the
    // test hook below, then pending().
    static bool reached(const char* point);
    // Throws FIO_STOPPED when pending().  `point` names the place for the
    // test hook below.
    static void poll(const char* point);
    // Test hook: the first poll at `point` raises `signal_number` in this
    // process first, as if it had arrived there ("" or 0: none).
    static void set_test_point(const std::string& point, int signal_number);
};

// Thrown by FIO_STOP::poll.
struct FIO_STOPPED {
    int signal_number;
};

class FIO_STOP_DEFERRED {
public:
    FIO_STOP_DEFERRED();
    ~FIO_STOP_DEFERRED();
    FIO_STOP_DEFERRED(const FIO_STOP_DEFERRED&) = delete;
    FIO_STOP_DEFERRED& operator=(const FIO_STOP_DEFERRED&) = delete;
};
