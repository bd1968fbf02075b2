// The timing layer on the benchmark netlists with the unit-delay preset:
// its answers agree with the analyser's edges and with a count of LUT levels
// between keepers, an incremental refresh after
// edits answers like a full one, and a restored snapshot answers without the
// host.  Skipped (with a message) when the benchmark folder is absent; the
// sanitizer build reads frisc only.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_timing.h"
#include "host/ruve_host_compile.h"
#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/ruve/ruve_timing_test_support.h"
#include "tests/test_support.h"

namespace {

using ruve_timing_test::edge_into;
using ruve_timing_test::ENGINE;

struct BENCH_CASE {
    const char* file;
    int family;
    int fom;  // unit delays, period 10000; INT_MIN: not checked (family 6)
};

const BENCH_CASE BENCH_CASES[] = {
    {"mcnc_frisc_k4.blif.gz", 12, -13000}, {"mcnc_frisc_k4.blif.gz", 6, INT_MIN},
    {"mcnc_elliptic_k6.blif.gz", 27, 0},   {"mcnc_elliptic_k6.blif.gz", 6, INT_MIN},
    {"sha1_k6.blif.gz", 27, -7000},        {"sha1_k6.blif.gz", 6, INT_MIN},
    {"vga_lcd_k6.blif.gz", 27, 3000},      {"vga_lcd_k6.blif.gz", 6, INT_MIN},
};

// The unit-delay preset for the test's analyses, the default model after.
struct UNIT_DELAYS {
    UNIT_DELAYS() {
        tdc_get_accessories()->reset();
        tdc_get_accessories()->set_delay_model(TDC_DELAY_MODEL::unit_delay());
    }
    ~UNIT_DELAYS() { tdc_get_accessories()->reset(); }
};

// The imported benchmark netlist; null (the test skips) when absent.
std::unique_ptr<CDB_ATOM_NETLIST> load(const BENCH_CASE& c) {
    const std::string path = physopt_test::bench_file(c.file);
    if (path.empty()) return nullptr;
    BLIF_ERROR error;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = blif_import_file(path, c.family, &error);
    if (!netlist) ADD_FAILURE() << error.to_string();
    return netlist;
}

// The sanitizer build reads frisc only.
bool selected(const BENCH_CASE& c) {
#ifdef PHYSOPT_TEST_SANITIZED
    return std::string(c.file) == "mcnc_frisc_k4.blif.gz";
#else
    (void)c;
    return true;
#endif
}

// Slack and raw ratio of every connection, keyed by the connection.
typedef std::map<std::tuple<int, int, int>, std::pair<int, double>> TIMING_TABLE;

TIMING_TABLE read_timing(RUVE_API* api) {
    TIMING_TABLE table;
    RUVE_TIMING* timing = api->get_fsyn_timing();
    CDB_ATOM_NETLIST* netlist = api->get_atom_netlist();
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
        for (CDB_ATOM_ITERM* iterm : (*it)->get_input_terms())
            if (iterm && iterm->get_source()) {
                const RUVE_CANONICAL_ITERM key(iterm);
                table[std::make_tuple(key.m_node_id, key.m_usage, key.m_index)] = {
                    timing->get_slack_of_connection(iterm), timing->get_slack_ratio_of_connection(iterm)};
            }
    return table;
}

// LUT levels of the longest keeper-to-keeper path through each connection,
// by two passes over the LUTs: the most LUTs from a keeper up to and
// including a LUT, and from a LUT down to a keeper.  A connection on no
// such path has no entry.
class LEVEL_COUNT {
public:
    explicit LEVEL_COUNT(CDB_ATOM_NETLIST* netlist) {
        for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it) {
            const int id = (*it)->get_id();
            if (static_cast<size_t>(id) >= m_up.size()) {
                m_up.resize(static_cast<size_t>(id) + 1, UNKNOWN);
                m_down.resize(static_cast<size_t>(id) + 1, UNKNOWN);
            }
        }
    }
    // -1 when the connection is on no keeper-to-keeper path.
    int levels(const CDB_ATOM_ITERM* iterm) {
        const int up = iterm->get_source() ? levels_up(iterm->get_source()->get_my_node()) : NONE;
        const int down = levels_into(iterm);
        return up == NONE || down == NONE ? -1 : up + down;
    }

private:
    static constexpr int UNKNOWN = -2;
    static constexpr int NONE = -1;
    static bool is_lut(const CDB_ATOM_NODE* atom) { return atom->is_lcell_comb(); }
    // The clock network (clock buffers, register clocks) carries no data.
    int levels_into(const CDB_ATOM_ITERM* iterm) {
        if (TDC_DELAY_MODEL::is_clock_input(iterm) || iterm->get_my_node()->is_clkbuf()) return NONE;
        return levels_down(iterm->get_my_node());
    }

