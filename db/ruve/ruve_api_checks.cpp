// Netlist checks, dumps and debug checkpoints: the developer's tools for
// finding where an optimisation broke a netlist.  None of them changes the
// netlist; dumps and checkpoints need their switches, and the consistency
// check runs only when a debug switch asks for it.
#include "db/ruve/ruve_api.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "db/ruve/ruve_env.h"
#include "db/ruve/ruve_expert.h"
#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_net_util.h"
#include "db/ruve/ruve_working_files.h"
#include "suite/cdb/cdb.h"
#include "suite/cmp/cmp.h"
#include "suite/cut/cut.h"
#include "suite/fio/fio.h"
#include "suite/gen/gen.h"
#include "suite/gen/gen_string.h"

namespace {

// Findings of check_atom_netlist, one line each, to a file that may be
// missing (then only the result counts).  Each line says whether it is a
// fault (the netlist is malformed) or a note (legal, but worth a look), then
// names the atom by id and name: "note: atom 66 "zero": ...".
class FINDINGS {
public:
    explicit FINDINGS(FILE* file) : m_file(file) {}
    void fault(const CDB_ATOM_NODE* atom, const std::string& what) { add("fault", atom, what); }
    void note(const CDB_ATOM_NODE* atom, const std::string& what) { add("note", atom, what); }
    bool found() const { return m_found; }
    int count() const { return m_count; }

private:
    void add(const char* kind, const CDB_ATOM_NODE* atom, const std::string& what);

