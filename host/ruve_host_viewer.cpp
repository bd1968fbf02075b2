/*
 * Plays the viewer's side of the engine's frame protocol, live over a local socket or from a
 * recorded file. For a live run the order is listen, accept_engine, serve; accepting uses up the
 * listener, so another engine needs another listen. Both routes pass each frame, an 8-byte header
 * of kind and length followed by the payload, to decode, which checks it and adds to the
 * transcript. Decoding also fills the map of announced commands, which send_next_command uses to
 * turn a script word into an id when an unlock frame arrives. The first malformed frame ends
 * either route with an error.
 */
#include "host/ruve_host_viewer.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "db/ruve/ruve_zorvath.h"
#include "db/ruve/ruve_zorvath_interface.h"
#include "suite/cdbio/cdbio.h"

namespace {

// The largest frame the stand-in decodes (a node dump or a long text).
const uint32_t MAX_FRAME_PAYLOAD = 16u << 20;

// A text of a frame for one transcript line: a line feed becomes "\n".
std::string escaped(const std::string& text) {
    // Keeps a text with line feeds on a single transcript line, so that the lines of a transcript
    // stay in step with its entries.
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// Does no bounds check: the caller must know that offset + 4 bytes lie within the payload. decode
// makes sure of it by the fixed size of the kind or by its own length test.
int32_t i32_at(const std::string& payload, size_t offset) {
    return static_cast<int32_t>(ruve_zv_get_u32(reinterpret_cast<const unsigned char*>(payload.data()) + offset));
}

// The low word comes first: words 1 and 2 give 0x0000000200000001. The casts to uint32_t stop a
// low word with its top bit set from being sign-extended over the high word.
uint64_t u64_at(const std::string& payload, size_t offset) {
    return uint64_t(uint32_t(i32_at(payload, offset))) | (uint64_t(uint32_t(i32_at(payload, offset + 4))) << 32);
}

// Copies the bit pattern with memcpy, since reading the integer through a double pointer would
// break the aliasing rules.
double f64_at(const std::string& payload, size_t offset) {
    const uint64_t bits = u64_at(payload, offset);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A one-byte flag of a record: 0 or 1; any other byte names the frame and
// the field in *error.
bool flag_at(const std::string& payload, size_t offset, const char* frame, const char* field, int* value,
             std::string* error) {
    // Unsigned, so that a byte of 0xFF is rejected and reported as 255 rather than as -1.
    const unsigned char byte = static_cast<unsigned char>(payload[offset]);
    if (byte > 1) {
        *error = std::string(frame) + " frame: " + field + " holds " + std::to_string(byte) + ", not 0 or 1";
        return false;
    }
    *value = byte;
    return true;
}

// Fixed six decimals keep transcripts comparable as text: 0.5 becomes "0.500000". A text too long
// for the buffer is cut by snprintf, not written past its end.
std::string ratio_text(double ratio) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6f", ratio);
    return buffer;
}

// Reads errno, so it must be called before any close or unlink that could change it; the failure
// paths below build their message first.
std::string system_error(const std::string& path, const std::string& what) {
    return path + ": " + what + ": " + std::strerror(errno);
}

// Reads exactly `size` bytes; 1 done, 0 end of stream before any byte, -1
// end of stream or an error in the middle.
int read_all(int fd, void* data, size_t size) {
    char* out = static_cast<char*>(data);
    size_t done = 0;
    while (done < size) {
        // A stream socket may deliver a frame in pieces, so each call asks only for what is left:
        // after 3 of 8 header bytes, the next asks for 5.
        const ssize_t n = ::recv(fd, out + done, size - done, 0);
        if (n < 0 && errno == EINTR) continue;
        // Only an orderly end with nothing read yet is 0. An end after 3 of 8 bytes, or a receive
        // error at any point, is -1, which lets serve tell a closed connection from a cut frame.
        if (n <= 0) return done == 0 && n == 0 ? 0 : -1;
        done += static_cast<size_t>(n);
    }
    return 1;
}

bool write_all(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE would end the process by default. A short send is continued from where it
        // stopped.
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The exact payload size of the kinds that have one; -1 for the others.
long fixed_payload_size(uint32_t kind) {
    // decode compares these sizes before it reads a field, which keeps the fixed offsets within
    // the payload. The node and edge sizes come from the structs, so the struct layout must match
    // the record as sent. A kind left to the default has to check its own length in decode.
    switch (kind) {
        case RUVE_ZV_FRAME_INIT: case RUVE_ZV_FRAME_REMOVE_COMMANDS: case RUVE_ZV_FRAME_END_NETLIST:
        case RUVE_ZV_FRAME_LOCK: case RUVE_ZV_FRAME_UNLOCK: case RUVE_ZV_FRAME_CLOSE:
            return 0;
        case RUVE_ZV_FRAME_REMOVE_COMMAND: return 4;
        case RUVE_ZV_FRAME_NODE: return sizeof(RUVE_ZV_NODE_INFO);
        case RUVE_ZV_FRAME_EDGE: return sizeof(RUVE_ZV_EDGE_INFO);
        case RUVE_ZV_FRAME_TYPE_ARRAY_SIZE: case RUVE_ZV_FRAME_PACKET_HEADER: return 8;
        default: return -1;
    }
}

}  // namespace

RUVE_HOST_VIEWER::RUVE_HOST_VIEWER(std::vector<std::string> script) : m_script(std::move(script)) {}

// Removes the socket file when no engine was ever accepted; after accept_engine there is nothing
// left to do.
RUVE_HOST_VIEWER::~RUVE_HOST_VIEWER() { stop_listening(); }

bool RUVE_HOST_VIEWER::listen(const std::string& path, std::string* error) {
    struct stat status;
    // lstat does not follow a symbolic link, so a link at the path counts as something other than
    // a socket and is refused, even if it points to one.
    if (::lstat(path.c_str(), &status) == 0) {
        if (!S_ISSOCK(status.st_mode)) {
            *error = path + ": exists and is not a socket";
            return false;
        }
        if (::unlink(path.c_str()) != 0) {
            *error = system_error(path, "cannot replace the old socket");
            return false;
        }
    }
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating zero, so a length equal to the size of sun_path is
    // already too long.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        *error = path + ": not a usable socket path";
        return false;
    }
    // The extra byte copies the terminating zero.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = system_error(path, "cannot create a socket");
        return false;
    }
    // Only this user may connect: the socket is made 0600 from the start.
    const mode_t saved = ::umask(0077);
    // The result is kept in a variable so that the process's mask is put back whether or not bind
    // succeeded.
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::umask(saved);
    if (!bound) {
        *error = system_error(path, "cannot listen");
        ::close(fd);
        return false;
    }
    // From here on the socket file exists, so a failure must remove it as well as close the
    // descriptor; the failed bind above leaves the path alone.
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 1) != 0) {
        *error = system_error(path, "cannot listen");
        ::close(fd);
        ::unlink(path.c_str());
        return false;
    }
    // Set only once everything has succeeded, so a failed listen leaves no listener for
    // stop_listening to close or file for it to remove.
    m_listener = fd;
    m_path = path;
    return true;
}

