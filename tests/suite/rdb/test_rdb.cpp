// Report database: folders, tables, rows and cells.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "suite/msg/msg.h"
#include "suite/rdb/rdb.h"

namespace {

// Stand-in for an instance name of the name library.
class FAKE_NAME {
public:
    // The pointer is kept as it is, so the string must outlive every cell that shows it; the
    // literal used below does.
    const char* text;
};

// The result is only an opaque handle: it may be stored, compared or cast back to FAKE_NAME, but
// not read as an HDB_INSTANCE_NAME.
const HDB_INSTANCE_NAME* as_iname(const FAKE_NAME* n) { return reinterpret_cast<const HDB_INSTANCE_NAME*>(n); }

}  // namespace

// The way a results table is written: a table named after the folder, a
// heading row of texts, data rows with name, int and string cells.
TEST(Rdb, TableInTheCurrentFolderReadsBack) {
    // Static, because the name cell keeps this address rather than a copy, as the
    // get_instance_name() check below shows.
    static const FAKE_NAME reg{"top|sync_reg~q"};
    // The formatter is global state, not part of the report, so the test sets it back to null at
    // the end.
    rdb_set_iname_formatter([](const HDB_INSTANCE_NAME* n) {
        return std::string(reinterpret_cast<const FAKE_NAME*>(n)->text);
    });

    RDB_REPORT report("Fitter");
    RDB_FOLDER* folder = report.get_current_folder();
    // No set_current_folder() call has been made: a new report starts with its root as the current
    // folder.
    ASSERT_EQ(folder, report.get_root_folder());
    EXPECT_EQ(folder->get_name(), "Fitter");

    // The folder name, a space and the constant join to "Fitter Asynchronous Signal Pipelining",
    // the name that find_object() looks up below.
    RDB_TABLE_OBJECT* table = rdb_create_table(folder->get_name() + " " + RDB_PIPE_ASYNC_STATS);
    ASSERT_NE(table, nullptr);
    table->set_last_cmp_flp_location_available(true);
    table->add_row(rdb_create_row({RDB_PIPE_ASYNC_NET, RDB_PIPE_ASYNC_STAGES, RDB_PIPE_ASYNC_REGISTERS,
                                   RDB_PIPE_ASYNC_NOTE}));
    // The test deletes none of these objects: cells go to the row, the row to the table, the table
    // to the folder, and the folder belongs to the report.
    RDB_TABLE_ROW* row = new RDB_TABLE_ROW();
    row->add_element(new RDB_TABLE_INAME_ELEMENT(as_iname(&reg)));
    row->add_element(new RDB_TABLE_INT_ELEMENT(3));
    row->add_element(new RDB_TABLE_INT_ELEMENT(-7));
    row->add_element(new RDB_TABLE_STRING_ELEMENT(""));
    table->add_row(row);
    // Creating a table does not file it anywhere, not even in the current folder; only
    // add_object() does.
    EXPECT_FALSE(rdb_object_exists_in_folder(folder, table));
    ASSERT_TRUE(folder->add_object(table));
    EXPECT_TRUE(rdb_object_exists_in_folder(folder, table));

    RDB_OBJECT* found = folder->find_object("Fitter Asynchronous Signal Pipelining");
    // Fatal on a mismatch, since the static_cast below is unchecked and relies on found being this
    // very table.
    ASSERT_EQ(found, table);
    EXPECT_EQ(found->get_kind(), RDB_OBJECT_TABLE);
    EXPECT_EQ(found->get_parent(), folder);
    const RDB_TABLE_OBJECT* t = static_cast<const RDB_TABLE_OBJECT*>(found);
    EXPECT_TRUE(t->is_last_cmp_flp_location_available());
    ASSERT_EQ(t->get_num_rows(), 2);
    EXPECT_EQ(t->get_row(0)->get_texts(),
              std::vector<std::string>({"Net", "Pipeline Stages", "Pipeline Registers", "Note"}));
    // Numbers become plain decimal text with their sign, and the empty string cell still takes its
    // place as the fourth text.
    EXPECT_EQ(t->get_row(1)->get_texts(), std::vector<std::string>({"top|sync_reg~q", "3", "-7", ""}));
    const RDB_TABLE_ROW* data = t->get_row(1);
    EXPECT_EQ(data->get_element(0)->get_element_kind(), RDB_TABLE_ELEMENT_INAME);
    EXPECT_EQ(static_cast<const RDB_TABLE_INAME_ELEMENT*>(data->get_element(0))->get_instance_name(), as_iname(&reg));
    EXPECT_EQ(data->get_element(1)->get_element_kind(), RDB_TABLE_ELEMENT_INT);
    EXPECT_EQ(static_cast<const RDB_TABLE_INT_ELEMENT*>(data->get_element(2))->get_value(), -7);
    EXPECT_EQ(data->get_element(3)->get_element_kind(), RDB_TABLE_ELEMENT_STRING);
    // The row has four cells, so 0 to 3 are valid; an index past either end gives null, which
    // callers must check before using the cell.
    EXPECT_EQ(data->get_element(4), nullptr);
    EXPECT_EQ(data->get_element(-1), nullptr);
    EXPECT_EQ(t->get_row(2), nullptr);

    // Without a formatter an instance-name cell shows nothing.
    rdb_set_iname_formatter(nullptr);
    // The same cell gave "top|sync_reg~q" above, so the text is made at each get_text() call and
    // not stored when the cell is built.
    EXPECT_EQ(data->get_element(0)->get_text(), "");
    EXPECT_EQ(RDB_TABLE_INAME_ELEMENT(nullptr).get_text(), "");
}

