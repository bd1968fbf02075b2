// The dorrel legalizer: application of change records (new cells, inputs,
// ties, inversion, latch modes, removals), the netlist drivers (useless
// inputs, rotation, Shannon decomposition, registers) and the high-speed
// adder transformation, each checked by simulation against the netlist
// before the edits.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_legalizer.h"
#include "db/ruve/ruve_net_util.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_env.h"
#include "host/ruve_host_place.h"
#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/cmp/cmp.h"
#include "suite/cut/cut.h"
#include "suite/hdb/hdb.h"
#include "suite/msg/msg.h"
#include "suite/sim/sim.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/test_support.h"

namespace {

using ruve_test::add_atom;
using ruve_test::api_of;
using ruve_test::connect;
using ruve_test::make_comb;
using ruve_test::make_ff;

// A dorrel compile whose atoms are built before the engine exists; names
// live under the root "lg".
struct LEGALIZER_FIXTURE {
    // The same family number, 27, goes to the compile and later to the cell builders, so both must
    // change together. The member compile is declared before nl, which makes it ready when nl asks
    // it for the netlist.
    LEGALIZER_FIXTURE() : compile(27, nullptr), nl(compile.get_netlist()) {}
    explicit LEGALIZER_FIXTURE(CDB_ATOM_NETLIST* netlist) : compile(27, netlist), nl(compile.get_netlist()) {}
    // A compile on a device grid of the given side.
    LEGALIZER_FIXTURE(CDB_ATOM_NETLIST* netlist, int grid) : compile(27, netlist, grid), nl(compile.get_netlist()) {}

    // Names get the prefix "lg|", which ties them to the root that start() sets on the action
    // point. Tests that look cells or pins up by name, as the adder simulation does, have to spell
    // out the prefix.
    CDB_ATOM_NODE* comb(const std::string& name) { return make_comb(nl, 27, "lg|" + name); }
    CDB_ATOM_NODE* ff(const std::string& name) { return make_ff(nl, 27, "lg|" + name); }
    // An input pin; its output.
    CDB_ATOM_OTERM* input(const std::string& name) {
        CDB_ATOM_NODE* pin = add_atom(nl, new CDB_ATOM_DORREL_IO(), "lg|" + name, DB_PIN_OUT);
        return pin->get_output_term_by_type(DB_PIN_OUT);
    }
    // An output pin reading `source`.
    void output(const std::string& name, CDB_ATOM_OTERM* source) {
        CDB_ATOM_NODE* pin = add_atom(nl, new CDB_ATOM_DORREL_IO(), "lg|" + name, DB_PIN_OUT);
        CDB_ATOM_ITERM* in = pin->add_input_term(DB_IO_DATAIN);
        in->insert_fanin(source);
    }
    static CDB_ATOM_ITERM* drive(CDB_ATOM_NODE* node, DB_INPUT_PORT_TYPE port, CDB_ATOM_OTERM* source,
                                 bool invert = false) {
        // An input term that exists is reused, so a port can be driven after it was added by hand.
        // The inversion flag is written on each call, so leaving out the last argument also clears
        // an earlier inversion.
        CDB_ATOM_ITERM* t = node->get_input_term_by_type(port);
        if (!t) t = node->add_input_term(port);
        t->insert_fanin(source);
        t->set_inverted(invert);
        return t;
    }
    static CDB_ATOM_OTERM* out(CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port) {
        // Asking for the same port twice returns the same terminal. Tests rely on this when they
        // call out() again to fetch an output they have already wired.
        CDB_ATOM_OTERM* o = node->get_output_term_by_type(port);
        return o ? o : node->add_output_term(port, 0, node->get_instance_name());
    }

    // Builds the engine; keeps a copy of the netlist for the simulation.
    void start() {
        // The copy is made by writing the netlist to text and reading it back, so it shares no
        // atoms with the edited one. Build the whole circuit before calling start(), because what
        // is added later is absent from the reference and the comparison would then be against a
        // different circuit.
        std::string text, error;
        ASSERT_TRUE(cdb_netlist_to_text(*nl, &text, &error)) << error;
        reference = cdb_netlist_from_text(text, "reference", &error);
        ASSERT_TRUE(reference) << error;
        env = compile.create_env();
        api = api_of(env);
        // A failed assertion here returns from start() and not from the calling test. The pointer
        // api then stays null, which placed_fixture uses to detect the failure.
        ASSERT_TRUE(api);
        env->get_cmp()->get_action_point_instance()->set_m_rooted_at(
            hdb_get_current_name_mgr()->get_or_create_name("lg"));
        // The chip map is set up before the legalizer is built, and tests that set or read
        // locations do so after start().
        api->init_chip_map(0);
        legalizer.reset(new RUVE_LEGALIZER(api));
    }
    // The netlist now computes what it computed before the edits.
    void expect_same_function(int cycles = 2000) const {
        // The two netlists are simulated side by side and the first difference is returned as
        // text. An empty result means that no difference was seen in the given number of cycles,
        // which is evidence and not proof of equality.
        std::optional<SIM_MISMATCH> mismatch = sim_compare(*reference, *nl, cycles, 7);
        EXPECT_FALSE(mismatch) << mismatch->text;
        EXPECT_TRUE(nl->verify().empty());
    }

