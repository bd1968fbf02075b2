#include "host/ruve_host_advice_check.h"

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/ruve_host_options.h"
#include "host/ruve_host_place.h"
#include "suite/fio/fio.h"

namespace {

// Grids tried at most after the one first advised.
const int k_max_reruns = 4;

// The rerun variable's values: a rerun that checks the advice of a placing
// step runs on to that step; one that checks a first placement's refusal
// ends after that placement.
const char* const k_placing_step_mode = "1";
const char* const k_first_placement_mode = "place";

std::string g_program;
std::vector<std::string> g_arguments;  // the job's, without the program's name
bool g_has_command_line = false;

bool is_regular_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// `path` as the rerun, in a folder of its own, reads it.
std::string from_rerun_folder(const std::string& path, const std::string& cwd) {
    return path.empty() || path[0] == '/' ? path : cwd + "/" + path;
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    ::remove(path);
    return 0;
}

// The rerun's folder and what the rerun left in it.
void remove_folder(const std::string& folder) { ::nftw(folder.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

// The job's arguments for a rerun on grid `side`: the job's outputs, its
// trace and its grid left out, the grid added, the inputs named from the
// job's folder.  False when the rerun could not read the job's inputs again
// (an input that is no regular file: a pipe is read once).
bool rerun_arguments(int side, std::vector<std::string>* out) {
    out->clear();
    char cwd_buffer[4096];
    if (!::getcwd(cwd_buffer, sizeof cwd_buffer)) return false;
    const std::string cwd = cwd_buffer;
    for (size_t i = 0; i < g_arguments.size(); ++i) {
        const std::string& arg = g_arguments[i];
        const RUVE_HOST_OPTION* row = ruve_host_find_option(arg.c_str());
        const bool has_value = row && !row->argument.empty() && i + 1 < g_arguments.size();
        const std::string value = has_value ? g_arguments[i + 1] : std::string();
        if (row) {
            switch (row->id) {
                case RUVE_HOST_OPT_SAVE:
                case RUVE_HOST_OPT_LOG:
                case RUVE_HOST_OPT_PROJECT:
                case RUVE_HOST_OPT_GRID:
                    i += has_value;
                    continue;
                case RUVE_HOST_OPT_TRACE:
                    continue;
                case RUVE_HOST_OPT_BLIF:
                case RUVE_HOST_OPT_NETLIST:
                case RUVE_HOST_OPT_REPLAY:
                case RUVE_HOST_OPT_READ_LOG:
                    if (!is_regular_file(value)) return false;
                    out->push_back(arg);
                    out->push_back(from_rerun_folder(value, cwd));
                    ++i;
                    continue;
                case RUVE_HOST_OPT_DELAY_MODEL:
                    if (value == "unit") break;
                    if (!is_regular_file(value)) return false;
                    out->push_back(arg);
                    out->push_back(from_rerun_folder(value, cwd));
                    ++i;
                    continue;
                default:
                    break;
            }
        }
        out->push_back(arg);
        if (has_value) out->push_back(g_arguments[++i]);
    }
    out->push_back("--grid");
    out->push_back(std::to_string(side));
    return true;
}

// The grid the last advice of `text` names, 0 for none.
int advised_side(const std::string& text) {
    const std::string head = "give --grid ";
    int side = 0;
    for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
        size_t end = at + head.size();
        int value = 0;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9' && value < 100000)
            value = value * 10 + (text[end++] - '0');
        if (end > at + head.size() && text.compare(end, 8, " or more") == 0) side = value;
    }
    return side;
}

enum RERUN_END { RERUN_HOLDS, RERUN_ADVISES, RERUN_FAILS, RERUN_UNKNOWN };

// The refusal a run printed last ("physopt_run: TEXT"), TEXT; "" for none.
std::string last_refusal(const std::string& output) {
    const std::string head = "physopt_run: ";
    const size_t at = output.rfind(head);
    if (at == std::string::npos || (at > 0 && output[at - 1] != '\n')) return std::string();
    const size_t end = output.find('\n', at);
    return output.substr(at + head.size(), end == std::string::npos ? std::string::npos : end - at - head.size());
}

// The job's command on grid `side`, as a program of its own, its output
// read and dropped.  RERUN_ADVISES with *next the grid it names; RERUN_HOLDS
// when it ended (0, or 3 for internal errors) naming none; RERUN_FAILS, with
// *refusal its refusal, when it ended exit 1 naming no grid (a larger grid
// did not help); RERUN_UNKNOWN when
// it could not run or ended otherwise, or a stop signal came for this job
// (the rerun is stopped, and the job sees the signal at its next polling
// point).
RERUN_END rerun_on_grid(int side, const char* mode, int* next, std::string* refusal) {
    std::vector<std::string> args;
    if (!rerun_arguments(side, &args)) return RERUN_UNKNOWN;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(g_program.c_str()));
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    // The rerun works in a folder of its own, which goes with what it left.
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/physopt_advice.XXXXXX";
    if (!::mkdtemp(&folder[0])) return RERUN_UNKNOWN;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        remove_folder(folder);
        return RERUN_UNKNOWN;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        remove_folder(folder);
        return RERUN_UNKNOWN;
    }
    if (pid == 0) {
        // The rerun: its output into the pipe, no input, the stop signals
        // under their default actions, and no test hook of the job's.
        const int null_in = ::open("/dev/null", O_RDONLY);
        if (null_in >= 0) ::dup2(null_in, 0);
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        for (int s : {SIGTERM, SIGINT, SIGHUP}) ::signal(s, SIG_DFL);
        if (::chdir(folder.c_str()) != 0) ::_exit(127);
        ::setenv(RUVE_HOST_ADVICE_RERUN_VARIABLE, mode, 1);
        ::unsetenv("PHYSOPT_TEST_STOP_AT");
        ::execv(g_program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string output;
    bool stopped = false;
    char buffer[4096];
    for (;;) {
        if (FIO_STOP::requested() != 0 && !stopped) {
            ::kill(pid, SIGTERM);
            stopped = true;
        }
        struct pollfd p = {fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, 200);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            if (ready < 0) break;
            continue;
        }
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        output.append(buffer, static_cast<size_t>(got));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    remove_folder(folder);
    if (stopped || !WIFEXITED(status)) return RERUN_UNKNOWN;
    *next = advised_side(output);
    const int code = WEXITSTATUS(status);
    if (*next > 0 && (code == 0 || code == 1 || code == 3)) return RERUN_ADVISES;
    if (*next == 0 && (code == 0 || code == 3)) return RERUN_HOLDS;
    if (*next == 0 && code == 1) {
        *refusal = last_refusal(output);
        if (!refusal->empty()) return RERUN_FAILS;
    }
    return RERUN_UNKNOWN;
}

std::string grid_text(int side) { return std::to_string(side) + " x " + std::to_string(side); }

}  // namespace

bool ruve_host_is_advice_rerun() { return std::getenv(RUVE_HOST_ADVICE_RERUN_VARIABLE) != nullptr; }

bool ruve_host_is_first_placement_rerun() {
    const char* mode = std::getenv(RUVE_HOST_ADVICE_RERUN_VARIABLE);
    return mode && std::strcmp(mode, k_first_placement_mode) == 0;
}

void ruve_host_set_rerun_program(const char* argv0) {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
        g_program.assign(path, static_cast<size_t>(n));
    } else if (argv0 && std::strchr(argv0, '/')) {
        g_program = argv0;
    } else {
        g_program.clear();
    }
}

