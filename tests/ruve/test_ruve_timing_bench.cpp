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
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_timing.h"
#include "host/ruve_host_compile.h"
#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/cfg/cfg.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"
#include "suite/tolma/tolma.h"
#include "tests/ruve/ruve_bench_test_support.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/ruve/ruve_timing_test_support.h"
#include "tests/test_support.h"

namespace {

using ruve_timing_test::edge_into;
using ruve_timing_test::ENGINE;
using ruve_timing_test::UNIT_DELAY_ANALYSER;
using ruve_timing_test::bench_selected;
using ruve_timing_test::load_bench;

struct TIMING_BENCH_CASE {
    const char* file;
    int family;
    int fom;  // unit delays, period 10000; INT_MIN: not checked (family 6)
};

const TIMING_BENCH_CASE TIMING_BENCH_CASES[] = {
    {"mcnc_frisc_k4.blif.gz", 12, -13000}, {"mcnc_frisc_k4.blif.gz", 6, INT_MIN},
    {"mcnc_elliptic_k6.blif.gz", 27, 0},   {"mcnc_elliptic_k6.blif.gz", 6, INT_MIN},
    {"sha1_k6.blif.gz", 27, -7000},        {"sha1_k6.blif.gz", 6, INT_MIN},
    {"vga_lcd_k6.blif.gz", 27, 3000},      {"vga_lcd_k6.blif.gz", 6, INT_MIN},
};

// Slack and raw ratio of every connection, keyed by the connection.
typedef std::tuple<int, int, int> CONNECTION_KEY;
typedef std::map<CONNECTION_KEY, std::pair<int, double>> TIMING_TABLE;

CONNECTION_KEY key_of(CDB_ATOM_ITERM* iterm) {
    const RUVE_CANONICAL_ITERM key(iterm);
    return std::make_tuple(key.m_node_id, key.m_usage, key.m_index);
}

TIMING_TABLE read_timing(RUVE_API* api) {
    TIMING_TABLE table;
    RUVE_TIMING* timing = api->get_fsyn_timing();
    CDB_ATOM_NETLIST* netlist = api->get_atom_netlist();
    for (auto it = netlist->begin_node_list(); it != netlist->end_node_list(); ++it)
        for (CDB_ATOM_ITERM* iterm : (*it)->get_input_terms())
            if (iterm && iterm->get_source())
                table[key_of(iterm)] = {timing->get_slack_of_connection(iterm),
                                        timing->get_slack_ratio_of_connection(iterm)};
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
    for (const TIMING_BENCH_CASE& c : TIMING_BENCH_CASES) {
        if (!bench_selected(c.file)) continue;
        UNIT_DELAY_ANALYSER unit(0);
        MSG_CAPTURE capture;
        std::unique_ptr<CDB_ATOM_NETLIST> netlist = load_bench(c.file, c.family);
        if (!netlist) continue;
        RUVE_HOST_COMPILE compile(c.family, netlist.release());
        ENGINE e(&compile);
        ASSERT_TRUE(ruve_timing_test::analyse(e)) << c.file;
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

// The answers after one edit, with the edited netlist's file text.
struct EDITED {
    std::string step;
    TIMING_TABLE table;
    int fom;
    std::string netlist_text;
};

// Edits: a buffer LUT goes onto the most critical connection, a LUT input
// moves to another driver, a register is duplicated and takes half of the
// fanouts, a LUT's fanouts move to another LUT and it is deleted.  After
// each, an incremental refresh answers like a full one of the same engine;
// the answers and the edited netlist go to `edited`.
void run_edits(const TIMING_BENCH_CASE& c, const char* smart, std::vector<EDITED>* edited) {
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = load_bench(c.file, c.family);
    if (!netlist) return;
    RUVE_HOST_COMPILE compile(c.family, netlist.release());
    ENGINE e(&compile);
    ASSERT_TRUE(ruve_timing_test::analyse(e)) << c.file;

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
        EDITED done = {step, read_timing(e.api), e.timing->get_figure_of_merit(false), std::string()};
        std::string error;
#ifdef PHYSOPT_TEST_SANITIZED
        const bool keep = std::string(step) == "delete";  // the sanitizer build checks the last netlist only
#else
        const bool keep = true;
#endif
        if (keep) {
            EXPECT_TRUE(cdb_netlist_to_text(*nl, &done.netlist_text, &error)) << step << ": " << error;
        }
        e.timing->set_next_refresh_must_be_full();
        ASSERT_TRUE(e.timing->refresh_tdb_netlist(true, true)) << step;
        e.timing->perform_timing_analysis();
        EXPECT_EQ(read_timing(e.api), done.table) << step << " smart " << smart;
        EXPECT_EQ(e.timing->get_figure_of_merit(false), done.fom) << step;
        edited->push_back(done);
    };

    // A buffer LUT on the most critical connection: a unit-delay LUT more
    // on a worst path.
    CDB_ATOM_ITERM* critical = ruve_timing_test::most_critical_connection(e.timing, nl);
    ASSERT_NE(critical, nullptr);
    const int worst = e.timing->get_figure_of_merit(false);
    ASSERT_EQ(e.timing->get_slack_of_connection(critical), worst);
    CDB_ATOM_NODE* buffer = ruve_timing_test::insert_buffer_lut(e.api, critical, c.family, "top|timing_buffer");
    ASSERT_EQ(buffer->get_netlist(), nl);
    check("buffer");
    EXPECT_EQ(e.timing->get_figure_of_merit(false), worst - 1000);

    // A LUT input moves to another LUT's output.
    CDB_ATOM_ITERM* moved = nullptr;
    for (CDB_ATOM_ITERM* iterm : luts[5]->get_input_terms())
        if (iterm && iterm->get_source() && iterm->get_source()->get_my_node() != luts[1]) moved = iterm;
    ASSERT_NE(moved, nullptr);
    ruve_timing_test::reconnect(e.api, moved, luts[1]->get_output_term_by_type(DB_COMB_OUT));
    check("reconnect");

    // A register is duplicated; its copy takes every second fanout.
    CDB_ATOM_NODE* copy = ruve_timing_test::duplicate_register(e.api, registers[1]);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->get_netlist(), nl);
    check("duplicate");

    // A LUT's fanouts move to another LUT, and it goes.
    ruve_timing_test::delete_lut_after_moving_fanouts(e.api, luts[7], luts[2]->get_output_term_by_type(DB_COMB_OUT));
    check("delete");
}

// After each edit the incremental answers equal those of a second engine
// built over a copy of the edited netlist with a full rebuild.
TEST(RuveTimingBench, IncrementalRefreshAnswersLikeAFullOne) {
    const TIMING_BENCH_CASE c = {"mcnc_frisc_k4.blif.gz", 12, -13000};
    for (const char* smart : {"on", "off"}) {
        CFG_SCOPED_OVERRIDE tainting("fsyn_use_smart_tainting", smart);
        UNIT_DELAY_ANALYSER unit(0);
        MSG_CAPTURE capture;
        std::vector<EDITED> edited;
        run_edits(c, smart, &edited);
        if (physopt_test::bench_file(c.file).empty())
            GTEST_SKIP() << "benchmark netlists not found (set PHYSOPT_BENCH_DIR)";
        if (HasFatalFailure()) return;
        EXPECT_GE(edited.size(), 3u);
        size_t compared = 0;
        for (const EDITED& done : edited) {
            if (done.netlist_text.empty()) continue;  // the sanitizer build keeps the last netlist only
            ++compared;
            std::string error;
            std::unique_ptr<CDB_ATOM_NETLIST> copy = cdb_netlist_from_text(done.netlist_text, done.step, &error);
            ASSERT_NE(copy, nullptr) << done.step << ": " << error;
            RUVE_HOST_COMPILE compile(c.family, copy.release());
            ENGINE second(&compile);
            ASSERT_TRUE(second.timing->refresh_tdb_netlist(false, true)) << done.step;
            second.timing->perform_timing_analysis();
            EXPECT_EQ(read_timing(second.api), done.table) << done.step << " smart " << smart;
            EXPECT_EQ(second.timing->get_figure_of_merit(false), done.fom) << done.step << " smart " << smart;
        }
#ifdef PHYSOPT_TEST_SANITIZED
        EXPECT_EQ(compared, 1u);
#else
        EXPECT_EQ(compared, edited.size());
#endif
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

TEST(RuveTimingBench, RestoredSnapshotAnswersWithoutTheHost) {
    const TIMING_BENCH_CASE c = {"mcnc_frisc_k4.blif.gz", 12, -13000};
    UNIT_DELAY_ANALYSER unit(0);
    MSG_CAPTURE capture;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = load_bench(c.file, c.family);
    if (!netlist) GTEST_SKIP() << "benchmark netlists not found (set PHYSOPT_BENCH_DIR)";
    RUVE_HOST_COMPILE compile(c.family, netlist.release());
    ENGINE e(&compile);
    ASSERT_TRUE(ruve_timing_test::analyse(e)) << c.file;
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

// ---------------------------------------------------------------------------
// Back-annotation on a placed netlist
// ---------------------------------------------------------------------------

// The imported benchmark netlist placed by the host's placer, with its
// engine; false when the netlist is absent or the placer refuses it (a
// failure then).
bool load_placed(const TIMING_BENCH_CASE& c, ruve_timing_test::PLACED_ENGINE* placed) {
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = load_bench(c.file, c.family);
    if (!netlist) return false;
    std::string error;
    if (placed->place(c.family, std::move(netlist), &error)) return true;
    ADD_FAILURE() << c.file << " family " << c.family << ": " << error;
    return false;
}

// Interconnect delay of every analysed connection, keyed by the connection.
std::map<CONNECTION_KEY, int> read_ic_delays(RUVE_TIMING* timing) {
    std::map<CONNECTION_KEY, int> delays;
    for (TDB_EDGE* edge : *timing->get_tdb_netlist()->get_vec_of_edges())
        if (edge && edge->is_for_tdc() && edge->get_iterm() && edge->get_iterm()->get_source())
            delays[key_of(edge->get_iterm())] = edge->get_max_ic_delay();
    return delays;
}

// The placer's netlist with the family's delay model, which places the
// interconnect by the device's distance model: the factors made from one
// analysis give every connection back its delay, and a connection made
// afterwards gets its estimate plus the average correction of its pattern.
TEST(RuveTimingBench, BackAnnotationChainOnAPlacedNetlist) {
    // Families with a distance model (family 27 has none).
    const TIMING_BENCH_CASE cases[] = {
        {"mcnc_frisc_k4.blif.gz", 12, 0}, {"mcnc_frisc_k4.blif.gz", 6, 0}, {"mcnc_elliptic_k6.blif.gz", 6, 0}};
    int ran = 0;
    for (const TIMING_BENCH_CASE& c : cases) {
        if (!bench_selected(c.file)) continue;
        UNIT_DELAY_ANALYSER placed_delays(0, TDC_DELAY_MODEL::for_family(c.family));
        ASSERT_TRUE(tdc_get_accessories()->get_delay_model()->uses_placement());
        MSG_CAPTURE capture;
        ruve_timing_test::PLACED_ENGINE placed;
        if (!load_placed(c, &placed)) continue;
        ENGINE& e = *placed.engine;
        CDB_ATOM_NETLIST* nl = placed.compile->get_netlist();
        ASSERT_NE(e.api->get_pldm(), nullptr) << c.file;
        e.flow(LATE_FSYN_FLOW, true);
        ASSERT_TRUE(e.timing->refresh_tdb_netlist(false, true));
        // The routing lands near the distance model, not on it: a few tens
        // of ps more on most connections.
        for (TDB_EDGE* edge : *e.timing->get_tdb_netlist()->get_vec_of_edges())
            if (edge && edge->is_for_tdc() && edge->get_iterm() && edge->get_iterm()->get_source())
                edge->set_ic_delay_all(edge->get_max_ic_delay() + 10 * (edge->get_iterm()->get_my_node()->get_id() % 7));
        e.timing->perform_timing_analysis();
        const int fom = e.timing->get_figure_of_merit(false);
        const std::map<CONNECTION_KEY, int> made = read_ic_delays(e.timing);

        e.timing->create_adjustment_factors_for_pelk_analysis();
        EXPECT_FALSE(e.timing->get_ba_delays().empty());
        long corrected = 0;
        for (TDB_EDGE* edge : *e.timing->get_tdb_netlist()->get_vec_of_edges())
            if (edge && edge->is_for_tdc() && edge->get_iterm() && edge->get_iterm()->get_source() &&
                e.timing->estimate_delay_for_iterm(edge->get_iterm()) != edge->get_max_ic_delay())
                ++corrected;
        EXPECT_GT(corrected, 100) << c.file << ": the model's estimates already agree with the analyser";

        e.timing->virtual_icp_tan_by_pelk();
        EXPECT_EQ(read_ic_delays(e.timing), made) << c.file << " family " << c.family;
        EXPECT_EQ(e.timing->get_figure_of_merit(false), fom) << c.file;

        // A buffer LUT, placed in the LAB of the source, on a connection
        // between two LABs: its connection into the old sink has the old
        // connection's pattern but not its source.
        RUVE_CHIP_MAP* chip_map = e.api->get_fsyn_chip_map();
        CDB_ATOM_ITERM* across = nullptr;
        RUVE_LOC source_loc, sink_loc;
        for (auto it = nl->begin_node_list(); it != nl->end_node_list() && !across; ++it) {
            if (!(*it)->is_lcell_comb()) continue;
            for (CDB_ATOM_ITERM* iterm : (*it)->get_input_terms()) {
                CDB_ATOM_OTERM* source = iterm ? iterm->get_source() : nullptr;
                if (!source || !source->get_my_node()->is_lcell_comb() || source->get_port_type() != DB_COMB_OUT) continue;
                if (!chip_map->get_node_location(source->get_my_node()->get_id(), &source_loc) ||
                    !chip_map->get_node_location((*it)->get_id(), &sink_loc))
                    continue;
                if (source_loc.x_loc != sink_loc.x_loc || source_loc.y_loc != sink_loc.y_loc) {
                    across = iterm;
                    break;
                }
            }
        }
        ASSERT_NE(across, nullptr) << c.file;
        const CONNECTION_KEY across_key = key_of(across);
        const int old_source = across->get_source()->get_my_node()->get_id();
        const int generic = e.timing->get_generic_iterm_id_for_pelk(across);
        CDB_ATOM_NODE* buffer = ruve_timing_test::insert_buffer_lut(e.api, across, c.family, "top|ba_buffer");
        chip_map->set_node_location(buffer->get_id(), RUVE_LOC{source_loc.x_loc, source_loc.y_loc, -1, -1});
        ASSERT_EQ(e.timing->get_generic_iterm_id_for_pelk(across), generic) << c.file;
        const RUVE_ADJUSTMENT_FACTOR* specific =
            e.timing->get_adjustment_factors().lookup(RUVE_TIMING::get_specific_iterm_id_for_pelk(across));
        ASSERT_NE(specific, nullptr);
        EXPECT_EQ(specific->m_source_id, old_source);  // names the old connection: not used
        const RUVE_ADJUSTMENT_FACTOR* pattern = e.timing->get_adjustment_factors().lookup(generic);
        ASSERT_NE(pattern, nullptr);
        ASSERT_GT(pattern->m_count, 1);  // an average over several connections
        EXPECT_EQ(pattern->m_sink_id, static_cast<int>(across->get_my_node()->get_wysiwyg_type()));

        ASSERT_TRUE(e.timing->refresh_tdb_netlist(true, true));
        e.timing->virtual_icp_tan_by_pelk();
        const TDB_EDGE* into_sink = edge_into(e.timing, across);
        ASSERT_NE(into_sink, nullptr);
        EXPECT_EQ(into_sink->get_max_ic_delay(),
                  e.timing->estimate_delay_for_iterm(across) + pattern->m_delta_sum / pattern->m_count)
            << c.file;
        EXPECT_EQ(into_sink->get_min_ic_delay(), into_sink->get_max_ic_delay());
        std::map<CONNECTION_KEY, int> after = read_ic_delays(e.timing);
        after.erase(across_key);
        after.erase(key_of(buffer->get_input_term_by_type(DB_DATA_A, 0)));
        std::map<CONNECTION_KEY, int> unchanged = made;
        unchanged.erase(across_key);
        EXPECT_EQ(after, unchanged) << c.file;
        EXPECT_TRUE(capture.internal_errors().empty()) << c.file;
        ++ran;
    }
    if (ran == 0) GTEST_SKIP() << "benchmark netlists not found (set PHYSOPT_BENCH_DIR)";
}

// ---------------------------------------------------------------------------
// The early model over whole netlists
// ---------------------------------------------------------------------------

// In the first early flow every analysed edge carries its term's estimate
// and the figure of merit is the analyser's over them; after the clustering
// (the placer's clusters, handed over through the expert) the connections
// inside a cluster read 0 and the others keep the estimate.
// The estimates follow the delay model in force (the unit preset's
// interconnect is 0): the family's own model is analysed here.
TEST(RuveTimingBench, EarlyModelAnnotatesEstimatesAndClustersReadZero) {
    const TIMING_BENCH_CASE cases[] = {{"mcnc_frisc_k4.blif.gz", 12, 0}, {"mcnc_elliptic_k6.blif.gz", 27, 0}};
    int ran = 0;
    for (const TIMING_BENCH_CASE& c : cases) {
        if (!bench_selected(c.file)) continue;
        UNIT_DELAY_ANALYSER unit(0, TDC_DELAY_MODEL::for_family(c.family));
        MSG_CAPTURE capture;
        ruve_timing_test::PLACED_ENGINE placed;
        if (!load_placed(c, &placed)) continue;
        ENGINE& e = *placed.engine;
        ASSERT_EQ(e.timing->get_timing_mode(), RUVE_TIMING_MODE_TDC);

        e.flow(FIT_EARLY_FSYN_FLOW, true);
        e.timing->do_complete_timing_analysis(false);
        long estimated = 0;
        for (TDB_EDGE* edge : *e.timing->get_tdb_netlist()->get_vec_of_edges()) {
            if (!edge || !edge->is_for_tdc()) continue;
            const int estimate = e.timing->estimate_delay_for_iterm(edge->get_iterm());
            ASSERT_EQ(edge->get_max_ic_delay(), estimate) << c.file;
            ASSERT_EQ(edge->get_min_ic_delay(), estimate) << c.file;
            if (estimate > 0) ++estimated;
        }
        EXPECT_GT(estimated, 1000) << c.file;
        EXPECT_EQ(e.timing->get_figure_of_merit(false),
                  static_cast<int>(tdc_get_accessories()->get_last_figure_of_merit()));

        e.flow(FIT_EARLY_FSYN_FLOW, false);
        e.flow(POST_CLUSTERING_FSYN_FLOW, true);
        e.timing->do_complete_timing_analysis(false);
        long inside = 0, outside = 0;
        for (TDB_EDGE* edge : *e.timing->get_tdb_netlist()->get_vec_of_edges()) {
            if (!edge || !edge->is_for_tdc() || !edge->get_iterm() || !edge->get_iterm()->get_source()) continue;
            const int sink = placed.placer->get_cluster_of(edge->get_iterm()->get_my_node()->get_id());
            const int source = placed.placer->get_cluster_of(edge->get_iterm()->get_source()->get_my_node()->get_id());
            if (sink >= 0 && sink == source) {
                ASSERT_EQ(edge->get_max_ic_delay(), 0) << c.file;
                ++inside;
            } else {
                ASSERT_EQ(edge->get_max_ic_delay(), e.timing->estimate_delay_for_iterm(edge->get_iterm())) << c.file;
                if (edge->get_max_ic_delay() > 0) ++outside;
            }
        }
        EXPECT_GT(inside, 100) << c.file;
        EXPECT_GT(outside, 100) << c.file;
        EXPECT_TRUE(capture.internal_errors().empty()) << c.file;
        ++ran;
    }
    if (ran == 0) GTEST_SKIP() << "benchmark netlists not found (set PHYSOPT_BENCH_DIR)";
}

// Family 6 turns the estimator on: in the first early flow, with the
// analyser's early-timing test true, the layer answers the estimator's
// values without asking the host, and the end of the flow rebuilds the
// host's timing netlist in full.
TEST(RuveTimingBench, EstimatorAnswersInTheEarlyFlowAndItsEndRebuildsInFull) {
    const TIMING_BENCH_CASE cases[] = {{"mcnc_frisc_k4.blif.gz", 6, 0}, {"sha1_k6.blif.gz", 6, 0}};
    int ran = 0;
    for (const TIMING_BENCH_CASE& c : cases) {
        if (!bench_selected(c.file)) continue;
        UNIT_DELAY_ANALYSER unit(0);
        tdc_get_accessories()->set_sta_running(true);
        MSG_CAPTURE capture;
        std::unique_ptr<CDB_ATOM_NETLIST> netlist = load_bench(c.file, c.family);
        if (!netlist) continue;
        RUVE_HOST_COMPILE compile(c.family, netlist.release());
        ENGINE e(&compile);
        ASSERT_TRUE(e.expert->use_tolma());
        ASSERT_TRUE(e.timing->refresh_tdb_netlist(false, true));
        e.timing->perform_timing_analysis();

        e.flow(FIT_EARLY_FSYN_FLOW, true);
        e.timing->on_flow_start(FIT_EARLY_FSYN_FLOW);
        ASSERT_EQ(e.timing->get_timing_mode(), RUVE_TIMING_MODE_TOLMA) << c.file;
        const TOLMA_ESTIMATOR* tolma = e.timing->get_tolma();
        ASSERT_NE(tolma, nullptr);
        e.timing->do_complete_timing_analysis(false);
        const int calls = e.timing->m_tdc_utility ? e.timing->m_tdc_utility->get_query_calls() : 0;
        long checked = 0, with_slack = 0;
        CDB_ATOM_NETLIST* nl = compile.get_netlist();
        for (auto it = nl->begin_node_list(); it != nl->end_node_list(); ++it)
            for (CDB_ATOM_ITERM* iterm : (*it)->get_input_terms()) {
                if (!iterm || !iterm->get_source()) continue;
                const int slack = tolma->get_slack_of_connection(iterm);
                ASSERT_EQ(e.timing->get_slack_of_connection(iterm), slack) << c.file;
                // Only the early-flow map: the estimator's ratios skip the SR-skew map.
                const double raw = tolma->get_slack_ratio_of_connection(iterm);
                double r = 0.2098 * raw * raw + 0.7818 * raw;
                r = r < 0.0 ? 0.0 : (r > 1.0 ? 1.0 : r);
                ASSERT_NEAR(e.timing->get_slack_ratio_of_connection(iterm), r, 1e-12) << c.file;
                ++checked;
                if (slack != INT_MAX && slack != TDB_NO_SLACK) ++with_slack;
            }
        EXPECT_GT(checked, 1000) << c.file;
        EXPECT_GT(with_slack, 100) << c.file;
        EXPECT_EQ(e.timing->get_figure_of_merit(false), tolma->get_figure_of_merit());
        if (e.timing->m_tdc_utility) {
            EXPECT_EQ(e.timing->m_tdc_utility->get_query_calls(), calls) << c.file;
        }

        const int forced = e.env->count_calls("taint_all");
        e.timing->on_flow_end(FIT_EARLY_FSYN_FLOW);
        EXPECT_EQ(e.timing->get_tolma(), nullptr);
        EXPECT_EQ(e.timing->get_timing_mode(), RUVE_TIMING_MODE_TDC);
        EXPECT_EQ(e.env->count_calls("taint_all"), forced + 1);
        ASSERT_FALSE(e.env->m_tdc_init_flags.empty());
        EXPECT_EQ(e.env->m_tdc_init_flags.back(), (std::vector<bool>{false, false, true, true, true, true}));
        EXPECT_TRUE(capture.internal_errors().empty()) << c.file;
        ++ran;
    }
    if (ran == 0) GTEST_SKIP() << "benchmark netlists not found (set PHYSOPT_BENCH_DIR)";
}

}  // namespace
