// A fresh temporary working directory for the enclosing scope, shared by the
// tests and the benchmarks: the engine writes netlist states and change-log
// part files to the working directory under fixed names, so runs that write
// them (and run in parallel processes) each need their own.  The folder goes
// with everything in it when the scope ends, unless the environment variable
// PHYSOPT_KEEP_TEST_DIRS is set (not empty, not "0"): then it stays for a
// look and its path is printed.
#pragma once

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace physopt_test {

// The temporary folder of the machine: $TMPDIR, else /tmp (inside a test
// program, the program's own folder; see tests/test_temp_root.cpp).
inline std::string temp_folder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

// Whether the test folders stay after their tests (PHYSOPT_KEEP_TEST_DIRS).
inline bool keep_test_dirs() {
    const char* keep = std::getenv("PHYSOPT_KEEP_TEST_DIRS");
    return keep && *keep && std::string(keep) != "0";
}

class SCOPED_TEMP_CWD {
public:
    // The argument is left from the time a folder that was not empty
    // stayed; every folder goes now (see above), whatever it says.
    explicit SCOPED_TEMP_CWD(bool /*remove_on_exit*/ = true) {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd)) m_old = cwd;
        std::string tmpl = temp_folder() + "/ruve_test_XXXXXX";
        if (mkdtemp(&tmpl[0])) m_dir = tmpl;
        m_ok = !m_old.empty() && !m_dir.empty() && chdir(m_dir.c_str()) == 0;
    }
    ~SCOPED_TEMP_CWD() {
        if (m_ok && chdir(m_old.c_str()) != 0) {
            std::perror("chdir");
            return;  // still inside the folder: leave it
        }
        if (m_dir.empty()) return;
        if (keep_test_dirs()) {
            std::fprintf(stderr, "physopt test: kept %s\n", m_dir.c_str());
            return;
        }
        remove_contents();
        rmdir(m_dir.c_str());
    }
    SCOPED_TEMP_CWD(const SCOPED_TEMP_CWD&) = delete;
    SCOPED_TEMP_CWD& operator=(const SCOPED_TEMP_CWD&) = delete;
    bool ok() const { return m_ok; }
    const std::string& dir() const { return m_dir; }
    // Removes everything left in the folder.
    void remove_contents() const {
        std::error_code error;
        if (m_dir.empty()) return;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir, error))
            std::filesystem::remove_all(entry.path(), error);
    }

private:
    std::string m_old;
    std::string m_dir;
    bool m_ok = false;
};

}  // namespace physopt_test
