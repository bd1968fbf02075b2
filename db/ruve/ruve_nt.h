// Node tracking: a record of which atoms were merged into, split into or
// packed into which others, kept as operations between node ids.
//
// This file holds only what the host environment and the netlist-access layer
// need so far (the tracker object the API owns, operation records and their
// deep copy); the flow-control subsystem completes it later.
#pragma once

#include <map>
#include <string>
#include <vector>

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

    // {-1, 0}.
    static const RUVE_NT_NODE_ID DUMMY;
};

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

// Side of an operation: 0 sources, 1 destinations.
enum RUVE_NT_SD_ENUM { RUVE_NT_SD_SOURCE = 0, RUVE_NT_SD_DESTINATION = 1 };

struct RUVE_NT_OPERATION {
    int m_op_id = 0;
    std::vector<RUVE_NT_NODE_ID> m_node_ids[2];  // [0] sources, [1] destinations, in the order added
    RUVE_NT_OP_TYPE_ENUM m_op_type = RUVE_NT_TYPE_NO_TYPE;
    std::string m_comment;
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
    void clear();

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
    RUVE_NT_IMPL* get_impl() const { return m_impl; }

private:
    RUVE_NT_IMPL* m_impl;  // owned
};