    FILE* m_file;
    bool m_found = false;
    int m_count = 0;
};

// Terms on an atom's table (fixed slots may be empty).
template <class TERM>
int count_terms(const CDB_TERM_TABLE<TERM>& table) {
    int count = 0;
    for (const TERM* term : table)
        if (term) ++count;
    return count;
}

bool is_data_port(DB_INPUT_PORT_TYPE port) { return port >= DB_DATA_A && port <= DB_DATA_G; }

bool has_output_of_type(const CDB_ATOM_NODE* atom, DB_OUTPUT_PORT_TYPE port) {
    for (const CDB_ATOM_OTERM* oterm : atom->get_output_terms())
        if (oterm && oterm->get_port_type() == port) return true;
    return false;
}

// The kinds of carry link: a chain passes its carry from a carry output to
// the carry input of the same kind in the next cell (carry-out to carry-in,
// either carry-out 0 or 1 to either carry-in 0 or 1, share-out to share-in).
enum CARRY_KIND { NOT_CARRY, CARRY_PLAIN, CARRY_PAIR, CARRY_SHARE };

CARRY_KIND carry_kind(DB_INPUT_PORT_TYPE port) {
    switch (port) {
        case DB_CARRY_IN: return CARRY_PLAIN;
        case DB_CIN0:
        case DB_CIN1: return CARRY_PAIR;
        case DB_SHARE_IN: return CARRY_SHARE;
        default: return NOT_CARRY;
    }
}

CARRY_KIND carry_kind(DB_OUTPUT_PORT_TYPE port) {
    switch (port) {
        case DB_CARRY_OUT: return CARRY_PLAIN;
        case DB_COUT0:
        case DB_COUT1: return CARRY_PAIR;
        case DB_SHARE_OUT: return CARRY_SHARE;
        default: return NOT_CARRY;
    }
}

// The carry outputs a carry input of `kind` takes, for messages.
const char* carry_outputs_of_kind(CARRY_KIND kind) {
    switch (kind) {
        case CARRY_PLAIN: return "DB_CARRY_OUT";
        case CARRY_PAIR: return "DB_COUT0 or DB_COUT1";
        case CARRY_SHARE: return "DB_SHARE_OUT";
        default: return "";
    }
}

// The carry inputs a carry output of `kind` feeds, for messages.
const char* carry_inputs_of_kind(CARRY_KIND kind) {
    switch (kind) {
        case CARRY_PLAIN: return "DB_CARRY_IN";
        case CARRY_PAIR: return "DB_CIN0 or DB_CIN1";
        case CARRY_SHARE: return "DB_SHARE_IN";
        default: return "";
    }
}

// `atom 12 "s0"`, or `atom 12` for an atom without a name.
std::string atom_label(const CDB_ATOM_NODE* atom) {
    std::string label = "atom " + std::to_string(atom->get_id());
    if (const HDB_INSTANCE_NAME* name = atom->get_instance_name()) label += " \"" + name->get_hpath_to_root() + "\"";
    return label;
}

void FINDINGS::add(const char* kind, const CDB_ATOM_NODE* atom, const std::string& what) {
    m_found = true;
    ++m_count;
    if (m_file) std::fprintf(m_file, "%s: %s: %s\n", kind, atom_label(atom).c_str(), what.c_str());
}

// " of atom 12 "s0"" for a term on an atom, "" for one without.
std::string of_atom(const CDB_ATOM_NODE* atom) { return atom ? " of " + atom_label(atom) : std::string(); }

// The first carry connection of `atom` no chain can hold (its inputs, then its
// outputs, in term order), described ("carry input ... is driven by ..."); ""
// when none.
// A chain is a simple path: each carry output feeds at most one carry input,
// of its own kind, and each carry input takes a carry output of its own kind
// or a constant.
std::string carry_connection_fault(const CDB_ATOM_NODE* atom) {
    for (const CDB_ATOM_ITERM* iterm : atom->get_input_terms()) {
        if (!iterm) continue;
        const CARRY_KIND kind = carry_kind(iterm->get_port_type());
        if (kind == NOT_CARRY) continue;
        const CDB_ATOM_OTERM* source = iterm->get_source();
        if (!source) continue;
        const CARRY_KIND source_kind = carry_kind(source->get_port_type());
        if (source_kind == kind) continue;
        const std::string input = cdb_input_port_name(iterm->get_port_type());
        const std::string head = "carry input " + input + " is driven by " +
                                 cdb_output_port_name(source->get_port_type()) + of_atom(source->get_my_node());
        if (source_kind == NOT_CARRY) return head + "; a carry input takes the carry output of a chain cell or a constant";
        return head + "; " + input + " takes " + carry_outputs_of_kind(kind) + " of the cell before it or a constant";
    }
    for (const CDB_ATOM_OTERM* oterm : atom->get_output_terms()) {
        if (!oterm) continue;
        const CARRY_KIND kind = carry_kind(oterm->get_port_type());
        if (kind == NOT_CARRY) continue;
        const CDB_ATOM_ITERM* carry_fanout = nullptr;
        for (const CDB_ATOM_ITERM* fanout = oterm->get_first_fanout(); fanout; fanout = fanout->get_next_fanout()) {
            const CARRY_KIND fanout_kind = carry_kind(fanout->get_port_type());
            if (fanout_kind == kind && !carry_fanout) {
                carry_fanout = fanout;
                continue;
            }
            const std::string output = cdb_output_port_name(oterm->get_port_type());
            const std::string head = "carry output " + output + " feeds ";
            const std::string input = cdb_input_port_name(fanout->get_port_type()) + of_atom(fanout->get_my_node());
            if (fanout_kind == NOT_CARRY) return head + input + "; a carry output feeds the carry inputs of its chain only";
            if (fanout_kind != kind)
                return head + input + "; " + output + " feeds " + carry_inputs_of_kind(kind) + " of the next cell only";
            return head + cdb_input_port_name(carry_fanout->get_port_type()) + of_atom(carry_fanout->get_my_node()) +
                   " and " + input + "; a carry output feeds one carry input, the next cell's of its chain";
        }
    }
    return std::string();
}

// The same after the atom's label ("atom 12 "s0": carry input ..."); "" when
// none.
std::string malformed_carry_connection(const CDB_ATOM_NODE* atom) {
    const std::string fault = carry_connection_fault(atom);
    return fault.empty() ? fault : atom_label(atom) + ": " + fault;
}

}  // namespace

// ---------------------------------------------------------------------------
// Consistency check
// ---------------------------------------------------------------------------

