// Compile-database entries (chip, hierarchy, compile stages), the minimal
// routing-element netlist with its timing manager, WYSIWYG and port-name
// tables, and free functions of the database.
#pragma once

#include "suite/cdb/cdb_netlist.h"

#include <functional>

class HDB_ACTION_PT_INSTANCE;
class HDB_CMP_ACTION_PT_INSTANCE;

// ---------------------------------------------------------------------------
// Chip and compile entries
// ---------------------------------------------------------------------------

// The internal-family view of a chip entry.
class CDB_CHIP_DB_ENTRY_INTERNAL_FAMILY_VIEW {
public:
    explicit CDB_CHIP_DB_ENTRY_INTERNAL_FAMILY_VIEW(int internal_family = 0) : m_internal_family(internal_family) {}
    int get_internal_family_enum() const { return m_internal_family; }
    void set_internal_family_enum(int f) { m_internal_family = f; }

private:
    int m_internal_family;
};

// One chip of a compile: its atom netlist, family and part.
class CDB_CHIP_DB_ENTRY {
public:
    // The entry owns the netlist when own_netlist is true.
    explicit CDB_CHIP_DB_ENTRY(CDB_ATOM_NETLIST* netlist = nullptr, bool own_netlist = false);
    ~CDB_CHIP_DB_ENTRY();
    CDB_CHIP_DB_ENTRY(const CDB_CHIP_DB_ENTRY&) = delete;
    CDB_CHIP_DB_ENTRY& operator=(const CDB_CHIP_DB_ENTRY&) = delete;

    CDB_ATOM_NETLIST* get_atom_netlist() const { return m_netlist; }
    // Replace the netlist (the old one is freed when owned).
    void set_atom_netlist(CDB_ATOM_NETLIST* netlist, bool own_netlist);
    int get_base_family_enum() const { return m_base_family; }
    void set_base_family_enum(int f) { m_base_family = f; }
    int get_part_enum() const { return m_part; }
    void set_part_enum(int p) { m_part = p; }
    // The device grid the netlist's locations were placed on (both 0: the
    // part table's grid).
    int get_grid_nx() const { return m_grid_nx; }
    int get_grid_ny() const { return m_grid_ny; }
    void set_grid(int nx, int ny) {
        m_grid_nx = nx;
        m_grid_ny = ny;
    }
    CDB_CHIP_DB_ENTRY_INTERNAL_FAMILY_VIEW* get_internal_family_view() { return &m_family_view; }

private:
    CDB_ATOM_NETLIST* m_netlist;
    bool m_own;
    int m_base_family = 0;
    int m_part = 0;
    int m_grid_nx = 0;
    int m_grid_ny = 0;
    CDB_CHIP_DB_ENTRY_INTERNAL_FAMILY_VIEW m_family_view;
};

// The hierarchy list of a compile.  The list does not own its objects: the
// netlist-state restore deletes them itself before refilling the list.
class CDB_HIERARCHY_DB_ENTRY {
public:
    std::list<CDB_ATOM_HIERARCHY*>& get_atom_hierarchy_list() { return m_list; }
    const std::list<CDB_ATOM_HIERARCHY*>& get_atom_hierarchy_list() const { return m_list; }

private:
    std::list<CDB_ATOM_HIERARCHY*> m_list;
};

// The database entries of a compile: chip entries and hierarchy entries,
// owned.
class CDB_DB_ENTRIES {
public:
    CDB_DB_ENTRIES() = default;
    ~CDB_DB_ENTRIES();
    CDB_DB_ENTRIES(const CDB_DB_ENTRIES&) = delete;
    CDB_DB_ENTRIES& operator=(const CDB_DB_ENTRIES&) = delete;

    // Entry by index, null outside the range.
    CDB_CHIP_DB_ENTRY* get_chip_db_entry(int index) const;
    CDB_HIERARCHY_DB_ENTRY* get_hierarchy_db_entry(int index) const;
    // Append (owned from then on); returns its index.
    int add_chip_db_entry(CDB_CHIP_DB_ENTRY* entry);
    int add_hierarchy_db_entry(CDB_HIERARCHY_DB_ENTRY* entry);
    int get_number_of_chip_db_entries() const { return int(m_chips.size()); }

private:
    std::vector<std::unique_ptr<CDB_CHIP_DB_ENTRY>> m_chips;
    std::vector<std::unique_ptr<CDB_HIERARCHY_DB_ENTRY>> m_hierarchies;
};

// Source of the named entries of compile stages (a project's netlist files).
class CDB_STAGE_READER {
public:
    virtual ~CDB_STAGE_READER() = default;
    virtual bool exists(HDB_CMP_ACTION_PT_INSTANCE* instance, int stage) = 0;
    // New entries (the caller owns them) or null.
    virtual CDB_DB_ENTRIES* read(HDB_CMP_ACTION_PT_INSTANCE* instance, int stage) = 0;
};

