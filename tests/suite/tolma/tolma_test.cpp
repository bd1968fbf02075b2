// The table timing model and the estimator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/mem/mem.h"
#include "suite/csu/csu.h"
#include "suite/dev/dev.h"
#include "suite/msg/msg.h"
#include "suite/tolma/tolma.h"
#include "tests/suite/tdb/blif_pipeline_fixture.h"

namespace {

using TABLE_MODEL = CSU_TABLE_TIMING_MODEL<CSU_ATOM_NETLIST_TYPES>;

// A model in the engine's manner: its own interconnect estimate; here the
// unit-delay figures (LUT inputs 1000 ps, nothing else).
class UNIT_MODEL : public TABLE_MODEL {
public:
    // Picoseconds given to each connection alike. The estimator is handed a pointer to the model,
    // so a test can change this between two estimations.
    int ic = 0;
    int get_interconnect_delay(CDB_ATOM_ITERM*, bool) override { return ic; }
    // Only a LUT costs time, so a path's delay is 1000 for each LUT on it plus ic for each
    // connection. A null node costs nothing.
    int get_cell_delay(CDB_ATOM_NODE* node, CDB_ATOM_ITERM*, CDB_ATOM_OTERM*, CDB_ATOM_OTERM*, bool) override {
        return node && node->is_lcell_comb() ? 1000 : 0;
    }
    // Zero setup and clock-to-output delays keep the expected slacks down to LUT and connection
    // counts.
    int get_reg_micro_tsu_delay(CDB_ATOM_OTERM*, bool) override { return 0; }
    int get_reg_micro_tco_delay(CDB_ATOM_OTERM*, bool) override { return 0; }
    using TABLE_MODEL::get_cell_delay;
    using TABLE_MODEL::get_reg_micro_tco_delay;
    using TABLE_MODEL::get_reg_micro_tsu_delay;
};

class TolmaTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The accessories are shared by the whole process, so a delay model set by an earlier test
        // has to go before the netlist is used; TearDown does the same for the tests that follow.
        tdc_get_accessories()->reset();
        netlist = import_blif(PIPELINE_BLIF, 27);
        ASSERT_TRUE(netlist);
        // These are plain pointers into the netlist, which owns the atoms. A test that deletes one
        // of them must stop using its pointer.
        r2 = find_atom(*netlist, "r2");
        r3 = find_atom(*netlist, "r3");
        n1 = find_atom(*netlist, "n1");
        n6 = find_atom(*netlist, "n6");
        ASSERT_TRUE(r2 && r3 && n1 && n6);
    }
    void TearDown() override { tdc_get_accessories()->reset(); }

    // Looks the term up by port on each call, so it also works after the netlist was edited. The
    // answer is TDB_NO_SLACK when the estimator holds no connection for the term.
    int slack(const TOLMA_ESTIMATOR& e, CDB_ATOM_NODE* atom, DB_INPUT_PORT_TYPE port) {
        return e.get_slack_of_connection(atom->get_input_term_by_type(port, 0));
    }

    // A LUT inserted before r3's data input: it reads r3's source, r3 reads it.
    CDB_ATOM_NODE* insert_buffer_before_r3() {
        CDB_ATOM_ITERM* r3_in = r3->get_input_term_by_type(DB_REGIN, 0);
        CDB_ATOM_NODE* buf = CDB_ATOM_NODE::create_node(27, CDB_ATOM_BASIC_COMB);
        CDB_ATOM_ITERM* in = buf->add_input_term(DB_DATA_A);
        CDB_ATOM_OTERM* out = buf->add_output_term(DB_COMB_OUT);
        // From here the netlist holds the buffer, and tests take it out again with delete_atom.
        EXPECT_TRUE(netlist->add_atom(buf));
        // The buffer must take over r3's source before r3 is pointed at the buffer. In the other
        // order get_source() would already give the buffer's own output, and the buffer would feed
        // itself.
        in->insert_fanin(r3_in->get_source());
        r3_in->insert_fanin(out);
        return buf;
    }

    std::unique_ptr<CDB_ATOM_NETLIST> netlist;
    CDB_ATOM_NODE *r2 = nullptr, *r3 = nullptr, *n1 = nullptr, *n6 = nullptr;
};

}  // namespace

