// The netlist-access layer's device queries: cached device objects, global
// element ids, the LUT inputs a LAB line reaches, Moldex cell ids of dorrel
// atoms and the family's primitive types.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"
#include "suite/dev/dev.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_test_support.h"

namespace {

using ruve_test::connect;
using ruve_test::make_comb;
using ruve_test::make_ff;

// A compile of `family` with its API.  Frees the atom legalizer the device
// queries created before the API goes (harmless when the API frees it too).
class COMPILE {
public:
    // The environment has to exist before api_of can find the API in it. A constructor cannot use
    // the fatal gtest assertions, so a missing API stays null here and the tests check api()
    // before using it.
    explicit COMPILE(int family) : m_compile(family, nullptr) {
        m_compile.create_env();
        m_api = ruve_test::api_of(m_compile.get_env());
    }
    // This body runs before m_compile is destroyed, so the API can still be reached. Clearing the
    // pointer after the delete keeps a later teardown of the API from freeing the same legalizer
    // again.
    ~COMPILE() {
        if (m_api) {
            mem_delete_wrapper(m_api->m_atom_legalizer);
            m_api->m_atom_legalizer = nullptr;
        }
    }
    RUVE_API* api() const { return m_api; }
    CDB_ATOM_NETLIST* netlist() const { return m_compile.get_netlist(); }

private:
    // Keeps the compile alive for as long as the API and netlist pointers handed out by the
    // accessors are in use. m_api is a plain pointer and is not deleted by this class.
    RUVE_HOST_COMPILE m_compile;
    RUVE_API* m_api = nullptr;
};

// A LAB location of every device: column 1 holds LABs, row 1 is inside the
// I/O ring.
constexpr int LAB_X = 1;
constexpr int LAB_Y = 1;
// Column 3 holds RAM blocks.
constexpr int RAM_X = 3;

// An alias is a pair number, an underscore and a port letter. The element index is twice the pair
// number and the port counts up from 11 for A, so "5_C" gives element 10 and port 13.
TEST(RuveApiDevice, ParseLeimAlias) {
    struct CASE {
        const char* alias;
        int element_index;
        int port;
    };
    // Repeated or trailing underscores are tolerated, and a pair number that is missing or not
    // numeric counts as 0, as in "_B" and "x_A". Without exactly one port letter, as in "5_CD",
    // "5" or "3_", both results are -1.
    const CASE cases[] = {{"5_C", 10, 13}, {"5_CD", -1, -1}, {"5", -1, -1},  {"5__C", 10, 13}, {"x_A", 0, 11},
                          {"0_G", 0, 17},  {"12_A_", 24, 11}, {"_B", 0, 12}, {"", -1, -1},    {"3_", -1, -1}};
    MSG_CAPTURE capture;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.alias);
        RUVE_LAB_PORT lab_port;
        // A value no case expects, so a failing parse must write -1 itself to pass.
        lab_port.element_index = 99;
        RUVE_API::parse_leim_alias(c.alias, &lab_port);
        EXPECT_EQ(lab_port.element_index, c.element_index);
        EXPECT_EQ(lab_port.port, c.port);
    }
    // A pair number beyond the int range is kept within it.
    RUVE_LAB_PORT big;
    RUVE_API::parse_leim_alias("99999999999999999999_A", &big);
    // The pair number is limited to 2147483647 / 2 = 1073741823 before doubling, which gives
    // 2147483646, so the product still fits an int.
    EXPECT_EQ(big.element_index, 2 * (2147483647 / 2));
    EXPECT_TRUE(capture.internal_errors().empty());
    // A null result pointer is reported under the text of the failed check and is not written to.
    // The malformed aliases above are ordinary input and report nothing.
    RUVE_API::parse_leim_alias("5_C", nullptr);
    EXPECT_EQ(capture.internal_error_count("lab_port"), 1);
}

