// BLIF import into family netlists: classes, masks in the family bit order,
// registers, clocks, pins, names, errors and the bench netlists.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"
#include "suite/sim/sim.h"
#include "tests/test_support.h"

namespace {

std::unique_ptr<CDB_ATOM_NETLIST> import_text(const std::string& text, int family, HDB_NAME_MGR* names,
                                              BLIF_ERROR* err) {
    BLIF_READ_OPTIONS opt;
    opt.max_lut_inputs = 64;
    auto d = blif_read_text(text, "in.blif", opt, err);
    if (!d) return nullptr;
    return blif_import_design(*d, family, err, names);
}

std::string name_of(const CDB_ATOM_NODE* n) { return n->get_instance_name()->get_hpath_to_root(); }

// The atom named `name` (first in list order), or null.
CDB_ATOM_NODE* find_atom(const CDB_ATOM_NETLIST& nl, const std::string& name) {
    for (CDB_ATOM_NODE* n : nl)
        if (n->get_instance_name() && name_of(n) == name) return n;
    return nullptr;
}

const char* const k_and_latch =
    ".model t\n"
    ".inputs a b clk\n"
    ".outputs y q\n"
    ".names a b y\n"
    "11 1\n"
    ".latch y q re clk 1\n"
    ".end\n";

struct FAMILY_CASE {
    int family;
    const char* lut_class;
    const char* reg_class;
    uint64_t and_mask;  // mask of "a & b" as stored
    int reg_atom_type;
};

TEST(BlifImport, EveryFamilyUsesItsClassesAndBitOrder) {
    const FAMILY_CASE cases[] = {
        {6, "CDB_ATOM_BLV_LCELL_COMB", "CDB_ATOM_BLV_LCELL_FF", 0x1111111111111111ull, 1},
        {12, "CDB_ATOM_POMA_LCELL_COMB", "CDB_ATOM_POMA_FF", 0x8888ull, 390},
        {13, "CDB_ATOM_TOVANEII_LCELL_COMB", "CDB_ATOM_TOVANEII_LCELL_FF", 0x8888ull, 308},
        {27, "CDB_ATOM_DORREL_LCELL_COMB", "CDB_ATOM_DORREL_LCELL_FF", 0x8888888888888888ull, 322},
        {38, "CDB_ATOM_NQB_LCELL_COMB", "CDB_ATOM_GALDRIC_FF", 0x1111111111111111ull, 390},
        {39, "CDB_ATOM_POMA_LCELL_COMB", "CDB_ATOM_POMA_FF", 0x8888ull, 390},
        {43, "CDB_ATOM_PELLONV_LCELL_COMB", "CDB_ATOM_PELLONV_FF", 0x1111111111111111ull, 390},
        {45, "CDB_ATOM_NQB_LCELL_COMB", "CDB_ATOM_NQB_FF", 0x1111111111111111ull, 390},
        {46, "CDB_ATOM_VEXAN_LCELL_COMB", "CDB_ATOM_VEXAN_FF", 0x1111111111111111ull, 390},
    };
    for (const FAMILY_CASE& c : cases) {
        SCOPED_TRACE(c.family);
        HDB_NAME_MGR names;
        BLIF_ERROR err;
        auto nl = import_text(k_and_latch, c.family, &names, &err);
        ASSERT_TRUE(nl) << err.to_string();
        EXPECT_TRUE(nl->verify().empty());
        // 3 input pins, 2 output pins, 1 clock buffer, 1 LUT, 1 register.
        EXPECT_EQ(nl->size(), 8u);
        CDB_ATOM_NODE* lut = find_atom(*nl, "y~comb");  // "y" is the output pin
        ASSERT_TRUE(lut);
        EXPECT_STREQ(lut->get_class_name(), c.lut_class);
        EXPECT_EQ(lut->get_lutmask_value(), c.and_mask);
        if (lut->get_lut_input_count() == 4) {
            EXPECT_TRUE(lut->test_bit(CDB_ATOM_BIT_DATAC_IS_DATA));
        }
        CDB_ATOM_NODE* reg = find_atom(*nl, "q~reg");
        ASSERT_TRUE(reg);
        EXPECT_STREQ(reg->get_class_name(), c.reg_class);
        EXPECT_EQ(reg->get_atom_type(), c.reg_atom_type);
        EXPECT_EQ(reg->get_power_up(), CDB_POWER_UP_HIGH);
        // Register data from the LUT output, clock through the clock buffer.
        CDB_ATOM_ITERM* d = reg->get_input_term_by_type(DB_REGIN);
        ASSERT_TRUE(d && d->get_source());
        EXPECT_EQ(d->get_source()->get_my_node(), lut);
        CDB_ATOM_ITERM* clk = reg->get_input_term_by_type(DB_CLOCK);
        ASSERT_TRUE(clk && clk->get_source());
        CDB_ATOM_NODE* buf = clk->get_source()->get_my_node();
        EXPECT_TRUE(buf->is_clkbuf());
        EXPECT_EQ(name_of(buf), "clk~clkbuf");
        EXPECT_EQ(clk->get_global_type(), CDB_GLOBAL_TYPE_GLOBAL_CLOCK);
        // No clear: the active-low DB_CLEAR stays open and reads inactive.
        const CDB_ATOM_ITERM* clr = reg->get_input_term_by_type(DB_CLEAR);
        EXPECT_FALSE(clr && clr->is_connected());
        EXPECT_TRUE(reg->get_default_input_value(DB_CLEAR));
        CDB_ATOM_ITERM* buf_in = buf->get_input_term_by_type(DB_CLKBUF_IN);
        ASSERT_TRUE(buf_in && buf_in->get_source());
        EXPECT_EQ(name_of(buf_in->get_source()->get_my_node()), "clk");
        // Pins: inputs drive from DB_PIN_OUT, outputs read on DB_IO_DATAIN.
        CDB_ATOM_NODE* out_y = find_atom(*nl, "y");
        ASSERT_TRUE(out_y && out_y->is_pin());
        ASSERT_TRUE(out_y->get_input_term_by_type(DB_IO_DATAIN));
        EXPECT_EQ(out_y->get_input_term_by_type(DB_IO_DATAIN)->get_source(), lut->get_output_term_by_type(DB_COMB_OUT));
        EXPECT_EQ(lut->get_output_term_by_type(DB_COMB_OUT)->get_instance_name()->get_hpath_to_root(), "y");
        // An output pin has its pad output term (the timing netlist's keeper
        // stands for it): unconnected, named like the pin.  An input pin has none.
        CDB_ATOM_OTERM* pad = out_y->get_output_term_by_type(DB_PADOUT);
        ASSERT_TRUE(pad);
        EXPECT_FALSE(pad->has_fanout());
        EXPECT_EQ(pad->get_instance_name(), out_y->get_instance_name());
        EXPECT_EQ(out_y->get_output_term_by_type(DB_PIN_OUT), nullptr);
        CDB_ATOM_NODE* in_clk = find_atom(*nl, "clk");
        ASSERT_TRUE(in_clk && in_clk->is_pin());
        EXPECT_EQ(in_clk->get_output_term_by_type(DB_PADOUT), nullptr);
        EXPECT_NE(in_clk->get_output_term_by_type(DB_PIN_OUT), nullptr);
        if (c.family == 6) {
            EXPECT_STREQ(out_y->get_class_name(), "CDB_ATOM_BLV_IO");
        }
        if (c.family == 27) {
            EXPECT_STREQ(buf->get_class_name(), "CDB_ATOM_DORREL_CLKBUF");
        }
        SIM_ATOM_COUNTS counts = sim_count_atoms(*nl);
        EXPECT_EQ(counts.luts, 1);
        EXPECT_EQ(counts.registers, 1);
        EXPECT_EQ(counts.pins, 5);
        EXPECT_EQ(counts.clock_buffers, 1);
        EXPECT_EQ(counts.total, 8);
    }
}

TEST(BlifImport, KesminPacksACoverWithItsLatch) {
    // y feeds latch q and an output: one cell, which keeps its combinational
    // output; z feeds only latch r: no combinational output; latch s reads an
    // input and latch u reads y (whose cell holds q already): registers alone.
    const char* text =
        ".model t\n.inputs a b clk\n.outputs y q r s u\n"
        ".names a b y\n11 1\n"
        ".names a b z\n10 1\n"
        ".latch y q re clk 0\n"
        ".latch z r re clk 0\n"
        ".latch a s re clk 1\n"
        ".latch y u re clk 0\n"
        ".end\n";
    HDB_NAME_MGR names;
    BLIF_ERROR err;
    auto nl = import_text(text, 51, &names, &err);
    ASSERT_TRUE(nl) << err.to_string();
    EXPECT_TRUE(nl->verify().empty());
    auto* q = dynamic_cast<CDB_ATOM_KSM_LCELL*>(find_atom(*nl, "q~reg"));
    ASSERT_TRUE(q);
    ASSERT_TRUE(q->get_output_term_by_type(DB_COMB_OUT));
    EXPECT_EQ(q->get_register_output(), q->get_output_term_by_type(DB_REG_OUT));
    EXPECT_EQ(q->get_lutmask_value(), 0x8888u);
    EXPECT_TRUE(q->test_bit(CDB_ATOM_BIT_DATAC_IS_DATA));
    EXPECT_FALSE(q->test_bit(CDB_ATOM_BIT_DATAC_IS_CIN));
    auto* r = dynamic_cast<CDB_ATOM_KSM_LCELL*>(find_atom(*nl, "r~reg"));
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->get_output_term_by_type(DB_COMB_OUT));
    EXPECT_TRUE(r->get_register_output());
    EXPECT_EQ(r->get_lutmask_value(), 0x2222u);
    auto* s = dynamic_cast<CDB_ATOM_KSM_LCELL*>(find_atom(*nl, "s~reg"));
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->is_synch_load_always_active());
    ASSERT_TRUE(s->get_input_term_by_type(DB_SYNCH_DATA));
    EXPECT_EQ(name_of(s->get_input_term_by_type(DB_SYNCH_DATA)->get_source()->get_my_node()), "a");
    EXPECT_EQ(s->get_power_up(), CDB_POWER_UP_HIGH);
    auto* u = dynamic_cast<CDB_ATOM_KSM_LCELL*>(find_atom(*nl, "u~reg"));
    ASSERT_TRUE(u);
    EXPECT_TRUE(u->is_synch_load_always_active());
    EXPECT_EQ(u->get_input_term_by_type(DB_SYNCH_DATA)->get_source(), q->get_output_term_by_type(DB_COMB_OUT));
    SIM_ATOM_COUNTS counts = sim_count_atoms(*nl);
    EXPECT_EQ(counts.luts, 2);
    EXPECT_EQ(counts.registers, 4);
    EXPECT_EQ(counts.pins, 8);
    EXPECT_EQ(counts.total, 8 + 1 + 4);
}