// The table and the device's clock-buffer delay follow the analyser's delay
// model in force: the family's own tables under its built-in model, the
// model's interconnect before placement (clock network into clock inputs and
// out of clock buffers, nominal elsewhere) and its cells under any other.
TEST(CsuTableTimingModel, FollowsTheDelayModelInForce) {
    TDC_ACCESSORIES* accessories = tdc_get_accessories();
    accessories->reset();
    // Loaded once and kept through all the model changes below, so its changing answers show that
    // each query consults the model in force and not the one present at loading.
    DKSM_FITTER_DELAY_INFO device_clock(12);
    device_clock.load_data(false);
    device_clock.load_delay_query_data(false);
    const std::pair<float, float> device_delays = device_clock.get_cached_path_delay(PATH_DELAY_GLOBAL_CLOCK_BUFFER);
    ASSERT_GT(device_delays.first, 0.0f);

    // Flattens a freshly initialized model into one list: a delay for each record, then the delay
    // of an unlisted connection, then the cell delay of LUT input DB_DATA_A. So size() - 2 is the
    // fallback and back() the cell.
    const auto table_of = [](std::vector<int>* delays) {
        TABLE_MODEL model;
        EXPECT_TRUE(model.initialize(12, nullptr, false, true, false));
        delays->clear();
        for (int i = 0; i < model.get_ic_timing_data_size(); ++i) {
            const CSU_IC_TIMING_DATA* d = model.get_ic_timing_data(i);
            const bool clock = d->m_dst_usage == DB_CLOCK || d->m_src_usage == DB_CLKBUF_OUT;
            // The sign marks clock records, so one number tells both the delay and the kind of
            // record: 250 on a clock record is stored as -250.
            delays->push_back(d->characteristic_delay * (clock ? -1 : 1));
        }
        CSU_IC_TIMING_ELEMENT unknown;
        // A port type that no record lists, which forces the fallback answer.
        unknown.m_dst_usage = DB_INPUT_PORT_TYPE(364);
        delays->push_back(model.get_ic_delay(unknown).m_delay);
        delays->push_back(model.get_cell_model().get_cell_delay(TDC_CELL_LUT, DB_DATA_A));
    };
    std::vector<int> before, builtin, unit, file;
    table_of(&before);
    accessories->set_delay_model(TDC_DELAY_MODEL::for_family(12));
    table_of(&builtin);
    // Setting the family's built-in model explicitly must give the same table as the state after
    // reset().
    EXPECT_EQ(builtin, before);
    EXPECT_EQ(builtin[builtin.size() - 2], TABLE_MODEL::DEFAULT_IC_DELAY);
    EXPECT_EQ(device_clock.get_cached_path_delay(PATH_DELAY_GLOBAL_CLOCK_BUFFER), device_delays);

    accessories->set_delay_model(TDC_DELAY_MODEL::unit_delay());
    table_of(&unit);
    // Stops before the last element, the LUT cell, which is the one figure that unit delay leaves
    // at 1000.
    for (size_t i = 0; i + 1 < unit.size(); ++i) EXPECT_EQ(unit[i], 0) << "record " << i;
    EXPECT_EQ(unit.back(), 1000);
    EXPECT_EQ(device_clock.get_cached_path_delay(PATH_DELAY_GLOBAL_CLOCK_BUFFER), std::make_pair(0.0f, 0.0f));

    TDC_DELAY_MODEL model;
    std::string error;
    // Three different figures, so each can be recognised in the list: 700 for the cell, 250 for
    // clock records and 120 for everything else, the fallback included.
    ASSERT_TRUE(model.load_text("cell lut default 700\nclock_network 250\ninterconnect_nominal 120\n", "f", &error))
        << error;
    accessories->set_delay_model(model);
    table_of(&file);
    // Leaves out the last two elements, the fallback and the cell, which are checked one by one
    // below.
    for (size_t i = 0; i + 2 < file.size(); ++i) EXPECT_TRUE(file[i] == 120 || file[i] == -250) << "record " << i;
    // Without this check the loop above would also pass if no record had been treated as a clock
    // connection.
    EXPECT_NE(std::count(file.begin(), file.end(), -250), 0);
    EXPECT_EQ(file[file.size() - 2], 120);
    EXPECT_EQ(file.back(), 700);
    const std::pair<float, float> clock = device_clock.get_cached_path_delay(PATH_DELAY_GLOBAL_CLOCK_BUFFER);
    // The device data is in seconds and the model in picoseconds: 250 ps is 2.5e-10 s, and times
    // 1e12 gives 250 again. The tolerance absorbs float rounding.
    EXPECT_NEAR(clock.first * 1e12, 250.0, 1e-3);
    // Delays set on the device data hold whatever model is in force.
    device_clock.set_path_delay(PATH_DELAY_GLOBAL_CLOCK_BUFFER, 1e-9f, 2e-9f);
    EXPECT_EQ(device_clock.get_cached_path_delay(PATH_DELAY_GLOBAL_CLOCK_BUFFER), std::make_pair(1e-9f, 2e-9f));
    accessories->reset();
}

