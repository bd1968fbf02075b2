#include "db/ruve/ruve_nt.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <ostream>
#include <set>
#include <string>

#include "db/ruve/ruve_global.h"
#include "suite/mem/mem.h"

const RUVE_NT_NODE_ID RUVE_NT_NODE_ID::DUMMY(-1, 0);

const char* const RUVE_NT_REG_LOC_STRING[5] = {"", " (packed input reg A)", " (packed input reg B)",
                                               " (packed output reg)", ""};

const char* const RUVE_NT_OP_TYPE_STRING[RUVE_NT_TYPE_MAX + 1] = {
    "FSYN_NT_NO_TYPE",      "FSYN_NT_MERGE",         "FSYN_NT_SPLIT",      "FSYN_NT_REUSE",
    "FSYN_NT_DUPLICATE",    "FSYN_NT_PACK_INPUT",    "FSYN_NT_PACK_OUTPUT", "FSYN_NT_UNPACK_INPUT",
    "FSYN_NT_UNPACK_OUTPUT", "FSYN_NT_REPACK_I_I",   "FSYN_NT_REPACK_I_O", "FSYN_NT_REPACK_O_I",
    "FSYN_NT_REPACK_O_O",   "FSYN_NT_MAX"};

namespace {

// The walk of a successor search or a trace: the node's operation list it
// follows (0 where the node is a source, 1 where it is a destination) and the
// side of each operation it moves to.
struct NT_DIRECTION {
    int node_list;
    int followed_side;
};

NT_DIRECTION forward_direction() { return {RUVE_NT_SD_SOURCE, RUVE_NT_SD_DESTINATION}; }
NT_DIRECTION backward_direction() { return {RUVE_NT_SD_DESTINATION, RUVE_NT_SD_SOURCE}; }

const char* op_type_name(RUVE_NT_OP_TYPE_ENUM type) {
    const int t = static_cast<int>(type);
    return t >= 0 && t <= RUVE_NT_TYPE_MAX ? RUVE_NT_OP_TYPE_STRING[t] : "";
}

}  // namespace

// ---------------------------------------------------------------------------
// Node ids and operations
// ---------------------------------------------------------------------------

std::string RUVE_NT_NODE_ID::toString(bool bracketed) const {
    const char* location = m_reg_loc >= 0 && m_reg_loc < 5 ? RUVE_NT_REG_LOC_STRING[m_reg_loc] : "";
    std::string text = std::to_string(m_atom_id) + location;
    return bracketed ? "<" + text + ">" : text;
}

std::ostream& operator<<(std::ostream& out, const RUVE_NT_NODE_ID& id) { return out << id.toString(false); }

std::string RUVE_NT_OPERATION::nodes_as_string(RUVE_NT_SD_ENUM side) const {
    std::string text;
    if (side != RUVE_NT_SD_SOURCE && side != RUVE_NT_SD_DESTINATION) return text;
    for (const RUVE_NT_NODE_ID& id : m_node_ids[side]) text += " " + id.toString(false) + " ";
    return text;
}

std::string RUVE_NT_OPERATION::to_line() const {
    return "OP (" + std::to_string(m_op_id) + ") [" + op_type_name(m_op_type) + "] SRC(" +
           nodes_as_string(RUVE_NT_SD_SOURCE) + ") DST(" + nodes_as_string(RUVE_NT_SD_DESTINATION) + ") {" +
           m_comment + "}";
}

void RUVE_NT_OPERATION::dump(FILE* file) const {
    if (!file) return;
    std::fputs(to_line().c_str(), file);
    std::fputc('\n', file);
}

void RUVE_NT_OPERATION::print() const { RUVE_DEBUG.msg(2, "%s", to_line().c_str()); }

// ---------------------------------------------------------------------------
// Recording
// ---------------------------------------------------------------------------

