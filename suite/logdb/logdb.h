// Change-log database of the suite: the change log's entries
// (LOGDB_FSYN_LOG_ENTRY and one class per kind), LOGDB_FSYN_LOG_FILE, the
// file behind one change-log file (a part file of a compile, the final log or
// the mapping-stage log), and LOGDB_DATABASE, the compile's record of the
// logs it made.
//
// File object.  The owner names it (set_file_name), chooses whether it is
// written (init(true)) or only read, and can delete the named file, append
// another file's bytes to it, write entries to it, read entries from it and
// close it.  The file is opened lazily, for appending, by the first operation
// that writes; close flushes and closes it, and so does the destructor.
// Names are used as given (relative names from the working directory); the
// folder "db" of a name "db/..." is made when missing, no other folder is.
//
// Entry format.  Text, one entry per line ending in "\n", fields separated by
// one tab: type code, log id, node id, node name, then the kind's fields in
// their order.  Integers in decimal, the 64-bit mask as 16 lower-case
// hexadecimal digits, bools "0"/"1", strings escaped ("\\", "\t", "\n",
// "\r"; other bytes as they are), a list as its count followed by its items.
// No header or trailer: a concatenation of valid files is a valid file.  The
// bytes hold no address, time or locale, so equal entries give equal bytes.
// Limits shared by writer and reader: a string of at most 1 MiB, a list of
// at most 1,000,000 items; the parallel lists of a kind have one length and
// the connection arrays their fixed slot counts.  The writer refuses an entry
// that breaks a rule (internal error, nothing written), so every file it
// writes reads back; the reader rejects any such line as a format error.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Type codes
// ---------------------------------------------------------------------------
enum {
    LOGDB_FSYN_LOG_OPERATION_PRE_PLACEMENT_FLOW = 0,
    LOGDB_FSYN_LOG_OPERATION_UNUSED_1 = 1,
    LOGDB_FSYN_LOG_OPERATION_INSERT_ATOM = 2,
    LOGDB_FSYN_LOG_OPERATION_DELETE_ATOM = 3,
    LOGDB_FSYN_LOG_OPERATION_UNUSED_4 = 4,
    LOGDB_FSYN_LOG_OPERATION_UNUSED_5 = 5,
    LOGDB_FSYN_LOG_OPERATION_CREATE_ITERM = 6,
    LOGDB_FSYN_LOG_OPERATION_CREATE_OTERM = 7,
    LOGDB_FSYN_LOG_OPERATION_SET_LUTMASK = 8,
    LOGDB_FSYN_LOG_OPERATION_SET_USAGE_AS = 9,
    LOGDB_FSYN_LOG_OPERATION_RESET_DELAY_CHAIN = 10,
    LOGDB_FSYN_LOG_OPERATION_SET_CONNECTED_TO_DELAY_CHAIN = 11,
    LOGDB_FSYN_LOG_OPERATION_SET_DELAY_CHAIN_INDEX = 12,
    LOGDB_FSYN_LOG_OPERATION_SET_USER_DELAY_CHAIN = 13,
    LOGDB_FSYN_LOG_OPERATION_CLEAR_INVERT = 14,
    LOGDB_FSYN_LOG_OPERATION_SET_INVERT = 15,
    LOGDB_FSYN_LOG_OPERATION_SET_GLOBAL = 16,
    LOGDB_FSYN_LOG_OPERATION_CLEAR_GLOBAL = 17,
    LOGDB_FSYN_LOG_OPERATION_CLEAR_USAGE_AS = 18,
    LOGDB_FSYN_LOG_OPERATION_REPLACE_INPUT_TERM_BY_TYPE = 19,
    LOGDB_FSYN_LOG_OPERATION_REPLACE_OUTPUT_TERM_BY_TYPE = 20,
    LOGDB_FSYN_LOG_OPERATION_REMOVE_UNORDERED_FANOUT_TERM = 21,
    LOGDB_FSYN_LOG_OPERATION_SET_INSTANCE_NAME = 22,
    LOGDB_FSYN_LOG_OPERATION_MOVE_BOUNDARY_PORT_ID = 23,
    LOGDB_FSYN_LOG_OPERATION_SET_BOUNDARY_PORT_ID = 24,
    LOGDB_FSYN_LOG_OPERATION_DISCONNECT_BOUNDARY_PORT_ID = 25,
    LOGDB_FSYN_LOG_OPERATION_SET_ITERM_PROPERTIES = 26,
    LOGDB_FSYN_LOG_OPERATION_STORE_NODE_INFO = 27,
    LOGDB_FSYN_LOG_OPERATION_ADD_REMOVE_CONNECTION_LCELL_COMB = 28,
    LOGDB_FSYN_LOG_OPERATION_ADD_REMOVE_CONNECTION_LCELL_FF = 29,
    LOGDB_FSYN_LOG_OPERATION_ADD_REMOVE_CONNECTION_IO = 30,
    LOGDB_FSYN_LOG_OPERATION_ADD_REMOVE_CONNECTION_RAM = 31,
    LOGDB_FSYN_LOG_OPERATION_SET_OUTPUT_PORT_CLOCK = 32,
    LOGDB_FSYN_LOG_OPERATION_SET_OUTPUT_PORT_CLEAR = 33,
    LOGDB_FSYN_LOG_OPERATION_SET_INPUT_PORT_CLOCK = 34,
    LOGDB_FSYN_LOG_OPERATION_SET_INPUT_PORT_CLEAR = 35,
    LOGDB_FSYN_LOG_OPERATION_SET_INPUT_PORT_WIDTH = 36,
    LOGDB_FSYN_LOG_OPERATION_CLEAR_ATOM_CONSTRAINTS = 37,
    LOGDB_FSYN_LOG_OPERATION_COPY_ATOM_LOCATION_CONSTRAINTS = 38,
    LOGDB_FSYN_LOG_OPERATION_COPY_OTERM_TIMING_ASSIGNMENTS = 39,
    LOGDB_FSYN_LOG_OPERATION_SET_USER_LCELL = 40,
    LOGDB_FSYN_LOG_OPERATION_SET_INVERT_OBSERVABLE = 41,
    LOGDB_FSYN_LOG_OPERATION_END_OF_LOG_PRINT = 42,
    LOGDB_FSYN_LOG_OPERATION_REVISION_NUMBER = 43,
    LOGDB_FSYN_LOG_OPERATION_CONFIRM_CLKBUF = 44,
    LOGDB_FSYN_LOG_OPERATION_IGNORE_PARTITION_BP_INFO = 45,
    LOGDB_FSYN_LOG_OPERATION_END_OF_LOG = 46,
    LOGDB_FSYN_LOG_OPERATION_COUNT = 47
};

