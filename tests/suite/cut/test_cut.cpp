// Compiler utilities: MAC and RAM port access, clock buffers, logic cells, the
// dorrel legalizer's Moldex ids, the netlist dump and latch information.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"

namespace {

// The tests hold only a pointer to the name object and do not delete it. Paths use "|" between
// levels, as in "mac|mult".
HDB_INSTANCE_NAME* name_of(const std::string& path) { return hdb_get_current_name_mgr()->get_or_create_name(path); }

// Builds an atom, calls setup() before anything else touches it, names it and puts it in the
// netlist. Extra arguments go unchanged to the atom's constructor, such as the false of the logic
// cells or the logical name and flags of a RAM. The tests use the returned pointer while the
// netlist lives and never delete it.
template <class T, class... ARGS>
T* add(CDB_ATOM_NETLIST* netlist, const std::string& name, ARGS&&... args) {
    T* node = mem_new_wrapper<T>(__FILE__, std::forward<ARGS>(args)...);
    node->setup();
    node->set_instance_name(name_of(name));
    netlist->add_atom(node);
    return node;
}

// Returns the existing output term if there is one, so several sinks share one term instead of the
// port and index being added twice. A new term takes the atom's own instance name.
CDB_ATOM_OTERM* output(CDB_ATOM_NODE* n, DB_OUTPUT_PORT_TYPE port, unsigned short index = 0) {
    CDB_ATOM_OTERM* o = n->get_output_term_by_type(port, index);
    return o ? o : n->add_output_term(port, index, n->get_instance_name());
}

// Connects an output of src to an input of dst, making whichever term is missing. index picks the
// bit of the input port and out_index the bit of the output port; both default to 0. The input
// term is returned so that a caller can go on to change it, for example to invert it.
CDB_ATOM_ITERM* drive(CDB_ATOM_NODE* src, DB_OUTPUT_PORT_TYPE out, CDB_ATOM_NODE* dst, DB_INPUT_PORT_TYPE port,
                      unsigned short index = 0, unsigned short out_index = 0) {
    CDB_ATOM_ITERM* t = dst->get_input_term_by_type(port, index);
    if (!t) t = dst->add_input_term(port, index);
    t->insert_fanin(output(src, out, out_index));
    return t;
}

// Condition text that the MAC helpers report for an atom of the wrong kind. Tests count errors by
// this text, so it must change together with the check itself.
const char* const MAC_CHECK = "node->is_mac_mult() || node->is_mac_out()";

// ---------------------------------------------------------------------------
// MAC blocks
// ---------------------------------------------------------------------------

TEST(CutMacUtil, PortRegistrationRoundTrips) {
    CDB_ATOM_NETLIST netlist;
    CDB_ATOM_NODE* mult = add<CDB_ATOM_MAC_MULT>(&netlist, "mac|mult");
    MSG_CAPTURE capture;
    // A new block has no register: the clock reads as CUT_MAC_NO_CLOCK and the clear as -1,
    // without an error.
    EXPECT_FALSE(CUT_MAC_UTIL::is_input_port_registered(mult, DB_DATA_A));
    EXPECT_EQ(CUT_MAC_UTIL::get_input_port_clock(mult, DB_DATA_A), CUT_MAC_NO_CLOCK);
    EXPECT_EQ(CUT_MAC_UTIL::get_input_port_clear(mult, DB_DATA_A), -1);
    CUT_MAC_UTIL::set_input_port_clock(mult, DB_DATA_A, 2);
    CUT_MAC_UTIL::set_input_port_clear(mult, DB_DATA_A, 3);
    // Slot 0 is a real clock, so a port on slot 0 must count as registered; "registered" means
    // that the slot is not -1, not that it is nonzero.
    CUT_MAC_UTIL::set_output_port_clock(mult, DB_DATA_OUT, 0);
    CUT_MAC_UTIL::set_output_port_clear(mult, DB_DATA_OUT, 1);
    EXPECT_TRUE(CUT_MAC_UTIL::is_input_port_registered(mult, DB_DATA_A));
    EXPECT_FALSE(CUT_MAC_UTIL::is_input_port_registered(mult, DB_DATA_B));
    EXPECT_EQ(CUT_MAC_UTIL::get_input_port_clock(mult, DB_DATA_A), 2);
    EXPECT_EQ(CUT_MAC_UTIL::get_input_port_clear(mult, DB_DATA_A), 3);
    EXPECT_TRUE(CUT_MAC_UTIL::is_output_port_registered(mult, DB_DATA_OUT));
    EXPECT_EQ(CUT_MAC_UTIL::get_output_port_clock(mult, DB_DATA_OUT), 0);
    EXPECT_EQ(CUT_MAC_UTIL::get_output_port_clear(mult, DB_DATA_OUT), 1);
    // -1 unregisters.
    CUT_MAC_UTIL::set_input_port_clock(mult, DB_DATA_A, -1);
    EXPECT_FALSE(CUT_MAC_UTIL::is_input_port_registered(mult, DB_DATA_A));
    // Checked before the bad calls below, so that the errors counted after this point can come
    // only from them.
    EXPECT_TRUE(capture.internal_errors().empty());
    // A slot the block does not have: reported, nothing stored.
    CUT_MAC_UTIL::set_output_port_clock(mult, DB_DATA_OUT, 4);
    CUT_MAC_UTIL::set_input_port_clear(mult, DB_DATA_A, -2);
    // Slot 3 was accepted above and 4 is refused, while -1 is legal as "none" and -2 is not.
    EXPECT_EQ(capture.internal_error_count("slot >= -1 && slot < CDB_ATOM_MAC::NUM_CONTROL_SLOTS"), 2);
    // A refused call leaves the old slot in place and does not reset it. Clear 3 has also survived
    // the removal of the port's clock, since clock and clear are stored separately.
    EXPECT_EQ(CUT_MAC_UTIL::get_output_port_clock(mult, DB_DATA_OUT), 0);
    EXPECT_EQ(CUT_MAC_UTIL::get_input_port_clear(mult, DB_DATA_A), 3);
}

TEST(CutMacUtil, PipelineRegistersArePerDataPort) {
    CDB_ATOM_NETLIST netlist;
    CDB_ATOM_NODE* out = add<CDB_ATOM_MAC_OUT>(&netlist, "mac|pipe");
    MSG_CAPTURE capture;
    // Each of the four data ports starts without a pipeline clock or clear, which gives the
    // baseline for the changes below.
    for (DB_INPUT_PORT_TYPE port : {DB_DATA_A, DB_DATA_B, DB_DATA_C, DB_DATA_D}) {
        EXPECT_FALSE(CUT_MAC_UTIL::is_pipeline_registered(out, port));
        EXPECT_EQ(CUT_MAC_UTIL::get_pipeline_clock(out, port), CUT_MAC_NO_CLOCK);
        EXPECT_EQ(CUT_MAC_UTIL::get_pipeline_clear(out, port), -1);
    }
    CUT_MAC_UTIL::set_pipeline_clock(out, DB_DATA_B, 3);
    CUT_MAC_UTIL::set_pipeline_clear(out, DB_DATA_B, 2);
    CUT_MAC_UTIL::set_pipeline_clear(out, DB_DATA_D, 1);  // a clear alone does not register the port
    CUT_MAC_UTIL::set_input_port_clock(out, DB_DATA_C, 0);
    struct ROW {
        DB_INPUT_PORT_TYPE port;
        bool pipelined;
        int clock, clear;
        bool input_registered;
    };
    // Each port covers one combination: A is untouched, B has a pipeline clock and clear, C has
    // just an input clock and D just a pipeline clear. A clock of -1 is what CUT_MAC_NO_CLOCK
    // reads as.
    const ROW rows[] = {{DB_DATA_A, false, -1, -1, false},
                        {DB_DATA_B, true, 3, 2, false},
                        {DB_DATA_C, false, -1, -1, true},
                        {DB_DATA_D, false, -1, 1, false}};
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.port);
        EXPECT_EQ(CUT_MAC_UTIL::is_pipeline_registered(out, r.port), r.pipelined);
        EXPECT_EQ(CUT_MAC_UTIL::get_pipeline_clock(out, r.port), r.clock);
        EXPECT_EQ(CUT_MAC_UTIL::get_pipeline_clear(out, r.port), r.clear);
        EXPECT_EQ(CUT_MAC_UTIL::is_input_port_registered(out, r.port), r.input_registered);
    }
    // The input register and the pipeline register of a port are separate.
    CUT_MAC_UTIL::set_input_port_clock(out, DB_DATA_B, 1);
    // Removing the pipeline clock unregisters the pipeline stage alone; its clear 2 and the input
    // clock 1 set just before must both stay.
    CUT_MAC_UTIL::set_pipeline_clock(out, DB_DATA_B, -1);
    EXPECT_FALSE(CUT_MAC_UTIL::is_pipeline_registered(out, DB_DATA_B));
    EXPECT_EQ(CUT_MAC_UTIL::get_pipeline_clear(out, DB_DATA_B), 2);
    EXPECT_EQ(CUT_MAC_UTIL::get_input_port_clock(out, DB_DATA_B), 1);
    EXPECT_TRUE(capture.internal_errors().empty());

    // Control ports have no pipeline register; bad slots are not stored.
    EXPECT_FALSE(CUT_MAC_UTIL::is_pipeline_registered(out, DB_CLOCK));
    CUT_MAC_UTIL::set_pipeline_clock(out, DB_CLOCK, 0);
    CUT_MAC_UTIL::set_pipeline_clear(out, DB_MAC_SHARED_A, 0);
    // Three calls named a control port but only two errors are expected: asking about such a port
    // quietly answers no, while setting one is reported.
    EXPECT_EQ(capture.internal_error_count("port >= DB_DATA_A && port <= DB_DATA_D"), 2);
    EXPECT_EQ(CUT_MAC_UTIL::get_pipeline_clock(out, DB_CLOCK), CUT_MAC_NO_CLOCK);
    // Port A is a valid data port, so only the slot check can fire. NUM_CONTROL_SLOTS is the first
    // value past the end and -2 the first one below -1.
    CUT_MAC_UTIL::set_pipeline_clock(out, DB_DATA_A, CDB_ATOM_MAC::NUM_CONTROL_SLOTS);
    CUT_MAC_UTIL::set_pipeline_clear(out, DB_DATA_A, -2);
    EXPECT_EQ(capture.internal_error_count("slot >= -1 && slot < CDB_ATOM_MAC::NUM_CONTROL_SLOTS"), 2);
    EXPECT_FALSE(CUT_MAC_UTIL::is_pipeline_registered(out, DB_DATA_A));
    EXPECT_EQ(CUT_MAC_UTIL::get_pipeline_clear(out, DB_DATA_A), -1);

    // Not a MAC block: reported, unregistered answers, nothing stored.
    CDB_ATOM_NODE* lut = add<CDB_ATOM_DORREL_LCELL_COMB>(&netlist, "mac|pipe_lut", false);
    CUT_MAC_UTIL::set_pipeline_clock(lut, DB_DATA_A, 0);
    EXPECT_FALSE(CUT_MAC_UTIL::is_pipeline_registered(lut, DB_DATA_A));
    EXPECT_EQ(CUT_MAC_UTIL::get_pipeline_clear(nullptr, DB_DATA_A), -1);
    // The setter, the query and the null atom give one error each. Null goes through the same
    // check as a wrong kind of atom and is not dereferenced.
    EXPECT_EQ(capture.internal_error_count(MAC_CHECK), 3);
}

