/*
 * Carries messages, commands, type tables and netlist records to the viewer as frames over a local
 * stream socket, or into a recording file when the configuration redirects them, and reads the
 * viewer's commands back. The sending methods pack a payload and pass it to write_frame, which
 * drops it unless open_pipe has succeeded before. On the socket, enter_transfer groups related
 * frames under one start time and send_before_deadline holds them to the timeout. Errors end in
 * fail, which closes the connection and sets a lasting flag, so later calls do nothing and the
 * compile goes on.
 */
#include "db/ruve/ruve_zorvath_interface.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>

#include "db/ruve/ruve_global.h"
#include "db/ruve/ruve_working_files.h"
#include "db/ruve/ruve_zorvath.h"
#include "suite/cfg/cfg.h"
#include "suite/fio/fio.h"
#include "suite/msg/msg.h"

RUVE_ZORVATH_INTERFACE* RUVE_ZORVATH_INTERFACE::fsyn_zv_interface = nullptr;
RUVE_ZV_SOCKET_CALLS RUVE_ZORVATH_INTERFACE::socket_calls = RUVE_ZV_SOCKET_CALLS::system();

RUVE_ZV_SOCKET_CALLS RUVE_ZV_SOCKET_CALLS::system() {
    RUVE_ZV_SOCKET_CALLS calls;
    // A steady clock, so that setting the system time cannot stretch or shorten a deadline.
    calls.now = [] { return std::chrono::steady_clock::now(); };
    // Returns poll's result: positive when ready, 0 on timeout, negative with errno set. A hang-up
    // or socket error also counts as ready; the send that follows then reports the cause.
    calls.wait_writable = [](int fd, int timeout_ms) {
        pollfd ready = {fd, POLLOUT, 0};
        return ::poll(&ready, 1, timeout_ms);
    };
    // MSG_NOSIGNAL: a viewer that went away gives EPIPE, never SIGPIPE;
    // MSG_DONTWAIT: the wait is wait_writable's, bounded by the deadline.
    calls.send = [](int fd, const char* data, size_t size) { return ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT); };
    return calls;
}

namespace {

const char* const PIPE_NAME = "\\\\.\\pipe\\zorvath_named_pipe";
// The one posted error of a failed transport: the cause and what to do.
const char* const NOT_REACHABLE =
    "Zorvath viewer not reachable: %1!s!. The compile goes on without the viewer./ECSYN_FSYN_ZORVATH_VIEWER_NOT_REACHABLE";
// What to do when the socket's viewer is gone or never was there.
const char* const START_VIEWER = "start zv_viewer --listen in the working folder, then the compile";

// A null text adds nothing, so the frame still goes out with an empty text.
void put_text(std::string& out, const char* text) {
    if (text) out.append(text);
}

// The cast keeps the bit pattern: -1 travels as 0xFFFFFFFF, and the cast back to int in
// get_command restores such a value.
void put_i32(std::string& out, int value) { ruve_zv_put_u32(out, static_cast<uint32_t>(value)); }

}  // namespace

// One transport may exist at a time, and it registers itself here. Without a compile state it uses
// its own, so a lost viewer is then remembered by this object alone.
RUVE_ZORVATH_INTERFACE::RUVE_ZORVATH_INTERFACE(RUVE_COMPILE_STATE* compile)
    : handle(0), name(), use_file(false), m_compile(compile ? compile : &m_own_compile) {
    if (fsyn_zv_interface) RUVE_INTERNAL_ERROR("fsyn_zv_interface == NULL");
    fsyn_zv_interface = this;
    // When the viewer was already lost in this compile, the new transport starts out failed:
    // open_pipe returns at once and no second error is posted.
    m_failed = m_compile->viewer_lost;
    use_file = cfg_is_on("fsyn_redirect_zv_to_file");
    std::snprintf(name, sizeof name, "%s", use_file ? ruve_working_file_name(RUVE_WF_VIEWER_RECORDING).c_str() : PIPE_NAME);
}

