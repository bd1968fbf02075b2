// The change log: port codes, the recording of edits into batches, the batch
// order of both families, the part files and the final log, read back
// through the suite's log file.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_log_blv.h"
#include "db/ruve/ruve_log_dzl.h"
#include "db/ruve/ruve_net_util.h"
#include "host/ruve_host_compile.h"
#include "suite/cfg/cfg.h"
#include "host/ruve_host_env.h"
#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"
#include "suite/dev/dev.h"
#include "suite/logdb/logdb.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_test_support.h"
#include "tests/test_support.h"

namespace {

using ruve_test::connect;
using ruve_test::make_comb;
using ruve_test::make_ff;
using ENTRY_PTR = std::unique_ptr<LOGDB_FSYN_LOG_ENTRY>;

// A compile of a logging family (6 or 27, its partner in the migration
// chain, the read-log setting "OFF") over a small netlist:
//   a, b -> c (LUT, inputs A and B) -> r (register)
class LOG_COMPILE {
public:
    // Builds the netlist first and creates the environment last, so a, b, c and r exist before the
    // log does and count as original cells. A test that adds more original cells has to raise the
    // limit with set_max_original_node_id. The new netlist goes straight to m_compile, and this
    // class never deletes it.
    explicit LOG_COMPILE(int family, const std::string& project = "physopt", const std::string& revision = "")
        : m_compile(family, new CDB_ATOM_NETLIST(), project) {
        CDB_ATOM_NETLIST* netlist = m_compile.get_netlist();
        a = make_comb(netlist, family, "top|a");
        b = make_comb(netlist, family, "top|b");
        c = make_comb(netlist, family, "top|c");
        r = make_ff(netlist, family, "top|r");
        connect(a, DB_COMB_OUT, c, DB_DATA_A);
        connect(b, DB_COMB_OUT, c, DB_DATA_B);
        connect(c, DB_COMB_OUT, r, DB_REGIN);
        // The masks of a and b are neither all zeros nor all ones, so neither cell can pass for a
        // constant one. The mask of c is the AND of inputs A and B: in each group of four bits,
        // only bit 3 (A = 1, B = 1) is set, which gives the hex digit 8.
        a->set_lutmask(CDB_LUTMASK(6, 0x1234), false);
        b->set_lutmask(CDB_LUTMASK(6, 0x4321), false);
        c->set_lutmask(CDB_LUTMASK(6, 0x8888888888888888ull), false);
        // Family 6 gets partner 27, and any other family gets partner 6. The partner, the read-log
        // option and the revision name are all set before create_env runs.
        DMGR_UTILITY::get_current_device()->set_migration_partner_family(family == 6 ? 27 : 6);
        m_compile.get_action_point_instance()->set_string_option(ACF_READ_LOG_FILE, "OFF");
        if (!revision.empty()) m_compile.get_facade()->set_revision_name(revision);
        // A dorrel compile that asks for nothing would only reorder LUT
        // inputs, without a change log: the logging compile keeps that off.
        CFG_SCOPED_OVERRIDE keep_log("fsyn_disable_lir_in_flat_flow", "on");
        // The override above lives until the constructor returns, so it covers the creation of the
        // environment but not the test body that follows.
        m_env = m_compile.create_env();
        m_api = ruve_test::api_of(m_env);
        // m_log stays null when there is no API object, so the tests assert on it before they use
        // it.
        if (m_api) m_log = m_api->get_fsyn_log();
    }

    // Writes the batch and reads the current part file back from its start.
    std::vector<ENTRY_PTR> print_and_read() {
        // Ends the current batch. Because the whole part file is then read, the result also holds
        // the entries of earlier batches, and counts taken from it add up from one call to the
        // next.
        m_log->print_and_reset_log();
        return read_part_file();
    }
    // Closes the log's own file before a second file object opens it by name, so that everything
    // written so far can be read. The log can still print further batches afterwards, as several
    // tests do.
    std::vector<ENTRY_PTR> read_part_file() {
        m_log->get_log_file()->close();
        return read_log(m_log->get_current_file_name());
    }
    // Reads entries until the reader returns null. Each entry comes as a raw pointer that the
    // returned vector takes over. The loop ends the same way for a finished file and for a failed
    // read, so a caller that must tell them apart passes `error`.
    static std::vector<ENTRY_PTR> read_log(const std::string& name, std::string* error = nullptr) {
        LOGDB_FSYN_LOG_FILE file;
        file.set_file_name(name);
        std::vector<ENTRY_PTR> out;
        while (LOGDB_FSYN_LOG_ENTRY* e = file.read_fsyn_log_entry()) out.emplace_back(e);
        if (error) *error = file.get_read_error();
        return out;
    }
    // Adds the cell to the netlist directly, which records nothing in the log. The cell is newer
    // than the constructor's cells, so it is not original until the test raises the limit.
    CDB_ATOM_NODE* add_comb(const std::string& name) {
        CDB_ATOM_NODE* n = make_comb(m_compile.get_netlist(), m_compile.get_family(), name);
        return n;
    }

    // The compile owns what the pointers below refer to. They are borrowed, valid as long as this
    // object, and null when the environment offers no API or log.
    RUVE_HOST_COMPILE m_compile;
    RUVE_HOST_ENV* m_env = nullptr;
    RUVE_API* m_api = nullptr;
    RUVE_LOG* m_log = nullptr;
    CDB_ATOM_NODE *a, *b, *c, *r;
};

// (type code, node name) of each entry, without the file-start revision.
std::vector<std::pair<int, std::string>> kinds(const std::vector<ENTRY_PTR>& entries) {
    // Keeps the order of the file, so a whole batch can be compared with a literal list.
    std::vector<std::pair<int, std::string>> out;
    for (const ENTRY_PTR& e : entries) out.emplace_back(e->m_type, e->m_node_name);
    return out;
}

// Returns the first entry with this type code and, when `node` is not empty, this node name. The
// search stops at that first match: if it is not of class E, the cast gives null and later entries
// are not tried. The pointer belongs to `entries` and dies with it.
template <class E>
E* find_entry(const std::vector<ENTRY_PTR>& entries, int type, const std::string& node = std::string()) {
    for (const ENTRY_PTR& e : entries)
        if (e->m_type == type && (node.empty() || e->m_node_name == node)) return dynamic_cast<E*>(e.get());
    return nullptr;
}

// Counts over everything in the vector, which after print_and_read means every batch of the part
// file and not just the last one.
int count_type(const std::vector<ENTRY_PTR>& entries, int type) {
    int n = 0;
    for (const ENTRY_PTR& e : entries) n += e->m_type == type;
    return n;
}

// Runs each test in a temporary working folder, because the part files, the mapping-stage log and
// the final log are all written under the relative path db/. The folder must be usable before a
// LOG_COMPILE is made, hence the assertion in SetUp.
class RuveLog : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_cwd.ok()); }
    void TearDown() override { m_cwd.remove_contents(); }
    ruve_test::SCOPED_TEMP_CWD m_cwd;
};

// ---------------------------------------------------------------------------
// Port codes
// ---------------------------------------------------------------------------