    // LUTs on the longest path from a keeper's output through `atom`'s output.
    int levels_up(const CDB_ATOM_NODE* atom) {
        if (atom->is_clkbuf()) return NONE;
        if (!is_lut(atom)) return 0;
        int& memo = m_up[static_cast<size_t>(atom->get_id())];
        if (memo != UNKNOWN) return memo;
        int best = NONE;
        for (CDB_ATOM_ITERM* in : atom->get_input_terms())
            if (in && in->get_source()) {
                const int up = levels_up(in->get_source()->get_my_node());
                if (up != NONE && up + 1 > best) best = up + 1;
            }
        memo = best;
        return best;
    }
    // LUTs on the longest path from `atom`'s inputs to a keeper's input.
    int levels_down(const CDB_ATOM_NODE* atom) {
        if (!is_lut(atom)) return 0;
        int& memo = m_down[static_cast<size_t>(atom->get_id())];
        if (memo != UNKNOWN) return memo;
        int best = NONE;
        for (CDB_ATOM_OTERM* out : atom->get_output_terms())
            if (out)
                for (CDB_ATOM_ITERM* fanout = out->get_first_fanout(); fanout; fanout = fanout->get_next_fanout()) {
                    const int down = levels_into(fanout);
                    if (down != NONE && down + 1 > best) best = down + 1;
                }
        memo = best;
        return best;
    }

    std::vector<int> m_up;
    std::vector<int> m_down;
};

TEST(RuveTimingBench, AnswersAgreeWithTheAnalysersEdges) {
    int ran = 0;
    for (const BENCH_CASE& c : BENCH_CASES) {
        if (!selected(c)) continue;
        UNIT_DELAYS unit;
        MSG_CAPTURE capture;
        std::unique_ptr<CDB_ATOM_NETLIST> netlist = load(c);
        if (!netlist) continue;
        RUVE_HOST_COMPILE compile(c.family, netlist.release());
        ENGINE e(&compile);
        ASSERT_NE(e.timing, nullptr);
        ASSERT_TRUE(e.timing->refresh_tdb_netlist(false, true));
        e.timing->perform_timing_analysis();
        const double x = e.timing->get_sr_skew_x();
        EXPECT_DOUBLE_EQ(x, c.family == 6 ? 0.1 : 0.125);
        long checked = 0;
        long level_mismatches = 0;
        std::string first_mismatch;
        CDB_ATOM_NETLIST* nl = compile.get_netlist();
        LEVEL_COUNT count(nl);
        for (auto it = nl->begin_node_list(); it != nl->end_node_list(); ++it) {
            for (CDB_ATOM_ITERM* iterm : (*it)->get_input_terms()) {
                if (!iterm || !iterm->get_source()) continue;
                const TDB_EDGE* edge = edge_into(e.timing, iterm);
                const int stored_slack = edge ? edge->get_slack() : TDB_NO_SLACK;
                double r = edge ? static_cast<double>(edge->get_slack_ratio()) : 1.0;
                r = r < x ? r / x * 0.125 : (r - x) / (1.0 - x) * 0.875 + 0.125;
                r = r < 0.0 ? 0.0 : (r > 1.0 ? 1.0 : r);
                ASSERT_EQ(e.timing->get_slack_of_connection(iterm), stored_slack) << c.file;
                const int levels = count.levels(iterm);
                const int by_levels = levels < 0 ? TDB_NO_SLACK : 10000 - 1000 * levels;
                if (stored_slack != by_levels && level_mismatches++ == 0)
                    first_mismatch = "atom " + std::to_string(iterm->get_my_node()->get_id()) + " port " +
                                     std::to_string(int(iterm->get_port_type())) + ": stored " +
                                     std::to_string(stored_slack) + ", by levels " + std::to_string(by_levels);
                ASSERT_NEAR(e.timing->get_slack_ratio_of_connection(iterm), r, 1e-12) << c.file;
                ++checked;
            }
        }
        EXPECT_GT(checked, 1000) << c.file;
        EXPECT_EQ(level_mismatches, 0) << c.file << " family " << c.family << ", first " << first_mismatch;
        const int fom = e.timing->get_figure_of_merit(false);
        EXPECT_EQ(fom, static_cast<int>(tdc_get_accessories()->get_last_figure_of_merit())) << c.file;
        if (c.fom != INT_MIN) {
            EXPECT_EQ(fom, c.fom) << c.file << " family " << c.family;
        }
        EXPECT_TRUE(capture.internal_errors().empty()) << c.file;
        ++ran;
    }
    if (ran == 0) GTEST_SKIP() << "benchmark netlists not found (set PHYSOPT_BENCH_DIR)";
}