TEST(CsuTableTimingModel, TableDefaultAndSeedableRecords) {
    TABLE_MODEL model;
    EXPECT_TRUE(model.initialize(27, nullptr, false, true, false));
    // Pins the record layout: a field added or moved ahead of the delay shifts it from byte 20 and
    // fails here.
    EXPECT_EQ(offsetof(CSU_IC_TIMING_DATA, characteristic_delay), 20u);
    ASSERT_GE(model.get_ic_timing_data_size(), 24);
    std::set<int> lut_pin_delays;
    for (int i = 0; i < model.get_ic_timing_data_size(); ++i) {
        const CSU_IC_TIMING_DATA* d = model.get_ic_timing_data(i);
        EXPECT_GT(d->characteristic_delay, 20);
        // Collects the LUT-to-LUT delays of inputs DB_DATA_A to DB_DATA_F, which relies on these
        // port values being in order. The set merges equal delays, so a size of 6 means that no
        // two inputs share one.
        if (d->m_src_atom_type == CDB_ATOM_DORREL_LCELL_COMB_ENUM && d->m_src_usage == DB_COMB_OUT &&
            d->m_dst_atom_type == CDB_ATOM_DORREL_LCELL_COMB_ENUM && d->m_dst_usage >= DB_DATA_A &&
            d->m_dst_usage <= DB_DATA_F)
            lut_pin_delays.insert(d->characteristic_delay);
    }
    EXPECT_EQ(lut_pin_delays.size(), 6u);

    CSU_IC_TIMING_ELEMENT e;
    e.m_src_atom_type = CDB_ATOM_DORREL_LCELL_FF_ENUM;
    e.m_src_usage = DB_REG_OUT;
    e.m_dst_atom_type = CDB_ATOM_DORREL_LCELL_COMB_ENUM;
    e.m_dst_usage = DB_DATA_C;
    CSU_IC_DELAY_RESULT r = model.get_ic_delay(e, nullptr);
    EXPECT_TRUE(r.m_from_table);
    // A record nudged in place answers its new delay.
    for (int i = 0; i < model.get_ic_timing_data_size(); ++i) {
        // This returns the live record, not a copy, so writing through it changes the table
        // itself. All four key fields must match, or other connections would be nudged as well.
        CSU_IC_TIMING_DATA* d = model.modify_ic_timing_data(i);
        if (d->m_src_atom_type == e.m_src_atom_type && d->m_src_usage == e.m_src_usage &&
            d->m_dst_atom_type == e.m_dst_atom_type && d->m_dst_usage == e.m_dst_usage)
            d->characteristic_delay += 1;
    }
    // r was copied before the nudge, so a delay of d must now come back as d + 1. A look-up still
    // answering from older data would return d.
    EXPECT_EQ(model.get_ic_delay(e).m_delay, r.m_delay + 1);
    e.m_dst_usage = DB_INPUT_PORT_TYPE(364);
    // An unlisted connection is no error: it gets the default delay, and m_from_table tells that
    // answer from a table hit.
    EXPECT_FALSE(model.get_ic_delay(e).m_from_table);
    EXPECT_EQ(model.get_ic_delay(e).m_delay, TABLE_MODEL::DEFAULT_IC_DELAY);
    // The two nearest indices outside the table, one below 0 and one past the last record, give
    // null instead of a record.
    EXPECT_EQ(model.modify_ic_timing_data(-1), nullptr);
    EXPECT_EQ(model.modify_ic_timing_data(model.get_ic_timing_data_size()), nullptr);
    // A family the model has no table for makes initialize() return false.
    EXPECT_FALSE(TABLE_MODEL().initialize(99, nullptr, false, true, false));
}

