// Names, paths, options and action-point instances of the name database.
#include "suite/hdb/hdb.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

TEST(HdbNames, InterningTreeAndIds) {
    HDB_NAME_MGR mgr;
    HDB_INSTANCE_NAME* n = mgr.get_or_create_name("top|a|reg");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(mgr.get_or_create_name("top|a|reg"), n);  // same text, same object
    EXPECT_EQ(mgr.find_name("top|a|reg"), n);
    EXPECT_EQ(mgr.size(), 3u);  // top, top|a, top|a|reg
    EXPECT_EQ(n->get_leaf(), "reg");
    EXPECT_EQ(n->get_parent(), mgr.find_name("top|a"));
    EXPECT_EQ(mgr.get_iname(mgr.get_iname_id(n)), n);
    EXPECT_EQ(mgr.get_iname(0), nullptr);
    EXPECT_EQ(mgr.get_iname(99), nullptr);
    EXPECT_EQ(mgr.get_iname_id(nullptr), 0u);
    EXPECT_EQ(mgr.get_or_create_name(""), nullptr);
    EXPECT_EQ(mgr.get_or_create_name("top||x"), nullptr);
    EXPECT_EQ(mgr.size(), 3u);  // nothing half-made
    EXPECT_EQ(mgr.find_name("top|a")->get_children().size(), 1u);
}

TEST(HdbNames, ChildCreationTellsWhetherItMadeTheName) {
    HDB_NAME_MGR mgr;
    HDB_INSTANCE_NAME* top = mgr.get_or_create_name("top");
    bool created = false;
    HDB_INSTANCE_NAME* q = mgr.get_or_create_child(top, "q", &created);
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(created);
    EXPECT_EQ(q->get_hpath_to_root(), "top|q");
    EXPECT_EQ(q->get_parent(), top);
    EXPECT_EQ(mgr.find_name("top|q"), q);
    EXPECT_EQ(top->get_children(), std::vector<HDB_INSTANCE_NAME*>{q});
    const size_t names = mgr.size();
    EXPECT_EQ(mgr.get_or_create_child(top, "q", &created), q);
    EXPECT_FALSE(created);
    EXPECT_EQ(mgr.size(), names);
    EXPECT_EQ(top->get_children().size(), 1u);
    // Refused leaves make nothing and say so.
    for (const char* leaf : {"", "a|b"}) {
        created = true;
        EXPECT_EQ(mgr.get_or_create_child(top, leaf, &created), nullptr) << leaf;
        EXPECT_FALSE(created) << leaf;
    }
    HDB_NAME_MGR other;
    created = true;
    EXPECT_EQ(other.get_or_create_child(top, "r", &created), nullptr);
    EXPECT_FALSE(created);
    EXPECT_EQ(mgr.size(), names);
    // A top-level child.
    EXPECT_EQ(mgr.get_or_create_child(nullptr, "top", &created), top);
    EXPECT_FALSE(created);
}

// A leaf given in two pieces is the leaf of their joined text: the same name
// as the one-piece call finds or makes, and the same refusals.
TEST(HdbNames, ChildOfTwoPiecesIsTheChildOfTheirJoinedText) {
    HDB_NAME_MGR mgr;
    HDB_INSTANCE_NAME* top = mgr.get_or_create_name("top");
    HDB_INSTANCE_NAME* q7 = mgr.get_or_create_child(top, "q_NEW7");
    struct CASE {
        HDB_INSTANCE_NAME* parent;
        const char* first;
        const char* second;
        const char* path;  // null: refused
        bool made;
    };
    const CASE cases[] = {
        {top, "q", "_NEW7", "top|q_NEW7", false},
        {top, "q_NEW", "8", "top|q_NEW8", true},
        {top, "q_NEW8", "", "top|q_NEW8", false},
        {top, "", "q_NEW8", "top|q_NEW8", false},
        {nullptr, "flat", "_x1", "flat_x1", true},
        {top, "a_rather_long_base_name", "_NEW_REG12", "top|a_rather_long_base_name_NEW_REG12", true},
        {top, "a_rather_long_base_name_NEW_", "REG12", "top|a_rather_long_base_name_NEW_REG12", false},
        {nullptr, "to", "p", "top", false},
        {top, "", "", nullptr, false},
        {top, "a|b", "_1", nullptr, false},
        {top, "a", "|_1", nullptr, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " + " + c.second);
        const size_t before = mgr.size();
        bool created = !c.made;
        HDB_INSTANCE_NAME* got = mgr.get_or_create_child_joined(c.parent, c.first, c.second, &created);
        EXPECT_EQ(created, c.made);
        EXPECT_EQ(mgr.size(), before + (c.made ? 1u : 0u));
        if (!c.path) {
            EXPECT_EQ(got, nullptr);
            continue;
        }
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->get_path(), c.path);
        const std::string joined = std::string(c.first) + c.second;
        EXPECT_EQ(got->get_leaf(), joined);
        EXPECT_EQ(got->get_parent(), c.parent);
        EXPECT_EQ(mgr.get_or_create_child(c.parent, joined), got);
        EXPECT_EQ(mgr.find_name(got->get_path()), got);
        if (c.parent) {
            const std::string more = "|" + joined;
            EXPECT_EQ(mgr.find_name_extending(c.parent, more.data(), more.size()), got);
        }
        if (c.parent == top && joined == "q_NEW7") {
            EXPECT_EQ(got, q7);
        }
    }
}