int RUVE_NT_IMPL::create_operation(RUVE_NT_OP_TYPE_ENUM type, const std::string& comment) {
    const int op_id = static_cast<int>(m_operations.size());
    m_operations.emplace_back();
    RUVE_NT_OPERATION& op = m_operations.back();
    op.m_op_id = op_id;
    op.m_op_type = type;
    op.m_comment = comment;
    return op_id;
}

void RUVE_NT_IMPL::add_node_to_operation(int op_id, RUVE_NT_SD_ENUM side, const RUVE_NT_NODE_ID& node) {
    if (op_id < 0 || op_id >= static_cast<int>(m_operations.size())) return;
    if (side != RUVE_NT_SD_SOURCE && side != RUVE_NT_SD_DESTINATION) return;
    m_operations[op_id].m_node_ids[side].push_back(node);
    m_tracked_nodes[node].m_op_ids[side].push_back(op_id);
}

void RUVE_NT_IMPL::add_operation_to_node(const RUVE_NT_NODE_ID& id, int op, RUVE_NT_AP_ENUM side) {
    add_node_to_operation(op, static_cast<RUVE_NT_SD_ENUM>(side), id);
}

void RUVE_NT_IMPL::add_operations_to_node(const std::vector<RUVE_NT_NODE_ID>& ids, int op, RUVE_NT_AP_ENUM side) {
    // A short list is checked against its own earlier entries; a long one
    // through a set.
    constexpr size_t SHORT_LIST = 16;
    if (ids.size() <= SHORT_LIST) {
        for (size_t i = 0; i < ids.size(); ++i)
            if (std::find(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(i), ids[i]) ==
                ids.begin() + static_cast<std::ptrdiff_t>(i))
                add_operation_to_node(ids[i], op, side);
        return;
    }
    std::set<RUVE_NT_NODE_ID> linked;
    for (const RUVE_NT_NODE_ID& id : ids)
        if (linked.insert(id).second) add_operation_to_node(id, op, side);
}

void RUVE_NT_IMPL::clear() {
    m_tracked_nodes.clear();
    m_operations.clear();
}

int RUVE_NT_IMPL::log_new_operation(const RUVE_NT_NODE_ID& src, const RUVE_NT_NODE_ID& dst,
                                    RUVE_NT_OP_TYPE_ENUM type, const std::string& comment) {
    const int op = create_operation(type, comment);
    add_operation_to_node(src, op, RUVE_NT_AP_SOURCE);
    add_operation_to_node(dst, op, RUVE_NT_AP_DESTINATION);
    return op;
}

int RUVE_NT_IMPL::log_new_operation(const RUVE_NT_NODE_ID& src, const std::vector<RUVE_NT_NODE_ID>* dst_nodes_id,
                                    RUVE_NT_OP_TYPE_ENUM type, const std::string& comment) {
    if (!RUVE_CHECK(dst_nodes_id)) return -1;
    if (!RUVE_CHECK(!dst_nodes_id->empty())) return -1;
    const int op = create_operation(type, comment);
    add_operation_to_node(src, op, RUVE_NT_AP_SOURCE);
    add_operations_to_node(*dst_nodes_id, op, RUVE_NT_AP_DESTINATION);
    return op;
}

int RUVE_NT_IMPL::log_new_operation(const std::vector<RUVE_NT_NODE_ID>* src_nodes_id, const RUVE_NT_NODE_ID& dst,
                                    RUVE_NT_OP_TYPE_ENUM type, const std::string& comment) {
    if (!RUVE_CHECK(src_nodes_id)) return -1;
    if (!RUVE_CHECK(!src_nodes_id->empty())) return -1;
    const int op = create_operation(type, comment);
    add_operations_to_node(*src_nodes_id, op, RUVE_NT_AP_SOURCE);
    add_operation_to_node(dst, op, RUVE_NT_AP_DESTINATION);
    return op;
}

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

bool RUVE_NT_IMPL::is_node_tracked(const RUVE_NT_NODE_ID& id) const { return m_tracked_nodes.count(id) != 0; }

RUVE_NT_NODE* RUVE_NT_IMPL::get_nt_node_from_id(const RUVE_NT_NODE_ID& id) {
    auto it = m_tracked_nodes.find(id);
    return it == m_tracked_nodes.end() ? nullptr : &it->second;
}

