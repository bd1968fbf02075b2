// Register remuxing: recognition of demultiplexing LUTs, the checks around
// it and the statistics report.
#include <algorithm>
#include <map>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_parameter_keys.h"
#include "db/ruve/ruve_remux.h"
#include "db/ruve/ruve_retiming_6lut.h"
#include "suite/cfg/cfg.h"
#include "tests/ruve/ruve_algorithm_test_support.h"
#include "tests/ruve/ruve_lutmask_test_support.h"
#include "tests/ruve/ruve_retiming_test_support.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/ruve/ruve_util_test_support.h"
#include "tests/ruve/ruve_remux_controls.h"
#include "tests/test_support.h"
#include "db/ruve/ruve_family_factory.h"
#include "db/ruve/ruve_netlist_sweeper.h"
#include "suite/cdbio/cdbio.h"
#include "suite/sim/sim.h"
#include "tests/scoped_temp_cwd.h"

namespace {

using ruve_test::error_texts;
using ruve_test::TRACE_CAPTURE;

using ruve_lutmask_test::api_of_family;
using ruve_lutmask_test::mirror;

// A LUT whose output drives the data input of register R, input k driven by
// register S_k, or by R itself on the feedback input.
struct MUX {
    explicit MUX(int family_code) : family(family_code) {
        const bool dorrel = family == 27;
        const char* comb = dorrel ? "CDB_ATOM_DORREL_LCELL_COMB" : "CDB_ATOM_BLV_LCELL_COMB";
        const char* ff = dorrel ? "CDB_ATOM_DORREL_LCELL_FF" : "CDB_ATOM_BLV_LCELL_FF";
        lut = atoms.make(comb);
        reg = atoms.make(ff);
        into_reg = atoms.link(lut, DB_COMB_OUT, reg, DB_REGIN);
        for (int k = 0; k < 6; ++k) {
            sources[k] = atoms.make(ff);
            // Inputs are addressed by adding k to DB_DATA_A, which needs the six data ports to be
            // consecutive enumerators. The same assumption lies behind index_of further down.
            inputs[k] = atoms.link(sources[k], DB_REG_OUT, lut, DB_INPUT_PORT_TYPE(DB_DATA_A + k));
        }
    }
    // The feedback on input fb (-1: none).
    void feedback(int fb) {
        // All six inputs are reconnected on each call, so a feedback left by an earlier case is
        // undone. With fb = -1 no k matches, and each input returns to its own source register.
        for (int k = 0; k < 6; ++k)
            inputs[k]->insert_fanin(atoms.output(k == fb ? reg : sources[k], DB_REG_OUT));
    }
    // The mask, given in natural order, stored in the family's order.
    void mask(uint64_t natural) {
        // Family 6 stores the table with its bits in reverse order, so the entry for input value v
        // sits at bit 63 - v. Natural 0xFFFF0000AAAAAAAA is stored as 0x555555550000FFFF. Tests
        // can thus use one natural mask for both families.
        lut->set_lutmask(CDB_LUTMASK(6, family == 6 ? mirror(natural) : natural), false);
    }
    int family;
    ruve_test::DETACHED_ATOMS atoms;
    CDB_ATOM_NODE* lut;
    CDB_ATOM_NODE* reg;
    CDB_ATOM_ITERM* into_reg;
    CDB_ATOM_NODE* sources[6];
    CDB_ATOM_ITERM* inputs[6];
};

// Roles of a mux (-1: absent).
struct ROLES {
    // Values 0 to 5 stand for data inputs A to F. A feedback goes with an enable and an sdata with
    // an sload; mask_of reads the partner without a check of its own.
    int datain = -1, feedback = -1, enable = -1, sclr = -1, sload = -1, sdata = -1;
    bool enable_inverted = false, sclr_inverted = false;
};

// Q_next = enable ? (sclr ? 0 : (sload ? sdata : datain)) : Q, natural order.
uint64_t mask_of(const ROLES& r) {
    uint64_t mask = 0;
    // Bit v of the mask is the output when input k carries bit k of v. With datain on A, feedback
    // on B and enable on C, values 2 and 3 hold Q = 1 and values 5 and 7 pass A = 1, so the low
    // byte is 0xAC.
    for (int v = 0; v < 64; ++v) {
        auto x = [v](int k) { return (v >> k) & 1; };
        // The steps run from the weakest control to the strongest, each overwriting the one
        // before: load replaces the data, clear beats load, and an inactive enable beats both. The
        // datain role must be present, since a shift by -1 is undefined.
        int out = x(r.datain);
        if (r.sload >= 0 && x(r.sload)) out = x(r.sdata);
        if (r.sclr >= 0 && x(r.sclr) != int(r.sclr_inverted)) out = 0;
        if (r.enable >= 0 && x(r.enable) == int(r.enable_inverted)) out = x(r.feedback);
        if (out) mask |= uint64_t(1) << v;
    }
    return mask;
}

// DB_MAX_INPUT_PORT_TYPE marks an absent role and becomes -1.
int index_of(DB_INPUT_PORT_TYPE port) { return port == DB_MAX_INPUT_PORT_TYPE ? -1 : int(port) - DB_DATA_A; }

ROLES roles_of(const RUVE_REMUX_TEMPLATE_MUX& t) {
    ROLES r;
    r.datain = index_of(t.datain);
    r.feedback = index_of(t.feedback);
    r.enable = index_of(t.enable);
    r.sclr = index_of(t.sclr);
    r.sload = index_of(t.sload);
    r.sdata = index_of(t.sdata);
    // A flag is taken over when its role is present and is false otherwise, so a leftover
    // inversion on an absent enable or clear cannot make two equal muxes compare as different.
    r.enable_inverted = r.enable >= 0 && t.enable_inverted;
    r.sclr_inverted = r.sclr >= 0 && t.sclr_inverted;
    return r;
}

bool same_roles(const ROLES& a, const ROLES& b) {
    return a.datain == b.datain && a.feedback == b.feedback && a.enable == b.enable && a.sclr == b.sclr &&
           a.sload == b.sload && a.sdata == b.sdata && a.enable_inverted == b.enable_inverted &&
           a.sclr_inverted == b.sclr_inverted;
}

// Every mux of distinct inputs: 6,906 role sets.
std::vector<ROLES> every_mux() {
    // Index -1 leaves a control out; otherwise one number packs its inputs. For the enable, e = 27
    // unpacks to feedback 2, enable 1 and inverted; for the load, l = 9 gives sload 1 and sdata 3.
    // With the data input fixed there are 1151 valid choices, and 6 times 1151 is 6906.
    std::vector<ROLES> out;
    for (int d = 0; d < 6; ++d)
        for (int e = -1; e < 6 * 6 * 2; ++e)
            for (int c = -1; c < 6 * 2; ++c)
                for (int l = -1; l < 6 * 6; ++l) {
                    ROLES r;
                    r.datain = d;
                    if (e >= 0) r.feedback = e / 12, r.enable = (e / 2) % 6, r.enable_inverted = e % 2;
                    if (c >= 0) r.sclr = c / 2, r.sclr_inverted = c % 2;
                    if (l >= 0) r.sload = l / 6, r.sdata = l % 6;
                    std::vector<int> used;
                    for (int k : {r.datain, r.feedback, r.enable, r.sclr, r.sload, r.sdata})
                        if (k >= 0) used.push_back(k);
                    // After sorting, equal inputs are neighbours, so adjacent_find exposes a role
                    // set that uses one input twice, and that set is dropped.
                    std::sort(used.begin(), used.end());
                    if (std::adjacent_find(used.begin(), used.end()) == used.end()) out.push_back(r);
                }
    return out;
}

class RuveRemuxRecognition : public ::testing::TestWithParam<int> {};

TEST_P(RuveRemuxRecognition, EveryBuiltMuxIsRecognisedAndRebuilt) {
    const int family = GetParam();
    MSG_CAPTURE capture;
    RUVE_REMUX remux(api_of_family(family), nullptr);
    EXPECT_EQ(remux.is_mirror_lutmask(), family == 6);
    MUX mux(family);
    const std::vector<ROLES> cases = every_mux();
    ASSERT_EQ(cases.size(), 6906u);
    for (const ROLES& built : cases) {
        const uint64_t natural = mask_of(built);
        // The one mux is reused for all cases, so both its wiring and its mask are set each time.
        // The recogniser needs the wiring as well, because the mask alone does not tell which
        // input is the feedback.
        mux.feedback(built.feedback);
        mux.mask(natural);
        RUVE_REMUX_TEMPLATE_MUX t;
        ASSERT_TRUE(remux.extract_mux_structure(mux.lut, &t)) << std::hex << natural;
        const ROLES read = roles_of(t);
        // The roles read are turned back into a mask and compared first. This proves that the
        // reading computes the same function even where the roles may differ from those built.
        ASSERT_EQ(mask_of(read), natural) << std::hex << natural;
        // Data A with an active-low clear D computes A AND D, as does data D
        // with an active-low clear A: the lower input is read as the clear.
        ROLES swapped = built;
        std::swap(swapped.datain, swapped.sclr);
        // The ambiguity needs a symmetric function. An active-high clear gives A AND NOT D, where
        // the two inputs cannot change places, and with a load the data input matters for one
        // value of sload alone, so neither case is excused.
        const bool ambiguous = built.sclr >= 0 && built.sclr_inverted && built.sload < 0;
        EXPECT_TRUE(same_roles(read, built) || (ambiguous && same_roles(read, swapped))) << std::hex << natural;
    }
    EXPECT_TRUE(capture.internal_errors().empty());
}

INSTANTIATE_TEST_SUITE_P(Families, RuveRemuxRecognition, ::testing::Values(27, 6),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Family" + std::to_string(info.param);
                         });

