// The belvick replay of a dorrel log: rebuilt cells and their masks, the
// high-speed adder pair and the entries that reach it, connection entries,
// clock buffers and the closing sweep, on small family-6 netlists.  Every
// refused entry must leave the netlist as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_log_blv.h"
#include "db/ruve/ruve_net_util.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_env.h"
#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/cut/cut.h"
#include "suite/dev/dev.h"
#include "suite/hdb/hdb.h"
#include "suite/logdb/logdb.h"
#include "suite/msg/msg.h"
#include "suite/sim/sim.h"
#include "tests/ruve/ruve_test_support.h"

namespace {

using ruve_test::add_atom;
using ruve_test::make_comb;
using ruve_test::make_ff;

// The replay's tables, for the tests.
class TEST_LOG : public RUVE_LOG_BLV {
public:
    // The using declarations below lift inherited members into the public section, so a test can
    // seed a table, as the partition test does, or read one without a friend declaration in the
    // replay class.
    explicit TEST_LOG(RUVE_API* api) : RUVE_LOG_BLV(api) {}
    using RUVE_LOG::m_bp_name_to_oterm_map;
    using RUVE_LOG::m_hs_adder_names;
    using RUVE_LOG::m_name_id_to_node_map;
    using RUVE_LOG::m_name_id_to_oterm_map;
    using RUVE_LOG::m_part_name_to_part_id_map;
};

// A function of the LUT data inputs: bit j of s is the value of input j.
typedef int (*LUT_FUNCTION)(int s);
// The complement sets the high bits of the int as well, so the last "& 1" is what keeps the result
// to 0 or 1. For s = 1 it gives 1; for s = 3 the complement of bit 1 clears it.
int fn_a_and_not_b(int s) { return (s & 1) & ~(s >> 1) & 1; }
// Inputs above B are masked off, so s = 4 gives 0 and s = 6 gives 1. The mask built from it
// therefore repeats over the unused inputs, and their values do not matter.
int fn_or_ab(int s) { return (s & 3) != 0; }
int fn_buf_a(int s) { return s & 1; }

// The mask of a function in the dorrel order (entry s at bit s) or in the
// belvick one (entry s at bit 63 - s).
uint64_t mask_of(LUT_FUNCTION f, bool belvick) {
    // The functions cover 64 entries whatever number of inputs the cell really uses. For fn_buf_a
    // the odd entries are set: in dorrel order that is 0xaaaaaaaaaaaaaaaa, and in belvick order
    // entry 1 lands on bit 62, which gives 0x5555555555555555.
    uint64_t mask = 0;
    // The shifted one must be 64 bits wide, because the shift count runs up to 63 in both orders.
    for (int s = 0; s < 64; ++s)
        if (f(s)) mask |= 1ull << (belvick ? 63 - s : s);
    return mask;
}

// A belvick compile that replays a log (read-log setting on, so the edit
// wrapper does not log), filled by the test before build().
class BLV_NET {
public:
    BLV_NET() : m_compile(6, new CDB_ATOM_NETLIST()) {}
    // The log was made on the api of the compile, so it has to go before the compile does. Reverse
    // member order gives the same result; the explicit reset keeps it true if the members are ever
    // moved about.
    ~BLV_NET() { m_log.reset(); }