// Closes without a CLOSE frame; close_pipe has to run first if the viewer is to be told.
RUVE_ZORVATH_INTERFACE::~RUVE_ZORVATH_INTERFACE() {
    drop_connection();
    handle = 0;
    if (fsyn_zv_interface == this) fsyn_zv_interface = nullptr;
}

// Takes what follows the last backslash of the name, so the pipe name gives "zorvath_named_pipe".
// That is a relative path, which is why the viewer must listen in the compile's working folder.
std::string RUVE_ZORVATH_INTERFACE::socket_path() const {
    const char* last = std::strrchr(name, '\\');
    return last ? std::string(last + 1) : std::string(name);
}

// For a recording, handle is merely the descriptor inside m_file. The fclose flushes and closes
// it, so closing handle as well would close the same descriptor twice. With handle 0 and no file
// this does nothing, so it can be called repeatedly.
void RUVE_ZORVATH_INTERFACE::drop_connection() {
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    } else if (handle > 0) {
        ::close(handle);
    }
    handle = 0;
}

// Closes first, so handle is 0 and write_frame refuses further frames. The error is posted for the
// first failure; viewer_lost carries it to transports created later with the same compile state.
// Callers must build the cause from errno and m_transfer before the call, because both may change
// in here.
void RUVE_ZORVATH_INTERFACE::fail(const std::string& cause) {
    drop_connection();
    m_transfer = TRANSFER_NONE;
    if (m_failed) return;
    m_failed = true;
    m_compile->viewer_lost = true;
    MSG_E message;
    message.fill_args(NOT_REACHABLE, cause.c_str());
    message.set_component("RUVE");
    message.post();
    RUVE_DEBUG.msg(1, "RUVE_ZORVATH: %s: %s", use_file ? name : socket_path().c_str(), cause.c_str());
}

void RUVE_ZORVATH_INTERFACE::open_pipe() {
    // Does nothing when something is open already, and does not retry after a failure.
    if (m_failed || handle != 0) return;
    if (use_file) {
        std::string error;
        // The recording must not overwrite a file the job reads or produces.
        if (FIO_FILE_SYSTEM::is_job_file(name)) return fail(std::string(name) + ": a file of the job (an input or output), not written");
        m_file = FIO_FILE_SYSTEM::open_output(name, false, &error);
        if (!m_file)
            return fail("cannot create the recording " + error +
                        "; make the working folder writable or turn fsyn_redirect_zv_to_file off");
        handle = fileno(m_file);
        return;
    }
    const std::string path = socket_path();
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The path needs room for its terminator too, hence >=: with a 108-byte sun_path, 107
    // characters are the longest that fit. The copy below relies on this check.
    if (path.size() >= sizeof address.sun_path) return fail("the socket path " + path + " is too long");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(std::string("no local socket: ") + std::strerror(errno));
    if (fd == 0) {
        // Descriptor 0 means "nothing open" here: move the socket above it.
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        ::close(fd);
        if (moved < 0) return fail(std::string("no local socket: ") + std::strerror(errno));
        fd = moved;
    }
    // From here on fail() closes the socket through handle; the error returns above run before
    // handle is set and have no open descriptor left to release.
    handle = fd;
    // The connect waits at most the send timeout; writes wait by poll, up
    // to their transfer's deadline.
    m_send_timeout_ms = std::max(m_compile->viewer_send_timeout_ms, 1);
    // Splits the milliseconds: 1500 gives 1 s and 500000 us. The lower bound of 1 ms matters
    // because an all-zero timeval would mean no timeout at all.
    timeval timeout;
    timeout.tv_sec = m_send_timeout_ms / 1000;
    timeout.tv_usec = (m_send_timeout_ms % 1000) * 1000;
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0)
        return fail(std::string("cannot set the send timeout: ") + std::strerror(errno));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Saved at once, since building the message may change errno.
        const int why = errno;
        // ENOENT means there is no socket file, ECONNREFUSED that the file exists but nobody
        // listens on it.
        if (why == ENOENT || why == ECONNREFUSED)
            return fail("no viewer listens on " + path + " (" + std::strerror(why) + "); " + START_VIEWER);
        return fail("cannot connect to " + path + " (" + std::strerror(why) + "); " + START_VIEWER);
    }