TEST(RuveRemuxRecognition, MaskFeedbackCases) {
    struct ROW {
        uint64_t mask;  // natural order
        int feedback;
        bool ok;
        const char* signature;
        ROLES roles;
    };
    auto roles = [](int d, int fb, int en, bool en_inv, int clr, int ld, int sd) {
        ROLES r;
        r.datain = d, r.feedback = fb, r.enable = en, r.enable_inverted = en_inv, r.sclr = clr, r.sload = ld,
        r.sdata = sd;
        return r;
    };
    const int A = 0, B = 1, C = 2, D = 3, E = 4, F = 5;
    // The mask 0xACAC... appears twice because its meaning depends on the wiring. With B as
    // feedback it is an enable on C that passes A. Without feedback C is a plain select, B when
    // low and A when high, which is a load with datain B and sdata A.
    const ROW rows[] = {
        {0x0CAC0CAC0CAC0CACull, B, true, "E.C.-", roles(A, B, C, false, D, -1, -1)},
        {0x0CFC0C0C0CAC0CACull, B, true, "E.C.L", roles(A, B, C, false, D, F, E)},
        {0xACACACACACACACACull, B, true, "E.-.-", roles(A, B, C, false, -1, -1, -1)},
        {0xACACACACACACACACull, -1, true, "-.-.L", roles(B, -1, -1, false, -1, C, A)},
        {0xCACACACACACACACAull, B, true, "E'.-.-", roles(A, B, C, true, -1, -1, -1)},
        {0xFFFF0000AAAAAAAAull, -1, true, "-.-.L", roles(A, -1, -1, false, -1, F, E)},
        {0x00AA00AA00AA00AAull, -1, true, "-.C.-", roles(A, -1, -1, false, D, -1, -1)},
        {0x5555555555555555ull, -1, false, "", ROLES()},  // not A
        {0x0000000000000000ull, -1, false, "", ROLES()},  // a constant
        {0xAAAAAAAAAAAAAAAAull, B, false, "", ROLES()},   // feedback without an enable cofactor
    };
    for (int family : {27, 6}) {
        RUVE_REMUX remux(api_of_family(family), nullptr);
        MUX mux(family);
        for (const ROW& row : rows) {
            SCOPED_TRACE(std::to_string(family) + " " + std::to_string(row.mask));
            mux.feedback(row.feedback);
            mux.mask(row.mask);
            RUVE_REMUX_TEMPLATE_MUX t;
            // An assertion is used because the role comparison below makes sense only for a mux
            // that was recognised as the row expects.
            ASSERT_EQ(remux.extract_mux_structure(mux.lut, &t), row.ok);
            if (row.ok) {
                EXPECT_EQ(t.signature(), row.signature);
                EXPECT_TRUE(same_roles(roles_of(t), row.roles));
            }
            // The count is taken between the two calls because the object lives through all rows.
            // check_mux must add one lutmask failure for a rejected mask and none for an accepted
            // one.
            const int failures = remux.get_stats().get_failure_count(RUVE_REMUX_STATS_LUTMASK_CHECK);
            EXPECT_EQ(remux.check_mux(mux.lut, &t), row.ok);
            EXPECT_EQ(remux.get_stats().get_failure_count(RUVE_REMUX_STATS_LUTMASK_CHECK), failures + (row.ok ? 0 : 1));
        }
        // Two inputs fed by the register: no feedback index.
        mux.feedback(B);
        // A second input on the register makes the feedback ambiguous, and the finder gives up
        // instead of choosing the first. Restoring the single connection brings the index back,
        // which shows that the wiring is read afresh on each call.
        mux.inputs[D]->insert_fanin(mux.atoms.output(mux.reg, DB_REG_OUT));
        EXPECT_EQ(remux.find_feedback_index(mux.lut), -1);
        mux.feedback(B);
        EXPECT_EQ(remux.find_feedback_index(mux.lut), B);
    }
}

