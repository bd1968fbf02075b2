// The process-wide set of LUTs that retiming demultiplexed.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_remux.h"
#include "tests/ruve/ruve_algorithm_test_support.h"
#include "tests/ruve/ruve_test_support.h"

namespace {

// Puts the set the test found back when the test ends.
struct SAVED_SET {
    // Nulling the pointer puts each test in the state before initialize, whatever an earlier test
    // left behind.
    SAVED_SET() : saved(RUVE_REMUX::m_demuxed_nodes) { RUVE_REMUX::m_demuxed_nodes = nullptr; }
    // The order matters: free works on the current pointer, so it must release the test's own set
    // before the found one is put back. The other way round it would free the found set.
    ~SAVED_SET() {
        RUVE_REMUX::free();
        RUVE_REMUX::m_demuxed_nodes = saved;
    }
    std::set<int>* saved;
};

TEST(RuveRemuxDemuxedSet, EveryOperationBeforeInitializeReportsAndChangesNothing) {
    SAVED_SET saved;
    ruve_test::DETACHED_ATOMS atoms;
    CDB_ATOM_NODE* lut = atoms.make("CDB_ATOM_DORREL_LCELL_COMB");
    MSG_CAPTURE capture;
    RUVE_REMUX::free();  // nothing to free: no report
    RUVE_REMUX::add_demuxed_node(lut->get_id());
    RUVE_REMUX::clear_demuxed_nodes();
    EXPECT_FALSE(RUVE_REMUX::is_a_demuxed_node(lut));
    // Three calls give three reports, one each from add, clear and the lookup; the free above
    // stays silent on a null pointer.
    EXPECT_EQ(ruve_test::error_texts(capture),
              (std::vector<std::string>{"m_demuxed_nodes", "m_demuxed_nodes", "m_demuxed_nodes"}));
    EXPECT_EQ(RUVE_REMUX::m_demuxed_nodes, nullptr);
}

TEST(RuveRemuxDemuxedSet, IdsAreKeptOnceAndMatchOnlyLiveAtoms) {
    SAVED_SET saved;
    RUVE_REMUX::initialize();
    ASSERT_NE(RUVE_REMUX::m_demuxed_nodes, nullptr);
    ruve_test::DETACHED_ATOMS atoms;
    CDB_ATOM_NODE* first = atoms.make("CDB_ATOM_DORREL_LCELL_COMB");
    CDB_ATOM_NODE* second = atoms.make("CDB_ATOM_DORREL_LCELL_COMB");
    MSG_CAPTURE capture;
    RUVE_REMUX::add_demuxed_node(first->get_id());
    RUVE_REMUX::add_demuxed_node(first->get_id());
    // The second add of the same id reports the uniqueness condition it broke, and the set still
    // holds the id once.
    EXPECT_EQ(ruve_test::error_texts(capture),
              std::vector<std::string>{"m_demuxed_nodes->find(node_id) == m_demuxed_nodes->end()"});
    EXPECT_EQ(*RUVE_REMUX::m_demuxed_nodes, std::set<int>{first->get_id()});
    EXPECT_TRUE(RUVE_REMUX::is_a_demuxed_node(first));
    EXPECT_FALSE(RUVE_REMUX::is_a_demuxed_node(second));
    EXPECT_FALSE(RUVE_REMUX::is_a_demuxed_node(nullptr));

    // An id of a deleted LUT stays in the set but no live atom carries it.
    const int gone = 4711;
    RUVE_REMUX::add_demuxed_node(gone);
    EXPECT_EQ(RUVE_REMUX::m_demuxed_nodes->count(gone), 1u);
    EXPECT_FALSE(RUVE_REMUX::is_a_demuxed_node(second));

    // A second initialize replaces the set instead of leaking it.
    RUVE_REMUX::initialize();
    // Before the second initialize the set held two ids, that of first and 4711, so an empty set
    // shows that nothing was carried over.
    EXPECT_TRUE(RUVE_REMUX::m_demuxed_nodes->empty());
}

TEST(RuveRemuxDemuxedSet, EachEngineMakesAndFreesItsSet) {
    SAVED_SET saved;
    for (int round = 0; round < 2; ++round) {
        {
            ruve_algorithm_test::PLACED placed(27);
            ASSERT_TRUE(placed.ok());
            ASSERT_NE(RUVE_REMUX::m_demuxed_nodes, nullptr);
            // Leaves the set non-empty, so the teardown at the end of the inner scope has contents
            // to drop; the second round shows that a new engine can make the set again.
            RUVE_REMUX::add_demuxed_node(1);
        }
        EXPECT_EQ(RUVE_REMUX::m_demuxed_nodes, nullptr) << "round " << round;
    }
}

}  // namespace
