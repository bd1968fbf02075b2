#include "db/ruve/ruve_nt.h"

#include "db/ruve/ruve_global.h"
#include "suite/mem/mem.h"

const RUVE_NT_NODE_ID RUVE_NT_NODE_ID::DUMMY(-1, 0);

int RUVE_NT_IMPL::create_operation(RUVE_NT_OP_TYPE_ENUM type, const std::string& comment) {
    RUVE_NT_OPERATION op;
    op.m_op_id = static_cast<int>(m_operations.size());
    op.m_op_type = type;
    op.m_comment = comment;
    m_operations.push_back(op);
    return op.m_op_id;
}

void RUVE_NT_IMPL::add_node_to_operation(int op_id, RUVE_NT_SD_ENUM side, const RUVE_NT_NODE_ID& node) {
    if (op_id < 0 || op_id >= static_cast<int>(m_operations.size())) return;
    m_operations[op_id].m_node_ids[side].push_back(node);
    m_tracked_nodes[node].m_op_ids[side].push_back(op_id);
}

void RUVE_NT_IMPL::clear() {
    m_tracked_nodes.clear();
    m_operations.clear();
}

RUVE_NT::RUVE_NT() : m_impl(mem_new_wrapper<RUVE_NT_IMPL>(__FILE__)) { RUVE_DEBUG.msg(100, "Constructed %s", "RUVE_NT"); }

RUVE_NT::RUVE_NT(const RUVE_NT& other) : m_impl(mem_new_wrapper<RUVE_NT_IMPL>(__FILE__, *other.m_impl)) {}

RUVE_NT& RUVE_NT::operator=(const RUVE_NT& other) {
    // Copy first, free the old content afterwards: self-assignment is harmless.
    RUVE_NT_IMPL* copy = mem_new_wrapper<RUVE_NT_IMPL>(__FILE__, *other.m_impl);
    mem_delete_wrapper(m_impl);
    m_impl = copy;
    return *this;
}

RUVE_NT::~RUVE_NT() {
    mem_delete_wrapper(m_impl);
    RUVE_DEBUG.msg(100, "Destroyed %s", "RUVE_NT");
}

void RUVE_NT::clear() { m_impl->clear(); }