#ifdef SO_PEERCRED
    // Asks the kernel which user runs the other end. This comes before the first frame, so a
    // viewer that is_peer_allowed turns down gets no design data.
    ucred peer;
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return fail(std::string("cannot read the viewer's user: ") + std::strerror(errno) + "; " + START_VIEWER);
    if (!is_peer_allowed(::geteuid(), peer.uid))
        return fail("the viewer on " + path + " runs as user " + std::to_string(peer.uid) + ", not as this user (" +
                    std::to_string(::geteuid()) + "); start the viewer as this user");
#endif
}

// The CLOSE frame is an attempt: with nothing open, write_frame just returns false, and if sending
// fails, fail() has already dropped the connection and the second drop has no effect. m_failed is
// not set here, so open_pipe may connect again.
void RUVE_ZORVATH_INTERFACE::close_pipe() {
    write_frame(RUVE_ZV_FRAME_CLOSE, std::string());
    drop_connection();
}

// Decides whether a frame continues the running transfer, keeping its start time, or begins a new
// one. Example: INIT, commands, a table size and its strings share one start; index -1 closes the
// table; a further table size returns to TRANSFER_INIT with the same start, while a message at
// that point becomes a transfer of its own.
void RUVE_ZORVATH_INTERFACE::enter_transfer(uint32_t kind) {
    switch (m_transfer) {
        case TRANSFER_INIT:
            // The init exchange: its message, the commands and the type tables.
            if (kind != RUVE_ZV_FRAME_MESSAGE && kind != RUVE_ZV_FRAME_SEND_COMMAND &&
                kind != RUVE_ZV_FRAME_TYPE_ARRAY_SIZE && kind != RUVE_ZV_FRAME_TYPE_STRING)
                m_transfer = TRANSFER_NONE;
            break;
        case TRANSFER_INIT_TABLE_CLOSED:
            // After a closed table only another table continues the exchange.
            m_transfer = kind == RUVE_ZV_FRAME_TYPE_ARRAY_SIZE ? TRANSFER_INIT : TRANSFER_NONE;
            break;
        // Inside a netlist, frames of other kinds, such as a message, also count towards the
        // netlist's deadline.
        case TRANSFER_NETLIST:
        case TRANSFER_FRAME:
        case TRANSFER_NONE:
            break;
    }
    // INIT and BEGIN_NETLIST restart the clock even when a transfer of the same sort is still
    // running.
    if (kind == RUVE_ZV_FRAME_INIT || kind == RUVE_ZV_FRAME_BEGIN_NETLIST) m_transfer = TRANSFER_NONE;
    if (m_transfer != TRANSFER_NONE) return;
    // A new transfer, or a frame that is one by itself.
    m_transfer = kind == RUVE_ZV_FRAME_INIT ? TRANSFER_INIT
                 : kind == RUVE_ZV_FRAME_BEGIN_NETLIST ? TRANSFER_NETLIST
                                                      : TRANSFER_FRAME;
    // The clock runs from the first frame of the transfer, so time the engine spends between two
    // frames counts as well.
    m_transfer_start = socket_calls.now();
    m_transfer_bytes = 0;
}

std::string RUVE_ZORVATH_INTERFACE::transfer_name() const {
    switch (m_transfer) {
        case TRANSFER_INIT:
        case TRANSFER_INIT_TABLE_CLOSED: return "the command and type tables";
        case TRANSFER_NETLIST: return "the netlist";
        default: return "a frame";
    }
}