TEST(RuveRemuxRecognition, RetimingMasksAreRecognisedWithTheirControls) {
    // The masks retiming writes per control set (natural order, family 27).
    struct ROW {
        bool enable, clear, load;
        uint64_t natural;
        uint64_t mirrored;
    };
    // The masks share one layout: A data, B feedback, C enable, D clear, E load data and F load.
    // In the row with the load alone, the lower half, F = 0, repeats A and the upper half, F = 1,
    // follows E.
    const ROW rows[] = {
        {true, true, true, 0x0CFC0C0C0CAC0CACull, 0x3530353030303F30ull},
        {true, true, false, 0x0CAC0CAC0CAC0CACull, 0x3530353035303530ull},
        {false, true, true, 0x00FF000000AA00AAull, 0x550055000000FF00ull},
        {false, true, false, 0x00AA00AA00AA00AAull, 0x5500550055005500ull},
        {true, false, true, 0xFCFC0C0CACACACACull, 0x3535353530303F3Full},
        {true, false, false, 0xACACACACACACACACull, 0x3535353535353535ull},
        {false, false, true, 0xFFFF0000AAAAAAAAull, 0x555555550000FFFFull},
    };
    for (int family : {27, 6}) {
        RUVE_REMUX remux(api_of_family(family), nullptr);
        MUX mux(family);
        for (const ROW& row : rows) {
            SCOPED_TRACE(std::to_string(family) + " " + std::to_string(row.natural));
            // The mirror helper is checked against a written constant, because the family 6 masks
            // pass through it; a wrong helper would otherwise spoil that half of the test.
            ASSERT_EQ(mirror(row.natural), row.mirrored);
            mux.feedback(row.enable ? 1 : -1);
            mux.mask(row.natural);
            RUVE_REMUX_TEMPLATE_MUX t;
            ASSERT_TRUE(remux.check_mux(mux.lut, &t));
            ROLES expected;
            expected.datain = 0;
            if (row.enable) expected.feedback = 1, expected.enable = 2;
            if (row.clear) expected.sclr = 3;
            if (row.load) expected.sdata = 4, expected.sload = 5;
            EXPECT_TRUE(same_roles(roles_of(t), expected));
            // The detached register has no control ports in use, so each template must find the
            // ports it needs available.
            EXPECT_TRUE(remux.check_available_iterms(mux.lut, t));
        }
    }
}

// Register rn with a LUT buffer per control signal, placed.
const char* const DEMUX_BLIF =
    ".model demux\n"
    ".inputs a b e r s d clk\n"
    ".outputs z ebuf rbuf sbuf dbuf\n"
    ".names a b n\n11 1\n"
    ".latch n rn re clk 0\n"
    ".names rn z\n1 1\n"
    ".names e ebuf\n1 1\n"
    ".names r rbuf\n1 1\n"
    ".names s sbuf\n1 1\n"
    ".names d dbuf\n1 1\n"
    ".end\n";

// Register rn of DEMUX_BLIF, placed, with the controls `controls` asks for
// (1 enable, 2 clear, 4 load with its data) driven by the buffers, then
// demultiplexed by retiming into a LUT recorded in the demuxed set.
// `before` is the netlist with its controls, as text, before the demux.
struct DEMUXED {
    // The members are declared so that the temporary directory is entered before the netlist file
    // is written and is left after the placement is gone. Each early return leaves mux null, and
    // ok() then reports that the setup failed.
    DEMUXED(int family, int controls, bool write_log = false) : cwd(true) {
        std::ofstream("demux.blif") << DEMUX_BLIF;
        placed.reset(new ruve_algorithm_test::PLACED(family, "demux.blif", write_log));
        if (!placed->ok()) return;
        std::unique_ptr<RUVE_RETIMING_6LUT> rt(dynamic_cast<RUVE_RETIMING_6LUT*>(
            ruve_retiming_test::make_retiming_leaf(family, placed->api, &parameters)));
        if (!rt) return;
        reg = atom("rn");
        if (!reg) return;
        // The move has to be started before the register is listed as its source;
        // create_mux_for_control_signals then works on a move that is set up.
        rt->init_retiming_move();
        rt->m_nt_sources.push_back(RUVE_NT_NODE_ID(reg->get_id(), 0));
        // The existing term is reused where the register has one, and a new one is added
        // otherwise. The buffer's name must exist in the netlist, since the result of atom is used
        // without a test.
        auto drive = [&](DB_INPUT_PORT_TYPE port, const char* from) {
            CDB_ATOM_ITERM* iterm = reg->get_input_term_by_type(port, 0);
            if (!iterm) iterm = reg->add_input_term(port);
            iterm->insert_fanin(atom(from)->get_output_term_by_type(DB_COMB_OUT));
        };
        if (controls & 1) drive(DB_CLOCK_ENABLE, "ebuf");
        if (controls & 2) drive(DB_SYNCH_CLEAR, "rbuf");
        // The load takes two ports, the select and its data, because one without the other has no
        // meaning. Controls 5, for example, connects enable, load and load data but no clear.
        if (controls & 4) drive(DB_SYNCH_LOAD, "sbuf"), drive(DB_SYNCH_DATA, "dbuf");
        std::string error;
        // The text is taken after the controls are connected and before the mux is made. It is
        // therefore the reference for the demux as well as for a later fold.
        EXPECT_TRUE(cdb_netlist_to_text(*netlist(), &before, &error)) << error;
        luts_before = luts();
        if (rt->create_mux_for_control_signals(reg) != 1) return;
        // Retiming has moved the controls into a LUT in front of the register, so whatever now
        // drives the data input is that mux.
        mux = reg->get_input_term_by_type(DB_REGIN)->get_source()->get_my_node();
    }
    bool ok() const { return mux != nullptr; }
    CDB_ATOM_NETLIST* netlist() const { return placed->compile->get_netlist(); }
    // The name is looked up on the output terms. I/O atoms are skipped because a pad may carry the
    // name of a signal, and callers want the logic atom. An unknown name gives null.
    CDB_ATOM_NODE* atom(const std::string& name) const {
        for (CDB_ATOM_NODE* node : *netlist())
            for (CDB_ATOM_OTERM* o : node->get_output_terms())
                if (o && o->get_instance_name() && o->get_instance_name()->get_hpath_to_root() == name && !node->is_io())
                    return node;
        return nullptr;
    }
    int luts() const {
        int n = 0;
        for (CDB_ATOM_NODE* node : *netlist()) n += node->is_lcell_comb();
        return n;
    }
    std::string text() const {
        std::string out, error;
        EXPECT_TRUE(cdb_netlist_to_text(*netlist(), &out, &error)) << error;
        return out;
    }
    // The source driving the register's port (null when none).
    CDB_ATOM_NODE* control_source(DB_INPUT_PORT_TYPE port) const {
        CDB_ATOM_ITERM* iterm = reg->get_input_term_by_type(port, 0);
        return iterm && iterm->get_source() ? iterm->get_source()->get_my_node() : nullptr;
    }
    // Equal in simulation (seeds 1 and 2) to the netlist before the demux.
    void expect_equivalent_to_before() const {
        // The live netlist is edited in place, so the reference has to be rebuilt from text. A
        // failed assertion here leaves this helper alone, and the calling test goes on.
        std::string error;
        std::unique_ptr<CDB_ATOM_NETLIST> reference = cdb_netlist_from_text(before, "before", &error);
        ASSERT_TRUE(reference) << error;
        for (uint64_t seed : {1u, 2u}) {
            const std::optional<SIM_MISMATCH> m = sim_compare(*reference, *netlist(), 1000, seed);
            EXPECT_FALSE(m.has_value()) << "seed " << seed << ": " << m->text;
        }
    }
    physopt_test::SCOPED_TEMP_CWD cwd;
    RUVE_ALGORITHM_PARAMETERS parameters;
    std::unique_ptr<ruve_algorithm_test::PLACED> placed;
    CDB_ATOM_NODE* reg = nullptr;
    CDB_ATOM_NODE* mux = nullptr;
    std::string before;
    int luts_before = 0;
};

