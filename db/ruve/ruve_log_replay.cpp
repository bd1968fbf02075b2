// Replay of a change log onto the current netlist: the driver, the name
// maps and lookups, the generic handlers, new nodes and deletions, and the
// boundary-port, partition and RAM connection entries.  The family slots
// (node information, connections, clock buffers, sweeping) live with the
// family logs.
//
// Every handler resolves the names and objects its entry needs before it
// touches the netlist; an entry that cannot be resolved is refused (false)
// with the netlist and the replay tables as they were.  The driver reads the
// whole log first and refuses a damaged log before any entry is applied (the
// check of every entry against the atoms it names is in
// ruve_log_replay_check.cpp).
#include "db/ruve/ruve_log.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <utility>

#include "db/ruve/ruve_api.h"
#include "db/ruve/ruve_cdb_interface.h"
#include "db/ruve/ruve_chip_map.h"
#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_legalizer.h"
#include "db/ruve/ruve_msgs.h"
#include "db/ruve/ruve_net_util.h"
#include "suite/bpm/bpm.h"
#include "suite/cdb/cdb.h"
#include "suite/cmp/cmp.h"
#include "suite/cut/cut.h"
#include "suite/hdb/hdb.h"
#include "suite/logdb/logdb.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"

namespace {

// The input term an entry of an input-term kind names.
template <class E>
bool iterm_of(const LOGDB_FSYN_LOG_ENTRY& entry, int* port, int* index) {
    // The class must carry both m_port_type and m_port_index, so a kind that logs one without the
    // other cannot use this template. On a class mismatch false is returned before port and index
    // are written, and the caller's values stay as they were.
    const E* e = dynamic_cast<const E*>(&entry);
    if (!e) return false;
    *port = e->m_port_type;
    *index = e->m_port_index;
    return true;
}
// REPLACE_INPUT_TERM_BY_TYPE names a port type only: the term of index 0.
bool replaced_iterm(const LOGDB_FSYN_LOG_ENTRY& entry, int* port, int* index) {
    const auto* e = dynamic_cast<const LOGDB_FSYN_LOG_ENTRY_REPLACE_INPUT_TERM_BY_TYPE*>(&entry);
    if (!e) return false;
    *port = e->m_port_type;
    *index = 0;
    return true;
}

// The entry kinds by type code: the name for the refusal text, the traits,
// the input term an entry names and the whole-log check's group.
constexpr unsigned ATOM = RUVE_LOG::KIND::NEEDS_ATOM;
// Rows with this flag are the ones replay_entry diverts to replay_on_adder_pair when the entry's
// atom is in m_hs_adder_names. The two must be changed together: a flagged kind with no case in
// that function ends in its refusing default.
constexpr unsigned PAIR = RUVE_LOG::KIND::TO_ADDER_PAIR;
// Set on rows whose handler refuses an entry when the named input term is missing.
// REPLACE_INPUT_TERM_BY_TYPE and DISCONNECT_BOUNDARY_PORT_ID name a term too but go without the
// flag, because their handlers accept a register that has lost the term.
constexpr unsigned READS = RUVE_LOG::KIND::READS_ITERM;
using GROUP = RUVE_LOG::KIND::GROUP;
// Builds the reader from the kind's name, so a row is tied at compile time to the entry class of
// the same name. A row given the wrong name would fail the cast when the entry is read, not here.
#define RUVE_LOG_ITERM(KIND) &iterm_of<LOGDB_FSYN_LOG_ENTRY_##KIND>
// The position of a row is its type code, since kind_of indexes the table directly: UNUSED_1
// stands at 1 and UNUSED_4 at 4. A row left out would shift the ones after it and leave a last row
// with a null name, which kind_name would hand on. Unused codes therefore keep their rows.
const RUVE_LOG::KIND k_kinds[LOGDB_FSYN_LOG_OPERATION_COUNT] = {
    {"PRE_PLACEMENT_FLOW", 0, nullptr, GROUP::NONE},
    {"UNUSED_1", 0, nullptr, GROUP::NONE},
    {"INSERT_ATOM", 0, nullptr, GROUP::INSERTION},
    {"DELETE_ATOM", 0, nullptr, GROUP::NONE},
    {"UNUSED_4", 0, nullptr, GROUP::NONE},
    {"UNUSED_5", 0, nullptr, GROUP::NONE},
    {"CREATE_ITERM", ATOM, nullptr, GROUP::TERM_EDIT},
    {"CREATE_OTERM", ATOM, nullptr, GROUP::TERM_EDIT},
    {"SET_LUTMASK", ATOM, nullptr, GROUP::LUT_MASK},
    {"SET_USAGE_AS", ATOM | READS, RUVE_LOG_ITERM(SET_USAGE_AS), GROUP::TERM_EDIT},
    {"RESET_DELAY_CHAIN", ATOM | PAIR | READS, RUVE_LOG_ITERM(RESET_DELAY_CHAIN), GROUP::NONE},
    {"SET_CONNECTED_TO_DELAY_CHAIN", ATOM | PAIR | READS, RUVE_LOG_ITERM(SET_CONNECTED_TO_DELAY_CHAIN), GROUP::NONE},
    {"SET_DELAY_CHAIN_INDEX", 0, nullptr, GROUP::NONE},
    {"SET_USER_DELAY_CHAIN", 0, nullptr, GROUP::NONE},
    {"CLEAR_INVERT", ATOM | PAIR | READS, RUVE_LOG_ITERM(CLEAR_INVERT), GROUP::NONE},
    {"SET_INVERT", ATOM | PAIR | READS, RUVE_LOG_ITERM(SET_INVERT), GROUP::NONE},
    {"SET_GLOBAL", ATOM | PAIR | READS, RUVE_LOG_ITERM(SET_GLOBAL), GROUP::NONE},
    {"CLEAR_GLOBAL", ATOM | PAIR | READS, RUVE_LOG_ITERM(CLEAR_GLOBAL), GROUP::NONE},
    {"CLEAR_USAGE_AS", 0, nullptr, GROUP::NONE},
    // A register whose term is gone is passed over: the term is not read.
    {"REPLACE_INPUT_TERM_BY_TYPE", ATOM | PAIR, &replaced_iterm, GROUP::TERM_EDIT},
    {"REPLACE_OUTPUT_TERM_BY_TYPE", 0, nullptr, GROUP::NONE},
    {"REMOVE_UNORDERED_FANOUT_TERM", ATOM, nullptr, GROUP::TERM_EDIT},
    {"SET_INSTANCE_NAME", 0, nullptr, GROUP::NONE},
    {"MOVE_BOUNDARY_PORT_ID", 0, nullptr, GROUP::PORTS_AND_PARTITIONS},
    {"SET_BOUNDARY_PORT_ID", ATOM | PAIR | READS, RUVE_LOG_ITERM(SET_BOUNDARY_PORT_ID), GROUP::PORTS_AND_PARTITIONS},
    {"DISCONNECT_BOUNDARY_PORT_ID", ATOM | PAIR, RUVE_LOG_ITERM(DISCONNECT_BOUNDARY_PORT_ID), GROUP::TERM_EDIT},
    {"SET_ITERM_PROPERTIES", ATOM | PAIR | READS, RUVE_LOG_ITERM(SET_ITERM_PROPERTIES), GROUP::NONE},
    {"STORE_NODE_INFO", 0, nullptr, GROUP::NODE_DESCRIPTION},
    {"ADD_REMOVE_CONNECTION_LCELL_COMB", 0, nullptr, GROUP::CONNECTION},
    {"ADD_REMOVE_CONNECTION_LCELL_FF", 0, nullptr, GROUP::CONNECTION},
    {"ADD_REMOVE_CONNECTION_IO", 0, nullptr, GROUP::CONNECTION},
    {"ADD_REMOVE_CONNECTION_RAM", 0, nullptr, GROUP::CONNECTION},
    {"SET_OUTPUT_PORT_CLOCK", ATOM, nullptr, GROUP::MAC_SETTING},
    {"SET_OUTPUT_PORT_CLEAR", ATOM, nullptr, GROUP::MAC_SETTING},
    {"SET_INPUT_PORT_CLOCK", ATOM, nullptr, GROUP::MAC_SETTING},
    {"SET_INPUT_PORT_CLEAR", ATOM, nullptr, GROUP::MAC_SETTING},
    {"SET_INPUT_PORT_WIDTH", ATOM, nullptr, GROUP::MAC_SETTING},
    {"CLEAR_ATOM_CONSTRAINTS", ATOM, nullptr, GROUP::NONE},
    {"COPY_ATOM_LOCATION_CONSTRAINTS", ATOM, nullptr, GROUP::PORTS_AND_PARTITIONS},
    {"COPY_OTERM_TIMING_ASSIGNMENTS", 0, nullptr, GROUP::NONE},
    {"SET_USER_LCELL", ATOM, nullptr, GROUP::NONE},
    {"SET_INVERT_OBSERVABLE", ATOM, nullptr, GROUP::TERM_EDIT},
    {"END_OF_LOG_PRINT", 0, nullptr, GROUP::NONE},
    {"REVISION_NUMBER", 0, nullptr, GROUP::NONE},
    {"CONFIRM_CLKBUF", 0, nullptr, GROUP::CLOCK_BUFFER},
    {"IGNORE_PARTITION_BP_INFO", 0, nullptr, GROUP::PORTS_AND_PARTITIONS},
    {"END_OF_LOG", 0, nullptr, GROUP::NONE},
};
#undef RUVE_LOG_ITERM

// Goes through kind_of rather than the table, so that a refusal text can be written for a code
// outside the table as well.
const char* kind_name(int type) {
    const RUVE_LOG::KIND* kind = RUVE_LOG::kind_of(type);
    return kind ? kind->name : "UNKNOWN";
}

// The three overloads turn a null name, term or node into an empty string, so the searches and
// messages below can pass on whatever they hold without testing it first.
std::string short_name(const HDB_INSTANCE_NAME* name) { return name ? name->get_short_hpath() : std::string(); }
std::string short_name(const CDB_ATOM_OTERM* oterm) {
    return oterm ? short_name(oterm->get_instance_name()) : std::string();
}
std::string short_name(const CDB_ATOM_NODE* node) {
    return node ? short_name(node->get_instance_name()) : std::string();
}

// Key of the name maps. Zero stands for a null name; the lookups test the name before they use its
// id as a key.
unsigned name_id(const HDB_INSTANCE_NAME* name) { return name ? name->get_id() : 0u; }

// The entry as the class of its kind; null (after an internal error) for an
// entry of another class, which the reader never gives.
template <class E>
E* entry_as(LOGDB_FSYN_LOG_ENTRY* entry) {
    E* e = dynamic_cast<E*>(entry);
    if (!e) RUVE_INTERNAL_ERROR("log entry of an unexpected class");
    return e;
}

}  // namespace

// ---------------------------------------------------------------------------
// Driver
// ---------------------------------------------------------------------------

std::string RUVE_LOG::replay_refusal(const std::string& file_name, int line, const LOGDB_FSYN_LOG_ENTRY& entry,
                                     const std::string& reason) {
    std::string text = file_name + ":" + std::to_string(line) + ": " + kind_name(entry.m_type) + " entry for " +
                       entry.m_node_name + " refused";
    if (!reason.empty()) text += ": " + reason;
    return text;
}

// The bounds test makes this the one way into the table that accepts arbitrary codes; negative
// codes and codes from LOGDB_FSYN_LOG_OPERATION_COUNT upwards give null.
const RUVE_LOG::KIND* RUVE_LOG::kind_of(int type) {
    return type >= 0 && type < LOGDB_FSYN_LOG_OPERATION_COUNT ? &k_kinds[type] : nullptr;
}

// False covers three cases: a code outside the table, a kind that names no input term, and an
// entry whose class does not fit its code. In each of them port and index are left unwritten.
bool RUVE_LOG::logged_iterm(const LOGDB_FSYN_LOG_ENTRY& entry, int* port, int* index) {
    const KIND* kind = kind_of(entry.m_type);
    return kind && kind->iterm && kind->iterm(entry, port, index);
}

// The condition covers both revisions: a log of revision "6.0", or one whose revision is still
// INITIAL_REVISION, has its port index read as 0. An index of 3 becomes 0 there and stays 3 under
// another revision. Because the replay starts at INITIAL_REVISION, this also holds for entries
// before the REVISION_NUMBER entry.
int RUVE_LOG::logged_iterm_index(const std::string& revision, int index) {
    return is_old_format(revision) || revision == INITIAL_REVISION ? 0 : index;
}

bool RUVE_LOG::is_old_format(const std::string& revision) { return revision == "6.0"; }

// Cuts at the first "_dupbp" and drops what follows it: "q_dupbp" and "q_dupbp3" both give
// "q_r_dupbp". An empty result means the name has no such part, and get_oterm_from_string then
// skips its last attempt.
std::string RUVE_LOG::duplicated_bp_original(const std::string& name) {
    const std::size_t at = name.find("_dupbp");
    return at == std::string::npos ? std::string() : name.substr(0, at) + "_r_dupbp";
}

namespace {
// Shared by log_form_name, which asks for a name with this suffix, and log_form_base, which takes
// it off again; the two have to agree on the text.
constexpr std::string_view LOG_FORM_SUFFIX = "_LOG";
}  // namespace

