// Name database of the suite: hierarchical instance names, their manager,
// per-instance and compile-wide options, and action-point instances.
//
// Names are interned: one text, one HDB_INSTANCE_NAME object and one id in its
// manager.  A name is a node of a tree: "top|a|b" is the child "b" of "top|a",
// whose parent is the top-level name "top".  Paths join the levels with "|".
// The database keeps no entity qualifiers, so the short path and the path to
// the root are the same text.
//
// Names live as long as their manager; atoms and terms only point to them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class HDB_NAME_MGR;
class HDB_ACTION_PT_INSTANCE;
class CDB_DB_ENTRIES;

// Flag word values of an instance name.
enum HDB_INSTANCE_NAME_FLAG : unsigned {
    HDB_NAME_FLAG_DEFINED = 0x1,           // a defined name that the engine may reuse
    HDB_NAME_FLAG_PROTECTED = 0x2,         // never reused by the engine
    HDB_NAME_FLAG_ENGINE_MADE = 0x2000,    // made (or reused) by the engine
    HDB_NAME_FLAG_ATOM_DELETED = 0x2000000,  // bit 25: its atom was deleted
    HDB_NAME_FLAG_RESERVED = 0x10000000    // never reused by the engine
};

enum HDB_HPATH_FORMAT_TYPE : int { HDB_HPATH_FORMAT_DEFAULT = 0 };

// ---------------------------------------------------------------------------
// Options
// ---------------------------------------------------------------------------

enum HDB_OPTION_KIND : int { HDB_OPTION_BOOL = 0, HDB_OPTION_INT = 1, HDB_OPTION_ENUM = 2, HDB_OPTION_STRING = 3 };
// Keyword of an option kind in text files ("bool", "int", "enum", "string").
const char* hdb_option_kind_word(HDB_OPTION_KIND kind);

// One setting (ACF variable number and value text).
class HDB_OPTION {
public:
    HDB_OPTION(int id, HDB_OPTION_KIND kind, std::string value) : m_id(id), m_kind(kind), m_value(std::move(value)) {}
    virtual ~HDB_OPTION() = default;

    int get_id() const { return m_id; }
    HDB_OPTION_KIND get_kind() const { return m_kind; }
    // "ON" / "OFF" (any case) read as true / false; other texts read false.
    bool parse_on_off_value() const;
    // The value text as stored (integers in decimal).
    const std::string& get_value_str_for_internal_read() const { return m_value; }
    const std::string& get_string_value() const { return m_value; }
    // The value text read as a decimal integer (0 when it holds no number).
    int get_value_enum() const;

    void set_value(const std::string& value) { m_value = value; }

private:
    int m_id;
    HDB_OPTION_KIND m_kind;
    std::string m_value;
};

class HDB_BOOL_OPTION;
class HDB_INT_OPTION;
class HDB_ENUM_OPTION;
class HDB_STRING_OPTION;

// Something that carries options: an instance name (per-instance
// assignments) or an action-point instance (compile-wide settings).
class HDB_OPTION_INTERFACE {
public:
    HDB_OPTION_INTERFACE() = default;
    virtual ~HDB_OPTION_INTERFACE();
    HDB_OPTION_INTERFACE(const HDB_OPTION_INTERFACE&) = delete;
    HDB_OPTION_INTERFACE& operator=(const HDB_OPTION_INTERFACE&) = delete;

    // Set (or replace) a setting.
    void set_bool_option(int id, bool on);
    void set_int_option(int id, int value);
    void set_enum_option(int id, int value);
    void set_string_option(int id, const std::string& value);
    void remove_option(int id);
    void clear_options();

