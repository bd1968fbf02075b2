// The synchronizer check around a flow (switch "fsyn_use_drc", off by
// default).  Before a flow it takes a picture of the netlist as seen by
// clock-domain crossings and asynchronous inputs: one node per atom (and per
// packed register of a DSP multiplier or output block) with its inbound
// connections, clock colour and register-chain successor, the global
// sources, and a registry of synchronizers found by backward searches from
// every clocked node.  After a successful flow it takes the picture again,
// maps the reference onto the new netlist through node tracking and checks
// that the flow kept asynchronous connections and don't-touch logic, made no
// synchronizer more complex or weaker and added no global source.
//
// The check never changes the netlist and posts no user message: findings go
// to the trace (only as "fsyn_debug_msg" / "fsyn_debug_msg_full" allow) and,
// with "fsyn_dump_drc_tracking", to tracking files in the working directory;
// any error ends in the internal error
// "counts[RUVE_DRC_VERIFY_TOTAL_ERRORS] == 0".  The objects live in
// process-wide pointers from the instrumentation to the verification of the
// same flow.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_nt.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class RUVE_API;
class RUVE_NET_UTIL;
class RUVE_DRC_INST_SET;

// Instruments the netlist for the synchronizer check before the flow `name`.
void fsyn_drc_instrument(RUVE_API* api, const char* name);
// Verifies the synchronizers after the successful flow `name`.
void fsyn_drc_verify(RUVE_API* api, const char* name);

// The calls made in this process, as "instrument <name>" and "verify
// <name>", and their reset (flow-control tests observe the calls).
const std::vector<std::string>& fsyn_drc_records();
void fsyn_drc_clear_records();

// ---------------------------------------------------------------------------
// Endpoints and connections
// ---------------------------------------------------------------------------

// Sources order by atom id, location, port index, port type; destinations
// (all of one node) by port index, port type.
struct RUVE_DRC_SOURCE_TRAITS {};
struct RUVE_DRC_DEST_TRAITS {};

template <class TRAITS>
struct RUVE_DRC_SIGNAL_ENDPOINT {
    RUVE_NT_NODE_ID m_node = RUVE_NT_NODE_ID::DUMMY;
    int16_t m_port_index = -1;
    int m_port_type = 0;
    const char* m_port_name = "";  // borrowed; never compared

    bool operator<(const RUVE_DRC_SIGNAL_ENDPOINT& o) const {
        if (std::is_same<TRAITS, RUVE_DRC_SOURCE_TRAITS>::value && !(m_node == o.m_node)) return m_node < o.m_node;
        if (m_port_index != o.m_port_index) return m_port_index < o.m_port_index;
        return m_port_type < o.m_port_type;
    }
    bool operator==(const RUVE_DRC_SIGNAL_ENDPOINT& o) const {
        return m_node == o.m_node && m_port_index == o.m_port_index && m_port_type == o.m_port_type;
    }
    bool operator!=(const RUVE_DRC_SIGNAL_ENDPOINT& o) const { return !(*this == o); }
};
typedef RUVE_DRC_SIGNAL_ENDPOINT<RUVE_DRC_SOURCE_TRAITS> RUVE_DRC_SOURCE;
typedef RUVE_DRC_SIGNAL_ENDPOINT<RUVE_DRC_DEST_TRAITS> RUVE_DRC_DEST;

// "node <id> usage <name>[<index>]".
std::ostream& operator<<(std::ostream& out, const RUVE_DRC_SOURCE& endpoint);
std::ostream& operator<<(std::ostream& out, const RUVE_DRC_DEST& endpoint);

// Whether an input port type is not asynchronous.
bool sync(const CDB_ATOM_ITERM& iterm);

// One connection into a node.
struct RUVE_DRC_INBOUND {
    RUVE_DRC_INBOUND() = default;
    // The connection from `source` into `dest`; a source reached over a
    // global network joins the set's globals.
    RUVE_DRC_INBOUND(const CDB_ATOM_ITERM& dest, const CDB_ATOM_OTERM& source, RUVE_DRC_INST_SET& set);

    RUVE_DRC_SOURCE m_source;
    RUVE_DRC_DEST m_dest;
    unsigned long long m_lutmask = 0;
    bool m_is_opaque = true;  // the searches stop at the source
    bool m_is_async = false;
};

// ---------------------------------------------------------------------------
// Nodes and node sets
// ---------------------------------------------------------------------------

struct RUVE_DRC_VERIFY_RESULTS;