TEST(CsuTableTimingModel, DelaysOfNetlistConnectionsAndCells) {
    auto netlist = import_blif(PIPELINE_BLIF, 27);
    ASSERT_TRUE(netlist);
    TABLE_MODEL model;
    model.initialize(27, nullptr, false, true, false);
    CDB_ATOM_NODE* n1 = find_atom(*netlist, "n1");
    CDB_ATOM_NODE* r2 = find_atom(*netlist, "r2");
    ASSERT_TRUE(n1 && r2);
    CDB_ATOM_ITERM* t = n1->get_input_term_by_type(DB_DATA_A, 0);
    // The key is put together by hand from the two ends of the connection, so the model's own
    // derivation from the term can be compared with a direct table look-up.
    CSU_IC_TIMING_ELEMENT e;
    e.m_src_atom_type = t->get_source()->get_my_node()->get_atom_type();
    e.m_src_usage = t->get_source()->get_any_usage_as();
    e.m_dst_atom_type = n1->get_atom_type();
    e.m_dst_usage = t->get_any_usage_as();
    EXPECT_EQ(model.get_interconnect_delay(t, false), model.get_ic_delay(e).m_delay);
    EXPECT_TRUE(model.get_ic_delay(e).m_from_table);
    EXPECT_EQ(model.get_cell_delay(n1, t, n1->get_output_term_by_type(DB_COMB_OUT), nullptr, false),
              model.get_cell_model().get_cell_delay(TDC_CELL_LUT, DB_DATA_A));
    // A LUT's delay depends on the input the path comes in by. These overloads take port types,
    // with DB_MAX_OUTPUT_PORT_TYPE where the call above passes null.
    EXPECT_NE(model.get_cell_delay(n1, DB_DATA_A, DB_COMB_OUT, DB_MAX_OUTPUT_PORT_TYPE, false),
              model.get_cell_delay(n1, DB_DATA_D, DB_COMB_OUT, DB_MAX_OUTPUT_PORT_TYPE, false));
    CDB_ATOM_OTERM* q = r2->get_output_term_by_type(DB_REG_OUT);
    EXPECT_GT(model.get_reg_micro_tco_delay(q, false), 0);
    EXPECT_GT(model.get_reg_micro_tsu_delay(q, false), 0);
    // The overload taking atom and port must agree with the one taking the output term.
    EXPECT_EQ(model.get_reg_micro_tco_delay(r2, DB_REG_OUT, false), model.get_reg_micro_tco_delay(q, false));
    // A null term costs nothing; it does not get the default delay.
    EXPECT_EQ(model.get_interconnect_delay(nullptr, false), 0);
    EXPECT_STREQ(model.get_name(), "csu_table_timing_model");
}

// Registers imported in families 12/39, 38, 43 and 45 carry the register
// setting 390 as atom type; their connections must still find the family's
// register records, not the default delay.
TEST(CsuTableTimingModel, RegistersWithSetting390FindTheirFamilyRecords) {
    for (int family : {CDB_FAMILY_POMA, CDB_FAMILY_POMA_II, CDB_FAMILY_GALDRIC, CDB_FAMILY_PELLONV, CDB_FAMILY_NQB}) {
        // Adds the family number to each failure message, as the same checks run for five
        // families.
        SCOPED_TRACE(family);
        auto netlist = import_blif(PIPELINE_BLIF, family);
        ASSERT_TRUE(netlist);
        TABLE_MODEL model;
        ASSERT_TRUE(model.initialize(family, nullptr, false, true, false));
        CDB_ATOM_NODE* r2 = find_atom(*netlist, "r2");
        CDB_ATOM_NODE* n6 = find_atom(*netlist, "n6");
        ASSERT_TRUE(r2 && n6);
        ASSERT_EQ(r2->get_atom_type(), CDB_ATOM_REGISTER_390_ENUM);
        // The family's register type is the one the table lists for DB_REGIN.
        CDB_ATOM_TYPE ff = CDB_ATOM_TYPE_INVALID;
        // The table itself tells which register type the family uses. If several records lead into
        // DB_REGIN, the last one decides.
        for (int i = 0; i < model.get_ic_timing_data_size(); ++i)
            if (model.get_ic_timing_data(i)->m_dst_usage == DB_REGIN) ff = model.get_ic_timing_data(i)->m_dst_atom_type;
        ASSERT_NE(ff, CDB_ATOM_TYPE_INVALID);
        // If the table listed the imported type itself, the records would match directly and the
        // translation would go untested.
        ASSERT_NE(ff, CDB_ATOM_REGISTER_390_ENUM);
        // Looks up one record and insists that it came from the table. Otherwise two connections
        // that both fell back to the default delay would compare equal and hide a failed match.
        auto record_delay = [&](CDB_ATOM_TYPE st, DB_OUTPUT_PORT_TYPE su, CDB_ATOM_TYPE dt, DB_INPUT_PORT_TYPE du) {
            CSU_IC_TIMING_ELEMENT e;
            e.m_src_atom_type = st;
            e.m_src_usage = su;
            e.m_dst_atom_type = dt;
            e.m_dst_usage = du;
            CSU_IC_DELAY_RESULT r = model.get_ic_delay(e);
            EXPECT_TRUE(r.m_from_table);
            return r.m_delay;
        };
        // Into the register (data input) and out of it (into a LUT).
        CDB_ATOM_ITERM* d = r2->get_input_term_by_type(DB_REGIN, 0);
        ASSERT_TRUE(d && d->get_source());
        // The LUT type is taken from the atom that drives r2, so it is the one this family's
        // import really produced.
        CDB_ATOM_TYPE lut = d->get_source()->get_my_node()->get_atom_type();
        EXPECT_EQ(model.get_interconnect_delay(d, false), record_delay(lut, DB_COMB_OUT, ff, DB_REGIN));
        CDB_ATOM_ITERM* in = nullptr;
        // Finds the input of n6 that r2 drives by its source, so the test does not depend on which
        // port the import connected.
        for (CDB_ATOM_ITERM* t : n6->get_input_terms())
            if (t && t->get_source() && t->get_source()->get_my_node() == r2) in = t;
        ASSERT_TRUE(in);
        EXPECT_EQ(model.get_interconnect_delay(in, false),
                  record_delay(ff, in->get_source()->get_any_usage_as(), lut, in->get_any_usage_as()));
        // The element the engine builds from the atoms' own types finds them too.
        EXPECT_EQ(record_delay(CDB_ATOM_REGISTER_390_ENUM, DB_REG_OUT, lut, in->get_any_usage_as()),
                  model.get_interconnect_delay(in, false));
    }
}

