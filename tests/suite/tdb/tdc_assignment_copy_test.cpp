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

namespace {

// Copies recorded by name and by path are one record in call order: a later
// copy of the same output replaces an earlier one whichever form each took,
// questions see copies by name made before them, and a reset forgets copies
// by name not yet read.
TEST(TdcAssignmentCopy, CopiesByNameAndByPathKeepCallOrder) {
    HDB_NAME_MGR* names = hdb_get_current_name_mgr();
    const HDB_INSTANCE_NAME* a = names->get_or_create_name("tacn|a");
    const HDB_INSTANCE_NAME* b = names->get_or_create_name("tacn|b");
    const HDB_INSTANCE_NAME* c = names->get_or_create_name("tacn|c");
    const HDB_INSTANCE_NAME* d = names->get_or_create_name("tacn|d");
    struct COPY {
        bool by_name;
        const HDB_INSTANCE_NAME* from;
        const HDB_INSTANCE_NAME* to;
    };
    const struct {
        const char* what;
        std::vector<COPY> copies;
        const char* asked;
        const char* original;
    } cases[] = {
        {"by name", {{true, a, b}}, "tacn|b", "tacn|a"},
        {"path after name", {{true, a, b}, {false, c, b}}, "tacn|b", "tacn|c"},
        {"name after path", {{false, c, b}, {true, a, b}}, "tacn|b", "tacn|a"},
        {"chain across forms", {{false, a, b}, {true, b, d}}, "tacn|d", "tacn|a"},
        {"a name copied onto itself is no record", {{true, a, a}}, "tacn|a", "tacn|a"},
        {"null names are no record", {{true, nullptr, b}, {true, c, nullptr}}, "tacn|b", "tacn|b"},
    };
    for (const auto& k : cases) {
        TDC_ACCESSORIES acc;
        for (const COPY& copy : k.copies) {
            if (copy.by_name)
                acc.record_timing_assignment_copy(copy.from, copy.to);
            else
                acc.record_timing_assignment_copy(copy.from->get_path(), copy.to->get_path());
        }
        EXPECT_EQ(acc.get_original_timing_assignment_name(k.asked), k.original) << k.what;
    }

    // A question between copies sees the earlier ones only; a reset drops
    // what was not read yet.
    TDC_ACCESSORIES acc;
    acc.record_timing_assignment_copy(a, b);
    EXPECT_EQ(acc.get_original_timing_assignment_name("tacn|b"), "tacn|a");
    acc.record_timing_assignment_copy(c, b);
    EXPECT_EQ(acc.get_original_timing_assignment_name("tacn|b"), "tacn|c");
    acc.record_timing_assignment_copy(d, c);
    acc.reset();
    EXPECT_EQ(acc.get_original_timing_assignment_name("tacn|c"), "tacn|c");
    EXPECT_EQ(acc.get_original_timing_assignment_name("tacn|b"), "tacn|b");
}

// The delay calculator lists its copies by name and by path in call order,
// also when the list is read between copies.
TEST(TdcAssignmentCopy, UtilityListsCopiesInCallOrder) {
    HDB_NAME_MGR* names = hdb_get_current_name_mgr();
    const HDB_INSTANCE_NAME* a = names->get_or_create_name("tacu|a");
    const HDB_INSTANCE_NAME* b = names->get_or_create_name("tacu|b");
    TDC_ACCESSORIES acc;
    TDC_UTILITY utility(&acc);
    typedef std::vector<std::pair<std::string, std::string>> COPIES;
    utility.copy_timing_assignments(a, b);
    utility.copy_timing_assignments("p", "q");
    utility.copy_timing_assignments(b, a);
    EXPECT_EQ(utility.get_copied_timing_assignments(),
              (COPIES{{"tacu|a", "tacu|b"}, {"p", "q"}, {"tacu|b", "tacu|a"}}));
    utility.copy_timing_assignments(nullptr, "r");
    utility.copy_timing_assignments(a, a);
    EXPECT_EQ(utility.get_copied_timing_assignments(),
              (COPIES{{"tacu|a", "tacu|b"}, {"p", "q"}, {"tacu|b", "tacu|a"}, {"", "r"}, {"tacu|a", "tacu|a"}}));
}

}  // namespace
