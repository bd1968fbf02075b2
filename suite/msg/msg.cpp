/*
 * Turns a "text/ID" template and its variadic arguments into a rendered message and delivers
 * copies of it to process-wide sinks. Filling scans the placeholders for their types, reads the
 * arguments in number order and renders the text; posting then copies the message tree into
 * records, which go to the in-memory list and after that to the handler. Debug lines and internal
 * errors take a similar path through the same shared state. MSG_CAPTURE swaps that state out and
 * back, so nested captures have to end in reverse order of their creation.
 */
#include "suite/msg/msg.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>

#include "suite/mem/mem.h"

namespace {

struct MSG_STATE {
    MSG_HANDLER handler;
    MSG_DEBUG_HANDLER debug_handler;
    bool recording = true;
    std::vector<MSG_RECORD> posted;
    std::vector<MSG_DEBUG_LINE> debug_lines;
    std::vector<MSG_INTERNAL_ERROR_RECORD> errors;
    std::function<void(const MSG_INTERNAL_ERROR_RECORD&)> error_handler;
};

// Built on the first call, so code that runs during another file's static initialisation can
// already post. The lists and handlers in it are changed without a lock.
MSG_STATE& state() {
    static MSG_STATE s;
    return s;
}

// A parsed placeholder "%N!t!" at [pos, pos + len).
struct PLACEHOLDER {
    size_t pos;
    size_t len;
    int number;
    char type;
};

// Find every placeholder of a template.  "%%" and any '%' that does not start
// a placeholder are kept as text.
std::vector<PLACEHOLDER> scan_placeholders(const std::string& text) {
    std::vector<PLACEHOLDER> out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        // Both signs are passed over together, so in "50%%1!d!" the second '%' does not start a
        // placeholder "%1!d!".
        if (i + 1 < text.size() && text[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        int number = 0;
        // The bound is tested before each digit, so the number reaches at most 999999 and cannot
        // overflow an int. A seventh digit is left unread and then fails the test for '!' below.
        while (j < text.size() && text[j] >= '0' && text[j] <= '9' && number < 100000) {
            number = number * 10 + (text[j] - '0');
            ++j;
        }
        // "5% of" and "%0!d!" stay text, but "%5 of" has a valid number and therefore throws for
        // its missing '!'.
        if (j == i + 1 || number == 0) continue;  // not a placeholder
        if (j >= text.size() || text[j] != '!')
            throw std::invalid_argument("message placeholder %" + std::to_string(number) + " without '!'");
        size_t close = text.find('!', j + 1);
        if (close == std::string::npos)
            throw std::invalid_argument("message placeholder %" + std::to_string(number) + " is not closed");
        std::string type = text.substr(j + 1, close - j - 1);
        if (type != "s" && type != "d" && type != "u" && type != "c")
            throw std::invalid_argument("message placeholder %" + std::to_string(number) + " has unknown type '" + type + "'");
        // The length covers both '!' signs: for "%12!s!" at position 4 the closing '!' is at 9,
        // which gives 9 + 1 - 4 = 6.
        out.push_back({i, close + 1 - i, number, type[0]});
        i = close;
    }
    return out;
}

void split_id(const char* full, std::string& text, std::string& id) {
    std::string s = full ? full : "";
    size_t slash = s.rfind('/');
    // An id is the upper-case word after the last slash.
    bool is_id = slash != std::string::npos && slash + 1 < s.size();
    // Without a slash, `slash + 1` wraps to 0, but is_id is already false and the loop does not
    // run. A lower-case tail, as in "read/write", leaves the whole string as text with an empty
    // id.
    for (size_t k = slash + 1; is_id && k < s.size(); ++k) {
        char c = s[k];
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) is_id = false;
    }
    if (is_id) {
        text = s.substr(0, slash);
        id = s.substr(slash + 1);
    } else {
        text = s;
        id.clear();
    }
}

// Copies the children recursively and in order, so a handler may keep the record after the message
// is deleted.
MSG_RECORD to_record(const MSG_BASE& m) {
    MSG_RECORD r;
    r.severity = m.get_severity();
    r.id = m.get_id();
    r.text = m.get_text();
    r.component = m.get_component();
    r.level = m.get_level();
    r.args = m.get_args();
    for (const auto& c : m.get_children()) r.children.push_back(to_record(*c));
    return r;
}

}  // namespace

