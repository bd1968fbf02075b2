/*
 * Takes path text apart, opens files only after checking their kind, and carries a stop request
 * from a signal to the points where a job can unwind. An output passes from open_output through
 * the job-file check and output_target to a second check on the open descriptor; an input takes a
 * similar double check in open_input before read_open_input gathers its bytes. Interrupted input
 * calls poll FIO_STOP, which may throw. The job's file set and the stop state are variables of the
 * whole process, held without locks.
 */
#include "suite/fio/fio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

FIO_PATH::FIO_PATH(const std::string& text) : m_text(text) { split(); }

FIO_PATH::FIO_PATH(const char* text) : m_text(text ? text : "") { split(); }

// The members go in reverse order of declaration, the last one first.
FIO_PATH::~FIO_PATH() = default;

// The dot is sought in the file name alone, so a folder's dot never counts: "a.b/c.tar.gz" gives
// the directory "a.b/", the base name "c.tar" and the extension "gz".
void FIO_PATH::split() {
    size_t slash = m_text.rfind('/');
    size_t name_at = slash == std::string::npos ? 0 : slash + 1;
    m_directory = m_text.substr(0, name_at);
    m_file_name = m_text.substr(name_at);
    size_t dot = m_file_name.rfind('.');
    // ".." needs its own test because its last dot is at index 1, which would otherwise split it
    // into "." and an empty extension.
    if (dot == std::string::npos || dot == 0 || m_file_name == "..") {
        m_base_name = m_file_name;
        m_extension.clear();
    } else {
        m_base_name = m_file_name.substr(0, dot);
        m_extension = m_file_name.substr(dot + 1);
    }
}

std::string FIO_PATH::fullpath() const {
    std::string absolute = m_text;
    if (absolute.empty() || absolute[0] != '/') {
        std::error_code ec;
        std::string cwd = std::filesystem::current_path(ec).string();
        if (ec) cwd = "/";  // no working directory: resolve from the root
        // A doubled slash, as from a working directory of "/", does no harm: the loop below drops
        // empty parts.
        absolute = cwd + "/" + absolute;
    }
    std::vector<std::string> parts;
    size_t at = 0;
    // With a working directory of "/w", "a/../b/" leaves the parts "w" and "b" and becomes
    // "/w/b/". When at equals the size, the last part is empty and the loop ends after it.
    while (at <= absolute.size()) {
        size_t next = absolute.find('/', at);
        if (next == std::string::npos) next = absolute.size();
        std::string part = absolute.substr(at, next - at);
        if (part == "..") {
            // At the root ".." has nothing to take back, so "/../a" becomes "/a".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = next + 1;
    }
    // This asks the original text, since the parts no longer show a trailing slash or a final dot
    // component.
    bool names_directory = m_text.empty() || m_text.back() == '/' || m_file_name == "." || m_file_name == "..";
    std::string out;
    for (const std::string& part : parts) out += "/" + part;
    if (out.empty() || names_directory) out += "/";
    return out;
}

bool FIO_PATH::exists() const {
    if (m_text.empty()) return false;
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(m_text), ec);
}

bool FIO_PATH::remove() const {
    if (m_text.empty()) return false;
    std::error_code ec;
    // A symbolic link is removed itself, not its target. Errors come back as false through ec
    // instead of an exception.
    return std::filesystem::remove(std::filesystem::path(m_text), ec);
}

bool FIO_FILE_SYSTEM::exists(const FIO_PATH& path) { return path.exists(); }

bool FIO_FILE_SYSTEM::remove_if_exists(const FIO_PATH& path) {
    if (!path.exists()) return true;
    path.remove();
    // The second look decides, not remove's result, so a file that something else removed in the
    // meantime still counts as gone.
    return !path.exists();
}

