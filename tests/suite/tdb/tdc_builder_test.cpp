// Timing netlist built from atom netlists: shapes, delays, ids across
// rebuilds, the delay-calculator utility.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/dev/dev.h"
#include "suite/hdb/hdb.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"
#include "suite/tdb/tdb.h"
#include "tests/suite/tdb/blif_pipeline_fixture.h"
#include "tests/scoped_temp_cwd.h"
#include "tests/suite/tdb/connection_slacks.h"
#include "tests/test_support.h"

namespace {

// A register feeding a ladder of `length` two-input LUTs into a second
// register, as BLIF text.
std::string ladder_blif(int length) {
    std::ostringstream blif;
    blif << ".model ladder\n.inputs clk a b\n.outputs y\n.latch a r0 re clk 0\n";
    std::string prev = "r0";
    for (int i = 0; i < length; ++i) {
        blif << ".names " << prev << " b l" << i << "\n11 1\n";
        prev = "l" + std::to_string(i);
    }
    blif << ".latch " << prev << " y re clk 0\n.end\n";
    return blif.str();
}

class TdcBuilderTest : public ::testing::Test {
protected:
    void SetUp() override { acc.reset(); }
    // The timing netlist of `netlist` built with unit delays and analysed.
    TDB_NETLIST* analyse_with_unit_delays(CDB_ATOM_NETLIST* netlist) {
        acc.set_delay_model(TDC_DELAY_MODEL::unit_delay());
        acc.refresh_timing_netlist(netlist, true);
        acc.run_analysis(0, acc.get_parameters(), true);
        return acc.get_tdb_netlist();
    }
    TDC_ACCESSORIES acc;
};

}  // namespace

TEST_F(TdcBuilderTest, UnitDelayPipelineThroughTheAccessories) {
    auto netlist = import_blif(PIPELINE_BLIF, 27);
    ASSERT_TRUE(netlist);
    acc.set_delay_model(TDC_DELAY_MODEL::unit_delay());
    acc.refresh_timing_netlist(netlist.get(), true);
    TDB_NETLIST* tdb = acc.get_tdb_netlist();
    ASSERT_NE(tdb, nullptr);
    EXPECT_TRUE(tdb->verify());

    // One connection edge per driven input term.
    int driven = 0;
    for (CDB_ATOM_NODE* atom : *netlist)
        for (CDB_ATOM_ITERM* t : atom->get_input_terms())
            if (t && t->get_source()) ++driven;
    int tdc_edges = 0;
    for (TDB_EDGE* e : tdb->get_edge_storage())
        if (e && e->is_for_tdc()) {
            ++tdc_edges;
            EXPECT_NE(e->get_iterm(), nullptr);
        }
    EXPECT_EQ(tdc_edges, driven);

    acc.set_sub_domain_data_collection(true);
    TDC_ANALYSIS_RECORD rec = acc.run_analysis(0, acc.get_parameters(), true);
    acc.set_sub_domain_data_collection(false);
    // r1 -> r2 crosses 5 LUTs of 1000 ps; the default period is 10000 ps.
    EXPECT_DOUBLE_EQ(rec.m_figure_of_merit, 5000.0);
    std::map<int, int> levels;  // sub-domain type -> LUT levels of its worst path
    for (TDC_SUB_DOMAIN_TIMING_DATA* d : *acc.get_sub_domain_timing_data())
        levels[d->m_type] = (d->m_requirement - d->m_worst_slack) / 1000;
    EXPECT_EQ(levels[TDC_SUB_DOMAIN_CLOCK], 5);
    EXPECT_EQ(levels[TDC_SUB_DOMAIN_TSU], 0);
    EXPECT_EQ(levels[TDC_SUB_DOMAIN_TCO], 1);
    EXPECT_EQ(levels.count(TDC_SUB_DOMAIN_TPD), 0u);

    // Keepers: three registers and the pins; the clock is named after its pin.
    int regs = 0;
    for (TDB_NODE* n : tdb->get_vec_of_nodes())
        if (n && n->is_reg()) {
            ++regs;
            EXPECT_EQ(n->get_num_of_clkin(), 1);
            ASSERT_NE(TDC_ANALYZER::get_clock_root(n), nullptr);
            EXPECT_EQ(TDC_ANALYZER::get_clock_root(n)->get_name(), "clk");
            EXPECT_NE(tdb->get_tdb_node_from_oterm(n->get_info()->get_oterm()), nullptr);
        }
    EXPECT_EQ(regs, 3);

    // The utility answers by (node, port type, index).
    TDC_UTILITY util(&acc);
    CDB_ATOM_NODE* n6 = find_atom(*netlist, "n6");
    ASSERT_NE(n6, nullptr);
    EXPECT_EQ(util.get_slack_of_connection(n6, DB_DATA_A, 0), 9000);
    EXPECT_FLOAT_EQ(float(util.get_slack_ratio_of_connection(n6, DB_DATA_A, 0)), 0.9f);
    EXPECT_EQ(util.get_slack_of_connection(n6, DB_DATA_D, 0), TDB_NO_SLACK);  // no such input
    EXPECT_DOUBLE_EQ(util.get_slack_ratio_of_connection(n6, DB_DATA_D, 0), 1.0);
    EXPECT_EQ(util.get_legacy_figure_of_merit(), 5000);

    // Values written into the edge after a query (by an estimator, or by the
    // next analysis) are what the next query answers.
    {
        TDB_EDGE* e = util.find_connection_edge(n6->get_input_term_by_type(DB_DATA_A, 0));
        ASSERT_NE(e, nullptr);
        e->set_slack_ratio(0.25f);
        EXPECT_DOUBLE_EQ(util.get_slack_ratio_of_connection(n6, DB_DATA_A, 0), 0.25);
        EXPECT_EQ(util.get_slack_of_connection(n6, DB_DATA_A, 0), 9000);
        e->set_slack(-40);
        EXPECT_EQ(util.get_slack_of_connection(n6, DB_DATA_A, 0), -40);
        EXPECT_DOUBLE_EQ(util.get_slack_ratio_of_connection(n6, DB_DATA_A, 0), 0.25);
        acc.run_analysis(0, acc.get_parameters(), true);
        EXPECT_EQ(util.get_slack_of_connection(n6, DB_DATA_A, 0), 9000);
        EXPECT_FLOAT_EQ(float(util.get_slack_ratio_of_connection(n6, DB_DATA_A, 0)), 0.9f);
    }

    // Asked again after the graph changed shape, the utility finds the edge
    // anew: none once the connection edge is gone, the rebuilt one after a
    // full refresh.
    CDB_ATOM_ITERM* into_n6 = n6->get_input_term_by_type(DB_DATA_A, 0);
    ASSERT_NE(util.find_connection_edge(into_n6), nullptr);
    tdb->delete_edge(util.find_connection_edge(into_n6));
    EXPECT_EQ(util.get_slack_of_connection(n6, DB_DATA_A, 0), TDB_NO_SLACK);
    EXPECT_DOUBLE_EQ(util.get_slack_ratio_of_connection(n6, DB_DATA_A, 0), 1.0);
    acc.refresh_timing_netlist(netlist.get(), true);
    acc.run_analysis(0, acc.get_parameters(), true);
    EXPECT_EQ(util.get_slack_of_connection(n6, DB_DATA_A, 0), 9000);

    // Asked by the term itself, the answer is that of (its node, its port
    // type, its index), also for a term its node no longer finds so (an
    // edit since the term was last asked): then the term found answers.
    CDB_ATOM_ITERM* a = n6->get_input_term_by_type(DB_DATA_A, 0);
    TDB_EDGE* edge_a = util.find_connection_edge(a);
    ASSERT_NE(edge_a, nullptr);
    edge_a->set_slack_ratio(0.25f);
    EXPECT_DOUBLE_EQ(util.get_slack_ratio_of_term(a), 0.25);
    CDB_ATOM_ITERM* b = n6->add_input_term(DB_DATA_B);  // no connection edge
    EXPECT_DOUBLE_EQ(util.get_slack_ratio_of_term(b), 1.0);
    EXPECT_DOUBLE_EQ(util.get_slack_ratio_of_term(b), 1.0);
    b->set_port_type(DB_DATA_A);  // (DATA_A, 0) still finds `a`
    EXPECT_DOUBLE_EQ(util.get_slack_ratio_of_connection(n6, DB_DATA_A, 0), 0.25);
    EXPECT_DOUBLE_EQ(util.get_slack_ratio_of_term(b), 0.25);
    EXPECT_DOUBLE_EQ(util.get_slack_ratio_of_term(a), 0.25);
    const int calls = util.get_slack_ratio_calls();
    util.get_slack_ratio_of_term(a);
    EXPECT_EQ(util.get_slack_ratio_calls(), calls + 1);
}

// The keeper where an output pin's paths end stands for the pin's pad output
// term; a pin that also drives the core keeps the two apart.
TEST_F(TdcBuilderTest, OutputPinKeeperStandsForItsPadOutputTerm) {
    auto netlist = import_blif(".model t\n.inputs a\n.outputs y\n.names a y\n0 1\n.end\n", 27);
    ASSERT_TRUE(netlist);
    CDB_ATOM_NODE* y = nullptr;
    for (CDB_ATOM_NODE* atom : *netlist)
        if (atom->is_pin() && atom->get_input_term_by_type(DB_IO_DATAIN)) y = atom;
    ASSERT_NE(y, nullptr);
    CDB_ATOM_OTERM* pad = y->get_output_term_by_type(DB_PADOUT);
    ASSERT_NE(pad, nullptr);
    acc.set_delay_model(TDC_DELAY_MODEL::unit_delay());
    acc.refresh_timing_netlist(netlist.get(), true);
    TDB_NETLIST* tdb = acc.get_tdb_netlist();
    ASSERT_NE(tdb, nullptr);
    TDB_NODE* keeper = tdb->get_tdb_node_from_oterm(pad);
    ASSERT_NE(keeper, nullptr);
    EXPECT_TRUE(keeper->is_pin());
    EXPECT_EQ(keeper->get_info()->get_oterm(), pad);
    EXPECT_EQ(keeper->get_name(), "y");
    ASSERT_EQ(keeper->get_num_fanin_edges(), 1);
    const TDB_NODE* in = keeper->get_fanin_edge_group().get_first_edge()->get_from_node();
    EXPECT_EQ(in->get_info()->get_iterm(), y->get_input_term_by_type(DB_IO_DATAIN));
    int pin_nodes = 0;
    for (TDB_NODE* n : tdb->get_vec_of_nodes())
        if (n && n->get_atom_id() == y->get_id()) ++pin_nodes;
    EXPECT_EQ(pin_nodes, 2);  // its data input and its pad output

    // A bidirectional pin: core -> pad, and pad -> core.
    CDB_ATOM_NETLIST nl;
    CDB_ATOM_NODE* drv = new CDB_ATOM_DORREL_LCELL_COMB(false);
    CDB_ATOM_OTERM* drv_out = drv->add_output_term(DB_COMB_OUT);
    CDB_ATOM_NODE* io = new CDB_ATOM_DORREL_IO();
    CDB_ATOM_OTERM* to_core = io->add_output_term(DB_PIN_OUT);
    CDB_ATOM_OTERM* io_pad = io->add_output_term(DB_PADOUT);
    CDB_ATOM_ITERM* from_core = io->add_input_term(DB_IO_DATAIN);
    CDB_ATOM_ITERM* oe = io->add_input_term(DB_OE);
    CDB_ATOM_NODE* rdr = new CDB_ATOM_DORREL_LCELL_COMB(false);
    CDB_ATOM_ITERM* rdr_in = rdr->add_input_term(DB_DATA_A);
    rdr->add_output_term(DB_COMB_OUT);
    ASSERT_TRUE(nl.add_atom(drv) && nl.add_atom(io) && nl.add_atom(rdr));
    from_core->insert_fanin(drv_out);
    oe->insert_fanin(drv_out);
    rdr_in->insert_fanin(to_core);
    TDB_NETLIST bidir;
    TDC_TIMING_GRAPH_BUILDER builder;
    builder.build_all(&nl, &bidir);
    EXPECT_TRUE(bidir.verify());
    TDB_NODE* pad_node = bidir.get_tdb_node_from_oterm(io_pad);
    TDB_NODE* core_node = bidir.get_tdb_node_from_oterm(to_core);
    ASSERT_TRUE(pad_node && core_node);
    EXPECT_EQ(pad_node->get_num_fanin_edges(), 2);  // data and output enable
    EXPECT_EQ(core_node->get_num_fanin_edges(), 0);  // no path through the pin
    EXPECT_EQ(core_node->fanout_edges_size(), 1);
}

TEST_F(TdcBuilderTest, ClockConnectionDelayActsAsSkew) {
    auto netlist = import_blif(PIPELINE_BLIF, 27);
    ASSERT_TRUE(netlist);
    acc.set_delay_model(TDC_DELAY_MODEL::unit_delay());
    acc.refresh_timing_netlist(netlist.get(), true);
    acc.run_analysis(0, acc.get_parameters(), true);
    TDC_UTILITY util(&acc);
    CDB_ATOM_NODE* r2 = find_atom(*netlist, "r2");
    CDB_ATOM_NODE* n1 = find_atom(*netlist, "n1");
    CDB_ATOM_NODE* n6 = find_atom(*netlist, "n6");
    ASSERT_TRUE(r2 && n1 && n6);
    int into = util.get_slack_of_connection(r2, DB_REGIN, 0);
    int first = util.get_slack_of_connection(n1, DB_DATA_A, 0);
    int out = util.get_slack_of_connection(n6, DB_DATA_A, 0);

    TDB_EDGE* clock_edge = util.find_connection_edge(r2->get_input_term_by_type(DB_CLOCK, 0));
    ASSERT_NE(clock_edge, nullptr);
    EXPECT_TRUE(clock_edge->is_for_tdc());
    clock_edge->set_ic_delay_all(clock_edge->get_max_ic_delay() + 200);
    acc.run_analysis(0, acc.get_parameters(), true);
    EXPECT_EQ(util.get_slack_of_connection(r2, DB_REGIN, 0), into + 200);
    EXPECT_EQ(util.get_slack_of_connection(n1, DB_DATA_A, 0), first + 200);
    EXPECT_EQ(util.get_slack_of_connection(n6, DB_DATA_A, 0), out - 200);

    // The next refresh writes fresh delays: the engine's write is gone.
    acc.refresh_timing_netlist(netlist.get(), false);
    acc.run_analysis(0, acc.get_parameters(), true);
    EXPECT_EQ(util.get_slack_of_connection(r2, DB_REGIN, 0), into);
}

