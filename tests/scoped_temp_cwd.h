// A fresh temporary working directory for the enclosing scope, shared by the
// tests and the benchmarks: the engine writes netlist states and change-log
// part files to the working directory under fixed names, so runs that write
// them (and run in parallel processes) each need their own.
#pragma once

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace physopt_test {

class SCOPED_TEMP_CWD {
public:
    // remove_on_exit: the folder goes with everything in it when the scope
    // ends; else it goes only when empty (a test that left files behind
    // keeps them for a look).
    explicit SCOPED_TEMP_CWD(bool remove_on_exit = false) : m_remove_on_exit(remove_on_exit) {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd)) m_old = cwd;
        std::string tmpl = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/ruve_test_XXXXXX";
        if (mkdtemp(&tmpl[0])) m_dir = tmpl;
        m_ok = !m_old.empty() && !m_dir.empty() && chdir(m_dir.c_str()) == 0;
    }
    ~SCOPED_TEMP_CWD() {
        if (m_ok && chdir(m_old.c_str()) != 0) {
            std::perror("chdir");
            return;  // still inside the folder: leave it
        }
        if (m_remove_on_exit) remove_contents();
        if (!m_dir.empty()) rmdir(m_dir.c_str());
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
    bool m_remove_on_exit = false;
};

}  // namespace physopt_test