    CDB_ATOM_NETLIST* netlist() const { return m_compile.get_netlist(); }
    // The order of calls matters: the pin's place in m_inputs is its bit in the row number of
    // truth_table(), so the first input created is bit 0. The stored name has the "top|" prefix
    // because the simulator looks pins up by full name.
    CDB_ATOM_OTERM* input(const std::string& name) {
        CDB_ATOM_NODE* pin =
            add_atom(netlist(), CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_BLV_IO"), "top|" + name, DB_PIN_OUT);
        m_inputs.push_back("top|" + name);
        return pin->get_output_term_by_type(DB_PIN_OUT);
    }
    // Output pins are set up by hand rather than through add_atom(), which is given an output port
    // to create. The source is joined before the pin enters the netlist, and the order of calls
    // decides the output index used by column().
    CDB_ATOM_NODE* output(const std::string& name, CDB_ATOM_OTERM* source) {
        CDB_ATOM_NODE* pin = CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_BLV_IO");
        pin->setup();
        pin->set_instance_name(hdb_get_current_name_mgr()->get_or_create_name("top|" + name));
        pin->add_input_term(DB_IO_DATAIN)->insert_fanin(source);
        netlist()->add_atom(pin);
        return pin;
    }
    // A LUT reading the sources on data inputs A, B, ... in order.
    CDB_ATOM_NODE* lut(const std::string& name, uint64_t mask, std::vector<CDB_ATOM_OTERM*> sources) {
        // The mask must already be in belvick order, since nothing here converts it. An empty
        // source list is allowed and gives a cell without input terms, which the constant test
        // uses.
        CDB_ATOM_NODE* node = make_comb(netlist(), 6, "top|" + name);
        node->set_lutmask(CDB_LUTMASK(6, mask), false);
        // Data ports are reached by adding j to DB_DATA_A, so the source at index 0 goes to A and
        // the one at index 1 to B. A gap cannot be expressed here; tests that need C alone add
        // that term themselves.
        for (size_t j = 0; j < sources.size(); ++j)
            node->add_input_term(DB_INPUT_PORT_TYPE(DB_DATA_A + j))->insert_fanin(sources[j]);
        return node;
    }
    // The default suits plain logic cells. Registers and clock buffers drive other ports, so
    // callers pass DB_REG_OUT or DB_CLKBUF_OUT for those.
    static CDB_ATOM_OTERM* out(CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port = DB_COMB_OUT) {
        return node->get_output_term_by_type(port);
    }
    // A second output of the node, named `name`.
    static CDB_ATOM_OTERM* add_output(CDB_ATOM_NODE* node, DB_OUTPUT_PORT_TYPE port, const std::string& name) {
        // A second output needs a name of its own, because log entries pick the output they take
        // over by name.
        return node->add_output_term(port, 0, hdb_get_current_name_mgr()->get_or_create_name("top|" + name));
    }

    // Call it once, after the cells and pins the replay should find have been made and before
    // log() or api() is used. An ASSERT in here leaves just this function, so the calling test
    // would carry on with null pointers.
    void build() {
        DMGR_UTILITY::get_current_device()->set_migration_partner_family(27);
        // The setting has to be in place before create_env(), which is where the environment is
        // made from the compile's settings.
        m_compile.get_action_point_instance()->set_string_option(ACF_READ_LOG_FILE, "replay.psl");
        m_compile.create_env();
        m_api = ruve_test::api_of(m_compile.get_env());
        ASSERT_NE(m_api, nullptr);
        m_log = std::make_unique<TEST_LOG>(m_api);
        m_log->set_net_util(m_api->get_fsyn_net_util());
        // Ids up to the last one handed out so far count as original. A cell created before this
        // line is thus part of the starting netlist, and one that the replay makes gets a higher
        // id.
        m_log->set_max_original_node_id(CDB_ATOM_NODE::s_next_id - 1);
        m_log->set_revision("7.2");
        // The entries name their sources and old outputs by string, so this map has to exist
        // before the first replay call. It comes last so that it sees the finished netlist.
        m_log->build_name_id_to_oterm_map();
    }
    RUVE_API* api() const { return m_api; }
    TEST_LOG* log() const { return m_log.get(); }
    RUVE_HOST_ENV* env() const { return m_compile.get_env(); }

    // The netlist as its file text.
    std::string text() const {
        // The text serves as a snapshot: tests take it before and after a step and compare the two
        // strings, which shows a change in wiring, masks or names without listing the things to
        // check.
        std::string text;
        std::string error;
        EXPECT_TRUE(cdb_netlist_to_text(*netlist(), &text, &error)) << error;
        return text;
    }
    // The primary outputs for every assignment of the primary inputs.
    std::vector<std::vector<bool>> truth_table() const {
        std::string error;
        // A new simulator is made on each call, so the result shows the netlist as it is now and
        // not as it was before a replay step.
        std::unique_ptr<SIM_NETLIST_SIMULATOR> sim = SIM_NETLIST_SIMULATOR::create(*netlist(), &error);
        std::vector<std::vector<bool>> rows;
        // A netlist that cannot be simulated is recorded as a test failure and gives no rows. The
        // caller then works on an empty table, and column() returns 0.
        if (!sim) {
            ADD_FAILURE() << error;
            return rows;
        }
        // Row a holds the outputs for the assignment in which input i has the value of bit i of a.
        // With inputs a and b, row 1 is a alone, row 2 is b alone and row 3 is both.
        for (int a = 0; a < (1 << m_inputs.size()); ++a) {
            for (size_t i = 0; i < m_inputs.size(); ++i)
                sim->set_input(size_t(sim->find_input(m_inputs[i])), ((a >> i) & 1) != 0);
            // The outputs are read after this call, so that they belong to the inputs just set.
            sim->evaluate();
            std::vector<bool> row;
            for (size_t o = 0; o < sim->get_num_outputs(); ++o) row.push_back(sim->get_output(o));
            rows.push_back(row);
        }
        return rows;
    }
    // The truth table of one output over the inputs, as bits.
    unsigned column(size_t output = 0) const {
        // Row r goes to bit r, so an OR of two inputs, true in rows 1, 2 and 3, reads 0b1110. The
        // result has room for 32 rows, which limits the netlist to five inputs.
        unsigned bits = 0;
        const std::vector<std::vector<bool>> rows = truth_table();
        // An output index beyond the row is skipped and reads as 0, so a missing output looks like
        // a constant low one.
        for (size_t r = 0; r < rows.size(); ++r)
            if (output < rows[r].size() && rows[r][output]) bits |= 1u << r;
        return bits;
    }
    size_t count_combs() const {
        // The bool is added as 0 or 1. Pins, registers and clock buffers are not counted, so a
        // test can state the number of logic cells without regard to the rest of the netlist.
        size_t n = 0;
        for (CDB_ATOM_NODE* node : *netlist()) n += node->is_lcell_comb();
        return n;
    }

private:
    RUVE_HOST_COMPILE m_compile;
    // Stays null until build() has run; the pointer is borrowed from the environment and is not
    // deleted here.
    RUVE_API* m_api = nullptr;
    std::unique_ptr<TEST_LOG> m_log;
    std::vector<std::string> m_inputs;
};

using NODE_INFO = LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO;

// Codes and words are parallel lists, as are the output ports and output names; the refusal tests
// break this on purpose. A code is the log's own input number, 0 for A and 1 for B, not a
// DB_INPUT_PORT_TYPE, while the output ports are given as database port types. The mask is in
// dorrel order. Store type, partition and constant flag keep their defaults until the test sets
// them.
std::unique_ptr<NODE_INFO> node_info(const std::string& name, std::vector<int> codes, std::vector<std::string> words,
                                     uint64_t mask, std::vector<int> out_ports, std::vector<std::string> out_names) {
    auto entry = std::make_unique<NODE_INFO>();
    entry->m_type = LOGDB_FSYN_LOG_OPERATION_STORE_NODE_INFO;
    entry->m_node_name = name;
    entry->m_input_port_type = std::move(codes);
    entry->m_connection_array = std::move(words);
    entry->m_lutmask = mask;
    entry->m_output_port_type = std::move(out_ports);
    entry->m_output_port_name = std::move(out_names);
    return entry;
}

// The internal-error conditions and trace lines of a run, in one list.
std::vector<std::string> reports(const MSG_CAPTURE& capture, const ruve_test::TRACE_CAPTURE& trace) {
    // A refusal may show up either as an internal error or as a trace line. Joining both lists
    // lets one check cover both kinds, so a case needs no field for where its message appears.
    std::vector<std::string> out = ruve_test::error_texts(capture);
    for (const std::string& line : trace.lines()) out.push_back(line);
    return out;
}
// A part of the line is enough, so expected texts can leave out a prefix or use just the failed
// condition.
bool mentions(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

class RuveLogBlvReplay : public ::testing::Test {
protected:
    // A fatal failure in SetUp() makes the framework skip the test body, so no test runs in a
    // directory that could not be set up.
    void SetUp() override { ASSERT_TRUE(m_cwd.ok()); }
    void TearDown() override { m_cwd.remove_contents(); }
    ruve_test::SCOPED_TEMP_CWD m_cwd;
};

}  // namespace

namespace {

// Expects the replay step to refuse its entry (false), to report `message`
// as an internal error or a trace line, and to leave the netlist unchanged.
template <class REPLAY>
void expect_refused(BLV_NET& net, const char* message, REPLAY replay) {
    // The snapshot is taken before the captures start, so a message from writing the text cannot
    // be mistaken for one from the replay.
    const std::string before = net.text();
    // Both captures must exist before replay() is called and live until the reports have been
    // read. The checks are EXPECTs, so in a loop over cases one failure does not hide the cases
    // after it.
    MSG_CAPTURE capture;
    ruve_test::TRACE_CAPTURE trace;
    EXPECT_FALSE(replay()) << message;
    EXPECT_TRUE(mentions(reports(capture, trace), message)) << message;
    EXPECT_EQ(net.text(), before) << message;
}

// ---------------------------------------------------------------------------
// Stored node information
// ---------------------------------------------------------------------------

// in a, b -> x (a or b) -> o
struct OR_NET {
    // The constructor stops short of build(), so a test can still add outputs or cells that should
    // count as part of the original netlist.
    OR_NET() {
        a = net.input("a");
        b = net.input("b");
        x = net.lut("x", mask_of(fn_or_ab, true), {a, b});
        net.output("o", BLV_NET::out(x));
    }
    BLV_NET net;
    CDB_ATOM_OTERM *a, *b;
    CDB_ATOM_NODE* x;
};

TEST_F(RuveLogBlvReplay, RebuiltCellTakesOverTheSameNamedOutputAndTheOldCellGoes) {
    OR_NET s;
    s.net.build();
    // Confirms the starting function: the OR is true in rows 1, 2 and 3. Without it, a wrong
    // starting mask could make the later change meaningless.
    ASSERT_EQ(s.net.column(), 0b1110u);  // rows a + 2b
    // The id is kept because the replay deletes the old cell. After that s.x points to nothing
    // usable, and the lookup by id is the way to show that the cell is gone.
    const int old_id = s.x->get_id();
    // The node name and the output name are both those of the existing cell, which is what makes
    // the entry a replacement. The mask is logged in dorrel order, so the replay has to turn it
    // round.
    auto entry = node_info("top|x", {0, 1}, {"top|a", "top|b"}, mask_of(fn_a_and_not_b, false), {DB_COMB_OUT},
                           {"top|x"});
    ASSERT_TRUE(s.net.log()->reproduce_store_node_info(entry.get()));

    // Row 1, where a is high and b is low, is the one true row. A mask copied over without
    // conversion would give another column.
    EXPECT_EQ(s.net.column(), 0b0010u);  // a and not b, in the belvick bit order
    EXPECT_EQ(s.net.api()->get_atom_from_int_id(old_id), nullptr);
    EXPECT_EQ(s.net.count_combs(), 1u);
    CDB_ATOM_NODE* rebuilt = s.net.log()->get_node_from_string("top|x");
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_NE(rebuilt->get_id(), old_id);
    EXPECT_EQ(rebuilt->get_atom_type(), CDB_ATOM_BLV_LCELL_COMB_ENUM);
    // The output name must lead to the new cell's output as well; later entries that use "top|x"
    // as a source depend on it.
    EXPECT_EQ(s.net.log()->get_oterm_from_string("top|x"), rebuilt->get_output_term_by_type(DB_COMB_OUT));
    EXPECT_EQ(rebuilt->get_input_term_by_type(DB_DATA_B)->get_source(), s.b);
}

TEST_F(RuveLogBlvReplay, LoggedMaskIsConvertedByTheModeOfTheRebuiltCell) {
    // The mode follows the rebuilt cell's wiring: a used sum output makes it
    // arithmetic, a connected input G extended.
    struct CASE {
        const char* what;
        std::vector<int> codes;
        int output_port;
        uint64_t logged;
        uint64_t expected;
    };
    // With six inputs, entry s moves to bit 63 - s, so bit 0 goes to 63. In arithmetic mode the
    // low 16 bits of each 32-bit half are turned round on their own: bits 0 and 32 go to 15 and
    // 47, and the bits 16 to 31 and 48 to 63 are dropped, which leaves 0 in the fourth case. In
    // extended mode bit 0 goes to 15.
    const CASE cases[] = {
        {"all six inputs", {0, 1}, DB_COMB_OUT, 0x1, 1ull << 63},
        {"all six inputs, passes A", {0}, DB_COMB_OUT, mask_of(fn_buf_a, false), mask_of(fn_buf_a, true)},
        {"arithmetic halves", {0, 1}, DB_SUM_OUT, 0x1 | (1ull << 32), 0x8000 | (0x8000ull << 32)},
        {"arithmetic drops the other bits", {0, 1}, DB_SUM_OUT, 0xffff0000ffff0000ull, 0},
        {"extended: first four", {0, 6}, DB_COMB_OUT, 0x1, 0x8000},
    };
    for (const CASE& c : cases) {
        BLV_NET net;
        CDB_ATOM_OTERM* a = net.input("a");
        CDB_ATOM_OTERM* b = net.input("b");
        CDB_ATOM_NODE* x = net.lut("x", 0, {a, b});
        // The output named in the entry must be the one that feeds the pin. The rebuilt cell then
        // inherits its fanout, and for the sum output that fanout is what puts the cell in
        // arithmetic mode.
        CDB_ATOM_OTERM* used = c.output_port == DB_COMB_OUT ? BLV_NET::out(x) : BLV_NET::add_output(x, DB_SUM_OUT, "xs");
        net.output("o", used);
        net.build();
        const std::string used_name = c.output_port == DB_COMB_OUT ? "top|x" : "top|xs";
        std::vector<std::string> words = {"top|a", "top|b"};
        // Shortens the words to the number of codes, since the two lists must match. In the
        // extended case the second word stays but belongs to code 6, so b drives input G instead
        // of B.
        words.resize(c.codes.size());
        auto entry = node_info("top|x", c.codes, words, c.logged, {c.output_port}, {used_name});
        ASSERT_TRUE(net.log()->reproduce_store_node_info(entry.get())) << c.what;
        CDB_ATOM_NODE* rebuilt = net.log()->get_node_from_string("top|x");
        ASSERT_NE(rebuilt, nullptr) << c.what;
        EXPECT_EQ(rebuilt->get_lutmask_value(), c.expected) << c.what;
    }
}

TEST_F(RuveLogBlvReplay, OldCellWithAnotherUsedOutputStaysUnderThatOutputsName) {
    OR_NET s;
    // The sum output gets a reader of its own, while the entry claims the combinational output
    // alone. The old cell therefore still has work to do and may not be deleted.
    CDB_ATOM_OTERM* sum = BLV_NET::add_output(s.x, DB_SUM_OUT, "xs");
    s.net.output("o2", sum);
    s.net.build();
    const int old_id = s.x->get_id();
    auto entry = node_info("top|x", {0}, {"top|a"}, mask_of(fn_buf_a, false), {DB_COMB_OUT}, {"top|x"});
    ASSERT_TRUE(s.net.log()->reproduce_store_node_info(entry.get()));
    // Has to hold before the lines below look into s.x: the same pointer under the old id shows
    // that the cell survived.
    ASSERT_EQ(s.net.api()->get_atom_from_int_id(old_id), s.x);
    // The rebuilt cell now owns the name "top|x", so the old one is renamed after the output it
    // still drives, which keeps the two names apart.
    EXPECT_EQ(s.x->get_instance_name(), sum->get_instance_name());
    EXPECT_FALSE(BLV_NET::out(s.x)->has_fanout());
    EXPECT_TRUE(sum->has_fanout());
    // Output 0 is "o", the first one created. It follows a, which is high in rows 1 and 3.
    EXPECT_EQ(s.net.column(0), 0b1010u);  // o: the rebuilt buffer of a
}

TEST_F(RuveLogBlvReplay, TakingOverACarryOutputCutsTheOldCellsCarryInput) {
    BLV_NET net;
    CDB_ATOM_OTERM* a = net.input("a");
    CDB_ATOM_NODE* head = net.lut("h", 0, {a});
    CDB_ATOM_NODE* k = net.lut("k", mask_of(fn_buf_a, true), {a});
    CDB_ATOM_NODE* sink = net.lut("s", mask_of(fn_buf_a, true), {a});
    // Builds a carry chain h, k, s. The entry below takes the middle link "kc" away from k, while
    // "o" still reads k's combinational output and so keeps k in the netlist.
    k->add_input_term(DB_CARRY_IN)->insert_fanin(BLV_NET::add_output(head, DB_CARRY_OUT, "hc"));
    sink->add_input_term(DB_CARRY_IN)->insert_fanin(BLV_NET::add_output(k, DB_CARRY_OUT, "kc"));
    net.output("o", BLV_NET::out(k));
    net.output("p", BLV_NET::out(sink));
    net.build();
    // The node name is new and the output name is an existing one. Take-over goes by output name,
    // so "kk" replaces k in the chain without having its name.
    auto entry = node_info("top|kk", {0}, {"top|a"}, 0, {DB_CARRY_OUT}, {"top|kc"});
    ASSERT_TRUE(net.log()->reproduce_store_node_info(entry.get()));
    // k no longer passes a carry on, so its carry input is cut from "hc". Its term stays, just
    // unconnected.
    EXPECT_FALSE(k->get_input_term_by_type(DB_CARRY_IN)->is_connected());
    CDB_ATOM_NODE* rebuilt = net.log()->get_node_from_string("top|kk");
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(sink->get_input_term_by_type(DB_CARRY_IN)->get_source(),
              rebuilt->get_output_term_by_type(DB_CARRY_OUT));
}

TEST_F(RuveLogBlvReplay, InputWordsMakeTheTermAndTieOrLeaveItOpen) {
    OR_NET s;
    s.net.build();
    // No output is called "top|n" yet, so nothing is taken over and the cell is an addition. The
    // four words cover an open input, both ties and a named source.
    auto entry = node_info("top|n", {0, 1, 2, 3}, {"DISCONNECT", "VCC", "GND", "top|b"}, 0, {DB_COMB_OUT}, {"top|n"});
    ASSERT_TRUE(s.net.log()->reproduce_store_node_info(entry.get()));
    CDB_ATOM_NODE* n = s.net.log()->get_node_from_string("top|n");
    ASSERT_NE(n, nullptr);
    // The term must exist before it can be asked whether it is connected. An open term and a
    // missing one are different results, and "DISCONNECT" has to give the first.
    ASSERT_NE(n->get_input_term_by_type(DB_DATA_A), nullptr);
    EXPECT_FALSE(n->get_input_term_by_type(DB_DATA_A)->is_connected());
    EXPECT_TRUE(n->get_input_term_by_type(DB_DATA_B)->is_vcc());
    EXPECT_TRUE(n->get_input_term_by_type(DB_DATA_C)->is_gnd());
    EXPECT_EQ(n->get_input_term_by_type(DB_DATA_D)->get_source(), s.b);
    EXPECT_EQ(s.net.count_combs(), 2u);  // the old cell x keeps its output
}

TEST_F(RuveLogBlvReplay, ConstantEntryMapsAnExistingConstantCellOrIsRebuilt) {
    OR_NET s;
    // A cell without inputs and with mask 0 stands for ground. Input C of x reads it, which does
    // not alter the OR, because the mask of x ignores C.
    CDB_ATOM_NODE* gnd = s.net.lut("g", 0, {});
    s.x->add_input_term(DB_DATA_C)->insert_fanin(BLV_NET::out(gnd));
    s.net.build();
    const std::string before = s.net.text();
    // The entry has a node name the netlist does not know, but its output name belongs to the cell
    // g. The constant flag lets the replay settle for g: it builds nothing, and the netlist text
    // stays the same.
    auto known = node_info("top|dz_gnd", {}, {}, 0, {DB_COMB_OUT}, {"top|g"});
    known->m_is_gnd_or_vcc = true;
    ASSERT_TRUE(s.net.log()->reproduce_store_node_info(known.get()));
    EXPECT_EQ(s.net.text(), before);
    EXPECT_EQ(s.net.log()->get_node_from_string("top|g"), gnd);

    // Here the output name is unknown too, so a cell has to be built. A mask of all ones reads the
    // same in either bit order, so the expected value needs no conversion.
    auto unknown = node_info("top|dz_vcc", {}, {}, ~0ull, {DB_COMB_OUT}, {"top|dz_vcc"});
    unknown->m_is_gnd_or_vcc = true;
    ASSERT_TRUE(s.net.log()->reproduce_store_node_info(unknown.get()));
    CDB_ATOM_NODE* rebuilt = s.net.log()->get_node_from_string("top|dz_vcc");
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->get_lutmask_value(), ~0ull);
}

TEST_F(RuveLogBlvReplay, LatchEntrySetsTheRolesWithTheEnableModes) {
    OR_NET s;
    s.net.build();
    // The first three pairs are plain inputs. The last three use the codes again, this time to say
    // which input plays a role: ENABLE0 with code 1 picks B, CLEAR with code 0 picks A, and
    // FEEDBACK with code 2 would pick C, which is tied.
    auto entry = node_info("top|x", {0, 1, 2, 1, 0, 2}, {"top|a", "top|b", "VCC", "ENABLE0", "CLEAR", "FEEDBACK"},
                           mask_of(fn_or_ab, false), {DB_COMB_OUT}, {"top|x"});
    entry->m_store_type = LATCH_NODE;
    ASSERT_TRUE(s.net.log()->reproduce_store_node_info(entry.get()));
    CDB_ATOM_NODE* latch = s.net.log()->get_node_from_string("top|x");
    ASSERT_NE(latch, nullptr);
    const CDB_ATOM_LATCH_INFO* info = cut_get_atom_latch_info(latch);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->get_enable_port(), DB_DATA_B);
    EXPECT_EQ(info->get_enable_mode(), CDB_LATCH_ENABLE_MODE_NORMAL);
    EXPECT_EQ(info->get_clear_port(), DB_DATA_A);
    EXPECT_EQ(info->get_feedback_port(), DB_MAX_INPUT_PORT_TYPE);  // input C is tied: no role
    EXPECT_EQ(info->get_output_port(), DB_COMB_OUT);

