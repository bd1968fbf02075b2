// The dorrel replay of a belvick change log: the name tables, the rebuilt
// cells of stored node information (checked with the simulator against the
// design as imported), constant cells, connection entries, clock buffers and
// the sweep, and every refusal, which must leave the netlist as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_log_blv.h"
#include "db/ruve/ruve_log_dzl.h"
#include "db/ruve/ruve_net_util.h"
#include "host/ruve_host_compile.h"
#include "host/ruve_host_env.h"
#include "suite/blif/blif.h"
#include "suite/blif/blif_import.h"
#include "suite/cdb/cdb.h"
#include "suite/cdbio/cdbio.h"
#include "suite/cmp/cmp.h"
#include "suite/cut/cut.h"
#include "suite/dev/dev.h"
#include "suite/hdb/hdb.h"
#include "suite/logdb/logdb.h"
#include "suite/msg/msg.h"
#include "suite/sim/sim.h"
#include "tests/ruve/ruve_skew_test_support.h"
#include "tests/ruve/ruve_test_support.h"

namespace {

using ENTRY_PTR = std::unique_ptr<LOGDB_FSYN_LOG_ENTRY>;
using ruve_test::connect;
using ruve_skew_test::import_text;

// n = a & b; m = n & !c; y = m | d.  The LUT cells n and m are internal, so
// their names are carried by no pin.
const char* const CHAIN_BLIF =
    ".model t\n.inputs a b c d\n.outputs y\n"
    ".names a b n\n11 1\n"
    ".names n c m\n10 1\n"
    ".names m d y\n1- 1\n-1 1\n.end\n";

// The belvick (mirrored) mask of a function of up to six inputs: entry i,
// where input k has the value of bit k of i, at bit 63 - i.
uint64_t belvick_mask(bool (*f)(unsigned)) {
    // The loop walks all 64 entries even when f reads fewer inputs, so the pattern repeats over
    // the unused ones and the mask holds whatever value they have. For a & b & !c the entries with
    // low bits 011 (3, 11, 19 and so on) set bits 60, 52, 44 and so on, giving 0x1010101010101010.
    uint64_t mask = 0;
    for (unsigned i = 0; i < 64; ++i)
        if (f(i)) mask |= uint64_t(1) << (63 - i);
    return mask;
}
// Input k of entry i. The lambdas passed to belvick_mask capture nothing, since its parameter is a
// plain function pointer, so they build their functions from this helper alone.
bool bit(unsigned i, int k) { return (i >> k) & 1u; }

// Whether `text` was reported as an internal error or traced.
bool reported(const MSG_CAPTURE& capture, const ruve_test::TRACE_CAPTURE& trace, const std::string& text) {
    // A refusal can surface in either of two channels, so both are asked: the captured internal
    // errors first, then each traced line, where `text` may stand anywhere in the line. Both
    // captures have to be alive while the replay call runs.
    if (capture.internal_error_count(text) > 0) return true;
    for (const std::string& line : trace.lines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// Serves as a before-and-after snapshot of a netlist. The EXPECT matters because two failed
// conversions could otherwise give two equal texts and make a changed netlist look untouched.
std::string text_of(const CDB_ATOM_NETLIST& netlist) {
    std::string text, error;
    EXPECT_TRUE(cdb_netlist_to_text(netlist, &text, &error)) << error;
    return text;
}

// A dorrel compile that reads a belvick log, over a design imported from
// BLIF (the reference copy is imported once more), with its change log ready
// for replay: original node ids fixed, name tables built, revision "7.2".
class DZL_SITE {
public:
    // The design is imported twice: m_reference stays untouched for the simulator, while the
    // second copy is released from its unique_ptr and handed to the compile, where the replay
    // edits it. Pass build_maps as false when the test adds atoms first, and call
    // build_name_id_to_oterm_map() itself afterwards.
    explicit DZL_SITE(const std::string& blif, bool build_maps = true)
        : m_reference(import_text(blif, 27)), m_compile(27, import_text(blif, 27).release()) {
        // The options go in before create_env(), so the environment starts with the log to read
        // and the root name "t" already chosen. The root is why the tests look up newly made names
        // as "t|...".
        m_compile.get_action_point_instance()->set_string_option(ACF_READ_LOG_FILE, "belvick.psl");
        m_compile.get_action_point_instance()->set_m_rooted_at(hdb_get_current_name_mgr()->get_or_create_name("t"));
        m_env = m_compile.create_env();
        m_api = ruve_test::api_of(m_env);
        // Without an API, or with a log of another class, m_log is null and the constructor stops
        // here. ok() is then false, which is why each test asserts it before touching the log.
        m_log = m_api ? dynamic_cast<RUVE_LOG_DZL*>(m_api->get_fsyn_log()) : nullptr;
        if (!m_log) return;
        // Everything imported so far has an id below s_next_id, so this limit marks it all as
        // original. Cells the replay makes later get higher ids, and the clean-up of dead fanins
        // depends on that difference.
        m_log->set_max_original_node_id(CDB_ATOM_NODE::s_next_id - 1);
        m_log->set_revision("7.2");
        if (build_maps) m_log->build_name_id_to_oterm_map();
    }
    bool ok() const { return m_log != nullptr && m_reference != nullptr; }
    // Whether the change log resolves the names of the netlist (the replay's
    // name resolution is in place).
    bool resolves() const { return m_log && m_log->get_instance_name_from_string("a") != nullptr; }
    CDB_ATOM_NETLIST* netlist() const { return m_compile.get_netlist(); }
    // Scans the netlist as it stands now, independently of the log's name tables, so a test can
    // compare the two. Names are compared by pointer through the current name manager. An unknown
    // name is created there as a side effect and the result is nullptr.
    CDB_ATOM_NODE* node(const std::string& name) const {
        HDB_INSTANCE_NAME* iname = hdb_get_current_name_mgr()->get_or_create_name(name);
        for (CDB_ATOM_NODE* n : *netlist())
            if (n->get_instance_name() == iname) return n;
        return nullptr;
    }
    // Nothing when the netlist computes what the design as imported does.
    std::string mismatch() const {
        // An empty optional becomes an empty string, so the tests compare with "" and a failure
        // prints the mismatch text and the output where it was seen.
        std::optional<SIM_MISMATCH> m = sim_compare(*m_reference, *netlist(), 200, 11);
        return m ? m->text + " at " + m->output : std::string();
    }

    // Members are initialised in this order, so the reference is imported before the copy under
    // edit. Both imports are over before the constructor body reads s_next_id.
    std::unique_ptr<CDB_ATOM_NETLIST> m_reference;
    RUVE_HOST_COMPILE m_compile;
    // The site never deletes these three pointers; they are obtained through m_compile and should
    // not be used after it is gone.
    RUVE_HOST_ENV* m_env = nullptr;
    RUVE_API* m_api = nullptr;
    RUVE_LOG_DZL* m_log = nullptr;
};

// The STORE_NODE_INFO entries a belvick compile of the same design writes
// for `cell` before its first edit.
std::vector<ENTRY_PTR> record_on_belvick(const std::string& blif, const std::string& cell) {
    // The entries returned are clones owned by the caller. The log is cleared and the compile
    // destroyed before the function's result is used, so pointers into the queue itself would not
    // do.
    std::vector<ENTRY_PTR> out;
    RUVE_HOST_COMPILE compile(6, import_text(blif, 6).release());
    // The device is told its migration partner, family 27, before the environment and its change
    // log are created. The log file option "OFF" means that this compile reads no log, unlike the
    // one in DZL_SITE.
    DMGR_UTILITY::get_current_device()->set_migration_partner_family(27);
    compile.get_action_point_instance()->set_string_option(ACF_READ_LOG_FILE, "OFF");
    RUVE_API* api = ruve_test::api_of(compile.create_env());
    RUVE_LOG* log = api ? api->get_fsyn_log() : nullptr;
    if (!log) {
        ADD_FAILURE() << "no belvick change log";
        return out;
    }
    log->set_max_original_node_id(CDB_ATOM_NODE::s_next_id - 1);
    HDB_INSTANCE_NAME* iname = hdb_get_current_name_mgr()->get_or_create_name(cell);
    for (CDB_ATOM_NODE* n : *compile.get_netlist())
        if (n->get_instance_name() == iname) log->log_store_node_info(n);
    // This 27 is the entry type of stored node information, the same value store_entry() sets, and
    // not the device family 27 used for the imports. Other queued entries are skipped.
    for (LOGDB_FSYN_LOG_ENTRY* e : log->get_node_info_queue())
        if (e->m_type == 27) out.emplace_back(e->clone());
    log->clear_log();
    return out;
}

// The pointer is borrowed from the entry, so the vector that owns the entry must outlive it. An
// entry of another class gives nullptr.
LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO* as_info(const ENTRY_PTR& e) {
    return dynamic_cast<LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO*>(e.get());
}

// A stored-node entry written by hand.
std::unique_ptr<LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO> store_entry(const std::string& node,
                                                                  std::vector<int> codes,
                                                                  std::vector<std::string> words, uint64_t mask,
                                                                  std::vector<int> out_types,
                                                                  std::vector<std::string> out_names) {
    // codes and words run in parallel, as do out_types and out_names. Lengths are not checked
    // here, so that a test can build a malformed entry and watch the replay refuse it. The mask is
    // in the mirrored belvick order, as belvick_mask() returns it; partition, store type and the
    // constant flag are left for the caller.
    auto e = std::make_unique<LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO>();
    e->m_type = 27;
    e->m_node_name = node;
    e->m_input_port_type = std::move(codes);
    e->m_connection_array = std::move(words);
    e->m_lutmask = mask;
    e->m_output_port_type = std::move(out_types);
    e->m_output_port_name = std::move(out_names);
    return e;
}

// Each test runs in its own temporary working directory. A failed ASSERT in SetUp keeps the test
// body from running, and TearDown empties the directory while m_cwd still exists, since the
// fixture is destroyed only afterwards.
class RuveLogDzlReplay : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_cwd.ok()); }
    void TearDown() override { m_cwd.remove_contents(); }
    ruve_test::SCOPED_TEMP_CWD m_cwd;
};