TEST_F(TdcBuilderTest, LutPinOrderChangesTheDelay) {
    // y = a AND b through one LUT: the late input on the fast or the slow pin.
    auto netlist = import_blif(".model t\n.inputs a b\n.outputs y\n.names a b y\n11 1\n.end\n", 27);
    ASSERT_TRUE(netlist);
    TDC_DELAY_MODEL model = TDC_DELAY_MODEL::for_family(27);
    CDB_ATOM_NODE* lut = find_atom(*netlist, "y");
    ASSERT_NE(lut, nullptr);
    if (!lut->is_lcell_comb()) lut = find_atom(*netlist, "y~comb");
    ASSERT_TRUE(lut && lut->is_lcell_comb());
    int a = model.get_cell_delay(lut->get_input_term_by_type(DB_DATA_A, 0));
    int b = model.get_cell_delay(lut->get_input_term_by_type(DB_DATA_B, 0));
    EXPECT_GT(a, 0);
    EXPECT_GT(b, 0);
    EXPECT_NE(a, b);
    // Every LUT data pin of the built-in models differs from the others.
    for (int family : {6, 12, 13, 27, 38, 43, 45, 46, 51}) {
        TDC_DELAY_MODEL m = TDC_DELAY_MODEL::for_family(family);
        std::set<int> seen;
        int inputs = cdb_family_lut_inputs(family);
        for (int k = 0; k < inputs; ++k) seen.insert(m.get_cell_delay(TDC_CELL_LUT, DB_DATA_A + k));
        EXPECT_EQ(int(seen.size()), inputs) << family;
        EXPECT_GT(m.get_tco(TDC_CELL_FF), 0);
        EXPECT_GT(m.get_tsu(TDC_CELL_FF), 0);
    }
}

TEST_F(TdcBuilderTest, LutsHighAtAllZeroInputsAreSlowerByTheInvertingOutputFigure) {
    // y = NAND(a, b): 1 at all-zero inputs; z = AND(a, b): 0 there.
    auto netlist = import_blif(".model t\n.inputs a b\n.outputs y z\n.names a b y\n0- 1\n-0 1\n"
                               ".names a b z\n11 1\n.end\n",
                               27);
    ASSERT_TRUE(netlist);
    CDB_ATOM_NODE* nand = find_atom(*netlist, "y");
    CDB_ATOM_NODE* conj = find_atom(*netlist, "z");
    if (nand && !nand->is_lcell_comb()) nand = find_atom(*netlist, "y~comb");
    if (conj && !conj->is_lcell_comb()) conj = find_atom(*netlist, "z~comb");
    ASSERT_TRUE(nand && nand->is_lcell_comb() && conj && conj->is_lcell_comb());
    const std::string builtin = TDC_DELAY_MODEL::get_builtin_settings(27);
    TDC_DELAY_MODEL plain, slow;
    std::string error;
    ASSERT_TRUE(plain.load_text(builtin, "f27", &error)) << error;
    ASSERT_TRUE(slow.load_text(builtin + "cell lut inverting_output 80\n", "f27", &error)) << error;
    EXPECT_EQ(slow.get_lut_inverting_output_delay(), 80);
    EXPECT_EQ(plain.get_lut_inverting_output_delay(), 0);
    EXPECT_FALSE(plain.has_same_delays(slow));
    EXPECT_TRUE(TDC_DELAY_MODEL::is_lut_output_high_at_zero(nand));
    EXPECT_FALSE(TDC_DELAY_MODEL::is_lut_output_high_at_zero(conj));
    for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B}) {
        EXPECT_EQ(slow.get_cell_delay(nand->get_input_term_by_type(port, 0)),
                  plain.get_cell_delay(nand->get_input_term_by_type(port, 0)) + 80);
        EXPECT_EQ(slow.get_cell_delay(conj->get_input_term_by_type(port, 0)),
                  plain.get_cell_delay(conj->get_input_term_by_type(port, 0)));
    }
    // A new mask is read when asked again.
    conj->set_lutmask(CDB_LUTMASK(6, ~conj->get_lutmask_value()), false);
    EXPECT_EQ(slow.get_cell_delay(conj->get_input_term_by_type(DB_DATA_A, 0)),
              plain.get_cell_delay(conj->get_input_term_by_type(DB_DATA_A, 0)) + 80);
    // Only the LUT class takes the word; the built-in texts leave it out.
    TDC_DELAY_MODEL m;
    EXPECT_FALSE(m.load_text("cell ff inverting_output 80\n", "m.tdm", &error));
    EXPECT_EQ(error, "m.tdm:1: unknown input port \"inverting_output\"");
    EXPECT_EQ(builtin.find("inverting_output"), std::string::npos);
    EXPECT_EQ(TDC_DELAY_MODEL::get_unit_delay_settings().find("inverting_output"), std::string::npos);
}

TEST_F(TdcBuilderTest, DelayModelSettingsAndErrors) {
    TDC_DELAY_MODEL m;
    std::string error;
    ASSERT_TRUE(m.load_text("name test\nfamily 27\ncell lut 11 400\ncell lut default 300\ntco ff 120\ntsu ff 70\n"
                            "clock_network 800\ninterconnect_nominal 350\ninterconnect_placed pldm\n",
                            "m.tdm", &error))
        << error;
    EXPECT_EQ(m.get_name(), "test");
    EXPECT_EQ(m.get_cell_delay(TDC_CELL_LUT, DB_DATA_A), 400);
    EXPECT_EQ(m.get_cell_delay(TDC_CELL_LUT, DB_DATA_B), 300);
    EXPECT_EQ(m.get_tco(TDC_CELL_FF), 120);
    EXPECT_EQ(m.get_clock_network_delay(), 800);
    EXPECT_EQ(m.get_nominal_interconnect_delay(), 350);
    EXPECT_TRUE(m.uses_placement());
    EXPECT_EQ(m.get_placed_interconnect_delay(1, 1, 4, 3), PLDM::get_delay(27, 1, 1, 4, 3));

    struct BAD {
        const char* text;
        const char* message;
    } bad[] = {
        {"cell lutt 11 5\n", "m.tdm:1: unknown cell class \"lutt\""},
        {"\ncell lut 11 -5\n", "m.tdm:2: delay must be a whole number of ps, not negative"},
        {"cell lut x 5\n", "m.tdm:1: unknown input port \"x\""},
        {"interconnect_placed maybe\n", "m.tdm:1: expected \"interconnect_placed pldm|nominal\""},
        {"speed 3\n", "m.tdm:1: unknown entry \"speed\""},
        // Delays above 10,000,000 ps (tco and tsu also below its negative)
        // would overflow the sums made of them.
        {"interconnect_nominal 2147483647\n", "m.tdm:1: delay 2147483647 ps out of range (0 to 10000000 ps)"},
        {"#\nclock_network 10000001\n", "m.tdm:2: delay 10000001 ps out of range (0 to 10000000 ps)"},
        {"cell lut default 10000001\n", "m.tdm:1: delay 10000001 ps out of range (0 to 10000000 ps)"},
        {"cell ram 11 99999999\n", "m.tdm:1: delay 99999999 ps out of range (0 to 10000000 ps)"},
        {"tco ff 10000001\n", "m.tdm:1: delay 10000001 ps out of range (-10000000 to 10000000 ps)"},
        {"tsu ff -10000001\n", "m.tdm:1: delay -10000001 ps out of range (-10000000 to 10000000 ps)"},
        {"tsu ff -2147483647\n", "m.tdm:1: delay -2147483647 ps out of range (-10000000 to 10000000 ps)"},
        {"tco ff 2147483648\n", "m.tdm:1: delay must be a whole number of ps"},
        // Nothing to read would be a model of zero delays.
        {"", "m.tdm: empty file: not a delay model"},
        {"# only a comment\n\n   \n", "m.tdm: no delay entry: not a delay model"},
        // Nor do a name and a family alone set a delay.
        {"name x\n", "m.tdm: no delay entry: not a delay model"},
        {"family 27\n", "m.tdm: no delay entry: not a delay model"},
        {"# named\nname x\nfamily 27\n", "m.tdm: no delay entry: not a delay model"},
        // Nor the nominal kind of placed interconnect, nor the distance
        // model's parameters without the distance model that reads them.
        {"interconnect_placed nominal\n", "m.tdm: no delay entry: not a delay model"},
        {"interconnect_params 120 90\n", "m.tdm: no delay entry: not a delay model"},
        {"name x\nfamily 6\ninterconnect_params 120 90\ninterconnect_placed nominal\n",
         "m.tdm: no delay entry: not a delay model"},
    };
    for (const BAD& b : bad) {
        std::string err;
        EXPECT_FALSE(m.load_text(b.text, "m.tdm", &err));
        EXPECT_EQ(err, b.message);
    }
    EXPECT_EQ(m.get_name(), "test");  // unchanged by the failed loads
    // The distance model alone gives placed connections its delays.
    for (const char* text : {"interconnect_placed pldm\n", "interconnect_params 120 90\ninterconnect_placed pldm\n"}) {
        TDC_DELAY_MODEL placed;
        EXPECT_TRUE(placed.load_text(text, "m.tdm", &error)) << text << error;
        EXPECT_TRUE(placed.uses_placement()) << text;
    }
    // The limits themselves are delays.
    ASSERT_TRUE(m.load_text("name limits\ninterconnect_nominal 10000000\nclock_network 10000000\n"
                            "cell lut default 10000000\ntco ff 10000000\ntsu ff -10000000\n",
                            "m.tdm", &error))
        << error;
    EXPECT_EQ(m.get_nominal_interconnect_delay(), TDC_DELAY_MODEL::MAX_DELAY_PS);
    EXPECT_EQ(m.get_tsu(TDC_CELL_FF), -TDC_DELAY_MODEL::MAX_DELAY_PS);
    // The built-in texts parse.
    EXPECT_TRUE(TDC_DELAY_MODEL().load_text(TDC_DELAY_MODEL::get_unit_delay_settings(), "unit", &error)) << error;
    EXPECT_TRUE(TDC_DELAY_MODEL().load_text(TDC_DELAY_MODEL::get_builtin_settings(27), "f27", &error)) << error;
}

// A settings file is a regular file or a pipe: a directory or anything else
// is refused by name (and changes nothing), never read as an empty file of
// all-zero delays.  So is a clock settings file beside a netlist.
TEST_F(TdcBuilderTest, SettingsFilesMustBeFiles) {
    physopt_test::SCOPED_TEMP_CWD cwd(true);
    ASSERT_TRUE(cwd.ok());
    ASSERT_EQ(::mkdir("dir", 0700), 0);
    ASSERT_TRUE(physopt_test::make_socket_file("sock"));
    physopt_test::write_file("m.tdm", "name from_file\ninterconnect_nominal 5\n");
    TDC_DELAY_MODEL m = TDC_DELAY_MODEL::for_family(27);
    const TDC_DELAY_MODEL before = m;
    struct CASE {
        const char* path;
        const char* error;
    } cases[] = {
        {"dir", "dir: is a directory"},
        {"sock", "sock: not a regular file"},
        {"none.tdm", "none.tdm: cannot open: No such file or directory"},
    };
    for (const CASE& c : cases) {
        std::string error;
        EXPECT_FALSE(m.load_file(c.path, &error)) << c.path;
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(m.has_same_delays(before)) << c.path;
        TDC_CLOCK_REQUIREMENTS clocks;
        EXPECT_FALSE(clocks.load_file(c.path, &error)) << c.path;
        EXPECT_EQ(error, c.error);
    }
    std::string error;
    ASSERT_TRUE(m.load_file("m.tdm", &error)) << error;
    EXPECT_EQ(m.get_nominal_interconnect_delay(), 5);

    // Beside a netlist: none is no error, a directory is.
    TDC_ACCESSORIES accessories;
    EXPECT_TRUE(accessories.load_clock_requirements_beside("net.blif", &error)) << error;
    ASSERT_EQ(::mkdir("net.blif.clocks", 0700), 0);
    EXPECT_FALSE(accessories.load_clock_requirements_beside("net.blif", &error));
    EXPECT_EQ(error, "net.blif.clocks: is a directory");
}

TEST_F(TdcBuilderTest, PlacedConnectionsUseTheDistanceModel) {
    ASSERT_TRUE(DMGR_UTILITY::create_device(DEV_PART_PM10));
    DKSM_PLACE_INFO* place = DMGR_UTILITY::get_current_device()->get_place_info();
    auto netlist = import_blif(".model t\n.inputs a\n.outputs y\n.names a n\n1 1\n.names n y\n1 1\n.end\n", 12);
    ASSERT_TRUE(netlist);
    CDB_ATOM_NODE* n = find_atom(*netlist, "n");
    CDB_ATOM_NODE* y = find_atom(*netlist, "y");
    if (y && !y->is_lcell_comb()) y = find_atom(*netlist, "y~comb");
    ASSERT_TRUE(n && y);
    TDC_DELAY_MODEL model = TDC_DELAY_MODEL::for_family(12);
    const CDB_ATOM_ITERM* t = y->get_input_term_by_type(DB_DATA_A, 0);
    EXPECT_EQ(model.get_interconnect_delay(t), model.get_nominal_interconnect_delay());
    // Find two LAB slots and place the atoms there.
    std::vector<std::pair<int, int>> labs;
    for (int x = 1; x < place->get_width() - 1 && labs.size() < 2; ++x)
        for (int yy = 1; yy < place->get_height() - 1 && labs.size() < 2; ++yy)
            if (place->get_global_id(DEV_ELEMENT_LE_COMB, x, yy, 0) != DEV_ILLEGAL_GID &&
                (labs.empty() || labs[0].first != x))
                labs.emplace_back(x, yy);
    ASSERT_EQ(labs.size(), 2u);
    n->set_location_index(int(place->get_global_id(DEV_ELEMENT_LE_COMB, labs[0].first, labs[0].second, 0)));
    y->set_location_index(int(place->get_global_id(DEV_ELEMENT_LE_COMB, labs[1].first, labs[1].second, 0)));
    EXPECT_EQ(model.get_interconnect_delay(t),
              PLDM::get_delay(12, labs[0].first, labs[0].second, labs[1].first, labs[1].second));
    EXPECT_NE(model.get_interconnect_delay(t), model.get_nominal_interconnect_delay());
    DMGR_UTILITY::destroy_device();
}