// The revision of the writing compiler, stored in place of an empty
// REVISION_NUMBER text.
extern const char* const LOGDB_COMPILER_REVISION;  // "7.2"

// Limits shared by the writer and the reader.
constexpr std::size_t LOGDB_MAX_STRING_BYTES = 1024 * 1024;
constexpr std::size_t LOGDB_MAX_LIST_ITEMS = 1000000;

// ---------------------------------------------------------------------------
// Entries
// ---------------------------------------------------------------------------

// Walks the fields of an entry after its header, in file order; the writer,
// the reader and the equality test share it.
class LOGDB_FIELD_VISITOR {
public:
    virtual ~LOGDB_FIELD_VISITOR() = default;
    virtual void field(int& v) = 0;
    virtual void field(unsigned& v) = 0;
    virtual void field(unsigned short& v) = 0;
    virtual void field(bool& v) = 0;
    virtual void field(uint64_t& v) = 0;
    virtual void field(std::string& v) = 0;
    virtual void field(std::vector<int>& v) = 0;
    virtual void field(std::vector<unsigned short>& v) = 0;
    virtual void field(std::vector<std::string>& v) = 0;
};

// The header every entry has.  Codes 1, 4 and 5 have no class of their own:
// they are written and read as this class with the header only.
class LOGDB_FSYN_LOG_ENTRY {
public:
    explicit LOGDB_FSYN_LOG_ENTRY(int type = LOGDB_FSYN_LOG_OPERATION_UNUSED_1) : m_type(type) {}
    virtual ~LOGDB_FSYN_LOG_ENTRY() = default;
    // A new entry of the same kind with the same field values.
    virtual LOGDB_FSYN_LOG_ENTRY* clone() const { return new LOGDB_FSYN_LOG_ENTRY(*this); }
    // The kind's fields after the header, in file order.
    virtual void visit_fields(LOGDB_FIELD_VISITOR&) {}
    // Whether an entry of this class may carry type code `type`.
    virtual bool accepts_type(int type) const;
    // The first broken rule of the kind (list lengths), or null.
    virtual const char* check_fields() const { return nullptr; }