// One request for the route info walks device, die info, dksm die info and route info, and leaves
// the intermediate links in the API's members for later queries.
TEST(RuveApiDevice, DeviceObjectsAreFetchedOnceAndCached) {
    COMPILE compile(27);
    RUVE_API* api = compile.api();
    ASSERT_NE(api, nullptr);
    MSG_CAPTURE capture;
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(api->m_dksm_route_info, nullptr);
    DKSM_ROUTE_INFO* route = api->get_dksm_route_info();
    EXPECT_EQ(route, device->get_die_info()->get_dksm_die_info()->get_route_info());
    EXPECT_EQ(api->m_dev_device, device);
    EXPECT_EQ(api->m_dev_die_info, device->get_die_info());
    EXPECT_EQ(api->m_dksm_die_info, device->get_die_info()->get_dksm_die_info());
    // The place info reuses the cached links: with the die information
    // switched off now, it is still found.
    device->set_die_info_available(false);
    // Starting again from the device would give null at this point, so a non-null result shows
    // that the stored dksm die info was used.
    DKSM_PLACE_INFO* place = api->get_dksm_place_info();
    device->set_die_info_available(true);
    EXPECT_EQ(place, device->get_place_info());
    EXPECT_EQ(api->get_dksm_route_info(), route);
    EXPECT_EQ(api->get_dev_device(), device);
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveApiDevice, MissingDeviceObjectsAreReportedByTheirLink) {
    COMPILE compile(27);
    RUVE_API* api = compile.api();
    ASSERT_NE(api, nullptr);
    DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
    // Must come before the first query: links already stored in the API would hide the
    // switched-off die information.
    device->set_die_info_available(false);
    MSG_CAPTURE capture;
    EXPECT_EQ(api->get_dev_die_info(), nullptr);  // a missing result is not reported
    EXPECT_TRUE(capture.internal_errors().empty());
    // These three getters depend on the die info, so a single call to each adds one report naming
    // that link, not the object that was asked for.
    EXPECT_EQ(api->get_dksm_die_info(), nullptr);
    EXPECT_EQ(api->get_dksm_route_info(), nullptr);
    EXPECT_EQ(api->get_dksm_place_info(), nullptr);
    EXPECT_EQ(capture.internal_error_count("dev_die_info"), 3);
    // The queries built on them report the missing object and answer none.
    EXPECT_EQ(api->get_global_id_of_placement_element(LAB_X, LAB_Y, 0, DEV_ELEMENT_LE_COMB), DEV_ILLEGAL_GID);
    EXPECT_EQ(capture.internal_error_count("dksm_place_info"), 1);
    EXPECT_EQ(api->get_dksm_route_element_from_gid(5), nullptr);
    EXPECT_EQ(capture.internal_error_count("dksm_route_info"), 1);
    DEV_LOCATION location;
    EXPECT_FALSE(api->get_dev_location_from_gid(5, &location));
    // Three reports came from the getters above and one each from the placement, routing and
    // location queries, which makes six. The failed lookup is repeated on each call, not
    // remembered.
    EXPECT_EQ(capture.internal_error_count("dev_die_info"), 6);
    // The device is reached through DMGR_UTILITY and not created by this test, so its setting is
    // put back.
    device->set_die_info_available(true);
}

