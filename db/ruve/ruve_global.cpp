#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_working_files.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>

#include "suite/cfg/cfg.h"
#include "suite/fio/fio.h"
#include "suite/mem/mem.h"
#include "suite/msg/msg.h"

// Objects initialised when the library is loaded, in this order (and
// destroyed in the reverse order at unload).  Objects that belong to other
// parts of the engine are defined with their classes.

// 1. The memory tracker knows the component.
static MEM_INITIALIZER s_ruve_mem_initializer("RUVE");

// 4. The trace, silent until an expert switches it on.
RUVE_DEBUG_FILE RUVE_DEBUG;

namespace {

// The one formatting buffer of the trace: the limit plus one byte that stays
// a terminator even when formatting fails.
char s_ruve_debug_buffer[RUVE_DEBUG_FILE::RUVE_DEBUG_LINE_LIMIT + 1];

// The echo of a trace line to the suite debug output takes the formatted
// line as data.  Trace formats write "%%%%" where the debug output should
// show one percent sign (the line once passed through a second formatting
// step); that one effect is kept, every other percent sign stays as it is.
std::string ruve_debug_echo_text(const char* line) {
    std::string out;
    for (const char* p = line; *p; ++p) {
        out += *p;
        if (p[0] == '%' && p[1] == '%') ++p;
    }
    return out;
}

}  // namespace

RUVE_DEBUG_FILE::RUVE_DEBUG_FILE()
    : m_file_stream(nullptr),
      m_file_name(ruve_working_file_name(RUVE_WF_DEBUG_DUMP)),
      m_level(1),
      m_use_vdebug(false),
      m_use_fstream(false),
      m_enabled(false) {}

RUVE_DEBUG_FILE::~RUVE_DEBUG_FILE() {
    close_file();
    m_enabled = false;
}

void RUVE_DEBUG_FILE::close_file() {
    if (m_file_stream) {
        std::fclose(m_file_stream);
        m_file_stream = nullptr;
    }
}

void RUVE_DEBUG_FILE::init_from_switches() {
    if (cfg_is_on("fsyn_debug_msg_full"))
        m_level = 100;
    else if (cfg_is_on("fsyn_debug_msg"))
        m_level = 2;
    else
        m_level = 1;
    m_use_vdebug = true;
    m_use_fstream = m_level > 1;
    m_enabled = true;
    ruve_msg_debug("Initializing RUVE DEBUG with level %d, vdebug %d, fstream %d", m_level, int(m_use_vdebug),
                   int(m_use_fstream));
}

void RUVE_DEBUG_FILE::msg(e_ruve_debug_level level, const char* format, ...) {
    // The level test comes first: a filtered line costs one comparison.
    if (!writes(level)) return;
    ++m_lines_written;

    char* buffer = s_ruve_debug_buffer;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, RUVE_DEBUG_LINE_LIMIT, format ? format : "", args);
    va_end(args);
    if (n < 0) buffer[RUVE_DEBUG_LINE_LIMIT] = '\0';

    if (m_use_fstream) {
        // A path that holds something other than a regular file turns the
        // file output off after its report; a file that cannot be opened
        // otherwise makes the writes fail silently, and the next line tries
        // again.
        if (!m_file_stream) {
            if (RUVE_CHECK_OUTPUT_FILE(m_file_name))
                m_file_stream = FIO_FILE_SYSTEM::open_output(m_file_name, true, nullptr);
            else
                m_use_fstream = false;
        }
        if (m_file_stream) {
            std::fputs(buffer, m_file_stream);
            std::fputc('\n', m_file_stream);
            std::fflush(m_file_stream);
        }
    }

    if (m_use_vdebug && level <= 1) {
        if (std::strstr(buffer, "%%"))
            ruve_msg_debug("%s", ruve_debug_echo_text(buffer).c_str());
        else
            ruve_msg_debug("%s", buffer);
    }
}

void ruve_msg_debug(const char* format, ...) {
    va_list args;
    va_start(args, format);
    msg_local_vdebug("RUVE", 2, format, args);
    va_end(args);
}

void ruve_report_internal_error(const char* condition, const char* file, int line) {
    MSG_INTERNAL_ERROR::report(condition, "RUVE", file, line);
}

FILE* ruve_open_output_file(const std::string& path, bool append, const char* condition, const char* file,
                            int line) {
    if (!ruve_check_output_file(path, file, line)) return nullptr;
    FILE* out = FIO_FILE_SYSTEM::open_output(path, append, nullptr);
    if (!out) ruve_report_internal_error(condition, file, line);
    return out;
}

bool ruve_check_output_file(const std::string& path, const char* file, int line) {
    std::string target, what;
    int mode = -1;
    // A working file never replaces one of the job's inputs or outputs,
    // whatever name (a link, a second hard link) leads to it.
    if (FIO_FILE_SYSTEM::is_job_file(path))
        what = "a file of the job (an input or output), not written";
    else if (FIO_FILE_SYSTEM::output_target(path, &target, &mode, &what))
        return true;
    ruve_report_internal_error((path + ": " + what).c_str(), file, line);
    return false;
}