bool FIO_FILE_SYSTEM::move(const FIO_PATH& src, const FIO_PATH& dst, bool replace_existing, bool create_directories) {
    if (src.is_empty() || dst.is_empty() || !src.exists()) return false;
    std::error_code ec;
    if (create_directories && !dst.get_directory().empty() && !make_directories(FIO_PATH(dst.get_directory())))
        return false;
    if (dst.exists() && !replace_existing) return false;
    std::filesystem::path from(src.get_text()), to(dst.get_text());
    std::filesystem::rename(from, to, ec);
    if (ec == std::errc::cross_device_link) {
        // Another file system: copy, then remove the source.
        ec.clear();
        // Overwriting is allowed here because an existing destination without replace_existing was
        // refused above. If the copy fails the source stays; if only the removal fails, both files
        // remain and the move reports false.
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
        if (!ec) std::filesystem::remove(from, ec);
    }
    return !ec;
}

bool FIO_FILE_SYSTEM::make_directories(const FIO_PATH& dir) {
    if (dir.is_empty()) return false;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(dir.get_text()), ec);
    // create_directories returns false for a folder that was already there, so the answer comes
    // from looking at the path afterwards.
    return std::filesystem::is_directory(std::filesystem::path(dir.get_text()), ec);
}

bool FIO_FILE_SYSTEM::output_target(const std::string& path, std::string* target, int* mode, std::string* what) {
    *target = path;
    *mode = -1;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return true;  // a new file (or the open says why not)
    if (S_ISLNK(st.st_mode)) {
        // realpath allocates the result, which is freed once copied. It fails on a link whose
        // target is missing, so such a link is refused rather than its target created.
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (!resolved) {
            *what = std::string("cannot follow the symbolic link: ") + std::strerror(errno);
            return false;
        }
        *target = resolved;
        std::free(resolved);
        // Refills st from the target, so that the kind test and the mode below describe the file
        // and not the link.
        if (::stat(target->c_str(), &st) != 0) {
            *what = std::string("cannot follow the symbolic link: ") + std::strerror(errno);
            return false;
        }
    }
    if (!S_ISREG(st.st_mode)) {
        *what = "not a regular file";
        return false;
    }
    *mode = int(st.st_mode & 07777);
    return true;
}

FILE* FIO_FILE_SYSTEM::open_output(const std::string& path, bool append, std::string* error) {
    auto fail = [&](const std::string& what) -> FILE* {
        if (error) *error = path + ": " + what;
        return nullptr;
    };
    std::string target, what;
    int mode = -1;
    if (path.empty()) return fail("empty file name");
    // No writer of a fixed name may replace a file of the running job (an
    // input or output, under any name: a link is seen through).
    if (is_job_file(path)) return fail("a file of the job (an input or output), not written");
    // Only the verdict is used here: the open below follows a link by itself, and the file is
    // emptied in place, so an existing file keeps its permission bits.
    if (!output_target(path, &target, &mode, &what)) return fail(what);
    // Something may appear at the path between the check and the open: the
    // open does not wait for a FIFO's reader, and the file is emptied only
    // once it is known to be a regular file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (append ? O_APPEND : 0),
                          0666);
    if (fd < 0) return fail(std::string("cannot open: ") + std::strerror(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("not a regular file");
    }
    // O_NONBLOCK served only the open and is taken off again, so the caller gets an ordinary
    // blocking stream. O_TRUNC is absent from the open because emptying has to wait for the fstat
    // above.
    const int flags = ::fcntl(fd, F_GETFL);
    if ((!append && ::ftruncate(fd, 0) != 0) || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        // Saved first, since close may change errno.
        const int e = errno;
        ::close(fd);
        return fail(std::string("cannot open: ") + std::strerror(e));
    }
    // fdopen with "w" does not truncate. From here the stream owns the descriptor, and the
    // caller's fclose closes it.
    FILE* file = ::fdopen(fd, append ? "a" : "w");
    if (!file) {
        const int e = errno;
        ::close(fd);
        return fail(std::string("cannot open: ") + std::strerror(e));
    }
    return file;
}