TEST_F(RuveLog, PortCodesOfTheThreeCellGroupsAndTheirInverses) {
    // A code has a meaning only together with the atom type: code 7 is port 2 on a logic cell but
    // port 0 on a register. Each row is therefore checked in both directions with the same type,
    // for instance port 14 to code 3 and code 3 back to port 14.
    LOG_COMPILE s(27);
    ASSERT_NE(s.m_log, nullptr);
    RUVE_LOG* log = s.m_log;
    struct CASE {
        int atom;
        int port;
        int code;
    };
    // The register rows show that codes do not follow the port numbers: port 5 has code 6 and port
    // 6 has code 5, just as ports 0 and 7 swap. Code 10 of a logic cell is the last of the eleven
    // connection slots, 0 to 10.
    const CASE cases[] = {
        {CDB_ATOM_DORREL_LCELL_COMB_ENUM, 14, 3},  {CDB_ATOM_BLV_LCELL_COMB_ENUM, 2, 7},
        {CDB_ATOM_DORREL_LCELL_HSADDER_ENUM, 269, 8}, {CDB_ATOM_BLV_LCELL_COMB_ENUM, 104, 10},
        {CDB_ATOM_BLV_LCELL_FF_ENUM, 0, 7},        {CDB_ATOM_DORREL_LCELL_FF_ENUM, 7, 0},
        {CDB_ATOM_DORREL_LCELL_FF_ENUM, 5, 6},     {CDB_ATOM_DORREL_LCELL_FF_ENUM, 6, 5},
        {CDB_ATOM_BLV_IO_ENUM, 388, 0},            {CDB_ATOM_DORREL_IO_ENUM, 73, 13},
        {CDB_ATOM_DORREL_IO_ENUM, 268, 15},        {CDB_ATOM_BLV_IO_ENUM, 63, 3},
    };
    MSG_CAPTURE capture;
    for (const CASE& c : cases) {
        EXPECT_EQ(log->map_input_port_type_to_integer(DB_INPUT_PORT_TYPE(c.port), CDB_ATOM_TYPE(c.atom)), c.code)
            << c.atom << " port " << c.port;
        EXPECT_EQ(int(log->map_integer_to_input_port_type(c.code, CDB_ATOM_TYPE(c.atom))), c.port)
            << c.atom << " code " << c.code;
    }
    // Checked before the error rows below, which raise internal errors on purpose.
    EXPECT_TRUE(capture.internal_errors().empty());

    // `to_code` picks the direction: when true, `value` is a port type, otherwise it is a code.
    struct ERROR_CASE {
        bool to_code;
        int atom;
        int value;
        int result;
        const char* error;
    };
    // A failed lookup gives -1 for a code and 5147 for a port type. Code 11 is the first one past
    // the slots of a logic cell, and -1, the failure value of the other direction, is itself
    // refused as a code.
    const ERROR_CASE errors[] = {
        {false, CDB_ATOM_DORREL_LCELL_COMB_ENUM, 11, 5147, "This input type not currently supported by the log"},
        {false, CDB_ATOM_BLV_LCELL_FF_ENUM, -1, 5147, "This input type not currently supported by the log"},
        {false, 300, 0, 5147, "Unrecognized node type"},
        {true, CDB_ATOM_BLV_LCELL_FF_ENUM, 2, -1, "Unrecognized input port type"},
        {true, CDB_ATOM_DORREL_IO_ENUM, 11, -1, "Unrecognized input port type"},
        {true, CDB_ATOM_DORREL_LCELL_COMB_ENUM, 18, -1, "Unrecgonized input port type"},
        {true, 337, 68, -1, "Unrecognized node type"},
    };
    for (const ERROR_CASE& c : errors) {
        // A new capture for each row makes the expected count exactly 1, whatever the rows before
        // it reported.
        MSG_CAPTURE one;
        const int result =
            c.to_code ? log->map_input_port_type_to_integer(DB_INPUT_PORT_TYPE(c.value), CDB_ATOM_TYPE(c.atom))
                      : int(log->map_integer_to_input_port_type(c.value, CDB_ATOM_TYPE(c.atom)));
        EXPECT_EQ(result, c.result) << c.error;
        EXPECT_EQ(one.internal_error_count(c.error), 1) << c.error;
    }
}

// A latch has codes of its own, given by role and not by pin. Here the clear input on DATA_A is
// code 0, the enable on DATA_B is code 2, and an input with no role, DATA_C, is code 4.
TEST_F(RuveLog, LatchCodesMapBackToTheOtherInput) {
    LOG_COMPILE s(6);
    ASSERT_NE(s.m_log, nullptr);
    CDB_ATOM_NODE* latch = s.add_comb("top|latch");
    CDB_ATOM_ITERM* clear = latch->add_input_term(DB_DATA_A);
    CDB_ATOM_ITERM* enable = latch->add_input_term(DB_DATA_B);
    CDB_ATOM_ITERM* data = latch->add_input_term(DB_DATA_C);
    CDB_ATOM_LATCH_INFO info;
    // The two DB_MAX_INPUT_PORT_TYPE arguments mark roles that this latch does not use. Code 1
    // belongs to such a role, so below it maps to the same value without an error.
    info.set_full_latch_info(DB_DATA_A, DB_MAX_INPUT_PORT_TYPE, DB_DATA_B, DB_MAX_INPUT_PORT_TYPE, DB_COMB_OUT,
                             CDB_LATCH_ENABLE_MODE_ENUM(1));
    cut_set_atom_latch_info(latch, &info);
    MSG_CAPTURE capture;
    RUVE_LOG* log = s.m_log;
    EXPECT_EQ(log->map_input_port_type_to_integer_for_latches(clear), 0);
    EXPECT_EQ(log->map_input_port_type_to_integer_for_latches(enable), 2);
    EXPECT_EQ(log->map_input_port_type_to_integer_for_latches(data), 4);
    // Going back, codes 0 and 2 are looked up in the latch roles. Code 4 names no role, so the
    // answer is the one input that has none, and it exists only while there is exactly one.
    EXPECT_EQ(log->map_integer_to_input_port_type_for_latches(0, latch), DB_DATA_A);
    EXPECT_EQ(log->map_integer_to_input_port_type_for_latches(2, latch), DB_DATA_B);
    EXPECT_EQ(log->map_integer_to_input_port_type_for_latches(1, latch), DB_MAX_INPUT_PORT_TYPE);
    EXPECT_EQ(log->map_integer_to_input_port_type_for_latches(4, latch), DB_DATA_C);
    EXPECT_TRUE(capture.internal_errors().empty());
    // With DATA_C and DATA_D both free of a role, code 4 is ambiguous and gives
    // DB_MAX_INPUT_PORT_TYPE. The error count further down is 1 over the two calls for codes 4 and
    // 5.
    latch->add_input_term(DB_DATA_D);  // two other inputs: no answer
    EXPECT_EQ(log->map_integer_to_input_port_type_for_latches(4, latch), DB_MAX_INPUT_PORT_TYPE);
    EXPECT_EQ(log->map_integer_to_input_port_type_for_latches(5, latch), DB_MAX_INPUT_PORT_TYPE);
    EXPECT_EQ(capture.internal_error_count("Illegal port type for latch"), 1);
    // Not a latch.
    EXPECT_EQ(log->map_input_port_type_to_integer_for_latches(s.c->get_input_term_by_type(DB_DATA_A)), 4);
    // The call on an ordinary LUT input reports the broken precondition but still returns 4, the
    // code of an input with no role.
    EXPECT_EQ(capture.internal_error_count("node && m_net_util->is_latch(node)"), 1);
}

// ---------------------------------------------------------------------------
// Recording
// ---------------------------------------------------------------------------

TEST_F(RuveLog, ConnectionSlotsKeepTheLastStateOfEachInput) {
    LOG_COMPILE s(27);
    ASSERT_NE(s.m_log, nullptr);
    RUVE_LOG* log = s.m_log;
    MSG_CAPTURE capture;
    CDB_ATOM_ITERM* in_a = s.c->get_input_term_by_type(DB_DATA_A);
    CDB_ATOM_ITERM* in_b = s.c->get_input_term_by_type(DB_DATA_B);
    CDB_ATOM_ITERM* in_c = s.c->add_input_term(DB_DATA_C);
    // Looks the entry up again at each call and returns a copy of its slots, so every check sees
    // the state after the latest edit. It needs an entry for c, since at() throws when there is
    // none.
    const auto slots = [&]() {
        auto* e = dynamic_cast<LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION*>(log->get_connection_map().at(s.c->get_id()));
        return e ? e->m_connection_array : std::vector<std::string>();
    };
    log->log_remove_connection(in_a);
    // Slot 0 belongs to DATA_A. It goes from DISCONNECT to top|b and then, with an error, to
    // top|a.
    EXPECT_EQ(slots()[0], "DISCONNECT");
    log->log_add_connection(s.b->get_output_term_by_type(DB_COMB_OUT), in_a);
    EXPECT_EQ(slots()[0], "top|b");
    EXPECT_TRUE(capture.internal_errors().empty());
    // A second connect without a disconnect: reported, the second source kept.
    log->log_add_connection(s.a->get_output_term_by_type(DB_COMB_OUT), in_a);
    EXPECT_EQ(capture.internal_error_count(
                  "log_entry->m_connection_array[port_index] == \"DISCONNECT\" || "
                  "log_entry->m_connection_array[port_index] == \"UNCHANGED\""),
              1);
    // The error does not stop the recording: the later source replaces top|b.
    EXPECT_EQ(slots()[0], "top|a");
    // The pseudo sources stand for constants. They are written as the words GND and VCC in place
    // of a node name.
    log->log_add_connection(RUVE_CDB_INTERFACE::gnd_pseudo_source(), in_b);
    log->log_add_connection(RUVE_CDB_INTERFACE::vcc_pseudo_source(), in_c);
    // Three inputs of one cell: one entry, eight slots untouched.
    const std::vector<std::string> expected = {"top|a",     "GND",       "VCC",       "UNCHANGED",
                                               "UNCHANGED", "UNCHANGED", "UNCHANGED", "UNCHANGED",
                                               "UNCHANGED", "UNCHANGED", "UNCHANGED"};
    EXPECT_EQ(slots(), expected);
    std::vector<ENTRY_PTR> entries = s.print_and_read();
    // The three edited inputs share the node id of c, so they end up in a single entry.
    EXPECT_EQ(count_type(entries, LOGDB_FSYN_LOG_OPERATION_ADD_REMOVE_CONNECTION_LCELL_COMB), 1);
    auto* written = find_entry<LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION>(
        entries, LOGDB_FSYN_LOG_OPERATION_ADD_REMOVE_CONNECTION_LCELL_COMB, "top|c");
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->m_connection_array, expected);
    // Printing a batch also empties the map, so the next edit of c starts from UNCHANGED slots
    // again.
    EXPECT_TRUE(log->get_connection_map().empty());
}

