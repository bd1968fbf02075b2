// Netlist files: the benchmark netlists, imported from BLIF, survive a round
// trip unchanged and fast.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "suite/blif/blif_import.h"
#include "suite/cdbio/cdbio.h"
#include "tests/suite/cdbio/cdbio_test_support.h"
#include "tests/test_support.h"

namespace {

// Imports each benchmark netlist for a given family, saves it to text, loads that text back and
// saves it a second time. A pass requires the loaded netlist to verify, to compare equal to the
// imported one, and to give exactly the same text on the second save. One name manager serves both
// the import and the load of a case, and clock readings around the first save and the load feed
// the time limits and the printed figures.
struct BENCH_CASE {
    const char* file;
    int family;
};

}  // namespace

TEST(CdbioBench, ImportedNetlistsRoundTrip) {
    const BENCH_CASE cases[] = {
        {"mcnc_frisc_k4.blif.gz", 12},
        {"mcnc_frisc_k4.blif.gz", 51},
        {"mcnc_elliptic_k6.blif.gz", 27},
        {"sha1_k6.blif.gz", 46},
        {"vga_lcd_k6.blif.gz", 6},
    };
    for (const BENCH_CASE& c : cases) {
        SCOPED_TRACE(c.file);
        PHYSOPT_REQUIRE_BENCH_FILE_IN_LOOP(path, c.file);
        HDB_NAME_MGR names;
        BLIF_ERROR blif_error;
        auto nl = blif_import_file(path, c.family, &blif_error, &names);
        ASSERT_TRUE(nl) << blif_error.to_string();
        std::string text, error;
        auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(cdb_netlist_to_text(*nl, &text, &error)) << error;
        auto t1 = std::chrono::steady_clock::now();
        CDB_NETLIST_FILE_EXTRAS extras;
        extras.name_mgr = &names;
        auto loaded = cdb_netlist_from_text(text, c.file, &error, &extras);
        auto t2 = std::chrono::steady_clock::now();
        ASSERT_TRUE(loaded) << error;
        EXPECT_TRUE(loaded->verify().empty());
        std::vector<std::string> diffs = cdbio_test::compare_netlists(*nl, *loaded);
        // Calling front() on an empty vector would be undefined, but gtest evaluates the streamed
        // message only when the check fails, which here means diffs has at least one entry.
        EXPECT_TRUE(diffs.empty()) << diffs.size() << " differences, first: " << diffs.front();
        std::string again;
        ASSERT_TRUE(cdb_netlist_to_text(*loaded, &again, &error)) << error;
        EXPECT_EQ(again, text);
        // Generous bounds (sanitizer and debug builds run here too); the
        // benchmark under bench/ measures the release figures.
        using ms = std::chrono::milliseconds;
        // duration_cast drops the fraction, so 9999.9 ms counts as 9999 and passes, while 10000.0
        // ms fails.
        EXPECT_LT(std::chrono::duration_cast<ms>(t1 - t0).count(), 10000);
        EXPECT_LT(std::chrono::duration_cast<ms>(t2 - t1).count(), 10000);
        std::printf("%s (family %d): %zu atoms, %zu bytes, save %lld ms, load %lld ms\n", c.file, c.family, nl->size(),
                    text.size(), (long long)std::chrono::duration_cast<ms>(t1 - t0).count(),
                    (long long)std::chrono::duration_cast<ms>(t2 - t1).count());
    }
}