    int m_type;
    int m_node_id = 0;
    std::string m_node_name;
    int m_log_id = 0;

protected:
    LOGDB_FSYN_LOG_ENTRY(const LOGDB_FSYN_LOG_ENTRY&) = default;
    LOGDB_FSYN_LOG_ENTRY& operator=(const LOGDB_FSYN_LOG_ENTRY&) = default;
};

// Field-wise equality of two entries (header, class and every field); for tests.
bool logdb_entries_equal(const LOGDB_FSYN_LOG_ENTRY& a, const LOGDB_FSYN_LOG_ENTRY& b);

// The entry class of a type code, empty (initial field values); null for a
// code outside 0 to 46.
LOGDB_FSYN_LOG_ENTRY* logdb_create_entry(int type);

// Boilerplate of a kind with one fixed type code.
#define LOGDB_ENTRY_KIND(NAME, CODE)                                                   \
public:                                                                                \
    NAME() : LOGDB_FSYN_LOG_ENTRY(CODE) {}                                             \
    LOGDB_FSYN_LOG_ENTRY* clone() const override { return new NAME(*this); }           \
    bool accepts_type(int type) const override { return type == (CODE); }             \
                                                                                       \
protected:                                                                             \
    NAME(const NAME&) = default;                                                       \
                                                                                       \
public:

#define LOGDB_ENTRY_NO_FIELDS(KIND)                                                              \
    class LOGDB_FSYN_LOG_ENTRY_##KIND : public LOGDB_FSYN_LOG_ENTRY {                            \
        LOGDB_ENTRY_KIND(LOGDB_FSYN_LOG_ENTRY_##KIND, LOGDB_FSYN_LOG_OPERATION_##KIND)           \
    };

LOGDB_ENTRY_NO_FIELDS(PRE_PLACEMENT_FLOW)
LOGDB_ENTRY_NO_FIELDS(CLEAR_ATOM_CONSTRAINTS)
LOGDB_ENTRY_NO_FIELDS(SET_USER_LCELL)
LOGDB_ENTRY_NO_FIELDS(END_OF_LOG_PRINT)
LOGDB_ENTRY_NO_FIELDS(END_OF_LOG)

class LOGDB_FSYN_LOG_ENTRY_INSERT_ATOM : public LOGDB_FSYN_LOG_ENTRY {
    LOGDB_ENTRY_KIND(LOGDB_FSYN_LOG_ENTRY_INSERT_ATOM, LOGDB_FSYN_LOG_OPERATION_INSERT_ATOM)
    void visit_fields(LOGDB_FIELD_VISITOR& v) override {
        v.field(m_ref_name);
        v.field(m_is_comb);
        v.field(m_flag);
    }
    std::string m_ref_name;
    bool m_is_comb = false;
    bool m_flag = false;
};

class LOGDB_FSYN_LOG_ENTRY_DELETE_ATOM : public LOGDB_FSYN_LOG_ENTRY {
    LOGDB_ENTRY_KIND(LOGDB_FSYN_LOG_ENTRY_DELETE_ATOM, LOGDB_FSYN_LOG_OPERATION_DELETE_ATOM)
    void visit_fields(LOGDB_FIELD_VISITOR& v) override {
        v.field(m_output_names);
        v.field(m_inserted_here);
    }
    std::vector<std::string> m_output_names;
    bool m_inserted_here = false;
};

class LOGDB_FSYN_LOG_ENTRY_CREATE_ITERM : public LOGDB_FSYN_LOG_ENTRY {
    LOGDB_ENTRY_KIND(LOGDB_FSYN_LOG_ENTRY_CREATE_ITERM, LOGDB_FSYN_LOG_OPERATION_CREATE_ITERM)
    void visit_fields(LOGDB_FIELD_VISITOR& v) override {
        v.field(m_port_type);
        v.field(m_port_index);
    }
    int m_port_type = 0;
    unsigned short m_port_index = 0;
};

class LOGDB_FSYN_LOG_ENTRY_CREATE_OTERM : public LOGDB_FSYN_LOG_ENTRY {
    LOGDB_ENTRY_KIND(LOGDB_FSYN_LOG_ENTRY_CREATE_OTERM, LOGDB_FSYN_LOG_OPERATION_CREATE_OTERM)
    void visit_fields(LOGDB_FIELD_VISITOR& v) override {
        v.field(m_oterm_name);
        v.field(m_port_type);
    }
    std::string m_oterm_name;
    int m_port_type = 0;
};