TEST_F(TdcBuilderTest, IncrementalRebuildKeepsIdsAndMatchesFullRebuild) {
    auto netlist = import_blif(PIPELINE_BLIF, 27);
    ASSERT_TRUE(netlist);
    acc.set_delay_model(TDC_DELAY_MODEL::for_family(27));
    acc.refresh_timing_netlist(netlist.get(), true);
    TDB_NETLIST* tdb = acc.get_tdb_netlist();
    const int node_bound = tdb->get_node_id_bound();
    const int edge_bound = tdb->get_edge_id_bound();
    std::map<const TDB_NODE*, int> ids_before;
    for (TDB_NODE* n : tdb->get_vec_of_nodes())
        if (n) ids_before[n] = n->get_id();

    // Insert a LUT (buffer) between n6 and r3.
    CDB_ATOM_NODE* n6 = find_atom(*netlist, "n6");
    CDB_ATOM_NODE* r3 = find_atom(*netlist, "r3");
    ASSERT_TRUE(n6 && r3);
    CDB_ATOM_ITERM* r3_in = r3->get_input_term_by_type(DB_REGIN, 0);
    ASSERT_TRUE(r3_in && r3_in->get_source());
    CDB_ATOM_NODE* buf = CDB_ATOM_NODE::create_node(27, CDB_ATOM_BASIC_COMB);
    ASSERT_NE(buf, nullptr);
    CDB_ATOM_ITERM* in = buf->add_input_term(DB_DATA_A);
    CDB_ATOM_OTERM* out = buf->add_output_term(DB_COMB_OUT);
    ASSERT_TRUE(in && out);
    buf->set_lutmask(CDB_LUTMASK(1, 0x2), false);
    ASSERT_TRUE(netlist->add_atom(buf));
    in->insert_fanin(r3_in->get_source());
    r3_in->insert_fanin(out);
    EXPECT_TRUE(netlist->verify().empty());

    acc.add_changed_atoms({buf->get_id(), r3->get_id()});
    acc.refresh_timing_netlist(netlist.get(), false);
    EXPECT_TRUE(tdb->verify());
    EXPECT_EQ(acc.get_tdb_netlist(), tdb);
    // Old nodes keep their ids; new ones start at the old bound.
    for (TDB_NODE* n : tdb->get_vec_of_nodes()) {
        if (!n) continue;
        auto it = ids_before.find(n);
        if (it != ids_before.end())
            EXPECT_EQ(n->get_id(), it->second);
        else
            EXPECT_GE(n->get_id(), node_bound);
    }
    ASSERT_FALSE(tdb->get_tdb_node_from_oterm(out) == nullptr);
    EXPECT_GE(tdb->get_tdb_node_from_oterm(out)->get_id(), node_bound);
    EXPECT_GE(tdb->get_edge_id_bound(), edge_bound);
    TDC_UTILITY util(&acc);
    TDB_EDGE* into_r3 = util.find_connection_edge(r3_in);
    ASSERT_NE(into_r3, nullptr);
    EXPECT_GE(into_r3->get_id(), edge_bound);
    EXPECT_EQ(into_r3->get_from_node(), tdb->get_tdb_node_from_oterm(out));

    acc.set_sub_domain_data_collection(true);
    double fom = acc.run_analysis(0, acc.get_parameters(), true).m_figure_of_merit;
    for (TDC_SUB_DOMAIN_TIMING_DATA* d : *acc.get_sub_domain_timing_data())
        for (auto it = d->m_edge_timing_data.begin(); it != d->m_edge_timing_data.end(); ++it)
            EXPECT_NE(tdb->find_edge(it.key()), nullptr);
    auto incremental = connection_slacks(*tdb);

    TDC_ACCESSORIES fresh;
    fresh.set_delay_model(TDC_DELAY_MODEL::for_family(27));
    fresh.refresh_timing_netlist(netlist.get(), true);
    EXPECT_DOUBLE_EQ(fresh.run_analysis(0, fresh.get_parameters(), true).m_figure_of_merit, fom);
    EXPECT_EQ(connection_slacks(*fresh.get_tdb_netlist()), incremental);
    EXPECT_EQ(fresh.get_tdb_netlist()->get_num_nodes(), tdb->get_num_nodes());
    EXPECT_EQ(fresh.get_tdb_netlist()->get_num_edges(), tdb->get_num_edges());

    // A forced full rebuild keeps every id.
    std::map<const TDB_EDGE*, int> edge_ids;
    for (TDB_EDGE* e : tdb->get_edge_storage())
        if (e) edge_ids[e] = e->get_id();
    acc.request_full_rebuild();
    acc.refresh_timing_netlist(netlist.get(), false);
    int same = 0;
    for (TDB_EDGE* e : tdb->get_edge_storage())
        if (e && edge_ids.count(e) && edge_ids[e] == e->get_id()) ++same;
    EXPECT_EQ(same, tdb->get_num_edges());
}

// The builder's tables span the ids the netlist uses, not every id from 0:
// a netlist whose ids lie far above 0 builds in memory by its atom count,
// whatever order its ids come in, and so does an update that brings in an
// atom below every id so far.
// A timing netlist stands for the atoms it was built over.  Replaced
// wholesale (a state restore empties the netlist object and assimilates a
// saved copy into it; a netlist may also be freed and another made at its
// address), the atoms are others: the generation tells, and the next
// refresh builds the timing netlist again over the atoms of now, also when
// no atom was reported changed.  (An incremental update would walk the
// freed atoms' terms.)
TEST_F(TdcBuilderTest, AtomsReplacedWholesaleAreBuiltAgain) {
    auto netlist = import_blif(ladder_blif(3), 27);
    auto saved = import_blif(ladder_blif(3), 27);
    ASSERT_TRUE(netlist && saved);
    EXPECT_NE(netlist->get_generation(), saved->get_generation());
    ASSERT_NE(analyse_with_unit_delays(netlist.get()), nullptr);
    EXPECT_FALSE(acc.is_built_over_other_atoms(netlist.get()));
    EXPECT_TRUE(acc.is_built_over_other_atoms(saved.get()));
    EXPECT_TRUE(acc.is_built_over_other_atoms(nullptr));

    const unsigned long before = netlist->get_generation();
    {
        CDB_ATOM_NETLIST released;  // owns, and frees, the atoms it takes
        released.assimilate(netlist.get());
    }
    netlist->assimilate(saved.get());
    EXPECT_NE(netlist->get_generation(), before);
    EXPECT_TRUE(acc.is_built_over_other_atoms(netlist.get()));

    acc.refresh_timing_netlist(netlist.get(), false);
    EXPECT_FALSE(acc.is_built_over_other_atoms(netlist.get()));
    std::set<const CDB_ATOM_ITERM*> terms;
    for (CDB_ATOM_NODE* atom : *netlist)
        for (CDB_ATOM_ITERM* t : atom->get_input_terms())
            if (t) terms.insert(t);
    int connection_edges = 0;
    for (const TDB_EDGE* edge : acc.get_tdb_netlist()->get_edge_storage()) {
        if (!edge || !edge->get_iterm()) continue;
        ++connection_edges;
        EXPECT_EQ(terms.count(edge->get_iterm()), 1u);
    }
    EXPECT_GT(connection_edges, 0);

    // Emptied, the netlist is of another generation again.
    const unsigned long filled = netlist->get_generation();
    netlist->clear();
    EXPECT_NE(netlist->get_generation(), filled);
    EXPECT_TRUE(acc.is_built_over_other_atoms(netlist.get()));
}

TEST_F(TdcBuilderTest, TablesSpanTheIdsInUse) {
    const int saved_next_id = CDB_ATOM_NODE::s_next_id;
    {
        // A chain of LUTs in netlist order, with the given ids.
        auto make_chain = [](CDB_ATOM_NETLIST* nl, const std::vector<int>& ids) {
            CDB_ATOM_OTERM* prev = nullptr;
            for (int id : ids) {
                CDB_ATOM_NODE* lut = new CDB_ATOM_DORREL_LCELL_COMB(false);
                CDB_ATOM_ITERM* in = lut->add_input_term(DB_DATA_A);
                CDB_ATOM_OTERM* out = lut->add_output_term(DB_COMB_OUT);
                EXPECT_TRUE(lut->assign_id(id));
                EXPECT_TRUE(nl->add_atom(lut));
                if (prev) in->insert_fanin(prev);
                prev = out;
            }
            return prev;
        };
        const int far = 20000000;
        CDB_ATOM_NETLIST high, low;
        CDB_ATOM_OTERM* high_end = make_chain(&high, {far + 5, far + 2, far + 9, far, far + 3, far + 1});
        make_chain(&low, {5, 2, 9, 0, 3, 1});
        TDB_NETLIST high_tdb, low_tdb;
        TDC_TIMING_GRAPH_BUILDER high_builder, low_builder;
        high_builder.build_all(&high, &high_tdb);
        low_builder.build_all(&low, &low_tdb);
        EXPECT_TRUE(high_tdb.verify());
        EXPECT_LE(high_builder.get_atom_id_span(), 32u);
        EXPECT_EQ(high_tdb.get_num_nodes(), low_tdb.get_num_nodes());
        for (CDB_ATOM_NODE* atom : high) {
            TDB_NODE* node = high_tdb.get_tdb_node_from_oterm(atom->get_output_term_by_type(DB_COMB_OUT, 0));
            ASSERT_NE(node, nullptr) << atom->get_id();
            EXPECT_EQ(node->get_atom_id(), atom->get_id());
        }

        // An atom 1000 ids below the others, read by the chain's end.
        CDB_ATOM_NODE* below = new CDB_ATOM_DORREL_LCELL_COMB(false);
        below->add_input_term(DB_DATA_A)->insert_fanin(high_end);
        below->add_output_term(DB_COMB_OUT);
        ASSERT_TRUE(below->assign_id(far - 1000));
        ASSERT_TRUE(high.add_atom(below));
        high_builder.update(&high, &high_tdb, {below->get_id()});
        EXPECT_TRUE(high_tdb.verify());
        EXPECT_LT(high_builder.get_atom_id_span(), 3000u);
        TDB_NODE* node = high_tdb.get_tdb_node_from_oterm(below->get_output_term_by_type(DB_COMB_OUT, 0));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->get_num_fanin_edges(), 1);
        // The atoms from before keep their nodes.
        for (CDB_ATOM_NODE* atom : high)
            EXPECT_NE(high_tdb.get_tdb_node_from_oterm(atom->get_output_term_by_type(DB_COMB_OUT, 0)), nullptr)
                << atom->get_id();
    }
    CDB_ATOM_NODE::s_next_id = saved_next_id;
}

TEST_F(TdcBuilderTest, DeletedAtomLeavesAbsentIds) {
    auto netlist = import_blif(PIPELINE_BLIF, 27);
    ASSERT_TRUE(netlist);
    acc.refresh_timing_netlist(netlist.get(), true);
    TDB_NETLIST* tdb = acc.get_tdb_netlist();
    // Bypass n3: n4 reads n2, then n3 is deleted.
    CDB_ATOM_NODE* n3 = find_atom(*netlist, "n3");
    CDB_ATOM_NODE* n4 = find_atom(*netlist, "n4");
    ASSERT_TRUE(n3 && n4);
    TDB_NODE* n3_node = tdb->get_tdb_node_from_oterm(n3->get_output_term_by_type(DB_COMB_OUT, 0));
    ASSERT_NE(n3_node, nullptr);
    int n3_id = n3_node->get_id();
    int bound = tdb->get_node_id_bound();
    CDB_ATOM_ITERM* n4_in = n4->get_input_term_by_type(DB_DATA_A, 0);
    n4_in->insert_fanin(n3->get_input_term_by_type(DB_DATA_A, 0)->get_source());
    int n3_atom = n3->get_id();
    netlist->delete_atom(n3);
    acc.add_changed_atoms({n3_atom, n4->get_id()});
    acc.refresh_timing_netlist(netlist.get(), false);
    EXPECT_TRUE(tdb->verify());
    EXPECT_EQ(tdb->find_node(n3_id), nullptr);
    EXPECT_EQ(tdb->get_node_id_bound(), bound);
    acc.run_analysis(0, acc.get_parameters(), true);
    TDC_ACCESSORIES fresh;
    fresh.refresh_timing_netlist(netlist.get(), true);
    fresh.run_analysis(0, fresh.get_parameters(), true);
    EXPECT_EQ(connection_slacks(*fresh.get_tdb_netlist()), connection_slacks(*tdb));
}

TEST_F(TdcBuilderTest, TimingAssignmentCompatibilityMarks) {
    auto netlist = import_blif(PIPELINE_BLIF, 27);
    ASSERT_TRUE(netlist);
    const CDB_ATOM_OTERM* a = find_atom(*netlist, "r1")->get_output_term_by_type(DB_REG_OUT, 0);
    const CDB_ATOM_OTERM* b = find_atom(*netlist, "r2")->get_output_term_by_type(DB_REG_OUT, 0);
    const CDB_ATOM_OTERM* c = find_atom(*netlist, "r3")->get_output_term_by_type(DB_REG_OUT, 0);
    EXPECT_TRUE(acc.are_oterm_timing_constraints_compatible(a, b));
    acc.mark_oterm_timing_constraints_incompatible(b, a);
    EXPECT_FALSE(acc.are_oterm_timing_constraints_compatible(a, b));
    EXPECT_FALSE(acc.are_oterm_timing_constraints_compatible(b, a));
    EXPECT_TRUE(acc.are_oterm_timing_constraints_compatible(a, c));
    acc.clear_oterm_timing_constraint_marks();
    EXPECT_TRUE(acc.are_oterm_timing_constraints_compatible(a, b));
}

TEST_F(TdcBuilderTest, TclProviderSetUpAnalyseFinish) {
    auto netlist = import_blif(PIPELINE_BLIF, 27);
    ASSERT_TRUE(netlist);
    TDC_SETUP_SETTINGS settings;
    EXPECT_EQ(settings.m_value, 1000);
    EXPECT_EQ(settings.m_delays[0], TDB_ILLEGAL_DELAY);
    TAPI_ROOT root(nullptr, false);
    ASSERT_TRUE(root.start(TAPI_ROOT::INVOKE_POST_MAP, false, 0));
    ASSERT_TRUE(acc.setup_timing(nullptr, netlist.get(), settings, 0));
    ASSERT_TRUE(acc.analyze(0, 1, 0, 1));
    TDB_NETLIST* tdb = acc.get_tdb_netlist();
    ASSERT_NE(tdb, nullptr);
    ASSERT_NE(tdb->get_vec_of_edges(), nullptr);
    int finite = 0;
    for (TDB_EDGE* e : *tdb->get_vec_of_edges())
        if (e && e->is_for_tdc() && e->get_slack() != TDB_NO_SLACK) ++finite;
    EXPECT_GT(finite, 0);
    acc.finish();
    root.end();
    MSG_CAPTURE capture;
    EXPECT_FALSE(acc.setup_timing(nullptr, nullptr, settings, 0));
    EXPECT_EQ(capture.internal_errors().size(), 1u);
}