TEST(RuveApiDevice, GlobalIdsOfPlacementAndRoutingElements) {
    COMPILE compile(6);  // 32 logic elements per LAB
    RUVE_API* api = compile.api();
    ASSERT_NE(api, nullptr);
    DKSM_PLACE_INFO* place = DMGR_UTILITY::get_current_device()->get_place_info();
    DKSM_ROUTE_INFO* route = DMGR_UTILITY::get_current_device()->get_die_info()->get_dksm_die_info()->get_route_info();
    MSG_CAPTURE capture;

    // The API takes the position first and the element kind last, while the place info takes the
    // kind first. The next checks compare both forms and then turn the id back into its location.
    const DEV_GID le = api->get_global_id_of_placement_element(LAB_X, LAB_Y, 2, DEV_ELEMENT_LE_COMB);
    EXPECT_NE(le, DEV_ILLEGAL_GID);
    EXPECT_EQ(le, place->get_global_id(DEV_ELEMENT_LE_COMB, LAB_X, LAB_Y, 2));
    DEV_LOCATION location;
    EXPECT_TRUE(api->get_dev_location_from_gid(le, &location));
    EXPECT_EQ(location[DEV_LOCATION_X], LAB_X);
    EXPECT_EQ(location[DEV_LOCATION_Y], LAB_Y);
    EXPECT_EQ(location[DEV_LOCATION_SUB_LOC], 2);
    EXPECT_TRUE(capture.internal_errors().empty());
    // Another element: reported, and the lookup is still made.
    EXPECT_EQ(api->get_global_id_of_placement_element(LAB_X, LAB_Y, 0, DEV_ELEMENT_LE),
              place->get_global_id(DEV_ELEMENT_LE, LAB_X, LAB_Y, 0));
    EXPECT_EQ(capture.internal_error_count("dev_element == DEV_ELEMENT_LE_COMB"), 1);

    // The route info takes one more argument between y and the index, which the API fills with 0.
    // Reading the element back from the id confirms its kind, position and index.
    for (DEV_ELEMENT_ENUM element : {DEV_ELEMENT_LE_BUFFER, DEV_ELEMENT_LOCAL, DEV_ELEMENT_LAB_LINE}) {
        SCOPED_TRACE(element);
        const DEV_GID gid = api->get_global_id_of_routing_element(LAB_X, LAB_Y, 1, element);
        EXPECT_NE(gid, DEV_ILLEGAL_GID);
        EXPECT_EQ(gid, route->get_global_id(element, LAB_X, LAB_Y, 0, 1));
        const DKSM_ROUTE_ELEMENT* re = api->get_dksm_route_element_from_gid(gid);
        ASSERT_NE(re, nullptr);
        EXPECT_EQ(re->get_element(), element);
        EXPECT_EQ(re->get_x(), LAB_X);
        EXPECT_EQ(re->get_y(), LAB_Y);
        EXPECT_EQ(re->get_index(), 1);
    }
    // Still the single report from the DEV_ELEMENT_LE placement query, so the three routing kinds
    // passed without one.
    EXPECT_EQ(capture.internal_errors().size(), 1u);
    // A kind outside the three accepted ones is reported but still passed on, so the API must
    // return whatever the route info returns for it.
    EXPECT_EQ(api->get_global_id_of_routing_element(LAB_X, LAB_Y, 1, DEV_ELEMENT_LE_COMB),
              route->get_global_id(DEV_ELEMENT_LE_COMB, LAB_X, LAB_Y, 0, 1));
    EXPECT_EQ(capture.internal_error_count("dev_element == DEV_ELEMENT_LE_BUFFER || dev_element == DEV_ELEMENT_LOCAL || "
                                           "dev_element == DEV_ELEMENT_LAB_LINE"),
              1);
}

// A node can carry its global id directly or through an element object. The query handles both and
// gives -1 when neither is set, without a report; a null node gives -1 with one.
TEST(RuveApiDevice, GlobalIdOfARoutingNetlistNode) {
    COMPILE compile(6);
    RUVE_API* api = compile.api();
    ASSERT_NE(api, nullptr);
    MSG_CAPTURE capture;
    CDB_RE_NODE by_gid;
    EXPECT_EQ(api->get_re_node_gid(&by_gid), -1);  // neither kind
    by_gid.set_element_gid(4711);
    EXPECT_EQ(api->get_re_node_gid(&by_gid), 4711);
    CDB_RE_OBJECT element;
    element.set_global_id(815);
    CDB_RE_NODE by_object;
    // The node refers to the element by pointer, so its id is read through the object: 815.
    // Clearing the pointer below leaves the node with no id at all.
    by_object.set_element_object(&element);
    EXPECT_EQ(api->get_re_node_gid(&by_object), 815);
    by_object.set_element_object(nullptr);
    EXPECT_EQ(api->get_re_node_gid(&by_object), -1);
    EXPECT_TRUE(capture.internal_errors().empty());
    EXPECT_EQ(api->get_re_node_gid(nullptr), -1);
    EXPECT_EQ(capture.internal_error_count("re_node"), 1);
}