TEST(HdbNames, PathStringsAreFreshCopies) {
    HDB_NAME_MGR mgr;
    HDB_INSTANCE_NAME* n = mgr.get_or_create_name("top|sub|q");
    std::string a = n->get_short_hpath();
    std::string b = n->get_short_hpath();
    EXPECT_EQ(a, "top|sub|q");
    a += "x";
    EXPECT_EQ(b, "top|sub|q");
    EXPECT_EQ(n->get_short_hpath(), "top|sub|q");
    EXPECT_EQ(n->get_hpath_to_root(), "top|sub|q");
    std::string out = "old text";
    n->get_short_hpath(&out, HDB_HPATH_FORMAT_DEFAULT);
    EXPECT_EQ(out, "top|sub|q");
    n->get_hpath_to_root(&out);
    EXPECT_EQ(out, "top|sub|q");
}

// A name's path string is made from its text on first use: before and after
// that, every form of the path is the same text, the string stays where it
// was made, and lookups find the name by it.
TEST(HdbNames, PathStringMadeOnFirstUseMatchesTheText) {
    HDB_NAME_MGR mgr;
    HDB_INSTANCE_NAME* top = mgr.get_or_create_name("top");
    HDB_INSTANCE_NAME* flat = mgr.get_or_create_name("[12]");
    const std::string long_leaf(300, 'q');
    std::vector<std::pair<HDB_INSTANCE_NAME*, std::string>> made = {
        {top, "top"},
        {flat, "[12]"},
        {mgr.get_or_create_child(top, long_leaf), "top|" + long_leaf},
        {mgr.get_or_create_extending(flat, "_x7", 3), "[12]_x7"},
        {mgr.get_or_create_child_after(top, flat, "_NEW_REG3", 9), "top|[12]_NEW_REG3"},
        {mgr.get_or_create_child_joined(top, "a", "_OTERM4"), "top|a_OTERM4"},
        {HDB_INSTANCE_NAME::create_name(top, "u|v", 0, 0, nullptr, false), "top|u|v"},
    };
    for (auto& [name, text] : made) {
        SCOPED_TRACE(text);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->get_path_view(), text);
        EXPECT_EQ(name->get_hpath_to_root(), text);  // no string made for it
        EXPECT_EQ(mgr.find_name(text), name);
        const std::string& path = name->get_path();
        EXPECT_EQ(path, text);
        EXPECT_EQ(&name->get_path(), &path);
        EXPECT_EQ(name->get_short_hpath(), text);
        EXPECT_EQ(mgr.find_name(text), name);
        EXPECT_EQ(name->get_leaf(), text.substr(text.rfind('|') == std::string::npos ? 0 : text.rfind('|') + 1));
    }
    // Names made after the strings were made still find and extend them.
    EXPECT_EQ(mgr.get_or_create_extending(made[3].first, "_y", 2)->get_path(), "[12]_x7_y");
    EXPECT_EQ(mgr.find_name_extending(top, "|u|v", 4), made[6].first);
}

TEST(HdbNames, RemoveBaseHpath) {
    struct CASE {
        const char* path;
        const char* base;
        const char* result;
    };
    const CASE cases[] = {
        {"top|a|b", "top", "a|b"}, {"top", "top", ""},       {"topx|a", "top", "topx|a"},
        {"other|a", "top", "other|a"}, {"top|a", "", "top|a"}, {"to", "top", "to"},
    };
    for (const CASE& c : cases) EXPECT_EQ(HDB_HPATH::remove_base_hpath(c.path, c.base), c.result) << c.path;
}

TEST(HdbNames, CreateNameUnderRootAndSynthesizedNames) {
    HDB_NAME_MGR mgr;
    HDB_INSTANCE_NAME* root = mgr.get_or_create_name("top");
    HDB_INSTANCE_NAME* n = HDB_INSTANCE_NAME::create_name(root, "u1|reg_NEW0", HDB_NAME_FLAG_ENGINE_MADE, 0, nullptr,
                                                          false);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->get_hpath_to_root(), "top|u1|reg_NEW0");
    EXPECT_TRUE(n->test_flag(HDB_NAME_FLAG_ENGINE_MADE));
    EXPECT_FALSE(n->test_flag(HDB_NAME_FLAG_DEFINED));
    EXPECT_FALSE(mgr.find_name("top|u1")->test_flag(HDB_NAME_FLAG_ENGINE_MADE));
    EXPECT_EQ(HDB_INSTANCE_NAME::create_name(nullptr, "x", 0, 0, nullptr, false), nullptr);
    EXPECT_EQ(HDB_INSTANCE_NAME::create_name(root, "", 0, 0, nullptr, false), nullptr);
    EXPECT_EQ(HDB_INSTANCE_NAME::create_name(root, "a||b", 0, 0, nullptr, false), nullptr);

    HDB_INSTANCE_NAME* s1 = HDB_INSTANCE_NAME::create_synthesized_name(n, "_RAM");
    HDB_INSTANCE_NAME* s2 = HDB_INSTANCE_NAME::create_synthesized_name(n, "_RAM");
    EXPECT_EQ(s1->get_hpath_to_root(), "top|u1|reg_NEW0_RAM");
    EXPECT_EQ(s2->get_hpath_to_root(), "top|u1|reg_NEW0_RAM~1");
    EXPECT_TRUE(s2->test_flag(HDB_NAME_FLAG_ENGINE_MADE));
}