TEST(RuveRemuxRecognition, MuxesThatRetimingBuildsAreAccepted) {
    for (int family : {27, 6})
        for (int controls = 1; controls < 8; ++controls) {
            const bool enable = controls & 1, clear = controls & 2, load = controls & 4;
            SCOPED_TRACE(std::to_string(family) + " controls " + std::to_string(controls));
            DEMUXED d(family, controls);
            ASSERT_TRUE(d.ok());
            EXPECT_TRUE(RUVE_REMUX::is_a_demuxed_node(d.mux));
            RUVE_REMUX remux(d.placed->api, nullptr);
            RUVE_REMUX_TEMPLATE_MUX t;
            ASSERT_TRUE(remux.check_mux(d.mux, &t));
            EXPECT_EQ(t.enable != DB_MAX_INPUT_PORT_TYPE, enable);
            EXPECT_EQ(t.sclr != DB_MAX_INPUT_PORT_TYPE, clear);
            EXPECT_EQ(t.sload != DB_MAX_INPUT_PORT_TYPE, load);
            // The demux took the controls off the register, so the ports a fold would need are
            // free again.
            EXPECT_TRUE(remux.check_available_iterms(d.mux, t));
        }
}

// ---------------------------------------------------------------------------
// Checks around the recogniser
// ---------------------------------------------------------------------------

TEST(RuveRemuxChecks, EachFailureIsTracedAndCountedOnce) {
    struct ROW {
        const char* what;
        RUVE_REMUX_STATS_ENUM kind;
        const char* line;
    };
    const ROW rows[] = {
        {"no combout", RUVE_REMUX_STATS_NO_COMBOUT_OTERM, "      Failed: no combout oterm"},
        {"two fanouts", RUVE_REMUX_STATS_MULTIPLE_FANOUT, "      Failed: multiple fanout"},
        {"into a clock enable", RUVE_REMUX_STATS_NO_FANOUT_TO_DATAIN, "      Failed: no fanout to datain"},
        {"into a LUT", RUVE_REMUX_STATS_NO_REG_ON_FANOUT, "      Failed: no reg on fanout"},
        // not A: 0x5555... in natural order, stored mirrored; the trace shows the stored mask
        {"mask", RUVE_REMUX_STATS_LUTMASK_CHECK, "      Failed: lutmask check: AAAA.AAAA.AAAA.AAAA"},
        {"feedback from another register", RUVE_REMUX_STATS_WRONG_FEEDBACK_REGISTER,
         "      Failed: wrong feedback register"},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.what);
        // The object is new for each row, so its counters start at zero and can be compared with
        // exact values.
        RUVE_REMUX remux(api_of_family(6), nullptr);
        MUX mux(6);
        // The starting mux, an enable on C with feedback on B, would pass the checks. Each case
        // then breaks one property, so the failure reported can be traced to that change.
        mux.feedback(1);
        mux.mask(0xACACACACACACACACull);
        CDB_ATOM_NODE* lut = mux.lut;
        switch (row.kind) {
            // A register has no combinational output term, so passing one in place of the LUT
            // reaches this failure.
            case RUVE_REMUX_STATS_NO_COMBOUT_OTERM: lut = mux.sources[0]; break;
            case RUVE_REMUX_STATS_MULTIPLE_FANOUT: mux.atoms.drive_something(lut, DB_COMB_OUT); break;
            case RUVE_REMUX_STATS_NO_FANOUT_TO_DATAIN:
                // The old connection goes before the new one is made; otherwise the LUT would have
                // two sinks and fail as multiple fanout before its destination is looked at. The
                // next case does the same for an atom that is not a register.
                mux.into_reg->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
                mux.atoms.link(lut, DB_COMB_OUT, mux.reg, DB_CLOCK_ENABLE);
                break;
            case RUVE_REMUX_STATS_NO_REG_ON_FANOUT:
                mux.into_reg->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
                mux.atoms.link(lut, DB_COMB_OUT, mux.atoms.make("CDB_ATOM_BLV_IO"), DB_REGIN);
                break;
            case RUVE_REMUX_STATS_LUTMASK_CHECK:
                mux.feedback(-1);
                mux.mask(0x5555555555555555ull);
                break;
            default:
                // Input B comes back from another register that the LUT loads through its sum output.
                mux.feedback(-1);
                mux.atoms.link(lut, DB_SUM_OUT, mux.sources[1], DB_REGIN);
                break;
        }
        const uint64_t mask_before = mux.lut->get_lutmask_value();
        TRACE_CAPTURE trace;
        RUVE_REMUX_TEMPLATE_MUX t;
        EXPECT_FALSE(remux.check_mux(lut, &t));
        EXPECT_EQ(trace.lines_starting_with("      Failed"), std::vector<std::string>{row.line});
        // The loop covers all eight failure kinds, so a check that counts a second reason, or the
        // wrong one, fails as well.
        for (int kind = 0; kind < 8; ++kind)
            EXPECT_EQ(remux.get_stats().get_failure_count(RUVE_REMUX_STATS_ENUM(kind)), kind == row.kind ? 1 : 0);
        // A failed check must leave the LUT as it found it, including when the mask is stored in
        // reverse order.
        EXPECT_EQ(mux.lut->get_lutmask_value(), mask_before);
    }
}

TEST(RuveRemuxChecks, FreePortsFanoutFlagsAndCriticality) {
    MUX mux(6);
    RUVE_REMUX remux(api_of_family(6), nullptr);
    RUVE_REMUX_TEMPLATE_MUX with_load;
    with_load.sload = DB_DATA_F;
    with_load.sdata = DB_DATA_E;
    EXPECT_TRUE(remux.check_available_iterms(mux.lut, with_load));
    // The asynchronous data port gets in the way of a template with a load but not of one with a
    // clear alone, as the last check in this group shows. Availability therefore depends on the
    // roles the template holds.
    mux.atoms.link(mux.sources[0], DB_REG_OUT, mux.reg, DB_ASYNCH_DATA);
    EXPECT_FALSE(remux.check_available_iterms(mux.lut, with_load));
    RUVE_REMUX_TEMPLATE_MUX with_clear;
    with_clear.sclr = DB_DATA_D;
    EXPECT_TRUE(remux.check_available_iterms(mux.lut, with_clear));

    // Flags are set only through the pointers given.
    bool multiple = false, no_datain = false;
    // With exactly one sink, the data input of a register, the register comes back and neither
    // flag is touched. The caller must initialise the flags, since they are not reset to false.
    EXPECT_EQ(remux.get_single_register_on_fanout(mux.lut, &multiple, &no_datain), mux.reg);
    EXPECT_FALSE(multiple || no_datain);
    mux.atoms.drive_something(mux.lut, DB_COMB_OUT);
    // A null pointer is allowed for each flag. The fanout is double here, so the flag for a
    // missing data input stays false, and the next call reports the double fanout through the
    // other pointer.
    EXPECT_EQ(remux.get_single_register_on_fanout(mux.lut, nullptr, &no_datain), nullptr);
    EXPECT_FALSE(no_datain);
    EXPECT_EQ(remux.get_single_register_on_fanout(mux.lut, &multiple, nullptr), nullptr);
    EXPECT_TRUE(multiple);
}