TEST(Rdb, RowsFromEveryKindOfTextList) {
    // These rows never join a table, so the test must free them itself.
    std::unique_ptr<RDB_TABLE_ROW> a(rdb_create_row(std::vector<std::string>{"a", "b"}));
    std::unique_ptr<RDB_TABLE_ROW> b(rdb_create_row(std::list<std::string>{"a", "b"}));
    std::unique_ptr<RDB_TABLE_ROW> c(rdb_create_row({"a", "b"}));
    std::unique_ptr<RDB_TABLE_ROW> d(rdb_create_row(std::vector<std::string>{}));
    EXPECT_EQ(a->get_texts(), b->get_texts());
    EXPECT_EQ(a->get_texts(), c->get_texts());
    EXPECT_EQ(a->get_element(1)->get_element_kind(), RDB_TABLE_ELEMENT_STRING);
    // An empty list still makes a row, with no cells, rather than null.
    EXPECT_EQ(d->get_num_elements(), 0);
}

// An object has one owner: adding it twice, to a second folder, or a folder
// into itself is refused and reported, and nothing is freed twice.
TEST(Rdb, ObjectsHaveOneFolder) {
    // Must be in place before the refused calls; its count runs on through the whole test.
    MSG_CAPTURE capture;
    RDB_REPORT report;
    RDB_FOLDER* root = report.get_root_folder();
    RDB_FOLDER* sub = rdb_create_folder("Timing");
    ASSERT_TRUE(root->add_object(sub));
    RDB_TABLE_OBJECT* table = rdb_create_table("Stats");
    ASSERT_TRUE(sub->add_object(table));

    EXPECT_FALSE(sub->add_object(table));
    EXPECT_FALSE(root->add_object(table));
    // root already holds sub, so accepting this would close a cycle in which each folder owns the
    // other.
    EXPECT_FALSE(sub->add_object(root));
    EXPECT_FALSE(sub->add_object(sub));
    EXPECT_FALSE(root->add_object(nullptr));
    // One report for each of the five refused calls above.
    EXPECT_EQ(capture.internal_errors().size(), 5u);
    EXPECT_EQ(sub->get_num_objects(), 1);
    EXPECT_EQ(root->get_num_objects(), 1);
    // Only direct members count: table lies in sub and sub in root, yet root does not report it.
    EXPECT_FALSE(rdb_object_exists_in_folder(root, table));
    EXPECT_TRUE(rdb_object_exists_in_folder(sub, table));
    EXPECT_FALSE(rdb_object_exists_in_folder(nullptr, table));
    EXPECT_FALSE(rdb_object_exists_in_folder(sub, nullptr));

    // Two tables may share a name; the folder keeps both in order.
    RDB_TABLE_OBJECT* again = rdb_create_table("Stats");
    ASSERT_TRUE(sub->add_object(again));
    EXPECT_EQ(sub->get_num_objects(), 2);
    // With equal names the one added first is found; the second can be reached by its index.
    EXPECT_EQ(sub->find_object("Stats"), table);
    EXPECT_EQ(sub->get_object(1), again);
    EXPECT_EQ(sub->get_object(2), nullptr);
    EXPECT_EQ(sub->find_object("None"), nullptr);

    // Null rows and cells are reported and ignored.
    table->add_row(nullptr);
    RDB_TABLE_ROW* row = rdb_create_row({"x"});
    row->add_element(nullptr);
    table->add_row(row);
    EXPECT_EQ(table->get_num_rows(), 1);
    EXPECT_EQ(row->get_num_elements(), 1);
    // The five refusals plus the null row and the null cell make seven, so the null arguments to
    // rdb_object_exists_in_folder() above reported nothing.
    EXPECT_EQ(capture.internal_errors().size(), 7u);
}

TEST(Rdb, CurrentFolderStaysInsideTheReport) {
    RDB_REPORT report;
    RDB_FOLDER* sub = rdb_create_folder("Fitter");
    ASSERT_TRUE(report.get_root_folder()->add_object(sub));
    EXPECT_TRUE(report.set_current_folder(sub));
    EXPECT_EQ(report.get_current_folder(), sub);

    RDB_REPORT other;
    // A valid folder is not enough: it must belong to this report.
    EXPECT_FALSE(report.set_current_folder(other.get_root_folder()));
    std::unique_ptr<RDB_FOLDER> loose(rdb_create_folder("Loose"));
    EXPECT_FALSE(report.set_current_folder(loose.get()));
    // A refused call leaves the earlier choice in place.
    EXPECT_EQ(report.get_current_folder(), sub);

    // Null is accepted and clears the choice, so code that uses get_current_folder() must be ready
    // for null.
    EXPECT_TRUE(report.set_current_folder(nullptr));
    EXPECT_EQ(report.get_current_folder(), nullptr);
}

TEST(Rdb, NamelessObjectsAreNotMade) {
    // An empty name gives null instead of an object, so a caller with a computed name has to check
    // the result.
    EXPECT_EQ(rdb_create_table(""), nullptr);
    EXPECT_EQ(rdb_create_folder(""), nullptr);
}