TEST(HdbNames, LookupsStayRightAsTheTableGrowsAndAfterClear) {
    // Enough names for the path index to grow several times; paths that share
    // long prefixes and differ late, and leaves equal to other paths' tails.
    HDB_NAME_MGR mgr;
    std::vector<HDB_INSTANCE_NAME*> made;
    for (int i = 0; i < 3000; ++i) {
        const std::string path = "top|blk" + std::to_string(i % 7) + "|r" + std::to_string(i);
        made.push_back(mgr.get_or_create_name(path));
        ASSERT_NE(made.back(), nullptr) << path;
    }
    EXPECT_EQ(mgr.size(), 1u + 7u + 3000u);
    for (int i = 0; i < 3000; ++i) {
        const std::string path = "top|blk" + std::to_string(i % 7) + "|r" + std::to_string(i);
        ASSERT_EQ(mgr.find_name(path), made[i]) << path;
        ASSERT_EQ(made[i]->get_path(), path);
        ASSERT_EQ(mgr.get_or_create_child(made[i]->get_parent(), "r" + std::to_string(i)), made[i]);
    }
    EXPECT_EQ(mgr.size(), 1u + 7u + 3000u);  // lookups made nothing
    // Near misses: a wrong parent, a prefix, an extension, a leaf alone.
    for (const char* miss : {"top|blk1|r0", "top|blk0|r", "top|blk0|r00", "r0", "top|r0", "top|blk0|r0|", "|top"})
        EXPECT_EQ(mgr.find_name(miss), nullptr) << miss;

    // A path extended from a name's own path, without building it.
    HDB_INSTANCE_NAME* blk3 = mgr.find_name("top|blk3");
    struct CASE {
        HDB_INSTANCE_NAME* base;
        const char* more;
        const char* found;  // null: no such name
    };
    const CASE cases[] = {
        {blk3, "|r3", "top|blk3|r3"}, {blk3, "|r4", nullptr},   {blk3, "", "top|blk3"},
        {made[10], "0", nullptr},     {made[3], "1", "top|blk3|r31"}, {blk3, "|r", nullptr},   {mgr.find_name("top"), "|blk6|r6", "top|blk6|r6"},
        {nullptr, "top", nullptr},
    };
    for (const CASE& c : cases) {
        HDB_INSTANCE_NAME* got = mgr.find_name_extending(c.base, c.more, std::string(c.more).size());
        EXPECT_EQ(got, c.found ? mgr.find_name(c.found) : nullptr) << c.more;
    }
    HDB_NAME_MGR other;
    EXPECT_EQ(other.find_name_extending(blk3, "|r3", 3), nullptr);  // another manager's name

    mgr.clear();
    EXPECT_EQ(mgr.size(), 0u);
    EXPECT_EQ(mgr.find_name("top|blk0|r0"), nullptr);
    HDB_INSTANCE_NAME* again = mgr.get_or_create_name("top|blk0|r0");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->get_id(), 3u);
    EXPECT_EQ(mgr.find_name("top|blk0|r0"), again);
}

// Many names made in an order that mixes levels and parents, checked while
// the index grows (each batch looks up names of every earlier batch) and at
// the end: every name is found by its path and by its parent and leaf, and
// texts one character off are not.
TEST(HdbNames, EveryNameStaysFoundWhileTheIndexGrowsSegmentBySegment) {
    HDB_NAME_MGR mgr;
    HDB_INSTANCE_NAME* top = mgr.get_or_create_name("top");
    std::vector<HDB_INSTANCE_NAME*> made{top};
    const int total = 60000;
    for (int i = 1; i <= total; ++i) {
        // Top-level names, children of "top" and grandchildren under earlier names.
        HDB_INSTANCE_NAME* parent = i % 3 == 0 ? nullptr : i % 3 == 1 ? top : made[size_t(i) / 2];
        bool created = false;
        made.push_back(mgr.get_or_create_child(parent, "n" + std::to_string(i) + "_NEW_REG" + std::to_string(i * 7),
                                               &created));
        ASSERT_TRUE(created) << i;
        ASSERT_EQ(made.back()->get_id(), unsigned(i) + 1);
        if (i % 5000 == 0) {
            for (int k = 0; k <= i; k += 97)
                ASSERT_EQ(mgr.find_name(made[size_t(k)]->get_path()), made[size_t(k)]) << k;
        }
    }
    ASSERT_EQ(mgr.size(), size_t(total) + 1);
    for (const HDB_INSTANCE_NAME* name : made) {
        ASSERT_EQ(mgr.find_name(name->get_path()), name) << name->get_path();
        ASSERT_EQ(mgr.get_iname(name->get_id()), name);
        bool created = true;
        ASSERT_EQ(mgr.get_or_create_child(name->get_parent(), name->get_leaf(), &created), name);
        ASSERT_FALSE(created);
        ASSERT_EQ(mgr.find_name(name->get_path() + "0"), nullptr);
        ASSERT_EQ(mgr.find_name(name->get_path().substr(0, name->get_path().size() - 1)), nullptr);
    }
    EXPECT_EQ(mgr.size(), size_t(total) + 1);  // lookups made nothing
    const std::string cleared = made[1]->get_path();  // the name object goes with the clear
    mgr.clear();
    EXPECT_EQ(mgr.find_name(cleared), nullptr);
}