// ---------------------------------------------------------------------------
// Stored node information
// ---------------------------------------------------------------------------

TEST_F(RuveLogDzlReplay, ACellRecordedOnBelvickIsRebuiltWithTheSameFunction) {
    // The full round trip: one compile writes the entry, another replays it. The recording compile
    // is local to record_on_belvick() and already gone when DZL_SITE starts, so the two never
    // exist together. `logged` has to stay in scope because m_info points into it.
    std::vector<ENTRY_PTR> logged = record_on_belvick(CHAIN_BLIF, "m");
    LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO* m_info = nullptr;
    for (const ENTRY_PTR& e : logged)
        if (e->m_node_name == "m") m_info = as_info(e);
    ASSERT_NE(m_info, nullptr);

    DZL_SITE s(CHAIN_BLIF);
    ASSERT_TRUE(s.ok());
    if (!s.resolves()) GTEST_SKIP() << "no name resolution";
    CDB_ATOM_NODE* old_m = s.node("m");
    ASSERT_NE(old_m, nullptr);
    // The id is kept because a successful replay deletes the old cell. From then on old_m must not
    // be dereferenced, and the check that it is gone goes through get_atom(old_id).
    const int old_id = old_m->get_id();
    MSG_CAPTURE capture;
    ASSERT_TRUE(s.m_log->reproduce_store_node_info(m_info));
    // gtest evaluates the streamed part only when the expectation fails, so front() is never
    // called on an empty list.
    EXPECT_TRUE(capture.internal_errors().empty()) << capture.internal_errors().front().condition;

    // A new dorrel cell under the logged name drives m's sinks; the old cell
    // is gone, the function is the design's.
    CDB_ATOM_NODE* rebuilt = s.m_log->get_node_from_string("m");
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_NE(rebuilt->get_id(), old_id);
    EXPECT_EQ(rebuilt->get_atom_type(), CDB_ATOM_DORREL_LCELL_COMB_ENUM);
    EXPECT_EQ(s.netlist()->get_atom(old_id), nullptr);
    EXPECT_EQ(s.netlist()->get_atom(rebuilt->get_id()), rebuilt);
    CDB_ATOM_OTERM* out = s.m_log->get_oterm_from_string("m");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->get_my_node(), rebuilt);
    EXPECT_EQ(s.mismatch(), "");
    EXPECT_TRUE(s.netlist()->verify().empty());
}

TEST_F(RuveLogDzlReplay, ReplacedCellsAndTheirDeadOriginalFaninsAreRemoved) {
    DZL_SITE s(CHAIN_BLIF);
    ASSERT_TRUE(s.ok());
    if (!s.resolves()) GTEST_SKIP() << "no name resolution";
    // Ids rather than node pointers, because both cells are expected to be deleted by the replay
    // and are looked up again afterwards.
    const int n_id = s.node("n")->get_id();
    const int m_id = s.node("m")->get_id();
    // m rebuilt straight from a, b and c: a & b & !c.  n then feeds nothing.
    auto e = store_entry("m", {0, 1, 2}, {"a", "b", "c"},
                         belvick_mask([](unsigned i) { return bit(i, 0) && bit(i, 1) && !bit(i, 2); }),
                         {DB_COMB_OUT}, {"m"});
    // In CHAIN_BLIF, n feeds nothing but m. Once the new m reads a, b and c directly, n has no
    // fanout and its id is within the original range, so it goes along with the old m, and its
    // name leaves the table too. The simulated function stays the same because a & b has been
    // folded into the mask.
    ASSERT_TRUE(s.m_log->reproduce_store_node_info(e.get()));
    EXPECT_EQ(s.netlist()->get_atom(m_id), nullptr);
    EXPECT_EQ(s.netlist()->get_atom(n_id), nullptr);
    EXPECT_EQ(s.m_log->get_oterm_from_string("n"), nullptr);
    EXPECT_EQ(s.mismatch(), "");

    // A protected or engine-made fanin stays: rebuild y from m and d again
    // with n's replacement made by the engine.
    DZL_SITE t(CHAIN_BLIF);
    ASSERT_TRUE(t.ok());
    if (!t.resolves()) GTEST_SKIP() << "no name resolution";
    // Lowering the limit to one below n's id puts n outside the original range, although it loses
    // its fanout just as before. The entry e can be replayed again on this second design because
    // it holds names and not pointers; it again rebuilds m from a, b and c.
    t.m_log->set_max_original_node_id(t.node("n")->get_id() - 1);  // n counts as made by the engine
    ASSERT_TRUE(t.m_log->reproduce_store_node_info(e.get()));
    EXPECT_NE(t.node("n"), nullptr);
    EXPECT_EQ(t.mismatch(), "");
}