HDB_INSTANCE_NAME* RUVE_LOG::log_form_name(HDB_INSTANCE_NAME* taken) {
    return m_net_util ? m_net_util->create_instance_name(taken, LOG_FORM_SUFFIX) : nullptr;
}

std::string RUVE_LOG::log_form_base(const std::string& name) {
    // The number is the decimal text of the name counter.
    std::size_t digits = name.size();
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
    // Both a number and a non-empty base are required. The second test also protects the unsigned
    // subtraction below: for "_LOG5" digits is 4, no more than the suffix length, and the name is
    // turned down instead of yielding an empty base.
    if (digits == name.size() || digits <= LOG_FORM_SUFFIX.size()) return std::string();
    const std::size_t base = digits - LOG_FORM_SUFFIX.size();
    // Traced for "alu_LOG12": the digits are stripped down to position 7, base becomes 7 - 4 = 3,
    // the four characters from there match the suffix, and the result is "alu". A name such as
    // "alu12" has other text in that place and gives an empty string.
    if (name.compare(base, LOG_FORM_SUFFIX.size(), LOG_FORM_SUFFIX.data(), LOG_FORM_SUFFIX.size()) != 0)
        return std::string();
    return name.substr(0, base);
}

bool RUVE_LOG::reproduce_log_operations(e_fsyn_flow) {
    // The result of a replay is the return value together with m_replay_error and
    // m_replayed_entry_count, so both are reset before the first way out. True means that each
    // entry was applied. After a refusal in the middle, the entries before it remain applied;
    // nothing here takes them back.
    m_replay_error.clear();
    m_replayed_entry_count = 0;

    // Step 1.
    const int family = m_fsyn_api ? m_fsyn_api->get_base_family_code() : -1;
    if (family != DEV_FAMILY_DORREL && family != DEV_FAMILY_BELVICK)
        RUVE_INTERNAL_ERROR(
            "m_fsyn_api->get_base_family_code() == DEV_FAMILY_DORREL || m_fsyn_api->get_base_family_code() == "
            "DEV_FAMILY_BELVICK");
    if (!m_log_file) {
        RUVE_INTERNAL_ERROR("m_log_file");
        // The reason is stored as well as reported, because the caller takes the text of a failed
        // replay from m_replay_error.
        m_replay_error = "no log file to replay";
        return false;
    }
    const std::string file_name = m_log_file->get_file_name();

    // The whole log first, in complete-log mode, so that a damaged or foreign
    // log is refused before any entry changes the netlist.
    std::vector<REPLAY_ENTRY> entries;
    {
        // A reader of its own goes through the file, and m_log_file is asked just for the name.
        // The reader ends with this block, while the entries live on in the vector that owns them.
        LOGDB_FSYN_LOG_FILE reader;
        reader.set_file_name(file_name);
        reader.set_require_end_of_log(true);
        // The raw pointer goes into a unique_ptr at once. The members are initialised from left to
        // right, so the line number belongs to the entry just read; it is kept because the reader
        // is gone by the time a refusal needs it.
        while (LOGDB_FSYN_LOG_ENTRY* e = reader.read_fsyn_log_entry())
            entries.push_back(REPLAY_ENTRY{std::unique_ptr<LOGDB_FSYN_LOG_ENTRY>(e), reader.get_entry_line()});
        if (reader.has_read_error()) m_replay_error = reader.get_read_error();
    }
    // A read error takes precedence: the list is then incomplete, and checking it against the
    // netlist would report follow-on errors instead of the cause.
    if (m_replay_error.empty()) m_replay_error = check_replay_log(entries, file_name);
    if (!m_replay_error.empty()) {
        // A refused log is bad input, not a failed check of the engine: the
        // caller reports the reason (get_replay_error) with the failure.
        RUVE_DEBUG.msg(1, "%s", m_replay_error.c_str());
        return false;
    }

    // Step 2: the maps, in this order.
    build_name_id_to_oterm_map();
    // The maps describe the netlist as it is before the first entry. From then on the handlers
    // keep them up to date themselves, through the inserting, moving and forgetting functions
    // below; a handler that adds or frees a term without doing so would leave later entries with
    // stale lookups.
    build_bp_name_to_bpid_map();
    build_part_name_to_part_id_map();
    build_bp_name_to_oterm_map();
    // Steps 3 to 5.
    m_revision = RUVE_LOG::INITIAL_REVISION;
    RUVE_DEBUG.msg(1, "Beginning the reproduction of all log operations");
    m_fsyn_api->dump_current_atom_netlist(".pre_log");

    // Steps 6 and 7: each entry is destroyed after its handler.
    // A handler that deletes an atom drops every name of it (forget_node);
    // an entry that deletes the reference atom of a cell waiting for
    // insertion, or names an atom deleted before, is refused.
    bool insert_pending = true;
    bool complete = true;
    // Ids left from an earlier replay would make note_deleted_name refuse entries of this one.
    m_deleted_name_ids.clear();
    for (REPLAY_ENTRY& r : entries) {
        // Takes the entry out of the vector so that it is freed at the end of this round. The line
        // number stays behind in r for the refusal text.
        std::unique_ptr<LOGDB_FSYN_LOG_ENTRY> entry = std::move(r.entry);
        // The functions that record a reason write it when none is set yet, and a reason refuses
        // the entry being replayed. One left over would refuse the next entry, which did nothing
        // wrong.
        m_refusal_reason.clear();
        const bool applied = replay_entry(entry.get(), &insert_pending);
        // A handler can return true and still have its entry refused through the reason. Deleting
        // an atom that is the reference of a waiting cell is such a case: reproduce_delete_atom
        // returns true, while forget_node has recorded why the replay must stop.
        if (!applied || !m_refusal_reason.empty()) {
            m_replay_error = replay_refusal(file_name, r.line, *entry, m_refusal_reason);
            RUVE_DEBUG.msg(1, "%s", m_replay_error.c_str());
            complete = false;
            break;
        }
        // Counts entries that were applied, including those passed over without effect. When the
        // sixth entry is refused the count is 5.
        ++m_replayed_entry_count;
    }
    entries.clear();
    m_refusal_reason.clear();
    m_deleted_name_ids.clear();

    if (complete) {
        // Step 8.
        run_netlist_sweeper(false);
        // Runs on the swept netlist, so that a clock buffer whose last fanout went with the sweep
        // is found too. After a refused entry this step is left out.
        remove_unused_clkbufs();
        RUVE_DEBUG.msg(1, "Successfully reproduced all the log operations");
    } else {
        // Step 9.
        run_netlist_sweeper(true);
    }
    // Reached after a refusal as well as after success, since the entries before the refused one
    // have already changed the netlist and whoever depends on it must be told.
    m_fsyn_api->dump_current_atom_netlist(".post_log");
    m_fsyn_api->notify_api_that_netlist_has_been_modified(nullptr);
    return complete;
}

bool RUVE_LOG::replay_entry(LOGDB_FSYN_LOG_ENTRY* entry, bool* insert_pending) {
    // Tested before anything else, because the kinds flagged for pairs also have an ordinary case
    // in the switch below, and that one works on a single node. The flag and the name must both
    // match: other entries that name a pair go on to the ordinary handlers.
    if (kind_has(entry->m_type, KIND::TO_ADDER_PAIR) && m_hs_adder_names.count(entry->m_node_name))
        return replay_on_adder_pair(entry);
    // The connection kinds share one base class and one handler, so they are taken out before the
    // switch, which has no cases for them.
    if (is_connection_kind(entry->m_type)) {
        auto* e = entry_as<LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION>(entry);
        return e && reproduce_add_remove_connection(e);
    }
    switch (entry->m_type) {
        // These kinds change nothing on replay but are accepted, so a log that contains them still
        // replays to its end. They count as applied entries.
        case LOGDB_FSYN_LOG_OPERATION_PRE_PLACEMENT_FLOW:
        case LOGDB_FSYN_LOG_OPERATION_UNUSED_1:
        case LOGDB_FSYN_LOG_OPERATION_SET_DELAY_CHAIN_INDEX:
        case LOGDB_FSYN_LOG_OPERATION_SET_USER_DELAY_CHAIN:
        case LOGDB_FSYN_LOG_OPERATION_CLEAR_USAGE_AS:
        case LOGDB_FSYN_LOG_OPERATION_REPLACE_OUTPUT_TERM_BY_TYPE:
        case LOGDB_FSYN_LOG_OPERATION_SET_INSTANCE_NAME:
        case LOGDB_FSYN_LOG_OPERATION_END_OF_LOG: return true;
        case LOGDB_FSYN_LOG_OPERATION_INSERT_ATOM: {
            auto* e = entry_as<LOGDB_FSYN_LOG_ENTRY_INSERT_ATOM>(entry);
            return e && reproduce_insert_atom(e);
        }
        case LOGDB_FSYN_LOG_OPERATION_DELETE_ATOM: {
            auto* e = entry_as<LOGDB_FSYN_LOG_ENTRY_DELETE_ATOM>(entry);
            if (!e) return false;
            // Waiting cells go into the netlist before the first deletion, while their reference
            // atoms still exist. The flag then keeps later deletions from inserting again until
            // END_OF_LOG_PRINT sets it. For insert A, delete B, insert C, delete D, cell A is
            // inserted at B, but C still waits at D; if D is the reference of C, forget_node has
            // the entry refused.
            if (*insert_pending) insert_new_nodes();
            const bool result = reproduce_delete_atom(e);
            *insert_pending = false;
            return result;
        }
// Each use is a complete case that returns on both outcomes, so no case can fall into the next. A
// failed cast gives false and the handler is not called.
#define RUVE_LOG_DISPATCH(CODE, KIND, HANDLER)                          \
    case CODE: {                                                        \
        auto* e = entry_as<LOGDB_FSYN_LOG_ENTRY_##KIND>(entry);         \
        return e && HANDLER(e);                                         \
    }
            RUVE_LOG_DISPATCH(LOGDB_FSYN_LOG_OPERATION_CREATE_ITERM, CREATE_ITERM, reproduce_create_iterm)
            RUVE_LOG_DISPATCH(LOGDB_FSYN_LOG_OPERATION_CREATE_OTERM, CREATE_OTERM, reproduce_create_oterm)
            RUVE_LOG_DISPATCH(LOGDB_FSYN_LOG_OPERATION_SET_LUTMASK, SET_LUTMASK, reproduce_set_lutmask)
            RUVE_LOG_DISPATCH(LOGDB_FSYN_LOG_OPERATION_SET_USAGE_AS, SET_USAGE_AS, reproduce_set_usage_as)
            RUVE_LOG_DISPATCH(LOGDB_FSYN_LOG_OPERATION_RESET_DELAY_CHAIN, RESET_DELAY_CHAIN,
                              reproduce_reset_delay_chain)
            RUVE_LOG_DISPATCH(LOGDB_FSYN_LOG_OPERATION_SET_CONNECTED_TO_DELAY_CHAIN, SET_CONNECTED_TO_DELAY_CHAIN,
                              reproduce_set_connected_to_delay_chain)
            RUVE_LOG_DISPATCH(LOGDB_FSYN_LOG_OPERATION_CLEAR_INVERT, CLEAR_INVERT, reproduce_clear_invert)
            RUVE_LOG_DISPATCH(LOGDB_FSYN_LOG_OPERATION_SET_INVERT, SET_INVERT, reproduce_set_invert)
            RUVE_LOG_DISPATCH(LOGDB_FSYN_LOG_OPERATION_SET_GLOBAL, SET_GLOBAL, reproduce_set_global)
            RUVE_LOG_DISPATCH(LOGDB_FSYN_LOG_OPERATION_CLEAR_GLOBAL, CLEAR_GLOBAL, reproduce_clear_global)
            RUVE_LOG_DISPATCH(LOGDB_FSYN_LOG_OPERATION_REPLACE_INPUT_TERM_BY_TYPE, REPLACE_INPUT_TERM_BY_TYPE,
                              reproduce_replace_input_term_by_type)
            RUVE_LOG_DISPATCH(LOGDB_FSYN_LOG_OPERATION_REMOVE_UNORDERED_FANOUT_TERM, REMOVE_UNORDERED_FANOUT_TERM,
                              reproduce_remove_unordered_fanout_term)
            RUVE_LOG_DISPATCH(LOGDB_FSYN_LOG_OPERATION_MOVE_BOUNDARY_PORT_ID, MOVE_BOUNDARY_PORT_ID,
                              reproduce_move_boundary_port_id)
            RUVE_LOG_DISPATCH(LOGDB_FSYN_LOG_OPERATION_SET_BOUNDARY_PORT_ID, SET_BOUNDARY_PORT_ID,
                              reproduce_set_boundary_port_id)
            RUVE_LOG_DISPATCH(LOGDB_FSYN_LOG_OPERATION_DISCONNECT_BOUNDARY_PORT_ID, DISCONNECT_BOUNDARY_PORT_ID,
                              reproduce_disconnect_boundary_port_id)
            RUVE_LOG_DISPATCH(LOGDB_FSYN_LOG_OPERATION_SET_ITERM_PROPERTIES, SET_ITERM_PROPERTIES,
                              reproduce_set_iterm_properties)
            RUVE_LOG_DISPATCH(LOGDB_FSYN_LOG_OPERATION_SET_OUTPUT_PORT_CLOCK, SET_OUTPUT_PORT_CLOCK,
                              reproduce_set_output_port_clock)
            RUVE_LOG_DISPATCH(LOGDB_FSYN_LOG_OPERATION_SET_OUTPUT_PORT_CLEAR, SET_OUTPUT_PORT_CLEAR,
                              reproduce_set_output_port_clear)
            RUVE_LOG_DISPATCH(LOGDB_FSYN_LOG_OPERATION_SET_INPUT_PORT_CLOCK, SET_INPUT_PORT_CLOCK,
                              reproduce_set_input_port_clock)
            RUVE_LOG_DISPATCH(LOGDB_FSYN_LOG_OPERATION_SET_INPUT_PORT_CLEAR, SET_INPUT_PORT_CLEAR,
                              reproduce_set_input_port_clear)
            RUVE_LOG_DISPATCH(LOGDB_FSYN_LOG_OPERATION_SET_INPUT_PORT_WIDTH, SET_INPUT_PORT_WIDTH,
                              reproduce_set_input_port_width)
            RUVE_LOG_DISPATCH(LOGDB_FSYN_LOG_OPERATION_CLEAR_ATOM_CONSTRAINTS, CLEAR_ATOM_CONSTRAINTS,
                              reproduce_clear_atom_constraints)
            RUVE_LOG_DISPATCH(LOGDB_FSYN_LOG_OPERATION_COPY_ATOM_LOCATION_CONSTRAINTS,
                              COPY_ATOM_LOCATION_CONSTRAINTS, reproduce_copy_atom_location_constraints)
            RUVE_LOG_DISPATCH(LOGDB_FSYN_LOG_OPERATION_COPY_OTERM_TIMING_ASSIGNMENTS,
                              COPY_OTERM_TIMING_ASSIGNMENTS, reproduce_copy_oterm_timing_assignments)
            RUVE_LOG_DISPATCH(LOGDB_FSYN_LOG_OPERATION_SET_USER_LCELL, SET_USER_LCELL, reproduce_set_user_lcell)
            RUVE_LOG_DISPATCH(LOGDB_FSYN_LOG_OPERATION_SET_INVERT_OBSERVABLE, SET_INVERT_OBSERVABLE,
                              reproduce_set_invert_observable)
            RUVE_LOG_DISPATCH(LOGDB_FSYN_LOG_OPERATION_CONFIRM_CLKBUF, CONFIRM_CLKBUF, reproduce_confirm_clkbuf)
            RUVE_LOG_DISPATCH(LOGDB_FSYN_LOG_OPERATION_IGNORE_PARTITION_BP_INFO, IGNORE_PARTITION_BP_INFO,
                              reproduce_ignore_partition_bp_info)
#undef RUVE_LOG_DISPATCH
        case LOGDB_FSYN_LOG_OPERATION_STORE_NODE_INFO: {
            auto* e = entry_as<LOGDB_FSYN_LOG_ENTRY_STORE_NODE_INFO>(entry);
            if (!e) return false;
            // m_revision holds what the last REVISION_NUMBER entry said, or INITIAL_REVISION
            // before the first one. Node information under a revision other than REPLAY_REVISION
            // stops the replay with a message to the user, and the stored fields are not
            // interpreted.
            if (m_revision != RUVE_LOG::REPLAY_REVISION) {
                std::unique_ptr<MSG_E> message(MSG_RUVE::E::FSYN_LOG_CREATED_FROM_WRONG_VELTRANE_REVISION());
                if (message) message->post();
                return false;
            }
            return reproduce_store_node_info(e);
        }
        case LOGDB_FSYN_LOG_OPERATION_END_OF_LOG_PRINT:
            // Flushes the waiting cells at the end of a group of entries and lets the next
            // deletion flush again. With nothing waiting the call does nothing.
            insert_new_nodes();
            *insert_pending = true;
            return true;
        case LOGDB_FSYN_LOG_OPERATION_REVISION_NUMBER: {
            auto* e = entry_as<LOGDB_FSYN_LOG_ENTRY_REVISION_NUMBER>(entry);
            // Takes effect for the entries that follow: it decides whether CREATE_ITERM uses its
            // logged index and whether STORE_NODE_INFO is accepted.
            if (e) m_revision = e->m_revision;
            return true;
        }
        // An unknown code is reported and passed over; the replay goes on with the next entry.
        default: RUVE_INTERNAL_ERROR("Unrecognized log entry type"); return true;
    }
}