TEST(BlifImport, NamesStayUniqueAndFallingEdgeIsInverted) {
    const char* text =
        ".model t\n.inputs a clk y~comb\n.outputs a y\n"
        ".names a y~comb y\n11 1\n"
        ".latch y q fe clk 0\n"
        ".latch q p\n"  // no clock
        ".subckt ram addr=y dout=w\n"
        ".subckt ram addr=w dout=v\n"
        ".names v p z\n11 1\n"
        ".end\n";
    HDB_NAME_MGR names;
    BLIF_ERROR err;
    auto nl = import_text(text, 27, &names, &err);
    ASSERT_TRUE(nl) << err.to_string();
    EXPECT_TRUE(nl->verify().empty());
    std::vector<std::string> atom_names;
    for (CDB_ATOM_NODE* n : *nl)
        if (!n->is_pin()) atom_names.push_back(name_of(n));
    // Pins "a" (input and output share the port name), "clk", "y~comb", "y".
    std::vector<std::string> expected = {"clk~clkbuf", "y~comb~2", "z", "q", "p", "ram", "ram~bb"};
    EXPECT_EQ(atom_names, expected);
    CDB_ATOM_NODE* q = find_atom(*nl, "q");
    ASSERT_TRUE(q);
    EXPECT_TRUE(q->get_input_term_by_type(DB_CLOCK)->is_inverted());
    CDB_ATOM_NODE* p = find_atom(*nl, "p");
    EXPECT_FALSE(p->get_input_term_by_type(DB_CLOCK));
    EXPECT_EQ(p->get_power_up(), CDB_POWER_UP_UNKNOWN);
    CDB_ATOM_NODE* bb = find_atom(*nl, "ram");
    ASSERT_TRUE(bb && bb->is_black_box());
    EXPECT_EQ(static_cast<CDB_ATOM_BLACK_BOX*>(bb)->get_model_name(), "ram");
    ASSERT_TRUE(bb->get_input_term_by_type(DB_DATA_A, 0));
    ASSERT_TRUE(bb->get_output_term_by_type(DB_DATA_OUT, 0));
    EXPECT_EQ(bb->get_output_term_by_type(DB_DATA_OUT, 0)->get_instance_name()->get_hpath_to_root(), "w");
}