// Compile-database access of an action-point instance.
class CDB_CMP_ENTRY {
public:
    enum STAGE : int { STAGE_NONE = 0, STAGE_POST_MAP = 1, STAGE_POST_FIT = 2, STAGE_POST_MAP_5 = 5 };

    // The entries set on the instance (null instance or none: null).
    static CDB_DB_ENTRIES* get_db_entries(const HDB_ACTION_PT_INSTANCE* instance);
    // Whether the installed stage reader has entries of that stage.
    static bool named_db_entries_exists(HDB_CMP_ACTION_PT_INSTANCE* instance, int stage);
    // New entries of that stage from the stage reader, or null.
    static CDB_DB_ENTRIES* read_named_db_entries(HDB_CMP_ACTION_PT_INSTANCE* instance, int stage);
    // Set the instance's entries (not owned by the instance).  When
    // p_cdb_entry is given it receives chip entry 0 of the entries.  False
    // for a null instance.
    static bool set_db_entries(HDB_ACTION_PT_INSTANCE* instance, CDB_DB_ENTRIES* entries,
                               CDB_CHIP_DB_ENTRY** p_cdb_entry = nullptr);
    // Install the stage reader (not owned; null removes it).
    static void set_stage_reader(CDB_STAGE_READER* reader);
};

// ---------------------------------------------------------------------------
// Routing-element netlist (minimal)
// ---------------------------------------------------------------------------

class CDB_RE_NODE;
class CDB_RE_OTERM;

// Anything of the routing netlist; may stand for a device element with a
// global id.
class CDB_RE_OBJECT {
public:
    virtual ~CDB_RE_OBJECT() = default;
    int get_global_id() const { return m_gid; }
    void set_global_id(int gid) { m_gid = gid; }

private:
    int m_gid = -1;
};

class CDB_RE_ITERM : public CDB_RE_OBJECT {
public:
    CDB_RE_ITERM(CDB_RE_NODE* node, DB_INPUT_PORT_TYPE port) : m_node(node), m_port(port) {}
    // Disconnects and takes the term off its node.
    ~CDB_RE_ITERM() override;
    CDB_RE_NODE* get_node() const { return m_node; }
    DB_INPUT_PORT_TYPE get_port_type() const { return m_port; }
    void set_port_type(DB_INPUT_PORT_TYPE p) { m_port = p; }
    // Driver of the term, null when none.
    CDB_RE_OTERM* get_source() const { return m_source; }
    bool is_connected() const { return m_connected; }
    void disconnect_from_source(CDB_ATOM_ITERM::CONNECT_STATE state);

private:
    friend class CDB_RE_OTERM;
    friend class CDB_RE_NODE;
    CDB_RE_NODE* m_node;
    DB_INPUT_PORT_TYPE m_port;
    CDB_RE_OTERM* m_source = nullptr;
    bool m_connected = false;
    // The latest timing-manager entry recorded for this term (a hint).
    friend class CDB_TIMING_MANAGER;
    mutable int m_timing_entry = -1;
};

class CDB_RE_OTERM : public CDB_RE_OBJECT {
public:
    explicit CDB_RE_OTERM(CDB_RE_NODE* node) : m_node(node) {}
    ~CDB_RE_OTERM() override;
    CDB_RE_NODE* get_node() const { return m_node; }
    const std::vector<CDB_RE_ITERM*>& get_fanouts() const { return m_fanouts; }
    // Connect iterm (leaving its former source).
    void insert_fanout(CDB_RE_ITERM* iterm);

private:
    friend class CDB_RE_ITERM;
    CDB_RE_NODE* m_node;
    std::vector<CDB_RE_ITERM*> m_fanouts;
};

// A routing node: an atom's routing element or a wire of a routed path.  It
// owns its terms.
class CDB_RE_NODE : public CDB_RE_OBJECT {
public:
    enum ELEMENT_KIND : int { ELEMENT_NONE = 0, ELEMENT_OBJECT = 1, ELEMENT_GID = 2 };

    explicit CDB_RE_NODE(CDB_ATOM_NODE* atom = nullptr);
    ~CDB_RE_NODE() override;
    CDB_RE_NODE(const CDB_RE_NODE&) = delete;
    CDB_RE_NODE& operator=(const CDB_RE_NODE&) = delete;