namespace {

// A random sequential netlist: `regs` registers, `luts` LUTs of up to 4
// inputs over earlier signals, 4 inputs, 4 outputs, one clock.
std::string random_blif(int regs, int luts, unsigned seed) {
    std::mt19937 rng(seed);
    std::ostringstream s;
    s << ".model rnd\n.inputs clk i0 i1 i2 i3\n.outputs o0 o1 o2 o3\n";
    std::vector<std::string> signals = {"i0", "i1", "i2", "i3"};
    for (int r = 0; r < regs; ++r) signals.push_back("q" + std::to_string(r));
    for (int l = 0; l < luts; ++l) {
        int k = 1 + static_cast<int>(rng() % 4);
        s << ".names";
        for (int j = 0; j < k; ++j) s << " " << signals[rng() % signals.size()];
        s << " l" << l << "\n" << std::string(static_cast<size_t>(k), '1') << " 1\n";
        signals.push_back("l" + std::to_string(l));
    }
    for (int r = 0; r < regs; ++r)
        s << ".latch l" << (luts - 1 - static_cast<int>(rng() % static_cast<unsigned>(luts / 2))) << " q" << r << " re clk 0\n";
    for (int o = 0; o < 4; ++o) s << ".names l" << (luts - 1 - o) << " o" << o << "\n1 1\n";
    s << ".end\n";
    return s.str();
}

// The shape of a timing netlist without its ids: every node as (atom id, term
// role, port, index, name, flags) and every edge as its two ends' keys, list,
// whether it is a connection and the term it times.  Two timing netlists of
// one atom netlist have the same shape when built alike.
using NODE_SHAPE = std::tuple<int, int, int, int, std::string, unsigned>;
using EDGE_SHAPE = std::tuple<NODE_SHAPE, NODE_SHAPE, int, bool, std::tuple<int, int, int>>;
NODE_SHAPE node_shape(const TDB_NODE* n) {
    int role = 0, port = -1, index = -1;
    if (const CDB_ATOM_OTERM* o = n->get_info()->get_oterm()) {
        role = 1;
        port = int(o->get_port_type());
        index = int(o->get_index());
    } else if (const CDB_ATOM_ITERM* t = n->get_info()->get_iterm()) {
        role = 2;
        port = int(t->get_port_type());
        index = int(t->get_unordered_index());
    }
    return NODE_SHAPE(n->get_atom_id(), role, port, index, n->get_name(), n->get_flags());
}
std::pair<std::vector<NODE_SHAPE>, std::vector<EDGE_SHAPE>> graph_shape(const TDB_NETLIST& tdb) {
    std::pair<std::vector<NODE_SHAPE>, std::vector<EDGE_SHAPE>> shape;
    for (const TDB_NODE* n : tdb.get_vec_of_nodes())
        if (n) shape.first.push_back(node_shape(n));
    for (const TDB_EDGE* e : tdb.get_edge_storage()) {
        if (!e) continue;
        const CDB_ATOM_ITERM* t = e->get_iterm();
        const auto term = t ? std::make_tuple(t->get_my_node()->get_id(), int(t->get_port_type()),
                                              int(t->get_unordered_index()))
                            : std::make_tuple(-1, -1, -1);
        shape.second.emplace_back(node_shape(e->get_from_node()), node_shape(e->get_to_node()), e->get_fanin_list(),
                                  e->is_for_tdc(), term);
    }
    std::sort(shape.first.begin(), shape.first.end());
    std::sort(shape.second.begin(), shape.second.end());
    return shape;
}

// The timing netlist by ids: per node id its shape, per edge id its ends'
// ids, list, kind and term, and per node its fan-in lists and fan-out group
// as edge ids in list order.
std::string graph_by_ids(const TDB_NETLIST& tdb) {
    std::ostringstream s;
    auto edge_ids = [&](const TDB_EDGE_GROUP& group) {
        for (const TDB_EDGE* e : group) s << " " << e->get_id();
        s << ";";
    };
    for (const TDB_NODE* n : tdb.get_vec_of_nodes()) {
        if (!n) {
            s << "-\n";
            continue;
        }
        const NODE_SHAPE shape = node_shape(n);
        s << std::get<0>(shape) << " " << std::get<1>(shape) << " " << std::get<2>(shape) << " "
          << std::get<3>(shape) << " " << std::get<4>(shape) << " " << std::get<5>(shape) << ":";
        for (int list : {TDB_FANIN_GROUP, TDB_KEEPER_INPUTS, TDB_THIRD_FANIN_LIST}) edge_ids(*n->get_fanin_list(list));
        edge_ids(n->get_fanout_edge_group());
        s << "\n";
    }
    for (const TDB_EDGE* e : tdb.get_edge_storage()) {
        if (!e) {
            s << "-\n";
            continue;
        }
        s << e->get_from_node()->get_id() << " " << e->get_to_node()->get_id() << " " << e->get_fanin_list() << " "
          << e->is_for_tdc() << " " << e->get_iterm() << "\n";
    }
    return s.str();
}

}  // namespace

TEST_F(TdcBuilderTest, RandomEditsIncrementalEqualsFullRebuild) {
    auto netlist = import_blif(random_blif(30, 200, 7), 27);
    ASSERT_TRUE(netlist);
    acc.refresh_timing_netlist(netlist.get(), true);
    TDB_NETLIST* tdb = acc.get_tdb_netlist();
    // The netlist is also built in full every round by two builders of
    // their own: one whose timing netlist stays as it left it (an atom that
    // keeps its nodes only gets its connection edges reconciled), one whose
    // timing netlist is touched before every build (every atom walked in
    // full).  They give the same graph, ids and list orders included.
    TDB_NETLIST kept_tdb, walked_tdb;
    TDC_TIMING_GRAPH_BUILDER kept_builder, walked_builder;
    kept_builder.build_all(netlist.get(), &kept_tdb);
    walked_builder.build_all(netlist.get(), &walked_tdb);
    std::mt19937 open_rng(5);
    std::mt19937 rng(11);
    std::vector<CDB_ATOM_NODE*> luts;
    for (CDB_ATOM_NODE* atom : *netlist)
        if (atom->is_lcell_comb() && atom->get_output_term_by_type(DB_COMB_OUT, 0)) luts.push_back(atom);
    ASSERT_GT(luts.size(), 50u);

    for (int round = 0; round < 16; ++round) {
        // Edge id -> its ends before the edit.
        std::map<int, std::tuple<int, int, int>> ends;
        for (TDB_EDGE* e : tdb->get_edge_storage())
            if (e) ends[e->get_id()] = {e->get_from_node()->get_id(), e->get_to_node()->get_id(), e->get_fanin_list()};
        const int edge_bound = tdb->get_edge_id_bound();
        std::vector<int> marked;
        CDB_ATOM_NODE* lut = luts[rng() % luts.size()];
        CDB_ATOM_ITERM* t = lut->get_input_term_by_type(DB_DATA_A, 0);
        if (round % 3 == 0 && t && t->get_source()) {
            // Insert a buffer LUT before the input; only the buffer is marked.
            CDB_ATOM_NODE* buf = CDB_ATOM_NODE::create_node(27, CDB_ATOM_BASIC_COMB);
            CDB_ATOM_ITERM* in = buf->add_input_term(DB_DATA_A);
            CDB_ATOM_OTERM* out = buf->add_output_term(DB_COMB_OUT);
            ASSERT_TRUE(netlist->add_atom(buf));
            in->insert_fanin(t->get_source());
            t->insert_fanin(out);
            marked.push_back(buf->get_id());
        } else if (round % 3 == 1) {
            // Bypass and delete a LUT: its fanouts read its first input's
            // source.  The deleted atom and that source are marked.
            CDB_ATOM_OTERM* out = lut->get_output_term_by_type(DB_COMB_OUT, 0);
            if (!t || !t->get_source() || t->get_source()->get_my_node() == lut) continue;
            CDB_ATOM_OTERM* src = t->get_source();
            for (CDB_ATOM_ITERM* f : out->get_fanouts()) f->insert_fanin(src);
            marked.push_back(lut->get_id());
            marked.push_back(src->get_my_node()->get_id());
            luts.erase(std::find(luts.begin(), luts.end(), lut));
            netlist->delete_atom(lut);
        } else if (t) {
            // Reconnect an input to a register output; only the sink is marked.
            CDB_ATOM_NODE* reg = nullptr;
            for (CDB_ATOM_NODE* atom : *netlist)
                if (atom->is_ff() && rng() % 5 == 0) {
                    reg = atom;
                    break;
                }
            if (!reg) continue;
            t->insert_fanin(reg->get_output_term_by_type(DB_REG_OUT, 0));
            marked.push_back(lut->get_id());
        }
        ASSERT_TRUE(netlist->verify().empty());
        // Every fourth edit is not reported at all: the refresh finds it.
        if (round % 4 == 3) marked.clear();
        acc.add_changed_atoms(marked);
        acc.refresh_timing_netlist(netlist.get(), false);
        ASSERT_TRUE(tdb->verify()) << "round " << round;
        // An id below the old bound still names the edge it named; ids of
        // removed edges are not given out again.
        for (TDB_EDGE* e : tdb->get_edge_storage()) {
            if (!e || e->get_id() >= edge_bound) continue;
            auto it = ends.find(e->get_id());
            ASSERT_NE(it, ends.end()) << "round " << round;
            EXPECT_EQ(it->second, std::make_tuple(e->get_from_node()->get_id(), e->get_to_node()->get_id(),
                                                  e->get_fanin_list()));
        }
        acc.run_analysis(0, acc.get_parameters(), true);

        TDC_ACCESSORIES fresh;
        fresh.refresh_timing_netlist(netlist.get(), true);
        fresh.run_analysis(0, fresh.get_parameters(), true);
        ASSERT_EQ(fresh.get_tdb_netlist()->get_num_nodes(), tdb->get_num_nodes()) << "round " << round;
        ASSERT_EQ(fresh.get_tdb_netlist()->get_num_edges(), tdb->get_num_edges()) << "round " << round;
        EXPECT_TRUE(graph_shape(*fresh.get_tdb_netlist()) == graph_shape(*tdb)) << "round " << round;
        EXPECT_EQ(connection_slacks(*fresh.get_tdb_netlist()), connection_slacks(*tdb)) << "round " << round;
        EXPECT_DOUBLE_EQ(fresh.get_last_figure_of_merit(), acc.get_last_figure_of_merit());

        // An input other than DATA_A left open on a LUT still there (the
        // LUT's input node goes), seen first by the two builders (and by the
        // next round's refresh unreported).
        if (round % 2 == 0)
            if (CDB_ATOM_NODE* open = luts[open_rng() % luts.size()])
                for (CDB_ATOM_ITERM* b : open->get_input_terms())
                    if (b && b->get_port_type() != DB_DATA_A && b->get_source()) {
                        b->insert_fanin(nullptr);
                        break;
                    }
        for (TDB_NODE* n : walked_tdb.get_vec_of_nodes())
            if (n) {
                const unsigned flags = n->get_flags();
                walked_tdb.set_node_flags(n, flags ^ TDB_NODE_FLAG_CLOCK);
                walked_tdb.set_node_flags(n, flags);
                break;
            }
        kept_builder.build_all(netlist.get(), &kept_tdb);
        walked_builder.build_all(netlist.get(), &walked_tdb);
        ASSERT_TRUE(kept_tdb.verify()) << "round " << round;
        TDB_NETLIST new_tdb;
        TDC_TIMING_GRAPH_BUILDER().build_all(netlist.get(), &new_tdb);
        EXPECT_TRUE(graph_shape(kept_tdb) == graph_shape(new_tdb)) << "round " << round;
        ASSERT_EQ(graph_by_ids(kept_tdb), graph_by_ids(walked_tdb)) << "round " << round;
    }
}

// Many terms asked after every change of the edge values (new values written
// into all edges, into one edge, an analysis), in netlist order and backwards:
// the utility answers what the edges hold, also once it reads the values of
// every term it knows in one walk.
TEST_F(TdcBuilderTest, UtilityFollowsEdgeValuesAcrossManyTerms) {
    auto netlist = import_blif(ladder_blif(300), 27);
    ASSERT_TRUE(netlist);
    TDB_NETLIST* tdb = analyse_with_unit_delays(netlist.get());
    ASSERT_NE(tdb, nullptr);
    auto util = std::make_unique<TDC_UTILITY>(&acc);

    std::vector<CDB_ATOM_ITERM*> terms;
    for (CDB_ATOM_NODE* atom : *netlist)
        for (CDB_ATOM_ITERM* t : atom->get_input_terms())
            if (t && t->get_source()) terms.push_back(t);
    ASSERT_GT(terms.size(), 600u);
    auto expect_edges = [&](const char* when, bool backwards) {
        for (size_t k = 0; k < terms.size(); ++k) {
            CDB_ATOM_ITERM* t = terms[backwards ? terms.size() - 1 - k : k];
            const TDB_EDGE* e = util->find_connection_edge(t);
            ASSERT_NE(e, nullptr) << when;
            CDB_ATOM_NODE* atom = t->get_my_node();
            ASSERT_EQ(util->get_slack_ratio_of_connection(atom, t->get_port_type(), t->get_unordered_index()),
                      static_cast<double>(e->get_slack_ratio()))
                << when << " term " << k;
            ASSERT_EQ(util->get_slack_of_connection(atom, t->get_port_type(), t->get_unordered_index()), e->get_slack())
                << when << " term " << k;
        }
    };
    expect_edges("after the analysis", false);
    int round = 0;
    for (bool backwards : {false, true}) {
        ++round;
        for (TDB_EDGE* e : tdb->get_edge_storage())
            if (e) {
                e->set_slack(round * 1000 + e->get_id());
                e->set_slack_ratio(static_cast<float>((e->get_id() * 7 + round) % 100) / 100.0f);
            }
        expect_edges("after writing every edge", backwards);
    }
    // One edge written between queries.
    TDB_EDGE* one = util->find_connection_edge(terms[terms.size() / 2]);
    ASSERT_NE(one, nullptr);
    one->set_slack_ratio(0.5f);
    expect_edges("after writing one edge", false);
    acc.run_analysis(0, acc.get_parameters(), true);
    expect_edges("after a second analysis", true);

    // The host makes a new utility after every refresh: one made again over
    // the same graph answers alike, also when the graph changed in between
    // (a connection edge gone, then the graph rebuilt).
    util = std::make_unique<TDC_UTILITY>(&acc);
    expect_edges("from a new utility", false);
    CDB_ATOM_NODE* middle = terms[terms.size() / 2]->get_my_node();
    const int port = terms[terms.size() / 2]->get_port_type();
    const int index = terms[terms.size() / 2]->get_unordered_index();
    util.reset();
    tdb->delete_edge(TDC_UTILITY(&acc).find_connection_edge(terms[terms.size() / 2]));
    util = std::make_unique<TDC_UTILITY>(&acc);
    EXPECT_DOUBLE_EQ(util->get_slack_ratio_of_connection(middle, port, index), 1.0);
    EXPECT_EQ(util->get_slack_of_connection(middle, port, index), TDB_NO_SLACK);
    util.reset();
    acc.refresh_timing_netlist(netlist.get(), true);
    acc.run_analysis(0, acc.get_parameters(), true);
    tdb = acc.get_tdb_netlist();
    util = std::make_unique<TDC_UTILITY>(&acc);
    expect_edges("from a new utility after a rebuild", true);
}