const RUVE_NT_NODE* RUVE_NT_IMPL::get_nt_node_from_id(const RUVE_NT_NODE_ID& id) const {
    auto it = m_tracked_nodes.find(id);
    return it == m_tracked_nodes.end() ? nullptr : &it->second;
}

namespace {

// Breadth-first walk from `start` along `dir`.  Every id taken from the queue
// is shown to visit(id, entry, seen): its entry (null when it is not tracked)
// and whether it was expanded before.  A tracked node not seen before is then
// expanded once, so cycles end.  visit returns false to stop the walk, and
// the walk then returns false.
template <class VISIT>
bool walk_operations(const RUVE_NT_IMPL& nt, const RUVE_NT_NODE_ID& start, NT_DIRECTION dir, VISIT visit) {
    std::deque<RUVE_NT_NODE_ID> queue(1, start);
    std::set<RUVE_NT_NODE_ID> visited;
    while (!queue.empty()) {
        const RUVE_NT_NODE_ID current = queue.front();
        queue.pop_front();
        const RUVE_NT_NODE* node = nt.get_nt_node_from_id(current);
        const bool seen = node && !visited.insert(current).second;
        if (!visit(current, node, seen)) return false;
        if (!node || seen) continue;
        for (int op : node->m_op_ids[dir.node_list]) {
            const std::vector<RUVE_NT_NODE_ID>& next = nt.m_operations[op].m_node_ids[dir.followed_side];
            queue.insert(queue.end(), next.begin(), next.end());
        }
    }
    return true;
}

}  // namespace

bool RUVE_NT_IMPL::find_successors_of_node(const RUVE_NT_NODE_ID& id, std::vector<RUVE_NT_NODE_ID>& out,
                                           RUVE_NT_LR_ENUM leaves_or_roots) const {
    out.clear();
    if (!RUVE_CHECK(leaves_or_roots == RUVE_NT_LR_LEAVES || leaves_or_roots == RUVE_NT_LR_ROOTS)) return false;
    const NT_DIRECTION dir = leaves_or_roots == RUVE_NT_LR_LEAVES ? forward_direction() : backward_direction();
    const bool complete = walk_operations(*this, id, dir, [&](const RUVE_NT_NODE_ID& current, const RUVE_NT_NODE* node,
                                                              bool seen) {
        // Only the start can be unknown: operations track every node they name.
        if (!node) return false;
        if (!seen && node->m_op_ids[dir.node_list].empty()) out.push_back(current);
        return true;
    });
    if (!complete) out.clear();
    return complete;
}

void RUVE_NT_IMPL::track_node(const RUVE_NT_NODE_ID& id, RUVE_NT_FB_ENUM forward_or_backward) const {
    RUVE_DEBUG.msg(2, "Tracking %s NODE %s", forward_or_backward == RUVE_NT_FB_FORWARD ? "forward" : "backward",
                   id.toString(true).c_str());
    if (!RUVE_CHECK(forward_or_backward == RUVE_NT_FB_FORWARD || forward_or_backward == RUVE_NT_FB_BACKWARD))
        return;
    const NT_DIRECTION dir = forward_or_backward == RUVE_NT_FB_FORWARD ? forward_direction() : backward_direction();
    walk_operations(*this, id, dir, [&](const RUVE_NT_NODE_ID& current, const RUVE_NT_NODE* node, bool seen) {
        const std::string name = current.toString(true);
        if (!node) {
            RUVE_DEBUG.msg(2, "WARNING: NODE %s is unknown!", name.c_str());
        } else if (seen) {
            RUVE_DEBUG.msg(2, "NODE %s already touched - not following", name.c_str());
        } else {
            RUVE_DEBUG.msg(2, "NODE %s", name.c_str());
            for (int op : node->m_op_ids[dir.node_list]) RUVE_DEBUG.msg(2, "%s", m_operations[op].to_line().c_str());
        }
        return true;
    });
}