// Does nothing without a listener, so the destructor may call it again after accept_engine has.
void RUVE_HOST_VIEWER::stop_listening() {
    if (m_listener < 0) return;
    ::close(m_listener);
    // Marks the listener as gone, which keeps a later call from closing a descriptor number that
    // may since have been reused. m_path is kept, as accept_engine still names it in its messages.
    m_listener = -1;
    ::unlink(m_path.c_str());
}

int RUVE_HOST_VIEWER::accept_engine(std::string* error) {
    // Also the result of a second call after one listen, because the first call closes the
    // listener whether it succeeds or fails.
    if (m_listener < 0) {
        *error = "not listening";
        return -1;
    }
    int fd = -1;
    // A signal that interrupts the wait does not count as a failure; the accept is simply
    // repeated.
    do fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *error = system_error(m_path, "cannot accept an engine");
        // The message above is built first, since closing and unlinking may change errno.
        stop_listening();
        return -1;
    }
    stop_listening();
    // The kernel supplies these credentials, not the engine, so the user id compared with our
    // effective one cannot be set by what the peer sends.
    ucred peer;
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        !RUVE_ZORVATH_INTERFACE::is_peer_allowed(::geteuid(), peer.uid)) {
        *error = m_path + ": an engine of another user was refused";
        ::close(fd);
        return -1;
    }
    // The caller owns the descriptor from here and normally passes it to serve, which closes it.
    return fd;
}