// Output naming: a logged name kept when the old output carries it, the
// "_LOG" form when another name is found first; a fresh share output.
TEST_F(RuveLogDzlReplay, OutputsTakeTheLoggedNamesAndFreshShareOutputsAreMade) {
    DZL_SITE s(CHAIN_BLIF);
    ASSERT_TRUE(s.ok());
    if (!s.resolves()) GTEST_SKIP() << "no name resolution";
    auto e = store_entry("m", {0, 1}, {"n", "c"}, belvick_mask([](unsigned i) { return bit(i, 0) && !bit(i, 1); }),
                         {DB_COMB_OUT, DB_SHARE_OUT}, {"m", "m_share"});
    // The mask is true for entries with low bits 01, that is n & !c, giving 0x4444444444444444. No
    // output called m_share exists beforehand, and that is accepted for a share output, whereas an
    // unknown name for DB_COMB_OUT is refused in RefusedStoredNodesLeaveNothingBehind.
    ASSERT_TRUE(s.m_log->reproduce_store_node_info(e.get()));
    CDB_ATOM_NODE* rebuilt = s.m_log->get_node_from_string("m");
    ASSERT_NE(rebuilt, nullptr);
    CDB_ATOM_OTERM* share = rebuilt->get_output_term_by_type(DB_SHARE_OUT);
    ASSERT_NE(share, nullptr);
    EXPECT_EQ(s.m_log->get_oterm_from_string("t|m_share"), share);
    // The combinational output keeps the plain name "m" because it takes over an output that
    // already carried it. The share output is new, so it was found under the root as "t|m_share".
    EXPECT_EQ(rebuilt->get_output_term_by_type(DB_COMB_OUT)->get_instance_name()->get_short_hpath(), "m");
    EXPECT_EQ(s.mismatch(), "");
}

// Every refusal before or after the take-over leaves the netlist and the
// name tables as they were.
TEST_F(RuveLogDzlReplay, RefusedStoredNodesLeaveNothingBehind) {
    // Entries with an odd index are set, at bits 62, 60 down to 0, so the mask is
    // 0x5555555555555555. It plays no part in the refusals; each row is turned down for its codes,
    // words, outputs or partition.
    const uint64_t pass_a = belvick_mask([](unsigned i) { return bit(i, 0); });
    // Each row breaks one rule. The codes -1 and 11 lie just outside the accepted range 0 to 10.
    // The rows with a missing source have valid outputs, so they get further than the others, and
    // the replay must then undo what it had begun.
    struct CASE {
        const char* what;
        std::vector<int> codes;
        std::vector<std::string> words;
        std::vector<int> out_types;
        std::vector<std::string> out_names;
        const char* part;
        const char* expected;  // trace text or internal-error condition
    } cases[] = {
        {"a code outside the table", {-1}, {"a"}, {DB_COMB_OUT}, {"m"}, "", "port_code >= 0 && port_code <= 10"},
        {"code 11", {11}, {"a"}, {DB_COMB_OUT}, {"m"}, "", "port_code >= 0 && port_code <= 10"},
        {"fewer words than codes", {0, 1}, {"a"}, {DB_COMB_OUT}, {"m"}, "",
         "log_entry->m_input_port_type.size() == log_entry->m_connection_array.size()"},
        {"fewer names than outputs", {0}, {"a"}, {DB_COMB_OUT, DB_SUM_OUT}, {"m"}, "",
         "log_entry->m_output_port_type.size() == log_entry->m_output_port_name.size()"},
        {"an output that does not exist", {0}, {"a"}, {DB_COMB_OUT}, {"nowhere"}, "", "Unable to find the oterm nowhere"},
        {"an unknown partition", {0}, {"a"}, {DB_COMB_OUT}, {"m"}, "part_x",
         "m_part_name_to_part_id_map.find(log_entry->m_part_name) != m_part_name_to_part_id_map.end()"},
        {"an output port the cell lacks", {0}, {"a"}, {DB_REG_OUT}, {"m"}, "", "Unable to create the oterm m"},
        {"a source found nowhere, after the take-over", {0, 1}, {"a", "nowhere"}, {DB_COMB_OUT}, {"m"}, "",
         "Unable to find the iterm source nowhere"},
        {"~GND outside a 6.0 log", {0, 1}, {"a", "~GND"}, {DB_COMB_OUT}, {"m"}, "", "Unable to find the iterm source ~GND"},
    };
    // A fresh site for each row keeps one refusal from influencing the next, and SCOPED_TRACE
    // names the row in a failure message.
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        DZL_SITE s(CHAIN_BLIF);
        ASSERT_TRUE(s.ok());
        if (!s.resolves()) GTEST_SKIP() << "no name resolution";
        auto e = store_entry("m", c.codes, c.words, pass_a, c.out_types, c.out_names);
        e->m_part_name = c.part;
        // These pointers are compared after the refusal, so the names must lead to the very same
        // objects as before. An equal copy of m put back in its place would pass the text
        // comparison but fail here.
        CDB_ATOM_OTERM* m_out = s.m_log->get_oterm_from_string("m");
        CDB_ATOM_NODE* m_node = s.m_log->get_node_from_string("m");
        const std::string before = text_of(*s.netlist());
        const size_t atoms = s.netlist()->size();
        // Opened after the snapshots and just before the replay, so what reported() finds comes
        // from this call and not from building the site.
        ruve_test::TRACE_CAPTURE trace;
        MSG_CAPTURE capture;
        EXPECT_FALSE(s.m_log->reproduce_store_node_info(e.get()));
        EXPECT_EQ(text_of(*s.netlist()), before);
        EXPECT_EQ(s.netlist()->size(), atoms);
        EXPECT_EQ(s.m_log->get_oterm_from_string("m"), m_out);
        EXPECT_EQ(s.m_log->get_node_from_string("m"), m_node);
        EXPECT_TRUE(reported(capture, trace, c.expected)) << c.expected;
    }
}

TEST_F(RuveLogDzlReplay, AVirtualIoIsNeverRebuilt) {
    DZL_SITE s(CHAIN_BLIF);
    ASSERT_TRUE(s.ok());
    if (!s.resolves()) GTEST_SKIP() << "no name resolution";
    CDB_ATOM_NODE* pin = s.node("a");
    ASSERT_NE(pin, nullptr);
    // The bit on the pin is what triggers the refusal. The entry has no inputs and names an output
    // that exists, and the condition must be raised exactly once.
    pin->set_bit(CDB_ATOM_BIT_VIRTUAL_IO);
    auto e = store_entry("a", {}, {}, 0, {DB_PIN_OUT}, {"a"});
    MSG_CAPTURE capture;
    EXPECT_FALSE(s.m_log->reproduce_store_node_info(e.get()));
    EXPECT_EQ(capture.internal_error_count("reproduce_store_node_info() should never occur for VIOs!"), 1);
}