TEST(CutMacUtil, OutputRegisterUsedFollowsTheDataOutput) {
    CDB_ATOM_NETLIST netlist;
    CDB_ATOM_NODE* mult = add<CDB_ATOM_MAC_MULT>(&netlist, "mac|used");
    MSG_CAPTURE capture;
    // Registered inputs do not make the output register used.
    CUT_MAC_UTIL::set_input_port_clock(mult, DB_DATA_A, 0);
    // A pipeline clock sits before the output stage just as an input clock does, so neither may
    // turn the answer to true.
    CUT_MAC_UTIL::set_pipeline_clock(mult, DB_DATA_B, 0);
    EXPECT_FALSE(CUT_MAC_UTIL::is_output_register_used(mult, DB_DATA_OUT));
    EXPECT_FALSE(CUT_MAC_UTIL::is_output_register_used(mult, DB_DATA_A));
    CUT_MAC_UTIL::set_output_port_clock(mult, DB_DATA_OUT, 2);
    EXPECT_TRUE(CUT_MAC_UTIL::is_output_register_used(mult, DB_DATA_OUT));
    // Asked with an input port, the helper still answers for the register on the data output. A
    // and B therefore both become true once DB_DATA_OUT has a clock, though B never got an input
    // clock.
    EXPECT_TRUE(CUT_MAC_UTIL::is_output_register_used(mult, DB_DATA_A));
    EXPECT_TRUE(CUT_MAC_UTIL::is_output_register_used(mult, DB_DATA_B));
    CUT_MAC_UTIL::set_output_port_clock(mult, DB_DATA_OUT, -1);
    EXPECT_FALSE(CUT_MAC_UTIL::is_output_register_used(mult, DB_DATA_OUT));
    EXPECT_TRUE(capture.internal_errors().empty());
    EXPECT_FALSE(CUT_MAC_UTIL::is_output_register_used(nullptr, DB_DATA_OUT));
    EXPECT_FALSE(CUT_MAC_UTIL::is_output_register_used(nullptr, DB_DATA_A));
    // A null atom is reported for an output port and for an input port alike, so both forms of the
    // call check the atom.
    EXPECT_EQ(capture.internal_error_count(MAC_CHECK), 2);
}

