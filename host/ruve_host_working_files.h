// The check that none of the files the engine writes or deletes in the
// working folder while a job runs (the engine's table of them,
// db/ruve/ruve_working_files.h) is a file of the job.
//
// A job names its inputs and outputs; before anything is read or written,
// every working file the job may touch is compared with each of them by file
// identity (the device and inode of an existing file, else the resolved
// path), so that a link, a second hard link or a spelling such as
// "./db//x" is seen through.  Numbered names ("db/<revision><N>.kas") are
// matched as patterns: against the resolved name of each job file, and
// against every existing entry of the folder the pattern names.
//
// The engine's netlist-state files are not in the table: they are created
// exclusively under names no existing file has, so that no file of the job
// can ever be one of them.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "db/ruve/ruve_working_files.h"
#include "suite/cdbio/cdbio.h"

// What kind of job runs: the table's entries each name the jobs that make
// them.
enum RUVE_HOST_WORKING_JOB {
    RUVE_HOST_WORKING_COMPILE = RUVE_WF_BY_COMPILE,  // --compile, --read-log
    RUVE_HOST_WORKING_MEASURES = RUVE_WF_BY_CHECK,   // --measures (the netlist check's file)
    RUVE_HOST_WORKING_LOG = RUVE_WF_BY_LOG,          // --edits, --log (the change-log files)
};

// True when `name` (a file name, no folder) matches `pattern`, in which '#'
// stands for one or more decimal digits and '*' for one or more characters.
bool ruve_host_working_name_matches(const std::string& pattern, const std::string& name);

// The working-file names (folder and pattern, "db/physopt#.kas") that a job
// of kind `jobs` (RUVE_HOST_WORKING_* bits) with the current configuration
// switches may write or delete, `revision` put in for "<revision>".
std::vector<std::string> ruve_host_working_files(int jobs, const std::string& revision);

// The first job file that is one of the working files, as a message naming
// the option, the path and the working file ("'--save x.kas' names the same
// file as 'the engine's file db/physopt<N>.kas'"); "" when none is.
// `files` holds each job file with the option that names it.
std::string ruve_host_check_working_files(const std::vector<std::pair<const char*, std::string>>& files,
                                          int jobs, const std::string& revision);

// The project and revision name a job gives its compiles, which name the
// engine's files in the working folder (the change logs db/<name>.cmp.psl
// and db/<name><N>.kas, the RAM mapping's db/<name>.<N>.rmp.mif, the netlist
// dumps <name>.pre_<flow>).  Jobs running at once in one folder each take a
// name no other running job of this machine holds there: `base` when it is
// free, else `base` with a suffix of letters ("physopt_b", "physopt_c", ...;
// letters, so that no file of one name is a numbered file of another).  The
// name is held for the object's life and freed when it ends or its process
// dies (an abstract local socket bound to the folder's identity and the
// name: nothing is written to the folder), so a job alone in its folder
// always takes `base`.  Where such a socket cannot be made the job takes
// `base`, as every job did before names were taken.
class RUVE_HOST_JOB_NAME {
public:
    explicit RUVE_HOST_JOB_NAME(const std::string& base);
    ~RUVE_HOST_JOB_NAME();
    RUVE_HOST_JOB_NAME(const RUVE_HOST_JOB_NAME&) = delete;
    RUVE_HOST_JOB_NAME& operator=(const RUVE_HOST_JOB_NAME&) = delete;

    const std::string& name() const { return m_name; }
    // The name the running job took for `base` (the innermost living
    // object); `base` itself when no job took one for it.
    static std::string taken_for(const std::string& base);

private:
    std::string m_base;
    std::string m_name;
    int m_socket = -1;
    RUVE_HOST_JOB_NAME* m_outer;
};

// The companions a loaded netlist file records (its memory files and clock
// file, CDB_NETLIST_COMPANION), against the files beside it: a memory file
// that is there but is not the one saved with the netlist (other bytes, or
// not a regular file) refuses the load, false with *error
// ("out.cdb:2: memory file out.cdb.0.mif is not the one saved with the
// netlist (its contents differ from the record)"); a clock file
// <netlist>.clocks with other bytes than recorded, which the job times with,
// is noted on `out` ("note: clock file out.cdb.clocks is not the one saved
// with out.cdb (...): the job times with its periods").  A missing companion is left to the job (the
// netlist holds its memories' contents; a timing job notes a missing clock
// file).  A netlist without records (files saved before they were written)
// passes.
bool ruve_host_check_companions(const std::string& netlist_path, const std::vector<CDB_NETLIST_COMPANION>& companions,
                                FILE* out, std::string* error);

// The working files a job makes (the rows of the table above that a compile
// or a log job writes: in the working folder the engine's dumps and
// statistics, fsyn_debug_dump.txt among them, and under db/ the final change
// log "<revision>.cmp.psl", the mapping-stage log, the part files
// "<revision><N>.kas" and the RAM mapping's "<revision>.<N>.rmp.mif"):
// unless kept, the regular files of those names that the job made are
// removed at the end, and db/ too when the job made it and it is left
// empty.  A file is the job's when its identity (device, inode and change
// time) is not one a file of that name had before the job: a file the job
// replaced goes, one it left alone stays.  The revision is the name the job
// took (RUVE_HOST_JOB_NAME), so no other job running in the folder makes a
// file of the db/ names.  A job that fails (or runs out of memory) leaves
// nothing there.
class RUVE_HOST_JOB_WORKING_FILES {
public:
    explicit RUVE_HOST_JOB_WORKING_FILES(bool active);
    ~RUVE_HOST_JOB_WORKING_FILES();
    RUVE_HOST_JOB_WORKING_FILES(const RUVE_HOST_JOB_WORKING_FILES&) = delete;
    RUVE_HOST_JOB_WORKING_FILES& operator=(const RUVE_HOST_JOB_WORKING_FILES&) = delete;
    void set_revision(const std::string& revision) { m_revision = revision; }
    // The job succeeded: its files stay.
    void keep() { m_active = false; }
    // Whether the job made (or replaced) `path`, a working file in "." or
    // "db/": it is a regular file now and was not this one before.
    bool made(const std::string& path) const;

private:
    // The regular files of `folder` ("." or "db"), by name, with their
    // identities.
    static std::map<std::string, std::string> entries(const std::string& folder);

    bool m_active;
    bool m_made_folder = false;
    std::map<std::string, std::map<std::string, std::string>> m_before;  // by folder
    std::string m_revision;
};