// The sibling that extends a name's path is the child of base's parent whose
// leaf is base's leaf and the extra text, found or made as the two-piece
// call finds or makes it, and refused in the same cases.
TEST(HdbNames, ExtendingANameGivesTheSiblingOfTheJoinedLeaf) {
    HDB_NAME_MGR mgr;
    HDB_INSTANCE_NAME* top = mgr.get_or_create_name("top");
    HDB_INSTANCE_NAME* reg = mgr.get_or_create_name("top|u|reg");
    HDB_INSTANCE_NAME* flat = mgr.get_or_create_name("[17]");
    HDB_INSTANCE_NAME* taken = mgr.get_or_create_name("top|u|reg_NEW_REG4");
    HDB_NAME_MGR other;
    HDB_INSTANCE_NAME* stranger = other.get_or_create_name("top|u|reg");
    struct CASE {
        const HDB_INSTANCE_NAME* base;
        const char* more;
        const char* path;  // null: refused
        bool made;
    };
    const CASE cases[] = {
        {reg, "_NEW_REG4", "top|u|reg_NEW_REG4", false},  // an existing sibling
        {reg, "_NEW_REG5", "top|u|reg_NEW_REG5", true},
        {reg, "_NEW_REG5", "top|u|reg_NEW_REG5", false},
        {flat, "_NEW_REG1", "[17]_NEW_REG1", true},  // a top-level base: a top-level name
        {top, "x", "topx", true},
        {taken, "_OTERM2", "top|u|reg_NEW_REG4_OTERM2", true},
        {reg, "", nullptr, false},
        {reg, "|x", nullptr, false},
        {reg, "a|", nullptr, false},
        {nullptr, "_x", nullptr, false},
        {stranger, "_x", nullptr, false},  // another manager's name
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.base ? c.base->get_path() : "null") + " + " + c.more);
        const size_t before = mgr.size();
        bool created = !c.made;
        HDB_INSTANCE_NAME* got = mgr.get_or_create_extending(c.base, c.more, std::string(c.more).size(), &created);
        EXPECT_EQ(created, c.made);
        EXPECT_EQ(mgr.size(), before + (c.made ? 1u : 0u));
        if (!c.path) {
            EXPECT_EQ(got, nullptr);
            continue;
        }
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->get_path(), c.path);
        EXPECT_EQ(got->get_parent(), c.base->get_parent());
        EXPECT_EQ(got->get_leaf(), c.base->get_leaf() + c.more);
        EXPECT_EQ(mgr.find_name(c.path), got);
        EXPECT_EQ(mgr.get_or_create_child_joined(c.base->get_parent(), c.base->get_leaf(), c.more), got);
        EXPECT_EQ(mgr.find_name_extending(c.base, c.more, std::string(c.more).size()), got);
    }
    EXPECT_EQ(mgr.find_name("top|u|reg_NEW_REG4"), taken);
    EXPECT_EQ(other.size(), 3u);  // nothing made in the other manager
}

// A name is hashed in pieces (a base's hash extended by the rest, or joined
// to a parent's after the fact) and in one piece (its whole path); the two
// must agree for every length of either piece, so that each route finds the
// name the other made.  Lengths run past the short texts and the longer
// ones, on both sides of every step the hash takes.
TEST(HdbNames, NamesMadeInPiecesAreFoundByTheirWholePathAtEveryLength) {
    HDB_NAME_MGR mgr;
    HDB_INSTANCE_NAME* parent = mgr.get_or_create_name("top|u");
    struct PIECES {
        size_t base;
        size_t more;
    };
    std::vector<PIECES> cases;
    for (size_t n = 1; n <= 300; ++n) {
        cases.push_back({n, 1 + n % 7});
        cases.push_back({1 + n % 5, n});
    }
    int k = 0;
    for (const PIECES& c : cases) {
        ++k;
        const std::string base_text = std::string(c.base, char('a' + k % 26));
        const std::string more = std::string(c.more - 1, char('A' + k % 26)) + char('0' + k % 10);
        SCOPED_TRACE(std::to_string(c.base) + " + " + std::to_string(c.more));
        HDB_INSTANCE_NAME* flat = mgr.get_or_create_name(base_text);
        HDB_INSTANCE_NAME* below = mgr.get_or_create_child(parent, base_text);
        ASSERT_NE(flat, nullptr);
        ASSERT_NE(below, nullptr);
        // The sibling after a name below another, and after a top-level name.
        HDB_INSTANCE_NAME* sibling = mgr.get_or_create_extending(below, more.data(), more.size());
        ASSERT_NE(sibling, nullptr);
        EXPECT_EQ(mgr.find_name("top|u|" + base_text + more), sibling);
        HDB_INSTANCE_NAME* flat_sibling = mgr.get_or_create_extending(flat, more.data(), more.size());
        EXPECT_EQ(mgr.find_name(base_text + more), flat_sibling);
        EXPECT_EQ(mgr.find_name_extending(flat, more.data(), more.size()), flat_sibling);
        // The child whose leaf is a top-level name's path and the rest: made
        // once through the joined hash, found again through the whole path.
        const std::string child_path = "top|u|" + base_text + "~" + more;
        const std::string rest = "~" + more;
        bool created = false;
        HDB_INSTANCE_NAME* child = mgr.get_or_create_child_after(parent, flat, rest.data(), rest.size(), &created);
        EXPECT_TRUE(created);
        EXPECT_EQ(mgr.find_name(child_path), child);
        bool extending = true;
        EXPECT_EQ(mgr.find_extending_else_child_after(parent, flat, rest.data(), rest.size(), &extending, &created),
                  child);
        EXPECT_FALSE(extending);
        EXPECT_FALSE(created);
    }
}