bool RUVE_API::check_atom_netlist() {
    std::string path = ruve_working_file_name(RUVE_WF_CHECK_ATOM_NETLIST);
    if (!m_ruve_env) {
        RUVE_INTERNAL_ERROR("m_ruve_env");
    } else if (CMP_FACADE* cmp = m_ruve_env->get_cmp()) {
        path = cmp->get_working_directory().fullpath() + path;
    }
    FILE* file = RUVE_OPEN_OUTPUT_FILE(path, false, "check_atom_netlist_file");

    FINDINGS findings(file);
    RUVE_NET_UTIL* net_util = get_fsyn_net_util();
    if (m_atom_netlist && net_util) {
        for (auto it = m_atom_netlist->begin_node_list(); it != m_atom_netlist->end_node_list(); ++it) {
            CDB_ATOM_NODE* atom = *it;
            if (!net_util->is_lcell(atom)) continue;
            const int id = atom->get_id();
            if (count_terms(atom->get_input_terms()) == 0) findings.note(atom, "has 0 iterm (no inputs: a constant)");
            if (count_terms(atom->get_output_terms()) == 0) findings.fault(atom, "has 0 oterm (no outputs)");

            int fanout_total = 0;
            for (CDB_ATOM_OTERM* oterm : atom->get_output_terms()) {
                if (!oterm) continue;
                fanout_total += oterm->get_number_of_fanout();
                if (oterm->get_any_usage_as() == DB_REG_OUT && !atom->is_output_registered(oterm))
                    findings.fault(atom, "REG_OUT is not registered");
                for (CDB_ATOM_ITERM* fanout = oterm->get_first_fanout(); fanout; fanout = fanout->get_next_fanout()) {
                    CDB_ATOM_NODE* fanout_node = fanout->get_my_node();
                    if (!fanout_node)
                        findings.fault(atom, "a fanout input has no atom");
                    // The fanout atom checks its own input against this output.
                    else if (!fanout_node->verify_fanin(fanout_node, oterm, fanout))
                        findings.fault(atom, "a fanout atom does not take this output as its input (verify_fanin)");
                }
            }
            if (fanout_total == 0 && !is_atom_dont_touch(id, 7))
                findings.note(atom, "has 0 fanout and is removable");

            for (CDB_ATOM_ITERM* iterm : atom->get_input_terms()) {
                if (!iterm || !iterm->is_connected()) continue;
                CDB_ATOM_OTERM* source = iterm->get_source();
                if (!source) {
                    // A constant tie: wrong on a LUT data input, fine elsewhere
                    // (a tied clock or clear is a normal netlist).
                    if (is_data_port(iterm->get_any_usage_as()))
                        findings.fault(atom, std::string("data port ") + cdb_input_port_name(iterm->get_port_type()) +
                                                 " connected to VCC/GND");
                    continue;
                }
                CDB_ATOM_NODE* source_node = source->get_my_node();
                if (!source_node)
                    findings.fault(atom, "the source of an input has no atom");
                else if (!source_node->verify_fanout(source, iterm, atom))
                    findings.fault(atom, "a fanin atom does not list this input in its fanout (verify_fanout)");
            }

            const std::string carry = carry_connection_fault(atom);
            if (!carry.empty()) findings.fault(atom, "carry port not connected to a carry chain (" + carry + ")");

            if (m_base_family == DEV_FAMILY_KESMIN && atom->test_bit(CDB_ATOM_BIT_QFBK)) {
                if (!has_output_of_type(atom, DB_COMB_OUT))
                    findings.fault(atom, "QFBK mode lcell has no comb_out");
                if (!has_output_of_type(atom, DB_REG_OUT))
                    findings.fault(atom, "QFBK mode lcell has no reg_out");
            }
        }
    }
    if (file) std::fclose(file);
    m_check_atom_netlist_findings = findings.count();
    return !findings.found();
}

std::string RUVE_API::find_malformed_carry_connection(const CDB_ATOM_NETLIST& netlist) {
    for (auto it = netlist.begin_node_list(); it != netlist.end_node_list(); ++it) {
        if (!*it) continue;
        const std::string fault = malformed_carry_connection(*it);
        if (!fault.empty()) return fault;
    }
    return std::string();
}

bool RUVE_API::oterm_names_are_valid() {
    GEN_STRING_HASH<bool> names(1021);
    const double start = gen_get_sec_cpu();
    if (!m_atom_netlist || m_atom_netlist->empty()) {
        RUVE_DEBUG.msg(100, "oterm_names_are_valid(): The netlist is empty. That's wierd...oh well.");
        return true;
    }
    RUVE_DEBUG.msg(100, "oterm_names_are_valid(): Checking oterm names for %d nodes",
                   static_cast<int>(m_atom_netlist->size()));
    bool valid = true;
    int counted = 0;
    for (auto it = m_atom_netlist->begin_node_list(); it != m_atom_netlist->end_node_list(); ++it) {
        for (CDB_ATOM_OTERM* oterm : (*it)->get_output_terms()) {
            if (!oterm || !oterm->has_fanout()) continue;
            ++counted;
            // An output without a name cannot clash with another.
            HDB_INSTANCE_NAME* name = oterm->get_instance_name();
            if (!name) continue;
            const std::string path = name->get_hpath_to_root();
            if (names.find(path)) {
                RUVE_DEBUG.msg(100, "oterm_names_are_valid(): Found duplicate oterm name %s", path.c_str());
                valid = false;
            } else {
                names.set(path, true);
            }
        }
    }
    RUVE_DEBUG.msg(100, "oterm_names_are_valid(): Counted: %d oterms", counted);
    RUVE_DEBUG.msg(100, "oterm_names_are_valid(): There are %d entries in the global name hash", names.size());
    RUVE_DEBUG.msg(100, "oterm_names_are_valid(): Algorithm took %i seconds (cpu time)",
                   static_cast<int>(std::lround(gen_get_sec_cpu() - start)));
    return valid;
}