// ---------------------------------------------------------------------------
// History file
// ---------------------------------------------------------------------------

void RUVE_NT_IMPL::find_and_dump_successors(FILE* file, const RUVE_NT_NODE_ID& id, RUVE_NT_LR_ENUM leaves_or_roots,
                                            const char* heading) const {
    if (!file) return;
    std::vector<RUVE_NT_NODE_ID> found;
    find_successors_of_node(id, found, leaves_or_roots);
    std::string text = std::string(heading ? heading : "") + "\n";
    for (const RUVE_NT_NODE_ID& n : found) text += "   " + n.toString(true);
    text += "\n";
    std::fputs(text.c_str(), file);
}

void RUVE_NT_IMPL::dump_all_operations(FILE* file) const {
    if (!file) return;
    std::fputs("**** Dumping all operations ****\n", file);
    for (const RUVE_NT_OPERATION& op : m_operations) op.dump(file);
}

namespace {

// The record with its nodes numbered in id order, for the walks from every
// node the history file makes: the same breadth-first walks as
// find_successors_of_node, on numbers and a mark per node instead of map
// look-ups and a set per walk.  A long history links many nodes to many
// others, and the walks from all of them are what the file costs.
class NT_NUMBERED {
public:
    explicit NT_NUMBERED(const RUVE_NT_IMPL& nt) {
        m_ids.reserve(nt.m_tracked_nodes.size());
        m_entries.reserve(nt.m_tracked_nodes.size());
        for (const auto& entry : nt.m_tracked_nodes) {
            m_ids.push_back(entry.first);
            m_entries.push_back(&entry.second);
        }
        m_marks.assign(m_ids.size(), 0);
        // Each side of each operation as node numbers, -1 for a node the
        // record does not track.
        for (int side = RUVE_NT_SD_SOURCE; side <= RUVE_NT_SD_DESTINATION; ++side) {
            m_op_starts[side].reserve(nt.m_operations.size() + 1);
            m_op_starts[side].push_back(0);
            for (const RUVE_NT_OPERATION& op : nt.m_operations) {
                for (const RUVE_NT_NODE_ID& id : op.m_node_ids[side]) m_op_nodes[side].push_back(number_of(id));
                m_op_starts[side].push_back(m_op_nodes[side].size());
            }
        }
    }

    size_t size() const { return m_ids.size(); }
    const RUVE_NT_NODE_ID& id(size_t node) const { return m_ids[node]; }

    // find_successors_of_node from node `start` along `dir`: the same nodes
    // in the same order (the first visit of each node in the walk that
    // queues every node an operation names), as numbers.  False with `out`
    // empty when the walk meets a node the record does not track.
    bool successors(int start, NT_DIRECTION dir, std::vector<int>& out) {
        out.clear();
        m_queue.assign(1, start);
        const unsigned mark = ++m_walks;
        m_marks[static_cast<size_t>(start)] = mark;
        for (size_t head = 0; head < m_queue.size(); ++head) {
            const int current = m_queue[head];
            const std::vector<int>& ops = m_entries[static_cast<size_t>(current)]->m_op_ids[dir.node_list];
            if (ops.empty()) out.push_back(current);
            const std::vector<size_t>& starts = m_op_starts[dir.followed_side];
            const std::vector<int>& nodes = m_op_nodes[dir.followed_side];
            for (int op : ops) {
                for (size_t k = starts[static_cast<size_t>(op)]; k < starts[static_cast<size_t>(op) + 1]; ++k) {
                    const int next = nodes[k];
                    if (next < 0) {
                        out.clear();
                        return false;
                    }
                    if (m_marks[static_cast<size_t>(next)] == mark) continue;
                    m_marks[static_cast<size_t>(next)] = mark;
                    m_queue.push_back(next);
                }
            }
        }
        return true;
    }

private:
    int number_of(const RUVE_NT_NODE_ID& id) const {
        const auto it = std::lower_bound(m_ids.begin(), m_ids.end(), id);
        return it != m_ids.end() && *it == id ? static_cast<int>(it - m_ids.begin()) : -1;
    }