    // The setting of that number and kind, or null.
    HDB_OPTION* find_option(int id, HDB_OPTION_KIND kind) const;
    // All settings, ordered by number.
    std::vector<const HDB_OPTION*> get_options() const;
    // Whether there is any setting (get_options() is not empty).
    bool has_options() const { return m_options && !m_options->empty(); }

private:
    void set_option(int id, HDB_OPTION_KIND kind, const std::string& value);
    std::unique_ptr<std::map<int, std::unique_ptr<HDB_OPTION>>> m_options;  // allocated on first use
};

class HDB_BOOL_OPTION : public HDB_OPTION {
public:
    using HDB_OPTION::HDB_OPTION;
    // The boolean setting `id` of `iface`, or null (also for a null iface).
    static HDB_BOOL_OPTION* get_bool_option(const HDB_OPTION_INTERFACE* iface, int id);
};
class HDB_INT_OPTION : public HDB_OPTION {
public:
    using HDB_OPTION::HDB_OPTION;
    static HDB_INT_OPTION* get_int_option(const HDB_OPTION_INTERFACE* iface, int id);
};
class HDB_ENUM_OPTION : public HDB_OPTION {
public:
    using HDB_OPTION::HDB_OPTION;
    static HDB_ENUM_OPTION* get_enum_option(const HDB_OPTION_INTERFACE* iface, int id);
};
class HDB_STRING_OPTION : public HDB_OPTION {
public:
    using HDB_OPTION::HDB_OPTION;
    static HDB_STRING_OPTION* get_string_option(const HDB_OPTION_INTERFACE* iface, int id);
};

// Compile-setting numbers (ACF variables) that the engine reads.
enum ACF_VARIABLE_TYPE_ENUM : int {
    ACF_CLOCK_ENABLE_NOT_DEMUXABLE = 373,
    ACF_TEST_STRING = 671,
    ACF_FANOUT_RESPLITTING = 696,
    ACF_COMB_RESYNTHESIS = 697,
    ACF_READ_LOG_FILE = 698,
    ACF_REGISTER_REPLICATION = 699,
    ACF_LOGIC_TO_RAM = 700,
    ACF_REGISTER_RETIMING = 701,
    ACF_ASYNC_PIPELINING = 702,
    ACF_SETTING_703 = 703,
    ACF_SETTING_704 = 704,
    ACF_USER_PIPELINING = 705,
    ACF_EFFORT = 733
};
enum ACF_ENUM_VALUE : int { ACF_ENUM_VALUE_NORMAL = 65, ACF_ENUM_VALUE_FAST = 81, ACF_ENUM_VALUE_EXTRA = 177 };

// ---------------------------------------------------------------------------
// Instance names
// ---------------------------------------------------------------------------

// A collection of source components; passed through name creation.
class HDB_SOURCE_COMPONENT_COLLECTION {};

class HDB_INSTANCE_NAME final : public HDB_OPTION_INTERFACE {
public:
    // Suite primitives: fill *out with the path (out is overwritten).
    void get_hpath_to_root(std::string* out) const;
    void get_short_hpath(std::string* out, HDB_HPATH_FORMAT_TYPE format) const;
    // String forms: a fresh string each call (the short form uses format 0).
    std::string get_hpath_to_root() const;
    std::string get_short_hpath() const;
    // The full path in place (no copy).  A name keeps its path's text next
    // to itself; this string is made from it on first use (most names the
    // engine makes are never asked for it) and kept.
    const std::string& get_path() const { return m_path.empty() ? path_string() : m_path; }
    // The full path's text, without making the string.
    std::string_view get_path_view() const { return path(); }

    // The last level of the path ("b" for "top|a|b"): the path of a
    // top-level name; a name below another makes the text on first use.
    const std::string& get_leaf() const { return m_parent ? leaf_below() : get_path(); }
    HDB_INSTANCE_NAME* get_parent() const { return m_parent; }
    // Children in creation order.
    const std::vector<HDB_INSTANCE_NAME*>& get_children() const;
    HDB_NAME_MGR* get_name_mgr() const { return m_mgr; }
    // Interned id (1, 2, ...; 0 is never an id).
    unsigned get_id() const { return m_id; }

