// Timing through MAC blocks: a data input is captured where the block
// registers it, and an unregistered one passes through the block to the next
// register stage or on to the block's data output.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/cut/cut.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"
#include "tests/suite/tdb/blif_pipeline_fixture.h"

namespace {

// Fabric registers fa and fb feed DB_DATA_A / DB_DATA_B of the multiplier m,
// whose DB_DATA_OUT feeds the fabric register r2; one clock.  The multiplier
// shows DB_DATA_A's packed register at its observable output.  `data_out`
// is m's macout line, when its data output is registered.
std::string mac_netlist(const std::string& data_out) {
    return "cdb-netlist 1\n"
           "atom 1 CDB_ATOM_PIN \"clk\"\n"
           "  out DB_PIN_OUT id=1\n"
           "atom 2 CDB_ATOM_PIN \"a\"\n"
           "  out DB_PIN_OUT id=2\n"
           "atom 3 CDB_ATOM_POMA_FF \"fa\"\n"
           "  in DB_REGIN src=2\n"
           "  in DB_CLOCK src=1\n"
           "  out DB_REG_OUT id=3\n"
           "atom 4 CDB_ATOM_POMA_FF \"fb\"\n"
           "  in DB_REGIN src=2\n"
           "  in DB_CLOCK src=1\n"
           "  out DB_REG_OUT id=4\n"
           "atom 5 CDB_ATOM_MAC_MULT \"m\"\n"
           "  in DB_DATA_A src=3\n"
           "  in DB_DATA_B src=4\n"
           "  in DB_CLOCK src=1\n"
           "  out DB_DATA_OUT id=5\n"
           "  out DB_DATA_OUT index=1 id=6\n"
           "  out OBS_DB_DATA_A id=7\n" +
           data_out +
           "atom 6 CDB_ATOM_POMA_FF \"r2\"\n"
           "  in DB_REGIN src=5\n"
           "  in DB_CLOCK src=1\n"
           "  out DB_REG_OUT id=8\n";
}

class TdcMacTimingTest : public ::testing::Test {
protected:
    void SetUp() override {
        acc.reset();
        acc.set_delay_model(TDC_DELAY_MODEL::for_family(12));
    }
    void load(const std::string& data_out) {
        std::string error;
        CDB_NETLIST_FILE_EXTRAS extras;
        extras.name_mgr = &names;
        netlist = cdb_netlist_from_text(mac_netlist(data_out), "mac.cdb", &error, &extras);
        ASSERT_TRUE(netlist) << error;
        mac = find_atom(*netlist, "m");
        r2 = find_atom(*netlist, "r2");
        ASSERT_TRUE(mac && r2);
    }
    // Brings the timing netlist up to date without naming any atom (a
    // registration change nobody reported), analyses, and checks that a full
    // rebuild agrees.
    void analyse() {
        acc.refresh_timing_netlist(netlist.get(), false);
        acc.run_analysis(0, acc.get_parameters(), true);
        TDC_UTILITY util(&acc);
        const int a = util.get_slack_of_connection(mac, DB_DATA_A, 0);
        const int r = util.get_slack_of_connection(r2, DB_REGIN, 0);
        acc.refresh_timing_netlist(netlist.get(), true);
        acc.run_analysis(0, acc.get_parameters(), true);
        EXPECT_EQ(util.get_slack_of_connection(mac, DB_DATA_A, 0), a);
        EXPECT_EQ(util.get_slack_of_connection(r2, DB_REGIN, 0), r);
    }
    int slack(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port) {
        TDC_UTILITY util(&acc);
        return util.get_slack_of_connection(node, port, 0);
    }
    TDB_NODE* out_node(DB_OUTPUT_PORT_TYPE port) {
        return acc.get_tdb_netlist()->get_tdb_node_from_oterm(mac->get_output_term_by_type(port, 0));
    }
    // Where the paths through m's DB_DATA_A input go next: the nodes its
    // node fans out to, with the fan-in list of each edge.
    std::vector<std::pair<TDB_NODE*, int>> after_data_a() {
        std::vector<std::pair<TDB_NODE*, int>> next;
        TDB_NODE* in = acc.get_tdb_netlist()->get_tdb_node_from_iterm(mac->get_input_term_by_type(DB_DATA_A, 0));
        if (!in) return next;
        const TDB_FANOUT_EDGE_GROUP& out = in->get_fanout_edge_group();
        for (TDB_EDGE_ITER it = out.begin(); it != out.end(); ++it) next.push_back({(*it)->get_to_node(), (*it)->get_fanin_list()});
        return next;
    }
    int cell_mac() const { return model.get_cell_delay(TDC_CELL_MAC, DB_DATA_A); }

    TDC_ACCESSORIES acc;
    TDC_DELAY_MODEL model = TDC_DELAY_MODEL::for_family(12);
    HDB_NAME_MGR names;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist;
    CDB_ATOM_NODE* mac = nullptr;
    CDB_ATOM_NODE* r2 = nullptr;
};

}  // namespace

