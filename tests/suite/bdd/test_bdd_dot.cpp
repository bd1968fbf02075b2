// The Graphviz writer: structure of the file, and acceptance by dot when
// Graphviz is installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <cstdio>
#include <set>
#include <sstream>

#include "suite/msg/msg.h"
#include "tests/suite/bdd/bdd_test_util.h"

namespace {

// A path that cannot be opened gives an empty vector, just as an empty file does, so the structure
// test asserts a minimum line count before it touches front() and back().
std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Two functions sharing the node of x1 ^ x2, and a constant.
std::vector<BDD_VBDD> shared_functions(BDD_VBDD_MGR& mgr) {
    BDD_VBDD x0 = mgr.ithvar(0), x1 = mgr.ithvar(1), x2 = mgr.ithvar(2), x3 = mgr.ithvar(3);
    BDD_VBDD shared = x1 ^ x2;
    // Positions in this vector become the numbers of the root lines: f0 and f1 for the two
    // functions, f2 for the constant.
    return {x0 & shared, shared | x3, mgr.true_bdd()};
}

}  // namespace

TEST(BddDot, WritesSharedNodesLevelByLevel) {
    MSG_CAPTURE capture;
    BDD_VBDD_MGR mgr(50, 5000, 1000, false, false);
    std::vector<BDD_VBDD> fns = shared_functions(mgr);
    std::string path = testing::TempDir() + "bdd_dot_structure.dot";
    ASSERT_TRUE(fprint_bdds_as_dot(path, fns));

    // Expected graph, from the public walk.
    std::map<int, BDD_VBDD> internal;
    // The walk starts from all functions at once and keys nodes by id, so a node reached along
    // several paths is recorded and expanded only once.
    std::vector<BDD_VBDD> stack(fns.begin(), fns.end());
    while (!stack.empty()) {
        BDD_VBDD f = stack.back();
        stack.pop_back();
        // Constants have no children to follow; they are left out here and checked through their
        // own set below.
        if (f.is_constant() || internal.count(f.node_id())) continue;
        internal[f.node_id()] = f;
        stack.push_back(f.low_child());
        stack.push_back(f.high_child());
    }

    std::vector<std::string> lines = read_lines(path);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "digraph \"bdds\" {");
    EXPECT_EQ(lines.back(), "}");

    std::map<int, int> decl_var, decl_line, low, high, roots;
    std::set<int> constants;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        // sscanf does not count %n in its result and stores it only when the whole format has
        // matched. "  n5 -> n3 [style=dashed];" read with the plain edge format still returns 2,
        // but stops at the missing ";" and leaves used at -1. Comparing used with the length
        // therefore rejects partial matches and trailing text.
        int a = 0, b = 0, used = -1;
        const std::string rank = "  { rank=same;";
        if (l.rfind(rank, 0) == 0) {
            // Items "n<id> [label="x<var>"]" and "n<id> [shape=box, label="<value>"]".
            std::stringstream items(l.substr(rank.size()));
            std::string item;
            // Pieces that fit neither format, such as the closing brace, fall through without
            // effect.
            while (std::getline(items, item, ';')) {
                // Reset for each item, since the length stored by an earlier match could equal the
                // length of this one.
                used = -1;
                if (std::sscanf(item.c_str(), " n%d [label=\"x%d\"]%n", &a, &b, &used) == 2 &&
                    used == static_cast<int>(item.size())) {
                    EXPECT_EQ(decl_var.count(a), 0u) << "node declared twice";
                    decl_var[a] = b;
                    // The line index stands in for the level: equal indices mean one rank group, a
                    // smaller index a higher level.
                    decl_line[a] = static_cast<int>(i);
                } else if (std::sscanf(item.c_str(), " n%d [shape=box, label=\"%d\"]%n", &a, &b, &used) == 2 &&
                           used == static_cast<int>(item.size())) {
                    // A constant's node id is its value, which is also why root f2 is expected to
                    // point at node 1.
                    EXPECT_EQ(a, b);
                    constants.insert(a);
                }
            }
        } else if (std::sscanf(l.c_str(), "  f%d -> n%d;%n", &a, &b, &used) == 2 && used == static_cast<int>(l.size())) {
            roots[a] = b;
        } else if (std::sscanf(l.c_str(), "  n%d -> n%d [style=dashed];%n", &a, &b, &used) == 2 &&
                   used == static_cast<int>(l.size())) {
            low[a] = b;
        } else if (std::sscanf(l.c_str(), "  n%d -> n%d;%n", &a, &b, &used) == 2 && used == static_cast<int>(l.size())) {
            high[a] = b;
        }
    }
    EXPECT_EQ(constants, (std::set<int>{0, 1}));
    // Equal counts, together with the lookup of each id in the loop, make the declared and the
    // walked nodes the same set.
    ASSERT_EQ(decl_var.size(), internal.size());
    for (const auto& [id, f] : internal) {
        ASSERT_EQ(decl_var.count(id), 1u);
        EXPECT_EQ(decl_var[id], f.variable());
        EXPECT_EQ(low[id], f.low_child().node_id());
        EXPECT_EQ(high[id], f.high_child().node_id());
        // Nodes of one level share a rank line, upper levels come first.
        for (const auto& [id2, g] : internal) {
            // The loops visit both orders of a pair, so the case of a greater level is covered
            // when the roles are exchanged.
            if (f.level() < g.level()) {
                EXPECT_LT(decl_line[id], decl_line[id2]);
            } else if (f.level() == g.level()) {
                EXPECT_EQ(decl_line[id], decl_line[id2]);
            }
        }
    }
    // Equal sizes rule out edges that leave anything but an internal node, for example a constant.
    EXPECT_EQ(low.size(), internal.size());
    EXPECT_EQ(high.size(), internal.size());
    EXPECT_EQ(roots, (std::map<int, int>{{0, fns[0].node_id()}, {1, fns[1].node_id()}, {2, 1}}));
    EXPECT_TRUE(capture.internal_errors().empty());

}