namespace {
// Why a file of this mode is no input, or null when it is one (a regular
// file or a pipe).
const char* input_kind_refusal(mode_t mode) {
    if (S_ISDIR(mode)) return "is a directory";
    if (!S_ISREG(mode) && !S_ISFIFO(mode)) return "not a regular file";
    return nullptr;
}
}  // namespace

// Judges the open file and not its name, so a path that changed between open_input's stat and its
// open cannot slip another kind through.
bool FIO_FILE_SYSTEM::check_input_kind(int fd, std::string* what) {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        *what = std::string("cannot read: ") + std::strerror(errno);
        return false;
    }
    if (const char* refusal = input_kind_refusal(st.st_mode)) {
        *what = refusal;
        return false;
    }
    return true;
}

int FIO_FILE_SYSTEM::open_input(const std::string& path, std::string* what) {
    // The kind first, so that a device is never opened (opening one may block
    // or act); the descriptor is checked again once open.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (const char* refusal = input_kind_refusal(st.st_mode)) {
            *what = refusal;
            return -1;
        }
    }
    // A FIFO's open waits for its writer; a stop is seen while it waits.
    int fd;
    while ((fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR) FIO_STOP::poll("open");
    // A failed stat above is not reported there, because this open gives the reason. A poll that
    // throws in the loop leaks nothing, as no descriptor is open yet.
    if (fd < 0) {
        *what = std::string("cannot open: ") + std::strerror(errno);
        return -1;
    }
    if (!check_input_kind(fd, what)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Leaves fd open for the caller. The bytes gather in a local string and are swapped in at the end,
// so an error or a thrown stop leaves *bytes as it was.
bool FIO_FILE_SYSTEM::read_open_input(int fd, std::string* bytes, std::string* what) {
    if (!check_input_kind(fd, what)) return false;
    std::string data;
    std::vector<char> buf(1 << 16);
    for (;;) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) {
                // A pipe's writer may never come: a stop is seen here.
                FIO_STOP::poll("read");
                continue;
            }
            *what = std::string("read error: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        data.append(buf.data(), size_t(n));
    }
    bytes->swap(data);
    return true;
}

bool FIO_FILE_SYSTEM::read_input(const std::string& path, std::string* bytes, std::string* what) {
    const int fd = open_input(path, what);
    if (fd < 0) return false;
    const bool ok = read_open_input(fd, bytes, what);
    ::close(fd);
    return ok;
}

// The prefixes "inode " and "path " keep the two forms from ever matching each other. A missing
// "out/a.txt" under "/w" gives "path /w/out/a.txt"; if the folder cannot be resolved either, the
// path is resolved on its text.
std::string FIO_FILE_SYSTEM::file_identity(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return "inode " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    // Not there (yet): its folder resolved, then its name.
    const FIO_PATH p(path);
    char* folder = ::realpath(p.get_directory().empty() ? "." : p.get_directory().c_str(), nullptr);
    const std::string resolved = folder ? std::string(folder) + "/" + p.get_file_name() : p.fullpath();
    std::free(folder);
    return "path " + resolved;
}

namespace {
// The job's files in force (null: none).
const FIO_JOB_FILES* g_job_files = nullptr;
}  // namespace

void FIO_JOB_FILES::set(const std::vector<std::string>& paths) {
    m_paths.clear();
    m_ids.clear();
    m_warned.clear();
    for (const std::string& path : paths)
        if (!path.empty()) {
            m_paths.push_back(path);
            m_ids.push_back(FIO_FILE_SYSTEM::file_identity(path));
        }
    // Linked in once only: on a second call m_outer would otherwise point to this object itself.
    // The pointer owns nothing, so the object must stay in place while it is in force.
    if (!m_active) {
        m_outer = g_job_files;
        g_job_files = this;
        m_active = true;
    }
}

FIO_JOB_FILES::~FIO_JOB_FILES() {
    // Restores the outer set only from the innermost one, so nested sets must be destroyed in
    // reverse order.
    if (m_active && g_job_files == this) g_job_files = m_outer;
}

bool FIO_FILE_SYSTEM::is_job_file(const std::string& path) { return !job_file_named(path).empty(); }

std::string FIO_FILE_SYSTEM::job_file_named(const std::string& path) {
    if (!g_job_files || g_job_files->m_ids.empty() || path.empty()) return std::string();
    const std::string id = file_identity(path);
    // m_ids and m_paths run in step by index. If the job named one file twice, the earlier name is
    // returned.
    for (size_t i = 0; i < g_job_files->m_ids.size(); ++i)
        if (g_job_files->m_ids[i] == id) return g_job_files->m_paths[i];
    return std::string();
}

FILE* FIO_FILE_SYSTEM::open_dump(const std::string& path, bool append, const char* what) {
    std::string error;
    if (FILE* file = open_output(path, append, &error)) return file;
    // The list of reported paths lives in the job's set, so without a set each failure prints its
    // warning again.
    if (g_job_files) {
        std::vector<std::string>& warned = g_job_files->m_warned;
        if (std::find(warned.begin(), warned.end(), path) != warned.end()) return nullptr;
        warned.push_back(path);
    }
    const std::string job_file = job_file_named(path);
    // open_output's reason starts with the path, which the line names first.
    std::string why = error.compare(0, path.size() + 2, path + ": ") == 0 ? error.substr(path.size() + 2) : error;
    if (!job_file.empty()) why = "it is " + job_file + ", a file of the job";
    std::fprintf(stderr, "warning: %s %s not written: %s\n", what, path.c_str(), why.c_str());
    return nullptr;
}

namespace {
// The signal a stop was requested by; written by a signal handler.
volatile std::sig_atomic_t g_stop_signal = 0;
// A count and not a flag, so deferred scopes can nest: polls act again only when the outermost one
// ends.
int g_stop_deferred = 0;
bool g_stop_committed = false;
std::string g_test_point;
int g_test_signal = 0;
}  // namespace

void FIO_STOP::request(int signal_number) noexcept {
    // The first signal wins; later ones do not change the number until clear().
    if (g_stop_signal == 0) g_stop_signal = signal_number;
}

int FIO_STOP::requested() noexcept { return g_stop_signal; }

bool FIO_STOP::pending() noexcept { return g_stop_signal != 0 && g_stop_deferred == 0 && !g_stop_committed; }

// Leaves the deferral count alone, since the open FIO_STOP_DEFERRED scopes will still take their
// share off it.
void FIO_STOP::clear() noexcept {
    g_stop_signal = 0;
    g_stop_committed = false;
}

void FIO_STOP::committing() noexcept { g_stop_committed = true; }

bool FIO_STOP::committed() noexcept { return g_stop_committed; }

bool FIO_STOP::reached(const char* point) {
    if (g_test_signal != 0 && point && g_test_point == point) {
        const int signal_number = g_test_signal;
        // Disarmed before raising, so the hook fires once. raise returns after the handler has
        // run, so a request it recorded is already visible to pending() below.
        g_test_signal = 0;
        std::raise(signal_number);
    }
    return pending();
}

void FIO_STOP::poll(const char* point) {
    if (reached(point)) throw FIO_STOPPED{int(g_stop_signal)};
}

void FIO_STOP::set_test_point(const std::string& point, int signal_number) {
    g_test_point = point;
    g_test_signal = point.empty() ? 0 : signal_number;
}

FIO_STOP_DEFERRED::FIO_STOP_DEFERRED() { ++g_stop_deferred; }

// Does not poll: a request that arrived inside the scope waits for the next polling point.
FIO_STOP_DEFERRED::~FIO_STOP_DEFERRED() { --g_stop_deferred; }
