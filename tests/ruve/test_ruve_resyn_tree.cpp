// Resynthesis by Boolean division in the late flow on "a late input into a
// tree" (family 12, the unit-delay preset, period 5000): a chain of three
// protected buffers makes input a late; the tree of 2-input ANDs over a .. h
// is rebuilt so that a reaches the register through fewer levels.  The
// late-flow cutoff keeps the netlist as it is unless its limit is raised.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_resyn.h"
#include "host/ruve_host_env.h"
#include "suite/blif/blif.h"
#include "suite/blif/blif_import.h"
#include "suite/cdbio/cdbio.h"
#include "suite/cfg/cfg.h"
#include "suite/msg/msg.h"
#include "suite/sim/sim.h"
#include "suite/sim/sim_depth.h"
#include "tests/ruve/ruve_resyn_test_support.h"
#include "tests/scoped_temp_cwd.h"

using physopt_test::SCOPED_TEMP_CWD;
using ruve_resyn_test::RESYN_OBJECT;

namespace {

// The path from r0 to the out register runs through l1, l2, a, n1, n5 and R, six levels, while b
// .. h pass only three. The names l1, l2 and a are one-input buffers, and n1 .. n6 with R make
// seven ANDs.
const char* const TREE_BLIF =
    ".model tree\n"
    ".inputs clk i0 ib ic id ie if ig ih\n"
    ".outputs out\n"
    ".latch i0 r0 re clk 0\n"
    ".latch ib b re clk 0\n.latch ic c re clk 0\n.latch id d re clk 0\n.latch ie e re clk 0\n"
    ".latch if f re clk 0\n.latch ig g re clk 0\n.latch ih h re clk 0\n"
    ".names r0 l1\n1 1\n.names l1 l2\n1 1\n.names l2 a\n1 1\n"
    ".names a b n1\n11 1\n.names c d n2\n11 1\n.names e f n3\n11 1\n.names g h n4\n11 1\n"
    ".names n1 n2 n5\n11 1\n.names n3 n4 n6\n11 1\n.names n5 n6 R\n11 1\n"
    ".latch R out re clk 0\n"
    ".end\n";

// Each call parses the text anew, so a second call gives an independent copy of the untouched
// design. A parse error is recorded as a test failure and gives null, which callers must check.
std::unique_ptr<CDB_ATOM_NETLIST> import_tree() {
    BLIF_ERROR error;
    std::unique_ptr<BLIF_DESIGN> design = blif_read_text(TREE_BLIF, "tree.blif", BLIF_READ_OPTIONS(), &error);
    if (!design) {
        ADD_FAILURE() << error.to_string();
        return nullptr;
    }
    return ruve_test::import_design(*design, 12);
}

// The saved text stands for the whole netlist, so comparing two texts shows any difference the
// save format carries.
std::string tree_netlist_text(const CDB_ATOM_NETLIST& netlist) {
    std::ostringstream out;
    std::string error;
    if (!cdb_save_netlist(netlist, out, &error)) ADD_FAILURE() << error;
    return out.str();
}

// The tree in a timed engine with the late flow running.
struct RESYN_TREE {
    // An early return leaves ok false, so a test must assert ok before it uses the engine or the
    // api.
    RESYN_TREE() : unit(5000) {
        std::unique_ptr<CDB_ATOM_NETLIST> netlist = import_tree();
        if (!netlist) return;
        // release() gives up this function's ownership, so from here on the netlist is reached
        // through compile.
        compile = std::make_unique<RUVE_HOST_COMPILE>(12, netlist.release(), 8);
        engine = std::make_unique<ruve_timing_test::ENGINE>(compile.get());
        api = engine->api;
        if (!api) return;
        api->init_chip_map(0);
        CDB_ATOM_NETLIST* n = compile->get_netlist();
        // All LUTs and registers share one location, so no connection is longer than another by
        // placement.
        for (CDB_ATOM_NODE* atom : *n)
            if (atom->is_lcell_comb() || atom->is_ff())
                api->get_fsyn_chip_map()->set_node_location(atom->get_id(), RUVE_LOC{1, 1, -1, -1});
        // Without these buffers a would arrive together with b .. h and there would be no late
        // input to move.
        for (const char* name : {"l1", "l2", "a"}) {
            CDB_ATOM_NODE* buffer = ruve_timing_test::atom_named(n, name);
            if (!buffer) return;
            engine->env->protect_atom(buffer->get_id(), 10);
            // The driver's sweep would collapse the buffers (operation 11).
            engine->env->protect_atom(buffer->get_id(), 11);
        }
        // The loop above has returned if a is missing, so the lookup needs no check here.
        engine->env->protect_oterm(ruve_timing_test::atom_named(n, "a")->get_output_term_by_type(DB_COMB_OUT, 0), 7);
        engine->flow(LATE_FSYN_FLOW, true);
        ok = ruve_timing_test::analyse(*engine);
    }
    // The body runs before the members are destroyed, so the engine still exists; it is null only
    // if the import failed.
    ~RESYN_TREE() {
        if (engine) engine->flow(LATE_FSYN_FLOW, false);
    }
    int fom() const { return engine->timing->get_figure_of_merit(false); }
    // No depth from the simulator gives -1, which cannot be taken for a real level count.
    int depth() const {
        auto d = sim_unit_delay_depth(*compile->get_netlist());
        return d ? d->ff_to_ff : -1;
    }
    CDB_ATOM_NODE* atom(const char* name) const { return ruve_timing_test::atom_named(compile->get_netlist(), name); }
    long luts() const { return sim_count_atoms(*compile->get_netlist()).luts; }
    // Members are destroyed in reverse order: the engine goes before the compile whose pointer it
    // was given, and the unit-delay analyser goes last.
    ruve_timing_test::UNIT_DELAY_ANALYSER unit;
    std::unique_ptr<RUVE_HOST_COMPILE> compile;
    std::unique_ptr<ruve_timing_test::ENGINE> engine;
    RUVE_API* api = nullptr;
    bool ok = false;
};

// Input 0 is data port A and 3 is D, which relies on the data port values being consecutive. A
// missing term and an undriven one both read as "open".
std::string leaf_of_source(CDB_ATOM_NODE* node, int input) {
    CDB_ATOM_ITERM* t = node->get_input_term_by_type(DB_INPUT_PORT_TYPE(DB_DATA_A + input), 0);
    if (!t || !t->get_source()) return "open";
    return t->get_source()->get_my_node()->get_instance_name()->get_leaf();
}

uint64_t tree_mask_of(const CDB_ATOM_NODE* node) {
    const CDB_ATOM_OTERM* out = node->get_output_term_by_type(DB_COMB_OUT, 0);
    return out ? out->get_lutmask().get_value() : 0;
}

}  // namespace

