#include "host/ruve_host_working_files.h"

#include <dirent.h>

#include <cstdlib>

#include "suite/cdbio/cdbio.h"
#include "suite/cfg/cfg.h"
#include "suite/fio/fio.h"

namespace {

// One row of the table: the file (its folder and name pattern), the jobs
// that make it and the switch that turns it on (null: always).
struct WORKING_FILE {
    const char* path;
    int jobs;
    const char* switch_name;
};

const int COMPILE = RUVE_HOST_WORKING_COMPILE;
const int MEASURES = RUVE_HOST_WORKING_MEASURES;
const int LOG = RUVE_HOST_WORKING_LOG;

const WORKING_FILE k_working_files[] = {
    {"fsyn_delays.txt", COMPILE, nullptr},
    {"fsyn_qor_stats.csv", COMPILE, nullptr},
    {"fsyn_check_atom_netlist.txt", COMPILE | MEASURES, nullptr},
    {"fsyn_debug_dump.txt", COMPILE, nullptr},
    {"fsyn_cluster_map_#_#_before.txt", COMPILE, nullptr},
    {"fsyn_cluster_map_#_#_after.txt", COMPILE, nullptr},
    {"db/<revision>.cmp.psl", COMPILE | LOG, nullptr},
    {"db/<revision>.map.psl", COMPILE | LOG, nullptr},
    {"db/<revision>#.kas", COMPILE | LOG, nullptr},
    {"db/<revision>.#.rmp.mif", COMPILE, nullptr},
    {"zorvath_session.zv", COMPILE, "fsyn_redirect_zv_to_file"},
    {"fsyn_node_tracking_#.txt", COMPILE, "fsyn_dump_node_tracking"},
    {"fsyn_drc_tracking_*.txt", COMPILE, "fsyn_dump_drc_tracking"},
    {"resynth.dot", COMPILE, "fsyn_resyn_dump_dot"},
    {"fsyn_pipe_async_dump_all_non_async_fanouts.*.txt", COMPILE, "fsyn_pipe_async_dump_all_non_async_fanouts"},
};

bool is_pattern(const std::string& name) { return name.find_first_of("#*") != std::string::npos; }

bool matches_at(const std::string& pattern, size_t p, const std::string& name, size_t n) {
    if (p == pattern.size()) return n == name.size();
    const char c = pattern[p];
    if (c == '#' || c == '*') {
        // One or more characters of the class, each length tried.
        for (size_t end = n + 1; end <= name.size(); ++end) {
            const char last = name[end - 1];
            if (c == '#' && (last < '0' || last > '9')) break;
            if (matches_at(pattern, p + 1, name, end)) return true;
        }
        return false;
    }
    return n < name.size() && name[n] == c && matches_at(pattern, p + 1, name, n + 1);
}

// The folder a path lies in, resolved ("." when it has none); "" when it
// cannot be resolved.
std::string resolved_folder(const std::string& folder) {
    char* resolved = ::realpath(folder.empty() ? "." : folder.c_str(), nullptr);
    const std::string result = resolved ? resolved : "";
    std::free(resolved);
    return result;
}

// A job file's resolved folder and name: of the file a link leads to when it
// exists, else of the path as written with its folder resolved.
void resolve(const std::string& path, std::string* folder, std::string* name) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        const FIO_PATH p{std::string(resolved)};
        std::free(resolved);
        *folder = resolved_folder(p.get_directory());
        *name = p.get_file_name();
        return;
    }
    const FIO_PATH p(path);
    *folder = resolved_folder(p.get_directory());
    *name = p.get_file_name();
}

// The existing entries of `folder` whose names match `pattern`.
std::vector<std::string> matching_entries(const std::string& folder, const std::string& pattern) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str())) {
        while (const struct dirent* entry = ::readdir(dir))
            if (ruve_host_working_name_matches(pattern, entry->d_name))
                names.push_back(folder.empty() ? std::string(entry->d_name) : folder + "/" + entry->d_name);
        ::closedir(dir);
    }
    return names;
}

// A pattern as a message shows it: "<N>" for a number, "<...>" for any text.
std::string shown_pattern(const std::string& pattern) {
    std::string shown;
    for (char c : pattern) shown += c == '#' ? std::string("<N>") : c == '*' ? std::string("<...>") : std::string(1, c);
    return shown;
}

}  // namespace

bool ruve_host_working_name_matches(const std::string& pattern, const std::string& name) {
    return matches_at(pattern, 0, name, 0);
}

std::vector<std::string> ruve_host_working_files(int jobs, const std::string& revision) {
    std::vector<std::string> files;
    for (const WORKING_FILE& f : k_working_files) {
        if (!(f.jobs & jobs)) continue;
        if (f.switch_name && !cfg_is_on(f.switch_name)) continue;
        std::string path = f.path;
        const size_t at = path.find("<revision>");
        if (at != std::string::npos) path.replace(at, 10, revision);
        files.push_back(path);
    }
    return files;
}

std::string ruve_host_check_working_files(const std::vector<std::pair<const char*, std::string>>& files,
                                          int jobs, const std::string& revision) {
    const std::vector<std::string> working = ruve_host_working_files(jobs, revision);
    for (const auto& file : files) {
        const std::string id = FIO_FILE_SYSTEM::file_identity(file.second);
        std::string folder, name;
        resolve(file.second, &folder, &name);
        for (const std::string& path : working) {
            const FIO_PATH w(path);
            bool same = false;
            if (!is_pattern(w.get_file_name())) {
                same = FIO_FILE_SYSTEM::file_identity(path) == id;
            } else {
                same = !folder.empty() && folder == resolved_folder(w.get_directory()) &&
                       ruve_host_working_name_matches(w.get_file_name(), name);
                for (const std::string& entry : matching_entries(w.get_directory(), w.get_file_name()))
                    same = same || FIO_FILE_SYSTEM::file_identity(entry) == id;
            }
            if (same)
                return "'" + std::string(file.first) + " " + cdb_message_token(file.second) +
                       "' names the same file as 'the engine's file " + shown_pattern(path) + "'";
        }
    }
    return std::string();
}