    // Differs from the first latch in the enable word: "ENABLE1" gives the inverted mode where
    // "ENABLE0" gave the normal one. Code 0 occurs twice, once as the input and once as the role.
    auto enable1 = node_info("top|y", {0, 0}, {"top|a", "ENABLE1"}, 0, {DB_COMB_OUT}, {"top|y"});
    enable1->m_store_type = LATCH_NODE;
    ASSERT_TRUE(s.net.log()->reproduce_store_node_info(enable1.get()));
    const CDB_ATOM_LATCH_INFO* info1 = cut_get_atom_latch_info(s.net.log()->get_node_from_string("top|y"));
    ASSERT_NE(info1, nullptr);
    EXPECT_EQ(info1->get_enable_mode(), CDB_LATCH_ENABLE_MODE_INVERTED);
}

TEST_F(RuveLogBlvReplay, PartitionNameAndFallbackReference) {
    OR_NET s;
    s.net.build();
    // The name is put into the table by hand, because an entry with an unknown partition name is
    // refused. The id just has to be there; nothing below reads it back.
    s.net.log()->m_part_name_to_part_id_map["p1"] = 1;
    auto entry = node_info("top|n", {}, {}, 0, {DB_COMB_OUT}, {"top|n"});
    entry->m_part_name = "p1";
    ASSERT_TRUE(s.net.log()->reproduce_store_node_info(entry.get()));
    // No source and no old output: inserted next to the last logic cell.
    CDB_ATOM_NODE* n = s.net.log()->get_node_from_string("top|n");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->get_hierarchy(), s.x->get_hierarchy());
}

