// The example netlists under examples/ load, are sound and keep their form.
#include <gtest/gtest.h>

#include "suite/cdbio/cdbio.h"
#include "tests/suite/cdbio/cdbio_test_support.h"

// Loads each listed example from the source tree, runs the netlist's own check and tallies its
// cells against the table, then saves to a string, reloads that and saves again, so no example
// file is rewritten. A failed ASSERT ends the whole test, leaving later examples unchecked.
TEST(CdbioExamples, LoadAndRoundTrip) {
    struct EXAMPLE {
        const char* file;
        int family;
        int luts, registers, pins;
    } examples[] = {
        {"pipeline_poma_k4.cdb", 12, 4, 3, 6},
        {"parity_dorrel_k6.cdb", 27, 3, 1, 10},
        {"counter_kesmin.cdb", 51, 4, 2, 4},
        {"latches_dorrel.cdb", 27, 10, 0, 11},
        {"mac_ram_blv.cdb", 6, 26, 29, 43},
        {"shift_reg_vexan.cdb", 46, 7, 5, 3},
    };
    for (const EXAMPLE& e : examples) {
        SCOPED_TRACE(e.file);
        std::string path = std::string(PHYSOPT_SOURCE_DIR) + "/examples/" + e.file;
        std::string error;
        auto nl = cdb_load_netlist(path, &error);
        ASSERT_TRUE(nl) << error;
        EXPECT_TRUE(nl->verify().empty());
        int luts = 0, registers = 0, pins = 0;
        for (const CDB_ATOM_NODE* n : *nl) {
            // Only cells with LUT inputs are held to the expected family number.
            if (n->get_lut_input_count() > 0) {
                EXPECT_EQ(n->get_family(), e.family) << n->get_class_name();
                ++luts;
            }
            // A kesmin cell with LUT inputs and a register output adds to both counts.
            // is_ksm_lcell() must be tested before the static_cast, which checks nothing itself.
            if (n->is_ff() || (n->is_ksm_lcell() && static_cast<const CDB_ATOM_KSM_LCELL*>(n)->get_register_output()))
                ++registers;
            if (n->is_pin()) ++pins;
        }
        EXPECT_EQ(luts, e.luts);
        EXPECT_EQ(registers, e.registers);
        EXPECT_EQ(pins, e.pins);
        // Saved and loaded again: the same netlist and the same text.
        std::string text;
        ASSERT_TRUE(cdb_netlist_to_text(*nl, &text, &error)) << error;
        auto again = cdb_netlist_from_text(text, "again", &error);
        ASSERT_TRUE(again) << error;
        EXPECT_TRUE(cdbio_test::compare_netlists(*nl, *again).empty());
        std::string text2;
        ASSERT_TRUE(cdb_netlist_to_text(*again, &text2, &error));
        // The reference is the first save, not the example file, whose comments and layout may
        // differ.
        EXPECT_EQ(text2, text);
    }
}