TEST(RuveRemuxChecks, CriticalityComparesStrictlyAndTheSwitchTurnsItOff) {
    ruve_algorithm_test::PLACED placed(27);
    ASSERT_TRUE(placed.ok());
    RUVE_REMUX remux(placed.api, nullptr);
    int ni = -1, hci = -1;
    // The pass is started first, because it prepares the threshold that is_mux_critical compares
    // with.
    remux.start_pass(0, ni, hci);
    CDB_ATOM_NODE* lut = placed.lut();
    ASSERT_NE(lut, nullptr);
    RUVE_TIMING* timing = placed.api->get_fsyn_timing();
    std::vector<TDB_EDGE*> edges;
    // Inputs without a timing edge are left out; at least one edge must exist or the ratios set
    // below would test nothing.
    for (CDB_ATOM_ITERM* iterm : lut->get_input_terms())
        if (TDB_EDGE* e = ruve_timing_test::edge_into(timing, iterm)) edges.push_back(e);
    ASSERT_FALSE(edges.empty());
    // The value 0.125 is exact in binary, so it survives the change between float and double and a
    // strict comparison at this value is reliable. One edge lowered to 0.1 is then enough to make
    // the whole mux critical.
    for (TDB_EDGE* e : edges) e->set_slack_ratio(0.125f);
    EXPECT_FALSE(remux.is_mux_critical(lut));
    edges.back()->set_slack_ratio(0.1f);
    EXPECT_TRUE(remux.is_mux_critical(lut));
    // The edge still stands at 0.1, so the changed answer comes from the switch alone. It also
    // shows that the switch is read at the time of the call, not when the object is made.
    CFG_SCOPED_OVERRIDE off("fsyn_remux_dont_check_criticality", "on");
    EXPECT_FALSE(remux.is_mux_critical(lut));
}

// ---------------------------------------------------------------------------
// The object and its report
// ---------------------------------------------------------------------------

TEST(RuveRemuxStats, ReportLines) {
    RUVE_REMUX remux(api_of_family(27), nullptr);
    RUVE_REMUX_STATS& stats = remux.get_stats();
    {
        TRACE_CAPTURE trace;
        stats.dump();
        const std::vector<std::string> lines = trace.lines();
        ASSERT_EQ(lines.size(), 17u);
        EXPECT_EQ(lines[4], "   Attempts: 0 ");
        // With no attempts the percentages print as 0.00 and not as the result of a division by
        // zero.
        EXPECT_EQ(lines[5], "      Success: 0 ( 0.00% ) ");
        EXPECT_EQ(lines[6], "      Failure: 0 ( 0.00% ) ");
        EXPECT_EQ(lines[7], "         unavailable iterms: 0 ( 0.00% ) ");
    }
    // Attempts are the sum of both counters, 3 + 1 = 4, giving 75% and 25%. The reasons are
    // measured against the failures and not the attempts, so the single lutmask failure prints as
    // 100%.
    for (int i = 0; i < 3; ++i) stats.add_succ_op();
    stats.add_failure(RUVE_REMUX_STATS_LUTMASK_CHECK);
    TRACE_CAPTURE trace;
    stats.dump();
    EXPECT_EQ(trace.lines(), (std::vector<std::string>{"****************************",
                                                       "",
                                                       "FSYN REMUX STATS",
                                                       "",
                                                       "   Attempts: 4 ",
                                                       "      Success: 3 ( 75.00% ) ",
                                                       "      Failure: 1 ( 25.00% ) ",
                                                       "         unavailable iterms: 0 ( 0.00% ) ",
                                                       "         critical mux: 0 ( 0.00% ) ",
                                                       "         no combout oterm: 0 ( 0.00% ) ",
                                                       "         multiple fanout: 0 ( 0.00% ) ",
                                                       "         no fanout to datain: 0 ( 0.00% ) ",
                                                       "         no reg on fanout: 0 ( 0.00% ) ",
                                                       "         lutmask check: 1 ( 100.00% ) ",
                                                       "         wrong feedback register: 0 ( 0.00% ) ",
                                                       "",
                                                       "****************************"}));
}

TEST(RuveRemuxStats, ObjectDefaultsAndFamilies) {
    {
        RUVE_API* api = api_of_family(27);  // built first: an engine resets the trace level
        MSG_CAPTURE capture;
        TRACE_CAPTURE trace;
        // The object is held by pointer so that it can be destroyed while the trace is still being
        // captured; the last line expected is written by its destructor.
        std::unique_ptr<RUVE_REMUX> remux(new RUVE_REMUX(api, nullptr));
        EXPECT_FALSE(remux->is_placeholder());
        EXPECT_EQ(remux->get_gui_name(), "remux algorithm");
        // Before its first pass the object holds the key table's threshold.
        EXPECT_DOUBLE_EQ(remux->get_slack_ratio_threshold(), ruve_first_pass_slack_ratio_threshold("REMUX", 27));
        // The outputs start at -1, so a value that the calls fail to write shows up in the
        // comparison. The expected order is np, icp, fom, restore, ni, hci.
        int np = -1, icp = -1, restore = -1, ni = -1, hci = -1;
        double fom = -1.0;
        remux->init_algo(np, icp, fom, restore);
        remux->start_pass(0, ni, hci);
        EXPECT_EQ(std::vector<double>({double(np), double(icp), fom, double(restore), double(ni), double(hci)}),
                  std::vector<double>({1, 0, 0.0, 1, 1, 1}));
        remux.reset();
        EXPECT_EQ(trace.lines_starting_with("RUVE_REMUX"),
                  (std::vector<std::string>{"RUVE_REMUX Created.", "RUVE_REMUX Destroyed"}));
        EXPECT_TRUE(capture.internal_errors().empty());
    }
    MSG_CAPTURE capture;
    // An unsupported family is reported as an error, yet the object is still built and answers
    // with the natural mask order.
    RUVE_REMUX remux(api_of_family(12), nullptr);
    EXPECT_FALSE(remux.is_mirror_lutmask());
    EXPECT_EQ(error_texts(capture), std::vector<std::string>{"REMUX: Unsupported family!"});
}

// ---------------------------------------------------------------------------
// The iteration
// ---------------------------------------------------------------------------

// One remux iteration over the netlist with the pass's defaults.
int remux_iteration(RUVE_REMUX& remux) {
    // A pass has to be started before do_iter, which returns the number of muxes folded. The two
    // outputs of start_pass are not needed here.
    int ni = -1, hci = -1;
    remux.start_pass(0, ni, hci);
    return remux.do_iter();
}

