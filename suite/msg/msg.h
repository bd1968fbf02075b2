// Message service of the suite: user messages (error, warning, info), debug
// messages, internal-error reports and the suite's debug output.
//
// A message text carries numbered placeholders "%N!s!" (string) and "%N!d!"
// (integer); a number may appear more than once.  The text ends with a slash
// and the message id ("Created memory %1!s!/ICSYN_...").  Argument text is
// inserted literally: it is never interpreted as a format again.
//
// Posted messages go to one process-wide sink.  The command-line host prints
// them; tests install a capture (MSG_CAPTURE) and inspect what was posted.
#pragma once

#include <cstdarg>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum MSG_SEVERITY { MSG_SEVERITY_ERROR = 0, MSG_SEVERITY_WARNING = 1, MSG_SEVERITY_INFO = 2, MSG_SEVERITY_DEBUG = 3 };

enum MSG_D_LEVEL { MSG_D_LEVEL_0 = 0, MSG_D_LEVEL_1 = 1, MSG_D_LEVEL_2 = 2, MSG_D_LEVEL_3 = 3 };

// One argument of a filled message, kept for inspection.
struct MSG_ARG {
    bool is_int = false;
    long long int_value = 0;
    std::string text;  // the rendered value (digits for an integer)
};

class MSG_BASE {
public:
    explicit MSG_BASE(MSG_SEVERITY severity);
    virtual ~MSG_BASE();
    MSG_BASE(const MSG_BASE&) = delete;
    MSG_BASE& operator=(const MSG_BASE&) = delete;

    // Fill from a "text/ID" template and its arguments.  Placeholders give
    // the type of each argument; arguments are read in number order 1..N.
    // A template that is malformed (a placeholder without a closing "!",
    // an unknown type letter, one number used with two types) throws
    // std::invalid_argument and leaves the message unchanged.
    void fill_args(const char* text, ...);
    void vfill_args(const char* text, va_list args);

    // Render the text with explicit arguments (used by the variadic forms and
    // by tests).  Same rules as fill_args.
    static std::string render(const std::string& text, const std::vector<MSG_ARG>& args);

    MSG_SEVERITY get_severity() const { return m_severity; }
    const std::string& get_id() const { return m_id; }
    const std::string& get_text() const { return m_text; }          // rendered, without the id
    const std::string& get_template() const { return m_template; }  // as given, without the id
    const std::vector<MSG_ARG>& get_args() const { return m_args; }

    void set_component(const char* component) { m_component = component ? component : ""; }
    const std::string& get_component() const { return m_component; }
    void set_level(int level) { m_level = level; }
    int get_level() const { return m_level; }

    // Children are owned by the parent and posted with it.
    void add_child(MSG_BASE* child);
    const std::vector<std::unique_ptr<MSG_BASE>>& get_children() const { return m_children; }

    // Hand the message (and its children) to the sink.  The caller still owns
    // the object and deletes it afterwards.
    void post() const;

private:
    MSG_SEVERITY m_severity;
    std::string m_template;
    std::string m_text;
    std::string m_id;
    std::string m_component;
    int m_level = 0;
    std::vector<MSG_ARG> m_args;
    std::vector<std::unique_ptr<MSG_BASE>> m_children;
};

class MSG_E : public MSG_BASE {
public:
    MSG_E() : MSG_BASE(MSG_SEVERITY_ERROR) {}
};
class MSG_W : public MSG_BASE {
public:
    MSG_W() : MSG_BASE(MSG_SEVERITY_WARNING) {}
};
class MSG_I : public MSG_BASE {
public:
    MSG_I() : MSG_BASE(MSG_SEVERITY_INFO) {}
};
class MSG_D : public MSG_BASE {
public:
    MSG_D() : MSG_BASE(MSG_SEVERITY_DEBUG) {}
};

// A posted message as the sink sees it: a self-contained copy.
struct MSG_RECORD {
    MSG_SEVERITY severity = MSG_SEVERITY_INFO;
    std::string id;
    std::string text;
    std::string component;
    int level = 0;
    std::vector<MSG_ARG> args;
    std::vector<MSG_RECORD> children;
};

// The process-wide sink.  Without a handler posted messages are kept in an
// in-memory list (msg_posted()) only.
using MSG_HANDLER = std::function<void(const MSG_RECORD&)>;
void msg_set_handler(MSG_HANDLER handler);
// Keep posted messages and debug lines in memory (on by default; a long-running
// host that prints through handlers turns it off).
void msg_set_recording(bool on);
const std::vector<MSG_RECORD>& msg_posted();
void msg_clear_posted();

// Suite debug output: one formatted line under a component and level.
// Lines are collected (msg_debug_lines()) and handed to the debug handler.
void msg_local_vdebug(const char* component, int level, const char* format, va_list args);
void msg_local_debug(const char* component, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
struct MSG_DEBUG_LINE {
    std::string component;
    int level = 0;
    std::string text;
};
using MSG_DEBUG_HANDLER = std::function<void(const MSG_DEBUG_LINE&)>;
void msg_set_debug_handler(MSG_DEBUG_HANDLER handler);
const std::vector<MSG_DEBUG_LINE>& msg_debug_lines();
void msg_clear_debug_lines();

// Internal errors: a failed check.  Each report is recorded; execution goes on.
struct MSG_INTERNAL_ERROR_RECORD {
    std::string condition;
    std::string component;
    std::string file;
    int line = 0;
};
class MSG_INTERNAL_ERROR {
public:
    static void report(const char* condition, const char* component, const char* file, int line);
    static const std::vector<MSG_INTERNAL_ERROR_RECORD>& reports();
    // Number of reports whose condition text equals `condition`.
    static int count(const std::string& condition);
    static void clear();
    // Optional handler (the command-line host prints each report).
    static void set_handler(std::function<void(const MSG_INTERNAL_ERROR_RECORD&)> handler);
};

// Test helper: while alive, posted messages, debug lines and internal errors
// are collected from a clean start; the previous state is restored on exit.
class MSG_CAPTURE {
public:
    MSG_CAPTURE();
    ~MSG_CAPTURE();
    MSG_CAPTURE(const MSG_CAPTURE&) = delete;
    MSG_CAPTURE& operator=(const MSG_CAPTURE&) = delete;

    const std::vector<MSG_RECORD>& messages() const { return msg_posted(); }
    const std::vector<MSG_DEBUG_LINE>& debug_lines() const { return msg_debug_lines(); }
    const std::vector<MSG_INTERNAL_ERROR_RECORD>& internal_errors() const { return MSG_INTERNAL_ERROR::reports(); }
    int internal_error_count(const std::string& condition) const { return MSG_INTERNAL_ERROR::count(condition); }
    // Messages with the given id.
    int count_id(const std::string& id) const;

private:
    MSG_HANDLER m_saved_handler;
    MSG_DEBUG_HANDLER m_saved_debug_handler;
    bool m_saved_recording = true;
    std::vector<MSG_RECORD> m_saved_messages;
    std::vector<MSG_DEBUG_LINE> m_saved_debug;
    std::vector<MSG_INTERNAL_ERROR_RECORD> m_saved_errors;
};

// Report a failed check with its condition text, here.
#define MSG_INTERNAL_ERROR_CHECK(cond, component)                                  \
    do {                                                                           \
        if (!(cond)) MSG_INTERNAL_ERROR::report(#cond, (component), __FILE__, __LINE__); \
    } while (0)