TEST_F(RuveLog, AnInputWithoutAPortCodeIsLeftOutOfItsConnectionEntry) {
    LOG_COMPILE s(27);
    ASSERT_NE(s.m_log, nullptr);
    MSG_CAPTURE capture;
    // A LUT input used as a register's data port has no logic-cell code.
    CDB_ATOM_ITERM* odd = s.c->add_input_term(DB_DATA_C);
    ASSERT_NE(odd, nullptr);
    // Changes what the pin is used as while it remains an input term of the LUT. The log looks the
    // code up from the usage, and no logic-cell code exists for DB_REGIN.
    odd->clear_usage_as(DB_DATA_C);
    odd->set_usage_as(DB_REGIN);
    s.m_log->log_add_connection(s.a->get_output_term_by_type(DB_COMB_OUT), odd);
    s.m_log->log_remove_connection(odd);
    // Once for c's node information, once for each of the two calls.
    EXPECT_EQ(capture.internal_error_count("Unrecgonized input port type"), 3);
    // No slot can be chosen without a code, and the log does not leave an empty entry behind
    // either.
    EXPECT_EQ(s.m_log->get_connection_map().count(s.c->get_id()), 0u);
    // With another input of the cell recorded, the entry holds only that one.
    s.m_log->log_remove_connection(s.c->get_input_term_by_type(DB_DATA_A));
    s.m_log->log_add_connection(RUVE_CDB_INTERFACE::gnd_pseudo_source(), odd);
    auto* e = dynamic_cast<LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION*>(s.m_log->get_connection_map().at(s.c->get_id()));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->m_connection_array.size(), 11u);
    // Ten untouched slots out of eleven leave one change, the DISCONNECT of DATA_A in slot 0. The
    // GND meant for `odd` went nowhere.
    EXPECT_EQ(std::count(e->m_connection_array.begin(), e->m_connection_array.end(), "UNCHANGED"), 10);
    // The STORE_NODE_INFO of the cell keeps the -1 code as data.
    std::vector<ENTRY_PTR> entries = s.print_and_read();
    auto* info = find_entry<LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO>(entries, LOGDB_FSYN_LOG_OPERATION_STORE_NODE_INFO,
                                                                    "top|c");
    ASSERT_NE(info, nullptr);
    EXPECT_NE(std::find(info->m_input_port_type.begin(), info->m_input_port_type.end(), -1),
              info->m_input_port_type.end());
}

// A RAM entry has no slots. Each call appends one element to three parallel lists (source, port
// type, port index), so a later edit does not replace an earlier one as it does for a logic cell.
TEST_F(RuveLog, RamInputsAreListedInCallOrder) {
    LOG_COMPILE s(27);
    ASSERT_NE(s.m_log, nullptr);
    // Any cell other than a logic cell, register or I/O cell.
    CDB_ATOM_NODE* ram = ruve_test::add_atom(s.m_compile.get_netlist(),
                                             CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_PELLONV_RAM"), "top|ram",
                                             DB_RAM_DATA_OUT_A);
    ASSERT_NE(ram, nullptr);
    // The 3 is the index within the address port. It comes back in m_port_indices for both calls.
    CDB_ATOM_ITERM* addr = ram->add_input_term(DB_RAM_ADDRESS_A, 3);
    ASSERT_NE(addr, nullptr);
    MSG_CAPTURE capture;
    s.m_log->log_add_connection(s.a->get_output_term_by_type(DB_COMB_OUT), addr);
    s.m_log->log_remove_connection(addr);
    EXPECT_TRUE(capture.internal_errors().empty());
    std::vector<ENTRY_PTR> entries = s.print_and_read();
    auto* e = find_entry<LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_RAM>(
        entries, LOGDB_FSYN_LOG_OPERATION_ADD_REMOVE_CONNECTION_RAM, "top|ram");
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->m_connection_array.empty());
    // Both steps are kept: position 0 is the connect and position 1 the disconnect of the same
    // pin. Their order in the lists is what tells the final state.
    EXPECT_EQ(e->m_sources, (std::vector<std::string>{"top|a", "DISCONNECT"}));
    EXPECT_EQ(e->m_port_types, (std::vector<int>{DB_RAM_ADDRESS_A, DB_RAM_ADDRESS_A}));
    EXPECT_EQ(e->m_port_indices, (std::vector<unsigned short>{3, 3}));
}

TEST_F(RuveLog, InsertedThenDeletedNodesLeaveNoTraceAndChainsKeepTheirReference) {
    for (int family : {6, 27}) {
        LOG_COMPILE s(family);
        ASSERT_NE(s.m_log, nullptr);
        // The cells made after this point are newer than the constructor's, so the log treats them
        // as made during the run.
        s.m_log->print_and_reset_log();  // start from an empty batch
        CDB_ATOM_NODE* n1 = s.add_comb("top|n1");
        CDB_ATOM_NODE* n2 = s.add_comb("top|n2");
        CDB_ATOM_NODE* gone = s.add_comb("top|gone");
        s.m_log->log_insert_atom(n1, s.c, true);
        s.m_log->log_insert_atom(n2, n1, false);  // grown from n1: c's reference
        s.m_log->log_insert_atom(gone, s.a, false);
        s.m_log->log_set_lutmask(gone, CDB_LUTMASK(6, 1), false);
        // The deletion takes back the insert and the mask edit of the same batch, and no delete
        // entry is written either. The loop below finds the name in no entry at all.
        s.m_log->log_delete_atom(gone);
        std::vector<ENTRY_PTR> entries = s.print_and_read();
        for (const ENTRY_PTR& e : entries) EXPECT_NE(e->m_node_name, "top|gone") << family << " " << e->m_type;
        // Code 2 is the insert entry. The reference of n2 is followed through n1 to c, because n1
        // was itself inserted in this batch, so both inserts name the original cell.
        auto* i1 = find_entry<LOGDB_FSYN_LOG_ENTRY_INSERT_ATOM>(entries, 2, "top|n1");
        auto* i2 = find_entry<LOGDB_FSYN_LOG_ENTRY_INSERT_ATOM>(entries, 2, "top|n2");
        ASSERT_TRUE(i1 && i2);
        EXPECT_EQ(i1->m_ref_name, "top|c");
        EXPECT_EQ(i2->m_ref_name, "top|c");
        // The last argument of log_insert_atom comes back as m_flag: true for n1, false for n2.
        EXPECT_TRUE(i1->m_flag && i1->m_is_comb);
        EXPECT_FALSE(i2->m_flag);
        // No node information of nodes made during the run.
        EXPECT_EQ(count_type(entries, LOGDB_FSYN_LOG_OPERATION_STORE_NODE_INFO), 0);
    }
}