TEST(RuveRemuxFlow, EveryControlCombinationRoundTrips) {
    // The index is the control set, with 1 for E, 2 for C and 4 for L, so 5 reads "E.-.L". Entry 0
    // is a filler, since the loop starts at 1.
    const char* signatures[8] = {"", "E.-.-", "-.C.-", "E.C.-", "-.-.L", "E.-.L", "-.C.L", "E.C.L"};
    for (int family : {6, 27})
        for (int controls = 1; controls < 8; ++controls) {
            SCOPED_TRACE(std::to_string(family) + " controls " + std::to_string(controls));
            DEMUXED d(family, controls);
            ASSERT_TRUE(d.ok());
            MSG_CAPTURE capture;
            RUVE_REMUX remux(d.placed->api, nullptr);
            // The calls made during setup are counted first, so the check below sees just the one
            // taint that the iteration itself adds.
            const int taints = d.placed->env->count_calls("taint_all");
            TRACE_CAPTURE trace;
            EXPECT_EQ(remux_iteration(remux), 1);
            EXPECT_EQ(trace.lines_starting_with("      Remuxing"),
                      std::vector<std::string>{"      Remuxing node < " + std::to_string(d.mux->get_id()) +
                                               " > into reg < " + std::to_string(d.reg->get_id()) + " > (" +
                                               signatures[controls] + ")"});
            EXPECT_EQ(remux.get_stats().get_succ_op_count(), 1);
            EXPECT_EQ(d.placed->env->count_calls("taint_all"), taints + 1);
            // Folding does not delete the mux. It is left without fanout, and the sweeper further
            // down removes it.
            EXPECT_FALSE(d.mux->get_output_term_by_type(DB_COMB_OUT)->has_fanout());
            const struct {
                int bit;
                DB_INPUT_PORT_TYPE port;
                const char* source;
            } ports[] = {{1, DB_CLOCK_ENABLE, "ebuf"},
                         {2, DB_SYNCH_CLEAR, "rbuf"},
                         {4, DB_SYNCH_LOAD, "sbuf"},
                         {4, DB_SYNCH_DATA, "dbuf"}};
            for (const auto& p : ports) {
                // Both directions are tested: a control in the set must be driven by its buffer
                // again, and one outside the set must have no source. The load bit covers two rows
                // because the select and its data move together.
                EXPECT_EQ(d.control_source(p.port), (controls & p.bit) ? d.atom(p.source) : nullptr) << p.port;
                if (controls & p.bit) {
                    // The masks written by retiming use active-high controls, so no inversion
                    // should be needed on the register.
                    EXPECT_FALSE(d.reg->get_input_term_by_type(p.port, 0)->is_inverted()) << p.port;
                }
            }
            // The register's data input is back on the original logic n, past the mux.
            EXPECT_EQ(d.control_source(DB_REGIN), d.atom("n"));
            d.expect_equivalent_to_before();
            RUVE_NETLIST_SWEEPER* sweeper = RUVE_FAMILY_FACTORY::create_netlist_sweeper(d.placed->api);
            ASSERT_NE(sweeper, nullptr);
            sweeper->run();
            mem_delete_wrapper(sweeper);
            // The sweep must bring the LUT count back to the one before the demux. A larger number
            // would mean a mux left behind, a smaller one that logic still in use was removed. The
            // second simulation checks that the sweep kept the function.
            EXPECT_EQ(d.luts(), d.luts_before);
            d.expect_equivalent_to_before();
            EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
        }
}

TEST(RuveRemuxFlow, NoDemuxedLutInTheNetlist) {
    ruve_algorithm_test::PLACED placed(27);
    ASSERT_TRUE(placed.ok());
    // The set of demuxed nodes is static and shared by all objects in the process, so ids from
    // earlier tests have to be cleared. The id added next is meant to match no atom, and the
    // iteration must pass over it without counting an attempt.
    RUVE_REMUX::clear_demuxed_nodes();
    RUVE_REMUX::add_demuxed_node(1000000);
    RUVE_REMUX remux(placed.api, nullptr);
    const int taints = placed.env->count_calls("taint_all");
    TRACE_CAPTURE trace;
    EXPECT_EQ(remux_iteration(remux), 0);
    // With nothing folded, the iteration must not mark the timing as changed.
    EXPECT_EQ(placed.env->count_calls("taint_all"), taints);
    EXPECT_EQ(trace.lines_starting_with("   Attempts"), std::vector<std::string>{"   Attempts: 0 "});
}

TEST(RuveRemuxFlow, CriticalityAtTheThresholdAndTheSwitch) {
    struct ROW {
        float ratio;
        const char* dont_check;
        int folded;
    };
    // The first row has a ratio that is not critical and the second one that is. The third repeats
    // the second with the check switched off and folds again.
    const ROW rows[] = {{0.125f, "off", 1}, {0.1f, "off", 0}, {0.1f, "on", 1}};
    for (const ROW& row : rows) {
        SCOPED_TRACE(std::to_string(row.ratio) + " " + row.dont_check);
        CFG_SCOPED_OVERRIDE dont_check("fsyn_remux_dont_check_criticality", row.dont_check);
        DEMUXED d(27, 1);
        ASSERT_TRUE(d.ok());
        // A fresh analysis gives the mux's inputs their edges.
        RUVE_API* api = d.placed->api;
        api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(false, false, 1.0f, false, false,
                                                                                      false);
        // The other inputs are set well away from the threshold, so the ratio on data input A
        // alone decides the outcome.
        for (CDB_ATOM_ITERM* iterm : d.mux->get_input_terms())
            if (TDB_EDGE* e = ruve_timing_test::edge_into(api->get_fsyn_timing(), iterm)) e->set_slack_ratio(0.5f);
        TDB_EDGE* data = ruve_timing_test::edge_into(api->get_fsyn_timing(), d.mux->get_input_term_by_type(DB_DATA_A));
        ASSERT_NE(data, nullptr);
        data->set_slack_ratio(row.ratio);
        RUVE_REMUX remux(api, nullptr);
        TRACE_CAPTURE trace;
        EXPECT_EQ(remux_iteration(remux), row.folded);
        // folded is 0 or 1, so 1 - folded is the number of failures expected, both in the counter
        // and in the trace.
        EXPECT_EQ(remux.get_stats().get_failure_count(RUVE_REMUX_STATS_CRITICAL_MUX), 1 - row.folded);
        EXPECT_EQ(trace.lines_starting_with("      Failed: critical mux").size(), size_t(1 - row.folded));
    }
}

