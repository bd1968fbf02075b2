// Delay back-annotation: the lines of "fsyn_delays.txt" over the stand-in
// router's paths, connections without a line or without a routed path, a
// cyclic path in the host's routing data, and the timing layer reading the
// file back.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_timing.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_env.h"
#include "host/ruve_host_place.h"
#include "host/ruve_host_route.h"
#include "suite/blif/blif.h"
#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/cfg/cfg.h"
#include "suite/dev/dev.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_route_test_support.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/test_support.h"

using namespace ruve_test;

namespace {

std::vector<std::string> file_lines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

std::string line_of(int from, int out_port, int to, int in_port, int delay) {
    return std::to_string(from) + " ( " + std::to_string(out_port) + " 0 ) -> " + std::to_string(to) + " ( " +
           std::to_string(in_port) + " 0 ) = " + std::to_string(delay);
}

PLDM_DELAY_PARAMS annotate_params_50_100() { return ruve_route_test::delay_params(50, 100); }

// A compile of family 27 with one connection, a driver's output into a
// sink's first data input.
struct ONE_CONNECTION {
    ONE_CONNECTION() : compile(27, new CDB_ATOM_NETLIST()) {
        driver = make_comb(compile.get_netlist(), 27, "top|drv");
        sink = make_comb(compile.get_netlist(), 27, "top|sink");
        in = connect(driver, DB_COMB_OUT, sink, DB_DATA_A);
    }
    // The engine, built over the netlist as it is then.
    RUVE_EXPERT* expert() { return dynamic_cast<RUVE_EXPERT*>(compile.create_env()->get_fsyn_expert()); }
    RUVE_HOST_COMPILE compile;
    CDB_ATOM_NODE* driver = nullptr;
    CDB_ATOM_NODE* sink = nullptr;
    CDB_ATOM_ITERM* in = nullptr;
};

class RuveBackAnnotate : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_cwd.ok()); }
    void TearDown() override { m_cwd.remove_contents(); }
    SCOPED_TEMP_CWD m_cwd;  // the delay file goes to the working directory
};

// A driver at (2, 2) and sinks at distance 3 and 9 under the 50 ps + 100 ps
// per unit model; an open input, a constant input and an atom without inputs
// write nothing; a connection made after routing has no routed path and
// writes 0; a second run overwrites the file.
TEST_F(RuveBackAnnotate, LinesOfTheDelayFile) {
    MSG_CAPTURE capture;
    RUVE_HOST_COMPILE compile(27, new CDB_ATOM_NETLIST());
    CDB_ATOM_NETLIST* netlist = compile.get_netlist();
    CDB_ATOM_NODE* driver = make_comb(netlist, 27, "top|drv");
    CDB_ATOM_NODE* near_sink = make_comb(netlist, 27, "top|near");
    CDB_ATOM_NODE* far_sink = make_comb(netlist, 27, "top|far");
    connect(driver, DB_COMB_OUT, near_sink, DB_DATA_A);
    near_sink->add_input_term(DB_DATA_B, 0);                 // open
    near_sink->add_input_term(DB_DATA_C, 0)->set_vcc();      // constant
    connect(driver, DB_COMB_OUT, far_sink, DB_DATA_A);
    RUVE_HOST_ENV* env = compile.create_env();
    RUVE_EXPERT* expert = dynamic_cast<RUVE_EXPERT*>(env->get_fsyn_expert());
    ASSERT_NE(expert, nullptr);

    RUVE_HOST_ROUTER router(netlist, annotate_params_50_100());
    router.set_location(driver->get_id(), 2, 2);
    router.set_location(near_sink->get_id(), 4, 3);
    router.set_location(far_sink->get_id(), 9, 4);
    ASSERT_EQ(router.route(), 2);
    // Routed afterwards: no equivalent routing term.
    connect(near_sink, DB_COMB_OUT, far_sink, DB_DATA_B);

    const int d = driver->get_id(), n = near_sink->get_id(), f = far_sink->get_id();
    const std::vector<std::string> expected = {line_of(d, DB_COMB_OUT, n, DB_DATA_A, 350),
                                               line_of(d, DB_COMB_OUT, f, DB_DATA_A, 950),
                                               line_of(n, DB_COMB_OUT, f, DB_DATA_B, 0)};
    EXPECT_EQ(expert->back_annotate_delays(), 0);
    EXPECT_EQ(file_lines("fsyn_delays.txt"), expected);
    EXPECT_EQ(expected[0], std::to_string(d) + " ( 8 0 ) -> " + std::to_string(n) + " ( 11 0 ) = 350");
    EXPECT_EQ(expert->back_annotate_delays(), 0);
    EXPECT_EQ(file_lines("fsyn_delays.txt"), expected);
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors().front().condition;
    EXPECT_TRUE(capture.messages().empty());
}

// A routed path that runs in a circle ends the walk with the internal error
// and the delay summed so far, instead of hanging.
TEST_F(RuveBackAnnotate, CyclicPathEndsTheWalk) {
    MSG_CAPTURE capture;
    ONE_CONNECTION c;
    CDB_ATOM_NETLIST* netlist = c.compile.get_netlist();
    CDB_ATOM_NODE *driver = c.driver, *sink = c.sink;
    CDB_ATOM_ITERM* in = c.in;
    RUVE_EXPERT* expert = c.expert();
    ASSERT_NE(expert, nullptr);
    RUVE_HOST_ROUTER router(netlist, annotate_params_50_100());
    router.set_location(driver->get_id(), 0, 0);
    router.set_location(sink->get_id(), 5, 0);  // wires of 4 and 1 units
    ASSERT_EQ(router.route(), 1);
    EXPECT_EQ(expert->get_interconnection_delay_on_iterm(in), 550);

    // The wire next to the sink now feeds itself.
    CDB_RE_NODE* last_wire = in->get_equivalent_re_iterm()->get_source()->get_node();
    ASSERT_FALSE(last_wire->is_end_of_path());
    last_wire->get_oterm()->insert_fanout(last_wire->get_single_iterm());
    EXPECT_EQ(expert->get_interconnection_delay_on_iterm(in), 150);
    EXPECT_EQ(capture.internal_error_count("re_node path has no end"), 1);
    EXPECT_EQ(expert->back_annotate_delays(), 0);
    EXPECT_EQ(file_lines("fsyn_delays.txt"),
              (std::vector<std::string>{line_of(driver->get_id(), DB_COMB_OUT, sink->get_id(), DB_DATA_A, 150)}));
    EXPECT_EQ(capture.internal_error_count("re_node path has no end"), 2);
}