bool RUVE_LOG::replay_on_adder_pair(LOGDB_FSYN_LOG_ENTRY* entry) {
    // The cases are exactly the kinds flagged TO_ADDER_PAIR in k_kinds. Unlike the default of
    // replay_entry, the default here refuses: the atom exists as an adder pair, and the ordinary
    // handler for a single node must not be used in its place.
    switch (entry->m_type) {
#define RUVE_LOG_ADDER_DISPATCH(KIND, HANDLER)                    \
    case LOGDB_FSYN_LOG_OPERATION_##KIND: {                       \
        auto* e = entry_as<LOGDB_FSYN_LOG_ENTRY_##KIND>(entry);   \
        return e && HANDLER(e);                                   \
    }
        RUVE_LOG_ADDER_DISPATCH(RESET_DELAY_CHAIN, reproduce_reset_delay_chain_for_hs_adder)
        RUVE_LOG_ADDER_DISPATCH(SET_CONNECTED_TO_DELAY_CHAIN, reproduce_set_connected_to_delay_chain_for_hs_adder)
        RUVE_LOG_ADDER_DISPATCH(CLEAR_INVERT, reproduce_clear_invert_for_hs_adder)
        RUVE_LOG_ADDER_DISPATCH(SET_INVERT, reproduce_set_invert_for_hs_adder)
        RUVE_LOG_ADDER_DISPATCH(SET_GLOBAL, reproduce_set_global_for_hs_adder)
        RUVE_LOG_ADDER_DISPATCH(CLEAR_GLOBAL, reproduce_clear_global_for_hs_adder)
        RUVE_LOG_ADDER_DISPATCH(REPLACE_INPUT_TERM_BY_TYPE, reproduce_replace_input_term_by_type_for_hs_adder)
        RUVE_LOG_ADDER_DISPATCH(SET_BOUNDARY_PORT_ID, reproduce_set_boundary_port_id_for_hs_adder)
        RUVE_LOG_ADDER_DISPATCH(DISCONNECT_BOUNDARY_PORT_ID, reproduce_disconnect_boundary_port_id_for_hs_adder)
        RUVE_LOG_ADDER_DISPATCH(SET_ITERM_PROPERTIES, reproduce_set_iterm_properties_for_hs_adder)
#undef RUVE_LOG_ADDER_DISPATCH
        default: RUVE_INTERNAL_ERROR("no adder-pair handler for the entry kind"); return false;
    }
}

// ---------------------------------------------------------------------------
// Name maps
// ---------------------------------------------------------------------------

BPM_BOUNDARY_PORT_MANAGER* RUVE_LOG::replay_boundary_port_manager() {
    // Null when the environment or the manager is absent. The map builders then leave their maps
    // empty, and an IGNORE_PARTITION_BP_INFO entry is accepted without effect.
    RUVE_ENV* env = m_fsyn_api ? m_fsyn_api->get_ruve_env() : nullptr;
    return env ? env->get_boundary_port_manager() : nullptr;
}

void RUVE_LOG::build_bp_name_to_bpid_map() {
    BPM_BOUNDARY_PORT_MANAGER* bpm = replay_boundary_port_manager();
    if (!bpm) return;
    const int count = bpm->get_num_boundary_ports();
    for (int id = 0; id < count; ++id) {
        const int kind = bpm->get_boundary_port_kind(id);
        // Ports of these two kinds stay out of the map, so an entry that names one finds no id for
        // it.
        if (kind == 3 || kind == 4) continue;
        const std::string name = m_fsyn_api->get_boundary_port_name(id);
        if (name.empty()) RUVE_INTERNAL_ERROR("bp_name != \"\"");
        // Plain assignment: if two ports carry the same name, the one with the higher id is kept.
        m_bp_name_to_bpid_map[name] = id;
    }
}

void RUVE_LOG::build_part_name_to_part_id_map() {
    BPM_BOUNDARY_PORT_MANAGER* bpm = replay_boundary_port_manager();
    if (!bpm) return;
    // Partitions have ids from 0 to count - 1 like the boundary ports, but there is no kind filter
    // here. The map serves reproduce_ignore_partition_bp_info.
    const int count = bpm->get_num_partitions();
    for (int id = 0; id < count; ++id) {
        const std::string name = m_fsyn_api->get_partition_name(id);
        if (name.empty()) RUVE_INTERNAL_ERROR("part_name != \"\"");
        m_part_name_to_part_id_map[name] = id;
    }
}

void RUVE_LOG::build_bp_name_to_oterm_map() {
    BPM_BOUNDARY_PORT_MANAGER* bpm = replay_boundary_port_manager();
    if (!bpm || !m_fsyn_api->get_atom_netlist()) return;
    for (CDB_ATOM_NODE* node : *m_fsyn_api->get_atom_netlist()) {
        for (CDB_ATOM_OTERM* oterm : node->get_output_terms()) {
            // A term without fanout is left out, so a boundary port that hangs on such a term
            // cannot be resolved by its name through this map.
            if (!oterm || !oterm->has_fanout()) continue;
            const int bpid = bpm->get_oterm_boundary_port_id(oterm);
            if (bpid == BPM_OPEN) continue;
            // A copy: the recursion does not change the manager's lists, but
            // the list must not be read while anything could.
            const std::vector<int> attached = bpm->get_attached_boundary_port_ids(bpid);
            // The ports attached to the term's own port are entered, and what hangs below them,
            // but not the term's own port itself. With port 7 on the term, 8 and 9 attached to 7,
            // and 10 attached to 9, the names of 8, 10 and 9 are mapped to the term.
            for (int id : attached) build_bp_name_to_oterm_map_recurse(id, oterm);
        }
    }
}

void RUVE_LOG::build_bp_name_to_oterm_map_recurse(int bpid, CDB_ATOM_OTERM* oterm) {
    const bool id_ok = bpid != BPM_OPEN;
    if (!id_ok) RUVE_INTERNAL_ERROR("bpid != BPM_OPEN");
    if (!oterm) RUVE_INTERNAL_ERROR("oterm");
    BPM_BOUNDARY_PORT_MANAGER* bpm = replay_boundary_port_manager();
    if (!bpm || !id_ok || !oterm) return;
    // Attached lists form a tree in a sound manager; a list that leads back
    // to an id on the current path would recurse for ever, so the path is
    // bounded by the number of boundary ports.
    if (m_bp_recursion_depth > bpm->get_num_boundary_ports()) {
        RUVE_INTERNAL_ERROR("boundary-port list cycle");
        return;
    }
    // Raised after the early returns and lowered after the loop, so the counter is back at its old
    // value on each way out. That matters because build_bp_name_to_bpid_map_recurse uses the same
    // counter.
    ++m_bp_recursion_depth;
    const std::vector<int> attached = bpm->get_attached_boundary_port_ids(bpid);
    for (int id : attached) build_bp_name_to_oterm_map_recurse(id, oterm);
    --m_bp_recursion_depth;
    // Entered after the ports below it, so a name that occurs twice on one path ends with the
    // entry of the upper port. The recorded list gets the ids in the same order: 8, 10, 9 in a
    // tree where 8 and 9 are the top ports and 10 hangs under 9.
    m_bp_name_to_oterm_map[m_fsyn_api->get_boundary_port_name(bpid)] = oterm;
    // A reference to the map's slot, which is null when the term is new. The table owns the
    // vector: forget_oterm frees it, and move_recorded_bpids hands it to another term.
    std::vector<int>*& list = m_oterm_to_bpids_map[oterm];
    if (!list) list = new std::vector<int>();
    list->push_back(bpid);
}

void RUVE_LOG::build_bp_name_to_bpid_map_recurse(int bpid) {
    if (bpid == BPM_OPEN) {
        RUVE_INTERNAL_ERROR("bpid != BPM_OPEN");
        return;
    }
    BPM_BOUNDARY_PORT_MANAGER* bpm = replay_boundary_port_manager();
    if (!bpm) return;
    if (m_bp_recursion_depth > bpm->get_num_boundary_ports()) {
        RUVE_INTERNAL_ERROR("boundary-port list cycle");
        return;
    }
    ++m_bp_recursion_depth;
    // The ids below are entered first and bpid last, without the kind filter of
    // build_bp_name_to_bpid_map: whatever hangs in the tree gets an entry.
    const std::vector<int> attached = bpm->get_attached_boundary_port_ids(bpid);
    for (int id : attached) build_bp_name_to_bpid_map_recurse(id);
    --m_bp_recursion_depth;
    const std::string name = m_fsyn_api->get_boundary_port_name(bpid);
    if (name.empty()) RUVE_INTERNAL_ERROR("bp_name != \"\"");
    m_bp_name_to_bpid_map[name] = bpid;
}