// A register port the template needs, or one below a control it folds
// (the register applies enable, then clear, then load), taken after the
// demux: the mux stays, counted as unavailable iterms, and the netlist still
// simulates like itself before the iteration.
TEST(RuveRemuxFlow, RegisterPortsInUseAndUnavailableTerms) {
    struct TAKEN {
        DB_INPUT_PORT_TYPE port;
        const char* source;
    };
    struct ROW {
        const char* what;
        int controls;
        std::vector<TAKEN> taken;  // register ports connected after the demux
        bool tie_enable;           // the mux's enable input tied to VCC
        int folded;
    };
    const std::vector<TAKEN> load = {{DB_SYNCH_LOAD, "sbuf"}, {DB_SYNCH_DATA, "dbuf"}};
    // A register port outranks the ones after it, so the fold depends on what is in use. With
    // enable low and clear high, a mux in front of a register with a clear gives 0, but a folded
    // enable would hold Q. A clear beside a load differs likewise: the load wins before the fold
    // and the clear after it. A clear beside an enable keeps its meaning, because the enable gates
    // both forms.
    const ROW rows[] = {
        {"enable into a used enable", 1, {{DB_CLOCK_ENABLE, "z"}}, false, 0},
        {"enable beside a used clear", 1, {{DB_SYNCH_CLEAR, "rbuf"}}, false, 0},
        {"enable beside a used load", 1, load, false, 0},
        {"clear beside a used load", 2, load, false, 0},
        {"clear beside a used enable", 2, {{DB_CLOCK_ENABLE, "ebuf"}}, false, 1},
        {"load beside a used asynchronous data", 4, {{DB_ASYNCH_DATA, "z"}}, false, 0},
        {"enable input tied to a constant", 1, {}, true, 0},
    };
    for (int family : {6, 27})
        for (const ROW& row : rows) {
            // The dorrel register has no asynchronous-load data port.
            if (family == 27 && !row.taken.empty() && row.taken[0].port == DB_ASYNCH_DATA) continue;
            SCOPED_TRACE(std::to_string(family) + " " + row.what);
            DEMUXED d(family, row.controls);
            ASSERT_TRUE(d.ok());
            for (const TAKEN& t : row.taken) {
                CDB_ATOM_ITERM* iterm = d.reg->get_input_term_by_type(t.port, 0);
                if (!iterm) iterm = d.reg->add_input_term(t.port);
                CDB_ATOM_NODE* source = d.atom(t.source);
                ASSERT_NE(source, nullptr) << t.source;
                iterm->insert_fanin(source->get_output_term_by_type(DB_COMB_OUT));
            }
            // A probe finds out which input the template reads as the enable. That input is then
            // tied to VCC, which leaves the mask recognisable but gives the fold no signal to
            // connect to the register.
            if (row.tie_enable) {
                RUVE_REMUX probe(d.placed->api, nullptr);
                RUVE_REMUX_TEMPLATE_MUX t;
                ASSERT_TRUE(probe.check_mux(d.mux, &t));
                d.mux->get_input_term_by_type(t.enable, 0)->disconnect_from_source(CDB_NET_ITERM::CONNECT_VCC);
            }
            // The reference is taken after the ports are connected, so the comparison measures the
            // iteration and not the changes made by the test itself.
            const std::string before = d.text();
            std::string error;
            std::unique_ptr<CDB_ATOM_NETLIST> reference = cdb_netlist_from_text(before, "reference", &error);
            ASSERT_TRUE(reference) << error;
            RUVE_REMUX remux(d.placed->api, nullptr);
            RUVE_REMUX_TEMPLATE_MUX t;
            ASSERT_TRUE(remux.check_mux(d.mux, &t));
            // The constant enable passes this check, as the register's port is free, and is still
            // refused by the iteration. Both refusals are counted under the same reason.
            EXPECT_EQ(remux.check_available_iterms(d.mux, t), row.folded == 1 || row.tie_enable);
            TRACE_CAPTURE trace;
            EXPECT_EQ(remux_iteration(remux), row.folded);
            EXPECT_EQ(remux.get_stats().get_failure_count(RUVE_REMUX_STATS_UNAVAILABLE_ITERMS), 1 - row.folded);
            EXPECT_EQ(trace.lines_starting_with("      Failed: unavailable iterms").size(), size_t(1 - row.folded));
            if (!row.folded) {
                // A refusal has to come before the first edit, so the text must be the same to the
                // last character. Simulation alone would miss a change that does not affect the
                // function.
                EXPECT_TRUE(d.text() == before);
                EXPECT_TRUE(trace.lines_starting_with("      Remuxing").empty());
                // remux itself refuses what the iteration refused.
                EXPECT_FALSE(remux.remux(d.mux, t));
                EXPECT_TRUE(d.text() == before);
            }
            // For refused rows this compares an unedited netlist; for the row that folds it is the
            // proof that moving the clear under the register's enable kept the behaviour.
            for (uint64_t seed : {1u, 2u}) {
                const std::optional<SIM_MISMATCH> m = sim_compare(*reference, *d.netlist(), 1000, seed);
                EXPECT_FALSE(m.has_value()) << "seed " << seed << ": " << m->text;
            }
        }
}

TEST(RuveRemuxFlow, EnableInversionFollowsTheMaskAndTheTerm) {
    // The enable mux with its enable active low (0xCACA...: A when C is low,
    // else the feedback B) and the enable term plain or inverted: the register
    // is enabled where the mux took A, with each flag change logged.
    struct ROW {
        bool term_inverted;
        const char* signature;
        bool reg_inverted;
        const char* entry;
    };
    // Two inversions cancel. The mask reads the enable as low-active; with a plain term the
    // register's enable must be inverted, and with an inverted term it must not.
    const ROW rows[] = {{false, "E'.-.-", true, "log_set_invert"}, {true, "E'.-.-", false, "log_clear_invert"}};
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.entry);
        DEMUXED d(27, 1, true);
        ASSERT_TRUE(d.ok());
        // The register's enable driven through an inverter's worth of logic:
        // the mask reads the enable low, the term may invert it once more.
        CDB_ATOM_ITERM* enable = d.mux->get_input_term_by_type(DB_DATA_C, 0);
        ASSERT_NE(enable, nullptr);
        d.mux->set_lutmask(CDB_LUTMASK(6, 0xCACACACACACACACAull), false);
        if (row.term_inverted) enable->set_invert();
        std::string reference_text, error;
        ASSERT_TRUE(cdb_netlist_to_text(*d.netlist(), &reference_text, &error)) << error;
        std::unique_ptr<CDB_ATOM_NETLIST> reference = cdb_netlist_from_text(reference_text, "reference", &error);
        ASSERT_TRUE(reference) << error;
        // The spy is installed before the iteration so that it sees the flag change. The entry for
        // the row must appear exactly once.
        ruve_util_test::SCOPED_UTIL_SPY spy(d.placed->api);
        RUVE_REMUX remux(d.placed->api, nullptr);
        TRACE_CAPTURE trace;
        EXPECT_EQ(remux_iteration(remux), 1);
        ASSERT_EQ(trace.lines_starting_with("      Remuxing").size(), 1u);
        EXPECT_NE(trace.lines_starting_with("      Remuxing")[0].find(row.signature), std::string::npos);
        EXPECT_EQ(d.reg->get_input_term_by_type(DB_CLOCK_ENABLE, 0)->is_inverted(), row.reg_inverted);
        const std::vector<std::string> entries = spy.spy().names();
        EXPECT_EQ(std::count(entries.begin(), entries.end(), row.entry), 1);
        for (uint64_t seed : {1u, 2u}) {
            const std::optional<SIM_MISMATCH> m = sim_compare(*reference, *d.netlist(), 1000, seed);
            EXPECT_FALSE(m.has_value()) << "seed " << seed << ": " << m->text;
        }
    }
}

TEST(RuveRemuxFlow, AFoldedMuxLeftInTheNetlistFailsAsMultipleFanout) {
    DEMUXED d(6, 3);
    ASSERT_TRUE(d.ok());
    RUVE_REMUX remux(d.placed->api, nullptr);
    EXPECT_EQ(remux_iteration(remux), 1);
    // The folded mux is still in the set and in the netlist but has lost its sink. The check asks
    // for exactly one, so zero sinks are counted under multiple fanout too. The statistics run on
    // between iterations, which is why the success count is still 1.
    EXPECT_EQ(remux.do_iter(), 0);
    EXPECT_EQ(remux.get_stats().get_failure_count(RUVE_REMUX_STATS_MULTIPLE_FANOUT), 1);
    EXPECT_EQ(remux.get_stats().get_succ_op_count(), 1);
}