TEST(HdbNames, ChildAfterABaseRefusesWhatTheJoinedChildRefuses) {
    HDB_NAME_MGR mgr;
    HDB_INSTANCE_NAME* top = mgr.get_or_create_name("top");
    HDB_INSTANCE_NAME* flat = mgr.get_or_create_name("[3]");
    HDB_INSTANCE_NAME* below = mgr.get_or_create_name("top|u");
    HDB_NAME_MGR other;
    HDB_INSTANCE_NAME* stranger = other.get_or_create_name("[3]");
    HDB_INSTANCE_NAME* other_top = other.get_or_create_name("top");
    struct CASE {
        HDB_INSTANCE_NAME* parent;
        const HDB_INSTANCE_NAME* base;
        const char* more;
    };
    const CASE cases[] = {
        {top, nullptr, "_x"},     {top, below, "_x"},     // a base below another name
        {top, flat, "a|b"},       {top, flat, "|"},       {top, stranger, "_x"},
        {other_top, flat, "_x"},  // a parent of another manager
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.base ? c.base->get_path() : "null") + " + " + c.more);
        bool created = true;
        EXPECT_EQ(mgr.get_or_create_child_after(c.parent, c.base, c.more, std::string(c.more).size(), &created),
                  nullptr);
        EXPECT_FALSE(created);
        bool extending = true;
        created = true;
        EXPECT_EQ(mgr.find_extending_else_child_after(c.parent, c.base, c.more, std::string(c.more).size(),
                                                      &extending, &created),
                  nullptr);
        EXPECT_FALSE(extending);
        EXPECT_FALSE(created);
    }
    EXPECT_EQ(mgr.size(), 3u);
    EXPECT_EQ(other.size(), 2u);
    // An empty `more` is the child whose leaf is the base's path.
    HDB_INSTANCE_NAME* whole = mgr.get_or_create_child_after(top, flat, nullptr, 0);
    EXPECT_EQ(whole, mgr.find_name("top|[3]"));
    EXPECT_NE(whole, nullptr);
    EXPECT_EQ(mgr.get_or_create_child_after(nullptr, flat, "", 0), flat);
}

// Names made after bases in a random order, through the hashes of parent and
// base in one manager and through the joined text in another: the same names,
// ids and answers after every step, also across clear() (the new names may
// sit where the old ones were).
TEST(HdbNames, ChildAfterABaseMatchesTheJoinedChildInRandomRuns) {
    HDB_NAME_MGR after;
    HDB_NAME_MGR joined;
    std::mt19937 rng(43);
    std::vector<HDB_INSTANCE_NAME*> after_bases, joined_bases, after_parents, joined_parents;
    const auto fill = [&] {
        after_bases.clear();
        joined_bases.clear();
        after_parents = {nullptr};
        joined_parents = {nullptr};
        for (const char* p : {"top", "top|u", "alt"}) {
            after_parents.push_back(after.get_or_create_name(p));
            joined_parents.push_back(joined.get_or_create_name(p));
        }
        const int count = 3 + int(rng() % 4);
        for (int k = 0; k < count; ++k) {
            const std::string text = "[" + std::to_string(rng() % 50) + "]";
            after_bases.push_back(after.get_or_create_name(text));
            joined_bases.push_back(joined.get_or_create_name(text));
        }
    };
    fill();
    const char* stems[] = {"_NEW_REG", "_OTERM", ""};
    for (int step = 0; step < 4000; ++step) {
        if (rng() % 500 == 0) {
            after.clear();
            joined.clear();
            fill();
        }
        // Mostly the same base twice in a row, as a register and its output.
        const size_t b = rng() % after_bases.size();
        const size_t p = rng() % after_parents.size();
        for (int twice = 0; twice < 2; ++twice) {
            const std::string more = std::string(stems[rng() % 3]) + std::to_string(rng() % 40);
            bool made_after = false, made_joined = false;
            HDB_INSTANCE_NAME* a =
                after.get_or_create_child_after(after_parents[p], after_bases[b], more.data(), more.size(), &made_after);
            HDB_INSTANCE_NAME* j = joined.get_or_create_child_joined(joined_parents[p], joined_bases[b]->get_path(),
                                                                     more, &made_joined);
            ASSERT_NE(a, nullptr);
            ASSERT_NE(j, nullptr);
            ASSERT_EQ(a->get_path(), j->get_path()) << "step " << step;
            ASSERT_EQ(a->get_id(), j->get_id());
            ASSERT_EQ(made_after, made_joined);
            ASSERT_EQ(after.find_name(a->get_path()), a);
            ASSERT_EQ(after.size(), joined.size());
        }
    }
}