TEST_F(RuveLogBlvReplay, RefusedNodeInformationChangesNothing) {
    struct CASE {
        const char* message;
        void (*edit)(NODE_INFO*);
    };
    // A case spoils one thing in an otherwise valid entry. Code 11 is unknown to the log, whereas
    // code 9 is known but names a port this cell does not implement. A second code 0 fails because
    // input A already has its term by then, so a half-built cell has to be taken back.
    const CASE cases[] = {
        {"Unable to find the oterm top|nowhere", [](NODE_INFO* e) { e->m_connection_array[1] = "top|nowhere"; }},
        {"This input type not currently supported by the log", [](NODE_INFO* e) { e->m_input_port_type[1] = 11; }},
        {"This input type not currently supported by the log", [](NODE_INFO* e) { e->m_input_port_type[0] = -1; }},
        {"log_entry->m_connection_array.size() == log_entry->m_input_port_type.size()",
         [](NODE_INFO* e) { e->m_connection_array.pop_back(); }},
        {"log_entry->m_output_port_name.size() == log_entry->m_output_port_type.size()",
         [](NODE_INFO* e) { e->m_output_port_name.push_back("top|o"); }},
        {"m_part_name_to_part_id_map.find(log_entry->m_part_name) != m_part_name_to_part_id_map.end()",
         [](NODE_INFO* e) { e->m_part_name = "nowhere"; }},
        {"new_node->implements(port_type) && !new_node->get_input_term_by_type(port_type)",
         [](NODE_INFO* e) { e->m_input_port_type[1] = 0; }},
        {"new_node->implements(port_type) && !new_node->get_input_term_by_type(port_type)",
         [](NODE_INFO* e) { e->m_input_port_type[1] = 9; }},
        {"new_node->implements(port_type) && !new_node->get_output_term_by_type(port_type)",
         [](NODE_INFO* e) { e->m_output_port_type[0] = DB_PIN_OUT; }},
    };
    for (const CASE& c : cases) {
        // A new netlist per case keeps a faulty refusal in one case from spoiling the next.
        OR_NET s;
        s.net.build();
        auto entry = node_info("top|x", {0, 1}, {"top|a", "top|b"}, 0x6, {DB_COMB_OUT}, {"top|x"});
        c.edit(entry.get());
        expect_refused(s.net, c.message, [&] { return s.net.log()->reproduce_store_node_info(entry.get()); });
        // The netlist text does not show the log's tables, so the name is checked apart: it must
        // still lead to the old output.
        EXPECT_EQ(s.net.log()->get_oterm_from_string("top|x"), BLV_NET::out(s.x)) << c.message;
    }
}

TEST_F(RuveLogBlvReplay, RefusedCarryTakeOverAndVirtualIo) {
    {
        BLV_NET net;
        CDB_ATOM_OTERM* a = net.input("a");
        // k drives "kc" but has no carry input term. Taking over a carry output needs that term in
        // order to cut it, so the entry is refused instead of being half applied.
        CDB_ATOM_NODE* k = net.lut("k", 0, {a});
        net.output("o", BLV_NET::add_output(k, DB_CARRY_OUT, "kc"));
        net.build();
        auto entry = node_info("top|kk", {0}, {"top|a"}, 0, {DB_CARRY_OUT}, {"top|kc"});
        expect_refused(net, "orig_iterm", [&] { return net.log()->reproduce_store_node_info(entry.get()); });
    }
    {
        BLV_NET net;
        CDB_ATOM_OTERM* a = net.input("a");
        CDB_ATOM_NODE* vio = a->get_my_node();
        vio->set_bit(CDB_ATOM_BITS_ENUM(41));
        net.build();
        // The entry lists no inputs and no outputs, so the refusal can come from nothing but the
        // node it names.
        auto entry = node_info("top|a", {}, {}, 0, {}, {});
        expect_refused(net, "reproduce_store_node_info() should never occur for VIOs!",
                       [&] { return net.log()->reproduce_store_node_info(entry.get()); });
    }
}

