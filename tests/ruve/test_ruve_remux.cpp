// Register remuxing: recognition of demultiplexing LUTs, the checks around
// it and the statistics report.
#include <algorithm>
#include <map>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_remux.h"
#include "db/ruve/ruve_retiming_6lut.h"
#include "suite/cfg/cfg.h"
#include "tests/ruve/ruve_algorithm_test_support.h"
#include "tests/ruve/ruve_lutmask_test_support.h"
#include "tests/ruve/ruve_retiming_test_support.h"
#include "tests/ruve/ruve_test_support.h"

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
            inputs[k] = atoms.link(sources[k], DB_REG_OUT, lut, DB_INPUT_PORT_TYPE(DB_DATA_A + k));
        }
    }
    // The feedback on input fb (-1: none).
    void feedback(int fb) {
        for (int k = 0; k < 6; ++k)
            inputs[k]->insert_fanin(atoms.output(k == fb ? reg : sources[k], DB_REG_OUT));
    }
    // The mask, given in natural order, stored in the family's order.
    void mask(uint64_t natural) {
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
    int datain = -1, feedback = -1, enable = -1, sclr = -1, sload = -1, sdata = -1;
    bool enable_inverted = false, sclr_inverted = false;
};

// Q_next = enable ? (sclr ? 0 : (sload ? sdata : datain)) : Q, natural order.
uint64_t mask_of(const ROLES& r) {
    uint64_t mask = 0;
    for (int v = 0; v < 64; ++v) {
        auto x = [v](int k) { return (v >> k) & 1; };
        int out = x(r.datain);
        if (r.sload >= 0 && x(r.sload)) out = x(r.sdata);
        if (r.sclr >= 0 && x(r.sclr) != int(r.sclr_inverted)) out = 0;
        if (r.enable >= 0 && x(r.enable) == int(r.enable_inverted)) out = x(r.feedback);
        if (out) mask |= uint64_t(1) << v;
    }
    return mask;
}

int index_of(DB_INPUT_PORT_TYPE port) { return port == DB_MAX_INPUT_PORT_TYPE ? -1 : int(port) - DB_DATA_A; }

ROLES roles_of(const RUVE_REMUX_TEMPLATE_MUX& t) {
    ROLES r;
    r.datain = index_of(t.datain);
    r.feedback = index_of(t.feedback);
    r.enable = index_of(t.enable);
    r.sclr = index_of(t.sclr);
    r.sload = index_of(t.sload);
    r.sdata = index_of(t.sdata);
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
        mux.feedback(built.feedback);
        mux.mask(natural);
        RUVE_REMUX_TEMPLATE_MUX t;
        ASSERT_TRUE(remux.extract_mux_structure(mux.lut, &t)) << std::hex << natural;
        const ROLES read = roles_of(t);
        ASSERT_EQ(mask_of(read), natural) << std::hex << natural;
        // Data A with an active-low clear D computes A AND D, as does data D
        // with an active-low clear A: the lower input is read as the clear.
        ROLES swapped = built;
        std::swap(swapped.datain, swapped.sclr);
        const bool ambiguous = built.sclr >= 0 && built.sclr_inverted && built.sload < 0;
        EXPECT_TRUE(same_roles(read, built) || (ambiguous && same_roles(read, swapped))) << std::hex << natural;
    }
    EXPECT_TRUE(capture.internal_errors().empty());
}

INSTANTIATE_TEST_SUITE_P(Families, RuveRemuxRecognition, ::testing::Values(27, 6),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Family" + std::to_string(info.param);
                         });

TEST(RuveRemuxRecognition, CasesOfThePart) {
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
            ASSERT_EQ(remux.extract_mux_structure(mux.lut, &t), row.ok);
            if (row.ok) {
                EXPECT_EQ(t.signature(), row.signature);
                EXPECT_TRUE(same_roles(roles_of(t), row.roles));
            }
            const int failures = remux.get_stats().get_failure_count(RUVE_REMUX_STATS_LUTMASK_CHECK);
            EXPECT_EQ(remux.check_mux(mux.lut, &t), row.ok);
            EXPECT_EQ(remux.get_stats().get_failure_count(RUVE_REMUX_STATS_LUTMASK_CHECK), failures + (row.ok ? 0 : 1));
        }
        // Two inputs fed by the register: no feedback index.
        mux.feedback(B);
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

