/*
 * Fills message templates of the form text/ID, posts them, and checks through an MSG_CAPTURE what
 * was posted or reported.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "suite/msg/msg.h"

TEST(Msg, PlaceholdersAreNumberedRepeatedAndLiteral) {
    MSG_CAPTURE capture;
    MSG_E e;
    // Placeholder 1 appears twice but counts as one argument, so two are stored. The %d and %s
    // inside the string argument must come out unexpanded.
    e.fill_args("Find %1!s! for %2!d!, then %1!s!./ECSYN_TEST", "A%d%s", 7);
    EXPECT_EQ(e.get_text(), "Find A%d%s for 7, then A%d%s.");
    EXPECT_EQ(e.get_id(), "ECSYN_TEST");
    ASSERT_EQ(e.get_args().size(), 2u);
    EXPECT_TRUE(e.get_args()[1].is_int);
    e.post();
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_EQ(capture.count_id("ECSYN_TEST"), 1);
    EXPECT_EQ(capture.messages()[0].severity, MSG_SEVERITY_ERROR);
}

TEST(Msg, MalformedTemplateThrowsAndKeepsMessage) {
    MSG_W w;
    w.fill_args("ok %1!s!/WCSYN_OK", "x");
    EXPECT_THROW(w.fill_args("bad %1!q!/WCSYN_BAD", "x"), std::invalid_argument);
    // Placeholder 1 cannot be both string and integer. After each throw the message still holds
    // its earlier id and text.
    EXPECT_THROW(w.fill_args("bad %1!s!%1!d!/WCSYN_BAD", "x"), std::invalid_argument);
    EXPECT_EQ(w.get_id(), "WCSYN_OK");
    EXPECT_EQ(w.get_text(), "ok x");
}

TEST(Msg, ChildrenArePostedWithParent) {
    MSG_CAPTURE capture;
    MSG_I parent;
    parent.fill_args("count %1!d!/ICSYN_COUNT", 2);
    for (const char* name : {"m0", "m1"}) {
        MSG_I* child = new MSG_I();
        child->fill_args("Created memory %1!s!/ICSYN_NAME", name);
        parent.add_child(child);
    }
    parent.post();
    // Only the parent is posted, so there is one top-level entry, with the children nested in the
    // order added.
    ASSERT_EQ(capture.messages().size(), 1u);
    ASSERT_EQ(capture.messages()[0].children.size(), 2u);
    EXPECT_EQ(capture.messages()[0].children[1].text, "Created memory m1");
}

TEST(Msg, InternalErrorsAreRecordedAndExecutionContinues) {
    MSG_CAPTURE capture;
    // The check fires because its condition is false, and the error is recorded under the
    // condition's source text.
    MSG_INTERNAL_ERROR_CHECK(1 + 1 == 3, "RUVE");
    MSG_INTERNAL_ERROR::report("node", "RUVE", "ruve_env", 12);
    EXPECT_EQ(capture.internal_error_count("1 + 1 == 3"), 1);
    EXPECT_EQ(capture.internal_error_count("node"), 1);
    EXPECT_EQ(capture.internal_errors()[1].file, "ruve_env");
}