TEST_F(RuveLog, ConstantTiesAndFanoutMoves) {
    LOG_COMPILE s(27);
    ASSERT_NE(s.m_log, nullptr);
    RUVE_LOG* log = s.m_log;
    // A cell with no fanout, used as the donor. The first argument of log_adopt_fanouts is the
    // output that receives the fanouts and the second is the one that gives them up.
    CDB_ATOM_NODE* lone = s.add_comb("top|lone");
    MSG_CAPTURE capture;
    // A donor without fanout records nothing.
    log->log_adopt_fanouts(s.a->get_output_term_by_type(DB_COMB_OUT), lone->get_output_term_by_type(DB_COMB_OUT),
                           false);
    EXPECT_TRUE(log->get_connection_map().empty());
    EXPECT_TRUE(log->get_edit_queue().empty());
    // Moving c's fanout to a: a disconnect and a connect of r's input.
    log->log_adopt_fanouts(s.a->get_output_term_by_type(DB_COMB_OUT), s.c->get_output_term_by_type(DB_COMB_OUT),
                           false);
    // The entry is filed under r, the cell whose input moves, not under a or c. Its slot shows the
    // last state, the new source, since the connect replaced the disconnect.
    auto* ff = dynamic_cast<LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION*>(log->get_connection_map().at(s.r->get_id()));
    ASSERT_NE(ff, nullptr);
    EXPECT_EQ(ff->m_type, LOGDB_FSYN_LOG_OPERATION_ADD_REMOVE_CONNECTION_LCELL_FF);
    EXPECT_EQ(ff->m_connection_array[1], "top|a");  // register code 1: port 18
    EXPECT_TRUE(capture.internal_errors().empty());
    log->log_adopt_fanouts(s.b->get_output_term_by_type(DB_COMB_OUT), lone->get_output_term_by_type(DB_COMB_OUT),
                           true);
    // An inverting move is refused with an error.
    EXPECT_EQ(capture.internal_error_count("invert == false"), 1);

    // A logical tie follows the cell's polarity answer for the port.
    CDB_ATOM_ITERM* in_a = s.c->get_input_term_by_type(DB_DATA_A);
    CDB_ATOM_ITERM* in_b = s.c->get_input_term_by_type(DB_DATA_B);
    // The polarity decides which constant must be on the pin for the LUT to see the wanted value.
    // With a true answer a logical 1 is written as VCC, with a false one as GND, and a logical 0
    // is the other way round.
    const bool polarity_a = s.c->get_lut_input_polarity(DB_DATA_A);
    log->log_set_logical_vcc(in_a);
    log->log_set_logical_gnd(in_b);
    auto* lut = dynamic_cast<LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION*>(log->get_connection_map().at(s.c->get_id()));
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(lut->m_connection_array[0], polarity_a ? "VCC" : "GND");
    EXPECT_EQ(lut->m_connection_array[1], s.c->get_lut_input_polarity(DB_DATA_B) ? "GND" : "VCC");
}

TEST_F(RuveLog, ConstantCellTestsLookAtOriginalUnchainedLuts) {
    LOG_COMPILE s(27);
    ASSERT_NE(s.m_log, nullptr);
    RUVE_LOG* log = s.m_log;
    CDB_ATOM_NETLIST* netlist = s.m_compile.get_netlist();
    // Made before the flow starts: original.
    CDB_ATOM_NODE* ones = s.add_comb("top|ones");
    ones->set_lutmask(CDB_LUTMASK(6, ~0ULL), false);
    CDB_ATOM_NODE* zero = s.add_comb("top|zero");
    zero->set_lutmask(CDB_LUTMASK(6, 0), false);
    // s_next_id - 1 is the id of the newest cell, so every cell made so far becomes original.
    // Cells made later get higher ids and stay outside the limit.
    log->set_max_original_node_id(CDB_ATOM_NODE::s_next_id - 1);
    EXPECT_TRUE(log->is_vcc_node(ones));
    EXPECT_FALSE(log->is_gnd_node(ones));
    EXPECT_TRUE(log->is_gnd_node(zero));
    EXPECT_FALSE(log->is_vcc_node(zero));
    // An all-ones LUT whose data input is connected is no constant.
    connect(s.a, DB_COMB_OUT, ones, DB_DATA_A);
    // The mask is still all ones. The connected input alone changes the answer.
    EXPECT_FALSE(log->is_vcc_node(ones));
    // Cells made during the run never count.
    CDB_ATOM_NODE* late_ones = make_comb(netlist, 27, "top|late_ones");
    late_ones->set_lutmask(CDB_LUTMASK(6, ~0ULL), false);
    CDB_ATOM_NODE* late_zero = make_comb(netlist, 27, "top|late_zero");
    late_zero->set_lutmask(CDB_LUTMASK(6, 0), false);
    // Same masks as above and no inputs, but ids over the limit, so both tests say no.
    EXPECT_FALSE(log->is_vcc_node(late_ones));
    EXPECT_FALSE(log->is_gnd_node(late_zero));
    MSG_CAPTURE capture;
    EXPECT_FALSE(log->is_gnd_node(nullptr));
    EXPECT_FALSE(log->is_vcc_node(nullptr));
    // A null node answers false in both functions, and each of the two calls reports its own
    // error.
    EXPECT_EQ(capture.internal_error_count("node"), 2);
}

TEST_F(RuveLog, FlagRecordersFillTheirFields) {
    LOG_COMPILE s(6);
    ASSERT_NE(s.m_log, nullptr);
    RUVE_LOG* log = s.m_log;
    // Empties the batch, so that the codes collected below come from the recorders called in this
    // test.
    log->print_and_reset_log();
    CDB_ATOM_ITERM* in_b = s.c->get_input_term_by_type(DB_DATA_B);
    MSG_CAPTURE capture;
    log->log_set_invert(in_b);
    log->log_set_global(in_b, CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM(3));
    log->log_set_usage_as(in_b, DB_DATA_D);
    log->log_clear_usage_as(in_b, DB_DATA_E);
    log->log_set_delay_chain_index(in_b, DB_PAD_TO_CORE, 5);
    // The index 9 passed here is not what gets stored: the entry read back holds -1.
    log->log_set_iterm_properties(in_b, true, CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM(2), DB_PAD_TO_CORE, true, false, 9, true);
    log->log_set_sum_lutmask(s.c, CDB_LUTMASK(6, 0xFFFFFFFFFFFFFFFFULL), true);
    log->log_create_oterm(s.c, DB_SUM_OUT, hdb_get_current_name_mgr()->get_or_create_name("top|c~sum"));
    log->log_set_instance_name(s.c->get_output_term_by_type(DB_COMB_OUT),
                               hdb_get_current_name_mgr()->get_or_create_name("top|c2"));
    log->log_copy_oterm_timing_assignments(s.a->get_instance_name(), s.b->get_instance_name());
    log->log_copy_oterm_timing_assignments(nullptr, s.b->get_instance_name());  // reported, nothing recorded
    // The width does not fit a signed 32-bit integer, whose largest value is 2147483647. Its
    // entry, code 36, is read back with codes 38 and 20 after it, so the value does not break the
    // reading.
    log->log_set_input_port_width(s.c, DB_DATA_C, 4000000000u);
    log->log_copy_atom_location_constraints(s.a, s.b);
    log->log_replace_output_term_by_type(s.c, nullptr, DB_SUM_OUT);
    EXPECT_EQ(capture.internal_error_count("source_oterm"), 1);
    EXPECT_EQ(capture.internal_errors().size(), 1u);
    // Reports an error and adds no entry, as the code list below has nothing after the output-term
    // replacement, code 20.
    log->log_set_bit(s.c, CDB_ATOM_BIT_QFBK);
    EXPECT_EQ(capture.internal_error_count("This function is not yet implemented and should never have to be logged"),
              1);
    std::vector<ENTRY_PTR> entries = s.print_and_read();
    std::vector<int> codes;
    // Leaves out node information (27), the file-start revision (43) and the batch end (42). The
    // thirteen codes left match the recording calls above one for one and in call order, with the
    // null call absent.
    for (const ENTRY_PTR& e : entries)
        if (e->m_type != 27 && e->m_type != 43 && e->m_type != 42) codes.push_back(e->m_type);
    EXPECT_EQ(codes, (std::vector<int>{15, 16, 9, 18, 12, 26, 8, 7, 22, 39, 36, 38, 20}));
    auto* usage = find_entry<LOGDB_FSYN_LOG_ENTRY_SET_USAGE_AS>(entries, 9);
    ASSERT_NE(usage, nullptr);
    // This entry keeps both ports: the input's own in m_port_type and the new usage beside it. The
    // clearing entry below puts the usage to clear, DATA_E, into m_port_type instead.
    EXPECT_EQ(usage->m_port_type, DB_DATA_B);
    EXPECT_EQ(usage->m_new_port_type, DB_DATA_D);
    auto* clear_usage = find_entry<LOGDB_FSYN_LOG_ENTRY_CLEAR_USAGE_AS>(entries, 18);
    EXPECT_EQ(clear_usage->m_port_type, DB_DATA_E);
    auto* props = find_entry<LOGDB_FSYN_LOG_ENTRY_SET_ITERM_PROPERTIES>(entries, 26);
    EXPECT_TRUE(props->m_invert && props->m_connected_to_delay_chain && props->m_user_delay_chain);
    EXPECT_EQ(props->m_delay_chain_index, -1);  // no delay chain in use
    EXPECT_EQ(props->m_global_type, 2);
    auto* mask = find_entry<LOGDB_FSYN_LOG_ENTRY_SET_LUTMASK>(entries, 8);
    // The same entry class serves the ordinary mask and the sum mask, and the type field tells
    // them apart.
    EXPECT_EQ(mask->m_lutmask_type, LOGDB_FSYN_LOG_ENTRY_SET_LUTMASK::SUM);
    EXPECT_EQ(mask->m_lutmask, ~0ULL);
    auto* copy = find_entry<LOGDB_FSYN_LOG_ENTRY_COPY_OTERM_TIMING_ASSIGNMENTS>(entries, 39);
    EXPECT_EQ(copy->m_node_name, "top|a");
    EXPECT_EQ(copy->m_node_id, -1);  // about no atom: never taken for a deleted one
    EXPECT_EQ(copy->m_new_name, "top|b");
    auto* loc = find_entry<LOGDB_FSYN_LOG_ENTRY_COPY_ATOM_LOCATION_CONSTRAINTS>(entries, 38);
    EXPECT_EQ(loc->m_other_node_id, s.b->get_id());
    EXPECT_EQ(loc->m_other_node_name, "top|b");
    // "after" rows take their log id before the node information is stored.
    auto* info = find_entry<LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO>(entries, 27, "top|c");
    auto* invert = find_entry<LOGDB_FSYN_LOG_ENTRY>(entries, 15);
    ASSERT_TRUE(info && invert);
    // Log ids follow the order in which they were handed out, not the order in the file: node
    // information is printed ahead of the edits, yet the inversion has the lower id here.
    EXPECT_LT(invert->m_log_id, info->m_log_id);
}