TEST(CutMacUtil, AtomsThatAreNoMacBlockAreReported) {
    CDB_ATOM_NETLIST netlist;
    CDB_ATOM_NODE* lut = add<CDB_ATOM_DORREL_LCELL_COMB>(&netlist, "mac|lut", false);
    MSG_CAPTURE capture;
    CUT_MAC_UTIL::set_input_port_clock(lut, DB_DATA_A, 1);
    EXPECT_FALSE(CUT_MAC_UTIL::is_input_port_registered(lut, DB_DATA_A));
    EXPECT_EQ(CUT_MAC_UTIL::get_output_port_clock(nullptr, DB_DATA_OUT), CUT_MAC_NO_CLOCK);
    EXPECT_EQ(CUT_MAC_UTIL::get_input_port_width(lut, DB_DATA_A), 0u);
    EXPECT_EQ(CUT_MAC_UTIL::get_mode(nullptr), 0);
    // One error for each of the five calls above, whether the atom is null or merely of another
    // kind. The answers are the neutral ones: false, no clock, width 0 and mode 0.
    EXPECT_EQ(capture.internal_error_count(MAC_CHECK), 5);
    EXPECT_EQ(CUT_MAC_UTIL::get_mac_out_from_mac_mult(lut), nullptr);
    // This helper accepts multipliers only and so checks a narrower condition. The same words
    // begin MAC_CHECK, already reported five times, so a count of 1 relies on internal_error_count
    // telling the two conditions apart.
    EXPECT_EQ(capture.internal_error_count("node->is_mac_mult()"), 1);
}

TEST(CutMacUtil, WidthsModeAndTheMacOutputBlock) {
    CDB_ATOM_NETLIST netlist;
    CDB_ATOM_NODE* mult = add<CDB_ATOM_MAC_MULT>(&netlist, "mac|m");
    CDB_ATOM_NODE* out = add<CDB_ATOM_MAC_OUT>(&netlist, "mac|o");
    CDB_ATOM_NODE* src = add<CDB_ATOM_DORREL_LCELL_COMB>(&netlist, "mac|src", false);
    // One source output feeds nine separate input terms, bits 0 to 8, because the width is first
    // taken from the number of terms on the port.
    for (unsigned short bit = 0; bit < 9; ++bit) drive(src, DB_COMB_OUT, mult, DB_DATA_A, bit);
    EXPECT_EQ(CUT_MAC_UTIL::get_input_port_width(mult, DB_DATA_A), 9u);  // the number of terms
    CUT_MAC_UTIL::set_input_port_width(mult, DB_DATA_A, 18);
    // A width set explicitly wins over the count: the port still has nine terms but answers 18.
    // Port B has neither terms nor a set width and answers 0.
    EXPECT_EQ(CUT_MAC_UTIL::get_input_port_width(mult, DB_DATA_A), 18u);
    EXPECT_EQ(CUT_MAC_UTIL::get_input_port_width(mult, DB_DATA_B), 0u);
    // Nothing is connected to the multiplier's data output yet, so there is no output block to
    // find.
    EXPECT_EQ(CUT_MAC_UTIL::get_mac_out_from_mac_mult(mult), nullptr);
    // Bit n of the multiplier feeds bit n of the output block. This makes four output terms, which
    // give the width of 4, and the fanout by which the output block is found.
    for (unsigned short bit = 0; bit < 4; ++bit) drive(mult, DB_DATA_OUT, out, DB_DATA_A, bit, bit);
    EXPECT_EQ(CUT_MAC_UTIL::get_output_port_width(mult, DB_DATA_OUT), 4u);
    EXPECT_EQ(CUT_MAC_UTIL::get_mac_out_from_mac_mult(mult), out);
    // The mode setter is a member of CDB_ATOM_MAC, so the node pointer has to be cast. The cast
    // holds because this atom was built as a CDB_ATOM_MAC_MULT.
    static_cast<CDB_ATOM_MAC*>(mult)->set_mode(5);
    EXPECT_EQ(CUT_MAC_UTIL::get_mode(mult), 5);
    EXPECT_EQ(CUT_MAC_UTIL::get_observable_port_type(DB_DATA_A, false, false),
              cdb_get_observable_port_type(DB_DATA_A));
    // verify() returns the problems it finds, so an empty result means that the connections made
    // above are consistent.
    EXPECT_TRUE(netlist.verify().empty());
}

// ---------------------------------------------------------------------------
// RAM blocks
// ---------------------------------------------------------------------------