TEST(RuveResynFixtures, LateInputIntoATreeStopsAtTheLateFlowCutoff) {
    SCOPED_TEMP_CWD cwd(true);
    CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
    ruve_test::TRACE_CAPTURE trace;
    MSG_CAPTURE capture;
    RESYN_TREE tree;
    ASSERT_TRUE(tree.ok);
    // Six levels of 1000 each against the period of 5000 leave -1000.
    EXPECT_EQ(tree.fom(), -1000);
    EXPECT_EQ(tree.depth(), 6);
    const std::string before = tree_netlist_text(*tree.compile->get_netlist());
    RESYN_OBJECT object(tree.api, "ASRN=1.0:ASRX=1.0:SSD=400:GBSL=0");
    object.resyn->work();
    const std::vector<std::string> lines = trace.lines();
    // The ratio before the pass, 0.053333, lies just above the limit of 0.05, and that alone stops
    // the pass.
    EXPECT_EQ(trace.lines_starting_with("RESYN CUTOFF: minimum pre-RESYN slack ratio is ").front(),
              "RESYN CUTOFF: minimum pre-RESYN slack ratio is 0.053333");
    EXPECT_EQ(trace.lines_starting_with("RESYN CUTOFF: minimum post-RESYN slack ratio is ").front(),
              "RESYN CUTOFF: minimum post-RESYN slack ratio is 0.106667");
    EXPECT_EQ(trace.lines_starting_with("RESYN CUTOFF: Will not execute").front(),
              "RESYN CUTOFF: Will not execute (exceeds minimum slack ratio of 0.050000)");
    EXPECT_EQ(tree_netlist_text(*tree.compile->get_netlist()), before);
    EXPECT_TRUE(capture.internal_errors().empty()) << ruve_test::error_texts(capture).front();
}

