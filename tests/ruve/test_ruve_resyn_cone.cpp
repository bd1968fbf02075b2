// Resynthesis by Boolean division on the "cone R over D" netlist: one
// iteration resynthesizes the critical root R over its driver D, builds one
// divisor LUT and rewires R, for a 4-LUT, a natural 6-LUT and a mirrored
// 6-LUT family.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "db/ruve/ruve_resyn.h"
#include "suite/cfg/cfg.h"
#include "suite/cut/cut.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_resyn_test_support.h"
#include "tests/scoped_temp_cwd.h"

using physopt_test::SCOPED_TEMP_CWD;
using ruve_resyn_test::CONE;
using ruve_resyn_test::RESYN_OBJECT;

namespace {

bool cone_has_line(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// A node without a combinational output gives 0, so a check against a nonzero mask also proves
// that the output exists.
uint64_t cone_mask_of(const CDB_ATOM_NODE* node) {
    const CDB_ATOM_OTERM* out = node->get_output_term_by_type(DB_COMB_OUT, 0);
    return out ? out->get_lutmask().get_value() : 0;
}

// Keeps what follows the last '|' of the hierarchical path, so "top|R" gives "R". A path without
// '|' comes back whole, because npos + 1 wraps to 0. A null or unnamed node reads "open".
std::string leaf(const CDB_ATOM_NODE* node) {
    if (!node || !node->get_instance_name()) return "open";
    const std::string path = node->get_instance_name()->get_hpath_to_root();
    return path.substr(path.rfind('|') + 1);
}

// Lists the drivers of the first `count` data pins in pin order. A driver with "_RESYN" in its
// name reads "new", so the expectations do not depend on the rest of the generated name; an
// undriven pin reads "open".
std::string cone_readers(const CONE&, CDB_ATOM_NODE* node, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        CDB_ATOM_ITERM* t = node->get_input_term_by_type(DB_INPUT_PORT_TYPE(DB_DATA_A + i), 0);
        const std::string name = leaf(t && t->get_source() ? t->get_source()->get_my_node() : nullptr);
        text += (i ? " " : "") + (name.find("_RESYN") != std::string::npos ? std::string("new") : name);
    }
    return text;
}

}  // namespace