TEST(CutRamUtil, ModesNamesSettingsAndPhysicalControls) {
    CDB_ATOM_NETLIST netlist;
    // The logical name differs from the instance name "ram|r", so a helper that mixed them up
    // would be noticed. The flags given to the constructor apply to port A: number 9 reads back
    // there as the registered output.
    CDB_ATOM_NODE* ram = add<CDB_ATOM_VEXAN_EC>(&netlist, "ram|r", name_of("ram|logical"), "", cdb_make_ram_flags({9}));
    MSG_CAPTURE capture;
    EXPECT_EQ(CUT_RAM_UTIL::get_logical_name_str(ram), "ram|logical");
    EXPECT_TRUE(CUT_RAM_UTIL::ram_mode_is(ram, CDB_RAM_PORT_A, CDB_RAM_FLAG_REGISTERED_OUTPUT));
    CUT_RAM_UTIL::set_ram_mode(ram, CDB_RAM_PORT_B, cdb_make_ram_flags({9, 21}));
    // Modes are kept per port. Clearing flag 9 on port A must leave port B alone, which was given
    // 9 and 21 just before.
    CUT_RAM_UTIL::clear_ram_mode(ram, CDB_RAM_PORT_A, cdb_make_ram_flags({9}));
    EXPECT_FALSE(CUT_RAM_UTIL::ram_mode_is(ram, CDB_RAM_PORT_A, CDB_RAM_FLAG_REGISTERED_OUTPUT));
    EXPECT_TRUE(CUT_RAM_UTIL::ram_mode_is(ram, CDB_RAM_PORT_B, CDB_RAM_FLAG_ENUM(21)));

    // Six address bits reach 2^6 = 64 words, so the last address is 63. The three settings are
    // stored one by one and have to be given consistently.
    CUT_RAM_UTIL::set_address_width(ram, 6);
    CUT_RAM_UTIL::set_logical_depth(ram, 64);
    CUT_RAM_UTIL::set_last_address(ram, 63);
    EXPECT_EQ(CUT_RAM_UTIL::get_address_width(ram), 6);
    EXPECT_EQ(CUT_RAM_UTIL::get_logical_depth(ram), 64);
    EXPECT_EQ(CUT_RAM_UTIL::get_last_address(ram), 63);

    // Physical controls: none until the block has them; port A for output 40
    // and the port-A inputs, port B for output 41.
    EXPECT_EQ(CUT_RAM_UTIL::get_physical_port_clock(ram, DB_RAM_DATA_OUT_A), DB_MAX_INPUT_PORT_TYPE);
    // Port A gets only a clock and port B only a clear. An answer taken from the wrong port would
    // then show up as a control where DB_MAX_INPUT_PORT_TYPE, meaning none, is expected.
    static_cast<CDB_ATOM_RAM*>(ram)->set_physical_port_clock(DB_RAM_CLOCK_A, CDB_RAM_PORT_A);
    static_cast<CDB_ATOM_RAM*>(ram)->set_physical_port_clear(DB_RAM_CLEAR_B, CDB_RAM_PORT_B);
    EXPECT_EQ(CUT_RAM_UTIL::get_physical_port_clock(ram, DB_RAM_DATA_OUT_A), DB_RAM_CLOCK_A);
    EXPECT_EQ(CUT_RAM_UTIL::get_physical_port_clock(ram, DB_RAM_ADDRESS_A), DB_RAM_CLOCK_A);
    EXPECT_EQ(CUT_RAM_UTIL::get_physical_port_clock(ram, DB_RAM_DATA_OUT_B), DB_MAX_INPUT_PORT_TYPE);
    EXPECT_EQ(CUT_RAM_UTIL::get_physical_port_clear(ram, DB_RAM_DATA_OUT_B), DB_RAM_CLEAR_B);
    // The port's clear governs its address too, until the address register
    // gets a clear setting of its own (none, or another clear).
    EXPECT_EQ(CUT_RAM_UTIL::get_physical_port_clear(ram, DB_RAM_ADDRESS_B), DB_RAM_CLEAR_B);
    // An address clear that was never set and one set to -1 are different states. The first
    // follows the port's clear, while the second means that the address register has no clear. The
    // data output keeps the port's clear in both.
    static_cast<CDB_ATOM_RAM*>(ram)->set_physical_port_address_clear(-1, CDB_RAM_PORT_B);
    EXPECT_EQ(CUT_RAM_UTIL::get_physical_port_clear(ram, DB_RAM_ADDRESS_B), DB_MAX_INPUT_PORT_TYPE);
    EXPECT_EQ(CUT_RAM_UTIL::get_physical_port_clear(ram, DB_RAM_DATA_OUT_B), DB_RAM_CLEAR_B);
    // An address register may use the clear of the other side: port B's address now answers
    // DB_RAM_CLEAR_A. The address of port A must not pick that up.
    static_cast<CDB_ATOM_RAM*>(ram)->set_physical_port_address_clear(DB_RAM_CLEAR_A, CDB_RAM_PORT_B);
    EXPECT_EQ(CUT_RAM_UTIL::get_physical_port_clear(ram, DB_RAM_ADDRESS_B), DB_RAM_CLEAR_A);
    EXPECT_EQ(CUT_RAM_UTIL::get_physical_port_clear(ram, DB_RAM_ADDRESS_A), DB_MAX_INPUT_PORT_TYPE);
    // The same for the clock of an address register.
    static_cast<CDB_ATOM_RAM*>(ram)->set_physical_port_address_clock(-1, CDB_RAM_PORT_A);
    EXPECT_EQ(CUT_RAM_UTIL::get_physical_port_clock(ram, DB_RAM_ADDRESS_A), DB_MAX_INPUT_PORT_TYPE);
    EXPECT_EQ(CUT_RAM_UTIL::get_physical_port_clock(ram, DB_RAM_DATA_OUT_A), DB_RAM_CLOCK_A);
    // No clock enable was ever set, so both the address and the output answer none, with no error.
    EXPECT_EQ(CUT_RAM_UTIL::get_physical_port_clock_enable(ram, DB_RAM_ADDRESS_A), DB_MAX_INPUT_PORT_TYPE);
    EXPECT_EQ(CUT_RAM_UTIL::get_physical_port_clock_enable(ram, DB_RAM_DATA_OUT_A), DB_MAX_INPUT_PORT_TYPE);
    // An output port type that no RAM port owns also answers none and is not reported, as the
    // empty error list below confirms.
    EXPECT_EQ(CUT_RAM_UTIL::get_physical_port_clock(ram, DB_COMB_OUT), DB_MAX_INPUT_PORT_TYPE);
    EXPECT_TRUE(capture.internal_errors().empty());

    std::string port_name;
    // The second argument receives the port's name. It may be null when the caller needs only the
    // type, as in the next test.
    EXPECT_EQ(CUT_RAM_UTIL::get_observable_port_type(DB_RAM_ADDRESS_A, &port_name),
              cdb_get_observable_port_type(DB_RAM_ADDRESS_A));
    EXPECT_FALSE(port_name.empty());

    CDB_ATOM_NODE* lut = add<CDB_ATOM_POMA_LCELL_COMB>(&netlist, "ram|lut", false);
    EXPECT_EQ(CUT_RAM_UTIL::get_logical_name(lut), nullptr);
    EXPECT_EQ(CUT_RAM_UTIL::get_physical_port_clock(lut, DB_RAM_DATA_OUT_A), DB_MAX_INPUT_PORT_TYPE);
    CUT_RAM_UTIL::set_block_type(lut, 3);
    // One error from each of the three calls on a logic cell. The getters answer null or "none".
    EXPECT_EQ(capture.internal_error_count("node->is_ram()"), 3);
}

TEST(CutRamUtil, ObservableOutputsPerAddressBit) {
    CDB_ATOM_NETLIST netlist;
    CDB_ATOM_NODE* ram = add<CDB_ATOM_NQB_EC>(&netlist, "obs|ram", name_of("obs|ram"));
    CUT_RAM_UTIL::set_address_width(ram, 5);
    const DB_OUTPUT_PORT_TYPE type = CUT_RAM_UTIL::get_observable_port_type(DB_RAM_ADDRESS_A, nullptr);
    // Bit 2 is given its term by hand and without a name. With five address bits, the call below
    // has 5 - 1 = 4 terms left to make.
    ram->add_output_term(type, 2, nullptr);  // one exists already
    EXPECT_EQ(cut_add_observable_oterms(ram), 4);
    for (int i = 0; i < 5; ++i) {
        const CDB_ATOM_OTERM* o = ram->get_output_term_by_type(type, i);
        ASSERT_NE(o, nullptr) << i;
        // Bit 2 must count as registered too, although it was added by hand. It is left out of the
        // name check alone, because it was made with no name.
        EXPECT_TRUE(o->is_registered());
        if (i != 2) {
            ASSERT_NE(o->get_instance_name(), nullptr);
            // A new term is named after the RAM with "~ADDR_REG" and the bit number added, so bit
            // 0 becomes "obs|ram~ADDR_REG0".
            EXPECT_EQ(o->get_instance_name()->get_hpath_to_root(), "obs|ram~ADDR_REG" + std::to_string(i));
        }
    }
    // Bits run from 0 to 4 for a width of 5, so a term at index 5 would mean one too many.
    EXPECT_EQ(ram->get_output_term_by_type(type, 5), nullptr);
    EXPECT_EQ(cut_add_observable_oterms(ram), 0);  // nothing left to make
    EXPECT_TRUE(netlist.verify().empty());
}