// What one job of a host makes of k_and_latch on family 27: the ids of the
// atoms and their output terms, their names, the name made for a copy of
// the first atom's name, and the ids that atoms and terms made after the
// job take.
struct JOB_NUMBERING {
    std::vector<int> ids;
    std::vector<std::string> names;
    std::string made;
    int atom_id_after = 0;
    int oterm_id_after = 0;
};

// Runs a job: with fresh state the job has its own name manager and hands
// its ids back when it ends, as the host makes them with each job;
// otherwise its names go to `shared` and its ids stay taken.
JOB_NUMBERING import_as_a_job(bool fresh_state, HDB_NAME_MGR* shared) {
    JOB_NUMBERING out;
    {
        std::unique_ptr<HDB_SCOPED_NAME_MGR> names(fresh_state ? new HDB_SCOPED_NAME_MGR() : nullptr);
        std::unique_ptr<CDB_SCOPED_ID_COUNTERS> ids(fresh_state ? new CDB_SCOPED_ID_COUNTERS() : nullptr);
        BLIF_ERROR err;
        auto nl = import_text(k_and_latch, 27, fresh_state ? nullptr : shared, &err);
        EXPECT_TRUE(nl) << err.to_string();
        if (!nl) return out;
        // A netlist file with larger ids moves the counters on; those go
        // back with the job too.
        cdb_advance_id_counter(CDB_ID_KIND::ATOM, CDB_ATOM_NODE::s_next_id + 1000);
        for (CDB_ATOM_NODE* n : *nl) {
            out.ids.push_back(n->get_id());
            out.names.push_back(name_of(n));
            for (const CDB_ATOM_OTERM* o : n->get_output_terms())
                if (o) out.ids.push_back(o->get_id());
        }
        HDB_INSTANCE_NAME* made =
            HDB_INSTANCE_NAME::create_synthesized_name((*nl->begin())->get_instance_name(), "_DUP");
        out.made = made ? made->get_hpath_to_root() : "";
    }
    // The probe gives its own ids back too.
    CDB_SCOPED_ID_COUNTERS probe;
    CDB_ATOM_NODE* atom = CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_DORREL_LCELL_COMB");
    EXPECT_TRUE(atom);
    if (!atom) return out;
    atom->setup();
    out.atom_id_after = atom->get_id();
    CDB_ATOM_OTERM* o = atom->add_output_term(DB_COMB_OUT, 0, nullptr);
    out.oterm_id_after = o ? o->get_id() : -1;
    atom->release();
    return out;
}