TEST(RuveResynFixtures, ConeRoverDBuildsOneDivisorAndRewiresTheRoot) {
    // Each row splits one wide AND. With four pins R takes p, q, crit and the new cell, which ANDs
    // x1 to x3. With six pins R has room for x1 and x2 as well, so the cell is left with x3 to x5.
    const struct {
        int family;
        std::string cell_inputs;
        // Minterms of a three-input AND, whatever the unused pins read: 0x8080 sets bits 7 and 15,
        // where A, B and C are 1. Family 6 sees its pins inverted, so the same AND sits at bits 0,
        // 8, 16 and so on.
        uint64_t cell_mask;
        std::string r_inputs;
        // All pins take part, so a single minterm is left: bit 15 for four pins, bit 63 for six,
        // bit 0 for six inverted pins.
        uint64_t r_mask;
    } rows[] = {
        {12, "x1 x2 x3", 0x8080, "p q crit new", 0x8000},
        {27, "x3 x4 x5", 0x8080808080808080ull, "p q crit x1 x2 new", 0x8000000000000000ull},
        {6, "x3 x4 x5", 0x0101010101010101ull, "p q crit x1 x2 new", 0x0000000000000001ull},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("family " + std::to_string(row.family));
        SCOPED_TEMP_CWD cwd(true);
        CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
        // The written ratios are read as they are (no family skew of the
        // ratios), so that every family works out the same figures.
        CFG_SCOPED_OVERRIDE identity_map("fsyn_use_sr_skew", "off");
        ruve_test::TRACE_CAPTURE trace;
        MSG_CAPTURE capture;
        CONE cone(row.family);
        ASSERT_TRUE(cone.timed->ok);
        // Both clamps at 1.0 force the slack ratio threshold to 1.0, which lets D be tried as a
        // root as well as R.
        RESYN_OBJECT object(cone.api(), "ASRN=1.0:ASRX=1.0:SSD=400");
        ASSERT_NE(object.resyn, nullptr);
        object.init_pass();
        const int netlist_cells = int(std::distance(cone.api()->get_atom_netlist()->begin_node_list(),
                                                    cone.api()->get_atom_netlist()->end_node_list()));
        EXPECT_EQ(object.resyn->do_iter(), 1);
        const std::vector<std::string> lines = trace.lines();
        EXPECT_TRUE(cone_has_line(lines, "using a stage/duplicate/noise sr of 0.075/0.050/0.015"));
        // The area stays at 2 because D and R give way to the new cell and R.
        EXPECT_TRUE(cone_has_line(lines, "improved timing 0.000 -> 0.075, area 2.000 -> 2.000"));
        EXPECT_TRUE(cone_has_line(lines, "selected 1 of 1 nodes for implementation"));
        // D was resynthesized first and rejected: one resynthesis line each.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "resynthesis at top|D"), 1);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "resynthesis at top|R"), 1);

        // One new cell, in R's LAB, named after R.
        CDB_ATOM_NODE* cell = nullptr;
        int count = 0;
        for (auto it = cone.api()->get_atom_netlist()->begin_node_list();
             it != cone.api()->get_atom_netlist()->end_node_list(); ++it) {
            ++count;
            const std::string name = leaf(*it);
            // Searching with rfind at position 0 tests for a prefix, so a name that merely
            // contains "R_RESYN" further on does not match.
            if (name.rfind("R_RESYN", 0) == 0) cell = *it;
        }
        EXPECT_EQ(count, netlist_cells + 1);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cone_readers(cone, cell, cone.k), row.cell_inputs + std::string(cone.k == 4 ? " open" : " open open open"));
        EXPECT_EQ(cone_mask_of(cell), row.cell_mask);
        // These start values differ from R's location (1, 1), so a lookup that leaves them alone
        // fails the checks below.
        int x = -1, y = -1;
        EXPECT_TRUE(cone.api()->get_fsyn_chip_map()->get_node_location(cell->get_id(), &x, &y));
        EXPECT_EQ(x, 1);
        EXPECT_EQ(y, 1);
        EXPECT_EQ(cone_readers(cone, cone.r, cone.k), row.r_inputs);
        EXPECT_EQ(cone_mask_of(cone.r), row.r_mask);
        // R now reads crit through pin C, so the bit that marks C as data must be set on it.
        if (cone.k == 4) {
            EXPECT_TRUE(cone.r->test_bit(CDB_ATOM_BIT_DATAC_IS_DATA));
        }
        // D lost its only fanout (the sweep of the driver removes it).
        EXPECT_FALSE(cone.d->get_output_term_by_type(DB_COMB_OUT, 0)->has_fanout());
        EXPECT_TRUE(cone.r_is_and_of_all());
        // gtest evaluates the streamed text only when the expectation fails, so front() is not
        // called on an empty list.
        EXPECT_TRUE(capture.internal_errors().empty()) << ruve_test::error_texts(capture).front();
    }
}

