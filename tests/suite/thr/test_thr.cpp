// Run-time module registry: registration, look-up and the error texts.
#include <gtest/gtest.h>

#include <string>

#include "suite/thr/thr.h"

namespace {

// The id tells the two instances below apart, so a call through a looked-up pointer shows which
// getter really ran: 1 for g_first, 2 for g_second.
struct TEST_MANAGER {
    int id;
};
TEST_MANAGER g_first{1};
TEST_MANAGER g_second{2};

TEST_MANAGER* get_first() { return &g_first; }
TEST_MANAGER* get_second() { return &g_second; }
int add(int a, int b) { return a + b; }

using GET_MANAGER = TEST_MANAGER* (*)();

// Each test uses its own module names and removes them afterwards.
struct MODULE_GUARD {
    // Keeps the pointer and not a copy, so the name must outlive the guard; the string literals
    // the tests pass do.
    explicit MODULE_GUARD(const char* name) : m_name(name) {}
    // Runs on every way out of a test body, also when an ASSERT returns early, so a failing test
    // leaves no module behind for the next one. The result is ignored because a test may have
    // removed the module itself.
    ~MODULE_GUARD() { thr_drl_unregister_module(m_name); }
    const char* m_name;
};

}  // namespace

TEST(Thr, RegisteredEntriesAreFoundAndCalled) {
    MODULE_GUARD guard("thr_test_module");
    ASSERT_TRUE(thr_drl_register_function("thr_test_module", "get_manager", get_first));
    // Functions of different signatures can share one module, since a look-up hands back the
    // generic THR_DRL_FUNCTION in either case.
    ASSERT_TRUE(thr_drl_register_function("thr_test_module", "add", add));
    EXPECT_TRUE(thr_drl_is_registered("thr_test_module"));

    THR_DRL_HANDLE handle = thr_drl_load("thr_test_module");
    ASSERT_NE(handle, nullptr);
    EXPECT_STREQ(thr_drl_get_error(), "");
    EXPECT_EQ(thr_drl_load("thr_test_module"), handle);  // one module, one handle

    THR_DRL_FUNCTION f = thr_drl_find_function(handle, "get_manager");
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(thr_drl_get_error(), "");
    // The cast must name exactly the type that was registered, because calling through another
    // function type is undefined behaviour.
    EXPECT_EQ(reinterpret_cast<GET_MANAGER>(f)()->id, 1);
    THR_DRL_FUNCTION g = thr_drl_find_function(handle, "add");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(reinterpret_cast<int (*)(int, int)>(g)(2, 3), 5);
}

TEST(Thr, FailuresLeaveANamingErrorText) {
    MODULE_GUARD guard("thr_test_errors");
    ASSERT_TRUE(thr_drl_register_function("thr_test_errors", "entry", get_first));

    EXPECT_EQ(thr_drl_load("thr_no_such_module"), nullptr);
    // The quotation marks belong to the searched text, so the message has to quote the name and
    // not just contain it.
    EXPECT_NE(std::string(thr_drl_get_error()).find("\"thr_no_such_module\""), std::string::npos);
    EXPECT_NE(std::string(thr_drl_get_error()).find("no module of that name"), std::string::npos);

    THR_DRL_HANDLE handle = thr_drl_load("thr_test_errors");
    ASSERT_NE(handle, nullptr);
    EXPECT_STREQ(thr_drl_get_error(), "");  // a success clears the last failure

    // A failed look-up must name both the entry and the module. The whole text is compared, so any
    // rewording has to be made here too.
    EXPECT_EQ(thr_drl_find_function(handle, "bpm_drl_get_active_boundary_port_manager"), nullptr);
    EXPECT_STREQ(thr_drl_get_error(),
                 "Cannot find entry \"bpm_drl_get_active_boundary_port_manager\" in module \"thr_test_errors\"");

    EXPECT_EQ(thr_drl_find_function(nullptr, "entry"), nullptr);
    EXPECT_STREQ(thr_drl_get_error(), "Cannot find a module entry: invalid module handle");
    EXPECT_EQ(thr_drl_find_function(handle, nullptr), nullptr);
    // For a null or empty entry name only the presence of some text is required; its wording is
    // left open.
    EXPECT_NE(std::string(thr_drl_get_error()), "");
    EXPECT_EQ(thr_drl_find_function(handle, ""), nullptr);
    EXPECT_NE(std::string(thr_drl_get_error()), "");

    EXPECT_EQ(thr_drl_load(nullptr), nullptr);
    EXPECT_STREQ(thr_drl_get_error(), "Cannot load a module: no module name given");
    EXPECT_EQ(thr_drl_load(""), nullptr);
    EXPECT_STREQ(thr_drl_get_error(), "Cannot load a module: no module name given");
}