// The walk's preconditions: a null or open term, and an atom without a
// routing element, are internal errors with delay 0.
TEST_F(RuveBackAnnotate, WalkPreconditions) {
    MSG_CAPTURE capture;
    ONE_CONNECTION c;
    CDB_ATOM_ITERM* in = c.in;
    CDB_ATOM_ITERM* open = c.sink->add_input_term(DB_DATA_B, 0);
    RUVE_EXPERT* expert = c.expert();
    ASSERT_NE(expert, nullptr);
    EXPECT_EQ(expert->get_interconnection_delay_on_iterm(nullptr), 0);
    EXPECT_EQ(expert->get_interconnection_delay_on_iterm(open), 0);
    EXPECT_EQ(capture.internal_error_count("iterm && iterm->is_connected()"), 2);
    EXPECT_EQ(expert->get_interconnection_delay_on_iterm(in), 0);  // not routed
    EXPECT_EQ(capture.internal_error_count("re_node"), 1);
}

// A placed and routed design: one line per connected input with a driver,
// each with the router's delay, and the timing layer reads every connection's
// delay back from the file.
TEST_F(RuveBackAnnotate, PlacedDesignReadsBack) {
    const int family = 6;
    MSG_CAPTURE capture;
    ruve_route_test::PLACED_CHAIN placed(family, 80, 16);
    ASSERT_TRUE(placed.ok());
    RUVE_HOST_ENV* env = placed.env();
    RUVE_EXPERT* expert = dynamic_cast<RUVE_EXPERT*>(env->get_fsyn_expert());
    ASSERT_NE(expert, nullptr);
    RUVE_HOST_ROUTER router(placed.netlist(), PLDM::get_delay_params(family));
    const int routed = router.route();
    ASSERT_GT(routed, 100);
    ASSERT_EQ(expert->back_annotate_delays(), 0);
    EXPECT_EQ(static_cast<int>(file_lines("fsyn_delays.txt").size()), routed);

    RUVE_TIMING* timing = expert->get_fsyn_timing();
    ASSERT_NE(timing, nullptr);
    timing->read_delays_from_file();
    const auto& delays = timing->get_ba_delays();
    EXPECT_EQ(static_cast<int>(delays.size()), routed);
    int far = 0;
    for (CDB_ATOM_NODE* node : *placed.netlist()) {
        for (CDB_ATOM_ITERM* t : node->get_input_terms()) {
            if (!t || !t->is_connected() || !t->get_source()) continue;
            auto it = delays.find(t);
            ASSERT_NE(it, delays.end());
            EXPECT_EQ(it->second.m_delay, router.get_connection_delay(t));
            EXPECT_EQ(it->second.m_source_oterm, t->get_source());
            if (it->second.m_delay > PLDM::get_delay_params(family).fixed_ps) ++far;
        }
    }
    EXPECT_GT(far, 0);
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors().front().condition;
}

// An input term that carries a back-annotated delay leaves the delays when
// it is freed: taken off its atom through delete_iterm, and then with its
// atom's other inputs when the atom is deleted.  The delays are ordered by
// the terms' contents, so a freed term left in them is read by every later
// lookup (a sanitizer build reports it; a release build may refuse the
// ordering with an internal error).
TEST_F(RuveBackAnnotate, FreedTermsLeaveTheDelays) {
    MSG_CAPTURE capture;
    ONE_CONNECTION c;
    CDB_ATOM_ITERM* other = connect(c.driver, DB_COMB_OUT, c.sink, DB_DATA_B);
    RUVE_EXPERT* expert = c.expert();
    ASSERT_NE(expert, nullptr);
    RUVE_API* api = expert->get_fsyn_api();
    RUVE_TIMING* timing = expert->get_fsyn_timing();
    ASSERT_NE(api, nullptr);
    ASSERT_NE(timing, nullptr);
    {
        std::ofstream out("fsyn_delays.txt");
        const int d = c.driver->get_id(), s = c.sink->get_id();
        out << line_of(d, DB_COMB_OUT, s, DB_DATA_A, 700) << "\n" << line_of(d, DB_COMB_OUT, s, DB_DATA_B, 900) << "\n";
    }
    timing->read_delays_from_file();
    const auto& delays = timing->get_ba_delays();
    ASSERT_EQ(delays.size(), 2u);
    ASSERT_EQ(delays.count(c.in), 1u);

    api->get_fsyn_net_util()->delete_iterm(c.in);
    EXPECT_EQ(c.sink->get_input_term_by_type(DB_DATA_A, 0), nullptr);
    ASSERT_EQ(delays.size(), 1u);
    EXPECT_EQ(delays.begin()->first, other);
    EXPECT_EQ(delays.begin()->second.m_delay, 900);
    // A lookup orders against every key left.
    EXPECT_EQ(delays.count(other), 1u);

    api->delete_atom(c.sink);
    EXPECT_TRUE(delays.empty());
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors().front().condition;
}

}  // namespace