// Takes over the connection: each way out of the loop is a break that leads to the close at the
// end, so the caller must not close it again.
bool RUVE_HOST_VIEWER::serve(int connection, std::string* error, long stop_after) {
    long frames = 0;
    bool ok = true;
    for (;;) {
        // Tested before a frame is read, so 0 closes at once and 1 handles a single frame. When
        // the last counted frame is an unlock, its command is still sent before the loop stops.
        if (stop_after >= 0 && frames >= stop_after) break;
        unsigned char header[8];
        const int got = read_all(connection, header, sizeof header);
        if (got == 0) break;  // the engine closed the connection
        if (got < 0) {
            *error = "truncated frame header";
            ok = false;
            break;
        }
        const uint32_t kind = ruve_zv_get_u32(header);
        const uint32_t length = ruve_zv_get_u32(header + 4);
        // Checked before the payload is allocated, so a corrupt length cannot ask for up to 4 GiB.
        // The limit is 16 << 20, or 16777216 bytes, and a frame of exactly that size is accepted.
        if (length > MAX_FRAME_PAYLOAD) {
            *error = "frame of " + std::to_string(length) + " bytes is too large";
            ok = false;
            break;
        }
        std::string payload(length, '\0');
        // Any result but 1 is an error here, 0 included: a connection that ends right after a
        // header has still cut a frame. Kinds without a payload skip the read.
        if (length > 0 && read_all(connection, &payload[0], length) != 1) {
            *error = "truncated frame";
            ok = false;
            break;
        }
        if (!decode(kind, payload, error)) {
            ok = false;
            break;
        }
        ++frames;
        // The engine waits after an unlock, so each one is answered with exactly one command. A
        // false return has two meanings, told apart by *error: empty for the script's "close",
        // which ends the session as a success, and filled for a real failure.
        if (kind == RUVE_ZV_FRAME_UNLOCK && !send_next_command(connection, error)) {
            ok = error->empty();  // the script's "close"
            break;
        }
    }
    ::close(connection);
    return ok;
}