    // The order of these members matters twice. The compile is built first because nl comes from
    // it, and it is destroyed last, after the legalizer and the reference copy, since members are
    // destroyed in reverse order.
    RUVE_HOST_COMPILE compile;
    CDB_ATOM_NETLIST* nl;
    std::unique_ptr<CDB_ATOM_NETLIST> reference;
    RUVE_ENV* env = nullptr;
    RUVE_API* api = nullptr;
    std::unique_ptr<RUVE_LEGALIZER> legalizer;
};

// Record building for the application tests.
struct LEGALIZER_RECORDS {
    CUT_ATOM_MODIFIED_NODE_S* add(int type, CDB_ATOM_NODE* node) {
        // The vector owns the record while the list given to the legalizer holds a plain pointer.
        // Each record is allocated separately, so its address stays valid when the vector grows.
        // The order of add() calls is the order of the records in the list.
        nodes.emplace_back(new CUT_ATOM_MODIFIED_NODE_S());
        nodes.back()->type = type;
        nodes.back()->node = node;
        list.push_back(nodes.back().get());
        return nodes.back().get();
    }
    CUT_ATOM_MODIFIED_ITERM_S* iterm(CUT_ATOM_MODIFIED_NODE_S* record, DB_INPUT_PORT_TYPE port) {
        // The input list is created with the first input. A record without inputs, such as a
        // removal, therefore keeps a null list.
        if (!record->iterm_list) {
            iterm_lists.emplace_back(new CUT_ATOM_MODIFIED_ITERM_LIST());
            record->iterm_list = iterm_lists.back().get();
        }
        iterms.emplace_back(new CUT_ATOM_MODIFIED_ITERM_S());
        iterms.back()->port_type = port;
        // Inputs start as connected, so a test that wants to detach one has to clear this flag
        // itself.
        iterms.back()->connected = true;
        record->iterm_list->push_back(iterms.back().get());
        return iterms.back().get();
    }
    // The object must outlive the call to fix_modified_nodes, because this list points into the
    // three vectors below.
    CUT_ATOM_MODIFIED_NODE_LIST list;
    std::vector<std::unique_ptr<CUT_ATOM_MODIFIED_NODE_S>> nodes;
    std::vector<std::unique_ptr<CUT_ATOM_MODIFIED_ITERM_S>> iterms;
    std::vector<std::unique_ptr<CUT_ATOM_MODIFIED_ITERM_LIST>> iterm_lists;
};

bool has_line_containing(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Applying records
// ---------------------------------------------------------------------------

TEST(RuveLegalizer, NewNodeThenInputsBySourceIdAndTheReverseOrder) {
    // The same two records are applied in both orders. The input record refers to a cell that the
    // other record creates, so it can be resolved only when the creating record comes first.
    for (bool reversed : {false, true}) {
        LEGALIZER_FIXTURE f;
        CDB_ATOM_OTERM* x = f.input("x");
        CDB_ATOM_NODE* k = f.comb("k");
        LEGALIZER_FIXTURE::drive(k, DB_DATA_A, x);
        f.output("y", LEGALIZER_FIXTURE::out(k, DB_COMB_OUT));
        f.start();
        LEGALIZER_RECORDS r;
        CUT_ATOM_MODIFIED_NODE_S* inputs = nullptr;
        auto add_inputs = [&] {
            inputs = r.add(CUT_ATOM_MOD_ITERMS, k);
            // The value 7 is the id carried by the creation record below, not the id of an atom in
            // the netlist. The atom does not exist yet when this record is built.
            r.iterm(inputs, DB_DATA_B)->source_id = 7;
        };
        if (reversed) add_inputs();
        CUT_ATOM_MODIFIED_NODE_S* created = r.add(CUT_ATOM_MOD_NEW_NODE, k);
        created->id = 7;
        // Bit i of a mask is the output for input pattern i, with A as the lowest bit of i. Here
        // bits 0, 2, 4 and so on are set, which are the patterns with A = 0.
        created->lutmask = 0x5555555555555555ull;  // NOT A
        r.iterm(created, DB_DATA_A)->source_oterm = x;
        if (!reversed) add_inputs();
        // Internal errors are collected here so that the one expected in the reversed order can be
        // counted.
        MSG_CAPTURE capture;
        RUVE_LEGALIZER_NODE_SET fixed;
        RUVE_LEGALIZER_DELETED_SET deleted;
        f.legalizer->fix_modified_nodes(k, &r.list, &fixed, &deleted);
        // The record goes in with k as its node and comes back with the new cell in the same
        // field. The checks below would test k itself if this did not hold.
        ASSERT_NE(created->node, k);
        CDB_ATOM_ITERM* b = k->get_input_term_by_type(DB_DATA_B);
        // The errors are looked up by the text of the failed condition, so rewording that
        // condition in the legalizer breaks this test.
        const char* missing = "m_new_nodes.find(modified_iterm->source_id) != m_new_nodes.end()";
        if (!reversed) {
            ASSERT_TRUE(b && b->get_source());
            EXPECT_EQ(b->get_source(), created->node->get_output_term_by_type(DB_COMB_OUT));
            EXPECT_EQ(capture.internal_error_count(missing), 0);
            EXPECT_EQ(fixed.size(), 2u);
        } else {
            // The failed lookup leaves input B without a source and reports one error. It does not
            // stop the run, because the creation record that follows is still applied and passes
            // the checks after this branch.
            EXPECT_TRUE(!b || !b->get_source());
            EXPECT_EQ(capture.internal_error_count(missing), 1);
        }
        // The new cell: named after k, legal, in the netlist.
        EXPECT_EQ(f.nl->get_atom(created->node->get_id()), created->node);
        EXPECT_TRUE(f.api->get_atom_legalizer()->is_node_legal(created->node));
        EXPECT_NE(f.api->get_atom_name(created->node).find("k_LEGAL"), std::string::npos);
    }
}

TEST(RuveLegalizer, NewCellTakesOverAnOutputWithAllItsFanouts) {
    LEGALIZER_FIXTURE f;
    CDB_ATOM_OTERM* x = f.input("x");
    CDB_ATOM_NODE* k = f.comb("k");
    LEGALIZER_FIXTURE::drive(k, DB_DATA_A, x);
    // The mask has its odd bits set, so the cell passes A through. The new cell gets the same mask
    // and the same source x, which means the sinks still read the same value after the takeover.
    k->set_lutmask(CDB_LUTMASK(6, 0xAAAAAAAAAAAAAAAAull), false);
    CDB_ATOM_OTERM* sum = LEGALIZER_FIXTURE::out(k, DB_SUM_OUT);
    std::vector<CDB_ATOM_NODE*> sinks;
    for (int i = 0; i < 3; ++i) {
        sinks.push_back(f.comb("sink" + std::to_string(i)));
        LEGALIZER_FIXTURE::drive(sinks.back(), DB_DATA_B, sum);
    }
    f.start();
    LEGALIZER_RECORDS r;
    CUT_ATOM_MODIFIED_NODE_S* created = r.add(CUT_ATOM_MOD_NEW_NODE, k);
    created->id = 1;
    // Naming an existing output in the creation record asks for its readers to be moved. They end
    // up on the combinational output of the new cell, although they read the sum output of k
    // before.
    created->oterm = sum;
    created->lutmask = 0xAAAAAAAAAAAAAAAAull;
    r.iterm(created, DB_DATA_A)->source_oterm = x;
    MSG_CAPTURE capture;
    RUVE_LEGALIZER_NODE_SET fixed;
    RUVE_LEGALIZER_DELETED_SET deleted;
    f.legalizer->fix_modified_nodes(k, &r.list, &fixed, &deleted);
    EXPECT_TRUE(capture.internal_errors().empty());
    CDB_ATOM_OTERM* taken = created->node->get_output_term_by_type(DB_COMB_OUT);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->get_number_of_fanout(), 3);
    for (CDB_ATOM_NODE* sink : sinks) EXPECT_EQ(sink->get_input_term_by_type(DB_DATA_B)->get_source(), taken);
    // The old terminal is gone altogether, not merely left without readers.
    EXPECT_EQ(k->get_output_term_by_type(DB_SUM_OUT), nullptr);
    EXPECT_TRUE(f.nl->verify().empty());
}

TEST(RuveLegalizer, InversionIsKeptForDriversOnlyAndDetachedInputsStayDetached) {
    LEGALIZER_FIXTURE f;
    CDB_ATOM_OTERM* x = f.input("x");
    CDB_ATOM_OTERM* z = f.input("z");
    CDB_ATOM_NODE* k = f.comb("k");
    // Input A has a real driver and is read inverted, while C below carries its inversion as part
    // of a tie. Both are then connected to z, which shows the two treatments side by side.
    LEGALIZER_FIXTURE::drive(k, DB_DATA_A, x, true);
    CDB_ATOM_ITERM* c = k->add_input_term(DB_DATA_C);
    c->set_gnd();  // an inverted tie
    CDB_ATOM_ITERM* d = LEGALIZER_FIXTURE::drive(k, DB_DATA_D, x);
    d->set_global_type(CDB_GLOBAL_TYPE_GLOBAL_CLOCK);
    f.output("y", LEGALIZER_FIXTURE::out(k, DB_COMB_OUT));
    f.start();
    LEGALIZER_RECORDS r;
    CUT_ATOM_MODIFIED_NODE_S* record = r.add(CUT_ATOM_MOD_ITERMS, k);
    r.iterm(record, DB_DATA_A)->source_oterm = z;
    r.iterm(record, DB_DATA_C)->source_oterm = z;
    CUT_ATOM_MODIFIED_ITERM_S* open = r.iterm(record, DB_DATA_D);
    open->connected = false;
    // The record also asks for another global type, so the test can tell whether the legalizer
    // stops after the disconnection or goes on to apply the rest of the record.
    open->global_type = CDB_GLOBAL_TYPE_SIDE_CLOCK;
    MSG_CAPTURE capture;
    RUVE_LEGALIZER_NODE_SET fixed;
    RUVE_LEGALIZER_DELETED_SET deleted;
    f.legalizer->fix_modified_nodes(k, &r.list, &fixed, &deleted);
    CDB_ATOM_ITERM* a = k->get_input_term_by_type(DB_DATA_A);
    EXPECT_EQ(a->get_source(), z);
    // The inversion belonged to the reading of a driver, so it carries over to the new source.
    EXPECT_TRUE(a->is_inverted());
    EXPECT_EQ(c->get_source(), z);
    // The inversion on C only expressed the constant. Keeping it would make the cell read z
    // inverted, which no record asked for.
    EXPECT_FALSE(c->is_inverted());
    // Only detached: the global type is not touched afterwards.
    EXPECT_FALSE(d->is_connected());
    EXPECT_EQ(d->get_global_type(), CDB_GLOBAL_TYPE_GLOBAL_CLOCK);
    EXPECT_TRUE(capture.internal_errors().empty());
    EXPECT_EQ(fixed.count(k), 1u);
}

// A register with a port-0 input loses it; the dorrel register has none,
// so its port-29 input goes.
TEST(RuveLegalizer, LoadTiedLowDisconnectsTheLoadData) {
    LEGALIZER_FIXTURE f;
    CDB_ATOM_OTERM* x = f.input("x");
    CDB_ATOM_NODE* r = f.ff("r");
    // The case depends on the dorrel register lacking this port, so that is checked first. If the
    // port existed, the test would no longer reach the branch that disconnects the synchronous
    // data.
    ASSERT_FALSE(r->has_input_port(DB_ASYNCH_DATA));
    CDB_ATOM_ITERM* data = LEGALIZER_FIXTURE::drive(r, DB_SYNCH_DATA, x);
    LEGALIZER_FIXTURE::drive(r, DB_REGIN, x);
    f.output("q", LEGALIZER_FIXTURE::out(r, DB_REG_OUT));
    // This register comes from another family and has the asynchronous data port. It gets the same
    // record as r, so the two outcomes can be compared: rb loses its asynchronous data and keeps
    // its synchronous data, and r loses its synchronous data.
    CDB_ATOM_NODE* rb = add_atom(f.nl, new CDB_ATOM_BLV_LCELL_FF(), "lg|rb", DB_REG_OUT);
    CDB_ATOM_ITERM* rb_data = LEGALIZER_FIXTURE::drive(rb, DB_ASYNCH_DATA, x);
    CDB_ATOM_ITERM* rb_sdata = LEGALIZER_FIXTURE::drive(rb, DB_SYNCH_DATA, x);
    f.start();
    LEGALIZER_RECORDS rec;
    CUT_ATOM_MODIFIED_NODE_S* record = rec.add(CUT_ATOM_MOD_ITERMS, r);
    rec.iterm(record, DB_ASYNCH_LOAD)->gnd = true;
    CUT_ATOM_MODIFIED_NODE_S* record_b = rec.add(CUT_ATOM_MOD_ITERMS, rb);
    rec.iterm(record_b, DB_ASYNCH_LOAD)->gnd = true;
    RUVE_LEGALIZER_NODE_SET fixed;
    RUVE_LEGALIZER_DELETED_SET deleted;
    // One call handles records for two different registers. Each record names its own node, and
    // the first argument does not limit the list to r.
    f.legalizer->fix_modified_nodes(r, &rec.list, &fixed, &deleted);
    EXPECT_FALSE(rb_data->is_connected());
    EXPECT_TRUE(rb_sdata->is_connected());
    EXPECT_FALSE(data->is_connected());
    CDB_ATOM_ITERM* load = r->get_input_term_by_type(DB_ASYNCH_LOAD);
    // Both a missing load term and one that is present but unconnected are accepted as tied low.
    EXPECT_TRUE(!load || !load->is_connected());
    // The register's Moldex id was refreshed.
    EXPECT_TRUE(f.api->get_atom_legalizer()->is_node_legal(r));
}

TEST(RuveLegalizer, LatchEnableModeFromTheMaskWords) {
    struct CASE {
        // The mask is read as four words of 16 bits, counted from the low end. For
        // 0x0000CCF0FFFFF0CC these are F0CC, FFFF, CCF0 and 0000. The top word is constant, so
        // CCF0 decides and the mode is 2, even though F0CC sits in the lowest word.
        unsigned long long mask;
        int mode;
        int errors;
    };
    const CASE cases[] = {
        {0x00000000FFFFF0CCull, 1, 0},  // F0CC, FFFF
        {0x0000CCF0FFFFF0CCull, 2, 0},  // the highest non-constant word decides
        {0xCCF0F0CC00000000ull, 2, 0},
        {0xFFFF0000FFFF0000ull, 0, 0},  // only constant words
        {0x0000000000001234ull, 1, 1},  // an unknown word
    };
    LEGALIZER_FIXTURE f;
    CDB_ATOM_NODE* latch = f.comb("latch");
    CDB_ATOM_NODE* plain = f.comb("plain");
    CDB_ATOM_LATCH_INFO info;
    // This is what makes the cell a latch for the legalizer. The other cell gets no such
    // information and serves for the error case at the end.
    cut_set_atom_latch_info(latch, &info);
    f.start();
    for (const CASE& c : cases) {
        // The mode is derived from the current mask on each call, so one latch can serve all
        // cases. An unknown word such as 1234 is reported once and then treated as mode 1.
        latch->set_lutmask(CDB_LUTMASK(6, c.mask), false);
        MSG_CAPTURE capture;
        EXPECT_EQ(f.legalizer->get_latch_enable_mode(latch), c.mode) << std::hex << c.mask;
        EXPECT_EQ(capture.internal_error_count("word == 0xF0CC"), c.errors);
    }
    MSG_CAPTURE capture;
    // A cell that is not a latch gives mode 0 along with an error. The value 0 alone does not tell
    // this apart from a latch whose words are all constant.
    EXPECT_EQ(f.legalizer->get_latch_enable_mode(plain), 0);
    EXPECT_EQ(capture.internal_error_count("m_net_util->is_latch(node)"), 1);
}

TEST(RuveLegalizer, RemovingAChainCellQueuesItsChainFeedersInInputOrder) {
    LEGALIZER_FIXTURE f;
    CDB_ATOM_OTERM* x = f.input("x");
    CDB_ATOM_NODE* p1 = f.comb("p1");
    CDB_ATOM_NODE* p2 = f.comb("p2");
    CDB_ATOM_NODE* cell = f.comb("cell");
    CDB_ATOM_NODE* other = f.comb("other");
    for (CDB_ATOM_NODE* p : {p1, p2}) LEGALIZER_FIXTURE::drive(p, DB_CARRY_IN, x);  // chain cells
    // The carry input is wired before data A, yet p1 on data A is expected ahead of p2 below. The
    // queue therefore does not simply repeat the order in which the test made the connections.
    LEGALIZER_FIXTURE::drive(cell, DB_CARRY_IN, LEGALIZER_FIXTURE::out(p2, DB_CARRY_OUT));
    LEGALIZER_FIXTURE::drive(cell, DB_DATA_A, LEGALIZER_FIXTURE::out(p1, DB_SUM_OUT));
    LEGALIZER_FIXTURE::drive(cell, DB_DATA_B, LEGALIZER_FIXTURE::out(other, DB_COMB_OUT));  // no chain cell
    f.start();
    // The id is read now because the cell is deleted by the call, after which its pointer must not
    // be used.
    const int cell_id = cell->get_id();
    LEGALIZER_RECORDS r;
    r.add(CUT_ATOM_MOD_REMOVE_NODE, cell);
    RUVE_LEGALIZER_NODE_SET fixed;
    RUVE_LEGALIZER_DELETED_SET deleted;
    // The cell is put into the set beforehand to check that removal takes it out again. Otherwise
    // the set would keep a pointer to a deleted atom.
    fixed.insert(cell);
    f.legalizer->fix_modified_nodes(cell, &r.list, &fixed, &deleted);
    EXPECT_EQ(std::vector<int>(f.legalizer->get_broken_carry_chain_node_ids().begin(),
                               f.legalizer->get_broken_carry_chain_node_ids().end()),
              (std::vector<int>{p1->get_id(), p2->get_id()}));
    EXPECT_EQ(f.nl->get_atom(cell_id), nullptr);
    // Deleted cells are recorded by id, which stays meaningful once the atom is gone.
    EXPECT_EQ(deleted.count(cell_id), 1u);
    EXPECT_TRUE(fixed.empty());
}

TEST(RuveLegalizer, NullRecordsAndUnknownKindsAreSkipped) {
    LEGALIZER_FIXTURE f;
    CDB_ATOM_NODE* k = f.comb("k");
    f.start();
    LEGALIZER_RECORDS r;
    // Each of the first three records is faulty in its own way: a null record, a kind the
    // legalizer does not know, and a known kind without a node. The valid record comes last to
    // show that the loop goes on past all of them.
    r.list.push_back(nullptr);
    r.add(9, k);
    r.add(CUT_ATOM_MOD_ITERMS, nullptr);
    r.add(CUT_ATOM_MOD_DO_NOTHING, k);
    MSG_CAPTURE capture;
    RUVE_LEGALIZER_NODE_SET fixed;
    RUVE_LEGALIZER_DELETED_SET deleted;
    f.legalizer->fix_modified_nodes(k, &r.list, &fixed, &deleted);
    EXPECT_EQ(capture.internal_error_count("modified_node"), 1);
    EXPECT_EQ(capture.internal_error_count("Unknown transformation"), 1);
    // The search text matches the whole condition. If it matched a part, "node" would also count
    // the "modified_node" error and the result would not be 1.
    EXPECT_EQ(capture.internal_error_count("node"), 1);
    EXPECT_TRUE(f.api->get_atom_legalizer()->is_node_legal(k));  // the last record still applied
    // A missing list is an error of its own, distinct from a null entry inside a list.
    f.legalizer->fix_modified_nodes(k, nullptr, &fixed, &deleted);
    EXPECT_EQ(capture.internal_error_count("modified_node_list"), 1);
}

// ---------------------------------------------------------------------------
// Netlist legalization
// ---------------------------------------------------------------------------

TEST(RuveLegalizer, UselessInputsGoOnlyFromPlainCellsAndAllLegalCountsZero) {
    LEGALIZER_FIXTURE f;
    CDB_ATOM_OTERM* x = f.input("x");
    CDB_ATOM_OTERM* w = f.input("w");
    CDB_ATOM_NODE* plain = f.comb("plain");
    CDB_ATOM_NODE* arith = f.comb("arith");
    for (CDB_ATOM_NODE* n : {plain, arith}) {
        LEGALIZER_FIXTURE::drive(n, DB_DATA_A, x);
        LEGALIZER_FIXTURE::drive(n, DB_DATA_D, w);
        // The output follows A, so D has no influence in either cell. The inputs of both are equal
        // and what tells them apart is the output in use, combinational for one and sum for the
        // other.
        n->set_lutmask(CDB_LUTMASK(6, 0xAAAAAAAAAAAAAAAAull), false);  // A only
    }
    CDB_ATOM_NODE* r = f.ff("r");
    LEGALIZER_FIXTURE::drive(r, DB_REGIN, LEGALIZER_FIXTURE::out(plain, DB_COMB_OUT));
    f.output("y", LEGALIZER_FIXTURE::out(r, DB_REG_OUT));
    f.output("s", LEGALIZER_FIXTURE::out(arith, DB_SUM_OUT));
    f.start();
    // The result counts the inputs removed. D is useless in the mask of the arithmetic cell as
    // well, but it stays connected there.
    EXPECT_EQ(f.legalizer->remove_useless_inputs(), 1);
    EXPECT_FALSE(plain->get_input_term_by_type(DB_DATA_D)->is_connected());
    EXPECT_TRUE(arith->get_input_term_by_type(DB_DATA_D)->is_connected());

    // The first pass refreshes the register and the plain cell (the
    // arithmetic cell has no Moldex cell and stays illegal).
    MSG_CAPTURE capture;
    f.legalizer->legalize_netlist();
    EXPECT_TRUE(f.api->get_atom_legalizer()->is_node_legal(plain));
    EXPECT_TRUE(f.api->get_atom_legalizer()->is_node_legal(r));
    f.nl->delete_atom(arith);  // leaves an all-legal netlist
    ruve_test::TRACE_CAPTURE trace;
    EXPECT_EQ(f.legalizer->legalize_netlist(), 0);
    EXPECT_TRUE(has_line_containing(trace.lines(), "Legalized nodes: 0"));
}

TEST(RuveLegalizer, RegisterWithTheRightIdIsLeftAlone) {
    LEGALIZER_FIXTURE f;
    CDB_ATOM_NODE* r = f.ff("r");
    f.start();
    // The id is set to the value computed from the register's own properties, so there is nothing
    // to correct and the call must return false without a trace line.
    f.api->set_mx_id(r, f.api->get_mx_id_from_atom_properties(r));
    ruve_test::TRACE_CAPTURE trace;
    EXPECT_FALSE(f.legalizer->legalize_node(r, true));
    EXPECT_FALSE(has_line_containing(trace.lines(), "Fixing MX_ID"));
    // With a wrong id the first call repairs and returns true. The second returns false, which
    // shows that the repair leaves a state the legalizer itself accepts.
    f.api->set_mx_id(r, -1);
    EXPECT_TRUE(f.legalizer->legalize_node(r, true));
    EXPECT_TRUE(has_line_containing(trace.lines(), "Fixing MX_ID for illegal DORREL FF node"));
    EXPECT_FALSE(f.legalizer->legalize_node(r, true));
}

TEST(RuveLegalizer, NoDecompositionAllowedReportsAStillIllegalCell) {
    LEGALIZER_FIXTURE f;
    CDB_ATOM_NODE* k = f.comb("k");
    // Adding i to the first data port relies on the data ports having consecutive values. The
    // other loops over data inputs in these tests depend on this too.
    for (int i = 0; i < 5; ++i) LEGALIZER_FIXTURE::drive(k, DB_INPUT_PORT_TYPE(DB_DATA_A + i), f.input("x" + std::to_string(i)));
    // This is the parity of five inputs: 6996 is the parity of A to D, and 9669 is its complement
    // for E = 1. Each input matters, so none can be dropped to reach the width of four set below.
    k->set_lutmask(CDB_LUTMASK(6, 0x96696996ull), false);
    f.output("y", LEGALIZER_FIXTURE::out(k, DB_COMB_OUT));
    f.start();
    f.api->get_atom_legalizer()->set_lut_width(4);
    MSG_CAPTURE capture;
    // The false argument forbids decomposition. The result is true although the cell remains
    // illegal, so a caller can't take it as a sign of success. The error is what reports the
    // failure.
    EXPECT_TRUE(f.legalizer->legalize_normal_node(k, false));
    EXPECT_EQ(capture.internal_error_count("Couldn't legalize node"), 1);
    // Seven atoms are the cell, its five input pins and one output pin.
    EXPECT_EQ(f.nl->size(), 7u);  // nothing added
}

// A cell of six driven inputs (two read inverted, one more tied) through a
// mask of no structure, decomposed for each width.
TEST(RuveLegalizer, ShannonDecompositionKeepsTheFunctionForEveryWidth) {
    // Shannon decomposition splits f on an input s into two cofactors and selects between them
    // with s. The selecting cell reads three signals, so three is the smallest width in which it
    // fits.
    for (int width : {3, 4, 5}) {
        LEGALIZER_FIXTURE f;
        CDB_ATOM_NODE* k = f.comb("k");
        for (int i = 0; i < 6; ++i)
            LEGALIZER_FIXTURE::drive(k, DB_INPUT_PORT_TYPE(DB_DATA_A + i), f.input("x" + std::to_string(i)), i == 1 || i == 4);
        k->set_lutmask(CDB_LUTMASK(6, 0x8D3F27A19C55E0B6ull), false);
        CDB_ATOM_NODE* k2 = f.comb("k2");  // five inputs, one of them a VCC tie
        for (int i = 0; i < 4; ++i) LEGALIZER_FIXTURE::drive(k2, DB_INPUT_PORT_TYPE(DB_DATA_B + i), f.input("v" + std::to_string(i)));
        // With A tied, k2 has five inputs with drivers: B to E from pins and F from k. A tie takes
        // no driver, so it doesn't count towards the width checked below.
        k2->add_input_term(DB_DATA_A)->set_vcc();
        // The second cell reads the first one inverted, and both get decomposed. An error in the
        // output polarity of k would therefore show up at both output pins.
        LEGALIZER_FIXTURE::drive(k2, DB_DATA_F, LEGALIZER_FIXTURE::out(k, DB_COMB_OUT), true);
        k2->set_lutmask(CDB_LUTMASK(6, 0x6A5C39F00F93C5A6ull), false);
        f.output("y", LEGALIZER_FIXTURE::out(k, DB_COMB_OUT));
        f.output("z", LEGALIZER_FIXTURE::out(k2, DB_COMB_OUT));
        f.start();
        CUT_ATOM_DORREL_LEGALIZER* cut = f.api->get_atom_legalizer();
        cut->set_lut_width(width);
        // Only k is given a location, so cells found later at (3, 4) can be traced to its
        // decomposition.
        f.api->get_fsyn_chip_map()->set_node_location(k->get_id(), RUVE_LOC{3, 4, -1, -1});
        const int before = int(f.nl->size());
        MSG_CAPTURE capture;
        // The count covers the two original cells. The pieces created on the way are not added to
        // it, although the netlist has grown.
        EXPECT_EQ(f.legalizer->legalize_netlist(), 2) << width;
        EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors().front().condition;
        EXPECT_GT(int(f.nl->size()), before);
        for (CDB_ATOM_NODE* n : *f.nl) {
            if (!n->is_lcell_comb()) continue;
            EXPECT_TRUE(cut->is_node_legal(n)) << f.api->get_atom_name(n);
            int driven = 0;
            for (int i = 0; i < 6; ++i) {
                CDB_ATOM_ITERM* t = n->get_input_term_by_type(DB_INPUT_PORT_TYPE(DB_DATA_A + i));
                driven += t && t->has_driver();
            }
            EXPECT_LE(driven, width);
        }
        // The pieces of k sit at k's location.
        int at_k = 0;
        for (CDB_ATOM_NODE* n : *f.nl) {
            RUVE_LOC loc;
            // The cell k is left out because the test itself placed it there. Cells without a
            // location are skipped as the lookup returns false for them.
            if (n != k && f.api->get_fsyn_chip_map()->get_node_location(n->get_id(), &loc) && loc.x_loc == 3 &&
                loc.y_loc == 4)
                ++at_k;
        }
        EXPECT_GT(at_k, 0);
        f.expect_same_function();
        // A second pass finds nothing to do, so the new pieces are legal by the legalizer's own
        // measure too.
        EXPECT_EQ(f.legalizer->legalize_netlist(), 0);
    }
}

TEST(RuveLegalizer, RejectedMaskIsRotatedAwayWithTheFunctionKept) {
    LEGALIZER_FIXTURE f;
    CDB_ATOM_NODE* k = f.comb("k");
    LEGALIZER_FIXTURE::drive(k, DB_DATA_A, f.input("a"));
    LEGALIZER_FIXTURE::drive(k, DB_DATA_B, f.input("b"), true);
    LEGALIZER_FIXTURE::drive(k, DB_DATA_D, f.input("d"));
    // With C and E low the mask computes (A or B) xor D. Swapping A and B would leave it
    // unchanged, while moving D to another position gives a different mask. The inverted reading
    // of B has to move along with its signal.
    const unsigned long long mask = 0x1EE1E11E1EE1E11Eull;
    k->set_lutmask(CDB_LUTMASK(6, mask), false);
    f.output("y", LEGALIZER_FIXTURE::out(k, DB_COMB_OUT));
    f.start();
    CUT_ATOM_DORREL_LEGALIZER* cut = f.api->get_atom_legalizer();
    // The cell has few enough inputs and is illegal only because of this mask. That makes
    // reordering the inputs the way out, with no need for another cell.
    cut->add_rejected_lutmask(mask);
    EXPECT_TRUE(f.legalizer->is_lutmask_legal_by_rotation(mask));
    const size_t before = f.nl->size();
    MSG_CAPTURE capture;
    EXPECT_EQ(f.legalizer->legalize_netlist(), 1);
    EXPECT_TRUE(capture.internal_errors().empty());
    EXPECT_EQ(f.nl->size(), before);
    // The changed mask and the equal simulation belong together: the mask may change because the
    // signals were moved to other inputs to match.
    EXPECT_NE(k->get_lutmask_value(), mask);
    EXPECT_TRUE(cut->is_node_legal(k));
    f.expect_same_function(500);
}

// ---------------------------------------------------------------------------
// High-speed adders
// ---------------------------------------------------------------------------

// a + b + cin over a chain of `bits` arithmetic cells; the sum bits and the
// carry out drive output pins.
struct ADDER_FIXTURE : LEGALIZER_FIXTURE {
    explicit ADDER_FIXTURE(int bits) {
        CDB_ATOM_OTERM* cin = input("cin");
        CDB_ATOM_OTERM* previous = cin;
        for (int i = 0; i < bits; ++i) {
            CDB_ATOM_NODE* cell = comb("add" + std::to_string(i));
            drive(cell, DB_DATA_A, input("a" + std::to_string(i)));
            drive(cell, DB_DATA_B, input("b" + std::to_string(i)));
            drive(cell, DB_CARRY_IN, previous);
            // The low half passes A (AAAA), and the half starting at bit 32 is NOT B (3333 is set
            // where B = 0). This is the form in which the cell adds A, B and the carry, and the
            // form the adder transformation accepts.
            cell->set_lutmask(CDB_LUTMASK(6, (0x3333ull << 32) | 0xAAAAull), false);
            output("s" + std::to_string(i), out(cell, DB_SUM_OUT));
            // The carry output is created for the last cell as well. In a chain of one cell it has
            // no reader, since the carry pin below is made only for longer chains.
            previous = out(cell, DB_CARRY_OUT);
            cells.push_back(cell);
        }
        if (bits > 1) output("cout", previous);
    }
    // Every input combination against the arithmetic.
    void expect_adds(int bits) {
        // The simulator is built from the edited netlist, and the results are checked against
        // integer arithmetic. This check does not use the reference copy.
        std::string error;
        std::unique_ptr<SIM_NETLIST_SIMULATOR> sim = SIM_NETLIST_SIMULATOR::create(*nl, &error);
        ASSERT_TRUE(sim) << error;
        for (int v = 0; v < (1 << (2 * bits + 1)); ++v) {
            // The low bits of v hold a, the next ones b and the top bit the carry in. With four
            // bits, v = 0x1F3 gives a = 3, b = 15 and c = 1. The sum is 19, read back as 3 on the
            // sum pins plus 16 from the carry pin.
            const int a = v & ((1 << bits) - 1), b = (v >> bits) & ((1 << bits) - 1), c = v >> (2 * bits);
            for (int i = 0; i < bits; ++i) {
                sim->set_input(size_t(sim->find_input("lg|a" + std::to_string(i))), (a >> i) & 1);
                sim->set_input(size_t(sim->find_input("lg|b" + std::to_string(i))), (b >> i) & 1);
            }
            sim->set_input(size_t(sim->find_input("lg|cin")), c != 0);
            sim->evaluate();
            int sum = 0;
            for (int i = 0; i < bits; ++i)
                sum |= int(sim->get_output(size_t(sim->find_output("lg|s" + std::to_string(i))))) << i;
            if (bits > 1) sum |= int(sim->get_output(size_t(sim->find_output("lg|cout")))) << bits;
            // A single cell has no carry pin, so only the lowest bit is compared. For 1 + 1 + 1
            // the arithmetic gives 3 and the expected value is 1.
            const int result_mask = (1 << (bits > 1 ? bits + 1 : bits)) - 1;
            ASSERT_EQ(sum, (a + b + c) & result_mask) << a << " + " << b << " + " << c;
        }
    }
    std::vector<CDB_ATOM_NODE*> cells;
};

TEST(RuveLegalizer, FourCellChainBecomesTwoHighSpeedAdders) {
    ADDER_FIXTURE f(4);
    f.start();
    // The third cell starts the second pair, so its location shows where the adder made from that
    // pair is put.
    f.api->get_fsyn_chip_map()->set_node_location(f.cells[2]->get_id(), RUVE_LOC{5, 6, -1, -1});
    MSG_CAPTURE capture;
    EXPECT_TRUE(f.legalizer->turn_into_high_speed_adder(f.cells[0]));
    // Each call takes two neighbouring cells, starting with the one given. The first call uses up
    // cells 0 and 1, so the next one has to start at cell 2.
    EXPECT_TRUE(f.legalizer->turn_into_high_speed_adder(f.cells[2]));
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors().front().condition;
    int adders = 0, luts = 0;
    for (CDB_ATOM_NODE* n : *f.nl) {
        adders += n->is_lcell_hsadder();
        luts += n->is_lcell_comb();
        if (n->is_lcell_hsadder()) {
            EXPECT_TRUE(f.api->get_atom_legalizer()->is_node_legal(n));
            RUVE_LOC loc;
            // The cells of the first pair were given no location, so an adder without one is
            // accepted here.
            if (f.api->get_fsyn_chip_map()->get_node_location(n->get_id(), &loc)) {
                EXPECT_EQ(loc.x_loc, 5);
                EXPECT_EQ(loc.y_loc, 6);
            }
        }
    }
    EXPECT_EQ(adders, 2);
    // No arithmetic cell may remain, which shows that the adders replaced the chain and do not sit
    // beside it.
    EXPECT_EQ(luts, 0);
    EXPECT_TRUE(f.nl->verify().empty());
    f.expect_adds(4);
}

TEST(RuveLegalizer, LastCellOfAChainAloneAndCellsOfOtherForms) {
    {
        ADDER_FIXTURE f(1);
        f.start();
        // A chain with one cell has no partner to pair with. It still becomes an adder, for a
        // single bit.
        EXPECT_TRUE(f.legalizer->turn_into_high_speed_adder(f.cells[0]));
        int adders = 0;
        for (CDB_ATOM_NODE* n : *f.nl) adders += n->is_lcell_hsadder();
        EXPECT_EQ(adders, 1);
        f.expect_adds(1);
    }
    {
        // The second half is not a complement: no adder, nothing changes.
        ADDER_FIXTURE f(2);
        // CCCC is B itself, where the form that can be converted has NOT B. The wrong mask is in
        // the second cell while the call starts at the first, so the partner has to be checked
        // before anything is changed.
        f.cells[1]->set_lutmask(CDB_LUTMASK(6, (0xCCCCull << 32) | 0xAAAAull), false);
        f.start();
        const size_t before = f.nl->size();
        EXPECT_FALSE(f.legalizer->turn_into_high_speed_adder(f.cells[0]));
        EXPECT_EQ(f.nl->size(), before);
    }
}

// ---------------------------------------------------------------------------
// Benchmark netlists
// ---------------------------------------------------------------------------

// A benchmark netlist imported for the dorrel family, packed and placed by
// the stand-in placer on the smallest grid that holds it, and handed over to
// the engine of the fixture's compile (null, with a failure, otherwise).
std::unique_ptr<LEGALIZER_FIXTURE> placed_fixture(const std::string& path) {
    BLIF_ERROR blif_error;
    std::unique_ptr<CDB_ATOM_NETLIST> netlist = blif_import_file(path, 27, &blif_error);
    if (!netlist) {
        ADD_FAILURE() << blif_error.to_string();
        return nullptr;
    }
    // The placer is used in two stages. Packing and sizing need only the netlist and come first,
    // because the grid side is needed to build the compile. Placing and handing over follow once
    // the engine exists.
    RUVE_HOST_PLACER placer(27, netlist.get());
    std::string error;
    // A grid of 0 stands for a failure of either step, and error then holds the text from the one
    // that failed.
    const int grid = placer.pack(nullptr, &error) ? placer.size_grid(0, &error) : 0;
    if (grid == 0) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    // The netlist is released to the fixture, while the placer goes on working on the same object
    // through the pointer it got earlier. The fixture must therefore stay alive until the
    // placement has been handed over.
    std::unique_ptr<LEGALIZER_FIXTURE> f(new LEGALIZER_FIXTURE(netlist.release(), grid));
    f->start();
    // The failed assertion inside start() has already been recorded, so no further failure is
    // added here.
    if (!f->api) return nullptr;
    RUVE_HOST_ENV* host = dynamic_cast<RUVE_HOST_ENV*>(f->env);
    if (!placer.place(&error) || !placer.hand_over(host, &error)) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    return f;
}

// The netlist text after a width-4 legalization, made in a child process so
// that ids, names and counters start alike ("" on failure).
std::string legalized_text_in_child(const std::string& path) {
    // The name is made before the fork, so it contains the parent's process id and both processes
    // refer to the same file.
    std::string out_path = "ruve_legalizer_child_" + std::to_string(::getpid()) + ".cdb";
    // Buffered output would be copied into the child and could be printed twice, so it is written
    // out first.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        std::unique_ptr<LEGALIZER_FIXTURE> f = placed_fixture(path);
        if (!f) _exit(2);
        f->api->get_atom_legalizer()->set_lut_width(4);
        f->legalizer->legalize_netlist();
        std::string error_text;
        // The child leaves through _exit so that it does not run the exit handlers of the test
        // program it was copied from. The parent treats each non-zero code as a failure; the
        // values 2 and 3 tell a failed setup from a failed save.
        _exit(cdb_save_netlist(*f->nl, out_path, &error_text) ? 0 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that ended by a signal gives an empty text as well, because its status has no
    // regular exit code.
    std::string text = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? physopt_test::read_file(out_path) : "";
    // Two calls from the same test use the same name, so the file of one run must not be left for
    // the next.
    std::remove(out_path.c_str());
    return text;
}

TEST(RuveLegalizerBench, WidthFourLegalizesAndKeepsTheFunction) {
    for (const char* name : {"sha1_k6.blif.gz", "vga_lcd_k6.blif.gz"}) {
        PHYSOPT_REQUIRE_BENCH_FILE_IN_LOOP(path, name);
        std::unique_ptr<LEGALIZER_FIXTURE> placed = placed_fixture(path);
        ASSERT_TRUE(placed) << name;
        LEGALIZER_FIXTURE& f = *placed;
        CUT_ATOM_DORREL_LEGALIZER* cut = f.api->get_atom_legalizer();
        cut->set_lut_width(4);
        // The highest id is taken before legalizing. Cells with a larger id are then known to be
        // additions, and the loop below uses this in both places where it tells new cells from
        // old.
        const int max_before = f.nl->get_max_atom_id();
        MSG_CAPTURE capture;
        EXPECT_GT(f.legalizer->legalize_netlist(), 0);
        for (const MSG_INTERNAL_ERROR_RECORD& e : capture.internal_errors()) ADD_FAILURE() << name << ": " << e.condition << " " << e.file << ":" << e.line;
        RUVE_CHIP_MAP* chip_map = f.api->get_fsyn_chip_map();
        int added = 0;
        for (CDB_ATOM_NODE* n : *f.nl) {
            if (!n->is_lcell_comb() && !n->is_lcell_ff()) continue;
            ASSERT_TRUE(cut->is_node_legal(n)) << name << " " << f.api->get_atom_name(n);
            int driven = 0;
            for (int i = 0; i < 6; ++i) {
                CDB_ATOM_ITERM* t = n->get_input_term_by_type(DB_INPUT_PORT_TYPE(DB_DATA_A + i));
                driven += t && t->has_driver();
            }
            EXPECT_LE(driven, 4);
            if (n->get_id() <= max_before) continue;
            // A new cell feeds, through new cells only, the cell it came from.
            ++added;
            CDB_ATOM_NODE* original = n;
            // The walk follows the first reader from one new cell to the next until it reaches an
            // old id. A cofactor cell that feeds a new selecting cell, for example, takes one more
            // step to arrive at the original. The assertion stops the walk at a cell without
            // readers.
            while (original->get_id() > max_before) {
                CDB_ATOM_OTERM* o = original->get_output_term_by_type(DB_COMB_OUT);
                ASSERT_TRUE(o && o->has_fanout());
                original = o->get_first_fanout()->get_my_node();
            }
            RUVE_LOC mine, theirs;
            // The original keeps its location through legalization, and the new cell must have the
            // same x and y. Other parts of the location are not compared.
            ASSERT_TRUE(chip_map->get_node_location(n->get_id(), &mine));
            ASSERT_TRUE(chip_map->get_node_location(original->get_id(), &theirs));
            EXPECT_EQ(mine.x_loc, theirs.x_loc);
            EXPECT_EQ(mine.y_loc, theirs.y_loc);
        }
        EXPECT_GT(added, 0) << name;
        f.expect_same_function(2000);
        EXPECT_EQ(f.legalizer->legalize_netlist(), 0) << name;
    }
}

TEST(RuveLegalizerBench, DefaultWidthOnlyRefreshesIdsOrRotates) {
    for (const char* name : {"sha1_k6.blif.gz", "vga_lcd_k6.blif.gz"}) {
        PHYSOPT_REQUIRE_BENCH_FILE_IN_LOOP(path, name);
        std::unique_ptr<LEGALIZER_FIXTURE> placed = placed_fixture(path);
        ASSERT_TRUE(placed) << name;
        LEGALIZER_FIXTURE& f = *placed;
        // The counts are taken before the pass because they give the expected result below: each
        // lookup table and each register is handled once.
        const SIM_ATOM_COUNTS counts = sim_count_atoms(*f.nl);
        const size_t before = f.nl->size();
        // One cell's mask has no Moldex LUT: it is rotated instead of refreshed.
        CDB_ATOM_NODE* rejected = nullptr;
        for (CDB_ATOM_NODE* n : *f.nl) {
            CDB_ATOM_ITERM* a = n->is_lcell_comb() ? n->get_input_term_by_type(DB_DATA_A) : nullptr;
            // The chosen cell has a driver on A and a mask that depends on it, so there is a real
            // signal to move to another position.
            if (a && a->has_driver() && !n->get_lutmask(0).is_independent_of(0)) {
                rejected = n;
                break;
            }
        }
        ASSERT_TRUE(rejected);
        const unsigned long long mask = rejected->get_lutmask_value();
        // The rejection applies to the mask value, not to the one cell, so other cells with the
        // same mask are affected too. The expected total stays the same because a rotated cell
        // counts once, just like a refreshed one.
        f.api->get_atom_legalizer()->add_rejected_lutmask(mask);
        MSG_CAPTURE capture;
        EXPECT_EQ(f.legalizer->legalize_netlist(), counts.luts + counts.registers) << name;
        EXPECT_TRUE(capture.internal_errors().empty()) << name;
        // The unchanged size shows that no cell was decomposed at the default width.
        EXPECT_EQ(f.nl->size(), before);
        EXPECT_NE(rejected->get_lutmask_value(), mask);
        EXPECT_TRUE(f.api->get_atom_legalizer()->is_node_legal(rejected));
        f.expect_same_function(2000);
        EXPECT_EQ(f.legalizer->legalize_netlist(), 0) << name;
    }
}

TEST(RuveLegalizerBench, TwoRunsSaveTheSameBytes) {
    PHYSOPT_REQUIRE_BENCH_FILE(path, "sha1_k6.blif.gz");
    const std::string first = legalized_text_in_child(path);
    // Without this check two failed runs would compare equal, since both return an empty text.
    ASSERT_FALSE(first.empty());
    // The second child starts from the same parent as the first, so differences in the bytes would
    // come from the run itself, such as an order that depends on addresses.
    EXPECT_EQ(first, legalized_text_in_child(path));
}

}  // namespace