// ---------------------------------------------------------------------------
// Lookups
// ---------------------------------------------------------------------------

HDB_INSTANCE_NAME* RUVE_LOG::get_instance_name_from_string(std::string name) {
    HDB_ACTION_PT_INSTANCE* instance = replay_action_point();
    // A pure lookup that makes no name; create_instance_name is the one that does. An empty text
    // is answered with null without asking the instance.
    return instance && !name.empty() ? instance->get_instance_name(name) : nullptr;
}

CDB_ATOM_NODE* RUVE_LOG::get_node_from_string(std::string name) {
    HDB_INSTANCE_NAME* iname = get_instance_name_from_string(name);
    CDB_ATOM_NODE* node = iname ? m_name_id_to_node_map.get(name_id(iname)) : nullptr;
    // The name exists but no atom carries it. If an earlier entry deleted the atom, the reason is
    // recorded here, and that refuses the current entry whatever its handler returns. A name that
    // is unknown altogether leaves no reason.
    if (!node && iname) note_deleted_name(name_id(iname));
    return node;
}

void RUVE_LOG::note_deleted_name(unsigned id) {
    // The first reason of an entry is kept. The lookups call this after they have failed, so an id
    // whose name has been given to a new cell since the deletion does no harm: the map answers
    // first.
    if (m_refusal_reason.empty() && m_deleted_name_ids.count(id))
        m_refusal_reason = "it names an atom that an earlier entry deleted";
}

CDB_ATOM_OTERM* RUVE_LOG::get_oterm_from_string(std::string name) {
    // Three attempts in order: the boundary-port names, the names of output terms, and last the
    // original of a duplicated boundary port. The first hit wins, so a boundary port hides an
    // output term of the same name.
    auto bp = m_bp_name_to_oterm_map.find(name);
    // A null value marks a port whose term was freed; the entry stays in the map and the search
    // goes on with the name itself.
    if (bp != m_bp_name_to_oterm_map.end() && bp->second) return bp->second;
    HDB_INSTANCE_NAME* iname = get_instance_name_from_string(name);
    if (iname)
        if (CDB_ATOM_OTERM* oterm = m_name_id_to_oterm_map.get(name_id(iname))) return oterm;
    // A duplicated boundary port, by the name of its original.
    const std::string alternative = duplicated_bp_original(name);
    if (!alternative.empty()) {
        auto alt = m_bp_name_to_oterm_map.find(alternative);
        if (alt != m_bp_name_to_oterm_map.end() && alt->second) {
            CDB_ATOM_OTERM* oterm = alt->second;
            // Stored under the name that was asked for, so the next lookup hits at once and an
            // entry that needs the term and the id by this name finds both. For "q_dupbp" the term
            // and id of "q_r_dupbp" are copied.
            m_bp_name_to_oterm_map[name] = oterm;
            // Without an id under the alternative name nothing is stored, so
            // the name's id stays unknown (-1).
            auto id = m_bp_name_to_bpid_map.find(alternative);
            if (id != m_bp_name_to_bpid_map.end()) m_bp_name_to_bpid_map[name] = id->second;
            return oterm;
        }
    }
    // Asked last, because a name whose atom is gone may still have been answered by the
    // duplicated-port attempt.
    if (iname) note_deleted_name(name_id(iname));
    return nullptr;
}

int RUVE_LOG::get_bpid_from_bp_name(std::string name) {
    auto it = m_bp_name_to_bpid_map.find(name);
    return it == m_bp_name_to_bpid_map.end() ? -1 : it->second;
}

HDB_ACTION_PT_INSTANCE* RUVE_LOG::replay_action_point() {
    RUVE_ENV* env = m_fsyn_api ? m_fsyn_api->get_ruve_env() : nullptr;
    CMP_FACADE* cmp = env ? env->get_cmp() : nullptr;
    return cmp ? cmp->get_action_point_instance() : nullptr;
}

HDB_INSTANCE_NAME* RUVE_LOG::replay_name_root() {
    HDB_ACTION_PT_INSTANCE* instance = replay_action_point();
    return instance ? instance->get_m_rooted_at() : nullptr;
}

HDB_INSTANCE_NAME* RUVE_LOG::create_instance_name(const std::string& name) {
    // An existing name is used again, which makes the call repeatable: a second entry for the same
    // name gets the same object and so the same id as key in the maps.
    if (HDB_INSTANCE_NAME* existing = get_instance_name_from_string(name)) return existing;
    // Not tested for null: replay_name_root gets its root through the same action point, so a root
    // that passes the test below implies an instance.
    HDB_ACTION_PT_INSTANCE* instance = replay_action_point();
    HDB_INSTANCE_NAME* root = replay_name_root();
    if (!root) {
        RUVE_INTERNAL_ERROR("ap_root");
        return nullptr;
    }
    const std::string prefix = root->get_hpath_to_root();
    if (prefix.empty()) {
        RUVE_INTERNAL_ERROR("!temp_name.empty()");
        return nullptr;
    }
    // The name is created relative to the root, so the root's own path must come off first; left
    // in, it would appear twice in the new name.
    const std::string relative = HDB_HPATH::remove_base_hpath(name, prefix);
    HDB_INSTANCE_NAME* created = HDB_INSTANCE_NAME::create_name(root, relative, 0x1, 0,
                                                                instance->get_source_component_collection(), false);
    if (created) created->set_flag(0x1 | 0x2000);
    return created;
}

void RUVE_LOG::move_boundary_port_id(CDB_ATOM_OTERM* src, CDB_ATOM_OTERM* dst) {
    auto it = m_oterm_to_bpids_map.find(src);
    // A source term without recorded ports is left alone, and the manager is not called for it.
    // The test has to come before move_recorded_bpids, which removes the entry being tested.
    if (it == m_oterm_to_bpids_map.end() || !it->second) return;
    move_recorded_bpids(src, dst);
    m_fsyn_api->move_boundary_port_id(src, dst);
}

void RUVE_LOG::move_recorded_bpids(CDB_ATOM_OTERM* src, CDB_ATOM_OTERM* dst) {
    auto it = m_oterm_to_bpids_map.find(src);
    if (it == m_oterm_to_bpids_map.end() || !it->second || !dst) return;
    // The pointer is taken out before the erase, which removes the table's entry but not the
    // vector. From here on this function is responsible for the list, until it is stored under
    // dst.
    std::vector<int>* list = it->second;
    for (int id : *list) m_bp_name_to_oterm_map[m_fsyn_api->get_boundary_port_name(id)] = dst;
    // Erased before dst is looked up, so that src equal to dst works: the slot is then made anew
    // with null, the delete below does nothing, and the list goes back in. The other way round the
    // list itself would be freed.
    m_oterm_to_bpids_map.erase(it);
    std::vector<int>*& dst_list = m_oterm_to_bpids_map[dst];
    // The list replaces one that dst may already have; that one is freed because the table holds a
    // single vector per term.
    delete dst_list;
    dst_list = list;
}

// ---------------------------------------------------------------------------
// Fanin-cone searches
// ---------------------------------------------------------------------------

namespace {

int first_equal(const std::vector<std::string>& names, const std::string& name) {
    // With duplicates in the list the lowest index is returned, so a later slot of the same name
    // is not filled through this search.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return int(i);
    return -1;
}

}  // namespace

bool RUVE_LOG::recursive_iterm_search(CDB_ATOM_NODE* node, std::vector<std::string>* names,
                                      std::vector<CDB_ATOM_OTERM*>* found, int depth) {
    // Started with depth 0, the search looks at cells on six levels, 0 to 5, and the seventh gives
    // false. The limit also ends the climb in a combinational loop, as no visited set is kept.
    if (depth > 5) return false;
    if (!node || !names || !found) {
        RUVE_INTERNAL_ERROR("node && names && found");
        return false;
    }
    // found runs parallel to names: slot i belongs to names[i]. It is grown to the length of names
    // and not shrunk, so results from cells searched earlier survive.
    if (found->size() < names->size()) found->resize(names->size(), nullptr);
    // A clock buffer this node drives, named in the list.
    for (CDB_ATOM_OTERM* oterm : node->get_output_terms()) {
        if (!oterm) continue;
        for (CDB_ATOM_ITERM* fanout = oterm->get_first_fanout(); fanout; fanout = fanout->get_next_fanout()) {
            CDB_ATOM_NODE* sink = fanout->get_my_node();
            if (!sink || sink->get_atom_type() != CDB_ATOM_DORREL_CLKBUF_ENUM) continue;
            CDB_ATOM_OTERM* out = sink->get_output_term_by_type(DB_CLKBUF_OUT, 0);
            if (!out) continue;
            const int i = first_equal(*names, short_name(out));
            // A hit ends the search at this cell with true, before its inputs are looked at. Names
            // still open at that point stay null in found, so a true result does not by itself
            // mean that each name was found.
            if (i >= 0) {
                (*found)[std::size_t(i)] = out;
                return true;
            }
        }
    }
    // Boundary ports are resolved by name, wherever they sit in the netlist, and overwrite the
    // slot. The input loop below fills empty slots, so for a name known both ways the boundary
    // port's term is kept.
    for (std::size_t i = 0; i < names->size(); ++i) {
        auto bp = m_bp_name_to_oterm_map.find((*names)[i]);
        if (bp != m_bp_name_to_oterm_map.end() && bp->second) (*found)[i] = bp->second;
    }
    bool result = true;
    const bool hs_adder = node->is_lcell_hsadder();
    for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
        if (!iterm || !iterm->is_connected() || !iterm->get_source()) continue;
        // An input at a boundary port is the edge of the region being searched; its source is
        // neither compared nor climbed into, and it does not make the result false.
        if (m_fsyn_api->get_boundary_port_id(iterm) != -1) continue;
        CDB_ATOM_OTERM* source = iterm->get_source();
        const int j = first_equal(*names, short_name(source));
        if (j >= 0) {
            if (!(*found)[std::size_t(j)]) (*found)[std::size_t(j)] = source;
            // A source named in the list is a leaf of the cone, so the cells behind it are not
            // visited.
            continue;
        }
        CDB_ATOM_NODE* n = source->get_my_node();
        if (!n) continue;
        if (hs_adder) {
            // The result is dropped on purpose of the branch: behind a high-speed adder a register
            // that is not in the list, or a too deep cone, does not fail the search. Names found
            // on the way are still written to found.
            recursive_iterm_search(n, names, found, depth + 1);
        } else if ((m_net_util && m_net_util->is_ff(n)) || n->get_atom_type() == CDB_ATOM_DORREL_IO_ENUM) {
            // An unlisted register or IO atom feeds the cone, so the listed names do not close it
            // off. The loop goes on, because later inputs may still match names directly, but no
            // further combinational source is climbed into.
            result = false;
        } else if (result) {
            result = recursive_iterm_search(n, names, found, depth + 1);
        }
    }
    return result;
}

bool RUVE_LOG::get_oterm_from_netlist_search_recursive_iterm_search(CDB_ATOM_NODE* node,
                                                                    std::vector<std::string>* names,
                                                                    std::set<int>* visited,
                                                                    std::vector<CDB_ATOM_OTERM*>* found) {
    // A cell that is not combinational and was not stopped by a listed name means the cone has a
    // leaf outside the list. With inputs a and r, where a is listed and r comes from an unlisted
    // register, the call for the register returns false and so does the whole cell.
    if (!node || !node->is_lcell_comb()) return false;
    // Marked before the inputs are followed, so a combinational loop comes back to a marked cell
    // and ends. The set also keeps shared logic from being searched twice.
    visited->insert(node->get_id());
    bool result = true;
    for (CDB_ATOM_ITERM* iterm : node->get_input_terms()) {
        if (!iterm || !iterm->is_connected() || !iterm->get_source()) continue;
        CDB_ATOM_OTERM* source = iterm->get_source();
        const int j = first_equal(*names, short_name(source));
        if (j >= 0) {
            // The caller gives found a fixed length, so a name beyond it still stops the climb but
            // has no slot to be stored in.
            if (std::size_t(j) < found->size()) (*found)[std::size_t(j)] = source;
            continue;
        }
        // The recursive call stands before the && with the old result, so each branch is searched
        // and its names recorded even after another branch has failed.
        CDB_ATOM_NODE* n = source->get_my_node();
        if (n && !visited->count(n->get_id()))
            result = get_oterm_from_netlist_search_recursive_iterm_search(n, names, visited, found) && result;
    }
    return result;
}