// Checks the list query and the yes/no query against the same expected ports, so the two cannot
// drift apart.
TEST(RuveApiDevice, PortsALabLineReaches) {
    COMPILE compile(6);  // 6-input LUTs, 16 logic-element pairs per LAB
    RUVE_API* api = compile.api();
    ASSERT_NE(api, nullptr);
    MSG_CAPTURE capture;
    // Line 1 of the first line group reaches input B of pair 0 (element 0)
    // and input D of pair 1 (element 2), and misses pair 2 (element 4).
    struct CASE {
        int sub_location;
        std::vector<DB_INPUT_PORT_TYPE> ports;
    };
    // Sub-location 1 belongs to pair 0 as well but gets no port, because the connections of a pair
    // are attributed to its even element: 0 for pair 0, 2 for pair 1.
    const CASE cases[] = {{0, {DB_DATA_B}}, {2, {DB_DATA_D}}, {4, {}}, {1, {}}};
    RUVE_LINE line;
    line.group = 0;
    line.index = 1;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.sub_location);
        RUVE_LOCATION location;
        location.x = LAB_X;
        location.y = LAB_Y;
        location.sub_location = c.sub_location;
        std::vector<DB_INPUT_PORT_TYPE> ports = {DB_CLOCK};  // kept: results are appended
        // For sub-location 0 the vector becomes DB_CLOCK, DB_DATA_B; for 4 it stays DB_CLOCK
        // alone. A caller that wants just this line's ports must pass an empty vector.
        api->get_port_connections_on_line(&line, &location, &ports);
        std::vector<DB_INPUT_PORT_TYPE> expected = {DB_CLOCK};
        expected.insert(expected.end(), c.ports.begin(), c.ports.end());
        EXPECT_EQ(ports, expected);
        for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D, DB_DATA_E, DB_DATA_F})
            EXPECT_EQ(api->does_line_connect_to_port(&line, &location, port),
                      std::find(c.ports.begin(), c.ports.end(), port) != c.ports.end())
                << port;
    }
    EXPECT_TRUE(capture.internal_errors().empty());

    // A line without connections (the spare lines) reaches nothing.
    const DKSM_BLOCK_INTERFACE* lim = DMGR_UTILITY::get_current_device()
                                          ->get_die_info()
                                          ->get_dksm_die_info()
                                          ->get_route_info()
                                          ->get_block_interface(0, "LAB");
    ASSERT_NE(lim, nullptr);
    RUVE_LINE spare;
    spare.group = lim->get_num_node_groups() - 1;
    spare.index = 0;
    // These two assertions guard the premise: the group has a node at index 0 and that node has no
    // connections. Otherwise the false answer below could come from a rejected index.
    ASSERT_FALSE(lim->get_node_group(spare.group).empty());
    ASSERT_TRUE(lim->get_node_group(spare.group)[0]->get_connections().empty());
    RUVE_LOCATION location;
    location.x = LAB_X;
    location.y = LAB_Y;
    location.sub_location = 0;
    EXPECT_FALSE(api->does_line_connect_to_port(&spare, &location, DB_DATA_A));
    EXPECT_TRUE(capture.internal_errors().empty());
}