// A host that runs jobs one after another (physopt_run's jobs) makes a name
// manager and the id counters' scope with each job: the second job numbers
// and names its netlist as the first did, where without them its atoms
// follow the first job's and the names it makes take "~1".
TEST(BlifImport, EachJobNumbersAndNamesItsNetlistAfresh) {
    const JOB_NUMBERING first = import_as_a_job(true, nullptr);
    const JOB_NUMBERING second = import_as_a_job(true, nullptr);
    ASSERT_FALSE(first.ids.empty());
    EXPECT_EQ(second.ids, first.ids);
    EXPECT_EQ(second.names, first.names);
    EXPECT_EQ(first.made, "a_DUP");
    EXPECT_EQ(second.made, "a_DUP");
    // The ids after the job are the ones the job started from.
    EXPECT_EQ(first.atom_id_after, first.ids.front());
    EXPECT_EQ(second.atom_id_after, first.ids.front());
    EXPECT_EQ(first.oterm_id_after, first.ids[1]);

    HDB_NAME_MGR shared;
    const JOB_NUMBERING kept = import_as_a_job(false, &shared);
    const JOB_NUMBERING after_kept = import_as_a_job(false, &shared);
    EXPECT_EQ(kept.names, after_kept.names);
    EXPECT_GT(after_kept.ids.front(), kept.ids.back());
    EXPECT_EQ(after_kept.made, "a_DUP~1");
}