// Writes the bytes in as many pieces as the socket takes. The deadline belongs to the transfer,
// not to this frame: with a 5000 ms timeout and 1200 ms gone since the transfer began, the first
// wait here is at most 3800 ms.
bool RUVE_ZORVATH_INTERFACE::send_before_deadline(const char* data, size_t size) {
    using namespace std::chrono;
    const steady_clock::time_point deadline = m_transfer_start + milliseconds(m_send_timeout_ms);
    size_t done = 0;
    while (done < size) {
        // Computed afresh in each round, so interrupted waits and partial sends do not extend the
        // deadline. Past it the value is clamped to 0, which makes poll return at once: the
        // transfer then fails as soon as the socket is not ready.
        const long long left = duration_cast<milliseconds>(deadline - socket_calls.now()).count();
        const int polled =
            socket_calls.wait_writable(handle, static_cast<int>(std::max(0LL, std::min<long long>(left, INT32_MAX))));
        if (polled < 0 && errno == EINTR) continue;
        if (polled < 0) {
            fail(std::string("cannot wait for the viewer: ") + std::strerror(errno) + "; " + START_VIEWER);
            return false;
        }
        // transfer_name() is evaluated before fail() resets m_transfer, so the message still names
        // what was being sent.
        if (polled == 0) {
            fail("the viewer did not take " + transfer_name() + " within " + std::to_string(m_send_timeout_ms) +
                 " ms (" + std::to_string(m_transfer_bytes) +
                 " bytes taken); check that the viewer is running and reading, or turn fsyn_enable_zorvath off");
            return false;
        }
        const ssize_t n = socket_calls.send(handle, data + done, size - done);
        // The socket may refuse data although poll reported it ready; going round again waits for
        // it within the time left.
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) {
            fail(std::string("the viewer closed the connection (") + (n < 0 ? std::strerror(errno) : "no data taken") +
                 "); " + START_VIEWER);
            return false;
        }
        done += static_cast<size_t>(n);
        m_transfer_bytes += static_cast<unsigned long long>(n);
    }
    return true;
}

// Puts kind and payload length, 4 bytes each, before the payload; the length leaves out these 8
// bytes. Returns false when nothing is open or the write failed, in which case fail() has already
// run.
bool RUVE_ZORVATH_INTERFACE::write_frame(uint32_t kind, const std::string& payload) {
    if (m_failed || handle == 0) return false;
    std::string frame;
    frame.reserve(8 + payload.size());
    ruve_zv_put_u32(frame, kind);
    ruve_zv_put_u32(frame, static_cast<uint32_t>(payload.size()));
    frame.append(payload);
    // A recording takes the same bytes as the socket but has no deadline, so m_transfer is left
    // alone.
    if (m_file) {
        if (std::fwrite(frame.data(), 1, frame.size(), m_file) != frame.size()) {
            fail(std::string("cannot write the recording ") + name + ": " + std::strerror(errno) +
                 "; free space in the working folder or turn fsyn_redirect_zv_to_file off");
            return false;
        }
        return true;
    }
    enter_transfer(kind);
    if (!send_before_deadline(frame.data(), frame.size())) return false;
    // END_NETLIST ends its transfer, and a single frame ends its own; the init exchange stays open
    // for the frames that follow.
    if (kind == RUVE_ZV_FRAME_END_NETLIST || m_transfer == TRANSFER_FRAME) m_transfer = TRANSFER_NONE;
    return true;
}

