// What a job's save writes beside the saved netlist, and the clocks a job
// times with: the clock file beside a netlist read into the periods of the
// run, the clock file and the memory files a save stages with the netlist
// (so that a job that loads the save times and fills it as this job did).
// Every job that saves a netlist stages it here.
#pragma once

#include <cstdio>
#include <map>
#include <string>

class CDB_ATOM_NETLIST;
class CDB_OUTPUT_FILES;

// The clock periods a job timed with, as ruve_host_load_clocks left them.
struct RUVE_HOST_RUN_CLOCKS {
    bool read_file = false;         // the job read the clock file beside its netlist
    int default_period = 0;         // the period of every clock not named (0: the analyser's default)
    std::map<std::string, int> periods;  // the periods the analysis times, by clock root
    std::map<std::string, int> entries;  // the clock file's entries as it gives them (what a save writes)
};

// The clock requirements of the run: the settings file beside
// `netlist_path` (<netlist>.clocks, when there is one), whose clocks keep
// their periods, with `period` (> 0: --period) as the default for every
// other clock.  When the file names every clock of `netlist`, prints
// "note: --period <P> has no effect: <file> names every clock" to `out`;
// when there is no file and `note_no_file`, prints "note: no clock file
// <file>: every clock takes the period <P> ps".  *used (when given) gets the
// periods in force.  False, with *error, for a malformed or unreadable file,
// a FIFO there, and a file whose `clock` entry names no clock of `netlist`
// ("<file>:<line>: clock "<name>" names no clock of the netlist (its
// clocks: ...)").
bool ruve_host_load_clocks(const std::string& netlist_path, long period, const CDB_ATOM_NETLIST& netlist, FILE* out,
                           bool note_no_file, RUVE_HOST_RUN_CLOCKS* used, std::string* error);

// The clock file a save of `save_path` writes beside it: the save's path
// with ".clocks" appended, as a later job that loads the save reads it.
std::string ruve_host_saved_clocks_path(const std::string& save_path);

// The memory file number `number` of a save of `save_path`, as the saved
// netlist names it: "<file name of save_path>.<number>.mif", relative to the
// saved netlist's folder, so that the netlist and its files move together.
std::string ruve_host_saved_memory_file_name(const std::string& save_path, int number);
// Whether `path` is (lexically, in the folder of the save) a memory file
// a save of `save_path` may write: "<save_path>.<digits>.mif".
bool ruve_host_is_saved_memory_file(const std::string& save_path, const std::string& path);

// Stages a save of `saved` at `save_path` in `outputs` with the clock file
// beside it, so that a job that loads the save times it as this job did: the
// periods of `clocks` when the job read a clock file, the entries of only
// those clocks `saved` still has (an edit may have removed a clock the input
// had, and the clock file of the save would be refused for naming it), and
// the memory files its RAM slices name beside it (the save names them
// "<save>.<n>.mif", n from 0 in the order of the atoms; a name whose
// slices make no whole memory is kept as it is).  A
// job that read none writes none, except over a clock file left there by an
// earlier save, which it replaces with the one period every clock took (the
// saved netlist is not to be timed by periods this job never used).  Nothing
// for an empty `save_path`.  The netlist is staged after its companions, so
// that commit() renames it last: stage the save after the job's other
// outputs.  0 when staged; 2, with *error naming both and nothing staged,
// when two files of the save are one file or one is a file of the job
// (FIO_JOB_FILES) other than by its own name (a link or a second hard link
// to an input, say); 1 with *error when staging failed.
int ruve_host_stage_save(const CDB_ATOM_NETLIST& saved, const std::string& save_path,
                         const RUVE_HOST_RUN_CLOCKS& clocks, CDB_OUTPUT_FILES* outputs, std::string* error);