TEST(RuveRemuxRecognition, MuxesThatRetimingBuildsAreAccepted) {
    for (int family : {27, 6})
        for (int controls = 1; controls < 8; ++controls) {
            const bool enable = controls & 1, clear = controls & 2, load = controls & 4;
            SCOPED_TRACE(std::to_string(family) + " controls " + std::to_string(controls));
            physopt_test::SCOPED_TEMP_CWD cwd(true);
            std::ofstream("demux.blif") << DEMUX_BLIF;
            ruve_algorithm_test::PLACED placed(family, "demux.blif");
            ASSERT_TRUE(placed.ok());
            RUVE_ALGORITHM_PARAMETERS parameters;
            std::unique_ptr<RUVE_RETIMING_6LUT> rt(
                dynamic_cast<RUVE_RETIMING_6LUT*>(ruve_retiming_test::make_retiming_leaf(family, placed.api, &parameters)));
            ASSERT_NE(rt, nullptr);
            auto atom = [&](const std::string& name) -> CDB_ATOM_NODE* {
                for (CDB_ATOM_NODE* node : *placed.compile->get_netlist())
                    for (CDB_ATOM_OTERM* o : node->get_output_terms())
                        if (o && o->get_instance_name() && o->get_instance_name()->get_hpath_to_root() == name &&
                            !node->is_io())
                            return node;
                return nullptr;
            };
            CDB_ATOM_NODE* rn = atom("rn");
            ASSERT_NE(rn, nullptr);
            rt->init_retiming_move();
            rt->m_nt_sources.push_back(RUVE_NT_NODE_ID(rn->get_id(), 0));
            auto drive = [&](DB_INPUT_PORT_TYPE port, const char* from) {
                CDB_ATOM_ITERM* iterm = rn->get_input_term_by_type(port, 0);
                if (!iterm) iterm = rn->add_input_term(port);
                iterm->insert_fanin(atom(from)->get_output_term_by_type(DB_COMB_OUT));
            };
            if (enable) drive(DB_CLOCK_ENABLE, "ebuf");
            if (clear) drive(DB_SYNCH_CLEAR, "rbuf");
            if (load) drive(DB_SYNCH_LOAD, "sbuf"), drive(DB_SYNCH_DATA, "dbuf");
            ASSERT_EQ(rt->create_mux_for_control_signals(rn), 1);
            CDB_ATOM_NODE* mux = rn->get_input_term_by_type(DB_REGIN)->get_source()->get_my_node();
            EXPECT_TRUE(RUVE_REMUX::is_a_demuxed_node(mux));
            RUVE_REMUX remux(placed.api, nullptr);
            RUVE_REMUX_TEMPLATE_MUX t;
            ASSERT_TRUE(remux.check_mux(mux, &t));
            EXPECT_EQ(t.enable != DB_MAX_INPUT_PORT_TYPE, enable);
            EXPECT_EQ(t.sclr != DB_MAX_INPUT_PORT_TYPE, clear);
            EXPECT_EQ(t.sload != DB_MAX_INPUT_PORT_TYPE, load);
            EXPECT_TRUE(remux.check_available_iterms(mux, t));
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
        RUVE_REMUX remux(api_of_family(6), nullptr);
        MUX mux(6);
        mux.feedback(1);
        mux.mask(0xACACACACACACACACull);
        CDB_ATOM_NODE* lut = mux.lut;
        switch (row.kind) {
            case RUVE_REMUX_STATS_NO_COMBOUT_OTERM: lut = mux.sources[0]; break;
            case RUVE_REMUX_STATS_MULTIPLE_FANOUT: mux.atoms.drive_something(lut, DB_COMB_OUT); break;
            case RUVE_REMUX_STATS_NO_FANOUT_TO_DATAIN:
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
        for (int kind = 0; kind < 8; ++kind)
            EXPECT_EQ(remux.get_stats().get_failure_count(RUVE_REMUX_STATS_ENUM(kind)), kind == row.kind ? 1 : 0);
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
    mux.atoms.link(mux.sources[0], DB_REG_OUT, mux.reg, DB_ASYNCH_DATA);
    EXPECT_FALSE(remux.check_available_iterms(mux.lut, with_load));
    RUVE_REMUX_TEMPLATE_MUX with_clear;
    with_clear.sclr = DB_DATA_D;
    EXPECT_TRUE(remux.check_available_iterms(mux.lut, with_clear));

    // Flags are set only through the pointers given.
    bool multiple = false, no_datain = false;
    EXPECT_EQ(remux.get_single_register_on_fanout(mux.lut, &multiple, &no_datain), mux.reg);
    EXPECT_FALSE(multiple || no_datain);
    mux.atoms.drive_something(mux.lut, DB_COMB_OUT);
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
    remux.init_pass(0, ni, hci);
    CDB_ATOM_NODE* lut = placed.lut();
    ASSERT_NE(lut, nullptr);
    RUVE_TIMING* timing = placed.api->get_fsyn_timing();
    std::vector<TDB_EDGE*> edges;
    for (CDB_ATOM_ITERM* iterm : lut->get_input_terms())
        if (TDB_EDGE* e = ruve_timing_test::edge_into(timing, iterm)) edges.push_back(e);
    ASSERT_FALSE(edges.empty());
    for (TDB_EDGE* e : edges) e->set_slack_ratio(0.125f);
    EXPECT_FALSE(remux.is_mux_critical(lut));
    edges.back()->set_slack_ratio(0.1f);
    EXPECT_TRUE(remux.is_mux_critical(lut));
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
        EXPECT_EQ(lines[5], "      Success: 0 ( 0.00% ) ");
        EXPECT_EQ(lines[6], "      Failure: 0 ( 0.00% ) ");
        EXPECT_EQ(lines[7], "         unavailable iterms: 0 ( 0.00% ) ");
    }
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
        std::unique_ptr<RUVE_REMUX> remux(new RUVE_REMUX(api, nullptr));
        EXPECT_FALSE(remux->is_placeholder());
        EXPECT_EQ(remux->get_gui_name(), "remux algorithm");
        EXPECT_DOUBLE_EQ(remux->get_slack_ratio_threshold(), 0.125);
        int np = -1, icp = -1, restore = -1, ni = -1, hci = -1;
        double fom = -1.0;
        remux->init_algo(np, icp, fom, restore);
        remux->init_pass(0, ni, hci);
        EXPECT_EQ(std::vector<double>({double(np), double(icp), fom, double(restore), double(ni), double(hci)}),
                  std::vector<double>({1, 0, 0.0, 1, 1, 1}));
        remux.reset();
        EXPECT_EQ(trace.lines_starting_with("RUVE_REMUX"),
                  (std::vector<std::string>{"RUVE_REMUX Created.", "RUVE_REMUX Destroyed"}));
        EXPECT_TRUE(capture.internal_errors().empty());
    }
    MSG_CAPTURE capture;
    RUVE_REMUX remux(api_of_family(12), nullptr);
    EXPECT_FALSE(remux.is_mirror_lutmask());
    EXPECT_EQ(error_texts(capture), std::vector<std::string>{"REMUX: Unsupported family!"});
}

}  // namespace
