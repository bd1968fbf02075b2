// Report database of the suite: the compile report as a tree of folders that
// hold tables and further folders.  A table is a list of rows; a row a list of
// cells (string, int or instance-name cells).  Everything is kept in memory;
// tests and the stand-in fitter read it back through the accessors.
//
// Ownership: objects made by rdb_create_* belong to the caller until they are
// added to a folder (RDB_FOLDER::add_object), rows until they are added to a
// table (RDB_TABLE_OBJECT::add_row), cells until they are added to a row.
// Each object has at most one owner; the report owns its root folder.
#pragma once

#include <functional>
#include <initializer_list>
#include <list>
#include <memory>
#include <string>
#include <vector>

class HDB_INSTANCE_NAME;
class RDB_FOLDER;

enum RDB_OBJECT_KIND : int { RDB_OBJECT_FOLDER = 0, RDB_OBJECT_TABLE = 1 };

class RDB_OBJECT {
public:
    virtual ~RDB_OBJECT();
    RDB_OBJECT(const RDB_OBJECT&) = delete;
    RDB_OBJECT& operator=(const RDB_OBJECT&) = delete;

    const std::string& get_name() const { return m_name; }
    RDB_OBJECT_KIND get_kind() const { return m_kind; }
    // The folder that owns the object; null while nobody does.
    RDB_FOLDER* get_parent() const { return m_parent; }

protected:
    RDB_OBJECT(RDB_OBJECT_KIND kind, std::string name) : m_kind(kind), m_name(std::move(name)) {}

private:
    friend class RDB_FOLDER;
    RDB_OBJECT_KIND m_kind;
    std::string m_name;
    RDB_FOLDER* m_parent = nullptr;
};

class RDB_FOLDER : public RDB_OBJECT {
public:
    explicit RDB_FOLDER(std::string name) : RDB_OBJECT(RDB_OBJECT_FOLDER, std::move(name)) {}
    ~RDB_FOLDER() override;

    // Adds an object (the folder takes ownership), after the objects already
    // in it.  Refused, with an internal error, for a null object, an object
    // that already has a folder (this one included: nothing is added twice)
    // and a folder that would contain itself.
    bool add_object(RDB_OBJECT* object);
    int get_num_objects() const { return static_cast<int>(m_objects.size()); }
    // Null for an index out of range.
    RDB_OBJECT* get_object(int index) const;
    // The first object of that name; null when there is none.
    RDB_OBJECT* find_object(const std::string& name) const;

private:
    std::vector<std::unique_ptr<RDB_OBJECT>> m_objects;
};

enum RDB_TABLE_ELEMENT_KIND : int {
    RDB_TABLE_ELEMENT_STRING = 0,
    RDB_TABLE_ELEMENT_INT = 1,
    RDB_TABLE_ELEMENT_INAME = 2,
};

// A cell of a table row.
class RDB_TABLE_ELEMENT {
public:
    virtual ~RDB_TABLE_ELEMENT() = default;
    RDB_TABLE_ELEMENT_KIND get_element_kind() const { return m_kind; }
    // The text the report shows.
    virtual std::string get_text() const = 0;

protected:
    explicit RDB_TABLE_ELEMENT(RDB_TABLE_ELEMENT_KIND kind) : m_kind(kind) {}

private:
    RDB_TABLE_ELEMENT_KIND m_kind;
};

class RDB_TABLE_STRING_ELEMENT : public RDB_TABLE_ELEMENT {
public:
    explicit RDB_TABLE_STRING_ELEMENT(std::string value)
        : RDB_TABLE_ELEMENT(RDB_TABLE_ELEMENT_STRING), m_value(std::move(value)) {}
    const std::string& get_value() const { return m_value; }
    std::string get_text() const override { return m_value; }

private:
    std::string m_value;
};

class RDB_TABLE_INT_ELEMENT : public RDB_TABLE_ELEMENT {
public:
    explicit RDB_TABLE_INT_ELEMENT(int value) : RDB_TABLE_ELEMENT(RDB_TABLE_ELEMENT_INT), m_value(value) {}
    int get_value() const { return m_value; }
    std::string get_text() const override { return std::to_string(m_value); }

private:
    int m_value;
};