    std::vector<RUVE_NT_NODE_ID> m_ids;  // in the record's (id) order
    std::vector<const RUVE_NT_NODE*> m_entries;
    // Side s of operation k: m_op_nodes[s] from m_op_starts[s][k] to m_op_starts[s][k + 1].
    std::vector<size_t> m_op_starts[2];
    std::vector<int> m_op_nodes[2];
    std::vector<unsigned> m_marks;  // the number of the last walk that reached the node
    unsigned m_walks = 0;
    std::vector<int> m_queue;
};

}  // namespace

void RUVE_NT_IMPL::dump_all_nodes(FILE* file) const {
    if (!file) return;
    std::fputs("**** Dumping all tracked nodes ****\n", file);
    // The lines of find_and_dump_successors for the roots and the leaves of
    // every node, each node's bracketed id made once.
    NT_NUMBERED numbered(*this);
    std::vector<std::string> names;
    names.reserve(numbered.size());
    for (size_t node = 0; node < numbered.size(); ++node) names.push_back(numbered.id(node).toString(true));
    std::vector<int> found;
    std::string text;
    for (size_t node = 0; node < numbered.size(); ++node) {
        text = "NODE " + names[node] + "\n";
        const struct {
            NT_DIRECTION dir;
            const char* heading;
        } lists[] = {{backward_direction(), " - ROOTS -\n"}, {forward_direction(), " - LEAVES -\n"}};
        for (const auto& list : lists) {
            numbered.successors(static_cast<int>(node), list.dir, found);
            text += list.heading;
            for (int n : found) text.append("   ").append(names[static_cast<size_t>(n)]);
            text += "\n";
        }
        std::fputs(text.c_str(), file);
    }
}

void RUVE_NT_IMPL::dump_ops_and_nodes(const std::string& file_name) const {
    RUVE_DEBUG.msg(2, "Dumping NODE TRACK info to file < %s >", file_name.c_str());
    FILE* fp = RUVE_OPEN_OUTPUT_FILE(file_name, false, "fp");
    if (!fp) return;
    dump_all_operations(fp);
    dump_all_nodes(fp);
    std::fclose(fp);
}

// ---------------------------------------------------------------------------
// The tracker object
// ---------------------------------------------------------------------------

RUVE_NT::RUVE_NT() : m_impl(nullptr), m_count(0) { RUVE_DEBUG.msg(100, "Constructed %s", "RUVE_NT"); }

RUVE_NT::RUVE_NT(const RUVE_NT& other) : m_impl(nullptr), m_count(0) { *this = other; }

RUVE_NT& RUVE_NT::operator=(const RUVE_NT& other) {
    if (other.m_impl) {
        // Copy first, free the old content afterwards: self-assignment is harmless.
        RUVE_NT_IMPL* copy = mem_new_wrapper<RUVE_NT_IMPL>(__FILE__, *other.m_impl);
        mem_delete_wrapper(m_impl);
        m_impl = copy;
        m_runs.clear();
        m_tail = OPERATION_RUN();
        m_count = 0;
        return *this;
    }
    if (&other == this) return *this;
    other.seal();
    mem_delete_wrapper(m_impl);
    m_impl = nullptr;
    m_runs = other.m_runs;
    m_tail = OPERATION_RUN();
    m_count = other.m_count;
    return *this;
}

RUVE_NT::~RUVE_NT() {
    mem_delete_wrapper(m_impl);
    RUVE_DEBUG.msg(100, "Destroyed %s", "RUVE_NT");
}

void RUVE_NT::seal() const {
    if (m_tail.ops.empty()) return;
    m_runs.push_back(std::make_shared<const OPERATION_RUN>(std::move(m_tail)));
    m_tail = OPERATION_RUN();
}