TEST(RuveResynFixtures, LateInputIntoATreeReachesTheRootThroughFewerLevels) {
    for (const char* options : {"", "RTM_AWARE=1"}) {
        SCOPED_TRACE(options);
        SCOPED_TEMP_CWD cwd(true);
        CFG_SCOPED_OVERRIDE full_trace("fsyn_debug_msg_full", "on");
        // 0.06 lies above the pre-RESYN ratio of 0.053333, so the cutoff now lets the same tree
        // through.
        CFG_SCOPED_OVERRIDE cutoff("fsyn_cutoff_resyn_msr", "0.06");
        ruve_test::TRACE_CAPTURE trace;
        MSG_CAPTURE capture;
        RESYN_TREE tree;
        ASSERT_TRUE(tree.ok);
        // The pass rewrites the tree's netlist in place, so the simulation below needs a second
        // import as its reference.
        const std::unique_ptr<CDB_ATOM_NETLIST> input = import_tree();
        ASSERT_NE(input, nullptr);
        const long luts_before = tree.luts();
        RESYN_OBJECT object(tree.api, std::string("ASRN=1.0:ASRX=1.0:SSD=400:GBSL=0") + (*options ? ":" : "") + options);
        object.resyn->work();
        const std::vector<std::string> selected = trace.lines_starting_with("selected ");
        ASSERT_GE(selected.size(), 2u);
        // The first round implements one node; the second finds no candidates, which ends the
        // work.
        EXPECT_EQ(selected[0], "selected 1 of 2 nodes for implementation");
        EXPECT_EQ(selected[1], "selected 0 of 0 nodes for implementation");
        CDB_ATOM_NODE* r = tree.atom("R");
        ASSERT_NE(r, nullptr);
        // R becomes a AND b AND y1 AND y2. Mask 0x8000 has only bit 15 set, the row where all four
        // inputs are 1. The late input now passes l1, l2, a and R, four levels instead of six.
        EXPECT_EQ(leaf_of_source(r, 0), "a");
        EXPECT_EQ(leaf_of_source(r, 1), "b");
        EXPECT_EQ(tree_mask_of(r), 0x8000u);
        // y1 = AND(e, f, g, h) and y2 = AND(c, d), the new cells R reads on C and D.
        const struct {
            // Mask 0x8888 sets bits 3, 7, 11 and 15, the rows with A and B at 1 whatever C and D
            // are, so the two open inputs do not matter.
            int input;
            std::vector<std::string> reads;
            uint64_t mask;
        } divisors[] = {{2, {"e", "f", "g", "h"}, 0x8000}, {3, {"c", "d", "open", "open"}, 0x8888}};
        for (const auto& y : divisors) {
            CDB_ATOM_ITERM* t = r->get_input_term_by_type(DB_INPUT_PORT_TYPE(DB_DATA_A + y.input), 0);
            ASSERT_TRUE(t && t->get_source());
            CDB_ATOM_NODE* cell = t->get_source()->get_my_node();
            EXPECT_NE(cell->get_instance_name()->get_leaf().find("R_RESYN"), std::string::npos);
            EXPECT_NE(t->get_source()->get_instance_name()->get_leaf().find("_BDD"), std::string::npos);
            for (int i = 0; i < 4; ++i) EXPECT_EQ(leaf_of_source(cell, i), y.reads[size_t(i)]) << y.input;
            EXPECT_EQ(tree_mask_of(cell), y.mask) << y.input;
        }
        for (const char* gone : {"n1", "n2", "n3", "n4", "n5", "n6"}) EXPECT_EQ(tree.atom(gone), nullptr) << gone;
        // Four levels of 1000 against 5000 leave 1000.
        EXPECT_EQ(tree.fom(), 1000);
        EXPECT_EQ(tree.depth(), 4);
        EXPECT_EQ(luts_before - tree.luts(), 4);  // tree LUTs 7 -> 3
        // The checks above only look at structure; comparing both netlists in simulation shows
        // that the function is kept.
        for (uint64_t seed : {1u, 2u}) {
            const auto mismatch = sim_compare(*input, *tree.compile->get_netlist(), 1000, seed);
            EXPECT_FALSE(mismatch.has_value()) << "seed " << seed;
        }
        // Both option strings must give the same netlist, so this trace line is what tells the
        // retiming aware run apart.
        if (*options) {
            EXPECT_EQ(trace.lines_starting_with("* Running in RETIMING AWARE MODE *").size(), 1u);
        }
        EXPECT_TRUE(capture.internal_errors().empty()) << ruve_test::error_texts(capture).front();
    }
}