bool RUVE_HOST_VIEWER::send_next_command(int connection, std::string* error) {
    // The index moves past the line as it is taken, so in the error below m_next_line is the
    // line's number counted from 1. The "resume" used once the script is spent goes through the
    // same lookup, so the engine must have announced that command too.
    std::string line = m_next_line < m_script.size() ? m_script[m_next_line++] : std::string("resume");
    if (line == "close") {
        m_transcript.push_back("closed by the viewer");
        // The cleared error is what tells serve that this is no failure, whatever the caller's
        // string held before.
        error->clear();
        return false;
    }
    std::istringstream in(line);
    std::string word;
    in >> word;
    std::string text;
    std::getline(in, text);
    // Drops the blanks between word and text: "dump_node 7" gives the word "dump_node" and the
    // text "7". With no text, nothing but blanks is found and the whole string is erased.
    text.erase(0, text.find_first_not_of(" \t"));
    int id = -1;
    char* end = nullptr;
    const long number = std::strtol(word.c_str(), &end, 10);
    // The word is an id only if strtol used all of it: "42" is sent as 42, while "42a" is looked
    // up as a name. The test for an empty word is needed because strtol also stops at the
    // terminating zero there; a blank script line thus ends in the lookup's error.
    if (!word.empty() && end && *end == '\0') {
        id = static_cast<int>(number);
    } else {
        auto it = m_commands.find(word);
        if (it == m_commands.end()) {
            *error = "script line " + std::to_string(m_next_line) + ": the engine announced no command '" + word + "'";
            return false;
        }
        id = it->second;
    }
    std::string frame;
    std::string payload;
    // The command frame is kind, payload length, then the payload of id and text. For id 3 with
    // the text "7" the payload is 4 + 1 = 5 bytes and the frame 13.
    ruve_zv_put_u32(payload, static_cast<uint32_t>(id));
    payload += text;
    ruve_zv_put_u32(frame, RUVE_ZV_FRAME_COMMAND);
    ruve_zv_put_u32(frame, static_cast<uint32_t>(payload.size()));
    frame += payload;
    // Recorded before the write, so a command whose sending fails still has its line.
    m_transcript.push_back("sent " + std::to_string(id) + " " + escaped(text));
    if (!write_all(connection, frame)) {
        *error = std::string("cannot send a command: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Depends on this viewer's state only through the command and table maps, so a live session and a
// recording give the same lines for the same frames. A failed frame adds no line.
bool RUVE_HOST_VIEWER::decode(uint32_t kind, const std::string& payload, std::string* error) {
    const long fixed = fixed_payload_size(kind);
    if (fixed >= 0 && static_cast<long>(payload.size()) != fixed) {
        *error = "frame of kind " + std::to_string(kind) + " holds " + std::to_string(payload.size()) +
                 " bytes, not " + std::to_string(fixed);
        return false;
    }
    switch (kind) {
        case RUVE_ZV_FRAME_INIT: m_transcript.push_back("init"); return true;
        case RUVE_ZV_FRAME_MESSAGE: m_transcript.push_back("message " + escaped(payload)); return true;
        case RUVE_ZV_FRAME_SEND_COMMAND: {
            const uint32_t name_length = payload.size() >= 8 ? static_cast<uint32_t>(i32_at(payload, 4)) : 0;
            // The order of the two tests matters: with fewer than 8 bytes, size() - 8 would wrap
            // around to a huge value. Comparing against the remainder also avoids adding to a
            // length taken from the frame.
            if (payload.size() < 8 || name_length > payload.size() - 8) {
                *error = "malformed command frame";
                return false;
            }
            const int id = i32_at(payload, 0);
            const std::string name = payload.substr(8, name_length);
            // A name announced again takes the new id, and later script lines use that one.
            m_commands[name] = id;
            m_transcript.push_back("command " + std::to_string(id) + " " + name + " | " +
                                   escaped(payload.substr(8 + name_length)));
            return true;
        }
        case RUVE_ZV_FRAME_REMOVE_COMMAND:
            m_transcript.push_back("remove_command " + std::to_string(i32_at(payload, 0)));
            return true;
        case RUVE_ZV_FRAME_REMOVE_COMMANDS: m_transcript.push_back("remove_commands"); return true;
        case RUVE_ZV_FRAME_BEGIN_NETLIST: m_transcript.push_back("begin_netlist " + escaped(payload)); return true;
        case RUVE_ZV_FRAME_NODE: {
            // Each field read from its offset in the record (little-endian,
            // 4-byte packing), the flags checked to be 0 or 1.
            int dt[4];
            // The loop reads four consecutive bytes starting at comb_dont_touch_5, so these names
            // must stay in the order of the struct's fields and those fields must remain adjacent
            // single bytes.
            const char* const dt_names[4] = {"comb_dont_touch_5", "reg_dont_touch_5", "comb_dont_touch_7",
                                             "reg_dont_touch_7"};
            for (int i = 0; i < 4; ++i)
                if (!flag_at(payload, offsetof(RUVE_ZV_NODE_INFO, comb_dont_touch_5) + size_t(i), "node", dt_names[i],
                             &dt[i], error))
                    return false;
            const size_t name_size = sizeof(RUVE_ZV_NODE_INFO::name);
            // The name is read from offset 0, so it must remain the record's first field. strnlen
            // stops at the first zero byte or at the field's end, which covers a name that fills
            // the field with no terminator.
            const std::string name = payload.substr(0, strnlen(payload.data(), name_size));
            // Sixteen hexadecimal digits for the 64 bits and the terminating zero; leading zeros
            // are kept so that the masks line up.
            char mask[17];
            std::snprintf(mask, sizeof mask, "%016llx",
                          static_cast<unsigned long long>(u64_at(payload, offsetof(RUVE_ZV_NODE_INFO, lut_mask))));
#define NODE_I32(FIELD) i32_at(payload, offsetof(RUVE_ZV_NODE_INFO, FIELD))
            std::ostringstream line;
            line << "node " << NODE_I32(id) << " type " << NODE_I32(node_type) << " wys " << NODE_I32(wysiwyg_type)
                 << " name " << name << " mask " << mask << " in " << NODE_I32(worst_input_slack) << " "
                 << ratio_text(f64_at(payload, offsetof(RUVE_ZV_NODE_INFO, worst_input_slack_ratio))) << " out "
                 << NODE_I32(worst_output_slack) << " "
                 << ratio_text(f64_at(payload, offsetof(RUVE_ZV_NODE_INFO, worst_output_slack_ratio))) << " dt "
                 << dt[0] << dt[1] << dt[2] << dt[3] << " mod " << NODE_I32(modified) << " cons "
                 << NODE_I32(considered) << " loc " << NODE_I32(x) << " " << NODE_I32(y) << " "
                 << NODE_I32(sub_location) << " tsu " << NODE_I32(tsu) << " tco " << NODE_I32(tco);
#undef NODE_I32
            m_transcript.push_back(line.str());
            return true;
        }
        case RUVE_ZV_FRAME_EDGE: {
            int inverted = 0, input_registered = 0, output_registered = 0;
            // Stops at the first bad flag, so *error names that one and no line is written for the
            // edge.
            if (!flag_at(payload, offsetof(RUVE_ZV_EDGE_INFO, inverted), "edge", "inverted", &inverted, error) ||
                !flag_at(payload, offsetof(RUVE_ZV_EDGE_INFO, input_registered), "edge", "input_registered",
                         &input_registered, error) ||
                !flag_at(payload, offsetof(RUVE_ZV_EDGE_INFO, output_registered), "edge", "output_registered",
                         &output_registered, error))
                return false;
#define EDGE_I32(FIELD) i32_at(payload, offsetof(RUVE_ZV_EDGE_INFO, FIELD))
            std::ostringstream line;
            line << "edge " << EDGE_I32(source_id) << " " << EDGE_I32(destination_id) << " port "
                 << EDGE_I32(destination_port) << " slack " << EDGE_I32(slack) << " ratio "
                 << ratio_text(f64_at(payload, offsetof(RUVE_ZV_EDGE_INFO, slack_ratio))) << " delay "
                 << EDGE_I32(delay) << " inv " << inverted << " regin " << input_registered << " regout "
                 << output_registered;
#undef EDGE_I32
            m_transcript.push_back(line.str());
            return true;
        }
        case RUVE_ZV_FRAME_END_NETLIST: m_transcript.push_back("end_netlist"); return true;
        case RUVE_ZV_FRAME_TYPE_ARRAY_SIZE:
            m_table_sizes[i32_at(payload, 0)] = i32_at(payload, 4);
            // Starts the count afresh, so a table announced twice reports only the entries of its
            // latest round.
            m_table_entries[i32_at(payload, 0)] = 0;
            return true;
        case RUVE_ZV_FRAME_TYPE_STRING: {
            if (payload.size() < 8) {
                *error = "malformed type string frame";
                return false;
            }
            const int table = i32_at(payload, 0);
            // An index of -1 is the closing entry and is not counted itself. A table announced
            // with size 3 and sent entries 0, 1, 2 and -1 gives "types <table> 3 3"; a lost entry
            // shows up as 3 2. The strings themselves are not kept.
            if (i32_at(payload, 4) != -1) {
                ++m_table_entries[table];
                return true;
            }
            // A table whose size was never announced prints 0, the value the map creates for a new
            // key.
            m_transcript.push_back("types " + std::to_string(table) + " " + std::to_string(m_table_sizes[table]) +
                                   " " + std::to_string(m_table_entries[table]));
            return true;
        }
        case RUVE_ZV_FRAME_NODE_DUMP: {
            m_transcript.push_back("dump");
            // Split at line feeds instead of escaped, so each dump line can be read and compared
            // by itself. An empty dump leaves just the "dump" line.
            std::istringstream in(payload);
            std::string line;
            while (std::getline(in, line)) m_transcript.push_back("| " + line);
            return true;
        }
        case RUVE_ZV_FRAME_LOCK: m_transcript.push_back("lock"); return true;
        case RUVE_ZV_FRAME_UNLOCK: m_transcript.push_back("unlock"); return true;
        case RUVE_ZV_FRAME_LONG_STRING: m_transcript.push_back("long_string " + escaped(payload)); return true;
        case RUVE_ZV_FRAME_PACKET_HEADER: {
            // The 64-bit size is sent as two words, low word first, and joined as in u64_at.
            const uint64_t size = uint64_t(uint32_t(i32_at(payload, 0))) | (uint64_t(uint32_t(i32_at(payload, 4))) << 32);
            m_transcript.push_back("packet_header " + std::to_string(size));
            return true;
        }
        // Only the byte count is recorded, not the contents, which could be binary.
        case RUVE_ZV_FRAME_PACKET: m_transcript.push_back("packet " + std::to_string(payload.size())); return true;
        case RUVE_ZV_FRAME_CLOSE: m_transcript.push_back("close"); return true;
        // An unknown kind is an error and not skipped, although its length is known, so that a
        // change of protocol shows up at once.
        default: *error = "unknown frame kind " + std::to_string(kind); return false;
    }
}

bool RUVE_HOST_VIEWER::read_recording(const std::string& path, std::vector<std::string>* transcript,
                                      std::string* error) {
    // stat follows links, so a link to a recording can be read.
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) {
        *error = system_error(path, "cannot read");
        return false;
    }
    // Tested before the file is opened, since opening a named pipe would block until a writer
    // came.
    if (!S_ISREG(status.st_mode)) {
        *error = path + ": not a regular file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = system_error(path, "cannot read");
        return false;
    }
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A private viewer with no script and no socket: unlock frames are only noted, no command is
    // sent, and command ids and table counts start empty for each file.
    RUVE_HOST_VIEWER viewer;
    size_t offset = 0;
    // An empty file is a valid recording with an empty transcript. Each good frame moves the
    // offset by its header and payload: one without payload to 8, then one of 5 bytes to 21.
    while (offset < data.size()) {
        std::string what;
        // Also guarantees that the later subtraction of 8 cannot wrap below zero.
        if (data.size() - offset < 8) {
            what = "truncated frame header";
        } else {
            const unsigned char* header = reinterpret_cast<const unsigned char*>(data.data()) + offset;
            const uint32_t kind = ruve_zv_get_u32(header);
            const uint32_t length = ruve_zv_get_u32(header + 4);
            if (length > MAX_FRAME_PAYLOAD)
                what = "frame of " + std::to_string(length) + " bytes is too large";
            else if (data.size() - offset - 8 < length)
                what = "truncated frame";
            else if (viewer.decode(kind, data.substr(offset + 8, length), &what))
                offset += 8 + length;
        }
        // An empty text means the frame was decoded and the offset has moved on. After a failure
        // the offset still points at the bad frame's header, which is the position reported, and
        // the caller's transcript is left unchanged.
        if (!what.empty()) {
            *error = path + ":" + std::to_string(offset) + ": " + what;
            return false;
        }
    }
    *transcript = viewer.m_transcript;
    return true;
}

bool RUVE_HOST_VIEWER::write_transcript(const std::string& path, const std::vector<std::string>& lines,
                                        std::string* error) {
    std::string text;
    // Every line gets a line feed, the last included; an empty transcript is written as an empty
    // text.
    for (const std::string& line : lines) text += line + "\n";
    return cdb_write_file_atomically(path, text, error);
}