// ---------------------------------------------------------------------------
// High-speed adders
// ---------------------------------------------------------------------------

// Inputs a..d and the belvick cells that drive the adder's output names.
struct ADDER_NET {
    ADDER_NET() {
        for (const char* name : {"a", "b", "c", "d"}) in.push_back(net.input(name));
        // The three buffers have the names of the adder's outputs and feed a pin each. They are
        // placeholders for the adder to replace, and their fanout is what the new cells must
        // inherit.
        s0 = net.lut("s0", mask_of(fn_buf_a, true), {in[0]});
        s1 = net.lut("s1", mask_of(fn_buf_a, true), {in[1]});
        co = net.lut("co", mask_of(fn_buf_a, true), {in[2]});
        net.output("o0", BLV_NET::out(s0));
        net.output("o1", BLV_NET::out(s1));
        net.output("o2", BLV_NET::out(co));
    }
    // The dorrel adder "top|add": inputs 11 to 14 from a..d, carry input 103
    // tied as `carry_word`, outputs 437, 438, 43 on the belvick names and the
    // internal carry 44.
    static std::unique_ptr<NODE_INFO> entry(const std::string& carry_word = "GND") {
        // The fifth code, 9, is the carry input. The fourth output name has no cell in the
        // netlist, unlike the first three, as it stands for the carry between the two halves.
        auto e = node_info("top|add", {0, 1, 2, 3, 9}, {"top|a", "top|b", "top|c", "top|d", carry_word}, 0,
                           {DB_SUM_OUT0, DB_SUM_OUT1, DB_COUT0, DB_COUT1},
                           {"top|s0", "top|s1", "top|co", "top|add_c~cout1"});
        // Without this store type the entry would be taken as a single ordinary cell.
        e->m_store_type = HS_ADDER_NODE;
        return e;
    }
    // Looked up on each call, because the cells do not exist before the adder entry has been
    // replayed; until then the result is null.
    CDB_ATOM_NODE* first() const { return net.log()->get_node_from_string("top|add_HS_ADDER_NODE1"); }
    CDB_ATOM_NODE* second() const { return net.log()->get_node_from_string("top|add_HS_ADDER_NODE2"); }

    BLV_NET net;
    std::vector<CDB_ATOM_OTERM*> in;
    CDB_ATOM_NODE *s0, *s1, *co;
};

TEST_F(RuveLogBlvReplay, AdderBecomesTwoChainedCellsThatTakeOverItsOutputs) {
    ADDER_NET s;
    s.net.build();
    auto entry = ADDER_NET::entry();
    ASSERT_TRUE(s.net.log()->reproduce_store_node_info(entry.get()));
    CDB_ATOM_NODE* first = s.first();
    CDB_ATOM_NODE* second = s.second();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Operands a and b go to D and F of the first cell, c and d to the same ports of the second.
    // The carry output of the first feeds the second, so the two cells act as one two-bit adder.
    struct INPUT {
        CDB_ATOM_NODE* cell;
        DB_INPUT_PORT_TYPE port;
        CDB_ATOM_OTERM* source;
    };
    const INPUT inputs[] = {{first, DB_DATA_D, s.in[0]},
                            {first, DB_DATA_F, s.in[1]},
                            {second, DB_DATA_D, s.in[2]},
                            {second, DB_DATA_F, s.in[3]},
                            {second, DB_CARRY_IN, first->get_output_term_by_type(DB_CARRY_OUT)}};
    for (const INPUT& i : inputs) {
        ASSERT_NE(i.cell->get_input_term_by_type(i.port), nullptr) << i.port;
        EXPECT_EQ(i.cell->get_input_term_by_type(i.port)->get_source(), i.source) << i.port;
    }
    EXPECT_TRUE(first->get_input_term_by_type(DB_CARRY_IN)->is_gnd());
    // The logged name was "top|add_c~cout1"; the cell's output is named without the "~cout1"
    // ending.
    EXPECT_EQ(first->get_output_term_by_type(DB_CARRY_OUT)->get_instance_name()->get_short_hpath(), "top|add_c");
    EXPECT_EQ(second->get_output_term_by_type(DB_CARRY_OUT)->get_instance_name()->get_short_hpath(), "top|co");
    for (CDB_ATOM_NODE* cell : {first, second}) {
        // With no data input tied, both cells have the same mask: 0x00ff in the low half for D and
        // 0xff00 in the high half for F.
        EXPECT_EQ(cell->get_lutmask_value(), 0xff | (0xff00ull << 32));
        // The first cell is checked on its sum, which must now drive "o0", and the second on its
        // carry, which must drive "o2".
        EXPECT_TRUE(cell->get_output_term_by_type(cell == first ? DB_SUM_OUT : DB_CARRY_OUT)->has_fanout());
    }
    // The replaced cells are gone; the adder's own name reaches no node.
    EXPECT_EQ(s.net.count_combs(), 2u);
    // The adder's name is kept in a separate set, since no single cell answers to it. Later
    // entries use that set to find out that they mean the pair.
    EXPECT_EQ(s.net.log()->get_node_from_string("top|add"), nullptr);
    EXPECT_EQ(s.net.log()->get_hs_adder_names().count("top|add"), 1u);

    // A second description of the same adder changes nothing.
    const std::string before = s.net.text();
    ASSERT_TRUE(s.net.log()->reproduce_store_node_info(entry.get()));
    EXPECT_EQ(s.net.text(), before);
}

TEST_F(RuveLogBlvReplay, AdderMasksFollowTiedInputsWhenBuiltAndWhenReconnected) {
    ADDER_NET s;
    s.net.build();
    auto entry = ADDER_NET::entry();
    entry->m_connection_array[0] = "VCC";  // first cell, port 14
    entry->m_connection_array[3] = "VCC";  // second cell, port 16
    ASSERT_TRUE(s.net.log()->reproduce_store_node_info(entry.get()));
    // A tied operand is folded into its half of the mask. With a high, the low half of the first
    // cell goes from 0x00ff to 0xffff; with d high, the high half of the second goes from 0xff00
    // to 0. The halves for b and c stay as they were.
    EXPECT_EQ(s.first()->get_lutmask_value(), 0xffff | (0xff00ull << 32));
    EXPECT_EQ(s.second()->get_lutmask_value(), 0xff);
    EXPECT_FALSE(s.first()->get_input_term_by_type(DB_DATA_D)->is_connected());  // the tie is in the mask

    // A connection entry recomputes the masks from the ties it makes.
    LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_RAM connection;
    connection.m_type = LOGDB_FSYN_LOG_OPERATION_ADD_REMOVE_CONNECTION_RAM;
    connection.m_node_name = "top|add";
    // The three lists are parallel. A belongs to the first cell and D to the second; "UNCHANGED"
    // leaves b alone, so the first cell keeps 0xff00 in its high half.
    connection.m_sources = {"VCC", "GND", "UNCHANGED"};
    connection.m_port_types = {DB_DATA_A, DB_DATA_D, DB_DATA_B};
    connection.m_port_indices = {0, 0, 0};
    // Goes in by the general connection call with the adder's name. No node is called that, so the
    // replay has to pass the entry on to the pair.
    ASSERT_TRUE(s.net.log()->reproduce_add_remove_connection(&connection));
    EXPECT_EQ(s.first()->get_lutmask_value(), 0 | (0xff00ull << 32));
    // d is now low instead of high, so the high half goes from 0 to 0xffff. c is still a signal
    // and keeps 0x00ff.
    EXPECT_EQ(s.second()->get_lutmask_value(), 0xff | (0xffffull << 32));
}