    unsigned get_flags() const { return m_flags; }
    bool test_flag(unsigned flag) const { return (m_flags & flag) == flag && flag != 0; }
    void set_flag(unsigned flag) { m_flags |= flag; }
    void clear_flag(unsigned flag) { m_flags &= ~flag; }
    void set_flags(unsigned flags) { m_flags = flags; }

    // A name under root: root's path, "|", relative ("a|b" makes two levels).
    // An existing name is returned as it is, with `flags` added.  Null for a
    // null root or a relative path that is empty or has an empty level.
    static HDB_INSTANCE_NAME* create_name(HDB_INSTANCE_NAME* root, const std::string& relative, unsigned flags,
                                          int reserved, HDB_SOURCE_COMPONENT_COLLECTION* components, bool unused);
    // A new unique name: base's path followed by suffix, and "~N" with the
    // smallest N >= 1 that makes it unique when that text is taken.  The new
    // name carries HDB_NAME_FLAG_ENGINE_MADE.  Null for a null base.
    static HDB_INSTANCE_NAME* create_synthesized_name(HDB_INSTANCE_NAME* base, const std::string& suffix,
                                                      bool flag1 = true, bool flag2 = true);

    // Names live in their manager's storage, which gives the memory back
    // when the manager drops its names: deleting a name only ends its life.
    static void operator delete(void*) {}

private:
    friend class HDB_NAME_MGR;
    // A name whose path's text (`size` characters) the caller writes after
    // the object.
    HDB_INSTANCE_NAME(HDB_NAME_MGR* mgr, HDB_INSTANCE_NAME* parent, unsigned size, unsigned id,
                      std::uint64_t path_hash);
    // Memory for a new name (the class is final: always of its size) and
    // the text of its path (`text_size` characters, right after the object)
    // from the storage of `mgr`, and the matching form for a constructor
    // that throws (the memory stays unused).
    static void* operator new(size_t size, HDB_NAME_MGR* mgr, size_t text_size);
    static void operator delete(void*, HDB_NAME_MGR*, size_t) {}
    // The path's text, kept right after the object.
    char* text() { return reinterpret_cast<char*>(this + 1); }
    const char* text() const { return reinterpret_cast<const char*>(this + 1); }
    std::string_view path() const { return std::string_view(text(), m_size); }
    // Makes m_path from the text.
    const std::string& path_string() const;
    // The leaf of a name below another (the tail of its path after the
    // parent's path and the separator), made on first use.
    const std::string& leaf_below() const;
    size_t leaf_size() const { return m_parent ? m_size - m_parent->m_size - 1 : m_size; }

    // Most names are leaves, made by the engine and never asked for their
    // leaf text: their leaf and child list cost a pointer each until used.
    HDB_NAME_MGR* m_mgr;
    HDB_INSTANCE_NAME* m_parent;
    mutable std::string m_path;  // empty until path_string makes it (a path is never empty)
    mutable std::unique_ptr<std::string> m_leaf;  // made by leaf_below
    std::uint64_t m_path_hash;  // hash of the path (see HDB_NAME_MGR), extended for children
    unsigned m_id;
    unsigned m_flags = 0;
    unsigned m_size;  // of the path
    std::unique_ptr<std::vector<HDB_INSTANCE_NAME*>> m_children;  // null: none yet
};

// Path helpers.
class HDB_HPATH {
public:
    static constexpr char SEPARATOR = '|';
    // path without the leading base path and its separator; path itself when
    // it does not start with base as a whole level; "" when path == base.
    static std::string remove_base_hpath(const std::string& path, const std::string& base);
    // The levels of a path ("a|b" -> {"a", "b"}); empty levels are kept.
    static std::vector<std::string> split(const std::string& path);
};

