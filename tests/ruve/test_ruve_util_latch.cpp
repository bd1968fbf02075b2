// The test harness's latch transformations, checked on their masks against
// truth tables (the simulator refuses latches): every latch built from
// distinct inputs (data A, feedback C, enable D, preset E, clear F; each
// control absent, active low or active high; either dominance), the worked
// examples, the latch-type classification and coverage report, and the
// migration logging of every latch.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "suite/cut/cut.h"
#include "tests/ruve/ruve_util_test_support.h"

using namespace ruve_test;
using namespace ruve_util_test;

namespace {

// The ports are consecutive, and a port's distance from DB_DATA_A is its bit in a mask index: A is
// bit 0, C bit 2, D bit 3, E bit 4 and F bit 5. Bit 1, DATA_B, is never read, so mask entries that
// differ only in it are equal.
constexpr DB_INPUT_PORT_TYPE k_data = DB_DATA_A;
constexpr DB_INPUT_PORT_TYPE k_feedback = DB_DATA_C;
constexpr DB_INPUT_PORT_TYPE k_enable = DB_DATA_D;
constexpr DB_INPUT_PORT_TYPE k_preset = DB_DATA_E;
constexpr DB_INPUT_PORT_TYPE k_clear = DB_DATA_F;

// 0 absent, 1 active low, 2 active high.
struct LATCH {
    // The code 2 doubles as the test for the active level, and the enable's code is also cast to
    // the record's enable mode, so renumbering the codes breaks both. The coverage cases
    // initialize these fields by position, so their order matters too.
    int enable = 0;
    int clear = 0;
    int preset = 0;
    // Read only where clear and preset are both active; with fewer than two controls it has no
    // effect on the mask.
    bool clear_dominant = true;
    std::string text() const {
        return "en" + std::to_string(enable) + " clr" + std::to_string(clear) + " prs" + std::to_string(preset) +
               (clear_dominant ? " clr_dom" : " prs_dom");
    }
};

// Value of one port in mask index i. For i = 40, binary 101000, the enable (bit 3) and the clear
// (bit 5) are 1 and the other inputs are 0.
bool bit(uint64_t i, DB_INPUT_PORT_TYPE port) { return ((i >> (int(port) - int(DB_DATA_A))) & 1) != 0; }

// The latch's mask.  With `hold` the latch never loads (its enable is
// always inactive); `both_zero` makes the assignments where clear and preset
// are both active 0 whatever the dominance.
uint64_t mask_of(const LATCH& l, bool hold = false) {
    uint64_t mask = 0;
    for (uint64_t i = 0; i < 64; ++i) {
        // An absent control is never active. Otherwise the input bit must equal the active level:
        // for an active low clear (code 1) the right side is false, so the clear acts in entries 0
        // to 31, where bit 5 is 0.
        const bool clear = l.clear && bit(i, k_clear) == (l.clear == 2);
        const bool preset = l.preset && bit(i, k_preset) == (l.preset == 2);
        // A latch without an enable is always transparent, so its mask reads the feedback only
        // when `hold` is set.
        const bool load = !hold && (!l.enable || bit(i, k_enable) == (l.enable == 2));
        bool out = load ? bit(i, k_data) : bit(i, k_feedback);
        // The controls override whatever was loaded or held. The case of both active comes first,
        // because the single-control branches would otherwise always favour the clear.
        if (clear && preset)
            out = !l.clear_dominant;
        else if (clear)
            out = false;
        else if (preset)
            out = true;
        // The shifted one must be 64 bits wide, since i runs up to 63.
        if (out) mask |= uint64_t(1) << i;
    }
    return mask;
}

// A dorrel compile with one latch cell L whose inputs come from source cells
// (the feedback from L itself), rebuilt for each latch under test.
struct LATCH_BENCH {
    // The sources are pushed in the order data, enable, preset, clear, and source_of() indexes
    // them by that order. Tests check `api` before use, as it is looked up only at the end of the
    // constructor.
    LATCH_BENCH() : compile(27, nullptr) {
        CDB_ATOM_NETLIST* nl = compile.get_netlist();
        for (const char* name : {"lt|a", "lt|d", "lt|e", "lt|f"}) sources.push_back(make_comb(nl, 27, name));
        latch = make_comb(nl, 27, "lt|latch");
        make_comb(nl, 27, "lt|sink");
        env = compile.create_env();
        api = api_of(env);
    }
    CDB_ATOM_OTERM* source_of(DB_INPUT_PORT_TYPE port) const {
        // The feedback is the latch's own combinational output, which closes the loop that makes
        // the cell hold its value.
        if (port == k_feedback) return latch->get_output_term_by_type(DB_COMB_OUT);
        const int k = port == k_data ? 0 : port == k_enable ? 1 : port == k_preset ? 2 : 3;
        return sources[size_t(k)]->get_output_term_by_type(DB_COMB_OUT);
    }
    // L becomes the latch `l`: every input it uses connected and plain, the
    // others open, its mask and latch record set.
    void build(const LATCH& l, uint64_t mask) {
        // Indexed by the port's distance from DATA_A. Data and feedback are always connected, even
        // for an enable-less latch whose mask ignores the feedback; DATA_B never is.
        const bool used[6] = {true, false, true, l.enable != 0, l.preset != 0, l.clear != 0};
        for (int k = 0; k < 6; ++k) {
            const DB_INPUT_PORT_TYPE port = DB_INPUT_PORT_TYPE(DB_DATA_A + k);
            CDB_ATOM_ITERM* iterm = latch->get_input_term_by_type(port);
            // An input term is created the first time a latch needs it and then stays on the cell.
            // A port that no build has used may have no term, and there is nothing to open on it.
            if (!iterm && used[k]) iterm = latch->add_input_term(port);
            if (!iterm) continue;
            // The cell is reused, so an inversion or a connection left by the previous latch or
            // test step has to be undone here. Tests that want an inverted input must therefore
            // set it after build().
            iterm->clear_invert();
            if (used[k])
                iterm->insert_fanin(source_of(port));
            else
                iterm->disconnect_from_source(CDB_NET_ITERM::CONNECT_OPEN);
        }
        latch->set_lutmask(CDB_LUTMASK(6, mask), false);
        CDB_ATOM_LATCH_INFO info;
        // DB_MAX_INPUT_PORT_TYPE in the record means that the latch has no such control. The cast
        // of the enable code relies on the mode enum using the same numbers: 0 none, 1 active low,
        // 2 active high.
        info.set_full_latch_info(l.clear ? k_clear : DB_MAX_INPUT_PORT_TYPE, l.preset ? k_preset : DB_MAX_INPUT_PORT_TYPE,
                                 l.enable ? k_enable : DB_MAX_INPUT_PORT_TYPE, k_feedback, DB_COMB_OUT,
                                 CDB_LATCH_ENABLE_MODE_ENUM(l.enable));
        cut_set_atom_latch_info(latch, &info);
    }
    // The usual case, where mask and record agree. The overload with a separate mask lets a test
    // give the cell a function that its ports alone would not suggest.
    void build(const LATCH& l) { build(l, mask_of(l)); }
    CDB_ATOM_LATCH_INFO* info() const { return cut_get_atom_latch_info(latch); }
    uint64_t mask() const { return api->m_fsyn_net_util->get_lutmask(latch); }
    // The path entries of L's six LUT inputs.
    std::vector<RUVE_LATCH_INPUT_PATH_INFO> paths() const {
        // Entry k describes port DATA_A + k, also when the cell has no term there; such an entry
        // keeps its default source and flags. The result is a snapshot that the transformations
        // update, so it must be taken again after each build or manual change of a term.
        std::vector<RUVE_LATCH_INPUT_PATH_INFO> out(6);
        for (int k = 0; k < 6; ++k) {
            out[size_t(k)].port = DB_INPUT_PORT_TYPE(DB_DATA_A + k);
            CDB_ATOM_ITERM* iterm = latch->get_input_term_by_type(out[size_t(k)].port);
            if (!iterm) continue;
            out[size_t(k)].source = iterm->get_source();
            out[size_t(k)].is_vcc = iterm->is_vcc();
            out[size_t(k)].is_gnd = iterm->is_gnd();
            api->m_fsyn_net_util->set_iterm_flags(out[size_t(k)].flags, iterm);
        }
        return out;
    }
    // After a transformation: the input check and the latch record's sanity
    // hold without an internal error.
    void expect_sound(RUVE_UTIL& util) const {
        // A capture of its own, so that only errors raised by these two checks count here.
        MSG_CAPTURE inner;
        util.check_latch_iterms(latch);
        EXPECT_TRUE(cut_sanity_check_atom_latch_info(latch, true));
        // The streamed text is evaluated only when the expectation fails, so front() is not called
        // on the empty list of a passing check.
        EXPECT_TRUE(inner.internal_errors().empty()) << error_texts(inner).front();
    }