// ---------------------------------------------------------------------------
// Node information
// ---------------------------------------------------------------------------

TEST_F(RuveLog, EachOriginalNodeIsDescribedOncePerCompile) {
    for (int family : {6, 27}) {
        LOG_COMPILE s(family);
        ASSERT_NE(s.m_log, nullptr);
        RUVE_LOG* log = s.m_log;
        // The first edit of c causes its description. The edit in the next batch and the explicit
        // request must not add another, because the list of described nodes outlives the batch.
        log->log_set_invert(s.c->get_input_term_by_type(DB_DATA_A));
        std::vector<ENTRY_PTR> first = s.print_and_read();
        log->log_set_invert(s.c->get_input_term_by_type(DB_DATA_B));
        log->log_store_node_info(s.c);
        // Holds both batches, so a second description of c would show up in the count.
        std::vector<ENTRY_PTR> both = s.print_and_read();
        int c_infos = 0;
        for (const ENTRY_PTR& e : both) c_infos += e->m_type == 27 && e->m_node_name == "top|c";
        EXPECT_EQ(c_infos, 1) << family;
        EXPECT_TRUE(log->is_node_in_saved_node_list(s.c->get_id()));
        auto* info = find_entry<LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO>(both, 27, "top|c");
        ASSERT_NE(info, nullptr);
        // The two lists run in parallel: code 0 (DATA_A) is driven by top|a and code 1 (DATA_B) by
        // top|b.
        EXPECT_EQ(info->m_input_port_type, (std::vector<int>{0, 1}));
        EXPECT_EQ(info->m_connection_array, (std::vector<std::string>{"top|a", "top|b"}));
        EXPECT_EQ(info->m_lutmask, 0x8888888888888888ull);
        EXPECT_EQ(info->m_output_port_name, (std::vector<std::string>{"top|c"}));
        // The dorrel log describes c's drivers (before c) and its fanout scope.
        if (family == 27) {
            auto* fa = find_entry<LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO>(both, 27, "top|a");
            ASSERT_NE(fa, nullptr);
            EXPECT_EQ(fa->m_store_type, FANIN_NODE);
            // The lower id of a shows that the driver was recorded first, although the edit was
            // made on c.
            EXPECT_LT(fa->m_log_id, info->m_log_id);
        } else {
            EXPECT_EQ(find_entry<LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO>(both, 27, "top|a"), nullptr);
        }
    }
}

// The store type says why a node was described. A node reached for a second reason within the
// batch is not described twice: its existing entry is changed to NORMAL_NODE.
TEST_F(RuveLog, DorrelDemotesARepeatedNodeAndDefersSharedFanouts) {
    LOG_COMPILE s(27);
    ASSERT_NE(s.m_log, nullptr);
    auto* log = dynamic_cast<RUVE_LOG_DZL*>(s.m_log);
    ASSERT_NE(log, nullptr);
    // a also drives d and e: a has two fanouts that are no taps.
    CDB_ATOM_NODE* d = s.add_comb("top|d");
    CDB_ATOM_NODE* e = s.add_comb("top|e");
    connect(s.a, DB_COMB_OUT, d, DB_DATA_A);
    connect(s.a, DB_COMB_OUT, e, DB_DATA_A);
    // Needed because d and e are newer than the constructor's cells. Without it they would not be
    // original and would get no description.
    log->set_max_original_node_id(CDB_ATOM_NODE::s_next_id - 1);
    log->log_store_node_info(s.a);
    std::vector<ENTRY_PTR> entries = s.print_and_read();
    std::vector<std::string> described;
    for (const ENTRY_PTR& x : entries)
        if (x->m_type == 27) described.push_back(x->m_node_name);
    // a's fanout c is described as a FANOUT node (after its other driver b);
    // a, walked as c's driver, defers its fanouts c, d, e, so c is asked for
    // again as a NORMAL node and demoted.
    auto* ea = find_entry<LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO>(entries, 27, "top|a");
    auto* ec = find_entry<LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO>(entries, 27, "top|c");
    auto* eb = find_entry<LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO>(entries, 27, "top|b");
    ASSERT_TRUE(ea && ec && eb) << described.size();
    EXPECT_EQ(ea->m_store_type, NORMAL_NODE);
    EXPECT_EQ(ec->m_store_type, NORMAL_NODE);
    EXPECT_EQ(eb->m_store_type, FANIN_NODE);
    EXPECT_NE(find_entry<LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO>(entries, 27, "top|d"), nullptr);
    EXPECT_NE(find_entry<LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO>(entries, 27, "top|e"), nullptr);
    // The driver b is recorded before c, which it feeds.
    EXPECT_LT(eb->m_log_id, ec->m_log_id);
    // A set drops duplicates, so equal sizes prove that no node was described twice, although c
    // and a are reached by more than one path.
    EXPECT_EQ(std::set<std::string>(described.begin(), described.end()).size(), described.size());

    // A node in the batch asked for again with another type becomes NORMAL_NODE.
    LOG_COMPILE t(27);
    auto* log2 = dynamic_cast<RUVE_LOG_DZL*>(t.m_log);
    ASSERT_NE(log2, nullptr);
    log2->record_node_info(t.b, FANOUT_NODE);
    // The function does more than answer: it returns false because b is already in the batch, and
    // it also changes the type of that entry from FANOUT_NODE to NORMAL_NODE.
    EXPECT_FALSE(log2->does_node_info_need_to_be_stored(t.b, FANIN_NODE));
    auto* info = dynamic_cast<LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO*>(log2->get_node_info_map().at(t.b->get_id()));
    EXPECT_EQ(info->m_store_type, NORMAL_NODE);
    log2->record_node_info(t.a, HS_ADDER_NODE);
    // HS_ADDER_NODE is the exception and survives a request with another type.
    EXPECT_FALSE(log2->does_node_info_need_to_be_stored(t.a, FANIN_NODE));
    info = dynamic_cast<LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO*>(log2->get_node_info_map().at(t.a->get_id()));
    EXPECT_EQ(info->m_store_type, HS_ADDER_NODE);
}

TEST_F(RuveLog, ConstantCellsArePrintedBeforeTheCellsTheyFeedEvenWhenDeleted) {
    for (int family : {6, 27}) {
        LOG_COMPILE s(family);
        ASSERT_NE(s.m_log, nullptr);
        RUVE_LOG* log = s.m_log;
        CDB_ATOM_NODE* gnd = s.add_comb("top|gnd");
        // A zero mask on a cell with no inputs makes an original cell count as constant ground,
        // provided the limit below includes it.
        gnd->set_lutmask(CDB_LUTMASK(6, 0), false);
        CDB_ATOM_ITERM* in_c = s.c->add_input_term(DB_DATA_C);
        in_c->insert_fanin(gnd->get_output_term_by_type(DB_COMB_OUT));
        log->set_max_original_node_id(CDB_ATOM_NODE::s_next_id - 1);
        // The log call comes before the real disconnect. While the link still exists, the log can
        // reach the ground cell from c's input. Once the link is cut, in_c no longer leads there.
        log->log_remove_connection(in_c);
        in_c->disconnect_from_source(CDB_ATOM_ITERM::CONNECT_OPEN);
        log->log_delete_atom(gnd);
        std::vector<ENTRY_PTR> entries = s.print_and_read();
        auto* g = find_entry<LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO>(entries, 27, "top|gnd");
        auto* c = find_entry<LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO>(entries, 27, "top|c");
        ASSERT_TRUE(g && c) << family;
        EXPECT_TRUE(g->m_is_gnd_or_vcc);
        // Compares positions in the file and not log ids, since print order is what matters here
        // and the two can differ.
        std::size_t gi = 0, ci = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].get() == g) gi = i;
            if (entries[i].get() == c) ci = i;
        }
        EXPECT_LT(gi, ci) << family;
        // The cell has both its description and its delete entry, code 3.
        EXPECT_NE(find_entry<LOGDB_FSYN_LOG_ENTRY_DELETE_ATOM>(entries, 3, "top|gnd"), nullptr);
    }
}