TEST(RuveApiDevice, LabLineChecks) {
    COMPILE compile(6);
    RUVE_API* api = compile.api();
    ASSERT_NE(api, nullptr);
    RUVE_LINE line;
    line.group = 0;
    line.index = 1;
    RUVE_LOCATION lab;
    lab.x = LAB_X;
    lab.y = LAB_Y;
    lab.sub_location = 0;
    std::vector<DB_INPUT_PORT_TYPE> ports;
    MSG_CAPTURE capture;

    // One call reports all three null arguments, so the checks do not stop at the first failure.
    api->get_port_connections_on_line(nullptr, nullptr, nullptr);
    EXPECT_EQ(capture.internal_error_count("line"), 1);
    EXPECT_EQ(capture.internal_error_count("location"), 1);
    EXPECT_EQ(capture.internal_error_count("port_type_vector_ret"), 1);
    EXPECT_FALSE(api->does_line_connect_to_port(nullptr, &lab, DB_DATA_A));
    EXPECT_EQ(capture.internal_error_count("line"), 2);

    // An index past the end and a negative one are both reported under the same check text, hence
    // the count of 2 after the loop.
    for (int index : {100000, -1}) {
        RUVE_LINE beyond;
        beyond.group = 0;
        beyond.index = index;
        api->get_port_connections_on_line(&beyond, &lab, &ports);
    }
    EXPECT_EQ(capture.internal_error_count("line_index < (int)lim_node_group.size()"), 2);

    // A RAM column has no LAB interfaces.
    RUVE_LOCATION ram = lab;
    ram.x = RAM_X;
    // The interface name check and the interface lookup fail separately for the lim and the leim
    // side, which gives four different reports from one call.
    api->get_port_connections_on_line(&line, &ram, &ports);
    EXPECT_EQ(capture.internal_error_count("lim_interface_name == \"LAB\""), 1);
    EXPECT_EQ(capture.internal_error_count("leim_interface_name == \"LAB\""), 1);
    EXPECT_EQ(capture.internal_error_count("lim_interface"), 1);
    EXPECT_EQ(capture.internal_error_count("leim_interface"), 1);
    // The same vector was passed to the out-of-range calls as well, so none of the rejected
    // queries added a port.
    EXPECT_TRUE(ports.empty());
}

TEST(RuveApiDevice, MoldexCellIdsOfDorrelAtoms) {
    COMPILE compile(27);
    RUVE_API* api = compile.api();
    ASSERT_NE(api, nullptr);
    CDB_ATOM_NETLIST* netlist = compile.netlist();
    CDB_ATOM_NODE* a = make_comb(netlist, 27, "mx|a");
    CDB_ATOM_NODE* b = make_comb(netlist, 27, "mx|b");
    CDB_ATOM_NODE* lut = make_comb(netlist, 27, "mx|lut");
    CDB_ATOM_NODE* ff = make_ff(netlist, 27, "mx|ff");
    connect(a, DB_COMB_OUT, lut, DB_DATA_A);
    connect(b, DB_COMB_OUT, lut, DB_DATA_B);
    // The second connection from a makes three used inputs with two distinct sources. The id 6
    // expected below is the one for three inputs, so inputs are counted and not their drivers.
    connect(a, DB_COMB_OUT, lut, DB_DATA_C);
    connect(lut, DB_COMB_OUT, ff, DB_REGIN);
    MSG_CAPTURE capture;

    // Nothing fetched yet: the id -1 needs no device data.
    EXPECT_EQ(api->get_cell_record_type_from_mx_id(-1), -1);
    EXPECT_EQ(api->m_device_mx_info, nullptr);
    EXPECT_EQ(api->m_atom_legalizer, nullptr);

    EXPECT_EQ(api->get_stored_mx_id(lut), -1);
    // Deriving an id from the atom's properties creates the legalizer on first use. The stored id
    // is separate and is still -1 at this point.
    EXPECT_EQ(api->get_mx_id_from_atom_properties(lut), 6);  // 3 inputs, drive strength 0
    CUT_ATOM_DORREL_LEGALIZER* legalizer = api->m_atom_legalizer;
    ASSERT_NE(legalizer, nullptr);
    EXPECT_EQ(legalizer->get_family(), 27);
    // Storing an id also changes the atom's properties: the id derived from them moves from 6 to
    // 7, although the connections are the same.
    api->set_mx_id(lut, 7);
    EXPECT_EQ(api->get_stored_mx_id(lut), 7);
    EXPECT_EQ(api->get_mx_id_from_atom_properties(lut), 7);  // drive strength kept
    // The node lookup goes through the stored id, so set_mx_id has to come first; b below has none
    // and gets -1.
    EXPECT_EQ(api->get_cell_record_type_from_node(lut), DEV_MX_RECORD_TYPE_LUT);
    EXPECT_EQ(api->get_mx_id_from_atom_properties(ff), 21);
    api->set_mx_id(ff, 21);
    EXPECT_EQ(api->get_cell_record_type_from_node(ff), DEV_MX_RECORD_TYPE_FF);
    EXPECT_EQ(api->get_cell_record_type_from_mx_id(18), DEV_MX_RECORD_TYPE_LUT_FIXED_PIN);
    EXPECT_EQ(api->m_atom_legalizer, legalizer);  // one legalizer per API
    EXPECT_EQ(api->m_device_mx_info, DMGR_UTILITY::get_current_device()->get_mx_info());
    EXPECT_TRUE(capture.internal_errors().empty());

    // An atom without a stored id.
    EXPECT_EQ(api->get_cell_record_type_from_node(b), -1);
    // An atom that is neither a LUT cell nor a register is reported.
    CDB_ATOM_NODE* mac = mem_new_wrapper<CDB_ATOM_MAC_MULT>(__FILE__);
    netlist->add_atom(mac);
    EXPECT_EQ(api->get_mx_id_from_atom_properties(mac), -1);
    EXPECT_EQ(capture.internal_error_count("node->is_lcell_comb() || node->is_lcell_ff()"), 1);
    // A null atom is reported and not used.
    api->set_mx_id(nullptr, 3);
    EXPECT_EQ(api->get_stored_mx_id(nullptr), -1);
    EXPECT_EQ(api->get_mx_id_from_atom_properties(nullptr), -1);
    // Counts match the whole check text: the three null calls are counted, while the earlier
    // report that merely starts with "node" is not.
    EXPECT_EQ(capture.internal_error_count("node"), 3);
    EXPECT_TRUE(netlist->verify().empty());
}