// ---------------------------------------------------------------------------
// Clock buffers and logic cells
// ---------------------------------------------------------------------------

TEST(CutClkbufUtil, PureBuffersTypesAndCreation) {
    CDB_ATOM_NETLIST netlist;
    // Families 6 and 27 have clock buffer atoms of their own, while 12 gets the general
    // CDB_ATOM_CLKBUF_ENUM.
    for (int family : {6, 27, 12}) {
        SCOPED_TRACE(family);
        CDB_ATOM_NODE* buf = CUT_CLKBUF_UTIL::create_clkbuf_atom(nullptr, CDB_CLKBUF_CLOCK_TYPE_4, family);
        ASSERT_NE(buf, nullptr);
        EXPECT_TRUE(buf->is_clkbuf());
        EXPECT_EQ(buf->get_atom_type(), family == 6    ? CDB_ATOM_BLV_CLKBUF_ENUM
                                        : family == 27 ? CDB_ATOM_DORREL_CLKBUF_ENUM
                                                       : CDB_ATOM_CLKBUF_ENUM);
        EXPECT_EQ(CUT_CLKBUF_UTIL::get_clock_type(buf), CDB_CLKBUF_CLOCK_TYPE_4);
        netlist.add_atom(buf);
    }
    // Whichever buffer comes first will do, since all three were made with the same clock type and
    // have had no input added.
    CDB_ATOM_NODE* buf = *netlist.begin();
    CDB_ATOM_NODE* gate = add<CDB_ATOM_BLV_LCELL_COMB>(&netlist, "clk|gate", false);
    EXPECT_TRUE(CUT_CLKBUF_UTIL::is_pure_clkbuf(buf));  // no enable
    CDB_ATOM_ITERM* enable = buf->add_input_term(DB_CLOCK_ENABLE);
    EXPECT_TRUE(CUT_CLKBUF_UTIL::is_pure_clkbuf(buf));  // open
    enable->set_vcc();
    EXPECT_TRUE(CUT_CLKBUF_UTIL::is_pure_clkbuf(buf));  // always enabled
    // An enable tied low stops the clock for good, so the buffer no longer just passes it on.
    // Absent, open and high enables all leave the clock running.
    enable->set_gnd();
    EXPECT_FALSE(CUT_CLKBUF_UTIL::is_pure_clkbuf(buf));
    drive(gate, DB_COMB_OUT, buf, DB_CLOCK_ENABLE);
    EXPECT_FALSE(CUT_CLKBUF_UTIL::is_pure_clkbuf(buf));  // gated
    // An atom that is no clock buffer answers false and CDB_CLKBUF_CLOCK_TYPE_NONE, so callers may
    // ask about any kind of atom.
    EXPECT_FALSE(CUT_CLKBUF_UTIL::is_pure_clkbuf(gate));
    EXPECT_EQ(CUT_CLKBUF_UTIL::get_clock_type(gate), CDB_CLKBUF_CLOCK_TYPE_NONE);
    EXPECT_TRUE(netlist.verify().empty());
}

