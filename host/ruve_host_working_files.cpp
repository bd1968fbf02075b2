#include "host/ruve_host_working_files.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "db/ruve/ruve_working_files.h"
#include "suite/cdbio/cdbio.h"
#include "suite/cfg/cfg.h"
#include "suite/fio/fio.h"

namespace {

bool is_pattern(const std::string& name) { return name.find_first_of("#*") != std::string::npos; }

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
    return ruve_working_name_matches(pattern, name);
}

std::vector<std::string> ruve_host_working_files(int jobs, const std::string& revision) {
    std::vector<std::string> files;
    for (const RUVE_WORKING_FILE& f : ruve_working_files()) {
        if (!(f.writers & jobs)) continue;
        if (f.switch_name && !cfg_is_on(f.switch_name)) continue;
        std::string path = f.pattern;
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

namespace {

// The innermost living job name.
RUVE_HOST_JOB_NAME* g_job_name = nullptr;

// The candidate names: `base`, then `base` + "_" + the number in letters
// ('a' for 0 .. 'z' for 25, most significant first, from 1 = "b").
std::string candidate_name(const std::string& base, unsigned number) {
    if (number == 0) return base;
    std::string letters;
    for (; number > 0; number /= 26) letters.insert(letters.begin(), char('a' + number % 26));
    return base + "_" + letters;
}

// Binds `fd` to the abstract socket address of `key`; false when another
// socket holds it (*in_use) or the address cannot be bound.
bool bind_abstract(int fd, const std::string& key, bool* in_use) {
    struct sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const size_t length = key.size();
    if (length + 1 > sizeof address.sun_path) return false;
    // A leading NUL puts the name in the abstract namespace: no file.
    std::memcpy(address.sun_path + 1, key.data(), length);
    const socklen_t size = socklen_t(offsetof(struct sockaddr_un, sun_path) + 1 + length);
    if (::bind(fd, reinterpret_cast<const struct sockaddr*>(&address), size) == 0) return true;
    *in_use = errno == EADDRINUSE;
    return false;
}

}  // namespace

RUVE_HOST_JOB_NAME::RUVE_HOST_JOB_NAME(const std::string& base) : m_base(base), m_name(base), m_outer(g_job_name) {
    g_job_name = this;
    struct stat folder;
    if (::stat(".", &folder) != 0) return;
    const std::string key = "physopt_run job name " + std::to_string(folder.st_dev) + ":" +
                            std::to_string(folder.st_ino) + " ";
    // The tries are bounded: past them (or where no socket can be made)
    // the job takes `base`, as it would alone.
    for (unsigned number = 0; number < 10000; ++number) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        const std::string name = candidate_name(base, number);
        bool in_use = false;
        if (bind_abstract(fd, key + name, &in_use)) {
            m_socket = fd;
            m_name = name;
            return;
        }
        ::close(fd);
        if (!in_use) return;
    }
}

RUVE_HOST_JOB_NAME::~RUVE_HOST_JOB_NAME() {
    if (m_socket >= 0) ::close(m_socket);
    // Out of the list wherever it is: names need not end in the order they
    // were taken (a job's list of them may be cut short), and no living name
    // may lead to one that ended.
    for (RUVE_HOST_JOB_NAME** link = &g_job_name; *link; link = &(*link)->m_outer)
        if (*link == this) {
            *link = m_outer;
            break;
        }
}

std::string RUVE_HOST_JOB_NAME::taken_for(const std::string& base) {
    for (const RUVE_HOST_JOB_NAME* name = g_job_name; name; name = name->m_outer)
        if (name->m_base == base) return name->m_name;
    return base;
}

bool ruve_host_check_companions(const std::string& netlist_path, const std::vector<CDB_NETLIST_COMPANION>& companions,
                                FILE* out, std::string* error) {
    const size_t slash = netlist_path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : netlist_path.substr(0, slash + 1);
    // "" when `path` is a regular file with the bytes `sha256` names, else
    // why it is not ("missing" when nothing is there).
    auto mismatch = [](const std::string& path, const std::string& sha256) -> std::string {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? "missing" : std::string(std::strerror(errno));
        if (!S_ISREG(st.st_mode)) return "not a regular file";
        std::string bytes, what;
        if (!cdb_read_file_bytes(path, &bytes, &what)) return what;
        return cdb_content_hash(bytes) == sha256 ? std::string() : "its contents differ from the record";
    };
    for (const CDB_NETLIST_COMPANION& c : companions) {
        if (c.kind == CDB_NETLIST_COMPANION::MEMORY) {
            const std::string path = folder + c.name;
            const std::string why = mismatch(path, c.sha256);
            if (why.empty() || why == "missing") continue;
            if (error)
                *error = netlist_path + ":" + std::to_string(c.line) + ": memory file " + cdb_message_token(path) +
                         " is not the one saved with the netlist (" + why + ")";
            return false;
        }
        // The clock file the job reads is the one beside the netlist by its
        // own name, whatever name the record gives.
        const std::string path = netlist_path + ".clocks";
        const std::string why = mismatch(path, c.sha256);
        if (!why.empty() && why != "missing" && why != "not a regular file" && out)
            std::fprintf(out,
                         "note: clock file %s is not the one saved with %s (%s, %s:%d): the job times with its "
                         "periods\n",
                         cdb_message_token(path).c_str(), cdb_message_token(netlist_path).c_str(), why.c_str(),
                         cdb_message_token(netlist_path).c_str(), c.line);
    }
    return true;
}

namespace {

// The folders the job's working files lie in.
const char* const k_working_folders[] = {".", "db"};

// A working file's folder ("." for none) and name.
void split_working_path(const std::string& path, std::string* folder, std::string* name) {
    const size_t slash = path.rfind('/');
    *folder = slash == std::string::npos ? "." : path.substr(0, slash);
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

RUVE_HOST_JOB_WORKING_FILES::RUVE_HOST_JOB_WORKING_FILES(bool active) : m_active(active) {
    if (!m_active) return;
    struct stat status;
    m_made_folder = ::lstat("db", &status) != 0;
    for (const char* folder : k_working_folders) m_before[folder] = entries(folder);
}

RUVE_HOST_JOB_WORKING_FILES::~RUVE_HOST_JOB_WORKING_FILES() {
    if (!m_active) return;
    const std::vector<std::string> working =
        ruve_host_working_files(RUVE_HOST_WORKING_COMPILE | RUVE_HOST_WORKING_LOG, m_revision);
    for (const char* folder : k_working_folders) {
        const std::map<std::string, std::string>& before = m_before[folder];
        for (const auto& entry : entries(folder)) {
            const auto was = before.find(entry.first);
            if (was != before.end() && was->second == entry.second) continue;
            bool ours = false;
            for (const std::string& path : working) {
                std::string dir, name;
                split_working_path(path, &dir, &name);
                if (dir == folder && ruve_host_working_name_matches(name, entry.first)) ours = true;
            }
            if (ours) ::unlink((std::string(folder) + "/" + entry.first).c_str());
        }
    }
    if (m_made_folder) ::rmdir("db");
}

bool RUVE_HOST_JOB_WORKING_FILES::made(const std::string& path) const {
    std::string folder, name;
    split_working_path(path, &folder, &name);
    const std::map<std::string, std::string> now = entries(folder);
    const auto found = now.find(name);
    if (found == now.end()) return false;
    const auto before = m_before.find(folder);
    if (before == m_before.end()) return true;
    const auto was = before->second.find(name);
    return was == before->second.end() || was->second != found->second;
}

std::map<std::string, std::string> RUVE_HOST_JOB_WORKING_FILES::entries(const std::string& folder) {
    std::map<std::string, std::string> files;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const struct dirent* entry = ::readdir(dir)) {
            struct stat status;
            const std::string name = entry->d_name;
            if (::lstat((folder + "/" + name).c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
            files[name] = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) + ":" +
                          std::to_string(status.st_ctim.tv_sec) + "." + std::to_string(status.st_ctim.tv_nsec);
        }
        ::closedir(dir);
    }
    return files;
}
