// The pad of an I/O buffer: a pin is its own pad.
#include <gtest/gtest.h>

#include "suite/cdb/cdb.h"
#include "suite/cut/cut.h"
#include "suite/mem/mem.h"

// Asks for the pad of a pin atom, a LUT atom and null, with the flag both ways: the pin comes back
// as itself, the other two give null, and the flag changes no answer.
TEST(CutAtomIo, PadFromBuffer) {
    CDB_ATOM_NODE* pin = CDB_ATOM_NODE::create_by_class_name("CDB_ATOM_PIN");
    CDB_ATOM_NODE* lut = CDB_ATOM_NODE::create_node(12, CDB_ATOM_BASIC_COMB);
    ASSERT_NE(pin, nullptr);
    ASSERT_NE(lut, nullptr);
    for (bool flag : {true, false}) {
        EXPECT_EQ(CUT_ATOM_IO::get_pad_from_buffer(pin, flag), pin);
        EXPECT_EQ(CUT_ATOM_IO::get_pad_from_buffer(lut, flag), nullptr);
        EXPECT_EQ(CUT_ATOM_IO::get_pad_from_buffer(nullptr, flag), nullptr);
    }
    mem_delete_wrapper(pin);
    mem_delete_wrapper(lut);
}