TEST_F(TolmaTest, EstimationAgreesWithTheAnalyserOnTheSameDelays) {
    UNIT_MODEL model;
    TOLMA_ESTIMATOR est;
    est.set_timing_model(&model);
    ASSERT_TRUE(est.initialize_and_sync_to_netlist(netlist.get(), nullptr));
    ASSERT_TRUE(est.run_timing_estimation(netlist.get()));
    // The figures fit a period of 10000 ps: five LUTs on the worst path leave 5000, while one LUT
    // leaves 9000 at n6, a ratio of 0.9.
    EXPECT_EQ(est.get_figure_of_merit(), 5000);
    EXPECT_EQ(slack(est, n6, DB_DATA_A), 9000);
    EXPECT_FLOAT_EQ(float(est.get_slack_ratio_of_connection(n6->get_input_term_by_type(DB_DATA_A, 0))), 0.9f);

    // A separate analyser with a graph of its own, built from the same netlist. It shares only the
    // delay figures with the estimator, so equal slacks mean that both propagate them alike.
    TDC_ACCESSORIES acc;
    acc.set_delay_model(TDC_DELAY_MODEL::unit_delay());
    acc.refresh_timing_netlist(netlist.get(), true);
    acc.run_analysis(0, acc.get_parameters(), true);
    TDC_UTILITY util(&acc);
    for (CDB_ATOM_NODE* atom : *netlist)
        for (CDB_ATOM_ITERM* t : atom->get_input_terms()) {
            // An open input has no connection edge, so there is nothing to compare.
            if (!t || !t->get_source()) continue;
            const TDB_EDGE* e = util.find_connection_edge(t);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(est.get_slack_of_connection(t), e->get_slack());
        }

    // The interconnect estimate comes from the model's own operation.
    model.ic = 100;
    // A change in the model needs a new estimation but no sync, because the netlist is still the
    // same.
    est.run_timing_estimation(netlist.get());
    EXPECT_EQ(est.get_delay_of_connection(n6->get_input_term_by_type(DB_DATA_A, 0)), 100);
    // The worst path crosses six connections, from register to register through five LUTs, so 100
    // ps on each takes 600 off: 5000 becomes 4400.
    EXPECT_EQ(est.get_figure_of_merit(), 5000 - 6 * 100);
}