// Owner of interned names.  A process-wide manager always exists
// (hdb_get_current_name_mgr); more can be made (tests, separate designs).
class HDB_NAME_MGR {
public:
    HDB_NAME_MGR();
    ~HDB_NAME_MGR();
    HDB_NAME_MGR(const HDB_NAME_MGR&) = delete;
    HDB_NAME_MGR& operator=(const HDB_NAME_MGR&) = delete;

    // The name of that path, or null.
    HDB_INSTANCE_NAME* find_name(const std::string& path) const;
    // The name whose path is base's path followed by the text `more` (`size`
    // characters; "a|b" + "_x1" is "a|b_x1"), or null.  No path is built.
    HDB_INSTANCE_NAME* find_name_extending(const HDB_INSTANCE_NAME* base, const char* more, size_t size) const;
    // The name of that path, created (with every missing level above it)
    // when absent; null for an empty path or one with an empty level.
    HDB_INSTANCE_NAME* get_or_create_name(const std::string& path);
    // Child `leaf` of parent (parent null: a top-level name), created when
    // absent; *created (when asked) tells whether this call made it.
    HDB_INSTANCE_NAME* get_or_create_child(HDB_INSTANCE_NAME* parent, const std::string& leaf,
                                           bool* created = nullptr);
    // The same for the leaf `first` followed by `second` (no joined text is
    // built to look the name up).
    HDB_INSTANCE_NAME* get_or_create_child_joined(HDB_INSTANCE_NAME* parent, const std::string& first,
                                                  const std::string& second, bool* created = nullptr);
    // The name whose path is base's path followed by the text `more` (`size`
    // characters): base's sibling whose leaf is base's leaf and `more`,
    // created when absent, as get_or_create_child_joined(base's parent,
    // base's leaf, more) gives it.  Only `more` is hashed to look it up.  Null
    // for a null base, one of another manager, or a `more` that is empty or
    // holds a separator.
    HDB_INSTANCE_NAME* get_or_create_extending(const HDB_INSTANCE_NAME* base, const char* more, size_t size,
                                               bool* created = nullptr);
    // Child of parent (parent null: a top-level name) whose leaf is base's
    // path followed by the text `more` (`size` characters), created when
    // absent, as get_or_create_child_joined(parent, base's path, more) gives
    // it.  Only `more` is hashed: the hash of the child's path up to it
    // follows from the hashes of parent and base.  Null for a null base, a
    // base or parent of another manager, a base below another name (its path
    // holds a separator) or a `more` that holds a separator.
    HDB_INSTANCE_NAME* get_or_create_child_after(HDB_INSTANCE_NAME* parent, const HDB_INSTANCE_NAME* base,
                                                 const char* more, size_t size, bool* created = nullptr);
    // find_name_extending(base, more, size) when that finds a name
    // (*extending true, *created false), else get_or_create_child_after(
    // parent, base, more, size, created) (*extending false): the way a
    // numbered name is made after an imported flat name.  `more` is hashed
    // once, and both lookups wait for memory together.  Null (nothing looked
    // up) where get_or_create_child_after refuses.
    HDB_INSTANCE_NAME* find_extending_else_child_after(HDB_INSTANCE_NAME* parent, const HDB_INSTANCE_NAME* base,
                                                       const char* more, size_t size, bool* extending,
                                                       bool* created = nullptr);
    // Ask for the memory that get_or_create_extending(base, more, size) and
    // find_extending_else_child_after(parent, base, more, size, ...) first
    // wait for (the places of their paths in the index and the filter word),
    // so that such a call made soon after finds it at hand.  Nothing is
    // looked up or changed; arguments those calls refuse are ignored.
    void prefetch_extending(const HDB_INSTANCE_NAME* base, const char* more, size_t size) const;
    void prefetch_extending_else_child_after(const HDB_INSTANCE_NAME* parent, const HDB_INSTANCE_NAME* base,
                                             const char* more, size_t size) const;