CDB_ATOM_OTERM* RUVE_LOG::get_oterm_from_netlist_search(DB_OUTPUT_PORT_TYPE port, std::vector<std::string>* names) {
    // Identifies a combinational cell by what feeds it, for when its name cannot be used: a cell
    // qualifies if the listed names close off its cone and each real name was met in it. The whole
    // netlist is searched on each call, so the cost grows with its size.
    if (!names || !m_fsyn_api || !m_fsyn_api->get_atom_netlist()) return nullptr;
    CDB_ATOM_NODE* candidate = nullptr;
    int candidates = 0;
    for (CDB_ATOM_NODE* node : *m_fsyn_api->get_atom_netlist()) {
        if (!node->is_lcell_comb()) continue;
        // Fresh for each candidate: names found in the cone of another cell must not count for
        // this one.
        std::set<int> visited;
        std::vector<CDB_ATOM_OTERM*> found(11, nullptr);
        if (!get_oterm_from_netlist_search_recursive_iterm_search(node, names, &visited, &found)) continue;
        bool all = true;
        for (std::size_t i = 0; i < names->size() && i < 11; ++i) {
            const std::string& n = (*names)[i];
            // Constants, open inputs and empty slots have no source term to find, so a null slot
            // is correct for them.
            if (n.empty() || n == "VCC" || n == "GND" || n == "DISCONNECT") continue;
            if (!found[i]) all = false;
        }
        if (!all) continue;
        candidate = node;
        ++candidates;
    }
    // The match must be unique. With two cells fed by the same signals there is no telling which
    // one is meant, and null is returned as it is for no match.
    if (candidates != 1) return nullptr;
    // A request for the shared output is answered with the cell's combinational output; other port
    // types are passed through.
    const DB_OUTPUT_PORT_TYPE asked = port == DB_SHARE_OUT ? DB_COMB_OUT : port;
    return candidate->get_output_term_by_type(asked, 0);
}

// ---------------------------------------------------------------------------
// Terminal and node edits
// ---------------------------------------------------------------------------

bool RUVE_LOG::is_replay_logging() const {
    // True when edits are being logged again during the replay. Handlers that change a term or
    // node directly, such as reproduce_set_invert, ask this and write the entry themselves; those
    // that edit through the wrapper or the net utility do not ask.
    RUVE_CDB_INTERFACE* wrapper = m_fsyn_api ? m_fsyn_api->get_fsyn_cdb_interface() : nullptr;
    return wrapper && wrapper->is_logging();
}

RUVE_CDB_INTERFACE* RUVE_LOG::replay_wrapper() const {
    return m_fsyn_api ? m_fsyn_api->get_fsyn_cdb_interface() : nullptr;
}

// The node an entry names; null after the internal error `what`, or, for a
// name whose atom an earlier entry deleted, after the refusal reason alone
// (bad input, not a failed check).
CDB_ATOM_NODE* RUVE_LOG::replay_node(const std::string& name, const char* what) {
    CDB_ATOM_NODE* node = get_node_from_string(name);
    if (!node && m_refusal_reason.empty()) ruve_report_internal_error(what, __FILE__, __LINE__);
    return node;
}

// The input term (port type, index) of a node; null after the internal
// error "iterm".
CDB_ATOM_ITERM* RUVE_LOG::replay_iterm(CDB_ATOM_NODE* node, int port_type, int index) {
    CDB_ATOM_ITERM* iterm = node ? node->get_input_term_by_type(DB_INPUT_PORT_TYPE(port_type), index) : nullptr;
    if (!iterm) RUVE_INTERNAL_ERROR("iterm");
    return iterm;
}

bool RUVE_LOG::reproduce_create_iterm(LOGDB_FSYN_LOG_ENTRY_CREATE_ITERM* entry) {
    CDB_ATOM_NODE* node = replay_node(entry->m_node_name, "node");
    if (!node) return false;
    RUVE_DEBUG.msg(100, "Reproducing create iterm %s %d", entry->m_node_name.c_str(), entry->m_port_type);
    RUVE_CDB_INTERFACE* wrapper = replay_wrapper();
    if (!RUVE_CHECK(wrapper) || !RUVE_CHECK(m_net_util)) return false;
    // The index goes through the revision rule, so in an old log the term of index 0 is replaced
    // whatever index was written.
    const unsigned short index = static_cast<unsigned short>(logged_iterm_index(m_revision, entry->m_port_index));
    const DB_INPUT_PORT_TYPE port = DB_INPUT_PORT_TYPE(entry->m_port_type);
    // An existing term in this position is removed first, so the entry ends with a fresh,
    // unconnected term. The position is asked once more before creating, so that a second term is
    // not put beside one that is still there.
    if (CDB_ATOM_ITERM* old = node->get_input_term_by_type(port, index)) m_net_util->delete_iterm(old);
    if (!node->get_input_term_by_type(port, index))
        wrapper->fsyn_create_new_iterm(MEM_MANAGER::get_default_segment(), nullptr, node, port, index);
    return true;
}

bool RUVE_LOG::reproduce_create_oterm(LOGDB_FSYN_LOG_ENTRY_CREATE_OTERM* entry) {
    CDB_ATOM_NODE* node = replay_node(entry->m_node_name, "node");
    if (!node) return false;
    RUVE_DEBUG.msg(100, "Reproducing create oterm %s %d", entry->m_node_name.c_str(), entry->m_port_type);
    RUVE_CDB_INTERFACE* wrapper = replay_wrapper();
    if (!RUVE_CHECK(wrapper)) return false;
    const DB_OUTPUT_PORT_TYPE port = DB_OUTPUT_PORT_TYPE(entry->m_port_type);
    if (node->get_output_term_by_type(port, 0)) {
        // A second term of the port would corrupt the node's table: the
        // entry is passed over after the error.
        RUVE_INTERNAL_ERROR("node->get_output_term_by_type(port_type) == NULL");
        return true;
    }
    // Made before the term, so that a failure here leaves the node without a nameless term. A name
    // that exists already is used again.
    HDB_INSTANCE_NAME* name = create_instance_name(entry->m_oterm_name);
    if (!name) {
        RUVE_INTERNAL_ERROR("oterm_name");
        return false;
    }
    CDB_ATOM_OTERM* oterm = wrapper->fsyn_create_new_oterm(MEM_MANAGER::get_default_segment(), nullptr, node, port, name);
    // Without this mapping later entries that name the new output, as a source for example, could
    // not find it: the map was built before the replay started.
    if (oterm) m_name_id_to_oterm_map[name_id(name)] = oterm;
    return true;
}

void RUVE_LOG::convert_belvick_lutmask_to_dorrel_lutmask(CDB_LUTMASK& mask, bool split, bool first_four) {
    // first_four wins over split when both are set. Otherwise a split mask is treated as two
    // separate four-input tables, and a plain mask has each of its inputs inverted.
    if (first_four) {
        for (int k = 0; k < 4; ++k) mask.invert_input(k);
    } else if (split) {
        // The two tables sit in bits 0 to 15 and 32 to 47. For the value 0x0000BBBB0000AAAA low
        // gets 0xAAAA and high gets 0xBBBB; each is inverted by itself and put back in its place.
        // Bits 16 to 31 and 48 to 63 are zero in the rebuilt value.
        const uint64_t value = mask.get_value();
        CDB_LUTMASK low(4, value & 0xFFFFu);
        CDB_LUTMASK high(4, (value >> 32) & 0xFFFFu);
        for (int k = 0; k < 4; ++k) {
            low.invert_input(k);
            high.invert_input(k);
        }
        mask.set_value(mask.get_num_inputs(), (low.get_value() & 0xFFFFu) | ((high.get_value() & 0xFFFFu) << 32));
    } else {
        const int inputs = mask.get_num_inputs();
        for (int k = 0; k < inputs; ++k) mask.invert_input(k);
    }
}

bool RUVE_LOG::reproduce_set_lutmask(LOGDB_FSYN_LOG_ENTRY_SET_LUTMASK* entry) {
    CDB_ATOM_NODE* node = get_node_from_string(entry->m_node_name);
    if (!node || !node->is_lcell_comb()) {
        // A name of a deleted atom has already left its reason, and that is bad input; the
        // internal error is kept for the remaining cases.
        if (m_refusal_reason.empty()) RUVE_INTERNAL_ERROR("node && node->is_lcell_comb()");
        return false;
    }
    RUVE_DEBUG.msg(100, "Reproducing set lutmask %s", entry->m_node_name.c_str());
    RUVE_CDB_INTERFACE* wrapper = replay_wrapper();
    if (!RUVE_CHECK(wrapper) || !RUVE_CHECK(m_net_util)) return false;
    CDB_LUTMASK mask(6, entry->m_lutmask);
    // Must be worked out on the node as it stands, since the conversion depends on how the cell
    // uses its inputs, not on anything in the entry. A term on the G input has the same effect as
    // extended mode.
    const bool first_four = m_net_util->is_in_extended_mode(node) || node->get_input_term_by_type(DB_DATA_G, 0);
    convert_belvick_lutmask_to_dorrel_lutmask(mask, m_net_util->is_in_arithmetic_mode(node), first_four);
    // The carry and sum masks are written through the wrapper, and modify_atom follows to report
    // the changed atom; the normal mask goes through the net utility. A type that is none of the
    // three is reported and then handled as the sum mask.
    switch (entry->m_lutmask_type) {
        case LOGDB_FSYN_LOG_ENTRY_SET_LUTMASK::NORMAL:
            m_net_util->use_m_fsyn_cdb_interface_fsyn_set_lutmask(node, mask, entry->m_flag);
            break;
        case LOGDB_FSYN_LOG_ENTRY_SET_LUTMASK::CARRY:
            wrapper->fsyn_set_carry_lutmask(node, mask, entry->m_flag);
            m_fsyn_api->modify_atom(node);
            break;
        default:
            if (entry->m_lutmask_type != LOGDB_FSYN_LOG_ENTRY_SET_LUTMASK::SUM)
                RUVE_INTERNAL_ERROR("lutmask_type == LOGDB_FSYN_LOG_ENTRY_SET_LUTMASK::SUM");
            wrapper->fsyn_set_sum_lutmask(node, mask, entry->m_flag);
            m_fsyn_api->modify_atom(node);
            break;
    }
    return true;
}

bool RUVE_LOG::reproduce_set_usage_as(LOGDB_FSYN_LOG_ENTRY_SET_USAGE_AS* entry) {
    RUVE_DEBUG.msg(100, "Reproducing set usage as %s", entry->m_node_name.c_str());
    // SET_USAGE_AS has no pair flag in k_kinds, so replay_entry sends it here even for the name of
    // an adder pair, and this is where that is noticed.
    if (m_hs_adder_names.count(entry->m_node_name)) RUVE_INTERNAL_ERROR("Can't handle hs adder nodes in this function");
    CDB_ATOM_NODE* node = replay_node(entry->m_node_name, "node");
    CDB_ATOM_ITERM* iterm = node ? replay_iterm(node, entry->m_port_type, entry->m_port_index) : nullptr;
    if (!iterm) return false;
    iterm->set_usage_as(DB_INPUT_PORT_TYPE(entry->m_new_port_type));
    if (is_replay_logging()) log_set_usage_as(iterm, DB_INPUT_PORT_TYPE(entry->m_new_port_type));
    return true;
}

bool RUVE_LOG::reproduce_reset_delay_chain(LOGDB_FSYN_LOG_ENTRY_RESET_DELAY_CHAIN* entry) {
    CDB_ATOM_NODE* node = replay_node(entry->m_node_name, "node");
    if (!node) return false;
    RUVE_DEBUG.msg(100, "Reproducing reset delay chain %s %d", entry->m_node_name.c_str(), entry->m_port_type);
    CDB_ATOM_ITERM* iterm = replay_iterm(node, entry->m_port_type, entry->m_port_index);
    RUVE_CDB_INTERFACE* wrapper = replay_wrapper();
    if (!iterm || !RUVE_CHECK(wrapper)) return false;
    // The entry carries no chain of its own; the pad-to-core chain is the one edited here and in
    // the other delay-chain handlers.
    wrapper->fsyn_reset_delay_chain(iterm, DB_PAD_TO_CORE);
    return true;
}

bool RUVE_LOG::reproduce_set_connected_to_delay_chain(LOGDB_FSYN_LOG_ENTRY_SET_CONNECTED_TO_DELAY_CHAIN* entry) {
    CDB_ATOM_NODE* node = replay_node(entry->m_node_name, "node");
    if (!node) return false;
    RUVE_DEBUG.msg(100, "Reproducing set connected to delay chain %s %d", entry->m_node_name.c_str(),
                   entry->m_port_type);
    CDB_ATOM_ITERM* iterm = replay_iterm(node, entry->m_port_type, entry->m_port_index);
    RUVE_CDB_INTERFACE* wrapper = replay_wrapper();
    if (!iterm || !RUVE_CHECK(wrapper)) return false;
    wrapper->fsyn_set_connected_to_delay_chain(iterm, DB_PAD_TO_CORE, entry->m_value);
    return true;
}

bool RUVE_LOG::reproduce_clear_invert(LOGDB_FSYN_LOG_ENTRY_CLEAR_INVERT* entry) {
    RUVE_DEBUG.msg(100, "Reproducing clear invert %s", entry->m_node_name.c_str());
    CDB_ATOM_NODE* node = replay_node(entry->m_node_name, "node");
    if (!node) return false;
    CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(DB_INPUT_PORT_TYPE(entry->m_port_type), entry->m_port_index);
    // Refused without an internal error, unlike the sibling handlers, which look the term up
    // through replay_iterm.
    if (!iterm) return false;
    // An input that is not inverted is left as it is and nothing is logged, so a second log
    // written during the replay carries no entry without effect. The entry itself still counts as
    // applied.
    if (iterm->is_inverted()) {
        if (is_replay_logging()) log_clear_invert(iterm);
        iterm->clear_invert();
    }
    return true;
}

