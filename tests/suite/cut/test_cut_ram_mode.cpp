// Operating modes of RAM blocks from the ports they use.
#include <gtest/gtest.h>

#include <memory>

#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"
#include "suite/msg/msg.h"

namespace {

// Builds a RAM atom for each table row, connects the row's ports to one shared combinational
// output and compares the mode derived by CUT_RAM_UTIL::get_ram_mode with the expected one. ATOM
// hands a node back through release() instead of delete, and each case undoes its connections
// before its two atoms go out of scope.
struct RELEASE_ATOM {
    void operator()(CDB_ATOM_NODE* n) const { n->release(); }
};
using ATOM = std::unique_ptr<CDB_ATOM_NODE, RELEASE_ATOM>;

struct RAM_MODE_CASE {
    bool data_a, address_b, data_b;
    int mode;
};

const RAM_MODE_CASE RAM_MODE_CASES[] = {
    {false, false, false, CUT_RAM_MODE_ROM},
    {false, true, false, CUT_RAM_MODE_ROM},
    {true, false, false, CUT_RAM_MODE_SINGLE_PORT},
    {true, true, false, CUT_RAM_MODE_SIMPLE_DUAL_PORT},
    {true, true, true, CUT_RAM_MODE_TRUE_DUAL_PORT},
};

TEST(CutRamMode, ModeFollowsTheDrivenPorts) {
    for (const RAM_MODE_CASE& c : RAM_MODE_CASES) {
        MSG_CAPTURE capture;
        ATOM ram(CDB_ATOM_NODE::create_node(43, CDB_ATOM_BASIC_RAM));
        ram->setup();
        ATOM driver(CDB_ATOM_NODE::create_node(43, CDB_ATOM_BASIC_COMB));
        driver->setup();
        CDB_ATOM_OTERM* out = driver->add_output_term(DB_COMB_OUT, 0, nullptr);
        const auto drive = [&](DB_INPUT_PORT_TYPE port) {
            CDB_ATOM_ITERM* iterm = ram->get_input_term_by_type(port, 0);
            if (!iterm) iterm = ram->add_input_term(port, 0);
            iterm->insert_fanin(out);
        };
        // Address A is driven in every row, so the table varies the other three ports only.
        drive(DB_RAM_ADDRESS_A);
        if (c.data_a) drive(DB_RAM_DATA_IN_A);
        if (c.address_b) drive(DB_RAM_ADDRESS_B);
        if (c.data_b) drive(DB_RAM_DATA_IN_B);
        EXPECT_EQ(CUT_RAM_UTIL::get_ram_mode(ram.get()), c.mode) << c.data_a << c.address_b << c.data_b;
        EXPECT_TRUE(capture.internal_errors().empty());
        // driver is destroyed before ram, so the connections are undone here while both ends still
        // exist.
        for (CDB_ATOM_ITERM* iterm : ram->get_input_terms())
            if (iterm && iterm->get_source()) iterm->disconnect_from_source(CDB_NET_ITERM::CONNECT_OPEN);
    }
    // A node that is no RAM yields ROM as well, but with exactly one internal error that carries
    // the failed condition's text.
    MSG_CAPTURE capture;
    ATOM lut(CDB_ATOM_NODE::create_node(43, CDB_ATOM_BASIC_COMB));
    EXPECT_EQ(CUT_RAM_UTIL::get_ram_mode(lut.get()), CUT_RAM_MODE_ROM);
    EXPECT_EQ(capture.internal_error_count("node->is_ram()"), 1);
}

}  // namespace