// The family check reports but does not block: on family 6 the ids are still stored, read back and
// looked up.
TEST(RuveApiDevice, MoldexQueriesReportAnotherFamilyAndStillAnswer) {
    COMPILE compile(6);
    RUVE_API* api = compile.api();
    ASSERT_NE(api, nullptr);
    CDB_ATOM_NODE* lut = make_comb(compile.netlist(), 6, "mx6|lut");
    const std::string family_check = "get_base_family_code() == DEV_FAMILY_DORREL";
    MSG_CAPTURE capture;
    api->set_mx_id(lut, 4);
    EXPECT_EQ(api->get_stored_mx_id(lut), 4);
    // One report from storing the id and one from reading it.
    EXPECT_EQ(capture.internal_error_count(family_check), 2);
    // The node lookup reports both checks twice: itself and the stored-id
    // lookup.
    EXPECT_EQ(api->get_cell_record_type_from_node(nullptr), -1);
    EXPECT_EQ(capture.internal_error_count(family_check), 4);
    EXPECT_EQ(capture.internal_error_count("node"), 2);
    EXPECT_EQ(api->get_cell_record_type_from_mx_id(4), DEV_MX_RECORD_TYPE_LUT);  // belvick devices carry the table
    EXPECT_EQ(capture.internal_error_count(family_check), 5);
}

TEST(RuveApiDevice, MoldexDataMissingFromTheDevice) {
    COMPILE compile(27);
    RUVE_API* api = compile.api();
    ASSERT_NE(api, nullptr);
    // Has to precede the first Moldex query, since a table pointer already held by the API would
    // still be used.
    DMGR_UTILITY::get_current_device()->set_mx_info_available(false);
    MSG_CAPTURE capture;
    // Unlike get_dev_die_info, this getter reports a missing result itself, under the member's
    // name. The record type lookup below then adds its own report under the name device_mx_info
    // and answers -1.
    EXPECT_EQ(api->get_device_mx_info(), nullptr);
    EXPECT_EQ(capture.internal_error_count("m_device_mx_info"), 1);
    EXPECT_EQ(api->get_cell_record_type_from_mx_id(3), -1);
    EXPECT_EQ(capture.internal_error_count("device_mx_info"), 1);
    DMGR_UTILITY::get_current_device()->set_mx_info_available(true);
}

