// Helpers shared by the test programs.
#pragma once

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace physopt_test {

// Folder of the shared benchmark netlists: $PHYSOPT_BENCH_DIR, else the
// folder beside the checkout.  Empty when neither exists.
inline std::string bench_dir() {
    const char* env = std::getenv("PHYSOPT_BENCH_DIR");
    std::string dir = env && *env ? env : PHYSOPT_BENCH_DIR;
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
    return dir;
}

// Full path of a benchmark file, or "" when it is absent.
inline std::string bench_file(const std::string& name) {
    std::string dir = bench_dir();
    if (dir.empty()) return "";
    std::string path = dir + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return "";
    return path;
}

// The bytes of a file ("" when it cannot be read).
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Whether a line of a report or trace holds a time: a duration in seconds
// ("place seconds: 0.012", "took 1 sec", "ICP time for this iteration was 0
// sec"), a CPU or elapsed time ("elapsed CPU time is 00:00:01"), a
// stopwatch's lap ("done in 00:00:00") or a rate ("per second", "/sec").
// The rule of the scripts' untimed (tests/host/physopt_run_helpers.sh).
inline bool holds_time(const std::string& line) {
    std::string text = line;
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto word_end = [&text](size_t at) {
        return at >= text.size() || !(std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_');
    };
    const auto digit = [&text](size_t at) { return at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); };
    if (text.find("seconds") != std::string::npos || text.find("cpu time") != std::string::npos ||
        text.find("elapsed") != std::string::npos)
        return true;
    for (size_t at = text.find("sec"); at != std::string::npos; at = text.find("sec", at + 1)) {
        size_t end = at + 3;
        // "<digit> sec", "<digit> secs"
        if (at >= 2 && text[at - 1] == ' ' && digit(at - 2) && (word_end(end) || (text[end] == 's' && word_end(end + 1))))
            return true;
        // "per sec", "/sec", "per second", "/second"
        if (text.compare(end, 3, "ond") == 0 && word_end(end + 3)) end += 3;
        if (word_end(end) && ((at >= 1 && text[at - 1] == '/') || (at >= 4 && text.compare(at - 4, 4, "per ") == 0)))
            return true;
    }
    for (size_t at = text.find("done in "); at != std::string::npos; at = text.find("done in ", at + 1)) {
        size_t end = at + 8;
        while (digit(end)) ++end;
        if (end > at + 8 && end < text.size() && text[end] == ':') return true;
    }
    return false;
}

// The text without its lines that hold a time (holds_time): rows that
// compare the reports or traces of two runs compare these, since a loaded
// machine rounds a time either way.
inline std::string without_time_lines(const std::string& text) {
    std::istringstream in(text);
    std::string kept;
    for (std::string line; std::getline(in, line);)
        if (!holds_time(line)) kept += line + "\n";
    return kept;
}

// The C++ sources (.cpp and .h) directly in `folder`, by file name (so in
// name order), each with its text; for the tests that scan the project's
// sources (PHYSOPT_SOURCE_DIR + "/db/ruve", ...).
inline std::map<std::string, std::string> source_files(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder)) {
        const std::string extension = entry.path().extension().string();
        if (extension == ".cpp" || extension == ".h") out[entry.path().filename().string()] = read_file(entry.path().string());
    }
    return out;
}

// Writes `bytes` to a file, replacing it.
inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The sanitizer build runs the benchmark-netlist tests on the small netlists
// only, so that no test takes more than a few seconds there: a netlist file
// over 100 kB (vga_lcd_k6, 41k atoms) is left out.
#if defined(__SANITIZE_ADDRESS__)
#define PHYSOPT_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PHYSOPT_TEST_SANITIZED 1
#endif
#endif

// Makes a Unix socket file at `path` (in a test's own folder): something a
// file reader must refuse that is neither a directory nor a device of the
// machine.  False when it cannot be made.
inline bool make_socket_file(const std::string& path) {
    sockaddr_un address{};
    if (path.size() >= sizeof(address.sun_path)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);  // the file stays
    return ok;
}

inline bool bench_file_left_out(const std::string& name) {
#ifdef PHYSOPT_TEST_SANITIZED
    std::string path = bench_file(name);
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && st.st_size > 100 * 1024;
#else
    (void)name;
    return false;
#endif
}

// A stream that takes everything written to it and keeps none of it, for
// output a test does not read (no file or device is opened).
inline std::FILE* open_discarding_sink() {
    cookie_io_functions_t functions{};
    functions.write = [](void*, const char*, size_t size) -> ssize_t { return static_cast<ssize_t>(size); };
    return fopencookie(nullptr, "w", functions);
}

}  // namespace physopt_test

// Skip the current test when a benchmark netlist is absent, or left out of
// the sanitizer build.
#define PHYSOPT_REQUIRE_BENCH_FILE(var, name)                                                 \
    if (physopt_test::bench_file_left_out(name))                                             \
        GTEST_SKIP() << "benchmark netlist " << (name) << " is left out of the sanitizer build"; \
    std::string var = physopt_test::bench_file(name);                                        \
    if (var.empty()) GTEST_SKIP() << "benchmark netlist " << (name) << " not found (set PHYSOPT_BENCH_DIR)"

// The same inside a loop over netlists: a netlist left out of the sanitizer
// build goes on to the next one (saying so) instead of skipping the test.
#define PHYSOPT_REQUIRE_BENCH_FILE_IN_LOOP(var, name)                                            \
    if (physopt_test::bench_file_left_out(name)) {                                              \
        std::printf("benchmark netlist %s is left out of the sanitizer build\n", std::string(name).c_str()); \
        continue;                                                                                \
    }                                                                                            \
    PHYSOPT_REQUIRE_BENCH_FILE(var, name)
