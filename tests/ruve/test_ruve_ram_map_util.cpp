// The family layer of logic-to-RAM mapping: the family table, free RAM
// counts, packability, the forwarded services, and the fix-up cells of the
// 4-LUT and 6-LUT classes (checked cell by cell and on the benchmark
// netlists in the simulator).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_net_util_blv.h"
#include "suite/bpm/bpm.h"
#include "suite/cut/cut.h"
#include "suite/msg/msg.h"
#include "tests/ruve/ruve_log_spy.h"
#include "tests/ruve/ruve_ram_map_test_support.h"
#include "tests/ruve/ruve_retiming_test_support.h"
#include "tests/test_support.h"

namespace {

using ruve_ram_map_test::COUNTER;
using ruve_ram_map_test::SCOPED_RAM_MAP_DEBUG;
using ruve_ram_map_test::SCOPED_RAM_MAP_UTIL;
using ruve_test::connect;
using ruve_test::error_texts;
using ruve_test::make_comb;
using ruve_test::make_ff;
using ruve_test::TRACE_CAPTURE;

typedef std::vector<std::string> TEXTS;

// An engine of `family` over an empty netlist the test fills.
struct BARE {
    // Only the compile and its netlist exist after construction. api() and env() read the engine,
    // which start() creates, so they may be used only after it.
    explicit BARE(int family_code) : family(family_code), compile(family_code, nullptr) {
        netlist = compile.get_netlist();
    }
    void start() { engine.reset(new ruve_timing_test::ENGINE(&compile)); }
    RUVE_API* api() const { return engine->api; }
    RUVE_HOST_ENV* env() const { return engine->env; }
    int family;
    RUVE_HOST_COMPILE compile;
    CDB_ATOM_NETLIST* netlist = nullptr;
    std::unique_ptr<ruve_timing_test::ENGINE> engine;
};

// A RAM atom of `family`, a slice of `memory` (width x depth bits).
CDB_ATOM_NODE* make_ram(CDB_ATOM_NETLIST* netlist, int family, const std::string& name, const std::string& memory,
                        int width, int depth) {
    CDB_ATOM_NODE* ram = ruve_test::add_atom(netlist, CDB_ATOM_NODE::create_node(family, CDB_ATOM_BASIC_RAM), name,
                                             DB_OUTPUT_PORT_TYPE(40));
    // Atoms with the same memory name are slices of one memory and can share a block; a name of
    // its own makes an atom a memory of its own.
    static_cast<CDB_ATOM_RAM*>(ram)->set_logical_name(hdb_get_current_name_mgr()->get_or_create_name(memory));
    CUT_RAM_UTIL::set_logical_width(ram, width);
    CUT_RAM_UTIL::set_logical_depth(ram, depth);
    return ram;
}

std::vector<int> counts_of(const RUVE_RAM_MAP_UTIL* util) {
    return {util->get_ram_count(0), util->get_ram_count(1), util->get_ram_count(2), util->get_ram_count(3)};
}

// ---------------------------------------------------------------------------
// Family table
// ---------------------------------------------------------------------------

TEST(RuveRamMapUtil, FamilyTableAndTheInstance) {
    struct ROW {
        int family;
        const char* leaf;
        // This flag and vcc_fixup do not follow from each other: in this table family 6 needs only
        // the clear fix-up, 12 and 39 only the VCC fix-up, 13 both and the other families neither.
        bool aclear_fixup;
        int meab;
        bool auto_block;
        bool vcc_fixup;
    } rows[] = {
        {12, typeid(RUVE_RAM_MAP_UTIL_PMA).name(), false, 8192, true, true},
        {39, typeid(RUVE_RAM_MAP_UTIL_PMA).name(), false, 8192, true, true},
        {13, typeid(RUVE_RAM_MAP_UTIL_SZR).name(), true, 4096, true, true},
        {6, typeid(RUVE_RAM_MAP_UTIL_BLV).name(), true, 4096, true, false},
        {38, typeid(RUVE_RAM_MAP_UTIL_GALDRIC).name(), false, 8192, false, false},
        {43, typeid(RUVE_RAM_MAP_UTIL_PV).name(), false, 16384, false, false},
        {45, typeid(RUVE_RAM_MAP_UTIL_NQB).name(), false, 8192, false, false},
        {46, typeid(RUVE_RAM_MAP_UTIL_VXN).name(), false, 8192, false, false},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE("family " + std::to_string(row.family));
        MSG_CAPTURE capture;
        BARE b(row.family);
        CDB_ATOM_NODE* reg = make_ff(b.netlist, row.family, "ft|r");
        CDB_ATOM_NODE* lut = make_comb(b.netlist, row.family, "ft|l");
        b.start();
        SCOPED_RAM_MAP_UTIL util(b.api());
        ASSERT_NE(util.util, nullptr);
        // typeid of the object behind the pointer gives its dynamic class, so a base class or a
        // sibling does not pass. Families 12 and 39 share one class.
        EXPECT_STREQ(typeid(*util.util).name(), row.leaf);
        EXPECT_EQ(util->need_aclear_fixup_logic(), row.aclear_fixup);
        EXPECT_EQ(util->get_meab_size(), row.meab);
        EXPECT_EQ(util->use_auto_block_type(), row.auto_block);
        EXPECT_EQ(util->need_vcc_fixup(), row.vcc_fixup);
        EXPECT_TRUE(util->is_ff(reg));
        EXPECT_FALSE(util->is_ff(lut));
        EXPECT_TRUE(util->is_comb(lut));
        EXPECT_FALSE(util->is_comb(reg));
        EXPECT_EQ(util->bdd_manager(), nullptr);
        // A second utility replaces the first.
        const long live = mem_live_count();
        // Loading again must free the utility already there: the number of live allocations is the
        // same afterwards, which a second utility beside the first would raise.
        RUVE_RAM_MAP_UTIL::alloc_and_load(b.api(), b.api()->get_fsyn_net_util());
        EXPECT_EQ(mem_live_count(), live);
        // The holder still has the address of the utility that was replaced, so it is pointed at
        // the new one before it is used again or goes out of scope.
        util.util = RUVE_RAM_MAP_UTIL::get_instance();
        EXPECT_EQ(error_texts(capture), TEXTS{});
    }
    for (int family : {27, 51}) {
        MSG_CAPTURE capture;
        BARE b(family);
        b.start();
        // An unsupported family leaves no instance and reports two errors, one for the family and
        // one for the missing m_instance. Code that loads the utility must be ready for a null
        // instance.
        RUVE_RAM_MAP_UTIL::alloc_and_load(b.api(), b.api()->get_fsyn_net_util());
        EXPECT_EQ(RUVE_RAM_MAP_UTIL::get_instance(), nullptr);
        EXPECT_EQ(error_texts(capture), (TEXTS{"This family is not supported!", "m_instance"})) << family;
    }
}

// The debug switch is read once, when the library is loaded: this process
// sees the environment it was started with, and a copy of it started with
// the switch on sees it on.
TEST(RuveRamMapUtil, DebugSwitchIsReadWhenTheLibraryLoads) {
    const char* setting = std::getenv("PHYSOPT_CFG_fsyn_ram_map_debug");
    EXPECT_EQ(RUVE_RAM_MAP_DEBUG, setting != nullptr && std::string(setting) == "on");
    // The process started below has the variable set and returns here, after its own check.
    // Without this it would start a further process in turn, without end.
    if (setting) return;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("PHYSOPT_CFG_fsyn_ram_map_debug", "on", 1);
        // A fork alone would keep the value already read in the parent, so the child replaces
        // itself with a new run of the same program, which loads the library again. The filter
        // limits that run to this test.
        execl("/proc/self/exe", "test_ruve", "--gtest_filter=RuveRamMapUtil.DebugSwitchIsReadWhenTheLibraryLoads",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// ---------------------------------------------------------------------------
// Free RAM blocks
// ---------------------------------------------------------------------------

TEST(RuveRamMapUtil, FreeBlockCountsFromTheDeviceAndTheRamsInUse) {
    MSG_CAPTURE capture;
    BARE b(46);
    for (int i = 0; i < 3; ++i) make_ram(b.netlist, 46, "rc|slice" + std::to_string(i), "rc|mem", 1, 16);
    b.start();
    ASSERT_TRUE(ruve_ram_map_test::set_ram_slots(10, 0, 0));
    SCOPED_RAM_MAP_UTIL util(b.api());
    // A block of this type now holds two slices, so the three slices of rc|mem need two blocks and
    // 10 - 2 = 8 stay free.
    b.env()->m_ram_block_capacity[256] = 2;
    {
        TRACE_CAPTURE trace;
        RUVE_DEBUG.m_level = 2;
        util->initialize();
        EXPECT_EQ(trace.lines_starting_with("TEST: ram_count[0]"), TEXTS{"TEST: ram_count[0] = 10"});
        RUVE_DEBUG.m_level = 100;
        util->initialize();
        // The capture holds the lines of both calls. Level 2 wrote only the number of slots; level
        // 100 writes it again and adds the count after the blocks in use are taken off, 10 and
        // then 8.
        EXPECT_EQ(trace.lines_starting_with("TEST: ram_count[0]"),
                  (TEXTS{"TEST: ram_count[0] = 10", "TEST: ram_count[0] = 10", "TEST: ram_count[0] = 8"}));
    }
    EXPECT_EQ(counts_of(util.util), (std::vector<int>{8, 0, 0, 0}));

    // A set no block type can hold: nothing is free.
    ASSERT_TRUE(ruve_ram_map_test::set_ram_slots(10, 4, 2));
    // With a capacity of 0 in all three types the slices in the netlist fit nowhere. The counts
    // then go to 0 for all types, although 10, 4 and 2 slots exist, so nothing more can be mapped.
    for (int type : {256, 257, 258}) b.env()->m_ram_block_capacity[type] = 0;
    util->initialize();
    EXPECT_EQ(counts_of(util.util), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

// No capacities are set here, so the host's own rule decides: four slices with one memory name
// take one small block, 10 - 1 = 9, and the 1024 bits of the other memory take a medium one, 2 - 1
// = 1.
TEST(RuveRamMapUtil, SlicesOfOneMemoryTakeOneBlockByTheHostRule) {
    MSG_CAPTURE capture;
    BARE b(6);
    for (int i = 0; i < 4; ++i) make_ram(b.netlist, 6, "hr|slice" + std::to_string(i), "hr|mem", 4, 16);
    make_ram(b.netlist, 6, "hr|big", "hr|big_mem", 16, 64);  // 1024 bits: a medium block
    b.start();
    ASSERT_TRUE(ruve_ram_map_test::set_ram_slots(10, 2, 0));
    SCOPED_RAM_MAP_DEBUG debug(true);
    SCOPED_RAM_MAP_UTIL util(b.api());
    TRACE_CAPTURE trace;
    util->initialize();
    EXPECT_EQ(counts_of(util.util), (std::vector<int>{9, 1, 0, 0}));
    EXPECT_EQ(trace.lines_starting_with("ram compat set"),
              (TEXTS{"ram compat set[0] = 4 in size", "ram compat set[1] = 1 in size"}));
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

// The gates and the count read the one rule the placer reads
// (dev_ram_block_type_for): a memory takes the smallest free block that holds
// its bits, and a block of any type left, large ones included, lets the
// mapping go on.
TEST(RuveRamMapUtil, TakingBlocks) {
    MSG_CAPTURE capture;
    BARE b(12);  // blocks of 512, 8192 and 32768 bits
    b.start();
    SCOPED_RAM_MAP_UTIL util(b.api());

    // Only large blocks are free: they serve the smallest memory too, with
    // no recount.
    ASSERT_TRUE(ruve_ram_map_test::set_ram_slots(0, 0, 2));
    util->initialize();
    {
        TRACE_CAPTURE trace;
        EXPECT_TRUE(util->can_map());
        EXPECT_TRUE(util->can_map_and_reinitialize_if_necessary());
        EXPECT_EQ(trace.lines_starting_with("TEST: ram_count[2]"), TEXTS{}) << "no recount";
    }
    EXPECT_EQ(util->map_memory(512), 2);
    // 4 * 8192 = 32768 bits is exactly what a large block holds and still fits; one bit more is
    // refused in the table below. These two calls use up the two blocks.
    EXPECT_EQ(util->map_memory(4 * 8192), 2);
    EXPECT_FALSE(util->can_map());

    // One block of each type, taken by memories in turn; nothing is taken
    // when no free block holds the bits.
    ASSERT_TRUE(ruve_ram_map_test::set_ram_slots(1, 1, 1));
    util->initialize();
    struct ROW {
        long long bits;
        int type;  // -1: none
        std::vector<int> counts_after;
    };
    // The rows run in order on the same counts. 513 bits is one more than a small block holds, so
    // the medium block goes first and the large one next, while the small block stays free until
    // the 512 bits ask for it.
    const ROW rows[] = {
        {4 * 8192 + 1, -1, {1, 1, 1, 0}},  // more than any block holds
        {513, 1, {1, 0, 1, 0}},            // the medium block before the large one
        {513, 2, {1, 0, 0, 0}},            // then the large one
        {512, 0, {0, 0, 0, 0}},
        {1, -1, {0, 0, 0, 0}},             // nothing left: no count below 0
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(std::to_string(row.bits) + " bits");
        EXPECT_EQ(util->map_memory(row.bits), row.type);
        EXPECT_EQ(counts_of(util.util), row.counts_after);
    }
    EXPECT_FALSE(util->can_map());

    // A recount only when no block of any type is left.
    TRACE_CAPTURE trace;
    // map_memory only lowers the utility's own counts and puts no RAM into the netlist, so the
    // recount finds the three slots free again.
    EXPECT_TRUE(util->can_map_and_reinitialize_if_necessary());
    EXPECT_EQ(counts_of(util.util), (std::vector<int>{1, 1, 1, 0}));
    EXPECT_TRUE(util->can_map_and_reinitialize_if_necessary());
    EXPECT_EQ(trace.lines_starting_with("TEST: ram_count[1]").size(), 2u) << "one recount, two lines";
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

// ---------------------------------------------------------------------------
// Packability
// ---------------------------------------------------------------------------

TEST(RuveRamMapUtil, WhichAtomsMayBePacked) {
    BPM_BOUNDARY_PORT_MANAGER bpm;
    ruve_test::SCOPED_BPM installed(&bpm);
    for (int p = 0; p < 4; ++p) bpm.add_partition("p" + std::to_string(p), 0, false);
    const int port = bpm.add_boundary_port(0, true, 0);
    BARE b(6);
    CDB_ATOM_NETLIST* nl = b.netlist;
    CDB_ATOM_NODE* src = make_comb(nl, 6, "pk|src");
    // The base case is packable: data from src and a clock on a global net. The register rows
    // below differ from it in one point each, so a refusal can be put down to that point.
    auto reg = [&](const std::string& name) {
        CDB_ATOM_NODE* r = make_ff(nl, 6, "pk|" + name);
        connect(src, DB_COMB_OUT, r, DB_REGIN);
        connect(src, DB_COMB_OUT, r, DB_CLOCK)->set_global_type(4);
        return r;
    };
    auto tied = [&](const std::string& name, DB_INPUT_PORT_TYPE port_type, bool low) {
        CDB_ATOM_NODE* r = reg(name);
        CDB_ATOM_ITERM* t = r->add_input_term(port_type);
        if (low)
            t->set_gnd();
        else
            t->set_vcc();
        return r;
    };
    struct ROW {
        const char* what;
        CDB_ATOM_NODE* node;
        bool packable;
        const char* trace;  // with the debug switch on; null: none
    };
    CDB_ATOM_NODE* global_data = reg("global_data");
    global_data->get_input_term_by_type(DB_REGIN)->set_global_type(4);
    CDB_ATOM_NODE* global_lut = make_comb(nl, 6, "pk|global_lut");
    connect(src, DB_COMB_OUT, global_lut, DB_DATA_A)->set_global_type(2);
    CDB_ATOM_NODE* bp_lut = make_comb(nl, 6, "pk|bp_lut");
    CDB_ATOM_NODE* partitioned = make_comb(nl, 6, "pk|partitioned");
    CDB_ATOM_NODE* untouchable = make_comb(nl, 6, "pk|untouchable");
    CDB_ATOM_NODE* share_in = make_comb(nl, 6, "pk|share_in");
    connect(src, DB_COMB_OUT, share_in, DB_SHARE_IN);
    CDB_ATOM_NODE* share_out = make_comb(nl, 6, "pk|share_out");
    connect(share_out, DB_SHARE_OUT, make_comb(nl, 6, "pk|share_reader"), DB_SHARE_IN);
    CDB_ATOM_NODE* high = reg("high");
    high->set_power_up(CDB_POWER_UP_HIGH);
    CDB_ATOM_NODE* pin = ruve_ram_map_test::make_pin(nl, "pk_pin");
    CDB_ATOM_NODE* ram = make_ram(nl, 6, "pk|ram", "pk|mem", 1, 16);
    CDB_ATOM_NODE* clkbuf = ruve_test::add_atom(nl, new CDB_ATOM_CLKBUF(), "pk|cb", DB_CLKBUF_OUT);
    b.start();
    // The don't-touch record goes into the engine's environment, which does not exist before
    // start(), so it cannot be made where the atoms are.
    bpm.set_iterm_boundary_port_id(connect(src, DB_COMB_OUT, bp_lut, DB_DATA_A), port);
    bpm.set_atom_partition_id(partitioned->get_id(), 3);
    b.env()->protect_atom(untouchable->get_id(), 5);
    auto id = [](CDB_ATOM_NODE* n) { return std::to_string(n->get_id()); };
    // For each of the three controls one constant refuses the register and the other does not:
    // clear or enable tied low and load tied high refuse it, the opposite levels leave it
    // packable.
    const ROW rows[] = {
        {"register on a global clock", reg("plain"), true, nullptr},
        {"register with a global data input", global_data, false, "Global input found on node "},
        {"LUT with a global input", global_lut, false, "Global input found on node "},
        {"boundary port on an input", bp_lut, false, "Boundary port found on node "},
        {"partition 3", partitioned, false, nullptr},
        {"don't-touch for operation 5", untouchable, false, "Node %s is DONT_TOUCH"},
        {"share input in use", share_in, false, "node %s is in shared arithmetic mode"},
        {"share output with fanout", share_out, false, "node %s is in shared arithmetic mode"},
        {"powers up high", high, false, "Node %s powers up high"},
        {"clear tied low", tied("clear0", DB_CLEAR, true), false, "Node %s has a constant active control"},
        {"enable tied low", tied("enable0", DB_CLOCK_ENABLE, true), false, "Node %s has a constant active control"},
        {"load tied high", tied("aload1", DB_ASYNCH_LOAD, false), false, "Node %s has a constant active control"},
        {"clear tied high", tied("clear1", DB_CLEAR, false), true, nullptr},
        {"enable tied high", tied("enable1", DB_CLOCK_ENABLE, false), true, nullptr},
        {"load tied low", tied("aload0", DB_ASYNCH_LOAD, true), true, nullptr},
        {"pin", pin, false, nullptr},
        {"RAM", ram, false, nullptr},
        {"clock buffer", clkbuf, false, nullptr},
    };
    SCOPED_RAM_MAP_UTIL util(b.api());
    // Both passes ask the same utility, and the global and boundary-port lines are due in each, so
    // the utility must examine the node at each call and not repeat a remembered answer.
    for (bool debug : {false, true}) {
        SCOPED_RAM_MAP_DEBUG scoped(debug);
        for (const ROW& row : rows) {
            MSG_CAPTURE capture;
            TRACE_CAPTURE trace;
            EXPECT_EQ(util->can_pack(row.node), row.packable) << row.what;
            std::string expected;
            if (row.trace) {
                expected = row.trace;
                const size_t at = expected.find("%s");
                if (at != std::string::npos)
                    expected.replace(at, 2, id(row.node));
                else
                    expected += id(row.node) + ".";
            }
            // The global and boundary-port lines are always written, the
            // others only with the switch.
            const bool always = row.trace && expected.find("found on node") != std::string::npos;
            const TEXTS lines = trace.lines();
            EXPECT_EQ(lines, row.trace && (debug || always) ? TEXTS{expected} : TEXTS{}) << row.what << " debug " << debug;
            EXPECT_EQ(error_texts(capture), TEXTS{}) << row.what;
        }
    }
}

// ---------------------------------------------------------------------------
// Forwarded services
// ---------------------------------------------------------------------------

TEST(RuveRamMapUtil, TimingAssignmentsRamFlagsAndAnnouncedAtoms) {
    MSG_CAPTURE capture;
    BARE b(46);
    CDB_ATOM_NODE* reg = make_ff(b.netlist, 46, "svc|r");
    CDB_ATOM_NODE* ram = make_ram(b.netlist, 46, "svc|ram", "svc|mem", 1, 16);
    // An address width of 4 gives the RAM four observable outputs, one for each address bit, and
    // these are the targets of the copy.
    CUT_RAM_UTIL::set_address_width(ram, 4);
    ASSERT_EQ(cut_add_observable_oterms(ram), 4);
    CDB_ATOM_NODE* bare_ram = make_ram(b.netlist, 46, "svc|bare", "svc|mem2", 1, 16);
    CUT_RAM_UTIL::set_address_width(bare_ram, 2);
    b.start();
    SCOPED_RAM_MAP_UTIL util(b.api());
    TRACE_CAPTURE trace;
    EXPECT_EQ(util->copy_timing_assignments_to_observable_oterms(reg->get_output_term_by_type(DB_REG_OUT), ram), 4);
    ASSERT_EQ(b.env()->m_timing_assignment_copies.size(), 4u);
    const TEXTS lines = trace.lines_starting_with("RAM_MAP: copying timing constraint to input register {");
    ASSERT_EQ(lines.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(b.env()->m_timing_assignment_copies[i].second, "svc|r");
        EXPECT_NE(lines[i].find("svc|ram~ADDR_REG" + std::to_string(i)), std::string::npos) << lines[i];
    }
    EXPECT_EQ(error_texts(capture), TEXTS{});
    // This RAM has an address width, but no observable outputs were added to it. The copy then
    // reports one error, returns 0 and records nothing.
    EXPECT_EQ(util->copy_timing_assignments_to_observable_oterms(reg->get_output_term_by_type(DB_REG_OUT), bare_ram), 0);
    EXPECT_EQ(error_texts(capture), TEXTS{"regout"});
    EXPECT_EQ(b.env()->m_timing_assignment_copies.size(), 4u);

    // Both flags end up on port A of the new RAM; the check on port B shows that flag 9 is not set
    // there too.
    CDB_ATOM_NODE* made = util->create_new_ec(hdb_get_current_name_mgr()->get_or_create_name("svc|new_ram"), "rom",
                                             cdb_make_ram_flags({9, 21}));
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(CUT_RAM_UTIL::ram_mode_is(made, CDB_RAM_PORT_A, CDB_RAM_FLAG_ENUM(9)));
    EXPECT_TRUE(CUT_RAM_UTIL::ram_mode_is(made, CDB_RAM_PORT_A, CDB_RAM_FLAG_ENUM(21)));
    EXPECT_FALSE(CUT_RAM_UTIL::ram_mode_is(made, CDB_RAM_PORT_B, CDB_RAM_FLAG_ENUM(9)));
    // Earlier calls may have added rows, so the table is emptied to leave the row of insert_atom
    // on its own.
    b.env()->m_rdb_rows.clear();
    util->insert_atom(made, ram);
    ASSERT_EQ(b.env()->m_rdb_rows.size(), 1u);
    EXPECT_EQ(b.env()->m_rdb_rows[0].atom_id, made->get_id());
    EXPECT_EQ(b.env()->m_rdb_rows[0].other_atom_id, ram->get_id());
    EXPECT_EQ(int(b.env()->m_rdb_rows[0].action), 0);
    EXPECT_EQ(b.env()->m_rdb_rows[0].port, 6155);
    EXPECT_FALSE(util->fsyn_debug_checkpoint());
    EXPECT_EQ(util->get_fanout_count(nullptr), 0);
    EXPECT_EQ(error_texts(capture), TEXTS{"regout"});
}

// ---------------------------------------------------------------------------
// Fix-up cells
// ---------------------------------------------------------------------------

// One value per LUT input (A .. G, carry in, share in).
int eval(RUVE_NET_UTIL* nu, CDB_ATOM_NODE* node, int output, int a, int b, int cin) {
    int v[9] = {a, b, 0, 0, 0, 0, 0, cin, 0};
    // An input D tied to VCC must be evaluated as 1. The 4-LUT carry wire cell has such an input,
    // and with a 0 there its function would be worked out for inputs it cannot have.
    if (node->get_input_term_by_type(DB_DATA_D) && node->get_input_term_by_type(DB_DATA_D)->is_vcc()) v[3] = 1;
    switch (output) {
        case DB_CARRY_OUT: return nu->compute_carryout_of_lut(node, v);
        case DB_SUM_OUT: return nu->compute_sumout_of_lut(node, v);
        default: return nu->compute_combout_of_lut(node, v);
    }
}

// The truth table of a cell's output over A, B and the carry input, as
// eight characters "ab c": index a + 2b + 4cin.
std::string table_of(RUVE_NET_UTIL* nu, CDB_ATOM_NODE* node, int output) {
    std::string out;
    // The character at i answers for A = bit 0, B = bit 1 and carry = bit 2 of i. An inverter of A
    // gives 1 at even i, so 10101010; a cell that passes the carry gives 00001111.
    for (int i = 0; i < 8; ++i) out += char('0' + eval(nu, node, output, i & 1, (i >> 1) & 1, (i >> 2) & 1));
    return out;
}

// A fixture of `family`: a source LUT s driving the reader k (DB_DATA_A),
// a register r (clock from c with global type 4, clear from s, enable from
// c inverted), two registers v1, v2 whose data input is tied to VCC, and a
// chain of five cells ch0 .. ch4 (carry out to carry in) made in the order
// ch2, ch0, ch1, ch3, ch4.
struct FIXUP {
    explicit FIXUP(int family_code) : b(family_code) {
        const int f = b.family;
        CDB_ATOM_NETLIST* nl = b.netlist;
        s = make_comb(nl, f, "fx|s");
        k = make_comb(nl, f, "fx|k");
        c = make_comb(nl, f, "fx|c");
        r = make_ff(nl, f, "fx|r");
        connect(s, DB_COMB_OUT, k, DB_DATA_A);
        connect(c, DB_COMB_OUT, r, DB_CLOCK)->set_global_type(4);
        connect(s, DB_COMB_OUT, r, DB_CLEAR);
        connect(c, DB_COMB_OUT, r, DB_CLOCK_ENABLE)->set_inverted(true);
        connect(s, DB_COMB_OUT, r, DB_REGIN);
        connect(r, DB_REG_OUT, k, DB_DATA_B);
        for (CDB_ATOM_NODE** v : {&v1, &v2}) {
            *v = make_ff(nl, f, v == &v1 ? "fx|v1" : "fx|v2");
            (*v)->add_input_term(DB_REGIN)->set_vcc();
            connect(c, DB_COMB_OUT, *v, DB_CLOCK);
            connect(*v, DB_REG_OUT, k, v == &v1 ? DB_DATA_C : DB_DATA_D);
        }
        // The order of making is not the chain order, so a numbering that followed the netlist
        // instead of the carry connections would give other parities.
        for (int i : {2, 0, 1, 3, 4}) ch[i] = make_comb(nl, f, "fx|ch" + std::to_string(i));
        for (int i = 0; i + 1 < 5; ++i) connect(ch[i], DB_CARRY_OUT, ch[i + 1], DB_CARRY_IN);
        for (int i = 0; i < 5; ++i) connect(s, DB_COMB_OUT, ch[i], DB_DATA_A);
        CDB_ATOM_NODE* chain_reader = make_comb(nl, f, "fx|chain_reader");
        connect(ch[4], DB_COMB_OUT, chain_reader, DB_DATA_A);
        if (ch[4]->has_output_port(DB_SUM_OUT)) connect(ch[4], DB_SUM_OUT, chain_reader, DB_DATA_B);
        b.start();
        // New cells are entered in the chip map and location() reads it, so the map is made before
        // the utility edits anything.
        b.api()->init_chip_map(0);
        util.reset(new SCOPED_RAM_MAP_UTIL(b.api()));
        (*util)->initialize();
        nu = b.api()->get_fsyn_net_util();
    }
    RUVE_RAM_MAP_UTIL* u() const { return util->util; }
    // The atom's location in the chip map.
    std::vector<int> location(CDB_ATOM_NODE* node) const {
        RUVE_LOC loc;
        b.api()->get_fsyn_chip_map()->get_node_location(node->get_id(), &loc);
        return {loc.x_loc, loc.y_loc, loc.sub_loc, loc.saved_info_index};
    }
    // The reference atom the host's change table got for the atom.
    int reference_of(CDB_ATOM_NODE* node) const {
        // The first row that records the atom as new gives its reference atom. Without such a row
        // the result is -2, so a cell that was not recorded fails the comparison with an id.
        for (const RUVE_HOST_RDB_ROW& row : b.env()->m_rdb_rows)
            if (row.atom_id == node->get_id() && row.action == RUVE_RDB_TABLE_ACTION_NEW) return row.other_atom_id;
        return -2;
    }
    std::string name(CDB_ATOM_NODE* node) const { return node->get_instance_name()->get_hpath_to_root(); }
    // Input port types of the node's connected (or tied) input terms.
    std::set<int> used_inputs(CDB_ATOM_NODE* node) const {
        std::set<int> out;
        for (CDB_ATOM_ITERM* t : node->get_input_terms())
            if (t && t->is_connected()) out.insert(t->get_any_usage_as());
        return out;
    }

    // Declared before util: members are destroyed in reverse order, so the utility goes while the
    // engine it was made from still exists.
    BARE b;
    std::unique_ptr<SCOPED_RAM_MAP_UTIL> util;
    RUVE_NET_UTIL* nu = nullptr;
    CDB_ATOM_NODE *s = nullptr, *k = nullptr, *c = nullptr, *r = nullptr, *v1 = nullptr, *v2 = nullptr;
    CDB_ATOM_NODE* ch[5] = {};
};

// What one LUT size builds: masks and the cell functions the simulator's
// evaluation gives (over A + 2B + 4 carry-in).
struct LUT_SIZE {
    int family;
    uint64_t inverter, wrapper_and, wrapper_or, constant, carryout_wire, carryin_wire;
};

// All fix-up cells are built on one fixture, so each step works on the netlist left by those
// before. Masks are checked together with evaluated truth tables: a mask alone would not show in
// which order the family reads its bits.
void expect_fixup_cells(const LUT_SIZE& size) {
    SCOPED_TRACE("family " + std::to_string(size.family));
    MSG_CAPTURE capture;
    FIXUP f(size.family);
    const bool six = size.family != 12;
    const std::vector<int> placed = {0, 0, -1, -1};

    // Inverter: the reader's input now reads NOT s.
    CDB_ATOM_ITERM* inverter_in = f.u()->create_inverter(f.k->get_input_term_by_type(DB_DATA_A));
    ASSERT_NE(inverter_in, nullptr);
    CDB_ATOM_NODE* inverter = inverter_in->get_my_node();
    EXPECT_NE(f.name(inverter).find("fx|k_RTM0"), std::string::npos) << f.name(inverter);
    EXPECT_EQ(f.used_inputs(inverter), std::set<int>{DB_DATA_A});
    // The same function has different masks. In the 4-LUT mask bit n answers for A equal to bit 0
    // of n, so NOT A is 0x5555; in the 6-LUT mask the inputs count complemented, which gives
    // 0xAAAA in each 16 bits.
    EXPECT_EQ(inverter->get_lutmask(0).get_value(), size.inverter);
    EXPECT_EQ(table_of(f.nu, inverter, DB_COMB_OUT), "10101010");
    EXPECT_EQ(inverter_in->get_source(), f.s->get_output_term_by_type(DB_COMB_OUT));
    EXPECT_EQ(f.k->get_input_term_by_type(DB_DATA_A)->get_source(), inverter->get_output_term_by_type(DB_COMB_OUT));
    EXPECT_EQ(f.location(inverter), placed);
    EXPECT_EQ(f.reference_of(inverter), f.k->get_id());

    // Asynchronous-clear register and its wrappers.
    CDB_ATOM_OTERM* aclr = f.u()->create_asynch_clear_register(f.r);
    ASSERT_NE(aclr, nullptr);
    CDB_ATOM_NODE* regged = aclr->get_my_node();
    EXPECT_NE(f.name(regged).find("fx|r_REGGED"), std::string::npos);
    // Data tied to VCC with the clock, clear and enable of fx|r: a clear sets the register to 0,
    // and the next enabled clock edge makes it 1. Its output thus tells whether fx|r has been
    // clocked since the clear.
    EXPECT_TRUE(regged->get_input_term_by_type(DB_REGIN)->is_vcc());
    // The clock has a global type and the enable is inverted, while the clear has neither, so a
    // copy that lost one of these properties would show.
    for (DB_INPUT_PORT_TYPE port : {DB_CLOCK, DB_CLEAR, DB_CLOCK_ENABLE}) {
        const CDB_ATOM_ITERM* old_term = f.r->get_input_term_by_type(port);
        const CDB_ATOM_ITERM* new_term = regged->get_input_term_by_type(port);
        ASSERT_NE(new_term, nullptr) << port;
        EXPECT_EQ(new_term->get_source(), old_term->get_source()) << port;
        EXPECT_EQ(new_term->is_inverted(), old_term->is_inverted()) << port;
        EXPECT_EQ(new_term->get_global_type(), old_term->get_global_type()) << port;
    }
    ASSERT_EQ(f.b.env()->m_timing_assignment_copies.size(), 1u);
    EXPECT_EQ(f.b.env()->m_timing_assignment_copies[0].second, "fx|r");
    EXPECT_EQ(f.location(regged), placed);
    EXPECT_EQ(f.reference_of(regged), f.r->get_id());
    // The second round starts from the reader as the first left it, so its wrapper takes the first
    // wrapper's output on B and the two lie in series.
    for (bool invert : {false, true}) {
        CDB_ATOM_ITERM* reader = f.k->get_input_term_by_type(DB_DATA_B);
        CDB_ATOM_OTERM* old_source = reader->get_source();
        CDB_ATOM_ITERM* data_b = f.u()->create_asynch_clear_wrapper(reader, aclr, invert);
        ASSERT_NE(data_b, nullptr);
        CDB_ATOM_NODE* wrapper = data_b->get_my_node();
        EXPECT_EQ(f.name(wrapper).rfind(f.name(regged) + "_ORER", 0), 0u) << f.name(wrapper);
        EXPECT_EQ(f.used_inputs(wrapper), (std::set<int>{DB_DATA_A, DB_DATA_B}));
        // A is the clear register, B the old source. Without invert the cell is A AND B and gives
        // 0 while A is 0; with invert it is B OR NOT A and gives 1 then. In 0xDDDD bits 0, 2 and 3
        // of each four are set, which leaves out only A = 1, B = 0.
        EXPECT_EQ(wrapper->get_lutmask(0).get_value(), invert ? size.wrapper_or : size.wrapper_and);
        EXPECT_EQ(table_of(f.nu, wrapper, DB_COMB_OUT), invert ? "10111011" : "00010001");
        EXPECT_EQ(data_b->get_source(), old_source);
        EXPECT_EQ(wrapper->get_input_term_by_type(DB_DATA_A)->get_source(), aclr);
        EXPECT_EQ(reader->get_source(), wrapper->get_output_term_by_type(DB_COMB_OUT));
        EXPECT_EQ(f.reference_of(wrapper), regged->get_id());
    }

    // One constant LUT for both VCC-tied data inputs (the flow fixes only
    // the 4-LUT families, but the builder works in both).
    const size_t atoms = f.b.netlist->size();
    // The null second argument asks for a new constant cell. Passing the returned term for the
    // next register reuses that cell, so the netlist grows by one for both registers.
    CDB_ATOM_OTERM* one = f.u()->fix_datain_vcc(f.v1, nullptr);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(f.u()->fix_datain_vcc(f.v2, one), one);
    EXPECT_EQ(f.b.netlist->size(), atoms + 1);
    EXPECT_EQ(one->get_my_node()->get_lutmask(0).get_value(), size.constant);
    EXPECT_EQ(table_of(f.nu, one->get_my_node(), DB_COMB_OUT), "11111111");
    EXPECT_NE(f.name(one->get_my_node()).find("fx|v1_RTM0"), std::string::npos);
    for (CDB_ATOM_NODE* v : {f.v1, f.v2}) EXPECT_EQ(v->get_input_term_by_type(DB_REGIN)->get_source(), one);

    // Carry-out wire LUT in front of ch1 (parity 1): one cell; its carry
    // output is its DB_DATA_A for both carry-in values.
    CDB_ATOM_ITERM* wire_in = f.u()->create_carryout_chain_wirelut(f.ch[1]->get_input_term_by_type(DB_CARRY_IN));
    ASSERT_NE(wire_in, nullptr);
    CDB_ATOM_NODE* wire = wire_in->get_my_node();
    EXPECT_NE(f.name(wire).find("fx|ch1_carryout"), std::string::npos) << f.name(wire);
    // In the 4-LUT class the carry has a mask of its own, 0xAAAA for the value of A, and the LUT
    // mask is 0. In the 6-LUT class the carry comes from the LUT mask.
    EXPECT_EQ(wire->get_lutmask(0).get_value(), size.carryout_wire);
    if (!six) {
        EXPECT_EQ(wire->get_carry_lutmask().get_value(), 0xAAAAull);
        EXPECT_TRUE(wire->get_input_term_by_type(DB_DATA_D)->is_vcc());
    }
    EXPECT_EQ(table_of(f.nu, wire, DB_CARRY_OUT), "01010101");
    EXPECT_EQ(f.ch[1]->get_input_term_by_type(DB_CARRY_IN)->get_source(), wire->get_output_term_by_type(DB_CARRY_OUT));
    EXPECT_EQ(f.reference_of(wire), f.ch[1]->get_id());
    EXPECT_EQ(f.location(wire), placed);

    // Carry-in wire LUT: ch4 passes its carry input on.  The mapping asks
    // first whether the atom has the output the wire LUT drives: a 6-LUT
    // chain atom with a combinational output only has not.
    EXPECT_TRUE(f.u()->can_make_carryin_chain_wirelut(f.ch[4]));
    EXPECT_FALSE(f.u()->can_make_carryin_chain_wirelut(nullptr));
    // The carry-out wire LUT above: outputs carry-out and DB_COMB_OUT only.
    EXPECT_EQ(f.u()->can_make_carryin_chain_wirelut(wire), !six);
    // The term returned is one of ch4's own: the atom itself is rewritten to pass its carry input
    // on, so its former function is gone. The signal leaves by the sum output in the 6-LUT class
    // and by the combinational one in the 4-LUT class.
    CDB_ATOM_OTERM* passed = f.u()->create_carryin_chain_wirelut(f.ch[4]);
    ASSERT_NE(passed, nullptr);
    EXPECT_EQ(passed, f.ch[4]->get_output_term_by_type(six ? DB_SUM_OUT : DB_COMB_OUT));
    // 0xF0F0 has a bit set wherever bit 2 of the index is 1: in the 4-LUT mask the carry input is
    // read in the place of input C.
    EXPECT_EQ(f.ch[4]->get_lutmask(0).get_value(), size.carryin_wire);
    if (!six) {
        EXPECT_EQ(f.ch[4]->get_carry_lutmask().get_value(), 0u);
    }
    EXPECT_EQ(table_of(f.nu, f.ch[4], six ? DB_SUM_OUT : DB_COMB_OUT), "00001111");
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

// The masks follow the order of the fields of LUT_SIZE, 16 bits wide for family 12 and 64 for 46.
// A AND B is 0x8888 in the first, with bit 3 of each four set for A = B = 1, and 0x1111 in the
// second, where the complemented inputs make that bit 0.
TEST(RuveRamMapFixup, CellsOfTheFourAndSixLutClasses) {
    expect_fixup_cells({12, 0x5555, 0x8888, 0xDDDD, 0xFFFF, 0, 0xF0F0});
    expect_fixup_cells({46, 0xAAAAAAAAAAAAAAAAull, 0x1111111111111111ull, 0xBBBBBBBBBBBBBBBBull, 0xFFFFFFFFFFFFFFFFull,
                        0x0000AAAA00005555ull, 0x000000000000FFFFull});
}

TEST(RuveRamMapFixup, CarryChainParityAndExtraCarryCells) {
    MSG_CAPTURE capture;
    FIXUP f(46);
    RUVE_RAM_MAP_UTIL_6LUT* six = dynamic_cast<RUVE_RAM_MAP_UTIL_6LUT*>(f.u());
    ASSERT_NE(six, nullptr);
    // Numbered from the first cell although the netlist reaches ch2 first.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(six->get_carry_chain_parity(f.ch[i]->get_id()), i % 2) << i;
    // The question is put about a carry output, but the answer depends on the cell after it: an
    // extra cell is needed where that cell has parity 0, thus after ch1 and ch3.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(six->is_carry_chain_requiring_extra_carry_lut(f.ch[i]->get_output_term_by_type(DB_CARRY_OUT)),
                  (i + 1) % 2 == 0)
            << i;
    EXPECT_FALSE(six->is_carry_chain_requiring_extra_carry_lut(f.ch[4]->get_output_term_by_type(DB_COMB_OUT)));

    // In front of a parity-0 cell: an extra cell of parity 0, then the wire
    // LUT of parity 1.
    const size_t atoms = f.b.netlist->size();
    TRACE_CAPTURE trace;
    // ch2 has parity 0, so the wire cell before it gets parity 1, and an extra cell of parity 0 is
    // put in front to start the chain. The parities then run 0, 1 and go on with ch2's 0.
    CDB_ATOM_ITERM* wire_in = six->create_carryout_chain_wirelut(f.ch[2]->get_input_term_by_type(DB_CARRY_IN));
    ASSERT_NE(wire_in, nullptr);
    CDB_ATOM_NODE* wire = wire_in->get_my_node();
    EXPECT_EQ(f.b.netlist->size(), atoms + 2);
    EXPECT_EQ(six->get_carry_chain_parity(wire->get_id()), 1);
    CDB_ATOM_ITERM* carry_in = wire->get_input_term_by_type(DB_CARRY_IN);
    ASSERT_NE(carry_in, nullptr);
    ASSERT_NE(carry_in->get_source(), nullptr);
    CDB_ATOM_NODE* extra = carry_in->get_source()->get_my_node();
    EXPECT_EQ(six->get_carry_chain_parity(extra->get_id()), 0);
    EXPECT_NE(f.name(extra).find("fx|ch2_carryout_2"), std::string::npos);
    EXPECT_EQ(extra->get_lutmask(0).get_value(), 0u);
    // The extra cell refers to the wire cell and the wire cell to ch2, so the references lead back
    // step by step to the atom that needed them.
    EXPECT_EQ(f.reference_of(extra), wire->get_id());
    EXPECT_EQ(f.reference_of(wire), f.ch[2]->get_id());
    EXPECT_EQ(trace.lines_starting_with("creating extra node before"),
              TEXTS{"creating extra node before " + std::to_string(wire->get_id())});
    // The carry output of the wire cell is A for both carry inputs, so the extra cell, whose mask
    // is 0, only fills a place in the chain and does not affect the value.
    for (int cin : {0, 1})
        for (int a : {0, 1}) EXPECT_EQ(eval(f.nu, wire, DB_CARRY_OUT, a, 0, cin), a) << a << cin;
    // In front of a parity-1 cell: one cell of parity 0.
    CDB_ATOM_ITERM* single = six->create_carryout_chain_wirelut(f.ch[3]->get_input_term_by_type(DB_CARRY_IN));
    // ch3 has parity 1, so a wire cell of parity 0 can start the chain: one cell, without a carry
    // input. The total of three includes the two cells made before ch2.
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(f.b.netlist->size(), atoms + 3);
    EXPECT_EQ(six->get_carry_chain_parity(single->get_my_node()->get_id()), 0);
    EXPECT_EQ(single->get_my_node()->get_input_term_by_type(DB_CARRY_IN), nullptr);
    EXPECT_EQ(error_texts(capture), TEXTS{});
}

TEST(RuveRamMapFixup, InversionsUnusedPortsAndTheChangeLog) {
    {
        MSG_CAPTURE capture;
        FIXUP f(12);
        CDB_ATOM_ITERM* read = f.k->get_input_term_by_type(DB_DATA_A);
        read->set_inverted(true);
        CDB_ATOM_ITERM* in = f.u()->create_inverter(read);
        ASSERT_NE(in, nullptr);
        // The inversion stays with the reader's input and is not moved to the new cell, so the
        // reader still inverts what it gets, now the inverted signal.
        EXPECT_TRUE(read->is_inverted());
        EXPECT_FALSE(in->is_inverted());
        // A port that exists but is not in use: copied unconnected in the
        // 4-LUT class, with its global type and inversion.
        CDB_ATOM_ITERM* open = f.r->add_input_term(DB_ASYNCH_LOAD);
        open->set_global_type(3);
        open->set_inverted(true);
        CDB_ATOM_NODE* target = make_ff(f.b.netlist, 12, "fx|target");
        f.u()->copy_signal(target, f.r, DB_ASYNCH_LOAD);
        const CDB_ATOM_ITERM* copied = target->get_input_term_by_type(DB_ASYNCH_LOAD);
        ASSERT_NE(copied, nullptr);
        EXPECT_FALSE(copied->is_connected());
        EXPECT_EQ(copied->get_global_type(), 3);
        EXPECT_TRUE(copied->is_inverted());
        EXPECT_EQ(error_texts(capture), TEXTS{});
    }
    {
        FIXUP f(46);
        f.r->add_input_term(DB_ASYNCH_LOAD)->set_global_type(3);
        CDB_ATOM_NODE* target = make_ff(f.b.netlist, 46, "fx|target");
        f.u()->copy_signal(target, f.r, DB_ASYNCH_LOAD);
        // The 6-LUT class makes no term at all for a port that is not in use, although the source
        // register has the term with a global type.
        EXPECT_EQ(target->get_input_term_by_type(DB_ASYNCH_LOAD), nullptr);
    }
    {
        // With a change log recording (family 6), the inversion and global
        // type changes of a new register are logged.
        MSG_CAPTURE capture;
        FIXUP f(6);
        // The API's interface is exchanged for one that records into the spy. Both are locals of
        // this block, while the API belongs to the fixture, so the old pointer has to be put back
        // before they go.
        ruve_test::RUVE_LOG_SPY spy(f.b.api());
        RUVE_CDB_INTERFACE wrapper(true, &spy);
        RUVE_API* api = f.b.api();
        RUVE_CDB_INTERFACE* saved = api->m_fsyn_cdb_interface;
        api->m_fsyn_cdb_interface = &wrapper;
        {
            RUVE_NET_UTIL_BLV nu(api, api->get_fsyn_timing(), &wrapper, f.b.netlist, 6);
            RUVE_RAM_MAP_UTIL::alloc_and_load(api, &nu);
            f.util->util = RUVE_RAM_MAP_UTIL::get_instance();
            ASSERT_NE(f.u()->create_asynch_clear_register(f.r), nullptr);
            const TEXTS names = spy.names();
            // fx|r has a clock with a global type and an inverted enable beside inputs without
            // either, so copying them calls both the setting and the clearing function of each
            // property.
            for (const char* call : {"log_set_invert", "log_clear_invert", "log_set_global", "log_clear_global"})
                EXPECT_NE(std::find(names.begin(), names.end(), call), names.end()) << call;
            // The utility was loaded with nu, which ends with this block, so it is freed first.
            // The holder's pointer is cleared as well, because it would otherwise name a freed
            // utility.
            RUVE_RAM_MAP_UTIL::free_instance();
            f.util->util = nullptr;
        }
        api->m_fsyn_cdb_interface = saved;
        EXPECT_EQ(error_texts(capture), TEXTS{});
    }
}

// ---------------------------------------------------------------------------
// Benchmark netlists
// ---------------------------------------------------------------------------

using ruve_ram_map_test::IMPORTED;

// With seed 1: 50 registers each get an asynchronous-clear register and a
// wrapper (A AND B) on every fanout of their output; 50 LUT inputs get two
// inverters.  The number of cells made.
int edit_with_fixups(RUVE_API* api) {
    CDB_ATOM_NETLIST* netlist = api->get_atom_netlist();
    RUVE_RAM_MAP_UTIL::alloc_and_load(api, api->get_fsyn_net_util());
    RUVE_RAM_MAP_UTIL* util = RUVE_RAM_MAP_UTIL::get_instance();
    if (!util) return 0;
    util->initialize();
    std::vector<CDB_ATOM_NODE*> registers;
    std::vector<CDB_ATOM_ITERM*> lut_inputs;
    // The candidates are collected in full before the first edit, since the edits add atoms to the
    // netlist being walked.
    for (CDB_ATOM_NODE* node : *netlist) {
        // A register that powers up high is left out: the AND wrapper holds its readers at 0 until
        // the clear register has taken its 1, which would hide the high start value.
        if (util->is_ff(node) && node->get_power_up() != CDB_POWER_UP_HIGH) {
            const CDB_ATOM_OTERM* out = node->get_output_term_by_type(DB_REG_OUT);
            if (out && out->has_fanout()) registers.push_back(node);
        } else if (util->is_comb(node)) {
            for (int k = 0; k < 6; ++k) {
                CDB_ATOM_ITERM* t = node->get_input_term_by_type(DB_INPUT_PORT_TYPE(DB_DATA_A + k));
                if (t && t->get_source()) lut_inputs.push_back(t);
            }
        }
    }
    // One generator with a fixed seed serves both shuffles, so the choice stays the same only as
    // long as the two calls keep their order.
    std::mt19937 random(1);
    std::shuffle(registers.begin(), registers.end(), random);
    std::shuffle(lut_inputs.begin(), lut_inputs.end(), random);
    const size_t before = netlist->size();
    for (size_t i = 0; i < registers.size() && i < 50; ++i) {
        CDB_ATOM_OTERM* aclr = util->create_asynch_clear_register(registers[i]);
        for (CDB_ATOM_ITERM* fanout : registers[i]->get_output_term_by_type(DB_REG_OUT)->get_fanouts())
            util->create_asynch_clear_wrapper(fanout, aclr, false);
    }
    for (size_t i = 0; i < lut_inputs.size() && i < 50; ++i) {
        // Two inverters on the same input cancel out, so the reader's function is the same while
        // the netlist has two more cells.
        util->create_inverter(lut_inputs[i]);
        util->create_inverter(lut_inputs[i]);
    }
    RUVE_RAM_MAP_UTIL::free_instance();
    return int(netlist->size() - before);
}

// The saved netlist after the edits, made in a child process so that ids,
// names and counters start alike ("" on failure).
std::string edited_text_in_child(const std::string& path, int family) {
    // The name is made before the fork from the parent's process id, so parent and child use the
    // same file. Two calls from one parent reuse the name, and the file is removed after reading.
    const std::string out_path = "fixup_child_" + std::to_string(::getpid()) + ".cdb";
    // Text still in the stdio buffers would be copied into the child and could be written twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        IMPORTED imported(path, family);
        // The child ends with _exit and a code of its own for each failure, 2 for the import and 3
        // for saving. Returning instead would go on with the parent's tests in the child.
        if (!imported.engine || !imported.engine->api) _exit(2);
        edit_with_fixups(imported.engine->api);
        std::string error;
        _exit(cdb_save_netlist(*imported.compile->get_netlist(), out_path, &error) ? 0 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string text =
        WIFEXITED(status) && WEXITSTATUS(status) == 0 ? physopt_test::read_file(out_path) : std::string();
    std::remove(out_path.c_str());
    return text;
}

TEST(RuveRamMapFixup, BenchmarkNetlistsKeepTheirFunction) {
    physopt_test::SCOPED_TEMP_CWD cwd;
    struct ROW {
        const char* file;
        std::vector<int> families;
    } rows[] = {
        {"mcnc_frisc_k4.blif.gz", {6, 12, 13, 38, 39, 43, 45, 46}},
        {"mcnc_elliptic_k6.blif.gz", {6, 38, 43, 45, 46}},
        {"sha1_k6.blif.gz", {6, 38, 43, 45, 46}},
        {"vga_lcd_k6.blif.gz", {6}},
    };
    for (const ROW& row : rows) {
        PHYSOPT_REQUIRE_BENCH_FILE_IN_LOOP(path, row.file);
        for (int family : row.families) {
            SCOPED_TRACE(std::string(row.file) + " family " + std::to_string(family));
            MSG_CAPTURE capture;
            IMPORTED reference(path, family);
            IMPORTED edited(path, family);
            ASSERT_TRUE(edited.engine && edited.engine->api);
            // With at least 50 candidates of both kinds the edits make 50 clear registers, at
            // least one wrapper for each of them and 2 * 50 inverters: 50 + 50 + 100 = 200.
            EXPECT_GE(edit_with_fixups(edited.engine->api), 200);
            ruve_retiming_test::expect_equivalent(*reference.compile->get_netlist(), *edited.compile->get_netlist(),
                                                  "fix-up cells");
            EXPECT_EQ(error_texts(capture), TEXTS{});
        }
        // One netlist and one family also go through a check for repeatable results. It uses child
        // processes, since ids, names and counters in this process depend on what ran before.
        if (std::string(row.file) == "mcnc_frisc_k4.blif.gz") {
            const std::string first = edited_text_in_child(path, 12);
            // Two failed runs would both give an empty text and compare equal, so the first is
            // checked for content.
            EXPECT_FALSE(first.empty());
            EXPECT_EQ(first, edited_text_in_child(path, 12)) << "two runs of the same edits";
        }
    }
}

}  // namespace