TEST(RuveApiDevice, BelvickLutCellsWithADorrelEquivalent) {
    COMPILE compile(6);
    RUVE_API* api = compile.api();
    ASSERT_NE(api, nullptr);
    CDB_ATOM_NETLIST* netlist = compile.netlist();
    CDB_ATOM_NODE* src = make_comb(netlist, 6, "blv|src");
    CDB_ATOM_NODE* plain = make_comb(netlist, 6, "blv|plain");
    CDB_ATOM_NODE* adder = make_comb(netlist, 6, "blv|adder");
    CDB_ATOM_NODE* sink = make_comb(netlist, 6, "blv|sink");
    connect(src, DB_COMB_OUT, plain, DB_DATA_A);
    connect(src, DB_COMB_OUT, adder, DB_DATA_A);
    // Using the sum output is what makes this cell arithmetic. Its input is wired just like that
    // of plain, so the output alone decides between the two answers.
    connect(adder, DB_SUM_OUT, sink, DB_DATA_A);  // arithmetic: no dorrel cell
    MSG_CAPTURE capture;
    EXPECT_TRUE(api->is_belvick_lcell_a_legal_dorrel_lcell(plain));
    EXPECT_FALSE(api->is_belvick_lcell_a_legal_dorrel_lcell(adder));
    EXPECT_TRUE(capture.internal_errors().empty());
    ASSERT_NE(api->m_atom_legalizer, nullptr);
    // The legalizer is created for the family of the compile, 6, even though the question is about
    // a dorrel cell.
    EXPECT_EQ(api->m_atom_legalizer->get_family(), 6);

    CDB_ATOM_NODE* ff = make_ff(netlist, 6, "blv|ff");
    // The answer for a register is left open; what is checked is that the wrong atom kind is
    // reported. For a null atom, false is required too.
    api->is_belvick_lcell_a_legal_dorrel_lcell(ff);
    EXPECT_EQ(capture.internal_error_count("node->is_lcell_comb()"), 1);
    EXPECT_FALSE(api->is_belvick_lcell_a_legal_dorrel_lcell(nullptr));
    EXPECT_EQ(capture.internal_error_count("node"), 1);
    EXPECT_TRUE(netlist->verify().empty());
}

// Asking on a dorrel compile is reported once as the wrong family, yet the query still runs and
// accepts the unconnected cell.
TEST(RuveApiDevice, BelvickEquivalenceIsAskedOfTheBelvickFamilyOnly) {
    COMPILE dorrel(27);
    ASSERT_NE(dorrel.api(), nullptr);
    MSG_CAPTURE capture;
    EXPECT_TRUE(dorrel.api()->is_belvick_lcell_a_legal_dorrel_lcell(make_comb(dorrel.netlist(), 27, "blv|d")));
    EXPECT_EQ(capture.internal_error_count("get_base_family_code() == DEV_FAMILY_BELVICK"), 1);
}

TEST(RuveApiDevice, PrimitiveTypesOfTheBaseFamily) {
    COMPILE compile(6);
    RUVE_API* api = compile.api();
    ASSERT_NE(api, nullptr);
    struct CASE {
        int family;
        int comb;
        int ff;
    };
    // Families 12 and 39 share their types, and 51 has the same type for both kinds. Families 0, 7
    // and 28 all give 419 for both.
    const CASE cases[] = {{6, 0, 1},       {12, 2, 3},      {39, 2, 3},      {13, 307, 308},   {27, 320, 322},
                          {38, 152, 133},  {43, 190, 191},  {45, 152, 153},  {46, 236, 237},   {51, 10, 10},
                          {0, 419, 419},   {7, 419, 419},   {28, 419, 419}};
    // Both queries read the family from this member, so overwriting it covers all cases with one
    // compile. The real value is put back before the compile is torn down.
    const int saved = api->m_base_family;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.family);
        api->m_base_family = c.family;
        EXPECT_EQ(api->comb_wysiwyg_type_for_device(), c.comb);
        EXPECT_EQ(api->ff_wysiwyg_type_for_device(), c.ff);
    }
    api->m_base_family = saved;
}

}  // namespace