struct IMPORT_ERROR_CASE {
    const char* what;
    const char* text;
    int family;
    int line;
    const char* fragment;
};

// The models an import does not read: every model after the first that
// holds contents, in file order; a black-box declaration, which an instance
// of the top model reads, is none of them.
TEST(BlifImport, UnreadModelsAreTheFurtherModelsWithContents) {
    const std::string top = ".model top\n.inputs a b\n.outputs y\n.names a b y\n11 1\n.end\n";
    const std::string box = ".model box\n.inputs c\n.outputs z\n.blackbox\n.end\n";
    const std::string second = ".model second\n.inputs c\n.outputs z\n.names c z\n0 1\n.end\n";
    const std::string third = ".model third\n.inputs c\n.outputs z\n.names c z\n1 1\n.end\n";
    const struct {
        std::string text;
        std::vector<std::string> unread;
    } cases[] = {
        {top, {}},
        {top + box, {}},
        {top + second, {"second"}},
        {top + second + box + third, {"second", "third"}},
    };
    for (const auto& c : cases) {
        BLIF_ERROR err;
        const std::unique_ptr<BLIF_DESIGN> design = blif_read_text(c.text, "in.blif", BLIF_READ_OPTIONS{}, &err);
        ASSERT_NE(design, nullptr) << err.to_string();
        std::vector<std::string> unread;
        for (const BLIF_MODEL* model : blif_unread_models(*design)) unread.push_back(model->name);
        EXPECT_EQ(unread, c.unread) << c.text;
    }
}

TEST(BlifImport, ErrorsLoadNothing) {
    const IMPORT_ERROR_CASE cases[] = {
        {"too wide for a 4-LUT family", ".model t\n.inputs a b c d e\n.outputs y\n.names a b c d e y\n11111 1\n.end\n",
         12, 4, "family 12 allows at most 4"},
        {"too wide for a 6-LUT family",
         ".model t\n.inputs a b c d e f g\n.outputs y\n.names a b c d e f g y\n1111111 1\n.end\n", 27, 4,
         "allows at most 6"},
        {"level-sensitive latch", ".model t\n.inputs a en\n.outputs q\n.latch a q ah en 0\n.end\n", 27, 4,
         "level-sensitive"},
        {"name with an empty level", ".model t\n.inputs a||b\n.outputs y\n.names a||b y\n1 1\n.end\n", 27, 2,
         "cannot be an instance name"},
        {"black-box top model", ".model t\n.inputs a\n.outputs b\n.blackbox\n.end\n", 27, 1, "is a black box"},
        {"unknown family", ".model t\n.inputs a\n.outputs a\n.end\n", 99, 0, "family 99 is not supported"},
    };
    for (const IMPORT_ERROR_CASE& c : cases) {
        SCOPED_TRACE(c.what);
        HDB_NAME_MGR names;
        BLIF_ERROR err;
        int next_id = CDB_ATOM_NODE::s_next_id;
        auto nl = import_text(c.text, c.family, &names, &err);
        EXPECT_FALSE(nl);
        EXPECT_EQ(err.line, c.line) << err.to_string();
        EXPECT_NE(err.text.find(c.fragment), std::string::npos) << err.to_string();
        EXPECT_EQ(err.file, "in.blif");
        // Errors are found before any atom is made.
        EXPECT_EQ(CDB_ATOM_NODE::s_next_id, next_id);
    }
    // The file form reads with the family's LUT size.
    BLIF_ERROR err;
    EXPECT_FALSE(blif_import_file(testing::TempDir() + "/missing.blif", 12, &err));
    EXPECT_NE(err.to_string().find("missing.blif: cannot open"), std::string::npos);
}

