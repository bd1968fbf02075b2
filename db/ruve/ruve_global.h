// Process-wide objects of the engine: the debug trace (RUVE_DEBUG), the suite
// debug output of component "RUVE" (ruve_msg_debug), the internal-check macros
// every engine file uses, and the constants set when the library is loaded.
#pragma once

#include <cstdio>
#include <iosfwd>
#include <string>

// Trace level of a line: 0 failures and warnings that are always traced,
// 1 flow-level progress, 2 detail, 100 full detail (per node, per edit).
typedef int e_ruve_debug_level;

// The engine's own trace.  A line is written when the trace is enabled and
// its level is at most m_level: to the file m_file_name when m_use_fstream is
// set, and, for levels 0 and 1, to the suite debug output when m_use_vdebug is
// set.  The trace is silent until the expert switches it on.
class RUVE_DEBUG_FILE {
public:
    // Size of the formatting buffer, terminator included; longer lines are cut
    // to RUVE_DEBUG_LINE_LIMIT - 1 characters.
    static constexpr int RUVE_DEBUG_LINE_LIMIT = 4096;

    RUVE_DEBUG_FILE();
    ~RUVE_DEBUG_FILE();
    RUVE_DEBUG_FILE(const RUVE_DEBUG_FILE&) = delete;
    RUVE_DEBUG_FILE& operator=(const RUVE_DEBUG_FILE&) = delete;

    // printf-style trace line (no line break in the format).
    void msg(e_ruve_debug_level level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Whether a line of `level` is written: callers that build costly
    // arguments (names) ask first.
    bool writes(e_ruve_debug_level level) const { return m_enabled && level <= m_level; }
    // Lines written so far (a caller compares two readings to learn whether
    // some work wrote any line).
    unsigned long get_lines_written() const { return m_lines_written; }

    // Run-time settings from the switches, as the expert sets them before it
    // creates its API: threshold 100 with "fsyn_debug_msg_full", else 2 with
    // "fsyn_debug_msg", else 1; echo on; file output exactly when the
    // threshold exceeds 1; enabled.  Announced as a suite debug line.
    void init_from_switches();

    // Close the trace file; the next line written to the file opens
    // m_file_name again (appending).
    void close_file();

    FILE* m_file_stream;           // owned; opened on the first line written to the file
    std::string m_file_name;       // "fsyn_debug_dump.txt" (relative to the working directory)
    int m_level;                   // threshold: a line is written when its level is at most this
    bool m_use_vdebug;             // echo lines of level 0 and 1 as suite debug messages
    bool m_use_fstream;            // write lines to the trace file
    bool m_enabled;                // master switch: nothing is written while false

private:
    unsigned long m_lines_written = 0;
};

extern RUVE_DEBUG_FILE RUVE_DEBUG;

// Suite debug message of component "RUVE" at suite debug level 2.
void ruve_msg_debug(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Edge-domain constants of the incremental timing estimator.
constexpr int INVALID_DOMAIN_ID = 2147483647;
constexpr int EDGE_DOMAIN_NONE = 2147483647;
constexpr int EDGE_DOMAIN_SHARED = 2147483646;
constexpr int EDGE_DOMAIN_UNKNOWN = 2147483645;

// Internal checks.  A failed check is reported through
// MSG_INTERNAL_ERROR::report with the condition text, the component "RUVE",
// the source file and the line; execution continues.
void ruve_report_internal_error(const char* condition, const char* file, int line);

// The engine's files of fixed name in the working directory (dumps, the
// delay file, statistics, the trace) are opened through these two: an
// existing path that is not a regular file (a FIFO, a device, a directory,
// or a link to one) is never written or waited on, and is reported as an
// internal error naming it ("<path>: not a regular file") at the caller's
// place.  The file is emptied first, or appended to with `append`; null
// after a report when it cannot be opened: a file that cannot be created or
// opened otherwise is reported as the caller's `condition` text (a string
// literal, the check the caller would make of its open).
FILE* ruve_open_output_file(const std::string& path, bool append, const char* condition, const char* file, int line);
#define RUVE_OPEN_OUTPUT_FILE(path, append, condition) \
    ruve_open_output_file((path), (append), (condition), __FILE__, __LINE__)
// For a file the caller opens as a stream: false after the report when the
// path holds something that is not a regular file.
bool ruve_check_output_file(const std::string& path, const char* file, int line);
#define RUVE_CHECK_OUTPUT_FILE(path) ruve_check_output_file((path), __FILE__, __LINE__)

// Report `text` (a string literal) as a failed check here.
#define RUVE_INTERNAL_ERROR(text) ruve_report_internal_error((text), __FILE__, __LINE__)

// Report the condition's source text when it does not hold.
#define RUVE_ASSERT(cond)                                                          \
    do {                                                                           \
        if (!(cond)) ruve_report_internal_error(#cond, __FILE__, __LINE__);        \
    } while (0)

// Expression form: reports like RUVE_ASSERT and yields whether the condition
// holds, for "report and leave" paths:  if (!RUVE_CHECK(node)) return false;
#define RUVE_CHECK(cond) \
    ((cond) ? true : (ruve_report_internal_error(#cond, __FILE__, __LINE__), false))

// ---------------------------------------------------------------------------
// Key operations of the engine's hash tables (suite VTL tables)
// ---------------------------------------------------------------------------

// Integer ids of the incremental timing estimator (its domain tables): the
// key times 16777619 in 32-bit wrapping arithmetic, so that neighbouring ids
// spread over the buckets.
struct RUVE_TIMING_ITE_ID_OPS {
    static unsigned int hash(const int& key) { return static_cast<unsigned int>(key) * 16777619u; }
    static bool equal(const int& a, const int& b) { return a == b; }
};
