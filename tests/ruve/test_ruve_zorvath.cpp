// The viewer transport and the viewer link: the transport's names, instance
// rule, failures and frames (decoded by the stand-in viewer), and the link's
// type tables, netlist records, commands and breakpoints, over a recording
// file and over the socket with the stand-in viewer in a thread.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_zorvath.h"
#include "db/ruve/ruve_zorvath_interface.h"
#include "suite/cut/cut.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/ruve/ruve_viewer_test_support.h"

namespace {

using namespace ruve_viewer_test;
using physopt_test::SCOPED_TEMP_CWD;

const char* const NOT_REACHABLE = "ECSYN_FSYN_ZORVATH_VIEWER_NOT_REACHABLE";

// The texts of the posted "viewer not reachable" errors.
std::vector<std::string> not_reachable(const MSG_CAPTURE& capture) {
    std::vector<std::string> texts;
    for (const MSG_RECORD& r : capture.messages())
        if (r.id == NOT_REACHABLE && r.severity == MSG_SEVERITY_ERROR) texts.push_back(r.text);
    return texts;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool traced(const ruve_test::TRACE_CAPTURE& trace, const std::string& text) {
    return ruve_retiming_test::traced(trace, text);
}

// ---------------------------------------------------------------------------
// Transport
// ---------------------------------------------------------------------------

TEST(RuveZorvathInterface, NameFollowsTheRecordingSwitch) {
    struct CASE {
        const char* value;
        const char* name;
        bool use_file;
    } cases[] = {{"off", "\\\\.\\pipe\\zorvath_named_pipe", false}, {"on", "zorvath_session.zv", true}};
    for (const CASE& c : cases) {
        CFG_SCOPED_OVERRIDE recording("fsyn_redirect_zv_to_file", c.value);
        RUVE_ZORVATH_INTERFACE transport;
        EXPECT_STREQ(transport.name, c.name) << c.value;
        EXPECT_EQ(transport.use_file, c.use_file) << c.value;
        EXPECT_EQ(transport.handle, 0) << c.value;
    }
}

TEST(RuveZorvathInterface, ASecondInstanceIsReportedAndBecomesCurrent) {
    MSG_CAPTURE capture;
    {
        RUVE_ZORVATH_INTERFACE first;
        EXPECT_EQ(RUVE_ZORVATH_INTERFACE::fsyn_zv_interface, &first);
        RUVE_ZORVATH_INTERFACE second;
        EXPECT_EQ(RUVE_ZORVATH_INTERFACE::fsyn_zv_interface, &second);
        EXPECT_EQ(capture.internal_error_count("fsyn_zv_interface == NULL"), 1);
    }
    EXPECT_EQ(RUVE_ZORVATH_INTERFACE::fsyn_zv_interface, nullptr);
    {
        RUVE_ZORVATH_INTERFACE again;
        EXPECT_EQ(RUVE_ZORVATH_INTERFACE::fsyn_zv_interface, &again);
    }
    EXPECT_EQ(capture.internal_error_count("fsyn_zv_interface == NULL"), 1);
}

TEST(RuveZorvathInterface, NoListenerIsReportedOnceAndLaterOperationsReturn) {
    SCOPED_TEMP_CWD cwd(true);
    MSG_CAPTURE capture;
    ruve_test::TRACE_CAPTURE trace;
    RUVE_COMPILE_STATE compile;
    std::unique_ptr<RUVE_ZORVATH_INTERFACE> first(new RUVE_ZORVATH_INTERFACE(&compile));
    RUVE_ZORVATH_INTERFACE& transport = *first;
    transport.open_pipe();
    const std::vector<std::string> errors = not_reachable(capture);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(contains(errors[0], "Zorvath viewer not reachable: no viewer listens on zorvath_named_pipe (")) << errors[0];
    EXPECT_TRUE(contains(errors[0], "); start zv_viewer --listen in the working folder, then the compile. The compile "
                                    "goes on without the viewer.")) << errors[0];
    EXPECT_TRUE(traced(trace, "zorvath_named_pipe: "));
    EXPECT_EQ(transport.handle, 0);
    transport.init();
    transport.send_message("%s", "x");
    transport.begin_netlist("L");
    transport.send_unlock();
    int id = 5;
    char text[RUVE_ZV_COMMAND_TEXT_SIZE] = "keep";
    transport.get_command(id, text);
    EXPECT_EQ(id, -1);
    EXPECT_STREQ(text, "keep");
    transport.close_pipe();
    first.reset();
    // A later transport of the compile starts failed and posts nothing.
    EXPECT_TRUE(compile.viewer_lost);
    {
        RUVE_ZORVATH_INTERFACE later(&compile);
        later.open_pipe();
        EXPECT_TRUE(later.has_failed());
        EXPECT_EQ(later.handle, 0);
        EXPECT_EQ(not_reachable(capture).size(), 1u);
    }
    // The next compile starts with a state of its own and tries the viewer
    // again.
    RUVE_COMPILE_STATE next;
    RUVE_ZORVATH_INTERFACE again(&next);
    EXPECT_FALSE(again.has_failed());
    again.open_pipe();
    EXPECT_EQ(not_reachable(capture).size(), 2u);
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveZorvathInterface, RecordedFramesDecodeToTheirTranscriptLines) {
    SCOPED_TEMP_CWD cwd(true);
    CFG_SCOPED_OVERRIDE recording("fsyn_redirect_zv_to_file", "on");
    MSG_CAPTURE capture;
    RUVE_ZV_NODE_INFO node;
    std::memset(&node, 0, sizeof node);
    std::strcpy(node.name, "top|n1");
    node.id = 7;
    node.wysiwyg_type = 2;
    node.node_type = 0;
    node.worst_input_slack = -5;
    node.worst_input_slack_ratio = 0.25;
    node.worst_output_slack = INT_MAX;
    node.worst_output_slack_ratio = 1.0;
    node.lut_mask = 0x8888;
    node.reg_dont_touch_5 = true;
    node.comb_dont_touch_7 = true;
    node.modified = 1;
    node.considered = 2;
    node.x = 3;
    node.y = 4;
    node.sub_location = 5;
    node.tsu = -1;
    node.tco = 120;
    RUVE_ZV_EDGE_INFO edge;
    std::memset(&edge, 0, sizeof edge);
    edge.source_id = 3;
    edge.destination_id = 7;
    edge.destination_port = 11;
    edge.slack = -1000;
    edge.slack_ratio = 1.0 / 3.0;
    edge.delay = 250;
    edge.inverted = true;
    edge.output_registered = true;
    char packet[3] = {1, 2, 3};
    {
        RUVE_ZORVATH_INTERFACE transport;
        transport.open_pipe();
        transport.init();
        transport.send_message("%s %d", "two\nlines", 2);
        transport.send_command(4, "fom", "Returns the FOM.");
        transport.remove_command(4);
        transport.remove_commands();
        transport.begin_netlist("PRE-X(1)");
        transport.send_edge(edge);
        transport.send_node(node);
        transport.end_netlist();
        transport.send_type_string_array_size(2, 3);
        transport.send_type_string(2, "a", 0);
        transport.send_type_string(2, "b", 1);
        transport.send_type_string(2, "", -1);
        transport.send_node_dump("line 1\n  line 2\n");
        transport.send_lock();
        transport.send_unlock();
        transport.send_long_string("long");
        transport.send_packet_header(5000000000ul);
        transport.send_packet(packet, sizeof packet);
        transport.close_pipe();
    }
    EXPECT_TRUE(capture.internal_errors().empty());
    const std::vector<std::string> expected = {
        "init",
        "message two\\nlines 2",
        "command 4 fom | Returns the FOM.",
        "remove_command 4",
        "remove_commands",
        "begin_netlist PRE-X(1)",
        "edge 3 7 port 11 slack -1000 ratio 0.333333 delay 250 inv 1 regin 0 regout 1",
        "node 7 type 0 wys 2 name top|n1 mask 0000000000008888 in -5 0.250000 out 2147483647 1.000000 dt 0110 "
        "mod 1 cons 2 loc 3 4 5 tsu -1 tco 120",
        "end_netlist",
        "types 2 3 2",
        "dump",
        "| line 1",
        "|   line 2",
        "lock",
        "unlock",
        "long_string long",
        "packet_header 5000000000",
        "packet 3",
        "close"};
    EXPECT_EQ(recorded_transcript(), expected);
}

TEST(RuveZorvathInterface, TheStandInViewerListensOnlyForThisUser) {
    SCOPED_TEMP_CWD cwd(true);
    std::string error;
    {
        std::ofstream("zorvath_named_pipe") << "keep";
        RUVE_HOST_VIEWER viewer;
        EXPECT_FALSE(viewer.listen(RUVE_ZV_SOCKET_NAME, &error));
        EXPECT_EQ(error, "zorvath_named_pipe: exists and is not a socket");
        std::string kept;
        std::getline(std::ifstream("zorvath_named_pipe"), kept);
        EXPECT_EQ(kept, "keep");
        std::remove("zorvath_named_pipe");
    }
    for (int round = 0; round < 2; ++round) {  // the second replaces the socket the first left
        RUVE_HOST_VIEWER viewer;
        ASSERT_TRUE(viewer.listen(RUVE_ZV_SOCKET_NAME, &error)) << error;
        struct stat status;
        ASSERT_EQ(::lstat(RUVE_ZV_SOCKET_NAME, &status), 0);
        EXPECT_TRUE(S_ISSOCK(status.st_mode));
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        if (round == 0) {
            // Leave the socket file behind as a crashed viewer would.
            const std::string path = RUVE_ZV_SOCKET_NAME;
            const std::string moved = path + ".kept";
            ASSERT_EQ(::link(path.c_str(), moved.c_str()), 0);
            viewer.stop_listening();
            ASSERT_EQ(::rename(moved.c_str(), path.c_str()), 0);
        }
    }
}

TEST(RuveZorvathInterface, ThePeerMustBeTheSameUser) {
    struct CASE {
        uid_t own, peer;
        bool allowed;
    } cases[] = {{1000, 1000, true}, {1000, 1001, false}, {0, 1000, false}, {1000, 0, false}};
    for (const CASE& c : cases)
        EXPECT_EQ(RUVE_ZORVATH_INTERFACE::is_peer_allowed(c.own, c.peer), c.allowed) << c.own << " " << c.peer;
}

// A raw viewer frame: kind, declared length, payload bytes actually sent.
std::string raw_frame(uint32_t kind, uint32_t length, const std::string& payload) {
    std::string frame;
    ruve_zv_put_u32(frame, kind);
    ruve_zv_put_u32(frame, length);
    return frame + payload;
}

TEST(RuveZorvathInterface, ABadViewerFrameEndsTheConnection) {
    std::string id_and_text;
    ruve_zv_put_u32(id_and_text, 3);
    id_and_text += "abc";
    struct CASE {
        const char* what;
        std::string bytes;
        int id;
        const char* cause;  // in the posted error
    } cases[] = {
        {"a command", raw_frame(RUVE_ZV_FRAME_COMMAND, 7, id_and_text), 3, ""},
        {"another kind", raw_frame(RUVE_ZV_FRAME_MESSAGE, 7, id_and_text), -1,
         "the viewer sent a frame of kind 2 where a command belongs; use the zv_viewer of this build"},
        {"an oversized frame", raw_frame(RUVE_ZV_FRAME_COMMAND, 1025, id_and_text + std::string(1018, 'x')), -1,
         "the viewer sent a command of 1025 bytes (4 to 1024)"},
        {"a close in the middle", raw_frame(RUVE_ZV_FRAME_COMMAND, 40, id_and_text), -1,
         "the viewer closed the connection in the middle of a command; start zv_viewer --listen"},
        {"a close in the header", std::string("\x40\0\0", 3), -1,
         "the viewer closed the connection while the engine waited for a command; start zv_viewer --listen"},
    };
    for (const CASE& c : cases) {
        SCOPED_TEMP_CWD cwd(true);
        MSG_CAPTURE capture;
        RUVE_HOST_VIEWER viewer;
        std::string error;
        ASSERT_TRUE(viewer.listen(RUVE_ZV_SOCKET_NAME, &error)) << error;
        std::thread peer([&] {
            const int connection = viewer.accept_engine(&error);
            if (connection < 0) return;
            ::send(connection, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL);
            ::close(connection);
        });
        RUVE_ZORVATH_INTERFACE transport;
        transport.open_pipe();
        EXPECT_NE(transport.handle, 0) << c.what;
        int id = 9;
        char text[RUVE_ZV_COMMAND_TEXT_SIZE] = "keep";
        transport.get_command(id, text);
        peer.join();
        EXPECT_EQ(id, c.id) << c.what;
        const std::vector<std::string> errors = not_reachable(capture);
        if (c.id == -1) {
            EXPECT_EQ(transport.handle, 0) << c.what;
            ASSERT_EQ(errors.size(), 1u) << c.what;
            EXPECT_TRUE(contains(errors[0], c.cause)) << errors[0];
            transport.get_command(id, text);  // the transport is closed: no second error
            EXPECT_EQ(not_reachable(capture).size(), 1u) << c.what;
        } else {
            EXPECT_STREQ(text, "abc") << c.what;
            EXPECT_TRUE(errors.empty()) << c.what;
        }
        EXPECT_TRUE(capture.internal_errors().empty()) << c.what;
    }
}

TEST(RuveZorvathInterface, ACommandTextIsCutToTheLinksBuffer) {
    SCOPED_TEMP_CWD cwd(true);
    RUVE_HOST_VIEWER viewer;
    std::string error;
    ASSERT_TRUE(viewer.listen(RUVE_ZV_SOCKET_NAME, &error)) << error;
    std::string payload;
    ruve_zv_put_u32(payload, 1);
    payload += std::string(40, 'a');
    const std::string frame = raw_frame(RUVE_ZV_FRAME_COMMAND, static_cast<uint32_t>(payload.size()), payload);
    std::thread peer([&] {
        const int connection = viewer.accept_engine(&error);
        if (connection < 0) return;
        ::send(connection, frame.data(), frame.size(), MSG_NOSIGNAL);
        char byte;
        ::recv(connection, &byte, 1, 0);  // until the engine closes
        ::close(connection);
    });
    {
        RUVE_ZORVATH_INTERFACE transport;
        transport.open_pipe();
        int id = -1;
        char text[RUVE_ZV_COMMAND_TEXT_SIZE];
        transport.get_command(id, text);
        EXPECT_EQ(id, 1);
        EXPECT_EQ(std::string(text), std::string(31, 'a'));
    }
    peer.join();
}

// ---------------------------------------------------------------------------
// Link
// ---------------------------------------------------------------------------

TEST(RuveZorvath, StrCutToFit) {
    const std::string s40 = "0123456789012345678901234567890123456789";
    struct CASE {
        std::string in;
        std::string out;
    } cases[] = {{"", ""},
                 {std::string(31, 'x'), std::string(31, 'x')},
                 {std::string(32, 'x') + "y", "..." + std::string(27, 'x') + "y"},
                 {s40, "..." + s40.substr(12)}};
    for (const CASE& c : cases) {
        char out[32];
        std::memset(out, '#', sizeof out);
        RUVE_ZORVATH::str_cut_to_fit(out, 32, c.in);
        EXPECT_EQ(std::string(out), c.out) << c.in;
        EXPECT_LE(std::strlen(out), 31u);
    }
}

TEST(RuveZorvath, ViewerOffTouchesNoTransport) {
    VIEWER_FIXTURE v(SWITCHES{{"fsyn_zorvath_dump_algorithm_netlists", "on"}});
    MSG_CAPTURE capture;
    v.build();
    ASSERT_TRUE(v.fixture->ok());
    RUVE_ZORVATH* link = v.link();
    EXPECT_FALSE(link->is_enabled());
    EXPECT_EQ(RUVE_ZORVATH::get_interface(), nullptr);
    EXPECT_EQ(link->register_callback("x", "y", nullptr), -1);
    link->consider_atom(5);
    link->modify_atom(5);
    link->pause("P");
    link->send_netlist("P");
    EXPECT_EQ(link->get_considered_count(5), 0);
    EXPECT_EQ(link->get_modified_count(5), 0);
    EXPECT_EQ(RUVE_ZORVATH::get_interface(), nullptr);
    v.finish();
    EXPECT_FALSE(std::ifstream("zorvath_session.zv").good());
    EXPECT_TRUE(capture.internal_errors().empty());
}

// The recording switches with the per-algorithm dumps.
std::vector<std::pair<std::string, const char*>> recording_switches() {
    return {{"fsyn_enable_zorvath", "on"},
            {"fsyn_redirect_zv_to_file", "on"},
            {"fsyn_zorvath_dump_algorithm_netlists", "on"},
            {"fsyn_disable_experimental_icp", "on"}};
}

TEST(RuveZorvath, RecordingSendsTablesAndEveryBreakpointsNetlist) {
    VIEWER_FIXTURE v(recording_switches());
    MSG_CAPTURE capture;
    v.build();
    ASSERT_TRUE(v.fixture->ok());
    ruve_algorithm_test::PLACED& f = v.placed();
    int atoms = 0, driven_inputs = 0;
    for (CDB_ATOM_NODE* node : *v.fixture->netlist()) {
        ++atoms;
        for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) driven_inputs += iterm && iterm->get_source();
    }
    EXPERT_QUEUE_ACCESS::enable(f.expert, 5);
    EXPERT_QUEUE_ACCESS::set_late_part(f.expert, "TEST()");
    f.expert->run_fsyn_test_string_flow(LATE_FSYN_FLOW);
    v.finish();
    const std::vector<std::string> t = recorded_transcript();
    const std::vector<std::string> head = {"init",
                                           "message Initializing FSYN Zorvath.",
                                           "command 0 resume | Let the run go on.",
                                           "command 1 dump_node | Dump one atom: dump_node <atom id>.",
                                           "command 2 run | Let the run go on; stop at no further breakpoint.",
                                           "types 1 419 419",
                                           "types 2 5147 5147",
                                           "types 3 6155 6155"};
    ASSERT_GE(t.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(t.begin(), t.begin() + head.size()), head);
    EXPECT_TRUE(in_order(t, {"message Breakpoint 'PRE-TEST(5)'...", "begin_netlist PRE-TEST(5)", "end_netlist",
                             "message Breakpoint 'POST-TEST(5)'...", "begin_netlist POST-TEST(5)", "end_netlist",
                             "message Closing the FSYN Zorvath interface.", "remove_commands", "close"}));
    EXPECT_EQ(find_line(t, "unlock"), t.size());
    // One node line per atom and one edge line per driven input, each
    // atom's edges right before its node.
    const size_t begin = find_line(t, "begin_netlist PRE-TEST(5)"), end = find_line(t, "end_netlist", begin);
    ASSERT_LT(end, t.size());
    int nodes = 0, edges = 0;
    for (size_t i = begin + 1; i < end; ++i) {
        if (t[i].rfind("node ", 0) == 0) {
            ++nodes;
            continue;
        }
        ++edges;
        // "edge <src> <dst> ...": the next line is an edge or the node <dst>.
        std::istringstream words(t[i]);
        std::string word, source, destination;
        words >> word >> source >> destination;
        EXPECT_TRUE(t[i + 1].rfind("edge ", 0) == 0 || t[i + 1].rfind("node " + destination + " ", 0) == 0) << t[i + 1];
    }
    EXPECT_EQ(nodes, atoms);
    EXPECT_EQ(edges, driven_inputs);
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveZorvath, NodeAndEdgeRecordValues) {
    VIEWER_FIXTURE v(recording_switches());
    MSG_CAPTURE capture;
    v.build();
    ASSERT_TRUE(v.fixture->ok());
    ruve_retiming_test::PLACED_FIXTURE& fx = *v.fixture;
    RUVE_API* api = fx.placed->api;
    RUVE_ZORVATH* link = v.link();
    CDB_ATOM_NODE* l1 = fx.atom("l1");
    CDB_ATOM_NODE* r1 = fx.atom("r1");
    CDB_ATOM_NODE* z = fx.atom("z");
    ASSERT_TRUE(l1 && r1 && z);
    link->consider_atom(l1->get_id());
    link->consider_atom(l1->get_id());
    link->modify_atom(l1->get_id());
    // A known interconnect delay on the connection l1 -> l2.
    CDB_ATOM_NODE* l2 = fx.atom("l2");
    CDB_ATOM_ITERM* l2_in = l2->get_input_term_by_type(DB_DATA_A);
    ASSERT_EQ(l2_in->get_source()->get_my_node(), l1);
    TDB_NETLIST* tdb = tdc_get_accessories()->get_tdb_netlist();
    ASSERT_NE(tdb, nullptr);
    const TDB_NODE* source = tdb->get_tdb_node_from_oterm(l2_in->get_source());
    const TDB_NODE* input = tdb->get_tdb_node_from_iterm(l2_in);
    ASSERT_NE(input, nullptr);
    int set = 0;
    for (TDB_EDGE_COMPOUND_ITER it(input, TDB_ALL_FANIN_LISTS); it; ++it)
        if ((*it)->get_from_node() == source) {
            (*it)->set_ic_delay_all(321);
            ++set;
        }
    ASSERT_EQ(set, 1);

    // An atom that is neither in the chip map nor placed.
    CDB_ATOM_NODE* loose = ruve_test::make_comb(fx.netlist(), 12, "loose");
    ASSERT_NE(loose, nullptr);
    // Flow 4 runs: locations from the chip map; then none: from the device.
    link->send_netlist("RUNNING");
    fx.placed->flow(LATE_FSYN_FLOW, false);
    link->send_netlist("IDLE");
    std::fflush(nullptr);  // the recording so far, with the engine still there to compare with
    const std::vector<std::string> t = recorded_transcript();
    const size_t running = find_line(t, "begin_netlist RUNNING"), idle = find_line(t, "begin_netlist IDLE");
    ASSERT_LT(running, t.size());
    ASSERT_LT(idle, t.size());
    const std::vector<std::string> first(t.begin() + running, t.begin() + idle), second(t.begin() + idle, t.end());

    const std::string lut = node_line(first, l1->get_id());
    const std::string reg = node_line(first, r1->get_id());
    char mask[17];
    std::snprintf(mask, sizeof mask, "%016llx", static_cast<unsigned long long>(api->m_fsyn_net_util->get_lutmask(l1)));
    EXPECT_EQ(field(lut, "mask"), mask);
    EXPECT_EQ(field(reg, "mask"), "deadbeefdeadbeef");
    EXPECT_EQ(field(lut, "type"), "0");
    EXPECT_EQ(field(reg, "type"), "1");
    EXPECT_EQ(field(lut, "cons"), "2");
    EXPECT_EQ(field(lut, "mod"), "1");
    EXPECT_EQ(field(reg, "cons"), "0");
    // Pin a has no connected input; pin z no fanout.
    CDB_ATOM_NODE* pin_a = nullptr;
    CDB_ATOM_NODE* pin_z = nullptr;
    for (CDB_ATOM_NODE* node : *fx.netlist()) {
        if (!node->is_pin()) continue;
        if (ruve_retiming_test::leaf_of(node) == "a") pin_a = node;
        if (ruve_retiming_test::leaf_of(node) == "z") pin_z = node;
    }
    ASSERT_TRUE(pin_a && pin_z);
    EXPECT_EQ(field(node_line(first, pin_a->get_id()), "in", 2), "2147483647 2.000000");
    EXPECT_EQ(field(node_line(first, pin_z->get_id()), "out", 2), "2147483647 1.000000");
    // tsu and tco from the register's timing node; -1 on a LUT.
    EXPECT_EQ(field(lut, "tsu"), "-1");
    EXPECT_EQ(field(lut, "tco"), "-1");
    EXPECT_NE(field(reg, "tsu"), "-1");
    EXPECT_NE(field(reg, "tco"), "-1");
    // Locations: the chip map while flow 4 runs, the device otherwise.
    RUVE_LOC map_location;
    ASSERT_TRUE(api->get_fsyn_chip_map()->get_node_location(l1->get_id(), &map_location));
    EXPECT_EQ(field(lut, "loc", 3), std::to_string(map_location.x_loc) + " " + std::to_string(map_location.y_loc) +
                                        " " + std::to_string(map_location.sub_loc));
    RUVE_LOCATION device_location;
    api->get_node_location(l1, &device_location);
    EXPECT_EQ(field(node_line(second, l1->get_id()), "loc", 3),
              std::to_string(device_location.x) + " " + std::to_string(device_location.y) + " " +
                  std::to_string(device_location.sub_location));
    EXPECT_EQ(field(node_line(first, loose->get_id()), "loc", 3), "-1 -1 -1");
    EXPECT_EQ(field(node_line(second, loose->get_id()), "loc", 3), "-1 -1 -1");
    // The connection's interconnect delay.
    const std::string edge_prefix = "edge " + std::to_string(l1->get_id()) + " " + std::to_string(l2->get_id()) +
                                    " port " + std::to_string(DB_DATA_A) + " ";
    EXPECT_EQ(field(lines_starting(first, edge_prefix).at(0), "delay"), "321");
    // The don't-touch flags as the host answers them.
    for (CDB_ATOM_NODE* node : {l1, r1}) {
        CDB_ATOM_OTERM* comb = node->is_lcell_comb() ? node->get_output_term_by_type(DB_COMB_OUT) : nullptr;
        CDB_ATOM_OTERM* regout = node->is_ff() || node->is_lcell_ff() ? node->get_output_term_by_type(DB_REG_OUT) : nullptr;
        const std::string flags = std::to_string(comb && api->is_oterm_dont_touch(comb, 5)) +
                                  std::to_string(regout && api->is_oterm_dont_touch(regout, 5)) +
                                  std::to_string(comb && api->is_oterm_dont_touch(comb, 7)) +
                                  std::to_string(regout && api->is_oterm_dont_touch(regout, 7));
        EXPECT_EQ(field(node_line(first, node->get_id()), "dt"), flags);
    }
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveZorvath, ASecondExpertLatchesOnAndTheLastFreeCloses) {
    VIEWER_FIXTURE v(recording_switches());
    MSG_CAPTURE capture;
    v.build();
    ASSERT_TRUE(v.fixture->ok());
    {
        ruve_retiming_test::PLACED_FIXTURE second(ruve_retiming_test::FIXTURE_A, 3000);
        ASSERT_TRUE(second.ok());
        RUVE_ZORVATH* latched = second.placed->expert->get_fsyn_zorvath();
        EXPECT_TRUE(latched->is_enabled());
        // The latched link hands out ids after the built-in commands 0 to 2.
        struct NO_OP final : RUVE_ZORVATH_FUNCTIONOID {
            void callback(int, std::string) override {}
        } handler;
        EXPECT_EQ(latched->register_callback("first", "h", &handler), 3);
        EXPECT_EQ(latched->register_callback("second", "h", &handler), 4);
        latched->unregister_callback(3);
        latched->unregister_callback(4);
    }
    EXPECT_NE(RUVE_ZORVATH::get_interface(), nullptr);
    v.link()->unregister_callback(77);
    v.finish();
    EXPECT_EQ(RUVE_ZORVATH::get_interface(), nullptr);
    const std::vector<std::string> t = recorded_transcript();
    EXPECT_EQ(lines_starting(t, "types ").size(), 3u);
    EXPECT_TRUE(in_order(t, {"types 3 6155 6155", "message FSYN flow latching onto old interface.\\n",
                             "command 3 first | h", "command 4 second | h", "remove_command 3", "remove_command 4",
                             "message Could not unregister command.  Command not found.",
                             "message Closing the FSYN Zorvath interface.", "remove_commands", "close"}));
    EXPECT_EQ(t.back(), "close");
    EXPECT_EQ(lines_starting(t, "message Closing").size(), 1u);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// The switches of a socket run (no recording: breakpoints wait).
std::vector<std::pair<std::string, const char*>> socket_switches() {
    return {{"fsyn_enable_zorvath", "on"}, {"fsyn_disable_experimental_icp", "on"}, {"fsyn_debug_msg_full", "on"}};
}

// The dump of an atom as the viewer shows it: leading tabs as two spaces,
// inner tabs as " | ", one transcript line a dump line.
std::vector<std::string> expected_dump(CDB_ATOM_NODE* atom) {
    std::vector<std::string> lines = {"dump"};
    std::istringstream in(CUT_ATOM_DUMPER::atom_to_string(atom));
    for (std::string line; std::getline(in, line);) {
        std::string out;
        const size_t text = line.find_first_not_of('\t');
        out.append(2 * (text == std::string::npos ? line.size() : text), ' ');
        for (size_t i = text == std::string::npos ? line.size() : text; i < line.size(); ++i)
            out += line[i] == '\t' ? std::string(" | ") : std::string(1, line[i]);
        lines.push_back("| " + out);
    }
    return lines;
}

TEST(RuveZorvath, BreakpointCommandsOverTheSocket) {
    VIEWER_FIXTURE v(socket_switches());
    MSG_CAPTURE capture;
    ruve_test::TRACE_CAPTURE trace;
    VIEWER_THREAD viewer({});
    ASSERT_TRUE(viewer.listening);
    v.build();
    ASSERT_TRUE(v.fixture->ok());
    CDB_ATOM_NODE* l1 = v.fixture->atom("l1");
    const std::string id = std::to_string(l1->get_id());
    const std::string absent = std::to_string(ruve_test::absent_atom_id());
    viewer.viewer.set_script({"dump_node abc", "dump_node " + absent, "dump_node " + id, "42 x", "resume", "run"});
    const std::vector<std::string> dump = expected_dump(l1);
    v.link()->pause("B1");
    EXPECT_FALSE(std::ifstream("zv_node_dump.tmp").good());
    v.link()->pause("B2");
    v.link()->pause("B3");
    v.finish();
    const std::vector<std::string>& t = viewer.join();
    EXPECT_TRUE(viewer.served) << viewer.error;
    std::vector<std::string> expected = {"message Breakpoint 'B1'...", "begin_netlist B1", "end_netlist", "unlock",
                                         "sent 1 abc", "lock", "message A node ID is required.", "unlock",
                                         "sent 1 " + absent, "lock",
                                         "message An error occured while trying to find the atom with id " + absent + ".",
                                         "unlock", "sent 1 " + id, "lock"};
    expected.insert(expected.end(), dump.begin(), dump.end());
    for (const char* line : {"unlock", "sent 42 x", "lock", "message Received unrecognized command.", "unlock",
                             "sent 0 ", "lock", "message Breakpoint 'B2'...", "unlock", "sent 2 ", "lock",
                             "message Breakpoint 'B3'...", "begin_netlist B3", "end_netlist",
                             "message Closing the FSYN Zorvath interface."})
        expected.push_back(line);
    const size_t dump_at = find_line(t, "dump");
    ASSERT_LT(dump_at, t.size());
    EXPECT_EQ(std::vector<std::string>(t.begin() + dump_at, t.begin() + dump_at + dump.size()), dump);
    EXPECT_EQ(t.at(dump_at + dump.size()), "message NOTE - The above information describes node " + id +
                                               " in the netlist:");
    EXPECT_EQ(t.at(dump_at + dump.size() + 1), "message          B1");
    EXPECT_EQ(t.at(dump_at + dump.size() + 2), "message        It is not accurate for other netlists.\\n");
    EXPECT_TRUE(in_order(t, expected));
    // After "run" no breakpoint of the link waits.
    EXPECT_EQ(find_line(t, "unlock", find_line(t, "begin_netlist B3")), t.size());
    EXPECT_EQ(trace.lines_starting_with("ZORVATH: Error - Unrecognized command sent from Zorvath.").size(), 1u);
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveZorvath, AViewerThatClosesEndsTheBreakpoint) {
    VIEWER_FIXTURE v(socket_switches());
    MSG_CAPTURE capture;
    ruve_test::TRACE_CAPTURE trace;
    VIEWER_THREAD viewer({"close"});
    ASSERT_TRUE(viewer.listening);
    v.build();
    ASSERT_TRUE(v.fixture->ok());
    v.link()->pause("B1");
    v.link()->pause("B2");
    v.finish();
    viewer.join();
    // Each breakpoint returns with the warning: the first at the closed
    // stream, the second at once, the connection being gone.
    EXPECT_EQ(trace.lines_starting_with("RUVE_ZORVATH: Warning - An error occured while trying to read the pipe.").size(),
              2u);
    EXPECT_EQ(lines_starting(viewer.viewer.transcript(), "begin_netlist").size(), 1u);
    const std::vector<std::string> errors = not_reachable(capture);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(contains(errors[0], "the viewer closed the connection while the engine waited for a command"));
    EXPECT_TRUE(capture.internal_errors().empty());
}

// A viewer that connects and never reads, over the real socket (the smoke
// row of the deadline; TransferDeadlinesOnTheTestsClock runs its rules on
// the test's clock): the many small frames of init's type tables fill the
// socket's send buffer, the write that waits longer than the send timeout
// fails the transport once, and the run goes on without waiting anywhere.
TEST(RuveZorvath, AViewerThatNeverReadsTimesOutOnceAndTheRunGoesOn) {
    VIEWER_FIXTURE v(socket_switches());
    v.compile_state.viewer_send_timeout_ms = 200;  // a transfer deadline of 200 ms
    MSG_CAPTURE capture;
    ruve_test::TRACE_CAPTURE trace;
    RUVE_HOST_VIEWER listener;  // listens; accepts and reads nothing
    std::string error;
    ASSERT_TRUE(listener.listen(RUVE_ZV_SOCKET_NAME, &error)) << error;
    v.build();
    ASSERT_TRUE(v.fixture->ok());
    ASSERT_NE(RUVE_ZORVATH::get_interface(), nullptr);
    EXPECT_TRUE(RUVE_ZORVATH::get_interface()->has_failed());
    v.link()->pause("B1");
    v.link()->send_netlist("B2");
    v.finish();
    const std::vector<std::string> errors = not_reachable(capture);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(contains(errors[0], "the viewer did not take the command and type tables within 200 ms")) << errors[0];
    EXPECT_TRUE(capture.internal_errors().empty());
    EXPECT_TRUE(traced(trace, "zorvath_named_pipe: the viewer did not take the command and type tables within 200 ms"));
    EXPECT_EQ(trace.lines_starting_with("RUVE_ZORVATH: Warning - An error occured while trying to read the pipe.").size(),
              1u);
}

// The transfers' deadlines on a clock of the test: a peer that has room for
// `room` bytes and, when `chunk` is not 0, takes `chunk` bytes every
// `every_ms` of the test's clock.  The engine connects to a real listener
// that reads nothing; every wait and send of a transfer goes to the peer
// here, so that no timing or buffer size of the machine plays a part.
struct SIMULATED_PEER {
    SIMULATED_PEER(size_t room_bytes, size_t chunk_bytes, int every) : room(room_bytes), chunk(chunk_bytes), every_ms(every) {
        RUVE_ZV_SOCKET_CALLS calls;
        calls.now = [this] { return start + std::chrono::milliseconds(now_ms); };
        calls.wait_writable = [this](int, int timeout_ms) {
            ++calls_made;
            if (queued < room) return 1;
            const long long next_read = chunk ? (now_ms / every_ms + 1) * every_ms : -1;
            if (next_read < 0 || next_read - now_ms > timeout_ms) {
                now_ms += timeout_ms;
                waited_ms += timeout_ms;
                return 0;
            }
            waited_ms += next_read - now_ms;
            now_ms = next_read;
            queued -= std::min(queued, chunk);
            return 1;
        };
        calls.send = [this](int, const char*, size_t size) -> ssize_t {
            ++calls_made;
            const size_t taken_now = std::min(size, room - queued);
            if (taken_now == 0) {
                errno = EAGAIN;
                return -1;
            }
            queued += taken_now;
            taken += taken_now;
            return static_cast<ssize_t>(taken_now);
        };
        RUVE_ZORVATH_INTERFACE::socket_calls = calls;
    }
    ~SIMULATED_PEER() { RUVE_ZORVATH_INTERFACE::socket_calls = RUVE_ZV_SOCKET_CALLS::system(); }
    SIMULATED_PEER(const SIMULATED_PEER&) = delete;
    SIMULATED_PEER& operator=(const SIMULATED_PEER&) = delete;

    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    const size_t room, chunk;
    const int every_ms;
    long long now_ms = 0;     // the test's clock
    long long waited_ms = 0;  // of it spent in waits for room
    size_t queued = 0;        // sent and not yet taken by the peer
    size_t taken = 0;         // sent in all
    long calls_made = 0;      // waits and sends
};

// The init exchange's bytes (init, its message, the commands and the type
// tables), measured with a peer that takes everything.
size_t init_exchange_bytes() {
    VIEWER_FIXTURE v(socket_switches());
    SIMULATED_PEER peer(SIZE_MAX, 0, 1);
    RUVE_HOST_VIEWER listener;
    std::string error;
    if (!listener.listen(RUVE_ZV_SOCKET_NAME, &error)) return 0;
    v.build();
    return peer.taken;
}

// The deadline of each transfer on the test's clock: a peer that never
// takes anything or takes 512 bytes every 20 ms fails the transfer when
// its deadline (30 s, or the test's) passes, counting only the transfer's
// own bytes; each netlist is a transfer of its own with a fresh deadline;
// after the failure the run goes on without waiting or sending again.
TEST(RuveZorvath, TransferDeadlinesOnTheTestsClock) {
    const size_t init_bytes = init_exchange_bytes();
    ASSERT_GT(init_bytes, 200000u);  // the tables: far more than the peers below take in time
    struct CASE {
        const char* name;
        size_t room, chunk;
        int every_ms;
        int timeout_ms;          // 0: the default
        const char* failure;     // "" when none: the text from "within " on
        long long now_ms;        // the test's clock at the end
    } cases[] = {
        // Never reads: the first 64 KB fill the room, then one wait of the
        // whole deadline.
        {"never reads", 65536, 0, 20, 0, "within 30000 ms (65536 bytes taken)", 30000},
        {"never reads, short deadline", 65536, 0, 20, 200, "within 200 ms (65536 bytes taken)", 200},
        // Trickles: 64 KB and then 512 bytes at each of the ten reads up
        // to the deadline (the one at 200 ms included).
        {"trickles", 65536, 512, 20, 200, "within 200 ms (70656 bytes taken)", 200},
        // Room for everything: no wait at all.
        {"takes everything", SIZE_MAX, 0, 20, 0, "", 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        {
            VIEWER_FIXTURE v(socket_switches());
            if (c.timeout_ms) v.compile_state.viewer_send_timeout_ms = c.timeout_ms;
            MSG_CAPTURE capture;
            SIMULATED_PEER peer(c.room, c.chunk, c.every_ms);
            RUVE_HOST_VIEWER listener;  // for the connect; reads nothing
            std::string error;
            ASSERT_TRUE(listener.listen(RUVE_ZV_SOCKET_NAME, &error)) << error;
            v.build();
            ASSERT_TRUE(v.fixture->ok());
            const long calls_after_init = peer.calls_made;
            v.link()->send_netlist("B1");
            v.link()->send_netlist("B2");
            v.finish();
            EXPECT_EQ(peer.now_ms, c.now_ms);
            EXPECT_EQ(peer.waited_ms, c.now_ms);
            const std::vector<std::string> errors = not_reachable(capture);
            if (*c.failure) {
                ASSERT_EQ(errors.size(), 1u);
                EXPECT_TRUE(contains(errors[0], std::string("the viewer did not take the command and type tables ") +
                                                    c.failure + "; check that the viewer is running and reading"))
                    << errors[0];
                // Nothing after the failure: no wait, no send.
                EXPECT_EQ(peer.calls_made, calls_after_init);
            } else {
                EXPECT_TRUE(errors.empty());
                EXPECT_GT(peer.taken, init_bytes);  // the netlists and the closing frame
            }
            EXPECT_TRUE(capture.internal_errors().empty());
        }
    }
}

// Each transfer has a deadline of its own: with a peer that takes 4 KB
// every 100 ms and a deadline 1 s longer than the init exchange needs, the
// init exchange and then netlist after netlist go through, far longer in
// all than one deadline, and none fails.
TEST(RuveZorvath, EachTransferHasItsOwnDeadline) {
    const size_t init_bytes = init_exchange_bytes();
    ASSERT_GT(init_bytes, 0u);
    const int deadline_ms = static_cast<int>((init_bytes / 4096 + 1) * 100 + 1000);
    {
        VIEWER_FIXTURE v(socket_switches());
        v.compile_state.viewer_send_timeout_ms = deadline_ms;
        MSG_CAPTURE capture;
        SIMULATED_PEER peer(4096, 4096, 100);
        RUVE_HOST_VIEWER listener;
        std::string error;
        ASSERT_TRUE(listener.listen(RUVE_ZV_SOCKET_NAME, &error)) << error;
        v.build();
        ASSERT_TRUE(v.fixture->ok());
        const long long after_init = peer.now_ms;
        EXPECT_GE(after_init, deadline_ms - 1100);
        int netlists = 0;
        while (peer.now_ms < after_init + 2LL * deadline_ms && netlists < 10000)
            v.link()->send_netlist(("B" + std::to_string(++netlists)).c_str());
        v.finish();
        EXPECT_GE(peer.now_ms, after_init + 2LL * deadline_ms);
        const std::vector<std::string> errors = not_reachable(capture);
        EXPECT_TRUE(errors.empty()) << errors.front();
        EXPECT_TRUE(capture.internal_errors().empty());
    }
}

TEST(RuveZorvath, AViewerGoneBeforeTheNetlistLeavesOneErrorAndNoSignal) {
    VIEWER_FIXTURE v(socket_switches());
    MSG_CAPTURE capture;
    ruve_test::TRACE_CAPTURE trace;
    // The frames of the first init: message, init, three commands and the
    // three tables with their sizes and closing entries.
    const long init_frames = 2 + 3 + (419 + 2) + (5147 + 2) + (6155 + 2);
    VIEWER_THREAD viewer({}, init_frames);
    ASSERT_TRUE(viewer.listening);
    v.build();
    ASSERT_TRUE(v.fixture->ok());
    viewer.join();  // the viewer has gone
    v.link()->pause("B1");
    v.link()->send_netlist("B2");
    v.link()->pause("B3");
    v.finish();
    const std::vector<std::string> errors = not_reachable(capture);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(contains(errors[0], "the viewer closed the connection (")) << errors[0];
    EXPECT_TRUE(capture.internal_errors().empty());
    EXPECT_EQ(lines_starting(viewer.viewer.transcript(), "types ").size(), 3u);
}

}  // namespace