// Terms asked one after another over a whole netlist, so that the utility
// comes to index every term at once: each answer is still that of the term its
// node finds by the asked term's port type and index.  Covered: a term whose
// port type and index find another term of its node, a term added after every
// term was indexed, and the quick answer (find_current_slack_ratio_of_term),
// given only for terms their node finds so, with the value and count of the
// full call.
TEST_F(TdcBuilderTest, UtilityIndexOfEveryTermAnswersAsTheTermsNodeFindsThem) {
    auto netlist = import_blif(ladder_blif(300), 27);
    ASSERT_TRUE(netlist);
    TDB_NETLIST* tdb = analyse_with_unit_delays(netlist.get());
    ASSERT_NE(tdb, nullptr);
    for (TDB_EDGE* e : tdb->get_edge_storage())
        if (e) e->set_slack_ratio(static_cast<float>(e->get_id() % 97) / 100.0f);

    // A second term on a LUT near the end of the ladder (reached once the
    // utility indexes every term) that answers to DATA_A, whose index 0
    // finds the first (the node's own DATA_A term).
    CDB_ATOM_NODE* l295 = find_atom(*netlist, "l295");
    ASSERT_NE(l295, nullptr);
    CDB_ATOM_ITERM* a295 = l295->get_input_term_by_type(DB_DATA_A, 0);
    ASSERT_NE(a295, nullptr);
    CDB_ATOM_ITERM* shadow = l295->add_input_term(DB_DATA_C);
    ASSERT_NE(shadow, nullptr);
    shadow->set_port_type(DB_DATA_A);
    ASSERT_EQ(l295->get_input_term_by_type(DB_DATA_A, 0), a295);

    TDC_UTILITY util(&acc);
    auto expected = [&](const CDB_ATOM_ITERM* t) {
        const CDB_ATOM_ITERM* found = t->get_my_node()->get_input_term_by_type(t->get_port_type(), t->get_unordered_index());
        const TDB_EDGE* e = util.find_connection_edge(found);
        return e ? static_cast<double>(e->get_slack_ratio()) : 1.0;
    };
    std::vector<const CDB_ATOM_ITERM*> terms;
    for (CDB_ATOM_NODE* atom : *netlist)
        for (const CDB_ATOM_ITERM* t : atom->get_input_terms())
            if (t) terms.push_back(t);
    ASSERT_GT(terms.size(), 600u);
    int answered_at_once = 0;
    for (const CDB_ATOM_ITERM* t : terms) {
        double quick = -1.0;
        int calls = util.get_slack_ratio_calls();
        if (util.find_current_slack_ratio_of_term(t, &quick)) {
            ++answered_at_once;
            EXPECT_NE(t, shadow);
            EXPECT_EQ(quick, expected(t));
            EXPECT_EQ(util.get_slack_ratio_calls(), calls + 1);
        } else {
            EXPECT_EQ(util.get_slack_ratio_calls(), calls);
        }
        calls = util.get_slack_ratio_calls();
        ASSERT_EQ(util.get_slack_ratio_of_term(t), expected(t)) << "term " << t->get_position();
        EXPECT_EQ(util.get_slack_ratio_calls(), calls + 1);
    }
    EXPECT_GT(answered_at_once, 0);
    EXPECT_EQ(util.get_slack_ratio_of_term(shadow), expected(a295));
    double quick = -1.0;
    EXPECT_FALSE(util.find_current_slack_ratio_of_term(shadow, &quick));

    // A term added once everything is indexed has no connection edge; the
    // other terms of its node keep their answers.
    CDB_ATOM_NODE* l200 = find_atom(*netlist, "l200");
    ASSERT_NE(l200, nullptr);
    CDB_ATOM_ITERM* late = l200->add_input_term(DB_DATA_D);
    ASSERT_NE(late, nullptr);
    EXPECT_FALSE(util.find_current_slack_ratio_of_term(late, &quick));
    EXPECT_DOUBLE_EQ(util.get_slack_ratio_of_term(late), 1.0);
    for (const CDB_ATOM_ITERM* t : l200->get_input_terms()) {
        if (t) {
            EXPECT_EQ(util.get_slack_ratio_of_term(t), expected(t));
        }
    }
}

// The answers read ahead for many terms at once are the quick answers
// (find_current_slack_ratio_of_term): NaN exactly where there is none, the
// same ratio elsewhere, and nothing counted.  Asked with no index, with every
// term indexed for reading, after an edge write made every value stale, with
// a few terms asked again since, and for terms named by a wrong position or
// atom id or not at all.
TEST_F(TdcBuilderTest, RatiosReadAheadAreTheQuickAnswers) {
    auto netlist = import_blif(ladder_blif(300), 27);
    ASSERT_TRUE(netlist);
    TDB_NETLIST* tdb = analyse_with_unit_delays(netlist.get());
    ASSERT_NE(tdb, nullptr);
    for (TDB_EDGE* e : tdb->get_edge_storage())
        if (e) e->set_slack_ratio(static_cast<float>(e->get_id() % 89) / 100.0f);
    std::vector<TDC_TERM_READ> reads;
    for (CDB_ATOM_NODE* atom : *netlist)
        for (const CDB_ATOM_ITERM* t : atom->get_input_terms())
            if (t) reads.push_back({t, t->get_my_node_id(), t->get_position()});
    ASSERT_GT(reads.size(), 600u);
    // Terms named wrongly: another position, another atom, none at all.
    const size_t named = reads.size();
    for (size_t i = 0; i < named; i += 50) {
        const TDC_TERM_READ& r = reads[i];
        reads.push_back({r.iterm, r.atom_id, r.position + 1});
        reads.push_back({r.iterm, r.atom_id + 1, r.position});
        reads.push_back({nullptr, r.atom_id, r.position});
    }
    TDC_UTILITY util(&acc);
    auto expect_quick_answers = [&](const std::string& when, int least_answered) {
        std::vector<double> peeked(reads.size(), -1.0);
        const int calls = util.get_slack_ratio_calls();
        util.peek_current_slack_ratios(reads.data(), reads.size(), peeked.data());
        EXPECT_EQ(util.get_slack_ratio_calls(), calls) << when;
        int answered = 0;
        for (size_t i = 0; i < reads.size(); ++i) {
            const TDC_TERM_READ& r = reads[i];
            double quick = -1.0;
            const bool held = i < named && util.find_current_slack_ratio_of_term(r.iterm, &quick);
            ASSERT_EQ(!std::isnan(peeked[i]), held) << when << ": read " << i;
            if (held) {
                ASSERT_EQ(peeked[i], quick) << when << ": read " << i;
                ++answered;
            }
        }
        EXPECT_GE(answered, least_answered) << when;
    };
    expect_quick_answers("with no index", 0);
    util.index_every_term_for_reading(netlist.get());
    expect_quick_answers("with every term indexed for reading", static_cast<int>(named));
    for (TDB_EDGE* e : tdb->get_edge_storage())
        if (e) {
            e->set_slack(e->get_slack());
            break;
        }
    expect_quick_answers("after an edge write", 0);
    for (size_t i = 0; i < named; i += 7) util.get_slack_ratio_of_term(reads[i].iterm);
    expect_quick_answers("with some terms asked again", static_cast<int>(named / 7));
}

// Every input term of `netlist`, asked through the index, answers as a fresh
// look at the timing netlist does (the connection edge of the term its node
// finds by the term's port type and index).  With `read_first`, the walk
// that reads every term at once comes first, and then the quick answer holds
// for every term its node finds so.
void expect_index_answers_as_the_graph(TDC_UTILITY* util, const CDB_ATOM_NETLIST& netlist, bool read_first,
                                       const std::string& when) {
    if (read_first) util->index_every_term_for_reading(&netlist);
    for (CDB_ATOM_NODE* atom : netlist) {
        for (const CDB_ATOM_ITERM* t : atom->get_input_terms()) {
            if (!t) continue;
            const CDB_ATOM_ITERM* found = atom->get_input_term_by_type(t->get_port_type(), t->get_unordered_index());
            const TDB_EDGE* e = util->find_connection_edge(found);
            const double ratio = e ? static_cast<double>(e->get_slack_ratio()) : 1.0;
            const int slack = e ? e->get_slack() : TDB_NO_SLACK;
            double quick = -1.0;
            const bool at_once = util->find_current_slack_ratio_of_term(t, &quick);
            if (at_once) {
                ASSERT_EQ(quick, ratio) << when << ": " << atom_name(atom) << " term " << t->get_position();
            }
            if (read_first) {
                ASSERT_EQ(at_once, found == t) << when << ": " << atom_name(atom) << " term " << t->get_position();
            }
            ASSERT_EQ(util->get_slack_ratio_of_term(t), ratio) << when << ": " << atom_name(atom) << " term "
                                                               << t->get_position();
            ASSERT_EQ(util->get_slack_of_connection(atom, t->get_port_type(), t->get_unordered_index()), slack)
                << when << ": " << atom_name(atom) << " term " << t->get_position();
        }
    }
}

// Answers the index holds must not outlive a change of the timing netlist
// that moves them: each change below comes after every term was answered
// (and the table holds every term), and then every term answers as the
// changed graph says, asked one by one or after the walk that reads them
// all, also through the next utility.  A restore gives every atom new term
// objects under the same ids: the old terms no longer have nodes.
TEST_F(TdcBuilderTest, UtilityIndexAnswersFollowEveryChangeOfTheGraph) {
    struct CHANGE {
        CDB_ATOM_NETLIST* netlist;
        TDB_NETLIST* tdb;
        TDC_UTILITY* util;
        // The netlist the terms are asked of afterwards (a restored one).
        std::unique_ptr<CDB_ATOM_NETLIST> restored;
    };
    auto term_of = [](CHANGE& c, const char* atom, DB_INPUT_PORT_TYPE port) {
        CDB_ATOM_NODE* a = find_atom(*c.netlist, atom);
        EXPECT_NE(a, nullptr) << atom;
        return a ? a->get_input_term_by_type(port, 0) : nullptr;
    };
    struct CASE {
        const char* name;
        std::function<void(CHANGE&)> change;
    };
    const CASE cases[] = {
        {"an atom's input moved to another source, refreshed and analysed",
         [&](CHANGE& c) {
             CDB_ATOM_ITERM* t = term_of(c, "l150", DB_DATA_B);
             CDB_ATOM_NODE* r0 = find_atom(*c.netlist, "r0");
             ASSERT_TRUE(t && r0);
             t->insert_fanin(r0->get_output_terms().front());
             acc.refresh_timing_netlist(c.netlist, false);
             ASSERT_EQ(acc.get_tdb_netlist(), c.tdb);
             acc.run_analysis(0, acc.get_parameters(), true);
         }},
        {"an open input connected, refreshed and analysed",
         [&](CHANGE& c) {
             CDB_ATOM_ITERM* t = term_of(c, "l160", DB_DATA_C);
             CDB_ATOM_NODE* r0 = find_atom(*c.netlist, "r0");
             ASSERT_TRUE(t && r0);
             ASSERT_EQ(c.tdb->get_tdb_node_from_iterm(t), nullptr);
             t->insert_fanin(r0->get_output_terms().front());
             acc.refresh_timing_netlist(c.netlist, false);
             acc.run_analysis(0, acc.get_parameters(), true);
         }},
        {"a connection edge removed",
         [&](CHANGE& c) { c.tdb->delete_edge(c.util->find_connection_edge(term_of(c, "l100", DB_DATA_A))); }},
        {"a connection edge removed and made again with other values",
         [&](CHANGE& c) {
             CDB_ATOM_ITERM* t = term_of(c, "l100", DB_DATA_A);
             TDB_EDGE* e = c.util->find_connection_edge(t);
             ASSERT_NE(e, nullptr);
             TDB_NODE* from = e->get_from_node();
             TDB_NODE* to = e->get_to_node();
             c.tdb->delete_edge(e);
             TDB_EDGE* again = c.tdb->create_edge(from, to, TDB_FANIN_GROUP, true, t);
             ASSERT_NE(again, nullptr);
             again->set_slack(-123);
             again->set_slack_ratio(0.0625f);
         }},
        {"a timing node removed", [&](CHANGE& c) {
             c.tdb->delete_node(c.tdb->get_tdb_node_from_iterm(term_of(c, "l110", DB_DATA_B)));
         }},
        {"a node made to stand for a new term of its atom",
         [&](CHANGE& c) {
             CDB_ATOM_ITERM* t = term_of(c, "l120", DB_DATA_A);
             CDB_ATOM_ITERM* late = find_atom(*c.netlist, "l120")->add_input_term(DB_DATA_D);
             ASSERT_TRUE(t && late);
             c.tdb->set_node_iterm(c.tdb->get_tdb_node_from_iterm(t), late);
         }},
        {"another atom's node takes a term over",
         [&](CHANGE& c) {
             CDB_ATOM_ITERM* t = term_of(c, "l130", DB_DATA_A);
             c.tdb->set_node_iterm(c.tdb->get_tdb_node_from_iterm(term_of(c, "l140", DB_DATA_A)), t);
         }},
        {"the netlist restored (new atom objects under the same ids)",
         [&](CHANGE& c) {
             std::string text, error;
             ASSERT_TRUE(cdb_netlist_to_text(*c.netlist, &text, &error)) << error;
             c.restored = cdb_netlist_from_text(text, "restored.cdb", &error);
             ASSERT_TRUE(c.restored) << error;
             acc.refresh_timing_netlist(c.restored.get(), true);
             ASSERT_EQ(acc.get_tdb_netlist(), c.tdb);
             acc.run_analysis(0, acc.get_parameters(), true);
         }},
    };
    for (const CASE& k : cases) {
        for (bool read_first : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (read_first ? ", read at once" : ", asked one by one"));
            acc.reset();
            auto netlist = import_blif(ladder_blif(300), 27);
            ASSERT_TRUE(netlist);
            // An input without a source (and so without a timing node).
            ASSERT_NE(find_atom(*netlist, "l160")->add_input_term(DB_DATA_C), nullptr);
            TDB_NETLIST* tdb = analyse_with_unit_delays(netlist.get());
            ASSERT_NE(tdb, nullptr);
            // Distinct values, so that an answer from the wrong edge shows.
            for (TDB_EDGE* e : tdb->get_edge_storage())
                if (e && e->is_for_tdc()) {
                    if (e->get_slack() != TDB_NO_SLACK) e->set_slack(e->get_slack() + e->get_id());
                    e->set_slack_ratio(static_cast<float>(e->get_id() % 89 + 1) / 100.0f);
                }
            auto util = std::make_unique<TDC_UTILITY>(&acc);
            util->index_terms_of(netlist.get());
            expect_index_answers_as_the_graph(util.get(), *netlist, false, "before");
            CHANGE c{netlist.get(), tdb, util.get(), nullptr};
            k.change(c);
            if (::testing::Test::HasFatalFailure()) return;
            const CDB_ATOM_NETLIST& asked = c.restored ? *c.restored : *netlist;
            expect_index_answers_as_the_graph(util.get(), asked, read_first, "after");
            // A new utility takes the index over, and answers alike.
            util = std::make_unique<TDC_UTILITY>(&acc);
            expect_index_answers_as_the_graph(util.get(), asked, !read_first, "from a new utility");
            if (c.restored) {
                // The old terms have no node any more; the new ones answer
                // again after being displaced from their entries.
                expect_index_answers_as_the_graph(util.get(), *netlist, false, "old terms");
                expect_index_answers_as_the_graph(util.get(), asked, read_first, "new terms again");
            }
        }
    }
}