// The flat text looked up, else the child made after the base, in one call,
// against the two plain lookups in another manager: the same answers, names
// and ids after every step.  Some flat texts exist beforehand, made in
// every way a top-level name is made (the call must then give them, not make
// the child, while the top-level names it keeps apart grow); bases of every length up to a few
// hundred characters check the hash the child's path is found by, which is
// joined from the parent's and the base's and not taken over the text.
TEST(HdbNames, FlatTextElseChildAfterMatchesThePlainLookups) {
    HDB_NAME_MGR fused;
    HDB_NAME_MGR plain;
    std::mt19937 rng(44);
    std::vector<HDB_INSTANCE_NAME*> fused_parents{nullptr}, plain_parents{nullptr};
    for (const char* p : {"top", "top|u", "a_rather_long_top_level_name_of_a_design|with|levels"}) {
        fused_parents.push_back(fused.get_or_create_name(p));
        plain_parents.push_back(plain.get_or_create_name(p));
    }
    std::vector<HDB_INSTANCE_NAME*> fused_bases, plain_bases;
    for (int k = 0; k < 40; ++k) {
        // Lengths 1 .. 300, so that every bit of the length shows up.
        const std::string text = std::string(size_t(rng() % 300), char('a' + k % 26)) + std::to_string(k);
        fused_bases.push_back(fused.get_or_create_name(text));
        plain_bases.push_back(plain.get_or_create_name(text));
    }
    const char* stems[] = {"_NEW_REG", "_OTERM", ""};
    for (int step = 0; step < 6000; ++step) {
        const size_t b = rng() % fused_bases.size();
        const size_t p = rng() % fused_parents.size();
        const std::string more = std::string(stems[rng() % 3]) + std::to_string(rng() % 60);
        const std::string flat = plain_bases[b]->get_path() + more;
        if (rng() % 8 == 0) {
            // The flat text made beforehand, by any of the ways that make a
            // top-level name.
            plain.get_or_create_name(flat);
            switch (rng() % 4) {
            case 0: fused.get_or_create_name(flat); break;
            case 1: fused.get_or_create_child(nullptr, flat); break;
            case 2: fused.get_or_create_extending(fused_bases[b], more.data(), more.size()); break;
            default: fused.get_or_create_child_after(nullptr, fused_bases[b], more.data(), more.size()); break;
            }
        }
        bool extending = false, created = false;
        HDB_INSTANCE_NAME* f = fused.find_extending_else_child_after(fused_parents[p], fused_bases[b], more.data(),
                                                                     more.size(), &extending, &created);
        HDB_INSTANCE_NAME* found = plain.find_name(flat);
        bool plain_created = false;
        HDB_INSTANCE_NAME* q = found ? found
                                     : plain.get_or_create_child_joined(plain_parents[p], plain_bases[b]->get_path(),
                                                                        more, &plain_created);
        ASSERT_NE(f, nullptr);
        ASSERT_NE(q, nullptr);
        ASSERT_EQ(f->get_path(), q->get_path()) << "step " << step;
        ASSERT_EQ(f->get_id(), q->get_id());
        ASSERT_EQ(extending, found != nullptr);
        ASSERT_EQ(created, plain_created);
        ASSERT_EQ(fused.size(), plain.size());
        // The child after the base by itself gives the same child.
        const std::string child_path =
            (fused_parents[p] ? fused_parents[p]->get_path() + "|" : std::string()) + flat;
        HDB_INSTANCE_NAME* child =
            fused.get_or_create_child_after(fused_parents[p], fused_bases[b], more.data(), more.size());
        ASSERT_EQ(child, fused.find_name(child_path));
        plain.get_or_create_name(child_path);
        ASSERT_EQ(fused.size(), plain.size());
    }
}

// After clear() a new base may be made where an old one was; the name made
// after it must still be found by its path.
TEST(HdbNames, ChildAfterABaseAfterClear) {
    HDB_NAME_MGR mgr;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        mgr.get_or_create_name("d" + std::to_string(round));  // takes what the last name made left
        const std::string base_text = "b" + std::to_string(round);
        HDB_INSTANCE_NAME* base = mgr.get_or_create_name(base_text);
        HDB_INSTANCE_NAME* made = mgr.get_or_create_child_after(nullptr, base, "_x", 2);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->get_path(), base_text + "_x");
        EXPECT_EQ(mgr.find_name(base_text + "_x"), made);
        EXPECT_EQ(mgr.find_name_extending(base, "_x", 2), made);
        bool extending = false;
        EXPECT_EQ(mgr.find_extending_else_child_after(nullptr, base, "_x", 2, &extending), made);
        EXPECT_TRUE(extending);
        mgr.clear();
    }
}

// The index splits its segments in place and a new name takes the slot where
// its lookup ended: checked right after every few names while segments split
// again and again (runs of taken slots wrap past the end of a segment, and
// lookups that found nothing are followed by a split before the name is
// added), every name made so far is found by its path, and made again it
// is the same name.
TEST(HdbNames, EveryNameIsFoundRightAfterEachGrowthStep) {
    HDB_NAME_MGR mgr;
    HDB_INSTANCE_NAME* top = mgr.get_or_create_name("top");
    std::vector<HDB_INSTANCE_NAME*> made;
    for (int i = 0; i < 12000; ++i) {
        HDB_INSTANCE_NAME* parent = i % 4 == 0 ? nullptr : top;
        bool created = false;
        made.push_back(mgr.get_or_create_child(parent, "g" + std::to_string(i * 13), &created));
        ASSERT_TRUE(created) << i;
        if (i % 97 != 0) continue;
        for (HDB_INSTANCE_NAME* name : made) {
            ASSERT_EQ(mgr.find_name(name->get_path()), name) << "after " << i << ": " << name->get_path();
            ASSERT_EQ(mgr.get_or_create_child(name->get_parent(), name->get_leaf(), &created), name);
            ASSERT_FALSE(created);
        }
        ASSERT_EQ(mgr.size(), made.size() + 1);
    }
}

