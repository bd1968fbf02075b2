// The state encoding of logic-to-RAM mapping: address and data bits, the
// feedback rule, register and LUT functions, power-up values and tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "db/ruve/ruve_ram_map_encoding.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_ram_map_test_support.h"

namespace {

using ruve_ram_map_test::MANAGER_FIXTURE;
using ruve_test::connect;
using ruve_test::error_texts;
using ruve_test::make_comb;
using ruve_test::make_ff;
using ruve_test::SCOPED_TEMP_CWD;
using ruve_test::TRACE_CAPTURE;

typedef std::vector<std::string> TEXTS;
typedef std::vector<CDB_ATOM_OTERM*> OTERMS;

// The first word of every table (tables of up to 32 entries).
std::vector<unsigned> table_words(const RUVE_CLUSTER_RAM_STATE_ENCODING& e) {
    std::vector<unsigned> out;
    for (const VTL_BOOL_VECTOR& t : e.get_truth_tables()) out.push_back(t.num_words() ? t.words()[0] : 0u);
    return out;
}

// A pin that reads a signal from outside every cluster.
CDB_ATOM_NODE* encoding_sink_pin(CDB_ATOM_NETLIST* netlist, const std::string& name) {
    return ruve_test::add_atom(netlist, CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_PIN"), name, DB_PADOUT);
}

// The registers on the fixture's global clock.
void encoding_clock(MANAGER_FIXTURE& x, std::initializer_list<CDB_ATOM_NODE*> registers) {
    for (CDB_ATOM_NODE* q : registers) connect(x.f.cb, DB_CLKBUF_OUT, q, DB_CLOCK)->set_global_type(4);
}

TEST(RuveRamMapEncoding, ThreeBitCounterTablesAndPowerUp) {
    MSG_CAPTURE capture;
    MANAGER_FIXTURE x;
    const auto out = [&x](CDB_ATOM_NODE* n) { return x.f.out(n); };
    RUVE_CLUSTER* c = x.cluster(x.f.members());
    RUVE_CLUSTER_RAM_STATE_ENCODING e;
    TRACE_CAPTURE trace;
    EXPECT_TRUE(e.setup_encoding(c));
    EXPECT_EQ(c->get_encoding(), &e);
    EXPECT_EQ(e.get_inputs(), OTERMS{out(x.f.en)});
    EXPECT_EQ(e.get_address_oterms(), (OTERMS{out(x.f.en), out(x.f.q[0]), out(x.f.q[1]), out(x.f.q[2])}));
    EXPECT_EQ(e.get_data_oterms(), (OTERMS{out(x.f.t), out(x.f.q[0]), out(x.f.q[1]), out(x.f.q[2])}));
    EXPECT_EQ(table_words(e), (std::vector<unsigned>{0x6000, 0x6666, 0x7878, 0x7F80}));
    EXPECT_EQ(e.get_power_up_values(), std::vector<bool>(4, false));
    EXPECT_EQ(trace.lines_starting_with("Power-up"), TEXTS(4, "Power-up condition is 0"));
    for (const VTL_BOOL_VECTOR& t : e.get_truth_tables()) EXPECT_EQ(t.size(), 16u);
    // Again: the same tables.
    const std::vector<unsigned> first = table_words(e);
    EXPECT_TRUE(e.setup_encoding(c));
    EXPECT_EQ(table_words(e), first);
    x.manager->free_cluster(c);
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

TEST(RuveRamMapEncoding, TwoBitCounterWithAnOutputState) {
    MSG_CAPTURE capture;
    MANAGER_FIXTURE x;
    // q0' = q0 ^ en, q1' = q1 ^ (q0 & en); q1 also drives a pin.
    CDB_ATOM_NETLIST* netlist = x.f.netlist;
    const int family = x.f.family;
    CDB_ATOM_NODE* q0 = make_ff(netlist, family, "two|q0");
    CDB_ATOM_NODE* q1 = make_ff(netlist, family, "two|q1");
    CDB_ATOM_NODE* n0 = make_comb(netlist, family, "two|n0");
    CDB_ATOM_NODE* n1 = make_comb(netlist, family, "two|n1");
    CDB_ATOM_NODE* pin = encoding_sink_pin(netlist, "two_out");
    encoding_clock(x, {q0, q1});
    connect(n0, DB_COMB_OUT, q0, DB_REGIN);
    connect(n1, DB_COMB_OUT, q1, DB_REGIN);
    connect(q0, DB_REG_OUT, n0, DB_DATA_A);
    connect(x.f.en, DB_PIN_OUT, n0, DB_DATA_B);
    n0->set_lutmask(ruve_ram_map_test::lut_mask(family, [](int i) { return ((i ^ (i >> 1)) & 1) != 0; }), false);
    connect(q1, DB_REG_OUT, n1, DB_DATA_A);
    connect(q0, DB_REG_OUT, n1, DB_DATA_B);
    connect(x.f.en, DB_PIN_OUT, n1, DB_DATA_C);
    n1->set_lutmask(ruve_ram_map_test::lut_mask(family, [](int i) { return ((i & 1) != 0) != ((i & 6) == 6); }), false);
    connect(q1, DB_REG_OUT, pin, DB_IO_DATAIN);
    x.manager->set_register_type(RUVE_CANONICAL_REGISTER(q0));
    RUVE_CLUSTER* c = x.cluster({q0, q1, n0, n1});
    RUVE_CLUSTER_RAM_STATE_ENCODING e;
    TRACE_CAPTURE trace;
    EXPECT_TRUE(e.setup_encoding(c));
    const auto out = [&x](CDB_ATOM_NODE* n) { return x.f.out(n); };
    EXPECT_EQ(e.get_inputs(), OTERMS{out(x.f.en)});
    EXPECT_EQ(e.get_outputs(), OTERMS{out(q1)});
    EXPECT_EQ(e.get_states(), (OTERMS{out(q0), out(q1)}));
    EXPECT_EQ(trace.lines_starting_with("CLUSTER_STATE_ENCODING: 2"),
              TEXTS{"CLUSTER_STATE_ENCODING: 2 state bits required, of which 1 are unique"});
    EXPECT_TRUE(c->m_early_feedback);
    EXPECT_EQ(e.get_address_oterms(), (OTERMS{out(x.f.en), out(q0), out(q1)}));
    EXPECT_EQ(e.get_data_oterms(), (OTERMS{out(q1), out(q0)}));
    EXPECT_EQ(table_words(e), (std::vector<unsigned>{0x78, 0x66}));
    EXPECT_EQ(e.get_power_up_values(), std::vector<bool>(2, false));
    x.manager->free_cluster(c);
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

// A register put inside a counter loop: en -> g -> p -> h = p ^ s -> s, with
// s read by a pin.  p reaches s through h only, not directly, yet s reads it
// one cycle back: p must be an address bit (the early rule), else its value
// would need en from two cycles back.
TEST(RuveRamMapEncoding, RegisterReadThroughLogicIsAnAddressBit) {
    MSG_CAPTURE capture;
    MANAGER_FIXTURE x;
    CDB_ATOM_NETLIST* netlist = x.f.netlist;
    const int family = x.f.family;
    CDB_ATOM_NODE* g = make_comb(netlist, family, "mid|g");
    CDB_ATOM_NODE* p = make_ff(netlist, family, "mid|p");
    CDB_ATOM_NODE* h = make_comb(netlist, family, "mid|h");
    CDB_ATOM_NODE* s = make_ff(netlist, family, "mid|s");
    CDB_ATOM_NODE* pin = encoding_sink_pin(netlist, "mid_out");
    encoding_clock(x, {p, s});
    connect(x.f.en, DB_PIN_OUT, g, DB_DATA_A);
    g->set_lutmask(ruve_ram_map_test::lut_mask(family, [](int i) { return (i & 1) != 0; }), false);
    connect(g, DB_COMB_OUT, p, DB_REGIN);
    connect(p, DB_REG_OUT, h, DB_DATA_A);
    connect(s, DB_REG_OUT, h, DB_DATA_B);
    h->set_lutmask(ruve_ram_map_test::lut_mask(family, [](int i) { return ((i ^ (i >> 1)) & 1) != 0; }), false);
    connect(h, DB_COMB_OUT, s, DB_REGIN);
    connect(s, DB_REG_OUT, pin, DB_IO_DATAIN);
    x.manager->set_register_type(RUVE_CANONICAL_REGISTER(p));
    RUVE_CLUSTER* c = x.cluster({s, h, p, g});
    EXPECT_FALSE(c->is_late_feedback_feasible());
    RUVE_CLUSTER_RAM_STATE_ENCODING e;
    EXPECT_TRUE(e.setup_encoding(c));
    EXPECT_FALSE(e.met_depth_error());
    EXPECT_TRUE(c->m_early_feedback);
    const auto out = [&x](CDB_ATOM_NODE* n) { return x.f.out(n); };
    EXPECT_EQ(e.get_address_oterms(), (OTERMS{out(x.f.en), out(p), out(s)}));
    EXPECT_EQ(e.get_data_oterms(), (OTERMS{out(s), out(p)}));
    // Address bit 0 en, 1 p, 2 s: s holds p ^ s, p holds en.
    EXPECT_EQ(table_words(e), (std::vector<unsigned>{0x3C, 0xAA}));
    x.manager->free_cluster(c);
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

// A register r fed by a pin and read outside (an output the encoding leaves
// to the register itself) that logic inside reads too: en -> r -> g -> p ->
// h, with h = p ^ q and q = h one cycle later, a loop read nowhere else.  h
// is a state, and p reads r one cycle back: r's value then would need en
// from two cycles back, which no address bit holds, so the cluster is not
// legal; the counter above, where p is a state, is.
TEST(RuveRamMapEncoding, RegisterReadTwoCyclesBackMakesTheClusterIllegal) {
    MSG_CAPTURE capture;
    MANAGER_FIXTURE x;
    CDB_ATOM_NETLIST* netlist = x.f.netlist;
    const int family = x.f.family;
    CDB_ATOM_NODE* r = make_ff(netlist, family, "far|r");
    CDB_ATOM_NODE* g = make_comb(netlist, family, "far|g");
    CDB_ATOM_NODE* p = make_ff(netlist, family, "far|p");
    CDB_ATOM_NODE* h = make_comb(netlist, family, "far|h");
    CDB_ATOM_NODE* q = make_ff(netlist, family, "far|q");
    CDB_ATOM_NODE* pin = encoding_sink_pin(netlist, "far_out");
    encoding_clock(x, {r, p, q});
    connect(x.f.en, DB_PIN_OUT, r, DB_REGIN);
    connect(r, DB_REG_OUT, pin, DB_IO_DATAIN);
    connect(r, DB_REG_OUT, g, DB_DATA_A);
    g->set_lutmask(ruve_ram_map_test::lut_mask(family, [](int i) { return (i & 1) != 0; }), false);
    connect(g, DB_COMB_OUT, p, DB_REGIN);
    connect(p, DB_REG_OUT, h, DB_DATA_A);
    connect(q, DB_REG_OUT, h, DB_DATA_B);
    h->set_lutmask(ruve_ram_map_test::lut_mask(family, [](int i) { return ((i ^ (i >> 1)) & 1) != 0; }), false);
    connect(h, DB_COMB_OUT, q, DB_REGIN);
    x.manager->set_register_type(RUVE_CANONICAL_REGISTER(r));
    RUVE_CLUSTER* c = x.cluster({r, g, p, h, q});
    const bool rule = c->m_early_feedback;
    EXPECT_EQ(RUVE_CLUSTER_RAM_STATE_ENCODING::register_read_two_cycles_back(c), x.f.out(r));
    EXPECT_EQ(c->m_early_feedback, rule);
    TRACE_CAPTURE trace;
    EXPECT_FALSE(x.manager->get_legalizer()->is_legal(c));
    EXPECT_EQ(trace.lines_starting_with("Register ID"),
              TEXTS{"Register ID " + std::to_string(r->get_id()) + " is read two cycles back."});
    // Repairs make terminals registered; they cannot make r an address bit.
    EXPECT_FALSE(x.manager->get_legalizer()->legalize(c));
    // The encoding the check stands in front of meets that depth.
    {
        RUVE_CLUSTER_RAM_STATE_ENCODING e;
        EXPECT_FALSE(e.setup_encoding(c));
        EXPECT_TRUE(e.met_depth_error());
    }
    x.manager->free_cluster(c);
    EXPECT_EQ(error_texts(capture), (TEXTS{"m_cluster_manager->get_legalizer()->is_legal(cluster)",
                                           "depth == 0 || depth == 1 || depth == -1"}));
}

TEST(RuveRamMapEncoding, CountersReadNoRegisterTwoCyclesBack) {
    MSG_CAPTURE capture;
    MANAGER_FIXTURE x;
    RUVE_CLUSTER* c = x.cluster(x.f.members());
    EXPECT_EQ(RUVE_CLUSTER_RAM_STATE_ENCODING::register_read_two_cycles_back(c), nullptr);
    EXPECT_TRUE(x.manager->get_legalizer()->is_legal(c));
    x.manager->free_cluster(c);
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

// A register whose data, synchronous data, load and clear come from pins
// (or are left out), in a cluster of its own, with the encoding set up.
struct REGISTER_CASE {
    REGISTER_CASE(MANAGER_FIXTURE& x, bool with_sload, bool with_sclr) {
        reg = make_ff(x.f.netlist, x.f.family, "reg|r");
        connect(x.f.cb, DB_CLKBUF_OUT, reg, DB_CLOCK)->set_global_type(4);
        std::vector<DB_INPUT_PORT_TYPE> ports = {DB_REGIN, DB_SYNCH_DATA};
        if (with_sload) ports.push_back(DB_SYNCH_LOAD);
        if (with_sclr) ports.push_back(DB_SYNCH_CLEAR);
        for (DB_INPUT_PORT_TYPE port : ports) {
            CDB_ATOM_NODE* pin = ruve_ram_map_test::make_pin(x.f.netlist, "reg_in" + std::to_string(int(port)));
            iterms[port] = connect(pin, DB_PIN_OUT, reg, port);
        }
        CDB_ATOM_NODE* sink = ruve_test::add_atom(x.f.netlist, CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_PIN"),
                                                  "reg_out", DB_PADOUT);
        connect(reg, DB_REG_OUT, sink, DB_IO_DATAIN);
        x.manager->set_register_type(RUVE_CANONICAL_REGISTER(reg));
        cluster = x.cluster({reg});
        encoding.setup_encoding(cluster);
    }
    // The variable of the pin on `port`, or false when it is left out.
    BDD_VBDD var(DB_INPUT_PORT_TYPE port) {
        BDD_VBDD_MGR* m = encoding.get_bdd_manager();
        auto it = iterms.find(port);
        if (it == iterms.end()) return m->false_bdd();
        const OTERMS& inputs = encoding.get_inputs();
        for (size_t i = 0; i < inputs.size(); ++i)
            if (inputs[i] == it->second->get_source()) return m->ithvar(int(i));
        return BDD_VBDD(nullptr, 0);
    }
    CDB_ATOM_NODE* reg = nullptr;
    std::map<int, CDB_ATOM_ITERM*> iterms;
    RUVE_CLUSTER* cluster = nullptr;
    RUVE_CLUSTER_RAM_STATE_ENCODING encoding;
};

TEST(RuveRamMapEncoding, RegisterFunctionsOverTheirSynchronousInputs) {
    struct ROW {
        const char* what;
        bool sload;
        bool sclr;
        bool sclr_vcc;
    };
    const ROW rows[] = {{"no load", false, true, false},
                        {"no load, no clear", false, false, false},
                        {"driven load", true, true, false},
                        {"clear tied high", true, true, true}};
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.what);
        MSG_CAPTURE capture;
        MANAGER_FIXTURE x;
        REGISTER_CASE r(x, row.sload, row.sclr);
        if (row.sclr_vcc) r.iterms[DB_SYNCH_CLEAR]->set_vcc();
        const BDD_VBDD d = r.var(DB_REGIN), sdata = r.var(DB_SYNCH_DATA), sload = r.var(DB_SYNCH_LOAD);
        BDD_VBDD_MGR* m = r.encoding.get_bdd_manager();
        const BDD_VBDD sclr = row.sclr_vcc ? m->true_bdd() : r.var(DB_SYNCH_CLEAR);
        const BDD_VBDD expected = (!sclr) & (((!sload) & d) | (sload & sdata));
        EXPECT_TRUE(r.encoding.get_bdd_for_register(r.cluster, x.f.out(r.reg), 0) == expected);
        if (row.sclr_vcc) {
            EXPECT_TRUE(expected == m->false_bdd());
        }
        if (!row.sload && !row.sclr) {
            EXPECT_TRUE(expected == d);
        }
        x.manager->free_cluster(r.cluster);
        EXPECT_EQ(error_texts(capture), TEXTS{});
    }
}

TEST(RuveRamMapEncoding, PowerUpTiesAndDepthErrors) {
    MSG_CAPTURE capture;
    MANAGER_FIXTURE x;
    REGISTER_CASE r(x, true, true);
    RUVE_CLUSTER_RAM_STATE_ENCODING& e = r.encoding;
    BDD_VBDD_MGR* m = e.get_bdd_manager();
    CDB_ATOM_OTERM* q = x.f.out(r.reg);
    // A driven asynchronous load does not power the register up high.
    connect(x.f.en, DB_PIN_OUT, r.reg, DB_ASYNCH_LOAD);
    EXPECT_TRUE(e.get_bdd_for_oterm(r.cluster, q, -1) == m->false_bdd());
    r.reg->set_power_up(CDB_POWER_UP_HIGH);
    e.setup_encoding(r.cluster);
    EXPECT_TRUE(e.get_bdd_for_oterm(r.cluster, q, -1) == m->true_bdd());
    // Ties: high reads true, inverted false.
    r.iterms[DB_SYNCH_DATA]->set_vcc();
    EXPECT_TRUE(e.get_bdd_for_iterm(r.cluster, r.iterms[DB_SYNCH_DATA], DB_SYNCH_DATA, 0) == m->true_bdd());
    r.iterms[DB_SYNCH_DATA]->set_invert();
    EXPECT_TRUE(e.get_bdd_for_iterm(r.cluster, r.iterms[DB_SYNCH_DATA], DB_SYNCH_DATA, 0) == m->false_bdd());
    EXPECT_EQ(error_texts(capture), TEXTS{});
    EXPECT_FALSE(e.met_depth_error());
    EXPECT_TRUE(e.get_bdd_for_oterm(r.cluster, q, 2) == m->false_bdd());
    EXPECT_EQ(error_texts(capture), TEXTS{"depth == 0 || depth == 1 || depth == -1"});
    // The error marks the encoding failed until it is set up again.
    EXPECT_TRUE(e.met_depth_error());
    EXPECT_TRUE(e.setup_encoding(r.cluster));
    EXPECT_FALSE(e.met_depth_error());
    x.manager->free_cluster(r.cluster);
}

TEST(RuveRamMapEncoding, LutOfTwoInputsAndTheDebugDump) {
    SCOPED_TEMP_CWD cwd;
    MSG_CAPTURE capture;
    MANAGER_FIXTURE x;
    RUVE_CLUSTER* c = x.cluster(x.f.members());
    RUVE_CLUSTER_RAM_STATE_ENCODING e;
    {
        ruve_ram_map_test::SCOPED_RAM_MAP_DEBUG debug(true);
        EXPECT_TRUE(e.setup_encoding(c));
    }
    char name[32];
    std::snprintf(name, sizeof(name), "bdds.%05d.dot", ruve_ram_map_test::mif_count(x.f.api()));
    std::ifstream dump(name);
    EXPECT_TRUE(dump.good()) << name;
    // n0 uses DB_DATA_A and DB_DATA_B only: q0 and en.
    BDD_VBDD_MGR* m = e.get_bdd_manager();
    const BDD_VBDD f = e.get_bdd_for_oterm(c, x.f.out(x.f.n[0]), 1);
    EXPECT_TRUE(f == (m->ithvar(0) ^ m->ithvar(1)));
    std::vector<int> support;
    f.build_support(&support);
    EXPECT_EQ(support.size(), 2u);
    x.manager->free_cluster(c);
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

}  // namespace
