// BLIF reader and direct evaluator.
#include "suite/blif/blif.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include <zlib.h>

#include "suite/cdbio/cdbio.h"

namespace {

// An input error found while reading; caught at the reader's entry points.
struct BLIF_FAILURE {
    // 0 when the error belongs to no particular line; BLIF_ERROR::to_string then leaves the number
    // out.
    int line;
    std::string text;
};

// Unwinds from any depth of the parser to the catch in parse(), so callers need no error return
// after it.
[[noreturn]] void fail(int line, std::string text) { throw BLIF_FAILURE{line, std::move(text)}; }

// A token of the file as a message echoes it (a long one cut).
std::string quote(std::string_view s) { return "'" + cdb_message_token(s) + "'"; }

// The text is a view into the buffer being parsed and is valid only as long as that buffer. Each
// token has its own line because a statement continued with '\' spans several.
struct TOKEN {
    std::string_view text;
    int line;
};

// Inflates gzip data (one member or several in a row, as gzip writes them).
// Bytes after the last member that start no member are refused: the file
// is damaged, or is something else with a compressed part in front.
bool gunzip(const std::string& in, std::string* out, std::string* why) {
    // Zeroed fields make zlib use its default allocator.
    z_stream zs{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of a zlib
    // wrapper.
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) throw std::bad_alloc();
    std::string data;
    std::vector<char> buf(1 << 18);
    size_t fed = 0;  // bytes of `in` handed to zlib so far
    bool ok = true;
    for (;;) {
        if (zs.avail_in == 0 && fed < in.size()) {
            // avail_in is a uInt, usually 32 bits, so a larger input is handed over in pieces of
            // at most 1 GiB.
            size_t chunk = std::min<size_t>(in.size() - fed, size_t(1) << 30);
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + fed));
            zs.avail_in = static_cast<uInt>(chunk);
            fed += chunk;
        }
        zs.next_out = reinterpret_cast<Bytef*>(buf.data());
        zs.avail_out = static_cast<uInt>(buf.size());
        int rc = inflate(&zs, Z_NO_FLUSH);
        // Appended before `rc` is examined, because the call that returns Z_STREAM_END can also
        // deliver the last bytes.
        data.append(buf.data(), buf.size() - zs.avail_out);
        if (rc == Z_STREAM_END) {
            // Unread bytes are those zlib still holds plus those not yet handed over. With 100
            // bytes all fed and avail_in at 10, `rest` is 10 and the next member would start at
            // 90.
            size_t rest = zs.avail_in + (in.size() - fed);
            size_t at = in.size() - rest;
            if (cdb_starts_gzip(std::string_view(in).substr(at))) {
                // The reset keeps next_in and avail_in, so decoding goes on right behind the
                // finished member.
                inflateReset(&zs);
                continue;
            }
            if (rest > 0) {
                *why = "cannot decompress the file: " + std::to_string(rest) +
                       (rest == 1 ? " byte" : " bytes") + " after the last gzip member, not another member";
                ok = false;
            }
            break;
        }
        if (rc == Z_MEM_ERROR) {
            // z_stream has no destructor, so its state must be released by hand before throwing.
            inflateEnd(&zs);
            throw std::bad_alloc();
        }
        if (rc == Z_OK) continue;
        // The output buffer is empty at each call, so no progress with all input consumed means
        // the stream stops before its end.
        if (rc == Z_BUF_ERROR && zs.avail_in == 0 && fed >= in.size()) {
            *why = "cannot decompress the file: the compressed data is damaged or truncated";
        } else {
            *why = std::string("cannot decompress the file: ") + (zs.msg ? zs.msg : "the compressed data is damaged");
        }
        ok = false;
        break;
    }
    inflateEnd(&zs);
    // The caller's string is replaced only on success; after a failure it still has its old
    // content.
    if (ok) out->swap(data);
    return ok;
}