// Two utilities live side by side over the same graph with their tables
// laid out differently (one learned the terms in netlist order, the other
// backwards); between the rounds, edits move rows to new places (a term
// added to an atom), change connections and write the edge values.  Every
// answer of either utility, quick or full, stays what the graph says.
TEST_F(TdcBuilderTest, UtilityQuickAnswersHoldWhileTermsRememberOtherPlaces) {
    auto netlist = import_blif(ladder_blif(200), 27);
    ASSERT_TRUE(netlist);
    TDB_NETLIST* tdb = analyse_with_unit_delays(netlist.get());
    ASSERT_NE(tdb, nullptr);
    auto distinct_values = [&](int round) {
        for (TDB_EDGE* e : tdb->get_edge_storage())
            if (e && e->is_for_tdc()) e->set_slack_ratio(static_cast<float>((e->get_id() * 7 + round) % 89 + 1) / 100.0f);
    };
    distinct_values(0);
    std::vector<CDB_ATOM_NODE*> atoms(netlist->begin(), netlist->end());
    TDC_UTILITY forwards(&acc);
    TDC_UTILITY backwards(&acc);
    auto learn_backwards = [&] {
        for (auto a = atoms.rbegin(); a != atoms.rend(); ++a)
            for (const CDB_ATOM_ITERM* t : (*a)->get_input_terms())
                if (t) backwards.get_slack_ratio_of_term(t);
    };
    forwards.index_every_term_for_reading(netlist.get());
    learn_backwards();
    struct EDIT {
        const char* name;
        std::function<void()> apply;
    };
    CDB_ATOM_NODE* r0 = find_atom(*netlist, "r0");
    ASSERT_NE(r0, nullptr);
    const EDIT edits[] = {
        {"nothing changed", [] {}},
        {"edge values written", [&] { distinct_values(1); }},
        {"a term added to an atom (its row moves when asked)",
         [&] { ASSERT_NE(find_atom(*netlist, "l50")->add_input_term(DB_DATA_C), nullptr); }},
        {"an input moved to another source, refreshed and analysed",
         [&] {
             CDB_ATOM_ITERM* t = find_atom(*netlist, "l120")->get_input_term_by_type(DB_DATA_B, 0);
             ASSERT_NE(t, nullptr);
             t->insert_fanin(r0->get_output_terms().front());
             acc.refresh_timing_netlist(netlist.get(), false);
             acc.run_analysis(0, acc.get_parameters(), true);
             distinct_values(2);
         }},
        {"a term added and connected, refreshed",
         [&] {
             CDB_ATOM_ITERM* late = find_atom(*netlist, "l10")->add_input_term(DB_DATA_D);
             ASSERT_NE(late, nullptr);
             late->insert_fanin(r0->get_output_terms().front());
             acc.refresh_timing_netlist(netlist.get(), false);
             acc.run_analysis(0, acc.get_parameters(), true);
         }},
    };
    for (const EDIT& edit : edits) {
        SCOPED_TRACE(edit.name);
        edit.apply();
        if (::testing::Test::HasFatalFailure()) return;
        tdb = acc.get_tdb_netlist();
        // Each asked one by one, then after the walk that reads every term;
        // the other utility relearns its own places in between.
        expect_index_answers_as_the_graph(&forwards, *netlist, false, "forwards, one by one");
        learn_backwards();
        expect_index_answers_as_the_graph(&forwards, *netlist, true, "forwards, read at once");
        expect_index_answers_as_the_graph(&backwards, *netlist, false, "backwards, one by one");
        forwards.index_every_term_for_reading(netlist.get());
        expect_index_answers_as_the_graph(&backwards, *netlist, true, "backwards, read at once");
    }
}

// A refresh with nothing changed leaves the timing netlist as it is; every
// kind of change since the last refresh still reaches it: a location, a new
// connection, a delay written into the timing netlist, another delay model,
// another device.
TEST_F(TdcBuilderTest, RefreshWithoutChangesKeepsTheNetlistAndSeesEveryChange) {
    ASSERT_TRUE(DMGR_UTILITY::create_device(DEV_PART_PM10));
    DKSM_PLACE_INFO* place = DMGR_UTILITY::get_current_device()->get_place_info();
    auto netlist = import_blif(".model t\n.inputs a b\n.outputs y\n.names a n\n1 1\n.names n y\n1 1\n.end\n", 12);
    ASSERT_TRUE(netlist);
    CDB_ATOM_NODE* n = find_atom(*netlist, "n");
    CDB_ATOM_NODE* y = find_atom(*netlist, "y");
    if (y && !y->is_lcell_comb()) y = find_atom(*netlist, "y~comb");
    ASSERT_TRUE(n && y);
    std::vector<int> gids;
    for (int x = 1; x < place->get_width() - 1 && gids.size() < 3; ++x)
        if (place->get_global_id(DEV_ELEMENT_LE_COMB, x, 1, 0) != DEV_ILLEGAL_GID)
            gids.push_back(int(place->get_global_id(DEV_ELEMENT_LE_COMB, x, 1, 0)));
    ASSERT_EQ(gids.size(), 3u);
    n->set_location_index(gids[0]);
    y->set_location_index(gids[1]);
    const TDC_DELAY_MODEL placed = TDC_DELAY_MODEL::for_family(12);
    ASSERT_TRUE(placed.uses_placement());
    acc.set_delay_model(placed);
    acc.refresh_timing_netlist(netlist.get(), true);
    TDB_NETLIST* tdb = acc.get_tdb_netlist();
    CDB_ATOM_ITERM* into_y = y->get_input_term_by_type(DB_DATA_A, 0);
    auto ic_into_y = [&]() {
        TDB_EDGE* e = TDC_UTILITY(&acc).find_connection_edge(into_y);
        return e ? e->get_max_ic_delay() : -1;
    };
    const int near = ic_into_y();
    EXPECT_EQ(near, placed.get_interconnect_delay(into_y));
    const unsigned long version = tdb->get_structure_version();

    // Nothing changed: same netlist, same graph, same delays.
    acc.refresh_timing_netlist(netlist.get(), false);
    EXPECT_EQ(acc.get_tdb_netlist(), tdb);
    EXPECT_EQ(tdb->get_structure_version(), version);
    EXPECT_EQ(ic_into_y(), near);

    // A delay written into the timing netlist goes back to the model's.
    TDC_UTILITY(&acc).find_connection_edge(into_y)->set_ic_delay_all(near + 777);
    acc.refresh_timing_netlist(netlist.get(), false);
    EXPECT_EQ(ic_into_y(), near);

    // A move of the sink changes the connection's delay.
    y->set_location_index(gids[2]);
    acc.refresh_timing_netlist(netlist.get(), false);
    EXPECT_EQ(ic_into_y(), placed.get_interconnect_delay(into_y));
    EXPECT_NE(ic_into_y(), near);

    // Another delay model.
    acc.set_delay_model(TDC_DELAY_MODEL::unit_delay());
    acc.refresh_timing_netlist(netlist.get(), false);
    EXPECT_EQ(ic_into_y(), TDC_DELAY_MODEL::unit_delay().get_interconnect_delay(into_y));
    acc.set_delay_model(placed);
    acc.refresh_timing_netlist(netlist.get(), false);
    EXPECT_EQ(ic_into_y(), placed.get_interconnect_delay(into_y));

    // An unreported new connection gets its edge.
    CDB_ATOM_NODE* a = find_atom(*netlist, "b");
    ASSERT_NE(a, nullptr);
    CDB_ATOM_ITERM* second = y->get_input_term_by_type(DB_DATA_B, 0);
    if (!second) second = y->add_input_term(DB_DATA_B);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(TDC_UTILITY(&acc).find_connection_edge(second), nullptr);
    second->insert_fanin(a->get_primary_output_term());
    acc.refresh_timing_netlist(netlist.get(), false);
    EXPECT_NE(TDC_UTILITY(&acc).find_connection_edge(second), nullptr);
    EXPECT_TRUE(tdb->verify());

    // Without a device the placed model falls back to the nominal delay.
    DMGR_UTILITY::destroy_device();
    acc.refresh_timing_netlist(netlist.get(), false);
    EXPECT_EQ(ic_into_y(), placed.get_nominal_interconnect_delay());
}

// Node names: the atom's instance path, and for a term node of an input (or
// of one of several outputs) "|<port name or number>" and "[<index>]" when
// the index is above 0.
TEST_F(TdcBuilderTest, NodeNamesFollowAtomPortAndIndex) {
    // A multiplier with indexed data inputs and outputs (family 12).
    const std::string mac_text =
        "cdb-netlist 1\n"
        "atom 1 CDB_ATOM_PIN \"clk\"\n"
        "  out DB_PIN_OUT id=1\n"
        "atom 2 CDB_ATOM_PIN \"a\"\n"
        "  out DB_PIN_OUT id=2\n"
        "atom 3 CDB_ATOM_MAC_MULT \"m\"\n"
        "  in DB_DATA_A src=2\n"
        "  in DB_DATA_A index=1 src=2\n"
        "  in DB_DATA_A index=12 src=2\n"
        "  in DB_CLOCK src=1\n"
        "  out DB_DATA_OUT id=3\n"
        "  out DB_DATA_OUT index=1 id=4\n"
        "  out DB_DATA_OUT index=30 id=5\n"
        "atom 4 CDB_ATOM_POMA_FF \"r\"\n"
        "  in DB_REGIN src=5\n"
        "  in DB_CLOCK src=1\n"
        "  out DB_REG_OUT id=6\n";
    HDB_NAME_MGR names;
    for (int family : {27, 6, 12, -1}) {
        SCOPED_TRACE(family);
        acc.reset();
        std::unique_ptr<CDB_ATOM_NETLIST> netlist;
        if (family < 0) {
            std::string error;
            CDB_NETLIST_FILE_EXTRAS extras;
            extras.name_mgr = &names;
            netlist = cdb_netlist_from_text(mac_text, "mac.cdb", &error, &extras);
            ASSERT_TRUE(netlist) << error;
            acc.set_delay_model(TDC_DELAY_MODEL::for_family(12));
        } else {
            netlist = import_blif(PIPELINE_BLIF, family);
        }
        ASSERT_TRUE(netlist);
        acc.refresh_timing_netlist(netlist.get(), true);
        const TDB_NETLIST* tdb = acc.get_tdb_netlist();
        ASSERT_NE(tdb, nullptr);
        auto port_text = [](const char* name, int port) {
            return name && *name ? std::string(name) : std::to_string(port);
        };
        int indexed = 0, checked = 0;
        for (const TDB_NODE* n : tdb->get_vec_of_nodes()) {
            if (!n) continue;
            const CDB_ATOM_NODE* atom = netlist->get_atom(n->get_atom_id());
            ASSERT_NE(atom, nullptr);
            const std::string base = atom->get_instance_name() ? atom->get_instance_name()->get_hpath_to_root()
                                                               : "atom" + std::to_string(atom->get_id());
            std::string expected = base;
            if (const CDB_ATOM_ITERM* t = n->get_info()->get_iterm()) {
                expected += "|" + port_text(atom->get_input_port_name(t->get_port_type()), t->get_port_type());
                if (t->get_unordered_index() > 0) expected += "[" + std::to_string(t->get_unordered_index()) + "]";
                indexed += t->get_unordered_index() > 0;
            } else if (const CDB_ATOM_OTERM* o = n->get_info()->get_oterm()) {
                int outputs = 0;
                for (const CDB_ATOM_OTERM* other : atom->get_output_terms()) outputs += other != nullptr;
                if (outputs > 1) {
                    expected += "|" + port_text(atom->get_output_port_name(o->get_port_type()), o->get_port_type());
                    if (o->get_index() > 0) expected += "[" + std::to_string(o->get_index()) + "]";
                }
            }
            EXPECT_EQ(n->get_name(), expected);
            ++checked;
        }
        EXPECT_GT(checked, 0);
        if (family < 0) {
            EXPECT_EQ(indexed, 2);
        }
    }
}

// Edits nobody reports that change delays but not the timing graph's shape
// (swapped port types of two LUT inputs, with a model that times the ports
// differently), fanouts moved from one output to another through the source
// (no edit of the sinks themselves), and reported reconnections, over many
// incremental refreshes: every connection keeps the delays and slacks a fresh
// build gives, and the figure of merit agrees.
TEST_F(TdcBuilderTest, IncrementalDelaysFollowEditsNobodyReported) {
    auto netlist = import_blif(ladder_blif(60), 27);
    ASSERT_TRUE(netlist);
    TDC_DELAY_MODEL model;
    std::string error;
    ASSERT_TRUE(model.load_text("name ports\ncell lut default 1000\ncell lut " + std::to_string(DB_DATA_B) +
                                    " 1700\ninterconnect_nominal 100\ninterconnect_placed nominal\n",
                                "test", &error))
        << error;
    acc.set_delay_model(model);
    acc.refresh_timing_netlist(netlist.get(), true);
    acc.run_analysis(0, acc.get_parameters(), true);
    TDB_NETLIST* tdb = acc.get_tdb_netlist();
    ASSERT_NE(tdb, nullptr);
    // LUTs in ladder order (each reads the one before).
    std::vector<CDB_ATOM_NODE*> luts;
    for (CDB_ATOM_NODE* atom : *netlist)
        if (atom->get_output_term_by_type(DB_COMB_OUT, 0) && atom->get_input_term_by_type(DB_DATA_B, 0))
            luts.push_back(atom);
    ASSERT_GT(luts.size(), 10u);
    // Connection delays by (atom id, port, index) of the sink term.
    auto delays_of = [](const TDB_NETLIST& t) {
        std::map<std::tuple<int, int, int>, std::pair<int, int>> m;
        for (TDB_EDGE* e : t.get_edge_storage()) {
            if (!e || !e->is_for_tdc() || !e->get_iterm()) continue;
            const CDB_ATOM_ITERM* term = e->get_iterm();
            m[std::make_tuple(term->get_my_node()->get_id(), int(term->get_port_type()),
                              int(term->get_unordered_index()))] = {e->get_max_ic_delay(), e->get_max_cell_delay()};
        }
        return m;
    };
    std::mt19937 rng(7);
    for (int round = 0; round < 45; ++round) {
        const size_t i = rng() % (luts.size() - 1);
        CDB_ATOM_NODE* lut = luts[i];
        CDB_ATOM_ITERM* a = lut->get_input_term_by_type(DB_DATA_A, 0);
        CDB_ATOM_ITERM* b = lut->get_input_term_by_type(DB_DATA_B, 0);
        std::vector<int> reported;
        if (round % 3 == 0 && a && b) {
            // The two inputs trade port types: same sources, other delays.
            a->set_port_type(DB_DATA_B);
            b->set_port_type(DB_DATA_A);
        } else if (round % 3 == 1) {
            // A later LUT's fanout moves to this LUT's output (no loop: the
            // later LUT is downstream).
            const size_t j = i + 1 + rng() % (luts.size() - 1 - i);
            CDB_ATOM_OTERM* to = lut->get_output_term_by_type(DB_COMB_OUT, 0);
            CDB_ATOM_OTERM* from = luts[j]->get_output_term_by_type(DB_COMB_OUT, 0);
            to->adopt_fanouts(from, false);
        } else if (a && a->get_source()) {
            // A reported reconnection of one input to the other's source.
            CDB_ATOM_ITERM* other = b && b->get_source() ? b : a;
            a->insert_fanin(other->get_source());
            reported.push_back(lut->get_id());
        }
        ASSERT_TRUE(netlist->verify().empty()) << "round " << round;
        acc.add_changed_atoms(reported);
        acc.refresh_timing_netlist(netlist.get(), false);
        ASSERT_TRUE(tdb->verify()) << "round " << round;
        acc.run_analysis(0, acc.get_parameters(), true);

        TDC_ACCESSORIES fresh;
        fresh.set_delay_model(model);
        fresh.refresh_timing_netlist(netlist.get(), true);
        fresh.run_analysis(0, fresh.get_parameters(), true);
        ASSERT_EQ(delays_of(*fresh.get_tdb_netlist()), delays_of(*tdb)) << "round " << round;
        EXPECT_EQ(connection_slacks(*fresh.get_tdb_netlist()), connection_slacks(*tdb)) << "round " << round;
        EXPECT_DOUBLE_EQ(fresh.get_last_figure_of_merit(), acc.get_last_figure_of_merit()) << "round " << round;
    }
}