// A cell naming an instance.  Its text comes from the instance-name formatter
// that the name library installs (rdb_set_iname_formatter); "" without one or
// for a null name.
class RDB_TABLE_INAME_ELEMENT : public RDB_TABLE_ELEMENT {
public:
    explicit RDB_TABLE_INAME_ELEMENT(const HDB_INSTANCE_NAME* name)
        : RDB_TABLE_ELEMENT(RDB_TABLE_ELEMENT_INAME), m_name(name) {}
    const HDB_INSTANCE_NAME* get_instance_name() const { return m_name; }
    std::string get_text() const override;

private:
    const HDB_INSTANCE_NAME* m_name;
};

using RDB_INAME_FORMATTER = std::function<std::string(const HDB_INSTANCE_NAME*)>;
// Installs (or, with an empty function, removes) the instance-name formatter.
void rdb_set_iname_formatter(RDB_INAME_FORMATTER formatter);

class RDB_TABLE_ROW {
public:
    RDB_TABLE_ROW() = default;
    RDB_TABLE_ROW(const RDB_TABLE_ROW&) = delete;
    RDB_TABLE_ROW& operator=(const RDB_TABLE_ROW&) = delete;

    // Appends a cell (the row takes ownership); a null cell is reported and
    // ignored.
    void add_element(RDB_TABLE_ELEMENT* element);
    int get_num_elements() const { return static_cast<int>(m_elements.size()); }
    // Null for an index out of range.
    const RDB_TABLE_ELEMENT* get_element(int index) const;
    // The texts of all cells, in order.
    std::vector<std::string> get_texts() const;

private:
    std::vector<std::unique_ptr<RDB_TABLE_ELEMENT>> m_elements;
};

class RDB_TABLE_OBJECT : public RDB_OBJECT {
public:
    explicit RDB_TABLE_OBJECT(std::string name) : RDB_OBJECT(RDB_OBJECT_TABLE, std::move(name)) {}

    void set_last_cmp_flp_location_available(bool available) { m_last_cmp_flp_location_available = available; }
    bool is_last_cmp_flp_location_available() const { return m_last_cmp_flp_location_available; }
    // Appends a row (the table takes ownership); a null row is reported and
    // ignored.
    void add_row(RDB_TABLE_ROW* row);
    int get_num_rows() const { return static_cast<int>(m_rows.size()); }
    // Null for an index out of range.
    const RDB_TABLE_ROW* get_row(int index) const;

private:
    bool m_last_cmp_flp_location_available = false;
    std::vector<std::unique_ptr<RDB_TABLE_ROW>> m_rows;
};

// A compile report: the root folder and the folder new results go to.
class RDB_REPORT {
public:
    explicit RDB_REPORT(std::string root_name = "Compilation Report");
    RDB_REPORT(const RDB_REPORT&) = delete;
    RDB_REPORT& operator=(const RDB_REPORT&) = delete;

    RDB_FOLDER* get_root_folder() const { return m_root.get(); }
    // The root folder until another is chosen; may be null.
    RDB_FOLDER* get_current_folder() const { return m_current; }
    // Accepts null and folders of this report (the root or one below it);
    // false, and no change, for any other folder.
    bool set_current_folder(RDB_FOLDER* folder);

private:
    std::unique_ptr<RDB_FOLDER> m_root;
    RDB_FOLDER* m_current;
};

// A new table; null for an empty name.
RDB_TABLE_OBJECT* rdb_create_table(const std::string& name);
// A new folder; null for an empty name.
RDB_FOLDER* rdb_create_folder(const std::string& name);
// A new row of string cells, one per text.
RDB_TABLE_ROW* rdb_create_row(const std::vector<std::string>& texts);
RDB_TABLE_ROW* rdb_create_row(const std::list<std::string>& texts);
RDB_TABLE_ROW* rdb_create_row(std::initializer_list<std::string> texts);
// Whether `object` is directly in `folder` (the very object, not one of the
// same name); false for null arguments.
bool rdb_object_exists_in_folder(const RDB_FOLDER* folder, const RDB_OBJECT* object);

// Texts of the asynchronous-signal pipelining table.
extern const char* const RDB_PIPE_ASYNC_STATS;
extern const char* const RDB_PIPE_ASYNC_NET;
extern const char* const RDB_PIPE_ASYNC_STAGES;
extern const char* const RDB_PIPE_ASYNC_REGISTERS;
extern const char* const RDB_PIPE_ASYNC_NOTE;
