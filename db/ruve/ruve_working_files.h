// The files the engine writes or deletes in the working folder while it runs
// (its dumps, statistics and delay file, its change logs under db/, the RAM
// mapping's initialization files, the viewer's session recording), one row
// each.  Every writer builds its file's name from its row, so the host's
// check that no job file is one of them reads the names the writers use.
//
// A row's pattern is the file's folder and name: '#' stands for one or more
// decimal digits, '*' for one or more characters, "<revision>" for the
// revision's name.
#pragma once

#include <string>
#include <vector>

enum RUVE_WORKING_FILE_ID {
    RUVE_WF_DELAYS,              // the back-annotated delays
    RUVE_WF_QOR_STATS,           // QoR figures of each run
    RUVE_WF_CHECK_ATOM_NETLIST,  // the netlist check's findings
    RUVE_WF_DEBUG_DUMP,          // the engine's trace
    RUVE_WF_CLUSTER_MAP_BEFORE,  // replication's cluster map, pass and iteration
    RUVE_WF_CLUSTER_MAP_AFTER,
    RUVE_WF_FINAL_LOG,           // the compile's final change log
    RUVE_WF_MAP_LOG,             // the change log of the synthesis that came before
    RUVE_WF_LOG_PART,            // the numbered parts of a change log
    RUVE_WF_RAM_MIF,             // a RAM's initialization file
    RUVE_WF_VIEWER_RECORDING,    // the viewer link's session, recorded to a file
    RUVE_WF_NODE_TRACKING,       // retiming's node tracking, by algorithm id
    RUVE_WF_DRC_TRACKING,        // the synchronizer check's tracking, by tag and flow
    RUVE_WF_RESYN_DOT,           // resynthesis' solutions as a graph
    RUVE_WF_PIPE_ASYNC_FANOUTS,  // asynchronous pipelining's fanouts that are not asynchronous
    RUVE_WF_COUNT
};

// Which of the engine's entry points write a file.
enum RUVE_WORKING_FILE_WRITER {
    RUVE_WF_BY_COMPILE = 1,  // a compile (flows, replay of a change log)
    RUVE_WF_BY_CHECK = 2,    // the netlist check
    RUVE_WF_BY_LOG = 4,      // the change log of an edit session
};

struct RUVE_WORKING_FILE {
    RUVE_WORKING_FILE_ID id;
    const char* pattern;
    int writers;              // RUVE_WF_BY_* bits
    const char* switch_name;  // the switch that turns the file on; null: always written when due
};

// Every row, in RUVE_WORKING_FILE_ID order.
const std::vector<RUVE_WORKING_FILE>& ruve_working_files();

// The name of file `id` as its writer makes it: the row's pattern with
// "<revision>" replaced by `revision` and each '#' or '*', in order, by the
// next of `fields`.
std::string ruve_working_file_name(RUVE_WORKING_FILE_ID id, const std::vector<std::string>& fields = {},
                                   const std::string& revision = std::string());

// True when `name` matches `pattern` ('#': one or more decimal digits, '*':
// one or more characters; no folder in either).
bool ruve_working_name_matches(const std::string& pattern, const std::string& name);
