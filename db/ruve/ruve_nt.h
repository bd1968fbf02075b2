// Node tracking: a record of which atoms were merged into, split into or
// packed into which others, kept as operations between node ids.  From the
// operations the tracker answers the roots (earliest recorded origins) and the
// leaves (final results) of any node it has seen, traces a node's history and
// writes the whole history to a file.  It never looks at the netlist, so it
// may name atoms that no longer exist.
#pragma once

#include <cstdio>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Texts of the packed-register locations, indexed by RUVE_NT_NODE_ID::m_reg_loc:
// "" (the atom itself), " (packed input reg A)", " (packed input reg B)",
// " (packed output reg)" and a fifth, empty entry.
extern const char* const RUVE_NT_REG_LOC_STRING[5];

// Identity of a tracked node: an atom id and a packed-register location
// (0 the atom itself, 1/2 packed input register A/B, 3 packed output register).
struct RUVE_NT_NODE_ID {
    int m_atom_id = -1;
    int m_reg_loc = 0;

    RUVE_NT_NODE_ID() = default;
    RUVE_NT_NODE_ID(int atom_id, int reg_loc) : m_atom_id(atom_id), m_reg_loc(reg_loc) {}

    bool operator<(const RUVE_NT_NODE_ID& other) const {
        if (m_atom_id != other.m_atom_id) return m_atom_id < other.m_atom_id;
        return m_reg_loc < other.m_reg_loc;
    }
    bool operator==(const RUVE_NT_NODE_ID& other) const {
        return m_atom_id == other.m_atom_id && m_reg_loc == other.m_reg_loc;
    }

    // "<%d%s>" bracketed, "%d%s" otherwise: the atom id and the location text
    // (a location outside the table has an empty text).
    std::string toString(bool bracketed) const;

    // {-1, 0}.
    static const RUVE_NT_NODE_ID DUMMY;
};

// Writes the unbracketed form.
std::ostream& operator<<(std::ostream& out, const RUVE_NT_NODE_ID& id);

enum RUVE_NT_OP_TYPE_ENUM {
    RUVE_NT_TYPE_NO_TYPE = 0,
    RUVE_NT_TYPE_MERGE = 1,
    RUVE_NT_TYPE_SPLIT = 2,
    RUVE_NT_TYPE_REUSE = 3,
    RUVE_NT_TYPE_DUPLICATE = 4,
    RUVE_NT_TYPE_PACK_INPUT = 5,
    RUVE_NT_TYPE_PACK_OUTPUT = 6,
    RUVE_NT_TYPE_UNPACK_INPUT = 7,
    RUVE_NT_TYPE_UNPACK_OUTPUT = 8,
    RUVE_NT_TYPE_REPACK_I_I = 9,
    RUVE_NT_TYPE_REPACK_I_O = 10,
    RUVE_NT_TYPE_REPACK_O_I = 11,
    RUVE_NT_TYPE_REPACK_O_O = 12,
    RUVE_NT_TYPE_MAX = 13
};

// Printed names of the operation types ("FSYN_NT_NO_TYPE" .. "FSYN_NT_MAX"),
// indexed by RUVE_NT_OP_TYPE_ENUM.
extern const char* const RUVE_NT_OP_TYPE_STRING[RUVE_NT_TYPE_MAX + 1];

// Direction of a trace: forward follows a node's operations as a source to
// their destinations, backward the reverse.
enum RUVE_NT_FB_ENUM { RUVE_NT_FB_FORWARD = 0, RUVE_NT_FB_BACKWARD = 1 };
// What a successor search collects: the leaves (forward) or the roots (backward).
enum RUVE_NT_LR_ENUM { RUVE_NT_LR_LEAVES = 0, RUVE_NT_LR_ROOTS = 1 };
// Side of an operation: 0 sources, 1 destinations.
enum RUVE_NT_SD_ENUM { RUVE_NT_SD_SOURCE = 0, RUVE_NT_SD_DESTINATION = 1 };
// The same sides, as the node-linking operations name them.
enum RUVE_NT_AP_ENUM { RUVE_NT_AP_SOURCE = 0, RUVE_NT_AP_DESTINATION = 1 };

struct RUVE_NT_OPERATION {
    int m_op_id = 0;
    std::vector<RUVE_NT_NODE_ID> m_node_ids[2];  // [0] sources, [1] destinations, in the order added
    RUVE_NT_OP_TYPE_ENUM m_op_type = RUVE_NT_TYPE_NO_TYPE;
    std::string m_comment;