TEST_F(RuveLogBlvReplay, AdderEntriesReachTheMatchingCellOfThePair) {
    ADDER_NET s;
    s.net.build();
    auto adder = ADDER_NET::entry();
    ASSERT_TRUE(s.net.log()->reproduce_store_node_info(adder.get()));
    TEST_LOG* log = s.net.log();
    // The adder's B is F of the first cell, its C is D of the second, and its carry input sits on
    // the first. The terms are fetched once, since the entries below change them in place; the
    // last entry removes one of them.
    CDB_ATOM_ITERM* b_term = s.first()->get_input_term_by_type(DB_DATA_F);
    CDB_ATOM_ITERM* c_term = s.second()->get_input_term_by_type(DB_DATA_D);
    CDB_ATOM_ITERM* carry = s.first()->get_input_term_by_type(DB_CARRY_IN);

    LOGDB_FSYN_LOG_ENTRY_SET_INVERT set_invert;
    set_invert.m_node_name = "top|add";
    set_invert.m_port_type = DB_DATA_B;
    ASSERT_TRUE(log->reproduce_set_invert_for_hs_adder(&set_invert));
    EXPECT_TRUE(b_term->is_inverted());
    LOGDB_FSYN_LOG_ENTRY_CLEAR_INVERT clear_invert;
    clear_invert.m_node_name = "top|add";
    clear_invert.m_port_type = DB_DATA_B;
    ASSERT_TRUE(log->reproduce_clear_invert_for_hs_adder(&clear_invert));
    EXPECT_FALSE(b_term->is_inverted());

    LOGDB_FSYN_LOG_ENTRY_SET_GLOBAL set_global;
    set_global.m_node_name = "top|add";
    set_global.m_port_type = DB_DATA_C;
    set_global.m_global_type = 3;
    ASSERT_TRUE(log->reproduce_set_global_for_hs_adder(&set_global));
    EXPECT_EQ(c_term->get_global_type(), 3);
    LOGDB_FSYN_LOG_ENTRY_CLEAR_GLOBAL clear_global;
    clear_global.m_node_name = "top|add";
    clear_global.m_port_type = DB_DATA_C;
    ASSERT_TRUE(log->reproduce_clear_global_for_hs_adder(&clear_global));
    EXPECT_EQ(c_term->get_global_type(), 0);

    // Logged inversions stay on the carry inputs only.
    LOGDB_FSYN_LOG_ENTRY_SET_ITERM_PROPERTIES properties;
    properties.m_node_name = "top|add";
    properties.m_invert = true;
    properties.m_port_type = DB_DATA_B;
    ASSERT_TRUE(log->reproduce_set_iterm_properties_for_hs_adder(&properties));
    EXPECT_FALSE(b_term->is_inverted());
    properties.m_port_type = DB_CIN0;
    // A ground tie has the invert flag set by itself. Clearing it first makes the check after the
    // entry show what the entry did.
    carry->clear_invert();
    ASSERT_TRUE(log->reproduce_set_iterm_properties_for_hs_adder(&properties));
    EXPECT_TRUE(carry->is_inverted());

    LOGDB_FSYN_LOG_ENTRY_SET_CONNECTED_TO_DELAY_CHAIN chain;
    chain.m_node_name = "top|add";
    chain.m_port_type = DB_DATA_C;
    chain.m_value = true;
    ASSERT_TRUE(log->reproduce_set_connected_to_delay_chain_for_hs_adder(&chain));
    EXPECT_TRUE(c_term->is_connected_to_delay_chain(DB_PAD_TO_CORE));
    LOGDB_FSYN_LOG_ENTRY_RESET_DELAY_CHAIN reset;
    reset.m_node_name = "top|add";
    reset.m_port_type = DB_DATA_C;
    ASSERT_TRUE(log->reproduce_reset_delay_chain_for_hs_adder(&reset));
    EXPECT_FALSE(c_term->is_connected_to_delay_chain(DB_PAD_TO_CORE));

    // A port the pair does not have is reported and passed over.
    MSG_CAPTURE capture;
    set_invert.m_port_type = DB_DATA_E;
    // The pair has data ports A to D and no E. The call still returns true, so one such entry does
    // not stop the replay; the report is the sign that it had no effect.
    EXPECT_TRUE(log->reproduce_set_invert_for_hs_adder(&set_invert));
    EXPECT_EQ(capture.internal_error_count("Unsupported port type"), 1);

    LOGDB_FSYN_LOG_ENTRY_REPLACE_INPUT_TERM_BY_TYPE replace;
    replace.m_node_name = "top|add";
    replace.m_port_type = DB_DATA_C;
    ASSERT_TRUE(log->reproduce_replace_input_term_by_type_for_hs_adder(&replace));
    // The term is looked up again because c_term may no longer be used: the entry took it off the
    // cell.
    EXPECT_EQ(s.second()->get_input_term_by_type(DB_DATA_D), nullptr);
}

TEST_F(RuveLogBlvReplay, AdderEntriesWithoutTheirCellsOrSources) {
    ADDER_NET s;
    s.net.build();
    TEST_LOG* log = s.net.log();
    // Before the adder is built: refused, except the connection entry.
    LOGDB_FSYN_LOG_ENTRY_SET_INVERT set_invert;
    set_invert.m_node_name = "top|add";
    set_invert.m_port_type = DB_DATA_A;
    // An entry for a pin property cannot be applied without both cells, so it fails. The
    // connection entry just below differs: it leaves a trace line and reports success.
    expect_refused(s.net, "node_a && node_b", [&] { return log->reproduce_set_invert_for_hs_adder(&set_invert); });
    LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_RAM connection;
    connection.m_node_name = "top|add";
    {
        ruve_test::TRACE_CAPTURE trace;
        EXPECT_TRUE(log->reproduce_add_remove_connection_for_hs_adder(&connection));
        EXPECT_TRUE(mentions(trace.lines(), "Waning: Can't find the hs adder nodes for top|add"));
    }
    // Inputs and outputs that do not resolve refuse the build; nothing is made.
    struct CASE {
        const char* message;
        void (*edit)(NODE_INFO*);
    };
    // "DISCONNECT" on a data input is looked up like a signal name and fails. Code 12 is no adder
    // input, and the third output must exist in the netlist, unlike the internal carry, which
    // needs no old output.
    const CASE cases[] = {
        {"Unable to find the oterm DISCONNECT", [](NODE_INFO* e) { e->m_connection_array[1] = "DISCONNECT"; }},
        {"Unrecognized input port type for hs adder", [](NODE_INFO* e) { e->m_input_port_type[1] = 12; }},
        {"Warning: Can't find the oterm top|nowhere", [](NODE_INFO* e) { e->m_output_port_name[2] = "top|nowhere"; }},
        {"m_part_name_to_part_id_map.find(log_entry->m_part_name) != m_part_name_to_part_id_map.end()",
         [](NODE_INFO* e) { e->m_part_name = "nowhere"; }},
    };
    // One netlist serves the whole loop, which works because a refused entry leaves it unchanged.
    // The valid entry after the loop then shows that nothing was left behind to block the build.
    for (const CASE& c : cases) {
        auto entry = ADDER_NET::entry();
        c.edit(entry.get());
        expect_refused(s.net, c.message, [&] { return log->reproduce_store_node_info(entry.get()); });
        // A name left in the set would make a later, valid entry look like the second description
        // of a finished adder.
        EXPECT_EQ(log->get_hs_adder_names().count("top|add"), 0u) << c.message;
    }
    // The carry input of the second cell may stay open: "DISCONNECT" there is no name.
    auto entry = ADDER_NET::entry();
    // Code 10 is the carry input of the second cell. It is wired from the first cell in any case,
    // so the word is not looked up and the link between the two stays.
    entry->m_input_port_type.push_back(10);
    entry->m_connection_array.push_back("DISCONNECT");
    ASSERT_TRUE(log->reproduce_store_node_info(entry.get()));
    EXPECT_EQ(s.second()->get_input_term_by_type(DB_CARRY_IN)->get_source(),
              s.first()->get_output_term_by_type(DB_CARRY_OUT));
}