class LOGDB_FSYN_LOG_ENTRY_SET_LUTMASK : public LOGDB_FSYN_LOG_ENTRY {
    LOGDB_ENTRY_KIND(LOGDB_FSYN_LOG_ENTRY_SET_LUTMASK, LOGDB_FSYN_LOG_OPERATION_SET_LUTMASK)
    // Mask kinds: the plain LUT mask, the sum mask, the carry mask.
    enum { NORMAL = 0, SUM = 1, CARRY = 2 };
    void visit_fields(LOGDB_FIELD_VISITOR& v) override {
        v.field(m_lutmask_type);
        v.field(m_lutmask);
        v.field(m_flag);
    }
    int m_lutmask_type = 0;
    uint64_t m_lutmask = 0;
    bool m_flag = false;
};

class LOGDB_FSYN_LOG_ENTRY_SET_USAGE_AS : public LOGDB_FSYN_LOG_ENTRY {
    LOGDB_ENTRY_KIND(LOGDB_FSYN_LOG_ENTRY_SET_USAGE_AS, LOGDB_FSYN_LOG_OPERATION_SET_USAGE_AS)
    void visit_fields(LOGDB_FIELD_VISITOR& v) override {
        v.field(m_port_type);
        v.field(m_port_index);
        v.field(m_new_port_type);
    }
    int m_port_type = 0;
    unsigned short m_port_index = 0;
    int m_new_port_type = 0;
};

// The delay-chain kinds 10 to 13: port type, index, chain type and (11 to 13)
// a value of type VALUE.
#define LOGDB_ENTRY_DELAY_CHAIN(KIND)                                                               \
    class LOGDB_FSYN_LOG_ENTRY_##KIND : public LOGDB_FSYN_LOG_ENTRY {                               \
        LOGDB_ENTRY_KIND(LOGDB_FSYN_LOG_ENTRY_##KIND, LOGDB_FSYN_LOG_OPERATION_##KIND)              \
        void visit_fields(LOGDB_FIELD_VISITOR& v) override {                                        \
            v.field(m_port_type);                                                                   \
            v.field(m_port_index);                                                                  \
            v.field(m_chain_type);                                                                  \
        }                                                                                           \
        int m_port_type = 0;                                                                        \
        unsigned short m_port_index = 0;                                                            \
        int m_chain_type = 0;                                                                       \
    };
#define LOGDB_ENTRY_DELAY_CHAIN_VALUE(KIND, VALUE)                                                  \
    class LOGDB_FSYN_LOG_ENTRY_##KIND : public LOGDB_FSYN_LOG_ENTRY {                               \
        LOGDB_ENTRY_KIND(LOGDB_FSYN_LOG_ENTRY_##KIND, LOGDB_FSYN_LOG_OPERATION_##KIND)              \
        void visit_fields(LOGDB_FIELD_VISITOR& v) override {                                        \
            v.field(m_port_type);                                                                   \
            v.field(m_port_index);                                                                  \
            v.field(m_chain_type);                                                                  \
            v.field(m_value);                                                                       \
        }                                                                                           \
        int m_port_type = 0;                                                                        \
        unsigned short m_port_index = 0;                                                            \
        int m_chain_type = 0;                                                                       \
        VALUE m_value = VALUE();                                                                    \
    };

LOGDB_ENTRY_DELAY_CHAIN(RESET_DELAY_CHAIN)
LOGDB_ENTRY_DELAY_CHAIN_VALUE(SET_CONNECTED_TO_DELAY_CHAIN, bool)
LOGDB_ENTRY_DELAY_CHAIN_VALUE(SET_DELAY_CHAIN_INDEX, int)
LOGDB_ENTRY_DELAY_CHAIN_VALUE(SET_USER_DELAY_CHAIN, bool)

// Kinds with an input term's port type and index only.
#define LOGDB_ENTRY_ITERM(KIND)                                                                     \
    class LOGDB_FSYN_LOG_ENTRY_##KIND : public LOGDB_FSYN_LOG_ENTRY {                               \
        LOGDB_ENTRY_KIND(LOGDB_FSYN_LOG_ENTRY_##KIND, LOGDB_FSYN_LOG_OPERATION_##KIND)              \
        void visit_fields(LOGDB_FIELD_VISITOR& v) override {                                        \
            v.field(m_port_type);                                                                   \
            v.field(m_port_index);                                                                  \
        }                                                                                           \
        int m_port_type = 0;                                                                        \
        unsigned short m_port_index = 0;                                                            \
    };