    // Declared before the node pointers, which refer to cells made in its netlist and are valid
    // only as long as it lives.
    RUVE_HOST_COMPILE compile;
    std::vector<CDB_ATOM_NODE*> sources;
    CDB_ATOM_NODE* latch = nullptr;
    RUVE_HOST_ENV* env = nullptr;
    RUVE_API* api = nullptr;
};

// Every latch of distinct inputs; the dominance varies only where both
// controls exist.
std::vector<LATCH> every_latch() {
    // Gives 39 latches: for each of the three enable codes, four control pairs with both present
    // count twice for the dominance, and the other five count once, which makes 13.
    std::vector<LATCH> out;
    for (int enable = 0; enable < 3; ++enable)
        for (int clear = 0; clear < 3; ++clear)
            for (int preset = 0; preset < 3; ++preset)
                for (bool dominant : {true, false}) {
                    // With fewer than two controls both dominances give the same mask, so the
                    // preset-dominant twin would be a duplicate.
                    if (!dominant && !(clear && preset)) continue;
                    LATCH l;
                    l.enable = enable;
                    l.clear = clear;
                    l.preset = preset;
                    l.clear_dominant = dominant;
                    out.push_back(l);
                }
    return out;
}

TEST(RuveUtilLatch, PolarityAndDominanceInferredForEveryLatch) {
    LATCH_BENCH b;
    ASSERT_NE(b.api, nullptr);
    UTIL_RUN run(b.api, "");
    MSG_CAPTURE capture;
    for (const LATCH& l : every_latch()) {
        SCOPED_TRACE(l.text());
        b.build(l);
        // Neither control leaves the dominance as it was given.
        for (bool given : {true, false}) {
            // Both polarity flags start false, while the expected value for an absent or active
            // low control is true. A call that left them unwritten would fail for those latches.
            bool clear_dominant = given, preset_low = false, clear_low = false;
            run.util->check_reset_preset_type(b.latch, b.info(), clear_dominant, preset_low, clear_low);
            EXPECT_EQ(preset_low, l.preset != 2);
            EXPECT_EQ(clear_low, l.clear != 2);
            if (l.clear && l.preset)
                EXPECT_EQ(clear_dominant, l.clear_dominant);
            else if (l.clear || l.preset)
                EXPECT_EQ(clear_dominant, l.clear != 0);
            else
                EXPECT_EQ(clear_dominant, given);
        }
    }
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

TEST(RuveUtilLatch, RemovalsGiveTheLatchWithoutTheControl) {
    LATCH_BENCH b;
    ASSERT_NE(b.api, nullptr);
    UTIL_RUN run(b.api, "");
    MSG_CAPTURE capture;
    for (const LATCH& l : every_latch()) {
        // The checks below expect the enable port to survive the removal, so the latch must have
        // one.
        if (!l.enable) continue;
        SCOPED_TRACE(l.text());
        LATCH without_clear = l, without_preset = l, without_both = l;
        without_clear.clear = 0;
        without_preset.preset = 0;
        without_both.clear = without_both.preset = 0;
        // Removing both from a preset-dominant latch keeps 0 where both were
        // active: the clear rewrite skips where the removed preset was active.
        uint64_t both = mask_of(without_both);
        // With all three controls active high, both are active in entries 48 to 63. The plain
        // result 0xAAF0AAF0AAF0AAF0 then becomes 0x0000AAF0AAF0AAF0.
        if (l.clear && l.preset && !l.clear_dominant) {
            for (uint64_t i = 0; i < 64; ++i)
                if (bit(i, k_clear) == (l.clear == 2) && bit(i, k_preset) == (l.preset == 2)) both &= ~(uint64_t(1) << i);
        }
        // Each removal is also asked of latches that lack the control. The expected latch then
        // equals the original, so the call must leave the mask and the record as they were.
        struct OP {
            bool clear, preset;
            uint64_t expected;
            LATCH record;
        } ops[] = {{true, false, mask_of(without_clear), without_clear},
                   {false, true, mask_of(without_preset), without_preset},
                   {true, true, both, without_both}};
        for (const OP& op : ops) {
            SCOPED_TRACE(std::string("remove") + (op.clear ? " clear" : "") + (op.preset ? " preset" : ""));
            // The previous operation changed the cell, so each one starts from a fresh build and a
            // fresh path snapshot.
            b.build(l);
            std::vector<RUVE_LATCH_INPUT_PATH_INFO> paths = b.paths();
            run.util->do_latch_clear_preset_removal(b.latch, b.info(), paths, op.clear, op.preset);
            EXPECT_EQ(b.mask(), op.expected);
            EXPECT_EQ(b.info()->get_clear_port(), op.record.clear ? k_clear : DB_MAX_INPUT_PORT_TYPE);
            EXPECT_EQ(b.info()->get_preset_port(), op.record.preset ? k_preset : DB_MAX_INPUT_PORT_TYPE);
            EXPECT_EQ(b.info()->get_enable_port(), k_enable);
            for (DB_INPUT_PORT_TYPE port : {k_clear, k_preset}) {
                // Only a control that was both requested and present is checked, because an absent
                // one may have no input term to dereference.
                const bool removed = (port == k_clear ? op.clear && l.clear : op.preset && l.preset);
                if (!removed) continue;
                EXPECT_FALSE(b.latch->get_input_term_by_type(port)->is_connected());
                // The caller's path entry must follow the netlist, or a later step using the same
                // vector would still see the removed source.
                EXPECT_EQ(paths[size_t(port - DB_DATA_A)].source, nullptr);
            }
            b.expect_sound(*run.util);
        }
        // Data and enable removal is checked only where both controls exist. What remains is a
        // cell that is set by one control, cleared by the other and otherwise keeps its value.
        if (l.clear && l.preset) {
            // Data and enable: the latch always holds.
            b.build(l);
            std::vector<RUVE_LATCH_INPUT_PATH_INFO> paths = b.paths();
            run.util->do_latch_data_enable_removal(b.latch, b.info(), paths);
            EXPECT_EQ(b.mask(), mask_of(l, true));
            EXPECT_EQ(b.info()->get_enable_port(), DB_MAX_INPUT_PORT_TYPE);
            EXPECT_EQ(b.info()->get_enable_mode(), CDB_LATCH_ENABLE_MODE_NONE);
            EXPECT_FALSE(b.latch->get_input_term_by_type(k_enable)->is_connected());
            EXPECT_FALSE(b.latch->get_input_term_by_type(k_data)->is_connected());
            // Entries 0 and 3 are the data and enable ports, at those distances from DATA_A.
            EXPECT_EQ(paths[0].source, nullptr);
            EXPECT_EQ(paths[3].source, nullptr);
            b.expect_sound(*run.util);
        }
    }
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

TEST(RuveUtilLatch, DominanceSwitchOnEnableLessLatches) {
    LATCH_BENCH b;
    ASSERT_NE(b.api, nullptr);
    UTIL_RUN run(b.api, "");
    MSG_CAPTURE capture;
    for (const LATCH& l : every_latch()) {
        // Dominance has a meaning only with both controls, and the switch acts only on latches
        // without an enable. That leaves eight: four polarity pairs, each with both dominances.
        if (l.enable || !l.clear || !l.preset) continue;
        SCOPED_TRACE(l.text());
        LATCH other = l;
        other.clear_dominant = !l.clear_dominant;
        b.build(l);
        std::vector<RUVE_LATCH_INPUT_PATH_INFO> paths = b.paths();
        // Opened anew for each latch, so that front() below is the line of this latch's first
        // switch and not of an earlier one.
        TRACE_CAPTURE trace;
        run.util->do_latch_dominance_switch(b.latch, b.info(), paths);
        EXPECT_EQ(b.mask(), mask_of(other));
        b.expect_sound(*run.util);
        // A second switch must restore the original mask, which shows that the first left record
        // and paths usable for another transformation.
        run.util->do_latch_dominance_switch(b.latch, b.info(), paths);
        EXPECT_EQ(b.mask(), mask_of(l));
        const char* from = l.clear_dominant ? "clear" : "preset";
        const char* to = l.clear_dominant ? "preset" : "clear";
        EXPECT_EQ(trace.lines_starting_with("LATCH: switching dominance").front(),
                  "LATCH: switching dominance of latch " + std::to_string(b.latch->get_id()) + " (from " + from +
                      "-dominant to " + to + "-dominant)");
    }
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

TEST(RuveUtilLatch, WorkedExamples) {
    LATCH_BENCH b;
    ASSERT_NE(b.api, nullptr);
    UTIL_RUN run(b.api, "");
    MSG_CAPTURE capture;
    TRACE_CAPTURE trace;
    LATCH plain;  // F ? 0 : (E ? 1 : A)
    plain.clear = plain.preset = 2;
    // From the low end: entries 0 to 15 follow A (AAAA), 16 to 31 have the preset active (FFFF),
    // and 32 to 63 have the clear active (zeros).
    ASSERT_EQ(mask_of(plain), 0x00000000FFFFAAAAull);
    b.build(plain);
    std::vector<RUVE_LATCH_INPUT_PATH_INFO> paths = b.paths();
    run.util->do_latch_dominance_switch(b.latch, b.info(), paths);
    // Only entries 48 to 63, where clear and preset are both active, change from 0 to 1.
    EXPECT_EQ(b.mask(), 0xFFFF0000FFFFAAAAull);

    LATCH enabled = plain;  // F ? 0 : (E ? 1 : (D ? A : C))
    enabled.enable = 2;
    // Within the lowest 16 entries the enable is bit 3: entries 0 to 7 show the feedback (F0) and
    // 8 to 15 the data (AA), hence AAF0.
    ASSERT_EQ(mask_of(enabled), 0x00000000FFFFAAF0ull);
    // A latch with an enable port keeps its dominance, without a trace line.
    b.build(enabled);
    const size_t lines = trace.lines().size();
    run.util->do_latch_dominance_switch(b.latch, b.info(), paths);
    EXPECT_EQ(b.mask(), 0x00000000FFFFAAF0ull);
    EXPECT_EQ(trace.lines().size(), lines);

    struct CASE {
        const char* what;
        // Apart from 0, the code is a pair of bits: 1 asks for the clear's removal, 2 for the
        // preset's, and 3 for both. The call below splits it with `& 1` and `& 2`.
        int op;  // 0 data and enable, 1 clear, 2 preset, 3 both
        uint64_t expected;
    } cases[] = {{"data and enable", 0, 0x00000000FFFFF0F0ull},
                 {"clear", 1, 0xFFFFAAF0FFFFAAF0ull},
                 {"preset", 2, 0x00000000AAF0AAF0ull},
                 {"both", 3, 0xAAF0AAF0AAF0AAF0ull}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts again from the clear-dominant latch with an enable, since each removal
        // rewrites the mask and the record.
        b.build(enabled);
        paths = b.paths();
        if (c.op == 0)
            run.util->do_latch_data_enable_removal(b.latch, b.info(), paths);
        else
            run.util->do_latch_clear_preset_removal(b.latch, b.info(), paths, c.op & 1, c.op & 2);
        EXPECT_EQ(b.mask(), c.expected);
    }
    LATCH preset_dominant = enabled;  // E ? 1 : (F ? 0 : (D ? A : C))
    preset_dominant.clear_dominant = false;
    ASSERT_EQ(mask_of(preset_dominant), 0xFFFF0000FFFFAAF0ull);
    b.build(preset_dominant);
    paths = b.paths();
    run.util->do_latch_clear_preset_removal(b.latch, b.info(), paths, true, true);
    // The same removal on the clear-dominant latch gives AAF0 in all four quarters. Here the top
    // quarter, where both controls were active, stays 0.
    EXPECT_EQ(b.mask(), 0x0000AAF0AAF0AAF0ull);
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

TEST(RuveUtilLatch, RemovedInvertedControlsLoseTheirInversionThroughTheLog) {
    LATCH_BENCH b;
    ASSERT_NE(b.api, nullptr);
    LATCH l;
    l.enable = l.clear = l.preset = 2;
    // Inverted terms of the controls, the mask as the latch sees them.
    b.build(l);
    // Set after build(), which clears inversions. The mask is left alone, so it still describes
    // the latch in terms of the values that reach the LUT.
    b.latch->get_input_term_by_type(k_clear)->set_invert();
    b.latch->get_input_term_by_type(k_enable)->set_invert();
    b.latch->get_input_term_by_type(k_data)->set_invert();
    // Installed once the cell is ready, so that the recorded calls begin with those of the
    // removal.
    SCOPED_UTIL_SPY spy(b.api);
    UTIL_RUN run(b.api, "");
    MSG_CAPTURE capture;
    std::vector<RUVE_LATCH_INPUT_PATH_INFO> paths = b.paths();
    run.util->do_latch_clear_preset_removal(b.latch, b.info(), paths, true, false);
    const std::string clear_term = RUVE_LOG_SPY::describe(b.latch->get_input_term_by_type(k_clear));
    const std::vector<std::string> calls = spy.calls();
    ASSERT_GE(calls.size(), 3u);
    // The order is part of the check: the connection goes first, then the inversion of the now
    // open input, then the new mask.
    EXPECT_EQ(calls[0], "log_remove_connection(" + clear_term + ")");
    EXPECT_EQ(calls[1], "log_clear_invert(" + clear_term + ")");
    EXPECT_EQ(calls[2].rfind("log_set_lutmask(lt|latch, ", 0), 0u) << calls[2];
    // The snapshot must drop the inversion as well, not just the input term.
    EXPECT_FALSE(paths[size_t(k_clear - DB_DATA_A)].flags.m_invert);
    run.util->do_latch_data_enable_removal(b.latch, b.info(), paths);  // no clear left: nothing changes
    // The enable was inverted before the call, so finding it still inverted shows that the refused
    // removal did not touch it.
    EXPECT_TRUE(b.latch->get_input_term_by_type(k_enable)->is_inverted());
    b.build(l);
    b.latch->get_input_term_by_type(k_enable)->set_invert();
    b.latch->get_input_term_by_type(k_data)->set_invert();
    // Drops everything recorded so far, so that the counts below cover only the second removal.
    spy.spy().calls.clear();
    run.util->do_latch_data_enable_removal(b.latch, b.info(), paths);
    for (DB_INPUT_PORT_TYPE port : {k_enable, k_data}) {
        CDB_ATOM_ITERM* iterm = b.latch->get_input_term_by_type(port);
        EXPECT_FALSE(iterm->is_connected());
        EXPECT_FALSE(iterm->is_inverted());
        const std::vector<std::string> after = spy.calls();
        // Exactly one logged call per input: a missing one would leave the change out of the log,
        // and a second would record it twice.
        EXPECT_EQ(std::count(after.begin(), after.end(), "log_clear_invert(" + RUVE_LOG_SPY::describe(iterm) + ")"), 1);
    }
    b.expect_sound(*run.util);
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

TEST(RuveUtilLatch, RefusalsLeaveTheLatch) {
    LATCH_BENCH b;
    ASSERT_NE(b.api, nullptr);
    UTIL_RUN run(b.api, "REG_TEST_LATCH_LEG=1");
    LATCH l;
    l.enable = l.clear = l.preset = 2;

    // An enable tied to a constant: no removal, a blank enable label.
    b.build(l);
    // The record still names the enable port, but its input is now a constant. The snapshot is
    // taken afterwards so that its `is_vcc` entry shows the tie.
    b.latch->get_input_term_by_type(k_enable)->set_vcc();
    std::vector<RUVE_LATCH_INPUT_PATH_INFO> paths = b.paths();
    {
        MSG_CAPTURE capture;
        TRACE_CAPTURE trace;
        run.util->do_latch_clear_preset_removal(b.latch, b.info(), paths, true, true);
        EXPECT_EQ(b.mask(), mask_of(l));
        EXPECT_EQ(b.info()->get_clear_port(), k_clear);
        EXPECT_TRUE(b.latch->get_input_term_by_type(k_clear)->is_connected());
        run.util->log_latch_type_covered(b.latch);
        const std::vector<std::string> lines = trace.lines_starting_with("LLT: latch type for node");
        ASSERT_EQ(lines.size(), 1u);
        // The enable label is three blanks, and the dominance is printed as for a latch without an
        // enable. With a working enable the dominance label stays blank, as the coverage cases
        // show.
        EXPECT_EQ(lines[0], "LLT: latch type for node " + std::to_string(b.latch->get_id()) + " =     clr1 prs1 clr_dom");
        EXPECT_TRUE(capture.internal_errors().empty());
    }
    // No data port: the mask depends on no free input.
    LATCH no_data = l;
    // The held mask reads only C, E and F. Data and enable are still connected, but no entry
    // depends on them, so no data port can be found from the mask.
    b.build(no_data, mask_of(no_data, true));
    paths = b.paths();
    struct CHECK {
        const char* what;
        std::function<void()> call;
        const char* error;
    } checks[] = {
        {"no data port", [&] { run.util->do_latch_data_enable_removal(b.latch, b.info(), paths); },
         "data_port != DB_MAX_INPUT_PORT_TYPE"},
        {"switch without a preset",
         [&] {
             // Works on a copy, so the latch's own record stays as built. The enable port is
             // blanked because the switch returns early for a latch with an enable and would never
             // reach the check under test.
             CDB_ATOM_LATCH_INFO info = *b.info();
             info.set_enable_port(DB_MAX_INPUT_PORT_TYPE);
             info.set_preset_port(DB_MAX_INPUT_PORT_TYPE);
             run.util->do_latch_dominance_switch(b.latch, &info, paths);
         },
         "preset_port != DB_MAX_INPUT_PORT_TYPE"},
        {"switch without a clear",
         [&] {
             CDB_ATOM_LATCH_INFO info = *b.info();
             info.set_enable_port(DB_MAX_INPUT_PORT_TYPE);
             info.set_clear_port(DB_MAX_INPUT_PORT_TYPE);
             run.util->do_latch_dominance_switch(b.latch, &info, paths);
         },
         "clear_port != DB_MAX_INPUT_PORT_TYPE"},
        {"null latch record", [&] { run.util->do_latch_clear_preset_removal(b.latch, nullptr, paths, true, true); },
         "latch_info != NULL"},
        {"null node", [&] { run.util->do_latch_data_enable_removal(nullptr, b.info(), paths); }, "node != NULL"},
        {"not a latch", [&] { run.util->log_latch_type_covered(b.sources[0]); },
         "latch_info && latch_info->is_latch()"},
    };
    // Serialized once before the calls and compared after each, so a refused call that altered
    // anything in these bytes would be caught.
    const std::string before = netlist_bytes(*b.compile.get_netlist());
    for (const CHECK& c : checks) {
        SCOPED_TRACE(c.what);
        MSG_CAPTURE capture;
        c.call();
        // The whole list is compared: each call must report its one failed condition and nothing
        // after it.
        EXPECT_EQ(error_texts(capture), std::vector<std::string>{c.error});
        EXPECT_EQ(netlist_bytes(*b.compile.get_netlist()), before);
    }
    // An inverted open input is reported; a ground tie is not.
    MSG_CAPTURE capture;
    // Disconnected first and inverted second, which leaves an open input that is inverted. The
    // ground tie on the enable adds no error, so a single text is expected.
    b.latch->get_input_term_by_type(k_data)->disconnect_from_source(CDB_NET_ITERM::CONNECT_OPEN);
    b.latch->get_input_term_by_type(k_data)->set_invert();
    b.latch->get_input_term_by_type(k_enable)->set_gnd();
    run.util->check_latch_iterms(b.latch);
    EXPECT_EQ(error_texts(capture), std::vector<std::string>{"!iterm->is_inverted() || iterm->is_gnd()"});
}

TEST(RuveUtilLatch, CoverageCountsAndReport) {
    LATCH_BENCH b;
    ASSERT_NE(b.api, nullptr);
    MSG_CAPTURE capture;
    TRACE_CAPTURE trace;
    {
        // The run is created and ended inside this block with no latch logged, which yields a
        // complete report of zero counts.
        UTIL_RUN empty(b.api, "REG_TEST_LATCH_LEG=1");
    }
    const std::vector<std::string> report = trace.lines();
    const auto header = std::find(report.begin(), report.end(), "LLT: latch types covered");
    ASSERT_NE(header, report.end());
    // The header is followed by 26 rows: 18 for latches with an enable (two polarities times nine
    // control combinations) and 8 for enable-less latches with both controls (four polarity pairs
    // times two dominances).
    ASSERT_GE(report.end() - header, 27);
    const std::vector<std::string> rows(header + 1, header + 27);
    EXPECT_EQ(rows[0], "\tlatch type: en1 clr1 prs1         : # of cases = 0");
    EXPECT_EQ(rows[17], "\tlatch type: en0" + std::string(19, ' ') + ": # of cases = 0");
    EXPECT_EQ(rows[18], "\tlatch type:     clr1 prs1 clr_dom : # of cases = 0");
    EXPECT_EQ(rows[25], "\tlatch type:     clr0 prs0 prs_dom : # of cases = 0");

    // Index per latch: enable 1 (+2 high), clear 4 (+8 high), preset 16 (+32
    // high), 64 for an enable-less clear-dominant latch with both controls.
    UTIL_RUN run(b.api, "REG_TEST_LATCH_LEG=1");
    // The labels: enable (3 wide), clear and preset (4), dominance (7).
    const std::string no_enable(3, ' '), no_control(4, ' '), no_dominance(7, ' ');
    // The indices are sums of the weights above. The first case is 4 + 8 for the high clear, 16 +
    // 32 for the high preset and 64 for clear dominance, 124 in all; the third is 1 + 2 for the
    // enable, 12 for the clear and 16 for the preset, which is 31.
    struct CASE {
        LATCH latch;
        int index;
        std::string labels;
    } cases[] = {{{0, 2, 2, true}, 124, no_enable + " clr1 prs1 clr_dom"},
                 {{0, 1, 2, false}, 52, no_enable + " clr0 prs1 prs_dom"},
                 {{2, 2, 1, true}, 31, "en1 clr1 prs0 " + no_dominance},
                 {{1, 0, 0, true}, 1, "en0 " + no_control + " " + no_control + " " + no_dominance},
                 {{0, 0, 0, true}, 0, no_enable + " " + no_control + " " + no_control + " " + no_dominance},
                 {{0, 1, 0, true}, 4, no_enable + " clr0 " + no_control + " " + no_dominance},
                 {{0, 2, 0, true}, 12, no_enable + " clr1 " + no_control + " " + no_dominance},
                 {{0, 0, 1, true}, 16, no_enable + " " + no_control + " prs0 " + no_dominance},
                 {{0, 0, 2, true}, 48, no_enable + " " + no_control + " prs1 " + no_dominance}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.latch.text());
        b.build(c.latch);
        run.util->log_latch_type_covered(b.latch);
        EXPECT_EQ(trace.lines_starting_with("LLT: latch type for node").back(),
                  "LLT: latch type for node " + std::to_string(b.latch->get_id()) + " = " + c.labels);
        // The cases have distinct indices and each is logged once, so a count other than 1 would
        // mean that two latch types share a slot.
        EXPECT_EQ(run.util->get_llt_latch_types_covered()[c.index], 1);
    }
    const size_t before = trace.lines().size();
    run.util->output_latch_types_covered();
    const std::vector<std::string> lines = trace.lines();
    // Skips the lines traced before this report and its header, leaving only the rows.
    const std::vector<std::string> counted(lines.begin() + long(before) + 1, lines.end());
    ASSERT_EQ(counted.size(), 26u);
    std::vector<int> ones;
    // A row ends in its count, so the last two characters are " 1" for a type seen once. Adding 1
    // to the index gives the row number counted from one.
    for (size_t i = 0; i < counted.size(); ++i)
        if (counted[i].substr(counted[i].size() - 2) == " 1") ones.push_back(int(i) + 1);
    // 124 on the 19th line, 52 on the 24th, 31 on the 2nd, 1 on the 18th;
    // the enable-less latches with fewer than two controls are not written.
    EXPECT_EQ(ones, (std::vector<int>{2, 18, 19, 24}));
    EXPECT_TRUE(capture.internal_errors().empty()) << error_texts(capture).front();
}

TEST(RuveUtilLatch, MigrationLogsEveryLatchWhileLogging) {
    LATCH_BENCH b;
    ASSERT_NE(b.api, nullptr);
    LATCH l;
    l.enable = 2;
    b.build(l);
    CDB_ATOM_LATCH_INFO info = *b.info();
    // Gives the preset's source cell a latch record too. The migration finds latches by their
    // record, so it must now report two.
    cut_set_atom_latch_info(b.sources[2], &info);  // a second latch record
    for (bool logging : {false, true}) {
        SCOPED_TRACE(logging ? "logging" : "not logging");
        // Held by pointer because only the second pass has a spy. It is declared before the run,
        // so it outlives it and is removed at the end of the pass.
        std::unique_ptr<SCOPED_UTIL_SPY> spy;
        if (logging) spy.reset(new SCOPED_UTIL_SPY(b.api));
        MSG_CAPTURE capture;
        TRACE_CAPTURE trace;
        UTIL_RUN run(b.api, "REG_TEST_MIG_LATCH=1");
        // The returned count and the trace lines are the same with and without logging; only the
        // logged calls depend on it.
        EXPECT_EQ(run.util->reg_test_migrate_all_latches(), 2);
        EXPECT_EQ(trace.lines_starting_with("Logging Latch: ").size(), 2u);
        EXPECT_EQ(trace.lines_starting_with("Logging Latch: ").back(),
                  "Logging Latch: " + std::to_string(b.latch->get_id()) + " ");
        if (spy) {
            // The preset's source was created before the latch and is visited first, so the latch
            // is also the last one traced.
            EXPECT_EQ(spy->calls(),
                      (std::vector<std::string>{"log_store_node_info(lt|e)", "log_store_node_info(lt|latch)"}));
        }
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

}  // namespace