bool RUVE_LOG::reproduce_set_invert(LOGDB_FSYN_LOG_ENTRY_SET_INVERT* entry) {
    RUVE_DEBUG.msg(100, "Reproducing set invert %s", entry->m_node_name.c_str());
    CDB_ATOM_NODE* node = replay_node(entry->m_node_name, "node");
    CDB_ATOM_ITERM* iterm = node ? replay_iterm(node, entry->m_port_type, entry->m_port_index) : nullptr;
    if (!iterm) return false;
    if (is_replay_logging()) log_set_invert(iterm);
    iterm->set_invert();
    return true;
}

bool RUVE_LOG::reproduce_set_global(LOGDB_FSYN_LOG_ENTRY_SET_GLOBAL* entry) {
    CDB_ATOM_NODE* node = replay_node(entry->m_node_name, "node");
    if (!node) return false;
    RUVE_DEBUG.msg(100, "Reproducing set global %s %d", entry->m_node_name.c_str(), entry->m_port_type);
    CDB_ATOM_ITERM* iterm = replay_iterm(node, entry->m_port_type, entry->m_port_index);
    if (!iterm) return false;
    // The same type again is neither set nor logged. reproduce_clear_global below makes no such
    // test and logs each time.
    if (iterm->get_global_type() != entry->m_global_type) {
        if (is_replay_logging()) log_set_global(iterm, CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM(entry->m_global_type));
        iterm->set_global_type(entry->m_global_type);
    }
    return true;
}

bool RUVE_LOG::reproduce_clear_global(LOGDB_FSYN_LOG_ENTRY_CLEAR_GLOBAL* entry) {
    CDB_ATOM_NODE* node = replay_node(entry->m_node_name, "node");
    if (!node) return false;
    RUVE_DEBUG.msg(100, "Reproducing clear global %s %d", entry->m_node_name.c_str(), entry->m_port_type);
    CDB_ATOM_ITERM* iterm = replay_iterm(node, entry->m_port_type, entry->m_port_index);
    if (!iterm) return false;
    if (is_replay_logging()) log_clear_global(iterm);
    iterm->clear_global_type();
    return true;
}

bool RUVE_LOG::reproduce_replace_input_term_by_type(LOGDB_FSYN_LOG_ENTRY_REPLACE_INPUT_TERM_BY_TYPE* entry) {
    CDB_ATOM_NODE* node = get_node_from_string(entry->m_node_name);
    if (!node) {
        RUVE_DEBUG.msg(1, "Can't find the node %s", entry->m_node_name.c_str());
        // The text goes into the refusal message the user sees; a missing atom here counts as a
        // log that does not fit the netlist, not as a failed check.
        return refuse("the atom " + entry->m_node_name + " is not in the netlist");
    }
    RUVE_DEBUG.msg(100, "Reproducing replace input term by type %s %d", entry->m_node_name.c_str(),
                   entry->m_port_type);
    if (!RUVE_CHECK(m_net_util)) return false;
    CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(DB_INPUT_PORT_TYPE(entry->m_port_type), 0);
    if (!iterm) {
        // A register whose term is gone already is left as it is.
        if (m_net_util->is_ff(node)) return true;
        RUVE_INTERNAL_ERROR("iterm");
        return false;
    }
    // The term leaves its source before it is replaced, so that the source does not keep a fanout
    // to the replaced term. A term that is already open skips this step.
    if (RUVE_NET_UTIL::is_connected(iterm))
        m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
    m_net_util->use_m_fsyn_cdb_interface_replace_input_term_by_type(node, nullptr, iterm->get_any_usage_as());
    return true;
}

bool RUVE_LOG::reproduce_remove_unordered_fanout_term(LOGDB_FSYN_LOG_ENTRY_REMOVE_UNORDERED_FANOUT_TERM* entry) {
    CDB_ATOM_NODE* node = replay_node(entry->m_node_name, "node");
    if (!node) return false;
    const DB_OUTPUT_PORT_TYPE port = DB_OUTPUT_PORT_TYPE(entry->m_port_type);
    if (is_replay_logging()) log_remove_unordered_fanout_term(node, port, entry->m_port_index);
    if (CDB_ATOM_OTERM* oterm = node->get_output_term_by_type(port, entry->m_port_index)) {
        // Before the removal, because forget_oterm looks the tables up by the term's address,
        // which must still be valid. A node that has no such output is accepted unchanged.
        forget_oterm(oterm);
        CDB_NET::remove_type_unsafe_unordered_fanout_term(node, oterm);
    }
    return true;
}

bool RUVE_LOG::reproduce_set_iterm_properties(LOGDB_FSYN_LOG_ENTRY_SET_ITERM_PROPERTIES* entry) {
    CDB_ATOM_NODE* node = replay_node(entry->m_node_name, "node");
    if (!node) return false;
    RUVE_DEBUG.msg(100, "Reproducing set iterm properties %s %d", entry->m_node_name.c_str(), entry->m_port_type);
    CDB_ATOM_ITERM* iterm = replay_iterm(node, entry->m_port_type, entry->m_port_index);
    RUVE_CDB_INTERFACE* wrapper = replay_wrapper();
    if (!iterm || !RUVE_CHECK(wrapper)) return false;
    wrapper->fsyn_set_iterm_properties(iterm, entry->m_invert, CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM(entry->m_global_type),
                                       DB_PAD_TO_CORE, entry->m_connected_to_delay_chain, entry->m_use_delay_chain,
                                       entry->m_delay_chain_index, entry->m_user_delay_chain);
    return true;
}

// The node of a MAC port entry; null after the internal error "node".  A
// node of another kind is reported and used.
CDB_ATOM_NODE* RUVE_LOG::replay_mac_node(const std::string& name) {
    CDB_ATOM_NODE* mac = replay_node(name, "node");
    if (mac && !(mac->is_mac_mult() || mac->is_mac_out())) RUVE_INTERNAL_ERROR("mac->is_mac_mult() || mac->is_mac_out()");
    // The wrapper is tested here together with the node, which is why the MAC handlers below call
    // replay_wrapper() without a test of their own.
    return mac && replay_wrapper() ? mac : nullptr;
}

// The MAC port handlers share this shape and differ in the setting and in the direction of the
// port. The port type is stored as a plain number in the entry and converted to the input or
// output enumeration that fits.
bool RUVE_LOG::reproduce_set_output_port_clock(LOGDB_FSYN_LOG_ENTRY_SET_OUTPUT_PORT_CLOCK* entry) {
    CDB_ATOM_NODE* mac = replay_mac_node(entry->m_node_name);
    if (!mac) return false;
    replay_wrapper()->fsyn_set_output_port_clock(mac, DB_OUTPUT_PORT_TYPE(entry->m_port_type), entry->m_value);
    return true;
}

bool RUVE_LOG::reproduce_set_output_port_clear(LOGDB_FSYN_LOG_ENTRY_SET_OUTPUT_PORT_CLEAR* entry) {
    CDB_ATOM_NODE* mac = replay_mac_node(entry->m_node_name);
    if (!mac) return false;
    replay_wrapper()->fsyn_set_output_port_clear(mac, DB_OUTPUT_PORT_TYPE(entry->m_port_type), entry->m_value);
    return true;
}

bool RUVE_LOG::reproduce_set_input_port_clock(LOGDB_FSYN_LOG_ENTRY_SET_INPUT_PORT_CLOCK* entry) {
    CDB_ATOM_NODE* mac = replay_mac_node(entry->m_node_name);
    if (!mac) return false;
    replay_wrapper()->fsyn_set_input_port_clock(mac, DB_INPUT_PORT_TYPE(entry->m_port_type), entry->m_value);
    return true;
}

bool RUVE_LOG::reproduce_set_input_port_clear(LOGDB_FSYN_LOG_ENTRY_SET_INPUT_PORT_CLEAR* entry) {
    CDB_ATOM_NODE* mac = replay_mac_node(entry->m_node_name);
    if (!mac) return false;
    replay_wrapper()->fsyn_set_input_port_clear(mac, DB_INPUT_PORT_TYPE(entry->m_port_type), entry->m_value);
    return true;
}

bool RUVE_LOG::reproduce_set_input_port_width(LOGDB_FSYN_LOG_ENTRY_SET_INPUT_PORT_WIDTH* entry) {
    CDB_ATOM_NODE* mac = replay_mac_node(entry->m_node_name);
    if (!mac) return false;
    replay_wrapper()->fsyn_set_input_port_width(mac, DB_INPUT_PORT_TYPE(entry->m_port_type), entry->m_value);
    return true;
}

bool RUVE_LOG::reproduce_clear_atom_constraints(LOGDB_FSYN_LOG_ENTRY_CLEAR_ATOM_CONSTRAINTS* entry) {
    CDB_ATOM_NODE* node = replay_node(entry->m_node_name, "node");
    RUVE_ENV* env = m_fsyn_api->get_ruve_env();
    if (!node || !RUVE_CHECK(env)) return false;
    env->clear_atom_constraints(node);
    return true;
}

bool RUVE_LOG::reproduce_copy_atom_location_constraints(LOGDB_FSYN_LOG_ENTRY_COPY_ATOM_LOCATION_CONSTRAINTS* entry) {
    CDB_ATOM_NODE* node = replay_node(entry->m_node_name, "node");
    // Looked up after the first node was found, so an entry with two bad names gives one report,
    // for the first of them.
    CDB_ATOM_NODE* other = node ? replay_node(entry->m_other_node_name, "other_node") : nullptr;
    RUVE_ENV* env = m_fsyn_api->get_ruve_env();
    if (!other || !RUVE_CHECK(env)) return false;
    env->copy_atom_location_constraints(other, node, 0, 0);
    return true;
}

bool RUVE_LOG::reproduce_copy_oterm_timing_assignments(LOGDB_FSYN_LOG_ENTRY_COPY_OTERM_TIMING_ASSIGNMENTS* entry) {
    HDB_INSTANCE_NAME* source = get_instance_name_from_string(entry->m_source_name);
    HDB_INSTANCE_NAME* target = get_instance_name_from_string(entry->m_new_name);
    // Works on names, not on atoms, and accepts names it cannot find: the assignments are then not
    // copied and the entry still counts as applied. The name of a deleted atom does not refuse the
    // entry either, since no atom lookup is made.
    if (source && target) m_fsyn_api->copy_oterm_timing_assignment(source, target);
    return true;
}

bool RUVE_LOG::reproduce_set_user_lcell(LOGDB_FSYN_LOG_ENTRY_SET_USER_LCELL* entry) {
    CDB_ATOM_NODE* node = replay_node(entry->m_node_name, "node");
    if (!node) return false;
    node->set_user_lcell(true);
    if (is_replay_logging()) log_set_user_lcell(node);
    return true;
}

bool RUVE_LOG::reproduce_set_invert_observable(LOGDB_FSYN_LOG_ENTRY_SET_INVERT_OBSERVABLE* entry) {
    CDB_ATOM_NODE* node = replay_node(entry->m_node_name, "atom_node");
    if (!node) return false;
    CDB_ATOM_OTERM* oterm = node->get_output_term_by_type(DB_OUTPUT_PORT_TYPE(entry->m_port_type), 0);
    if (!oterm) {
        RUVE_INTERNAL_ERROR("oterm");
        return false;
    }
    oterm->set_invert_observable(true);
    if (is_replay_logging()) log_set_invert_observable(oterm);
    return true;
}

// ---------------------------------------------------------------------------
// New nodes, deletions and clean-up
// ---------------------------------------------------------------------------