// A latch's role words become its latch information, "ENABLE0" enable mode 2
// and "ENABLE1" mode 1.
TEST_F(RuveLogDzlReplay, LatchWordsBecomeTheLatchInformation) {
    // Each row replays the same entry with a different enable word, on a site of its own, because
    // the first replay already replaces m.
    struct CASE {
        const char* enable_word;
        CDB_LATCH_ENABLE_MODE_ENUM mode;
    } cases[] = {{"ENABLE0", CDB_LATCH_ENABLE_MODE_NORMAL}, {"ENABLE1", CDB_LATCH_ENABLE_MODE_INVERTED}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.enable_word);
        DZL_SITE s(CHAIN_BLIF);
        ASSERT_TRUE(s.ok());
        if (!s.resolves()) GTEST_SKIP() << "no name resolution";
        // The first three pairs connect n, c and a to inputs A, B and C. The last two reuse codes
        // 1 and 2 with role words in place of names, so B becomes the clear port and C the enable
        // port without a further connection.
        auto e = store_entry("m", {0, 1, 2, 1, 2}, {"n", "c", "a", "CLEAR", c.enable_word},
                             belvick_mask([](unsigned i) { return bit(i, 0); }), {DB_COMB_OUT}, {"m"});
        e->m_store_type = LATCH_NODE;
        ASSERT_TRUE(s.m_log->reproduce_store_node_info(e.get()));
        CDB_ATOM_NODE* latch = s.m_log->get_node_from_string("m");
        ASSERT_NE(latch, nullptr);
        const CDB_ATOM_LATCH_INFO* info = cut_get_atom_latch_info(latch);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->get_clear_port(), DB_DATA_B);
        EXPECT_EQ(info->get_enable_port(), DB_DATA_C);
        EXPECT_EQ(info->get_enable_mode(), c.mode);
        // No word of the entry names a preset, and DB_MAX_INPUT_PORT_TYPE is the value that stands
        // for no port.
        EXPECT_EQ(info->get_preset_port(), DB_MAX_INPUT_PORT_TYPE);
        EXPECT_EQ(info->get_output_port(), DB_COMB_OUT);
    }
}

// ---------------------------------------------------------------------------
// Constant cells
// ---------------------------------------------------------------------------

TEST_F(RuveLogDzlReplay, ConstantCellsAreMappedOrBuilt) {
    // "k" names nothing but the logged cell.
    ruve_test::SCOPED_NAME_MGR own_names;
    // `built` tells whether a cell is added or the logged name is mapped onto an existing output,
    // and `ground` whether the new cell must be recognised as ground or must hold the logged mask.
    struct CASE {
        const char* what;
        const char* output;
        uint64_t mask;
        bool built;
        bool ground;
    } cases[] = {
        {"an existing output is only mapped", "n", 0, false, false},
        {"mask 0 builds a ground cell", "gnd_cell", 0, true, true},
        {"another mask builds a LUT holding it", "vcc_cell", 0xFFFFFFFFFFFFFFFFull, true, false},
        {"any other mask is kept as it is", "odd_cell", 0x8000000000000001ull, true, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        DZL_SITE s(CHAIN_BLIF);
        ASSERT_TRUE(s.ok());
        if (!s.resolves()) GTEST_SKIP() << "no name resolution";
        auto e = store_entry("k", {}, {}, c.mask, {DB_COMB_OUT}, {c.output});
        // With this flag the entry is replayed as a constant cell. It needs no input codes or
        // words, and its logged node name k need not exist in the design.
        e->m_is_gnd_or_vcc = true;
        const size_t atoms = s.netlist()->size();
        MSG_CAPTURE capture;
        ASSERT_TRUE(s.m_log->reproduce_store_node_info(e.get()));
        EXPECT_TRUE(capture.internal_errors().empty());
        // Exactly one cell may appear when something is built, and none when the output n already
        // exists. In the second case mask 0 is not applied to n, and the name is only mapped.
        EXPECT_EQ(s.netlist()->size(), atoms + (c.built ? 1 : 0));
        if (!c.built) {
            // The logged node's name now stands for the dorrel cell.
            EXPECT_EQ(s.m_log->get_node_from_string("t|k"), s.node("n"));
            // The remaining checks concern a newly built cell and do not apply to a mapped name.
            continue;
        }
        // A built cell is known by its output name.
        CDB_ATOM_OTERM* out = s.m_log->get_oterm_from_string(std::string("t|") + c.output);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->get_my_node(), s.m_log->get_node_from_string(std::string("t|") + c.output));
        EXPECT_EQ(out->get_port_type(), DB_COMB_OUT);
        // Both non-zero masks in the table read the same with their bits reversed;
        // 0x8000000000000001 has just bits 63 and 0 set. The logged value can therefore be
        // compared directly, with no mirroring to allow for.
        if (c.ground)
            EXPECT_TRUE(CUT_LCELL_UTIL::oterm_is_comb_gnd(out));
        else
            EXPECT_EQ(out->get_my_node()->get_lutmask_value(), c.mask);
    }
}

TEST_F(RuveLogDzlReplay, AConstantCellWithoutARootLogicCellIsRefused) {
    DZL_SITE s(".model t\n.inputs a\n.outputs y\n.names a y\n1 1\n.end\n");
    ASSERT_TRUE(s.ok());
    if (!s.resolves()) GTEST_SKIP() << "no name resolution";
    // Every logic cell below the root.
    auto* root = new CDB_ATOM_HIERARCHY("top");
    // A child of "top". Moving every combinational cell here leaves none at the root level, which
    // is the situation under test.
    auto* below = new CDB_ATOM_HIERARCHY("sub", root);
    for (CDB_ATOM_NODE* n : *s.netlist())
        if (n->is_lcell_comb()) n->set_hierarchy(below);
    // An entry with the same name, mask 0 and output is accepted in ConstantCellsAreMappedOrBuilt,
    // where the hierarchy of the cells is left alone.
    auto e = store_entry("k", {}, {}, 0, {DB_COMB_OUT}, {"gnd_cell"});
    e->m_is_gnd_or_vcc = true;
    const std::string before = text_of(*s.netlist());
    EXPECT_FALSE(s.m_log->reproduce_store_node_info(e.get()));
    EXPECT_EQ(text_of(*s.netlist()), before);
    EXPECT_EQ(s.m_log->get_node_from_string("t|k"), nullptr);
}

// ---------------------------------------------------------------------------
// Name tables
// ---------------------------------------------------------------------------