class RUVE_DRC_NODE {
public:
    enum DFS_TYPE { DFS_CLEAR = 0, DFS_ALL_SOURCES = 1, DFS_RECONVERGENT = 2, DFS_ASYNC_SOURCES = 3 };
    enum DFS_GENERATION { DFS_FIRST_GENERATION = 0, DFS_LATER_GENERATION = 1 };

    RUVE_DRC_NODE() = default;
    RUVE_DRC_NODE(RUVE_DRC_INST_SET* owner, RUVE_NT_NODE_ID id) : m_owner(owner), m_id(id) {}

    // The register-chain successor of the atom: its single fanout when that
    // is a wire LUT or a wire register.
    void set_next(const CDB_ATOM_NODE& node);
    const RUVE_DRC_NODE* next() const;
    RUVE_DRC_NODE* next();
    bool has_clock() const { return m_clock.m_node.m_atom_id != -1; }

    // The reachability, asynchronous-cone and clearing searches from this node.
    void check_async_constraints() const;
    // The backward search of one type, with an explicit stack (LUT chains
    // can be very long); inbound connections in key order.
    void do_dfs(DFS_TYPE type, DFS_GENERATION generation, const RUVE_DRC_SOURCE& clock,
                const RUVE_DRC_NODE& root) const;

    // This reference node against the post-flow set (through node tracking).
    void verify(const RUVE_DRC_INST_SET& post, const RUVE_NT* tracker, RUVE_DRC_VERIFY_RESULTS& results) const;
    // Against post-flow node `node` (null when deleted) of id `id`.
    void verify(RUVE_NT_NODE_ID id, const RUVE_DRC_NODE* node, RUVE_DRC_VERIFY_RESULTS& results) const;

    RUVE_DRC_INST_SET* m_owner = nullptr;
    RUVE_NT_NODE_ID m_id = RUVE_NT_NODE_ID::DUMMY;
    mutable bool m_dont_touch = false;
    mutable int m_dfs_mark = 0;
    std::map<RUVE_DRC_DEST, RUVE_DRC_INBOUND> m_inbound;
    RUVE_DRC_SOURCE m_clock{RUVE_NT_NODE_ID::DUMMY, -1, 6155, ""};
    RUVE_NT_NODE_ID m_next = RUVE_NT_NODE_ID::DUMMY;
    bool m_next_is_wirereg = false;
};

std::ostream& operator<<(std::ostream& out, const RUVE_DRC_NODE& node);

// The successor tests of set_next.
bool is_wirelut(CDB_ATOM_NODE& node);
bool is_wirereg(CDB_ATOM_NODE& node);

class RUVE_DRC_INST_SET {
public:
    // The nodes of the netlist; the searches fill the registry in
    // `synchronizer_registry`.
    explicit RUVE_DRC_INST_SET(const CDB_ATOM_NETLIST& netlist);
    RUVE_DRC_INST_SET(const RUVE_DRC_INST_SET&) = delete;
    RUVE_DRC_INST_SET& operator=(const RUVE_DRC_INST_SET&) = delete;

    void instrument_node(const CDB_ATOM_NODE& node);
    // A copy of the node; an existing id is kept.
    void insert(const RUVE_DRC_NODE& node);
    RUVE_DRC_NODE* get_node(RUVE_NT_NODE_ID id);
    const RUVE_DRC_NODE* get_node(RUVE_NT_NODE_ID id) const;

    std::map<RUVE_NT_NODE_ID, RUVE_DRC_NODE> m_nodes;
    std::set<RUVE_DRC_SOURCE> m_globals;
};

// ---------------------------------------------------------------------------
// Synchronizers
// ---------------------------------------------------------------------------

struct RUVE_DRC_SYNCHRONIZER {
    RUVE_NT_NODE_ID m_source = RUVE_NT_NODE_ID::DUMMY;
    RUVE_NT_NODE_ID m_dest = RUVE_NT_NODE_ID::DUMMY;
    RUVE_NT_NODE_ID m_old_source = RUVE_NT_NODE_ID::DUMMY;
    RUVE_NT_NODE_ID m_old_dest = RUVE_NT_NODE_ID::DUMMY;
    RUVE_DRC_SOURCE m_clock;
    int m_strength = 0;

    // Key: clock colour, launching register, capturing register.
    bool operator<(const RUVE_DRC_SYNCHRONIZER& o) const;
    // Synchronizing registers chained behind the capturing register `root`.
    int calc_strength(const RUVE_DRC_NODE& root) const;
    int get_strength() const { return m_strength; }
    // Post-flow ids of the launching (true) or capturing register.
    std::vector<RUVE_NT_NODE_ID> get_leaves(const RUVE_NT* tracker, bool launching) const;
};