// Reads the whole file in chunks (a pipe too), gunzipping it when it starts
// with the gzip magic.
bool read_file_bytes(const std::string& path, std::string* out, std::string* why) {
    std::string bytes;
    if (!cdb_read_file_bytes(path, &bytes, why)) return false;
    if (!cdb_starts_gzip(bytes)) {
        out->swap(bytes);
        return true;
    }
    return gunzip(bytes, out, why);
}

// Reads the text in one pass into the design, then resolves what needs all models. The model being
// filled is the last one in the design while m_model_open is set, and a net is referred to by its
// index in that model.
class PARSER {
public:
    PARSER(std::string_view text, const BLIF_READ_OPTIONS& options) : m_text(text) {
        m_max_inputs = options.max_lut_inputs;
        // A cube keeps one bit per input in 64-bit masks, so a larger limit would make cover_row
        // shift out of range.
        if (m_max_inputs > 64) m_max_inputs = 64;
        if (m_max_inputs < 0) m_max_inputs = 0;
    }

    void run(BLIF_DESIGN* design) {
        m_design = design;
        std::vector<TOKEN> tokens;
        tokens.reserve(64);
        const char* p = m_text.data();
        const char* end = p + m_text.size();
        if (m_text.substr(0, CDB_UTF8_BOM.size()) == CDB_UTF8_BOM) p += CDB_UTF8_BOM.size();
        int line = 0;
        while (p < end) {
            // Counts physical lines, continued ones too, so that messages match the file.
            ++line;
            const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            if (!eol) eol = end;
            const char* stop = static_cast<const char*>(std::memchr(p, '#', static_cast<size_t>(eol - p)));
            if (!stop) stop = eol;
            while (stop > p && is_space(stop[-1])) --stop;
            bool continued = stop > p && stop[-1] == '\\';
            if (continued) --stop;
            const char* q = p;
            while (q < stop) {
                while (q < stop && is_space(*q)) ++q;
                if (q >= stop) break;
                const char* t = q;
                while (q < stop && !is_space(*q)) ++q;
                tokens.push_back(TOKEN{std::string_view(t, static_cast<size_t>(q - t)), line});
            }
            p = eol < end ? eol + 1 : end;
            // Tokens pile up until a line without a backslash. A backslash on the very last line
            // falls through, so that the statement is still dispatched.
            if (continued && p < end) continue;
            if (!tokens.empty()) dispatch(tokens);
            tokens.clear();
        }
        // Closes a last model that has no '.end'; does nothing if one was already seen.
        finish_model();
        if (m_design->models.empty()) fail(0, "the file holds no model");
        // An empty first model would read as an empty design: the top model
        // must hold something (the models after it may be empty black boxes).
        const BLIF_MODEL& top = m_design->models.front();
        if (top.inputs.empty() && top.outputs.empty() && top.names.empty() && top.latches.empty() && top.subckts.empty())
            fail(top.line, "model " + quote(top.name) + " has no content");
        // Has to wait for the whole file, since an instance may name a model defined further down.
        resolve();
    }

private:
    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

    // Returns the open model. Statements before any '.model' open a nameless one, but after a
    // model has been closed only a new '.model' may follow. The reference is good until the next
    // model is added, which can move the vector's elements.
    BLIF_MODEL& model(int line) {
        if (!m_model_open) {
            if (!m_design->models.empty()) fail(line, "text after '.end' outside a model");
            start_model("", line);
        }
        return m_design->models.back();
    }

    void start_model(std::string name, int line) {
        // A new '.model' also ends the previous one, so '.end' between models is optional.
        finish_model();
        m_design->models.emplace_back();
        BLIF_MODEL& m = m_design->models.back();
        m.name = std::move(name);
        m.line = line;
        m_model_open = true;
        // Net names are local to a model; without this, ids of the previous model would be handed
        // out.
        m_net_map.clear();
        m_in_names = false;
    }