TEST_F(RuveLog, BelvickDescribesACarryChainFromItsHead) {
    LOG_COMPILE s(6);
    ASSERT_NE(s.m_log, nullptr);
    // head -> mid -> tail through the carry ports; only tail's comb output is used.
    CDB_ATOM_NODE* head = s.add_comb("top|head");
    CDB_ATOM_NODE* mid = s.add_comb("top|mid");
    CDB_ATOM_NODE* tail = s.add_comb("top|tail");
    ASSERT_NE(connect(head, DB_CARRY_OUT, mid, DB_CARRY_IN), nullptr);
    ASSERT_NE(connect(mid, DB_CARRY_OUT, tail, DB_CARRY_IN), nullptr);
    // Gives tail a real fanout. head and mid are used through their carry outputs alone.
    connect(tail, DB_COMB_OUT, s.r, DB_CLOCK_ENABLE);
    s.m_log->set_max_original_node_id(CDB_ATOM_NODE::s_next_id - 1);
    MSG_CAPTURE capture;
    // The edit touches only tail, yet the expected list has the whole chain, starting at its head
    // and following the carry links.
    s.m_log->log_set_invert(tail->get_input_term_by_type(DB_CARRY_IN));
    std::vector<ENTRY_PTR> entries = s.print_and_read();
    std::vector<std::string> described;
    for (const ENTRY_PTR& e : entries)
        if (e->m_type == LOGDB_FSYN_LOG_OPERATION_STORE_NODE_INFO) described.push_back(e->m_node_name);
    EXPECT_EQ(described, (std::vector<std::string>{"top|head", "top|mid", "top|tail"}));
    EXPECT_TRUE(capture.internal_errors().empty());
    // The walk goes back over the carry inputs to the first cell. That cell has no predecessor, so
    // asking for one gives null.
    EXPECT_EQ(s.m_log->start_of_carry_chain(tail), head);
    EXPECT_EQ(s.m_log->next_node_in_chain(head), mid);
    EXPECT_EQ(s.m_log->prev_node_in_chain(head), nullptr);

    // A chain whose head a high-speed adder feeds is not described.
    CDB_ATOM_NODE* adder = ruve_test::add_atom(
        s.m_compile.get_netlist(), CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_DORREL_LCELL_HSADDER"), "top|adder",
        DB_COUT0);
    ASSERT_NE(adder, nullptr);
    CDB_ATOM_NODE* fed = s.add_comb("top|fed");
    CDB_ATOM_NODE* next = s.add_comb("top|next");
    ASSERT_NE(connect(adder, DB_COUT0, fed, DB_CARRY_IN), nullptr);
    ASSERT_NE(connect(fed, DB_CARRY_OUT, next, DB_CARRY_IN), nullptr);
    // Raised again for the cells added since the first call. Otherwise fed and next could go
    // undescribed merely for not being original.
    s.m_log->set_max_original_node_id(CDB_ATOM_NODE::s_next_id - 1);
    // The adder drives the carry input of fed, so the chain has no starting cell here and the
    // function returns null. The description of next depends on that start and is left out, while
    // the edit itself is still logged.
    EXPECT_EQ(s.m_log->start_of_carry_chain(next), nullptr);
    s.m_log->log_set_invert(next->get_input_term_by_type(DB_CARRY_IN));
    entries = s.print_and_read();
    EXPECT_EQ(find_entry<LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO>(entries, 27, "top|next"), nullptr);
    EXPECT_EQ(find_entry<LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO>(entries, 27, "top|fed"), nullptr);
    EXPECT_NE(find_entry<LOGDB_FSYN_LOG_ENTRY>(entries, LOGDB_FSYN_LOG_OPERATION_SET_INVERT, "top|next"), nullptr);
}

TEST_F(RuveLog, AClockBufferIsConfirmedOncePerBatch) {
    for (int family : {6, 27}) {
        LOG_COMPILE s(family);
        ASSERT_NE(s.m_log, nullptr);
        CDB_ATOM_NODE* clk = CUT_CLKBUF_UTIL::create_clkbuf_atom(nullptr, CDB_CLKBUF_CLOCK_TYPE_ENUM(1), family);
        ruve_test::add_atom(s.m_compile.get_netlist(), clk, "top|clkbuf", DB_CLKBUF_OUT);
        // Together with the connect logged below, the buffer is reached three ways: as the source
        // of DATA_C and DATA_D in c's description and as the new source of DATA_B. All of them
        // must share one confirmation.
        connect(clk, DB_CLKBUF_OUT, s.c, DB_DATA_C);
        connect(clk, DB_CLKBUF_OUT, s.c, DB_DATA_D);
        s.m_log->set_max_original_node_id(CDB_ATOM_NODE::s_next_id - 1);
        CDB_ATOM_OTERM* clk_out = clk->get_output_term_by_type(DB_CLKBUF_OUT);
        MSG_CAPTURE capture;
        s.m_log->log_set_invert(s.c->get_input_term_by_type(DB_DATA_A));
        // Goes into the log and not into the netlist, where DATA_B is still driven by b.
        s.m_log->log_add_connection(clk_out, s.c->get_input_term_by_type(DB_DATA_B));
        std::vector<ENTRY_PTR> entries = s.print_and_read();
        EXPECT_EQ(count_type(entries, LOGDB_FSYN_LOG_OPERATION_CONFIRM_CLKBUF), 1) << family;
        auto* confirm = find_entry<LOGDB_FSYN_LOG_ENTRY_CONFIRM_CLKBUF>(entries, 44, "top|clkbuf");
        ASSERT_NE(confirm, nullptr) << family;
        EXPECT_EQ(confirm->m_output_name, "top|clkbuf");
        EXPECT_EQ(confirm->m_clock_type, 1);
        // The next batch confirms it again.
        s.m_log->log_remove_connection(s.c->get_input_term_by_type(DB_DATA_B));
        s.m_log->log_add_connection(clk_out, s.c->get_input_term_by_type(DB_DATA_B));
        entries = s.print_and_read();
        // The file is read from its start, so 2 means one confirmation from each batch.
        EXPECT_EQ(count_type(entries, LOGDB_FSYN_LOG_OPERATION_CONFIRM_CLKBUF), 2) << family;
        EXPECT_TRUE(capture.internal_errors().empty()) << family << " " << capture.internal_errors().front().condition;
    }
}

TEST_F(RuveLog, LatchWordsFollowTheOrdinaryInputs) {
    for (int family : {6, 27}) {
        LOG_COMPILE s(family);
        ASSERT_NE(s.m_log, nullptr);
        CDB_ATOM_NODE* latch = s.add_comb("top|latch");
        connect(s.a, DB_COMB_OUT, latch, DB_DATA_A);
        connect(s.b, DB_COMB_OUT, latch, DB_DATA_B);
        connect(s.a, DB_COMB_OUT, latch, DB_DATA_C);
        // Assigns two of the three inputs to roles, clear on DATA_A and enable on DATA_B. DATA_C
        // stays plain.
        CDB_ATOM_LATCH_INFO info;
        info.set_full_latch_info(DB_DATA_A, DB_MAX_INPUT_PORT_TYPE, DB_DATA_B, DB_MAX_INPUT_PORT_TYPE, DB_COMB_OUT,
                                 CDB_LATCH_ENABLE_MODE_ENUM(1));
        cut_set_atom_latch_info(latch, &info);
        s.m_log->set_max_original_node_id(CDB_ATOM_NODE::s_next_id - 1);
        s.m_log->log_store_node_info(latch);
        std::vector<ENTRY_PTR> entries = s.print_and_read();
        auto* e = find_entry<LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO>(entries, 27, "top|latch");
        ASSERT_NE(e, nullptr) << family;
        EXPECT_EQ(e->m_store_type, LATCH_NODE) << family;
        // Three ordinary inputs come first with codes 0, 1 and 2. Then each role used adds a pair:
        // its pin's code here and a word in the list below. The final 0 and 1 mean CLEAR on DATA_A
        // and ENABLE1 on DATA_B. They are logic-cell codes, not the latch codes, in which this
        // enable would be 2.
        EXPECT_EQ(e->m_input_port_type, (std::vector<int>{0, 1, 2, 0, 1})) << family;
        EXPECT_EQ(e->m_connection_array, (std::vector<std::string>{"top|a", "top|b", "top|a", "CLEAR", "ENABLE1"}))
            << family;
    }
}