// ---------------------------------------------------------------------------
// Connection entries
// ---------------------------------------------------------------------------

using CONNECTION = LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION;

// in a, b -> y (A from a, B tied to ground, C from b inverted) -> r -> o
struct WIRE_NET {
    WIRE_NET() {
        a = net.input("a");
        b = net.input("b");
        y = net.lut("y", mask_of(fn_buf_a, true), {a});
        // The three inputs give three starting states: a plain source, a ground tie, which has its
        // invert flag set, and an inverted source. The mask looks at A alone, so B and C can
        // change freely.
        y->add_input_term(DB_DATA_B)->set_gnd();
        CDB_ATOM_ITERM* c = y->add_input_term(DB_DATA_C);
        c->insert_fanin(b);
        c->set_invert();
        r = make_ff(net.netlist(), 6, "top|r");
        r->add_input_term(DB_REGIN)->insert_fanin(BLV_NET::out(y));
        net.output("o", BLV_NET::out(r, DB_REG_OUT));
    }
    // A new entry has its slots at "UNCHANGED", so a test writes just the slots it is about. The
    // slot number is the input code: 0 is A, 1 is B, 2 is C.
    std::unique_ptr<CONNECTION> comb_entry() const {
        auto entry = std::make_unique<LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_LCELL_COMB>();
        entry->m_node_name = "top|y";
        return entry;
    }
    // Registers have an entry type with a slot numbering of its own, in which slot 1 is the data
    // input.
    std::unique_ptr<CONNECTION> ff_entry() const {
        auto entry = std::make_unique<LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_LCELL_FF>();
        entry->m_node_name = "top|r";
        return entry;
    }
    CDB_ATOM_ITERM* term(DB_INPUT_PORT_TYPE port) const { return y->get_input_term_by_type(port); }

    BLV_NET net;
    CDB_ATOM_OTERM *a, *b;
    CDB_ATOM_NODE *y, *r;
};

TEST_F(RuveLogBlvReplay, ConnectionWordsRewireTheLogicCell) {
    struct CASE {
        int slot;
        const char* word;
        const char* revision;
        DB_INPUT_PORT_TYPE port;
        // expected state of the term: its source (by input name, "" none),
        // connected, inverted
        const char* source;
        bool connected;
        bool inverted;
    };
    // The last case needs the older revision: "~GND" is accepted as ground under 6.0, while under
    // 7.2 it is looked up as a signal name and refused.
    const CASE cases[] = {
        {0, "DISCONNECT", "7.2", DB_DATA_A, "", false, false},
        {2, "DISCONNECT", "7.2", DB_DATA_C, "", false, false},  // the invert flag goes too
        {1, "top|a", "7.2", DB_DATA_B, "a", true, false},       // a ground tie loses its invert flag
        {2, "top|a", "7.2", DB_DATA_C, "a", true, true},        // a real source keeps it
        {0, "VCC", "7.2", DB_DATA_A, "", true, false},
        {0, "GND", "7.2", DB_DATA_A, "", true, true},
        {0, "~GND", "6.0", DB_DATA_A, "", true, true},
    };
    for (const CASE& c : cases) {
        WIRE_NET s;
        s.net.build();
        // Replaces the revision that build() set, so it must come after build() and before the
        // replay.
        s.net.log()->set_revision(c.revision);
        auto entry = s.comb_entry();
        entry->m_connection_array[c.slot] = c.word;
        ASSERT_TRUE(s.net.log()->reproduce_add_remove_connection(entry.get())) << c.word;
        CDB_ATOM_ITERM* iterm = s.term(c.port);
        ASSERT_NE(iterm, nullptr) << c.word;
        const CDB_ATOM_OTERM* expected = std::string(c.source) == "a" ? s.a : nullptr;
        // An open input and a tied one both have no source. The connected flag tells those two
        // apart, and the invert flag then tells ground from VCC.
        EXPECT_EQ(iterm->get_source(), expected) << c.word << " slot " << c.slot;
        EXPECT_EQ(iterm->is_connected(), c.connected) << c.word << " slot " << c.slot;
        EXPECT_EQ(iterm->is_inverted(), c.inverted) << c.word << " slot " << c.slot;
    }
}

TEST_F(RuveLogBlvReplay, UnchangedEntryAndRegisterGroundToTheConstantCell) {
    WIRE_NET s;
    s.net.build();
    const std::string before = s.net.text();
    auto unchanged = s.comb_entry();
    ASSERT_TRUE(s.net.log()->reproduce_add_remove_connection(unchanged.get()));
    EXPECT_EQ(s.net.text(), before);

    auto ground = s.ff_entry();
    ground->m_connection_array[1] = "GND";  // register code 1: the data input
    ASSERT_TRUE(s.net.log()->reproduce_add_remove_connection(ground.get()));
    CDB_ATOM_ITERM* data = s.r->get_input_term_by_type(DB_REGIN);
    ASSERT_NE(data->get_source(), nullptr);
    // On a register the ground word gives a real connection to the output of the environment's
    // constant cell, where a logic cell would get a tie on the term.
    EXPECT_EQ(data->get_source()->get_my_node(), s.net.env()->get_constant_node(-1));
    EXPECT_EQ(data->get_source()->get_port_type(), DB_COMB_OUT);
}

TEST_F(RuveLogBlvReplay, MissingNodeIsPassedOverAndABoundaryPortInputIsLeftAlone) {
    WIRE_NET s;
    // Declared before the scope object that uses it, so the manager outlives its registration.
    BPM_BOUNDARY_PORT_MANAGER manager;
    ruve_test::SCOPED_BPM scoped(&manager);
    s.net.build();
    // Marks input A as belonging to a boundary port. In the wiring test the same "DISCONNECT" on
    // slot 0 cuts this input; here the mark must stop it.
    manager.set_iterm_boundary_port_id(s.term(DB_DATA_A), manager.add_boundary_port(0, true, 0));
    const std::string before = s.net.text();
    auto entry = s.comb_entry();
    entry->m_connection_array[0] = "DISCONNECT";
    ASSERT_TRUE(s.net.log()->reproduce_add_remove_connection(entry.get()));
    EXPECT_EQ(s.term(DB_DATA_A)->get_source(), s.a);
    // The same entry now names an unknown node. It counts as success, so a node that has gone does
    // not end the replay.
    entry->m_node_name = "top|nowhere";
    ASSERT_TRUE(s.net.log()->reproduce_add_remove_connection(entry.get()));
    EXPECT_EQ(s.net.text(), before);
}

TEST_F(RuveLogBlvReplay, RefusedConnectionEntryAppliesNoSlot) {
    struct CASE {
        const char* message;
        void (*edit)(CONNECTION*);
        bool on_register;
    };
    // The first and third cases pair a valid slot with a later bad one. Slot 0 must stay
    // connected, which shows that the whole entry is checked before a slot is applied. Too few and
    // too many slots are both refused.
    const CASE cases[] = {
        // Slot 0 would be applied first: the later unknown source refuses the whole entry.
        {"Add/remove connection could not find the oterm top|nowhere",
         [](CONNECTION* e) {
             e->m_connection_array[0] = "DISCONNECT";
             e->m_connection_array[3] = "top|nowhere";
         },
         false},
        {"Add/remove connection could not find the oterm ~GND",
         [](CONNECTION* e) { e->m_connection_array[0] = "~GND"; }, false},
        {"iterm",
         [](CONNECTION* e) {
             e->m_connection_array[0] = "DISCONNECT";
             e->m_connection_array[4] = "VCC";  // input E has no term
         },
         false},
        {"m_connection_array.size()", [](CONNECTION* e) { e->m_connection_array.pop_back(); }, false},
        {"m_connection_array.size()", [](CONNECTION* e) { e->m_connection_array.resize(11, "UNCHANGED"); }, true},
        {"Register top|r has a VCC sload", [](CONNECTION*) {}, true},
    };
    for (const CASE& c : cases) {
        WIRE_NET s;
        // The obstacle of this case is in the netlist and not in the entry, so it has to be added
        // before build(). The message text picks out the case.
        if (std::string(c.message).find("sload") != std::string::npos)
            s.r->add_input_term(DB_SYNCH_LOAD)->set_vcc();
        s.net.build();
        auto entry = c.on_register ? s.ff_entry() : s.comb_entry();
        c.edit(entry.get());
        expect_refused(s.net, c.message, [&] { return s.net.log()->reproduce_add_remove_connection(entry.get()); });
    }
}