// The dump is opened by a relative name, so the temporary working directory has to be in place
// before the resynthesis runs.
TEST(RuveResynFixtures, DotFileOfTheAcceptedRoot) {
    SCOPED_TEMP_CWD cwd(true);
    CFG_SCOPED_OVERRIDE dot("fsyn_resyn_dump_dot", "on");
    MSG_CAPTURE capture;
    CONE cone(12);
    ASSERT_TRUE(cone.timed->ok);
    {
        RESYN_OBJECT object(cone.api(), "ASRN=1.0:ASRX=1.0:SSD=400");
        object.init_pass();
        EXPECT_EQ(object.resyn->do_iter(), 1);
    }
    std::ifstream in("resynth.dot");
    std::stringstream text;
    text << in.rdbuf();
    // The graph has the shape of the cone before rewiring: o has three inputs, like R over D, p
    // and q, and o0 has four, like D. The built cells would show four inputs at R and three at the
    // new one. The whole text is compared, so order and spacing count too.
    EXPECT_EQ(text.str(),
              "digraph G0 {\n"
              "  size = \"7.5,10\";\n"
              "  rankdir = LR;\n"
              "  x [style = filled, color = salmon];\n"
              "  y [style = filled, color = salmon];\n"
              "  x -> y [label = \"7\"];\n"
              "  o [style = filled, color = lavender];\n"
              "  o0 -> o [label = \"0\"];\n"
              "  o1 -> o [label = \"75\"];\n"
              "  o2 -> o [label = \"75\"];\n"
              "  o0 [style = filled, color = lavender];\n"
              "  o3 -> o0 [label = \"0\"];\n"
              "  o4 -> o0 [label = \"75\"];\n"
              "  o5 -> o0 [label = \"75\"];\n"
              "  o6 -> o0 [label = \"75\"];\n"
              "}\n");
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveResynFixtures, SmallConeBecomesOneLutWithoutNewCell) {
    SCOPED_TEMP_CWD cwd(true);
    CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
    ruve_test::TRACE_CAPTURE trace;
    MSG_CAPTURE capture;
    // With two inputs on D the whole function is the AND of p, q, crit and x1, which fits one
    // 4-LUT.
    CONE cone(12, 2);
    ASSERT_TRUE(cone.timed->ok);
    RESYN_OBJECT object(cone.api(), "ASRN=1.0:ASRX=1.0:SSD=400");
    object.init_pass();
    const auto before = std::distance(cone.api()->get_atom_netlist()->begin_node_list(),
                                      cone.api()->get_atom_netlist()->end_node_list());
    // The result counts built roots, not new cells: it is 1 here although the netlist keeps its
    // size.
    EXPECT_EQ(object.resyn->do_iter(), 1);
    EXPECT_EQ(std::distance(cone.api()->get_atom_netlist()->begin_node_list(),
                            cone.api()->get_atom_netlist()->end_node_list()),
              before);
    EXPECT_TRUE(cone_has_line(trace.lines(), "improved timing 0.000 -> 0.075, area 2.000 -> 1.000"));
    EXPECT_EQ(cone_readers(cone, cone.r, 4), "p q crit x1");
    EXPECT_EQ(cone_mask_of(cone.r), 0x8000u);
    EXPECT_TRUE(cone.r_is_and_of_all());
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveResynFixtures, DorrelMaskRejectedByTheLegalizerStopsDivision) {
    SCOPED_TEMP_CWD cwd(true);
    CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
    ruve_test::TRACE_CAPTURE trace;
    MSG_CAPTURE capture;
    CONE cone(27);
    ASSERT_TRUE(cone.timed->ok);
    // AND of six inputs is its own rotation.
    cone.api()->get_atom_legalizer()->add_rejected_lutmask(0x8000000000000000ull);
    // Saved to show that a refused root keeps its mask. Reordering the pins of the AND gives the
    // same rejected mask again, so the legalizer has no other form to accept.
    const uint64_t r_mask = cone_mask_of(cone.r);
    RESYN_OBJECT object(cone.api(), "ASRN=1.0:ASRX=1.0:SSD=400");
    object.init_pass();
    EXPECT_EQ(object.resyn->do_iter(), 0);
    EXPECT_TRUE(cone_has_line(trace.lines(), "div. early cutoff."));
    EXPECT_EQ(cone_mask_of(cone.r), r_mask);
    // Three pins are enough here, as R still reads just D, p and q.
    EXPECT_EQ(cone_readers(cone, cone.r, 3), "D p q");
    EXPECT_TRUE(capture.internal_errors().empty());
}
