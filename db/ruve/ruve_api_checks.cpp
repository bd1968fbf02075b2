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

// `atom 12 "s0"`, or `atom 12` for an atom without a name.
std::string atom_label(const CDB_ATOM_NODE* atom) { return CDB_ATOM_LABELS().label(*atom); }

void FINDINGS::add(const char* kind, const CDB_ATOM_NODE* atom, const std::string& what) {
    m_found = true;
    ++m_count;
    if (m_file) std::fprintf(m_file, "%s: %s: %s\n", kind, atom_label(atom).c_str(), what.c_str());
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
        const CDB_CARRY_CHAINS chains(*m_atom_netlist);
        for (auto it = m_atom_netlist->begin_node_list(); it != m_atom_netlist->end_node_list(); ++it) {
            CDB_ATOM_NODE* atom = *it;
            if (!atom) continue;
            // The netlist's list of faults and notes (the loader refuses its
            // faults), then the engine's own note: a logic cell without
            // fanout that no algorithm protects may be removed.
            for (const CDB_ATOM_FINDING& finding : cdb_atom_findings(*atom, chains)) {
                if (finding.kind == CDB_FINDING_KIND::FAULT)
                    findings.fault(atom, finding.what);
                else
                    findings.note(atom, finding.what);
            }
            if (!net_util->is_lcell(atom)) continue;
            int fanout_total = 0;
            for (const CDB_ATOM_OTERM* oterm : atom->get_output_terms())
                if (oterm) fanout_total += oterm->get_number_of_fanout();
            if (fanout_total == 0 && !is_atom_dont_touch(atom->get_id(), 7))
                findings.note(atom, "has 0 fanout and is removable");
        }
    }
    if (file) std::fclose(file);
    m_check_atom_netlist_findings = findings.count();
    return !findings.found();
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