    // Model names are compared here, on closing, so each new model is checked against all earlier
    // ones. Clearing m_in_names makes a cover row after '.end' an error.
    void finish_model() {
        if (!m_model_open) return;
        BLIF_MODEL& m = m_design->models.back();
        for (const BLIF_MODEL& other : m_design->models)
            if (&other != &m && other.name == m.name)
                fail(m.line, "model " + quote(m.name) + " is defined twice (first at line " + std::to_string(other.line) + ")");
        m_model_open = false;
        m_in_names = false;
    }

    // Finds or creates a net; ids follow the order of first mention, and the line of that mention
    // is kept for the "no driver" message.
    int net(BLIF_MODEL& m, std::string_view name, int line) {
        auto it = m_net_map.find(name);
        if (it != m_net_map.end()) return it->second;
        int id = static_cast<int>(m.nets.size());
        m.nets.emplace_back();
        m.nets.back().name.assign(name.data(), name.size());
        m.nets.back().line = line;
        // The key views the parsed text and not the net's own string, which can move when m.nets
        // grows.
        m_net_map.emplace(name, id);
        return id;
    }

    // Records the one driver a net may have. `driver` indexes the model's inputs, names, latches
    // or subckts according to `kind`; `pin` is used for instances only and is -1 otherwise.
    void drive(BLIF_MODEL& m, int n, BLIF_DRIVER_KIND kind, int driver, int pin, int line) {
        BLIF_NET& x = m.nets[n];
        if (x.driver_kind != BLIF_DRIVER_NONE) {
            std::string first = x.driver_kind == BLIF_DRIVER_INPUT ? "it is a primary input, line "
                                                                   : "first driver at line ";
            fail(line, "net " + quote(x.name) + " is driven twice (" + first + std::to_string(x.driver_line) + ")");
        }
        x.driver_kind = kind;
        x.driver = driver;
        x.driver_pin = pin;
        x.driver_line = line;
    }

    void dispatch(const std::vector<TOKEN>& t) {
        std::string_view d = t[0].text;
        int line = t[0].line;
        if (d.empty() || d[0] != '.') {
            cover_row(t);
            return;
        }
        // Any directive ends the current cover, so a row after '.latch', for example, is refused.
        m_in_names = false;
        if (d == ".model") {
            if (t.size() > 2) fail(t[2].line, "unexpected text " + quote(t[2].text) + " after the model name");
            start_model(t.size() > 1 ? std::string(t[1].text) : std::string(), line);
        } else if (d == ".inputs") {
            BLIF_MODEL& m = model(line);
            for (size_t i = 1; i < t.size(); ++i) {
                int n = net(m, t[i].text, t[i].line);
                // The position is taken before the push below. An input listed twice fails here as
                // a net driven twice.
                drive(m, n, BLIF_DRIVER_INPUT, static_cast<int>(m.inputs.size()), -1, t[i].line);
                m.inputs.push_back(n);
            }
        } else if (d == ".outputs") {
            BLIF_MODEL& m = model(line);
            for (size_t i = 1; i < t.size(); ++i) {
                // Listing an output does not drive it; its driver may come later and is checked in
                // resolve().
                int n = net(m, t[i].text, t[i].line);
                for (int o : m.outputs)
                    if (o == n) fail(t[i].line, "primary output " + quote(t[i].text) + " is listed twice");
                m.outputs.push_back(n);
            }
        } else if (d == ".names") {
            names(t);
        } else if (d == ".latch") {
            latch(t);
        } else if (d == ".subckt") {
            subckt(t);
        } else if (d == ".end") {
            if (!m_model_open) fail(line, "'.end' without a model");
            finish_model();
        } else if (d == ".blackbox") {
            BLIF_MODEL& m = model(line);
            m.is_blackbox = true;
        } else if (d == ".clock" || d == ".area" || d == ".delay" || d == ".wire_load_slope" || d == ".wire" ||
                   d == ".input_arrival" || d == ".default_input_arrival" || d == ".output_required" ||
                   d == ".default_output_required" || d == ".input_drive" || d == ".default_input_drive" ||
                   d == ".output_load" || d == ".default_output_load" || d == ".max_input_load" ||
                   d == ".default_max_input_load" || d == ".cname" || d == ".attr" || d == ".param") {
            // Timing and naming annotations: not part of the logic.
            model(line);
        } else if (d == ".exdc" || d == ".gate" || d == ".mlatch" || d == ".search" || d == ".start_kiss" ||
                   d == ".conn") {
            fail(line, "the directive " + quote(d) + " is not supported");
        } else {
            fail(line, "unknown directive " + quote(d));
        }
    }