// ---------------------------------------------------------------------------
// Netlist dumps
// ---------------------------------------------------------------------------

void RUVE_API::dump_current_atom_netlist(const char* suffix) {
    if (!m_enable_netlist_dump) return;
    if (!RUVE_CHECK(m_ruve_env)) return;
    CUT_ATOM_DUMPER dumper(m_ruve_env->get_chip_db_entry());
    dumper.dump_current_atom_netlist(FIO_PATH(get_revision_name() + (suffix ? suffix : "")), true);
}

void RUVE_API::dump_atom_netlist(const char* suffix, CDB_ATOM_NETLIST* netlist) {
    if (!m_enable_netlist_dump) return;
    if (!RUVE_CHECK(m_ruve_env)) return;
    CUT_ATOM_DUMPER dumper(m_ruve_env->get_chip_db_entry());
    dumper.dump_atom_netlist(FIO_PATH(m_ruve_env->get_project_name() + (suffix ? suffix : "")), netlist, true);
}

// ---------------------------------------------------------------------------
// Debug checkpoints
// ---------------------------------------------------------------------------

// A checkpoint counts for stopping only while an early flow runs (stop-late
// off) or only while none runs (stop-late on).
static bool is_in_stopping_phase(RUVE_EXPERT* expert, bool stop_late) {
    const bool early = expert && expert->is_fsyn_running_early_fsyn();
    return early != stop_late;
}

bool RUVE_API::fsyn_debug_checkpoint(const char* file, int line, bool allow_in_dorrel) {
    if (!m_enable_debug_checkpoints) return false;
    if (m_base_family == DEV_FAMILY_DORREL && !allow_in_dorrel) return false;

    ++m_debug_checkpoint_count;
    RUVE_DEBUG.msg(1, "RUVE_DEBUG_CHECKPOINT: debug checkpoint #%d file: %s line %d", m_debug_checkpoint_count,
                   file ? file : "", line);
    if (!is_in_stopping_phase(m_fsyn_expert, m_debug_checkpoint_stop_late)) return false;

    if (m_debug_checkpoint_count == m_debug_checkpoint_stop_count - 1) {
        dump_current_atom_netlist(".checkpoint_pre_stop");
        return false;
    }
    if (m_debug_checkpoint_count == m_debug_checkpoint_stop_count) {
        dump_current_atom_netlist(".checkpoint_stop");
        if (m_base_family == DEV_FAMILY_DORREL) {
            RUVE_DEBUG.msg(1, "RUVE_DEBUG_CHECKPOINT: For DORREL, we can't save the netlist!");
            return true;
        }
        m_debug_checkpoint_state_id = save_netlist();
        RUVE_DEBUG.msg(1, "RUVE_DEBUG_CHECKPOINT: Done saving checkpoint netlist!");
        return true;
    }
    return false;
}

bool RUVE_API::fsyn_debug_stopped() {
    return m_enable_debug_checkpoints && m_debug_checkpoint_count >= m_debug_checkpoint_stop_count &&
           is_in_stopping_phase(m_fsyn_expert, m_debug_checkpoint_stop_late);
}

int RUVE_API::get_fsyn_debug_checkpoint_netlist() {
    if (!m_enable_debug_checkpoints) {
        RUVE_INTERNAL_ERROR("m_enable_debug_checkpoints");
        RUVE_INTERNAL_ERROR("fsyn_debug_stopped()");
    } else if (m_debug_checkpoint_count < m_debug_checkpoint_stop_count ||
               !is_in_stopping_phase(m_fsyn_expert, m_debug_checkpoint_stop_late)) {
        RUVE_INTERNAL_ERROR("fsyn_debug_stopped()");
    }
    return m_debug_checkpoint_state_id;
}