// Graphviz accepts the file; skipped, saying why, only where dot is absent
// (scripts/install-deps.sh installs it).
TEST(BddDot, GraphvizRendersTheFile) {
    if (std::system("command -v dot >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "graphviz (dot) not installed: the file is not rendered";
    }
    MSG_CAPTURE capture;
    BDD_VBDD_MGR mgr(50, 5000, 1000, false, false);
    std::string path = testing::TempDir() + "bdd_dot_render.dot";
    ASSERT_TRUE(fprint_bdds_as_dot(path, shared_functions(mgr)));
    std::string svg = path + ".svg";
    // A file left by an earlier run would satisfy the check for "<svg" even if dot wrote nothing
    // now.
    std::remove(svg.c_str());
    std::string cmd = "dot -Tsvg '" + path + "' -o '" + svg + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(svg);
    std::stringstream text;
    // If the output is missing, text stays empty and the search below fails the test.
    text << in.rdbuf();
    EXPECT_NE(text.str().find("<svg"), std::string::npos);
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(BddDot, BadEntriesAndUnwritableFile) {
    BDD_VBDD_MGR mgr(50, 5000, 1000, false, false);
    BDD_VBDD_MGR other(50, 5000, 1000, false, false);
    BDD_VBDD x0 = mgr.ithvar(0);
    std::string path = testing::TempDir() + "bdd_dot_bad.dot";
    {
        MSG_CAPTURE capture;
        // The empty handle and the handle of the other manager are each reported and left out, yet
        // the call still succeeds with the remaining entry.
        ASSERT_TRUE(fprint_bdds_as_dot(path, {BDD_VBDD(), x0, other.ithvar(0)}));
        EXPECT_EQ(capture.internal_errors().size(), 2u);
        std::vector<std::string> lines = read_lines(path);
        int roots = 0;
        for (const std::string& l : lines) roots += l.rfind("  f", 0) == 0 ? 1 : 0;
        EXPECT_EQ(roots, 1);  // only x0 is drawn
    }
    {
        // A fresh capture keeps the two errors expected above out of the final check.
        MSG_CAPTURE capture;
        // An empty list is valid input: the file is still written, with its header.
        EXPECT_TRUE(fprint_bdds_as_dot(path, {}));
        EXPECT_EQ(read_lines(path).front(), "digraph \"bdds\" {");
        // Failure to open the file is told by the return value alone, not by an internal error.
        EXPECT_FALSE(fprint_bdds_as_dot(testing::TempDir() + "no_such_dir/x.dot", {x0}));
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}
