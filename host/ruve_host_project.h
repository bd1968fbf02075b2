// physopt_run --project DIR: the run's compile written as a project that the
// Tcl debug package opens.  The folder is made and checked before anything
// is loaded; the netlist as loaded is kept (stage 1, post-map, no locations);
// at the end of the run the manifest (the compile's project and revision
// names, family, part, grid) and both stages are written, stage 2 being the
// placed netlist at the end.
#pragma once

#include <string>
#include <vector>

class CDB_ATOM_NETLIST;
class RUVE_HOST_COMPILE;

class RUVE_HOST_PROJECT_WRITER {
public:
    // Makes DIR and DIR/db and checks that a file can be written there;
    // false with *error filled otherwise.
    bool prepare(const std::string& dir, std::string* error);
    // A writer whose project was never written (the job failed) removes the
    // folders prepare() made, the deepest first, each only when empty.
    ~RUVE_HOST_PROJECT_WRITER();
    bool is_active() const { return !m_dir.empty(); }
    // Keeps the netlist as loaded for stage 1.
    bool keep_loaded_netlist(const CDB_ATOM_NETLIST& netlist, std::string* error);
    // Writes the manifest and the stages from the compile at its end.
    bool write(const RUVE_HOST_COMPILE& compile, std::string* error) const;
    // The files write() replaces for a compile of revision `revision`.
    std::vector<std::string> files(const std::string& revision) const;

private:
    std::string m_dir;
    std::string m_loaded_text;
    std::vector<std::string> m_made_folders;  // in the order they were made
    mutable bool m_written = false;
};