// Edits: a LUT input moves to another driver, a register is duplicated and
// takes half of the fanouts, a LUT's fanouts move to another LUT and it is
// deleted.  After each, an incremental refresh answers like a full one.
TEST(RuveTimingBench, IncrementalRefreshAnswersLikeAFullOne) {
    const BENCH_CASE c = {"mcnc_frisc_k4.blif.gz", 12, -13000};
    for (const char* smart : {"on", "off"}) {
        CFG_SCOPED_OVERRIDE tainting("fsyn_use_smart_tainting", smart);
        UNIT_DELAYS unit;
        MSG_CAPTURE capture;
        std::unique_ptr<CDB_ATOM_NETLIST> netlist = load(c);
        if (!netlist) GTEST_SKIP() << "benchmark netlists not found (set PHYSOPT_BENCH_DIR)";
        RUVE_HOST_COMPILE compile(c.family, netlist.release());
        ENGINE e(&compile);
        ASSERT_NE(e.timing, nullptr);
        ASSERT_TRUE(e.timing->refresh_tdb_netlist(false, true));
        e.timing->perform_timing_analysis();

        CDB_ATOM_NETLIST* nl = compile.get_netlist();
        std::vector<CDB_ATOM_NODE*> luts, registers;
        for (auto it = nl->begin_node_list(); it != nl->end_node_list(); ++it) {
            if ((*it)->is_lcell_comb() && (*it)->get_output_term_by_type(DB_COMB_OUT)) luts.push_back(*it);
            if ((*it)->is_ff() && (*it)->get_output_term_by_type(DB_REG_OUT)) registers.push_back(*it);
        }
        ASSERT_GT(luts.size(), 10u);
        ASSERT_GT(registers.size(), 2u);

        const auto check = [&](const char* step) {
            // The host receives the marked ids in marking order; with smart
            // tainting the refresh adds one end of each edited connection
            // whose ends are both unmarked, after the atoms marked directly.
            const std::vector<int> marked(e.timing->get_taint_change_list().begin(),
                                          e.timing->get_taint_change_list().end());
            e.env->m_taint_ids.clear();
            ASSERT_TRUE(e.timing->refresh_tdb_netlist(true, true)) << step;
            const std::vector<int>& handed = e.env->m_taint_ids;
            if (std::string(smart) == "off") {
                EXPECT_EQ(handed, marked) << step;
            } else {
                ASSERT_GE(handed.size(), marked.size()) << step;
                EXPECT_EQ(std::vector<int>(handed.begin(), handed.begin() + marked.size()), marked) << step;
                std::set<int> distinct(handed.begin(), handed.end());
                EXPECT_EQ(distinct.size(), handed.size()) << step;
            }
            e.timing->perform_timing_analysis();
            const TIMING_TABLE incremental = read_timing(e.api);
            const int incremental_fom = e.timing->get_figure_of_merit(false);
            e.timing->set_next_refresh_must_be_full();
            ASSERT_TRUE(e.timing->refresh_tdb_netlist(true, true)) << step;
            e.timing->perform_timing_analysis();
            EXPECT_EQ(read_timing(e.api), incremental) << step << " smart " << smart;
            EXPECT_EQ(e.timing->get_figure_of_merit(false), incremental_fom) << step;
        };

        // A LUT input moves to another LUT's output.
        CDB_ATOM_ITERM* moved = nullptr;
        for (CDB_ATOM_ITERM* iterm : luts[5]->get_input_terms())
            if (iterm && iterm->get_source() && iterm->get_source()->get_my_node() != luts[1]) moved = iterm;
        ASSERT_NE(moved, nullptr);
        e.api->modify_edge(moved, true);
        moved->insert_fanin(luts[1]->get_output_term_by_type(DB_COMB_OUT));
        e.api->modify_edge(moved, false);
        check("reconnect");

        // A register is duplicated; its copy takes every second fanout.
        CDB_ATOM_NODE* reg = registers[1];
        CDB_ATOM_NODE* copy = e.api->duplicate_oterm(reg, DB_REG_OUT, true);
        if (copy) {
            CDB_ATOM_OTERM* to = copy->get_output_term_by_type(DB_REG_OUT);
            std::vector<CDB_ATOM_ITERM*> fanouts = reg->get_output_term_by_type(DB_REG_OUT)->get_fanouts();
            for (size_t i = 1; to && i < fanouts.size(); i += 2) {
                e.api->modify_edge(fanouts[i], true);
                fanouts[i]->insert_fanin(to);
                e.api->modify_edge(fanouts[i], false);
            }
            check("duplicate");
        }

        // A LUT's fanouts move to another LUT, and it goes.
        CDB_ATOM_NODE* victim = luts[7];
        CDB_ATOM_OTERM* adopter = luts[2]->get_output_term_by_type(DB_COMB_OUT);
        for (CDB_ATOM_ITERM* fanout : victim->get_output_term_by_type(DB_COMB_OUT)->get_fanouts()) {
            e.api->modify_edge(fanout, true);
            fanout->insert_fanin(adopter);
            e.api->modify_edge(fanout, false);
        }
        e.api->delete_atom(victim);
        check("delete");
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

TEST(RuveTimingBench, RestoredSnapshotAnswersWithoutTheHost) {
    const BENCH_CASE c = {"mcnc_frisc_k4.blif.gz", 12, -13000};
    UNIT_DELAYS unit;
    MSG_CAPTURE capture;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = load(c);
    if (!netlist) GTEST_SKIP() << "benchmark netlists not found (set PHYSOPT_BENCH_DIR)";
    RUVE_HOST_COMPILE compile(c.family, netlist.release());
    ENGINE e(&compile);
    ASSERT_TRUE(e.timing->refresh_tdb_netlist(false, true));
    e.timing->perform_timing_analysis();
    const TIMING_TABLE saved = read_timing(e.api);
    const int fom = e.timing->get_figure_of_merit(false);
    int avg = 0, comb_avg = 0;
    e.timing->get_annotated_ic_delays(&avg, &comb_avg);
    e.timing->save_timing_snapshot();

    // Slower delays everywhere, analysed: the answers move.
    for (TDB_EDGE* edge : *e.timing->get_tdb_netlist()->get_vec_of_edges())
        if (edge && edge->is_for_tdc()) edge->set_ic_delay_all(150);
    e.timing->perform_timing_analysis();
    EXPECT_NE(e.timing->get_figure_of_merit(false), fom);

    e.timing->restore_timing_snapshot(0);
    const int calls = e.timing->m_tdc_utility->get_query_calls();
    EXPECT_EQ(read_timing(e.api), saved);
    EXPECT_EQ(e.timing->get_figure_of_merit(false), fom);
    int restored_avg = 0, restored_comb = 0;
    e.timing->get_annotated_ic_delays(&restored_avg, &restored_comb);
    EXPECT_EQ(restored_avg, avg);
    EXPECT_EQ(restored_comb, comb_avg);
    EXPECT_EQ(e.timing->m_tdc_utility->get_query_calls(), calls);

    e.timing->perform_timing_analysis();
    EXPECT_NE(read_timing(e.api), saved);
    EXPECT_GT(e.timing->m_tdc_utility->get_query_calls(), calls);
    EXPECT_TRUE(capture.internal_errors().empty());
}

}  // namespace