struct BENCH_CASE {
    const char* file;
    int family;
    long luts;  // .names covers of the file, constants included
    long registers;
    long pins;  // inputs + outputs of the file
};

TEST(BlifImport, BenchNetlistsImport) {
    // LUT and register counts of ../shared/bench/README.md; vga_lcd_k6 holds
    // 24009 covers (the README says 24056).
    const BENCH_CASE cases[] = {
        {"mcnc_frisc_k4.blif.gz", 12, 3539, 886, 20 + 116},
        {"mcnc_elliptic_k6.blif.gz", 27, 2168, 1122, 131 + 114},
        {"sha1_k6.blif.gz", 27, 1648, 893, 38 + 36},
        {"vga_lcd_k6.blif.gz", 27, 24009, 17055, 89 + 109},
    };
    for (const BENCH_CASE& c : cases) {
        SCOPED_TRACE(c.file);
        PHYSOPT_REQUIRE_BENCH_FILE_IN_LOOP(path, c.file);
        HDB_NAME_MGR names;
        BLIF_ERROR err;
        auto t0 = std::chrono::steady_clock::now();
        auto nl = blif_import_file(path, c.family, &err, &names);
        double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ASSERT_TRUE(nl) << err.to_string();
        std::printf("  %s -> family %d: %zu atoms in %.3f s\n", c.file, c.family, nl->size(), sec);
        SIM_ATOM_COUNTS counts = sim_count_atoms(*nl);
        EXPECT_EQ(counts.luts, c.luts);
        EXPECT_EQ(counts.registers, c.registers);
        EXPECT_EQ(counts.pins, c.pins);
        EXPECT_EQ(counts.black_boxes, 0);
        EXPECT_EQ(counts.other, 0);
        EXPECT_TRUE(nl->verify().empty());
    }
}

}  // namespace

namespace {

// The atom class and its family as the database has them (the atom is made
// and freed; the id counter is put back).
int class_family_of(const char* class_name) {
    const int next_id = CDB_ATOM_NODE::s_next_id;
    CDB_ATOM_NODE* node = CDB_ATOM_NODE::create_by_class_name(class_name);
    EXPECT_TRUE(node) << class_name;
    int family = node ? node->get_family() : -1;
    if (node) node->release();
    CDB_ATOM_NODE::s_next_id = next_id;
    return family;
}

}  // namespace

// The family table names real classes with their right family codes; a
// family accepts exactly the class families of its row and family-neutral
// classes (family 38 builds LUT cells of family 45, family 39 everything from
// family 12).
TEST(BlifImport, FamilyTableMatchesTheDatabase) {
    const int families[] = {6, 12, 13, 27, 38, 39, 43, 45, 46, 51};
    for (int f : families) {
        SCOPED_TRACE(f);
        const BLIF_FAMILY_CLASSES* row = blif_import_family_classes(f);
        ASSERT_TRUE(row);
        EXPECT_TRUE(blif_import_supports_family(f));
        for (const BLIF_ATOM_CLASS* c : {&row->pin, &row->clock_buffer, &row->lut, &row->reg}) {
            EXPECT_EQ(class_family_of(c->name), c->family) << c->name;
            EXPECT_TRUE(blif_import_family_uses_class_family(f, c->family));
        }
        EXPECT_TRUE(blif_import_family_uses_class_family(f, 0));
    }
    EXPECT_EQ(blif_import_family_classes(7), nullptr);
    EXPECT_FALSE(blif_import_family_uses_class_family(7, 0));
    struct USE {
        int family, class_family;
        bool uses;
    } uses[] = {{38, 45, true}, {38, 38, true}, {38, 12, false}, {39, 12, true}, {39, 39, false},
                {43, 43, true}, {43, 45, false}, {12, 39, false}, {27, 6, false}, {51, 51, true}};
    for (const USE& u : uses)
        EXPECT_EQ(blif_import_family_uses_class_family(u.family, u.class_family), u.uses)
            << u.family << " " << u.class_family;
}