    unsigned get_iname_id(const HDB_INSTANCE_NAME* name) const { return name ? name->get_id() : 0; }
    // The name of an id, or null.
    HDB_INSTANCE_NAME* get_iname(unsigned id) const;
    // Number of names.
    size_t size() const { return m_names.size(); }
    // All names in creation (id) order.
    const std::vector<std::unique_ptr<HDB_INSTANCE_NAME>>& get_names() const { return m_names; }
    // Drop every name (only when nothing refers to them any more).
    void clear();

    // The current action-point instance (Tcl package load).
    bool is_initialized() const { return m_instance != nullptr; }
    void init(HDB_ACTION_PT_INSTANCE* instance) { m_instance = instance; }
    void uninit() { m_instance = nullptr; }
    HDB_ACTION_PT_INSTANCE* get_current_action_point_instance() const { return m_instance; }

private:
    friend class HDB_INSTANCE_NAME;
    // Path index from path hashes to name ids (defined with the manager).
    class PATH_INDEX;
    // Memory of the names, taken in blocks (defined with the manager).
    class NAME_STORAGE;
    // Which hashes top-level names may have (defined with the manager).
    class TOP_LEVEL_FILTER;

    // The id of the name whose path is base's path followed by `more`, given
    // that path's mixed hash (0 when there is none).  Needs the index.
    unsigned find_id_extending(const HDB_INSTANCE_NAME* base, const char* more, size_t size,
                               std::uint64_t mixed) const;
    // Whether get_or_create_extending takes these arguments.
    bool takes_extending(const HDB_INSTANCE_NAME* base, const char* more, size_t size) const;
    // Whether get_or_create_child_after takes these arguments.
    bool takes_child_after(const HDB_INSTANCE_NAME* parent, const HDB_INSTANCE_NAME* base, const char* more,
                           size_t size) const;
    // The mixed hashes that find_extending_else_child_after looks up: of
    // base's path followed by `more` and of the child's path (arguments that
    // takes_child_after accepts).
    struct CHILD_AFTER_HASHES {
        std::uint64_t extending_mixed;
        std::uint64_t child;  // not mixed
    };
    CHILD_AFTER_HASHES child_after_hashes(const HDB_INSTANCE_NAME* parent, const HDB_INSTANCE_NAME* base,
                                          const char* more, size_t size) const;
    // Asks for the filter word and index place of those hashes (needs the
    // index).
    void prefetch_child_after(const CHILD_AFTER_HASHES& hashes) const;
    // get_or_create_child with the leaf given as two pieces of text and
    // their lengths (the second may be empty).
    HDB_INSTANCE_NAME* get_or_create_child(HDB_INSTANCE_NAME* parent, const char* first, size_t first_size,
                                           const char* second, size_t second_size, bool* created);
    // The same for checked pieces (a non-empty leaf without separators, a
    // parent of this manager or null) and `hash`, the hash of the child's
    // path.
    HDB_INSTANCE_NAME* get_or_create_hashed(HDB_INSTANCE_NAME* parent, const char* first, size_t first_size,
                                            const char* second, size_t second_size, std::uint64_t hash,
                                            bool* created);

    // Made with the first name; declared before m_names, so that it outlives
    // the names on destruction.
    std::unique_ptr<NAME_STORAGE> m_storage;
    std::vector<std::unique_ptr<HDB_INSTANCE_NAME>> m_names;
    // Lookups hash the path in pieces (a child's hash extends its parent's),
    // so no path text is built to find a name.  Made with the first name.
    std::unique_ptr<PATH_INDEX> m_index;
    // Made with m_index: lets the flat-text lookup of
    // find_extending_else_child_after skip the index for most absent texts.
    std::unique_ptr<TOP_LEVEL_FILTER> m_top_level;
    HDB_ACTION_PT_INSTANCE* m_instance = nullptr;
};

// The process-wide current manager (never null).
HDB_NAME_MGR* hdb_get_current_name_mgr();
// Make `mgr` current (null: back to the process-wide default manager).
void hdb_set_current_name_mgr(HDB_NAME_MGR* mgr);