LOGDB_ENTRY_ITERM(CLEAR_INVERT)
LOGDB_ENTRY_ITERM(SET_INVERT)
LOGDB_ENTRY_ITERM(CLEAR_GLOBAL)
LOGDB_ENTRY_ITERM(CLEAR_USAGE_AS)
LOGDB_ENTRY_ITERM(REMOVE_UNORDERED_FANOUT_TERM)
LOGDB_ENTRY_ITERM(DISCONNECT_BOUNDARY_PORT_ID)

class LOGDB_FSYN_LOG_ENTRY_SET_GLOBAL : public LOGDB_FSYN_LOG_ENTRY {
    LOGDB_ENTRY_KIND(LOGDB_FSYN_LOG_ENTRY_SET_GLOBAL, LOGDB_FSYN_LOG_OPERATION_SET_GLOBAL)
    void visit_fields(LOGDB_FIELD_VISITOR& v) override {
        v.field(m_port_type);
        v.field(m_port_index);
        v.field(m_global_type);
    }
    int m_port_type = 0;
    unsigned short m_port_index = 0;
    int m_global_type = 0;
};

// Kinds with a port type only (input or output, as the kind says).
#define LOGDB_ENTRY_PORT_TYPE(KIND)                                                                 \
    class LOGDB_FSYN_LOG_ENTRY_##KIND : public LOGDB_FSYN_LOG_ENTRY {                               \
        LOGDB_ENTRY_KIND(LOGDB_FSYN_LOG_ENTRY_##KIND, LOGDB_FSYN_LOG_OPERATION_##KIND)              \
        void visit_fields(LOGDB_FIELD_VISITOR& v) override { v.field(m_port_type); }                \
        int m_port_type = 0;                                                                        \
    };

LOGDB_ENTRY_PORT_TYPE(REPLACE_INPUT_TERM_BY_TYPE)
LOGDB_ENTRY_PORT_TYPE(REPLACE_OUTPUT_TERM_BY_TYPE)
LOGDB_ENTRY_PORT_TYPE(SET_INVERT_OBSERVABLE)

class LOGDB_FSYN_LOG_ENTRY_SET_INSTANCE_NAME : public LOGDB_FSYN_LOG_ENTRY {
    LOGDB_ENTRY_KIND(LOGDB_FSYN_LOG_ENTRY_SET_INSTANCE_NAME, LOGDB_FSYN_LOG_OPERATION_SET_INSTANCE_NAME)
    void visit_fields(LOGDB_FIELD_VISITOR& v) override {
        v.field(m_port_type);
        v.field(m_new_name);
    }
    int m_port_type = 0;
    std::string m_new_name;
};

class LOGDB_FSYN_LOG_ENTRY_MOVE_BOUNDARY_PORT_ID : public LOGDB_FSYN_LOG_ENTRY {
    LOGDB_ENTRY_KIND(LOGDB_FSYN_LOG_ENTRY_MOVE_BOUNDARY_PORT_ID, LOGDB_FSYN_LOG_OPERATION_MOVE_BOUNDARY_PORT_ID)
    void visit_fields(LOGDB_FIELD_VISITOR& v) override {
        v.field(m_source_oterm_name);
        v.field(m_dest_oterm_name);
    }
    std::string m_source_oterm_name;
    std::string m_dest_oterm_name;
};

class LOGDB_FSYN_LOG_ENTRY_SET_BOUNDARY_PORT_ID : public LOGDB_FSYN_LOG_ENTRY {
    LOGDB_ENTRY_KIND(LOGDB_FSYN_LOG_ENTRY_SET_BOUNDARY_PORT_ID, LOGDB_FSYN_LOG_OPERATION_SET_BOUNDARY_PORT_ID)
    void visit_fields(LOGDB_FIELD_VISITOR& v) override {
        v.field(m_port_type);
        v.field(m_port_index);
        v.field(m_bp_name);
    }
    int m_port_type = 0;
    unsigned short m_port_index = 0;
    std::string m_bp_name;
};

class LOGDB_FSYN_LOG_ENTRY_SET_ITERM_PROPERTIES : public LOGDB_FSYN_LOG_ENTRY {
    LOGDB_ENTRY_KIND(LOGDB_FSYN_LOG_ENTRY_SET_ITERM_PROPERTIES, LOGDB_FSYN_LOG_OPERATION_SET_ITERM_PROPERTIES)
    void visit_fields(LOGDB_FIELD_VISITOR& v) override {
        v.field(m_port_type);
        v.field(m_port_index);
        v.field(m_invert);
        v.field(m_global_type);
        v.field(m_connected_to_delay_chain);
        v.field(m_use_delay_chain);
        v.field(m_delay_chain_index);
        v.field(m_user_delay_chain);
    }
    int m_port_type = 0;
    unsigned short m_port_index = 0;
    bool m_invert = false;
    int m_global_type = 0;
    bool m_connected_to_delay_chain = false;
    bool m_use_delay_chain = false;
    int m_delay_chain_index = 0;
    bool m_user_delay_chain = false;
};

class LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO : public LOGDB_FSYN_LOG_ENTRY {
    LOGDB_ENTRY_KIND(LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO, LOGDB_FSYN_LOG_OPERATION_STORE_NODE_INFO)
    void visit_fields(LOGDB_FIELD_VISITOR& v) override {
        v.field(m_input_port_type);
        v.field(m_connection_array);
        v.field(m_lutmask);
        v.field(m_output_port_type);
        v.field(m_output_port_name);
        v.field(m_store_type);
        v.field(m_part_name);
        v.field(m_is_gnd_or_vcc);
    }
    const char* check_fields() const override;
    std::vector<int> m_input_port_type;
    std::vector<std::string> m_connection_array;
    uint64_t m_lutmask = 0;
    std::vector<int> m_output_port_type;
    std::vector<std::string> m_output_port_name;
    int m_store_type = 0;
    std::string m_part_name;
    bool m_is_gnd_or_vcc = false;
};

// The connection entry of a sink node (codes 28 to 30): one slot per port
// code, each "UNCHANGED" at first.
class LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION : public LOGDB_FSYN_LOG_ENTRY {
public:
    // The slot count of a connection code: 11, 9, 16 for 28 to 30, 0 for 31,
    // -1 for any other code.
    static int slot_count(int type);
    explicit LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION(int type);
    LOGDB_FSYN_LOG_ENTRY* clone() const override { return new LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION(*this); }
    bool accepts_type(int type) const override;
    void visit_fields(LOGDB_FIELD_VISITOR& v) override { v.field(m_connection_array); }
    const char* check_fields() const override;
    std::vector<std::string> m_connection_array;

protected:
    LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION(const LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION&) = default;
};