    void names(const std::vector<TOKEN>& t) {
        int line = t[0].line;
        BLIF_MODEL& m = model(line);
        if (m.is_blackbox) fail(line, "a black-box model holds no logic");
        if (t.size() < 2) fail(line, "'.names' without an output");
        // The directive and the output are not inputs: ".names a b y" has 4 tokens and 2 inputs,
        // ".names y" has none and is a constant.
        int n_inputs = static_cast<int>(t.size()) - 2;
        if (n_inputs > m_max_inputs)
            fail(line, "LUT " + quote(t.back().text) + " has " + std::to_string(n_inputs) + " inputs; at most " +
                           std::to_string(m_max_inputs) + " are allowed");
        int idx = static_cast<int>(m.names.size());
        m.names.emplace_back();
        // Stays valid through the calls below, since net() and drive() touch m.nets but not
        // m.names.
        BLIF_NAMES& c = m.names.back();
        c.line = line;
        c.inputs.reserve(static_cast<size_t>(n_inputs));
        for (int i = 0; i < n_inputs; ++i) c.inputs.push_back(net(m, t[static_cast<size_t>(i) + 1].text, t[static_cast<size_t>(i) + 1].line));
        c.output = net(m, t.back().text, t.back().line);
        drive(m, c.output, BLIF_DRIVER_NAMES, idx, -1, line);
        // Opens the cover for the rows that follow; cover_row adds them to the last entry of
        // m.names.
        m_in_names = true;
        m_rows_seen = 0;
    }

    void cover_row(const std::vector<TOKEN>& t) {
        int line = t[0].line;
        if (!m_in_names) fail(line, "unexpected text " + quote(t[0].text) + " (a cover row outside '.names')");
        BLIF_NAMES& c = m_design->models.back().names.back();
        size_t n = c.inputs.size();
        std::string_view plane, out;
        if (n == 0) {
            if (t.size() != 1) fail(line, "a cover row of a constant holds one value ('0' or '1')");
            out = t[0].text;
        } else {
            if (t.size() != 2) fail(line, "a cover row holds an input plane and an output value");
            plane = t[0].text;
            out = t[1].text;
            if (plane.size() != n)
                fail(line, "the cover row " + quote(plane) + " has " + std::to_string(plane.size()) + " input columns; '.names' at line " +
                               std::to_string(c.line) + " has " + std::to_string(n) + " inputs");
        }
        if (out != "0" && out != "1") fail(line, "the output value of a cover row is '0' or '1', not " + quote(out));
        bool on = out == "1";
        // All rows of a cover give the same output value. The first row sets it, so the comparison
        // starts with the second.
        if (m_rows_seen > 0 && on != c.onset) fail(line, "a cover mixes on-set ('1') and off-set ('0') rows");
        c.onset = on;
        // Column k becomes bit k: `care` marks the columns that matter, `value` those that must be
        // 1. The plane "1-0" gives care 5 and value 1. A constant's row has no columns and leaves
        // care at 0, which matches everything.
        BLIF_CUBE cube;
        for (size_t k = 0; k < n; ++k) {
            char ch = plane[k];
            if (ch == '1') {
                cube.care |= uint64_t(1) << k;
                cube.value |= uint64_t(1) << k;
            } else if (ch == '0') {
                cube.care |= uint64_t(1) << k;
            } else if (ch != '-') {
                fail(line, "invalid character " + quote(std::string_view(&plane[k], 1)) + " in the cover row " + quote(plane));
            }
        }
        c.cubes.push_back(cube);
        ++m_rows_seen;
    }