// A fabric register feeding the unregistered DB_DATA_A of a multiplier whose
// DB_DATA_OUT is registered: the path runs through the block into the output
// register.  Once DB_DATA_A is registered it ends at the block's input, and
// gains the block's cell delay.
TEST_F(TdcMacTimingTest, PackingAnInputRegisterEndsThePathAtTheBlockInput) {
    load("  macout DB_DATA_OUT clock=0\n");
    ASSERT_GT(cell_mac(), 0);
    MSG_CAPTURE capture;
    analyse();
    TDB_NODE* data_out = out_node(DB_DATA_OUT);
    TDB_NODE* observable = out_node(cdb_get_observable_port_type(DB_DATA_A));
    ASSERT_TRUE(data_out && observable);
    EXPECT_TRUE(data_out->is_reg());
    EXPECT_TRUE(observable->is_reg());
    // Into both output register bits, as register inputs.
    std::vector<std::pair<TDB_NODE*, int>> next = after_data_a();
    ASSERT_EQ(next.size(), 2u);
    for (const auto& n : next) {
        EXPECT_EQ(n.first->get_info()->get_oterm()->get_port_type(), DB_DATA_OUT);
        EXPECT_EQ(n.second, TDB_KEEPER_INPUTS);
    }
    const int through = slack(mac, DB_DATA_A);
    ASSERT_NE(through, TDB_NO_SLACK);

    CUT_MAC_UTIL::set_input_port_clock(mac, DB_DATA_A, 0);
    analyse();
    next = after_data_a();
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].first, out_node(cdb_get_observable_port_type(DB_DATA_A)));
    EXPECT_EQ(next[0].second, TDB_KEEPER_INPUTS);
    EXPECT_EQ(slack(mac, DB_DATA_A), through + cell_mac());

    // A pipeline register captures the same way; none of them: as before.
    CUT_MAC_UTIL::set_input_port_clock(mac, DB_DATA_A, -1);
    CUT_MAC_UTIL::set_pipeline_clock(mac, DB_DATA_A, 1);
    analyse();
    EXPECT_EQ(slack(mac, DB_DATA_A), through + cell_mac());
    CUT_MAC_UTIL::set_pipeline_clock(mac, DB_DATA_A, -1);
    analyse();
    EXPECT_EQ(slack(mac, DB_DATA_A), through);
    EXPECT_EQ(after_data_a().size(), 2u);
    EXPECT_TRUE(capture.internal_errors().empty());
}

// Without an output register the data output is combinational: the fabric
// path from fa runs through the block to r2.  With every data input
// registered, the data output launches from those registers.
TEST_F(TdcMacTimingTest, AnUnregisteredBlockPassesDataToTheNextRegister) {
    load("");
    MSG_CAPTURE capture;
    analyse();
    TDB_NODE* data_out = out_node(DB_DATA_OUT);
    ASSERT_TRUE(data_out);
    EXPECT_FALSE(data_out->is_reg());
    std::vector<std::pair<TDB_NODE*, int>> next = after_data_a();
    ASSERT_EQ(next.size(), 2u);
    for (const auto& n : next) EXPECT_EQ(n.second, TDB_FANIN_GROUP);
    // fa's path ends at r2: the connection into the block has the slack of
    // the whole path, the same as the connection into r2.
    const int whole = slack(r2, DB_REGIN);
    ASSERT_NE(whole, TDB_NO_SLACK);
    EXPECT_EQ(slack(mac, DB_DATA_A), whole);

    // Only DB_DATA_A registered: DB_DATA_B still passes through.
    CUT_MAC_UTIL::set_input_port_clock(mac, DB_DATA_A, 0);
    analyse();
    EXPECT_FALSE(out_node(DB_DATA_OUT)->is_reg());
    EXPECT_EQ(slack(r2, DB_REGIN), whole);
    EXPECT_GT(slack(mac, DB_DATA_A), whole);

    // Both registered: the data output is a launch point of the block.
    CUT_MAC_UTIL::set_input_port_clock(mac, DB_DATA_B, 0);
    analyse();
    EXPECT_TRUE(out_node(DB_DATA_OUT)->is_reg());
    const int from_block = slack(r2, DB_REGIN);
    EXPECT_EQ(from_block - whole, model.get_tco(TDC_CELL_FF) + model.get_nominal_interconnect_delay() + cell_mac() -
                                      model.get_tco(TDC_CELL_MAC));
    EXPECT_TRUE(capture.internal_errors().empty());
}

// RAM blocks keep launching every output from a register, whatever their
// settings.
TEST_F(TdcMacTimingTest, RamOutputsStayLaunchPoints) {
    const std::string text =
        "cdb-netlist 1\n"
        "atom 1 CDB_ATOM_PIN \"a\"\n"
        "  out DB_PIN_OUT id=1\n"
        "atom 2 CDB_ATOM_POMA_EC \"ram\"\n"
        "  in DB_RAM_ADDRESS_A src=1\n"
        "  out DB_RAM_DATA_OUT_A id=2\n";
    std::string error;
    CDB_NETLIST_FILE_EXTRAS extras;
    extras.name_mgr = &names;
    netlist = cdb_netlist_from_text(text, "ram.cdb", &error, &extras);
    ASSERT_TRUE(netlist) << error;
    acc.refresh_timing_netlist(netlist.get(), true);
    CDB_ATOM_NODE* ram = find_atom(*netlist, "ram");
    ASSERT_TRUE(ram);
    TDB_NODE* out = acc.get_tdb_netlist()->get_tdb_node_from_oterm(ram->get_output_term_by_type(DB_RAM_DATA_OUT_A));
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->is_reg());
    TDB_NODE* in = acc.get_tdb_netlist()->get_tdb_node_from_iterm(ram->get_input_term_by_type(DB_RAM_ADDRESS_A));
    ASSERT_TRUE(in);
    const TDB_FANOUT_EDGE_GROUP& fanout = in->get_fanout_edge_group();
    ASSERT_NE(fanout.begin(), fanout.end());
    EXPECT_EQ((*fanout.begin())->get_to_node(), out);
    EXPECT_EQ((*fanout.begin())->get_fanin_list(), TDB_KEEPER_INPUTS);
}