    // For each node of the side in order: a blank, the unbracketed id and a
    // blank (sources 5 and 7 give " 5  7 "); an empty side gives "".
    std::string nodes_as_string(RUVE_NT_SD_ENUM side) const;
    // "OP (%d) [%s] SRC(%s) DST(%s) {%s}": id, printed type, both sides, comment.
    std::string to_line() const;
    // Writes the line and a newline to `file`.
    void dump(FILE* file) const;
    // Writes the line to the debug trace at level 2.
    void print() const;
};

// Entry of a tracked node: ids of the operations in which it is a source ([0])
// and a destination ([1]), in the order recorded.
struct RUVE_NT_NODE {
    std::vector<int> m_op_ids[2];
};

class RUVE_NT_IMPL {
public:
    RUVE_NT_IMPL() = default;
    RUVE_NT_IMPL(const RUVE_NT_IMPL&) = default;  // deep copy: every member is a value
    RUVE_NT_IMPL& operator=(const RUVE_NT_IMPL&) = default;

    // Appends an operation with empty source and destination lists; its id is
    // the number of operations before it.
    int create_operation(RUVE_NT_OP_TYPE_ENUM type, const std::string& comment);
    // Adds `node` on `side` of operation `op_id` and the operation to the
    // node's record (created on first use).  An unknown id changes nothing.
    void add_node_to_operation(int op_id, RUVE_NT_SD_ENUM side, const RUVE_NT_NODE_ID& node);
    // The same in the order (node, operation, side); no duplicate check.
    void add_operation_to_node(const RUVE_NT_NODE_ID& id, int op, RUVE_NT_AP_ENUM side);
    // add_operation_to_node for every distinct id of `ids`, in vector order.
    void add_operations_to_node(const std::vector<RUVE_NT_NODE_ID>& ids, int op, RUVE_NT_AP_ENUM side);
    void clear();

    // An operation from src to dst, from src to every distinct member of dsts
    // or from every distinct member of srcs to dst (sources linked first);
    // its id.  A null or empty vector is reported and records nothing (-1).
    int log_new_operation(const RUVE_NT_NODE_ID& src, const RUVE_NT_NODE_ID& dst, RUVE_NT_OP_TYPE_ENUM type,
                          const std::string& comment);
    int log_new_operation(const RUVE_NT_NODE_ID& src, const std::vector<RUVE_NT_NODE_ID>* dst_nodes_id,
                          RUVE_NT_OP_TYPE_ENUM type, const std::string& comment);
    int log_new_operation(const std::vector<RUVE_NT_NODE_ID>* src_nodes_id, const RUVE_NT_NODE_ID& dst,
                          RUVE_NT_OP_TYPE_ENUM type, const std::string& comment);

    bool is_node_tracked(const RUVE_NT_NODE_ID& id) const;
    // The node's entry, or null when it is not tracked.
    RUVE_NT_NODE* get_nt_node_from_id(const RUVE_NT_NODE_ID& id);
    const RUVE_NT_NODE* get_nt_node_from_id(const RUVE_NT_NODE_ID& id) const;

    // The leaves (or roots) of `id`, each once, in breadth-first order; a node
    // without operations in that direction is its own leaf (root).  False
    // with `out` empty for an untracked node or a bad `leaves_or_roots`.
    bool find_successors_of_node(const RUVE_NT_NODE_ID& id, std::vector<RUVE_NT_NODE_ID>& out,
                                 RUVE_NT_LR_ENUM leaves_or_roots) const;
    // Traces the node's history forward or backward at level 2.
    void track_node(const RUVE_NT_NODE_ID& id, RUVE_NT_FB_ENUM forward_or_backward) const;
    // Writes every operation and every tracked node's roots and leaves to
    // `file_name` (truncated); a file that cannot be opened is reported.
    void dump_ops_and_nodes(const std::string& file_name) const;
    // `heading` on a line, then "   <id>" for each leaf (root) on one line.
    void find_and_dump_successors(FILE* file, const RUVE_NT_NODE_ID& id, RUVE_NT_LR_ENUM leaves_or_roots,
                                  const char* heading) const;
    void dump_all_nodes(FILE* file) const;
    void dump_all_operations(FILE* file) const;