    void latch(const std::vector<TOKEN>& t) {
        int line = t[0].line;
        BLIF_MODEL& m = model(line);
        if (m.is_blackbox) fail(line, "a black-box model holds no logic");
        if (t.size() < 3 || t.size() > 6)
            fail(line, "'.latch' takes an input, an output, optionally a type and a clock, and optionally an initial value");
        BLIF_LATCH l;
        l.line = line;
        l.input = net(m, t[1].text, t[1].line);
        l.output = net(m, t[2].text, t[2].line);
        // 0 means no initial value was given; it is free for this because token 0 is the directive
        // itself.
        size_t init_pos = 0;
        // The token count decides the form: 4 tokens end in an initial value, 5 in a type and a
        // clock, and 6 have all three, with the initial value last.
        if (t.size() == 4) {
            init_pos = 3;
        } else if (t.size() >= 5) {
            std::string_view ty = t[3].text;
            if (ty == "fe") l.type = BLIF_LATCH_FE;
            else if (ty == "re") l.type = BLIF_LATCH_RE;
            else if (ty == "ah") l.type = BLIF_LATCH_AH;
            else if (ty == "al") l.type = BLIF_LATCH_AL;
            else if (ty == "as") l.type = BLIF_LATCH_AS;
            else fail(t[3].line, "unknown latch type " + quote(ty) + " (fe, re, ah, al or as)");
            // NIL stands for no clock, so no net of that name is created.
            if (t[4].text != "NIL") l.control = net(m, t[4].text, t[4].line);
            if (t.size() == 6) init_pos = 5;
        }
        if (init_pos) {
            std::string_view v = t[init_pos].text;
            if (v.size() != 1 || v[0] < '0' || v[0] > '3')
                fail(t[init_pos].line, "invalid latch initial value " + quote(v) + " (0, 1, 2 or 3)");
            l.init = v[0] - '0';
        }
        int idx = static_cast<int>(m.latches.size());
        // Called before the push, so `idx` is the position the latch is about to take.
        drive(m, l.output, BLIF_DRIVER_LATCH, idx, -1, line);
        m.latches.push_back(l);
    }

    // Only records the connections. Which pins drive their nets depends on the instantiated model,
    // so resolve() sets the directions and drivers.
    void subckt(const std::vector<TOKEN>& t) {
        int line = t[0].line;
        BLIF_MODEL& m = model(line);
        if (m.is_blackbox) fail(line, "a black-box model holds no logic");
        if (t.size() < 2) fail(line, "'.subckt' without a model name");
        BLIF_SUBCKT s;
        s.line = line;
        s.model.assign(t[1].text.data(), t[1].text.size());
        for (size_t i = 2; i < t.size(); ++i) {
            std::string_view a = t[i].text;
            // The first '=' splits the pin: "a=b=c" connects formal "a" to net "b=c".
            size_t eq = a.find('=');
            if (eq == std::string_view::npos || eq == 0 || eq + 1 == a.size())
                fail(t[i].line, "a '.subckt' pin is written formal=actual, not " + quote(a));
            BLIF_SUBCKT_PIN pin;
            pin.formal.assign(a.data(), eq);
            for (const BLIF_SUBCKT_PIN& other : s.pins)
                if (other.formal == pin.formal) fail(t[i].line, "the pin " + quote(pin.formal) + " is connected twice");
            pin.net = net(m, a.substr(eq + 1), t[i].line);
            s.pins.push_back(std::move(pin));
        }
        m.subckts.push_back(std::move(s));
    }

