// The engine built over imported benchmark netlists through the stand-in host.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/ruve_host_compile.h"
#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/msg/msg.h"
#include "tests/test_support.h"

namespace {

// Imports the design, hands it to ruve_host_print_engine_summary and checks the text captured in
// memory: the atom count must match the import and the teardown line must be reached.
void expect_engine_summary(const std::string& path, int family) {
    BLIF_ERROR error;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = blif_import_file(path, family, &error);
    ASSERT_NE(netlist, nullptr) << error.to_string();
    // Read before release() below leaves the unique_ptr null.
    const size_t atoms = netlist->size();
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    MSG_CAPTURE capture;
    EXPECT_EQ(ruve_host_print_engine_summary(family, netlist.release(), out), 0);
    // open_memstream makes text and size valid only on a flush or close, so the stream is closed
    // before they are read; the buffer is then freed here.
    std::fclose(out);
    const std::string summary(text, size);
    std::free(text);
    EXPECT_NE(summary.find("atoms: " + std::to_string(atoms)), std::string::npos) << summary;
    EXPECT_NE(summary.find("teardown: done"), std::string::npos) << summary;
    EXPECT_TRUE(capture.internal_errors().empty());
    // The run must leave no engine environment current once it returns.
    EXPECT_EQ(RUVE_ENV::s_env, nullptr);
}

TEST(RuveHostBench, FriscForPoma) {
    PHYSOPT_REQUIRE_BENCH_FILE(path, "mcnc_frisc_k4.blif.gz");
    expect_engine_summary(path, 12);
}

TEST(RuveHostBench, Sha1ForDorrel) {
    PHYSOPT_REQUIRE_BENCH_FILE(path, "sha1_k6.blif.gz");
    expect_engine_summary(path, 27);
}

}  // namespace