    std::map<RUVE_NT_NODE_ID, RUVE_NT_NODE> m_tracked_nodes;
    std::vector<RUVE_NT_OPERATION> m_operations;
};

class RUVE_NT {
public:
    RUVE_NT();
    RUVE_NT(const RUVE_NT& other);
    RUVE_NT& operator=(const RUVE_NT& other);
    ~RUVE_NT();

    // Removes every node and operation; the next operation gets id 0.
    void clear();
    // The full record (never null).  A tracker keeps only its operations
    // until something asks for the record or for a node: the record is then
    // built from them and kept, and the tracker works on it from then on.
    RUVE_NT_IMPL* get_impl() const;

    // The operations of RUVE_NT_IMPL of the same names.  A single id comes
    // by value, in a register: callers build it just before the call, and
    // an id built on the stack by its two fields and read back whole waits
    // until every older store is done.
    int log_new_operation(RUVE_NT_NODE_ID src, RUVE_NT_NODE_ID dst, RUVE_NT_OP_TYPE_ENUM type,
                          const std::string& comment);
    int log_new_operation(RUVE_NT_NODE_ID src, const std::vector<RUVE_NT_NODE_ID>* dst_nodes_id,
                          RUVE_NT_OP_TYPE_ENUM type, const std::string& comment);
    int log_new_operation(const std::vector<RUVE_NT_NODE_ID>* src_nodes_id, RUVE_NT_NODE_ID dst,
                          RUVE_NT_OP_TYPE_ENUM type, const std::string& comment);
    bool is_node_tracked(const RUVE_NT_NODE_ID& id) const;
    RUVE_NT_NODE* get_nt_node_from_id(const RUVE_NT_NODE_ID& id);
    const RUVE_NT_NODE* get_nt_node_from_id(const RUVE_NT_NODE_ID& id) const;
    bool find_successors_of_node(const RUVE_NT_NODE_ID& id, std::vector<RUVE_NT_NODE_ID>& out,
                                 RUVE_NT_LR_ENUM leaves_or_roots) const;
    void track_node(const RUVE_NT_NODE_ID& id, RUVE_NT_FB_ENUM forward_or_backward) const;
    void dump_ops_and_nodes(const std::string& file_name) const;

private:
    // Operations kept in few blocks: each operation is its type, the index
    // of its comment and a range of the node list (sources, then
    // destinations).  Consecutive operations of one comment share its text,
    // so recording an operation makes no object of its own; the full
    // RUVE_NT_OPERATION records are made only when the record is built.
    struct OPERATION_RUN {
        struct OP {
            RUVE_NT_OP_TYPE_ENUM type;
            unsigned comment;  // index into comment_starts
            unsigned first;    // first node in nodes
            unsigned sources;
            unsigned destinations;
        };
        std::vector<OP> ops;
        std::vector<RUVE_NT_NODE_ID> nodes;
        // The distinct comments of consecutive operations, end to end in one
        // text (no allocation per comment): comment k starts at
        // comment_starts[k] and ends where comment k + 1 starts, the last
        // one at the end of the text.
        std::string comment_text;
        std::vector<size_t> comment_starts;
        // Comment k of the run.
        std::string comment(unsigned k) const;
    };

    // Moves the operations recorded since the last copy into a shared run.
    void seal() const;
    // Starts an operation with the next id in the tail (its nodes follow
    // with add_tail_node); its id.
    int begin_operation(RUVE_NT_OP_TYPE_ENUM type, const std::string& comment);
    // Adds a node to the last operation of the tail: a source while it has
    // no destination, else a destination.
    void add_tail_node(RUVE_NT_NODE_ID id, bool destination);
    // Appends the operations of a run to `out`, with ids from `first_id` on.
    static void expand_run(const OPERATION_RUN& run, int first_id, std::vector<RUVE_NT_OPERATION>* out);

    // The record, once built (owned); null while the operations alone are kept.
    mutable RUVE_NT_IMPL* m_impl;
    // Without a record: the operations in id order, as runs that never
    // change once sealed (shared with copies of the tracker, which is what
    // makes a copy cheap) followed by the operations recorded since.  Every
    // operation was recorded whole, its nodes in the order given, so the
    // record's node entries follow from the operations alone.
    mutable std::vector<std::shared_ptr<const OPERATION_RUN>> m_runs;
    mutable OPERATION_RUN m_tail;
    int m_count;  // operations in m_runs and m_tail
};