RUVE_HOST_JOB_COMMAND_LINE::RUVE_HOST_JOB_COMMAND_LINE(int argc, char** argv) {
    g_arguments.clear();
    for (int i = 1; i < argc; ++i) g_arguments.emplace_back(argv[i] ? argv[i] : "");
    g_has_command_line = true;
}

RUVE_HOST_JOB_COMMAND_LINE::~RUVE_HOST_JOB_COMMAND_LINE() {
    g_arguments.clear();
    g_has_command_line = false;
}

namespace {

// `text` ending in the advice of grid `side`, checked by reruns of `mode`
// (see ruve_host_advice_that_holds).
std::string advice_checked_by_reruns(const std::string& text, int side, const char* mode, int* named_side) {
    if (named_side) *named_side = side;
    const std::string advice = ruve_host_grid_advice(side);
    if (side <= 0 || g_program.empty() || !g_has_command_line || ruve_host_is_advice_rerun() ||
        text.size() < advice.size() || text.compare(text.size() - advice.size(), advice.size(), advice) != 0)
        return text;
    // The grids the command outgrew, each rerun on the grid the one before
    // named.
    std::vector<int> outgrown;
    int current = side;
    std::string refusal;
    bool fails = false;
    for (int k = 0; k < k_max_reruns; ++k) {
        int next = 0;
        const RERUN_END end = rerun_on_grid(current, mode, &next, &refusal);
        fails = end == RERUN_FAILS;
        if (end != RERUN_ADVISES || next <= current) break;
        outgrown.push_back(current);
        current = next;
    }
    if (outgrown.empty() && !fails) return text;
    std::string grids;
    for (size_t i = 0; i < outgrown.size(); ++i)
        grids += (i == 0 ? "" : i + 1 == outgrown.size() ? " and " : ", ") + grid_text(outgrown[i]);
    std::string checked = text.substr(0, text.size() - advice.size());
    if (!outgrown.empty())
        checked += "; the same command grows it past the " + grids + (outgrown.size() == 1 ? " grid" : " grids") + " too";
    // On the grid that would hold it the command fails otherwise: the grid
    // is not what failed, and no grid is named.
    if (fails) {
        if (named_side) *named_side = 0;
        return checked + "; on the " + grid_text(current) + " grid that would hold it the same command fails too: " +
               refusal;
    }
    if (named_side) *named_side = current;
    return checked + ruve_host_grid_advice(current);
}

}  // namespace

std::string ruve_host_advice_that_holds(const std::string& text, int side, bool placement_timed, int* named_side) {
    if (!placement_timed) {
        if (named_side) *named_side = side;
        return text;
    }
    return advice_checked_by_reruns(text, side, k_placing_step_mode, named_side);
}

std::string ruve_host_first_placement_advice_that_holds(const std::string& text) {
    return advice_checked_by_reruns(text, advised_side(text), k_first_placement_mode, nullptr);
}