namespace {

// A netlist text and the one import warning it gives (null: none).
struct WARNING_CASE {
    const char* text;
    const char* warning;
};

// Each case imported on a 4-input, a 6-input and the kesmin family: a
// netlist that verifies, and exactly the case's warning (message `id`) or
// no message at all.
template <size_t N>
void expect_one_import_warning(const WARNING_CASE (&cases)[N], const char* id) {
    for (int family : {12, 27, 51}) {
        for (const WARNING_CASE& c : cases) {
            SCOPED_TRACE(std::to_string(family) + ": " + c.text);
            MSG_CAPTURE capture;
            HDB_NAME_MGR names;
            BLIF_ERROR err;
            auto nl = import_text(c.text, family, &names, &err);
            ASSERT_TRUE(nl) << err.to_string();
            EXPECT_TRUE(nl->verify().empty());
            EXPECT_EQ(capture.count_id(id), c.warning ? 1 : 0);
            EXPECT_EQ(capture.messages().size(), c.warning ? 1u : 0u);
            if (c.warning && !capture.messages().empty()) {
                EXPECT_EQ(capture.messages()[0].severity, MSG_SEVERITY_WARNING);
                EXPECT_EQ(capture.messages()[0].text, c.warning);
            }
        }
    }
}

}  // namespace

// Latches in the short form (no type, no clock) are imported without a
// clock, with one warning that counts them and names the first; a latch
// that states its clock, or "NIL" for none, gives no warning.
TEST(BlifImport, ShortFormLatchesWarnOnce) {
    const WARNING_CASE cases[] = {
        {".model t\n.inputs a\n.outputs y\n.names a q d\n11 1\n.latch d q 0\n.names q y\n1 1\n.end\n",
         "in.blif:6: the latch 'q' has no clock (the short form '.latch IN OUT INIT'): its register is not timed; give "
         "it a clock as '.latch IN OUT re CLK INIT'"},
        {".model t\n.inputs a clk\n.outputs y\n.latch a p re clk 0\n.latch p q\n.latch q r 1\n.names r y\n1 1\n.end\n",
         "in.blif:5: 2 latches have no clock (the short form '.latch IN OUT INIT'), among them 'q': their registers "
         "are not timed; give each a clock as '.latch IN OUT re CLK INIT'"},
        {".model t\n.inputs a clk\n.outputs q\n.latch a q re clk 0\n.end\n", nullptr},
        {".model t\n.inputs a\n.outputs q\n.latch a q re NIL 0\n.end\n", nullptr},
    };
    expect_one_import_warning(cases, "WBLIF_UNCLOCKED_LATCHES");
}

// A combinational loop is imported as it is, with one warning naming the
// number of atoms on loops and the first of them in file order.
TEST(BlifImport, CombinationalLoopsImportWithOneWarning) {
    const WARNING_CASE cases[] = {
        // y -> w -> z -> y, and u reads the loop without being on it.
        {".model t\n.inputs a\n.outputs u\n.names a z y\n11 1\n.names y w\n0 1\n.names w z\n1 1\n"
         ".names y u\n1 1\n.end\n",
         "in.blif:4: the netlist has a combinational loop of 3 atoms, among them 'y'; imported as it is (the timing "
         "analysis breaks loops)"},
        // A cover reading itself, and a second loop of two.
        {".model t\n.inputs a\n.outputs o\n.names a s s\n11 1\n.names a q p\n1- 1\n.names p q\n0 1\n"
         ".names s p o\n11 1\n.end\n",
         "in.blif:4: the netlist has 2 combinational loops of 3 atoms in all, among them 's'; imported as it is (the "
         "timing analysis breaks loops)"},
        // Through a latch: no loop.  The output pin takes the name "y": the
        // LUT is "y~comb".
        {".model t\n.inputs a clk\n.outputs y\n.names a q y\n11 1\n.latch y q re clk 0\n.end\n", nullptr},
        {".model t\n.inputs a\n.outputs y\n.names a w y\n11 1\n.names y w\n1 1\n.end\n",
         "in.blif:4: the netlist has a combinational loop of 2 atoms, among them 'y~comb'; imported as it is (the "
         "timing analysis breaks loops)"},
    };
    expect_one_import_warning(cases, "WBLIF_COMBINATIONAL_LOOP");
}