// A mux read through an inversion holds no register control: with its
// feedback input inverted it computes E ? A : NOT Q, and with the register's
// data input inverted the register loads the complement of the mask.  Either
// fails recognition as a lutmask check and nothing is edited: the netlist
// still simulates like itself before the iteration.
TEST(RuveRemuxFlow, MuxReadThroughAnInversionIsNotFolded) {
    struct ROW {
        const char* what;
        int controls;
        bool feedback;  // the mux's feedback input inverted, else the register's data input
    };
    const ROW rows[] = {
        {"feedback inverted, enable", 1, true},
        {"feedback inverted, enable and clear", 3, true},
        {"register data input inverted, enable", 1, false},
        {"register data input inverted, clear", 2, false},
    };
    for (int family : {27, 6})
        for (const ROW& row : rows) {
            SCOPED_TRACE(std::to_string(family) + " " + row.what);
            DEMUXED d(family, row.controls);
            ASSERT_TRUE(d.ok());
            if (row.feedback) {
                RUVE_REMUX probe(d.placed->api, nullptr);
                RUVE_REMUX_TEMPLATE_MUX t;
                ASSERT_TRUE(probe.check_mux(d.mux, &t));
                // The chosen rows include an enable, so a feedback input must exist; the inversion
                // below is applied to its term.
                ASSERT_NE(t.feedback, DB_MAX_INPUT_PORT_TYPE);
                d.mux->get_input_term_by_type(t.feedback, 0)->set_invert();
            } else {
                // The inversion sits on the register and not on the LUT, so the mask is untouched.
                // Recognition has to look at the sink's term as well to find it.
                d.reg->get_input_term_by_type(DB_REGIN, 0)->set_invert();
            }
            // Taken after the inversion, this text serves two checks: nothing was edited, and the
            // simulation still matches.
            const std::string before = d.text();
            std::string error;
            std::unique_ptr<CDB_ATOM_NETLIST> reference = cdb_netlist_from_text(before, "reference", &error);
            ASSERT_TRUE(reference) << error;
            MSG_CAPTURE capture;
            RUVE_REMUX remux(d.placed->api, nullptr);
            TRACE_CAPTURE trace;
            EXPECT_EQ(remux_iteration(remux), 0);
            EXPECT_EQ(remux.get_stats().get_failure_count(RUVE_REMUX_STATS_LUTMASK_CHECK), 1);
            EXPECT_EQ(trace.lines_starting_with("      Failed: lutmask check").size(), 1u);
            EXPECT_TRUE(trace.lines_starting_with("      Remuxing").empty());
            EXPECT_TRUE(d.text() == before);
            for (uint64_t seed : {1u, 2u}) {
                const std::optional<SIM_MISMATCH> m = sim_compare(*reference, *d.netlist(), 1000, seed);
                EXPECT_FALSE(m.has_value()) << "seed " << seed << ": " << m->text;
            }
            EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
        }
}

// sha1_k6 with controls, demultiplexed, then a remux run through the
// driver: every mux whose inputs are not critical folds back, the figure of
// merit does not fall, a kept run leaves as many fewer LUTs as it folded,
// and the result simulates like the netlist with controls before the demux.
// The run is made twice from fresh imports: the same folds and result.
TEST(RuveRemuxFlow, BenchNetlistWithControls) {
    PHYSOPT_REQUIRE_BENCH_FILE(path, "sha1_k6.blif.gz");
    for (int family : {6, 27}) {
        SCOPED_TRACE("family " + std::to_string(family));
        std::string saved[2];
        std::pair<int, int> counts[2];  // folded, LUTs after
        for (int run = 0; run < 2; ++run) {
            // Each run has its own directory, so files left by the first cannot influence the
            // second.
            physopt_test::SCOPED_TEMP_CWD cwd(true);
            CFG_SCOPED_OVERRIDE no_xicp("fsyn_disable_experimental_icp", "on");
            MSG_CAPTURE capture;
            BLIF_ERROR blif_error;
            std::unique_ptr<CDB_ATOM_NETLIST> netlist =
                ruve_remux_controls::import_with_control_inputs(path, family, &blif_error);
            ASSERT_TRUE(netlist) << blif_error.to_string();
            const std::vector<CDB_ATOM_NODE*> registers = ruve_remux_controls::add_controls(netlist.get());
            ASSERT_GT(registers.size(), 100u);
            // This is the netlist with the controls on the registers, before the demux, and so the
            // reference for the whole sequence of demux, sweep and remux.
            std::string with_controls, error;
            ASSERT_TRUE(cdb_netlist_to_text(*netlist, &with_controls, &error)) << error;
            // Ownership of the netlist passes to the placement here. The list of registers stays
            // usable because moving the pointer does not move the atoms.
            ruve_algorithm_test::PLACED placed(family, std::move(netlist), false);
            ASSERT_TRUE(placed.ok());
            RUVE_API* api = placed.api;
            const int muxes = ruve_remux_controls::demux(api, family, registers);
            EXPECT_EQ(muxes, int(registers.size()));
            // The demux has put new LUTs into the paths, and their inputs need edges and slack
            // ratios before remux can judge what is critical.
            api->do_new_timing_analysis_and_incremental_placement_will_be_very_very_slow(false, false, 1.0f, false,
                                                                                          false, false);
            auto luts = [&]() {
                int n = 0;
                for (CDB_ATOM_NODE* node : *placed.compile->get_netlist()) n += node->is_lcell_comb();
                return n;
            };
            // The sweep that ends a kept run removes the folded muxes; what it
            // would remove anyway goes first.
            RUVE_NETLIST_SWEEPER* sweeper = RUVE_FAMILY_FACTORY::create_netlist_sweeper(api);
            ASSERT_NE(sweeper, nullptr);
            // Without this first sweep, LUTs that were already dead would disappear together with
            // the folded muxes, and the difference checked below would be larger than the number
            // of folds.
            sweeper->run();
            mem_delete_wrapper(sweeper);
            const int luts_demuxed = luts();
            RUVE_ALGORITHM_PARAMETERS parameters;
            RUVE_REMUX remux(api, &parameters);
            remux.work();
            const int folded = remux.get_stats().get_succ_op_count();
            // Placed, family 27 finds nearly every control path critical.
            if (family == 6) {
                EXPECT_GT(folded, 0);
            }
            // The others are critical, or LUTs the recogniser does not take
            // apart (a register feeding more than one of its mux's inputs).
            const RUVE_REMUX_STATS& stats = remux.get_stats();
            // Each mux must end in one of these three counts. A mux attempted twice, passed over
            // or refused for another reason would break the sum.
            EXPECT_EQ(folded + stats.get_failure_count(RUVE_REMUX_STATS_CRITICAL_MUX) +
                          stats.get_failure_count(RUVE_REMUX_STATS_LUTMASK_CHECK),
                      muxes);
            counts[run] = {folded, luts()};
            EXPECT_GE(remux.get_best_fom(), remux.get_init_fom());
            // A kept run is recognised by its changed LUT count. A run that is undone puts the
            // netlist back but may still have counted folds, so the exact difference is checked
            // just for kept runs.
            const bool kept = luts() != luts_demuxed;
            if (kept) {
                EXPECT_EQ(luts(), luts_demuxed - folded);
            }
            std::unique_ptr<CDB_ATOM_NETLIST> reference = cdb_netlist_from_text(with_controls, "controls", &error);
            ASSERT_TRUE(reference) << error;
            for (uint64_t seed : {1u, 2u}) {
                const std::optional<SIM_MISMATCH> m = sim_compare(*reference, *placed.compile->get_netlist(), 1000, seed);
                EXPECT_FALSE(m.has_value()) << "seed " << seed << ": " << m->text;
            }
            EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
            ASSERT_TRUE(cdb_netlist_to_text(*placed.compile->get_netlist(), &saved[run], &error)) << error;
        }
        // Atom ids and made-up names come from process-wide counters, which a
        // second import in the same process continues: the two results are
        // compared by their counts and in simulation.
        EXPECT_EQ(counts[0], counts[1]);
        std::string error;
        std::unique_ptr<CDB_ATOM_NETLIST> first = cdb_netlist_from_text(saved[0], "first", &error);
        std::unique_ptr<CDB_ATOM_NETLIST> second = cdb_netlist_from_text(saved[1], "second", &error);
        ASSERT_TRUE(first && second) << error;
        // One seed is enough for this cross-check, since each result has already been compared
        // with its own reference under two.
        EXPECT_FALSE(sim_compare(*first, *second, 1000, 1).has_value());
    }
}

}  // namespace