std::string RUVE_NT::OPERATION_RUN::comment(unsigned k) const {
    const size_t start = comment_starts[k];
    const size_t end = k + 1 < comment_starts.size() ? comment_starts[k + 1] : comment_text.size();
    return comment_text.substr(start, end - start);
}

void RUVE_NT::expand_run(const OPERATION_RUN& run, int first_id, std::vector<RUVE_NT_OPERATION>* out) {
    int id = first_id;
    for (const OPERATION_RUN::OP& op : run.ops) {
        out->emplace_back();
        RUVE_NT_OPERATION& full = out->back();
        full.m_op_id = id++;
        full.m_op_type = op.type;
        full.m_comment = run.comment(op.comment);
        const auto first = run.nodes.begin() + static_cast<std::ptrdiff_t>(op.first);
        const auto middle = first + static_cast<std::ptrdiff_t>(op.sources);
        full.m_node_ids[RUVE_NT_SD_SOURCE].assign(first, middle);
        full.m_node_ids[RUVE_NT_SD_DESTINATION].assign(middle, middle + static_cast<std::ptrdiff_t>(op.destinations));
    }
}

RUVE_NT_IMPL* RUVE_NT::get_impl() const {
    if (m_impl) return m_impl;
    RUVE_NT_IMPL* impl = mem_new_wrapper<RUVE_NT_IMPL>(__FILE__);
    impl->m_operations.reserve(static_cast<size_t>(m_count));
    for (const std::shared_ptr<const OPERATION_RUN>& run : m_runs)
        expand_run(*run, static_cast<int>(impl->m_operations.size()), &impl->m_operations);
    expand_run(m_tail, static_cast<int>(impl->m_operations.size()), &impl->m_operations);
    // What add_node_to_operation gave each node while the operations were
    // recorded one after the other.
    for (const RUVE_NT_OPERATION& op : impl->m_operations)
        for (int side = RUVE_NT_SD_SOURCE; side <= RUVE_NT_SD_DESTINATION; ++side)
            for (const RUVE_NT_NODE_ID& node : op.m_node_ids[side])
                impl->m_tracked_nodes[node].m_op_ids[side].push_back(op.m_op_id);
    m_impl = impl;
    m_runs.clear();
    m_tail = OPERATION_RUN();
    return m_impl;
}

void RUVE_NT::clear() {
    if (m_impl) {
        m_impl->clear();
        return;
    }
    m_runs.clear();
    m_tail = OPERATION_RUN();
    m_count = 0;
}

int RUVE_NT::begin_operation(RUVE_NT_OP_TYPE_ENUM type, const std::string& comment) {
    // The operations go in sealed runs of at most RUN_SIZE: a long record
    // never moves all its operations to a larger block as it grows.
    constexpr size_t RUN_SIZE = 1024;
    if (m_tail.ops.size() >= RUN_SIZE) seal();
    // A record that filled a run already takes the next one whole.
    if (m_tail.ops.empty() && static_cast<size_t>(m_count) >= RUN_SIZE) m_tail.ops.reserve(RUN_SIZE);
    std::vector<size_t>& starts = m_tail.comment_starts;
    std::string& text = m_tail.comment_text;
    // Most operations repeat the comment before them: a length test, then the
    // characters in place.
    const bool repeated = !starts.empty() && text.size() - starts.back() == comment.size() &&
                          std::char_traits<char>::compare(text.data() + starts.back(), comment.data(),
                                                          comment.size()) == 0;
    if (!repeated) {
        starts.push_back(text.size());
        text.append(comment);
    }
    // Written in place: a record built on the stack by its fields and copied
    // whole is read back wider than it was written, and that read waits
    // until every older store is done.
    OPERATION_RUN::OP& op = m_tail.ops.emplace_back();
    op.type = type;
    op.comment = static_cast<unsigned>(starts.size() - 1);
    op.first = static_cast<unsigned>(m_tail.nodes.size());
    op.sources = 0;
    op.destinations = 0;
    return m_count++;
}

