// Node tracking: recording operations, leaves and roots, traces, the history
// file, the texts of node ids and operations, and the tracker's part in a
// netlist state.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_nt.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_env.h"
#include "suite/cdb/cdb.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/test_support.h"

namespace {

using IDS = std::vector<RUVE_NT_NODE_ID>;

// Location 0 is the atom itself. The texts tested below give 1 and 2 as packed input registers A
// and B, and 3 as the packed output register.
RUVE_NT_NODE_ID n(int atom, int loc = 0) { return RUVE_NT_NODE_ID(atom, loc); }

// Ids are joined without a separator and in list order, so the comparisons check order as well as
// content: {3, 2} reads "<3><2>".
std::string ids_text(const IDS& ids) {
    std::string s;
    for (const RUVE_NT_NODE_ID& id : ids) s += id.toString(true);
    return s;
}

// The leaves (or roots) as text, "untracked" when the search says so.
std::string successors(const RUVE_NT& nt, const RUVE_NT_NODE_ID& id, RUVE_NT_LR_ENUM which) {
    IDS out(1, n(99));  // the search must empty it
    // Leftover content shows either way: as "not emptied" when the search returns false, or as a
    // stray "<99>" when it returns true. A tracked node for which nothing is found gives an empty
    // string, which is different from "untracked".
    if (!nt.find_successors_of_node(id, out, which)) return out.empty() ? "untracked" : "untracked, not emptied";
    return ids_text(out);
}

// ---- Leaves and roots over small histories --------------------------------

// Each history is built by one function; the rows ask leaves and roots of
// one node.
void chain_by_splits(RUVE_NT& nt) {  // 1 -> 2 -> 3
    nt.log_new_operation(n(1), n(2), RUVE_NT_TYPE_SPLIT, "a");
    nt.log_new_operation(n(2), n(3), RUVE_NT_TYPE_SPLIT, "b");
}
// Nodes 1 and 2 are each a source and a destination, so neither can be a root. Only 3 has no
// further operation and ends the forward walk.
void cycle_with_exit(RUVE_NT& nt) {  // 1 -> 2 -> 1, 2 -> 3
    nt.log_new_operation(n(1), n(2), RUVE_NT_TYPE_MERGE, "");
    nt.log_new_operation(n(2), n(1), RUVE_NT_TYPE_MERGE, "");
    nt.log_new_operation(n(2), n(3), RUVE_NT_TYPE_DUPLICATE, "");
}
void closed_cycle(RUVE_NT& nt) {  // 1 -> 2 -> 1
    nt.log_new_operation(n(1), n(2), RUVE_NT_TYPE_MERGE, "");
    nt.log_new_operation(n(2), n(1), RUVE_NT_TYPE_MERGE, "");
}
void diamond(RUVE_NT& nt) {  // 1 -> {3, 2}, 2 -> 4, 3 -> 4, packed register of 4 -> 5
    // Listed against the numeric order, so that following the vector and following the ids give
    // different walks.
    IDS dsts = {n(3), n(2)};
    nt.log_new_operation(n(1), &dsts, RUVE_NT_TYPE_SPLIT, "");
    nt.log_new_operation(n(2), n(4), RUVE_NT_TYPE_MERGE, "");
    nt.log_new_operation(n(3), n(4), RUVE_NT_TYPE_MERGE, "");
    // The source is the packed output register of 4, a node apart from 4 itself. That is why 4
    // remains a leaf although its register goes on to 5.
    nt.log_new_operation(n(4, 3), n(5), RUVE_NT_TYPE_UNPACK_OUTPUT, "");
}
// Node 7 has an operation on both sides, so it is neither a leaf nor a root, and both searches
// succeed with an empty list.
void self_operation(RUVE_NT& nt) { nt.log_new_operation(n(7), n(7), RUVE_NT_TYPE_REUSE, ""); }

struct SUCCESSOR_CASE {
    const char* what;
    // A function and not a ready tracker, so each row starts from a history of its own.
    void (*build)(RUVE_NT&);
    RUVE_NT_NODE_ID node;
    // Leaves and roots are in the form successors() returns: joined ids, an empty string for
    // nothing found, or "untracked".
    const char* leaves;
    const char* roots;
};

TEST(RuveNt, LeavesAndRootsFollowTheRecordedOperations) {
    const SUCCESSOR_CASE cases[] = {
        {"untracked node", chain_by_splits, n(4), "untracked", "untracked"},
        {"start of a chain", chain_by_splits, n(1), "<3>", "<1>"},
        {"only a destination: its own leaf", chain_by_splits, n(3), "<3>", "<1>"},
        {"middle of a chain", chain_by_splits, n(2), "<3>", "<1>"},
        {"location is part of the identity", chain_by_splits, n(1, 1), "untracked", "untracked"},
        {"cycle with an exit ends", cycle_with_exit, n(1), "<3>", ""},
        {"closed cycle ends with nothing", closed_cycle, n(2), "", ""},
        {"split in vector order, a join found once", diamond, n(1), "<4>", "<1>"},
        {"packed register is its own node", diamond, n(4, 3), "<5>", "<4 (packed output reg)>"},
        {"join has both roots once", diamond, n(4), "<4>", "<1>"},
        {"destination of two sources", diamond, n(5), "<5>", "<4 (packed output reg)>"},
        {"source equals destination", self_operation, n(7), "", ""},
    };
    for (const SUCCESSOR_CASE& c : cases) {
        MSG_CAPTURE capture;
        // Built anew for each row, since several rows use the same history and would otherwise
        // record it twice.
        RUVE_NT nt;
        c.build(nt);
        EXPECT_EQ(successors(nt, c.node, RUVE_NT_LR_LEAVES), c.leaves) << c.what;
        EXPECT_EQ(successors(nt, c.node, RUVE_NT_LR_ROOTS), c.roots) << c.what;
        EXPECT_TRUE(capture.internal_errors().empty()) << c.what;
    }
}

TEST(RuveNt, SplitLeavesComeInTheOrderFound) {
    RUVE_NT nt;
    // Sorting the leaves by id would give <11><20><30>, so the order expected below can come only
    // from the walk.
    IDS dsts = {n(30), n(10), n(20)};
    nt.log_new_operation(n(1), &dsts, RUVE_NT_TYPE_SPLIT, "");
    nt.log_new_operation(n(10), n(11), RUVE_NT_TYPE_SPLIT, "");
    // Breadth first: 30 and 20 are leaves met before 11, which is one step further.
    EXPECT_EQ(successors(nt, n(1), RUVE_NT_LR_LEAVES), "<30><20><11>");
}

// Each operation keeps its own comment text through the compact record:
// repeats, a comment that extends or shortens the one before, empty ones,
// texts too long for a short string, and a record longer than one block of
// operations, read whole and from a copy taken half way.
TEST(RuveNt, OperationsKeepTheirCommentsExactly) {
    MSG_CAPTURE capture;
    const std::string long_text(40, 'x');
    // Sixteen texts, with neighbours that are equal, share a prefix, or differ only in the last
    // character. The explicit length 3 keeps the zero byte inside "a\0b"; the "a" after it is what
    // a comparison stopping at that byte would take for the same text.
    const std::vector<std::string> table = {"BWD RTM across <12>", "BWD RTM across <12>", "BWD RTM across <1>",
                                            "BWD RTM across <12>", "", "", "a", "", long_text, long_text + "y",
                                            long_text, "ab", "abc", "ab", std::string("a\0b", 3), "a"};
    RUVE_NT nt;
    RUVE_NT copy;
    // One entry for each operation, not for each round, so that its index equals the operation's
    // id.
    std::vector<std::string> expected;
    // Run lengths go 1, 2, 3 over and over while the table has 16 entries. As 3 and 16 share no
    // factor, each text meets each run length. In all, 4999 operations are recorded.
    for (int k = 0; k < 2500; ++k) {
        const std::string& comment = table[static_cast<size_t>(k) % table.size()];
        // Runs of one comment, of varying length.
        const int times = 1 + k % 3;
        for (int t = 0; t < times; ++t) {
            nt.log_new_operation(n(k), n(k + 1), RUVE_NT_TYPE_SPLIT, comment);
            expected.push_back(comment);
        }
        // Taken after round 1200, when 2401 operations are recorded. The tracker then goes on, and
        // the copy must keep just those.
        if (k == 1200) copy = nt;
    }
    // The record is asked for only after the last logging call, so the whole history is read back
    // in one go.
    const std::vector<RUVE_NT_OPERATION>& ops = nt.get_impl()->m_operations;
    // The equal sizes are asserted first because the loop indexes both lists.
    ASSERT_EQ(ops.size(), expected.size());
    for (size_t i = 0; i < ops.size(); ++i) ASSERT_EQ(ops[i].m_comment, expected[i]) << "operation " << i;
    const std::vector<RUVE_NT_OPERATION>& early = copy.get_impl()->m_operations;
    // Shows that the later operations did not reach the copy, and keeps the indexes into expected
    // within range.
    ASSERT_LT(early.size(), ops.size());
    for (size_t i = 0; i < early.size(); ++i) ASSERT_EQ(early[i].m_comment, expected[i]) << "copied operation " << i;
    EXPECT_TRUE(capture.internal_errors().empty());
}

// Each call returns the operation's id, which is also its index in m_operations. Operations and
// nodes refer to each other: m_node_ids and m_op_ids both hold the source side at index 0 and the
// destination side at index 1.
TEST(RuveNt, OperationsLinkTheirNodesOnBothSides) {
    MSG_CAPTURE capture;
    RUVE_NT nt;
    // A destination named twice is linked once; so is a source.
    IDS dsts = {n(2), n(3), n(2)};
    EXPECT_EQ(nt.log_new_operation(n(1), &dsts, RUVE_NT_TYPE_SPLIT, "s"), 0);
    // 5 and its packed register (5, 1) are different nodes, so only the second plain 5 counts as a
    // repeat.
    IDS srcs = {n(5), n(5, 1), n(5)};
    EXPECT_EQ(nt.log_new_operation(&srcs, n(6), RUVE_NT_TYPE_PACK_INPUT, "p"), 1);
    // Source equal to destination: the node is on both sides.
    EXPECT_EQ(nt.log_new_operation(n(7), n(7), RUVE_NT_TYPE_REUSE, "r"), 2);

    const RUVE_NT_IMPL& impl = *nt.get_impl();
    ASSERT_EQ(impl.m_operations.size(), 3u);
    EXPECT_EQ(ids_text(impl.m_operations[0].m_node_ids[1]), "<2><3>");
    EXPECT_EQ(ids_text(impl.m_operations[1].m_node_ids[0]), "<5><5 (packed input reg A)>");
    EXPECT_EQ(ids_text(impl.m_operations[2].m_node_ids[0]), "<7>");
    EXPECT_EQ(ids_text(impl.m_operations[2].m_node_ids[1]), "<7>");
    ASSERT_NE(nt.get_nt_node_from_id(n(2)), nullptr);
    // Node 2 is named twice in the vector but lists operation 0 once, and its source side stays
    // empty.
    EXPECT_EQ(nt.get_nt_node_from_id(n(2))->m_op_ids[1], std::vector<int>{0});
    EXPECT_TRUE(nt.get_nt_node_from_id(n(2))->m_op_ids[0].empty());
    EXPECT_EQ(nt.get_nt_node_from_id(n(5))->m_op_ids[0], std::vector<int>{1});
    EXPECT_EQ(nt.get_nt_node_from_id(n(7))->m_op_ids[0], std::vector<int>{2});
    EXPECT_EQ(nt.get_nt_node_from_id(n(7))->m_op_ids[1], std::vector<int>{2});
    EXPECT_TRUE(nt.is_node_tracked(n(5, 1)));
    // Tracking goes by the full id: neither 5 nor (5, 1) makes (5, 2) known.
    EXPECT_FALSE(nt.is_node_tracked(n(5, 2)));
    const RUVE_NT& const_nt = nt;
    EXPECT_EQ(const_nt.get_nt_node_from_id(n(8)), nullptr);
    // Nodes 8 and (5, 2) were asked about above and are not among the seven, so looking up an id
    // does not add it.
    EXPECT_EQ(impl.m_tracked_nodes.size(), 7u);  // 1 2 3 5 <5 A> 6 7

    // The node-side forms record without a duplicate check, except the
    // vector form, which skips repeats within its vector.
    RUVE_NT_IMPL* raw = nt.get_impl();
    // The operation gets id 3, following the three logged through the tracker. It starts without
    // nodes, and the calls below attach them.
    const int op = raw->create_operation(RUVE_NT_TYPE_MERGE, "");
    raw->add_operation_to_node(n(9), op, RUVE_NT_AP_SOURCE);
    raw->add_operation_to_node(n(9), op, RUVE_NT_AP_SOURCE);
    // The repeat inside the vector is skipped, so {10, 10, 11} is stored as <10><11>, while the
    // two single calls above stored 9 twice.
    raw->add_operations_to_node({n(10), n(10), n(11)}, op, RUVE_NT_AP_DESTINATION);
    EXPECT_EQ(ids_text(raw->m_operations[3].m_node_ids[0]), "<9><9>");
    EXPECT_EQ(ids_text(raw->m_operations[3].m_node_ids[1]), "<10><11>");
    EXPECT_TRUE(capture.internal_errors().empty());

    // clear: the next operation is 0 again.
    nt.clear();
    EXPECT_FALSE(nt.is_node_tracked(n(1)));
    EXPECT_EQ(nt.log_new_operation(n(1), n(2), RUVE_NT_TYPE_MERGE, ""), 0);
}

TEST(RuveNt, BadArgumentsAreReportedAndRecordNothing) {
    MSG_CAPTURE capture;
    RUVE_NT nt;
    IDS empty;
    // The cast selects the overload that takes a list. A null list and an empty one are reported
    // under different conditions, and both return -1 in place of an operation id.
    EXPECT_EQ(nt.log_new_operation(n(1), static_cast<IDS*>(nullptr), RUVE_NT_TYPE_SPLIT, ""), -1);
    EXPECT_EQ(nt.log_new_operation(n(1), &empty, RUVE_NT_TYPE_SPLIT, ""), -1);
    EXPECT_EQ(nt.log_new_operation(static_cast<IDS*>(nullptr), n(1), RUVE_NT_TYPE_MERGE, ""), -1);
    EXPECT_EQ(nt.log_new_operation(&empty, n(1), RUVE_NT_TYPE_MERGE, ""), -1);
    // A refused call leaves no trace on either side: no operation, and no entry for node 1, which
    // was a valid argument.
    EXPECT_TRUE(nt.get_impl()->m_operations.empty());
    EXPECT_FALSE(nt.is_node_tracked(n(1)));

    // Makes node 1 tracked, so the failure of the search below comes from the bad selector and not
    // from an unknown node.
    nt.log_new_operation(n(1), n(2), RUVE_NT_TYPE_SPLIT, "");
    // Filled beforehand to show that the search empties the list even when it refuses the request.
    IDS out(1, n(1));
    EXPECT_FALSE(nt.find_successors_of_node(n(1), out, static_cast<RUVE_NT_LR_ENUM>(2)));
    EXPECT_TRUE(out.empty());
    nt.track_node(n(1), static_cast<RUVE_NT_FB_ENUM>(-1));
    // The folder does not exist, so the file cannot be opened; this is reported as "fp", the last
    // message in the list.
    nt.dump_ops_and_nodes("no_such_folder/history.txt");
    // Messages are compared in the order of the calls, so the valid logging call in between must
    // not have reported anything.
    EXPECT_EQ(ruve_test::error_texts(capture),
              (std::vector<std::string>{
                  "dst_nodes_id", "!dst_nodes_id->empty()", "src_nodes_id", "!src_nodes_id->empty()",
                  "leaves_or_roots == RUVE_NT_LR_LEAVES || leaves_or_roots == RUVE_NT_LR_ROOTS",
                  "forward_or_backward == RUVE_NT_FB_FORWARD || forward_or_backward == RUVE_NT_FB_BACKWARD",
                  "fp"}));
}

// ---- Texts ----------------------------------------------------------------

TEST(RuveNt, NodeIdAndOperationTexts) {
    struct ID_CASE {
        RUVE_NT_NODE_ID id;
        bool bracketed;
        const char* text;
    };
    // The location indexes a table of register texts. Location 0 and the empty fifth entry add
    // nothing, and a location outside the table, such as 5 or -1, prints the bare atom id.
    const ID_CASE ids[] = {
        {n(17), true, "<17>"},
        {n(17, 3), false, "17 (packed output reg)"},
        {n(4, 1), true, "<4 (packed input reg A)>"},
        {n(4, 2), false, "4 (packed input reg B)"},
        {n(4, 4), false, "4"},  // the fifth, empty entry
        {n(4, 5), true, "<4>"},  // outside the table: no text
        {n(4, -1), false, "4"},
        {RUVE_NT_NODE_ID::DUMMY, true, "<-1>"},
    };
    for (const ID_CASE& c : ids) EXPECT_EQ(c.id.toString(c.bracketed), c.text) << c.text;
    std::ostringstream s;
    // Streaming gives the form without brackets, the same as toString(false).
    s << n(17, 3);
    EXPECT_EQ(s.str(), "17 (packed output reg)");

    // The names are indexed by the enum value. Checking the first entry, a later one and MAX shows
    // a name that was added or dropped out of step with the enum.
    EXPECT_STREQ(RUVE_NT_OP_TYPE_STRING[RUVE_NT_TYPE_NO_TYPE], "FSYN_NT_NO_TYPE");
    EXPECT_STREQ(RUVE_NT_OP_TYPE_STRING[RUVE_NT_TYPE_REPACK_O_I], "FSYN_NT_REPACK_O_I");
    EXPECT_STREQ(RUVE_NT_OP_TYPE_STRING[RUVE_NT_TYPE_MAX], "FSYN_NT_MAX");

    RUVE_NT_IMPL impl;
    // Uses the implementation directly to get an operation with destinations only, a state the
    // logging calls refuse.
    const int op = impl.create_operation(RUVE_NT_TYPE_PACK_OUTPUT, "only a destination");
    impl.add_node_to_operation(op, RUVE_NT_SD_DESTINATION, n(9, 3));
    impl.add_node_to_operation(op, RUVE_NT_SD_DESTINATION, n(2));
    const RUVE_NT_OPERATION& o = impl.m_operations[0];
    EXPECT_EQ(o.nodes_as_string(RUVE_NT_SD_SOURCE), "");
    // Each node has a space on both sides, so neighbours stand two spaces apart, and the order is
    // that of adding: 9 before 2. A side without nodes is an empty text, which gives "SRC()" in
    // the line below.
    EXPECT_EQ(o.nodes_as_string(RUVE_NT_SD_DESTINATION), " 9 (packed output reg)  2 ");
    EXPECT_EQ(o.to_line(), "OP (0) [FSYN_NT_PACK_OUTPUT] SRC() DST( 9 (packed output reg)  2 ) {only a destination}");
}

TEST(RuveNt, HistoryFileOfAMerge) {
    ruve_test::SCOPED_TEMP_CWD cwd;
    // Checked before the first write, as the files are named relative to the working directory.
    ASSERT_TRUE(cwd.ok());
    MSG_CAPTURE capture;
    RUVE_NT nt;
    IDS srcs = {n(5), n(7)};
    nt.log_new_operation(&srcs, n(9), RUVE_NT_TYPE_MERGE, "m");
    // Left in place on purpose: the dump has to replace an existing file and not append to it.
    physopt_test::write_file("fsyn_node_tracking_0.txt", "old content that must go\n");
    nt.dump_ops_and_nodes("fsyn_node_tracking_0.txt");
    // Nodes come in id order, each with its roots before its leaves. Node 9 has the two roots 5
    // and 7, written on one line with three spaces before each, and is its own leaf because
    // nothing follows it.
    EXPECT_EQ(physopt_test::read_file("fsyn_node_tracking_0.txt"),
              "**** Dumping all operations ****\n"
              "OP (0) [FSYN_NT_MERGE] SRC( 5  7 ) DST( 9 ) {m}\n"
              "**** Dumping all tracked nodes ****\n"
              "NODE <5>\n - ROOTS -\n   <5>\n - LEAVES -\n   <9>\n"
              "NODE <7>\n - ROOTS -\n   <7>\n - LEAVES -\n   <9>\n"
              "NODE <9>\n - ROOTS -\n   <5>   <7>\n - LEAVES -\n   <9>\n");

    // An empty tracker writes the two headings only.
    RUVE_NT empty;
    empty.dump_ops_and_nodes("empty.txt");
    EXPECT_EQ(physopt_test::read_file("empty.txt"),
              "**** Dumping all operations ****\n**** Dumping all tracked nodes ****\n");
    EXPECT_TRUE(capture.internal_errors().empty());
    // Done last, because the files are read back above.
    cwd.remove_contents();
}

// The history file lists every node with the roots and the leaves the search
// finds, in its order, on a history with forks, joins, cycles, repeated
// destinations and packed registers, and on a record naming a node it does
// not track (whose walks find nothing).
TEST(RuveNt, HistoryFileListsWhatTheSearchFinds) {
    ruve_test::SCOPED_TEMP_CWD cwd;
    ASSERT_TRUE(cwd.ok());
    MSG_CAPTURE capture;
    // The file the search gives for a record.
    auto expected = [](const RUVE_NT_IMPL& impl) {
        std::string text = "**** Dumping all operations ****\n";
        for (const RUVE_NT_OPERATION& op : impl.m_operations) text += op.to_line() + "\n";
        text += "**** Dumping all tracked nodes ****\n";
        for (const auto& entry : impl.m_tracked_nodes) {
            text += "NODE " + entry.first.toString(true) + "\n";
            for (RUVE_NT_LR_ENUM which : {RUVE_NT_LR_ROOTS, RUVE_NT_LR_LEAVES}) {
                text += which == RUVE_NT_LR_ROOTS ? " - ROOTS -\n" : " - LEAVES -\n";
                // A new list for each direction, so that roots do not run into the leaves.
                IDS found;
                impl.find_successors_of_node(entry.first, found, which);
                for (const RUVE_NT_NODE_ID& id : found) text += "   " + id.toString(true);
                // Written even when nothing was found, so an empty list appears as an empty line
                // under its heading.
                text += "\n";
            }
        }
        return text;
    };
    RUVE_NT nt;
    // A fixed start value makes one build produce the same history on each run, so a failure can
    // be repeated.
    unsigned seed = 12345;
    auto next = [&seed](unsigned range) {
        seed = seed * 1103515245u + 12345u;
        // Takes the upper bits, because the low bits of such a generator repeat after short
        // periods.
        return (seed >> 16) % range;
    };
    // Atoms lie in 0 to 39, few enough for 300 operations to meet again in joins and cycles. About
    // one node in six is a packed register with location 1 to 3.
    auto node = [&next]() { return n(static_cast<int>(next(40)), next(6) == 0 ? static_cast<int>(1 + next(3)) : 0); };
    for (int k = 0; k < 300; ++k) {
        IDS several;
        // One to four nodes and never none, since an empty list would be reported and record
        // nothing. Repeats inside a list can occur.
        for (unsigned i = 0, count = 1 + next(4); i < count; ++i) several.push_back(node());
        switch (next(3)) {
            case 0: nt.log_new_operation(node(), node(), RUVE_NT_TYPE_REUSE, "one"); break;
            case 1: nt.log_new_operation(node(), &several, RUVE_NT_TYPE_SPLIT, "fork"); break;
            default: nt.log_new_operation(&several, node(), RUVE_NT_TYPE_MERGE, "join"); break;
        }
    }
    nt.dump_ops_and_nodes("history.txt");
    const std::string history = physopt_test::read_file("history.txt");
    EXPECT_EQ(history, expected(*nt.get_impl()));
    // Some lists hold several nodes in an order other than the ids'.
    EXPECT_NE(history.find(">   <"), std::string::npos);

    // Works on a copy, so the tracker's own record stays as it was logged.
    RUVE_NT_IMPL impl = *nt.get_impl();
    // Goes around the logging calls, so 99 appears in the operation but has no node entry; the
    // generated atoms end at 39. Index 150 exists because each of the 300 rounds records one
    // operation.
    impl.m_operations[150].m_node_ids[RUVE_NT_SD_DESTINATION].push_back(n(99));
    impl.dump_ops_and_nodes("untracked.txt");
    const std::string with_untracked = physopt_test::read_file("untracked.txt");
    EXPECT_EQ(with_untracked, expected(impl));
    EXPECT_NE(with_untracked.find(" - LEAVES -\n\n"), std::string::npos);
    EXPECT_TRUE(capture.internal_errors().empty());
    cwd.remove_contents();
}

TEST(RuveNt, TrackNodeTracesTheWalk) {
    ruve_test::SCOPED_TEMP_CWD cwd;
    ASSERT_TRUE(cwd.ok());
    RUVE_NT nt;
    cycle_with_exit(nt);  // 1 -> 2 -> 1, 2 -> 3
    std::vector<std::string> forward, backward, unknown;
    {
        // Each walk has a capture in its own block, so one walk's lines do not mix with those of
        // the next.
        ruve_test::TRACE_CAPTURE trace;
        nt.track_node(n(1), RUVE_NT_FB_FORWARD);
        forward = trace.lines();
    }
    {
        ruve_test::TRACE_CAPTURE trace;
        nt.track_node(n(3), RUVE_NT_FB_BACKWARD);
        backward = trace.lines();
    }
    {
        ruve_test::TRACE_CAPTURE trace;
        nt.track_node(n(8), RUVE_NT_FB_FORWARD);
        unknown = trace.lines();
    }
    {
        ruve_test::TRACE_CAPTURE trace;
        // print() sends the same text as to_line() to the trace; an empty comment still shows its
        // braces.
        nt.get_impl()->m_operations[2].print();
        EXPECT_EQ(trace.lines(), std::vector<std::string>{"OP (2) [FSYN_NT_DUPLICATE] SRC( 2 ) DST( 3 ) {}"});
    }
    // The walk goes breadth first: node 2 prints both of its operations before 1 and 3 are
    // visited. Node 1 was the start, so meeting it again ends that branch, which keeps a cycle
    // from running forever.
    EXPECT_EQ(forward, (std::vector<std::string>{
                           "Tracking forward NODE <1>",
                           "NODE <1>",
                           "OP (0) [FSYN_NT_MERGE] SRC( 1 ) DST( 2 ) {}",
                           "NODE <2>",
                           "OP (1) [FSYN_NT_MERGE] SRC( 2 ) DST( 1 ) {}",
                           "OP (2) [FSYN_NT_DUPLICATE] SRC( 2 ) DST( 3 ) {}",
                           "NODE <1> already touched - not following",
                           "NODE <3>",
                       }));
    // Going backward, the operations reaching a node are printed and their sources visited next:
    // 3, then 2, then 1. The source of operation 1 is node 2, already seen, so the walk stops.
    EXPECT_EQ(backward, (std::vector<std::string>{
                            "Tracking backward NODE <3>",
                            "NODE <3>",
                            "OP (2) [FSYN_NT_DUPLICATE] SRC( 2 ) DST( 3 ) {}",
                            "NODE <2>",
                            "OP (0) [FSYN_NT_MERGE] SRC( 1 ) DST( 2 ) {}",
                            "NODE <1>",
                            "OP (1) [FSYN_NT_MERGE] SRC( 2 ) DST( 1 ) {}",
                            "NODE <2> already touched - not following",
                        }));
    EXPECT_EQ(unknown, (std::vector<std::string>{"Tracking forward NODE <8>", "WARNING: NODE <8> is unknown!"}));
}

// ---- Copies and netlist states --------------------------------------------

TEST(RuveNt, CopiesAreDeep) {
    RUVE_NT original;
    chain_by_splits(original);
    RUVE_NT copy(original);
    RUVE_NT assigned;
    // Gives the target a history of its own, which the assignment has to replace and not extend.
    assigned.log_new_operation(n(40), n(41), RUVE_NT_TYPE_MERGE, "gone");
    assigned = original;
    // Recorded after both copies were made. It moves the original's leaf from <3> to <4>, while
    // the copies must stay at <3>.
    original.log_new_operation(n(3), n(4), RUVE_NT_TYPE_SPLIT, "later");
    for (const RUVE_NT* nt : {&copy, &assigned}) {
        EXPECT_EQ(nt->get_impl()->m_operations.size(), 2u);
        EXPECT_NE(nt->get_impl(), original.get_impl());
        EXPECT_EQ(successors(*nt, n(1), RUVE_NT_LR_LEAVES), "<3>");
        EXPECT_FALSE(nt->is_node_tracked(n(40)));
    }
    // Assigning through a reference keeps compilers from warning about the self-assignment.
    RUVE_NT& self = assigned;
    assigned = self;  // harmless
    EXPECT_EQ(successors(assigned, n(1), RUVE_NT_LR_LEAVES), "<3>");
    EXPECT_EQ(successors(original, n(1), RUVE_NT_LR_LEAVES), "<4>");
}

// Copies share the operations recorded before them; each tracker goes on
// alone afterwards, and its record (ops and node entries) is what recording
// every call into one RUVE_NT_IMPL gives.
TEST(RuveNt, CopiesOfCopiesKeepTheirOwnHistoryAndTheRecordOfEveryCall) {
    MSG_CAPTURE capture;
    // Node lists of every length class (repeats skipped, short and long lists).
    IDS short_list = {n(2), n(3), n(2), n(4, 3)};
    IDS long_list;
    // Atom numbers repeat after 23 entries, but entry i + 23 has the other location than entry i.
    // The 40 nodes are therefore all different while using only 23 atoms.
    for (int i = 0; i < 40; ++i) long_list.push_back(n(100 + i % 23, i % 2));
    using CALL = void (*)(RUVE_NT&, RUVE_NT_IMPL&, const IDS&, const IDS&);
    // Each entry makes the same call on a tracker and on its reference record and compares the
    // returned ids. run() picks them by index, 0 to 4, so the order of this table is part of the
    // scenario below.
    const CALL calls[] = {
        [](RUVE_NT& t, RUVE_NT_IMPL& r, const IDS&, const IDS&) {
            EXPECT_EQ(t.log_new_operation(n(1), n(2), RUVE_NT_TYPE_SPLIT, "one"),
                      r.log_new_operation(n(1), n(2), RUVE_NT_TYPE_SPLIT, "one"));
        },
        [](RUVE_NT& t, RUVE_NT_IMPL& r, const IDS& s, const IDS&) {
            EXPECT_EQ(t.log_new_operation(n(2), &s, RUVE_NT_TYPE_DUPLICATE, "dsts"),
                      r.log_new_operation(n(2), &s, RUVE_NT_TYPE_DUPLICATE, "dsts"));
        },
        [](RUVE_NT& t, RUVE_NT_IMPL& r, const IDS&, const IDS& l) {
            EXPECT_EQ(t.log_new_operation(&l, n(5), RUVE_NT_TYPE_MERGE, "srcs"),
                      r.log_new_operation(&l, n(5), RUVE_NT_TYPE_MERGE, "srcs"));
        },
        [](RUVE_NT& t, RUVE_NT_IMPL& r, const IDS&, const IDS& l) {
            EXPECT_EQ(t.log_new_operation(n(7), &l, RUVE_NT_TYPE_SPLIT, "long dsts"),
                      r.log_new_operation(n(7), &l, RUVE_NT_TYPE_SPLIT, "long dsts"));
        },
        [](RUVE_NT& t, RUVE_NT_IMPL& r, const IDS& s, const IDS&) {
            // short_list contains node 2, so node 2 is a source and the destination of the same
            // operation.
            EXPECT_EQ(t.log_new_operation(&s, n(2), RUVE_NT_TYPE_REUSE, "self"),
                      r.log_new_operation(&s, n(2), RUVE_NT_TYPE_REUSE, "self"));
        },
    };
    // Compares the operations as text and the node entries with their operation ids on both sides.
    // A failing ASSERT in here leaves only this lambda, and the test goes on.
    auto same_record = [](const RUVE_NT& t, const RUVE_NT_IMPL& r, const char* what) {
        const RUVE_NT_IMPL& got = *t.get_impl();
        ASSERT_EQ(got.m_operations.size(), r.m_operations.size()) << what;
        for (size_t i = 0; i < r.m_operations.size(); ++i)
            EXPECT_EQ(got.m_operations[i].to_line(), r.m_operations[i].to_line()) << what << " op " << i;
        ASSERT_EQ(got.m_tracked_nodes.size(), r.m_tracked_nodes.size()) << what;
        // Walks both maps in step; the equal sizes asserted above keep this iterator from passing
        // the end.
        auto g = got.m_tracked_nodes.begin();
        for (const auto& entry : r.m_tracked_nodes) {
            EXPECT_EQ(g->first, entry.first) << what;
            EXPECT_EQ(g->second.m_op_ids[0], entry.second.m_op_ids[0]) << what << " " << entry.first.toString(true);
            EXPECT_EQ(g->second.m_op_ids[1], entry.second.m_op_ids[1]) << what << " " << entry.first.toString(true);
            ++g;
        }
    };

    // a: calls 0 1; b = a, then a: 2, b: 3; c = b, then b: 4, c: 0 2; d = a
    // after a's record was asked (a full copy), then a and d each go on.
    RUVE_NT a, b, c, d;
    // One plain record for each tracker. Whenever a tracker is copied, its record is copied with
    // it, so each pair has seen the same calls.
    RUVE_NT_IMPL ra, rb, rc, rd;
    auto run = [&](RUVE_NT& t, RUVE_NT_IMPL& r, int call) { calls[call](t, r, short_list, long_list); };
    run(a, ra, 0);
    run(a, ra, 1);
    b = a;
    rb = ra;
    run(a, ra, 2);
    run(b, rb, 3);
    c = b;
    rc = rb;
    run(b, rb, 4);
    run(c, rc, 0);
    run(c, rc, 2);
    // The check also asks for a's record, so its place before d = a matters: that copy is made
    // from a tracker whose record has been read. Moving the check would lose this case.
    same_record(a, ra, "a");
    d = a;
    rd = ra;
    run(a, ra, 3);
    run(d, rd, 4);
    // Operations logged after the record was first read must show up when it is read again.
    same_record(a, ra, "a later");
    same_record(b, rb, "b");
    same_record(c, rc, "c");
    same_record(d, rd, "d");
    // Clearing one leaves the others as they are.
    RUVE_NT e(c);
    c.clear();
    EXPECT_EQ(c.log_new_operation(n(1), n(9), RUVE_NT_TYPE_MERGE, ""), 0);
    same_record(e, rc, "copy of c");
    EXPECT_TRUE(capture.internal_errors().empty());
}

// A long history (several thousand operations, so several blocks of
// operations) whose comments repeat in stretches, alternate, and come back
// after others, copied midway: every operation reads back with its own
// comment, nodes and id, in the tracker and in the copy.
TEST(RuveNt, LongHistoriesKeepEveryOperationsComment) {
    RUVE_NT tracker;
    RUVE_NT_IMPL reference;
    RUVE_NT copy;
    RUVE_NT_IMPL copy_reference;
    // In each 500 operations the first hundred take entry 0 and the next two hundred entries 1 and
    // 2, which are equal and so form one run of 200. The other 200 step through all five entries,
    // the only place where the "FWD" text occurs.
    const char* const comments[] = {"", "BWD RTM across <12>", "BWD RTM across <12>", "FWD RTM across <7>", ""};
    for (int i = 0; i < 3000; ++i) {
        // Stretches of one comment, then a short alternation.
        const std::string comment = i % 500 < 300 ? comments[(i / 100) % 5] : comments[i % 5];
        // The first and last entries are the same node, so the repeat is skipped whether the list
        // serves as sources or as destinations.
        const IDS sources = {n(i), n(i + 1, 1), n(i)};
        if (i % 3 == 0) {
            // The destination has a negative atom number, except at i = 0, where it is node 0 and
            // so equals one of the sources.
            EXPECT_EQ(tracker.log_new_operation(&sources, n(-i), RUVE_NT_TYPE_MERGE, comment),
                      reference.log_new_operation(&sources, n(-i), RUVE_NT_TYPE_MERGE, comment));
        } else if (i % 3 == 1) {
            EXPECT_EQ(tracker.log_new_operation(n(i), &sources, RUVE_NT_TYPE_SPLIT, comment),
                      reference.log_new_operation(n(i), &sources, RUVE_NT_TYPE_SPLIT, comment));
        } else {
            EXPECT_EQ(tracker.log_new_operation(n(i), n(i + 2), RUVE_NT_TYPE_REUSE, comment),
                      reference.log_new_operation(n(i), n(i + 2), RUVE_NT_TYPE_REUSE, comment));
        }
        if (i == 1500) {
            copy = tracker;
            copy_reference = reference;
            // The copy holds 1501 operations at this point, so this one gets id 1501. The
            // tracker's next operation gets the same id with other content, which would show if
            // the two still shared what they record.
            copy.log_new_operation(n(1), n(2), RUVE_NT_TYPE_MERGE, "only in the copy");
            copy_reference.log_new_operation(n(1), n(2), RUVE_NT_TYPE_MERGE, "only in the copy");
        }
    }
    // Pairs of pointers, so the loop reads the trackers themselves and not further copies of them.
    for (const auto& pair : {std::make_pair(&tracker, &reference), std::make_pair(&copy, &copy_reference)}) {
        const RUVE_NT_IMPL& got = *pair.first->get_impl();
        ASSERT_EQ(got.m_operations.size(), pair.second->m_operations.size());
        // Each line holds the id, type, nodes and comment, so one text comparison covers the whole
        // operation.
        for (size_t i = 0; i < got.m_operations.size(); ++i)
            ASSERT_EQ(got.m_operations[i].to_line(), pair.second->m_operations[i].to_line()) << "op " << i;
        ASSERT_EQ(got.m_tracked_nodes.size(), pair.second->m_tracked_nodes.size());
    }
}

TEST(RuveNt, RestoringAStateGivesBackExactlyTheSavedHistory) {
    ruve_test::SCOPED_TEMP_CWD cwd;  // the state files go to the working directory
    ASSERT_TRUE(cwd.ok());
    MSG_CAPTURE capture;
    {
        // The block ends before the final error check, so messages from tearing down the
        // environment are counted too.
        RUVE_HOST_COMPILE compile(27, new CDB_ATOM_NETLIST());
        CDB_ATOM_NODE* a = ruve_test::make_comb(compile.get_netlist(), 27, "top|a");
        CDB_ATOM_NODE* r = ruve_test::make_ff(compile.get_netlist(), 27, "top|r");
        ruve_test::connect(a, DB_COMB_OUT, r, DB_REGIN);
        RUVE_HOST_ENV* env = compile.create_env();
        RUVE_API* api = ruve_test::api_of(env);
        ASSERT_NE(api, nullptr);
        api->init_chip_map(0);

        // One destination is a real atom's id; 100 is just a number to the tracker, and no atom is
        // made for it here.
        IDS dsts = {n(a->get_id()), n(100)};
        api->get_fsyn_nt()->log_new_operation(n(r->get_id()), &dsts, RUVE_NT_TYPE_SPLIT, "kept");
        // Copied by value, because restoring replaces the tracker object and a reference into the
        // old one would dangle.
        const RUVE_NT_IMPL saved = *api->get_fsyn_nt()->get_impl();
        const int state = env->save_state();
        ASSERT_EQ(state, 0);

        // Two more operations, one on a node the state knows.
        api->get_fsyn_nt()->log_new_operation(n(100), n(101), RUVE_NT_TYPE_MERGE, "after 1");
        api->get_fsyn_nt()->log_new_operation(n(102), n(a->get_id()), RUVE_NT_TYPE_REUSE, "after 2");
        // Confirms that there is something to undo before the state is restored.
        ASSERT_EQ(api->get_fsyn_nt()->get_impl()->m_operations.size(), 3u);

        env->restore_state(state);
        const RUVE_NT* restored = api->get_fsyn_nt();  // a new object: ask the API again
        ASSERT_EQ(restored->get_impl()->m_operations.size(), 1u);
        EXPECT_EQ(restored->get_impl()->m_operations[0].to_line(), saved.m_operations[0].to_line());
        // Operation ids alone would not show a stale node entry; the equal count and the missing
        // node 101 do.
        EXPECT_EQ(restored->get_impl()->m_tracked_nodes.size(), saved.m_tracked_nodes.size());
        EXPECT_FALSE(restored->is_node_tracked(n(101)));
        // With the operation from 100 to 101 gone, 100 is once more a plain destination and so its
        // own leaf.
        EXPECT_EQ(successors(*restored, n(100), RUVE_NT_LR_LEAVES), "<100>");
        // Ids go on from the saved history.
        EXPECT_EQ(api->get_fsyn_nt()->log_new_operation(n(1), n(2), RUVE_NT_TYPE_MERGE, ""), 1);
        env->clear_state(state);
    }
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors().front().condition;
    cwd.remove_contents();
}

}  // namespace