bool RUVE_LOG::reproduce_insert_atom(LOGDB_FSYN_LOG_ENTRY_INSERT_ATOM* entry) {
    // The cell is made and mapped here but does not enter the netlist yet: it waits in
    // m_new_nodes_to_insert until insert_new_nodes runs, at the next flushing deletion or
    // END_OF_LOG_PRINT.
    RUVE_DEBUG.msg(100, "Reproducing insert atom %s", entry->m_node_name.c_str());
    // Everything the entry needs, before anything is made.
    HDB_INSTANCE_NAME* name = create_instance_name(entry->m_node_name);
    if (!name) {
        RUVE_INTERNAL_ERROR("new_node_name");
        return false;
    }
    CDB_ATOM_OTERM* ref_oterm = get_oterm_from_string(entry->m_ref_name);
    if (!ref_oterm) {
        RUVE_DEBUG.msg(1, "Unable to find the oterm %s", entry->m_ref_name.c_str());
        return refuse("its reference output " + entry->m_ref_name + " is not in the netlist");
    }
    CDB_ATOM_NODE* ref_node = ref_oterm->get_my_node();
    if (!ref_node) {
        RUVE_DEBUG.msg(1, "Unable to find the node %s", entry->m_ref_name.c_str());
        return false;
    }
    RUVE_CDB_INTERFACE* wrapper = replay_wrapper();
    if (!RUVE_CHECK(wrapper)) return false;
    CDB_ATOM_NODE* node = entry->m_is_comb ? create_new_comb_node(name) : create_new_ff_node(name);
    if (!node) {
        RUVE_INTERNAL_ERROR("new_node");
        return false;
    }
    // The new cell takes the position of its reference atom but not its place within it: a
    // reference at x 12, y 7, sub 3 gives 12, 7, -1. Without a chip map, or with an unplaced
    // reference, no location is set.
    if (RUVE_CHIP_MAP* chip_map = m_fsyn_api->get_fsyn_chip_map()) {
        RUVE_LOC loc;
        loc.x_loc = loc.y_loc = loc.sub_loc = loc.saved_info_index = -1;
        if (chip_map->get_node_location(ref_node->get_id(), &loc) && loc.x_loc != -1) {
            RUVE_LOC at;
            at.x_loc = loc.x_loc;
            at.y_loc = loc.y_loc;
            at.sub_loc = -1;
            at.saved_info_index = -1;
            chip_map->set_node_location(node->get_id(), at);
        }
    }
    const unsigned id = name_id(name);
    if (RUVE_LOG_NEW_NODE_TO_INSERT* queued = m_new_nodes_to_insert.lookup(id)) {
        // The later entry of the name wins; the cell of the earlier one
        // never reaches the netlist and is freed (its terms leave their
        // connections).
        if (queued->m_new_node && queued->m_new_node != node) {
            // Copied out of the queue first, because forget_node erases the queue entry that
            // queued points to. The tables must be cleared before the release, while the cell's
            // terms can still be read.
            CDB_ATOM_NODE* earlier = queued->m_new_node;
            forget_node(earlier);
            earlier->release();
        }
    }
    m_new_nodes_to_insert[id] = RUVE_LOG_NEW_NODE_TO_INSERT{node, ref_node, entry->m_flag};
    // Mapped at once, so that the entries after this one can describe and connect the cell while
    // it waits. It also replaces what forget_node dropped when an earlier cell of the same name
    // was discarded.
    m_name_id_to_node_map[id] = node;
    if (!entry->m_is_comb) {
        // Port 5 is the active-low clear: tied to VCC the register is never
        // cleared until a connection entry says otherwise.
        CDB_ATOM_ITERM* clear =
            wrapper->fsyn_create_new_iterm(MEM_MANAGER::get_default_segment(), nullptr, node, DB_CLEAR, 0);
        if (clear) wrapper->fsyn_set_vcc(clear);
    }
    return true;
}

void RUVE_LOG::insert_new_nodes() {
    for (auto it = m_new_nodes_to_insert.begin(); it != m_new_nodes_to_insert.end(); ++it) {
        const RUVE_LOG_NEW_NODE_TO_INSERT& n = it->m_value;
        if (!n.m_new_node) continue;
        RUVE_RDB_TABLE_ACTION_ENUM action = RUVE_RDB_TABLE_ACTION_NEW;
        DB_OUTPUT_PORT_TYPE port = DB_MAX_OUTPUT_PORT_TYPE;
        // The flag marks a duplicate of the reference atom, and the port then tells which output
        // it stands for. For a new cell, or a duplicate without a primary output,
        // DB_MAX_OUTPUT_PORT_TYPE stands for no port.
        if (n.m_flag) {
            action = RUVE_RDB_TABLE_ACTION_DUPLICATE;
            CDB_ATOM_OTERM* primary = n.m_new_node->get_primary_output_term();
            port = primary ? primary->get_any_usage_as() : DB_MAX_OUTPUT_PORT_TYPE;
        }
        m_fsyn_api->insert_atom(n.m_new_node, n.m_ref_node, action, port, true, nullptr);
    }
    // The netlist has the cells from here on. Left in the queue they would be inserted a second
    // time at the next flush.
    m_new_nodes_to_insert.clear();
}

bool RUVE_LOG::reproduce_delete_atom(LOGDB_FSYN_LOG_ENTRY_DELETE_ATOM* entry) {
    // Works in three passes over the named outputs: resolve and test, open the fanouts, then
    // delete the nodes. A deletion in the first pass could free a node that a later name of the
    // same entry still refers to.
    if (!RUVE_CHECK(m_net_util)) return false;
    // The terms and their nodes, and the abandon test for all of them before
    // anything is disconnected, so that an abandoned entry changes nothing.
    std::vector<CDB_ATOM_OTERM*> oterms;
    std::vector<CDB_ATOM_NODE*> nodes;
    for (const std::string& name : entry->m_output_names) {
        CDB_ATOM_OTERM* oterm = get_oterm_from_string(name);
        CDB_ATOM_NODE* node = oterm ? oterm->get_my_node() : nullptr;
        // A name without an atom is skipped and the others are still handled. If the name belongs
        // to an atom deleted by an earlier entry, the lookup has recorded a reason and the driver
        // refuses the entry.
        if (!node) continue;
        RUVE_DEBUG.msg(100, "Reproducing delete atom %s", name.c_str());
        if (node->is_lcell_comb() && oterm->has_fanout()) {
            const DB_OUTPUT_PORT_TYPE usage = oterm->get_any_usage_as();
            // Fanout on the carry or share output does not hold the deletion up; on another output
            // of a combinational cell it means the cell is still in use. The whole entry is then
            // dropped, but it returns true, so the replay goes on. Registers are not tested.
            if (usage != DB_CARRY_OUT && usage != DB_SHARE_OUT) {
                RUVE_DEBUG.msg(100, "Warning:  Node to be deleted still has fanout");
                return true;
            }
        }
        oterms.push_back(oterm);
        // An atom can appear once for each of its outputs. It is kept once, as a second
        // delete_node on it would work on a freed atom.
        if (std::find(nodes.begin(), nodes.end(), node) == nodes.end()) nodes.push_back(node);
    }
    for (CDB_ATOM_OTERM* oterm : oterms) {
        CDB_ATOM_NODE* node = oterm->get_my_node();
        const bool comb = node->is_lcell_comb();
        const bool ff = !comb && m_net_util->is_ff(node);
        if (!comb && !ff) continue;
        for (CDB_ATOM_ITERM* fanout : oterm->get_fanouts()) {
            m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(fanout, CDB_NET_ITERM::CONNECT_OPEN);
            // The inputs a deleted register drove are tied to ground; those of a combinational
            // cell are left open.
            if (ff) replay_wrapper()->fsyn_set_gnd(fanout);
        }
    }
    for (CDB_ATOM_NODE* node : nodes) delete_node(node);
    return true;
}

void RUVE_LOG::forget_oterm(CDB_ATOM_OTERM* oterm, std::set<unsigned>* dropped) {
    if (!oterm) return;
    m_name_id_to_oterm_map.drop(oterm, dropped);
    // The boundary-port tables must not keep the address of a freed term.
    auto list = m_oterm_to_bpids_map.find(oterm);
    if (list != m_oterm_to_bpids_map.end()) {
        delete list->second;
        m_oterm_to_bpids_map.erase(list);
    }
    // The names stay in the map with a null term. The lookups test the value for that reason, and
    // move_recorded_bpids can give such a name a term again.
    if (!m_bp_name_to_oterm_map.empty())
        for (auto& kv : m_bp_name_to_oterm_map)
            if (kv.second == oterm) kv.second = nullptr;
}

void RUVE_LOG::forget_node(CDB_ATOM_NODE* node) {
    // Has to run while the node is still alive, since it walks the node's output terms. The
    // callers in this part of the replay free the atom right afterwards.
    if (!node) return;
    // Every name mapped onto the node or one of its terms, whatever name the
    // handler that mapped it used (a constant cell is mapped under the name
    // of the cell it stands for).
    m_name_id_to_node_map.drop(node, &m_deleted_name_ids);
    for (CDB_ATOM_OTERM* oterm : node->get_output_terms()) forget_oterm(oterm, &m_deleted_name_ids);
    // A cell still waiting for insertion is freed with the node: it must not
    // reach the netlist later.  A waiting cell placed next to the node has
    // lost its reference: the replay cannot go on.
    std::vector<unsigned> freed;
    // The keys to remove are collected and erased after the walk, so the table is not changed
    // under its own iterator.
    for (auto it = m_new_nodes_to_insert.begin(); it != m_new_nodes_to_insert.end(); ++it) {
        RUVE_LOG_NEW_NODE_TO_INSERT& queued = it->m_value;
        if (queued.m_new_node == node) {
            freed.push_back(it->m_key);
        } else if (queued.m_ref_node == node) {
            // The pointer would refer to a freed atom otherwise. Clearing it is not enough for the
            // insertion to go on, so the reason makes the driver refuse the entry even though the
            // deleting handler returns true.
            queued.m_ref_node = nullptr;
            if (m_refusal_reason.empty())
                m_refusal_reason = "it deletes the reference atom of " + short_name(queued.m_new_node) +
                                   ", which waits for insertion";
        }
    }
    for (unsigned id : freed) m_new_nodes_to_insert.erase(id);
}

void RUVE_LOG::delete_node(CDB_ATOM_NODE* node) {
    if (!node || !RUVE_CHECK(m_net_util)) return;
    // Both sides are disconnected before the atom goes: its inputs, so that no source keeps a
    // fanout to it, and its fanouts, so that no other atom keeps it as a source.
    for (CDB_ATOM_ITERM* iterm : node->get_input_terms())
        if (iterm && RUVE_NET_UTIL::is_connected(iterm))
            m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
    for (CDB_ATOM_OTERM* oterm : node->get_output_terms()) {
        if (!oterm) continue;
        for (CDB_ATOM_ITERM* fanout : oterm->get_fanouts())
            m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(fanout, CDB_NET_ITERM::CONNECT_OPEN);
    }
    // Between the disconnecting and the freeing: the name, boundary-port and queue tables lose the
    // node while its terms can still be read.
    forget_node(node);
    m_fsyn_api->delete_atom(node);
}

void RUVE_LOG::remove_unused_clkbufs() {
    CDB_ATOM_NETLIST* netlist = m_fsyn_api ? m_fsyn_api->get_atom_netlist() : nullptr;
    if (!netlist || !RUVE_CHECK(m_net_util)) return;
    std::set<int> unused;
    for (CDB_ATOM_NODE* node : *netlist) {
        const int type = node->get_atom_type();
        if (type != CDB_ATOM_BLV_CLKBUF_ENUM && type != CDB_ATOM_DORREL_CLKBUF_ENUM) continue;
        const int clock_type = CUT_CLKBUF_UTIL::get_clock_type(node);
        // Buffers of these two clock types are kept even when they drive nothing.
        if (clock_type == 4 || clock_type == 5) continue;
        CDB_ATOM_OTERM* out = node->get_output_term_by_type(DB_CLKBUF_OUT, 0);
        // A buffer without an output term counts as unused too. The ids are collected first and
        // deleted in a second loop, because deleting would change the netlist while it is being
        // walked.
        if (!out || !out->has_fanout()) unused.insert(node->get_id());
    }
    for (int id : unused) {
        CDB_ATOM_NODE* node = m_fsyn_api->get_atom_from_int_id(id);
        if (!node) continue;
        for (CDB_ATOM_ITERM* iterm : node->get_input_terms())
            if (iterm && RUVE_NET_UTIL::is_connected(iterm))
                m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
        RUVE_DEBUG.msg(100, "Deleting the clkbuf atom %s", short_name(node).c_str());
        // Only the inputs had to be opened by hand, since these buffers were chosen for having no
        // fanout. The tables still have to forget the atom before it is freed.
        forget_node(node);
        m_fsyn_api->delete_atom(node);
    }
}

namespace {

// The carry input of a chain cell: port 2 (index 0) when connected, else
// port 269 when connected; null when neither is.
CDB_ATOM_ITERM* chain_carry_in(const CDB_ATOM_NODE* node) {
    CDB_ATOM_ITERM* in = node->get_input_term_by_type(DB_CARRY_IN, 0);
    if (RUVE_NET_UTIL::is_connected(in)) return in;
    in = node->get_input_term_by_type(DB_SHARE_IN, 0);
    return RUVE_NET_UTIL::is_connected(in) ? in : nullptr;
}

// The carry output of a chain cell: port 0 (index 0) with fanout, else port
// 251 with fanout; null when neither has fanout.
CDB_ATOM_OTERM* chain_carry_out(const CDB_ATOM_NODE* node) {
    CDB_ATOM_OTERM* out = node->get_output_term_by_type(DB_CARRY_OUT, 0);
    if (out && out->has_fanout()) return out;
    out = node->get_output_term_by_type(DB_SHARE_OUT, 0);
    return out && out->has_fanout() ? out : nullptr;
}

}  // namespace