class RUVE_DRC_SYNCHRONIZER_REGISTRY {
public:
    typedef std::set<RUVE_DRC_SYNCHRONIZER> CLASS_SET;
    static const char* const names[4];

    RUVE_DRC_SYNCHRONIZER_REGISTRY() = default;
    // The reference registry with its registers mapped to post-flow ids.
    RUVE_DRC_SYNCHRONIZER_REGISTRY(const RUVE_DRC_SYNCHRONIZER_REGISTRY& reference, const RUVE_NT* tracker);

    // Records a synchronizer in class `c` and removes its key from the others.
    void add(const RUVE_DRC_SYNCHRONIZER& synchronizer, int c);
    // This (translated) registry against the post-flow one.
    void verify(const RUVE_DRC_SYNCHRONIZER_REGISTRY& post, RUVE_DRC_VERIFY_RESULTS& results) const;

    CLASS_SET m_sets[3];
};

// Translates one class set.
void update_registry(const RUVE_DRC_SYNCHRONIZER_REGISTRY::CLASS_SET& reference,
                     RUVE_DRC_SYNCHRONIZER_REGISTRY::CLASS_SET& translated, const RUVE_NT* tracker);

// ---------------------------------------------------------------------------
// Results and trace
// ---------------------------------------------------------------------------

enum RUVE_DRC_VERIFY_COUNT {
    RUVE_DRC_VERIFY_TRACKED_DONT_TOUCH_ERRORS = 0,
    RUVE_DRC_VERIFY_MISSING_ITERM_ERRORS,
    RUVE_DRC_VERIFY_MISMATCHED_ITERM_ERRORS,
    RUVE_DRC_VERIFY_RECLASSIFICATION_ERRORS,
    RUVE_DRC_VERIFY_GLOBAL_COUNT_ERRORS,
    RUVE_DRC_VERIFY_TOTAL_ERRORS,
    RUVE_DRC_VERIFY_NODE_DELETION_WARNINGS,
    RUVE_DRC_VERIFY_WEAKENING_WARNINGS,
    RUVE_DRC_VERIFY_TOTAL_WARNINGS,
    RUVE_DRC_VERIFY_COUNT_SIZE
};
extern const char* const RUVE_DRC_ERROR_TYPES[RUVE_DRC_VERIFY_COUNT_SIZE + 1];

struct RUVE_DRC_VERIFY_RESULTS {
    int counts[RUVE_DRC_VERIFY_COUNT_SIZE] = {};
    // One event: its own counter and its total.
    void add(RUVE_DRC_VERIFY_COUNT which, int n = 1);
    // The two-line summary.
    std::string summary() const;
};

// The check's trace writer: text is collected only while the threshold
// (100 with "fsyn_debug_msg_full", 2 with "fsyn_debug_msg", else 1) reaches
// the log's level 2.
class RUVE_DRC_LOG {
public:
    RUVE_DRC_LOG();
    template <class T>
    RUVE_DRC_LOG& operator<<(const T& value) {
        if (m_threshold >= m_level) m_stream << value;
        return *this;
    }
    RUVE_DRC_LOG& operator()(bool value) { return *this << (value ? 1 : 0); }
    // Writes the collected text at `level` and clears it.
    void log(e_ruve_debug_level level);
    int get_level() const { return m_level; }
    bool collects() const { return m_threshold >= m_level; }

private:
    RUVE_DEBUG_FILE* m_debug_file;
    int m_level = 2;
    int m_threshold = 1;
    std::ostringstream m_stream;
    int m_indent = 0;
    int m_indent_width = 2;
};

// Writes the tracking file "fsyn_drc_tracking_<tag>_<flow>.txt" when
// "fsyn_dump_drc_tracking" is on.
void log(const char* tag, const char* flow, const RUVE_DRC_SYNCHRONIZER_REGISTRY& registry,
         const RUVE_DRC_INST_SET& set);

// The process-wide state between the instrumentation and the verification
// of one flow (null outside).
extern RUVE_DRC_LOG* my_log;
extern RUVE_DRC_SYNCHRONIZER_REGISTRY* synchronizer_registry;
extern RUVE_DRC_INST_SET* drc_old_instrumentation;
extern RUVE_DRC_INST_SET* drc_new_instrumentation;
extern RUVE_NET_UTIL* drc_util;
