// Timing-assignment compatibility through copied assignments: an output whose
// assignments the host copied from another answers as that output, also
// along a chain of copies and when its atom id is new.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "suite/cdb/cdb.h"
#include "suite/hdb/hdb.h"
#include "suite/tdb/tdb.h"

namespace {

// A register of family 27 whose output carries `name`.
CDB_ATOM_OTERM* named_register(CDB_ATOM_NETLIST* netlist, const std::string& name) {
    CDB_ATOM_NODE* reg = CDB_ATOM_NODE::create_node(27, CDB_ATOM_BASIC_REGISTER);
    reg->setup();
    HDB_INSTANCE_NAME* inst = hdb_get_current_name_mgr()->get_or_create_name(name);
    reg->set_instance_name(inst);
    netlist->add_atom(reg);
    CDB_ATOM_OTERM* out = reg->get_output_term_by_type(DB_REG_OUT);
    if (!out) out = reg->add_output_term(DB_REG_OUT, 0, inst);
    out->set_instance_name(inst);
    return out;
}

TEST(TdcAssignmentCopy, CopiesAnswerAsTheirOriginal) {
    TDC_ACCESSORIES acc;
    CDB_ATOM_NETLIST netlist;
    CDB_ATOM_OTERM* a = named_register(&netlist, "tac_a");
    CDB_ATOM_OTERM* b = named_register(&netlist, "tac_b");
    CDB_ATOM_OTERM* c = named_register(&netlist, "tac_c");
    CDB_ATOM_OTERM* d = named_register(&netlist, "tac_d");
    acc.mark_oterm_timing_constraints_incompatible(a, c);
    EXPECT_TRUE(acc.are_oterm_timing_constraints_compatible(a, b));
    acc.record_timing_assignment_copy("tac_c", "tac_b");
    EXPECT_FALSE(acc.are_oterm_timing_constraints_compatible(a, b));
    EXPECT_FALSE(acc.are_oterm_timing_constraints_compatible(b, a));
    EXPECT_TRUE(acc.are_oterm_timing_constraints_compatible(b, c));
    // A copy of a copy; a later copy of the same output replaces the record.
    acc.record_timing_assignment_copy("tac_b", "tac_d");
    EXPECT_EQ(acc.get_original_timing_assignment_name("tac_d"), "tac_c");
    EXPECT_FALSE(acc.are_oterm_timing_constraints_compatible(d, a));
    acc.record_timing_assignment_copy("tac_a", "tac_d");
    EXPECT_FALSE(acc.are_oterm_timing_constraints_compatible(d, c));
    EXPECT_FALSE(acc.are_oterm_timing_constraints_compatible(d, b));
    // A cycle of copies ends.
    acc.record_timing_assignment_copy("tac_d", "tac_a");
    (void)acc.get_original_timing_assignment_name("tac_a");
    acc.reset();
    EXPECT_EQ(acc.get_original_timing_assignment_name("tac_b"), "tac_b");
    EXPECT_TRUE(acc.are_oterm_timing_constraints_compatible(a, b));
    EXPECT_TRUE(acc.are_oterm_timing_constraints_compatible(a, c));
}

}  // namespace