// A name is only a registry key: paths never load anything.
TEST(Thr, PathsAreNeverLoaded) {
    // An absolute path, a relative one, one with a backslash and a bare library file name all fail
    // like any unregistered name, and the text repeats the name as given.
    for (const char* name : {"/usr/lib/x86_64-linux-gnu/libz.so.1", "./librimport.so", "..\\rimport.dll", "libz.so.1"}) {
        EXPECT_EQ(thr_drl_load(name), nullptr) << name;
        EXPECT_NE(std::string(thr_drl_get_error()).find(name), std::string::npos);
    }
    thr_drl_load("/lib/rimport");
    EXPECT_NE(std::string(thr_drl_get_error()).find("never loaded from a path"), std::string::npos);
}

TEST(Thr, EntriesCanBeReplacedAndModulesRemoved) {
    MODULE_GUARD guard("thr_test_swap");
    ASSERT_TRUE(thr_drl_register_function("thr_test_swap", "get_manager", get_first));
    THR_DRL_HANDLE handle = thr_drl_load("thr_test_swap");
    ASSERT_NE(handle, nullptr);

    // Registering the same entry again replaces its function, and a handle loaded earlier sees the
    // new one: the id changes from 1 to 2.
    ASSERT_TRUE(thr_drl_register_function("thr_test_swap", "get_manager", get_second));
    EXPECT_EQ(reinterpret_cast<GET_MANAGER>(thr_drl_find_function(handle, "get_manager"))()->id, 2);

    EXPECT_TRUE(thr_drl_unregister_module("thr_test_swap"));
    // The second removal finds nothing and says so with false.
    EXPECT_FALSE(thr_drl_unregister_module("thr_test_swap"));
    EXPECT_FALSE(thr_drl_is_registered("thr_test_swap"));
    EXPECT_EQ(thr_drl_load("thr_test_swap"), nullptr);
    EXPECT_EQ(thr_drl_find_function(handle, "get_manager"), nullptr);  // the old handle stays safe to use
    EXPECT_NE(std::string(thr_drl_get_error()).find("no longer registered"), std::string::npos);

    // Registering under a removed name revives the module behind its old handle, but with only the
    // new entry in it.
    ASSERT_TRUE(thr_drl_register_function("thr_test_swap", "other", get_first));
    EXPECT_EQ(thr_drl_load("thr_test_swap"), handle);
    EXPECT_EQ(thr_drl_find_function(handle, "get_manager"), nullptr);  // removed entries stay removed
    EXPECT_NE(thr_drl_find_function(handle, "other"), nullptr);
}

TEST(Thr, BadRegistrationsAreRefused) {
    EXPECT_FALSE(thr_drl_register_function(nullptr, "entry", get_first));
    EXPECT_FALSE(thr_drl_register_function("", "entry", get_first));
    EXPECT_FALSE(thr_drl_register_function("thr_test_bad", nullptr, get_first));
    EXPECT_FALSE(thr_drl_register_function("thr_test_bad", "", get_first));
    EXPECT_FALSE(thr_drl_register_function("thr_test_bad", "entry", static_cast<THR_DRL_FUNCTION>(nullptr)));
    EXPECT_NE(std::string(thr_drl_get_error()).find("\"entry\""), std::string::npos);
    // A refused registration must not create an empty module as a side effect. That is also why
    // this test needs no MODULE_GUARD.
    EXPECT_FALSE(thr_drl_is_registered("thr_test_bad"));
    EXPECT_FALSE(thr_drl_is_registered(nullptr));
}