// Edits through the edit wrapper and the netlist-access layer, logged and
// written with the batch.
TEST_F(RuveLog, EditEntryPointsWriteTheirEntries) {
    LOG_COMPILE s(27);
    ASSERT_NE(s.m_log, nullptr);
    RUVE_API* api = s.m_api;
    RUVE_CDB_INTERFACE* wrapper = api->get_fsyn_cdb_interface();
    ASSERT_TRUE(wrapper->is_logging());
    // Closes a first batch, so that the end marker searched for below separates the set-up from
    // the edits of this test.
    s.m_log->print_and_reset_log();
    CDB_ATOM_ITERM* in_a = s.c->get_input_term_by_type(DB_DATA_A);
    CDB_ATOM_ITERM* in_b = s.c->get_input_term_by_type(DB_DATA_B);
    wrapper->fsyn_set_invert(in_a);
    wrapper->fsyn_clear_invert(in_a);
    wrapper->fsyn_set_global(in_a, CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM(2));
    wrapper->fsyn_clear_global(in_a);
    wrapper->fsyn_set_lutmask(s.c, CDB_LUTMASK(6, 0x7777777777777777ull), false);
    // The disconnect has to come first, because the log reports a new source on a slot that
    // already holds one. Slot 1 goes from DISCONNECT to GND.
    wrapper->fsyn_disconnect_from_source(in_b, CDB_NET_ITERM::CONNECT_OPEN);
    wrapper->fsyn_set_gnd(in_b);
    // Replaces a by a copy in four steps: create the copy, log it as inserted next to a, move a's
    // fanout to it, then delete a. The fanout moves before the delete, so c's input A is never
    // left on a deleted cell.
    CDB_ATOM_NODE* copy = api->duplicate_oterm(s.a, DB_COMB_OUT, false);
    ASSERT_NE(copy, nullptr);
    api->insert_atom(copy, s.a, RUVE_RDB_TABLE_ACTION_DUPLICATE, DB_COMB_OUT, false, nullptr);
    wrapper->fsyn_adopt_fanouts(copy->get_output_term_by_type(DB_COMB_OUT), s.a->get_output_term_by_type(DB_COMB_OUT),
                                false);
    api->delete_atom(s.a);
    std::vector<ENTRY_PTR> entries = s.print_and_read();
    std::vector<int> codes;
    for (const ENTRY_PTR& e : entries) codes.push_back(e->m_type);
    // From the first batch's end on: node information, the insert, the edits
    // (flags, the mask, the copy's rebuilt terms and mask), the connections,
    // the delete.
    auto it = std::find(codes.begin(), codes.end(), LOGDB_FSYN_LOG_OPERATION_END_OF_LOG_PRINT);
    // Must hold before the erase below, which steps one past the marker and would go beyond the
    // end without it.
    ASSERT_NE(it, codes.end());
    codes.erase(codes.begin(), it + 1);
    const auto has = [&](int code) { return std::count(codes.begin(), codes.end(), code); };
    EXPECT_EQ(has(LOGDB_FSYN_LOG_OPERATION_INSERT_ATOM), 1);
    EXPECT_EQ(has(LOGDB_FSYN_LOG_OPERATION_SET_INVERT), 1);
    EXPECT_EQ(has(LOGDB_FSYN_LOG_OPERATION_CLEAR_INVERT), 1);
    EXPECT_EQ(has(LOGDB_FSYN_LOG_OPERATION_SET_GLOBAL), 1);
    EXPECT_EQ(has(LOGDB_FSYN_LOG_OPERATION_CLEAR_GLOBAL), 1);
    EXPECT_EQ(has(LOGDB_FSYN_LOG_OPERATION_SET_LUTMASK), 2);  // c's, and the copy's
    EXPECT_EQ(has(LOGDB_FSYN_LOG_OPERATION_CREATE_OTERM), 1);
    EXPECT_EQ(has(LOGDB_FSYN_LOG_OPERATION_DELETE_ATOM), 1);
    // Both inputs of c were rewired, A by the fanout move and B by the ground tie, and they share
    // one entry.
    EXPECT_EQ(has(LOGDB_FSYN_LOG_OPERATION_ADD_REMOVE_CONNECTION_LCELL_COMB), 1);  // c (the copy is new)
    EXPECT_EQ(codes.back(), LOGDB_FSYN_LOG_OPERATION_END_OF_LOG_PRINT);
    // The delete is the last thing in the batch before the end marker.
    EXPECT_EQ(codes[codes.size() - 2], LOGDB_FSYN_LOG_OPERATION_DELETE_ATOM);
    auto* conn = find_entry<LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION>(entries, 28, "top|c");
    ASSERT_NE(conn, nullptr);
    // The source is recorded by the name of the copy's output term, so the expected text is taken
    // from that term and not from the node.
    EXPECT_EQ(conn->m_connection_array[0], copy->get_output_term_by_type(DB_COMB_OUT)->get_instance_name()->get_short_hpath());
    EXPECT_EQ(conn->m_connection_array[1], "GND");

    // With logging off nothing is recorded.
    api->disable_log_operations();
    // The wrapper is fetched again after logging is turned off, rather than using the pointer
    // taken while logging was on.
    wrapper = api->get_fsyn_cdb_interface();
    wrapper->fsyn_set_invert(in_b);
    wrapper->fsyn_set_lutmask(s.c, CDB_LUTMASK(6, 1), false);
    // The last print emptied the queue and the node map, so whatever appeared here would come from
    // the two edits just made. The edits still go through the wrapper, but leave no record.
    EXPECT_TRUE(s.m_log->get_edit_queue().empty());
    EXPECT_TRUE(s.m_log->get_node_info_map().empty());
}

// ---------------------------------------------------------------------------
// Batch order
// ---------------------------------------------------------------------------

// One scripted batch: node information, an insert, edits, connections, a
// partition entry, deletes and an inserted-then-deleted node.  A constant
// cell g (mask 0, no inputs) feeds b; both are deleted in the batch.
std::vector<std::pair<int, std::string>> scripted_batch(int family) {
    // Runs the same calls for either family, so the two expected lists differ only through the log
    // classes. The calls are deliberately not in print order: a partition entry and a delete come
    // before a mask edit.
    LOG_COMPILE s(family);
    // An empty list makes the comparison in the test fail instead of using a null log.
    if (!s.m_log) return {};
    RUVE_LOG* log = s.m_log;
    CDB_ATOM_NODE* g = s.add_comb("top|g");
    g->set_lutmask(CDB_LUTMASK(6, 0), false);
    connect(g, DB_COMB_OUT, s.b, DB_DATA_A);
    // g is the newest cell at this point, so its id makes all cells so far original. n and tmp
    // come later and stay new.
    log->set_max_original_node_id(g->get_id());
    log->print_and_reset_log();
    CDB_ATOM_NODE* n = s.add_comb("top|n");
    CDB_ATOM_NODE* tmp = s.add_comb("top|tmp");
    log->log_insert_atom(n, s.c, false);
    // tmp is deleted again further down, so neither its insert (2) nor a delete (3) may appear in
    // the result.
    log->log_insert_atom(tmp, s.c, false);
    log->log_set_invert(s.c->get_input_term_by_type(DB_DATA_A));
    // The disconnect and the connect hit the same slot of r and give a single register connection
    // entry, code 29.
    log->log_remove_connection(s.r->get_input_term_by_type(DB_REGIN));
    log->log_add_connection(n->get_output_term_by_type(DB_COMB_OUT), s.r->get_input_term_by_type(DB_REGIN));
    log->log_ignore_partition_bp_info(0);
    log->log_delete_atom(tmp);
    // The mask edit of b is dropped once b is deleted: the expected lists have no code 8, just the
    // delete of b.
    log->log_set_lutmask(s.b, CDB_LUTMASK(6, 3), false);
    log->log_delete_atom(s.b);
    log->log_delete_atom(g);
    std::vector<ENTRY_PTR> entries = s.print_and_read();
    std::vector<std::pair<int, std::string>> out = kinds(entries);
    // Leave out the file-start revision and the empty first batch.
    while (!out.empty() && out.front().first != LOGDB_FSYN_LOG_OPERATION_END_OF_LOG_PRINT) out.erase(out.begin());
    // Drops the end marker of the first batch. The marker of the scripted batch stays as the last
    // element.
    if (!out.empty()) out.erase(out.begin());
    return out;
}