void RUVE_NT::add_tail_node(RUVE_NT_NODE_ID id, bool destination) {
    m_tail.nodes.push_back(id);
    OPERATION_RUN::OP& op = m_tail.ops.back();
    if (destination)
        ++op.destinations;
    else
        ++op.sources;
}

namespace {

// Calls add(id) for each id add_operations_to_node links: each distinct id
// once, in vector order.
template <class ADD>
void for_each_distinct(const std::vector<RUVE_NT_NODE_ID>& ids, ADD add) {
    constexpr size_t SHORT_LIST = 16;
    if (ids.size() <= SHORT_LIST) {
        for (size_t i = 0; i < ids.size(); ++i)
            if (std::find(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(i), ids[i]) ==
                ids.begin() + static_cast<std::ptrdiff_t>(i))
                add(ids[i]);
        return;
    }
    std::set<RUVE_NT_NODE_ID> linked;
    for (const RUVE_NT_NODE_ID& id : ids)
        if (linked.insert(id).second) add(id);
}

}  // namespace

int RUVE_NT::log_new_operation(RUVE_NT_NODE_ID src, RUVE_NT_NODE_ID dst, RUVE_NT_OP_TYPE_ENUM type,
                               const std::string& comment) {
    if (m_impl) return m_impl->log_new_operation(src, dst, type, comment);
    const int op = begin_operation(type, comment);
    add_tail_node(src, false);
    add_tail_node(dst, true);
    return op;
}

int RUVE_NT::log_new_operation(RUVE_NT_NODE_ID src, const std::vector<RUVE_NT_NODE_ID>* dst_nodes_id,
                               RUVE_NT_OP_TYPE_ENUM type, const std::string& comment) {
    if (m_impl) return m_impl->log_new_operation(src, dst_nodes_id, type, comment);
    if (!RUVE_CHECK(dst_nodes_id)) return -1;
    if (!RUVE_CHECK(!dst_nodes_id->empty())) return -1;
    const int op = begin_operation(type, comment);
    add_tail_node(src, false);
    for_each_distinct(*dst_nodes_id, [this](const RUVE_NT_NODE_ID& id) { add_tail_node(id, true); });
    return op;
}

int RUVE_NT::log_new_operation(const std::vector<RUVE_NT_NODE_ID>* src_nodes_id, RUVE_NT_NODE_ID dst,
                               RUVE_NT_OP_TYPE_ENUM type, const std::string& comment) {
    if (m_impl) return m_impl->log_new_operation(src_nodes_id, dst, type, comment);
    if (!RUVE_CHECK(src_nodes_id)) return -1;
    if (!RUVE_CHECK(!src_nodes_id->empty())) return -1;
    const int op = begin_operation(type, comment);
    for_each_distinct(*src_nodes_id, [this](const RUVE_NT_NODE_ID& id) { add_tail_node(id, false); });
    add_tail_node(dst, true);
    return op;
}

bool RUVE_NT::is_node_tracked(const RUVE_NT_NODE_ID& id) const { return get_impl()->is_node_tracked(id); }

RUVE_NT_NODE* RUVE_NT::get_nt_node_from_id(const RUVE_NT_NODE_ID& id) { return get_impl()->get_nt_node_from_id(id); }

const RUVE_NT_NODE* RUVE_NT::get_nt_node_from_id(const RUVE_NT_NODE_ID& id) const {
    return static_cast<const RUVE_NT_IMPL*>(get_impl())->get_nt_node_from_id(id);
}

bool RUVE_NT::find_successors_of_node(const RUVE_NT_NODE_ID& id, std::vector<RUVE_NT_NODE_ID>& out,
                                      RUVE_NT_LR_ENUM leaves_or_roots) const {
    return get_impl()->find_successors_of_node(id, out, leaves_or_roots);
}

void RUVE_NT::track_node(const RUVE_NT_NODE_ID& id, RUVE_NT_FB_ENUM forward_or_backward) const {
    get_impl()->track_node(id, forward_or_backward);
}

void RUVE_NT::dump_ops_and_nodes(const std::string& file_name) const { get_impl()->dump_ops_and_nodes(file_name); }