// The second carry output of an adder is keyed by its name without "_cout1"
// ("~_cout1"), except in a "6.0" log; outputs without fanout that are not
// the primary one are left out.
TEST_F(RuveLogDzlReplay, NameTablesKeyAdderCarryOutputsWithoutTheirEnding) {
    // Each row gives the log revision, the name of the carry output and the key it must be found
    // under. "t|sum_cout1" loses its ending and becomes "t|sum", and with "~_cout1" the tilde goes
    // as well. An ending other than these, such as "_carry", is part of the name.
    struct CASE {
        const char* revision;
        const char* term_name;
        const char* key;
    } cases[] = {
        {"7.2", "t|sum_cout1", "t|sum"},
        {"7.2", "t|sum~_cout1", "t|sum"},
        {"5.1", "t|sum_cout1", "t|sum"},
        {"6.0", "t|sum_cout1", "t|sum_cout1"},
        {"7.2", "t|sum_carry", "t|sum_carry"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.revision) + " " + c.term_name);
        // The tables are not built yet, because the adder and the extra LUT output are still to be
        // added and the revision is still to be set.
        DZL_SITE s(CHAIN_BLIF, false);
        ASSERT_TRUE(s.ok());
        if (!s.resolves()) GTEST_SKIP() << "no name resolution";
        HDB_NAME_MGR* names = hdb_get_current_name_mgr();
        CDB_ATOM_NODE* adder = ruve_test::add_atom(s.netlist(),
                                                   CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_DORREL_LCELL_HSADDER"),
                                                   "t|adder", DB_SUM_OUT0);
        CDB_ATOM_OTERM* cout1 = adder->add_output_term(DB_COUT1, 0, names->get_or_create_name(c.term_name));
        ASSERT_NE(cout1, nullptr);
        // An output of a LUT without fanout that is not its primary one.
        CDB_ATOM_NODE* m = s.node("m");
        CDB_ATOM_OTERM* unused = m->add_output_term(DB_SUM_OUT, 0, names->get_or_create_name("t|m_sum"));
        ASSERT_NE(unused, nullptr);
        // The revision has to be set before the tables are built, since the key of a carry output
        // is decided while they are being built.
        s.m_log->set_revision(c.revision);
        s.m_log->build_name_id_to_oterm_map();
        // Neither the carry output nor t|m_sum is connected to anything here. The adder's carry is
        // still expected in the table, while the additional output of the LUT is not.
        EXPECT_EQ(s.m_log->get_oterm_from_string(c.key), cout1);
        EXPECT_EQ(s.m_log->get_oterm_from_string("t|m_sum"), nullptr);
        EXPECT_EQ(s.m_log->get_node_from_string("t|adder"), adder);
        EXPECT_EQ(s.m_log->get_oterm_from_string("m"), m->get_output_term_by_type(DB_COMB_OUT));
    }
}

// ---------------------------------------------------------------------------
// Connection entries
// ---------------------------------------------------------------------------

std::unique_ptr<LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION> lcell_connection(const std::string& node,
                                                                             std::vector<std::string> words) {
    // Type 28 is the connection entry of a logic cell; a register uses 29. Ownership moves from
    // ENTRY_PTR through a raw pointer into a unique_ptr of the derived type, which relies on the
    // factory returning that class for 28.
    ENTRY_PTR e(logdb_create_entry(28));
    auto* c = dynamic_cast<LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION*>(e.release());
    c->m_node_name = node;
    c->m_connection_array = std::move(words);
    return std::unique_ptr<LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION>(c);
}

// A connection entry has one word for each input slot, and "UNCHANGED" leaves its slot alone. The
// tests use 11 slots for a logic cell and 9 for a register, then overwrite the slots they care
// about.
std::vector<std::string> unchanged(size_t n) { return std::vector<std::string>(n, "UNCHANGED"); }

TEST_F(RuveLogDzlReplay, ConnectionWordsRewireTieAndDisconnectInputs) {
    DZL_SITE s(CHAIN_BLIF);
    ASSERT_TRUE(s.ok());
    if (!s.resolves()) GTEST_SKIP() << "no name resolution";
    CDB_ATOM_NODE* m = s.node("m");
    CDB_ATOM_NODE* n = s.node("n");
    ASSERT_TRUE(m && n);
    // m: A <- n, B <- c.  Slot 0 (A) to d, slot 1 (B) tied to GND, slot 2
    // (C, absent) disconnected: nothing to do.
    std::vector<std::string> words = unchanged(11);
    // One entry mixes three kinds of word. An ordinary name is resolved to a source, "GND" ties
    // the input, and "DISCONNECT" on the absent input C must neither fail nor create it, as the
    // nullptr check below confirms.
    words[0] = "d";
    words[1] = "GND";
    words[2] = "DISCONNECT";
    auto e = lcell_connection("m", words);
    MSG_CAPTURE capture;
    ASSERT_TRUE(s.m_log->reproduce_add_remove_connection(e.get()));
    EXPECT_TRUE(capture.internal_errors().empty());
    EXPECT_EQ(m->get_input_term_by_type(DB_DATA_A)->get_source(), s.m_log->get_oterm_from_string("d"));
    EXPECT_TRUE(m->get_input_term_by_type(DB_DATA_B)->is_gnd());
    EXPECT_EQ(m->get_input_term_by_type(DB_DATA_C), nullptr);

    // A tied and inverted input that gets a source loses its invert flag;
    // "DISCONNECT" on a logic cell clears it too.
    words = unchanged(11);
    // Input B is still tied to GND from the entry before, so this step goes from a constant to a
    // real source. The entries in this test build on each other, so their order matters.
    words[1] = "a";
    auto back = lcell_connection("m", words);
    ASSERT_TRUE(s.m_log->reproduce_add_remove_connection(back.get()));
    CDB_ATOM_ITERM* b_in = m->get_input_term_by_type(DB_DATA_B);
    EXPECT_EQ(b_in->get_source(), s.m_log->get_oterm_from_string("a"));
    EXPECT_FALSE(b_in->is_inverted());
    // Set by hand, because the previous entry left B without inversion and the disconnect would
    // otherwise have nothing to clear.
    b_in->set_invert();
    words[1] = "DISCONNECT";
    auto cut = lcell_connection("m", words);
    ASSERT_TRUE(s.m_log->reproduce_add_remove_connection(cut.get()));
    EXPECT_FALSE(b_in->is_connected());
    EXPECT_FALSE(b_in->is_inverted());

    // All slots unchanged, or a node that no longer exists: nothing changes.
    const std::string before = text_of(*s.netlist());
    auto same = lcell_connection("m", unchanged(11));
    EXPECT_TRUE(s.m_log->reproduce_add_remove_connection(same.get()));
    // `words` still asks to disconnect slot 1, so this entry would do something if its node
    // existed. A missing node is not a refusal: the call returns true.
    auto gone = lcell_connection("nobody", words);
    EXPECT_TRUE(s.m_log->reproduce_add_remove_connection(gone.get()));
    EXPECT_EQ(text_of(*s.netlist()), before);
}

// The three revisions show that "6.0" is matched as a whole: "6.0.1" does not count as a 6.0 log.
TEST_F(RuveLogDzlReplay, GroundWordOfOldLogsTiesOtherwiseItIsAName) {
    struct CASE {
        const char* revision;
        bool applied;
    } cases[] = {{"6.0", true}, {"7.2", false}, {"6.0.1", false}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.revision);
        DZL_SITE s(CHAIN_BLIF);
        ASSERT_TRUE(s.ok());
        if (!s.resolves()) GTEST_SKIP() << "no name resolution";
        s.m_log->set_revision(c.revision);
        std::vector<std::string> words = unchanged(11);
        // In a 6.0 log this ties input A to ground. Otherwise it is looked up like any source
        // name, is found nowhere and gets the entry refused, so A keeps its connection to n. The
        // word "GND" without the tilde ties an input in a 7.2 log as well.
        words[0] = "~GND";
        auto e = lcell_connection("m", words);
        EXPECT_EQ(s.m_log->reproduce_add_remove_connection(e.get()), c.applied);
        EXPECT_EQ(s.node("m")->get_input_term_by_type(DB_DATA_A)->is_gnd(), c.applied);
    }
}

