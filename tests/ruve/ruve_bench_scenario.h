// Scenarios on the benchmark netlists: the design read once, imported twice
// per family (a reference and a copy the engine edits), and the scenarios
// that must give the same bytes in two processes: one test of the current
// test program runs again in two child processes side by side, each writing
// its files to its own folder, and the parent compares the files.
// Environment variables tell a child what to do.
#pragma once

#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_net_util.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_env.h"
#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/test_support.h"

extern char** environ;

namespace ruve_test {

// Starts this program with only `test` (Suite.Name) selected and the
// environment plus `extra_environment` ("NAME=value" entries); 0 when it could
// not be started.
inline pid_t start_test_in_child(const std::string& test, const std::vector<std::string>& extra_environment) {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) env_strings.push_back(*e);
    env_strings.insert(env_strings.end(), extra_environment.begin(), extra_environment.end());
    std::vector<char*> envp;
    for (std::string& s : env_strings) envp.push_back(&s[0]);
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=" + test;
    std::string quiet = "--gtest_brief=1";
    char* argv[] = {&self[0], &filter[0], &quiet[0], nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0) return 0;
    return pid;
}

// Waits for a child; true when it exited with status 0.
inline bool child_passed(pid_t pid) {
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs `test` in two child processes side by side, the first with
// out_variable=<folder>/run1, the second with <folder>/run2 (both made here),
// each with extra_environment too.  Sets *first_passed / *second_passed.
inline void run_test_twice_in_child_processes(const std::string& test, const std::string& folder,
                                              const char* out_variable,
                                              const std::vector<std::string>& extra_environment, bool* first_passed,
                                              bool* second_passed) {
    pid_t pids[2] = {0, 0};
    for (int run = 0; run < 2; ++run) {
        const std::string dir = folder + "/run" + std::to_string(run + 1);
        if (mkdir(dir.c_str(), 0700) != 0) continue;
        std::vector<std::string> environment = extra_environment;
        environment.push_back(std::string(out_variable) + "=" + dir);
        pids[run] = start_test_in_child(test, environment);
    }
    *first_passed = child_passed(pids[0]);
    *second_passed = child_passed(pids[1]);
}

// "6,27,51" <-> {6, 27, 51}.
inline std::vector<int> families_of(const std::string& list) {
    std::vector<int> out;
    std::istringstream in(list);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) out.push_back(std::atoi(item.c_str()));
    return out;
}

inline std::string join_families(const std::vector<int>& families) {
    std::string out;
    for (int f : families) out += (out.empty() ? "" : ",") + std::to_string(f);
    return out;
}

// A benchmark netlist read once for every family (the benchmark files have
// at most 6-input LUTs, and each family takes its file's width); null after a
// test failure naming the error.
inline std::unique_ptr<BLIF_DESIGN> read_bench_design(const std::string& path) {
    BLIF_READ_OPTIONS options;
    options.max_lut_inputs = 6;
    BLIF_ERROR error;
    std::unique_ptr<BLIF_DESIGN> design = blif_read_file(path, options, &error);
    if (!design) ADD_FAILURE() << error.to_string();
    return design;
}

// The environment variables of a per-netlist scenario that a parent test
// starts twice in child processes: the output folder, the netlist file and
// the families ("6,27").
struct CHILD_SCENARIO_VARIABLES {
    const char* out;
    const char* file;
    const char* families;
};

using BENCH_SCENARIO = void (*)(const BLIF_DESIGN& design, int family, const std::string& prefix);

// The child side: reads the netlist the environment names and runs
// `scenario` for each family with the prefix <out>/<file>.<family>, in the
// output folder (the engine writes files to its working directory); skips
// when the test was not started by a parent.
inline void run_child_scenario(const CHILD_SCENARIO_VARIABLES& vars, BENCH_SCENARIO scenario) {
    const char* out_dir = std::getenv(vars.out);
    const char* file = std::getenv(vars.file);
    const char* families = std::getenv(vars.families);
    if (!out_dir || !file || !families) GTEST_SKIP() << "started by the per-netlist tests only";
    PHYSOPT_REQUIRE_BENCH_FILE(path, file);
    const std::unique_ptr<BLIF_DESIGN> design = read_bench_design(path);
    ASSERT_NE(design, nullptr);
    ASSERT_EQ(chdir(out_dir), 0);
    for (int family : families_of(families))
        scenario(*design, family, std::string(out_dir) + "/" + file + "." + std::to_string(family));
}

// The parent side: runs `child_test` for `file` and `families` twice side by
// side under `folder` (run1, run2); fails the test when a run failed.  The
// caller then compares run1/<file>.<family><kind> with run2/....
inline void run_child_scenario_twice(const std::string& child_test, const CHILD_SCENARIO_VARIABLES& vars,
                                     const std::string& file, const std::vector<int>& families,
                                     const std::string& folder) {
    bool first_passed = false;
    bool second_passed = false;
    run_test_twice_in_child_processes(
        child_test, folder, vars.out,
        {std::string(vars.file) + "=" + file, std::string(vars.families) + "=" + join_families(families)},
        &first_passed, &second_passed);
    ASSERT_TRUE(first_passed) << "first run failed";
    ASSERT_TRUE(second_passed) << "second run failed";
}

// After run_child_scenario_twice, in its folder: each named file that run1
// wrote is not empty and equals run2's byte for byte.
inline void expect_same_files_in_runs(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        const std::string first = physopt_test::read_file("run1/" + name);
        EXPECT_FALSE(first.empty()) << name;
        EXPECT_TRUE(first == physopt_test::read_file("run2/" + name)) << name << " differs between the runs";
    }
}

// A design imported twice for `family`: the reference as imported, and a
// compile of the stand-in fitter with the engine over the other copy.  ok()
// is false after a test failure naming what is missing.
struct BENCH_ENGINE {
    BENCH_ENGINE(const BLIF_DESIGN& design, int family) {
        reference = import_design(design, family);
        std::unique_ptr<CDB_ATOM_NETLIST> work = import_design(design, family);
        if (!reference || !work) return;
        compile.reset(new RUVE_HOST_COMPILE(family, work.release()));
        netlist = compile->get_netlist();
        env = compile->create_env();
        api = api_of(env);
        net_util = api ? api->get_fsyn_net_util() : nullptr;
        if (!net_util) ADD_FAILURE() << "no engine for family " << family;
    }
    bool ok() const { return net_util != nullptr; }

    std::unique_ptr<CDB_ATOM_NETLIST> reference;
    std::unique_ptr<RUVE_HOST_COMPILE> compile;
    CDB_ATOM_NETLIST* netlist = nullptr;
    RUVE_HOST_ENV* env = nullptr;
    RUVE_API* api = nullptr;
    RUVE_NET_UTIL* net_util = nullptr;
};

// The host's change-table rows, one a line: atom, other atom, action, port.
inline std::string change_table_rows(const RUVE_HOST_ENV& env) {
    std::ostringstream rows;
    for (const RUVE_HOST_RDB_ROW& r : env.m_rdb_rows)
        rows << r.atom_id << ' ' << r.other_atom_id << ' ' << int(r.action) << ' ' << r.port << '\n';
    return rows.str();
}

// The netlist as saved (empty, with *error set, when it cannot be saved).
inline std::string saved_netlist(const CDB_ATOM_NETLIST& netlist, std::string* error) {
    std::string text;
    if (!cdb_netlist_to_text(netlist, &text, error)) text.clear();
    return text;
}

}  // namespace ruve_test