// Only the source is reported: its output term gets another index (another
// output node, the old one and its edges go), or its fanout grows by new
// inputs of a sink and of a new atom and by two inputs of another sink
// trading port types, which stamp those atoms alone.  The
// sinks keep the nodes and ids of their inputs, read the source's current
// output node, and the kept graph has the shape, delays and slacks of a
// fresh build.
TEST_F(TdcBuilderTest, ReportedSourceReconnectsItsUneditedSinks) {
    auto netlist = import_blif(random_blif(12, 80, 5), 27);
    ASSERT_TRUE(netlist);
    acc.refresh_timing_netlist(netlist.get(), true);
    acc.run_analysis(0, acc.get_parameters(), true);
    TDB_NETLIST* tdb = acc.get_tdb_netlist();
    // LUTs with two or more sink atoms, in netlist order.
    std::vector<CDB_ATOM_NODE*> sources;
    for (CDB_ATOM_NODE* atom : *netlist) {
        CDB_ATOM_OTERM* o = atom->is_lcell_comb() ? atom->get_output_term_by_type(DB_COMB_OUT, 0) : nullptr;
        if (o && o->get_number_of_fanout() >= 2) sources.push_back(atom);
    }
    ASSERT_GE(sources.size(), 4u);
    int added = 0, swapped = 0;
    for (size_t round = 0; round < sources.size() && round < 12; ++round) {
        CDB_ATOM_NODE* source = sources[round];
        CDB_ATOM_OTERM* out = source->get_output_term_by_type(DB_COMB_OUT, 0);
        ASSERT_NE(out, nullptr);
        // Node ids of every input term the source drives.
        std::map<const CDB_ATOM_ITERM*, int> sink_nodes;
        for (CDB_ATOM_ITERM* t = out->get_first_fanout(); t; t = t->get_next_fanout()) {
            const TDB_NODE* n = tdb->get_tdb_node_from_iterm(t);
            ASSERT_NE(n, nullptr);
            sink_nodes[t] = n->get_id();
        }
        const TDB_NODE* old_out = tdb->get_tdb_node_from_oterm(out);
        ASSERT_NE(old_out, nullptr);
        const int old_out_id = round % 2 == 0 ? old_out->get_id() : -1;
        if (round % 2 == 0) {
            out->set_index(static_cast<unsigned short>(out->get_index() + 1));
        } else {
            // A new input of a LUT already reading the source (only that
            // LUT is stamped, and it needs a node for the new input); two
            // inputs of another sink trade port types (the same terms and
            // sources under other ports: their nodes trade keys, ids and
            // names); a new LUT reading the source.
            CDB_ATOM_NODE* grown = nullptr;
            for (CDB_ATOM_ITERM* t = out->get_first_fanout(); t && !grown; t = t->get_next_fanout()) {
                CDB_ATOM_NODE* sink = t->get_my_node();
                for (int p = DB_DATA_A; p <= DB_DATA_D && !grown; ++p)
                    if (!sink->get_input_term_by_type(DB_INPUT_PORT_TYPE(p), 0)) {
                        sink->add_input_term(DB_INPUT_PORT_TYPE(p))->insert_fanin(out);
                        grown = sink;
                    }
            }
            added += grown != nullptr;
            for (CDB_ATOM_ITERM* t = out->get_first_fanout(); t; t = t->get_next_fanout()) {
                CDB_ATOM_NODE* other = t->get_my_node();
                CDB_ATOM_ITERM* a = other->get_input_term_by_type(DB_DATA_A, 0);
                CDB_ATOM_ITERM* b = other->get_input_term_by_type(DB_DATA_B, 0);
                if (other == grown || !a || !b || !a->get_source() || !b->get_source()) continue;
                a->set_port_type(DB_DATA_B);
                b->set_port_type(DB_DATA_A);
                sink_nodes.erase(a);
                sink_nodes.erase(b);
                ++swapped;
                break;
            }
            CDB_ATOM_NODE* lut = CDB_ATOM_NODE::create_node(27, CDB_ATOM_BASIC_COMB);
            CDB_ATOM_ITERM* in = lut->add_input_term(DB_DATA_A);
            ASSERT_TRUE(in && lut->add_output_term(DB_COMB_OUT));
            ASSERT_TRUE(netlist->add_atom(lut));
            in->insert_fanin(out);
        }
        ASSERT_TRUE(netlist->verify().empty()) << "round " << round;
        acc.add_changed_atoms({source->get_id()});
        acc.refresh_timing_netlist(netlist.get(), false);
        ASSERT_TRUE(tdb->verify()) << "round " << round;
        EXPECT_EQ(tdb->find_node(old_out_id), nullptr) << "round " << round;
        const TDB_NODE* new_out = tdb->get_tdb_node_from_oterm(out);
        ASSERT_NE(new_out, nullptr);
        for (const auto& kv : sink_nodes) {
            const TDB_NODE* n = tdb->get_tdb_node_from_iterm(kv.first);
            ASSERT_NE(n, nullptr);
            EXPECT_EQ(n->get_id(), kv.second) << "round " << round;
            TDB_EDGE* e = TDC_UTILITY(&acc).find_connection_edge(kv.first);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->get_from_node(), new_out) << "round " << round;
        }
        acc.run_analysis(0, acc.get_parameters(), true);

        TDC_ACCESSORIES fresh;
        fresh.refresh_timing_netlist(netlist.get(), true);
        fresh.run_analysis(0, fresh.get_parameters(), true);
        EXPECT_TRUE(graph_shape(*fresh.get_tdb_netlist()) == graph_shape(*tdb)) << "round " << round;
        EXPECT_EQ(connection_slacks(*fresh.get_tdb_netlist()), connection_slacks(*tdb)) << "round " << round;
        EXPECT_DOUBLE_EQ(fresh.get_last_figure_of_merit(), acc.get_last_figure_of_merit()) << "round " << round;
    }
    EXPECT_GT(added, 0);
    EXPECT_GT(swapped, 0);
}

// A kept node whose atom's name changes, or whose output is no longer the
// atom's only one, is renamed in place (its id stays); each name is what a
// fresh build gives, also when the old name and the new one share a prefix
// or the new atom name is the old name of one of its term nodes, and also
// for an unreported rename of a sink of a reported atom.
TEST_F(TdcBuilderTest, KeptNodesTakeTheirAtomsNewNames) {
    HDB_NAME_MGR names;
    auto netlist = import_blif(PIPELINE_BLIF, 27);
    ASSERT_TRUE(netlist);
    acc.refresh_timing_netlist(netlist.get(), true);
    TDB_NETLIST* tdb = acc.get_tdb_netlist();
    CDB_ATOM_NODE* n3 = find_atom(*netlist, "n3");
    ASSERT_NE(n3, nullptr);
    CDB_ATOM_ITERM* in = n3->get_input_term_by_type(DB_DATA_A, 0);
    CDB_ATOM_OTERM* out = n3->get_output_term_by_type(DB_COMB_OUT, 0);
    ASSERT_TRUE(in && out && tdb->get_tdb_node_from_iterm(in) && tdb->get_tdb_node_from_oterm(out));
    const int in_id = tdb->get_tdb_node_from_iterm(in)->get_id();
    const int out_id = tdb->get_tdb_node_from_oterm(out)->get_id();
    const std::string in_name = tdb->get_tdb_node_from_iterm(in)->get_name();
    // New atom names: longer with the old one as prefix, a prefix of the old
    // one, the old input node's name, a hierarchical one, its parent (the old
    // input node's name then starts with the new name and "|"), and the first
    // again.
    const std::vector<std::string> renames = {"n3x", "n", in_name, "top|n3", "top", "n3x"};
    for (size_t round = 0; round <= renames.size(); ++round) {
        if (round < renames.size()) {
            n3->set_instance_name(names.get_or_create_name(renames[round]));
            acc.add_changed_atoms({n3->get_id()});
        } else {
            // A second output: the first one's node takes a port suffix.
            ASSERT_NE(n3->add_output_term(DB_SUM_OUT), nullptr);
        }
        acc.refresh_timing_netlist(netlist.get(), false);
        ASSERT_TRUE(tdb->verify()) << "round " << round;
        ASSERT_NE(tdb->get_tdb_node_from_iterm(in), nullptr);
        ASSERT_NE(tdb->get_tdb_node_from_oterm(out), nullptr);
        EXPECT_EQ(tdb->get_tdb_node_from_iterm(in)->get_id(), in_id) << "round " << round;
        EXPECT_EQ(tdb->get_tdb_node_from_oterm(out)->get_id(), out_id) << "round " << round;
        const std::string base = n3->get_instance_name()->get_hpath_to_root();
        EXPECT_EQ(tdb->get_tdb_node_from_iterm(in)->get_name().rfind(base + "|", 0), 0u) << "round " << round;

        TDC_ACCESSORIES fresh;
        fresh.refresh_timing_netlist(netlist.get(), true);
        EXPECT_TRUE(graph_shape(*fresh.get_tdb_netlist()) == graph_shape(*tdb)) << "round " << round;
    }
    EXPECT_NE(tdb->get_tdb_node_from_oterm(out)->get_name(), n3->get_instance_name()->get_hpath_to_root());

    // A sink renamed without a report takes its new name when it is rebuilt
    // as a sink of a reported atom.
    CDB_ATOM_NODE* n4 = find_atom(*netlist, "n4");
    ASSERT_NE(n4, nullptr);
    CDB_ATOM_ITERM* n4_in = n4->get_input_term_by_type(DB_DATA_A, 0);
    ASSERT_TRUE(n4_in && n4_in->get_source() == out);
    const int n4_in_id = tdb->get_tdb_node_from_iterm(n4_in)->get_id();
    n4->set_instance_name(names.get_or_create_name("n4x"));
    acc.add_changed_atoms({n3->get_id()});
    acc.refresh_timing_netlist(netlist.get(), false);
    ASSERT_TRUE(tdb->verify());
    ASSERT_NE(tdb->get_tdb_node_from_iterm(n4_in), nullptr);
    EXPECT_EQ(tdb->get_tdb_node_from_iterm(n4_in)->get_id(), n4_in_id);
    EXPECT_EQ(tdb->get_tdb_node_from_iterm(n4_in)->get_name().rfind("n4x|", 0), 0u);
    TDC_ACCESSORIES fresh;
    fresh.refresh_timing_netlist(netlist.get(), true);
    EXPECT_TRUE(graph_shape(*fresh.get_tdb_netlist()) == graph_shape(*tdb));
}

// Only sources are reported, so their sinks join the rebuild as sinks: a sink
// not edited since keeps its nodes, and the edges it keeps keep the delays
// they had, while edges it gets anew and the edges of sinks edited without a
// report (inputs trading port types) get theirs from the model.  After every
// refresh each connection's delays, each register's set-up and clock-to-output
// times, the slacks and the figure of merit are those of a fresh build, with a
// model whose cell delays differ by port.
TEST_F(TdcBuilderTest, ReportedSourcesLeaveEveryDelayAsAFreshBuildGivesIt) {
    auto netlist = import_blif(random_blif(16, 120, 9), 27);
    ASSERT_TRUE(netlist);
    TDC_DELAY_MODEL model;
    std::string error;
    ASSERT_TRUE(model.load_text("name ports\ncell lut default 900\ncell lut " + std::to_string(DB_DATA_B) +
                                    " 1600\ncell lut " + std::to_string(DB_DATA_C) +
                                    " 2300\ninterconnect_nominal 150\ninterconnect_placed nominal\n",
                                "test", &error))
        << error;
    acc.set_delay_model(model);
    acc.refresh_timing_netlist(netlist.get(), true);
    acc.run_analysis(0, acc.get_parameters(), true);
    TDB_NETLIST* tdb = acc.get_tdb_netlist();
    ASSERT_NE(tdb, nullptr);
    // Every connection's four delays by its sink term, every register's times
    // by its atom.
    using DELAYS = std::map<std::tuple<int, int, int>, std::tuple<int, int, int, int>>;
    auto delays_of = [](const TDB_NETLIST& t) {
        DELAYS m;
        for (TDB_EDGE* e : t.get_edge_storage()) {
            if (!e || !e->is_for_tdc() || !e->get_iterm()) continue;
            const CDB_ATOM_ITERM* term = e->get_iterm();
            m[std::make_tuple(term->get_my_node()->get_id(), int(term->get_port_type()),
                              int(term->get_unordered_index()))] =
                std::make_tuple(e->get_max_ic_delay(), e->get_min_ic_delay(), e->get_max_cell_delay(),
                                e->get_min_cell_delay());
        }
        return m;
    };
    auto register_times = [](const TDB_NETLIST& t) {
        std::map<int, std::pair<int, int>> m;
        TDB_UTILITY util;
        for (const TDB_NODE* n : t.get_vec_of_nodes())
            if (n && n->is_reg()) m[n->get_atom_id()] = {util.get_tsu_delay(n), util.get_tco_delay(n)};
        return m;
    };
    std::vector<CDB_ATOM_NODE*> sources;
    for (CDB_ATOM_NODE* atom : *netlist) {
        CDB_ATOM_OTERM* o = atom->is_lcell_comb() ? atom->get_output_term_by_type(DB_COMB_OUT, 0) : nullptr;
        if (o && o->get_number_of_fanout() >= 2 && atom->get_input_term_by_type(DB_DATA_A, 0)) sources.push_back(atom);
    }
    ASSERT_GE(sources.size(), 9u);
    std::mt19937 rng(3);
    for (int round = 0; round < 24; ++round) {
        CDB_ATOM_NODE* source = sources[rng() % sources.size()];
        CDB_ATOM_OTERM* out = source->get_output_term_by_type(DB_COMB_OUT, 0);
        CDB_ATOM_ITERM* a = source->get_input_term_by_type(DB_DATA_A, 0);
        switch (round % 3) {
            case 0:
                // The source reads its first input from another register:
                // the sinks keep their nodes and their edges from it.
                for (CDB_ATOM_NODE* atom : *netlist)
                    if (atom->is_ff() && rng() % 3 == 0) {
                        a->insert_fanin(atom->get_output_term_by_type(DB_REG_OUT, 0));
                        break;
                    }
                break;
            case 1: {
                // One sink's inputs trade port types without a report.
                for (CDB_ATOM_ITERM* t = out->get_first_fanout(); t; t = t->get_next_fanout()) {
                    CDB_ATOM_NODE* sink = t->get_my_node();
                    CDB_ATOM_ITERM* x = sink->get_input_term_by_type(DB_DATA_A, 0);
                    CDB_ATOM_ITERM* y = sink->get_input_term_by_type(DB_DATA_C, 0);
                    if (!x || !y) y = sink->get_input_term_by_type(DB_DATA_B, 0);
                    if (!x || !y || x == y) continue;
                    x->set_port_type(y->get_port_type());
                    y->set_port_type(DB_DATA_A);
                    break;
                }
                break;
            }
            default:
                // The source's output gets another index: every sink's edge
                // from it is new.
                out->set_index(static_cast<unsigned short>(out->get_index() + 1));
                break;
        }
        ASSERT_TRUE(netlist->verify().empty()) << "round " << round;
        acc.add_changed_atoms({source->get_id()});
        acc.refresh_timing_netlist(netlist.get(), false);
        ASSERT_TRUE(tdb->verify()) << "round " << round;
        acc.run_analysis(0, acc.get_parameters(), true);

        TDC_ACCESSORIES fresh;
        fresh.set_delay_model(model);
        fresh.refresh_timing_netlist(netlist.get(), true);
        fresh.run_analysis(0, fresh.get_parameters(), true);
        ASSERT_EQ(delays_of(*fresh.get_tdb_netlist()), delays_of(*tdb)) << "round " << round;
        EXPECT_EQ(register_times(*fresh.get_tdb_netlist()), register_times(*tdb)) << "round " << round;
        EXPECT_EQ(connection_slacks(*fresh.get_tdb_netlist()), connection_slacks(*tdb)) << "round " << round;
        EXPECT_DOUBLE_EQ(fresh.get_last_figure_of_merit(), acc.get_last_figure_of_merit()) << "round " << round;
    }
}