    CDB_ATOM_NODE* get_atom() const { return m_atom; }
    // New input term of the node (not placed).
    static CDB_RE_ITERM* create_input_term(MEM_SEGMENT* segment, CDB_RE_NODE* node, DB_INPUT_PORT_TYPE port);
    // Slot table.
    CDB_RE_ITERM* get_type_unsafe_input_term(int pos) const;
    void set_type_unsafe_input_term(int pos, CDB_RE_ITERM* term);
    const std::vector<CDB_RE_ITERM*>& get_input_terms() const { return m_iterms; }
    // Put replacement where the term of port is; returns the old term (the
    // caller frees it) or null.
    static CDB_RE_ITERM* replace_input_term_by_type(CDB_RE_NODE* node, CDB_RE_ITERM* replacement,
                                                    DB_INPUT_PORT_TYPE port);
    // The node's only input term (null when it has none or several).
    CDB_RE_ITERM* get_single_iterm() const;
    // The output term, created on first use.
    CDB_RE_OTERM* get_oterm();
    // Routed paths end at the driving atom's node.
    bool is_end_of_path() const { return m_end_of_path; }
    void set_end_of_path(bool on) { m_end_of_path = on; }
    // The device element: kind 1 = element object, kind 2 = global id.
    ELEMENT_KIND get_element_kind() const { return m_kind; }
    CDB_RE_OBJECT* get_element_object() const { return m_element; }
    int get_element_gid() const { return m_element_gid; }
    void set_element_object(CDB_RE_OBJECT* element) {
        m_kind = ELEMENT_OBJECT;
        m_element = element;
    }
    void set_element_gid(int gid) {
        m_kind = ELEMENT_GID;
        m_element_gid = gid;
    }

private:
    friend class CDB_RE_ITERM;
    CDB_ATOM_NODE* m_atom;
    std::vector<CDB_RE_ITERM*> m_iterms;
    std::unique_ptr<CDB_RE_OTERM> m_oterm;
    CDB_RE_OBJECT* m_element = nullptr;
    int m_element_gid = -1;
    ELEMENT_KIND m_kind = ELEMENT_NONE;
    bool m_end_of_path = false;
};

// Delays (ps) of routing-element terminals, per atom input they serve.
class CDB_TIMING_MANAGER {
public:
    // The recorded delay, 0 when none was recorded.
    int get_delay(const CDB_RE_ITERM* re_iterm, const CDB_ATOM_ITERM* for_iterm) const;
    void set_delay(const CDB_RE_ITERM* re_iterm, const CDB_ATOM_ITERM* for_iterm, int delay_ps);
    void clear();

private:
    // The delays in the order they were recorded, one per key.
    struct ENTRY {
        const CDB_RE_ITERM* re_iterm;
        const CDB_ATOM_ITERM* for_iterm;
        int delay;
    };
    static constexpr int NO_ENTRY = -1;
    // The entry of the key, NO_ENTRY when none.  A routing term remembers
    // its latest entry (a hint checked against the key, so a hint left by a
    // cleared table or by another manager is never believed); the rest are
    // found in an open-addressed table of entry indices (linear probing, at
    // most half full).  Readers walk the terms in about the order they were
    // recorded, so the hinted entries are read almost in sequence, where a
    // tree or a hash would jump through memory once per term.
    int find_entry(const CDB_RE_ITERM* re_iterm, const CDB_ATOM_ITERM* for_iterm) const;
    size_t first_probe(const CDB_RE_ITERM* re_iterm, const CDB_ATOM_ITERM* for_iterm) const;
    void insert_in_table(int entry);

    std::vector<ENTRY> m_entries;
    std::vector<int> m_table;  // empty or a power of two long; NO_ENTRY marks a free place
};
// The process-wide timing manager (CDB_ATOM_NODE::get_timing_manager).
CDB_TIMING_MANAGER* cdb_get_timing_manager();

// ---------------------------------------------------------------------------
// WYSIWYG and port-name tables
// ---------------------------------------------------------------------------

class WYS_INFO {
public:
    // Name of WYSIWYG type i ("" outside 0..418).
    static const char* get_string_name(int wysiwyg, int style = 1);
    static const char* get_port_type_debug_string(int wysiwyg, DB_INPUT_PORT_TYPE port);
    static const char* get_port_type_debug_string(int wysiwyg, DB_OUTPUT_PORT_TYPE port);
};

// Names of port types by value: the named values as spelled in the
// enumerations, others "IPORT_<n>" / "OPORT_<n>".
extern const char* const* DB_INPUT_PORT_TYPE_STRING;   // DB_MAX_INPUT_PORT_TYPE + 1 entries
extern const char* const* DB_OUTPUT_PORT_TYPE_STRING;  // DB_MAX_OUTPUT_PORT_TYPE + 1 entries
const char* cdb_input_port_name(int port);             // "" outside the range
const char* cdb_output_port_name(int port);

// The global-clock source element type of a family (clock buffer types 300
// for 6, 337 for 27, CDB_ATOM_CLKBUF_ENUM otherwise).
CDB_ATOM_TYPE cdb_get_atom_type(int internal_family, int element, bool flag);