    // Pin directions of the instances, then the driver checks.
    void resolve() {
        // Every model gets its index before any instance is examined, because find_net below is
        // called on other models, possibly later ones.
        for (BLIF_MODEL& m : m_design->models) {
            m.m_net_index.reserve(m.nets.size());
            for (size_t i = 0; i < m.nets.size(); ++i) m.m_net_index.emplace(m.nets[i].name, static_cast<int>(i));
        }
        for (BLIF_MODEL& m : m_design->models) {
            for (size_t si = 0; si < m.subckts.size(); ++si) {
                BLIF_SUBCKT& s = m.subckts[si];
                const BLIF_MODEL* decl = m_design->find_model(s.model);
                // No such model in the file: the pins are left to the second loop.
                if (!decl) continue;
                if (!decl->is_blackbox)
                    fail(s.line, "instance of model " + quote(s.model) +
                                     ", which has contents: only flat netlists (with black boxes) are read");
                s.declared = true;
                for (size_t pi = 0; pi < s.pins.size(); ++pi) {
                    BLIF_SUBCKT_PIN& pin = s.pins[pi];
                    int port = decl->find_net(pin.formal);
                    bool is_in = false, is_out = false;
                    if (port >= 0) {
                        for (int x : decl->inputs) is_in |= x == port;
                        for (int x : decl->outputs) is_out |= x == port;
                    }
                    if (!is_in && !is_out)
                        fail(s.line, "model " + quote(s.model) + " has no port " + quote(pin.formal));
                    // A port listed as both input and output counts as an input, so it does not
                    // drive the net.
                    pin.is_output = is_out && !is_in;
                    if (pin.is_output)
                        drive(m, pin.net, BLIF_DRIVER_SUBCKT, static_cast<int>(si), static_cast<int>(pi), s.line);
                }
            }
            // Undeclared models: a pin on a net without another driver drives it.
            for (size_t si = 0; si < m.subckts.size(); ++si) {
                BLIF_SUBCKT& s = m.subckts[si];
                if (s.declared) continue;
                for (size_t pi = 0; pi < s.pins.size(); ++pi) {
                    BLIF_SUBCKT_PIN& pin = s.pins[pi];
                    // By now the declared instances of this model have claimed their nets. Among
                    // undeclared ones file order decides: the first pin on a free net becomes its
                    // driver, and later pins on that net read it.
                    if (m.nets[pin.net].driver_kind != BLIF_DRIVER_NONE) continue;
                    pin.is_output = true;
                    drive(m, pin.net, BLIF_DRIVER_SUBCKT, static_cast<int>(si), static_cast<int>(pi), s.line);
                }
            }
            // The outputs of a black box have no driver inside it, so only models with contents
            // are checked.
            if (!m.is_blackbox) {
                for (const BLIF_NET& x : m.nets)
                    if (x.driver_kind == BLIF_DRIVER_NONE) fail(x.line, "net " + quote(x.name) + " has no driver");
            }
        }
    }

    std::string_view m_text;
    int m_max_inputs = 6;
    BLIF_DESIGN* m_design = nullptr;
    bool m_model_open = false;
    bool m_in_names = false;
    int m_rows_seen = 0;
    // Names of the open model only; the keys need m_text's buffer to stay alive.
    std::unordered_map<std::string_view, int> m_net_map;
};

// Turns a BLIF_FAILURE into a null result and fills `error` if given; the half-built design is
// freed on the way out. Other exceptions, such as std::bad_alloc, pass through to the caller.
std::unique_ptr<BLIF_DESIGN> parse(std::string_view text, const std::string& file_name, const BLIF_READ_OPTIONS& options,
                                   BLIF_ERROR* error) {
    auto design = std::make_unique<BLIF_DESIGN>();
    design->file = file_name;
    try {
        PARSER parser(text, options);
        parser.run(design.get());
    } catch (const BLIF_FAILURE& f) {
        if (error) {
            error->file = file_name;
            error->line = f.line;
            error->text = f.text;
        }
        return nullptr;
    }
    return design;
}

}  // namespace