// A node renamed by someone else (the atom and its name object unchanged)
// takes its described name back when its atom is rebuilt, by an update or a
// full build, as a fresh build names it.
TEST_F(TdcBuilderTest, NodeRenamedByAnotherTakesItsNameBackOnRebuild) {
    auto netlist = import_blif(PIPELINE_BLIF, 27);
    ASSERT_TRUE(netlist);
    CDB_ATOM_NODE* n3 = find_atom(*netlist, "n3");
    ASSERT_NE(n3, nullptr);
    CDB_ATOM_ITERM* in = n3->get_input_term_by_type(DB_DATA_A, 0);
    CDB_ATOM_OTERM* out = n3->get_output_term_by_type(DB_COMB_OUT, 0);
    ASSERT_TRUE(in && out);
    for (bool full : {false, true}) {
        SCOPED_TRACE(full ? "full build" : "update");
        acc.reset();
        acc.refresh_timing_netlist(netlist.get(), true);
        TDB_NETLIST* tdb = acc.get_tdb_netlist();
        TDB_NODE* in_node = tdb->get_tdb_node_from_iterm(in);
        TDB_NODE* out_node = tdb->get_tdb_node_from_oterm(out);
        ASSERT_TRUE(in_node && out_node);
        const std::string in_name = in_node->get_name();
        const std::string out_name = out_node->get_name();
        tdb->set_node_name(in_node, "renamed_in");
        tdb->set_node_name(out_node, "renamed_out");
        acc.add_changed_atoms({n3->get_id()});
        acc.refresh_timing_netlist(netlist.get(), full);
        ASSERT_EQ(tdb->get_tdb_node_from_iterm(in), in_node);
        ASSERT_EQ(tdb->get_tdb_node_from_oterm(out), out_node);
        EXPECT_EQ(in_node->get_name(), in_name);
        EXPECT_EQ(out_node->get_name(), out_name);
        EXPECT_TRUE(tdb->verify());
    }
}

namespace {

// Whether every driven input of `netlist` reaches its atom's registers and
// latches the way the delay model's clock test says: an input that is a
// clock input enters them through their fanin group (list 1), any other
// through their second input range.  Pins and clock buffers are left out
// (their inputs never end at a keeper of their own).  Returns the number of
// inputs that entered a keeper as clocks; -1 on the first disagreement.
int clock_inputs_agreeing_with_the_model(const CDB_ATOM_NETLIST& netlist, const TDB_NETLIST& tdb) {
    int clocks = 0;
    for (const CDB_ATOM_NODE* atom : netlist) {
        if (atom->is_pin() || atom->is_io() || atom->is_clkbuf()) continue;
        for (const CDB_ATOM_ITERM* t : atom->get_input_terms()) {
            if (!t || !t->get_source()) continue;
            const TDB_NODE* in = tdb.get_tdb_node_from_iterm(t);
            if (!in) return -1;
            const bool clock = TDC_DELAY_MODEL::is_clock_input(t);
            bool entered_as_clock = false;
            for (TDB_EDGE_ITER it = in->get_fanout_edge_group().begin(); it != in->get_fanout_edge_group().end(); ++it) {
                const TDB_EDGE* e = *it;
                if (!e->get_to_node()->is_reg() && !e->get_to_node()->is_latch()) continue;
                if ((e->get_fanin_list() == TDB_FANIN_GROUP) != clock) return -1;
                entered_as_clock = entered_as_clock || clock;
            }
            clocks += entered_as_clock;
        }
    }
    return clocks;
}

}  // namespace

// The builder takes an input's clock role from its node's clock flag, made
// from the term by the delay model's test in the same build: reported edits
// that make inputs clocks by usage or by a latch's enable port, or take that
// back, end at the keepers as the model says, as in a fresh build.
TEST_F(TdcBuilderTest, ClockInputsEnterTheirKeepersAsTheModelSays) {
    auto netlist = import_blif(random_blif(12, 60, 4), 27);
    ASSERT_TRUE(netlist);
    acc.refresh_timing_netlist(netlist.get(), true);
    const int registers = clock_inputs_agreeing_with_the_model(*netlist, *acc.get_tdb_netlist());
    ASSERT_GT(registers, 0);

    std::vector<CDB_ATOM_NODE*> regs, luts;
    for (CDB_ATOM_NODE* atom : *netlist) {
        if (atom->is_ff()) regs.push_back(atom);
        if (atom->is_lcell_comb() && atom->get_input_term_by_type(DB_DATA_A, 0) &&
            atom->get_input_term_by_type(DB_DATA_B, 0))
            luts.push_back(atom);
    }
    ASSERT_GE(regs.size(), 4u);
    ASSERT_GE(luts.size(), 4u);
    struct EDIT {
        const char* what;
        std::function<CDB_ATOM_NODE*()> apply;
    };
    const EDIT edits[] = {
        {"a register's data input used as a clock",
         [&] {
             for (CDB_ATOM_ITERM* t : regs[0]->get_input_terms())
                 if (t && t->get_source() && !TDC_DELAY_MODEL::is_clock_input(t)) {
                     t->set_usage_as(DB_CLOCK);
                     break;
                 }
             return regs[0];
         }},
        {"a LUT made a latch enabled by its second input",
         [&] {
             CDB_ATOM_LATCH_INFO info;
             info.set_enable_port(DB_DATA_B);
             info.set_output_port(DB_COMB_OUT);
             luts[0]->set_latch_info(info);
             return luts[0];
         }},
        {"a latch back to a LUT",
         [&] {
             luts[0]->clear_latch_info();
             return luts[0];
         }},
        {"a latch enabled by its first input",
         [&] {
             CDB_ATOM_LATCH_INFO info;
             info.set_enable_port(DB_DATA_A);
             info.set_output_port(DB_COMB_OUT);
             luts[1]->set_latch_info(info);
             return luts[1];
         }},
    };
    int clocks = registers;
    for (const EDIT& edit : edits) {
        CDB_ATOM_NODE* atom = edit.apply();
        acc.add_changed_atoms({atom->get_id()});
        acc.refresh_timing_netlist(netlist.get(), false);
        const int now = clock_inputs_agreeing_with_the_model(*netlist, *acc.get_tdb_netlist());
        ASSERT_GE(now, 0) << edit.what;
        EXPECT_NE(now, clocks) << edit.what << ": the edit changes which inputs are clocks";
        clocks = now;
        TDC_ACCESSORIES fresh;
        fresh.refresh_timing_netlist(netlist.get(), true);
        EXPECT_EQ(clock_inputs_agreeing_with_the_model(*netlist, *fresh.get_tdb_netlist()), now) << edit.what;
        EXPECT_TRUE(graph_shape(*fresh.get_tdb_netlist()) == graph_shape(*acc.get_tdb_netlist())) << edit.what;
    }
}

// Atoms whose ids lie far apart (at the edges of the tables' blocks, near
// 2^30 and near the largest id) in one netlist: the builder's tables take
// room by the atoms present (one block of 32 ids and a place for each other
// atom, not a block per atom), and every term answers through the utility's
// index as the graph says, one by one, after the walk that reads them all,
// and read ahead many at a time.
TEST_F(TdcBuilderTest, AtomsWithFarApartIdsAnswerAndTakeRoomByTheAtomsPresent) {
    const int saved_next_id = CDB_ATOM_NODE::s_next_id;
    {
        const std::vector<int> ids = {1073741823, 0, 16383, 16384, 131071, 131072, 31, 32, 2147000000, 7, 5000000};
        CDB_ATOM_NETLIST netlist;
        CDB_ATOM_OTERM* prev = nullptr;
        for (int id : ids) {
            CDB_ATOM_NODE* lut = new CDB_ATOM_DORREL_LCELL_COMB(false);
            CDB_ATOM_ITERM* in = lut->add_input_term(DB_DATA_A);
            CDB_ATOM_ITERM* side = lut->add_input_term(DB_DATA_B);
            CDB_ATOM_OTERM* out = lut->add_output_term(DB_COMB_OUT);
            ASSERT_TRUE(lut->assign_id(id));
            ASSERT_TRUE(netlist.add_atom(lut));
            if (prev) {
                in->insert_fanin(prev);
                side->insert_fanin(prev);
            }
            prev = out;
        }
        TDB_NETLIST own_tdb;
        TDC_TIMING_GRAPH_BUILDER builder;
        builder.build_all(&netlist, &own_tdb);
        EXPECT_TRUE(own_tdb.verify());
        EXPECT_LE(builder.get_atom_id_span(), ids.size() + 32);

        acc.set_delay_model(TDC_DELAY_MODEL::unit_delay());
        acc.refresh_timing_netlist(&netlist, true);
        TDB_NETLIST* tdb = acc.get_tdb_netlist();
        ASSERT_NE(tdb, nullptr);
        EXPECT_TRUE(tdb->verify());
        EXPECT_EQ(tdb->get_num_nodes(), own_tdb.get_num_nodes());
        for (TDB_EDGE* e : tdb->get_edge_storage())
            if (e) {
                e->set_slack(1000 + e->get_id());
                e->set_slack_ratio(static_cast<float>(e->get_id() % 13) / 16.0f);
            }
        for (CDB_ATOM_NODE* atom : netlist)
            EXPECT_NE(tdb->get_tdb_node_from_oterm(atom->get_output_term_by_type(DB_COMB_OUT, 0)), nullptr)
                << atom->get_id();
        {
            TDC_UTILITY util(&acc);
            expect_index_answers_as_the_graph(&util, netlist, false, "one by one");
        }
        TDC_UTILITY util(&acc);
        expect_index_answers_as_the_graph(&util, netlist, true, "after reading every term");
        std::vector<TDC_TERM_READ> reads;
        for (CDB_ATOM_NODE* atom : netlist)
            for (const CDB_ATOM_ITERM* t : atom->get_input_terms())
                if (t) reads.push_back({t, t->get_my_node_id(), t->get_position()});
        // Ids that no atom has: negative, in a block no atom made, past all.
        reads.push_back({reads[0].iterm, -1, 0});
        reads.push_back({reads[0].iterm, 1 << 29, 0});
        reads.push_back({reads[0].iterm, 2147483647, 0});
        std::vector<double> peeked(reads.size(), -1.0);
        util.peek_current_slack_ratios(reads.data(), reads.size(), peeked.data());
        for (size_t i = 0; i < reads.size(); ++i) {
            double quick = -1.0;
            const bool named = i + 3 < reads.size();
            const bool held = named && util.find_current_slack_ratio_of_term(reads[i].iterm, &quick);
            ASSERT_EQ(!std::isnan(peeked[i]), held) << "read " << i;
            if (held) {
                EXPECT_EQ(peeked[i], quick) << "read " << i;
            }
        }
    }
    CDB_ATOM_NODE::s_next_id = saved_next_id;
}

// Atoms that leave the netlist, and terms freed on its atoms, leave the
// timing netlist pointing at freed memory until its next refresh: the
// removal count tells (a reader of the timing netlist's terms refreshes it
// first), and an edit that frees nothing does not.  After the refresh every
// connection edge stands for a term of the netlist of now.
namespace {

CDB_ATOM_NODE* first_lut_of(CDB_ATOM_NETLIST* netlist) {
    for (CDB_ATOM_NODE* atom : *netlist)
        if (atom->get_output_term_by_type(DB_COMB_OUT) && atom->get_input_term_by_type(DB_DATA_A)) return atom;
    return nullptr;
}

struct REMOVAL_CASE {
    const char* name;
    void (*edit)(CDB_ATOM_NETLIST* netlist, CDB_ATOM_NODE* lut);
    bool frees;
};

const REMOVAL_CASE k_removal_cases[] = {
    {"atom deleted", [](CDB_ATOM_NETLIST* netlist, CDB_ATOM_NODE* lut) { netlist->delete_atom(lut); }, true},
    {"atom taken out, then freed",
     [](CDB_ATOM_NETLIST* netlist, CDB_ATOM_NODE* lut) {
         ASSERT_TRUE(netlist->remove_atom(lut));
         mem_delete_wrapper(lut);
     },
     true},
    {"input term freed",
     [](CDB_ATOM_NETLIST*, CDB_ATOM_NODE* lut) { mem_delete_wrapper(lut->get_input_term_by_type(DB_DATA_A)); }, true},
    {"output term freed",
     [](CDB_ATOM_NETLIST*, CDB_ATOM_NODE* lut) {
         lut->remove_type_unsafe_unordered_fanout_term(lut->get_output_term_by_type(DB_COMB_OUT));
     },
     true},
    {"input tied, nothing freed",
     [](CDB_ATOM_NETLIST*, CDB_ATOM_NODE* lut) { lut->get_input_term_by_type(DB_DATA_A)->set_gnd(); }, false},
};

}  // namespace

TEST_F(TdcBuilderTest, RemovalsSinceTheRefreshAreTold) {
    for (const REMOVAL_CASE& c : k_removal_cases) {
        SCOPED_TRACE(c.name);
        acc.reset();
        auto netlist = import_blif(ladder_blif(3), 27);
        ASSERT_TRUE(netlist);
        ASSERT_NE(analyse_with_unit_delays(netlist.get()), nullptr);
        EXPECT_FALSE(acc.has_removals_since_refresh(netlist.get()));
        CDB_ATOM_NODE* lut = first_lut_of(netlist.get());
        ASSERT_NE(lut, nullptr);
        const unsigned long before = netlist->get_removal_count();
        c.edit(netlist.get(), lut);
        EXPECT_EQ(netlist->get_removal_count() != before, c.frees);
        EXPECT_EQ(acc.has_removals_since_refresh(netlist.get()), c.frees);
        // Another netlist's question is the generation's, not this one.
        EXPECT_FALSE(acc.is_built_over_other_atoms(netlist.get()));

        acc.refresh_timing_netlist(netlist.get(), false);
        EXPECT_FALSE(acc.has_removals_since_refresh(netlist.get()));
        std::set<const CDB_ATOM_ITERM*> terms;
        for (CDB_ATOM_NODE* atom : *netlist)
            for (CDB_ATOM_ITERM* t : atom->get_input_terms())
                if (t) terms.insert(t);
        for (const TDB_EDGE* edge : acc.get_tdb_netlist()->get_edge_storage()) {
            if (edge && edge->get_iterm()) {
                EXPECT_EQ(terms.count(edge->get_iterm()), 1u);
            }
        }
        EXPECT_TRUE(acc.get_tdb_netlist()->verify());
    }
    // Without a timing netlist, or for one installed from elsewhere, nothing
    // is told.
    acc.reset();
    auto netlist = import_blif(ladder_blif(2), 27);
    ASSERT_TRUE(netlist);
    EXPECT_FALSE(acc.has_removals_since_refresh(netlist.get()));
    acc.set_tdb_netlist(std::unique_ptr<TDB_NETLIST>(new TDB_NETLIST()));
    netlist->delete_atom(first_lut_of(netlist.get()));
    EXPECT_FALSE(acc.has_removals_since_refresh(netlist.get()));
}