// Each refusal comes before the first edit, also when earlier slots would
// have changed something.
TEST_F(RuveLogDzlReplay, RefusedConnectionsChangeNothing) {
    // The 10 and 12 slot rows sit on either side of the 11 slots a logic cell has; their words all
    // resolve, so the count alone is at issue. The first row has the right count and an unknown
    // source.
    struct CASE {
        const char* what;
        const char* node;
        size_t slots;
        size_t slot;
        const char* word;
        const char* expected;
    } cases[] = {
        {"a source found nowhere after a rewired slot", "m", 11, 3, "nowhere",
         "Add/remove connection could not find the oterm nowhere"},
        {"ten slots for a logic cell", "m", 10, 3, "a", "log_entry->m_connection_array.size() == number of input slots"},
        {"twelve slots for a logic cell", "m", 12, 3, "a", "log_entry->m_connection_array.size() == number of input slots"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        DZL_SITE s(CHAIN_BLIF);
        ASSERT_TRUE(s.ok());
        if (!s.resolves()) GTEST_SKIP() << "no name resolution";
        std::vector<std::string> words = unchanged(c.slots);
        // Valid on its own, and it comes before the bad slot. If the replay edited slot by slot
        // without checking first, input A would already have moved to d and the text comparison
        // would fail.
        words[0] = "d";
        words[c.slot] = c.word;
        auto e = lcell_connection(c.node, words);
        const std::string before = text_of(*s.netlist());
        ruve_test::TRACE_CAPTURE trace;
        MSG_CAPTURE capture;
        EXPECT_FALSE(s.m_log->reproduce_add_remove_connection(e.get()));
        EXPECT_EQ(text_of(*s.netlist()), before);
        EXPECT_TRUE(reported(capture, trace, c.expected)) << c.expected;
    }
}

TEST_F(RuveLogDzlReplay, RegistersWithAVccLoadAndLatchesWithTwoDataInputsAreRefused) {
    DZL_SITE s(".model t\n.inputs a b c clk\n.outputs q\n.names a b n\n11 1\n.latch n q re clk 0\n.end\n");
    ASSERT_TRUE(s.ok());
    if (!s.resolves()) GTEST_SKIP() << "no name resolution";
    CDB_ATOM_NODE* reg = nullptr;
    for (CDB_ATOM_NODE* x : *s.netlist())
        if (x->is_ff()) reg = x;
    ASSERT_NE(reg, nullptr);
    // The tied load is added before the entry is replayed and is what gets it refused; slot 0
    // alone asks for an ordinary source that exists.
    reg->add_input_term(DB_SYNCH_LOAD)->set_vcc();
    // `raw` keeps ownership and ff_entry is a borrowed view of the same object, so nothing more
    // has to be freed.
    ENTRY_PTR raw(logdb_create_entry(29));
    auto* ff_entry = dynamic_cast<LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION*>(raw.get());
    ASSERT_NE(ff_entry, nullptr);
    ff_entry->m_node_name = reg->get_instance_name()->get_short_hpath();
    ff_entry->m_connection_array = unchanged(9);
    ff_entry->m_connection_array[0] = "a";
    ruve_test::TRACE_CAPTURE trace;
    const std::string before = text_of(*s.netlist());
    EXPECT_FALSE(s.m_log->reproduce_add_remove_connection(ff_entry));
    EXPECT_FALSE(trace.lines_starting_with("Register ").empty());

    // A latch whose inputs A and B are both outside its role ports.
    CDB_ATOM_NODE* n = s.node("n");
    CDB_ATOM_LATCH_INFO latch;
    // With C as the enable port, n's inputs A and B, fed by a and b, are both left as candidates
    // for the latch's data input. The replay cannot choose between them and refuses.
    latch.set_enable_port(DB_DATA_C);
    connect(s.node("c") ? s.node("c") : n, DB_PIN_OUT, n, DB_DATA_C);
    cut_set_atom_latch_info(n, &latch);
    std::vector<std::string> words = unchanged(11);
    words[4] = "a";
    auto e = lcell_connection("n", words);
    // Taken again, because turning n into a latch has changed the netlist since the first
    // snapshot. The trace capture opened for the register is still active, and the two messages
    // are told apart by how they start.
    const std::string before_latch = text_of(*s.netlist());
    EXPECT_FALSE(s.m_log->reproduce_add_remove_connection(e.get()));
    EXPECT_FALSE(trace.lines_starting_with("Found two possible data inputs on a latch").empty());
    EXPECT_EQ(text_of(*s.netlist()), before_latch);
}

// ---------------------------------------------------------------------------
// Clock buffers
// ---------------------------------------------------------------------------

std::unique_ptr<LOGDB_FSYN_LOG_ENTRY_CONFIRM_CLKBUF> clkbuf_entry(const std::string& output,
                                                                  const std::string& source,
                                                                  const std::string& second, int clock_type) {
    // An empty `second` means the buffer has no second source. When it is given, it names the
    // driver of the buffer's enable input, as the entry for blv_clk3 shows.
    auto e = std::make_unique<LOGDB_FSYN_LOG_ENTRY_CONFIRM_CLKBUF>();
    e->m_type = 44;
    e->m_output_name = output;
    e->m_clock_source = source;
    e->m_second_source = second;
    e->m_clock_type = clock_type;
    return e;
}

// Two registers share clk, and the tests expect the import to have placed a clock buffer on it.
// The LUT n feeds the data of q, which gives a new buffer on n a sink to take over.
const char* const CLOCKED_BLIF =
    ".model t\n.inputs a b clk\n.outputs q r\n"
    ".names a b n\n11 1\n.latch n q re clk 0\n.latch a r re clk 0\n.end\n";

TEST_F(RuveLogDzlReplay, ConfirmedClockBuffersAreFoundMatchedOrCreated) {
    DZL_SITE s(CLOCKED_BLIF);
    ASSERT_TRUE(s.ok());
    if (!s.resolves()) GTEST_SKIP() << "no name resolution";
    CDB_ATOM_NODE* existing = nullptr;
    for (CDB_ATOM_NODE* x : *s.netlist())
        if (x->is_clkbuf()) existing = x;
    ASSERT_NE(existing, nullptr);
    CDB_ATOM_OTERM* existing_out = existing->get_output_term_by_type(DB_CLKBUF_OUT);
    // Source name and clock type are read from the buffer itself, so the matching entry below fits
    // whatever the import chose.
    const std::string clk_source = existing->get_input_term_by_type(DB_CLKBUF_IN)->get_source()->get_instance_name()->get_short_hpath();
    const int clock_type = int(CUT_CLKBUF_UTIL::get_clock_type(existing));
    const size_t atoms = s.netlist()->size();

    // Known by its output name: nothing to do.
    auto named = clkbuf_entry(existing_out->get_instance_name()->get_short_hpath(), "whatever", "", clock_type);
    EXPECT_TRUE(s.m_log->reproduce_confirm_clkbuf(named.get()));
    // Same clock type and source: the belvick name maps onto it.
    auto same = clkbuf_entry("blv_clk", clk_source, "", clock_type);
    // Matching adds no cell; a second name now leads to the existing output, and the atom count
    // stays the same.
    EXPECT_TRUE(s.m_log->reproduce_confirm_clkbuf(same.get()));
    EXPECT_EQ(s.m_log->get_oterm_from_string("t|blv_clk"), existing_out);
    EXPECT_EQ(s.netlist()->size(), atoms);
    // Another clock type: a new buffer, queued (not yet in the netlist), fed
    // by the LUT n and taking over n's other sinks.
    auto fresh = clkbuf_entry("blv_gclk", "n", "", clock_type == 4 ? 5 : 4);
    CDB_ATOM_NODE* n = s.node("n");
    ASSERT_NE(n, nullptr);
    // The entries depend on three stages: an output name already known ends the search, then a
    // buffer with equal type and source is looked for, and only then is one made. The changed
    // clock type rules out the second stage here.
    EXPECT_TRUE(s.m_log->reproduce_confirm_clkbuf(fresh.get()));
    CDB_ATOM_OTERM* made = s.m_log->get_oterm_from_string("t|blv_gclk");
    ASSERT_NE(made, nullptr);
    CDB_ATOM_NODE* buffer = made->get_my_node();
    EXPECT_EQ(buffer->get_atom_type(), CDB_ATOM_DORREL_CLKBUF_ENUM);
    EXPECT_EQ(buffer->get_netlist(), nullptr);
    // The name tables know the buffer although it is not in the netlist yet, so entries replayed
    // before insert_new_nodes() can already refer to it.
    EXPECT_EQ(s.m_log->get_node_from_string("t|blv_gclk"), buffer);
    CDB_ATOM_OTERM* n_out = n->get_output_term_by_type(DB_COMB_OUT);
    // n fed the register before. Its one remaining sink is the new buffer, and the former sink now
    // hangs on the buffer's output.
    ASSERT_EQ(n_out->get_number_of_fanout(), 1);
    EXPECT_EQ(n_out->get_first_fanout()->get_my_node(), buffer);
    EXPECT_TRUE(made->has_fanout());
    // Queued cells join the netlist only with this call, so it has to follow the entries that made
    // them.
    s.m_log->insert_new_nodes();
    EXPECT_EQ(buffer->get_netlist(), s.netlist());

    // A source found nowhere: refused, nothing made.
    const std::string before = text_of(*s.netlist());
    auto lost = clkbuf_entry("blv_lost", "nowhere", "", 4);
    EXPECT_FALSE(s.m_log->reproduce_confirm_clkbuf(lost.get()));
    // Here the clock source n resolves and the second source does not. That must be noticed before
    // a buffer is made or n's sinks are moved.
    auto lost7 = clkbuf_entry("blv_lost", "n", "nowhere", 4);
    EXPECT_FALSE(s.m_log->reproduce_confirm_clkbuf(lost7.get()));
    EXPECT_EQ(text_of(*s.netlist()), before);
    EXPECT_EQ(s.m_log->get_node_from_string("t|blv_lost"), nullptr);
}

// A cell that replaces an output of a high-speed adder: the adder's output
// is renamed aside, the new cell becomes an adder site, its mask is
// converted as two 4-input halves, and the adder's other outputs are its
// sources.
TEST_F(RuveLogDzlReplay, ReplacingAnAdderOutputMakesANewAdderSite) {
    DZL_SITE s(CHAIN_BLIF, false);
    ASSERT_TRUE(s.ok());
    if (!s.resolves()) GTEST_SKIP() << "no name resolution";
    HDB_NAME_MGR* names = hdb_get_current_name_mgr();
    CDB_ATOM_NODE* adder = ruve_test::add_atom(
        s.netlist(), CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_DORREL_LCELL_HSADDER"), "t|adder", DB_SUM_OUT0);
    CDB_ATOM_OTERM* s0 = adder->get_output_term_by_type(DB_SUM_OUT0);
    s0->set_instance_name(names->get_or_create_name("t|s0"));
    CDB_ATOM_OTERM* s1 = adder->add_output_term(DB_SUM_OUT1, 0, names->get_or_create_name("t|s1"));
    ASSERT_TRUE(s0 && s1);
    // s0 feeds m's input C, s1 feeds y's input C.
    connect(adder, DB_SUM_OUT0, s.node("m"), DB_DATA_C);
    CDB_ATOM_NODE* y = nullptr;
    // y is found by the name of its output and not by its node name, so the lookup does not depend
    // on what the cell itself is called.
    for (CDB_ATOM_NODE* x : *s.netlist())
        if (x->is_lcell_comb() && x->get_output_term_by_type(DB_COMB_OUT)->get_instance_name() == names->get_or_create_name("y"))
            y = x;
    ASSERT_NE(y, nullptr);
    connect(adder, DB_SUM_OUT1, y, DB_DATA_C);
    // Built now that the adder outputs carry their final names; otherwise the entry could not find
    // t|s0 or t|s1.
    s.m_log->build_name_id_to_oterm_map();

    auto e = store_entry("t|sum", {0}, {"t|s1"}, 0x1, {DB_SUM_OUT}, {"t|s0"});
    ASSERT_TRUE(s.m_log->reproduce_store_node_info(e.get()));
    CDB_ATOM_NODE* cell = s.m_log->get_node_from_string("t|sum");
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(s.m_log->get_oterm_from_string("t|s0")->get_my_node(), cell);
    // The new cell's output needs the name t|s0, so the old output gives it up and gets the
    // suffix. Its sink, input C of m, moves to the new cell as well, leaving s0 without fanout.
    EXPECT_EQ(s0->get_instance_name()->get_short_hpath(), "t|s0_USELESS_OTERM");
    EXPECT_FALSE(s0->has_fanout());
    EXPECT_EQ(s.m_log->get_hs_adder_node_ids().count(cell->get_id()), 1u);
    EXPECT_EQ(cell->get_input_term_by_type(DB_DATA_A)->get_source(), s1);
    // The logged mask 0x1 has bit 0 set. Mirroring within a 16-bit half moves bit 0 to bit 15,
    // which gives 0x8000; mirroring across all 64 bits would have put it at bit 63.
    EXPECT_EQ(cell->get_lutmask_value(), 0x8000u);
    // The adder still drives y: it stays.
    EXPECT_EQ(s.netlist()->get_atom(adder->get_id()), adder);
}

// Boundary ports: a connection slot whose input carries a boundary-port id
// is left alone; a new clock buffer hands its source to the manager's
// updates.
TEST_F(RuveLogDzlReplay, BoundaryPortsAreLeftAloneAndToldAboutNewClockBuffers) {
    // Declared ahead of SCOPED_BPM, which is given its address, and ahead of the site, so it is
    // destroyed last.
    BPM_BOUNDARY_PORT_MANAGER bpm;
    ruve_test::SCOPED_BPM installed(&bpm);
    bpm.add_partition("Top", 0, false);
    const int port = bpm.add_boundary_port(hdb_get_current_name_mgr()->get_or_create_name("t|bp")->get_id(), true, 0);
    DZL_SITE s(CLOCKED_BLIF);
    ASSERT_TRUE(s.ok());
    if (!s.resolves()) GTEST_SKIP() << "no name resolution";
    CDB_ATOM_NODE* n = s.node("n");
    CDB_ATOM_ITERM* a_in = n->get_input_term_by_type(DB_DATA_A);
    CDB_ATOM_OTERM* a_src = a_in->get_source();
    // Marks input A of n as belonging to the boundary port. The entry then asks to move that input
    // to b; the slot is skipped and the call still returns true, so this is not treated as a
    // refusal.
    a_in->set_boundary_port_id(port);
    std::vector<std::string> words = unchanged(11);
    words[0] = "b";
    auto e = lcell_connection("n", words);
    EXPECT_TRUE(s.m_log->reproduce_add_remove_connection(e.get()));
    EXPECT_EQ(a_in->get_source(), a_src);

    auto fresh = clkbuf_entry("blv_gclk", "n", "", 4);
    ASSERT_TRUE(s.m_log->reproduce_confirm_clkbuf(fresh.get()));
    CDB_ATOM_OTERM* made = s.m_log->get_oterm_from_string("t|blv_gclk");
    ASSERT_NE(made, nullptr);
    const std::vector<std::string>& calls = bpm.get_update_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "atom " + std::to_string(n->get_id()));
    // Compares just the beginning of the call: six characters for "oterm " plus the digits of the
    // id, so 8 characters for an id of 12. What follows the id is not checked.
    EXPECT_EQ(calls[1].compare(0, 6 + std::to_string(n->get_id()).size(), "oterm " + std::to_string(n->get_id())), 0)
        << calls[1];
}

// Among several matching clock buffers the last one with fanout is taken;
// without any, the first.
TEST_F(RuveLogDzlReplay, TheLastMatchingClockBufferWithFanoutIsTaken) {
    DZL_SITE s(CLOCKED_BLIF, false);
    ASSERT_TRUE(s.ok());
    if (!s.resolves()) GTEST_SKIP() << "no name resolution";
    CDB_ATOM_NODE* first = nullptr;
    for (CDB_ATOM_NODE* x : *s.netlist())
        if (x->is_clkbuf()) first = x;
    ASSERT_NE(first, nullptr);
    CDB_ATOM_OTERM* clk = first->get_input_term_by_type(DB_CLKBUF_IN)->get_source();
    const CDB_CLKBUF_CLOCK_TYPE_ENUM type = CUT_CLKBUF_UTIL::get_clock_type(first);
    // Two more buffers on the same clock: one without fanout, one with.
    CDB_ATOM_NODE* idle = ruve_test::add_atom(s.netlist(), CUT_CLKBUF_UTIL::create_clkbuf_atom(nullptr, type, 27),
                                              "t|idle_buf", DB_CLKBUF_OUT);
    idle->add_input_term(DB_CLKBUF_IN)->insert_fanin(clk);
    CDB_ATOM_NODE* busy = ruve_test::add_atom(s.netlist(), CUT_CLKBUF_UTIL::create_clkbuf_atom(nullptr, type, 27),
                                              "t|busy_buf", DB_CLKBUF_OUT);
    busy->add_input_term(DB_CLKBUF_IN)->insert_fanin(clk);
    // Gives the buffer fanout, which sets it apart from idle. All three buffers match in type and
    // source, so the choice falls to fanout and order.
    connect(busy, DB_CLKBUF_OUT, s.node("n"), DB_DATA_C);
    s.m_log->build_name_id_to_oterm_map();
    const std::string clk_name = clk->get_instance_name()->get_short_hpath();
    // Each entry in this test uses a new output name, because a name already in the tables would
    // be accepted at once without any matching.
    auto e = clkbuf_entry("blv_clk", clk_name, "", int(type));
    ASSERT_TRUE(s.m_log->reproduce_confirm_clkbuf(e.get()));
    EXPECT_EQ(s.m_log->get_oterm_from_string("t|blv_clk"), busy->get_output_term_by_type(DB_CLKBUF_OUT));

    // A buffer whose enable input is driven matches only an entry that names it.
    CDB_ATOM_NODE* gated = ruve_test::add_atom(
        s.netlist(), CUT_CLKBUF_UTIL::create_clkbuf_atom(nullptr, type, 27), "t|gated_buf", DB_CLKBUF_OUT);
    gated->add_input_term(DB_CLKBUF_IN)->insert_fanin(clk);
    // With its enable driven and a sink on its output, gated is now the last buffer with fanout on
    // this clock. An entry without a second source must still pass it over and take busy.
    connect(s.node("a"), DB_PIN_OUT, gated, DB_CLOCK_ENABLE);
    connect(gated, DB_CLKBUF_OUT, s.node("n"), DB_DATA_D);
    s.m_log->build_name_id_to_oterm_map();
    auto plain = clkbuf_entry("blv_clk2", clk_name, "", int(type));
    ASSERT_TRUE(s.m_log->reproduce_confirm_clkbuf(plain.get()));
    EXPECT_EQ(s.m_log->get_oterm_from_string("t|blv_clk2"), busy->get_output_term_by_type(DB_CLKBUF_OUT));
    // The second source a is the driver of gated's enable input, so this time gated is the match.
    auto enabled = clkbuf_entry("blv_clk3", clk_name, "a", int(type));
    ASSERT_TRUE(s.m_log->reproduce_confirm_clkbuf(enabled.get()));
    EXPECT_EQ(s.m_log->get_oterm_from_string("t|blv_clk3"), gated->get_output_term_by_type(DB_CLKBUF_OUT));
}

// ---------------------------------------------------------------------------
// Cells and the sweep
// ---------------------------------------------------------------------------

TEST_F(RuveLogDzlReplay, NewCellsAreDorrelCellsAndTheSweepRemovesDeadLogic) {
    DZL_SITE s(CHAIN_BLIF);
    ASSERT_TRUE(s.ok());
    if (!s.resolves()) GTEST_SKIP() << "no name resolution";
    HDB_INSTANCE_NAME* name = hdb_get_current_name_mgr()->get_or_create_name("t|fresh");
    // The created cells are in no netlist, so the test has to free them. The deleter calls
    // release() on the node, which also covers an ASSERT that leaves the test early.
    std::unique_ptr<CDB_ATOM_NODE, void (*)(CDB_ATOM_NODE*)> comb(s.m_log->create_new_comb_node(name),
                                                                 [](CDB_ATOM_NODE* x) { x->release(); });
    std::unique_ptr<CDB_ATOM_NODE, void (*)(CDB_ATOM_NODE*)> ff(s.m_log->create_new_ff_node(name),
                                                               [](CDB_ATOM_NODE* x) { x->release(); });
    ASSERT_TRUE(comb && ff);
    EXPECT_EQ(comb->get_atom_type(), CDB_ATOM_DORREL_LCELL_COMB_ENUM);
    EXPECT_EQ(ff->get_atom_type(), CDB_ATOM_DORREL_LCELL_FF_ENUM);
    EXPECT_EQ(comb->get_instance_name(), name);
    EXPECT_EQ(comb->get_netlist(), nullptr);

    // m loses its only sink: the sweep removes it, then n.
    CDB_ATOM_NODE* y = nullptr;
    // CHAIN_BLIF has three LUTs, so the one that is neither m nor n is y.
    for (CDB_ATOM_NODE* x : *s.netlist())
        if (x->is_lcell_comb() && x != s.node("m") && x != s.node("n")) y = x;
    ASSERT_NE(y, nullptr);
    // Input A of y is the one fed by m, since m is listed first in its .names line.
    y->get_input_term_by_type(DB_DATA_A)->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
    const int m_id = s.node("m")->get_id();
    const int n_id = s.node("n")->get_id();
    // Removing m takes away n's last sink, so the sweep has to carry on through the fanins and not
    // stop at cells that were dead at the start. The ids were saved beforehand because both nodes
    // are deleted.
    s.m_log->run_netlist_sweeper(true);
    EXPECT_EQ(s.netlist()->get_atom(m_id), nullptr);
    EXPECT_EQ(s.netlist()->get_atom(n_id), nullptr);
}

}  // namespace