MSG_BASE::MSG_BASE(MSG_SEVERITY severity) : m_severity(severity) {}
// The body runs before m_children is destroyed, so the children are still alive here. The cast
// needs that: it finds the start of the complete object, whatever the static type of the pointer.
MSG_BASE::~MSG_BASE() {
    // Children made by the tracked allocator (the message factories) leave
    // the tracker as they are deleted with their parent.
    for (auto& child : m_children) mem_track_release(dynamic_cast<const void*>(child.get()));
}

// Copies the gap before each placeholder, then the argument's text, and moves `at` behind it. The
// type letter is not looked at, so the text of each argument must already be formatted.
std::string MSG_BASE::render(const std::string& text, const std::vector<MSG_ARG>& args) {
    std::vector<PLACEHOLDER> ph = scan_placeholders(text);
    std::string out;
    out.reserve(text.size() + 32);
    size_t at = 0;
    for (const PLACEHOLDER& p : ph) {
        out.append(text, at, p.pos - at);
        if (p.number >= 1 && size_t(p.number) <= args.size())
            out += args[p.number - 1].text;
        else
            out.append(text, p.pos, p.len);  // no argument: keep the placeholder visible
        at = p.pos + p.len;
    }
    out.append(text, at, std::string::npos);
    return out;
}

void MSG_BASE::fill_args(const char* text, ...) {
    va_list ap;
    va_start(ap, text);
    // va_end has to run before the function is left, also when a bad template throws.
    try {
        vfill_args(text, ap);
    } catch (...) {
        va_end(ap);
        throw;
    }
    va_end(ap);
}

void MSG_BASE::vfill_args(const char* full, va_list ap) {
    std::string text, id;
    split_id(full, text, id);
    std::vector<PLACEHOLDER> ph = scan_placeholders(text);
    std::map<int, char> types;
    int highest = 0;
    for (const PLACEHOLDER& p : ph) {
        auto it = types.find(p.number);
        if (it != types.end() && it->second != p.type)
            throw std::invalid_argument("message placeholder %" + std::to_string(p.number) + " used with two types");
        types[p.number] = p.type;
        if (p.number > highest) highest = p.number;
    }
    // Sized by the highest number, not by the count of placeholders: "%2!d! of %1!s!" reads a
    // string first and then an int, whatever their order in the text.
    std::vector<MSG_ARG> args(highest);
    for (int n = 1; n <= highest; ++n) {
        // A gap such as "%1!s! %3!d!" is refused, because va_arg cannot step over argument 2
        // without knowing its type.
        auto it = types.find(n);
        if (it == types.end())
            throw std::invalid_argument("message argument %" + std::to_string(n) + " is not used by the text");
        MSG_ARG& a = args[n - 1];
        switch (it->second) {
        case 's': {
            const char* s = va_arg(ap, const char*);
            a.text = s ? s : "";
            break;
        }
        case 'c': {
            // A char is promoted to int in a variadic call, so it must be read as one.
            int c = va_arg(ap, int);
            a.text = std::string(1, char(c));
            break;
        }
        case 'u': {
            unsigned v = va_arg(ap, unsigned);
            a.is_int = true;
            // The wider field keeps the full unsigned range: 4294967295 stays positive.
            a.int_value = v;
            a.text = std::to_string(v);
            break;
        }
        default: {
            int v = va_arg(ap, int);
            a.is_int = true;
            a.int_value = v;
            a.text = std::to_string(v);
            break;
        }
        }
    }
    // The members are assigned only after the checks and the rendering, so a rejected template
    // leaves the earlier contents in place.
    std::string rendered = render(text, args);
    m_template = text;
    m_id = id;
    m_args = std::move(args);
    m_text = std::move(rendered);
}

// Takes ownership: the caller must not delete the child or add it to a second parent. Null is
// ignored.
void MSG_BASE::add_child(MSG_BASE* child) {
    if (child) m_children.emplace_back(child);
}

void MSG_BASE::post() const {
    MSG_STATE& s = state();
    MSG_RECORD r = to_record(*this);
    // Recorded before the handler runs, so a handler that looks at msg_posted() finds this message
    // there.
    if (s.recording) s.posted.push_back(r);
    if (s.handler) s.handler(r);
}