TEST_F(RuveLog, BatchOrderOfBothFamilies) {
    using P = std::pair<int, std::string>;
    // The belvick log describes the constant cell g before b, which it feeds,
    // and prints g's entry although g is deleted; b's it leaves out.
    const std::vector<P> belvick = {
        {27, "top|c"}, {27, "top|g"}, {2, "top|n"}, {15, "top|c"},     {29, "top|r"},
        {45, ""},      {3, "top|b"},  {3, "top|g"}, {42, "DUMMY_NAME"},
    };
    // In both families r has its connection entry but no description, and the two deletes keep
    // their call order, b before g, right in front of the end marker.
    EXPECT_EQ(scripted_batch(6), belvick);
    // The dorrel log describes the fanin scope too, drivers first (a; g
    // before b; deleted nodes still printed), and prints the partition entry
    // before the connections.
    const std::vector<P> dorrel = {
        {27, "top|a"}, {27, "top|g"}, {27, "top|b"}, {27, "top|c"}, {2, "top|n"},          {15, "top|c"},
        {45, ""},      {29, "top|r"}, {3, "top|b"},  {3, "top|g"},  {42, "DUMMY_NAME"},
    };
    EXPECT_EQ(scripted_batch(27), dorrel);
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

TEST_F(RuveLog, PartFilesAreNamedAfterTheRevisionAndStartWithARevisionEntry) {
    // 0 when the test runs in a process of its own (as under CTest).
    const int first = RUVE_LOG::get_part_file_counter();
    // The counter is shared by the process and not held per log, so the expected names start from
    // its current value. With a counter of 0 they are db/rev0.kas and db/rev1.kas.
    const std::string name0 = "db/rev" + std::to_string(first) + ".kas";
    const std::string name1 = "db/rev" + std::to_string(first + 1) + ".kas";
    LOG_COMPILE s(6, "proj", "rev");
    ASSERT_NE(s.m_log, nullptr);
    EXPECT_EQ(s.m_log->get_current_file_name(), name0);
    // Copying a log opens a part file of its own under the next number, and the copy's list keeps
    // the file of the log it came from in front. The cast relies on family 6 using this log class.
    RUVE_LOG_BLV copy(*static_cast<RUVE_LOG_BLV*>(s.m_log), s.m_api);
    EXPECT_EQ(copy.get_current_file_name(), name1);
    EXPECT_EQ(copy.get_part_file_names(), (std::vector<std::string>{name0, name1}));
    // A part file: REVISION_NUMBER (file start), REVISION_NUMBER and
    // PRE_PLACEMENT_FLOW (flow start), batches, END_OF_LOG.
    s.m_log->write_flow_entry(LOGDB_FSYN_LOG_OPERATION_REVISION_NUMBER);
    s.m_log->log_set_invert(s.c->get_input_term_by_type(DB_DATA_A));
    s.m_log->print_and_reset_log();
    s.m_log->write_flow_entry(LOGDB_FSYN_LOG_OPERATION_END_OF_LOG);
    std::vector<ENTRY_PTR> entries = s.read_part_file();
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(entries[0]->m_type, 43);
    EXPECT_EQ(entries[1]->m_type, 43);
    // The engine leaves the revision text empty; the file stores the compiler's.
    EXPECT_EQ(static_cast<LOGDB_FSYN_LOG_ENTRY_REVISION_NUMBER*>(entries[0].get())->m_revision, "7.2");
    EXPECT_EQ(entries.back()->m_type, 46);
    std::set<int> ids;
    // insert() returns false for an id seen before, so this demands unique ids across flow entries
    // and batches alike.
    for (const ENTRY_PTR& e : entries) EXPECT_TRUE(ids.insert(e->m_log_id).second) << e->m_log_id;
}

TEST_F(RuveLog, FinalLogKeepsEveryCallsPartsInOrder) {
    LOG_COMPILE s(27, "proj", "rev");
    ASSERT_NE(s.m_log, nullptr);
    LOGDB_DATABASE::load_database();
    // Starts from an empty database, so that the single entry expected at the end must come from
    // this test.
    LOGDB_DATABASE::get_database()->clear();
    // The log of the mapping stage, which becomes the beginning of the final log.
    physopt_test::write_file("db/rev.map.psl", "43\t0\t0\tDUMMY_NAME\t6.0\n");
    RUVE_LOG* log = s.m_log;
    log->write_flow_entry(LOGDB_FSYN_LOG_OPERATION_END_OF_LOG);
    // The part is closed before it is read, so the text is complete. It is read before
    // print_final_log, so the test does not depend on the part file still being there afterwards.
    log->get_log_file()->close();
    const std::string part1 = physopt_test::read_file(log->get_current_file_name());
    log->print_final_log("db/rev.cmp.psl");
    // The parts are forgotten once they are in the final log, so the second call cannot append the
    // first part again.
    EXPECT_TRUE(log->get_part_file_names().empty());
    // Opens a new part file for what follows. The next final-log call adds just this one.
    log->change_log_file();
    log->write_flow_entry(LOGDB_FSYN_LOG_OPERATION_END_OF_LOG);
    log->get_log_file()->close();
    const std::string part2 = physopt_test::read_file(log->get_current_file_name());
    log->print_final_log("db/rev.cmp.psl");
    // The mapping-stage text appears once, at the front, although the final log was printed twice.
    // The second call appended its part and nothing else.
    EXPECT_EQ(physopt_test::read_file("db/rev.cmp.psl"), "43\t0\t0\tDUMMY_NAME\t6.0\n" + part1 + part2);
    // Two calls for the same compile give one database entry.
    ASSERT_EQ(LOGDB_DATABASE::get_database()->get_entries().size(), 1u);
    EXPECT_EQ(LOGDB_DATABASE::get_database()->get_entries()[0].strings,
              (std::vector<std::string>{"FSYN_LOG_CREATED", "db/rev.cmp.psl"}));
    // No temporary file is left or needed.
    EXPECT_FALSE(LOGDB_FSYN_LOG_FILE().file_exists());
    LOGDB_FSYN_LOG_FILE temp;
    temp.set_file_name("db/temp.kas");
    EXPECT_FALSE(temp.file_exists());
}

// A later compile in the same process and folder starts the final log
// afresh: its mapping-stage log and its own parts, its own database entry.
TEST_F(RuveLog, EachCompileWritesItsOwnFinalLog) {
    LOGDB_DATABASE::load_database();
    for (int compile = 0; compile < 2; ++compile) {
        SCOPED_TRACE(compile);
        // Created and destroyed in each round, so the second round meets the final log that the
        // first one left in the folder.
        LOG_COMPILE s(27, "proj", "rev");
        ASSERT_NE(s.m_log, nullptr);
        physopt_test::write_file("db/rev.map.psl", "43\t0\t0\tDUMMY_NAME\t6.0\n");
        LOGDB_DATABASE::get_database()->clear();
        RUVE_LOG* log = s.m_log;
        log->write_flow_entry(LOGDB_FSYN_LOG_OPERATION_END_OF_LOG);
        log->get_log_file()->close();
        const std::string part = physopt_test::read_file(log->get_current_file_name());
        log->print_final_log("db/rev.cmp.psl");
        // In the second round this fails if the new text were added to the old file: just one
        // mapping-stage log and one part are allowed.
        EXPECT_EQ(physopt_test::read_file("db/rev.cmp.psl"), "43\t0\t0\tDUMMY_NAME\t6.0\n" + part);
        EXPECT_EQ(LOGDB_DATABASE::get_database()->get_entries().size(), 1u);
    }
}

TEST_F(RuveLog, AFinalLogThatCannotBeAppendedIsLeftAsItIs) {
    LOG_COMPILE s(27, "proj", "rev");
    ASSERT_NE(s.m_log, nullptr);
    RUVE_LOG* log = s.m_log;
    // The first call of a compile starts the final log afresh. It has to happen here so that the
    // call under test is a later one, which appends.
    log->print_final_log("db/rev.cmp.psl");  // the first call of the compile
    // Gives the second call a part to append. The list was emptied by the first call.
    log->change_log_file();
    log->get_log_file()->close();
    // A folder in place of the final log: it cannot be opened for appending.
    std::remove("db/rev.cmp.psl");
    ASSERT_EQ(::mkdir("db/rev.cmp.psl", 0777), 0);
    MSG_CAPTURE capture;
    log->print_final_log("db/rev.cmp.psl");
    EXPECT_EQ(capture.internal_error_count("final_log_file.append_file(src_file_name)"), 1);
    // The list is emptied even though the append failed, so these parts are not tried again by a
    // later call.
    EXPECT_TRUE(log->get_part_file_names().empty());
    ::rmdir("db/rev.cmp.psl");
}

}  // namespace
