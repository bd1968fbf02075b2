// Register-unpacking candidates on the placed benchmark netlists: the cells
// the class accepts are exactly those a direct reading of the candidate
// rules, written here over the netlist, the slack ratios and the chip map,
// accepts.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_reg_unpack.h"
#include "db/ruve/ruve_timing.h"
#include "tests/ruve/ruve_algorithm_test_support.h"
#include "tests/test_support.h"

namespace {

using ruve_algorithm_test::PLACED;

// The candidate rules, read directly: register inputs 29, 7 and 28,
// register input 18 with its signal's other sinks, register output 9, LUT
// output 8, the kesmin register data input 166, LUT data usages 11, 12, 14.
struct RULES {
    RUVE_API* api;
    // The slack ratio under which a connection counts as critical. It is copied from the class
    // under test, so both sides of the comparison use one threshold.
    double srt;

    double ratio(CDB_ATOM_ITERM* iterm) const { return api->get_fsyn_timing()->get_slack_ratio_of_connection(iterm); }
    // A null node and a node with a negative coordinate both count as unlocated, even when the
    // chip map has an entry for the node.
    bool has_location(CDB_ATOM_NODE* node) const {
        RUVE_LOC location;
        return node && api->get_fsyn_chip_map()->get_node_location(node->get_id(), &location) &&
               location.x_loc >= 0 && location.y_loc >= 0;
    }
    // A term that exists but is unconnected comes back as null too, so callers need a single test
    // before they ask for its ratio.
    CDB_ATOM_ITERM* connected(CDB_ATOM_NODE* node, int port) const {
        CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(DB_INPUT_PORT_TYPE(port));
        return iterm && iterm->is_connected() ? iterm : nullptr;
    }
    bool register_input_critical(CDB_ATOM_NODE* node) const {
        for (int port : {29, 7, 28}) {
            CDB_ATOM_ITERM* iterm = connected(node, port);
            if (iterm && ratio(iterm) < srt) return true;
        }
        return false;
    }
    // A fanout strictly below SRT (belvick style).
    bool fanout_below(CDB_ATOM_OTERM* oterm) const {
        if (oterm)
            for (CDB_ATOM_ITERM* sink : oterm->get_fanouts())
                if (ratio(sink) < srt) return true;
        return false;
    }
    // A located fanout at SRT or below (kesmin).
    bool critical_located_fanout(CDB_ATOM_OTERM* oterm) const {
        // Unlike fanout_below, a ratio equal to the threshold counts here, but a sink whose node
        // has no location is ignored however small its ratio.
        if (oterm)
            for (CDB_ATOM_ITERM* sink : oterm->get_fanouts())
                if (ratio(sink) <= srt && has_location(sink->get_my_node())) return true;
        return false;
    }
    bool lut_side_slack_free(CDB_ATOM_NODE* node) const {
        // The minimum starts at 1.0, so a LUT with none of the three usages passes for a threshold
        // below 1.0. With ratios 0.4 and 0.2 and a threshold of 0.2 the least is 0.2 and the
        // answer is false, since the comparison is strict.
        double least = 1.0;
        for (CDB_ATOM_ITERM* iterm : node->get_input_terms())
            if (iterm && (iterm->is_used_as(DB_INPUT_PORT_TYPE(11)) || iterm->is_used_as(DB_INPUT_PORT_TYPE(12)) ||
                          iterm->is_used_as(DB_INPUT_PORT_TYPE(14))))
                least = std::min(least, ratio(iterm));
        return least > srt;
    }
    static bool has_fanout(CDB_ATOM_OTERM* oterm) { return oterm && oterm->has_fanout(); }