TEST_F(TolmaTest, ClockOffsetsActInTheNextEstimation) {
    UNIT_MODEL model;
    TOLMA_ESTIMATOR est;
    est.set_timing_model(&model);
    est.initialize_and_sync_to_netlist(netlist.get(), nullptr);
    est.run_timing_estimation(netlist.get());
    // Slacks without offsets, as the base for all later comparisons: into r2, further back on the
    // same path at n1, and out of r2 at n6.
    int into = slack(est, r2, DB_REGIN);
    int first = slack(est, n1, DB_DATA_A);
    int out = slack(est, n6, DB_DATA_A);
    const CDB_ATOM_OTERM* q = r2->get_output_term_by_type(DB_REG_OUT);

    est.set_clock_offset_to_register(q, 200, 200, 0, 0);  // later capture at r2
    EXPECT_EQ(slack(est, r2, DB_REGIN), into);          // not before the next estimation
    est.run_timing_estimation(netlist.get());
    EXPECT_EQ(slack(est, r2, DB_REGIN), into + 200);
    // The path through n1 ends at r2, so it gains the full 200 as well. The one through n6 starts
    // at r2 and does not depend on when r2 captures.
    EXPECT_EQ(slack(est, n1, DB_DATA_A), first + 200);
    EXPECT_EQ(slack(est, n6, DB_DATA_A), out);

    // The first pair of values moves the capture and the second the launch. Adding leaves the 200
    // set before in place, so the slack into r2 stays at into + 200.
    est.add_clock_offset_to_register(q, 0, 0, -150, -150);  // earlier launch at r2
    est.run_timing_estimation(netlist.get());
    EXPECT_EQ(slack(est, r2, DB_REGIN), into + 200);
    // A launch 150 earlier leaves the path out of r2 150 more.
    EXPECT_EQ(slack(est, n6, DB_DATA_A), out + 150);

    // Like setting an offset, clearing is followed by an estimation before the slacks are read
    // back.
    est.clear_all_clock_offsets();
    est.run_timing_estimation(netlist.get());
    EXPECT_EQ(slack(est, r2, DB_REGIN), into);
    EXPECT_EQ(slack(est, n6, DB_DATA_A), out);
}

TEST_F(TolmaTest, SyncReadsTheChangedNetlistAndAnnotates) {
    UNIT_MODEL model;
    TDC_ACCESSORIES& acc = *tdc_get_accessories();
    acc.set_delay_model(TDC_DELAY_MODEL::unit_delay());
    acc.refresh_timing_netlist(netlist.get(), true);
    TOLMA_ESTIMATOR est;
    est.set_timing_model(&model);
    // Handing over the analyser's timing netlist is what lets the estimation write its slacks
    // there; the other tests pass null and keep the results inside the estimator.
    est.initialize_and_sync_to_netlist(netlist.get(), acc.get_tdb_netlist(), 1);
    est.run_timing_estimation(netlist.get());
    int before = slack(est, r3, DB_REGIN);
    // The estimation wrote its slacks onto the analyser's connection edges.
    TDC_UTILITY util(&acc);
    EXPECT_EQ(util.find_connection_edge(r3->get_input_term_by_type(DB_REGIN, 0))->get_slack(), before);

    // A LUT inserted before r3.
    CDB_ATOM_ITERM* in = insert_buffer_before_r3()->get_input_term_by_type(DB_DATA_A, 0);
    // The sync brings the new atom and the moved connection into the estimator's graph before
    // slacks are estimated again.
    ASSERT_TRUE(est.sync_to_netlist(netlist.get(), false));
    est.run_timing_estimation(netlist.get());
    // One more LUT on the path costs 1000. The extra connection is free here because ic is 0.
    EXPECT_EQ(slack(est, r3, DB_REGIN), before - 1000);
    // The buffer's input lies on the same path as r3's input, so both have the same slack.
    EXPECT_EQ(est.get_slack_of_connection(in), before - 1000);

    std::string path = ::testing::TempDir() + "tolma_dump.txt";
    ASSERT_TRUE(est.dump_timing_data(path.c_str()));
    std::ifstream f(path);
    int lines = 0;
    for (std::string line; std::getline(f, line);) ++lines;
    // The dump holds one line for each connected input and no heading, so the line count must
    // equal this number.
    int connections = 0;
    for (CDB_ATOM_NODE* atom : *netlist)
        for (CDB_ATOM_ITERM* t : atom->get_input_terms())
            if (t && t->get_source()) ++connections;
    EXPECT_EQ(lines, connections);
    std::remove(path.c_str());
    // With a null path the dump goes out as debug messages. The capture starts only now, so
    // earlier messages cannot add to the count.
    MSG_CAPTURE capture;
    EXPECT_TRUE(est.dump_timing_data(nullptr));
    EXPECT_EQ(int(capture.debug_lines().size()), connections);
}

