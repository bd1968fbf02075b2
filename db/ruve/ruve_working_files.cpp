/*
 * Keeps one table row per working file and uses the patterns in two directions: a row expands into
 * the concrete name a writer needs, and a recursive matcher tests a name against a pattern. The
 * matcher gives "<revision>" no special meaning and compares it letter by letter. Rows are found
 * by position, so the table has to keep the order of the ids.
 */
#include "db/ruve/ruve_working_files.h"

#include "db/ruve/ruve_global.h"

namespace {

const int COMPILE = RUVE_WF_BY_COMPILE;
const int CHECK = RUVE_WF_BY_CHECK;
const int LOG = RUVE_WF_BY_LOG;

// Matches the pattern from p against the name from n, true only when both run out together. For
// "a_#.txt" and "a_12.txt", '#' first takes "1", fails on '.' against '2', then takes "12" and
// succeeds.
bool matches_at(const std::string& pattern, size_t p, const std::string& name, size_t n) {
    if (p == pattern.size()) return n == name.size();
    const char c = pattern[p];
    if (c == '#' || c == '*') {
        // One or more characters of the class, each length tried.
        for (size_t end = n + 1; end <= name.size(); ++end) {
            const char last = name[end - 1];
            // A non-digit ends the search for '#', since every longer stretch would contain it
            // too.
            if (c == '#' && (last < '0' || last > '9')) break;
            if (matches_at(pattern, p + 1, name, end)) return true;
        }
        return false;
    }
    return n < name.size() && name[n] == c && matches_at(pattern, p + 1, name, n + 1);
}

}  // namespace

const std::vector<RUVE_WORKING_FILE>& ruve_working_files() {
    static const std::vector<RUVE_WORKING_FILE> rows = {
        {RUVE_WF_DELAYS, "fsyn_delays.txt", COMPILE, nullptr},
        {RUVE_WF_QOR_STATS, "fsyn_qor_stats.csv", COMPILE, nullptr},
        {RUVE_WF_CHECK_ATOM_NETLIST, "fsyn_check_atom_netlist.txt", COMPILE | CHECK, nullptr},
        {RUVE_WF_DEBUG_DUMP, "fsyn_debug_dump.txt", COMPILE, nullptr},
        {RUVE_WF_CLUSTER_MAP_BEFORE, "fsyn_cluster_map_#_#_before.txt", COMPILE, nullptr},
        {RUVE_WF_CLUSTER_MAP_AFTER, "fsyn_cluster_map_#_#_after.txt", COMPILE, nullptr},
        {RUVE_WF_FINAL_LOG, "db/<revision>.cmp.psl", COMPILE | LOG, nullptr},
        {RUVE_WF_MAP_LOG, "db/<revision>.map.psl", COMPILE | LOG, nullptr},
        {RUVE_WF_LOG_PART, "db/<revision>#.kas", COMPILE | LOG, nullptr},
        {RUVE_WF_RAM_MIF, "db/<revision>.#.rmp.mif", COMPILE, nullptr},
        {RUVE_WF_VIEWER_RECORDING, "zorvath_session.zv", COMPILE, "fsyn_redirect_zv_to_file"},
        {RUVE_WF_NODE_TRACKING, "fsyn_node_tracking_#.txt", COMPILE, "fsyn_dump_node_tracking"},
        {RUVE_WF_DRC_TRACKING, "fsyn_drc_tracking_*.txt", COMPILE, "fsyn_dump_drc_tracking"},
        {RUVE_WF_RESYN_DOT, "resynth.dot", COMPILE, "fsyn_resyn_dump_dot"},
        {RUVE_WF_PIPE_ASYNC_FANOUTS, "fsyn_pipe_async_dump_all_non_async_fanouts.*.txt", COMPILE,
         "fsyn_pipe_async_dump_all_non_async_fanouts"},
    };
    return rows;
}

std::string ruve_working_file_name(RUVE_WORKING_FILE_ID id, const std::vector<std::string>& fields,
                                   const std::string& revision) {
    const std::vector<RUVE_WORKING_FILE>& rows = ruve_working_files();
    // The last test catches a row out of id order, which would otherwise give out another file's
    // name.
    if (id < 0 || size_t(id) >= rows.size() || rows[id].id != id) {
        RUVE_INTERNAL_ERROR("unknown working file");
        return std::string();
    }
    static const std::string k_revision = "<revision>";
    const std::string pattern = rows[id].pattern;
    std::string name;
    size_t field = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern.compare(i, k_revision.size(), k_revision) == 0) {
            name += revision;
            // One less than the length, because the loop's own increment steps over the closing
            // '>'.
            i += k_revision.size() - 1;
        } else if (pattern[i] == '#' || pattern[i] == '*') {
            // A wildcard without a field adds nothing but is still counted, so the check after the
            // loop notices too few fields as well as too many.
            if (field < fields.size()) name += fields[field];
            ++field;
        } else {
            name += pattern[i];
        }
    }
    if (field != fields.size()) RUVE_INTERNAL_ERROR("fields of a working file's name");
    return name;
}

bool ruve_working_name_matches(const std::string& pattern, const std::string& name) {
    return matches_at(pattern, 0, name, 0);
}