#define LOGDB_ENTRY_CONNECTION(KIND)                                                                          \
    class LOGDB_FSYN_LOG_ENTRY_##KIND : public LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION {                   \
    public:                                                                                                   \
        LOGDB_FSYN_LOG_ENTRY_##KIND() : LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION(LOGDB_FSYN_LOG_OPERATION_##KIND) {} \
        LOGDB_FSYN_LOG_ENTRY* clone() const override { return new LOGDB_FSYN_LOG_ENTRY_##KIND(*this); }       \
        bool accepts_type(int type) const override { return type == LOGDB_FSYN_LOG_OPERATION_##KIND; }        \
    };

LOGDB_ENTRY_CONNECTION(ADD_REMOVE_CONNECTION_LCELL_COMB)
LOGDB_ENTRY_CONNECTION(ADD_REMOVE_CONNECTION_LCELL_FF)
LOGDB_ENTRY_CONNECTION(ADD_REMOVE_CONNECTION_IO)

// The connection entry of a sink of any other kind (code 31): an empty slot
// array and three parallel lists, one item per recorded edit.
class LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_RAM : public LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION {
public:
    LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_RAM()
        : LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION(LOGDB_FSYN_LOG_OPERATION_ADD_REMOVE_CONNECTION_RAM) {}
    LOGDB_FSYN_LOG_ENTRY* clone() const override { return new LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_RAM(*this); }
    bool accepts_type(int type) const override { return type == LOGDB_FSYN_LOG_OPERATION_ADD_REMOVE_CONNECTION_RAM; }
    void visit_fields(LOGDB_FIELD_VISITOR& v) override {
        v.field(m_connection_array);
        v.field(m_sources);
        v.field(m_port_types);
        v.field(m_port_indices);
    }
    const char* check_fields() const override;
    std::vector<std::string> m_sources;
    std::vector<int> m_port_types;
    std::vector<unsigned short> m_port_indices;

protected:
    LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_RAM(const LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_RAM&) = default;
};

// The port kinds 32 to 35 (int value) and 36 (unsigned width).
#define LOGDB_ENTRY_PORT_VALUE(KIND, VALUE)                                                         \
    class LOGDB_FSYN_LOG_ENTRY_##KIND : public LOGDB_FSYN_LOG_ENTRY {                               \
        LOGDB_ENTRY_KIND(LOGDB_FSYN_LOG_ENTRY_##KIND, LOGDB_FSYN_LOG_OPERATION_##KIND)              \
        void visit_fields(LOGDB_FIELD_VISITOR& v) override {                                        \
            v.field(m_port_type);                                                                   \
            v.field(m_value);                                                                       \
        }                                                                                           \
        int m_port_type = 0;                                                                        \
        VALUE m_value = 0;                                                                          \
    };

LOGDB_ENTRY_PORT_VALUE(SET_OUTPUT_PORT_CLOCK, int)
LOGDB_ENTRY_PORT_VALUE(SET_OUTPUT_PORT_CLEAR, int)
LOGDB_ENTRY_PORT_VALUE(SET_INPUT_PORT_CLOCK, int)
LOGDB_ENTRY_PORT_VALUE(SET_INPUT_PORT_CLEAR, int)
LOGDB_ENTRY_PORT_VALUE(SET_INPUT_PORT_WIDTH, unsigned)

class LOGDB_FSYN_LOG_ENTRY_COPY_ATOM_LOCATION_CONSTRAINTS : public LOGDB_FSYN_LOG_ENTRY {
    LOGDB_ENTRY_KIND(LOGDB_FSYN_LOG_ENTRY_COPY_ATOM_LOCATION_CONSTRAINTS,
                     LOGDB_FSYN_LOG_OPERATION_COPY_ATOM_LOCATION_CONSTRAINTS)
    void visit_fields(LOGDB_FIELD_VISITOR& v) override {
        v.field(m_other_node_id);
        v.field(m_other_node_name);
    }
    int m_other_node_id = 0;
    std::string m_other_node_name;
};

class LOGDB_FSYN_LOG_ENTRY_COPY_OTERM_TIMING_ASSIGNMENTS : public LOGDB_FSYN_LOG_ENTRY {
    LOGDB_ENTRY_KIND(LOGDB_FSYN_LOG_ENTRY_COPY_OTERM_TIMING_ASSIGNMENTS,
                     LOGDB_FSYN_LOG_OPERATION_COPY_OTERM_TIMING_ASSIGNMENTS)
    void visit_fields(LOGDB_FIELD_VISITOR& v) override {
        v.field(m_source_name);
        v.field(m_new_name);
    }
    std::string m_source_name;
    std::string m_new_name;
};

class LOGDB_FSYN_LOG_ENTRY_REVISION_NUMBER : public LOGDB_FSYN_LOG_ENTRY {
    LOGDB_ENTRY_KIND(LOGDB_FSYN_LOG_ENTRY_REVISION_NUMBER, LOGDB_FSYN_LOG_OPERATION_REVISION_NUMBER)
    void visit_fields(LOGDB_FIELD_VISITOR& v) override { v.field(m_revision); }
    std::string m_revision;
};

class LOGDB_FSYN_LOG_ENTRY_CONFIRM_CLKBUF : public LOGDB_FSYN_LOG_ENTRY {
    LOGDB_ENTRY_KIND(LOGDB_FSYN_LOG_ENTRY_CONFIRM_CLKBUF, LOGDB_FSYN_LOG_OPERATION_CONFIRM_CLKBUF)
    void visit_fields(LOGDB_FIELD_VISITOR& v) override {
        v.field(m_clock_source);
        v.field(m_output_name);
        v.field(m_second_source);
        v.field(m_clock_type);
    }
    std::string m_clock_source;
    std::string m_output_name;
    std::string m_second_source;
    int m_clock_type = 0;
};

class LOGDB_FSYN_LOG_ENTRY_IGNORE_PARTITION_BP_INFO : public LOGDB_FSYN_LOG_ENTRY {
    LOGDB_ENTRY_KIND(LOGDB_FSYN_LOG_ENTRY_IGNORE_PARTITION_BP_INFO, LOGDB_FSYN_LOG_OPERATION_IGNORE_PARTITION_BP_INFO)
    void visit_fields(LOGDB_FIELD_VISITOR& v) override { v.field(m_part_name); }
    std::string m_part_name;
};

// ---------------------------------------------------------------------------
// File object
// ---------------------------------------------------------------------------
class LOGDB_FSYN_LOG_FILE {
public:
    LOGDB_FSYN_LOG_FILE();
    // Flushes and closes the file when it is open.
    ~LOGDB_FSYN_LOG_FILE();
    LOGDB_FSYN_LOG_FILE(const LOGDB_FSYN_LOG_FILE&) = delete;
    LOGDB_FSYN_LOG_FILE& operator=(const LOGDB_FSYN_LOG_FILE&) = delete;

    // Prepares the object for writing (true) or reading only (false).  An
    // object never initialised, or initialised for reading, writes nothing.
    // Nothing is truncated.
    void init(bool for_write);
    bool is_initialized() const { return m_initialized; }
    bool is_for_write() const { return m_initialized && m_for_write; }

    // Names the file; a file open under the previous name (for writing or
    // reading) is closed first.
    void set_file_name(const std::string& name);
    const std::string& get_file_name() const { return m_file_name; }
    // The name as the operating system takes it (the name unchanged here).
    std::string get_os_safe_file_name() const { return m_file_name; }
    // Whether a file of the name exists.
    bool file_exists() const;

    // Removes the named file when it is present (closing it first).  True
    // when no file of that name is left.
    bool delete_file();

    // Appends the bytes of file `src` to the named file (created when
    // absent), after this object's pending writes.  False, with nothing
    // appended, when src cannot be read, when the object is not initialised
    // for writing, has no name, or the named file cannot be written.
    // Appending a file to itself appends a copy of what it held before.
    bool append_file(const std::string& src);

    // Appends raw bytes to the named file under the same conditions.
    bool write_bytes(const std::string& bytes);

    // Appends one entry as a line.  False, with nothing written, on an object
    // not initialised for writing ("a log created only for reading back
    // never writes"), and, after an internal error, for an entry that breaks
    // a rule of the format.  An empty REVISION_NUMBER text is stored as the
    // writing compiler's revision.
    bool write_fsyn_log_entry(LOGDB_FSYN_LOG_ENTRY* entry);

    // Reads the next entry (the caller owns it).  The first call opens the
    // named file.  Null at a clean end of file and on an error; after an
    // error every later call gives null.
    LOGDB_FSYN_LOG_ENTRY* read_fsyn_log_entry();
    bool has_read_error() const { return !m_read_error.empty(); }
    // "<file>:<line>: <what is wrong>", or "<file>: <what is wrong>" when
    // the file cannot be read at all ("cannot open: <reason>", "is a
    // directory", "not a regular file": only a regular file or a pipe is
    // read).  A failed read is an error, never the end of the file.
    const std::string& get_read_error() const { return m_read_error; }
    // The line of the entry last returned (0 before the first).
    int get_entry_line() const { return m_entry_line; }
    // Complete-log mode: the file must end with END_OF_LOG (an empty file
    // is refused too).
    void set_require_end_of_log(bool on) { m_require_end_of_log = on; }

    // Flushes and closes the file open for writing; the name and mode stay,
    // and the next write appends again.  A read in progress goes on.
    void close();
    bool is_open() const { return m_file != nullptr; }

private:
    FILE* open_for_append();
    void close_reader();
    bool read_fail(int line, const std::string& what);

    std::string m_file_name;
    FILE* m_file;
    bool m_initialized;
    bool m_for_write;
    std::string m_line_buffer;

    // Reading state.
    FILE* m_read_file = nullptr;
    bool m_read_started = false;
    bool m_read_done = false;
    bool m_require_end_of_log = false;
    int m_next_line = 1;
    int m_entry_line = 0;
    int m_entries_read = 0;
    int m_last_type = -1;
    std::string m_read_error;
    std::vector<char> m_read_buffer;
    std::size_t m_read_pos = 0;
    std::size_t m_read_end = 0;
    friend class LOGDB_LINE_READER;
};

// ---------------------------------------------------------------------------
// Log database
// ---------------------------------------------------------------------------
struct LOGDB_DATABASE_ENTRY {
    int kind = 0;
    std::vector<std::string> strings;
};

// The compile's in-memory record of the logs it made (kind 4:
// "FSYN_LOG_CREATED" and the final log's name).
class LOGDB_DATABASE {
public:
    // Makes the process's database ready (loading twice changes nothing).
    static void load_database();
    // The process's database (null before load_database).
    static LOGDB_DATABASE* get_database();
    void add_entry(const LOGDB_DATABASE_ENTRY& entry) { m_entries.push_back(entry); }
    const std::vector<LOGDB_DATABASE_ENTRY>& get_entries() const { return m_entries; }
    // Forgets every entry (tests).
    void clear() { m_entries.clear(); }

private:
    std::vector<LOGDB_DATABASE_ENTRY> m_entries;
};