// Two managers grow large indexes side by side, so that the full-size
// segments of both come from the same memory, and one of them is cleared and
// filled again with other names (its segments are handed out anew, now mixed
// with the other's): after every round each manager finds exactly the names
// a plain list of its paths holds.
TEST(HdbNames, LargeIndexesSharingSegmentMemoryStayApart) {
    HDB_NAME_MGR managers[2];
    std::vector<std::string> paths[2];
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        if (round > 0) {
            const std::vector<std::string> gone = paths[round % 2];
            managers[round % 2].clear();
            paths[round % 2].clear();
            for (size_t k = 0; k < gone.size(); k += 101) ASSERT_EQ(managers[round % 2].find_name(gone[k]), nullptr);
        }
        for (int i = 0; i < 70000; ++i)
            for (int m = 0; m < 2; ++m) {
                if (round > 0 && m != round % 2) continue;
                const std::string path =
                    "r" + std::to_string(round) + "|m" + std::to_string(m) + "_NEW_REG" + std::to_string(i);
                ASSERT_NE(managers[m].get_or_create_name(path), nullptr);
                paths[m].push_back(path);
            }
        for (int m = 0; m < 2; ++m) {
            const std::string other = m == 0 ? "|m1_" : "|m0_";
            for (const std::string& path : paths[m]) {
                const HDB_INSTANCE_NAME* name = managers[m].find_name(path);
                ASSERT_NE(name, nullptr) << path;
                ASSERT_EQ(name->get_path(), path);
                // The other manager's text of the same number is not here.
                std::string miss = path;
                miss.replace(miss.find('|'), 4, other);
                ASSERT_EQ(managers[m].find_name(miss), nullptr) << miss;
            }
            // Every level above a leaf, and the leaves: nothing else.
            EXPECT_EQ(managers[m].size(), paths[m].size() + 1);
        }
    }
}

TEST(HdbNames, CreateNameRefusesEmptyLevelsAndMakesNothing) {
    HDB_NAME_MGR mgr;
    HDB_INSTANCE_NAME* root = mgr.get_or_create_name("top");
    for (const char* bad : {"|a", "a|", "a||b", "|", "a|b|", "||"}) {
        EXPECT_EQ(HDB_INSTANCE_NAME::create_name(root, bad, 0, 0, nullptr, false), nullptr) << bad;
        EXPECT_EQ(mgr.size(), 1u) << bad;
    }
    HDB_INSTANCE_NAME* deep = HDB_INSTANCE_NAME::create_name(root, "a|b|c", HDB_NAME_FLAG_DEFINED, 0, nullptr, false);
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->get_path(), "top|a|b|c");
    EXPECT_EQ(mgr.size(), 4u);
    EXPECT_EQ(HDB_INSTANCE_NAME::create_name(root, "a|b", HDB_NAME_FLAG_PROTECTED, 0, nullptr, false),
              mgr.find_name("top|a|b"));
    EXPECT_EQ(mgr.size(), 4u);
}

TEST(HdbNames, FlagWord) {
    HDB_NAME_MGR mgr;
    HDB_INSTANCE_NAME* n = mgr.get_or_create_name("a");
    n->set_flag(HDB_NAME_FLAG_DEFINED | HDB_NAME_FLAG_ENGINE_MADE);
    EXPECT_TRUE(n->test_flag(HDB_NAME_FLAG_DEFINED));
    EXPECT_TRUE(n->test_flag(0x2000));
    EXPECT_FALSE(n->test_flag(HDB_NAME_FLAG_PROTECTED));
    EXPECT_FALSE(n->test_flag(0));
    n->clear_flag(HDB_NAME_FLAG_DEFINED);
    EXPECT_EQ(n->get_flags(), 0x2000u);
    n->set_flag(HDB_NAME_FLAG_ATOM_DELETED);
    EXPECT_EQ(n->get_flags(), 0x2000u | (1u << 25));
}

// A scoped manager is current while it lives (nested ones too) and holds
// the names made in it: a second scope starts with none of the first's, so
// a made name takes no "~N" for a name of the scope before.
TEST(HdbNames, ScopedManagerIsCurrentAndStartsEmpty) {
    HDB_NAME_MGR* before = hdb_get_current_name_mgr();
    const size_t names_before = before->size();
    std::string made[2];
    for (std::string& text : made) {
        HDB_SCOPED_NAME_MGR job;
        ASSERT_EQ(hdb_get_current_name_mgr(), job.get());
        EXPECT_EQ(job.get()->size(), 0u);
        HDB_INSTANCE_NAME* reg = hdb_get_current_name_mgr()->get_or_create_name("top|reg");
        ASSERT_NE(reg, nullptr);
        HDB_INSTANCE_NAME* copy = HDB_INSTANCE_NAME::create_synthesized_name(reg, "_DUP");
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->get_name_mgr(), job.get());
        text = copy->get_path();
        {
            HDB_SCOPED_NAME_MGR inner;
            EXPECT_EQ(hdb_get_current_name_mgr(), inner.get());
            EXPECT_EQ(inner.get()->find_name("top|reg"), nullptr);
        }
        EXPECT_EQ(hdb_get_current_name_mgr(), job.get());
    }
    EXPECT_EQ(made[0], "top|reg_DUP");
    EXPECT_EQ(made[1], "top|reg_DUP");
    EXPECT_EQ(hdb_get_current_name_mgr(), before);
    EXPECT_EQ(before->size(), names_before);
}