// A stream may deliver a frame in pieces, so this reads on until size bytes are there. It returns
// false on an error or when the viewer closes, even if part of the data has arrived. There is no
// time limit: the timeout set in open_pipe covers sending, not receiving.
bool RUVE_ZORVATH_INTERFACE::read_exactly(void* data, size_t size) {
    char* out = static_cast<char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::recv(handle, out + done, size - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Text longer than 1023 characters is cut by the buffer; a formatting error sends an empty
// message.
void RUVE_ZORVATH_INTERFACE::send_message(const char* format, ...) {
    if (m_failed || handle == 0) return;
    char buffer[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format ? format : "", args);
    va_end(args);
    if (n < 0) buffer[0] = '\0';
    std::string payload;
    put_text(payload, buffer);
    write_frame(RUVE_ZV_FRAME_MESSAGE, payload);
}

void RUVE_ZORVATH_INTERFACE::send_packet_header(unsigned long size) {
    std::string payload;
    // Widened to 64 bits first, since shifting by 32 would be undefined where unsigned long has 32
    // bits. The low half goes first: size 5 is sent as 5, then 0.
    const uint64_t value = size;
    ruve_zv_put_u32(payload, static_cast<uint32_t>(value & 0xFFFFFFFFu));
    ruve_zv_put_u32(payload, static_cast<uint32_t>(value >> 32));
    write_frame(RUVE_ZV_FRAME_PACKET_HEADER, payload);
}

void RUVE_ZORVATH_INTERFACE::send_packet(void* data, unsigned long size) {
    // Null data is accepted only together with size 0, which sends an empty packet.
    if (!data && size != 0) {
        RUVE_INTERNAL_ERROR("data");
        return;
    }
    write_frame(RUVE_ZV_FRAME_PACKET, std::string(static_cast<const char*>(data), size));
}

// The name carries its own length; the help text takes the rest of the payload. For id 2, name
// "run" and help "go on" the payload is 4 + 4 + 3 + 5 = 16 bytes.
void RUVE_ZORVATH_INTERFACE::send_command(int id, const char* name_text, const char* help) {
    std::string payload;
    put_i32(payload, id);
    const std::string command_name = name_text ? name_text : "";
    ruve_zv_put_u32(payload, static_cast<uint32_t>(command_name.size()));
    payload.append(command_name);
    put_text(payload, help);
    write_frame(RUVE_ZV_FRAME_SEND_COMMAND, payload);
}

void RUVE_ZORVATH_INTERFACE::remove_command(int id) {
    std::string payload;
    put_i32(payload, id);
    write_frame(RUVE_ZV_FRAME_REMOVE_COMMAND, payload);
}

// Blocks until the viewer sends a command. On failure id is -1 and text is left untouched. A
// recording also gives -1, since nobody can answer, but this is not treated as a failure. A
// non-null text must have room for RUVE_ZV_COMMAND_TEXT_SIZE bytes.
void RUVE_ZORVATH_INTERFACE::get_command(int& id, char* text) {
    if (m_failed || handle == 0 || m_file) {
        id = -1;
        return;
    }
    // Waiting for the user is no transfer: the next frame starts a new one.
    m_transfer = TRANSFER_NONE;
    unsigned char header[8];
    unsigned char payload[RUVE_ZV_MAX_COMMAND_PAYLOAD];
    std::string why;
    if (!read_exactly(header, sizeof header)) {
        why = "the viewer closed the connection while the engine waited for a command; " + std::string(START_VIEWER);
    } else {
        const uint32_t kind = ruve_zv_get_u32(header);
        // The length is checked before the payload is read: the upper limit protects the fixed
        // buffer, and the lower one guarantees the 4-byte id and keeps length - 4 below from
        // wrapping round.
        const uint32_t length = ruve_zv_get_u32(header + 4);
        if (kind != RUVE_ZV_FRAME_COMMAND)
            why = "the viewer sent a frame of kind " + std::to_string(kind) + " where a command belongs";
        else if (length < 4 || length > RUVE_ZV_MAX_COMMAND_PAYLOAD)
            why = "the viewer sent a command of " + std::to_string(length) + " bytes (4 to " +
                  std::to_string(RUVE_ZV_MAX_COMMAND_PAYLOAD) + ")";
        else if (!read_exactly(payload, length))
            why = "the viewer closed the connection in the middle of a command; " + std::string(START_VIEWER);
        if (!why.empty() && why.find(START_VIEWER) == std::string::npos)
            why += "; use the zv_viewer of this build";
    }
    if (!why.empty()) {
        // Nothing more can be trusted on this stream: end the connection.
        fail(why);
        id = -1;
        return;
    }
    const uint32_t length = ruve_zv_get_u32(header + 4);
    id = static_cast<int>(ruve_zv_get_u32(payload));
    if (text) {
        // A longer text is cut here, but its whole payload has been read, so the next command
        // starts at the right byte. A length of 4 gives an empty text.
        const size_t size = std::min<size_t>(length - 4, RUVE_ZV_COMMAND_TEXT_SIZE - 1);
        std::memcpy(text, payload + 4, size);
        text[size] = '\0';
    }
}

// Sends the struct's memory as it stands, 108 bytes, so the field layout is the wire format; the
// static_asserts beside the struct guard it. Changing a field means changing the viewer too.
void RUVE_ZORVATH_INTERFACE::send_node(RUVE_ZV_NODE_INFO node) {
    write_frame(RUVE_ZV_FRAME_NODE, std::string(reinterpret_cast<const char*>(&node), sizeof node));
}

void RUVE_ZORVATH_INTERFACE::send_edge(RUVE_ZV_EDGE_INFO edge) {
    write_frame(RUVE_ZV_FRAME_EDGE, std::string(reinterpret_cast<const char*>(&edge), sizeof edge));
}

// Starts the netlist transfer: the node and edge frames up to end_netlist share one deadline.
void RUVE_ZORVATH_INTERFACE::begin_netlist(const char* label) {
    std::string payload;
    put_text(payload, label);
    write_frame(RUVE_ZV_FRAME_BEGIN_NETLIST, payload);
}

void RUVE_ZORVATH_INTERFACE::send_type_string_array_size(int table, int size) {
    std::string payload;
    put_i32(payload, table);
    put_i32(payload, size);
    write_frame(RUVE_ZV_FRAME_TYPE_ARRAY_SIZE, payload);
}

// In the payload the index comes before the text, unlike in the parameter list, so that the text
// can fill the rest.
void RUVE_ZORVATH_INTERFACE::send_type_string(int table, const char* text, int index) {
    std::string payload;
    put_i32(payload, table);
    put_i32(payload, index);
    put_text(payload, text);
    // Index -1 closes a table: init's exchange goes on only with another table.
    if (write_frame(RUVE_ZV_FRAME_TYPE_STRING, payload) && index == -1 && m_transfer == TRANSFER_INIT)
        m_transfer = TRANSFER_INIT_TABLE_CLOSED;
}

void RUVE_ZORVATH_INTERFACE::send_long_string(const char* text) {
    std::string payload;
    put_text(payload, text);
    write_frame(RUVE_ZV_FRAME_LONG_STRING, payload);
}

void RUVE_ZORVATH_INTERFACE::send_node_dump(const char* text) {
    std::string payload;
    put_text(payload, text);
    write_frame(RUVE_ZV_FRAME_NODE_DUMP, payload);
}

// Sends the INIT frame and starts that exchange's clock, but opens nothing: open_pipe must have
// succeeded before.
void RUVE_ZORVATH_INTERFACE::init() { write_frame(RUVE_ZV_FRAME_INIT, std::string()); }

void RUVE_ZORVATH_INTERFACE::remove_commands() { write_frame(RUVE_ZV_FRAME_REMOVE_COMMANDS, std::string()); }

void RUVE_ZORVATH_INTERFACE::send_lock() { write_frame(RUVE_ZV_FRAME_LOCK, std::string()); }

void RUVE_ZORVATH_INTERFACE::send_unlock() { write_frame(RUVE_ZV_FRAME_UNLOCK, std::string()); }

// Must follow begin_netlist once the records are sent; otherwise later frames would still be
// measured from the netlist's start.
void RUVE_ZORVATH_INTERFACE::end_netlist() { write_frame(RUVE_ZV_FRAME_END_NETLIST, std::string()); }