namespace {

// The connection edge into a term as the estimator's graph holds it: the
// first connection edge into the term's node, when that node is one of the
// term's atom.
const TDB_EDGE* connection_in_graph(const TOLMA_ESTIMATOR& est, const CDB_ATOM_ITERM* t) {
    const TDB_NODE* node = est.get_timing_netlist()->get_tdb_node_from_iterm(t);
    // Reads the atom through the term, so the term must still be alive. A node that belongs to a
    // different atom counts as no connection.
    if (!node || node->get_atom_id() != t->get_my_node()->get_id()) return nullptr;
    // Goes through all fan-in lists of the node, since edges of other kinds may come before the
    // connection edge.
    for (TDB_EDGE_COMPOUND_ITER it(node, TDB_ALL_FANIN_LISTS); it; ++it)
        if (it.get_edge()->is_for_tdc()) return it.get_edge();
    return nullptr;
}

// Every input term of `netlist` (and `extra`) answers, asked twice, as the
// estimator's graph holds it now.
void expect_answers_of_the_graph(const TOLMA_ESTIMATOR& est, const CDB_ATOM_NETLIST& netlist, const char* when,
                                 const CDB_ATOM_ITERM* extra = nullptr) {
    // Collected once, before any question is asked, so both passes ask about the same terms in the
    // same order. Empty slots of an atom's table are skipped.
    std::vector<const CDB_ATOM_ITERM*> terms;
    for (CDB_ATOM_NODE* atom : netlist)
        for (const CDB_ATOM_ITERM* t : atom->get_input_terms())
            if (t) terms.push_back(t);
    if (extra) terms.push_back(extra);
    // The first pass may leave answers stored in the estimator, and the second would then read
    // them back; both must match the graph.
    for (int pass = 0; pass < 2; ++pass)
        for (const CDB_ATOM_ITERM* t : terms) {
            const TDB_EDGE* e = connection_in_graph(est, t);
            // A term without an edge has fixed answers: TDB_NO_SLACK, a ratio of 1.0 and a delay
            // of 0. A failing ASSERT leaves only this helper, and the calling test goes on.
            ASSERT_EQ(est.get_slack_of_connection(t), e ? e->get_slack() : TDB_NO_SLACK) << when;
            ASSERT_EQ(est.get_slack_ratio_of_connection(t), e ? double(e->get_slack_ratio()) : 1.0) << when;
            ASSERT_EQ(est.get_delay_of_connection(t), e ? e->get_max_ic_delay() : 0) << when;
        }
}

}  // namespace

// The estimator's answers follow every change of its graph, and between a
// netlist edit and the next sync they are those of the graph as it was.
// Edits: a buffer inserted, an input left open, a term added, an atom
// deleted; and a term not placed in any atom's table.
TEST_F(TolmaTest, AnswersFollowEveryChangeOfTheGraph) {
    UNIT_MODEL model;
    // Not zero, so that the delay of a real connection differs from the 0 answered for a term
    // without one.
    model.ic = 7;
    TOLMA_ESTIMATOR est;
    est.set_timing_model(&model);
    ASSERT_TRUE(est.initialize_and_sync_to_netlist(netlist.get(), nullptr));
    ASSERT_TRUE(est.run_timing_estimation(netlist.get()));
    // Names n1 as its atom but is not entered in n1's input table. As a local it is destroyed
    // before the fixture's netlist.
    CDB_ATOM_ITERM loose(n1, DB_DATA_B);
    expect_answers_of_the_graph(est, *netlist, "at first", &loose);

    auto sync_and_check = [&](const char* when) {
        // The netlist is already edited here but the graph is not, so this first check expects the
        // old answers, also for new terms the graph does not know.
        expect_answers_of_the_graph(est, *netlist, when);
        ASSERT_TRUE(est.sync_to_netlist(netlist.get(), false));
        ASSERT_TRUE(est.run_timing_estimation(netlist.get()));
        expect_answers_of_the_graph(est, *netlist, when);
    };
    CDB_ATOM_ITERM* r3_in = r3->get_input_term_by_type(DB_REGIN, 0);
    CDB_ATOM_NODE* buf = insert_buffer_before_r3();
    CDB_ATOM_ITERM* in = buf->get_input_term_by_type(DB_DATA_A, 0);
    sync_and_check("buffer inserted");

    // A null source disconnects the input but keeps the term, which must then answer like one
    // without an edge.
    n6->get_input_term_by_type(DB_DATA_A, 0)->insert_fanin(nullptr);
    sync_and_check("input left open");

    n1->add_input_term(DB_DATA_C)->insert_fanin(r2->get_output_term_by_type(DB_REG_OUT));
    sync_and_check("term added");

    // r3 has to go back to the buffer's source while the buffer still exists, because that source
    // is read from the buffer's input.
    r3_in->insert_fanin(in->get_source());
    netlist->delete_atom(buf);
    sync_and_check("buffer deleted");
    // After all the edits the netlist's own check must have nothing to report.
    EXPECT_TRUE(netlist->verify().empty());
}