// Bit i is the output for input pattern i. With fewer than 6 inputs the pattern repeats to fill 64
// bits: a two-input AND is true at i = 3, 7, 11 and so on, giving 0x8888888888888888. More than 6
// inputs do not fit and yield 0, which is also the table of constant 0, so check the input count
// first.
uint64_t BLIF_NAMES::truth_table() const {
    size_t n = inputs.size();
    if (n > 6) return 0;
    uint64_t rows = uint64_t(1) << n;
    uint64_t tt = 0;
    for (uint64_t i = 0; i < 64; ++i)
        if (evaluate(i & (rows - 1))) tt |= uint64_t(1) << i;
    return tt;
}

// Compares every input row with row 0, up to 65536 rows at 16 inputs. `value` may be null and is
// written only when the result is true.
bool BLIF_NAMES::is_constant(bool* value) const {
    bool v0 = evaluate(0);
    if (inputs.size() <= 16) {
        uint64_t rows = uint64_t(1) << inputs.size();
        for (uint64_t i = 1; i < rows; ++i)
            if (evaluate(i) != v0) return false;
    } else {
        // Wide covers: constant when a cube covers everything (a tautology of
        // one cube) or there are no cubes; otherwise not known to be constant.
        bool full = false;
        for (const BLIF_CUBE& c : cubes) full |= c.care == 0;
        if (!cubes.empty() && !full) return false;
    }
    if (value) *value = v0;
    return true;
}

// Returns -1 for an unknown name. The index is filled in resolve(), so lookups work only from then
// on.
int BLIF_MODEL::find_net(const std::string& name) const {
    auto it = m_net_index.find(name);
    return it == m_net_index.end() ? -1 : it->second;
}

// The pointer refers into `models` and becomes invalid if that vector grows.
const BLIF_MODEL* BLIF_DESIGN::find_model(const std::string& name) const {
    for (const BLIF_MODEL& m : models)
        if (m.name == name) return &m;
    return nullptr;
}

std::string BLIF_ERROR::to_string() const {
    if (line > 0) return file + ":" + std::to_string(line) + ": " + text;
    return file + ": " + text;
}

std::unique_ptr<BLIF_DESIGN> blif_read_text(const std::string& text, const std::string& file_name,
                                            const BLIF_READ_OPTIONS& options, BLIF_ERROR* error) {
    // The text is parsed as it stands; only the file path goes through the gzip test.
    return parse(text, file_name, options, error);
}

std::unique_ptr<BLIF_DESIGN> blif_read_file(const std::string& path, const BLIF_READ_OPTIONS& options,
                                            BLIF_ERROR* error) {
    std::string bytes, why;
    if (!read_file_bytes(path, &bytes, &why)) {
        if (error) {
            error->file = path;
            // A read or decompression failure has no line in the text.
            error->line = 0;
            error->text = why;
        }
        return nullptr;
    }
    return parse(bytes, path, options, error);
}

// ---------------------------------------------------------------------------
// Evaluator