void msg_set_handler(MSG_HANDLER handler) { state().handler = std::move(handler); }
void msg_set_recording(bool on) { state().recording = on; }
// Refers to the live list: later posts can move its elements, and a capture exchanges its
// contents.
const std::vector<MSG_RECORD>& msg_posted() { return state().posted; }
void msg_clear_posted() { state().posted.clear(); }

void msg_local_vdebug(const char* component, int level, const char* format, va_list args) {
    MSG_DEBUG_LINE line;
    line.component = component ? component : "";
    line.level = level;
    if (format) {
        // The measuring pass consumes its va_list, so it works on a copy and leaves `args` for the
        // second pass. "lvl %d" with 12 measures 6 and needs 7 bytes, as vsnprintf also writes a
        // terminator. An empty or failed format still yields a line, with empty text.
        va_list copy;
        va_copy(copy, args);
        int n = std::vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        if (n > 0) {
            std::vector<char> buf(size_t(n) + 1);
            std::vsnprintf(buf.data(), buf.size(), format, args);
            line.text.assign(buf.data(), size_t(n));
        }
    }
    MSG_STATE& s = state();
    if (s.recording) s.debug_lines.push_back(line);
    if (s.debug_handler) s.debug_handler(line);
}

void msg_local_debug(const char* component, int level, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    msg_local_vdebug(component, level, format, ap);
    va_end(ap);
}

void msg_set_debug_handler(MSG_DEBUG_HANDLER handler) { state().debug_handler = std::move(handler); }
const std::vector<MSG_DEBUG_LINE>& msg_debug_lines() { return state().debug_lines; }
void msg_clear_debug_lines() { state().debug_lines.clear(); }

void MSG_INTERNAL_ERROR::report(const char* condition, const char* component, const char* file, int line) {
    MSG_INTERNAL_ERROR_RECORD r;
    r.condition = condition ? condition : "";
    r.component = component ? component : "";
    r.file = file ? file : "";
    r.line = line;
    MSG_STATE& s = state();
    // Stored whatever the recording switch says, unlike messages and debug lines.
    s.errors.push_back(r);
    if (s.error_handler) s.error_handler(r);
}

const std::vector<MSG_INTERNAL_ERROR_RECORD>& MSG_INTERNAL_ERROR::reports() { return state().errors; }

int MSG_INTERNAL_ERROR::count(const std::string& condition) {
    int n = 0;
    for (const auto& r : state().errors)
        if (r.condition == condition) ++n;
    return n;
}

void MSG_INTERNAL_ERROR::clear() { state().errors.clear(); }

void MSG_INTERNAL_ERROR::set_handler(std::function<void(const MSG_INTERNAL_ERROR_RECORD&)> handler) {
    state().error_handler = std::move(handler);
}

MSG_CAPTURE::MSG_CAPTURE() {
    MSG_STATE& s = state();
    m_saved_handler = std::move(s.handler);
    m_saved_debug_handler = std::move(s.debug_handler);
    // A moved-from std::function has an unspecified value, so both handlers are emptied
    // explicitly. The internal-error handler is not replaced and still gets reports during a
    // capture.
    s.handler = nullptr;
    s.debug_handler = nullptr;
    m_saved_recording = s.recording;
    s.recording = true;
    m_saved_messages.swap(s.posted);
    m_saved_debug.swap(s.debug_lines);
    m_saved_errors.swap(s.errors);
}

MSG_CAPTURE::~MSG_CAPTURE() {
    MSG_STATE& s = state();
    s.handler = std::move(m_saved_handler);
    s.debug_handler = std::move(m_saved_debug_handler);
    s.recording = m_saved_recording;
    // The captured entries move into the members and die with them. A reference obtained from
    // messages() shows the restored list afterwards.
    s.posted.swap(m_saved_messages);
    s.debug_lines.swap(m_saved_debug);
    s.errors.swap(m_saved_errors);
}

// Looks at top-level messages only; a child with this id is not counted.
int MSG_CAPTURE::count_id(const std::string& id) const {
    int n = 0;
    for (const auto& m : msg_posted())
        if (m.id == id) ++n;
    return n;
}
