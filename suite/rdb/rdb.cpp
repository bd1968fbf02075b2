// In-memory report database.
#include "suite/rdb/rdb.h"

#include "suite/msg/msg.h"

namespace {

const char* const COMPONENT = "RDB";

// A function-local static is constructed on first use, so a formatter can be installed even during
// the static initialization of another source file.
RDB_INAME_FORMATTER& iname_formatter() {
    static RDB_INAME_FORMATTER formatter;
    return formatter;
}

// Accepts any container of strings, which lets the three rdb_create_row() overloads share it. The
// row takes over each new cell, and the caller owns the row until it is handed to a table.
template <class CONTAINER>
RDB_TABLE_ROW* make_string_row(const CONTAINER& texts) {
    RDB_TABLE_ROW* row = new RDB_TABLE_ROW();
    for (const std::string& t : texts) row->add_element(new RDB_TABLE_STRING_ELEMENT(t));
    return row;
}

}  // namespace

const char* const RDB_PIPE_ASYNC_STATS = "Asynchronous Signal Pipelining";
const char* const RDB_PIPE_ASYNC_NET = "Net";
const char* const RDB_PIPE_ASYNC_STAGES = "Pipeline Stages";
const char* const RDB_PIPE_ASYNC_REGISTERS = "Pipeline Registers";
const char* const RDB_PIPE_ASYNC_NOTE = "Note";

RDB_OBJECT::~RDB_OBJECT() = default;

// ---------------------------------------------------------------------------
// RDB_FOLDER

RDB_FOLDER::~RDB_FOLDER() = default;

// The folder takes ownership only when this returns true; after a refusal the object still belongs
// to the caller. An object that already has a parent is refused, since two folders would then own
// it.
bool RDB_FOLDER::add_object(RDB_OBJECT* object) {
    if (!object) {
        MSG_INTERNAL_ERROR::report("object != NULL", COMPONENT, __FILE__, __LINE__);
        return false;
    }
    if (object->m_parent) {
        MSG_INTERNAL_ERROR::report("object->get_parent() == NULL", COMPONENT, __FILE__, __LINE__);
        return false;
    }
    // Walks from this folder up to the top. If A holds B, adding A to B passes the parent test
    // when A is a root, but the walk meets A and refuses it; without this the two would own each
    // other.
    for (const RDB_OBJECT* f = this; f; f = f->m_parent) {
        if (f == object) {
            MSG_INTERNAL_ERROR::report("folder does not contain itself", COMPONENT, __FILE__, __LINE__);
            return false;
        }
    }
    object->m_parent = this;
    m_objects.emplace_back(object);
    return true;
}

// An index outside the range gives null rather than an error report; get_element() and get_row()
// behave the same way.
RDB_OBJECT* RDB_FOLDER::get_object(int index) const {
    return index >= 0 && index < get_num_objects() ? m_objects[index].get() : nullptr;
}

// Looks at direct children only and returns the first match; add_object() does not refuse a second
// object of the same name.
RDB_OBJECT* RDB_FOLDER::find_object(const std::string& name) const {
    for (const auto& o : m_objects)
        if (o->get_name() == name) return o.get();
    return nullptr;
}

// ---------------------------------------------------------------------------
// Cells, rows, tables

std::string RDB_TABLE_INAME_ELEMENT::get_text() const {
    const RDB_INAME_FORMATTER& f = iname_formatter();
    // The text is produced on each call, so a formatter set later also affects existing cells.
    // Without a formatter, or with a null name, the cell reads as empty.
    return f && m_name ? f(m_name) : std::string();
}

void rdb_set_iname_formatter(RDB_INAME_FORMATTER formatter) { iname_formatter() = std::move(formatter); }

void RDB_TABLE_ROW::add_element(RDB_TABLE_ELEMENT* element) {
    if (!element) {
        MSG_INTERNAL_ERROR::report("element != NULL", COMPONENT, __FILE__, __LINE__);
        return;
    }
    m_elements.emplace_back(element);
}

const RDB_TABLE_ELEMENT* RDB_TABLE_ROW::get_element(int index) const {
    return index >= 0 && index < get_num_elements() ? m_elements[index].get() : nullptr;
}

std::vector<std::string> RDB_TABLE_ROW::get_texts() const {
    std::vector<std::string> texts;
    texts.reserve(m_elements.size());
    for (const auto& e : m_elements) texts.push_back(e->get_text());
    return texts;
}

void RDB_TABLE_OBJECT::add_row(RDB_TABLE_ROW* row) {
    if (!row) {
        MSG_INTERNAL_ERROR::report("row != NULL", COMPONENT, __FILE__, __LINE__);
        return;
    }
    m_rows.emplace_back(row);
}

const RDB_TABLE_ROW* RDB_TABLE_OBJECT::get_row(int index) const {
    return index >= 0 && index < get_num_rows() ? m_rows[index].get() : nullptr;
}

// ---------------------------------------------------------------------------
// RDB_REPORT

RDB_REPORT::RDB_REPORT(std::string root_name)
    : m_root(std::make_unique<RDB_FOLDER>(std::move(root_name))), m_current(m_root.get()) {}

// Climbs to the topmost parent, which must be this report's root; a detached folder or one from
// another report fails and leaves the current folder as it was. Null is accepted and means no
// current folder.
bool RDB_REPORT::set_current_folder(RDB_FOLDER* folder) {
    if (folder) {
        const RDB_OBJECT* f = folder;
        while (f->get_parent()) f = f->get_parent();
        if (f != m_root.get()) return false;
    }
    m_current = folder;
    return true;
}

// ---------------------------------------------------------------------------
// Free functions

RDB_TABLE_OBJECT* rdb_create_table(const std::string& name) {
    // An empty name gives null, which add_object() would report as an error. Otherwise the caller
    // owns the table until a folder takes it.
    return name.empty() ? nullptr : new RDB_TABLE_OBJECT(name);
}

RDB_FOLDER* rdb_create_folder(const std::string& name) { return name.empty() ? nullptr : new RDB_FOLDER(name); }

RDB_TABLE_ROW* rdb_create_row(const std::vector<std::string>& texts) { return make_string_row(texts); }
RDB_TABLE_ROW* rdb_create_row(const std::list<std::string>& texts) { return make_string_row(texts); }
RDB_TABLE_ROW* rdb_create_row(std::initializer_list<std::string> texts) { return make_string_row(texts); }

// True only for a direct child: an object inside a subfolder of the folder gives false, as does a
// null argument.
bool rdb_object_exists_in_folder(const RDB_FOLDER* folder, const RDB_OBJECT* object) {
    // A folder owns its objects, so the object's folder answers.
    return folder && object && object->get_parent() == folder;
}