// A manager of its own, current while this object lives; the manager that
// was current before is current again afterwards.  A host makes one with
// each job, so that the job's names (and the "~N" of its made names) are
// the job's alone and are dropped with it.  Nothing that points to one of
// its names may outlive it.
class HDB_SCOPED_NAME_MGR {
public:
    HDB_SCOPED_NAME_MGR() : m_previous(hdb_get_current_name_mgr()) { hdb_set_current_name_mgr(&m_mgr); }
    ~HDB_SCOPED_NAME_MGR() { hdb_set_current_name_mgr(m_previous); }
    HDB_SCOPED_NAME_MGR(const HDB_SCOPED_NAME_MGR&) = delete;
    HDB_SCOPED_NAME_MGR& operator=(const HDB_SCOPED_NAME_MGR&) = delete;

    HDB_NAME_MGR* get() { return &m_mgr; }

private:
    HDB_NAME_MGR m_mgr;
    HDB_NAME_MGR* m_previous;
};

// ---------------------------------------------------------------------------
// Action-point instances
// ---------------------------------------------------------------------------

// A registered source file (MIF and the like).
struct HDB_SOURCE_FILE {
    std::string name;
    int type = 0;
};

class HDB_ACTION_PT_INSTANCE : public HDB_OPTION_INTERFACE {
public:
    // Kinds of persistent instance file (passed through unchanged).
    enum PDB_FILE_TYPE : int { PDB_FILE_TYPE_DEFAULT = 0, PDB_FILE_TYPE_POST_MAP = 1, PDB_FILE_TYPE_POST_FIT = 2 };

    // Names are kept in `mgr` (null: the current manager).  The compile-wide
    // store starts with setting 698 (read-log file) = "OFF".
    explicit HDB_ACTION_PT_INSTANCE(HDB_NAME_MGR* mgr = nullptr);
    ~HDB_ACTION_PT_INSTANCE() override;

    HDB_NAME_MGR* get_name_mgr() const { return m_mgr; }
    // The name with that full path, or null.
    HDB_INSTANCE_NAME* get_instance_name(const std::string& path) const;
    // Root of the instance's names; null until set.
    HDB_INSTANCE_NAME* get_m_rooted_at() const { return m_root; }
    void set_m_rooted_at(HDB_INSTANCE_NAME* root) { m_root = root; }
    HDB_SOURCE_COMPONENT_COLLECTION* get_source_component_collection() { return &m_components; }

    // Register a source file; the record (owned by the instance) or null for
    // an empty name.  Registering a name twice gives the same record.
    HDB_SOURCE_FILE* create_source_file(const std::string& name, int type);
    // Drops the record of that name (a file the compile removed again); false
    // when there is none.
    bool remove_source_file(const std::string& name);
    const std::vector<std::unique_ptr<HDB_SOURCE_FILE>>& get_source_files() const { return m_source_files; }

    // Database entries of the compile (not owned; see CDB_CMP_ENTRY).
    CDB_DB_ENTRIES* get_db_entries_ptr() const { return m_db_entries; }
    void set_db_entries_ptr(CDB_DB_ENTRIES* entries) { m_db_entries = entries; }

private:
    HDB_NAME_MGR* m_mgr;
    HDB_INSTANCE_NAME* m_root = nullptr;
    HDB_SOURCE_COMPONENT_COLLECTION m_components;
    std::vector<std::unique_ptr<HDB_SOURCE_FILE>> m_source_files;
    CDB_DB_ENTRIES* m_db_entries = nullptr;
};

// The compiler's action-point instance.
class HDB_CMP_ACTION_PT_INSTANCE : public HDB_ACTION_PT_INSTANCE {
public:
    using HDB_ACTION_PT_INSTANCE::HDB_ACTION_PT_INSTANCE;
};