TEST(HdbOptions, CompileWideAndPerInstanceSettings) {
    HDB_NAME_MGR mgr;
    HDB_CMP_ACTION_PT_INSTANCE ap(&mgr);
    // The read-log file setting defaults to "OFF".
    HDB_STRING_OPTION* log = HDB_STRING_OPTION::get_string_option(&ap, ACF_READ_LOG_FILE);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->get_string_value(), "OFF");
    EXPECT_EQ(HDB_BOOL_OPTION::get_bool_option(&ap, ACF_REGISTER_RETIMING), nullptr);
    ap.set_bool_option(ACF_REGISTER_RETIMING, true);
    ASSERT_NE(HDB_BOOL_OPTION::get_bool_option(&ap, ACF_REGISTER_RETIMING), nullptr);
    EXPECT_TRUE(HDB_BOOL_OPTION::get_bool_option(&ap, ACF_REGISTER_RETIMING)->parse_on_off_value());
    ap.set_bool_option(ACF_REGISTER_RETIMING, false);
    EXPECT_FALSE(HDB_BOOL_OPTION::get_bool_option(&ap, ACF_REGISTER_RETIMING)->parse_on_off_value());
    ap.set_enum_option(ACF_EFFORT, ACF_ENUM_VALUE_EXTRA);
    EXPECT_EQ(HDB_ENUM_OPTION::get_enum_option(&ap, ACF_EFFORT)->get_value_enum(), 177);
    // A setting of another kind is not returned.
    EXPECT_EQ(HDB_INT_OPTION::get_int_option(&ap, ACF_EFFORT), nullptr);

    HDB_INSTANCE_NAME* reg = mgr.get_or_create_name("top|reg");
    EXPECT_EQ(HDB_INT_OPTION::get_int_option(reg, ACF_USER_PIPELINING), nullptr);
    reg->set_int_option(ACF_USER_PIPELINING, 3);
    EXPECT_EQ(HDB_INT_OPTION::get_int_option(reg, ACF_USER_PIPELINING)->get_value_str_for_internal_read(), "3");
    reg->set_string_option(ACF_USER_PIPELINING + 1000, "x");
    EXPECT_EQ(reg->get_options().size(), 2u);
    reg->remove_option(ACF_USER_PIPELINING);
    EXPECT_EQ(HDB_INT_OPTION::get_int_option(reg, ACF_USER_PIPELINING), nullptr);
    EXPECT_EQ(HDB_INT_OPTION::get_int_option(nullptr, 1), nullptr);
    // "on" in any case reads true; other text false.
    HDB_OPTION on(1, HDB_OPTION_BOOL, "on"), junk(1, HDB_OPTION_BOOL, "yes");
    EXPECT_TRUE(on.parse_on_off_value());
    EXPECT_FALSE(junk.parse_on_off_value());
    EXPECT_EQ(HDB_OPTION(1, HDB_OPTION_INT, "abc").get_value_enum(), 0);
}

TEST(HdbActionPoint, LookupRootSourceFilesAndManager) {
    HDB_NAME_MGR mgr;
    HDB_CMP_ACTION_PT_INSTANCE ap(&mgr);
    EXPECT_EQ(ap.get_m_rooted_at(), nullptr);
    HDB_INSTANCE_NAME* top = mgr.get_or_create_name("top");
    ap.set_m_rooted_at(top);
    EXPECT_EQ(ap.get_m_rooted_at(), top);
    HDB_INSTANCE_NAME* n = HDB_INSTANCE_NAME::create_name(top, "x", 1, 0, ap.get_source_component_collection(), false);
    EXPECT_EQ(ap.get_instance_name("top|x"), n);
    EXPECT_EQ(ap.get_instance_name("top|y"), nullptr);

    HDB_SOURCE_FILE* f = ap.create_source_file("db/p.0.rmp.mif", 12);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->type, 12);
    EXPECT_EQ(ap.create_source_file("db/p.0.rmp.mif", 12), f);
    EXPECT_EQ(ap.create_source_file("", 12), nullptr);
    EXPECT_EQ(ap.get_source_files().size(), 1u);
    // A record removed goes from the list; the others keep their order.
    ap.create_source_file("db/p.1.rmp.mif", 12);
    ap.create_source_file("db/p.2.rmp.mif", 12);
    EXPECT_TRUE(ap.remove_source_file("db/p.1.rmp.mif"));
    EXPECT_FALSE(ap.remove_source_file("db/p.1.rmp.mif"));
    ASSERT_EQ(ap.get_source_files().size(), 2u);
    EXPECT_EQ(ap.get_source_files()[0]->name, "db/p.0.rmp.mif");
    EXPECT_EQ(ap.get_source_files()[1]->name, "db/p.2.rmp.mif");

    EXPECT_FALSE(mgr.is_initialized());
    mgr.init(&ap);
    EXPECT_TRUE(mgr.is_initialized());
    EXPECT_EQ(mgr.get_current_action_point_instance(), &ap);
    mgr.uninit();
    EXPECT_FALSE(mgr.is_initialized());

    // The current manager is never null; another can be made current.
    HDB_NAME_MGR* def = hdb_get_current_name_mgr();
    ASSERT_NE(def, nullptr);
    hdb_set_current_name_mgr(&mgr);
    EXPECT_EQ(hdb_get_current_name_mgr(), &mgr);
    hdb_set_current_name_mgr(nullptr);
    EXPECT_EQ(hdb_get_current_name_mgr(), def);
}

}  // namespace