TEST_F(TolmaTest, MissingModelOrNetlistIsReported) {
    MSG_CAPTURE capture;
    TOLMA_ESTIMATOR est;
    // Before the first estimation there is no figure, and TDB_NO_SLACK stands for that instead of
    // a number that could pass for a real slack.
    EXPECT_EQ(est.get_figure_of_merit(), TDB_NO_SLACK);
    EXPECT_FALSE(est.run_timing_estimation(netlist.get()));
    // Reports are counted by the text of the failed condition, so renaming the member or the
    // argument changes what has to be expected here.
    EXPECT_EQ(capture.internal_error_count("m_timing_model != NULL"), 1);
    UNIT_MODEL model;
    est.set_timing_model(&model);
    EXPECT_FALSE(est.run_timing_estimation(nullptr));
    EXPECT_FALSE(est.sync_to_netlist(nullptr));
    // One report from the estimation and one from the sync, both called with a null netlist.
    EXPECT_EQ(capture.internal_error_count("atom_netlist != NULL"), 2);
    // Queries without any graph behind them do not fail: they give the same fallback answers as an
    // unconnected term.
    EXPECT_EQ(est.get_slack_of_connection(n1->get_input_term_by_type(DB_DATA_A, 0)), TDB_NO_SLACK);
    EXPECT_DOUBLE_EQ(est.get_slack_ratio_of_connection(nullptr), 1.0);
}

TEST(TapiRoot, StartModesAndEnd) {
    MSG_CAPTURE capture;
    TAPI_ROOT root(nullptr, false);
    EXPECT_FALSE(root.is_started());
    EXPECT_TRUE(root.start(TAPI_ROOT::INVOKE_POST_MAP, false, 0));
    EXPECT_EQ(root.get_invoke_mode(), 1);
    // A root that is already running refuses a second start, even in another mode, until end() is
    // called.
    EXPECT_FALSE(root.start(TAPI_ROOT::INVOKE_POST_FIT, false, 0));
    root.end();
    EXPECT_FALSE(root.is_started());
    EXPECT_FALSE(root.start(2, false, 0));
    // One internal error in all, although two starts have been refused by now.
    EXPECT_EQ(capture.internal_errors().size(), 1u);
    // The refused mode has not left the root half started, so a valid start still works
    // afterwards.
    EXPECT_TRUE(root.start(TAPI_ROOT::INVOKE_POST_FIT, false, 0));
}

// An estimation after atoms or terms left the netlist, with no sync between,
// reads the netlist of now: the estimator's graph pointed at the freed terms
// and is built again first (the same answers as a fresh estimator's).
TEST_F(TolmaTest, EstimationAfterARemovalReadsTheNetlistOfNow) {
    UNIT_MODEL model;
    TOLMA_ESTIMATOR est;
    est.set_timing_model(&model);
    ASSERT_TRUE(est.initialize_and_sync_to_netlist(netlist.get(), nullptr));
    ASSERT_TRUE(est.run_timing_estimation(netlist.get()));
    // The buffer before r3 goes again, then a term of n6 and n1 itself.
    CDB_ATOM_NODE* buffer = insert_buffer_before_r3();
    ASSERT_TRUE(est.sync_to_netlist(netlist.get(), false));
    ASSERT_TRUE(est.run_timing_estimation(netlist.get()));
    // Kept for the last comparison, where it shows that the later estimation did not simply repeat
    // this result.
    const int with_buffer = est.get_figure_of_merit();
    netlist->delete_atom(buffer);
    // Frees a single term while its atom stays in the netlist, the smallest removal the estimator
    // has to notice.
    mem_delete_wrapper(n6->get_input_term_by_type(DB_DATA_A, 0));
    netlist->delete_atom(n1);
    // The fixture's pointer now refers to a deleted atom, so it is cleared.
    n1 = nullptr;
    ASSERT_TRUE(est.run_timing_estimation(netlist.get()));

    // Has never seen the buffer, the term or n1, so its answers depend on the present netlist
    // alone.
    TOLMA_ESTIMATOR fresh;
    fresh.set_timing_model(&model);
    ASSERT_TRUE(fresh.initialize_and_sync_to_netlist(netlist.get(), nullptr));
    ASSERT_TRUE(fresh.run_timing_estimation(netlist.get()));
    EXPECT_EQ(est.get_figure_of_merit(), fresh.get_figure_of_merit());
    // The removals must change the figure; if they did not, the agreement above would also hold
    // for an estimator that kept its old graph.
    EXPECT_NE(est.get_figure_of_merit(), with_buffer);
    for (CDB_ATOM_NODE* atom : *netlist)
        for (CDB_ATOM_ITERM* t : atom->get_input_terms()) {
            // Inputs without a source are compared too, such as those n1 used to drive, and both
            // estimators must give the same answer for them.
            if (t) {
                EXPECT_EQ(est.get_slack_of_connection(t), fresh.get_slack_of_connection(t));
            }
        }
}