bool RUVE_LOG::replace_high_speed_adders() {
    m_fsyn_api->dump_current_atom_netlist(".pre_hs_adder");
    CDB_ATOM_NETLIST* netlist = m_fsyn_api->get_atom_netlist();
    // A chain walk never takes more steps than there are atoms: a carry
    // loop would otherwise walk for ever.
    const std::size_t max_steps = netlist ? netlist->size() + 1 : 1;
    std::vector<CDB_ATOM_NODE*> collected;
    // Keeps a cell from being collected twice when the chain of two listed ids runs through it;
    // turning the same cell into an adder twice is avoided that way.
    std::set<int> seen;
    for (int id : m_hs_adder_node_ids) {
        CDB_ATOM_NODE* start = m_fsyn_api->get_atom_from_int_id(id);
        if (!start) continue;
        // Back to the chain's head; passed over when a high-speed adder feeds it.
        CDB_ATOM_NODE* head = start;
        bool skip = false;
        // Follows the carry input from cell to cell until one has no connected carry source; that
        // cell is the head.
        for (std::size_t steps = 0; steps < max_steps; ++steps) {
            CDB_ATOM_ITERM* carry_in = chain_carry_in(head);
            CDB_ATOM_OTERM* source = carry_in ? carry_in->get_source() : nullptr;
            CDB_ATOM_NODE* prev = source ? source->get_my_node() : nullptr;
            if (!prev) break;
            if (prev->is_lcell_hsadder()) {
                skip = true;
                break;
            }
            head = prev;
        }
        // Only the head of a chain is processed.
        if (skip || head != start) continue;
        if (!(head->is_lcell_comb() && m_net_util && m_net_util->is_lcell_part_of_a_carry_chain(head)))
            RUVE_INTERNAL_ERROR("node->is_lcell_comb() && net_util->is_lcell_part_of_a_carry_chain(node)");
        // Cells 1, 3, 5, ... of the chain: the first cell of each pair.
        CDB_ATOM_NODE* cell = head;
        bool first_of_pair = true;
        for (std::size_t steps = 0; cell && steps < max_steps; ++steps) {
            // In a chain a, b, c, d, e the cells a, c and e are collected; b and d are the second
            // halves of their pairs. The toggle follows the position in the chain, so it changes
            // for a cell already seen as well.
            if (first_of_pair && seen.insert(cell->get_id()).second) collected.push_back(cell);
            first_of_pair = !first_of_pair;
            CDB_ATOM_OTERM* carry_out = chain_carry_out(cell);
            if (!carry_out) break;
            // The first fanout of the carry output is taken as the next cell of the chain.
            CDB_ATOM_ITERM* carry_in = carry_out->get_first_fanout();
            if (!RUVE_NET_UTIL::is_connected(carry_in)) RUVE_INTERNAL_ERROR("net_util->is_connected(carry_in_iterm)");
            cell = carry_in->get_my_node();
        }
    }
    // Converted after the chains have been walked, because turning a cell into an adder changes
    // the very carry connections the walks above follow.
    RUVE_LEGALIZER legalizer(m_fsyn_api);
    for (CDB_ATOM_NODE* cell : collected) legalizer.turn_into_high_speed_adder(cell);
    return false;
}

// ---------------------------------------------------------------------------
// Boundary-port, partition and RAM connection entries
// ---------------------------------------------------------------------------

bool RUVE_LOG::reproduce_set_boundary_port_id(LOGDB_FSYN_LOG_ENTRY_SET_BOUNDARY_PORT_ID* entry) {
    CDB_ATOM_NODE* node = replay_node(entry->m_node_name, "node");
    if (!node) return false;
    RUVE_DEBUG.msg(100, "Reproducing set boundary port id");
    RUVE_DEBUG.msg(100, "ON: %s %d %d", entry->m_node_name.c_str(), entry->m_port_type, int(entry->m_port_index));
    const int bpid = get_bpid_from_bp_name(entry->m_bp_name);
    // The name has to be known twice: here with its id, and further down with the output term
    // behind it. Each failure returns before the first edit, so a refused entry leaves the input
    // on its old source.
    if (bpid == BPM_OPEN) {
        RUVE_INTERNAL_ERROR("bpid != BPM_OPEN");
        return false;
    }
    RUVE_DEBUG.msg(100, "TO BPID: %s (%d)", entry->m_bp_name.c_str(), bpid);
    CDB_ATOM_ITERM* iterm = replay_iterm(node, entry->m_port_type, entry->m_port_index);
    if (!iterm || !RUVE_CHECK(m_net_util)) return false;
    auto bp = m_bp_name_to_oterm_map.find(entry->m_bp_name);
    CDB_ATOM_OTERM* bp_oterm = bp == m_bp_name_to_oterm_map.end() ? nullptr : bp->second;
    if (!bp_oterm) {
        RUVE_INTERNAL_ERROR("bp_oterm");
        return false;
    }
    RUVE_CDB_INTERFACE* wrapper = replay_wrapper();
    if (!RUVE_CHECK(wrapper)) return false;
    // The id is set, then the old source is taken off and the port's term put on. Disconnecting
    // has to come before the new fanin, as an input has one source at a time.
    m_fsyn_api->use_m_fsyn_cdb_interface_set_boundary_port_id(iterm, bpid);
    m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
    wrapper->fsyn_insert_fanin(iterm, bp_oterm);
    return true;
}

bool RUVE_LOG::reproduce_move_boundary_port_id(LOGDB_FSYN_LOG_ENTRY_MOVE_BOUNDARY_PORT_ID* entry) {
    CDB_ATOM_OTERM* src = get_oterm_from_string(entry->m_source_oterm_name);
    CDB_ATOM_OTERM* dst = get_oterm_from_string(entry->m_dest_oterm_name);
    // A term of a deleted atom is refused with that reason alone.
    if (!src && m_refusal_reason.empty()) RUVE_INTERNAL_ERROR("src_oterm");
    if (!dst && m_refusal_reason.empty()) RUVE_INTERNAL_ERROR("dst_oterm");
    if (!src || !dst || !RUVE_CHECK(m_net_util)) return false;
    RUVE_DEBUG.msg(100, "Reproducing move boundary port id");
    RUVE_DEBUG.msg(100, "%s -> %s", entry->m_source_oterm_name.c_str(), entry->m_dest_oterm_name.c_str());
    // The manager is told in any case, even when src has no recorded ids, unlike in the helper
    // move_boundary_port_id. The replay's own tables follow, so that a later entry finds the port
    // name at dst.
    m_fsyn_api->move_boundary_port_id(src, dst);
    move_recorded_bpids(src, dst);
    // Collected before the first one moves: disconnecting a fanout changes the list that
    // get_next_fanout walks. Fanouts without a boundary port id stay with src.
    std::vector<CDB_ATOM_ITERM*> moving;
    for (CDB_ATOM_ITERM* fanout = src->get_first_fanout(); fanout; fanout = fanout->get_next_fanout())
        if (m_fsyn_api->get_boundary_port_id(fanout) != -1) moving.push_back(fanout);
    for (CDB_ATOM_ITERM* iterm : moving) {
        m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(iterm, CDB_NET_ITERM::CONNECT_OPEN);
        m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(dst, iterm);
    }
    return true;
}

bool RUVE_LOG::reproduce_disconnect_boundary_port_id(LOGDB_FSYN_LOG_ENTRY_DISCONNECT_BOUNDARY_PORT_ID* entry) {
    CDB_ATOM_NODE* node = replay_node(entry->m_node_name, "node");
    if (!node) return false;
    RUVE_DEBUG.msg(100, "Reproducing disconnect boundary port id");
    RUVE_DEBUG.msg(100, "%s %d %d", entry->m_node_name.c_str(), entry->m_port_type, int(entry->m_port_index));
    CDB_ATOM_ITERM* iterm =
        node->get_input_term_by_type(DB_INPUT_PORT_TYPE(entry->m_port_type), entry->m_port_index);
    if (!iterm) {
        // Matches the row in k_kinds, which does not claim that the term must exist: a register
        // that has lost its term has no port id to remove.
        if (m_net_util && m_net_util->is_ff(node)) return true;
        RUVE_INTERNAL_ERROR("iterm");
        return false;
    }
    // -1 is the value the other functions here compare against for an input without a boundary
    // port. The connection to the source is not touched.
    m_fsyn_api->use_m_fsyn_cdb_interface_set_boundary_port_id(iterm, -1);
    return true;
}

bool RUVE_LOG::reproduce_ignore_partition_bp_info(LOGDB_FSYN_LOG_ENTRY_IGNORE_PARTITION_BP_INFO* entry) {
    // Without a manager there is nothing to ignore, whatever the name.
    if (!replay_boundary_port_manager()) return true;
    auto it = m_part_name_to_part_id_map.find(entry->m_part_name);
    const int partition = it == m_part_name_to_part_id_map.end() ? BPM_OPEN : it->second;
    // A name the map does not know is refused, since going on would leave the partition's port
    // information in use.
    if (partition == BPM_OPEN) {
        RUVE_INTERNAL_ERROR("partition_id != BPM_OPEN");
        return false;
    }
    // The edit wrapper writes the entry while logging, then tells the manager.
    m_fsyn_api->ignore_bp_info_for_partition(partition);
    return true;
}

bool RUVE_LOG::reproduce_add_remove_connection_for_ram(LOGDB_FSYN_LOG_ENTRY_ADD_REMOVE_CONNECTION_RAM* entry,
                                                       CDB_ATOM_NODE* node) {
    if (!node) {
        RUVE_INTERNAL_ERROR("node");
        return false;
    }
    const int type = node->get_atom_type();
    if (type == CDB_ATOM_DORREL_LCELL_COMB_ENUM || type == CDB_ATOM_DORREL_LCELL_FF_ENUM ||
        type == CDB_ATOM_DORREL_IO_ENUM)
        RUVE_INTERNAL_ERROR(
            "node->get_atom_type() != CDB_ATOM_DORREL_LCELL_COMB_ENUM && node->get_atom_type() != "
            "CDB_ATOM_DORREL_LCELL_FF_ENUM && node->get_atom_type() != CDB_ATOM_DORREL_IO_ENUM");
    // Slot i is made of the i-th element of three lists, so lists of different lengths cannot be
    // read and the entry is refused before a slot is resolved.
    const std::size_t slots = entry->m_sources.size();
    if (entry->m_port_types.size() != slots || entry->m_port_indices.size() != slots) {
        RUVE_INTERNAL_ERROR("m_sources.size() == m_port_types.size() && m_sources.size() == m_port_indices.size()");
        return false;
    }
    RUVE_CDB_INTERFACE* wrapper = replay_wrapper();
    if (!RUVE_CHECK(wrapper) || !RUVE_CHECK(m_net_util)) return false;
    // Every slot resolved first.
    enum ACTION { LEAVE, OPEN, TIE_VCC, TIE_GND, CONNECT };
    // iterm can be null with LEAVE and with no other action, which is why the second loop uses it
    // without a test. source is read for CONNECT alone.
    struct SLOT {
        CDB_ATOM_ITERM* iterm;
        ACTION action;
        CDB_ATOM_OTERM* source;
    };
    std::vector<SLOT> plan;
    plan.reserve(slots);
    for (std::size_t i = 0; i < slots; ++i) {
        CDB_ATOM_ITERM* iterm =
            node->get_input_term_by_type(DB_INPUT_PORT_TYPE(entry->m_port_types[i]), entry->m_port_indices[i]);
        const std::string& text = entry->m_sources[i];
        SLOT slot{iterm, LEAVE, nullptr};
        // Tested first, so for such an input the text of the slot is not even looked at.
        if (iterm && m_fsyn_api->get_boundary_port_id(iterm) != -1) {
            // A boundary-port input is never rewired by the replay.
        } else if (text == "DISCONNECT") {
            slot.action = iterm ? OPEN : LEAVE;
        } else if (text == "VCC" || text == "GND" || text == "~GND") {
            if (!iterm) {
                RUVE_INTERNAL_ERROR("iterm");
                return false;
            }
            slot.action = text == "VCC" ? TIE_VCC : TIE_GND;
        } else {
            // A source that cannot be found leaves the input on its present connection, and so
            // does a missing input term. If the source belonged to a deleted atom, the lookup has
            // recorded a reason and the driver refuses the entry.
            slot.source = get_oterm_from_string(text);
            if (slot.source && iterm) slot.action = CONNECT;
        }
        plan.push_back(slot);
    }
    for (const SLOT& slot : plan) {
        switch (slot.action) {
            case LEAVE: break;
            case OPEN:
                m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(slot.iterm, CDB_NET_ITERM::CONNECT_OPEN);
                break;
            case TIE_VCC:
            case TIE_GND:
                // The old source comes off before the constant is set, for the same reason as in
                // the CONNECT case: the input must not remain in the fanout of a source it no
                // longer uses.
                m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(slot.iterm, CDB_NET_ITERM::CONNECT_OPEN);
                if (slot.action == TIE_VCC)
                    wrapper->fsyn_set_vcc(slot.iterm);
                else
                    wrapper->fsyn_set_gnd(slot.iterm);
                break;
            case CONNECT:
                m_net_util->use_m_fsyn_cdb_interface_disconnect_from_source(slot.iterm, CDB_NET_ITERM::CONNECT_OPEN);
                m_net_util->use_m_fsyn_cdb_interface_fsyn_insert_fanout(slot.source, slot.iterm);
                // An input fed by a pure clock buffer gets its pad-to-core delay chain reset and
                // marked as not connected. This follows the insertion, as it depends on the source
                // the input has now.
                if (CUT_CLKBUF_UTIL::is_pure_clkbuf(slot.source->get_my_node())) {
                    wrapper->fsyn_reset_delay_chain(slot.iterm, DB_PAD_TO_CORE);
                    wrapper->fsyn_set_connected_to_delay_chain(slot.iterm, DB_PAD_TO_CORE, false);
                }
                break;
        }
    }
    return true;
}