std::unique_ptr<BLIF_EVALUATOR> BLIF_EVALUATOR::create(const BLIF_DESIGN& design, BLIF_ERROR* error) {
    std::unique_ptr<BLIF_EVALUATOR> ev(new BLIF_EVALUATOR());
    const BLIF_MODEL& m = design.top();
    // Only a pointer is kept, so the design must outlive the evaluator.
    ev->m_model = &m;
    // Topological order of the covers (Kahn), inputs before readers; ties in
    // file order so that the order is the same on every run.
    size_t nc = m.names.size();
    // Counts the inputs of each cover that come from covers not yet ordered. A net used twice by
    // one cover is counted twice and also listed twice in `readers`, so the count still reaches 0.
    std::vector<int> pending(nc, 0);
    std::vector<std::vector<int>> readers(m.nets.size());
    for (size_t i = 0; i < nc; ++i) {
        for (int in : m.names[i].inputs) {
            // Nets driven by primary inputs, latches or instances are not waited for; this is why
            // a path through a latch is no loop.
            if (m.nets[in].driver_kind == BLIF_DRIVER_NAMES) {
                ++pending[i];
                readers[in].push_back(static_cast<int>(i));
            }
        }
    }
    ev->m_order.reserve(nc);
    for (size_t i = 0; i < nc; ++i)
        if (pending[i] == 0) ev->m_order.push_back(static_cast<int>(i));
    // m_order is also the work queue and grows during the walk, hence the index instead of an
    // iterator. If cover 1 reads cover 0, the queue starts as {0} and gains 1 when 0 is taken.
    for (size_t head = 0; head < ev->m_order.size(); ++head) {
        int c = ev->m_order[head];
        for (int r : readers[m.names[c].output])
            if (--pending[r] == 0) ev->m_order.push_back(r);
    }
    // Covers on a cycle wait for each other and never reach 0, so a short order means a loop.
    if (ev->m_order.size() != nc) {
        for (size_t i = 0; i < nc; ++i) {
            if (pending[i] == 0) continue;
            if (error) {
                error->file = design.file;
                error->line = m.names[i].line;
                error->text = "combinational loop through net " + quote(m.nets[m.names[i].output].name);
            }
            return nullptr;
        }
    }
    ev->m_values.assign(m.nets.size(), 0);
    ev->m_next.assign(m.latches.size(), 0);
    // Must follow the sizing above, since it writes latch outputs into m_values.
    ev->power_up();
    return ev;
}

// Clears every net, primary inputs included, then sets the latch outputs. Only an initial value of
// 1 starts as 1; 0, 2 and 3 start as 0. Covers are not computed until evaluate().
void BLIF_EVALUATOR::power_up() {
    std::fill(m_values.begin(), m_values.end(), 0);
    for (const BLIF_LATCH& l : m_model->latches) m_values[l.output] = l.init == 1 ? 1 : 0;
}

// `position` counts in '.inputs' order and is not range-checked. Nets that depend on the input
// change only at the next evaluate().
void BLIF_EVALUATOR::set_input(size_t position, bool value) { m_values[m_model->inputs[position]] = value ? 1 : 0; }

// One pass is enough because m_order puts each cover after those it reads. Input k becomes bit k,
// as in the cubes: values 1, 0, 1 give bits 5.
void BLIF_EVALUATOR::evaluate() {
    const std::vector<BLIF_NAMES>& names = m_model->names;
    for (int c : m_order) {
        const BLIF_NAMES& n = names[c];
        uint64_t bits = 0;
        for (size_t k = 0; k < n.inputs.size(); ++k) bits |= uint64_t(m_values[n.inputs[k]]) << k;
        m_values[n.output] = n.evaluate(bits) ? 1 : 0;
    }
}

// Reads the stored value, so call evaluate() after changing inputs or clocking.
bool BLIF_EVALUATOR::get_output(size_t position) const { return m_values[m_model->outputs[position]] != 0; }

// Advances all latches by one step, whatever their type or control net. Call evaluate() first so
// that their inputs are current, and again afterwards to carry the new state through the covers.
void BLIF_EVALUATOR::clock() {
    const std::vector<BLIF_LATCH>& latches = m_model->latches;
    // Every input is sampled before any output changes. In a shift register where one latch feeds
    // the next, a single loop would push a new value through both in one step.
    for (size_t i = 0; i < latches.size(); ++i) m_next[i] = m_values[latches[i].input];
    for (size_t i = 0; i < latches.size(); ++i) m_values[latches[i].output] = m_next[i];
}