// ---------------------------------------------------------------------------
// Clock buffers
// ---------------------------------------------------------------------------

// clk -> gclk (belvick clock buffer, type 4) -> r's clock; en on the buffer's input 7 when asked
struct CLOCK_NET {
    // The enable pin is created after clk and d, so the buffers with and without it share the same
    // first two inputs.
    explicit CLOCK_NET(bool enable) {
        clk = net.input("clk");
        CDB_ATOM_OTERM* d = net.input("d");
        buffer = CUT_CLKBUF_UTIL::create_clkbuf_atom(nullptr, CDB_CLKBUF_CLOCK_TYPE_4, 6);
        add_atom(net.netlist(), buffer, "top|gclk", DB_CLKBUF_OUT);
        buffer->add_input_term(DB_CLKBUF_IN)->insert_fanin(clk);
        if (enable) buffer->add_input_term(DB_CLOCK_ENABLE)->insert_fanin(net.input("en"));
        r = make_ff(net.netlist(), 6, "top|r");
        r->add_input_term(DB_REGIN)->insert_fanin(d);
        r->add_input_term(DB_CLOCK)->insert_fanin(BLV_NET::out(buffer, DB_CLKBUF_OUT));
        net.output("o", BLV_NET::out(r, DB_REG_OUT));
    }
    // Node name and output name are the same string. An empty second source means that the entry
    // names no signal for the buffer's input 7.
    static std::unique_ptr<LOGDB_FSYN_LOG_ENTRY_CONFIRM_CLKBUF> entry(const std::string& output, int type,
                                                                      const std::string& second = std::string()) {
        auto e = std::make_unique<LOGDB_FSYN_LOG_ENTRY_CONFIRM_CLKBUF>();
        e->m_node_name = output;
        e->m_output_name = output;
        e->m_clock_source = "top|clk";
        e->m_second_source = second;
        e->m_clock_type = type;
        return e;
    }
    size_t count_buffers() const {
        size_t n = 0;
        for (CDB_ATOM_NODE* node : *net.netlist()) n += node->is_clkbuf();
        return n;
    }
    BLV_NET net;
    CDB_ATOM_OTERM* clk;
    CDB_ATOM_NODE *buffer, *r;
};

TEST_F(RuveLogBlvReplay, ConfirmedClockBufferIsFoundMatchedOrCreated) {
    {
        CLOCK_NET s(false);
        s.net.build();
        const std::string before = s.net.text();
        // The type differs from the buffer's, 5 against 4, and still nothing happens, because the
        // name alone settles it.
        auto known = CLOCK_NET::entry("top|gclk", 5);  // the name exists: nothing to do
        ASSERT_TRUE(s.net.log()->reproduce_confirm_clkbuf(known.get()));
        // The name is new, but clock source, type and the absent input 7 agree with the existing
        // buffer. The new name is mapped to that buffer's output and no cell is made.
        auto same = CLOCK_NET::entry("top|mx_clk", 4);
        ASSERT_TRUE(s.net.log()->reproduce_confirm_clkbuf(same.get()));
        EXPECT_EQ(s.net.text(), before);
        EXPECT_EQ(s.net.log()->get_oterm_from_string("top|mx_clk"), BLV_NET::out(s.buffer, DB_CLKBUF_OUT));
    }
    struct CASE {
        const char* what;
        bool enable;    // the buffer has a named input 7
        int type;
        const char* second;
    };
    // In each of these the existing buffer differs from the entry in one point, which is enough to
    // rule it out as a match.
    const CASE created[] = {
        {"other clock type", false, 5, ""},
        {"input 7 named but the buffer has none", false, 4, "top|clk"},
        {"the buffer's input 7 is named, the entry's is not", true, 4, ""},
    };
    for (const CASE& c : created) {
        CLOCK_NET s(c.enable);
        s.net.build();
        auto entry = CLOCK_NET::entry("top|mx_clk", c.type, c.second);
        ASSERT_TRUE(s.net.log()->reproduce_confirm_clkbuf(entry.get())) << c.what;
        // The old buffer is kept beside the new one, as the register still reads it.
        EXPECT_EQ(s.count_buffers(), 2u) << c.what;
        CDB_ATOM_NODE* made = s.net.log()->get_node_from_string("top|mx_clk");
        ASSERT_NE(made, nullptr) << c.what;
        EXPECT_EQ(made->get_atom_type(), CDB_ATOM_BLV_CLKBUF_ENUM) << c.what;
        EXPECT_EQ(int(CUT_CLKBUF_UTIL::get_clock_type(made)), c.type) << c.what;
        EXPECT_EQ(made->get_input_term_by_type(DB_CLKBUF_IN)->get_source(), s.clk) << c.what;
        EXPECT_EQ(s.net.log()->get_oterm_from_string("top|mx_clk"), made->get_output_term_by_type(DB_CLKBUF_OUT))
            << c.what;
        // The new cell must also be known to the api by its id, not just to the log by its name.
        EXPECT_EQ(s.net.api()->get_atom_from_int_id(made->get_id()), made) << c.what;
    }
    // The empty string selects the case with an unknown clock source, the other string the one
    // with an unknown second source. Type 5 keeps the existing buffer from matching, so the replay
    // has to try to create one.
    for (const char* second : {"", "top|nowhere"}) {
        CLOCK_NET s(false);
        s.net.build();
        auto entry = CLOCK_NET::entry("top|mx_clk", 5, second);
        if (!*second) entry->m_clock_source = "top|nowhere";
        const std::string before = s.net.text();
        EXPECT_FALSE(s.net.log()->reproduce_confirm_clkbuf(entry.get()));
        EXPECT_EQ(s.net.text(), before);
        EXPECT_EQ(s.count_buffers(), 1u);
    }
}

// ---------------------------------------------------------------------------
// The closing sweep
// ---------------------------------------------------------------------------

TEST_F(RuveLogBlvReplay, SweepPropagatesConstantsAndRemovesNodesOnlyWhenAsked) {
    for (bool remove : {false, true}) {
        BLV_NET net;
        CDB_ATOM_OTERM* a = net.input("a");
        // Nothing reads this cell, so it is the candidate for removal. It is followed by id,
        // because the pointer is of no use once the sweep has deleted it.
        CDB_ATOM_NODE* dead = net.lut("dead", mask_of(fn_buf_a, true), {a});
        CDB_ATOM_NODE* x = net.lut("x", mask_of(fn_or_ab, true), {a});
        // With B high the OR is constantly 1, so x no longer depends on a. The tie has to be
        // folded in both rounds, while the dead cell may go in the second round alone.
        x->add_input_term(DB_DATA_B)->set_vcc();  // a tie the propagation folds
        net.output("o", BLV_NET::out(x));
        net.build();
        const int dead_id = dead->get_id();
        const unsigned before = net.column();
        net.log()->run_netlist_sweeper(remove);
        // Whatever the sweep folds or removes, the output must keep its function.
        EXPECT_EQ(net.column(), before) << remove;
        EXPECT_EQ(net.api()->get_atom_from_int_id(dead_id) != nullptr, !remove) << remove;
        CDB_ATOM_ITERM* tie = x->get_input_term_by_type(DB_DATA_B);
        // The sweep may either take the term away or leave it open, and both count as folded.
        EXPECT_FALSE(tie && tie->is_connected()) << remove;
    }
}

}  // namespace
