// Linked into every test program: the program's own temporary folder.
//
// Before any test runs, the program makes a fresh folder in the temporary
// folder of the machine ($TMPDIR, else /tmp) and points TMPDIR and
// TEST_TMPDIR at it, so that everything a test or the engine puts in "the
// temporary folder" (testing::TempDir(), std::filesystem::
// temp_directory_path(), SCOPED_TEMP_CWD, mkstemp on $TMPDIR) lands there,
// apart from other programs and other checkouts; it is also the working
// directory the tests start in.  Under CTest every test
// runs in a process of its own, so every test has a folder of its own.  At
// exit the folder goes with everything in it, unless PHYSOPT_KEEP_TEST_DIRS
// asks to keep it (then its path is printed).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "tests/scoped_temp_cwd.h"

namespace {

class TEST_TEMP_ROOT {
public:
    TEST_TEMP_ROOT() {
        std::string tmpl = physopt_test::temp_folder() + "/physopt_test_XXXXXX";
        if (!mkdtemp(&tmpl[0])) {
            std::perror("physopt test: cannot make the temporary folder");
            return;
        }
        m_dir = tmpl;
        m_owner = ::getpid();
        setenv("TMPDIR", m_dir.c_str(), 1);
        setenv("TEST_TMPDIR", m_dir.c_str(), 1);
        // The engine writes its working files (the trace, the checks, the
        // netlist states) to the working directory: a test that does not
        // take a folder of its own writes them here, not where the program
        // was started.
        if (chdir(m_dir.c_str()) != 0) std::perror("physopt test: cannot enter the temporary folder");
    }
    ~TEST_TEMP_ROOT() {
        // A child of a death test that exits leaves the folder to its parent.
        if (m_dir.empty() || ::getpid() != m_owner) return;
        // Leave the folder before removing it.
        if (chdir("/") != 0) std::perror("physopt test: chdir");
        if (physopt_test::keep_test_dirs()) {
            std::fprintf(stderr, "physopt test: kept %s\n", m_dir.c_str());
            return;
        }
        std::error_code error;
        std::filesystem::remove_all(m_dir, error);
    }
    TEST_TEMP_ROOT(const TEST_TEMP_ROOT&) = delete;
    TEST_TEMP_ROOT& operator=(const TEST_TEMP_ROOT&) = delete;

private:
    std::string m_dir;
    pid_t m_owner = 0;
};

// Made before main (and so before any test), removed after it.
const TEST_TEMP_ROOT test_temp_root;

}  // namespace
