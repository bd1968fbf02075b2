// Graphviz output of BDDs (debug dumps of the functions a pass works on).
#include <cstdio>
#include <map>
#include <unordered_map>
#include <utility>

#include "suite/bdd/bdd.h"
#include "suite/fio/fio.h"
#include "suite/msg/msg.h"

namespace {

// Draws several BDDs as one Graphviz digraph in which a node shared by functions appears once. The
// input is first filtered to usable functions of one manager, then walked depth first into plain
// records that hold node ids instead of BDD handles. Only after the walk is the file opened; the
// records are grouped by level, and nodes are written before edges. Node ids tie everything
// together: they detect repeats during the walk and form the node names in the output.
struct BDD_DOT_NODE {
    int id = 0;
    int level = 0;      // -1 for a constant (drawn last)
    int variable = -1;  // -1 for a constant
    int low = -1;
    int high = -1;
};

}  // namespace

// Returns false when the file cannot be opened or a write or the close fails. A function that is
// reported and left out does not change the result.
bool fprint_bdds_as_dot(const std::string& file_name, const std::vector<BDD_VBDD>& bdds) {
    // The functions to draw: those of the first manager met.
    BDD_VBDD_MGR* mgr = nullptr;
    // Positions in `bdds`, so labels keep the caller's numbering: if bdds[1] is left out, the
    // drawing shows f0 and f2.
    std::vector<size_t> roots;
    for (size_t i = 0; i < bdds.size(); ++i) {
        const BDD_VBDD& f = bdds[i];
        if (f.is_empty()) {
            MSG_INTERNAL_ERROR::report("!bdds[i].is_empty()", "BDD", __FILE__, __LINE__);
            continue;
        }
        if (!f.get_mgr()) {
            MSG_INTERNAL_ERROR::report("bdds[i].get_mgr() != nullptr", "BDD", __FILE__, __LINE__);
            continue;
        }
        if (!mgr) mgr = f.get_mgr();
        if (f.get_mgr() != mgr) {
            MSG_INTERNAL_ERROR::report("bdds[i].get_mgr() == bdds[0].get_mgr()", "BDD", __FILE__, __LINE__);
            continue;
        }
        roots.push_back(i);
    }

    // Shared nodes in first-visit order of a depth-first walk, low child
    // first, root after root.
    std::vector<BDD_DOT_NODE> nodes;
    // Shared by all roots, so a node that an earlier function reached is not recorded again.
    std::unordered_map<int, size_t> seen;
    for (size_t r : roots) {
        std::vector<BDD_VBDD> stack{bdds[r]};
        while (!stack.empty()) {
            BDD_VBDD f = std::move(stack.back());
            stack.pop_back();
            // Nodes are marked when popped, not when pushed, so a child of two parents can be on
            // the stack twice.
            if (seen.count(f.node_id())) continue;
            seen[f.node_id()] = nodes.size();
            BDD_DOT_NODE n;
            n.id = f.node_id();
            if (f.is_constant()) {
                n.level = -1;
            } else {
                n.level = f.level();
                n.variable = f.variable();
                BDD_VBDD lo = f.low_child();
                BDD_VBDD hi = f.high_child();
                n.low = lo.node_id();
                n.high = hi.node_id();
                // The stack is last in, first out: high goes in first so that low is visited
                // first. Both ids are read above, before the moves.
                stack.push_back(std::move(hi));
                stack.push_back(std::move(lo));
            }
            nodes.push_back(n);
        }
    }

    FILE* fp = FIO_FILE_SYSTEM::open_dump(file_name, false, "BDD drawing");
    if (!fp) return false;
    std::fprintf(fp, "digraph \"bdds\" {\n");
    std::fprintf(fp, "  node [shape=circle];\n");
    if (!roots.empty()) {
        std::fprintf(fp, "  { rank=same;");
        for (size_t r : roots) std::fprintf(fp, " f%zu [shape=plaintext, label=\"f%zu\"];", r, r);
        std::fprintf(fp, " }\n");
    }
    // One rank per level, top first, then the constants.
    std::map<int, std::vector<size_t>> by_level;
    // The map sorts -1 to the front, so the constants are held back below and appended as the last
    // rank.
    for (size_t i = 0; i < nodes.size(); ++i) by_level[nodes[i].level].push_back(i);
    std::vector<std::pair<int, std::vector<size_t>>> ranks;
    for (auto& lv : by_level) {
        if (lv.first >= 0) ranks.push_back(lv);
    }
    if (by_level.count(-1)) ranks.push_back({-1, by_level[-1]});
    for (const auto& rank : ranks) {
        std::fprintf(fp, "  { rank=same;");
        for (size_t i : rank.second) {
            const BDD_DOT_NODE& n = nodes[i];
            if (n.variable < 0) {
                std::fprintf(fp, " n%d [shape=box, label=\"%d\"];", n.id, n.id);
            } else {
                std::fprintf(fp, " n%d [label=\"x%d\"];", n.id, n.variable);
            }
        }
        std::fprintf(fp, " }\n");
    }
    for (size_t r : roots) std::fprintf(fp, "  f%zu -> n%d;\n", r, bdds[r].node_id());
    for (const auto& rank : ranks) {
        for (size_t i : rank.second) {
            const BDD_DOT_NODE& n = nodes[i];
            if (n.variable < 0) continue;
            // Dashed edges lead to the low child, solid ones to the high child.
            std::fprintf(fp, "  n%d -> n%d [style=dashed];\n", n.id, n.low);
            std::fprintf(fp, "  n%d -> n%d;\n", n.id, n.high);
        }
    }
    std::fprintf(fp, "}\n");
    // The error flag must be read while the stream is still open; fclose then flushes buffered
    // data and can fail on its own.
    bool ok = !std::ferror(fp);
    if (std::fclose(fp) != 0) ok = false;
    return ok;
}