    bool belvick_style(CDB_ATOM_NODE* node) const {
        if (!api->get_fsyn_net_util()->is_ff(node)) return false;
        if (register_input_critical(node)) return true;
        CDB_ATOM_ITERM* regin = connected(node, 18);
        // The input's own ratio is tested before the sinks that share its source. A null source is
        // accepted by fanout_below and counts as not critical.
        if (regin && (ratio(regin) < srt || fanout_below(regin->get_source()))) return true;
        return fanout_below(node->get_output_term_by_type(DB_OUTPUT_PORT_TYPE(9)));
    }
    bool kesmin(CDB_ATOM_NODE* node) const {
        RUVE_NET_UTIL* net_util = api->get_fsyn_net_util();
        if (net_util->is_carryin_used(node) || net_util->is_carryout_used(node)) return false;
        CDB_ATOM_OTERM* reg_out = node->get_output_term_by_type(DB_OUTPUT_PORT_TYPE(9));
        CDB_ATOM_OTERM* comb_out = node->get_output_term_by_type(DB_OUTPUT_PORT_TYPE(8));
        const bool qfbk = node->test_bit(CDB_ATOM_BIT_QFBK);
        if (!has_fanout(comb_out)) return false;
        const bool lut_critical = critical_located_fanout(comb_out);
        // Unrelated LUT and register, both in use.
        if (has_fanout(reg_out) || qfbk) {
            const bool register_side = critical_located_fanout(reg_out) || register_input_critical(node);
            // With qfbk set, a critical LUT output together with slack on the LUT's data inputs
            // vetoes the cell even when the register side is critical. The return below then fails
            // for the same reason.
            if ((lut_critical || register_side) && !(qfbk && lut_critical && lut_side_slack_free(node))) return true;
        }
        // A register fed from outside the LUT.
        return connected(node, 166) && lut_critical && !(qfbk && lut_side_slack_free(node));
    }
    bool candidate(CDB_ATOM_NODE* node, int family) const {
        if (api->is_atom_dont_touch(node->get_id(), e_AMM_ATOM_MOD_OPS(7))) return false;
        return family == 51 ? kesmin(node) : belvick_style(node);
    }
};

TEST(RuveRegUnpackBench, CandidatesEqualADirectReadingOfTheRules) {
    // Each netlist at the default clock period and at its worst path.
    struct ROW {
        const char* file;
        int family;
        bool at_worst_path;
    };
    const ROW rows[] = {{"mcnc_elliptic_k6.blif.gz", 6, false},  {"mcnc_elliptic_k6.blif.gz", 6, true},
                        {"mcnc_elliptic_k6.blif.gz", 46, false}, {"mcnc_elliptic_k6.blif.gz", 46, true},
                        {"mcnc_frisc_k4.blif.gz", 51, false},    {"mcnc_frisc_k4.blif.gz", 51, true}};
    for (const ROW& row : rows) {
        PHYSOPT_REQUIRE_BENCH_FILE_IN_LOOP(path, row.file);
        const std::string name = std::string(row.file) + " family " + std::to_string(row.family) +
                                 (row.at_worst_path ? " at the worst path" : " at the default period");
        SCOPED_TRACE(name);
        physopt_test::SCOPED_TEMP_CWD cwd;
        CFG_SCOPED_OVERRIDE no_xicp("fsyn_disable_experimental_icp", "on");
        MSG_CAPTURE capture;
        ruve_algorithm_test::CLOCK_AT_WORST_PATH clock;
        PLACED placed(row.family, path);
        ASSERT_TRUE(placed.ok());
        // The clock changes before the class object and the rules exist, so both read ratios from
        // the same timing. The clock object is declared before the placement because locals are
        // destroyed in reverse order and it must outlive it.
        if (row.at_worst_path) clock.set(placed.api);
        RUVE_REG_UNPACK unpack(placed.api, nullptr);
        int ni = -1, hci = -1;
        unpack.start_pass(0, ni, hci);
        // The threshold is read after start_pass, so the rules get the value in force for this
        // pass.
        const RULES rules{placed.api, unpack.get_slack_ratio_threshold()};
        int cells = 0, accepted = 0, expected = 0, differing = 0;
        for (CDB_ATOM_NODE* node : *placed.compile->get_netlist()) {
            if (!placed.api->get_fsyn_net_util()->is_lcell(node)) continue;
            ++cells;
            RUVE_UNPACK record;
            const bool is_candidate = unpack.can_node_be_unpacked(node, &record);
            const bool rule = rules.candidate(node, row.family);
            accepted += is_candidate;
            expected += rule;
            // The counter moves on a mismatch alone, and the first five are printed. The sixth
            // still raises it to 6 but adds no message, which keeps a systematic disagreement
            // readable.
            if (is_candidate != rule && ++differing <= 5)
                ADD_FAILURE() << "atom " << node->get_id() << ": the class says " << is_candidate << ", the rules "
                              << rule;
        }
        std::printf("%s: %d logic cells, %d candidates, %d by the rules\n", name.c_str(), cells, accepted, expected);
        EXPECT_EQ(accepted, expected);
        // These two bounds rule out empty agreement: a class and rules that both accept nothing,
        // or both accept every logic cell, would pass the comparison without testing it.
        EXPECT_GT(accepted, 0);
        EXPECT_LT(accepted, cells);
        EXPECT_TRUE(capture.internal_errors().empty()) << ruve_test::error_texts(capture).front();
    }
}

}  // namespace