TEST(CutLcellUtil, GroundCells) {
    CDB_ATOM_NETLIST netlist;
    CDB_ATOM_HIERARCHY hierarchy("top");
    for (int family : {27, 6, 12}) {
        SCOPED_TRACE(family);
        HDB_INSTANCE_NAME* name = name_of("gnd|cell" + std::to_string(family));
        CDB_ATOM_NODE* gnd = CUT_LCELL_UTIL::create_gnd_lcell_atom(nullptr, family, name, &hierarchy);
        ASSERT_NE(gnd, nullptr);
        EXPECT_EQ(gnd->get_family(), family);
        EXPECT_TRUE(gnd->is_lcell_comb());
        EXPECT_EQ(gnd->get_instance_name(), name);
        EXPECT_EQ(gnd->get_hierarchy(), &hierarchy);
        CDB_ATOM_OTERM* out = gnd->get_output_term_by_type(DB_COMB_OUT);
        ASSERT_NE(out, nullptr);
        // The output term shares the cell's name object; the comparison is by pointer, not by
        // text.
        EXPECT_EQ(out->get_instance_name(), name);
        EXPECT_TRUE(CUT_LCELL_UTIL::oterm_is_comb_gnd(out));
        netlist.add_atom(gnd);
        // The mask 0x2 has a bit set, so the cell can drive a 1. Whether an output is ground thus
        // goes by the current mask and not by how the cell was created.
        gnd->set_lutmask(CDB_LUTMASK(1, 0x2), false);
        EXPECT_FALSE(CUT_LCELL_UTIL::oterm_is_comb_gnd(out));
    }
    EXPECT_FALSE(CUT_LCELL_UTIL::oterm_is_comb_gnd(nullptr));
    MSG_CAPTURE capture;
    // Family 0 has no ground cell: the caller gets null along with a single internal error, so the
    // result has to be checked.
    EXPECT_EQ(CUT_LCELL_UTIL::create_gnd_lcell_atom(nullptr, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(capture.internal_errors().size(), 1u);
    EXPECT_TRUE(netlist.verify().empty());
    // hierarchy was declared after netlist and is therefore destroyed first. Emptying the netlist
    // here lets go of the atoms that point to it while it still exists.
    netlist.clear();
}

// ---------------------------------------------------------------------------
// Dorrel atom legalizer
// ---------------------------------------------------------------------------

TEST(CutAtomDorrelLegalizer, MoldexIdsFromAtomProperties) {
    CDB_ATOM_NETLIST netlist;
    CUT_ATOM_DORREL_LEGALIZER legalizer(27, false);
    CDB_ATOM_NODE* src = add<CDB_ATOM_DORREL_LCELL_COMB>(&netlist, "mx|src", false);
    // LUT cells by number of driven data inputs (tied inputs do not count).
    for (int k = 0; k <= 6; ++k) {
        SCOPED_TRACE(k);
        CDB_ATOM_NODE* lut = add<CDB_ATOM_DORREL_LCELL_COMB>(&netlist, "mx|lut" + std::to_string(k), false);
        for (int i = 0; i < k; ++i) drive(src, DB_COMB_OUT, lut, DB_INPUT_PORT_TYPE(DB_DATA_A + i));
        // The tied input must not raise the size. With k at 6 the loop has already driven all the
        // inputs from A to F, so none is left to tie.
        if (k < 6) lut->add_input_term(DB_DATA_F)->set_vcc();
        // A LUT without driven inputs still takes the smallest cell, so k = 0 and k = 1 both give
        // id 0.
        const int cells = k == 0 ? 1 : k;
        EXPECT_EQ(legalizer.get_mx_id_from_atom_properties(lut), 3 * (cells - 1));
        // An id worked out from the properties is only a proposal; the atom becomes legal once a
        // fitting id has been stored for it.
        EXPECT_FALSE(legalizer.is_node_legal(lut));
        legalizer.set_mx_id(lut, 3 * (cells - 1) + 2);  // drive strength 2 is kept
        EXPECT_EQ(legalizer.get_mx_id_from_atom_properties(lut), 3 * (cells - 1) + 2);
        EXPECT_TRUE(legalizer.is_node_legal(lut));
    }
    CDB_ATOM_NODE* ff = add<CDB_ATOM_DORREL_LCELL_FF>(&netlist, "mx|ff", false);
    EXPECT_EQ(legalizer.get_mx_id_from_atom_properties(ff), CUT_ATOM_DORREL_LEGALIZER::MX_FF_FIRST);
    // 6 is the id of a three-input LUT, 3 * (3 - 1), and does not fit a flip-flop, so the answer
    // falls back to the first flip-flop id.
    legalizer.set_mx_id(ff, 6);  // a LUT cell's id: the drive strength is not carried over
    EXPECT_EQ(legalizer.get_mx_id_from_atom_properties(ff), CUT_ATOM_DORREL_LEGALIZER::MX_FF_FIRST);
    CDB_ATOM_LATCH_INFO latch;
    latch.set_full_latch_info(DB_MAX_INPUT_PORT_TYPE, DB_MAX_INPUT_PORT_TYPE, DB_CLOCK, DB_MAX_INPUT_PORT_TYPE,
                              DB_REG_OUT, CDB_LATCH_ENABLE_MODE_NORMAL);
    // Latch information turns the same atom into a latch for the legalizer, so the ids it may have
    // change although the atom type does not. A stored 25 is then kept as it is.
    cut_set_atom_latch_info(ff, &latch);
    legalizer.set_mx_id(ff, 23);
    EXPECT_EQ(legalizer.get_mx_id_from_atom_properties(ff), CUT_ATOM_DORREL_LEGALIZER::MX_LATCH_FIRST);
    legalizer.set_mx_id(ff, 25);
    EXPECT_EQ(legalizer.get_mx_id_from_atom_properties(ff), 25);
    CDB_ATOM_NODE* adder = add<CDB_ATOM_DORREL_LCELL_HSADDER>(&netlist, "mx|adder", false);
    EXPECT_EQ(legalizer.get_mx_id_from_atom_properties(adder), CUT_ATOM_DORREL_LEGALIZER::MX_HSADDER);
    CDB_ATOM_NODE* mac = add<CDB_ATOM_MAC_MULT>(&netlist, "mx|mac");
    // A MAC block and a null atom have no Moldex cell, which is answered with -1.
    EXPECT_EQ(legalizer.get_mx_id_from_atom_properties(mac), -1);
    EXPECT_EQ(legalizer.get_mx_id_from_atom_properties(nullptr), -1);
    EXPECT_TRUE(netlist.verify().empty());
}

TEST(CutAtomDorrelLegalizer, ArithmeticAndSevenInputCellsHaveNoMoldexCell) {
    CDB_ATOM_NETLIST netlist;
    CUT_ATOM_DORREL_LEGALIZER legalizer(6, false);
    CDB_ATOM_NODE* src = add<CDB_ATOM_BLV_LCELL_COMB>(&netlist, "ar|src", false);
    struct CASE {
        const char* what;
        DB_INPUT_PORT_TYPE input;    // driven input besides A
        DB_OUTPUT_PORT_TYPE output;  // output with a fanout besides COMB_OUT
        int expected;
    };
    // Every case drives input A plus the one named here. Only "plain" stays an ordinary LUT, with
    // two inputs and so id 3 * (2 - 1) = 3; a seventh input or a carry, share or sum connection in
    // use gives -1.
    const CASE cases[] = {
        {"plain", DB_DATA_B, DB_COMB_OUT, 3},
        {"input G", DB_DATA_G, DB_COMB_OUT, -1},
        {"carry in", DB_CARRY_IN, DB_COMB_OUT, -1},
        {"share in", DB_SHARE_IN, DB_COMB_OUT, -1},
        {"sum out", DB_DATA_B, DB_SUM_OUT, -1},
        {"carry out", DB_DATA_B, DB_CARRY_OUT, -1},
        {"share out", DB_DATA_B, DB_SHARE_OUT, -1},
    };
    int n = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tag = std::to_string(n++);
        CDB_ATOM_NODE* lut = add<CDB_ATOM_BLV_LCELL_COMB>(&netlist, "ar|lut" + tag, false);
        // The sink exists to give the chosen output a fanout, since an output counts as in use
        // only when something reads it.
        CDB_ATOM_NODE* sink = add<CDB_ATOM_BLV_LCELL_COMB>(&netlist, "ar|sink" + tag, false);
        drive(src, DB_COMB_OUT, lut, DB_DATA_A);
        drive(src, DB_COMB_OUT, lut, c.input);
        drive(lut, c.output, sink, DB_DATA_A);
        EXPECT_EQ(legalizer.get_mx_id_from_atom_properties(lut), c.expected);
    }
    // An arithmetic output without a fanout is not in use.
    CDB_ATOM_NODE* lut = add<CDB_ATOM_BLV_LCELL_COMB>(&netlist, "ar|unused_sum", false);
    drive(src, DB_COMB_OUT, lut, DB_DATA_A);
    output(lut, DB_SUM_OUT);
    // Only input A is driven and the sum term has no reader, so this is a one-input LUT with id 3
    // * (1 - 1) = 0.
    EXPECT_EQ(legalizer.get_mx_id_from_atom_properties(lut), 0);
    EXPECT_TRUE(netlist.verify().empty());
}

TEST(CutAtomDorrelLegalizer, StoredIdsStayWithTheAtom) {
    CDB_ATOM_NETLIST netlist;
    CDB_ATOM_NODE* lut = add<CDB_ATOM_DORREL_LCELL_COMB>(&netlist, "st|lut", false);
    CDB_ATOM_NODE* other = add<CDB_ATOM_DORREL_LCELL_COMB>(&netlist, "st|other", false);
    // The store is shared by all legalizers and may already hold entries, so the checks compare
    // against this count and not against zero.
    const size_t before = CUT_ATOM_DORREL_LEGALIZER::get_number_of_stored_mx_ids();
    {
        // This legalizer is gone before the id is read again, which proves that the id is not kept
        // in the object that stored it.
        CUT_ATOM_DORREL_LEGALIZER first(27, false);
        first.set_mx_id(lut, 18);
    }
    CUT_ATOM_DORREL_LEGALIZER second(27, false);
    EXPECT_EQ(second.get_stored_mx_id(lut), 18);  // a hard-wired LUT stays one
    // With no driven input the properties alone would give 0, so the 18 comes from the stored id.
    EXPECT_EQ(second.get_mx_id_from_atom_properties(lut), 18);
    EXPECT_EQ(second.get_stored_mx_id(other), -1);
    EXPECT_EQ(CUT_ATOM_DORREL_LEGALIZER::get_number_of_stored_mx_ids(), before + 1);
    // Storing -1 removes the entry and does not save a -1, as the count going back shows.
    second.set_mx_id(lut, -1);
    EXPECT_EQ(second.get_stored_mx_id(lut), -1);
    EXPECT_EQ(CUT_ATOM_DORREL_LEGALIZER::get_number_of_stored_mx_ids(), before);
    MSG_CAPTURE capture;
    second.set_mx_id(nullptr, 3);
    EXPECT_EQ(capture.internal_error_count("node"), 1);
}

// Netlists loaded from one file hold atoms with the same ids: an id stored
// on an atom of one netlist is not seen on another netlist's atom of that id,
// and goes when its netlist goes.  Atoms handed to a netlist (a restored
// state) find what that netlist stored under their ids.
TEST(CutAtomDorrelLegalizer, StoredIdsBelongToTheAtomsNetlist) {
    CUT_ATOM_DORREL_LEGALIZER legalizer(27, false);
    const size_t before = CUT_ATOM_DORREL_LEGALIZER::get_number_of_stored_mx_ids();
    // Makes an atom with a chosen id, which add() cannot do. The id is assigned before the atom
    // joins a netlist. EXPECT is used because GoogleTest's ASSERT macros need a function that
    // returns void.
    auto make_lut = [](int id) {
        CDB_ATOM_NODE* lut = mem_new_wrapper<CDB_ATOM_DORREL_LCELL_COMB>(__FILE__);
        lut->setup();
        EXPECT_TRUE(lut->assign_id(id));
        return lut;
    };
    const int id = CDB_ATOM_NODE::s_next_id + 100;
    // Held by pointer so that the test can destroy this netlist at a chosen moment while the
    // legalizer lives on.
    auto first = std::make_unique<CDB_ATOM_NETLIST>();
    CDB_ATOM_NODE* lut = make_lut(id);
    first->add_atom(lut);
    legalizer.set_mx_id(lut, 18);
    {
        CDB_ATOM_NETLIST second;
        CDB_ATOM_NODE* twin = make_lut(id);
        second.add_atom(twin);
        // Same atom id but another netlist: the entry is found by both together, so the twin has
        // none.
        EXPECT_EQ(legalizer.get_stored_mx_id(twin), -1);
        EXPECT_EQ(legalizer.get_stored_mx_id(lut), 18);
        EXPECT_EQ(CUT_ATOM_DORREL_LEGALIZER::get_number_of_stored_mx_ids(), before + 1);

        // A restore: the atoms go, atoms of the same ids come from elsewhere.
        CDB_ATOM_NETLIST gone;
        // The order matters: first has to give up its own atom before it takes the twin with the
        // same id. The entry stays with the netlist, so the twin now finds the 18 that was stored
        // for the atom it replaces.
        gone.assimilate(first.get());
        first->assimilate(&second);
        EXPECT_EQ(legalizer.get_stored_mx_id(twin), 18);
    }
    // Both inner netlists are gone here, and the entry is still held because it belongs to first.
    EXPECT_EQ(CUT_ATOM_DORREL_LEGALIZER::get_number_of_stored_mx_ids(), before + 1);
    // Destroying the netlist drops its entries, so ids do not pile up in the shared store.
    first.reset();
    EXPECT_EQ(CUT_ATOM_DORREL_LEGALIZER::get_number_of_stored_mx_ids(), before);
    CDB_ATOM_NETLIST later;
    CDB_ATOM_NODE* again = make_lut(id + 1);
    later.add_atom(again);
    EXPECT_EQ(legalizer.get_stored_mx_id(again), -1);
}

// ---------------------------------------------------------------------------
// Netlist dump
// ---------------------------------------------------------------------------

TEST(CutAtomDumper, TextListingOfTheNetlist) {
    // The test creates the netlist with new and hands it to the entry instead of deleting it
    // itself.
    CDB_ATOM_NETLIST* netlist = new CDB_ATOM_NETLIST();
    CDB_CHIP_DB_ENTRY entry(netlist, true);
    CDB_ATOM_NODE* a = add<CDB_ATOM_DORREL_LCELL_COMB>(netlist, "dump|a", false);
    CDB_ATOM_NODE* b = add<CDB_ATOM_DORREL_LCELL_COMB>(netlist, "dump|b", false);
    // The three inputs of b cover the forms an input line can take here: driven and inverted, tied
    // to ground, and open.
    drive(a, DB_COMB_OUT, b, DB_DATA_A)->set_invert();
    b->add_input_term(DB_DATA_B)->set_gnd();
    b->add_input_term(DB_DATA_C);
    // 0x96 has bits 1, 2, 4 and 7 set, the parity of three inputs. The listing shows the input
    // count and then the mask as 16 hex digits.
    b->set_lutmask(CDB_LUTMASK(3, 0x96), false);
    // Bit 5 is 1 << 5 = 32, which the BITS line shows as 0x20.
    b->set_bit(CDB_ATOM_BITS_ENUM(5));

    const std::string text = CUT_ATOM_DUMPER::atom_to_string(b);
    std::ostringstream expected;
    // Atom ids are handed out at run time, so they are read from the atoms and not written into
    // the expected text. There is no OUT line because b has no output term.
    expected << "ATOM " << b->get_id() << " CDB_ATOM_DORREL_LCELL_COMB \"dump|b\"\n"
             << "\tMASK 3 0x0000000000000096\n"
             << "\tBITS 0x0000000000000020\n"
             << "\tIN " << cdb_input_port_name(DB_DATA_A) << "[0] <- " << a->get_id() << ":"
             << cdb_output_port_name(DB_COMB_OUT) << "[0] INV\n"
             << "\tIN " << cdb_input_port_name(DB_DATA_B) << "[0] <- GND\n"
             << "\tIN " << cdb_input_port_name(DB_DATA_C) << "[0] <- OPEN\n";
    EXPECT_EQ(text, expected.str());

    // The process id keeps test runs that share a working directory from writing the same file.
    const std::string path = "cut_dump_" + std::to_string(::getpid()) + ".txt";
    CUT_ATOM_DUMPER dumper(&entry);
    ASSERT_TRUE(dumper.dump_current_atom_netlist(path, true));
    std::ifstream in(path);
    std::stringstream file;
    file << in.rdbuf();
    // The file is simply the text of each atom in turn, a before b, with nothing before, between
    // or after them.
    EXPECT_EQ(file.str(), CUT_ATOM_DUMPER::atom_to_string(a) + text);
    std::remove(path.c_str());
    // The fanout is 1 because the input of b is the only reader of this output.
    EXPECT_NE(CUT_ATOM_DUMPER::atom_to_string(a).find("\tOUT " + std::string(cdb_output_port_name(DB_COMB_OUT)) +
                                                      "[0] \"dump|a\" fanout 1\n"),
              std::string::npos);

    // A dumper without an entry, and a path that cannot be opened, both end in a false result.
    EXPECT_FALSE(CUT_ATOM_DUMPER(nullptr).dump_current_atom_netlist(path, true));
    EXPECT_FALSE(dumper.dump_atom_netlist("no_such_dir/x/dump.txt", netlist, true));
}

// ---------------------------------------------------------------------------
// Latch information
// ---------------------------------------------------------------------------

TEST(CutLatchInfo, AttachReadAndCheck) {
    CDB_ATOM_NETLIST netlist;
    CDB_ATOM_NODE* ff = add<CDB_ATOM_DORREL_LCELL_FF>(&netlist, "latch|ff", false);
    EXPECT_EQ(cut_get_atom_latch_info(ff), nullptr);
    // Having no latch information is fine: a plain flip-flop passes the check.
    EXPECT_TRUE(cut_sanity_check_atom_latch_info(ff, true));
    CDB_ATOM_LATCH_INFO info;
    // DB_MAX_INPUT_PORT_TYPE marks a port that the latch does not use. The enable is DB_CLOCK and
    // the output DB_REG_OUT.
    info.set_full_latch_info(DB_CLEAR, DB_MAX_INPUT_PORT_TYPE, DB_CLOCK, DB_MAX_INPUT_PORT_TYPE, DB_REG_OUT,
                             CDB_LATCH_ENABLE_MODE_INVERTED);
    cut_set_atom_latch_info(ff, &info);
    ASSERT_NE(cut_get_atom_latch_info(ff), nullptr);
    EXPECT_EQ(*cut_get_atom_latch_info(ff), info);
    MSG_CAPTURE capture;
    EXPECT_TRUE(cut_sanity_check_atom_latch_info(ff, true));
    EXPECT_TRUE(capture.internal_errors().empty());

    struct CASE {
        const char* what;
        DB_INPUT_PORT_TYPE enable;
        DB_INPUT_PORT_TYPE feedback;
        DB_OUTPUT_PORT_TYPE output;
    };
    // Each row spoils one port of the good information and keeps the others valid. The first is
    // wrong because the copied mode is still INVERTED, which needs an enable port.
    const CASE bad[] = {{"no enable", DB_MAX_INPUT_PORT_TYPE, DB_MAX_INPUT_PORT_TYPE, DB_REG_OUT},
                        {"enable the atom lacks", DB_DATA_A, DB_MAX_INPUT_PORT_TYPE, DB_REG_OUT},
                        {"feedback the atom lacks", DB_CLOCK, DB_DATA_B, DB_REG_OUT},
                        {"output the atom lacks", DB_CLOCK, DB_MAX_INPUT_PORT_TYPE, DB_COMB_OUT}};
    for (const CASE& c : bad) {
        SCOPED_TRACE(c.what);
        CDB_ATOM_LATCH_INFO wrong = info;
        wrong.set_enable_port(c.enable);
        wrong.set_feedback_port(c.feedback);
        wrong.set_output_port(c.output);
        cut_set_atom_latch_info(ff, &wrong);
        // A new capture per case keeps the count at one instead of adding up over the rows.
        MSG_CAPTURE inner;
        // The second argument decides only whether a failure is also reported; the result is false
        // either way. The silent call comes first so that the empty error list can be checked
        // before the reporting call adds to it.
        EXPECT_FALSE(cut_sanity_check_atom_latch_info(ff, false));
        EXPECT_TRUE(inner.internal_errors().empty());
        EXPECT_FALSE(cut_sanity_check_atom_latch_info(ff, true));
        EXPECT_EQ(inner.internal_errors().size(), 1u);
    }
    // A null pointer detaches the information, and the atom reads as a plain flip-flop again.
    cut_set_atom_latch_info(ff, nullptr);
    EXPECT_EQ(cut_get_atom_latch_info(ff), nullptr);
    // A null atom fails the check, whereas an existing atom without latch information passes it.
    EXPECT_FALSE(cut_sanity_check_atom_latch_info(nullptr, false));
    EXPECT_EQ(cut_get_atom_latch_info(nullptr), nullptr);
}

// The enable port is absent exactly when the enable mode is none.
TEST(CutLatchInfo, EnablePortAndModeAgree) {
    CDB_ATOM_NETLIST netlist;
    CDB_ATOM_NODE* ff = add<CDB_ATOM_DORREL_LCELL_FF>(&netlist, "latch|ff", false);
    // Both directions of the rule are covered: an enable with mode none is as wrong as a missing
    // enable with an active mode. Either polarity is accepted once the port is there.
    struct CASE {
        const char* what;
        DB_INPUT_PORT_TYPE enable;
        CDB_LATCH_ENABLE_MODE_ENUM mode;
        bool ok;
    } cases[] = {{"no enable, mode none", DB_MAX_INPUT_PORT_TYPE, CDB_LATCH_ENABLE_MODE_NONE, true},
                 {"enable, active low", DB_CLOCK, CDB_LATCH_ENABLE_MODE_INVERTED, true},
                 {"enable, active high", DB_CLOCK, CDB_LATCH_ENABLE_MODE_NORMAL, true},
                 {"no enable, active high", DB_MAX_INPUT_PORT_TYPE, CDB_LATCH_ENABLE_MODE_NORMAL, false},
                 {"enable, mode none", DB_CLOCK, CDB_LATCH_ENABLE_MODE_NONE, false},
                 {"enable the atom lacks, mode none", DB_DATA_A, CDB_LATCH_ENABLE_MODE_NONE, false}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        CDB_ATOM_LATCH_INFO info;
        info.set_full_latch_info(DB_CLEAR, DB_MAX_INPUT_PORT_TYPE, c.enable, DB_MAX_INPUT_PORT_TYPE, DB_REG_OUT,
                                 c.mode);
        cut_set_atom_latch_info(ff, &info);
        MSG_CAPTURE capture;
        EXPECT_EQ(cut_sanity_check_atom_latch_info(ff, true), c.ok);
        // Reporting is switched on, so an internal error must appear exactly for the cases that
        // fail.
        EXPECT_EQ(capture.internal_errors().empty(), c.ok);
    }
}

}  // namespace
